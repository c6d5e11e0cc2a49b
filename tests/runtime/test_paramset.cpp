// Tests of parameter sets: growth, put and remove, building from arrays,
// applying, printing and the XML lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "runtime/paramset.h"
#include "test_support.h"

namespace {

using vtest::TestEnv;

// Collects channel output for comparison. take appends instead of assigning, so text written over
// several calls ends up as one string. The handle registered with it must be the address of a
// Capture, because take casts it back unchecked.
struct Capture {
  std::string text;
  static void take(void *handle, const char *t) { static_cast<Capture *>(handle)->text += t; }
};

// Owns a ParamSet for the length of a test. Declare it after the TestEnv: locals are destroyed in
// reverse order, and the destructor still needs the environment to free the set.
struct SetHolder {
  Environment *env;
  ParamSet *set = nullptr;
  explicit SetHolder(Environment *e, int entries = 0, int64_t bytes = 0) : env(e) {
    // Starting at -1 makes the check fail if the create call never writes the status.
    int status = -1;
    set = prm_create_param_set(env, entries, bytes, &status);
    EXPECT_EQ(status, 0);
  }
  ~SetHolder() { prm_free_param_set(env, &set); }
};

TEST(ParamSet, ListsAndTextBufferGrow) {
  TestEnv env;
  SetHolder h(env);
  ParamSet *s = h.set;
  ASSERT_NE(s, nullptr);
  // Asking for zero entries and zero bytes still gives room for one of each.
  EXPECT_EQ(s->ints.capacity, 1);
  EXPECT_EQ(s->strings.capacity, 1);
  EXPECT_EQ(s->text_capacity, 1);
  ASSERT_EQ(prm_set_add_int(env, s, 1001, 0), 0);
  EXPECT_EQ(s->ints.capacity, 1);
  ASSERT_EQ(prm_set_add_int(env, s, 1003, 1), 0);
  // Both growth steps here fit twice the old capacity plus 20: 2 * 1 + 20 = 22, and later 2 * 22 +
  // 20 = 64.
  EXPECT_EQ(s->ints.capacity, 22);
  // Adds 21 entries to the two already there; the 23rd no longer fits in 22 and forces the second
  // growth.
  for (int i = 2; i < 23; i++) ASSERT_EQ(prm_set_add_int(env, s, 2000 + i, i), 0);
  EXPECT_EQ(s->ints.capacity, 64);
  EXPECT_EQ(s->ints.count, 23);
  // Values stored before the second growth must survive the move to the larger list.
  for (int i = 2; i < 23; i++) EXPECT_EQ(s->ints.values[i], i);

  ASSERT_EQ(prm_set_add_str(env, s, 1064, ""), 0);   // one byte: fits exactly
  EXPECT_EQ(s->text_capacity, 1);
  std::string hundred(100, 'w');
  ASSERT_EQ(prm_set_add_str(env, s, 2143, hundred.c_str()), 0);
  EXPECT_EQ(s->text_capacity, 101 + 2 * 1 + 1);   // needed 102 plus twice the old capacity
  ASSERT_EQ(prm_set_add_str(env, s, 1144, "ff"), 0);
  ASSERT_EQ(prm_set_add_str(env, s, 1106, nullptr), 0);
  // This text was stored before the buffer grew, so its pointer must be valid for the buffer as it
  // is now.
  EXPECT_STREQ(s->strings.texts[0], "");
  EXPECT_EQ(std::string(s->strings.texts[1]), hundred);
  EXPECT_STREQ(s->strings.texts[2], "ff");
  // A null text is stored as an empty string, not as a null pointer.
  EXPECT_STREQ(s->strings.texts[3], "");
  // 23 ints plus 4 strings.
  EXPECT_EQ(prm_set_count(s), 27);
  prm_set_clear(s);
  EXPECT_EQ(prm_set_count(s), 0);
  // Clearing drops the entries but keeps the allocated room for reuse.
  EXPECT_EQ(s->ints.capacity, 64);
}

TEST(ParamSet, TextBufferGrowthFromOneByte) {
  TestEnv env;
  SetHolder h(env, 0, 1);
  std::string hundred(100, 'x');
  ASSERT_EQ(prm_set_add_str(env, h.set, 1064, hundred.c_str()), 0);
  // 101 bytes needed, terminator included, plus twice the old capacity of 1.
  EXPECT_EQ(h.set->text_capacity, 103);
}

TEST(ParamSet, PutReplacesAddAppendsRemoveShifts) {
  TestEnv env;
  SetHolder h(env);
  ParamSet *s = h.set;
  ASSERT_EQ(prm_set_put_int(env, s, 1067, 2), 0);
  ASSERT_EQ(prm_set_put_int(env, s, 1067, 4), 0);
  EXPECT_EQ(s->ints.count, 1);
  EXPECT_EQ(s->ints.values[0], 4);
  // Unlike put, add doesn't look for an existing entry, so 1067 is now in the list twice.
  ASSERT_EQ(prm_set_add_int(env, s, 1067, 6), 0);
  EXPECT_EQ(s->ints.count, 2);
  int32_t v = 0;
  EXPECT_TRUE(prm_set_find_int(s, 1067, &v, nullptr));
  // With duplicates the first entry wins: 4, not the 6 appended later.
  EXPECT_EQ(v, 4);
  EXPECT_FALSE(prm_set_find_int(s, 1001, &v, nullptr));

  SetHolder h2(env);
  ParamSet *t = h2.set;
  ASSERT_EQ(prm_set_add_long(env, t, 1020, 10), 0);
  ASSERT_EQ(prm_set_add_long(env, t, 2017, 20), 0);
  ASSERT_EQ(prm_set_add_long(env, t, 2015, 30), 0);
  // Removing the middle entry must shift numbers and values together, or 2015 would be paired with
  // the wrong value.
  prm_set_remove_long(t, 2017, nullptr);
  ASSERT_EQ(t->longs.count, 2);
  EXPECT_EQ(t->longs.numbers[0], 1020);
  EXPECT_EQ(t->longs.values[0], 10);
  EXPECT_EQ(t->longs.numbers[1], 2015);
  EXPECT_EQ(t->longs.values[1], 30);
  // Put on a number that isn't in the set yet appends it.
  ASSERT_EQ(prm_set_put_double(env, t, 1014, 1e-7), 0);
  WorkCounter counter{0, 0};
  EXPECT_TRUE(prm_set_contains(t, 1014, &counter));
  EXPECT_FALSE(prm_set_contains(t, 2017, &counter));
  // Lookups charge their work to the counter when one is passed; a null counter is accepted as
  // well.
  EXPECT_GT(counter.count, 0u);
  EXPECT_FALSE(prm_set_contains(nullptr, 1014, nullptr));
  EXPECT_EQ(prm_set_count(nullptr), 0);
}

TEST(ParamSet, FromArraysRoutesByParameterType) {
  TestEnv env;
  int in[] = {1020, 1067};
  int iv[] = {5, 3};
  int ln[] = {2017, 1001};
  long long lv[] = {1000, 2};
  int dn[] = {1014};
  double dv[] = {1e-7};
  int sn[] = {1064};
  const char *sv[] = {"/tmp"};
  int status = -1;
  // The parameter's own type picks the list, not the array it came in: 1020 arrives as an int and
  // lands in longs, 1001 arrives as a long long and lands in ints. The int array is handled first,
  // hence 1067 before 1001.
  ParamSet *s = prm_param_set_from_arrays(env, 2, in, iv, 2, ln, lv, 1, dn, dv, 1, sn, sv, &status);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(s->ints.count, 2);
  EXPECT_EQ(s->ints.numbers[0], 1067);
  EXPECT_EQ(s->ints.numbers[1], 1001);
  EXPECT_EQ(s->ints.values[1], 2);
  ASSERT_EQ(s->longs.count, 2);
  EXPECT_EQ(s->longs.numbers[0], 1020);
  EXPECT_EQ(s->longs.values[0], 5);
  EXPECT_EQ(s->longs.numbers[1], 2017);
  EXPECT_EQ(s->doubles.count, 1);
  EXPECT_STREQ(s->strings.texts[0], "/tmp");
  prm_free_param_set(env, &s);
  EXPECT_EQ(s, nullptr);

  int bad_n[] = {1001, 1067};
  // 4294967296 is 2^32, which can't be held by the int parameter 1067.
  long long bad_v[] = {1, 4294967296LL};
  s = prm_param_set_from_arrays(env, 0, nullptr, nullptr, 2, bad_n, bad_v, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                &status);
  EXPECT_EQ(status, 1810);
  // A failed build still hands back a set, so the caller has to free it.
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ints.count, 1);   // built up to the failure
  prm_free_param_set(env, &s);
}

