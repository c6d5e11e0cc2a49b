// The frame of the analysis tools: parameters written back whatever was set
// (internal values and strings included), the lazy constraints, user cuts and
// cut callbacks taken off and put back unchanged, the model restore that
// leaves a problem byte-identical as an MPS file after rows, columns,
// constraints, bounds, senses, objective and types were changed, and the solve
// by type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "analysis/toolframe.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// A model of the shared sample set read into a fresh quiet environment.
struct Sample {
  explicit Sample(const std::string &name) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_SCRIND, 0), 0);
    lp = VRNcreateprob(env, &st, name.c_str());
    const std::string file = vtest::shared_model("sample/" + name + ".mps");
    EXPECT_EQ(VRNreadcopyprob(env, lp, file.c_str(), nullptr), 0) << file;
  }
  ~Sample() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
};

std::string mps_text(VRNENVptr env, VRNLPptr lp, const vtest::TempDir &dir, const char *name) {
  const std::string f = dir.file(name);
  EXPECT_EQ(VRNwriteprob(env, lp, f.c_str(), "MPS"), 0);
  return vtest::slurp(f);
}

TEST(ParamGuard, WritesBackEveryKindOfValue) {
  vtest::TestEnv env;
  ASSERT_EQ(env.status, 0);
  int32_t alg0 = 0;
  int64_t intsollim0 = 0;
  double cutup0 = 0;
  char prefix0[PRM_STR_BYTES];
  ASSERT_EQ(prm_set_str(env, VRN_PARAM_INTSOLFILEPREFIX, "runfiles"), 0);
  ASSERT_EQ(prm_get_int(env, VRN_PARAM_CONFLICTALG, &alg0), 0);
  ASSERT_EQ(prm_get_long(env, VRN_PARAM_INTSOLLIM, &intsollim0), 0);
  ASSERT_EQ(prm_get_double(env, VRN_PARAM_CUTUP, &cutup0), 0);
  ASSERT_EQ(prm_get_str(env, VRN_PARAM_INTSOLFILEPREFIX, prefix0), 0);
  {
    ParamGuard g(env);
    EXPECT_EQ(g.force_int(VRN_PARAM_CONFLICTALG, 7), 0);
    EXPECT_EQ(env->lp_params->conflictalg, 7);
    EXPECT_EQ(g.set_long(VRN_PARAM_INTSOLLIM, 1), 0);
    EXPECT_EQ(g.set_double(VRN_PARAM_CUTUP, 1e75), 0);
    EXPECT_EQ(g.set_str(VRN_PARAM_INTSOLFILEPREFIX, ""), 0);
    // A second change keeps the first saved value.
    EXPECT_EQ(g.set_long(VRN_PARAM_INTSOLLIM, 5), 0);
    // A rejected value leaves the parameter alone and still restores.
    EXPECT_NE(g.set_int(VRN_PARAM_CONFLICTDISPLAY, 99), 0);
    EXPECT_EQ(g.save(99999), VRNERR_BAD_PARAM_NUM);
  }
  int32_t alg = -5;
  int64_t intsollim = -5;
  double cutup = 0;
  char prefix[PRM_STR_BYTES];
  EXPECT_EQ(prm_get_int(env, VRN_PARAM_CONFLICTALG, &alg), 0);
  EXPECT_EQ(prm_get_long(env, VRN_PARAM_INTSOLLIM, &intsollim), 0);
  EXPECT_EQ(prm_get_double(env, VRN_PARAM_CUTUP, &cutup), 0);
  EXPECT_EQ(prm_get_str(env, VRN_PARAM_INTSOLFILEPREFIX, prefix), 0);
  EXPECT_EQ(alg, alg0);
  EXPECT_EQ(intsollim, intsollim0);
  EXPECT_EQ(cutup, cutup0);
  EXPECT_STREQ(prefix, prefix0);
  EXPECT_STREQ(prefix, "runfiles");
}

TEST(ParamGuard, InternalValueComesBackExactly) {
  vtest::TestEnv env;
  ASSERT_EQ(env.status, 0);
  env->lp_params->conflictalg = 7;  // the MIP-start refiner's internal value
  {
    ParamGuard g(env);
    EXPECT_EQ(g.set_int(VRN_PARAM_CONFLICTALG, 2), 0);
    EXPECT_EQ(g.restore(), 0);
    EXPECT_EQ(env->lp_params->conflictalg, 7);
    EXPECT_EQ(g.restore(), 0);  // nothing left to restore
  }
  EXPECT_EQ(env->lp_params->conflictalg, 7);
}

void dummy_cb() {}

