// The check steps of the generated implementations, run on the frame's self-test
// operations: the same generator output as every operation of the families,
// with bodies defined here.  Each case runs in the three families.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "api/api.h"
#include "api_slots.h"
#include "runtime/env.h"
#include "runtime/param.h"
#include "virnolib.h"

extern const ApiSlot api_selftest_table_VRN[];
extern const ApiSlot api_selftest_table_VRNS[];
extern const ApiSlot api_selftest_table_VRNL[];

// --- bodies of the self-test operations ------------------------------------

namespace {
int g_calls = 0;                      // bodies reached
std::vector<int64_t> g_widened;       // what the widening body received
std::string g_converted;              // what the conversion body received
int64_t g_fill_value = 0;             // value the fill body writes into its first begin
}  // namespace

int apitest_counts(Environment *, int, const int *, double *out) {
  ++g_calls;
  *out = 1.0;
  return 0;
}
int apitest_range(Environment *, int, int) {
  ++g_calls;
  return 0;
}
int apitest_widen(Environment *, int64_t n, const int64_t *beg) {
  ++g_calls;
  g_widened.assign(beg, beg + n);
  return 0;
}
// The engine's space protocol: begins of every list, entries while they fit.
int apitest_fill(Environment *, int64_t *nz, int64_t *beg, int64_t space, int64_t *surplus, int begin, int end) {
  ++g_calls;
  const int64_t total = 7;
  for (int i = 0; begin + i <= end && beg; ++i) beg[i] = i == 0 ? g_fill_value : 2 * i;
  if (surplus) *surplus = space - total;
  if (nz) *nz = space < total ? space : total;
  return space < total ? 1207 : 0;
}
// One internal name "alpha" into the engine's buffer of `size` bytes.
int apitest_name1(Environment *, char *buf, int64_t size, int64_t *surplus) {
  ++g_calls;
  const char *name = "alpha";
  int64_t need = 6;
  if (surplus) *surplus = size - need;
  if (size < need) return 1207;
  std::memcpy(buf, name, 6);
  return 0;
}
// The names "ab" and "c" (and "def") of objects 0..2.
int apitest_names(Environment *, char **ptrs, char *store, int64_t space, int64_t *surplus, int begin, int end) {
  ++g_calls;
  const char *all[] = {"ab", "c", "def"};
  int64_t used = 0;
  for (int i = begin; i <= end; ++i) {
    int64_t len = static_cast<int64_t>(std::strlen(all[i])) + 1;
    if (ptrs && used + len <= space) {
      std::memcpy(store + used, all[i], static_cast<size_t>(len));
      ptrs[i - begin] = store + used;
    }
    used += len;
  }
  *surplus = space - used;
  return *surplus < 0 ? 1207 : 0;
}
int64_t apitest_count(Environment *, int64_t value, int *status) {
  ++g_calls;
  if (value == -7) *status = 1217;
  return value;
}
int apitest_convert(Environment *, const char *name, int n, const char *const *names) {
  ++g_calls;
  g_converted = name ? name : "(null)";
  for (int i = 0; i < n; ++i) g_converted += std::string("|") + (names && names[i] ? names[i] : "(null)");
  return 0;
}
int apitest_index(Environment *, int, const int *) {
  ++g_calls;
  return 0;
}
int apitest_datacheck(Environment *) {
  ++g_calls;
  return 0;
}
int apitest_openfail(Environment *) {
  ++g_calls;
  return 1422;
}
int apitest_code(Environment *, int code) {
  ++g_calls;
  return code;
}
vrnlp *apitest_creator(Environment *, int code, int *status) {
  ++g_calls;
  static int object;
  *status = code;
  return code ? nullptr : reinterpret_cast<vrnlp *>(&object);
}

