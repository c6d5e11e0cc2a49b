// log: the progress log of a distributed MIP run on the results channel
// of the master's environment: a two-line header, one line per report of the
// tree search, and the free lines of the set-up and the ramp-up.  Nothing is
// printed while the MIP display (2012) is below 1; every line is flushed.
//
// Every line has the columns "%c %10s %9s %7s %5s %5s %13s %13s %8s": an
// indicator ('*' on a new incumbent), the node count, the open nodes, the
// super-nodes copied out of solvers, the super-nodes left, the active solvers,
// the best integer value, the best bound and the gap.  Values are kept in
// minimisation form and shown in the sense of the user's problem.
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "distmip/master.h"

namespace {

constexpr const char *kLineFormat = "%c %10s %9s %7s %5s %5s %13s %13s %8s";
constexpr size_t kLineBytes = 4096;

int display_level(const DistMipMaster *m) {
  int32_t v = 0;
  return prm_get_int(m->env, 2012, &v) == 0 ? v : 0;
}

vrnchannel *results_channel(const DistMipMaster *m) { return m->env->channel_ptr[2]; }

// s x (a - b) / (|a| + 1e-10); 0 when that is at most 1e-10 or |a - b| at most 1e-8.
double relative_gap(double s, double a, double b) {
  if (std::fabs(a - b) <= 1e-8) return 0.0;
  const double g = s * (a - b) / (std::fabs(a) + 1e-10);
  return std::fabs(g) <= 1e-10 ? 0.0 : g;
}

void format_value(char *buf, size_t size, double shown, double magnitude) {
  std::snprintf(buf, size, std::fabs(magnitude) < 10000000.0 ? "%.4f" : "%.4e", shown);
}

}  // namespace

void dmip_log_printf(const DistMipMaster *m, const char *format, ...) {
  if (display_level(m) < 1) return;
  char line[kLineBytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  vrnchannel *ch = results_channel(m);
  msg_printf(m->env, ch, "%s\n", line);
  msg_flush_channel(ch);
}

void dmip_log_header(const DistMipMaster *m) {
  if (display_level(m) < 1) return;
  vrnchannel *ch = results_channel(m);
  msg_printf(m->env, ch, "\n");
  dmip_log_printf(m, kLineFormat, ' ', "", "Nodes", "Super", "SNs", "Act.", "", "", "");
  dmip_log_printf(m, kLineFormat, ' ', "Node", "Left", "Nodes", "Left", "Slvr", "Best Integer", "Best Bound", "Gap ");
  msg_printf(m->env, ch, "\n");
  msg_flush_channel(ch);
}

void dmip_log_progress(const DistMipMaster *m, int new_incumbent) {
  if (display_level(m) < 1) return;
  int64_t left = -1, super_left = -1;
  int32_t active = -1;
  dmip_count_nodes(m, nullptr, &left, &super_left, nullptr, &active, nullptr);
  const double s = dmip_user_sense(m);
  char node[32] = "", open[32] = "", super[32] = "", sns[32] = "", slvr[32] = "";
  char best[64] = "", bound[64] = "", gap[32] = "";
  std::snprintf(node, sizeof node, "%lld", static_cast<long long>(m->node_count > 0 ? m->node_count : 0));
  if (left >= 0) std::snprintf(open, sizeof open, "%lld", static_cast<long long>(left));
  if (m->super_nodes >= 0) std::snprintf(super, sizeof super, "%lld", static_cast<long long>(m->super_nodes));
  if (super_left >= 0) std::snprintf(sns, sizeof sns, "%lld", static_cast<long long>(super_left));
  if (active >= 0) std::snprintf(slvr, sizeof slvr, "%d", active);
  const double v = m->incumbent;
  if (v < DMIP_INFINITY) format_value(best, sizeof best, s * v, v);
  const double b = s * m->best_bound;
  if (b >= 1e20) format_value(bound, sizeof bound, HUGE_VAL, 0.0);
  else if (b <= -1e20) format_value(bound, sizeof bound, -HUGE_VAL, 0.0);
  else format_value(bound, sizeof bound, b, m->best_bound);
  if (v < DMIP_INFINITY) {
    const double g = v > -DMIP_INFINITY ? 100.0 * relative_gap(1.0, v, m->best_bound) : 1e100;
    if (std::fabs(g) < 999.99) std::snprintf(gap, sizeof gap, "%.2f%%", g);
    else std::snprintf(gap, sizeof gap, "--- ");
  }
  dmip_log_printf(m, kLineFormat, new_incumbent ? '*' : ' ', node, open, super, sns, slvr, best, bound, gap);
}
