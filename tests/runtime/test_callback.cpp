// Callback slots, clearing, and the frame of the callback information query.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "runtime/callback.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/envlimits.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "test_support.h"

namespace {

// The tests compare callbacks by address and need no behaviour from them. Two distinct functions
// let a test tell a slot that kept its callback from one that was overwritten.
void dummy_a() {}
void dummy_b() {}
const CallbackFn kA = &dummy_a;
const CallbackFn kB = &dummy_b;

// Collects message lines in arrival order. put is static so that it fits a plain function pointer;
// the Sink's own address travels as the handle and is cast back here, so the handle registered
// with put must point to a Sink.
struct Sink {
  std::vector<std::string> lines;
  static void put(void *h, const char *text) { static_cast<Sink *>(h)->lines.emplace_back(text); }
};

// Each test gets its own environment, so slots and state left by one test do not reach the next. A
// failed ASSERT in SetUp keeps the test body from running on a null environment.
struct CallbackTest : ::testing::Test {
  vtest::TestEnv env;
  void SetUp() override { ASSERT_NE(env.env, nullptr); }
};

TEST_F(CallbackTest, SettersAndGettersRoundTrip) {
  using Set = int (*)(Environment *, CallbackFn, void *);
  using Get = int (*)(Environment *, CallbackFn *, void **);
  // All eight pairs share one signature, so a single loop can cover them; name only labels a
  // failure.
  struct Case { const char *name; Set set; Get get; };
  const Case cases[] = {
      {"lp", env_set_lp_callback, env_get_lp_callback},
      {"prof", env_set_prof_callback, env_get_prof_callback},
      {"tuning", env_set_tuning_callback, env_get_tuning_callback},
      {"aux lp", env_set_aux_lp_callback, env_get_aux_lp_callback},
      {"net", env_set_net_callback, env_get_net_callback},
      {"mip", env_set_mip_callback, env_get_mip_callback},
      {"info", env_set_info_callback, env_get_info_callback},
      {"mip aux", env_set_mip_aux_callback, env_get_mip_aux_callback},
  };
  int handle = 0;
  for (const Case &c : cases) {
    EXPECT_EQ(c.set(env, kA, &handle), 0) << c.name;
    CallbackFn f = nullptr;
    void *h = nullptr;
    EXPECT_EQ(c.get(env, &f, &h), 0) << c.name;
    EXPECT_EQ(f, kA) << c.name;
    EXPECT_EQ(h, &handle) << c.name;
    // Both output pointers are optional: a getter given null for each still answers 0.
    EXPECT_EQ(c.get(env, nullptr, nullptr), 0) << c.name;
    // Setting null empties the slot. The getter then has to overwrite f, which still holds kA from
    // the read above.
    c.set(env, nullptr, nullptr);
    c.get(env, &f, &h);
    EXPECT_EQ(f, nullptr) << c.name;
  }
  // The loop checks only the function after clearing; this confirms for the info slot that the
  // handle went with it.
  EXPECT_EQ(env->mip_params->callbacks.info_handle, nullptr);
}

// Installing a real informational callback turns state from 2 to 0, while storing null leaves
// state as it was.
TEST_F(CallbackTest, InformationalCallbackResetsState) {
  env->state = 2;
  env_set_info_callback(env, nullptr, nullptr);
  EXPECT_EQ(env->state, 2);
  env_set_info_callback(env, kA, nullptr);
  EXPECT_EQ(env->state, 0);
}

TEST_F(CallbackTest, ClearCallbacksKeepsTuningAndWarnsOnlyWhenAsked) {
  Sink warn;
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[1], &warn, &Sink::put), 0);
  // Fills the slots afresh for each of the two clearing rounds. The tuning slot gets kB, so its
  // survival can be told apart from a leftover kA.
  auto install = [&] {
    env_set_lp_callback(env, kA, nullptr);
    env_set_prof_callback(env, kA, nullptr);
    env_set_tuning_callback(env, kB, nullptr);
    env_set_net_callback(env, kA, nullptr);
    // These two slots are written directly in the parameter block, so clearing is also checked for
    // callbacks that did not come through the setters above.
    env->mip_params->callbacks.branch = kA;
    env->mip_params->callbacks.node.called = kA;
  };
  install();
  env_clear_callbacks(env, 0);
  EXPECT_TRUE(warn.lines.empty());
  EXPECT_EQ(env->state, 2);
  // Starts non-null, so the first null check passes only if the getter really wrote to f.
  CallbackFn f = kA;
  env_get_lp_callback(env, &f, nullptr);
  EXPECT_EQ(f, nullptr);
  env_get_prof_callback(env, &f, nullptr);
  EXPECT_EQ(f, nullptr);
  env_get_net_callback(env, &f, nullptr);
  EXPECT_EQ(f, nullptr);
  env_get_aux_lp_callback(env, &f, nullptr);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(env->mip_params->callbacks.branch, nullptr);
  EXPECT_EQ(env->mip_params->callbacks.node.called, nullptr);
  env_get_tuning_callback(env, &f, nullptr);
  EXPECT_EQ(f, kB);

  install();
  // Five cleared slots produce one warning line, not one per slot. The tuning callback is still
  // installed at the next call, which adds no line, so it does not count as an ignored callback.
  env_clear_callbacks(env, 1);
  ASSERT_EQ(warn.lines.size(), 1u);
  EXPECT_EQ(warn.lines[0], "Warning: callbacks are ignored during tuning.\n");
  env_clear_callbacks(env, 1);  // nothing set any more: no warning
  EXPECT_EQ(warn.lines.size(), 1u);
}