namespace {

struct Capture {
  std::string text;
  static void put(void *h, const char *msg) { static_cast<Capture *>(h)->text += msg; }
};

// One environment per test, its error channel captured.
class FrameTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    int status = 0;
    env = VRNopenVIRNO(&status);
    ASSERT_EQ(status, 0);
    VRNCHANNELptr err = nullptr;
    VRNgetchannels(env, nullptr, nullptr, &err, nullptr);
    VRNaddfuncdest(env, err, &cap, Capture::put);
    g_calls = 0;
  }
  void TearDown() override { VRNcloseVIRNO(&env); }
  // The implementation of a self-test operation in the family under test.
  template <class F> F op(int slot) {
    const ApiSlot *t = GetParam() == 0 ? api_selftest_table_VRN
                       : GetParam() == 1 ? api_selftest_table_VRNS
                                         : api_selftest_table_VRNL;
    return reinterpret_cast<F>(t[slot]);
  }
  bool narrow() const { return GetParam() == 0; }        // 32-bit sizes and counts
  bool narrow_nnz() const { return GetParam() != 2; }    // 32-bit nonzero positions
  const char *prefix() const { return GetParam() == 0 ? "VRN" : GetParam() == 1 ? "VRNS" : "VRNL"; }
  std::string take() {
    std::string t = cap.text;
    cap.text.clear();
    return t;
  }
  VRNENVptr env = nullptr;
  Capture cap;
};

INSTANTIATE_TEST_SUITE_P(Families, FrameTest, ::testing::Values(0, 1, 2),
                         [](const auto &info) { return std::string(info.param == 0 ? "VRN" : info.param == 1 ? "VRNS" : "VRNL"); });

// Counts are tested before arrays, and nothing reaches the body.
TEST_P(FrameTest, CountsBeforeArrays) {
  auto f = op<int (*)(VRNCENVptr, int, const int *, double *)>(API_SLOT_SELFTEST_COUNTS);
  double out = 0;
  int arr[1] = {0};
  struct Case { int cnt; const int *arr; double *out; int want; };
  const Case cases[] = {{-1, nullptr, nullptr, 1003}, {-1, arr, &out, 1003}, {0, nullptr, &out, 1004},
                        {2, arr, nullptr, 1004}, {1, arr, &out, 0}};
  for (const Case &c : cases) EXPECT_EQ(f(env, c.cnt, c.arr, c.out), c.want) << c.cnt;
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(take(),
            "VIRNO Error  1003: Bad argument to Callable Library routine.\n"
            "VIRNO Error  1003: Bad argument to Callable Library routine.\n"
            "VIRNO Error  1004: Null pointer for required data.\n"
            "VIRNO Error  1004: Null pointer for required data.\n");
  EXPECT_EQ(f(nullptr, -1, nullptr, nullptr), 1002);
  EXPECT_EQ(take(), "");
}

// A range outside [0, count) prints the 1205 and/or 1206 line with the entry's
// own name, then the 1200 line.
TEST_P(FrameTest, RangeMessagesThen1200) {
  auto f = op<int (*)(VRNCENVptr, int, int)>(API_SLOT_SELFTEST_RANGE);
  const std::string name = std::string(prefix()) + "range";
  EXPECT_EQ(f(env, -1, 2), 1200);
  EXPECT_EQ(take(), "VIRNO Error  1205: " + name + ": 'begin' value -1 is less than 0.\n"
                    "VIRNO Error  1200: Index is outside range of valid values.\n");
  EXPECT_EQ(f(env, -2, 5), 1200);
  EXPECT_EQ(take(), "VIRNO Error  1205: " + name + ": 'begin' value -2 is less than 0.\n"
                    "VIRNO Error  1206: " + name + ": 'end' value 5 is greater than 4.\n"
                    "VIRNO Error  1200: Index is outside range of valid values.\n");
  EXPECT_EQ(f(env, 0, 4), 0);
  EXPECT_EQ(g_calls, 1);
}

