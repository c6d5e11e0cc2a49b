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

Settings settings_of(const ParamSet *p) {
  Settings s;
  if (!p) return s;
  for (int i = 0; i < p->ints.count; ++i) s[p->ints.numbers[i]] = p->ints.values[i];
  for (int i = 0; i < p->longs.count; ++i) s[p->longs.numbers[i]] = static_cast<double>(p->longs.values[i]);
  for (int i = 0; i < p->doubles.count; ++i) s[p->doubles.numbers[i]] = p->doubles.values[i];
  return s;
}

struct Test {
  std::string name;
  Settings settings;
  bool operator==(const Test &o) const { return name == o.name && settings == o.settings; }
};
void PrintTo(const Test &t, std::ostream *os) {
  *os << t.name << "{";
  for (const auto &[k, v] : t.settings) *os << k << "=" << v << " ";
  *os << "}";
}

std::vector<Test> tests_of(const TuningTestList *list, int first = 0) {
  std::vector<Test> v;
  for (int t = first; list && t < list->count; ++t) v.push_back({list->names[t], settings_of(list->settings[t])});
  return v;
}

// A problem set of n problems of the given kind (no problem objects: nothing is run).
struct FakeSet {
  explicit FakeSet(int n, int cols = 100, int rows = 50, bool mip = true, bool qcp = false) : entries(n) {
    for (auto &e : entries) {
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
    set.entries = entries.data();
  }
  std::vector<TuningProblemEntry> entries;
  TuningProblemSet set{};
};

// A record: solved or not, its measure, and the MIP figures the plans read.
struct Run {
  int status = VRNMIP_OPTIMAL;
  double measure = 1.0;
  int method = VRN_ALG_MIP;
  double gap = 0.0;
  double objective = 0.0;
  double bound = 0.0;
  int64_t nodes = 0;
};

void fill(TuningRunRecord *r, const Run &run) {
  *r = TuningRunRecord{};
  r->filled = 1;
  r->status = run.status;
  r->measure = run.measure;
  r->method = run.method;
  r->gap = run.gap;
  r->objective = run.objective;
  r->best_bound = run.bound;
  r->nodes = run.nodes;
  r->run_records_less_one = run.method == VRN_ALG_MIP ? 0 : -1;
  r->incumbent_found_at = -1;
  r->cuts_added = 0;
}

// A results table with one row of runs per test (an empty Run list: no records).
struct Table {
  Table(Environment *env_, const std::vector<std::pair<std::string, std::vector<Run>>> &rows, int problems)
      : env(env_), fs(problems) {
    int st = 0;
    list = tune_create_test_list(env, &st);
    EXPECT_EQ(st, 0);
    ParamSet *work = prm_create_param_set(env, 10, 10, &st);
    for (size_t t = 0; t < rows.size(); ++t) {
      prm_set_clear(work);
      // Each test but the first carries one setting, so its copy can be told apart.
      if (t > 0) EXPECT_EQ(prm_set_put_int(env, work, VRN_PARAM_VARSEL, static_cast<int>(t)), 0);
      EXPECT_EQ(tune_add_test(env, list, work, rows[t].first.c_str()), 0);
    }
    prm_free_param_set(env, &work);
    results = tune_create_results(env, &fs.set, list, problems, static_cast<int>(rows.size()), &st);
    EXPECT_EQ(st, 0);
    for (size_t t = 0; t < rows.size(); ++t) {
      for (size_t p = 0; p < rows[t].second.size(); ++p) {
        TuningRunRecord *r = tune_results_record(env, results, static_cast<int>(t), static_cast<int>(p), &st);
        ASSERT_NE(r, nullptr);
        fill(r, rows[t].second[p]);
      }
    }
  }
  ~Table() {
    tune_free_results(env, &results);
    tune_free_test_list(env, &list);
  }
  Environment *env;
  FakeSet fs;
  TuningTestList *list = nullptr;
  TuningResults *results = nullptr;
};

Run solved(double m) { return Run{VRNMIP_OPTIMAL, m}; }
Run limited(double m, double gap = 0.5) {
  Run r{VRNMIP_TIME_LIM_FEAS, m};
  r.gap = gap;
  return r;
}

// What the results channel receives while the object lives.
struct ResultsCapture {
  explicit ResultsCapture(Environment *e) : env(e) {
    EXPECT_EQ(msg_add_func_dest(env, env->channel_ptr[2], &sink, &vtest::Sink::put), 0);
  }
  ~ResultsCapture() { msg_del_func_dest(env, env->channel_ptr[2], &sink, &vtest::Sink::put); }
  Environment *env;
  vtest::Sink sink;
};

// ---------------------------------------------------------------------------
// Best test

struct BestCase {
  const char *what;
  int measure;
  int goal;
  std::vector<std::pair<std::string, std::vector<Run>>> rows;
  int best;   // -1: none
};

void PrintTo(const BestCase &c, std::ostream *os) { *os << c.what; }

Run mip_obj(double objective, double bound, double gap = 0.0) {
  Run r = solved(1.0);
  r.objective = objective;
  r.bound = bound;
  r.gap = gap;
  return r;
}
Run lp_limited(double m) {
  Run r{VRN_STAT_ABORT_TIME_LIM, m, VRN_ALG_DUAL, 1e75};
  return r;
}

class BestTest : public ::testing::TestWithParam<BestCase> {};

TEST_P(BestTest, ChoosesByMeasureAndGoal) {
  const BestCase &c = GetParam();
  vtest::TestEnv env;
  ASSERT_EQ(env.status, 0);
  const int problems = static_cast<int>(c.rows[0].second.size());
  Table t(env, c.rows, problems);
  int best = -2;
  ASSERT_EQ(tune_choose_best_test(env, t.results, c.measure, c.goal, &best), 0);
  EXPECT_EQ(best, c.best);
  ParamSet *tuned = nullptr;
  ASSERT_EQ(tune_report_best_test(env, t.results, problems, 1, c.measure, c.goal, &tuned), 0);
  if (c.best < 0) {
    EXPECT_EQ(tuned, nullptr);
  } else {
    // The tuned settings are a copy of the winner's (test t > 0 carries VARSEL = t).
    EXPECT_EQ(settings_of(tuned), settings_of(t.list->settings[c.best]));
    EXPECT_NE(tuned, t.list->settings[c.best]);
  }
  prm_free_param_set(env, &tuned);
}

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
  Table t(env, {{"defaults", {solved(10), solved(20)}}, {"faster", {solved(5), solved(20)}}}, 2);
  ResultsCapture cap(env);
  ParamSet *tuned = nullptr;
  ASSERT_EQ(tune_report_best_test(env, t.results, 2, 1, VRN_TUNE_AVERAGE, 0, &tuned), 0);
  EXPECT_EQ(cap.sink.all(),
            "\nDefault test: Deterministic time = 30.00 ticks\n"
            "Best test: 'faster'  Deterministic time = 25.00 ticks\n\n");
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
  ASSERT_EQ(tune_report_best_test(env, t.results, 2, 1, VRN_TUNE_MINMAX, 0, &tuned), 0);
  EXPECT_EQ(cap.sink.all(),
            "\nDefault test: Deterministic time >= 40.00 ticks\n"
            "Best test: 'defaults'  Deterministic time >= 40.00 ticks\n\n");
  ASSERT_NE(tuned, nullptr);
  EXPECT_EQ(prm_set_count(tuned), 0);
  prm_free_param_set(env, &tuned);
}