// The result is 1 when a callback was removed and 0 otherwise. The tuning callback survives and
// does not count: it is still set at the last call, which returns 0.
TEST_F(CallbackTest, ClearCallbackSettingsReportsWhetherAnyWasSet) {
  EXPECT_EQ(env_clear_callback_settings(env), 0);
  env_set_mip_callback(env, kA, nullptr);
  env_set_tuning_callback(env, kB, nullptr);
  EXPECT_EQ(env_clear_callback_settings(env), 1);
  CallbackFn f = kA;
  env_get_mip_callback(env, &f, nullptr);
  EXPECT_EQ(f, nullptr);
  env_get_tuning_callback(env, &f, nullptr);
  EXPECT_EQ(f, kB);
  env_set_net_callback(env, kA, nullptr);
  EXPECT_EQ(env_clear_callback_settings(env), 1);
  EXPECT_EQ(env_clear_callback_settings(env), 0);
}

// Clearing the auxiliary MIP slot also clears the informational one. Installing kB had set state
// to 0, and the clearing brings it back to 2.
TEST_F(CallbackTest, ClearMipAuxCallbacks) {
  env_set_mip_aux_callback(env, kA, &env);
  env_set_info_callback(env, kB, &env);
  env_clear_mip_aux_callbacks(env);
  CallbackFn f = kA;
  void *h = nullptr;
  env_get_mip_aux_callback(env, &f, &h);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(h, nullptr);
  env_get_info_callback(env, &f, &h);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(env->state, 2);
}

// An optimizer's answerer: item 7 (an int item) answers the stored count, every
// double item answers 2.5.
struct FakeOptimizer {
  // Int items are also answered through a 64-bit slot, so the count can exceed an int and the
  // query has to narrow it for the caller.
  int64_t count = 0;
  static int answer(Environment *, CallbackInfoData *d, int, int which, void *result) {
    auto *self = static_cast<FakeOptimizer *>(d->state);
    if (cb_info_value_type(which) == CB_INFO_INT) {
      *static_cast<int64_t *>(result) = self->count;
    } else if (cb_info_value_type(which) == CB_INFO_DOUBLE) {
      *static_cast<double *>(result) = 2.5;
    } else {
      *static_cast<int64_t *>(result) = self->count * 2;
    }
    return 0;
  }
};

