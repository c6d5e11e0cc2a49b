// robust: robust optimization against two deviation problems (see robust.h).
//
// The robust counterpart of budgeted interval uncertainty (Bertsimas and Sim)
// is built inside the nominal problem: with n columns and m rows,
//   z0 (column n, objective sense x G) and z_r (column n+1+r, coefficient
//   G_r in row r, -G_r in a 'G' row) carry the budgets;
//   a column whose bounds straddle 0 is split on first need into x+ in
//   [0, inf) and x- in (-inf, 0] with the row x - x+ - x- = 0;
//   each objective deviation d adds q (objective sense x 1) and the row
//   z0 + q -/+ |d| part >= 0; each matrix deviation of an 'L' or 'G' row adds w
//   (+1 or -1 in that row) and z_r + w -/+ |d| part >= 0; a right-hand-side
//   deviation adds v (+1 or -1) and z_r + v >= |d|;
//   an uncertain coefficient of an 'E' row fixes its column towards 0, and an
//   uncertain right-hand side of an 'E' row makes the problem infeasible.
// The part of a deviation is the side of the column on which it hurts: x+
// with coefficient -|d|, x- with +|d|; a column that lacks that side adds
// nothing.  The new columns and rows are gathered first, in the order of the
// construction, and added in one call each.
#include "analysis/robust.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/toolframe.h"
#include "checks/checks.h"
#include "lpopt/lpopt.h"
#include "mip/mip.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kInf = 1e20;
constexpr int kRobustMethod = 14;   // VRN_ALG_ROBUST: the solution method of a robust LP solution

// A growable array from the environment's allocator.
template <typename T>
struct Grow {
  Environment *env;
  T *data = nullptr;
  int64_t size = 0, capacity = 0;
  explicit Grow(Environment *e) : env(e) {}
  ~Grow() { mem_free(env->allocator, &data); }
  Grow(const Grow &) = delete;
  Grow &operator=(const Grow &) = delete;
  bool push(T v) {
    if (size == capacity) {
      const int64_t want = 2 * capacity + 64;
      if (!mem_resize_n(env->allocator, &data, want)) return false;
      capacity = want;
    }
    data[size++] = v;
    return true;
  }
};

// Numbers of a deviation problem read directly (the problem made consistent
// and unscaled first).
struct Deviations {
  const ProblemData *d;
  int ncols() const { return d->ncols; }
  int nrows() const { return d->nrows; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Triplet list

int rob_triplet_append(Environment *env, RobTripletList *list, int column, int row, double value) {
  if (list->count == list->capacity) {
    const int64_t want = 2 * list->capacity + 128;
    int *c = list->cols, *r = list->rows;
    double *v = list->values;
    if (!mem_resize_n(env->allocator, &c, want)) return VRNERR_NO_MEMORY;
    list->cols = c;
    if (!mem_resize_n(env->allocator, &r, want)) return VRNERR_NO_MEMORY;
    list->rows = r;
    if (!mem_resize_n(env->allocator, &v, want)) return VRNERR_NO_MEMORY;
    list->values = v;
    list->capacity = want;
  }
  list->cols[list->count] = column;
  list->rows[list->count] = row;
  list->values[list->count] = value;
  list->count += 1;
  return 0;
}

void rob_triplet_free(Environment *env, RobTripletList *list) {
  mem_free(env->allocator, &list->cols);
  mem_free(env->allocator, &list->rows);
  mem_free(env->allocator, &list->values);
  list->count = list->capacity = 0;
}

// ---------------------------------------------------------------------------
// Sign normalization

namespace {

bool same_signed(double a, double b) { return a * b > 0; }

// Whether A and B deviate in the same direction at some position: objective,
// bounds, right-hand sides, range values and matrix entries (matched by row
// through a dense work array).  Reads only.
int find_same_signed_pair(Environment *env, const ProblemData *A, const ProblemData *B, bool *found) {
  *found = false;
  uint64_t work = 0;
  const int n = A->ncols, m = A->nrows;
  for (int j = 0; j < n && !*found; ++j)
    *found = same_signed(A->obj[j], B->obj[j]) || same_signed(A->lb[j], B->lb[j]) ||
             same_signed(A->ub[j], B->ub[j]);
  for (int i = 0; i < m && !*found; ++i)
    *found = same_signed(A->rhs[i], B->rhs[i]) || (A->rngval && B->rngval && same_signed(A->rngval[i], B->rngval[i]));
  work += 3u * static_cast<uint64_t>(n) + 2u * static_cast<uint64_t>(m);
  if (!*found && m > 0) {
    double *dense = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(m), sizeof(double)));
    if (!dense) return VRNERR_NO_MEMORY;
    for (int j = 0; j < n && !*found; ++j) {
      const int64_t b0 = B->matbeg[j], b1 = b0 + B->matcnt[j];
      for (int64_t q = b0; q < b1; ++q) dense[B->matind[q]] = B->matval[q];
      for (int64_t q = A->matbeg[j]; q < A->matbeg[j] + A->matcnt[j] && !*found; ++q)
        *found = same_signed(A->matval[q], dense[A->matind[q]]);
      for (int64_t q = b0; q < b1; ++q) dense[B->matind[q]] = 0;
      work += 2u * static_cast<uint64_t>(B->matcnt[j]) + static_cast<uint64_t>(A->matcnt[j]) + 1;
    }
    mem_free(env->allocator, &dense);
  }
  clk_charge(env_counter(env), work);
  return 0;
}

}  // namespace

