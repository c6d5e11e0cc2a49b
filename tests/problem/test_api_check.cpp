// The argument checkers: what each accepts, the line each prints with the
// position of the offending entry, and the negated or positive status.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "problem/model/api_check.h"
#include "problem/mip_data/general_constraints.h"
#include "runtime/env.h"
#include "runtime/message.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// A message destination that keeps what is printed. put has the callback's shape and gets the
// Capture back through the untyped handle. It appends, so several lines printed by one call all
// stay visible in text.
struct Capture {
  std::string text;
  static void put(void *h, const char *msg) { static_cast<Capture *>(h)->text += msg; }
};

class CheckerTest : public ::testing::Test {
 protected:
  // The destination goes on channel 0, where the checkers print their error lines. cap is a member
  // of the fixture, so the handle registered here stays valid for the whole test body.
  void SetUp() override { ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[0], &cap, Capture::put), 0); }
  // Hands over the text gathered since the last call and empties the buffer. An expectation on
  // take() therefore also covers the calls made since the previous take(), which is how the tests
  // show that a status came without a line.
  std::string take() {
    std::string t = cap.text;
    cap.text.clear();
    return t;
  }
  vtest::TestEnv env;
  Capture cap;
};

const double kTrueInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST_F(CheckerTest, IndexRangeNamesThePositionNotTheValue) {
  // The bad value is 7 and stands at position 3, so the expected lines can tell a printed position
  // from a printed value.
  const int ind[] = {0, 1, 2, 7, 4};
  EXPECT_EQ(api_check_index_range(env, 'c', 5, 5, ind), -1201);
  EXPECT_EQ(take(), "VIRNO Error  1201: Column index 3 out of range.\n");
  EXPECT_EQ(api_check_index_range(env, 'r', 5, 5, ind), -1203);
  EXPECT_EQ(take(), "VIRNO Error  1203: Row index 3 out of range.\n");
  EXPECT_EQ(api_check_index_range(env, 'n', 5, 5, ind), -1230);
  EXPECT_EQ(take(), "VIRNO Error  1230: Node index 3 out of range.\n");
  EXPECT_EQ(api_check_index_range(env, 'a', 5, 5, ind), -1231);
  EXPECT_EQ(take(), "VIRNO Error  1231: Arc index 3 out of range.\n");
  // Any other letter: 1200 and nothing printed (the caller's report prints it).
  EXPECT_EQ(api_check_index_range(env, 'x', 5, 5, ind), 1200);
  // With a count of 3 the entries 0, 1, 2 are looked at and the 7 behind them is not.
  EXPECT_EQ(api_check_index_range(env, 'c', 5, 3, ind), 0);
  EXPECT_EQ(api_check_index_range(env, 'c', 5, 5, nullptr), 0);
  EXPECT_EQ(take(), "");
}

TEST_F(CheckerTest, IndexArrayRepeatsAndIntervals) {
  const int rep[] = {3, 1, 3};
  // The index 3 stands at positions 0 and 2. A repeat gives the positive status 1222, and the
  // empty take() further down shows that no line is printed for it.
  EXPECT_EQ(api_check_index_array(env, 'c', 5, 3, rep), 1222);
  const int fine[] = {4, 0, 3};
  EXPECT_EQ(api_check_index_array(env, 'c', 5, 3, fine), 0);
  // Basis heads: low = -rows - 1 = -4, high = columns = 10.
  const int heads[] = {-3, 9, 0};
  // Both ends of the interval are exclusive: -3 and 9 pass here, while -4 and 10 are refused
  // below. An entry at or under the low end is reported as a row, one at or over the high end as a
  // column.
  EXPECT_EQ(api_check_index_interval(env, 'c', -4, 10, 3, heads), 0);
  EXPECT_EQ(take(), "");
  const int low[] = {0, -4};
  EXPECT_EQ(api_check_index_interval(env, 'c', -4, 10, 2, low), -1203);
  EXPECT_EQ(take(), "VIRNO Error  1203: Row index 1 out of range.\n");
  const int high[] = {10};
  EXPECT_EQ(api_check_index_interval(env, 'c', -4, 10, 1, high), -1201);
  EXPECT_EQ(take(), "VIRNO Error  1201: Column index 0 out of range.\n");
}

