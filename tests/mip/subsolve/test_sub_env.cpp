// The child environments of auxiliary solves: where each mode takes the
// child's parameters and callbacks from (the defaults, a copy of the caller's
// with or without its callbacks, a copy reset to the defaults) and when the
// sub-MIP settings follow, on a caller whose parameters and callbacks are not
// the defaults; what every child shares with its caller whatever the mode
// (one thread, the caller's simplex pricing rules, the sub-MIP level one
// deeper, the caller's work deadline and terminate flag); and a sub-MIP solved in each kind of child, which sees the
// caller's objective cutoff only when it copied the caller's parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mip/subsolve/subsolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }

void never_called() {}

// Parameter values the caller is given; none is a default.
constexpr double kEpint = 0.01;
constexpr int64_t kNodeLim = 123;      // at most 2000: the sub-MIP settings then set hidden 2116 to -1
constexpr int kThreads = 3;
constexpr double kCutsFactor = 7.5;    // the sub-MIP settings make it 4
constexpr int kDualPricing = 2;        // carried into every child

struct ModeCase {
  const char *name;
  int mode;
  bool copied;        // the caller's values (else the defaults)
  bool callbacks;     // the caller's callbacks kept (else none)
  bool submip;        // the sub-MIP settings applied
};

const ModeCase kModes[] = {
    {"defaults", MIP_SUB_ENV_DEFAULTS, false, false, false},
    {"copy", MIP_SUB_ENV_COPY, true, false, false},
    {"copy_reset", MIP_SUB_ENV_COPY_RESET, false, true, false},
    {"copy_callbacks", MIP_SUB_ENV_COPY_CALLBACKS, true, true, false},
    {"defaults_submip", MIP_SUB_ENV_DEFAULTS | MIP_SUB_ENV_SUBMIP, false, false, true},
    {"copy_submip", MIP_SUB_ENV_COPY | MIP_SUB_ENV_SUBMIP, true, false, true},
    {"copy_reset_submip", MIP_SUB_ENV_COPY_RESET | MIP_SUB_ENV_SUBMIP, false, true, true},
    {"copy_callbacks_submip", MIP_SUB_ENV_COPY_CALLBACKS | MIP_SUB_ENV_SUBMIP, true, true, true},
};

class SubEnvModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SubEnvModes, ParametersCallbacksAndLevelAsTheModeSays) {
  const ModeCase &c = GetParam();
  int st = 0;
  VRNENVptr h = VRNopenVIRNO(&st);
  ASSERT_NE(h, nullptr);
  Environment *env = E(h);
  ASSERT_EQ(prm_set_double(env, VRN_PARAM_EPINT, kEpint), 0);
  ASSERT_EQ(prm_set_long(env, VRN_PARAM_NODELIM, kNodeLim), 0);
  ASSERT_EQ(prm_set_int(env, VRN_PARAM_THREADS, kThreads), 0);
  ASSERT_EQ(prm_set_double(env, VRN_PARAM_CUTSFACTOR, kCutsFactor), 0);
  ASSERT_EQ(prm_set_int(env, VRN_PARAM_DPRIIND, kDualPricing), 0);
  ASSERT_EQ(env_set_lp_callback(env, never_called, &st), 0);
  ASSERT_EQ(env_set_mip_callback(env, never_called, &st), 0);
  env->sub_mip_depth = 2;
  ParamSnapshot before{};
  ASSERT_EQ(env_save_params(env, &before), 0);
  double epint_default = 0, cuts_factor_default = 0, dmin = 0, dmax = 0;
  int64_t nodelim_default = 0, lmin = 0, lmax = 0;
  ASSERT_EQ(prm_info_double(env, VRN_PARAM_EPINT, &epint_default, &dmin, &dmax), 0);
  ASSERT_EQ(prm_info_double(env, VRN_PARAM_CUTSFACTOR, &cuts_factor_default, &dmin, &dmax), 0);
  ASSERT_EQ(prm_info_long(env, VRN_PARAM_NODELIM, &nodelim_default, &lmin, &lmax), 0);

