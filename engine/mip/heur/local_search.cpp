// local_search: local branching and the 0-1 local search (see local_search.h).
#include "mip/heur/local_search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "mip/heur/common.h"
#include "mip/heur/node_submip.h"
#include "mip/heur/submip.h"
#include "mip/node/callback_invoke.h"
#include "mip/records/best_bound.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/records/last_run.h"
#include "mip/records/search_record.h"
#include "mip/records/threads.h"
#include "mip/node/node_lp.h"
#include "mip/subsolve/subsolve.h"
#include "mt/mt.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "mip/node/offer.h"

// ---------------------------------------------------------------------------
// Id 29: local branching

int heur_local_branching(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                         MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int thread_slot,
                         int, int64_t) {
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  // Without a search record, an incumbent object and global lower bounds, found stays 0 and the
  // node LP is not touched.
  if (!rec || !mip || !mip->incumbent || !mip->lower_bounds) return 0;
  IncumbentHolder *inc = mip->incumbent;
  const ProblemData *d = problem->data;
  if (!d->ctype) return 0;
  const int n = d->ncols, m = d->nrows;
  int binaries = 0;
  for (int j = 0; j < n; ++j) binaries += d->ctype[j] == 'B';
  uint64_t work = static_cast<uint64_t>(n);
  // The neighbourhood is the set of points within k flips of the incumbent, so it needs binaries
  // to count flips on and an incumbent point with exactly the problem's columns.
  if (binaries == 0 || !mip_incumbent_has_values(inc) || mip_incumbent_column_count(inc) != n) {
    clk_charge(env_counter(env), work);
    return 0;
  }
  double z = 1e75;
  int st = heur_solve_node_lp(env, mip, problem, node_lp, node_ctx, lp_ctx, &z, nullptr);
  if (st || !lp_is_optimal(node_lp)) return st;
  // Created once the node LP is solved to optimality. From here on, an exit with a usable guard
  // passes through guard.finish, so later failures are collected in st instead of being returned
  // on the spot.
  HeurNodeGuard guard(env, mip, problem, node_lp, node_ctx, lp_ctx);
  if ((st = guard.status())) return st;
  const int k0 = std::max(env->mip_params->local_branching_size, 1);
  int k = k0;
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  double *xbar = mem_alloc_n<double>(env, std::max(n, 1));
  int32_t *ind = mem_alloc_n<int32_t>(env, std::max(n, 1));
  double *val = mem_alloc_n<double>(env, std::max(n, 1));
  HeurChildProblem sub{};
  if (!x || !xbar || !ind || !val) st = VRNERR_NO_MEMORY;
  if (!st)
    st = heur_make_child_problem(env, MIP_SUB_ENV_DEFAULTS, problem, nullptr, mip->lower_bounds, mip->upper_bounds,
                                 &sub);
  if (!st) {
    Environment *c = sub.child;
    // The child stops at its first solution (limit 1), which is why the inner loop below calls it
    // repeatedly under a cutoff that falls with the accepted points.
    prm_set_int(c, VRN_PARAM_SCRIND, 0);
    prm_set_long(c, VRN_PARAM_INTSOLLIM, 1);
    c->mip_params->solnpoolcapacity = -1;
    prm_set_int(c, VRN_PARAM_MIPKAPPASTATS, -1);
  }
  const double sense = d->objsen < 0 ? -1.0 : 1.0;
  const double tau = rec->integrality_tolerance;
  // The copied rows, the indicator rows included: only the local-branching
  // row after them is replaced.
  const int kept = sub.lp ? sub.lp->data->nrows : m;
  for (int iteration = 0; !st && iteration < 20; ++iteration) {
    ++work;
    const int64_t L = rec->submip_node_limit;
    Environment *c = sub.child;
    // The row of the previous round goes first; otherwise the search would be confined to the
    // points that both neighbourhoods share.
    if (sub.lp->data->nrows > kept && (st = lp_del_rows(c, sub.lp, kept, sub.lp->data->nrows - 1))) break;
    // The local-branching row around the incumbent.
    mip_incumbent_read_lock(env, inc);
    // Copied under the read lock because another thread may replace the incumbent while the row is
    // being built.
    std::memcpy(xbar, inc->current->x, sizeof(double) * static_cast<size_t>(n));
    mip_incumbent_unlock(inc);
    int count = 0, ones = 0;
    for (int j = 0; j < n; ++j) {
      // Binaries already fixed by the global bounds cannot flip and stay out of the count. If none
      // is left, the row would be empty and the heuristic ends.
      if (d->ctype[j] != 'B' || mip->upper_bounds[j] - mip->lower_bounds[j] <= 1e-10) continue;
      ind[count] = j;
      const bool one = xbar[j] >= tau;
      // The row allows at most k flips: x summed over the zeros plus 1 - x over the ones. The
      // constants move to the right, giving k - ones. With xbar = (1, 0, 1) and k = 1 it reads -x1
      // + x2 - x3 <= -1; raising x2 gives -1 and is allowed, dropping x1 as well gives 0 and is
      // not.
      val[count++] = one ? -1.0 : 1.0;
      ones += one;
    }
    clk_charge(env_counter(c), 3 * static_cast<uint64_t>(n));
    if (count == 0) break;
    const double rhs = k - ones;
    const char lsense = 'L';
    const int64_t beg = 0;
    if ((st = lp_add_rows(c, sub.lp, 0, 1, count, &rhs, &lsense, &beg, ind, val, nullptr, nullptr))) break;
    // The sub-MIP settings after the node budget: they read it.
    prm_set_long(c, VRN_PARAM_NODELIM, L);
    heur_set_submip_params(c);
    bool accepted = false;
    int s = 0;
    for (int pass = 0; !st; ++pass) {
      bool improved = false;
      if (pass > 0) {
        int qst = 0;
        const int64_t used = mip_get_node_count(c, sub.lp, &qst);
        // Later passes share the node budget of the round: what the child reports as used is taken
        // off, and the rest never goes below 0.
        prm_set_long(c, VRN_PARAM_NODELIM, std::max<int64_t>(L - used, 0));
      }
      const double cut = mip_get_cutoff(env, inc);
      // The cutoff is held in minimization form, so a maximization gets it negated as a lower
      // cutoff: -50 becomes 50.
      if (d->objsen < 0) prm_set_double(c, VRN_PARAM_CUTLO, -cut);
      else prm_set_double(c, VRN_PARAM_CUTUP, cut);
      int have = 0;
      if ((st = heur_solve_child_problem(&sub, &s, &have, x))) break;
      if ((s == 101 || s == 102 || s == 104) && have) {
        double v = 0;
        // The child's solution must beat the cutoff by 1e-10 before the node LP is spent on
        // completing it.
        if (lp_get_objval(c, sub.lp, &v) == 0 && sense * v <= cut - 1e-10) {
          int got = 0;
          double obj = 1e75;
          if ((st = heur_solve_with_fixings(env, mip, problem, node_lp, node_ctx, lp_ctx, x, 0, 0, nullptr, 0,
                                            nullptr, nullptr, nullptr, &got, nullptr, &obj, thread_slot)))
            break;
          // Progress counts only when the completed point was accepted. improved decides whether
          // this neighbourhood is solved again, accepted whether another round follows.
          if (got) {
            accepted = improved = true;
            *found = 1;
            *objective = obj;
            if ((st = heur_check_termination(env, problem, mip, rec->solution_limit))) break;
          } else if (env->mip_params->pool_heuristic_bound &&
                     (st = heur_check_termination(env, problem, mip, rec->solution_limit))) {
            break;
          }
          // The node LP goes back before the next pass fixes it again.
          if ((st = heur_restore_node_lp(env, problem, mip, node_lp, node_ctx, lp_ctx, d->ctype, d->sos,
                                         static_cast<const IndicatorSet *>(d->indicators), node, 0, st)))
            break;
        }
      }
      // A pass stopped at its first solution goes on under the lowered
      // cutoff; without a new accepted point the next pass would solve the
      // same sub-MIP under the same cutoff again, without end.
      if (s != 104 || !improved) break;
    }
    if (st) break;
    // Statuses 106 and 204 halve a radius above 5, as in 20, 10, 5, and the smaller neighbourhood
    // is tried next. Otherwise a round that accepted nothing ends the heuristic, and one that did
    // goes back to k0 around the newest incumbent.
    if ((s == 106 || s == 204) && k > 5) k /= 2;
    else if (!accepted) break;
    else k = k0;
  }
  clk_charge(env_counter(env), work);
  heur_free_child_problem(env, &sub);
  mem_free(env->allocator, &x);
  mem_free(env->allocator, &xbar);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  // The node LP is put back on success and failure alike; the restore receives the status so far,
  // and the guard closes last.
  st = heur_restore_node_lp(env, problem, mip, node_lp, node_ctx, lp_ctx, d->ctype, d->sos,
                            static_cast<const IndicatorSet *>(d->indicators), node, 0, st);
  return guard.finish(st);
}

// ===========================================================================
// The 0-1 local search
//
// The state keeps every row (model rows, then one linking row per column
// written in bits) with its entries split in two runs: the decrease
// candidates (flipping the column lowers the activity) and the increase
// candidates; a flip moves each entry of the column from one run to the other
// in constant time, so counts and coefficient sums stay exact and a flip costs
// the column's entries only.  The objective row keeps its columns the same way.

namespace {

const LsSettings kDefaultSettings = {20000, 8.0, 1e75, 0, 20.0};
// Random numbers are fetched in blocks of this size; a read position equal to it marks the buffer
// as used up.
constexpr int kRandomBuffer = 2048;

}  // namespace

