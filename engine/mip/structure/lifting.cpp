// lifting: exact lifting of one inequality against a knapsack row, and the
// lifting of rows from what probing learned (see lifting.h).
#include "mip/structure/lifting.h"

#include <algorithm>
#include <cmath>

#include "mip/structure/cliques.h"
#include "mip/structure/implications.h"
#include "mip/records/object.h"
#include "mip/structure/probe.h"
#include "mip/structure/row_classes.h"
#include "mip/subsolve/subsolve.h"
#include "mip/records/row_view.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int kNoMemory = 1001;

// The child environment, the sub-problem and the scratch of one call.
struct LiftScratch {
  Environment *env = nullptr;
  Environment *child = nullptr;
  vrnlp *sub = nullptr;
  int *cols = nullptr;     // sub-problem column -> problem column
  double *coef = nullptr;  // current inequality coefficient per sub-problem column
  double *obj = nullptr, *lo = nullptr, *up = nullptr, *kv = nullptr;
  char *types = nullptr;
  int *kpos = nullptr;
  int *order = nullptr;    // entries of both rows sorted by column (the merge of equal columns)
  ~LiftScratch() {
    if (sub) lp_free_problem(child, &sub);
    mip_free_sub_env(env, &child);
    Allocator *a = env->allocator;
    mem_free(a, &cols);
    mem_free(a, &coef);
    mem_free(a, &obj);
    mem_free(a, &lo);
    mem_free(a, &up);
    mem_free(a, &kv);
    mem_free(a, &types);
    mem_free(a, &kpos);
    mem_free(a, &order);
  }
};

// The maximum of the sub-problem with the cutoff given: *ok when the solve
// proved an optimum.
int solve_max(Environment *child, vrnlp *sub, double cutoff, bool integral, double *z, bool *ok) {
  child->mip_params->cutup = cutoff;
  SubSolveResult res;
  *ok = false;
  int st = mip_sub_solve(child, sub, MIP_SUB_SOLVE_MIP, &res);
  if (st) return st;
  if (res.stat == 101 && res.has_value) {
    *z = integral ? std::floor(res.objval + 1e-5) : res.objval;
    *ok = true;
  }
  return 0;
}

}  // namespace

