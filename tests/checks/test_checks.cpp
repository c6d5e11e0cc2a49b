// Modeling assistance: the numbered warnings that the checks around an
// optimizer call print at VRN_PARAM_DATACHECK 2, their per-code limit, the
// rendering of names, and that the checks change neither the model nor the
// deterministic work of the solve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "checks/checks_int.h"
#include "checks/checks.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

constexpr int kDataCheck = 1056;     // VRN_PARAM_DATACHECK
constexpr int kReportLimit = 1157;   // per-code warning limit (hidden)

// A model given column by column and row by row.
struct Row {
  std::string name;
  char sense;
  double rhs;
  std::vector<std::pair<int, double>> entries;   // (column, coefficient)
};
struct Model {
  std::vector<std::string> cols;   // column names; empty names leave the problem without column names
  std::vector<double> obj, lb, ub;
  std::string ctype;               // empty for a continuous model
  std::vector<Row> rows;
  std::function<void(VRNENVptr, VRNLPptr)> extra;   // indicators, lazy constraints, user cuts
};

// "VIRNO Warning %5d: " + text + ".\n"
std::string warning(int code, const std::string &text) {
  char head[32];
  std::snprintf(head, sizeof head, "VIRNO Warning %5d: ", code);
  return head + text + ".\n";
}

