// fix_propagate: the fix-and-propagate engine and the heuristics built on it (see
// fix_propagate.h).
#include "mip/heur/fix_propagate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/heur/before_lp.h"
#include "mip/heur/common.h"
#include "lpopt/lpopt.h"
#include "mip/structure/cliques.h"
#include "runtime/runtime.h"
#include "mip/records/incumbent.h"
#include "mip/structure/propagation.h"
#include "mip/structure/lp_bounds.h"
#include "mip/records/object.h"
#include "mip/structure/reversible.h"
#include "mip/records/search_record.h"
#include "presolve/presolve.h"
#include "problem/problem.h"

namespace {

// Bounds at or beyond this magnitude count as infinite. Their terms are counted in mininf or
// maxinf instead of summed, because adding 1e20 to a sum would swallow the finite terms.
constexpr double kInfBound = 1e20;
// Just below the largest 32-bit int, so a value clamped to this range still fits the int targets.
// The same number is the result code by which heur_fixprop_run says that another attempt is
// pointless.
constexpr int kBig = 2100000000;

// Any type other than 'C' counts as integer, so a type that is neither 'B' nor 'C' lands in the
// general-integer group of tighten_row.
bool integer_type(char t) { return t != 'C'; }

// The engine's state for one run.
struct FixProp {
  Environment *env = nullptr;
  const ProblemData *d = nullptr;
  int m = 0, n = 0;
  // Row r occupies the entries rbeg[r] up to but excluding rend[r]. A column index of n or more
  // can occur in a row; tighten_row passes over such entries.
  const int64_t *rbeg = nullptr, *rend = nullptr;
  const int32_t *rind = nullptr;
  const double *rval = nullptr;
  const char *ctype = nullptr;
  // The caller's arrays, edited in place through rlb and rub. The engine reads lb and ub directly
  // after a change, so both views must refer to the same storage.
  double *lb = nullptr, *ub = nullptr;
  ReversibleArray rlb{}, rub{};
  // Activities of the rows and (entry m) the objective row: finite sums and
  // counts of the terms that need an infinite bound.
  double *minsum = nullptr, *maxsum = nullptr;
  // Kept apart from the sums so that an activity becomes finite again exactly when the last
  // infinite term has gone, without recomputing the row.
  int *mininf = nullptr, *maxinf = nullptr;
  // The objective row in the minimisation form.
  int objcount = 0;
  // Holds nonzero costs only, in column order, and stays empty when no cutoff is used. Entry m of
  // the activities is then 0, far below the default cutoff of 1e75.
  int *objcols = nullptr;
  double *objvals = nullptr;
  double objconst = 0;
  // SOS sets and the sets of each column.
  int sos_count = 0;
  const int64_t *sos_begin = nullptr;
  const int32_t *sos_members = nullptr;
  const char *sos_types = nullptr;
  // The sets of column j are col_sos[col_sos_begin[j]] up to col_sos_begin[j + 1]. Both stay null
  // without sets, which bound_changed tests for.
  int *col_sos_begin = nullptr, *col_sos = nullptr;
  // Objective coefficient of each column (minimisation form), 0 when unused.
  double *objdense = nullptr;
  // One index space for all work: 0 to m-1 are the <= sides of the rows, m to 2m-1 their >= sides,
  // and from 2m on the SOS sets.
  IndexQueue queue{};
  int *qitems = nullptr, *qmarks = nullptr;
  double feastol = 1e-6, inttol = 1e-5, cutoff = 1e75;
  // Collected locally and charged to the environment's counter once, when the run ends.
  uint64_t work = 0;