int rob_normalize_deviations(Environment *env, vrnlp *Ap, vrnlp *Bp, int s) {
  ProblemData *A = Ap->data, *B = Bp->data;
  // A pair that deviates in the same direction is looked for before anything
  // moves, so that 9017 leaves both problems as they were.
  bool found = false;
  int st = find_same_signed_pair(env, A, B, &found);
  if (st) return st;
  if (found) return ROB_MISMATCH;
  auto wrong = [s](double v) { return v * s < 0; };
  uint64_t work = 0;
  const int n = A->ncols, m = A->nrows;
  auto fix = [&](double *a, double *b, int count) {
    for (int k = 0; k < count; ++k) {
      if (!wrong(a[k])) continue;
      if (wrong(b[k])) return false;
      std::swap(a[k], b[k]);
    }
    work += static_cast<uint64_t>(count);
    return true;
  };
  if (!fix(A->obj, B->obj, n) || !fix(A->lb, B->lb, n) || !fix(A->ub, B->ub, n) || !fix(A->rhs, B->rhs, m) ||
      (A->rngval && B->rngval && !fix(A->rngval, B->rngval, m)))
    return ROB_MISMATCH;
  RobTripletList moved{};
  for (int j = 0; j < n && !st; ++j) {
    const int64_t a0 = A->matbeg[j], b0 = B->matbeg[j];
    const int acount = A->matcnt[j], bcount = B->matcnt[j];
    util_sort_int_double(acount, A->matind + a0, A->matval + a0, env_counter(env));
    util_sort_int_double(bcount, B->matind + b0, B->matval + b0, env_counter(env));
    int64_t cursor = b0;
    const int64_t bend = b0 + bcount;
    for (int64_t q = a0; q < a0 + acount; ++q) {
      const double a = A->matval[q];
      if (!wrong(a)) continue;
      const int r = A->matind[q];
      while (cursor < bend && B->matind[cursor] < r) ++cursor;
      if (cursor < bend && B->matind[cursor] == r) {
        if (wrong(B->matval[cursor])) {
          st = ROB_MISMATCH;
          break;
        }
        std::swap(A->matval[q], B->matval[cursor]);
      } else {
        if ((st = rob_triplet_append(env, &moved, j, r, a))) break;
        A->matval[q] = 0;
      }
    }
    // Compact A's column: its nonzero entries, in order.
    int64_t out = a0;
    for (int64_t q = a0; q < a0 + acount; ++q) {
      if (A->matval[q] == 0) continue;
      A->matind[out] = A->matind[q];
      A->matval[out] = A->matval[q];
      ++out;
    }
    A->matcnt[j] = static_cast<int32_t>(out - a0);
    if (A->matend) A->matend[j] = out;
    work += static_cast<uint64_t>(acount) + static_cast<uint64_t>(bcount) + 1;
  }
  // The matrices were sorted, swapped and compacted in place: what was
  // derived from them goes.
  lp_invalidate(env, Ap, LPCHG_ROW_DATA, env_counter(env));
  lp_invalidate(env, Bp, LPCHG_ROW_DATA, env_counter(env));
  if (!st && moved.count > 0) st = lp_chg_coef_list(env, Bp, moved.count, moved.rows, moved.cols, moved.values);
  clk_charge(env_counter(env), work);
  rob_triplet_free(env, &moved);
  return st;
}

