// The presolve road of a mixed-integer problem: every integer column that is
// not fixed stays in the presolved problem with its type, a known optimal
// solution crushed into the presolved space stays feasible there with the same
// objective, and uncrushed it is feasible in the model as read with the same
// integer values (equal columns merged for their sum: the same sum); a problem that presolve eliminates entirely ends optimal
// with presolve's values (or infeasible when they cannot beat the cutoff).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/presolve/road.h"
#include "mip_check.h"
#include "presolve/mip_road/mip_road.h"
#include "presolve/records/lifecycle.h"
#include "presolve/presolve.h"
#include "problem/model/problem_record.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

using Model = miptest::MiplibModel;

class MipPresolveRoad : public ::testing::TestWithParam<std::string> {};

TEST_P(MipPresolveRoad, IntegersStayAndTheKnownSolutionSurvives) {
  const std::string name = GetParam();
  Model m(name);
  ASSERT_EQ(m.read, 0);
  const auto xs = miptest::known_solution(m.env, m.lp, name);
  ASSERT_FALSE(xs.empty());
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
  const int n = VRNgetnumcols(m.env, m.lp);
  std::vector<char> ctype(n);
  std::vector<double> lb(n), ub(n);
  VRNgetctype(m.env, m.lp, ctype.data(), 0, n - 1);
  VRNgetlb(m.env, m.lp, lb.data(), 0, n - 1);
  VRNgetub(m.env, m.lp, ub.data(), 0, n - 1);

  // Primal reductions only: they keep every feasible point, so the known
  // solution must survive them.  Dual reductions keep an optimal value but may
  // cut off this particular optimum (p2756's dominated columns do); the
  // MIPLIB suites check that the optimal value survives them.
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_REDUCE, 1), 0);
  ASSERT_EQ(pre_mip_presolve(E(m.env), L(m.lp), 0, nullptr), 0);
  if (!L(m.lp)->presolve) GTEST_SKIP() << "nothing reduced";
  vrnlp *red = nullptr;
  pre_get_presolved_problem(E(m.env), L(m.lp), &red);
  ASSERT_NE(red, nullptr);
  auto *R = reinterpret_cast<VRNLPptr>(red);
  const int rn = VRNgetnumcols(m.env, R);
  std::vector<char> rtype(rn);
  ASSERT_EQ(VRNgetctype(m.env, R, rtype.data(), 0, rn - 1), 0);

  // Every integer column that is not fixed keeps its type; one the integer
  // reductions removed (fixed, or defined through a binary) must come back
  // with the known solution's value, which the uncrush check below tests.
  std::vector<int> crush(std::max(L(m.lp)->presolve->orig_cols, 1));
  ASSERT_EQ(post_build_crush_map_mip(E(m.env), L(m.lp), crush.data()), 0);
  // A general integer column whose presolved bounds lie in [0, 1] may come
  // back as a binary.
  std::vector<double> rlb(rn), rub(rn);
  VRNgetlb(m.env, R, rlb.data(), 0, rn - 1);
  VRNgetub(m.env, R, rub.data(), 0, rn - 1);
  for (int j = 0; j < n; ++j) {
    if ((ctype[j] != 'B' && ctype[j] != 'I') || ub[j] - lb[j] <= 1e-10) continue;
    if (crush[j] < 0) continue;
    const int k = crush[j];
    if (ctype[j] == 'I' && rtype[k] == 'B' && rlb[k] >= 0 && rub[k] <= 1) continue;
    EXPECT_EQ(rtype[k], ctype[j]) << "column " << j;
  }

  // The known solution in the presolved space: feasible there, and its
  // objective (a minimisation there) is the optimum times the sense.
  std::vector<double> prex(rn, 0.0);
  ASSERT_EQ(post_crush_x_mip(E(m.env), L(m.lp), xs.data(), prex.data()), 0);
  const double sense = VRNgetobjsen(m.env, m.lp);
  const double scale = std::max(1.0, std::fabs(optimum));
  const auto in_reduced = miptest::check_incumbent(m.env, R, prex, 1e-5, 1e-6);
  EXPECT_TRUE(in_reduced.feasible) << in_reduced.why;
  EXPECT_NEAR(in_reduced.objective, sense * optimum, 1e-6 * scale);

  // Back again: feasible in the model as read, the same integer values; of
  // equal columns merged into one for their sum (compact records of code -3)
  // only the sum is kept, so each such group keeps its sum.
  std::vector<double> back(n, 0.0);
  ASSERT_EQ(post_uncrush_x_mip(E(m.env), L(m.lp), back.data(), prex.data(), n), 0);
  const auto in_original = miptest::check_incumbent(m.env, m.lp, back, 1e-5, 1e-6);
  EXPECT_TRUE(in_original.feasible) << in_original.why;
  EXPECT_NEAR(in_original.objective, optimum, 1e-6 * scale);
  std::vector<int> group(n);
  for (int j = 0; j < n; ++j) group[j] = j;
  auto root = [&](int j) {
    while (group[j] != j) j = group[j] = group[group[j]];
    return j;
  };
  for (const ColumnDefinition *d = L(m.lp)->presolve->definitions; d; d = d->next)
    if (d->count == 3 && d->ind[0] == -3 && d->col < n && d->ind[2] >= 0 && d->ind[2] < n)
      group[root(d->ind[2])] = root(d->col);
  std::vector<double> sum_back(n, 0.0), sum_known(n, 0.0);
  std::vector<int> members(n, 0);
  for (int j = 0; j < n; ++j) {
    const int r = root(j);
    sum_back[r] += back[j];
    sum_known[r] += xs[j];
    ++members[r];
  }
  for (int j = 0; j < n; ++j) {
    if (ctype[j] != 'B' && ctype[j] != 'I') continue;
    const int r = root(j);
    if (members[r] == 1) {
      EXPECT_NEAR(back[j], xs[j], 1e-6) << "column " << j;
    } else if (r == j) {
      EXPECT_NEAR(sum_back[r], sum_known[r], 1e-6) << "merged group of column " << j;
    }
  }
  pre_discard_presolve(E(m.env), L(m.lp));
}

