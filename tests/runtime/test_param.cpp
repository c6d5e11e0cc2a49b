// Tests of the parameter table, the typed accessors, the operations by number and
// the parameter API bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/env.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using vtest::TestEnv;

// Collects what a channel prints.
struct Capture {
  std::string text;
  static void take(void *handle, const char *t) { static_cast<Capture *>(handle)->text += t; }
};

bool stdout_connected(const vrnchannel *ch) { return (ch->stdout_dest.flags & 4) != 0; }

TEST(ParamTable, TotalsByTypeVisibilityAndBlock) {
  ASSERT_EQ(PRM_ENTRY_COUNT, 405);
  ASSERT_EQ(PRM_PUBLIC_COUNT, 177);
  std::map<std::pair<int, bool>, int> by_type;
  std::map<int, int> by_block;
  int named = 0;
  for (const ParamEntry &e : prm_table) {
    bool hidden = (e.type_word & PRM_FLAG_HIDDEN) != 0;
    by_type[{prm_entry_type(&e), hidden}]++;
    by_block[e.block]++;
    if (!hidden) {
      named++;
      ASSERT_NE(e.name, nullptr);
      ASSERT_NE(e.hier_name, nullptr);
    } else {
      EXPECT_EQ(e.name, nullptr);
      EXPECT_EQ(e.hier_name, nullptr);
    }
  }
  EXPECT_EQ(named, 177);
  EXPECT_EQ((by_type[{VRN_PARAMTYPE_INT, false}]), 107);
  EXPECT_EQ((by_type[{VRN_PARAMTYPE_INT, true}]), 158);
  EXPECT_EQ((by_type[{VRN_PARAMTYPE_LONG, false}]), 21);
  EXPECT_EQ((by_type[{VRN_PARAMTYPE_LONG, true}]), 26);
  EXPECT_EQ((by_type[{VRN_PARAMTYPE_DOUBLE, false}]), 44);
  EXPECT_EQ((by_type[{VRN_PARAMTYPE_DOUBLE, true}]), 40);
  EXPECT_EQ((by_type[{VRN_PARAMTYPE_STRING, false}]), 5);
  EXPECT_EQ((by_type[{VRN_PARAMTYPE_STRING, true}]), 4);
  EXPECT_EQ(by_block[PRM_BLOCK_LP], 144);
  EXPECT_EQ(by_block[PRM_BLOCK_MIP], 195);
  EXPECT_EQ(by_block[PRM_BLOCK_BARRIER], 37);
  EXPECT_EQ(by_block[PRM_BLOCK_QP], 12);
  EXPECT_EQ(by_block[PRM_BLOCK_NET], 5);
  EXPECT_EQ(by_block[PRM_BLOCK_BENDERS], 12);
}

TEST(ParamTable, SortedByNumberAndNameIndexesSortedBytewise) {
  for (int i = 1; i < PRM_ENTRY_COUNT; i++) EXPECT_LT(prm_table[i - 1].number, prm_table[i].number);
  for (int i = 1; i < PRM_PUBLIC_COUNT; i++) {
    EXPECT_LT(std::strcmp(prm_name_index[i - 1]->name, prm_name_index[i]->name), 0);
    EXPECT_LT(std::strcmp(prm_hier_name_index[i - 1]->hier_name, prm_hier_name_index[i]->hier_name), 0);
  }
  for (const ParamEntry &e : prm_table) {
    EXPECT_EQ(prm_find_entry(e.number), &e);
    if (e.type_word & PRM_FLAG_HIDDEN) continue;
    int n = 0;
    ASSERT_EQ(prm_find_by_name(e.name, &n), 0) << e.name;
    EXPECT_EQ(n, e.number);
    ASSERT_EQ(prm_find_by_name(e.hier_name, &n), 0) << e.hier_name;
    EXPECT_EQ(n, e.number);
  }
}