// ---------------------------------------------------------------------------
// Entry

int rob_robustopt(Environment *env, vrnlp *lp, vrnlp *first, vrnlp *second, const double *row_budgets,
                  double objective_budget) {
  int st = env_push_limits(env);
  do {
    if (st) break;
    if (!lp_is_valid(first) || !lp_is_valid(second)) {
      st = VRNERR_NO_PROBLEM;
      break;
    }
    if ((st = lp_prepare_query(env, first)) || (st = lp_prepare_query(env, second))) break;
    const ProblemData *L = first->data, *U = second->data;
    if (L->ncols != U->ncols || L->nrows != U->nrows) {
      st = ROB_MISMATCH;
      break;
    }
    bool senses_match = true;
    for (int i = 0; i < L->nrows && senses_match; ++i) senses_match = L->sense[i] == U->sense[i];
    if (!senses_match) {
      st = ROB_MISMATCH;
      break;
    }
    for (vrnlp *p : {first, second}) {
      lp_unscale_temporarily(env, p);
      for (int kind : {LPCHG_ROW_DATA, LPCHG_BOUNDS, LPCHG_CTYPES, LPCHG_RHS}) lp_invalidate(env, p, kind, env_counter(env));
    }
    if ((st = rob_normalize_deviations(env, second, first, +1))) break;
    if ((st = rob_normalize_deviations(env, first, second, -1))) break;
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(L->nrows));
    st = rob_solve_counterpart(env, lp, first, second, row_budgets, objective_budget);
  } while (false);
  env_pop_limits(env);
  return st;
}

// ---------------------------------------------------------------------------
// Counterpart

