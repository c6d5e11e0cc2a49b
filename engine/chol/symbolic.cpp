// symbolic: the nonzero structure of L from a fill-reducing ordering, its
// supernodes, their relaxation and the post-order renumbering.
//
// Column i of L (position i) is the union of the matrix's column at i (rows at
// later positions) and the row lists of the supernodes whose first row below
// their block is i, the children in the elimination tree.  Each supernode is
// handed on once: a cursor walks its row list, and the supernode waits in the
// list of the position its cursor names.  A column joins the supernode of the
// column before it when its structure is that column's less the diagonal; a
// column full below its diagonal starts the dense trailing supernode.  The
// fundamental supernodes are then merged top-down into their parents where the
// added zeros cost less than the saved bookkeeping, and the positions are
// renumbered so that every supernode's columns are consecutive and descendants
// come before ancestors.  Gathering is linear in the entries of the supernodal
// row lists (marks carry the column as a stamp, no pass over dim per column).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "chol/cholint.h"
#include "runtime/runtime.h"

namespace {

void drop_all(Environment *env, SupernodalFactor *fac, int32_t **lists, int32_t count) {
  for (int32_t k = 0; k < count; ++k) mem_free(env->allocator, &lists[k]);
  if (fac->col_rows) std::memset(fac->col_rows, 0, sizeof(int32_t *) * static_cast<size_t>(fac->dim > 0 ? fac->dim : 1));
  if (fac->snode_link) std::memset(fac->snode_link, 0, sizeof(int32_t) * static_cast<size_t>(fac->dim > 0 ? fac->dim : 1));
}

void print_statistics(Environment *env, const SupernodalFactor *fac, int kind, int threads, double int_space,
                      int32_t nsn, int display) {
  vrnchannel *out = env->channel_ptr[2];
  msg_printf(env, out, kind == CHOL_KIND_NORMAL ? "Summary statistics for Cholesky factor:\n"
                                                : "Summary statistics for factor of Q:\n");
  if (kind == CHOL_KIND_NORMAL && threads > 1) msg_printf(env, out, "  Threads                   = %d\n", threads);
  msg_printf(env, out, "  Rows in Factor            = %lld\n", static_cast<long long>(fac->dim));
  msg_printf(env, out, "  Integer space required    = %.0f\n", int_space);
  msg_printf(env, out, "  Total non-zeros in factor = %.0f\n", static_cast<double>(fac->nnz));
  msg_printf(env, out, "  Total FP ops to factor    = %.0f\n", fac->flops);
  if (display >= 2) {
    ClkUncountedScope uncounted(env);
    msg_printf(env, out, "L has %lld super-nodes.\n", static_cast<long long>(nsn));
    msg_printf(env, out, "Histogram of super-node widths:\n");
    auto *hist = static_cast<int64_t *>(mem_calloc(env->allocator, static_cast<size_t>(fac->dim) + 1, sizeof(int64_t)));
    if (hist) {
      for (int32_t f = 0; f < fac->dim; f = fac->snode_link[f] + 1) ++hist[fac->snode_link[f] - f + 1];
      int64_t widths[9], counts[9];
      int used = 0;
      auto flush = [&] {
        msg_printf(env, out, "SupWidth:");
        for (int i = 0; i < used; ++i) msg_printf(env, out, "%7lld", static_cast<long long>(widths[i]));
        msg_printf(env, out, "\n  Number:");
        for (int i = 0; i < used; ++i) msg_printf(env, out, "%7lld", static_cast<long long>(counts[i]));
        msg_printf(env, out, "\n\n");
        used = 0;
      };
      for (int32_t w = 1; w <= fac->dim; ++w) {
        if (!hist[w]) continue;
        widths[used] = w;
        counts[used] = hist[w];
        if (++used == 9) flush();
      }
      if (used) flush();
      mem_free(env->allocator, &hist);
    }
  }
  msg_flush_channel(out);
}

// One symbolic analysis on chol_analyze_factor's stack: the locals its steps
// share (the arguments, the sizes, the work arrays and the counts one step
// hands on) and the steps.
struct AnalyzeRun {
  Environment *env;
  SupernodalFactor *fac;
  const CholMatrixView *view;
  int kind, print;
  const FactorSource *src;
  WorkCounter *ctr;
  Allocator *a;
  int32_t dim, m, ns, mode, total_rows;
  int32_t *perm, *iperm;
  int64_t nd;
  int32_t *iw;
  int32_t **lists;
  int64_t *split_rbeg;
  int32_t *split_rind;
  int32_t *mark, *gather, *head, *next, *cursor;
  int32_t *width, *count, *parent, *child, *sib, *queue, *chain_next, *chain_first, *chain_last, *newpos, *stack;
  uint64_t units;
  int32_t nroots, norder;
  template <class Cleanup>
  int analyze_columns(const Cleanup &cleanup);
  template <class Cleanup>
  int amalgamate_supernodes(const Cleanup &cleanup);
  void renumber_post_order();
  template <class Cleanup>
  int finish_analysis(const Cleanup &cleanup);
};

// Steps 4-5: the columns of L in position order, each the union of the
// matrix's column and its children's row lists, joined into supernodes; the
// dense trailing supernode ends the pass.  0 or 1001 (the lists freed).
template <class Cleanup>
int AnalyzeRun::analyze_columns(const Cleanup &cleanup) {
  // 4-5. Columns, supernodes, hand-on.
  int32_t cur = -1;   // first column of the current supernode
  units = 0;
  for (int32_t i = 0; i < dim; ++i) {
    int32_t n = 0;
    gather[n++] = i;
    mark[i] = i;
    const int32_t u = perm[i];
    auto add = [&](int32_t p) {
      if (p > i && mark[p] != i) {
        mark[p] = i;
        gather[n++] = p;
      }
    };
    bool split_tail = false;
    if (kind == CHOL_KIND_Q) {
      for (int64_t e = view->col_beg[u]; e < view->col_beg[u + 1]; ++e) add(iperm[view->col_ind[e]]);
      units += 2 * static_cast<uint64_t>(view->col_beg[u + 1] - view->col_beg[u]);
    } else if (kind == CHOL_KIND_CONE) {
      view->pattern(view->pattern_context, i, perm, iperm, gather, mark, &n, ctr);
    } else if (u < m) {
      for (int64_t e = view->row_beg[u]; e < view->row_beg[u + 1]; ++e) {
        const int32_t j = view->row_ind[e];
        ++units;
        if (view->dense_mark && view->dense_mark[j]) continue;
        for (int64_t k = view->col_beg[j]; k < view->col_beg[j + 1]; ++k) add(iperm[view->col_ind[k]]);
        units += 3 * static_cast<uint64_t>(view->col_beg[j + 1] - view->col_beg[j]);
      }
      if (ns > 0)
        for (int64_t e = split_rbeg[u]; e < split_rbeg[u + 1]; ++e) add(iperm[m + split_rind[e]]);
    } else if (mode == 2) {
      const int32_t t = u - m;
      for (int64_t e = view->split_beg[t]; e < view->split_beg[t + 1]; ++e) add(iperm[view->split_ind[e]]);
    } else {
      split_tail = true;
    }
    for (int32_t s = head[i]; s >= 0; s = next[s]) {
      const int32_t *ls = lists[s];
      const int32_t cs = fac->col_count[s];
      for (int32_t e = cursor[s]; e < cs; ++e) add(ls[e]);
      units += 4 + 2 * static_cast<uint64_t>(cs - cursor[s]);
    }
    head[i] = -1;
    units += 2 * static_cast<uint64_t>(n);
    if (n == dim - i || split_tail) {
      // The dense trailing supernode i..dim-1.
      int32_t *list = mem_alloc_n<int32_t>(env, dim - i);
      if (!list) {
        drop_all(env, fac, lists, dim);
        cleanup();
        return VRNERR_NO_MEMORY;
      }
      for (int32_t j = i; j < dim; ++j) {
        list[j - i] = j;
        fac->col_count[j] = dim - j;
        fac->snode_link[j] = j == i ? dim - 1 : i;
        fac->col_rows[j] = list + (j - i);
      }
      lists[i] = list;
      units += 4 * static_cast<uint64_t>(dim - i);
      break;
    }
    const bool join = i > 0 && fac->col_count[i - 1] == n + 1 && fac->col_count[i - 1] > 1 && fac->col_rows[i - 1][1] == i;
    if (join) {
      fac->col_count[i] = n;
      fac->snode_link[i] = cur;
      fac->snode_link[cur] = i;
      fac->col_rows[i] = fac->col_rows[i - 1] + 1;
    } else {
      util_sort_int(n, gather, ctr);
      int32_t *list = mem_alloc_n<int32_t>(env, n);
      if (!list) {
        drop_all(env, fac, lists, dim);
        cleanup();
        return VRNERR_NO_MEMORY;
      }
      std::memcpy(list, gather, sizeof(int32_t) * static_cast<size_t>(n));
      lists[i] = list;
      fac->col_count[i] = n;
      fac->snode_link[i] = i;
      fac->col_rows[i] = list;
      cur = i;
      cursor[i] = 0;
      units += 3 * static_cast<uint64_t>(n);
    }
    if (++cursor[cur] < fac->col_count[cur]) {
      const int32_t r = lists[cur][cursor[cur]];
      next[cur] = head[r];
      head[r] = cur;
    }
  }
  clk_charge(ctr, units);
  units = 0;
  return 0;
}

// Step 6: the amalgamation of the fundamental supernodes into their parents,
// top-down from the roots.  0 or 1001 (the lists freed).
template <class Cleanup>
int AnalyzeRun::amalgamate_supernodes(const Cleanup &cleanup) {
  // 6. Amalgamation.  Node k stands for the supernode whose fundamental first
  // column is k; a merged node keeps the parent's slot with the child's columns
  // in front (its chain of columns is no longer consecutive until step 7).
  int32_t nq = 0;
  for (int32_t f = 0; f < dim; f = fac->snode_link[f] + 1) {
    const int32_t l = fac->snode_link[f];
    width[f] = l - f + 1;
    count[f] = fac->col_count[f];
    child[f] = -1;
    chain_first[f] = f;
    chain_last[f] = l;
    for (int32_t j = f; j < l; ++j) chain_next[j] = j + 1;
    chain_next[l] = -1;
  }
  for (int32_t f = 0; f < dim; f = fac->snode_link[f] + 1) {
    if (count[f] > width[f]) {
      const int32_t p = chol_first_of(fac->snode_link, lists[f][width[f]]);
      parent[f] = p;
      sib[f] = child[p];
      child[p] = f;
    } else {
      parent[f] = -1;
    }
  }
  for (int32_t g = dim - 1; g >= 0; --g) {
    if (fac->snode_link[g] >= g && parent[g] < 0) queue[nq++] = g;
  }
  nroots = nq;
  for (int32_t qi = 0; qi < nq; ++qi) {
    const int32_t P = queue[qi];
    for (;;) {
      int32_t best = -1, best_prev = -1;
      double best_score = 0;
      for (int32_t c = child[P], prev = -1; c >= 0; prev = c, c = sib[c]) {
        const double wc = width[c], cc = count[c], cp = count[P];
        const double t = cc - wc, u = cp + wc - cc;
        const double score = wc * u * (2 * t + u + 1) / 2 - t * (t + 1) - 200;
        units += 15;
        if (best < 0 || score < best_score || (score == best_score && width[c] > width[best])) {
          best = c;
          best_prev = prev;
          best_score = score;
        }
      }
      if (best < 0 || !(best_score < -0.1)) break;
      const int32_t C = best, wc = width[C], cp = count[P];
      int32_t *merged = mem_alloc_n<int32_t>(env, int64_t{wc} + cp);
      if (!merged) {
        for (int32_t k = 0; k < dim; ++k) mem_free(a, &lists[k]);
        std::memset(fac->col_rows, 0, sizeof(int32_t *) * static_cast<size_t>(nd));
        std::memset(fac->snode_link, 0, sizeof(int32_t) * static_cast<size_t>(nd));
        cleanup();
        return VRNERR_NO_MEMORY;
      }
      std::memcpy(merged, lists[C], sizeof(int32_t) * static_cast<size_t>(wc));
      std::memcpy(merged + wc, lists[P], sizeof(int32_t) * static_cast<size_t>(cp));
      units += static_cast<uint64_t>(wc + cp);
      mem_free(a, &lists[C]);
      mem_free(a, &lists[P]);
      lists[P] = merged;
      // Columns: C's chain, then P's.
      chain_next[chain_last[C]] = chain_first[P];
      chain_first[P] = chain_first[C];
      width[P] += wc;
      count[P] = wc + cp;
      // Children: C replaced, at its place, by C's own children.
      int32_t after = sib[C];
      int32_t firstc = child[C], lastc = -1;
      for (int32_t g = firstc; g >= 0; g = sib[g]) {
        parent[g] = P;
        lastc = g;
      }
      if (firstc >= 0) {
        sib[lastc] = after;
        after = firstc;
      }
      if (best_prev < 0)
        child[P] = after;
      else
        sib[best_prev] = after;
      width[C] = 0;
    }
    for (int32_t c = child[P]; c >= 0; c = sib[c]) queue[nq++] = c;
  }
  return 0;
}

// Step 7: the post-order renumbering of the positions, perm and iperm
// composed with it and the per-column arrays set from the nodes' lists.
void AnalyzeRun::renumber_post_order() {
  // 7. Post-order renumbering: pre-order from the roots in queue order, each
  // node's children pushed in list order; positions handed out from the end.
  int32_t pos = dim, sp = 0;
  int32_t *order = gather;   // pre-order of the nodes
  norder = 0;
  for (int32_t r = 0; r < nroots; ++r) {
    stack[sp++] = queue[r];
    while (sp > 0) {
      const int32_t x = stack[--sp];
      order[norder++] = x;
      for (int32_t c = child[x]; c >= 0; c = sib[c]) stack[sp++] = c;
    }
  }
  for (int32_t k = 0; k < norder; ++k) {
    const int32_t x = order[k];
    pos -= width[x];
    int32_t p = pos;
    for (int32_t j = chain_first[x]; j >= 0; j = chain_next[j]) newpos[j] = p++;
    units += 4 * static_cast<uint64_t>(width[x]);
  }
  // perm composed with the new numbering; iperm rebuilt.
  for (int32_t j = 0; j < dim; ++j) mark[newpos[j]] = perm[j];
  for (int32_t j = 0; j < dim; ++j) {
    perm[j] = mark[j];
    iperm[perm[j]] = j;
  }
  // Per-column arrays from the nodes, row lists renumbered.
  for (int32_t k = 0; k < norder; ++k) {
    const int32_t x = order[k];
    int32_t *list = lists[x];
    const int32_t c = count[x], w = width[x];
    for (int32_t e = 0; e < c; ++e) list[e] = newpos[list[e]];
    const int32_t f = list[0];
    for (int32_t j = 0; j < w; ++j) {
      fac->col_rows[f + j] = list + j;
      fac->col_count[f + j] = c - j;
      fac->snode_link[f + j] = j == 0 ? f + w - 1 : f;
    }
    units += 6 * static_cast<uint64_t>(c);
    lists[x] = nullptr;
  }
  clk_charge(ctr, units);
}

// Steps 8-9: the statistics of the factor (printed on request), the work
// arrays freed, and the storage of the values with the factor's set-up.
// 0, 1001 or the set-up's status.
template <class Cleanup>
int AnalyzeRun::finish_analysis(const Cleanup &cleanup) {
  // 8. Statistics.
  double nnz = 0, flops = 0, int_space = 0;
  for (int32_t j = 0; j < dim; ++j) {
    const double c = fac->col_count[j];
    nnz += c;
    flops += c * c;
    if (fac->snode_link[j] >= j) int_space += c;
  }
  int64_t acc = 0;
  for (int32_t j = 0; j < dim; ++j) {
    fac->col_start[j] = acc;
    acc += fac->col_count[j];
  }
  fac->col_start[dim] = acc;
  fac->nnz = acc;
  fac->flops = flops;
  clk_charge(ctr, 3 * static_cast<uint64_t>(dim));
  const int32_t final_nsn = norder;
  cleanup();
  if (nnz >= 9.2233720368547758e18 || nnz != std::floor(nnz)) return VRNERR_NO_MEMORY;
  const int display = env->bar_params ? env->bar_params->bardisplay : 0;
  if (print && display > 0) print_statistics(env, fac, kind, fac->threads, int_space, final_nsn, display);
  // 9. Storage.
  if (int_space >= 4294967296.0) return VRNERR_NO_MEMORY;
  const double workmem = env->lp_params ? env->lp_params->workmem : 2048.0;
  if (fac->memory_emphasis && static_cast<double>(fac->nnz) <= 131072.0 * workmem) fac->memory_emphasis = 0;
  const double limit = env->bar_params ? env->bar_params->barrier_factor_limit : 1e75;
  if (limit < 1e75 && static_cast<double>(fac->nnz) > 131072.0 * limit) return VRNERR_NO_MEMORY;
  mem_free(a, &fac->values);
  // Out of core the values live on disk; only the working storage is in memory.
  if (!fac->memory_emphasis || !fac->ooc) {
    fac->values = static_cast<double *>(
        mem_alloc_aligned(a, 32, sizeof(double) * static_cast<size_t>(fac->nnz > 0 ? fac->nnz : 1)));
    if (!fac->values) return VRNERR_NO_MEMORY;
  }
  return chol_init_factor(env, src, fac, fac->threads);
}

}  // namespace