TEST(ParamTable, PublicHeaderConstantsMatchTheTable) {
  struct {
    int constant;
    const char *name;
  } cases[] = {
      {VRN_PARAM_ADVIND, "VRN_PARAM_ADVIND"},          {VRNPARAM_Advance, "VRNPARAM_Advance"},
      {VRN_PARAM_THREADS, "VRN_PARAM_THREADS"},        {VRNPARAM_Threads, "VRNPARAM_Threads"},
      {VRN_PARAM_SCRIND, "VRN_PARAM_SCRIND"},          {VRN_PARAM_WORKERALG, "VRN_PARAM_WORKERALG"},
      {VRN_PARAM_RLTCUTS, "VRN_PARAM_RLTCUTS"},        {VRNPARAM_Network_Display, "VRNPARAM_Network_Display"},
      {VRN_PARAM_BARQCPEPCOMP, "VRN_PARAM_BARQCPEPCOMP"}, {VRNPARAM_Read_QPNonzeros, "VRNPARAM_Read_QPNonzeros"},
  };
  for (const auto &c : cases) {
    int n = 0;
    ASSERT_EQ(prm_find_by_name(c.name, &n), 0) << c.name;
    EXPECT_EQ(n, c.constant) << c.name;
  }
  EXPECT_EQ(VRN_PARAM_THREADS, 1067);
  EXPECT_EQ(VRN_PARAM_NETDISPLAY, 5005);
}

// Every parameter can be read, set to its bounds, rejected just outside them,
// reset and described.
TEST(ParamAccess, EveryParameterRoundTrips) {
  TestEnv env;
  ASSERT_NE(env.env, nullptr);
  for (const ParamEntry &e : prm_table) {
    SCOPED_TRACE(e.number);
    int n = e.number;
    ASSERT_TRUE(prm_is_at_default(env, n));
    switch (prm_entry_type(&e)) {
      case VRN_PARAMTYPE_INT: {
        int32_t d, lo, hi, v;
        ASSERT_EQ(prm_info_int(env, n, &d, &lo, &hi), 0);
        ASSERT_EQ(prm_get_int(env, n, &v), 0);
        EXPECT_EQ(v, d);
        EXPECT_TRUE(prm_is_default_int(env, n, d));
        EXPECT_EQ(prm_set_int(env, n, lo), 0);
        EXPECT_EQ(prm_get_int(env, n, &v), 0);
        EXPECT_EQ(v, lo);
        EXPECT_EQ(prm_set_int(env, n, hi), 0);
        EXPECT_EQ(prm_get_int(env, n, &v), 0);
        EXPECT_EQ(v, hi);
        if (lo > INT32_MIN) {
          EXPECT_EQ(prm_set_int(env, n, lo - 1), 1014);
        }
        if (hi < INT32_MAX) {
          EXPECT_EQ(prm_set_int(env, n, hi + 1), 1015);
        }
        EXPECT_EQ(prm_get_int(env, n, &v), 0);
        EXPECT_EQ(v, hi);
        EXPECT_EQ(prm_set_to_min(env, n), 0);
        EXPECT_EQ(prm_get_int(env, n, &v), 0);
        EXPECT_EQ(v, lo);
        EXPECT_EQ(prm_set_to_max(env, n), 0);
        EXPECT_EQ(prm_get_int(env, n, &v), 0);
        EXPECT_EQ(v, hi);
        break;
      }
      case VRN_PARAMTYPE_LONG: {
        int64_t d, lo, hi, v;
        ASSERT_EQ(prm_info_long(env, n, &d, &lo, &hi), 0);
        ASSERT_EQ(prm_get_long(env, n, &v), 0);
        EXPECT_EQ(v, d);
        EXPECT_EQ(prm_set_long(env, n, lo), 0);
        EXPECT_EQ(prm_set_long(env, n, hi), 0);
        if (lo > INT64_MIN) {
          EXPECT_EQ(prm_set_long(env, n, lo - 1), 1014);
        }
        if (hi < INT64_MAX) {
          EXPECT_EQ(prm_set_long(env, n, hi + 1), 1015);
        }
        EXPECT_EQ(prm_get_long(env, n, &v), 0);
        EXPECT_EQ(v, hi);
        break;
      }
      case VRN_PARAMTYPE_DOUBLE: {
        double d, lo, hi, v;
        ASSERT_EQ(prm_info_double(env, n, &d, &lo, &hi), 0);
        ASSERT_EQ(prm_get_double(env, n, &v), 0);
        EXPECT_EQ(v, d);
        EXPECT_EQ(prm_set_double(env, n, lo), 0);
        EXPECT_EQ(prm_set_double(env, n, hi), 0);
        if (lo != hi) {
          EXPECT_EQ(prm_set_double(env, n, std::nextafter(lo, -INFINITY)), 1014);
          EXPECT_EQ(prm_set_double(env, n, std::nextafter(hi, INFINITY)), 1015);
          EXPECT_EQ(prm_set_double(env, n, NAN), 1014);
        }
        EXPECT_EQ(prm_get_double(env, n, &v), 0);
        EXPECT_EQ(v, hi);
        break;
      }
      default: {
        char d[PRM_STR_BYTES], v[PRM_STR_BYTES];
        ASSERT_EQ(prm_info_str(env, n, d), 0);
        ASSERT_EQ(prm_get_str(env, n, v), 0);
        EXPECT_STREQ(v, d);
        EXPECT_EQ(prm_set_to_min(env, n), 1013);
        const char *text = (n == 1129 || n == 1130) ? "UTF-8" : (n == 1144 ? "0f" : "some text");
        EXPECT_EQ(prm_set_str(env, n, text), 0);
        EXPECT_EQ(prm_get_str(env, n, v), 0);
        EXPECT_STREQ(v, text);
        break;
      }
    }
    prm_reset_all(env, 1);
    EXPECT_TRUE(prm_is_at_default(env, n));
  }
}