  double min_activity(int i) const {
    // One infinite term makes the whole activity infinite, whatever the finite sum says.
    if (mininf[i]) return -kInfBound;
    return minsum[i] + (i == m ? objconst : 0.0);
  }
  double max_activity(int i) const {
    if (maxinf[i]) return kInfBound;
    return maxsum[i] + (i == m ? objconst : 0.0);
  }
  // The term a x_j of row i with bound `kind` moving from old to v.
  void move_term(int i, double a, char kind, double old, double v) {
    // A lower bound feeds the minimum activity when a > 0 and the maximum when a < 0; an upper
    // bound does the reverse. With a = -2 and an upper bound moving from 5 to 3, minsum changes by
    // +10 - 6 = +4.
    const bool min_part = kind == 'L' ? a > 0 : a < 0;
    double *sum = min_part ? minsum : maxsum;
    int *inf = min_part ? mininf : maxinf;
    auto infinite = [&](double b) { return kind == 'L' ? b <= -kInfBound : b >= kInfBound; };
    // The old and the new value are tested separately, so a bound that turns finite lowers the
    // count and adds its term in one call, and undo can run the same step backwards.
    if (infinite(old)) --inf[i];
    else sum[i] -= a * old;
    if (infinite(v)) ++inf[i];
    else sum[i] += a * v;
  }
  void queue_side(int index) {
    // The mark keeps a side that is already waiting from being queued twice, which also bounds the
    // queue's length by the number of indices.
    if (!qmarks[index]) mip_queue_push(&queue, index);
  }
  // After a bound change of column j: activities and the sides, sets queued.
  void bound_changed(int j, char kind, double old, double v, bool enqueue) {
    // Walks the matrix column, so every row's activities follow the bound at once. Propagation
    // reads them without checking, hence no bound may be changed during the run without passing
    // through here.
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t p = b; p < e; ++p) {
      const int i = d->matind[p];
      // The matrix may carry entries of rows past the m known here; they have no activity slot.
      if (i >= m) continue;
      const double a = d->matval[p];
      move_term(i, a, kind, old, v);
      if (!enqueue) continue;
      // Bounds only tighten while enqueue is set, so a positive change means that the minimum
      // activity rose and a <= side may now bind; a negative one means that the maximum fell,
      // which concerns a >= side. Changes up to 1e-10 wake nothing.
      const double change = a * (v - old);
      const char s = d->sense[i];
      if (change > 1e-10 && (s == 'L' || s == 'E')) queue_side(i);
      else if (change < -1e-10 && (s == 'G' || s == 'E')) queue_side(m + i);
    }
    work += 4 * static_cast<uint64_t>(e - b);
    // A set has something to say only once a member is forced above zero, so it is queued when the
    // lower bound crosses 1e-5 from below.
    if (enqueue && kind == 'L' && v > 1e-5 && old < 1e-5 && col_sos_begin) {
      for (int t = col_sos_begin[j]; t < col_sos_begin[j + 1]; ++t) queue_side(2 * m + col_sos[t]);
      work += static_cast<uint64_t>(col_sos_begin[j + 1] - col_sos_begin[j]);
    }
    // The objective row is updated during an undo too, but it is never queued: propagate compares
    // it with the cutoff instead.
    if (objdense && objdense[j] != 0) move_term(m, objdense[j], kind, old, v);
  }
  void set_lower(int j, double v) {
    // The old value must be read before the array is written, since its term has to be taken out
    // of the activities.
    const double old = lb[j];
    mip_revarray_set(&rlb, j, v);
    bound_changed(j, 'L', old, v, true);
  }
  void set_upper(int j, double v) {
    const double old = ub[j];
    mip_revarray_set(&rub, j, v);
    bound_changed(j, 'U', old, v, true);
  }
  // Every change since the last checkpoint taken back.
  void undo() {
    // Besides the bounds, the activities are rolled back by moving each term from its present
    // value to the saved one. Nothing is queued, because loosened bounds give no new deductions.
    for (ReversibleArray *r : {&rlb, &rub}) {
      const char kind = r == &rlb ? 'L' : 'U';
      for (int k = 0; k < r->changed_count; ++k) {
        const int j = r->changed_index[k];
        const double now = r->values[j], back = r->saved_value[k];
        r->values[j] = back;
        bound_changed(j, kind, now, back, false);
        work += 7 * static_cast<uint64_t>(d->matcnt[j]);
      }
      mip_revarray_reset(r);
    }
    // Sides still waiting were queued by the changes just taken back, so they are dropped.
    mip_queue_clear(&queue, env_counter(env));
  }
  void checkpoint() {
    // Forgets the saved values but keeps the current bounds, so a later undo cannot reach behind
    // this point.
    mip_revarray_reset(&rlb);
    mip_revarray_reset(&rub);
  }
  // The entries of row r (r = m: the objective row).
  int row_entries(int r, const int32_t **cols, const double **vals) const {
    if (r == m) {
      *cols = objcols;
      *vals = objvals;
      // Lets tighten_row treat the objective like any other row, by passing r = m.
      return objcount;
    }
    *cols = rind + rbeg[r];
    *vals = rval + rbeg[r];
    return static_cast<int>(rend[r] - rbeg[r]);
  }
  // Row side (side 0: <=, 1: >=) with slack x: integer columns whose one step
  // off their smallest term exceeds the slack are fixed there, then the
  // bounds the slack leaves are tightened.
  void tighten_row(int r, int side, double x) {
    // The slack x is computed once by the caller and stays valid during the whole call: each
    // change made here moves the bound that does not enter the activity the slack came from.
    const int32_t *cols = nullptr;
    const double *vals = nullptr;
    const int len = row_entries(r, &cols, &vals);
    // Multiplying by -1 turns a >= side into a <= side, so the rest of the method needs one set of
    // rules.
    const double sg = side == 0 ? 1.0 : -1.0;
    work += 9 + 2 * static_cast<uint64_t>(len);
    // The 0-1 group, then the general-integer group, largest first.
    int k = 0;
    // k runs on from the first group to the second, so each entry is seen at most once by this
    // step.
    for (int group = 0; group < 2; ++group) {
      for (; k < len; ++k) {
        const int j = cols[k];
        if (j >= n) break;
        const char t = ctype[j];
        const bool in_group = group == 0 ? t == 'B' : integer_type(t) && t != 'B';
        if (!in_group) break;
        // With the coefficients in falling order, the first one that fits the slack ends the
        // group. For 5x + 3y <= 4 over 0-1 columns the slack is 4: x is fixed at 0, as 5 > 4, and
        // 3 stops the scan.
        if (!(std::fabs(vals[k]) > x)) {
          // The rest of the group goes to the bound step.
          while (k < len && cols[k] < n &&
                 (group == 0 ? ctype[cols[k]] == 'B' : integer_type(ctype[cols[k]]) && ctype[cols[k]] != 'B'))
            ++k;
          break;
        }
        work += 5;
        if (ub[j] - lb[j] <= 1e-10) continue;
        // A positive signed coefficient has its smallest term at the lower bound, so the upper
        // bound comes down to it; a negative one has it at the upper bound.
        if (sg * vals[k] > 0) set_upper(j, lb[j]);
        else set_lower(j, ub[j]);
        work += 2;
      }
    }
    // Bounds from the slack, over every entry.
    for (int q = 0; q < len; ++q) {
      const int j = cols[q];
      if (j >= n) continue;
      const double range = ub[j] - lb[j];
      if (!(range > 1e-10)) continue;
      // The sign of e selects the bound: positive limits the step up from the lower bound,
      // negative the step down from the upper one.
      const double e = x / (sg * vals[q]);
      const bool integer = integer_type(ctype[j]);
      work += 5;
      // The new bound must cut off more than one percent of the range, which prevents long chains
      // of tiny tightenings. For a column in [0, 1e20] the first test also demands a step above
      // 1e10, so an ordinary slack leaves such a bound alone.
      if (1e-10 * range < e && e < 0.99 * range) {
        double v = lb[j] + e;
        // For 3x with slack 7 and x in [0, 5], e is 2.33 and the upper bound drops to 2. The 1e-5
        // keeps a value such as 2.999999 from being rounded down to 2.
        if (integer) v = std::floor(lb[j] + e + 1e-5);
        // Integer bounds beyond kBig are not recorded, and a bound is replaced only by a tighter
        // one.
        if (!(integer && v > kBig) && v < ub[j]) set_upper(j, v);
      } else if (1e-10 * range < -e && -e < 0.99 * range) {
        double v = ub[j] + e;
        // The mirror case: rounding goes up, with the tolerance subtracted.
        if (integer) v = std::ceil(ub[j] + e - 1e-5);
        if (!(integer && v < -kBig) && v > lb[j]) set_lower(j, v);
      }
    }
  }
  // One SOS set: the members that must stay at zero.
  bool sos_set(int s) {
    // Finds the members whose lower bound forces them above zero, then forces to zero those that
    // can no longer be nonzero beside them. Returns false when the set is already violated. The
    // order of the members matters, as adjacency is judged by position.
    const int64_t b = sos_begin[s], e = sos_begin[s + 1];
    int nonzero = 0;
    int64_t first = -1, second = -1;
    for (int64_t p = b; p < e; ++p) {
      if (lb[sos_members[p]] > inttol) {
        if (first < 0) first = p;
        else second = p;
        ++nonzero;
      }
    }
    work += 2 * static_cast<uint64_t>(e - b);
    if (nonzero == 0) return true;
    int64_t keep_lo = first, keep_hi = first;
    if (sos_types[s] == '1') {
      // Type '1' admits a single nonzero member; keep_lo and keep_hi both stay on it.
      if (nonzero >= 2) return false;
    } else {
      // Any other type is handled as type 2: at most two nonzero members, and these must be
      // neighbours.
      if (nonzero >= 3 || (nonzero == 2 && second != first + 1)) return false;
      if (nonzero == 1) {
        // With one nonzero member either neighbour may still join it. In a set at positions 10 to
        // 14 with the nonzero at 12, positions 11 to 13 stay open and 10 and 14 are fixed at zero.
        // The clamps keep the window within the set.
        keep_lo = std::max(b, first - 1);
        keep_hi = std::min(e - 1, first + 1);
      } else {
        keep_hi = second;
      }
    }
    for (int64_t p = b; p < e; ++p) {
      if (p >= keep_lo && p <= keep_hi) continue;
      const int j = sos_members[p];
      if (ub[j] < 1e-10) continue;
      // Reached when a lower bound is above 1e-10 but was too small for the count above: the
      // member cannot go to zero, so the set fails.
      if (lb[j] > 1e-10) return false;
      set_upper(j, 0);
    }
    return true;
  }
  // 0 consistent, 1 infeasible, 2 the cutoff is reached.
  int propagate() {
    // Runs to a fixed point: set_lower and set_upper queue further sides while a side is being
    // handled. Every return leaves the queue empty, which the next fixing relies on.
    while (queue.count > 0) {
      const int idx = mip_queue_pop(&queue);
      work += 1;
      if (idx < 2 * m) {
        const int i = idx < m ? idx : idx - m;
        const int side = idx < m ? 0 : 1;
        const bool finite = side == 0 ? mininf[i] == 0 : maxinf[i] == 0;
        // With an infinite term the side has no finite slack. It is dropped, and the bound change
        // that makes the term finite queues it again.
        if (!finite) continue;
        const double slack = side == 0 ? d->rhs[i] - minsum[i] : maxsum[i] - d->rhs[i];
        if (slack < -feastol) {
          mip_queue_clear(&queue, env_counter(env));
          return 1;
        }
        // Tested at each popped side that has a finite activity, so a hopeless fixing stops before
        // the remaining rows are worked through.
        if (cutoff <= min_activity(m)) {
          mip_queue_clear(&queue, env_counter(env));
          return 2;
        }
        // The tolerance is added so that the slack passed on is not negative, given the test
        // above.
        tighten_row(i, side, slack + feastol);
      } else if (!sos_set(idx - 2 * m)) {
        mip_queue_clear(&queue, env_counter(env));
        return 1;
      }
    }
    // Catches a cutoff passed by the last changes, or by changes that queued no row side.
    return min_activity(m) > cutoff + feastol ? 2 : 0;
  }
};