int chol_analyze_factor(Environment *env, SupernodalFactor *fac, const CholMatrixView *view, int kind, int print,
                       const FactorSource *src) {
  WorkCounter *ctr = env_counter(env);
  Allocator *a = env->allocator;
  const int32_t dim = fac->dim, m = view->num_rows;
  if (kind == CHOL_KIND_CONE && !view->pattern) return VRNERR_BAD_ARGUMENT;
  const int32_t ns = kind == CHOL_KIND_NORMAL ? view->num_split : 0;
  const int32_t mode = ns > 0 ? view->split_mode : 0;
  const int32_t total_rows = m + ns > dim ? m + ns : dim;
  int32_t *perm = fac->perm, *iperm = fac->iperm;
  // Work arrays: one int block (marks, gather, head, next, cursor and the
  // amalgamation's node arrays), the split rows, the list pointers.
  const int64_t nd = dim > 0 ? dim : 1;
  const int64_t ints = 16 * nd + total_rows + 2;
  auto *iw = static_cast<int32_t *>(mem_alloc_array(env, ints, sizeof(int32_t)));
  auto *lists = static_cast<int32_t **>(mem_calloc(a, static_cast<size_t>(nd), sizeof(int32_t *)));
  int64_t split_entries = 0;
  if (ns > 0) split_entries = view->split_beg[ns] - view->split_beg[0];
  auto *split_rbeg = ns > 0 ? static_cast<int64_t *>(mem_calloc(a, static_cast<size_t>(m) + 2, sizeof(int64_t))) : nullptr;
  auto *split_rind = ns > 0 ? static_cast<int32_t *>(mem_alloc_array(env, split_entries, sizeof(int32_t))) : nullptr;
  auto cleanup = [&] {
    mem_free(a, &iw);
    mem_free(a, &lists);
    mem_free(a, &split_rbeg);
    mem_free(a, &split_rind);
  };
  if (!iw || !lists || (ns > 0 && (!split_rbeg || !split_rind))) {
    cleanup();
    return VRNERR_NO_MEMORY;
  }
  int32_t *mark = iw, *gather = iw + nd, *head = iw + 2 * nd, *next = iw + 3 * nd, *cursor = iw + 4 * nd;
  // 1. Inverse ordering (split vertices last in mode 1).
  for (int32_t r = 0; r < total_rows; ++r) iperm[r] = -1;
  const int32_t ordered = mode == 1 ? dim - ns : dim;
  for (int32_t j = 0; j < ordered; ++j) iperm[perm[j]] = j;
  for (int32_t t = 0; mode == 1 && t < ns; ++t) {
    perm[dim - ns + t] = m + t;
    iperm[m + t] = dim - ns + t;
  }
  // 2. Row-wise split structure: per row of A, the split ordinals with an entry there.
  if (ns > 0) {
    for (int64_t e = view->split_beg[0]; e < view->split_beg[ns]; ++e) ++split_rbeg[view->split_ind[e] + 2];
    for (int32_t r = 0; r < m; ++r) split_rbeg[r + 2] += split_rbeg[r + 1];
    for (int32_t t = 0; t < ns; ++t)
      for (int64_t e = view->split_beg[t]; e < view->split_beg[t + 1]; ++e)
        split_rind[split_rbeg[view->split_ind[e] + 1]++] = t;
    clk_charge(ctr, 9 * static_cast<uint64_t>(split_entries) + 6 * static_cast<uint64_t>(ns));
  }
  std::memset(fac->col_rows, 0, sizeof(int32_t *) * static_cast<size_t>(nd));
  std::memset(fac->snode_link, 0, sizeof(int32_t) * static_cast<size_t>(nd));
  for (int32_t i = 0; i < dim; ++i) {
    mark[i] = -1;
    head[i] = -1;
  }
  clk_charge(ctr, 3 * static_cast<uint64_t>(dim) + static_cast<uint64_t>(total_rows));
  int32_t *width = iw + 5 * nd, *count = iw + 6 * nd, *parent = iw + 7 * nd, *child = iw + 8 * nd,
          *sib = iw + 9 * nd, *queue = iw + 10 * nd, *chain_next = iw + 11 * nd, *chain_first = iw + 12 * nd,
          *chain_last = iw + 13 * nd, *newpos = iw + 14 * nd, *stack = iw + 15 * nd;
  AnalyzeRun run{env, fac, view, kind, print, src, ctr, a, dim, m, ns, mode, total_rows, perm, iperm, nd, iw, lists,
                 split_rbeg, split_rind, mark, gather, head, next, cursor, width, count, parent, child, sib, queue,
                 chain_next, chain_first, chain_last, newpos, stack, 0, 0, 0};
  if (int st = run.analyze_columns(cleanup)) return st;
  if (int st = run.amalgamate_supernodes(cleanup)) return st;
  run.renumber_post_order();
  return run.finish_analysis(cleanup);
}
