// rounding: rounding and fix-and-propagate heuristics (see rounding.h).
#include "mip/heur/rounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mip/heur/common.h"
#include "mip/node/callback_invoke.h"
#include "mip/records/incumbent.h"
#include "mip/structure/propagation.h"
#include "mip/tree/node.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/node/lazy.h"
#include "mip/records/row_view.h"
#include "mip/structure/locks.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

bool is_integer_type(char t) { return t == 'B' || t == 'I' || t == 'N'; }


}  // namespace

// ---------------------------------------------------------------------------
// Id 2: slack-aware rounding

bool heur_slack_rounding_passes(const ProblemData *d, const double *lb, const double *ub, double tau, double t,
                                SlackRoundingArrays *a, double *estimate_io, uint64_t *work_io) {
  // x enters holding the point to round and is rounded in place. A true return means the rounding
  // got stuck: x may then be partly rounded, although the estimate and the work are still written
  // back.
  const int n = d->ncols, m = d->nrows;
  double *x = a->x, *slack = a->slack, *room_up = a->room_up, *room_down = a->room_down;
  int *head = a->head, *next = a->next;
  // Costs are multiplied by s, so a maximisation (negative objsen) is handled as a minimisation.
  const double s = d->objsen < 0 ? -1.0 : 1.0;
  uint64_t work = 5 * static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(n);
  // Row activities give the slacks (less-or-equal form: 'G' rows negated).
  for (int i = 0; i < m; ++i) {
    slack[i] = 0;
    head[i] = -1;
  }
  for (int j = 0; j < n; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) slack[d->matind[k]] += d->matval[k] * x[j];
  // With 'G' rows negated, a nonnegative slack means satisfied for both inequality senses. A row x
  // >= 3 at x = 5 gets slack -1 * (3 - 5) = 2.
  auto form = [&](int i) { return d->sense[i] == 'G' ? -1.0 : 1.0; };
  for (int i = 0; i < m; ++i) {
    const double act = slack[i];
    slack[i] = form(i) * (d->rhs[i] - act);
    // The rooms say how far other columns may raise or lower the activity. An inequality may fall
    // without limit, hence 1e75; other senses start with no room and gain some only from their
    // singleton columns.
    if (d->sense[i] == 'L' || d->sense[i] == 'G') {
      room_up[i] = slack[i];
      room_down[i] = 1e75;
    } else {
      room_up[i] = room_down[i] = 0;
    }
  }
  // Singleton columns in column order per row.
  for (int j = n - 1; j >= 0; --j) {
    next[j] = -1;
    if (d->matcnt[j] != 1) continue;
    const int i = d->matind[d->matbeg[j]];
    next[j] = head[i];
    head[i] = j;
  }
  for (int i = 0; i < m; ++i)
    for (int k = head[i]; k >= 0; k = next[k]) {
      // A singleton can cancel a change made by others, so its distance to a bound times its
      // coefficient adds room. With a = 2, x = 3 and lower bound 0 it can give back 6 units, and
      // room_up grows by 6.
      const double a = form(i) * d->matval[d->matbeg[k]];
      work += 6;
      if (a <= 0) {
        room_up[i] += (ub[k] - x[k]) * (-a);
        if (room_down[i] < 1e75) room_down[i] += (x[k] - lb[k]) * (-a);
      } else {
        room_up[i] += (x[k] - lb[k]) * a;
        if (room_down[i] < 1e75) room_down[i] += (ub[k] - x[k]) * a;
      }
    }
  double estimate = *estimate_io;
  bool failure = false;
  // Pass 1: integer columns with more than one entry.
  for (int j = 0; j < n && !failure; ++j) {
    work += 2;
    if (!is_integer_type(d->ctype[j]) || d->matcnt[j] <= 1) continue;
    // Adding tau before the floor lets a value just below an integer count as integral: with tau =
    // 1e-6, 2.9999999 floors to 3, f is slightly negative and the column is skipped.
    const double f = x[j] - std::floor(x[j] + tau);
    if (f <= tau || f >= 1 - tau) continue;
    if (x[j] < lb[j] || x[j] > ub[j]) failure = true;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    bool up_ok = true, down_ok = true;
    for (int64_t k = b; k < e; ++k) {
      const int i = d->matind[k];
      const double a = form(i) * d->matval[k];
      work += 4;
      if (a > 0) {
        // Rounding up raises the activity by a * (1 - f), rounding down lowers it by a * f. For a
        // = 2 and x = 3.25 these are 1.5 and 0.5, each compared with the room on its own side.
        if (a * (1 - f) > room_up[i] + t) up_ok = false;
        if (a * f > room_down[i] + t) down_ok = false;
      } else {
        if (a * (f - 1) > room_down[i] + t) up_ok = false;
        if (-a * f > room_up[i] + t) down_ok = false;
      }
    }
    double change;
    if (up_ok && down_ok) change = d->obj[j] * s > 0 ? 1 - f : -f;
    else if (up_ok) change = 1 - f;
    else if (down_ok) change = -f;
    else {
      failure = true;
      break;
    }
    x[j] += change;
    estimate += d->obj[j] * s * change;
    for (int64_t k = b; k < e; ++k) {
      const int i = d->matind[k];
      double delta = form(i) * d->matval[k] * change;
      work += 4;
      // Only the side that is used up is charged; the opposite room gets no credit, which keeps
      // later direction tests cautious.
      if (delta > 0) room_up[i] -= delta;
      else if (delta < 0 && room_down[i] < 1e75) room_down[i] += delta;
      // Rows of sense 'E' and 'R' pass each change on to their singletons. An inequality calls on
      // them only if the change would overrun its slack.
      if (d->sense[i] == 'E' || d->sense[i] == 'R' || slack[i] <= delta - t) {
        // The row's singleton columns absorb the change.
        for (int q = head[i]; q >= 0 && std::fabs(delta) >= t; q = next[q]) {
          const double bq = form(i) * d->matval[d->matbeg[q]];
          double move = -delta / bq;
          if (x[q] + move > ub[q] + t) move = ub[q] - x[q];
          if (x[q] + move < lb[q] - t) move = lb[q] - x[q];
          x[q] += move;
          delta += bq * move;
          estimate += d->obj[q] * s * move;
        }
      } else {
        slack[i] -= delta;
      }
    }
  }
  // Pass 2: integer columns with one entry.
  for (int j = 0; j < n && !failure; ++j) {
    work += 2;
    // These columns come last because the first pass may have moved them to fractional values
    // while absorbing changes.
    if (!is_integer_type(d->ctype[j]) || d->matcnt[j] != 1) continue;
    const double f = x[j] - std::floor(x[j] + tau);
    if (f <= tau || f >= 1 - tau) continue;
    work += 3;
    if (x[j] < lb[j] || x[j] > ub[j]) {
      failure = true;
      break;
    }
    const int i = d->matind[d->matbeg[j]];
    if (d->sense[i] != 'L' && d->sense[i] != 'G') {
      failure = true;
      break;
    }
    const double a = form(i) * d->matval[d->matbeg[j]];
    const bool up_ok = a <= 0 || a * (1 - f) <= slack[i] + t;
    const bool down_ok = a >= 0 || -a * f <= slack[i] + t;
    double change;
    if (up_ok) change = 1 - f;
    else if (down_ok) change = -f;
    else {
      failure = true;
      break;
    }
    x[j] += change;
    estimate += d->obj[j] * s * change;
    // Another singleton of the same row may follow, and its test must see the slack that is left.
    slack[i] -= a * change;
  }
  *estimate_io = estimate;
  *work_io += work;
  return failure;
}

