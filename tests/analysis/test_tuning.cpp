// The tuning tool's core: the list-file reader, the problem set and its
// permuted repeats, the test list, the runner's records, lines and limits, the
// driver's statuses, and the environment after a tuning call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/tuning.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "tuning_check.h"
#include "virnolib.h"

namespace {

// The small LP the runs tune, from the shared models.
const std::string &afiro_file() {
  // The path is built on the first call and kept for the life of the program. Because a reference
  // to it is returned, a c_str() taken from the result stays valid after the calling expression
  // ends, which ArgumentStatuses relies on for its array of file names.
  static const std::string path = vtest::shared_model("netlib/afiro.mps.gz");
  return path;
}

// The tests open environments through the public interface and pass the same handle to internal
// functions, so the handle has to be the address of the Environment itself.
Environment *E(VRNENVptr e) { return reinterpret_cast<Environment *>(e); }

// The solution method of a mixed-integer run.
constexpr int kMethodMip = 12;

// The file name depends on the tag alone, so a second call with the same tag writes to the same
// path. The callers remove the file when they are done with it.
std::string temp_file(const std::string &tag, const std::string &text) {
  std::string path = testing::TempDir() + "tuning_" + tag + ".txt";
  vtest::spill(path, text);
  return path;
}

// --- list-file reader -------------------------------------------------------

struct ListCase {
  const char *label;
  std::string text;
  int status;
  // The expected names in file order. They are compared only for cases whose status is 0; a
  // failing case must instead leave a zero count and a null list.
  std::vector<std::string> names;
};

TEST(TuningListFile, Table) {
  // 511 characters is the longest name accepted and 512 the shortest one refused, so these two
  // strings sit on either side of the limit.
  const std::string long_name(511, 'a');
  const std::string too_long(512, 'b');
  const std::vector<ListCase> cases = {
      {"two names", "one.mps\ntwo.lp\n", 0, {"one.mps", "two.lp"}},
      {"no final newline", "one.mps\ntwo.lp", 0, {"one.mps", "two.lp"}},
      {"blanks around", "  one.mps \t\n\ttwo.lp\r\n", 0, {"one.mps", "two.lp"}},
      {"511 characters", long_name + "\n", 0, {long_name}},
      {"512 characters", too_long + "\n", VRNERR_FILE_IO, {}},
      {"overlong second line", "a.mps\n" + too_long + "x\nb.mps\n", VRNERR_FILE_IO, {}},
      {"empty line", "a.mps\n\nb.mps\n", VRNERR_FILE_IO, {}},
      {"blank line", "a.mps\n   \n", VRNERR_FILE_IO, {}},
      {"two tokens", "a.mps b.mps\n", VRNERR_FILE_IO, {}},
      {"comment is a name", "#x\n", 0, {"#x"}},
      {"empty file", "", 0, {}},
  };
  vtest::TestEnv env;
  for (const ListCase &c : cases) {
    SCOPED_TRACE(c.label);
    // Starting at -1 shows that the reader writes the count itself, for an empty file and on
    // failure as well, where 0 is expected.
    int count = -1;
    char **names = nullptr;
    const std::string path = temp_file("list", c.text);
    EXPECT_EQ(tune_read_list_file(env, path.c_str(), &count, &names), c.status);
    if (c.status == 0) {
      // This has to stop the case on a mismatch, because the next loop uses count to index the
      // expected names.
      ASSERT_EQ(count, static_cast<int>(c.names.size()));
      // One side is a char pointer and the other a std::string, so the text is compared and not
      // the address.
      for (int i = 0; i < count; ++i) EXPECT_EQ(names[i], c.names[i]);
    } else {
      EXPECT_EQ(count, 0);
      EXPECT_EQ(names, nullptr);
    }
    // A single call releases the list; no name is freed by itself. The list is null after a
    // refused file, hence the test before the call.
    if (names) mem_free_env(env, &names);
    std::remove(path.c_str());
  }
}

TEST(TuningListFile, UnreadableAnd1426ThroughTheWorker) {
  vtest::ApiEnv api;
  int count = 0;
  char **names = nullptr;
  // A file that can't be opened gives the negated error code, unlike the format errors of the
  // table above, which come back positive. The message text is already in the captured output when
  // the call returns.
  EXPECT_EQ(tune_read_list_file(E(api.env), "/nonexistent/dir/list.txt", &count, &names), -VRNERR_FAIL_OPEN_READ);
  EXPECT_NE(api.take().find("Could not open file '/nonexistent/dir/list.txt' for reading"), std::string::npos);
  // An overlong line: 1426 and nothing read or tuned.
  vtest::TextCapture res;
  // Only the results channel is asked for; the null arguments stand for the channels this test
  // doesn't need. The capture is attached before the call so that a reading line would be seen.
  VRNCHANNELptr r = nullptr;
  VRNgetchannels(api.env, &r, nullptr, nullptr, nullptr);
  VRNaddfuncdest(api.env, r, &res, &vtest::TextCapture::put);
  // The first line names a model that can be read and the second is 600 characters long. The error
  // therefore lies behind a good entry, which shows whether the list is checked as a whole before
  // a problem is loaded.
  const std::string path = temp_file("long", std::string(vtest::shared_model("netlib/afiro.mps.gz")) + "\n" +
                                                 std::string(600, 'c') + "\n");
  int ts = -1;
  EXPECT_EQ(tune_tuneparamprobset_files(E(api.env), nullptr, path.c_str(), &ts), VRNERR_FILE_IO);
  // The tuning status started at -1, so 0 here means it was set although the call failed.
  EXPECT_EQ(ts, 0);
  // The good first entry was not loaded either: the list was refused before the problem set was
  // built.
  EXPECT_EQ(res.text.find("Reading problem"), std::string::npos);
  std::remove(path.c_str());
}

// --- test list --------------------------------------------------------------

TEST(TuningTestList, NamesCutGrowthAndFixedSettings) {
  vtest::TestEnv env;
  int st = 0;
  TuningTestList *list = tune_create_test_list(env, &st);
  ASSERT_EQ(st, 0);
  ParamSet *fixed = prm_create_param_set(env, 4, 4, &st);
  ParamSet *work = prm_create_param_set(env, 4, 4, &st);
  // MIPDISPLAY is now fixed, so the next call returns 0 but leaves the work set empty. HEURFREQ
  // isn't in the fixed set and is added.
  ASSERT_EQ(prm_set_add_int(env, fixed, VRN_PARAM_MIPDISPLAY, 2), 0);
  EXPECT_EQ(tune_set_unless_fixed(env, fixed, work, VRN_PARAM_MIPDISPLAY, 4), 0);
  EXPECT_EQ(prm_set_count(work), 0);
  EXPECT_EQ(tune_set_unless_fixed(env, fixed, work, VRN_PARAM_HEURFREQ, 50), 0);
  EXPECT_EQ(work->longs.count, 1);   // a long parameter goes to the long list
  const std::string forty(40, 'n');
  // The same work set serves for 25 tests, enough to show the list beyond its first allocation.
  // Only the first test has the 40 character name.
  for (int i = 0; i < 25; ++i) ASSERT_EQ(tune_add_test(env, list, work, i == 0 ? forty.c_str() : "t"), 0);
  EXPECT_EQ(list->count, 25);
  EXPECT_EQ(list->capacity, 40);
  // Names are cut to 31 characters without an error being returned.
  EXPECT_EQ(std::string(list->names[0]), forty.substr(0, 31));
  // Each name pointer must lead into the current slot block. After the block has grown, a pointer
  // still set to the old one would fail this check, for example names[3] must equal name_slots + 3
  // * TUNE_NAME_BYTES.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(list->names[i], list->name_slots + i * TUNE_NAME_BYTES);
  prm_free_param_set(env, &fixed);
  prm_free_param_set(env, &work);
  tune_free_test_list(env, &list);
  // The free function takes the address of the pointer and clears it.
  EXPECT_EQ(list, nullptr);
}

// --- problem set and repeats --------------------------------------------------

TEST(TuningProblemSet, RepeatsMakePermutedCopiesNamedCopy1Copy2) {
  vtest::ApiEnv api;
  Environment *env = E(api.env);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "afiro");
  ASSERT_EQ(VRNreadcopyprob(api.env, lp, afiro_file().c_str(), nullptr), 0);
  TuningProblemSet *set = tune_create_problem_set(env, &st);
  ASSERT_EQ(tune_add_problem_to_set(set, env, reinterpret_cast<vrnlp *>(lp)), 0);
  vrnlp **copies = nullptr;
  // The repeat count includes the original, so 3 repeats make two copies: the set then has entry 0
  // for the original and entries 1 and 2 for copies[0] and copies[1].
  ASSERT_EQ(tune_add_repeat_copies(env, reinterpret_cast<vrnlp *>(lp), &copies, 3, set), 0);
  ASSERT_EQ(set->count, 3);
  ASSERT_NE(copies, nullptr);
  for (int j = 0; j < 2; ++j) {
    char name[64];
    int64_t surplus = 0;
    ASSERT_EQ(lp_get_probname(env, copies[j], name, sizeof name, &surplus), 0);
    EXPECT_EQ(std::string(name), "copy" + std::to_string(j + 1));
    // The set and the copies array share the same problem objects, with the set one place ahead
    // because of the original.
    EXPECT_EQ(set->entries[j + 1].problem, copies[j]);
    // A permutation reorders the model and must not change its size.
    EXPECT_EQ(set->entries[j + 1].num_cols, set->entries[0].num_cols);
  }
  EXPECT_EQ(set->all_mip, 0);
  EXPECT_EQ(set->any_non_lp, 0);
  int seed = 0;
  // The copies are made under other permutation seeds, so the parameter is read afterwards and
  // compared with the default that the library reports rather than with a number written here.
  EXPECT_EQ(VRNgetintparam(api.env, TUNE_PARAM_PERMUTE_SEED, &seed), 0);
  int def = 0, mn = 0, mx = 0;
  VRNinfointparam(api.env, TUNE_PARAM_PERMUTE_SEED, &def, &mn, &mx);
  EXPECT_EQ(seed, def);   // the seed comes back
  // The caller releases each copy and then the array. The set still has the same pointers when it
  // is freed after that, so this order relies on the set leaving problems it was handed alone.
  for (int j = 0; j < 2; ++j) lp_free_problem(env, &copies[j]);
  mem_free_env(env, &copies);
  tune_free_problem_set(env, &set);
  VRNfreeprob(api.env, &lp);
}

