// Presolve run on request (VRNpresolve) and what it leaves on the problem:
// a record also when nothing could be reduced (the presolved problem is then
// a copy of the problem, crush and uncrush the identity); the statuses
// VRNgetprestat reports; the presolved problem handed out by VRNgetredlp,
// which the caller may not free from under its record.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Small LPs on which no reduction applies: every row has several columns,
// no column is free, fixed, empty, singleton, dominated or parallel, and no
// row is redundant or forcing.  Optima worked out by hand.
struct Unreducible {
  const char *name;
  int objsen;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs, rng;
  double optimum;
};

const Unreducible kUnreducible[] = {
    // max x + y, x + 2y <= 4, 3x + y <= 6: optimum at (8/5, 6/5).
    {"two_rows", -1, {1, 1}, {0, 0}, {10, 10}, {{1, 2}, {3, 1}}, "LL", {4, 6}, {}, 14.0 / 5},
    // min 2x + 3y + z with x + y + z >= 3, x - y + 2z >= 1, 2x + y - z >= 0:
    // optimum 4 at (1, 0, 2), with duals (4/3, 0, 1/3).
    {"three_rows", 1, {2, 3, 1}, {0, 0, 0}, {8, 8, 8}, {{1, 1, 1}, {1, -1, 2}, {2, 1, -1}}, "GGG", {3, 1, 0},
     {}, 4.0},
    // A ranged row: 1 <= x + y <= 3 with min x + 2y, x - y <= 1: optimum 1 at (1, 0).
    {"ranged_row", 1, {1, 2}, {0, 0}, {5, 5}, {{1, 1}, {1, -1}}, "RL", {1, 1}, {2, 0}, 1.0},
};

void PrintTo(const Unreducible &u, std::ostream *os) { *os << u.name; }

class NothingReduced : public ::testing::TestWithParam<Unreducible> {};

