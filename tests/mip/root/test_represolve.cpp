// The restart after the root: a root whose probing fixes more than a quarter
// of the presolved columns asks for a repeated presolve; the search goes on
// on the newest presolved problem and still ends at the optimum found by
// enumeration, with the problem's incumbent kept; the known optimal point,
// crushed through both presolves, is feasible in the newest problem; the
// fixed-share test counts fixed and linked columns; the repeated presolve of
// a restart probes at the level its caller gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/pools/cut_pool.h"
#include "mip/node/callback_invoke.h"
#include "presolve/integer/link_forest.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/presolve/road.h"
#include "mip/root/represolve.h"
#include "mip/records/search_record.h"
#include "presolve/records/crush.h"
#include "mip_check.h"
#include "mip_fixture.h"
#include "presolve/presolve.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// y, u, v, x1..x6, z1..z5: u >= y, v >= 1 - y, x_i + u <= 1 and x_i + v <= 1
// hold only with x_i = 0 (root probing on y shows it through u or v;
// presolve without probing does not); the z form a knapsack whose LP
// relaxation is fractional; f is fixed at 1 (presolve removes it, so that
// the search runs on a presolved problem).  Maximise sum x + c z + f.
struct Switches {
  static constexpr int kX = 6, kZ = 5, kN = 4 + kX + kZ;
  miptest::SmallMip model() const {
    miptest::SmallMip t;
    t.name = "switches";
    t.objsen = -1;
    t.obj.assign(kN, 0.0);
    t.lb.assign(kN, 0.0);
    t.ub.assign(kN, 1.0);
    t.ctype.assign(kN, 'B');
    const double w[kZ] = {2, 3, 4, 5, 6}, c[kZ] = {3, 4, 5, 6, 7};
    auto row = [&](std::vector<std::pair<int, double>> e, char s, double b) {
      std::vector<double> a(kN, 0.0);
      for (auto [j, v] : e) a[static_cast<size_t>(j)] = v;
      t.rows.push_back(a);
      t.sense += s;
      t.rhs.push_back(b);
    };
    row({{1, 1}, {0, -1}}, 'G', 0);   // u >= y
    row({{2, 1}, {0, 1}}, 'G', 1);    // v >= 1 - y
    for (int i = 0; i < kX; ++i) {
      t.obj[static_cast<size_t>(3 + i)] = 1.0;
      row({{3 + i, 1}, {1, 1}}, 'L', 1);
      row({{3 + i, 1}, {2, 1}}, 'L', 1);
    }
    std::vector<std::pair<int, double>> k;
    for (int j = 0; j < kZ; ++j) {
      k.push_back({3 + kX + j, w[j]});
      t.obj[static_cast<size_t>(3 + kX + j)] = c[j];
    }
    row(k, 'L', 11);
    t.lb[kN - 1] = 1.0;
    t.obj[kN - 1] = 1.0;
    return t;
  }
};

struct Loaded : vtest::DenseModel {
  explicit Loaded(const miptest::SmallMip &t)
      : vtest::DenseModel(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {},
                          {{VRN_PARAM_THREADS, 1}, {1070, 0}, {VRN_PARAM_CUTPASS, -1}}) {
    EXPECT_EQ(VRNcopyctype(env, lp, t.ctype.c_str()), 0);
  }
  Environment *E() const { return reinterpret_cast<Environment *>(env); }
  vrnlp *L() const { return reinterpret_cast<vrnlp *>(lp); }
};

// Presolves m's problem and searches the presolved problem, which *P receives.
void presolve_and_search(const Loaded &m, vrnlp **P) {
  ASSERT_EQ(pre_mip_presolve(m.E(), m.L(), 0, nullptr), 0);
  ASSERT_NE(m.L()->presolve, nullptr);
  *P = m.L()->presolve->reduced;
  ASSERT_NE(*P, nullptr);
  ASSERT_EQ(VRNmipopt(m.env, reinterpret_cast<VRNLPptr>(*P)), 0);
}

// The run ended optimal at the enumerated optimum best, its incumbent
// feasible in the model.
void expect_optimum_with_feasible_incumbent(const Loaded &m, double best) {
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, best, 1e-6);
  std::vector<double> x(Switches::kN);
  ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, Switches::kN - 1), 0);
  const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, x, 1e-5);
  EXPECT_TRUE(c.feasible) << c.why;
}

TEST(RootRestart, ProbingFixingsRestartTheSearchAndKeepTheOptimum) {
  const miptest::SmallMip t = Switches().model();
  double best = 0;
  ASSERT_TRUE(miptest::enumerate_optimum(t, &best));
  Loaded m(t);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  expect_optimum_with_feasible_incumbent(m, best);
  ASSERT_NE(m.L()->mip, nullptr);
  ASSERT_NE(m.L()->mip->mip_object, nullptr);
  // The root asked for the repeated presolve: no restart of the search, so
  // the run's restart count stays 0.
  EXPECT_EQ(m.L()->mip->mip_object->summary.restart_count, 0) << m.out.text;
  EXPECT_NE(m.out.text.find("Repeating presolve."), std::string::npos) << m.out.text;
  // The pool holds the search's solutions in the model's columns, found
  // before and after the restart: each one feasible, none better than the
  // optimum (the model maximises).
  const int count = VRNgetsolnpoolnumsolns(m.env, m.lp);
  EXPECT_GE(count, 1);
  for (int k = 0; k < count; ++k) {
    std::vector<double> y(Switches::kN);
    ASSERT_EQ(VRNgetsolnpoolx(m.env, m.lp, k, y.data(), 0, Switches::kN - 1), 0);
    const miptest::IncumbentCheck p = miptest::check_incumbent(m.env, m.lp, y, 1e-5);
    EXPECT_TRUE(p.feasible) << "pool solution " << k << ": " << p.why;
    EXPECT_LE(p.objective, best + 1e-6) << "pool solution " << k;
  }
}

TEST(RootRestart, NoRestartWhenRepeatedPresolveIsOff) {
  const miptest::SmallMip t = Switches().model();
  double best = 0;
  ASSERT_TRUE(miptest::enumerate_optimum(t, &best));
  Loaded m(t);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_REPEATPRESOLVE, 0), 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, best, 1e-6);
  EXPECT_EQ(m.L()->mip->mip_object->summary.restart_count, 0);
  EXPECT_EQ(m.out.text.find("Repeating presolve."), std::string::npos);
}

int accept_every_incumbent(VRNCENVptr, void *, int, void *, double, double *, int *isfeas, int *action) {
  *isfeas = 1;
  *action = 0;
  return 0;
}
int add_no_lazy_constraint(VRNCENVptr, void *, int, void *, int *action) {
  *action = 0;
  return 0;
}