TEST_F(CallbackTest, CallbackInfoFrame) {
  FakeOptimizer opt;
  int user_problem = 0;
  // Only the address of user_problem matters; it is never read as a problem. The last argument
  // comes back to the answerer as d->state.
  CallbackInfoData data = cb_info_data(reinterpret_cast<vrnlp *>(&user_problem), nullptr, &FakeOptimizer::answer, &opt);
  int iv = -1;
  double dv = 0;
  int64_t lv = 0;
  void *pv = nullptr;

  opt.count = 17;
  EXPECT_EQ(env_get_callback_info(env, &data, VRN_CALLBACK_PRIMAL, 7, &iv), 0);
  EXPECT_EQ(iv, 17);
  EXPECT_EQ(env_get_callback_info(env, &data, VRN_CALLBACK_PRIMAL, 20, &lv), 0);
  EXPECT_EQ(lv, 34);
  EXPECT_EQ(env_get_callback_info(env, &data, VRN_CALLBACK_DUAL, 2, &dv), 0);
  EXPECT_EQ(dv, 2.5);
  // The pointer comes from the record itself. Had the answerer been asked, its last branch would
  // have written 34 instead.
  EXPECT_EQ(env_get_callback_info(env, &data, VRN_CALLBACK_PRIMAL, 17, &pv), 0);
  EXPECT_EQ(pv, &user_problem);
  // 3000000000 is above INT_MAX (2147483647), so the int item is refused with 1810 rather than
  // truncated.
  opt.count = 3000000000LL;
  EXPECT_EQ(env_get_callback_info(env, &data, VRN_CALLBACK_PRIMAL, 7, &iv), 1810);

  struct Refused { int wherefrom, which, status; };
  const Refused refused[] = {
      {VRN_CALLBACK_QPSIMPLEX, 3, 1018},  // infeasibility measures of the QP simplex
      {VRN_CALLBACK_QPSIMPLEX, 4, 1018},
      {VRN_CALLBACK_PRIMAL, 2, 1003},     // dual objective of the primal simplex
      {VRN_CALLBACK_PRIMAL, 999, 1003},
      {VRN_CALLBACK_NETWORK, 17, 1003},   // no user problem for the network
      {0, 7, 1003},
      {11, 7, 1003},
      {112, 101, 1003},                  // delete-node is no information point
      {120, 101, 1003},
  };
  for (const Refused &r : refused)
    EXPECT_EQ(env_get_callback_info(env, &data, r.wherefrom, r.which, &dv), r.status) << r.wherefrom << "/" << r.which;
  // Without the optimizer's record: 1006.
  EXPECT_EQ(env_get_callback_info(env, nullptr, VRN_CALLBACK_PRIMAL, 7, &iv), 1006);
  // A properly built record without an answerer gets the same status as no record at all.
  CallbackInfoData bare = cb_info_data(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(env_get_callback_info(env, &bare, VRN_CALLBACK_BARRIER, 1, &dv), 1006);
  // Words without the record's tag are no record: nothing of them is read.
  CallbackInfoData untagged = data;
  // The copy keeps every pointer, so the tag alone decides. Even item 17, which needs no answerer,
  // is refused.
  untagged.tag = 0;
  EXPECT_EQ(env_get_callback_info(env, &untagged, VRN_CALLBACK_PRIMAL, 7, &iv), 1006);
  EXPECT_EQ(env_get_callback_info(env, &untagged, VRN_CALLBACK_PRIMAL, 17, &pv), 1006);
  EXPECT_EQ(env_get_callback_info(nullptr, &data, VRN_CALLBACK_PRIMAL, 7, &iv), 1002);
}

TEST_F(CallbackTest, CallbackInfoTimesComeFromRunningFrame) {
  env->base_work_units = 1048576;  // one tick
  ASSERT_EQ(env_push_limits_with(env, 30.0, 4.0), 0);
  const LimitFrame *f = env->limit_frame;
  // Without an answerer, the time items can only be served from the environment's running limit
  // frame; below, a null record works for them too.
  CallbackInfoData data = cb_info_data(nullptr, nullptr, nullptr, nullptr);
  double v = 0;
  EXPECT_EQ(env_get_callback_info(env, &data, VRN_CALLBACK_PRIMAL, VRN_CALLBACK_INFO_ENDTIME, &v), 0);
  EXPECT_EQ(v, f->time_deadline);
  EXPECT_EQ(env_get_callback_info(env, &data, VRN_CALLBACK_DUAL, VRN_CALLBACK_INFO_STARTTIME, &v), 0);
  EXPECT_EQ(v, f->start_time);
  EXPECT_EQ(env_get_callback_info(env, nullptr, VRN_CALLBACK_NETWORK, VRN_CALLBACK_INFO_ENDDETTIME, &v), 0);
  // The frame counts work units from its own base, so the one tick held in base_work_units is
  // added after conversion.
  EXPECT_EQ(v, clk_ticks_from_units(f->work_deadline) + 1.0);
  EXPECT_EQ(env_get_callback_info(env, &data, 105, VRN_CALLBACK_INFO_STARTDETTIME, &v), 0);
  EXPECT_EQ(v, clk_ticks_from_units(static_cast<uint64_t>(f->start_units)) + 1.0);
  env_pop_limits(env);

  // Tuning queries take this record type instead, and the limit frame is already popped. The
  // values all differ, so a mixed-up field would show.
  TuningCallbackRecord rec{0.75, 10.0, 20.0, 1.0, 2.0};
  EXPECT_EQ(env_get_callback_info(env, &rec, VRN_CALLBACK_TUNING, VRN_CALLBACK_INFO_TUNING_PROGRESS, &v), 0);
  EXPECT_EQ(v, 0.75);
  EXPECT_EQ(env_get_callback_info(env, &rec, VRN_CALLBACK_TUNING, VRN_CALLBACK_INFO_ENDDETTIME, &v), 0);
  EXPECT_EQ(v, 20.0);
  EXPECT_EQ(env_get_callback_info(env, &rec, VRN_CALLBACK_TUNING, VRN_CALLBACK_INFO_STARTTIME, &v), 0);
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(env_get_callback_info(env, &rec, VRN_CALLBACK_TUNING, 7, &v), 1003);
}

TEST_F(CallbackTest, InsideInformationalCallbackOnlyInformationalItems) {
  FakeOptimizer opt;
  CallbackInfoData data = cb_info_data(nullptr, nullptr, &FakeOptimizer::answer, &opt);
  int status = 0;
  Environment *child = env_create_child(env, 0, &status);
  // With the child's own state at 0, the refusals below can only stem from the parent's state.
  child->state = 0;
  env->state = 1;  // an informational callback runs on the parent
  double v = 0;
  int iv = 0;
  EXPECT_EQ(env_get_callback_info(child, &data, 101, 101, &v), 0);
  EXPECT_EQ(v, 2.5);
  EXPECT_EQ(env_get_callback_info(child, &data, 101, VRN_CALLBACK_INFO_ENDTIME, &v), 0);
  EXPECT_EQ(env_get_callback_info(child, &data, VRN_CALLBACK_PRIMAL, 7, &iv), 1804);
  EXPECT_EQ(env_get_callback_info(child, &data, 102, 101, &v), 1804);  // a control point
  env->state = 0;
  // The same query gave 1804 a moment ago; only the parent's state has changed.
  EXPECT_EQ(env_get_callback_info(child, &data, 102, 101, &v), 0);
  env_free_child(env, &child);
}

// A plain TEST, since the mapping needs no environment. FakeOptimizer relies on it to choose the
// type it writes; a number outside the known items, such as 500, maps to CB_INFO_NONE.
TEST(CallbackInfoTypes, ValueKinds) {
  EXPECT_EQ(cb_info_value_type(1), CB_INFO_DOUBLE);
  EXPECT_EQ(cb_info_value_type(7), CB_INFO_INT);
  EXPECT_EQ(cb_info_value_type(17), CB_INFO_POINTER);
  EXPECT_EQ(cb_info_value_type(20), CB_INFO_LONG);
  EXPECT_EQ(cb_info_value_type(103), CB_INFO_INT);
  EXPECT_EQ(cb_info_value_type(125), CB_INFO_DOUBLE);
  EXPECT_EQ(cb_info_value_type(141), CB_INFO_LONG);
  EXPECT_EQ(cb_info_value_type(500), CB_INFO_NONE);
}

}  // namespace
