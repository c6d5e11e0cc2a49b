// tuning_plans: the MIP, LP and QP test plans of the tuning tool.
//
// MIP: "defaults" runs first; its summary then either sends the plan to the
// short tests (long runs with many nodes) or picks a few named tests by where
// the run spent its effort (the root relaxation, a search of few nodes, or a
// search of many).  LP: the methods first; when a simplex method wins clearly,
// its pricing rules and perturbation next.  QP: the methods only.  Every
// setting the caller fixed is left out of every test, and a test left with no
// setting is not tried.
#include <cmath>

#include "analysis/tuning.h"
#include "analysis/tuning_plans.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// Adds the work set to the list under the name when it holds a setting.
int add_unless_empty(Environment *env, TuningTestList *list, const ParamSet *work, const char *name) {
  // An empty work set returns 0, the same as a test that was added, so a caller that must know
  // whether the list grew has to compare its count, as tune_add_simplex_tests does.
  if (prm_set_count(work) == 0) return 0;
  return tune_add_test(env, list, work, name);
}

// A fixed number also returns 0 and leaves the work set as it was. The caller's setting therefore
// wins without an error, and the test keeps whatever other settings it has.
int set_double_unless_fixed(Environment *env, const ParamSet *fixed, ParamSet *work, int number, double value) {
  if (prm_set_contains(fixed, number, nullptr)) return 0;
  return prm_set_put_double(env, work, number, value);
}

// The node-LP settings: sifting for a problem far wider than tall, else primal.
int set_node_lp(Environment *env, const ParamSet *fixed, ParamSet *work, const TestSummary *s) {
  // The product is taken in floating point and the test is strict: with 1000 rows, 50001 columns
  // give sifting and 50000 still give primal. Root and node LPs get the same method below.
  const int alg = s->start_cols > 50.0 * s->start_rows ? VRN_ALG_SIFTING : VRN_ALG_PRIMAL;
  int st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_STARTALG, alg);
  if (!st) st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_SUBALG, alg);
  return st;
}

// Node LPs are expensive against the size of the problem and the nodes.
bool node_lps_heavy(const TestSummary *s) {
  // Worked case: 900 columns and 700 rows give cr = 1600, so the limit is 4800 iterations plus 40
  // + 50 = 90 for each node. At 100 nodes that is 13800 iterations, and a run at exactly the limit
  // does not count as heavy.
  const double cr = s->start_cols + s->start_rows;
  return s->iterations > 3.0 * cr + (std::sqrt(cr) + 50.0) * s->nodes;
}

// The tests here differ in STARTALG alone. If the caller fixed that parameter, every work set
// stays empty and the list does not grow, yet the status is still 0.
int add_root_tests(Environment *env, const ParamSet *fixed, ParamSet *work, TuningTestList *list,
                   const TestSummary *s) {
  prm_set_clear(work);
  int st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_STARTALG, VRN_ALG_PRIMAL);
  if (!st) st = add_unless_empty(env, list, work, "primal_for_root");
  if (st) return st;
  prm_set_clear(work);
  st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_STARTALG, VRN_ALG_BARRIER);
  if (!st) st = add_unless_empty(env, list, work, "barrier_for_root");
  if (st) return st;
  prm_set_clear(work);
  if (s->start_cols > 50.0 * s->start_rows) {
    st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_STARTALG, VRN_ALG_SIFTING);
    if (!st) st = add_unless_empty(env, list, work, "barrier_for_root");
  }
  return st;
}

