// sep_tighten: the "Tighten" separator and the solution improvement (see
// sep_tighten.h).
#include "mip/cuts/sep_tighten.h"

#include <algorithm>
#include <cmath>

#include "mip/pools/cut_pool.h"
#include "mip/records/incumbent.h"
#include "mip/structure/lifting.h"
#include "mip/structure/row_strengthen.h"
#include "mip/structure/lp_bounds.h"
#include "mip/node/solve.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/node_work.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Every type letter other than 'C' counts as integer, so binaries take the same paths as general
// integers.
bool is_integer(const char *ctype, int j) { return ctype[j] != 'C'; }

}  // namespace

// Each row is read as one or two 'L' sides, relaxed at the LP point, strengthened, tested for
// violation, lifted and put in the pool. The two outputs are zeroed first and grow only for cuts
// the slot takes as new.
int heur_separate_tighten_cuts(Environment *env, vrnlp *problem, MipSearchRecord *search, MipObject *mip,
                               int max_cuts, int64_t max_nnz, CutPool *pool, int slot, int *out_cuts,
                               int64_t *out_nnz) {
  *out_cuts = 0;
  *out_nnz = 0;
  const ProblemData *d = problem->data;
  // A row needs its sense and right-hand side from the problem data and its entries from the MIP
  // object's copy, so only rows present in both are read.
  const int nrows = std::min(d->nrows, mip->row_count);
  if (max_cuts < 1 || max_nnz < 1 || nrows <= 0) return 0;
  const auto *rbeg = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *rend = static_cast<const int64_t *>(mip->row_end.current);
  const auto *rind = static_cast<const int32_t *>(mip->row_index.current);
  const auto *rval = static_cast<const double *>(mip->row_value.current);
  // A null search record leaves x null and returns just below, before search is dereferenced for
  // its temporary arrays.
  const double *x = search ? search->lp_x : nullptr;
  if (!rbeg || !rend || !rind || !rval || !x || !d->ctype) return 0;
  // The pool's blocks cover the columns and the range columns.
  TempArrayPool *tmp = search->temp_arrays;
  const int n = tmp && tmp->columns >= d->ncols ? tmp->columns : d->ncols;
  int32_t *cind = mip_tmp_get_col_ints(env, tmp, n);
  int32_t *find = mip_tmp_get_col_ints(env, tmp, n);
  double *cval = mip_tmp_get_col_doubles(env, tmp, n);
  double *fval = mip_tmp_get_col_doubles(env, tmp, n);
  const char *ctype = d->ctype;
  const double *lb = mip->lower_bounds, *ub = mip->upper_bounds;
  uint64_t work = 0;
  int st = 0;
  if (!cind || !find || !cval || !fval) {
    st = VRNERR_NO_MEMORY;
  } else {
    for (int i = 0; i < nrows && !st && *out_cuts < max_cuts && *out_nnz < max_nnz; ++i) {
      work += 8;
      const char sense = d->sense[i];
      // Rows of the three senses; a ranged row (two sides with their own
      // right-hand sides) is left out.
      if (sense != 'L' && sense != 'G' && sense != 'E') continue;
      // Side 0 reads the row as a.x <= b, side 1 as -a.x <= -b. An 'L' row has only the first, a
      // 'G' row only the second, an 'E' row both.
      const int first_side = sense == 'G' ? 1 : 0;
      const int last_side = sense == 'L' ? 0 : 1;
      const int64_t b0 = rbeg[i], e0 = rend[i];
      const uint64_t len = static_cast<uint64_t>(std::max<int64_t>(e0 - b0, 0));
      bool structural = true;
      // The entries index ctype, the bounds and x, which are read here for structural columns
      // only, so a row with any other index is skipped whole.
      for (int64_t p = b0; p < e0 && structural; ++p) structural = rind[p] >= 0 && rind[p] < d->ncols;
      if (!structural) continue;
      for (int side = first_side; side <= last_side && !st; ++side) {
        const double sigma = side == 0 ? 1.0 : -1.0;
        // 1. The largest free integer coefficient.
        double h = 0;
        // h sets the scale for step 2. With no free integer entry it stays 0, the strict test
        // there relaxes nothing, and the row is dropped at step 3 because no integer term was
        // kept.
        for (int64_t p = b0; p < e0; ++p) {
          const int j = rind[p];
          if (is_integer(ctype, j) && ub[j] - lb[j] > 1e-10) h = std::max(h, std::fabs(rval[p]));
        }
        work += 3 * len;
        // 2. Terms at their minimizing bound are relaxed into the right-hand side.
        double b = sigma * d->rhs[i];
        int cnt = 0, integers = 0;
        // Replacing a term by its smallest value keeps the inequality valid and costs almost
        // nothing when x is already there. For 3x + 2y <= 7 with y >= 1 and y = 1 at the point, h
        // is at least 3, the gap is 0, and 3x <= 5 remains. Fixed columns move over exactly.
        for (int64_t p = b0; p < e0; ++p) {
          const int j = rind[p];
          const double a = sigma * rval[p];
          if (ub[j] - lb[j] < 1e-10) {
            b -= a * lb[j];
            continue;
          }
          const double bound = a > 0 ? lb[j] : ub[j];
          if (std::fabs(a * x[j] - a * bound) < 0.01 * h) {
            b -= a * bound;
            continue;
          }
          cind[cnt] = j;
          cval[cnt++] = a;
          integers += is_integer(ctype, j);
        }
        work += 4 * len;
        // 3.
        if (integers == 0 || cnt < 2) continue;
        // 4.
        int strengthened = 0;
        // The length, right-hand side and arrays are handed over by address and changed in place.
        // From here on cnt, b, cind and cval are the candidate cut and no longer the relaxed row.
        heur_strengthen_inequality(env, ctype, lb, ub, 3, &cnt, &b, cind, cval, nullptr, &strengthened);
        if (strengthened == 0) continue;
        // 5. Clearly violated by the point.
        double g = 0, act = 0;
        for (int k = 0; k < cnt; ++k) {
          if (is_integer(ctype, cind[k])) g = std::max(g, std::fabs(cval[k]));
          act += cval[k] * x[cind[k]];
        }
        work += 4 * static_cast<uint64_t>(cnt);
        // The violation must exceed a tenth of the largest integer coefficient, and at least 0.01:
        // with g = 5 it must be above 0.5. The negated test also drops a candidate whose activity
        // is not a number.
        if (!(act - b > 0.1 * std::max(0.1, g))) continue;
        // 6.
        if (cnt < 2) continue;
        // 7. Lifted against the unrelaxed side.  The lifting solves sub-MIPs
        // whose own cut loops would run this separator again: inside a
        // sub-MIP the candidate is added as strengthened.
        double fb = sigma * d->rhs[i];
        int fcnt = 0;
        // The second row copy moves only the fixed columns over. It keeps the terms that step 2
        // relaxed, so the lifting sees the whole row the candidate came from.
        for (int64_t p = b0; p < e0; ++p) {
          const int j = rind[p];
          const double a = sigma * rval[p];
          if (ub[j] - lb[j] < 1e-10) {
            fb -= a * lb[j];
          } else {
            find[fcnt] = j;
            fval[fcnt++] = a;
          }
        }
        work += 5 * len;
        int lifted = 0;
        if (env->sub_mip_depth == 0)
          st = mip_lift_inequality_exact(env, ctype, lb, ub, &cnt, &b, cind, cval, fb, fcnt, find, fval, &lifted);
        // Leaves only the loop over sides; the !st test of the row loop then ends the scan, so the
        // arrays are still returned and the work charged.
        if (st) break;
        // 8.
        int position = -1, duplicate = 0;
        // Read after the lifting, which takes cnt by address and may change the length.
        const int added = cnt;
        // The sense is 'L' for both sides because side 1 was negated on reading: 2x + 3y >= 4
        // starts out as -2x - 3y <= -4.
        st = cut_add_to_slot(env, pool, slot, CUT_TIGHTEN, 0, cnt, 'L', b, 1e75, cind, cval, &duplicate, &position,
                             nullptr);
        if (!st && position >= 0 && !duplicate) {
          ++*out_cuts;
          *out_nnz += added;
        }
      }
    }
  }
  clk_charge(env_counter(env), work);
  // The arrays go back with the same n they were requested with, which may be larger than the
  // problem's column count.
  mip_tmp_put_col_ints(tmp, &cind, n);
  mip_tmp_put_col_ints(tmp, &find, n);
  mip_tmp_put_col_doubles(tmp, &cval, n);
  mip_tmp_put_col_doubles(tmp, &fval, n);
  return st;
}

