// Shared pieces of the FeasOpt tests: the shared models by name, a model
// made infeasible in a fresh environment with its warning and error channels
// captured, the weighted violation of the rows at a point, and the test's own
// elastic LP of a model with every row side and every finite bound relaxed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace feasopt_test {

constexpr double kInf = 1e20;

inline std::string model_path(const std::string &name) {
  if (name == "galenet" || name == "exmip1") return vtest::shared_model("sample/" + name + ".mps");
  if (name == "p0033") return vtest::shared_model("miplib3/p0033.mps.gz");
  // A name with a folder ("infeas/greenbea") is a compressed shared model.
  if (name.find('/') != std::string::npos) return vtest::shared_model(name + ".mps.gz");
  return vtest::shared_model("netlib/" + name + ".mps.gz");
}

// A model in a fresh environment, made infeasible by the case's change.
struct Infeasible {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  vtest::TextCapture warn, err;
  Infeasible(const std::string &name, const std::function<void(VRNENVptr, VRNLPptr)> &spoil,
             std::initializer_list<std::pair<int, int>> params = {}) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    for (auto [p, v] : params) VRNsetintparam(env, p, v);
    VRNCHANNELptr r, w, e, l;
    VRNgetchannels(env, &r, &w, &e, &l);
    VRNaddfuncdest(env, w, &warn, &vtest::TextCapture::put);
    VRNaddfuncdest(env, e, &err, &vtest::TextCapture::put);
    lp = VRNcreateprob(env, &st, "m");
    EXPECT_EQ(VRNreadcopyprob(env, lp, model_path(name).c_str(), nullptr), 0) << name;
    if (spoil) spoil(env, lp);
  }
  ~Infeasible() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  std::string mps(const vtest::TempDir &dir, const std::string &tag) const {
    std::string f = dir.file(tag + ".mps");
    EXPECT_EQ(VRNwriteprob(env, lp, f.c_str(), nullptr), 0);
    return vtest::slurp(f);
  }
};

// The weighted violation of the rows at x: sum over rows of w_i times how far
// a_i x lies outside its sides.
inline double weighted_violation(const vtest::LpModel &m, const std::vector<double> &x, const std::vector<double> &w,
                          double tol, int *count) {
  std::vector<double> act(m.m, 0.0);
  for (int j = 0; j < m.n; ++j)
    for (int e = m.beg[j]; e < m.beg[j + 1]; ++e) act[m.ind[e]] += m.val[e] * x[j];
  double sum = 0;
  *count = 0;
  for (int i = 0; i < m.m; ++i) {
    double lo, hi;
    vtest::row_sides(m, i, &lo, &hi);
    double v = act[i] < lo ? lo - act[i] : act[i] > hi ? act[i] - hi : 0.0;
    sum += w[i] * v;
    if (v > tol) ++*count;
  }
  return sum;
}

// How far x lies outside the model: per row the distance of a_i x from its
// sides, per column the distance of x_j from its bounds.  With `slack` > 0
// each distance is first reduced by slack * (1 + |side|), the tolerance a
// solver may leave on that side.
inline double total_violation(const vtest::LpModel &m, const std::vector<double> &x, double slack = 0) {
  std::vector<double> act(m.m, 0.0);
  for (int j = 0; j < m.n; ++j)
    for (int e = m.beg[j]; e < m.beg[j + 1]; ++e) act[m.ind[e]] += m.val[e] * x[j];
  auto beyond = [slack](double v, double side) { return std::max(0.0, v - slack * (1 + std::fabs(side))); };
  double sum = 0;
  for (int i = 0; i < m.m; ++i) {
    double lo, hi;
    vtest::row_sides(m, i, &lo, &hi);
    if (act[i] < lo) sum += beyond(lo - act[i], lo);
    if (act[i] > hi) sum += beyond(act[i] - hi, hi);
  }
  for (int j = 0; j < m.n; ++j) {
    if (m.lb[j] > -kInf && x[j] < m.lb[j]) sum += beyond(m.lb[j] - x[j], m.lb[j]);
    if (m.ub[j] < kInf && x[j] > m.ub[j]) sum += beyond(x[j] - m.ub[j], m.ub[j]);
  }
  return sum;
}

