// change: changes of a problem's coefficients, right-hand sides, senses,
// ranges, bounds and objective.  Each reports its change kind and keeps the
// advanced start and the solution record in step: a coefficient change in a
// column the solution shows nonbasic keeps the factor (kind 6), one that may
// touch the basis drops it (kind 35); an objective change c_j -> c'_j moves the
// stored reduced cost by objsen (c'_j - c_j); a bound change moves a
// nonbasic column's status to the bound that stays finite.  Values arrive
// unscaled and are stored in the problem's scaled space.
#include "problem/model/change.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "problem/model/api_check.h"
#include "problem/model/change_cache.h"
#include "problem/model/capacity.h"
#include "problem/model/change_int.h"
#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/model/query.h"
#include "problem/model/superbasics.h"
#include "runtime/runtime.h"


using lpchange::datacheck;
using lpchange::ensure_matend;
using lpchange::check_problem;
using lpchange::check_indices;
using lpchange::check_change_list;
using lpchange::drop_scaling_if_empty;

namespace {

// Gives 1.0 for an unscaled problem, so callers can divide by it without a case of their own.
double row_factor(const vrnlp *lp, int i) {
  return lp_is_scaled(lp) && lp->data->rowscale_applied ? lp->data->rowscale_applied[i] : 1.0;
}
// Coefficients are divided by both factors, right-hand sides by the row factor, objective entries
// by the column factor, and bounds are multiplied by it. With row factor 2 and column factor 4, a
// coefficient 24 is stored as 3 and a bound 5 as 20; the product 60 is the unscaled 120 divided by
// the row factor.
double col_factor(const vrnlp *lp, int j) {
  return lp_is_scaled(lp) && lp->data->colscale_applied ? lp->data->colscale_applied[j] : 1.0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Coefficients, right-hand sides, senses and ranges

namespace {

// While such entries wait, the coefficient changes below also queue a zero for a position the
// matrix lacks, because the cache may already hold a value for it.
bool pending_triplets(const ProblemData *d) {
  const ChangeCache *c = d->change_cache;
  return c && c->nz_mode == 3 && c->nnz > 0;
}

// Sized by the row capacity, so rows added later within it need no new array; only the existing
// rows are set to 0.0. An array already present is kept.
int ensure_rngval(Environment *env, ProblemData *d) {
  if (d->rngval) return 0;
  d->rngval = mem_alloc_n<double>(env, d->rowspace);
  if (!d->rngval) return VRNERR_NO_MEMORY;
  for (int i = 0; i < d->nrows; ++i) d->rngval[i] = 0.0;
  clk_charge(env_counter(env), static_cast<uint64_t>(d->nrows));
  return 0;
}

bool has_sol_or_factor(const vrnlp *lp) { return lp_has_lp_simplex_solution(lp) || lp_has_factor(lp); }

// Without a solution or factor the range columns are dropped and not rebuilt here. Otherwise they
// are rebuilt at once, and their statuses must follow the new bounds.
int after_range_change(Environment *env, vrnlp *lp) {
  ProblemData *d = lp->data;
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
      // Status 1 is basic and does not depend on bounds. Of the others, a column without finite
      // bounds becomes 3, and one resting on an infinite bound moves to the finite side: 0 (lower)
      // becomes 2 (upper) or the reverse.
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

// The stored row activity of these senses is the row's value minus the right-hand side; for the
// other senses it is the right-hand side minus the row's value. Each update of rowact must pick
// its sign by this test.
bool ge_group(char s) { return s == 'G' || s == 'R'; }

}  // namespace

namespace {

// The status that lp_chg_coef gives for the indices alone: 1200 outside the
// rows (and -1, the objective) and the columns (and -1, -2: right-hand side and
// range), 1211 for the right-hand side of the objective.
int coef_target_status(Environment *env, vrnlp *lp, int i, int j) {
  // These counts can exceed the model's own nrows and ncols: rows and columns still waiting in the
  // change cache are valid targets too.
  int m = lp_get_numrows(env, lp), n = lp_get_numcols(env, lp);
  if (i < -1 || i >= m || j < -2 || j >= n) return VRNERR_INDEX_RANGE;
  if (i == -1 && j == -2) return VRNERR_NO_RHS_IN_OBJ;
  return 0;
}

}  // namespace

// Sorts the target by its indices: row -1 goes to the objective or its offset, column -1 to the
// right-hand side, column -2 to the range value. Only a real matrix position is handled here, and
// one not stored in the matrix yet is handed to the change cache.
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
    // A row still in the cache has no entry in the model arrays, so its range value is kept there
    // and nothing is invalidated.
    if (i >= d->nrows) {
      lp_cache_set_row_rngval(d->change_cache, i, value);
      return 0;
    }
    lp_invalidate(env, lp, LPCHG_RNGVAL, wc);
    d->rngval[i] = value;
    return after_range_change(env, lp);
  }
  if (i >= d->nrows || j >= d->ncols) return lp_cache_add_coefs(env, lp, 1, &i, &j, &value);
  if ((st = ensure_matend(env, lp))) return st;
  int found = 0;
  int64_t pos = 0;
  lp_find_coef(d, i, j, &found, &pos, wc);
  double sv = value / (row_factor(lp, i) * col_factor(lp, j));
  StartRecord *s = lp->start;
  double dp = 0.0, dd = 0.0;
  if (!found) {
    // An absent coefficient is not inserted into the matrix here. A zero for it is queued only
    // when other queued entries may concern the same position.
    if (sv != 0.0 || pending_triplets(d)) return lp_cache_add_coefs(env, lp, 1, &i, &j, &value);
  } else {
    double old = d->matval[pos];
    double delta = (sv != 0.0 ? sv : 0.0) - old;
    // The differences must be taken before the entry is overwritten. Changing 2 to 5 with x = 4
    // gives dp = 12: an 'L' row's activity falls by 12, a 'G' row's rises by 12.
    if (s && s->x) dp = delta * s->x[j];
    if (s && s->pi) dd = delta * s->pi[i];
    if (sv != 0.0) {
      d->matval[pos] = sv;
    } else {
      // A stored zero is removed by shifting the rest of the column down, which keeps its order.
      // The freed position stays as a gap at the column's end until lp_compact_matrix closes it.
      for (int64_t p = pos + 1; p < d->matend[j]; ++p) {
        d->matind[p - 1] = d->matind[p];
        d->matval[p - 1] = d->matval[p];
      }
      --d->matcnt[j];
      --d->matend[j];
      // scan_nzsum leaves out the columns marked 2 (fixed), so only an unmarked column's lost
      // entry is subtracted.
      if (lp_bound_scan_valid(lp) && lp->basis_header->colmark && lp->basis_header->colmark[j] != 2)
        --lp->basis_header->scan_nzsum;
    }
  }
  if (dp != 0.0 && s && s->rowact) {
    if (ge_group(d->sense[i])) s->rowact[i] += dp;
    else s->rowact[i] -= dp;
  }
  if (dd != 0.0 && s && s->dj) s->dj[j] -= d->objsen * dd;
  // Without a solution or factor, or without statuses, the column cannot be shown to be nonbasic,
  // and the stronger change kind is reported.
  bool nonbasic = has_sol_or_factor(lp) && lp->solinfo && lp->solinfo->cstat && lp->solinfo->cstat[j] != 1;
  lp_invalidate(env, lp, nonbasic ? LPCHG_NONBASIC_COEF : LPCHG_COEF, wc);
  drop_scaling_if_empty(env, lp);
  return 0;
}

// One or two entries go through lp_chg_coef. Longer lists are sorted by column, checked for
// repeats and then split: positions found in the matrix are overwritten in place, absent ones are
// gathered and queued with a single call.
int lp_chg_coef_list(Environment *env, vrnlp *lp, int64_t count64, const int *rows, const int *cols,
                     const double *values) {
  int st = check_problem(env, lp);
  if (st) return st;
  if (count64 < 0) return VRNERR_BAD_ARGUMENT;
  // The work arrays and the loops below use int positions.
  if (count64 > INT32_MAX) return VRNERR_OVERFLOW;
  const int count = static_cast<int>(count64);
  if (count == 0) return 0;
  if (!rows || !cols || !values) return VRNERR_NULL_POINTER;
  if (datacheck(env) && (st = api_check_finite(env, count, values))) return st;
  // These short lists also take the special indices -1 and -2; the loop for three or more entries
  // accepts only rows and columns from 0 up.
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
  int64_t *cbeg = static_cast<int64_t *>(mem_calloc(env->allocator, static_cast<size_t>(n) + 2, sizeof(int64_t)));
  int *mark = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(m > 0 ? m : 1), sizeof(int)));
  int *order = mem_alloc_n<int>(env, count);
  int *nr = mem_alloc_n<int>(env, count), *nc = mem_alloc_n<int>(env, count);
  double *nv = mem_alloc_n<double>(env, count);
  // From here on an error is carried in st, so every path reaches the releases at the end.
  if (!cbeg || !mark || !order || !nr || !nc || !nv) st = VRNERR_NO_MEMORY;
  for (int k = 0; !st && k < count; ++k) {
    if (rows[k] < 0 || rows[k] >= m) {
      msg_printf(env, env->channel_ptr[0], "VIRNO Error %5d: Row index %lld out of range.\n", VRNERR_ROW_INDEX_RANGE,
                 static_cast<long long>(rows[k]));
      // Negative because the line has already been printed.
      st = -VRNERR_ROW_INDEX_RANGE;
    } else if (cols[k] < 0 || cols[k] >= n) {
      msg_printf(env, env->channel_ptr[0], "VIRNO Error %5d: Column index %lld out of range.\n",
                 VRNERR_COL_INDEX_RANGE, static_cast<long long>(cols[k]));
      st = -VRNERR_COL_INDEX_RANGE;
    } else {
      // Counted one slot higher, so that the running sum below turns the counts into begins.
      ++cbeg[cols[k] + 1];
    }
  }
  clk_charge(wc, 3u * static_cast<uint64_t>(count));
  int64_t newcount = 0;
  if (!st) {
    for (int j = 0; j < n; ++j) cbeg[j + 1] += cbeg[j];
    // Placing an entry advances its column's begin to the column's end; the next loop shifts the
    // begins back by one. Columns 2, 0, 2 with n = 3 give the order 1, 0, 2 and the begins 0, 1,
    // 1, 3.
    for (int k = 0; k < count; ++k) order[cbeg[cols[k]]++] = k;
    for (int j = n; j > 0; --j) cbeg[j] = cbeg[j - 1];
    cbeg[0] = 0;
    clk_charge(wc, 6u * static_cast<uint64_t>(count) + 3u * static_cast<uint64_t>(n));
    newcount = count;
    for (int j = 0; !st && j < n; ++j) {
      // The marks serve one column at a time: a row already marked is a repeated position. They
      // are cleared after each column, also after an error, so the next column starts clean.
      for (int64_t q = cbeg[j]; q < cbeg[j + 1]; ++q) {
        int r = rows[order[q]];
        if (mark[r]) st = VRNERR_DUP_ENTRY;
        mark[r] = 1;
      }
      // Each listed position that the matrix already holds lowers newcount. If it still equals
      // count, nothing stored changes and the whole list can go to the cache.
      if (!st && j < d->ncols)
        for (int64_t p = d->matbeg[j]; p < d->matend[j]; ++p)
          if (mark[d->matind[p]]) --newcount;
      for (int64_t q = cbeg[j]; q < cbeg[j + 1]; ++q) mark[rows[order[q]]] = 0;
    }
  }
  if (!st && newcount == count) {
    st = lp_cache_add_coefs(env, lp, count, rows, cols, values);
  } else if (!st) {
    // Reported once for the whole list, with the kind that does not look at whether the columns
    // are basic.
    lp_invalidate(env, lp, LPCHG_COEF, wc);
    bool queue_zero = pending_triplets(d);
    int nn = 0;
    StartRecord *s = lp->start;
    for (int j = 0; j < n; ++j) {
      if (cbeg[j] == cbeg[j + 1]) continue;
      // This column still waits in the cache and has no begin and end in the matrix to search.
      if (j >= d->ncols) {
        for (int64_t q = cbeg[j]; q < cbeg[j + 1]; ++q) {
          int k = order[q];
          if (values[k] != 0.0 || std::isnan(values[k])) { nr[nn] = rows[k]; nc[nn] = j; nv[nn++] = values[k]; }
        }
        continue;
      }
      // The list position is stored plus one, so that 0 keeps meaning "row not listed" even for
      // position 0.
      for (int64_t q = cbeg[j]; q < cbeg[j + 1]; ++q) mark[rows[order[q]]] = order[q] + 1;
      bool zeroed = false;
      for (int64_t p = d->matbeg[j]; p < d->matend[j]; ++p) {
        int r = d->matind[p];
        if (!mark[r]) continue;
        int k = mark[r] - 1;
        double sv = values[k] / (row_factor(lp, r) * col_factor(lp, j));
        // Also turns -0.0 into 0.0. The removal waits until the column has been walked, because
        // shifting entries now would disturb the loop.
        if (sv == 0.0) { sv = 0.0; zeroed = true; }
        double delta = sv - d->matval[p];
        // The same corrections as in lp_chg_coef, applied entry by entry while the old value is
        // still stored.
        if (s && s->x && delta != 0.0 && s->rowact) {
          double dp = delta * s->x[j];
          if (ge_group(d->sense[r])) s->rowact[r] += dp;
          else s->rowact[r] -= dp;
        }
        if (s && s->pi && s->dj && delta != 0.0) s->dj[j] -= d->objsen * delta * s->pi[r];
        d->matval[p] = sv;
        // Clearing the mark leaves only the rows without a stored entry marked, and the last loop
        // over the column queues those.
        mark[r] = 0;
      }
      // One pass closes up the column over its zero entries and keeps the order of the rest.
      // matcnt and matend must change together, since both describe the column's length.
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

// The activity measures the distance to the right-hand side, so it moves with it: raising 10 to 14
// adds 4 for an 'L' row and subtracts 4 for a 'G' row.
int lp_chg_rhs(Environment *env, vrnlp *lp, int count, const int *indices, const double *values) {
  int st = check_change_list(env, lp, 'r', count, indices, values, api_check_finite);
  if (st || count == 0) return st;
  ProblemData *d = lp->data;
  StartRecord *s = lp->start;
  bool reported = false;
  for (int k = 0; k < count; ++k) {
    int i = indices[k];
    if (i >= d->nrows) {
      // The cache receives the value as given; the scale factors are applied only to rows in the
      // model.
      lp_cache_set_row_rhs(d->change_cache, i, values[k]);
      continue;
    }
    // Invalidation runs once, before the first write, and not at all when every row is still in
    // the cache. The start record is read again afterwards, so the updates use what the
    // invalidation left.
    if (!reported) {
      lp_invalidate(env, lp, LPCHG_RHS, env_counter(env));
      reported = true;
      s = lp->start;
    }
    double nv = values[k] / row_factor(lp, i);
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

// Works in two passes: the first counts the rows that gain or lose 'R' and obtains the memory, the
// second writes the senses. A failed reservation therefore leaves every sense as it was.
int lp_chg_sense(Environment *env, vrnlp *lp, int count, const int *indices, const char *senses) {
  int st = check_change_list(env, lp, 'r', count, indices, senses, api_check_senses, true);
  if (st || count == 0) return st;
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  int become = 0, cease = 0, model = 0;
  for (int k = 0; k < count; ++k) {
    if (senses[k] == 'R' && (st = ensure_rngval(env, d))) return st;
    int i = indices[k];
    if (i >= d->nrows) continue;
    ++model;
    if (d->sense[i] != 'R' && senses[k] == 'R') ++become;
    if (d->sense[i] == 'R' && senses[k] != 'R') ++cease;
  }
  clk_charge(wc, 3u * static_cast<uint64_t>(count));
  if (model > 0) lp_invalidate(env, lp, LPCHG_SENSE, wc);
  // The net number of range columns to make room for: 3 rows becoming 'R', 1 ceasing and 2 columns
  // pending give 4.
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
      // Crossing between the two sense groups reverses the row's orientation, so activity and dual
      // value change sign: an activity of 3 under 'L' becomes -3 under 'G'. 'L' to 'E' or 'G' to
      // 'R' changes no sign.
      if (ge_group(d->sense[i]) != ge_group(senses[k])) {
        if (s->rowact) s->rowact[i] = -s->rowact[i];
        if (s->pi) s->pi[i] = -s->pi[i];
      }
    }
    // Written last, because the tests above need the old sense.
    d->sense[i] = senses[k];
  }
  clk_charge(wc, 7u * static_cast<uint64_t>(count));
  if (model > 0) {
    // The set of range columns changes only when some row gained or lost 'R'.
    if (become + cease > 0) lp_drop_range_columns(lp, become + cease);
    lp_mark_slacks_stale(lp);
  }
  return 0;
}

int lp_chg_rngval(Environment *env, vrnlp *lp, int count, const int *indices, const double *values) {
  int st = check_change_list(env, lp, 'r', count, indices, values, api_check_finite);
  if (st || count == 0) return st;
  ProblemData *d = lp->data;
  // Obtained before any change, so a lack of memory leaves the model and the cache untouched.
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
  // The range columns are refreshed once, after all values are in place; changes to cached rows
  // alone need no refresh.
  return model ? after_range_change(env, lp) : 0;
}

// ---------------------------------------------------------------------------
// Bounds and objective

namespace {

// Returns 3 with no finite bound, 2 with only an upper one, 0 with only a lower one. With both
// finite, 2 is kept and anything else becomes 0: status 3 with bounds 0 and 5 gives 0.
int status_after_bounds(int w, double lb, double ub) {
  bool lf = lb > -kInf, uf = ub < kInf;
  if (!lf && !uf) return 3;
  if (!lf) return 2;
  if (!uf) return 0;
  return w == 2 ? 2 : 0;
}

// The test applies to the value before scaling: 5e-11 becomes exactly 0.0 whatever the factor,
// while 0.5 with factor 4 becomes 2.0.
double clean_bound(double v, double c) {
  if (std::fabs(v) < 1e-10) return 0.0;
  return v * c;
}

}  // namespace

// For a column in the model, the steps per entry depend on their order: take the column out of the
// bound scan, note whether it was fixed, store the bounds, count it in the scan again, then adjust
// its status in the solution and in the advanced start.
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
  // All indices are checked before the first change, so a refused list changes no bound.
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
    // The scan totals are kept by difference: scan_count_a counts free columns, scan_count_b fixed
    // ones (mark 2), and scan_nzsum the entries of columns not fixed. The old share is removed
    // while the old bounds are still stored; releasing a fixed column with 6 entries adds 6 to the
    // sum.
    bool scan = lp_bound_scan_valid(lp) && h && h->colmark;
    if (scan) {
      if (h->colmark[j] == 2) {
        h->scan_nzsum += d->matcnt[j];
        --h->scan_count_b;
      } else if (d->lb[j] <= -kInf && d->ub[j] >= kInf) {
        --h->scan_count_a;
      }
      h->colmark[j] = 0;
    }
    // Must be taken before the bounds are written; the status rules below compare it with
    // now_fixed.
    bool was_fixed = std::fabs(d->ub[j] - d->lb[j]) < 1e-10;
    double c = col_factor(lp, j);
    if (t == 'L' || t == 'B') {
      // An infinity on the wrong side leaves the stored bound alone and the call goes on. With
      // letter 'B' and +infinity, only the upper bound changes. The infinite values are stored as
      // kInf without scaling, so later comparisons still recognise them.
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
        // A lower bound above the upper by more than 1e-10 fits none of the scan's classes, so the
        // scan is given up.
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
      // A column released from being fixed, with a reduced cost near zero, stays at the bound that
      // was not changed: after an 'L' change that is the upper one, status 2.
      if (lp_has_lp_simplex_solution(lp) && was_fixed && !now_fixed && s->dj && std::fabs(s->dj[j]) <= epopt) {
        s->cstat[j] = t == 'L' ? 2 : 0;
      } else {
        // A free nonbasic column may be listed as superbasic. It is taken off the list once it
        // gains a finite bound, while its old status still shows that it was free.
        if (s->cstat[j] == 3 && !(d->lb[j] <= -kInf && d->ub[j] >= kInf)) {
          int at = spx_superbasic_find(&s->primal_superbasics, j);
          if (at >= 0) spx_superbasic_remove_at(&s->primal_superbasics, at);
        }
        s->cstat[j] = status_after_bounds(s->cstat[j], d->lb[j], d->ub[j]);
      }
    }
    // The advanced start keeps statuses of its own and follows the same rules, with the reduced
    // cost taken from the solution record.
    StartRecord *r = lp->start;
    if (r && r->cstat && r->rstat && r->cstat[j] != 1) {
      if (s && s->dj && was_fixed && !now_fixed && std::fabs(s->dj[j]) < epopt) r->cstat[j] = t == 'L' ? 2 : 0;
      else r->cstat[j] = status_after_bounds(r->cstat[j], d->lb[j], d->ub[j]);
    }
  }
  clk_charge(wc, 12u * static_cast<uint64_t>(count));
  return 0;
}

