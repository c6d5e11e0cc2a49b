// big_m: the model check of big-M constructions in mixed-integer rows.
//
// Three passes over the rows, each skipping the rows an earlier pass reported:
//   1041  a row that can be violated by s (its activity bounds against the
//         right-hand side) in which a binary's |c| exceeds max(T, s): the
//         coefficient is larger than the row needs, an indicator fits better;
//   1042  a two-entry row linking a binary with one other column whose
//         coefficient ratio exceeds T;
//   1040  a row whose largest binary coefficient is more than T times its
//         largest other coefficient.
// T is min(hidden parameter 2096, 1000).
#include <algorithm>
#include <cmath>

#include "checks/checks_int.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kInfinite = 1e20;

struct RowArrays {
  Environment *env;
  int64_t *beg = nullptr;
  int *ind = nullptr;
  double *val = nullptr;
  char *flag = nullptr;
  ~RowArrays() {
    mem_free(env->allocator, &beg);
    mem_free(env->allocator, &ind);
    mem_free(env->allocator, &val);
    mem_free(env->allocator, &flag);
  }
};

}  // namespace

int chk_check_bigm(Environment *env, vrnlp *lp) {
  const int m = lp_get_numrows(env, lp), n = lp_get_numcols(env, lp);
  int st = 0;
  const int64_t nz = lp_get_numnz(env, lp, &st);
  if (st) return st;
  const ProblemData *d = lp->data;
  if (m <= 0 || n <= 0 || nz <= 0 || !lp_is_mip(lp) || !d->ctype) return 0;
  const double tol = std::max(1e-6, env->lp_params->eprhs);
  const double T = std::min(env->mip_params->bigm_indicator_limit, 1000.0);
  RowArrays a{env};
  a.beg = mem_alloc_n<int64_t>(env, int64_t{m} + 1);
  a.ind = mem_alloc_n<int>(env, nz);
  a.val = mem_alloc_n<double>(env, nz);
  a.flag = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(m), 1));
  if (!a.beg || !a.ind || !a.val || !a.flag) return VRNERR_NO_MEMORY;
  int64_t got = 0, surplus = 0;
  if ((st = lp_get_rows(env, lp, &got, a.beg, a.ind, a.val, nz, &surplus, 0, m - 1))) return st;
  a.beg[m] = got;
  const ChkUnscaled u = chk_unscaled(lp);
  auto lower = [&](int j) { return u.bound(d->lb[j], j); };
  auto upper = [&](int j) { return u.bound(d->ub[j], j); };
  const char *ctype = d->ctype;
  auto binary = [&](int j) { return ctype[j] == 'B'; };

  // Code 1041: rows that can be violated, with an oversized binary coefficient.
  for (int i = 0; i < m; ++i) {
    const int64_t b = a.beg[i], e = a.beg[i + 1];
    const char sense = d->sense[i];
    if (e - b < 2 || sense == 'E') continue;
    double lo = 0, hi = 0;
    int binaries = 0;
    for (int64_t q = b; q < e; ++q) {
      const int j = a.ind[q];
      const double l = lower(j), h = upper(j);
      if (l <= -kInfinite || h >= kInfinite) break;
      const double c = a.val[q];
      if (c >= 0) {
        lo += l * c;
        hi += h * c;
      } else {
        lo += h * c;
        hi += l * c;
      }
      if (binary(j)) ++binaries;
    }
    if (binaries == 0) continue;
    double s;
    const double rhs = u.rhs(d->rhs[i], i);
    if (sense == 'L') s = rhs - hi;
    else if (sense == 'G') s = lo - rhs;
    else continue;
    if (!(s < -tol)) continue;
    double F = std::max(T, -s - 1e-10);
    int candidate = -1;
    for (int64_t q = b; q < e; ++q) {
      const double c = std::fabs(a.val[q]);
      if (binary(a.ind[q]) && c > F) {
        candidate = a.ind[q];
        F = c;
      }
    }
    if (candidate >= 0) {
      BigMIssueData data{i, candidate, F};
      chk_report(env, VRNMI_BIGM_TO_IND, &data);
      a.flag[i] = 1;
    }
  }
  // Code 1042: a binary linked with one other column.
  for (int i = 0; i < m; ++i) {
    const int64_t b = a.beg[i];
    if (a.flag[i] || a.beg[i + 1] - b != 2) continue;
    const int j0 = a.ind[b], j1 = a.ind[b + 1];
    if (binary(j0) == binary(j1)) continue;
    const int64_t qb = binary(j0) ? b : b + 1, qo = binary(j0) ? b + 1 : b;
    const double cb = std::fabs(a.val[qb]), co = std::fabs(a.val[qo]);
    const double ratio = std::max(co / cb, cb / co);
    if (ratio > T) {
      a.flag[i] = 1;
      LinkIssueData data{i, a.ind[qb], a.ind[qo], ratio};
      chk_report(env, VRNMI_BIGM_VARBOUND, &data);
    }
  }
  // Code 1040: the largest binary coefficient against the largest other one.
  for (int i = 0; i < m; ++i) {
    if (a.flag[i]) continue;
    double L = -1, S = -1e75;
    int column = -1;
    for (int64_t q = a.beg[i]; q < a.beg[i + 1]; ++q) {
      const double c = std::fabs(a.val[q]);
      if (binary(a.ind[q])) {
        if (column < 0 || c > L) {
          L = c;
          column = a.ind[q];
        }
      } else {
        S = std::max(S, c);
      }
    }
    if (column >= 0 && L / S > T) {
      BigMIssueData data{i, column, L / S};
      chk_report(env, VRNMI_BIGM_COEF, &data);
    }
  }
  return 0;
}
