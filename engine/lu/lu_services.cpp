// lu_services: neutral answers of the simplex, LP-driver and QP services that
// the basis factorization calls, kept in this one place until their owning units
// define them (the declarations are in simputil.h, price.h, bias.h, pprice.h,
// poptutil.h, doptutil.h, qpfactor.h and superbas.h).  They are weak
// definitions, so that an owner's own definition replaces them.  Each answer
// does the least its contract allows: the data operations that the
// factorization depends on (artificial columns, superbasic lists, the threshold
// raise, the bias type change, the basic right-hand side and basic bounds)
// follow their contracts; the pricing and row-copy maintenance does nothing;
// the refactor entries factor the basis (switching to extended precision
// after a repaired basis).
#include <cmath>
#include <cstring>

#include "simplex/bias.h"
#include "lpopt/doptutil.h"
#include "runtime/env.h"
#include "problem/load.h"
#include "lu/lu.h"
#include "runtime/mem.h"
#include "runtime/param.h"
#include "simplex/poptutil.h"
#include "simplex/pprice.h"
#include "simplex/price.h"
#include "qp/qpfactor.h"
#include "simplex/simputil.h"
#include "simplex/superbas.h"

#define NEUTRAL __attribute__((weak))

// ---- simplex engine

NEUTRAL double spx_raise_markowitz_threshold(double *threshold) {
  double old = *threshold;
  if (old < 0.1)
    *threshold = 0.1;
  else
    *threshold = old + 0.1 > 0.99999 ? 0.99999 : old + 0.1;
  return old;
}

NEUTRAL int spx_add_artificial_column(vrnlp *lp, int row) {
  ProblemData *d = lp->data;
  int j = d->ncols_total;
  d->slackrow[j - d->ncols_ext] = row;
  d->slackcoef[j - d->ncols_ext] = 1.0;
  d->ncols_total = j + 1;
  if (lp->solinfo && lp->solinfo->cstat) lp->solinfo->cstat[j] = 0;
  return j;
}

NEUTRAL void spx_remove_artificial_columns(vrnlp *lp) { lp->data->ncols_total = lp->data->nlogical_end; }

NEUTRAL void spx_clear_rejected_marks(vrnlp *, WorkCounter *) {}
NEUTRAL void spx_invalidate_row_copy(vrnlp *lp) {
  if (lp && lp->row_copy) lp->row_copy->valid = 0;
}
NEUTRAL void spx_row_copy_add_column(vrnlp *, int, WorkCounter *) {}
NEUTRAL void spx_row_copy_remove_column(vrnlp *, int, WorkCounter *) {}
NEUTRAL void spx_refresh_dual_keys(vrnlp *, WorkCounter *) {}
NEUTRAL void spx_reset_primal_weights(vrnlp *, WorkCounter *) {}

NEUTRAL void spx_mark_bias_stale(PricingBias *bias) {
  if (!bias) return;
  if (bias->type == 1)
    bias->type = 6;
  else if (bias->type == 2)
    bias->type = 7;
  else if (bias->type != 4)
    bias->type = 5;
}
NEUTRAL void spx_init_primal_bias(PricingBias *, vrnlp *, WorkCounter *) {}
NEUTRAL void spx_init_dual_bias(PricingBias *, vrnlp *, WorkCounter *) {}
NEUTRAL void spx_update_dual_bias(PricingBias *, vrnlp *, WorkCounter *) {}

NEUTRAL int spx_superbasic_find(const SuperbasicList *list, int key) {
  for (int i = 0; i < list->count; ++i)
    if (list->keys[i] == key) return i;
  return -1;
}

NEUTRAL void spx_superbasic_remove_at(SuperbasicList *list, int position) {
  int last = list->count - 1;
  list->keys[position] = list->keys[last];
  list->values[position] = list->values[last];
  list->count = last;
}

