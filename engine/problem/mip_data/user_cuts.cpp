// user_cuts: the user cuts and lazy constraints of a problem (see user_cuts.h).
#include "problem/mip_data/user_cuts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "problem/model/api_check.h"
#include "problem/model/change_cache.h"
#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/lazy_constraints.h"
#include "problem/model/predicates.h"
#include "runtime/runtime.h"

namespace {

// This returns a reference to the slot in the problem data, so append, free and copy can store or
// clear the set pointer through it. Neither accessor tests lp or lp->data, so a problem that may
// be invalid has to pass lp_is_valid before it gets here.
UserRowSet *&user_set(vrnlp *lp) { return reinterpret_cast<UserRowSet *&>(lp->data->usercuts); }
UserRowSet *&lazy_set(vrnlp *lp) { return reinterpret_cast<UserRowSet *&>(lp->data->lazycons); }
const UserRowSet *user_set(const vrnlp *lp) { return static_cast<const UserRowSet *>(lp->data->usercuts); }
const UserRowSet *lazy_set(const vrnlp *lp) { return static_cast<const UserRowSet *>(lp->data->lazycons); }

// A row without entries has activity 0, so the test is whether 0 satisfies the row: 'L' with rhs 2
// holds, 'G' with rhs 3 does not. Any other letter, or a NaN rhs, counts as not holding.
bool holds_everywhere(char sense, double rhs) {
  return (sense == 'L' && rhs >= 0) || (sense == 'G' && rhs <= 0) || (sense == 'E' && rhs == 0);
}

// Message 1215 naming the row, returned as -1215.
int bad_sense(Environment *env, long long row) {
  // The row printed is the zero-based position in the caller's arrays, not the index the row would
  // have had in the stored set.
  msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_BAD_SENSE), row);
  return -VRNERR_BAD_SENSE;
}

// Sizes *p to n elements, allocating when it is null. A size of 0 succeeds and leaves *p alone, so
// an array that never held anything stays null, which is why callers guard their memcpy calls. *p
// changes only on success.
template <class T> bool grow(Environment *env, T **p, int64_t n) {
  if (n <= 0) return true;
  T *q = static_cast<T *>(*p ? mem_realloc(env->allocator, *p, sizeof(T) * static_cast<size_t>(n))
                             : mem_alloc(env->allocator, sizeof(T) * static_cast<size_t>(n)));
  if (!q) return false;
  *p = q;
  return true;
}

// An array that holds only null pointers counts as no names, so it does not cause a name set to be
// created.
bool any_name(int n, const char *const *names) {
  if (!names) return false;
  for (int i = 0; i < n; ++i)
    if (names[i]) return true;
  return false;
}

// The pointers handed out are the set's own arrays, not copies: a later append may move them and a
// free ends them, so a caller must not keep them across either.
int get_rows(Environment *env, vrnlp *lp, const UserRowSet *s, int *count, int64_t *nzcnt, const double **rhs,
             const char **sense, const int64_t **begins, const int **indices, const double **values) {
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (count) *count = s ? s->count : 0;
  if (nzcnt) *nzcnt = s ? s->begin[s->count] : 0;
  // Without a set only the two counts are written, both 0. The array pointers keep what the caller
  // put there, so callers initialise them or loop by the count.
  if (!s) return 0;
  if (rhs) *rhs = s->rhs;
  if (sense) *sense = s->sense;
  if (begins) *begins = s->begin;
  if (indices) *indices = s->index;
  if (values) *values = s->value;
  return 0;
}

// The surplus is zeroed before any check, so it is defined on every error return. A row out of
// range, or a missing set, is reported as an index error before missing names are considered.
int get_name(Environment *env, vrnlp *lp, const UserRowSet *s, char *buffer, int64_t space, int64_t *surplus,
             int row) {
  if (surplus) *surplus = 0;
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if ((st = lp_prepare_query(env, lp))) return st;
  if (!s || row < 0 || row >= s->count) return VRNERR_INDEX_RANGE;
  if (!s->names) return VRNERR_NO_NAMES;
  return util_copy_name(s->names, buffer, space, surplus, row);
}

