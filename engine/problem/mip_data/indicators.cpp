// indicators: the compact indicator set and the indicator API bodies (see
// indicators.h).
#include "problem/mip_data/indicators.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "problem/model/addition.h"
#include "problem/model/api_check.h"
#include "problem/model/artificial.h"
#include "problem/model/change_cache.h"
#include "problem/model/capacity.h"
#include "problem/model/change.h"
#include "problem/model/column_form.h"
#include "problem/mip_data/general_constraints.h"
#include "problem/model/deletion.h"
#include "problem/model/destroy.h"
#include "problem/model/invalidation.h"
#include "problem/mip_data/sos_measures.h"
#include "problem/mip_data/lazy_constraints.h"
#include "problem/mip_data/holder.h"
#include "problem/mip_data/solution_pool.h"
#include "problem/mip_data/pool_filters.h"
#include "problem/mip_data/queries.h"
#include "problem/mip_data/sos_sets.h"
#include "problem/mip_data/mip_starts.h"
#include "problem/mip_data/type_changes.h"
#include "problem/mip_data/user_cuts.h"
#include "problem/model/names.h"
#include "problem/quadratic/quadratic_constraints.h"
#include "problem/quadratic/q_data.h"
#include "problem/quadratic/q_load.h"
#include "problem/model/query.h"
#include "problem/mip_data/set_variables.h"
#include "problem/quadratic/quadratic_constraint_queries.h"
#include "problem/model/solution.h"
#include "problem/model/start.h"
#include "problem/model/superbasics.h"
#include "problem/model/predicates.h"
#include "problem/model/problem_record.h"
#include "runtime/runtime.h"
#include "problem/model/services.h"

// ---------------------------------------------------------------------------
// The set

int mip_create_indicator_set(Environment *env, int capacity, IndicatorSet **out) {
  *out = nullptr;
  // A negative capacity is reported with the same status as a failed allocation.
  if (capacity < 0) return VRNERR_NO_MEMORY;
  // Zeroing leaves skip, names, big_m and both indexes null, which the functions below read as
  // "not present".
  auto *s = static_cast<IndicatorSet *>(mem_calloc(env->allocator, 1, sizeof(IndicatorSet)));
  if (!s) return VRNERR_NO_MEMORY;
  // Each array gets at least one element, while s->capacity keeps the requested value. A set made
  // with capacity 0 is therefore valid but refuses its first entry.
  const int n = std::max(capacity, 1);
  s->capacity = capacity;
  s->origin_flag = 1;
  s->sense = mem_alloc_n<char>(env, n);
  s->rhs = mem_alloc_n<double>(env, n);
  s->indicator_column = mem_alloc_n<int32_t>(env, n);
  s->constrained_column = mem_alloc_n<int32_t>(env, n);
  s->linked_row = mem_alloc_n<int32_t>(env, n);
  s->state = mem_alloc_n<int32_t>(env, n);
  if (!s->sense || !s->rhs || !s->indicator_column || !s->constrained_column || !s->linked_row || !s->state) {
    mip_free_indicator_set(env, &s);
    return VRNERR_NO_MEMORY;
  }
  *out = s;
  return 0;
}

void mip_free_indicator_set(Environment *env, IndicatorSet **set_p) {
  // A missing set is accepted, and so is an incomplete one: mip_create_indicator_set calls this
  // after a failed allocation.
  if (!set_p || !*set_p) return;
  IndicatorSet *s = *set_p;
  Allocator *a = env->allocator;
  mem_free(a, &s->sense);
  mem_free(a, &s->rhs);
  mem_free(a, &s->indicator_column);
  mem_free(a, &s->constrained_column);
  mem_free(a, &s->linked_row);
  mem_free(a, &s->state);
  mem_free(a, &s->skip);
  mem_free(a, &s->by_indicator_start);
  mem_free(a, &s->by_indicator_entries);
  mem_free(a, &s->by_constrained_start);
  mem_free(a, &s->by_constrained_entries);
  mem_free(a, &s->big_m);
  util_free_name_set(a, &s->names);
  mem_free(a, set_p);
}

