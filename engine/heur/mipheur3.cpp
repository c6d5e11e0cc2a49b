// mipheur3: rounding and fix-and-propagate heuristics (see mipheur3.h).
#include "heur/mipheur3.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cuts/cuts.h"
#include "heur/mipheur.h"
#include "mip/mipbbusr.h"
#include "mip/mipincumbent.h"
#include "mip/mipminip.h"
#include "mip/mipobject.h"
#include "mip/mipsearch.h"
#include "mip/mipservices.h"
#include "mip/miptrans.h"
#include "mip/mipvarlocks.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Rounds a node LP solution to integers while tracking how far each row can still move, then has
// the result completed by an LP. After the node LP is solved, the row slacks are widened by what
// columns with a single matrix entry can absorb. Integer columns with several entries are rounded
// first and may push such singleton columns around. Integer singletons are therefore rounded
// second, against the slack that is left. The rounded point goes to heur_solve_with_fixings only
// if both passes succeed and the estimated objective beats the cutoff, and the node LP is restored
// afterwards.
bool is_integer_type(char t) { return t == 'B' || t == 'I' || t == 'N'; }

// An array of the environment's allocator freed on every exit.
template <class T> struct Block {
  Environment *env;
  T *p = nullptr;
  // At least one element is requested, so a problem with no rows still gets a non-null pointer and
  // the bool test below means allocation failure alone.
  Block(Environment *e, int64_t n) : env(e), p(mem_alloc_n<T>(e, std::max<int64_t>(n, 1))) {}
  ~Block() { mem_free(env->allocator, &p); }
  // A copy would hold the same pointer, and both destructors would free it.
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;
  T &operator[](int64_t k) { return p[k]; }
  const T &operator[](int64_t k) const { return p[k]; }
  explicit operator bool() const { return p != nullptr; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Id 2: slack-aware rounding

int heur_slack_aware_rounding(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp,
                              MipHolder *node_ctx, MipCallbackData *lp_ctx, MipNode *, int *found,
                              double *objective, int thread_slot) {
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  if (!rec || !mip || !mip->incumbent) return 0;
  const ProblemData *d = problem->data;
  // The matrix, right-hand sides and x are multiplied together directly below, so a problem with
  // column scaling applied is declined.
  if (!d->ctype || d->colscale_applied) return 0;
  WorkCounter *counter = env_counter(env);
  const double cutoff = mip_get_cutoff(env, mip->incumbent);
  double z = 1e75;
  int st = heur_solve_node_lp(env, mip, problem, node_lp, node_ctx, lp_ctx, &z, nullptr);
  if (st || !lp_is_optimal(node_lp)) return st;
  const int n = d->ncols, m = d->nrows;
  Block<double> x(env, n), slack(env, m), room_up(env, m), room_down(env, m);
  Block<int> head(env, m), next(env, n);
  if (!x || !slack || !room_up || !room_down || !head || !next) return VRNERR_NO_MEMORY;
  if ((st = lp_get_x(env, node_lp, x.p, 0, n - 1))) return st;
  const double tau = rec->integrality_tolerance;
  const double t = env->lp_params->eprhs;
  const double s = d->objsen < 0 ? -1.0 : 1.0;
  // The bounds stored in the MIP object take precedence; the problem's own bounds are the fallback
  // when those arrays are null.
  const double *glb = mip->lower_bounds, *gub = mip->upper_bounds;
  auto lower = [&](int j) { return glb ? glb[j] : d->lb[j]; };
  auto upper = [&](int j) { return gub ? gub[j] : d->ub[j]; };
  uint64_t work = 5 * static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(n);
  // Row activities give the slacks (less-or-equal form: 'G' rows negated).
  for (int i = 0; i < m; ++i) {
    slack[i] = 0;
    head[i] = -1;
  }
  for (int j = 0; j < n; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) slack[d->matind[k]] += d->matval[k] * x[j];
  auto form = [&](int i) { return d->sense[i] == 'G' ? -1.0 : 1.0; };
  for (int i = 0; i < m; ++i) {
    const double act = slack[i];
    // In less-or-equal form a non-negative slack means the row holds. A 'G' row with right-hand
    // side 3 and activity 5 gets -(3 - 5) = 2.
    slack[i] = form(i) * (d->rhs[i] - act);
    if (d->sense[i] == 'L' || d->sense[i] == 'G') {
      // room_up is how far the activity may rise and room_down how far it may fall, both in
      // less-or-equal form. An inequality can fall without limit, marked by 1e75, while the other
      // senses start with no room and depend on their singleton columns.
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
    // Each row's singletons form a linked list: head[i] is the first, next[j] the one after, and
    // -1 ends it. Pushing at the front while j counts down leaves the list in ascending order.
    next[j] = head[i];
    head[i] = j;
  }
  for (int i = 0; i < m; ++i)
    for (int k = head[i]; k >= 0; k = next[k]) {
      const double a = form(i) * d->matval[d->matbeg[k]];
      work += 6;
      if (a <= 0) {
        // A singleton makes room for a rise by moving so that its own contribution falls. With a =
        // -2, x = 1 and upper bound 4, it can take up (4 - 1) * 2 = 6 units.
        room_up[i] += (upper(k) - x[k]) * (-a);
        if (room_down[i] < 1e75) room_down[i] += (x[k] - lower(k)) * (-a);
      } else {
        room_up[i] += (x[k] - lower(k)) * a;
        if (room_down[i] < 1e75) room_down[i] += (upper(k) - x[k]) * a;
      }
    }
  double estimate = z;
  bool failure = false;
  // Pass 1: integer columns with more than one entry.
  for (int j = 0; j < n && !failure; ++j) {
    work += 2;
    if (!is_integer_type(d->ctype[j]) || d->matcnt[j] <= 1) continue;
    // Adding tau before the floor makes a value just under an integer count as that integer:
    // 2.9999999 gives f near zero or slightly negative, and the column is skipped as already
    // integral.
    const double f = x[j] - std::floor(x[j] + tau);
    if (f <= tau || f >= 1 - tau) continue;
    if (x[j] < lower(j) || x[j] > upper(j)) failure = true;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    bool up_ok = true, down_ok = true;
    for (int64_t k = b; k < e; ++k) {
      const int i = d->matind[k];
      const double a = form(i) * d->matval[k];
      work += 4;
      if (a > 0) {
        // Rounding up moves x by 1 - f and rounding down by f. With a = 2 and f = 0.3, up needs
        // 1.4 of room_up and down needs 0.6 of room_down; a negative coefficient swaps the two
        // rooms.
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
      // Room is charged in the direction used and never credited to the other side, so both
      // figures stay cautious for later columns.
      if (delta > 0) room_up[i] -= delta;
      else if (delta < 0 && room_down[i] < 1e75) room_down[i] += delta;
      // Equality and ranged rows must pass on the change whatever their slack; an inequality does
      // so when the change would drive its slack down to -t or lower.
      if (d->sense[i] == 'E' || d->sense[i] == 'R' || slack[i] <= delta - t) {
        // The row's singleton columns absorb the change.
        for (int q = head[i]; q >= 0 && std::fabs(delta) >= t; q = next[q]) {
          const double bq = form(i) * d->matval[d->matbeg[q]];
          // The singleton cancels as much of delta as its bounds allow and the next one takes the
          // rest. For delta = 3 and bq = 2 the move is -1.5; if the bound allows just -1, delta
          // becomes 1.
          double move = -delta / bq;
          if (x[q] + move > upper(q) + t) move = upper(q) - x[q];
          if (x[q] + move < lower(q) - t) move = lower(q) - x[q];
          x[q] += move;
          delta += bq * move;
          estimate += d->obj[q] * s * move;
        }
      }
      // delta is now the part the singletons did not cancel, so the slack already reflects their
      // moves.
      slack[i] -= delta;
    }
  }
  // Pass 2: integer columns with one entry.
  for (int j = 0; j < n && !failure; ++j) {
    if (!is_integer_type(d->ctype[j]) || d->matcnt[j] != 1) continue;
    const double f = x[j] - std::floor(x[j] + tau);
    if (f <= tau || f >= 1 - tau) continue;
    work += 3;
    if (x[j] < lower(j) || x[j] > upper(j)) {
      failure = true;
      break;
    }
    const int i = d->matind[d->matbeg[j]];
    // A singleton in an equality or ranged row has no other column adjusted for it in this pass,
    // so rounding it would break the row and the attempt is given up.
    if (d->sense[i] != 'L' && d->sense[i] != 'G') {
      failure = true;
      break;
    }
    const double a = form(i) * d->matval[d->matbeg[j]];
    // The test uses slack rather than room_up, because room counts moves of other singletons that
    // this pass does not make.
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
    slack[i] -= a * change;
  }
  clk_charge(counter, work);
  // The rounding has changed just the local arrays, so a rejected point can be dropped here
  // without restoring the node LP.
  if (failure || estimate >= cutoff) return 0;
  if ((st = heur_solve_node_lp(env, mip, problem, node_lp, node_ctx, lp_ctx, &z, nullptr)) || !lp_is_optimal(node_lp))
    return st;
  HeurNodeGuard guard(env, mip, problem, node_lp, node_ctx, lp_ctx);
  if ((st = guard.status())) return st;
  st = heur_solve_with_fixings(env, mip, problem, node_lp, node_ctx, lp_ctx, x.p, 0, 0, nullptr, 0, nullptr, nullptr,
                               nullptr, found, nullptr, objective, thread_slot);
  // The restore runs even when the fixing solve failed; its status is passed along so that the
  // error is not lost.
  st = heur_restore_node_lp(env, problem, mip, node_lp, node_ctx, lp_ctx, d->ctype, d->sos,
                            static_cast<const IndicatorSet *>(d->indicators), nullptr, 0, st);
  return guard.finish(st);
}
