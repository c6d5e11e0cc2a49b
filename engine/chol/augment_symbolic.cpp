// augment_symbolic: the ordering and the symbolic factorization of the QP
// barrier's augmented system K = [D_x − σQ, Aᵀ; A, D_r] and of Q alone.
//
// Graph of K: node j < n is column j (range columns included), node n + r is
// row r; column j is adjacent to the rows of its entries of A and, with Q's
// structure included, to the other columns of its Q column; row r to the
// columns of its entries.  The ordering puts the columns (class 0) before the
// rows (class 1), so that the negative definite column block is eliminated
// first; a column far denser than the average joins the rows.  Where that
// order's factor would cost far more than that of a one-class order (every
// node in one class, by minimum degree or nested dissection), the cheaper
// one-class order is taken and the factor marked quasi-definite.
//
// Symbolic factorization in the ordering's positions: the structure of L's
// column at position i is its node v, v's neighbours not yet eliminated and
// the rows below of the supernodes whose first row below lies at position i
// (its children).  Every node is taken at most once per position (a stamp per
// node; an eliminated node's stamp is 2100000000, above every position).  v
// joins the most recent supernode when that supernode is a child of v and v's
// structure is exactly its rows below (v swapped to the slot after its
// columns); otherwise v starts a supernode whose row list is v's structure in
// the order gathered.  A supernode waits in the list of the position of its
// first row below; the tree links each supernode to the lowest-numbered later
// supernode holding one of its rows below.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "chol/augfactor.h"
#include "chol/indef.h"
#include "chol/ordering.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int32_t kEliminated = 2100000000;

// The adjacency lists of a graph under construction (freed in every case).
struct GraphLists {
  Environment *env;
  int32_t n = 0;
  int *lengths = nullptr;  // [n + 1] list lengths
  int **lists = nullptr;   // [n] one allocation per nonempty list
  int *classes = nullptr;  // [n] elimination class of each node
  explicit GraphLists(Environment *e) : env(e) {}
  int allocate(int32_t count) {
    n = count;
    lengths = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(count) + 1, sizeof(int)));
    lists = static_cast<int **>(mem_calloc(env->allocator, static_cast<size_t>(count > 0 ? count : 1), sizeof(int *)));
    classes = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(count > 0 ? count : 1), sizeof(int)));
    return lengths && lists && classes ? 0 : VRNERR_NO_MEMORY;
  }
  int list(int32_t v, int32_t len) {
    lengths[v] = len;
    if (len == 0) return 0;
    lists[v] = mem_alloc_n<int>(env, len);
    return lists[v] ? 0 : VRNERR_NO_MEMORY;
  }
  ~GraphLists() {
    if (lists)
      for (int32_t v = 0; v < n; ++v) mem_free(env->allocator, &lists[v]);
    mem_free(env->allocator, &lists);
    mem_free(env->allocator, &lengths);
    mem_free(env->allocator, &classes);
  }
};

int order_graph(Environment *env, GraphLists &g, int32_t *perm, int method = CHOL_ORDER_AMD) {
  int64_t nonzeros = 0, work = 0;
  return chol_compute_ordering(env, g.n, g.lengths, g.lists, nullptr, method, g.classes, 0, perm, &nonzeros,
                               &work, nullptr, 0);
}

// The work arrays of one analysis.
struct AnalysisWork {
  Environment *env;
  int32_t *stamp = nullptr;   // [dim] per node: the position that took it last, or kEliminated
  int32_t *head = nullptr;    // [dim] per position: first supernode waiting there, −1 none
  int32_t *link = nullptr;    // [dim] per supernode: next supernode in the same list
  int32_t *buffer = nullptr;  // [dim] the structure being gathered
  explicit AnalysisWork(Environment *e) : env(e) {}
  ~AnalysisWork() {
    mem_free(env->allocator, &stamp);
    mem_free(env->allocator, &head);
    mem_free(env->allocator, &link);
    mem_free(env->allocator, &buffer);
  }
};

void print_statistics(Environment *env, const AugmentedFactor *f, int kind) {
  vrnchannel *out = env->channel_ptr[2];
  msg_printf(env, out,
             kind == AUG_KIND_SYSTEM ? "Summary statistics for factor of Augmented system:\n"
                                     : "Summary statistics for factor of Q:\n");
  msg_printf(env, out, "  Rows in Factor            = %lld\n", static_cast<long long>(f->dim));
  msg_printf(env, out, "  Integer space required    = %.0f\n", f->int_space);
  msg_printf(env, out, "  Total non-zeros in factor = %.0f\n", f->factor_nonzeros);
  msg_printf(env, out, "  Total FP ops to factor    = %.0f\n", f->factor_flops);
}

}  // namespace