int mip_lift_inequality_exact(Environment *env, const char *ctype, const double *lb, const double *ub, int *count,
                              double *rhs, int *ind, double *val, double krhs, int kcount, const int *kind,
                              const double *kval, int *changed) {
  *changed = 0;
  // 1. Preconditions on the knapsack row.
  if (kcount < 1 || kcount > 100) return 0;
  bool differ = false;
  for (int k = 0; k < kcount; ++k) {
    if (ctype[kind[k]] != 'B') return 0;
    if (std::fabs(std::fabs(kval[k]) - std::fabs(kval[0])) > 1e-10) differ = true;
  }
  if (!differ) return 0;
  LiftScratch s;
  s.env = env;
  int st = 0;
  // 2. The child environment and an empty problem.
  s.child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &st);
  if (!s.child) return st ? st : kNoMemory;
  s.child->mip_params->epint = 0;
  s.child->mip_params->nodelim = 1000;
  heur_set_submip_params(s.child);
  s.child->mip_params->solnpoolcapacity = -1;
  // A proven optimum within no gap: the lifted values must be exact maxima.
  s.child->mip_params->epgap = 0;
  s.sub = lp_create_problem(s.child, &st, "");
  if (!s.sub) return st ? st : kNoMemory;
  // 3. One column per column of the knapsack or the inequality.
  const int cap = *count + kcount;
  Allocator *a = env->allocator;
  s.cols = static_cast<int *>(mem_alloc(a, sizeof(int) * static_cast<size_t>(cap)));
  s.coef = static_cast<double *>(mem_alloc(a, sizeof(double) * static_cast<size_t>(cap)));
  s.obj = static_cast<double *>(mem_alloc(a, sizeof(double) * static_cast<size_t>(cap)));
  s.lo = static_cast<double *>(mem_alloc(a, sizeof(double) * static_cast<size_t>(cap)));
  s.up = static_cast<double *>(mem_alloc(a, sizeof(double) * static_cast<size_t>(cap)));
  s.kv = static_cast<double *>(mem_alloc(a, sizeof(double) * static_cast<size_t>(cap)));
  s.types = static_cast<char *>(mem_alloc(a, static_cast<size_t>(cap) + 1));
  s.kpos = static_cast<int *>(mem_alloc(a, sizeof(int) * static_cast<size_t>(cap)));
  if (!s.cols || !s.coef || !s.obj || !s.lo || !s.up || !s.kv || !s.types || !s.kpos) return kNoMemory;
  // The columns of both rows, each once, in the order they are first met
  // (the inequality's entries, then the knapsack's): the entries are sorted
  // by column (ties by position), equal columns summed into the first one.
  s.order = static_cast<int *>(mem_alloc(a, sizeof(int) * static_cast<size_t>(2 * cap)));
  if (!s.order) return kNoMemory;
  const int total = *count + kcount;
  auto col_of = [&](int e) { return e < *count ? ind[e] : kind[e - *count]; };
  int *ord = s.order, *slot = s.order + cap;
  for (int e = 0; e < total; ++e) ord[e] = e;
  std::sort(ord, ord + total, [&](int x, int y) { return col_of(x) != col_of(y) ? col_of(x) < col_of(y) : x < y; });
  // slot[e]: the entry that first met e's column.
  for (int t = 0; t < total;) {
    int u = t;
    while (u < total && col_of(ord[u]) == col_of(ord[t])) slot[ord[u++]] = ord[t];
    t = u;
  }
  int nc = 0;
  for (int e = 0; e < total; ++e) {
    if (slot[e] == e) {
      s.cols[nc] = col_of(e);
      s.coef[nc] = 0;
      s.kv[nc] = 0;
      slot[e] = -(nc + 1);  // the entry now names its sub-problem column
      ++nc;
    }
    const int f = slot[e] < 0 ? e : slot[e];
    const int q = -slot[f] - 1;
    if (e < *count) s.coef[q] += val[e];
    else s.kv[q] += kval[e - *count];
  }
  {
    uint64_t lg = 1;
    while ((1ull << lg) < static_cast<uint64_t>(std::max(total, 2))) ++lg;
    clk_charge(env_counter(env), 4u * static_cast<uint64_t>(total) + static_cast<uint64_t>(total) * lg);
  }
  int nk = 0;
  for (int q = 0; q < nc; ++q) {
    const int j = s.cols[q];
    s.obj[q] = s.coef[q];
    s.lo[q] = lb[j];
    s.up[q] = ub[j];
    s.types[q] = ctype[j];
    if (s.kv[q] != 0) s.kpos[nk++] = q;
  }
  s.types[nc] = 0;
  if ((st = lp_new_cols(s.child, s.sub, nc, s.obj, s.lo, s.up, nullptr, nullptr))) return st;
  if ((st = mip_copy_ctypes(s.child, s.sub, s.types))) return st;
  {
    const char L = 'L';
    const int64_t beg = 0;
    double *kvals = s.obj;  // the knapsack row's entries, packed
    int *kcols = s.kpos;
    for (int t = 0; t < nk; ++t) kvals[t] = s.kv[kcols[t]];
    st = lp_add_rows(s.child, s.sub, 0, 1, nk, &krhs, &L, &beg, kcols, kvals, nullptr, nullptr);
    if (st) return st;
    for (int q = 0; q < nc; ++q) s.obj[q] = s.coef[q];
  }
  if ((st = lp_chg_objsen(s.child, s.sub, -1))) return st;
  // 4. Integral inequality: every optimum is rounded down.
  bool integral = true;
  for (int q = 0; q < nc && integral; ++q) {
    if (s.types[q] == 'C') integral = false;
    const double c = s.coef[q];
    if (std::fabs(c - std::floor(c + 1e-10)) > 1e-10) integral = false;
  }
  bool any = false;
  double b = *rhs;
  // 5. The right-hand side.
  double z = 0;
  bool ok = false;
  if ((st = solve_max(s.child, s.sub, b, integral, &z, &ok))) return st;
  if (ok && b - z > 0.01 * std::max(1.0, b)) {
    b = z;
    any = true;
  }
  // 6. Each binary column at 1 and at 0.
  for (int q = 0; q < nc; ++q) {
    if (s.types[q] != 'B' || s.lo[q] != 0 || s.up[q] != 1) continue;
    const char Lw = 'L', Uw = 'U';
    const double one = 1, zero = 0;
    double z1 = 0;
    bool ok1 = false;
    if ((st = lp_chg_bounds(s.child, s.sub, 1, &q, &Lw, &one))) return st;
    st = solve_max(s.child, s.sub, b, integral, &z1, &ok1);
    int st2 = lp_chg_bounds(s.child, s.sub, 1, &q, &Lw, &zero);
    if (st || st2) return st ? st : st2;
    if (ok1) {
      const double g = b - z1;
      if (g > 0.01 * std::max(1.0, std::fabs(s.coef[q]))) {
        s.coef[q] += g;
        if ((st = lp_chg_obj(s.child, s.sub, 1, &q, &s.coef[q]))) return st;
        any = true;
      }
    }
    double z0 = 0;
    bool ok0 = false;
    if ((st = lp_chg_bounds(s.child, s.sub, 1, &q, &Uw, &zero))) return st;
    st = solve_max(s.child, s.sub, b, integral, &z0, &ok0);
    st2 = lp_chg_bounds(s.child, s.sub, 1, &q, &Uw, &one);
    if (st || st2) return st ? st : st2;
    if (ok0) {
      const double g = b - z0;
      if (g > 0.01 * std::max(1.0, std::fabs(s.coef[q]))) {
        s.coef[q] -= g;
        b -= g;
        if ((st = lp_chg_obj(s.child, s.sub, 1, &q, &s.coef[q]))) return st;
        any = true;
      }
    }
  }
  if (!any) return 0;
  // 7. The rewritten inequality.
  int out = 0;
  for (int q = 0; q < nc; ++q) {
    if (std::fabs(s.coef[q]) <= 1e-10) continue;
    ind[out] = s.cols[q];
    val[out] = s.coef[q];
    ++out;
  }
  *count = out;
  *rhs = b;
  *changed = out;
  return 0;
}

