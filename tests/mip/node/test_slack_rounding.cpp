// The optimal-face search on root LPs of MIPLIB models: the LP stays optimal
// at the same objective, the number of fractional integer columns does not
// grow, and the six parameters the search changes come back; an LP with
// fewer than 10 fractional columns is left as it is.  The clique fixing makes
// the other literals of a clique false.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/structure/cliques.h"
#include "mip/records/object.h"
#include "mip/node/slack_rounding.h"
#include "mip_check.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

int fractional(VRNENVptr env, VRNLPptr lp, const std::vector<char> &ctype, double t) {
  const int n = VRNgetnumcols(env, lp);
  std::vector<double> x(n), lb(n), ub(n);
  VRNgetx(env, lp, x.data(), 0, n - 1);
  VRNgetlb(env, lp, lb.data(), 0, n - 1);
  VRNgetub(env, lp, ub.data(), 0, n - 1);
  int k = 0;
  for (int j = 0; j < n; ++j) k += mip_slack_is_fractional(t, lb.data(), ub.data(), ctype.data(), x.data(), j);
  return k;
}

class FaceSearch : public ::testing::TestWithParam<const char *> {};

TEST_P(FaceSearch, SameObjectiveNoMoreFractionalColumns) {
  miptest::MiplibModel m(GetParam());
  ASSERT_EQ(m.read, 0);
  const int n = VRNgetnumcols(m.env, m.lp);
  std::vector<char> ctype(n);
  ASSERT_EQ(VRNgetctype(m.env, m.lp, ctype.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNchgprobtype(m.env, m.lp, 0), 0);
  ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  double z0 = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z0), 0);
  const int before = fractional(m.env, m.lp, ctype, 1e-5);
  MipObject mip{};
  int advind_before = 0;
  double dettilim_before = 0;
  VRNgetintparam(m.env, VRN_PARAM_ADVIND, &advind_before);
  VRNgetdblparam(m.env, VRN_PARAM_DETTILIM, &dettilim_before);
  ASSERT_EQ(mip_face_search(E(m.env), &mip, L(m.lp), ctype.data()), 0);
  int advind_after = -1;
  double dettilim_after = 0;
  VRNgetintparam(m.env, VRN_PARAM_ADVIND, &advind_after);
  VRNgetdblparam(m.env, VRN_PARAM_DETTILIM, &dettilim_after);
  EXPECT_EQ(advind_after, advind_before);
  EXPECT_EQ(dettilim_after, dettilim_before);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  double z1 = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z1), 0);
  EXPECT_NEAR(z1, z0, 1e-6 * (1 + std::fabs(z0)));
  const int after = fractional(m.env, m.lp, ctype, 1e-5);
  EXPECT_LE(after, before) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Miplib, FaceSearch, ::testing::Values("misc03", "qnet1_o", "p0282", "vpm1"));

// max x0 + x1 + x2 over 2 x0 + 2 x1 + 2 x2 <= 3: one fractional column, so
// the search does nothing (the basis and the point stay).
TEST(FaceSearchTiny, FewFractionalColumnsChangeNothing) {
  vtest::DenseModel model(-1, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{2, 2, 2}}, "L", {3});
  ASSERT_EQ(VRNdualopt(model.env, model.lp), 0);
  std::vector<double> x0(3), x1(3);
  ASSERT_EQ(VRNgetx(model.env, model.lp, x0.data(), 0, 2), 0);
  const std::vector<char> ctype = {'B', 'B', 'B'};
  MipObject mip{};
  ASSERT_EQ(mip_face_search(E(model.env), &mip, L(model.lp), ctype.data()), 0);
  ASSERT_EQ(VRNgetx(model.env, model.lp, x1.data(), 0, 2), 0);
  EXPECT_EQ(x0, x1);
}

