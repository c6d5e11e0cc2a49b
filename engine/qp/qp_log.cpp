// qp_log: the iteration log of the QP simplex, the check of an optimal end
// against the feasibility tolerance, and the value of ½ x'Qx of a vector.
//
// The log reads the KKT problem: the iteration count and the objective value
// of its SolutionInfo, the phase of its QpSimplexState, the entering and the
// leaving column of the last pivot (BasisHeader) and the column statuses.
// The KKT problem carries no names, so columns print by their default names
// "x<k+1>".  Printing charges no deterministic work: the static default
// counter is made current while a line is written.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qp/qpdriver.h"
#include "qp/qpsimplex.h"
#include "runtime/runtime.h"

namespace {

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }

// Runs f with the default counter current, so that printing adds no work.
template <class F> void untimed(Environment *env, F f) {
  if (env->counters) clk_push_counter(env->counters, clk_get_default_counter());
  f();
  if (env->counters) clk_pop_counter(env->counters);
}

int phase_of(const vrnlp *kkt) {
  const auto *s = static_cast<const QpSimplexState *>(kkt->qp_simplex_state);
  return s ? s->phase : 0;
}

// Writes the name of KKT column j (blank for j < 0) right-aligned in a field
// of 23 characters at out, then a terminator: blanks when the name is
// shorter, none when it is longer (a longer name, at most 255 characters,
// runs into the next field, which cuts it).
void name_field(const vrnlp *kkt, int j, char *out) {
  char buf[UTIL_DEFAULT_NAME_BYTES];
  const ProblemData *d = kkt->data;
  const char *name = j >= 0 ? util_col_name_or_default(d->colname, d->ncols, j, buf) : "";
  size_t len = std::strlen(name);
  if (len > 255) len = 255;
  if (len < 23) {
    std::memset(out, ' ', 23 - len);
    out += 23 - len;
  }
  std::memcpy(out, name, len);
  out[len] = '\0';
}

}  // namespace

void qp_log_iteration(Environment *env, vrnlp *kkt) {
  const SolutionInfo *si = kkt->solinfo;
  if (!si) return;
  const long long t = static_cast<long long>(si->itcnt);
  const double z = si->objval;
  untimed(env, [&] {
    vrnchannel *ch = results(env);
    if (t == 1) msg_printf(env, ch, "\nIteration log . . .\n");
    if (phase_of(kkt) == 1)
      msg_printf(env, ch, "Iteration: %5lld    Phase I obj   = %20.6f\n", t, z);
    else
      msg_printf(env, ch, "Iteration: %5lld    Objective     = %20.6f\n", t, z);
    msg_flush_channel(ch);
  });
}

void qp_log_iteration_detail(Environment *env, vrnlp *kkt) {
  const SolutionInfo *si = kkt->solinfo;
  const BasisHeader *bh = kkt->basis_header;
  if (!si || !bh) return;
  const long long t = static_cast<long long>(si->itcnt);
  const double z = si->objval;
  const int j = bh->entering, h = bh->leaving;
  // The line is assembled at fixed offsets, each field written over the
  // terminator of the one before: 0 the iteration (a seventh digit pushes
  // the phase mark to offset 9, where the objective overwrites it), 9 the
  // objective, 29 the entering name, 52 the leaving name or the bound the
  // entering column went to, 75 the line end.
  char line[640];
  std::snprintf(line, 32, phase_of(kkt) == 1 ? "%6lld  I" : "%6lld   ", t);
  std::snprintf(line + 9, 40, std::fabs(z) >= 1e11 ? "%20.6e" : "%20.6f", z);
  if (j < 0) {
    std::strcpy(line + 29, "\n");
  } else if (si->cstat && si->cstat[j] == 1) {
    name_field(kkt, j, line + 29);
    name_field(kkt, h, line + 52);
    std::strcpy(line + 75, "\n");
  } else {
    name_field(kkt, j, line + 29);
    std::strcpy(line + 52, si->cstat && si->cstat[j] == 2 ? "    goes to upper bound\n" : "    goes to lower bound\n");
  }
  untimed(env, [&] {
    vrnchannel *ch = results(env);
    if (t == 1)
      msg_printf(env, ch, "%s",
                 "\nIteration           Objective     "
                 "       In Variable           Out Variable\n");
    msg_printf(env, ch, "%s", line);
  });
}

void qp_check_solution_quality(Environment *env, vrnlp *kkt) {
  if (!lp_has_qp_simplex_status(kkt)) return;
  const SolutionInfo *si = kkt->solinfo;
  const auto *layout = static_cast<const KktLayout *>(kkt->qp_aux);
  if (!si || !layout || !si->head || !si->xbasic) return;
  WorkCounter *counter = env ? env_counter(env) : clk_get_default_counter();
  const ProblemData *d = kkt->data;
  const int rows = d->nrows, pairs = layout->pairs, offset = layout->dual_offset;
  const double *lb = d->lb, *ub = d->ub;
  const double eprhs = env ? env->lp_params->eprhs : 1e-6;
  // The violation of the basic column at a position; 0 for row duals and
  // for reduced costs of fixed pairs.
  auto violation = [&](int p, bool primal) -> double {
    const int h = si->head[p];
    const double v = si->xbasic[p];
    if (primal) {
      if (h >= pairs) return 0.0;
      double w = 0.0;
      if (lb[h] > -1e20) w = std::fmax(w, lb[h] - v);
      if (ub[h] < 1e20) w = std::fmax(w, v - ub[h]);
      return w;
    }
    if (h < offset) return 0.0;
    const int k = h - offset;
    if (ub[k] < lb[k] + 1e-10) return 0.0;
    const int status = si->cstat ? si->cstat[k] : 1;
    if (status == 0) return -v;
    if (status == 2) return v;
    return std::fabs(v);
  };
  double worst = 0.0;
  const double *cs = lp_is_scaled(kkt) ? d->colscale_applied : nullptr;
  if (cs) {
    double p_max = 0.0, d_max = 0.0;
    for (int p = 0; p < rows; ++p) {
      const int h = si->head[p];
      p_max = std::fmax(p_max, violation(p, true) / cs[h]);
      d_max = std::fmax(d_max, violation(p, false) / cs[h]);
    }
    clk_charge(counter, 4u * static_cast<uint64_t>(rows));
    worst = std::fmax(p_max, d_max);
  }
  double p_max = 0.0, d_max = 0.0;
  for (int p = 0; p < rows; ++p) {
    p_max = std::fmax(p_max, violation(p, true));
    d_max = std::fmax(d_max, violation(p, false));
  }
  clk_charge(counter, 4u * static_cast<uint64_t>(rows));
  worst = std::fmax(worst, std::fmax(p_max, d_max));
  if (kkt->solnstat == VRN_STAT_OPTIMAL && worst > eprhs) kkt->solnstat = VRN_STAT_OPTIMAL_INFEAS;
}

