// tuning_driver: the body of one tuning run.  It fixes how tests are measured
// and limited, shields the caller's environment (parameters, callbacks,
// solution-file prefix), builds the settings every test runs under, chooses
// the plan by the kinds of problems in the set and gives the environment back
// as it found it.
#include <cstring>

#include "analysis/tuning.h"
#include "lpopt/lpopt.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

constexpr int kParamDisplaysOff = 1043;

// Builds the base settings: advanced start off, the tuning display, no
// solution pool, and the optimizers' displays (off below display level 3).
int build_base(Environment *env, int display, ParamSet **out) {
  int st = 0;
  ParamSet *base = prm_create_param_set(env, 10, 10, &st);
  if (!base) return st;
  st = prm_set_add_int(env, base, VRN_PARAM_ADVIND, 0);
  if (!st) st = prm_set_add_int(env, base, VRN_PARAM_TUNINGDISPLAY, display);
  if (!st) st = prm_set_add_int(env, base, VRN_PARAM_SOLNPOOLCAPACITY, 0);
  const int displays[5] = {VRN_PARAM_SIMDISPLAY, VRN_PARAM_BARDISPLAY, VRN_PARAM_MIPDISPLAY, VRN_PARAM_NETDISPLAY,
                           VRN_PARAM_SIFTDISPLAY};
  for (int k = 0; k < 5 && !st; ++k) {
    int32_t v = 0;
    if (display >= 3) st = prm_get_int(env, displays[k], &v);
    if (!st) st = prm_set_add_int(env, base, displays[k], v);
  }
  if (!st && display < 3) st = prm_set_add_int(env, base, kParamDisplaysOff, 0);
  if (st) prm_free_param_set(env, &base);
  *out = base;
  return st;
}

// The QP sequence: the plan's list run whole, then the best-test report.
int run_qp_plan(Environment *env, TuningProblemSet *set, const ParamSet *base, const ParamSet *fixed,
                Stopwatch *sw, int det, double tilim, double dettilim, double limit, int measure, int goal,
                ParamSet **tuned, int *tune_status) {
  int st = 0, method = -1;
  TuningTestList *list = tune_plan_qp_tests(env, set, base, fixed, &method, &st);
  if (!st && list) {
    TuningResults *results = nullptr;
    double progress = 0.0;
    st = tune_run_tests(env, set, list, 1, measure, 0, tilim, dettilim, limit, sw, det, TUNE_PROGRESS_LAST,
                        &progress, &results, tune_status);
    if (!st) st = tune_report_best_test(env, results, tune_problem_count(set), det, measure, goal, tuned);
    tune_free_results(env, &results);
  }
  tune_free_test_list(env, &list);
  return st;
}

int tuning_job(Environment *env, OptimizerJob *job);

struct TuningJob {
  TuningProblemSet *set;
  const ParamSet *fixed;
  ParamSet **tuned;
  int *tune_status;
};

int tuning_job(Environment *env, OptimizerJob *job) {
  auto *a = static_cast<TuningJob *>(job->data);
  return tune_run_tuning(env, a->set, a->fixed, a->tuned, a->tune_status);
}

}  // namespace