int mip_add_indicator_to_set(Environment *env, IndicatorSet *s, int indicator_column, int constrained_column,
                             int complemented, char sense, double rhs, int linked_row, const char *name) {
  // The set does not grow here: a full one returns 9016 and stays as it was.
  if (s->count >= s->capacity) return 9016;
  int st = 0;
  Allocator *a = env->allocator;
  // The name set is made with the first named entry. Entries added earlier get null names first,
  // so that position i in the name set remains entry i.
  if (name && !s->names) {
    s->names = util_create_name_set(a, s->capacity, 17 * static_cast<int64_t>(std::max(s->capacity, 1)), 'i', 1, &st);
    if (!st && s->count > 0) st = util_add_names(a, s->names, s->count, nullptr);
    if (st) {
      util_free_name_set(a, &s->names);
      return st;
    }
  }
  if (s->names) {
    const char *one[1] = {name};
    // Once names exist, an unnamed entry adds a null name to keep the positions aligned. This
    // happens before count is raised, so a failure leaves the number of entries unchanged.
    if ((st = util_add_names(a, s->names, 1, one))) return st;
  }
  const int i = s->count++;
  s->indicator_column[i] = indicator_column;
  s->constrained_column[i] = constrained_column;
  s->sense[i] = sense;
  s->rhs[i] = rhs;
  s->linked_row[i] = linked_row;
  // State 1 enforces the constraint when the indicator is 1, state -1 when it is 0.
  s->state[i] = complemented ? -1 : 1;
  return 0;
}

void mip_renumber_indicator_rows(IndicatorSet *s, int first, int last) {
  if (!s) return;
  const int cnt = last - first + 1;
  for (int i = 0; i < s->count; ++i) {
    int &r = s->linked_row[i];
    // Entries linked to no row hold -1 and pass here unchanged. With first 3 and last 4, row 2
    // stays 2, rows 3 and 4 become -1 and row 5 becomes 3.
    if (r < first) continue;
    r = r <= last ? -1 : r - cnt;
  }
}

int mip_count_violated_indicators(Environment *env, vrnlp *, const IndicatorSet *s, const double *x, int *count) {
  *count = 0;
  if (!s) return 0;
  const double t = env->lp_params->eprhs, e = env->mip_params->epint;
  for (int i = 0; i < s->count; ++i) {
    const int state = s->state[i];
    // Entries in state 5 and entries with a skip flag are never counted.
    if (state == 5 || (s->skip && s->skip[i])) continue;
    // In state 4 the constraint is checked whatever the indicator's value is.
    if (state != 4) {
      // A missing indicator column reads as 0, which makes a state -1 entry active.
      const double z = s->indicator_column[i] >= 0 ? x[s->indicator_column[i]] : 0.0;
      // Both orientations are turned into a value that is near 1 when the constraint applies. With
      // epint 1e-5, a complemented entry at z = 0.000001 gives 0.999999 and is checked, while z =
      // 0.5 is passed over.
      const double active = state == -1 ? 1 - z : z;
      if (active < 1 - e) continue;
    }
    const double v = x[s->constrained_column[i]];
    const char c = s->sense[i];
    // An 'E' entry is tested on both sides but adds at most one to the count. With rhs 10 and
    // eprhs 1e-6, an 'L' entry at 10.0000005 is still satisfied.
    if (((c == 'L' || c == 'E') && v > s->rhs[i] + t) || ((c == 'G' || c == 'E') && v < s->rhs[i] - t)) ++*count;
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(s->count));
  return 0;
}

const IndicatorSet *mip_indicator_set_of(const vrnlp *lp) {
  return lp && lp->data ? static_cast<const IndicatorSet *>(lp->data->indicators) : nullptr;
}

// ---------------------------------------------------------------------------
// API bodies

