// uchange: model changes of a problem.  Additions go in place when the model
// arrays have room in the shape they need, otherwise they wait in the change
// cache; deletions and changes report their change kind and keep the advanced
// start in step with the model.
#include "problem/uchange.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "problem/api_check.h"
#include "problem/artificial.h"
#include "problem/cache.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/infinity.h"
#include "runtime/error.h"
#include "problem/freezer.h"
#include "problem/load.h"
#include "problem/mipload.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/nameset.h"
#include "problem/oddutil.h"
#include "problem/ouris.h"
#include "runtime/param.h"
#include "problem/query.h"
#include "problem/superbas.h"
#include "runtime/util.h"

namespace {

bool datacheck(Environment *env) { return env && env->lp_params && env->lp_params->datacheck; }

// matend is an optional array that can be absent. The code here appends at matend and loops up to
// it, so the public changes call this before they touch the matrix.
int ensure_matend(Environment *env, vrnlp *lp) {
  return lp->data->matend ? 0 : lp_rebuild_column_ends(env, lp);
}

// In-place additions depend on this: while older additions still wait in the cache, new items must
// queue behind them, or the index numbers would no longer follow the order of the calls.
bool cache_clean(const ProblemData *d) { return !d->change_cache || d->change_cache->clean; }

// The scaling convention of all changes below: matrix entries are stored divided by row and column
// factor, right-hand sides divided by the row factor, objective coefficients divided by the column
// factor, and bounds multiplied by it. An unscaled problem yields 1.0, so callers need no separate
// case.
double row_factor(const vrnlp *lp, int i) {
  return lp_is_scaled(lp) && lp->data->rowscale_applied ? lp->data->rowscale_applied[i] : 1.0;
}
double col_factor(const vrnlp *lp, int j) {
  return lp_is_scaled(lp) && lp->data->colscale_applied ? lp->data->colscale_applied[j] : 1.0;
}

bool any_name_given(int n, const char *const *names) {
  if (!names) return false;
  for (int k = 0; k < n; ++k)
    if (names[k]) return true;
  return false;
}

// Chooses the mixed-integer type that keeps the quadratic part: a quadratic objective is tested
// first, then quadratic constraints, and a plain linear problem becomes LP_PROB_MILP.
void set_mip_type(vrnlp *lp) {
  lp->probtype = lp_is_qp(lp) ? LP_PROB_MIQP : lp_is_qcp(lp) ? LP_PROB_MIQCP : LP_PROB_MILP;
}

// The names to store for c new items after b existing ones: the caller's, or
// defaults (in *tmp) when the problem is named and some are missing.
int names_for_new(Environment *env, int b, int c, const char *const *given, bool has_names, char letter,
                  char **existing, int *counter, char ***tmp, char **tmpstore, const char *const **use) {
  *use = nullptr;
  // There are three outcomes. An unnamed problem stays unnamed unless a name is given; a full set
  // of names is used as it is; otherwise defaults are built and the given names laid over them.
  // The caller frees *tmp and *tmpstore in each case.
  bool any = any_name_given(c, given);
  bool any_null = false;
  if (any)
    for (int k = 0; k < c; ++k) any_null |= given[k] == nullptr;
  if (!has_names) {
    if (any) *use = given;
    return 0;
  }
  if (any && !any_null) {
    // Moves the default-name counter on although no default was made, so that it stays in step
    // with the number of items. A negative counter, as left by dropping the names, stays as it is.
    if (*counter >= 0) *counter += c;
    *use = given;
    return 0;
  }
  int st = lp_make_default_names(env->allocator, b, b + c, tmp, c, tmpstore, nullptr, letter, existing, counter);
  if (st) return st;
  // Only the pointers are replaced: the texts still belong to the caller, while *tmp and *tmpstore
  // hold the defaults. *use therefore stays valid only until both are freed.
  if (any)
    for (int k = 0; k < c; ++k)
      if (given[k]) (*tmp)[k] = const_cast<char *>(given[k]);
  *use = *tmp;
  return 0;
}

// Names lie back to back in one store, so the free position is just behind the terminator of the
// last existing name: a last name "x3" at offset 6 puts the next one at offset 9. The space must
// have been reserved before.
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
  // Range columns lie behind the structural ones, so their entries move up by nzcnt to open a gap.
  // Both loops run from the back because source and target may overlap; going forward would
  // overwrite entries not yet moved.
  for (int j = d->ncols_ext - 1; j >= d->ncols; --j) {
    int64_t b = d->matbeg[j];
    for (int k = d->matcnt[j] - 1; k >= 0; --k) {
      d->matind[b + k + nzcnt] = d->matind[b + k];
      d->matval[b + k + nzcnt] = d->matval[b + k];
    }
    d->matbeg[j] += nzcnt;
    d->matend[j] += nzcnt;
  }
  bool scaled = lp_is_scaled(lp) && d->rowscale_applied;
  // The new entries begin right after the last old structural column. Room for nzcnt more entries
  // must already have been reserved.
  int64_t P = first > 0 ? d->matend[first - 1] : 0;
  for (int k = 0; k < ccnt; ++k) {
    int j = first + k;
    d->matbeg[j] = P;
    // beg holds no closing position, so the last column ends at nzcnt. With beg 0, 2 and nzcnt 5
    // the columns take entries 0 to 1 and 2 to 4.
    int64_t e = k + 1 < ccnt ? beg[k + 1] : nzcnt;
    for (int64_t p = beg[k]; p < e; ++p) {
      double v = val[p];
      if (scaled) v /= d->rowscale_applied[ind[p]];
      // Zeros are not stored, so P advances only for kept entries, and matcnt and matend are taken
      // from P and not from beg. Tested after the division, this also drops a value that
      // underflows to zero.
      if (v == 0.0) continue;
      d->matind[P] = ind[p];
      d->matval[P++] = v;
    }
    d->matcnt[j] = static_cast<int32_t>(P - d->matbeg[j]);
    d->matend[j] = P;
  }
  // Columns behind the written block become empty at P. This keeps the begins ascending, but it
  // means that the block may only be followed by columns without entries.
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
  // With raise set, all counts go up first and each zero met later takes one back, so matcnt ends
  // at the number of stored entries. With raise clear, the caller has already put the full counts
  // into matcnt.
  ProblemData *d = lp->data;
  if (rcnt <= 0 || nzcnt <= 0) return;
  if (raise)
    for (int64_t p = beg[0]; p < nzcnt; ++p) ++d->matcnt[ind[p]];
  bool scaled = lp_is_scaled(lp) && d->colscale_applied;
  for (int k = 0; k < rcnt; ++k) {
    int64_t e = k + 1 < rcnt ? beg[k + 1] : nzcnt;
    for (int64_t p = beg[k]; p < e; ++p) {
      int j = ind[p];
      double v = val[p];
      if (scaled) v /= d->colscale_applied[j];
      if (v == 0.0) {
        --d->matcnt[j];
        continue;
      }
      // matend is the column's append position. A column ending at 10 gets its new entry at 10 and
      // then ends at 11; the next column must begin no earlier than that, which is what the fit
      // test or the relayout has ensured.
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
  int n = d->ncols_ext;
  // Packs the old entries first, which the backward move below relies on. newcnt[j] must be at
  // least matcnt[j], or a target could lie before its source.
  lp_compact_matrix(d, wc);
  // After compaction the old entries lie packed; the new slots start at or after
  // the old ones, so moving from the back never overwrites unmoved entries.
  int64_t pos = 0;
  int64_t *nb = nullptr;
  (void)nb;
  // First pass: compute the new begins into matend temporarily would lose the
  // old ends, so walk backwards with the total known.
  int64_t total = 0;
  // With newcnt 3 and 2 and spare 1 for two structural columns the total is 7: column 1 begins at
  // 4 and column 0 at 0. Range columns get no spare, since new rows' entries go to structural
  // columns.
  for (int j = 0; j < n; ++j) total += newcnt[j] + (j < d->ncols ? spare : 0);
  pos = total;
  uint64_t moved = 0;
  for (int j = n - 1; j >= 0; --j) {
    pos -= newcnt[j] + (j < d->ncols ? spare : 0);
    int64_t ob = d->matbeg[j];
    int c = d->matcnt[j];
    if (ob != pos) {
      for (int k = c - 1; k >= 0; --k) {
        d->matind[pos + k] = d->matind[ob + k];
        d->matval[pos + k] = d->matval[ob + k];
      }
      moved += static_cast<uint64_t>(c);
    }
    // matend is set by the old count and not by newcnt, so the reserved positions stay open behind
    // it. matcnt is left alone as well, and raising it is up to the caller.
    d->matbeg[j] = pos;
    d->matend[j] = pos + c;
  }
  clk_charge(wc, 4u * moved + 4u * static_cast<uint64_t>(n));
}

}  // namespace

// ---------------------------------------------------------------------------
// Appending to the model arrays

int lp_append_cols(Environment *env, vrnlp *lp, int c, const double *obj, const double *lb, const double *ub,
                   const char *ctype, const char *const *names) {
  // Adds c empty columns; their entries come in a later step. Names and space are settled before
  // the first array is written, so a failure there adds no column, and the temporary names are
  // freed on both paths.
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  int b = d->ncols;
  char **tmp = nullptr, *tmpstore = nullptr;
  const char *const *use = nullptr;
  int st = ensure_matend(env, lp);
  if (!st)
    st = names_for_new(env, b, c, names, lp_has_col_names(lp), 'x', d->colname, &d->next_default_colname, &tmp,
                       &tmpstore, &use);
  if (!st) st = lp_reserve_for_additions(env, lp, c, 0, 0, 0, use, nullptr, ctype);
  if (!st) {
    if (use && d->colname) store_names(d->colname, d->colnamestore, b, c, use);
    // All new columns begin where the last structural one ends, with count 0. This keeps the
    // begins ascending until the entries are written.
    int64_t at = b > 0 ? d->matend[b - 1] : 0;
    int nnew_types = 0;
    for (int k = 0; k < c; ++k) {
      int j = b + k;
      d->matbeg[j] = at;
      d->matcnt[j] = 0;
      d->obj[j] = obj ? obj[k] : 0.0;
      // Values beyond infinity are clipped to exactly kInf or -kInf, so later comparisons with
      // kInf recognise them. A missing lower bound means 0.
      d->lb[j] = lb ? (lb[k] < -kInf ? -kInf : lb[k]) : 0.0;
      if (ub) d->ub[j] = ub[k] > kInf ? kInf : ub[k];
      else if (ctype) d->ub[j] = ctype[k] == 'B' ? 1.0 : kInf;
      else d->ub[j] = kInf;
      if (ctype) {
        d->ctype[j] = ctype[k];
        nnew_types += ctype[k] != 'C';
      } else if (d->ctype) {
        d->ctype[j] = 'C';
      }
      if (lp_has_scale_factors(lp) && d->colscale) d->colscale[j] = 1.0;
    }
    if (ctype) {
      // nnoncont counts the columns of a type other than 'C'. delete_cols_mapped lowers it by the
      // same rule, so the two must stay alike.
      d->nnoncont += nnew_types;
      set_mip_type(lp);
    } else if (d->ctype) {
      set_mip_type(lp);
    }
    StartRecord *s = lp->start;
    if (s) {
      for (int k = 0; k < c; ++k) {
        int j = b + k;
        // A new column enters the start nonbasic: 0 at its lower bound, 2 at its upper, 3 when it
        // has neither. Bounds 0 and 5 give 0, -1e20 and 5 give 2. The limit of 1e17 treats very
        // large bounds as absent.
        if (s->cstat && s->rstat) s->cstat[j] = d->lb[j] > -1e17 ? 0 : d->ub[j] < 1e17 ? 2 : 3;
        if (s->x) s->x[j] = 0.0;
        // For a column without entries the reduced cost is just the signed objective coefficient.
        // Once the entries are in, the caller must subtract the part that comes from the row
        // duals, as lp_update_dual_start_cols does.
        if (s->dj) s->dj[j] = d->obj[j] * d->objsen;
      }
    }
    // These four totals move together: the structural columns come first, and the other three
    // counts include them. Raising only some would shift the border between structural, range and
    // logical columns.
    d->ncols += c;
    d->nlogical_end += c;
    d->ncols_total += c;
    d->ncols_ext += c;
    lp_drop_range_columns(lp, 0);
    for (int k = 0; k < c; ++k) d->matend[b + k] = d->matbeg[b + k];
    clk_charge(wc, 8u * static_cast<uint64_t>(c));
  }
  mem_free_env(env, &tmp);
  mem_free_env(env, &tmpstore);
  return st;
}

int lp_append_rows(Environment *env, vrnlp *lp, int r, const double *rhs, const char *sense, const double *rngval,
                   const char *const *names, int in_place) {
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  int m = d->nrows;
  char **tmp = nullptr, *tmpstore = nullptr;
  const char *const *use = nullptr;
  int R = 0;
  // The number of ranged rows is needed before the reservation, since each one takes a range
  // column too. Without senses every new row becomes 'E'.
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
      if (d->rngval) d->rngval[i] = (R > 0 && rngval) ? rngval[k] : 0.0;
      if (lp_has_scale_factors(lp) && d->rowscale) d->rowscale[i] = 1.0;
      if (s) {
        // The new row's own variable enters the start as basic (1), so the start keeps one basic
        // variable more for each added row.
        if (s->cstat && s->rstat) s->rstat[i] = 1;
        // The start's rowact holds rhs minus activity for an 'L' row and the negative of that for
        // a 'G' row. The row is still empty here, so the activity is 0: rhs 10 gives 10 for 'L'
        // and -10 for 'G'. lp_update_primal_start_rows brings in the entries later.
        if (s->rowact) s->rowact[i] = d->sense[i] == 'G' ? -d->rhs[i] : d->rhs[i];
        if (s->cnorm && s->rnorm) s->rnorm[i] = 2.0;
        if (s->pi) s->pi[i] = 0.0;
      }
    }
    clk_charge(wc, 6u * static_cast<uint64_t>(r));
    d->nrows = m + r;
    // Three ways to bring the logical columns in step: drop the range columns and rebuild the
    // column ends, mark the slack list stale, or extend the list in place when it is built and no
    // range column is pending.
    if (R > 0 || (!in_place && d->ncols_ext + d->pending_range_cols > d->ncols)) {
      lp_drop_range_columns(lp, R);
      st = lp_rebuild_column_ends(env, lp);
    } else if (!d->slacks_built || d->pending_range_cols > 0) {
      lp_mark_slacks_stale(lp);
    } else {
      for (int k = 0; k < r; ++k) {
        char sn = d->sense[m + k];
        if (sn != 'L' && sn != 'G') continue;
        // The slack list starts behind the extended columns, so the next free slot is the
        // difference: nlogical_end 8 and ncols_ext 5 give slot 3. An 'L' row gets coefficient 1, a
        // 'G' row -1, and an 'E' row no slack.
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

int lp_apply_new_col_entries(Environment *env, vrnlp *lp, int first, int ccnt, int64_t nzcnt, const int64_t *beg,
                             const int *ind, const double *val) {
  if (nzcnt == 0) return 0;
  // Reserves one extra position for each pending range column, so that writing the new entries
  // does not use up the space those columns will need.
  int st = lp_reserve_for_additions(env, lp, 0, 0, 0, nzcnt + lp->data->pending_range_cols, nullptr, nullptr,
                                    nullptr);
  if (st) return st;
  write_new_col_entries(lp, first, ccnt, nzcnt, beg, ind, val, env_counter(env));
  return 0;
}

int lp_apply_new_row_entries(Environment *env, vrnlp *lp, int first, int rcnt, int64_t nzcnt, const int64_t *beg,
                             const int *ind, const double *val, int fits) {
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  if (rcnt <= 0 || nzcnt <= 0) return 0;
  // The caller has tested the room already, for instance with lp_rows_fit_in_place, so the entries
  // go straight to the column ends. Otherwise the whole matrix is laid out again below.
  if (fits) {
    write_row_entries_fitting(lp, first, rcnt, nzcnt, beg, ind, val, true, wc);
    return 0;
  }
  int n = d->ncols_ext;
  int64_t *newcnt = mem_alloc_n<int64_t>(env, n + 1);
  if (!newcnt) return VRNERR_NO_MEMORY;
  for (int j = 0; j < n; ++j) newcnt[j] = d->matcnt[j];
  // Counts every new entry, zeros included, so the layout may reserve slightly too much but never
  // too little.
  for (int64_t p = beg[0]; p < nzcnt; ++p) ++newcnt[ind[p]];
  int64_t o = nzcnt + d->pending_range_cols;
  int st = 0;
  // Space is reserved only if the tail behind the last entry cannot take the new entries plus the
  // pending range columns. The test precedes compaction and so does not count gaps between
  // columns.
  if (!(n > 0 && d->nzspace - o >= d->matend[n - 1]))
    st = lp_reserve_for_additions(env, lp, 0, 0, 0, o, nullptr, nullptr, nullptr);
  if (!st) {
    lp_compact_matrix(d, wc);
    int64_t used = n > 0 ? d->matend[n - 1] : 0;
    int64_t U = d->nzspace - o - used;
    // Free space left after the new entries is shared among the structural columns, so later rows
    // are more likely to fit without another layout. With 101 free positions and 10 columns each
    // gets (101 - 1) / 10 = 10.
    int64_t v = d->ncols > 0 ? (U - 1) / d->ncols : 0;
    if (v < 0) v = 0;
    relayout(d, newcnt, v, wc);
    // Must follow relayout, which still needs the old counts to know how many entries to move.
    for (int j = 0; j < n; ++j) d->matcnt[j] = static_cast<int32_t>(newcnt[j]);
    // The counts already hold the new entries: write without raising them.
    write_row_entries_fitting(lp, first, rcnt, nzcnt, beg, ind, val, false, wc);
  }
  mem_free_env(env, &newcnt);
  return st;
}

// Merges queued single coefficients into the matrix. It appends without searching the columns, so
// a position handed in must not have a stored entry already. If the same position was queued
// several times, the last value wins.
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
    // A counting sort by column. Filling order advances each start to the end of its column, so
    // the starts are shifted back by one afterwards. Columns 0, 2, 0 of a three-column problem
    // give starts 0, 2, 2, 3 and order 0, 2, 1; entries of one column keep their queue order.
    for (int j = 0; j <= d->ncols + 1; ++j) start[j] = 0;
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
        // The row was already seen in this column: the later value replaces the one at the first
        // place, and this entry is switched off. Values 3 then 7 for one position leave a single
        // entry with 7.
        if (firstpos[i] >= 0) {
          value[firstpos[i]] = val[t];
          keep[q] = 0;
        } else {
          firstpos[i] = q;
          keep[q] = 1;
          ++kept;
        }
      }
      // Resets only the rows this column touched, so the cost stays proportional to the queued
      // entries and not to rows times columns.
      for (int64_t q = start[j]; q < start[j + 1]; ++q) firstpos[row[order[q]]] = -1;
    }
    clk_charge(wc, 6u * static_cast<uint64_t>(nz));
    bool room = true;
    for (int j = 0; j < n; ++j) {
      int64_t add = 0;
      if (j < d->ncols)
        for (int64_t q = start[j]; q < start[j + 1]; ++q) add += keep[q];
      newcnt[j] = d->matcnt[j] + add;
      // A column may grow up to the begin of the next one. The last column may grow up to the end
      // of the storage less the pending range columns. One column without room is enough to force
      // a new layout.
      int64_t limit = j + 1 < n ? d->matbeg[j + 1] : d->nzspace - d->pending_range_cols;
      if (add > 0 && d->matend[j] + add > limit) room = false;
    }
    if (!room) {
      // Only the distinct entries need space, hence kept and not nz. The layout itself gets no
      // spare, so each column receives exactly its new count.
      int64_t a = kept + d->pending_range_cols;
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
          // Zeros are dropped only now, after duplicates were merged. A zero queued later can
          // therefore cancel a nonzero queued earlier for the same position.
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

// Second half of the reduced costs of the columns from f on: lp_append_cols left only the
// objective part, and this subtracts the duals times the column. Objective part 5, dual 2 and
// entry 1.5 give 5 - 3 = 2. It must run once, after the entries are stored, since a second run
// would subtract twice.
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

// Brings the entries of the rows from f on into rowact, which lp_append_rows set from the
// right-hand side alone. Every column with a nonzero x is scanned in full because the matrix has
// no row order. An 'L' row with rhs 10, entry 2 and x 3 ends at 4.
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

// Decides whether new rows can go into the model without moving any column. It raises matcnt to
// what it would become, compares the column ends, and lowers it again before returning, so the
// counts are unchanged for the caller; the early returns come before the raise.
bool lp_rows_fit_in_place(vrnlp *lp, int r, int64_t z, const char *sense, const int64_t *beg, const int *ind,
                          WorkCounter *wc) {
  ProblemData *d = lp->data;
  int R = 0;
  if (sense)
    for (int k = 0; k < r; ++k) R += sense[k] == 'R';
  if (!cache_clean(d) || (R > 0 && z > 0) || d->rowspace - r < d->nrows) return false;
  if (!d->matend) return false;
  bool with = beg && z > 0;
  if (with)
    for (int64_t p = beg[0]; p < z; ++p) ++d->matcnt[ind[p]];
  bool ok = true;
  if (with) {
    // The number of columns that have a successor to run into. If range columns follow, the last
    // structural column has one too; otherwise its end is tested against the storage limit further
    // down.
    int n = d->ncols_ext > d->ncols ? d->ncols : d->ncols - 1;
    // A single row touches few columns, so only those are tested; several rows test all columns
    // once. Begins 0 and 4 with count 3 take one more entry, as 4 is not less than 0 + 4, but not
    // two.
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
    // The range columns still to be built, those of the new rows and the pending ones, need a
    // column and an entry position each.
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

// Keeps a present basis usable when c columns are inserted at b. Q is the end of the logical
// columns before the insertion, so it must be read before lp_append_cols raises it.
void lp_shift_solution_for_new_cols(vrnlp *lp, int b, int Q, int c, const double *lb, const double *ub,
                                    WorkCounter *wc) {
  if (!lp_has_factor(lp) && !lp_has_lp_simplex_solution(lp)) return;
  SolutionInfo *s = lp->solinfo;
  if (!s || !s->cstat) return;
  if (s->dj)
    for (int k = 0; k < c; ++k) s->dj[b + k] = 0.0;
  // Statuses of the columns behind the insertion point move up by c, from the back so that none is
  // overwritten. A column of status 3 may also stand in the superbasic list, and its entry there
  // gets the new index.
  for (int j = Q - 1; j >= b; --j) {
    s->cstat[j + c] = s->cstat[j];
    if (s->cstat[j] == 3) {
      int at = spx_superbasic_find(&s->primal_superbasics, j);
      if (at >= 0) spx_superbasic_place(&s->primal_superbasics, at, j + c);
    }
  }
  for (int k = 0; k < c; ++k) {
    // New columns are nonbasic, with the same rule as in lp_append_cols. Without lower bounds they
    // stand at the default bound 0, hence status 0.
    if (lb) s->cstat[b + k] = lb[k] > -1e17 ? 0 : (ub && ub[k] < 1e17) ? 2 : 3;
    else s->cstat[b + k] = 0;
  }
  // The basis head names columns by index, so every index from b on is raised to keep pointing at
  // the same column.
  if (s->head)
    for (int i = 0; i < lp->data->nrows; ++i)
      if (s->head[i] >= b) s->head[i] += c;
  clk_charge(wc, 2u * static_cast<uint64_t>(Q - b + c + lp->data->nrows));
}

// ---------------------------------------------------------------------------
// Additions

namespace {

int check_problem(Environment *env, vrnlp *lp) {
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return VRNERR_NOT_ONE_PROBLEM;
  return 0;
}

int check_indices(int count, const int *idx, int n) {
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
int check_change_list(Environment *env, vrnlp *lp, char key, int count, const int *indices, const Entry *entries,
                      int (*check_entries)(Environment *, int64_t, const Entry *), bool entries_always = false) {
  // The order matters: the count of 0 leaves before the pointers are tested, so an empty change
  // may pass null arrays.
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

// Columns go in place only when no range columns exist, as those lie directly behind the
// structural ones. Beyond that there must be no waiting changes, a free column slot for each new
// one, and room for z entries and the pending range columns.
bool cols_fit_in_place(const ProblemData *d, int c, int64_t z) {
  if (!cache_clean(d) || d->colspace - c < d->ncols_ext || d->ncols_ext != d->ncols) return false;
  if (d->ncols > 0) return d->matend && d->nzspace - z >= d->matend[d->ncols - 1] + d->pending_range_cols;
  return d->nzspace >= z;
}

}  // namespace

// Checks everything first, then either appends to the model arrays or queues the columns and their
// entries in the cache. The number of columns on entry is kept so that a failure halfway can
// delete what was added.
int lp_add_cols(Environment *env, vrnlp *lp, int ccnt, int64_t nzcnt, const double *obj, const int64_t *cmatbeg,
                const int *cmatind, const double *cmatval, const double *lb, const double *ub,
                const char *const *colname) {
  int st = check_problem(env, lp);
  if (st) return st;
  if (ccnt < 0 || nzcnt < 0) return VRNERR_BAD_ARGUMENT;
  if (ccnt == 0) return 0;
  if (nzcnt > 0 && (!cmatbeg || !cmatind || !cmatval)) return VRNERR_NULL_POINTER;
  int nrows = lp_get_numrows(env, lp);
  // The data check also looks at the values. Without it the block structure is still checked,
  // because the writers use the begins and indices directly to address the arrays.
  if (datacheck(env)) {
    if ((st = api_check_finite(env, obj ? ccnt : 0, obj)) ||
        (nzcnt > 0 && (st = api_check_sparse_matrix(env, 'r', nrows, ccnt, nzcnt, cmatbeg, cmatind, cmatval))) ||
        (st = api_check_no_nan(env, lb ? ccnt : 0, lb)) || (st = api_check_no_nan(env, ub ? ccnt : 0, ub)))
      return st;
  } else if ((st = api_check_block_structure(env, 'r', nrows, ccnt, nzcnt, cmatbeg, cmatind))) {
    return st;
  }
  if ((st = api_check_name_array(env, ccnt, colname))) return st;
  const int N = lp_get_numcols(env, lp);
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  if ((st = ensure_matend(env, lp))) return st;
  if (cols_fit_in_place(d, ccnt, nzcnt)) {
    // Both positions are read before the append changes them; lp_shift_solution_for_new_cols needs
    // the old ones.
    int b = d->ncols, Q = d->nlogical_end;
    lp_invalidate(env, lp, LPCHG_ADD_COLS, wc);
    st = lp_append_cols(env, lp, ccnt, obj, lb, ub, nullptr, colname);
    if (!st && nzcnt > 0) {
      st = lp_reserve_for_additions(env, lp, 0, 0, 0, nzcnt + d->pending_range_cols, nullptr, nullptr, nullptr);
      if (!st) write_new_col_entries(lp, b, ccnt, nzcnt, cmatbeg, cmatind, cmatval, wc);
    }
    if (!st) {
      lp_shift_solution_for_new_cols(lp, b, Q, ccnt, lb, ub, wc);
      // Does for the new columns what lp_update_dual_start_cols does: takes the row duals times
      // the entries off the objective part. It has to wait until the entries are written.
      if (lp_has_dual_start(lp)) {
        StartRecord *s = lp->start;
        for (int j = b; j < b + ccnt; ++j)
          for (int64_t p = d->matbeg[j]; p < d->matend[j]; ++p) s->dj[j] -= s->pi[d->matind[p]] * d->matval[p];
      }
    }
  } else {
    // Index of the first new column, taken before the columns are queued, so that the entries can
    // be attached to them.
    int g = lp_get_numcols(env, lp);
    st = lp_cache_add_cols(env, lp, ccnt, obj, lb, ub, nullptr, colname);
    if (!st) st = lp_cache_add_col_entries(env, lp, g, ccnt, nzcnt, cmatbeg, cmatind, cmatval);
    if (!st && lp_cache_needs_flush(d->change_cache)) st = lp_prepare_query(env, lp);
  }
  // Take back only what this call added: a failure before anything was added
  // leaves the derived data (solution, factor, cuts) as they were.
  if (st && lp_get_numcols(env, lp) > N) lp_del_cols(env, lp, N, lp_get_numcols(env, lp) - 1);
  return st;
}

// The variant for columns without entries, which may carry types instead. The fit test is made
// with 0 entries, so only the column slots, the cache and the absence of range columns matter
// much.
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
  if (cols_fit_in_place(d, ccnt, 0)) {
    int b = d->ncols, Q = d->nlogical_end;
    lp_invalidate(env, lp, LPCHG_ADD_COLS, wc);
    st = lp_append_cols(env, lp, ccnt, obj, lb, ub, ctype, colname);
    if (!st) lp_shift_solution_for_new_cols(lp, b, Q, ccnt, lb, ub, wc);
  } else {
    st = lp_cache_add_cols(env, lp, ccnt, obj, lb, ub, ctype, colname);
    // The queued columns bring types with them, so the problem type turns mixed-integer at once
    // and does not wait for the cache to be applied. On the other path lp_append_cols does this.
    if (!st && ctype) set_mip_type(lp);
  }
  if (st && lp_get_numcols(env, lp) > N) lp_del_cols(env, lp, N, lp_get_numcols(env, lp) - 1);
  return st;
}

int lp_add_rows(Environment *env, vrnlp *lp, int ccnt, int rcnt, int64_t nzcnt, const double *rhs,
                const char *sense, const int64_t *rmatbeg, const int *rmatind, const double *rmatval,
                const char *const *colname, const char *const *rowname) {
  int st = check_problem(env, lp);
  if (st) return st;
  if (ccnt < 0 || rcnt < 0 || nzcnt < 0) return VRNERR_BAD_ARGUMENT;
  if (rcnt == 0) return 0;
  if (nzcnt > 0 && (!rmatbeg || !rmatind || !rmatval)) return VRNERR_NULL_POINTER;
  int ncols = lp_get_numcols(env, lp);
  // Guards the sum ncols + ccnt used below as the index limit, which would overflow an int.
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
  const int M = lp_get_numrows(env, lp);
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  if ((st = ensure_matend(env, lp))) return st;
  // Rows that bring new columns always take the cached path. On the direct path the fit test has
  // restored matcnt, which is why the entries are then written with raise set.
  if (ccnt == 0 && lp_rows_fit_in_place(lp, rcnt, nzcnt, sense, rmatbeg, rmatind, wc)) {
    int l = d->nrows;
    lp_invalidate(env, lp, LPCHG_ADD_ROWS, wc);
    st = lp_append_rows(env, lp, rcnt, rhs, sense, nullptr, rowname, 1);
    if (!st && nzcnt > 0) {
      write_row_entries_fitting(lp, l, rcnt, nzcnt, rmatbeg, rmatind, rmatval, true, wc);
      // Must come after the entries are stored, as it reads them from the matrix to complete
      // rowact of the rows from l on.
      lp_update_primal_start_rows(env, lp, l);
    }
  } else {
    int r0 = lp_get_numrows(env, lp);
    // The columns are queued before the row entries, since those may refer to the new indices
    // ncols to ncols + ccnt - 1.
    st = lp_cache_add_cols(env, lp, ccnt, nullptr, nullptr, nullptr, nullptr, colname);
    if (!st) st = lp_cache_add_rows(env, lp, rcnt, rhs, sense, nullptr, rowname);
    if (!st) st = lp_cache_add_row_entries(env, lp, r0, rcnt, nzcnt, rmatbeg, rmatind, rmatval);
    if (!st && lp_cache_needs_flush(d->change_cache)) st = lp_prepare_query(env, lp);
  }
  if (st && lp_get_numrows(env, lp) > M) lp_del_rows(env, lp, M, lp_get_numrows(env, lp) - 1);
  return st;
}

int lp_new_rows(Environment *env, vrnlp *lp, int rcnt, const double *rhs, const char *sense, const double *rngval,
                const char *const *rowname) {
  int st = check_problem(env, lp);
  if (st) return st;
  if (rcnt < 0) return VRNERR_BAD_ARGUMENT;
  if (rcnt == 0) return 0;
  if (datacheck(env)) {
    // Senses are checked on both branches, as the rest of the code branches on their letters. Only
    // with the data check on are the ranges and right-hand sides looked at as well.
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
  // Without entries ranged rows may go in place too; the fit test refuses them only when they come
  // together with entries.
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

// ---------------------------------------------------------------------------
// Deletions

namespace {

bool all_columns_empty(const ProblemData *d) {
  for (int j = 0; j < d->ncols; ++j)
    if (d->matcnt[j] > 0) return false;
  return true;
}

// A problem with no rows, no columns or no entries gives up its scaling. The values are unscaled
// first, while the factors still exist, and then the factors are dropped.
void drop_scaling_if_empty(Environment *env, vrnlp *lp) {
  ProblemData *d = lp->data;
  if (d->nrows != 0 && d->ncols != 0 && !all_columns_empty(d)) return;
  if (!lp_is_scaled(lp) && !lp_has_scale_factors(lp)) return;
  lp_unscale_temporarily(env, lp);
  lp_drop_scaling(env, lp);
}

// Compacts the matrix entries of the structural columns through a row map
// (new index, or -1 for a deleted row).
void compact_rows_in_matrix(ProblemData *d, const int *map, WorkCounter *wc) {
  uint64_t work = 0;
  for (int j = 0; j < d->ncols; ++j) {
    // Works in place within each column: the write position q never passes the read position p, so
    // no entry is lost. Columns keep their begin, and the freed positions stay as a gap behind
    // matend.
    int64_t b = d->matbeg[j], q = b;
    for (int64_t p = b; p < d->matend[j]; ++p) {
      int r = map[d->matind[p]];
      if (r < 0) continue;
      d->matind[q] = r;
      d->matval[q++] = d->matval[p];
    }
    // Uses the old count, so it has to stand before matcnt is replaced.
    work += 4u * static_cast<uint64_t>(d->matcnt[j]) + 4;
    d->matcnt[j] = static_cast<int32_t>(q - b);
    d->matend[j] = q;
  }
  clk_charge(wc, work);
}

// Row deletion through a map of nrows entries (new index or -1).
void delete_rows_mapped(Environment *env, vrnlp *lp, const int *map, int kept) {
  // The map must keep the order of the rows, with new indices no larger than the old ones. That
  // allows the forward copies below to work in place, since each target was already read.
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  StartRecord *s = lp->start;
  int m = d->nrows;
  if (s && s->dnorm && s->dnorm_head) {
    int k = 0;
    for (int p = 0; p < s->ndnorm; ++p) {
      // dnorm_head holds columns as their index and rows as -i - 1. Row 4 is stored as -5; if the
      // map sends it to 2 it becomes -3. Entries of deleted rows are left out and their norms with
      // them.
      int h = s->dnorm_head[p];
      if (h < 0) {
        int r = map[-h - 1];
        if (r < 0) continue;
        h = -r - 1;
      }
      s->dnorm_head[k] = h;
      s->dnorm[k++] = s->dnorm[p];
    }
    clk_charge(wc, 2u * static_cast<uint64_t>(s->ndnorm));
    s->ndnorm = k;
  }
  for (int i = 0; i < m; ++i) {
    int r = map[i];
    if (r < 0 || r == i) continue;
    d->sense[r] = d->sense[i];
    d->rhs[r] = d->rhs[i];
    if (d->rowscale) d->rowscale[r] = d->rowscale[i];
    if (d->rngval) d->rngval[r] = d->rngval[i];
    if (d->rowname) d->rowname[r] = d->rowname[i];
    if (s) {
      if (s->rstat) s->rstat[r] = s->rstat[i];
      if (s->rowact) s->rowact[r] = s->rowact[i];
      if (s->pi) s->pi[r] = s->pi[i];
      if (s->rnorm) s->rnorm[r] = s->rnorm[i];
    }
  }
  clk_charge(wc, 6u * static_cast<uint64_t>(m));
  compact_rows_in_matrix(d, map, wc);
  d->nrows = kept;
  // The ranged rows have new numbers or are gone, so range columns built for the old rows no
  // longer match. The slack list names rows by index too and is marked stale for the same reason.
  if (d->rngval) lp_drop_range_columns(lp, 0);
  lp_mark_slacks_stale(lp);
  drop_scaling_if_empty(env, lp);
}

// Column deletion through a map of ncols entries (new index or -1).
void delete_cols_mapped(Environment *env, vrnlp *lp, const int *map, int kept) {
  // As with rows, the map must keep the order. Only the column descriptions move; the matrix
  // entries stay where they are, and the space of deleted columns remains as a gap between begins.
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  StartRecord *s = lp->start;
  int n = d->ncols, del = n - kept;
  if (s && s->dnorm && s->dnorm_head) {
    int k = 0;
    for (int p = 0; p < s->ndnorm; ++p) {
      int h = s->dnorm_head[p];
      // Structural columns go through the map, while those behind them (h >= n) only move down by
      // the number deleted. Negative values stand for rows and stay as they are.
      if (h >= 0 && h < n) {
        h = map[h];
        if (h < 0) continue;
      } else if (h >= n) {
        h -= del;
      }
      s->dnorm_head[k] = h;
      s->dnorm[k++] = s->dnorm[p];
    }
    clk_charge(wc, 4u * static_cast<uint64_t>(s->ndnorm));
    s->ndnorm = k;
  }
  int npkept = 0, noncont = 0;
  for (int j = 0; j < n; ++j) {
    int t = map[j];
    if (t < 0) {
      if (d->ctype && d->ctype[j] != 'C') ++noncont;
      continue;
    }
    // cnorm covers only the first npnorm columns, so it is packed with its own counter, which
    // becomes the new npnorm. It has to stand before the skip for unmoved columns, as those must
    // be counted too.
    if (s && s->cnorm && j < s->npnorm) s->cnorm[npkept++] = s->cnorm[j];
    if (t == j) continue;
    d->obj[t] = d->obj[j]; d->lb[t] = d->lb[j]; d->ub[t] = d->ub[j];
    d->matbeg[t] = d->matbeg[j]; d->matend[t] = d->matend[j]; d->matcnt[t] = d->matcnt[j];
    if (d->colscale) d->colscale[t] = d->colscale[j];
    if (d->colname) d->colname[t] = d->colname[j];
    if (d->ctype) d->ctype[t] = d->ctype[j];
    if (s) {
      if (s->cstat) s->cstat[t] = s->cstat[j];
      if (s->x) s->x[t] = s->x[j];
      if (s->dj) s->dj[t] = s->dj[j];
    }
  }
  if (s && s->cnorm) s->npnorm = npkept;
  // The range columns follow the structural ones down. Without this they would begin at the old n,
  // leaving a hole behind the kept columns. They come after the first loop, whose sources they
  // would otherwise overwrite.
  for (int j = n; j < d->ncols_ext; ++j) {
    int t = j - del;
    d->obj[t] = d->obj[j]; d->lb[t] = d->lb[j]; d->ub[t] = d->ub[j];
    d->matbeg[t] = d->matbeg[j]; d->matend[t] = d->matend[j]; d->matcnt[t] = d->matcnt[j];
    if (d->colscale) d->colscale[t] = d->colscale[j];
    if (d->ctype) d->ctype[t] = d->ctype[j];
  }
  clk_charge(wc, 12u * static_cast<uint64_t>(n) + 16u * static_cast<uint64_t>(d->ncols_ext - n));
  if (lp->protected_cols && lp->protected_cols->cols) {
    ProtectedList *pl = lp->protected_cols;
    int k = 0;
    for (int p = 0; p < pl->count; ++p) {
      // The list of protected columns is renumbered and packed. Deleted columns and indices
      // outside 0 to n - 1 drop out.
      int j = pl->cols[p];
      int t = (j >= 0 && j < n) ? map[j] : -1;
      if (t >= 0) pl->cols[k++] = t;
    }
    pl->count = k;
  }
  // Called before the totals change, with the same map, so that the mixed-integer data can
  // renumber its own references.
  mip_map_deleted_columns(env, lp, map);
  d->nnoncont -= noncont;
  d->ncols_ext -= del;
  d->nlogical_end -= del;
  d->ncols_total -= del;
  d->ncols = kept;
  drop_scaling_if_empty(env, lp);
}

}  // namespace

namespace {

// Deletes rows begin..end (rows set) or columns begin..end; the row deletion
// charges 10 a row of the old count and 10.
int del_range(Environment *env, vrnlp *lp, int begin, int end, bool rows) {
  // Preparing comes first, so that the range is checked against the model arrays themselves and
  // not against items still waiting in the cache.
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  ProblemData *d = lp->data;
  int n = rows ? d->nrows : d->ncols;
  if (begin < 0 || end >= n || begin > end) return VRNERR_INDEX_RANGE;
  int *map = mem_alloc_n<int>(env, n);
  if (!map) return VRNERR_NO_MEMORY;
  int cnt = end - begin + 1;
  // Entries before the range keep their number, those behind move down by cnt. With n 6, begin 2
  // and end 3 the map is 0, 1, -1, -1, 2, 3.
  for (int k = 0; k < n; ++k) map[k] = k < begin ? k : k > end ? k - cnt : -1;
  // Stands after the last check that can fail, so a refused range or a failed allocation leaves
  // solution and basis as they were.
  lp_invalidate(env, lp, rows ? LPCHG_DEL_ROWS : LPCHG_DEL_COLS, env_counter(env));
  if (rows) {
    delete_rows_mapped(env, lp, map, n - cnt);
    clk_charge(env_counter(env), 10u * static_cast<uint64_t>(d->nrows) + 10u);
  } else {
    delete_cols_mapped(env, lp, map, n - cnt);
  }
  mem_free_env(env, &map);
  return 0;
}

// Deletes the rows (rows set) or columns whose delstat entry is 1 and writes
// each one's new index (-1 when deleted) into delstat; charges 2 a row or 3 a
// column.
int del_set(Environment *env, vrnlp *lp, int *delstat, bool rows) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!delstat) return VRNERR_NULL_POINTER;
  ProblemData *d = lp->data;
  int n = rows ? d->nrows : d->ncols;
  int *map = mem_alloc_n<int>(env, n);
  if (!map) return VRNERR_NO_MEMORY;
  lp_invalidate(env, lp, rows ? LPCHG_DEL_SET_ROWS : LPCHG_DEL_SET_COLS, env_counter(env));
  int k = 0;
  // Only the value 1 deletes; any other mark keeps the item. Marks 0, 1, 0, 1 become 0, -1, 1, -1
  // in both delstat and map, and k ends as the number kept, here 2.
  for (int i = 0; i < n; ++i) delstat[i] = map[i] = delstat[i] == 1 ? -1 : k++;
  clk_charge(env_counter(env), (rows ? 2u : 3u) * static_cast<uint64_t>(n));
  if (rows) delete_rows_mapped(env, lp, map, k);
  else delete_cols_mapped(env, lp, map, k);
  mem_free_env(env, &map);
  return 0;
}

}  // namespace

int lp_del_rows(Environment *env, vrnlp *lp, int begin, int end) { return del_range(env, lp, begin, end, true); }

int lp_del_set_rows(Environment *env, vrnlp *lp, int *delstat) { return del_set(env, lp, delstat, true); }

int lp_del_cols(Environment *env, vrnlp *lp, int begin, int end) { return del_range(env, lp, begin, end, false); }

int lp_del_set_cols(Environment *env, vrnlp *lp, int *delstat) { return del_set(env, lp, delstat, false); }

// ---------------------------------------------------------------------------
// Coefficients, right-hand sides, senses and ranges

namespace {

// True when single coefficients wait in the cache. A zero for a position absent from the matrix
// must then be queued as well, since an earlier nonzero for the same position may be waiting and
// would otherwise survive.
bool pending_triplets(const ProblemData *d) {
  const ChangeCache *c = d->change_cache;
  return c && c->nz_mode == 3 && c->nnz > 0;
}

// Allocates for rowspace rows so that rows appended later find their slot, but clears only the
// present ones; lp_append_rows fills the slots of the rows it adds.
int ensure_rngval(Environment *env, ProblemData *d) {
  if (d->rngval) return 0;
  d->rngval = mem_alloc_n<double>(env, d->rowspace);
  if (!d->rngval) return VRNERR_NO_MEMORY;
  for (int i = 0; i < d->nrows; ++i) d->rngval[i] = 0.0;
  clk_charge(env_counter(env), static_cast<uint64_t>(d->nrows));
  return 0;
}

bool has_sol_or_factor(const vrnlp *lp) { return lp_has_lp_simplex_solution(lp) || lp_has_factor(lp); }

int after_range_change(Environment *env, vrnlp *lp) {
  ProblemData *d = lp->data;
  // With neither solution nor factor nothing depends on the range columns, so they are just
  // dropped. Otherwise they are built now, as the basis statuses refer to them.
  if (!has_sol_or_factor(lp)) {
    lp_drop_range_columns(lp, 0);
    return 0;
  }
  int st = lp_build_range_columns(env, lp);
  if (st) return st;
  SolutionInfo *s = lp->solinfo;
  if (s && s->cstat) {
    for (int j = d->ncols; j < d->ncols_ext; ++j) {
      int w = s->cstat[j];
      // Basic range columns (1) need no repair. A nonbasic one must stand at a bound that exists:
      // free gives 3, at an infinite lower bound moves to the upper (2), at an infinite upper
      // moves to the lower (0).
      if (w == 1) continue;
      if (d->lb[j] <= -kInf && d->ub[j] >= kInf) w = 3;
      else if (d->lb[j] <= -kInf && w == 0) w = 2;
      else if (w == 2 && d->ub[j] >= kInf) w = 0;
      s->cstat[j] = w;
    }
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(d->ncols_ext - d->ncols));
  }
  return 0;
}

// Used where a stored start value changes sign with the row's sense: a change of right-hand side
// or entry moves rowact one way for these rows and the opposite way for 'L' and 'E'.
bool ge_group(char s) { return s == 'G' || s == 'R'; }

}  // namespace

namespace {

// The status that lp_chg_coef gives for the indices alone: 1200 outside the
// rows (and -1, the objective) and the columns (and -1, -2: right-hand side and
// range), 1211 for the right-hand side of the objective.
int coef_target_status(Environment *env, vrnlp *lp, int i, int j) {
  // Counts from lp_get_numrows and lp_get_numcols set the limits here, while the model arrays may
  // hold fewer; callers test separately whether an index lies beyond the arrays.
  int m = lp_get_numrows(env, lp), n = lp_get_numcols(env, lp);
  if (i < -1 || i >= m || j < -2 || j >= n) return VRNERR_INDEX_RANGE;
  if (i == -1 && j == -2) return VRNERR_NO_RHS_IN_OBJ;
  return 0;
}

}  // namespace

// One entry point for several kinds of coefficient: i = -1 is the objective (with j = -1 its
// constant), j = -1 the right-hand side and j = -2 the range value. A position of the matrix is
// updated in place if it is stored, and queued if it is not.
int lp_chg_coef(Environment *env, vrnlp *lp, int i, int j, double value) {
  int st = check_problem(env, lp);
  if (st) return st;
  if ((st = coef_target_status(env, lp, i, j))) return st;
  if (i == -1) {
    if (j >= 0) return lp_chg_obj(env, lp, 1, &j, &value);
    if (j == -1) return lp_chg_objoffset(env, lp, value);
    return VRNERR_NO_RHS_IN_OBJ;
  }
  if (j == -1) return lp_chg_rhs(env, lp, 1, &i, &value);
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  if (j == -2) {
    if (datacheck(env) && (st = api_check_finite(env, 1, &value))) return st;
    if ((st = ensure_rngval(env, d))) return st;
    // A row index past the model arrays belongs to a row still waiting in the cache, so the value
    // is put there. The model itself does not change and nothing is invalidated.
    if (i >= d->nrows) {
      lp_cache_set_row_rngval(d->change_cache, i, value);
      return 0;
    }
    lp_invalidate(env, lp, LPCHG_RNGVAL, wc);
    d->rngval[i] = value;
    return after_range_change(env, lp);
  }
  // If either the row or the column still waits in the cache the matrix cannot hold the position,
  // so the change is queued with them.
  if (i >= d->nrows || j >= d->ncols) return lp_cache_add_coefs(env, lp, 1, &i, &j, &value);
  if ((st = ensure_matend(env, lp))) return st;
  int found = 0;
  int64_t pos = 0;
  lp_find_coef(d, i, j, &found, &pos, wc);
  // The given value is in the user's units; the stored one is divided by both factors. Value 6
  // with row factor 2 and column factor 3 is stored as 1.
  double sv = value / (row_factor(lp, i) * col_factor(lp, j));
  StartRecord *s = lp->start;
  double dp = 0.0, dd = 0.0;
  if (!found) {
    // An absent position is never inserted here; a nonzero is queued. A zero is queued only if it
    // may have to cancel a waiting entry, otherwise no stored value changes.
    if (sv != 0.0 || pending_triplets(d)) return lp_cache_add_coefs(env, lp, 1, &i, &j, &value);
  } else {
    double old = d->matval[pos];
    double delta = (sv != 0.0 ? sv : 0.0) - old;
    // The effects on the start are computed from the difference to the old value and applied after
    // the matrix is changed: dp is the change of the row's activity, dd that of the column's dual
    // part.
    if (s && s->x) dp = delta * s->x[j];
    if (s && s->pi) dd = delta * s->pi[i];
    if (sv != 0.0) {
      d->matval[pos] = sv;
    } else {
      // A zero removes the entry: the later ones move down by one, and count and end shrink
      // together.
      for (int64_t p = pos + 1; p < d->matend[j]; ++p) {
        d->matind[p - 1] = d->matind[p];
        d->matval[p - 1] = d->matval[p];
      }
      --d->matcnt[j];
      --d->matend[j];
      // scan_nzsum counts the entries of the columns not marked 2, so it loses one only if this
      // column is among them.
      if (lp_bound_scan_valid(lp) && lp->basis_header->colmark && lp->basis_header->colmark[j] != 2)
        --lp->basis_header->scan_nzsum;
    }
  }
  // rowact of an 'L' row is rhs minus activity and falls when the activity rises; for the 'G' and
  // 'R' group the sign is reversed. An activity rise of 2 changes rowact by -2 or +2.
  if (dp != 0.0 && s && s->rowact) {
    if (ge_group(d->sense[i])) s->rowact[i] += dp;
    else s->rowact[i] -= dp;
  }
  if (dd != 0.0 && s && s->dj) s->dj[j] -= d->objsen * dd;
  // Read before the invalidation, which may discard the solution it looks at. A change in a
  // nonbasic column is reported as its own kind, since the basis matrix does not contain that
  // column.
  bool nonbasic = has_sol_or_factor(lp) && lp->solinfo && lp->solinfo->cstat && lp->solinfo->cstat[j] != 1;
  lp_invalidate(env, lp, nonbasic ? LPCHG_NONBASIC_COEF : LPCHG_COEF, wc);
  drop_scaling_if_empty(env, lp);
  return 0;
}

int lp_chg_coef_list(Environment *env, vrnlp *lp, int64_t count64, const int *rows, const int *cols,
                     const double *values) {
  int st = check_problem(env, lp);
  if (st) return st;
  if (count64 < 0) return VRNERR_BAD_ARGUMENT;
  if (count64 > INT32_MAX) return VRNERR_OVERFLOW;
  const int count = static_cast<int>(count64);
  if (count == 0) return 0;
  if (!rows || !cols || !values) return VRNERR_NULL_POINTER;
  if (datacheck(env) && (st = api_check_finite(env, count, values))) return st;
  // Lists of one or two entries use lp_chg_coef and so also accept -1 and -2 for objective,
  // right-hand side and range. Longer lists are matrix entries only and refuse negative indices.
  if (count == 1) return lp_chg_coef(env, lp, rows[0], cols[0], values[0]);
  if (count == 2) {
    if (rows[0] == rows[1] && cols[0] == cols[1]) return VRNERR_DUP_ENTRY;
    // Both targets are checked before the first change, so that a refused
    // second entry leaves the first unchanged too.
    if ((st = coef_target_status(env, lp, rows[0], cols[0])) || (st = coef_target_status(env, lp, rows[1], cols[1])))
      return st;
    st = lp_chg_coef(env, lp, rows[0], cols[0], values[0]);
    return st ? st : lp_chg_coef(env, lp, rows[1], cols[1], values[1]);
  }
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  if ((st = ensure_matend(env, lp))) return st;
  int m = lp_get_numrows(env, lp), n = lp_get_numcols(env, lp);
  // Cleared memory is required: cbeg starts as counters and mark as an empty set of rows. The
  // other arrays are written before they are read.
  int64_t *cbeg = static_cast<int64_t *>(mem_calloc(env->allocator, static_cast<size_t>(n) + 2, sizeof(int64_t)));
  int *mark = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(m > 0 ? m : 1), sizeof(int)));
  int *order = mem_alloc_n<int>(env, count);
  int *nr = mem_alloc_n<int>(env, count), *nc = mem_alloc_n<int>(env, count);
  double *nv = mem_alloc_n<double>(env, count);
  if (!cbeg || !mark || !order || !nr || !nc || !nv) st = VRNERR_NO_MEMORY;
  // Counts the entries by column and stops at the first index out of range, before the model has
  // been touched.
  for (int k = 0; !st && k < count; ++k) {
    if (rows[k] < 0 || rows[k] >= m) {
      msg_printf(env, env->channel_ptr[0], "VIRNO Error %5d: Row index %lld out of range.\n", VRNERR_ROW_INDEX_RANGE,
                 static_cast<long long>(rows[k]));
      st = -VRNERR_ROW_INDEX_RANGE;
    } else if (cols[k] < 0 || cols[k] >= n) {
      msg_printf(env, env->channel_ptr[0], "VIRNO Error %5d: Column index %lld out of range.\n",
                 VRNERR_COL_INDEX_RANGE, static_cast<long long>(cols[k]));
      st = -VRNERR_COL_INDEX_RANGE;
    } else {
      ++cbeg[cols[k] + 1];
    }
  }
  clk_charge(wc, 3u * static_cast<uint64_t>(count));
  int64_t newcount = 0;
  if (!st) {
    // The counting sort by column of lp_apply_pending_nonzeros: after the fill each cbeg entry has
    // moved to the end of its column, and the shift restores the begins.
    for (int j = 0; j < n; ++j) cbeg[j + 1] += cbeg[j];
    for (int k = 0; k < count; ++k) order[cbeg[cols[k]]++] = k;
    for (int j = n; j > 0; --j) cbeg[j] = cbeg[j - 1];
    cbeg[0] = 0;
    clk_charge(wc, 6u * static_cast<uint64_t>(count) + 3u * static_cast<uint64_t>(n));
    newcount = count;
    // For each column the changed rows are marked, which finds duplicates in the list and tells
    // how many positions are already stored. The marks are cleared before the next column.
    // newcount is left with the positions that the matrix does not hold.
    for (int j = 0; !st && j < n; ++j) {
      for (int64_t q = cbeg[j]; q < cbeg[j + 1]; ++q) {
        int r = rows[order[q]];
        if (mark[r]) st = VRNERR_DUP_ENTRY;
        mark[r] = 1;
      }
      if (!st && j < d->ncols)
        for (int64_t p = d->matbeg[j]; p < d->matend[j]; ++p)
          if (mark[d->matind[p]]) --newcount;
      for (int64_t q = cbeg[j]; q < cbeg[j + 1]; ++q) mark[rows[order[q]]] = 0;
    }
  }
  // No position is stored yet, so the whole list can be queued and the model arrays, solution and
  // start stay untouched.
  if (!st && newcount == count) {
    st = lp_cache_add_coefs(env, lp, count, rows, cols, values);
  } else if (!st) {
    lp_invalidate(env, lp, LPCHG_COEF, wc);
    bool queue_zero = pending_triplets(d);
    int nn = 0;
    StartRecord *s = lp->start;
    for (int j = 0; j < n; ++j) {
      if (cbeg[j] == cbeg[j + 1]) continue;
      if (j >= d->ncols) {
        for (int64_t q = cbeg[j]; q < cbeg[j + 1]; ++q) {
          int k = order[q];
          if (values[k] != 0.0 || std::isnan(values[k])) { nr[nn] = rows[k]; nc[nn] = j; nv[nn++] = values[k]; }
        }
        continue;
      }
      // mark now holds the list position plus one, so 0 can still mean that the row is not
      // changed. List entry 0 is marked 1.
      for (int64_t q = cbeg[j]; q < cbeg[j + 1]; ++q) mark[rows[order[q]]] = order[q] + 1;
      bool zeroed = false;
      for (int64_t p = d->matbeg[j]; p < d->matend[j]; ++p) {
        int r = d->matind[p];
        if (!mark[r]) continue;
        int k = mark[r] - 1;
        double sv = values[k] / (row_factor(lp, r) * col_factor(lp, j));
        // Turns a negative zero into a plain one. The entry stays in place for now and is squeezed
        // out after the loop, so positions do not move while the column is being read.
        if (sv == 0.0) { sv = 0.0; zeroed = true; }
        double delta = sv - d->matval[p];
        // Keeps the start in step as lp_chg_coef does, with the difference between new and old
        // stored value. It must be computed before matval is overwritten.
        if (s && s->x && delta != 0.0 && s->rowact) {
          double dp = delta * s->x[j];
          if (ge_group(d->sense[r])) s->rowact[r] += dp;
          else s->rowact[r] -= dp;
        }
        if (s && s->pi && s->dj && delta != 0.0) s->dj[j] -= d->objsen * delta * s->pi[r];
        d->matval[p] = sv;
        // A cleared mark says that the change is done. The marks left after this loop belong to
        // positions that the column does not store.
        mark[r] = 0;
      }
      // Packs the column once, however many entries became zero. Count and end are both set from
      // the write position.
      if (zeroed) {
        int64_t b = d->matbeg[j], w = b;
        for (int64_t p = b; p < d->matend[j]; ++p) {
          if (d->matval[p] == 0.0) continue;
          d->matind[w] = d->matind[p];
          d->matval[w++] = d->matval[p];
        }
        d->matcnt[j] = static_cast<int32_t>(w - b);
        d->matend[j] = w;
      }
      for (int64_t q = cbeg[j]; q < cbeg[j + 1]; ++q) {
        int k = order[q];
        int r = rows[k];
        // What is still marked was not found in the matrix and is collected for the cache. Zeros
        // are left out unless waiting entries might need to be cancelled.
        if (!mark[r]) continue;
        if (values[k] != 0.0 || std::isnan(values[k]) || queue_zero) { nr[nn] = r; nc[nn] = j; nv[nn++] = values[k]; }
        mark[r] = 0;
      }
    }
    if (nn > 0) st = lp_cache_add_coefs(env, lp, nn, nr, nc, nv);
    drop_scaling_if_empty(env, lp);
  }
  mem_free_env(env, &cbeg); mem_free_env(env, &mark); mem_free_env(env, &order); mem_free_env(env, &nr); mem_free_env(env, &nc); mem_free_env(env, &nv);
  return st;
}

// Rows in the model are changed at once, rows still waiting are changed in the cache. The list may
// mix both.
int lp_chg_rhs(Environment *env, vrnlp *lp, int count, const int *indices, const double *values) {
  int st = check_change_list(env, lp, 'r', count, indices, values, api_check_finite);
  if (st || count == 0) return st;
  ProblemData *d = lp->data;
  StartRecord *s = lp->start;
  bool reported = false;
  for (int k = 0; k < count; ++k) {
    int i = indices[k];
    if (i >= d->nrows) {
      lp_cache_set_row_rhs(d->change_cache, i, values[k]);
      continue;
    }
    // The change is reported once, at the first model row, and not at all if every row is still in
    // the cache. The start is read again afterwards, because the invalidation may have replaced or
    // dropped it.
    if (!reported) {
      lp_invalidate(env, lp, LPCHG_RHS, env_counter(env));
      reported = true;
      s = lp->start;
    }
    double nv = values[k] / row_factor(lp, i);
    // The difference in stored units moves rowact. Raising the rhs of an 'L' row from 10 to 12
    // adds 2; for a row of the 'G' group it subtracts 2.
    double diff = nv - d->rhs[i];
    d->rhs[i] = nv;
    if (s && s->rowact) {
      if (ge_group(d->sense[i])) s->rowact[i] -= diff;
      else s->rowact[i] += diff;
    }
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(count));
  return 0;
}

// Works in two passes: the first counts the rows that become or cease to be ranged and makes room,
// the second changes the senses. A failed reservation thus leaves every sense as it was.
int lp_chg_sense(Environment *env, vrnlp *lp, int count, const int *indices, const char *senses) {
  int st = check_change_list(env, lp, 'r', count, indices, senses, api_check_senses, true);
  if (st || count == 0) return st;
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  int become = 0, cease = 0, model = 0;
  for (int k = 0; k < count; ++k) {
    // A ranged row needs a range value, so the array has to exist before the first 'R' is stored.
    // Its entries start at 0.
    if (senses[k] == 'R' && (st = ensure_rngval(env, d))) return st;
    int i = indices[k];
    if (i >= d->nrows) continue;
    ++model;
    if (d->sense[i] != 'R' && senses[k] == 'R') ++become;
    if (d->sense[i] == 'R' && senses[k] != 'R') ++cease;
  }
  clk_charge(wc, 3u * static_cast<uint64_t>(count));
  if (model > 0) lp_invalidate(env, lp, LPCHG_SENSE, wc);
  // Each ranged row needs a range column. Rows that cease to be ranged free theirs, so 3 new ones,
  // 1 pending and 2 given up ask for 2 more.
  int more = become + d->pending_range_cols - cease;
  if (more > 0 && (st = lp_reserve_for_additions(env, lp, 0, 0, more, 0, nullptr, nullptr, nullptr))) return st;
  StartRecord *s = lp->start;
  for (int k = 0; k < count; ++k) {
    int i = indices[k];
    if (i >= d->nrows) {
      lp_cache_set_row_sense(d->change_cache, i, senses[k]);
      continue;
    }
    if (s) {
      if (s->rstat && s->cstat && s->rstat[i] != 1 && d->sense[i] != 'R') s->rstat[i] = 0;
      // Start values of the 'G' and 'R' group carry the opposite sign, so crossing between the
      // groups negates activity and dual: rowact 6 of an 'L' row becomes -6 when it turns 'G'. A
      // change within a group needs nothing.
      if (ge_group(d->sense[i]) != ge_group(senses[k])) {
        if (s->rowact) s->rowact[i] = -s->rowact[i];
        if (s->pi) s->pi[i] = -s->pi[i];
      }
    }
    d->sense[i] = senses[k];
  }
  clk_charge(wc, 7u * static_cast<uint64_t>(count));
  if (model > 0) {
    // The range columns no longer match once a row entered or left the ranged ones. Slack
    // coefficients follow the sense, so the slack list is stale after any change in the model.
    if (become + cease > 0) lp_drop_range_columns(lp, become + cease);
    lp_mark_slacks_stale(lp);
  }
  return 0;
}

int lp_chg_rngval(Environment *env, vrnlp *lp, int count, const int *indices, const double *values) {
  int st = check_change_list(env, lp, 'r', count, indices, values, api_check_finite);
  if (st || count == 0) return st;
  ProblemData *d = lp->data;
  if ((st = ensure_rngval(env, d))) return st;
  bool model = false;
  for (int k = 0; k < count; ++k) {
    int i = indices[k];
    if (i >= d->nrows) {
      lp_cache_set_row_rngval(d->change_cache, i, values[k]);
      continue;
    }
    if (!model) lp_invalidate(env, lp, LPCHG_RNGVAL, env_counter(env));
    model = true;
    d->rngval[i] = values[k];
  }
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(count));
  // The range columns are brought in step once, after all values are stored, and only if a model
  // row changed; rows in the cache have no range columns yet.
  return model ? after_range_change(env, lp) : 0;
}

// ---------------------------------------------------------------------------
// Bounds and objective

namespace {

// Picks a nonbasic status that fits the bounds. Without finite bounds it is 3, with one finite
// bound it is that side, and with two an upper status 2 is kept while anything else goes to the
// lower bound.
int status_after_bounds(int w, double lb, double ub) {
  bool lf = lb > -kInf, uf = ub < kInf;
  if (!lf && !uf) return 3;
  if (!lf) return 2;
  if (!uf) return 0;
  return w == 2 ? 2 : 0;
}

// For finite bounds only: infinity times a factor would no longer compare as infinite, so callers
// sort that out first. Tiny values become exactly 0 before scaling, so 1e-12 is stored as 0.
double clean_bound(double v, double c) {
  if (std::fabs(v) < 1e-10) return 0.0;
  return v * c;
}

}  // namespace

// Changes bounds one at a time and, for each column in the model, keeps three dependents in step:
// the bound-scan counters, the status in the solution and the status in the start. With duplicates
// the later entry applies on top of the earlier.
int lp_chg_bounds(Environment *env, vrnlp *lp, int count, const int *indices, const char *letters,
                  const double *values) {
  int st = check_problem(env, lp);
  if (st) return st;
  if (count < 0) return VRNERR_BAD_ARGUMENT;
  if (count == 0) return 0;
  if (!indices || !letters || !values) return VRNERR_NULL_POINTER;
  int n = lp_get_numcols(env, lp);
  // The bound letters are checked whatever the data-check parameter says: an
  // unknown one would be skipped while the call answers success.
  if ((st = api_check_bound_types(env, count, letters)) ||
      (datacheck(env) && (st = api_check_no_nan(env, count, values))))
    return st;
  if ((st = check_indices(count, indices, n))) return st;
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  bool reported = false;
  double epopt = env->lp_params->epopt;
  for (int k = 0; k < count; ++k) {
    int j = indices[k];
    char t = letters[k];
    double v = values[k];
    if (j >= d->ncols) {
      lp_cache_set_col_bound(d->change_cache, j, t, v);
      continue;
    }
    if (!reported) {
      lp_invalidate(env, lp, LPCHG_BOUNDS, wc);
      reported = true;
    }
    BasisHeader *h = lp->basis_header;
    bool scan = lp_bound_scan_valid(lp) && h && h->colmark;
    // The column is taken out of the scan counters under its old bounds and put back under the new
    // ones below. scan_count_a counts free columns, scan_count_b fixed ones (mark 2), and
    // scan_nzsum the entries of the columns that are not fixed.
    if (scan) {
      if (h->colmark[j] == 2) {
        h->scan_nzsum += d->matcnt[j];
        --h->scan_count_b;
      } else if (d->lb[j] <= -kInf && d->ub[j] >= kInf) {
        --h->scan_count_a;
      }
      h->colmark[j] = 0;
    }
    bool was_fixed = std::fabs(d->ub[j] - d->lb[j]) < 1e-10;
    double c = col_factor(lp, j);
    if (t == 'L' || t == 'B') {
      // A lower bound of plus infinity is skipped with a warning and the old bound stays; so is an
      // upper bound of minus infinity. With letter 'B' the two sides are judged apart, so plus
      // infinity still sets the upper bound.
      if (v >= kInf) msg_printf(env, env->channel_ptr[1], "Warning:  Infinity lower bound ignored.\n");
      else d->lb[j] = v <= -kInf ? -kInf : clean_bound(v, c);
    }
    if (t == 'U' || t == 'B') {
      if (v <= -kInf) msg_printf(env, env->channel_ptr[1], "Warning:  -Infinity upper bound ignored.\n");
      else d->ub[j] = v >= kInf ? kInf : clean_bound(v, c);
    }
    if (scan) {
      if (d->lb[j] <= -kInf && d->ub[j] >= kInf) {
        ++h->scan_count_a;
      } else if (d->ub[j] - d->lb[j] < 1e-10) {
        // Bounds that cross by more than the tolerance fit neither class, so the whole scan is
        // declared invalid. A gap within the tolerance counts as fixed.
        if (d->ub[j] - d->lb[j] < -1e-10) {
          lp_invalidate_bound_scan(lp);
        } else {
          h->colmark[j] = 2;
          ++h->scan_count_b;
          h->scan_nzsum -= d->matcnt[j];
        }
      }
    }
    bool now_fixed = std::fabs(d->ub[j] - d->lb[j]) < 1e-10;
    SolutionInfo *s = lp->solinfo;
    if (lp_has_factor(lp) && s && s->cstat && s->cstat[j] != 1) {
      // A fixed column with a negligible reduced cost is being released, and the status is chosen
      // so that its value stays. Fixed at 5, a new lower bound of 0 leaves it at its upper bound 5
      // (2), and a new upper bound of 9 leaves it at its lower bound 5 (0).
      if (lp_has_lp_simplex_solution(lp) && was_fixed && !now_fixed && s->dj && std::fabs(s->dj[j]) <= epopt) {
        s->cstat[j] = t == 'L' ? 2 : 0;
      } else {
        // A status-3 column that now has a finite bound is no longer superbasic. It must leave the
        // list before its status is overwritten, as the test depends on the old status.
        if (s->cstat[j] == 3 && !(d->lb[j] <= -kInf && d->ub[j] >= kInf)) {
          int at = spx_superbasic_find(&s->primal_superbasics, j);
          if (at >= 0) spx_superbasic_remove_at(&s->primal_superbasics, at);
        }
        s->cstat[j] = status_after_bounds(s->cstat[j], d->lb[j], d->ub[j]);
      }
    }
    StartRecord *r = lp->start;
    // The start's own statuses follow the same rule, using the reduced costs of the solution where
    // there are any. Basic columns are left alone.
    if (r && r->cstat && r->rstat && r->cstat[j] != 1) {
      if (s && s->dj && was_fixed && !now_fixed && std::fabs(s->dj[j]) < epopt) r->cstat[j] = t == 'L' ? 2 : 0;
      else r->cstat[j] = status_after_bounds(r->cstat[j], d->lb[j], d->ub[j]);
    }
  }
  clk_charge(wc, 12u * static_cast<uint64_t>(count));
  return 0;
}

// Prepares the problem first, so waiting columns are merged and the bounds go to the model arrays.
// The values are then set by lp_chg_bounds with all its checks.
int lp_tighten_bounds(Environment *env, vrnlp *lp, int count, const int *indices, const char *letters,
                      const double *values) {
  if (lp_is_valid(lp) && !lp_is_single_problem(lp)) return VRNERR_NOT_ONE_PROBLEM;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (count < 0) return VRNERR_BAD_ARGUMENT;
  if (count == 0) return 0;
  if (!indices || !letters || !values) return VRNERR_NULL_POINTER;
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(count));
  return lp_chg_bounds(env, lp, count, indices, letters, values);
}

