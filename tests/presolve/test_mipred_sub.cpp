// Rows of the reduction fixture table for the reductions that solve auxiliary
// problems: hydraulic lifting (hidden 1092) and the coefficient LP
// (VRN_PARAM_COEREDIND 3).  Each fires, keeps the enumerated optimum and every
// feasible point, and the postsolved point is feasible in the model as given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mipredfixture.h"

namespace {

using mipred::PresolveRun;
using mipred::ReductionCase;
using mipred::TinyMip;

// Default mask words with the other coefficient reductions of word 0 off
// (coefficient strengthening 22, tightening 29, knapsack lifting 46, cliques 43
// and 44) and primal reductions only, so that the row reaches the reduction as
// given.
void others_off(VRNENVptr env) {
  long long w = 562949953421312LL;
  for (int b : {22, 29, 43, 44, 46}) w |= 1LL << b;
  reinterpret_cast<Environment *>(env)->mip_params->reduction_mask_mip = w;
  // Primal reductions only: no dual argument settles a column first.
  VRNsetintparam(env, VRN_PARAM_REDUCE, 1);
}

std::vector<ReductionCase> cases() {
  std::vector<ReductionCase> v;
  {
    // 3x + 5y + 7z <= 14 becomes 3x + 3y + 3z <= 6; a second row keeps the
    // model from falling apart.
    TinyMip t;
    t.objsen = -1;
    t.obj = {2, 3, 4, 1};
    t.lb = {0, 0, 0, 0};
    t.ub = {1, 1, 1, 3};
    t.ctype = "BBBI";
    t.rows = {{3, 5, 7, 0}, {1, 0, 1, 1}};
    t.sense = "LL";
    t.rhs = {14, 3};
    v.push_back({"hydraulic lifting", t,
                 [](VRNENVptr env) {
                   others_off(env);
                   VRNsetintparam(env, 1092, 1);
                 },
                 [](const PresolveRun &r) { return r.text.find("Hydraulic lifting modified") != std::string::npos; }});
  }
  {
    // 3x + 3y + 5z <= 6 becomes x + y + 2z <= 2.
    TinyMip t;
    t.objsen = -1;
    t.obj = {2, 2, 3, 1};
    t.lb = {0, 0, 0, 0};
    t.ub = {1, 1, 1, 2};
    t.ctype = "BBBI";
    t.rows = {{3, 3, 5, 0}, {0, 1, 1, 1}};
    t.sense = "LL";
    t.rhs = {6, 2};
    v.push_back({"coefficient LP", t,
                 [](VRNENVptr env) {
                   others_off(env);
                   VRNsetintparam(env, VRN_PARAM_COEREDIND, 3);
                 },
                 [](const PresolveRun &r) { return r.coefs_changed > 0; }});
  }
  return v;
}

TEST(MipReductionsSub, TableRows) {
  for (const ReductionCase &c : cases()) mipred::check_reduction(c);
}

}  // namespace

namespace {

// Without the switches the lifting line is absent and fewer coefficients
// change: the table's rows fire by their own reductions.
TEST(MipReductionsSub, SwitchedOffTheyDoNotFire) {
  const std::vector<ReductionCase> v = cases();
  const PresolveRun h = mipred::presolve_once(v[0].model, others_off);
  EXPECT_EQ(h.text.find("Hydraulic lifting"), std::string::npos);
  const PresolveRun c = mipred::presolve_once(v[1].model, others_off);
  const PresolveRun c3 = mipred::presolve_once(v[1].model, v[1].settings);
  EXPECT_GT(c3.coefs_changed, c.coefs_changed);
}

}  // namespace