// Rounds the node LP solution with the two passes above and has the result completed on the node
// LP. A non-optimal LP, stuck rounding or an estimate no better than the cutoff leaves *found at
// 0.
int heur_slack_aware_rounding(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp,
                              MipHolder *node_ctx, MipCallbackData *lp_ctx, MipNode *, int *found,
                              double *objective, int thread_slot) {
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  if (!rec || !mip || !mip->incumbent) return 0;
  const ProblemData *d = problem->data;
  if (!d->ctype || d->colscale_applied) return 0;
  WorkCounter *counter = env_counter(env);
  const double cutoff = mip_get_cutoff(env, mip->incumbent);
  double z = 1e75;
  int st = heur_solve_node_lp(env, mip, problem, node_lp, node_ctx, lp_ctx, &z, nullptr);
  if (st || !lp_is_optimal(node_lp)) return st;
  const int n = d->ncols, m = d->nrows;
  HeurArray<double> x(env, n), slack(env, m), room_up(env, m), room_down(env, m);
  HeurArray<int> head(env, m), next(env, n);
  if (!x.ok() || !slack.ok() || !room_up.ok() || !room_down.ok() || !head.ok() || !next.ok())
    return VRNERR_NO_MEMORY;
  if ((st = lp_get_x(env, node_lp, x.p, 0, n - 1))) return st;
  const double *glb = mip->lower_bounds, *gub = mip->upper_bounds;
  SlackRoundingArrays arr{x.p, slack.p, room_up.p, room_down.p, head.p, next.p};
  // The passes add the cost of each move to the LP value, so the cutoff test below needs no
  // further LP solve.
  double estimate = z;
  uint64_t work = 0;
  const bool failure = heur_slack_rounding_passes(d, glb ? glb : d->lb, gub ? gub : d->ub,
                                                   rec->integrality_tolerance, env->lp_params->eprhs, &arr,
                                                   &estimate, &work);
  clk_charge(counter, work);
  if (failure || estimate >= cutoff) return 0;
  if ((st = heur_solve_node_lp(env, mip, problem, node_lp, node_ctx, lp_ctx, &z, nullptr)) || !lp_is_optimal(node_lp))
    return st;
  // Once the guard reports status 0 no path returns early: the completion's status is handed
  // through the restore and then through finish.
  HeurNodeGuard guard(env, mip, problem, node_lp, node_ctx, lp_ctx);
  if ((st = guard.status())) return st;
  st = heur_solve_with_fixings(env, mip, problem, node_lp, node_ctx, lp_ctx, x.p, 0, 0, nullptr, 0, nullptr, nullptr,
                               nullptr, found, nullptr, objective, thread_slot);
  st = heur_restore_node_lp(env, problem, mip, node_lp, node_ctx, lp_ctx, d->ctype, d->sos,
                            static_cast<const IndicatorSet *>(d->indicators), nullptr, 0, st);
  return guard.finish(st);
}

