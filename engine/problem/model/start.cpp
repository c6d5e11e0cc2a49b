// start: the advanced start a problem stores (basis statuses, primal and dual
// start values, primal and dual pricing norms), its copy from and to the
// caller and the transfer of a basis between problems.  Values cross the face
// in the caller's unscaled space and are kept in the problem's scaled space;
// missing start values are completed from the given ones, the row slacks as
// b - A x and the reduced costs as c - A^T pi.
#include "problem/model/start.h"

#include <cstring>

#include "problem/model/api_check.h"
#include "problem/model/change_cache.h"
#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "runtime/runtime.h"

// Starts, bases and pricing norms

namespace {

// Allocates the two arrays of a pair, of na and nb entries (a first); when
// either allocation fails both are freed (and nulled) and the answer is
// VRNERR_NO_MEMORY.
template <class A, class B>
int alloc_pair(Environment *env, A **a, int64_t na, B **b, int64_t nb) {
  *a = mem_alloc_n<A>(env, na);
  *b = mem_alloc_n<B>(env, nb);
  if (*a && *b) return 0;
  mem_free(env->allocator, a);
  mem_free(env->allocator, b);
  return VRNERR_NO_MEMORY;
}

// Row slacks rhs - Ax of column values given in the caller's (unscaled) space.
void slacks_from_x(const vrnlp *lp, const double *x, double *slack) {
  const ProblemData *d = lp->data;
  bool sc = lp_is_scaled(lp) && d->rowscale_applied && d->colscale_applied;
  for (int i = 0; i < d->nrows; ++i) slack[i] = d->rhs[i] * (sc ? d->rowscale_applied[i] : 1.0);
  for (int j = 0; j < d->ncols; ++j)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      int i = d->matind[p];
      double a = d->matval[p] * (sc ? d->rowscale_applied[i] * d->colscale_applied[j] : 1.0);
      slack[i] -= a * x[j];
    }
}

// Reduced costs c - A'pi in the caller's space.
void dj_from_pi(const vrnlp *lp, const double *pi, double *dj) {
  const ProblemData *d = lp->data;
  bool sc = lp_is_scaled(lp) && d->rowscale_applied && d->colscale_applied;
  for (int j = 0; j < d->ncols; ++j) {
    double v = d->obj[j] * (sc ? d->colscale_applied[j] : 1.0);
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      int i = d->matind[p];
      v -= d->matval[p] * (sc ? d->rowscale_applied[i] * d->colscale_applied[j] : 1.0) * pi[i];
    }
    dj[j] = v;
  }
}

}  // namespace

