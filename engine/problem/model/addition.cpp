// addition: columns and rows added to a problem.  An addition goes in place
// when the model arrays have room in the shape it needs (new columns after the
// last structural one, new row entries at the ends of their columns);
// otherwise it waits in the change cache until the next query or optimization
// applies it.  The records derived from the model stay in step: in the
// solution record new columns are nonbasic (at the lower bound when it is
// finite, else at the upper, else free) with reduced cost 0, and the basis
// head and superbasic list move past them; in the advanced start the new
// columns' reduced costs become objsen c_j - pi^T a_j, the new rows' slacks
// b_i - a_i^T x (negated for 'G' rows) and their duals 0; a named problem
// gives unnamed new items default names.
#include "problem/model/addition.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "problem/model/api_check.h"
#include "problem/model/artificial.h"
#include "problem/model/change_cache.h"
#include "problem/model/capacity.h"
#include "problem/model/change_int.h"
#include "problem/model/deletion.h"
#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "problem/model/services.h"
#include "problem/model/predicates.h"
#include "problem/model/query.h"
#include "problem/model/superbasics.h"
#include "runtime/runtime.h"


using lpchange::datacheck;
using lpchange::ensure_matend;
using lpchange::check_problem;

namespace {

// A problem without a change cache counts as clean. An in-place addition numbers its items from
// d->ncols or d->nrows, so both fit tests refuse it while the cache is not clean.
bool cache_clean(const ProblemData *d) { return !d->change_cache || d->change_cache->clean; }

bool any_name_given(int n, const char *const *names) {
  if (!names) return false;
  for (int k = 0; k < n; ++k)
    if (names[k]) return true;
  return false;
}

// lp_is_qp is asked first, so a problem for which both tests hold becomes LP_PROB_MIQP.
void set_mip_type(vrnlp *lp) {
  lp->probtype = lp_is_qp(lp) ? LP_PROB_MIQP : lp_is_qcp(lp) ? LP_PROB_MIQCP : LP_PROB_MILP;
}

// The names to store for c new items after b existing ones: the caller's, or
// defaults (in *tmp) when the problem is named and some are missing.
int names_for_new(Environment *env, int b, int c, const char *const *given, bool has_names, char letter,
                  char **existing, int *counter, char ***tmp, char **tmpstore, const char *const **use) {
  *use = nullptr;
  bool any = any_name_given(c, given);
  bool any_null = false;
  if (any)
    for (int k = 0; k < c; ++k) any_null |= given[k] == nullptr;
  // In an unnamed problem the caller's list is passed on as it stands, possibly with null entries.
  // When no name is given *use stays null, which later tells the append step that there is nothing
  // to store.
  if (!has_names) {
    if (any) *use = given;
    return 0;
  }
  // With a complete list no defaults are made, but a counter of default names that is in use (not
  // negative) still moves past the c new items.
  if (any && !any_null) {
    if (*counter >= 0) *counter += c;
    *use = given;
    return 0;
  }
  // At least one name is missing here: defaults are made for the whole range b .. b + c - 1 and
  // the given names are then laid over them. The overlaid entries of *tmp only borrow the caller's
  // strings, so the caller of this function frees the pointer array and *tmpstore, but not the
  // single names.
  int st = lp_make_default_names(env->allocator, b, b + c, tmp, c, tmpstore, nullptr, letter, existing, counter);
  if (st) return st;
  if (any)
    for (int k = 0; k < c; ++k)
      if (given[k]) (*tmp)[k] = const_cast<char *>(given[k]);
  *use = *tmp;
  return 0;
}

// Names lie back to back in the store, each with its terminating null, so the write position
// follows from the last existing name. With "x1" at offset 0 and "x2" at offset 3, the first new
// name goes to offset 6. This needs names[b - 1] to be the last string in the store, and room for
// the new ones to be reserved beforehand.
void store_names(char **names, char *store, int b, int c, const char *const *use) {
  char *pos = b > 0 ? names[b - 1] + std::strlen(names[b - 1]) + 1 : store;
  for (int k = 0; k < c; ++k) {
    names[b + k] = pos;
    pos += lp_store_name(pos, use[k]) + 1;
  }
}

// Writes new column entries from column `first` on.
void write_new_col_entries(vrnlp *lp, int first, int ccnt, int64_t nzcnt, const int64_t *beg, const int *ind,
                           const double *val, WorkCounter *wc) {
  ProblemData *d = lp->data;
  // Columns behind the structural ones move up by nzcnt to open the gap. Both loops run from the
  // back because source and target overlap; going forward would overwrite entries not yet moved.
  // The caller must have reserved the nzcnt extra positions.
  for (int j = d->ncols_ext - 1; j >= d->ncols; --j) {
    int64_t b = d->matbeg[j];
    for (int k = d->matcnt[j] - 1; k >= 0; --k) {
      d->matind[b + k + nzcnt] = d->matind[b + k];
      d->matval[b + k + nzcnt] = d->matval[b + k];
    }
    d->matbeg[j] += nzcnt;
    d->matend[j] += nzcnt;
  }
  // The stored matrix is in scaled form, so a coefficient from the caller is divided by the row
  // factor in force. No column factor is applied to a new column here.
  bool scaled = lp_is_scaled(lp) && d->rowscale_applied;
  int64_t P = first > 0 ? d->matend[first - 1] : 0;
  for (int k = 0; k < ccnt; ++k) {
    int j = first + k;
    d->matbeg[j] = P;
    // The begins hold no closing entry, so the last list ends at nzcnt. With beg = {0, 2} and
    // nzcnt = 5, the first column takes positions 0 and 1 and the second takes 2 to 4.
    int64_t e = k + 1 < ccnt ? beg[k + 1] : nzcnt;
    for (int64_t p = beg[k]; p < e; ++p) {
      double v = val[p];
      if (scaled) v /= d->rowscale_applied[ind[p]];
      // Explicit zeros are not stored. The count is therefore taken from how far P moved, not from
      // the length of the caller's list.
      if (v == 0.0) continue;
      d->matind[P] = ind[p];
      d->matval[P++] = v;
    }
    d->matcnt[j] = static_cast<int32_t>(P - d->matbeg[j]);
    d->matend[j] = P;
  }
  // Structural columns behind this block must still be empty: their begins and ends are set to P
  // and their counts to 0, which keeps the begins in ascending order. Blocks of entries therefore
  // have to be written in column order.
  for (int j = first + ccnt; j < d->ncols; ++j) {
    d->matbeg[j] = d->matend[j] = P;
    d->matcnt[j] = 0;
  }
  clk_charge(wc, 3u * static_cast<uint64_t>(nzcnt) + 3u * static_cast<uint64_t>(ccnt));
}

// Writes new row entries at the ends of their columns; the caller has made room
// after every column touched.
void write_row_entries_fitting(vrnlp *lp, int first, int rcnt, int64_t nzcnt, const int64_t *beg, const int *ind,
                               const double *val, bool raise, WorkCounter *wc) {
  ProblemData *d = lp->data;
  if (rcnt <= 0 || nzcnt <= 0) return;
  // The counts rise for the whole block up front, zeros included. A caller that has already put
  // the new entries into matcnt passes raise = false, as lp_apply_new_row_entries does after its
  // relayout.
  if (raise)
    for (int64_t p = beg[0]; p < nzcnt; ++p) ++d->matcnt[ind[p]];
  bool scaled = lp_is_scaled(lp) && d->colscale_applied;
  for (int k = 0; k < rcnt; ++k) {
    int64_t e = k + 1 < rcnt ? beg[k + 1] : nzcnt;
    for (int64_t p = beg[k]; p < e; ++p) {
      int j = ind[p];
      double v = val[p];
      if (scaled) v /= d->colscale_applied[j];
      // The count already includes this entry, so dropping a zero has to take it back. Without
      // this, matcnt would exceed the entries between matbeg and matend.
      if (v == 0.0) {
        --d->matcnt[j];
        continue;
      }
      // matend is the write cursor of the column. During the loop it lags behind matbeg + matcnt,
      // and the two agree again once the last entry of the block is placed.
      int64_t q = d->matend[j]++;
      d->matind[q] = first + k;
      d->matval[q] = v;
    }
  }
  clk_charge(wc, 4u * static_cast<uint64_t>(nzcnt - beg[0]) + static_cast<uint64_t>(rcnt));
}

// Lays the matrix out afresh from position 0 with newcnt[j] positions for each
// column (plus `spare` for each structural one), old entries first.
void relayout(ProblemData *d, const int64_t *newcnt, int64_t spare, WorkCounter *wc) {
  // newcnt[j] must be at least the present count, and the sum of all slots must fit into nzspace.
  // Example with two structural columns holding 2 and 1 entries, newcnt = {3, 2} and spare = 1:
  // the total is 7, so column 1 starts at 7 - 3 = 4 and column 0 at 4 - 4 = 0. Column 0 then has
  // positions 2 and 3 free for one new entry and one spare.
  int n = d->ncols_ext;
  lp_compact_matrix(d, wc);
  // After compaction the old entries lie packed; the new slots start at or after
  // the old ones, so moving from the back never overwrites unmoved entries.
  int64_t pos = 0;
  int64_t *nb = nullptr;
  (void)nb;
  // First pass: compute the new begins into matend temporarily would lose the
  // old ends, so walk backwards with the total known.
  int64_t total = 0;
  for (int j = 0; j < n; ++j) total += newcnt[j] + (j < d->ncols ? spare : 0);
  pos = total;
  uint64_t moved = 0;
  for (int j = n - 1; j >= 0; --j) {
    pos -= newcnt[j] + (j < d->ncols ? spare : 0);
    int64_t ob = d->matbeg[j];
    int c = d->matcnt[j];
    // A column that already starts at its new place is neither copied nor charged as work.
    if (ob != pos) {
      for (int k = c - 1; k >= 0; --k) {
        d->matind[pos + k] = d->matind[ob + k];
        d->matval[pos + k] = d->matval[ob + k];
      }
      moved += static_cast<uint64_t>(c);
    }
    d->matbeg[j] = pos;
    // The end marks the old entries only, and matcnt is left as it was. Callers append the new
    // entries from matend on and bring the counts up to date themselves.
    d->matend[j] = pos + c;
  }
  clk_charge(wc, 4u * moved + 4u * static_cast<uint64_t>(n));
}

// The new columns must directly follow the last structural column, so any extension column already
// in the arrays (ncols_ext above ncols) rules the in-place route out, as does a lack of column
// slots. Each pending range column keeps one nonzero position reserved: with nzspace 100, a last
// end of 90 and 3 pending, up to 7 new nonzeros fit, since 100 - 7 = 93 = 90 + 3.
bool cols_fit_in_place(const ProblemData *d, int c, int64_t z) {
  if (!cache_clean(d) || d->colspace - c < d->ncols_ext || d->ncols_ext != d->ncols) return false;
  if (d->ncols > 0) return d->matend && d->nzspace - z >= d->matend[d->ncols - 1] + d->pending_range_cols;
  return d->nzspace >= z;
}

}  // namespace