const LsSettings *heur_ls_default_settings() { return &kDefaultSettings; }

// Working state of the 0-1 search. Columns 0 to n - 1 stand for the problem's columns and n to C -
// 1 for the bits of expanded ones; rows m to R - 1 link the two. Activities, runs, sums, weights,
// W and violated are valid only after evaluate, and flip keeps them current move by move, so
// nothing else may change x during a run.
struct LsState {
  Environment *env;
  vrnlp *problem;
  vrnlp *node_lp;
  MipObject *mip;
  MipHolder *ctx;
  int32_t m, k, n, B, R, C;
  // rows
  double *rhs;
  char *sense;
  // columns
  double *obj;
  int64_t *cbeg;     // [C + 1] entries of each column
  int32_t *centry;   // entry ids, column by column
  // entries
  int64_t E;
  // Entry e sits in row erow[e] and column ecol[e] with coefficient eval[e]. Zero coefficients are
  // not stored, so each entry has a real effect in one of the two runs.
  int32_t *erow, *ecol;
  double *eval;
  int64_t *rbeg;     // [R + 1]
  int64_t *rsplit;   // [R] end of the decrease run of each row
  int64_t *rfill;    // [R] scratch: fill positions while the runs are rebuilt
  int32_t *rentry;   // entry ids, row by row (decrease run first)
  int64_t *epos;     // [E] position of each entry in rentry
  // Sums of absolute coefficients over each row's decrease run and increase run.
  double *dec_sum, *inc_sum;
  // the objective row
  int32_t ocount;
  int32_t *ocol;     // objective columns, candidates first
  int32_t *opos;     // [C] position in ocol, -1 none
  int32_t osplit;    // candidates: ocol[0 .. osplit)
  double osum;
  // oact is in the problem's own sense and includes the objective offset and the shifts, so it
  // compares directly with otarget. A target of 1e20 switches the objective row off.
  double oact, otarget, oweight;
  double osense;
  // expansions and shifts
  int32_t expansions;
  int32_t *exp_col, *exp_first, *exp_bits;
  double *shift;     // [n] l of each column (0 when not shifted)
  double *values;    // [n] scratch: a point in the columns of the problem
  double oshift;
  // assignment
  uint8_t *x, *best;
  double *act, *weight;
  // Sum of the row weights plus oweight; an assignment counts as feasible when it is at most 1e-9.
  double W;
  // Number of rows with positive weight, plus one while the objective misses its target.
  int32_t violated;
  // Violated rows, cleaned lazily: a repaired row stays listed until pick_row meets it. vin
  // therefore marks membership of the list, not violation.
  int32_t *vlist;
  uint8_t *vin;
  int32_t vlen;
  int64_t step;
  // First step at which a column may be flipped again.
  int64_t *tabu;
  double walk_base;
  double rnd[kRandomBuffer];
  int32_t rpos;
  // Nonzero replaces the draws in the choice of moves by fixed rules.
  int32_t randomness_off;
  LsSettings settings;
  double tau;
};

