// The known optimal solutions of the MIPLIB 3 models stay feasible in the
// working model of the presolve record after each primal binary and
// implication reduction (knapsack lifting, transitive implication rows,
// two-value columns made binary, row-subset dominance, switched equality
// aggregation), run one after the other on the record as the MIP presolve
// sets it up.  The reference point follows the reductions that change what a
// column means (the two-value columns); columns aggregated out leave the
// rows they were in.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip_check.h"
#include "presolve/records/record_int.h"
#include "presolve/records/edits.h"
#include "presolve/presolve.h"
#include "presolve/integer/integer.h"
#include "presolve/setup/setup.h"
#include "presolve/records/lifecycle.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"

namespace {

// The first violation of x in the record's working model, or "".
std::string violation(const PresolveRecord *rec, const double *x) {
  for (int j = 0; j < rec->orig_cols; ++j) {
    if (rec->col_active[j] < 0) continue;
    const double t = 1e-6 * std::max(1.0, std::fabs(x[j]));
    if (x[j] < rec->lb[j] - t || x[j] > rec->ub[j] + t)
      return "column " + std::to_string(j) + " at " + std::to_string(x[j]) + " outside [" + std::to_string(rec->lb[j]) +
             ", " + std::to_string(rec->ub[j]) + "]";
  }
  for (int i = 0; i < rec->orig_rows; ++i) {
    if (rec->row_active[i] < 0) continue;
    double a = 0, mag = 1;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      const int j = rec->row_ind[k];
      if (rec->col_active[j] < 0) continue;
      a += rec->row_val[k] * x[j];
      mag = std::max(mag, std::fabs(rec->row_val[k] * x[j]));
    }
    const double t = 1e-6 * mag;
    if ((!pre_is_inf(rec->row_lo[i]) && a < rec->row_lo[i] - t) || (!pre_is_inf(rec->row_hi[i]) && a > rec->row_hi[i] + t))
      return "row " + std::to_string(i) + " activity " + std::to_string(a) + " outside [" +
             std::to_string(rec->row_lo[i]) + ", " + std::to_string(rec->row_hi[i]) + "]";
  }
  return "";
}

}  // namespace

TEST(MipReductionsReference, KnownSolutionsStayFeasibleAfterEachPrimalReduction) {
  const char *names[] = {"p0033",   "p0282",  "p2756", "stein27", "stein45", "enigma",   "bell3a",   "bell5",
                         "blend2",  "dsbmip", "fixnet6", "gen",   "gesa2_o", "gesa3",    "gesa3_o",  "gt2",
                         "khb05250", "misc03", "mas76", "pp08aCUTS", "qiu",  "qnet1_o",  "rentacar", "rgn",
                         "set1ch",  "vpm1",   "10teams", "air03"};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    miptest::MiplibModel M(name);
    ASSERT_EQ(M.read, 0);
    std::vector<double> x = miptest::known_solution(M.env, M.lp, name);
    ASSERT_FALSE(x.empty());
    vrnlp *lp = M.lp;
    Environment *env = M.env;
    const int32_t probtype = lp->probtype;
    lp->probtype = LP_PROB_LP;
    ASSERT_EQ(pre_setup_presolve(env, lp, VRN_ALG_DUAL, nullptr), 0);
    lp->probtype = probtype;
    PresolveRecord *rec = lp->presolve;
    ASSERT_NE(rec, nullptr);
    const int n0 = static_cast<int>(x.size());
    if (rec->orig_cols != n0) {
      pre_discard_presolve(env, lp);
      continue;  // the working model has columns beyond the loaded ones
    }
    rec->col_type = pre_alloc<char>(env, rec->col_cap);
    rec->row_int_count = pre_alloc<int>(env, rec->orig_rows);
    for (int j = 0; j < n0; ++j) rec->col_type[j] = lp->data->ctype[j];
    pre_compute_row_activity_bounds(rec);
    pre_count_integer_columns_per_row(rec, rec->counter);
    if (!rec->vargcd) {
      ASSERT_EQ(pre_vargcd_create(env, rec->orig_cols, rec->col_type, &rec->vargcd), 0);
    }
    rec->reference_x = pre_alloc<double>(env, rec->col_cap);
    for (int j = 0; j < n0; ++j) rec->reference_x[j] = x[j];
    ASSERT_EQ(violation(rec, rec->reference_x), "") << "as loaded";
    const char *steps[] = {"knapsack lifting", "transitive rows", "two-value columns", "row-subset dominance",
                           "switched equalities"};
    for (int s = 0; s < 5; ++s) {
      double effort = 0;
      int st = 0;
      switch (s) {
        case 0: st = pre_lift_binary_knapsacks(env, rec); break;
        case 1: st = pre_remove_transitive_implications(env, rec); break;
        case 2: st = pre_two_value_columns_to_binary(env, rec); break;
        case 3: st = pre_row_subset_dominance(env, lp, rec, &effort); break;
        default: st = pre_switch_aggregate(env, rec); break;
      }
      ASSERT_EQ(st, 0) << steps[s];
      EXPECT_EQ(violation(rec, rec->reference_x), "") << "after " << steps[s];
    }
    pre_discard_presolve(env, lp);
  }
}
