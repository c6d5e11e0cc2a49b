// variable_select: the branching-variable selection of a node and the estimates the
// branching rules share.
#include "mip/branch/variable_select.h"
#include "mip/branch/indicator_branch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "lpopt/lpopt.h"
#include "lu/lu.h"
#include "mip/records/bound_changes.h"
#include "mip/pools/cut_pool.h"
#include "mip/structure/cliques.h"
#include "mip/records/incumbent.h"
#include "problem/problem.h"
#include "qp/qp.h"
#include "mip/tree/node.h"
#include "mip/structure/lp_bounds.h"
#include "mip/node/fractional.h"
#include "mip/records/object.h"
#include "mip/records/pseudocosts.h"
#include "mip/node/redcost_fixing.h"
#include "mip/branch/row_branch.h"
#include "mip/records/search_record.h"
#include "mip/structure/conflicts.h"
#include "mip/records/work_arrays.h"
#include "mip/branch/strong.h"
#include "runtime/runtime.h"

namespace {

constexpr double kIntLimit = 2.1e9;

bool has_head(const vrnlp *lp) {
  const SolutionInfo *s = lp->solinfo;
  return s && s->available && s->head && s->xbasic && (s->method == 1 || s->method == 2);
}

double col_scale(const vrnlp *lp, int j) {
  const double *c = lp->data->colscale_applied;
  return c ? c[j] : 1.0;
}

// Column and (unscaled) value of candidate entry idx.
int cand_column(const vrnlp *lp, int idx) { return has_head(lp) ? lp->solinfo->head[idx] : idx; }

double cand_value(const vrnlp *lp, int idx) {
  const SolutionInfo *s = lp->solinfo;
  if (!s) return 0.0;
  if (has_head(lp)) {
    int j = s->head[idx];
    return s->xbasic[idx] / col_scale(lp, j);
  }
  return s->x ? s->x[idx] / col_scale(lp, idx) : 0.0;
}

// Entries at and beyond the fractional count are indicator candidates: the
// indicator columns of violated indicators, listed as columns, whose value
// entry holds their infeasibility value.
bool indicator_entry(const MipSearchRecord *s, int i) { return i >= s->fractional_count; }

// The node LP's unscaled column values that the collection of indicator
// candidates read at the start of the selection (brn_collect_indicator_candidates
// reads them under the same conditions), or null.
double *node_values(Environment *env, const vrnlp *lp, MipSearchRecord *s, const IndicatorSet *indicators) {
  if (!indicators || indicators->count == 0 || !s->indicator_column_work || lp->data->ncols <= 0 ||
      lp->solnstat != VRN_STAT_OPTIMAL)
    return nullptr;
  return mip_work_doubles(env, s, MIP_WORK_NODE_X, lp->data->ncols);
}

int entry_column(const vrnlp *lp, const MipSearchRecord *s, int i) {
  return indicator_entry(s, i) ? s->fractional_index[i] : cand_column(lp, s->fractional_index[i]);
}

double entry_value(const vrnlp *lp, const MipSearchRecord *s, int i, const double *x) {
  if (!indicator_entry(s, i)) return cand_value(lp, s->fractional_index[i]);
  return x ? x[s->fractional_index[i]] : 0.0;
}

// The number of indicator candidates that follow the column candidates.
int indicator_candidates(const MipSearchRecord *s, const IndicatorSet *indicators) {
  return indicators ? s->indicator_candidate_count : 0;
}

// Candidate arrays of the search record: entry indices, fractional parts, the
// down and up estimates.
struct Candidates {
  int32_t *index;
  double *frac;
  double *down;
  double *up;
};

Candidates candidates_of(MipSearchRecord *s) {
  return {s->fractional_index, s->fractional_value, s->special_work_a, s->special_work_b};
}

// Product-score pass over the candidates not excluded: the first best, and
// when the runner-up reaches the shrunk best, the exclusion of every candidate
// below it.  Returns the best entry (-1 for none) and sets *tie.
int product_pass(int n, double *down, double *up, double *best, bool *tie, WorkCounter *counter) {
  int b = -1;
  double bs = -1e75, second = -1e75;
  for (int i = 0; i < n; ++i) {
    if (down[i] < 0) continue;
    double sc = brn_score_product(down[i], up[i]);
    if (sc > bs) {
      second = bs;
      bs = sc;
      b = i;
    } else if (sc > second) {
      second = sc;
    }
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(n));
  *best = bs;
  *tie = false;
  if (b < 0) return -1;
  double t = brn_score_shrink(bs);
  if (second >= t) {
    *tie = true;
    for (int i = 0; i < n; ++i)
      if (down[i] >= 0 && brn_score_product(down[i], up[i]) < t) down[i] = -1.0;
  }
  return b;
}

// A tie-break pass: the scores of the remaining candidates were replaced; the
// first-pass winner stays unless the pass excluded it.
int tie_break(int n, double *down, double *up, int winner, bool *tie, WorkCounter *counter) {
  double best = 0;
  int b = product_pass(n, down, up, &best, tie, counter);
  if (winner >= 0 && down[winner] >= 0) return winner;
  return b;
}

// Node objective of the search record in the form the children carry.
double node_objective(const MipSearchRecord *s) { return s->lp_objective; }

const char *column_name(const vrnlp *lp, int j, char *buffer, size_t size) {
  const ProblemData *d = lp->data;
  if (d->colname && d->colname[j]) return d->colname[j];
  std::snprintf(buffer, size, "x%d", j + 1);
  return buffer;
}

// Rules 1 and -1 over the column candidates and the k indicator candidates
// after them (x: the node values, for the indicator columns' values).
int infeasibility_rule(Environment *env, vrnlp *lp, MipSearchRecord *s, int rule, int c, int k, const double *x,
                       int *chosen, double *score) {
  const double *f = s->fractional_value;
  auto zval = [&](int i) { return x ? x[s->fractional_index[i]] : 0.0; };
  int b = -1;
  double bs = -1e75;
  auto consider = [&](int i, double sc) {
    if (sc > bs) {
      bs = sc;
      b = i;
    }
  };
  const int n = c + k;
  if (rule == 1) {
    for (int i = 0; i < c; ++i) consider(i, std::min(f[i], 1.0 - f[i]));
    for (int i = c; i < n; ++i) consider(i, f[i]);
  } else if (s->branch_direction == 1) {
    for (int i = 0; i < c; ++i) consider(i, f[i]);
    for (int i = c; i < n; ++i)
      if (zval(i) >= 0.5) consider(i, 1.0 - f[i]);
  } else if (s->branch_direction == -1) {
    for (int i = 0; i < c; ++i) consider(i, 1.0 - f[i]);
    for (int i = c; i < n; ++i)
      if (zval(i) < 0.5) consider(i, 1.0 - f[i]);
  } else {
    for (int i = 0; i < c; ++i) {
      double m = std::min(f[i], 1.0 - f[i]);
      if (m > 0.01) consider(i, 1.0 - m);
    }
    for (int i = c; i < n; ++i)
      if (f[i] > 0.01) consider(i, 1.0 - f[i]);
    if (b < 0)
      for (int i = 0; i < c; ++i) consider(i, 1.0 - std::min(f[i], 1.0 - f[i]));
    if (b < 0)
      for (int i = c; i < n; ++i) consider(i, 1.0 - f[i]);
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n));
  (void)lp;
  *chosen = b;
  *score = bs;
  return 0;
}

// The one-step estimates, value and direction of the chosen candidate.
int finish_choice(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *s, const IndicatorSet *indicators,
                  int i, int *column, double *value, double *down, double *up, char *direction) {
  double d = 0, u = 0;
  if (indicator_entry(s, i)) {
    // An indicator candidate: the estimates of its two values from the
    // basis, and the direction its pseudocosts give, whatever the gap.
    const double *x = node_values(env, lp, s, indicators);
    const int j = s->fractional_index[i];
    int st = x && s->indicator_column_work
                 ? mip_indicator_degradation_estimates(env, lp, indicators, 1, &s->fractional_index[i], x,
                                                       s->integrality_tolerance, &d, &u, s->indicator_column_work, s)
                 : 0;
    if (st) return st;
    *column = j;
    *value = x ? x[j] : 0.0;
    *down = d;
    *up = u;
    *direction = brn_choose_direction(env, mip, s, j, 1, *value);
    return 0;
  }
  int st = brn_degradation_estimates(env, lp, s, 1, &s->fractional_index[i], &s->fractional_value[i], &d,
                                     s->integrality_tolerance, &u);
  if (st) return st;
  *column = cand_column(lp, s->fractional_index[i]);
  *value = cand_value(lp, s->fractional_index[i]);
  *down = d;
  *up = u;
  *direction = brn_choose_direction(env, mip, s, *column, 0, *value);
  return 0;
}

// The incumbent's value of a column, when an incumbent with values exists.
bool incumbent_value(Environment *env, MipObject *mip, int column, double *v) {
  IncumbentHolder *h = mip ? mip->incumbent : nullptr;
  if (!h) return false;
  bool found = false;
  mip_incumbent_read_lock(env, h);
  IncumbentRecord *r = nullptr;
  if (mip_incumbent_exists(h, &r) && r && r->has_values && r->x && column < h->column_count) {
    *v = r->x[column];
    found = true;
  }
  mip_incumbent_unlock(h);
  return found;
}

