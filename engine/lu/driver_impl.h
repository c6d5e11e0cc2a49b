// driver_impl: the factorization driver and its front (template).
//
// The driver runs the square kernel on the basis head and recovers from what it
// reports: one compression retry with both file multipliers at 1.1 after memory
// shortage, the dense kernel switched off after its memory shortage, a raised
// Markowitz threshold after instability (the growth test dropped at the cap),
// and up to ten repairs of a singular basis.  A repair (each unpivoted column
// replaced by a slack or an artificial column, the simplex's records kept in
// step) is the caller's: the driver stops with ISTAT_LU_FOLLOW_UP, the kernel's
// marks in the report, and goes on with the next kernel call when it is called
// again with the report and the repair's status.  With simplex records on the
// problem, or a head sort due, it stops likewise once before the first kernel
// call, so that the caller ends its pivot rejections and sorts the head first.
// The front widens a factor with 32-bit positions to 64-bit positions when a
// position would overflow and factors again.
#pragma once

#include "runtime/runtime.h"
#include "problem/problem.h"
#include "lu/kernel_impl.h"
#include "lu/object_impl.h"

namespace luk {

inline vrnchannel *warning_channel(Environment *env) { return env ? env->channel_ptr[1] : nullptr; }
inline bool display_on(Environment *env) { return env && env->lp_params && env->lp_params->simdisplay != 0; }

// After a factorization that succeeded: counts it in the basis header and asks
// the caller to start the pricing bias of its simplex state afresh.
inline void count_factor(BasisHeader *bh, LuReport *report) {
  if (bh) bh->factor_count += 1;
  if (report) report->renew_bias = 1;
}

// The driver body (lu_factor_basis_d_nnz and its twins).  9023 is returned to
// the front, which decides about the position width.  ISTAT_LU_FOLLOW_UP: the
// driver stopped for the caller's part (report->run holds where it stands).
template <class Tr>
int factor_basis(Environment *env, vrnlp *lp, double *markowitz, int repair, double *ratio_out, double tolerance,
                 LuReport *report) {
  WorkCounter *wc = counter_of(env);
  ProblemData *d = lp->data;
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  LuFactorRun alone{};
  LuFactorRun &run = report ? report->run : alone;
  const int m = d->nrows;
  int st = 0;
  auto kernel = [&]() {
    return factor_square<Tr>(env, lp, si->head, m, &run.block, &run.row_done, *markowitz, tolerance, run.growth,
                             &run.col_done, 0, nullptr, ratio_out, &d->cfilemul, &d->rfilemul);
  };
  auto raise_threshold = [&](bool growth_rule) {
    double old = *markowitz;
    lu_raise_markowitz_threshold(markowitz);
    if (si->itcnt != 0 && *markowitz - old > 0.01) run.threshold_changed = 1;
    if (growth_rule && *markowitz == old) run.growth = 0;
  };
  // 8. The end: the kernel's scratch, the status, the count and the kept vectors.
  auto finish = [&](int status) {
    if (run.block) mem_free(env->allocator, static_cast<void *>(&run.block));
    if (status == 0) {
      if (run.repairs > 0) status = ISTAT_BASIS_REPAIRED;
      count_factor(bh, report);
    }
    if (lp->factor) {
      FactorOf<Tr> *g = body<Tr>(lp->factor);
      g->spike_vec.count = 0;
      g->u_row_vec.count = 0;
      g->u_row_position = -1;
    }
    run = LuFactorRun{};
    return status;
  };
  // 7. Leaving the recovery: the threshold message.
  auto leave = [&](int status) {
    if (run.threshold_changed) {
      if (report) report->bias_stale += 1;
      if (display_on(env)) msg_printf(env, warning_channel(env), "Markowitz threshold set to %g\n", *markowitz);
    }
    return finish(status);
  };
  if (run.step == 0) {
    if (!si || !si->head) return 1262;  // no basis to factor
    run.row_mult = d->rfilemul;
    run.col_mult = d->cfilemul;
    run.growth = 1e60;
    if (!lp->factor || lp->factor->dim != m) {
      st = alloc_factor<Tr>(env, lp);
      if (st) return finish(st);
    }
    FactorOf<Tr> *f = body<Tr>(lp->factor);
    // 4. Prepare: the simplex's pivot rejections end with a refactorization.
    bool stop = false;
    if (report && (lp->primal_state || lp->dual_state)) {
      report->clear_rejections = 1;
      stop = true;
    }
    if (bh) {
      bh->feastol_used = 0;
      bh->opttol_used = 0;
    }
    f->prev_updates = f->updates;
    eta_clear<Tr>(&f->etas);
    f->updates = 0;
    if (report && env->lp_params->basis_head_sort >= 0 && si->dual_superbasics.count == 0 &&
        static_cast<double>(si->itcnt - f->refresh_mark) > 0.1 * f->dim + 50) {
      report->sort_head = 1;
      report->sort_perm = reinterpret_cast<int *>(f->work_e);
      report->sort_scratch = reinterpret_cast<double *>(f->work_step);
      f->refresh_mark = si->itcnt;
      stop = true;
    }
    if (stop) {
      run.step = 1;
      return ISTAT_LU_FOLLOW_UP;
    }
  }
  if (run.step <= 1) {
    // 5. The first attempt.
    run.step = 1;
    st = kernel();
    if (st == 0 || st == 13 || st == 25) return finish(st);
  } else {
    // The caller repaired the basis: factor it again.
    if (report->repair_status) return leave(report->repair_status);
    run.repairs += 1;
    st = kernel();
    if (st == 0 || run.repairs >= 10) {
      if (run.repairs > 0) clk_charge(wc, static_cast<uint64_t>(run.repairs));
      return leave(st);
    }
    if (st == 25 || st == 13) return leave(st);
  }
  // 6. Recovery.
  FactorOf<Tr> *f = body<Tr>(lp->factor);
  for (;;) {
    if (st == 11 || st == ISTAT_THREAD_ABORT || st == ISTAT_CAPACITY_EXCEEDED) return leave(st);
    if (st == kNoMemory) {
      if (run.compressed) return leave(st);
      if (d->rfilemul == run.row_mult && d->cfilemul == run.col_mult && d->rfilemul > 1.1) {
        msg_printf(env, warning_channel(env), "Compressing row and column files.\n");
        run.compressed = 1;
        d->rfilemul = 1.1;
        d->cfilemul = 1.1;
        f->compressed = 1;
      } else {
        return leave(st);
      }
    } else if (st == ISTAT_DENSE_NO_MEMORY) {
      msg_printf(env, warning_channel(env), "Not enough memory for dense factorization.\n");
      f->dense_threshold = 10.0;
    } else if (st == ISTAT_RAISE_MARKOWITZ) {
      raise_threshold(true);
    } else {
      if (lp->qp_simplex_state) {
        if (bh) bh->nrepairs += 1;
        return leave(ISTAT_BASIS_REPAIRED);
      }
      if (run.repairs == 0 && repair == 1 && bh) {
        if (bh->nrepairs >= bh->singlim) {
          bh->nrepairs += 1;
          return leave(st);
        }
        bh->nrepairs += 1;
        raise_threshold(false);
        if (display_on(env)) msg_printf(env, warning_channel(env), "Repairing basis singularity.\n");
      }
      if (!report) return leave(st);  // no caller to repair the basis
      report->repair_wanted = 1;
      report->repair_flag = repair;
      report->row_marks = run.row_done;
      report->col_marks = run.col_done;
      report->repair_status = 0;
      run.step = 2;
      return ISTAT_LU_FOLLOW_UP;
    }
    st = kernel();
    if (st == 0 || run.repairs >= 10) {
      if (run.repairs > 0) clk_charge(wc, static_cast<uint64_t>(run.repairs));
      return leave(st);
    }
    if (st == 25 || st == 13) return leave(st);
  }
}

// The front of lu_factor_basis over a narrow (32-bit) and a wide (64-bit)
// variant: 9023 of a narrow factor replaces it by a wide one and factors again;
// 9023 of a wide factor is 1001.
template <class Narrow, class Wide>
int factor_basis_front(Environment *env, vrnlp *lp, double *markowitz, int repair, double *ratio_out,
                       double tolerance, LuReport *report) {
  for (;;) {
    int narrow = 1;
    if (lp->factor)
      narrow = lp->factor->positions32;
    else
      narrow = env->lp_params->factor_wide_positions <= 0;
    int st = narrow ? factor_basis<Narrow>(env, lp, markowitz, repair, ratio_out, tolerance, report)
                    : factor_basis<Wide>(env, lp, markowitz, repair, ratio_out, tolerance, report);
    if (st != ISTAT_CAPACITY_EXCEEDED) return st;
    if (!narrow) return kNoMemory;
    free_factor<Narrow>(env, lp);
    int ws = alloc_factor<Wide>(env, lp);
    if (ws) return ws;
  }
}

}  // namespace luk