namespace {

// K's graph (the column and row lists) with the node classes: columns 0 and
// rows 1 (a dense column with the rows), or every node 0 with `one_class`.
// Sets state->quad_col.
int build_augmented_graph(Environment *env, vrnlp *lp, AugmentedStateView *state, int include_q, bool one_class,
                          GraphLists &g) {
  const ProblemData *d = lp->data;
  const int32_t n = d->ncols_ext, m = d->nrows, structural = d->ncols;
  if (int64_t{n} + m > INT32_MAX) return VRNERR_NO_MEMORY;
  const int32_t total = n + m;
  const QMatrix *q = include_q ? qp_matrix_of(lp) : nullptr;
  const bool general = q && !q->separable;
  int32_t *quad = state ? state->quad_col : nullptr;
  if (quad) {
    for (int32_t j = 0; j < n; ++j) quad[j] = 0;
    if (q && q->separable)
      for (int32_t j = 0; j < structural; ++j)
        if (q->diag[j] != 0 || q->diag[j] != q->diag[j]) quad[j] = 1;
  }
  if (g.allocate(total)) return VRNERR_NO_MEMORY;
  uint64_t units = 10 * static_cast<uint64_t>(n) + 5 * static_cast<uint64_t>(m);
  if (q && q->separable) units += 2 * static_cast<uint64_t>(n);
  // A column is dense when its entries / 5 exceed the average column's (both
  // truncating); the average counts the stored span up to the last column's end.
  const int64_t span = n > 0 ? d->matbeg[n - 1] + d->matcnt[n - 1] : 0;
  const int64_t average = n > 0 ? span / n : 0;
  for (int32_t j = 0; j < n; ++j) {
    int32_t len = d->matcnt[j];
    const bool with_q = general && j < structural;
    const int64_t qb = with_q ? q->beg[j] : 0;
    const int32_t qc = with_q ? q->cnt[j] : 0;
    for (int32_t k = 0; k < qc; ++k) len += q->ind[qb + k] != j;
    if (g.list(j, len)) return VRNERR_NO_MEMORY;
    int *list = g.lists[j];
    int32_t at = 0;
    for (int32_t k = 0; k < qc; ++k) {
      const int32_t r = q->ind[qb + k];
      if (quad) quad[r] = 1;
      if (r != j) list[at++] = r;
    }
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) list[at++] = n + d->matind[k];
    g.classes[j] = !one_class && d->matcnt[j] / 5 > average ? 1 : 0;
    units += 4 * static_cast<uint64_t>(qc) + 3 * static_cast<uint64_t>(d->matcnt[j]);
  }
  if (m > 0 && (!state || !state->row_beg)) return VRNERR_NULL_POINTER;
  for (int32_t r = 0; r < m; ++r) {
    const int64_t b = state->row_beg[r], e = state->row_beg[r + 1];
    if (g.list(n + r, static_cast<int32_t>(e - b))) return VRNERR_NO_MEMORY;
    for (int64_t k = b; k < e; ++k) g.lists[n + r][k - b] = state->row_col[k];
    g.classes[n + r] = one_class ? 0 : 1;
    units += 3 * static_cast<uint64_t>(e - b);
  }
  clk_charge(env_counter(env), units);
  return 0;
}

}  // namespace

int chol_order_augmented_system(Environment *env, vrnlp *lp, AugmentedStateView *state, AugmentedFactor *factor,
                               int include_q) {
  GraphLists g(env);
  const int st = build_augmented_graph(env, lp, state, include_q, false, g);
  return st ? st : order_graph(env, g, factor->perm);
}

namespace {
std::atomic<int> g_quasi_definite_choice{0};  // the choice of the quasi-definite factor (0 by work, 1 always)
}  // namespace

void chol_set_quasi_definite_choice(int mode) {
  g_quasi_definite_choice.store(mode == 1 ? 1 : 0, std::memory_order_relaxed);
}