// A lazy-constraint or incumbent callback switches the repeated presolve off
// for the run, with a line on the log channel (unless presolve or the
// repeated presolve is off anyway): the model that restarts from its root
// otherwise does not, and still reaches the optimum; the parameter reads the
// caller's value after the run.  Hidden 2121 = 1 keeps the dynamic search
// with the callbacks installed, so that only the switch tells the runs apart.
TEST(RootRestart, LazyOrIncumbentCallbackSwitchesTheRepeatedPresolveOff) {
  const miptest::SmallMip t = Switches().model();
  double best = 0;
  ASSERT_TRUE(miptest::enumerate_optimum(t, &best));
  enum Callback { kNone, kIncumbent, kLazy };
  struct Case {
    Callback callback;
    int repeat_presolve;   // VRN_PARAM_REPEATPRESOLVE as the caller sets it
    int preind;            // VRN_PARAM_PREIND
    bool restarts;         // the run presolves again
    bool message;          // the log-channel line
  };
  const Case cases[] = {
      {kNone, -1, 1, true, false},     {kIncumbent, -1, 1, false, true}, {kLazy, -1, 1, false, true},
      {kIncumbent, 3, 1, false, true}, {kIncumbent, 0, 1, false, false}, {kLazy, -1, 0, false, false},
  };
  const std::string kLine = "         Disabling repeat represolve because of lazy constraint/incumbent callback.\n";
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "callback " << c.callback << ", repeat presolve " << c.repeat_presolve
                                    << ", presolve " << c.preind);
    Loaded m(t);
    vtest::TextCapture log;
    VRNCHANNELptr log_channel = nullptr;
    ASSERT_EQ(VRNgetchannels(m.env, nullptr, nullptr, nullptr, &log_channel), 0);
    ASSERT_EQ(VRNaddfuncdest(m.env, log_channel, &log, &vtest::TextCapture::put), 0);
    ASSERT_EQ(VRNsetintparam(m.env, 2121, 1), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_REPEATPRESOLVE, c.repeat_presolve), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_PREIND, c.preind), 0);
    if (c.callback == kIncumbent) {
      ASSERT_EQ(VRNsetincumbentcallbackfunc(m.env, accept_every_incumbent, nullptr), 0);
    }
    if (c.callback == kLazy) {
      ASSERT_EQ(VRNsetlazyconstraintcallbackfunc(m.env, add_no_lazy_constraint, nullptr), 0);
    }
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    expect_optimum_with_feasible_incumbent(m, best);
    // A repeated presolve the root asks for announces itself (the run's
    // restart count counts the search's own restarts only).
    EXPECT_EQ(m.out.text.find("Repeating presolve.") != std::string::npos, c.restarts) << m.out.text;
    EXPECT_EQ(log.text.find(kLine) != std::string::npos, c.message) << log.text;
    int value = 0;
    ASSERT_EQ(VRNgetintparam(m.env, VRN_PARAM_REPEATPRESOLVE, &value), 0);
    EXPECT_EQ(value, c.repeat_presolve);
    VRNdelfuncdest(m.env, log_channel, &log, &vtest::TextCapture::put);
  }
}

// The reliability setting the search works with, seen by an informational
// callback.
int record_reliability(VRNCENVptr, void *cbdata, int, void *handle) {
  auto *seen = static_cast<std::vector<int64_t> *>(handle);
  const auto *data = static_cast<const MipCallbackData *>(cbdata);
  if (data && data->search) seen->push_back(data->search->branch_reliability);
  return 0;
}

// A repeated presolve that the root asks for is no restart of the search: the
// restart count stays 0 and every search of the run works with the caller's
// reliability setting (only a restart of the search makes the default one
// dynamic); the parameter reads as the caller set it after the run, and a
// later solve searches with it too.
TEST(RootRestart, ARepeatedPresolveOfTheRootLeavesTheReliabilityAsSet) {
  const miptest::SmallMip t = Switches().model();
  double best = 0;
  ASSERT_TRUE(miptest::enumerate_optimum(t, &best));
  struct Case {
    int64_t reliability;   // hidden 2117 as the caller sets it
    int repeat_presolve;   // -1 automatic (the root presolves again), 0 off
  };
  const Case cases[] = {{-1, -1}, {5, -1}, {-2, -1}, {-1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "2117 " << c.reliability << ", repeat presolve " << c.repeat_presolve);
    Loaded m(t);
    std::vector<int64_t> seen;
    ASSERT_EQ(VRNsetlongparam(m.env, 2117, c.reliability), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_REPEATPRESOLVE, c.repeat_presolve), 0);
    ASSERT_EQ(VRNsetinfocallbackfunc(m.env, record_reliability, &seen), 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, best, 1e-6);
    EXPECT_EQ(m.out.text.find("Repeating presolve.") != std::string::npos, c.repeat_presolve != 0) << m.out.text;
    EXPECT_EQ(m.L()->mip->mip_object->summary.restart_count, 0);
    EXPECT_FALSE(seen.empty());
    for (int64_t r : seen) EXPECT_EQ(r, c.reliability);
    VRNLONG value = 0;
    ASSERT_EQ(VRNgetlongparam(m.env, 2117, &value), 0);
    EXPECT_EQ(value, c.reliability);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_REPEATPRESOLVE, 0), 0);
    ASSERT_EQ(VRNchgbds(m.env, m.lp, 1, std::vector<int>{Switches::kN - 1}.data(), "L",
                        std::vector<double>{1.0}.data()),
              0);
    seen.clear();
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
    EXPECT_FALSE(seen.empty());
    for (int64_t r : seen) EXPECT_EQ(r, c.reliability);
  }
}

// Two knapsack rows over eight binaries whose root LP stays fractional and
// whose root fixes no column, and a column fixed at 1 that presolve removes:
// the test on the fixed columns never asks for a repeated presolve, so only
// the setting decides.  Maximise.
miptest::SmallMip two_knapsacks() {
  miptest::SmallMip t;
  t.name = "knapsacks";
  t.objsen = -1;
  constexpr int kN = 9;
  const double c[kN - 1] = {5.3, 4.1, 6.7, 3.9, 7.2, 4.4, 5.8, 6.1};
  const double a[kN - 1] = {4, 3, 6, 3, 7, 4, 5, 6}, b[kN - 1] = {3, 5, 4, 2, 6, 3, 5, 4};
  t.obj.assign(c, c + kN - 1);
  t.obj.push_back(1.0);
  t.lb.assign(kN, 0.0);
  t.ub.assign(kN, 1.0);
  t.lb[kN - 1] = 1.0;
  t.ctype.assign(kN, 'B');
  std::vector<double> r1(a, a + kN - 1), r2(b, b + kN - 1);
  r1.push_back(0.0);
  r2.push_back(0.0);
  t.rows = {r1, r2};
  t.sense = "LL";
  t.rhs = {17, 13};
  return t;
}

