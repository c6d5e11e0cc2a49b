// quality: solution-quality measures, report and queries (see quality.h).
#include "problem/quality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "problem/mip_data/holder.h"
#include "problem/mip_data/queries.h"
#include "problem/mip_data/type_changes.h"
#include "problem/model/change_cache.h"
#include "problem/mip_data/general_constraints.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/model/query.h"
#include "problem/model/services.h"
#include "problem/model/solution.h"
#include "problem/quadratic/q_data.h"
#include "problem/quadratic/quadratic_constraint_queries.h"
#include "problem/quadratic/quadratic_constraints.h"
#include "runtime/runtime.h"

namespace {

// A work array of n doubles freed on every path.
struct Buffer {
  Environment *env;
  double *p = nullptr;
  // A count of zero or less still allocates one double, so a null p means only that the allocation
  // failed, never that there was nothing to hold. Callers test p and return 1001. The contents are
  // not set here, which is why users that accumulate into the array zero it first.
  Buffer(Environment *e, int64_t n) : env(e) {
    p = static_cast<double *>(mem_alloc(e->allocator, sizeof(double) * static_cast<size_t>(n > 0 ? n : 1)));
  }
  // The destructor is what lets the measures return early after a failed read without a cleanup
  // step. The record owns its array, so hand it on by reference, as given_or_read_x takes it; a
  // copied record would free the same array a second time.
  ~Buffer() {
    if (p) mem_free(env->allocator, reinterpret_cast<void **>(&p));
  }
};

// A null measure is accepted because callers may ask for the values alone or the violations alone.
// An index of -1 means no item exceeded zero. The measures call this before anything that can
// refuse, so a caller that copies a figure out before testing the status still copies a defined
// zero.
void clear(QualityMeasure *m) {
  if (!m) return;
  m->sum = m->max = m->ssum = m->smax = 0;
  m->index = m->sindex = -1;
}

// The comparison is strict and max starts at 0. The first of several equal items therefore keeps
// the index, and an item at zero or below never sets one. That lets callers pass signed
// violations: values 2, 5, 5, -3 give sum 12, max 5 and index 1. With add false only the maximum
// is updated, for callers that build the sum themselves.
inline void take(double v, int i, double *sum, double *max, int *idx, bool add) {
  if (add && v > 0) *sum += v;
  if (v > *max) {
    *max = v;
    *idx = i;
  }
}

// The applied factors (null when the problem is not scaled).
const double *cfac(const vrnlp *lp) { return lp_is_scaled(lp) ? lp->data->colscale_applied : nullptr; }
// Stored numbers relate to the user's as follows: a column value is multiplied by c_j, a
// coefficient divided by c_j r_i, a right-hand side divided by r_i and a cost divided by c_j. With
// c = 2 and r = 4, a user coefficient 8 at x = 3 is stored as 1 at 6; the stored activity 6 times
// r gives back 24 = 8 * 3.
const double *rfac(const vrnlp *lp) { return lp_is_scaled(lp) ? lp->data->rowscale_applied : nullptr; }

// Unscaled model values.
inline double user_lb(const vrnlp *lp, int j) {
  // An infinite bound is handed back undivided. Dividing it by a factor above 1 would bring it
  // inside kInf, and the tests made by the callers would then take the column for a bounded one.
  const double *c = cfac(lp);
  double v = lp->data->lb[j];
  return c && v > -kInf ? v / c[j] : v;
}
inline double user_ub(const vrnlp *lp, int j) {
  const double *c = cfac(lp);
  double v = lp->data->ub[j];
  return c && v < kInf ? v / c[j] : v;
}
// A right-hand side scales with its row only, so the column factors play no part here. Slacks and
// range values follow the same rule.
inline double user_rhs(const vrnlp *lp, int i) {
  const double *r = rfac(lp);
  return r ? lp->data->rhs[i] * r[i] : lp->data->rhs[i];
}
inline double user_obj(const vrnlp *lp, int j) {
  const double *c = cfac(lp);
  return c ? lp->data->obj[j] * c[j] : lp->data->obj[j];
}
// Only the column factors are tested before both arrays are used, so a scaled problem must hold
// row factors as well as column factors. q is a position in the matrix and must belong to column
// j, since the column cannot be recovered from it.
inline double user_coef(const vrnlp *lp, int64_t q, int j) {
  const double *c = cfac(lp), *r = rfac(lp);
  double v = lp->data->matval[q];
  return c ? (c[j] * v) * r[lp->data->matind[q]] : v;
}

// Column j of the quadratic objective's Q in user units: (Qx)_j, the sum of
// |q_kj| and the sum of |x_k q_kj| over its entries (zeros without Q);
// *entries counts the entries read.
struct QColumn {
  // abs_x is the sum of |x_k| over the entries read. Together with abs_q and abs_xq it feeds the
  // divisor of the normalized dual error, while qx goes into the residual itself.
  double qx = 0, abs_q = 0, abs_xq = 0, abs_x = 0;
};
QColumn q_column(const vrnlp *lp, int j, const double *x, uint64_t *entries) {
  QColumn out;
  const QMatrix *q = qp_matrix_of(lp);
  if (!q) return out;
  const double *s = cfac(lp);
  // A separable Q keeps just its diagonal, so column j has one entry and its factor enters twice.
  // With diagonal 4, factor 0.5 and x = 3 the user value is 1, giving qx 3, abs_q 1, abs_xq 3 and
  // abs_x 3. A zero diagonal counts as no entry and leaves abs_x at 0.
  if (q->separable) {
    const double v = s ? q->diag[j] * s[j] * s[j] : q->diag[j];
    out = QColumn{v * x[j], std::fabs(v), std::fabs(v * x[j]), v != 0 ? std::fabs(x[j]) : 0.0};
    ++*entries;
    return out;
  }
  // Summing down column j yields (Qx)_j only because the column lists the entries of both
  // triangles; with one triangle stored, the terms of the other would be lost. Each value is
  // unscaled with the factors of its row and of its column.
  for (int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) {
    const int k = q->ind[p];
    const double v = s ? q->val[p] * s[j] * s[k] : q->val[p];
    out.qx += v * x[k];
    out.abs_q += std::fabs(v);
    out.abs_xq += std::fabs(v * x[k]);
    out.abs_x += std::fabs(x[k]);
  }
  *entries += static_cast<uint64_t>(q->cnt[j]);
  return out;
}

// The answer decides more than a label: where it is true the code below reads cstat, head, work_a
// and pi of the solution record directly, without testing them. Those reads must stay behind this
// test.
bool basic_solution(const vrnlp *lp) { return lp_has_lp_simplex_solution(lp) != 0; }
// A QP simplex solution whose dual values can be read.
bool qp_basic_solution(const vrnlp *lp) {
  return lp_has_qp_simplex_solution(lp) && !lp_is_mip(lp) && lp_has_dual_solution(lp);
}

// Sense factor of dual values: the objective sense, 1 in phase one.
double sense_factor(const vrnlp *lp) {
  // In phase one the simplex method minimises infeasibility whatever the direction of the real
  // objective, so its dual values carry the signs of a minimisation. Applying -1 for a
  // maximisation would turn correct signs into violations.
  if (basic_solution(lp) && lp_simplex_solution_infeasible(lp)) return 1.0;
  return lp->data->objsen < 0 ? -1.0 : 1.0;
}

int read_x(Environment *env, vrnlp *lp, double *x) {
  const ProblemData *d = lp->data;
  // Without columns the range 0..ncols-1 would be 0..-1, so the read is skipped and counts as a
  // success. The row range 0..-1 in the call below is the empty range, which asks for no row
  // values.
  if (d->ncols == 0) return 0;
  return lp_read_lp_solution(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr, 0, -1, 0, d->ncols - 1);
}

// The values a measure reads: the caller's x, or the problem's solution read
// into `xb` (sized for the columns).  0, 1001 or the read's status.
int given_or_read_x(Environment *env, vrnlp *lp, const double *xin, Buffer &xb, const double **x) {
  *x = xin;
  // A given x is used in place and not copied. Otherwise *x points into xb, so the buffer has to
  // live as long as the values are used. On a failed read *x stays null, and the caller must leave
  // before using it.
  if (xin) return 0;
  if (!xb.p) return 1001;
  const int st = read_x(env, lp, xb.p);
  if (!st) *x = xb.p;
  return st;
}

// Row slacks in user units: read, or rhs - a x for a given x (ranged rows a x - rhs).
int slacks_of(Environment *env, vrnlp *lp, const double *x, double *s) {
  const ProblemData *d = lp->data;
  // Without x the slacks are those kept with the solution; with x they are recomputed from the
  // matrix. The difference matters to the residual measures: a stored slack can disagree with Ax,
  // while a recomputed one differs from it by rounding alone.
  if (!x) {
    if (d->nrows == 0) return 0;
    return lp_read_lp_solution(env, lp, nullptr, nullptr, nullptr, nullptr, s, nullptr, 0, d->nrows - 1, 0, -1);
  }
  for (int i = 0; i < d->nrows; ++i) s[i] = 0;
  for (int j = 0; j < d->ncols; ++j) {
    if (x[j] == 0) continue;
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) s[d->matind[q]] += user_coef(lp, q, j) * x[j];
  }
  // s holds the row activity at this point. With activity 7, an 'L' row with right-hand side 10
  // gets slack 3, while a ranged row with right-hand side 4 gets 7 - 4 = 3. The reversed sign lets
  // a ranged slack be compared directly with the range value, and the residuals must add it
  // instead of subtracting it.
  for (int i = 0; i < d->nrows; ++i) s[i] = d->sense[i] == 'R' ? s[i] - user_rhs(lp, i) : user_rhs(lp, i) - s[i];
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(d->nrows));
  return 0;
}

// The order of the tests settles which status is returned: a mixed-integer problem answers 1017
// even when it has no duals, and a quadratically constrained one answers 1031 only once duals
// exist. A zero result is the precondition for reading pi and the reduced costs.
int dual_refusal(const vrnlp *lp) {
  if (lp_is_mip(lp)) return 1017;
  if (!lp_has_dual_solution(lp)) return 1232;
  if (lp_is_qcp(lp)) return 1031;
  return 0;
}

// Range row of range column k.
inline int range_row(const ProblemData *d, int k) { return d->matind[d->matbeg[k]]; }

}  // namespace

namespace {

// The KKT problem of a QP simplex solution, when the QpData holds one with
// its block record for this QP (else null).
vrnlp *kkt_of(const vrnlp *lp) {
  if (!lp_has_qp_simplex_solution(lp) || !lp->qp || !lp->qp->kkt) return nullptr;
  vrnlp *k = lp->qp->kkt;
  const auto *layout = static_cast<const KktLayout *>(k->qp_aux);
  // The block record must agree with the present numbers of columns and rows, because callers
  // compute KKT column and row positions from them. With another size the offsets would land in
  // the wrong block, so such a KKT problem is treated as absent.
  if (!layout || layout->n != lp->data->ncols || layout->m != lp->data->nrows) return nullptr;
  return k;
}

// The KKT problem whose scaled units the scaled measures of a QP simplex
// solution are taken in: its KKT problem when that is scaled and holds the
// solution (else null).
vrnlp *scaled_kkt(const vrnlp *lp) {
  // A null result is the normal case for other solutions. The measures then keep the scaled
  // figures they derived from the problem's own factors, and nothing is reported as an error.
  vrnlp *k = kkt_of(lp);
  return k && lp_is_scaled(k) && lp_has_solution(k) ? k : nullptr;
}

// Whether the figures of the current solution have a scaled form: for a QP
// simplex solution whose QpData holds its KKT problem, when that problem is
// scaled; otherwise when the problem itself is.
bool solution_scaled(const vrnlp *lp) {
  // When a matching KKT problem exists its flag decides alone, even if the problem itself is
  // scaled, since the QP simplex figures are expressed in the units of the KKT problem.
  if (const vrnlp *k = kkt_of(lp)) return lp_is_scaled(k) != 0;
  return lp_is_scaled(lp) != 0;
}

// The unscaled fields are left alone on purpose: the caller has filled them from the user's
// problem, and the KKT pass replaces only the scaled half of the measure.
void clear_scaled(QualityMeasure *m) {
  if (!m) return;
  m->ssum = m->smax = 0;
  m->sindex = -1;
}

// Columns first .. first+count-1 of a KKT solution in scaled units.
int scaled_kkt_values(Environment *env, vrnlp *kkt, int first, int count, double *v) {
  // The read returns user units, so the scaling is put back afterwards. The array v is indexed
  // from 0 while the factors are indexed from first; mixing the two would scale a column by the
  // factor of another. A KKT problem without factors leaves the values as read.
  const int st =
      lp_read_lp_solution(env, kkt, nullptr, nullptr, v, nullptr, nullptr, nullptr, 0, -1, first, first + count - 1);
  if (st) return st;
  if (const double *c = cfac(kkt))
    for (int k = 0; k < count; ++k) v[k] *= c[first + k];
  return 0;
}

}  // namespace

