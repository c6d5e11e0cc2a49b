// Round trips between a problem and its presolved problem, checked against
// the known optimum and against conditions computed here: VRNpresolve and
// VRNgetredlp give a problem whose optimum matches; the uncrushed solution is
// optimal in the original problem; a crushed original optimum is feasible and
// optimal in the presolved one; crushed and uncrushed linear forms agree with
// evaluating them on both sides.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace crushcheck {

inline bool close(double a, double b, double tol = 1e-6) {
  return std::fabs(a - b) <= tol * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

using vtest::read_netlib;

inline double dot(const std::vector<int> &ind, const std::vector<double> &val, int len, const std::vector<double> &x) {
  double s = 0;
  for (int k = 0; k < len; ++k) s += val[k] * x[ind[k]];
  return s;
}

// The whole round trip on one Netlib model with known optimum opt; h1146 is
// hidden parameter 1146 (2: the aggregator may pivot on inequality rows),
// h1079 hidden parameter 1079 (1: parallel one-sided rows merge into an
// equality with an added range column).
inline void round_trip(const std::string &name, double opt, int h1146 = 1, int h1079 = 0) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_TRUE(env);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, 1146, h1146);
  VRNsetintparam(env, 1079, h1079);
  VRNLPptr lp = read_netlib(env, name);
  if (!lp) {
    VRNcloseVIRNO(&env);
    GTEST_SKIP() << name << ": the MPS reader does not read this model";
  }
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(env, lp, &model));
  const double sense = model.objsen;

  // An optimum of the original problem, solved without presolve.
  VRNLPptr ref = read_netlib(env, name);
  ASSERT_TRUE(ref);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  ASSERT_EQ(VRNprimopt(env, ref), 0);
  VRNsetintparam(env, VRN_PARAM_PREIND, 1);
  ASSERT_EQ(VRNgetstat(env, ref), 1);
  std::vector<double> xref(model.n), piref(model.m);
  ASSERT_EQ(VRNsolution(env, ref, nullptr, nullptr, xref.data(), piref.data(), nullptr, nullptr), 0);

  ASSERT_EQ(VRNpresolve(env, lp, VRN_ALG_PRIMAL), 0);
  int prestat = -1;
  ASSERT_EQ(VRNgetprestat(env, lp, &prestat, nullptr, nullptr, nullptr, nullptr), 0);
  VRNCLPptr red = nullptr;
  ASSERT_EQ(VRNgetredlp(env, lp, &red), 0);
  if (prestat == 0 || !red) {
    VRNfreeprob(env, &ref);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
    GTEST_SKIP() << name << ": presolve left no presolved problem (prestat " << prestat << ")";
  }
  VRNLPptr redw = const_cast<VRNLPptr>(red);
  vtest::LpModel rmodel;
  ASSERT_TRUE(vtest::read_lp_model(env, redw, &rmodel));
  // The status arrays and the index queries describe one map.
  {
    std::vector<int> pcstat(model.n), prstat(model.m), ocstat(rmodel.n, -9), orstat(rmodel.m, -9);
    ASSERT_EQ(VRNgetprestat(env, lp, &prestat, pcstat.data(), prstat.data(), ocstat.data(), orstat.data()), 0);
    EXPECT_EQ(prestat, 1);
    for (int j = 0; j < model.n; ++j)
      if (pcstat[j] >= 0) {
        ASSERT_LT(pcstat[j], rmodel.n);
        EXPECT_EQ(ocstat[pcstat[j]], j);
        EXPECT_EQ(VRNEgetorigcolind(env, lp, pcstat[j]), j);
      }
    for (int i = 0; i < model.m; ++i)
      if (prstat[i] >= 0) {
        ASSERT_LT(prstat[i], rmodel.m);
        EXPECT_EQ(orstat[prstat[i]], i);
        EXPECT_EQ(VRNEgetorigrowind(env, lp, prstat[i]), i);
      }
  }
  ASSERT_EQ(VRNprimopt(env, redw), 0);
  ASSERT_EQ(VRNgetstat(env, redw), 1);
  double zred = 0;
  ASSERT_EQ(VRNgetobjval(env, redw, &zred), 0);
  // The presolved problem is a minimisation of sense * objective.
  EXPECT_TRUE(close(sense * zred, opt)) << sense * zred << " against " << opt;
  std::vector<double> rx(rmodel.n), rpi(rmodel.m);
  ASSERT_EQ(VRNsolution(env, redw, nullptr, nullptr, rx.data(), rpi.data(), nullptr, nullptr), 0);

  // Uncrushed solution: optimal in the original problem.
  std::vector<double> x(model.n, 0.0), pi(model.m, 0.0);
  ASSERT_EQ(VRNuncrushx(env, lp, x.data(), rx.data()), 0);
  ASSERT_EQ(VRNuncrushpi(env, lp, pi.data(), rpi.data()), 0);
  EXPECT_EQ(vtest::optimality_fault(model, {.x = x, .pi = pi}), "");
  // (The objective's constant is left out on both sides.)
  EXPECT_TRUE(close(vtest::objective_of(model, x), vtest::objective_of(model, xref)))
      << vtest::objective_of(model, x) << " against " << vtest::objective_of(model, xref);

  // Crushed original optimum: feasible in the presolved problem, and optimal
  // there (its objective equals the presolved optimum up to the constant).
  std::vector<double> px(rmodel.n, 0.0), ppi(rmodel.m, 0.0);
  ASSERT_EQ(VRNcrushx(env, lp, xref.data(), px.data()), 0);
  EXPECT_EQ(vtest::optimality_fault(rmodel, {.x = px}), "");
  ASSERT_EQ(VRNcrushpi(env, lp, piref.data(), ppi.data()), 0);
  double constant = zred - vtest::objective_of(rmodel, rx);
  EXPECT_TRUE(close(vtest::objective_of(rmodel, px) + constant, zred, 1e-5));

  // Linear forms: evaluated on x (the uncrushed point) and on rx.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> coef(-3.0, 3.0);
  std::vector<int> pind(model.n + 1), ind(model.n + 1);
  std::vector<double> pval(model.n + 1), val(model.n + 1);
  int crushed = 0;
  for (int trial = 0; trial < 20; ++trial) {
    int len = 1 + static_cast<int>(rng() % static_cast<unsigned>(std::min(model.n, 12)));
    std::vector<int> fi(len);
    std::vector<double> fv(len);
    for (int k = 0; k < len; ++k) {
      fi[k] = static_cast<int>(rng() % static_cast<unsigned>(model.n));
      fv[k] = coef(rng);
    }
    // A repeated column keeps its last coefficient.
    std::vector<double> dense(model.n, 0.0);
    for (int k = 0; k < len; ++k) dense[fi[k]] = fv[k];
    double want = 0;
    for (int j = 0; j < model.n; ++j) want += dense[j] * x[j];
    int plen = -1;
    double off = 0;
    int s = VRNcrushform(env, lp, len, fi.data(), fv.data(), &plen, &off, pind.data(), pval.data());
    ASSERT_TRUE(s == 0 || s == 1121) << s;
    if (s) continue;
    ++crushed;
    EXPECT_TRUE(close(dot(pind, pval, plen, rx) + off, want, 1e-6)) << dot(pind, pval, plen, rx) + off << " vs " << want;

    int rlen = 1 + static_cast<int>(rng() % static_cast<unsigned>(std::min(rmodel.n, 12)));
    std::vector<int> gi(rlen);
    std::vector<double> gv(rlen);
    for (int k = 0; k < rlen; ++k) {
      gi[k] = static_cast<int>(rng() % static_cast<unsigned>(rmodel.n));
      gv[k] = coef(rng);
    }
    std::vector<double> rdense(rmodel.n, 0.0);
    for (int k = 0; k < rlen; ++k) rdense[gi[k]] = gv[k];
    double rwant = 0;
    for (int j = 0; j < rmodel.n; ++j) rwant += rdense[j] * rx[j];
    int ulen = -1;
    double uoff = 0;
    ASSERT_EQ(VRNuncrushform(env, lp, rlen, gi.data(), gv.data(), &ulen, &uoff, ind.data(), val.data()), 0);
    EXPECT_TRUE(close(dot(ind, val, ulen, x) + uoff, rwant, 1e-6)) << dot(ind, val, ulen, x) + uoff << " vs " << rwant;
  }
  EXPECT_GT(crushed, 0);

  VRNfreeprob(env, &ref);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

}  // namespace crushcheck