// The repeated presolve after the root: automatic (-1) it follows the test
// on the fixed columns, which this model never passes; 1 to 3 presolve again
// after the root whatever the test says; 0 never.  Each run ends at the
// enumerated optimum with its incumbent feasible in the model.
TEST(RootRestart, ASetRepeatedPresolveFollowsTheRootWhateverTheFixedShare) {
  const miptest::SmallMip t = two_knapsacks();
  double best = 0;
  ASSERT_TRUE(miptest::enumerate_optimum(t, &best));
  struct Case {
    int repeat_presolve;
    bool again;   // "Repeating presolve." on the log
  };
  const Case cases[] = {{-1, false}, {0, false}, {1, true}, {2, true}, {3, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "repeat presolve " << c.repeat_presolve);
    Loaded m(t);
    ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_REPEATPRESOLVE, c.repeat_presolve), 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, best, 1e-6);
    const miptest::IncumbentCheck check =
        miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), 1e-5);
    EXPECT_TRUE(check.feasible) << check.why;
    EXPECT_EQ(m.out.text.find("Repeating presolve.") != std::string::npos, c.again) << m.out.text;
    EXPECT_GT(VRNgetnodecnt(m.env, m.lp), 0);
  }
}

bool has_incumbent(vrnlp *lp) {
  return lp->mip && lp->mip->mip_object && mip_incumbent_exists(lp->mip->mip_object->incumbent, nullptr);
}

// The steps of a restart one by one: the presolved problem P searched (its
// incumbent found), its root proving the x columns 0, then the repeated
// presolve.  The problem as loaded keeps the incumbent, the newest problem V
// starts from it, the enumerated optimum crushed through both presolves is
// feasible in V, and V's search ends at the optimum.
TEST(RootRestart, RepeatedPresolveKeepsIncumbentOptimumAndReferencePoint) {
  const miptest::SmallMip t = Switches().model();
  double best = 0;
  ASSERT_TRUE(miptest::enumerate_optimum(t, &best));
  // The optimum: x = 0, the best knapsack, f = 1 (found again by enumeration
  // over the z with the rest as it must be).
  std::vector<double> xs(Switches::kN, 0.0);
  {
    double top = -1;
    int top_mask = 0;
    for (int mask = 0; mask < (1 << Switches::kZ); ++mask) {
      double w = 0, v = 0;
      const double wt[Switches::kZ] = {2, 3, 4, 5, 6}, c[Switches::kZ] = {3, 4, 5, 6, 7};
      for (int j = 0; j < Switches::kZ; ++j)
        if (mask >> j & 1) {
          w += wt[j];
          v += c[j];
        }
      if (w <= 11 && v > top) {
        top = v;
        top_mask = mask;
      }
    }
    for (int j = 0; j < Switches::kZ; ++j) xs[static_cast<size_t>(3 + Switches::kX + j)] = top_mask >> j & 1;
    xs[1] = xs[2] = 1;   // u and v (with y = 0)
    xs[Switches::kN - 1] = 1;
  }
  Loaded m(t);
  {
    const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, xs, 1e-9);
    ASSERT_TRUE(c.feasible) << c.why;
    ASSERT_NEAR(c.objective, best, 1e-9);
  }
  // Primal reductions only: every feasible point (the reference among them)
  // keeps its image through both presolves.
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_REPEATPRESOLVE, 0), 0);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_REDUCE, 1), 0);
  vrnlp *P = nullptr;
  presolve_and_search(m, &P);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(has_incumbent(P));
  MipObject *pm = P->mip->mip_object;
  ASSERT_NE(pm, nullptr);
  if (!pm->lower_bounds) {
    ASSERT_EQ(mip_setup_search_structures(m.E(), P, pm), 0);
  }
  // The root's fixings: every x is 0.
  for (int i = 0; i < Switches::kX; ++i) {
    const int q = m.L()->presolve->maps.col_map[3 + i];
    ASSERT_GE(q, 0);
    pm->upper_bounds[q] = 0.0;
  }
  // Two cuts found on P: one over z1 and z2, one over x1 and z1 (x1 leaves
  // with the second presolve; the cut keeps its z1 term).
  ASSERT_NE(pm->transformed_cuts, nullptr);
  CutSet *slot = cut_slot_cutset(pm->transformed_cuts, 0);
  ASSERT_NE(slot, nullptr);
  const int z1 = m.L()->presolve->maps.col_map[3 + Switches::kX], z2 = m.L()->presolve->maps.col_map[4 + Switches::kX];
  const int x1 = m.L()->presolve->maps.col_map[3];
  {
    int32_t ia[2] = {std::min(z1, z2), std::max(z1, z2)};
    double va[2] = {1, 1};
    ASSERT_EQ(cut_add_to_cutset(m.E(), slot, CUT_COVER, 0, 2, 'L', 1.0, 1e75, ia, va, nullptr, nullptr, nullptr), 0);
    int32_t ib[2] = {std::min(x1, z1), std::max(x1, z1)};
    double vb[2] = {1, 1};
    ASSERT_EQ(cut_add_to_cutset(m.E(), slot, CUT_COVER, 0, 2, 'L', 1.0, 1e75, ib, vb, nullptr, nullptr, nullptr), 0);
  }
  const int p_cols = P->data->ncols;
  int changed = 0;
  ASSERT_EQ(mip_represolve_on_restart(m.E(), m.L(), &changed), 0);
  ASSERT_EQ(changed, 1);
  vrnlp *V = nullptr;
  ASSERT_EQ(pre_get_presolved_problem(m.E(), m.L(), &V), 0);
  ASSERT_NE(V, nullptr);
  EXPECT_LE(V->data->ncols, p_cols - Switches::kX);   // the x are gone
  // The incumbent stays with the problem as loaded, at the optimum.
  ASSERT_TRUE(has_incumbent(m.L()));
  IncumbentRecord *r = nullptr;
  ASSERT_TRUE(mip_incumbent_exists(m.L()->mip->mip_object->incumbent, &r));
  {
    const std::vector<double> x(r->x, r->x + Switches::kN);
    const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, x, 1e-5);
    EXPECT_TRUE(c.feasible) << c.why;
    EXPECT_NEAR(c.objective, best, 1e-6);
  }
  EXPECT_TRUE(has_incumbent(V));
  // The cuts reach V's rejected-cut set (the second, reduced to z1 <= 1, is
  // implied by the bounds and dropped by the strengthening); the linear-only
  // presolve they asked for is over.
  ASSERT_NE(V->mip->mip_object->cut_set_1, nullptr);
  EXPECT_EQ(cut_cutset_live_count(V->mip->mip_object->cut_set_1), 1);
  for (int i = 0; i < V->mip->mip_object->cut_set_1->count; ++i) {
    Cut *c = nullptr;
    if (cut_cutset_get(V->mip->mip_object->cut_set_1, i, &c) || !c || c->rank < 0) continue;
    EXPECT_EQ(c->nnz, 2);   // z1 + z2 <= 1
  }
  int prelinear = -1;
  ASSERT_EQ(VRNgetintparam(m.env, VRN_PARAM_PRELINEAR, &prelinear), 0);
  EXPECT_EQ(prelinear, 1);
  // The reference point through both presolves.
  std::vector<double> vx(static_cast<size_t>(std::max(V->data->ncols, 1)));
  ASSERT_EQ(post_crush_x(m.E(), m.L(), xs.data(), vx.data()), 0);
  vx.resize(static_cast<size_t>(V->data->ncols));
  {
    const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, reinterpret_cast<VRNLPptr>(V), vx, 1e-9);
    EXPECT_TRUE(c.feasible) << c.why;
  }
  std::vector<double> back(Switches::kN, -1.0);
  ASSERT_EQ(post_uncrush_x(m.E(), m.L(), back.data(), vx.data(), Switches::kN), 0);
  for (int j = 0; j < Switches::kN; ++j) EXPECT_NEAR(back[static_cast<size_t>(j)], xs[static_cast<size_t>(j)], 1e-9) << j;
  // Linear forms through both presolves: each column alone, each row and
  // the objective; a form that maps takes at the crushed point the value
  // the original form takes at the reference point.  Every column kept into
  // V maps.
  {
    std::vector<std::vector<double>> forms;
    for (int j = 0; j < Switches::kN; ++j) {
      forms.emplace_back(Switches::kN, 0.0);
      forms.back()[static_cast<size_t>(j)] = 1.0;
    }
    for (const auto &row : t.rows) forms.push_back(row);
    forms.push_back(t.obj);
    const int nv = V->data->ncols;
    int mapped_forms = 0;
    for (size_t f = 0; f < forms.size(); ++f) {
      std::vector<int> ind;
      std::vector<double> val;
      double at_x = 0;
      for (int j = 0; j < Switches::kN; ++j)
        if (forms[f][static_cast<size_t>(j)] != 0) {
          ind.push_back(j);
          val.push_back(forms[f][static_cast<size_t>(j)]);
          at_x += forms[f][static_cast<size_t>(j)] * xs[static_cast<size_t>(j)];
        }
      std::vector<int> pind(static_cast<size_t>(Switches::kN));
      std::vector<double> pval(static_cast<size_t>(Switches::kN));
      int len = -1;
      double offset = 0;
      const int cs = post_crush_form(m.E(), m.L(), static_cast<int>(ind.size()), ind.data(), val.data(), &len,
                                     &offset, pind.data(), pval.data(), 1);
      const bool kept = f < static_cast<size_t>(Switches::kN) && m.L()->presolve->maps.col_map[f] >= 0;
      if (cs == VRNERR_PRESLV_CRUSHFORM && !kept) continue;
      ASSERT_EQ(cs, 0) << "form " << f;
      ++mapped_forms;
      double at_vx = offset;
      for (int e = 0; e < len; ++e) {
        ASSERT_GE(pind[static_cast<size_t>(e)], 0);
        ASSERT_LT(pind[static_cast<size_t>(e)], nv);
        at_vx += pval[static_cast<size_t>(e)] * vx[static_cast<size_t>(pind[static_cast<size_t>(e)])];
      }
      EXPECT_NEAR(at_vx, at_x, 1e-9) << "form " << f;
    }
    EXPECT_GT(mapped_forms, Switches::kN / 2);
  }
  // V's search and the postsolve end at the optimum.
  ASSERT_EQ(VRNmipopt(m.env, reinterpret_cast<VRNLPptr>(V)), 0);
  ASSERT_EQ(post_unpresolve_mip(m.E(), m.L()), 0);
  ASSERT_TRUE(mip_incumbent_exists(m.L()->mip->mip_object->incumbent, &r));
  const std::vector<double> x(r->x, r->x + Switches::kN);
  const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, x, 1e-5);
  EXPECT_TRUE(c.feasible) << c.why;
  EXPECT_NEAR(c.objective, best, 1e-6);
}

