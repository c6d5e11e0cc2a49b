// Strong branching of a QP node by the dual QP simplex: without an iteration
// limit every child value is the optimum of the child QP the test solves and
// KKT-checks itself; the node's solution, basis, KKT problem, bounds and the
// parameters the trials set are the same after the call, also after a stop.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "miqp_fixture.h"
#include "problem/problem.h"
#include "qp/qp.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using miqpfix::MiqpCase;
using qpfix::QpCase;

// The relaxation of a generated MIQP, solved by the dual QP simplex.
struct Node {
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNLPptr lp = nullptr;
  MiqpCase mc;
  std::vector<double> x;
  explicit Node(const MiqpCase &c) : mc(c) {
    int st = 0;
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_QPMETHOD, 2);
    lp = VRNcreateprob(env, &st, "node");
    EXPECT_EQ(qpfix::load(env, lp, mc.qp), 0);
    EXPECT_EQ(VRNqpopt(env, lp), 0);
    EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL);
    x.assign(mc.qp.n, 0);
    EXPECT_EQ(VRNgetx(env, lp, x.data(), 0, mc.qp.n - 1), 0);
  }
  ~Node() { VRNfreeprob(env, &lp); }
  // The integer columns with a fractional relaxation value.
  std::vector<int> fractional() const {
    std::vector<int> f;
    for (int j = 0; j < mc.qp.n; ++j)
      if (mc.ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-4) f.push_back(j);
    return f;
  }
  int branch(const std::vector<int> &cols, std::vector<double> *down, std::vector<double> *up, std::vector<int> *ds,
             std::vector<int> *us, int64_t limit) {
    const int k = static_cast<int>(cols.size());
    down->assign(k, 0);
    up->assign(k, 0);
    ds->assign(k, 0);
    us->assign(k, 0);
    int64_t its = 0;
    return qp_strong_branch(env_from_handle(env), lp, nullptr, nullptr, mc.ctype.c_str(), cols.data(), 1e-6, k,
                            down->data(), up->data(), ds->data(), us->data(), nullptr, nullptr, nullptr, 0, nullptr,
                            nullptr, nullptr, nullptr, limit, 2100000000, 1, &its);
  }
};

// What the call must leave as it found it.
struct Snapshot {
  std::vector<double> x, lb, ub;
  std::vector<int> cstat, rstat, kkt_head;
  const void *kkt = nullptr, *kkt_factor = nullptr, *state = nullptr;
  int status = 0;
  double objval = 0;
  std::vector<long long> params;
  std::vector<double> dparams;
  explicit Snapshot(Node &n) {
    const int c = n.mc.qp.n, m = n.mc.qp.m;
    x.assign(c, 0);
    lb.assign(c, 0);
    ub.assign(c, 0);
    cstat.assign(c, 0);
    rstat.assign(std::max(m, 1), 0);
    VRNgetx(n.env, n.lp, x.data(), 0, c - 1);
    VRNgetlb(n.env, n.lp, lb.data(), 0, c - 1);
    VRNgetub(n.env, n.lp, ub.data(), 0, c - 1);
    VRNgetbase(n.env, n.lp, cstat.data(), rstat.data());
    status = VRNgetstat(n.env, n.lp);
    VRNgetobjval(n.env, n.lp, &objval);
    vrnlp *k = n.lp->qp ? n.lp->qp->kkt : nullptr;
    kkt = k;
    if (k) {
      kkt_factor = k->factor;
      state = k->qp_simplex_state;
      if (k->solinfo && k->solinfo->head) kkt_head.assign(k->solinfo->head, k->solinfo->head + k->data->nrows);
    }
    for (int p : {VRN_PARAM_SCAIND, VRN_PARAM_ADVIND, VRN_PARAM_DPRIIND, VRN_PARAM_REINV, VRN_PARAM_PREIND}) {
      int v = 0;
      VRNgetintparam(n.env, p, &v);
      params.push_back(v);
    }
    VRNLONG it = 0;
    VRNgetlongparam(n.env, VRN_PARAM_ITLIM, &it);
    params.push_back(it);
    for (int p : {VRN_PARAM_OBJLLIM, VRN_PARAM_OBJULIM}) {
      double v = 0;
      VRNgetdblparam(n.env, p, &v);
      dparams.push_back(v);
    }
    params.push_back(env_from_handle(n.env)->lp_params->pi_dense_recompute);
  }
  void expect_same(const Snapshot &o) const {
    EXPECT_EQ(x, o.x);
    EXPECT_EQ(lb, o.lb);
    EXPECT_EQ(ub, o.ub);
    EXPECT_EQ(cstat, o.cstat);
    EXPECT_EQ(rstat, o.rstat);
    EXPECT_EQ(kkt, o.kkt);
    EXPECT_EQ(kkt_factor, o.kkt_factor);
    EXPECT_EQ(state, o.state);
    EXPECT_EQ(kkt_head, o.kkt_head);
    EXPECT_EQ(status, o.status);
    EXPECT_EQ(objval, o.objval);
    EXPECT_EQ(params, o.params);
    EXPECT_EQ(dparams, o.dparams);
  }
};