TEST(TuningProblemSet, GeneralConstraintStopsTheRepeats) {
  vtest::ApiEnv api;
  Environment *env = E(api.env);
  vtest::TextCapture warn;
  VRNCHANNELptr w = nullptr;
  VRNgetchannels(api.env, nullptr, &w, nullptr, nullptr);
  VRNaddfuncdest(api.env, w, &warn, &vtest::TextCapture::put);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "pwl");
  // The model needs no rows, only two columns for the piecewise linear constraint to connect.
  const double obj[2] = {1, 0}, lb[2] = {0, 0}, ub[2] = {10, 10};
  ASSERT_EQ(VRNnewcols(api.env, lp, 2, obj, lb, ub, nullptr, nullptr), 0);
  // The breakpoints (0,0) and (10,5) lie on a line of slope 0.5, the same value passed for both
  // slopes. The shape is unimportant; the presence of the constraint is what stops the repeats.
  const double bx[2] = {0, 10}, by[2] = {0, 5};
  ASSERT_EQ(VRNaddpwl(api.env, lp, 0, 1, 0.5, 0.5, 2, bx, by, nullptr), 0);
  TuningProblemSet *set = tune_create_problem_set(env, &st);
  ASSERT_EQ(tune_add_problem_to_set(set, env, reinterpret_cast<vrnlp *>(lp)), 0);
  vrnlp **copies = nullptr;
  // Refusing the repeats is not an error: the call returns 0, tuning can go on with the one
  // problem, and the reason goes to the warning channel.
  ASSERT_EQ(tune_add_repeat_copies(env, reinterpret_cast<vrnlp *>(lp), &copies, 3, set), 0);
  EXPECT_EQ(set->count, 1);
  // No array was allocated, so there is nothing to release for the copies.
  EXPECT_EQ(copies, nullptr);
  EXPECT_EQ(warn.text, "Warning:  no tuning repeats due to general constraints.\n");
  tune_free_problem_set(env, &set);
  VRNfreeprob(api.env, &lp);
}

