// indicator_branch: violated indicators at a node LP solution.  An indicator is
// active at x when its indicator column rounds to the active value (a fixed
// column by its lower bound); its violation is how far the constrained
// column lies beyond the right-hand side, beyond the feasibility tolerance.
// The search lists the indicator columns of violated indicators as extra
// branching candidates (scored by violation over big-M), scores indicator
// columns for branching, estimates the degradation of branching on them from
// row prices, and, when nothing else is left to branch on, splits an
// indicator column into its two values.
#include "mip/branch/indicator_branch.h"

#include <algorithm>
#include <cmath>

#include "mip/tree/node.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/branch/variable_select.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kTiny = 1e-10;

double scale_of(const vrnlp *lp, int j) {
  const double *s = lp->data->colscale_applied;
  return s && lp_is_scaled(lp) ? s[j] : 1.0;
}

double unscaled(const vrnlp *lp, int j, double b) {
  if (std::fabs(b) >= 1e20 || b == 0.0) return b;
  return b / scale_of(lp, j);
}

bool fixed(const vrnlp *lp, int j) { return lp->data->ub[j] - lp->data->lb[j] < kTiny; }

// Is entry i active at x (its indicator column rounded, a fixed one by its
// lower bound)?
bool active(const vrnlp *lp, const IndicatorSet *set, int i, const double *x) {
  const int state = set->state[i];
  if (state == 4) return true;
  const int z = set->indicator_column[i];
  if (z < 0) return state == -1;
  const bool one = fixed(lp, z) ? lp->data->lb[z] > 0 : x[z] > 0.5;
  return state == 1 ? one : !one;
}

// The violation of entry i at x with tolerance tol (0 when within it).
double violation(const IndicatorSet *set, int i, const double *x, double tol) {
  const double d = x[set->constrained_column[i]] - set->rhs[i];
  switch (set->sense[i]) {
    case 'L': return d > tol ? d : 0.0;
    case 'G': return d < -tol ? -d : 0.0;
    default: return std::fabs(d) > tol ? std::fabs(d) : 0.0;
  }
}

// Do the bounds of the constrained column already imply entry i?
bool implied_by_bounds(const vrnlp *lp, const IndicatorSet *set, int i) {
  const int s = set->constrained_column[i];
  const double r = set->rhs[i];
  const double l = unscaled(lp, s, lp->data->lb[s]), u = unscaled(lp, s, lp->data->ub[s]);
  const bool g_open = r - l > kTiny, l_open = r - u < -kTiny;
  switch (set->sense[i]) {
    case 'G': return !g_open;
    case 'L': return !l_open;
    default: return !g_open && !l_open;
  }
}

// The column of entry k of a candidate list: a basis position mapped through
// the head when the node LP holds a simplex solution, else the column.
int listed_column(const vrnlp *lp, int32_t entry) {
  const SolutionInfo *s = lp->solinfo;
  const bool head = s && s->available && s->head && s->xbasic && (s->method == 1 || s->method == 2);
  return head && entry >= 0 && entry < lp->data->nrows ? s->head[entry] : entry;
}

bool live(const IndicatorSet *set, int i) {
  return !(set->skip && set->skip[i]) && set->state[i] != 5;
}

// Up and down costs of moving column j from the prices of its rows (rows at
// or above row_limit left out).
void column_costs(const vrnlp *lp, int j, const double *lo, const double *hi, int row_limit, double *up, double *down,
                  WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const double c = d->obj[j] * d->objsen;
  double U = std::max(c, 0.0), D = std::max(-c, 0.0);
  const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
  for (int64_t k = b; k < e; ++k) {
    const int i = d->matind[k];
    if (i >= row_limit) continue;
    const double v = d->matval[k];
    if (v > 0) {
      U += v * hi[i];
      D += v * lo[i];
    } else {
      U -= v * lo[i];
      D -= v * hi[i];
    }
  }
  clk_charge(counter, 5u * static_cast<uint64_t>(e - b));
  *up = U;
  *down = D;
}

}  // namespace