// Linear forms go back from the newest presolved problem to the columns as
// loaded through both presolves, newest first: each column of V, as a form
// over the loaded columns, takes at the reference point the value the crushed
// reference gives it (through the public uncrush too), and a form crushed to
// the original indices of the surviving columns takes at the reference point
// the value of the original form.
TEST(RootRestart, FormsMapBackThroughBothPresolves) {
  const miptest::SmallMip t = Switches().model();
  // The reference: y = 0, u = v = 1, every x 0, f = 1 and the z of a best
  // knapsack (z1, z3, z4: weight 11, value 14).
  std::vector<double> xs(Switches::kN, 0.0);
  xs[1] = xs[2] = 1;
  xs[3 + Switches::kX] = xs[5 + Switches::kX] = xs[6 + Switches::kX] = 1;
  xs[Switches::kN - 1] = 1;
  Loaded m(t);
  {
    double best = 0;
    ASSERT_TRUE(miptest::enumerate_optimum(t, &best));
    const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, xs, 1e-9);
    ASSERT_TRUE(c.feasible) << c.why;
    ASSERT_NEAR(c.objective, best, 1e-9);
  }
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_REPEATPRESOLVE, 0), 0);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_REDUCE, 1), 0);
  vrnlp *P = nullptr;
  presolve_and_search(m, &P);
  if (::testing::Test::HasFatalFailure()) return;
  MipObject *pm = P->mip->mip_object;
  ASSERT_NE(pm, nullptr);
  if (!pm->lower_bounds) {
    ASSERT_EQ(mip_setup_search_structures(m.E(), P, pm), 0);
  }
  for (int i = 0; i < Switches::kX; ++i) {
    const int q = m.L()->presolve->maps.col_map[3 + i];
    ASSERT_GE(q, 0);
    pm->upper_bounds[q] = 0.0;
  }
  int changed = 0;
  ASSERT_EQ(mip_represolve_on_restart(m.E(), m.L(), &changed), 0);
  ASSERT_EQ(changed, 1);
  ASSERT_NE(m.L()->presolve->chain, nullptr);   // the record composes two presolves
  vrnlp *V = nullptr;
  ASSERT_EQ(pre_get_presolved_problem(m.E(), m.L(), &V), 0);
  ASSERT_NE(V, nullptr);
  const int nv = V->data->ncols;
  std::vector<double> vx(static_cast<size_t>(std::max(nv, 1)));
  ASSERT_EQ(post_crush_x(m.E(), m.L(), xs.data(), vx.data()), 0);
  std::vector<int> ind(Switches::kN);
  std::vector<double> val(Switches::kN);
  for (int v = 0; v < nv; ++v) {
    const double one = 1.0;
    for (int api = 0; api < 2; ++api) {
      int len = -1;
      double offset = 0;
      const int st = api ? VRNuncrushform(m.env, m.lp, 1, &v, &one, &len, &offset, ind.data(), val.data())
                         : post_uncrush_form(m.E(), m.L(), 1, &v, &one, &len, &offset, ind.data(), val.data());
      ASSERT_EQ(st, 0) << "column " << v << (api ? " (VRNuncrushform)" : "");
      double at_x = offset;
      for (int e = 0; e < len; ++e) {
        ASSERT_GE(ind[static_cast<size_t>(e)], 0);
        ASSERT_LT(ind[static_cast<size_t>(e)], Switches::kN);
        at_x += val[static_cast<size_t>(e)] * xs[static_cast<size_t>(ind[static_cast<size_t>(e)])];
      }
      EXPECT_NEAR(at_x, vx[static_cast<size_t>(v)], 1e-9) << "column " << v;
    }
  }
  // A column kept into V, the knapsack row and the objective crushed to the
  // original indices of the columns that stand for V's.
  std::vector<std::vector<double>> forms;
  forms.emplace_back(Switches::kN, 0.0);
  forms.back()[static_cast<size_t>(3 + Switches::kX)] = 1.0;
  forms.push_back(t.rows.back());
  forms.push_back(t.obj);
  for (size_t f = 0; f < forms.size(); ++f) {
    std::vector<int> fi;
    std::vector<double> fv;
    double at_x = 0;
    for (int j = 0; j < Switches::kN; ++j)
      if (forms[f][static_cast<size_t>(j)] != 0) {
        fi.push_back(j);
        fv.push_back(forms[f][static_cast<size_t>(j)]);
        at_x += forms[f][static_cast<size_t>(j)] * xs[static_cast<size_t>(j)];
      }
    int len = -1;
    double offset = 0;
    ASSERT_EQ(post_crush_form_keep_indices(m.E(), m.L(), static_cast<int>(fi.size()), fi.data(), fv.data(), &len,
                                           &offset, ind.data(), val.data()),
              0)
        << "form " << f;
    double at = offset;
    for (int e = 0; e < len; ++e) {
      ASSERT_GE(ind[static_cast<size_t>(e)], 0);
      ASSERT_LT(ind[static_cast<size_t>(e)], Switches::kN);
      at += val[static_cast<size_t>(e)] * xs[static_cast<size_t>(ind[static_cast<size_t>(e)])];
    }
    EXPECT_NEAR(at, at_x, 1e-9) << "form " << f;
  }
}