// ---------------------------------------------------------------------------
// Appending to the model arrays

int lp_append_cols(Environment *env, vrnlp *lp, int c, const double *obj, const double *lb, const double *ub,
                   const char *ctype, const char *const *names) {
  // Appends c empty columns; the caller writes their entries afterwards. The steps that can fail
  // (column ends, names, space, indicator indexes) all come before the first write to the column
  // data and before ncols rises. On an error the column count is therefore unchanged, and the
  // callers' cleanup, which compares counts, finds no columns to delete.
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  int b = d->ncols;
  char **tmp = nullptr, *tmpstore = nullptr;
  const char *const *use = nullptr;
  int st = ensure_matend(env, lp);
  if (!st)
    st = names_for_new(env, b, c, names, lp_has_col_names(lp), 'x', d->colname, &d->next_default_colname, &tmp,
                       &tmpstore, &use);
  // The reservation is given the names and types so that it can provide for those arrays too. That
  // is why d->colname is tested again only after it.
  if (!st) st = lp_reserve_for_additions(env, lp, c, 0, 0, 0, use, nullptr, ctype);
  if (!st && lp_mip_data_upkeep.extend_indicator_indexes)
    st = lp_mip_data_upkeep.extend_indicator_indexes(env, static_cast<IndicatorSet *>(d->indicators), b, b + c);
  if (!st) {
    if (use && d->colname) store_names(d->colname, d->colnamestore, b, c, use);
    // The new columns all begin where the last structural column ends and hold nothing yet, so
    // they take up no matrix positions.
    int64_t at = b > 0 ? d->matend[b - 1] : 0;
    int nnew_types = 0;
    for (int k = 0; k < c; ++k) {
      int j = b + k;
      d->matbeg[j] = at;
      d->matcnt[j] = 0;
      d->obj[j] = obj ? obj[k] : 0.0;
      // Bounds beyond kInf in magnitude are cut back to it, so an infinite bound has one stored
      // value. A missing lower bound is 0.
      d->lb[j] = lb ? (lb[k] < -kInf ? -kInf : lb[k]) : 0.0;
      // Without upper bounds the type decides: a 'B' column gets 1, any other column kInf.
      if (ub) d->ub[j] = ub[k] > kInf ? kInf : ub[k];
      else if (ctype) d->ub[j] = ctype[k] == 'B' ? 1.0 : kInf;
      else d->ub[j] = kInf;
      if (ctype) {
        d->ctype[j] = ctype[k];
        // The comparison adds 0 or 1. Only the new columns are counted, and nnoncont is raised by
        // that number after the loop.
        nnew_types += ctype[k] != 'C';
      } else if (d->ctype) {
        d->ctype[j] = 'C';
      }
      if (lp_has_scale_factors(lp) && d->colscale) d->colscale[j] = 1.0;
    }
    if (ctype) {
      d->nnoncont += nnew_types;
      set_mip_type(lp);
    } else if (d->ctype) {
      set_mip_type(lp);
    }
    StartRecord *s = lp->start;
    if (s) {
      for (int k = 0; k < c; ++k) {
        int j = b + k;
        // 0 stands for at lower bound, 2 for at upper bound and 3 for free, with 1e17 as the limit
        // of a finite bound. A column with bounds -1e20 and 5 gets 2.
        if (s->cstat && s->rstat) s->cstat[j] = d->lb[j] > -1e17 ? 0 : d->ub[j] < 1e17 ? 2 : 3;
        if (s->x) s->x[j] = 0.0;
        // This is only the objective part of the reduced cost. The pi^T a_j part is subtracted
        // once the entries are in the matrix, by lp_update_dual_start_cols or by the equivalent
        // loop in lp_add_cols.
        if (s->dj) s->dj[j] = d->obj[j] * d->objsen;
      }
    }
    // The hook runs while ncols still has its old value and is told the coming count b + c.
    if (lp_quadratic_upkeep.extend_columns) lp_quadratic_upkeep.extend_columns(lp, b + c, wc);
    // Structural columns come first in the numbering, so each of the end marks behind them moves
    // up by the same c.
    d->ncols += c;
    d->nlogical_end += c;
    d->ncols_total += c;
    d->ncols_ext += c;
    lp_drop_range_columns(lp, 0);
    for (int k = 0; k < c; ++k) d->matend[b + k] = d->matbeg[b + k];
    clk_charge(wc, 8u * static_cast<uint64_t>(c));
  }
  // What is freed is the temporary pointer array and the text of the default names. By now
  // store_names has written the names it used into the problem's own store.
  mem_free_env(env, &tmp);
  mem_free_env(env, &tmpstore);
  return st;
}

