// Bound propagation and basic presolve: derived bounds are safe (never
// tighter than the exact bounds of rational data, under directed rounding and
// with the safety factors alike), redundant and infeasible rows are found, SOS
// sets fix their members, and on small Netlib models the LP optimum lies in
// the returned bounds and removing the rows marked redundant keeps it.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "presolve/propagate/propagate.h"
#include "presolve/propagate/propagate_int.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "problem/model/problem_record.h"
#include "problem/quadratic/quadratic_constraints.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Model {
  std::vector<double> obj, rhs, lb, ub, rng;
  std::vector<char> sense;
  std::vector<std::vector<std::pair<int, double>>> rows;  // row-wise entries
};

// A problem from a row-wise model.
VRNLPptr build(VRNENVptr env, const Model &m) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "prop");
  const int n = static_cast<int>(m.obj.size()), r = static_cast<int>(m.rhs.size());
  std::vector<std::vector<std::pair<int, double>>> cols(static_cast<size_t>(n));
  for (int i = 0; i < r; ++i)
    for (auto [j, a] : m.rows[static_cast<size_t>(i)]) cols[static_cast<size_t>(j)].push_back({i, a});
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (auto &c : cols) {
    beg.push_back(static_cast<int>(ind.size()));
    cnt.push_back(static_cast<int>(c.size()));
    for (auto [i, a] : c) {
      ind.push_back(i);
      val.push_back(a);
    }
  }
  ind.push_back(0);
  val.push_back(0);
  EXPECT_EQ(VRNcopylp(env, lp, n, r, 1, m.obj.data(), m.rhs.data(), m.sense.data(), beg.data(), cnt.data(), ind.data(),
                      val.data(), m.lb.data(), m.ub.data(), m.rng.empty() ? nullptr : m.rng.data()),
            0);
  return lp;
}

struct Api {
  vtest::ApiEnv e;
  VRNENVptr env() const { return e.env; }
};

}  // namespace

TEST(BoundPropagation, RoundingSelfTestPasses) {
  EXPECT_EQ(pre_prop_rounding_selftest(), 0);
  double dn = 0, up = 0;
  prnd_third(&dn, &up, 0);
  EXPECT_LT(dn, up);
  EXPECT_EQ(std::nextafter(dn, 1.0), up);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  prnd_third(&dn, &up, 1);
  EXPECT_LT(dn, up);
}

TEST(BoundPropagation, TheCallersRoundingModeIsRestored) {
  RowWatch w{};
  w.coef = 3;
  w.col = 0;
  double lo[1] = {0}, hi[1] = {10}, cand[1], s;
  for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    prnd_row_candidates(&w, 1, lo, hi, 1.0, 0.0, +1, -1, 0, cand, &s);
    double a, b, c, d2;
    int i1, i2;
    prnd_row_scan(&w, 1, lo, hi, 0, &a, &b, &c, &i1, &i2);
    d2 = prnd_update_activity(1.0, 2.0, 1.0, 3.0, -1, 0);
    (void)d2;
    EXPECT_EQ(std::fegetround(), mode);
    std::fesetround(FE_TONEAREST);
    EXPECT_GE(std::fma(3.0, cand[0], -1.0), 0.0);
  }
}

