// Status texts, the common report and its line format, count clamping.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "test_support.h"

namespace {

using vtest::Sink;

// Attaches the sink to channel 0, the one err_report prints to, so each test can read the exact
// lines or prove that there were none.
struct ErrorTest : ::testing::Test {
  vtest::TestEnv env;
  Sink sink;
  void SetUp() override {
    ASSERT_NE(env.env, nullptr);
    ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[0], &sink, &Sink::put), 0);
  }
};

TEST(ErrorTable, HoldsEveryCodeOnceInAscendingOrder) {
  EXPECT_EQ(err_table_count, 242u);
  // Strictly ascending order also rules out duplicates. The loop starts at 1 because each entry is
  // compared with the one before it.
  for (size_t k = 1; k < err_table_count; k++) EXPECT_LT(err_table[k - 1].code, err_table[k].code) << k;
  for (size_t k = 0; k < err_table_count; k++) {
    // This compares pointers, not characters: the lookup must return the table's own string, not a
    // copy or an equal text from another entry.
    EXPECT_EQ(err_text(err_table[k].code), err_table[k].text) << err_table[k].code;
    EXPECT_NE(err_table[k].text[0], '\0') << err_table[k].code;
  }
  EXPECT_EQ(err_table[0].code, 1001);
  EXPECT_EQ(err_table[err_table_count - 1].code, 6002);
}

TEST(ErrorTable, TextsAsPublished) {
  struct Case { int code; const char *text; };
  const Case cases[] = {
      {1001, "Out of memory"},
      {1003, "Bad argument to Callable Library routine."},
      {1019, "Cannot clone a cloned environment"},
      {1021, "Cannot close a child environment"},
      {1205, "%s: 'begin' value %lld is less than %lld"},
      {1234, "Creation of parallel thread failed."},
      {1235, "Failed to convert string encoding"},
      {1422, "Could not open file '%s' for writing"},
      {1473, "Line %lld: Unrecognized section marker. Expecting RANGES, BOUNDS, QMATRIX, or ENDATA"},
      {1810, "32-bit overflow"},
      {1813, "Unspecified operating system error."},
      {2001, "(Benders not converging)"},
      {4005, "Bad permutation vector from external ordering algorithm"},
      {6002, "Illegal quadratic constraint sense"},
  };
  for (const Case &c : cases) EXPECT_STREQ(err_text(c.code), c.text) << c.code;
  // Covers codes below, between and above the table's entries. For -1001 the lookup doesn't drop
  // the sign, although err_report does accept negated codes.
  for (int missing : {0, 1000, 1005, 4711, 9034, 6003, -1001}) EXPECT_EQ(err_text(missing), nullptr) << missing;
}

TEST_F(ErrorTest, ReportPrintsOneLineWithRightAlignedCode) {
  int s = 1003;
  // The status goes in by address because the report may rewrite it; a positive code comes back
  // unchanged.
  err_report(env, &s);
  EXPECT_EQ(s, 1003);
  ASSERT_EQ(sink.lines.size(), 1u);
  // The text already ends in a period: the report adds no second one.
  EXPECT_EQ(sink.lines[0], "VIRNO Error  1003: Bad argument to Callable Library routine.\n");
}

// Every line of the table, printed, formatted or copied, ends in exactly one
// period before its line end.
TEST_F(ErrorTest, EveryLineEndsInOnePeriod) {
  char buf[1024];
  for (size_t k = 0; k < err_table_count; ++k) {
    int code = err_table[k].code;
    // The returned text lies in the environment's message buffer, which the next formatting
    // overwrites, so it is copied into a string here.
    std::string line = err_format_message(env, code);
    ASSERT_GE(line.size(), 2u) << code;
    EXPECT_EQ(line.substr(line.size() - 2), ".\n") << code;
    EXPECT_NE(line.substr(line.size() - 3), "..\n") << code;
    ASSERT_NE(err_get_error_string(code, buf), nullptr) << code;
    EXPECT_EQ(line, std::string(buf)) << code;
  }
}

TEST_F(ErrorTest, ReportKeepsPlaceholdersUnexpanded) {
  int s = 1422;
  err_report(env, &s);
  EXPECT_EQ(sink.all(), "VIRNO Error  1422: Could not open file '%s' for writing.\n");
}

// A status whose text has placeholders comes back to the common report after
// the routine that met it printed its line: the report repeats that line,
// column, value and limit filled in, not the bare text.
TEST_F(ErrorTest, ReportOfAnAlreadyFilledLineNamesItsValues) {
  // The formatted line still holds its placeholders and serves as the format here, so the values
  // are filled in by this print.
  msg_printf(env, env->channel_ptr[0], err_format_message(env, 3018), "x5", 2.5e9, 2100000000);
  ASSERT_EQ(sink.lines.size(), 1u);
  const std::string filled = sink.lines[0];
  // Emptied so that the line checked next can only come from err_report.
  sink.lines.clear();
  int s = 3018;
  err_report(env, &s);
  EXPECT_EQ(s, 3018);
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0], filled);
  EXPECT_EQ(sink.lines[0], "VIRNO Error  3018: Magnitude of variable x5: 2.5e+09 exceeds integer limit 2100000000.\n");
  EXPECT_EQ(sink.lines[0].find('%'), std::string::npos);
  // Another code's template stays as it is: only the code printed last counts.
  sink.lines.clear();
  s = 1422;
  err_report(env, &s);
  EXPECT_EQ(sink.all(), "VIRNO Error  1422: Could not open file '%s' for writing.\n");
}