// The tie-breaks of rules 2 and 4 while ties remain: the row-violation
// scores, then the clique counts of the column's two literals; the first-pass
// winner stays while it is still in.
int row_and_clique_tie_breaks(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, int c,
                              int *winner) {
  // c counts every remaining candidate, indicator candidates included; the
  // row-violation scores replace the column candidates' estimates only.
  Candidates k = candidates_of(search);
  WorkCounter *counter = env_counter(env);
  bool tie = true;
  int st = brn_row_violation_scores(env, lp, mip, search, k.down, k.up);
  if (st) return st;
  *winner = tie_break(c, k.down, k.up, *winner, &tie, counter);
  if (tie && mip && mip->cliques) {
    for (int i = 0; i < c; ++i) {
      if (k.down[i] < 0) continue;
      const int j = entry_column(lp, search, i);
      k.down[i] = static_cast<double>(mip_clique_literal_count(mip->cliques, j, CLIQUE_NEGATIVE));
      k.up[i] = static_cast<double>(mip_clique_literal_count(mip->cliques, j, CLIQUE_POSITIVE));
    }
    *winner = tie_break(c, k.down, k.up, *winner, &tie, counter);
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Direction

char brn_choose_direction(Environment *env, MipObject *mip, MipSearchRecord *search, int column, int force,
                          double x) {
  const double f = x - std::floor(search->integrality_tolerance + x);
  const double threshold = std::max(1e-4, (std::fabs(node_objective(search)) + 1.0) * 1e-6);
  PseudocostTable *t = mip ? mip->pseudocosts : nullptr;
  if (t && column < t->columns) {
    double dr = 0, ur = 0;
    thr_rwlock_read(env, t->lock);
    brn_pseudocost_rates(t, column, &dr, &ur);
    thr_rwlock_unlock(t->lock);
    if (search->reduced_cost_max && search->reduced_cost_max[column] == static_cast<double>(search->node_counter)) {
      if (search->column_work_b[column] >= 1e-4) dr = search->column_work_b[column];
      if (search->column_work_c[column] >= 1e-4) ur = search->column_work_c[column];
    }
    double down = f * dr, up = (1.0 - f) * ur;
    if (std::fabs(down - up) >= threshold || force) return up < down ? 'U' : 'D';
  } else if (force) {
    return f > 0.5 ? 'U' : 'D';
  }
  if (mip && mip->cliques) {
    int64_t one = mip_clique_literal_count(mip->cliques, column, CLIQUE_POSITIVE);
    int64_t zero = mip_clique_literal_count(mip->cliques, column, CLIQUE_NEGATIVE);
    if (one != zero) return one > zero ? 'U' : 'D';
  }
  if (mip && mip->conflict_record) {
    double us = 0, ds = 0;
    mip_conflict_pool_read_lock(env, mip->conflict_record);
    mip_conflict_pool_column_scores(mip->conflict_record, column, &us, &ds);
    mip_conflict_pool_read_unlock(env, mip->conflict_record);
    if (us != ds) return us > ds ? 'U' : 'D';
  }
  return f > 0.5 ? 'U' : 'D';
}

// ---------------------------------------------------------------------------
// Priorities

void brn_filter_by_priority(const vrnlp *lp, const IndicatorSet *indicators, int *k, const int32_t *priorities,
                            int32_t *candidates, double *values, double *down, double *up, int *c, int *priority,
                            WorkCounter *counter) {
  if (!priorities) return;
  const int n = *c, ki = indicators ? *k : 0;
  int p = *priority;
  for (int i = 0; i < n; ++i) p = std::max(p, static_cast<int>(priorities[cand_column(lp, candidates[i])]));
  clk_charge(counter, 2 * static_cast<uint64_t>(n));
  // Indicator candidates (columns, after the column candidates) win only
  // with a priority above every column candidate's.
  bool indicators_win = false;
  if (ki > 0) {
    if (n == 0) --p;
    int q = p;
    for (int i = n; i < n + ki; ++i) q = std::max(q, static_cast<int>(priorities[candidates[i]]));
    clk_charge(counter, 2 * static_cast<uint64_t>(ki));
    if (p < q) {
      indicators_win = true;
      p = q;
    }
  }
  const int from = indicators_win ? n : 0, to = indicators_win ? n + ki : n;
  int kept = 0;
  for (int i = from; i < to; ++i) {
    const int j = indicators_win ? candidates[i] : cand_column(lp, candidates[i]);
    if (priorities[j] != p) continue;
    if (kept != i) {
      candidates[kept] = candidates[i];
      values[kept] = values[i];
      down[kept] = down[i];
      up[kept] = up[i];
      clk_charge(counter, 6);
    }
    ++kept;
  }
  *c = indicators_win ? 0 : kept;
  *k = indicators_win ? kept : 0;
  *priority = p;
}

// ---------------------------------------------------------------------------
// Estimates

namespace {

// The basis data the per-unit degradation rates read: a row of B^-1 A and of
// B^-1, the reduced costs, the duals and the statuses, in the search record's
// work arrays (a null record: arrays of the object's own).
struct RateBasis {
  Environment *env;
  vrnlp *lp;
  MipSearchRecord *search;
  double *block = nullptr;
  int32_t *status = nullptr;
  double *alpha = nullptr, *dj = nullptr, *rowv = nullptr, *pi = nullptr;
  int32_t *cstat = nullptr, *rstat = nullptr;

  RateBasis(Environment *e, vrnlp *l, MipSearchRecord *s) : env(e), lp(l), search(s) {}
  ~RateBasis() {
    if (search) return;
    mem_free(env->allocator, &block);
    mem_free(env->allocator, &status);
  }
  // 0 with the basis read, 1001, or -1 when the LP gives no usable basis.
  int setup() {
    if (lp_has_qp_data(lp) || lp->solnstat != VRN_STAT_OPTIMAL || !has_head(lp) || !lp->solinfo->dj) return -1;
    const ProblemData *d = lp->data;
    const int ncols = d->ncols, m = d->nrows;
    const int64_t block_size = 2 * static_cast<int64_t>(ncols) + 2 * m + 2;
    const int64_t status_size = static_cast<int64_t>(ncols) + m + 1;
    block = search ? mip_work_doubles(env, search, MIP_WORK_ESTIMATES, block_size)
                   : mem_alloc_n<double>(env, block_size);
    status = search ? mip_work_statuses(env, search, status_size) : mem_alloc_n<int32_t>(env, status_size);
    if (!block || !status) return VRNERR_NO_MEMORY;
    alpha = block;
    dj = block + ncols;
    rowv = dj + ncols;
    pi = rowv + m;
    cstat = status;
    rstat = status + ncols;
    if (lp_get_basis(env, lp, cstat, rstat) ||
        lp_read_lp_solution(env, lp, nullptr, nullptr, nullptr, pi, nullptr, dj, 0, m - 1, 0, ncols - 1))
      return -1;
    return 0;
  }
  // The per-unit cost of driving the basic variable at position p down and
  // up (1e75 when no nonbasic variable can make the move); false when its
  // tableau row cannot be had.
  bool rates(int p, double *down_rate, double *up_rate) {
    const ProblemData *d = lp->data;
    const int ncols = d->ncols, m = d->nrows;
    if (opt_get_binv_arow_and_row(env, lp, p, alpha, rowv, 1)) return false;
    // x_B = const - sum alpha_k x_k over the nonbasic variables: a down move
    // of x_B needs alpha_k dx_k > 0, an up move alpha_k dx_k < 0; each unit
    // costs |d_k| / |alpha_k|.
    double dr = 1e75, ur = 1e75;
    auto visit = [&](double a, double cost, bool can_up, bool can_down) {
      if (std::fabs(a) <= 1e-9) return;
      double r = std::fabs(cost) / std::fabs(a);
      if ((a > 0 && can_up) || (a < 0 && can_down)) dr = std::min(dr, r);
      if ((a < 0 && can_up) || (a > 0 && can_down)) ur = std::min(ur, r);
    };
    for (int k = 0; k < ncols; ++k) {
      if (cstat[k] == 1 || d->ub[k] - d->lb[k] < 1e-10) continue;
      visit(alpha[k], dj[k], cstat[k] == 0 || cstat[k] == 3, cstat[k] == 2 || cstat[k] == 3);
    }
    for (int r = 0; r < m; ++r) {
      if (rstat[r] == 1) continue;
      char sense = d->sense[r];
      bool can_up = false, can_down = false;   // of the slack rhs - a x
      if (sense == 'L') can_up = true;
      else if (sense == 'G') can_down = true;
      else if (sense == 'R') {
        double range = d->rngval ? d->rngval[r] : 0.0;
        if (range == 0) continue;
        bool at_rhs = rstat[r] == 0;
        bool positive = range > 0;
        (at_rhs == positive ? can_down : can_up) = true;
      } else {
        continue;
      }
      visit(rowv[r], pi[r], can_up, can_down);
    }
    *down_rate = dr;
    *up_rate = ur;
    return true;
  }
};

}  // namespace

int brn_degradation_estimates(Environment *env, vrnlp *lp, MipSearchRecord *search, int n, const int32_t *columns,
                              const double *fractions, double *down_out, double tolerance, double *up_out) {
  auto zero = [&]() {
    for (int i = 0; i < n; ++i) down_out[i] = up_out[i] = 0.0;
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n));
    return 0;
  };
  if (n <= 0) return zero();
  // A quadratic objective: the candidates are columns, estimated on the KKT
  // problem of the node QP's last run when that run ended optimal.
  if (lp_is_qp(lp) && lp->qp) {
    if (lp->solnstat != VRN_STAT_OPTIMAL || !qp_branch_estimates_ready(env, lp)) return zero();
    for (int i = 0; i < n; ++i) down_out[i] = up_out[i] = 0.0;
    for (int i = 0; i < n; ++i) {
      const double f = fractions[i];
      double xb = 0, s = 1;
      if (f > 1.0 - tolerance || f < tolerance || !qp_basic_column_value(lp, columns[i], &xb, &s)) continue;
      const double v = xb / s;
      if (v > std::ceil(v) - tolerance) continue;
      if (env_check_termination(env)) break;
      up_out[i] = qp_branch_move_estimate(env, lp, columns[i], 1, std::ceil(v) * s);
      down_out[i] = qp_branch_move_estimate(env, lp, columns[i], -1, std::floor(v) * s);
    }
    clk_charge(env_counter(env), 4 * static_cast<uint64_t>(n));
    return 0;
  }
  RateBasis basis(env, lp, search);
  const int ready = basis.setup();
  if (ready > 0) return ready;
  if (ready < 0) return zero();
  for (int i = 0; i < n; ++i) {
    down_out[i] = up_out[i] = 0.0;
    const double f = fractions[i];
    if (!(f > tolerance && f < 1.0 - tolerance)) continue;
    if (env_check_termination(env)) break;
    double down_rate = 1e75, up_rate = 1e75;
    if (!basis.rates(columns[i], &down_rate, &up_rate)) continue;
    down_out[i] = down_rate >= 1e75 ? 1e75 : brn_finite_degradation(f * down_rate);
    up_out[i] = up_rate >= 1e75 ? 1e75 : brn_finite_degradation((1.0 - f) * up_rate);
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n));
  return 0;
}

int brn_degradation_rates(Environment *env, vrnlp *lp, MipSearchRecord *search, int n, const int32_t *positions,
                          double *down_rate, double *up_rate, int *usable) {
  *usable = 0;
  for (int i = 0; i < n; ++i) down_rate[i] = up_rate[i] = 0.0;
  if (n <= 0) return 0;
  RateBasis basis(env, lp, search);
  const int ready = basis.setup();
  if (ready > 0) return ready;
  if (ready < 0) return 0;
  *usable = 1;
  for (int i = 0; i < n; ++i) {
    if (env_check_termination(env)) break;
    down_rate[i] = up_rate[i] = 1e75;
    if (!basis.rates(positions[i], &down_rate[i], &up_rate[i])) down_rate[i] = up_rate[i] = 0.0;
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n));
  return 0;
}

namespace {

// One nonbasic variable of a tableau row as a general disjunction sees it:
// moving it by delta >= 0 away from its bound changes the disjunction's
// left-hand side by -coef * delta at a cost of cost * delta, up to range.
struct RowEntry {
  double coef;
  double cost;
  double range;   // 1e75: no limit
  double ratio;   // cost / |coef|
  int32_t var;    // column, or ncols + row for a slack
};

// The least cost of moving the left-hand side by `need` with the entries
// whose coef has the sign `sign` (+1 down, -1 up), each within its range:
// the entries in ratio order, each taken whole until one covers what is left
// (that remainder at its ratio, the breakpoint *ratio_at, when it exceeds
// tol).  1e75 when all of them together fall short by more than tol.  The
// entries of that sign are sorted in place at the front of e (*taken: how
// many).  A lower bound on the degradation of a child that asks for the
// move: any point of the child moves the nonbasic variables by at least as
// much, at these costs.
double cover_cost(RowEntry *e, int count, int sign, double need, double tol, double *ratio_at, WorkCounter *wc) {
  int k = 0;
  for (int i = 0; i < count; ++i)
    if (sign * e[i].coef > 0) std::swap(e[i], e[k++]);
  std::sort(e, e + k, [](const RowEntry &a, const RowEntry &b) {
    return a.ratio < b.ratio || (a.ratio == b.ratio && a.var < b.var);
  });
  clk_charge(wc, 2 * static_cast<uint64_t>(count) + 4 * static_cast<uint64_t>(k));
  double covered = 0, cost = 0;
  *ratio_at = 0;
  for (int i = 0; i < k; ++i) {
    const double a = std::fabs(e[i].coef);
    const double reach = e[i].range >= 1e75 ? 1e75 : e[i].range * a;
    *ratio_at = e[i].ratio;
    if (covered + reach >= need) {
      if (need - covered > tol) cost += (need - covered) * e[i].ratio;
      return cost;
    }
    covered += reach;
    cost += e[i].range * e[i].cost;
  }
  return need - covered > tol ? 1e75 : cost;
}

}  // namespace