// The columns' bounds at the node: the node LP's bounds (unscaled) within the
// MIP object's global bounds, integer columns rounded inward.
void node_bounds(vrnlp *problem, vrnlp *lp, MipObject *mip, double inttol, double *lb, double *ub) {
  const ProblemData *d = problem->data;
  const ProblemData *ld = lp ? lp->data : nullptr;
  for (int j = 0; j < d->ncols; ++j) {
    double l = d->lb[j], u = d->ub[j];
    // The LP may have fewer columns than the problem; the others keep the problem's own bounds.
    if (ld && j < ld->ncols) {
      l = std::max(l, ld->lb[j]);
      u = std::min(u, ld->ub[j]);
    }
    if (mip && mip->lower_bounds) {
      l = std::max(l, mip->lower_bounds[j]);
      u = std::min(u, mip->upper_bounds[j]);
    }
    if (d->ctype && integer_type(d->ctype[j])) {
      // The tolerance comes first: with 1e-5, a lower bound of 2.000001 becomes 2 and not 3.
      // Infinite bounds are left untouched.
      if (l > -kInfBound) l = std::ceil(l - inttol);
      if (u < kInfBound) u = std::floor(u + inttol);
      if (d->ctype[j] == 'B') {
        l = std::max(l, 0.0);
        u = std::min(u, 1.0);
      }
    }
    lb[j] = l;
    ub[j] = u;
  }
}

}  // namespace

