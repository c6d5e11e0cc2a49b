// tuning_report: which test of a tuning did best, and the two closing lines.
//
// Test 0 is the reference.  Under the average measure a test is judged by the
// geometric mean of its speed-ups against test 0 and must beat the best so far
// by more than half a percent; under the min-max measure by its slowest run,
// which must be below the reference's by the same margin.  Mixed-integer runs
// may ask for a goal other than time (smallest gap, best objective, best
// bound); when every run of a time ranking ended at a limit, the smallest gap
// decides instead.  The choice reads the results only, so it is followed on
// made-up records as well as on real ones.
#include <cmath>

#include "analysis/tuning.h"
#include "analysis/tuning_plans.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

constexpr double TUNE_HUGE = 1e75;
constexpr double TUNE_MARGIN = 1.005;   // a better test must win by more than this factor
constexpr double TUNE_TIME_FLOOR = 0.05; // runs shorter than this count as this long

// The problems and tests a ranking looks at.
void considered(const TuningResults *results, int *problems, int *tests) {
  const int set_count = results->problem_set ? results->problem_set->count : 0;
  const int list_count = results->test_list ? results->test_list->count : 0;
  *problems = set_count < results->slots ? set_count : results->slots;
  *tests = list_count < results->rows ? list_count : results->rows;
  if (*problems < 0) *problems = 0;
  if (*tests < 0) *tests = 0;
}

const TuningRunRecord *used_record(const TuningResults *results, int test, int problem) {
  const TuningRunRecord *r = &results->row[test][problem];
  return r->filled ? r : nullptr;
}

// The min-max selection: the first test (in index order, with runs) whose worst
// value is below the threshold (test 0's worst over the margin) becomes the
// best, its worst the next threshold.  `floor`: values at or below it are
// never chosen (the time rule's guard against runs too short to tell apart).
int select_below_reference(const double *worst, const int *count, int tests, double floor, double *threshold) {
  int best = -1;
  *threshold = tests > 0 ? worst[0] / TUNE_MARGIN : -TUNE_HUGE;
  for (int t = 0; t < tests; ++t) {
    if (count[t] > 0 && worst[t] < *threshold && worst[t] > floor) {
      best = t;
      *threshold = worst[t];
    }
  }
  return best;
}

// Per-test working arrays of the rankings: `doubles` doubles and `ints` ints
// per test, zeroed, in one block.
struct RankArrays {
  double *d = nullptr;
  int *n = nullptr;
  void *block = nullptr;
};

int make_arrays(Environment *env, int tests, int doubles, RankArrays *a) {
  const size_t bytes = static_cast<size_t>(tests) * (doubles * sizeof(double) + sizeof(int) * 2);
  a->block = mem_calloc(env->allocator, 1, bytes > 0 ? bytes : 1);
  if (!a->block) return VRNERR_NO_MEMORY;
  a->d = static_cast<double *>(a->block);
  a->n = reinterpret_cast<int *>(a->d + static_cast<size_t>(tests) * doubles);
  return 0;
}

// The value a goal ranks by, smaller being better: goal 2 the gap, 3 the
// objective, 4 the bound negated (records hold both in the minimising sense,
// where the larger bound is the tighter one).
double goal_value(const TuningRunRecord *r, int goal) {
  switch (goal) {
    case 2: return r->gap;
    case 3: return r->objective;
    case 4: return -r->best_bound;
    default: return TUNE_HUGE;
  }
}

// Mean measure of a test's filled records over the problems, times the count.
double reported_value(const TuningResults *results, int test, int problems, int problem_count) {
  double sum = 0.0;
  int n = 0;
  for (int p = 0; p < problems; ++p) {
    const TuningRunRecord *r = used_record(results, test, p);
    if (!r) continue;
    sum += r->measure;
    ++n;
  }
  const double mean = n > 0 ? sum / n : TUNE_HUGE;
  return mean * problem_count;
}

void print_closing_lines(Environment *env, const TuningResults *results, int best, int problems, int problem_count,
                         int deterministic) {
  vrnchannel *out = env->channel_ptr[2];
  const char *label = deterministic ? "Deterministic time" : "Time";
  const char *unit = deterministic ? "ticks" : "sec.";
  WorkCounter *wc = env_counter(env);
  msg_printf(env, out, "\n");
  TestSummary s;
  tune_summarize_test(results, 0, &s, wc);
  const double v0 = reported_value(results, 0, problems, problem_count);
  if (s.count > 0 && s.unsolved == 0.0)
    msg_printf(env, out, "Default test: %s = %.2f %s\n", label, v0, unit);
  else
    msg_printf(env, out, "Default test: %s >= %.2f %s\n", label, v0, unit);
  tune_summarize_test(results, best, &s, wc);
  const double vb = reported_value(results, best, problems, problem_count);
  const char *name = results->test_list->names[best];
  if (s.unsolved == 0.0)
    msg_printf(env, out, "Best test: '%s'  %s = %.2f %s\n\n", name, label, vb, unit);
  else
    msg_printf(env, out, "Best test: '%s'  %s >= %.2f %s\n\n", name, label, vb, unit);
}

}  // namespace