// ---------------------------------------------------------------------------
// Lifting from probing

namespace {

// A strength at or below this lifts nothing.
constexpr double kMinStrength = 1e-4;

// Scratch of one lifting run: per literal (slot j for x_j = 0, n + j for
// x_j = 1) the drop of the row's maximum when it holds and the column that
// last added to it; per clique the summed strength of its literals; the
// change list of the matrix and of the right-hand sides.
struct LiftRun {
  Environment *env = nullptr;
  int n = 0;
  double *drop = nullptr;
  int32_t *last = nullptr;
  int32_t *touched = nullptr;
  int touched_count = 0;
  double *clique_sum = nullptr;
  int32_t *clique_touched = nullptr;
  int clique_touched_count = 0;
  int32_t *position = nullptr;   // [n] entry of a column in the current row, -1 none
  double *delta = nullptr;       // [n] coefficient change of a column in the current row
  int32_t *delta_cols = nullptr;
  int delta_count = 0;
  // The change list: final coefficient values.
  int64_t capacity = 0, length = 0;
  int *rows = nullptr, *cols = nullptr;
  double *values = nullptr;
  int *rhs_rows = nullptr;
  double *rhs_values = nullptr;
  int rhs_count = 0;
  uint8_t *lifted = nullptr;     // [m]
  ~LiftRun() {
    Allocator *a = env->allocator;
    mem_free(a, &drop);
    mem_free(a, &last);
    mem_free(a, &touched);
    mem_free(a, &clique_sum);
    mem_free(a, &clique_touched);
    mem_free(a, &position);
    mem_free(a, &delta);
    mem_free(a, &delta_cols);
    mem_free(a, &rows);
    mem_free(a, &cols);
    mem_free(a, &values);
    mem_free(a, &rhs_rows);
    mem_free(a, &rhs_values);
    mem_free(a, &lifted);
  }
  // The change list doubles when full (from 1024 entries).
  bool append(int r, int j, double v) {
    if (length == capacity) {
      const int64_t c = capacity == 0 ? 1024 : 2 * capacity;
      if (!mem_resize_n(env->allocator, &rows, c) || !mem_resize_n(env->allocator, &cols, c) ||
          !mem_resize_n(env->allocator, &values, c))
        return false;
      capacity = c;
    }
    rows[length] = r;
    cols[length] = j;
    values[length++] = v;
    return true;
  }
};

bool is_free_binary(const char *types, const double *lb, const double *ub, int j) {
  return types[j] == 'B' && lb[j] == 0.0 && ub[j] == 1.0;
}

// The slot of the literal of column j with value v (0 or 1).
inline int slot_of(int n, int j, int v) { return v ? n + j : j; }

// Adds amount to the drop of literal slot L for column j (one contribution
// per column: a second one keeps the larger).
inline void add_drop(LiftRun &R, int L, int j, double amount, double *seen) {
  if (R.last[L] == -1) R.touched[R.touched_count++] = L;
  if (R.last[L] != j) {
    R.last[L] = j;
    seen[L] = amount;
    R.drop[L] += amount;
  } else if (amount > seen[L]) {
    R.drop[L] += amount - seen[L];
    seen[L] = amount;
  }
}

// The final values (row, column, value) into lp's column-wise matrix: each
// column is rewritten once, an entry whose value is 0 is dropped, values of
// rows without an entry become new entries behind the column's others (in
// row order).  The problem's arrays are replaced only when the whole merge
// succeeded.  0 or 1001.
int merge_changes(Environment *env, vrnlp *lp, int64_t count, const int *rows, const int *cols,
                  const double *values) {
  ProblemData *d = lp->data;
  // Every column of the matrix is rewritten, the range columns of ranged rows
  // (ncols .. ncols_ext - 1) too, into arrays of the problem's column capacity.
  const int n = std::max(d->ncols, d->ncols_ext), m = d->nrows;
  const int space = std::max(d->colspace, std::max(n, 1));
  Allocator *a = env->allocator;
  int64_t *start = static_cast<int64_t *>(mem_calloc(a, static_cast<size_t>(n) + 1, sizeof(int64_t)));
  int64_t *order = mem_alloc_n<int64_t>(env, std::max<int64_t>(count, 1));
  int64_t *mark = mem_alloc_n<int64_t>(env, std::max(m, 1));
  int64_t *fill = mem_alloc_n<int64_t>(env, std::max(n, 1));
  int64_t nnz = 0;
  for (int j = 0; j < n; ++j) nnz += d->matcnt[j];
  const int64_t room = std::max<int64_t>(nnz + count, 1);
  int64_t *beg = static_cast<int64_t *>(mem_calloc(a, static_cast<size_t>(space), sizeof(int64_t)));
  int64_t *end = d->matend ? static_cast<int64_t *>(mem_calloc(a, static_cast<size_t>(space), sizeof(int64_t)))
                           : nullptr;
  int32_t *cnt = static_cast<int32_t *>(mem_calloc(a, static_cast<size_t>(space), sizeof(int32_t)));
  int32_t *ind = mem_alloc_n<int32_t>(env, room);
  double *val = mem_alloc_n<double>(env, room);
  int st = start && order && mark && fill && beg && cnt && ind && val && (end || !d->matend) ? 0 : VRNERR_NO_MEMORY;
  if (!st) {
    // The changes by column (stable: row order within a column).
    for (int64_t k = 0; k < count; ++k) ++start[cols[k] + 1];
    for (int j = 0; j < n; ++j) start[j + 1] += start[j];
    std::copy(start, start + n, fill);
    for (int64_t k = 0; k < count; ++k) order[fill[cols[k]]++] = k;
    std::fill(mark, mark + m, -1);
    int64_t w = 0;
    for (int j = 0; j < n; ++j) {
      beg[j] = w;
      for (int64_t q = start[j]; q < start[j + 1]; ++q) mark[rows[order[q]]] = order[q];
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
        const int r = d->matind[p];
        double v = d->matval[p];
        if (mark[r] >= 0) {
          v = values[mark[r]];
          mark[r] = -1;
          if (v == 0.0) continue;
        }
        ind[w] = r;
        val[w++] = v;
      }
      for (int64_t q = start[j]; q < start[j + 1]; ++q) {
        const int64_t k = order[q];
        const int r = rows[k];
        if (mark[r] != k) continue;
        mark[r] = -1;
        if (values[k] == 0.0) continue;
        ind[w] = r;
        val[w++] = values[k];
      }
      cnt[j] = static_cast<int32_t>(w - beg[j]);
      if (end) end[j] = w;
    }
    clk_charge(env_counter(env), 3u * static_cast<uint64_t>(n) + 2u * static_cast<uint64_t>(count + w));
    // The new arrays replace the problem's.
    std::swap(d->matbeg, beg);
    std::swap(d->matcnt, cnt);
    std::swap(d->matind, ind);
    std::swap(d->matval, val);
    if (end) std::swap(d->matend, end);
    d->nzspace = room;
  }
  mem_free(a, &start);
  mem_free(a, &order);
  mem_free(a, &mark);
  mem_free(a, &fill);
  mem_free(a, &beg);
  mem_free(a, &end);
  mem_free(a, &cnt);
  mem_free(a, &ind);
  mem_free(a, &val);
  return st;
}

}  // namespace

