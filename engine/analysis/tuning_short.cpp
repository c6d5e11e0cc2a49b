// tuning_short: the short tests of the MIP plan, and the long tests they pick.
//
// With long default runs of many nodes, candidate settings are tried with a
// tenth of the per-run limit (or of the defaults' own time) on a list of their
// own.  Four families of settings (cuts, heuristics, probing, variable
// selection) are walked one after the other, each kind tried on top of the
// best found so far (a greedy search), then combinations of the first kinds of
// the families.  The best-scored short tests, at most three, go to the main
// list as "long_test1" ... with their full settings; the plan runs them with
// the full limit.
#include <cmath>
#include <cstdio>

#include "analysis/tuning.h"
#include "analysis/tuning_plans.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// Serves as "not to be chosen": a test without a run and a test already picked both carry it, and
// selections accept scores below it.
constexpr double TUNE_HUGE = 1e75;
constexpr int FAMILIES = 4;
constexpr int MOST_SHORT_TESTS = 100;     // the procedure makes at most 30
// Subtracted from a starting 35 as the families are walked, which gives the progress values 28,
// 24, 20 and 18.
constexpr int PROGRESS_STEP[FAMILIES] = {7, 4, 4, 2};
// Caps the choices per family in the combinations, with "none" counted as one: 3 allows none, kind
// 1 and kind 2.
constexpr int MOST_OPTIONS[FAMILIES] = {3, 2, 2, 2};

// The counterpart of tune_set_unless_fixed for double parameters; a fixed parameter is skipped
// with status 0.
int set_double_unless_fixed(Environment *env, const ParamSet *fixed, ParamSet *target, int number, double value) {
  if (prm_set_contains(fixed, number, nullptr)) return 0;
  return prm_set_put_double(env, target, number, value);
}

// Settings given as (number, value) pairs, each unless fixed.
struct Setting {
  int number;
  int value;
};
// The table's length comes from its type, so a table can grow without a count to keep in step. The
// first error ends the loop, with the pairs before it already in the target.
template <size_t N>
int set_all(Environment *env, const ParamSet *fixed, ParamSet *target, const Setting (&settings)[N]) {
  for (const Setting &s : settings) {
    const int st = tune_set_unless_fixed(env, fixed, target, s.number, s.value);
    if (st) return st;
  }
  return 0;
}

constexpr Setting ALL_CUTS_AGGRESSIVE[] = {
    {VRN_PARAM_PROBE, 2},  {VRN_PARAM_FRACCUTS, 2},  {VRN_PARAM_FLOWPATHS, 2}, {VRN_PARAM_FLOWCOVERS, 2},
    {VRN_PARAM_COVERS, 2}, {VRN_PARAM_GUBCOVERS, 2}, {VRN_PARAM_CLIQUES, 2},   {VRN_PARAM_MIRCUTS, 2},
    {VRN_PARAM_IMPLBD, 2}};

// Kinds 2 and 3 set a double besides their table, which the int pairs cannot hold. A kind outside
// 1 to 6 adds nothing and is not an error.
int add_heuristic_setting(Environment *env, const ParamSet *fixed, ParamSet *target, int kind) {
  static constexpr Setting K1[] = {{VRN_PARAM_HEURFREQ, -1}};
  static constexpr Setting K2[] = {{VRN_PARAM_RINSHEUR, 100000}, {VRN_PARAM_HEURFREQ, 100000}};
  static constexpr Setting K3[] = {{VRN_PARAM_HEURFREQ, 100}};
  static constexpr Setting K4[] = {{VRN_PARAM_RINSHEUR, 100}};
  static constexpr Setting K5[] = {{VRN_PARAM_RINSHEUR, 20}, {VRN_PARAM_HEURFREQ, 3}};
  static constexpr Setting K6[] = {{VRN_PARAM_BRDIR, 1}};
  int st = 0;
  switch (kind) {
    case 1: return set_all(env, fixed, target, K1);
    case 2:
      st = set_all(env, fixed, target, K2);
      return st ? st : set_double_unless_fixed(env, fixed, target, VRN_PARAM_BTTOL, 0.0);
    case 3:
      st = set_all(env, fixed, target, K3);
      return st ? st : set_double_unless_fixed(env, fixed, target, VRN_PARAM_BTTOL, 0.1);
    case 4: return set_all(env, fixed, target, K4);
    case 5: return set_all(env, fixed, target, K5);
    case 6: return set_all(env, fixed, target, K6);
    default: return 0;
  }
}