// ---------------------------------------------------------------------------
// Solution improvement

namespace {

// The signed coefficient of a row as the slack sees it: slack = b - a x for
// 'L' and 'E' rows, a x - b for 'G' rows, so a change of the activity by a
// moves the slack by -a', a' = -a for 'G' rows.
double slack_coef(char sense, double a) { return sense == 'G' ? -a : a; }

}  // namespace

// One sweep over the integer columns, trying x_i - 1 and x_i + 1 and mending the rows hit with
// columns that have a single entry. On entry s must be nonnegative on a satisfied row of either
// sense ('G' rows as a x - b). x, s and z change together and only for accepted moves; moves is
// added to, not reset.
int heur_shift_with_slack_columns(double inttol, double feastol, Environment *env, const ProblemData *d,
                                  MipObject *mip, double *x, double *s, int64_t *moves, double *z) {
  const int m = d->nrows, n = d->ncols;
  // With this sign every objective change is measured as for minimisation, so a negative value is
  // a gain whatever the problem's sense.
  const double sigma = d->objsen < 0 ? -1.0 : 1.0;
  const double *lb = mip->lower_bounds, *ub = mip->upper_bounds;
  Allocator *a = env->allocator;
  int *head = mem_alloc_n<int>(env, std::max(m, 1));
  int *cursor = mem_alloc_n<int>(env, std::max(m, 1));
  int *next = mem_alloc_n<int>(env, std::max(n, 1));
  // One shift lists column i and at most one chain column per row. A single-entry column lies on
  // one chain only and i itself is skipped, so n + 1 places are enough.
  int *list_col = mem_alloc_n<int>(env, std::max(n, 1) + 1);
  double *list_step = mem_alloc_n<double>(env, std::max(n, 1) + 1);
  auto finish = [&](int st) {
    mem_free(a, &head);
    mem_free(a, &cursor);
    mem_free(a, &next);
    mem_free(a, &list_col);
    mem_free(a, &list_step);
    return st;
  };
  if (!head || !cursor || !next || !list_col || !list_step) return finish(VRNERR_NO_MEMORY);
  uint64_t work = 2 * static_cast<uint64_t>(m) + 3 * static_cast<uint64_t>(n);
  // 1. Single-row columns chained per row, newest first.
  for (int i = 0; i < m; ++i) head[i] = -1;
  // Moving a column with one entry changes one row only, so it can act as that row's adjustable
  // slack. If columns 2, 5 and 7 have their entry in row r, head[r] is 7 and the chain runs 7, 5,
  // 2, -1.
  for (int q = 0; q < n; ++q) {
    next[q] = -1;
    if (d->matcnt[q] != 1) continue;
    const int r = d->matind[d->matbeg[q]];
    next[q] = head[r];
    head[r] = q;
  }
  // The cursor remembers where the last walk on a row stopped, so that repeated short walks reach
  // different parts of a long chain.
  for (int i = 0; i < m; ++i) cursor[i] = head[i];
  auto in_bounds = [&](int q, double v) { return lb[q] - feastol <= v && v <= ub[q] + feastol; };
  auto apply_column = [&](int q, double step) {
    x[q] += step;
    for (int64_t p = d->matbeg[q]; p < d->matbeg[q] + d->matcnt[q]; ++p) {
      const int r = d->matind[p];
      // For a 'G' row 2x >= 4 at x = 3 the slack is 2; a step of 1 has signed coefficient -2, so
      // the slack becomes 2 + 2 = 4.
      s[r] -= slack_coef(d->sense[r], d->matval[p]) * step;
    }
    work += 5 * static_cast<uint64_t>(d->matcnt[q]) + 5;
  };
  // 2. Unit shifts of each integer column.
  for (int i = 0; i < n; ++i) {
    if (!is_integer(d->ctype, i)) continue;
    work += 5;
    for (int k : {-1, 1}) {
      if (!in_bounds(i, x[i] + k)) continue;
      int count = 0;
      list_col[count] = i;
      list_step[count++] = k;
      double H = sigma * d->obj[i] * k;
      bool abandoned = false;
      for (int64_t p = d->matbeg[i]; p < d->matbeg[i] + d->matcnt[i] && !abandoned; ++p) {
        const int r = d->matind[p];
        const char sense = d->sense[r];
        // K is the row's slack after the shift alone. An inequality with K near 0 needs nothing,
        // one with more has room for a gainful chain column, and one below 0 must be repaired. An
        // 'E' row is never let off here, so a shift that touches one needs a chain column.
        const double K = s[r] - slack_coef(sense, d->matval[p]) * k;
        work += 4;
        const bool spare = sense != 'E' && K > feastol;
        const bool satisfied = sense != 'E' && K >= -feastol && K <= feastol;
        if (satisfied) continue;
        // A walk of at most 20 chain columns from the row's cursor.
        int best = -1;
        double best_gain = 0, best_step = 0;
        int q = cursor[r] >= 0 ? cursor[r] : head[r];
        int steps = 0;
        for (; q >= 0 && steps < 20; q = next[q], ++steps) {
          work += 4;
          // The shifted column may itself have a single entry and sit on this chain; it cannot
          // repair its own move.
          if (q == i) continue;
          const double pc = slack_coef(sense, d->matval[d->matbeg[q]]);
          if (pc == 0) continue;
          // This step would bring the slack to exactly 0. An integer column rounds toward zero on
          // a spare row, to use no more than there is, and away from zero on a repair. With K = -3
          // and coefficient -2, t = 1.5 becomes 2 and leaves slack 1; with K = 3 and coefficient 2
          // it becomes 1 and leaves 1.
          double t = K / pc;
          if (is_integer(d->ctype, q)) {
            if (spare) t = t > 0 ? std::floor(t + inttol) : std::ceil(t - inttol);
            else t = t > 0 ? std::ceil(t - inttol) : std::floor(t + inttol);
          }
          const double g = sigma * d->obj[q] * t;
          const double left = K - pc * t;
          // Tested after the rounding, which can overshoot: an 'E' row accepts only a step that
          // lands on 0 within the tolerance.
          if (!in_bounds(q, x[q] + t) || left < -feastol || (sense == 'E' && left > feastol)) continue;
          if (spare && !(g < 0)) continue;
          if (best < 0 || g < best_gain) {
            best = q;
            best_gain = g;
            best_step = t;
          }
        }
        // A walk cut off at 20 columns resumes at the next one; a walk that reached the end of the
        // chain starts over at the head.
        cursor[r] = q >= 0 ? q : head[r];
        if (spare) {
          // On a spare row the extra move is optional and taken only for its gain, so finding none
          // does not spoil the shift.
          if (best >= 0 && best_gain < -feastol) {
            list_col[count] = best;
            list_step[count++] = best_step;
            H += best_gain;
          }
        } else if (best < 0) {
          // One row that cannot be mended drops the whole shift. Nothing has to be undone, since x
          // and s are still untouched.
          abandoned = true;
        } else {
          list_col[count] = best;
          list_step[count++] = best_step;
          H += best_gain;
        }
      }
      // H is the net change of the shift and all its repairs. Demanding a real decrease keeps the
      // sweeps from cycling between points of equal value.
      if (abandoned || !(H < -feastol)) continue;
      for (int t = 0; t < count; ++t) apply_column(list_col[t], list_step[t]);
      *z += H;
      ++*moves;
    }
  }
  clk_charge(env_counter(env), work + static_cast<uint64_t>(n));
  return finish(0);
}