namespace {

// Asks for at least one element, so that a null result can be read as a failed allocation even for
// an empty array.
template <class T> T *take(Environment *env, int64_t n) { return mem_alloc_n<T>(env, std::max<int64_t>(n, 1)); }

double draw(LsState *s) {
  if (s->rpos >= kRandomBuffer) {
    util_random_doubles(s->env, kRandomBuffer, s->rnd);
    s->rpos = 0;
  }
  return s->rnd[s->rpos++];
}

// The first factor is 1 for a set column and -1 for a clear one: flipping lowers the row when a
// set column has a positive coefficient or a clear one a negative coefficient.
bool is_dec(const LsState *s, int64_t e) { return (2.0 * s->x[s->ecol[e]] - 1.0) * s->eval[e] > 0; }

// Moves entry e into the decrease run (to_dec) or the increase run of its row.
void move_entry(LsState *s, int64_t e, bool to_dec) {
  // Exchanges e with the entry at the border of the two runs and shifts the split by one, so the
  // order within a run is not kept. rentry and epos must stay inverse to each other; when e is
  // itself the border entry, both writes to its position agree.
  const int i = s->erow[e];
  const int64_t p = s->epos[e];
  const bool in_dec = p < s->rsplit[i];
  if (in_dec == to_dec) return;
  const double a = std::fabs(s->eval[e]);
  if (in_dec) {
    // Swap with the last decrease entry; the split moves down.
    const int64_t q = s->rsplit[i] - 1;
    const int32_t other = s->rentry[q];
    s->rentry[q] = static_cast<int32_t>(e);
    s->rentry[p] = other;
    s->epos[other] = p;
    s->epos[e] = q;
    s->rsplit[i] = q;
    s->dec_sum[i] -= a;
    s->inc_sum[i] += a;
  } else {
    const int64_t q = s->rsplit[i];
    const int32_t other = s->rentry[q];
    s->rentry[q] = static_cast<int32_t>(e);
    s->rentry[p] = other;
    s->epos[other] = p;
    s->epos[e] = q;
    s->rsplit[i] = q + 1;
    s->inc_sum[i] -= a;
    s->dec_sum[i] += a;
  }
}

int64_t dec_count(const LsState *s, int i) { return s->rsplit[i] - s->rbeg[i]; }
int64_t inc_count(const LsState *s, int i) { return s->rbeg[i + 1] - s->rsplit[i]; }

// Violation divided by the mean absolute coefficient of the run that can repair it, roughly the
// number of flips needed: 6 above the right-hand side with 3 decrease candidates summing to 9
// gives 6 * 3 / 9 = 2. All figures are passed in so that flip_score can ask about a state it does
// not create. A violated row with an empty run gets 0, hence the separate dead-end tests on the
// counts.
double row_weight_of(const LsState *s, int i, double h, int64_t dc, double ds, int64_t ic, double is) {
  const char sn = s->sense[i];
  double w = 0;
  if ((sn == 'L' || sn == 'E') && h - s->rhs[i] > s->tau)
    w += (h - s->rhs[i]) * static_cast<double>(dc) / std::max(1e-13, ds);
  if ((sn == 'G' || sn == 'E') && h - s->rhs[i] < -s->tau)
    w += (s->rhs[i] - h) * static_cast<double>(ic) / std::max(1e-13, is);
  return w;
}

// The objective row over the activity in the problem's sense against the
// target (1e20: none).
double objective_weight_of(const LsState *s, double act, int32_t count, double sum) {
  // Same measure as for a row. A minimization is violated above the target, a maximization below
  // it, each beyond the tolerance.
  if (s->otarget >= 1e20) return 0;
  const double d = act - s->otarget;
  const double e = s->osense > 0 ? (d > s->tau ? d : 0) : (d < -s->tau ? -d : 0);
  return e > 0 ? e * count / std::max(1e-13, sum) : 0;
}

// True when flipping column j improves the objective. With a positive cost that is a set column in
// a minimization and a clear one in a maximization.
bool is_objective_candidate(const LsState *s, int j) { return s->osense * s->obj[j] * (2.0 * s->x[j] - 1.0) > 0; }

void move_objective(LsState *s, int j, bool to_candidate) {
  // Counterpart of move_entry for the objective row; columns of zero cost have position -1 and are
  // not listed.
  const int p = s->opos[j];
  if (p < 0) return;
  const bool in = p < s->osplit;
  if (in == to_candidate) return;
  const int q = in ? s->osplit - 1 : s->osplit;
  const int other = s->ocol[q];
  s->ocol[q] = j;
  s->ocol[p] = other;
  s->opos[other] = p;
  s->opos[j] = q;
  s->osplit = in ? q : q + 1;
  s->osum += in ? -std::fabs(s->obj[j]) : std::fabs(s->obj[j]);
}

void add_violated(LsState *s, int i) {
  // A row may still be listed from an earlier violation. The mark keeps it from being entered
  // twice, so vlist never needs more than R places.
  if (s->vin[i]) return;
  s->vin[i] = 1;
  s->vlist[s->vlen++] = i;
}

// Full evaluation: activities, runs, weights, violated rows; *dead_end as in
// heur_ls_start.
void evaluate(LsState *s, int *dead_end) {
  *dead_end = 0;
  WorkCounter *counter = env_counter(s->env);
  // Everything is rebuilt from nothing, which also discards the rounding error that the updates in
  // flip gathered during an earlier run.
  for (int i = 0; i < s->R; ++i) {
    s->act[i] = 0;
    s->dec_sum[i] = s->inc_sum[i] = 0;
    s->rsplit[i] = s->rbeg[i];
    s->vin[i] = 0;
  }
  s->vlen = 0;
  s->violated = 0;
  // The runs of every row from the column side: decrease entries from the
  // row's start, increase entries from its end.
  int64_t *fill = s->rsplit;   // temporarily the fill position of the decrease run
  // Decrease entries fill a row from the front and increase entries from the back. They meet
  // without a gap because each entry goes to exactly one side, and the front position left over is
  // the split that rsplit must hold.
  for (int i = 0; i < s->R; ++i) fill[i] = s->rbeg[i];
  int64_t *inc_fill = s->rfill;
  for (int i = 0; i < s->R; ++i) inc_fill[i] = s->rbeg[i + 1];
  for (int j = 0; j < s->C; ++j)
    for (int64_t q = s->cbeg[j]; q < s->cbeg[j + 1]; ++q) {
      const int32_t e = s->centry[q];
      const int i = s->erow[e];
      s->act[i] += s->x[j] * s->eval[e];
      if (is_dec(s, e)) {
        s->rentry[fill[i]] = e;
        s->epos[e] = fill[i]++;
        s->dec_sum[i] += std::fabs(s->eval[e]);
      } else {
        s->rentry[--inc_fill[i]] = e;
        s->epos[e] = inc_fill[i];
        s->inc_sum[i] += std::fabs(s->eval[e]);
      }
    }
  clk_charge(counter, 5 * static_cast<uint64_t>(s->E) + 12 * static_cast<uint64_t>(s->R));
  s->W = 0;
  for (int i = 0; i < s->R; ++i) {
    const double w = row_weight_of(s, i, s->act[i], dec_count(s, i), s->dec_sum[i], inc_count(s, i), s->inc_sum[i]);
    s->weight[i] = w;
    s->W += w;
    const char sn = s->sense[i];
    const bool up = (sn == 'L' || sn == 'E') && s->act[i] - s->rhs[i] > s->tau;
    const bool down = (sn == 'G' || sn == 'E') && s->act[i] - s->rhs[i] < -s->tau;
    if (up || down) {
      add_violated(s, i);
      ++s->violated;
      // With no candidate on the repairing side the row is already at its lowest or highest
      // activity, so no assignment can satisfy it. The code -(i + 1) keeps row 0 apart from 0 for
      // none, and 1 names the objective. W is incomplete after such an exit.
      if ((up && dec_count(s, i) == 0) || (down && inc_count(s, i) == 0)) {
        *dead_end = -(i + 1);
        return;
      }
    }
  }
  // The objective row.
  s->oact = s->problem->data->objoffset + s->oshift;
  s->osplit = 0;
  s->osum = 0;
  for (int q = 0; q < s->ocount; ++q) {
    const int j = s->ocol[q];
    s->oact += s->obj[j] * s->x[j];
  }
  // Candidates first.
  int front = 0;
  // Swaps the candidates to the front; opos can be filled only once this partition is final.
  for (int q = 0; q < s->ocount; ++q)
    if (is_objective_candidate(s, s->ocol[q])) std::swap(s->ocol[q], s->ocol[front++]);
  for (int q = 0; q < s->ocount; ++q) s->opos[s->ocol[q]] = q;
  s->osplit = front;
  for (int q = 0; q < front; ++q) s->osum += std::fabs(s->obj[s->ocol[q]]);
  clk_charge(counter, 3 * static_cast<uint64_t>(s->ocount));
  s->oweight = objective_weight_of(s, s->oact, s->osplit, s->osum);
  if (s->oweight > 0) {
    ++s->violated;
    if (s->osplit == 0) {
      *dead_end = 1;
      return;
    }
  }
  s->W += s->oweight;
}

// Total weight after a hypothetical flip of column j.
double flip_score(LsState *s, int j, uint64_t *work) {
  // Prices a flip from the column's entries alone and leaves the state as it is. Each entry is
  // compared on its own with the stored weight of its row, which relies on a column having at most
  // one entry per row.
  const double sg = s->x[j] ? -1.0 : 1.0;
  double W = s->W;
  for (int64_t q = s->cbeg[j]; q < s->cbeg[j + 1]; ++q) {
    const int32_t e = s->centry[q];
    const int i = s->erow[e];
    const double a = s->eval[e], delta = sg * a;
    const double h = s->act[i] + delta;
    // After the flip the entry changes run: a decrease entry becomes an
    // increase entry and the other way round.
    const bool was_dec = is_dec(s, e);
    // Counts and sums as they would stand after the flip, with the entry on the other side; they
    // have to match what flip later stores.
    int64_t dc = dec_count(s, i), ic = inc_count(s, i);
    double ds = s->dec_sum[i], is = s->inc_sum[i];
    if (was_dec) {
      --dc;
      ds -= std::fabs(a);
      ++ic;
      is += std::fabs(a);
    } else {
      ++dc;
      ds += std::fabs(a);
      --ic;
      is -= std::fabs(a);
    }
    W += row_weight_of(s, i, h, dc, ds, ic, is) - s->weight[i];
    *work += 10;
  }
  // The objective term changes only for a column with a cost, and only while a target is set.
  if (s->obj[j] != 0 && s->otarget < 1e20) {
    const bool cand = is_objective_candidate(s, j);
    const int32_t count = s->osplit + (cand ? -1 : 1);
    const double sum = s->osum + (cand ? -1 : 1) * std::fabs(s->obj[j]);
    W += objective_weight_of(s, s->oact + sg * s->obj[j], count, sum) - s->oweight;
    *work += 6;
  }
  return W;
}

// Flips column j; *dead_end set when a violated row has no candidate left.
void flip(LsState *s, int j, int *dead_end) {
  *dead_end = 0;
  // The column is flipped first: is_dec then answers for the new value, and each entry moves to
  // the run where it now belongs. The sign below is read from the new value too, the reverse of
  // flip_score.
  s->x[j] ^= 1;
  const double sg = s->x[j] ? 1.0 : -1.0;
  uint64_t work = 20;
  for (int64_t q = s->cbeg[j]; q < s->cbeg[j + 1]; ++q) {
    const int32_t e = s->centry[q];
    const int i = s->erow[e];
    move_entry(s, e, is_dec(s, e));
    s->act[i] += sg * s->eval[e];
    const double old = s->weight[i];
    const double w = row_weight_of(s, i, s->act[i], dec_count(s, i), s->dec_sum[i], inc_count(s, i), s->inc_sum[i]);
    s->weight[i] = w;
    // W follows by differences, so a flip never has to sum over all rows.
    s->W += w - old;
    work += 20;
    const char sn = s->sense[i];
    const bool up = (sn == 'L' || sn == 'E') && s->act[i] - s->rhs[i] > s->tau;
    const bool down = (sn == 'G' || sn == 'E') && s->act[i] - s->rhs[i] < -s->tau;
    if (up || down) {
      // A dead end is noted but the loop goes on, so the remaining rows still match x. If several
      // rows are stuck, the last one is reported.
      if ((up && dec_count(s, i) == 0) || (down && inc_count(s, i) == 0)) *dead_end = -(i + 1);
      // The count goes up when the weight leaves zero and down when the row is satisfied again; a
      // repaired row is not taken off vlist here.
      if (old == 0 && w > 0) {
        add_violated(s, i);
        ++s->violated;
      }
    } else if (old > 0) {
      --s->violated;
    }
  }
  if (s->obj[j] != 0) {
    // The candidate split has to move before the weight is computed, because the weight uses its
    // count and sum.
    move_objective(s, j, is_objective_candidate(s, j));
    s->oact += sg * s->obj[j];
    const double old = s->oweight;
    s->oweight = objective_weight_of(s, s->oact, s->osplit, s->osum);
    if (old == 0 && s->oweight > 0) ++s->violated;
    else if (old > 0 && s->oweight == 0) --s->violated;
    if (s->oweight > 0 && s->osplit == 0 && *dead_end == 0) *dead_end = 1;
    s->W += s->oweight - old;
  }
  s->step += 1;
  // Bars the column for a while so that the search does not flip straight back: 16 steps with
  // randomness off, otherwise by draw, where 0.5 gives floor(7.5) + 1 = 8.
  s->tabu[j] = s->randomness_off ? s->step - 1 + 17 : s->step + static_cast<int64_t>(std::floor(15 * draw(s))) + 1;
  clk_charge(env_counter(s->env), work);
}

// A violated row (or the objective, -1) drawn from the lazy list; -2 none.
int pick_row(LsState *s, int tries) {
  // While the objective misses its target it takes the index just behind the list, as if it were
  // one more violated row.
  const int o = s->oweight > 0 ? 1 : 0;
  while (s->vlen + o > 0) {
    // With randomness off the number of the try walks through the list instead of a draw, so
    // repeated tries still reach different rows.
    int idx = s->randomness_off ? tries % (s->vlen + o) : static_cast<int>(std::floor((s->vlen + o) * draw(s)));
    if (idx >= s->vlen + o) idx = s->vlen + o - 1;
    if (idx == s->vlen) return -1;
    const int i = s->vlist[idx];
    if (s->weight[i] > 0) return i;
    // No longer violated: dropped from the list.
    s->vin[i] = 0;
    // The last row fills the gap. vlen shrinks each time, so the loop ends even when all listed
    // rows have been repaired.
    s->vlist[idx] = s->vlist[--s->vlen];
  }
  return -2;
}

// The column to flip next (-1 none).
int choose_flip(LsState *s, double best_w, bool walk) {
  uint64_t work = 0;
  // A move looks at up to three violated rows. The number is itself drawn: with 5 violated rows
  // and a draw of 0.4, floor(3 * 0.4) + 1 = 2.
  int q = std::min(s->violated, 3);
  if (q <= 0) return -1;
  if (!s->randomness_off) q = static_cast<int>(std::floor(q * draw(s))) + 1;
  int picks[3];
  int np = 0;
  // Repeated picks are thrown away, so the tries are capped at 64 rather than waiting for q
  // different rows.
  for (int t = 0, tries = 0; np < q && tries < 64; ++tries) {
    const int r = pick_row(s, tries);
    if (r == -2) break;
    bool again = false;
    for (int u = 0; u < np; ++u) again = again || picks[u] == r;
    if (!again) picks[np++] = r;
    ++t;
  }
  int column = -1;
  double score = 1e20;
  int ties = 0;
  double closeness = 1e20;
  int64_t eligible = 0;
  // Cap on the candidates read per row, 600 or a drawn number from 300 up, which keeps a move
  // affordable in long rows.
  const int limit = s->randomness_off ? 600 : static_cast<int>(std::floor(600 * draw(s))) + 300;
  for (int u = 0; u < np; ++u) {
    const int r = picks[u];
    // The candidate columns of the pick.
    const int32_t *cols = nullptr;
    const int32_t *entries = nullptr;
    int64_t count = 0;
    if (r == -1) {
      cols = s->ocol;
      count = s->osplit;
    } else {
      const char sn = s->sense[r];
      // Chooses the run that repairs the row: decrease candidates for an L row or an E row above
      // its right-hand side, increase candidates otherwise.
      const bool want_dec = sn == 'L' || (sn == 'E' && s->act[r] > s->rhs[r]);
      if (sn != 'L' && sn != 'G' && sn != 'E') continue;
      entries = s->rentry + (want_dec ? s->rbeg[r] : s->rsplit[r]);
      count = want_dec ? dec_count(s, r) : inc_count(s, r);
    }
    // Scanning begins at a drawn place and wraps round, since the cap would otherwise hide the
    // tail of a long run from every move.
    const int64_t start = count > 0 ? static_cast<int64_t>(std::floor(count * (s->randomness_off ? 0 : draw(s)))) : 0;
    for (int64_t v = 0; v < count && v < limit; ++v) {
      const int64_t at = (start + v) % count;
      const int j = cols ? cols[at] : s->ecol[entries[at]];
      const bool free_move = s->tabu[j] <= s->step;
      work += 5;
      // A walk step ignores the score when choosing and picks a free column at random while
      // reading the run once: the second eligible column replaces the first with probability 1/2,
      // the third replaces the holder with 1/3, and so on, which gives each the same chance.
      if (walk) {
        if (!free_move) continue;
        ++eligible;
        if (s->randomness_off || std::floor(eligible * draw(s)) == 0) {
          column = j;
          score = flip_score(s, j, &work);
        }
        continue;
      }
      const double sc = flip_score(s, j, &work);
      const double kappa = s->x[j] == s->best[j] ? 1.0 : 0.0;
      // A flip that takes the total below the best weight is accepted at once, even while the
      // column is tabu.
      if (sc - best_w < -1e-9) {
        column = j;
        score = sc;
        closeness = kappa;
        ties = 1;
        break;
      }
      if (!free_move) continue;
      const double d = sc - score;
      // Otherwise the lower score wins, and on equal scores the column whose value differs from
      // the best assignment (kappa 0), which draws the search back towards it.
      if (d < -1e-9 || (d < 1e-9 && kappa - closeness < -1e-9)) {
        column = j;
        score = sc;
        closeness = kappa;
        ties = 1;
      } else if (d <= 1e-9 && kappa - closeness <= 1e-9) {
        // Full ties are settled as in the walk step, by a replacement chance of one over the
        // number of tied columns so far.
        ++ties;
        if (s->randomness_off || std::floor(ties * draw(s)) == 0) {
          column = j;
          score = sc;
          closeness = kappa;
        }
      }
    }
    // A new best weight makes the remaining picked rows unnecessary.
    if (column >= 0 && score - best_w < -1e-9) break;
  }
  clk_charge(env_counter(s->env), work);
  return column;
}

}  // namespace