int add_probe_setting(Environment *env, const ParamSet *fixed, ParamSet *target, int kind) {
  static constexpr Setting K1[] = {{VRN_PARAM_PROBE, -1}};
  static constexpr Setting K2[] = {{VRN_PARAM_PROBE, 1}};
  static constexpr Setting K3[] = {{VRN_PARAM_PROBE, 2}, {VRN_PARAM_PRESLVND, 2}};
  static constexpr Setting K4[] = {{VRN_PARAM_PROBE, 3}, {VRN_PARAM_PRESLVND, 2}};
  switch (kind) {
    case 1: return set_all(env, fixed, target, K1);
    case 2: return set_all(env, fixed, target, K2);
    case 3: return set_all(env, fixed, target, K3);
    case 4: return set_all(env, fixed, target, K4);
    default: return 0;
  }
}

int add_varsel_setting(Environment *env, const ParamSet *fixed, ParamSet *target, int kind) {
  if (kind == 1) return tune_set_unless_fixed(env, fixed, target, VRN_PARAM_VARSEL, 4);
  if (kind == 2) return tune_set_unless_fixed(env, fixed, target, VRN_PARAM_VARSEL, 3);
  return 0;
}

// The largest gap of tests first ... last - 1 (at least 0).
double largest_gap(const TestSummary *summaries, int first, int last) {
  double m = 0.0;
  for (int t = first; t < last; ++t) {
    if (summaries[t].gap > m) m = summaries[t].gap;
  }
  return m;
}

// A test with no run scores as none: a test the runner skipped everywhere has
// all-zero figures, which would otherwise look like a perfect run.
double score_of(const TestSummary *s, double time_scale, double gap_scale) {
  return s->count > 0 ? tune_score_test(s, time_scale, gap_scale) : TUNE_HUGE;
}

// Adds the work set to the short list as "short_test<position>" when it holds a setting.
int add_short_test(Environment *env, TuningTestList *list, const ParamSet *work) {
  // The set can be empty when the user fixed everything the kind would change; running it would
  // only repeat the defaults. The caller sees this by the unchanged list count.
  if (prm_set_count(work) == 0) return 0;
  char name[TUNE_NAME_BYTES];
  // Numbered by place in the whole list, so with "short1" and "short2" present the first name made
  // here is "short_test3".
  std::snprintf(name, sizeof name, "short_test%d", list->count + 1);
  return tune_add_test(env, list, work, name);
}

// The working state of one call of the short tests.
struct ShortRun {
  // The parameters of the plan are borrowed, while work, list and results belong to the run and
  // are freed at the end of tune_short_tests.
  const TuningPlanCall *call;
  ParamSet *work = nullptr;
  TuningTestList *list = nullptr;
  TuningResults *results = nullptr;
  const ParamSet *base = nullptr;   // settings of one short test (not owned)
  // Indexed by the test's place in the list, as is score; the loops filling them stop at
  // MOST_SHORT_TESTS.
  TestSummary summary[MOST_SHORT_TESTS] = {};
  double score[MOST_SHORT_TESTS] = {};
  double short_limit = 0.0;
  double time_scale = 0.0;
};

// Runs the tests from `first` on; 1 in *stop when the tuning was stopped.
int run_short(ShortRun *r, int first, int progress_mode, double *progress, bool *stop) {
  // The caller has to look at *stop as well as the status: a tuning ended through *tune_status
  // returns 0 and still must not go on.
  const int st = tune_run_batch(r->call, r->list, 0, first, r->short_limit, progress_mode, progress, &r->results);
  *stop = st != 0 || *r->call->tune_status != 0;
  return st;
}