int chol_order_augmented_least_work(Environment *env, vrnlp *lp, AugmentedStateView *state, AugmentedFactor *factor,
                                    int include_q, int print, int allow_quasi_definite) {
  factor->quasi_definite = 0;
  int st = chol_order_augmented_system(env, lp, state, factor, include_q);
  if (!st) st = chol_analyze_augmented_factor(env, lp, state, factor, include_q, 0, AUG_KIND_SYSTEM);
  if (st) return st;
  const double columns_first = factor->factor_flops;
  const bool always = g_quasi_definite_choice.load(std::memory_order_relaxed) == 1;
  if (allow_quasi_definite && (always || columns_first > kQuasiDefiniteTrialOps)) {
    const int32_t dim = factor->dim;
    int32_t *kept = mem_alloc_n<int32_t>(env, 2 * int64_t{dim});
    if (!kept) return VRNERR_NO_MEMORY;
    int32_t *trial = kept + dim;
    std::memcpy(kept, factor->perm, sizeof(int32_t) * static_cast<size_t>(dim));
    double best = 0;
    int winner = 0;  // 0 columns first, else the method of the cheaper one-class candidate
    int last = 0;    // the candidate the factor's analysis describes
    for (const int method : {CHOL_ORDER_AMD, CHOL_ORDER_ND}) {
      GraphLists g(env);
      st = build_augmented_graph(env, lp, state, include_q, true, g);
      if (!st) st = order_graph(env, g, factor->perm, method);
      if (!st) st = chol_analyze_augmented_factor(env, lp, state, factor, include_q, 0, AUG_KIND_SYSTEM);
      if (st) break;
      last = method;
      if (winner == 0 || factor->factor_flops < best) {
        best = factor->factor_flops;
        winner = method;
        std::memcpy(trial, factor->perm, sizeof(int32_t) * static_cast<size_t>(dim));
      }
    }
    if (!always && kQuasiDefiniteGain * best > columns_first) winner = 0;
    if (!st && winner != last) {
      std::memcpy(factor->perm, winner ? trial : kept, sizeof(int32_t) * static_cast<size_t>(dim));
      st = chol_analyze_augmented_factor(env, lp, state, factor, include_q, 0, AUG_KIND_SYSTEM);
    }
    clk_charge(env_counter(env), 3 * static_cast<uint64_t>(dim));
    mem_free(env->allocator, &kept);
    if (st) return st;
    factor->quasi_definite = winner != 0 ? 1 : 0;
  }
  const int display = env->bar_params ? env->bar_params->bardisplay : 0;
  if (print && display > 0) print_statistics(env, factor, AUG_KIND_SYSTEM);
  return 0;
}

int chol_order_q_matrix(Environment *env, QpData *qp) {
  AugmentedFactor *factor = qp ? qp->augmented : nullptr;
  const QMatrix *q = qp ? qp->q : nullptr;
  if (!factor || !q) return VRNERR_NULL_POINTER;
  const int32_t nq = q->nquad;
  GraphLists g(env);
  if (g.allocate(nq)) return VRNERR_NO_MEMORY;
  uint64_t units = 6 * static_cast<uint64_t>(nq > 0 ? nq : 0);
  if (!q->separable) {
    for (int32_t i = 0; i < nq; ++i) {
      const int32_t c = q->list[i];
      const int64_t b = q->beg[c];
      int32_t len = 0;
      for (int32_t k = 0; k < q->cnt[c]; ++k) {
        const int32_t p = q->pos[q->ind[b + k]];
        len += p >= 0 && p != i;
      }
      if (g.list(i, len)) return VRNERR_NO_MEMORY;
      int32_t at = 0;
      for (int32_t k = 0; k < q->cnt[c]; ++k) {
        const int32_t p = q->pos[q->ind[b + k]];
        if (p >= 0 && p != i) g.lists[i][at++] = p;
      }
      units += 4 * static_cast<uint64_t>(q->cnt[c]);
    }
  }
  clk_charge(env_counter(env), units);
  return order_graph(env, g, factor->perm);
}

void chol_free_augmented_symbolic(Environment *env, AugmentedFactor *factor) {
  if (!factor) return;
  Allocator *a = env->allocator;
  uint64_t units = 0;
  if (factor->sn_rowind)
    for (int32_t s = 0; s < factor->num_supernodes; ++s, ++units) mem_free(a, &factor->sn_rowind[s]);
  mem_free(a, &factor->sn_rows);
  mem_free(a, &factor->sn_cols);
  mem_free(a, &factor->sn_pivot_kind);
  mem_free(a, &factor->node_supernode);
  mem_free(a, &factor->sn_rowind);
  mem_free(a, &factor->sn_values);
  mem_free(a, &factor->sn_parent);
  mem_free(a, &factor->sn_first_child);
  mem_free(a, &factor->sn_next_sibling);
  factor->num_supernodes = 0;
  clk_charge(env_counter(env), units);
}