// A NaN anywhere is reported before an infinity that stands earlier.
TEST_F(CheckerTest, NumericRules) {
  const double vals[] = {kTrueInf, 1, 2, 3, 4, kNaN};
  EXPECT_EQ(api_check_finite(env, 6, vals), -1225);
  EXPECT_EQ(take(), "VIRNO Error  1225: Numeric entry is not a double precision number (NaN).\n");
  const double inf[] = {1, -kTrueInf};
  EXPECT_EQ(api_check_finite(env, 2, inf), -1233);
  EXPECT_EQ(take(), "VIRNO Error  1233: Numeric entry is \"-inf\".\n");
  // The weaker checker lets infinities through and objects to NaN alone.
  EXPECT_EQ(api_check_no_nan(env, 2, inf), 0);
  EXPECT_EQ(api_check_no_nan(env, 6, vals), -1225);
  take();
  EXPECT_EQ(api_check_finite(env, 0, nullptr), 0);
  EXPECT_EQ(api_check_name_array(env, 3, nullptr), 0);
}

// The letter checkers stop at the first bad entry.
TEST_F(CheckerTest, CharacterAndValueCheckers) {
  // In each of these arrays the bad entry is the last one, so a case with a count one shorter must
  // pass. They are static so that the lambdas below can use them without a capture and still
  // convert to plain function pointers.
  static const char senses[] = {'L', 'R', 'X'};
  static const char lu[] = {'L', 'B', 'u'};
  static const char ctypes[] = {'C', 'B', 'I', 'S', 'N', 'D'};
  static const char sos[] = {'1', '3'};
  static const int pri[] = {0, 5, -1};
  static const int dir[] = {-1, 0, 1, 2};
  static const int stat[] = {0, 1, 2, 3, 4};
  struct Case {
    int (*run)(Environment *);
    int status;
    const char *line;
  };
  const Case cases[] = {
      {[](Environment *e) { return api_check_senses(e, 3, senses); }, -1215,
       "VIRNO Error  1215: Illegal sense entry 2.\n"},
      {[](Environment *e) { return api_check_bound_types(e, 3, lu); }, -1229,
       "VIRNO Error  1229: Illegal bound change specified by entry 2.\n"},
      {[](Environment *e) { return api_check_ctypes(e, 6, ctypes); }, -3021,
       "VIRNO Error  3021: Illegal ctype entry 5.\n"},
      {[](Environment *e) { return api_check_sos_types(e, 2, sos); }, -3009,
       "VIRNO Error  3009: Illegal sostype entry 1.\n"},
      {[](Environment *e) { return api_check_priorities(e, 3, pri); }, -3006,
       "VIRNO Error  3006: Negative priority entry 2.\n"},
      {[](Environment *e) { return api_check_directions(e, 4, dir); }, -3007,
       "VIRNO Error  3007: Illegal direction entry 3.\n"},
      {[](Environment *e) { return api_check_basis_status(e, 5, stat); }, -1253,
       "VIRNO Error  1253: Invalid status entry 4 for basis specification.\n"},
      {[](Environment *e) { return api_check_range_array_given(e, 3, senses, nullptr); }, -1003,
       "VIRNO Error  1003: Bad argument to Callable Library routine.\n"},
      {[](Environment *e) { return api_check_senses(e, 2, senses); }, 0, ""},
      {[](Environment *e) { return api_check_ctypes(e, 5, ctypes); }, 0, ""},
      {[](Environment *e) { return api_check_basis_status(e, 4, nullptr); }, 0, ""},
  };
  for (const Case &c : cases) {
    // The range-array case fails because senses holds an 'R' at position 1 while the range array
    // is null. The last three cases pass, two by a count that stops before the bad entry and one
    // by a null array.
    EXPECT_EQ(c.run(env), c.status) << c.line;
    EXPECT_EQ(take(), c.line);
  }
}

TEST_F(CheckerTest, SparseMatrix) {
  // The third list would begin at 2, before the second one's 4, so entry 2 is the one named.
  const int64_t beg[] = {0, 4, 2};
  const int ind[] = {0, 1, 2, 3, 4, 0};
  const double val[] = {1, 1, 1, 1, 1, 1};
  EXPECT_EQ(api_check_sparse_matrix(env, 'c', 5, 3, 6, beg, ind, val), -1226);
  EXPECT_EQ(take(), "VIRNO Error  1226: Array entry 2 not ascending.\n");
  const int64_t ok[] = {0, 3};
  EXPECT_EQ(api_check_sparse_matrix(env, 'c', 5, 2, 6, ok, ind, val), 0);
  // The second list would begin at 7 although there are 6 entries. The next take() holds just the
  // 1203 line, so this 1200 prints nothing.
  const int64_t over[] = {0, 7};
  EXPECT_EQ(api_check_sparse_matrix(env, 'c', 5, 2, 6, over, ind, val), 1200);
  EXPECT_EQ(api_check_sparse_matrix(env, 'r', 4, 2, 6, ok, ind, val), -1203);
  EXPECT_EQ(take(), "VIRNO Error  1203: Row index 4 out of range.\n");
  // A repeat within one list: 1222 without a line, accepted by the repeats form.
  const int rep[] = {3, 1, 3, 0, 1, 2};
  // The first list is {3, 1, 3} and repeats 3. The index 1 also stands in the second list, which
  // is no repeat because each list is judged by itself.
  EXPECT_EQ(api_check_sparse_matrix(env, 'c', 5, 2, 6, ok, rep, val), 1222);
  EXPECT_EQ(api_check_sparse_matrix_repeats_ok(env, 'c', 5, 2, 6, ok, rep, val), 0);
  const double bad[] = {1, kTrueInf, 1, 1, 1, kNaN};
  EXPECT_EQ(api_check_sparse_matrix(env, 'c', 5, 2, 6, ok, ind, bad), -1225);
  // A zero entry count is accepted although the begins reach 3 and the values hold a NaN, and a
  // null value array is accepted as well.
  EXPECT_EQ(api_check_sparse_matrix(env, 'c', 5, 2, 0, ok, ind, bad), 0);
  EXPECT_EQ(api_check_sparse_matrix(env, 'c', 5, 2, 6, ok, ind, nullptr), 0);
  take();
}

