// lu_driver_impl: the factorization driver and its front (template).
//
// The driver runs the square kernel on the basis head and recovers from what it
// reports: one compression retry with both file multipliers at 1.1 after memory
// shortage, the dense kernel switched off after its memory shortage, a raised
// Markowitz threshold after instability (the growth test dropped at the cap),
// and up to ten repairs of a singular basis (each replacing the unpivoted
// columns by slacks or artificial columns).  The front widens a factor with
// 32-bit positions to 64-bit positions when a position would overflow and
// factors again.
#pragma once

#include "simplex/bias.h"
#include "lpopt/doptutil.h"
#include "runtime/error.h"
#include "problem/load.h"
#include "lu/lu_kernel_impl.h"
#include "lu/lu_object_impl.h"
#include "runtime/message.h"
#include "lpopt/dualopt.h"
#include "simplex/dprice.h"
#include "simplex/factor_repair.h"
#include "simplex/poptutil.h"
#include "simplex/pprice.h"
#include "simplex/price.h"
#include "simplex/simputil.h"

namespace luk {

inline vrnchannel *warning_channel(Environment *env) { return env ? env->channel_ptr[1] : nullptr; }
inline bool display_on(Environment *env) { return env && env->lp_params && env->lp_params->simdisplay != 0; }

// After a factorization that succeeded: counts it in the basis header and
// starts the pricing bias of the simplex state the problem holds afresh.
inline void count_factor_and_renew_bias(vrnlp *lp, BasisHeader *bh, WorkCounter *wc) {
  if (bh) bh->factor_count += 1;
  if (lp->primal_state)
    spx_init_primal_bias(&lp->primal_state->bias, lp, wc);
  else if (lp->dual_state)
    spx_init_dual_bias(&lp->dual_state->bias, lp, wc);
}

// The driver body (lu_factor_basis_d_nnz and its twins).  9023 is returned to
// the front, which decides about the position width.
template <class Tr>
int factor_basis(Environment *env, vrnlp *lp, double *markowitz, int repair, double *ratio_out, double tolerance) {
  WorkCounter *wc = counter_of(env);
  ProblemData *d = lp->data;
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  if (!si || !si->head) return 1262;  // no basis to factor
  const double rmult0 = d->rfilemul, cmult0 = d->cfilemul;
  bool compressed_already = false;
  int64_t repairs = 0;
  bool threshold_changed = false;
  double growth = 1e60;
  int *block = nullptr, *row_done = nullptr, *col_done = nullptr;
  int st = 0;
  FactorOf<Tr> *f = nullptr;
  int m = d->nrows;
  auto kernel = [&]() {
    return factor_square<Tr>(env, lp, si->head, m, &block, &row_done, *markowitz, tolerance, growth, &col_done, 0,
                             nullptr, ratio_out, &d->cfilemul, &d->rfilemul);
  };
  auto raise_threshold = [&](bool growth_rule) {
    double old = *markowitz;
    lu_raise_markowitz_threshold(markowitz);
    if (si->itcnt != 0 && *markowitz - old > 0.01) threshold_changed = true;
    if (growth_rule && *markowitz == old) growth = 0;
  };
  if (!lp->factor || lp->factor->dim != m) {
    st = alloc_factor<Tr>(env, lp);
    if (st) goto done;
  }
  f = body<Tr>(lp->factor);
  // 4. Prepare.
  spx_clear_rejected_marks(lp, wc);
  if (bh) {
    bh->feastol_used = 0;
    bh->opttol_used = 0;
  }
  f->prev_updates = f->updates;
  eta_clear<Tr>(&f->etas);
  f->updates = 0;
  if (env->lp_params->hidden_1120 >= 0 && si->dual_superbasics.count == 0 &&
      static_cast<double>(si->itcnt - f->refresh_mark) > 0.1 * f->dim + 50) {
    spx_sort_basis_head(lp, reinterpret_cast<int *>(f->work_e), reinterpret_cast<double *>(f->work_step), wc);
    f->refresh_mark = si->itcnt;
  }
  // 5. The first attempt.
  st = kernel();
  if (st == 0 || st == 13 || st == 25) goto done;
  // 6. Recovery.
  for (;;) {
    bool retry = true;
    if (st == 11 || st == ERR_THREAD_ABORTED || st == LU_STATUS_POSITION_OVERFLOW) break;
    if (st == kNoMemory) {
      if (compressed_already) break;
      if (d->rfilemul == rmult0 && d->cfilemul == cmult0 && d->rfilemul > 1.1) {
        msg_printf(env, warning_channel(env), "Compressing row and column files.\n");
        compressed_already = true;
        d->rfilemul = 1.1;
        d->cfilemul = 1.1;
        f->compressed = 1;
      } else {
        break;
      }
    } else if (st == LU_STATUS_NO_DENSE_MEMORY) {
      msg_printf(env, warning_channel(env), "Not enough memory for dense factorization.\n");
      f->dense_threshold = 10.0;
    } else if (st == LU_STATUS_UNSTABLE) {
      raise_threshold(true);
    } else {
      if (lp->qp_simplex_state) {
        if (bh) bh->nrepairs += 1;
        st = LU_STATUS_REPAIRED;
        break;
      }
      if (repairs == 0 && repair == 1 && bh) {
        if (bh->nrepairs >= bh->singlim) {
          bh->nrepairs += 1;
          break;
        }
        bh->nrepairs += 1;
        raise_threshold(false);
        if (display_on(env)) msg_printf(env, warning_channel(env), "Repairing basis singularity.\n");
      }
      int rs = spx_repair_singular_basis(env, lp, row_done, col_done, repair);
      if (rs) {
        st = rs;
        break;
      }
      repairs += 1;
    }
    if (retry) {
      st = kernel();
      if (st == 0 || repairs >= 10) {
        if (repairs > 0) clk_charge(wc, static_cast<uint64_t>(repairs));
        break;
      }
      if (st == 25 || st == 13) break;
    }
  }
  // 7. The threshold message.
  if (threshold_changed) {
    if (lp->dual_state) spx_mark_bias_stale(&lp->dual_state->bias);
    if (display_on(env)) msg_printf(env, warning_channel(env), "Markowitz threshold set to %g\n", *markowitz);
  }
done:
  if (block) mem_free(env->allocator, static_cast<void *>(&block));
  if (st == 0) {
    if (repairs > 0) st = LU_STATUS_REPAIRED;
    count_factor_and_renew_bias(lp, bh, wc);
  }
  if (lp->factor) {
    FactorOf<Tr> *g = body<Tr>(lp->factor);
    g->spike_vec.count = 0;
    g->u_row_vec.count = 0;
    g->u_row_position = -1;
  }
  return st;
}

// The front of lu_factor_basis over a narrow (32-bit) and a wide (64-bit)
// variant: 9023 of a narrow factor replaces it by a wide one and factors again;
// 9023 of a wide factor is 1001.
template <class Narrow, class Wide>
int factor_basis_front(Environment *env, vrnlp *lp, double *markowitz, int repair, double *ratio_out,
                       double tolerance) {
  for (;;) {
    int narrow = 1;
    if (lp->factor)
      narrow = lp->factor->positions32;
    else
      narrow = env->lp_params->hidden_1133 <= 0;
    int st = narrow ? factor_basis<Narrow>(env, lp, markowitz, repair, ratio_out, tolerance)
                    : factor_basis<Wide>(env, lp, markowitz, repair, ratio_out, tolerance);
    if (st != LU_STATUS_POSITION_OVERFLOW) return st;
    if (!narrow) return kNoMemory;
    free_factor<Narrow>(env, lp);
    int ws = alloc_factor<Wide>(env, lp);
    if (ws) return ws;
  }
}

}  // namespace luk