namespace {


// The fetch of one indicator, from the store or from the set: the set's
// entries have type 1 and the one term (constrained column, 1.0).
int fetch(Environment *env, vrnlp *lp, int *indvar, int *complemented, int *nzcnt, double *rhs, char *sense,
          int *linind, double *linval, int space, int *surplus, int *type, int which) {
  // The general constraint store takes precedence: when the problem has one, the compact set is
  // not looked at.
  if (gc_store_of(lp))
    return gc_get_indicator(env, lp, indvar, complemented, nzcnt, rhs, sense, linind, linval, space, surplus, type,
                            which);
  const IndicatorSet *s = mip_indicator_set_of(lp);
  if (!s || which < 0 || which >= s->count) return VRNERR_INDEX_RANGE;
  // The term outputs are required only when there is space for terms; the scalar outputs are
  // optional in either case.
  if (space > 0 && (!nzcnt || !linind || !linval || !surplus)) return VRNERR_NULL_POINTER;
  if (indvar) *indvar = s->indicator_column[which];
  // Only values below 1 count as complemented, so states 4 and 5 are reported as not complemented.
  if (complemented) *complemented = s->state[which] < 1 ? 1 : 0;
  if (rhs) *rhs = s->rhs[which];
  if (sense) *sense = s->sense[which];
  if (type) *type = 1;
  // Without space this is a size query: the single term does not fit, so the surplus is -1 and the
  // negative-surplus status is returned. A caller that passes no surplus gets 0 and no terms.
  if (space <= 0) {
    if (nzcnt) *nzcnt = 0;
    if (surplus) *surplus = -1;
    return surplus ? VRNERR_NEGATIVE_SURPLUS : 0;
  }
  linind[0] = s->constrained_column[which];
  linval[0] = 1.0;
  *nzcnt = 1;
  *surplus = space - 1;
  return 0;
}

// The indicator's linear activity and description at x (work arrays sized
// by the problem's column count).
struct OneIndicator {
  // The defaults describe an entry without an indicator column (z = -1) and of type 1.
  int z = -1, complemented = 0, nz = 0, type = 1;
  double rhs = 0;
  char sense = 'L';
};

int fetch_at(Environment *env, vrnlp *lp, int which, const double *x, int *ind, double *val, int space,
             OneIndicator *o, double *activity) {
  int surplus = 0;
  int st = fetch(env, lp, &o->z, &o->complemented, &o->nz, &o->rhs, &o->sense, ind, val, space, &surplus, &o->type,
                 which);
  if (st) return st;
  double a = 0;
  // The activity is the sum of coefficient times value; for an entry of the compact set it is
  // simply the value of the constrained column. Both work arrays are overwritten by each call.
  for (int k = 0; k < o->nz; ++k) a += val[k] * x[ind[k]];
  *activity = a;
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(o->nz) + 2);
  return 0;
}

// The values of the problem's own solution, or a copy of x.
double *solution_values(Environment *env, vrnlp *lp, const double *x, int *status) {
  const int n = lp->data->ncols;
  // The caller owns the result and frees it, which is why a given x is copied too. A problem
  // without columns gets a one-element array and status 0, with no solution query.
  double *v = mem_alloc_n<double>(env, std::max(n, 1));
  if (!v) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  if (x) {
    std::memcpy(v, x, static_cast<size_t>(n) * sizeof(double));
    *status = 0;
  } else if ((*status = n > 0 ? lp_get_x(env, lp, v, 0, n - 1) : 0)) {
    // A failed query gives back null with the reason in *status; indicator_values tests the
    // pointer, not the status.
    mem_free(env->allocator, &v);
  }
  return v;
}

// Slacks (kind 0) or infeasibilities (kind 1) of the indicators begin..end.
int indicator_values(Environment *env, vrnlp *lp, const double *x, double *out, int begin, int end, int kind,
                     const char *routine) {
  if (!out) return VRNERR_NULL_POINTER;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // The range is checked against the current number of indicators before any work array is
  // allocated.
  if (!util_check_begin_end(env, routine, begin, end, 0, mip_num_indicators(env, lp))) return VRNERR_INDEX_RANGE;
  double *v = solution_values(env, lp, x, &st);
  if (!v) return st;
  // The arrays are sized once for the longest linear part and reused for each indicator in the
  // range.
  const int space = std::max(lp->data->colspace, lp->data->ncols);
  int *ind = mem_alloc_n<int>(env, std::max(space, 1));
  double *val = mem_alloc_n<double>(env, std::max(space, 1));
  if (!ind || !val) st = VRNERR_NO_MEMORY;
  const double e = env->mip_params->epint, tol = env->mip_params->indicator_strict_gap;
  for (int i = begin; i <= end && !st; ++i) {
    OneIndicator o;
    double a = 0;
    if ((st = fetch_at(env, lp, i, v, ind, val, space, &o, &a))) break;
    const double z = o.z >= 0 ? v[o.z] : 0.0;
    // Off and on are not opposites: with epint 1e-5 an indicator at 0.5 is neither, and the type
    // decides below which side is measured then.
    const bool off = o.complemented ? z > 1 - e : z < e;
    const bool on = o.complemented ? z < e : z > 1 - e;
    // F is positive while the activity lies below the right-hand side and negative above it.
    const double F = o.rhs - a;
    if (kind == 0) {
      // An indicator that is off imposes nothing, so its slack is reported as 1e20. Otherwise the
      // slack keeps its sign: rhs 10 and activity 12 give -2.
      out[i - begin] = off ? 1e20 : F;
      continue;
    }
    double fwd = 0, rev = 0;
    // fwd measures the constraint as written, with a sign: positive when the activity is too high,
    // negative when it is too low. With rhs 10, an 'L' entry at activity 12 gives 2 and a 'G'
    // entry at activity 7 gives -3.
    if (o.sense == 'L') fwd = F >= 0 ? 0 : -F;
    else if (o.sense == 'G') fwd = F <= 0 ? 0 : -F;
    else fwd = F == 0 ? 0 : -F;
    // rev measures the opposite of the constraint, which has to hold by at least tol. With rhs 10,
    // tol 0.5 and activity 10, an 'L' entry gives -0.5, as the activity should reach 10.5, and a
    // 'G' entry gives 0.5, as it should fall to 9.5.
    if (o.sense == 'L') rev = F <= -tol ? 0 : -F - tol;
    else if (o.sense == 'G') rev = F >= tol ? 0 : tol - F;
    else rev = std::fabs(F) > tol ? 0 : std::min(-F - tol, tol - F);
    double r = 0;
    // Type 1 measures the constraint unless the indicator is off, and type 2 its opposite unless
    // the indicator is on. The remaining types use the opposite when off and the constraint
    // otherwise, so a fractional indicator is measured in each case.
    if (o.type == 1) r = off ? 0 : fwd;
    else if (o.type == 2) r = on ? 0 : rev;
    else r = off ? rev : fwd;
    out[i - begin] = r;
  }
  // An error inside the loop also ends up here, so the three arrays are freed on that path too;
  // entries of out written before it keep their values.
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  mem_free(env->allocator, &v);
  return st;
}

}  // namespace