int brn_find_general_disjunction(Environment *env, vrnlp *lp, MipSearchRecord *search, int n,
                                 const int32_t *candidates, int column, const char *ctype, double x, int *count,
                                 double *rhs, int32_t *columns, double *coefficients, double *down_degradation,
                                 double *up_degradation, int *down_infinite) {
  *count = 0;
  *rhs = 0;
  *down_degradation = *up_degradation = 0;
  *down_infinite = 0;
  if (n <= 0 || column < 0 || !has_head(lp)) return 0;
  const ProblemData *d = lp->data;
  const int ncols = d->ncols, m = d->nrows;
  if (column >= ncols) return 0;
  WorkCounter *wc = env_counter(env);
  int position = -1;
  for (int i = 0; i < n && position < 0; ++i)
    if (candidates[i] >= 0 && candidates[i] < m && lp->solinfo->head[candidates[i]] == column) position = candidates[i];
  clk_charge(wc, static_cast<uint64_t>(n));
  if (position < 0) return 0;
  const double h = std::floor(x), f = x - h;
  auto user_bound = [&](double b, int j) { return std::fabs(b) < 1e20 ? b / col_scale(lp, j) : b; };
  if (user_bound(d->lb[column], column) < h - 1e-10) return 0;
  RateBasis basis(env, lp, search);
  const int ready = basis.setup();
  if (ready > 0) return ready;
  if (ready < 0) return 0;
  if (opt_get_binv_arow_and_row(env, lp, position, basis.alpha, basis.rowv, 1)) return 0;
  auto *e = static_cast<RowEntry *>(mem_alloc_array(env, std::max(ncols + m, 1), sizeof(RowEntry)));
  if (!e) return VRNERR_NO_MEMORY;
  struct Free {
    Environment *env;
    RowEntry **e;
    ~Free() { mem_free(env->allocator, e); }
  } release{env, &e};
  // x_column = beta - sum alpha_k x_k: with x_k = b_k + s_k delta_k (s_k +1
  // from a lower bound, -1 from an upper one) a move delta_k changes x_column
  // by -alpha_k s_k delta_k.
  int entries = 0;
  for (int k = 0; k < ncols; ++k) {
    const int cs = basis.cstat[k];
    const double a = basis.alpha[k];
    if (cs == 1 || !(std::fabs(a) > 1e-13)) continue;
    // A free nonbasic column moves either way at no cost: no disjunction.
    if (cs == 3) return 0;
    const double l = user_bound(d->lb[k], k), u = user_bound(d->ub[k], k);
    if (u - l <= 0) continue;
    const double side = cs == 2 ? -1.0 : 1.0;
    const double range = std::fabs(l) >= 1e20 || std::fabs(u) >= 1e20 ? 1e75 : u - l;
    const double cost = std::fabs(basis.dj[k]);
    e[entries++] = {a * side, cost, range, cost / std::fabs(a), k};
  }
  for (int r = 0; r < m; ++r) {
    const double a = basis.rowv[r];
    if (basis.rstat[r] == 1 || !(std::fabs(a) > 1e-13)) continue;
    // The slack of a x + s = rhs: 'L' from 0 up, 'G' from 0 down.
    double side = 0;
    const char sense = d->sense[r];
    if (sense == 'L') side = 1;
    else if (sense == 'G') side = -1;
    else if (sense == 'R') {
      const double range = d->rngval ? d->rngval[r] : 0.0;
      if (range == 0) continue;
      side = (basis.rstat[r] == 0) == (range > 0) ? -1 : 1;
    } else {
      continue;
    }
    const double cost = std::fabs(basis.pi[r]);
    e[entries++] = {a * side, cost, 1e75, cost / std::fabs(a), ncols + r};
  }
  clk_charge(wc, 3 * static_cast<uint64_t>(ncols + m));
  const double tol = env->lp_params->eprhs;
  double r_up = 0, r_down = 0;
  const double up = cover_cost(e, entries, -1, 1.0 - f, tol, &r_up, wc);
  const double down = cover_cost(e, entries, 1, f, tol, &r_down, wc);
  int down_count = 0;
  for (int i = 0; i < entries; ++i) down_count += e[i].coef > 0 ? 1 : 0;
  if (up >= 1e75 || down >= 1e75 || down_count == 0) return 0;
  // Columns that join the disjunction with coefficient s_k: their term in
  // the left-hand side becomes (alpha_k s_k - 1) delta_k.  An integer column
  // of the down list whose alpha_k s_k is at least 1 stays off the up list
  // and helps the down side less; it joins when that moves it beyond the
  // down side's breakpoint, so that the down side costs more.  Its bound must
  // be integral for the disjunction to split the integer points.
  int taken = 0;
  for (int i = 0; i < entries; ++i) {
    RowEntry &t = e[i];
    if (t.coef <= 0 || t.var >= ncols || (ctype && ctype[t.var] == 'C')) continue;
    const double a = t.coef - 1.0;
    if (a < 0 || !(t.cost > a * r_down)) continue;
    const int k = t.var;
    const bool at_upper = basis.cstat[k] == 2;
    const double b = at_upper ? user_bound(d->ub[k], k) : user_bound(d->lb[k], k);
    if (std::fabs(b) >= 1e20 || std::fabs(b - std::round(b)) > 1e-9) continue;
    columns[taken] = k;
    coefficients[taken] = at_upper ? -1.0 : 1.0;
    ++taken;
    t.coef = a;
    t.ratio = a > 1e-13 ? t.cost / a : 1e75;
    if (!(a > 1e-13)) t.coef = 0;
  }
  double down_final = down;
  if (taken > 0) {
    double ignored = 0;
    down_final = cover_cost(e, entries, 1, f, tol, &ignored, wc);
    if (down_final >= 1e75) *down_infinite = 1;
  }
  double v = h;
  for (int i = 0; i < taken; ++i) {
    const int k = columns[i];
    v += coefficients[i] > 0 ? std::round(user_bound(d->lb[k], k)) : -std::round(user_bound(d->ub[k], k));
  }
  columns[taken] = column;
  coefficients[taken] = 1.0;
  *count = taken + 1;
  // Ascending columns (the row entries are done with: they carry the pairs).
  for (int i = 0; i < *count; ++i) e[i].var = columns[i], e[i].coef = coefficients[i];
  std::sort(e, e + *count, [](const RowEntry &a, const RowEntry &b) { return a.var < b.var; });
  for (int i = 0; i < *count; ++i) columns[i] = e[i].var, coefficients[i] = e[i].coef;
  clk_charge(wc, 4 * static_cast<uint64_t>(*count));
  *rhs = v;
  *down_degradation = down_final;
  *up_degradation = up;
  return 0;
}

int brn_row_prices(Environment *env, vrnlp *lp, MipSearchRecord *search) {
  if (search->word_59) return 0;
  const int m = lp->data->nrows;
  if (search->selection_row_count < m || !search->selection_a || !search->selection_b) {
    int cap = std::max(m, 1);
    auto *a = static_cast<double *>(mem_alloc_array(env, cap, sizeof(double)));
    auto *b = static_cast<double *>(mem_alloc_array(env, cap, sizeof(double)));
    if (!a || !b) {
      mem_free(env->allocator, &a);
      mem_free(env->allocator, &b);
      return VRNERR_NO_MEMORY;
    }
    mem_free(env->allocator, &search->selection_a);
    mem_free(env->allocator, &search->selection_b);
    search->selection_a = a;
    search->selection_b = b;
    search->selection_row_count = cap;
  }
  double *down = search->selection_a, *up = search->selection_b;
  SolutionInfo *s = lp->solinfo;
  if (lp->solnstat == VRN_STAT_OPTIMAL && s && s->pi) {
    // A node LP that ended without recomputing its duals (hidden parameter
    // 1017 above 1) has them solved again through its factorization.
    if (env->lp_params->pi_dense_recompute > 1 && lp_has_factor(lp) && s->work_a)
      lu_btran_dense_of_variant(lp->factor, s->pi, s->work_a, env_counter(env));
    // The stored duals are of the minimisation form: sigma pi of the user's
    // sense, as the prices want them.
    for (int i = 0; i < m; ++i) {
      down[i] = std::max(0.0, -s->pi[i]);
      up[i] = std::max(0.0, s->pi[i]);
    }
    search->word_59 = 1;
  } else {
    for (int i = 0; i < m; ++i) down[i] = up[i] = 0.0;
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(m));
  return 0;
}

int brn_pseudo_reduced_cost_estimates(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                                      const IndicatorSet *indicators, const double *values,
                                      const int32_t *candidates, int with_pseudocosts, double *down, double *up) {
  int st = brn_row_prices(env, lp, search);
  if (st) return st;
  const ProblemData *d = lp->data;
  const double sigma = d->objsen;
  const double *dprice = search->selection_a, *uprice = search->selection_b;
  const int c = search->fractional_count;
  PseudocostTable *t = with_pseudocosts && mip ? mip->pseudocosts : nullptr;
  if (t) thr_rwlock_read(env, t->lock);
  uint64_t work = 0;
  for (int i = 0; i < c; ++i) {
    if (down[i] < 0) continue;
    const int j = cand_column(lp, candidates[i]);
    const double f = values[i];
    if (t && j < t->columns) {
      double dr = 0, ur = 0;
      brn_pseudocost_rates(t, j, &dr, &ur);
      down[i] = f * dr;
      up[i] = (1.0 - f) * ur;
    } else {
      down[i] = f * 1e-4;
      up[i] = (1.0 - f) * 1e-4;
    }
    double u = std::max(0.0, -sigma * d->obj[j]);
    double tt = std::max(0.0, sigma * d->obj[j]);
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t q = b; q < e; ++q) {
      const int r = d->matind[q];
      const double a = d->matval[q];
      if (a > 0) {
        tt += a * uprice[r];
        u += a * dprice[r];
      } else {
        tt -= a * dprice[r];
        u -= a * uprice[r];
      }
    }
    work += 4 * static_cast<uint64_t>(e - b);
    const double sj = col_scale(lp, j);
    down[i] += sj * f * u + 1e-4;
    up[i] += sj * (1.0 - f) * tt + 1e-4;
  }
  if (t) thr_rwlock_unlock(t->lock);
  // Indicator candidates: the costs of their two values and of the
  // violations the up or down side has to remove, from the same prices.
  const int k = indicator_candidates(search, indicators);
  const double *x = k > 0 ? node_values(env, lp, search, indicators) : nullptr;
  for (int i = c; x && i < c + k; ++i) {
    if (down[i] < 0) continue;
    down[i] = up[i] = 0.0;
    mip_indicator_column_branch_estimates(mip, lp, indicators, candidates[i], x, dprice, uprice, &down[i], &up[i],
                                          env_counter(env));
    down[i] += 1e-4;
    up[i] += 1e-4;
  }
  clk_charge(env_counter(env), work);
  return 0;
}

