// verdict: an infeasible or unbounded answer of a QP optimizer checked on
// the user's data before it is reported.
//
// A QP simplex or barrier run ends infeasible or unbounded on the evidence of
// its working (scaled, factored) KKT data; on a badly scaled QP that evidence
// can be wrong (a ratio test whose blocking entries fell below its floor, a
// phase 1 that stalls on shifted data).  The verdict stands only with its
// certificate on the QP's own rows, bounds, costs and Q:
//  - infeasible: the rows and bounds admit no point.  Whether they do depends
//    on them alone, so the LP of the rows and bounds with a zero objective
//    ("qfeas") is solved by the LP simplex, whose infeasible answer the LP
//    driver confirms by its Farkas proof; the proof is checked again here on
//    the LP's own record (opt_infeasibility_proven).
//  - unbounded: the rows and bounds admit a point ("qfeas" ends optimal) and
//    a ray z: Az within the cones of the row senses, z within the cones of
//    the bounds, Qz = 0 and c'z < 0 in minimisation form.  The ray comes from
//    the LP "qray" that minimises c'z over those cones, Qz = 0 as equality
//    rows and z in [-1, 1] off the finite bounds; its optimum is checked as a
//    ray on the QP's linear data (opt_ray_holds) and by Qz = 0, each entry
//    within 1e-9 of the size of its terms and of z.
// A verdict the data contradict, or one that cannot be confirmed, sends the
// QP to the primal QP simplex once more with the scaling switched, from the
// basis of "qfeas" when it found a point; a second verdict without its
// certificate ends with VRN_STAT_NUM_BEST, never as a wrong answer.
#include <algorithm>
#include <cmath>

#include "lpopt/lpopt.h"
#include "problem/problem.h"
#include "qp/driver.h"
#include "runtime/runtime.h"