// Rows on original columns, carried into a kept presolved model.  Carrying
// them maps each row through the presolve record; a problem without a kept
// presolved model (the only kind until presolve keeps one) gets the rows
// added to itself alone, after a warning.
int lp_pre_add_rows(Environment *env, vrnlp *lp, int rcnt, int64_t nzcnt, const double *rhs, const char *sense,
                    const int64_t *rmatbeg, const int *rmatind, const double *rmatval,
                    const char *const *rowname) {
  // The arguments are checked here as well as in lp_add_rows, so that with the data check on a
  // refused call returns its error without printing the warning.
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

// Objective changes carried into a kept presolved model (columns fixed by
// presolve would move their change to the objective constants); without a kept
// presolved model the changes apply to the problem alone, after a warning.
int lp_pre_chg_obj(Environment *env, vrnlp *lp, int count, const int *indices, const double *values) {
  int st = check_problem(env, lp);
  if (st) return st;
  if (count < 0) return VRNERR_BAD_ARGUMENT;
  if (count == 0) return 0;
  if (!indices || !values) return VRNERR_NULL_POINTER;
  // Run before the warning, so that a bad list fails quietly; lp_chg_obj repeats the check on its
  // own.
  if ((st = check_change_list(env, lp, 'c', count, indices, values, api_check_finite))) return st;
  msg_printf(env, env->channel_ptr[1], "Warning: Changing the objective of the presolved model fails.\n");
  return lp_chg_obj(env, lp, count, indices, values);
}

int lp_chg_obj(Environment *env, vrnlp *lp, int count, const int *indices, const double *values) {
  int st = check_change_list(env, lp, 'c', count, indices, values, api_check_finite);
  if (st || count == 0) return st;
  ProblemData *d = lp->data;
  bool reported = false;
  for (int k = 0; k < count; ++k) {
    int j = indices[k];
    if (j >= d->ncols) {
      lp_cache_set_col_obj(d->change_cache, j, values[k]);
      continue;
    }
    if (!reported) {
      lp_invalidate(env, lp, LPCHG_OBJ, env_counter(env));
      reported = true;
    }
    double nv = values[k] / col_factor(lp, j);
    StartRecord *s = lp->start;
    // The reduced cost moves with the signed objective change. For objsen -1 and a coefficient
    // going from 3 to 5 it falls by 2. The old coefficient is needed, so obj is overwritten only
    // afterwards.
    if (s && s->dj) s->dj[j] += d->objsen * (nv - d->obj[j]);
    d->obj[j] = nv;
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(count));
  return 0;
}

int lp_chg_objsen(Environment *env, vrnlp *lp, int sense) {
  int st = check_problem(env, lp);
  if (st) return st;
  if (datacheck(env) && sense != 1 && sense != -1) return VRNERR_BAD_ARGUMENT;
  // Without the data check any number is accepted: negative values mean -1, and everything else, 0
  // included, means 1.
  int v = sense < 0 ? -1 : 1;
  // Setting the sense it already has reports no change, so solution and basis are not disturbed.
  if (lp->data->objsen != v) {
    lp->data->objsen = v;
    lp_invalidate(env, lp, LPCHG_OBJSEN, env_counter(env));
  }
  return 0;
}

int lp_chg_objoffset(Environment *env, vrnlp *lp, double offset) {
  int st = check_problem(env, lp);
  if (st) return st;
  if (datacheck(env) && (st = api_check_finite(env, 1, &offset))) return st;
  double cur = lp->data->objoffset;
  // Written as a negated equality so that a NaN on either side counts as different and is stored.
  if (!(cur == offset)) {
    lp->data->objoffset = offset;
    lp_invalidate(env, lp, LPCHG_OBJOFFSET, env_counter(env));
  }
  return 0;
}

// Sets the constant on the prepared problem without reporting a change, unlike lp_chg_objoffset;
// what is derived from the old constant is not invalidated here.
int lp_set_objoffset(Environment *env, vrnlp *lp, double offset) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  lp->data->objoffset = offset;
  return 0;
}