// Appends r rows without coefficients. R counts the rows of sense 'R'; it enters the space
// reservation and later decides how the columns behind the structural ones are brought up to date.
// As in lp_append_cols, names and space are settled before anything is written.
int lp_append_rows(Environment *env, vrnlp *lp, int r, const double *rhs, const char *sense, const double *rngval,
                   const char *const *names, int in_place) {
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  int m = d->nrows;
  char **tmp = nullptr, *tmpstore = nullptr;
  const char *const *use = nullptr;
  int R = 0;
  if (sense)
    for (int k = 0; k < r; ++k) R += sense[k] == 'R';
  int st = ensure_matend(env, lp);
  if (!st)
    st = names_for_new(env, m, r, names, lp_has_row_names(lp), 'c', d->rowname, &d->next_default_rowname, &tmp,
                       &tmpstore, &use);
  if (!st) st = lp_reserve_for_additions(env, lp, 0, r, R, 0, nullptr, use, nullptr);
  if (!st) {
    if (use && d->rowname) store_names(d->rowname, d->rownamestore, m, r, use);
    StartRecord *s = lp->start;
    for (int k = 0; k < r; ++k) {
      int i = m + k;
      d->rhs[i] = rhs ? rhs[k] : 0.0;
      d->sense[i] = sense ? sense[k] : 'E';
      // Range values are read only when the block holds an 'R' row; otherwise the new rows get 0
      // even if the caller passed an array.
      if (d->rngval) d->rngval[i] = (R > 0 && rngval) ? rngval[k] : 0.0;
      if (lp_has_scale_factors(lp) && d->rowscale) d->rowscale[i] = 1.0;
      if (s) {
        if (s->cstat && s->rstat) s->rstat[i] = 1;
        // The slack starts as the value for x = 0, negated for a 'G' row.
        // lp_update_primal_start_rows later adds the share of the coefficients with the matching
        // sign, so it has to run after the entries are written.
        if (s->rowact) s->rowact[i] = d->sense[i] == 'G' ? -d->rhs[i] : d->rhs[i];
        if (s->cnorm && s->rnorm) s->rnorm[i] = 2.0;
        if (s->pi) s->pi[i] = 0.0;
      }
    }
    clk_charge(wc, 6u * static_cast<uint64_t>(r));
    // The row count rises before the column ends are rebuilt, a step that can still fail. A caller
    // that sees an error must therefore compare the row count with its earlier value and delete
    // the surplus, as lp_add_rows and lp_new_rows do.
    d->nrows = m + r;
    // There are three ways to update the logical columns. Range rows, or extension columns met
    // outside an in-place addition, need the column ends rebuilt. Slacks that are not built, or
    // pending range columns, only get marked stale. Otherwise the new slacks are simply added at
    // the end.
    if (R > 0 || (!in_place && d->ncols_ext + d->pending_range_cols > d->ncols)) {
      lp_drop_range_columns(lp, R);
      st = lp_rebuild_column_ends(env, lp);
    } else if (!d->slacks_built || d->pending_range_cols > 0) {
      lp_mark_slacks_stale(lp);
    } else {
      for (int k = 0; k < r; ++k) {
        char sn = d->sense[m + k];
        if (sn != 'L' && sn != 'G') continue;
        // Slack arrays count from the first column behind the extension columns: with ncols_ext =
        // 10 and nlogical_end = 14, the next slack goes to entry 4. An 'L' row gets coefficient 1,
        // a 'G' row -1, and an 'E' row has no slack.
        int at = d->nlogical_end - d->ncols_ext;
        d->slackrow[at] = m + k;
        d->slackcoef[at] = sn == 'L' ? 1.0 : -1.0;
        ++d->nlogical_end;
      }
      lp_remove_artificial_columns(lp);
    }
  }
  mem_free_env(env, &tmp);
  mem_free_env(env, &tmpstore);
  return st;
}