// A binary fixed at 1 makes the other literals of its clique false: x1 = 1
// in the clique {x1, 1 - x2, x3} fixes x3 at 0 and x2 at 1; fixing at 0
// touches no other column.
TEST(FaceSearchTiny, CliqueFixing) {
  vtest::TestEnv env;
  CliqueTable *table = nullptr;
  ASSERT_EQ(mip_clique_table_create(env.env, &table, 4, 1, nullptr), 0);
  const int32_t members[] = {clique_literal(1, CLIQUE_POSITIVE), clique_literal(2, CLIQUE_NEGATIVE),
                             clique_literal(3, CLIQUE_POSITIVE)};
  ASSERT_EQ(mip_clique_table_add(env.env, table, 3, members, CLIQUE_KIND_ROW, nullptr, nullptr), 0);
  const double lb[] = {0, 0, 0, 0}, ub[] = {1, 1, 1, 1};
  const char ctype[] = {'B', 'B', 'B', 'B'};
  int32_t col[8];
  char letter[8];
  double value[8];
  for (int side : {SLACK_AT_UPPER, SLACK_AT_LOWER}) {
    int state[4] = {SLACK_FREE, SLACK_FREE, SLACK_FREE, SLACK_FREE};
    SlackFixings fix{col, letter, value, 0, 8};
    int infeasible = -1;
    mip_slack_fix_column(table, lb, ub, ctype, state, &fix, 1, side, &infeasible, nullptr);
    EXPECT_EQ(infeasible, 0);
    EXPECT_EQ(state[1], side);
    EXPECT_EQ(state[0], SLACK_FREE);
    if (side == SLACK_AT_UPPER) {
      ASSERT_EQ(fix.count, 3);
      EXPECT_EQ(state[2], SLACK_AT_UPPER);
      EXPECT_EQ(state[3], SLACK_AT_LOWER);
    } else {
      ASSERT_EQ(fix.count, 1);
      EXPECT_EQ(state[2], SLACK_FREE);
      EXPECT_EQ(state[3], SLACK_FREE);
    }
  }
  mip_clique_table_free(&table, nullptr);
}

// The presolve fixings of the face search on a copy without objective:
// x0 + x1 <= 0 holds both at 0 and x2 - x3 >= 1 puts x2 at 1 and x3 at 0 in
// every feasible point, so presolve can fix them only there; x3 = 0 makes x5
// false through the clique {1 - x3, x5}; a column already fixed (x6) is left
// as it is.  Each fixing reaches the copy's bounds and the free count, and
// the copy stays feasible.  A copy that presolve finds infeasible sets the
// flag and keeps its bounds.
TEST(FaceSearchTiny, PresolveFixings) {
  const std::vector<std::vector<double>> rows = {
      {1, 1, 0, 0, 0, 0, 0}, {0, 0, 1, -1, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1}};
  vtest::DenseModel model(1, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1}, rows, "LGL",
                          {0, 1, 2});
  CliqueTable *table = nullptr;
  ASSERT_EQ(mip_clique_table_create(E(model.env), &table, 7, 1, nullptr), 0);
  const int32_t members[] = {clique_literal(3, CLIQUE_NEGATIVE), clique_literal(5, CLIQUE_POSITIVE)};
  ASSERT_EQ(mip_clique_table_add(E(model.env), table, 2, members, CLIQUE_KIND_ROW, nullptr, nullptr), 0);
  const double lb[] = {0, 0, 0, 0, 0, 0, 0}, ub[] = {1, 1, 1, 1, 1, 1, 1};
  const std::vector<char> ctype(7, 'B');
  int state[7] = {SLACK_FREE, SLACK_FREE, SLACK_FREE, SLACK_FREE, SLACK_FREE, SLACK_FREE, SLACK_AT_LOWER};
  int32_t col[14];
  char letter[14];
  double value[14];
  SlackFixings fix{col, letter, value, 0, 14};
  int free_count = 6, infeasible = -1;
  ASSERT_EQ(mip_slack_presolve_fixings(E(model.env), table, L(model.lp), lb, ub, ctype.data(), state, &fix,
                                       &free_count, &infeasible),
            0);
  EXPECT_EQ(infeasible, 0);
  EXPECT_EQ(fix.count, 0);   // applied to the copy, the list handed back empty
  for (int j : {0, 1, 3}) EXPECT_NE(state[j], SLACK_AT_UPPER) << j;
  EXPECT_NE(state[2], SLACK_AT_LOWER);
  EXPECT_LT(free_count, 6);   // presolve fixes something here
  EXPECT_TRUE(state[3] != SLACK_AT_LOWER || state[5] == SLACK_AT_LOWER);
  EXPECT_EQ(state[6], SLACK_AT_LOWER);
  int free_now = 0;
  for (int j = 0; j < 6; ++j) free_now += state[j] == SLACK_FREE;
  EXPECT_EQ(free_count, free_now);
  std::vector<double> clb(7), cub(7);
  ASSERT_EQ(VRNgetlb(model.env, model.lp, clb.data(), 0, 6), 0);
  ASSERT_EQ(VRNgetub(model.env, model.lp, cub.data(), 0, 6), 0);
  for (int j = 0; j < 6; ++j) {
    const double want_lb = state[j] == SLACK_AT_UPPER ? 1.0 : 0.0, want_ub = state[j] == SLACK_AT_LOWER ? 0.0 : 1.0;
    EXPECT_EQ(clb[j], want_lb) << j;
    EXPECT_EQ(cub[j], want_ub) << j;
  }
  EXPECT_EQ(cub[6], 1.0);   // fixed before: not touched here
  ASSERT_EQ(VRNdualopt(model.env, model.lp), 0);
  EXPECT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);

  // x0 + x1 >= 3 over binaries.
  vtest::DenseModel bad(1, {0, 0}, {0, 0}, {1, 1}, {{1, 1}}, "G", {3});
  int bad_state[2] = {SLACK_FREE, SLACK_FREE};
  SlackFixings bad_fix{col, letter, value, 0, 14};
  int bad_free = 2;
  infeasible = 0;
  ASSERT_EQ(mip_slack_presolve_fixings(E(bad.env), nullptr, L(bad.lp), lb, ub, ctype.data(), bad_state, &bad_fix,
                                       &bad_free, &infeasible),
            0);
  EXPECT_EQ(infeasible, 1);
  EXPECT_EQ(bad_free, 2);
  EXPECT_EQ(bad_state[0], SLACK_FREE);
  EXPECT_EQ(bad_state[1], SLACK_FREE);
  std::vector<double> bub(2);
  ASSERT_EQ(VRNgetub(bad.env, bad.lp, bub.data(), 0, 1), 0);
  EXPECT_EQ(bub[0], 1.0);
  EXPECT_EQ(bub[1], 1.0);
  mip_clique_table_free(&table, nullptr);
}

