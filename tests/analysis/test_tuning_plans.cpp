// The tuning plans and the best-test report on made-up results: which test
// wins under each measure and goal, the closing lines, the branches of the MIP
// plan and the named tests each adds, the short-test walk with its
// combinations and long tests, and the LP and QP method plans.  Batches are
// "run" by a stand-in runner that fills the records from a table, so no
// optimizer runs; every expected value is worked out from the rules by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analysis/tuning.h"
#include "analysis/tuning_plans.h"
#include "runtime/env.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "runtime/paramset.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using Settings = std::map<int, double>;   // parameter number -> value

constexpr int MIP_METHOD = 12;   // the solution method of a MIP run

// Merges the three typed lists of a set into one map, so a test can state its expected settings
// without caring about the type or the order in which they were added. A null set gives the same
// empty map as an empty set; where that difference matters the caller has to check the pointer.
Settings settings_of(const ParamSet *p) {
  Settings s;
  if (!p) return s;
  for (int i = 0; i < p->ints.count; ++i) s[p->ints.numbers[i]] = p->ints.values[i];
  // Long values are stored as double, which is exact for values of the size used here.
  for (int i = 0; i < p->longs.count; ++i) s[p->longs.numbers[i]] = static_cast<double>(p->longs.values[i]);
  for (int i = 0; i < p->doubles.count; ++i) s[p->doubles.numbers[i]] = p->doubles.values[i];
  return s;
}

struct TestDef {
  std::string name;
  Settings settings;
  // Two definitions are equal when the name and the whole settings map agree, so an extra setting
  // fails the comparison just as a missing one does.
  bool operator==(const TestDef &o) const { return name == o.name && settings == o.settings; }
};
// GoogleTest finds this function by its argument type and uses it to show a failing comparison as
// readable text such as easy{...}.
void PrintTo(const TestDef &t, std::ostream *os) {
  *os << t.name << "{";
  for (const auto &[k, v] : t.settings) *os << k << "=" << v << " ";
  *os << "}";
}

std::vector<TestDef> tests_of(const TuningTestList *list, int first = 0) {
  std::vector<TestDef> v;
  for (int t = first; list && t < list->count; ++t) v.push_back({list->names[t], settings_of(list->settings[t])});
  return v;
}

// A problem set of n problems of the given kind (no problem objects: nothing is run).
struct FakeSet {
  // Every entry gets the same size and kind, so the flags of the set follow directly from the
  // arguments and agree with the entries.
  explicit FakeSet(int n, int cols = 100, int rows = 50, bool mip = true, bool qcp = false) : entries(n) {
    for (auto &e : entries) {
      // The entry is cleared first, so it has no problem object. Only code that reads sizes and
      // kinds can work with such a set.
      e = TuningProblemEntry{};
      e.num_cols = cols;
      e.num_rows = rows;
      e.is_mip = mip;
      e.is_qcp = qcp;
    }
    set.count = n;
    set.capacity = n;
    set.all_mip = mip;
    set.all_qcp = qcp;
    set.all_qp = 0;
    set.any_non_lp = mip || qcp;
    // The set points into the vector's storage. The vector must not be resized after this, and the
    // object must stay where it was built, as it does inside Table and PlanFixture.
    set.entries = entries.data();
  }
  std::vector<TuningProblemEntry> entries;
  TuningProblemSet set{};
};

// A record: solved or not, its measure, and the MIP figures the plans read.
struct Run {
  // The order of these fields matters: the helpers and tables below build a Run by position, as
  // status, measure, method, gap.
  int status = VRNMIP_OPTIMAL;
  double measure = 1.0;
  int method = MIP_METHOD;
  double gap = 0.0;
  double objective = 0.0;
  double bound = 0.0;
  int64_t nodes = 0;
};

// Clears the whole record before setting the known figures, so fields the test doesn't mention,
// such as the root times, are 0 and can't influence a choice by accident.
void fill(TuningRunRecord *r, const Run &run) {
  *r = TuningRunRecord{};
  // Without this mark the record counts as missing, however good its other figures are.
  r->filled = 1;
  r->status = run.status;
  r->measure = run.measure;
  r->method = run.method;
  r->gap = run.gap;
  r->objective = run.objective;
  r->best_bound = run.bound;
  r->nodes = run.nodes;
  // 0 marks a run with search statistics and -1 one without, so a simplex run in a table is not
  // taken for a MIP run.
  r->run_records_less_one = run.method == MIP_METHOD ? 0 : -1;
  r->incumbent_found_at = -1;
  r->cuts_added = 0;
}

// A results table with one row of runs per test (an empty Run list: no records).
struct Table {
  // Builds the list first, then a results table of problems by tests, then fills it from the rows.
  // Row t is test t, and run p in it is the run on problem p. The comparison functions need only
  // the results, since these lead back to the list.
  Table(Environment *env_, const std::vector<std::pair<std::string, std::vector<Run>>> &rows, int problems)
      : env(env_), fs(problems) {
    int st = 0;
    list = tune_create_test_list(env, &st);
    EXPECT_EQ(st, 0);
    ParamSet *work = prm_create_param_set(env, 10, 10, &st);
    for (size_t t = 0; t < rows.size(); ++t) {
      // One work set is reused for all rows and freed before the results are read, so the list has
      // to keep its own copy of each test's settings.
      prm_set_clear(work);
      // Each test but the first carries one setting, so its copy can be told apart.
      if (t > 0) {
        // The value of VARSEL equals the test's index. When a winner's settings are handed back,
        // {VARSEL: 2} can therefore come from test 2 only, and an empty set from test 0.
        EXPECT_EQ(prm_set_put_int(env, work, VRN_PARAM_VARSEL, static_cast<int>(t)), 0);
      }
      EXPECT_EQ(tune_add_test(env, list, work, rows[t].first.c_str()), 0);
    }
    prm_free_param_set(env, &work);
    results = tune_create_results(env, &fs.set, list, problems, static_cast<int>(rows.size()), &st);
    EXPECT_EQ(st, 0);
    for (size_t t = 0; t < rows.size(); ++t) {
      // The loop follows the length of the row, not the number of problems, so an empty row leaves
      // its records unfilled. This is how a case describes a test that was not run.
      for (size_t p = 0; p < rows[t].second.size(); ++p) {
        TuningRunRecord *r = tune_results_record(env, results, static_cast<int>(t), static_cast<int>(p), &st);
        EXPECT_NE(r, nullptr);
        if (r) fill(r, rows[t].second[p]);
      }
    }
  }
  ~Table() {
    // The results refer to the list, so they are released before it.
    tune_free_results(env, &results);
    tune_free_test_list(env, &list);
  }
  Environment *env;
  FakeSet fs;
  TuningTestList *list = nullptr;
  TuningResults *results = nullptr;
};

Run solved(double m) { return Run{VRNMIP_OPTIMAL, m}; }
// The status means a time limit with a feasible point, so the run counts as unsolved. Its measure
// is then only a lower bound on the true time, and its gap becomes what tests are compared by when
// no run is solved.
Run limited(double m, double gap = 0.5) {
  Run r{VRNMIP_TIME_LIM_FEAS, m};
  r.gap = gap;
  return r;
}

// What the results channel receives while the object lives.
struct ResultsCapture {
  explicit ResultsCapture(Environment *e) : env(e) {
    // The address of the sink identifies the destination. The destructor passes the same function
    // and address, so the channel no longer leads to the sink once it is gone. The object has to
    // be declared after the environment so that it ends first.
    EXPECT_EQ(msg_add_func_dest(env, env->channel_ptr[2], &sink, &vtest::Sink::put), 0);
  }
  ~ResultsCapture() { msg_del_func_dest(env, env->channel_ptr[2], &sink, &vtest::Sink::put); }
  Environment *env;
  vtest::Sink sink;
};

// ---------------------------------------------------------------------------
// Best test

struct BestCase {
  // The label is also what GoogleTest prints for the parameter through PrintTo.
  const char *what;
  int measure;
  int goal;
  // One row for each test, "defaults" first. The number of runs in the first row is taken as the
  // number of problems.
  std::vector<std::pair<std::string, std::vector<Run>>> rows;
  int best;   // -1: none
};

void PrintTo(const BestCase &c, std::ostream *os) { *os << c.what; }

// The measure is 1 in every such run, so time can't separate the tests and only the gap, objective
// or bound named by the goal decides.
Run mip_obj(double objective, double bound, double gap = 0.0) {
  Run r = solved(1.0);
  r.objective = objective;
  r.bound = bound;
  r.gap = gap;
  return r;
}
// An LP stopped by its limit. The gap of 1e75 stands for no usable gap, so the rule that compares
// gaps when nothing is solved has nothing to work with.
Run lp_limited(double m) {
  Run r{VRN_STAT_ABORT_TIME_LIM, m, VRN_ALG_DUAL, 1e75};
  return r;
}

class BestTest : public ::testing::TestWithParam<BestCase> {};

TEST_P(BestTest, ChoosesByMeasureAndGoal) {
  // Each case goes through two calls on the same table: the choice by itself, and the report,
  // which must arrive at the same winner and return its settings.
  const BestCase &c = GetParam();
  vtest::TestEnv env;
  ASSERT_EQ(env.status, 0);
  const int problems = static_cast<int>(c.rows[0].second.size());
  Table t(env, c.rows, problems);
  // The start value is neither a test index nor -1, so an expected -1 must have been written by
  // the call.
  int best = -2;
  ASSERT_EQ(tune_choose_best_test(env, t.results, c.measure, c.goal, &best), 0);
  EXPECT_EQ(best, c.best);
  ParamSet *tuned = nullptr;
  ASSERT_EQ(tune_report_best_test(env, t.results, problems, 1, c.measure, c.goal, &tuned), 0);
  if (c.best < 0) {
    // No winner means no set at all. An empty set would instead say that "defaults" won.
    EXPECT_EQ(tuned, nullptr);
  } else {
    // The tuned settings are a copy of the winner's (test t > 0 carries VARSEL = t).
    EXPECT_EQ(settings_of(tuned), settings_of(t.list->settings[c.best]));
    // The caller gets a set of its own to free, while the list keeps the original. Handing out the
    // list's pointer would free it twice.
    EXPECT_NE(tuned, t.list->settings[c.best]);
  }
  // This also runs when no test won, with tuned still null.
  prm_free_param_set(env, &tuned);
}