// Writes the entries of columns lp_append_cols has already made, starting at column `first`.
// Without nonzeros nothing is left to do, since an appended column already has a valid empty
// range. The reservation covers one extra position for each pending range column.
int lp_apply_new_col_entries(Environment *env, vrnlp *lp, int first, int ccnt, int64_t nzcnt, const int64_t *beg,
                             const int *ind, const double *val) {
  if (nzcnt == 0) return 0;
  int st = lp_reserve_for_additions(env, lp, 0, 0, 0, nzcnt + lp->data->pending_range_cols, nullptr, nullptr,
                                    nullptr);
  if (st) return st;
  write_new_col_entries(lp, first, ccnt, nzcnt, beg, ind, val, env_counter(env));
  return 0;
}

// Adds row entries to the column-wise matrix. A nonzero `fits` is the caller's word that there is
// room behind every touched column, as lp_rows_fit_in_place tests it; nothing is checked again
// here. Otherwise the whole matrix is laid out anew with room for the new entries.
int lp_apply_new_row_entries(Environment *env, vrnlp *lp, int first, int rcnt, int64_t nzcnt, const int64_t *beg,
                             const int *ind, const double *val, int fits) {
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  if (rcnt <= 0 || nzcnt <= 0) return 0;
  if (fits) {
    write_row_entries_fitting(lp, first, rcnt, nzcnt, beg, ind, val, true, wc);
    return 0;
  }
  int n = d->ncols_ext;
  int64_t *newcnt = mem_alloc_n<int64_t>(env, n + 1);
  if (!newcnt) return VRNERR_NO_MEMORY;
  for (int j = 0; j < n; ++j) newcnt[j] = d->matcnt[j];
  // Zero coefficients are counted as well. They get a position in the layout that then stays
  // unused, and write_row_entries_fitting lowers the count again.
  for (int64_t p = beg[0]; p < nzcnt; ++p) ++newcnt[ind[p]];
  int64_t o = nzcnt + d->pending_range_cols;
  int st = 0;
  if (!(n > 0 && d->nzspace - o >= d->matend[n - 1]))
    st = lp_reserve_for_additions(env, lp, 0, 0, 0, o, nullptr, nullptr, nullptr);
  if (!st) {
    // Only after compaction is the end of the last column equal to the number of positions in use,
    // which the division of free space below relies on.
    lp_compact_matrix(d, wc);
    int64_t used = n > 0 ? d->matend[n - 1] : 0;
    int64_t U = d->nzspace - o - used;
    // Free space is shared evenly among the structural columns, so later rows have a better chance
    // of going in place. With nzspace 100, o = 10, used = 60 and 7 columns, U is 30 and each
    // column gets 29 / 7 = 4 spare positions. Starting from U - 1 keeps the shares below the free
    // space.
    int64_t v = d->ncols > 0 ? (U - 1) / d->ncols : 0;
    if (v < 0) v = 0;
    relayout(d, newcnt, v, wc);
    // This has to follow relayout, which copies matcnt[j] old entries per column and would read
    // past them if the counts were already raised.
    for (int j = 0; j < n; ++j) d->matcnt[j] = static_cast<int32_t>(newcnt[j]);
    // The counts already hold the new entries: write without raising them.
    write_row_entries_fitting(lp, first, rcnt, nzcnt, beg, ind, val, false, wc);
  }
  mem_free_env(env, &newcnt);
  return st;
}

