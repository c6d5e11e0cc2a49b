// MIP starts on MIPLIB models: the optimal solution of an earlier solve as a
// complete start at every effort level defines the solution, is named in the
// summary and is the first incumbent (a solution limit of 1 ends the run with
// the known optimum, checked on the model); an infeasible start defines no
// solution and gives the warning, and the run still reaches the optimum; the
// starts-only flag gives 103 and 104.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip_check.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

struct Started : miptest::MiplibModel {
  explicit Started(const std::string &name) : miptest::MiplibModel(name) {
    VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
    VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    VRNgetchannels(env, &res, &warn, &err, &log);
    VRNaddfuncdest(env, res, &out, &vtest::TextCapture::put);
    VRNaddfuncdest(env, warn, &out, &vtest::TextCapture::put);
  }
  void add(const std::vector<double> &x, int effort) {
    std::vector<int> ind(x.size());
    for (size_t j = 0; j < x.size(); ++j) ind[j] = static_cast<int>(j);
    const int beg = 0;
    ASSERT_EQ(VRNaddmipstarts(env, lp, 1, static_cast<int>(x.size()), &beg, ind.data(), x.data(), &effort, nullptr),
              0);
  }
  vtest::TextCapture out;
};

// The optimal solution found by a plain solve of the model.
std::vector<double> solved(const std::string &name, double *z) {
  miptest::MiplibModel m(name);
  EXPECT_EQ(m.read, 0);
  EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetobjval(m.env, m.lp, z), 0);
  return miptest::incumbent_x(m.env, m.lp);
}

class MiplibStarts : public ::testing::TestWithParam<const char *> {};

TEST_P(MiplibStarts, OptimalStartIsTheFirstIncumbentAtEveryLevel) {
  const std::string name = GetParam();
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
  double z0 = 0;
  const std::vector<double> x = solved(name, &z0);
  ASSERT_FALSE(x.empty());
  ASSERT_NEAR(z0, optimum, 1e-6 * std::max(1.0, std::fabs(optimum)));
  for (int level = 0; level <= 5; ++level) {
    SCOPED_TRACE(level);
    Started s(name);
    ASSERT_EQ(s.read, 0);
    VRNsetintparam(s.env, VRN_PARAM_MIPDISPLAY, 3);
    VRNsetlongparam(s.env, VRN_PARAM_INTSOLLIM, 1);
    s.add(x, level);
    ASSERT_EQ(VRNmipopt(s.env, s.lp), 0) << s.out.text;
    EXPECT_EQ(VRNgetstat(s.env, s.lp), 104) << s.out.text;
    EXPECT_TRUE(has(s.out.text, "MIP start 'm1' defined solution with objective ")) << s.out.text;
    EXPECT_TRUE(has(s.out.text, "1 of 1 MIP starts provided solutions.\n")) << s.out.text;
    double z = 0;
    ASSERT_EQ(VRNgetobjval(s.env, s.lp, &z), 0);
    EXPECT_NEAR(z, optimum, 1e-6 * std::max(1.0, std::fabs(optimum)));
    double epint = 0;
    VRNgetdblparam(s.env, VRN_PARAM_EPINT, &epint);
    const miptest::IncumbentCheck c = miptest::check_incumbent(s.env, s.lp, miptest::incumbent_x(s.env, s.lp), epint);
    EXPECT_TRUE(c.feasible) << c.why;
  }
}

TEST_P(MiplibStarts, InfeasibleStartAndStartsOnly) {
  const std::string name = GetParam();
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
  {
    Started s(name);
    VRNsetintparam(s.env, VRN_PARAM_MIPDISPLAY, 3);
    const int n = VRNgetnumcols(s.env, s.lp);
    std::vector<double> ub(n);
    ASSERT_EQ(VRNgetub(s.env, s.lp, ub.data(), 0, n - 1), 0);
    // Every column at its upper bound breaks some row of these models; the
    // test checks that itself first.
    ASSERT_FALSE(miptest::check_incumbent(s.env, s.lp, ub, 1e-9).feasible);
    s.add(ub, 1);
    ASSERT_EQ(VRNmipopt(s.env, s.lp), 0) << s.out.text;
    EXPECT_TRUE(has(s.out.text, "MIP start 'm1' defined no solution.\n")) << s.out.text;
    EXPECT_TRUE(has(s.out.text, "Warning:  No solution found from 1 MIP starts.\n")) << s.out.text;
    double z = 0;
    ASSERT_EQ(VRNgetobjval(s.env, s.lp, &z), 0);
    EXPECT_NEAR(z, optimum, 1e-6 * std::max(1.0, std::fabs(optimum)));
  }
  double z0 = 0;
  const std::vector<double> x = solved(name, &z0);
  for (const bool good : {false, true}) {
    Started s(name);
    const int n = VRNgetnumcols(s.env, s.lp);
    std::vector<double> ub(n);
    VRNgetub(s.env, s.lp, ub.data(), 0, n - 1);
    s.add(good ? x : ub, 1);
    mip_set_starts_only(mip_start_store(reinterpret_cast<vrnlp *>(s.lp)), 1);
    ASSERT_EQ(VRNmipopt(s.env, s.lp), 0);
    EXPECT_EQ(VRNgetstat(s.env, s.lp), good ? 104 : 103);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, MiplibStarts, ::testing::Values("p0033", "p0282", "misc03"));

}  // namespace