// The conditions are independent, so tests add up instead of excluding one another. A run with 3
// cuts, 100 rows and 500 columns gets no_cuts, less_cuts and no_Gomory_cuts, perhaps
// node_lp_solve, and then no_heuristic. A run without cuts can still get the last two.
int add_few_node_tests(Environment *env, const ParamSet *fixed, ParamSet *work, TuningTestList *list,
                       const TestSummary *s, int all_qcp) {
  int st = 0;
  if (s->cuts_added >= 1) {
    prm_set_clear(work);
    st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_CUTPASS, -1);
    // VARSEL chooses the branching variable, so it can matter once the default run had nodes. A
    // run finished at the root leaves it out.
    if (!st && s->nodes > 0) st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_VARSEL, 4);
    if (!st) st = add_unless_empty(env, list, work, "no_cuts");
    if (st) return st;
  }
  if (s->cuts_added >= 3) {
    // The work set is shared by all tests of the plan. Without this clear, the VARSEL value that
    // no_cuts may have put in would carry over into less_cuts, and the report could not tell which
    // setting helped.
    prm_set_clear(work);
    st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_CUTPASS, 1);
    if (!st) st = add_unless_empty(env, list, work, "less_cuts");
    if (st) return st;
  }
  // With 1000 rows the test is tried up to 9999 columns; at 10000 the strict comparison fails.
  if (10.0 * s->start_rows > s->start_cols && s->cuts_added >= 1) {
    prm_set_clear(work);
    st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_FRACCUTS, -1);
    if (!st) st = add_unless_empty(env, list, work, "no_Gomory_cuts");
    if (st) return st;
  }
  // Two separate reasons lead here: costly node LPs, or cut and tree gains that together stay
  // below 1e-4. A set of purely quadratically constrained problems is kept out, since set_node_lp
  // chooses between LP methods.
  if (!all_qcp && (node_lps_heavy(s) || s->cut_gain + s->tree_gain < 1e-4)) {
    prm_set_clear(work);
    st = set_node_lp(env, fixed, work, s);
    if (!st) st = add_unless_empty(env, list, work, "node_lp_solve");
    if (st) return st;
  }
  prm_set_clear(work);
  st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_HEURFREQ, -1);
  if (!st && s->nodes > 0) st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_VARSEL, 4);
  if (!st) st = add_unless_empty(env, list, work, "no_heuristic");
  return st;
}

// The cut parameters "aggressive_cuts" sets to 2, in order.
constexpr int AGGRESSIVE_CUTS[] = {VRN_PARAM_PROBE,    VRN_PARAM_FRACCUTS,     VRN_PARAM_FLOWPATHS,
                                   VRN_PARAM_FLOWCOVERS, VRN_PARAM_COVERS,     VRN_PARAM_GUBCOVERS,
                                   VRN_PARAM_CLIQUES,  VRN_PARAM_MIRCUTS,      VRN_PARAM_IMPLBD,
                                   VRN_PARAM_ZEROHALFCUTS, VRN_PARAM_MCFCUTS,  VRN_PARAM_LANDPCUTS};

// Adds at most one test, and the first matching case wins. Tree gain 4 against cut gain 1 with 3
// cuts takes the first case. Cut gain 6 against tree gain 1 takes aggressive_cuts at 301 nodes,
// but at 200 nodes it falls through to more_gomory. Equal gains, including two zeros, match no
// case.
int add_many_node_cut_test(Environment *env, const ParamSet *fixed, ParamSet *work, TuningTestList *list,
                           const TestSummary *s) {
  prm_set_clear(work);
  int st = 0;
  const char *name = nullptr;
  if (s->tree_gain > 3.0 * s->cut_gain && s->cuts_added >= 3) {
    st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_CUTPASS, -1);
    name = "less_cuts";
  } else if (s->cut_gain > 5.0 * s->tree_gain && s->nodes > 300) {
    // Each number is checked against the fixed settings by itself, so fixing one cut parameter
    // drops that one and the others still form the test. After a failure the remaining turns do
    // nothing and the first error is kept.
    for (int number : AGGRESSIVE_CUTS) {
      if (!st) st = tune_set_unless_fixed(env, fixed, work, number, 2);
    }
    name = "aggressive_cuts";
  } else if (s->cut_gain > s->tree_gain) {
    st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_FRACCUTS, 2);
    if (s->nodes > 300) {
      if (!st) st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_PROBE, 2);
      name = "more_cut_probe";
    } else {
      name = "more_gomory";
    }
  }
  // A null name means that no case matched; the work set is then empty as well and nothing is
  // added.
  if (!st && name) st = add_unless_empty(env, list, work, name);
  return st;
}