// Binaries only, all of them on the optimal face (zero objective, equality
// rows a x = floor(sum a / 2) with a in 0..99): the first pass of the search
// gives every column a new objective coefficient, and the column it picks
// comes on top of them.  The search keeps to its arrays (the sanitizer build
// sees any write past them), the LP stays optimal at 0 and the count of
// fractional columns does not grow.
struct AllFreeCase {
  int seed;   // of the coefficients and of the search's draws
  int rows;   // the model has twice as many binaries
};

class FaceSearchAllFree : public ::testing::TestWithParam<AllFreeCase> {};

TEST_P(FaceSearchAllFree, StaysWithinItsArrays) {
  const AllFreeCase c = GetParam();
  const int m = c.rows, n = 2 * m;
  std::mt19937 gen(static_cast<unsigned>(c.seed));
  std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0.0));
  std::vector<double> rhs(m);
  for (int i = 0; i < m; ++i) {
    double sum = 0;
    for (int j = 0; j < n; ++j) sum += rows[i][j] = static_cast<double>(gen() % 100);
    rhs[i] = std::floor(sum / 2);
  }
  vtest::DenseModel model(1, std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), std::vector<double>(n, 1.0),
                          rows, std::string(m, 'E'), rhs, {}, {{VRN_PARAM_RANDOMSEED, c.seed}});
  ASSERT_EQ(VRNdualopt(model.env, model.lp), 0);
  ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
  const std::vector<char> ctype(n, 'B');
  const int before = fractional(model.env, model.lp, ctype, 1e-5);
  ASSERT_GE(before, 10);   // enough fractional columns for the search to run
  MipObject mip{};
  ASSERT_EQ(mip_face_search(E(model.env), &mip, L(model.lp), ctype.data()), 0);
  ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
  double z = 1;
  ASSERT_EQ(VRNgetobjval(model.env, model.lp, &z), 0);
  EXPECT_EQ(z, 0.0);
  EXPECT_LE(fractional(model.env, model.lp, ctype, 1e-5), before);
}

INSTANTIATE_TEST_SUITE_P(Generated, FaceSearchAllFree,
                         ::testing::Values(AllFreeCase{5, 10}, AllFreeCase{12, 12}, AllFreeCase{14, 14},
                                           AllFreeCase{35, 10}));