// Summaries and scores of tests first ... list count - 1, with gap scale M.
void score_tests(ShortRun *r, int first, double gap_scale) {
  const int last = r->list->count < MOST_SHORT_TESTS ? r->list->count : MOST_SHORT_TESTS;
  for (int t = first; t < last; ++t) r->score[t] = score_of(&r->summary[t], r->time_scale, gap_scale);
}

// Has to come before score_tests, which reads these summaries, and before largest_gap, which takes
// the gap scale from them.
void summarize_tests(ShortRun *r, int first) {
  const int last = r->list->count < MOST_SHORT_TESTS ? r->list->count : MOST_SHORT_TESTS;
  for (int t = first; t < last; ++t) tune_summarize_test(r->results, t, &r->summary[t], env_counter(r->call->env));
}

}  // namespace

// Lower is better. Unsolved problems and time dominate; gain, gap and nodes separate tests that
// are close. With gain 4, solved time 5 of scale 20, unsolved 1, gap 1 of scale 4 and 100 nodes: 2
// + 125 + 0.25 + 0.005 = 127.255. time_scale must not be 0.
double tune_score_test(const TestSummary *summary, double time_scale, double gap_scale) {
  // A gap that reaches the scale costs 1.5, any smaller one less than 1. The comparison also keeps
  // a scale of 0 out of the division: if no test has a gap, all get the same 1.5.
  const double gap_part = gap_scale > summary->gap ? summary->gap / gap_scale : 1.5;
  return 10.0 / (summary->total_gain + 1.0) + 100.0 * (summary->solved_time / time_scale + summary->unsolved) +
         gap_part + 1.0 / (summary->nodes + 100.0);
}

// The set returned still belongs to the test list, so callers must not free it. It stays valid
// when the list grows, as that moves the array of pointers and not the sets. Null results give
// null with status 0.
ParamSet *tune_get_test_params(const TuningResults *results, int test, int *status) {
  *status = 0;
  if (!results) return nullptr;
  if (!results->test_list || test < 0 || test >= results->test_list->count) {
    *status = VRNERR_BAD_ARGUMENT;
    return nullptr;
  }
  return results->test_list->settings[test];
}

int tune_add_cut_setting(Environment *env, const ParamSet *fixed, ParamSet *target, int kind) {
  static constexpr Setting K1[] = {{VRN_PARAM_CUTPASS, -1}};
  static constexpr Setting K2[] = {{VRN_PARAM_CUTPASS, 1}};
  static constexpr Setting K3[] = {{VRN_PARAM_FRACCUTS, 2}};
  static constexpr Setting K4[] = {{VRN_PARAM_FRACPASS, 10}, {VRN_PARAM_FRACCAND, 10000}};
  static constexpr Setting K5[] = {{VRN_PARAM_MIRCUTS, 1}};
  static constexpr Setting K6[] = {{VRN_PARAM_MIRCUTS, 1}, {VRN_PARAM_FLOWCOVERS, 1}};
  int st = 0;
  switch (kind) {
    case 1: return set_all(env, fixed, target, K1);
    case 2: return set_all(env, fixed, target, K2);
    case 3: return set_all(env, fixed, target, K3);
    case 4: return set_all(env, fixed, target, K4);
    case 5: return set_all(env, fixed, target, K5);
    case 6: return set_all(env, fixed, target, K6);
    case 7: return set_double_unless_fixed(env, fixed, target, VRN_PARAM_CUTSFACTOR, 30.0);
    case 8: return set_all(env, fixed, target, ALL_CUTS_AGGRESSIVE);
    // Kind 8 with the cuts factor added.
    case 9:
      st = set_all(env, fixed, target, ALL_CUTS_AGGRESSIVE);
      return st ? st : set_double_unless_fixed(env, fixed, target, VRN_PARAM_CUTSFACTOR, 30.0);
    default: return 0;
  }
}

// The family number is also the index into PROGRESS_STEP, MOST_OPTIONS and the combination digits,
// so the order of these cases must match them.
int tune_add_family_setting(Environment *env, const ParamSet *fixed, ParamSet *target, int family, int kind) {
  switch (family) {
    case 0: return tune_add_cut_setting(env, fixed, target, kind);
    case 1: return add_heuristic_setting(env, fixed, target, kind);
    case 2: return add_probe_setting(env, fixed, target, kind);
    case 3: return add_varsel_setting(env, fixed, target, kind);
    default: return 0;
  }
}

