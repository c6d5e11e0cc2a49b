// lp_bounds: the bound setters of the search's LPs (see lp_bounds.h).
#include "mip/structure/lp_bounds.h"
#include "mip/records/bound_changes.h"
#include "mip/structure/indicator_bounds.h"

#include <algorithm>
#include <cmath>

#include "problem/problem.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"
#include "virnolib.h"

namespace {

// Writes column bounds into the search's LPs, and into the MIP object's working arrays, while
// keeping the LP's warm-start data usable. Most LP setters bring finite values into scaled form
// and go through set_column, which stores the pair and has bookkeep adjust the scan, the basis
// statuses and the row copy; the Op value tells the bookkeeping which setter is at work. Loading a
// node instead writes the arrays directly and relies on one invalidation afterwards. The appliers
// for the MIP object work on unscaled bounds and leave the LP alone.
enum class Op { Restore, Single, Exact, Apply };

// No scale array means an unscaled LP, hence the factor 1. With factor 0.5 a bound of 10 is stored
// as 5.
double scale_of(const vrnlp *lp, int j) {
  const double *s = lp->data->colscale_applied;
  return s ? s[j] : 1.0;
}

// The stored form of a finite bound (0 stays 0).
double stored(const vrnlp *lp, int j, double b) {
  // Infinite values must pass unscaled: a factor of 0.5 would turn 1e20 into 5e19, which every
  // later test would read as a finite bound.
  if (b == 0.0 || std::fabs(b) >= kInf) return b;
  return b * scale_of(lp, j);
}

// Crossed bounds (upper below lower) count as fixed here too, so callers that care must test for
// them first, as bookkeep does.
bool is_fixed(double lo, double up) { return up - lo < 1e-10; }
bool is_free(double lo, double up) { return lo <= -kInf && up >= kInf; }

// Basis statuses of the LP while it has a simplex solution or a factor.
int32_t *basis_status(vrnlp *lp) {
  SolutionInfo *s = lp->solinfo;
  if (s == nullptr || s->cstat == nullptr) return nullptr;
  // With neither a solution nor a factor the status array describes no current basis. The null
  // result then makes bookkeep skip the status update.
  if (!s->available && !lp_has_factor(lp)) return nullptr;
  return s->cstat;
}

// Keeps the bound scan, the basis statuses and the nonbasic row copy in step
// with a change of column j's bounds from (lo0, up0) to (lo1, up1).
void bookkeep(vrnlp *lp, int j, double lo0, double up0, double lo1, double up1, Op op, WorkCounter *counter) {
  BasisHeader *bh = lp->basis_header;
  int32_t *st = basis_status(lp);
  bool basic = st != nullptr && st[j] == 1;
  if (bh != nullptr && bh->scan_valid) {
    // Bounds crossed by more than 1e-10 cannot be expressed as fixed, free or boxed in the scan,
    // so it is dropped instead of updated.
    if (up1 - lo1 < -1e-10) {
      lp_invalidate_bound_scan(lp);
    } else {
      bool f0 = is_fixed(lo0, up0), f1 = is_fixed(lo1, up1);
      // The column's entry count leaves scan_nzsum when the column becomes fixed and returns when
      // it is freed, so both directions must use the same length.
      int64_t len = lp->data->matcnt ? lp->data->matcnt[j] : 0;
      // The scan's marks and its count of fixed columns stay exact under
      // every setter: the simplex sets the marked columns aside (their saved
      // bounds, counted by the scan, are put back after the run) and leaves
      // them out of the nonbasic row copy.  A column left marked once it is
      // free again would be solved as fixed and never priced; a column
      // counted twice would have a stale saved entry put back as its bounds.
      if (!f0 && f1) {
        if (bh->colmark[j] != 2) {
          bh->colmark[j] = 2;
          ++bh->scan_count_b;
          bh->scan_nzsum -= len;
        }
        // The exact setter discards the whole row copy, while the tightening one removes just this
        // column. A basic column needs no removal, as the copy holds nonbasic columns.
        if (op == Op::Exact) spx_reset_row_copy(lp);
        if (op == Op::Apply && !basic && lp->row_copy != nullptr && lp->row_copy->valid)
          spx_row_copy_remove_column(lp, j, counter);
      } else if (f0 && !f1) {
        if (op == Op::Restore) {
          lp_invalidate_bound_scan(lp);
        } else if (bh->colmark[j] == 2) {
          // Freed by any other setter: the column leaves the fixed ones, and
          // the row copy, which may lack it, is made again.
          bh->colmark[j] = 0;
          --bh->scan_count_b;
          bh->scan_nzsum += len;
          spx_reset_row_copy(lp);
        }
      }
      // scan_valid is tested again because the branches above may have invalidated the scan.
      // scan_count_a follows the columns that are infinite on both sides.
      if (bh->scan_valid && op != Op::Single) {
        bool free0 = is_free(lo0, up0), free1 = is_free(lo1, up1);
        if (free0 && !free1) --bh->scan_count_a;
        if (!free0 && free1) ++bh->scan_count_a;
      }
    }
    bh->mark = 0;
  }
  if (st == nullptr || basic) return;
  // A nonbasic column must rest on a bound that exists: 0 is at lower, 2 at upper, 3 free. For
  // example, a column at its lower bound whose bounds go from [0, 5] to [-inf, 5] moves from 0 to
  // 2, and a free one that gains only an upper bound moves from 3 to 2.
  int from = st[j], to = from;
  bool lo_inf = lo1 <= -kInf, up_inf = up1 >= kInf;
  if (lo_inf && up_inf) to = 3;
  else if (lo_inf && !up_inf && from == 0) to = 2;
  else if (from == 2 && up_inf) to = 0;
  else if (from == 3 && !lo_inf) to = 0;
  else if (from == 3 && lo_inf && !up_inf) to = 2;
  if (to == from) return;
  bool flips = op == Op::Restore ? (from == 0 && to == 2) || (from == 2 && to == 0) || (from == 2 && to == 3)
                                 : from == 3 && to == 2;
  st[j] = to;
  if (flips) {
    // The row copy depends on which side the column rests, so a flip negates its entries there.
    // Without a valid scan and copy to correct, the solution is marked unavailable instead.
    if (lp_bound_scan_valid(lp) && lp->row_copy != nullptr && lp->row_copy->valid)
      spx_row_copy_negate_column(lp, j, counter);
    else
      lp_clear_solution_available(lp);
  }
}

// One bound setter: the new stored bounds of column j with the bookkeeping.
void set_column(vrnlp *lp, int j, double lo, double up, Op op, WorkCounter *counter) {
  double *lb = lp->data->lb, *ub = lp->data->ub;
  double lo0 = lb[j], up0 = ub[j];
  // An identical pair returns before any bookkeeping, so repeated entries cannot disturb the
  // counts. The old pair is read before the write because bookkeep needs both states.
  if (lo0 == lo && up0 == up) return;
  lb[j] = lo;
  ub[j] = up;
  bookkeep(lp, j, lo0, up0, lo, up, op, counter);
  if (op == Op::Apply || op == Op::Exact) {
    // The status is fetched again since bookkeep may have changed it or withdrawn the solution. A
    // nonbasic column with newly set bounds no longer belongs among the superbasics.
    int32_t *st = basis_status(lp);
    if (st != nullptr && st[j] != 1 && lp->solinfo) spx_superbasic_remove_column(&lp->solinfo->primal_superbasics, j);
  }
}

// Rows whose slack upper bound is exactly 0 become equality rows.
int equalise_rows(Environment *env, vrnlp *lp, int rows, const double *upper, int one_at_a_time, bool *changed) {
  int n = lp->data->ncols;
  int k = 0;
  for (int i = 0; i < rows; ++i)
    if (upper[n + i] == 0.0 && lp->data->sense[i] != 'E') ++k;
  // *changed is left untouched when there is nothing to do, so callers must initialise it.
  // Otherwise it is set before the first sense change, and a failure part way still counts as a
  // change.
  if (k == 0) return 0;
  *changed = true;
  // The single-row path needs no scratch memory, but a failure leaves the rows before it already
  // converted. The other path hands all k rows to one call.
  if (one_at_a_time) {
    for (int i = 0; i < rows; ++i) {
      if (upper[n + i] != 0.0 || lp->data->sense[i] == 'E') continue;
      const char e = 'E';
      int st = lp_chg_sense(env, lp, 1, &i, &e);
      if (st != 0) return st;
    }
    return 0;
  }
  int *idx = mem_alloc_n<int>(env, k);
  char *sen = mem_alloc_n<char>(env, k);
  if (idx == nullptr || sen == nullptr) {
    mem_free(env->allocator, &idx);
    mem_free(env->allocator, &sen);
    return VRNERR_NO_MEMORY;
  }
  int c = 0;
  for (int i = 0; i < rows; ++i)
    if (upper[n + i] == 0.0 && lp->data->sense[i] != 'E') {
      idx[c] = i;
      sen[c++] = 'E';
    }
  int st = lp_chg_sense(env, lp, k, idx, sen);
  mem_free(env->allocator, &idx);
  mem_free(env->allocator, &sen);
  return st;
}

}  // namespace