int lp_zero_objective(Environment *env, vrnlp *lp) {
  int st = check_problem(env, lp);
  if (st) return st;
  // Includes columns that still wait in the cache. Going through lp_chg_obj lets it split the list
  // between model and cache and keep the reduced costs in step.
  int n = lp_get_numcols(env, lp);
  if (n > 0) {
    int *idx = mem_alloc_n<int>(env, n);
    double *val = mem_alloc_n<double>(env, n);
    if (!idx || !val) st = VRNERR_NO_MEMORY;
    for (int j = 0; !st && j < n; ++j) {
      idx[j] = j;
      val[j] = 0.0;
    }
    if (!st) st = lp_chg_obj(env, lp, n, idx, val);
    mem_free_env(env, &idx);
    mem_free_env(env, &val);
    if (st) return st;
  }
  // The type loses its quadratic objective: MIQP becomes MILP and QP becomes LP, while other types
  // stay.
  if (lp->probtype == LP_PROB_MIQP) lp->probtype = LP_PROB_MILP;
  else if (lp->probtype == LP_PROB_QP) lp->probtype = LP_PROB_LP;
  lp->data->objoffset = 0.0;
  return 0;
}

int lp_kill_primal_norms(Environment *env, vrnlp *lp) {
  if (!lp_is_single_problem(lp)) return VRNERR_NOT_ONE_PROBLEM;
  // Without norms there is nothing to free, and the return also avoids reading lp->start when the
  // problem may have none.
  if (!lp_has_primal_norms(lp)) return 0;
  mem_free_env(env, &lp->start->cnorm);
  mem_free_env(env, &lp->start->rnorm);
  lp->start->npnorm = 0;
  return 0;
}