// Unlike the cut test, the last else gives every run a name. The order matters, and a tree gain
// below 1e-4 goes first. Otherwise, with 1000 nodes, an incumbent found at node 600 gives
// more_heuristic, at node 1 no_node_heuristic, at node 50 less_node_heuristics, and at node 200
// branch_dir.
int add_many_node_heuristic_test(Environment *env, const ParamSet *fixed, ParamSet *work, TuningTestList *list,
                                 const TestSummary *s) {
  prm_set_clear(work);
  int st = 0;
  const char *name = nullptr;
  if (s->tree_gain < 1e-4) {
    st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_RINSHEUR, 20);
    if (!st) st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_HEURFREQ, 3);
    name = "aggressive_heuristic";
  } else if (s->incumbent_found_at > 0.5 * s->nodes && s->nodes > 300) {
    st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_RINSHEUR, 100);
    name = "more_heuristic";
  } else if (s->incumbent_found_at <= 1) {
    // Both values are intervals in nodes, so 100000 puts the next heuristic call far past the end
    // of a run of fewer than 2000 nodes. This suits a run whose incumbent was there by node 1.
    st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_RINSHEUR, 100000);
    if (!st) st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_HEURFREQ, 100000);
    if (!st) st = set_double_unless_fixed(env, fixed, work, VRN_PARAM_BTTOL, 0.0);
    name = "no_node_heuristic";
  } else if (s->nodes > 10.0 * s->incumbent_found_at) {
    st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_HEURFREQ, 100);
    if (!st) st = set_double_unless_fixed(env, fixed, work, VRN_PARAM_BTTOL, 0.1);
    name = "less_node_heuristics";
  } else {
    st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_BRDIR, 1);
    name = "branch_dir";
  }
  if (!st) st = add_unless_empty(env, list, work, name);
  return st;
}

// Adds up to four tests: easy, node_lp_solve, one about cuts and one about heuristics. The helpers
// clear the shared work set themselves, so their order affects the order of the list and not the
// content of the tests.
int add_many_node_tests(Environment *env, const ParamSet *fixed, ParamSet *work, TuningTestList *list,
                        const TestSummary *s, int all_qcp) {
  prm_set_clear(work);
  int st = 0;
  // Limiting the cut passes says nothing new about a run that added no cuts, so easy then consists
  // of the other two settings.
  if (s->cuts_added >= 1) st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_CUTPASS, 1);
  if (!st) st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_HEURFREQ, 50);
  if (!st) st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_VARSEL, 4);
  if (!st) st = add_unless_empty(env, list, work, "easy");
  if (st) return st;
  if (node_lps_heavy(s) && !all_qcp) {
    prm_set_clear(work);
    st = set_node_lp(env, fixed, work, s);
    if (!st) st = add_unless_empty(env, list, work, "node_lp_solve");
    if (st) return st;
  }
  st = add_many_node_cut_test(env, fixed, work, list, s);
  if (!st) st = add_many_node_heuristic_test(env, fixed, work, list, s);
  return st;
}

// A work set and a list with the call's base and fixed settings; 1001.
int start_plan(const TuningPlanCall *call, ParamSet **work, TuningTestList **list) {
  // A failure can leave one or both objects already created, and *list is not written at all when
  // the work set fails. Callers must therefore start with null pointers and release both whatever
  // the status.
  int st = 0;
  *work = prm_create_param_set(call->env, 10, 10, &st);
  if (!st) *list = tune_create_test_list(call->env, &st);
  if (!st) st = tune_set_base_params(call->env, *list, call->base);
  if (!st) st = tune_set_fixed_params(call->env, *list, call->fixed);
  return st;
}

// Plans come here from early exits too, with some pointers still null: tune_plan_lp has no work
// set until its second stage. The three free functions have to accept that.
void end_plan(Environment *env, ParamSet **work, TuningTestList **list, TuningResults **results) {
  tune_free_results(env, results);
  tune_free_test_list(env, list);
  prm_free_param_set(env, work);
}

// The best-test report when nothing failed before it, then the plan's objects
// freed; the report's status, or the earlier failure.
int report_and_end(const TuningPlanCall *call, int status, ParamSet **work, TuningTestList **list,
                   TuningResults **results, ParamSet **tuned_out) {
  // The report reads the results, so it must come before end_plan. After an earlier error it is
  // skipped, that error is returned and *tuned_out keeps the null the plan gave it.
  if (!status) {
    status = tune_report_best_test(call->env, *results, tune_problem_count(call->set), call->deterministic,
                                   call->measure, call->goal, tuned_out);
  }
  end_plan(call->env, work, list, results);
  return status;
}