// --- runner ------------------------------------------------------------------

struct RunOutput {
  std::string lines;
  // One record for each test on the single problem, in list order: 0 is "defaults", 1 "primal", 2
  // "dual".
  std::vector<TuningRunRecord> records;
  int status = -1, tune_status = -1;
};

// Runs "defaults", "primal", "dual" on the model through the runner in tick mode.
RunOutput run_three(const std::string &path, int display) {
  // A new environment is opened on each call, so two calls share no parameters, advanced basis or
  // tick count, and equal output means the run itself can be repeated.
  RunOutput out;
  vtest::ApiEnv api;
  Environment *env = E(api.env);
  vtest::TextCapture res;
  VRNCHANNELptr r = nullptr;
  VRNgetchannels(api.env, &r, nullptr, nullptr, nullptr);
  VRNaddfuncdest(api.env, r, &res, &vtest::TextCapture::put);
  VRNsetintparam(api.env, VRN_PARAM_TUNINGDISPLAY, display);
  int st = 0;
  TuningProblemSet *set = tune_create_problem_set(env, &st);
  // The results capture is attached before this call because reading the problem prints a line of
  // its own, which the display-zero test expects to find.
  EXPECT_EQ(tune_read_problem_for_set(set, env, path.c_str(), nullptr), 0);
  TuningTestList *list = tune_create_test_list(env, &st);
  ParamSet *work = prm_create_param_set(env, 4, 4, &st);
  ParamSet *base = prm_create_param_set(env, 4, 4, &st);
  prm_set_add_int(env, base, VRN_PARAM_ADVIND, 0);
  prm_set_add_int(env, base, VRN_PARAM_SIMDISPLAY, 0);
  prm_set_add_int(env, base, VRN_PARAM_MIPDISPLAY, 0);
  // The base settings apply to each of the three tests. The base set is released only after the
  // runs and after the list has been freed.
  tune_set_base_params(env, list, base);
  // The work set is still empty here, so this test runs with the base settings alone.
  tune_add_test(env, list, work, "defaults");
  // The method is set for the LP solve and, through SUBALG, for the node LPs, so the same test has
  // a meaning on afiro and on p0033.
  prm_set_add_int(env, work, VRN_PARAM_LPMETHOD, 1);
  prm_set_add_int(env, work, VRN_PARAM_SUBALG, 1);
  tune_add_test(env, list, work, "primal");
  // Clearing the set leaves the dual test with only its own two settings. The tests already added
  // must have their own copies for this reuse to work.
  prm_set_clear(work);
  prm_set_add_int(env, work, VRN_PARAM_LPMETHOD, 2);
  prm_set_add_int(env, work, VRN_PARAM_SUBALG, 2);
  tune_add_test(env, list, work, "dual");
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  clk_start_stopwatch(env, &sw);
  TuningResults *results = nullptr;
  double progress = 0;
  // The run starts at test 0 with both overall limits at 1e75, far out of reach, and 1e7 for a
  // single run. The 1 after the stopwatch selects ticks, which makes the measures repeatable.
  out.status = tune_run_tests(env, set, list, 1, VRN_TUNE_AVERAGE, 0, 1e75, 1e75, 1e7, &sw, 1, TUNE_PROGRESS_LAST,
                              &progress, &results, &out.tune_status);
  // The first index is the test and the second the problem. The records are copied out here
  // because the table is freed below.
  for (int t = 0; results && t < list->count; ++t) out.records.push_back(results->row[t][0]);
  EXPECT_EQ(set->entries[0].problem, nullptr);   // released after its tests
  tune_free_results(env, &results);
  tune_free_test_list(env, &list);
  prm_free_param_set(env, &work);
  prm_free_param_set(env, &base);
  tune_free_problem_set(env, &set);
  // Wall-clock seconds differ from run to run, so they are blanked before the lines are compared.
  out.lines = tuning_test::blank_seconds(res.text);
  return out;
}