// Under the average measure a test is rated by the geometric mean of test 0's time over its own,
// and it must beat the best so far by a factor of 1.005. Under min-max the worst run counts. The
// two differ when nothing beats the defaults: the average measure returns 0, while min-max returns
// -1 if the defaults solved everything. When runs are unsolved, min-max can return 0 as well,
// because it then counts unsolved runs with test 0 included.
INSTANTIATE_TEST_SUITE_P(
    Rules, BestTest,
    ::testing::Values(
        // Mean speed-up of "b": sqrt(10/5 * 20/20) = 1.414 > 1.005.
        BestCase{"average, sqrt 2 faster", VRN_TUNE_AVERAGE, 0,
                 {{"defaults", {solved(10), solved(20)}}, {"b", {solved(5), solved(20)}}}, 1},
        BestCase{"average, exactly as fast", VRN_TUNE_AVERAGE, 0,
                 {{"defaults", {solved(10), solved(20)}}, {"b", {solved(10), solved(20)}}}, 0},
        // 10 / 9.96 = 1.00402, inside the margin; 10 / 9.94 = 1.00604, outside it.
        BestCase{"average, 0.4 percent faster", VRN_TUNE_AVERAGE, 0,
                 {{"defaults", {solved(10)}}, {"b", {solved(9.96)}}}, 0},
        BestCase{"average, 0.6 percent faster", VRN_TUNE_AVERAGE, 0,
                 {{"defaults", {solved(10)}}, {"b", {solved(9.94)}}}, 1},
        // A later test must beat the best so far, not test 0: c's mean 1.0065 is not
        // above 1.005 times b's 1.00604.
        BestCase{"average, margin against the best so far", VRN_TUNE_AVERAGE, 0,
                 {{"defaults", {solved(10)}}, {"b", {solved(9.94)}}, {"c", {solved(9.935)}}}, 1},
        // Both under 0.05 count as 0.05: a tie.
        BestCase{"average, below the time floor", VRN_TUNE_AVERAGE, 0,
                 {{"defaults", {solved(0.04)}}, {"b", {solved(0.01)}}}, 0},
        // 10/1 * 0.1 (the unsolved run) = 1: mean 1, not above 1.005.
        BestCase{"average, an unsolved run counts 0.1", VRN_TUNE_AVERAGE, 0,
                 {{"defaults", {solved(10), solved(10)}}, {"b", {solved(1), limited(10)}}}, 0},
        // Every run limited: mean gaps 0.4 and 0.2.
        BestCase{"average, all limited: smallest mean gap", VRN_TUNE_AVERAGE, 0,
                 {{"defaults", {limited(100, 0.5), limited(100, 0.3)}},
                  {"b", {limited(100, 0.2), limited(100, 0.2)}}},
                 1},
        // The same under goal 1 (time only): defaults first at mean 0.1, b ties it.
        BestCase{"average, all limited, goal 1", VRN_TUNE_AVERAGE, 1,
                 {{"defaults", {limited(100, 0.5), limited(100, 0.3)}},
                  {"b", {limited(100, 0.2), limited(100, 0.2)}}},
                 0},
        BestCase{"average, all LP runs limited: none", VRN_TUNE_AVERAGE, 0,
                 {{"defaults", {lp_limited(100)}}, {"b", {lp_limited(100)}}}, -1},
        // Worst runs 20 and 19 < 20 / 1.005 = 19.90; c's 19.95 is not below 19.
        BestCase{"min-max, faster worst run", VRN_TUNE_MINMAX, 0,
                 {{"defaults", {solved(10), solved(20)}},
                  {"b", {solved(5), solved(19)}},
                  {"c", {solved(4), solved(19.95)}}},
                 1},
        BestCase{"min-max, defaults fastest on its worst problem", VRN_TUNE_MINMAX, 0,
                 {{"defaults", {solved(10), solved(20)}}, {"b", {solved(5), solved(21)}}}, -1},
        // Nobody solved everything: fewest unsolved, test 0 included, earlier on ties.
        BestCase{"min-max, fewest unsolved keeps test 0", VRN_TUNE_MINMAX, 0,
                 {{"defaults", {solved(10), limited(10)}},
                  {"b", {limited(10), limited(10)}},
                  {"c", {solved(5), Run{VRNMIP_ABORT_FEAS, 3}}}},
                 0},
        BestCase{"min-max, fewest unsolved", VRN_TUNE_MINMAX, 0,
                 {{"defaults", {limited(10), limited(10)}},
                  {"b", {limited(10), limited(10)}},
                  {"c", {solved(5), Run{VRNMIP_ABORT_FEAS, 3}}}},
                 2},
        // All limited: worst gaps 0.5 and 0.4 < 0.5 / 1.005.
        BestCase{"min-max, all limited: smallest worst gap", VRN_TUNE_MINMAX, 0,
                 {{"defaults", {limited(10, 0.5), limited(10, 0.3)}},
                  {"b", {limited(10, 0.2), limited(10, 0.4)}}},
                 1},
        // Goal 2 (gap): means 0.3 and 0.2.
        BestCase{"average, goal gap", VRN_TUNE_AVERAGE, 2,
                 {{"defaults", {mip_obj(1, 0, 0.2), mip_obj(1, 0, 0.4)}},
                  {"b", {mip_obj(1, 0, 0.1), mip_obj(1, 0, 0.3)}}},
                 1},
        // Goal 3 (objective): problem 0 reference 8: (10-8)/8 = 0.25 and 0; problem 1
        // reference 20: 0 and 0.05.  Means 0.125 and 0.025.
        BestCase{"average, goal objective", VRN_TUNE_AVERAGE, 3,
                 {{"defaults", {mip_obj(10, 0), mip_obj(20, 0)}}, {"b", {mip_obj(8, 0), mip_obj(21, 0)}}}, 1},
        // Goal 4 (bound, larger is tighter): b's bounds 10 and 20 against 8 and 21;
        // the references are the negated bounds, below 1e-10, so the sums decide.
        BestCase{"average, goal bound", VRN_TUNE_AVERAGE, 4,
                 {{"defaults", {mip_obj(0, 8), mip_obj(0, 21)}}, {"b", {mip_obj(0, 10), mip_obj(0, 20)}}}, 1},
        // Worst relative bounds: defaults (10-8)/10 = 0.2, b (21-20)/21 = 0.048.
        BestCase{"min-max, goal bound", VRN_TUNE_MINMAX, 4,
                 {{"defaults", {mip_obj(0, 8), mip_obj(0, 21)}}, {"b", {mip_obj(0, 10), mip_obj(0, 20)}}}, 1},
        // Worst relative objectives 0.25 and 0.05 < 0.25 / 1.005: b is better
        // on its worst problem, though its value is below 0.1.
        BestCase{"min-max, goal objective", VRN_TUNE_MINMAX, 3,
                 {{"defaults", {mip_obj(10, 0), mip_obj(20, 0)}}, {"b", {mip_obj(8, 0), mip_obj(21, 0)}}}, 1},
        // b finds the best objective on every problem (worst 0): it wins.
        BestCase{"min-max, goal objective, best everywhere", VRN_TUNE_MINMAX, 3,
                 {{"defaults", {mip_obj(10, 0), mip_obj(21, 0)}}, {"b", {mip_obj(8, 0), mip_obj(20, 0)}}}, 1},
        // A simplex run turns any goal into time: b is faster (sqrt 2), though its gap is worse.
        BestCase{"goal ignored with a simplex run", VRN_TUNE_AVERAGE, 2,
                 {{"defaults", {Run{VRN_STAT_OPTIMAL, 10, VRN_ALG_DUAL, 0.1}, solved(20)}},
                  {"b", {Run{VRN_STAT_OPTIMAL, 5, VRN_ALG_DUAL, 0.9}, solved(20)}}},
                 1},
        BestCase{"no such measure", 3, 0, {{"defaults", {solved(10)}}, {"b", {solved(1)}}}, -1}));

// The closing lines, with "=" when every run of the test was solved and ">="
// otherwise; the value is the mean measure over the test's records times the
// problem count.
TEST(TuningReport, PrintsDefaultAndBestLines) {
  vtest::TestEnv env;
  ASSERT_EQ(env.status, 0);
  // The means are 15 and 12.5; multiplied by the two problems they give the 30.00 and 25.00
  // printed below.
  Table t(env, {{"defaults", {solved(10), solved(20)}}, {"faster", {solved(5), solved(20)}}}, 2);
  // The capture starts after the table is built, so it contains only what the report prints.
  ResultsCapture cap(env);
  ParamSet *tuned = nullptr;
  // The argument after the problem count selects the unit: 1 prints ticks and 0, further down,
  // prints seconds. The numbers are the same because the records have only one measure.
  ASSERT_EQ(tune_report_best_test(env, t.results, 2, 1, VRN_TUNE_AVERAGE, 0, &tuned), 0);
  EXPECT_EQ(cap.sink.all(),
            "\nDefault test: Deterministic time = 30.00 ticks\n"
            "Best test: 'faster'  Deterministic time = 25.00 ticks\n\n");
  // The returned set belongs to the test, so it is freed before the same pointer receives the next
  // one.
  prm_free_param_set(env, &tuned);
  cap.sink.lines.clear();
  ASSERT_EQ(tune_report_best_test(env, t.results, 2, 0, VRN_TUNE_AVERAGE, 0, &tuned), 0);
  EXPECT_EQ(cap.sink.all(), "\nDefault test: Time = 30.00 sec.\nBest test: 'faster'  Time = 25.00 sec.\n\n");
  prm_free_param_set(env, &tuned);
}

