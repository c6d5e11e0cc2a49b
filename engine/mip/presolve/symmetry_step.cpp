// symmetry_step: the symmetry step of the MIP presolve.
//
// The automorphism search runs on the presolve record's own arrays.  Then
// either the symmetry among the widest continuous columns is broken by
// ordering rows x_i - x_j >= 0 (hidden parameter 1160, when the group on them
// is large enough), or the continuous columns that the symmetries fixing every
// integer column exchange are identified (x_c = x_d, applied as affine links)
// and the rows those symmetries map onto another row are removed.  The
// identification is sound because averaging a solution over a group that
// fixes every integer column keeps it feasible, integral and of equal cost;
// the rows go only when every link was applied, so that every remaining
// solution is symmetric and the mapped rows are copies of their roots.
// Before that, generators that exchange two copies sharing no row identify
// the copies (pre_link_symmetric_copies), in rounds with a new search each;
// when any copy was linked the continuous orbits wait for the next call.
#include "mip/presolve/road.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "presolve/presolve.h"
#include "mip/records/object.h"
#include "mip/structure/symmetry_detect.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"

namespace {

// Appends the rows x_i - x_j >= 0 of the pairs to the record.
int add_ordering_rows(Environment *env, PresolveRecord *rec, int32_t count, const int32_t *pairs) {
  const int m = rec->orig_rows;
  int st = pre_add_rows(env, rec, count, 'G', 0.0);
  if (st) return st;
  const int m2 = rec->orig_rows;
  const int64_t nz = rec->row_beg[m] + 2 * static_cast<int64_t>(count);
  auto *rb = mem_alloc_n<int64_t>(env, static_cast<int64_t>(m2) + 1);
  auto *ri = mem_alloc_n<int>(env, nz > 0 ? nz : 1);
  auto *rv = mem_alloc_n<double>(env, nz > 0 ? nz : 1);
  if (!rb || !ri || !rv) {
    mem_free(env->allocator, &rb);
    mem_free(env->allocator, &ri);
    mem_free(env->allocator, &rv);
    return VRNERR_NO_MEMORY;
  }
  uint64_t work = 0;
  int64_t w = pre_copy_active_rows(rec, m, rb, ri, rv, &work);
  for (int32_t q = 0; q < count; ++q) {
    const int a = pairs[2 * q], b = pairs[2 * q + 1];
    rb[m + q] = w;
    // Entries sorted by column index.
    ri[w] = a < b ? a : b;
    rv[w++] = a < b ? 1.0 : -1.0;
    ri[w] = a < b ? b : a;
    rv[w++] = a < b ? -1.0 : 1.0;
    rec->row_active[m + q] = 2;
    work += 6;
  }
  rb[m2] = w;
  st = pre_install_rows(env, rec, rb, ri, rv);   // takes the arrays in every case
  if (!st) {
    for (int i = m; i < m2; ++i) {
      pre_recompute_row_activity(rec, i, rec->counter);
      pre_queue_neighbours(rec, i, 0, 0);
    }
    for (int32_t q = 0; q < 2 * count; ++q) pre_queue_neighbours(rec, pairs[q], 1, 0);
    rec->major_counts[1] += count;
  }
  clk_charge(rec->counter, work);
  return st;
}

// Same bounds within 1e-10 (infinite ones equal).
bool same_bound(double a, double b) { return a == b || std::fabs(a - b) <= 1e-10; }

int32_t find(int32_t *parent, int32_t v) {
  while (parent[v] != v) v = parent[v] = parent[parent[v]];
  return v;
}

// The involutions among the generators as patterns of two rows, in a group
// record of their own: the columns an involution moves fall into classes of
// columns joined by shared rows; the involution maps a class onto another,
// and of each such pair one class goes to the first row, its image to the
// second (position by position).  An involution that maps a column into its
// own class, and generators of any other shape, are left out.  The rows of
// column j are rows[begin[j] .. begin[j+1]).  0 or 1001.
int involution_group(Environment *env, int32_t n, int32_t m, const char *types, const GeneratorList *list,
                     const int64_t *begin, const int32_t *rows, SymmetryGroup **group_p) {
  *group_p = nullptr;
  const int32_t count = list->count;
  auto *pats = static_cast<SymmetricPattern *>(mem_calloc(env->allocator, count > 0 ? count : 1, sizeof(SymmetricPattern)));
  auto *nodes =
      static_cast<SymmetricPatternNode *>(mem_calloc(env->allocator, count > 0 ? count : 1, sizeof(SymmetricPatternNode)));
  int32_t *parent = mem_alloc_n<int32_t>(env, n > 0 ? n : 1);
  int32_t *first = mem_alloc_n<int32_t>(env, m > 0 ? m : 1);
  auto *side = mem_alloc_n<int8_t>(env, n > 0 ? n : 1);
  int st = !pats || !nodes || !parent || !first || !side ? VRNERR_NO_MEMORY : 0;
  for (int32_t j = 0; j < n && !st; ++j) parent[j] = j, side[j] = -1;
  for (int32_t i = 0; i < m && !st; ++i) first[i] = -1;
  int32_t kept = 0;
  int64_t entries = 0;
  uint64_t work = static_cast<uint64_t>(n) + static_cast<uint64_t>(m);
  SymmetricPatternNode *head = nullptr, **tail = &head;
  for (int32_t k = 0; k < count && !st; ++k) {
    const int64_t *g = list->generators[k];
    const int64_t len = list->lengths[k];
    work += static_cast<uint64_t>(len);
    // Every cycle [a, b, a]: a transposition of two columns.
    bool ok = len >= 3 && len % 3 == 0;
    for (int64_t t = 0; t + 2 < len && ok; t += 3)
      ok = g[t] == g[t + 2] && g[t] != g[t + 1] && g[t] >= 0 && g[t] < n && g[t + 1] >= 0 && g[t + 1] < n;
    if (!ok) continue;
    // Classes of the moved columns through shared rows.
    for (int64_t t = 0; t < len; ++t) {
      if (t % 3 == 2) continue;
      const int32_t c = static_cast<int32_t>(g[t]);
      for (int64_t r = begin[c]; r < begin[c + 1]; ++r) {
        const int32_t i = rows[r];
        if (first[i] < 0) first[i] = c;
        else parent[find(parent, c)] = find(parent, first[i]);
      }
      work += 2u * static_cast<uint64_t>(begin[c + 1] - begin[c]);
    }
    // Sides: a class and its image on opposite rows.
    for (int64_t t = 0; t < len && ok; t += 3) {
      const int32_t a = find(parent, static_cast<int32_t>(g[t])), b = find(parent, static_cast<int32_t>(g[t + 1]));
      if (a == b) ok = false;
      else if (side[a] < 0 && side[b] < 0) side[a] = 0, side[b] = 1;
      else if (side[a] < 0) side[a] = static_cast<int8_t>(1 - side[b]);
      else if (side[b] < 0) side[b] = static_cast<int8_t>(1 - side[a]);
      else ok = side[a] != side[b];
    }
    const int32_t w = static_cast<int32_t>(len / 3);
    int32_t *e = ok ? mem_alloc_n<int32_t>(env, 2 * static_cast<int64_t>(w)) : nullptr;
    if (ok && !e) st = VRNERR_NO_MEMORY;
    for (int64_t t = 0; t < len && e; t += 3) {
      const int32_t a = static_cast<int32_t>(g[t]), b = static_cast<int32_t>(g[t + 1]);
      const bool swap = side[find(parent, a)] == 1;
      e[t / 3] = swap ? b : a;
      e[w + t / 3] = swap ? a : b;
    }
    // The scratch back to its neutral state.
    for (int64_t t = 0; t < len; ++t) {
      const int32_t c = static_cast<int32_t>(g[t]);
      for (int64_t r = begin[c]; r < begin[c + 1]; ++r) first[rows[r]] = -1;
      side[c] = -1;
    }
    for (int64_t t = 0; t < len; ++t) parent[g[t]] = static_cast<int32_t>(g[t]);
    if (!e) continue;
    pats[kept] = SymmetricPattern{0, 2, w, e};
    nodes[kept].pattern = &pats[kept];
    *tail = &nodes[kept];
    tail = &nodes[kept].next;
    ++kept;
    entries += 2 * static_cast<int64_t>(w);
  }
  clk_charge(env_counter(env), work);
  if (!st) st = sym_build_group(env, n, types, head, kept, entries, group_p);
  for (int32_t q = 0; q < kept; ++q) mem_free(env->allocator, &pats[q].entries);
  mem_free(env->allocator, &pats);
  mem_free(env->allocator, &nodes);
  mem_free(env->allocator, &parent);
  mem_free(env->allocator, &first);
  mem_free(env->allocator, &side);
  return st;
}

// Symmetric copies of the record identified through its forest and
// substituted out; *linked the columns aggregated.  0, 1001 or 1117.
int link_record_copies(Environment *env, vrnlp *lp, PresolveRecord *rec, const GeneratorList *list, int *linked) {
  *linked = 0;
  const int n = rec->orig_cols, m = rec->orig_rows;
  SymmetryGroup *group = nullptr;
  int st = 0;
  // The rows of every active column (active rows only).
  auto *begin = static_cast<int64_t *>(mem_calloc(env->allocator, static_cast<size_t>(n) + 1, sizeof(int64_t)));
  auto *row_mark = static_cast<int32_t *>(mem_calloc(env->allocator, m > 0 ? m : 1, sizeof(int32_t)));
  auto *column_mark = static_cast<uint8_t *>(mem_calloc(env->allocator, n > 0 ? n : 1, 1));
  int32_t *rows = nullptr;
  if (!begin || !row_mark || !column_mark) st = VRNERR_NO_MEMORY;
  uint64_t work = 0;
  if (!st) {
    for (int i = 0; i < m; ++i) {
      if (rec->row_active[i] < 0) continue;
      for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1]; ++e)
        if (rec->col_active[rec->row_ind[e]] >= 0 && rec->row_val[e] != 0.0) ++begin[rec->row_ind[e] + 1];
      work += 2u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]);
    }
    for (int j = 0; j < n; ++j) begin[j + 1] += begin[j];
    rows = mem_alloc_n<int32_t>(env, begin[n] > 0 ? begin[n] : 1);
    if (!rows) st = VRNERR_NO_MEMORY;
  }
  if (!st) {
    for (int i = 0; i < m; ++i) {
      if (rec->row_active[i] < 0) continue;
      for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1]; ++e) {
        const int j = rec->row_ind[e];
        if (rec->col_active[j] >= 0 && rec->row_val[e] != 0.0) rows[begin[j]++] = i;
      }
    }
    for (int j = n; j > 0; --j) begin[j] = begin[j - 1];
    begin[0] = 0;
    work += 2u * static_cast<uint64_t>(begin[n]) + static_cast<uint64_t>(n);
    st = involution_group(env, n, m, rec->col_type, list, begin, rows, &group);
  }
  if (!st && group) st = pre_ensure_link_forest(env, rec, nullptr);
  if (!st && group) {
    const int64_t links = pre_link_symmetric_copies(env, group, begin, rows, rec->col_active, rec->col_flags,
                                                    rec->col_type, rec->lb, rec->ub, rec->link_forest, row_mark,
                                                    column_mark);
    if (links > 0) st = pre_apply_link_forest(env, lp, rec, 1, linked);
  }
  clk_charge(env_counter(env), work);
  mip_link_forest_free(env, &rec->link_forest);
  mem_free(env->allocator, &begin);
  mem_free(env->allocator, &rows);
  mem_free(env->allocator, &row_mark);
  mem_free(env->allocator, &column_mark);
  sym_free_group(env, &group);
  return st;
}

}  // namespace

