// single_precision: the model check of numbers whose decimal part is a simple
// fraction p/q (q <= 100) rounded to single precision but not the fraction
// itself: data that passed through a float on its way into the model.
//
// The fraction table holds every reduced p/q with 0 < p < q, 3 <= q <= 100 and
// q not a power of two (whose fractions single precision holds exactly),
// except 1/99, sorted by value: 2,979 rows.  A decimal part f is located by
// bisection and matches the first of the two bracketing rows whose single
// value lies within 1e-7 of f while its exact value does not lie within 1e-11.
// The numbers looked at: objective, bounds and matrix of the columns, the
// right-hand sides, the indicator constraints, the quadratic constraints and
// the quadratic objective, in that order.
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "checks/checks_int.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int kRows = 2979;

const std::array<SinglePrecisionFraction, kRows> &fraction_table() {
  static const std::array<SinglePrecisionFraction, kRows> table = [] {
    std::array<SinglePrecisionFraction, kRows> t{};
    int k = 0;
    for (int q = 3; q <= 100; ++q) {
      if ((q & (q - 1)) == 0) continue;
      for (int p = 1; p < q; ++p) {
        if (std::gcd(p, q) != 1 || (p == 1 && q == 99)) continue;
        const double exact = static_cast<double>(p) / static_cast<double>(q);
        t[k++] = SinglePrecisionFraction{exact, static_cast<float>(exact), p, q};
      }
    }
    std::sort(t.begin(), t.end(), [](const auto &a, const auto &b) { return a.exact < b.exact; });
    return t;
  }();
  return table;
}

void report(Environment *env, const SinglePrecisionFraction *row, int column, int index, int column2, int kind) {
  SinglePrecisionIssueData data{static_cast<double>(row->single), row->exact, row->numerator, row->denominator,
                                column, index, column2, kind};
  chk_report(env, VRNMI_SINGLE_PRECISION, &data);
}

void test(Environment *env, double v, int column, int index, int column2, int kind) {
  if (const SinglePrecisionFraction *row = chk_single_precision_match(v)) report(env, row, column, index, column2, kind);
}

}  // namespace

const SinglePrecisionFraction *chk_single_precision_match(double v) {
  if (v == 0) return nullptr;
  const double a = std::fabs(v);
  const double f = a - std::floor(a);
  if (!(1e-11 < f && f < 0.99999999999)) return nullptr;
  const auto &t = fraction_table();
  int lo = 0, hi = kRows - 1;
  do {
    const int mid = (lo + hi + 1) / 2;
    if (f > t[mid].exact) {
      lo = mid;
    } else {
      hi = mid;
      if (f == t[mid].exact) {
        lo = mid;
        break;
      }
    }
  } while (lo + 1 < hi);
  for (int k = lo; k <= hi; ++k)
    if (std::fabs(f - static_cast<double>(t[k].single)) < 1e-7 && std::fabs(f - t[k].exact) > 1e-11) return &t[k];
  return nullptr;
}

int chk_check_single_precision(Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  const ChkUnscaled u = chk_unscaled(lp);
  for (int c = 0; c < d->ncols; ++c) {
    test(env, u.obj(d->obj[c], c), c, 0, -1, 1);
    test(env, u.bound(d->lb[c], c), c, -1, -1, 2);
    test(env, u.bound(d->ub[c], c), c, -1, -1, 3);
    for (int64_t q = d->matbeg[c]; q < d->matbeg[c] + d->matcnt[c]; ++q)
      test(env, u.coef(d->matval[q], d->matind[q], c), c, d->matind[q], -1, 4);
  }
  for (int r = 0; r < d->nrows; ++r) test(env, u.rhs(d->rhs[r], r), -1, r, -1, 5);
  // Indicator constraints: right-hand side, then coefficients.
  const int count = mip_num_indicators(env, lp);
  if (count > 0) {
    int space = 100;
    int *ind = mem_alloc_n<int>(env, space);
    double *val = mem_alloc_n<double>(env, space);
    for (int e = 0; e < count && ind && val; ++e) {
      int indvar = 0, complemented = 0, nz = 0, surplus = 0;
      double rhs = 0;
      char sense = 0;
      int st = mip_get_indicator(env, lp, &indvar, &complemented, &nz, &rhs, &sense, ind, val, space, &surplus, e);
      if (st == VRNERR_NEGATIVE_SURPLUS && surplus < 0) {
        const int want = space - surplus;
        if (!mem_resize_n(env->allocator, &ind, want) || !mem_resize_n(env->allocator, &val, want)) break;
        space = want;
        st = mip_get_indicator(env, lp, &indvar, &complemented, &nz, &rhs, &sense, ind, val, space, &surplus, e);
      }
      if (st) break;
      test(env, rhs, -1, e, -1, 9);
      for (int q = 0; q < nz; ++q) test(env, val[q], ind[q], e, -1, 10);
    }
    mem_free(env->allocator, &ind);
    mem_free(env->allocator, &val);
  }
  // Quadratic constraints: right-hand side, linear, then quadratic terms.
  if (const QconstrSet *set = lp->qconstrs) {
    for (int q = 0; q < set->count; ++q) {
      const Qconstr *c = set->items[q];
      if (!c) continue;
      test(env, c->rhs, -1, q, -1, 6);
      for (int k = 0; k < c->linnz; ++k) test(env, c->linval[k], c->linind[k], q, -1, 7);
      for (int64_t k = 0; k < c->qnz; ++k) test(env, c->qval[k], c->qrow[k], q, c->qcol[k], 8);
    }
  }
  // The quadratic objective: its diagonal when Q is kept separable, else
  // every stored entry column by column (an off-diagonal pair is stored, and
  // looked at, twice), each in the user's units.
  if (const QMatrix *Q = lp_has_qp_data(lp) ? lp->qp->q : nullptr) {
    auto unscaled = [&](double v, int i, int j) { return u.col ? v * u.col[i] * u.col[j] : v; };
    if (Q->separable) {
      for (int t = 0; t < Q->nquad; ++t) {
        const int j = Q->list[t];
        if (j < d->ncols) test(env, unscaled(Q->diag[j], j, j), j, -1, j, 11);
      }
    } else {
      for (int j = 0; j < d->ncols; ++j)
        for (int64_t p = Q->beg[j]; p < Q->beg[j] + Q->cnt[j]; ++p)
          test(env, unscaled(Q->val[p], Q->ind[p], j), j, -1, Q->ind[p], 11);
    }
  }
  return 0;
}