// Also takes a state whose creation failed partway: heur_ls_create_state hands the zeroed state
// out before it allocates the arrays.
void heur_ls_free_state(Environment *env, LsState **state_p) {
  if (!state_p || !*state_p) return;
  LsState *s = *state_p;
  Allocator *a = env->allocator;
  mem_free(a, &s->rhs);
  mem_free(a, &s->sense);
  mem_free(a, &s->obj);
  mem_free(a, &s->cbeg);
  mem_free(a, &s->centry);
  mem_free(a, &s->erow);
  mem_free(a, &s->ecol);
  mem_free(a, &s->eval);
  mem_free(a, &s->rbeg);
  mem_free(a, &s->rsplit);
  mem_free(a, &s->rentry);
  mem_free(a, &s->epos);
  mem_free(a, &s->dec_sum);
  mem_free(a, &s->inc_sum);
  mem_free(a, &s->ocol);
  mem_free(a, &s->opos);
  mem_free(a, &s->exp_col);
  mem_free(a, &s->exp_first);
  mem_free(a, &s->exp_bits);
  mem_free(a, &s->shift);
  mem_free(a, &s->values);
  mem_free(a, &s->rfill);
  mem_free(a, &s->x);
  mem_free(a, &s->best);
  mem_free(a, &s->act);
  mem_free(a, &s->weight);
  mem_free(a, &s->vlist);
  mem_free(a, &s->vin);
  mem_free(a, &s->tabu);
  mem_free(a, state_p);
}