// Takes a flag instead of a set because the problem itself may be replaced: the check resolves a
// wrapper into p, and the set must be looked up in p, after lp_prepare_query. Here a missing set
// gives the no-names status, not an index error as in get_name.
int get_names(Environment *env, vrnlp *lp, bool lazy, char **names, char *store, int64_t space, int64_t *surplus,
              int begin, int end) {
  if (surplus) *surplus = 0;
  vrnlp *p = lp;
  int st = env_check_problem_or_wrapper(env, lp, &p);
  if (st) return st;
  if ((st = lp_check_mip(p))) return st;
  if ((st = lp_prepare_query(env, p))) return st;
  const UserRowSet *s = lazy ? lazy_set(p) : user_set(p);
  if (!s || !s->names) return VRNERR_NO_NAMES;
  if (!util_check_begin_end(env, lazy ? "VRNPgetlazyconstraintname" : "VRNPgetusercutname", begin, end, 0,
                            s->count))
    return VRNERR_INDEX_RANGE;
  return util_get_names(s->names, names, store, space, surplus, begin, end);
}

// Makes a deep copy with arrays sized exactly to the rows and entries in use. *out stays null
// until everything has succeeded, so the caller never receives a partly filled set. A null source
// is a success with a null copy.
int copy_set(Environment *env, const UserRowSet *src, UserRowSet **out) {
  *out = nullptr;
  if (!src) return 0;
  UserRowSet *d = nullptr;
  int st = cut_create_user_row_set(env, &d);
  if (st) return st;
  const int n = src->count;
  const int64_t z = src->begin ? src->begin[n] : 0;
  if (!grow(env, &d->rhs, n) || !grow(env, &d->sense, n) || !grow(env, &d->begin, n + 1) ||
      !grow(env, &d->index, z) || !grow(env, &d->value, z)) {
    cut_free_user_row_set(env, &d);
    return VRNERR_NO_MEMORY;
  }
  // With no rows, rhs and sense are still null after grow, and memcpy must not be given null
  // pointers. The begin array needs no such guard, since it has at least one element.
  if (n) {
    std::memcpy(d->rhs, src->rhs, sizeof(double) * n);
    std::memcpy(d->sense, src->sense, n);
  }
  std::memcpy(d->begin, src->begin, sizeof(int64_t) * (n + 1));
  if (z) {
    std::memcpy(d->index, src->index, sizeof(int32_t) * z);
    std::memcpy(d->value, src->value, sizeof(double) * z);
  }
  d->count = n;
  if (src->names) {
    // The copy keeps the prefix of the source. The capacity is at least 1 because a set may have a
    // name set and no rows.
    NameSet *names = util_create_name_set(env->allocator, std::max(n, 1), 17 * static_cast<int64_t>(n),
                                          src->names->prefix, 0, &st);
    if (names) st = util_add_names(env->allocator, names, n, src->names->names);
    d->names = names;
    if (!names && !st) st = VRNERR_NO_MEMORY;
  }
  // Whether the name set or its names failed, the whole copy is released here, including the
  // arrays already filled.
  if (st) {
    cut_free_user_row_set(env, &d);
    return st;
  }
  *out = d;
  return 0;
}