TEST(CutDetachment, TakesOffAndPutsBackUnchanged) {
  vtest::ReadModel m("afiro");
  ASSERT_NE(m.lp, nullptr);
  const double rhs[] = {10.0};
  const char sense[] = {'L'};
  const int beg[] = {0};
  const int ind[] = {0, 1};
  const double val[] = {1.0, 1.0};
  ASSERT_EQ(VRNaddlazyconstraints(m.env, m.lp, 1, 2, rhs, sense, beg, ind, val, nullptr), 0);
  ASSERT_EQ(VRNaddusercuts(m.env, m.lp, 1, 2, rhs, sense, beg, ind, val, nullptr), 0);
  Environment *env = E(m.env);
  vrnlp *lp = L(m.lp);
  env->mip_params->callbacks.lazy = dummy_cb;
  env->mip_params->callbacks.lazy_handle = &m;
  void *lazy0 = lp->data->lazycons, *cuts0 = lp->data->usercuts;
  CutDetachment cuts;
  ana_detach_cuts(env, lp, &cuts);
  EXPECT_EQ(cuts.had_lazy, 1);
  EXPECT_EQ(cuts.had_usercuts, 1);
  EXPECT_EQ(cuts.had_callbacks, 1);
  EXPECT_EQ(cut_num_lazy_constraints(lp), 0);
  EXPECT_EQ(cut_num_user_cuts(lp), 0);
  EXPECT_EQ(env->mip_params->callbacks.lazy, nullptr);
  EXPECT_EQ(env->mip_params->callbacks.lazy_handle, nullptr);
  ana_reattach_cuts(env, lp, &cuts);
  ana_reattach_cuts(env, lp, &cuts);  // a second call does nothing
  EXPECT_EQ(lp->data->lazycons, lazy0);
  EXPECT_EQ(lp->data->usercuts, cuts0);
  EXPECT_EQ(cut_num_lazy_constraints(lp), 1);
  EXPECT_EQ(cut_num_user_cuts(lp), 1);
  EXPECT_EQ(env->mip_params->callbacks.lazy, dummy_cb);
  EXPECT_EQ(env->mip_params->callbacks.lazy_handle, &m);
  env->mip_params->callbacks.lazy = nullptr;
  env->mip_params->callbacks.lazy_handle = nullptr;
}

// Changes of every kind the restore undoes, on a MIP with an SOS set and an
// indicator constraint (p0033 as read, then extended).
TEST(ModelSnapshot, RestoreLeavesTheFileByteIdentical) {
  Sample m("p0033");
  vtest::TempDir dir;
  const std::string before = mps_text(m.env, m.lp, dir, "before.mps");
  ASSERT_FALSE(before.empty());
  Environment *env = E(m.env);
  vrnlp *lp = L(m.lp);
  const int n = VRNgetnumcols(m.env, m.lp), rows = VRNgetnumrows(m.env, m.lp);
  ModelSnapshot snap;
  ASSERT_EQ(ana_save_model(env, lp, ANA_SAVE_ALL, &snap), 0);
  // Added rows and columns, a changed bound, sense, rhs, objective and type.
  const double obj[] = {1.0, 2.0};
  ASSERT_EQ(VRNnewcols(m.env, m.lp, 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
  const double rhs[] = {3.0};
  const char sense[] = {'G'};
  const int rb[] = {0};
  const int ri[] = {0, n};
  const double rv[] = {1.0, -1.0};
  ASSERT_EQ(VRNaddrows(m.env, m.lp, 0, 1, 2, rhs, sense, rb, ri, rv, nullptr, nullptr), 0);
  const int j0[] = {0};
  const char lu[] = {'B'};
  const double bd[] = {0.5};
  ASSERT_EQ(VRNchgbds(m.env, m.lp, 1, j0, lu, bd), 0);
  const char e[] = {'E'};
  ASSERT_EQ(VRNchgsense(m.env, m.lp, 1, j0, e), 0);
  const double r7[] = {-7.0};
  ASSERT_EQ(VRNchgrhs(m.env, m.lp, 1, j0, r7), 0);
  ASSERT_EQ(VRNchgobj(m.env, m.lp, 1, j0, r7), 0);
  const char c[] = {'C'};
  ASSERT_EQ(VRNchgctype(m.env, m.lp, 1, j0, c), 0);
  const int sb[] = {0};
  const int si[] = {1, 2};
  const double sw[] = {1.0, 2.0};
  const char st[] = {'1'};
  ASSERT_EQ(VRNaddsos(m.env, m.lp, 1, 2, st, sb, si, sw, nullptr), 0);
  const int ii[] = {3};
  const double iv[] = {1.0};
  ASSERT_EQ(VRNaddindconstr(m.env, m.lp, 4, 0, 1, 1.0, 'L', ii, iv, nullptr), 0);
  EXPECT_NE(mps_text(m.env, m.lp, dir, "changed.mps"), before);
  EXPECT_EQ(ana_restore_model(env, lp, &snap), 0);
  ana_free_model_snapshot(env, &snap);
  EXPECT_EQ(VRNgetnumcols(m.env, m.lp), n);
  EXPECT_EQ(VRNgetnumrows(m.env, m.lp), rows);
  EXPECT_EQ(mps_text(m.env, m.lp, dir, "after.mps"), before);
}

TEST(SolveByType, MipAndLpReachTheirOptimizers) {
  struct Case {
    const char *model;
    int status;
  } cases[] = {{"afiro", VRN_STAT_OPTIMAL}, {"p0033", 101}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model);
    Sample m(c.model);
    EXPECT_EQ(ana_solve_by_type(E(m.env), L(m.lp)), 0);
    const int s = VRNgetstat(m.env, m.lp);
    EXPECT_TRUE(s == c.status || (c.status == 101 && s == 102)) << s;
  }
}

}  // namespace