int64_t pre_link_symmetric_copies(Environment *env, const SymmetryGroup *group, const int64_t *begin,
                                  const int32_t *rows, const int32_t *counts, const uint32_t *flags,
                                  const char *types, double *lb, double *ub, AffineLinkForest *forest,
                                  int32_t *row_mark, uint8_t *column_mark) {
  if (!sym_has_group(group)) return 0;
  constexpr uint32_t kSosMember = 0x200;
  int64_t links = 0;
  uint64_t work = 0;
  for (int32_t q = 0; q < group->pattern_count; ++q) {
    const int32_t R = group->pattern_rows[q], L = group->pattern_row_length[q];
    const int32_t *e = group->entries + group->pattern_start[q];
    const int64_t size = static_cast<int64_t>(R) * L;
    work += 4u * static_cast<uint64_t>(size);
    bool ok = R >= 2;
    // Columns no earlier pattern linked, one pair of bounds and one type per
    // position, no SOS member.
    for (int64_t k = 0; k < size && ok; ++k) {
      const int32_t h = e[k], f = e[k % L];
      ok = !column_mark[h] && same_bound(lb[h], lb[f]) && same_bound(ub[h], ub[f]) &&
           (!types || types[h] == types[f]) && !(flags && (flags[h] & kSosMember));
    }
    // No row shared by two copies.
    bool marked = false;
    for (int32_t g = 0; g < R && ok; ++g)
      for (int32_t p = 0; p < L && ok; ++p) {
        const int32_t c = e[static_cast<int64_t>(g) * L + p];
        if (counts && counts[c] < 0) continue;
        for (int64_t t = begin[c]; t < begin[c + 1] && ok; ++t) {
          const int32_t r = rows[t];
          if (row_mark[r] != 0 && row_mark[r] != g + 1) ok = false;
          row_mark[r] = g + 1;
          marked = true;
        }
        work += static_cast<uint64_t>(begin[c + 1] - begin[c]);
      }
    if (marked)
      for (int64_t k = 0; k < size; ++k)
        for (int64_t t = begin[e[k]]; t < begin[e[k] + 1]; ++t) row_mark[rows[t]] = 0;
    if (!ok) continue;
    for (int64_t k = 0; k < size; ++k) column_mark[e[k]] = 1;
    for (int64_t k = L; k < size; ++k) {
      const int32_t h = e[k], f = e[k % L];
      if (counts && (counts[h] < 0 || counts[f] < 0)) continue;
      mip_link_forest_link(env, forest, types, h, f, lb, 1.0, 0.0, ub, nullptr, nullptr, nullptr);   // x_h = x_f
      ++links;
    }
  }
  clk_charge(env_counter(env), work + 5u * static_cast<uint64_t>(links));
  return links;
}