int mip_collect_violated_indicators(Environment *env, vrnlp *lp, const IndicatorSet *set, const double *x, int n,
                                    int capacity, int32_t *list, double *scores, int32_t *work_flags, int *added,
                                    double *sum) {
  *added = 0;
  *sum = 0;
  if (!set || set->count == 0) return 0;
  const double eprhs = env->lp_params->eprhs;
  WorkCounter *counter = env_counter(env);
  const int ncols = lp->data->ncols;
  auto flag = [&](int32_t entry, int32_t value) {
    const int j = listed_column(lp, entry);
    if (j >= 0 && j < ncols) work_flags[j] = value;
  };
  for (int k = 0; k < n; ++k) flag(list[k], 1);
  clk_charge(counter, 2u * static_cast<uint64_t>(std::max(n, 0)) + 5u * static_cast<uint64_t>(set->count));
  int count = n;
  for (int i = 0; i < set->count && count < capacity; ++i) {
    const int z = set->indicator_column[i];
    if (!live(set, i) || z < 0 || work_flags[z]) continue;
    const bool zfixed = fixed(lp, z);
    if (zfixed && count > 0) continue;
    if (!active(lp, set, i, x)) continue;
    const double v = violation(set, i, x, eprhs);
    if (v == 0.0) continue;
    if (zfixed && implied_by_bounds(lp, set, i)) continue;
    list[count] = z;
    scores[count] = set->big_m ? v / set->big_m[i] : v;
    ++count;
    work_flags[z] = 1;
    *sum += v;
  }
  for (int k = 0; k < n; ++k) flag(list[k], 0);
  for (int k = n; k < count; ++k) work_flags[list[k]] = 0;
  clk_charge(counter, 3u * static_cast<uint64_t>(count));
  *added = count - n;
  return 0;
}

double mip_indicator_violation_ratio(const IndicatorSet *set, const double *x, int column, WorkCounter *counter,
                                     double tolerance) {
  if (!set || !set->by_indicator_start || !set->by_indicator_entries) return 0.0;
  const uint32_t b = set->by_indicator_start[column], e = set->by_indicator_start[column + 1];
  if (b == e) return 0.0;
  clk_charge(counter, 4u * static_cast<uint64_t>(e - b));
  const double v = x[column];
  double total = 0;
  int looked = 0;
  for (uint32_t p = b; p < e; ++p) {
    const int i = set->by_indicator_entries[p];
    if (set->skip && set->skip[i]) continue;
    if ((set->state[i] == 1 && v < 0.5) || (set->state[i] == -1 && v >= 0.5)) continue;
    const double w = violation(set, i, x, tolerance);
    total += set->big_m ? w / set->big_m[i] : w;
    ++looked;
  }
  return looked ? total / looked : -1.0;
}

void mip_indicator_column_branch_estimates(const MipObject *mip, const vrnlp *lp, const IndicatorSet *set, int column,
                                           const double *x, const double *lo, const double *hi, double *down,
                                           double *up, WorkCounter *counter) {
  const double a = std::clamp(x[column], 0.0, 1.0);
  const double f = lp->data->colscale_applied ? lp->data->colscale_applied[column] : 1.0;
  double U = 0, D = 0;
  column_costs(lp, column, lo, hi, lp->data->nrows, &U, &D, counter);
  *down += f * a * D;
  *up += f * (1 - a) * U;
  if (!set || !set->by_indicator_start || !set->by_indicator_entries) return;
  const int rows = mip && mip->transformed_rows >= 0 ? mip->transformed_rows : lp->data->nrows;
  const uint32_t b = set->by_indicator_start[column], e = set->by_indicator_start[column + 1];
  for (uint32_t p = b; p < e; ++p) {
    const int i = set->by_indicator_entries[p];
    if (set->skip && set->skip[i]) continue;
    const double w = violation(set, i, x, 0.0);
    if (w == 0.0) continue;
    double Us = 0, Ds = 0;
    column_costs(lp, set->constrained_column[i], lo, hi, rows, &Us, &Ds, counter);
    const char sense = set->sense[i];
    const double cost = sense == 'L' ? Ds : sense == 'G' ? Us : Us + Ds;
    if (set->state[i] < 1) *down += w * cost * f;
    else *up += w * cost * f;
  }
}

