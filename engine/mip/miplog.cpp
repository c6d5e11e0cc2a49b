// miplog: the node log, the incumbent message and the run summary (see miplog.h).
#include "mip/miplog.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The largest double below 1e36: bounds at or above it show as blank.
const double kBoundShown = std::nextafter(1e36, 0.0);

// Each message in this file goes out through this one channel, so the rows, headers and summary
// stay in order.
vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }

// Raw work units; clk_ticks_from_units turns them into the ticks that are printed.
uint64_t work_now(Environment *env) { return env_counter(env)->count; }

// A number in a field of 13: fixed below 1e7 in magnitude, else exponent form.
void format13(char *out, size_t size, double v) {
  // The limit 1e7 fits the field: -9999999.9999 takes exactly 13 characters.
  if (std::fabs(v) < 1e7) std::snprintf(out, size, "%13.4f", v);
  else std::snprintf(out, size, "%13.5e", v);
}

// The spacing of lines at interval v <= 0, in work units.
double line_step(int64_t interval, int64_t lines) {
  // An interval of 0 has no size of its own and takes 1000 as its base.
  double step = interval < 0 ? static_cast<double>(-interval) : 1000.0;
  // The spacing grows with the rows already printed, so a long run does not flood the log.
  // Interval 0 with 3 rows printed gives 1000 * 0.25 * 1e6, or 250 million units; with 5000 rows
  // it is 16 billion.
  if (lines < 10) step *= 0.25;
  else if (lines < 100) step *= 1.0;
  else if (lines < 1000) step *= 4.0;
  else if (lines < 10000) step *= 16.0;
  else step *= 64.0;
  return step * 1e6;
}

}  // namespace

// The gap is signed and relative to z: z = 100 and b = 95 give about 0.05. The added 1e-10 keeps
// the division defined at z = 0.
double mip_relative_gap(double z, double b) {
  const double d = z - b;
  // Without this test a tiny difference near z = 0 would blow up: z = 0 and b = -1e-9 would give a
  // gap of 10 instead of 0.
  if (std::fabs(d) <= 1e-8) return 0.0;
  const double g = d / (std::fabs(z) + 1e-10);
  return std::fabs(g) <= 1e-10 ? 0.0 : g;
}

// Display and interval are copied here, while the clock is kept as a pointer that later posts
// read, so it must outlive the log. A null problem counts as a minimization.
void mip_log_init(Environment *env, NodeLog *log, const vrnlp *problem, const Stopwatch *clock) {
  const MipParams *p = env->mip_params;
  log->display = p->mipdisplay;
  // Display 5 logs every node, whatever interval is set.
  log->interval = p->mipdisplay == 5 ? 1 : p->mipinterval;
  // Posted values are in minimization form; multiplying by this sign gives back the user's
  // objective.
  log->sense = problem && problem->data->objsen < 0 ? -1.0 : 1.0;
  log->header_printed = 0;
  log->lines_printed = 0;
  // Zero means that no node row has been printed yet; mip_log_post stores at least 1.
  log->last_work = 0;
  // 1e75 means no incumbent, so the first real one counts as an improvement.
  log->best_integer = 1e75;
  log->clock = clock;
  log->problem = problem;
}

// The log is const here, so the caller must set header_printed itself.
void mip_log_print_header(Environment *env, const NodeLog *log) {
  if (log->display <= 1) {
    msg_printf(env, results(env), "\nNode log . . .\n");
    return;
  }
  // The titles line up with the row format at the end of mip_log_post; change the widths of both
  // together.
  msg_printf(env, results(env), "\n        Nodes                                         Cuts/\n");
  msg_printf(env, results(env), "   Node  Left     Objective  IInf  Best Integer    Best Bound    ItCnt     Gap");
  msg_printf(env, results(env), "\n\n");
}

void mip_log_found_incumbent_message(Environment *env, const Stopwatch *clock, double sense, double objective) {
  const double v = sense * objective;
  const double secs = clock ? clk_stopwatch_seconds(env, clock) : 0.0;
  const double ticks = clk_ticks_from_units(work_now(env));
  if (std::fabs(v) < 1e7)
    msg_printf(env, results(env), "Found incumbent of value %.6f after %.2f sec. (%.2f ticks)\n", v, secs, ticks);
  else
    msg_printf(env, results(env), "Found incumbent of value %.7e after %.2f sec. (%.2f ticks)\n", v, secs, ticks);
}