// Sets the same method for the start and for the later nodes. Kind 0 adds nothing, which lets
// callers use it for "no such setting".
int tune_add_node_lp_setting(Environment *env, const ParamSet *fixed, ParamSet *target, int kind) {
  static constexpr Setting PRIMAL[] = {{VRN_PARAM_STARTALG, VRN_ALG_PRIMAL}, {VRN_PARAM_SUBALG, VRN_ALG_PRIMAL}};
  static constexpr Setting SIFTING[] = {{VRN_PARAM_STARTALG, VRN_ALG_SIFTING}, {VRN_PARAM_SUBALG, VRN_ALG_SIFTING}};
  if (kind == 1) return set_all(env, fixed, target, PRIMAL);
  if (kind == 2) return set_all(env, fixed, target, SIFTING);
  return 0;
}

// Counts like an odometer with the first family turning fastest, starting from all zeros. Returns
// 0 with the next combination in place, or 1 when there is none left. With options {3, 2, 2, 2} it
// gives {1,1,0,0}, {2,1,0,0}, {0,0,1,1}, {1,0,1,1}, {2,0,1,1}, {0,1,1,1}, {1,1,1,1}, {2,1,1,1}.
int tune_next_combination(const int option_counts[4], int combination[4], WorkCounter *counter) {
  int m = 0;
  for (int i = 0; i < FAMILIES; ++i) m += combination[i] != 0;
  int i = 0;
  int done = 1;
  for (; i < FAMILIES; ++i) {
    // A family with just the "none" choice keeps its digit.
    if (option_counts[i] <= 1) continue;
    if (combination[i] >= option_counts[i] - 1) {
      combination[i] = 0;
      --m;
      continue;
    }
    ++combination[i];
    ++m;
    // With fewer than two families set, the walk does not stop but raises the next family too,
    // since a single kind was already tried in the greedy walk. That is why the first step from
    // zeros yields {1,1,0,0}.
    if (m >= 2) {
      done = 0;
      break;
    }
  }
  clk_charge(counter ? counter : clk_get_default_counter(), 2 * static_cast<uint64_t>(i) + 4);
  return done;
}

void tune_family_kinds(int family, const TestSummary *s, int *first, int *last) {
  *first = 1;
  *last = 0;
  switch (family) {
    case 0:
      // Cut kinds follow from what gained more in the default run. For a tree gain of 0.01, a cut
      // gain of 0.06 gives kinds 3 to 9, 0.02 gives 2 to 7, and 0.005 gives 1 to 6.
      if (s->tree_gain > 0.001 && s->cut_gain > 5.0 * s->tree_gain) {
        *first = 3, *last = 9;
      } else if (s->tree_gain < s->cut_gain) {
        *first = 2, *last = 7;
      } else {
        *first = 1, *last = 6;
      }
      break;
    case 1:
      // Tested in this order: in a run of 1000 nodes, an incumbent found at node 5 gives kinds 1
      // to 3, at 600 kinds 3 to 6, and at 200 kinds 2 to 3.
      if (s->incumbent_found_at < 10) {
        *first = 1, *last = 3;
      } else if (s->incumbent_found_at > 0.5 * s->nodes) {
        *first = 3, *last = 6;
      } else if (s->incumbent_found_at > 0.1 * s->nodes) {
        *first = 2, *last = 3;
      } else {
        tune_family_kinds(0, s, first, last);
      }
      break;
    case 2: *first = 1, *last = 4; break;
    case 3:
      *first = 1;
      *last = s->tree_gain > 0.01 && s->tree_gain > 3.0 * s->cut_gain ? 2 : 1;
      break;
    default: break;
  }
}

// A tenth of the smaller of the two: a limit of 1000 with reference 200 gives 20, a limit of 100
// with the same reference gives 10.
double tune_short_limit(double run_limit, double reference) {
  return run_limit > reference ? reference / 10.0 : run_limit / 10.0;
}