void brn_add_conflict_scores(Environment *env, MipObject *mip, vrnlp *lp, MipSearchRecord *search, double *down,
                             double *up) {
  if (!mip || !mip->conflict_record) return;
  const int c = search->fractional_count + search->indicator_candidate_count;
  double m = 0;
  for (int i = 0; i < c; ++i) m = std::max(m, std::max(down[i], up[i]));
  if (m < 1e-4 || mip_conflict_pool_count(mip->conflict_record) <= 0) return;
  mip_conflict_pool_read_lock(env, mip->conflict_record);
  double g = 0;
  for (int i = 0; i < c; ++i) {
    double us = 0, ds = 0;
    mip_conflict_pool_column_scores(mip->conflict_record, entry_column(lp, search, i), &us, &ds);
    g = std::max(g, std::max(us, ds));
  }
  g = std::floor(g);
  const double h = (m + 1.0) * 0.1 / (g + 1.0);
  for (int i = 0; i < c; ++i) {
    if (down[i] < 1e-4 || up[i] < 1e-4) continue;
    double us = 0, ds = 0;
    mip_conflict_pool_column_scores(mip->conflict_record, entry_column(lp, search, i), &us, &ds);
    down[i] += ds * h;
    up[i] += us * h;
  }
  mip_conflict_pool_read_unlock(env, mip->conflict_record);
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(c));
}

int brn_row_violation_scores(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, double *down,
                             double *up) {
  const ProblemData *d = lp->data;
  const int rows = std::min(mip && mip->row_count >= 0 ? mip->row_count : d->nrows, d->nrows);
  double *slack = search ? mip_work_doubles(env, search, MIP_WORK_ROW_SLACK, std::max(rows, 1))
                         : mem_alloc_n<double>(env, std::max(rows, 1));
  if (!slack) return VRNERR_NO_MEMORY;
  if (rows > 0 && lp_read_lp_solution(env, lp, nullptr, nullptr, nullptr, nullptr, slack, nullptr, 0, rows - 1, 0, -1))
    for (int i = 0; i < rows; ++i) slack[i] = 0.0;
  const double *rs = d->rowscale_applied;
  const int c = search->fractional_count;
  uint64_t work = 0;
  for (int i = 0; i < c; ++i) {
    if (down[i] < 0) continue;
    const int j = cand_column(lp, search->fractional_index[i]);
    const double f = search->fractional_value[i];
    double ds = 0, us = 0;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t q = b; q < e; ++q) {
      const int r = d->matind[q];
      if (r >= rows) continue;
      double a = d->matval[q] * col_scale(lp, j) * (rs ? rs[r] : 1.0);
      // Rows carry no weights of their own in this build: each counts 1.
      const double w = 1.0;
      if (d->sense[r] == 'E') {
        us += std::fabs(a * (1.0 - f)) / w;
        ds += std::fabs(a * f) / w;
        continue;
      }
      double s = slack[r];
      if (d->sense[r] == 'G') {
        s = -s;
        a = -a;
      }
      if (a > 0) us += std::max(0.0, a * (1.0 - f) - s) / w;
      else ds += std::max(0.0, -a * f - s) / w;
    }
    work += 3 * static_cast<uint64_t>(e - b);
    down[i] = ds;
    up[i] = us;
  }
  if (!search) mem_free(env->allocator, &slack);
  clk_charge(env_counter(env), work);
  return 0;
}

// ---------------------------------------------------------------------------
// Rule 4

int brn_select_by_pseudo_reduced_costs(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                                       const IndicatorSet *indicators, int *column, double *value,
                                       double *down_estimate, double *up_estimate, double *best_score,
                                       char *direction) {
  *column = -1;
  Candidates k = candidates_of(search);
  const int c = search->fractional_count + indicator_candidates(search, indicators);
  if (c <= 0) return 0;
  int st = brn_pseudo_reduced_cost_estimates(env, lp, mip, search, indicators, k.frac, k.index, 1, k.down, k.up);
  if (st) return st;
  brn_add_conflict_scores(env, mip, lp, search, k.down, k.up);
  WorkCounter *counter = env_counter(env);
  double best = -1e75;
  bool tie = false;
  int winner = product_pass(c, k.down, k.up, &best, &tie, counter);
  if (winner < 0 || best <= *best_score) return 0;
  if (tie && (st = row_and_clique_tie_breaks(env, lp, mip, search, c, &winner))) return st;
  if ((st = finish_choice(env, lp, mip, search, indicators, winner, column, value, down_estimate, up_estimate,
                          direction)))
    return st;
  *best_score = best;
  return 0;
}

// ---------------------------------------------------------------------------
// Strong branching in the search: the reliability step of rule 2 and rule 3

namespace {

double objective_sense(const vrnlp *lp) { return lp->data->objsen < 0 ? -1.0 : 1.0; }

// The search's stop status of a trial stop, 0 for any other failure.
int trial_stop_status(int st) {
  const int a = std::abs(st);
  if (a == VRNERR_ABORT_STRONGBRANCH) return 114;
  if (a == VRNERR_TILIM_STRONGBRANCH) return 108;
  if (a == VRNERR_DETTILIM_STRONGBRANCH) return 132;
  return 0;
}

void add_strong_iterations(Environment *env, MipObject *mip, int64_t its) {
  if (!mip || its <= 0) return;
  thr_rwlock_write(env, &mip->lock);
  mip->counters[5] += its;
  thr_rwlock_unlock(&mip->lock);
}

// Bound changes of a trial outcome into the node's bound-change list ('U' to
// up_value when up, 'L' to down_value when down), the new entries applied to
// the node LP at once; *added counts them.
int fix_by_trials(Environment *env, vrnlp *lp, MipSearchRecord *search, const IndicatorSet *indicators, int j,
                  char type, bool up, double up_value, bool down, double down_value, int *added) {
  const int before = mip_bdchg_count(search->changes);
  int st = up ? mip_bdchg_add(env, search->changes, j, 'U', type, up_value) : 0;
  if (!st && down) st = mip_bdchg_add(env, search->changes, j, 'L', type, down_value);
  *added = mip_bdchg_count(search->changes) - before;
  if (st || *added == 0) return st;
  int32_t *cols = nullptr;
  char *senses = nullptr;
  double *vals = nullptr;
  mip_bdchg_arrays(search->changes, &cols, &senses, &vals);
  return mip_apply_bound_changes(env, lp, *added, cols + before, senses + before, vals + before, indicators, nullptr,
                                 nullptr);
}

// The candidate list of the node as the selection works on it: the indicator
// candidates collected after the column candidates the search record holds,
// both estimate arrays zeroed, and only the candidates of the highest
// priority kept (*priority: the highest priority so far, in and out).  The
// counts go to the search record and to *c and *k.
int filter_node_candidates(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                           const IndicatorSet *indicators, int *c, int *k, int *priority) {
  *c = search->fractional_count;
  *k = 0;
  int st = brn_collect_indicator_candidates(env, lp, search, indicators, k);
  if (st || *c + *k <= 0) return st;
  Candidates cand = candidates_of(search);
  for (int i = 0; i < *c + *k; ++i) cand.down[i] = cand.up[i] = 0.0;
  int highest = priority ? *priority : 0;
  brn_filter_by_priority(lp, indicators, k, mip ? mip->column_priority : nullptr, cand.index, cand.frac, cand.down,
                         cand.up, c, &highest, env_counter(env));
  if (priority) *priority = highest;
  search->fractional_count = *c;
  search->indicator_candidate_count = *k;
  return 0;
}

// The reliability threshold of setting -2, once per call.
int64_t dynamic_reliability(const vrnlp *lp, const MipObject *mip, const MipSearchRecord *s) {
  if (lp_has_node_qcp(lp)) return 2;
  const double N = static_cast<double>(s->node_counter);
  const double R = mip ? static_cast<double>(mip->summary.restart_count) : 0.0;
  const double S = mip ? static_cast<double>(mip->counters[5]) : 0.0;
  double J = 0.25 * N, K = 25000 + J, base = 1, m = 4;
  if (R >= 2) {
    base = R;
    m = 4 * R;
    K = 10 * R * K;
    J = R * J;
  }
  double x = S > J ? std::max(0.0, std::min(1.0, (K - S) / (K - J))) : J / (S + 1);
  return static_cast<int64_t>(std::max(base, std::floor(m * x + 0.5)));
}

// The tried candidates of a strong-branching choice (unscaled values), laid
// over the search record's trial work arrays: they stay between nodes, so a
// choice allocates nothing once an earlier node has sized them.  The reliability
// trials and the full strong branching never run one inside the other.
struct TrialList {
  int count = 0;                          // tried candidates listed
  int *entry = nullptr;                   // candidate entry of each tried column
  int *columns = nullptr;
  double *values = nullptr;
  double *down = nullptr, *up = nullptr;  // trial bounds
  int *down_status = nullptr, *up_status = nullptr;
  char *sides = nullptr;
  // Room for a reordered copy, the order scores, the order and the one-step inputs.
  int *next_entry = nullptr, *next_columns = nullptr, *order = nullptr, *positions = nullptr;
  double *next_values = nullptr, *score = nullptr, *fractions = nullptr, *down_step = nullptr, *up_step = nullptr;
};

// Lays a trial list of room for `capacity` candidates over the work arrays;
// false when memory fails.
bool take_trial_list(Environment *env, MipSearchRecord *search, int capacity, TrialList *t) {
  const int64_t n = std::max(capacity, 1);
  int32_t *ints = mip_work_ints(env, search, MIP_WORK_TRIAL_LISTS, 8 * n + (n + 3) / 4);
  double *doubles = mip_work_doubles(env, search, MIP_WORK_TRIAL_VALUES, 9 * n);
  if (!ints || !doubles) return false;
  *t = TrialList{};
  int32_t **int_parts[] = {&t->entry,       &t->columns,      &t->down_status, &t->up_status,
                           &t->next_entry,  &t->next_columns, &t->order,       &t->positions};
  for (int32_t **q : int_parts) {
    *q = ints;
    ints += n;
  }
  t->sides = reinterpret_cast<char *>(ints);
  double **double_parts[] = {&t->values,    &t->down,      &t->up,        &t->next_values, &t->score,
                             &t->fractions, &t->down_step, &t->up_step};
  for (double **q : double_parts) {
    *q = doubles;
    doubles += n;
  }
  return true;
}

}  // namespace

bool brn_pseudocost_reliable(const PseudocostTable *table, const MipSearchRecord *search, int64_t node_counter,
                             int64_t dynamic_threshold, int column) {
  const int64_t s = search->branch_reliability;
  int64_t t = s == -1 ? 1 : s == -2 ? dynamic_threshold : s;
  if (s == -2 && search->reduced_cost_max &&
      search->reduced_cost_max[column] == static_cast<double>(search->node_counter) && search->column_work &&
      static_cast<double>(node_counter) - search->column_work[column] < 200)
    t = 0;
  return table->down_count[column] >= t && table->up_count[column] >= t;
}

