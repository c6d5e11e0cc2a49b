// The presolve of a sifting run kept for the next call.  With the advanced
// start on, a later call sifts the kept presolved problem again from its own
// basis instead of presolving afresh (the presolve's "Presolve time" line does
// not come again and the record on the problem is the same one) and reaches
// the known optimum; a change of a presolve parameter, or presolve off, drops
// the record; the advanced start off frees it with the start, so that presolve
// runs afresh.  A run stopped by the sifting iteration limit keeps its record,
// and the next call goes on from the kept presolved problem to the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "presolve/records/record_int.h"
#include "presolve/records/record.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/message.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// A shared Netlib model with the simplex display off and the sifting display
// on (which leaves the presolve's own lines on), its results captured.
struct Logged {
  explicit Logged(const std::string &name, std::initializer_list<std::pair<int, int>> params = {})
      : model(name, {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_SIFTDISPLAY, 1}}) {
    for (const auto &p : params) EXPECT_EQ(VRNsetintparam(model.env, p.first, p.second), 0) << p.first;
    env = reinterpret_cast<Environment *>(model.env);
    lp = reinterpret_cast<vrnlp *>(model.lp);
    msg_add_func_dest(env, env->channel_ptr[2], &sink, &vtest::Sink::put);
    EXPECT_TRUE(vtest::known_optimum("netlib", name, &known)) << name;
  }
  ~Logged() { msg_del_func_dest(env, env->channel_ptr[2], &sink, &vtest::Sink::put); }
  // How many times presolve has run on this problem so far.
  int presolve_runs() const {
    int n = 0;
    for (const std::string &l : sink.lines)
      if (l.find("Presolve time = ") != std::string::npos) ++n;
    return n;
  }
  // One sifting call that must reach the known optimum with a solution whose
  // unscaled infeasibilities are small.
  void sift_to_optimum(const char *what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(VRNsiftopt(model.env, model.lp), 0);
    ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
    double z = 0, pinf = 1, dinf = 1;
    ASSERT_EQ(VRNgetobjval(model.env, model.lp, &z), 0);
    EXPECT_NEAR(z, known, 1e-6 * std::max(1.0, std::fabs(known)));
    ASSERT_EQ(VRNgetdblquality(model.env, model.lp, &pinf, VRN_MAX_PRIMAL_INFEAS), 0);
    ASSERT_EQ(VRNgetdblquality(model.env, model.lp, &dinf, VRN_MAX_DUAL_INFEAS), 0);
    EXPECT_LT(pinf, 1e-6);
    EXPECT_LT(dinf, 1e-6);
  }
  vtest::ReadModel model;
  vtest::Sink sink;
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
  double known = 0;
};