int heur_ls_create_state(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, MipHolder *node_ctx,
                         int randomness_off, LsState **out) {
  *out = nullptr;
  const ProblemData *d = problem->data;
  // A problem that cannot be encoded gives status 0 with *out null, so callers must test both.
  // After a failed array allocation *out is set and still has to be freed.
  if (!d->ctype || d->colscale_applied) return 0;
  const int n = d->ncols, m = d->nrows;
  WorkCounter *counter = env_counter(env);
  // The size of a limit is the number of 0-1 columns one column may take, and its sign has a
  // meaning: a negative limit permits cutting the range down to what they can express. At 0 any
  // column of that type stops the encoding.
  const int limit_i = env->mip_params->integer_bit_limit, limit_c = env->mip_params->continuous_bit_limit;
  // The encoding of each column: its shift and its bit count (in 64 bits).
  MemBlock<int> bits(env, n);
  MemBlock<double> low(env, n);
  if (!bits.p || !low.p) return VRNERR_NO_MEMORY;
  for (int j = 0; j < n; ++j) {
    bits.p[j] = 0;
    low.p[j] = 0;
  }
  int64_t B = 0, nnz = 0, expansions = 0;
  for (int j = 0; j < n; ++j) {
    nnz += d->matcnt[j];
    const char t = d->ctype[j];
    // Other types keep shift 0 and stand for themselves as a single 0-1 column.
    if (t != 'I' && t != 'C') continue;
    const int lim = t == 'I' ? limit_i : limit_c;
    const int E = std::abs(lim);
    const bool truncate = lim < 0;
    if (E == 0) return 0;
    const double lbj = d->lb[j], ubj = d->ub[j];
    if (!truncate && (std::fabs(lbj) > 2100000000.0 || std::fabs(ubj) > 2100000000.0)) return 0;
    // 64-bit ranges: a column whose bounds do not fit is not encoded.
    if (std::fabs(lbj) > 4e18 || std::fabs(ubj) > 4e18) return 0;
    // Both types take whole steps from the rounded lower bound, so a continuous column with bounds
    // 0.3 and 4.7 is searched at 1 to 4. With no whole number between the bounds the problem is
    // not encoded.
    const int64_t l = static_cast<int64_t>(std::ceil(lbj - 1e-10)), u = static_cast<int64_t>(std::floor(ubj + 1e-10));
    if (u < l) return 0;
    low.p[j] = static_cast<double>(l);
    const int64_t r = u - l;
    int b = 0;
    if (r > 1) {
      // b is the smallest count with 2^b >= r. The column itself weighs 1 and its bits 2, 4, 8 and
      // so on: for r = 5, b becomes 3, the weights 1, 2, 4, 8 reach 15, and the linking row cuts
      // that back to 5.
      b = 1;
      while (b < 62 && (int64_t{1} << b) < r) ++b;
      if (b >= E) {
        if (!truncate) return 0;
        // One place is left for the column itself. With a limit of -4 and r = 1000, b falls from
        // 10 to 3, and the search sees just the lowest 16 values of the range.
        b = E - 1;
      }
    }
    bits.p[j] = b;
    if (b > 0) {
      ++expansions;
      B += b;
      // Each bit repeats the column's entries, and the linking row adds one entry for the column
      // and one per bit.
      nnz += static_cast<int64_t>(b) * d->matcnt[j] + b + 1;
    }
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(n) + static_cast<uint64_t>(nnz));
  // Entry and column numbers are kept in 32 bits, so larger models are not encoded.
  if (n + B > 2000000000 || nnz > 2000000000) return 0;
  auto *s = static_cast<LsState *>(mem_calloc(env->allocator, 1, sizeof(LsState)));
  if (!s) return VRNERR_NO_MEMORY;
  *out = s;
  s->env = env;
  s->problem = problem;
  s->node_lp = node_lp;
  s->mip = mip;
  s->ctx = node_ctx;
  s->m = m;
  s->k = static_cast<int32_t>(expansions);
  s->n = n;
  s->B = static_cast<int32_t>(B);
  s->R = m + s->k;
  s->C = n + s->B;
  s->E = nnz;
  s->osense = d->objsen < 0 ? -1.0 : 1.0;
  s->tau = env->lp_params->eprhs;
  s->randomness_off = randomness_off;
  s->settings = kDefaultSettings;
  s->rpos = kRandomBuffer;
  const int R = s->R, C = s->C;
  s->rhs = take<double>(env, R);
  s->sense = take<char>(env, R);
  s->obj = take<double>(env, C);
  s->cbeg = take<int64_t>(env, C + 1);
  s->centry = take<int32_t>(env, nnz);
  s->erow = take<int32_t>(env, nnz);
  s->ecol = take<int32_t>(env, nnz);
  s->eval = take<double>(env, nnz);
  s->rbeg = take<int64_t>(env, R + 1);
  s->rsplit = take<int64_t>(env, R);
  s->rfill = take<int64_t>(env, R);
  s->rentry = take<int32_t>(env, nnz);
  s->epos = take<int64_t>(env, nnz);
  s->dec_sum = take<double>(env, R);
  s->inc_sum = take<double>(env, R);
  s->ocol = take<int32_t>(env, C);
  s->opos = take<int32_t>(env, C);
  s->exp_col = take<int32_t>(env, expansions);
  s->exp_first = take<int32_t>(env, expansions);
  s->exp_bits = take<int32_t>(env, expansions);
  s->shift = take<double>(env, n);
  s->values = take<double>(env, n);
  s->x = take<uint8_t>(env, C);
  s->best = take<uint8_t>(env, C);
  s->act = take<double>(env, R);
  s->weight = take<double>(env, R);
  s->vlist = take<int32_t>(env, R);
  s->vin = take<uint8_t>(env, R);
  s->tabu = take<int64_t>(env, C);
  if (!s->rhs || !s->sense || !s->obj || !s->cbeg || !s->centry || !s->erow || !s->ecol || !s->eval || !s->rbeg ||
      !s->rsplit || !s->rfill || !s->values || !s->rentry || !s->epos || !s->dec_sum || !s->inc_sum || !s->ocol || !s->opos || !s->exp_col ||
      !s->exp_first || !s->exp_bits || !s->shift || !s->x || !s->best || !s->act || !s->weight || !s->vlist ||
      !s->vin || !s->tabu)
    return VRNERR_NO_MEMORY;
  // Rows: the model rows with right-hand sides less the shifts, then the
  // linking rows (x + 2 b1 + 4 b2 + ... <= u - l).
  for (int i = 0; i < m; ++i) {
    s->rhs[i] = d->rhs[i];
    // A ranged row is searched as an equation at its right-hand side.
    s->sense[i] = d->sense[i] == 'R' ? 'E' : d->sense[i];
  }
  s->oshift = 0;
  for (int j = 0; j < n; ++j) {
    s->shift[j] = low.p[j];
    if (low.p[j] == 0) continue;
    // Substitutes x = l + x', so each row loses a * l on the right: 3x <= 12 with l = 2 becomes
    // 3x' <= 6. The constant this leaves in the objective goes to oshift, which evaluate adds
    // back.
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) s->rhs[d->matind[q]] -= d->matval[q] * low.p[j];
    s->oshift += d->obj[j] * low.p[j];
  }
  // Entries column by column: model columns, then bit columns.
  int64_t e = 0;
  int next_bit = n, next_link = m, x_count = 0;
  MemBlock<int> first_bit(env, n), link_row(env, n), owner(env, s->B);
  MemBlock<double> bit_weight(env, s->B);
  if (!first_bit.p || !link_row.p || !owner.p || !bit_weight.p) return VRNERR_NO_MEMORY;
  for (int j = 0; j < n; ++j) first_bit.p[j] = link_row.p[j] = -1;
  for (int b = 0; b < std::max(s->B, 1); ++b) {
    owner.p[b] = -1;
    bit_weight.p[b] = 0;
  }
  for (int j = 0; j < n; ++j)
    if (bits.p[j] > 0) {
      first_bit.p[j] = next_bit;
      s->exp_col[x_count] = j;
      s->exp_first[x_count] = next_bit;
      s->exp_bits[x_count++] = bits.p[j];
      next_bit += bits.p[j];
    }
  for (int q = 0; q < x_count; ++q) {
    const int j = s->exp_col[q];
    link_row.p[j] = next_link;
    // The range u - l, rounded exactly as in the sizing loop above; if the two differed, the row
    // would admit values that the encoding was not sized for.
    s->rhs[next_link] = static_cast<double>(static_cast<int64_t>(std::floor(d->ub[j] + 1e-10)) -
                                            static_cast<int64_t>(std::ceil(d->lb[j] - 1e-10)));
    s->sense[next_link++] = 'L';
    for (int b = 0; b < s->exp_bits[q]; ++b) {
      owner.p[s->exp_first[q] - n + b] = j;
      bit_weight.p[s->exp_first[q] - n + b] = static_cast<double>(int64_t{2} << b);
    }
  }
  for (int c = 0; c < C; ++c) {
    s->cbeg[c] = e;
    // A bit column is its owner's column scaled by the bit's weight, in the rows and in the
    // objective alike.
    const int j = c < n ? c : owner.p[c - n];
    const double w = c < n ? 1.0 : bit_weight.p[c - n];
    s->obj[c] = w * d->obj[j];
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
      // A zero entry would count as an increase candidate without any effect. Dropping it makes
      // the total smaller than estimated, so E is set again below.
      if (d->matval[q] == 0) continue;
      s->erow[e] = d->matind[q];
      s->ecol[e] = c;
      s->eval[e++] = w * d->matval[q];
    }
    if (link_row.p[j] >= 0) {
      s->erow[e] = link_row.p[j];
      s->ecol[e] = c;
      s->eval[e++] = w;
    }
  }
  s->cbeg[C] = e;
  s->E = e;
  // Entries were written column by column, so their ids are already in column order.
  for (int64_t q = 0; q < e; ++q) s->centry[q] = static_cast<int32_t>(q);
  // Rows' entry ranges.
  for (int i = 0; i <= R; ++i) s->rbeg[i] = 0;
  // Counting sort by row: sizes are gathered one place ahead, so the running sum turns rbeg into
  // row starts. The order written next is provisional, and rsplit is left to evaluate, which
  // splits each row into its runs.
  for (int64_t q = 0; q < e; ++q) ++s->rbeg[s->erow[q] + 1];
  for (int i = 0; i < R; ++i) s->rbeg[i + 1] += s->rbeg[i];
  {
    int64_t *fill = s->rfill;
    for (int i = 0; i < R; ++i) fill[i] = s->rbeg[i];
    for (int64_t q = 0; q < e; ++q) {
      const int i = s->erow[q];
      s->rentry[fill[i]] = static_cast<int32_t>(q);
      s->epos[q] = fill[i]++;
    }
  }
  s->ocount = 0;
  for (int c = 0; c < C; ++c) {
    s->opos[c] = -1;
    if (s->obj[c] != 0) s->ocol[s->ocount++] = c;
  }
  s->expansions = x_count;
  clk_charge(counter, 4 * static_cast<uint64_t>(e) + 2 * static_cast<uint64_t>(C) + 4 * static_cast<uint64_t>(R));
  return 0;
}

// Kinds 1 to 5 start from zeros, ones, the incumbent, the node LP's lower bounds or random values.
// From 6 on, the kind five lower is used with about a tenth of the columns flipped, so 8 is a
// disturbed incumbent. The full evaluation at the end makes the state ready for a run.
int heur_ls_start(LsState *s, int kind, double target, int *dead_end) {
  *dead_end = 0;
  Environment *env = s->env;
  const ProblemData *d = s->problem->data;
  const int n = s->n, C = s->C;
  uint64_t work = 0;
  auto perturb = [&]() {
    for (int c = 0; c < C; ++c) {
      // The generator is the environment's own, so each start advances it and a repeated start of
      // the same disturbed kind differs.
      env->random_state = HeurLcg::step(env->random_state);
      if (env->random_state % 10 == 0) s->x[c] ^= 1;
    }
    work += static_cast<uint64_t>(C);
  };
  const int base = kind >= 6 ? kind - 5 : kind;
  switch (base) {
    case 2: std::memset(s->x, 1, static_cast<size_t>(C)); work += C / 8; break;
    case 3: {
      IncumbentHolder *inc = s->mip ? s->mip->incumbent : nullptr;
      if (!inc || !mip_incumbent_has_values(inc) || mip_incumbent_column_count(inc) != n) return 0;
      double *v = s->values;
      mip_incumbent_read_lock(env, inc);
      std::memcpy(v, inc->current->x, sizeof(double) * static_cast<size_t>(n));
      mip_incumbent_unlock(inc);
      std::memset(s->x, 0, static_cast<size_t>(C));
      // The shift comes off first because the encoding holds the distance from the lower bound.
      for (int j = 0; j < n; ++j) v[j] -= s->shift[j];
      for (int q = 0; q < s->expansions; ++q) {
        const int j = s->exp_col[q];
        // Highest bit first, taking each weight that still fits: 13 with weights 2, 4, 8 takes 8,
        // then 4, and leaves 1 for the column itself.
        for (int b = s->exp_bits[q] - 1; b >= 0; --b) {
          const double w = static_cast<double>(int64_t{2} << b);
          if (v[j] >= w) {
            s->x[s->exp_first[q] + b] = 1;
            v[j] -= w;
          }
        }
      }
      // Set from what the bits left over, so this has to follow them. When the problem has no
      // expanded column, continuous ones start at 0.
      for (int j = 0; j < n; ++j) s->x[j] = v[j] > 0.5 && (s->expansions > 0 || d->ctype[j] != 'C') ? 1 : 0;
      work += 4 * static_cast<uint64_t>(n) + static_cast<uint64_t>(s->B);
      break;
    }
    case 4: {
      std::memset(s->x, 0, static_cast<size_t>(C));
      double *lb = s->values;
      // Should the query fail, the start remains all zeros. Bits are not set here, so an expanded
      // column starts at most one above its shift.
      if (lp_get_lb(env, s->node_lp, lb, 0, n - 1) == 0)
        for (int j = 0; j < n; ++j) s->x[j] = lb[j] - s->shift[j] > 0.5 ? 1 : 0;
      work += 2 * static_cast<uint64_t>(n) + s->B / 8;
      break;
    }
    case 5:
      for (int c = 0; c < C; ++c) {
        env->random_state = HeurLcg::step(env->random_state);
        s->x[c] = static_cast<uint8_t>(env->random_state & 1);
      }
      work += static_cast<uint64_t>(C);
      break;
    default: std::memset(s->x, 0, static_cast<size_t>(C)); work += C / 8; break;
  }
  if (kind >= 6) perturb();
  // The start is also the first best assignment, which lets ls_run copy only the columns flipped
  // since.
  std::memcpy(s->best, s->x, static_cast<size_t>(C));
  for (int c = 0; c < C; ++c) s->tabu[c] = 0;
  s->step = 0;
  s->otarget = target < 1e20 ? target : 1e20;
  work += static_cast<uint64_t>(C) / 4 + static_cast<uint64_t>(C);
  clk_charge(env_counter(env), work);
  evaluate(s, dead_end);
  return 0;
}