namespace {

// The locals of mip_apply_probing_coefficients that the lifting of one row
// shares (by reference).
struct LiftFrame {
  MipRowView &view;
  const ProblemData *&d;
  const char *&types;
  const int &n;
  const double *&lb;
  const double *&ub;
  const ImplicationStore *&store;
  const CliqueTable *&cliques;
  const char *&equality;
  int &st;
  LiftRun &R;
  double *&seen;
  uint64_t &work;
  int64_t &rows_lifted;
  void lift_row(int r);
};

// Row r of mip_apply_probing_coefficients: its maximum activity, the drops
// of that activity under each literal (from cliques and implications), the
// strengths and slacks, and the changes of its coefficients and side
// recorded in the run.
void LiftFrame::lift_row(int r) {
  const char sense = d->sense[r];
  ++work;
  if ((sense != 'L' && sense != 'G') || (equality && equality[r])) return;
  const double q = sense == 'L' ? 1.0 : -1.0;
  const int64_t b0 = view.row_begin[r], e0 = view.structural_end[r];
  // The maximum activity of q * row; rows with an infinite term are left.
  double amax = 0.0, scale = std::fabs(d->rhs[r]);
  bool finite = true;
  // An integral row (integer columns, integral coefficients and side) has
  // integral drops and strengths.
  bool integral = d->rhs[r] == std::floor(d->rhs[r]);
  for (int64_t p = b0; p < e0 && finite; ++p) {
    const int j = view.column[p];
    const double a = q * view.value[p];
    integral = integral && types[j] != 'C' && a == std::floor(a);
    const double bnd = a > 0 ? ub[j] : lb[j];
    if (std::fabs(bnd) >= 1e20) finite = false;
    else {
      amax += a * bnd;
      scale += std::fabs(a * bnd);
    }
  }
  work += static_cast<uint64_t>(e0 - b0);
  const double b = q * d->rhs[r];
  const double excess = amax - b;
  if (!finite || excess <= 1e-9 * (1.0 + scale)) return;
  // The drop of the maximum under each literal.
  for (int64_t p = b0; p < e0; ++p) {
    const int j = view.column[p];
    const double a = q * view.value[p];
    if (a == 0.0) continue;
    if (is_free_binary(types, lb, ub, j)) {
      // x_j at the value that lowers its term, directly ...
      const int low = a > 0 ? 0 : 1;
      add_drop(R, slot_of(n, j, low), j, std::fabs(a), seen);
      // ... or because a literal in a clique with x_j's other value holds.
      if (!cliques) continue;
      const int pol = low == 0 ? CLIQUE_POSITIVE : CLIQUE_NEGATIVE;
      const int32_t own = clique_literal(j, pol);
      const int32_t cnt = cliques->literal_counts[pol][j];
      const int32_t *list = cliques->literal_lists[pol][j];
      for (int32_t t = 0; t < cnt; ++t) {
        const int c = list[t];
        const int32_t sz = cliques->sizes[c];
        const int32_t *mem = cliques->member_arrays[c];
        work += 2u + static_cast<uint64_t>(sz);
        for (int32_t u = 0; u < sz; ++u) {
          const int32_t lit = mem[u];
          if (lit == own) continue;
          const int k = clique_literal_column(lit);
          if (k < 0 || k >= n || !is_free_binary(types, lb, ub, k)) continue;
          add_drop(R, slot_of(n, k, clique_literal_polarity(lit) == CLIQUE_POSITIVE ? 1 : 0), j, std::fabs(a), seen);
        }
      }
    } else if (store && ub[j] > lb[j]) {
      // Bounds of a non-binary column implied by a binary literal.
      const int list = a > 0 ? 0 : 1;
      int32_t src = 0, sv = 0, tgt = 0;
      char sn = 0;
      double bnd = 0;
      const int64_t head = mip_implication_first(store, j, list, &src, &sv, &tgt, &sn, &bnd);
      if (head >= 0 && src == j) continue;   // the column's list of its own implications
      for (int64_t e = head; e >= 0;
           e = mip_implication_next(store, e, &src, &sv, &tgt, &sn, &bnd)) {
        work += 3;
        if (tgt != j || std::fabs(bnd) >= 1e75 || src < 0 || src >= n) continue;
        if (!is_free_binary(types, lb, ub, src)) continue;
        double amount = 0.0;
        if (sn == 'U' && a > 0 && bnd < ub[j]) amount = a * (ub[j] - std::max(bnd, lb[j]));
        else if (sn == 'L' && a < 0 && bnd > lb[j]) amount = -a * (std::min(bnd, ub[j]) - lb[j]);
        if (amount > 0) add_drop(R, slot_of(n, src, sv ? 1 : 0), j, amount, seen);
      }
    }
  }
  work += 2u * static_cast<uint64_t>(e0 - b0);
  // The strengths: the row's slack under each literal, with a margin for
  // the rounding of the sums.
  const double margin = 1e-12 * (1.0 + scale);
  int best = -1;
  double best_w = 0.0;
  for (int t = 0; t < R.touched_count; ++t) {
    const int L = R.touched[t];
    const double w = integral ? std::floor(R.drop[L] - excess + 1e-9) : R.drop[L] - excess - margin;
    R.drop[L] = w > kMinStrength ? w : 0.0;
    if (R.drop[L] > best_w) {
      best_w = R.drop[L];
      best = L;
    }
  }
  work += 2u * static_cast<uint64_t>(R.touched_count);
  // The slacks probing found for the row: x_k = side keeps its slack at
  // least the stored amount (node n + r), a strength of its own.
  if (store && r < store->row_count) {
    int32_t src = 0, sv = 0, tgt = 0;
    char sn = 0;
    double bnd = 0;
    for (int64_t e = mip_implication_first(store, n + r, 1, &src, &sv, &tgt, &sn, &bnd); e >= 0;
         e = mip_implication_next(store, e, &src, &sv, &tgt, &sn, &bnd)) {
      work += 3;
      if (tgt != n + r || sn != 'L' || !(bnd < 1e75) || src < 0 || src >= n) continue;
      if (!is_free_binary(types, lb, ub, src)) continue;
      const double w = integral ? std::floor(bnd + 1e-9) : bnd - margin;
      if (!(w > kMinStrength)) continue;
      const int L = slot_of(n, src, sv ? 1 : 0);
      if (R.last[L] == -1) {
        R.touched[R.touched_count++] = L;
        R.last[L] = src;
        R.drop[L] = 0.0;
      }
      if (w > R.drop[L]) R.drop[L] = w;
      if (R.drop[L] > best_w) {
        best_w = R.drop[L];
        best = L;
      }
    }
  }
  if (best >= 0) {
    // The clique whose literals together beat the best single one.
    int best_clique = -1;
    double best_sum = best_w;
    if (cliques) {
      for (int t = 0; t < R.touched_count; ++t) {
        const int L = R.touched[t];
        if (R.drop[L] <= 0.0) continue;
        const int j = L % n, pol = L >= n ? CLIQUE_POSITIVE : CLIQUE_NEGATIVE;
        const int32_t cnt = cliques->literal_counts[pol][j];
        const int32_t *list = cliques->literal_lists[pol][j];
        for (int32_t u = 0; u < cnt; ++u) {
          const int c = list[u];
          if (R.clique_sum[c] == 0.0) R.clique_touched[R.clique_touched_count++] = c;
          R.clique_sum[c] += R.drop[L];
          if (R.clique_sum[c] > best_sum) {
            best_sum = R.clique_sum[c];
            best_clique = c;
          }
        }
        work += 3u * static_cast<uint64_t>(cnt);
      }
    }
    // The chosen literals' terms, accumulated per column of the row.
    double rhs_change = 0.0;
    auto take = [&](int L) {
      const int k = L % n;
      const double w = R.drop[L];
      if (w <= 0.0) return;
      R.drop[L] = 0.0;   // a literal twice in a clique counts once
      if (R.delta[k] == 0.0) R.delta_cols[R.delta_count++] = k;
      if (L >= n) {
        R.delta[k] += w;
      } else {
        R.delta[k] -= w;
        rhs_change -= w;
      }
      if (R.delta[k] == 0.0) R.delta[k] = 1e-300;   // stays listed
    };
    if (best_clique >= 0) {
      const int32_t sz = cliques->sizes[best_clique];
      const int32_t *mem = cliques->member_arrays[best_clique];
      for (int32_t u = 0; u < sz; ++u) {
        const int k = clique_literal_column(mem[u]);
        if (k < 0 || k >= n) continue;
        take(slot_of(n, k, clique_literal_polarity(mem[u]) == CLIQUE_POSITIVE ? 1 : 0));
      }
      work += 8u * static_cast<uint64_t>(sz);
    } else {
      take(best);
      work += 8u;
    }
    // The row's final values in the change list (q brings them back to the
    // row's own sense).
    for (int64_t p = b0; p < e0; ++p) R.position[view.column[p]] = static_cast<int32_t>(p);
    bool ok = true;
    for (int t = 0; t < R.delta_count && ok; ++t) {
      const int k = R.delta_cols[t];
      const double old = R.position[k] >= 0 ? view.value[R.position[k]] : 0.0;
      double v = old + q * R.delta[k];
      if (std::fabs(v) <= 1e-13) v = 0.0;
      if (v != old) ok = R.append(r, k, v);
      R.delta[k] = 0.0;
    }
    for (int64_t p = b0; p < e0; ++p) R.position[view.column[p]] = -1;
    work += 2u * static_cast<uint64_t>(e0 - b0) + 2u * static_cast<uint64_t>(R.delta_count);
    R.delta_count = 0;
    if (!ok) st = VRNERR_NO_MEMORY;
    if (rhs_change != 0.0) {
      R.rhs_rows[R.rhs_count] = r;
      R.rhs_values[R.rhs_count++] = d->rhs[r] + q * rhs_change;
    }
    R.lifted[r] = 1;
    ++rows_lifted;
    for (int t = 0; t < R.clique_touched_count; ++t) R.clique_sum[R.clique_touched[t]] = 0.0;
    R.clique_touched_count = 0;
  }
  for (int t = 0; t < R.touched_count; ++t) {
    R.drop[R.touched[t]] = 0.0;
    R.last[R.touched[t]] = -1;
  }
  work += 2u * static_cast<uint64_t>(R.touched_count);
  R.touched_count = 0;
}

}  // namespace

