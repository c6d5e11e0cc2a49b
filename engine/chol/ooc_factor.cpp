// ooc_factor: the numeric factorization out of core, on one thread, in the
// working storage of the out-of-core store.
//
// The panels go in order.  A run of panels of status 0 ending with its root
// (status 1) is a subtree whose blocks all fit in the window: it is factored
// left-looking wholly in memory, every block is written to the factor sequence,
// and the subtree's contribution to the rest of the matrix, restricted to the
// root's rows below, is formed once as the root's update matrix (one group
// block per target panel) and written to the update sequence.  Windowed panels
// (status 2) are factored in windows of consecutive blocks: the window is
// assembled, then each source is applied to every panel of the window at the
// first panel that needs it (a windowed source's block read at most once per
// window, a subtree root's stored group blocks added), and each panel is
// factored and written in turn.
#include <cstring>

#include "chol/cholint.h"
#include "runtime/runtime.h"

namespace {

inline int64_t tri(int64_t i) { return i * (i + 1) / 2; }

inline int64_t block_size(const SupernodalFactor *fac, int32_t f) {
  const int64_t w = fac->panel_map[f] - f + 1, c = fac->col_count[f];
  return c * w - w * (w - 1) / 2;
}

inline double *resident(const OutOfCoreStore *s, const SupernodalFactor *fac, int32_t f) {
  return s->storage + (fac->col_start[f] - fac->col_start[s->window_first]);
}

// Clears and assembles panel f into its resident block, its rows mapped.
void assemble(FactorWorkerState *w0, int32_t f, double *block, WorkCounter *counter) {
  SupernodalFactor *fac = w0->factor;
  const int32_t wd = fac->panel_map[f] - f + 1, c = fac->col_count[f];
  const int64_t entries = block_size(fac, f);
  std::memset(block, 0, sizeof(double) * static_cast<size_t>(entries));
  chol_assemble_supernode(w0->source, f, c, wd, fac->col_rows[f], fac->diag_ref + f, fac->pivots + f, block,
                          w0->scratch_values, counter);
  clk_charge(counter, static_cast<uint64_t>(entries) + 3);
}

void map_rows(int32_t *rel, const int32_t *rows, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) rel[rows[i]] = i - from;
}

