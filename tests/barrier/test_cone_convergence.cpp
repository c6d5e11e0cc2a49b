// The cone barrier reaches the optimum of small second-order-cone problems in
// the standard form it takes directly (ordinary columns nonnegative, cone
// bodies free, heads nonnegative, each cone −t² + Σ x² <= 0 with unit
// coefficients), with optima derived by hand, in few iterations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barrier/barrier.h"
#include "barrier/cone/cone.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr double kInf = 1e20;

struct Socp {
  const char *name;
  int objsen;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  std::vector<std::vector<int>> cones;  // head first
  std::vector<double> x;                // the optimum, derived by hand
};

struct ConeRun {
  int rc = -1, stat = -1;
  int64_t iters = 0;
  double obj = 0.0;
  std::vector<double> x, slack, pi, dj;
  std::string log;
};

ConeRun solve(const Socp &t, int display) {
  vtest::DenseModel dm(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {}, {{VRN_PARAM_BARDISPLAY, display}});
  for (const std::vector<int> &c : t.cones) {
    std::vector<int> ind(c);
    std::vector<double> val(c.size(), 1.0);
    val[0] = -1.0;
    EXPECT_EQ(VRNaddqconstr(dm.env, dm.lp, 0, static_cast<int>(ind.size()), 0.0, 'L', nullptr, nullptr, ind.data(),
                            ind.data(), val.data(), nullptr),
              0);
  }
  Environment *env = reinterpret_cast<Environment *>(dm.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(dm.lp);
  ConeRun r;
  r.rc = qc_optimize_barrier(env, lp);
  if (r.rc == 0) {
    const SolutionInfo *si = lp->solinfo;
    const int n = lp->data->ncols, m = lp->data->nrows;
    r.stat = lp->solnstat;
    r.iters = si->barrier_itcnt;
    r.obj = si->objval;
    r.x.assign(si->x, si->x + n);
    r.dj.assign(si->dj, si->dj + n);
    r.slack.assign(si->slack, si->slack + m);
    r.pi.assign(si->pi, si->pi + m);
  }
  r.log = dm.out.text;
  return r;
}

const std::vector<Socp> &cases() {
  static const std::vector<Socp> c = {
      // min t, ‖u‖ <= t, u = (3, 4): t* = 5.
      {"distance", 1, {1, 0, 0}, {0, -kInf, -kInf}, {kInf, kInf, kInf}, {{0, 1, 0}, {0, 0, 1}}, "EE", {3, 4},
       {{0, 1, 2}}, {5, 3, 4}},
      // min −x − 2y, x + y <= 4, x + 3y <= 6 (vertex (3, 1)) with a trivial
      // cone |z| <= t on two fresh columns, z + t <= 2: the LP's optimum.
      {"lp-and-trivial-cone", 1, {-1, -2, 0, 0}, {0, 0, -kInf, 0}, {kInf, kInf, kInf, kInf},
       {{1, 1, 0, 0}, {1, 3, 0, 0}, {0, 0, 1, 1}}, "LLL", {4, 6, 2}, {{3, 2}}, {3, 1, NAN, NAN}},
  };
  return c;
}

TEST(ConeBarrierConvergence, SmallConesReachTheirOptimum) {
  for (const Socp &t : cases()) {
    const ConeRun r = solve(t, 1);
    ASSERT_EQ(r.rc, 0) << t.name;
    EXPECT_EQ(r.stat, 1) << t.name << "\n" << r.log;
    std::printf("%s\n", r.log.c_str());
    EXPECT_LE(r.iters, 40) << t.name;
    for (size_t j = 0; j < t.x.size(); ++j)
      if (!std::isnan(t.x[j])) {
        EXPECT_NEAR(r.x[j], t.x[j], 1e-6) << t.name << " x" << j;
      }
  }
}

}  // namespace