// Inserts single coefficients given as (row, column, value) in any order. They are sorted by
// column, repeats are merged with the last value winning, and the matrix is laid out afresh only
// if some column lacks room. The stored matrix is not searched for the same position, so the list
// may name only positions that hold no entry yet.
int lp_apply_pending_nonzeros(Environment *env, vrnlp *lp, int64_t nz, const int *row, const int *col,
                              const double *val) {
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  if (nz <= 0) return 0;
  int n = d->ncols_ext, m = d->nrows;
  int64_t *start = mem_alloc_n<int64_t>(env, static_cast<int64_t>(d->ncols) + 2);
  int64_t *order = mem_alloc_n<int64_t>(env, nz);
  int64_t *firstpos = mem_alloc_n<int64_t>(env, m);
  double *value = mem_alloc_n<double>(env, nz);
  char *keep = mem_alloc_n<char>(env, nz);
  int64_t *newcnt = mem_alloc_n<int64_t>(env, n);
  int st = 0;
  if (!start || !order || !firstpos || !value || !keep || !newcnt) st = VRNERR_NO_MEMORY;
  if (!st) {
    for (int j = 0; j <= d->ncols + 1; ++j) start[j] = 0;
    // A counting sort that keeps the given order within a column. For columns {1, 0, 1} the starts
    // become {0, 1, 3} and the order {1, 0, 2}. Placing entries advances each start to the start
    // of the next column, which is why the starts are shifted back by one afterwards.
    for (int64_t t = 0; t < nz; ++t) ++start[col[t] + 1];
    for (int j = 0; j < d->ncols; ++j) start[j + 1] += start[j];
    for (int64_t t = 0; t < nz; ++t) order[start[col[t]]++] = t;
    for (int j = d->ncols; j > 0; --j) start[j] = start[j - 1];
    start[0] = 0;
    for (int i = 0; i < m; ++i) firstpos[i] = -1;
    int64_t kept = 0;
    for (int j = 0; j < d->ncols; ++j) {
      for (int64_t q = start[j]; q < start[j + 1]; ++q) {
        int64_t t = order[q];
        int i = row[t];
        value[q] = val[t];
        // firstpos[i] is the sorted position at which row i first appeared in this column, or -1.
        // A repeat writes its value there and is itself skipped: 5.0 followed by 7.0 for one
        // position leaves a single entry of 7.0.
        if (firstpos[i] >= 0) {
          value[firstpos[i]] = val[t];
          keep[q] = 0;
        } else {
          firstpos[i] = q;
          keep[q] = 1;
          ++kept;
        }
      }
      // Only the rows this column touched are reset. The next column then finds -1 everywhere,
      // without a pass over all m rows.
      for (int64_t q = start[j]; q < start[j + 1]; ++q) firstpos[row[order[q]]] = -1;
    }
    clk_charge(wc, 6u * static_cast<uint64_t>(nz));
    bool room = true;
    for (int j = 0; j < n; ++j) {
      int64_t add = 0;
      if (j < d->ncols)
        for (int64_t q = start[j]; q < start[j + 1]; ++q) add += keep[q];
      newcnt[j] = d->matcnt[j] + add;
      // A column may grow up to the begin of the next one. The last column is bounded by the end
      // of the nonzero space, less the positions held back for pending range columns.
      int64_t limit = j + 1 < n ? d->matbeg[j + 1] : d->nzspace - d->pending_range_cols;
      if (add > 0 && d->matend[j] + add > limit) room = false;
    }
    if (!room) {
      int64_t a = kept + d->pending_range_cols;
      // The end of the last column is read before compaction, so gaps between columns still count
      // as used. Space may be reserved a little early, but never too late for the relayout.
      if (d->nzspace - a < d->matend[n - 1])
        st = lp_reserve_for_additions(env, lp, 0, 0, 0, a, nullptr, nullptr, nullptr);
      if (!st) relayout(d, newcnt, 0, wc);
    }
    if (!st) {
      bool rs = lp_is_scaled(lp) && d->rowscale_applied, cs = lp_is_scaled(lp) && d->colscale_applied;
      for (int j = 0; j < d->ncols; ++j) {
        for (int64_t q = start[j]; q < start[j + 1]; ++q) {
          if (!keep[q]) continue;
          int i = row[order[q]];
          double v = value[q];
          if (rs) v /= d->rowscale_applied[i];
          if (cs) v /= d->colscale_applied[j];
          // newcnt allowed for this entry, but matcnt rises only for entries really stored, so a
          // skipped zero leaves a free position and a correct count.
          if (v == 0.0) continue;
          int64_t p = d->matend[j]++;
          d->matind[p] = i;
          d->matval[p] = v;
          ++d->matcnt[j];
        }
      }
      clk_charge(wc, 4u * static_cast<uint64_t>(nz));
    }
  }
  mem_free_env(env, &start); mem_free_env(env, &order); mem_free_env(env, &firstpos); mem_free_env(env, &value); mem_free_env(env, &keep);
  mem_free_env(env, &newcnt);
  return st;
}

// Completes the reduced costs of the columns from f on, which lp_append_cols left at objsen c_j.
// With 5 there, a dual of 2 and a coefficient of 1.5, the result is 5 - 3 = 2. It must run once
// per new column, after its entries are written, because it subtracts from the present value.
void lp_update_dual_start_cols(Environment *env, vrnlp *lp, int f) {
  if (!lp_has_dual_start(lp)) return;
  ProblemData *d = lp->data;
  StartRecord *s = lp->start;
  uint64_t work = 0;
  for (int j = f; j < d->ncols; ++j) {
    double sum = 0.0;
    for (int64_t p = d->matbeg[j]; p < d->matend[j]; ++p) sum += s->pi[d->matind[p]] * d->matval[p];
    s->dj[j] -= sum;
    work += 2u * static_cast<uint64_t>(d->matcnt[j]) + 1;
  }
  clk_charge(env_counter(env), work);
}

// Completes the slacks of the rows from f on. The matrix is stored by column, so every structural
// column with nonzero x is scanned and entries of older rows are passed over. With rhs 10,
// coefficient 2 and x = 3, an 'L' row goes from 10 to 4 and a 'G' row from -10 to -4. Running it
// twice would count the activity twice.
void lp_update_primal_start_rows(Environment *env, vrnlp *lp, int f) {
  if (!lp_has_primal_start(lp)) return;
  ProblemData *d = lp->data;
  StartRecord *s = lp->start;
  uint64_t work = 0;
  for (int j = 0; j < d->ncols; ++j) {
    double x = s->x[j];
    if (x == 0.0) continue;
    for (int64_t p = d->matbeg[j]; p < d->matend[j]; ++p) {
      int i = d->matind[p];
      if (i < f) continue;
      if (d->sense[i] == 'G') s->rowact[i] += d->matval[p] * x;
      else s->rowact[i] -= d->matval[p] * x;
    }
    work += 2u * static_cast<uint64_t>(d->matcnt[j]);
  }
  clk_charge(env_counter(env), work + static_cast<uint64_t>(d->ncols));
}