int lp_store_start(Environment *env, vrnlp *lp, const int *cstat, const int *rstat, const double *cprim,
                   const double *rprim, const double *cdual, const double *rdual, int mode) {
  bool stats = cstat && rstat;
  if (!stats && !cprim && !rdual) return VRNERR_NULL_POINTER;
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  int m = d->nrows, n = d->ncols;
  bool dc = env->lp_params->datacheck != 0;
  double *tslack = nullptr, *tdj = nullptr;
  int st = 0;
  // Every argument is checked, and the derived values made, before the old start
  // is given up: a rejected call leaves the previous start in place.  A status
  // is structure (the simplex indexes by it), checked whatever the data-check
  // setting; the values are checked while it is on.
  if (stats && ((st = api_check_basis_status(env, m, rstat)) || (st = api_check_basis_status(env, n, cstat))))
    return st;
  const double *rp = rprim, *cd = cdual;
  if (cprim && !rprim) {
    tslack = mem_alloc_n<double>(env, m);
    if (!tslack) return VRNERR_NO_MEMORY;
    if (d->matend || n == 0) slacks_from_x(lp, cprim, tslack);
    // The slack of a ranged row is its range column's value, activity - rhs.
    for (int i = 0; i < m; ++i)
      if (d->sense[i] == 'R') tslack[i] = -tslack[i];
    rp = tslack;
  }
  if (rdual && !cdual) {
    tdj = mem_alloc_n<double>(env, n);
    if (!tdj) st = VRNERR_NO_MEMORY;
    else dj_from_pi(lp, rdual, tdj);
    cd = tdj;
  }
  if (!st && dc && cprim && ((st = api_check_finite(env, m, rp)) || (st = api_check_finite(env, n, cprim)))) {}
  if (!st && dc && rdual && ((st = api_check_finite(env, m, rdual)) || (st = api_check_finite(env, n, cd)))) {}
  if (!st) st = lp_alloc_start_record(env, lp);
  StartRecord *s = lp->start;
  if (!st && stats) {
    s->rstat = mem_alloc_n<int32_t>(env, d->rowspace);
    s->cstat = mem_alloc_n<int32_t>(env, d->colspace);
    if (!s->rstat || !s->cstat) st = VRNERR_NO_MEMORY;
    else {
      std::memcpy(s->rstat, rstat, static_cast<size_t>(m) * sizeof(int));
      std::memcpy(s->cstat, cstat, static_cast<size_t>(n) * sizeof(int));
      clk_charge(wc, 2u * static_cast<uint64_t>(m + n));
    }
  }
  bool sc = lp_is_scaled(lp) && d->rowscale_applied && d->colscale_applied;
  if (!st && cprim) {
    s->rowact = mem_alloc_n<double>(env, d->rowspace);
    s->x = mem_alloc_n<double>(env, d->colspace);
    if (!s->rowact || !s->x) st = VRNERR_NO_MEMORY;
    else {
      for (int j = 0; j < n; ++j) s->x[j] = sc ? cprim[j] * d->colscale_applied[j] : cprim[j];
      for (int i = 0; i < m; ++i) {
        double v = sc ? rp[i] / d->rowscale_applied[i] : rp[i];
        s->rowact[i] = d->sense[i] == 'G' ? -v : v;
      }
      clk_charge(wc, (sc ? 3u : 2u) * static_cast<uint64_t>(m + n) + static_cast<uint64_t>(m));
    }
  }
  if (!st && rdual) {
    s->pi = mem_alloc_n<double>(env, d->rowspace);
    s->dj = mem_alloc_n<double>(env, d->colspace);
    if (!s->pi || !s->dj) st = VRNERR_NO_MEMORY;
    else {
      double sg = d->objsen == -1 ? -1.0 : 1.0;
      for (int i = 0; i < m; ++i) s->pi[i] = sg * (sc ? rdual[i] * d->rowscale_applied[i] : rdual[i]);
      for (int j = 0; j < n; ++j) s->dj[j] = sg * (sc ? cd[j] / d->colscale_applied[j] : cd[j]);
      clk_charge(wc, (sc ? 3u : 2u) * static_cast<uint64_t>(m + n) + static_cast<uint64_t>(m + n));
    }
  }
  if (st == VRNERR_NO_MEMORY && lp->start) lp_free_start_record(env, lp);
  if (!st && mode == 0) lp_invalidate(env, lp, LPCHG_START, wc);
  if (!st && mode == 1) lp_invalidate(env, lp, LPCHG_START_INTERNAL, wc);
  mem_free(env->allocator, &tslack);
  mem_free(env->allocator, &tdj);
  return st;
}

int lp_copy_start(Environment *env, vrnlp *lp, const int *cstat, const int *rstat, const double *cprim,
                  const double *rprim, const double *cdual, const double *rdual) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  return lp_store_start(env, lp, cstat, rstat, cprim, rprim, cdual, rdual, 0);
}

int lp_copy_basis(Environment *env, vrnlp *lp, const int *cstat, const int *rstat) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  return lp_store_start(env, lp, cstat, rstat, nullptr, nullptr, nullptr, nullptr, 0);
}

int lp_copy_dual_norms(Environment *env, vrnlp *lp, const double *norms, const int *heads, int n) {
  ProblemData *d = lp->data;
  if (n > d->nrows) return VRNERR_ARRAY_TOO_LONG;
  if (!norms || !heads) return VRNERR_NULL_POINTER;
  int st;
  if (!lp->start && (st = lp_alloc_start_record(env, lp))) return st;
  StartRecord *s = lp->start;
  if (!s->dnorm || !s->dnorm_head) {
    mem_free(env->allocator, &s->dnorm);
    mem_free(env->allocator, &s->dnorm_head);
    s->ndnorm = 0;
    if (alloc_pair(env, &s->dnorm, d->rowspace, &s->dnorm_head, d->rowspace)) return VRNERR_NO_MEMORY;
  }
  s->ndnorm = 0;
  if (n > 0) {
    std::memcpy(s->dnorm, norms, static_cast<size_t>(n) * sizeof(double));
    std::memcpy(s->dnorm_head, heads, static_cast<size_t>(n) * sizeof(int));
  }
  s->ndnorm = n;
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(n));
  lp_invalidate(env, lp, LPCHG_DUAL_NORMS, env_counter(env));
  return 0;
}

