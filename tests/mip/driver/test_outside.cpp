// The figures of a tree search run outside the engine (the distributed
// master's) as the problem's MIP object shows them to the informational
// callback, and the callback's answer handed back to that search.
#include <gtest/gtest.h>

#include "mip/driver/outside.h"
#include "mip/records/object.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/env.h"
#include "virnolib.h"

namespace {

struct Seen {
  int calls = 0;
  int wherefrom = 0;
  double best_remaining = 0;
  VRNLONG nodes = -1, left = -1;
  int answer = 0;
};

int record_info(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
  Seen *s = static_cast<Seen *>(handle);
  ++s->calls;
  s->wherefrom = wherefrom;
  VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_BEST_REMAINING, &s->best_remaining);
  VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_NODE_COUNT_LONG, &s->nodes);
  VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_NODES_LEFT_LONG, &s->left);
  return s->answer;
}

struct Problem {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  Problem() {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
    lp = VRNcreateprob(env, &st, "outside");
    // min x0 + 2 x1, x0 + x1 >= 1.5, both integer in [0, 4].
    const double obj[] = {1, 2}, lb[] = {0, 0}, ub[] = {4, 4}, rhs[] = {1.5}, val[] = {1, 1};
    const char ctype[] = {'I', 'I'}, sense[] = {'G'};
    const int beg[] = {0}, ind[] = {0, 1};
    VRNnewcols(env, lp, 2, obj, lb, ub, ctype, nullptr);
    VRNaddrows(env, lp, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, nullptr);
  }
  ~Problem() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  Environment *e() { return api_env(env); }
  // A fresh MIP record and the search object a run outside the engine reports into.
  int prepare() {
    const int st = mip_reset_problem_mip_data(e(), lp);
    return st ? st : mip_prepare_mip_object(e(), lp, 1, 1, nullptr);
  }
  static Environment *api_env(VRNENVptr h) { return h->served; }
};

TEST(OutsideSearch, CallbackSeesThePublishedFiguresAndItsAnswerComesBack) {
  for (int answer : {0, 1}) {
    SCOPED_TRACE(answer);
    Problem p;
    ASSERT_EQ(p.prepare(), 0);
    Seen seen;
    seen.answer = answer;
    ASSERT_EQ(VRNsetinfocallbackfunc(p.env, record_info, &seen), 0);
    mip_publish_outside_progress(p.e(), p.lp, 1.25, 12, 30, 4);
    EXPECT_EQ(mip_call_outside_info_callback(p.e(), p.lp) != 0, answer != 0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.wherefrom, VRN_CALLBACK_MIP);
    EXPECT_DOUBLE_EQ(seen.best_remaining, 1.25);
    EXPECT_EQ(seen.nodes, 12);
    EXPECT_EQ(seen.left, 4);
  }
}

TEST(OutsideSearch, NothingWithoutAnObjectOrACallback) {
  Problem p;
  Seen seen;
  ASSERT_EQ(VRNsetinfocallbackfunc(p.env, record_info, &seen), 0);
  mip_publish_outside_progress(p.e(), p.lp, 1.0, 1, 1, 1);   // no MIP object: nothing to publish into
  EXPECT_EQ(mip_call_outside_info_callback(p.e(), p.lp), 0);
  EXPECT_EQ(seen.calls, 0);
  ASSERT_EQ(VRNsetinfocallbackfunc(p.env, nullptr, nullptr), 0);
  ASSERT_EQ(p.prepare(), 0);
  EXPECT_EQ(mip_call_outside_info_callback(p.e(), p.lp), 0);
}

}  // namespace