TEST(TuningReport, UnsolvedRunsGiveAtLeast) {
  vtest::TestEnv env;
  ASSERT_EQ(env.status, 0);
  // Every run limited: b has the smaller mean gap; both lines are lower bounds.
  Table t(env,
          {{"defaults", {limited(100, 0.5), limited(100, 0.3)}}, {"gapper", {limited(100, 0.2), limited(50, 0.2)}}},
          2);
  ResultsCapture cap(env);
  ParamSet *tuned = nullptr;
  ASSERT_EQ(tune_report_best_test(env, t.results, 2, 1, VRN_TUNE_AVERAGE, 0, &tuned), 0);
  // The means are 100 and 75 over two problems, so 200 and 150. The sign is decided for each line
  // by that test's own runs; here both tests have unsolved runs.
  EXPECT_EQ(cap.sink.all(),
            "\nDefault test: Deterministic time >= 200.00 ticks\n"
            "Best test: 'gapper'  Deterministic time >= 150.00 ticks\n\n");
  prm_free_param_set(env, &tuned);
}

TEST(TuningReport, DefaultsChosenDescribeBothLines) {
  vtest::TestEnv env;
  ASSERT_EQ(env.status, 0);
  // Fewest unsolved picks "defaults" itself (one unsolved run against two).
  Table t(env, {{"defaults", {solved(10), limited(30)}}, {"b", {limited(30), limited(30)}}}, 2);
  ResultsCapture cap(env);
  ParamSet *tuned = nullptr;
  // No test solved both problems, so min-max falls back to the number of unsolved runs, and test 0
  // may win under that rule.
  ASSERT_EQ(tune_report_best_test(env, t.results, 2, 1, VRN_TUNE_MINMAX, 0, &tuned), 0);
  // Both lines describe test 0: a mean of 20 over two problems gives 40, and the unsolved run
  // turns the sign into ">=".
  EXPECT_EQ(cap.sink.all(),
            "\nDefault test: Deterministic time >= 40.00 ticks\n"
            "Best test: 'defaults'  Deterministic time >= 40.00 ticks\n\n");
  // A win by "defaults" returns a set without settings, not a null pointer. A null pointer is what
  // a caller gets when no test was chosen.
  ASSERT_NE(tuned, nullptr);
  EXPECT_EQ(prm_set_count(tuned), 0);
  prm_free_param_set(env, &tuned);
}

TEST(TuningReport, SilentAtDisplayZeroAndWithoutBest) {
  vtest::TestEnv env;
  ASSERT_EQ(env.status, 0);
  Table t(env, {{"defaults", {solved(10)}}, {"b", {solved(5)}}}, 1);
  ResultsCapture cap(env);
  // The display parameter only silences the lines; the choice and the returned settings below are
  // the same as with output.
  ASSERT_EQ(prm_set_int(env, VRN_PARAM_TUNINGDISPLAY, 0), 0);
  ParamSet *tuned = nullptr;
  ASSERT_EQ(tune_report_best_test(env, t.results, 1, 1, VRN_TUNE_AVERAGE, 0, &tuned), 0);
  EXPECT_EQ(cap.sink.all(), "");
  // VARSEL 1 identifies test 1, which needs 5 against 10.
  EXPECT_EQ(settings_of(tuned), (Settings{{VRN_PARAM_VARSEL, 1}}));
  prm_free_param_set(env, &tuned);
  ASSERT_EQ(prm_set_int(env, VRN_PARAM_TUNINGDISPLAY, 1), 0);
  // With the display on again the same table prints under min-max: b's worst run of 5 is below 10
  // / 1.005 = 9.95, so there is a winner to report.
  ASSERT_EQ(tune_report_best_test(env, t.results, 1, 1, VRN_TUNE_MINMAX, 0, &tuned), 0);
  EXPECT_NE(cap.sink.all(), "");
  prm_free_param_set(env, &tuned);
  cap.sink.lines.clear();
  // Min-max where the defaults stay best: nothing chosen, nothing printed.
  Table u(env, {{"defaults", {solved(5)}}, {"b", {solved(10)}}}, 1);
  // Here b is slower, so min-max chooses nothing. Both lines are then left out, the one for the
  // default test included.
  ASSERT_EQ(tune_report_best_test(env, u.results, 1, 1, VRN_TUNE_MINMAX, 0, &tuned), 0);
  EXPECT_EQ(tuned, nullptr);
  EXPECT_EQ(cap.sink.all(), "");
}

// ---------------------------------------------------------------------------
// A stand-in runner: fills every unfilled record of the batch from `figures`
// and notes what it was asked to run.

TuningRunRecord mip_record(double measure) {
  // A solved MIP run with all bounds at 0, so the cut gain and the tree gain come out as 0 unless
  // a test sets the bounds. The size of 100 columns by 50 rows is too narrow for sifting to be
  // proposed.
  TuningRunRecord r{};
  r.filled = 1;
  r.status = VRNMIP_OPTIMAL;
  r.method = MIP_METHOD;
  r.measure = measure;
  // -1 means that no node is known at which the incumbent was found. Tests that need a heuristic
  // branch overwrite it.
  r.incumbent_found_at = -1;
  r.start_cols = 100;
  r.start_rows = 50;
  return r;
}

struct Batch {
  // Banner, first test and progress mode as the plan passed them; they are kept to check how the
  // plan drives the runner from batch to batch.
  int banner, first, mode;
  double limit;
  // Only the tests from first on, that is those the plan asked for in this batch.
  std::vector<TestDef> tests;
};

// Replaces the real runner behind the plans. A plan adds tests to a list and calls run; the
// records come from figures by test name and problem, and the plan then decides its next batch
// from them. The tests compare the collected batches with the expected course.
struct FakeRunner {
  std::function<TuningRunRecord(const std::string &name, int problem)> figures;
  std::vector<Batch> batches;
  int stop_at_batch = -1;   // this batch sets the tuning status to 1

  // The parameters are those of tune_run_tests with a handle in front, which brings back the
  // FakeRunner object to this static function. Arguments without a name are not checked by the
  // tests.
  static int run(void *h, Environment *env, TuningProblemSet *set, TuningTestList *list, int banner, int,
                 int first, double, double, double limit, Stopwatch *, int, int mode, double *,
                 TuningResults **results_p, int *tune_status) {
    FakeRunner *f = static_cast<FakeRunner *>(h);
    // The batch is noted before any record is filled, so it shows what was asked for even if a
    // later step fails.
    f->batches.push_back({banner, first, mode, limit, tests_of(list, first)});
    int st = 0;
    *tune_status = 0;
    // A table is made only when the plan hands in none. It has room for the tests known at that
    // moment; a plan that adds tests and passes the same table again depends on
    // tune_results_record to provide the further rows.
    if (!*results_p) *results_p = tune_create_results(env, set, list, set->count, list->count, &st);
    if (st) return st;
    for (int t = first; t < list->count; ++t) {
      for (int p = 0; p < set->count; ++p) {
        TuningRunRecord *r = tune_results_record(env, *results_p, t, p, &st);
        if (st) return st;
        // Records from earlier batches are left as they are. The plan for a fixed LP method starts
        // its second batch at test 0 again, and "defaults" keeps its first result there.
        if (!r->filled) *r = f->figures(list->names[t], p);
      }
    }
    // The batch was added above, so its index is the size less one: stop_at_batch 0 stops in the
    // first batch. The records are filled all the same, and the return value stays 0, since a stop
    // is reported only through the tuning status.
    if (static_cast<int>(f->batches.size()) - 1 == f->stop_at_batch) *tune_status = VRN_TUNE_ABORT;
    return 0;
  }
};

struct PlanFixture {
  // The problems have 100 columns and 50 rows. The flags choose the kind of set, which decides
  // whether tests meant for linear relaxations may be proposed.
  explicit PlanFixture(int problems = 1, bool mip = true, bool qcp = false) : fs(problems, 100, 50, mip, qcp) {}
  TuningPlanCall call(const ParamSet *fixed = nullptr, int measure = VRN_TUNE_AVERAGE, double limit = 1000) {
    // The call refers to the fixture's set, runner and status, so the fixture must outlive it. By
    // default the per-run limit is 1000 and the two overall limits are 1e75, which leaves the
    // per-run limit as the one that shapes the short tests.
    return TuningPlanCall{env, &fs.set, nullptr, fixed, nullptr, 1, 1e75, 1e75, limit, measure, 0, &status,
                          &FakeRunner::run, &runner};
  }
  vtest::TestEnv env;
  FakeSet fs;
  FakeRunner runner;
  // The plan writes the tuning status here. A stop is seen in this field, as the plan itself still
  // returns 0.
  int status = 0;
};

// Builds the set of parameters the user has fixed. The plans' filter looks at which numbers are
// present, so the values are placeholders; a test that depends on the fixed value, such as a fixed
// LPMETHOD, adds it separately. The caller frees the set.
ParamSet *fixed_set(Environment *env, std::initializer_list<int> numbers) {
  int st = 0;
  ParamSet *p = prm_create_param_set(env, 10, 10, &st);
  for (int n : numbers) {
    int type = 0;
    // The type decides which of the three lists takes the number, and each list has its own add
    // function.
    EXPECT_EQ(prm_get_param_type(env, n, &type), 0);
    if (type == VRN_PARAMTYPE_LONG) {
      EXPECT_EQ(prm_set_add_long(env, p, n, 0), 0);
    } else if (type == VRN_PARAMTYPE_DOUBLE) {
      EXPECT_EQ(prm_set_add_double(env, p, n, 0.5), 0);
    } else {
      EXPECT_EQ(prm_set_add_int(env, p, n, 0), 0);
    }
  }
  return p;
}

// ---------------------------------------------------------------------------
// MIP plan

struct BranchCase {
  // The time T used for the branch is the solved time plus the unsolved share times the per-run
  // limit, so a baseline that hit its limit still counts as a long run.
  double nodes, unsolved, solved_time, root_seconds, limit;
  int branch;
  // Zero unless a row gives it, in which case the root's ticks replace its seconds in the
  // comparison.
  int deterministic = 0;
  double root_ticks = 0;
};