// first..first+count-1 is a block of KKT columns and the recorded index is the place within that
// block. The x block (first 0) therefore reports column numbers and the slack block (first =
// number of columns) reports row numbers, with no conversion by the caller. An empty block leaves
// cleared scaled figures and succeeds.
int qual_inner_bound_scaled(Environment *env, vrnlp *kkt, int first, int count, QualityMeasure *val,
                            QualityMeasure *vio) {
  clear_scaled(val);
  clear_scaled(vio);
  if (count <= 0) return 0;
  Buffer vb(env, count);
  if (!vb.p) return 1001;
  if (const int st = scaled_kkt_values(env, kkt, first, count, vb.p)) return st;
  const ProblemData *d = kkt->data;
  for (int k = 0; k < count; ++k) {
    const int j = first + k;
    const double v = vb.p[k];
    if (val) take(std::fabs(v), k, &val->ssum, &val->smax, &val->sindex, true);
    if (!vio) continue;
    // The stored bounds of a scaled problem are in scaled units already.
    const double lb = d->lb[j], ub = d->ub[j], u = v - ub, l = lb - v;
    // With lb <= ub at most one of u and l is positive, so one violation goes into the sum. For
    // bounds 1 and 3 and a value 3.5, u is 0.5 and l is -2.5, and 0.5 is added. Infinite bounds
    // are excluded by the two flags and not by the size of the difference.
    const bool uc = ub < kInf, lc = lb > -kInf;
    vio->ssum += (uc && u > 0) ? u : ((lc && l > 0) ? l : 0);
    // The maximum before this column is kept so that the lower side is tried only when the upper
    // side did not raise it. The add flag is false in both calls because the sum has just been
    // updated.
    const double before = vio->smax;
    if (uc) take(u, k, &vio->ssum, &vio->smax, &vio->sindex, false);
    if (lc && vio->smax == before) take(l, k, &vio->ssum, &vio->smax, &vio->sindex, false);
  }
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(count));
  return 0;
}

// The block first..first+count-1 holds dual quantities, and column status_first + k is the primal
// column paired with item k. Keeping the pairing right is the caller's duty. The sense of the
// objective is not applied here, unlike in dual_measures.
int qual_inner_dual_scaled(Environment *env, vrnlp *kkt, int first, int count, int status_first, QualityMeasure *val,
                           QualityMeasure *vio) {
  clear_scaled(val);
  clear_scaled(vio);
  const SolutionInfo *si = kkt->solinfo;
  const BasisHeader *bh = kkt->basis_header;
  // Without statuses or the basis marks no sign can be judged, so the scaled figures stay at zero
  // and the call succeeds. This is not an error, because the unscaled figures are already
  // complete.
  if (count <= 0 || !si || !si->cstat || !bh || !bh->colmark) return 0;
  Buffer vb(env, count);
  if (!vb.p) return 1001;
  if (const int st = scaled_kkt_values(env, kkt, first, count, vb.p)) return st;
  const ProblemData *d = kkt->data;
  for (int k = 0; k < count; ++k) {
    const double v = vb.p[k];
    if (val) take(std::fabs(v), k, &val->ssum, &val->smax, &val->sindex, true);
    if (!vio) continue;
    // The sign a value must have follows its pair partner's status; a partner
    // the QP simplex set aside (fixed, dropped or rejected) or a fixed one
    // allows either sign.
    const int p = status_first + k;
    if (bh->colmark[p] != 0 || d->ub[p] - d->lb[p] < 1e-10) continue;
    const int s = si->cstat[p];
    // The partner's status fixes the required sign: at its lower bound (0) the value may not be
    // negative, at its upper bound (2) not positive, when nonbasic free (3) it must be zero, and a
    // basic partner (1) adds nothing. A value of -0.2 is a violation of 0.2 at the lower bound and
    // none at the upper.
    const double w = s == 0 ? -v : s == 2 ? v : s == 3 ? std::fabs(v) : 0.0;
    take(w, k, &vio->ssum, &vio->smax, &vio->sindex, true);
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(count));
  return 0;
}

// For KKT rows first..first+count-1 this computes rhs - slack - Ax in scaled units, using columns
// 0..last_col only. A block that should ignore later columns passes a smaller last_col. The index
// recorded is the place within the window, not the KKT row number.
int qual_inner_row_residual(Environment *env, vrnlp *kkt, int first, int count, int last_col, QualityMeasure *res) {
  clear_scaled(res);
  const ProblemData *d = kkt->data;
  if (count <= 0) return 0;
  const int ncols = std::min(last_col + 1, d->ncols);
  Buffer xb(env, ncols), sb(env, count);
  // The residual is a small difference of large numbers, so it is accumulated in long double. This
  // array is not a Buffer, and each return from here on has to free it by hand.
  long double *acc =
      static_cast<long double *>(mem_alloc(env->allocator, sizeof(long double) * static_cast<size_t>(count)));
  if (!xb.p || !sb.p || !acc) {
    if (acc) mem_free(env->allocator, reinterpret_cast<void **>(&acc));
    return 1001;
  }
  int st = ncols > 0 ? scaled_kkt_values(env, kkt, 0, ncols, xb.p) : 0;
  if (!st)
    st = lp_read_lp_solution(env, kkt, nullptr, nullptr, nullptr, nullptr, sb.p, nullptr, first, first + count - 1, 0,
                             -1);
  if (st) {
    mem_free(env->allocator, reinterpret_cast<void **>(&acc));
    return st;
  }
  // The stored right-hand side is scaled already but the slack was read in user units, so the
  // slack is divided by its row factor before the two are subtracted. Leaving out the division
  // would show a false residual on each row whose factor is not 1.
  const double *r = rfac(kkt);
  for (int k = 0; k < count; ++k)
    acc[k] = static_cast<long double>(d->rhs[first + k]) - (r ? sb.p[k] / r[first + k] : sb.p[k]);
  uint64_t scanned = 0;
  for (int j = 0; j < ncols; ++j) {
    const double xj = xb.p[j];
    if (xj == 0) continue;
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
      // The whole column is scanned although only a window of rows is wanted, and entries outside
      // it are passed over. With first = 5 and count = 3, an entry in row 6 goes to place 1 and
      // one in row 8 is skipped. The matrix values are used as stored, matching the scaled x.
      const int i = d->matind[q] - first;
      if (i >= 0 && i < count) acc[i] -= static_cast<long double>(d->matval[q]) * xj;
    }
    scanned += static_cast<uint64_t>(d->matcnt[j]);
  }
  for (int k = 0; k < count; ++k)
    take(std::fabs(static_cast<double>(acc[k])), k, &res->ssum, &res->smax, &res->sindex, true);
  mem_free(env->allocator, reinterpret_cast<void **>(&acc));
  clk_charge(env_counter(env), 5u * static_cast<uint64_t>(count) + 2u * scanned + 2u * static_cast<uint64_t>(ncols));
  return 0;
}

namespace {

// The problem whose basis a condition number measures: a problem with a
// quadratic objective is solved on its KKT problem, whose factor is the one
// measured (null when it has none).
vrnlp *factored_problem(vrnlp *lp) {
  // With a quadratic objective a null result means no KKT problem is at hand; both
  // condition-number routines turn it into 1258. For other problems lp itself comes back, whether
  // or not it has a factor, so the factor still has to be tested.
  if (!lp_is_qp(lp)) return lp;
  return lp->qp ? lp->qp->kkt : nullptr;
}

}  // namespace

namespace {

// The factor a condition estimate measures: the problem's own or, for a
// problem with a quadratic objective, its KKT problem's (null without one).
vrnlp *estimated_factor(vrnlp *lp) {
  vrnlp *f = factored_problem(lp);
  // The QP simplex's refactorization may leave only the copy of the flag.
  return f && (lp_has_factor(f) || (f != lp && lp_has_factor_copy(f))) ? f : nullptr;
}

}  // namespace

// The estimate is -1 until the service writes it, so a caller can tell a refused query from a
// computed number. 1258 says there is no factor to measure; the problem is prepared first because
// the test depends on its current state.
int lp_estimate_kappa(Environment *env, vrnlp *lp, double *estimate) {
  *estimate = -1;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  vrnlp *f = estimated_factor(lp);
  if (!f) return 1258;
  return lp_factor_services.estimate_condition(env, f, estimate, 1e37);
}

// The result is the infinity norm of the basis matrix B times that of its inverse. For B with rows
// (1, 2) and (0, 4) the row sums are 3 and 4, the inverse has rows (1, -0.5) and (0, 0.25) with
// sums 1.5 and 0.25, and the result is 4 * 1.5 = 6. The value stays -1 on any failure.
int lp_exact_kappa(Environment *env, vrnlp *lp, double *value) {
  *value = -1;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  lp = factored_problem(lp);
  if (!lp || !lp_has_factor(lp) || !lp->solinfo || !lp->solinfo->head) return 1258;
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const int m = d->nrows;
  WorkCounter *wc = env_counter(env);
  Buffer acc(env, m);
  WorkVector w{};
  PackedVector e{};
  // The work records start zeroed so that both can go to their free routines whichever allocation
  // failed. The packed vector has room for a single entry, which suffices because each solve below
  // uses one unit vector.
  if (!acc.p || util_alloc_work_vector(env, &w, m > 0 ? m : 1) || util_alloc_packed_vector(env, &e, 1)) {
    util_free_work_vector(env, &w);
    util_free_packed_vector(env, &e);
    return 1001;
  }
  for (int i = 0; i < m; ++i) acc.p[i] = 0;
  for (int k = 0; k < m; ++k) {
    int j = si->head[k];
    // Basis columns below ncols_ext, range columns included, are stored in the matrix. The others
    // are logical columns with a single entry, counted as 1 in absolute value, and slackrow is
    // indexed from the first logical column, hence the subtraction.
    if (j < d->ncols_ext) {
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) acc.p[d->matind[q]] += std::fabs(d->matval[q]);
    } else {
      acc.p[d->slackrow[j - d->ncols_ext]] += 1;
    }
  }
  double nb = 0;
  for (int i = 0; i < m; ++i) nb = std::max(nb, acc.p[i]);
  for (int i = 0; i < m; ++i) acc.p[i] = 0;
  st = 0;
  // Solving with unit vector k gives column k of the inverse, and adding absolute values over all
  // k builds its row sums in acc, which was cleared for this second use. The order of the rows
  // does not matter, since only the largest sum is taken. This costs one solve per row, so
  // termination is tested in each pass.
  for (int k = 0; k < m; ++k) {
    e.count = 0;
    util_append_packed_vector(&e, k, 1.0);
    lp_factor_services.ftran(lp->factor, &w, &e, wc);
    util_add_abs_work_vector(acc.p, &w, wc);
    int t = env_check_termination(env);
    if (t) {
      // An error status is passed on as it is, while any other reason to stop becomes 1268. The
      // loop is left by break, not return, so that the work vectors are still freed; a partial sum
      // is never reported.
      st = lp_is_error_status(t) ? t : 1268;
      break;
    }
  }
  double ni = 0;
  for (int i = 0; i < m; ++i) ni = std::max(ni, acc.p[i]);
  util_free_work_vector(env, &w);
  util_free_packed_vector(env, &e);
  if (st) return st;
  *value = nb * ni;
  return 0;
}

// val collects |x_j| and vio the distance outside the bounds, each in user units and in scaled
// units (times c_j). Either may be null. The bounds are taken back to user units first, because x
// is given or read in them.
int qual_x_measures(Environment *env, vrnlp *lp, const double *xin, QualityMeasure *val, QualityMeasure *vio) {
  clear(val);
  clear(vio);
  const ProblemData *d = lp->data;
  Buffer xb(env, d->ncols);
  if (!xb.p) return 1001;
  const double *x = nullptr;
  if (const int st = given_or_read_x(env, lp, xin, xb, &x)) return st;
  const double *c = cfac(lp);
  for (int j = 0; j < d->ncols; ++j) {
    double cj = c ? c[j] : 1.0;
    double a = std::fabs(x[j]);
    if (val) {
      take(a, j, &val->sum, &val->max, &val->index, true);
      take(cj * a, j, &val->ssum, &val->smax, &val->sindex, true);
    }
    if (!vio) continue;
    double lb = user_lb(lp, j), ub = user_ub(lp, j);
    double u = x[j] - ub, l = lb - x[j];
    bool uc = ub < kInf, lc = lb > -kInf;
    char t = d->ctype ? d->ctype[j] : 'C';
    // A semicontinuous or semi-integer column may be zero or lie between its bounds, so below lb
    // the violation is the distance to the nearer of 0 and lb. With lb = 2, x = 0.5 gives 0.5, x =
    // 1.7 gives 0.3 and x = -1 gives 1. The result is stored in u with uc forced on, and the lower
    // side is switched off so that it is not counted as well.
    if ((t == 'S' || t == 'N') && x[j] < lb) {
      u = x[j] <= 0 ? -x[j] : std::min(lb - x[j], x[j]);
      uc = true;
      l = 0;
      lc = false;
    }
    double tot = (uc && u > 0) ? u : ((lc && l > 0) ? l : 0);
    vio->sum += tot;
    vio->ssum += cj * tot;
    // Both maxima are remembered separately because the factor c_j can make the largest scaled
    // violation fall on another column than the largest unscaled one. In each unit the lower side
    // is tried only when the upper side raised nothing.
    double mb = vio->max, smb = vio->smax;
    if (uc) take(u, j, &vio->sum, &vio->max, &vio->index, false);
    if (lc && vio->max == mb) take(l, j, &vio->sum, &vio->max, &vio->index, false);
    if (uc) take(cj * u, j, &vio->ssum, &vio->smax, &vio->sindex, false);
    if (lc && vio->smax == smb) take(cj * l, j, &vio->ssum, &vio->smax, &vio->sindex, false);
  }
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(d->ncols));
  // A QP simplex solution is measured in the units of its scaled KKT problem.
  if (vrnlp *k = xin ? nullptr : scaled_kkt(lp)) {
    if (const int st = qual_inner_bound_scaled(env, k, 0, d->ncols, val, vio)) {
      clear(val);
      clear(vio);
      return st;
    }
  }
  return 0;
}

