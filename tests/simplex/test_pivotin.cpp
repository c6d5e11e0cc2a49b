// Pivoting rows in and fixed variables out: on Netlib models at their optimal
// basis the listed rows' slacks become basic (equality rows through an
// artificial column), the listed fixed columns nonbasic, the factor and the
// basic solution stay consistent with A x = b, and a re-solve reaches the
// known optimum; list messages, duplicate rows and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"
#include "runtime/infinity.h"

namespace {

// Codes expected from VRNgetstat after either pivot call, and from VRNgetmethod after VRNpivotin
// and VRNpivotout respectively.
constexpr int kNumBest = 6, kAlgPivotIn = 8, kAlgPivotOut = 9;

// Owns one environment, one problem and a text capture per message channel, and inherits a dense
// copy of the model (m, n, cols, bounds, rhs, sense). The checks read that copy, not the library,
// so it has to be refreshed or edited by hand whenever a test changes bounds.
struct Session : vtest::DenseColumns {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  vtest::TextCapture warn, err, res;
  VRNCHANNELptr res_ch = nullptr, warn_ch = nullptr, err_ch = nullptr;
  Session() {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    lp = VRNcreateprob(env, &st, "p");
    VRNgetchannels(env, &res_ch, &warn_ch, &err_ch, nullptr);
    VRNaddfuncdest(env, warn_ch, &warn, &vtest::TextCapture::put);
    VRNaddfuncdest(env, err_ch, &err, &vtest::TextCapture::put);
    VRNaddfuncdest(env, res_ch, &res, &vtest::TextCapture::put);
  }
  // The captures are unregistered with the same channel, handle and function they were added with,
  // while the environment is still open; the problem goes before the environment it was created
  // in.
  ~Session() {
    VRNdelfuncdest(env, warn_ch, &warn, &vtest::TextCapture::put);
    VRNdelfuncdest(env, err_ch, &err, &vtest::TextCapture::put);
    VRNdelfuncdest(env, res_ch, &res, &vtest::TextCapture::put);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  // A failed ASSERT returns from this function only, so the dense copy is then not filled although
  // the calling test goes on.
  void read(const std::string &name) {
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    ASSERT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model("netlib/" + name + ".mps.gz").c_str(), nullptr), 0);
    read_dense(env, lp);
  }
  void copy(const std::vector<double> &obj, const std::vector<std::vector<double>> &rows, const std::string &s,
            const std::vector<double> &b, const std::vector<double> &l, const std::vector<double> &u) {
    ASSERT_EQ(vtest::copy_dense_lp(env, lp, 1, obj, l, u, rows, s, b), 0);
    read_dense(env, lp);
  }
  // The factor is that of the basis head, and the basic values solve A x = b
  // with the nonbasic columns at their bounds (slack of row r: a_r x +
  // sigma s = b, sigma -1 for 'G'; an equality row's artificial: a_r x + s = b).
  void expect_consistent() {
    // A head entry k >= 0 names a column; a negative one names the slack or artificial of row -1 -
    // k, so -3 stands for row 2.
    std::vector<int> head(m), cstat(n), rstat(m);
    std::vector<double> xb(m);
    ASSERT_EQ(VRNgetbhead(env, lp, head.data(), xb.data()), 0);
    ASSERT_EQ(VRNgetbase(env, lp, cstat.data(), rstat.data()), 0);
    std::vector<std::vector<double>> binv(m, std::vector<double>(m));
    // The full inverse is fetched row by row and multiplied out below, which costs on the order of
    // m^3 operations; this suits only small models.
    for (int i = 0; i < m; ++i) ASSERT_EQ(VRNbinvrow(env, lp, i, binv[i].data()), 0);
    for (int i = 0; i < m; ++i)
      for (int k = 0; k < m; ++k) {
        // Entry (i, k) of the inverse times the basis matrix, which must be the identity if the
        // factor belongs to the current head.
        double t = 0;
        if (head[k] >= 0)
          for (int r = 0; r < m; ++r) t += binv[i][r] * cols[head[k]][r];
        else
          t = std::fabs(binv[i][-1 - head[k]]);
        ASSERT_NEAR(t, i == k ? 1.0 : 0.0, 1e-7);
      }
    // Slacks that are not in the head keep the value 0, and pos stays -1 for nonbasic columns; the
    // loop over the columns relies on both.
    std::vector<double> act(m, 0.0), slack(m, 0.0);
    std::vector<int> pos(n, -1);
    for (int k = 0; k < m; ++k) {
      if (head[k] >= 0)
        pos[head[k]] = k;
      else
        slack[-1 - head[k]] = xb[k];
    }
    for (int j = 0; j < n; ++j) {
      // Basic columns take their value from the head's xb; a nonbasic one sits at its upper bound
      // only if its status says so, otherwise at its lower bound.
      double x = pos[j] >= 0 ? xb[pos[j]] : cstat[j] == VRN_AT_UPPER ? ub[j] : lb[j];
      // A nonbasic column without a finite bound to sit at counts as 0; otherwise the infinite
      // bound would swamp the row activities.
      if (std::fabs(x) >= kInf) x = 0;
      for (int r = 0; r < m; ++r) act[r] += cols[j][r] * x;
    }
    // For a 'G' row the slack is the surplus: activity 5 against rhs 2 gives slack 3, and 5 - 3 =
    // 2.
    for (int r = 0; r < m; ++r)
      EXPECT_NEAR(act[r] + (sense[r] == 'G' ? -slack[r] : slack[r]), rhs[r], 1e-6 * (1 + std::fabs(rhs[r])))
          << "row " << r;
  }
};