TEST(MipPlan, BranchBySummary) {
  // The short tests need both 2000 nodes and T of at least 1. The root branch needs root + 0.01
  // above 0.6 * (T + 0.01); the small addition keeps tiny times from deciding. Of the remaining
  // rows, fewer than 10 nodes gives the few-node branch and 10 or more the many-node branch.
  const BranchCase cases[] = {
      {2000, 0, 1.0, 0, 1000, TUNE_BRANCH_SHORT},   // T = 1
      {1999, 0, 1.0, 0, 1000, TUNE_BRANCH_MANY},    // one node short of the short tests
      {2000, 0, 0.99, 0, 1000, TUNE_BRANCH_MANY},   // T below 1
      {2000, 0.5, 0, 0, 10, TUNE_BRANCH_SHORT},     // T = 0.5 * 10 from the unsolved runs
      {100, 0, 1.0, 0.6, 1000, TUNE_BRANCH_ROOT},   // 0.61 > 0.6 * 1.01 = 0.606
      {100, 0, 1.0, 0.59, 1000, TUNE_BRANCH_MANY},  // 0.60 < 0.606
      {9, 0, 1.0, 0, 1000, TUNE_BRANCH_FEW},
      {10, 0, 1.0, 0, 1000, TUNE_BRANCH_MANY},
      {5000, 0, 1.0, 5.0, 1000, TUNE_BRANCH_SHORT}, // the short tests come first
      // In ticks the root's ticks decide, never its seconds.
      {100, 0, 1.0, 0.6, 1000, TUNE_BRANCH_MANY, 1, 0.59},
      {100, 0, 1.0, 0, 1000, TUNE_BRANCH_ROOT, 1, 0.6},
  };
  for (const BranchCase &c : cases) {
    // All other fields are zero, so only the figures of the row can decide the branch.
    TestSummary s{};
    s.nodes = c.nodes;
    s.unsolved = c.unsolved;
    s.solved_time = c.solved_time;
    s.root_seconds = c.root_seconds;
    s.root_ticks = c.root_ticks;
    EXPECT_EQ(tune_mip_branch(&s, c.limit, c.deterministic), c.branch)
        << c.nodes << " nodes, root " << c.root_seconds << " sec. " << c.root_ticks << " ticks";
  }
}

struct NamedCase {
  const char *what;
  int branch;
  TestSummary s;
  // Settings for these parameters are removed from each proposed test, and a test with nothing
  // left is not added. "no_heuristic" with HEURFREQ fixed, for instance, still runs with VARSEL
  // alone, while the root tests disappear when STARTALG is fixed.
  std::vector<int> fixed;
  // Set for a quadratically constrained set, where the tests that choose an algorithm for the root
  // or the node LPs are left out.
  int all_qcp;
  // The expected tests in list order; order, names and settings all have to match.
  std::vector<TestDef> tests;
};
void PrintTo(const NamedCase &c, std::ostream *os) { *os << c.what; }

// Takes only the figures that the named tests depend on and leaves the rest, such as times and
// gaps, at zero. The branch is given by the case itself, so the times are not needed here.
TestSummary summary(double cols, double rows, double nodes, double cuts, double cut_gain, double tree_gain,
                    double incumbent, double iterations = 0) {
  TestSummary s{};
  s.start_cols = cols;
  s.start_rows = rows;
  s.nodes = nodes;
  s.cuts_added = cuts;
  s.cut_gain = cut_gain;
  s.tree_gain = tree_gain;
  s.incumbent_found_at = incumbent;
  s.iterations = iterations;
  s.count = 1;
  return s;
}

// The twelve settings of "aggressive_cuts", all at level 2.
const Settings AGGRESSIVE = {{VRN_PARAM_PROBE, 2},     {VRN_PARAM_FRACCUTS, 2},     {VRN_PARAM_FLOWPATHS, 2},
                             {VRN_PARAM_FLOWCOVERS, 2}, {VRN_PARAM_COVERS, 2},       {VRN_PARAM_GUBCOVERS, 2},
                             {VRN_PARAM_CLIQUES, 2},    {VRN_PARAM_MIRCUTS, 2},      {VRN_PARAM_IMPLBD, 2},
                             {VRN_PARAM_ZEROHALFCUTS, 2}, {VRN_PARAM_MCFCUTS, 2},    {VRN_PARAM_LANDPCUTS, 2}};
// The form of "easy" for a default run that added no cuts: with nothing to limit, the CUTPASS
// setting is pointless.
const TestDef EASY_NO_CUTS = {"easy", {{VRN_PARAM_HEURFREQ, 50}, {VRN_PARAM_VARSEL, 4}}};
// The form for a default run with cuts. With CUTPASS fixed by the user it is reduced to the
// settings of the form above.
const TestDef EASY = {"easy", {{VRN_PARAM_CUTPASS, 1}, {VRN_PARAM_HEURFREQ, 50}, {VRN_PARAM_VARSEL, 4}}};
// In the table this test stands where the incumbent was found neither at the root nor early nor
// late and the tree moved the bound. In the other many-node rows a heuristic test takes its place,
// or BRDIR is fixed.
const TestDef BRANCH_DIR = {"branch_dir", {{VRN_PARAM_BRDIR, 1}}};

class NamedTests : public ::testing::TestWithParam<NamedCase> {};

TEST_P(NamedTests, AddsTheBranchsTests) {
  const NamedCase &c = GetParam();
  vtest::TestEnv env;
  int st = 0;
  TuningTestList *list = tune_create_test_list(env, &st);
  ParamSet *work = prm_create_param_set(env, 10, 10, &st);
  ParamSet *fixed = fixed_set(env, {});
  for (int n : c.fixed) {
    // The numbers come from a vector, while fixed_set takes an initializer list, so one-element
    // sets are built and appended one after another.
    ParamSet *one = fixed_set(env, {n});
    ASSERT_EQ(prm_append_param_set(env, fixed, one), 0);
    prm_free_param_set(env, &one);
  }
  // The work set is scratch space in which each test is put together before it is added to the
  // list.
  ASSERT_EQ(tune_add_mip_named_tests(env, fixed, work, list, &c.s, c.branch, c.all_qcp), 0);
  EXPECT_EQ(tests_of(list), c.tests);
  prm_free_param_set(env, &fixed);
  prm_free_param_set(env, &work);
  tune_free_test_list(env, &list);
}