void lp_restore_bounds(vrnlp *lp, int count, const double *lower, const double *upper, WorkCounter *wc) {
  ProblemData *d = lp->data;
  const double *cs = d->colscale_applied;
  uint64_t work = 0;
  for (int j = 0; j < count; ++j) {
    if (lower) {
      // Takes bounds in the user's units and stores them scaled. Infinite ones are copied as they
      // are: 1e20 times a factor 0.5 would be 5e19 and pass for a finite bound. Either array may
      // be null, which leaves that side unchanged.
      d->lb[j] = (cs && lower[j] > -kInf) ? lower[j] * cs[j] : lower[j];
      work += cs ? 3 : 2;
    }
    if (upper) {
      d->ub[j] = (cs && upper[j] < kInf) ? upper[j] * cs[j] : upper[j];
      work += cs ? 3 : 2;
    }
  }
  clk_charge(wc, work);
}

// ---------------------------------------------------------------------------
// Names

namespace {

// Changing one name requires that all items have one, since names lie in a shared store. An
// unnamed problem therefore first gets default names for every model item; with no items there is
// nothing to name.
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

// Lends the name arrays to a temporary name set, which can grow and repack them, and takes them
// back afterwards. ptrs, store and space are references, so the problem's own fields are updated.
int change_model_names(Environment *env, vrnlp *lp, bool cols, int cnt, const int *idx, const char *const *names) {
  ProblemData *d = lp->data;
  char **&ptrs = cols ? d->colname : d->rowname;
  char *&store = cols ? d->colnamestore : d->rownamestore;
  int64_t &space = cols ? d->colnamespace : d->rownamespace;
  int n = cols ? d->ncols : d->nrows;
  int cap = cols ? d->colspace : d->rowspace;
  int64_t used = 0;
  // Bytes in use run to the terminator of the last name: a last name "x10" at offset 12 gives 12 +
  // 3 + 1 = 16.
  if (n > 0 && ptrs[n - 1]) used = (ptrs[n - 1] - store) + static_cast<int64_t>(std::strlen(ptrs[n - 1])) + 1;
  int st = 0;
  NameSet *set = util_adopt_name_set(env->allocator, &ptrs, &store, cap, n, space, used, cols ? 'x' : 'c', &st);
  if (!set) return st ? st : VRNERR_NO_MEMORY;
  int p = cols ? env->lp_params->col_growth_reserve : env->lp_params->row_growth_reserve;
  // A nonnegative growth reserve sets the step in entries, with 17 bytes of text for each; a
  // reserve of 20 means 340 bytes. A negative one selects the other growth mode with steps of 100
  // entries and 1700 bytes.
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
  // Done whether or not the change succeeded, because the set holds the arrays until now. The
  // status of the change is returned after the problem has them back.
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
  // p counts the names of items still in the cache. If the list lies wholly on one side it is
  // passed on as it is, and only a mixed list is split into two copies.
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
    // The cached names are changed first, and the model names only if that succeeded. Within each
    // part the order of the list is kept, so for a repeated index the later name still comes
    // later.
    st = cache_chg(p, pi, pn);
    if (!st) st = change_model_names(env, lp, cols, cnt - p, mi, mn);
  }
  mem_free_env(env, &pi); mem_free_env(env, &mi); mem_free_env(env, &pn); mem_free_env(env, &mn);
  return st;
}