namespace {

// One run of flips from the current assignment; decodes and offers a
// feasible assignment.
int ls_run(LsState *s, MipCallbackData *lp_ctx, int *found, double *objective, double *final_weight,
           int thread_slot, int64_t *flips) {
  Environment *env = s->env;
  *found = 0;
  *objective = 1e75;
  *flips = 0;
  double best_w = s->W;
  const int64_t budget = s->settings.move_budget;
  int64_t t = 0, t0 = 0;
  double window[5];
  int64_t samples = 0;
  bool stagnating = false, dead = false;
  // Columns flipped since best was last updated. A column listed twice does no harm, because its
  // present value is what gets copied.
  MemList<int32_t> changed(env);
  int st = 0;
  // A late improvement extends the run: one at move 9000 allows moves up to 27000 even when the
  // budget is smaller.
  while (t < budget || t < 3 * t0) {
    if (t % 1024 == 1023) {
      // Every 1024 moves the logarithm of the best weight joins a window of five samples; the
      // added 1e-9 keeps it defined at weight 0.
      const double L = std::log(best_w + 1e-9);
      if (samples < 5) {
        window[samples++] = L;
      } else {
        for (int i = 0; i < 4; ++i) window[i] = window[i + 1];
        window[4] = L;
        // The run counts as stalled unless the best weight is already low or one of the last three
        // drops exceeds the drop before it. Samples 5, 4.5, 4.2, 4.0, 3.9 fall by 0.5, 0.3, 0.2,
        // 0.1, each less than the one before, so the run ends after the next move.
        bool speeding = best_w <= s->settings.stagnation_floor;
        for (int i = 2; i <= 4 && !speeding; ++i)
          speeding = window[i] - window[i - 1] < window[i - 1] - window[i - 2];
        stagnating = !speeding;
        clk_charge(env_counter(env), 14);
      }
    }
    if (best_w <= 1e-9 || s->violated <= 0) break;
    int column = -1;
    for (int tries = 0; column < 0 && tries < 50; ++tries) {
      // Chance of a walk step: walk_base with one or two violations, falling towards 0.01 with
      // more. From 0.04, four violations give 0.03 / 3 + 0.01 = 0.02.
      const double walk_p = (s->walk_base - 0.01) / (std::max(2, s->violated) - 1) + 0.01;
      const bool walk = !s->randomness_off && draw(s) < walk_p;
      column = choose_flip(s, best_w, walk);
      // Finding no column can mean that all candidates are tabu; advancing the step lets their
      // bars run out.
      if (column < 0) s->step += 1;
    }
    if (column < 0) break;
    changed.push(column);
    if (changed.failed) {
      st = VRNERR_NO_MEMORY;
      break;
    }
    int dead_end = 0;
    flip(s, column, &dead_end);
    ++*flips;
    if (dead_end) {
      dead = true;
      break;
    }
    if (s->W - best_w < -1e-9) t0 = t;
    // An equal weight also replaces the best, so best follows the search across plateaus, while
    // only a real drop moves t0 and extends the run.
    if (s->W - best_w < 1e-9) {
      for (int64_t q = 0; q < changed.size(); ++q) s->best[changed[q]] = s->x[changed[q]];
      changed.clear();
      best_w = s->W;
      if (best_w <= 1e-9) break;
    }
    if (const int stop = env_check_termination(env)) {
      st = env_map_stop_status_to_mip(stop);
      break;
    }
    ++t;
    if (stagnating) break;
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(t));
  *final_weight = best_w;
  if (st || dead || best_w > 1e-9) return st;
  // Decode the best assignment.
  const ProblemData *d = s->problem->data;
  const int n = s->n;
  double *x = s->values;
  // Undoes the encoding: the column, then its weighted bits, then the shift. A set column with
  // bits 2 and 8 set and shift 3 decodes to 1 + 2 + 8 + 3 = 14.
  for (int j = 0; j < n; ++j) x[j] = s->best[j];
  for (int q = 0; q < s->expansions; ++q)
    for (int b = 0; b < s->exp_bits[q]; ++b)
      x[s->exp_col[q]] += static_cast<double>(int64_t{2} << b) * s->best[s->exp_first[q] + b];
  for (int j = 0; j < n; ++j) x[j] += s->shift[j];
  const double eps = env->mip_params->epint;
  const double *glb = s->mip->lower_bounds, *gub = s->mip->upper_bounds;
  for (int j = 0; j < n; ++j) {
    // The encoding was built on the problem's own bounds, while the global bounds can be tighter;
    // a point outside them is dropped before any LP work.
    const double lo = glb ? glb[j] : d->lb[j], up = gub ? gub[j] : d->ub[j];
    if (x[j] < lo - eps || x[j] > up + eps) return 0;
  }
  return heur_solve_with_fixings(env, s->mip, s->problem, s->node_lp, s->ctx, lp_ctx, x, 1, 1, nullptr, 0,
                                 nullptr, nullptr, nullptr, found, nullptr, objective, thread_slot);
}

}  // namespace

int heur_ls_run_rounds(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                       MipCallbackData *lp_ctx, double target_fraction, MipNode *node, int64_t rounds, int open_target,
                       const LsSettings *settings, int randomness_off, int *found, double *objective,
                       int thread_slot, LsState **state, int64_t *moves) {
  int got = 0;
  double obj = 1e75;
  auto out = [&](int st) {
    if (found) *found = got;
    if (objective) *objective = obj;
    return st;
  };
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  if (!rec || !mip || !mip->incumbent) return out(0);
  const MipParams *mp = env->mip_params;
  const LsSettings *set = settings ? settings : &kDefaultSettings;
  // With both limits 0 nothing can be expanded, so only a purely binary problem is searched.
  if (mp->integer_bit_limit == 0 && mp->continuous_bit_limit == 0) {
    const ProblemData *d = problem->data;
    for (int j = 0; d->ctype && j < d->ncols; ++j)
      if (d->ctype[j] != 'B') return out(0);
  }
  // 0 asks for 8 rounds and a negative number divides the 8: -2 gives 4, and -9 gives 0, which
  // ends the call here.
  int64_t r = rounds == 0 ? 8 : rounds < 0 ? 8 / (-rounds) : rounds;
  if (r < 1) return out(0);
  int st = 0;
  if (!*state) {
    // Built once and left with the caller, who may pass it in again and has to free it. A null
    // state with status 0 means that the problem has no 0-1 encoding here.
    if ((st = heur_ls_create_state(env, problem, node_lp, mip, node_ctx, randomness_off, state))) return out(st);
    if (!*state) return out(0);
  }
  LsState *s = *state;
  s->settings = *set;
  IncumbentHolder *inc = mip->incumbent;
  double T = 1e20;
  int kind = 1;
  bool search = true;
  if (set->objective_target < 1e75) {
    // An explicit target goes before one derived from the incumbent and is used as it stands.
    T = set->objective_target;
    kind = 1;
  } else if (open_target || !mip_incumbent_exists(inc, nullptr)) {
    // T stays at 1e20 here, so the objective row is off and the run looks for any feasible point.
    kind = mp->local_search_mode == 0 ? 1 : mp->local_search_mode;
  } else {
    const double b = mip->best_bound ? mip_best_bound(mip->best_bound) : -1e75;
    kind = mp->local_search_mode;
    if (target_fraction == 0 || kind == 0) {
      search = false;
    } else {
      const double i = mip_incumbent_objective(inc);
      double t;
      // A fraction above 0 asks for a gain relative to the incumbent: 200 with 0.05 gives 190. An
      // incumbent of about 0 has no relative size, so the fraction becomes an absolute gain. A
      // negative fraction asks for a part of the gap to the bound: 200, bound 100 and -0.25 give
      // 175.
      if (target_fraction >= 0) t = std::fabs(i) >= 1e-13 ? i - target_fraction * std::fabs(i) : -target_fraction;
      else t = i - (-target_fraction) * (i - b);
      // The gain is made at least objdif, passed through the cutoff rule and then held just above
      // the best bound, below which no solution can lie. If that leaves no distance to the
      // incumbent, the search is skipped.
      t = std::min(t, i - mp->objdif);
      t = mip_cutoff_for_objective(env, inc, 1, t);
      T = t >= b ? t : b + 1e-13;
      if (std::fabs(i - T) < 1e-13) search = false;
      // The target in the problem's sense.
      T = problem->data->objsen < 0 ? -T : T;
    }
  }
  int64_t count = 0;
  if (search) {
    s->walk_base = 0.04;
    // A state used before may still hold draws from the earlier search; this throws them away.
    s->rpos = kRandomBuffer;
    clk_charge(env_counter(env), static_cast<uint64_t>(s->R / 8 + s->C / 8));
    int dead = 0;
    st = heur_ls_start(s, kind, T, &dead);
    while (!st && !dead) {
      --r;
      double v = 0;
      int64_t f = 0;
      st = ls_run(s, lp_ctx, &got, &obj, &v, thread_slot, &f);
      count += f;
      if (st || got || r < 1) break;
      // A further round begins from a new start of the same kind, and it is played only when the
      // last one ended close, with a best weight within continuation_limit.
      if ((st = heur_ls_start(s, kind, T, &dead)) || dead) break;
      if (!(1e-9 < v && v <= set->continuation_limit)) break;
    }
    if (moves) *moves = count;
  }
  // The completions in ls_run work on the node LP, so it is brought back here after a failed
  // search as well.
  if (node) {
    const ProblemData *d = problem->data;
    st = heur_restore_node_lp(env, problem, mip, node_lp, node_ctx, lp_ctx, d->ctype, d->sos,
                              static_cast<const IndicatorSet *>(d->indicators), node, 0, st);
  }
  return out(st);
}

