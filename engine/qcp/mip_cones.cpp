// mip_cones: the cone test of a point against the quadratic constraints of a
// mixed-integer search's node QCP (see qcp.h).
#include <cmath>

#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"

// Index of the one term that is negative once the row is multiplied by s, or -1. Since -1 means
// either no such term or several, in_cone_form counts them again to tell the two apart.
int64_t qc_cone_head_term(const Qconstr *c) {
  const double s = c->sense == 'L' ? 1.0 : -1.0;
  int64_t head = -1;
  for (int64_t t = 0; t < c->qnz; ++t) {
    if (c->qval[t] * s >= 0) continue;
    if (head >= 0) return -1;
    head = t;
  }
  return head;
}

namespace {

bool in_cone_form(const Qconstr *c, int64_t head) {
  if (c->linnz != 0 || c->rhs != 0.0) return false;
  const double s = c->sense == 'L' ? 1.0 : -1.0;
  int64_t opposite = 0;
  for (int64_t t = 0; t < c->qnz; ++t) {
    if (c->qrow[t] != c->qcol[t]) return false;
    opposite += c->qval[t] * s < 0;
  }
  // Two negative terms give head -1 but opposite 2, so the row is refused rather than taken as
  // headless.
  return opposite == (head >= 0 ? 1 : 0);
}

// Excess of c at x over its cone (or over its right-hand side).
double excess(const Qconstr *c, const double *x, WorkCounter *counter) {
  const int64_t head = qc_cone_head_term(c);
  const double s = c->sense == 'L' ? 1.0 : -1.0;
  if (!in_cone_form(c, head)) {
    double slack = 0;
    qc_compute_qconstr_slack(c, x, &slack, counter);
    return -s * slack;
  }
  double sum = 0;
  for (int64_t t = 0; t < c->qnz; ++t)
    if (t != head) sum += s * c->qval[t] * x[c->qrow[t]] * x[c->qrow[t]];
  // The head keeps its sign, so only one half of the double cone passes: for x² + y² - 4z² <= 0 at
  // (3, 4, 2) the excess is 5 - 4 = 1, at z = -2 it is 5 + 4 = 9.
  const double h = head >= 0 ? std::sqrt(std::fabs(c->qval[head])) * x[c->qrow[head]] : 0.0;
  return std::sqrt(sum > 0 ? sum : 0.0) - h;
}

}  // namespace

int qc_in_cone_form(const Qconstr *c) { return in_cone_form(c, qc_cone_head_term(c)) ? 1 : 0; }

int qc_all_in_cone_form(const vrnlp *lp) {
  const QconstrSet *set = lp ? lp->qconstrs : nullptr;
  if (!set) return 1;
  for (int k = 0; k < set->count; ++k)
    if (!qc_in_cone_form(set->items[k])) return 0;
  return 1;
}

int qc_point_satisfies_cones(Environment *env, vrnlp *lp, const double *x) {
  // A node QCP, when present, replaces lp's own constraints, so x must follow its column
  // numbering.
  const vrnlp *q = lp && lp->node_qcp ? lp->node_qcp : lp;
  const QconstrSet *set = q ? q->qconstrs : nullptr;
  if (!set || set->count == 0) return 1;
  // An absolute tolerance, not scaled by row size: eprhs 1e-6 allows an excess of 1e-8.
  const double eps = env->lp_params->eprhs / 100;
  WorkCounter *counter = env_counter(env);
  uint64_t work = 0;
  int ok = 1;
  for (int k = 0; k < set->count && ok; ++k) {
    const Qconstr *c = set->items[k];
    work += 3 * static_cast<uint64_t>(c->qnz);
    if (excess(c, x, counter) > eps) ok = 0;
  }
  clk_charge(counter, work);
  return ok;
}