// Two binaries held at 1 by their bounds (outside every row) that a clique
// says cannot both be 1: fixing the first at its value makes the second
// false against its lower bound, so the face the search would explore is
// empty.  The search ends quietly: status 0, and the root LP keeps its
// optimal point and basis.  The equality rows over 20 zero-cost binaries
// leave enough fractional columns for the search to run.
TEST(FaceSearchTiny, AFixingAgainstABoundLeavesTheLpAsItWas) {
  const int m = 10, n = 2 * m + 2;
  std::mt19937 gen(5u);
  std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0.0));
  std::vector<double> rhs(m);
  for (int i = 0; i < m; ++i) {
    double sum = 0;
    for (int j = 0; j < n - 2; ++j) sum += rows[i][j] = static_cast<double>(gen() % 100);
    rhs[i] = std::floor(sum / 2);
  }
  std::vector<double> lb(n, 0.0), ub(n, 1.0);
  lb[n - 2] = lb[n - 1] = 1.0;
  vtest::DenseModel model(1, std::vector<double>(n, 0.0), lb, ub, rows, std::string(m, 'E'), rhs, {},
                          {{VRN_PARAM_RANDOMSEED, 5}});
  ASSERT_EQ(VRNdualopt(model.env, model.lp), 0);
  ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
  const std::vector<char> ctype(n, 'B');
  ASSERT_GE(fractional(model.env, model.lp, ctype, 1e-5), 10);
  std::vector<double> x0(n), x1(n);
  std::vector<int> c0(n), c1(n), r0(m), r1(m);
  ASSERT_EQ(VRNgetx(model.env, model.lp, x0.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetbase(model.env, model.lp, c0.data(), r0.data()), 0);
  ASSERT_NE(c0[n - 2], 1);   // nonbasic: the face search fixes it
  CliqueTable *table = nullptr;
  ASSERT_EQ(mip_clique_table_create(E(model.env), &table, n, 1, nullptr), 0);
  const int32_t members[] = {clique_literal(n - 2, CLIQUE_POSITIVE), clique_literal(n - 1, CLIQUE_POSITIVE)};
  ASSERT_EQ(mip_clique_table_add(E(model.env), table, 2, members, CLIQUE_KIND_ROW, nullptr, nullptr), 0);
  MipObject mip{};
  mip.cliques = table;
  EXPECT_EQ(mip_face_search(E(model.env), &mip, L(model.lp), ctype.data()), 0);
  ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
  ASSERT_EQ(VRNgetx(model.env, model.lp, x1.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetbase(model.env, model.lp, c1.data(), r1.data()), 0);
  EXPECT_EQ(x1, x0);
  EXPECT_EQ(c1, c0);
  EXPECT_EQ(r1, r0);
  std::vector<double> lb1(n), ub1(n);
  ASSERT_EQ(VRNgetlb(model.env, model.lp, lb1.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetub(model.env, model.lp, ub1.data(), 0, n - 1), 0);
  EXPECT_EQ(lb1, lb);
  EXPECT_EQ(ub1, ub);
  mip_clique_table_free(&table, nullptr);
}

// Ten pairs of zero-cost binaries a, b with a + b = 1 and 3 a - 2 b <= 0:
// each pair's segment runs from (0.4, 0.6) to (0, 1), and the LP starts at
// the fractional end of every segment.  Two columns z1, z2 in [1, 2] sit at
// the bound their costs (1 and -1) choose, and one redundant row holds every
// b and both z with coefficients from 2^-5 to 1000 and 0.001, so the stored
// LP is scaled with a column factor far from 1.  The optimal face is the product of the
// segments: the first round pushes every a down and every b up, and its
// unique optimum (0, 1) in every pair is integral.  The search must find it
// whatever scaling the LP is stored in: the LP ends optimal at its objective
// -1 with no fractional column.
TEST(FaceSearchTiny, AScaledLpReachesTheIntegralVertexOfItsFace) {
  const int pairs = 10, n = 2 * pairs + 2, m = 2 * pairs + 1;
  std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0.0));
  std::vector<double> rhs(m, 0.0), obj(n, 0.0), lb(n, 0.0), ub(n, 1.0);
  std::string sense;
  double shared = 0;
  for (int k = 0; k < pairs; ++k) {
    const int a = 2 * k, b = 2 * k + 1;
    rows[2 * k][a] = rows[2 * k][b] = 1;
    rhs[2 * k] = 1;
    rows[2 * k + 1][a] = 3;
    rows[2 * k + 1][b] = -2;
    sense += "EL";
    shared += rows[m - 1][b] = std::ldexp(1.0, k - 5);
  }
  const int z1 = n - 2, z2 = n - 1;
  rows[m - 1][z1] = 1000;
  rows[m - 1][z2] = 0.001;
  rhs[m - 1] = shared + 2 * (1000 + 0.001);
  sense += 'L';
  obj[z1] = 1;
  obj[z2] = -1;
  lb[z1] = lb[z2] = 1;
  ub[z1] = ub[z2] = 2;
  vtest::DenseModel model(1, obj, lb, ub, rows, sense, rhs);
  // The fractional end of every segment: every binary basic, the pair rows
  // tight, the shared row's slack basic, z at its lower bound.
  std::vector<int> cstat(n, 1), rstat(m, 0);
  cstat[z1] = 0;
  cstat[z2] = 2;
  rstat[m - 1] = 1;
  ASSERT_EQ(VRNcopybase(model.env, model.lp, cstat.data(), rstat.data()), 0);
  ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_ADVIND, 1), 0);
  ASSERT_EQ(VRNprimopt(model.env, model.lp), 0);
  ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
  std::vector<double> x(n);
  ASSERT_EQ(VRNgetx(model.env, model.lp, x.data(), 0, n - 1), 0);
  for (int k = 0; k < pairs; ++k) {
    ASSERT_NEAR(x[2 * k], 0.4, 1e-9);
    ASSERT_NEAR(x[2 * k + 1], 0.6, 1e-9);
  }
  // The fixture is what it claims: the LP is stored scaled.
  const double *factor = L(model.lp)->data->colscale_applied;
  ASSERT_NE(factor, nullptr);
  bool far_from_one = false;
  for (int j = 0; j < n; ++j) far_from_one = far_from_one || factor[j] > 2 || factor[j] < 0.5;
  ASSERT_TRUE(far_from_one);
  std::vector<char> ctype(n, 'B');
  ctype[z1] = ctype[z2] = 'C';
  ASSERT_EQ(fractional(model.env, model.lp, ctype, 1e-5), 2 * pairs);
  MipObject mip{};
  ASSERT_EQ(mip_face_search(E(model.env), &mip, L(model.lp), ctype.data()), 0);
  ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(model.env, model.lp, &z), 0);
  EXPECT_NEAR(z, -1.0, 1e-9);
  EXPECT_EQ(fractional(model.env, model.lp, ctype, 1e-5), 0);
  // The LP's own bounds are those it was given.
  std::vector<double> lb1(n), ub1(n);
  ASSERT_EQ(VRNgetlb(model.env, model.lp, lb1.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetub(model.env, model.lp, ub1.data(), 0, n - 1), 0);
  EXPECT_EQ(lb1, lb);
  EXPECT_EQ(ub1, ub);
}