// The lines without the reading line, each run's measure cleared: what two
// tick-mode runs must repeat exactly.
TEST(TuningRunner, LinesRecordsAndTicksRepeatOnAfiroAndP0033) {
  for (const std::string &path : {afiro_file(), vtest::shared_model("miplib3/p0033.mps.gz")}) {
    SCOPED_TRACE(path);
    RunOutput a = run_three(path, 1), b = run_three(path, 1);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.tune_status, 0);
    EXPECT_EQ(a.lines, b.lines);
    ASSERT_EQ(a.records.size(), 3u);
    ASSERT_EQ(b.records.size(), 3u);
    for (int t = 0; t < 3; ++t) {
      // Two records may differ in wall-clock fields such as root_seconds, so byte equality is not
      // required. Measure, status and objective must still agree exactly, without a tolerance.
      EXPECT_EQ(std::memcmp(&a.records[t], &b.records[t], sizeof(TuningRunRecord)) == 0 ||
                    (a.records[t].measure == b.records[t].measure && a.records[t].status == b.records[t].status &&
                     a.records[t].objective == b.records[t].objective),
                true);
      EXPECT_EQ(a.records[t].filled, 1);
      EXPECT_TRUE(tune_is_solved_status(a.records[t].status));
      EXPECT_GT(a.records[t].measure, 0);
      // A MIP run hands the tuning its search statistics (the search runs
      // on the presolved problem; its records stay with the user's).
      if (a.records[t].method == kMethodMip) {
        // The tuning plans read these figures. A run without a search has -1 in
        // run_records_less_one, so 0 or more shows that search statistics reached the record.
        EXPECT_GE(a.records[t].run_records_less_one, 0);
        EXPECT_GE(a.records[t].cuts_added, 0);
        EXPECT_GT(a.records[t].start_cols, 0);
      }
    }
    EXPECT_NE(a.lines.find("\nTuning on problem '"), std::string::npos);
    EXPECT_NE(a.lines.find("Test 'defaults':\n"), std::string::npos);
    EXPECT_NE(a.lines.find("Test 'primal':\n"), std::string::npos);
    EXPECT_NE(a.lines.find("   Time = "), std::string::npos);
    EXPECT_NE(a.lines.find(" ticks)  Objective = "), std::string::npos);
    // The progress figures are checked over the whole output, across the three tests.
    tuning_test::expect_progress_never_decreases(a.lines);
  }
}