// With x null the stored slacks are measured, otherwise the slacks of x. The sign convention of
// slacks_of must hold here: rhs - ax for ordinary rows and ax - rhs for ranged ones.
int qual_slack_measures(Environment *env, vrnlp *lp, const double *x, QualityMeasure *val, QualityMeasure *vio) {
  clear(val);
  clear(vio);
  const ProblemData *d = lp->data;
  Buffer sb(env, d->nrows);
  if (!sb.p) return 1001;
  int st = slacks_of(env, lp, x, sb.p);
  if (st) return st;
  const double *r = rfac(lp);
  for (int i = 0; i < d->nrows; ++i) {
    double s = sb.p[i], ri = r ? r[i] : 1.0;
    double a = std::fabs(s);
    if (val) {
      take(a, i, &val->sum, &val->max, &val->index, true);
      // The scaled sum covers each row, while an equality row of a scaled problem is kept out of
      // the scaled maximum. That is why the sum is added separately and the following call has its
      // add flag off. A slack is divided by its row factor to reach scaled units.
      val->ssum += a / ri;
      if (d->sense[i] != 'E' || !r) take(a / ri, i, &val->ssum, &val->smax, &val->sindex, false);
    }
    if (!vio) continue;
    double v = 0;
    switch (d->sense[i]) {
      case 'E': v = a; break;
      case 'G': v = s; break;
      case 'L': v = -s; break;
      // A ranged slack must lie between 0 and R, where R may be negative. With R = 5, a slack of
      // -1 has the wrong sign and violates by 1, and a slack of 7 goes beyond the range by 2. With
      // R = -5 a slack of -7 also violates by 2. The stored units may be compared in this way only
      // where slack and R carry the same scale.
      default: {
        double R = d->rngval ? d->rngval[i] : 0;
        if (s * R < 0)
          v = a;
        else if (a > std::fabs(R) && std::fabs(R) < kInf)
          v = std::fabs(s - R);
      }
    }
    take(v, i, &vio->sum, &vio->max, &vio->index, true);
    take(v / ri, i, &vio->ssum, &vio->smax, &vio->sindex, true);
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(d->nrows));
  // The slack columns of a QP simplex solution's scaled KKT problem.
  if (vrnlp *k = x ? nullptr : scaled_kkt(lp)) {
    if ((st = qual_inner_bound_scaled(env, k, d->ncols, d->nrows, val, vio))) {
      clear(val);
      clear(vio);
      return st;
    }
  }
  return 0;
}

namespace {

// Copies the unscaled outputs of a measure into its scaled twins.
void same_scaled(QualityMeasure *m) {
  // Used where a figure has no scaled form of its own. Filling the twins keeps callers that ask
  // for the scaled value or index from reading the zeros left by clear.
  if (!m) return;
  m->ssum = m->sum;
  m->smax = m->max;
  m->sindex = m->index;
}

}  // namespace

int qual_qc_slack_measures(Environment *env, vrnlp *lp, const double *x, QualityMeasure *val, QualityMeasure *vio) {
  clear(val);
  clear(vio);
  const int count = qc_get_num_qconstrs(env, lp);
  if (count <= 0) return 0;
  Buffer sb(env, count);
  if (!sb.p) return 1001;
  // The count is at least 1 here, so 0..count-1 is a valid range. The constraint senses are read
  // from the set below in the same order as the slacks, which ties slack k to items[k].
  const int st = x ? qc_compute_qconstr_slack_from_x(env, lp, x, sb.p) : qc_get_qconstr_slack(env, lp, sb.p, 0, count - 1);
  if (st) return st;
  const QconstrSet *set = lp->qconstrs;
  for (int k = 0; k < count; ++k) {
    const double v = sb.p[k];
    if (val) take(std::fabs(v), k, &val->sum, &val->max, &val->index, true);
    if (!vio) continue;
    const char sense = set->items[k]->sense;
    // The slack is rhs minus activity, so a positive one breaks a 'G' constraint and a negative
    // one an 'L' constraint. Any other sense counts the absolute value, as for an equality. A
    // slack of -0.5 is thus 0.5 for 'L' and nothing for 'G'.
    const double viol = sense == 'G' ? v : sense == 'L' ? -v : std::fabs(v);
    take(viol, k, &vio->sum, &vio->max, &vio->index, true);
  }
  same_scaled(val);
  same_scaled(vio);
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(count));
  return 0;
}

int qual_qc_residual(Environment *env, vrnlp *lp, const double *xin, QualityMeasure *res) {
  clear(res);
  vrnlp *r0 = lp;
  // Unlike the slack measures, this routine resolves and prepares the problem itself. The resolved
  // problem replaces lp before anything is read, so the column count, the values and the
  // constraints all come from the same record.
  if (!lp || !lp_resolve_fixed_b(lp, &r0) || !r0) return 1009;
  lp = r0;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const int count = qc_get_num_qconstrs(env, lp);
  if (count <= 0) return 0;
  Buffer xb(env, lp->data->ncols), sb(env, count);
  if (!xb.p || !sb.p) return 1001;
  const double *x = nullptr;
  if ((st = given_or_read_x(env, lp, xin, xb, &x))) return st;
  // The slack of the values measured: a given x has its own.
  st = xin ? qc_compute_qconstr_slack_from_x(env, lp, x, sb.p) : qc_get_qconstr_slack(env, lp, sb.p, 0, count - 1);
  if (st) return st;
  const QconstrSet *set = lp->qconstrs;
  uint64_t work = 0;
  for (int k = 0; k < count; ++k) {
    const Qconstr *c = set->items[k];
    // The residual rhs - slack - lin'x - x'Qx is built in long double to limit cancellation. Each
    // quadratic term is evaluated once without doubling, since a stored pair already carries the
    // whole coefficient: a term 4 x_1 x_0 at x = (2, 3) contributes 24.
    long double r = static_cast<long double>(c->rhs) - sb.p[k];
    for (int32_t t = 0; t < c->linnz; ++t) r -= static_cast<long double>(c->linval[t]) * x[c->linind[t]];
    for (int64_t t = 0; t < c->qnz; ++t) r -= static_cast<long double>(c->qval[t] * x[c->qrow[t]]) * x[c->qcol[t]];
    take(std::fabs(static_cast<double>(r)), k, &res->sum, &res->max, &res->index, true);
    work += 3u * static_cast<uint64_t>(c->linnz) + 5u * static_cast<uint64_t>(c->qnz) + 4u;
  }
  same_scaled(res);
  clk_charge(env_counter(env), work);
  return 0;
}

namespace {

// The dual measures of rows (dual values, scaled r_i pi_i) or columns (reduced
// costs, scaled d_j / c_j): the vector is read, and violation(i, p) gives the
// sign violation of the item with p = sigma times its value.
template <class Violation>
int dual_measures(Environment *env, vrnlp *lp, bool rows, QualityMeasure *val, QualityMeasure *vio, Violation violation) {
  // The template serves rows and columns alike; only the vector read, the scale and the sign rule
  // differ. The measures are cleared before the refusal test, so a refused call leaves zeros and
  // index -1. The violation function is called only when vio is given.
  clear(val);
  clear(vio);
  int st = dual_refusal(lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  const int n = rows ? d->nrows : d->ncols;
  Buffer b(env, n);
  if (!b.p) return 1001;
  if (n > 0) {
    st = rows ? lp_read_lp_solution(env, lp, nullptr, nullptr, nullptr, b.p, nullptr, nullptr, 0, n - 1, 0, -1)
              : lp_read_lp_solution(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr, b.p, 0, -1, 0, n - 1);
    if (st) return st;
  }
  const double sigma = sense_factor(lp);
  const double *f = rows ? rfac(lp) : cfac(lp);
  for (int i = 0; i < n; ++i) {
    double u = b.p[i], fi = f ? f[i] : 1.0;
    // Multiplying by the row factor takes a dual value to scaled units, while a reduced cost, like
    // a cost, is divided by its column factor. Size and violation get the same scale.
    double scale = rows ? fi : 1.0 / fi;
    if (val) {
      take(std::fabs(u), i, &val->sum, &val->max, &val->index, true);
      take(scale * std::fabs(u), i, &val->ssum, &val->smax, &val->sindex, true);
    }
    if (!vio) continue;
    // Multiplying by sigma first lets the sign rules be written for a minimisation only. In a
    // maximisation a dual value of 2 on an 'L' row arrives as -2, which such a row allows.
    double v = violation(i, sigma * u);
    take(v, i, &vio->sum, &vio->max, &vio->index, true);
    take(scale * v, i, &vio->ssum, &vio->smax, &vio->sindex, true);
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n));
  return 0;
}

}  // namespace

namespace {

// The scaled dual measures of a QP simplex solution taken from its scaled KKT
// problem (nothing for any other solution).
int inner_dual(Environment *env, vrnlp *lp, int first, int count, int status_first, QualityMeasure *val,
               QualityMeasure *vio) {
  // The caller's unscaled figures are complete by now, and only the scaled half is replaced. On
  // failure the whole of both measures is cleared, so that a nonzero status never leaves
  // half-updated figures behind.
  vrnlp *k = scaled_kkt(lp);
  if (!k) return 0;
  const int st = qual_inner_dual_scaled(env, k, first, count, status_first, val, vio);
  if (st) {
    clear(val);
    clear(vio);
  }
  return st;
}

}  // namespace

int qual_pi_measures(Environment *env, vrnlp *lp, QualityMeasure *val, QualityMeasure *vio) {
  const ProblemData *d = lp->data;
  const bool basic = basic_solution(lp), qp_basic = qp_basic_solution(lp);
  // The side of each ranged row from its range column (basic solutions): 1
  // upper, 0 lower, -1 a range column with equal bounds (an equality row).
  Buffer upper(env, d->nrows);
  if (!upper.p) return 1001;
  for (int i = 0; i < d->nrows; ++i) upper.p[i] = 0;
  // The flags are set from the range columns after all rows were zeroed. Rows without a range
  // column keep 0, which has no effect because the flag is read for 'R' rows only.
  if (basic)
    for (int k = d->ncols; k < d->ncols_ext; ++k) upper.p[range_row(d, k)] = lp->solinfo->cstat[k] == 2;
  if (qp_basic && d->ncols_ext > d->ncols) {
    // A QP simplex solution keeps no statuses of the range columns: the
    // row's slack tells its side.
    Buffer sb(env, d->nrows);
    const int rs = sb.p ? slacks_of(env, lp, nullptr, sb.p) : 1001;
    if (rs) {
      clear(val);
      clear(vio);
      return rs;
    }
    for (int k = d->ncols; k < d->ncols_ext; ++k) {
      const int i = range_row(d, k);
      const double lo = user_lb(lp, k), hi = user_ub(lp, k);
      // The row is taken to stand at the bound its slack is nearer to. With range column bounds 0
      // and 6, a slack of 5 gives 10 > 6 and the upper side, and a slack of 1 gives the lower
      // side; the exact middle counts as lower. A range narrower than 1e-10 acts as an equality
      // and allows either sign.
      upper.p[i] = hi - lo < 1e-10 ? -1 : 2 * sb.p[i] > lo + hi ? 1 : 0;
    }
  }
  // In a minimisation an 'L' row may not have a positive dual value and a 'G' row no negative one.
  // A ranged row follows the 'L' rule at its upper side and the 'G' rule at its lower side.
  // Equality rows give 0, as do ranged rows of solutions that offer no side, such as barrier
  // solutions.
  const int st = dual_measures(env, lp, true, val, vio, [&](int i, double p) {
    char sn = d->sense[i];
    if (sn == 'L') return p;
    if (sn == 'G') return -p;
    if (sn == 'R' && (basic || qp_basic)) return upper.p[i] < 0 ? 0.0 : upper.p[i] > 0 ? p : -p;
    return 0.0;
  });
  if (st) return st;
  // A QP simplex solution: the reduced costs of the slacks in its scaled KKT
  // problem, judged by the statuses of the slacks.
  return inner_dual(env, lp, 2 * d->ncols + 2 * d->nrows, d->nrows, d->ncols, val, vio);
}

int qual_dj_measures(Environment *env, vrnlp *lp, QualityMeasure *val, QualityMeasure *vio) {
  const bool basic = basic_solution(lp), qp_basic = qp_basic_solution(lp);
  const SolutionInfo *si = lp->solinfo;
  // A QP simplex solution keeps no column statuses: x tells where a boxed
  // column stands.
  Buffer xb(env, qp_basic ? lp->data->ncols : 0);
  // When x is not needed the buffer still holds one element, so the null test belongs inside this
  // branch. A failed read clears the measures here because dual_measures, which would have cleared
  // them, has not run yet.
  if (qp_basic) {
    const int rs = xb.p ? read_x(env, lp, xb.p) : 1001;
    if (rs) {
      clear(val);
      clear(vio);
      return rs;
    }
  }
  // Columns with at most one finite bound are judged by that bound alone: a free column must have
  // a zero reduced cost, one with only a lower bound none below zero. Only boxed columns need to
  // know where they stand, from x within 1e-11 for a QP simplex solution or from cstat for a
  // basis. Boxed columns of other solutions give 0, having no definite side.
  const int st = dual_measures(env, lp, false, val, vio, [&](int j, double p) {
    double lb = user_lb(lp, j), ub = user_ub(lp, j);
    if (lb <= -kInf) return ub < kInf ? p : std::fabs(p);
    if (ub >= kInf) return -p;
    if (ub - lb < 1e-10) return 0.0;
    if (qp_basic) return xb.p[j] - lb < 1e-11 ? -p : ub - xb.p[j] < 1e-11 ? p : std::fabs(p);
    if (!basic) return 0.0;
    int s = si->cstat[j];
    return s == 1 ? 0.0 : s == 0 ? -p : s == 2 ? p : std::fabs(p);
  });
  if (st) return st;
  // A QP simplex solution: the reduced-cost columns of its scaled KKT
  // problem, judged by the statuses of the columns.
  const ProblemData *d = lp->data;
  // The reduced costs start after the x block, the slack block and one more block of m, hence n +
  // 2m. Their partners are the x columns themselves, so the statuses begin at column 0.
  return inner_dual(env, lp, d->ncols + 2 * d->nrows, d->ncols, 0, val, vio);
}