int mip_num_indicators(Environment *, vrnlp *lp) {
  if (!lp_is_valid(lp)) return 0;
  // A store decides alone, even when it holds no indicators. Its table may be shorter than seven
  // kinds, so the length is tested before kind 6 is read.
  if (const GcStore *s = gc_store_of(lp)) return s->kind_count > 6 ? s->kinds[6].count : 0;
  const IndicatorSet *s = mip_indicator_set_of(lp);
  return s ? s->count : 0;
}

int mip_get_indicator(Environment *env, vrnlp *lp, int *indvar, int *complemented, int *nzcnt, double *rhs,
                      char *sense, int *linind, double *linval, int space, int *surplus, int which) {
  vrnlp *r = lp;
  // From here on r is used in place of lp, for the count as well as for the fetch, since the
  // resolved problem may be a different one.
  if (!lp_resolve_fixed(lp, &r) || !lp_is_valid(r)) return VRNERR_NO_PROBLEM;
  if (which < 0 || which >= mip_num_indicators(env, r)) return VRNERR_INDEX_RANGE;
  int st = lp_prepare_query(env, r);
  if (st) return st;
  return fetch(env, r, indvar, complemented, nzcnt, rhs, sense, linind, linval, space, surplus, nullptr, which);
}

int mip_get_indicator_index(Environment *env, vrnlp *lp, const char *name, int *index) {
  if (gc_store_of(lp)) return gc_get_index_by_name(env, lp, GC_KIND_INDICATOR, name, index);
  const IndicatorSet *s = mip_indicator_set_of(lp);
  // A set without names gives the same answer as an unknown name, and *index is then left
  // untouched.
  const int i = s && s->names ? util_find_name(s->names, name) : -1;
  if (i < 0) return VRNERR_NAME_NOT_FOUND;
  *index = i;
  return 0;
}

namespace {

const NameSet *indicator_names(const vrnlp *lp) {
  // This follows the same precedence as mip_num_indicators, so that names and positions come from
  // the same source.
  if (const GcStore *s = gc_store_of(lp)) return gc_get_name_set(s, GC_KIND_INDICATOR);
  const IndicatorSet *s = mip_indicator_set_of(lp);
  return s ? s->names : nullptr;
}

}  // namespace

int mip_has_indicator_names(const vrnlp *lp) { return lp_is_valid(lp) && indicator_names(lp) != nullptr; }

int mip_get_indicator_name(Environment *env, vrnlp *lp, char *buf, int64_t space, int64_t *surplus, int which) {
  if (surplus) *surplus = 0;
  // An invalid problem has no indicators, so it is answered with the index status and a surplus of
  // 0.
  if (which < 0 || which >= mip_num_indicators(env, lp)) return VRNERR_INDEX_RANGE;
  const NameSet *names = lp_is_valid(lp) ? indicator_names(lp) : nullptr;
  if (!names) return VRNERR_NO_NAMES;
  return util_copy_name(names, buf, space, surplus, which);
}

