// Advanced starts carried through presolve: an optimal solution of a model,
// given back as its start, is re-solved with presolve on.  With
// VRN_PARAM_ADVIND 2 the start is carried into the presolved problem as
// values; with 1 presolve is skipped and the simplex starts from the basis.
// Each run must reach the known optimum; the iteration counts are returned
// for the caller to check and print.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lpopt/preroad.h"
#include "presolve/presolve.h"
#include "test_support.h"
#include "virnolib.h"

namespace startcheck {

// What the start holds.
enum Kind { kValues, kPrimalValues, kDualValues, kBasis };

struct Figures {
  long long scratch = -1;  // iterations of a solve from scratch (presolve on)
  long long total = -1;    // iterations of the solve from the start (both runs)
  long long reduced = -1;  // of them, on the presolved problem (-1: presolve skipped)
  long long direct = -1;   // iterations from the same start without presolve (advind 1)
};

// Solves `name` from scratch (method 1 primal, 2 dual), then a fresh copy from
// a start of the given kind made of that optimum, with advind 1 or 2; with
// `direct` also a third copy from the same start without presolve; h1079 is
// hidden parameter 1079 (1: parallel one-sided rows become an equality with
// an added range column).
inline Figures carry(const std::string &name, int method, Kind kind, int advind, bool direct = false,
                     int h1079 = 0) {
  Figures f;
  double opt = 0;
  EXPECT_TRUE(vtest::known_optimum("netlib", name, &opt)) << name;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  EXPECT_TRUE(env);
  if (!env) return f;
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, 1079, h1079);
  auto solve = [&](VRNLPptr lp) { return method == 1 ? VRNprimopt(env, lp) : VRNdualopt(env, lp); };
  VRNLPptr ref = vtest::read_netlib(env, name);
  VRNLPptr lp = vtest::read_netlib(env, name);
  VRNLPptr plain = direct ? vtest::read_netlib(env, name) : nullptr;
  if (!ref || !lp || (direct && !plain)) {
    ADD_FAILURE() << name << ": not readable";
  } else {
    EXPECT_EQ(solve(ref), 0);
    EXPECT_EQ(VRNgetstat(env, ref), 1) << name;
    f.scratch = VRNgetitcnt(env, ref);
    const int n = VRNgetnumcols(env, ref), m = VRNgetnumrows(env, ref);
    std::vector<double> x(n), pi(m);
    std::vector<int> cstat(n), rstat(m);
    EXPECT_EQ(VRNsolution(env, ref, nullptr, nullptr, x.data(), pi.data(), nullptr, nullptr), 0);
    EXPECT_EQ(VRNgetbase(env, ref, cstat.data(), rstat.data()), 0);
    auto give = [&](VRNLPptr q) {
      switch (kind) {
        case kValues: return VRNcopystart(env, q, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data());
        case kPrimalValues: return VRNcopystart(env, q, nullptr, nullptr, x.data(), nullptr, nullptr, nullptr);
        case kDualValues: return VRNcopystart(env, q, nullptr, nullptr, nullptr, nullptr, nullptr, pi.data());
        case kBasis: return VRNcopybase(env, q, cstat.data(), rstat.data());
      }
      return -1;
    };
    EXPECT_EQ(give(lp), 0);
    if (plain) {
      EXPECT_EQ(give(plain), 0);
      VRNsetintparam(env, VRN_PARAM_ADVIND, 1);
      VRNsetintparam(env, VRN_PARAM_PREIND, 0);
      EXPECT_EQ(solve(plain), 0);
      EXPECT_EQ(VRNgetstat(env, plain), 1) << name;
      f.direct = VRNgetitcnt(env, plain);
      VRNsetintparam(env, VRN_PARAM_PREIND, 1);
    }
    VRNsetintparam(env, VRN_PARAM_ADVIND, advind);
    EXPECT_EQ(solve(lp), 0);
    f.reduced = opt_presolve_road_last_reduced_iterations();
    f.total = VRNgetitcnt(env, lp);
    EXPECT_EQ(VRNgetstat(env, lp), 1) << name;
    double z = 0;
    EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
    EXPECT_TRUE(vtest::near_optimum(z, opt)) << name << ": " << z << " against " << opt;
  }
  VRNfreeprob(env, &ref);
  VRNfreeprob(env, &lp);
  if (plain) VRNfreeprob(env, &plain);
  VRNcloseVIRNO(&env);
  return f;
}

}  // namespace startcheck