// The work set and the list of a method plan.  When the caller fixed the
// method parameter the list holds "defaults" alone and *fixed_method is the
// fixed value; else *fixed_method is -1 and the list is empty.
int start_method_list(Environment *env, TuningProblemSet *set, const ParamSet *base, const ParamSet *fixed,
                      int method_param, ParamSet **work, TuningTestList **list, int *fixed_method) {
  *fixed_method = -1;
  // start_plan reads just the environment, base and fixed settings, so the other fields can stay
  // zero or null. This record must not reach tune_run_batch, which needs the problem set's limits,
  // stopwatch and status pointer.
  const TuningPlanCall call{env, set, base, fixed, nullptr, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr};
  int st = start_plan(&call, work, list);
  // A fixed method leaves nothing to compare between methods. The single test then measures the
  // caller's own choice, and the fixed value tells the plan which follow-up tests apply.
  if (!st && prm_set_contains(fixed, method_param, nullptr)) {
    int32_t value = 0;
    prm_set_find_int(fixed, method_param, &value, nullptr);
    *fixed_method = value;
    // The work set is still empty here, so the test goes in directly; add_unless_empty would drop
    // it.
    st = tune_add_test(env, *list, *work, "defaults");
  }
  return st;
}

// Adds the test of one method (-1: the automatic method, no setting).  The
// method parameter is known not to be fixed.
int add_method_test(Environment *env, TuningTestList *list, ParamSet *work, int method_param, int method,
                    const char *name) {
  // The automatic method leaves the work set empty on purpose, which is why the test is added
  // without the check for emptiness.
  prm_set_clear(work);
  const int st = method >= 0 ? prm_set_put_int(env, work, method_param, method) : 0;
  return st ? st : tune_add_test(env, list, work, name);
}

}  // namespace

// Both stages of a plan pass through here with the same results pointer. first_test lets the
// second stage skip what has already run: the MIP plan passes 1 to leave "defaults" alone, so the
// final report can compare old and new tests together.
int tune_run_batch(const TuningPlanCall *call, TuningTestList *list, int banner, int first_test, double run_limit,
                   int progress_mode, double *progress, TuningResults **results_p) {
  // A caller can supply its own runner, which receives its handle and the same arguments as the
  // direct call. The two calls must be kept in step, since the plans do not know which one ran.
  if (call->runner) {
    return call->runner(call->handle, call->env, call->set, list, banner, call->measure, first_test,
                        call->overall_time, call->overall_ticks, run_limit, call->stopwatch, call->deterministic,
                        progress_mode, progress, results_p, call->tune_status);
  }
  return tune_run_tests(call->env, call->set, list, banner, call->measure, first_test, call->overall_time,
                        call->overall_ticks, run_limit, call->stopwatch, call->deterministic, progress_mode,
                        progress, results_p, call->tune_status);
}

// Worked case with a limit of 100, one unsolved problem and 40 of solved time, so T = 140. With
// 2500 nodes the result is the short branch. With 500 nodes, a root time of 90 gives 90.01 >
// 84.006 and the root branch, while a root time of 50 gives the many-node branch. With 5 nodes and
// that same 50 it is the few-node branch.
int tune_mip_branch(const TestSummary *s, double run_limit, int deterministic) {
  // Each unsolved problem is charged the full run limit, so a run that hit its limit weighs as a
  // long one and not as a missing one.
  const double T = s->unsolved * run_limit + s->solved_time;
  // Many nodes alone are not enough: below a total of 1 the run is cheap, and it goes on to the
  // root and node checks.
  if (s->nodes >= 2000 && T >= 1.0) return TUNE_BRANCH_SHORT;
  // The root time in the measure's unit, as T: in ticks the choice of the
  // branch never reads the clock, so a repeated tuning runs the same tests.
  const double root = deterministic ? s->root_ticks : s->root_seconds;
  // The 0.01 on both sides settles runs too short to measure: zero against zero gives 0.01 >
  // 0.006, which counts as root work, and tiny times cannot swing the ratio.
  if (root + 0.01 > 0.6 * (T + 0.01)) return TUNE_BRANCH_ROOT;
  if (s->nodes < 10) return TUNE_BRANCH_FEW;
  return TUNE_BRANCH_MANY;
}

// The short branch falls to the default and adds nothing, because tune_plan_mip hands it to
// tune_short_tests instead.
int tune_add_mip_named_tests(Environment *env, const ParamSet *fixed, ParamSet *work, TuningTestList *list,
                             const TestSummary *s, int branch, int all_qcp) {
  switch (branch) {
    case TUNE_BRANCH_ROOT: return all_qcp ? 0 : add_root_tests(env, fixed, work, list, s);
    case TUNE_BRANCH_FEW: return add_few_node_tests(env, fixed, work, list, s, all_qcp);
    case TUNE_BRANCH_MANY: return add_many_node_tests(env, fixed, work, list, s, all_qcp);
    default: return 0;
  }
}