// Begin arrays reach the engine as 64-bit positions.
TEST_P(FrameTest, BeginArraysWidened) {
  g_widened.clear();
  if (narrow_nnz()) {
    auto f = op<int (*)(VRNCENVptr, int, const int *)>(API_SLOT_SELFTEST_WIDEN);
    const int beg[] = {0, 3, 2147483647};
    EXPECT_EQ(f(env, 3, beg), 0);
    EXPECT_EQ(g_widened, (std::vector<int64_t>{0, 3, 2147483647}));
    EXPECT_EQ(f(env, -1, beg), 1003);
    EXPECT_EQ(f(env, 0, nullptr), 0);   // a null array stays null
    EXPECT_TRUE(g_widened.empty());
    return;
  } else {
    auto f = op<int (*)(VRNCENVptr, VRNLONG, const VRNLONG *)>(API_SLOT_SELFTEST_WIDEN);
    const VRNLONG beg[] = {0, 3, 2147483647};
    EXPECT_EQ(f(env, 3, beg), 0);
  }
  EXPECT_EQ(g_widened, (std::vector<int64_t>{0, 3, 2147483647}));
}

// A size query (space 0) answers 1207 silently; a short space prints it; 64-bit
// results that do not fit the narrow families give 1810 with INT_MAX stored.
TEST_P(FrameTest, SpaceSurplusAndNarrowing) {
  if (narrow_nnz()) {
    auto f = op<int (*)(VRNCENVptr, int *, int *, int, int *, int, int)>(API_SLOT_SELFTEST_FILL);
    int nz = -1, surplus = -1, beg[3] = {9, 9, 9};
    g_fill_value = 0;
    EXPECT_EQ(f(env, &nz, beg, 0, &surplus, 0, 2), 1207);
    EXPECT_EQ(surplus, -7);
    EXPECT_EQ(take(), "");
    EXPECT_EQ(f(env, &nz, beg, 5, &surplus, 0, 2), 1207);
    EXPECT_EQ(surplus, -2);
    EXPECT_EQ(nz, 5);
    EXPECT_EQ(beg[1], 2);
    EXPECT_EQ(take(), "VIRNO Error  1207: Insufficient array length.\n");
    EXPECT_EQ(f(env, &nz, beg, 7, &surplus, 0, 2), 0);
    EXPECT_EQ(surplus, 0);
    g_fill_value = 3000000000LL;
    EXPECT_EQ(f(env, &nz, beg, 7, &surplus, 0, 2), 1810);
    EXPECT_EQ(beg[0], INT_MAX);
    EXPECT_EQ(take(), "VIRNO Error  1810: 32-bit overflow.\n");
    EXPECT_EQ(f(env, &nz, beg, 7, &surplus, 0, 4), 1200);
    take();
    EXPECT_EQ(f(env, &nz, beg, -1, &surplus, 0, 2), 1003);
    take();
  } else {
    auto f = op<int (*)(VRNCENVptr, VRNLONG *, VRNLONG *, VRNLONG, VRNLONG *, int, int)>(API_SLOT_SELFTEST_FILL);
    VRNLONG nz = -1, surplus = -1, beg[3] = {};
    g_fill_value = 3000000000LL;
    EXPECT_EQ(f(env, &nz, beg, 0, &surplus, 0, 2), 1207);
    EXPECT_EQ(surplus, -7);
    EXPECT_EQ(f(env, &nz, beg, 7, &surplus, 0, 2), 0);
    EXPECT_EQ(beg[0], 3000000000LL);
    EXPECT_EQ(take(), "");
  }
}