// What the carry into the newest problem keeps of P's cliques and
// implications.  Columns a..e and g stay through P's presolve; f0 (fixed at
// 0) and f1 (fixed at 1) leave.  A member whose literal is 0 at the fixed
// value leaves its clique ({a, b, f0} keeps {a, b}, {-f1, d, e} keeps
// {d, e}); a member whose literal is 1 drops it ({a, c, f1}, {-f0, c, d}).
// An implication whose source left, or whose bound no longer cuts, is not
// carried.  A cut loses its fixed terms through its right-hand side.
TEST(RootRestart, CarryKeepsCliqueMembersImplicationsAndCutsThatStillHold) {
  enum { A, B, C, D, Ecol, F0, F1, G, N };
  miptest::DenseMip M({0, 0, 0, 0, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 0, 1, 10}, "BBBBBBBI",
                      {{2, 3, 4, 5, 6, 1, 1, 0}, {0, 0, 2, 0, 0, 0, 0, 1}}, "LL", {12, 9},
                      {-1, -1, -1, -1, -1, 0, 0, -1}, {{VRN_PARAM_REDUCE, 1}, {VRN_PARAM_THREADS, 1}});
  M.prepare();
  M.clique_table();
  auto lit = [](int j, bool positive) { return positive ? j + 1 : -(j + 1); };
  M.clique({lit(A, true), lit(B, true), lit(F0, true)}, CLIQUE_KIND_CONFLICT);
  M.clique({lit(A, true), lit(C, true), lit(F1, true)}, CLIQUE_KIND_CONFLICT);
  M.clique({lit(F1, false), lit(D, true), lit(Ecol, true)}, CLIQUE_KIND_EXTENDED);
  M.clique({lit(F0, false), lit(C, true), lit(D, true)}, CLIQUE_KIND_EXTENDED);
  M.implications();
  auto *store = static_cast<ImplicationStore *>(M.object()->implications.current);
  ASSERT_NE(store, nullptr);
  vrnlp *P = M.record();
  const double *plb = P->data->lb, *pub = P->data->ub;
  ASSERT_EQ(mip_add_implication(M.environment(), store, plb, pub, A, G, 5.0, 'I', 'U', 1, 0), 0);   // kept
  ASSERT_EQ(mip_add_implication(M.environment(), store, plb, pub, F1, G, 4.0, 'I', 'U', 1, 0), 0);  // source left
  ASSERT_EQ(mip_add_implication(M.environment(), store, plb, pub, B, G, 9.5, 'I', 'U', 1, 0), 0);   // no longer cuts
  // Two cuts over a fixed column: f1 + d + e <= 2 becomes d + e <= 1, and
  // g + c + 3 f1 <= 11 becomes g + c <= 8 (the fixed terms leave through the
  // right-hand side).
  ASSERT_NE(M.object()->transformed_cuts, nullptr);
  CutSet *slot = cut_slot_cutset(M.object()->transformed_cuts, 0);
  ASSERT_NE(slot, nullptr);
  {
    int32_t ia[3] = {D, Ecol, F1};
    double va[3] = {1, 1, 1};
    ASSERT_EQ(cut_add_to_cutset(M.environment(), slot, CUT_COVER, 0, 3, 'L', 2.0, 1e75, ia, va, nullptr, nullptr,
                                nullptr),
              0);
    int32_t ib[3] = {C, F1, G};
    double vb[3] = {1, 3, 1};
    ASSERT_EQ(cut_add_to_cutset(M.environment(), slot, CUT_MIR, 0, 3, 'L', 11.0, 1e75, ib, vb, nullptr, nullptr,
                                nullptr),
              0);
  }
  ASSERT_EQ(pre_mip_presolve(M.environment(), P, 1, nullptr), 0);
  ASSERT_NE(P->presolve, nullptr);
  vrnlp *V = P->presolve->reduced;
  ASSERT_NE(V, nullptr);
  const int *map = P->presolve->maps.col_map;
  for (int j : {A, B, C, D, Ecol, G}) ASSERT_GE(map[j], 0) << j;
  for (int j : {F0, F1}) ASSERT_LT(map[j], 0) << j;
  ASSERT_LT(V->data->ub[map[G]], 9.5 + 1e-6);
  ASSERT_EQ(mip_carry_structure_forward(M.environment(), P, V), 0);
  ASSERT_NE(V->mip, nullptr);
  MipObject *vm = V->mip->mip_object;
  ASSERT_NE(vm, nullptr);
  ASSERT_NE(vm->cliques, nullptr);
  // The pairs of positive literals that some clique of V holds.
  auto together = [&](int j, int k) {
    const CliqueTable *t = vm->cliques;
    for (int q = 0; q < mip_clique_count(t); ++q) {
      bool hj = false, hk = false;
      for (int i = 0; i < mip_clique_size(t, q); ++i) {
        hj |= mip_clique_members(t, q)[i] == map[j] + 1;
        hk |= mip_clique_members(t, q)[i] == map[k] + 1;
      }
      if (hj && hk) return true;
    }
    return false;
  };
  EXPECT_TRUE(together(A, B));
  EXPECT_TRUE(together(D, Ecol));
  EXPECT_FALSE(together(A, C));
  EXPECT_FALSE(together(C, D));
  // The one implication that still holds something, in V's columns.
  const auto *vs = static_cast<const ImplicationStore *>(vm->implications.current);
  ASSERT_NE(vs, nullptr);
  int kept = 0;
  for (int64_t e = 0; e < vs->count; ++e) {
    if (std::fabs(vs->bound[e]) >= 1e75) continue;
    ++kept;
    EXPECT_EQ(vs->source[e], map[A]);
    EXPECT_EQ(vs->source_value[e], 1);
    EXPECT_EQ(vs->target[e], map[G]);
    EXPECT_EQ(vs->sense[e], 'U');
    EXPECT_DOUBLE_EQ(vs->bound[e], 5.0);
  }
  EXPECT_EQ(kept, 1);
  // The cuts in V's columns, each read as (its columns, rhs over its largest
  // coefficient).
  ASSERT_NE(vm->cut_set_1, nullptr);
  std::vector<std::pair<std::vector<int>, double>> cuts;
  for (int i = 0; i < vm->cut_set_1->count; ++i) {
    Cut *c = nullptr;
    if (cut_cutset_get(vm->cut_set_1, i, &c) || !c || c->rank < 0) continue;
    std::vector<int> cols(c->ind, c->ind + c->nnz);
    std::sort(cols.begin(), cols.end());
    double big = 0;
    for (int t = 0; t < c->nnz; ++t) big = std::max(big, std::fabs(c->val[t]));
    cuts.push_back({cols, c->rhs / big});
  }
  ASSERT_EQ(cuts.size(), 2u);
  auto find = [&](int j, int k, double rhs) {
    std::vector<int> want{map[j], map[k]};
    std::sort(want.begin(), want.end());
    for (const auto &c : cuts)
      if (c.first == want && std::fabs(c.second - rhs) < 1e-9) return true;
    return false;
  };
  EXPECT_TRUE(find(D, Ecol, 1.0));
  EXPECT_TRUE(find(C, G, 8.0));
}