// Runs in two stages, since the second list depends on the summary of the first run. A status of 0
// with a null *tuned_out is a valid outcome: the tuning stopped during "defaults", or the root
// branch had nothing to try.
int tune_plan_mip(const TuningPlanCall *call, ParamSet **tuned_out) {
  Environment *env = call->env;
  *tuned_out = nullptr;
  ParamSet *work = nullptr;
  TuningTestList *list = nullptr;
  TuningResults *results = nullptr;
  double progress = 0.0;
  const double L = call->run_limit;
  int st = start_plan(call, &work, &list);
  if (!st) st = tune_add_test(env, list, work, "defaults");
  if (!st) st = tune_run_batch(call, list, 1, 0, L, TUNE_PROGRESS_NONE, &progress, &results);
  // The return status reports errors and *tune_status reports why the tuning stopped early. Either
  // one ends the plan here, because a default run that was cut off is no basis for choosing a
  // branch.
  if (st || *call->tune_status != 0) {
    end_plan(env, &work, &list, &results);
    return st;
  }
  TestSummary s;
  tune_summarize_test(results, 0, &s, env_counter(env));
  const int branch = tune_mip_branch(&s, L, call->deterministic);
  // A call without a problem set counts as all quadratically constrained, the choice that leaves
  // out the tests of LP methods.
  const int all_qcp = call->set ? call->set->all_qcp : 1;
  if (branch == TUNE_BRANCH_SHORT) {
    st = tune_short_tests(call, s, results, list, &progress);
  } else if (branch == TUNE_BRANCH_ROOT && all_qcp) {
    // The root relaxation of a quadratically constrained MIP has no other method to try.
    end_plan(env, &work, &list, &results);
    return 0;
  } else {
    st = tune_add_mip_named_tests(env, call->fixed, work, list, &s, branch, all_qcp);
  }
  // Test 0 is "defaults", already measured under the same limit L, so the batch starts at 1. If
  // tune_short_tests raised the tuning status, this batch is skipped but the report still picks
  // from the results at hand.
  if (!st && *call->tune_status == 0) st = tune_run_batch(call, list, 0, 1, L, TUNE_PROGRESS_LAST, &progress, &results);
  return report_and_end(call, st, &work, &list, &results, tuned_out);
}

int tune_plan_mip_tests(Environment *env, TuningProblemSet *set, const ParamSet *base, const ParamSet *fixed,
                        Stopwatch *stopwatch, int deterministic, double overall_time, double overall_ticks,
                        double run_limit, int measure, int goal, ParamSet **tuned_out, int *tune_status) {
  // The fields are filled by position, so a change to the order in TuningPlanCall has to be
  // repeated here, in tune_plan_lp_tests and in start_method_list. The two nulls at the end leave
  // the runner unset, which sends tune_run_batch to tune_run_tests.
  const TuningPlanCall call{env,         set,        base,    fixed, stopwatch,   deterministic, overall_time,
                            overall_ticks, run_limit, measure, goal,  tune_status, nullptr,       nullptr};
  return tune_plan_mip(&call, tuned_out);
}

// ---------------------------------------------------------------------------
// LP and QP

TuningTestList *tune_plan_lp_method_tests(Environment *env, TuningProblemSet *set, const ParamSet *base,
                                          const ParamSet *fixed, int *method_out, int *status) {
  ParamSet *work = nullptr;
  TuningTestList *list = nullptr;
  int st = start_method_list(env, set, base, fixed, VRN_PARAM_LPMETHOD, &work, &list, method_out);
  if (!st && *method_out == -1) {
    // The order is part of the contract: tune_choose_lp_method takes test 0 as dual and test 1 as
    // primal. New methods belong after these two.
    st = add_method_test(env, list, work, VRN_PARAM_LPMETHOD, -1, "dual");
    if (!st) st = add_method_test(env, list, work, VRN_PARAM_LPMETHOD, VRN_ALG_PRIMAL, "primal");
    if (!st) st = add_method_test(env, list, work, VRN_PARAM_LPMETHOD, VRN_ALG_BARRIER, "barrier");
    // Sifting pays only on problems far wider than tall and wide in themselves.
    const int n = tune_problem_count(set);
    if (!st && n > 0) {
      double ratio = 0.0;
      int64_t cols = 0;
      for (int i = 0; i < n; ++i) {
        // The added 1.0 keeps a problem without rows from dividing by zero.
        ratio += static_cast<double>(set->entries[i].num_cols) / (set->entries[i].num_rows + 1.0);
        cols += set->entries[i].num_cols;
      }
      clk_charge(env_counter(env), n);
      // Both averages must pass. Problems of 300000 and 50000 columns with 9999 rows each have
      // ratios 30 and 5, so the mean is 17.5; the mean width is 175000, and sifting is tried. Ten
      // times smaller in both directions, the ratios would barely change but the width would fail.
      if (ratio / n > 10.0 && static_cast<double>(cols) / n > 100000.0)
        st = add_method_test(env, list, work, VRN_PARAM_LPMETHOD, VRN_ALG_SIFTING, "sifting");
    }
    if (!st) st = add_method_test(env, list, work, VRN_PARAM_LPMETHOD, VRN_ALG_NET, "network");
  }
  prm_free_param_set(env, &work);
  *status = st;
  // The list can be non-null even when *status holds an error, so the caller owns it and must free
  // it in both cases.
  return list;
}