bool lp_rows_fit_in_place(vrnlp *lp, int r, int64_t z, const char *sense, const int64_t *beg, const int *ind,
                          WorkCounter *wc) {
  ProblemData *d = lp->data;
  int R = 0;
  if (sense)
    for (int k = 0; k < r; ++k) R += sense[k] == 'R';
  // Range rows that bring coefficients are never placed directly. These early returns come before
  // the counts are touched, so they need no undoing.
  if (!cache_clean(d) || (R > 0 && z > 0) || d->rowspace - r < d->nrows) return false;
  if (!d->matend) return false;
  bool with = beg && z > 0;
  // The counts are raised for the duration of the test, so that begin + count shows where each
  // column would end. Every path from here on passes the matching loop that lowers them again; a
  // return in between would leave the counts wrong.
  if (with)
    for (int64_t p = beg[0]; p < z; ++p) ++d->matcnt[ind[p]];
  bool ok = true;
  if (with) {
    // The test against the next begin covers the last structural column only if extension columns
    // follow it. Without them that column has no successor, and the nonzero space check further
    // down limits it.
    int n = d->ncols_ext > d->ncols ? d->ncols : d->ncols - 1;
    // For one row it is enough to look at the columns it touches; for several rows all columns are
    // scanned once. A column that begins at 0 with 3 entries, next to one that begins at 4, can
    // take one more entry but not two.
    if (r == 1) {
      for (int64_t p = beg[0]; ok && p < z; ++p) {
        int j = ind[p];
        if (j < n && d->matbeg[j + 1] < d->matbeg[j] + d->matcnt[j]) ok = false;
      }
    } else {
      for (int j = 0; ok && j < n; ++j)
        if (d->matbeg[j + 1] < d->matbeg[j] + d->matcnt[j]) ok = false;
    }
  }
  if (ok) {
    // One column slot and one nonzero position must stay available for each range column, both
    // those already pending and those this block brings.
    int Rp = R + d->pending_range_cols;
    if (d->colspace - Rp < d->ncols_ext) ok = false;
    else if (d->ncols_ext > 0) {
      int e = d->ncols_ext - 1;
      if (d->nzspace - Rp < d->matbeg[e] + d->matcnt[e]) ok = false;
    }
  }
  if (with)
    for (int64_t p = beg[0]; p < z; ++p) --d->matcnt[ind[p]];
  clk_charge(wc, 2u * static_cast<uint64_t>(with ? z : 0) + static_cast<uint64_t>(r));
  return ok;
}

// Moves the solution record to the new numbering. b and Q are the structural count and the logical
// end from before the append, and c is the number of new columns. Nothing happens without a
// factor, a simplex solution or column statuses.
void lp_shift_solution_for_new_cols(vrnlp *lp, int b, int Q, int c, const double *lb, const double *ub,
                                    WorkCounter *wc) {
  if (!lp_has_factor(lp) && !lp_has_lp_simplex_solution(lp)) return;
  SolutionInfo *s = lp->solinfo;
  if (!s || !s->cstat) return;
  if (s->dj)
    for (int k = 0; k < c; ++k) s->dj[b + k] = 0.0;
  // Statuses of the columns behind the structural ones move up by c. The loop runs from the back,
  // since a forward pass would overwrite statuses not yet moved when c is smaller than Q - b.
  for (int j = Q - 1; j >= b; --j) {
    s->cstat[j + c] = s->cstat[j];
    // A column of status 3 may also be listed among the superbasics by its index, so that entry
    // has to follow it to j + c.
    if (s->cstat[j] == 3) {
      int at = spx_superbasic_find(&s->primal_superbasics, j);
      if (at >= 0) spx_superbasic_place(&s->primal_superbasics, at, j + c);
    }
  }
  for (int k = 0; k < c; ++k) {
    if (lb) s->cstat[b + k] = lb[k] > -1e17 ? 0 : (ub && ub[k] < 1e17) ? 2 : 3;
    else s->cstat[b + k] = 0;
  }
  if (s->head)
    for (int i = 0; i < lp->data->nrows; ++i)
      if (s->head[i] >= b) s->head[i] += c;
  clk_charge(wc, 2u * static_cast<uint64_t>(Q - b + c + lp->data->nrows));
}

// ---------------------------------------------------------------------------
// Additions