// Improves the LP's optimal point by unit moves of integer columns, first with single-entry
// columns as repair, then in pairs, and then solves the LP again with the integers fixed there. A
// return of 0 does not mean an improvement: *objective is written only after a successful solve.
int heur_improve_solution(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipHolder *holder,
                          MipCallbackData *callback, double *objective) {
  WorkCounter *wc = env_counter(env);
  // 1.
  if (lp_objective_is_zero(lp, wc) || !lp_is_optimal(lp)) return 0;
  const ProblemData *d = problem->data;
  const int m = d->nrows, n = d->ncols;
  if (!mip || !mip->lower_bounds || !mip->upper_bounds || !d->ctype || n == 0) return 0;
  const auto *rbeg = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *rend = static_cast<const int64_t *>(mip->row_end.current);
  const auto *rind = static_cast<const int32_t *>(mip->row_index.current);
  const auto *rval = static_cast<const double *>(mip->row_value.current);
  MipSearchRecord *search = holder ? holder->search : nullptr;
  const double feastol = env->lp_params->eprhs;
  const double inttol = search ? search->integrality_tolerance : env->mip_params->epint;
  const double sigma = d->objsen < 0 ? -1.0 : 1.0;
  const double *lb = mip->lower_bounds, *ub = mip->upper_bounds;
  Allocator *a = env->allocator;
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  double *s = mem_alloc_n<double>(env, std::max(m, 1));
  // try_move takes a zero in delta to mean that the row is not yet listed, so the array must start
  // at zero and be zero again after each try.
  double *delta = static_cast<double *>(mem_calloc(a, static_cast<size_t>(std::max(m, 1)), sizeof(double)));
  int *key = mem_alloc_n<int>(env, std::max(n, 1));
  int *bucket_head = mem_alloc_n<int>(env, n + 2);
  int *bucket_next = mem_alloc_n<int>(env, std::max(n, 1));
  int64_t *bucket_nz = static_cast<int64_t *>(mem_calloc(a, static_cast<size_t>(n + 2), sizeof(int64_t)));
  // A column can enter the list twice from the first repair row, once per step direction, hence 2n
  // places.
  int *cand = mem_alloc_n<int>(env, 2 * std::max(n, 1));
  int *cand_type = mem_alloc_n<int>(env, 2 * std::max(n, 1));
  int *counter[2] = {static_cast<int *>(mem_calloc(a, static_cast<size_t>(std::max(n, 1)), sizeof(int))),
                     static_cast<int *>(mem_calloc(a, static_cast<size_t>(std::max(n, 1)), sizeof(int)))};
  // Shared by two uses that must not overlap: the rows listed by try_move, and the columns whose
  // counters were raised (up to two listings per column).
  int *touched = mem_alloc_n<int>(env, std::max(m, 1) + 2 * std::max(n, 1));
  uint64_t work = 0;
  auto finish = [&](int st) {
    clk_charge(wc, work);
    mem_free(a, &x);
    mem_free(a, &s);
    mem_free(a, &delta);
    mem_free(a, &key);
    mem_free(a, &bucket_head);
    mem_free(a, &bucket_next);
    mem_free(a, &bucket_nz);
    mem_free(a, &cand);
    mem_free(a, &cand_type);
    mem_free(a, &counter[0]);
    mem_free(a, &counter[1]);
    mem_free(a, &touched);
    return st;
  };
  if (!x || !s || !delta || !key || !bucket_head || !bucket_next || !bucket_nz || !cand || !cand_type || !counter[0] ||
      !counter[1] || !touched)
    return finish(VRNERR_NO_MEMORY);
  // 2. The point, its objective and the row slacks.
  double lpz = 0;
  int st = lp_get_objval(env, lp, &lpz);
  if (!st) st = lp_get_x(env, lp, x, 0, n - 1);
  if (!st) st = pre_compute_slack_from_x(env, problem, x, s, 0);
  if (st) return finish(st);
  double z = sigma * lpz;
  // After the flip a nonnegative slack means a satisfied row for 'G' as for 'L', which slack_coef
  // and both move phases rely on.
  for (int i = 0; i < m; ++i)
    if (d->sense[i] == 'G') s[i] = -s[i];
  // 3. Only a point that holds on every row.
  for (int i = 0; i < m; ++i) {
    // The moves keep a feasible point feasible but do not repair a bad one, so a point outside the
    // tolerances ends the work without an error.
    if (s[i] < -feastol) return finish(0);
    if (d->sense[i] == 'E' && std::fabs(s[i]) > feastol) return finish(0);
  }
  // 4. Unit shifts.
  int64_t moves = 0;
  // Each sweep can open room for another, so they repeat until one makes no move, ten at most.
  for (int sweep = 0; sweep < 10; ++sweep) {
    const int64_t before = moves;
    if ((st = heur_shift_with_slack_columns(inttol, feastol, env, d, mip, x, s, &moves, &z))) return finish(st);
    if (moves == before) break;
  }
  // 5. Columns by the signature of their equality rows.
  for (int b = 0; b < n + 2; ++b) bucket_head[b] = -1;
  work += 4 * static_cast<uint64_t>(n + 2);
  for (int j = 0; j < n; ++j) {
    key[j] = 0;
    work += 1;
    if (!is_integer(d->ctype, j)) continue;
    uint32_t sum = 0;
    bool any = false;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      const int r = d->matind[p];
      if (d->sense[r] != 'E') continue;
      any = true;
      const double golden = 1.6180339887 * r;
      // Adds a number per equality row, so columns in the same equality rows get the same key
      // whatever their coefficients. With n = 10, row 0 gives 110 and key 1, row 1 gives 61 and
      // key 2, and both together give 171 and key 2 again. Such collisions cost only time, since
      // try_move checks each pair on its rows.
      sum += static_cast<uint32_t>(std::floor(11.0 * n / (r + 1) + inttol + n * (golden - std::floor(golden))));
    }
    work += 7 + 2 * static_cast<uint64_t>(d->matcnt[j]);
    // Key 0 is kept for columns without an equality row; the others use 1 to n.
    if (any) key[j] = 1 + static_cast<int>(sum % static_cast<uint32_t>(n));
    bucket_next[j] = bucket_head[key[j]];
    bucket_head[key[j]] = j;
    bucket_nz[key[j]] += d->matcnt[j];
  }
  // Tries the move x_j += dj, x_k += sk on the rows of both columns.
  int ntouched = 0;
  // Gathers the slack changes of both columns, and commits to s and x only if all rows touched
  // still hold. Bounds and z are the caller's part. A k of -1 moves j alone.
  auto try_move = [&](int j, double dj, int k, double sk) {
    ntouched = 0;
    for (int col : {j, k}) {
      if (col < 0) continue;
      const double step = col == j ? dj : sk;
      if (step == 0) continue;
      for (int64_t p = d->matbeg[col]; p < d->matbeg[col] + d->matcnt[col]; ++p) {
        const int r = d->matind[p];
        if (delta[r] == 0) touched[ntouched++] = r;
        delta[r] += slack_coef(d->sense[r], d->matval[p]) * step;
        if (delta[r] == 0) delta[r] = 1e-300;   // keeps the row listed once
      }
    }
    bool ok = true;
    for (int t = 0; t < ntouched; ++t) {
      const int r = touched[t];
      double dl = delta[r];
      // The commit below drops the same tiny changes, so s is updated with exactly the values
      // tested here.
      if (std::fabs(dl) < 1e-10) dl = 0;
      const double left = s[r] - dl;
      if (left < -feastol || (d->sense[r] == 'E' && std::fabs(left) > feastol)) ok = false;
    }
    work += 7 * static_cast<uint64_t>(ntouched);
    if (ok) {
      for (int t = 0; t < ntouched; ++t) {
        const int r = touched[t];
        s[r] -= std::fabs(delta[r]) < 1e-10 ? 0 : delta[r];
      }
      work += 3 * static_cast<uint64_t>(ntouched);
      x[j] += dj;
      if (k >= 0) x[k] += sk;
    }
    // Done after a refused move too, or the next try would start from stale changes.
    for (int t = 0; t < ntouched; ++t) delta[touched[t]] = 0;
    return ok;
  };
  // 6. The pair passes.
  const int64_t try_cap = 20 * static_cast<int64_t>(n) + 10000;
  int64_t tries = 0;
  int64_t pair_moves = 0;
  for (int pass = 0; pass < 3; ++pass) {
    int64_t pass_moves = 0;
    bool stop = false;
    for (int j = 0; j < n && !stop; ++j) {
      if (!is_integer(d->ctype, j)) continue;
      work += 3;
      const double cj = sigma * d->obj[j];
      double dj = 0;
      // Only the direction that does not worsen j's own cost is tried. A column of zero cost moves
      // down, and the gain must then come from its partner.
      if (cj < 0 && x[j] < ub[j] - inttol) dj = 1;
      else if (cj >= 0 && x[j] > lb[j] + inttol) dj = -1;
      else continue;
      work += 2;
      // Candidate partners.
      int nc = 0;
      int repair_rows = 0;
      int ncounted = 0;   // columns whose counters were raised
      // Partners from the same bucket touch similar equality rows, so a pair of opposite steps may
      // cancel there. Columns without a key, or in a bucket whose columns have over 10000 entries,
      // look for partners through their rows instead.
      if (key[j] != 0 && bucket_nz[key[j]] <= 10000) {
        for (int k = bucket_head[key[j]]; k >= 0; k = bucket_next[k]) {
          work += 1;
          if (k == j) continue;
          cand[nc] = k;
          // Type 0 tries only the partner's step s0, type 2 only -s0, type 1 both, and type 3
          // moves j alone. As s0 is the step that does not improve k's cost, -s0 pairs two columns
          // each moving its own preferred way; that pair is symmetric and is tried once, from the
          // smaller index.
          cand_type[nc++] = k > j ? 1 : 0;
          work += 2;
        }
      } else {
        int64_t total = 0;
        bool first_done = false;
        int first_count = 0;
        for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
          const int r = d->matind[p];
          const char sense = d->sense[r];
          const double ar = d->matval[p];
          work += 5;
          if (std::fabs(dj * ar) <= 1e-10) continue;
          const double delta_r = slack_coef(sense, dj * ar);
          // v is what the row lacks after j's step alone: with slack 1 and a step using 3, v = 2
          // and the partner must give back 2. An 'E' row that j moves counts as a repair row
          // whatever v is.
          const double v = delta_r - s[r];
          if (sense != 'E' && v <= feastol) continue;
          ++repair_rows;
          work += 2;
          total += rbeg && rend ? rend[r] - rbeg[r] : 0;
          // The row is already counted in repair_rows but not scanned, so no candidate's count can
          // match below and j gets no partner in this pass.
          if (total > 5000 || !rbeg) break;
          for (int64_t q = rbeg[r]; q < rend[r]; ++q) {
            const int k = rind[q];
            if (k == j || k >= n || !is_integer(d->ctype, k)) continue;
            work += 6;
            const double s0 = sigma * d->obj[k] < 0 ? -1.0 : 1.0;
            const double e = slack_coef(sense, s0 * rval[q]);
            // The partner's change e must cancel j's on an 'E' row and cover the shortage v on an
            // inequality. The step -s0 changes the slack by the opposite amount, hence the minus
            // signs in type2.
            const bool type0 = sense == 'E' ? std::fabs(delta_r + e) < feastol : v + e < feastol;
            const bool type2 = k > j && (sense == 'E' ? std::fabs(delta_r - e) < feastol : v - e < feastol);
            for (int t : {0, 2}) {
              if (!(t == 0 ? type0 : type2)) continue;
              // Only the first repair row adds candidates, as a partner has to help on every one;
              // later rows just raise the counters.
              if (!first_done) {
                cand[nc] = k;
                cand_type[nc++] = t;
              }
              int &c = counter[t == 0 ? 0 : 1][k];
              if (c == 0) touched[ncounted++] = k;
              ++c;
            }
          }
          if (!first_done) {
            first_done = true;
            first_count = nc;
            // With so few candidates, reading more rows costs more than trying them; try_move
            // still checks the remaining rows.
            if (first_count <= 10) break;
          }
        }
        if (repair_rows == 0) {
          // No row stands in the way, so j can move alone, provided its own cost gives a gain.
          if (dj * cj < -1e-10) {
            cand[nc] = j;
            cand_type[nc++] = 3;
          }
        } else {
          // Only the candidates that repair every repair row seen.
          for (int t = 0; t < nc;) {
            const int c = counter[cand_type[t] == 0 ? 0 : 1][cand[t]];
            work += 4;
            if (c != repair_rows) {
              // The last candidate takes the freed place and t stays put, so that it is examined
              // next.
              cand[t] = cand[nc - 1];
              cand_type[t] = cand_type[nc - 1];
              --nc;
            } else {
              ++t;
            }
          }
          if (nc > 10) {
            int64_t len = 0;
            int keep = 0;
            while (keep < nc && len + d->matcnt[cand[keep]] <= 5000) len += d->matcnt[cand[keep++]];
            work += 3 * static_cast<uint64_t>(keep);
            nc = keep;
          }
        }
        // Must come before the moves, because try_move writes its rows over the same touched list.
        for (int t = 0; t < ncounted; ++t) counter[0][touched[t]] = counter[1][touched[t]] = 0;
      }
      // The moves, first feasible one applied.
      for (int t = 0; t < nc; ++t) {
        ++tries;
        work += 4;
        const int k = cand[t], type = cand_type[t];
        if (type == 3) {
          if (try_move(j, dj, -1, 0)) {
            z += sigma * dj * d->obj[j];
            ++pass_moves;
            break;
          }
          continue;
        }
        const double s0 = sigma * d->obj[k] < 0 ? -1.0 : 1.0;
        bool applied = false;
        for (double sk : {s0, -s0}) {
          if (sk == s0 && type == 2) continue;
          if (sk == -s0 && type == 0) continue;
          // The pair must gain as a whole: costs of -3 for j and +2 for k, both stepping up, give
          // -1 and pass.
          if (!((dj * d->obj[j] + sk * d->obj[k]) * sigma <= -1e-10)) continue;
          if (!(lb[k] <= x[k] + sk + inttol && x[k] + sk - inttol <= ub[k])) continue;
          if (try_move(j, dj, k, sk)) {
            z += sigma * (dj * d->obj[j] + sk * d->obj[k]);
            ++pass_moves;
            applied = true;
            break;
          }
        }
        // At most one move per column j and pass; a further step waits for the next pass.
        if (applied) break;
      }
      // tries runs on across the passes. With n = 1000 the cap is 30000: the search stops past
      // that if no pair has worked yet, and past 120000 in any case.
      if ((pass_moves == 0 && pair_moves == 0 && tries > try_cap) || tries > 4 * try_cap) stop = true;
    }
    work += 3 * static_cast<uint64_t>(n);
    pair_moves += pass_moves;
    if (pass_moves == 0) break;
  }
  // 7. Fixed at the improved point and solved again.
  if ((moves == 0 && pair_moves == 0) || !(z < mip_get_cutoff(env, mip->incumbent)) || !search) return finish(0);
  int count = 0;
  // The candidate lists are no longer needed and serve as the column and sense arrays of the bound
  // changes.
  int32_t *cols = reinterpret_cast<int32_t *>(cand);
  char *senses = reinterpret_cast<char *>(cand_type);
  for (int j = 0; j < n; ++j) {
    if (!is_integer(d->ctype, j)) continue;
    cols[count] = j;
    // x is packed in place: count never exceeds j, so no value is overwritten before it is read.
    // Adding inttol before the floor lifts a value just under an integer, such as 2.9999999, to 3
    // instead of 2.
    x[count] = std::floor(x[j] + inttol);
    senses[count++] = 'B';
  }
  // The fixings are not undone here, so the caller gets lp back with its integer columns fixed.
  if ((st = mip_apply_bound_changes(env, lp, count, cols, senses, x, nullptr, nullptr, nullptr))) return finish(st);
  double value = 0;
  // With the integer columns fixed, this solve settles the continuous ones, which the unit moves
  // shifted only as repairs.
  st = mip_solve_node_lp(env, mip, lp, holder, callback, d->ctype, search->node_algorithm, nullptr, nullptr, nullptr,
                         &value, search->lp_x);
  if (!st && objective) *objective = value;
  return finish(st);
}