TEST(RootRestart, FixedShareTestCountsFixedColumns) {
  miptest::DenseMip M({0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, "BBBBBBBB",
                      {{1, 1, 1, 1, 1, 1, 1, 1}}, "L", {4});
  M.prepare();
  MipObject *mip = M.object();
  struct Case {
    int fixed, extra, want;
  };
  // A quarter of 8 columns is 2: three fixed or counted columns are needed.
  const Case cases[] = {{0, 0, 0}, {2, 0, 0}, {3, 0, 1}, {2, 1, 1}, {0, 2, 0}, {0, 3, 1}};
  for (const Case &c : cases) {
    for (int j = 0; j < 8; ++j) mip->upper_bounds[j] = j < c.fixed ? 0.0 : 1.0;
    EXPECT_EQ(mip_root_fixed_share_test(M.environment(), M.record(), mip, c.extra, 0, nullptr), c.want)
        << c.fixed << " fixed, extra " << c.extra;
  }
}

// A sparse classifier: sample i (every pattern of kF binary features) is
// labelled +1 when its first feature is 1, else -1; the weights w_k (integer,
// |w_k| <= 10 s_k with the switch s_k binary) and the intercept b must give
// label * (w . a_i + b) + M e_i >= 1, the error e_i binary.  Minimise
// sum e + sum c_k s_k, c_k = 0.01 (1 + k/7) (no common step of the costs: the
// root's relaxation stays below the incumbent's cutoff).  No weight at all
// leaves one label wrong (an error costs 1), the first switch suffices (its
// weight 2, b = -1): the optimum is 0.01, every e_i at 0, where the
// relaxation takes that switch at 0.2.  The errors are most of the columns:
// once an incumbent below 1 is known, the root's reduced costs fix them all.
struct Classifier {
  static constexpr int kF = 4, kS = 1 << kF, kN = kS + 2 * kF + 1;   // e, w, s, b
  static constexpr double kBigM = 1 + 10 * kF + 5;
  static int e(int i) { return i; }
  static int w(int k) { return kS + k; }
  static int s(int k) { return kS + kF + k; }
  static int b() { return kS + 2 * kF; }
  miptest::SmallMip model() const {
    miptest::SmallMip t;
    t.name = "classifier";
    t.objsen = 1;
    t.obj.assign(kN, 0.0);
    t.lb.assign(kN, 0.0);
    t.ub.assign(kN, 1.0);
    t.ctype.assign(kN, 'B');
    for (int k = 0; k < kF; ++k) {
      t.lb[static_cast<size_t>(w(k))] = -10;
      t.ub[static_cast<size_t>(w(k))] = 10;
      t.ctype[static_cast<size_t>(w(k))] = 'I';
      t.obj[static_cast<size_t>(s(k))] = 0.01 * (1 + k / 7.0);
    }
    t.lb[static_cast<size_t>(b())] = -5;
    t.ub[static_cast<size_t>(b())] = 5;
    t.ctype[static_cast<size_t>(b())] = 'I';
    auto row = [&](std::vector<std::pair<int, double>> e, char c, double r) {
      std::vector<double> a(kN, 0.0);
      for (auto [j, v] : e) a[static_cast<size_t>(j)] = v;
      t.rows.push_back(a);
      t.sense += c;
      t.rhs.push_back(r);
    };
    for (int i = 0; i < kS; ++i) {
      t.obj[static_cast<size_t>(e(i))] = 1.0;
      const double label = (i & 1) ? 1.0 : -1.0;
      std::vector<std::pair<int, double>> r{{e(i), kBigM}, {b(), label}};
      for (int k = 0; k < kF; ++k)
        if ((i >> k) & 1) r.push_back({w(k), label});
      row(r, 'G', 1);
    }
    for (int k = 0; k < kF; ++k) {
      row({{w(k), 1}, {s(k), 10}}, 'G', 0);    // w_k >= -10 s_k
      row({{w(k), -1}, {s(k), 10}}, 'G', 0);   // w_k <= 10 s_k
    }
    return t;
  }
};

// The root's heuristics find the incumbent that fixes the errors (the cut
// loop is off, so no round sees it): the fixed-share test after them asks
// for the repeated presolve at the root, and the run still ends at the
// optimum with an incumbent feasible in the model.
TEST(RootRestart, FixingsByTheRootHeuristicsIncumbentRestartAtTheRoot) {
  const miptest::SmallMip t = Classifier().model();
  vtest::DenseModel m(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {},
                      {{VRN_PARAM_THREADS, 1}, {VRN_PARAM_CUTPASS, -1}});
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, t.ctype.c_str()), 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 101) << m.out.text;
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, 0.01, 1e-9);
  std::vector<double> x(Classifier::kN);
  ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, Classifier::kN - 1), 0);
  const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, x, 1e-6);
  EXPECT_TRUE(c.feasible) << c.why;
  EXPECT_NE(m.out.text.find("Repeating presolve."), std::string::npos) << m.out.text;
}