TEST_P(NothingReduced, PresolveKeepsARecordWhoseMapsAreTheIdentity) {
  const Unreducible &t = GetParam();
  vtest::DenseModel M(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, t.rng);
  ASSERT_TRUE(M.lp);
  const int n = static_cast<int>(t.obj.size()), m = static_cast<int>(t.rows.size());
  ASSERT_EQ(VRNpresolve(M.env, M.lp, VRN_ALG_DUAL), 0);

  int prestat = -1;
  std::vector<int> pcstat(n, -9), prstat(m, -9), ocstat(n, -9), orstat(m, -9);
  ASSERT_EQ(VRNgetprestat(M.env, M.lp, &prestat, pcstat.data(), prstat.data(), ocstat.data(), orstat.data()), 0);
  EXPECT_EQ(prestat, 1);
  for (int j = 0; j < n; ++j) {
    EXPECT_EQ(pcstat[j], j);
    EXPECT_EQ(ocstat[j], j);
    EXPECT_EQ(VRNEgetorigcolind(M.env, M.lp, j), j);
  }
  for (int i = 0; i < m; ++i) {
    EXPECT_EQ(prstat[i], i);
    EXPECT_EQ(orstat[i], i);
    EXPECT_EQ(VRNEgetorigrowind(M.env, M.lp, i), i);
  }

  VRNCLPptr red = nullptr;
  ASSERT_EQ(VRNgetredlp(M.env, M.lp, &red), 0);
  ASSERT_NE(red, nullptr);
  VRNLPptr redw = const_cast<VRNLPptr>(red);
  EXPECT_EQ(VRNgetnumcols(M.env, redw), n);
  EXPECT_EQ(VRNgetnumrows(M.env, redw), m);
  EXPECT_EQ(VRNgetnumnz(M.env, redw), VRNgetnumnz(M.env, M.lp));

  // Crush and uncrush give back what they are given.
  std::vector<double> x(n), px(n, -7), ux(n, -7);
  for (int j = 0; j < n; ++j) x[j] = 0.25 + j;
  ASSERT_EQ(VRNcrushx(M.env, M.lp, x.data(), px.data()), 0);
  ASSERT_EQ(VRNuncrushx(M.env, M.lp, ux.data(), x.data()), 0);
  for (int j = 0; j < n; ++j) {
    EXPECT_EQ(px[j], x[j]);
    EXPECT_EQ(ux[j], x[j]);
  }
  std::vector<double> pi(m), ppi(m, -7), upi(m, -7);
  for (int i = 0; i < m; ++i) pi[i] = 1.5 - i;
  // (The presolved problem minimizes: a maximization's duals change sign.)
  ASSERT_EQ(VRNcrushpi(M.env, M.lp, pi.data(), ppi.data()), 0);
  for (int i = 0; i < m; ++i) EXPECT_EQ(ppi[i], t.objsen * pi[i]);
  ASSERT_EQ(VRNuncrushpi(M.env, M.lp, upi.data(), ppi.data()), 0);
  for (int i = 0; i < m; ++i) EXPECT_EQ(upi[i], pi[i]);

  // The presolved problem's optimum, uncrushed, is the problem's optimum.
  VRNLPptr clone = VRNcloneprob(M.env, red, nullptr);
  ASSERT_TRUE(clone);
  ASSERT_EQ(VRNdualopt(M.env, clone), 0);
  ASSERT_EQ(VRNgetstat(M.env, clone), VRN_STAT_OPTIMAL);
  std::vector<double> rx(n), rpi(m);
  ASSERT_EQ(VRNgetx(M.env, clone, rx.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetpi(M.env, clone, rpi.data(), 0, m - 1), 0);
  ASSERT_EQ(VRNuncrushx(M.env, M.lp, ux.data(), rx.data()), 0);
  ASSERT_EQ(VRNuncrushpi(M.env, M.lp, upi.data(), rpi.data()), 0);
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(M.env, M.lp, &model));
  vtest::OptimalityCheck tol;
  tol.absolute = true;
  EXPECT_EQ(vtest::optimality_fault(model, {.x = ux, .pi = upi}, tol), "");
  EXPECT_NEAR(vtest::objective_of(model, ux), t.optimum, 1e-9);
  VRNfreeprob(M.env, &clone);

  // An optimizer call afterwards still reaches the optimum.
  ASSERT_EQ(VRNlpopt(M.env, M.lp), 0);
  ASSERT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
  EXPECT_NEAR(vtest::objective_value(M.env, M.lp), t.optimum, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Models, NothingReduced, ::testing::ValuesIn(kUnreducible),
                         [](const ::testing::TestParamInfo<Unreducible> &i) { return std::string(i.param.name); });

}  // namespace