INSTANTIATE_TEST_SUITE_P(KnownSolutions, MipPresolveRoad,
                         ::testing::Values("p0033", "p0282", "khb05250", "bell5", "bell3a", "dsbmip", "gen", "blend2",
                                           "misc03", "vpm1", "fixnet6", "gesa2_o", "pp08aCUTS",
                                           "set1ch", "qnet1_o", "rentacar", "gt2", "p2756"),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

// min x + 2 y, x integer fixed at 2, y continuous in [0, 10], y - x >= 1:
// presolve fixes x, turns the row into y >= 3 and fixes y at 3 by its cost, so
// nothing is left to search.
struct Eliminated : vtest::DenseModel {
  Eliminated() : vtest::DenseModel(1, {1, 2}, {2, 0}, {2, 10}, {{-1, 1}}, "G", {1}) {
    EXPECT_EQ(VRNcopyctype(env, lp, "IC"), 0);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  }
};

TEST(MipPresolveRoad, EverythingEliminatedEndsOptimalWithPresolvesValues) {
  Eliminated m;
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
  double z = 0, bound = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, 8, 1e-9);
  ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
  EXPECT_NEAR(bound, 8, 1e-9);
  const auto x = miptest::incumbent_x(m.env, m.lp);
  ASSERT_EQ(x.size(), 2u);
  EXPECT_NEAR(x[0], 2, 1e-9);
  EXPECT_NEAR(x[1], 3, 1e-9);
  EXPECT_EQ(VRNgetnodecnt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetnodeleftcnt(m.env, m.lp), 0);
  // The presolve record is gone after the run.
  int prestat = -1;
  ASSERT_EQ(VRNgetprestat(m.env, m.lp, &prestat, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(prestat, 0);
}

TEST(MipPresolveRoad, EverythingEliminatedAboveTheCutoffIsInfeasible) {
  Eliminated m;
  VRNsetdblparam(m.env, VRN_PARAM_CUTUP, 7.5);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 103);
  double z = 0;
  EXPECT_NE(VRNgetobjval(m.env, m.lp, &z), 0);
}

TEST(MipPresolveRoad, PresolveOffGivesTheSameAnswer) {
  for (int preind : {1, 0}) {
    Eliminated m;
    VRNsetintparam(m.env, VRN_PARAM_PREIND, preind);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, 8, 1e-9);
  }
}

}  // namespace

namespace {

// y's only row, 2 x1 + 2 x2 + 2 x3 + y <= 3, follows from the clique
// x1 + x2 + x3 <= 1 and goes before the clique-aware implied bounds; these
// raise z to 2 (2 x1 + 2 x2 + z >= 4 under the same clique), and within the
// same step y, in no row, is fixed at the minimiser 0.3 of its objective
// 0.5 y^2 - 0.3 y.
TEST(MipPresolveRoad, CliqueBoundsFixTheQuadraticColumnsTheyLeaveWithoutRows) {
  vtest::DenseModel d(1, {-1, -1, -1, 1, -0.3}, {0, 0, 0, 0, 0}, {1, 1, 1, 3, 1},
                      {{1, 1, 1, 0, 0}, {2, 2, 2, 0, 1}, {2, 2, 0, 1, 0}}, "LLG", {1, 3, 4});
  const int cols[] = {0, 1, 2, 3, 4};
  const char types[] = {'B', 'B', 'B', 'C', 'C'};
  ASSERT_EQ(VRNchgctype(d.env, d.lp, 5, cols, types), 0);
  ASSERT_EQ(VRNchgqpcoef(d.env, d.lp, 4, 4, 1.0), 0);
  PresolveMipStepStat steps[64];
  int used = 0;
  pre_mip_collect_stats(steps, 64, &used);
  const int st = pre_mip_presolve(E(d.env), L(d.lp), 0, nullptr);
  pre_mip_collect_stats(nullptr, 0, nullptr);
  ASSERT_EQ(st, 0);
  const PresolveMipStepStat *clique = nullptr;
  for (int k = 0; k < used; ++k)
    if (std::string(steps[k].name) == "pre_clique_implied_bounds") clique = &steps[k];
  ASSERT_NE(clique, nullptr);
  EXPECT_GT(clique->bounds, 0);
  EXPECT_EQ(clique->cols, 1);
  const PresolveRecord *rec = L(d.lp)->presolve;
  ASSERT_NE(rec, nullptr);
  EXPECT_LT(rec->col_active[4], 0);
  EXPECT_NEAR(rec->lb[4], 0.3, 1e-12);
  EXPECT_NEAR(rec->lb[3], 2, 1e-9);
}

}  // namespace