namespace {

// The nominal problem as it was before the construction.
struct SavedProblemState {
  int n;            // columns
  int m;            // rows
  double *lb;       // [n] lower bounds
  double *ub;       // [n] upper bounds
  int *index;       // [n] 0 .. n-1
  char *kind;       // [n] bound letters
};

// What the construction gathers before adding it.
struct Counterpart {
  Environment *env;
  int n, m;                     // the nominal problem's columns and rows
  double sense;                 // 1 minimize, -1 maximize
  // New columns: objective, bounds, entries in nominal rows (column-wise).
  Grow<double> obj, lb, ub;
  Grow<int64_t> cbeg;
  Grow<int> cind;
  Grow<double> cval;
  // New rows, all 'G' but the split rows ('E'): row-wise over any column.
  Grow<double> rhs;
  Grow<char> rsense;
  Grow<int64_t> rbeg;
  Grow<int> rind;
  Grow<double> rval;
  // Per nominal column: index of its x+ (x- follows), -1 before a split.
  int *split = nullptr;
  // Per nominal column: fixed towards 0 by an uncertain 'E' coefficient.
  char *fix = nullptr;
  explicit Counterpart(Environment *e)
      : env(e), obj(e), lb(e), ub(e), cbeg(e), cind(e), cval(e), rhs(e), rsense(e), rbeg(e), rind(e), rval(e) {}
  ~Counterpart() {
    mem_free(env->allocator, &split);
    mem_free(env->allocator, &fix);
  }
  int next_col() const { return n + static_cast<int>(obj.size); }
  // A new column; its index, -1 when out of memory.
  int add_col(double o, double l, double u, int row = -1, double v = 0) {
    const int j = next_col();
    if (!obj.push(o) || !lb.push(l) || !ub.push(u) || !cbeg.push(cind.size)) return -1;
    if (row >= 0 && v != 0 && (!cind.push(row) || !cval.push(v))) return -1;
    return j;
  }
  // A new row over (column, value) pairs; false when out of memory.
  bool add_row(char s, double b, std::initializer_list<std::pair<int, double>> entries) {
    if (!rhs.push(b) || !rsense.push(s) || !rbeg.push(rind.size)) return false;
    for (auto [j, v] : entries)
      if (!rind.push(j) || !rval.push(v)) return false;
    return true;
  }
};

// The parts of column j: x+ (the column itself when lb >= 0) and x- (itself
// when ub <= 0); a straddling column is split on first need.  -1 for a part
// that does not exist.  1001 when out of memory.
int rob_split_column(Counterpart *c, const ProblemData *d, int j, int *plus, int *minus) {
  *plus = *minus = -1;
  if (d->lb[j] >= 0) {
    *plus = j;
    return 0;
  }
  if (d->ub[j] <= 0) {
    *minus = j;
    return 0;
  }
  if (c->split[j] < 0) {
    const int p = c->add_col(0, 0, kInf);
    const int q = c->add_col(0, -kInf, 0);
    if (p < 0 || q < 0 || !c->add_row('E', 0, {{j, 1}, {p, -1}, {q, -1}})) return VRNERR_NO_MEMORY;
    c->split[j] = p;
  }
  *plus = c->split[j];
  *minus = c->split[j] + 1;
  return 0;
}

// Gathers the counterpart of lp against the normalized deviation problems L
// (values <= 0) and U (values >= 0).  *infeasible set when an uncertain
// right-hand side of an 'E' row makes it so (nothing more is gathered then).
int rob_build_counterpart(Counterpart *c, vrnlp *lp, const ProblemData *L, const ProblemData *U,
                          const double *row_budget, double budget, bool *infeasible) {
  Environment *env = c->env;
  const ProblemData *d = lp->data;
  const int n = c->n, m = c->m;
  const double sense = c->sense;
  *infeasible = false;
  uint64_t work = 0;
  // z0 and z_r.
  if (c->add_col(sense * budget, 0, kInf) < 0) return VRNERR_NO_MEMORY;
  for (int r = 0; r < m; ++r)
    if (c->add_col(0, 0, kInf, r, d->sense[r] == 'G' ? -row_budget[r] : row_budget[r]) < 0) return VRNERR_NO_MEMORY;
  const int z0 = n;
  auto z = [n](int r) { return n + 1 + r; };
  int st = 0;
  // One deviation of column j: objective (row < 0) or matrix entry of row r.
  // up: an upward deviation (from U), else downward (from L).
  auto deviate = [&](int j, int r, double dev, bool up) -> int {
    const double a = std::fabs(dev);
    int plus = -1, minus = -1;
    if (r < 0) {
      // Minimizing, an upward cost hurts on x+, a downward one on x-; the
      // other way round when maximizing.
      const bool on_plus = (sense > 0) == up;
      if ((st = rob_split_column(c, d, j, &plus, &minus))) return st;
      const int part = on_plus ? plus : minus;
      if (part < 0) return 0;
      const int q = c->add_col(sense, 0, kInf);
      if (q < 0 || !c->add_row('G', 0, {{z0, 1}, {q, 1}, {part, on_plus ? -a : a}})) return VRNERR_NO_MEMORY;
      return 0;
    }
    const char rs = d->sense[r];
    if (rs == 'E') {
      c->fix[j] = 1;
      return 0;
    }
    if (rs != 'L' && rs != 'G') return 0;
    // An 'L' row is hurt by an upward coefficient on x+ and a downward one on
    // x-; a 'G' row the other way round.
    const bool on_plus = (rs == 'L') == up;
    if ((st = rob_split_column(c, d, j, &plus, &minus))) return st;
    const int part = on_plus ? plus : minus;
    if (part < 0) return 0;
    const int w = c->add_col(0, 0, kInf, r, rs == 'L' ? 1.0 : -1.0);
    if (w < 0 || !c->add_row('G', 0, {{z(r), 1}, {w, 1}, {part, on_plus ? -a : a}})) return VRNERR_NO_MEMORY;
    return 0;
  };
  for (int j = 0; j < n; ++j) {
    for (int pass = 0; pass < 2; ++pass) {
      const bool up = pass == 0;
      const ProblemData *D = up ? U : L;
      if (j >= D->ncols) continue;
      if (budget > 0 && D->obj[j] != 0 && !std::isnan(D->obj[j]))
        if ((st = deviate(j, -1, D->obj[j], up))) return st;
      for (int64_t q = D->matbeg[j]; q < D->matbeg[j] + D->matcnt[j]; ++q) {
        const int r = D->matind[q];
        if (r >= m || !(row_budget[r] > 0) || D->matval[q] == 0) continue;
        if ((st = deviate(j, r, D->matval[q], up))) return st;
      }
      work += static_cast<uint64_t>(D->matcnt[j]) + 1;
    }
  }
  // Right-hand sides.
  for (int r = 0; r < m; ++r) {
    if (!(row_budget[r] > 0)) continue;
    const char rs = d->sense[r];
    for (int pass = 0; pass < 2; ++pass) {
      const ProblemData *D = pass == 0 ? L : U;
      if (r >= D->nrows || D->rhs[r] == 0) continue;
      if (rs == 'E') {
        *infeasible = true;
        clk_charge(env_counter(env), work);
        return 0;
      }
      if (rs != (pass == 0 ? 'L' : 'G')) continue;
      const int v = c->add_col(0, 0, kInf, r, pass == 0 ? 1.0 : -1.0);
      if (v < 0 || !c->add_row('G', std::fabs(D->rhs[r]), {{z(r), 1}, {v, 1}})) return VRNERR_NO_MEMORY;
    }
  }
  work += static_cast<uint64_t>(m);
  clk_charge(env_counter(env), work);
  return 0;
}

// Adds what the construction gathered: columns, then rows, then the bounds of
// the columns fixed towards 0.
int rob_apply_counterpart(Environment *env, vrnlp *lp, Counterpart *c) {
  const int ccnt = static_cast<int>(c->obj.size);
  int st = 0;
  if (ccnt > 0) {
    if (!c->cbeg.push(c->cind.size)) return VRNERR_NO_MEMORY;
    st = lp_add_cols(env, lp, ccnt, c->cind.size, c->obj.data, c->cbeg.data, c->cind.data, c->cval.data, c->lb.data,
                     c->ub.data, nullptr);
    if (st) return st;
  }
  const int rcnt = static_cast<int>(c->rhs.size);
  if (rcnt > 0) {
    if (!c->rbeg.push(c->rind.size)) return VRNERR_NO_MEMORY;
    st = lp_add_rows(env, lp, 0, rcnt, c->rind.size, c->rhs.data, c->rsense.data, c->rbeg.data, c->rind.data,
                     c->rval.data, nullptr, nullptr);
    if (st) return st;
  }
  const ProblemData *d = lp->data;
  for (int j = 0; j < c->n && !st; ++j) {
    if (!c->fix[j]) continue;
    if (d->lb[j] < 0) {
      const double zero = 0;
      if ((st = lp_chg_bounds(env, lp, 1, &j, "L", &zero))) break;
    }
    if (d->ub[j] > 0) {
      const double zero = 0;
      st = lp_chg_bounds(env, lp, 1, &j, "U", &zero);
    }
  }
  return st;
}

}  // namespace