int chg_names_checked(Environment *env, vrnlp *lp, bool cols, int cnt, const int *idx, const char *const *names) {
  // Names are checked even with the data check off, as a null name would be read as text further
  // on.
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
  // Pointers and texts go together, and the space is set to 0 with them. The default-name counter
  // becomes -1, which names_for_new leaves unchanged.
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
  // Prepares before anything is dropped, so names of waiting items are merged into the model and
  // removed with the rest. Rows go first; if that fails the column names remain.
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  lp_invalidate(env, lp, LPCHG_NAMES, env_counter(env));
  if ((st = lp_del_row_names(env, lp))) return st;
  return lp_del_col_names(env, lp);
}

// ---------------------------------------------------------------------------
// Index lists after deletions

void lp_index_list_del_rows(int *pos, double *val, int *count, int first, int last, WorkCounter *wc) {
  // Entries below 0 stand for rows, stored as -i - 1; others are columns and pass through.
  // Deleting rows 1 to 2 from the list 4, -1, -3, -5 drops -3 (row 2) and turns -5 (row 4) into
  // -3, leaving 4, -1, -3.
  int d = last - first + 1, k = 0, n = *count;
  for (int p = 0; p < n; ++p) {
    int h = pos[p];
    if (h < 0) {
      int i = -h - 1;
      if (i >= first && i <= last) continue;
      if (i > last) h += d;
    }
    pos[k] = h;
    val[k++] = val[p];
  }
  *count = k;
  clk_charge(wc, 5u * static_cast<uint64_t>(n));
}