int chol_analyze_augmented_factor(Environment *env, vrnlp *lp, const AugmentedStateView *state, AugmentedFactor *factor,
                                 int include_q, int print, int kind) {
  chol_free_augmented_numeric(env, factor);
  chol_free_augmented_symbolic(env, factor);
  AugmentedFactor *f = factor;
  const bool system = kind == AUG_KIND_SYSTEM;
  const ProblemData *d = lp->data;
  const int32_t n = d->ncols_ext, m = d->nrows, structural = d->ncols;
  const QMatrix *qm = qp_matrix_of(lp);
  int64_t dim64 = 0;
  if (system)
    dim64 = int64_t{n} + m;
  else
    dim64 = qm ? qm->nquad : 0;
  if (dim64 < 0 || dim64 > INT32_MAX) return VRNERR_NO_MEMORY;
  const int32_t dim = static_cast<int32_t>(dim64);
  if (system && m > 0 && (!state || !state->row_beg)) return VRNERR_NULL_POINTER;
  const QMatrix *q = system ? (include_q ? qm : nullptr) : qm;
  const bool general = q && !q->separable;
  f->dim = dim;
  f->int_space = f->factor_nonzeros = f->factor_flops = 0;
  Allocator *a = env->allocator;
  AnalysisWork w(env);
  w.stamp = mem_alloc_n<int32_t>(env, dim);
  w.head = mem_alloc_n<int32_t>(env, dim);
  w.link = mem_alloc_n<int32_t>(env, dim);
  w.buffer = mem_alloc_n<int32_t>(env, dim);
  const size_t slots = static_cast<size_t>(dim > 0 ? dim : 1);
  f->node_supernode = mem_alloc_n<int32_t>(env, dim);
  f->sn_rows = mem_alloc_n<int32_t>(env, dim);
  f->sn_cols = mem_alloc_n<int32_t>(env, dim);
  f->sn_pivot_kind = static_cast<int32_t **>(mem_calloc(a, slots, sizeof(int32_t *)));
  f->sn_rowind = static_cast<int32_t **>(mem_calloc(a, slots, sizeof(int32_t *)));
  f->sn_values = static_cast<double **>(mem_calloc(a, slots, sizeof(double *)));
  if (!w.stamp || !w.head || !w.link || !w.buffer || !f->node_supernode || !f->sn_rows || !f->sn_cols ||
      !f->sn_pivot_kind || !f->sn_rowind || !f->sn_values)
    return VRNERR_NO_MEMORY;
  WorkCounter *counter = env_counter(env);
  uint64_t units = 4 * static_cast<uint64_t>(dim);
  for (int32_t i = 0; i < dim; ++i) {
    w.stamp[i] = w.head[i] = -1;
    f->inv_perm[f->perm[i]] = i;
  }
  int32_t *buf = w.buffer;
  int32_t count = 0;
  int32_t position = 0;
  auto take = [&](int32_t node) {
    if (w.stamp[node] < position) {
      w.stamp[node] = position;
      buf[count++] = node;
    }
  };
  int32_t ns = 0;
  for (position = 0; position < dim; ++position) {
    const int32_t v = f->perm[position];
    count = 0;
    take(v);
    // The matrix's own entries in column v.
    uint64_t scanned = 0;
    if (system) {
      if (v < n) {
        if (general && v < structural) {
          const int64_t b = q->beg[v];
          for (int32_t k = 0; k < q->cnt[v]; ++k) take(q->ind[b + k]);
          scanned += static_cast<uint64_t>(q->cnt[v]);
        }
        for (int64_t k = d->matbeg[v]; k < d->matbeg[v] + d->matcnt[v]; ++k) take(n + d->matind[k]);
        scanned += static_cast<uint64_t>(d->matcnt[v]);
      } else {
        const int32_t r = v - n;
        for (int64_t k = state->row_beg[r]; k < state->row_beg[r + 1]; ++k) take(state->row_col[k]);
        scanned += static_cast<uint64_t>(state->row_beg[r + 1] - state->row_beg[r]);
      }
    } else if (general) {
      const int32_t c = q->list[v];
      const int64_t b = q->beg[c];
      for (int32_t k = 0; k < q->cnt[c]; ++k) {
        const int32_t p = q->pos[q->ind[b + k]];
        if (p >= 0) take(p);
      }
      scanned += static_cast<uint64_t>(q->cnt[c]);
    }
    units += 3 * scanned;
    // The children's rows below.
    const int32_t recent = ns - 1;
    bool recent_is_child = false;
    for (int32_t t = w.head[position]; t != -1; t = w.link[t]) {
      const int32_t *list = f->sn_rowind[t];
      const int32_t before = count;
      for (int32_t k = f->sn_cols[t]; k < f->sn_rows[t]; ++k) take(list[k]);
      units += 1 + static_cast<uint64_t>(f->sn_rows[t] - f->sn_cols[t]) + 2 * static_cast<uint64_t>(count - before);
      if (t == recent) recent_is_child = true;
    }
    w.stamp[v] = kEliminated;
    // Join the most recent supernode, or start one.
    int32_t current = 0;
    units += 1;
    if (recent_is_child && count == f->sn_rows[recent] - f->sn_cols[recent]) {
      int32_t *list = f->sn_rowind[recent];
      const int32_t slot = f->sn_cols[recent];
      int32_t at = slot;
      while (list[at] != v) ++at;
      units += static_cast<uint64_t>(at - slot) + 1;
      list[at] = list[slot];
      list[slot] = v;
      ++f->sn_cols[recent];
      current = recent;
    } else {
      current = ns;
      f->sn_rowind[current] = mem_alloc_n<int32_t>(env, count);
      if (!f->sn_rowind[current]) return VRNERR_NO_MEMORY;
      std::memcpy(f->sn_rowind[current], buf, sizeof(int32_t) * static_cast<size_t>(count));
      f->sn_rows[current] = count;
      f->sn_cols[current] = 1;
      f->num_supernodes = ++ns;
      units += 2 * static_cast<uint64_t>(count);
    }
    // The position of its first row below: the list it waits in.
    const int32_t *list = f->sn_rowind[current];
    int32_t first = INT32_MAX;
    for (int32_t k = f->sn_cols[current]; k < f->sn_rows[current]; ++k) first = std::min(first, f->inv_perm[list[k]]);
    units += 2 * static_cast<uint64_t>(f->sn_rows[current] - f->sn_cols[current]);
    if (first != INT32_MAX) {
      w.link[current] = w.head[first];
      w.head[first] = current;
    }
  }
  f->num_supernodes = ns;
  for (int32_t s = 0; s < ns; ++s)
    for (int32_t k = 0; k < f->sn_cols[s]; ++k) f->node_supernode[f->sn_rowind[s][k]] = s;
  // The supernode tree.
  const size_t tree = static_cast<size_t>(ns > 0 ? ns : 1);
  f->sn_parent = static_cast<int32_t *>(mem_alloc(a, tree * sizeof(int32_t)));
  f->sn_first_child = static_cast<int32_t *>(mem_alloc(a, tree * sizeof(int32_t)));
  f->sn_next_sibling = static_cast<int32_t *>(mem_alloc(a, tree * sizeof(int32_t)));
  if (!f->sn_parent || !f->sn_first_child || !f->sn_next_sibling) return VRNERR_NO_MEMORY;
  for (int32_t s = 0; s < ns; ++s) f->sn_first_child[s] = f->sn_next_sibling[s] = -1;
  for (int32_t s = 0; s < ns; ++s) {
    int32_t parent = ns;
    const int32_t *list = f->sn_rowind[s];
    for (int32_t k = f->sn_cols[s]; k < f->sn_rows[s]; ++k) {
      const int32_t t = f->node_supernode[list[k]];
      if (t > s && t < parent) parent = t;
    }
    f->sn_parent[s] = parent;
    if (parent < ns) {
      f->sn_next_sibling[s] = f->sn_first_child[parent];
      f->sn_first_child[parent] = s;
    }
    const int32_t r = f->sn_rows[s], c = f->sn_cols[s];
    f->int_space += r - c;
    for (int32_t k = 0; k < c; ++k) {
      const double len = r - k;
      f->factor_nonzeros += len;
      f->factor_flops += len * len;
    }
    units += 2 * static_cast<uint64_t>(c) + 2 * static_cast<uint64_t>(r) + 3 * static_cast<uint64_t>(c) + 6;
  }
  units += 5 * static_cast<uint64_t>(dim);
  clk_charge(counter, units);
  const int display = env->bar_params ? env->bar_params->bardisplay : 0;
  if (print && display > 0) print_statistics(env, f, system ? AUG_KIND_SYSTEM : AUG_KIND_Q);
  return 0;
}