// A fresh quiet environment at feasibility and optimality tolerances 1e-9,
// presolve off: that of the test's own reference solves.
inline VRNENVptr tight_env() {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
  VRNsetdblparam(env, VRN_PARAM_EPRHS, 1e-9);
  VRNsetdblparam(env, VRN_PARAM_EPOPT, 1e-9);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  return env;
}

// The elastic model of m in env: the model's columns made free, each row
// side (both of an E or ranged row) with its own violation column >= 0 of
// cost `cost`, each finite bound as a row with its own violation column.
inline VRNLPptr elastic_model(VRNENVptr env, const vtest::LpModel &m, double cost) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "elastic");
  std::vector<int> cnt(m.n), beg(m.n);
  for (int j = 0; j < m.n; ++j) beg[j] = m.beg[j], cnt[j] = m.beg[j + 1] - m.beg[j];
  std::vector<double> zero(m.n, 0.0), lo(m.n, -kInf), up(m.n, kInf), rhs = m.rhs, rng = m.rng;
  std::string sense = m.sense;
  EXPECT_EQ(VRNcopylp(env, lp, m.n, m.m, 1, zero.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                      m.ind.data(), m.val.data(), lo.data(), up.data(), rng.empty() ? nullptr : rng.data()),
            0);
  auto violation_column = [&](int row, double sign) {
    const int b = 0;
    EXPECT_EQ(VRNaddcols(env, lp, 1, 1, &cost, &b, &row, &sign, nullptr, nullptr, nullptr), 0);
  };
  for (int i = 0; i < m.m; ++i) {
    if (m.sense[i] != 'L') violation_column(i, 1.0);
    if (m.sense[i] != 'G') violation_column(i, -1.0);
  }
  for (int j = 0; j < m.n; ++j)
    for (int upper = 0; upper < 2; ++upper) {
      const double bound = upper ? m.ub[j] : m.lb[j];
      if (std::fabs(bound) >= kInf) continue;
      const int row = VRNgetnumrows(env, lp), b = 0;
      const char s = upper ? 'L' : 'G';
      const double one = 1.0;
      EXPECT_EQ(VRNaddrows(env, lp, 0, 1, 1, &bound, &s, &b, &j, &one, nullptr, nullptr), 0);
      violation_column(row, upper ? -1.0 : 1.0);
    }
  return lp;
}

// The test's own elastic LP of FeasOpt's mode 0 with every preference 1 (the
// elastic model, the objective the sum of the violation columns), solved in
// a fresh environment by the dual simplex, presolve off, at feasibility and
// optimality tolerances 1e-9; the optimum is returned after the test checks
// that the solution's x has that violation of the model (a solver's own slip
// would otherwise pass for the reference).
inline double elastic_optimum(const vtest::LpModel &m) {
  VRNENVptr env = tight_env();
  VRNsetintparam(env, VRN_PARAM_LPMETHOD, 2);
  VRNLPptr lp = elastic_model(env, m, 1.0);
  EXPECT_EQ(VRNlpopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL);
  double z = NAN;
  std::vector<double> x(m.n);
  EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
  EXPECT_EQ(VRNgetx(env, lp, x.data(), 0, m.n - 1), 0);
  EXPECT_NEAR(total_violation(m, x), z, 1e-7 + 1e-6 * std::fabs(z)) << "the reference solution is off";
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return z;
}

// Half the sum of the squares of how far x lies outside each row side and
// each finite bound: FeasOpt's metric of modes 4 and 5 at x, every
// preference 1.
inline double half_squares(const vtest::LpModel &m, const std::vector<double> &x) {
  std::vector<double> act(m.m, 0.0);
  for (int j = 0; j < m.n; ++j)
    for (int e = m.beg[j]; e < m.beg[j + 1]; ++e) act[m.ind[e]] += m.val[e] * x[j];
  double sum = 0;
  auto add = [&sum](double d) { sum += d > 0 ? 0.5 * d * d : 0.0; };
  for (int i = 0; i < m.m; ++i) {
    double lo, hi;
    vtest::row_sides(m, i, &lo, &hi);
    if (lo > -kInf) add(lo - act[i]);
    if (hi < kInf) add(act[i] - hi);
  }
  for (int j = 0; j < m.n; ++j) {
    if (m.lb[j] > -kInf) add(m.lb[j] - x[j]);
    if (m.ub[j] < kInf) add(x[j] - m.ub[j]);
  }
  return sum;
}