void lp_index_list_del_cols(int *pos, double *val, int *count, int first, int last, WorkCounter *wc) {
  // The column counterpart: negative entries are rows and lie below first, so they are kept
  // unchanged. Deleting columns 1 to 2 from 0, 2, 5 leaves 0, 3. Values move with their positions.
  int d = last - first + 1, k = 0, n = *count;
  for (int p = 0; p < n; ++p) {
    int h = pos[p];
    if (h >= first) {
      if (h <= last) continue;
      h -= d;
    }
    pos[k] = h;
    val[k++] = val[p];
  }
  *count = k;
  clk_charge(wc, 4u * static_cast<uint64_t>(n));
}

namespace {

// Moves the n - last - 1 entries after last down to first; charges 2 a moved
// entry, 2 when none moves.
void close_range(double *e, int n, int first, int last, WorkCounter *wc) {
  if (last + 1 < n) {
    // Source and target overlap when more entries follow than were removed, so memmove is needed
    // and memcpy would not do.
    std::memmove(e + first, e + last + 1, static_cast<size_t>(n - last - 1) * sizeof(double));
    clk_charge(wc, 2u * static_cast<uint64_t>(n - last - 1));
  } else {
    clk_charge(wc, 2);
  }
}

}  // namespace

// Requires the range to lie within the array, since the count falls by its full length: 6 entries
// less 2 to 3 leave 4. lp_array_del_range_clamped takes ranges that run past the end.
int lp_array_del_range(double *e, int *count, int first, int last, WorkCounter *wc) {
  int d = last - first + 1, n = *count;
  close_range(e, n, first, last, wc);
  *count = n - d;
  return *count;
}

// Accepts ranges reaching past the end. With 5 entries, deleting 3 to 9 moves nothing and sets the
// count to 3, while a range that starts at 5 or later leaves the count as it is.
void lp_array_del_range_clamped(double *e, int *count, int first, int last, WorkCounter *wc) {
  int d = last - first + 1, n = *count;
  close_range(e, n, first, last, wc);
  if (first >= n) return;
  *count = last < n ? n - d : first;
}
