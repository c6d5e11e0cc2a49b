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

#include "test_support.h"
#include "virnolib.h"

namespace xcheck {

// The model's data in the user's form, read through the query functions.
struct Model {
  int n = 0, m = 0, objsen = 1;
  std::vector<double> obj, lb, ub, rhs, rng;
  std::string sense;
  std::vector<int> beg;
  std::vector<int> ind;
  std::vector<double> val;
};

inline Model read_model(VRNENVptr env, VRNLPptr lp) {
  Model M;
  M.n = VRNgetnumcols(env, lp);
  M.m = VRNgetnumrows(env, lp);
  M.objsen = VRNgetobjsen(env, lp);
  M.obj.resize(M.n);
  M.lb.resize(M.n);
  M.ub.resize(M.n);
  M.rhs.resize(M.m);
  M.rng.assign(M.m, 0.0);
  M.sense.assign(M.m, 'E');
  if (M.n > 0) {
    EXPECT_EQ(VRNgetobj(env, lp, M.obj.data(), 0, M.n - 1), 0);
    EXPECT_EQ(VRNgetlb(env, lp, M.lb.data(), 0, M.n - 1), 0);
    EXPECT_EQ(VRNgetub(env, lp, M.ub.data(), 0, M.n - 1), 0);
  }
  if (M.m > 0) {
    EXPECT_EQ(VRNgetrhs(env, lp, M.rhs.data(), 0, M.m - 1), 0);
    EXPECT_EQ(VRNgetsense(env, lp, &M.sense[0], 0, M.m - 1), 0);
    EXPECT_EQ(VRNgetrngval(env, lp, M.rng.data(), 0, M.m - 1), 0);
  }
  int nz = VRNgetnumnz(env, lp), got = 0, surplus = 0;
  M.beg.resize(M.n + 1);
  M.ind.resize(nz > 0 ? nz : 1);
  M.val.resize(nz > 0 ? nz : 1);
  if (M.n > 0) {
    EXPECT_EQ(VRNgetcols(env, lp, &got, M.beg.data(), M.ind.data(), M.val.data(), nz, &surplus, 0, M.n - 1), 0);
  }
  M.beg[M.n] = got;
  return M;
}

// The optimum of the model by the dual simplex (presolve off).
struct Reference {
  Model model;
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
    r.model = read_model(env, lp);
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

// An optimum moved into the interior: every column a tenth of the way toward
// the middle of its bounds (or by 1% of its size plus 0.01 when a bound is
// infinite), every dual by a small relative amount.  The point is neither
// feasible nor basic.
inline void interior_point(const Reference &r, std::vector<double> *x, std::vector<double> *pi) {
  const Model &M = r.model;
  *x = r.x;
  *pi = r.pi;
  for (int j = 0; j < M.n; ++j) {
    double l = M.lb[j], u = M.ub[j], v = r.x[j];
    if (l > -1e20 && u < 1e20) {
      if (u - l > 1e-9) (*x)[j] = 0.9 * v + 0.1 * (0.5 * (l + u));
    } else if (l > -1e20) {
      (*x)[j] = v + 0.01 * std::fabs(v) + 0.01;
    } else if (u < 1e20) {
      (*x)[j] = v - 0.01 * std::fabs(v) - 0.01;
    } else {
      (*x)[j] = v + 0.01;
    }
  }
  for (int i = 0; i < M.m; ++i) (*pi)[i] = r.pi[i] * (1 + 1e-3 * std::sin(1.0 + i));
}

// Feasibility, the basis and complementary slackness of the final solution,
// computed here from the model data: the basis has m basic variables, every
// nonbasic column sits at a bound, reduced costs and duals have the signs the
// statuses ask for and equal c - A'pi.
inline void check_basic_optimum(VRNENVptr env, VRNLPptr lp, const Model &M, const std::string &name) {
  const int n = M.n, m = M.m;
  std::vector<double> x(n), pi(m + 1), slack(m + 1), dj(n);
  std::vector<int> cstat(n), rstat(m + 1);
  int stat = 0;
  double z = 0;
  ASSERT_EQ(VRNsolution(env, lp, &stat, &z, x.data(), pi.data(), slack.data(), dj.data()), 0) << name;
  ASSERT_EQ(stat, VRN_STAT_OPTIMAL) << name;
  ASSERT_EQ(VRNgetbase(env, lp, cstat.data(), rstat.data()), 0) << name;
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", name, &known)) << name;
  EXPECT_NEAR(z, known, 1e-6 * (1 + std::fabs(known))) << name;
  int basic = 0;
  for (int j = 0; j < n; ++j) basic += cstat[j] == VRN_BASIC;
  for (int i = 0; i < m; ++i) basic += rstat[i] == VRN_BASIC;
  EXPECT_EQ(basic, m) << name;
  const double sg = M.objsen;
  std::vector<double> ax(m, 0.0);
  double xmax = 1, dmax = 1;
  for (int j = 0; j < n; ++j) {
    for (int k = M.beg[j]; k < M.beg[j + 1]; ++k) ax[M.ind[k]] += M.val[k] * x[j];
    xmax = std::max(xmax, std::fabs(x[j]));
    dmax = std::max(dmax, std::fabs(M.obj[j]));
  }
  const double tp = 1e-6 * xmax, td = 1e-6 * dmax;
  for (int j = 0; j < n; ++j) {
    EXPECT_GE(x[j], M.lb[j] - tp) << name << " x" << j;
    EXPECT_LE(x[j], M.ub[j] + tp) << name << " x" << j;
    double r = M.obj[j];
    for (int k = M.beg[j]; k < M.beg[j + 1]; ++k) r -= pi[M.ind[k]] * M.val[k];
    EXPECT_NEAR(r, dj[j], td) << name << " dj" << j;
    double s = sg * r;
    if (cstat[j] == VRN_BASIC) {
      EXPECT_NEAR(s, 0, td) << name << " basic dj" << j;
    } else if (cstat[j] == VRN_AT_LOWER) {
      EXPECT_NEAR(x[j], M.lb[j], tp) << name << " x" << j << " at lower";
      if (M.ub[j] - M.lb[j] > 1e-10) {
        EXPECT_GE(s, -td) << name << " dj" << j;
      }
    } else if (cstat[j] == VRN_AT_UPPER) {
      EXPECT_NEAR(x[j], M.ub[j], tp) << name << " x" << j << " at upper";
      if (M.ub[j] - M.lb[j] > 1e-10) {
        EXPECT_LE(s, td) << name << " dj" << j;
      }
    } else {
      EXPECT_NEAR(s, 0, td) << name << " free dj" << j;
    }
  }
  for (int i = 0; i < m; ++i) {
    double lo = M.rhs[i], hi = M.rhs[i];
    char t = M.sense[i];
    if (t == 'L') lo = -1e300;
    if (t == 'G') hi = 1e300;
    if (t == 'R') {
      lo = std::min(M.rhs[i], M.rhs[i] + M.rng[i]);
      hi = std::max(M.rhs[i], M.rhs[i] + M.rng[i]);
    }
    double tr = 1e-6 * (1 + std::fabs(M.rhs[i]) + xmax);
    EXPECT_GE(ax[i], lo - tr) << name << " row " << i;
    EXPECT_LE(ax[i], hi + tr) << name << " row " << i;
    double p = sg * pi[i];
    if (rstat[i] == VRN_BASIC) {
      EXPECT_NEAR(p, 0, td) << name << " basic row dual " << i;
    } else if (t == 'L') {
      EXPECT_LE(p, td) << name << " pi" << i;
    } else if (t == 'G') {
      EXPECT_GE(p, -td) << name << " pi" << i;
    }
  }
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
                              std::vector<std::pair<int, int>> extra = {}) {
  bool readable = true;
  Reference r = reference(name, &readable);
  if (!readable) GTEST_SKIP() << name << " is not read by the MPS reader";
  ASSERT_TRUE(r.ok) << name;
  std::vector<double> x, pi;
  interior_point(r, &x, &pi);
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