int lp_copy_primal_norms(Environment *env, vrnlp *lp, const double *cnorm, const double *rnorm, int n) {
  ProblemData *d = lp->data;
  if (n > d->ncols) return VRNERR_ARRAY_TOO_LONG;
  if (!cnorm || !rnorm) return VRNERR_NULL_POINTER;
  int st;
  if (!lp->start && (st = lp_alloc_start_record(env, lp))) return st;
  StartRecord *s = lp->start;
  if (!s->cnorm || !s->rnorm) {
    mem_free(env->allocator, &s->cnorm);
    mem_free(env->allocator, &s->rnorm);
    s->npnorm = 0;
    if (alloc_pair(env, &s->cnorm, d->colspace, &s->rnorm, d->rowspace)) return VRNERR_NO_MEMORY;
  }
  s->npnorm = 0;
  if (n > 0) std::memcpy(s->cnorm, cnorm, static_cast<size_t>(n) * sizeof(double));
  if (d->nrows > 0) std::memcpy(s->rnorm, rnorm, static_cast<size_t>(d->nrows) * sizeof(double));
  s->npnorm = n;
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n + d->nrows));
  return 0;
}

int lp_copy_basis_dual_norms(Environment *env, vrnlp *lp, const int *cstat, const int *rstat, const double *norms) {
  int st = lp_prepare_query(env, lp);
  if (!st) st = lp_store_start(env, lp, cstat, rstat, nullptr, nullptr, nullptr, nullptr, 0);
  if (st) return st;
  ProblemData *d = lp->data;
  int m = d->nrows;
  int *head = mem_alloc_n<int>(env, m);
  if (!head) return VRNERR_NO_MEMORY;
  int k = 0;
  for (int j = 0; !st && j < d->ncols; ++j)
    if (cstat[j] == 1) {
      if (k >= m) st = VRNERR_NO_BASIS;
      else head[k++] = j;
    }
  for (int i = 0; !st && i < m; ++i)
    if (rstat[i] == 1) {
      if (k >= m) st = VRNERR_NO_BASIS;
      else head[k++] = -1 - i;
    }
  clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols + m));
  if (!st && k < m) st = VRNERR_NO_BASIS;
  if (!st && env->lp_params->datacheck) st = api_check_finite(env, m, norms);
  if (!st) st = lp_copy_dual_norms(env, lp, norms, head, m);
  mem_free(env->allocator, &head);
  return st;
}

int lp_get_basis(Environment *env, vrnlp *lp, int *cstat, int *rstat) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  ProblemData *d = lp->data;
  StartRecord *s = lp->start;
  if (!s || !s->cstat || !s->rstat) return VRNERR_NO_BASIS;
  if (cstat) std::memcpy(cstat, s->cstat, static_cast<size_t>(d->ncols) * sizeof(int));
  if (rstat) std::memcpy(rstat, s->rstat, static_cast<size_t>(d->nrows) * sizeof(int));
  clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols + d->nrows));
  return 0;
}

int lp_get_basis_dual_norms(Environment *env, vrnlp *lp, int *cstat, int *rstat, double *norms) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!lp_has_basis(lp)) return VRNERR_NO_BASIS;
  ProblemData *d = lp->data;
  StartRecord *s = lp->start;
  int m = d->nrows, n = d->ncols;
  if (norms && s->ndnorm != m) return 1264;
  if ((st = lp_get_basis(env, lp, cstat, rstat))) return st;
  if (!norms) return 0;
  int *map = mem_alloc_n<int>(env, static_cast<int64_t>(n) + m);
  if (!map) return VRNERR_NO_MEMORY;
  for (int k = 0; k < n + m; ++k) map[k] = -1;
  for (int k = 0; k < m; ++k) {
    int h = s->dnorm_head[k];
    int at = h >= 0 ? h : n + (-1 - h);
    if (at >= 0 && at < n + m) map[at] = k;
  }
  int k = 0;
  for (int j = 0; !st && j < n + m; ++j) {
    bool basic = j < n ? s->cstat[j] == 1 : s->rstat[j - n] == 1;
    if (!basic) continue;
    if (map[j] < 0 || k >= m) st = VRNERR_NO_BASIS;
    else norms[k++] = s->dnorm[map[j]];
  }
  if (!st && k < m) st = VRNERR_NO_BASIS;
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(n + m) + 2u * static_cast<uint64_t>(m));
  mem_free(env->allocator, &map);
  return st;
}