int heur_local_search(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                      MipCallbackData *lp_ctx, double target, MipNode *node, int64_t rounds, int option_a,
                      int option_b, int option_c, int *found, double *objective, int thread_slot) {
  // The state lives for this one call, whereas ls_thread_main keeps its own from round to round.
  LsState *state = nullptr;
  const int st = heur_ls_run_rounds(env, mip, problem, node_lp, node_ctx, lp_ctx, target, node, rounds, option_a,
                                    nullptr, option_b, found, objective, thread_slot, &state, nullptr);
  (void)option_c;
  heur_ls_free_state(env, &state);
  return st;
}

// ===========================================================================
// The threaded local-search optimizer

namespace {

// The start kinds of a thread's schedule, tried in this order.
struct ScheduleEntry {
  // bit is the place in a thread's schedule mask, kind the start as heur_ls_start numbers it.
  int bit, kind;
  const char *label;
};
constexpr ScheduleEntry kSchedule[] = {{0, 1, "0 "}, {4, 6, "0R"}, {1, 2, "1 "}, {5, 7, "1R"}, {6, 8, "IR"}};

// What the threads share; read and written under the thread team's lock.
struct LsShared {
  // Atomic because a failing thread raises it without taking the team lock.
  std::atomic<int> stop{0};
  double best_objective = 1e75;   // minimisation form
  double *best_point = nullptr;   // [columns]
  uint64_t start_units = 0;
  // Work count at the last progress line, shared so that the threads together print at one pace.
  uint64_t last_progress = 0;
};

// One record per thread, filled before the thread starts and written back by it; status, moves and
// times are read after it has ended.
struct LsThreadRecord {
  ThreadTeam *team;
  vrnlp *input;
  vrnlp *copy;
  vrnchannel *log;
  ThreadTeam *task;
  int32_t status;
  int32_t index;
  int32_t started;
  LsShared *shared;
  int64_t moves;
  double wait_time;
  double total_time;
  double start_time;
  int32_t schedule;
};

// Returns with the lock held. The caller notes that in locked, so that every way out can release
// it.
double locked_wait(Environment *env, ThreadTeam *team) {
  const double t0 = clk_wall_seconds();
  thr_lock_team(env, team);
  return clk_wall_seconds() - t0;
}

int ls_thread_main(Environment *E, void *data) {
  auto *R = static_cast<LsThreadRecord *>(data);
  const double t_start = clk_wall_seconds();
  const int d = E->mip_params->mipdisplay;
  double local_best = 1e75, f = 0.05;
  // The index sets the random sequences of the threads apart; with equal sequences, clones of one
  // problem would tend to repeat the same search.
  E->random_state += static_cast<uint64_t>(R->index);
  vrnlp *copy = R->copy, *input = R->input;
  const int n = copy->data->ncols;
  LsShared *S = R->shared;
  MemBlock<double> local_block(E, n), inc_block(E, n);
  double *local = local_block.p, *inc = inc_block.p;
  int st = local && inc ? 0 : VRNERR_NO_MEMORY;
  LsState *state = nullptr;
  bool locked = false;
  MipCallbackData cb{};
  do {
    // The loop body runs once, and break serves as the jump to the common release code.
    if (st) break;
    // Each thread builds a search of its own on its clone, so the rounds run without the lock. The
    // input problem's incumbent is the one the threads share.
    if (!copy->mip && (st = mip_reset_problem_mip_data(E, copy))) break;
    if ((st = mip_prepare_mip_object(E, copy, 0, 1, nullptr))) break;
    MipObject *cm = copy->mip->mip_object;
    if ((st = mip_setup_search_structures(E, copy, cm))) break;
    if ((st = mip_create_search_record(E, copy))) break;
    if ((st = mip_create_node_lp(E, copy))) break;
    vrnlp *node_lp = copy->relaxation_lp;
    MipHolder *holder = copy->mip;
    mip_init_callback_data(&cb, cm, holder->search, holder, E, node_lp, copy, copy, copy->data->ctype,
                           copy->data->sos, 0, 0);
    MipObject *im = input->mip->mip_object;
    const double sense = input->data->objsen < 0 ? -1.0 : 1.0;
    int schedule = R->schedule;
    while (schedule) {
      const ScheduleEntry *entry = nullptr;
      for (const ScheduleEntry &e : kSchedule)
        if (schedule & (1 << e.bit)) {
          entry = &e;
          break;
        }
      if (!entry) break;
      // An entry is tried once and cleared, except the disturbed incumbent, which stays until f
      // falls below 1e-4: from 0.05 that takes nine halvings, to 0.0000977.
      if (entry->bit != 6 || f < 1e-4) schedule &= ~(1 << entry->bit);
      prm_set_int(E, 2185, entry->kind);
      int found = 0;
      double obj = 1e75;
      if ((st = heur_ls_run_rounds(E, cm, copy, node_lp, holder, &cb, f, nullptr, E->mip_params->local_search_rounds,
                                   0, nullptr, 0, &found, &obj, 0, &state, &R->moves))) {
        S->stop.store(1);
        break;
      }
      if (found) {
        // A success doubles the gain asked for next time, from at least 0.05, and a failure halves
        // it.
        f = f < 0.05 ? 0.05 : 2 * f;
        mip_incumbent_read_lock(E, cm->incumbent);
        std::memcpy(inc, cm->incumbent->current->x, sizeof(double) * static_cast<size_t>(n));
        mip_incumbent_unlock(cm->incumbent);
        if (R->team) {
          R->wait_time += locked_wait(E, R->team);
          locked = true;
        }
        // Leaves with the lock held where there is a team; the code after the loop releases it.
        if (S->stop.load()) break;
        // The value is computed on the input problem and turned to minimization, the form in which
        // the cutoff and the shared best are kept.
        const double v = sense * pre_compute_objective_value(input, inc, env_counter(E));
        const double previous = sense * mip_incumbent_pruning_objective(im->incumbent);
        if (v < mip_get_cutoff(E, im->incumbent)) {
          if (R->log && d > 1) {
            if (mip_incumbent_has_values(im->incumbent))
              msg_printf(E, R->log, "LS: Thread %4d %s: solution with objective %f (previous %f)\n", R->index,
                         entry->label, sense * v, previous);
            else
              msg_printf(E, R->log, "LS: Thread %4d %s: solution with objective %f (first)\n", R->index, entry->label,
                         sense * v);
          }
          int accepted = 0;
          st = mip_offer_incumbent(im->incumbent, E, input, input, im->working_pool, 0, v, 0, 0, 0, 0, 0, inc,
                                   0, 0, nullptr, 0, nullptr, nullptr, 0, 1, &accepted);
          if (st) break;
          if (accepted) {
            MipCallbackData data{};
            data.original = input;
            heur_report_accepted(E, input, &data, inc, v);
          }
          std::memcpy(S->best_point, inc, sizeof(double) * static_cast<size_t>(n));
          S->best_objective = v;
          // Reaching the solution limit is passed on through stop, which another thread sees when
          // it next finds a point.
          if (mip_incumbent_update_count(im->incumbent) >= E->mip_params->intsollim) {
            st = 104;
            S->stop.store(1);
            break;
          }
        } else if (R->log && d > 2) {
          msg_printf(E, R->log, "LS: Thread %4d %s: solution with objective %f (best %f)\n", R->index, entry->label,
                     sense * v, previous);
        }
      } else {
        f *= 0.5;
        // The line is written under the team lock: the input problem's best
        // is read where the other threads change it, and in deterministic
        // mode the lines come in the lock's order.
        if (R->team) {
          R->wait_time += locked_wait(E, R->team);
          locked = true;
        }
        if (R->log && d > 3) {
          if (mip_incumbent_has_values(im->incumbent))
            msg_printf(E, R->log, "LS: Thread %4d %s: fail (best %f)\n", R->index, entry->label,
                       sense * mip_incumbent_pruning_objective(im->incumbent));
          else
            msg_printf(E, R->log, "LS: Thread %4d %s: fail (no solution)\n", R->index, entry->label);
        }
      }
      // The exchange of the shared best.
      bool took = false;
      // The thread that has just published a point comes through here as well, since its
      // local_best is older. A new best resets f and the schedule, so the start kinds are tried
      // again against it.
      if (S->best_objective < local_best) {
        local_best = S->best_objective;
        std::memcpy(local, S->best_point, sizeof(double) * static_cast<size_t>(n));
        f = 0.05;
        schedule = R->schedule;
        took = true;
      }
      if (d > 1 && R->log) {
        const uint64_t now = env_counter(E)->count;
        if (now > S->last_progress + 100000000ULL) {
          S->last_progress = now;
          const double secs = clk_wall_seconds() - R->start_time;
          const double ticks = clk_ticks_from_units(now - S->start_units);
          if (S->best_objective < 1e75)
            msg_printf(E, R->log, "LS: Elapsed time = %.2f sec. (%.2f ticks) %f\n", secs, ticks,
                       sense * S->best_objective);
          else
            msg_printf(E, R->log, "LS: Elapsed time = %.2f sec. (%.2f ticks) infeasible\n", secs, ticks);
        }
      }
      if (locked) {
        thr_unlock_team(E, R->team);
        locked = false;
      }
      if (took) {
        // This offer goes to the clone's own incumbent, so the lock is already released. The next
        // round takes its target and its incumbent start from there.
        int accepted = 0;
        st = mip_offer_incumbent(cm->incumbent, E, copy, copy, cm->working_pool, 0, local_best, 0, 0, 0, 0, 0,
                                 local, 0, 0, nullptr, 0, nullptr, nullptr, 0, 0, &accepted);
        if (st) break;
      }
    }
  } while (false);
  // Several exits leave the loop holding the lock; it goes first so that the others need not wait
  // for the clean-up.
  if (locked) thr_unlock_team(E, R->team);
  mip_release_callback_data(E, &cb);
  heur_ls_free_state(E, &state);
  R->status = env_map_stop_status_to_mip(st);
  R->total_time = clk_wall_seconds() - t_start;
  return 0;
}

// The optimizer on the caller's thread and the idle threads of its team.  In
// a deterministic team the threads are the team's size (how many of its
// members are idle at this moment depends on when other tasks of the team
// started or ended in wall time, so a count by them would not repeat); the
// caller then owns a team with all its other members idle.
int ls_optimize_on_team(Environment *env, vrnlp *lp) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  vrnchannel *log = env->mip_params->mipdisplay >= 1 ? env->channel_ptr[2] : nullptr;
  const LsSettings *settings = &kDefaultSettings;
  LsShared shared;
  shared.start_units = shared.last_progress = env_counter(env)->count;
  const double start_time = clk_wall_seconds();
  if (!lp->mip && (st = mip_reset_problem_mip_data(env, lp))) return st;
  if ((st = mip_prepare_mip_object(env, lp, 0, 1, nullptr))) return st;
  MipObject *mip = lp->mip->mip_object;
  const int n = lp->data->ncols;
  shared.best_point = mem_alloc_n<double>(env, std::max(n, 1));
  if (!shared.best_point) return VRNERR_NO_MEMORY;
  // An existing incumbent seeds the shared best, so a thread can take it over at its first
  // exchange.
  if (mip_incumbent_has_values(mip->incumbent) && mip_incumbent_column_count(mip->incumbent) == n) {
    mip_incumbent_read_lock(env, mip->incumbent);
    std::memcpy(shared.best_point, mip->incumbent->current->x, sizeof(double) * static_cast<size_t>(n));
    mip_incumbent_unlock(mip->incumbent);
    shared.best_objective = (lp->data->objsen < 0 ? -1.0 : 1.0) *
                            pre_compute_objective_value(lp, shared.best_point, env_counter(env));
  }
  // The lock spans the count of idle threads and the creation of the child environments and
  // clones; the early return below has to release it too.
  thr_lock_current_team(env);
  const int threads = mip_threads_beside_caller(env) + 1;
  if (log) msg_printf(env, log, "LS: Starting local search on %d threads\n", threads);
  MemBlock<LsThreadRecord> record_block(env, threads);
  MemBlock<Environment *> child_block(env, threads);
  LsThreadRecord *records = record_block.p;
  Environment **children = child_block.p;
  if (!records || !children) {
    thr_unlock_current_team(env);
    mem_free(env->allocator, &shared.best_point);
    return VRNERR_NO_MEMORY;
  }
  for (int i = 0; i < threads; ++i) {
    // Cleared up front so that the release loop at the end can tell which children and clones came
    // into being.
    records[i] = LsThreadRecord{};
    children[i] = nullptr;
  }
  ThreadTeam *team = env->thread_context ? thr_get_current_team(env->thread_context) : nullptr;
  for (int i = 0; i < threads && !st; ++i) {
    children[i] = mip_create_sub_env(env, MIP_SUB_ENV_COPY_CALLBACKS | MIP_SUB_ENV_SUBMIP, &st);
    if (!children[i]) break;
    LsThreadRecord &R = records[i];
    R = LsThreadRecord{};
    R.team = team;
    R.input = lp;
    R.copy = lp_clone_prob(children[i], lp, &st);
    if (!R.copy && !st) st = VRNERR_NO_MEMORY;
    R.log = log;
    R.index = i;
    R.shared = &shared;
    R.start_time = start_time;
    // Bits 0 and 1 stand for starts from zeros and ones; random_variants adds the three disturbed
    // starts.
    R.schedule = 1 | 2 | (settings->random_variants ? 16 | 32 | 64 : 0);
  }
  thr_unlock_current_team(env);
  if (!st) {
    if (env->thread_context && threads > 1) {
      for (int i = threads - 1; i >= 1 && !st; --i) {
        // Helpers are started first, and record 0 then runs on the caller's thread. If a start
        // fails, stop is raised and the helpers already running are still waited for, because they
        // use the shared data and the records of this call.
        st = thr_start_task(env, ls_thread_main, children[i], &records[i], 1, 0, 0, &records[i].task);
        if (st) shared.stop.store(1);
        else records[i].started = 1;
      }
      if (!st) ls_thread_main(children[0], &records[0]);
      for (int i = 1; i < threads; ++i)
        if (records[i].started) {
          thr_wait_tasks(env, records[i].task);
          records[i].started = 0;
        }
    } else {
      ls_thread_main(children[0], &records[0]);
    }
    for (int i = 0; i < threads; ++i) {
      const int ts = records[i].status;
      // The first nonzero status is kept, but an error replaces a mere stop.
      if (ts && (st == 0 || (!lp_is_error_status(st) && lp_is_error_status(ts)))) st = ts;
    }
    const bool incumbent = mip_incumbent_exists(mip->incumbent, nullptr) != 0;
    int status;
    // The search proves nothing about optimality, so even a full run reports 113 or 114, by
    // whether an incumbent exists. The listed stops become a solution status with return value 0;
    // other codes are returned as they are.
    switch (st) {
      case 0: status = incumbent ? 113 : 114; break;
      case 11: case 107: case 108: status = incumbent ? 107 : 108; st = 0; break;
      case 25: case 131: case 132: status = incumbent ? 131 : 132; st = 0; break;
      case 13: case 113: case 114: status = incumbent ? 113 : 114; st = 0; break;
      case 104: status = 104; st = 0; break;
      default: status = incumbent ? 113 : 114;
    }
    lp->solnstat = status;
  }
  if (log) {
    msg_printf(env, log, "\n");
    msg_printf(env, log, "LS: Thread stats  %15s  %10s  %10s\n", "moves", "total time", "wait time");
  }
  for (int i = 0; i < threads; ++i) {
    LsThreadRecord &R = records[i];
    if (log && children[i])
      msg_printf(env, log, "LS: Thread %4d:  %15lld  %10.3f  %10.3f\n", R.index, static_cast<long long>(R.moves),
                 R.total_time, R.wait_time);
    // A clone is freed before the environment it was made in.
    if (R.copy) lp_free_problem(children[i], &R.copy);
    mip_free_sub_env(env, &children[i]);
  }
  mem_free(env->allocator, &shared.best_point);
  return st;
}