namespace {

// The barrier solution read in user units: x, pi, slacks and reduced costs.
struct BarrierRead {
  Buffer x, pi, s, dj;
  BarrierRead(Environment *env, const vrnlp *lp)
      : x(env, lp->data->ncols), pi(env, lp->data->nrows), s(env, lp->data->nrows), dj(env, lp->data->ncols) {}
  int read(Environment *env, vrnlp *lp, bool duals) {
    // All four arrays are tested at once, even those a call without duals does not fill. Without
    // duals pi and dj hold nothing meaningful, so a caller that asked for none must not read them.
    if (!x.p || !pi.p || !s.p || !dj.p) return 1001;
    const ProblemData *d = lp->data;
    if (d->ncols == 0 && d->nrows == 0) return 0;
    return lp_read_lp_solution(env, lp, nullptr, nullptr, x.p, duals ? pi.p : nullptr, s.p, duals ? dj.p : nullptr,
                               0, d->nrows - 1, 0, d->ncols - 1);
  }
};

// The figures built on this test are defined for barrier solutions, so the status is tested first
// and answers 1223. The two dual tests apply only when duals are wanted, which lets a
// quadratically constrained problem still report its primal objective and primal error.
int barrier_refusal(const vrnlp *lp, bool duals) {
  if (!lp_has_barrier_status(lp)) return 1223;
  if (duals && !lp_has_dual_solution(lp)) return 1232;
  if (duals && lp_is_qcp(lp)) return 1031;
  return 0;
}

inline double user_rng(const vrnlp *lp, int i) {
  const double *r = rfac(lp);
  const double v = lp->data->rngval ? lp->data->rngval[i] : 0.0;
  return r ? v * r[i] : v;
}

}  // namespace

int qual_comp_slack(Environment *env, vrnlp *lp, double *sum, double *max, int *index, CompSlack *parts) {
  // The default record is written to all outputs before the first refusal, so they are defined
  // even when the call fails. The index -1 stands for no product above zero.
  CompSlack c{0, 0, 0, 0, -1, -1};
  if (sum) *sum = 0;
  if (max) *max = 0;
  if (index) *index = -1;
  if (parts) *parts = c;
  int st = barrier_refusal(lp, true);
  if (st) return st;
  BarrierRead b(env, lp);
  st = b.read(env, lp, true);
  if (st) return st;
  const ProblemData *d = lp->data;
  const double sigma = sense_factor(lp);
  for (int j = 0; j < d->ncols; ++j) {
    // Each reduced cost is paired with the bound its sign points to: a positive one with the
    // distance to the lower bound, a negative one with the distance to the upper. With l = 0, x =
    // 0.01 and p = 2 the product is 0.02. A free column has no bound, so |p| |x| is used. A value
    // on or outside the paired bound adds nothing here, as that is a bound violation.
    const double x = b.x.p[j], p = sigma * b.dj.p[j], l = user_lb(lp, j), u = user_ub(lp, j);
    double t = 0;
    if (l <= -kInf && u >= kInf) t = std::fabs(p) * std::fabs(x);
    else if (l > -kInf && p > 0 && x > l) t = (x - l) * p;
    else if (u < kInf && p < 0 && x < u) t = (x - u) * p;
    take(t, j, &c.col_sum, &c.col_max, &c.col_index, true);
  }
  for (int i = 0; i < d->nrows; ++i) {
    const double s = b.s.p[i], q = sigma * b.pi.p[i];
    double t = 0;
    // Only the sign pairs allowed for the row count, and -s * q is then positive: an 'L' row with
    // slack 0.5 and dual -2 gives 1. Equality and ranged rows contribute nothing.
    if ((d->sense[i] == 'L' && s > 0 && q < 0) || (d->sense[i] == 'G' && s < 0 && q > 0)) t = -s * q;
    take(t, i, &c.row_sum, &c.row_max, &c.row_index, true);
  }
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(d->ncols) + 3 * static_cast<uint64_t>(d->nrows));
  if (sum) *sum = c.col_sum + c.row_sum;
  if (max) *max = std::max(c.col_max, c.row_max);
  // One integer has to name either kind of item, so column j is given as j and row i as -i - 1;
  // row 2 becomes -3. On equal maxima the row is reported. The total and the maximum, by contrast,
  // merge both kinds.
  if (index) *index = c.col_max > c.row_max ? c.col_index : c.row_index >= 0 ? -c.row_index - 1 : -1;
  if (parts) *parts = c;
  return 0;
}

int qual_objectives(Environment *env, vrnlp *lp, double *primal, double *dual, double *gap) {
  if (primal) *primal = 0;
  if (dual) *dual = 0;
  if (gap) *gap = 0;
  // The gap needs the dual objective even when the caller did not ask for it, so either request
  // brings in the dual refusals and the dual reads. A request for the primal value alone passes
  // without duals.
  const bool duals = dual || gap;
  int st = barrier_refusal(lp, duals);
  if (st) return st;
  BarrierRead b(env, lp);
  st = b.read(env, lp, duals);
  if (st) return st;
  const ProblemData *d = lp->data;
  double zp = 0;
  for (int j = 0; j < d->ncols; ++j) zp += user_obj(lp, j) * b.x.p[j];
  // The quadratic objective's half x'Qx belongs to both objectives.
  const double half_xqx = qp_quadratic_term_value(lp, b.x.p, env_counter(env));
  zp += half_xqx;
  // In the dual objective of a convex quadratic problem the half quadratic term enters with a
  // minus sign, while the linear part of the primal does not appear at all; it comes back through
  // the right-hand sides and the bounds. The objective constant is added to neither value.
  double zd = -half_xqx;
  if (duals) {
    const double sigma = sense_factor(lp);
    for (int i = 0; i < d->nrows; ++i) {
      const double pi = b.pi.p[i];
      zd += user_rhs(lp, i) * pi;
      // A ranged row with R > 0 lies between rhs and rhs + R. A dual value that is negative after
      // the sense factor means the upper side binds, so r * pi is added and the total becomes (rhs
      // + R) * pi. With R < 0 the right-hand side is the upper end, so the signs swap.
      if (d->sense[i] == 'R') {
        const double r = user_rng(lp, i);
        if ((r > 0 && sigma * pi < 0) || (r < 0 && sigma * pi > 0)) zd += r * pi;
      }
    }
    for (int j = 0; j < d->ncols; ++j) {
      const double dj = b.dj.p[j], l = user_lb(lp, j), u = user_ub(lp, j);
      // Each reduced cost is multiplied by the bound its sign points to. With sigma = 1, a lower
      // bound 1 and reduced cost 3 add 3. A cost pointing to an infinite bound adds nothing, which
      // avoids a product with kInf.
      if (l > -kInf && sigma * dj > 0) zd += l * dj;
      if (u < kInf && sigma * dj < 0) zd += u * dj;
    }
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(d->ncols) + 2 * static_cast<uint64_t>(d->nrows));
  if (primal) *primal = zp;
  if (dual) *dual = zd;
  if (gap) *gap = zp - zd;
  return 0;
}

int qual_normalized_errors(Environment *env, vrnlp *lp, double *primal, double *dual) {
  if (primal) *primal = 0;
  if (dual) *dual = 0;
  int st = barrier_refusal(lp, dual != nullptr);
  if (st) return st;
  BarrierRead b(env, lp);
  st = b.read(env, lp, dual != nullptr);
  if (st) return st;
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  // Each row needs its activity and three magnitudes: the sums of |a|, of |x| and of |a x|. They
  // are collected in the one pass over the columns that also computes the dual error, so the rows
  // can be judged only after that loop.
  Buffer ax(env, m), absa(env, m), absx(env, m), absax(env, m);
  if (!ax.p || !absa.p || !absx.p || !absax.p) return 1001;
  for (int i = 0; i < m; ++i) ax.p[i] = absa.p[i] = absx.p[i] = absax.p[i] = 0;
  double worst_dual = 0;
  uint64_t qwork = 0;
  const double sigma = sense_factor(lp);
  for (int j = 0; j < n; ++j) {
    const double x = b.x.p[j];
    double api = 0, sa = 0, sp = 0, spa = 0;
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
      const int i = d->matind[q];
      const double a = user_coef(lp, q, j);
      ax.p[i] += a * x;
      absa.p[i] += std::fabs(a);
      absx.p[i] += std::fabs(x);
      absax.p[i] += std::fabs(a * x);
      if (dual) {
        api += b.pi.p[i] * a;
        sa += std::fabs(a);
        sp += std::fabs(b.pi.p[i]);
        spa += std::fabs(b.pi.p[i] * a);
      }
    }
    if (dual) {
      const double c = user_obj(lp, j), dj = b.dj.p[j];
      // The quadratic objective adds (Qx)_j and its magnitudes.
      const QColumn qc = q_column(lp, j, b.x.p, &qwork);
      // The residual of c + Qx - A'pi - dj = 0 is divided by the largest of three magnitudes, so
      // that it becomes relative to the size of its own terms. With c = 3, dj = 1, A'pi = 1.9, |a|
      // sum 2, |pi| sum 1 and no Q, the residual is 0.1, the divisor max(6, 3, 5.9) = 6 and the
      // error about 0.017.
      const double r = sigma * (c - dj) - sigma * api + sigma * qc.qx;
      double div = std::max({std::fabs(c) + 1 + sa + qc.abs_q, std::fabs(dj) + 1 + sp + qc.abs_x,
                             std::fabs(c) + std::fabs(dj) + spa + qc.abs_xq});
      if (div == 0) div = 1;
      worst_dual = std::max(worst_dual, std::fabs(r) / div);
    }
  }
  double worst_primal = 0;
  for (int i = 0; i < m; ++i) {
    const double rhs = user_rhs(lp, i), s = b.s.p[i];
    // The slack of a ranged row is ax - rhs, so it is added where the other rows subtract it. With
    // rhs 10, slack 2, activity 8.01, |a| sum 3 and |x| sum 5, the residual is 0.01 and the
    // divisor max(14, 8, 20.01), which gives about 0.0005.
    const double r = d->sense[i] == 'R' ? rhs + s - ax.p[i] : rhs - s - ax.p[i];
    double div = std::max({std::fabs(rhs) + 1 + absa.p[i], std::fabs(s) + 1 + absx.p[i],
                           std::fabs(rhs) + std::fabs(s) + absax.p[i]});
    if (div == 0) div = 1;
    worst_primal = std::max(worst_primal, std::fabs(r) / div);
  }
  clk_charge(env_counter(env), 8 * static_cast<uint64_t>(d->matbeg[n > 0 ? n - 1 : 0] + (n > 0 ? d->matcnt[n - 1] : 0)) +
                                   4 * static_cast<uint64_t>(m + n));
  clk_charge(env_counter(env), 3u * qwork);
  if (primal) *primal = worst_primal;
  if (dual) *dual = worst_dual;
  return 0;
}

int qual_primal_residual(Environment *env, vrnlp *lp, const double *xin, QualityMeasure *res) {
  clear(res);
  vrnlp *r0 = lp;
  if (!lp_resolve_fixed_b(lp, &r0) || !r0) return 1009;
  lp = r0;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  Buffer xb(env, d->ncols), sb(env, d->nrows);
  if (!xb.p || !sb.p) return 1001;
  if (xin) {
    std::memcpy(xb.p, xin, sizeof(double) * static_cast<size_t>(d->ncols));
  } else {
    st = read_x(env, lp, xb.p);
    if (st) return st;
  }
  // xin itself is passed on, not the copy in xb, because its being null selects the stored slacks.
  // For a stored solution the residual then tests x against its slacks; for a given x the slacks
  // fit by construction and only rounding remains.
  st = slacks_of(env, lp, xin, sb.p);
  if (st) return st;
  const double *r = rfac(lp);
  long double *acc = static_cast<long double *>(
      mem_alloc(env->allocator, sizeof(long double) * static_cast<size_t>(d->nrows > 0 ? d->nrows : 1)));
  if (!acc) return 1001;
  for (int i = 0; i < d->nrows; ++i)
    acc[i] = d->sense[i] == 'R' ? static_cast<long double>(user_rhs(lp, i)) + sb.p[i]
                                : static_cast<long double>(user_rhs(lp, i)) - sb.p[i];
  for (int j = 0; j < d->ncols; ++j) {
    double xj = xb.p[j];
    if (xj == 0) continue;
    // The coefficient is unscaled before use because x and the right-hand side are in user units.
    // The scaled residual is obtained afterwards by dividing by the row factor, with no second
    // pass over the matrix.
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
      acc[d->matind[q]] -= static_cast<long double>(user_coef(lp, q, j)) * xj;
  }
  for (int i = 0; i < d->nrows; ++i) {
    double v = std::fabs(static_cast<double>(acc[i]));
    take(v, i, &res->sum, &res->max, &res->index, true);
    take(r ? v / r[i] : v, i, &res->ssum, &res->smax, &res->sindex, true);
  }
  mem_free(env->allocator, reinterpret_cast<void **>(&acc));
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(d->nrows) + 2 * static_cast<uint64_t>(d->ncols));
  // A QP simplex solution: the primal rows of its scaled KKT problem over the
  // columns and slacks.
  if (vrnlp *k = xin ? nullptr : scaled_kkt(lp)) {
    // The first m KKT rows are the primal rows, and the first n + m columns are x and the slacks.
    // Stopping at column n + m - 1 leaves the dual blocks out, and row places equal row numbers,
    // so the index needs no conversion.
    if ((st = qual_inner_row_residual(env, k, 0, d->nrows, d->ncols + d->nrows - 1, res))) {
      clear(res);
      return st;
    }
  }
  return 0;
}