// The scratch copy that finds a repeat is sized by the lists out of order;
// a longer list in increasing order beside them is not copied into it.
TEST_F(CheckerTest, RepeatSearchSkipsLongerListsInOrder) {
  const int64_t beg[] = {0, 6};
  // The first list is the six increasing entries and the second is {2, 1}, so the scratch copy
  // needs room for two. Indices shared between the two lists do not count as a repeat; below, {1,
  // 1} does.
  const int sorted_then_short[] = {0, 1, 2, 3, 4, 5, 2, 1};
  EXPECT_EQ(api_lists_repeat_an_index(env, 2, 8, beg, sorted_then_short), 0);
  const int sorted_then_repeat[] = {0, 1, 2, 3, 4, 5, 1, 1};
  EXPECT_EQ(api_lists_repeat_an_index(env, 2, 8, beg, sorted_then_repeat), 1);
}

TEST_F(CheckerTest, CountedMatrix) {
  const int64_t beg[] = {0, 2, 4};
  // List 1 begins at 2 and with 3 entries runs to 5, past the begin of list 2 at 4.
  const int cnt[] = {2, 3, 1};
  const int ind[] = {0, 1, 2, 3, 0, 0};
  const double val[] = {1, 1, 1, 1, 1, 1};
  // Every overlapping list is printed before the call fails.
  EXPECT_EQ(api_check_sparse_matrix_counted(env, 'r', 4, 3, beg, cnt, ind, val), -1228);
  EXPECT_EQ(take(), "VIRNO Error  1228: Count entry 1 specifies overlapping entries.\n");
  // A count of 5 is more than the 4 indices there are. It would overlap list 2 as well, but the
  // 1227 line is the one printed.
  const int big[] = {2, 5, 1};
  EXPECT_EQ(api_check_sparse_matrix_counted(env, 'r', 4, 3, beg, big, ind, val), -1227);
  EXPECT_EQ(take(), "VIRNO Error  1227: Count entry 1 negative or larger than allowed.\n");
  // The lists cover entries 0-1, 2-3 and 4. Entry 5 belongs to none of them, which the counted
  // form allows.
  const int good[] = {2, 2, 1};
  EXPECT_EQ(api_check_sparse_matrix_counted(env, 'r', 4, 3, beg, good, ind, val), 0);
  const int dup[] = {1, 1, 2, 3, 0, 0};
  EXPECT_EQ(api_check_sparse_matrix_counted(env, 'r', 4, 3, beg, good, dup, val), 1222);
  const int out[] = {0, 1, 2, 9, 0, 0};
  EXPECT_EQ(api_check_sparse_matrix_counted(env, 'r', 4, 3, beg, good, out, val), -1203);
  EXPECT_EQ(take(), "VIRNO Error  1203: Row index 3 out of range.\n");
}