// With the orbit count (flag 1), a restart that mostly links symmetric copies
// (count above 40 % of the columns with fixings below 10 %) switches automatic
// orbital probing off; an explicit mode, a count that does not decide, or the
// plain test (flag 0) leaves the mode alone.
TEST(RootRestart, OrbitCountRestartSwitchesAutomaticOrbitalProbingOff) {
  miptest::DenseMip M({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, "BBBBBBBBBB",
                      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}, "L", {4});
  M.prepare();
  MipObject *mip = M.object();
  struct Case {
    int fixed, extra, flag, mode, want, mode_after;
  };
  // Ten columns: yes above 2.5; the switch needs extra > 0, fixed below 1 and
  // extra + fixed above 4.
  const Case cases[] = {
      {0, 5, 1, 0, 1, -1},   // mostly links: off
      {0, 4, 1, 0, 1, 0},    // 40 % exactly: not above
      {1, 5, 1, 0, 1, 0},    // a tenth fixed: not below
      {0, 5, 1, 1, 1, 1},    // repeated orbital probing asked for: kept
      {0, 5, 0, 0, 1, 0},    // the plain test
      {0, 2, 1, 0, 0, 0},    // no restart
  };
  for (const Case &c : cases) {
    for (int j = 0; j < 10; ++j) mip->upper_bounds[j] = j < c.fixed ? 0.0 : 1.0;
    mip->switch_2156 = c.mode;
    EXPECT_EQ(mip_root_fixed_share_test(M.environment(), M.record(), mip, c.extra, c.flag, nullptr), c.want)
        << c.fixed << " fixed, extra " << c.extra << ", flag " << c.flag;
    EXPECT_EQ(mip->switch_2156, c.mode_after) << c.fixed << " fixed, extra " << c.extra << ", flag " << c.flag;
  }
}

// The bound aggregation of the presolve's finish: the problem's MIP object
// knows x1 = x0; a fraction cell of 1 substitutes the link (and stays 1); a
// cell of 0.5 leaves it when the presolve removed more than half of the
// columns (x2 .. x5 are fixed), and becomes 1 only when the aggregation runs.
TEST(BoundAggregation, FractionCellDecidesWhetherTheLinksGo) {
  struct Case {
    double cell, after;
    bool linked_column_goes;
  };
  const Case cases[] = {{1.0, 1.0, true}, {0.5, 0.5, false}, {2.0, 1.0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cell);
    miptest::DenseMip M({0, 0, 1, 1, 2, 0}, {3, 3, 1, 1, 2, 0}, "IIIIII",
                        {{1, 2, 1, 1, 1, 1}, {2, 1, 1, 0, 1, 0}}, "LL", {9, 9}, {-1, -1, 0, 0, 0, 0});
    M.prepare();
    MipObject *mip = M.object();
    ASSERT_NE(mip->link_forest, nullptr);
    double lb[6] = {0, 0, 1, 1, 2, 0}, ub[6] = {3, 3, 1, 1, 2, 0};
    int binary_changes = 0, other_changes = 0;
    mip_link_forest_link(M.environment(), mip->link_forest, "IIIIII", 1, 0, lb, 1.0, 0.0, ub, &binary_changes,
                         &other_changes, nullptr);
    ASSERT_EQ(mip->link_forest->link_count, 1);
    double cell = c.cell;
    ASSERT_EQ(pre_mip_presolve(M.environment(), M.record(), 1, &cell), 0);
    EXPECT_EQ(cell, c.after);
    ASSERT_NE(M.record()->presolve, nullptr);
    const int code = M.record()->presolve->maps.col_map[1];
    EXPECT_EQ(code < 0, c.linked_column_goes) << code;
    EXPECT_GE(M.record()->presolve->maps.col_map[0], 0);
    pre_discard_presolve(M.environment(), M.record());
  }
}

// The switches the implications show: b = 1 sends the integer y to its upper bound 3,
// b = 0 to its lower bound 0, so the bound aggregation sets y = 3 b (under
// a cell of 1); the postsolve gives y back from b.
TEST(BoundAggregation, ImplicationsOfASwitchLinkTheColumn) {
  for (bool with_implications : {false, true}) {
    SCOPED_TRACE(with_implications);
    // y and b are held from both sides (y + z <= 4, y - z >= -1,
    // 1 <= b + z <= 2), so that only the switch can take y out.
    miptest::DenseMip M({0, 0, 0}, {3, 1, 2}, "IBI", {{1, 0, 1}, {1, 0, -1}, {0, 1, 1}, {0, 1, 1}}, "LGGL",
                        {4, -1, 1, 2}, {0, 0, 1});
    M.prepare();
    M.implications();
    if (with_implications) {
      auto *store = static_cast<ImplicationStore *>(M.object()->implications.current);
      const double lb[3] = {0, 0, 0}, ub[3] = {3, 1, 2};
      ASSERT_EQ(mip_add_implication(M.environment(), store, lb, ub, 1, 0, 3.0, 'I', 'L', 1, 0), 0);
      ASSERT_EQ(mip_add_implication(M.environment(), store, lb, ub, 1, 0, 0.0, 'I', 'U', 0, 0), 0);
    }
    double cell = 1.0;
    ASSERT_EQ(pre_mip_presolve(M.environment(), M.record(), 1, &cell), 0);
    PresolveRecord *rec = M.record()->presolve;
    if (!with_implications) {
      EXPECT_TRUE(!rec || rec->maps.col_map[0] >= 0);
      if (rec) pre_discard_presolve(M.environment(), M.record());
      continue;
    }
    ASSERT_NE(rec, nullptr);
    EXPECT_LT(rec->maps.col_map[0], 0);
    vrnlp *V = rec->reduced;
    const int bq = rec->maps.col_map[1];
    if (V && bq >= 0) {
      std::vector<double> px(static_cast<size_t>(V->data->ncols), 0.0);
      px[static_cast<size_t>(bq)] = 1.0;
      std::vector<double> x(3, -1.0);
      ASSERT_EQ(post_uncrush_x(M.environment(), M.record(), x.data(), px.data(), 3), 0);
      EXPECT_DOUBLE_EQ(x[0], 3.0);
    }
    pre_discard_presolve(M.environment(), M.record());
  }
}

}  // namespace