// Counts returned as the function result: clamped with the 1810 line in the
// narrow families, 64-bit in the others.
TEST_P(FrameTest, CountResultsClamped) {
  if (narrow_nnz()) {
    auto f = op<int (*)(VRNCENVptr, VRNLONG)>(API_SLOT_SELFTEST_COUNT);
    EXPECT_EQ(f(env, 5), 5);
    EXPECT_EQ(f(env, 1LL << 33), INT_MAX);
    EXPECT_EQ(take(), "VIRNO Error  1810: 32-bit overflow.\n");
    EXPECT_EQ(f(env, -(1LL << 33)), INT_MIN);
    take();
  } else {
    auto f = op<VRNLONG (*)(VRNCENVptr, VRNLONG)>(API_SLOT_SELFTEST_COUNT);
    EXPECT_EQ(f(env, 1LL << 33), 1LL << 33);
  }
  if (narrow()) {
    auto g = op<int (*)(VRNCENVptr, VRNLONG)>(API_SLOT_SELFTEST_RUNS);
    EXPECT_EQ(g(env, 1LL << 40), INT_MAX);
    take();
    EXPECT_EQ(g(env, -7), 0);   // a failed count: printed, 0 returned
    EXPECT_EQ(take(), "VIRNO Error  1217: No solution exists.\n");
  } else {
    auto g = op<VRNLONG (*)(VRNCENVptr, VRNLONG)>(API_SLOT_SELFTEST_RUNS);
    EXPECT_EQ(g(env, 1LL << 40), 1LL << 40);
    EXPECT_EQ(g(nullptr, 3), 0);
  }
  EXPECT_EQ(take(), "");
  // Inside an informational callback a starred check still answers.
  api_resolve(env)->state = 1;
  if (narrow_nnz()) EXPECT_EQ((op<int (*)(VRNCENVptr, VRNLONG)>(API_SLOT_SELFTEST_COUNT))(env, 4), 4);
  else EXPECT_EQ((op<VRNLONG (*)(VRNCENVptr, VRNLONG)>(API_SLOT_SELFTEST_COUNT))(env, 4), 4);
  api_resolve(env)->state = 0;
}

// One name into the caller's buffer: the engine works in a temporary of
// 4 x space + 40 bytes; a space of 0 asks for the size silently.
TEST_P(FrameTest, SingleNameOutput) {
  char buf[16];
  if (narrow()) {
    auto f = op<int (*)(VRNCENVptr, char *, int, int *)>(API_SLOT_SELFTEST_NAME1);
    int surplus = 1;
    EXPECT_EQ(f(env, buf, 16, &surplus), 0);
    EXPECT_STREQ(buf, "alpha");
    EXPECT_EQ(surplus, 10);
    EXPECT_EQ(f(env, buf, 6, &surplus), 0);
    EXPECT_EQ(surplus, 0);
    EXPECT_EQ(f(env, buf, 5, &surplus), 1207);
    EXPECT_EQ(surplus, -1);
    EXPECT_EQ(take(), "VIRNO Error  1207: Insufficient array length.\n");
    EXPECT_EQ(f(env, nullptr, 0, &surplus), 1207);
    EXPECT_LT(surplus, 0);
    EXPECT_EQ(take(), "");
  } else {
    auto f = op<int (*)(VRNCENVptr, char *, VRNLONG, VRNLONG *)>(API_SLOT_SELFTEST_NAME1);
    VRNLONG surplus = 1;
    EXPECT_EQ(f(env, buf, 16, &surplus), 0);
    EXPECT_STREQ(buf, "alpha");
    EXPECT_EQ(surplus, 10);
    EXPECT_EQ(f(env, nullptr, 0, &surplus), 1207);
    EXPECT_EQ(take(), "");
  }
}

// A range of names: the pointers point into the caller's store; a space of 0
// gives the estimate (bytes needed plus 10 per name, negated) silently.
TEST_P(FrameTest, NameRangeOutput) {
  char *ptrs[3] = {};
  char store[32];
  if (narrow()) {
    auto f = op<int (*)(VRNCENVptr, char **, char *, int, int *, int, int)>(API_SLOT_SELFTEST_NAMES);
    int surplus = 0;
    EXPECT_EQ(f(env, ptrs, store, 32, &surplus, 0, 1), 0);
    EXPECT_STREQ(ptrs[0], "ab");
    EXPECT_STREQ(ptrs[1], "c");
    EXPECT_EQ(surplus, 27);
    EXPECT_EQ(f(env, nullptr, nullptr, 0, &surplus, 0, 1), 1207);
    EXPECT_EQ(surplus, -25);
    EXPECT_EQ(take(), "");
    EXPECT_EQ(f(env, ptrs, store, 4, &surplus, 0, 1), 1207);
    EXPECT_EQ(surplus, -1);
    EXPECT_EQ(take(), "VIRNO Error  1207: Insufficient array length.\n");
  } else {
    auto f = op<int (*)(VRNCENVptr, char **, char *, VRNLONG, VRNLONG *, int, int)>(API_SLOT_SELFTEST_NAMES);
    VRNLONG surplus = 0;
    EXPECT_EQ(f(env, ptrs, store, 32, &surplus, 1, 2), 0);
    EXPECT_STREQ(ptrs[0], "c");
    EXPECT_STREQ(ptrs[1], "def");
    EXPECT_EQ(f(env, nullptr, nullptr, 0, &surplus, 0, 1), 1207);
    EXPECT_EQ(surplus, -25);
  }
}