// Only the infinity that would empty the range is filtered for 'L' and 'U'; the opposite one falls
// through max or min without effect. On [0, 10], 'L' 3 gives [3, 10]. 'B' overwrites instead of
// intersecting, so 4 gives [4, 4] whatever the bounds were.
void mip_tighten_by_entry(char sense, double value, double *lower, double *upper) {
  switch (sense) {
    case 'L':
      if (value < kInf) *lower = std::max(*lower, value);
      break;
    case 'U':
      if (value > -kInf) *upper = std::min(*upper, value);
      break;
    case 'B':
      if (std::fabs(value) < kInf) *lower = *upper = value;
      break;
    default:
      break;
  }
}

int mip_load_node_bounds(Environment *env, vrnlp *lp, int rows, const double *lower, const double *upper,
                         int *tightened_flag) {
  int n = lp->data->ncols;
  double *lb = lp->data->lb, *ub = lp->data->ub;
  bool moved = false, tight = false;
  for (int j = 0; j < n; ++j) {
    double lo = stored(lp, j, lower[j]), up = stored(lp, j, upper[j]);
    // The two flags differ in tolerance and direction: any shift above 1e-13 counts as moved, but
    // only an inward one above 1e-6 as tightened. An upper bound going from 1 to 0 sets both, from
    // 0 to 1 just the first.
    if (std::fabs(lo - lb[j]) > 1e-13 || std::fabs(up - ub[j]) > 1e-13) moved = true;
    if (lo - lb[j] > 1e-6 || ub[j] - up > 1e-6) tight = true;
    lb[j] = lo;
    ub[j] = up;
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n));
  bool changed = false;
  int st = equalise_rows(env, lp, rows, upper, 0, &changed);
  if (changed) tight = true;
  if (tightened_flag) *tightened_flag = tight;
  if (changed || moved) {
    // The solution survives only if a valid scan shows no free columns, since this path does not
    // repair individual basis statuses.
    if (lp->solinfo && lp->solinfo->available &&
        (!lp_bound_scan_valid(lp) || lp->basis_header->scan_count_a > 0))
      lp_clear_solution_available(lp);
    // This runs even when the sense change failed, because the new bounds are already in the LP.
    lp_invalidate(env, lp, LPCHG_NODE_BOUNDS, env_counter(env));
  }
  return st;
}