const char *mip_indicator_name(vrnlp *lp, int i, char *buffer) {
  // The result points either into the name set or to the caller's buffer, so it is valid only as
  // long as the one it came from.
  const NameSet *names = lp_is_valid(lp) ? indicator_names(lp) : nullptr;
  if (names) {
    const char *s = util_get_name(names, i);
    if (s) return s;
  }
  // The buffer needs 24 bytes. Default names count from 1, so index 0 gives "i1"; the widening
  // keeps the addition from overflowing at the largest int.
  std::snprintf(buffer, 24, "i%lld", static_cast<long long>(i) + 1);
  return buffer;
}

int mip_indicator_slacks_from_x(Environment *env, vrnlp *lp, const double *x, double *slack) {
  const int n = mip_num_indicators(env, lp);
  if (!slack) return VRNERR_NULL_POINTER;
  // Without indicators the range would be 0..-1 and would reach the range check, so this case
  // returns first. A null slack is refused even then.
  if (n == 0) return 0;
  return indicator_values(env, lp, x, slack, 0, n - 1, 0, "VRNgetindconstrslack");
}

int mip_get_indicator_slacks(Environment *env, vrnlp *lp, double *slack, int begin, int end) {
  // The null x makes solution_values read the problem's own solution.
  return indicator_values(env, lp, nullptr, slack, begin, end, 0, "VRNgetindconstrslack");
}

int mip_get_indicator_infeas(Environment *env, vrnlp *lp, const double *x, double *infeas, int begin, int end) {
  // Kind 1 selects infeasibilities. Here x may be null too, and the problem's own solution is then
  // used.
  return indicator_values(env, lp, x, infeas, begin, end, 1, "VRNgetindconstrinfeas");
}

int mip_delete_indicators(Environment *env, vrnlp *lp, int begin, int end) {
  int st = 0;
  // The range is checked first, and an empty one (begin > end) is refused. Entries of the compact
  // set cannot be deleted here: only a problem with a general constraint store supports it.
  if (begin < 0 || begin > end || end >= mip_num_indicators(env, lp)) st = VRNERR_INDEX_RANGE;
  else if (!gc_store_of(lp)) st = VRNERR_UNSUPPORTED_OPERATION;
  else st = gc_delete_constraints(env, lp, GC_KIND_INDICATOR, begin, end);
  if (!st) {
    // The annotations of object kind 4 (indicators) go with them.
    lp_annotations_delete_range(lp, 4, begin, end);
    lp_invalidate(env, lp, LPCHG_DEL_SET_ROWS, env_counter(env));
  }
  // The type is updated on failure too, while the annotations and the invalidation above depend on
  // success.
  lp_update_problem_type(lp);
  return st;
}

int mip_indicator_extremes(Environment *env, vrnlp *lp, double *coef_min, int *coef_min_at, double *coef_max,
                           int *coef_max_at, double *rhs_min, int *rhs_min_at, double *rhs_max, int *rhs_max_at) {
  *coef_min_at = *coef_max_at = *rhs_min_at = *rhs_max_at = -1;
  const int n = mip_num_indicators(env, lp);
  // Without indicators the positions stay at -1, which tells the caller that the value outputs
  // were not written.
  if (n == 0) return 0;
  const int space = std::max(lp->data->colspace, lp->data->ncols);
  int *ind = mem_alloc_n<int>(env, std::max(space, 1));
  double *val = mem_alloc_n<double>(env, std::max(space, 1));
  int st = !ind || !val ? VRNERR_NO_MEMORY : 0;
  // The minima start at 1e75 and the maxima at 0, so a nonzero magnitude in the usual range
  // replaces both at its first appearance.
  double cmin = 1e75, cmax = 0, rmin = 1e75, rmax = 0;
  for (int i = 0; i < n && !st; ++i) {
    int nz = 0, surplus = 0;
    double rhs = 0;
    if ((st = fetch(env, lp, nullptr, nullptr, &nz, &rhs, nullptr, ind, val, space, &surplus, nullptr, i))) break;
    for (int k = 0; k < nz; ++k) {
      const double a = std::fabs(val[k]);
      // Zero coefficients are left out, since they would otherwise always be the minimum.
      // Comparisons are strict, so the first indicator keeps a tie.
      if (a == 0) continue;
      if (a < cmin) cmin = a, *coef_min_at = i;
      if (a > cmax) cmax = a, *coef_max_at = i;
    }
    const double r = std::fabs(rhs);
    if (r != 0 && r < rmin) rmin = r, *rhs_min_at = i;
    if (r != 0 && r > rmax) rmax = r, *rhs_max_at = i;
  }
  // The minimum and maximum are written as a pair, and only when a nonzero value was seen. With
  // right-hand sides 0, -4 and 3, the result is minimum 3 at index 2 and maximum 4 at index 1.
  if (*coef_min_at >= 0) *coef_min = cmin, *coef_max = cmax;
  if (*rhs_min_at >= 0) *rhs_min = rmin, *rhs_max = rmax;
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  return st;
}