int qual_dual_residual(Environment *env, vrnlp *lp, QualityMeasure *res) {
  clear(res);
  int st = dual_refusal(lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const double *c = cfac(lp), *r = rfac(lp);
  WorkCounter *wc = env_counter(env);
  if (basic_solution(lp)) {
    // Basis mode: the basic cost minus pi' a_j of each basic column, internal units.
    for (int k = 0; k < d->nrows; ++k) {
      // head[k] is the basic column in position k and work_a[k] its cost in the same position. The
      // loop runs over basis positions, so the index reported must be translated from the column
      // and never taken from k.
      int j = si->head[k];
      long double s = si->work_a[k];
      int index;
      double to_user;
      if (j < d->ncols_ext) {
        for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
          s -= static_cast<long double>(si->pi[d->matind[q]]) * d->matval[q];
        // A structural column reports its own number, and a range column reports the row it
        // belongs to as -row - 1, because the user knows no range columns. The factor is still
        // taken at j itself, so the column factors must reach past ncols to the range columns.
        index = j < d->ncols ? j : -range_row(d, j) - 1;
        to_user = c ? c[j] : 1.0;
      } else if (j < d->nlogical_end) {
        int i = d->slackrow[j - d->ncols_ext];
        // A slack column has one entry with a stored coefficient, while the logical columns from
        // nlogical_end on, handled in the last branch, count with coefficient 1. Both have a row
        // factor instead of a column factor, and dividing by it takes the result to user units.
        s -= static_cast<long double>(si->pi[i]) * d->slackcoef[j - d->ncols_ext];
        index = -i - 1;
        to_user = r ? 1.0 / r[i] : 1.0;
      } else {
        int i = d->slackrow[j - d->ncols_ext];
        s -= static_cast<long double>(si->pi[i]);
        index = -i - 1;
        to_user = r ? 1.0 / r[i] : 1.0;
      }
      double v = std::fabs(static_cast<double>(s));
      take(v * to_user, index, &res->sum, &res->max, &res->index, true);
      take(v, index, &res->ssum, &res->smax, &res->sindex, true);
    }
    clk_charge(wc, 4 * static_cast<uint64_t>(d->nrows));
    if (!c) {
      res->ssum = res->sum;
      res->smax = res->max;
      res->sindex = res->index;
    }
    return 0;
  }
  Buffer pb(env, d->nrows), db(env, d->ncols), xb(env, d->ncols);
  if (!pb.p || !db.p || !xb.p) return 1001;
  const bool quadratic = qp_matrix_of(lp) != nullptr;
  // x is read only when there is a quadratic objective, since only its gradient term needs it. An
  // empty dimension passes a null array with the empty range 0..-1.
  st = lp_read_lp_solution(env, lp, nullptr, nullptr, quadratic && d->ncols ? xb.p : nullptr, d->nrows ? pb.p : nullptr,
                           nullptr, d->ncols ? db.p : nullptr, 0, d->nrows - 1, 0, d->ncols - 1);
  if (st) return st;
  double sigma = d->objsen < 0 ? -1.0 : 1.0;
  uint64_t qwork = 0;
  for (int j = 0; j < d->ncols; ++j) {
    long double s = sigma * (user_obj(lp, j) - db.p[j]);
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
      s -= static_cast<long double>(sigma) * pb.p[d->matind[q]] * user_coef(lp, q, j);
    // The quadratic objective's gradient term (Qx)_j.
    if (quadratic) s += static_cast<long double>(sigma) * q_column(lp, j, xb.p, &qwork).qx;
    take(std::fabs(static_cast<double>(s)), j, &res->sum, &res->max, &res->index, true);
  }
  clk_charge(wc, 3u * qwork);
  // This branch works wholly in user units and has no scaled residual of its own, so the unscaled
  // figures stand in for it. For a QP simplex solution the KKT pass below then overwrites them, so
  // the copy must come first.
  res->ssum = res->sum;
  res->smax = res->max;
  res->sindex = res->index;
  // A QP simplex solution: the stationarity rows (column j at place j) and
  // the slack rows (row i at place n + i, reported as row i) of its scaled
  // KKT problem over all its columns.
  if (vrnlp *k = scaled_kkt(lp)) {
    const int n = d->ncols, m = d->nrows;
    // The stationarity rows start after the m primal rows and number n + m. Unlike the primal
    // residual this one needs all 2n + 3m columns, because the dual blocks carry most of its
    // terms.
    if ((st = qual_inner_row_residual(env, k, m, n + m, 2 * n + 3 * m - 1, res))) {
      clear(res);
      return st;
    }
    // Places from n on are slack rows and take the row coding used elsewhere. With n = 3, place 4
    // is row 1 and is reported as -2, while place 2 stays column 2.
    if (res->sindex >= n) res->sindex = -(res->sindex - n) - 1;
  }
  return 0;
}

int qual_int_infeas(Environment *env, vrnlp *lp, const double *xin, double *sum, double *max, int *index) {
  *sum = *max = 0;
  *index = -1;
  if (!lp_is_mip(lp)) return 3003;
  const ProblemData *d = lp->data;
  Buffer xb(env, d->ncols);
  if (!xb.p) return 1001;
  const double *x = nullptr;
  if (const int st = given_or_read_x(env, lp, xin, xb, &x)) return st;
  for (int j = 0; j < d->ncols; ++j) {
    char t = d->ctype ? d->ctype[j] : 'C';
    // Continuous and semicontinuous columns carry no integrality demand. Without a type array each
    // column counts as continuous, and the sums stay at zero.
    if (t == 'C' || t == 'S') continue;
    // The violation is the distance to the nearest integer, which can never exceed 0.5. 2.9 has
    // fraction 0.9 and gives 0.1; -0.2 has floor -1 and fraction 0.8 and gives 0.2.
    double f = x[j] - std::floor(x[j]);
    double v = f > 0.5 ? 1 - f : f;
    take(v, j, sum, max, index, true);
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols));
  return 0;
}

int qual_indicator_infeas(Environment *env, vrnlp *lp, const double *xin, double *sum, double *max, int *index) {
  *sum = *max = 0;
  *index = -1;
  const int count = mip_num_indicators(env, lp);
  const GcStore *store = count > 0 ? gc_store_of(lp) : nullptr;
  // No indicators, or no store for them, counts as no violation and succeeds. Both the values read
  // and the tolerance are fetched only after this test.
  if (!store) return 0;
  const ProblemData *d = lp->data;
  Buffer xb(env, d->ncols);
  if (!xb.p) return 1001;
  const double *x = nullptr;
  if (const int st = given_or_read_x(env, lp, xin, xb, &x)) return st;
  WorkCounter *counter = env_counter(env);
  const double t = env->lp_params->eprhs;
  for (int k = 0; k < count; ++k) {
    const IndicatorConstraint *c = gc_indicator_at(store, k);
    if (!c) continue;
    const double z = c->indicator.count > 0 ? x[c->indicator.columns[0]] : 0.0;
    const double f = c->linear.rhs - gc_linear_activity(&c->linear.expr, x, counter);
    const bool complemented = gc_indicator_complemented(c);
    const int type = gc_indicator_type(c);
    const char sense = c->linear.sense;
    double v = 0;
    // The indicator on asks for the row (types 1 and 3).
    if (type != 2 && (complemented ? z < 0.99999 : z > 1e-5)) {
      if (sense == 'G') v = std::max(0.0, f);
      else if (sense == 'L') v = std::max(0.0, -f);
      else v = std::fabs(f);
    }
    // The indicator off asks for the row not to hold (types 2 and 3).
    if (type != 1 && (complemented ? z > 1e-5 : z < 0.99999)) {
      if (sense == 'L') v = std::max(v, f + t);
      else if (sense == 'G') v = std::max(v, -f + t);
      else v = std::fabs(f) > t ? 0.0 : t - std::fabs(f);
    }
    take(v, k, sum, max, index, v > 0);
  }
  clk_charge(counter, static_cast<uint64_t>(count));
  return 0;
}

namespace {

// The solution test shared by the queries.
int query_frame(Environment *env, vrnlp **lp, const void *out, const double *x, bool pass_mip_with_x, int code) {
  int st = env_check(env, *lp);
  if (st) return st;
  // The caller's pointer is replaced by the resolved problem, so each measure called after this
  // frame works on the same record that was tested. The output pointer is tested before the
  // problem is prepared.
  vrnlp *r = *lp;
  if (!lp_resolve_fixed_b(*lp, &r) || !r) return 1009;
  *lp = r;
  if (!out) return 1004;
  st = lp_prepare_query(env, r);
  if (st) return st;
  if (lp_is_mip(r)) {
    // Codes 52 to 57 concern the search and not a solution, so they need no incumbent. A given x
    // replaces the incumbent only where the caller allows it, which the integer query does not. A
    // continuous problem needs a solution even when x is given.
    bool kappa_code = code >= 52 && code <= 57;
    if (!(x && pass_mip_with_x) && !(mip_data_services.has_incumbent && mip_data_services.has_incumbent(r, 0, nullptr)) && !kappa_code) return 1217;
  } else if (!lp_has_solution(r)) {
    return 1217;
  }
  return 0;
}

}  // namespace

int lp_get_quality(Environment *env, vrnlp *lp, double *out, int code, const double *x) {
  int st = query_frame(env, &lp, out, x, true, code);
  if (st) return st;
  QualityMeasure a, b;
  // The four figures of a measure are selected by two flags, which the cases derive from the code.
  // The output is often set before the status is examined; this works because the measures clear
  // their results first.
  auto pick = [&](const QualityMeasure &m, bool scaled, bool total) {
    return total ? (scaled ? m.ssum : m.sum) : (scaled ? m.smax : m.max);
  };
  bool robust = lp_has_robust_solution(lp) != 0;
  switch (code) {
    case 1: case 2: case 3: case 4: {
      // The group of four runs maximum, scaled maximum, sum, scaled sum: code 4 is both scaled and
      // a total. The combined figure adds the totals of columns and rows but takes the larger of
      // their maxima. For a robust solution only the x part is reported.
      bool scaled = code == 2 || code == 4, total = code >= 3;
      st = qual_x_measures(env, lp, x, nullptr, &a);
      *out = pick(a, scaled, total);
      if (st || robust) return st;
      st = qual_slack_measures(env, lp, x, nullptr, &b);
      if (st) return st;
      *out = total ? pick(a, scaled, true) + pick(b, scaled, true) : std::max(pick(a, scaled, false), pick(b, scaled, false));
      return 0;
    }
    case 5: case 6: case 7: case 8: {
      bool scaled = code == 6 || code == 8, total = code >= 7;
      st = qual_pi_measures(env, lp, nullptr, &b);
      *out = pick(b, scaled, total);
      if (st) return st;
      st = qual_dj_measures(env, lp, nullptr, &a);
      if (st) return st;
      *out = total ? pick(a, scaled, true) + pick(b, scaled, true) : std::max(pick(a, scaled, false), pick(b, scaled, false));
      return 0;
    }
    case 9: case 10: {
      double s, m;
      int i;
      st = qual_int_infeas(env, lp, x, &s, &m, &i);
      *out = code == 9 ? m : s;
      return st;
    }
    case 11: case 12: case 13: case 14:
      st = qual_primal_residual(env, lp, x, &a);
      *out = pick(a, code == 12 || code == 14, code >= 13);
      return st;
    case 15: case 16: case 17: case 18:
      st = qual_dual_residual(env, lp, &a);
      *out = pick(a, code == 16 || code == 18, code >= 17);
      return st;
    case 19: case 21: {
      double sum, max;
      int at;
      st = qual_comp_slack(env, lp, &sum, &max, &at, nullptr);
      *out = code == 19 ? max : sum;
      return st;
    }
    // The three codes share one routine and differ only in which output is handed over: 40 fills
    // the gap, 41 the dual objective and 42 the primal. The null arguments also decide whether
    // duals are required.
    case 40: return qual_objectives(env, lp, nullptr, nullptr, out);
    case 41: return qual_objectives(env, lp, nullptr, out, nullptr);
    case 42: return qual_objectives(env, lp, out, nullptr, nullptr);
    case 23: case 24: case 31: case 32:
      st = qual_x_measures(env, lp, x, &a, nullptr);
      *out = pick(a, code == 24 || code == 32, code >= 31);
      return st;
    case 25: case 26: case 33: case 34:
      st = qual_pi_measures(env, lp, &a, nullptr);
      *out = pick(a, code == 26 || code == 34, code >= 33);
      return st;
    case 27: case 28: case 35: case 36:
      st = qual_slack_measures(env, lp, x, &a, nullptr);
      *out = pick(a, code == 28 || code == 36, code >= 35);
      return st;
    case 29: case 30: case 37: case 38:
      st = qual_dj_measures(env, lp, &a, nullptr);
      *out = pick(a, code == 30 || code == 38, code >= 37);
      return st;
    case 39: return lp_estimate_kappa(env, lp, out);
    case 43: case 44:
      st = qual_qc_residual(env, lp, x, &a);
      *out = code == 43 ? a.max : a.sum;
      return st;
    case 45: case 46: case 47: case 48:
      st = qual_qc_slack_measures(env, lp, x, &a, &b);
      *out = code == 45 ? b.max : code == 46 ? b.sum : code == 47 ? a.max : a.sum;
      return st;
    case 49: case 50: {
      double sum, max;
      int at;
      st = qual_indicator_infeas(env, lp, x, &sum, &max, &at);
      *out = code == 49 ? max : sum;
      return st;
    }
    case 51: return lp_exact_kappa(env, lp, out);
    // The output is zeroed before the refusals, so 3003 for a continuous problem and 1269 for an
    // absent service leave a defined value.
    case 52: case 53: case 54: case 55: case 56: case 57:
      *out = 0;
      if (!lp_is_mip(lp)) return 3003;
      return mip_data_services.kappa_quality ? mip_data_services.kappa_quality(env, lp, code, out) : 1269;
    default: return 1003;
  }
}

