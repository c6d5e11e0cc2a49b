// tuning_runner: runs the tests of a list on every problem of a set, with the
// per-run limits and pruning, the progress report, the tuning callback and the
// results table; and the summary of a test over its records.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "analysis/tuning.h"
#include "lpopt/lpopt.h"
#include "mip/mip.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// Compared with the method that lp_get_solninfo reports: the best bound and node count are read,
// and a real gap is computed, only when the method has this value.
constexpr int kAlgMip = 12;
using TuningCallback = int (*)(Environment *, void *, int, void *);

void charge(uint64_t n) { clk_charge(clk_get_default_counter(), n); }

// d starts at 0, so a parameter read that writes nothing leaves the display off.
int display_level(Environment *env) {
  int32_t d = 0;
  prm_get_int(env, VRN_PARAM_TUNINGDISPLAY, &d);
  return d;
}

// Allocates at least one record and zeroes the row. Zeroing matters because filled == 0 is how the
// rest of the code recognises a test and problem pair without a run.
TuningRunRecord *alloc_row(Environment *env, int slots) {
  auto *r = mem_alloc_n<TuningRunRecord>(env, std::max(slots, 1));
  if (r) std::memset(r, 0, sizeof(TuningRunRecord) * static_cast<size_t>(std::max(slots, 1)));
  return r;
}

// Prints the run block of steps "status", "time" and the objective line.
void print_run(Environment *env, vrnlp *lp, int status, double seconds, double ticks, bool is_mip, int pfeas,
               double obj, double bound) {
  vrnchannel *ch = env->channel_ptr[2];
  char text[128];
  lp_get_stat_string(env, status, text);
  // Only text of two or more characters is split into a capitalised first letter and a rest;
  // shorter text, the empty string included, is printed as it is.
  if (std::strlen(text) > 1)
    msg_printf(env, ch, "   %c%s.\n", std::toupper(static_cast<unsigned char>(text[0])), text + 1);
  else
    msg_printf(env, ch, "   %s.\n", text);
  msg_printf(env, ch, "   Time = %.2f sec. (%.2f ticks)", seconds, ticks);
  if (is_mip) {
    if (pfeas)
      msg_printf(env, ch, "  Objective = %g   Best bound = %g \n", obj, bound);
    else
      msg_printf(env, ch, "  No integer solution.  Best bound = %g \n", bound);
  } else if (lp_simplex_solution_infeasible(lp)) {
    if (lp_is_qp(lp))
      msg_printf(env, ch, "  Phase I obj = %g\n", obj);
    else if (lp_is_scaled(lp))
      msg_printf(env, ch, "  Scaled infeas = %g\n", obj);
    else
      msg_printf(env, ch, "  Infeasibility = %g\n", obj);
  } else {
    msg_printf(env, ch, "  Objective = %g\n", obj);
  }
}

}  // namespace

// Decides whether a run's measure counts as a solving time. A status outside this list makes the
// run unsolved in the summary and disqualifies its test as a reference time.
bool tune_is_solved_status(int s) {
  switch (s) {
    case 1: case 2: case 3: case 4: case 5:
    case 101: case 102: case 103: case 115: case 118: case 119:
      return true;
    default:
      return false;
  }
}

// Shares no value with the solved list. A status in neither list is unsolved without counting as
// stopped by a limit, which matters when the ranking asks whether all runs hit one.
bool tune_is_time_limit_status(int s) {
  return s == 11 || s == 25 || s == 107 || s == 108 || s == 131 || s == 132;
}

// ---------------------------------------------------------------------------
// Results table