// ---------------------------------------------------------------------------
// Ids 8 and 11 to 13: fix and propagate

namespace {

// The violation of a row over [row_min, row_max] on its two sides ('L' side:
// row_min - rhs, 'G' side: rhs - row_max); a side the sense does not have is
// -1e75.
void side_violations(char sense, double rhs, double lo, double hi, double *w) {
  // A positive entry means that even the best activity in the range breaks that side. An 'L' row
  // with right-hand side 10 and range [12, 15] gives w[0] = 2.
  w[0] = sense == 'L' || sense == 'E' ? lo - rhs : -1e75;
  w[1] = sense == 'G' || sense == 'E' ? rhs - hi : -1e75;
}

// For lo <= hi the two sides of an equality cannot both be positive, since they add up to lo - hi,
// so the larger one is the row's violation.
bool violated(const double *w, double t) { return std::max(w[0], w[1]) >= t; }

}  // namespace

// The score of moving a row's activity range by delta: the change of the
// violated-row count, of the total violation, and the number of unit moves
// after which the row's state would change (*step lowered, never raised).
void heur_row_shift_score(double t, double rhs, double row_min, double row_max, double delta, char sense,
                          int *count_change, double *violation_change, double *step) {
  // The caller seeds step with 1e75 and passes it through all rows of a column, so it ends as the
  // minimum over them.
  double before[2], after[2];
  side_violations(sense, rhs, row_min, row_max, before);
  side_violations(sense, rhs, row_min + delta, row_max + delta, after);
  const bool was = violated(before, t), now = violated(after, t);
  *count_change = 0;
  *violation_change = 0;
  // One unit already flips the row's state, so the step is capped at 1.
  if (was != now) {
    *count_change = now ? 1 : -1;
    *step = std::min(*step, 1.0);
  }
  for (int k = 0; k < 2; ++k) {
    if (before[k] <= -1e74) continue;
    *violation_change += std::max(0.0, after[k]) - std::max(0.0, before[k]);
    if (was == now) {
      // The quotient below is the number of units until the side's value reaches zero. A violation
      // of 6 that falls to 4 gives 6 / 2 = 3; a satisfied side going from -6 to -4 gives -6 / -2 =
      // 3. The 1e-10 thresholds keep the divisor away from zero.
      const bool row_violated = before[k] >= t;
      const bool falls = before[k] - after[k] > 1e-10, rises = after[k] - before[k] > 1e-10;
      if ((row_violated && falls) || (!row_violated && rises))
        *step = std::min(*step, before[k] / (before[k] - after[k]));
    }
  }
}