int lp_get_int_quality(Environment *env, vrnlp *lp, int *out, int code, const double *x) {
  int st = query_frame(env, &lp, out, x, false, code);
  if (st) return st;
  QualityMeasure a, b;
  auto rowcol = [&](const QualityMeasure &row, const QualityMeasure &col, bool scaled) {
    // Columns and rows compete by their maxima, and the row is named only when strictly larger, so
    // a tie goes to the column. A row maximum 0.3 at row 4 against a column maximum 0.2 gives -5.
    // When both maxima are 0 the column index -1 is returned. Codes that ask for sums have no
    // index and end in 1003.
    double rm = scaled ? row.smax : row.max, cm = scaled ? col.smax : col.max;
    int ri = scaled ? row.sindex : row.index, ci = scaled ? col.sindex : col.index;
    return rm > cm ? -ri - 1 : ci;
  };
  switch (code) {
    case 1: case 2:
      st = qual_slack_measures(env, lp, x, nullptr, &b);
      if (!st) st = qual_x_measures(env, lp, x, nullptr, &a);
      *out = rowcol(b, a, code == 2);
      return st;
    case 5: case 6:
      st = qual_pi_measures(env, lp, nullptr, &b);
      if (!st) st = qual_dj_measures(env, lp, nullptr, &a);
      *out = rowcol(b, a, code == 6);
      return st;
    case 9: {
      double s, m;
      // The sum and the maximum are discarded, but the measure writes them without a null test, so
      // room for them must be supplied.
      st = qual_int_infeas(env, lp, x, &s, &m, out);
      return st;
    }
    case 11: case 12:
      st = qual_primal_residual(env, lp, x, &a);
      *out = code == 11 ? a.index : a.sindex;
      return st;
    case 15: case 16:
      st = qual_dual_residual(env, lp, &a);
      *out = code == 15 ? a.index : a.sindex;
      return st;
    case 19: {
      double sum, max;
      return qual_comp_slack(env, lp, &sum, &max, out, nullptr);
    }
    case 23: case 24:
      st = qual_x_measures(env, lp, x, &a, nullptr);
      *out = code == 23 ? a.index : a.sindex;
      return st;
    case 25: case 26:
      st = qual_pi_measures(env, lp, &a, nullptr);
      *out = code == 25 ? a.index : a.sindex;
      return st;
    case 27: case 28:
      st = qual_slack_measures(env, lp, x, &a, nullptr);
      *out = code == 27 ? a.index : a.sindex;
      return st;
    case 29: case 30:
      st = qual_dj_measures(env, lp, &a, nullptr);
      *out = code == 29 ? a.index : a.sindex;
      return st;
    case 43:
      st = qual_qc_residual(env, lp, x, &a);
      *out = a.index;
      return st;
    case 45: case 47:
      st = qual_qc_slack_measures(env, lp, x, &a, &b);
      *out = code == 45 ? b.index : a.index;
      return st;
    case 49: {
      double sum, max;
      return qual_indicator_infeas(env, lp, x, &sum, &max, out);
    }
    default: return 1003;
  }
}

namespace {

// A quality query of pool solution soln: its column values read into a work
// array, then the query with them (-1: the incumbent, no values given).
template <class Out, class Query>
int pool_query(Environment *env, vrnlp *lp, int soln, Out *out, int code, Query query) {
  // Solution -1 goes straight on with null values, and the query then reads the stored solution
  // itself. The resolved problem below serves only to size the array; the query gets the original
  // lp and resolves it again.
  if (soln == -1) return query(env, lp, out, code, nullptr);
  vrnlp *r = lp;
  if (!lp || !lp_resolve_fixed_b(lp, &r) || !r) return 1009;
  const int n = lp_get_numcols(env, r);
  Buffer x(env, n);
  int st = 0;
  if (!x.p) return 1001;
  if (n > 0)
    st = mip_data_services.pool_values ? mip_data_services.pool_values(env, lp, soln, x.p, 0, n - 1)
                                       : VRNERR_NO_SOLNPOOL;
  return st ? st : query(env, lp, out, code, x.p);
}

}  // namespace

int lp_get_pool_quality(Environment *env, vrnlp *lp, int soln, double *out, int code) {
  return pool_query(env, lp, soln, out, code, lp_get_quality);
}

int lp_get_pool_int_quality(Environment *env, vrnlp *lp, int soln, int *out, int code) {
  return pool_query(env, lp, soln, out, code, lp_get_int_quality);
}

static int show_quality(Environment *env, vrnlp *lp, int soln);

int lp_show_quality(Environment *env, vrnlp *lp, int soln) {
  if (!lp_env_is_valid(env)) return 1002;
  int st = show_quality(env, lp, soln);
  if (st) err_report(env, &st);
  return st;
}

namespace {

// The primal figures of a quadratically constrained problem's solution; the
// objective and the normalized error exist for barrier solutions only (1223
// for the others).
struct QcpFigures {
  QualityMeasure xv, xviol, sv, sviol, qcsv, qcviol, res, qcres;
  double objective, normalized;
};

int qcp_figures(Environment *env, vrnlp *lp, QcpFigures *f) {
  int st = qual_x_measures(env, lp, nullptr, &f->xv, &f->xviol);
  if (!st) st = qual_slack_measures(env, lp, nullptr, &f->sv, &f->sviol);
  if (!st) st = qual_qc_slack_measures(env, lp, nullptr, &f->qcsv, &f->qcviol);
  if (!st) st = qual_primal_residual(env, lp, nullptr, &f->res);
  if (!st) st = qual_objectives(env, lp, &f->objective, nullptr, nullptr);
  if (!st) st = qual_normalized_errors(env, lp, &f->normalized, nullptr);
  if (!st) st = qual_qc_residual(env, lp, nullptr, &f->qcres);
  return st;
}


// The block of a quadratically constrained problem's solution: every figure
// computed first, then eight lines.
int show_qcp_quality(Environment *env, vrnlp *lp) {
  // The record starts zeroed, so fields after a failing measure are defined. Since nothing is
  // printed before all measures have succeeded, a refusal such as 1223 for a non-barrier solution
  // leaves no partial block on the channel.
  QcpFigures f{};
  const int st = qcp_figures(env, lp, &f);
  if (st) return st;
  vrnchannel *out = env->channel_ptr[2];
  const char *one = "%-46s%12.5e\n", *two = "%-46s%12.5e %12.5e\n";
  msg_printf(env, out, "%-46s%17.10e\n", "Primal objective", f.objective);
  msg_printf(env, out, two, "Primal norm |x| (Total, Max)", f.xv.sum, f.xv.max);
  msg_printf(env, out, two, "Primal error (Ax=b) (Total, Max)", f.res.sum, f.res.max);
  msg_printf(env, out, two, "Primal error (x'Qx+dx=f) (Total, Max)", f.qcres.sum, f.qcres.max);
  msg_printf(env, out, two, "Primal x bound error (Total, Max)", f.xviol.sum, f.xviol.max);
  msg_printf(env, out, two, "Primal slack bound error (Total, Max)", f.sviol.sum, f.sviol.max);
  msg_printf(env, out, two, "Primal quad. slack bound error (Total, Max)", f.qcviol.sum, f.qcviol.max);
  msg_printf(env, out, one, "Primal normalized error (Ax=b) (Max)", f.normalized);
  return 0;
}

// The block of a barrier solution: every figure computed first, then sixteen
// lines (objectives, gap, complementarity, norms, errors, bound errors and the
// normalized errors).
int show_barrier_quality(Environment *env, vrnlp *lp) {
  // The refusal comes before any measure because most of the block is about duals. The measures
  // chain on st: the first failure skips the rest and is returned in place of any output.
  if (!lp_has_dual_solution(lp)) return 1232;
  QualityMeasure xv, xb, sv, sbv, pv, pviol, dv, dviol, pres, dres;
  int st = qual_x_measures(env, lp, nullptr, &xv, &xb);
  if (!st) st = qual_slack_measures(env, lp, nullptr, &sv, &sbv);
  if (!st) st = qual_pi_measures(env, lp, &pv, &pviol);
  if (!st) st = qual_dj_measures(env, lp, &dv, &dviol);
  if (!st) st = qual_primal_residual(env, lp, nullptr, &pres);
  if (!st) st = qual_dual_residual(env, lp, &dres);
  double comp = 0, zp = 0, zd = 0, gap = 0, ep = 0, ed = 0;
  CompSlack parts{};
  if (!st) st = qual_comp_slack(env, lp, &comp, nullptr, nullptr, &parts);
  if (!st) st = qual_objectives(env, lp, &zp, &zd, &gap);
  if (!st) st = qual_normalized_errors(env, lp, &ep, &ed);
  if (st) return st;
  vrnchannel *out = env->channel_ptr[2];
  const char *one = "%-40s%12.5e\n", *two = "%-40s%12.5e %12.5e\n", *obj = "%-40s%17.10e\n";
  msg_printf(env, out, obj, "Primal objective", zp);
  msg_printf(env, out, obj, "Dual objective", zd);
  msg_printf(env, out, one, "Duality gap", gap);
  msg_printf(env, out, one, "Complementarity (Total)", comp);
  msg_printf(env, out, two, "Column complementarity (Total, Max)", parts.col_sum, parts.col_max);
  msg_printf(env, out, two, "Row complementarity (Total, Max)", parts.row_sum, parts.row_max);
  msg_printf(env, out, two, "Primal norm |x| (Total, Max)", xv.sum, xv.max);
  msg_printf(env, out, two, "Dual norm |rc| (Total, Max)", dv.sum, dv.max);
  msg_printf(env, out, two, "Primal error (Ax=b) (Total, Max)", pres.sum, pres.max);
  msg_printf(env, out, two, "Dual error (A'pi+rc=c) (Total, Max)", dres.sum, dres.max);
  msg_printf(env, out, two, "Primal x bound error (Total, Max)", xb.sum, xb.max);
  msg_printf(env, out, two, "Primal slack bound error (Total, Max)", sbv.sum, sbv.max);
  msg_printf(env, out, two, "Dual pi bound error (Total, Max)", pviol.sum, pviol.max);
  msg_printf(env, out, two, "Dual rc bound error (Total, Max)", dviol.sum, dviol.max);
  msg_printf(env, out, one, "Primal normalized error (Ax=b) (Max)", ep);
  msg_printf(env, out, one, "Dual normalized error (A'pi+rc=c) (Max)", ed);
  return 0;
}

}  // namespace

