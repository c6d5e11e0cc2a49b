// branching: the branching of a node (see branching.h).
#include "mip/branch/branching.h"
#include "mip/branch/indicator_branch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "mip/records/benders_services.h"
#include "mip/pools/cut_pool.h"
#include "mip/branch/sos_branch.h"
#include "mip/records/bound_changes.h"
#include "mip/tree/node.h"
#include "mip/node/classify.h"
#include "mip/node/solve.h"
#include "mip/records/object.h"
#include "mip/records/pseudocosts.h"
#include "mip/records/search_record.h"
#include "mip/records/status.h"
#include "mip/branch/variable_select.h"
#include "mip/records/work_arrays.h"
#include "mip/branch/spatial.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

std::atomic<BranchChoiceHook> g_branch_choice_hook{nullptr};

bool lp_optimal(int s) { return s == VRN_STAT_OPTIMAL || s == VRN_STAT_OPTIMAL_INFEAS; }
bool lp_at_objective_limit(int s) { return s == VRN_STAT_ABORT_OBJ_LIM || s == 22; }

double scale_of(const vrnlp *lp, int j) {
  const double *s = lp->data->colscale_applied;
  return s ? s[j] : 1.0;
}

double unscaled(const vrnlp *lp, const double *b, int j) {
  return std::fabs(b[j]) < 1e20 ? b[j] / scale_of(lp, j) : b[j];
}

bool integer_type(char t) { return t == 'B' || t == 'I' || t == 'N'; }

// The unscaled column values of the node LP's solution, read into the search's
// scratch array (a simplex solution keeps only its basic values); null when the
// LP holds no solution or the array cannot be had.
const double *node_column_values(Environment *env, vrnlp *lp, MipSearchRecord *s) {
  const SolutionInfo *si = lp->solinfo;
  const int n = lp->data->ncols;
  if (!si || !si->available || n <= 0) return nullptr;
  double *x = mip_work_doubles(env, s, MIP_WORK_ESTIMATES, n);
  if (!x) return nullptr;
  if (lp_read_lp_solution(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr, 0, -1, 0, n - 1)) return nullptr;
  return x;
}

// Two new sequence numbers of the thread.
int64_t next_seqnum(MipSearchRecord *s) {
  const int64_t k = s->next_seqnum;
  s->next_seqnum += s->seqnum_stride;
  return k;
}

// The split of one general column that special branching falls back on:
// children 'U' and 'D' on the column of the smallest open range (or, with a
// basis and prefer_basic, the most fractional basic column); none when every
// non-continuous column is fixed.
int brn_split_general_column(Environment *env, vrnlp *lp, MipSearchRecord *s, const char *ctype, int prefer_basic,
                             ChildBranch **children, int *capacity, int *nchildren) {
  *nchildren = 0;
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  const double t = s->integrality_tolerance;
  WorkCounter *counter = env_counter(env);
  int column = -1;
  double value = 0;
  const SolutionInfo *si = lp->solinfo;
  const double *xs = prefer_basic ? node_column_values(env, lp, s) : nullptr;
  if (xs && si->cstat) {
    double best = -1;
    for (int j = 0; j < n; ++j) {
      if (!integer_type(ctype[j]) || si->cstat[j] != 1) continue;
      const double l = unscaled(lp, d->lb, j), u = unscaled(lp, d->ub, j);
      if (u - l <= 1e-10) continue;
      const double x = xs[j];
      if (!(x > l + t && x < u - t)) continue;
      double g = x - std::floor(x + t);
      if (g > 0.5) g -= 0.5;
      if (g > best) {
        best = g;
        column = j;
        value = x;
      }
    }
    clk_charge(counter, 3 * static_cast<uint64_t>(n));
  }
  if (column < 0) {
    double range = 1e300;
    for (int j = 0; j < n; ++j) {
      if (!integer_type(ctype[j])) continue;
      const double l = unscaled(lp, d->lb, j), u = unscaled(lp, d->ub, j);
      if (u - l <= 1e-10) continue;
      if (u - l < range) {
        range = u - l;
        column = j;
      }
    }
    clk_charge(counter, 3 * static_cast<uint64_t>(n));
    if (column < 0) return 0;
    const double l = unscaled(lp, d->lb, column), u = unscaled(lp, d->ub, column);
    if (xs && env->mip_params->pool_hold == 1) {
      const double g = std::floor(xs[column] + 0.5);
      value = l + 0.5 > g ? l + 0.3 : g > u - 0.5 ? u - 0.3 : g + 0.3;
    } else {
      value = std::floor(t + l + (u - l) / 2) + 0.5;
    }
  }
  const double l = unscaled(lp, d->lb, column), u = unscaled(lp, d->ub, column);
  if (std::fabs(value) >= 2.1e9) value = l > -2.1e9 ? l + 0.5 : u < 2.1e9 ? u - 0.5 : 0.0;
  int st = brn_grow_child_branches(env, children, capacity, std::max(*capacity, 2));
  if (st) return st;
  const int64_t down_seq = next_seqnum(s);
  const int64_t up_seq = next_seqnum(s);
  const bool up_first = u < 1e20;
  ChildBranch *first = &(*children)[0], *second = &(*children)[1];
  ChildBranch *up = up_first ? first : second, *down = up_first ? second : first;
  brn_init_child_branch(env, up, 'U', column, -1, up_seq, value, s->lp_objective, 0.0);
  brn_init_child_branch(env, down, 'D', column, -1, down_seq, value, s->lp_objective, 0.0);
  *nchildren = 2;
  return 0;
}