TEST(TuningRunner, DisplayZeroPrintsNothingOfItsOwn) {
  RunOutput a = run_three(afiro_file(), 0);
  ASSERT_EQ(a.status, 0);
  // Only the reading line of the set.
  EXPECT_EQ(a.lines, "\nReading problem '" + afiro_file() + "' for tuning.\n");
}

TEST(TuningRunner, TheRecordedTicksRepeatOnAFreshCopy) {
  RunOutput a = run_three(afiro_file(), 0);
  ASSERT_EQ(a.status, 0);
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "afiro");
  ASSERT_EQ(VRNreadcopyprob(api.env, lp, afiro_file().c_str(), nullptr), 0);
  // These four settings repeat what the "dual" test had in run_three: SIMDISPLAY and ADVIND from
  // the base set, LPMETHOD and SUBALG from the test. A different setting here would change the
  // work and with it the ticks.
  VRNsetintparam(api.env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(api.env, VRN_PARAM_LPMETHOD, 2);
  VRNsetintparam(api.env, VRN_PARAM_SUBALG, 2);
  VRNsetintparam(api.env, VRN_PARAM_ADVIND, 0);
  double t0 = 0, t1 = 0;
  // The tick counter runs on through the life of the environment, reading included, so the cost of
  // the solve is the difference of two readings.
  VRNgetdettime(api.env, &t0);
  ASSERT_EQ(VRNlpopt(api.env, lp), 0);
  VRNgetdettime(api.env, &t1);
  // Record 2 is the "dual" test. The two figures may differ by 2 percent, for example by 0.02 on a
  // measure of 1 tick.
  EXPECT_NEAR(t1 - t0, a.records[2].measure, 1e-9 + 0.02 * a.records[2].measure);
  VRNfreeprob(api.env, &lp);
}