// The rows sit close to the limits of the rules. At least 1 cut allows "no_cuts" and at least 3
// "less_cuts"; more than 50 times as many columns as rows adds sifting, so 500 on 10 rows does
// not; more than 300 nodes separates "aggressive_cuts" from "more_gomory". A many-node row has at
// most one cut test. Names need not be unique, as the two "barrier_for_root" tests with different
// STARTALG values show.
INSTANTIATE_TEST_SUITE_P(
    Branches, NamedTests,
    ::testing::Values(
        // 1000 columns > 50 * 10 rows: a second "barrier_for_root" with sifting.
        NamedCase{"root, wide",
                  TUNE_BRANCH_ROOT,
                  summary(1000, 10, 5, 0, 0, 0, 0),
                  {},
                  0,
                  {{"primal_for_root", {{VRN_PARAM_STARTALG, 1}}},
                   {"barrier_for_root", {{VRN_PARAM_STARTALG, 4}}},
                   {"barrier_for_root", {{VRN_PARAM_STARTALG, 5}}}}},
        NamedCase{"root, 500 columns on 10 rows",
                  TUNE_BRANCH_ROOT,
                  summary(500, 10, 5, 0, 0, 0, 0),
                  {},
                  0,
                  {{"primal_for_root", {{VRN_PARAM_STARTALG, 1}}}, {"barrier_for_root", {{VRN_PARAM_STARTALG, 4}}}}},
        NamedCase{"root, start algorithm fixed", TUNE_BRANCH_ROOT, summary(1000, 10, 5, 0, 0, 0, 0),
                  {VRN_PARAM_STARTALG}, 0, {}},
        NamedCase{"root, quadratically constrained", TUNE_BRANCH_ROOT, summary(1000, 10, 5, 0, 0, 0, 0), {}, 1, {}},
        // 1 <= cuts < 3: "no_cuts" but not "less_cuts"; 10 * 10 rows > 50 columns.
        NamedCase{"few nodes, two cuts",
                  TUNE_BRANCH_FEW,
                  summary(50, 10, 3, 2, 0.1, 0, 0, 10),
                  {},
                  0,
                  {{"no_cuts", {{VRN_PARAM_CUTPASS, -1}, {VRN_PARAM_VARSEL, 4}}},
                   {"no_Gomory_cuts", {{VRN_PARAM_FRACCUTS, -1}}},
                   {"no_heuristic", {{VRN_PARAM_HEURFREQ, -1}, {VRN_PARAM_VARSEL, 4}}}}},
        // No node: no VARSEL; no bound movement: the node-LP test (primal).
        NamedCase{"few nodes, three cuts, no gain",
                  TUNE_BRANCH_FEW,
                  summary(50, 10, 0, 3, 0, 0, 0),
                  {},
                  0,
                  {{"no_cuts", {{VRN_PARAM_CUTPASS, -1}}},
                   {"less_cuts", {{VRN_PARAM_CUTPASS, 1}}},
                   {"no_Gomory_cuts", {{VRN_PARAM_FRACCUTS, -1}}},
                   {"node_lp_solve", {{VRN_PARAM_STARTALG, 1}, {VRN_PARAM_SUBALG, 1}}},
                   {"no_heuristic", {{VRN_PARAM_HEURFREQ, -1}}}}},
        NamedCase{"few nodes, quadratically constrained, no gain",
                  TUNE_BRANCH_FEW,
                  summary(100, 10, 0, 0, 0, 0, 0),
                  {},
                  1,
                  {{"no_heuristic", {{VRN_PARAM_HEURFREQ, -1}}}}},
        // Iterations 1000 > 3 * 101 + (sqrt(101) + 50) * 5 = 605.2; 100 > 50 * 1: sifting.
        NamedCase{"few nodes, heavy node LPs, wide",
                  TUNE_BRANCH_FEW,
                  summary(100, 1, 5, 0, 1, 1, 0, 1000),
                  {VRN_PARAM_HEURFREQ},
                  0,
                  {{"node_lp_solve", {{VRN_PARAM_STARTALG, 5}, {VRN_PARAM_SUBALG, 5}}},
                   {"no_heuristic", {{VRN_PARAM_VARSEL, 4}}}}},
        NamedCase{"many nodes, less cuts",
                  TUNE_BRANCH_MANY,
                  summary(100, 50, 500, 3, 0.1, 0.4, 100),
                  {},
                  0,
                  {EASY, {"less_cuts", {{VRN_PARAM_CUTPASS, -1}}}, BRANCH_DIR}},
        NamedCase{"many nodes, aggressive cuts",
                  TUNE_BRANCH_MANY,
                  summary(100, 50, 301, 0, 0.6, 0.1, 100),
                  {},
                  0,
                  {EASY_NO_CUTS, {"aggressive_cuts", AGGRESSIVE}, BRANCH_DIR}},
        // 300 nodes: not aggressive; cut gain above tree gain: more Gomory cuts.
        NamedCase{"many nodes, more gomory",
                  TUNE_BRANCH_MANY,
                  summary(100, 50, 300, 0, 0.6, 0.1, 100),
                  {},
                  0,
                  {EASY_NO_CUTS, {"more_gomory", {{VRN_PARAM_FRACCUTS, 2}}}, BRANCH_DIR}},
        NamedCase{"many nodes, more cut probe",
                  TUNE_BRANCH_MANY,
                  summary(100, 50, 500, 0, 0.3, 0.2, 100),
                  {},
                  0,
                  {EASY_NO_CUTS, {"more_cut_probe", {{VRN_PARAM_FRACCUTS, 2}, {VRN_PARAM_PROBE, 2}}}, BRANCH_DIR}},
        // The chosen cut test empty after the filter: no other cut test is tried.
        NamedCase{"many nodes, cut test fixed away",
                  TUNE_BRANCH_MANY,
                  summary(100, 50, 500, 3, 0.1, 0.4, 100),
                  {VRN_PARAM_CUTPASS},
                  0,
                  {{"easy", {{VRN_PARAM_HEURFREQ, 50}, {VRN_PARAM_VARSEL, 4}}}, BRANCH_DIR}},
        NamedCase{"many nodes, no tree gain",
                  TUNE_BRANCH_MANY,
                  summary(100, 50, 500, 0, 0, 0, 100),
                  {},
                  0,
                  {EASY_NO_CUTS, {"aggressive_heuristic", {{VRN_PARAM_RINSHEUR, 20}, {VRN_PARAM_HEURFREQ, 3}}}}},
        NamedCase{"many nodes, late incumbent",
                  TUNE_BRANCH_MANY,
                  summary(100, 50, 500, 0, 0, 0.1, 400),
                  {},
                  0,
                  {EASY_NO_CUTS, {"more_heuristic", {{VRN_PARAM_RINSHEUR, 100}}}}},
        NamedCase{"many nodes, incumbent at the root",
                  TUNE_BRANCH_MANY,
                  summary(100, 50, 500, 0, 0, 0.1, 1),
                  {},
                  0,
                  {EASY_NO_CUTS,
                   {"no_node_heuristic",
                    {{VRN_PARAM_RINSHEUR, 100000}, {VRN_PARAM_HEURFREQ, 100000}, {VRN_PARAM_BTTOL, 0.0}}}}},
        // 500 > 10 * 40.
        NamedCase{"many nodes, early incumbent",
                  TUNE_BRANCH_MANY,
                  summary(100, 50, 500, 0, 0, 0.1, 40),
                  {VRN_PARAM_VARSEL},
                  0,
                  {{"easy", {{VRN_PARAM_HEURFREQ, 50}}},
                   {"less_node_heuristics", {{VRN_PARAM_HEURFREQ, 100}, {VRN_PARAM_BTTOL, 0.1}}}}},
        // Iterations 1e5 > 3 * 150 + (sqrt(150) + 50) * 500 = 31574; primal (100 < 2500).
        NamedCase{"many nodes, heavy node LPs",
                  TUNE_BRANCH_MANY,
                  summary(100, 50, 500, 1, 0, 0.1, 50, 1e5),
                  {VRN_PARAM_BRDIR},
                  0,
                  {EASY, {"node_lp_solve", {{VRN_PARAM_STARTALG, 1}, {VRN_PARAM_SUBALG, 1}}}}}));

// The whole plan on one problem whose default run takes 1999 nodes: the named
// tests of the many-node branch, run with the full limit after "defaults".
TEST(MipPlan, NamedTestsBelow2000Nodes) {
  // The fixture has one MIP problem, no fixed settings and the average measure.
  PlanFixture f;
  f.runner.figures = [](const std::string &name, int) {
    // The measures are chosen to give a clear order: "easy" at 30, the other named test at 35, the
    // defaults at 40.
    TuningRunRecord r = mip_record(name == "defaults" ? 40 : name == "easy" ? 30 : 35);
    // One node below the 2000 needed for the short tests, so the plan has to go on with named
    // tests.
    r.nodes = 1999;
    r.incumbent_found_at = 100;
    return r;
  };
  const TuningPlanCall call = f.call();
  ParamSet *tuned = nullptr;
  ASSERT_EQ(tune_plan_mip(&call, &tuned), 0);
  // The checks below index the batches, so a wrong count must end the test here.
  ASSERT_EQ(f.runner.batches.size(), 2u);
  EXPECT_EQ(f.runner.batches[0].first, 0);
  // The baseline batch reports no progress, since the plan doesn't know yet how much work will
  // follow.
  EXPECT_EQ(f.runner.batches[0].mode, TUNE_PROGRESS_NONE);
  EXPECT_EQ(f.runner.batches[0].banner, 1);
  EXPECT_EQ(f.runner.batches[0].tests, (std::vector<TestDef>{{"defaults", {}}}));
  // The second batch begins after "defaults", whose record from the first batch is used again for
  // the comparison.
  EXPECT_EQ(f.runner.batches[1].first, 1);
  EXPECT_EQ(f.runner.batches[1].mode, TUNE_PROGRESS_LAST);
  // The banner is printed for the first batch only.
  EXPECT_EQ(f.runner.batches[1].banner, 0);
  // Named tests get the full per-run limit, unlike the short tests, which get a tenth at most.
  EXPECT_EQ(f.runner.batches[1].limit, 1000);
  // No gain at all: the tree gain is below 1e-4.
  EXPECT_EQ(f.runner.batches[1].tests,
            (std::vector<TestDef>{EASY_NO_CUTS,
                               {"aggressive_heuristic", {{VRN_PARAM_RINSHEUR, 20}, {VRN_PARAM_HEURFREQ, 3}}}}));
  // "easy": 40 / 30 = 1.33, ahead of 40 / 35.
  EXPECT_EQ(settings_of(tuned), EASY_NO_CUTS.settings);
  prm_free_param_set(f.env, &tuned);
}

TEST(MipPlan, StopInBaselineEndsWithoutReport) {
  PlanFixture f;
  f.runner.figures = [](const std::string &, int) { return mip_record(40); };
  // The stop is reported with the baseline batch, so the default record exists but the plan must
  // not act on it.
  f.runner.stop_at_batch = 0;
  const TuningPlanCall call = f.call();
  ParamSet *tuned = nullptr;
  ASSERT_EQ(tune_plan_mip(&call, &tuned), 0);
  // The plan returns 0 without a set, and the single batch below shows that no further tests were
  // started.
  EXPECT_EQ(tuned, nullptr);
  EXPECT_EQ(f.runner.batches.size(), 1u);
  // The fixture's status is where the caller learns why there is no result.
  EXPECT_EQ(f.status, VRN_TUNE_ABORT);
}

TEST(MipPlan, RootBoundQuadraticallyConstrainedEnds) {
  // The third argument makes the set quadratically constrained.
  PlanFixture f(1, true, true);
  f.runner.figures = [](const std::string &, int) {
    // The measure is 0.5 and the root takes 1.0, so 1.01 is above 0.6 * 0.51 = 0.306 and the root
    // branch is chosen. That branch has no tests for a quadratically constrained set.
    TuningRunRecord r = mip_record(0.5);
    // The root takes most of the run, in the seconds and in the ticks.
    r.root_seconds = 1.0;
    // The fixture runs the plan in ticks, so this is the figure that decides.
    r.root_ticks = 1.0;
    return r;
  };
  const TuningPlanCall call = f.call();
  ParamSet *tuned = nullptr;
  ASSERT_EQ(tune_plan_mip(&call, &tuned), 0);
  // With nothing to compare against the defaults the plan ends after the baseline, without a
  // chosen set and without an error.
  EXPECT_EQ(tuned, nullptr);
  EXPECT_EQ(f.runner.batches.size(), 1u);
}

// ---------------------------------------------------------------------------
// Short and long tests

TEST(ShortTests, Combinations) {
  using V = std::vector<std::vector<int>>;
  // Lists what tune_next_combination yields for four option counts. The digits start at zero and
  // are advanced in place by each call, until a nonzero return ends the walk. Digit i is the kind
  // chosen for family i, with 0 for leaving the family out.
  auto all = [](std::vector<int> options) {
    V out;
    int d[4] = {0, 0, 0, 0};
    while (!tune_next_combination(options.data(), d, nullptr)) out.push_back({d[0], d[1], d[2], d[3]});
    return out;
  };
  // The first digit runs fastest. Here the last two digits move together, which leaves 3 * 2 * 2 =
  // 12 settings; the four with fewer than two families in use, 0000, 1000, 2000 and 0100, are
  // skipped because the walk has tried single families already. That gives the eight listed.
  EXPECT_EQ(all({3, 2, 2, 2}), (V{{1, 1, 0, 0},
                                  {2, 1, 0, 0},
                                  {0, 0, 1, 1},
                                  {1, 0, 1, 1},
                                  {2, 0, 1, 1},
                                  {0, 1, 1, 1},
                                  {1, 1, 1, 1},
                                  {2, 1, 1, 1}}));
  // The same rule with one option less in the first family: 2 * 2 * 2 = 8 settings without 0000,
  // 1000 and 0100 gives five.
  EXPECT_EQ(all({2, 2, 2, 2}), (V{{1, 1, 0, 0}, {0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}}));
  // With the first family out, only one combination is expected, and in it the last digit does not
  // follow the third. FixedFamilyAndNodeLpTie below meets this case in a full plan.
  EXPECT_EQ(all({1, 2, 2, 2}), (V{{0, 1, 1, 0}}));
  // With options in a single family there is nothing to combine, so the first call already ends
  // the walk.
  EXPECT_EQ(all({1, 1, 3, 1}), V{});
}

