// names: the row and column names of a problem: changes (one name or a
// list, in the model or among the pending items of the change cache),
// deletion, and the names a writer writes.  A problem names all its columns
// (rows) or none: the first name given to an unnamed problem gives every other
// column (row) its default name, letter plus 1-based index ('x' for columns,
// 'c' for rows); a writer given no names writes such default names, made for
// the file only.
#include "problem/model/names.h"
#include "problem/model/services.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "problem/model/api_check.h"
#include "problem/model/change_cache.h"
#include "problem/model/change_int.h"
#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "runtime/runtime.h"
#include "problem/model/names.h"
#include "problem/model/predicates.h"

using lpchange::check_problem;
using lpchange::check_change_list;

// ---------------------------------------------------------------------------
// Names

namespace {

int default_names_first(Environment *env, vrnlp *lp, bool cols) {
  ProblemData *d = lp->data;
  if (cols) {
    if (lp_has_col_names(lp) || d->ncols == 0) return 0;
    return lp_make_default_names(env->allocator, 0, d->ncols, &d->colname, d->colspace, &d->colnamestore,
                                 &d->colnamespace, 'x', nullptr, &d->next_default_colname);
  }
  if (lp_has_row_names(lp) || d->nrows == 0) return 0;
  return lp_make_default_names(env->allocator, 0, d->nrows, &d->rowname, d->rowspace, &d->rownamestore,
                               &d->rownamespace, 'c', nullptr, &d->next_default_rowname);
}

int change_model_names(Environment *env, vrnlp *lp, bool cols, int cnt, const int *idx, const char *const *names) {
  ProblemData *d = lp->data;
  char **&ptrs = cols ? d->colname : d->rowname;
  char *&store = cols ? d->colnamestore : d->rownamestore;
  int64_t &space = cols ? d->colnamespace : d->rownamespace;
  int n = cols ? d->ncols : d->nrows;
  int cap = cols ? d->colspace : d->rowspace;
  int64_t used = 0;
  if (n > 0 && ptrs[n - 1]) used = (ptrs[n - 1] - store) + static_cast<int64_t>(std::strlen(ptrs[n - 1])) + 1;
  int st = 0;
  NameSet *set = util_adopt_name_set(env->allocator, &ptrs, &store, cap, n, space, used, cols ? 'x' : 'c', &st);
  if (!set) return st ? st : VRNERR_NO_MEMORY;
  int p = cols ? env->lp_params->col_growth_reserve : env->lp_params->row_growth_reserve;
  if (p >= 0) {
    util_set_name_growth_mode(set, 1);
    util_set_name_entry_step(set, p);
    util_set_name_byte_step(set, 17 * static_cast<int64_t>(p));
  } else {
    util_set_name_growth_mode(set, 0);
    util_set_name_entry_step(set, 100);
    util_set_name_byte_step(set, 1700);
  }
  st = util_change_names(env->allocator, set, cnt, idx, names);
  int packed = 0, ecap = 0, count = 0;
  int64_t bcap = 0, bused = 0;
  util_release_name_set(env->allocator, &set, &ptrs, &store, &packed, &ecap, &count, &bcap, &bused);
  space = bcap;
  return st;
}

int chg_names_list(Environment *env, vrnlp *lp, bool cols, int cnt, const int *idx, const char *const *names) {
  ProblemData *d = lp->data;
  int nmodel = cols ? d->ncols : d->nrows;
  int st;
  if ((st = default_names_first(env, lp, cols))) return st;
  int p = 0;
  for (int k = 0; k < cnt; ++k) p += idx[k] >= nmodel;
  clk_charge(env_counter(env), static_cast<uint64_t>(cnt));
  auto cache_chg = [&](int c, const int *ix, const char *const *nm) {
    return cols ? lp_cache_chg_col_names(env, lp, d->change_cache, d->ncols, d->colname, c, ix, nm)
                : lp_cache_chg_row_names(env, lp, d->change_cache, d->nrows, d->rowname, c, ix, nm);
  };
  if (p == 0) return change_model_names(env, lp, cols, cnt, idx, names);
  if (p == cnt) return cache_chg(cnt, idx, names);
  int *pi = mem_alloc_n<int>(env, p), *mi = mem_alloc_n<int>(env, cnt - p);
  const char **pn = mem_alloc_n<const char *>(env, p), **mn = mem_alloc_n<const char *>(env, cnt - p);
  if (!pi || !mi || !pn || !mn) st = VRNERR_NO_MEMORY;
  if (!st) {
    int a = 0, b = 0;
    for (int k = 0; k < cnt; ++k) {
      if (idx[k] >= nmodel) { pi[a] = idx[k]; pn[a++] = names[k]; }
      else { mi[b] = idx[k]; mn[b++] = names[k]; }
    }
    clk_charge(env_counter(env), 4u * static_cast<uint64_t>(cnt));
    st = cache_chg(p, pi, pn);
    if (!st) st = change_model_names(env, lp, cols, cnt - p, mi, mn);
  }
  mem_free_env(env, &pi); mem_free_env(env, &mi); mem_free_env(env, &pn); mem_free_env(env, &mn);
  return st;
}

int chg_names_checked(Environment *env, vrnlp *lp, bool cols, int cnt, const int *idx, const char *const *names) {
  int st = check_change_list(env, lp, cols ? 'c' : 'r', cnt, idx, names, api_check_name_array, true);
  if (st || cnt == 0) return st;
  lp_invalidate(env, lp, LPCHG_NAMES, env_counter(env));
  return chg_names_list(env, lp, cols, cnt, idx, names);
}

}  // namespace