// --- driver statuses -----------------------------------------------------------

int abort_at_once(Environment *, void *, int, void *h) {
  // The handle is the caller's counter, so the test can see how often the tuning asked. The return
  // value of 1 requests the stop.
  ++*static_cast<int *>(h);
  return 1;
}

// One "defaults" test on one problem file, run through the runner in tick
// mode with the given overall tick limit; the results and statuses kept.
struct DefaultsRun {
  // The environment is borrowed and must outlive this object, since the destructor frees
  // everything through it. The tests declare the ApiEnv first for that reason.
  Environment *env;
  TuningProblemSet *set = nullptr;
  TuningTestList *list = nullptr;
  TuningResults *results = nullptr;
  int status = -1, tune_status = -1;
  DefaultsRun(Environment *e, const std::string &path, double overall_ticks) : env(e) {
    int st = 0;
    set = tune_create_problem_set(env, &st);
    EXPECT_EQ(tune_read_problem_for_set(set, env, path.c_str(), nullptr), 0);
    list = tune_create_test_list(env, &st);
    // A null settings set is accepted and gives a test that changes nothing.
    tune_add_test(env, list, nullptr, "defaults");
    Stopwatch sw;
    clk_init_stopwatch(&sw);
    clk_start_stopwatch(env, &sw);
    double progress = 0;
    // Only the overall tick limit varies between callers. The limit for a single run is 1e7, so in
    // the tick-limit test it is the overall limit that ends the tuning.
    status = tune_run_tests(env, set, list, 1, 1, 0, 1e75, overall_ticks, 1e7, &sw, 1, -1, &progress, &results,
                            &tune_status);
  }
  ~DefaultsRun() {
    // The results refer to the list and the set they were made for, so they are freed first.
    tune_free_results(env, &results);
    tune_free_test_list(env, &list);
    tune_free_problem_set(env, &set);
  }
};

TEST(TuningDriver, CallbackStopBeforeTheFirstRunStoresNoRecord) {
  vtest::ApiEnv api;
  Environment *env = E(api.env);
  VRNsetintparam(api.env, VRN_PARAM_TUNINGDISPLAY, 0);
  int calls = 0;
  // The address of calls is registered as the handle and comes back as the last argument of
  // abort_at_once.
  env_set_tuning_callback(env, reinterpret_cast<CallbackFn>(&abort_at_once), &calls);
  DefaultsRun run(env, afiro_file(), 1e75);
  // A requested stop is a normal end of the call: the return status is 0 and the reason is found
  // in the tuning status.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.tune_status, VRN_TUNE_ABORT);
  // Exactly one call: after the stop request the tuning doesn't ask again.
  EXPECT_EQ(calls, 1);
  ASSERT_NE(run.results, nullptr);
  // The table exists but its record stays unfilled, so a reader must look at filled before using
  // the other fields.
  EXPECT_EQ(run.results->row[0][0].filled, 0);
  EXPECT_EQ(run.set->entries[0].problem, nullptr);
}