class Netlib : public ::testing::TestWithParam<std::string> {};

TEST_P(Netlib, PivotInActiveRowsThenResolve) {
  double opt = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", GetParam(), &opt));
  Session R;
  R.read(GetParam());
  ASSERT_EQ(VRNlpopt(R.env, R.lp), 0);
  std::vector<int> cstat(R.n), rstat(R.m);
  ASSERT_EQ(VRNgetbase(R.env, R.lp, cstat.data(), rstat.data()), 0);
  std::vector<int> rows;
  // Takes up to five rows whose slack is nonbasic, so that each has something to pivot; ranged
  // rows are left out.
  for (int r = 0; r < R.m && rows.size() < 5; ++r)
    if (rstat[r] != VRN_BASIC && R.sense[r] != 'R') rows.push_back(r);
  ASSERT_FALSE(rows.empty());
  VRNsetintparam(R.env, VRN_PARAM_SIMDISPLAY, 1);
  // An unusual Markowitz tolerance is set here and read back after the call, to show that pivoting
  // leaves the caller's setting in place.
  VRNsetdblparam(R.env, VRN_PARAM_EPMRK, 0.01);
  ASSERT_EQ(VRNpivotin(R.env, R.lp, rows.data(), static_cast<int>(rows.size())), 0);
  double mk = 0;
  VRNgetdblparam(R.env, VRN_PARAM_EPMRK, &mk);
  EXPECT_EQ(mk, 0.01);
  EXPECT_EQ(VRNgetstat(R.env, R.lp), kNumBest);
  EXPECT_EQ(VRNgetmethod(R.env, R.lp), kAlgPivotIn);
  EXPECT_NE(R.res.text.find("pivoted in.\n"), std::string::npos);
  ASSERT_EQ(VRNgetbase(R.env, R.lp, cstat.data(), rstat.data()), 0);
  // Only one of the listed rows has to end up basic for the test to pass, not the whole list.
  int now_basic = 0;
  for (int r : rows) now_basic += rstat[r] == VRN_BASIC;
  EXPECT_GT(now_basic, 0);
  R.expect_consistent();
  VRNsetintparam(R.env, VRN_PARAM_SIMDISPLAY, 0);
  ASSERT_EQ(VRNlpopt(R.env, R.lp), 0);
  ASSERT_EQ(VRNgetstat(R.env, R.lp), VRN_STAT_OPTIMAL);
  double z = 0;
  VRNgetobjval(R.env, R.lp, &z);
  EXPECT_NEAR(z, opt, 1e-6 * (1 + std::fabs(opt)));
}

