// Convex MIQPs by branch and cut: generated problems whose optimum the test
// finds by enumerating the integer points (each fixed QP solved and
// KKT-checked), solved by VRNmipopt with presolve and strong branching on and
// off; the incumbent judged on the original problem; repeated runs and thread
// counts giving the same search.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../miqp_fixture.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using miqpfix::MiqpCase;
using miqpfix::MiqpOptions;

constexpr int kMiqpType = 7;     // problem type of a mixed-integer QP
constexpr int kMipOptimal = 101;  // MIP status: optimal within the gaps

struct Outcome {
  int call = 0;
  int status = 0;
  double objval = 0, bound = 0, ticks = 0;
  long long nodes = 0;
  std::vector<double> x;
};

struct Settings {
  int preind = 0;
  int varsel = 0;  // VRN_PARAM_VARSEL: 3 strong branching
  int threads = 1;
};

Outcome solve(const MiqpCase &mc, const Settings &s) {
  Outcome r;
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, s.threads);
  VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);  // deterministic
  VRNsetintparam(env, VRN_PARAM_PREIND, s.preind);
  VRNsetintparam(env, VRN_PARAM_VARSEL, s.varsel);
  VRNsetdblparam(env, VRN_PARAM_EPGAP, 1e-9);
  VRNsetdblparam(env, VRN_PARAM_EPAGAP, 1e-9);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, mc.qp.name.c_str());
  EXPECT_EQ(miqpfix::load(env, lp, mc), 0);
  EXPECT_EQ(VRNgetprobtype(env, lp), kMiqpType);
  double before = 0;
  VRNgetdettime(env, &before);
  r.call = VRNmipopt(env, lp);
  r.status = VRNgetstat(env, lp);
  VRNgetobjval(env, lp, &r.objval);
  VRNgetbestobjval(env, lp, &r.bound);
  VRNgetdettime(env, &r.ticks);
  r.ticks -= before;
  r.nodes = VRNgetnodecnt(env, lp);
  r.x.assign(mc.qp.n, 0.0);
  if (VRNgetx(env, lp, r.x.data(), 0, mc.qp.n - 1)) r.x.clear();
  VRNfreeprob(env, &lp);
  return r;
}

std::vector<MiqpCase> cases() {
  std::vector<MiqpCase> t;
  auto add = [&](const char *name, MiqpOptions o) {
    o.name = name;
    t.push_back(miqpfix::generate(o));
  };
  MiqpOptions o;
  o.seed = 31;
  add("binaries", o);
  o = MiqpOptions();
  o.seed = 32;
  o.binaries = 3;
  o.integers = 3;
  o.pure_rows = 3;
  add("integers", o);
  o = MiqpOptions();
  o.seed = 33;
  o.objsen = -1;
  add("maximise", o);
  o = MiqpOptions();
  o.seed = 34;
  o.binaries = 8;
  o.integers = 0;
  o.continuous = 3;
  o.mixed_rows = 4;
  add("eight-binaries", o);
  return t;
}

}  // namespace

// The generator's promise that every integer point passing the pure rows has
// a feasible completion is what lets the enumeration trust the QP simplex's
// infeasible verdicts: none occurs, and some points are cut off by the pure
// rows, so that the rows matter.
TEST(Miqp, GeneratedCasesHaveAnEnumeratedOptimum) {
  for (const MiqpCase &mc : cases()) {
    SCOPED_TRACE(mc.qp.name);
    const miqpfix::Enumerated e = miqpfix::enumerate(mc);
    EXPECT_TRUE(e.found);
    int box = 1;
    for (int j = 0; j < mc.qp.n; ++j)
      if (mc.ctype[j] != 'C') box *= static_cast<int>(mc.qp.ub[j] - mc.qp.lb[j] + 1);
    EXPECT_LT(e.points, box);
    EXPECT_GT(e.points, 0);
  }
}

// VRNmipopt reaches the enumerated optimum with presolve and strong branching
// on and off; the incumbent is integral, feasible in the original and optimal
// in its continuous part, and the bound does not pass it.
TEST(Miqp, SolvesGeneratedCasesToTheEnumeratedOptimum) {
  const Settings table[] = {{0, 0, 1}, {0, 3, 1}, {1, 0, 1}, {1, 3, 1}};
  for (const MiqpCase &mc : cases()) {
    SCOPED_TRACE(mc.qp.name);
    const miqpfix::Enumerated e = miqpfix::enumerate(mc);
    ASSERT_TRUE(e.found);
    for (const Settings &s : table) {
      SCOPED_TRACE("preind " + std::to_string(s.preind) + " varsel " + std::to_string(s.varsel));
      const Outcome r = solve(mc, s);
      ASSERT_EQ(r.call, 0);
      EXPECT_EQ(r.status, kMipOptimal);
      EXPECT_NEAR(r.objval, e.z, 1e-6 * (1 + std::fabs(e.z)));
      ASSERT_FALSE(r.x.empty());
      miqpfix::expect_valid_incumbent(mc, r.x, r.objval);
      EXPECT_LE(mc.qp.objsen * (r.bound - e.z), 1e-6 * (1 + std::fabs(e.z)));
    }
  }
}

// The search repeats: the same nodes, ticks and incumbent on a second run and
// at 1, 2 and 4 threads.
TEST(Miqp, RepeatedRunsAndThreadCountsGiveTheSameSearch) {
  const MiqpCase mc = cases()[3];
  for (int varsel : {0, 3}) {
    SCOPED_TRACE("varsel " + std::to_string(varsel));
    const Outcome first = solve(mc, {0, varsel, 1});
    ASSERT_EQ(first.call, 0);
    for (int threads : {1, 2, 4}) {
      const Outcome r = solve(mc, {0, varsel, threads});
      EXPECT_EQ(r.status, first.status) << threads;
      EXPECT_EQ(r.nodes, first.nodes) << threads;
      EXPECT_EQ(r.ticks, first.ticks) << threads;
      EXPECT_EQ(r.x, first.x) << threads;
    }
  }
}