int ls_optimize_body(Environment *env, OptimizerJob *job) {
  return ls_optimize_on_team(env, static_cast<vrnlp *>(job->problem));
}

}  // namespace

int heur_ls_optimize(Environment *env, vrnlp *lp) {
  // Inside a deterministic team whose other tasks may hold some of its
  // threads, the search runs on a deterministic team of its own of the same
  // size: its threads, the order in which they meet under the team lock and
  // so its incumbents and work are then those of every other run in a team of
  // that size, whatever the caller's team holds.
  if (env && env->thread_context && thr_current_team_deterministic(env)) {
    const int n = thr_get_team_thread_count(env);
    // A team of one has no other members whose tasks could change the outcome, so it takes the
    // direct call.
    if (n > 1) {
      OptimizerJob job{lp, 1, nullptr};
      return thr_run_on_new_team(env, &job, ls_optimize_body, n, 1);
    }
  }
  return ls_optimize_on_team(env, lp);
}

int opt_localsearch_internal(Environment *env, vrnlp *lp, Stopwatch *) {
  // The limits pushed here are popped after either branch; a failed push returns without a pop.
  int st = env_push_limits(env);
  if (st) return st;
  // An outermost call runs the search on a team sized by the thread count, while a nested one goes
  // through heur_ls_optimize within the caller's team.
  if (env_is_outermost_call(env)) {
    struct Job {
      vrnlp *lp;
    } job_data{lp};
    OptimizerJob job{lp, 1, &job_data};
    st = thr_run_on_team(
        env, &job,
        [](Environment *e, OptimizerJob *j) { return ls_optimize_on_team(e, static_cast<Job *>(j->data)->lp); },
        std::max(1, thr_get_thread_count(env, 3, nullptr)), thr_is_deterministic(env));
  } else {
    st = heur_ls_optimize(env, lp);
  }
  env_pop_limits(env);
  return st;
}
