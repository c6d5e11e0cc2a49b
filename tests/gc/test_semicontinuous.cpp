// Semi-continuous and semi-integer columns: the reformulation's switches and
// rows, and MIP solves that must reach the optimum of the test's hand model
// (explicit binary and linking rows) and of an enumeration of the switches,
// negative lower bounds included.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gc/gc.h"
#include "problem/problem.h"
#include "gcsolve.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using gctest::optimal;

using SemiCase = gctest::MipCase;

const std::vector<SemiCase> &cases() {
  static const std::vector<SemiCase> v = {
      // min cost with a demand: x0 semi-continuous in {0} u [2, 50].
      {"demand", 1, {1, 3}, {2, 0}, {50, 10}, "SC", {{1, 1}}, "G", {1.5}},
      // The lower bound is negative: {0} u [-3, 5] is all of [-3, 5]; the
      // minimum takes -3 (a bound raised to 0 would give 0).
      {"negative_lower_bound", 1, {1, 0}, {-3, 0}, {5, 1}, "SC", {{1, 1}}, "G", {-10}},
      // Semi-integer: {0} u {3, ..., 7}, the row wants 2.5 at least.
      {"semi_integer", 1, {1, 0.2}, {3, 0}, {7, 10}, "NC", {{1, 1}}, "G", {2.5}},
      // An upper bound too large for the linking row's big-M takes the
      // indicator road.
      {"large_upper_bound", -1, {-1, 1}, {4, 0}, {20000, 6}, "SC", {{-1, 1}}, "L", {-4.5}},
  };
  return v;
}

class SemiSolve : public ::testing::TestWithParam<std::tuple<SemiCase, int>> {};

TEST_P(SemiSolve, MatchesEnumerationOfTheSwitches) {
  const SemiCase &c = std::get<0>(GetParam());
  const int preind = std::get<1>(GetParam());
  // The reference: each semi column either fixed at 0 or held in [l, u]
  // (integer for 'N'), every combination solved as an ordinary MIP.
  std::vector<int> semi;
  for (size_t j = 0; j < c.ctype.size(); ++j)
    if (c.ctype[j] == 'S' || c.ctype[j] == 'N') semi.push_back(static_cast<int>(j));
  bool found = false;
  double best = 0;
  for (int mask = 0; mask < (1 << semi.size()); ++mask) {
    std::vector<double> lb = c.lb, ub = c.ub;
    std::string t = c.ctype;
    for (size_t q = 0; q < semi.size(); ++q) {
      const int j = semi[q];
      t[j] = c.ctype[j] == 'S' ? 'C' : 'I';
      if (!((mask >> q) & 1)) lb[j] = ub[j] = 0;
      if (ub[j] >= 1e20) ub[j] = 1e6;  // finite for the reference
    }
    SemiCase r = c;
    r.lb = lb;
    r.ub = ub;
    r.ctype = t;
    double z = 0;
    std::vector<double> rx;
    if (!optimal(gctest::solve(r, 1, [](VRNENVptr, VRNLPptr) {}, &z, &rx))) continue;
    if (!found || c.objsen * z < c.objsen * best) best = z;
    found = true;
  }
  ASSERT_TRUE(found);
  vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs, {}, {{VRN_PARAM_PREIND, preind}});
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, c.ctype.c_str()), 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int st = VRNgetstat(m.env, m.lp);
  ASSERT_TRUE(optimal(st)) << st;
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, best, 1e-6 * (1 + std::fabs(best)));
  // The incumbent keeps every semi column at 0 or inside its bounds.
  std::vector<double> x(c.obj.size());
  ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
  for (int j : semi) {
    const bool zero = std::fabs(x[j]) <= 1e-6;
    EXPECT_TRUE(zero || (x[j] >= c.lb[j] - 1e-6 && x[j] <= c.ub[j] + 1e-6)) << x[j];
    if (c.ctype[j] == 'N') {
      EXPECT_NEAR(x[j], std::round(x[j]), 1e-5);
    }
  }
  // The user's problem keeps its types and bounds.
  char t[8] = {0};
  ASSERT_EQ(VRNgetctype(m.env, m.lp, t, 0, static_cast<int>(x.size()) - 1), 0);
  EXPECT_EQ(std::string(t, x.size()), c.ctype);
}

INSTANTIATE_TEST_SUITE_P(Cases, SemiSolve, ::testing::Combine(::testing::ValuesIn(cases()), ::testing::Values(0, 1)),
                         gctest::case_name<SemiSolve::ParamType>);