namespace {

// Random single 'L' rows with small integer data: every bound the engine
// derives is checked against the exact rational bound of the first
// derivation with an exact residual test (fma).  Returns the bounds checked.
int rational_rows(VRNENVptr env, int directed) {
  EXPECT_EQ(VRNsetintparam(env, 1155, directed), 0);
  std::mt19937 rng(7 + directed);
  int checked = 0;
  for (int t = 0; t < 300; ++t) {
    const int n = 2 + static_cast<int>(rng() % 5);
    Model m;
    std::vector<std::pair<int, double>> row;
    std::vector<long> a(static_cast<size_t>(n)), l(static_cast<size_t>(n)), u(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
      long c = static_cast<long>(rng() % 19) - 9;
      if (c == 0) c = 3;
      a[static_cast<size_t>(j)] = c;
      l[static_cast<size_t>(j)] = -static_cast<long>(rng() % 5);
      u[static_cast<size_t>(j)] = static_cast<long>(rng() % 7) + 1;
      m.obj.push_back(0);
      m.lb.push_back(static_cast<double>(l[static_cast<size_t>(j)]));
      m.ub.push_back(static_cast<double>(u[static_cast<size_t>(j)]));
      row.push_back({j, static_cast<double>(c)});
    }
    long minact = 0;
    for (int j = 0; j < n; ++j) minact += a[static_cast<size_t>(j)] > 0 ? a[static_cast<size_t>(j)] * l[static_cast<size_t>(j)]
                                                                           : a[static_cast<size_t>(j)] * u[static_cast<size_t>(j)];
    const long rhs = minact + static_cast<long>(rng() % 6);
    m.rhs.push_back(static_cast<double>(rhs));
    m.sense.push_back('L');
    m.rows.push_back(row);
    VRNLPptr lp = build(env, m);
    std::vector<double> lo(static_cast<size_t>(n)), hi(static_cast<size_t>(n));
    int rs = -1;
    int st = VRNbasicpresolve(env, lp, lo.data(), hi.data(), &rs);
    EXPECT_EQ(st, 0);
    for (int j = 0; j < n; ++j) {
      const size_t k = static_cast<size_t>(j);
      const long own = a[k] > 0 ? a[k] * l[k] : a[k] * u[k];
      const long p = rhs - (minact - own);  // exact bound p / a_j
      const double b = a[k] > 0 ? hi[k] : lo[k];
      const double orig = a[k] > 0 ? m.ub[k] : m.lb[k];
      if (b == orig) continue;
      ++checked;
      // a_j > 0: b >= p / a_j; a_j < 0: b <= p / a_j; both read a_j b - p >= 0.
      EXPECT_GE(std::fma(static_cast<double>(a[k]), b, -static_cast<double>(p)), 0.0)
          << "row " << t << " column " << j << " bound " << b << " exact " << p << "/" << a[k];
      EXPECT_NEAR(b, static_cast<double>(p) / static_cast<double>(a[k]), 1e-9);
    }
    VRNfreeprob(env, &lp);
  }
  return checked;
}

}  // namespace

TEST(BoundPropagation, DerivedBoundsAreNeverTighterThanExactOnes) {
  Api api;
  EXPECT_GT(rational_rows(api.env(), 1), 100);
  EXPECT_GT(rational_rows(api.env(), 0), 100);
}

TEST(BasicPresolve, RowsFoundRedundantInfeasibleOrTightening) {
  Api api;
  VRNENVptr env = api.env();
  struct Case {
    const char *what;
    Model m;
    int status;
    std::vector<int> rstat;
    std::vector<double> lo, hi;  // expected bounds (checked to 1e-9 where given)
  };
  const double I = 1e20;
  std::vector<Case> cases = {
      {"slack equals range: nothing to derive", {{0, 0}, {1}, {0, 0}, {1, 1}, {}, {'L'}, {{{0, 1}, {1, 1}}}}, 0, {0},
       {0, 0}, {1, 1}},
      {"always satisfied", {{0, 0}, {5}, {0, 0}, {1, 1}, {}, {'L'}, {{{0, 1}, {1, 1}}}}, 0, {1}, {0, 0}, {1, 1}},
      {"cannot be met", {{0, 0}, {3}, {0, 0}, {1, 1}, {}, {'G'}, {{{0, 1}, {1, 1}}}}, 1117, {}, {}, {}},
      {"tightens and stays needed", {{0, 0}, {5}, {0, 0}, {10, 1}, {}, {'L'}, {{{0, 3}, {1, 7}}}}, 0, {0},
       {0, 0}, {5.0 / 3, 5.0 / 7}},
      {"negative coefficient gives a lower bound", {{0, 0}, {-1}, {0, 0}, {10, 10}, {}, {'L'}, {{{0, -3}, {1, 1}}}}, 0,
       {0}, {1.0 / 3, 0}, {10, 10}},
      {"one infinite contribution", {{0, 0}, {4}, {-I, 0}, {I, 1}, {}, {'E'}, {{{0, 1}, {1, 1}}}}, 0, {0}, {3, 0},
       {4, 1}},
      {"free row with bounded columns", {{0, 0}, {0}, {0, 0}, {1, 1}, {20}, {'R'}, {{{0, 1}, {1, 1}}}}, 0, {0}, {0, 0},
       {1, 1}},
      {"ranged row tightens both sides", {{0}, {2}, {-10}, {10}, {1}, {'R'}, {{{0, 2}}}}, 0, {0}, {1, 0}, {1.5, 0}},
  };
  cases[6].m.rng = {-20};  // range [-20, 0]: x + y >= -20 always, x + y <= 0 forces 0
  cases[6].rstat = {0};
  cases[6].lo = {0, 0};
  cases[6].hi = {0, 0};
  cases[7].lo = {1};
  cases[7].hi = {1.5};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VRNLPptr lp = build(env, c.m);
    const size_t n = c.m.obj.size(), r = c.m.rhs.size();
    std::vector<double> lo(n), hi(n);
    std::vector<int> rs(r, -1);
    EXPECT_EQ(VRNbasicpresolve(env, lp, lo.data(), hi.data(), rs.data()), c.status);
    if (c.status == 0) {
      EXPECT_EQ(rs, c.rstat);
      for (size_t j = 0; j < n; ++j) {
        EXPECT_NEAR(lo[j], c.lo[j], 1e-9) << j;
        EXPECT_NEAR(hi[j], c.hi[j], 1e-9) << j;
      }
    }
    // With every output null only the feasibility answer comes back.
    EXPECT_EQ(VRNbasicpresolve(env, lp, nullptr, nullptr, nullptr), c.status);
    VRNfreeprob(env, &lp);
  }
}

