// Environment life cycle: opening and closing roots, children, the registry,
// the override parameter file and the direct entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "runtime/callback.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/envlimits.h"
#include "runtime/error.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Walks the singly linked list from its head, so an empty registry gives 0. The child tests also
// borrow this function's address, cast to CallbackFn, as a recognisable non-null callback; they
// only store and compare that pointer.
int count_entries(const Environment *env, int kind) {
  int n = 0;
  for (const EnvObjectEntry *e = env->objects; e; e = e->next)
    if (e->kind == kind) n++;
  return n;
}

TEST(EnvOpen, RootStartsWithItsDefaults) {
  // Starting at -1 makes the 0 checked below a value that env_open must have written.
  int status = -1;
  Environment *env = env_open(&status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->magic, ENV_MAGIC);
  EXPECT_EQ(env->locality, ENV_LOCAL);
  // A root serves itself and has no parent. The self pointer is more than decoration: err_report
  // stays silent for a record whose self is null.
  EXPECT_EQ(env->served, env);
  EXPECT_EQ(env->self, env);
  EXPECT_EQ(env->parent, nullptr);
  EXPECT_STREQ(env->version_text, "12.7.1.0");
  EXPECT_EQ(env->thread_limit, 2100000000);
  EXPECT_EQ(env->random_state, 201610271u);
  EXPECT_EQ(env->random_seed, 201610271u);
  EXPECT_EQ(env->callback_lock, nullptr);
  EXPECT_EQ(env->registry_active, 1);
  // This pointer, like the four channel pointers below, leads back into the record itself, so a
  // plain byte copy of an Environment would still point at the source's mutex and channels.
  EXPECT_EQ(env->own_mutex_ptr, &env->own_mutex);
  EXPECT_NE(env->converter, nullptr);
  EXPECT_EQ(env->converter_is_ascii, 1);
  EXPECT_NE(env->limit_frame, nullptr);
  EXPECT_NE(env_counter(env), clk_get_default_counter());
  for (int k = 0; k < 4; k++) EXPECT_EQ(env->channel_ptr[k], &env->channels[k]);
  EXPECT_EQ(env_close(&env), 0);
  EXPECT_EQ(env, nullptr);
}