// Fixes the columns of order one by one, propagating after each. The result is -1 when all are
// fixed, the position in order of the column that failed, or kBig when the run stopped or the
// final propagation failed. lb, ub and targets are overwritten even on failure, so a caller must
// rebuild the bounds before the next run.
int heur_fixprop_run(Environment *env, vrnlp *problem, MipHolder *holder, MipObject *mip, int conflict_budget,
                     int count, const int *order, int *targets, double *lb, double *ub, int use_cutoff,
                     int *result) {
  *result = kBig;
  FixProp f;
  f.env = env;
  f.d = problem->data;
  const ProblemData *d = f.d;
  f.m = d->nrows;
  f.n = d->ncols;
  f.ctype = d->ctype;
  f.lb = lb;
  f.ub = ub;
  f.rbeg = static_cast<const int64_t *>(mip->row_begin.current);
  f.rend = static_cast<const int64_t *>(mip->row_end.current);
  f.rind = static_cast<const int32_t *>(mip->row_index.current);
  f.rval = static_cast<const double *>(mip->row_value.current);
  // Without a usable row copy the run ends with status 0 and the result kBig. Nothing has been
  // allocated yet, so no cleanup is due.
  if (!f.rbeg || !f.rend || !f.rind || !f.rval || !f.ctype || mip->row_count < f.m) return 0;
  MipSearchRecord *search = holder ? holder->search : nullptr;
  f.feastol = env->lp_params->eprhs;
  f.inttol = search ? search->integrality_tolerance : env->mip_params->epint;
  f.cutoff = use_cutoff && mip->incumbent ? mip_incumbent_cutoff_unlocked(mip->incumbent) : 1e75;
  Allocator *a = env->allocator;
  const int m = f.m, n = f.n;
  f.sos_count = 0;
  // Supplies the SOS arrays now and is used again for the full propagation at the end.
  PropagationView view{};
  mip_fill_propagation_view(&view, problem, mip, search, nullptr, nullptr, d->sense, nullptr);
  if (view.sos_count > 0) {
    f.sos_count = view.sos_count;
    f.sos_begin = view.sos_begins;
    f.sos_members = view.sos_members;
    f.sos_types = view.sos_types;
  }
  // The extra entry keeps the size positive for a problem without rows and sets.
  const int qsize = 2 * m + f.sos_count + 1;
  f.minsum = mem_alloc_n<double>(env, m + 1);
  f.maxsum = mem_alloc_n<double>(env, m + 1);
  f.mininf = static_cast<int *>(mem_calloc(a, static_cast<size_t>(m + 1), sizeof(int)));
  f.maxinf = static_cast<int *>(mem_calloc(a, static_cast<size_t>(m + 1), sizeof(int)));
  f.qitems = mem_alloc_n<int>(env, qsize);
  f.qmarks = mem_alloc_n<int>(env, qsize);
  f.objcols = mem_alloc_n<int>(env, std::max(n, 1));
  f.objvals = mem_alloc_n<double>(env, std::max(n, 1));
  // Allocated only with a cutoff; bound_changed takes a null pointer as the sign that there is no
  // objective row to update.
  f.objdense = use_cutoff ? static_cast<double *>(mem_calloc(a, static_cast<size_t>(std::max(n, 1)), sizeof(double)))
                          : nullptr;
  if (f.sos_count > 0) {
    f.col_sos_begin = static_cast<int *>(mem_calloc(a, static_cast<size_t>(n + 1), sizeof(int)));
    f.col_sos = mem_alloc_n<int>(env, std::max<int64_t>(f.sos_begin[f.sos_count], 1));
  }
  int st = 0;
  bool revs = false;
  // The exit for every path after the allocations. revs says whether both reversible arrays are
  // set up and must be released.
  auto finish = [&](int status) {
    if (revs) {
      mip_revarray_release(env, &f.rub);
      mip_revarray_release(env, &f.rlb);
    }
    clk_charge(env_counter(env), f.work);
    mem_free(a, &f.minsum);
    mem_free(a, &f.maxsum);
    mem_free(a, &f.mininf);
    mem_free(a, &f.maxinf);
    mem_free(a, &f.qitems);
    mem_free(a, &f.qmarks);
    mem_free(a, &f.objcols);
    mem_free(a, &f.objvals);
    mem_free(a, &f.objdense);
    mem_free(a, &f.col_sos_begin);
    mem_free(a, &f.col_sos);
    return status;
  };
  if (!f.minsum || !f.maxsum || !f.mininf || !f.maxinf || !f.qitems || !f.qmarks || !f.objcols || !f.objvals ||
      (use_cutoff && !f.objdense) || (f.sos_count > 0 && (!f.col_sos_begin || !f.col_sos)))
    return finish(VRNERR_NO_MEMORY);
  mip_revarray_init(&f.rlb);
  mip_revarray_init(&f.rub);
  if ((st = mip_revarray_setup(env, &f.rlb, n, lb))) return finish(st);
  if ((st = mip_revarray_setup(env, &f.rub, n, ub))) {
    // Only the first array is held at this point and revs is still false, so finish would not
    // release it.
    mip_revarray_release(env, &f.rlb);
    return finish(st);
  }
  revs = true;
  // 1. Activities of the rows and the objective row.
  for (int i = 0; i <= m; ++i) f.minsum[i] = f.maxsum[i] = 0;
  for (int j = 0; j < n; ++j) {
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t p = b; p < e; ++p) {
      const int i = d->matind[p];
      if (i >= m) continue;
      const double v = d->matval[p];
      // Start from "no term": add the lower and the upper bound terms.
      if (v > 0) {
        if (lb[j] <= -kInfBound) ++f.mininf[i]; else f.minsum[i] += v * lb[j];
        if (ub[j] >= kInfBound) ++f.maxinf[i]; else f.maxsum[i] += v * ub[j];
      } else if (v < 0) {
        // A negative coefficient takes its smallest term from the upper bound: -2x with x in [1,
        // 4] adds -8 to the minimum and -2 to the maximum.
        if (ub[j] >= kInfBound) ++f.mininf[i]; else f.minsum[i] += v * ub[j];
        if (lb[j] <= -kInfBound) ++f.maxinf[i]; else f.maxsum[i] += v * lb[j];
      }
    }
  }
  // A maximisation is negated, offset included, so the cutoff is an upper limit in both cases.
  const double sigma = d->objsen < 0 ? -1.0 : 1.0;
  if (use_cutoff) {
    f.objconst = sigma * d->objoffset;
    for (int j = 0; j < n; ++j) {
      const double c = sigma * d->obj[j];
      if (c == 0) continue;
      f.objdense[j] = c;
      f.objcols[f.objcount] = j;
      f.objvals[f.objcount++] = c;
      if (c > 0) {
        if (lb[j] <= -kInfBound) ++f.mininf[m]; else f.minsum[m] += c * lb[j];
        if (ub[j] >= kInfBound) ++f.maxinf[m]; else f.maxsum[m] += c * ub[j];
      } else {
        if (ub[j] >= kInfBound) ++f.mininf[m]; else f.minsum[m] += c * ub[j];
        if (lb[j] <= -kInfBound) ++f.maxinf[m]; else f.maxsum[m] += c * lb[j];
      }
    }
  }
  f.work += 6 * static_cast<uint64_t>(m) + 3 * static_cast<uint64_t>(m + 1);
  if (f.sos_count > 0) {
    for (int s = 0; s < f.sos_count; ++s)
      for (int64_t p = f.sos_begin[s]; p < f.sos_begin[s + 1]; ++p) ++f.col_sos_begin[f.sos_members[p] + 1];
    // The counts were stored one place further on, so this running sum turns them into starts:
    // counts 2, 0, 1 give 0, 2, 2, 3.
    for (int j = 0; j < n; ++j) f.col_sos_begin[j + 1] += f.col_sos_begin[j];
    // Fill each column's list through its own start, which then stands at the
    // next column's start; one shift down restores the starts. (The queue's
    // arrays hold 2m + sets + 1 entries, which can be fewer than n.)
    for (int s = 0; s < f.sos_count; ++s)
      for (int64_t p = f.sos_begin[s]; p < f.sos_begin[s + 1]; ++p) f.col_sos[f.col_sos_begin[f.sos_members[p]]++] = s;
    for (int j = n; j > 0; --j) f.col_sos_begin[j] = f.col_sos_begin[j - 1];
    f.col_sos_begin[0] = 0;
  }
  mip_queue_init(&f.queue, qsize, f.qitems, f.qmarks, env_counter(env));
  // 2. The order.
  int conflicts = 0;
  for (int J = 0; J < count; ++J) {
    if ((st = env_map_stop_status_to_mip(env_check_termination(env)))) {
      *result = kBig;
      return finish(st);
    }
    f.work += 8;
    const int j = order[J];
    // Columns already fixed, by earlier propagation or by the caller, are passed over.
    if (ub[j] - lb[j] <= 1e-10) continue;
    // One checkpoint per column, so an undo takes back this fixing and what followed from it, but
    // none of the earlier columns.
    f.checkpoint();
    double t = std::min(std::max(static_cast<double>(targets[J]), lb[j]), ub[j]);
    // The clamped target is written back, so it also holds in the caller's later attempts.
    targets[J] = static_cast<int>(std::max(std::min(t, static_cast<double>(kBig)), -static_cast<double>(kBig)));
    if (std::fabs(t) > kBig) {
      *result = J;
      return finish(0);
    }
    // With bounds [0, 10], target 4 lies inside and moves both bounds; target 12 was clamped to 10
    // and only the lower bound moves.
    const bool inside = lb[j] < t && t < ub[j];
    const bool at_upper = t >= ub[j];
    if (inside) {
      f.set_upper(j, t);
      f.set_lower(j, t);
    } else if (at_upper) {
      f.set_lower(j, ub[j]);
    } else {
      f.set_upper(j, lb[j]);
    }
    int outcome = f.propagate();
    if (outcome == 0) continue;
    ++conflicts;
    // A target inside the range has no opposite bound to try, so its conflict ends the run. With a
    // budget of 0 the first conflict does so for any column.
    if (inside || conflicts > conflict_budget) {
      *result = J;
      return finish(0);
    }
    // Remembered because a first failure by the cutoff permits the extra objective step below.
    const int first = outcome;
    // Must come before the opposite bound is tried: otherwise both fixings would stand together
    // and the activities would still carry the failed one.
    f.undo();
    f.checkpoint();
    if (at_upper) {
      // A bound beyond kBig is no usable fixing value, so the column is reported as failed.
      if (lb[j] < -kBig) {
        *result = J;
        return finish(0);
      }
      f.set_upper(j, lb[j]);
    } else {
      if (ub[j] > kBig) {
        *result = J;
        return finish(0);
      }
      f.set_lower(j, ub[j]);
    }
    outcome = f.propagate();
    // One value of the column hit the cutoff and the other survived, so the objective is likely
    // tight and worth propagating as a <= row. mininf[m] must be 0, or there is no finite slack.
    if (outcome == 0 && first == 2 && f.mininf[m] == 0) {
      const double slack = f.cutoff - f.min_activity(m) + f.feastol;
      if (slack < 0) {
        outcome = 1;
      } else {
        // The objective entries are in column order and not by size, so the group step may stop
        // early; the bound step still visits every entry.
        f.tighten_row(m, 0, slack);
        outcome = f.propagate();
      }
    }
    // Neither bound of the column works with the fixings made before it, so its position goes back
    // to the caller.
    if (outcome != 0) {
      *result = J;
      return finish(0);
    }
  }
  // 3. The fixed bounds through the full propagation.
  view.lower = lb;
  view.upper = ub;
  int64_t tightened = 0;
  // The engine handles only what its queue reached; this call checks the complete set of bounds.
  // Failure here gives kBig, as there is no single column to blame.
  const int infeasible = mip_propagate_bounds(env, env, mip, search, &view, 2, 0, 1, 0, 0, nullptr, nullptr, 0,
                                              nullptr, nullptr, &tightened, nullptr, nullptr, nullptr, nullptr);
  *result = infeasible ? kBig : -1;
  return finish(0);
}