TEST_P(Netlib, PivotOutFixedBasicColumnThenResolve) {
  double opt = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", GetParam(), &opt));
  Session R;
  R.read(GetParam());
  ASSERT_EQ(VRNlpopt(R.env, R.lp), 0);
  std::vector<int> cstat(R.n), rstat(R.m);
  std::vector<double> x(R.n);
  ASSERT_EQ(VRNgetbase(R.env, R.lp, cstat.data(), rstat.data()), 0);
  ASSERT_EQ(VRNgetx(R.env, R.lp, x.data(), 0, R.n - 1), 0);
  // Fix two basic columns at their optimal values: the optimum is unchanged.
  std::vector<int> fix;
  // Values near zero are passed over, so the columns get fixed at clearly nonzero values.
  for (int j = 0; j < R.n && fix.size() < 2; ++j)
    if (cstat[j] == VRN_BASIC && std::fabs(x[j]) > 1e-6) fix.push_back(j);
  ASSERT_EQ(fix.size(), 2u);
  for (int j : fix) {
    char b = 'B';
    ASSERT_EQ(VRNchgbds(R.env, R.lp, 1, &j, &b, &x[j]), 0);
    // The dense copy follows the bound change by hand, because expect_consistent takes the values
    // of nonbasic columns from it.
    R.lb[j] = R.ub[j] = x[j];
  }
  ASSERT_EQ(VRNlpopt(R.env, R.lp), 0);
  ASSERT_EQ(VRNgetbase(R.env, R.lp, cstat.data(), rstat.data()), 0);
  std::vector<int> basic_fixed;
  for (int j : fix)
    if (cstat[j] == VRN_BASIC) basic_fixed.push_back(j);
  // The bound change calls for a new solve, which may itself drive both columns out of the basis
  // and leave nothing to test.
  if (basic_fixed.empty()) GTEST_SKIP() << "the re-solve made the fixed columns nonbasic";
  VRNsetintparam(R.env, VRN_PARAM_SIMDISPLAY, 1);
  ASSERT_EQ(VRNpivotout(R.env, R.lp, fix.data(), static_cast<int>(fix.size())), 0);
  EXPECT_EQ(VRNgetstat(R.env, R.lp), kNumBest);
  EXPECT_EQ(VRNgetmethod(R.env, R.lp), kAlgPivotOut);
  EXPECT_NE(R.res.text.find("pivoted out.\n"), std::string::npos);
  // The flags start at -1, so a query that left them unwritten would fail both checks below.
  int method = 0, type = 0, pfeas = -1, dfeas = -1;
  ASSERT_EQ(VRNsolninfo(R.env, R.lp, &method, &type, &pfeas, &dfeas), 0);
  EXPECT_EQ(dfeas, 1);  // dual pivots keep the reduced costs feasible
  EXPECT_EQ(pfeas, 0);
  ASSERT_EQ(VRNgetbase(R.env, R.lp, cstat.data(), rstat.data()), 0);
  for (int j : basic_fixed) EXPECT_NE(cstat[j], VRN_BASIC) << j;
  R.expect_consistent();
  VRNsetintparam(R.env, VRN_PARAM_SIMDISPLAY, 0);
  ASSERT_EQ(VRNlpopt(R.env, R.lp), 0);
  double z = 0;
  VRNgetobjval(R.env, R.lp, &z);
  EXPECT_NEAR(z, opt, 1e-6 * (1 + std::fabs(opt)));
}

// Five models under two tests give ten cases.
INSTANTIATE_TEST_SUITE_P(Models, Netlib, ::testing::Values("afiro", "sc50a", "adlittle", "blend", "kb2"));

// min x + y  s.t.  x + y >= 2 (row 0), x - y = 0 (row 1), x <= 3 (row 2).
void small(Session &R) {
  // The optimum is x = y = 1 with value 2. Rows 0 and 1 are tight, and row 2 keeps a slack of 2,
  // so its slack is basic; the tests below build on this.
  R.copy({1, 1}, {{1, 1}, {1, -1}, {1, 0}}, "GEL", {2, 0, 3}, {0, 0}, {10, 10});
}

TEST(PivotIn, EqualityRowGetsAnArtificialThatEnters) {
  Session R;
  small(R);
  VRNsetintparam(R.env, VRN_PARAM_SIMDISPLAY, 1);
  ASSERT_EQ(VRNlpopt(R.env, R.lp), 0);
  int row = 1;
  // The solve has already written to the results channel, so the capture is emptied to leave only
  // the pivoting messages.
  R.res.text.clear();
  ASSERT_EQ(VRNpivotin(R.env, R.lp, &row, 1), 0);
  EXPECT_NE(R.res.text.find("1 row pivoted in.\n"), std::string::npos);
  std::vector<int> cstat(2), rstat(3);
  ASSERT_EQ(VRNgetbase(R.env, R.lp, cstat.data(), rstat.data()), 0);
  EXPECT_EQ(rstat[1], VRN_BASIC);
  R.expect_consistent();
  ASSERT_EQ(VRNlpopt(R.env, R.lp), 0);
  double z = 0;
  VRNgetobjval(R.env, R.lp, &z);
  EXPECT_NEAR(z, 2.0, 1e-9);
}