int64_t mip_restore_node_bounds(Environment *env, vrnlp *lp, int rows, const double *lower, const double *upper) {
  int n = lp->data->ncols;
  WorkCounter *counter = env_counter(env);
  double *lb = lp->data->lb, *ub = lp->data->ub;
  int64_t fixed_before = 0, fixed_after = 0;
  bool any = false;
  // The first pass only measures, so that the decision about the scan falls before any bound is
  // written.
  for (int j = 0; j < n; ++j) {
    fixed_before += is_fixed(lb[j], ub[j]);
    double lo = stored(lp, j, lower[j]), up = stored(lp, j, upper[j]);
    fixed_after += is_fixed(lo, up);
    if (std::fabs(lo - lb[j]) > 1e-10 || std::fabs(up - ub[j]) > 1e-10) any = true;
  }
  // When the net number of fixed columns shifts by more than a tenth, the scan is dropped up front
  // and the per-column updates are skipped. With 100 columns a shift of 11 drops it and 10 does
  // not; below 10 columns any net shift does.
  if (std::llabs(fixed_after - fixed_before) > n / 10) lp_invalidate_bound_scan(lp);
  for (int j = 0; j < n; ++j) {
    double lo = stored(lp, j, lower[j]), up = stored(lp, j, upper[j]);
    // Differences up to 1e-10 keep the stored value, matching the test that set the any flag.
    if (std::fabs(lo - lb[j]) <= 1e-10 && std::fabs(up - ub[j]) <= 1e-10) continue;
    set_column(lp, j, lo, up, Op::Restore, counter);
  }
  bool changed = false;
  equalise_rows(env, lp, rows, upper, 1, &changed);
  int64_t work = 6 * static_cast<int64_t>(n);
  clk_charge(counter, static_cast<uint64_t>(work));
  if (any || changed) lp_invalidate(env, lp, LPCHG_BOUNDS, counter);
  return work;
}