// A fresh environment with the warning channel captured.
struct Session {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  vtest::TextCapture warnings;
  Session() {
    int st = 0;
    env = VRNopenVIRNO(&st);
    EXPECT_EQ(st, 0);
    VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    EXPECT_EQ(VRNgetchannels(env, &res, &warn, &err, &log), 0);
    EXPECT_EQ(VRNaddfuncdest(env, warn, &warnings, &vtest::TextCapture::put), 0);
    lp = VRNcreateprob(env, &st, "assist");
    EXPECT_EQ(st, 0);
  }
  ~Session() {
    if (lp) VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  void load(const Model &m) {
    const int n = static_cast<int>(m.obj.size());
    std::vector<const char *> names;
    for (const auto &c : m.cols) names.push_back(c.c_str());
    ASSERT_EQ(VRNnewcols(env, lp, n, m.obj.data(), m.lb.data(), m.ub.data(), m.ctype.empty() ? nullptr : m.ctype.c_str(),
                         m.cols.empty() ? nullptr : names.data()),
              0);
    std::vector<int> beg, ind;
    std::vector<double> val, rhs;
    std::string sense;
    std::vector<const char *> rnames;
    for (const auto &r : m.rows) {
      beg.push_back(static_cast<int>(ind.size()));
      for (auto [j, v] : r.entries) {
        ind.push_back(j);
        val.push_back(v);
      }
      rhs.push_back(r.rhs);
      sense += r.sense;
      rnames.push_back(r.name.c_str());
    }
    if (!m.rows.empty()) {
      ASSERT_EQ(VRNaddrows(env, lp, 0, static_cast<int>(m.rows.size()), static_cast<int>(ind.size()), rhs.data(),
                           sense.c_str(), beg.data(), ind.data(), val.data(), nullptr, rnames.data()),
                0);
    }
    if (m.extra) m.extra(env, lp);
  }
  // One optimizer call; the lines of modeling assistance printed by it.
  std::string solve(bool mip) {
    warnings.text.clear();
    if (mip) VRNmipopt(env, lp);
    else VRNlpopt(env, lp);
    std::string out;
    size_t pos = 0;
    while (pos < warnings.text.size()) {
      size_t end = warnings.text.find('\n', pos);
      end = end == std::string::npos ? warnings.text.size() : end + 1;
      const std::string line = warnings.text.substr(pos, end - pos);
      if (line.rfind("VIRNO Warning ", 0) == 0) out += line;
      pos = end;
    }
    return out;
  }
};

struct Fixture {
  std::string name;
  Model model;
  std::vector<std::string> expected;   // the warnings, in order
};

void PrintTo(const Fixture &f, std::ostream *os) { *os << f.name; }

const float kThird = static_cast<float>(1.0 / 3.0);

std::vector<Fixture> fixtures() {
  std::vector<Fixture> t;
  // Objective coefficients: large, small (also below the tolerance), below the
  // tolerance only, and just above it (nothing).
  t.push_back({"objective",
               {{"x", "y", "z", "w"}, {1e21, 1e-14, 5e-7, 2e-6}, {0, 0, 0, 0}, {1, 1, 1, 1}, "", {}, {}},
               {warning(1001, "Detected objective coefficient >= VRN_INFBOUND at variable 'x'"),
                warning(1002, "Detected objective coefficient <= VRN_MINBOUND at variable 'y'"),
                warning(1044, "Detected objective coefficient <= VRN_OPT_TOL at variable 'y'"),
                warning(1044, "Detected objective coefficient <= VRN_OPT_TOL at variable 'z'")}});
  // Bounds: an infinite bound in its ordinary form (-1e20 lower, +1e20 upper)
  // is not reported, the other way round it is; a tiny bound has no
  // tolerance warning.
  t.push_back({"bounds",
               {{"a", "b", "c", "d", "e"},
                {0, 0, 0, 0, 0},
                {1e20, 1e-14, -1e20, 0, -1e20},
                {1e20, 1, -1e20, 1e-14, 1e20},
                "",
                {},
                {}},
               {warning(1003, "Detected lower bound > VRN_INFBOUND at variable 'a'"),
                warning(1004, "Detected lower bound <= VRN_MINBOUND at variable 'b'"),
                warning(1005, "Detected upper bound > VRN_INFBOUND at variable 'c'"),
                warning(1006, "Detected upper bound <= VRN_MINBOUND at variable 'd'")}});
  t.push_back({"righthand_sides",
               {{"x", "y"},
                {1, 1},
                {0, 0},
                {1, 1},
                "",
                {{"c1", 'L', 1e20, {{0, 1}, {1, 1}}}, {"c2", 'L', 1e-14, {{0, 1}, {1, 1}}},
                 {"c3", 'L', 5e-7, {{0, 1}, {1, -1}}}},
                {}},
               {warning(1007, "Detected righthand side >= VRN_INFBOUND at constraint 'c1'"),
                warning(1008, "Detected righthand side <= VRN_MINBOUND at constraint 'c2'"),
                warning(1043, "Detected righthand side <= VRN_FEAS_TOL at constraint 'c2'"),
                warning(1043, "Detected righthand side <= VRN_FEAS_TOL at constraint 'c3'")}});
  // Matrix coefficients; the wide ranges of c1 (1e20 : 1) and c3 (1 : 1e-10)
  // follow after every number; 1e-14 in c2 counts as zero for the range.
  t.push_back({"matrix",
               {{"x", "y"},
                {1, 1},
                {0, 0},
                {1, 1},
                "",
                {{"c1", 'L', 1, {{0, 1e20}, {1, 1}}}, {"c2", 'L', 1, {{0, 1e-14}, {1, 1}}},
                 {"c3", 'L', 1, {{0, 1e-10}, {1, 1}}}},
                {}},
               {warning(1009, "Detected nonzero >= VRN_INFBOUND at constraint 'c1', variable 'x'"),
                warning(1010, "Detected nonzero <= VRN_MINBOUND at constraint 'c2', variable 'x'"),
                warning(1045, "Detected nonzero <= VRN_CANCEL_TOL at constraint 'c2', variable 'x'"),
                warning(1045, "Detected nonzero <= VRN_CANCEL_TOL at constraint 'c3', variable 'x'"),
                warning(1048, "Detected constraint with wide range of coefficients. In constraint 'c1' the ratio of "
                              "largest and smallest (in absolute value) coefficients is 1e+20"),
                warning(1048, "Detected constraint with wide range of coefficients. In constraint 'c3' the ratio of "
                              "largest and smallest (in absolute value) coefficients is 1e+10")}});
  // The quadratic objective, column by column, each entry with its column
  // and its row: large, small (also below the tolerance) on both sides of
  // the diagonal, below the tolerance only, and 2 (nothing).
  t.push_back({"quadratic_objective",
               {{"x", "y", "z"},
                {1, 1, 1},
                {0, 0, 0},
                {1, 1, 1},
                "",
                {},
                [](VRNENVptr env, VRNLPptr lp) {
                  int beg[3] = {0, 2, 4}, cnt[3] = {2, 2, 1}, ind[5] = {0, 1, 0, 1, 2};
                  double val[5] = {1e21, 1e-14, 1e-14, 1e-7, 2};
                  ASSERT_EQ(VRNcopyquad(env, lp, beg, cnt, ind, val), 0);
                }},
               {warning(1011, "Detected quadratic objective coefficient >= VRN_INFBOUND at variable 'x', variable 'x'"),
                warning(1012, "Detected quadratic objective coefficient <= VRN_MINBOUND at variable 'x', variable 'y'"),
                warning(1046, "Detected quadratic objective coefficient <= VRN_OPT_TOL at variable 'x', variable 'y'"),
                warning(1012, "Detected quadratic objective coefficient <= VRN_MINBOUND at variable 'y', variable 'x'"),
                warning(1046, "Detected quadratic objective coefficient <= VRN_OPT_TOL at variable 'y', variable 'x'"),
                warning(1046, "Detected quadratic objective coefficient <= VRN_OPT_TOL at variable 'y', variable 'y'")}});
  // Quadratic constraints, each one's right-hand side, then its linear and
  // its quadratic coefficients: large and small everywhere; 1e-7 in a
  // linear part and 2 in a quadratic one are silent (no tolerance there).
  t.push_back({"quadratic_constraints",
               {{"x", "y"},
                {1, 1},
                {0, 0},
                {1, 1},
                "",
                {},
                [](VRNENVptr env, VRNLPptr lp) {
                  const int li1[2] = {0, 1}, qi1[2] = {0, 1};
                  const double lv1[2] = {1e20, 1e-14}, qv1[2] = {1e21, 1e-15};
                  ASSERT_EQ(VRNaddqconstr(env, lp, 2, 2, 1e21, 'L', li1, lv1, qi1, qi1, qv1, "q1"), 0);
                  const int li2[1] = {0}, qi2[1] = {1};
                  const double lv2[1] = {1e-7}, qv2[1] = {2};
                  ASSERT_EQ(VRNaddqconstr(env, lp, 1, 1, 1e-14, 'L', li2, lv2, qi2, qi2, qv2, "q2"), 0);
                }},
               {warning(1013, "Detected righthand side >= VRN_INFBOUND at quadratic constraint 'q1'"),
                warning(1015, "Detected linear nonzero >= VRN_INFBOUND at quadratic constraint 'q1', variable 'x'"),
                warning(1016, "Detected linear nonzero <= VRN_MINBOUND at quadratic constraint 'q1', variable 'y'"),
                warning(1017, "Detected quadratic nonzero >= VRN_INFBOUND at quadratic constraint 'q1', variable 'x', "
                              "variable 'x'"),
                warning(1018, "Detected quadratic nonzero <= VRN_MINBOUND at quadratic constraint 'q1', variable 'y', "
                              "variable 'y'"),
                warning(1014, "Detected righthand side <= VRN_MINBOUND at quadratic constraint 'q2'")}});
  // Indicator constraints: right-hand side, then coefficients, per constraint.
  t.push_back({"indicators",
               {{"z", "x"},
                {1, 1},
                {0, 0},
                {1, 10},
                "BC",
                {},
                [](VRNENVptr env, VRNLPptr lp) {
                  const int x = 1;
                  const double big = 1e20, tiny = 1e-14, one = 1;
                  ASSERT_EQ(VRNaddindconstr(env, lp, 0, 0, 1, 5, 'L', &x, &big, "i1"), 0);
                  ASSERT_EQ(VRNaddindconstr(env, lp, 0, 0, 1, 1e20, 'L', &x, &tiny, "i2"), 0);
                  ASSERT_EQ(VRNaddindconstr(env, lp, 0, 0, 1, 1e-14, 'L', &x, &one, "i3"), 0);
                }},
               {warning(1019, "Detected nonzero >= VRN_INFBOUND at indicator constraint 'i1', variable 'x'"),
                warning(1021, "Detected righthand side >= VRN_INFBOUND at indicator constraint 'i2'"),
                warning(1020, "Detected nonzero <= VRN_MINBOUND at indicator constraint 'i2', variable 'x'"),
                warning(1022, "Detected righthand side <= VRN_MINBOUND at indicator constraint 'i3'")}});
  // Lazy constraints, then user cuts: all right-hand sides, then the
  // coefficients row by row; no tolerance warnings there (1e-7 is silent).
  t.push_back({"lazy_and_user_cuts",
               {{"z", "x", "y"},
                {1, 1, 1},
                {0, 0, 0},
                {1, 10, 10},
                "BCC",
                {},
                [](VRNENVptr env, VRNLPptr lp) {
                  const double lrhs[2] = {1e20, 1e-14};
                  const int lbeg[2] = {0, 2};
                  const int lind[3] = {1, 2, 1};
                  const double lval[3] = {1, 1e20, 1e-14};
                  const char *lnames[2] = {"l1", "l2"};
                  ASSERT_EQ(VRNaddlazyconstraints(env, lp, 2, 3, lrhs, "LL", lbeg, lind, lval, lnames), 0);
                  const double urhs[4] = {1e20, 1, 1e-14, 1e-7};
                  const int ubeg[4] = {0, 1, 3, 4};
                  const int uind[5] = {1, 1, 2, 2, 1};
                  const double uval[5] = {1, 1e20, 1e-14, 1, 1e-7};
                  const char *unames[4] = {"u1", "u2", "u3", "u4"};
                  ASSERT_EQ(VRNaddusercuts(env, lp, 4, 5, urhs, "LLLL", ubeg, uind, uval, unames), 0);
                }},
               {warning(1025, "Detected righthand side >= VRN_INFBOUND at lazy constraint 'l1'"),
                warning(1026, "Detected righthand side <= VRN_MINBOUND at lazy constraint 'l2'"),
                warning(1023, "Detected nonzero >= VRN_INFBOUND at lazy constraint 'l1', variable 'y'"),
                warning(1024, "Detected nonzero <= VRN_MINBOUND at lazy constraint 'l2', variable 'x'"),
                warning(1029, "Detected righthand side >= VRN_INFBOUND at user cut constraint 'u1'"),
                warning(1030, "Detected righthand side <= VRN_MINBOUND at user cut constraint 'u3'"),
                warning(1027, "Detected nonzero >= VRN_INFBOUND at user cut constraint 'u2', variable 'x'"),
                warning(1028, "Detected nonzero <= VRN_MINBOUND at user cut constraint 'u2', variable 'y'")}});
  // Decimal parts that are fractions rounded to single precision; the nearest
  // double of 1/3 and the single value of 1/99 (not in the table) are silent.
  t.push_back({"single_precision",
               {{"x", "y", "v"},
                {static_cast<double>(kThird), 0, 1.0 / 3.0},
                {0, 0, 0},
                {10, 10, 10},
                "",
                {{"c1", 'L', 1, {{0, 2.0 + static_cast<double>(kThird)}, {1, 1}}},
                 {"c2", 'L', static_cast<double>(static_cast<float>(98.0 / 99.0)), {{0, 1}}},
                 {"c3", 'L', static_cast<double>(static_cast<float>(1.0 / 99.0)), {{1, 1}}}},
                {}},
               {warning(1036, "Decimal part of coefficient for variable 'x' in objective looks like 1/3 in single "
                              "precision"),
                warning(1036, "Decimal part of coefficient for variable 'x' in constraint 'c1' looks like 1/3 in "
                              "single precision"),
                warning(1036, "Decimal part of coefficient for right-hand side in constraint 'c2' looks like 98/99 "
                              "in single precision")}});
  // The same in the quadratic constraints (right-hand side, linear and
  // quadratic terms) and in the quadratic objective: stored entries column
  // by column, an off-diagonal pair seen from both of its columns, or the
  // diagonal of a separable Q.
  const double third = static_cast<double>(kThird);
  t.push_back({"single_precision_quadratic_constraints",
               {{"x", "y", "z"},
                {0, 0, 1},
                {0, 0, 0},
                {10, 10, 10},
                "",
                {{"c1", 'L', 4, {{0, 1}, {1, 1}}}},
                [third](VRNENVptr env, VRNLPptr lp) {
                  const int lin[2] = {2, 0};
                  const double linval[2] = {1, 1.0 + static_cast<double>(static_cast<float>(2.0 / 7.0))};
                  const int qi[3] = {0, 0, 1}, qj[3] = {0, 1, 1};
                  const double qv[3] = {1, third, 1};
                  ASSERT_EQ(VRNaddqconstr(env, lp, 2, 3, 5 + static_cast<double>(static_cast<float>(2.0 / 3.0)), 'L',
                                          lin, linval, qi, qj, qv, "q1"),
                            0);
                }},
               {warning(1036, "Decimal part of coefficient for right-hand side in quadratic constraint 'q1' looks "
                              "like 2/3 in single precision"),
                warning(1036, "Decimal part of coefficient for variable 'x' in quadratic constraint 'q1' looks like "
                              "2/7 in single precision"),
                warning(1036, "Decimal part of coefficient for variable 'y' and variable 'x' in quadratic constraint "
                              "'q1' looks like 1/3 in single precision")}});
  t.push_back({"single_precision_quadratic_objective",
               {{"x", "y", "z"},
                {1, 1, 1},
                {0, 0, 0},
                {10, 10, 10},
                "",
                {{"c1", 'G', 1, {{0, 1}, {1, 1}, {2, 1}}}},
                [third](VRNENVptr env, VRNLPptr lp) {
                  const int beg[3] = {0, 2, 4}, cnt[3] = {2, 2, 1}, ind[5] = {0, 1, 0, 1, 2};
                  const double val[5] = {2, third, third, 2, 3 + static_cast<double>(static_cast<float>(5.0 / 9.0))};
                  ASSERT_EQ(VRNcopyquad(env, lp, beg, cnt, ind, val), 0);
                }},
               {warning(1036, "Decimal part of coefficient for variable 'x' and variable 'y' in quadratic objective "
                              "looks like 1/3 in single precision"),
                warning(1036, "Decimal part of coefficient for variable 'y' and variable 'x' in quadratic objective "
                              "looks like 1/3 in single precision"),
                warning(1036, "Decimal part of coefficient for variable 'z' and variable 'z' in quadratic objective "
                              "looks like 5/9 in single precision")}});
  t.push_back({"single_precision_separable_objective",
               {{"x", "y"},
                {1, 1},
                {0, 0},
                {10, 10},
                "",
                {{"c1", 'G', 1, {{0, 1}, {1, 1}}}},
                [](VRNENVptr env, VRNLPptr lp) {
                  const double diag[2] = {1, 2 + static_cast<double>(static_cast<float>(2.0 / 9.0))};
                  ASSERT_EQ(VRNcopyqpsep(env, lp, diag), 0);
                }},
               {warning(1036, "Decimal part of coefficient for variable 'y' and variable 'y' in quadratic objective "
                              "looks like 2/9 in single precision")}});
  // Rows whose fractional coefficients scale to integers; 0.5 is no fraction
  // of the lists, 1/79, 1/71 and 1/67 need a factor above 1000, and a fixed
  // column takes no part.
  t.push_back({"fraction_scaling",
               {{"x", "y", "z", "f"},
                {1, 1, 1, 0},
                {0, 0, 0, 2},
                {10, 10, 10, 2},
                "",
                {{"c1", 'L', 1, {{0, 1.0 / 3.0}, {1, 2.0 / 3.0}}},
                 {"c2", 'L', 1, {{0, 2.0 / 3.0}, {1, 4.0 / 7.0}}},
                 {"c3", 'L', 5, {{0, 1.0 / 3.0}, {1, 1}}},
                 {"c4", 'L', 1, {{0, 0.5}, {1, 1.0 / 3.0}}},
                 {"c5", 'L', 1, {{0, 1.0 / 79}, {1, 1.0 / 71}, {2, 1.0 / 67}}},
                 {"c6", 'L', 9, {{0, 1}, {3, 1.0 / 3.0}}}},
                {}},
               {warning(1047, "Decimal part of coefficients in constraint 'c1' are fractions and can be scaled with 3/1"),
                warning(1047, "Decimal part of coefficients in constraint 'c2' are fractions and can be scaled with 21/2"),
                warning(1047, "Decimal part of coefficients in constraint 'c3' are fractions and can be scaled with 3/1"),
                warning(1047, "Decimal part of coefficients in constraint 'c4' are fractions and can be scaled with 3/1")}});
  // Big-M rows of a MIP: an oversized binary coefficient in a row that can be
  // violated (1041, twice), a binary linked to one column (1042), a binary
  // coefficient far above the rest of a row (1040); -500 is within bounds.
  t.push_back({"big_m",
               {{"x1", "y1", "x2", "y2", "x3", "y3", "x4", "z4", "y4", "x5", "y5"},
                {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                {10, 1, 10, 1, 10, 1, 1, 1, 1, 10, 1},
                "CBCBCBCCBCB",
                {{"r1", 'L', 0, {{0, 1}, {1, -2000}}},
                 {"r2", 'G', 0, {{2, 1}, {3, -5000}}},
                 {"r3", 'E', 5, {{4, 3}, {5, 4000}}},
                 {"r4", 'G', -10, {{6, 1}, {7, 1}, {8, 2000}}},
                 {"r5", 'L', 0, {{9, 1}, {10, -500}}}},
                {}},
               {warning(1041, "In constraint 'r1', where variable 'y1' has a coefficient of 2000, consider using an "
                              "indicator"),
                warning(1041, "In constraint 'r2', where variable 'y2' has a coefficient of 5000, consider using an "
                              "indicator"),
                warning(1042, "In constraint 'r3', binary variable 'y3' is linked with variable 'x3' having ratio "
                              "1333.33"),
                warning(1040, "In constraint 'r4', variable 'y4' has a coefficient 2000 times larger than second "
                              "largest")}});
  // A chain b1 >= b2 >= b3 >= b4 >= b5 of binaries, half of it written as
  // 'L' rows; the rows b6 - b7 >= 0.5 and b6 - 2 b7 >= 0 add no arc.
  t.push_back({"symmetry_chain",
               {{"b1", "b2", "b3", "b4", "b5", "b6", "b7"},
                {1, 1, 1, 1, 1, 1, 1},
                {0, 0, 0, 0, 0, 0, 0},
                {1, 1, 1, 1, 1, 1, 1},
                "BBBBBBB",
                {{"s1", 'G', 0, {{0, 1}, {1, -1}}},
                 {"s2", 'L', 0, {{1, -1}, {2, 1}}},
                 {"s3", 'G', 0, {{2, 1}, {3, -1}}},
                 {"s4", 'L', 0, {{3, -1}, {4, 1}}},
                 {"s5", 'G', 0.5, {{5, 1}, {6, -1}}},
                 {"s6", 'G', 0, {{5, 1}, {6, -2}}}},
                {}},
               {warning(1039, "Chain of symmetry breaking inequalities of length 4: ('b1', 'b2', ..., 'b5')")}});
  // Three links are too short a chain.
  t.push_back({"short_chain",
               {{"b1", "b2", "b3", "b4"},
                {1, 1, 1, 1},
                {0, 0, 0, 0},
                {1, 1, 1, 1},
                "BBBB",
                {{"s1", 'G', 0, {{0, 1}, {1, -1}}}, {"s2", 'G', 0, {{1, 1}, {2, -1}}}, {"s3", 'G', 0, {{2, 1}, {3, -1}}}},
                {}},
               {}});
  return t;
}

class AssistWarnings : public ::testing::TestWithParam<Fixture> {};

TEST_P(AssistWarnings, PrintsEachFindingInCheckOrder) {
  const Fixture &f = GetParam();
  Session s;
  s.load(f.model);
  ASSERT_EQ(VRNsetintparam(s.env, kDataCheck, 2), 0);
  std::string expected;
  for (const auto &line : f.expected) expected += line;
  EXPECT_EQ(s.solve(!f.model.ctype.empty()), expected);
  // At data check 1 nothing is printed.
  ASSERT_EQ(VRNsetintparam(s.env, kDataCheck, 1), 0);
  EXPECT_EQ(s.solve(!f.model.ctype.empty()), "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AssistWarnings, ::testing::ValuesIn(fixtures()),
                         [](const auto &info) { return info.param.name; });

// Eleven unnamed columns with objective 1e21: `limit` warnings, the last
// followed by the too-many line, then silence; every optimizer call counts
// anew.
TEST(AssistLimit, StopsAtTheLimitAndResetsPerCall) {
  const std::string too_many = warning(1001,
                                       "Too many warnings of this type have been detected.  All further warnings of "
                                       "this type will be ignored");
  for (int64_t limit : {int64_t{10}, int64_t{1}, int64_t{0}}) {
    SCOPED_TRACE(limit);
    Session s;
    Model m{{}, std::vector<double>(11, 1e21), std::vector<double>(11, 0), std::vector<double>(11, 1), "", {}, {}};
    // One coefficient of another code, which its own counter lets through.
    m.rows.push_back({"c", 'L', 5e-7, {{0, 1}}});
    s.load(m);
    ASSERT_EQ(VRNsetintparam(s.env, kDataCheck, 2), 0);
    ASSERT_EQ(VRNsetlongparam(s.env, kReportLimit, limit), 0);
    std::string expected;
    for (int j = 0; j < limit; ++j)
      expected += warning(1001, "Detected objective coefficient >= VRN_INFBOUND at variable " + std::to_string(j));
    if (limit > 0) expected += too_many;
    if (limit > 0) expected += warning(1043, "Detected righthand side <= VRN_FEAS_TOL at constraint 'c'");
    if (limit == 1) expected += warning(1043, "Too many warnings of this type have been detected.  All further "
                                              "warnings of this type will be ignored");
    EXPECT_EQ(s.solve(false), expected);
    EXPECT_EQ(s.solve(false), expected);
  }
}

// The final basis of min x + y over big x >= big, small y >= small is
// diag(big, small), of condition number big / small: one warning of its
// class after the solve (presolve and scaling off, so that the basis is the
// model's own).
TEST(AssistAfterSolve, ConditionNumberOfTheFinalBasis) {
  struct Case {
    double big, small;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {1e2, 1e-2, ""},
      {1e4, 1e-4, warning(1033, "Detected 100.00% (1) suspicious condition number(s) >= 1e+07")},
      {1e6, 1e-5, warning(1034, "Detected 100.00% (1) unstable condition number(s) >= 1e+10")},
      {1e10, 1e-5, warning(1035, "Detected 100.00% (1) ill-posed condition number(s) >= 1e+14")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.big);
    Session s;
    s.load({{"x", "y"},
            {1, 1},
            {0, 0},
            {10, 10},
            "",
            {{"c1", 'G', c.big, {{0, c.big}}}, {"c2", 'G', c.small, {{1, c.small}}}},
            {}});
    ASSERT_EQ(VRNsetintparam(s.env, 1030, 0), 0);    // VRN_PARAM_PREIND
    ASSERT_EQ(VRNsetintparam(s.env, 1034, -1), 0);   // VRN_PARAM_SCAIND
    ASSERT_EQ(VRNsetintparam(s.env, kDataCheck, 2), 0);
    EXPECT_EQ(s.solve(false), c.expected);
    EXPECT_EQ(VRNgetstat(s.env, s.lp), 1);
  }
}

// While the checks are on, the MIP driver has the basis of every node LP
// estimated for the condition-number check (branching on z1 + z2 <= 1.5
// without cuts, heuristics or probing makes node LPs); at data check 0 none
// is, and the sampling setting comes back after the solve.
TEST(AssistAfterSolve, NodeLpBasesEstimatedWhileOn) {
  for (int datacheck : {0, 2}) {
    SCOPED_TRACE(datacheck);
    Session s;
    s.load({{"z1", "z2"}, {-1, -1}, {0, 0}, {1, 1}, "BB", {{"c", 'L', 3, {{0, 2}, {1, 2}}}}, {}});
    ASSERT_EQ(VRNsetintparam(s.env, 1030, 0), 0);    // VRN_PARAM_PREIND
    ASSERT_EQ(VRNsetlongparam(s.env, 2056, -1), 0);  // VRN_PARAM_CUTPASS: no cuts
    ASSERT_EQ(VRNsetlongparam(s.env, 2031, -1), 0);  // VRN_PARAM_HEURFREQ: no heuristics
    ASSERT_EQ(VRNsetintparam(s.env, 2042, -1), 0);   // VRN_PARAM_PROBE: no probing
    ASSERT_EQ(VRNsetintparam(s.env, kDataCheck, datacheck), 0);
    EXPECT_EQ(s.solve(true), "");
    EXPECT_EQ(VRNgetstat(s.env, s.lp), 101);
    ASSERT_GT(VRNgetnodecnt(s.env, s.lp), 0);
    int64_t counts[4] = {-1, -1, -1, -1};
    ASSERT_NE(mip_analysis_services.kappa_counts, nullptr);
    ASSERT_EQ(mip_analysis_services.kappa_counts(s.env, s.lp, counts), 0);
    if (datacheck == 2) EXPECT_GT(counts[0], 0);
    else EXPECT_EQ(counts[0], 0);
    int stats = 5;
    ASSERT_EQ(VRNgetintparam(s.env, 2137, &stats), 0);   // VRN_PARAM_MIPKAPPASTATS
    EXPECT_EQ(stats, 0);
  }
}

// The gap check at the default tolerances (1e-4 relative, 1e-6 absolute):
// a solution optimal within the relative gap only, because of the offset
// (1037) or because the absolute gap is far larger (1038).
TEST(AssistAfterSolve, GapToleranceCodes) {
  struct Case {
    double offset, z, b;
    int32_t code;
  };
  const std::vector<Case> cases = {
      {1e6, 1e6 + 50, 1e6 + 40, VRNMI_EPGAP_OBJOFFSET},   // within 1e-4 |z|, not within 1e-4 |z - o|
      {0, 1e6 + 50, 1e6 + 40, 0},                         // 1e-5 |z| is above the gap of 10
      {0, 1e6 + 50, 1e6 + 20, VRNMI_EPGAP_LARGE},         // a gap of 30 exceeds 1e-5 |z|
      {0, 1e6 + 50, 1e6 + 50 - 5e-7, 0},                  // within the absolute tolerance
      {0, 100, 90, 0},                                    // not within the relative tolerance
  };
  for (const Case &c : cases) EXPECT_EQ(chk_gap_tolerance_code(1e-4, 1e-6, c.offset, c.z, c.b), c.code) << c.b;
}

// The hook itself: an unknown code is refused with 1200 and prints nothing;
// records of the after-solve codes print their numbers.
TEST(AssistPrinter, RefusesUnknownCodesAndFormatsNumbers) {
  Session s;
  CallbackFn hook = nullptr;
  void *handle = nullptr;
  ASSERT_EQ(env_get_aux_lp_callback(s.env, &hook, &handle), 0);
  ASSERT_EQ(hook, reinterpret_cast<CallbackFn>(chk_report_issue));
  ASSERT_NE(handle, nullptr);
  NumberIssueData number{-1, -1, 0, 1e20, 1e21};
  for (int code : {1031, 1032, 1000, 1049, -1}) {
    IssueReport r{code, &number};
    EXPECT_EQ(chk_report_issue(s.env, &r, handle), 1200) << code;
  }
  EXPECT_EQ(s.warnings.text, "");
  KappaIssueData kappa{3, 200, 1e7};
  GapIssueData gap{1e-4, 1e-6, 1e6};
  IssueReport r1{1033, &kappa}, r2{1037, &gap}, r3{1038, &gap};
  for (IssueReport *r : {&r1, &r2, &r3}) EXPECT_EQ(chk_report_issue(s.env, r, handle), 0);
  EXPECT_EQ(s.warnings.text,
            warning(1033, "Detected   1.50% (3) suspicious condition number(s) >= 1e+07") +
                warning(1037, "Solution optimal within relative optimality tolerance of 0.0001, but non optimal if "
                              "objective offset of value 1e+06 is removed") +
                warning(1038, "Solution optimal within relative optimality tolerance of 0.0001, but non optimal within "
                              "absolute optimality tolerance of value 1e-06"));
}

// Names in warnings: unnamed items by index, long names cut before 252 bytes
// without splitting a multi-byte character.
TEST(AssistNames, RendersUnnamedAndLongNames) {
  Session s;
  const std::string ascii(300, 'n');
  // 150 e-acute in the API's encoding (ISO-8859-1): 300 bytes once stored in UTF-8.
  const std::string utf8(150, '\xE9');
  std::vector<const char *> names = {"a", "b", "c", "d", "e", ascii.c_str(), utf8.c_str()};
  std::vector<double> zero(7, 0), one(7, 1);
  ASSERT_EQ(VRNnewcols(s.env, s.lp, 7, zero.data(), zero.data(), one.data(), nullptr, names.data()), 0);
  ASSERT_EQ(VRNnewrows(s.env, s.lp, 13, nullptr, nullptr, nullptr, nullptr), 0);
  char buffer[1024];
  EXPECT_STREQ(chk_format_name(s.lp, 2, 12, buffer), "constraint 12");
  EXPECT_STREQ(chk_format_name(s.lp, 1, 2, buffer), "variable 'c'");
  EXPECT_EQ(std::string(chk_format_name(s.lp, 1, 5, buffer)), "variable 5 " + std::string(240, 'n') + "...");
  std::string cut;
  for (int k = 0; k < 120; ++k) cut += "\xC3\xA9";
  EXPECT_EQ(std::string(chk_format_name(s.lp, 1, 6, buffer)), "variable 6 " + cut + "...");
  EXPECT_STREQ(chk_format_name(s.lp, 5, 0, buffer), "constraint 0");
}

// The checks are not charged to the deterministic clock and change nothing:
// the same solve at data check 0 and 2 takes the same ticks, iterations and
// nodes at 1 and at 4 threads and writes the same model file; two runs at
// data check 2 print the same warnings.
TEST(AssistWork, TicksAndModelUnchangedByTheChecks) {
  struct Case {
    std::string model;
    bool mip;
  };
  struct Run {
    double ticks = 0;
    int64_t iterations = 0, nodes = 0;
    std::string written, warnings;
  };
  for (const Case &c : {Case{"netlib/afiro.mps.gz", false}, Case{"miplib3/p0033.mps.gz", true}}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(c.model + " threads " + std::to_string(threads));
      Run runs[3];
      for (int pass = 0; pass < 3; ++pass) {
        Session s;
        Run &r = runs[pass];
        ASSERT_EQ(VRNreadcopyprob(s.env, s.lp, vtest::shared_model(c.model).c_str(), nullptr), 0);
        ASSERT_EQ(VRNsetintparam(s.env, 1067, threads), 0);   // VRN_PARAM_THREADS
        ASSERT_EQ(VRNsetintparam(s.env, kDataCheck, pass == 0 ? 0 : 2), 0);
        double t0 = 0, t1 = 0;
        ASSERT_EQ(VRNgetdettime(s.env, &t0), 0);
        s.warnings.text.clear();
        ASSERT_EQ(c.mip ? VRNmipopt(s.env, s.lp) : VRNlpopt(s.env, s.lp), 0);
        ASSERT_EQ(VRNgetdettime(s.env, &t1), 0);
        r.ticks = t1 - t0;
        r.warnings = s.warnings.text;
        r.iterations = c.mip ? VRNgetmipitcnt(s.env, s.lp) : VRNgetitcnt(s.env, s.lp);
        r.nodes = c.mip ? VRNgetnodecnt(s.env, s.lp) : 0;
        const std::string path = ::testing::TempDir() + "assist_work_" + std::to_string(pass) + ".mps";
        ASSERT_EQ(VRNwriteprob(s.env, s.lp, path.c_str(), nullptr), 0);
        FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) r.written.append(chunk, got);
        std::fclose(f);
        std::remove(path.c_str());
      }
      for (int pass = 1; pass < 3; ++pass) {
        EXPECT_EQ(runs[pass].ticks, runs[0].ticks);
        EXPECT_EQ(runs[pass].iterations, runs[0].iterations);
        EXPECT_EQ(runs[pass].nodes, runs[0].nodes);
        EXPECT_EQ(runs[pass].written, runs[0].written);
      }
      EXPECT_EQ(runs[1].warnings, runs[2].warnings);
    }
  }
}

}  // namespace