// Renumbers the columns of one set after a deletion, where map[j] is the new index of column j and
// negative for a deleted one. With map {0, -1, 1}, a set using columns 0 and 2 ends up with 0 and
// 1, while a set with an entry in column 1 is freed whole.
void map_set(Environment *env, UserRowSet **set_p, int ncols_before, const int *map) {
  UserRowSet *s = *set_p;
  if (!s) return;
  const int64_t z = s->begin[s->count];
  for (int64_t k = 0; k < z; ++k) {
    const int j = s->index[k];
    // The range tests come first because they guard the read of map[j].
    if (j < 0 || j >= ncols_before || map[j] < 0) {
      // A row over a deleted column cannot be kept as it stood: the set goes.
      cut_free_user_row_set(env, set_p);
      return;
    }
  }
  // Rewriting is a second pass so that no index changes until every entry is known to survive.
  for (int64_t k = 0; k < z; ++k) s->index[k] = map[s->index[k]];
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(z));
}

}  // namespace

// --- the set ---------------------------------------------------------------------------

int cut_create_user_row_set(Environment *env, UserRowSet **out) {
  *out = static_cast<UserRowSet *>(mem_calloc(env->allocator, 1, sizeof(UserRowSet)));
  if (!*out) return VRNERR_NO_MEMORY;
  (*out)->begin = static_cast<int64_t *>(mem_calloc(env->allocator, 1, sizeof(int64_t)));
  // Even an empty set owns begin[0] = 0. Other code reads begin[count] as the entry total without
  // testing for an empty set, so this element must exist from the start.
  if (!(*out)->begin) {
    mem_free(env->allocator, out);
    return VRNERR_NO_MEMORY;
  }
  return 0;
}

void cut_free_user_row_set(Environment *env, UserRowSet **set_p) {
  // A null slot or an empty one is accepted, so error paths can call this without knowing how far
  // construction went.
  if (!set_p || !*set_p) return;
  UserRowSet *s = *set_p;
  mem_free(env->allocator, &s->rhs);
  mem_free(env->allocator, &s->sense);
  mem_free(env->allocator, &s->begin);
  mem_free(env->allocator, &s->index);
  mem_free(env->allocator, &s->value);
  util_free_name_set(env->allocator, &s->names);
  mem_free(env->allocator, set_p);
}

// Predicts whether cut_append_user_rows would store a block or silently drop it, using the same
// rules, so the two must change together. It does not validate the block.
bool cut_rows_are_kept(int n, int64_t z, const double *rhs, const char *sense, const int64_t *rmatbeg,
                       int keep_infeasible_empty) {
  if (n <= 0 || !rmatbeg) return false;
  // rmatbeg[0] may be nonzero, so a block is empty when z equals it, not when z is 0.
  if (z != rmatbeg[0]) return true;
  if (!keep_infeasible_empty || !rhs || !sense) return false;
  for (int i = 0; i < n; ++i)
    if (!holds_everywhere(sense[i], rhs[i])) return true;
  return false;
}