// The test's own quadratic elastic model of FeasOpt's modes 4 and 5 with
// every preference 1: the elastic model with half the sum of the squares of
// the violation columns as the objective, solved in a fresh environment by
// the barrier, presolve off, at tolerances 1e-9 and a complementarity
// tolerance of 1e-10.  The value returned is half_squares at the solution's
// x, which the test computes itself: a value at a point of the model, an
// upper bound on the least one whatever the solve claimed.
inline double elastic_least_squares(const vtest::LpModel &m) {
  VRNENVptr env = tight_env();
  VRNsetdblparam(env, VRN_PARAM_BAREPCOMP, 1e-10);
  VRNsetintparam(env, VRN_PARAM_QPMETHOD, 4);
  VRNLPptr lp = elastic_model(env, m, 0.0);
  const int N = VRNgetnumcols(env, lp);
  for (int j = m.n; j < N; ++j) EXPECT_EQ(VRNchgqpcoef(env, lp, j, j, 1.0), 0);
  EXPECT_EQ(VRNqpopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL);
  std::vector<double> x(m.n);
  EXPECT_EQ(VRNgetx(env, lp, x.data(), 0, m.n - 1), 0);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return half_squares(m, x);
}

// FeasOpt mode 4 with every preference 1 on a model known infeasible: the
// metric is half the squares of the relaxed solution's violations (to 1e-6
// of itself), and no more than the value at the test's own elastic point by
// 1e-6 of it: phase one ends at the least relaxation to that accuracy.
inline void expect_least_squares(VRNENVptr env, VRNLPptr lp, const std::string &what) {
  SCOPED_TRACE(what);
  vtest::LpModel m;
  ASSERT_TRUE(vtest::read_lp_model(env, lp, &m));
  const double best = elastic_least_squares(m);
  ASSERT_GT(best, 0) << "the model is feasible";
  std::vector<double> rows(m.m, 1.0), cols(m.n, 1.0);
  ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_FEASOPTMODE, 4), 0);
  ASSERT_EQ(VRNfeasopt(env, lp, rows.data(), rows.data(), cols.data(), cols.data()), 0);
  ASSERT_EQ(VRNgetstat(env, lp), VRN_STAT_FEASIBLE_RELAXED_QUAD);
  double value = NAN;
  std::vector<double> x(m.n);
  ASSERT_EQ(VRNgetobjval(env, lp, &value), 0);
  ASSERT_EQ(VRNgetx(env, lp, x.data(), 0, m.n - 1), 0);
  EXPECT_NEAR(half_squares(m, x), value, 1e-6 * value) << "metric off the point's relaxation";
  EXPECT_LE(value, best * (1 + 1e-6)) << "metric above the test's own elastic point's (" << best << ")";
}

// FeasOpt mode 0 with every preference 1 on a model known infeasible: the
// metric is the optimum of the test's own elastic LP to a relative 1e-6
// (an absolute 1e-12 for a metric that small), and the relaxed solution
// satisfies the relaxed model at that metric: its violations of the model,
// less the solver's tolerance on each side, add up to no more than the metric.
// With `known` > 0 the elastic optimum must also equal that published value.
// In mode 1 (set on the environment) the relaxation is held at that level
// while the original objective is optimised: the relaxed solution's
// violations, less the solver's tolerances, add up to no more than the
// elastic optimum, and the objective reported is the original one at x.
inline void expect_elastic_optimum(VRNENVptr env, VRNLPptr lp, const std::string &what, double known = 0) {
  SCOPED_TRACE(what);
  vtest::LpModel m;
  ASSERT_TRUE(vtest::read_lp_model(env, lp, &m));
  const double best = elastic_optimum(m);
  ASSERT_GT(best, 0) << "the model is feasible";
  if (known > 0) {
    EXPECT_NEAR(best, known, 1e-6 * known) << "the test's own elastic LP is off the published optimum";
  }
  std::vector<double> rows(m.m, 1.0), cols(m.n, 1.0);
  int mode = -1;
  ASSERT_EQ(VRNgetintparam(env, VRN_PARAM_FEASOPTMODE, &mode), 0);
  ASSERT_TRUE(mode == 0 || mode == 1) << mode;
  ASSERT_EQ(VRNfeasopt(env, lp, rows.data(), rows.data(), cols.data(), cols.data()), 0);
  double value = NAN;
  std::vector<double> x(m.n);
  ASSERT_EQ(VRNgetobjval(env, lp, &value), 0);
  ASSERT_EQ(VRNgetx(env, lp, x.data(), 0, m.n - 1), 0);
  if (mode == 0) {
    ASSERT_EQ(VRNgetstat(env, lp), VRN_STAT_FEASIBLE_RELAXED_SUM);
    EXPECT_NEAR(value, best, std::max(1e-6 * std::fabs(best), 1e-12)) << "metric off the elastic optimum";
    EXPECT_LE(total_violation(m, x, 1e-6), value * (1 + 1e-6) + 1e-12) << "x outside the relaxed model";
  } else {
    ASSERT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL_RELAXED_SUM);
    EXPECT_LE(total_violation(m, x, 1e-6), best * (1 + 1e-6) + 1e-12) << "the relaxation grew in phase two";
    EXPECT_NEAR(value, vtest::objective_of(m, x, m.objoffset), 1e-9 * (1 + std::fabs(value)));
  }
}