int tune_rank_by_goal_average(Environment *env, const TuningResults *results, int goal, int *best_out) {
  *best_out = -1;
  int problems = 0, tests = 0;
  if (results) considered(results, &problems, &tests);
  if (problems == 0 || tests == 0) return 0;
  RankArrays a;
  if (make_arrays(env, tests, 1, &a)) return VRNERR_NO_MEMORY;
  WorkCounter *wc = env_counter(env);
  uint64_t work = 0;
  for (int p = 0; p < problems; ++p) {
    double d = TUNE_HUGE;
    if (goal == 3 || goal == 4) {
      for (int t = 0; t < tests; ++t) {
        const TuningRunRecord *r = used_record(results, t, p);
        if (r && goal_value(r, goal) < d) d = goal_value(r, goal);
      }
      work += tests;
    }
    const double m = d > 1e-10 ? d : 1e-10;
    const double s = std::fabs(m) + 1e-10;
    for (int t = 0; t < tests; ++t) {
      const TuningRunRecord *r = used_record(results, t, p);
      if (!r) continue;
      a.d[t] += goal == 2 ? r->gap : (goal == 3 || goal == 4) ? (goal_value(r, goal) - m) / s : TUNE_HUGE;
      ++a.n[t];
    }
    work += tests;
  }
  double best = TUNE_HUGE;
  for (int t = 0; t < tests; ++t) {
    if (a.n[t] > 0 && a.d[t] / a.n[t] < best) {
      best = a.d[t] / a.n[t];
      *best_out = t;
    }
  }
  clk_charge(wc, work + tests);
  mem_free(env->allocator, &a.block);
  return 0;
}

int tune_rank_by_goal_worst(Environment *env, const TuningResults *results, int goal, int *best_out) {
  *best_out = -1;
  int problems = 0, tests = 0;
  if (results) considered(results, &problems, &tests);
  if (problems == 0 || tests == 0) return 0;
  RankArrays a;
  if (make_arrays(env, tests, 1, &a)) return VRNERR_NO_MEMORY;
  for (int t = 0; t < tests; ++t) a.d[t] = -TUNE_HUGE;
  WorkCounter *wc = env_counter(env);
  uint64_t work = 0;
  for (int p = 0; p < problems; ++p) {
    double d = TUNE_HUGE;
    for (int t = 0; t < tests; ++t) {
      const TuningRunRecord *r = used_record(results, t, p);
      if (r && goal_value(r, goal) < d) d = goal_value(r, goal);
    }
    const double s = std::fabs(d) + 1e-10;
    for (int t = 0; t < tests; ++t) {
      const TuningRunRecord *r = used_record(results, t, p);
      if (!r) continue;
      double v = TUNE_HUGE;
      if (goal == 2) v = r->gap > 1e-10 ? r->gap : 1e-10;
      else if (goal == 3 || goal == 4) v = (goal_value(r, goal) - d) / s;
      if (v > a.d[t]) a.d[t] = v;
      ++a.n[t];
    }
    work += 2 * static_cast<uint64_t>(tests);
  }
  // No floor here: a goal value of 0 is the best one can have (the best
  // objective or bound on every problem), so it must be able to win.
  double threshold = 0.0;
  *best_out = select_below_reference(a.d, a.n, tests, -TUNE_HUGE, &threshold);
  clk_charge(wc, work + tests);
  mem_free(env->allocator, &a.block);
  return 0;
}