TEST(ParamAccess, LookupFailuresGiveTheirStatuses) {
  TestEnv env;
  int32_t i = 0;
  int64_t l = 0;
  double d = 0;
  char s[PRM_STR_BYTES];
  EXPECT_EQ(prm_get_int(env, 1011, &i), 1013);     // no entry has it
  EXPECT_EQ(prm_get_int(env, 1002, &i), 1013);     // a long parameter
  EXPECT_EQ(prm_get_long(env, 1001, &l), 1013);    // an int parameter
  EXPECT_EQ(prm_get_double(env, 1001, &d), 1013);
  EXPECT_EQ(prm_get_str(env, 1001, s), 1013);
  EXPECT_EQ(prm_set_int(env, 999, 0), 1013);
  EXPECT_EQ(prm_set_double(env, 1064, 1.0), 1013);
  EXPECT_FALSE(prm_is_default_int(env, 1002, 10));
  EXPECT_FALSE(prm_is_at_default(env, 1011));
  int changed = 7;
  EXPECT_EQ(prm_set_int_if_default(env, 1002, nullptr, 1, &changed), 0);
  EXPECT_EQ(changed, 0);
  int type = -1;
  EXPECT_EQ(prm_get_type(1011, &type), 1013);
  EXPECT_EQ(prm_get_type(1020, &type), 0);
  EXPECT_EQ(type, VRN_PARAMTYPE_LONG);
  int n = 0;
  EXPECT_EQ(prm_find_by_name("vrn_param_threads", &n), 1028);
  EXPECT_EQ(prm_find_by_name("VRNPARAM_threads", &n), 1028);
  EXPECT_EQ(prm_find_by_name("VRN_PARAM_NOSUCH", &n), 1028);
  EXPECT_EQ(prm_find_by_name("", &n), 1028);
  EXPECT_EQ(prm_find_by_name(nullptr, &n), 1028);
  EXPECT_EQ(prm_find_by_name("VRN_PARAM_THREADS", &n), 0);
  EXPECT_EQ(n, 1067);
  EXPECT_EQ(prm_find_by_name("VRNPARAM_Threads", &n), 0);
  EXPECT_EQ(n, 1067);
  char name[64] = "x";
  EXPECT_EQ(prm_get_name(1017, name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(prm_get_hier_name(1035, name), 0);
  EXPECT_STREQ(name, "VRNPARAM_ScreenOutput");
}

TEST(ParamAccess, SymbolicBoundsFollowTheThreadLimit) {
  TestEnv env;
  env->thread_limit = 8;
  int32_t d, lo, hi;
  ASSERT_EQ(prm_info_int(env, 1067, &d, &lo, &hi), 0);
  EXPECT_EQ(hi, 8);
  EXPECT_EQ(prm_set_int(env, 1067, 9), 1015);
  EXPECT_EQ(prm_set_int(env, 1067, 8), 0);
  for (int n : {2014, 2047, 2139, 2153, 3016, 3022}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(prm_info_int(env, n, &d, &lo, &hi), 0);
    EXPECT_EQ(hi, 8);
    EXPECT_EQ(prm_set_int(env, n, 9), 1015);
    EXPECT_EQ(prm_set_to_max(env, n), 0);
    int32_t v = 0;
    prm_get_int(env, n, &v);
    EXPECT_EQ(v, 8);
  }
  env->thread_limit = 2;   // resolved at use time
  EXPECT_EQ(prm_set_int(env, 1067, 3), 1015);
}

TEST(ParamAccess, RangeEdgesAndDegenerateDoubleRanges) {
  TestEnv env;
  for (double v : {-1e75, 0.0, 1e75}) EXPECT_EQ(prm_set_double(env, 1025, v), 0);
  EXPECT_EQ(prm_set_double(env, 1014, 1e-10), 1014);   // below the minimum 1e-9
  EXPECT_EQ(prm_set_double(env, 1014, 1.5), 1015);
  double v = 0;
  prm_get_double(env, 1014, &v);
  EXPECT_EQ(v, 1e-6);
  EXPECT_EQ(prm_set_int(env, 1001, -1), 1014);
  EXPECT_EQ(prm_set_int(env, 1001, 3), 1015);
  EXPECT_EQ(prm_set_long(env, 2013, -9223372036800000001LL), 1014);
  EXPECT_EQ(prm_set_long(env, 1145, INT64_MIN), 0);
}

TEST(ParamAccess, IncompatiblePairsAreRejected) {
  TestEnv env;
  // Tuning limits: wall clock and deterministic exclude each other.
  EXPECT_EQ(prm_set_double(env, 1112, 100), 0);
  EXPECT_EQ(prm_set_double(env, 1139, 50), 1807);
  double v = 0;
  prm_get_double(env, 1139, &v);
  EXPECT_EQ(v, 1e75);
  EXPECT_EQ(prm_set_double(env, 1112, 1e75), 0);
  EXPECT_EQ(prm_set_double(env, 1139, 50), 0);
  EXPECT_EQ(prm_set_double(env, 1112, 100), 1807);
  prm_reset_all(env, 1);
  // Solution type and barrier crossover.
  EXPECT_EQ(prm_set_int(env, 3018, -1), 0);
  EXPECT_EQ(prm_set_int(env, 1147, 1), 1807);
  EXPECT_EQ(prm_set_int(env, 1147, 0), 0);
  EXPECT_EQ(prm_set_int(env, 3018, 0), 0);
  EXPECT_EQ(prm_set_int(env, 1147, 2), 0);
  EXPECT_EQ(prm_set_int(env, 3018, -1), 1807);
  prm_reset_all(env, 1);
  // Polish time against the polish-after criteria, both ways.
  EXPECT_EQ(prm_set_long(env, 2128, 100), 0);
  EXPECT_EQ(prm_set_double(env, 2066, 10), 1807);
  EXPECT_EQ(prm_set_double(env, 2066, 0), 0);
  prm_reset_all(env, 1);
  EXPECT_EQ(prm_set_double(env, 2066, 10), 0);
  EXPECT_EQ(prm_set_double(env, 2126, 0.5), 1807);
  EXPECT_EQ(prm_set_double(env, 2127, 0.5), 1807);
  EXPECT_EQ(prm_set_double(env, 2130, 100), 1807);
  EXPECT_EQ(prm_set_double(env, 2151, 100), 1807);
  EXPECT_EQ(prm_set_double(env, 2130, 1e75), 0);
  int changed = 0;
  EXPECT_EQ(prm_set_double_if_default(env, 2151, nullptr, 100, &changed), 1807);
  EXPECT_EQ(changed, 0);
}

TEST(ParamAccess, StringChecks) {
  TestEnv env;
  struct {
    const char *mask;
    int status;
  } masks[] = {{"0123456789abcdefABCDEF", 0}, {"", 0}, {"off", 0}, {"auto", 0}, {"xff", 1003},
               {"ff ff", 1003},              {"0x1", 1003}, {"OFF", 1003}};
  for (const auto &c : masks) EXPECT_EQ(prm_set_str(env, 1144, c.mask), c.status) << c.mask;
  // At most VRN_STR_PARAM_MAX - 1 bytes: what a getter can hand back with its NUL.
  std::string s511(511, 'a'), s512(512, 'a'), s513(513, 'a');
  EXPECT_EQ(prm_set_str(env, 1064, s511.c_str()), 0);
  char buf[PRM_STR_BYTES];
  prm_get_str(env, 1064, buf);
  EXPECT_EQ(std::string(buf), s511);
  EXPECT_EQ(prm_set_str(env, 1064, s512.c_str()), 1026);
  EXPECT_EQ(prm_set_str(env, 1064, s513.c_str()), 1026);
  prm_get_str(env, 1064, buf);
  EXPECT_EQ(std::string(buf), s511);
  EXPECT_EQ(prm_set_str(env, 1064, nullptr), 0);
  prm_get_str(env, 1064, buf);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(prm_info_str(env, 1064, buf), 0);
  EXPECT_STREQ(buf, ".");
}

TEST(ParamAccess, EncodingParametersOpenConverters) {
  TestEnv env;
  TextConverter *before = env->converter;
  EXPECT_EQ(prm_set_str(env, 1129, "no-such-encoding-xyz"), 1003);
  EXPECT_EQ(prm_set_str(env, 1130, "no-such-encoding-xyz"), 1003);
  EXPECT_EQ(env->converter, before);
  char buf[PRM_STR_BYTES];
  prm_get_str(env, 1130, buf);
  EXPECT_STREQ(buf, "ISO-8859-1");
  EXPECT_EQ(prm_set_str(env, 1129, "UTF-8"), 0);
  EXPECT_EQ(env->converter, before);
  EXPECT_EQ(prm_set_str(env, 1130, "UTF-8"), 0);
  EXPECT_NE(env->converter, nullptr);
  EXPECT_EQ(env->converter_is_ascii, 1);
  std::string long_name(600, 'a');
  TextConverter *now = env->converter;
  EXPECT_NE(prm_set_str(env, 1130, long_name.c_str()), 0);
  EXPECT_EQ(env->converter, now);
}

TEST(ParamAccess, SetIfDefault) {
  TestEnv env;
  int changed = 0;
  EXPECT_EQ(prm_set_int_if_default(env, 1067, nullptr, 4, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(prm_set_int_if_default(env, 1067, nullptr, 8, &changed), 0);
  EXPECT_EQ(changed, 0);
  int32_t v = 0;
  prm_get_int(env, 1067, &v);
  EXPECT_EQ(v, 4);
  int32_t ref = 0;   // a reference at the default lets the value through
  EXPECT_EQ(prm_set_int_if_default(env, 1067, &ref, 6, &changed), 0);
  EXPECT_EQ(changed, 1);
  prm_reset_all(env, 1);
  EXPECT_EQ(prm_set_int_if_default(env, 1001, nullptr, 9, &changed), 1015);
  EXPECT_EQ(changed, 0);
  int64_t lref = 5;
  EXPECT_EQ(prm_set_long_if_default(env, 1002, &lref, 7, &changed), 0);   // reference is not the default 10
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(prm_set_str_if_default(env, 1064, nullptr, "/tmp", &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(prm_set_str_if_default(env, 1064, nullptr, "/var", &changed), 0);
  EXPECT_EQ(changed, 0);
}

TEST(ParamAccess, ScreenOutputAndRandomSeedSideEffects) {
  TestEnv env;
  for (int i = 0; i < 4; i++) EXPECT_FALSE(stdout_connected(env->channel_ptr[i]));
  EXPECT_EQ(prm_set_int(env, 1035, 1), 0);
  EXPECT_TRUE(stdout_connected(env->channel_ptr[0]));
  EXPECT_TRUE(stdout_connected(env->channel_ptr[1]));
  EXPECT_TRUE(stdout_connected(env->channel_ptr[2]));
  EXPECT_FALSE(stdout_connected(env->channel_ptr[3]));
  EXPECT_EQ(prm_set_int(env, 1035, 0), 0);
  for (int i = 0; i < 4; i++) EXPECT_FALSE(stdout_connected(env->channel_ptr[i]));

  EXPECT_EQ(env->random_state, 201610271u);
  EXPECT_EQ(env->random_seed, 201610271u);
  EXPECT_EQ(prm_set_int(env, 1124, 12345), 0);
  EXPECT_EQ(env->random_state, 12345u);
  EXPECT_EQ(env->random_seed, 12345u);
  EXPECT_EQ(prm_set_int(env, 1124, -1), 1014);
  EXPECT_EQ(env->random_seed, 12345u);
}

TEST(ParamAccess, PartialAndFullReset) {
  TestEnv env;
  ASSERT_EQ(prm_set_double(env, 1039, 10), 0);
  ASSERT_EQ(prm_set_int(env, 1067, 3), 0);
  ASSERT_EQ(prm_set_int(env, 1035, 1), 0);
  ASSERT_EQ(prm_set_int(env, 1124, 77), 0);
  prm_reset_all(env, 0);
  double t = 0;
  prm_get_double(env, 1039, &t);
  EXPECT_EQ(t, 10);
  EXPECT_TRUE(prm_is_at_default(env, 1067));
  EXPECT_TRUE(stdout_connected(env->channel_ptr[2]));
  EXPECT_EQ(env->random_state, 77u);
  prm_reset_all(env, 1);
  prm_get_double(env, 1039, &t);
  EXPECT_EQ(t, 1e75);
  EXPECT_FALSE(stdout_connected(env->channel_ptr[2]));
  EXPECT_EQ(env->random_state, 201610271u);
  EXPECT_TRUE(prm_is_kept_on_reset(1119));
  EXPECT_FALSE(prm_is_kept_on_reset(1067));
}

TEST(ParamAccess, ChangedParameterLists) {
  TestEnv env;
  int count = -1, surplus = -1;
  EXPECT_EQ(prm_list_changed(env, &count, nullptr, 0, &surplus), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(surplus, 0);
  ASSERT_EQ(prm_set_int(env, 1067, 2), 0);
  EXPECT_EQ(prm_list_changed(env, &count, nullptr, 0, &surplus), 1207);
  EXPECT_EQ(surplus, -1);
  ASSERT_EQ(prm_set_int(env, 1017, 2), 0);   // hidden
  ASSERT_EQ(prm_set_int(env, 1053, 1), 0);   // hidden, never listed
  ASSERT_EQ(prm_set_double(env, 1014, 1e-7), 0);
  int numbers[8] = {0};
  EXPECT_EQ(prm_list_changed(env, &count, numbers, 8, &surplus), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(numbers[0], 1014);
  EXPECT_EQ(numbers[1], 1067);
  EXPECT_EQ(surplus, 6);
  EXPECT_EQ(prm_list_changed_all(env, &count, numbers, 2, &surplus), 1207);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(numbers[0], 1014);
  EXPECT_EQ(numbers[1], 1017);
}

TEST(ParamBlocks, CopySnapshotAndSelectedCopy) {
  TestEnv a, b;
  ASSERT_EQ(prm_set_int(a, 1067, 5), 0);
  ASSERT_EQ(prm_set_str(a, 1064, "/work"), 0);
  ASSERT_EQ(prm_set_double(a, 1014, 1e-8), 0);
  ASSERT_EQ(prm_set_double(a, 2010, 1e-3), 0);
  ASSERT_EQ(prm_set_double(a, 5003, 1e-4), 0);
  ASSERT_EQ(prm_set_int(a, 1001, 0), 0);
  env_copy_selected_params(b, a);
  double v = 0;
  prm_get_double(b, 1014, &v);
  EXPECT_EQ(v, 1e-8);
  prm_get_double(b, 2010, &v);
  EXPECT_EQ(v, 1e-3);
  prm_get_double(b, 5003, &v);
  EXPECT_EQ(v, 1e-4);
  EXPECT_TRUE(prm_is_at_default(b, 1067));
  EXPECT_TRUE(prm_is_at_default(b, 1001));
  env_copy_param_blocks(b, a);
  int32_t t = 0;
  prm_get_int(b, 1067, &t);
  EXPECT_EQ(t, 5);
  EXPECT_EQ(prm_copy_value(b, a, 1011), 1013);

  ParamSnapshot snap;
  ASSERT_EQ(env_save_params(a, &snap), 0);
  prm_reset_all(a, 1);
  ASSERT_EQ(prm_set_int(a, 1035, 1), 0);
  ASSERT_EQ(prm_set_int(a, 1124, 99), 0);
  uint64_t before = env_counter(a)->count;
  EXPECT_EQ(env_restore_params(a, &snap), 0);
  EXPECT_EQ(env_counter(a)->count, before);
  env_free_param_snapshot(a, &snap);
  EXPECT_EQ(snap.lp, nullptr);
  prm_get_int(a, 1067, &t);
  EXPECT_EQ(t, 5);
  char buf[PRM_STR_BYTES];
  prm_get_str(a, 1064, buf);
  EXPECT_STREQ(buf, "/work");
  EXPECT_FALSE(stdout_connected(a->channel_ptr[2]));   // screen output restored to off
  EXPECT_EQ(a->random_state, 201610271u);
}

TEST(ParamApi, WindowAndIntLongBridges) {
  TestEnv env;
  EXPECT_EQ(prm_set_int_api(env, 1000, 0), 1013);
  EXPECT_EQ(prm_set_int_api(env, 6000, 0), 1013);
  EXPECT_EQ(prm_set_int_api(env, 1011, 0), 1013);
  int v = 0;
  EXPECT_EQ(prm_get_int_api(env, 1020, &v), 0);
  EXPECT_EQ(v, 2147483647);
  int d = 0, lo = -1, hi = 0;
  EXPECT_EQ(prm_info_int_api(env, 1020, &d, &lo, &hi), 0);
  EXPECT_EQ(d, 2147483647);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 2147483647);
  EXPECT_EQ(prm_set_int_api(env, 1020, 2100000000), 0);
  int64_t l = 0;
  prm_get_long(env, 1020, &l);
  EXPECT_EQ(l, VRN_BIGLONG);
  EXPECT_EQ(prm_set_int_api(env, 1020, 5), 0);
  prm_get_long(env, 1020, &l);
  EXPECT_EQ(l, 5);
  EXPECT_EQ(prm_set_int_api(env, 2013, -2100000000), 0);
  prm_get_long(env, 2013, &l);
  EXPECT_EQ(l, -VRN_BIGLONG);
  EXPECT_EQ(prm_set_long_api(env, 1067, 4294967296LL), 1015);
  EXPECT_EQ(prm_set_long_api(env, 1067, -4294967296LL), 1014);
  EXPECT_EQ(prm_set_long_api(env, 1067, 4), 0);
  long long ll = 0;
  EXPECT_EQ(prm_get_long_api(env, 1067, &ll), 0);
  EXPECT_EQ(ll, 4);
  EXPECT_EQ(prm_get_long_api(env, 1014, &ll), 1013);
  long long ld = 0, llo = 0, lhi = 0;
  EXPECT_EQ(prm_info_long_api(env, 1067, &ld, &llo, &lhi), 0);
  EXPECT_EQ(lhi, env->thread_limit);
  EXPECT_EQ(prm_set_long_api(env, 1064, 1), 1013);
  char name[64] = "junk";
  EXPECT_EQ(prm_get_param_name_api(env, 999, name), 1013);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(prm_get_param_name_api(env, 1017, name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(prm_get_param_name_api(env, 1067, name), 0);
  EXPECT_STREQ(name, "VRN_PARAM_THREADS");
  int flag = -1;
  EXPECT_EQ(prm_encoded_str_param_api(env, 1144, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(prm_encoded_str_param_api(env, 1064, &flag), 0);
  EXPECT_EQ(flag, 0);
}

TEST(ParamApi, SetLogLinesOnTheResultsChannel) {
  TestEnv env;
  Capture cap;
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[2], &cap, Capture::take), 0);
  EXPECT_EQ(prm_set_double_api(env, 1039, 100), 0);
  EXPECT_EQ(cap.text, "");
  ASSERT_EQ(prm_set_int_api(env, 1075, 1), 0);
  cap.text.clear();
  EXPECT_EQ(prm_set_double_api(env, 1039, 100), 0);
  EXPECT_EQ(prm_set_int_api(env, 1067, 2), 0);
  EXPECT_EQ(prm_set_long_api(env, 1020, 77), 0);
  EXPECT_EQ(prm_set_str_api(env, 1064, "/tmp/x"), 0);
  EXPECT_EQ(prm_set_str_api(env, 1144, "ff"), 0);
  EXPECT_EQ(prm_set_int_api(env, 1067, -5), 1014);
  EXPECT_EQ(cap.text,
            "Parameter 1039 set to 100.\n"
            "Parameter 1067 set to 2.\n"
            "Parameter 1020 set to 77.\n"
            "Parameter 1064 set to \"/tmp/x\".\n"
            "Parameter 1144 set to \"ff\".\n");
  msg_del_func_dest(env, env->channel_ptr[2], &cap, Capture::take);
}

TEST(ParamApi, LogFileReceivesOutputOnlyWhileSet) {
  TestEnv env;
  vtest::TempDir dir;
  std::string path = dir.file("log.txt");
  FILE *f = std::fopen(path.c_str(), "w+");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(msg_set_log_file(env, f), 0);
  FILE *got = nullptr;
  msg_get_log_file(env, &got);
  EXPECT_EQ(got, f);
  msg_printf(env, env->channel_ptr[2], "inside\n");
  EXPECT_EQ(prm_set_defaults_api(env), 0);   // the log file stays
  msg_get_log_file(env, &got);
  EXPECT_EQ(got, f);
  ASSERT_EQ(msg_set_log_file(env, nullptr), 0);
  msg_get_log_file(env, &got);
  EXPECT_EQ(got, nullptr);
  msg_printf(env, env->channel_ptr[2], "outside\n");
  std::fflush(f);
  std::rewind(f);
  char buf[64] = {0};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "inside\n");
  // A new environment starts without a log file.
  EXPECT_EQ(env->lp_params->log_file, nullptr);
}

TEST(ParamApi, ResetSettingsClearsCallbacksAndLogFile) {
  TestEnv env;
  env->lp_params->callbacks.lp.func = reinterpret_cast<CallbackFn>(&Capture::take);
  env->mip_params->callbacks.mip = reinterpret_cast<CallbackFn>(&Capture::take);
  ASSERT_EQ(prm_set_int(env, 1067, 3), 0);
  EXPECT_EQ(prm_set_defaults_api(env), 0);
  EXPECT_NE(env->lp_params->callbacks.lp.func, nullptr);   // callbacks are no parameters
  EXPECT_TRUE(prm_is_at_default(env, 1067));
  EXPECT_EQ(env_reset_settings(env), 0);
  EXPECT_EQ(env->lp_params->callbacks.lp.func, nullptr);
  EXPECT_EQ(env->mip_params->callbacks.mip, nullptr);
  EXPECT_EQ(prm_set_double(env, 1039, 10), 0);
  EXPECT_EQ(prm_reset_except_kept(env), 0);
  double t = 0;
  prm_get_double(env, 1039, &t);
  EXPECT_EQ(t, 10);
}

}  // namespace