TEST(ParamSet, CopyAppendAndApply) {
  TestEnv env;
  SetHolder h(env);
  ParamSet *s = h.set;
  ASSERT_EQ(prm_set_add_int(env, s, 1067, 4), 0);
  ASSERT_EQ(prm_set_add_int(env, s, 1053, 1), 0);   // never applied
  ASSERT_EQ(prm_set_add_long(env, s, 1020, 99), 0);
  ASSERT_EQ(prm_set_add_double(env, s, 1039, 30), 0);
  ASSERT_EQ(prm_set_add_str(env, s, 1064, "/scratch"), 0);
  int status = -1;
  ParamSet *c = prm_copy_param_set(env, s, &status);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(status, 0);
  // The copy is sized to its two entries, while the source list had already grown past that.
  EXPECT_EQ(c->ints.capacity, 2);
  EXPECT_EQ(prm_set_count(c), 5);
  // The copy has its own text buffer, so freeing one set leaves the other's strings intact.
  EXPECT_NE(c->strings.texts[0], s->strings.texts[0]);
  EXPECT_STREQ(c->strings.texts[0], "/scratch");
  // Source and target are the same lists here, so the append must stop at the original five
  // entries although the count rises as it runs.
  EXPECT_EQ(prm_append_param_set(env, c, c), 0);   // onto itself
  EXPECT_EQ(prm_set_count(c), 10);
  EXPECT_STREQ(c->strings.texts[1], "/scratch");
  EXPECT_EQ(prm_append_param_set(env, nullptr, s), 1003);
  EXPECT_EQ(prm_append_param_set(env, nullptr, nullptr), 0);
  prm_free_param_set(env, &c);
  EXPECT_EQ(prm_copy_param_set(env, nullptr, &status), nullptr);

  EXPECT_EQ(prm_apply_param_set(env, s), 0);
  int32_t t = 0;
  prm_get_int(env, 1067, &t);
  EXPECT_EQ(t, 4);
  EXPECT_TRUE(prm_is_at_default(env, 1053));
  int64_t it = 0;
  prm_get_long(env, 1020, &it);
  EXPECT_EQ(it, 99);
  char buf[PRM_STR_BYTES];
  prm_get_str(env, 1064, buf);
  EXPECT_STREQ(buf, "/scratch");

  // The first failure stops the application; earlier settings stay.
  prm_reset_all(env, 1);
  SetHolder bad(env);
  ASSERT_EQ(prm_set_add_int(env, bad.set, 1067, 2), 0);
  // The value 7 is refused for 1001 with 1015, so 1067 before it is applied and 1003 after it is
  // not.
  ASSERT_EQ(prm_set_add_int(env, bad.set, 1001, 7), 0);
  ASSERT_EQ(prm_set_add_int(env, bad.set, 1003, 1), 0);
  EXPECT_EQ(prm_apply_param_set(env, bad.set), 1015);
  prm_get_int(env, 1067, &t);
  EXPECT_EQ(t, 2);
  EXPECT_TRUE(prm_is_at_default(env, 1003));
}