double brn_node_pseudocost_estimate(const PseudocostTable *table, const MipSearchRecord *search, int column,
                                    double x) {
  double dr = 0, ur = 0;
  brn_pseudocost_rates(table, column, &dr, &ur);
  if (search->reduced_cost_max && search->reduced_cost_max[column] == static_cast<double>(search->node_counter)) {
    if (search->column_work_b[column] >= 1e-4) dr = search->column_work_b[column];
    if (search->column_work_c[column] >= 1e-4) ur = search->column_work_c[column];
  }
  return x < 0 ? -x * dr : x * ur;
}

int brn_one_step_trials(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                        const IndicatorSet *indicators, int n, const int *columns, const int32_t *positions,
                        const double *values, double *down_out, double *up_out) {
  const double epint = env->mip_params->epint;
  const double sigma = lp->data->objsen < 0 ? -1.0 : 1.0;
  const double z0 = search->lp_objective;
  const double cutoff = mip && mip->incumbent ? mip_get_cutoff(env, mip->incumbent) : 1e75;
  const double G = std::min(1e37, cutoff - z0);
  int st = 0;
  if (double *x = node_values(env, lp, search, indicators)) {
    // The indicator estimates, which read every candidate as a column.
    st = mip_indicator_degradation_estimates(env, lp, indicators, n, columns, x, epint, down_out, up_out,
                                             search->indicator_column_work, search);
  } else {
    double *fractions = mip_work_doubles(env, search, MIP_WORK_ONE_STEP_FRACTIONS, std::max(n, 1));
    if (!fractions) return VRNERR_NO_MEMORY;
    for (int i = 0; i < n; ++i) fractions[i] = values[i] - std::floor(epint + values[i]);
    st = brn_degradation_estimates(env, lp, search, n, positions, fractions, down_out, epint, up_out);
  }
  if (st) return st;
  const ProblemData *d = lp->data;
  const double near = std::max(1e-4, epint);
  for (int i = 0; i < n; ++i) {
    if (G >= 1e37) {
      const int j = columns[i];
      const double s = col_scale(lp, j);
      const double l = std::fabs(d->lb[j]) < 1e20 ? d->lb[j] / s : d->lb[j];
      const double u = std::fabs(d->ub[j]) < 1e20 ? d->ub[j] / s : d->ub[j];
      if (down_out[i] >= 1e37 && values[i] - l <= near) down_out[i] = 9.999e36;
      if (up_out[i] >= 1e37 && u - values[i] <= near) up_out[i] = 9.999e36;
    }
    down_out[i] = (z0 + down_out[i]) * sigma;
    up_out[i] = (z0 + up_out[i]) * sigma;
  }
  if (mip) {
    thr_rwlock_write(env, &mip->lock);
    mip->counters[5] += 2 * static_cast<int64_t>(n);
    thr_rwlock_unlock(&mip->lock);
  }
  return 0;
}

void brn_branch_distances(const IndicatorSet *indicators, double *x, double value, int column, double *down,
                          double *up, double *fraction, double tolerance, double feasibility_tolerance,
                          WorkCounter *counter) {
  const double f = value - std::floor(tolerance + value);
  *down = std::max(f, 0.0);
  *up = std::max(1.0 - f, 0.0);
  *fraction = f;
  // The indicator column of indicators: the violation its two values leave
  // adds to the distance of that side.
  if (!indicators || !x || !indicators->by_indicator_start || column < 0) return;
  if (indicators->by_indicator_start[column] == indicators->by_indicator_start[column + 1]) return;
  const double tol = std::max(feasibility_tolerance, tolerance);
  const double held = x[column];
  x[column] = 0.0;
  *down += std::max(0.0, mip_indicator_violation_ratio(indicators, x, column, counter, tol));
  x[column] = 1.0;
  // No indicator active at a value gives the ratio -1: that side adds
  // nothing (a negative distance would read as a move the other way).
  *up += std::max(0.0, mip_indicator_violation_ratio(indicators, x, column, counter, tol));
  x[column] = held;
}

int brn_near_best_filter(int c, int k, double *down, double *up, int preferred, double *best, bool *tie) {
  WorkCounter counter{};
  int b = product_pass(c + k, down, up, best, tie, &counter);
  if (*tie && preferred >= 0 && preferred < c + k && down[preferred] >= 0) b = preferred;
  return b;
}

bool brn_choose_integral_side(const vrnlp *lp, int n, const int *columns, const double *values,
                              const int *down_status, double z0, const int *up_status, const double *down,
                              const double *up, int *column, char *direction, double *down_gain, double *up_gain,
                              double *score, double *value, int *entry) {
  const double sigma = objective_sense(lp);
  int win = -1;
  char side = 'N';
  double best = 1e300;
  for (int i = 0; i < n; ++i) {
    if (up_status && up_status[i] == 0 && sigma * up[i] < best) {
      best = sigma * up[i];
      win = i;
      side = 'U';
    }
    if (down_status && down_status[i] == 0 && sigma * down[i] < best) {
      best = sigma * down[i];
      win = i;
      side = 'D';
    }
  }
  if (win < 0) return false;
  *column = columns[win];
  *value = values[win];
  *direction = side;
  *down_gain = sigma * down[win] - z0;
  *up_gain = sigma * up[win] - z0;
  *score = 10 * std::min(*down_gain, *up_gain) + std::max(*down_gain, *up_gain);
  if (entry) *entry = win;
  return true;
}

int brn_apply_cutoff_fixings(Environment *env, vrnlp *lp, MipSearchRecord *search, const IndicatorSet *indicators,
                             const char *ctype, int n, double cutoff, const int *columns, const double *values,
                             const double *down, const double *up, int *column, char *direction,
                             double *down_estimate, double *up_estimate, double *score, double *value,
                             int *fixings) {
  const double sigma = objective_sense(lp);
  const double epint = env->mip_params->epint;
  const ProblemData *d = lp->data;
  int count = 0, stopped = -1, first = -1;
  int st = 0;
  for (int i = 0; i < n && !st; ++i) {
    const int j = columns[i];
    const bool up_cut = sigma * up[i] >= cutoff, down_cut = sigma * down[i] >= cutoff;
    const bool binary = ctype && ctype[j] == 'B';
    const char type = binary && std::fabs(d->ub[j] - d->lb[j]) <= 1e-10 ? 'I' : (ctype ? ctype[j] : 'C');
    int added = 0;
    st = fix_by_trials(env, lp, search, indicators, j, type, up_cut, binary ? 0.0 : std::floor(values[i] + epint),
                       down_cut, binary ? 1.0 : std::ceil(values[i] - epint), &added);
    if (!st && added > 0) {
      count += added;
      if (first < 0) first = i;
    }
    if (up_cut && down_cut) {
      stopped = i;
      break;
    }
  }
  *fixings = count;
  if (st || count == 0) return st;
  const int i = stopped >= 0 ? stopped : first;
  *column = columns[i];
  *value = values[i];
  *score = 0;
  if (sigma * up[i] >= cutoff) {
    *direction = 'D';
    *down_estimate = 0;
    *up_estimate = 1e75;
  } else {
    *direction = 'U';
    *up_estimate = 0;
    *down_estimate = 1e75;
  }
  return 0;
}