// Two children of kind 'A' with empty bound-change lists in the first two
// records; 0 or a growth or list status.
int two_plain_children(Environment *env, MipSearchRecord *s, ChildBranch **children, int *capacity, ChildBranch **a,
                       ChildBranch **b) {
  int st = brn_grow_child_branches(env, children, capacity, std::max(*capacity, 2));
  if (st) return st;
  *a = &(*children)[0];
  *b = &(*children)[1];
  for (ChildBranch *c : {*a, *b}) {
    brn_init_child_branch(env, c, 'A', -1, -1, next_seqnum(s), 0.0, s->lp_objective, 0.0);
    if (!c->bound_changes && !(c->bound_changes = mip_bdchg_create(env, &st))) return st;
  }
  return 0;
}

// The two children of set `set` at split t, filled as the SOS branching fills
// them ('L' first), with the penalties of the set's bounds alone.
int sos_children(Environment *env, vrnlp *lp, MipSearchRecord *s, const SosSetStore *sos, int set, int64_t t,
                 const double *x, ChildBranch **children, int *capacity, int *nchildren) {
  int st = brn_grow_child_branches(env, children, capacity, std::max(*capacity, 2));
  if (st) return st;
  double left = 0, right = 0;
  brn_sos_child_penalties(env, lp, sos, nullptr, set, t, s->integrality_tolerance, &left, &right);
  double ls = 0, rs = 0;
  brn_sos_child_shares(sos, set, t, x, lp->data->lb, lp->data->ub, &ls, &rs, env_counter(env));
  const int column = sos->members[std::max(t - 1, sos->begins[set])];
  const char kinds[2] = {'L', 'R'};
  for (int k = 0; k < 2 && !st; ++k) {
    ChildBranch *b = &(*children)[k];
    brn_init_child_branch(env, b, kinds[k], column, set, next_seqnum(s), 0.0,
                          s->lp_objective + (k == 0 ? left : right), 0.0);
    if (!b->bound_changes && !(b->bound_changes = mip_bdchg_create(env, &st))) break;
    st = brn_sos_child_bound_changes(env, lp, sos, nullptr, set, static_cast<int>(t), kinds[k], b->bound_changes);
  }
  if (!st) *nchildren = 2;
  return st;
}

}  // namespace