namespace {

int set_single(Environment *env, vrnlp *lp, int j, double value, bool lower) {
  // A bad column is an error here, whereas the list setters below skip such entries silently.
  if (!lp_is_valid(lp) || j < 0 || j >= lp->data->ncols) return VRNERR_INDEX_RANGE;
  double lo = lp->data->lb[j], up = lp->data->ub[j];
  if (lower) lo = value <= -kInf ? -kInf : stored(lp, j, value);
  else up = value >= kInf ? kInf : stored(lp, j, value);
  int32_t *st = basis_status(lp);
  bool basic = st != nullptr && st[j] == 1;
  // Saved before the update because the calls below may overwrite the flag; for a basic column a
  // nonzero value is put back afterwards.
  int kept = lp->solinfo ? lp->solinfo->bounds_modified : 0;
  set_column(lp, j, lo, up, Op::Single, env_counter(env));
  lp_invalidate(env, lp, LPCHG_BOUNDS, env_counter(env));
  if (kept && basic && lp->solinfo) lp->solinfo->bounds_modified = kept;
  return 0;
}

}  // namespace

int mip_set_lower_bound(Environment *env, vrnlp *lp, int column, double value) {
  return set_single(env, lp, column, value, true);
}

int mip_set_upper_bound(Environment *env, vrnlp *lp, int column, double value) {
  return set_single(env, lp, column, value, false);
}

int mip_set_bounds_exact(Environment *env, vrnlp *lp, int count, const int32_t *columns, const char *senses,
                         const double *values, const IndicatorSet *, IndicatorWork *, BoundChangeList *) {
  int n = lp->data->ncols;
  WorkCounter *counter = env_counter(env);
  for (int i = 0; i < count; ++i) {
    int j = columns[i];
    if (j < 0 || j >= n) continue;
    char s = senses[i];
    double v = values[i];
    // Bounds are read afresh for each entry, so a side the entry does not name is kept, and the
    // last of several entries for one side wins. Unlike the tightening applier, this can also
    // widen a bound.
    double lo = lp->data->lb[j], up = lp->data->ub[j];
    // 'B' takes both branches, each with its own infinity rule: a value of 1e20 warns and leaves
    // the lower bound, then makes the upper bound infinite.
    if (s == 'L' || s == 'B') {
      if (v >= kInf) msg_printf(env, env->channel_ptr[1], "Warning:  Infinity lower bound ignored.\n");
      else lo = v <= -kInf ? -kInf : stored(lp, j, v);
    }
    if (s == 'U' || s == 'B') {
      if (v <= -kInf) msg_printf(env, env->channel_ptr[1], "Warning:  -Infinity upper bound ignored.\n");
      else up = v >= kInf ? kInf : stored(lp, j, v);
    }
    set_column(lp, j, lo, up, Op::Exact, counter);
  }
  lp_invalidate(env, lp, LPCHG_BOUNDS, counter);
  return 0;
}

int mip_apply_bound_changes(Environment *env, vrnlp *lp, int count, const int32_t *columns, const char *senses,
                            const double *values, const IndicatorSet *indicators, IndicatorWork *work,
                            BoundChangeList *spare) {
  if (count <= 0) return 0;
  int n = lp->data->ncols;
  WorkCounter *counter = env_counter(env);
  // The bounds the indicators of the fixed columns imply, found against the
  // bounds before the changes, are applied with them.
  int extra = 0;
  if (indicators && work && work->ints && spare && spare->capacity > 0) {
    mip_extend_bound_changes_by_indicators(lp, indicators, count, columns, senses, values, work->ints, spare, counter);
    extra = spare->count;
  }
  // One index runs over both lists: with count 3, i = 4 reads entry 1 of the spare list.
  for (int i = 0; i < count + extra; ++i) {
    const bool own = i < count;
    int j = own ? columns[i] : spare->column[i - count];
    if (j < 0 || j >= n) continue;
    double v = own ? values[i] : spare->value[i - count];
    if (std::fabs(v) < kInf) v = stored(lp, j, v);
    // Starting from the LP's current bounds lets entries accumulate: 'U' 5 followed by 'U' 3
    // leaves 3. The value was scaled just before, as these bounds are in stored form.
    double lo = lp->data->lb[j], up = lp->data->ub[j];
    mip_tighten_by_entry(own ? senses[i] : spare->sense[i - count], v, &lo, &up);
    set_column(lp, j, lo, up, Op::Apply, counter);
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(count + extra));
  lp_invalidate(env, lp, LPCHG_BOUNDS, counter);
  return 0;
}