// Primal-only reductions (VRN_PARAM_REDUCE 1) on a pure LP without ranged
// rows make a record that may be kept across calls.
TEST(SiftPresolve, AKeptPresolveIsReusedWhileItsParametersHold) {
  for (const char *name : {"woodw", "wood1p"}) {
    SCOPED_TRACE(name);
    Logged L(name, {{VRN_PARAM_REDUCE, 1}});
    L.sift_to_optimum("first call");
    EXPECT_EQ(L.presolve_runs(), 1);
    ASSERT_NE(L.lp->presolve, nullptr) << "the record is kept for a later call";
    ASSERT_NE(L.lp->presolve->reduced, nullptr);
    EXPECT_NE(L.lp->presolve->keep_state, 0);
    const PresolveRecord *kept = L.lp->presolve;
    const vrnlp *reduced = kept->reduced;
    const long long first_sift = VRNgetsiftitcnt(L.model.env, L.model.lp);
    EXPECT_GT(first_sift, 0);

    // The kept presolved problem is sifted again from its optimal basis.
    L.sift_to_optimum("second call");
    EXPECT_EQ(L.presolve_runs(), 1) << "presolve did not run again";
    EXPECT_EQ(L.lp->presolve, kept);
    EXPECT_EQ(L.lp->presolve->reduced, reduced);
    EXPECT_LT(VRNgetsiftitcnt(L.model.env, L.model.lp), first_sift);

    // A presolve parameter the record was made under changes: the record no
    // longer matches and goes; the problem's own optimal basis then starts
    // the run, without presolve.
    ASSERT_EQ(VRNsetintparam(L.model.env, VRN_PARAM_PREPASS, 3), 0);
    L.sift_to_optimum("after a presolve parameter changed");
    EXPECT_EQ(L.presolve_runs(), 1);
    EXPECT_EQ(L.lp->presolve, nullptr) << "the record that no longer matched was dropped";

    // The advanced start off frees the start with any record: presolve runs
    // afresh, and its new record is kept again.
    ASSERT_EQ(VRNsetintparam(L.model.env, VRN_PARAM_ADVIND, 0), 0);
    L.sift_to_optimum("advanced start off");
    EXPECT_EQ(L.presolve_runs(), 2) << "presolve ran afresh";
    ASSERT_NE(L.lp->presolve, nullptr);

    // With the advanced start off the kept record is never reused.
    L.sift_to_optimum("advanced start still off");
    EXPECT_EQ(L.presolve_runs(), 3);

    // Presolve off drops the record as well.
    ASSERT_EQ(VRNsetintparam(L.model.env, VRN_PARAM_ADVIND, 1), 0);
    ASSERT_NE(L.lp->presolve, nullptr);
    ASSERT_EQ(VRNsetintparam(L.model.env, VRN_PARAM_PREIND, 0), 0);
    L.sift_to_optimum("presolve off");
    EXPECT_EQ(L.presolve_runs(), 3);
    EXPECT_EQ(L.lp->presolve, nullptr);
  }
}

// Under the default reductions the record is not kept once the problem is
// solved; a model change drops a kept one at once.
TEST(SiftPresolve, ARecordIsDroppedByTheEndOfASolvedRunOrByAModelChange) {
  Logged L("woodw");
  L.sift_to_optimum("default reductions");
  EXPECT_EQ(L.lp->presolve, nullptr);

  Logged K("woodw", {{VRN_PARAM_REDUCE, 1}});
  K.sift_to_optimum("primal-only reductions");
  ASSERT_NE(K.lp->presolve, nullptr);
  double x0 = 0;
  ASSERT_EQ(VRNgetx(K.model.env, K.model.lp, &x0, 0, 0), 0);
  const int col = 0;
  const char lu = 'U';
  const double ub = x0 + 1.0;
  ASSERT_EQ(VRNchgbds(K.model.env, K.model.lp, 1, &col, &lu, &ub), 0);
  EXPECT_EQ(K.lp->presolve, nullptr) << "released by the change";
}

// A presolved run stopped by VRN_PARAM_SIFTITLIM is not finished: its record
// stays, and the next call sifts the kept presolved problem on from its basis
// to the optimum instead of presolving again; the solved problem then keeps
// no record (default reductions).
TEST(SiftPresolve, AStoppedRunGoesOnFromItsKeptPresolvedProblem) {
  for (const char *name : {"woodw", "sctap1"}) {
    SCOPED_TRACE(name);
    Logged L(name);
    ASSERT_EQ(VRNsetlongparam(L.model.env, VRN_PARAM_SIFTITLIM, 0), 0);
    ASSERT_EQ(VRNsiftopt(L.model.env, L.model.lp), 0);
    EXPECT_NE(VRNgetstat(L.model.env, L.model.lp), VRN_STAT_OPTIMAL);
    EXPECT_EQ(L.presolve_runs(), 1);
    ASSERT_NE(L.lp->presolve, nullptr) << "a stopped run can be restarted from its presolved problem";
    ASSERT_EQ(VRNsetlongparam(L.model.env, VRN_PARAM_SIFTITLIM, 9223372036800000000LL), 0);
    L.sift_to_optimum("after the stop");
    EXPECT_EQ(L.presolve_runs(), 1) << "the kept presolved problem was sifted on";
    EXPECT_GT(VRNgetsiftitcnt(L.model.env, L.model.lp), 0);
    EXPECT_EQ(L.lp->presolve, nullptr) << "the solved problem keeps no record";
  }
}

}  // namespace
