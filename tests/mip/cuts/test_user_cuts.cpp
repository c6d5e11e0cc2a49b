// Loading the user cuts and lazy constraints of a problem into the MIP
// object's cut sets: the lines, the cut type chosen by the hidden parameter,
// and the failure when a lazy constraint cannot be held; a run with user cuts
// on a problem that the root presolves again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mip_check.h"
#include "mip_fixture.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/user_cuts.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Loaded : miptest::DenseMip {
  Loaded() : DenseMip({0, 0, 0}, {1, 1, 1}, "BBB", {{1, 1, 1}}, "L", {2}) {}
  // A model change frees the MIP object: it is prepared again first.
  std::string load(int lazy, int *status) {
    prepare();
    vtest::TextCapture out;
    VRNCHANNELptr ch = nullptr;
    VRNgetchannels(env, &ch, nullptr, nullptr, nullptr);
    VRNaddfuncdest(env, ch, &out, vtest::TextCapture::put);
    *status = cut_crush_user_rows(environment(), record(), record(), lazy);
    VRNdelfuncdest(env, ch, &out, vtest::TextCapture::put);
    return out.text;
  }
};

TEST(CutCrush, LinesTypesAndLazyFailure) {
  Loaded m;
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
  const double rhs[] = {1, 1};
  const int beg[] = {0, 2}, ind[] = {0, 1, 1, 2};
  const double val[] = {1, 1, 1, 1};
  ASSERT_EQ(VRNaddusercuts(m.env, m.lp, 2, 4, rhs, "LL", beg, ind, val, nullptr), 0);
  ASSERT_EQ(VRNaddlazyconstraints(m.env, m.lp, 1, 2, rhs, "L", beg, ind, val, nullptr), 0);
  int st = -1;
  std::string text = m.load(1, &st);
  ASSERT_EQ(st, 0);
  EXPECT_NE(text.find("Problem contains 2 user cuts.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Problem contains 1 lazy constraints.\n"), std::string::npos) << text;
  MipObject *mip = m.object();
  ASSERT_NE(mip, nullptr);
  ASSERT_EQ(cut_cutset_live_count(mip->cut_set_2), 2);
  EXPECT_EQ(mip->cut_set_2->cuts[0]->type, CUT_USERPURGE1);   // the hidden parameter's default
  EXPECT_EQ(mip->cut_set_2->cuts[0]->rank, 1);
  ASSERT_EQ(cut_cutset_live_count(mip->cut_set_3), 1);
  EXPECT_EQ(mip->cut_set_3->cuts[0]->type, CUT_TABLE);
  // Loading again rebuilds the sets rather than adding to them.
  text = m.load(1, &st);
  mip = m.object();
  EXPECT_EQ(cut_cutset_live_count(mip->cut_set_2), 2);
  // Silent with the display off; a lazy constraint that is not finite fails the load.
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 0), 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double bad[] = {1, nan};
  ASSERT_EQ(VRNaddlazyconstraints(m.env, m.lp, 1, 2, rhs, "L", beg, ind, bad, nullptr), 0);
  text = m.load(1, &st);
  EXPECT_EQ(st, VRNERR_PRESLV_CRUSHFORM);
  EXPECT_EQ(text, "");
  // User cuts of the same kind are only counted as not mapped.
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_EQ(VRNfreelazyconstraints(m.env, m.lp), 0);
  ASSERT_EQ(VRNaddusercuts(m.env, m.lp, 1, 2, rhs, "L", beg, ind, bad, nullptr), 0);
  text = m.load(1, &st);
  EXPECT_EQ(st, 0);
  EXPECT_NE(text.find("Could not crush 1 user cuts.\n"), std::string::npos) << text;
  EXPECT_EQ(cut_cutset_live_count(m.object()->cut_set_2), 2);
}

// User cuts on a knapsack whose root asks for a repeated presolve: the cuts
// are crushed through both presolves into the newest presolved problem, and
// the run with presolve on reaches the optimum of the enumeration, as the one
// with presolve off does.  The cuts: one that every point satisfies, a cover
// of the row, and a 'G' cut that holds everywhere.
TEST(UserCutsInTheRun, RepeatedPresolveWithUserCutsReachesTheOptimum) {
  const miptest::SmallMip t = miptest::random_knapsack(20, 1, 17);
  const double optimum = miptest::binary_optimum(t);
  // A minimal cover: the heaviest items until their weight exceeds the row's.
  std::vector<int> order(t.obj.size());
  for (size_t j = 0; j < order.size(); ++j) order[j] = static_cast<int>(j);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return t.rows[0][a] > t.rows[0][b]; });
  std::vector<int> cover;
  for (double w = 0; w <= t.rhs[0]; w += t.rows[0][order[cover.size()]]) cover.push_back(order[cover.size()]);
  struct Cuts {
    std::string what;
    std::vector<int> beg, ind;
    std::vector<double> val, rhs;
    std::string sense;
  };
  const std::vector<Cuts> table = {
      {"x0 <= 100", {0}, {0}, {1}, {100}, "L"},
      {"a cover", {0}, cover, std::vector<double>(cover.size(), 1.0), {static_cast<double>(cover.size()) - 1}, "L"},
      {"x0 <= 100, x1 + x2 >= -1", {0, 1}, {0, 1, 2}, {1, 1, 1}, {100, -1}, "LG"},
  };
  for (const Cuts &c : table) {
    for (int presolve : {1, 0}) {
      for (int threads : {1, 4}) {
        const std::string at =
            c.what + ", presolve " + std::to_string(presolve) + ", " + std::to_string(threads) + " threads";
        vtest::DenseModel m(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {},
                            {{VRN_PARAM_PREIND, presolve}, {VRN_PARAM_THREADS, threads}});
        ASSERT_EQ(VRNcopyctype(m.env, m.lp, t.ctype.c_str()), 0);
        ASSERT_EQ(VRNaddusercuts(m.env, m.lp, static_cast<int>(c.rhs.size()), static_cast<int>(c.ind.size()),
                                 c.rhs.data(), c.sense.c_str(), c.beg.data(), c.ind.data(), c.val.data(), nullptr),
                  0);
        ASSERT_EQ(VRNmipopt(m.env, m.lp), 0) << at << "\n" << m.out.text;
        // The fixture shows the fault only when the root presolves again.
        if (presolve) {
          EXPECT_NE(m.out.text.find("Repeating presolve."), std::string::npos) << at;
        }
        EXPECT_EQ(m.out.text.find("Could not crush"), std::string::npos) << at << "\n" << m.out.text;
        EXPECT_EQ(VRNgetstat(m.env, m.lp), 101) << at;
        double z = 0, bound = 0;
        ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0) << at;
        EXPECT_NEAR(z, optimum, 1e-9) << at;
        ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0) << at;
        EXPECT_NEAR(bound, optimum, 1e-6 * (1 + std::fabs(optimum))) << at;
        const auto check = miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), 1e-5);
        EXPECT_TRUE(check.feasible) << check.why << " at " << at;
        EXPECT_NEAR(check.objective, optimum, 1e-9) << at;
      }
    }
  }
}

}  // namespace