int brn_reliability_strong_branch(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                                  const char *ctype, const SosSetStore *sos, const IndicatorSet *indicators,
                                  int root_flag, int64_t node_counter, int *c, int *k, double *down_estimates,
                                  double *up_estimates, int *have_results, double *column_flags, double *down_gains,
                                  double *up_gains, int *column, char *direction, double *down_estimate,
                                  double *up_estimate, double *value, double *score, int *settled, int *priority) {
  *have_results = 0;
  *column = -1;
  *settled = 0;
  WorkCounter *counter = env_counter(env);
  PseudocostTable *table = mip ? mip->pseudocosts : nullptr;
  Candidates cand = candidates_of(search);
  int total = *c + *k;
  double *xs = node_values(env, lp, search, indicators);
  if (!has_head(lp) || !table) {
    int st = brn_pseudo_reduced_cost_estimates(env, lp, mip, search, indicators, cand.frac, cand.index, 1,
                                               down_estimates, up_estimates);
    return st;
  }
  const double tol = search->integrality_tolerance;
  const double sigma = objective_sense(lp);
  const int64_t dyn = search->branch_reliability == -2 ? dynamic_reliability(lp, mip, search) : 0;
  TrialList T;
  int tried = 0;   // tried candidates (T's count once the trials ran)
  bool trials_ran = false;
  bool default_choice = false;
  int st = 0;
  const double z0 = search->lp_objective;
  double cutoff = mip && mip->incumbent ? mip_get_cutoff(env, mip->incumbent) : 1e75;
  if (node_counter != search->word_82) {
    search->word_82 = node_counter;
    // Unreliable candidates in list order.
    int lacking = 0;
    if (!take_trial_list(env, search, total, &T)) return VRNERR_NO_MEMORY;
    thr_rwlock_read(env, table->lock);
    for (int i = 0; i < total; ++i) {
      if (down_estimates[i] < 0) continue;
      // An indicator candidate is tried at its column's two values.
      const int j = entry_column(lp, search, i);
      if (j >= table->columns || brn_pseudocost_reliable(table, search, node_counter, dyn, j)) continue;
      T.entry[T.count] = i;
      T.columns[T.count] = j;
      T.values[T.count] = entry_value(lp, search, i, xs);
      ++T.count;
      lacking += table->down_count[j] == 0 || table->up_count[j] == 0;
    }
    thr_rwlock_unlock(table->lock);
    clk_charge(counter, 3 * static_cast<uint64_t>(total));
    const int n = T.count;
    if (n > 0) {
      // Default choice: the most fractional candidate.
      int best = -1;
      double bm = -1;
      for (int i = 0; i < total; ++i) {
        if (down_estimates[i] < 0) continue;
        const double m = indicator_entry(search, i) ? cand.frac[i] : std::min(cand.frac[i], 1.0 - cand.frac[i]);
        if (m > bm) {
          bm = m;
          best = i;
        }
      }
      if (best >= 0) {
        default_choice = true;
        *column = entry_column(lp, search, best);
        *value = entry_value(lp, search, best, xs);
        *direction = cand.frac[best] < 0.5 ? 'D' : 'U';
        *down_estimate = *up_estimate = 0;
        *score = 0;
      }
      int64_t its = 0;
      int ct = n;
      if (search->strong_iteration_limit == 1) {
        // An iteration limit of 1: the one-step trials give every unreliable
        // candidate its one-pivot bounds, in list order, with no ordering and
        // no cap on their number.  No side is integral.
        // Basis positions of the column candidates; indicator candidates are
        // listed as columns.
        int32_t *pos = T.positions;
        for (int q = 0; q < n; ++q) {
          pos[q] = cand.index[T.entry[q]];
          T.down[q] = T.up[q] = 0;
        }
        st = brn_one_step_trials(env, lp, mip, search, indicators, n, T.columns, pos, T.values, T.down, T.up);
        for (int q = 0; q < n; ++q) T.down_status[q] = T.up_status[q] = BRN_TRIAL_OTHER;
      } else {
        // Ordering by estimated score, best first.
        double *order_score = T.score;
        const bool one_step = search->node_counter == 0 && !lp_has_node_qcp(lp) &&
                              (search->branch_reliability == -2 || search->branch_reliability > 1);
        if (one_step) {
          int32_t *pos = T.positions;
          double *fr = T.fractions, *dd = T.down_step, *uu = T.up_step;
          for (int q = 0; q < n; ++q) {
            dd[q] = uu[q] = 0;
            pos[q] = cand.index[T.entry[q]];
            fr[q] = cand.frac[T.entry[q]];
          }
          const double one_step_tol = std::max(0.001, env->mip_params->epint);
          if (double *xi = node_values(env, lp, search, indicators)) {
            st = mip_indicator_degradation_estimates(env, lp, indicators, n, T.columns, xi, one_step_tol, dd, uu,
                                                     search->indicator_column_work, search);
          } else {
            st = brn_degradation_estimates(env, lp, search, n, pos, fr, dd, one_step_tol, uu);
          }
          if (st) return st;
          for (int q = 0; q < n; ++q) {
            double dn = 0, up = 0, f = 0;
            brn_branch_distances(indicators, xs, T.values[q], T.columns[q], &dn, &up, &f, tol, env->lp_params->eprhs,
                                 counter);
            order_score[q] = brn_score_product(std::max(0.0, std::min(dd[q], 1e75)) + 0.001 * dn,
                                               std::max(0.0, std::min(uu[q], 1e75)) + 0.001 * up);
          }
        } else {
          thr_rwlock_read(env, table->lock);
          for (int q = 0; q < n; ++q) {
            double dn = 0, up = 0, f = 0;
            brn_branch_distances(indicators, xs, T.values[q], T.columns[q], &dn, &up, &f, tol, env->lp_params->eprhs,
                                 counter);
            order_score[q] = brn_score_product(brn_node_pseudocost_estimate(table, search, T.columns[q], -dn),
                                               brn_node_pseudocost_estimate(table, search, T.columns[q], up));
          }
          thr_rwlock_unlock(table->lock);
        }
        // The engine's own descending sort: its order of equal scores is part
        // of the run (which candidates the look-ahead reaches).
        int *order = T.order;
        for (int q = 0; q < n; ++q) order[q] = q;
        util_sort_index_by_double_desc(n, order_score, order, counter);
        ct = std::min(n, 100);
        // The best ct in that order, copied into the list's spare room.
        thr_rwlock_read(env, table->lock);
        for (int q = 0; q < ct; ++q) {
          const int o = order[q];
          T.next_entry[q] = T.entry[o];
          T.next_columns[q] = T.columns[o];
          T.next_values[q] = T.values[o];
          const int j = T.columns[o];
          const bool dn = table->down_count[j] > 0, up = table->up_count[j] > 0;
          T.sides[q] = dn && up ? 'N' : dn ? 'U' : up ? 'D' : 'B';
        }
        thr_rwlock_unlock(table->lock);
        std::swap(T.entry, T.next_entry);
        std::swap(T.columns, T.next_columns);
        std::swap(T.values, T.next_values);
        T.count = ct;
        // The look-ahead grows with the share of unreliable candidates that
        // lack an observation on a side (counted over all of them, not only
        // the tried).
        int64_t look = static_cast<int64_t>(std::floor(8.0 * (1.0 + 2.0 * lacking / ct)));
        if (lp_has_qp_data(lp)) look *= 2;
        const int look_ahead = static_cast<int>(std::min<int64_t>(look, 2147483647));
        for (int q = 0; q < ct; ++q) {
          T.down[q] = T.up[q] = 0;
          T.down_status[q] = T.up_status[q] = -1;
        }
        st = brn_strong_branch_columns(env, lp, sos, indicators, ctype, T.columns, tol, ct, T.down, T.up,
                                       T.down_status, T.up_status, T.sides,
                                       search->strong_iteration_limit, look_ahead, 1, std::max(search->mip_threads, 1),
                                       &its);
        add_strong_iterations(env, mip, its);
      }
      if (st) {
        if (const int stop = trial_stop_status(st)) return stop;
        // Any other failure: the default choice stands.
        *c = *k = 0;
        return 0;
      }
      trials_ran = true;
      tried = T.count;
      // Root records of binary candidates.
      if (root_flag && env->mip_params->incumbent_reductions && mip && mip->root_bounds) {
        for (int q = 0; q < ct; ++q) {
          const int j = T.columns[q];
          if (!ctype || ctype[j] != 'B') continue;
          if (sigma * T.up[q] > z0 + 1e-10) brn_raise_root_record(mip->root_bounds, j, 0, sigma * T.up[q]);
          if (sigma * T.down[q] > z0 + 1e-10) brn_raise_root_record(mip->root_bounds, j, 1, sigma * T.down[q]);
        }
      }
      // The trials began by re-solving the node LP: when that moved its
      // basis, the candidates (basis positions) and their values are those
      // of the new solution.  The list is collected again and filtered by
      // priority as at the start of the selection.
      if ((st = mip_collect_fractional(env, lp, search, ctype, sos, indicators, 0)) ||
          (st = filter_node_candidates(env, lp, mip, search, indicators, c, k, priority)))
        return st;
      total = *c + *k;
      xs = node_values(env, lp, search, indicators);
      // An integral trial side, else the fixings the cutoff allows.
      double dg = 0, ug = 0;
      if (brn_choose_integral_side(lp, ct, T.columns, T.values, T.down_status, z0, T.up_status, T.down, T.up,
                                   column, direction, &dg, &ug,
                                   score, value, nullptr)) {
        *down_estimate = dg;
        *up_estimate = ug;
        *settled = 1;
      } else {
        int fixings = 0;
        if ((st = brn_apply_cutoff_fixings(env, lp, search, indicators, ctype, ct, cutoff, T.columns, T.values,
                                           T.down, T.up, column, direction,
                                           down_estimate, up_estimate, score, value, &fixings)))
          return st;
        if (fixings > 0) *settled = 1;
      }
      // Flags, gains and the pseudocost observations.
      const double G = std::max(cutoff - z0, 0.0);
      for (int q = 0; q < ct; ++q) {
        const int j = T.columns[q];
        int32_t flags = 4;
        if (T.down_status[q] >= 0) flags |= 1;
        if (T.up_status[q] >= 0) flags |= 2;
        column_flags[j] = static_cast<double>(flags);
        if (!(flags & 3)) continue;
        down_gains[j] = std::min(std::max(sigma * T.down[q] - z0, 0.0), G);
        up_gains[j] = std::min(std::max(sigma * T.up[q] - z0, 0.0), G);
        *have_results = 1;
        double dn = 0, up = 0, f = 0;
        brn_branch_distances(indicators, xs, T.values[q], j, &dn, &up, &f, tol, env->lp_params->eprhs, counter);
        if (flags & 1)
          brn_update_pseudocost(env, table, search, j, node_counter, 1, down_gains[j], -dn, 0, 0);
        if (flags & 2) brn_update_pseudocost(env, table, search, j, node_counter, 1, up_gains[j], up, 0, 0);
      }
      clk_charge(counter, 6 * static_cast<uint64_t>(ct));
    }
  }
  // Estimates of every candidate.
  const double epint = env->mip_params->epint;
  const double eprhs = env->lp_params->eprhs;
  bool all_small = true;
  thr_rwlock_read(env, table->lock);
  for (int i = 0; i < total; ++i) {
    if (down_estimates[i] < 0) continue;
    const int j = entry_column(lp, search, i);
    double dn = 0, up = 0, f = 0;
    brn_branch_distances(indicators, xs, entry_value(lp, search, i, xs), j, &dn, &up, &f, tol, eprhs, counter);
    const int32_t flags = trials_ran && j < table->columns ? static_cast<int32_t>(column_flags[j]) : 0;
    double de = *have_results && (flags & 1) ? down_gains[j] : brn_node_pseudocost_estimate(table, search, j, -dn);
    double ue = *have_results && (flags & 2) ? up_gains[j] : brn_node_pseudocost_estimate(table, search, j, up);
    if (*have_results && (flags & 4) && (flags & 3) != 3) {
      de *= 1e-6;
      ue *= 1e-6;
    }
    const double m = std::min(f, 1.0 - f);
    if (m <= epint || (lp_is_scaled(lp) && eprhs > col_scale(lp, j) * m)) {
      de = std::min(de * 1e-10, 1e-5);
      ue = std::min(ue * 1e-10, 1e-5);
    } else {
      de += 1e-4;
      ue += 1e-4;
      all_small = false;
    }
    down_estimates[i] = de;
    up_estimates[i] = ue;
  }
  thr_rwlock_unlock(table->lock);
  clk_charge(counter, 4 * static_cast<uint64_t>(total));
  if (trials_ran) {
    // The caller clears the flags of the column candidates it is handed back;
    // a tried column that left the list with the new collection is cleared
    // here (bit 8 marks the list's columns for the pass).
    const int listed = search->fractional_count;
    auto mark = [&](bool on) {
      for (int i = 0; i < listed; ++i) {
        const int j = cand_column(lp, cand.index[i]);
        if (j < 0 || j >= lp->data->ncols) continue;
        const int32_t f = static_cast<int32_t>(column_flags[j]);
        column_flags[j] = static_cast<double>(on ? f | 8 : f & ~8);
      }
    };
    mark(true);
    for (int q = 0; q < tried; ++q) {
      const int j = T.columns[q];
      if (!(static_cast<int32_t>(column_flags[j]) & 8)) column_flags[j] = 0.0;
    }
    mark(false);
    clk_charge(counter, 2 * static_cast<uint64_t>(listed) + static_cast<uint64_t>(tried));
  }
  if (all_small && default_choice) *c = *k = 0;
  if (*settled) *c = *k = 0;
  return 0;
}