TEST(BasicPresolve, BinaryForcedAboveOneIsReportedInRepresentableForm) {
  Api api;
  VRNENVptr env = api.env();
  // 2 x >= 3 with x binary: x >= 1.5 cannot be met.
  Model m{{0}, {3}, {0}, {1}, {}, {'G'}, {{{0, 2}}}};
  VRNLPptr lp = build(env, m);
  char b = 'B';
  ASSERT_EQ(VRNcopyctype(env, lp, &b), 0);
  double lo = 0, hi = 0;
  int rs = 0;
  EXPECT_EQ(VRNbasicpresolve(env, lp, &lo, &hi, &rs), 1117);
  EXPECT_EQ(lo, 2.1e9);
  EXPECT_NEAR(hi, 2099999999 - 1e-6, 1e-3);
  VRNfreeprob(env, &lp);
}

TEST(BasicPresolve, IntegerColumnsRoundDerivedBounds) {
  Api api;
  VRNENVptr env = api.env();
  Model m{{0, 0}, {5}, {0, 0}, {10, 1}, {}, {'L'}, {{{0, 3}, {1, 7}}}};
  VRNLPptr lp = build(env, m);
  const char t[2] = {'I', 'C'};
  ASSERT_EQ(VRNcopyctype(env, lp, t), 0);
  double lo[2], hi[2];
  EXPECT_EQ(VRNbasicpresolve(env, lp, lo, hi, nullptr), 0);
  EXPECT_EQ(hi[0], 1.0);
  VRNfreeprob(env, &lp);
}

