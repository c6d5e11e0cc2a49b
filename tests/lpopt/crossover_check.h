// Shared by the crossover tests: a reference optimum of a shared Netlib model,
// an interior point made from it, the run from that point as start values
// without a basis, and an independent check of the basis it ends with.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace xcheck {

// The optimum of the model by the dual simplex (presolve off).
struct Reference {
  vtest::LpModel model;
  std::vector<double> x, pi;
  double z = 0;
  bool ok = false;
};

// readable is cleared when the engine's reader does not read the model.
inline Reference reference(const std::string &name, bool *readable = nullptr) {
  Reference r;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
  const std::string file = vtest::shared_model("netlib/" + name + ".mps.gz");
  bool read = VRNreadcopyprob(env, lp, file.c_str(), nullptr) == 0;
  if (readable) *readable = read;
  if (read) {
    EXPECT_TRUE(vtest::read_lp_model(env, lp, &r.model)) << name;
    if (VRNdualopt(env, lp) == 0 && VRNgetstat(env, lp) == VRN_STAT_OPTIMAL) {
      r.x.resize(r.model.n);
      r.pi.resize(r.model.m);
      if (r.model.n) VRNgetx(env, lp, r.x.data(), 0, r.model.n - 1);
      if (r.model.m) VRNgetpi(env, lp, r.pi.data(), 0, r.model.m - 1);
      VRNgetobjval(env, lp, &r.z);
      r.ok = true;
    }
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

// An optimum moved into the interior: every column a tenth (toward) of the
// way toward the middle of its bounds (or by 1% of its size plus 0.01 when a
// bound is infinite), every dual by a small relative amount (up to amp).  The
// point is neither feasible nor basic.
inline void interior_point(const Reference &r, std::vector<double> *x, std::vector<double> *pi, double toward = 0.1,
                           double amp = 1e-3) {
  const vtest::LpModel &M = r.model;
  *x = r.x;
  *pi = r.pi;
  for (int j = 0; j < M.n; ++j) {
    double l = M.lb[j], u = M.ub[j], v = r.x[j];
    if (l > -1e20 && u < 1e20) {
      if (u - l > 1e-9) (*x)[j] = (1 - toward) * v + toward * (0.5 * (l + u));
    } else if (l > -1e20) {
      (*x)[j] = v + 0.01 * std::fabs(v) + 0.01;
    } else if (u < 1e20) {
      (*x)[j] = v - 0.01 * std::fabs(v) - 0.01;
    } else {
      (*x)[j] = v + 0.01;
    }
  }
  for (int i = 0; i < M.m; ++i) (*pi)[i] = r.pi[i] * (1 + amp * std::sin(1.0 + i));
}

// The final solution is optimal with its basis, as the test support's check
// computes it from the model data, at the known optimum.
inline void check_basic_optimum(VRNENVptr env, VRNLPptr lp, const vtest::LpModel &M, const std::string &name) {
  ASSERT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL) << name;
  vtest::LpSolution s;
  ASSERT_TRUE(vtest::read_lp_solution(env, lp, true, &s)) << name;
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", name, &known)) << name;
  EXPECT_NEAR(s.objval, known, 1e-6 * (1 + std::fabs(known))) << name;
  EXPECT_EQ(vtest::optimality_fault(M, s), "") << name;
}

// Counts of the four crossover moves.
struct Moves {
  long long ppush = 0, pexch = 0, dpush = 0, dexch = 0;
};

// Adds the pushes and exchanges that the log's end lines of the phases report.
inline Moves moves_in_log(const std::string &log) {
  Moves mv;
  auto scan = [&](const char *head, long long *push, long long *exch) {
    size_t at = 0;
    std::string key = std::string("  ") + head + ":  Pushed ";
    while ((at = log.find(key, at)) != std::string::npos) {
      long long a = 0, b = 0;
      if (std::sscanf(log.c_str() + at + key.size(), "%lld, exchanged %lld.", &a, &b) == 2) {
        *push += a;
        *exch += b;
      }
      at += key.size();
    }
  };
  scan("Primal", &mv.ppush, &mv.pexch);
  scan("Dual", &mv.dpush, &mv.dexch);
  return mv;
}

// The model read afresh, the interior point given as start values without a
// basis, the primal (method 1) or dual (method 2) simplex run from it with the
// log captured; the final basis is checked and the counters compared with
// the log.
inline void run_from_interior(const std::string &name, int method, Moves *out = nullptr,
                              std::vector<std::pair<int, int>> extra = {}, double toward = 0.1, double amp = 1e-3) {
  bool readable = true;
  Reference r = reference(name, &readable);
  if (!readable) GTEST_SKIP() << name << " is not read by the MPS reader";
  ASSERT_TRUE(r.ok) << name;
  std::vector<double> x, pi;
  interior_point(r, &x, &pi, toward, amp);
  vtest::ReadModel S(name, {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_ADVIND, 1}, {VRN_PARAM_SIMDISPLAY, 1}});
  ASSERT_NE(S.lp, nullptr);
  for (const auto &p : extra) ASSERT_EQ(VRNsetintparam(S.env, p.first, p.second), 0) << p.first;
  VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, logc = nullptr;
  ASSERT_EQ(VRNgetchannels(S.env, &res, &warn, &err, &logc), 0);
  vtest::TextCapture cap;
  ASSERT_EQ(VRNaddfuncdest(S.env, res, &cap, &vtest::TextCapture::put), 0);
  ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()), 0);
  ASSERT_EQ(method == 1 ? VRNprimopt(S.env, S.lp) : VRNdualopt(S.env, S.lp), 0) << name;
  check_basic_optimum(S.env, S.lp, r.model, name);
  const std::string &log = cap.text;
  EXPECT_NE(log.find(method == 1 ? "\nPrimal crossover.\n" : "\nDual crossover.\n"), std::string::npos) << name;
  Moves mv = moves_in_log(log);
  Moves api;
  api.ppush = VRNgetcrossppushcnt(S.env, S.lp);
  api.pexch = VRNgetcrosspexchcnt(S.env, S.lp);
  api.dpush = VRNgetcrossdpushcnt(S.env, S.lp);
  api.dexch = VRNgetcrossdexchcnt(S.env, S.lp);
  EXPECT_EQ(api.ppush, mv.ppush) << name << "\n" << log;
  EXPECT_EQ(api.pexch, mv.pexch) << name;
  EXPECT_EQ(api.dpush, mv.dpush) << name;
  EXPECT_EQ(api.dexch, mv.dexch) << name;
  EXPECT_GT(api.ppush + api.pexch + api.dpush + api.dexch, 0) << name << "\n" << log;
  VRNdelfuncdest(S.env, res, &cap, &vtest::TextCapture::put);
  if (out) *out = api;
}

}  // namespace xcheck
