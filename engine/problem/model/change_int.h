// change_int: what the four model-change units (addition.cpp, deletion.cpp,
// change.cpp, names.cpp) share: the checks every change makes before it
// touches the model (the problem, the indices, a whole change list), the
// column ends the in-place writes go through and the loss of the scaling when
// a change empties the model.  Only those units include it.
#pragma once

#include <cstdint>

#include "problem/model/api_check.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/model/query.h"
#include "runtime/runtime.h"

namespace lpchange {


inline bool datacheck(Environment *env) { return env && env->lp_params && env->lp_params->datacheck; }

inline int ensure_matend(Environment *env, vrnlp *lp) {
  return lp->data->matend ? 0 : lp_rebuild_column_ends(env, lp);
}

inline int check_problem(Environment *env, vrnlp *lp) {
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return VRNERR_NOT_ONE_PROBLEM;
  return 0;
}

inline int check_indices(int count, const int *idx, int n) {
  for (int k = 0; k < count; ++k)
    if (idx[k] < 0 || idx[k] >= n) return VRNERR_INDEX_RANGE;
  return 0;
}

// The checks a list change of count entries makes before it touches the
// model: the problem, the count, the index and entry arrays, and the indices
// within the rows (key 'r') or the columns (key 'c'); with the data check the
// indices go to the data-check routine and the entries to check_entries.
// Entries whose shape every reader relies on (senses, names) are checked with
// check_entries whatever the data-check parameter says (entries_always).
// Answers 0 for a count of 0, which leaves nothing to change.
template <class Entry>
inline int check_change_list(Environment *env, vrnlp *lp, char key, int count, const int *indices, const Entry *entries,
                      int (*check_entries)(Environment *, int64_t, const Entry *), bool entries_always = false) {
  int st = check_problem(env, lp);
  if (st) return st;
  if (count < 0) return VRNERR_BAD_ARGUMENT;
  if (count == 0) return 0;
  if (!indices || !entries) return VRNERR_NULL_POINTER;
  int n = key == 'c' ? lp_get_numcols(env, lp) : lp_get_numrows(env, lp);
  if (datacheck(env)) {
    if ((st = api_check_index_array(env, key, n, count, indices))) return st;
    return check_entries(env, count, entries);
  }
  if ((st = check_indices(count, indices, n))) return st;
  return entries_always ? check_entries(env, count, entries) : 0;
}

// A problem left without rows, without columns or without matrix entries
// loses its scaling (the data are unscaled and the factors dropped).
inline bool all_columns_empty(const ProblemData *d) {
  for (int j = 0; j < d->ncols; ++j)
    if (d->matcnt[j] > 0) return false;
  return true;
}

inline void drop_scaling_if_empty(Environment *env, vrnlp *lp) {
  ProblemData *d = lp->data;
  if (d->nrows != 0 && d->ncols != 0 && !all_columns_empty(d)) return;
  if (!lp_is_scaled(lp) && !lp_has_scale_factors(lp)) return;
  lp_unscale_temporarily(env, lp);
  lp_drop_scaling(env, lp);
}

}  // namespace lpchange