// Propagates the box, fixes the integer columns that stay open by a simple rule and leaves the
// rest to the LP. A null node skips the node LP solve and the pack. An infeasible box, or a bound
// that reaches the cutoff, returns 0 with *found 0.
int heur_propagate_and_complete(double cutoff, Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp,
                                MipHolder *node_ctx, MipCallbackData *lp_ctx, MipNode *node, const double *lo,
                                const double *up, int *found, double *objective, int thread_slot) {
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  if (!rec) return 0;
  const ProblemData *d = problem->data;
  const int n = d->ncols;
  HeurArray<double> L(env, n), U(env, n), X(env, n);
  HeurArray<int32_t> lflag(env, n), uflag(env, n);
  if (!L.ok() || !U.ok() || !X.ok() || !lflag.ok() || !uflag.ok()) return VRNERR_NO_MEMORY;
  // Propagation is given these copies because heur_fix_and_propagate may go on shifting its own
  // box after a completion.
  std::memcpy(L.p, lo, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(U.p, up, sizeof(double) * static_cast<size_t>(n));
  std::memset(lflag.p, 0, sizeof(int32_t) * static_cast<size_t>(n));
  std::memset(uflag.p, 0, sizeof(int32_t) * static_cast<size_t>(n));
  uint64_t work = 4 * static_cast<uint64_t>(n);
  PropagationView view;
  mip_fill_propagation_view(&view, problem, mip, rec, nullptr, nullptr, d->sense, nullptr);
  view.lower = L.p;
  view.upper = U.p;
  int64_t count = 0;
  double bound = -1e75;
  const int infeasible = mip_propagate_bounds(nullptr, env, mip, rec, &view, 2, 0, 1, 0, 0, nullptr, nullptr, 0,
                                              lflag.p, uflag.p, &count, nullptr, &bound, nullptr, nullptr);
  if (infeasible || bound >= cutoff) {
    clk_charge(env_counter(env), work);
    return 0;
  }
  // Down to depth 19 the LP point guides the rounding. Deeper nodes still solve the LP, but only
  // its value is used, for the cutoff test.
  const bool use_x = node && node->depth <= 19;
  HeurNodePack pack{};
  bool packed = false;
  int st = 0;
  if (node) {
    double z = 1e75;
    st = heur_solve_node_lp(env, mip, problem, node_lp, node_ctx, lp_ctx, &z, X.p);
    if (st || !lp_is_optimal(node_lp)) {
      clk_charge(env_counter(env), work);
      return st;
    }
    // After a successful pack each exit has to release it, the cutoff exit just below included.
    if ((st = heur_pack_node_lp(env, node_lp, rec, &pack))) return st;
    packed = true;
    if (z >= cutoff) {
      return heur_release_node_pack(env, mip, problem, node_ctx, lp_ctx, &pack, 0);
    }
  }
  const double s = d->objsen < 0 ? -1.0 : 1.0;
  for (int j = 0; j < n; ++j) {
    if (!is_integer_type(d->ctype[j]) || !(L[j] < U[j])) continue;
    if (use_x) {
      const double xj = X[j];
      if (L[j] <= xj && xj <= U[j]) {
        // An LP value of 2.4 narrows the box to [2, 3], while 3.0000001 collapses it to [3, 3]
        // thanks to the 1e-6 margins. The cost rule below then picks one end.
        L[j] = std::floor(xj + 1e-6);
        U[j] = std::ceil(xj - 1e-6);
      } else if (xj > U[j]) {
        L[j] = U[j];
      } else {
        U[j] = L[j];
      }
    }
    double v;
    // Between finite ends, a cost of zero or less takes the upper one and a positive cost the
    // lower: [2, 3] gives 3 for cost -1 and 2 for cost 1. An end beyond 1e20 counts as infinite
    // and yields to the other; 0 is used when both are.
    if (L[j] <= -1e20) v = U[j] >= 1e20 ? 0.0 : U[j];
    else if (U[j] < 1e20 && d->obj[j] * s <= 0) v = U[j];
    else v = L[j];
    L[j] = U[j] = v;
  }
  work += 3 * static_cast<uint64_t>(n);
  clk_charge(env_counter(env), work);
  st = heur_solve_with_fixings(env, mip, problem, node_lp, node_ctx, lp_ctx, L.p, 0, 0, nullptr, 0, nullptr,
                               use_x ? X.p : nullptr, nullptr, found, nullptr, objective, thread_slot);
  if (packed) {
    st = heur_restore_node_lp(env, problem, mip, node_lp, node_ctx, lp_ctx, d->ctype, d->sos,
                              static_cast<const IndicatorSet *>(d->indicators), node, 0, st);
    st = heur_release_node_pack(env, mip, problem, node_ctx, lp_ctx, &pack, st);
  } else {
    // Without a node the fixings stay until the dispatcher puts the node LP back.
    st = heur_restore_node_lp(env, problem, mip, node_lp, node_ctx, lp_ctx, d->ctype, d->sos,
                              static_cast<const IndicatorSet *>(d->indicators), nullptr, 0, st);
  }
  return st;
}

// A local search over a box in which the candidates are fixed and the other columns keep their
// bounds. Each sweep shifts candidates one at a time to lower V, the count of violated rows plus
// one if the objective misses the cutoff. A box with V at 0 goes to heur_propagate_and_complete.
int heur_fix_and_propagate(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                           MipCallbackData *lp_ctx, MipNode *node, const double *start, int shuffle_first,
                           int *found, double *objective, int thread_slot) {
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  if (!rec || !mip || !mip->incumbent || !start || rec->skip_lp_heuristics || !mip->lower_bounds) return 0;
  const ProblemData *d = problem->data;
  if (!d->ctype || d->colscale_applied) return 0;
  MipRowView view;
  // Activities are summed from the row view but updated from the problem's columns, so the two
  // must agree in size.
  if (!mip_row_view_get(mip, &view) || view.rows != d->nrows || view.columns != d->ncols) return 0;
  WorkCounter *counter = env_counter(env);
  const int n = d->ncols, m = d->nrows;
  const double cutoff = mip_get_cutoff(env, mip->incumbent);
  const double t = env->lp_params->eprhs;
  const double s = d->objsen < 0 ? -1.0 : 1.0;
  int st = 0;
  // 1. The locks.
  auto *locks = static_cast<VariableLocks *>(mip->variable_locks.current);
  if (!locks) {
    VariableLocks *made = nullptr;
    if ((st = mip_build_variable_locks(env, &made, problem))) return st;
    mip_set_variable_locks(env, mip, made);
    locks = made;
  }
  // 2. Candidates.
  vrnlp *original = lp_ctx ? lp_ctx->original : problem;
  const bool check = cut_solution_check_required(env, original, problem) != 0;
  HeurArray<int32_t> cand(env, n);
  HeurArray<double> lo(env, n), up(env, n), rmin(env, m), rmax(env, m);
  if (!cand.ok() || !lo.ok() || !up.ok() || !rmin.ok() || !rmax.ok()) return VRNERR_NO_MEMORY;
  int K = 0;
  for (int j = 0; j < n; ++j) {
    if (!is_integer_type(d->ctype[j])) continue;
    // A column without locks in one direction can move that way without hurting a row, so it keeps
    // its range. When solutions need a further check, that argument is not enough and all integer
    // columns become candidates.
    if (check || (mip_locks_down(locks, j) > 0 && mip_locks_up(locks, j) > 0)) cand[K++] = j;
  }
  // If true, the box is a single point, which decides below when a completion is due.
  const bool all_candidates = K == n;
  // 3. The box with every candidate fixed at the rounded point.
  std::memcpy(lo.p, mip->lower_bounds, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(up.p, mip->upper_bounds, sizeof(double) * static_cast<size_t>(n));
  for (int q = 0; q < K; ++q) {
    const int j = cand[q];
    const double x = start[j];
    double v;
    // Huge values are limited to 2.1e9 in size, and a point outside the bounds takes the truncated
    // bound. Inside, halves go up: 2.5 gives 3 and -2.5 gives -2.
    if (x > 2.1e9) v = 2100000000.0;
    else if (x > up[j]) v = static_cast<double>(static_cast<int64_t>(up[j]));
    else if (x < -2.1e9) v = -2100000000.0;
    else if (x < lo[j]) v = static_cast<double>(static_cast<int64_t>(lo[j]));
    else v = std::floor(x + 0.5);
    lo[j] = up[j] = v;
  }
  // 4. Activities and the violated count.
  auto activity = [&](int i) {
    double a = 0, b = 0;
    for (int64_t k = view.row_begin[i]; k < view.structural_end[i]; ++k) {
      const double v = view.value[k];
      const int j = view.column[k];
      // A coefficient of -2 on the box [1, 3] adds -6 to the minimum and -2 to the maximum.
      if (v > 0) {
        a += v * lo[j];
        b += v * up[j];
      } else {
        a += v * up[j];
        b += v * lo[j];
      }
    }
    rmin[i] = a;
    rmax[i] = b;
  };
  for (int i = 0; i < m; ++i) activity(i);
  // The smallest objective the box allows, later scored like the minimum activity of an extra row.
  double obj_min = s * d->objoffset;
  for (int j = 0; j < n; ++j) obj_min += d->obj[j] * s * (d->obj[j] * s <= 0 ? up[j] : lo[j]);
  auto row_violated = [&](int i) {
    double w[2];
    side_violations(d->sense[i], d->rhs[i], rmin[i], rmax[i], w);
    return violated(w, t);
  };
  int V = 0;
  for (int i = 0; i < m; ++i) V += row_violated(i);
  const bool objective_violated_at_start = obj_min > cutoff - t;
  V += objective_violated_at_start;
  bool objective_counted = objective_violated_at_start;
  uint64_t work = 7 * static_cast<uint64_t>(n) + 3 * static_cast<uint64_t>(K) +
                  4 * static_cast<uint64_t>(view.structural_nonzeros) + 7 * static_cast<uint64_t>(m);
  bool completed = false;
  // Charges the work so far and resets it, so the final charge does not count it twice. A
  // completion without a solution leaves an earlier result in place, and a nonzero st ends the
  // sweeps.
  auto complete = [&]() {
    completed = true;
    int got = 0;
    double obj = 1e75;
    clk_charge(counter, work);
    work = 0;
    st = heur_propagate_and_complete(cutoff, env, mip, problem, node_lp, node_ctx, lp_ctx, node, lo.p, up.p, &got,
                                     &obj, thread_slot);
    if (got) {
      *found = 1;
      *objective = obj;
    }
  };
  // Phase 0 repairs violations, phase 1 makes one sweep for a better objective once V is 0, and
  // phase 2 is a looser sweep tried when phase 0 stalls.
  int phase = V == 0 ? 1 : 0;
  int passes = 0;
  bool first = true;
  if (V == 0 && (check || !all_candidates)) complete();
  HeurLcg rng(&rec->heuristic_schedule.rng_state);
  while (!st && passes < 10) {
    // Without shuffle_first the first sweep keeps ascending column order; later sweeps draw a new
    // permutation.
    if (!(first && !shuffle_first)) {
      for (int i = K - 1; i > 0; --i) {
        const int r = static_cast<int>(rng.next_bits() % static_cast<uint32_t>(i + 1));
        std::swap(cand[i], cand[r]);
      }
      work += 4 * static_cast<uint64_t>(K);
    }
    first = false;
    ++passes;
    const int V0 = V;
    bool moved = false;
    for (int q = 0; q < K; ++q) {
      const int j = cand[q];
      const double x = lo[j];
      work += 2;
      const double glb = mip->lower_bounds[j], gub = mip->upper_bounds[j];
      for (int dir : {1, -1}) {
        work += 32;
        if (x + dir < glb - t || x + dir > gub + t) continue;
        int dcount = 0;
        double dviol = 0, r = 1e75;
        for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
          const int i = d->matind[k];
          int c = 0;
          double v = 0;
          heur_row_shift_score(t, d->rhs[i], rmin[i], rmax[i], d->matval[k] * dir, d->sense[i], &c, &v, &r);
          dcount += c;
          dviol += v;
        }
        work += 7 * static_cast<uint64_t>(d->matcnt[j]);
        const double dobj = d->obj[j] * s * dir;
        {
          int c = 0;
          double v = 0;
          // The cutoff is scored as one more 'L' row, so cost counts in dcount, dviol and the step
          // length. The upper activity is not used for that sense, hence the filler 1e75.
          heur_row_shift_score(t, cutoff, obj_min, 1e75, dobj, 'L', &c, &v, &r);
          dcount += c;
          dviol += v;
        }
        bool accept;
        // Phase 0 wants fewer violated rows, or as many with less total violation. Phase 1 also
        // takes moves that only improve the cost. Phase 2 lets the count rise if the total
        // violation falls and, while V is above 0, takes any move that leaves the count unchanged.
        if (phase == 0) accept = dcount < 0 || (dcount == 0 && dviol < -t);
        else if (phase == 1) accept = dcount < 0 || (dcount == 0 && (dviol < -t || dobj < 0));
        else accept = dcount < 0 || (dcount > 0 && dviol < -t) || (dcount == 0 && !(dobj >= 0 && dviol >= -t && V == 0));
        if (!accept) continue;
        // r can be below 1, or still 1e75 if nothing limits the move, so it is clamped to 1 to
        // 1e6. Rounding to whole units keeps the column integral: 2.5 becomes 3.
        const double steps = std::floor(std::min(std::max(r, 1.0), 1e6) + 0.5);
        // The move stops at the global bounds: from x = 4 with upper bound 6, three steps up
        // become 2.
        const double delta = std::max(glb - x, std::min(dir * steps, gub - x));
        if (delta == 0) continue;
        lo[j] = up[j] = x + delta;
        for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
          const int i = d->matind[k];
          const bool was = row_violated(i);
          // Because lo[j] equals up[j], both ends of the row's range shift by the same amount, and
          // V needs only the change in this row's state.
          rmin[i] += d->matval[k] * delta;
          rmax[i] += d->matval[k] * delta;
          V += static_cast<int>(row_violated(i)) - static_cast<int>(was);
        }
        work += 4 * static_cast<uint64_t>(d->matcnt[j]);
        obj_min += d->obj[j] * s * delta;
        const bool objective_now = obj_min > cutoff - t;
        V += static_cast<int>(objective_now) - static_cast<int>(objective_counted);
        objective_counted = objective_now;
        moved = true;
        // x is stale after a move, so the other direction is not tried and a column moves at most
        // once per sweep.
        break;
      }
    }
    if (phase == 2) {
      if (V < V0) {
        phase = 0;
        continue;
      }
      if (V == 0) complete();
      break;
    }
    if (phase == 1) {
      // Completing the same box again would bring nothing new, so after an earlier completion it
      // is repeated only if this sweep moved a column.
      if (V == 0 && (!completed || moved)) complete();
      break;
    }
    // phase 0
    if (V >= V0) phase = 2;
    if (V > 0) continue;
    phase = 1;
    if (passes >= 10) {
      complete();
      break;
    }
    // For a single-point box without the further check, completion waits until the phase 1 sweep
    // has tried to improve the cost. In the other cases it runs now, and phase 1 may add a second
    // one.
    if (!((!check && all_candidates) || completed)) complete();
  }
  clk_charge(counter, work);
  return st;
}