TEST(TuningDriver, OverallTickLimitGivesTuningStatus3) {
  vtest::ApiEnv api;
  Environment *env = E(api.env);
  VRNsetintparam(api.env, VRN_PARAM_TUNINGDISPLAY, 0);
  // The limit of 0.5 ticks is given both as a parameter, put in force by the push, and as the
  // runner's overall limit. It is too small for p0033 to finish.
  VRNsetdblparam(api.env, VRN_PARAM_DETTILIM, 0.5);
  ASSERT_EQ(env_push_limits(env), 0);
  DefaultsRun run(env, vtest::shared_model("miplib3/p0033.mps.gz"), 0.5);
  // The pop pairs with the push above and comes before the checks, so an assertion that ends the
  // test early can't leave the limits pushed.
  env_pop_limits(env);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.tune_status, VRN_TUNE_DETTILIM);
  ASSERT_NE(run.results, nullptr);
  // A run cut short by the overall limit leaves no record; it is not stored as an unsolved run.
  EXPECT_EQ(run.results->row[0][0].filled, 0);
}

TEST(TuningDriver, MixedSetIs1730AndLpGoal2IsIllegal) {
  vtest::ApiEnv api;
  const std::string afiro = afiro_file(), p0033 = vtest::shared_model("miplib3/p0033.mps.gz");
  // The array only borrows the text of the two local strings, which live until the end of the
  // test.
  const char *mixed[2] = {afiro.c_str(), p0033.c_str()};
  int ts = -1;
  EXPECT_EQ(VRNtuneparamprobset(api.env, 2, mixed, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                nullptr, &ts),
            VRNERR_TUNE_MIXED);
  EXPECT_NE(api.take().find("1730"), std::string::npos);
  // Goal 2 compares MIP gaps, which an LP doesn't have. The set below contains LPs only, so the
  // mixed-set error can't come first.
  VRNsetintparam(api.env, TUNE_PARAM_GOAL, 2);
  const char *lps[1] = {afiro.c_str()};
  EXPECT_EQ(VRNtuneparamprobset(api.env, 1, lps, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                nullptr, &ts),
            1);   // the driver's -1: already reported
  EXPECT_NE(api.take().find("Illegal tuning goal"), std::string::npos);
}

TEST(TuningDriver, ArgumentStatuses) {
  vtest::ApiEnv api;
  int st = 0, ts = -1;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "afiro");
  ASSERT_EQ(VRNreadcopyprob(api.env, lp, afiro_file().c_str(), nullptr), 0);
  const int nums[1] = {VRN_PARAM_LPMETHOD};
  // A negative count is refused as a bad argument, whatever the arrays are.
  EXPECT_EQ(VRNtuneparam(api.env, lp, -1, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts),
            VRNERR_BAD_ARGUMENT);
  // One setting is announced with its number but without an array of values.
  EXPECT_EQ(VRNtuneparam(api.env, lp, 1, nums, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts),
            VRNERR_NULL_POINTER);
  // The internal entry point is called directly here to reach its own check for a missing problem.
  EXPECT_EQ(tune_tuneparam(E(api.env), nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts),
            VRNERR_NO_PROBLEM);
  const char *none[1] = {nullptr};
  EXPECT_EQ(VRNtuneparamprobset(api.env, 1, none, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                nullptr, &ts),
            VRNERR_NULL_POINTER);
  // A null text among the fixed string settings is refused as VRNsetstrparam
  // refuses it, before anything is tuned or written back; the CPU mask too.
  ASSERT_EQ(VRNsetstrparam(api.env, VRN_PARAM_WORKDIR, "kept"), 0);
  // PREIND is set away from its default of 1 as a marker: if a refused call had already written
  // the environment back, the check at the end would read 1.
  ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_PREIND, 0), 0);
  EXPECT_EQ(VRNsetstrparam(api.env, VRN_PARAM_WORKDIR, nullptr), VRNERR_NULL_POINTER);
  const char *afiro[1] = {afiro_file().c_str()};
  for (int which : {VRN_PARAM_WORKDIR, VRN_PARAM_CPUMASK}) {
    SCOPED_TRACE(which);
    const int snum[1] = {which};
    // The status is reset for each parameter, so the 0 below must have been written by this
    // refused call.
    ts = -1;
    // Here the array with the null entry serves as the string values, so the setting has a valid
    // number and a null text.
    EXPECT_EQ(VRNtuneparam(api.env, lp, 0, nullptr, nullptr, 0, nullptr, nullptr, 1, snum, none, &ts),
              VRNERR_NULL_POINTER);
    EXPECT_EQ(ts, 0);
    EXPECT_EQ(VRNtuneparamprobset(api.env, 1, afiro, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 1, snum, none,
                                  &ts),
              VRNERR_NULL_POINTER);
  }
  char buf[VRN_STR_PARAM_MAX];
  ASSERT_EQ(VRNgetstrparam(api.env, VRN_PARAM_WORKDIR, buf), 0);
  EXPECT_STREQ(buf, "kept");
  int preind = -1;
  VRNgetintparam(api.env, VRN_PARAM_PREIND, &preind);
  EXPECT_EQ(preind, 0) << "nothing written back";
  VRNfreeprob(api.env, &lp);
}