// A column singleton without cost absorbed into its row (the row's sides
// widened by the column's range) gets its value back from the row.  The
// presolved solution meets the widened row only within its tolerance: here
// 1000 x1 - 1000 x2 lies 1e-7 above its upper side 0, a relative 2e-11 of its
// terms.  The value the row asks of the column (-1e-7) is off its bounds
// [0, 1] by that much; the column is put on its bound, and the row keeps the
// error, small beside its terms.
TEST(PresolveOnDemand, UncrushedSlackColumnKeepsItsBounds) {
  // min x1 + 2 x2 with 1000 x1 - 1000 x2 + s = 0, x1 + x2 >= 10, x1 - 2 x2 <= 4,
  // 0 <= x1, x2 <= 100, 0 <= s <= 1.
  vtest::DenseModel M(1, {1, 2, 0}, {0, 0, 0}, {100, 100, 1}, {{1000, -1000, 1}, {1, 1, 0}, {1, -2, 0}}, "EGL",
                      {0, 10, 4});
  ASSERT_TRUE(M.lp);
  ASSERT_EQ(VRNpresolve(M.env, M.lp, VRN_ALG_DUAL), 0);
  int prestat = 0;
  std::vector<int> pcstat(3);
  ASSERT_EQ(VRNgetprestat(M.env, M.lp, &prestat, pcstat.data(), nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(prestat, 1);
  // The slack column is gone; x1 and x2 stay.
  ASSERT_LT(pcstat[2], 0);
  ASSERT_GE(pcstat[0], 0);
  ASSERT_GE(pcstat[1], 0);
  VRNCLPptr red = nullptr;
  ASSERT_EQ(VRNgetredlp(M.env, M.lp, &red), 0);
  ASSERT_TRUE(red);
  std::vector<double> prex(VRNgetnumcols(M.env, const_cast<VRNLPptr>(red)), 0.0);
  prex[pcstat[0]] = 5 + 1e-10;
  prex[pcstat[1]] = 5;
  std::vector<double> x(3, -1);
  ASSERT_EQ(VRNuncrushx(M.env, M.lp, x.data(), prex.data()), 0);
  EXPECT_EQ(x[0], 5 + 1e-10);
  EXPECT_EQ(x[1], 5);
  EXPECT_GE(x[2], 0.0);
  EXPECT_LE(x[2], 1.0);
  EXPECT_LE(std::fabs(1000 * x[0] - 1000 * x[1] + x[2]), 1e-9 * 5000);
}

// Two parallel one-sided rows that meet make one equality: VRNgetprestat
// reports -3 for an unpresolved inequality row whose presolved row is an
// equality, and that presolved row reads -1 in the presolved row statuses
// (no unpresolved row stands for it as it was).  Rows carried over unchanged
// map both ways.
TEST(PresolveOnDemand, InequalityMadeAnEqualityReadsMinusThree) {
  // min x + 2y + 3z with x + y >= 2 (row 0), 2x + 2y <= 4 (row 1, parallel,
  // meeting row 0), x + z >= 1, y + z >= 1, x - y + z <= 5, 0 <= x, y, z <= 10.
  vtest::DenseModel M(1, {1, 2, 3}, {0, 0, 0}, {10, 10, 10},
                      {{1, 1, 0}, {2, 2, 0}, {1, 0, 1}, {0, 1, 1}, {1, -1, 1}}, "GLGGL", {2, 4, 1, 1, 5}, {},
                      {{VRN_PARAM_AGGIND, 0}});  // the equality is not substituted away
  ASSERT_TRUE(M.lp);
  ASSERT_EQ(VRNpresolve(M.env, M.lp, VRN_ALG_PRIMAL), 0);
  int prestat = 0;
  std::vector<int> prstat(5, -9);
  ASSERT_EQ(VRNgetprestat(M.env, M.lp, &prestat, nullptr, prstat.data(), nullptr, nullptr), 0);
  ASSERT_EQ(prestat, 1);
  VRNCLPptr red = nullptr;
  ASSERT_EQ(VRNgetredlp(M.env, M.lp, &red), 0);
  ASSERT_TRUE(red);
  VRNLPptr redw = const_cast<VRNLPptr>(red);
  const int rm = VRNgetnumrows(M.env, redw);
  std::vector<char> rsense(std::max(rm, 1));
  if (rm > 0) {
    ASSERT_EQ(VRNgetsense(M.env, redw, rsense.data(), 0, rm - 1), 0);
  }
  std::vector<int> orstat(std::max(rm, 1), -9);
  ASSERT_EQ(VRNgetprestat(M.env, M.lp, nullptr, nullptr, nullptr, nullptr, orstat.data()), 0);
  // One of the two parallel rows is gone, the other one is the equality.
  int minus3 = 0;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    if (prstat[i] == -3) {
      ++minus3;
      EXPECT_LT(i, 2);
    } else if (prstat[i] >= 0) {
      ASSERT_LT(prstat[i], rm);
      EXPECT_EQ(orstat[prstat[i]], i);
    }
  }
  EXPECT_EQ(minus3, 1);
  int equalities = 0;
  for (int r = 0; r < rm; ++r)
    if (rsense[r] == 'E') {
      ++equalities;
      EXPECT_EQ(orstat[r], -1);
    }
  EXPECT_EQ(equalities, 1);
}

// The presolved problem VRNgetredlp hands out belongs to the presolve record.
// Freeing it through VRNfreeprob discards that record (as VRNfreepresolve
// does): the handle is nulled, the problem then has no presolved problem, and
// the problem itself stays whole (solved, freed later without a second free).
TEST(PresolveOnDemand, FreeingThePresolvedProblemDiscardsItsRecord) {
  for (const char *name : {"afiro", "sc50a", "adlittle"}) {
    SCOPED_TRACE(name);
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    ASSERT_TRUE(env);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNLPptr lp = vtest::read_netlib(env, name);
    ASSERT_TRUE(lp);
    ASSERT_EQ(VRNpresolve(env, lp, VRN_ALG_DUAL), 0);
    VRNCLPptr red = nullptr;
    ASSERT_EQ(VRNgetredlp(env, lp, &red), 0);
    ASSERT_TRUE(red);
    VRNLPptr handle = const_cast<VRNLPptr>(red);
    ASSERT_EQ(VRNfreeprob(env, &handle), 0);
    EXPECT_EQ(handle, nullptr);
    VRNCLPptr again = reinterpret_cast<VRNCLPptr>(&st);
    ASSERT_EQ(VRNgetredlp(env, lp, &again), 0);
    EXPECT_EQ(again, nullptr);
    int prestat = -1;
    ASSERT_EQ(VRNgetprestat(env, lp, &prestat, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(prestat, 0);
    std::vector<double> x(VRNgetnumcols(env, lp));
    EXPECT_EQ(VRNuncrushx(env, lp, x.data(), x.data()), 1103);
    ASSERT_EQ(VRNlpopt(env, lp), 0);
    EXPECT_TRUE(vtest::near_optimum(vtest::objective_value(env, lp), vtest::netlib_optimum(name)));
    EXPECT_EQ(VRNfreeprob(env, &lp), 0);
    EXPECT_EQ(VRNcloseVIRNO(&env), 0);
  }
}

// While the problem is being optimized its presolved problem is in use too:
// an LP callback that frees it gets 1804 and the solve goes on to the optimum.
TEST(PresolveOnDemand, ThePresolvedProblemOfAProblemBeingOptimizedIsNotFreed) {
  struct Probe {
    VRNENVptr env = nullptr;
    VRNLPptr lp = nullptr;
    int calls = 0, refused = 0, other = 0;
  } probe;
  int st = 0;
  probe.env = VRNopenVIRNO(&st);
  ASSERT_TRUE(probe.env);
  VRNsetintparam(probe.env, VRN_PARAM_SIMDISPLAY, 0);
  probe.lp = vtest::read_netlib(probe.env, "adlittle");
  ASSERT_TRUE(probe.lp);
  auto cb = [](VRNCENVptr, void *, int, void *handle) -> int {
    auto *p = static_cast<Probe *>(handle);
    VRNCLPptr red = nullptr;
    if (VRNgetredlp(p->env, p->lp, &red) != 0 || !red) return 0;
    ++p->calls;
    VRNLPptr h = const_cast<VRNLPptr>(red);
    const int s = VRNfreeprob(p->env, &h);
    if (s == 1804 && h == red) ++p->refused;
    else ++p->other;
    return 0;
  };
  ASSERT_EQ(VRNsetlpcallbackfunc(probe.env, cb, &probe), 0);
  ASSERT_EQ(VRNdualopt(probe.env, probe.lp), 0);
  ASSERT_EQ(VRNsetlpcallbackfunc(probe.env, nullptr, nullptr), 0);
  EXPECT_GT(probe.calls, 0);
  EXPECT_EQ(probe.refused, probe.calls);
  EXPECT_EQ(probe.other, 0);
  EXPECT_EQ(VRNgetstat(probe.env, probe.lp), VRN_STAT_OPTIMAL);
  EXPECT_TRUE(vtest::near_optimum(vtest::objective_value(probe.env, probe.lp), vtest::netlib_optimum("adlittle")));
  VRNfreeprob(probe.env, &probe.lp);
  VRNcloseVIRNO(&probe.env);
}