// The rows and switches themselves, on a working copy.
TEST(SemiReformulation, SwitchesRowsAndNames) {
  struct Case {
    double lb, ub;
    int numerical;
    char type;
    int rows, indicators;
    double new_lb;
    char new_type;
  } table[] = {
      {2, 50, 0, 'S', 2, 0, 0, 'C'},        // x - 2z >= 0, x - 50z <= 0
      {2, 1e20, 0, 'S', 1, 1, 0, 'C'},      // z = 0 -> x <= 0 instead of the second row
      {2, 20000, 0, 'S', 1, 1, 0, 'C'},     // at the default big-M limit
      {2, 12, 1, 'S', 1, 1, 0, 'C'},        // numerical emphasis: limit 10
      {2, 50, 0, 'N', 2, 0, 0, 'I'},
      {-3, 5, 0, 'S', 2, 0, -3, 'C'},       // the negative bound stays
  };
  for (const Case &c : table) {
    SCOPED_TRACE(std::to_string(c.lb) + " " + std::to_string(c.ub));
    vtest::DenseModel m(1, {1}, {c.lb}, {c.ub}, {{1}}, "G", {0}, {},
                        {{VRN_PARAM_NUMERICALEMPHASIS, c.numerical}});
    const char t[2] = {c.type, 0};
    ASSERT_EQ(VRNcopyctype(m.env, m.lp, t), 0);
    auto *env = reinterpret_cast<Environment *>(m.env);
    auto *lp = reinterpret_cast<vrnlp *>(m.lp);
    ASSERT_TRUE(gc_search_needs_reformulation(lp));
    ASSERT_EQ(semi_reformulate(env, lp), 0);
    EXPECT_EQ(VRNgetnumcols(m.env, m.lp), 2);
    EXPECT_EQ(VRNgetnumrows(m.env, m.lp), 1 + c.rows);
    EXPECT_EQ(VRNgetnumindconstrs(m.env, m.lp), c.indicators);
    char types[3] = {0};
    ASSERT_EQ(VRNgetctype(m.env, m.lp, types, 0, 1), 0);
    EXPECT_EQ(types[0], c.new_type);
    EXPECT_EQ(types[1], 'B');
    double lb = 1;
    ASSERT_EQ(VRNgetlb(m.env, m.lp, &lb, 0, 0), 0);
    EXPECT_EQ(lb, c.new_lb);
    // The first linking row keeps the lower bound: x - l z >= 0.
    int nz = 0, beg = 0, ind[2], surplus = 0;
    double val[2];
    ASSERT_EQ(VRNgetrows(m.env, m.lp, &nz, &beg, ind, val, 2, &surplus, 1, 1), 0);
    ASSERT_EQ(nz, 2);
    EXPECT_EQ(val[ind[0] == 1 ? 0 : 1], -c.lb);
  }
}

TEST(SemiReformulation, NamesAndTheSwitchValues) {
  vtest::DenseModel m(1, {1}, {2}, {50}, {{1}}, "G", {0});
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, "S"), 0);
  const char *cn[1] = {"cap"};
  ASSERT_EQ(VRNchgcolname(m.env, m.lp, 1, std::vector<int>{0}.data(), const_cast<char **>(cn)), 0);
  const char *rn[1] = {"r"};
  ASSERT_EQ(VRNchgrowname(m.env, m.lp, 1, std::vector<int>{0}.data(), const_cast<char **>(rn)), 0);
  auto *env = reinterpret_cast<Environment *>(m.env);
  auto *lp = reinterpret_cast<vrnlp *>(m.lp);
  double *x = static_cast<double *>(mem_alloc(env->allocator, sizeof(double)));
  x[0] = 0.9;
  ASSERT_EQ(gc_reformulate_constraints(env, lp, &x, 0, nullptr), 0);
  EXPECT_EQ(x[1], 0.0);  // 0.9 < 2 / 2
  x[0] = 1;
  ASSERT_EQ(gc_fill_aux_columns(env, lp, x), 0);
  EXPECT_EQ(x[1], 1.0);
  mem_free(env->allocator, &x);
  int idx = -1;
  EXPECT_EQ(VRNgetcolindex(m.env, m.lp, "SCBV_cap", &idx), 0);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(VRNgetrowindex(m.env, m.lp, "SCLB_cap", &idx), 0);
  EXPECT_EQ(VRNgetrowindex(m.env, m.lp, "SCUB_cap", &idx), 0);
}

}  // namespace