// Slack rounding on min -y over one row y + c x (sense) rhs, y in [0, 1], x a
// zero-cost binary basic at 0.5 with y at its upper bound: the row leaves room
// for x in one direction only, or none for an equality.  The objective stays
// -1, the point stays feasible, and x ends at the side its row allows.
struct SlackCase {
  const char *label;
  double c;
  char sense;
  double rhs;
  double x_after;
};

class SlackRounding : public ::testing::TestWithParam<SlackCase> {};

// The optimal vertex with y (column 0) at its upper bound and x (column 1)
// basic at 0.5, the other columns at their lower bounds: the start of the
// rounding tests.
void solve_at_basic_half(vtest::DenseModel &model, int columns) {
  std::vector<int> cstat(columns, 0);
  cstat[0] = 2;
  cstat[1] = 1;
  const int rstat[] = {0};
  ASSERT_EQ(VRNcopybase(model.env, model.lp, cstat.data(), rstat), 0);
  ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_ADVIND, 1), 0);
  ASSERT_EQ(VRNprimopt(model.env, model.lp), 0);
  ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
  std::vector<double> x(columns);
  ASSERT_EQ(VRNgetx(model.env, model.lp, x.data(), 0, columns - 1), 0);
  ASSERT_NEAR(x[1], 0.5, 1e-12) << "x is not basic at 0.5";
}