// Appends n rows to *set_p, creating the set when the slot is null. Everything that can fail runs
// before the row data, the count and the slot are written, so on an error return the stored rows
// are unchanged.
int cut_append_user_rows(Environment *env, vrnlp *lp, UserRowSet **set_p, int n, int64_t z, const double *rhs,
                         const char *sense, const int64_t *rmatbeg, const int *rmatind, const double *rmatval,
                         const char *const *names, char prefix, int keep_infeasible_empty) {
  if (n == 0) return 0;
  if (n < 0) return VRNERR_BAD_ARGUMENT;
  if (!rmatbeg) return VRNERR_NULL_POINTER;
  // z is the end offset in the caller's arrays, not the number of entries: begins {5, 7} with z =
  // 9 describe two rows of two entries each, and positions 0 to 4 are ignored.
  const int64_t first = rmatbeg[0];
  if (first < 0 || z < first) return VRNERR_BAD_ARGUMENT;
  const bool empty = z == first;
  // This return precedes the null tests, so an empty block that would be dropped anyway succeeds
  // even without rhs or sense.
  if (empty && !keep_infeasible_empty) return 0;
  if (!rhs || !sense || (!empty && (!rmatind || !rmatval))) return VRNERR_NULL_POINTER;
  // A row that is no inequality is never stored, whatever the data check says.
  for (int i = 0; i < n; ++i)
    if (sense[i] != 'L' && sense[i] != 'G' && sense[i] != 'E') return bad_sense(env, i);
  // Empty rows are judged as a block. If all of them hold, nothing is stored; if one fails, all
  // are stored. For example 0 <= 0 together with 0 >= 3 keeps both rows.
  if (empty) {
    bool infeasible = false;
    for (int i = 0; i < n && !infeasible; ++i) infeasible = !holds_everywhere(sense[i], rhs[i]);
    if (!infeasible) return 0;
  }
  const int ncols = lp->data->ncols;
  int st = 0;
  // Ascending begins bounded by z keep every row's range inside first .. z, which the copying
  // below relies on.
  for (int i = 1; i < n && !st; ++i)
    if (rmatbeg[i] < rmatbeg[i - 1] || rmatbeg[i] > z) st = VRNERR_BAD_ARGUMENT;
  if (st) return st;
  // Column indices are checked always: a row over a column the problem lacks
  // cannot be mapped or evaluated.
  if (!empty && (st = api_check_block_structure(env, 'c', ncols, n, z, rmatbeg, rmatind))) return st;
  // Only the checks on numeric values depend on the data-check setting; the structural checks
  // above run regardless.
  if (api_data_check_on(env)) {
    if ((st = api_check_finite(env, n, rhs))) return st;
    if (!empty && (st = api_check_sparse_matrix(env, 'c', ncols, n, z, rmatbeg, rmatind, rmatval))) return st;
  }
  if ((st = api_check_name_array(env, names ? n : 0, names))) return st;

  UserRowSet *s = *set_p;
  bool created = false;
  if (!s) {
    if ((st = cut_create_user_row_set(env, &s))) return st;
    created = true;
  }
  const int r = s->count;
  const int64_t k = s->begin[r];
  const int64_t add = z - first;
  // The sum is tested in 64 bits before any r + n is formed in int, so the later sizes cannot
  // overflow. If one grow fails after others succeeded, the set merely has some longer arrays:
  // count and begin still describe the old rows.
  if (static_cast<int64_t>(r) + n > 2100000000 ||
      !grow(env, &s->rhs, r + n) || !grow(env, &s->sense, r + n) || !grow(env, &s->begin, r + n + 1) ||
      !grow(env, &s->index, k + add) || !grow(env, &s->value, k + add)) {
    if (created) cut_free_user_row_set(env, &s);
    return VRNERR_NO_MEMORY;
  }
  // Names first: a failure there leaves the rows as they were.
  if (s->names || any_name(n, names)) {
    if (!s->names) {
      // The first named row in a set without names also needs entries for the r rows before it, so
      // that name positions equal row indices. With 3 stored rows and 2 new ones, the new names
      // land at positions 3 and 4.
      NameSet *ns = util_create_name_set(env->allocator, r + n, 17 * static_cast<int64_t>(r + n), prefix, 0, &st);
      if (ns && r > 0) st = util_add_names(env->allocator, ns, r, nullptr);
      if (ns && !st) st = util_add_names(env->allocator, ns, n, names);
      if (st) {
        util_free_name_set(env->allocator, &ns);
      } else {
        s->names = ns;
      }
    } else {
      // Once a set has names, each append adds n of them, even when names is null, to keep both
      // counts equal. On failure the set is cut back to its former length.
      const int before = util_count_names(s->names);
      st = util_add_names(env->allocator, s->names, n, names);
      if (st) util_truncate_names(s->names, before);
    }
    if (st) {
      // Only a set created by this call is freed; one that already stood in the slot stays.
      if (created) cut_free_user_row_set(env, &s);
      return st;
    }
  }
  std::memcpy(s->rhs + r, rhs, sizeof(double) * n);
  std::memcpy(s->sense + r, sense, n);
  if (add) {
    std::memcpy(s->index + k, rmatind + first, sizeof(int32_t) * add);
    std::memcpy(s->value + k, rmatval + first, sizeof(double) * add);
  }
  // Begins are shifted from the caller's offsets to the stored ones. With k = 10, first = 5,
  // begins {5, 7} and z = 9, the new rows start at 10 and 12, and the closing begin set below is
  // 14.
  for (int i = 0; i < n; ++i) s->begin[r + i] = k + rmatbeg[i] - first;
  s->count = r + n;
  s->begin[r + n] = k + add;
  *set_p = s;
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(add) + 4 * static_cast<uint64_t>(n) + n / 4);
  return 0;
}