namespace {

constexpr double kInfBound = 1e20;

// What the data say of a verdict.
enum class Verdict { Holds, Wrong, Unknown };

// The parameters the auxiliary solves run under: no presolve (its verdicts
// carry no certificate), no display, no advanced start; restored on exit.
struct AuxParams {
  LpParams *P;
  int32_t preind, simdisplay, advind, craind;
  explicit AuxParams(Environment *env) : P(env->lp_params) {
    preind = P->preind;
    simdisplay = P->simdisplay;
    advind = P->advind;
    craind = P->craind;
    P->preind = 0;
    P->simdisplay = 0;
    P->advind = 0;
    P->craind = 1;
  }
  ~AuxParams() {
    P->preind = preind;
    P->simdisplay = simdisplay;
    P->advind = advind;
    P->craind = craind;
  }
  AuxParams(const AuxParams &) = delete;
  AuxParams &operator=(const AuxParams &) = delete;
};

// Solves "qfeas", the QP's rows and bounds with a zero objective.  *rows:
// Holds when they admit no point (the LP's Farkas proof holds), Wrong when
// they admit one (its basis then in cstat, rstat and *have_basis set),
// Unknown otherwise.
int solve_feasibility(Environment *env, const vrnlp *qp, Stopwatch *sw, Verdict *rows, int *cstat, int *rstat,
                      bool *have_basis) {
  *rows = Verdict::Unknown;
  *have_basis = false;
  const ProblemData *d = qp->data;
  const int n = d->ncols, m = d->nrows;
  MemBlock<double> zero(env, n);
  if (!zero.p) return VRNERR_NO_MEMORY;
  std::fill(zero.p, zero.p + std::max(n, 1), 0.0);
  int st = 0;
  vrnlp *aux = lp_create_problem(env, &st, "qfeas");
  if (!aux) return st ? st : VRNERR_NO_MEMORY;
  st = lp_copy_lp(env, aux, n, m, d->objsen, zero.p, d->rhs, d->sense, d->matbeg, d->matcnt, d->matind, d->matval,
                  d->lb, d->ub, d->rngval, nullptr, nullptr);
  if (st == 0) {
    AuxParams guard(env);
    st = opt_solve_lp(env, aux, 2, sw);
    if (st < 0) st = -st;
  }
  if (st == 0) {
    if (aux->solnstat == VRN_STAT_INFEASIBLE) {
      bool proven = false;
      st = opt_infeasibility_proven(env, aux, &proven);
      if (proven) *rows = Verdict::Holds;
    } else if (aux->solnstat == VRN_STAT_OPTIMAL) {
      *rows = Verdict::Wrong;
      *have_basis = lp_has_basis(aux) && lp_get_basis(env, aux, cstat, rstat) == 0;
    }
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(n));
  lp_free_problem(env, &aux);
  return st;
}

// Whether z satisfies Qz = 0: every entry within 1e-9 of the size of its
// terms and of z.
bool q_annuls(Environment *env, const vrnlp *qp, const double *z, double *w) {
  const ProblemData *d = qp->data;
  const QMatrix *q = qp_matrix_of(qp);
  const int n = d->ncols;
  double size = 0;
  for (int j = 0; j < n; ++j) size = std::max(size, std::fabs(z[j]));
  uint64_t work = 3u * static_cast<uint64_t>(n);
  std::fill(w, w + 2 * static_cast<size_t>(n), 0.0);
  if (q && q->separable) {
    for (int j = 0; j < n; ++j) {
      w[2 * j] = q->diag[j] * z[j];
      w[2 * j + 1] = std::fabs(w[2 * j]);
    }
  } else if (q) {
    for (int32_t t = 0; t < q->nquad; ++t) {
      const int j = q->list[t];
      if (j >= n || z[j] == 0) continue;
      for (int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) {
        const double v = q->val[p] * z[j];
        w[2 * q->ind[p]] += v;
        w[2 * q->ind[p] + 1] += std::fabs(v);
      }
      work += 3u * static_cast<uint64_t>(q->cnt[j]);
    }
  }
  bool annuls = true;
  for (int j = 0; j < n && annuls; ++j) annuls = std::fabs(w[2 * j]) <= 1e-9 * (w[2 * j + 1] + size);
  clk_charge(env_counter(env), work);
  return annuls;
}

// Solves "qray" (see the head of the file) and checks its optimum as a ray
// of the QP.  *ray: Holds when the ray holds, Wrong when the LP proves that
// no direction improves the objective (its optimum 0), Unknown otherwise.
int find_ray(Environment *env, const vrnlp *qp, Stopwatch *sw, Verdict *ray) {
  *ray = Verdict::Unknown;
  const ProblemData *d = qp->data;
  const QMatrix *q = qp_matrix_of(qp);
  const int n = d->ncols, m = d->nrows;
  // The rows of Q that can be nonzero: one equality row each.
  MemBlock<int> qrow(env, n);
  if (!qrow.p) return VRNERR_NO_MEMORY;
  int nq = 0;
  for (int j = 0; j < n; ++j) qrow.p[j] = -1;
  if (q && q->separable) {
    for (int j = 0; j < n; ++j)
      if (q->diag[j] != 0) qrow.p[j] = m + nq++;
  } else if (q) {
    for (int32_t t = 0; t < q->nquad; ++t)
      if (q->list[t] < n) qrow.p[q->list[t]] = m + nq++;
  }
  int64_t nz = 0;
  for (int j = 0; j < n; ++j) {
    nz += d->matcnt[j];
    if (q && q->separable) nz += q->diag[j] != 0 ? 1 : 0;
    else if (q && q->pos && q->pos[j] >= 0) nz += q->cnt[j];
  }
  const int rows = m + nq;
  MemBlock<int64_t> beg(env, n);
  MemBlock<int> cnt(env, n), ind(env, nz);
  MemBlock<double> val(env, nz), rhs(env, rows), lb(env, n), ub(env, n), z(env, 3 * static_cast<int64_t>(n) + 2 * rows);
  MemBlock<char> sense(env, rows);
  if (!beg.p || !cnt.p || !ind.p || !val.p || !rhs.p || !lb.p || !ub.p || !z.p || !sense.p) return VRNERR_NO_MEMORY;
  int64_t e = 0;
  for (int j = 0; j < n; ++j) {
    beg.p[j] = e;
    for (int64_t t = d->matbeg[j]; t < d->matbeg[j] + d->matcnt[j]; ++t) {
      ind.p[e] = d->matind[t];
      val.p[e++] = d->matval[t];
    }
    if (q && q->separable) {
      if (q->diag[j] != 0) {
        ind.p[e] = qrow.p[j];
        val.p[e++] = q->diag[j];
      }
    } else if (q && q->pos && q->pos[j] >= 0) {
      for (int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) {
        if (q->ind[p] >= n || qrow.p[q->ind[p]] < 0) continue;
        ind.p[e] = qrow.p[q->ind[p]];
        val.p[e++] = q->val[p];
      }
    }
    cnt.p[j] = static_cast<int>(e - beg.p[j]);
    lb.p[j] = d->lb[j] > -kInfBound ? 0.0 : -1.0;
    ub.p[j] = d->ub[j] < kInfBound ? 0.0 : 1.0;
  }
  for (int i = 0; i < rows; ++i) {
    rhs.p[i] = 0;
    sense.p[i] = i < m && (d->sense[i] == 'L' || d->sense[i] == 'G') ? d->sense[i] : 'E';
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(nz) + 4u * static_cast<uint64_t>(n) +
                                   2u * static_cast<uint64_t>(rows));
  int st = 0;
  vrnlp *aux = lp_create_problem(env, &st, "qray");
  if (!aux) return st ? st : VRNERR_NO_MEMORY;
  st = lp_copy_lp(env, aux, n, rows, d->objsen, d->obj, rhs.p, sense.p, beg.p, cnt.p, ind.p, val.p, lb.p, ub.p,
                  nullptr, nullptr, nullptr);
  if (st == 0) {
    AuxParams guard(env);
    st = opt_solve_lp(env, aux, 1, sw);
    if (st < 0) st = -st;
  }
  if (st == 0 && aux->solnstat == VRN_STAT_OPTIMAL && lp_has_solution(aux)) {
    double *x = z.p, *az = z.p + n, *w = az + 2 * static_cast<int64_t>(rows);
    st = lp_read_lp_solution(env, aux, nullptr, nullptr, x, nullptr, nullptr, nullptr, 0, -1, 0, n - 1);
    if (st == 0) {
      double f = 0, fm = 0;
      for (int j = 0; j < n; ++j) {
        f += d->objsen * d->obj[j] * x[j];
        fm += std::fabs(d->obj[j] * x[j]);
      }
      clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n));
      // An optimum within the rounding of its terms of 0: no direction of
      // the cones improves the objective.  opt_ray_holds takes out the
      // entries toward finite bounds; Qz is judged on what is left.
      if (!(f < -1e-12 * fm)) *ray = Verdict::Wrong;
      else if (opt_ray_holds(env, qp, x, az) && q_annuls(env, qp, x, w)) *ray = Verdict::Holds;
    }
  }
  lp_free_problem(env, &aux);
  return st;
}