int mip_apply_probing_coefficients(Environment *env, vrnlp *lp, vrnlp *original, MipObject *mip,
                                   ProbingLiftCounts *counts) {
  if (counts) *counts = ProbingLiftCounts{};
  if (!lp || !mip || !original || original == lp || !original->presolve) return 0;
  MipRowView view;
  if (!mip_row_view_get(mip, &view) || !mip->lower_bounds || !mip->upper_bounds) return 0;
  const ProblemData *d = lp->data;
  const char *types = static_cast<const char *>(mip->column_types.current);
  if (!types) types = d->ctype;
  if (!types) return 0;
  lp_unscale_temporarily(env, lp);
  // The matrix is rewritten in place: not while changes wait in the cache or
  // while scale factors are applied to the data.
  if (lp_cache_needs_flush(d->change_cache) || d->colscale_applied || d->rowscale_applied) return 0;
  const int n = d->ncols, m = std::min(d->nrows, view.rows);
  if (n <= 0 || m <= 0 || view.columns != n) return 0;
  const double *lb = mip->lower_bounds, *ub = mip->upper_bounds;
  const ImplicationStore *store = static_cast<const ImplicationStore *>(mip->implications.current);
  if (store && store->column_count != n) store = nullptr;
  const CliqueTable *cliques = mip->cliques ? mip_clique_storage(mip->cliques) : nullptr;
  if (cliques && (cliques->columns != n || !cliques->literal_lists[0] || !cliques->literal_lists[1])) cliques = nullptr;
  const char *equality = prb_root_equality_rows(mip);
  WorkCounter *wc = env_counter(env);
  int st = 0;
  const int64_t nnz_before = lp_get_numnz(env, lp, &st);
  if (st) return st;

  LiftRun R;
  R.env = env;
  R.n = n;
  const int nc = cliques ? std::max(cliques->count, 1) : 1;
  R.drop = mem_alloc_n<double>(env, 2 * n);
  double *seen = mem_alloc_n<double>(env, 2 * n);
  R.last = mem_alloc_n<int32_t>(env, 2 * n);
  R.touched = mem_alloc_n<int32_t>(env, 2 * n);
  R.clique_sum = mem_alloc_n<double>(env, nc);
  R.clique_touched = mem_alloc_n<int32_t>(env, nc);
  R.position = mem_alloc_n<int32_t>(env, n);
  R.delta = mem_alloc_n<double>(env, n);
  R.delta_cols = mem_alloc_n<int32_t>(env, n);
  R.lifted = static_cast<uint8_t *>(mem_calloc(env->allocator, static_cast<size_t>(m), 1));
  R.rhs_rows = mem_alloc_n<int>(env, m);
  R.rhs_values = mem_alloc_n<double>(env, m);
  if (!R.drop || !seen || !R.last || !R.touched || !R.clique_sum || !R.clique_touched || !R.position || !R.delta ||
      !R.delta_cols || !R.lifted || !R.rhs_rows || !R.rhs_values) {
    mem_free(env->allocator, &seen);
    return VRNERR_NO_MEMORY;
  }
  std::fill(R.drop, R.drop + 2 * n, 0.0);
  std::fill(R.last, R.last + 2 * n, -1);
  std::fill(R.clique_sum, R.clique_sum + nc, 0.0);
  std::fill(R.position, R.position + n, -1);
  std::fill(R.delta, R.delta + n, 0.0);
  // The work of the run is bounded by the size of the view.
  const uint64_t budget = 40u * static_cast<uint64_t>(std::max<int64_t>(view.total_nonzeros, 0)) + 4000000u;
  uint64_t work = 0;
  int64_t rows_lifted = 0;
  LiftFrame lf{view, d, types, n, lb, ub, store, cliques, equality, st, R, seen, work, rows_lifted};
  for (int r = 0; r < m && !st && work < budget; ++r) {
    lf.lift_row(r);
  }
  mem_free(env->allocator, &seen);
  clk_charge(wc, work);
  if (st || rows_lifted == 0) return st;
  // The right-hand sides, then all coefficient changes merged into the
  // column-wise matrix in one pass.
  for (int t = 0; t < R.rhs_count; ++t) d->rhs[R.rhs_rows[t]] = R.rhs_values[t];
  if ((st = merge_changes(env, lp, R.length, R.rows, R.cols, R.values))) return st;
  const int64_t nnz_after = lp_get_numnz(env, lp, &st);
  if (st) return st;
  // The structures read from the rows follow them.
  const bool classes = mip->row_classes.current != nullptr;
  if ((st = mip_build_row_view(env, lp, mip))) return st;
  mip_type_slack_columns(env, lp, mip, wc);
  if (classes && (st = mip_classify_rows(env, lp, mip))) return st;
  if (auto *imp = static_cast<ImplicationStore *>(mip->implications.current)) {
    // What was read from a lifted row's slack no longer holds for the new row.
    uint64_t w = 0;
    for (int r = 0; r < m; ++r)
      if (R.lifted[r]) mip_implications_delete_row_target(imp, r, wc);
    if (imp->column_count == n) {
      for (int64_t e = 0; e < imp->count; ++e) {
        const int src = imp->source[e];
        if (src >= n && src - n < m && R.lifted[src - n] && std::fabs(imp->bound[e]) < 1e75) {
          imp->bound[e] = imp->sense[e] == 'L' ? -1e75 : 1e75;
          imp->has_deleted = 1;
        }
      }
      w += static_cast<uint64_t>(imp->count);
    }
    clk_charge(wc, w + static_cast<uint64_t>(m));
    mip_implications_compact(env, imp);
  }
  if (counts) {
    counts->rows_lifted = rows_lifted;
    counts->nonzeros_before = nnz_before;
    counts->nonzeros_after = nnz_after;
  }
  if (env->mip_params->mipdisplay != 0 && mip->summary.restart_flag == 0 && env->sub_mip_depth == 0) {
    if (nnz_after > nnz_before)
      msg_printf(env, env->channel_ptr[2], "Probing added %lld nonzeros.\n",
                 static_cast<long long>(nnz_after - nnz_before));
    else if (nnz_after < nnz_before)
      msg_printf(env, env->channel_ptr[2], "Probing removed %lld nonzeros.\n",
                 static_cast<long long>(nnz_before - nnz_after));
  }
  return 0;
}