// --- API bodies ---------------------------------------------------------------------------

int cut_add_user_cuts(Environment *env, vrnlp *lp, int rcnt, int64_t nzcnt, const double *rhs, const char *sense,
                      const int64_t *begins, const int *indices, const double *values, const char *const *names) {
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if ((st = lp_prepare_query(env, lp))) return st;
  // The last argument 0 drops blocks of empty user cuts without a message, whatever their
  // right-hand sides.
  return cut_append_user_rows(env, lp, &user_set(lp), rcnt, nzcnt, rhs, sense, begins, indices, values, names, 'u',
                              0);
}

int cut_add_lazy_constraints(Environment *env, vrnlp *lp, int rcnt, int64_t nzcnt, const double *rhs,
                             const char *sense, const int64_t *begins, const int *indices, const double *values,
                             const char *const *names) {
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if ((st = lp_prepare_query(env, lp))) return st;
  // Lazy constraints are part of the problem's definition, so adding them invalidates like adding
  // rows. User cuts only tighten the relaxation, and their add and free paths make no such call.
  lp_invalidate(env, lp, LPCHG_ADD_ROWS, env_counter(env));
  // The last argument 1 keeps an empty row such as 0 >= 3: it makes the problem infeasible, and
  // dropping it would lose that.
  return cut_append_user_rows(env, lp, &lazy_set(lp), rcnt, nzcnt, rhs, sense, begins, indices, values, names, 'l',
                              1);
}

int cut_free_user_cuts(Environment *env, vrnlp *lp) {
  // An invalid problem has nothing to free and counts as success, not as an error.
  if (!lp_is_valid(lp)) return 0;
  cut_free_user_row_set(env, &user_set(lp));
  return 0;
}

int cut_free_lazy_constraints(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp)) return 0;
  lp_invalidate(env, lp, LPCHG_DEL_ROWS, env_counter(env));
  cut_free_user_row_set(env, &lazy_set(lp));
  return 0;
}

// Frees the lazy constraints without the row-deletion invalidation, so a caller that needs one has
// to issue it itself.
void cut_free_lazy_constraints_quiet(Environment *env, vrnlp *lp) {
  if (lp_is_valid(lp)) cut_free_user_row_set(env, &lazy_set(lp));
}

int cut_num_user_cuts(const vrnlp *lp) {
  return lp_is_valid(lp) && user_set(lp) ? user_set(lp)->count : 0;
}
int cut_num_lazy_constraints(const vrnlp *lp) {
  return lp_is_valid(lp) && lazy_set(lp) ? lazy_set(lp)->count : 0;
}
int cut_num_user_cuts_api(Environment *, vrnlp *lp) { return cut_num_user_cuts(lp); }
int cut_num_lazy_constraints_api(Environment *, vrnlp *lp) { return cut_num_lazy_constraints(lp); }

int cut_get_user_cuts(Environment *env, vrnlp *lp, int *count, int64_t *nzcnt, const double **rhs, const char **sense,
                      const int64_t **begins, const int **indices, const double **values) {
  // Validity is tested before the slot is read because the accessor dereferences the problem data.
  // An invalid problem goes on as a null set, and get_rows then returns the proper status.
  return get_rows(env, lp, lp_is_valid(lp) ? user_set(lp) : nullptr, count, nzcnt, rhs, sense, begins, indices,
                  values);
}