TEST(ParamSet, PrintAndXmlLines) {
  TestEnv env;
  SetHolder h(env);
  ParamSet *s = h.set;
  ASSERT_EQ(prm_set_add_int(env, s, 2060, 3), 0);
  ASSERT_EQ(prm_set_add_int(env, s, 1067, 8), 0);
  ASSERT_EQ(prm_set_add_int(env, s, 1017, 1), 0);
  ASSERT_EQ(prm_set_add_int(env, s, 1011, 1), 0);
  ASSERT_EQ(prm_set_add_long(env, s, 1020, 5), 0);
  ASSERT_EQ(prm_set_add_double(env, s, 1039, 2.5), 0);
  ASSERT_EQ(prm_set_add_str(env, s, 1064, "a\"<b>&"), 0);
  Capture cap;
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[2], &cap, Capture::take), 0);
  prm_print_param_set(env, s);
  // Entries come out by list: ints, longs, doubles, then strings, each in the order added.
  // Printing leaves the text as it is, whereas the XML lines below escape the quote, the angle
  // brackets and the ampersand.
  EXPECT_EQ(cap.text,
            "VRN_PARAM_DIVETYPE  3\n"
            "VRN_PARAM_THREADS  8\n"
            "  1\n"
            "1011  1\n"
            "VRN_PARAM_ITLIM  5\n"
            "VRN_PARAM_TILIM  2.500000\n"
            "VRN_PARAM_WORKDIR  a\"<b>&\n");
  cap.text.clear();
  EXPECT_EQ(prm_write_param_set_xml(env, env->channel_ptr[2], s, "rampup:"), 0);
  EXPECT_EQ(cap.text,
            "    <param name=\"rampup:2060\" value=\"3\"/>\n"
            "    <param name=\"rampup:threads\" value=\"8\"/>\n"
            "    <param name=\"rampup:1017\" value=\"1\"/>\n"
            "    <param name=\"rampup:1011\" value=\"1\"/>\n"
            "    <param name=\"rampup:1020\" value=\"5\"/>\n"
            "    <param name=\"rampup:1039\" value=\"2.500000\"/>\n"
            "    <param name=\"rampup:1064\" value=\"a&quot;&lt;b&gt;&amp;\"/>\n");
  cap.text.clear();
  EXPECT_EQ(prm_write_param_set_xml(env, env->channel_ptr[2], nullptr, "x"), 0);
  prm_print_param_set(env, nullptr);
  EXPECT_EQ(cap.text, "");
  // cap is destroyed before env, so it must be unregistered first or the channel would keep a
  // dangling handle.
  msg_del_func_dest(env, env->channel_ptr[2], &cap, Capture::take);
}

}  // namespace