TEST(TuningReport, SilentAtDisplayZeroAndWithoutBest) {
  vtest::TestEnv env;
  ASSERT_EQ(env.status, 0);
  Table t(env, {{"defaults", {solved(10)}}, {"b", {solved(5)}}}, 1);
  ResultsCapture cap(env);
  ASSERT_EQ(prm_set_int(env, VRN_PARAM_TUNINGDISPLAY, 0), 0);
  ParamSet *tuned = nullptr;
  ASSERT_EQ(tune_report_best_test(env, t.results, 1, 1, VRN_TUNE_AVERAGE, 0, &tuned), 0);
  EXPECT_EQ(cap.sink.all(), "");
  EXPECT_EQ(settings_of(tuned), (Settings{{VRN_PARAM_VARSEL, 1}}));
  prm_free_param_set(env, &tuned);
  ASSERT_EQ(prm_set_int(env, VRN_PARAM_TUNINGDISPLAY, 1), 0);
  ASSERT_EQ(tune_report_best_test(env, t.results, 1, 1, VRN_TUNE_MINMAX, 0, &tuned), 0);
  EXPECT_NE(cap.sink.all(), "");
  prm_free_param_set(env, &tuned);
  cap.sink.lines.clear();
  // Min-max where the defaults stay best: nothing chosen, nothing printed.
  Table u(env, {{"defaults", {solved(5)}}, {"b", {solved(10)}}}, 1);
  ASSERT_EQ(tune_report_best_test(env, u.results, 1, 1, VRN_TUNE_MINMAX, 0, &tuned), 0);
  EXPECT_EQ(tuned, nullptr);
  EXPECT_EQ(cap.sink.all(), "");
}

}  // namespace