int cut_get_lazy_constraints(Environment *env, vrnlp *lp, int *count, int64_t *nzcnt, const double **rhs,
                             const char **sense, const int64_t **begins, const int **indices, const double **values) {
  return get_rows(env, lp, lp_is_valid(lp) ? lazy_set(lp) : nullptr, count, nzcnt, rhs, sense, begins, indices,
                  values);
}

int cut_get_user_cut_name(Environment *env, vrnlp *lp, char *buffer, int64_t space, int64_t *surplus, int row) {
  return get_name(env, lp, lp_is_valid(lp) ? user_set(lp) : nullptr, buffer, space, surplus, row);
}

int cut_get_lazy_constraint_name(Environment *env, vrnlp *lp, char *buffer, int64_t space, int64_t *surplus,
                                 int row) {
  return get_name(env, lp, lp_is_valid(lp) ? lazy_set(lp) : nullptr, buffer, space, surplus, row);
}

int cut_get_user_cut_names(Environment *env, vrnlp *lp, char **names, char *store, int64_t space, int64_t *surplus,
                           int begin, int end) {
  return get_names(env, lp, false, names, store, space, surplus, begin, end);
}

int cut_get_lazy_constraint_names(Environment *env, vrnlp *lp, char **names, char *store, int64_t space,
                                  int64_t *surplus, int begin, int end) {
  return get_names(env, lp, true, names, store, space, surplus, begin, end);
}

// A name set exists only after some append brought at least one non-null name, so a set with rows
// can still answer false.
bool cut_has_user_cut_names(const vrnlp *lp) {
  return lp_is_valid(lp) && user_set(lp) && user_set(lp)->names;
}
bool cut_has_lazy_constraint_names(const vrnlp *lp) {
  return lp_is_valid(lp) && lazy_set(lp) && lazy_set(lp)->names;
}

// --- queries ----------------------------------------------------------------------------------

char cut_user_row_sense(const UserRowSet *set, int row) { return set->sense[row]; }

// Returns activity minus right-hand side, with no regard to the sense: a positive result violates
// an 'L' row, a negative one a 'G' row, any nonzero one an 'E' row. For 2x + 3y <= 6 at (1, 2) it
// is 8 - 6 = 2. x must cover every column index in the row.
double cut_user_row_violation(const UserRowSet *set, const double *x, int row, WorkCounter *counter) {
  double a = 0;
  for (int64_t k = set->begin[row]; k < set->begin[row + 1]; ++k) a += set->value[k] * x[set->index[k]];
  clk_charge(counter, 3 * static_cast<uint64_t>(set->begin[row + 1] - set->begin[row]));
  return a - set->rhs[row];
}

// Finds the smallest and largest absolute nonzero coefficients and where they stand. Values -4, 0,
// 0.5, 4 give 0.5 and 4, the latter located at the -4, since strict comparisons keep the first of
// equals. Each output pointer may be null.
void cut_user_rows_coef_range(const UserRowSet *set, double *min, int *min_row, int *min_col, double *max,
                              int *max_row, int *max_col, WorkCounter *counter) {
  // With a null set, or nothing but zeros, these starting values are returned as they are, with -1
  // for rows and columns; a row of -1 tells the caller that nothing was found.
  double lo = 1e75, hi = 0;
  int lr = -1, lc = -1, hr = -1, hc = -1;
  const int n = set ? set->count : 0;
  for (int i = 0; i < n; ++i)
    for (int64_t k = set->begin[i]; k < set->begin[i + 1]; ++k) {
      const double m = std::fabs(set->value[k]);
      if (m == 0) continue;
      if (m < lo) lo = m, lr = i, lc = set->index[k];
      if (m > hi) hi = m, hr = i, hc = set->index[k];
    }
  if (set) clk_charge(counter, 2 * static_cast<uint64_t>(set->begin[n]) + 2 * static_cast<uint64_t>(n));
  if (min) *min = lo;
  if (min_row) *min_row = lr;
  if (min_col) *min_col = lc;
  if (max) *max = hi;
  if (max_row) *max_row = hr;
  if (max_col) *max_col = hc;
}