// ---------------------------------------------------------------------------
// The heuristics

namespace {

// A draw of the search record's generator: bits 32 to 62 of the new state.
uint32_t draw(MipSearchRecord *search) {
  uint64_t &s = search->heuristic_schedule.rng_state;
  // The unsigned product wraps modulo 2^64, which the generator depends on. The mask below makes
  // the draw fit a nonnegative int.
  s = s * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<uint32_t>((s >> 32) & 0x7fffffffu);
}

// A general-integer column narrowed to the two values around x.
void narrow_integers(const ProblemData *d, const double *x, double inttol, double *lb, double *ub) {
  for (int j = 0; j < d->ncols; ++j) {
    // Only type 'I' with at least two values left is narrowed; 0-1 columns already have no more
    // than two.
    if (d->ctype[j] != 'I' || ub[j] < lb[j] + 1) continue;
    // x is limited to the bounds first. For x = 2.7 in [0, 10] the value is 2 and the bounds
    // become [2, 3]; for x = 10 it is 10, which equals the upper bound, and they become [9, 10].
    const double v = x[j] > kBig ? kBig : x[j] > ub[j] ? ub[j] : x[j] < -kBig ? -kBig : x[j] < lb[j] ? lb[j]
                                                                                                  : std::floor(x[j] + inttol);
    if (v == ub[j]) {
      lb[j] = v - 1;
    } else {
      lb[j] = v;
      ub[j] = v + 1;
    }
  }
}

// Variant 2's order: clique members first, then by reduced cost, then by
// distance to the nearest integer.
int lp_order(Environment *env, vrnlp *problem, vrnlp *lp, MipObject *mip, MipSearchRecord *search, const double *x,
             const double *lb, const double *ub, int *count, int *order, int *targets) {
  // Three passes append to the same list. Each skips the columns already taken, so a column
  // appears once and count cannot exceed n, the size of the caller's arrays.
  const ProblemData *d = problem->data;
  const int n = d->ncols;
  WorkCounter *wc = env_counter(env);
  Allocator *a = env->allocator;
  char *taken = static_cast<char *>(mem_calloc(a, static_cast<size_t>(std::max(n, 1)), 1));
  double *dj = mem_alloc_n<double>(env, std::max(n, 1));
  double *key = mem_alloc_n<double>(env, std::max(n, 1));
  int *cols = mem_alloc_n<int>(env, std::max(n, 1));
  auto finish = [&](int st) {
    mem_free(a, &taken);
    mem_free(a, &dj);
    mem_free(a, &key);
    mem_free(a, &cols);
    return st;
  };
  if (!taken || !dj || !key || !cols) return finish(VRNERR_NO_MEMORY);
  // Without reduced costs the zeros leave the second pass empty, and its columns fall to the
  // third.
  if (lp_get_dj(env, lp, dj, 0, n - 1)) std::fill(dj, dj + n, 0.0);
  const double inttol = search->integrality_tolerance;
  int k = 0;
  uint64_t work = 0;
  auto free_int = [&](int j) { return integer_type(d->ctype[j]) && lb[j] != ub[j] && !taken[j]; };
  // Returns the bound closer to the LP value, with ties going up: in [2, 3], 2.3 gives 2 and 2.5
  // gives 3.
  auto nearer = [&](int j) {
    return ub[j] - x[j] > x[j] - lb[j] ? static_cast<int>(std::floor(lb[j] + 0.5))
                                       : static_cast<int>(std::floor(ub[j] + 0.5));
  };
  // 1. Cliques, from a random one on.
  const CliqueTable *table = mip->cliques;
  const int cliques = table ? mip_clique_count(table) : 0;
  if (cliques > 0) {
    // The random start varies which cliques claim shared columns first, while the loop still
    // visits each clique once.
    const int start = static_cast<int>(draw(search) % static_cast<uint32_t>(cliques));
    for (int t = 0; t < cliques; ++t) {
      const int q = (start + t) % cliques;
      const int size = mip_clique_size(table, q);
      const int32_t *mem = mip_clique_members(table, q);
      double sum = 0, best = -1;
      int best_p = -1;
      bool skip = false;
      for (int p = 0; p < size && !skip; ++p) {
        const int j = clique_literal_column(mem[p]);
        if (j >= n) continue;
        // A positive literal stands for the column itself, any other for its complement, so v is
        // the literal's LP value.
        const double v = mem[p] > 0 ? x[j] : 1 - x[j];
        sum += v;
        const bool fixed_true = mem[p] > 0 ? lb[j] >= 1 : ub[j] <= 0;
        const bool fixed = lb[j] == ub[j];
        // A literal already true decides the clique, and its other members follow by propagation.
        if (fixed_true) skip = true;
        else if (!fixed && v > best) {
          best = v;
          best_p = p;
        }
      }
      work += 4 * static_cast<uint64_t>(size) + 3;
      // Only cliques that the LP point fills are used: values 0.7 and 0.3 qualify, 0.5 and 0.4 do
      // not.
      if (skip || sum <= 0.9999 || best_p < 0) continue;
      auto append = [&](int p, bool make_true) {
        const int j = clique_literal_column(mem[p]);
        if (j >= n || !free_int(j)) return;
        // Translates a literal's truth into a column value: a complemented literal made true means
        // target 0, made false target 1.
        const bool one = (mem[p] > 0) == make_true;
        order[k] = j;
        targets[k++] = one ? 1 : 0;
        taken[j] = 1;
        work += 5;
      };
      // The literal with the largest LP value goes first, so fixing it true lets propagation
      // settle the others. If an earlier clique took its column, append ignores it and only the
      // rest is added.
      append(best_p, true);
      for (int p = 0; p < size; ++p)
        if (p != best_p) append(p, false);
    }
  }
  // 2. Reduced costs.
  int nc = 0;
  for (int j = 0; j < n; ++j) {
    // Only positive reduced costs count here; columns with negative ones are left to the third
    // pass.
    if (free_int(j) && dj[j] > 1e-6) {
      cols[nc] = j;
      key[nc++] = dj[j];
    }
  }
  work += 4 * static_cast<uint64_t>(n);
  util_sort_double_int_desc(nc, key, cols, wc);
  for (int t = 0; t < nc; ++t) {
    const int j = cols[t];
    order[k] = j;
    targets[k++] = nearer(j);
    taken[j] = 1;
  }
  // 3. The rest, nearest to an integer first.
  nc = 0;
  for (int j = 0; j < n; ++j) {
    if (!free_int(j)) continue;
    // With the tolerance, 2.9999999 counts as 3 and gets a key near 0 instead of a fraction near
    // 1. For 2.9, phi is 0.9 and the key 0.1.
    const double phi = std::fabs(x[j] - std::floor(x[j] + inttol));
    cols[nc] = j;
    key[nc++] = std::min(phi, 1 - phi);
  }
  util_sort_double_int(nc, key, cols, wc);
  for (int t = 0; t < nc; ++t) {
    order[k] = cols[t];
    targets[k++] = nearer(cols[t]);
  }
  *count = k;
  clk_charge(wc, work);
  return finish(0);
}

// Variants -1, 0 and 1: the free integer columns ordered by their lock score,
// ties in a random order.  0 or 1001.
int lock_order(Environment *env, vrnlp *problem, MipSearchRecord *search, int variant, const double *lb,
               const double *ub, int *count, int *order, int *targets) {
  const ProblemData *d = problem->data;
  const int n = d->ncols;
  const double sigma = d->objsen < 0 ? -1.0 : 1.0;
  WorkCounter *wc = env_counter(env);
  Allocator *a = env->allocator;
  int *cols = mem_alloc_n<int>(env, std::max(n, 1));
  int *lock_target = mem_alloc_n<int>(env, std::max(n, 1));
  int *pos = mem_alloc_n<int>(env, std::max(n, 1));
  int64_t *score = mem_alloc_n<int64_t>(env, std::max(n, 1));
  auto finish = [&](int st) {
    mem_free(a, &cols);
    mem_free(a, &lock_target);
    mem_free(a, &pos);
    mem_free(a, &score);
    return st;
  };
  if (!cols || !lock_target || !pos || !score) return finish(VRNERR_NO_MEMORY);
  int k = 0;
  uint64_t work = 0;
  auto clamp_int = [](double v) {
    return static_cast<int>(std::max(std::min(v, static_cast<double>(kBig)), -static_cast<double>(kBig)));
  };
  // For each free column, U counts the rows that can block an increase and D those that can block
  // a decrease. The target is the bound with fewer blocking rows, if finite. Scores sort
  // ascending, so among columns whose preferred bound is finite, those with more remaining locks
  // come first.
  for (int j = 0; j < n; ++j) {
    if (!integer_type(d->ctype[j]) || lb[j] == ub[j]) continue;
    int64_t U = 0, D = 0;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      const char sense = d->sense[d->matind[p]];
      double v = d->matval[p];
      // An equality can block both directions.
      if (sense == 'E') {
        ++U;
        ++D;
        continue;
      }
      // Negating the coefficient turns a >= row into a <= row, where a positive coefficient blocks
      // the increase.
      if (sense == 'G') v = -v;
      if (v > 0) ++U;
      else ++D;
    }
    work += 3 * static_cast<uint64_t>(d->matcnt[j]) + 4;
    const bool linf = lb[j] <= -kInfBound, uinf = ub[j] >= kInfBound;
    double V;
    int64_t S;
    // With U = 5 and D = 2 and a finite lower bound, the target is that bound and the score -2.
    if (D < U && !linf) {
      V = lb[j];
      S = -D;
    } else if (D > U && !uinf) {
      V = ub[j];
      S = -U;
    } else if (linf) {
      // The lower bound is infinite, so the column must take its upper one. The score is not
      // negated, which places it behind the columns with negative scores: U = 4 and D = 1 give +1.
      if (!uinf) {
        V = ub[j];
        S = D;
      } else {
        V = 0;
        // Larger than any lock count, so columns without finite bounds are fixed last, at 0 if
        // propagation has not moved them.
        S = 9223372036800000000LL;
      }
    } else if (uinf) {
      V = lb[j];
      S = U;
    } else {
      // Equal locks and two finite bounds: the sign of the cost in minimisation form decides.
      V = sigma * d->obj[j] < 0 ? lb[j] : ub[j];
      S = -U;
    }
    cols[k] = j;
    score[k] = S;
    lock_target[k] = clamp_int(V);
    pos[k] = k;
    ++k;
  }
  // Ascending scores; each run of equal scores shuffled.
  util_sort_index_by_long(k, score, pos, wc);
  for (int s = 0; s < k;) {
    int e = s + 1;
    while (e < k && score[pos[e]] == score[pos[s]]) ++e;
    // A Fisher-Yates shuffle within the run: each position from the last down swaps with a random
    // one at or before it. Scores outside the run are not touched.
    for (int p = e - s - 1; p > 0; --p) {
      const int q = static_cast<int>(draw(search) % static_cast<uint32_t>(p + 1));
      std::swap(pos[s + p], pos[s + q]);
      work += 4;
    }
    work += 2 * static_cast<uint64_t>(e - s);
    s = e;
  }
  for (int t = 0; t < k; ++t) {
    const int j = cols[pos[t]];
    order[t] = j;
    // The variants share one order and differ in the targets only: -1 takes the lock target, 0
    // prefers the lower bound and any other the upper. Where the preferred bound is infinite the
    // other serves, and 0 if both are.
    if (variant == -1) {
      targets[t] = lock_target[pos[t]];
    } else if (variant == 0) {
      targets[t] = lb[j] > -kInfBound ? clamp_int(std::floor(lb[j] + 0.5)) : ub[j] < kInfBound ? clamp_int(std::floor(ub[j] + 0.5)) : 0;
    } else {
      targets[t] = ub[j] < kInfBound ? clamp_int(std::floor(ub[j] + 0.5)) : lb[j] > -kInfBound ? clamp_int(std::floor(lb[j] + 0.5)) : 0;
    }
  }
  work += 3 * static_cast<uint64_t>(k);
  *count = k;
  clk_charge(wc, work);
  return finish(0);
}

}  // namespace