// Returns 1 only when a table row was printed; the short message of display 1 still returns 0.
int mip_log_post(Environment *env, NodeLog *log, const NodeLogEntry *e) {
  // This must be read before best_integer is updated below, or no incumbent would ever look
  // improved.
  const bool improved = e->best_integer < log->best_integer;
  const bool incumbent_line = e->new_incumbent && improved;
  // An incumbent that comes without a node row gets a '+' and blank objective and iteration
  // fields.
  const bool elsewhere = incumbent_line && !e->node_line;
  // Updated even if nothing is printed, so later posts compare with the best value seen.
  if (improved) log->best_integer = e->best_integer;
  const uint64_t work = work_now(env);
  const double s = log->sense;
  if (log->display <= 1) {
    if (log->display == 1 && incumbent_line) {
      if (!log->header_printed) {
        mip_log_print_header(env, log);
        log->header_printed = 1;
      }
      msg_printf(env, results(env), "Best integer = %14.6e  Node = %7lld  Best node = ", s * e->best_integer,
                 static_cast<long long>(e->node));
      // An infinite bound in minimization form changes sign for a maximization, hence "-inf"
      // there.
      if (e->best_bound < 1e74) msg_printf(env, results(env), "%14.6e\n", s * e->best_bound);
      else msg_printf(env, results(env), s < 0 ? "-inf\n" : "+inf\n");
    }
    return 0;
  }
  bool due = incumbent_line;
  if (!due && e->node_line) {
    if (log->interval > 0) {
      // With interval 100, nodes 0, 100 and 200 get a row.
      due = e->node % log->interval == 0;
    } else {
      due = e->node == 0 || log->last_work == 0 ||
            static_cast<double>(work) >= static_cast<double>(log->last_work) + line_step(log->interval, log->lines_printed);
    }
  }
  if (!due) return 0;
  // Incumbent rows without a node neither count as lines nor restart the work spacing.
  if (e->node_line) {
    ++log->lines_printed;
    // A work count of 0 is stored as 1, since 0 means no row yet.
    log->last_work = work ? work : 1;
  }
  if (!log->header_printed || env->mip_params->mipdisplay == 5) {
    mip_log_print_header(env, log);
    log->header_printed = 1;
  }
  char obj[64], best[32], bound[32], it[32], gap[32];
  const bool known = e->best_integer < 1e75;
  // Objective and infeasibility count share one field of 19: 13, a space and 5. The order of cases
  // matters, as an incumbent row must win over the node's state.
  if (elsewhere) {
    std::snprintf(obj, sizeof obj, "%19s", "");
  } else if (incumbent_line) {
    std::snprintf(obj, sizeof obj, "%-13s %5d", "     integral", 0);
  } else if (e->state == MIP_LOG_INFEASIBLE) {
    std::snprintf(obj, sizeof obj, "%-19s", "   infeasible");
  } else if (e->state == MIP_LOG_CUTOFF) {
    std::snprintf(obj, sizeof obj, "%-19s", "       cutoff");
  } else if (e->objective >= 1e75) {
    std::snprintf(obj, sizeof obj, "%-19s", known ? "       cutoff" : "   infeasible");
  } else if (e->state == MIP_LOG_UNSOLVED) {
    const char *text = e->lp_status == 0 ? "no solution"
                       : (e->lp_status == 12 || e->lp_status == 22) ? "cutoff"
                       : e->lp_status == 11 ? "time lim exceeded" : "unsolved";
    // Texts of up to 13 characters stay in the objective column; "time lim exceeded" has 17 and
    // spreads over both.
    if (std::strlen(text) <= 13) std::snprintf(obj, sizeof obj, "%13s      ", text);
    else std::snprintf(obj, sizeof obj, "  %-17s", text);
  } else {
    char inf[32];
    if (e->iinf < 0) std::snprintf(inf, sizeof inf, "     ");
    else std::snprintf(inf, sizeof inf, "%5lld", static_cast<long long>(e->iinf));
    if (std::fabs(e->objective) < 1e7) std::snprintf(obj, sizeof obj, "%13.4f %5s", s * e->objective, inf);
    else std::snprintf(obj, sizeof obj, "%13.5e %5s", s * e->objective, inf);
  }
  if (known) format13(best, sizeof best, s * e->best_integer);
  else std::snprintf(best, sizeof best, "%13s", "");
  if (std::fabs(e->best_bound) < kBoundShown) format13(bound, sizeof bound, s * e->best_bound);
  else std::snprintf(bound, sizeof bound, "%13s", "");
  if (elsewhere) std::snprintf(it, sizeof it, "%8s", "");
  else if (e->iterations < 1e8) std::snprintf(it, sizeof it, "%8.0f", e->iterations);
  else std::snprintf(it, sizeof it, "%8.2e", e->iterations);
  if (!known) {
    std::snprintf(gap, sizeof gap, "%8s", "");
  } else if (std::fabs(e->best_bound) < kBoundShown) {
    // An incumbent of 100 with bound 95 shows 5.00%; from 999.99 up, dashes replace a number too
    // wide to be useful.
    const double g = 100.0 * mip_relative_gap(e->best_integer, e->best_bound);
    if (std::fabs(g) < 999.99) std::snprintf(gap, sizeof gap, "%7.2f%%", g);
    else std::snprintf(gap, sizeof gap, "%8s", "--- ");
  } else if (e->state == MIP_LOG_UNSOLVED) {
    std::snprintf(gap, sizeof gap, "%8s", "");
  } else {
    std::snprintf(gap, sizeof gap, "%7.2f%%", 0.0);
  }
  msg_printf(env, results(env), "%c%6lld%c%5lld %19s %13s %13s %8s %8s\n", incumbent_line ? '*' : ' ',
             static_cast<long long>(e->node), elsewhere ? '+' : ' ', static_cast<long long>(e->left), obj, best, bound,
             it, gap);
  // lines_printed was already raised for this row, so rows 1, 11 and 21 are followed by the
  // elapsed time.
  if (e->node_line && log->lines_printed % 10 == 1) {
    const double secs = log->clock ? clk_stopwatch_seconds(env, log->clock) : 0.0;
    msg_printf(env, results(env), "Elapsed time = %.2f sec. (%.2f ticks, tree = %.2f MB)\n", secs,
               clk_ticks_from_units(work), e->tree_megabytes);
  }
  if (incumbent_line && log->display >= 3)
    mip_log_found_incumbent_message(env, log->clock, s, e->best_integer);
  return 1;
}