  Environment *child = mip_create_sub_env(env, c.mode, &st);
  ASSERT_NE(child, nullptr) << c.name;
  EXPECT_EQ(st, 0);
  double epint = 0, cuts_factor = 0;
  int64_t nodelim = 0, h2116 = 0;
  int32_t threads = -1, mcf = 0;
  ASSERT_EQ(prm_get_double(child, VRN_PARAM_EPINT, &epint), 0);
  ASSERT_EQ(prm_get_long(child, VRN_PARAM_NODELIM, &nodelim), 0);
  ASSERT_EQ(prm_get_double(child, VRN_PARAM_CUTSFACTOR, &cuts_factor), 0);
  ASSERT_EQ(prm_get_long(child, 2116, &h2116), 0);
  ASSERT_EQ(prm_get_int(child, VRN_PARAM_THREADS, &threads), 0);
  ASSERT_EQ(prm_get_int(child, VRN_PARAM_MCFCUTS, &mcf), 0);
  EXPECT_EQ(epint, c.copied ? kEpint : epint_default) << c.name;
  EXPECT_EQ(nodelim, c.copied ? kNodeLim : nodelim_default) << c.name;
  // The sub-MIP settings read the node limit the child has at that moment.
  EXPECT_EQ(h2116, c.submip && c.copied ? -1 : 0) << c.name;
  EXPECT_EQ(cuts_factor, c.submip ? 4.0 : c.copied ? kCutsFactor : cuts_factor_default) << c.name;
  EXPECT_EQ(mcf, c.submip ? -1 : 0) << c.name;
  // One thread in every mode, the caller's three copied or not; the
  // caller's pricing rule in every mode, copied or not.
  EXPECT_EQ(threads, 1) << c.name;
  EXPECT_EQ(child->lp_params->dpriind, kDualPricing) << c.name;
  EXPECT_EQ(child->mip_params->mip_threads, 0) << c.name;
  // Callbacks.
  const bool lp_cb = child->lp_params->callbacks.lp.func != nullptr;
  const bool mip_cb = child->mip_params->callbacks.mip != nullptr;
  EXPECT_EQ(lp_cb, c.callbacks) << c.name;
  EXPECT_EQ(mip_cb, c.callbacks) << c.name;
  EXPECT_EQ(child->state, c.callbacks ? 0 : 2) << c.name;
  // One sub-MIP level below the caller, the caller's allocator and team.
  EXPECT_EQ(child->sub_mip_depth, 3) << c.name;
  EXPECT_EQ(child->parent, env);
  EXPECT_EQ(child->allocator, env->allocator);
  EXPECT_EQ(child->thread_context, env->thread_context);
  // A child of the child goes one level further.
  Environment *grandchild = mip_create_sub_env(child, MIP_SUB_ENV_DEFAULTS, &st);
  ASSERT_NE(grandchild, nullptr);
  EXPECT_EQ(grandchild->sub_mip_depth, 4);
  mip_free_sub_env(child, &grandchild);
  mip_free_sub_env(env, &child);
  EXPECT_EQ(child, nullptr);
  // The caller is left as it was.
  EXPECT_EQ(std::memcmp(env->lp_params, before.lp, sizeof(LpParams)), 0) << c.name;
  EXPECT_EQ(std::memcmp(env->mip_params, before.mip, sizeof(MipParams)), 0) << c.name;
  EXPECT_EQ(env->sub_mip_depth, 2);
  env_free_param_snapshot(env, &before);
  VRNcloseVIRNO(&h);
}

INSTANTIATE_TEST_SUITE_P(Modes, SubEnvModes, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase> &i) { return std::string(i.param.name); });

// A child with default parameters (whose own limits are none) stops at its
// caller's work deadline and at its caller's terminate flag.
TEST(SubEnv, DefaultChildStopsAtTheCallersLimits) {
  for (int mode : {MIP_SUB_ENV_DEFAULTS, MIP_SUB_ENV_COPY}) {
    int st = 0;
    VRNENVptr h = VRNopenVIRNO(&st);
    ASSERT_NE(h, nullptr);
    Environment *env = E(h);
    // The caller's run allows one tick more than it has used.
    ASSERT_EQ(env_push_limits_with(env, 1e75, 1.0), 0);
    Environment *child = mip_create_sub_env(env, mode, &st);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(env_check_termination(child), 0) << mode;
    clk_charge(env_counter(child), clk_units_from_ticks(2.0));
    EXPECT_EQ(env_check_termination(child), VRN_STAT_ABORT_DETTIME_LIM) << mode;
    mip_free_sub_env(env, &child);
    env_pop_limits(env);

    volatile int flag = 0;
    ASSERT_EQ(env_set_terminate_flag(env, &flag), 0);
    child = mip_create_sub_env(env, mode, &st);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(env_check_termination(child), 0) << mode;
    flag = 1;
    EXPECT_EQ(env_check_termination(child), VRN_STAT_ABORT_USER) << mode;
    flag = 0;
    mip_free_sub_env(env, &child);
    env_set_terminate_flag(env, nullptr);
    VRNcloseVIRNO(&h);
  }
}

// A small MIP solved in a child of each source under a caller whose objective
// cutoff lies below the optimum: a child with copied parameters inherits the
// cutoff and finds nothing, a child with default parameters (or reset to
// them) finds the optimum the test enumerates.
TEST(SubEnv, SubMipSeesTheCallersCutoffOnlyInACopy) {
  const miptest::SmallMip t{"general", 1, {3, -2, 4, -1, 2}, {0, -3, 0, 0, -2}, {6, 4, 5, 7, 3},
                            {{1, 1, 1, 1, 1}, {2, -1, 0, 3, 1}, {0, 1, 2, -1, 1}}, "GLE", {4, 9, 3}, "IIIII"};
  double best = 0;
  ASSERT_TRUE(miptest::enumerate_optimum(t, t.lb, t.ub, &best));
  for (const ModeCase &c : kModes) {
    vtest::DenseModel m(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {}, {{VRN_PARAM_MIPDISPLAY, 0}});
    ASSERT_EQ(VRNcopyctype(m.env, m.lp, t.ctype.c_str()), 0);
    Environment *env = E(m.env);
    ASSERT_EQ(prm_set_double(env, VRN_PARAM_CUTUP, best - 1.0), 0);
    int st = 0;
    Environment *child = mip_create_sub_env(env, c.mode, &st);
    ASSERT_NE(child, nullptr) << c.name;
    vrnlp *sub = lp_clone_prob(child, reinterpret_cast<vrnlp *>(m.lp), &st);
    ASSERT_NE(sub, nullptr) << c.name;
    SubSolveResult res;
    ASSERT_EQ(mip_sub_solve(child, sub, MIP_SUB_SOLVE_MIP, &res), 0) << c.name;
    if (c.copied) {
      EXPECT_FALSE(res.has_value) << c.name << " " << res.stat << " " << res.objval;
    } else {
      EXPECT_TRUE(res.stat == 101 || res.stat == 102) << c.name << " " << res.stat;
      ASSERT_TRUE(res.has_value) << c.name;
      EXPECT_NEAR(res.objval, best, 1e-6) << c.name;
    }
    lp_free_problem(child, &sub);
    mip_free_sub_env(env, &child);
  }
}

}  // namespace