// A small random LP (m rows, n columns, coefficients of magnitudes 1e-3 to
// 1e3, every sense, free, one-sided and boxed columns) from the seed, with
// a portable generator so that every platform builds the same model.
struct RandomLp {
  uint64_t state;
  explicit RandomLp(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  double u() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  }
  void build(VRNENVptr env, VRNLPptr lp) {
    const int m = 5 + static_cast<int>(u() * 60), n = 5 + static_cast<int>(u() * 80);
    const double density = 0.05 + 0.3 * u();
    std::vector<double> obj(n), lb(n), ub(n), rhs(m), rng(m, 0.0), val;
    std::string sense(m, 'L');
    std::vector<int> beg(n), cnt(n), ind;
    for (int j = 0; j < n; ++j) {
      obj[j] = u() - 0.5;
      const double t = u();
      lb[j] = t < 0.1 ? -kInf : t < 0.3 ? -10 * u() : 0.0;
      ub[j] = u() < 0.3 ? kInf : lb[j] > -kInf ? lb[j] + 1 + 100 * u() : 100 * u();
      beg[j] = static_cast<int>(ind.size());
      for (int i = 0; i < m; ++i)
        if (u() < density) {
          ind.push_back(i);
          const double v = std::pow(10.0, 3 * (2 * u() - 1));
          val.push_back(u() < 0.5 ? -v : v);
        }
      cnt[j] = static_cast<int>(ind.size()) - beg[j];
    }
    for (int i = 0; i < m; ++i) {
      const double t = u();
      sense[i] = t < 0.4 ? 'L' : t < 0.8 ? 'G' : t < 0.9 ? 'E' : 'R';
      rhs[i] = 10 * (2 * u() - 1);
      if (sense[i] == 'R') rng[i] = (u() < 0.5 ? 5.0 : -5.0) * u();
    }
    ASSERT_EQ(VRNcopylp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
                        val.data(), lb.data(), ub.data(), rng.data()),
              0);
  }
};

// The right-hand side of the first 'L' row whose terms are all positive on
// columns bounded below by 0 becomes -1: that row alone cannot hold.
inline std::function<void(VRNENVptr, VRNLPptr)> negative_rhs() {
  return [](VRNENVptr env, VRNLPptr lp) {
    vtest::LpModel m;
    ASSERT_TRUE(vtest::read_lp_model(env, lp, &m));
    std::vector<int> bad(m.m, 0), terms(m.m, 0);
    for (int j = 0; j < m.n; ++j)
      for (int e = m.beg[j]; e < m.beg[j + 1]; ++e) {
        ++terms[m.ind[e]];
        if (!(m.val[e] > 0 && m.lb[j] >= 0)) bad[m.ind[e]] = 1;
      }
    for (int i = 0; i < m.m; ++i)
      if (m.sense[i] == 'L' && !bad[i] && terms[i] > 1) {
        double rhs = -1;
        ASSERT_EQ(VRNchgrhs(env, lp, 1, &i, &rhs), 0);
        return;
      }
    FAIL() << "no row to spoil";
  };
}

}  // namespace feasopt_test