int heur_fixprop_solve_lp(Environment *env, vrnlp *lp, int *failed, double factor) {
  LpParams *P = env->lp_params;
  // The whole parameter block is copied and put back after the solve, whatever its status, so the
  // settings below hold for this one solve.
  const LpParams saved = *P;
  P->preind = 1;
  P->aggind = -1;
  P->advind = 0;
  P->perlim = 1;
  if (factor > 0) {
    // Two percent of the column count, at most 1000: 10000 columns give 200, and a factor of 2
    // makes the limit 400. The caller's own limit still applies when it is smaller. A factor of 0
    // leaves the limit unchanged.
    const double cap = std::min(0.02 * lp->data->ncols, 1000.0);
    P->dettilim = factor * std::min(P->dettilim, cap);
  }
  const int st = opt_primal_internal(env, lp, nullptr);
  *P = saved;
  // A solve that ends without an error but not at an optimum, such as at a limit, also counts as
  // failed.
  if (failed) *failed = st != 0 || !lp_is_optimal(lp);
  return st;
}

// Repeats fix-and-propagate until every ordered column is fixed, then completes the continuous
// part. In the feasibility mode the objective is zero, no cutoff applies and the LP is solved
// here; otherwise heur_solve_with_fixings does the completion. Ending without a solution is not an
// error: the status is 0 and *found stays 0.
int heur_fixprop_heuristic(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipHolder *holder,
                           MipCallbackData *callback, MipNode *node, int variant, int attempts, int conflict_budget,
                           int feasibility, int x_available, int time_limited, int *found, double *objective,
                           int *lp_failed, int pass) {
  *found = 0;
  *objective = 1e75;
  if (lp_failed) *lp_failed = 0;
  const ProblemData *d = problem->data;
  const int n = d->ncols;
  MipSearchRecord *search = holder ? holder->search : nullptr;
  if (!search || !lp || !d->ctype || n == 0) return 0;
  // At a node of the search the dispatcher stores the node LP before the call
  // and puts it back after it, so the completion may change its bounds here;
  // the feasibility mode restores the objective itself.
  WorkCounter *wc = env_counter(env);
  Allocator *a = env->allocator;
  LpParams *P = env->lp_params;
  const double inttol = search->integrality_tolerance;
  // 1. The feasibility mode searches with a zero objective.
  double *saved_obj = nullptr;
  const double saved_llim = P->objllim, saved_ulim = P->objulim;
  bool objective_zeroed = false;
  int *all = nullptr;
  // The flag makes repeated calls harmless, since this runs both before a solution is offered and
  // again in finish.
  auto restore_objective = [&]() {
    if (!objective_zeroed) return;
    lp_chg_obj(env, lp, n, all, saved_obj);
    P->objllim = saved_llim;
    P->objulim = saved_ulim;
    lp_invalidate(env, lp, 16, wc);
    objective_zeroed = false;
  };
  int *order = mem_alloc_n<int>(env, std::max(n, 1));
  int *targets = mem_alloc_n<int>(env, std::max(n, 1));
  double *lb = mem_alloc_n<double>(env, std::max(n, 1));
  double *ub = mem_alloc_n<double>(env, std::max(n, 1));
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  int st = 0;
  auto finish = [&](int status) {
    restore_objective();
    mem_free(a, &order);
    mem_free(a, &targets);
    mem_free(a, &lb);
    mem_free(a, &ub);
    mem_free(a, &x);
    mem_free(a, &saved_obj);
    mem_free(a, &all);
    return status;
  };
  if (!order || !targets || !lb || !ub || !x) return finish(VRNERR_NO_MEMORY);
  if (feasibility) {
    saved_obj = mem_alloc_n<double>(env, n);
    all = mem_alloc_n<int>(env, n);
    // Borrows x as the zero vector; x receives the LP point only later, so the two uses do not
    // meet.
    double *zero = x;
    if (!saved_obj || !all) return finish(VRNERR_NO_MEMORY);
    if ((st = lp_get_obj(env, lp, saved_obj, 0, n - 1))) return finish(st);
    for (int j = 0; j < n; ++j) {
      all[j] = j;
      zero[j] = 0;
    }
    if ((st = lp_chg_obj(env, lp, n, all, zero))) return finish(st);
    // Set only after the change succeeded, so an earlier exit does not write back an objective
    // that was never replaced.
    objective_zeroed = true;
    // The limits belong to the real objective and could stop a solve with zero costs, so they are
    // opened wide.
    P->objllim = -1e75;
    P->objulim = 1e75;
    lp_invalidate(env, lp, 16, wc);
    clk_charge(wc, 2 * static_cast<uint64_t>(n));
    // Variant 2 orders by the LP point and its reduced costs, which must belong to the zero
    // objective now in place.
    if (variant == 2) {
      int failed = 0;
      st = heur_fixprop_solve_lp(env, lp, &failed, time_limited ? 1.0 : 0.0);
      if (st || failed) return finish(st);
    }
  }
  // 2. The LP point.
  const double *lpx = search->lp_x;
  if (variant == 2 && (!lp_has_solution(lp) || !lp_has_dual_solution(lp))) return finish(0);
  if (!x_available && lp_has_solution(lp)) {
    // Writes into the search record's own array, which lpx points to, so the later steps see the
    // new point.
    if ((st = lp_get_x(env, lp, search->lp_x, 0, n - 1))) return finish(st);
    x_available = 1;
  }
  // 3, 4. The bounds at the node, the order and the targets.
  node_bounds(problem, lp, mip, inttol, lb, ub);
  if (x_available) narrow_integers(d, lpx, inttol, lb, ub);
  int count = 0;
  if (variant == 2) {
    if ((st = lp_order(env, problem, lp, mip, search, lpx, lb, ub, &count, order, targets))) return finish(st);
  } else if ((st = lock_order(env, problem, search, variant, lb, ub, &count, order, targets))) {
    return finish(st);
  }
  // 5. The attempts, the failing column first in the next.
  const uint64_t start = wc->count;
  // For 10000 columns this gives 200 ticks in variant 2 and 20 in the others.
  const double ticks = std::min(0.02 * n, 1000.0) * (variant == 2 ? 1.0 : 0.1);
  const uint64_t budget = clk_units_from_ticks(ticks) << (wc->shift & 63);
  bool fixed = false;
  for (int attempt = 0; attempt < attempts && !fixed; ++attempt) {
    // The budget is looked at from the third attempt on, so two attempts are allowed whatever they
    // cost.
    if (time_limited && attempt >= 2 && wc->count - start > budget) break;
    // Each run leaves its fixings in lb and ub, so the bounds are rebuilt here. order and targets
    // carry over, with the changes made after the last failure.
    node_bounds(problem, lp, mip, inttol, lb, ub);
    if (x_available) narrow_integers(d, lpx, inttol, lb, ub);
    clk_charge(wc, 3 * static_cast<uint64_t>(n));
    int result = 0;
    if ((st = heur_fixprop_run(env, problem, holder, mip, conflict_budget, count, order, targets, lb, ub,
                               feasibility ? 0 : 1, &result)))
      return finish(st);
    if (result == -1) {
      fixed = true;
    } else if (result == kBig) {
      // The run failed as a whole and not at one column, so a new order has nothing to act on.
      break;
    } else {
      const int j = order[result], t = targets[result];
      // Moves the failing column to the front and shifts the earlier ones back: with result 2, a b
      // c d becomes c a b d. In the next attempt it is fixed before the others can restrict it.
      for (int p = result; p > 0; --p) {
        order[p] = order[p - 1];
        targets[p] = targets[p - 1];
      }
      order[0] = j;
      targets[0] = t;
      clk_charge(wc, 2 * static_cast<uint64_t>(result));
    }
  }
  if (!fixed) return finish(0);
  // 6. The completion.
  if (!feasibility) {
    int ok = 0;
    double z = 1e75;
    // The lower bounds carry the fixings: after result -1 the two bounds of each ordered column
    // are at most 1e-10 apart.
    st = heur_solve_with_fixings(env, mip, problem, lp, holder, callback, lb, 0, 0, nullptr, 0, nullptr, nullptr,
                                 nullptr, &ok, nullptr, &z, pass);
    *found = ok;
    *objective = z;
    return finish(st);
  }
  // Both bounds are loaded here, so the fixed columns stay put while the continuous ones keep the
  // range that propagation left them.
  if ((st = mip_load_node_bounds(env, lp, 0, lb, ub, nullptr))) return finish(st);
  lp_invalidate(env, lp, 4, wc);
  int failed = 0;
  st = heur_fixprop_solve_lp(env, lp, &failed, time_limited ? 2.0 : 0.0);
  if (lp_failed) *lp_failed = failed;
  if (st || failed) return finish(st);
  // The point must be fetched before the objective is restored, as restoring invalidates the LP.
  if ((st = lp_get_x(env, lp, x, 0, n - 1))) return finish(st);
  restore_objective();
  int ok = 0;
  double z = 1e75;
  st = heur_offer_solution(env, problem, mip, x, &ok, &z, nullptr);
  // The termination answer is the caller's to ask: only failures end here.
  if (st > 100 && st < 200) st = 0;
  *found = ok;
  *objective = z;
  return finish(st);
}