TEST(ShortTests, ScoresLimitsAndKinds) {
  // The figures make every term of the score different from zero. Lower scores are better, as the
  // choice of the long tests shows.
  TestSummary s{};
  s.total_gain = 1.0;
  s.solved_time = 2.0;
  s.unsolved = 0.5;
  s.gap = 0.25;
  s.nodes = 100;
  // 10/2 + 100 * (2/8 + 0.5) + 0.25/0.5 + 1/200 = 5 + 75 + 0.5 + 0.005.
  EXPECT_DOUBLE_EQ(tune_score_test(&s, 8.0, 0.5), 80.505);
  // The gap at the largest gap (or M = 0) counts 1.5.
  EXPECT_DOUBLE_EQ(tune_score_test(&s, 8.0, 0.25), 81.505);
  // The short limit is a tenth of the smaller of the two arguments, the per-run limit and the time
  // of the default run. The three lines take the minimum from the first argument, the second, and
  // the first again: 30 against 40 gives 3.
  EXPECT_DOUBLE_EQ(tune_short_limit(1000, 1e75), 100);
  EXPECT_DOUBLE_EQ(tune_short_limit(1000, 40), 4);
  EXPECT_DOUBLE_EQ(tune_short_limit(30, 40), 3);

  struct KindCase {
    // The families in walk order: 0 cuts, 1 heuristics, 2 probing, 3 variable selection.
    int family;
    double cut_gain, tree_gain, incumbent, nodes;
    // The range of kinds to try, both ends included. A range of 1 to 6 means six tests, such as
    // short_test2 to short_test7 in the walk below.
    int first, last;
  };
  // The rows pair figures that lie close together but lead to different ranges. In family 3, for
  // example, a tree gain of 0.011 with a cut gain of 0.003 gives two kinds, and a cut gain of
  // 0.004 or a tree gain of 0.01 gives one.
  const KindCase cases[] = {
      {0, 0.6, 0.1, 0, 100, 3, 9},     {0, 0.6, 0.001, 0, 100, 2, 7}, {0, 0.2, 0.1, 0, 100, 2, 7},
      {0, 0.1, 0.1, 0, 100, 1, 6},     {1, 0, 0, 9, 100, 1, 3},       {1, 0, 0, 60, 100, 3, 6},
      {1, 0, 0, 20, 100, 2, 3},        {1, 0.6, 0.1, 10, 100, 3, 9},  {2, 0, 0, 0, 0, 1, 4},
      {3, 0.003, 0.011, 0, 0, 1, 2},   {3, 0.004, 0.011, 0, 0, 1, 1}, {3, 0, 0.01, 0, 0, 1, 1},
  };
  for (const KindCase &c : cases) {
    TestSummary k{};
    k.cut_gain = c.cut_gain;
    k.tree_gain = c.tree_gain;
    k.incumbent_found_at = c.incumbent;
    k.nodes = c.nodes;
    // Both start at 0, which is no valid kind, so a family that was not handled would fail the
    // checks.
    int first = 0, last = 0;
    tune_family_kinds(c.family, &k, &first, &last);
    EXPECT_EQ(first, c.first) << "family " << c.family << " cut " << c.cut_gain << " tree " << c.tree_gain;
    EXPECT_EQ(last, c.last) << "family " << c.family << " cut " << c.cut_gain << " tree " << c.tree_gain;
  }
}

TEST(ShortTests, LongTestsStopAtOneThatSolvedEverything) {
  // Never test 0; lowest first, lower index on ties; after a test that solved
  // everything no other is taken.
  double scores[] = {1, 5, 3, 3, 2, 1e75};
  // The share of unsolved runs of each test; 0 means the test solved everything and ends the
  // selection once it is taken.
  const double unsolved[] = {0, 0, 0.5, 0.5, 0.5, 0};
  // Three places suffice, because no more than three long tests are picked.
  int chosen[3];
  // Test 0 has the lowest score but is passed over. Test 4 with score 2 comes first, then tests 2
  // and 3, which tie at 3 and are taken in index order. All three have unsolved runs, so the
  // selection goes on until it is full.
  ASSERT_EQ(tune_pick_long_tests(scores, unsolved, 6, chosen), 3);
  EXPECT_EQ(chosen[0], 4);
  EXPECT_EQ(chosen[1], 2);
  EXPECT_EQ(chosen[2], 3);
  double scores2[] = {1, 5, 3, 3, 2};
  const double unsolved2[] = {0, 0, 0.5, 0.5, 0};
  // The same order, but test 4 now solved everything, so it is taken and the selection ends with
  // one test.
  ASSERT_EQ(tune_pick_long_tests(scores2, unsolved2, 5, chosen), 1);
  EXPECT_EQ(chosen[0], 4);
}

// The MIP plan on a default run of 2000 nodes and 40 ticks under a per-run
// limit of 1000: the short tests run with 4 ticks each, walk the four
// families on top of the best so far, then the combinations; the best short
// test solved everything, so it is the only long test.
TEST(ShortTests, WalkCombinationsAndLongTest) {
  // One problem, no fixed settings, average measure, per-run limit 1000.
  PlanFixture f;
  // Each family has one test that is clearly fastest, so the base of the next batch is known:
  // short_test3, then short_test9, then short_test12. "short1" is faster than all of them with
  // 0.5, but it is test 0 of the short list, which is not picked. short_test18 with 1.0 is the
  // best of the others and has to become the long test.
  const std::map<std::string, double> measures = {{"defaults", 40},     {"short1", 0.5},       {"short_test3", 2.0},
                                                  {"short_test9", 1.5}, {"short_test12", 1.2}, {"short_test15", 1.3},
                                                  {"short_test18", 1.0}, {"long_test1", 20}};
  f.runner.figures = [&](const std::string &name, int) {
    const auto it = measures.find(name);
    // Tests without an entry take 3.5, slower than each named short test but still under the short
    // limit of 4, so they count as solved.
    TuningRunRecord r = mip_record(it == measures.end() ? 3.5 : it->second);
    // Exactly the 2000 nodes needed for the short tests; the baseline's 40 ticks meet the other
    // condition.
    r.nodes = 2000;
    r.root_first_bound = 0;    // cut gain 0.25 and tree gain 0.25: cut kinds 1-6
    r.root_cut_bound = 0.25;
    r.best_bound = 0.5;
    r.incumbent_found_at = 5;  // heuristic kinds 1-3
    return r;
  };
  const TuningPlanCall call = f.call();
  ParamSet *tuned = nullptr;
  ASSERT_EQ(tune_plan_mip(&call, &tuned), 0);
  const auto &b = f.runner.batches;
  // Eight batches: the baseline, "short1", one for each of the four families, the combinations and
  // the long test.
  ASSERT_EQ(b.size(), 8u);
  // The settings of short_test9: the heuristic kind it tries on top of CUTPASS 1, the winner of
  // the cut family.
  const Settings base9 = {{VRN_PARAM_CUTPASS, 1}, {VRN_PARAM_RINSHEUR, 100000}, {VRN_PARAM_HEURFREQ, 100000},
                          {VRN_PARAM_BTTOL, 0.0}};
  // Returns the base with further settings laid over it; a number present in both takes the new
  // value.
  auto plus = [](Settings s, const Settings &more) {
    for (const auto &[k, v] : more) s[k] = v;
    return s;
  };
  // The settings of short_test12, which are the base for the variable selection batch.
  const Settings base12 = plus(base9, {{VRN_PARAM_PROBE, 1}});
  // One inner list for each batch. The number in a name is the test's index in the short list plus
  // one and runs on across the batches. The families build on the winner before them, while the
  // combinations start again from nothing and join the first kinds of the families.
  const std::vector<std::vector<TestDef>> expected = {
      {{"defaults", {}}},
      {{"short1", {}}},
      {{"short_test2", {{VRN_PARAM_CUTPASS, -1}}},
       {"short_test3", {{VRN_PARAM_CUTPASS, 1}}},
       {"short_test4", {{VRN_PARAM_FRACCUTS, 2}}},
       {"short_test5", {{VRN_PARAM_FRACPASS, 10}, {VRN_PARAM_FRACCAND, 10000}}},
       {"short_test6", {{VRN_PARAM_MIRCUTS, 1}}},
       {"short_test7", {{VRN_PARAM_MIRCUTS, 1}, {VRN_PARAM_FLOWCOVERS, 1}}}},
      {{"short_test8", {{VRN_PARAM_CUTPASS, 1}, {VRN_PARAM_HEURFREQ, -1}}},
       {"short_test9", base9},
       {"short_test10", {{VRN_PARAM_CUTPASS, 1}, {VRN_PARAM_HEURFREQ, 100}, {VRN_PARAM_BTTOL, 0.1}}}},
      {{"short_test11", plus(base9, {{VRN_PARAM_PROBE, -1}})},
       {"short_test12", base12},
       {"short_test13", plus(base9, {{VRN_PARAM_PROBE, 2}, {VRN_PARAM_PRESLVND, 2}})},
       {"short_test14", plus(base9, {{VRN_PARAM_PROBE, 3}, {VRN_PARAM_PRESLVND, 2}})}},
      {{"short_test15", plus(base12, {{VRN_PARAM_VARSEL, 4}})}},
      // Option counts (3, 2, 2, 2): the eight combinations of the first kinds.
      {{"short_test16", {{VRN_PARAM_CUTPASS, -1}, {VRN_PARAM_HEURFREQ, -1}}},
       {"short_test17", {{VRN_PARAM_CUTPASS, 1}, {VRN_PARAM_HEURFREQ, -1}}},
       {"short_test18", {{VRN_PARAM_PROBE, -1}, {VRN_PARAM_VARSEL, 4}}},
       {"short_test19", {{VRN_PARAM_CUTPASS, -1}, {VRN_PARAM_PROBE, -1}, {VRN_PARAM_VARSEL, 4}}},
       {"short_test20", {{VRN_PARAM_CUTPASS, 1}, {VRN_PARAM_PROBE, -1}, {VRN_PARAM_VARSEL, 4}}},
       {"short_test21", {{VRN_PARAM_HEURFREQ, -1}, {VRN_PARAM_PROBE, -1}, {VRN_PARAM_VARSEL, 4}}},
       {"short_test22",
        {{VRN_PARAM_CUTPASS, -1}, {VRN_PARAM_HEURFREQ, -1}, {VRN_PARAM_PROBE, -1}, {VRN_PARAM_VARSEL, 4}}},
       {"short_test23",
        {{VRN_PARAM_CUTPASS, 1}, {VRN_PARAM_HEURFREQ, -1}, {VRN_PARAM_PROBE, -1}, {VRN_PARAM_VARSEL, 4}}}},
      {{"long_test1", {{VRN_PARAM_PROBE, -1}, {VRN_PARAM_VARSEL, 4}}}},
  };
  // The short tests live in a list of their own, so "short1" starts at 0 again. The last batch
  // returns to the list with "defaults", where "long_test1" is test 1.
  const int firsts[] = {0, 0, 1, 7, 10, 14, 15, 1};
  // The modes of the short batches fall from 35 to 0. The next test expects the same values
  // without 28, as it has no cut batch.
  const int modes[] = {TUNE_PROGRESS_NONE, 35, 28, 24, 20, 18, 0, TUNE_PROGRESS_LAST};
  // The short limit is a tenth of the baseline's 40 ticks; the baseline and the long test use the
  // full 1000.
  const double limits[] = {1000, 4, 4, 4, 4, 4, 4, 1000};
  for (size_t i = 0; i < b.size(); ++i) {
    EXPECT_EQ(b[i].tests, expected[i]) << "batch " << i;
    EXPECT_EQ(b[i].first, firsts[i]) << "batch " << i;
    EXPECT_EQ(b[i].mode, modes[i]) << "batch " << i;
    EXPECT_EQ(b[i].limit, limits[i]) << "batch " << i;
  }
  // "long_test1" takes 20 against 40 for the defaults, so the plan returns its settings, those of
  // short_test18.
  EXPECT_EQ(settings_of(tuned), (Settings{{VRN_PARAM_PROBE, -1}, {VRN_PARAM_VARSEL, 4}}));
  prm_free_param_set(f.env, &tuned);
}