int brn_branch_integral_node(Environment *env, vrnlp *node_lp, MipHolder *holder, const char *ctype,
                             const SosSetStore *sos, ChildBranch **children, int *capacity, int *nchildren,
                             const double *point) {
  MipSearchRecord *s = holder->search;
  *nchildren = 0;
  if (s->fractional_count != 0) return 0;
  const ProblemData *d = node_lp->data;
  const int n = d->ncols;
  const double t = s->integrality_tolerance;
  WorkCounter *counter = env_counter(env);
  const double *xs = point ? point : node_column_values(env, node_lp, s);
  int32_t *ind = n > 0 ? mip_work_statuses(env, s, n) : nullptr;
  double *coef = n > 0 ? mip_work_doubles(env, s, MIP_WORK_ROW_COST, n) : nullptr;
  // Without the node's values there is nothing to branch at: no child.
  if (n > 0 && !xs) return 0;
  if (n > 0 && (!ind || !coef)) return VRNERR_NO_MEMORY;
  // The integer columns the solution puts at a bound: the first child fixes
  // them there, the second asks that at least one leaves its value
  // (sum coef_j x_j <= E).
  int listed = 0;
  double E = -1;
  for (int j = 0; j < n; ++j) {
    const char type = ctype[j];
    if (type != 'B' && type != 'I') continue;
    const double l = unscaled(node_lp, d->lb, j), u = unscaled(node_lp, d->ub, j);
    if (std::fabs(l - u) <= 1e-10) continue;
    const double x = xs[j];
    if (type == 'B') {
      const bool one = x >= 0.5;
      ind[listed] = j;
      coef[listed++] = one ? 1.0 : -1.0;
      if (one) E += 1;
    } else if (std::fabs(x - l) < 0.5) {
      ind[listed] = j;
      coef[listed++] = -1.0;
      E -= l;
    } else if (std::fabs(x - u) < 0.5) {
      ind[listed] = j;
      coef[listed++] = 1.0;
      E += u;
    }
  }
  // Six units per column, two per entry of the two bound arrays the fixings
  // stand for.
  clk_charge(counter, 10 * static_cast<uint64_t>(n));
  ChildBranch *a = nullptr, *b = nullptr;
  if (listed > 0) {
    int st = two_plain_children(env, s, children, capacity, &a, &b);
    for (int k = 0; k < listed && !st; ++k) {
      const int j = ind[k];
      st = coef[k] > 0 ? mip_bdchg_add(env, a->bound_changes, j, 'L', ctype[j], unscaled(node_lp, d->ub, j))
                       : mip_bdchg_add(env, a->bound_changes, j, 'U', ctype[j], unscaled(node_lp, d->lb, j));
    }
    if (!st && !b->constraints) st = cut_create_cutset(env, 1, listed, -2, 0, nullptr, &b->constraints);
    int rejected = 0;
    if (!st)
      st = cut_add_to_cutset(env, b->constraints, CUT_LOCAL, 0, listed, 'L', E, 1e75, ind, coef, nullptr, nullptr,
                             &rejected);
    clk_charge(counter, 2 * static_cast<uint64_t>(listed));
    if (st) return st;
    // A second child without its row would hold the first one's point: no
    // child at all.
    if (rejected) {
      mip_bdchg_clear(a->bound_changes);
      return 0;
    }
    *nchildren = 2;
    return 0;
  }
  // No integer column at a bound: the first general integer still open is
  // split at its value.
  int column = -1;
  for (int j = 0; j < n && column < 0; ++j)
    if (ctype[j] == 'I' && unscaled(node_lp, d->ub, j) - unscaled(node_lp, d->lb, j) > 1e-10) column = j;
  clk_charge(counter, 3 * static_cast<uint64_t>(n));
  if (column >= 0) {
    const double l = unscaled(node_lp, d->lb, column), u = unscaled(node_lp, d->ub, column);
    const double H = std::floor(t + xs[column]);
    int st = two_plain_children(env, s, children, capacity, &a, &b);
    if (st) return st;
    if (u - H > H - l) {
      st = mip_bdchg_add(env, a->bound_changes, column, 'U', 'I', H);
      if (!st) st = mip_bdchg_add(env, b->bound_changes, column, 'L', 'I', H + 1);
    } else {
      st = mip_bdchg_add(env, a->bound_changes, column, 'L', 'I', H);
      if (!st) st = mip_bdchg_add(env, b->bound_changes, column, 'U', 'I', H - 1);
    }
    if (st) return st;
    *nchildren = 2;
    return 0;
  }
  // No general integer either: the first set its bounds do not satisfy is
  // split at the solution's first nonzero member, the continuous members
  // around it fixed at 0 in the first child and those at it in the second.
  for (int k = 0; sos && k < sos->count; ++k) {
    if (brn_sos_satisfied_by_bounds(node_lp, sos, k, counter)) continue;
    const int64_t p = brn_sos_first_nonzero(sos, k, xs, counter, t);
    const int64_t keep_last = sos->types[k] == '2' ? p + 1 : p;
    int st = two_plain_children(env, s, children, capacity, &a, &b);
    if (st) return st;
    int fixed_a = 0, fixed_b = 0;
    for (int64_t q = sos->begins[k]; q < sos->begins[k + 1] && !st; ++q) {
      const int j = sos->members[q];
      if (ctype[j] != 'C') continue;
      const bool at = q >= p && q <= keep_last;
      st = mip_bdchg_fix_zero(env, at ? b->bound_changes : a->bound_changes, 1, &j);
      ++(at ? fixed_b : fixed_a);
    }
    clk_charge(counter, 2 * static_cast<uint64_t>(sos->begins[k + 1] - sos->begins[k]));
    if (st) return st;
    if (fixed_a == 0 && fixed_b == 0) continue;
    *nchildren = 2;
    return 0;
  }
  // Nothing to branch on: two children without a change would repeat the
  // node forever, so there is none (the caller keeps the node).
  for (ChildBranch *c : {a, b})
    if (c) mip_bdchg_clear(c->bound_changes);
  return 0;
}