int64_t pre_symmetry_reduction_count(Environment *env, vrnlp *lp, const SymmetryGroup *group) {
  MipObject *mip = lp && lp->mip ? lp->mip->mip_object : nullptr;
  if (!sym_has_group(group) || !mip || !mip->lower_bounds || !mip->upper_bounds || lp->data->sos) return 0;
  if ((static_cast<uint64_t>(env->mip_params->reduction_mask_mip2) >> 7) & 1) return 0;
  const ProblemData *d = lp->data;
  const int n = std::min({d->ncols, group->column_count, mip->slack_base}), m = d->nrows;
  if (n <= 1) return 0;
  auto *begin = mem_alloc_n<int64_t>(env, static_cast<int64_t>(n) + 1);
  auto *lb = mem_alloc_n<double>(env, n);
  auto *ub = mem_alloc_n<double>(env, n);
  auto *row_mark = static_cast<int32_t *>(mem_calloc(env->allocator, m > 0 ? m : 1, sizeof(int32_t)));
  auto *column_mark = static_cast<uint8_t *>(mem_calloc(env->allocator, static_cast<size_t>(group->column_count), 1));
  int32_t *rows = nullptr;
  AffineLinkForest *forest = nullptr;
  int64_t links = 0;
  bool ok = begin && lb && ub && row_mark && column_mark;
  if (ok) {
    begin[0] = 0;
    for (int j = 0; j < n; ++j) begin[j + 1] = begin[j] + d->matcnt[j];
    rows = mem_alloc_n<int32_t>(env, begin[n] > 0 ? begin[n] : 1);
    ok = rows && !mip_link_forest_create(env, &forest, m, n, n);
  }
  if (ok) {
    for (int j = 0; j < n; ++j) {
      std::memcpy(rows + begin[j], d->matind + d->matbeg[j], sizeof(int32_t) * static_cast<size_t>(d->matcnt[j]));
      lb[j] = mip->lower_bounds[j];
      ub[j] = mip->upper_bounds[j];
    }
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(begin[n]) + 3u * static_cast<uint64_t>(n));
    // A group over columns beyond the copied bounds is not counted.
    bool inside = true;
    for (int64_t e = 0; e < group->entry_count && inside; ++e) inside = group->entries[e] < n;
    if (inside)
      links = pre_link_symmetric_copies(env, group, begin, rows, nullptr, nullptr, d->ctype, lb, ub, forest, row_mark,
                                        column_mark);
  }
  mip_link_forest_free(env, &forest);
  mem_free(env->allocator, &begin);
  mem_free(env->allocator, &rows);
  mem_free(env->allocator, &lb);
  mem_free(env->allocator, &ub);
  mem_free(env->allocator, &row_mark);
  mem_free(env->allocator, &column_mark);
  return links;
}