// ---------------------------------------------------------------------------
// Copies, indexes and column forms of the set

namespace {

template <class T> bool copy_array(Environment *env, T **dst, const T *src, int64_t n) {
  // An absent source array is a success and leaves the destination null, so optional arrays stay
  // optional in the copy.
  if (!src) return true;
  *dst = mem_alloc_n<T>(env, std::max<int64_t>(n, 1));
  if (!*dst) return false;
  if (n > 0) std::memcpy(*dst, src, static_cast<size_t>(n) * sizeof(T));
  return true;
}

// Counting sort of the entries by column: keep(i) selects the entries,
// column(i) gives their column.
template <class Keep, class Column>
int build_index(Environment *env, IndicatorSet *s, int ncols, int allocate, uint32_t **start_p, int32_t **entries_p,
                Keep keep, Column column) {
  // Without allocate the existing arrays are refilled, and they must be long enough for ncols + 2
  // starts and s->count entries.
  if (allocate) {
    mem_free(env->allocator, start_p);
    mem_free(env->allocator, entries_p);
    *start_p = mem_alloc_n<uint32_t>(env, static_cast<int64_t>(ncols) + 2);
    *entries_p = mem_alloc_n<int32_t>(env, std::max(s->count, 1));
  }
  uint32_t *start = *start_p;
  int32_t *entries = *entries_p;
  if (!start || !entries) return VRNERR_NO_MEMORY;
  // Counts are stored two places up, so that after the sums start[c + 1] is the first free place
  // of column c. For 3 columns and entries in columns {2, 0, 2} the sums give {0, 0, 1, 1, 3}.
  std::fill(start, start + ncols + 2, 0u);
  for (int i = 0; i < s->count; ++i)
    if (keep(i)) ++start[column(i) + 2];
  for (int c = 0; c < ncols; ++c) start[c + 2] += start[c + 1];
  // Filling moves start[c + 1] to the end of column c, which is also where column c + 1 begins.
  // The example ends as {0, 1, 1, 3, 3} with entries {1, 0, 2}: column c owns start[c] up to
  // start[c + 1], in ascending entry order.
  for (int i = 0; i < s->count; ++i)
    if (keep(i)) entries[start[column(i) + 1]++] = i;
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(ncols) + 4u * static_cast<uint64_t>(s->count) - 1);
  return 0;
}

}  // namespace

int mip_copy_indicator_set(Environment *env, IndicatorSet **out, const IndicatorSet *src, int capacity, int ncols) {
  *out = nullptr;
  if (!src) return 0;
  IndicatorSet *c = nullptr;
  // The copy has room for at least the source's entries; a larger capacity leaves space for
  // further ones.
  int st = mip_create_indicator_set(env, std::max(src->count, capacity), &c);
  if (st) return st;
  const int n = src->count;
  c->count = n;
  c->origin_flag = src->origin_flag;
  std::memcpy(c->sense, src->sense, static_cast<size_t>(n));
  std::memcpy(c->rhs, src->rhs, static_cast<size_t>(n) * sizeof(double));
  std::memcpy(c->indicator_column, src->indicator_column, static_cast<size_t>(n) * sizeof(int32_t));
  std::memcpy(c->constrained_column, src->constrained_column, static_cast<size_t>(n) * sizeof(int32_t));
  std::memcpy(c->linked_row, src->linked_row, static_cast<size_t>(n) * sizeof(int32_t));
  std::memcpy(c->state, src->state, static_cast<size_t>(n) * sizeof(int32_t));
  *out = c;
  Allocator *a = env->allocator;
  if (src->names) {
    // Names are added one by one in entry order, so that their positions match the copied entries.
    c->names = util_create_name_set(a, n, util_get_name_bytes(src->names), 'i', 0, &st);
    for (int i = 0; !st && i < n; ++i) {
      const char *one[1] = {util_get_name(src->names, i)};
      st = util_add_names(a, c->names, 1, one);
    }
    // The set is already in *out at this point. After a failure here or below the caller holds a
    // partly filled copy and has to free it, as mip_copy_mip_model does.
    if (st) return VRNERR_NO_MEMORY;
  }
  // With ncols 0 only the entries and names are copied. Otherwise ncols must fit the source's
  // indexes, as ncols + 2 starts are read from each one present.
  if (ncols) {
    const int64_t words = static_cast<int64_t>(ncols) + 2;
    if (!copy_array(env, &c->skip, src->skip, n) || !copy_array(env, &c->big_m, src->big_m, n) ||
        !copy_array(env, &c->by_indicator_start, src->by_indicator_start, words) ||
        !copy_array(env, &c->by_indicator_entries, src->by_indicator_entries, n) ||
        !copy_array(env, &c->by_constrained_start, src->by_constrained_start, words) ||
        !copy_array(env, &c->by_constrained_entries, src->by_constrained_entries, n))
      return VRNERR_NO_MEMORY;
  }
  return 0;
}