// Overwrites the score of each picked test, so scores cannot be used afterwards. Test 0 is left
// out, and on a tie the earlier test wins. With scores {9, 5, 3, 4} and unsolved {0, 1, 1, 0} it
// picks tests 2 and 3, then stops.
int tune_pick_long_tests(double *scores, const double *unsolved, int tests, int chosen[3]) {
  int picked = 0;
  while (picked < 3) {
    int best = -1;
    for (int t = 1; t < tests; ++t) {
      if (scores[t] < TUNE_HUGE && (best < 0 || scores[t] < scores[best])) best = t;
    }
    if (best < 0) break;
    chosen[picked++] = best;
    scores[best] = TUNE_HUGE;
    // A test that left nothing unsolved ends the picking: those after it scored no better.
    if (unsolved[best] == 0.0) break;
  }
  return picked;
}

int tune_short_tests(const TuningPlanCall *call, TestSummary defaults, TuningResults *main_results,
                     TuningTestList *main_list, double *progress) {
  Environment *env = call->env;
  const TestSummary *s = &defaults;
  const int n = tune_problem_count(call->set);
  const double c = s->start_cols, r = s->start_rows;
  ShortRun run;
  run.call = call;
  const double reference = tune_best_reference_time(main_results, 1, n, call->measure);
  run.short_limit = tune_short_limit(call->run_limit, reference);
  run.time_scale = 2.0 * n * run.short_limit;

  int st = 0;
  bool stop = false;
  run.work = prm_create_param_set(env, 10, 10, &st);
  if (!st) run.list = tune_create_test_list(env, &st);
  if (!st) st = tune_set_base_params(env, run.list, call->base);
  if (!st) st = tune_set_fixed_params(env, run.list, call->fixed);
  // Test 0 is the reference with no setting of its own. It is added directly, because
  // add_short_test would drop the empty work set.
  if (!st) st = tune_add_test(env, run.list, run.work, "short1");

  // The node LPs weigh much against the size and the nodes: try another method for them.
  int node_lp_kind = 0;
  // For 600 columns, 300 rows and 1000 nodes the bound is 2 * 900 + 500 * (30 + 30) = 31800
  // iterations. Above it, sifting is tried if there are more than 50 columns per row, primal
  // otherwise.
  if (!st && s->iterations > 2.0 * (c + r) + 0.5 * s->nodes * (std::sqrt(c + r) + 30.0) &&
      !tune_all_miqcp(call->set)) {
    node_lp_kind = c > 50.0 * r ? 2 : 1;
    st = tune_add_node_lp_setting(env, call->fixed, run.work, node_lp_kind);
    if (!st && prm_set_count(run.work) > 0) st = tune_add_test(env, run.list, run.work, "short2");
  }
  if (!st) st = run_short(&run, 0, 35, progress, &stop);

  int options[FAMILIES] = {1, 1, 1, 1};
  if (!stop) {
    summarize_tests(&run, 0);
    score_tests(&run, 0, largest_gap(run.summary, 0, run.list->count));
    run.base = tune_get_test_params(run.results, 0, &st);
    if (!st && run.list->count > 1) {
      // The other method must win by more than 5 percent: against a score of 100, 94 is taken and
      // 96 is not. When it is rejected, the kind is cleared so that the combinations leave it out
      // too.
      if (0.95 * run.score[0] > run.score[1]) {
        run.base = tune_get_test_params(run.results, 1, &st);
      } else {
        node_lp_kind = 0;
      }
    }
  }

  // The greedy walk over the families, each kind on top of the best so far.
  int budget = 35;
  for (int f = 0; f < FAMILIES && !st && !stop; ++f) {
    int first_kind = 0, last_kind = 0;
    tune_family_kinds(f, s, &first_kind, &last_kind);
    budget -= PROGRESS_STEP[f];
    const int first_new = run.list->count;
    for (int k = first_kind; k <= last_kind && !st; ++k) {
      // Rebuilt from the base for every kind, so the kinds of one family are alternatives and do
      // not pile up. The base moves on after the whole family has run.
      prm_set_clear(run.work);
      st = prm_append_param_set(env, run.work, run.base);
      if (!st) st = tune_add_family_setting(env, call->fixed, run.work, f, k);
      if (!st) st = add_short_test(env, run.list, run.work);
    }
    const int added = run.list->count - first_new;
    // A family that added no test keeps its option count of 1, which takes it out of the
    // combinations.
    if (st || added == 0) continue;
    st = run_short(&run, first_new, budget, progress, &stop);
    if (stop) break;
    summarize_tests(&run, first_new);
    score_tests(&run, first_new, largest_gap(run.summary, first_new, run.list->count));
    // The extra 1 is the "none" choice: six cut tests give min(7, 3) = 3, hence the digits 0, 1
    // and 2.
    options[f] = added + 1 < MOST_OPTIONS[f] ? added + 1 : MOST_OPTIONS[f];
    int best = -1;
    for (int t = first_new; t < run.list->count && t < MOST_SHORT_TESTS; ++t) {
      if (run.score[t] < TUNE_HUGE && (best < 0 || run.score[t] < run.score[best])) best = t;
    }
    // If none of the new tests had a run, best is still -1 and the next family builds on the old
    // base.
    if (best >= 0) run.base = tune_get_test_params(run.results, best, &st);
  }

  // Combinations of the first kinds of the families, with the node-LP setting kept.
  const int first_combination = run.list ? run.list->count : 0;
  if (!st && !stop) {
    int digits[FAMILIES] = {0, 0, 0, 0};
    while (!st && !tune_next_combination(options, digits, env_counter(env))) {
      // Starts from an empty set and not from run.base, so a combination holds the chosen kinds
      // and the node-LP setting alone.
      prm_set_clear(run.work);
      if (node_lp_kind != 0) st = tune_add_node_lp_setting(env, call->fixed, run.work, node_lp_kind);
      for (int f = 0; f < FAMILIES && !st; ++f) {
        if (digits[f] != 0) st = tune_add_family_setting(env, call->fixed, run.work, f, digits[f]);
      }
      if (!st) st = add_short_test(env, run.list, run.work);
    }
    if (!st && run.list->count > first_combination) st = run_short(&run, first_combination, 0, progress, &stop);
  }

  // The long tests: the best-scored short tests, never "short1".
  if (!st && !stop) {
    summarize_tests(&run, first_combination);
    // All tests are scored again with one common gap scale. The scores so far used the largest gap
    // of their own batch and cannot be compared across batches.
    score_tests(&run, 0, largest_gap(run.summary, 0, run.list->count));
    const int tests = run.list->count < MOST_SHORT_TESTS ? run.list->count : MOST_SHORT_TESTS;
    double unsolved[MOST_SHORT_TESTS];
    for (int t = 0; t < tests; ++t) unsolved[t] = run.summary[t].unsolved;
    int chosen[3];
    const int picked = tune_pick_long_tests(run.score, unsolved, tests, chosen);
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(tests) * (picked + 1));
    for (int j = 0; j < picked && !st; ++j) {
      const ParamSet *settings = tune_get_test_params(run.results, chosen[j], &st);
      char name[TUNE_NAME_BYTES];
      std::snprintf(name, sizeof name, "long_test%d", j + 1);
      // The main list takes a copy, so its tests survive the release of the short results and list
      // below.
      if (!st) st = tune_add_test(env, main_list, settings, name);
    }
  }

  tune_free_results(env, &run.results);
  tune_free_test_list(env, &run.list);
  prm_free_param_set(env, &run.work);
  return st;
}

int tune_run_short_tests(Environment *env, TuningProblemSet *set, const ParamSet *base, const ParamSet *fixed,
                         Stopwatch *stopwatch, int deterministic, double overall_time, double overall_ticks,
                         double run_limit, int measure, TestSummary defaults, TuningResults *main_results,
                         TuningTestList *main_list, int *tune_status, double *progress) {
  // Filled by position, so the values must follow the field order of TuningPlanCall. The struct
  // lives on this stack frame and must not be kept beyond the call.
  const TuningPlanCall call{env,           set,       base,    fixed, stopwatch,   deterministic, overall_time,
                            overall_ticks, run_limit, measure, 0,     tune_status, nullptr,       nullptr};
  return tune_short_tests(&call, defaults, main_results, main_list, progress);
}
