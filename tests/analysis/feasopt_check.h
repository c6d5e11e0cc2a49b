// Shared pieces of the FeasOpt tests: the shared models by name, a model
// made infeasible in a fresh environment with its warning and error channels
// captured, and the weighted violation of the rows at a point.
#pragma once

#include <cmath>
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