int pre_symmetry_presolve(Environment *env, vrnlp *lp, PresolveRecord *rec, Stopwatch *sw) {
  // The generators an earlier call kept go first: keeping none frees them.
  GeneratorList *none = nullptr;
  sym_keep_detection(env, rec, &none);
  const MipParams *M = env->mip_params;
  const int level = M->symmetry;
  if (!(level == -1 || level > 2) || M->incumbent_reductions != 1 || rec->reduce != 3 || !rec->col_type) return 0;
  if (cut_num_lazy_constraints(lp) > 0) return 0;
  // The work allowance follows the effort presolve spent so far.
  const double ticks = sw ? clk_stopwatch_ticks(env, sw) : 0.0;
  double allowance = 0;
  if (level == -1) allowance = static_cast<double>(clk_units_from_ticks(ticks));
  else if (level == 3 || level == 4) allowance = static_cast<double>(clk_units_from_ticks(ticks / level));
  if (level != 5 && !(allowance > 0)) allowance = 1;
  const int n = rec->orig_cols, m = rec->orig_rows;
  int st = pre_compact_matrix(env, rec);
  if (st) return st;
  GeneratorList *list = sym_create_generator_list(env, &st);
  OrbitPartition *part = list ? sym_create_orbit_partition(env, n, &st) : nullptr;
  auto *row_map = mem_alloc_n<int32_t>(env, m > 0 ? m : 1);
  if (!st && !row_map) st = VRNERR_NO_MEMORY;
  const bool searched = !st && !pre_mip_masked(rec, 1, 9);
  if (searched)
    st = sym_presolve_detect(env, lp, nullptr, list, part, row_map, nullptr, nullptr, rec->lb, rec->ub, allowance);
  int32_t npairs = 0, *pairs = nullptr;
  if (!st && env->lp_params->symmetry_order_rows && list->count > 0) {
    // Removed columns take no part: their range is read as 0.
    auto *lo = mem_alloc_n<double>(env, n > 0 ? n : 1);
    auto *hi = mem_alloc_n<double>(env, n > 0 ? n : 1);
    if (!lo || !hi) st = VRNERR_NO_MEMORY;
    for (int j = 0; j < n && !st; ++j) {
      lo[j] = rec->lb[j];
      hi[j] = rec->col_active[j] >= 0 ? rec->ub[j] : rec->lb[j];
    }
    if (!st) st = sym_breaking_pairs(env, n, rec->col_type, lo, hi, list, &npairs, &pairs);
    mem_free(env->allocator, &lo);
    mem_free(env->allocator, &hi);
  }
  // Without ordering rows, symmetric copies first (reduction-mask bit 71 off).
  int copies = 0;
  if (!st && npairs == 0 && list->count > 0 && !pre_mip_masked(rec, 1, 7))
    st = link_record_copies(env, lp, rec, list, &copies);
  // Copies exchanged only with copies already linked wait for a search on the
  // reduced record (a few rounds, each one sound on its own record).
  for (int round = 0, last = copies; round < 8 && !st && last > 0; ++round) {
    last = 0;
    GeneratorList *again = sym_create_generator_list(env, &st);
    if (!st) st = sym_presolve_detect(env, lp, nullptr, again, nullptr, row_map, nullptr, nullptr, rec->lb, rec->ub,
                                      allowance);
    if (!st && again->count > 0) st = link_record_copies(env, lp, rec, again, &last);
    copies += last;
    // The search on the most reduced record gives the generators kept.
    if (!st) std::swap(list, again);
    sym_free_generator_list(env, &again);
  }
  if (!st && npairs > 0) {
    st = add_ordering_rows(env, rec, npairs, pairs);
  } else if (!st && copies == 0 && part->joins > 0) {
    // Identify the continuous columns of every snapshot orbit.
    st = pre_ensure_link_forest(env, rec, nullptr);
    int64_t links = 0;
    if (!st) links = sym_aggregate_orbits(env, part, rec->link_forest, nullptr, nullptr, nullptr);
    int aggregated = 0;
    if (!st && links > 0) st = pre_apply_link_forest(env, lp, rec, 1, &aggregated);
    mip_link_forest_free(env, &rec->link_forest);
    if (!st && links > 0 && aggregated == links) {
      for (int i = 0; i < m; ++i)
        if (row_map[i] != i && rec->row_active[i] >= 0) pre_remove_row(rec, i);
      clk_charge(rec->counter, static_cast<uint64_t>(m));
    }
  }
  // Without ordering rows the generators stay in the record, for the root
  // to turn into the presolved problem's group without a second search; so
  // does an empty list of a search that ran (the root then searches no more).
  if (!st && npairs == 0 && list && (list->count > 0 || searched)) sym_keep_detection(env, rec, &list);
  mem_free(env->allocator, &pairs);
  mem_free(env->allocator, &row_map);
  sym_free_orbit_partition(env, &part);
  sym_free_generator_list(env, &list);
  return st;
}