int mip_index_indicators_by_indicator_column(Environment *env, IndicatorSet *s, int ncols, int allocate) {
  // Only entries whose constraint depends on an indicator are listed: states 4 and 5 and entries
  // without an indicator column are left out.
  return build_index(
      env, s, ncols, allocate, &s->by_indicator_start, &s->by_indicator_entries,
      [&](int i) { return s->state[i] != 4 && s->state[i] != 5 && s->indicator_column[i] >= 0; },
      [&](int i) { return s->indicator_column[i]; });
}

int mip_index_indicators_by_constrained_column(Environment *env, IndicatorSet *s, int ncols, int allocate) {
  // State 4 entries are listed here, unlike in the index by indicator column, because their
  // constraint still applies to the column.
  return build_index(
      env, s, ncols, allocate, &s->by_constrained_start, &s->by_constrained_entries,
      [&](int i) { return s->state[i] != 5; }, [&](int i) { return s->constrained_column[i]; });
}

int mip_indicator_column_form(Environment *env, const IndicatorSet *s, int ncols, int64_t **begin, int32_t **count,
                              int32_t **rows, double **values) {
  *begin = mem_alloc_n<int64_t>(env, std::max(ncols, 1));
  *count = mem_alloc_n<int32_t>(env, std::max(ncols, 1));
  *rows = mem_alloc_n<int32_t>(env, std::max(s->count, 1));
  *values = mem_alloc_n<double>(env, std::max(s->count, 1));
  if (!*begin || !*count || !*rows || !*values) {
    mem_free(env->allocator, begin);
    mem_free(env->allocator, count);
    mem_free(env->allocator, rows);
    mem_free(env->allocator, values);
    return VRNERR_NO_MEMORY;
  }
  std::fill(*count, *count + ncols, 0);
  // Every entry becomes one row with a single 1.0, whatever its state. Constrained columns {1, 1,
  // 0} give counts {1, 2}, begins {0, 1} and rows {2, 0, 1}.
  for (int i = 0; i < s->count; ++i) ++(*count)[s->constrained_column[i]];
  int64_t at = 0;
  for (int c = 0; c < ncols; ++c) {
    (*begin)[c] = at;
    at += (*count)[c];
  }
  // The next free entry of each column, starting at its begin.
  int64_t *fill = mem_alloc_n<int64_t>(env, std::max(ncols, 1));
  if (!fill) {
    mem_free(env->allocator, begin);
    mem_free(env->allocator, count);
    mem_free(env->allocator, rows);
    mem_free(env->allocator, values);
    return VRNERR_NO_MEMORY;
  }
  // The filling advances a separate cursor, because begin has to keep the first position of each
  // column for the caller.
  std::copy(*begin, *begin + ncols, fill);
  for (int i = 0; i < s->count; ++i) {
    const int64_t p = fill[s->constrained_column[i]]++;
    (*rows)[p] = i;
    (*values)[p] = 1.0;
  }
  mem_free(env->allocator, &fill);
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(ncols) + 3u * static_cast<uint64_t>(s->count));
  return 0;
}

void mip_set_indicator_column_bits(const IndicatorSet *s, uint32_t *flags) {
  for (int i = 0; i < s->count; ++i) {
    const int state = s->state[i];
    if (state == 5) continue;
    const char sense = s->sense[i];
    uint32_t &c = flags[s->constrained_column[i]];
    // The bits are combined with those already there, so a column in several entries collects them
    // all. An 'L' entry sets 0x3000, a 'G' entry 0x5000 and an 'E' entry 0x7000.
    c |= 0x1000u | (sense == 'L' || sense == 'E' ? 0x2000u : 0u) | (sense == 'G' || sense == 'E' ? 0x4000u : 0u);
    // Without an effective indicator only the constrained column is marked.
    if (state == 4 || s->indicator_column[i] < 0) continue;
    flags[s->indicator_column[i]] |= 0x1000u | (state == 1 ? 0x2000u : 0x4000u);
  }
}