namespace {

// A switched column without a finite bound cannot be written with big-M rows:
// its switch is an indicator the search enforces, and the problem is left as
// it was.  min 0.1 x0 + x1, x0 + x1 >= 3, x0 in {0} or [4, inf), x1 in
// [0, 6]: x0 = 3 is cut off, x0 = 4 (0.4) beats x1 = 3 (3).
TEST(SemiReformulation, UnboundedSwitchedColumnIsEnforced) {
  for (int preind : {0, 1}) {
    SCOPED_TRACE(preind);
    vtest::DenseModel m(1, {0.1, 1}, {4, 0}, {1e20, 6}, {{1, 1}}, "G", {3}, {}, {{VRN_PARAM_PREIND, preind}});
    ASSERT_EQ(VRNcopyctype(m.env, m.lp, "SC"), 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    ASSERT_EQ(VRNgetstat(m.env, m.lp), 101);
    double z = 0, x[2] = {0, 0};
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    ASSERT_EQ(VRNgetx(m.env, m.lp, x, 0, 1), 0);
    EXPECT_NEAR(z, 0.4, 1e-6);
    EXPECT_TRUE(std::fabs(x[0]) <= 1e-6 || x[0] >= 4 - 1e-6) << x[0];
    EXPECT_GE(x[0] + x[1], 3 - 1e-6);
    EXPECT_EQ(VRNgetnumcols(m.env, m.lp), 2);
    EXPECT_EQ(VRNgetnumrows(m.env, m.lp), 1);
  }
  // An indicator whose linear part is unbounded: z = 1 -> x0 <= 3 with x0 in
  // [0, inf), x0 + 10 z >= 12, min x0 - 5 z: z = 1, x0 = 2 (-3) beats z = 0,
  // x0 = 12 (12).
  for (int preind : {0, 1}) {
    SCOPED_TRACE(preind);
    vtest::DenseModel n(1, {1, -5}, {0, 0}, {1e20, 1}, {{1, 10}}, "G", {12}, {}, {{VRN_PARAM_PREIND, preind}});
    ASSERT_EQ(VRNcopyctype(n.env, n.lp, "CB"), 0);
    const int x[1] = {0};
    const double one[1] = {1};
    ASSERT_EQ(VRNaddindconstr(n.env, n.lp, 1, 0, 1, 3.0, 'L', x, one, nullptr), 0);
    ASSERT_EQ(VRNmipopt(n.env, n.lp), 0);
    ASSERT_EQ(VRNgetstat(n.env, n.lp), 101);
    double z = 0, v[2] = {0, 0};
    ASSERT_EQ(VRNgetobjval(n.env, n.lp, &z), 0);
    ASSERT_EQ(VRNgetx(n.env, n.lp, v, 0, 1), 0);
    EXPECT_NEAR(z, -3, 1e-6);
    EXPECT_TRUE(v[1] < 0.5 || v[0] <= 3 + 1e-6);
    EXPECT_EQ(VRNgetnumindconstrs(n.env, n.lp), 1);
  }
}

}  // namespace

namespace {

// The priority order grows by the switches, each with the priority and
// direction of the column it controls.
TEST(SemiReformulation, PriorityOrderGetsTheSwitches) {
  vtest::DenseModel m(1, {1, 1, 1}, {2, 0, 3}, {50, 5, 9}, {{1, 1, 1}}, "G", {1});
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, "SIN"), 0);
  const int ind[2] = {2, 1}, pri[2] = {7, 4}, dir[2] = {1, -1};
  ASSERT_EQ(VRNcopyorder(m.env, m.lp, 2, ind, pri, dir), 0);
  auto *env = reinterpret_cast<Environment *>(m.env);
  auto *lp = reinterpret_cast<vrnlp *>(m.lp);
  ASSERT_EQ(semi_reformulate(env, lp), 0);
  const PriorityOrder *o = lp->mip->order;
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->count, 4);
  // Switch 3 controls column 0 (no entry), switch 4 column 2 (priority 7, up).
  EXPECT_EQ(o->indices[2], 3);
  EXPECT_EQ(o->priorities[2], 0);
  EXPECT_EQ(o->indices[3], 4);
  EXPECT_EQ(o->priorities[3], 7);
  EXPECT_EQ(o->directions[3], 1);
  // The solve on a copy keeps the user's order on the user's problem.
  vtest::DenseModel u(1, {1, 1, 1}, {2, 0, 3}, {50, 5, 9}, {{1, 1, 1}}, "G", {1});
  ASSERT_EQ(VRNcopyctype(u.env, u.lp, "SIN"), 0);
  ASSERT_EQ(VRNcopyorder(u.env, u.lp, 2, ind, pri, dir), 0);
  ASSERT_EQ(VRNmipopt(u.env, u.lp), 0);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(u.env, u.lp, &z), 0);
  EXPECT_NEAR(z, 1, 1e-9);  // x1 = 1
  EXPECT_EQ(reinterpret_cast<vrnlp *>(u.lp)->mip->order->count, 2);
}

}  // namespace