TEST(BasicPresolve, SosSetsFixTheirMembers) {
  Api api;
  VRNENVptr env = api.env();
  // Five columns in [0, 5]; x1 >= 1 through a row.  Type 1 over all five:
  // every other member is fixed to 0.  Type 2 over all five: members 4 and 5
  // (positions 3 and 4) are fixed, 1 and 3 are not.
  for (char type : {'1', '2'}) {
    SCOPED_TRACE(std::string("type ") + type);
    Model m{{0, 0, 0, 0, 0}, {1}, {0, 0, 0, 0, 0}, {5, 5, 5, 5, 5}, {}, {'G'}, {{{1, 1}}}};
    VRNLPptr lp = build(env, m);
    const int beg[1] = {0}, ind[5] = {0, 1, 2, 3, 4};
    const double wt[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(VRNaddsos(env, lp, 1, 5, &type, beg, ind, wt, nullptr), 0);
    double lo[5], hi[5];
    EXPECT_EQ(VRNbasicpresolve(env, lp, lo, hi, nullptr), 0);
    EXPECT_EQ(lo[1], 1);
    if (type == '1') {
      for (int j : {0, 2, 3, 4}) EXPECT_EQ(hi[j], 0) << j;
    } else {
      EXPECT_EQ(hi[0], 5);
      EXPECT_EQ(hi[2], 5);
      EXPECT_EQ(hi[3], 0);
      EXPECT_EQ(hi[4], 0);
    }
    VRNfreeprob(env, &lp);
  }
}

TEST(BasicPresolve, BadInputGetsItsStatus) {
  Api api;
  double lo[1];
  EXPECT_EQ(VRNbasicpresolve(api.env(), nullptr, lo, nullptr, nullptr), 1009);
  EXPECT_EQ(VRNbasicpresolve(nullptr, nullptr, lo, nullptr, nullptr), 1002);
}

// The sweep of small Netlib models: the LP optimum lies within the returned
// bounds, and dropping the rows marked redundant keeps the optimum.
namespace {

void check_model(const std::string &name) {
  SCOPED_TRACE(name);
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
  const std::string file = vtest::shared_model("netlib/" + name + ".mps.gz");
  if (VRNreadcopyprob(env, lp, file.c_str(), nullptr) != 0) {
    VRNfreeprob(env, &lp);
    GTEST_SKIP() << name << " not readable";
  }
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  std::vector<double> lo(static_cast<size_t>(n)), hi(static_cast<size_t>(n));
  std::vector<int> rs(static_cast<size_t>(m));
  ASSERT_EQ(VRNbasicpresolve(env, lp, lo.data(), hi.data(), rs.data()), 0);
  ASSERT_EQ(VRNprimopt(env, lp), 0);
  ASSERT_EQ(VRNgetstat(env, lp), 1);
  double z = 0;
  VRNgetobjval(env, lp, &z);
  std::vector<double> x(static_cast<size_t>(n));
  VRNgetx(env, lp, x.data(), 0, n - 1);
  for (int j = 0; j < n; ++j) {
    const double tol = 1e-6 * std::max(1.0, std::fabs(x[static_cast<size_t>(j)]));
    EXPECT_GE(x[static_cast<size_t>(j)], lo[static_cast<size_t>(j)] - tol) << "column " << j;
    EXPECT_LE(x[static_cast<size_t>(j)], hi[static_cast<size_t>(j)] + tol) << "column " << j;
  }
  int removed = 0;
  for (int v : rs) removed += v;
  if (removed > 0) {
    ASSERT_EQ(VRNdelsetrows(env, lp, rs.data()), 0);
    ASSERT_EQ(VRNprimopt(env, lp), 0);
    ASSERT_EQ(VRNgetstat(env, lp), 1);
    double z2 = 0;
    VRNgetobjval(env, lp, &z2);
    EXPECT_NEAR(z2, z, 1e-6 * std::max(1.0, std::fabs(z)));
  }
  double known = 0;
  if (vtest::known_optimum("netlib", name, &known)) {
    EXPECT_NEAR(z, known, 1e-6 * std::max(1.0, std::fabs(known)));
  }
  VRNfreeprob(env, &lp);
}

}  // namespace

TEST(BasicPresolve, SmallNetlibOptimaLieWithinTheBounds) {
  for (const char *name : {"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2", "sc105"}) check_model(name);
}

TEST(BoundPropagation, SwitchingRowsOffAndOnAndThePassLimit) {
  Api api;
  VRNENVptr env = api.env();
  Environment *e_env = env_from_handle(env);
  // Row 0: x + y <= 1 tightens nothing; row 1: x <= 0.5; row 2: y - x <= 0.
  Model m{{0, 0}, {1, 0.5, 0}, {0, 0}, {4, 4}, {}, {'L', 'L', 'L'}, {{{0, 1}, {1, 1}}, {{0, 1}}, {{1, 1}, {0, -1}}}};
  VRNLPptr lp = build(env, m);
  int st = 0;
  BoundPropagator *e = pre_prop_create(e_env, 2, 3, &st);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(pre_prop_load_problem(e_env, e, lp), 0);
  WorkCounter *wc = env_counter(e_env);
  ASSERT_EQ(pre_prop_propagate(e, wc), 0);
  EXPECT_DOUBLE_EQ(e->upper[0], 0.5);
  EXPECT_DOUBLE_EQ(e->upper[1], 0.5);  // through row 2 after row 1
  const int64_t off[1] = {1};
  pre_prop_deactivate(e, 1, off, wc);
  ASSERT_EQ(pre_prop_propagate(e, wc), 0);  // reset, then rows 0 and 2 only
  EXPECT_DOUBLE_EQ(e->upper[0], 1);
  EXPECT_DOUBLE_EQ(e->upper[1], 1);
  pre_prop_activate(e, 1, off, wc);
  ASSERT_EQ(pre_prop_propagate(e, wc), 0);
  EXPECT_DOUBLE_EQ(e->upper[0], 0.5);
  // With no passes allowed only the scan and the final checks run.
  pre_prop_reset(e, wc);
  e->max_passes = 0;
  ASSERT_EQ(pre_prop_propagate(e, wc), 0);
  EXPECT_DOUBLE_EQ(e->upper[0], 4);
  pre_prop_free(e_env, &e);
  EXPECT_EQ(e, nullptr);
  VRNfreeprob(env, &lp);
}

TEST(BoundPropagation, SafetyFactorsGiveTheSameBoundsWithinTheirMargin) {
  // The same small Netlib model with directed rounding and with the safety
  // factors: the bounds agree to a relative 1e-9 and both contain the optimum
  // (the sweep above checks the latter for directed rounding).
  for (const char *name : {"afiro", "sc105", "kb2"}) {
    SCOPED_TRACE(name);
    std::vector<double> lo[2], hi[2];
    for (int directed : {1, 0}) {
      vtest::ApiEnv api;
      VRNsetintparam(api.env, 1155, directed);
      int st = 0;
      VRNLPptr lp = VRNcreateprob(api.env, &st, name);
      ASSERT_EQ(VRNreadcopyprob(api.env, lp, vtest::shared_model(std::string("netlib/") + name + ".mps.gz").c_str(),
                                nullptr),
                0);
      const int n = VRNgetnumcols(api.env, lp);
      lo[directed].resize(static_cast<size_t>(n));
      hi[directed].resize(static_cast<size_t>(n));
      ASSERT_EQ(VRNbasicpresolve(api.env, lp, lo[directed].data(), hi[directed].data(), nullptr), 0);
      VRNfreeprob(api.env, &lp);
    }
    for (size_t j = 0; j < lo[0].size(); ++j) {
      EXPECT_NEAR(lo[0][j], lo[1][j], 1e-9 * std::max(1.0, std::fabs(lo[1][j]))) << j;
      EXPECT_NEAR(hi[0][j], hi[1][j], 1e-9 * std::max(1.0, std::fabs(hi[1][j]))) << j;
    }
  }
}

namespace {

// One quadratic constraint held for a test and detached before the problem
// goes (the problem does not own it).
struct QcHolder {
  std::vector<int32_t> li, qr, qc;
  std::vector<double> lv, qv;
  Qconstr c{};
  Qconstr *items[1] = {&c};
  QconstrSet set{1, 1, items, nullptr, nullptr};
  QcHolder(std::vector<int32_t> lin_ind, std::vector<double> lin_val, std::vector<int32_t> qrow,
           std::vector<int32_t> qcol, std::vector<double> qval, char sense, double rhs)
      : li(std::move(lin_ind)), qr(std::move(qrow)), qc(std::move(qcol)), lv(std::move(lin_val)), qv(std::move(qval)) {
    c.rhs = rhs;
    c.sense = sense;
  }
  // The set with every pointer taken afresh (the holder may have been copied).
  QconstrSet *get() {
    c.linnz = static_cast<int32_t>(li.size());
    c.qnz = static_cast<int32_t>(qr.size());
    c.linind = li.data();
    c.linval = lv.data();
    c.qrow = qr.data();
    c.qcol = qc.data();
    c.qval = qv.data();
    items[0] = &c;
    set.items = items;
    return &set;
  }
};

}  // namespace

TEST(BasicPresolve, QuadraticConstraintsPropagate) {
  Api api;
  VRNENVptr env = api.env();
  const double I = 1e20;
  struct Case {
    const char *what;
    QcHolder q;
    std::vector<double> lb, ub;
    int status;
    std::vector<double> lo, hi;
  };
  std::vector<Case> cases;
  cases.push_back({"x^2 <= 4", QcHolder({}, {}, {0}, {0}, {1}, 'L', 4), {-10}, {10}, 0, {-2}, {2}});
  cases.push_back({"-x^2 >= -4", QcHolder({}, {}, {0}, {0}, {-1}, 'G', -4), {-10}, {10}, 0, {-2}, {2}});
  cases.push_back({"x^2 <= -1", QcHolder({}, {}, {0}, {0}, {1}, 'L', -1), {-10}, {10}, 1117, {}, {}});
  cases.push_back({"cone x^2 + y^2 - z^2 <= 0 is left alone",
                   QcHolder({}, {}, {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, 'L', 0), {-5, -5, 0}, {5, 5, 1}, 0,
                   {-5, -5, 0}, {5, 5, 1}});
  cases.push_back({"one infinite linear term bounds only its variable",
                   QcHolder({0}, {1}, {1}, {1}, {1}, 'L', 4), {-I, -10}, {10, 10}, 0, {-I, -10}, {4, 10}});
  cases.push_back({"two infinite linear terms derive nothing",
                   QcHolder({0, 2}, {1, 1}, {1}, {1}, {1}, 'L', 4), {-I, -10, -I}, {10, 10, 10}, 0, {-I, -10, -I},
                   {10, 10, 10}});
  cases.push_back({"bilinear x y <= 1 on [1, 10]^2", QcHolder({}, {}, {0}, {1}, {1}, 'L', 1), {1, 1}, {10, 10}, 0,
                   {1, 1}, {1, 1}});
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    const size_t n = c.lb.size();
    Model m{std::vector<double>(n, 0), {I}, c.lb, c.ub, {}, {'L'}, {{{0, 1}}}};
    VRNLPptr lp = build(env, m);
    lp->qconstrs = c.q.get();
    std::vector<double> lo(n), hi(n);
    EXPECT_EQ(VRNbasicpresolve(env, lp, lo.data(), hi.data(), nullptr), c.status);
    lp->qconstrs = nullptr;
    if (c.status == 0)
      for (size_t j = 0; j < n; ++j) {
        EXPECT_NEAR(lo[j], c.lo[j], 1e-9 * std::max(1.0, std::fabs(c.lo[j]))) << j;
        EXPECT_NEAR(hi[j], c.hi[j], 1e-9 * std::max(1.0, std::fabs(c.hi[j]))) << j;
        EXPECT_LE(lo[j], c.lo[j]) << j;  // never tighter than the exact bound
        EXPECT_GE(hi[j], c.hi[j]) << j;
      }
    VRNfreeprob(env, &lp);
  }
}

TEST(BoundPropagation, WideningFallbackIsSafeToo) {
  // The fallback used when switching the rounding mode proves ineffective:
  // round-to-nearest with every result moved one ulp outward.  Both sides of
  // a x + b y <= r (and >= r) on integer data, against the exact bounds.
  std::mt19937 rng(11);
  for (int t = 0; t < 2000; ++t) {
    const double a = static_cast<double>(static_cast<int>(rng() % 17) - 8) + (rng() % 2 ? 0.0 : 0.5);
    const double b = static_cast<double>(static_cast<int>(rng() % 9) + 1);
    if (a == 0) continue;
    RowWatch w[2] = {};
    w[0].coef = a;
    w[0].col = 0;
    w[1].coef = b;
    w[1].col = 1;
    double lo[2] = {-7, 0}, hi[2] = {7, 3}, cand[2], s;
    const double r = static_cast<double>(static_cast<int>(rng() % 21) - 10) / 3.0;  // inexact data: r is what it is
    for (int widen : {0, 1}) {
      // Upper side with min activity taken exactly from integer data.
      const double minact = (a > 0 ? a * lo[0] : a * hi[0]) + b * lo[1];
      prnd_row_candidates(w, 2, lo, hi, r, minact, +1, -1, widen, cand, &s);
      // Exact: a x <= r - b*lo1, i.e. the bound c on x satisfies a c >= r - b lo1 (both signs of a).
      EXPECT_GE(std::fma(a, cand[0], -(r - b * lo[1])), 0.0) << a << " " << r;
      // Lower side: a x + b y >= r with max activity.
      const double maxact = (a > 0 ? a * hi[0] : a * lo[0]) + b * hi[1];
      prnd_row_candidates(w, 2, lo, hi, r, maxact, -1, -1, widen, cand, &s);
      // r - b*hi1 and a*c are exact in the 64-bit significand of long double.
      const long double res = static_cast<long double>(a) * cand[0] - (static_cast<long double>(r) - b * hi[1]);
      EXPECT_LE(res, 0.0L) << a << " " << r;
    }
  }
}