int tune_run_tuning(Environment *env, TuningProblemSet *set, const ParamSet *fixed, ParamSet **tuned_out,
                    int *tune_status) {
  *tuned_out = nullptr;
  int st = env_push_limits(env);
  if (st) return st;
  ParamSnapshot snap{};
  ParamSet *base = nullptr;
  ParamSet *tuned = nullptr;
  st = env_save_params(env, &snap);
  if (!st) st = prm_set_str(env, VRN_PARAM_INTSOLFILEPREFIX, "");
  // A fixed time limit becomes the limit of each test run.
  for (int k = 0; !st && fixed && k < fixed->doubles.count; ++k) {
    clk_charge(clk_get_default_counter(), 1);
    const int num = fixed->doubles.numbers[k];
    const double v = fixed->doubles.values[k];
    if (num == VRN_PARAM_TILIM && v < 1e74) st = prm_set_double(env, VRN_PARAM_TUNINGTILIM, v);
    if (num == VRN_PARAM_DETTILIM && v < 1e74) st = prm_set_double(env, VRN_PARAM_TUNINGDETTILIM, v);
  }
  int det = 1;
  double tilim = 1e75, dettilim = 1e75, tune_tilim = 1e75, tune_dettilim = 1e75, limit = 0;
  int32_t measure = 1, goal = 0, display = 1;
  if (!st) st = prm_get_double(env, VRN_PARAM_TUNINGTILIM, &tune_tilim);
  if (!st) {
    det = tune_tilim < 1e75 ? 0 : 1;
    st = prm_get_double(env, VRN_PARAM_TUNINGDETTILIM, &tune_dettilim);
    if (!st && det && tune_dettilim >= 1e75) {
      tune_dettilim = 10000000;
      st = prm_set_double(env, VRN_PARAM_TUNINGDETTILIM, tune_dettilim);
    }
  }
  if (!st) {
    env_clear_callbacks(env, 1);
    st = prm_get_double(env, VRN_PARAM_TILIM, &tilim);
  }
  if (!st) st = prm_get_double(env, VRN_PARAM_DETTILIM, &dettilim);
  if (!st) st = prm_get_int(env, VRN_PARAM_TUNINGMEASURE, &measure);
  if (!st) st = prm_get_int(env, TUNE_PARAM_GOAL, &goal);
  if (!st) st = prm_get_int(env, VRN_PARAM_TUNINGDISPLAY, &display);
  limit = det ? tune_dettilim : tune_tilim;
  if (!st) st = build_base(env, display, &base);
  if (!st) st = prm_reset_except_kept(env);
  if (!st && fixed) st = prm_apply_param_set(env, fixed);
  if (!st) {
    Stopwatch sw;
    clk_init_stopwatch(&sw);
    clk_start_stopwatch(env, &sw);
    if (set->all_mip) {
      st = tune_plan_mip_tests(env, set, base, fixed, &sw, det, tilim, dettilim, limit, measure, goal, &tuned,
                               tune_status);
    } else if (!set->any_non_lp || (!set->all_qcp && set->all_qp)) {
      if (goal != 0 && goal != 1) {
        msg_printf(env, env->channel_ptr[0], "Illegal tuning goal\n");
        st = -1;
      } else if (!set->any_non_lp) {
        st = tune_plan_lp_tests(env, set, base, fixed, &sw, det, tilim, dettilim, limit, measure, goal, &tuned,
                                tune_status);
      } else {
        st = run_qp_plan(env, set, base, fixed, &sw, det, tilim, dettilim, limit, measure, goal, &tuned,
                         tune_status);
      }
    } else if (set->all_qcp) {
      st = 0;
    } else {
      st = VRNERR_TUNE_MIXED;
    }
  }
  if (snap.lp) {
    const int rs = env_restore_params(env, &snap);
    if (!st) st = rs;
  }
  env_free_param_snapshot(env, &snap);
  prm_free_param_set(env, &base);
  if (st) prm_free_param_set(env, &tuned);
  *tuned_out = tuned;
  env_pop_limits(env);
  return st;
}

int opt_run_tuning(Environment *env, TuningProblemSet *set, const ParamSet *fixed, ParamSet **tuned_out,
                   int *tune_status) {
  TuningJob args{set, fixed, tuned_out, tune_status};
  OptimizerJob job{nullptr, 0, &args};
  if (!env_is_outermost_call(env)) return tuning_job(env, &job);
  int32_t mode = 0, threads = 0;
  prm_get_int(env, PAR_PARAM_PARALLELMODE, &mode);
  prm_set_int(env, PAR_PARAM_PARALLELMODE, 0);
  bool det = thr_is_deterministic(env);
  prm_set_int(env, PAR_PARAM_PARALLELMODE, mode);
  int32_t fixed_mode = 0;
  if (prm_set_find_int(fixed, PAR_PARAM_PARALLELMODE, &fixed_mode, nullptr)) {
    if (fixed_mode == -1) det = false;
    if (fixed_mode == 1) det = true;
  }
  // The team is sized by the threads parameter, or by its entry in the fixed
  // settings when there is one: every test runs with that thread count, and
  // the MIP optimizer's work (its ticks) depends on the team it runs on, so a
  // run under the tuned settings later gives the ticks the tuning measured.
  prm_get_int(env, PAR_PARAM_THREADS, &threads);
  int32_t fixed_threads = 0;
  const bool threads_fixed = prm_set_find_int(fixed, PAR_PARAM_THREADS, &fixed_threads, nullptr);
  if (threads_fixed) prm_set_int(env, PAR_PARAM_THREADS, fixed_threads);
  const int n = thr_compute_team_size(env);
  if (threads_fixed) prm_set_int(env, PAR_PARAM_THREADS, threads);
  return thr_run_on_team(env, &job, tuning_job, n, det ? 1 : 0);
}