static int show_quality(Environment *env, vrnlp *lp, int soln) {
  vrnlp *r = lp;
  if (!lp_resolve_fixed_b(lp, &r) || !r) return 1009;
  lp = r;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (lp_is_mip(lp)) {
    // The incumbent or a pool solution; the condition-number statistics of
    // the last search follow the incumbent's block.
    if ((mip_data_services.has_incumbent && mip_data_services.has_incumbent(lp, 0, nullptr)) || soln >= 0) {
      if ((st = qual_show_mip_solution(env, lp, soln))) return st;
      if (soln >= 0) return 0;
    } else {
      msg_printf(env, env->channel_ptr[2], "No incumbent solution exists.\n");
    }
    if (mip_data_services.kappa_report) mip_data_services.kappa_report(env, lp);
    return 0;
  }
  if (!lp_has_solution(lp)) return 1217;
  // The order of these tests matters: quadratically constrained solutions go first because the
  // barrier block below needs duals that dual_refusal would deny them. FeasOpt and simplex
  // statuses are excluded and fall through to the general block.
  if (lp_is_qcp(lp) && !lp_has_feasopt_status(lp) && !lp_has_lp_simplex_status(lp) && !lp_has_qp_simplex_status(lp))
    return show_qcp_quality(env, lp);
  if (lp_has_barrier_solution(lp)) return show_barrier_quality(env, lp);
  vrnchannel *out = env->channel_ptr[2];
  // A QP simplex solution is scaled when its KKT problem is.
  bool scaled = solution_scaled(lp);
  QualityMeasure xv, xb, sv, sbv, pv, pviol, dv, dviol, pres, dres;
  st = qual_x_measures(env, lp, nullptr, &xv, &xb);
  if (!st) st = qual_slack_measures(env, lp, nullptr, &sv, &sbv);
  bool duals = lp_has_dual_solution(lp) != 0;
  if (!st && duals) st = qual_pi_measures(env, lp, &pv, &pviol);
  if (!st && duals) st = qual_dj_measures(env, lp, &dv, &dviol);
  if (!st) st = qual_primal_residual(env, lp, nullptr, &pres);
  if (!st && duals) st = qual_dual_residual(env, lp, &dres);
  // The item-by-item listings of a simplex or FeasOpt solution, on the log channel.
  if (!st && !lp_is_qp(lp) && basic_solution(lp)) st = qual_list_simplex_infeas(env, lp);
  else if (!st && !lp_is_qp(lp) && lp_has_feasopt_status(lp)) st = qual_list_bound_infeas(env, lp);
  if (st) return st;
  double bound = std::max(xb.max, sbv.max), sbound = std::max(xb.smax, sbv.smax);
  double rc = duals ? std::max(pviol.max, dviol.max) : 0, src = duals ? std::max(pviol.smax, dviol.smax) : 0;
  // Both formats are given at each call: the first takes two numbers, the second one. They must be
  // kept in step with the branch chosen, since a mismatch would make the print read an argument
  // that was not passed.
  auto line = [&](const char *s_fmt, const char *u_fmt, double u, double sc) {
    if (scaled)
      msg_printf(env, out, s_fmt, u, sc);
    else
      msg_printf(env, out, u_fmt, u);
  };
  if (bound == 0) msg_printf(env, out, "There are no bound infeasibilities.\n");
  if (duals && rc == 0) msg_printf(env, out, "There are no reduced-cost infeasibilities.\n");
  if (bound != 0)
    line("Max. unscaled (scaled) bound infeas.        = %g (%g)\n", "Maximum bound infeasibility        = %g\n", bound,
         sbound);
  if (duals && rc != 0)
    line("Max. unscaled (scaled) reduced-cost infeas. = %g (%g)\n", "Maximum reduced-cost infeasibility = %g\n", rc,
         src);
  line("Max. unscaled (scaled) Ax-b resid.          = %g (%g)\n", "Maximum Ax-b  residual             = %g\n", pres.max,
       pres.smax);
  if (duals)
    line("Max. unscaled (scaled) c-B'pi resid.        = %g (%g)\n", "Maximum c-B'pi residual            = %g\n",
         dres.max, dres.smax);
  line("Max. unscaled (scaled) |x|                  = %g (%g)\n", "Maximum |x|                        = %g\n", xv.max,
       xv.smax);
  if (lp->data->nlogical_end > lp->data->ncols)
    line("Max. unscaled (scaled) |slack|              = %g (%g)\n", "Maximum |slack|                    = %g\n",
         sv.max, sv.smax);
  if (duals) {
    line("Max. unscaled (scaled) |pi|                 = %g (%g)\n", "Maximum |pi|                       = %g\n", pv.max,
         pv.smax);
    line("Max. unscaled (scaled) |red-cost|           = %g (%g)\n", "Maximum |red-cost|                 = %g\n", dv.max,
         dv.smax);
  }
  double kappa;
  // The condition number is an extra: when the estimate fails its status is dropped and the line
  // is left out, so the display still succeeds.
  if ((basic_solution(lp) || lp_has_qp_simplex_status(lp)) && lp_estimate_kappa(env, lp, &kappa) == 0)
    msg_printf(env, out,
               scaled ? "Condition number of scaled basis            = %.1e\n"
                      : "Condition number of unscaled basis = %.1e\n",
               kappa);
  return 0;
}

// ---- Violation listings (log channel)

namespace {

// One listing: its header printed once before the first line; each line is the
// item's label cut or padded to 22 characters, '=' and the value (with its
// scaled form for a scaled problem).
struct Listing {
  Environment *env;
  bool scaled;
  const char *header;
  bool started = false;
  void line(const char *prefix, const char *name, double v, double sv) {
    vrnchannel *log = env->channel_ptr[3];
    // The header waits for the first line, so a listing without violations prints nothing at all.
    // started belongs to this one record, hence each listing needs a record of its own.
    if (!started) {
      msg_printf(env, log, "%s", header);
      started = true;
    }
    char label[64];
    std::snprintf(label, sizeof label, "%s%s", prefix, name);
    char text[1024];
    // The label is cut and padded to exactly 22 characters, so n is 23 with the equals sign and
    // the value always starts in the same column. The cut to 63 characters in label above loses
    // nothing that would be printed.
    int n = std::snprintf(text, sizeof text, "%-22.22s=", label);
    if (scaled)
      std::snprintf(text + n, sizeof text - n, "%12.5e  (%12.5e)\n", v, sv);
    else
      std::snprintf(text + n, sizeof text - n, "%12.5e\n", v);
    msg_printf(env, log, "%s", text);
  }
};

constexpr double kListTol = 1e-10;

// Bound violation of row i with slack s (0 when none).
double row_bound_violation(const ProblemData *d, int i, double s) {
  // The rules match those in qual_slack_measures and have to stay so, or the listing would
  // disagree with the summary. For 'G' and 'L' rows a satisfied constraint returns a negative
  // number, which the caller's tolerance test filters out.
  switch (d->sense[i]) {
    case 'E': return std::fabs(s);
    case 'G': return s;
    case 'L': return -s;
    default: {
      double R = d->rngval ? d->rngval[i] : 0;
      if (s * R < 0) return std::fabs(s);
      if (std::fabs(s) > std::fabs(R) && std::fabs(R) < kInf) return std::fabs(s - R);
      return 0;
    }
  }
}

const char *row_prefix(const ProblemData *d, int i, bool bound_listing) {
  if (d->sense[i] == 'R') return "range ";
  if (bound_listing && d->sense[i] == 'E') return "artif ";
  return "slack ";
}

// The bound lines of the columns (all, or only the basic ones) and of the rows.
void list_bounds(const vrnlp *lp, const double *x, const double *s, bool basic_only, Listing *out) {
  const ProblemData *d = lp->data;
  const double *c = cfac(lp), *r = rfac(lp);
  char buf[UTIL_DEFAULT_NAME_BYTES];
  for (int j = 0; j < d->ncols; ++j) {
    // Only a caller with a basic solution may pass basic_only, since cstat is read without a test.
    // Nonbasic columns are passed over, and so the listing shows the columns whose values came out
    // of the basis solve.
    if (basic_only && lp->solinfo->cstat[j] != 1) continue;
    double up = x[j] - user_ub(lp, j), lo = user_lb(lp, j) - x[j];
    // Infinite bounds need no test of their own, because they make the difference strongly
    // negative for values of ordinary size. The larger side is printed, and its scaled form is
    // multiplied by c_j for a column but divided by r_i for a row.
    if (!(up > kListTol || lo > kListTol)) continue;
    double v = std::max(up, lo);
    out->line("", util_col_name_or_default(d->colname, d->ncols, j, buf), v, c ? c[j] * v : v);
  }
  for (int i = 0; i < d->nrows; ++i) {
    double v = row_bound_violation(d, i, s[i]);
    if (!(v > kListTol)) continue;
    out->line(row_prefix(d, i, true), util_row_name_or_default(d->rowname, d->nrows, i, buf), v, r ? v / r[i] : v);
  }
}

}  // namespace

int qual_list_bound_infeas(Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  Buffer x(env, d->ncols), s(env, d->nrows);
  if (!x.p || !s.p) return 1001;
  int st = read_x(env, lp, x.p);
  if (!st) st = slacks_of(env, lp, nullptr, s.p);
  if (st) return st;
  const bool scaled = lp_is_scaled(lp) != 0;
  Listing out{env, scaled, scaled ? "Bound infeasibilities--unscaled (scaled):\n" : "Bound infeasibilities:\n"};
  list_bounds(lp, x.p, s.p, false, &out);
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(d->ncols + d->nrows));
  return 0;
}

int qual_list_simplex_infeas(Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  Buffer x(env, n), s(env, m), pi(env, m), dj(env, n);
  if (!x.p || !s.p || !pi.p || !dj.p) return 1001;
  int st = read_x(env, lp, x.p);
  if (!st) st = slacks_of(env, lp, nullptr, s.p);
  if (!st && m > 0) st = lp_read_lp_solution(env, lp, nullptr, nullptr, nullptr, pi.p, nullptr, nullptr, 0, m - 1, 0, -1);
  if (!st && n > 0) st = lp_read_lp_solution(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr, dj.p, 0, -1, 0, n - 1);
  if (st) return st;
  const bool scaled = lp_is_scaled(lp) != 0;
  WorkCounter *wc = env_counter(env);
  // After a dual simplex run the bound listing is given only if the solution is dual feasible;
  // after other methods it is always given. The reduced-cost listing that follows does not depend
  // on this test.
  if (!lp_solved_by_dual(lp) || lp_is_dual_feasible(lp)) {
    Listing bounds{env, scaled, scaled ? "Bound infeasibilities--unscaled (scaled):\n" : "Bound infeasibilities:\n"};
    list_bounds(lp, x.p, s.p, true, &bounds);
    clk_charge(wc, 3u * static_cast<uint64_t>(n + m));
  }
  // The side of each ranged row from the status of its range column.
  Buffer upper(env, m);
  if (!upper.p) return 1001;
  for (int i = 0; i < m; ++i) upper.p[i] = 0;
  for (int k = d->ncols; k < d->ncols_ext; ++k) upper.p[range_row(d, k)] = lp->solinfo->cstat[k] == 2;
  clk_charge(wc, 2u * static_cast<uint64_t>(m + d->ncols_ext - d->ncols));
  const double sigma = sense_factor(lp);
  const double *c = cfac(lp), *r = rfac(lp);
  Listing rc{env, scaled,
             scaled ? "Reduced-cost infeasibilities--unscaled (scaled):\n" : "Reduced-cost infeasibilities:\n"};
  char buf[UTIL_DEFAULT_NAME_BYTES];
  for (int j = 0; j < n; ++j) {
    const int status = lp->solinfo->cstat[j];
    // Basic columns have a zero reduced cost by definition, and a fixed column accepts either
    // sign, so neither can be listed. The bounds are compared in stored units here, with the same
    // width 1e-10 as in the measures.
    if (status == 1 || d->ub[j] - d->lb[j] < 1e-10) continue;
    const double p = sigma * dj.p[j];
    const double v = status == 0 ? -p : status == 2 ? p : std::fabs(p);
    if (v > kListTol) rc.line("", util_col_name_or_default(d->colname, n, j, buf), v, c ? v / c[j] : v);
  }
  for (int i = 0; i < m; ++i) {
    const char sn = d->sense[i];
    if (sn == 'E') continue;
    const double p = sigma * pi.p[i];
    // A ranged row counts as an 'L' row when its range column stands at the upper bound and as a
    // 'G' row otherwise. Equality rows were skipped above since their dual value may have any
    // sign. Multiplying by r_i gives the scaled value, the opposite of what a slack needs.
    const double v = sn == 'L' ? p : sn == 'G' ? -p : (upper.p[i] != 0 ? p : -p);
    if (v > kListTol) rc.line(row_prefix(d, i, false), util_row_name_or_default(d->rowname, m, i, buf), v, r ? r[i] * v : v);
  }
  clk_charge(wc, 5u * static_cast<uint64_t>(n) + 3u * static_cast<uint64_t>(m));
  return 0;
}

// ---- Quality metrics

