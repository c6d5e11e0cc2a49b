// The MIP search on models whose relaxation is unbounded because their SOS
// sets and indicators (their own, or those of the reformulation of minimum,
// maximum, absolute-value and piecewise-linear constraints over free columns)
// are no rows of it.  Each model is solved with presolve on and off, at one and
// at four threads: a bounded one must end at its optimum (found by the test
// itself, by enumeration or in closed form), an unbounded one with the MIP's
// unbounded status and a point, an infeasible one with the infeasible status;
// every point is checked on the model as loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr double kInf = 1e20;
constexpr double kUnbounded = -1e75;  // the expected optimum of an unbounded MIP
constexpr double kInfeasible = 1e75;  // and of an infeasible one
constexpr double kTol = 1e-6;

struct Fixture {
  std::string name;
  std::vector<double> obj, lb, ub;
  std::string ctype;
  std::vector<std::vector<double>> rows;  // dense over the columns
  std::string sense;
  std::vector<double> rhs;
  // Adds the general constraints, SOS sets and indicators.
  std::function<void(VRNENVptr, VRNLPptr)> add;
  // Those constraints at x.
  std::function<bool(const std::vector<double> &)> special;
  // The optimum (kUnbounded for an unbounded MIP).
  std::function<double()> optimum;
};

void PrintTo(const Fixture &f, std::ostream *os) { *os << f.name; }

bool near(double a, double b) { return std::fabs(a - b) <= kTol * (1 + std::fabs(b)); }

// x on the model as loaded: bounds, integrality, rows, and the fixture's own
// constraints.
bool holds_on_model(const Fixture &f, const std::vector<double> &x) {
  for (size_t j = 0; j < x.size(); ++j) {
    if (x[j] < f.lb[j] - kTol || x[j] > f.ub[j] + kTol) return false;
    if (f.ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > kTol) return false;
  }
  for (size_t i = 0; i < f.rows.size(); ++i) {
    double a = 0;
    for (size_t j = 0; j < x.size(); ++j) a += f.rows[i][j] * x[j];
    if (f.sense[i] == 'L' && a > f.rhs[i] + kTol) return false;
    if (f.sense[i] == 'G' && a < f.rhs[i] - kTol) return false;
    if (f.sense[i] == 'E' && std::fabs(a - f.rhs[i]) > kTol) return false;
  }
  return f.special(x);
}

double objective(const Fixture &f, const std::vector<double> &x) {
  double z = 0;
  for (size_t j = 0; j < x.size(); ++j) z += f.obj[j] * x[j];
  return z;
}

VRNLPptr load(VRNENVptr env, const Fixture &f) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, f.name.c_str());
  EXPECT_EQ(st, 0);
  const int n = static_cast<int>(f.obj.size()), m = static_cast<int>(f.rows.size());
  std::vector<int> beg(n), cnt(n), ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    beg[j] = static_cast<int>(ind.size());
    for (int i = 0; i < m; ++i)
      if (f.rows[i][j] != 0) {
        ind.push_back(i);
        val.push_back(f.rows[i][j]);
      }
    cnt[j] = static_cast<int>(ind.size()) - beg[j];
  }
  EXPECT_EQ(VRNcopylp(env, lp, n, m, 1, f.obj.data(), m ? f.rhs.data() : nullptr, m ? f.sense.c_str() : nullptr,
                      beg.data(), cnt.data(), ind.data(), val.data(), f.lb.data(), f.ub.data(), nullptr),
            0);
  EXPECT_EQ(VRNcopyctype(env, lp, f.ctype.c_str()), 0);
  f.add(env, lp);
  return lp;
}

void add_max(VRNENVptr env, VRNLPptr lp, int y, const std::vector<int> &cols, bool is_min) {
  std::vector<int> beg(cols.size());
  std::vector<double> one(cols.size(), 1.0);
  for (size_t k = 0; k < cols.size(); ++k) beg[k] = static_cast<int>(k);
  const int k = static_cast<int>(cols.size());
  ASSERT_EQ((is_min ? VRNEaddminexpr : VRNEaddmaxexpr)(env, lp, y, k, k, beg.data(), is_min ? kInf : -kInf,
                                                       cols.data(), one.data(), nullptr),
            0);
}

void add_indicator(VRNENVptr env, VRNLPptr lp, int z, int complemented, int col, char sense, double rhs) {
  const double one = 1;
  ASSERT_EQ(VRNEaddindconstr(env, lp, z, complemented, 1, rhs, sense, &col, &one, 1, nullptr), 0);
}

void add_sos(VRNENVptr env, VRNLPptr lp, char type, const std::vector<int> &members) {
  std::vector<double> w(members.size());
  for (size_t k = 0; k < w.size(); ++k) w[k] = static_cast<double>(k + 1);
  const int beg = 0;
  const char t[2] = {type, 0};
  ASSERT_EQ(VRNaddsos(env, lp, 1, static_cast<int>(members.size()), t, &beg, members.data(), w.data(), nullptr), 0);
}