int lp_add_cols(Environment *env, vrnlp *lp, int ccnt, int64_t nzcnt, const double *obj, const int64_t *cmatbeg,
                const int *cmatind, const double *cmatval, const double *lb, const double *ub,
                const char *const *colname) {
  int st = check_problem(env, lp);
  if (st) return st;
  if (ccnt < 0 || nzcnt < 0) return VRNERR_BAD_ARGUMENT;
  if (ccnt == 0) return 0;
  if (nzcnt > 0 && (!cmatbeg || !cmatind || !cmatval)) return VRNERR_NULL_POINTER;
  int nrows = lp_get_numrows(env, lp);
  if (datacheck(env)) {
    if ((st = api_check_finite(env, obj ? ccnt : 0, obj)) ||
        (nzcnt > 0 && (st = api_check_sparse_matrix(env, 'r', nrows, ccnt, nzcnt, cmatbeg, cmatind, cmatval))) ||
        (st = api_check_no_nan(env, lb ? ccnt : 0, lb)) || (st = api_check_no_nan(env, ub ? ccnt : 0, ub)))
      return st;
  } else if ((st = api_check_block_structure(env, 'r', nrows, ccnt, nzcnt, cmatbeg, cmatind))) {
    return st;
  }
  if ((st = api_check_name_array(env, ccnt, colname))) return st;
  // Without the data check a row given twice in one column is summed into
  // one entry: the stored matrix never holds a (row, column) pair twice.
  MergedLists merged;
  bool summed = false;
  if ((st = lp_merge_list_repeats(env, nrows, ccnt, nzcnt, cmatbeg, cmatind, cmatval, &merged, &summed))) return st;
  if (summed) {
    cmatbeg = merged.begin;
    cmatind = merged.indices;
    cmatval = merged.values;
    nzcnt = merged.nz;
  }
  // The count before the addition, against which the cleanup at the end decides whether this call
  // added anything.
  const int N = lp_get_numcols(env, lp);
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  if ((st = ensure_matend(env, lp))) {
    lp_free_merged_lists(env, &merged);
    return st;
  }
  if (cols_fit_in_place(d, ccnt, nzcnt)) {
    // Both values are read before the append raises them; lp_shift_solution_for_new_cols needs the
    // old numbering.
    int b = d->ncols, Q = d->nlogical_end;
    lp_invalidate(env, lp, LPCHG_ADD_COLS, wc);
    st = lp_append_cols(env, lp, ccnt, obj, lb, ub, nullptr, colname);
    if (!st && nzcnt > 0) {
      st = lp_reserve_for_additions(env, lp, 0, 0, 0, nzcnt + d->pending_range_cols, nullptr, nullptr, nullptr);
      if (!st) write_new_col_entries(lp, b, ccnt, nzcnt, cmatbeg, cmatind, cmatval, wc);
    }
    if (!st) {
      lp_shift_solution_for_new_cols(lp, b, Q, ccnt, lb, ub, wc);
      if (lp_has_dual_start(lp)) {
        StartRecord *s = lp->start;
        // The same step as lp_update_dual_start_cols from b on. It relies on the entries having
        // been written just above.
        for (int j = b; j < b + ccnt; ++j)
          for (int64_t p = d->matbeg[j]; p < d->matend[j]; ++p) s->dj[j] -= s->pi[d->matind[p]] * d->matval[p];
      }
    }
  } else {
    // Taken before the columns are queued, so it is the index of the first new one, to which the
    // queued entries refer.
    int g = lp_get_numcols(env, lp);
    st = lp_cache_add_cols(env, lp, ccnt, obj, lb, ub, nullptr, colname);
    if (!st) st = lp_cache_add_col_entries(env, lp, g, ccnt, nzcnt, cmatbeg, cmatind, cmatval);
    if (!st && lp_cache_needs_flush(d->change_cache)) st = lp_prepare_query(env, lp);
  }
  // Take back only what this call added: a failure before anything was added
  // leaves the derived data (solution, factor, cuts) as they were.
  if (st && lp_get_numcols(env, lp) > N) lp_del_cols(env, lp, N, lp_get_numcols(env, lp) - 1);
  // The matrix pointers may refer to the merged lists, so these have to live until the entries are
  // written or queued.
  lp_free_merged_lists(env, &merged);
  return st;
}

int lp_new_cols(Environment *env, vrnlp *lp, int ccnt, const double *obj, const double *lb, const double *ub,
                const char *ctype, const char *const *colname) {
  int st = check_problem(env, lp);
  if (st) return st;
  if (ccnt < 0) return VRNERR_BAD_ARGUMENT;
  if (ccnt == 0) return 0;
  if (datacheck(env)) {
    if ((st = api_check_finite(env, obj ? ccnt : 0, obj)) || (st = api_check_no_nan(env, lb ? ccnt : 0, lb)) ||
        (st = api_check_no_nan(env, ub ? ccnt : 0, ub)) || (st = api_check_ctypes(env, ctype ? ccnt : 0, ctype)))
      return st;
  }
  if ((st = api_check_name_array(env, ccnt, colname))) return st;
  const int N = lp_get_numcols(env, lp);
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  if ((st = ensure_matend(env, lp))) return st;
  // With no coefficients to place, only column slots and the positions held for pending range
  // columns matter.
  if (cols_fit_in_place(d, ccnt, 0)) {
    int b = d->ncols, Q = d->nlogical_end;
    lp_invalidate(env, lp, LPCHG_ADD_COLS, wc);
    st = lp_append_cols(env, lp, ccnt, obj, lb, ub, ctype, colname);
    if (!st) lp_shift_solution_for_new_cols(lp, b, Q, ccnt, lb, ub, wc);
  } else {
    st = lp_cache_add_cols(env, lp, ccnt, obj, lb, ub, ctype, colname);
    // The queued columns carry their types with them, but the problem type changes at once, so the
    // problem already counts as mixed-integer while they wait.
    if (!st && ctype) set_mip_type(lp);
  }
  if (st && lp_get_numcols(env, lp) > N) lp_del_cols(env, lp, N, lp_get_numcols(env, lp) - 1);
  return st;
}