namespace {

// Eight general integers in boxes of 1 to 3, three covering rows and one
// packing row, positive costs: minimise.  The root's cut rounds find the
// optimum 154 (3,0,2,0,3,0,1,0), the only point of that value, and its
// reduced costs under the cutoff fix columns past it; the repeated presolve
// then settles every column at a point of value 157, which is no bound: the
// incumbent found before it is the optimum.
miptest::SmallMip settled_by_second_presolve() {
  miptest::SmallMip t;
  t.name = "settled";
  t.objsen = 1;
  t.obj = {16, 17, 24, 28, 16, 21, 10, 15};
  t.lb.assign(8, 0.0);
  t.ub = {3, 1, 3, 3, 3, 2, 2, 3};
  t.ctype.assign(8, 'I');
  t.rows = {{2, 2, 4, 3, 6, 5, 4, 4}, {4, 4, 5, 5, 0, 0, 0, 0}, {0, 0, 4, 3, 6, 5, 2, 2}, {4, 4, 1, 2, 3, 4, 2, 2}};
  t.sense = "GGGL";
  t.rhs = {34.5, 20.5, 20.5, 31};
  return t;
}

// Models of the same shape drawn from a fixed seed: covering rows whose
// right-hand sides lie between a third and two thirds of the row's largest
// activity, a packing row at about half of its own, costs 5 to 30.
miptest::SmallMip drawn_covering(uint32_t seed) {
  uint32_t s = seed * 2654435761u + 12345u;
  auto next = [&](int lo, int hi) {
    s = s * 1664525u + 1013904223u;
    return lo + static_cast<int>((s >> 8) % static_cast<uint32_t>(hi - lo + 1));
  };
  miptest::SmallMip t;
  t.name = "drawn";
  t.objsen = 1;
  constexpr int kN = 8;
  t.lb.assign(kN, 0.0);
  t.ctype.assign(kN, 'I');
  for (int j = 0; j < kN; ++j) {
    t.obj.push_back(next(5, 30));
    t.ub.push_back(next(1, 3));
  }
  for (int i = 0; i < 4; ++i) {
    std::vector<double> a(kN, 0.0);
    double top = 0;
    for (int j = 0; j < kN; ++j) {
      a[static_cast<size_t>(j)] = next(0, 3) == 0 ? 0.0 : next(1, 6);
      top += a[static_cast<size_t>(j)] * t.ub[static_cast<size_t>(j)];
    }
    t.rows.push_back(a);
    t.sense += i < 3 ? 'G' : 'L';
    t.rhs.push_back(i < 3 ? std::floor(top * next(33, 66) / 100.0) + 0.5 : std::floor(top * next(45, 60) / 100.0));
  }
  return t;
}

struct DefaultRun : vtest::DenseModel {
  DefaultRun(const miptest::SmallMip &t, int repeat_presolve)
      : vtest::DenseModel(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {},
                          {{VRN_PARAM_THREADS, 1}, {VRN_PARAM_REPEATPRESOLVE, repeat_presolve}}) {
    EXPECT_EQ(VRNcopyctype(env, lp, t.ctype.c_str()), 0);
  }
};

// A run at default settings (repeated presolve as set) on a minimisation
// with the enumerated optimum best: optimal at best, its incumbent feasible
// in the model, its best bound at most best and within the gap of it.
void expect_closed_at(const miptest::SmallMip &t, double best, int repeat_presolve) {
  DefaultRun m(t, repeat_presolve);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int stat = VRNgetstat(m.env, m.lp);
  EXPECT_TRUE(stat == 101 || stat == 102) << stat;
  double z = 0, bound = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
  EXPECT_NEAR(z, best, 1e-6);
  EXPECT_LE(bound, best + 1e-6) << m.out.text;
  EXPECT_GE(bound, best - 1e-4 * std::fabs(best) - 1e-6) << m.out.text;
  const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), 1e-5);
  EXPECT_TRUE(c.feasible) << c.why;
}

}  // namespace

// The repeated presolve after the root settles every column at a point
// worse than the incumbent: the run reports the incumbent's value as its
// bound, never that point's.
TEST(RootRestart, ASecondPresolveThatSettlesEveryColumnBoundsByTheIncumbent) {
  const miptest::SmallMip t = settled_by_second_presolve();
  double best = 0;
  ASSERT_TRUE(miptest::enumerate_optimum(t, &best));
  ASSERT_EQ(best, 154.0);
  for (int repeat : {-1, 3}) {
    SCOPED_TRACE(testing::Message() << "repeat presolve " << repeat);
    expect_closed_at(t, best, repeat);
  }
}

// Drawn models of that shape, with the repeated presolve as by default and
// forced: each run closes at its enumerated optimum with its bound not past it
// (seed 382 is settled by the repeated presolve at a point worse than its
// incumbent, as the model above).
TEST(RootRestart, DrawnCoveringModelsCloseWithTheirBoundAtTheOptimum) {
  int feasible = 0;
  for (uint32_t seed = 371; seed <= 394; ++seed) {
    const miptest::SmallMip t = drawn_covering(seed);
    double best = 0;
    if (!miptest::enumerate_optimum(t, &best)) continue;
    ++feasible;
    for (int repeat : {-1, 3}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " repeat presolve " << repeat);
      expect_closed_at(t, best, repeat);
    }
  }
  EXPECT_GE(feasible, 12);
}

namespace {

// The probing runs the profiling callback reports (phase 8 at a run's start).
struct ProbeRuns {
  static void record(VRNCENVptr, int code, void *handle) {
    if (code == 8) ++static_cast<ProbeRuns *>(handle)->runs;
  }
  int runs = 0;
};

// The repeated presolve of a restart probes at the level its caller gives:
// none at -1, although the MIP object of the presolved problem asks for
// probing at the level of VRN_PARAM_PROBE; at 1 it probes.
TEST(RootRestart, TheRepeatedPresolveProbesAtTheLevelItIsGiven) {
  for (int level : {-1, 1, MIP_PASS_OBJECT_PROBE_LEVEL}) {
    SCOPED_TRACE(level);
    const miptest::SmallMip t = Switches().model();
    Loaded m(t);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_PROBE, 3), 0);
    vrnlp *P = nullptr;
    presolve_and_search(m, &P);
    if (::testing::Test::HasFatalFailure()) return;
    MipObject *pm = P->mip->mip_object;
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->probe_level, 3);
    ProbeRuns runs;
    ASSERT_EQ(VRNsetprofcallbackfunc(m.env, &ProbeRuns::record, &runs), 0);
    int changed = 0;
    ASSERT_EQ(mip_represolve_on_restart(m.E(), m.L(), &changed, 3, level), 0);
    ASSERT_EQ(VRNsetprofcallbackfunc(m.env, nullptr, nullptr), 0);
    if (level == -1) EXPECT_EQ(runs.runs, 0);
    else EXPECT_GT(runs.runs, 0);
  }
}

}  // namespace