int lp_tighten_bounds(Environment *env, vrnlp *lp, int count, const int *indices, const char *letters,
                      const double *values) {
  if (lp_is_valid(lp) && !lp_is_single_problem(lp)) return VRNERR_NOT_ONE_PROBLEM;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (count < 0) return VRNERR_BAD_ARGUMENT;
  if (count == 0) return 0;
  if (!indices || !letters || !values) return VRNERR_NULL_POINTER;
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(count));
  // The nonbasic row copy holds no basic column: tightening basic columns
  // that are not fixed leaves it describing the basis, though the bound
  // change kind marks it invalid.
  const SolutionInfo *s = lp->solinfo;
  // Read before lp_chg_bounds, which marks the copy invalid; the saved value is put back only
  // after success.
  int valid = s && s->cstat ? lp_row_copy_valid(lp) : 0;
  const ProblemData *d = lp->data;
  for (int k = 0; k < count && valid; ++k) {
    const int j = indices[k];
    // The indices have not been checked yet at this point, so their range is tested before they
    // are used on the arrays. One column that is outside the model, nonbasic or fixed is enough to
    // give up the copy.
    if (j < 0 || j >= d->ncols || s->cstat[j] != 1 || std::fabs(d->ub[j] - d->lb[j]) < 1e-10) valid = 0;
  }
  st = lp_chg_bounds(env, lp, count, indices, letters, values);
  if (st) return st;
  lp_set_row_copy_valid(lp, valid);
  return 0;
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
  // The list is checked before the warning, so a refused call prints no warning.
  if ((st = check_change_list(env, lp, 'c', count, indices, values, api_check_finite))) return st;
  msg_printf(env, env->channel_ptr[1], "Warning: Changing the objective of the presolved model fails.\n");
  return lp_chg_obj(env, lp, count, indices, values);
}