// Works like the coefficient range, on absolute right-hand sides: zeros are skipped, and without a
// nonzero one the result is 1e75 and 0 with rows -1.
void cut_user_rows_rhs_range(const UserRowSet *set, double *min, int *min_row, double *max, int *max_row,
                             WorkCounter *counter) {
  double lo = 1e75, hi = 0;
  int lr = -1, hr = -1;
  const int n = set ? set->count : 0;
  for (int i = 0; i < n; ++i) {
    const double m = std::fabs(set->rhs[i]);
    if (m == 0) continue;
    if (m < lo) lo = m, lr = i;
    if (m > hi) hi = m, hr = i;
  }
  clk_charge(counter, static_cast<uint64_t>(n));
  if (min) *min = lo;
  if (min_row) *min_row = lr;
  if (max) *max = hi;
  if (max_row) *max_row = hr;
}

// Zeroes small right-hand sides and squeezes small coefficients out in place. Rows are never
// removed, even when they lose all entries, so row indices and names still match. A value exactly
// equal to the tolerance stays.
void cut_user_rows_drop_small(UserRowSet *set, WorkCounter *counter, double tolerance) {
  if (!set) return;
  int64_t w = 0;
  for (int i = 0; i < set->count; ++i) {
    if (std::fabs(set->rhs[i]) < tolerance) set->rhs[i] = 0;
    // Both ends are read before begin[i] is overwritten; begin[i + 1] still holds its old value at
    // this point. With begins {0, 3, 5} and entries 1 and 3 dropped, the result is {0, 2, 3}.
    const int64_t b = set->begin[i], e = set->begin[i + 1];
    set->begin[i] = w;
    for (int64_t k = b; k < e; ++k) {
      if (std::fabs(set->value[k]) < tolerance) continue;
      // w never passes k, so the forward copy cannot overwrite an entry that is still to be read.
      set->index[w] = set->index[k];
      set->value[w] = set->value[k];
      ++w;
    }
  }
  // The charge must precede the next statement, as it counts the entries scanned, not those kept.
  clk_charge(counter, 2 * static_cast<uint64_t>(set->begin[set->count]) + static_cast<uint64_t>(set->count));
  set->begin[set->count] = w;
}

// --- copies and column deletions ---------------------------------------------------------------

int cut_copy_user_row_sets(Environment *env, vrnlp *dst, const vrnlp *src) {
  if (!lp_is_valid(src) || !lp_is_valid(dst) || dst == src) return 0;
  UserRowSet *u = nullptr, *l = nullptr;
  // Both copies are made before the destination is touched, so a failure leaves its sets as they
  // were. If the second copy fails, l is null and only u needs freeing.
  int st = copy_set(env, user_set(src), &u);
  if (!st) st = copy_set(env, lazy_set(src), &l);
  if (st) {
    cut_free_user_row_set(env, &u);
    return st;
  }
  cut_free_user_row_set(env, &user_set(dst));
  cut_free_user_row_set(env, &lazy_set(dst));
  // A source without a set stores null here, so the destination loses its own set instead of
  // keeping it.
  user_set(dst) = u;
  lazy_set(dst) = l;
  return 0;
}

void cut_map_deleted_columns(Environment *env, vrnlp *lp, const int *map) {
  // The map covers the columns before the deletion; the row indices are below
  // that count, as every append checked.
  if (!lp_is_valid(lp)) return;
  // The two sets are mapped independently: one may be freed over a deleted column while the other
  // survives.
  map_set(env, &user_set(lp), 2147483647, map);
  map_set(env, &lazy_set(lp), 2147483647, map);
}