// Decides whether simplex tuning is worthwhile and for which method. *stop_out is the index of the
// test that ruled it out, or the number of tests when none did. The results must hold at least
// tests 0 and 1, which is so whenever the method was not fixed.
int tune_choose_lp_method(const TuningResults *results, int tests, int *method_out, int *stop_out,
                          WorkCounter *counter) {
  *method_out = -1;
  *stop_out = tests;
  TestSummary a, b;
  tune_summarize_test(results, 0, &a, counter);
  tune_summarize_test(results, 1, &b, counter);
  // Without a counted run of both simplex methods there is nothing to compare. The nonzero return
  // makes tune_plan_lp end without a tuned set and without an error.
  if (a.count == 0 || b.count == 0) return 1;
  TestSummary best = a;
  *method_out = VRN_ALG_DUAL;
  // Fewer unsolved problems decide first and time breaks the tie. On equal counts and equal times
  // dual stays, as the automatic choice.
  if (a.unsolved > b.unsolved || (a.unsolved == b.unsolved && a.solved_time > b.solved_time)) {
    *method_out = VRN_ALG_PRIMAL;
    best = b;
  }
  // Another method that solves more, or is more than half again as fast, rules the simplex tuning out.
  for (int k = 2; k < tests; ++k) {
    TestSummary other;
    tune_summarize_test(results, k, &other, counter);
    if (other.count == 0) continue;
    // Solving more problems wins whatever the time. On equal counts, a best simplex time of 16
    // against 10 rules simplex out because 16 > 15, while 14 against 10 does not.
    if (best.unsolved > other.unsolved ||
        (best.unsolved == other.unsolved && best.solved_time > 1.5 * other.solved_time)) {
      *method_out = -1;
      *stop_out = k;
      break;
    }
  }
  return 0;
}

int tune_add_simplex_tests(Environment *env, const ParamSet *fixed, ParamSet *work, TuningTestList *list,
                           int method, int *added) {
  *added = 0;
  // Tests with no setting left are dropped silently, so the growth of the list is the reliable
  // count. With dual and DPRIIND fixed, for example, simplex_perturb alone remains and *added is
  // 1.
  const int before = list->count;
  struct Pricing {
    const char *name;
    int value;
  };
  static constexpr Pricing DUAL[] = {{"dual_steep1", 2}, {"dual_steep2", 3}, {"dual_devex", 5}};
  static constexpr Pricing PRIMAL[] = {{"primal_devex", 1}, {"primal_partial", -1}, {"primal_steep", 2}};
  const bool primal = method == VRN_ALG_PRIMAL;
  int st = 0;
  // Both tables need the same number of entries: the conditional then yields an array the loop can
  // range over, while arrays of different sizes would decay to a pointer and not compile.
  for (const Pricing &p : primal ? PRIMAL : DUAL) {
    prm_set_clear(work);
    // The primal tests must name their method, since without it the run would use the automatic
    // one. The dual tests need no such line, as the "dual" method test ran on the automatic method
    // too.
    if (primal) st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_LPMETHOD, VRN_ALG_PRIMAL);
    if (!st) st = tune_set_unless_fixed(env, fixed, work, primal ? VRN_PARAM_PPRIIND : VRN_PARAM_DPRIIND, p.value);
    if (!st) st = add_unless_empty(env, list, work, p.name);
    if (st) break;
  }
  if (!st) {
    prm_set_clear(work);
    if (primal) st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_LPMETHOD, VRN_ALG_PRIMAL);
    if (!st) st = tune_set_unless_fixed(env, fixed, work, VRN_PARAM_PERIND, 1);
    if (!st) st = add_unless_empty(env, list, work, "simplex_perturb");
  }
  *added = list->count - before;
  return st;
}