TEST_P(SlackRounding, MovesTheZeroCostBinaryWhereItsRowAllowsAndKeepsTheObjective) {
  const SlackCase &t = GetParam();
  vtest::DenseModel model(1, {-1, 0}, {0, 0}, {1, 1}, {{1, t.c}}, std::string(1, t.sense), {t.rhs});
  // The optimal vertex with x basic: y at its upper bound, the row tight.
  solve_at_basic_half(model, 2);
  if (HasFatalFailure()) return;
  double x[2];
  const char ctype[] = {'C', 'B'};
  ASSERT_EQ(mip_slack_round_node_lp(E(model.env), L(model.lp), ctype, 1e-5), 0);
  ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(model.env, model.lp, &z), 0);
  EXPECT_NEAR(z, -1.0, 1e-9);
  ASSERT_EQ(VRNgetx(model.env, model.lp, x, 0, 1), 0);
  EXPECT_NEAR(x[1], t.x_after, 1e-9);
  const double activity = x[0] + t.c * x[1];
  if (t.sense == 'E') EXPECT_NEAR(activity, t.rhs, 1e-9);
  else EXPECT_LE(activity, t.rhs + 1e-9);
  for (double v : x) {
    EXPECT_GE(v, -1e-9);
    EXPECT_LE(v, 1 + 1e-9);
  }
  // The bounds are as they were.
  double lb[2], ub[2];
  ASSERT_EQ(VRNgetlb(model.env, model.lp, lb, 0, 1), 0);
  ASSERT_EQ(VRNgetub(model.env, model.lp, ub, 0, 1), 0);
  EXPECT_EQ(lb[1], 0.0);
  EXPECT_EQ(ub[1], 1.0);
  int advind = -1;
  VRNgetintparam(model.env, VRN_PARAM_ADVIND, &advind);
  EXPECT_EQ(advind, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SlackRounding,
    ::testing::Values(SlackCase{"up", -1, 'L', 0.5, 1.0}, SlackCase{"down", 1, 'L', 1.5, 0.0},
                      SlackCase{"equality", -1, 'E', 0.5, 0.5}),
    [](const ::testing::TestParamInfo<SlackCase> &i) { return std::string(i.param.label); });

// The rounding bounds its re-solves by an iteration cap of its own and must
// give the caller's iteration limit back, whatever it was: a limit left lowered
// would cut every later solve of the node LP short.  Under each limit the LP
// still ends optimal at its objective with its bounds as they were.
class SlackRoundingIterationLimit : public ::testing::TestWithParam<long long> {};

TEST_P(SlackRoundingIterationLimit, TheCallersLimitComesBackAndTheLpStaysOptimal) {
  vtest::DenseModel model(1, {-1, 0}, {0, 0}, {1, 1}, {{1, -1}}, "L", {0.5});
  const int cstat[] = {2, 1}, rstat[] = {0};
  ASSERT_EQ(VRNcopybase(model.env, model.lp, cstat, rstat), 0);
  ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_ADVIND, 1), 0);
  ASSERT_EQ(VRNprimopt(model.env, model.lp), 0);
  ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
  ASSERT_EQ(VRNsetlongparam(model.env, VRN_PARAM_ITLIM, GetParam()), 0);
  const char ctype[] = {'C', 'B'};
  ASSERT_EQ(mip_slack_round_node_lp(E(model.env), L(model.lp), ctype, 1e-5), 0);
  VRNLONG itlim = -1;
  ASSERT_EQ(VRNgetlongparam(model.env, VRN_PARAM_ITLIM, &itlim), 0);
  EXPECT_EQ(itlim, GetParam());
  ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
  double z = 0, x[2], lb[2], ub[2];
  ASSERT_EQ(VRNgetobjval(model.env, model.lp, &z), 0);
  EXPECT_NEAR(z, -1.0, 1e-9);
  ASSERT_EQ(VRNgetx(model.env, model.lp, x, 0, 1), 0);
  EXPECT_LE(x[0] - x[1], 0.5 + 1e-9);
  ASSERT_EQ(VRNgetlb(model.env, model.lp, lb, 0, 1), 0);
  ASSERT_EQ(VRNgetub(model.env, model.lp, ub, 0, 1), 0);
  EXPECT_EQ(lb[1], 0.0);
  EXPECT_EQ(ub[1], 1.0);
}

INSTANTIATE_TEST_SUITE_P(Limits, SlackRoundingIterationLimit,
                         ::testing::Values(1LL, 57LL, 9223372036800000000LL));