// The rows may refer to ccnt new empty columns as well, so valid column indices run up to ncols +
// ccnt - 1. With rcnt = 0 the call returns before anything is added, the columns included.
int lp_add_rows(Environment *env, vrnlp *lp, int ccnt, int rcnt, int64_t nzcnt, const double *rhs,
                const char *sense, const int64_t *rmatbeg, const int *rmatind, const double *rmatval,
                const char *const *colname, const char *const *rowname) {
  int st = check_problem(env, lp);
  if (st) return st;
  if (ccnt < 0 || rcnt < 0 || nzcnt < 0) return VRNERR_BAD_ARGUMENT;
  if (rcnt == 0) return 0;
  if (nzcnt > 0 && (!rmatbeg || !rmatind || !rmatval)) return VRNERR_NULL_POINTER;
  int ncols = lp_get_numcols(env, lp);
  // Keeps ncols + ccnt, the index bound passed to the checks below, within the range of int.
  if (ncols > INT32_MAX - ccnt) return VRNERR_BAD_ARGUMENT;
  if (datacheck(env)) {
    if ((st = api_check_senses(env, sense ? rcnt : 0, sense)) || (st = api_check_finite(env, rhs ? rcnt : 0, rhs)) ||
        (nzcnt > 0 && (st = api_check_sparse_matrix(env, 'c', ncols + ccnt, rcnt, nzcnt, rmatbeg, rmatind, rmatval))))
      return st;
  } else if ((st = api_check_senses(env, sense ? rcnt : 0, sense)) ||
             (st = api_check_block_structure(env, 'c', ncols + ccnt, rcnt, nzcnt, rmatbeg, rmatind))) {
    return st;
  }
  if ((st = api_check_name_array(env, rcnt, rowname)) || (st = api_check_name_array(env, ccnt, colname))) return st;
  // Without the data check a column given twice in one row is summed into
  // one entry, as lp_add_cols does for rows.
  MergedLists merged;
  bool summed = false;
  if ((st = lp_merge_list_repeats(env, ncols + ccnt, rcnt, nzcnt, rmatbeg, rmatind, rmatval, &merged, &summed)))
    return st;
  if (summed) {
    rmatbeg = merged.begin;
    rmatind = merged.indices;
    rmatval = merged.values;
    nzcnt = merged.nz;
  }
  const int M = lp_get_numrows(env, lp);
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  if ((st = ensure_matend(env, lp))) {
    lp_free_merged_lists(env, &merged);
    return st;
  }
  // New columns always send the call through the cache; only rows over existing columns are tried
  // in place.
  if (ccnt == 0 && lp_rows_fit_in_place(lp, rcnt, nzcnt, sense, rmatbeg, rmatind, wc)) {
    int l = d->nrows;
    lp_invalidate(env, lp, LPCHG_ADD_ROWS, wc);
    st = lp_append_rows(env, lp, rcnt, rhs, sense, nullptr, rowname, 1);
    if (!st && nzcnt > 0) {
      write_row_entries_fitting(lp, l, rcnt, nzcnt, rmatbeg, rmatind, rmatval, true, wc);
      // Reads the new rows' coefficients from the matrix, so it has to follow the writing of the
      // entries.
      lp_update_primal_start_rows(env, lp, l);
    }
  } else {
    int r0 = lp_get_numrows(env, lp);
    // The columns are queued before the row entries, which may refer to them.
    st = lp_cache_add_cols(env, lp, ccnt, nullptr, nullptr, nullptr, nullptr, colname);
    if (!st) st = lp_cache_add_rows(env, lp, rcnt, rhs, sense, nullptr, rowname);
    if (!st) st = lp_cache_add_row_entries(env, lp, r0, rcnt, nzcnt, rmatbeg, rmatind, rmatval);
    if (!st && lp_cache_needs_flush(d->change_cache)) st = lp_prepare_query(env, lp);
  }
  if (st && lp_get_numrows(env, lp) > M) lp_del_rows(env, lp, M, lp_get_numrows(env, lp) - 1);
  lp_free_merged_lists(env, &merged);
  return st;
}

int lp_new_rows(Environment *env, vrnlp *lp, int rcnt, const double *rhs, const char *sense, const double *rngval,
                const char *const *rowname) {
  int st = check_problem(env, lp);
  if (st) return st;
  if (rcnt < 0) return VRNERR_BAD_ARGUMENT;
  if (rcnt == 0) return 0;
  if (datacheck(env)) {
    if ((st = api_check_senses(env, sense ? rcnt : 0, sense)) ||
        (sense && (st = api_check_range_array_given(env, rcnt, sense, rngval))) ||
        (st = api_check_finite(env, rhs ? rcnt : 0, rhs)) || (st = api_check_finite(env, rngval ? rcnt : 0, rngval)))
      return st;
  } else if ((st = api_check_senses(env, sense ? rcnt : 0, sense))) {
    return st;
  }
  if ((st = api_check_name_array(env, rcnt, rowname))) return st;
  const int M = lp_get_numrows(env, lp);
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  if ((st = ensure_matend(env, lp))) return st;
  // Without coefficients even range rows can go in place, provided there is a column slot and a
  // nonzero position for each range column.
  if (lp_rows_fit_in_place(lp, rcnt, 0, sense, nullptr, nullptr, wc)) {
    lp_invalidate(env, lp, LPCHG_ADD_ROWS, wc);
    st = lp_append_rows(env, lp, rcnt, rhs, sense, rngval, rowname, 1);
  } else {
    st = lp_cache_add_rows(env, lp, rcnt, rhs, sense, rngval, rowname);
    if (!st && lp_cache_needs_flush(d->change_cache)) st = lp_prepare_query(env, lp);
  }
  if (st && lp_get_numrows(env, lp) > M) lp_del_rows(env, lp, M, lp_get_numrows(env, lp) - 1);
  return st;
}

// Rows on original columns, carried into a kept presolved model.  Carrying
// them maps each row through the presolve record; a problem without a kept
// presolved model (the only kind until presolve keeps one) gets the rows
// added to itself alone, after a warning.
int lp_pre_add_rows(Environment *env, vrnlp *lp, int rcnt, int64_t nzcnt, const double *rhs, const char *sense,
                    const int64_t *rmatbeg, const int *rmatind, const double *rmatval,
                    const char *const *rowname) {
  // The arguments are checked here although lp_add_rows checks them again, so that a call refused
  // by these tests returns its error without printing the warning first.
  int st = check_problem(env, lp);
  if (st) return st;
  if (rcnt < 0 || nzcnt < 0) return VRNERR_BAD_ARGUMENT;
  if (rcnt == 0) return 0;
  if (nzcnt > 0 && (!rmatbeg || !rmatind || !rmatval)) return VRNERR_NULL_POINTER;
  if (datacheck(env)) {
    int ncols = lp_get_numcols(env, lp);
    if ((st = api_check_senses(env, sense ? rcnt : 0, sense)) || (st = api_check_finite(env, rhs ? rcnt : 0, rhs)) ||
        (nzcnt > 0 && (st = api_check_sparse_matrix(env, 'c', ncols, rcnt, nzcnt, rmatbeg, rmatind, rmatval))) ||
        (st = api_check_name_array(env, rcnt, rowname)))
      return st;
  }
  msg_printf(env, env->channel_ptr[1], "Warning: Adding rows to the presolved model fails.\n");
  return lp_add_rows(env, lp, 0, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval, nullptr, rowname);
}