TEST(EnvOpen, PublicOpenCloseAndVersion) {
  int status = -1;
  VRNENVptr h = VRNopenVIRNO(&status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(VRNversion(h), "12.7.1.0");
  int v = 0;
  EXPECT_EQ(VRNversionnumber(h, &v), 0);
  // The number packs the version text with two decimal digits for each part after the first: 12,
  // 07, 01, 00 gives 12070100.
  EXPECT_EQ(v, 12070100);
  EXPECT_EQ(VRNcloseVIRNO(&h), 0);
  EXPECT_EQ(h, nullptr);
  // The exported close answers 0 when the address or the handle it holds is null.
  EXPECT_EQ(VRNcloseVIRNO(&h), 0);
  EXPECT_EQ(VRNcloseVIRNO(nullptr), 0);
  EXPECT_EQ(VRNversion(nullptr), nullptr);
  Environment *none = nullptr;
  // The internal close is stricter than the exported one: a null handle and a null address both
  // give 1002 here, where VRNcloseVIRNO answers 0.
  EXPECT_EQ(env_close(&none), 1002);
  EXPECT_EQ(env_close(nullptr), 1002);
}

// Each hard-to-provoke failure of the constructor, injected once: the open
// fails with its status and leaves nothing behind (LeakSanitizer watches).
TEST(EnvOpen, ConstructorFailuresReturnTheirStatus) {
  // Pairs the fault switch to arm with the status that the failing open must hand back.
  struct Case { const char *name; int *fault; int status; };
  const Case cases[] = {
      {"own mutex", &env_faults.own_mutex, 1234},
      {"encoding converter", &env_faults.converter, 1235},
  };
  for (const Case &c : cases) {
    *c.fault = 1;
    // Starts at 0 because a failure is expected: the code compared below can only come from the
    // open.
    int status = 0;
    Environment *env = env_open(&status);
    EXPECT_EQ(env, nullptr) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    // The failed open has used up the fault. That is what lets the second open in this round
    // succeed without resetting anything.
    EXPECT_EQ(*c.fault, 0) << c.name;
    env = env_open(&status);  // the next open works again
    EXPECT_EQ(status, 0) << c.name;
    env_close(&env);
  }
}

TEST(EnvOpen, FailedLibraryInitialisationFailsEveryOpen) {
  // Earlier tests in the same process may already have opened an environment, so the
  // initialisation state is cleared before the fault is armed.
  env_reset_library_init();
  env_faults.lib_init = 1;
  // The fault is armed once, outside the loop, yet both opens must fail with 1813.
  for (int k = 0; k < 2; k++) {
    int status = 0;
    VRNENVptr h = VRNopenVIRNO(&status);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(status, 1813);
  }
  // The initialisation state belongs to the process, not to an environment. Without this reset the
  // failure would carry over into the open below and into later tests.
  env_reset_library_init();
  int status = -1;
  Environment *env = env_open(&status);
  EXPECT_EQ(status, 0);
  env_close(&env);
}

// Removes the variable after each test, even one that stopped at a fatal assertion. It is
// process-wide, so a leftover path would be read by later opens.
struct OverrideFile : ::testing::Test {
  vtest::TempDir dir;
  void TearDown() override { unsetenv("TELK_VIRNO_PARAMETER_FILE"); }
  // Points the variable at the path, opens a root and returns what the open wrote to stderr. The
  // status must be 0 whatever the file holds, since a bad override file never fails the open in
  // these tests. The caller owns the environment and has to close it.
  std::string open_with(const std::string &path, Environment **out) {
    setenv("TELK_VIRNO_PARAMETER_FILE", path.c_str(), 1);
    // The file is read while env_open runs, so the capture has to begin before that call and end
    // after it.
    testing::internal::CaptureStderr();
    int status = -1;
    *out = env_open(&status);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_NE(*out, nullptr);
    return err;
  }
};

TEST_F(OverrideFile, ReadFileSetsParameters) {
  std::string path = dir.file("override.prm");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before open_with has it read.
  std::ofstream(path) << "VIRNO Parameter File Version 12.7.1.0\nVRN_PARAM_RANDOMSEED 77\n";
  Environment *env = nullptr;
  std::string err = open_with(path, &env);
  EXPECT_EQ(err, "Reading override parameter file '" + path + "' succeeded.\n");
  int32_t seed = 0;
  EXPECT_EQ(prm_get_int(env, 1124, &seed), 0);
  EXPECT_EQ(seed, 77);
  env_close(&env);
}

TEST_F(OverrideFile, FailedReadStillOpens) {
  std::string path = dir.file("bad.prm");
  std::ofstream(path) << "not a parameter file\n";
  Environment *env = nullptr;
  std::string err = open_with(path, &env);
  // The status and the reason the reader gave, with its line number filled in.
  EXPECT_EQ(err, "Reading override parameter file '" + path + "' failed (1661).\n"
                 "VIRNO Error  1661: Line 1:  Missing or invalid header.\n");
  int32_t seed = 0;
  // Parameter 1124 still has its default, the same number a fresh root shows as its random_seed.
  EXPECT_EQ(prm_get_int(env, 1124, &seed), 0);
  EXPECT_EQ(seed, 201610271);
  env_close(&env);
}

// A failure that the reader does not print itself comes with the status text
// (a text too long for its parameter, refused when the set is applied); a
// value out of its range with the reader's line, which names the line and the
// parameter; an unopenable file with the opener's line.
TEST_F(OverrideFile, FailureComesWithItsReason) {
  std::string path = dir.file("long.prm");
  std::ofstream(path) << "VIRNO Parameter File Version 12.7.1.0\nVRNPARAM_WorkDir " << std::string(600, 'z') << "\n";
  Environment *env = nullptr;
  char line[1024];
  // Fetches the expected reason from the error table, line end included, so that it can be
  // appended to the first line as it is.
  ASSERT_NE(err_get_error_string(1026, line), nullptr);
  EXPECT_EQ(open_with(path, &env), "Reading override parameter file '" + path + "' failed (1026).\n" + line);
  env_close(&env);
  path = dir.file("big.prm");
  std::ofstream(path) << "VIRNO Parameter File Version 12.7.1.0\nVRN_PARAM_EPOPT 1.5\n";
  EXPECT_EQ(open_with(path, &env), "Reading override parameter file '" + path + "' failed (1015).\n"
                                   "VIRNO Error  1015: Parameter value too big: line 2 sets VRN_PARAM_EPOPT to '1.5', "
                                   "above its largest value 0.1.\n");
  env_close(&env);
  std::string missing = dir.file("missing.prm");
  EXPECT_EQ(open_with(missing, &env), "Reading override parameter file '" + missing + "' failed (1423).\n"
                                      "VIRNO Error  1423: Could not open file '" + missing + "' for reading.\n");
  env_close(&env);
}

TEST_F(OverrideFile, PathIsTakenLiterally) {
  // No shell or home-directory expansion: the name is handed over as it is.
  setenv("VIRNO_TEST_DIR", dir.path.c_str(), 1);
  // The file really exists under the directory held by the variable. If the first name below were
  // expanded, the read would succeed and the test would fail.
  std::ofstream(dir.file("x.prm")) << "VIRNO Parameter File Version 12.7.1.0\n";
  for (std::string path : {std::string("$VIRNO_TEST_DIR/x.prm"), std::string("~/x.prm"), std::string("`true`")}) {
    Environment *env = nullptr;
    std::string err = open_with(path, &env);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The status after the bracket is left open.
    EXPECT_EQ(err.rfind("Reading override parameter file '" + path + "' failed (", 0), 0u) << err;
    env_close(&env);
  }
  unsetenv("VIRNO_TEST_DIR");
}

// Gives each test a fresh root. A failed assertion in SetUp keeps the test body from running with
// a null environment.
struct ChildTest : ::testing::Test {
  vtest::TestEnv root;
  void SetUp() override { ASSERT_NE(root.env, nullptr); }
};

TEST_F(ChildTest, ParallelChildCopiesParametersAndIsRegistered) {
  ASSERT_EQ(prm_set_int(root, 1124, 12345), 0);
  ASSERT_EQ(prm_set_double(root, 1016, 1e-7), 0);
  int status = -1;
  Environment *child = env_create_parallel(root, &status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->parent, root.env);
  EXPECT_EQ(root->child_count, 1);
  EXPECT_EQ(count_entries(root, ENV_OBJ_CHILD_ENV), 1);
  EXPECT_EQ(child->allocator, root->allocator);
  // The seed set on the root before the call becomes the child's starting random state; setting it
  // afterwards would be too late for this check.
  EXPECT_EQ(child->random_state, 12345u);
  double feas = 0;
  EXPECT_EQ(prm_get_double(child, 1016, &feas), 0);
  EXPECT_EQ(feas, 1e-7);
  // A parallel child starts at depth 0, while env_create_child takes over the parent's depth, as
  // ChildInheritsFixedSettings shows.
  EXPECT_EQ(child->run_depth, 0);
  // A child of a child, and closing a child, are refused.
  Environment *grand = env_create_parallel(child, &status);
  EXPECT_EQ(grand, nullptr);
  EXPECT_EQ(status, 1019);
  // The refusal leaves both the handle and the record intact, so the child can still be freed
  // through its parent below.
  EXPECT_EQ(env_close(&child), 1021);
  EXPECT_NE(child, nullptr);
  EXPECT_EQ(child->self, child);
  // Freeing goes through the parent: it nulls the handle, lowers child_count and takes the entry
  // out of the registry.
  EXPECT_EQ(env_free_child(root, &child), 0);
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(root->child_count, 0);
  EXPECT_EQ(root->objects, nullptr);
}

TEST_F(ChildTest, ThreadLimitBoundsParallelChildren) {
  // With a limit of 2, children a and b fit and the third gets 1020. The refused attempt must not
  // raise child_count.
  root->thread_limit = 2;
  int status = 0;
  Environment *a = env_create_parallel(root, &status);
  Environment *b = env_create_parallel(root, &status);
  ASSERT_EQ(status, 0);
  Environment *c = env_create_parallel(root, &status);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(status, 1020);
  EXPECT_EQ(root->child_count, 2);
  env_free_child(root, &a);
  env_free_child(root, &b);
}

TEST_F(ChildTest, ChildInheritsFixedSettings) {
  // The lock lives on this test's stack, but the root belongs to the fixture and outlives it.
  // Hence the child is freed and the root's pointer cleared before the body ends.
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  root->callback_lock = &lock;
  root->sub_mip_depth = 2;
  root->base_work_units = 99;
  root->run_depth = 3;
  ASSERT_EQ(prm_set_int(root, 1124, 4242), 0);
  ASSERT_EQ(prm_set_int(root, 1109, 1), 0);
  ASSERT_EQ(prm_set_double(root, 1016, 1e-8), 0);  // not inherited
  env_set_tuning_callback(root, reinterpret_cast<CallbackFn>(&count_entries), nullptr);
  // Tightened before the child exists, so the deadlines compared below come from a changed frame
  // and not merely from equal defaults.
  env_tighten_limits(root, 100.0, 5.0);
  int status = -1;
  Environment *child = env_create_child(root, 0, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(child->state, 2);
  EXPECT_EQ(child->callback_lock, &lock);
  EXPECT_EQ(child->sub_mip_depth, 2);
  EXPECT_EQ(child->base_work_units, 99);
  EXPECT_EQ(child->run_depth, 3);
  EXPECT_EQ(child->random_state, 4242u);
  EXPECT_EQ(child->random_seed, 4242u);
  int32_t mode = 0;
  prm_get_int(child, 1109, &mode);
  EXPECT_EQ(mode, 1);
  double feas = 0;
  prm_get_double(child, 1016, &feas);
  // The parent holds 1e-8, yet the child shows 1e-6: its parameters start from the defaults, and
  // only selected ones, such as 1124 and 1109, are carried over.
  EXPECT_EQ(feas, 1e-6);
  char mask[PRM_STR_BYTES];
  prm_get_str(child, 1144, mask);
  EXPECT_STREQ(mask, "badmask");
  EXPECT_EQ(child->channel_ptr[0], nullptr);  // created without channels
  EXPECT_EQ(child->own_mutex_ptr, nullptr);
  // Work charged through the child therefore counts directly towards the root's deterministic
  // time.
  EXPECT_EQ(env_counter(child), env_counter(root));  // shares the parent's counter
  EXPECT_EQ(child->limit_frame->time_deadline, root->limit_frame->time_deadline);
  EXPECT_EQ(child->limit_frame->work_deadline, root->limit_frame->work_deadline);
  CallbackFn f = nullptr;
  env_get_tuning_callback(child, &f, nullptr);
  EXPECT_EQ(f, nullptr);  // default parameters, callbacks included
  env_free_child(root, &child);
  root->callback_lock = nullptr;
}

TEST_F(ChildTest, ChildCopyKeepsOrClearsCallbacks) {
  env_set_lp_callback(root, reinterpret_cast<CallbackFn>(&count_entries), root.env);
  ASSERT_EQ(prm_set_double(root, 1016, 1e-8), 0);
  int status = -1;
  // The second argument decides about callbacks: 0 clears them and leaves state 2, 1 keeps them
  // and leaves state 0.
  Environment *cleared = env_create_child_copy(root, 0, 1, &status);
  Environment *kept = env_create_child_copy(root, 1, 1, &status);
  ASSERT_EQ(status, 0);
  CallbackFn f = nullptr;
  env_get_lp_callback(cleared, &f, nullptr);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(cleared->state, 2);
  env_get_lp_callback(kept, &f, nullptr);
  EXPECT_EQ(f, reinterpret_cast<CallbackFn>(&count_entries));
  EXPECT_EQ(kept->state, 0);
  double feas = 0;
  prm_get_double(cleared, 1016, &feas);
  // Unlike env_create_child, the copy takes over the parent's changed value of 1016.
  EXPECT_EQ(feas, 1e-8);
  // The same starting point in time and work means that the copy measures from where its parent
  // began, not from its own creation.
  EXPECT_EQ(kept->limit_frame->start_time, root->limit_frame->start_time);
  EXPECT_EQ(kept->limit_frame->start_units, root->limit_frame->start_units);
  EXPECT_EQ(root->child_count, 2);
  env_free_child(root, &cleared);
  env_free_child(root, &kept);
}

TEST(EnvDestroy, RootFreesNestedChildrenInListOrder) {
  int status = 0;
  Environment *root = env_open(&status);
  ASSERT_NE(root, nullptr);
  Environment *a = env_create_parallel(root, &status);
  Environment *b = env_create_child(root, 1, &status);
  // Builds a tree two levels deep: the root holds a and b, and a holds a1 and a2. Only
  // env_create_parallel refuses a child as parent; these two calls accept one.
  Environment *a1 = env_create_child(a, 1, &status);
  Environment *a2 = env_create_child_copy(a, 0, 0, &status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a1, nullptr);
  ASSERT_NE(a2, nullptr);
  // Non-zero flags and waits on inner records give the merging into their parents something to do
  // while the whole tree is being closed.
  a1->run_flags = 4;
  a1->lock_wait_total = 1.5;
  a->run_flags = 1;
  EXPECT_EQ(a->child_count, 2);
  EXPECT_EQ(root->child_count, 2);
  // Closing the root frees every child and grandchild (LeakSanitizer checks).
  EXPECT_EQ(env_close(&root), 0);
  EXPECT_EQ(root, nullptr);
}

TEST(EnvDestroy, ChildMergesRunFlagsAndLockWaits) {
  vtest::TestEnv root;
  int status = 0;
  Environment *child = env_create_child(root, 1, &status);
  root->run_flags = 1;
  child->run_flags = 6;
  child->lock_wait_total = 0.25;
  root->lock_wait_total = 1.0;
  env_free_child(root, &child);
  // Flags are joined bit by bit: 1 and 6 share no bit, so the parent ends with 7. The waits add up
  // to 1.25, which binary floating point holds exactly, so plain equality is sound.
  EXPECT_EQ(root->run_flags, 7);
  EXPECT_EQ(root->lock_wait_total, 1.25);
}

TEST(EnvRegistry, AppendRemoveMoveAndCharges) {
  vtest::TestEnv a, b;
  // Registered objects keep their owning root in their second word.
  void *x[2] = {nullptr, a.env}, *y[2] = {nullptr, a.env}, *z[2] = {nullptr, a.env};
  constexpr int kKind = 7;  // a kind the destructor only drops
  WorkCounter *c = env_counter(a);
  uint64_t before = c->count;
  // New entries go to the tail, reached by walking from the head, so list order is registration
  // order and the cost grows with the length.
  EXPECT_EQ(env_register_object(a, kKind, x), 0);
  EXPECT_EQ(env_register_object(a, kKind, y), 0);
  EXPECT_EQ(env_register_object(a, 8, z), 0);
  EXPECT_EQ(c->count - before, 0u + 1u + 2u);  // one unit per entry passed
  ASSERT_NE(a->objects, nullptr);
  EXPECT_EQ(a->objects->object, x);
  EXPECT_EQ(a->objects->next->object, y);

  // A move takes the entry out of a, appends it to b and rewrites the owner word of the object.
  // Repeating it gives 1003, because y is no longer listed in a.
  EXPECT_EQ(env_move_object(a, y, b), 0);
  EXPECT_EQ(y[1], b.env);
  EXPECT_EQ(b->objects->object, y);
  EXPECT_EQ(env_move_object(a, y, b), 1003);
  // The kinds are passed as a bit mask: 1 << 8 selects kind 8, so z moves and x, of kind 7, stays.
  env_move_objects_of_kinds(a, 1 << 8, b);
  EXPECT_EQ(z[1], b.env);
  EXPECT_EQ(count_entries(a, 8), 0);
  EXPECT_EQ(b->objects->next->object, z);

  env_unregister_object(a, kKind, y);  // not there: nothing
  env_unregister_object(a, 8, x);      // wrong kind: nothing
  EXPECT_EQ(count_entries(a, kKind), 1);
  // The objects are local arrays that end before a and b do, so both lists are emptied while the
  // arrays still exist.
  env_unregister_object(a, kKind, x);
  EXPECT_EQ(a->objects, nullptr);
  env_unregister_object(b, kKind, y);
  env_unregister_object(b, 8, z);
  EXPECT_EQ(b->objects, nullptr);
}

TEST(EnvRegistry, InactiveRegistryDoesNothing) {
  vtest::TestEnv a;
  a->registry_active = 0;
  void *x[2] = {};
  // An inactive registry still answers 0, so the caller can't tell from the status that nothing
  // was recorded.
  EXPECT_EQ(env_register_object(a, 7, x), 0);
  EXPECT_EQ(a->objects, nullptr);
  a->registry_active = 1;
}

TEST(EnvServices, FindRootAndLargestState) {
  vtest::TestEnv root;
  int status = 0;
  Environment *child = env_create_child(root, 0, &status);
  Environment *grand = env_create_child(child, 0, &status);
  // env_create_child leaves state 2, so the states are overwritten to put the largest value in the
  // middle of the chain.
  grand->state = 0;
  child->state = 1;
  root->state = 0;
  int state = -1;
  // The search climbs from grand through child to the root and keeps the largest state met: 0, 1,
  // 0 gives 1. Started at the root, it sees only the root's 0.
  EXPECT_EQ(env_find_root(grand, &state), root.env);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(env_find_root(root, &state), root.env);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(env_find_root(nullptr, &state), nullptr);
  EXPECT_EQ(state, 0);
  child->state = 2;
  env_free_child(root, &child);  // grand goes with it
}

TEST(EnvServices, RunDepthVersionAndForeignContext) {
  vtest::TestEnv env;
  // A call counts as outermost while the run depth is 0; raising it to 1 ends that, and a null
  // environment never qualifies.
  EXPECT_TRUE(env_is_outermost_call(env));
  env_add_run_depth(env, 1);
  EXPECT_FALSE(env_is_outermost_call(env));
  env_add_run_depth(env, -1);
  EXPECT_FALSE(env_is_outermost_call(nullptr));
  int v = 0;
  EXPECT_EQ(env_version_number(env, &v), 0);
  EXPECT_EQ(v, 12070100);
  EXPECT_NE(env_build_string(), nullptr);
  EXPECT_EQ(api_before_optimize_hook(env), 0);
  EXPECT_EQ(env_has_vm_config(env), 0);

  int marker = 0;
  env_set_foreign_context(env, &marker);
  EXPECT_EQ(env->foreign_context, &marker);
  int status = 0;
  Environment *child = env_create_child(env, 0, &status);
  EXPECT_EQ(child->foreign_context, &marker);  // a child takes the parent's context
  env_free_child(env, &child);
}

}  // namespace