TuningResults *tune_create_results(Environment *env, TuningProblemSet *set, TuningTestList *list, int problems,
                                   int tests, int *status) {
  *status = 0;
  auto *r = mem_alloc_n<TuningResults>(env, 1);
  if (!r) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  r->problem_set = set;
  r->test_list = list;
  // Both sizes are at least 1 because tune_results_record grows them by doubling: from 0 it would
  // stay at 0 and loop forever.
  r->slots = std::max(problems, 1);
  r->rows = std::max(tests, 1);
  r->row = mem_alloc_n<TuningRunRecord *>(env, r->rows);
  if (!r->row) {
    mem_free_env(env, &r);
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  // The pointers are cleared before the first row is allocated, so that tune_free_results can
  // clean up a half-built table when a later row fails.
  for (int t = 0; t < r->rows; ++t) r->row[t] = nullptr;
  for (int t = 0; t < r->rows; ++t) {
    r->row[t] = alloc_row(env, r->slots);
    if (!r->row[t]) {
      tune_free_results(env, &r);
      *status = VRNERR_NO_MEMORY;
      return nullptr;
    }
  }
  return r;
}

// Returns the record of a test and problem, growing the table by doubling as needed: with 3 rows,
// test 7 takes it to 6 and then 12. The pointer holds only until the next growth in slots, since
// rows may then move. Both indices must be non-negative.
TuningRunRecord *tune_results_record(Environment *env, TuningResults *r, int test, int problem, int *status) {
  *status = 0;
  Allocator *a = mem_env_allocator(env);
  while (test >= r->rows) {
    const int rows = r->rows * 2;
    if (!mem_resize_n(a, &r->row, rows)) {
      *status = VRNERR_NO_MEMORY;
      return nullptr;
    }
    for (int t = r->rows; t < rows; ++t) r->row[t] = nullptr;
    for (int t = r->rows; t < rows; ++t) {
      r->row[t] = alloc_row(env, r->slots);
      if (!r->row[t]) {
        // On failure the new rows are released again and r->rows keeps its old value, so the table
        // stays consistent and can still be freed.
        for (int u = r->rows; u < t; ++u) mem_free_env(env, &r->row[u]);
        *status = VRNERR_NO_MEMORY;
        return nullptr;
      }
    }
    r->rows = rows;
  }
  while (problem >= r->slots) {
    const int slots = r->slots * 2;
    for (int t = 0; t < r->rows; ++t) {
      if (!mem_resize_n(a, &r->row[t], slots)) {
        *status = VRNERR_NO_MEMORY;
        return nullptr;
      }
      // The added tail must be zeroed, or its records could pass for filled ones.
      std::memset(r->row[t] + r->slots, 0, sizeof(TuningRunRecord) * static_cast<size_t>(slots - r->slots));
    }
    // Rows already grown keep their larger size; the slot count rises once all are.
    r->slots = slots;
  }
  return &r->row[test][problem];
}

// Accepts a null pointer and a pointer to null, and skips rows that were never allocated. The
// problem set and test list are only referenced by the table and are not freed here.
void tune_free_results(Environment *env, TuningResults **results_p) {
  TuningResults *r = results_p ? *results_p : nullptr;
  if (!r) return;
  for (int t = 0; t < r->rows; ++t)
    if (r->row[t]) mem_free_env(env, &r->row[t]);
  mem_free_env(env, &r->row);
  mem_free_env(env, results_p);
}

// Finds the lowest total among tests that solved all the problems, or the lowest worst run under
// min-max. With runs of 4 and 6 for one test and 3 and 9 for another, the average measure gives
// min(10, 12) = 10 and min-max gives min(6, 9) = 6. Without such a test the result is 1e75, which
// callers read as no reference.
double tune_best_reference_time(const TuningResults *r, int tests, int problems, int measure) {
  if (problems <= 0) return 0.0;
  double best = 1e75;
  if (!r) return best;
  for (int t = 0; t < tests && t < r->rows; ++t) {
    double v = 0.0;
    // A table with fewer slots than problems cannot hold a complete test, so none qualifies and no
    // record is read out of range.
    bool ok = problems <= r->slots;
    for (int i = 0; ok && i < problems; ++i) {
      const TuningRunRecord &rec = r->row[t][i];
      if (!rec.filled || !tune_is_solved_status(rec.status)) {
        ok = false;
        break;
      }
      v = measure == VRN_TUNE_MINMAX ? std::max(v, rec.measure) : v + rec.measure;
    }
    if (ok) best = std::min(best, v);
  }
  return best;
}

// Estimates the work left from what each test may still spend before reaching w0, with the 10
// percent slack of the run limits. For w0 = 10 and spent 4, 9 and 12, the average measure gives
// 6.6 + 1.1 + 0 = 7.7, and min-max gives 11 + 11 + 0 = 22. A test at or past w0 adds nothing
// because the runner will skip it.
double tune_estimate_remaining(int measure, int first_test, int tests, const double *spent, double w0) {
  double z = 0.0;
  for (int t = first_test; t < tests; ++t) {
    const double d = w0 - spent[t];
    if (d > 0) z += measure == VRN_TUNE_MINMAX ? 1.1 * w0 : 1.1 * d;
  }
  return z;
}

// Averages the filled records of one test. An invalid test index or a missing table leaves a
// zeroed summary, so count == 0 means there was nothing to average.
void tune_summarize_test(const TuningResults *r, int test, TestSummary *s, WorkCounter *counter) {
  std::memset(s, 0, sizeof(*s));
  if (!r || r->slots <= 0 || test < 0 || test >= r->rows) return;
  int count = 0;
  for (int i = 0; i < r->slots; ++i) {
    const TuningRunRecord &rec = r->row[test][i];
    if (!rec.filled) continue;
    ++count;
    if (tune_is_solved_status(rec.status))
      s->solved_time += rec.measure;
    else
      s->unsolved += 1;
    s->iterations += static_cast<double>(rec.iterations);
    // A negative value marks a run without MIP statistics, so the sums below leave it out. It
    // still counts in the divisor.
    if (rec.run_records_less_one < 0) continue;
    // The added 1 keeps the division defined for a zero bound. With a first bound of 99, a cut
    // bound of 104 and a final bound of 109, the gains are 0.05 from cuts, 0.05 from the tree and
    // 0.10 in total.
    const double den = std::fabs(rec.root_first_bound) + 1;
    s->gap += rec.gap;
    s->cut_gain += (rec.root_cut_bound - rec.root_first_bound) / den;
    s->tree_gain += (rec.best_bound - rec.root_cut_bound) / den;
    s->total_gain += (rec.best_bound - rec.root_first_bound) / den;
    s->phase1_seconds += rec.phase1_seconds;
    s->root_seconds += rec.root_seconds;
    s->phase1_ticks += rec.phase1_ticks;
    s->root_ticks += rec.root_ticks;
    s->root_cut_counter += static_cast<double>(rec.root_cut_counter);
    s->root_first_counter += static_cast<double>(rec.root_first_counter);
    s->run_records += rec.run_records_less_one;
    s->nodes += static_cast<double>(rec.nodes);
    s->search_counter += static_cast<double>(rec.search_counter);
    s->incumbent_found_at += static_cast<double>(rec.incumbent_found_at);
    s->cuts_added += static_cast<double>(rec.cuts_added);
    s->start_cols += rec.start_cols;
    s->start_rows += rec.start_rows;
  }
  if (count) {
    // Walks the 20 sums as consecutive doubles starting at unsolved, so the layout of TestSummary
    // and this number must change together. The divisor is the count of filled records: three
    // runs, two of them solved in 4 and 8, give solved_time 4 and unsolved 1/3.
    double *v = &s->unsolved;
    for (int k = 0; k < 20; ++k) v[k] /= count;
    s->count = count;
  }
  clk_charge(counter ? counter : clk_get_default_counter(), static_cast<uint64_t>(r->slots + count));
}

// ---------------------------------------------------------------------------
// Runner

int tune_run_tests(Environment *env, TuningProblemSet *set, TuningTestList *list, int banner, int measure,
                   int first, double overall_time, double overall_ticks, double run_limit, Stopwatch *stopwatch,
                   int deterministic, int mode, double *progress, TuningResults **results_p, int *tune_status) {
  *tune_status = 0;
  const int T = list ? list->count : 0;
  const int P = tune_problem_count(set);
  int st = 0;
  double *spent = nullptr;
  // What each test has used so far, needed only to prune across several problems. With one problem
  // the best time w does that job, and spent stays null.
  if (P > 1) {
    spent = mem_alloc_n<double>(env, std::max(T, 1));
    if (!spent) return VRNERR_NO_MEMORY;
    for (int t = 0; t < std::max(T, 1); ++t) spent[t] = 0.0;
  }
  // A table passed in is extended, so tests from earlier batches can serve as reference; a null
  // one is created here and handed to the caller.
  if (!*results_p) {
    *results_p = tune_create_results(env, set, list, P, T, &st);
    if (st) {
      if (spent) mem_free_env(env, &spent);
      return st;
    }
  }
  TuningResults *results = *results_p;
  // w0 comes from the tests before first and stays fixed for the batch, while w drops as runs get
  // solved. When first is 0, both start at 1e75 and do not shorten the limit.
  const double w0 = first > 0 ? tune_best_reference_time(results, first, P, measure) : 1e75;
  bool have_ref = w0 < 1e74;
  double w = w0;
  const double overall = deterministic ? overall_ticks : overall_time;
  const double L = run_limit;
  const int display = display_level(env);
  vrnchannel *out = env->channel_ptr[2];
  // Problems form the outer loop, so each is loaded once for all tests. An error or an abort
  // status ends both loops.
  for (int i = 0; i < P && !st && !*tune_status; ++i) {
    st = tune_load_problem(set, env, i);
    if (st) break;
    vrnlp *lp = set->entries[i].problem;
    for (int t = first; t < T && !st && !*tune_status; ++t) {
      charge(2);
      int rs = 0;
      TuningRunRecord *rec = tune_results_record(env, results, t, i, &rs);
      if (!rec) {
        st = rs;
        break;
      }
      // A pair that already has a record is not run again.
      if (rec->filled) continue;
      // The order decides which value wins: the reset clears what the previous test set, and then
      // the fixed, base and test settings are applied, later ones overriding earlier ones.
      st = prm_reset_except_kept(env);
      if (!st) st = prm_apply_param_set(env, list->fixed_params);
      if (!st) st = prm_apply_param_set(env, list->base_params);
      if (!st) st = prm_apply_param_set(env, list->settings[t]);
      if (st) break;
      if (display && t == first && (banner || P > 1)) {
        char name[256];
        int64_t surplus = 0;
        if (lp_get_probname(env, lp, name, sizeof name, &surplus)) std::strcpy(name, "(null)");
        msg_printf(env, out, banner ? "\nTuning on %sproblem '%s'\n" : "\nMore tuning on %sproblem '%s'\n", "",
                   name);
      }
      // Per-run limit.
      double x = L;
      // With one problem, a test gets 10 percent more than the best solved time so far: w = 20 and
      // L = 100 give a limit of 22. If w is 0.1 or less, L stays in force.
      if (P == 1) {
        if (w > 0.1) x = std::min(1.1 * w, L);
      } else if (measure == VRN_TUNE_MINMAX) {
        // Once its worst run reaches w0, a test can no longer beat the reference under min-max, so
        // its remaining problems are skipped. The skipped records stay unfilled, which also keeps
        // the test from becoming a later reference.
        if (spent[t] >= w0) continue;
        if (w0 > 0.1) x = std::min(1.1 * w0, L);
      } else {
        // Under the average measure the runs share one budget: with w0 = 10 and 7 already spent,
        // the next run gets 3.3, and a test that has used up w0 is skipped.
        const double r = w0 - spent[t];
        if (r <= 0) continue;
        if (r > 0.1) x = std::min(1.1 * r, L);
      }
      // Must follow the parameter sets, or a time limit among the test's settings would replace
      // the per-run limit.
      st = prm_set_double(env, deterministic ? VRN_PARAM_DETTILIM : VRN_PARAM_TILIM, x);
      if (st) break;
      // Progress.
      const double e = deterministic ? clk_stopwatch_ticks(env, stopwatch) : clk_stopwatch_seconds(env, stopwatch);
      const double rem = std::max(0.0, overall - e);
      const double n_left = T + static_cast<double>(T - first) * (P - 1) - t;
      double prog = 0.0;
      if (mode != TUNE_PROGRESS_NONE) {
        double est;
        // Negative modes estimate only this batch, plus an allowance for three more tests in the
        // LAST_PLUS3 mode; the other modes below add work for batches still to come.
        if (mode < 0) {
          est = n_left * L + (mode == TUNE_PROGRESS_LAST_PLUS3 ? 3 * L * P : 0.0);
          est = std::min(est, rem);
          if (have_ref) {
            double z;
            if (P == 1)
              z = (T - t) * 1.1 * w + (mode == TUNE_PROGRESS_LAST_PLUS3 ? 3 * w : 0.0);
            else
              z = tune_estimate_remaining(measure, first, T, spent, w0) +
                  (mode == TUNE_PROGRESS_LAST_PLUS3 ? (measure == VRN_TUNE_MINMAX ? 3.0 * P * w0 : 3 * w0) : 0.0);
            est = std::min(z, est);
          }
        } else if (!have_ref) {
          est = (n_left + static_cast<double>(mode + 30) * P) * L;
        } else if (P == 1) {
          est = (mode + T + 1 - t) * 1.1 * w;
        } else {
          est = tune_estimate_remaining(measure, first, T, spent, w0) + (mode + 1) * w0;
        }
        // Whatever the estimate, the work left cannot exceed what remains of the overall limit.
        est = std::min(est, rem);
        // Elapsed work as a share of elapsed plus estimated: 30 done and 90 to go give about 25
        // percent. The small constant avoids 0 / 0 at the very start.
        prog = 100.0 * (e + 0.0001) / (e + 0.0001 + est);
      }
      *progress = std::max(*progress, prog);
      if (display) {
        if (*progress >= 1) msg_printf(env, out, "\nTuning progress: %d%%\n\n", static_cast<int>(*progress));
        msg_printf(env, out, "Test '%s':\n", list->names[t]);
        if (display > 1) {
          prm_print_param_set(env, list->settings[t]);
          msg_printf(env, out, "\n");
        }
      }
      msg_flush_channel(out);
      // The placeholders follow the problem's sense, so that multiplying by sense when the record
      // is filled turns them into 1e75 for the objective and -1e75 for the bound, the worst values
      // when minimising.
      const double sense = lp_get_objsen(lp) < 0 ? -1.0 : 1.0;
      double obj = 1e75 * sense, bound = -1e75 * sense;
      int64_t iters = 0, nodes = 0;
      // Tuning callback.
      CallbackFn fn = nullptr;
      void *handle = nullptr;
      env_get_tuning_callback(env, &fn, &handle);
      if (fn) {
        TuningCallbackRecord info{*progress, clk_stopwatch_start_seconds(stopwatch) + overall_time,
                                  clk_stopwatch_start_ticks(stopwatch) + overall_ticks,
                                  clk_stopwatch_start_seconds(stopwatch), clk_stopwatch_start_ticks(stopwatch)};
        CallbackGuard guard;
        env_lock_for_callback(&guard, env);
        const int stop = reinterpret_cast<TuningCallback>(fn)(env, &info, VRN_CALLBACK_TUNING, handle);
        // The unlock comes before the stop test, because the break below would otherwise leave the
        // environment locked.
        env_unlock_after_callback(&guard);
        if (stop) {
          *tune_status = VRN_TUNE_ABORT;
          break;
        }
      }
      // Optimize, from scratch: the solution and search state of the previous
      // test are dropped, so no test starts from what another left.
      lp_invalidate(env, lp, 17, nullptr);
      Stopwatch run;
      clk_init_stopwatch(&run);
      clk_start_stopwatch(env, &run);
      const bool is_mip = lp_is_mip(lp);
      if (is_mip)
        st = opt_mip_internal(env, lp, nullptr);
      else if (lp_is_qp(lp))
        st = opt_qp_optimize(env, lp, nullptr);
      else
        st = opt_lp_optimize(env, lp, nullptr);
      if (st) break;
      int method = 0, soltype = 0, pfeas = 0, dfeas = 0;
      st = lp_get_solninfo(env, lp, &method, &soltype, &pfeas, &dfeas);
      if (st) break;
      if (pfeas) lp_get_objval(env, lp, &obj);
      if (is_mip) {
        if (method == kAlgMip) {
          mip_get_best_objective(env, lp, &bound);
          int q = 0;
          nodes = mip_get_node_count(env, lp, &q);
        }
        int q = 0;
        iters = mip_get_iteration_count(env, lp, &q);
      } else {
        // For a dual feasible barrier result, the dual objective replaces whatever obj held,
        // including the placeholder of a run that is not primal feasible.
        if (dfeas && method == VRN_ALG_BARRIER) {
          st = lp_get_quality(env, lp, &obj, VRN_DUAL_OBJ, nullptr);
          if (st) break;
        }
        if (method != -1) {
          int q = 0;
          iters = lp_get_itcnt(env, lp, &q);
        }
      }
      // A termination request ends the batch before this run is recorded; the code after the loops
      // turns the known stop codes into a tuning status.
      const int stop = env_check_termination(env);
      if (stop) {
        st = stop;
        break;
      }
      const double secs = clk_stopwatch_seconds(env, &run);
      const double ticks = clk_stopwatch_ticks(env, &run);
      const double m = deterministic ? ticks : secs;
      const int status = lp_get_stat(lp);
      // Only a solved run may lower w, since the time of an unsolved one says nothing about how
      // fast the problem can be solved.
      if (tune_is_solved_status(status) && w > 0.1) {
        w = std::min(w, m);
        have_ref = true;
      }
      // Unsolved runs are charged too, so a test that keeps hitting its limit uses up its budget
      // and gets pruned.
      if (spent) spent[t] = measure == VRN_TUNE_MINMAX ? std::max(spent[t], m) : spent[t] + m;
      if (display) print_run(env, lp, status, secs, ticks, is_mip, pfeas, obj, bound);
      if (status == VRNMIP_ABORT_INFEAS || status == VRNMIP_ABORT_FEAS || status == VRN_STAT_ABORT_USER) {
        *tune_status = VRN_TUNE_ABORT;
        break;
      }
      TuningRunRecord r{};
      r.filled = 1;
      r.status = status;
      r.method = method;
      r.primal_feasible = pfeas;
      r.dual_feasible = dfeas;
      // Records hold the minimising sense. A maximisation with objective 10 and bound 12 is stored
      // as -10 and -12, and its gap is (-10 + 12) / 10 = 0.2.
      r.objective = obj * sense;
      r.best_bound = bound * sense;
      r.measure = m;
      r.iterations = iters;
      r.nodes = nodes;
      r.gap = method == kAlgMip ? std::max(0.0, (r.objective - r.best_bound) / (std::fabs(r.objective) + 1e-10))
                                : 1e75;
      MipRunStatistics ms{};
      if (is_mip && mip_get_run_statistics(env, lp, &ms) == 0) {
        r.root_cut_bound = ms.root_cut_bound;
        r.root_first_bound = ms.root_first_bound;
        r.phase1_seconds = ms.phase1_seconds;
        r.root_seconds = ms.root_seconds;
        r.phase1_ticks = ms.phase1_ticks;
        r.root_ticks = ms.root_ticks;
        r.root_cut_counter = ms.root_cut_counter;
        r.root_first_counter = ms.root_first_counter;
        r.run_records_less_one = ms.run_records_less_one;
        r.search_counter = ms.search_counter;
        r.incumbent_found_at = ms.incumbent_found_at;
        r.cuts_added = ms.cuts_added;
        r.start_cols = ms.start_cols;
        r.start_rows = ms.start_rows;
      } else {
        r.root_cut_counter = r.root_first_counter = r.search_counter = r.incumbent_found_at = r.cuts_added = -1;
        // This -1 is what tune_summarize_test checks to leave the MIP sums alone.
        r.run_records_less_one = -1;
      }
      // The record may have moved when the table grew: look it up again.
      rec = tune_results_record(env, results, t, i, &rs);
      if (!rec) {
        st = rs;
        break;
      }
      *rec = r;
    }
    if (!st && !*tune_status) tune_release_problem(set, env, i);
  }
  // Also covers the problem left loaded when an error or abort broke out of the loops. Problems
  // already released or never loaded get the call as well, so the release has to tolerate that.
  for (int i = 0; i < P; ++i) tune_release_problem(set, env, i);
  // Running out of the overall limit or being stopped by the user is an outcome of the tuning and
  // not an error: it moves to tune_status and the function returns 0, with the records so far kept
  // in the table.
  if (st == VRN_STAT_ABORT_TIME_LIM) {
    st = 0;
    *tune_status = VRN_TUNE_TILIM;
  } else if (st == VRN_STAT_ABORT_DETTIME_LIM) {
    st = 0;
    *tune_status = VRN_TUNE_DETTILIM;
  } else if (st == VRN_STAT_ABORT_USER || st == VRNMIP_ABORT_FEAS || st == VRNMIP_ABORT_INFEAS) {
    st = 0;
    *tune_status = VRN_TUNE_ABORT;
  }
  if (spent) mem_free_env(env, &spent);
  return st;
}