// Builds a start point from one end of each integer column's global bounds, or from a stored start
// vector, and runs heur_fix_and_propagate on it.
int heur_fix_and_propagate_from_bounds(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp,
                                       MipHolder *node_ctx, MipCallbackData *lp_ctx, MipNode *node, int selector,
                                       int *found, double *objective, int thread_slot, int start_index) {
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  if (!rec || !mip || !mip->lower_bounds || !mip->upper_bounds) return 0;
  const ProblemData *d = problem->data;
  if (!d->ctype) return 0;
  const int n = d->ncols;
  const double tau = rec->integrality_tolerance;
  const bool stored = selector == 2100000000 && mip->start_vectors && start_index >= 0 &&
                      start_index < mip->start_vector_count && mip->start_vectors[start_index];
  HeurArray<double> point(env, n);
  if (!point.ok()) return VRNERR_NO_MEMORY;
  for (int j = 0; j < n; ++j) {
    const double lb = mip->lower_bounds[j], ub = mip->upper_bounds[j];
    if (!is_integer_type(d->ctype[j])) {
      // Only integer columns of the point are read later, so this value is a filler.
      point[j] = lb;
      continue;
    }
    const bool lf = lb > -2.1e9, uf = ub < 2.1e9;
    if (!lf && !uf) {
      clk_charge(env_counter(env), 3 * static_cast<uint64_t>(j + 1));
      return 0;   // a free integer column: nothing to start from
    }
    double v;
    // The floor cuts fractions off instead of rounding: 3.6 gives 3, while a value within tau
    // below 4 gives 4. A stored value is taken only between two finite bounds.
    if (stored && lf && uf) v = std::floor(mip->start_vectors[start_index][j] + tau);
    else if (lf && (!uf || selector != 1)) v = std::floor(lb + tau);
    else v = std::floor(ub + tau);
    point[j] = static_cast<double>(static_cast<int64_t>(v));
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n));
  // The first sweep stays in column order only for a start taken from the bounds while
  // node_counter is 0; otherwise it is shuffled, so repeated runs from the same bounds can take
  // different paths.
  return heur_fix_and_propagate(env, mip, problem, node_lp, node_ctx, lp_ctx, node, point.p,
                                rec->node_counter != 0 || stored ? 1 : 0, found, objective, thread_slot);
}