// What the QP's data say of its infeasible or unbounded status.  A feasible
// basis of the rows is left in cstat, rstat with *have_basis set.
int judge(Environment *env, vrnlp *qp, Stopwatch *sw, Verdict *verdict, int *cstat, int *rstat, bool *have_basis) {
  *verdict = Verdict::Unknown;
  *have_basis = false;
  // A column whose bounds cross admits no value: its own certificate.
  const ProblemData *d = qp->data;
  bool crossed = false;
  for (int j = 0; j < d->ncols_ext && !crossed; ++j) crossed = d->lb[j] > d->ub[j];
  clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols_ext));
  if (crossed) {
    qp->solnstat = VRN_STAT_INFEASIBLE;
    *verdict = Verdict::Holds;
    return 0;
  }
  Verdict rows = Verdict::Unknown;
  int st = solve_feasibility(env, qp, sw, &rows, cstat, rstat, have_basis);
  if (st) return st;
  if (rows == Verdict::Holds) {
    // The rows and bounds admit no point: infeasible whatever was said.
    qp->solnstat = VRN_STAT_INFEASIBLE;
    *verdict = Verdict::Holds;
  } else if (rows == Verdict::Wrong) {
    if (qp->solnstat == VRN_STAT_INFEASIBLE) *verdict = Verdict::Wrong;
    else st = find_ray(env, qp, sw, verdict);
  }
  return st;
}

}  // namespace

int qp_confirm_answer(Environment *env, vrnlp *lp, Stopwatch *sw) {
  if (!env || !lp_is_valid(lp) || !lp_is_qp(lp) || !lp->qp || lp->probtype == LP_PROB_NODELP ||
      lp->probtype == LP_PROB_NODEQP)
    return 0;
  if (lp->solnstat != VRN_STAT_INFEASIBLE && lp->solnstat != VRN_STAT_UNBOUNDED) return 0;
  const ProblemData *d = lp->data;
  if (d->ncols <= 0) return 0;
  if (lp_is_scaled(lp)) lp_unscale_temporarily(env, lp);
  MemBlock<int> basis(env, static_cast<int64_t>(d->ncols) + d->nrows);
  if (!basis.p) return VRNERR_NO_MEMORY;
  int *cstat = basis.p, *rstat = basis.p + d->ncols;
  Verdict verdict = Verdict::Unknown;
  bool have_basis = false;
  int st = judge(env, lp, sw, &verdict, cstat, rstat, &have_basis);
  if (st || verdict == Verdict::Holds) return st;
  // The verdict misses its certificate: the primal QP simplex solves again,
  // first from scratch with the scaling on (the run may have started from a
  // basis that misled it, or have run unscaled), then from the feasible
  // basis of the rows when there is one with the scaling as set.
  LpParams *P = env->lp_params;
  const int32_t advind = P->advind, scaind = P->scaind;
  for (int attempt = 0; attempt < 2 && st == 0; ++attempt) {
    const bool from_rows = attempt == 1;
    if (from_rows && !have_basis) break;
    qp_invalidate_kkt_problem(env, lp);
    lp_free_start_record(env, lp);
    if (from_rows) st = lp_copy_basis(env, lp, cstat, rstat);
    if (st) break;
    P->advind = from_rows ? 1 : 0;
    P->scaind = attempt == 0 && scaind == -1 ? 0 : scaind;
    st = qp_run_simplex_driver(env, lp, sw, 1, 0);
    P->advind = advind;
    P->scaind = scaind;
    if (st || (lp->solnstat != VRN_STAT_INFEASIBLE && lp->solnstat != VRN_STAT_UNBOUNDED)) return st;
    if (lp_is_scaled(lp)) lp_unscale_temporarily(env, lp);
    bool again = false;
    st = judge(env, lp, sw, &verdict, cstat, rstat, &again);
    if (verdict == Verdict::Holds) return st;
    have_basis = have_basis || again;
  }
  if (st == 0) {
    lp->solnstat = VRN_STAT_NUM_BEST;
    if (lp->solinfo) lp->solinfo->pfeas = lp->solinfo->dfeas = 0;
  }
  return st;
}