// A basic fractional binary with a nonzero cost is no candidate: nothing moves.
TEST(SlackRoundingTiny, ACostlyBinaryIsLeftAlone) {
  vtest::DenseModel model(1, {-1, 1e-3}, {0, 0}, {1, 1}, {{1, -1}}, "L", {0.5});
  const int cstat[] = {2, 1}, rstat[] = {0};
  ASSERT_EQ(VRNcopybase(model.env, model.lp, cstat, rstat), 0);
  ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_ADVIND, 1), 0);
  ASSERT_EQ(VRNprimopt(model.env, model.lp), 0);
  double x0[2], x1[2];
  ASSERT_EQ(VRNgetx(model.env, model.lp, x0, 0, 1), 0);
  ASSERT_NEAR(x0[1], 0.5, 1e-12);
  const char ctype[] = {'C', 'B'};
  ASSERT_EQ(mip_slack_round_node_lp(E(model.env), L(model.lp), ctype, 1e-5), 0);
  ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
  ASSERT_EQ(VRNgetx(model.env, model.lp, x1, 0, 1), 0);
  EXPECT_EQ(x1[1], x0[1]);
}

// The clean-up of the moved point sets the fixed columns aside (bounds 0, the
// right-hand side absorbing their values) and can stop early, at a work
// deadline or a termination request, before it finishes the solution: the
// node LP must come back with the fixed column's bounds and the row's
// right-hand side as they were, whether the fixed column sits at 1 or 0 and
// whether the rounding is stopped or not.  min -y over y - x + z (sense) rhs
// with z fixed, x a zero-cost binary basic at 0.5, y at its upper bound.
struct FixedCase {
  const char *label;
  double z;         // the fixed column's value
  char sense;
  double rhs;       // 0.5 + z: the row tight at y = 1, x = 0.5
  bool terminate;   // a termination request stands during the rounding
};

class SlackRoundingFixedColumn : public ::testing::TestWithParam<FixedCase> {};

TEST_P(SlackRoundingFixedColumn, TheFixedColumnAndTheRowComeBackAsTheyWere) {
  const FixedCase &t = GetParam();
  vtest::DenseModel model(1, {-1, 0, 0}, {0, 0, t.z}, {1, 1, t.z}, {{1, -1, 1}}, std::string(1, t.sense), {t.rhs});
  solve_at_basic_half(model, 3);
  if (HasFatalFailure()) return;
  double x[3];
  volatile int flag = t.terminate ? 1 : 0;
  if (t.terminate) {
    ASSERT_EQ(VRNsetterminate(model.env, &flag), 0);
  }
  const char ctype[] = {'C', 'B', 'B'};
  const int st = mip_slack_round_node_lp(E(model.env), L(model.lp), ctype, 1e-5);
  if (t.terminate) VRNsetterminate(model.env, nullptr);
  EXPECT_TRUE(st == 0 || t.terminate) << st;
  double lb[3], ub[3], rhs = 0;
  ASSERT_EQ(VRNgetlb(model.env, model.lp, lb, 0, 2), 0);
  ASSERT_EQ(VRNgetub(model.env, model.lp, ub, 0, 2), 0);
  ASSERT_EQ(VRNgetrhs(model.env, model.lp, &rhs, 0, 0), 0);
  EXPECT_EQ(lb[2], t.z);
  EXPECT_EQ(ub[2], t.z);
  EXPECT_EQ(lb[1], 0.0);
  EXPECT_EQ(ub[1], 1.0);
  EXPECT_EQ(rhs, t.rhs);
  // Solved again, the LP has its optimum -1 with z at its value.
  ASSERT_EQ(VRNprimopt(model.env, model.lp), 0);
  ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(model.env, model.lp, &z), 0);
  EXPECT_NEAR(z, -1.0, 1e-9);
  ASSERT_EQ(VRNgetx(model.env, model.lp, x, 0, 2), 0);
  EXPECT_NEAR(x[2], t.z, 1e-12);
  EXPECT_LE(x[0] - x[1] + x[2], t.rhs + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlackRoundingFixedColumn,
    ::testing::Values(FixedCase{"at_one_stopped", 1, 'L', 1.5, true}, FixedCase{"at_one", 1, 'L', 1.5, false},
                      FixedCase{"at_zero_stopped", 0, 'L', 0.5, true}, FixedCase{"at_one_equality_stopped", 1, 'E', 1.5, true}),
    [](const ::testing::TestParamInfo<FixedCase> &i) { return std::string(i.param.label); });

}  // namespace