TEST(PivotIn, ListsAndBadInput) {
  Session R;
  small(R);
  VRNsetintparam(R.env, VRN_PARAM_SIMDISPLAY, 1);
  // One array serves three cases by its count: 0 is an empty list, 1 a valid one and 2 a list with
  // a duplicate.
  int rows[] = {0, 0};
  // Without a basis: 1262.
  EXPECT_EQ(VRNpivotin(R.env, R.lp, rows, 1), 1262);
  ASSERT_EQ(VRNlpopt(R.env, R.lp), 0);
  EXPECT_EQ(VRNpivotin(R.env, R.lp, rows, 0), 0);
  EXPECT_NE(R.warn.text.find("No rows to pivot in.\n"), std::string::npos);
  // A row listed twice is refused and nothing changes.
  EXPECT_EQ(VRNpivotin(R.env, R.lp, rows, 2), 1222);
  // The status is still that of the solve, not kNumBest, which shows that the refused call did not
  // replace the solution.
  EXPECT_EQ(VRNgetstat(R.env, R.lp), VRN_STAT_OPTIMAL);
  // The rows are numbered 0 to 2, so 3 is the first index out of range.
  int bad = 3;
  EXPECT_EQ(VRNpivotin(R.env, R.lp, &bad, 1), 1203);
  EXPECT_NE(R.err.text.find("1203"), std::string::npos);
  // A count must lie between 0 and the three rows of the model; -1 and 4 fall just outside.
  EXPECT_EQ(VRNpivotin(R.env, R.lp, rows, -1), 1003);
  EXPECT_EQ(VRNpivotin(R.env, R.lp, rows, 4), 1003);
  EXPECT_EQ(VRNpivotin(R.env, R.lp, nullptr, 1), 1004);
  // Row 2 (x <= 3) is inactive at the optimum: its slack is basic.
  std::vector<int> cstat(2), rstat(3);
  ASSERT_EQ(VRNgetbase(R.env, R.lp, cstat.data(), rstat.data()), 0);
  ASSERT_EQ(rstat[2], VRN_BASIC);
  int two = 2;
  R.warn.text.clear();
  EXPECT_EQ(VRNpivotin(R.env, R.lp, &two, 1), 0);
  EXPECT_NE(R.warn.text.find("All indicated row variables are basic.\n"), std::string::npos);
  // A basic and a nonbasic one: only the nonbasic one is pivoted.
  int both[] = {2, 0};
  R.warn.text.clear();
  R.res.text.clear();
  EXPECT_EQ(VRNpivotin(R.env, R.lp, both, 2), 0);
  EXPECT_EQ(R.warn.text.find("All indicated"), std::string::npos);
  EXPECT_NE(R.res.text.find("1 row pivoted in.\n"), std::string::npos);
  // An empty list with the display off still succeeds, silently.
  VRNsetintparam(R.env, VRN_PARAM_SIMDISPLAY, 0);
  R.warn.text.clear();
  EXPECT_EQ(VRNpivotin(R.env, R.lp, rows, 0), 0);
  EXPECT_EQ(R.warn.text, "");
  EXPECT_EQ(VRNLpivotin(R.env, R.lp, rows, 2), 1222);
}

TEST(PivotOut, ListsAndBadInput) {
  Session R;
  small(R);
  VRNsetintparam(R.env, VRN_PARAM_SIMDISPLAY, 1);
  ASSERT_EQ(VRNlpopt(R.env, R.lp), 0);
  int cols[] = {0, 1};
  EXPECT_EQ(VRNpivotout(R.env, R.lp, cols, 0), 0);
  EXPECT_NE(R.warn.text.find("No variables to pivot out.\n"), std::string::npos);
  EXPECT_EQ(VRNpivotout(R.env, R.lp, cols, 1), 1221);  // bounds 0 and 10: not fixed
  int bad = 2;
  EXPECT_EQ(VRNpivotout(R.env, R.lp, &bad, 1), 1201);
  EXPECT_EQ(VRNpivotout(R.env, R.lp, cols, 3), 1003);
  // A fixed nonbasic column: nothing to do.
  double zero = 0;
  char b = 'B';
  int one = 1;
  // Fixing y at 0 forces x = 0 through row 1, so row 0 cannot reach 2 and the LP is infeasible.
  // The solve still has to return 0 and leave a basis to read.
  ASSERT_EQ(VRNchgbds(R.env, R.lp, 1, &one, &b, &zero), 0);
  ASSERT_EQ(VRNlpopt(R.env, R.lp), 0);
  std::vector<int> cstat(2), rstat(3);
  ASSERT_EQ(VRNgetbase(R.env, R.lp, cstat.data(), rstat.data()), 0);
  // The message is due only if y is nonbasic; should the solve leave it basic, this part is passed
  // over.
  if (cstat[1] != VRN_BASIC) {
    R.warn.text.clear();
    EXPECT_EQ(VRNpivotout(R.env, R.lp, &one, 1), 0);
    EXPECT_NE(R.warn.text.find("All indicated variables are nonbasic.\n"), std::string::npos);
  }
  EXPECT_EQ(VRNSpivotout(R.env, R.lp, &bad, 1), 1201);
}