// Caller strings and name arrays pass through the API-encoding conversion.
TEST_P(FrameTest, NamesConvertedFromTheApiEncoding) {
  auto f = op<int (*)(VRNCENVptr, const char *, int, const char *const *)>(API_SLOT_SELFTEST_CONVERT);
  const char *names[] = {"x", nullptr, "caf\xe9"};
  EXPECT_EQ(f(env, "n\xe9", 3, names), 0);
  // ISO-8859-1 is the default API encoding: é becomes its UTF-8 form.
  EXPECT_EQ(g_converted, "n\xc3\xa9|x|(null)|caf\xc3\xa9");
  EXPECT_EQ(f(env, nullptr, 0, nullptr), 0);
  EXPECT_EQ(g_converted, "(null)");
}

// Index arrays are checked against their range whatever the data-check setting.
TEST_P(FrameTest, IndicesAlwaysRangeChecked) {
  auto f = op<int (*)(VRNCENVptr, int, const int *)>(API_SLOT_SELFTEST_INDEX);
  const int ind[] = {0, 4, 7, 1};
  EXPECT_EQ(f(env, 2, ind), 0);
  EXPECT_EQ(f(env, 4, ind), 1201);
  EXPECT_EQ(take(), "VIRNO Error  1201: Column index 2 out of range.\n");
  EXPECT_EQ(g_calls, 1);
}

// Argument checkers run only while the data-check parameter is on, and their
// printed status is not printed a second time.
TEST_P(FrameTest, DataChecksFollowTheParameter) {
  auto f = op<int (*)(VRNCENVptr, int, const double *)>(API_SLOT_SELFTEST_DATACHECK);
  const double bad[] = {1.0, 1.0 / 0.0};
  EXPECT_EQ(f(env, 2, bad), 0);
  EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_DATACHECK, 1), 0);
  EXPECT_EQ(f(env, 2, bad), 1233);
  EXPECT_EQ(take(), "VIRNO Error  1233: Numeric entry is \"inf\".\n");
}

// Status handling at the end: an open failure printed with the name, unprinted
// operations, silent codes, and creators storing their status.
TEST_P(FrameTest, ReportRules) {
  EXPECT_EQ((op<int (*)(VRNCENVptr, const char *)>(API_SLOT_SELFTEST_OPENFAIL))(env, "/x/y.txt"), 1422);
  EXPECT_EQ(take(), "VIRNO Error  1422: Could not open file '/x/y.txt' for writing.\n");
  auto unprinted = op<int (*)(VRNCENVptr, int)>(API_SLOT_SELFTEST_UNPRINTED);
  EXPECT_EQ(unprinted(env, 1003), 1003);
  EXPECT_EQ(unprinted(env, -1262), 1262);
  auto silent = op<int (*)(VRNCENVptr, int)>(API_SLOT_SELFTEST_SILENTCODE);
  EXPECT_EQ(silent(env, 1210), 1210);
  EXPECT_EQ(take(), "");
  EXPECT_EQ(silent(env, -1217), 1217);   // already printed by the body
  EXPECT_EQ(silent(env, 1217), 1217);
  EXPECT_EQ(take(), "VIRNO Error  1217: No solution exists.\n");
  auto creator = op<VRNLPptr (*)(VRNCENVptr, int *, int)>(API_SLOT_SELFTEST_CREATOR);
  int status = -1;
  EXPECT_NE(creator(env, &status, 0), nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(creator(env, &status, 1001), nullptr);
  EXPECT_EQ(status, 1001);
  EXPECT_EQ(creator(env, nullptr, 1001), nullptr);
  EXPECT_EQ(take(), "VIRNO Error  1001: Out of memory.\nVIRNO Error  1001: Out of memory.\n");
}

}  // namespace