int brn_strong_branch_select(Environment *env, MipObject *mip, vrnlp *lp, MipSearchRecord *search, const char *ctype,
                             const SosSetStore *sos, const IndicatorSet *indicators, int *column, char *direction,
                             double *down_estimate, double *up_estimate, double *score, double *value,
                             int *integral_side, int64_t node_counter) {
  *column = -1;
  *integral_side = 0;
  Candidates cand = candidates_of(search);
  // The column candidates, then the indicator candidates.
  const int c = search->fractional_count + indicator_candidates(search, indicators);
  const double epint = env->mip_params->epint;
  const double sigma = objective_sense(lp);
  const double z0 = search->lp_objective;
  double cutoff = mip && mip->incumbent ? mip_get_cutoff(env, mip->incumbent) : 1e75;
  const double G = std::min(1e37, cutoff - z0);
  WorkCounter *counter = env_counter(env);
  if (c <= 0) return 0;
  double *xs = node_values(env, lp, search, indicators);
  // Every candidate's column and value, then the tried ones, in the trial work arrays.
  TrialList T;
  if (!take_trial_list(env, search, c, &T)) return VRNERR_NO_MEMORY;
  int *columns = T.entry;
  double *values = T.next_values;
  char *on_indicator = T.sides;
  for (int i = 0; i < c; ++i) {
    columns[i] = entry_column(lp, search, i);
    values[i] = entry_value(lp, search, i, xs);
    on_indicator[i] = indicator_entry(search, i);
  }
  int st = 0;
  if (xs) {
    st = mip_indicator_degradation_estimates(env, lp, indicators, c, columns, xs, epint, cand.down, cand.up,
                                             search->indicator_column_work, search);
  } else {
    st = brn_degradation_estimates(env, lp, search, c, cand.index, cand.frac, cand.down, epint, cand.up);
  }
  if (st) return st;
  if (c == 1) {
    *column = columns[0];
    *value = values[0];
    *down_estimate = cand.down[0];
    *up_estimate = cand.up[0];
    *score = brn_score_product(cand.down[0], cand.up[0]);
    *direction = cand.up[0] > cand.down[0] ? 'D' : 'U';
    return 0;
  }
  const ProblemData *d = lp->data;
  if (G >= 1e37) {
    const double near = std::max(1e-4, epint);
    for (int i = 0; i < c; ++i) {
      const int j = columns[i];
      const double s = col_scale(lp, j);
      // An indicator candidate moves to 1 or to 0.
      const double l = on_indicator[i] ? 0.0 : std::fabs(d->lb[j]) < 1e20 ? d->lb[j] / s : d->lb[j];
      const double u = on_indicator[i] ? 1.0 : std::fabs(d->ub[j]) < 1e20 ? d->ub[j] / s : d->ub[j];
      if (cand.up[i] >= 1e37 && u - values[i] <= near) cand.up[i] = 9.999e36;
      if (cand.down[i] >= 1e37 && values[i] - l <= near) cand.down[i] = 9.999e36;
    }
  }
  // Fixings by the one-step estimates.
  int fixed = -1;
  for (int i = 0; i < c && !st; ++i) {
    const int j = columns[i];
    int added = 0;
    st = fix_by_trials(env, lp, search, indicators, j, ctype ? ctype[j] : 'C', cand.up[i] >= G,
                       on_indicator[i] ? 0.0 : std::floor(values[i] + epint), cand.down[i] >= G,
                       on_indicator[i] ? 1.0 : std::ceil(values[i] - epint), &added);
    if (!st && added > 0) fixed = i;
    if (cand.up[i] >= G && cand.down[i] >= G) break;
  }
  if (st) return st;
  if (fixed >= 0) {
    *column = columns[fixed];
    *value = values[fixed];
    *score = 0;
    if (cand.up[fixed] >= G) {
      *down_estimate = 0;
      *direction = 'D';
      *up_estimate = 1e75;
      if (cand.down[fixed] >= G) search->lp_objective = 1e75;
    } else {
      *up_estimate = 0;
      *direction = 'U';
      *down_estimate = 1e75;
    }
    return 0;
  }
  // An iteration limit of 1: the one-step estimates decide.
  if (search->strong_iteration_limit == 1) {
    int b = 0;
    for (int i = 1; i < c; ++i)
      if (brn_score_product(cand.down[i], cand.up[i]) > brn_score_product(cand.down[b], cand.up[b])) b = i;
    *column = columns[b];
    *value = values[b];
    *down_estimate = cand.down[b];
    *up_estimate = cand.up[b];
    *score = brn_score_product(cand.down[b], cand.up[b]);
    *direction = cand.up[b] > cand.down[b] ? 'D' : 'U';
    return 0;
  }
  // The candidates with the best estimated scores are tried.
  const int ns = std::min(env->mip_params->strongcandlim, c);
  double *sc = T.score;
  for (int i = 0; i < c; ++i) sc[i] = brn_score_product(cand.down[i], cand.up[i]);
  int *pick = T.order;
  int n = 0;
  for (int q = 0; q < ns; ++q) {
    int b = -1;
    for (int i = 0; i < c; ++i)
      if (sc[i] > -1e75 && (b < 0 || sc[i] > sc[b])) b = i;
    if (b < 0) break;
    sc[b] = -1e75;
    pick[n++] = b;
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(c) * static_cast<uint64_t>(ns));
  int *tc = T.columns, *ds = T.down_status, *us = T.up_status;
  double *tv = T.values, *td = T.down, *tu = T.up;
  for (int q = 0; q < n; ++q) {
    tc[q] = columns[pick[q]];
    tv[q] = values[pick[q]];
    ds[q] = us[q] = 0;
    td[q] = tu[q] = 0;
  }
  const int hidden = env->mip_params->strong_branch_threads;
  const int threads = hidden > 0 && hidden < search->mip_threads ? hidden : std::max(search->mip_threads, 1);
  int64_t its = 0;
  st = brn_strong_branch_columns(env, lp, sos, indicators, ctype, tc, epint, n, td, tu,
                                 ds, us, nullptr, search->strong_iteration_limit, BRN_NO_LOOK_AHEAD, 0,
                                 threads, &its);
  add_strong_iterations(env, mip, its);
  if (st) {
    if (const int stop = trial_stop_status(st)) return stop;
    const int mid = n / 2;
    *column = tc[mid];
    *value = tv[mid];
    *down_estimate = *up_estimate = *score = 0;
    *direction = 'U';
    return 0;
  }
  cutoff = mip && mip->incumbent ? mip_get_cutoff(env, mip->incumbent) : 1e75;
  search->word_82 = node_counter;
  double dg = 0, ug = 0;
  if (brn_choose_integral_side(lp, n, tc, tv, ds, z0, us, td, tu, column,
                               direction, &dg, &ug, score, value, nullptr)) {
    *down_estimate = dg;
    *up_estimate = ug;
    *integral_side = 1;
    return 0;
  }
  int fixings = 0;
  if ((st = brn_apply_cutoff_fixings(env, lp, search, indicators, ctype, n, cutoff, tc, tv, td,
                                     tu, column, direction, down_estimate, up_estimate, score, value,
                                     &fixings)))
    return st;
  if (fixings > 0) return 0;
  PseudocostTable *table = mip ? mip->pseudocosts : nullptr;
  int win = -1;
  double best = -1e75, wd = 0, wu = 0;
  for (int q = 0; q < n; ++q) {
    const double dq = std::max(sigma * td[q] - z0, 0.0), uq = std::max(sigma * tu[q] - z0, 0.0);
    const double s = brn_score_product(dq, uq);
    double dn = 0, up = 0, f = 0;
    brn_branch_distances(indicators, xs, tv[q], tc[q], &dn, &up, &f, search->integrality_tolerance,
                         env->lp_params->eprhs, counter);
    if (table && tc[q] < table->columns) {
      brn_update_pseudocost(env, table, search, tc[q], node_counter, 1, dq, -dn, 0, 0);
      brn_update_pseudocost(env, table, search, tc[q], node_counter, 1, uq, up, 0, 0);
    }
    if (s > best) {
      best = s;
      win = q;
      wd = dq;
      wu = uq;
    }
  }
  *column = tc[win];
  *value = tv[win];
  *down_estimate = wd;
  *up_estimate = wu;
  *score = best;
  *direction = wd < wu ? 'D' : 'U';
  return 0;
}

// Rule 2: pseudocosts with the reliability trials.
int brn_select_by_pseudocosts(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                              const char *ctype, const SosSetStore *sos, const IndicatorSet *indicators,
                              int64_t node_counter, int *column, double *value, double *down_estimate,
                              double *up_estimate, double *best_score, char *direction, int *strong_decided,
                              int *priority) {
  *column = -1;
  Candidates k = candidates_of(search);
  int c = search->fractional_count, ki = indicator_candidates(search, indicators);
  if (c + ki <= 0) return 0;
  // The per-column results live in the search record's work block: flags,
  // down gains, up gains.  Flags are 0 between calls (cleared for the
  // candidates at the end), so a node touches only its candidates' entries.
  const int ncols = lp->data->ncols;
  const int64_t span = std::max(ncols, 1);
  const int64_t had = search->work ? search->work->double_capacity[MIP_WORK_STRONG] : 0;
  double *block = mip_work_doubles(env, search, MIP_WORK_STRONG, 3 * span);
  if (!block) return VRNERR_NO_MEMORY;
  if (search->work->double_capacity[MIP_WORK_STRONG] != had)
    for (int64_t j = 0; j < span; ++j) block[j] = 0.0;
  double *flag_values = block, *dg = block + span, *ug = block + 2 * span;
  int have = 0, settled = 0, rc = -1;
  double rv = 0, rd = 0, ru = 0, rs = 0;
  char rdir = 'N';
  const int before = c + ki;
  int st = brn_reliability_strong_branch(env, lp, mip, search, ctype, sos, indicators, search->node_counter == 0,
                                         node_counter, &c, &ki, k.down, k.up, &have, flag_values, dg, ug, &rc, &rdir,
                                         &rd, &ru, &rv, &rs, &settled, priority);
  // Only candidates' flags were set: clearing them on every exit leaves the
  // block at 0 for the next node.
  struct ClearFlags {
    const vrnlp *lp;
    const int32_t *index;
    int count, ncols;
    double *flags;
    ~ClearFlags() {
      for (int i = 0; i < count; ++i) {
        const int j = cand_column(lp, index[i]);
        if (j >= 0 && j < ncols) flags[j] = 0.0;
      }
    }
  } clear_flags{lp, k.index, search->fractional_count, ncols, flag_values};
  if (st) return st;
  if (before > 0 && c + ki == 0) {
    if (rc < 0) return 0;
    *column = rc;
    *value = rv;
    *down_estimate = rd;
    *up_estimate = ru;
    *best_score = rs;
    *direction = rdir == 'N' ? brn_choose_direction(env, mip, search, rc, 0, rv) : rdir;
    *strong_decided = settled;
    return 0;
  }
  brn_add_conflict_scores(env, mip, lp, search, k.down, k.up);
  WorkCounter *counter = env_counter(env);
  double best = -1e75;
  bool tie = false;
  int winner = product_pass(c + ki, k.down, k.up, &best, &tie, counter);
  if (winner < 0 || best <= *best_score) return 0;
  if (tie) {
    if ((st = brn_pseudo_reduced_cost_estimates(env, lp, mip, search, indicators, k.frac, k.index, 0, k.down, k.up)))
      return st;
    winner = tie_break(c + ki, k.down, k.up, winner, &tie, counter);
  }
  if (tie && (st = row_and_clique_tie_breaks(env, lp, mip, search, c + ki, &winner))) return st;
  if ((st = finish_choice(env, lp, mip, search, indicators, winner, column, value, down_estimate, up_estimate,
                          direction)))
    return st;
  const int j = *column;
  // A trial's gain replaces the estimate only for a direction whose trial ran
  // (bits 1 and 2): a candidate the look-ahead stopped before (bit 4 alone)
  // has no gains written.
  if (have && j >= 0 && j < ncols && (static_cast<int>(flag_values[j]) & 4)) {
    const int f = static_cast<int>(flag_values[j]);
    if (f & 1) *down_estimate = dg[j];
    if (f & 2) *up_estimate = ug[j];
  }
  *best_score = best;
  return 0;
}

// ---------------------------------------------------------------------------
// The selection of a node

int brn_collect_indicator_candidates(Environment *env, vrnlp *lp, MipSearchRecord *search,
                                     const IndicatorSet *indicators, int *k) {
  *k = 0;
  search->indicator_candidate_count = 0;
  const int n = lp->data->ncols;
  if (!indicators || indicators->count == 0 || !search->indicator_column_work || n <= 0 ||
      lp->solnstat != VRN_STAT_OPTIMAL)
    return 0;
  double *x = mip_work_doubles(env, search, MIP_WORK_NODE_X, n);
  if (!x) return VRNERR_NO_MEMORY;
  int st = lp_read_lp_solution(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr, 0, -1, 0, n - 1);
  double sum = 0;
  if (!st && search->fractional_count > 0)
    st = mip_collect_violated_indicators(env, lp, indicators, x, search->fractional_count, search->max_special_count,
                                         search->fractional_index, search->fractional_value,
                                         search->indicator_column_work, k, &sum);
  if (st) {
    *k = 0;
    return st;
  }
  search->indicator_candidate_count = *k;
  return 0;
}