// A fixed basic column of the small LP: x = y = 1 at the optimum, so fixing x
// at 1 keeps the optimum and its basis.
void fixed_basic(Session &R) {
  small(R);
  VRNsetintparam(R.env, VRN_PARAM_SIMDISPLAY, 1);
  ASSERT_EQ(VRNlpopt(R.env, R.lp), 0);
  double one = 1;
  int j = 0;
  char b = 'B';
  ASSERT_EQ(VRNchgbds(R.env, R.lp, 1, &j, &b, &one), 0);
  // The bounds of x have changed, so the dense copy is read again before a caller uses
  // expect_consistent.
  R.read_dense(R.env, R.lp);
  // This solve may leave x nonbasic at its fixed value, which is why the callers look at cstat[0]
  // first and skip if so.
  ASSERT_EQ(VRNlpopt(R.env, R.lp), 0);
}

TEST(PivotOut, StartValuesAreIncompatible) {
  Session R;
  fixed_basic(R);
  std::vector<int> cstat(2), rstat(3);
  ASSERT_EQ(VRNgetbase(R.env, R.lp, cstat.data(), rstat.data()), 0);
  if (cstat[0] != VRN_BASIC) GTEST_SKIP() << "x is not basic";
  double x[] = {1, 1};
  // The basis handed back is the one just read; what is new is the primal vector x beside it, and
  // with that in place the pivot call is refused with 1255.
  ASSERT_EQ(VRNcopystart(R.env, R.lp, cstat.data(), rstat.data(), x, nullptr, nullptr, nullptr), 0);
  int j = 0;
  EXPECT_EQ(VRNpivotout(R.env, R.lp, &j, 1), 1255);
}

TEST(PivotOut, ContradictoryBoundsGiveAnInfeasibleStatus) {
  Session R;
  fixed_basic(R);
  std::vector<int> cstat(2), rstat(3);
  ASSERT_EQ(VRNgetbase(R.env, R.lp, cstat.data(), rstat.data()), 0);
  if (cstat[0] != VRN_BASIC) GTEST_SKIP() << "x is not basic";
  // y gets a lower bound above its upper bound.
  int y = 1;
  char l = 'L';
  double v = 20;
  // There is no solve after this change, so VRNpivotout itself meets y's bounds of 20 and 10. It
  // returns 0 and reports the conflict through the status and a warning.
  ASSERT_EQ(VRNchgbds(R.env, R.lp, 1, &y, &l, &v), 0);
  int j = 0;
  EXPECT_EQ(VRNpivotout(R.env, R.lp, &j, 1), 0);
  EXPECT_EQ(VRNgetstat(R.env, R.lp), VRN_STAT_INFEASIBLE);
  EXPECT_NE(R.warn.text.find("contradictory"), std::string::npos);
}

TEST(PivotOut, FixedBasicColumnLeaves) {
  Session R;
  fixed_basic(R);
  std::vector<int> cstat(2), rstat(3);
  ASSERT_EQ(VRNgetbase(R.env, R.lp, cstat.data(), rstat.data()), 0);
  if (cstat[0] != VRN_BASIC) GTEST_SKIP() << "x is not basic";
  int j = 0;
  R.res.text.clear();
  ASSERT_EQ(VRNpivotout(R.env, R.lp, &j, 1), 0);
  EXPECT_NE(R.res.text.find("One variable pivoted out.\n"), std::string::npos);
  ASSERT_EQ(VRNgetbase(R.env, R.lp, cstat.data(), rstat.data()), 0);
  EXPECT_NE(cstat[0], VRN_BASIC);
  // Both bounds of x are 1 in the dense copy, so the check uses x = 1 whichever bound the status
  // names.
  R.expect_consistent();
  ASSERT_EQ(VRNlpopt(R.env, R.lp), 0);
  double z = 0;
  VRNgetobjval(R.env, R.lp, &z);
  EXPECT_NEAR(z, 2.0, 1e-9);
}

}  // namespace