// Factors the subtree of panels first .. end-1 (its root the last) in memory.
int factor_subtree(FactorWorkerState *w0, int32_t first, int32_t end, int64_t *upos, WorkCounter *counter) {
  SupernodalFactor *fac = w0->factor;
  OutOfCoreStore *s = w0->ooc;
  const int32_t *pmap = fac->panel_map;
  int32_t *rel = w0->rel_index;
  s->window_first = first;
  s->window_end = end;
  uint64_t units = 0;
  int32_t root = first;
  for (int32_t f = first; f < end; f = pmap[f] + 1) {
    root = f;
    const int32_t wd = pmap[f] - f + 1, c = fac->col_count[f];
    const int32_t *rows = fac->col_rows[f];
    double *block = resident(s, fac, f);
    map_rows(rel, rows, 0, c);
    units += 2 * static_cast<uint64_t>(c) + 4;
    assemble(w0, f, block, counter);
    for (int64_t e = fac->update_start[f]; e < fac->update_start[f + 1]; ++e) {
      const int32_t src = fac->update_src[e], p = fac->update_pos[e];
      const int32_t cs = fac->col_count[src], ws = pmap[src] - src + 1;
      const int32_t *rs = fac->col_rows[src];
      int32_t q = p + 1;
      while (q < cs && chol_first_of(pmap, rs[q]) == f) ++q;
      units += 2 * static_cast<uint64_t>(q) - static_cast<uint64_t>(p) + 4;
      const double *sb = resident(s, fac, src) + tri(ws) + int64_t{p - ws} * ws;
      chol_apply_update(w0->kernel_choice, cs, ws, rs, sb, wd, block, fac->pivots + src, p, q, rel, w0->scratch_index,
                        w0->scratch_values, w0->scratch_block, w0->kernel_flags, counter);
    }
    chol_factor_panel_block(w0, f, c, wd, block, counter);
    const int st = chol_ooc_write(s, 0, fac->col_start[f], block_size(fac, f), block, counter);
    if (st) {
      clk_charge(counter, units);
      return st;
    }
  }
  // The root's update matrix, one group block per target panel.
  const int32_t wr = pmap[root] - root + 1, cr = fac->col_count[root], J = cr - wr;
  const int32_t *rr = fac->col_rows[root];
  s->update_offsets[root] = *upos;
  for (int32_t i = wr; i < cr;) {
    const int32_t t = chol_first_of(pmap, rr[i]);
    int32_t k = i;
    while (k < cr && chol_first_of(pmap, rr[k]) == t) ++k;
    const int64_t d = k - i, I = i - wr;
    const int64_t gsize = d * (J - I) - d * (d - 1) / 2;
    map_rows(rel, rr, i, cr);
    double *group = s->block_buffer;
    std::memset(group, 0, sizeof(double) * static_cast<size_t>(gsize));
    units += 2 * static_cast<uint64_t>(cr - i) + static_cast<uint64_t>(gsize);
    for (int64_t e = fac->update_start[t]; e < fac->update_start[t + 1]; ++e) {
      const int32_t src = fac->update_src[e];
      units += 4;
      if (src < first || src >= end) continue;
      const int32_t p = fac->update_pos[e];
      const int32_t cs = fac->col_count[src], ws = pmap[src] - src + 1;
      const int32_t *rs = fac->col_rows[src];
      int32_t q = p + 1;
      while (q < cs && chol_first_of(pmap, rs[q]) == t) ++q;
      units += 2 * static_cast<uint64_t>(q - p - 1);
      const double *sb = resident(s, fac, src) + tri(ws) + int64_t{p - ws} * ws;
      chol_apply_update(w0->kernel_choice, cs, ws, rs, sb, static_cast<int32_t>(d), group, fac->pivots + src, p, q, rel,
                        w0->scratch_index, w0->scratch_values, w0->scratch_block, w0->kernel_flags, counter);
    }
    const int st = chol_ooc_write(s, 1, *upos, gsize, group, counter);
    if (st) {
      clk_charge(counter, units);
      return st;
    }
    *upos += gsize;
    units += 2 * static_cast<uint64_t>(J) + 4;
    i = k;
  }
  clk_charge(counter, units);
  return 0;
}

// Factors the window of windowed panels first .. end-1.
int factor_window(FactorWorkerState *w0, int32_t first, int32_t end, WorkCounter *counter) {
  SupernodalFactor *fac = w0->factor;
  OutOfCoreStore *s = w0->ooc;
  const int32_t *pmap = fac->panel_map;
  int32_t *rel = w0->rel_index;
  s->window_first = first;
  s->window_end = end;
  uint64_t units = 0;
  for (int32_t f = first; f < end; f = pmap[f] + 1) assemble(w0, f, resident(s, fac, f), counter);
  for (int32_t m = first; m < end; m = pmap[m] + 1) {
    for (int64_t e = fac->update_start[m]; e < fac->update_start[m + 1]; ++e) {
      const int32_t src = fac->update_src[e], h = fac->update_pos[e];
      units += 2;
      const int32_t st_src = s->piece_status[src];
      if (st_src == 0 || s->piece_scratch[src] == first) continue;
      units += 5;
      const int32_t cs = fac->col_count[src], ws = pmap[src] - src + 1;
      const int32_t *rs = fac->col_rows[src];
      const double *sb = nullptr;
      if (st_src == 2) {
        int st = 0;
        sb = chol_ooc_fetch_block(w0, src, h, 0, &st, counter);
        if (!sb) return st;
      }
      const int64_t J = cs - ws;
      for (int32_t g = h; g < cs && rs[g] < end;) {
        const int32_t t = chol_first_of(pmap, rs[g]);
        int32_t k = g;
        while (k < cs && chol_first_of(pmap, rs[k]) == t) ++k;
        const int32_t wt = pmap[t] - t + 1;
        map_rows(rel, fac->col_rows[t], 0, fac->col_count[t]);
        units += 4 * static_cast<uint64_t>(k - g) + 2 * static_cast<uint64_t>(fac->col_count[t]);
        double *target = resident(s, fac, t);
        if (st_src == 2) {
          chol_apply_update(w0->kernel_choice, cs, ws, rs, sb + int64_t{g - h} * ws, wt, target, fac->pivots + src, g,
                            k, rel, w0->scratch_index, w0->scratch_values, w0->scratch_block, w0->kernel_flags,
                            counter);
        } else {
          const int64_t I = g - ws, d = k - g;
          const int64_t at = s->update_offsets[src] + I * J - I * (I - 1) / 2;
          const int64_t gsize = d * (J - I) - d * (d - 1) / 2;
          const int st = chol_ooc_read(s, 1, at, gsize, s->block_buffer, counter);
          if (st) return st;
          chol_add_update_block(static_cast<int32_t>(J - I), static_cast<int32_t>(d), rs + g, s->block_buffer, wt,
                                target, w0->scratch_index, rel, counter);
        }
        g = k;
      }
      s->piece_scratch[src] = first;
    }
    const int32_t wd = pmap[m] - m + 1, c = fac->col_count[m];
    double *block = resident(s, fac, m);
    chol_factor_panel_block(w0, m, c, wd, block, counter);
    units += 6;
    const int st = chol_ooc_write(s, 0, fac->col_start[m], block_size(fac, m), block, counter);
    if (st) {
      clk_charge(counter, units);
      return st;
    }
  }
  clk_charge(counter, units);
  return 0;
}

}  // namespace