int mip_indicator_degradation_estimates(Environment *env, vrnlp *lp, const IndicatorSet *set, int n,
                                        const int32_t *candidates, const double *x, double tolerance, double *down,
                                        double *up, int32_t *column_work, MipSearchRecord *search) {
  for (int i = 0; i < n; ++i) down[i] = up[i] = 0.0;
  const SolutionInfo *si = lp->solinfo;
  // The QP simplex is not run at nodes: a quadratic problem has no usable
  // basis here, and neither has an LP that is not optimal.
  if (n <= 0 || lp_has_qp_data(lp) || lp->solnstat != VRN_STAT_OPTIMAL || !si || !si->available || !si->head ||
      !si->xbasic || !(si->method == 1 || si->method == 2))
    return 0;
  const ProblemData *d = lp->data;
  const int ncols = d->ncols, m = d->nrows;
  WorkCounter *counter = env_counter(env);
  // Basis positions of the columns, kept as position + 1 in the zeroed work
  // array and cleared again at the end.
  for (int p = 0; p < m; ++p)
    if (si->head[p] >= 0 && si->head[p] < ncols) column_work[si->head[p]] = p + 1;
  clk_charge(counter, 2u * static_cast<uint64_t>(m));
  auto clear = [&]() {
    for (int p = 0; p < m; ++p)
      if (si->head[p] >= 0 && si->head[p] < ncols) column_work[si->head[p]] = 0;
  };
  // The cost of moving column j by one unit down and up: its reduced cost
  // when nonbasic, the per-unit dual estimates when basic.
  int status = 0;
  auto unit_costs = [&](int j, double *dc, double *uc) -> bool {
    const int p = column_work[j] - 1;
    if (p >= 0) {
      int usable = 0;
      const int32_t pos = p;
      if ((status = brn_degradation_rates(env, lp, search, 1, &pos, dc, uc, &usable))) return false;
      return usable != 0;
    }
    double dj = 0;
    if (lp_read_lp_solution(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr, &dj, 0, -1, j, j)) return false;
    *dc = *uc = std::fabs(dj);
    return true;
  };
  const bool indexed = set && set->by_indicator_start && set->by_indicator_entries;
  for (int c = 0; c < n && !status; ++c) {
    const int j = candidates[c];
    const double v = x[j];
    const bool has_ind = indexed && set->by_indicator_start[j] != set->by_indicator_start[j + 1];
    double dc = 0, uc = 0;
    if (!unit_costs(j, &dc, &uc)) {
      if (status) break;
      continue;
    }
    if (column_work[j] == 0) {
      // Nonbasic: its reduced cost on the side that leaves its bound.
      if (v < 0.5) up[c] = uc;
      else down[c] = dc;
    } else if (has_ind) {
      down[c] = v > tolerance ? dc * v : 0.0;
      up[c] = v < 1 - tolerance ? uc * (1 - v) : 0.0;
    } else {
      const double f = v - std::floor(v);
      down[c] = dc * f;
      up[c] = uc * (1 - f);
    }
    if (has_ind) {
      const uint32_t b = set->by_indicator_start[j], e = set->by_indicator_start[j + 1];
      clk_charge(counter, 4u * static_cast<uint64_t>(e - b));
      for (uint32_t q = b; q < e && !status; ++q) {
        const int i = set->by_indicator_entries[q];
        if (set->skip && set->skip[i]) continue;
        const int state = set->state[i];
        if (!((state == 1 && v >= 0.5) || (state == -1 && v < 0.5))) continue;
        const double w = violation(set, i, x, tolerance);
        if (w == 0.0) continue;
        const int sc = set->constrained_column[i];
        double sd = 0, su = 0;
        if (!unit_costs(sc, &sd, &su)) continue;
        // Removing the violation moves s down when it lies above the rhs.
        const double cost = w * (x[sc] > set->rhs[i] ? sd : su);
        double &side = state == -1 ? down[c] : up[c];
        side = std::max(side, cost);
      }
    }
    down[c] = std::max(down[c], 0.0);
    up[c] = std::max(up[c], 0.0);
  }
  clk_charge(counter, 3u * static_cast<uint64_t>(n));
  clear();
  return status;
}

int mip_branch_on_indicator_column(Environment *env, vrnlp *lp, MipSearchRecord *search, const IndicatorSet *set,
                                   const double *x, int prefer_violated, ChildBranch **children, int *capacity,
                                   int *nchildren) {
  *nchildren = 0;
  if (!set || set->count == 0) return 0;
  const double eprhs = env->lp_params->eprhs;
  WorkCounter *counter = env_counter(env);
  clk_charge(counter, 3u * static_cast<uint64_t>(set->count));
  int column = -1;
  if (prefer_violated && x) {
    double most = eprhs;
    for (int i = 0; i < set->count; ++i) {
      const int z = set->indicator_column[i];
      if (!live(set, i) || z < 0 || fixed(lp, z)) continue;
      const double v = violation(set, i, x, eprhs);
      if (v > most) {
        most = v;
        column = z;
      }
    }
  }
  for (int i = 0; i < set->count && column < 0; ++i) {
    const int z = set->indicator_column[i];
    if (live(set, i) && z >= 0 && !fixed(lp, z)) column = z;
  }
  if (column < 0) {
    // Every indicator column is fixed: one whose active entry the bounds of
    // its constrained column do not imply yet.
    for (int i = 0; i < set->count && column < 0; ++i) {
      const int z = set->indicator_column[i];
      if (!live(set, i) || z < 0) continue;
      const bool one = lp->data->lb[z] > 0;
      const bool on = set->state[i] == 4 || (set->state[i] == 1 ? one : !one);
      if (on && !implied_by_bounds(lp, set, i)) column = z;
    }
  }
  if (column < 0) return 0;
  if (*capacity < 2) {
    if (int st = brn_grow_child_branches(env, children, capacity, 2)) return st;
  }
  const int64_t down_seq = mip_next_node_seqnum(search);
  const int64_t up_seq = mip_next_node_seqnum(search);
  brn_init_child_branch(env, &(*children)[0], 'U', column, -1, up_seq, 0.5, search->lp_objective, 0.0);
  brn_init_child_branch(env, &(*children)[1], 'D', column, -1, down_seq, 0.5, search->lp_objective, 0.0);
  *nchildren = 2;
  return 0;
}