int brn_sos_satisfied_by_bounds(const vrnlp *lp, const SosSetStore *sos, int set, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const int64_t beg = sos->begins[set], end = sos->begins[set + 1];
  int k = 0;
  int64_t first = -1, second = -1;
  for (int64_t q = beg; q < end; ++q) {
    const int j = sos->members[q];
    if (d->lb[j] == 0 && d->ub[j] == 0) continue;
    if (k == 0) first = q;
    else if (k == 1) second = q;
    ++k;
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(end - beg));
  const char t = sos->types[set];
  if (t == '1') return k < 2;
  if (t == '2') return k < 2 || (k == 2 && second == first + 1);
  return 1;
}

int64_t brn_sos_first_nonzero(const SosSetStore *sos, int set, const double *x, WorkCounter *counter, double tol) {
  const int64_t beg = sos->begins[set], end = sos->begins[set + 1];
  int64_t p = -1, big = beg;
  for (int64_t q = beg; q < end && p < 0; ++q) {
    const double v = std::fabs(x[sos->members[q]]);
    if (v >= tol) p = q;
    if (v > std::fabs(x[sos->members[big]])) big = q;
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(end - beg));
  if (p < 0) p = big;
  if (sos->types[set] == '2' && p == end - 1 && p > beg) --p;
  return p;
}

int brn_branch_first_violated_sos(Environment *env, MipObject *, vrnlp *node_lp, MipSearchRecord *s, const char *,
                                  const SosSetStore *sos, const IndicatorSet *, int use_solution,
                                  ChildBranch **children, int *capacity, int *nchildren) {
  *nchildren = 0;
  if (!sos || sos->count <= 0) return 0;
  const int n = node_lp->data->ncols;
  double *x = mip_work_doubles(env, s, MIP_WORK_BRANCH_X, std::max(n, 1));
  if (!x) return VRNERR_NO_MEMORY;
  std::fill(x, x + std::max(n, 1), 0.0);
  WorkCounter *counter = env_counter(env);
  const double tol = s->integrality_tolerance;
  int set = -1;
  int64_t split = -1;
  auto first_violated = [&]() {
    for (int k = 0; k < sos->count && set < 0; ++k) {
      double inf = 0;
      int64_t t = -1;
      clk_charge(counter, 1);
      if (brn_sos_count_and_split(node_lp, sos, k, x, &inf, &t, tol, counter) >= 2) {
        set = k;
        split = t;
      }
    }
  };
  if (use_solution && n > 0 &&
      !lp_read_lp_solution(env, node_lp, nullptr, nullptr, x, nullptr, nullptr, nullptr, 0, -1, 0, n - 1))
    first_violated();
  if (set < 0) {
    // The upper bounds stand for the values the LP does not give.
    for (int j = 0; j < n; ++j) x[j] = unscaled(node_lp, node_lp->data->ub, j);
    first_violated();
  }
  if (set < 0) return 0;
  return sos_children(env, node_lp, s, sos, set, split, x, children, capacity, nchildren);
}

namespace {

// The split of a node whose relaxation or point the barrier left without a
// verdict: on its open integer column of least range when one has both
// bounds finite, else no child (a column without an upper or lower bound
// would be split for ever).
int split_finite_column(Environment *env, vrnlp *node_lp, MipSearchRecord *s, const char *ctype,
                        ChildBranch **children, int *capacity, int *nchildren) {
  const ProblemData *d = node_lp->data;
  const int n = d->ncols;
  bool finite = false;
  for (int j = 0; j < n && !finite; ++j) {
    const double l = unscaled(node_lp, d->lb, j), u = unscaled(node_lp, d->ub, j);
    finite = integer_type(ctype[j]) && l > -1e20 && u < 1e20 && u - l > 1e-10;
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n));
  return finite ? brn_split_general_column(env, node_lp, s, ctype, 0, children, capacity, nchildren) : 0;
}

}  // namespace