// The child of column j on one side (its bound moved to floor or floor + 1
// of the node value), solved and KKT-checked by the test: the optimum, or
// s·1e75 when infeasible.
double child_optimum(const Node &n, int j, bool up_side) {
  QpCase c = n.mc.qp;
  const double f = std::floor(n.x[j]);
  if (up_side) c.lb[j] = f + 1;
  else c.ub[j] = f;
  c.name += up_side ? "-up" : "-down";
  double z = 0;
  const int status = miqpfix::solve_qp(c, &z);
  if (status == VRN_STAT_INFEASIBLE) return c.objsen * 1e75;
  EXPECT_EQ(status, VRN_STAT_OPTIMAL) << c.name;
  return z;
}

std::vector<MiqpCase> cases() {
  std::vector<MiqpCase> t;
  for (uint64_t seed : {41, 42, 43}) {
    miqpfix::MiqpOptions o;
    o.seed = seed;
    o.objsen = seed == 43 ? -1 : 1;
    o.name = "sb" + std::to_string(seed);
    t.push_back(miqpfix::generate(o));
  }
  return t;
}

}  // namespace

// Without an iteration limit each child value is the optimum of the child
// QP, the counts are those of an optimal child, and the node is untouched.
TEST(QpStrongBranch, UnlimitedChildValuesAreTheChildOptima) {
  int tried = 0;
  for (const MiqpCase &mc : cases()) {
    SCOPED_TRACE(mc.qp.name);
    Node n(mc);
    const std::vector<int> cols = n.fractional();
    if (cols.empty()) continue;
    ++tried;
    const Snapshot before(n);
    std::vector<double> down, up;
    std::vector<int> ds, us;
    ASSERT_EQ(n.branch(cols, &down, &up, &ds, &us, 9223372036800000000LL), 0);
    Snapshot(n).expect_same(before);
    for (size_t i = 0; i < cols.size(); ++i) {
      const int j = cols[i];
      const double zd = child_optimum(n, j, false), zu = child_optimum(n, j, true);
      EXPECT_NEAR(down[i], zd, 1e-6 * (1 + std::fabs(zd))) << "down x" << j;
      EXPECT_NEAR(up[i], zu, 1e-6 * (1 + std::fabs(zu))) << "up x" << j;
      // A child is never better than its node.
      EXPECT_GE(mc.qp.objsen * (down[i] - before.objval), -1e-6 * (1 + std::fabs(before.objval)));
      EXPECT_GE(mc.qp.objsen * (up[i] - before.objval), -1e-6 * (1 + std::fabs(before.objval)));
      EXPECT_GE(ds[i], 0);
      EXPECT_GE(us[i], 0);
    }
  }
  EXPECT_GT(tried, 0);
}

// A stop in the middle (a deterministic time limit already reached) ends the
// call with 1270 and still leaves the node as it was; so does a run with a
// one-iteration limit.  A node that is not optimal is refused with 1252.
TEST(QpStrongBranch, StopsAndLimitsLeaveTheNodeAsItWas) {
  const MiqpCase mc = cases()[0];
  Node n(mc);
  std::vector<int> cols = n.fractional();
  ASSERT_FALSE(cols.empty());
  std::vector<double> down, up;
  std::vector<int> ds, us;
  {
    const Snapshot before(n);
    ASSERT_EQ(n.branch(cols, &down, &up, &ds, &us, 1), 0);
    Snapshot(n).expect_same(before);
    for (size_t i = 0; i < cols.size(); ++i) {
      // A limited child's value is a bound from the dual side or the node's value.
      EXPECT_GE(mc.qp.objsen * (down[i] - before.objval), -1e-6 * (1 + std::fabs(before.objval)));
      EXPECT_GE(mc.qp.objsen * (up[i] - before.objval), -1e-6 * (1 + std::fabs(before.objval)));
    }
  }
  {
    double now = 0;
    VRNgetdettime(n.env, &now);
    const Snapshot before(n);
    ASSERT_EQ(VRNsetdblparam(n.env, VRN_PARAM_DETTILIM, 1e-9), 0);
    EXPECT_EQ(n.branch(cols, &down, &up, &ds, &us, 9223372036800000000LL), VRNERR_DETTILIM_STRONGBRANCH);
    VRNsetdblparam(n.env, VRN_PARAM_DETTILIM, 1e75);
    Snapshot(n).expect_same(before);
  }
  {
    // The node's solution is dropped by a bound change: not optimal any more.
    const double lb0 = n.mc.qp.lb[cols[0]];
    const char l = 'L';
    ASSERT_EQ(VRNchgbds(n.env, n.lp, 1, &cols[0], &l, &lb0), 0);
    EXPECT_EQ(n.branch(cols, &down, &up, &ds, &us, 10), VRNERR_NEED_OPT_SOLN);
  }
}