// A problem of the fixture's environment with 4 columns, 4 rows (kind 3) and
// 2 SOS sets (kind 5): the objects the group checker counts per kind.
struct GroupProblem {
  // Builds the problem through the exported functions on the fixture's environment, hence the
  // cast. A GroupProblem is a local of the test body, so its destructor frees the problem before
  // the fixture's environment goes.
  explicit GroupProblem(Environment *e) : env(reinterpret_cast<VRNENVptr>(e)) {
    int st = 0;
    lp = VRNcreateprob(env, &st, "groups");
    EXPECT_EQ(st, 0);
    const std::vector<std::vector<double>> rows = {{1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}, {1, 0, 0, 1}};
    EXPECT_EQ(vtest::copy_dense_lp(env, lp, 1, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, rows, "LLLL", {1, 1, 1, 1}),
              0);
    const char types[] = {'1', '1'};
    // Set 0 holds columns 0 and 1, set 1 holds columns 2 and 3.
    const int beg[] = {0, 2}, ind[] = {0, 1, 2, 3};
    const double w[] = {1, 2, 1, 2};
    EXPECT_EQ(VRNaddsos(env, lp, 2, 4, types, beg, ind, w, nullptr), 0);
  }
  ~GroupProblem() { VRNfreeprob(env, &lp); }
  VRNENVptr env;
  VRNLPptr lp = nullptr;
};

TEST_F(CheckerTest, ConstraintGroups) {
  GroupProblem p(env);
  const int64_t beg[] = {0, 2};
  // Group 0 is entries 0 and 1, group 1 is entries 2 and 3. The index 1 occurs twice in group 1,
  // once as a set (kind 5) and once as a row (kind 3), so these are two objects and not a repeat.
  const int ind[] = {2, 0, 1, 1};
  const char kinds[] = {3, 3, 5, 3};
  EXPECT_EQ(api_check_constraint_groups(env, p.lp, 2, 4, beg, ind, kinds), 0);
  // Row 2 named twice in one group, or in two groups.
  const int twice[] = {2, 2, 1, 0};
  EXPECT_EQ(api_check_constraint_groups(env, p.lp, 2, 4, beg, twice, kinds), 1222);
  // With no kinds array the two entries 2 still count as one object, found although they stand in
  // different groups.
  const int across[] = {2, 0, 1, 2};
  EXPECT_EQ(api_check_constraint_groups(env, p.lp, 2, 4, beg, across, nullptr), 1222);
  const int far[] = {2, 0, 2, 1};
  EXPECT_EQ(api_check_constraint_groups(env, p.lp, 2, 4, beg, far, kinds), 1200);   // SOS 2 of 2
  const char bad[] = {3, 10, 3, 3};
  EXPECT_EQ(api_check_constraint_groups(env, p.lp, 2, 4, beg, ind, bad), -1212);
  EXPECT_EQ(take(), "VIRNO Error  1212: Unsupported constraint type was used.\n");
  const int64_t desc[] = {2, 0};
  EXPECT_EQ(api_check_constraint_groups(env, p.lp, 2, 4, desc, ind, kinds), -1226);
  take();
}

// Each object named is counted in the problem given: an index past the
// problem's rows, columns or sets of its kind is refused with 1200 (a kind
// the problem holds none of, and any kind without a valid problem, included),
// and one object named twice with 1222.
TEST_F(CheckerTest, ConstraintGroupsCountTheProblemsObjects) {
  GroupProblem p(env);
  struct Case {
    const char *name;
    std::vector<int> ind;
    std::vector<char> kinds;
    bool problem;
    int status;
  };
  // Each case is split after its second entry. The bounds case names column 3 by kinds 1 and 2:
  // its lower and its upper bound are separate objects, so that is no repeat.
  const Case cases[] = {
      {"rows and sets in range", {3, 0, 1, 0}, {3, 3, 5, 5}, true, 0},
      {"bounds of columns in range", {3, 3, 0, 2}, {1, 2, 1, 2}, true, 0},
      {"row past the rows", {4, 0, 1, 0}, {3, 3, 5, 5}, true, 1200},
      {"negative row", {-1, 0, 1, 0}, {3, 3, 5, 5}, true, 1200},
      {"set past the sets", {3, 0, 2, 0}, {3, 3, 5, 5}, true, 1200},
      {"upper bound past the columns", {0, 1, 4, 2}, {1, 1, 2, 2}, true, 1200},
      {"no quadratic constraint", {0, 1, 0, 2}, {3, 3, 4, 3}, true, 1200},
      {"no indicator", {0, 1, 0, 2}, {3, 3, 6, 3}, true, 1200},
      {"set named twice", {3, 1, 1, 0}, {3, 5, 5, 3}, true, 1222},
      {"lower bound twice across groups", {2, 0, 1, 2}, {1, 1, 1, 1}, true, 1222},
      {"no problem", {0, 1, 2, 3}, {3, 3, 3, 3}, false, 1200},
  };
  const int64_t beg[] = {0, 2};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(api_check_constraint_groups(env, c.problem ? p.lp : nullptr, 2, 4, beg, c.ind.data(), c.kinds.data()),
              c.status);
  }
  // Neither 1200 nor 1222 prints a line here; one take() after the loop checks this for all cases
  // together.
  EXPECT_EQ(take(), "");
}

}  // namespace