int lp_chg_name(Environment *env, vrnlp *lp, char key, int index, const char *name) {
  // A key that names neither rows nor columns is a bad argument, refused before
  // anything changes.
  if (key != 'r' && key != 'c') return VRNERR_BAD_ARGUMENT;
  if (lp_is_valid(lp)) lp_invalidate(env, lp, LPCHG_NAMES, env_counter(env));
  int st = check_problem(env, lp);
  if (st) return st;
  if (index < 0) return VRNERR_BAD_ARGUMENT;
  if (!name) return VRNERR_NULL_POINTER;
  return chg_names_checked(env, lp, key == 'c', 1, &index, &name);
}

int lp_chg_col_names(Environment *env, vrnlp *lp, int cnt, const int *indices, const char *const *names) {
  return chg_names_checked(env, lp, true, cnt, indices, names);
}

int lp_chg_row_names(Environment *env, vrnlp *lp, int cnt, const int *indices, const char *const *names) {
  return chg_names_checked(env, lp, false, cnt, indices, names);
}

namespace {

// Drops all column (cols set) or all row names of the problem.
int del_names_of(Environment *env, vrnlp *lp, bool cols) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return VRNERR_NOT_ONE_PROBLEM;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  ProblemData *d = lp->data;
  mem_free_env(env, cols ? &d->colname : &d->rowname);
  mem_free_env(env, cols ? &d->colnamestore : &d->rownamestore);
  (cols ? d->colnamespace : d->rownamespace) = 0;
  (cols ? d->next_default_colname : d->next_default_rowname) = -1;
  return 0;
}

}  // namespace

int lp_del_row_names(Environment *env, vrnlp *lp) { return del_names_of(env, lp, false); }

int lp_del_col_names(Environment *env, vrnlp *lp) { return del_names_of(env, lp, true); }

int lp_del_names(Environment *env, vrnlp *lp) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  lp_invalidate(env, lp, LPCHG_NAMES, env_counter(env));
  if ((st = lp_del_row_names(env, lp))) return st;
  if ((st = lp_del_col_names(env, lp))) return st;
  return lp->qconstrs && lp_quadratic_upkeep.delete_qconstr_names ? lp_quadratic_upkeep.delete_qconstr_names(env, lp)
                                                                  : 0;
}

// ---------------------------------------------------------------------------
// The names a writer writes

int lp_prepare_write_names(Environment *env, const char *const *names, int count, char letter, const char *word,
                           const char *const **out_names, char **block, int *width, int *generated) {
  *out_names = nullptr;
  *block = nullptr;
  *generated = 0;
  WorkCounter *wc = env_counter(env);
  if (names) {
    size_t longest = 0;
    for (int i = 0; i < count; ++i) {
      size_t len = names[i] ? std::strlen(names[i]) : 0;
      if (len > longest) longest = len;
    }
    if (static_cast<int64_t>(longest) > *width) *width = static_cast<int>(longest);
    *out_names = names;
    clk_charge(wc, static_cast<uint64_t>(count) + longest);
    return 0;
  }
  if (count <= 0) return 0;
  msg_printf(env, env->channel_ptr[1], "Default %-6s names %c1, %c2 ... being created.\n", word, letter, letter);
  char **ptrs = nullptr;
  int counter = 0;
  int st = lp_make_default_names(env->allocator, 0, count, &ptrs, count, block, nullptr, letter, nullptr, &counter);
  if (st) return st;
  *out_names = ptrs;
  *generated = 1;
  int digits = 1;
  for (int v = count; v >= 10; v /= 10) ++digits;
  if (1 + digits > *width) *width = 1 + digits;
  clk_charge(wc, static_cast<uint64_t>(count));
  return 0;
}