// Node LPs heavy on a wide problem: "short2" tries sifting, but only ties
// "short1", so the node-LP setting is dropped; every cut parameter is fixed,
// so the cut family adds nothing and takes no part in the combinations.
TEST(ShortTests, FixedFamilyAndNodeLpTie) {
  PlanFixture f;
  // These are the parameters the cut kinds in reach would set, so each cut test is empty after the
  // filter.
  ParamSet *fixed = fixed_set(f.env, {VRN_PARAM_CUTPASS, VRN_PARAM_FRACCUTS, VRN_PARAM_FRACPASS,
                                      VRN_PARAM_FRACCAND, VRN_PARAM_MIRCUTS, VRN_PARAM_FLOWCOVERS});
  f.runner.figures = [&](const std::string &name, int) {
    // Every short test takes the same 3.5, so each choice in this plan is decided by the rule for
    // ties and not by speed.
    TuningRunRecord r = mip_record(name == "defaults" ? 40 : 3.5);
    r.nodes = 2000;
    r.start_cols = 5000;      // 5000 > 50 * 50: sifting
    r.start_rows = 50;
    r.iterations = 1000000;   // > 2 * 5050 + 0.5 * 2000 * (sqrt(5050) + 30) = 111163
    r.incumbent_found_at = 5;
    // The bounds stay at 0, so there is no cut or tree gain, and the incumbent at node 5 of 2000
    // gives the heuristic kinds 1 to 3.
    return r;
  };
  const TuningPlanCall call = f.call(fixed);
  ParamSet *tuned = nullptr;
  ASSERT_EQ(tune_plan_mip(&call, &tuned), 0);
  const auto &b = f.runner.batches;
  // Sifting is set for the root and for the node LPs alike.
  const Settings sifting = {{VRN_PARAM_STARTALG, 5}, {VRN_PARAM_SUBALG, 5}};
  // On a tie the first test of a family stays the best, so HEURFREQ -1 from short_test3 and PROBE
  // -1 from short_test6 are carried into the following batches. The sifting settings of "short2"
  // appear in none of them, because a tie is not enough to adopt them.
  const std::vector<std::vector<TestDef>> expected = {
      {{"defaults", {}}},
      {{"short1", {}}, {"short2", sifting}},
      {{"short_test3", {{VRN_PARAM_HEURFREQ, -1}}},
       {"short_test4", {{VRN_PARAM_RINSHEUR, 100000}, {VRN_PARAM_HEURFREQ, 100000}, {VRN_PARAM_BTTOL, 0.0}}},
       {"short_test5", {{VRN_PARAM_HEURFREQ, 100}, {VRN_PARAM_BTTOL, 0.1}}}},
      {{"short_test6", {{VRN_PARAM_HEURFREQ, -1}, {VRN_PARAM_PROBE, -1}}},
       {"short_test7", {{VRN_PARAM_HEURFREQ, -1}, {VRN_PARAM_PROBE, 1}}},
       {"short_test8", {{VRN_PARAM_HEURFREQ, -1}, {VRN_PARAM_PROBE, 2}, {VRN_PARAM_PRESLVND, 2}}},
       {"short_test9", {{VRN_PARAM_HEURFREQ, -1}, {VRN_PARAM_PROBE, 3}, {VRN_PARAM_PRESLVND, 2}}}},
      {{"short_test10", {{VRN_PARAM_HEURFREQ, -1}, {VRN_PARAM_PROBE, -1}, {VRN_PARAM_VARSEL, 4}}}},
      // Option counts (1, 2, 2, 2): one combination, without the node-LP setting.
      {{"short_test11", {{VRN_PARAM_HEURFREQ, -1}, {VRN_PARAM_PROBE, -1}}}},
      // All scores tie: the lowest index from 1 on, "short2", which solved everything.
      {{"long_test1", sifting}},
  };
  // The short list starts with two tests here, so the first family begins at index 2, and the
  // batch for the cut family is missing altogether.
  const int firsts[] = {0, 0, 2, 5, 9, 10, 1};
  const int modes[] = {TUNE_PROGRESS_NONE, 35, 24, 20, 18, 0, TUNE_PROGRESS_LAST};
  // One batch less than in the full walk above.
  ASSERT_EQ(b.size(), 7u);
  for (size_t i = 0; i < b.size(); ++i) {
    EXPECT_EQ(b[i].tests, expected[i]) << "batch " << i;
    EXPECT_EQ(b[i].first, firsts[i]) << "batch " << i;
    EXPECT_EQ(b[i].mode, modes[i]) << "batch " << i;
  }
  prm_free_param_set(f.env, &tuned);
  // The fixed set is only lent to the plan, so the test frees it after the plan has returned.
  prm_free_param_set(f.env, &fixed);
}

// ---------------------------------------------------------------------------
// LP and QP plans

TEST(LpPlan, MethodTests) {
  vtest::TestEnv env;
  struct Case {
    int cols, rows;
    std::vector<std::string> names;
  };
  // 200000 / 1001 = 199.8 > 10 with 200000 > 100000 columns: sifting; 200000 / 50001 = 4: none.
  const Case cases[] = {{200000, 1000, {"dual", "primal", "barrier", "sifting", "network"}},
                        {200000, 50000, {"dual", "primal", "barrier", "network"}},
                        {90000, 10, {"dual", "primal", "barrier", "network"}}};
  for (const Case &c : cases) {
    // Two problems of the same size and no MIP among them, so the whole set agrees on whether
    // sifting is worth a test.
    FakeSet fs(2, c.cols, c.rows, false);
    int method = 0, st = 0;
    TuningTestList *list = tune_plan_lp_method_tests(env, &fs.set, nullptr, nullptr, &method, &st);
    ASSERT_EQ(st, 0);
    // -1 reports that the user has fixed no method, so the methods themselves are compared.
    EXPECT_EQ(method, -1);
    std::vector<std::string> names;
    for (const TestDef &t : tests_of(list)) names.push_back(t.name);
    EXPECT_EQ(names, c.names);
    // Five names mean that sifting was added, which puts it at index 3 in front of "network".
    if (c.names.size() == 5) {
      EXPECT_EQ(tests_of(list)[3].settings, (Settings{{VRN_PARAM_LPMETHOD, 5}}));
    }
    EXPECT_EQ(tests_of(list)[1].settings, (Settings{{VRN_PARAM_LPMETHOD, 1}}));
    // The network test comes last whether or not sifting is in the list, so it is taken from the
    // end.
    EXPECT_EQ(tests_of(list).back().settings, (Settings{{VRN_PARAM_LPMETHOD, 3}}));
    tune_free_test_list(env, &list);
  }
  FakeSet fs(1, 10, 10, false);
  int st = 0;
  ParamSet *fixed = fixed_set(env, {});
  // The value matters here, since the plan reports the fixed method back; fixed_set alone would
  // have stored 0.
  ASSERT_EQ(prm_set_add_int(env, fixed, VRN_PARAM_LPMETHOD, 4), 0);
  int method = 0;
  TuningTestList *list = tune_plan_lp_method_tests(env, &fs.set, nullptr, fixed, &method, &st);
  // With the method fixed there is nothing to compare, so a single test without settings remains
  // and the fixed method is returned through method.
  EXPECT_EQ(tests_of(list), (std::vector<TestDef>{{"defaults", {}}}));
  EXPECT_EQ(method, 4);
  tune_free_test_list(env, &list);
  prm_free_param_set(env, &fixed);
}