namespace {

// The two children of the general disjunction around column (value x) at a
// node of objective z: both of kind 'C', the down child holding
// sum a x <= h, the up child -sum a x <= -h - 1, each with its degradation
// over z as objective.  *done 0 when there is no disjunction (the children
// untouched).  0 or a status.
int disjunction_children(Environment *env, vrnlp *lp, MipSearchRecord *s, const char *ctype, int column, double x,
                         double z, ChildBranch *up_child, int64_t up_seq, ChildBranch *down_child, int64_t down_seq,
                         int *done) {
  *done = 0;
  const int n = lp->data->ncols;
  int32_t *cols = mem_alloc_n<int32_t>(env, 2 * static_cast<int64_t>(std::max(n, 1)));
  double *coef = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(std::max(n, 1)));
  struct Free {
    Environment *env;
    int32_t **c;
    double **v;
    ~Free() {
      mem_free(env->allocator, c);
      mem_free(env->allocator, v);
    }
  } release{env, &cols, &coef};
  if (!cols || !coef) return VRNERR_NO_MEMORY;
  int count = 0, down_infinite = 0;
  double rhs = 0, down = 0, up = 0;
  int st = brn_find_general_disjunction(env, lp, s, s->fractional_count, s->fractional_index, column, ctype, x,
                                        &count, &rhs, cols, coef, &down, &up, &down_infinite);
  if (st || count < 1) return st;
  // Each side's row, normalised by the set (the arrays are copied first).
  auto side = [&](ChildBranch *b, int64_t seq, double objective, double sign, double right) {
    brn_init_child_branch(env, b, 'C', -1, -1, seq, x, objective, 0.0);
    if (!b->constraints) {
      if (int s2 = cut_create_cutset(env, 1, count, -2, 0, nullptr, &b->constraints)) return s2;
    } else {
      cut_clear_cutset(env, b->constraints);
    }
    for (int i = 0; i < count; ++i) cols[n + i] = cols[i], coef[n + i] = sign * coef[i];
    int rejected = 0;
    return cut_add_to_cutset(env, b->constraints, 15, 2100000000, count, 'L', sign * right, 1e75, cols + n, coef + n,
                             nullptr, nullptr, &rejected);
  };
  if ((st = side(down_child, down_seq, down_infinite ? 1e75 : z + down, 1.0, rhs))) return st;
  if ((st = side(up_child, up_seq, z + up, -1.0, rhs + 1.0))) return st;
  *done = 1;
  return 0;
}

}  // namespace

int brn_select_branch_var(Environment *env, MipObject *mip, vrnlp *node_lp, MipHolder *thread, const char *ctype,
                          const SosSetStore *sos, double estimate_factor, const IndicatorSet *indicators,
                          double *node_estimate, int *priority, double *best_score, int *strong_decided, int,
                          int depth, int64_t node_counter, ChildBranch **children, int *capacity, int *nchildren) {
  MipSearchRecord *s = thread->search;
  const MipParams *p = env->mip_params;
  WorkCounter *counter = env_counter(env);
  const double saved_tolerance = s->integrality_tolerance;
  const int saved_rule = s->variable_select;
  int column = -1;
  char direction = 'N';
  double value = 0, down_est = 0, up_est = 0;
  bool estimate_arrays = false;
  int st = 0;
  *nchildren = 0;
  *best_score = -1e75;
  *strong_decided = 0;
  s->word_59 = 0;

  int rule = s->variable_select;
  const int sos_count = sos ? sos->count : 0;
  if (s->fractional_count > 0 && rule == 2 && s->strong_iteration_limit > 1 && s->integrality_tolerance > 1e-6 &&
      sos_count == 0 && !indicators) {
    s->integrality_tolerance = 1e-6;
    st = mip_collect_fractional(env, node_lp, s, ctype, sos, indicators, 0);
  }
  if (!st && node_counter == s->word_82 && rule == 3) rule = 2;

  Candidates k = candidates_of(s);
  int c = s->fractional_count;
  int kk = 0;
  if (!st) st = filter_node_candidates(env, node_lp, mip, s, indicators, &c, &kk, priority);

  if (!st) {
    switch (rule) {
      case 1:
      case -1: {
        int chosen = -1;
        double score = -1e75;
        infeasibility_rule(env, node_lp, s, rule, c, kk, node_values(env, node_lp, s, indicators), &chosen, &score);
        if (chosen >= 0) {
          st = finish_choice(env, node_lp, mip, s, indicators, chosen, &column, &value, &down_est, &up_est,
                             &direction);
          *best_score = score;
        }
        break;
      }
      case 0:
      case 2:
        st = brn_select_by_pseudocosts(env, node_lp, mip, s, ctype, sos, indicators, node_counter, &column, &value,
                                       &down_est, &up_est, best_score, &direction, strong_decided, priority);
        estimate_arrays = true;
        break;
      case 3: {
        int integral = 0;
        st = brn_strong_branch_select(env, mip, node_lp, s, ctype, sos, indicators, &column, &direction, &down_est,
                                      &up_est, best_score, &value, &integral, node_counter);
        if (!st && column >= 0) *strong_decided = 1;
        break;
      }
      case 4:
        st = brn_select_by_pseudo_reduced_costs(env, node_lp, mip, s, indicators, &column, &value, &down_est, &up_est,
                                                best_score, &direction);
        estimate_arrays = true;
        break;
      default: break;
    }
  }

  if (!st && column >= 0 && std::fabs(value) > kIntLimit) {
    char name[32];
    msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_INT_TOO_BIG),
               column_name(node_lp, column, name, sizeof name), value, 2100000000);
    st = -VRNERR_INT_TOO_BIG;
  }

  if (!st) {
    if (estimate_arrays) {
      // The arrays as the rule left them: rule 2 may have collected the
      // candidates again after its trials.
      c = s->fractional_count;
      double sum = 0;
      for (int i = 0; i < c; ++i) sum += std::min(k.down[i], k.up[i]);
      *node_estimate = sum + (std::fabs(node_objective(s)) + 1.0) * 1e-6 * c;
      clk_charge(counter, 2 * static_cast<uint64_t>(c));
    } else {
      *node_estimate = s->infeasibility_sum * estimate_factor;
    }
  }

  bool apply_root_changes = !st;
  if (!st && column >= 0) {
    const double tol = s->integrality_tolerance;
    const int32_t *pref = mip ? mip->column_direction : nullptr;
    if (ctype && ctype[column] == 'I' && s->branch_direction == 0 && !(pref && pref[column] != 0)) {
      int li = -1, ui = -1;
      mip_bdchg_find(s->changes, column, &li, &ui, counter);
      if (direction == 'U' && li >= 0 && ui < 0) direction = 'D';
      else if (direction == 'D' && ui >= 0 && li < 0) direction = 'U';
    }
    if ((st = brn_grow_child_branches(env, children, capacity, std::max(*capacity, 2)))) goto finish;
    *nchildren = 2;

    char first = direction;
    if (!*strong_decided) {
      if (pref && pref[column] != 0) {
        first = pref[column] == 1 ? 'U' : 'D';
      } else if (s->branch_direction == 1) {
        first = 'U';
      } else if (s->branch_direction == -1) {
        first = 'D';
      } else {
        bool guided = s->dive_type == 3 || (s->dive_type == 0 && node_counter % 19 == 18);
        double iv = 0;
        if (guided && incumbent_value(env, mip, column, &iv)) first = iv < value + tol ? 'D' : 'U';
      }
    }
    if (first != 'U') first = 'D';

    const int64_t down_seq = s->next_seqnum;
    s->next_seqnum += s->seqnum_stride;
    const int64_t up_seq = s->next_seqnum;
    s->next_seqnum += s->seqnum_stride;
    ChildBranch *up_child = &(*children)[first == 'U' ? 0 : 1];
    ChildBranch *down_child = &(*children)[first == 'U' ? 1 : 0];
    const double z = node_objective(s);

    const int32_t *group = mip ? static_cast<const int32_t *>(mip->column_group_index.current) : nullptr;
    if (group && group[column] >= 0) {
      int done = 0;
      st = brn_branch_on_row(env, node_lp, mip, nullptr, down_child, down_seq, z, value, up_child, up_seq,
                             group[column], column, &done);
      if (st || done) {
        apply_root_changes = false;
        goto finish;
      }
    }

    // A general disjunction in place of the column dichotomy (hidden
    // parameter 2086): at every node when it is negative, above that depth
    // when the up side looks far dearer than the down side.
    const int64_t disjunction_depth = p->general_disjunction_depth;
    if (disjunction_depth != 0 &&
        (disjunction_depth < 0 ||
         (depth < disjunction_depth && up_est > 1e-6 && up_est < 1e75 && up_est > 3 * down_est)) &&
        lp_has_lp_simplex_status(node_lp) && lp_is_optimal(node_lp) && !(indicators && indicators->count > 0)) {
      int done = 0;
      st = disjunction_children(env, node_lp, s, ctype, column, value, z, up_child, up_seq, down_child, down_seq,
                                &done);
      if (st || done) goto finish;
    }
    // An estimate below the infinite 1e75 is a change the child can have: it
    // stays below the mark of an infeasible child.
    if (up_est < 1e75) up_est = brn_finite_degradation(up_est);
    if (down_est < 1e75) down_est = brn_finite_degradation(down_est);
    double up_obj = z + up_est, down_obj = z + down_est;
    if (ctype && ctype[column] == 'B' && p->incumbent_reductions && mip && mip->root_bounds) {
      up_obj = std::max(up_obj, brn_root_record_threshold(mip->root_bounds, column, 1));
      down_obj = std::max(down_obj, brn_root_record_threshold(mip->root_bounds, column, 0));
    }
    brn_init_child_branch(env, up_child, 'U', column, -1, up_seq, value, up_obj, 0.0);
    brn_init_child_branch(env, down_child, 'D', column, -1, down_seq, value, down_obj, 0.0);
    // An indicator column: each child learns its pseudocosts over the extra
    // distance of the violation its value leaves.
    double *x = node_values(env, node_lp, s, indicators);
    if (x && indicators->by_indicator_start &&
        indicators->by_indicator_start[column] != indicators->by_indicator_start[column + 1]) {
      const double tol = std::max(env->lp_params->eprhs, s->integrality_tolerance);
      const double held = x[column];
      x[column] = 1.0;
      const double up_ratio = mip_indicator_violation_ratio(indicators, x, column, counter, tol);
      x[column] = 0.0;
      const double down_ratio = mip_indicator_violation_ratio(indicators, x, column, counter, tol);
      x[column] = held;
      if (up_ratio >= 0) up_child->extra_distance = up_ratio;
      if (down_ratio >= 0) down_child->extra_distance = down_ratio;
    }
  }

finish:
  if (apply_root_changes && s->node_counter == 0 && mip && mip_bdchg_count(s->changes) > 0) {
    int32_t *cols = nullptr;
    char *senses = nullptr;
    double *vals = nullptr;
    mip_bdchg_arrays(s->changes, &cols, &senses, &vals);
    int st2 = mip_apply_bound_changes_search(env, mip, mip_bdchg_count(s->changes), cols, senses, vals, indicators,
                                             nullptr, nullptr);
    if (!st) st = st2;
  }
  s->integrality_tolerance = saved_tolerance;
  s->variable_select = saved_rule;
  s->indicator_candidate_count = 0;
  return st;
}