// Scaling divides the cost by the column factor. With factor 4, a new cost of 8 is stored as 2; if
// 5 was stored and objsen is -1, the reduced cost changes by -1 * (2 - 5) = +3.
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
    // Reported once, before the first cost in the model changes; columns still in the cache cause
    // no report.
    if (!reported) {
      lp_invalidate(env, lp, LPCHG_OBJ, env_counter(env));
      reported = true;
    }
    double nv = values[k] / col_factor(lp, j);
    StartRecord *s = lp->start;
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
  // With the data check off, any number is accepted: a negative one means -1, and 0 or more means
  // 1.
  int v = sense < 0 ? -1 : 1;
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
  // Written as a negated equality so that a NaN, which can arrive with the data check off, counts
  // as a change.
  if (!(cur == offset)) {
    lp->data->objoffset = offset;
    lp_invalidate(env, lp, LPCHG_OBJOFFSET, env_counter(env));
  }
  return 0;
}

// Unlike lp_chg_objoffset, this stores the offset without a finiteness check and without reporting
// a change, so nothing derived from the old offset is invalidated.
int lp_set_objoffset(Environment *env, vrnlp *lp, double offset) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  lp->data->objoffset = offset;
  return 0;
}

int lp_zero_objective(Environment *env, vrnlp *lp) {
  int st = check_problem(env, lp);
  if (st) return st;
  // Includes the columns still waiting in the cache. Going through lp_chg_obj keeps the reduced
  // costs in step and reports the change.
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
    // On failure the problem type and the offset stay as they were.
    if (st) return st;
  }
  // Without an objective the quadratic types turn into their linear counterparts; other types are
  // kept.
  if (lp->probtype == LP_PROB_MIQP) lp->probtype = LP_PROB_MILP;
  else if (lp->probtype == LP_PROB_QP) lp->probtype = LP_PROB_LP;
  lp->data->objoffset = 0.0;
  return 0;
}

int lp_kill_primal_norms(Environment *env, vrnlp *lp) {
  if (!lp_is_single_problem(lp)) return VRNERR_NOT_ONE_PROBLEM;
  // Also protects the lines below, which use lp->start without a test of their own.
  if (!lp_has_primal_norms(lp)) return 0;
  mem_free_env(env, &lp->start->cnorm);
  mem_free_env(env, &lp->start->rnorm);
  lp->start->npnorm = 0;
  return 0;
}

// Writes the first count columns from unscaled bounds; a null array leaves that side alone. It
// neither reports a change nor adjusts statuses, so those are left to the caller.
void lp_restore_bounds(vrnlp *lp, int count, const double *lower, const double *upper, WorkCounter *wc) {
  ProblemData *d = lp->data;
  const double *cs = d->colscale_applied;
  uint64_t work = 0;
  for (int j = 0; j < count; ++j) {
    if (lower) {
      // Infinite bounds are copied without the factor, so comparisons with kInf still recognise
      // them.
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