// The methods run first, and the pricing tests follow when a simplex method was fixed or won. Both
// batches share one list and one results object, so a pricing test has to beat the plain methods
// to be reported.
int tune_plan_lp(const TuningPlanCall *call, ParamSet **tuned_out) {
  Environment *env = call->env;
  *tuned_out = nullptr;
  int method = -1;
  int st = 0;
  ParamSet *work = nullptr;
  TuningResults *results = nullptr;
  double progress = 0.0;
  TuningTestList *list = tune_plan_lp_method_tests(env, call->set, call->base, call->fixed, &method, &st);
  const bool method_fixed = prm_set_contains(call->fixed, VRN_PARAM_LPMETHOD, nullptr);
  if (!st) st = tune_run_batch(call, list, 1, 0, call->run_limit, TUNE_PROGRESS_LAST_PLUS3, &progress, &results);
  if (st) {
    end_plan(env, &work, &list, &results);
    return st;
  }
  // Taken before the list grows, this count is also the index of the first pricing test.
  const int first_batch = list->count;
  if (!method_fixed) {
    int stop = first_batch;
    if (tune_choose_lp_method(results, first_batch, &method, &stop, env_counter(env))) {
      end_plan(env, &work, &list, &results);
      return 0;
    }
    // Charges one unit for each test the comparison passed before it stopped; it starts at test 2,
    // hence the subtraction.
    clk_charge(env_counter(env), stop - 2);
  }
  // A fixed method other than primal or dual, or a -1 from the comparison, skips this stage, and
  // the report then chooses among the method tests alone.
  if (*call->tune_status == 0 && (method == VRN_ALG_PRIMAL || method == VRN_ALG_DUAL)) {
    work = prm_create_param_set(env, 10, 10, &st);
    int added = 0;
    if (!st) st = tune_add_simplex_tests(env, call->fixed, work, list, method, &added);
    if (!st && added > 0) {
      // With four method tests the second batch starts at index 4, so none of them runs again.
      // With a fixed method it starts at 0 and includes "defaults".
      st = tune_run_batch(call, list, 0, method_fixed ? 0 : first_batch, call->run_limit, TUNE_PROGRESS_LAST,
                          &progress, &results);
    }
  }
  return report_and_end(call, st, &work, &list, &results, tuned_out);
}

int tune_plan_lp_tests(Environment *env, TuningProblemSet *set, const ParamSet *base, const ParamSet *fixed,
                       Stopwatch *stopwatch, int deterministic, double overall_time, double overall_ticks,
                       double run_limit, int measure, int goal, ParamSet **tuned_out, int *tune_status) {
  const TuningPlanCall call{env,         set,        base,    fixed, stopwatch,   deterministic, overall_time,
                            overall_ticks, run_limit, measure, goal,  tune_status, nullptr,       nullptr};
  return tune_plan_lp(&call, tuned_out);
}

// The "barrier" test carries no setting, because it stands for the automatic method. Unlike the LP
// list, no later step reads these tests by index: run_qp_plan runs the list whole and reports the
// best.
TuningTestList *tune_plan_qp_tests(Environment *env, TuningProblemSet *set, const ParamSet *base,
                                   const ParamSet *fixed, int *fixed_method_out, int *status) {
  ParamSet *work = nullptr;
  TuningTestList *list = nullptr;
  int st = start_method_list(env, set, base, fixed, VRN_PARAM_QPMETHOD, &work, &list, fixed_method_out);
  if (!st && *fixed_method_out == -1) {
    st = add_method_test(env, list, work, VRN_PARAM_QPMETHOD, -1, "barrier");
    if (!st) st = add_method_test(env, list, work, VRN_PARAM_QPMETHOD, VRN_ALG_DUAL, "dual");
    if (!st) st = add_method_test(env, list, work, VRN_PARAM_QPMETHOD, VRN_ALG_PRIMAL, "primal");
  }
  prm_free_param_set(env, &work);
  *status = st;
  // As in the LP plan, the list goes to the caller even on an error; run_qp_plan frees it on both
  // paths.
  return list;
}