// At most one nonzero (SOS1), or at most two and adjacent (SOS2).
bool sos_holds(const std::vector<double> &x, const std::vector<int> &members, char type) {
  std::vector<int> nz;
  for (size_t k = 0; k < members.size(); ++k)
    if (std::fabs(x[members[k]]) > kTol) nz.push_back(static_cast<int>(k));
  if (type == '1') return nz.size() <= 1;
  return nz.size() <= 1 || (nz.size() == 2 && nz[1] == nz[0] + 1);
}

// The best of f over the integers lo..hi.
double best_over(int lo, int hi, const std::function<double(int)> &f) {
  double best = 1e75;
  for (int k = lo; k <= hi; ++k) best = std::min(best, f(k));
  return best;
}

std::vector<Fixture> fixtures() {
  std::vector<Fixture> v;
  // y = max(x1, x2), x1 integer and x2 free, min -y with x1 <= 3 and
  // x2 - x1 <= 1.5 as rows: y <= x1 + 1.5 for each x1, the best at x1 = 3.
  v.push_back({"MaxOfFreeColumns", {0, 0, -1}, {-kInf, -kInf, -kInf}, {kInf, kInf, kInf}, "ICC",
               {{1, 0, 0}, {-1, 1, 0}}, "LL", {3, 1.5},
               [](VRNENVptr e, VRNLPptr lp) { add_max(e, lp, 2, {0, 1}, false); },
               [](const std::vector<double> &x) { return near(x[2], std::max(x[0], x[1])); },
               [] { return best_over(-20, 3, [](int x1) { return -(x1 + 1.5); }); }});
  // y = min(x1, x2), min y with x1 >= -3.5 and x2 - x1 >= -1.2: for each
  // integer x1 >= -3 the smallest x2 is x1 - 1.2.
  v.push_back({"MinOfFreeColumns", {0, 0, 1}, {-kInf, -kInf, -kInf}, {kInf, kInf, kInf}, "ICC",
               {{1, 0, 0}, {-1, 1, 0}}, "GG", {-3.5, -1.2},
               [](VRNENVptr e, VRNLPptr lp) { add_max(e, lp, 2, {0, 1}, true); },
               [](const std::vector<double> &x) { return near(x[2], std::min(x[0], x[1])); },
               [] { return best_over(-3, 20, [](int x1) { return x1 - 1.2; }); }});
  // y = max(x1, x2) - (x1 + x2) / 2 = |x1 - x2| / 2 grows without end:
  // min -y + x1 / 2 + x2 / 2 is unbounded (x1 = t, x2 = 0).
  v.push_back({"MaxUnbounded", {0.5, 0.5, -1}, {-kInf, -kInf, -kInf}, {kInf, kInf, kInf}, "ICC", {{1, 1, 0}}, "G",
               {0}, [](VRNENVptr e, VRNLPptr lp) { add_max(e, lp, 2, {0, 1}, false); },
               [](const std::vector<double> &x) { return near(x[2], std::max(x[0], x[1])); },
               [] { return kUnbounded; }});
  // y = |x|, x integer with -5.5 <= x <= 3.5 as rows, min -y.
  v.push_back({"AbsOfFreeColumn", {0, -1}, {-kInf, -kInf}, {kInf, kInf}, "IC", {{1, 0}, {-1, 0}}, "LL", {3.5, 5.5},
               [](VRNENVptr e, VRNLPptr lp) { ASSERT_EQ(VRNEaddabs(e, lp, 1, 0, nullptr), 0); },
               [](const std::vector<double> &x) { return near(x[1], std::fabs(x[0])); },
               [] { return best_over(-5, 3, [](int x) { return -std::fabs(x); }); }});
  // y = |x| with only x >= -2: min -y is unbounded (x = t).
  v.push_back({"AbsUnbounded", {0, -1}, {-kInf, -kInf}, {kInf, kInf}, "CC", {{1, 0}}, "G", {-2},
               [](VRNENVptr e, VRNLPptr lp) { ASSERT_EQ(VRNEaddabs(e, lp, 1, 0, nullptr), 0); },
               [](const std::vector<double> &x) { return near(x[1], std::fabs(x[0])); },
               [] { return kUnbounded; }});
  // b = 1 -> x <= 3 with b >= 1 as a row, x free: min -x is -3.
  v.push_back({"IndicatorForcedOn", {0, -1}, {0, -kInf}, {1, kInf}, "BC", {{1, 0}}, "G", {1},
               [](VRNENVptr e, VRNLPptr lp) { add_indicator(e, lp, 0, 0, 1, 'L', 3); },
               [](const std::vector<double> &x) { return x[0] < 0.5 || x[1] <= 3 + kTol; },
               [] { return -3.0; }});
  // b = 1 -> x <= 3 and b = 0 -> x <= 1, min -x + b / 2: b = 1 gives -2.5,
  // b = 0 gives -1.
  v.push_back({"IndicatorPair", {0.5, -1}, {0, -kInf}, {1, kInf}, "BC", {}, "", {},
               [](VRNENVptr e, VRNLPptr lp) {
                 add_indicator(e, lp, 0, 0, 1, 'L', 3);
                 add_indicator(e, lp, 0, 1, 1, 'L', 1);
               },
               [](const std::vector<double> &x) { return x[1] <= (x[0] > 0.5 ? 3 : 1) + kTol; },
               [] { return std::min(-1.0, -3.0 + 0.5); }});
  // b = 1 -> x <= 3 alone: b = 0 leaves x free and min -x unbounded.
  v.push_back({"IndicatorUnbounded", {0, -1}, {0, -kInf}, {1, kInf}, "BC", {}, "", {},
               [](VRNENVptr e, VRNLPptr lp) { add_indicator(e, lp, 0, 0, 1, 'L', 3); },
               [](const std::vector<double> &x) { return x[0] < 0.5 || x[1] <= 3 + kTol; },
               [] { return kUnbounded; }});
  // SOS1 {x, w}, x - w <= 2, min -x + w / 10: w = 0 gives x <= 2 (-2),
  // x = 0 gives at best 0.
  v.push_back({"Sos1OfUnboundedColumns", {-1, 0.1}, {0, 0}, {kInf, kInf}, "CC", {{1, -1}}, "L", {2},
               [](VRNENVptr e, VRNLPptr lp) { add_sos(e, lp, '1', {0, 1}); },
               [](const std::vector<double> &x) { return sos_holds(x, {0, 1}, '1'); },
               [] { return std::min(-2.0, 0.0); }});
  // SOS2 {x0, x1, x2}, x0 - x2 <= 1, x2 - x0 <= 4, min -x0 - x2: x0 and x2
  // are never both nonzero, so x2 = 0 gives -1 and x0 = 0 gives -4.
  v.push_back({"Sos2OfUnboundedColumns", {-1, 0, -1}, {0, 0, 0}, {kInf, kInf, kInf}, "CCC", {{1, 0, -1}, {-1, 0, 1}},
               "LL", {1, 4}, [](VRNENVptr e, VRNLPptr lp) { add_sos(e, lp, '2', {0, 1, 2}); },
               [](const std::vector<double> &x) { return sos_holds(x, {0, 1, 2}, '2'); },
               [] { return std::min(-1.0, -4.0); }});
  // Two SOS1 sets {b, x3, x5} and {b, x2, x5} over free columns, b binary,
  // x5 >= -2.5 and 2.5 b - 3 x5 = 6.5, min 2 x0 - 3 b + 2 x2 - 2 x3 - 2 x5:
  // b = 1 puts x5 at -4/3 beside it (no point), so b = 0, x5 = -13/6 and
  // x2 = x3 = 0, x0 = 0 at its lower bound.
  v.push_back({"Sos1PairOnFreeColumns", {2, -3, 2, -2, -2}, {0, 0, -kInf, -kInf, -kInf}, {kInf, 1, kInf, 3, kInf},
               "CBCCC", {{0, 0, 0, 0, -2}, {0, 2.5, 0, 0, -3}}, "LE", {5, 6.5},
               [](VRNENVptr e, VRNLPptr lp) {
                 add_sos(e, lp, '1', {1, 3, 4});
                 add_sos(e, lp, '1', {1, 2, 4});
               },
               [](const std::vector<double> &x) { return sos_holds(x, {1, 3, 4}, '1') && sos_holds(x, {1, 2, 4}, '1'); },
               [] {
                 double best = kInfeasible;
                 for (int b = 0; b <= 1; ++b) {
                   const double x5 = (2.5 * b - 6.5) / 3;
                   if (x5 < -2.5 || (b == 1 && x5 != 0)) continue;
                   best = std::min(best, -3.0 * b - 2 * x5);
                 }
                 return best;
               }});
  // An empty row 0 = 4.5 beside SOS1 {x0, x1} over free columns, min 2 x0 - x1
  // with -3 x0 <= 6.5: no point holds the empty row, whatever the relaxation
  // says of the rest.
  v.push_back({"SosBesideAnEmptyRow", {2, -1}, {-kInf, -kInf}, {kInf, kInf}, "CC", {{-3, 0}, {0, 0}}, "LE", {6.5, 4.5},
               [](VRNENVptr e, VRNLPptr lp) { add_sos(e, lp, '1', {0, 1}); },
               [](const std::vector<double> &x) { return sos_holds(x, {0, 1}, '1'); },
               [] { return kInfeasible; }});
  // SOS1 {x, w}, x - w <= 2, min -x - w: x = 0 leaves w unbounded.
  v.push_back({"Sos1Unbounded", {-1, -1}, {0, 0}, {kInf, kInf}, "CC", {{1, -1}}, "L", {2},
               [](VRNENVptr e, VRNLPptr lp) { add_sos(e, lp, '1', {0, 1}); },
               [](const std::vector<double> &x) { return sos_holds(x, {0, 1}, '1'); },
               [] { return kUnbounded; }});
  // y = min(x, 2) as a piecewise-linear function (slope 1 before 0, the
  // points (0, 0) and (2, 2), slope 0 after), x integer and free, min
  // -y + x / 10: -0.9 x up to x = 2, then -2 + x / 10.
  const auto concave = [](double x) { return std::min(x, 2.0); };
  v.push_back({"PiecewiseConcave", {0.1, -1}, {-kInf, -kInf}, {kInf, kInf}, "IC", {}, "", {},
               [](VRNENVptr e, VRNLPptr lp) {
                 const double bx[2] = {0, 2}, by[2] = {0, 2};
                 ASSERT_EQ(VRNaddpwl(e, lp, 1, 0, 1, 0, 2, bx, by, nullptr), 0);
               },
               [concave](const std::vector<double> &x) { return near(x[1], concave(x[0])); },
               [concave] { return best_over(-20, 20, [concave](int x) { return 0.1 * x - concave(x); }); }});
  // The same function with slope 1/2 after 2: -y + x / 10 falls without end.
  v.push_back({"PiecewiseUnbounded", {0.1, -1}, {-kInf, -kInf}, {kInf, kInf}, "CC", {}, "", {},
               [](VRNENVptr e, VRNLPptr lp) {
                 const double bx[2] = {0, 2}, by[2] = {0, 2};
                 ASSERT_EQ(VRNaddpwl(e, lp, 1, 0, 1, 0.5, 2, bx, by, nullptr), 0);
               },
               [](const std::vector<double> &x) {
                 return near(x[1], x[0] <= 2 ? x[0] : 2 + 0.5 * (x[0] - 2));
               },
               [] { return kUnbounded; }});
  return v;
}