int mip_apply_node_changes(Environment *env, vrnlp *lp, MipSearchRecord *search, int count, const int32_t *columns,
                           const char *senses, const double *values, const IndicatorSet *indicators,
                           const char *ctype) {
  // A non-null result doubles as the switch for the indicator path: it takes the indicators, the
  // work array, the node's list and the spare list together.
  BoundChangeList *implied =
      indicators && search && search->indicator_column_work && search->changes ? search->indicator_changes : nullptr;
  IndicatorWork work{implied ? search->indicator_column_work : nullptr, nullptr};
  int st = mip_apply_bound_changes(env, lp, count, columns, senses, values, implied ? indicators : nullptr,
                                   implied ? &work : nullptr, implied);
  if (!implied) return st;
  // The list of the node may be the input itself: the implied entries are
  // read from the spare list, which nothing else fills meanwhile.
  const int extra = st ? 0 : implied->count;
  for (int i = 0; i < extra && !st; ++i) {
    const int j = implied->column[i];
    // The values go over unscaled, since the applier scales a local copy and not the list. Without
    // ctype the column is recorded as continuous.
    st = mip_bdchg_add(env, search->changes, j, implied->sense[i], ctype ? ctype[j] : 'C', implied->value[i]);
  }
  // The spare list is emptied on failure as well, so no implied entry carries over to the next
  // node.
  mip_bdchg_clear(implied);
  return st;
}

int mip_apply_bound_changes_search(Environment *env, MipObject *mip, int count, const int32_t *columns,
                                   const char *senses, const double *values, const IndicatorSet *, IndicatorWork *,
                                   BoundChangeList *) {
  int n = mip->slack_base;
  double *lb = mip->lower_bounds, *ub = mip->upper_bounds;
  if (lb == nullptr || ub == nullptr) return 0;
  for (int i = 0; i < count; ++i) {
    int j = columns[i];
    // Columns from slack_base upward are row slacks and are not reached by these entries.
    if (j < 0 || j >= n) continue;
    double v = values[i];
    switch (senses[i]) {
      case 'L':
        if (v < kInf) lb[j] = std::max(lb[j], v);
        break;
      case 'U':
        if (v > -kInf) ub[j] = std::min(ub[j], v);
        break;
      case 'B':
        // Here 'B' narrows through max and min: 4 turns [0, 10] into [4, 4], but [0, 3] into the
        // crossed pair [4, 3].
        if (std::fabs(v) < kInf) {
          lb[j] = std::max(lb[j], v);
          ub[j] = std::min(ub[j], v);
        }
        break;
      default:
        break;
    }
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(std::max(count, 0)));
  return 0;
}

void mip_reset_row_slack_bounds(Environment *, MipObject *mip, int row) {
  if (mip->lower_bounds == nullptr || row < 0) return;
  // Slack bounds follow the column bounds in the same arrays, so row 2 with slack_base 50 sits at
  // 52. Only negative rows are rejected; the caller must keep the row within the arrays.
  int64_t e = static_cast<int64_t>(mip->slack_base) + row;
  mip->lower_bounds[e] = 0.0;
  mip->upper_bounds[e] = 1e75;
}

void mip_shift_row_slack_bounds(Environment *, MipObject *mip, int row, double amount) {
  if (mip->lower_bounds == nullptr || row < 0) return;
  int64_t e = static_cast<int64_t>(mip->slack_base) + row;
  // The lower bound never falls below 0, and an infinite upper bound (1e75) stays as it is.
  // Shifting [2, 10] by -3 gives [0, 7].
  mip->lower_bounds[e] = std::max(0.0, mip->lower_bounds[e] + amount);
  if (mip->upper_bounds[e] < 1e75) mip->upper_bounds[e] += amount;
}

int mip_bdchg_apply_lp(Environment *env, vrnlp *lp, const BoundChangeList *list, const IndicatorSet *indicators,
                       IndicatorWork *work, BoundChangeList *spare) {
  if (list == nullptr) return 0;
  return mip_apply_bound_changes(env, lp, list->count, list->column, list->sense, list->value, indicators, work,
                                 spare);
}

int mip_bdchg_apply_search(Environment *env, MipObject *mip, const BoundChangeList *list,
                           const IndicatorSet *indicators, IndicatorWork *work, BoundChangeList *spare) {
  if (list == nullptr) return 0;
  return mip_apply_bound_changes_search(env, mip, list->count, list->column, list->sense, list->value, indicators,
                                        work, spare);
}

