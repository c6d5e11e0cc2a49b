// The trial of a slot's cuts in a node LP: the cuts go in as rows, the LP is
// solved and judged, the slack (non-binding) cuts leave the slot unless all
// are kept, a closing cut closes the node (and stays in the slot), too small
// a gain under hidden parameter 2141 at 2 cuts the slot back, 2141 at -1 does
// nothing; in every case the LP gets its rows, basis and objective back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cuts/cuts.h"
#include "mip/mipbranch.h"
#include "mip/mipnodecuts.h"
#include "mip/mipnodelp.h"
#include "mip/mipnodesolve.h"
#include "mip/mipobject.h"
#include "mip/mipsearch.h"
#include "problem/lprecord.h"
#include "problem/mipload.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

struct CutRow {
  std::vector<double> coef;   // over x0, x1
  char sense;
  double rhs;
};

struct Case {
  const char *what;
  std::vector<CutRow> cuts;
  int mode;          // hidden parameter 2141
  int keep_all;
  int expect_closed;
  int expect_state;
  int expect_kept;   // live cuts of the slot after the trial
};

// min -x0 - x1  s.t.  2 x0 + 2 x1 <= 3, x binary: the LP optimum -1.5 is
// fractional.  x0 + x1 <= 1 binds at the LP with it; x0 + x1 <= 5 stays slack;
// x0 + x1 >= 2.5 makes the LP infeasible; x0 + x1 <= 1.4999 gains 1e-4 only.
const CutRow kBinding{{1, 1}, 'L', 1}, kSlack{{1, -1}, 'L', 2}, kClosing{{1, 1}, 'G', 2.5},
    kTiny{{1, 1}, 'L', 1.4999};

const Case kCases[] = {
    {"the slack cut leaves, the binding one stays", {kBinding, kSlack}, 0, 0, 0, MIP_STATE_FRACTIONAL, 1},
    {"keep-all keeps the slack cut too", {kBinding, kSlack}, 0, 1, 0, MIP_STATE_FRACTIONAL, 2},
    {"a cut that empties the LP closes the node", {kClosing}, 0, 0, 1, MIP_STATE_INFEASIBLE, 1},
    {"mode -1 does nothing", {kBinding, kSlack}, -1, 0, 0, MIP_STATE_FRACTIONAL, 2},
    {"too small a gain at mode 2 cuts the slot back", {kTiny}, 2, 0, 0, MIP_STATE_FRACTIONAL, 0},
    {"the same gain at mode 1 keeps the binding cut", {kTiny}, 0, 0, 0, MIP_STATE_FRACTIONAL, 1},
};

class SlotTrial : public ::testing::TestWithParam<Case> {};

TEST_P(SlotTrial, JudgesTheCutsAndRestoresTheLp) {
  const Case &c = GetParam();
  vtest::DenseModel model(1, {-1, -1}, {0, 0}, {1, 1}, {{2, 2}}, "L", {3});
  Environment *env = E(model.env);
  vrnlp *lp = L(model.lp);
  ASSERT_EQ(VRNcopyctype(model.env, model.lp, "BB"), 0);
  if (!lp->mip) {
    ASSERT_EQ(mip_reset_problem_mip_data(env, lp), 0);
  }
  ASSERT_EQ(mip_prepare_mip_object(env, lp, 0, 0, nullptr), 0);
  MipObject *mip = lp->mip->mip_object;
  ASSERT_NE(mip->incumbent, nullptr);
  ASSERT_EQ(mip_create_search_record(env, lp), 0);
  MipSearchRecord *rec = lp->mip->search;
  ASSERT_EQ(mip_create_node_lp(env, lp), 0);
  vrnlp *node = lp->relaxation_lp;
  auto *nlp = reinterpret_cast<VRNLPptr>(node);
  ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_SIMDISPLAY, 0), 0);
  ASSERT_EQ(VRNsetintparam(model.env, 2141, c.mode), 0);
  ASSERT_EQ(VRNlpopt(model.env, nlp), 0);
  ASSERT_EQ(VRNgetobjval(model.env, nlp, &rec->lp_objective), 0);
  ASSERT_NEAR(rec->lp_objective, -1.5, 1e-9);
  ASSERT_EQ(VRNgetx(model.env, nlp, rec->lp_x, 0, 1), 0);
  int state = MIP_STATE_UNJUDGED;
  ASSERT_EQ(mip_classify_node_lp(env, mip, node, lp->mip, nullptr, lp->data->ctype, 1e75, nullptr, nullptr, &state),
            0);
  ASSERT_EQ(state, MIP_STATE_FRACTIONAL);
  if (!mip->transformed_cuts) {
    ASSERT_EQ(cut_create_pool(env, 1, 1, &mip->transformed_cuts), 0);
  }
  CutPool *pool = mip->transformed_cuts;
  for (const CutRow &r : c.cuts) {
    int32_t ind[] = {0, 1};
    double val[] = {r.coef[0], r.coef[1]};
    int dup = 0, pos = -1, rej = 0;
    ASSERT_EQ(cut_add_to_slot(env, pool, 0, CUT_MIR, 1, 2, r.sense, r.rhs, 1e75, ind, val, &dup, &pos, &rej), 0);
  }
  ASSERT_EQ(cut_cutset_live_count(cut_slot_cutset(pool, 0)), static_cast<int>(c.cuts.size()));

  NodeCutArgs args{lp, lp, node, mip, lp->mip, lp->data->ctype, 0, 0, nullptr};
  NodeLpFailure failure;
  mip_reset_lp_failure(&failure);
  int64_t its = 0;
  int closed = -1;
  const int st = mip_trial_slot_cuts(env, &args, rec, &failure, &its, 0, 0, 5, 0, c.keep_all, 1, &state, &closed);
  ASSERT_EQ(st, 0) << c.what;
  EXPECT_EQ(closed, c.expect_closed) << c.what;
  EXPECT_EQ(state, c.expect_state) << c.what;
  EXPECT_EQ(cut_cutset_live_count(cut_slot_cutset(pool, 0)), c.expect_kept) << c.what;
  // The LP is back: its one row, its optimum.
  EXPECT_EQ(VRNgetnumrows(model.env, nlp), 1) << c.what;
  EXPECT_EQ(VRNgetstat(model.env, nlp), VRN_STAT_OPTIMAL) << c.what;
  EXPECT_NEAR(rec->lp_objective, -1.5, 1e-9) << c.what;
  if (c.expect_kept == 1 && c.cuts.size() == 2) {
    // The cut kept is the binding one.
    Cut *kept = nullptr;
    CutSet *set = cut_slot_cutset(pool, 0);
    for (int i = 0; i < set->count && !kept; ++i)
      if (cut_cutset_get(set, i, &kept) != 0 || (kept && kept->rank < 0)) kept = nullptr;
    ASSERT_NE(kept, nullptr);
    EXPECT_DOUBLE_EQ(kept->rhs, 1.0) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SlotTrial, ::testing::ValuesIn(kCases));

}  // namespace