struct MethodCase {
  const char *what;
  std::vector<std::pair<std::string, std::vector<Run>>> rows;
  // method is the simplex method to refine, 2 for the dual and 1 for the primal, or -1 if another
  // algorithm beats both. stop is the index of the test that did so, or the number of tests if
  // none did. ends is 1 when the choice can't be made.
  int method, stop, ends;
};
void PrintTo(const MethodCase &c, std::ostream *os) { *os << c.what; }

// Such runs have no gap to compare, so status and measure alone decide.
Run lp(double m, int status = VRN_STAT_OPTIMAL) { return Run{status, m, VRN_ALG_DUAL, 1e75}; }

class LpMethod : public ::testing::TestWithParam<MethodCase> {};

TEST_P(LpMethod, ChoosesTheSimplexMethod) {
  const MethodCase &c = GetParam();
  vtest::TestEnv env;
  Table t(env, c.rows, static_cast<int>(c.rows[0].second.size()));
  int method = 0, stop = 0;
  // The number of tests is passed separately from the results, so the choice covers exactly the
  // rows of the case.
  EXPECT_EQ(tune_choose_lp_method(t.results, static_cast<int>(c.rows.size()), &method, &stop, nullptr), c.ends);
  // If the choice was not possible, method and stop have no meaning and are not compared.
  if (!c.ends) {
    EXPECT_EQ(method, c.method);
    EXPECT_EQ(stop, c.stop);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, LpMethod,
    ::testing::Values(
        MethodCase{"tie keeps the dual", {{"dual", {lp(10)}}, {"primal", {lp(10)}}, {"barrier", {lp(20)}}}, 2, 3, 0},
        MethodCase{"primal faster", {{"dual", {lp(10)}}, {"primal", {lp(9)}}, {"barrier", {lp(20)}}}, 1, 3, 0},
        MethodCase{"dual unsolved", {{"dual", {lp(1, VRN_STAT_ABORT_TIME_LIM)}}, {"primal", {lp(9)}}}, 1, 2, 0},
        // 10 > 1.5 * 6.6 = 9.9: the barrier is clearly faster.
        MethodCase{"barrier more than 1.5 times faster",
                   {{"dual", {lp(10)}}, {"primal", {lp(12)}}, {"barrier", {lp(6.6)}}, {"network", {lp(1)}}},
                   -1, 2, 0},
        // 10 < 1.5 * 6.7 = 10.05.
        MethodCase{"barrier less than 1.5 times faster",
                   {{"dual", {lp(10)}}, {"primal", {lp(12)}}, {"barrier", {lp(6.7)}}, {"network", {lp(30)}}},
                   2, 4, 0},
        // Fewer unsolved runs always wins, however slow.
        MethodCase{"network solves more",
                   {{"dual", {lp(10), lp(1, VRN_STAT_ABORT_TIME_LIM)}},
                    {"primal", {lp(12), lp(1, VRN_STAT_ABORT_TIME_LIM)}},
                    {"barrier", {}},
                    {"network", {lp(100), lp(100)}}},
                   -1, 3, 0},
        MethodCase{"primal without records", {{"dual", {lp(10)}}, {"primal", {}}}, 0, 0, 1}));

// The LP plan through its two batches: the dual simplex wins, its pricing
// tests and perturbation follow from test 4, and the report picks among all.
TEST(LpPlan, SecondBatchForTheDualSimplex) {
  // One continuous problem, so the LP plan applies.
  PlanFixture f(1, false);
  // The dual at 10 beats the primal at 12, and barrier and network are slower than both, so the
  // plan goes on to refine the dual. Names not listed take 9.
  const std::map<std::string, double> m = {{"dual", 10}, {"primal", 12}, {"barrier", 20}, {"network", 30},
                                           {"dual_devex", 5}};
  f.runner.figures = [&](const std::string &name, int) {
    // The record is built by position, with filled, status and method in front and the measure
    // last. A change to the order of the fields in TuningRunRecord has to be repeated here.
    const auto it = m.find(name);
    return TuningRunRecord{1, VRN_STAT_OPTIMAL, VRN_ALG_DUAL, 1, 1, 0, 0, 0, 0, 1e75,
                           it == m.end() ? 9.0 : it->second};
  };
  const TuningPlanCall call = f.call();
  ParamSet *tuned = nullptr;
  ASSERT_EQ(tune_plan_lp(&call, &tuned), 0);
  ASSERT_EQ(f.runner.batches.size(), 2u);
  EXPECT_EQ(f.runner.batches[0].mode, TUNE_PROGRESS_LAST_PLUS3);
  // The first batch had four tests, dual, primal, barrier and network, so the new ones start at
  // index 4 of the same list.
  EXPECT_EQ(f.runner.batches[1].first, 4);
  EXPECT_EQ(f.runner.batches[1].mode, TUNE_PROGRESS_LAST);
  EXPECT_EQ(f.runner.batches[1].tests, (std::vector<TestDef>{{"dual_steep1", {{VRN_PARAM_DPRIIND, 2}}},
                                                         {"dual_steep2", {{VRN_PARAM_DPRIIND, 3}}},
                                                         {"dual_devex", {{VRN_PARAM_DPRIIND, 5}}},
                                                         {"simplex_perturb", {{VRN_PARAM_PERIND, 1}}}}));
  // "dual_devex" at 5 is twice as fast as the dual at 10. Its settings contain no LPMETHOD, since
  // the dual needs none.
  EXPECT_EQ(settings_of(tuned), (Settings{{VRN_PARAM_DPRIIND, 5}}));
  prm_free_param_set(f.env, &tuned);
}

TEST(LpPlan, FixedMethodAndFixedPricing) {
  {
    // Method fixed to the primal simplex: "defaults", then the primal tests
    // without the method setting, from test 0.
    PlanFixture f(1, false);
    ParamSet *fixed = fixed_set(f.env, {});
    ASSERT_EQ(prm_set_add_int(f.env, fixed, VRN_PARAM_LPMETHOD, 1), 0);
    // Equal measures for every test, so no test can pass the 1.005 margin over "defaults".
    f.runner.figures = [](const std::string &, int) {
      return TuningRunRecord{1, VRN_STAT_OPTIMAL, VRN_ALG_PRIMAL, 1, 1, 0, 0, 0, 0, 1e75, 10};
    };
    const TuningPlanCall call = f.call(fixed);
    ParamSet *tuned = nullptr;
    ASSERT_EQ(tune_plan_lp(&call, &tuned), 0);
    ASSERT_EQ(f.runner.batches.size(), 2u);
    EXPECT_EQ(f.runner.batches[0].tests, (std::vector<TestDef>{{"defaults", {}}}));
    EXPECT_EQ(f.runner.batches[1].first, 0);
    // The fixed method decides which pricing tests are proposed: PPRIIND for the primal, with the
    // perturbation test after them.
    EXPECT_EQ(f.runner.batches[1].tests, (std::vector<TestDef>{{"defaults", {}},
                                                           {"primal_devex", {{VRN_PARAM_PPRIIND, 1}}},
                                                           {"primal_partial", {{VRN_PARAM_PPRIIND, -1}}},
                                                           {"primal_steep", {{VRN_PARAM_PPRIIND, 2}}},
                                                           {"simplex_perturb", {{VRN_PARAM_PERIND, 1}}}}));
    // All equal: "defaults" stays.
    EXPECT_EQ(settings_of(tuned), Settings{});
    prm_free_param_set(f.env, &tuned);
    prm_free_param_set(f.env, &fixed);
  }
  {
    // Pricing and perturbation fixed, the dual chosen: no second batch.
    PlanFixture f(1, false);
    // The method stays open, but both parameters that the refinement of the dual would set are
    // fixed.
    ParamSet *fixed = fixed_set(f.env, {VRN_PARAM_DPRIIND, VRN_PARAM_PERIND});
    // The dual is fastest in the first batch, so the plan would refine it if any test were left
    // after the filter.
    f.runner.figures = [](const std::string &name, int) {
      return TuningRunRecord{1, VRN_STAT_OPTIMAL, VRN_ALG_DUAL, 1, 1, 0, 0, 0, 0, 1e75, name == "dual" ? 10.0 : 12.0};
    };
    const TuningPlanCall call = f.call(fixed);
    ParamSet *tuned = nullptr;
    ASSERT_EQ(tune_plan_lp(&call, &tuned), 0);
    EXPECT_EQ(f.runner.batches.size(), 1u);
    // The dual is test 0 and has no settings of its own. settings_of gives the same empty map for
    // a null set, so this check doesn't tell the two apart.
    EXPECT_EQ(settings_of(tuned), Settings{});
    prm_free_param_set(f.env, &tuned);
    prm_free_param_set(f.env, &fixed);
  }
}

TEST(QpPlan, MethodTests) {
  vtest::TestEnv env;
  FakeSet fs(1, 10, 10, false);
  int method = 0, st = 0;
  // The third and fourth arguments, null here, are the optional base and fixed settings.
  TuningTestList *list = tune_plan_qp_tests(env, &fs.set, nullptr, nullptr, &method, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(method, -1);
  // The barrier comes first and without settings, so it serves as the default run. The two simplex
  // methods are selected through QPMETHOD, not LPMETHOD.
  EXPECT_EQ(tests_of(list), (std::vector<TestDef>{{"barrier", {}},
                                              {"dual", {{VRN_PARAM_QPMETHOD, 2}}},
                                              {"primal", {{VRN_PARAM_QPMETHOD, 1}}}}));
  // The list is freed before the same pointer receives the one for the fixed method.
  tune_free_test_list(env, &list);
  ParamSet *fixed = fixed_set(env, {});
  // A fixed QPMETHOD works as LPMETHOD does in the LP plan: one test without settings, and the
  // fixed value 2 replaces the -1 of the first call in method.
  ASSERT_EQ(prm_set_add_int(env, fixed, VRN_PARAM_QPMETHOD, 2), 0);
  list = tune_plan_qp_tests(env, &fs.set, nullptr, fixed, &method, &st);
  EXPECT_EQ(tests_of(list), (std::vector<TestDef>{{"defaults", {}}}));
  EXPECT_EQ(method, 2);
  tune_free_test_list(env, &list);
  prm_free_param_set(env, &fixed);
}

}  // namespace