int lp_get_dual_norms(Environment *env, vrnlp *lp, double *norms, int *heads, int *count) {
  StartRecord *s = lp->start;
  int n = s ? s->ndnorm : 0;
  if (count) *count = n;
  if (n > 0 && norms) std::memcpy(norms, s->dnorm, static_cast<size_t>(n) * sizeof(double));
  if (n > 0 && heads) std::memcpy(heads, s->dnorm_head, static_cast<size_t>(n) * sizeof(int));
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(n));
  return 0;
}

int lp_get_primal_norms(Environment *env, vrnlp *lp, double *cnorm, double *rnorm, int *count) {
  if (count) *count = 0;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  StartRecord *s = lp->start;
  if (!s || !s->cnorm || !s->rnorm) return 1264;
  if (count) *count = s->npnorm;
  if (cnorm && s->npnorm > 0) std::memcpy(cnorm, s->cnorm, static_cast<size_t>(s->npnorm) * sizeof(double));
  if (rnorm && lp->data->nrows > 0)
    std::memcpy(rnorm, s->rnorm, static_cast<size_t>(lp->data->nrows) * sizeof(double));
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(s->npnorm + lp->data->nrows));
  return 0;
}

int lp_can_get_basis(Environment *env, vrnlp *lp, int *status) {
  int st = env_check(env, lp);
  if (status) *status = st;
  return st == 0 ? lp_has_basis(lp) : 0;
}

int lp_transfer_basis(Environment *env, vrnlp *src, vrnlp *dst) {
  if (!lp_is_valid(src) || !lp_is_valid(dst)) return VRNERR_NO_PROBLEM;
  if (!src->start) return ISTAT_NO_START_RECORD;
  int st = lp_prepare_query(env, dst);
  if (st) return st;
  ProblemData *s = src->data, *d = dst->data;
  if (s->nrows != d->nrows || s->ncols != d->ncols) return ISTAT_START_SIZE_MISMATCH;
  StartRecord *a = src->start;
  if ((st = lp_alloc_start_record(env, dst))) return st;
  StartRecord *b = dst->start;
  int m = d->nrows, n = d->ncols;
  WorkCounter *wc = env_counter(env);
  auto rf = [](const vrnlp *lp, int i) {
    return lp_is_scaled(lp) && lp->data->rowscale_applied ? lp->data->rowscale_applied[i] : 1.0;
  };
  auto cf = [](const vrnlp *lp, int j) {
    return lp_is_scaled(lp) && lp->data->colscale_applied ? lp->data->colscale_applied[j] : 1.0;
  };
  if (lp_has_basis(src)) {
    if (alloc_pair(env, &b->rstat, d->rowspace, &b->cstat, d->colspace)) return VRNERR_NO_MEMORY;
    std::memcpy(b->rstat, a->rstat, static_cast<size_t>(m) * sizeof(int));
    std::memcpy(b->cstat, a->cstat, static_cast<size_t>(n) * sizeof(int));
    clk_charge(wc, static_cast<uint64_t>(m + n));
  }
  if (lp_has_primal_start(src)) {
    if (alloc_pair(env, &b->rowact, d->rowspace, &b->x, d->colspace)) return VRNERR_NO_MEMORY;
    for (int i = 0; i < m; ++i) b->rowact[i] = (rf(src, i) / rf(dst, i)) * a->rowact[i];
    for (int j = 0; j < n; ++j) b->x[j] = (cf(dst, j) / cf(src, j)) * a->x[j];
    clk_charge(wc, 3u * static_cast<uint64_t>(m + n));
  }
  if (lp_has_dual_start(src)) {
    if (alloc_pair(env, &b->pi, d->rowspace, &b->dj, d->colspace)) return VRNERR_NO_MEMORY;
    for (int i = 0; i < m; ++i) b->pi[i] = (rf(dst, i) / rf(src, i)) * a->pi[i];
    for (int j = 0; j < n; ++j) b->dj[j] = (cf(src, j) / cf(dst, j)) * a->dj[j];
    clk_charge(wc, 3u * static_cast<uint64_t>(m + n));
  }
  if (lp_has_dual_norms(src)) lp_copy_dual_norms(env, dst, a->dnorm, a->dnorm_head, a->ndnorm);
  if (lp_has_primal_norms(src) && a->npnorm <= n) lp_copy_primal_norms(env, dst, a->cnorm, a->rnorm, a->npnorm);
  lp_invalidate(env, dst, LPCHG_START, wc);
  return 0;
}