int brn_special_branch(Environment *env, MipObject *mip, vrnlp *node_lp, MipHolder *holder, const char *ctype,
                       const SosSetStore *sos, const IndicatorSet *indicators, int prior_status, int *state,
                       ChildBranch **children, int *capacity, int *nchildren) {
  MipSearchRecord *s = holder->search;
  const bool unbounded = lp_status_is_unbounded(node_lp) != 0;
  *nchildren = 0;
  const ProblemData *d = node_lp->data;
  const int n = d->ncols;
  WorkCounter *counter = env_counter(env);
  // 2. Crossing bounds: the node is infeasible.
  for (int j = 0; j < n; ++j) {
    if (d->ub[j] < 1e20 && d->ub[j] - d->lb[j] < -1e-10) {
      clk_charge(counter, 2 * static_cast<uint64_t>(j + 1));
      *state = MIP_STATE_INFEASIBLE;
      return 0;
    }
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(n));
  // 3. An iteration limit inside the LP: nothing is done here (the node
  // goes back to the store with the basis its LP stopped at, and its next
  // solve takes up from there).  A QCP relaxation the barrier stopped at its
  // iteration limit has nothing to take up (a barrier run keeps no start):
  // solved again it would stop there again.  Such a node is split on its
  // open integer column of least range when one has both bounds finite (a
  // column without an upper or lower bound would be split for ever), and is
  // otherwise kept open with its bound.
  const bool resumable = !lp_is_qcp(node_lp);
  if (node_lp->solnstat == VRN_STAT_ABORT_IT_LIM && resumable) return 0;
  if (node_lp->solnstat == VRN_STAT_ABORT_IT_LIM) {
    int st = split_finite_column(env, node_lp, s, ctype, children, capacity, nchildren);
    if (!st && *nchildren > 0) s->fractional_count = 1;
    else if (!st) s->node_unsettled = 1;
    return st;
  }
  // 4. The node LP once more from its basis, for its solution status.  An
  // LP that ended without its unscaled check is solved again with it, within
  // the node's own iteration limit: the check may find the basis primal
  // infeasible on the problem's rows, and a solve held to no iteration would
  // stop at once with nothing settled.  An optimal end gives the node its
  // objective.
  bool solved_again = false;
  if (lp_has_basis(node_lp)) {
    LpParams *P = env->lp_params;
    const int32_t h1017 = P->pi_dense_recompute;
    P->pi_dense_recompute = 0;
    if (h1017 != 0) node_lp->solnstat = 0;
    solved_again = !lp_optimal(node_lp->solnstat);
    NodeLpFailure failure;
    int st = mip_solve_node_lp(env, mip, node_lp, holder, nullptr, ctype, s->node_algorithm, &failure, nullptr,
                               nullptr, solved_again ? &s->lp_objective : nullptr, nullptr);
    P->pi_dense_recompute = h1017;
    if (st) return st;
    // A relaxation that was unbounded and is now infeasible closes the node;
    // one that ended without a verdict is a node left unsolved.
    if (unbounded && node_lp->solnstat == VRN_STAT_INFEASIBLE) {
      *state = MIP_STATE_INFEASIBLE;
      return 0;
    }
  }
  // 5. The node's point after the solve: an LP that ends primal feasible
  // gives its values to the search record.  A refused point that the solve
  // moved is a new point of the node.
  bool moved = false;
  bool feasible_point = false;
  {
    int method = -1, type = 0, pfeas = 0, dfeas = 0;
    const int n_lp = node_lp->data->ncols;
    if (solved_again && n_lp > 0 && s->lp_x && !lp_get_solninfo(env, node_lp, &method, &type, &pfeas, &dfeas) &&
        type != 0 && pfeas) {
      feasible_point = true;
      double *x = mip_work_doubles(env, s, MIP_WORK_ESTIMATES, n_lp);
      if (!x) return VRNERR_NO_MEMORY;
      int st = lp_get_x(env, node_lp, x, 0, n_lp - 1);
      if (st) return st;
      for (int j = 0; j < n_lp && !moved; ++j) moved = x[j] != s->lp_x[j];
      std::memcpy(s->lp_x, x, sizeof(double) * static_cast<size_t>(n_lp));
      clk_charge(counter, 4 * static_cast<uint64_t>(n_lp));
    }
  }
  // The first set violated at the node's point (sos_point 1) or by its
  // bounds, else the column of an indicator its point violates or its bounds
  // leave open: two children, the fractional count 1.
  auto branch_on_sets_or_indicators = [&](int sos_point) {
    int status = 0;
    if (sos && sos->count > 0)
      status = brn_branch_first_violated_sos(env, mip, node_lp, s, ctype, sos, indicators, sos_point, children,
                                             capacity, nchildren);
    if (!status && *nchildren == 0 && indicators && indicators->count > 0)
      status = mip_branch_on_indicator_column(env, node_lp, s, indicators, feasible_point ? s->lp_x : nullptr, 1,
                                              children, capacity, nchildren);
    if (!status && *nchildren > 0) s->fractional_count = 1;
    return status;
  };
  // 6. An unbounded relaxation of a problem with SOS sets or indicators,
  // on a path of unbounded relaxations from the root: the sets and the
  // indicators are not rows of the relaxation, so it is branched on them,
  // first on one its point violates, then on any the bounds leave open.
  // With none left, the node's relaxation is exact up to integrality: an
  // integral point of it is a point of the MIP and the MIP is unbounded
  // (the search offers the point); otherwise whether the node has an
  // integral point at all decides (the search's feasibility test).
  const bool has_sets = (sos && sos->count > 0) || (indicators && indicators->count > 0);
  const MipNode *current = s->current_node;
  constexpr double kUnboundedBound = -9.999999999999999e35;
  if (unbounded && lp_status_is_unbounded(node_lp) && has_sets && mip && mip->root_objective <= kUnboundedBound &&
      (!current || current->parent_objective <= kUnboundedBound)) {
    s->infeasibility_sum = 1.0;
    s->lp_objective = -1e37;
    if (int st = branch_on_sets_or_indicators(feasible_point ? 1 : 0)) return st;
    if (*nchildren > 0) return 0;
    bool integral = feasible_point;
    const double t = s->integrality_tolerance;
    for (int j = 0; j < n && integral; ++j)
      if (ctype[j] == 'S') integral = false;
      else if (integer_type(ctype[j])) integral = s->lp_x[j] - std::floor(s->lp_x[j] + t) <= t;
    clk_charge(counter, 2 * static_cast<uint64_t>(n));
    if (integral) return MIPST_UNBOUNDED;
    s->unbounded_test = 1;
    return 0;
  }
  // 7. The split of a general column.  A refused point whose repair by the
  // node QCP met no verdict is split only on a column with both bounds
  // finite (step 3's rule): the child that keeps the point's values meets
  // the same repair and stays open, and a split of a column without an
  // upper or lower bound would repeat itself in the other child for ever.
  int st = *state == MIP_STATE_REFUSED && s->refusal_without_verdict
               ? split_finite_column(env, node_lp, s, ctype, children, capacity, nchildren)
               : brn_split_general_column(env, node_lp, s, ctype, 1, children, capacity, nchildren);
  if (st) return st;
  if (*nchildren > 0) {
    s->fractional_count = 1;
    return 0;
  }
  // A violated set (the first one, at the LP solution when it is feasible),
  // else a violated indicator.
  if ((st = branch_on_sets_or_indicators(node_lp->solinfo && node_lp->solinfo->pfeas == 1 ? 1 : 0))) return st;
  if (*nchildren > 0) return 0;
  if (prior_status >= 1000) return prior_status;
  // Nothing left to split.  A node is closed only by a proof: a refused
  // point whose refusal proved that no better point has its integer values
  // closes it (its caller closes it), and so does a Benders master's
  // refusal, which its own rules settle.  A solve that reached the node's
  // optimum at a new point (or at all, for a node left unsolved) gives the
  // search a point to offer: the node's best, every integer column being
  // fixed.  Any other node can be neither closed nor branched: its bound
  // stays open.
  if (*state == MIP_STATE_REFUSED && (s->refusal_proven || (mip && mip->benders_master))) return 0;
  if (lp_optimal(node_lp->solnstat) && (*state == MIP_STATE_UNSOLVED ? solved_again : moved)) {
    s->resolved_point = 1;
    return 0;
  }
  // A simplex solve stopped at its iteration limit goes on from its basis
  // when the node is taken up again (step 3).
  if (node_lp->solnstat != VRN_STAT_ABORT_IT_LIM) s->node_unsettled = 1;
  return 0;
}