namespace {

// Solution statuses that come with a solution.
bool has_solution_status(int s) {
  switch (s) {
    case 1: case 5: case 6: case 101: case 102: case 104: case 105: case 107: case 109: case 111: case 113:
    case 115: case 116: case 131: case 203:
      return true;
    default:
      return false;
  }
}

// The LP result of the counterpart written into the restored problem as its
// solution by method VRN_ALG_ROBUST: objective, column values, row slacks.
int record_lp_solution(Environment *env, vrnlp *lp, const double *x, double objval, int pfeas, int dfeas) {
  int st = lp_init_solution_info(env, lp, kRobustMethod);
  if (st) return st;
  SolutionInfo *s = lp->solinfo;
  const ProblemData *d = lp->data;
  s->objval = objval;
  if (d->ncols > 0) std::memcpy(s->x, x, sizeof(double) * static_cast<size_t>(d->ncols));
  if ((st = pre_compute_slack_from_x(env, lp, x, s->slack, 0))) return st;
  for (int i = 0; i < d->nrows; ++i)
    if (d->sense[i] == 'G') s->slack[i] = -s->slack[i];
  s->pfeas = pfeas;
  s->dfeas = dfeas;
  s->available = 1;
  return 0;
}

}  // namespace

int rob_solve_counterpart(Environment *env, vrnlp *lp, vrnlp *first, vrnlp *second, const double *row_budgets,
                          double budget) {
  // No incumbent files during the robust solve.
  char *prefix = env->mip_params->intsolfileprefix;
  const char prefix0 = prefix[0];
  prefix[0] = '\0';
  lp_unscale_temporarily(env, first);
  lp_unscale_temporarily(env, second);
  int st = 0;
  ModelSnapshot snap{};
  bool saved = false, restored = false;
  double *defaults = nullptr;
  double *x = nullptr;
  int solve_status = 0;
  bool solved = false;   // the robust solve ran (or construction declared infeasibility)
  do {
    if ((st = lp_prepare_query(env, lp)) || (st = lp_prepare_query(env, first)) || (st = lp_prepare_query(env, second)))
      break;
    if ((st = ana_save_model(env, lp, ANA_SAVE_BOUNDS, &snap))) break;
    saved = true;
    const ProblemData *d = lp->data, *L = first->data, *U = second->data;
    const int n = d->ncols, m = d->nrows;
    const double alpha = env->lp_params->robust_budget_fraction;
    uint64_t work = 0;
    if (budget < 0) {
      int count = 0;
      for (int j = 0; j < L->ncols; ++j) count += !(L->obj[j] == 0) || (j < U->ncols && !(U->obj[j] == 0));
      budget = std::min(alpha * count, static_cast<double>(count));
      work += static_cast<uint64_t>(L->ncols);
    }
    if (!row_budgets) {
      defaults = mem_alloc_n<double>(env, m);
      if (!defaults) {
        st = VRNERR_NO_MEMORY;
        break;
      }
      for (int i = 0; i < m; ++i) defaults[i] = 0;
      for (int j = 0; j < n; ++j)
        for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) defaults[d->matind[q]] += 1;
      for (int i = 0; i < m; ++i) {
        const double c = defaults[i];
        defaults[i] = d->sense[i] == 'E' ? 0 : std::max(0.0, std::min(alpha * c, c));
      }
      work += static_cast<uint64_t>(m) + static_cast<uint64_t>(n);
      row_budgets = defaults;
    }
    clk_charge(env_counter(env), work);
    Counterpart c(env);
    c.n = n;
    c.m = m;
    c.sense = d->objsen < 0 ? -1.0 : 1.0;
    c.split = mem_alloc_n<int>(env, n);
    c.fix = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, 1)), 1));
    if (!c.split || !c.fix) {
      st = VRNERR_NO_MEMORY;
      break;
    }
    for (int j = 0; j < n; ++j) c.split[j] = -1;
    bool infeasible = false;
    if ((st = rob_build_counterpart(&c, lp, L, U, row_budgets, budget, &infeasible))) break;
    if (infeasible) {
      // Nothing is solved: no earlier solution may outlive the verdict.
      lp_clear_solution_available(lp);
      solve_status = 3;
      solved = true;
      break;
    }
    if ((st = rob_apply_counterpart(env, lp, &c))) break;
    if ((st = ana_solve_by_type(env, lp))) break;
    solve_status = lp_get_stat(lp);
    solved = true;
    if (!has_solution_status(solve_status)) break;
    x = mem_alloc_n<double>(env, n);
    if (!x) {
      st = VRNERR_NO_MEMORY;
      break;
    }
    double objval = 0;
    if (n > 0 && (st = lp_get_x(env, lp, x, 0, n - 1))) break;
    if ((st = lp_get_objval(env, lp, &objval))) break;
    const bool mip = lp_is_mip(lp);
    const int pfeas = lp->solinfo ? lp->solinfo->pfeas : 0, dfeas = lp->solinfo ? lp->solinfo->dfeas : 0;
    restored = true;
    if ((st = ana_restore_model(env, lp, &snap))) break;
    lp_unscale_temporarily(env, lp);
    if (mip) {
      // The solution pool of the counterpart's solve holds solutions of its
      // columns, which the deletion of the added columns leaves stale: it
      // goes before the robust solution is offered.
      vrnlp *holder = lp->pool_holder ? lp->pool_holder : lp;
      if (holder->solution_pool && holder->solution_pool->column_count != holder->data->ncols)
        mip_pool_free(env, &holder->solution_pool);
      if ((st = mip_install_solution(env, lp, x, objval))) break;
      // The robust solution becomes the problem's only MIP start.
      int *ind = mem_alloc_n<int>(env, n);
      if (!ind) {
        st = VRNERR_NO_MEMORY;
        break;
      }
      for (int j = 0; j < n; ++j) ind[j] = j;
      st = mip_copy_single_mip_start(env, lp, n, ind, x);
      mem_free(env->allocator, &ind);
      if (st) break;
    } else {
      if ((st = record_lp_solution(env, lp, x, objval, pfeas, dfeas))) break;
    }
  } while (false);
  if (saved && !restored) {
    const int rs = ana_restore_model(env, lp, &snap);
    if (!st) st = rs;
  }
  ana_free_model_snapshot(env, &snap);
  if (solved) lp->solnstat = solve_status;
  mem_free(env->allocator, &defaults);
  mem_free(env->allocator, &x);
  prefix[0] = prefix0;
  return st;
}

// ---------------------------------------------------------------------------
// API body

namespace {

struct RobustJob {
  vrnlp *lp, *first, *second;
  const double *row_budgets;
  double objective_budget;
};

int robust_job(Environment *env, OptimizerJob *job) {
  const auto *a = static_cast<const RobustJob *>(job->data);
  return rob_robustopt(env, a->lp, a->first, a->second, a->row_budgets, a->objective_budget);
}

}  // namespace

int opt_robustopt_body(Environment *env, vrnlp *lp, vrnlp *first, vrnlp *second, double *row_budgets,
                       double objective_budget) {
  lp_apply_advance_setting(env, lp);
  if (!env_is_outermost_call(env)) return rob_robustopt(env, lp, first, second, row_budgets, objective_budget);
  RobustJob args{lp, first, second, row_budgets, objective_budget};
  OptimizerJob job{lp, 1, &args};
  return thr_run_on_team(env, &job, robust_job, thr_compute_team_size(env), thr_is_deterministic(env));
}