// The run clock includes the search, so the root share is the difference: 10 seconds in all with 7
// in the search leave 3 for the root.
void mip_print_run_summary(Environment *env, const Stopwatch *run, const Stopwatch *search, int threads) {
  double a = clk_stopwatch_seconds(env, run), b = clk_stopwatch_ticks(env, run);
  double f = 0, e = 0;
  // Without a valid search clock its times stay 0 and the whole run counts as root processing.
  if (search && clk_is_stopwatch_valid(search)) {
    f = clk_stopwatch_seconds(env, search);
    e = clk_stopwatch_ticks(env, search);
  }
  a -= f;
  b -= e;
  if (threads < 1) threads = 1;
  vrnchannel *c = results(env);
  msg_printf(env, c, "\nRoot node processing (before b&c):\n");
  msg_printf(env, c, "  Real time             = %7.2f sec. (%.2f ticks)\n", a, b);
  if (threads < 2) msg_printf(env, c, "Sequential b&c:\n");
  else msg_printf(env, c, "Parallel b&c, %d threads:\n", threads);
  msg_printf(env, c, "  Real time             = %7.2f sec. (%.2f ticks)\n", f, e);
  msg_printf(env, c, "                          ------------\n");
  msg_printf(env, c, "Total (root+branch&cut) = %7.2f sec. (%.2f ticks)\n", f + a, e + b);
}