// --- the environment afterwards --------------------------------------------------

int noop_lp_callback(VRNCENVptr, void *, int, void *) { return 0; }

TEST(TuningDriver, EnvironmentAfterwardsDefaultsFixedKeptAndCallbacks) {
  vtest::ApiEnv api;
  vtest::TextCapture warn;
  VRNCHANNELptr w = nullptr;
  VRNgetchannels(api.env, nullptr, &w, nullptr, nullptr);
  // The capture is attached before the tuning call, since the warning about callbacks is issued
  // during it.
  VRNaddfuncdest(api.env, w, &warn, &vtest::TextCapture::put);
  int st = 0, ts = -1;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "afiro");
  ASSERT_EQ(VRNreadcopyprob(api.env, lp, afiro_file().c_str(), nullptr), 0);
  // Outside the kept group: goes back to its default.  Kept: stays.
  ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_PREIND, 0), 0);
  ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_TUNINGDISPLAY, 0), 0);
  ASSERT_EQ(VRNsetdblparam(api.env, VRN_PARAM_TILIM, 1000), 0);
  ASSERT_EQ(VRNsetstrparam(api.env, VRN_PARAM_INTSOLFILEPREFIX, "sol"), 0);
  // The address of st serves as a recognizable handle, so the test can later check that function
  // and handle both survived.
  ASSERT_EQ(VRNsetlpcallbackfunc(api.env, noop_lp_callback, &st), 0);
  const int inum[1] = {VRN_PARAM_SIMDISPLAY};
  const int ival[1] = {0};
  ASSERT_EQ(VRNtuneparam(api.env, lp, 1, inum, ival, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts), 0);
  EXPECT_EQ(ts, 0);
  // The whole text is compared, so the warning must appear once and nothing else may reach the
  // channel.
  EXPECT_EQ(warn.text, "Warning: callbacks are ignored during tuning.\n");
  int v = -1;
  VRNgetintparam(api.env, VRN_PARAM_PREIND, &v);
  // PREIND was set to 0 above and is neither fixed nor in the kept group, so the call leaves it at
  // its default of 1.
  EXPECT_EQ(v, 1);
  VRNgetintparam(api.env, VRN_PARAM_SIMDISPLAY, &v);
  EXPECT_EQ(v, 0);   // the fixed setting
  VRNgetintparam(api.env, VRN_PARAM_TUNINGDISPLAY, &v);
  EXPECT_EQ(v, 0);
  double d = 0;
  VRNgetdblparam(api.env, VRN_PARAM_TILIM, &d);
  EXPECT_EQ(d, 1000);
  char buf[512];
  VRNgetstrparam(api.env, VRN_PARAM_INTSOLFILEPREFIX, buf);
  EXPECT_STREQ(buf, "sol");
  int (*cb)(VRNCENVptr, void *, int, void *) = nullptr;
  void *h = nullptr;
  VRNgetlpcallbackfunc(api.env, &cb, &h);
  // The callback was ignored while tuning ran, but it is installed again afterwards with the same
  // handle.
  EXPECT_EQ(cb, &noop_lp_callback);
  EXPECT_EQ(h, &st);
  VRNfreeprob(api.env, &lp);
}

}  // namespace