int tune_choose_best_test(Environment *env, const TuningResults *results, int measure, int goal, int *best_out) {
  *best_out = -1;
  int problems = 0, tests = 0;
  if (results) considered(results, &problems, &tests);
  WorkCounter *wc = env_counter(env);
  uint64_t work = 0;
  // Goals apply to mixed-integer runs: any simplex or barrier run makes it time.
  int g = goal;
  for (int t = 0; t < tests && g != 0; ++t) {
    for (int p = 0; p < problems; ++p) {
      const TuningRunRecord *r = used_record(results, t, p);
      if (r && (r->method == VRN_ALG_PRIMAL || r->method == VRN_ALG_DUAL || r->method == VRN_ALG_BARRIER)) g = 0;
    }
    work += problems;
  }
  int status = 0;
  if (measure == VRN_TUNE_AVERAGE) {
    if (g != 0 && g != 1) {
      status = tune_rank_by_goal_average(env, results, g, best_out);
    } else if (tests > 0) {
      RankArrays a;
      if (make_arrays(env, tests, 1, &a)) return VRNERR_NO_MEMORY;
      for (int t = 0; t < tests; ++t) a.d[t] = 1.0;
      int64_t limited = 0, counted = 0;
      for (int p = 0; p < problems; ++p) {
        const TuningRunRecord *r0 = used_record(results, 0, p);
        if (!r0) continue;
        const double d0 = r0->measure > TUNE_TIME_FLOOR ? r0->measure : TUNE_TIME_FLOOR;
        for (int t = 0; t < tests; ++t) {
          const TuningRunRecord *r = used_record(results, t, p);
          if (!r) continue;
          const double dt = r->measure > TUNE_TIME_FLOOR ? r->measure : TUNE_TIME_FLOOR;
          double factor = 0.1;
          if (tune_is_solved_status(r->status)) {
            factor = d0 / dt;
          } else if (tune_is_time_limit_status(r->status)) {
            ++limited;
          }
          a.d[t] *= factor;
          ++a.n[t];
          ++counted;
        }
        work += tests;
      }
      double best_mean = 0.0;
      for (int t = 0; t < tests; ++t) {
        if (a.n[t] <= 0) continue;
        const double mean = std::exp(std::log(a.d[t]) / a.n[t]);
        if (mean > TUNE_MARGIN * best_mean) {
          best_mean = mean;
          *best_out = t;
        }
      }
      mem_free(env->allocator, &a.block);
      if (limited == counted && g == 0) status = tune_rank_by_goal_average(env, results, 2, best_out);
    }
  } else if (measure == VRN_TUNE_MINMAX) {
    if (g != 0 && g != 1) {
      status = tune_rank_by_goal_worst(env, results, g, best_out);
    } else if (tests > 0) {
      RankArrays a;
      if (make_arrays(env, tests, 1, &a)) return VRNERR_NO_MEMORY;
      int *unsolved = a.n + tests;
      for (int t = 0; t < tests; ++t) a.d[t] = -TUNE_HUGE;
      int64_t limited = 0, counted = 0;
      for (int t = 0; t < tests; ++t) {
        for (int p = 0; p < problems; ++p) {
          const TuningRunRecord *r = used_record(results, t, p);
          if (!r) continue;
          double v = TUNE_HUGE;
          if (tune_is_solved_status(r->status)) {
            v = r->measure > TUNE_TIME_FLOOR ? r->measure : TUNE_TIME_FLOOR;
          } else {
            ++unsolved[t];
            if (tune_is_time_limit_status(r->status)) ++limited;
          }
          if (v > a.d[t]) a.d[t] = v;
          ++a.n[t];
          ++counted;
        }
        work += problems;
      }
      double threshold = 0.0;
      *best_out = select_below_reference(a.d, a.n, tests, 0.1, &threshold);
      if (threshold > 1e74) {
        // Nothing solved everything faster: the fewest unsolved runs decide.
        int fewest = 2100000000;
        for (int t = 0; t < tests; ++t) {
          if (a.n[t] > 0 && unsolved[t] < fewest) {
            fewest = unsolved[t];
            *best_out = t;
          }
        }
      }
      mem_free(env->allocator, &a.block);
      if (limited == counted && g == 0) status = tune_rank_by_goal_worst(env, results, 2, best_out);
    }
  }
  clk_charge(wc, work + tests);
  if (status) *best_out = -1;
  return status;
}

int tune_report_best_test(Environment *env, const TuningResults *results, int problem_count, int deterministic,
                          int measure, int goal, ParamSet **tuned_out) {
  *tuned_out = nullptr;
  int best = -1;
  int status = tune_choose_best_test(env, results, measure, goal, &best);
  if (status || best < 0) return status;
  const TuningTestList *list = results->test_list;
  if (!list || best >= list->count) return VRNERR_BAD_ARGUMENT;
  ParamSet *copy = prm_copy_param_set(env, list->settings[best], &status);
  if (status) {
    prm_free_param_set(env, &copy);
    return status;
  }
  int32_t display = 0;
  prm_get_int(env, VRN_PARAM_TUNINGDISPLAY, &display);
  if (display != 0) {
    int problems = 0, tests = 0;
    considered(results, &problems, &tests);
    print_closing_lines(env, results, best, problems, problem_count, deterministic);
  }
  *tuned_out = copy;
  return 0;
}