void chol_add_update_block(int32_t rows, int32_t d, const int32_t *row_ind, const double *group, int32_t wt,
                           double *target, int32_t *scratch, const int32_t *row_pos, WorkCounter *counter) {
  for (int32_t i = 0; i < rows; ++i) scratch[i] = row_pos[row_ind[i]];
  uint64_t entries = 0;
  for (int32_t i = 0; i < rows; ++i) {
    const int64_t ci = scratch[i];
    const double *gi = group + (i < d ? tri(i) : tri(d) + int64_t{i - d} * d);
    const int32_t top = i < d ? i + 1 : d;
    double *ti = target + (ci < wt ? tri(ci) : tri(wt) + (ci - wt) * wt);
    for (int32_t j = 0; j < top; ++j) ti[scratch[j]] += gi[j];
    entries += static_cast<uint64_t>(top);
  }
  clk_charge(counter, 2 * entries + 2 * static_cast<uint64_t>(rows));
}

int chol_ooc_factor(FactorWorkerState *w0, WorkCounter *counter) {
  SupernodalFactor *fac = w0->factor;
  OutOfCoreStore *s = w0->ooc;
  const int32_t n = fac->dim;
  const int32_t *pmap = fac->panel_map;
  s->window_first = -1;
  s->window_end = -1;
  if (n <= 0) return 0;
  for (int32_t j = 0; j < n; ++j) s->piece_scratch[j] = -1;
  int64_t upos = 0;
  uint64_t units = static_cast<uint64_t>(n);
  for (int32_t f = 0; f < n;) {
    const int poll = env_check_termination(w0->env);
    if (poll) {
      clk_charge(counter, units);
      return poll;
    }
    ++units;
    int32_t end = f;
    int st = 0;
    if (s->piece_status[f] == 2) {
      int64_t sum = 0;
      while (end < n && s->piece_status[end] == 2 && (end == f || sum + block_size(fac, end) <= s->window_capacity)) {
        sum += block_size(fac, end);
        end = pmap[end] + 1;
        units += 2;
      }
      units += 2;
      st = factor_window(w0, f, end, counter);
    } else {
      while (end < n) {
        const int32_t p = end;
        end = pmap[p] + 1;
        ++units;
        if (s->piece_status[p] == 1) break;
      }
      st = factor_subtree(w0, f, end, &upos, counter);
    }
    if (st) {
      clk_charge(counter, units);
      return st;
    }
    f = end;
  }
  s->window_first = -1;
  s->window_end = -1;
  clk_charge(counter, units);
  return 0;
}