TEST_F(ErrorTest, ReportOfCodeWithoutText) {
  int s = 4711;
  err_report(env, &s);
  // The second space after the colon belongs to the fallback text; err_format_message words the
  // same unknown code differently.
  EXPECT_EQ(sink.all(), "VIRNO Error  4711:  Unknown error code.\n");
}

TEST_F(ErrorTest, AlreadyReportedAndSilentStatuses) {
  // A negative status means that its line was already printed: the report stays silent and only
  // turns -1003 back into 1003.
  int s = -1003;
  err_report(env, &s);
  EXPECT_EQ(s, 1003);
  s = 9034;
  err_report(env, &s);
  EXPECT_EQ(s, 9034);
  s = 0;
  err_report(env, &s);
  EXPECT_EQ(s, 0);
  EXPECT_TRUE(sink.lines.empty());
}

TEST_F(ErrorTest, PresolveOutcomesFollowHiddenSwitch) {
  ASSERT_EQ(prm_set_int(env, PRM_PRESOLVE_OUTCOME_MESSAGES, 0), 0);
  // With the switch at 0 these outcomes print nothing, but the caller still gets each code back
  // unchanged.
  for (int code : {1101, 1106, 1117, 1118, 1123, 1124}) {
    int s = code;
    err_report(env, &s);
    EXPECT_EQ(s, code);
  }
  EXPECT_TRUE(sink.lines.empty());
  ASSERT_EQ(prm_set_int(env, PRM_PRESOLVE_OUTCOME_MESSAGES, 1), 0);
  int s = 1117;
  err_report(env, &s);
  EXPECT_EQ(sink.all(), "VIRNO Error  1117: Presolve determines problem is infeasible.\n");
}

TEST_F(ErrorTest, ReportWithoutValidEnvironmentIsSilent) {
  int s = 1001;
  err_report(nullptr, &s);
  EXPECT_EQ(s, 1001);
  Environment *self = env->self;
  // A record whose self pointer is null counts as invalid. It is put back right after the report,
  // before the environment is used or closed again.
  env->self = nullptr;  // a record being destroyed
  err_report(env, &s);
  env->self = self;
  EXPECT_EQ(s, 1001);
  EXPECT_TRUE(sink.lines.empty());
}

TEST_F(ErrorTest, ReportIsNotChargedToDeterministicTime) {
  WorkCounter *c = env_counter(env);
  // If the environment were on the default counter, an unchanged count below would say nothing
  // about the report.
  ASSERT_NE(c, clk_get_default_counter());
  uint64_t before = c->count;
  int s = 1009;
  err_report(env, &s);
  // The report must leave the environment on its own counter, with the count untouched even though
  // a line was printed.
  EXPECT_EQ(env_counter(env), c);
  EXPECT_EQ(c->count, before);
  EXPECT_EQ(sink.lines.size(), 1u);
}

TEST_F(ErrorTest, ReportToChannelUsesThatChannel) {
  Sink other;
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[1], &other, &Sink::put), 0);
  int s = 1002;
  err_report_to_channel(env, env->channel_ptr[1], &s);
  EXPECT_TRUE(sink.lines.empty());
  EXPECT_EQ(other.all(), "VIRNO Error  1002: No environment.\n");
}

TEST_F(ErrorTest, FormatMessageAndErrorString) {
  EXPECT_STREQ(err_format_message(env, 1205), "VIRNO Error  1205: %s: 'begin' value %lld is less than %lld.\n");
  EXPECT_STREQ(err_format_message(env, 4711), "Unknown error code 4711.\n");
  // The result is the environment's shared buffer, so it stays valid only until the next message
  // is formatted there.
  EXPECT_EQ(err_format_message(env, 1001), env->message_buffer);
  char buf[1024];
  EXPECT_EQ(err_get_error_string(1001, buf), buf);
  EXPECT_STREQ(buf, "VIRNO Error  1001: Out of memory.\n");
  // An unknown code returns null but still leaves the prefix in the caller's buffer, so the result
  // has to be tested, not the buffer.
  EXPECT_EQ(err_get_error_string(4711, buf), nullptr);
  EXPECT_STREQ(buf, "VIRNO Error  4711: ");
  EXPECT_EQ(err_get_error_string(99999, buf), nullptr);
}

TEST_F(ErrorTest, ClampCountsToIntRange) {
  EXPECT_EQ(err_clamp_count_to_int(env, 12345), 12345);
  EXPECT_EQ(err_clamp_count_to_int(env, INT_MAX), INT_MAX);
  EXPECT_EQ(err_clamp_count_to_int(env, INT_MIN), INT_MIN);
  EXPECT_TRUE(sink.lines.empty());
  // 3000000000 exceeds 2147483647, so INT_MAX comes back and one 1810 line is printed. The two
  // limits themselves fit and pass silently.
  EXPECT_EQ(err_clamp_count_to_int(env, 3000000000LL), INT_MAX);
  EXPECT_EQ(sink.all(), "VIRNO Error  1810: 32-bit overflow.\n");
  EXPECT_EQ(err_clamp_count_to_int(env, -3000000000LL), INT_MIN);
  EXPECT_EQ(sink.lines.size(), 2u);
  // Without an environment the value is still clamped, but nothing is printed, so the sink keeps
  // its two lines.
  EXPECT_EQ(err_clamp_count_to_int(nullptr, -3000000000LL), INT_MIN);
  EXPECT_EQ(sink.lines.size(), 2u);
}

}  // namespace