NEUTRAL int spx_superbasic_set(Environment *env, SuperbasicList *list, int key, double value) {
  int at = spx_superbasic_find(list, key);
  if (at >= 0) {
    list->values[at] = value;
    return 0;
  }
  if (list->count >= list->capacity) {
    int cap = list->capacity > 0 ? 2 * list->capacity : 16;
    void *k = list->keys ? mem_realloc(env->allocator, list->keys, sizeof(int32_t) * cap)
                         : mem_alloc(env->allocator, sizeof(int32_t) * cap);
    if (!k) return 1001;
    list->keys = static_cast<int32_t *>(k);
    void *v = list->values ? mem_realloc(env->allocator, list->values, sizeof(double) * cap)
                           : mem_alloc(env->allocator, sizeof(double) * cap);
    if (!v) return 1001;
    list->values = static_cast<double *>(v);
    list->capacity = cap;
  }
  list->keys[list->count] = key;
  list->values[list->count] = value;
  list->count += 1;
  return 0;
}

// The factorization with repairs allowed, at the BasisHeader's threshold.  A
// basis that needed repairs is factored again in extended precision while
// hidden parameter 1093 is 0 (above 0 factors are extended from the start,
// below 0 they never are); there is no way back to double values.  The second
// factorization's 0 is reported as 9002: the basis was changed.
static int refactor(Environment *env, vrnlp *lp) {
  BasisHeader *bh = lp->basis_header;
  int st = lu_factor_basis(env, lp, &bh->markowitz, 1, nullptr, bh->singtol);
  if (st == LU_STATUS_REPAIRED && env && env->lp_params->hidden_1093 == 0 && lp->factor && !lp->factor->extended) {
    int as = lu_alloc_factor_extended(env, lp);
    if (as) return as;
    st = lu_factor_basis(env, lp, &bh->markowitz, 1, nullptr, bh->singtol);
    if (st == 0) st = LU_STATUS_REPAIRED;
  }
  return st;
}

NEUTRAL int spx_refactor_primal(Environment *env, vrnlp *lp) { return refactor(env, lp); }

NEUTRAL void spx_compute_basic_rhs(vrnlp *lp, double *out, WorkCounter *) {
  ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const int m = d->nrows;
  for (int i = 0; i < m; ++i) out[i] = d->rhs ? d->rhs[i] : 0.0;
  if (!si || !si->cstat) return;
  auto subtract = [&](int j, double x) {
    if (x == 0) return;
    if (j < d->ncols_ext) {
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) out[d->matind[q]] -= x * d->matval[q];
    } else {
      out[d->slackrow[j - d->ncols_ext]] -= x * d->slackcoef[j - d->ncols_ext];
    }
  };
  for (int j = 0; j < d->ncols_ext; ++j) {
    if (si->cstat[j] == 0) subtract(j, d->lb[j]);
    if (si->cstat[j] == 2) subtract(j, d->ub[j]);
  }
  for (int q = 0; q < si->primal_superbasics.count; ++q)
    subtract(si->primal_superbasics.keys[q], si->primal_superbasics.values[q]);
}

// ---- LP optimizer drivers

NEUTRAL int opt_refactor_and_recompute(Environment *env, vrnlp *lp) { return refactor(env, lp); }

NEUTRAL void opt_load_basic_costs_bounds(vrnlp *lp, const double *lower, const double *upper, WorkCounter *) {
  ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  if (!si || !si->head) return;
  for (int k = 0; k < d->nrows; ++k) {
    int j = si->head[k];
    bool structural = j < d->ncols_ext;
    if (si->work_a) si->work_a[k] = structural && d->obj ? d->obj[j] * d->objsen : 0.0;
    if (si->work_b) si->work_b[k] = structural ? lower[j] : 0.0;
    if (si->work_c) si->work_c[k] = structural ? upper[j] : 1e20;
  }
}

// ---- QP optimizer

NEUTRAL int qp_refactor_basis(Environment *env, vrnlp *lp) { return refactor(env, lp); }
