// subset_dominance: dominance between a row S and a row R that holds S's whole
// support with coefficients proportional to S's: R = rho S + (rest of R).
// Taking both in the orientation sigma R <= ..., w S <= w rhs_S (w = +-rho),
// the range [o, h] of the rest of R against d = sigma rhs_R - w rhs_S says
// that S is redundant (d - o small), or R is (h - d small); when the rest is
// one column x, an equality R bounds x and an inequality R may get a stronger
// coefficient of a binary x.  Rows are compared by walking the columns of S
// and counting, per row met, how many of S's columns matched so far.
#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"

#include <algorithm>
#include <cmath>

#include "runtime/runtime.h"

namespace {

// a - b for activity ends, infinite when either is.
double end_diff(double a, double b, double inf_value) {
  // Entries of size 1e20 or more stand for infinity. The caller picks inf_value so that an unknown
  // end proves nothing: -1e20 for the low end o and 1e20 for the high end h make both redundancy
  // tests fail.
  if (a >= 1e20 || a <= -1e20 || b >= 1e20 || b <= -1e20) return inf_value;
  return a - b;
}

}  // namespace

// Returns 0, VRNERR_NO_MEMORY, 1117 when a derived bound crosses the opposite one, or a callee's
// status. Each S is matched column by column against the rows it meets, so a containing row R is
// recognised, and acted on at once, while the last active column of S is walked.
int pre_row_subset_dominance(Environment *env, vrnlp *, PresolveRecord *rec, double *effort) {
  const int n = rec->orig_cols, m = rec->orig_rows;
  // Per row: 0 is unmet, a positive value is the number of S's columns matched so far, and -1
  // takes the row out of the matching.
  int *state = pre_alloc<int>(env, m);
  double *ratio = pre_alloc<double>(env, m);
  int *touched = pre_alloc<int>(env, m);
  int *in_s = pre_alloc<int>(env, n);
  auto release = [&]() {
    mem_free(env->allocator, &state);
    mem_free(env->allocator, &ratio);
    mem_free(env->allocator, &touched);
    mem_free(env->allocator, &in_s);
  };
  if (!state || !ratio || !touched || !in_s) {
    release();
    return VRNERR_NO_MEMORY;
  }
  for (int i = 0; i < m; ++i) state[i] = 0, ratio[i] = 0;
  for (int j = 0; j < n; ++j) in_s[j] = -1;
  // 2. Budget and limits.
  double total = 0;
  for (int j = 0; j < n; ++j)
    if (rec->col_active[j] > 0) total += rec->col_active[j];
  const int bits = env->lp_params->presolve_aggressive_bits;
  // Work limit in matrix entries visited: 2000 active entries give 50 * 2000 + 100000 = 200000.
  // Bit 2 lifts this limit and the column length limit in practice.
  const double B = (bits & 2) ? 1e75 : 50.0 * total + 100000.0;
  const int col_limit = (bits & 2) ? 2100000000 : 1000;
  const double p = env->lp_params->aggregator_pivot_ratio;
  const double tol = rec->eprhs, c = 0.1 * tol;
  const double g = rec->epint > 0 ? rec->epint : 1e-5;
  double E = 0, mult = 1;
  int64_t examined = 0;
  // Starting counts, so that the score below rewards only reductions made by this pass.
  const int64_t r0 = rec->rows_removed, c0 = rec->cols_removed, b0 = rec->bound_changes, k0 = rec->coefs_changed;
  int st = 0;
  // 3. Candidates S in row order.
  for (int S = 0; S < m && !st && E < B * mult; ++S) {
    const int scount = rec->row_active[S];
    if (scount <= 1) continue;
    double srhs = 0;
    const char ssense = pre_row_sense_rhs(rec, S, &srhs, nullptr);
    if (ssense != 'L' && ssense != 'G') continue;
    bool short_cols = true;
    for (int64_t e = rec->row_beg[S]; e < rec->row_beg[S + 1] && short_cols; ++e) {
      const int k = rec->row_ind[e];
      if (rec->col_active[k] >= 0 && rec->row_val[e] != 0) short_cols = rec->col_active[k] <= col_limit;
    }
    E += static_cast<double>(rec->row_beg[S + 1] - rec->row_beg[S]);
    if (!short_cols) continue;
    state[S] = -1;
    ++examined;
    // Stamping with the row index S makes stamps of earlier candidates stale by themselves, so
    // in_s needs no clearing between candidates.
    for (int64_t e = rec->row_beg[S]; e < rec->row_beg[S + 1]; ++e)
      if (rec->col_active[rec->row_ind[e]] >= 0 && rec->row_val[e] != 0) in_s[rec->row_ind[e]] = S;
    int ntouched = 0, matched = 0;
    for (int64_t e = rec->row_beg[S]; e < rec->row_beg[S + 1] && !st && rec->row_active[S] >= 0; ++e) {
      const int k = rec->row_ind[e];
      const double sk = rec->row_val[e];
      if (rec->col_active[k] < 0 || sk == 0) continue;
      E += static_cast<double>(rec->col_beg[k + 1] - rec->col_beg[k]);
      for (int64_t t = rec->col_beg[k]; t < rec->col_beg[k + 1] && !st && rec->row_active[S] >= 0; ++t) {
        const int R = rec->col_ind[t];
        // A row that missed an earlier column of S has a count behind matched and drops out here;
        // one with fewer active entries than S cannot contain it.
        if (R == S || rec->row_active[R] < scount || state[R] != matched) continue;
        const double rk = rec->col_val[t];
        if (rk == 0) continue;
        if (matched == 0) {
          const double rho = rk / sk;
          // The first column fixes the ratio that the later columns must reproduce; ratios of 1/p
          // or more are refused.
          if (!(std::fabs(rho) < 1 / p)) continue;
          ratio[R] = rho;
          state[R] = 1;
          touched[ntouched++] = R;
        } else if (std::fabs(rk - ratio[R] * sk) <= std::fabs(sk) * 1e-10) {
          ++state[R];
        } else {
          continue;
        }
        if (state[R] != scount) continue;
        // R contains S.
        const double rho = ratio[R];
        double rrhs = 0;
        const char rsense = pre_row_sense_rhs(rec, R, &rrhs, nullptr);
        const char other = ssense == 'L' ? 'G' : 'L';
        // After scaling, R must bound S's part from the same side as S does: same sense for rho >
        // 0, opposite sense for rho < 0. An equality R serves either way.
        if (!(rsense == 'E' || (rho > 0 && rsense == ssense) || (rho < 0 && rsense == other))) {
          state[R] = -1;
          continue;
        }
        const bool sgn = (rho > 0 && ssense == 'L') || (rho < 0 && ssense == 'G');
        // w always equals sigma * rho. For S of sense 'G' and rho = 2, sigma = -1 and w = -2,
        // which turns both rows into <= form.
        const double sigma = sgn ? 1.0 : -1.0, w = sgn ? rho : -rho;
        const double smin = rec->row_min_inf[S] ? -1e20 : rec->row_min_act[S];
        const double smax = rec->row_max_inf[S] ? 1e20 : rec->row_max_act[S];
        const double rmin = rec->row_min_inf[R] ? -1e20 : rec->row_min_act[R];
        const double rmax = rec->row_max_inf[R] ? 1e20 : rec->row_max_act[R];
        // Ranges of w S and of sigma R.
        const double lo = w > 0 ? (smin <= -1e20 ? -1e20 : w * smin) : (smax >= 1e20 ? -1e20 : w * smax);
        const double hi = w > 0 ? (smax >= 1e20 ? 1e20 : w * smax) : (smin <= -1e20 ? 1e20 : w * smin);
        const double rlo = sigma > 0 ? rmin : (rmax >= 1e20 ? -1e20 : -rmax);
        const double rhi = sigma > 0 ? rmax : (rmin <= -1e20 ? 1e20 : -rmin);
        const double o = end_diff(rlo, lo, -1e20), h = end_diff(rhi, hi, 1e20);
        // Example: S is x + y <= 4 and R is 2x + 2y + z <= 8 with z in [0, 3]. Then d = 8 - 8 = 0
        // and o = 0, so R implies S. With right-hand side 12, d = 4 and h = 3, so S implies R.
        const double d = sigma * rrhs - w * srhs;
        state[R] = -1;
        if (d - o <= c) {
          pre_remove_row(rec, S);
          break;
        }
        // An equality R also limits the activity from the other side, which S does not imply, so
        // it is kept.
        if (h - d <= c && rsense != 'E') {
          pre_remove_row(rec, R);
          continue;
        }
        if (rec->row_active[R] != scount + 1) continue;
        // The one extra column of R.
        int x = -1;
        double a = 0;
        for (int64_t q = rec->row_beg[R]; q < rec->row_beg[R + 1]; ++q) {
          const int j = rec->row_ind[q];
          if (rec->col_active[j] >= 0 && rec->row_val[q] != 0 && in_s[j] != S) {
            x = j;
            a = rec->row_val[q];
            break;
          }
        }
        E += static_cast<double>(rec->row_beg[R + 1] - rec->row_beg[R]);
        if (x < 0) continue;
        const double tx = sigma * a;
        if (rsense == 'E') {
          // t x >= d bounds x; S follows from that bound and goes.
          const bool integer = pre_col_is_integer(rec, x);
          double lb = rec->lb[x], ub = rec->ub[x];
          // For w S + tx x = sigma rhs_R, row S says exactly tx x >= d. With tx = 3, d = 2 and x
          // integer, the bound 0.667 rounds up to 1; g keeps a value just above an integer from
          // being rounded to the next one.
          if (tx > 0) lb = std::max(lb, integer ? std::ceil(d / tx - g) : d / tx);
          else ub = std::min(ub, integer ? std::floor(d / tx + g) : d / tx);
          if (lb > rec->ub[x] + tol || ub < rec->lb[x] - tol) {
            st = 1117;
            break;
          }
          if (std::fabs(ub - lb) <= 1e-10) {
            pre_set_column_bound(rec, x, 'L', rec->counter, lb);
            st = pre_fix_column(env, rec, x, lb);
            if (!st) st = pre_fix_column_at_bound(env, rec, x, 0);
            if (st) break;
          } else if (lb > rec->lb[x] + 1e-10) {
            pre_set_column_bound(rec, x, 'L', rec->counter, lb);
          } else if (ub < rec->ub[x] - 1e-10) {
            pre_set_column_bound(rec, x, 'U', rec->counter, ub);
          }
          // S goes only after its content has been put on x; a failed fixing leaves the loop
          // before this point.
          pre_remove_row(rec, S);
          break;
        }
        // Repeats the two redundancy tests with x's own bounds, which can decide even where
        // infinite row activities left o or h unknown.
        const double kk = d - (tx > 0 ? tx * rec->lb[x] : tx * rec->ub[x]);
        if (kk <= c) {
          pre_remove_row(rec, S);
          break;
        }
        if ((tx > 0 ? tx * rec->ub[x] : tx * rec->lb[x]) - d <= c) {
          pre_remove_row(rec, R);
          continue;
        }
        // Here kk is the slack R leaves over S at the value of x where tx x is least.
        if (rec->col_type && rec->col_type[x] == 'B' && kk > 10 * tol) {
          if ((st = pre_keep_loaded_rows(env, rec))) break;
          if (tx > 0) {
            // Both settings of x keep their meaning: for S x + y <= 4 and R x + y + 5z <= 6, kk =
            // 2 gives x + y + 3z <= 4. At z = 1 the limit is still 1, at z = 0 it is now that of
            // S.
            pre_chg_row_coef(rec, R, x, a, sigma * (tx - kk), rec->counter);
            if (rsense == 'L') rec->row_hi[R] -= sigma * kk;
            else rec->row_lo[R] -= sigma * kk;
            rec->row_mag[R] += std::fabs(sigma * kk);
          } else {
            // The slack lies at x = 1, so the right-hand side stays: with S x + y <= 4, R x + y -
            // 5z <= 3 has d = -1 and kk = 4 and becomes x + y - z <= 3.
            pre_chg_row_coef(rec, R, x, a, sigma * (tx + kk), rec->counter);
          }
        }
      }
      ++matched;
    }
    // Resets the counts, including the -1 of rows already settled against this S, so the next
    // candidate can meet them afresh.
    for (int q = 0; q < ntouched; ++q) state[touched[q]] = 0;
    if (st) break;
    const double score = 20.0 * (rec->rows_removed - r0) + 40.0 * (rec->cols_removed - c0) +
                         10.0 * (rec->bound_changes - b0) + static_cast<double>(rec->coefs_changed - k0);
    // The budget follows the yield: without any reduction it shrinks to a tenth, while one removed
    // row in ten candidates gives 0.1 + 20 / 10 = 2.1 times B.
    mult = std::min(10.0, 0.1 + score / static_cast<double>(examined));
  }
  // Capped before the cast because E is a double and may exceed the integer range when the budget
  // is lifted.
  clk_charge(rec->counter, static_cast<uint64_t>(std::min(E, 1e18)));
  if (effort) *effort += std::min(1.0, E / B);
  release();
  return st;
}