namespace {

// Writes a metric and, right after it, its scaled form (-1 when unscaled).
inline void put_scaled(double *m, int k, double value, double scaled_value, bool scaled) {
  // The pair always takes two neighbouring slots, so the position of a metric does not depend on
  // scaling. -1 cannot be mistaken for a figure, because the measures stored here are never
  // negative.
  m[k] = value;
  m[k + 1] = scaled ? scaled_value : -1.0;
}

// Objective value of x in the user's units, the quadratic part and the
// objective constant included.
double objective_at(Environment *env, const vrnlp *lp, const double *x) {
  const ProblemData *d = lp->data;
  // The constant is included here but not in qual_objectives, so the two values differ by it for
  // the same x. The x passed must be in user units.
  double v = d->objoffset;
  for (int j = 0; j < d->ncols; ++j) v += user_obj(lp, j) * x[j];
  return v + qp_quadratic_term_value(lp, x, env_counter(env));
}

// Kinds 0 and 1 share the measures of x and of the slacks.
struct PrimalFigures {
  QualityMeasure xv, xviol, sv, sviol, res;
};

int primal_figures(Environment *env, vrnlp *lp, PrimalFigures *f) {
  int st = qual_x_measures(env, lp, nullptr, &f->xv, &f->xviol);
  if (!st) st = qual_slack_measures(env, lp, nullptr, &f->sv, &f->sviol);
  return st;
}

int metrics_feasopt(Environment *env, vrnlp *lp, double *m, int *flags) {
  const bool scaled = lp_is_scaled(lp) != 0;
  flags[1] = scaled ? 1 : 0;
  PrimalFigures f;
  int st = primal_figures(env, lp, &f);
  if (st) return st;
  const double P = std::max(f.xviol.max, f.sviol.max), Ps = std::max(f.xviol.smax, f.sviol.smax);
  // The slots of a metric are written only when there is something to report, and the flag tells
  // the reader whether they were. With no violation the flag and both slots keep the caller's
  // values, so these have to be preset.
  if (P != 0) {
    flags[2] = 1;
    put_scaled(m, 0, P, Ps, scaled);
  }
  if (!lp_is_qp(lp) && (st = qual_list_bound_infeas(env, lp))) return st;
  st = qual_primal_residual(env, lp, nullptr, &f.res);
  if (st) return st;
  if (f.res.max >= 0 && (!scaled || f.res.smax >= 0)) {
    flags[3] = 1;
    put_scaled(m, 2, f.res.max, f.res.smax, scaled);
  }
  put_scaled(m, 4, f.xv.max, f.xv.smax, scaled);
  if (lp->data->nlogical_end > lp->data->ncols) {
    flags[4] = 1;
    put_scaled(m, 6, f.sv.max, f.sv.smax, scaled);
  }
  return 0;
}

int metrics_simplex(Environment *env, vrnlp *lp, double *m, int *flags) {
  // A QP simplex solution is scaled when its KKT problem is.
  const bool scaled = solution_scaled(lp);
  flags[1] = scaled ? 1 : 0;
  PrimalFigures f;
  int st = primal_figures(env, lp, &f);
  QualityMeasure dv, dviol, pv, pviol;
  if (!st) st = qual_dj_measures(env, lp, &dv, &dviol);
  if (!st) st = qual_pi_measures(env, lp, &pv, &pviol);
  if (st) return st;
  const double P = std::max(f.xviol.max, f.sviol.max), Ps = std::max(f.xviol.smax, f.sviol.smax);
  const double D = std::max(dviol.max, pviol.max), Ds = std::max(dviol.smax, pviol.smax);
  if (P != 0) {
    flags[2] = 1;
    put_scaled(m, 0, P, Ps, scaled);
  } else {
    flags[4] = 1;
  }
  if (D != 0) {
    flags[3] = 1;
    put_scaled(m, 2, D, Ds, scaled);
  } else {
    flags[5] = 1;
  }
  // The factor of a QP simplex solution is its KKT problem's.
  if (estimated_factor(lp)) {
    double kappa = 0;
    st = lp_estimate_kappa(env, lp, &kappa);
    if (st) return st;
    flags[9] = 1;
    m[16] = kappa;
  }
  if (!lp_is_qp(lp) && (st = qual_list_simplex_infeas(env, lp))) return st;
  st = qual_primal_residual(env, lp, nullptr, &f.res);
  if (st) return st;
  if (f.res.max >= 0 && (!scaled || f.res.smax >= 0)) {
    flags[6] = 1;
    put_scaled(m, 4, f.res.max, f.res.smax, scaled);
  }
  // These go through the public query and not the measure, so the problem is tested and prepared
  // once more. sdres stays -1 for an unscaled solution, and that is what put_scaled writes in its
  // place.
  double dres = 0, sdres = -1;
  st = lp_get_quality(env, lp, &dres, VRN_MAX_DUAL_RESIDUAL, nullptr);
  if (!st && scaled) st = lp_get_quality(env, lp, &sdres, VRN_MAX_SCALED_DUAL_RESIDUAL, nullptr);
  if (st) return st;
  if (dres >= 0 && (!scaled || sdres >= 0)) {
    flags[7] = 1;
    put_scaled(m, 6, dres, sdres, scaled);
  }
  put_scaled(m, 8, f.xv.max, f.xv.smax, scaled);
  if (lp->data->nlogical_end > lp->data->ncols) {
    flags[8] = 1;
    put_scaled(m, 10, f.sv.max, f.sv.smax, scaled);
  }
  put_scaled(m, 12, pv.max, pv.smax, scaled);
  put_scaled(m, 14, dv.max, dv.smax, scaled);
  return 0;
}

// Other continuous solutions (barrier, robust): the measures of x, the slacks,
// the duals and the residuals; complementarity, objectives and normalized
// errors exist for barrier solutions only (1223 for the others).
int metrics_other(Environment *env, vrnlp *lp, double *m) {
  PrimalFigures f;
  // The primal slots are filled before the dual test, so a 1232 return leaves a partly written
  // array. Objectives, complementarity and normalized errors write directly into their slots of m,
  // and they come last because they refuse solutions other than barrier ones.
  int st = primal_figures(env, lp, &f);
  if (st) return st;
  m[8] = f.xv.sum;
  m[9] = f.xv.max;
  m[16] = f.xviol.sum;
  m[17] = f.xviol.max;
  m[18] = f.sviol.sum;
  m[19] = f.sviol.max;
  st = qual_primal_residual(env, lp, nullptr, &f.res);
  if (st) return st;
  m[12] = f.res.sum;
  m[13] = f.res.max;
  if (!lp_has_dual_solution(lp)) return 1232;
  QualityMeasure dv, dviol, pv, pviol, dres;
  st = qual_dj_measures(env, lp, &dv, &dviol);
  if (!st) st = qual_pi_measures(env, lp, &pv, &pviol);
  if (!st) st = qual_dual_residual(env, lp, &dres);
  if (st) return st;
  m[10] = dv.sum;
  m[11] = dv.max;
  m[14] = dres.sum;
  m[15] = dres.max;
  m[20] = pviol.sum;
  m[21] = pviol.max;
  m[22] = dviol.sum;
  m[23] = dviol.max;
  CompSlack parts;
  st = qual_objectives(env, lp, &m[0], &m[1], &m[2]);
  if (!st) st = qual_comp_slack(env, lp, &m[3], nullptr, nullptr, &parts);
  if (!st) st = qual_normalized_errors(env, lp, &m[24], &m[25]);
  if (st) return st;
  m[4] = parts.col_sum;
  m[5] = parts.col_max;
  m[6] = parts.row_sum;
  m[7] = parts.row_max;
  return 0;
}

int metrics_qcp(Environment *env, vrnlp *lp, double *m) {
  QcpFigures f{};
  const int st = qcp_figures(env, lp, &f);
  if (st) return st;
  m[0] = f.objective;
  m[1] = f.xv.sum;
  m[2] = f.xv.max;
  m[3] = f.res.sum;
  m[4] = f.res.max;
  m[5] = f.qcres.sum;
  m[6] = f.qcres.max;
  m[7] = f.xviol.sum;
  m[8] = f.xviol.max;
  m[9] = f.sviol.sum;
  m[10] = f.sviol.max;
  m[11] = f.qcviol.sum;
  m[12] = f.qcviol.max;
  m[13] = f.normalized;
  return 0;
}

}  // namespace

namespace {

// The measures of one solution of a mixed-integer problem: the incumbent
// (soln < 0) or pool member soln, as the MIP object holds them.
struct MipFigures {
  double objective = 0;
  QualityMeasure xv{}, xviol{}, res{}, sv{}, sviol{};
  double isum = 0, imax = 0;
  int iat = -1;
  bool indicators = false;
  double indsum = 0, indmax = 0;
  int indat = -1;
  bool qc = false;  // quadratically constrained: the next two are measured
  QualityMeasure qcres{}, qcsv{}, qcviol{};
};

int mip_figures(Environment *env, vrnlp *lp, int soln, MipFigures *f) {
  const ProblemData *d = lp->data;
  Buffer x(env, d->ncols);
  if (!x.p) return 1001;
  int st = 0;
  if (d->ncols > 0)
    st = soln < 0                         ? lp_get_x(env, lp, x.p, 0, d->ncols - 1)
         : mip_data_services.pool_values ? mip_data_services.pool_values(env, lp, soln, x.p, 0, d->ncols - 1)
                                          : VRNERR_NO_SOLNPOOL;
  if (!st) st = qual_x_measures(env, lp, x.p, &f->xv, &f->xviol);
  if (!st) st = qual_primal_residual(env, lp, x.p, &f->res);
  if (!st) st = qual_slack_measures(env, lp, x.p, &f->sv, &f->sviol);
  if (!st) st = qual_int_infeas(env, lp, x.p, &f->isum, &f->imax, &f->iat);
  f->qc = lp_is_qcp(lp) != 0;
  if (!st && f->qc) st = qual_qc_residual(env, lp, x.p, &f->qcres);
  if (!st && f->qc) st = qual_qc_slack_measures(env, lp, x.p, &f->qcsv, &f->qcviol);
  if (st) return st;
  f->objective = objective_at(env, lp, x.p);
  f->indicators = mip_num_indicators(env, lp) > 0;
  // The indicator measure comes after the early return, and its status is the one handed back. The
  // objective has no status to test and includes the constant and the quadratic part.
  if (f->indicators) st = qual_indicator_infeas(env, lp, x.p, &f->indsum, &f->indmax, &f->indat);
  return st;
}

}  // namespace

int mip_solution_metrics(Environment *env, vrnlp *lp, int soln, double *m, int *flags) {
  MipFigures f;
  const int st = mip_figures(env, lp, soln, &f);
  if (st) return st;
  // The quadratic-constraint test has to come first, so that a problem with a quadratic objective
  // and quadratic constraints is classed as 2 and not as 1.
  flags[2] = lp_is_qcp(lp) ? 2 : (lp_is_qp(lp) ? 1 : 0);
  flags[3] = f.indicators ? 1 : 0;
  m[1] = f.objective;
  m[2] = f.xv.sum;
  m[3] = f.xv.max;
  m[4] = f.res.sum;
  m[5] = f.res.max;
  m[8] = f.xviol.sum;
  m[9] = f.xviol.max;
  m[10] = f.isum;
  m[11] = f.imax;
  m[12] = f.sviol.sum;
  m[13] = f.sviol.max;
  // The quadratic and indicator slots are written only when such constraints exist. Slot numbers
  // do not shift when a group is absent, so a reader must consult flags 2 and 3 before using them.
  if (f.qc) {
    m[6] = f.qcres.sum;
    m[7] = f.qcres.max;
    m[14] = f.qcviol.sum;
    m[15] = f.qcviol.max;
  }
  if (f.indicators) {
    m[16] = f.indsum;
    m[17] = f.indmax;
  }
  return 0;
}

int qual_show_mip_solution(Environment *env, vrnlp *lp, int soln) {
  MipFigures f;
  int st = mip_figures(env, lp, soln, &f);
  if (st) return st;
  vrnchannel *out = env->channel_ptr[2];
  if (soln < 0) {
    msg_printf(env, out, "Incumbent solution:\n");
  } else {
    char buffer[64];
    const char *name = mip_data_services.pool_solution_name ? mip_data_services.pool_solution_name(lp, soln, buffer)
                                                            : nullptr;
    // The status of the count is received but not examined: the heading is informational, and a
    // missing name or count prints as an empty string or 0 instead of ending the display.
    int pst = 0;
    const int count = mip_data_services.pool_count ? mip_data_services.pool_count(env, lp, &pst) : 0;
    msg_printf(env, out, "Solution pool solution '%s' (of %d):\n", name ? name : "", count);
  }
  const char *prefix = f.qc ? "MIQCP" : lp_is_qp(lp) ? "MIQP" : "MILP";
  char label[64];
  // The label gets the problem class in front before it is padded to 46 characters, so the columns
  // line up for each class. Both lines printed directly and those from here reuse the same label
  // array, one after the other.
  auto pair = [&](const char *what, double total, double max) {
    std::snprintf(label, sizeof label, "%s %s", prefix, what);
    msg_printf(env, out, "%-46s%12.5e %12.5e\n", label, total, max);
  };
  std::snprintf(label, sizeof label, "%s objective", prefix);
  msg_printf(env, out, "%-46s%17.10e\n", label, f.objective);
  pair("solution norm |x| (Total, Max)", f.xv.sum, f.xv.max);
  pair("solution error (Ax=b) (Total, Max)", f.res.sum, f.res.max);
  if (f.qc) pair("solution error (x'Qx+dx=f) (Total, Max)", f.qcres.sum, f.qcres.max);
  pair("x bound error (Total, Max)", f.xviol.sum, f.xviol.max);
  pair("x integrality error (Total, Max)", f.isum, f.imax);
  pair("slack bound error (Total, Max)", f.sviol.sum, f.sviol.max);
  if (f.qc) pair("quad. slack bound error (Total, Max)", f.qcviol.sum, f.qcviol.max);
  if (f.indicators) pair("indicator slack bound error (Total, Max)", f.indsum, f.indmax);
  return 0;
}

int lp_get_quality_metrics(Environment *env, vrnlp *lp, int soln, double *metrics, int *flags) {
  if (!lp_env_is_valid(env)) return 1002;
  vrnlp *r = lp;
  if (!lp || !lp_resolve_fixed_b(lp, &r) || !r) return 1009;
  lp = r;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (lp_is_mip(lp)) {
    // flags[0] names the layout of metrics: 0 FeasOpt, 1 simplex, 2 quadratically constrained, 3
    // other continuous solutions and 4 mixed-integer. The same slot means different things in
    // each, so a reader must look at this flag first.
    flags[0] = 4;
    if ((mip_data_services.has_incumbent && mip_data_services.has_incumbent(lp, 0, nullptr)) || soln >= 0) {
      flags[4] = 1;
      st = mip_solution_metrics(env, lp, soln, metrics, flags);
      if (st) return st;
    }
    if (soln >= 0) return 0;
    // The condition-number statistics of the last MIP search.
    double stats[6];
    // Code 56 serves as the probe: if it cannot be had, the statistics are left out and the call
    // still succeeds. Once it has succeeded, a failure of any other code is returned as an error.
    if (mip_data_services.kappa_quality && mip_data_services.kappa_quality(env, lp, 56, &stats[0]) == 0) {
      static const int codes[5] = {52, 53, 54, 55, 57};
      for (int k = 0; k < 5; ++k)
        if ((st = mip_data_services.kappa_quality(env, lp, codes[k], &stats[k + 1]))) return st;
      flags[1] = 1;
      metrics[18] = stats[0];
      // The codes 52 to 55 were stored in stats[1] to stats[4] and are written as percentages, so
      // 0.25 becomes 25. The last code, 57, sits in stats[5] and is copied without the factor.
      for (int k = 0; k < 4; ++k) metrics[19 + k] = 100.0 * stats[k + 1];
      metrics[23] = stats[5];
    }
    return 0;
  }
  if (!lp_has_solution(lp)) return 1217;
  // The statuses are tested before the problem type, so a quadratically constrained problem whose
  // solution came from FeasOpt or a simplex method gets that layout. Only the remaining solutions
  // are split into quadratically constrained and other ones.
  if (lp_has_feasopt_status(lp)) {
    flags[0] = 0;
    return metrics_feasopt(env, lp, metrics, flags);
  }
  if (lp_has_lp_simplex_status(lp) || lp_has_qp_simplex_status(lp)) {
    flags[0] = 1;
    return metrics_simplex(env, lp, metrics, flags);
  }
  if (lp_is_qcp(lp)) {
    flags[0] = 2;
    return metrics_qcp(env, lp, metrics);
  }
  flags[0] = 3;
  return metrics_other(env, lp, metrics);
}