struct Setting {
  int preind;
  int threads;
};

class UnboundedRelaxation : public ::testing::TestWithParam<std::tuple<Fixture, Setting>> {};

TEST_P(UnboundedRelaxation, EndsAtOptimumOrUnboundedWithPoint) {
  const Fixture &f = std::get<0>(GetParam());
  const Setting set = std::get<1>(GetParam());
  vtest::ApiEnv e;
  ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, set.preind), 0);
  ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_THREADS, set.threads), 0);
  ASSERT_EQ(VRNsetdblparam(e.env, VRN_PARAM_EPGAP, 0.0), 0);
  ASSERT_EQ(VRNsetdblparam(e.env, VRN_PARAM_EPAGAP, 0.0), 0);
  VRNLPptr lp = load(e.env, f);
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(VRNmipopt(e.env, lp), 0) << e.take();
  const int stat = VRNgetstat(e.env, lp);
  const double best = f.optimum();
  const int n = static_cast<int>(f.obj.size());
  std::vector<double> x(n, 0.0);
  if (best == kInfeasible) {
    EXPECT_EQ(stat, VRNMIP_INFEASIBLE);
    VRNfreeprob(e.env, &lp);
    return;
  }
  if (best == kUnbounded) {
    EXPECT_EQ(stat, VRNMIP_UNBOUNDED);
  } else {
    EXPECT_TRUE(stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) << stat;
  }
  // Either answer comes with a point of the model.
  ASSERT_EQ(VRNgetx(e.env, lp, x.data(), 0, n - 1), 0) << stat;
  EXPECT_TRUE(holds_on_model(f, x)) << ::testing::PrintToString(x);
  if (best != kUnbounded) {
    double z = 0;
    EXPECT_EQ(VRNgetobjval(e.env, lp, &z), 0);
    EXPECT_NEAR(z, best, kTol);
    EXPECT_NEAR(objective(f, x), best, kTol);
  }
  VRNfreeprob(e.env, &lp);
}

std::string setting_name(const ::testing::TestParamInfo<std::tuple<Fixture, Setting>> &info) {
  const Setting s = std::get<1>(info.param);
  return std::get<0>(info.param).name + (s.preind ? "_Presolve" : "_NoPresolve") + "_Threads" +
         std::to_string(s.threads);
}

INSTANTIATE_TEST_SUITE_P(Models, UnboundedRelaxation,
                         ::testing::Combine(::testing::ValuesIn(fixtures()),
                                            ::testing::Values(Setting{1, 1}, Setting{0, 1}, Setting{1, 4},
                                                              Setting{0, 4})),
                         setting_name);

}  // namespace