int mip_extend_indicator_indexes(Environment *env, IndicatorSet *s, int old_ncols, int new_ncols) {
  if (!s || new_ncols <= old_ncols) return 0;
  const int64_t words = static_cast<int64_t>(new_ncols) + 2;
  for (uint32_t **start_p : {&s->by_indicator_start, &s->by_constrained_start}) {
    // An index that was never built stays absent. The entry arrays are not touched, because new
    // columns add no entries.
    if (!*start_p) continue;
    if (!mem_resize_n(env->allocator, start_p, words)) return VRNERR_NO_MEMORY;
    // The new columns hold no entries: their ranges start where the last
    // old column's ends.
    uint32_t *start = *start_p;
    // start[old_ncols + 1] is the total number of entries. Growing {0, 1, 1, 3, 3} from 3 to 5
    // columns appends two more 3s, so the ranges of columns 3 and 4 are empty.
    std::fill(start + old_ncols + 2, start + words, start[old_ncols + 1]);
  }
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(new_ncols - old_ncols));
  return 0;
}

void mip_map_indicator_columns(Environment *env, IndicatorSet *s, const int *map, int old_ncols, int new_ncols) {
  if (!s) return;
  // A column number outside the old range counts as deleted.
  auto mapped = [&](int j) { return j >= 0 && j < old_ncols ? map[j] : -1; };
  // Marks for the names: the new number of a kept entry, -1 for a removed one.
  int *marks = s->names ? mem_alloc_n<int>(env, std::max(s->count, 1)) : nullptr;
  int kept = 0;
  for (int i = 0; i < s->count; ++i) {
    const int z = s->indicator_column[i];
    const int nz = z >= 0 ? mapped(z) : -1, ns = mapped(s->constrained_column[i]);
    // An entry goes when either of its columns is deleted; one that never had an indicator column
    // depends on the constrained column alone. With map {0, -1, 1}, the pairs (0, 2), (1, 2), (2,
    // 0) become (0, 1), (1, 0) with marks {0, -1, 1}.
    if (ns < 0 || (z >= 0 && nz < 0)) {
      if (marks) marks[i] = -1;
      else if (s->names) util_delete_name(env->allocator, s->names, kept);
      continue;
    }
    if (marks) marks[i] = kept;
    // Moving entries down in place is possible because kept never passes i.
    s->indicator_column[kept] = nz;
    s->constrained_column[kept] = ns;
    s->sense[kept] = s->sense[i];
    s->rhs[kept] = s->rhs[i];
    s->linked_row[kept] = s->linked_row[i];
    s->state[kept] = s->state[i];
    if (s->skip) s->skip[kept] = s->skip[i];
    if (s->big_m) s->big_m[kept] = s->big_m[i];
    ++kept;
  }
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(s->count));
  // The marks refer to the old numbering, so all names are removed in one step after the loop.
  if (marks) util_delete_marked_names(env->allocator, s->names, marks);
  mem_free(env->allocator, &marks);
  s->count = kept;
  // The indexes shrink with the columns: their arrays are long enough.
  if (s->by_indicator_start) mip_index_indicators_by_indicator_column(env, s, new_ncols, 0);
  if (s->by_constrained_start) mip_index_indicators_by_constrained_column(env, s, new_ncols, 0);
}

void mip_renumber_indicator_rows_by_map(IndicatorSet *s, const int *map) {
  if (!s) return;
  for (int i = 0; i < s->count; ++i)
    if (s->linked_row[i] >= 0) s->linked_row[i] = map[s->linked_row[i]];
}

namespace {

// The problem record keeps its MIP model data in step through its table (services.h).
[[maybe_unused]] const bool kMipDataUpkeepInstalled = [] {
  // These two entries belong to the same table that holder.cpp fills with its own functions; each
  // initializer sets different fields, so their order does not matter.
  lp_mip_data_upkeep.extend_indicator_indexes = mip_extend_indicator_indexes;
  lp_mip_data_upkeep.renumber_indicator_rows_by_map = mip_renumber_indicator_rows_by_map;
  return true;
}();

}  // namespace