namespace {

// Two children on the indicator column of the most violated indicator at
// the node LP's values (the column's own choice rules otherwise).
int brn_branch_violated_indicators(Environment *env, vrnlp *node_lp, MipSearchRecord *s,
                                   const IndicatorSet *indicators, ChildBranch **children, int *capacity,
                                   int *nchildren) {
  const int n = node_lp->data->ncols;
  double *x = mip_work_doubles(env, s, MIP_WORK_BRANCH_X, std::max(n, 1));
  if (!x) return VRNERR_NO_MEMORY;
  std::fill(x, x + std::max(n, 1), 0.0);
  int st = n > 0 ? lp_read_lp_solution(env, node_lp, nullptr, nullptr, x, nullptr, nullptr, nullptr, 0, -1, 0, n - 1)
                 : 0;
  if (!st) st = mip_branch_on_indicator_column(env, node_lp, s, indicators, x, 1, children, capacity, nchildren);
  return st;
}

}  // namespace

void mip_set_branch_choice_hook(BranchChoiceHook hook) { g_branch_choice_hook.store(hook, std::memory_order_release); }

int mip_branch_node(Environment *env, MipObject *mip, vrnlp *node_lp, MipHolder *holder, const char *ctype,
                    const SosSetStore *sos, const IndicatorSet *indicators, int64_t depth, int64_t node_counter,
                    int *outcome, int *variable_branched, ChildBranch **children, int *capacity, int *nchildren,
                    int all_fixed) {
  MipSearchRecord *s = holder->search;
  int o = *outcome;
  *nchildren = 0;
  *variable_branched = 0;
  s->node_unsettled = 0;
  s->resolved_point = 0;
  s->unbounded_test = 0;
  double increment = 0;
  double best_estimate = env->mip_params->varsel == -1 ? 1e75 : -1e75;
  int st = 0;
  if (o == MIP_STATE_FRACTIONAL && !lp_optimal(node_lp->solnstat)) {
    if (lp_at_objective_limit(node_lp->solnstat)) {
      *outcome = MIP_STATE_CUTOFF;
      return 0;
    }
    o = MIP_STATE_UNSOLVED;
    s->fractional_count = 1;
  }
  bool settled = false;
  if (o == MIP_STATE_UNSOLVED || o == MIP_STATE_REFUSED) {
    st = brn_special_branch(env, mip, node_lp, holder, ctype, sos, indicators, 0, &o, children, capacity,
                            nchildren);
    // On a Benders master, a point refused without a cut because a
    // subproblem could not be solved at it says nothing of the node: the
    // subproblems are tried once more at it (a solution found is offered),
    // and a node that stays unsettled is branched on its integer columns
    // (the point's values fixed in one child, excluded in the other); with
    // every integer column fixed, the decomposed problem's LP settles it.
    const MipBendersServices &b = mip_benders_services;
    if (!st && o == MIP_STATE_REFUSED && *nchildren == 0 && s->benders_unsettled && mip && mip->benders_master &&
        b.settle_node) {
      int found = 0, unresolved = 1;
      double objective = 1e75;
      st = b.settle_node(env, node_lp, mip, s, 0, &found, &objective, &unresolved);
      // Whether some integer column is still open at the node.
      bool open = false;
      for (int j = 0; j < node_lp->data->ncols && !open; ++j)
        open = integer_type(ctype[j]) &&
               unscaled(node_lp, node_lp->data->ub, j) - unscaled(node_lp, node_lp->data->lb, j) > 1e-10;
      clk_charge(env_counter(env), 3 * static_cast<uint64_t>(node_lp->data->ncols));
      if (!st && unresolved && open) {
        st = brn_branch_integral_node(env, node_lp, holder, ctype, sos, children, capacity, nchildren, s->lp_x);
        if (!st && *nchildren == 0) st = VRNERR_SUBPROB_SOLVE;
      }
      if (!st && unresolved && !open) {
        st = b.settle_node(env, node_lp, mip, s, 1, &found, &objective, &unresolved);
        if (!st && unresolved) st = VRNERR_SUBPROB_SOLVE;
      }
      if (!st && !unresolved) settled = true;
      if (!st && *nchildren > 0) s->fractional_count = 1;
    }
  } else if (o == MIP_STATE_FRACTIONAL) {
    const bool sets_violated = sos && sos->count > 0 && s->sos_infeasibility_count > 0;
    double node_estimate = 0, score = -1e75;
    int priority = 0;
    if (s->fractional_count < 1 && indicators && s->indicator_infeasibility_count > 0) {
      // Integral but breaking indicators: branch on an indicator column.
      st = brn_branch_violated_indicators(env, node_lp, s, indicators, children, capacity, nchildren);
    } else if (s->fractional_count < 1 && s->product_violation && mip && mip->quad_problem && !sets_violated) {
      // Integral but breaking a product of the linearised objective: a
      // spatial branching on a factor.  Without a candidate (every violation
      // within the minimum) the point is taken as it is: its polish made it
      // a candidate already.
      st = brn_branch_quadratic(env, mip, node_lp, s, &o, children, capacity, nchildren);
      if (!st && *nchildren == 0) {
        *outcome = o == MIP_STATE_INFEASIBLE ? o : MIP_STATE_INTEGRAL;
        return 0;
      }
    } else if (s->fractional_count < 1) {
      if (!sets_violated && !all_fixed && !s->forced_branch)
        st = brn_branch_integral_node(env, node_lp, holder, ctype, sos, children, capacity, nchildren);
    } else {
      int strong = 0;
      st = brn_select_branch_var(env, mip, node_lp, holder, ctype, sos, mip ? mip->weights[0] : 0.5, indicators,
                                 &node_estimate, &priority, &score, &strong, 0, static_cast<int>(depth),
                                 node_counter, children, capacity, nchildren);
      if (!st && *nchildren > 0) {
        *variable_branched = 1;
        if (const BranchChoiceHook hook = g_branch_choice_hook.load(std::memory_order_acquire))
          hook(env->sub_mip_depth, (*children)[0].column, (*children)[0].kind, strong);
      }
    }
    // A column branching on a wide general integer may give way to a
    // spatial branching on a violated product.
    if (!st && s->fractional_count >= 1 && *nchildren > 0 && mip && mip->quad_problem) {
      const int before = *nchildren;
      const char kind = (*children)[0].kind;
      const int column = (*children)[0].column;
      st = brn_branch_quadratic(env, mip, node_lp, s, &o, children, capacity, nchildren);
      if (!st && o == MIP_STATE_INFEASIBLE) {
        *nchildren = 0;
        *outcome = o;
        return 0;
      }
      if (!st && (*nchildren != before || (*children)[0].kind != kind || (*children)[0].column != column))
        *variable_branched = 0;
    }
    // A violated set may branch the node instead of the column.
    if (!st && sets_violated) {
      const int before = *nchildren;
      const char kind = before > 0 ? (*children)[0].kind : 'N';
      st = brn_branch_on_sos(env, mip, node_lp, s, ctype, sos, indicators, &node_estimate, &priority, &score,
                             children, capacity, nchildren, 0);
      if (!st && *nchildren > 0 && (*children)[0].kind != kind) *variable_branched = 0;
    }
    (void)best_estimate;
    increment = node_estimate;
    // A node that must be branched and gives no child at its point: the
    // special branching takes it as a node its LP did not settle (state 3).
    // It solves the LP again from its basis and branches on what the new
    // point or the bounds leave open (a general column, a set, an
    // indicator); with nothing left the node keeps its bound (or gives the
    // search the point its LP reached anew), never closed without a proof.
    if (!st && *nchildren == 0) {
      o = MIP_STATE_UNSOLVED;
      st = brn_special_branch(env, mip, node_lp, holder, ctype, sos, indicators, 0, &o, children, capacity,
                              nchildren);
    }
  }
  if (st) return st;
  // 7, 8. Estimates of the children.
  for (int k = 0; k < *nchildren; ++k) {
    ChildBranch *c = &(*children)[k];
    double e = increment;
    if (s->variable_select == 2 && o == MIP_STATE_FRACTIONAL && (c->kind == 'D' || c->kind == 'U') && mip &&
        mip->pseudocosts) {
      const double x = c->value, f = x - std::floor(x + 1e-10);
      const double down = brn_pseudocost_estimate(env, mip->pseudocosts, c->column, -f);
      const double up = brn_pseudocost_estimate(env, mip->pseudocosts, c->column, 1 - f);
      e = std::max(c->objective - s->lp_objective, increment - std::min(down, up) + (c->kind == 'U' ? up : down));
    }
    brn_child_set_estimate(c, e);
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(*nchildren));
  if (o == MIP_STATE_REFUSED && *nchildren == 0 && mip && mip->benders_master) {
    // On a Benders master whose columns are all integer the refused point is
    // completed by its subproblems, which settles the node; a node whose
    // subproblems cannot be solved cannot be closed.
    const MipBendersServices &b = mip_benders_services;
    if (!settled && b.complete_node && b.pure_integer && b.pure_integer(mip->benders_master)) {
      int found = 0, unresolved = 1;
      double objective = 1e75;
      if ((st = b.complete_node(env, node_lp, mip, s, &found, &objective, &unresolved))) return st;
      if (unresolved) return VRNERR_SUBPROB_SOLVE;
    }
    o = MIP_STATE_INFEASIBLE;
  } else if (o == MIP_STATE_REFUSED && *nchildren == 0 && s->refusal_proven) {
    // The refusal proved that no better point has the node's integer values,
    // and nothing is left to split.  Every other refused node without
    // children stays open: its point offered again once solved anew, else
    // its bound kept.
    o = MIP_STATE_INFEASIBLE;
  }
  if (env->mip_params->incumbent_reductions == 0 && o == MIP_STATE_INTEGRAL && *nchildren == 0 &&
      env->mip_params->pool_hold == 0)
    o = MIP_STATE_UNSOLVED;
  *outcome = o;
  return 0;
}
