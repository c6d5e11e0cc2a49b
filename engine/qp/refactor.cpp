// refactor: refactorization of the QP simplex's basis and the recovery from
// a singular basis by a return to the checkpoint basis.
//
// On a problem that holds a QpSimplexState the factorization repairs nothing:
// a singular basis counts in the BasisHeader (nrepairs) and answers 9002, and
// a factor update that would refactor leaves the entering column in the head
// and answers ISTAT_REFACTOR_WANTED.  The QP simplex then factors through
// qp_refactor_basis, which after a singular basis first switches the factor to
// extended precision (unless hidden parameter 1093 fixes the precision), puts
// back the checkpoint basis (the statuses of the P primal pair columns, each
// pair's other member the complement), drops the column that entered right
// after the checkpoint (mark 32) and factors once more; a second singular
// basis is final (1256).  Every refactorization recomputes the basic values
// from the working data; a replaced basis also gets its phase, basic bounds
// and objective anew.
#include "qp/state.h"

#include <cstring>

#include "lu/lu.h"
#include "qp/qp.h"
#include "qp/pricing.h"

namespace {

// The factor's copy of its factored flag, in the factor's own variant.
void keep_factored_flag(vrnlp *kkt) {
  const LuFactor *f = kkt->factor;
  if (!f) return;
  if (f->positions32) {
    if (f->extended)
      lu_keep_factor_q_dim(kkt);
    else
      lu_keep_factor_d_dim(kkt);
  } else {
    if (f->extended)
      lu_keep_factor_q_nnz(kkt);
    else
      lu_keep_factor(kkt);
  }
}

// The factorization may have sorted the basis head (its periodic head sort,
// unless hidden parameter 1120 is negative): the basis positions follow.
void sync_positions(vrnlp *kkt) {
  QpSimplexState *st = qp_state_of(kkt);
  const int32_t *head = kkt->solinfo->head;
  const int rows = kkt->data->nrows;
  for (int p = 0; p < rows; ++p) st->basis_pos[head[p]] = p;
}

// Basic values from the working data: B x_B = the basic right-hand side.
void recompute_basic_values(vrnlp *kkt, WorkCounter *wc) {
  BasisHeader *bh = kkt->basis_header;
  qp_compute_basic_rhs(kkt, bh->xb, wc);
  lu_ftran_dense_of_variant(kkt->factor, kkt->solinfo->xbasic, bh->xb, wc);
  // The primal error estimate measures what the updates since the last
  // recomputation may have drifted; values solved afresh carry none of it.
  // (Kept across a long run it reached 0.5 on a node QP of enigma, above the
  // violations the pivot step must still see.)
  bh->error_primal = 0;
}

// The pricing data after a refactorization: the heap pricing keeps going
// while the updated entering columns stayed sparse enough, else the pricing
// becomes full for the rest of the pass.
void refresh_pricing(vrnlp *kkt, WorkCounter *wc) {
  QpSimplexState *st = qp_state_of(kkt);
  if (st->pricing_mode >= 1.0) return;
  const double limit = 0.15 * static_cast<double>(kkt->solinfo->itcnt) * static_cast<double>(kkt->data->nrows);
  if (static_cast<double>(st->ftran_total) <= limit) {
    qp_rebuild_infeasibilities(kkt, wc);
  } else {
    st->pricing_mode = 1.0;
  }
}

}  // namespace

void qp_store_checkpoint(vrnlp *kkt, int entering) {
  QpSimplexState *st = qp_state_of(kkt);
  const SolutionInfo *si = kkt->solinfo;
  std::memcpy(st->checkpoint_status, si->cstat, sizeof(int32_t) * static_cast<size_t>(st->pairs));
  st->checkpoint_iteration = si->itcnt;
  st->checkpoint_entering = entering;
  st->reset_count = 0;
}

void qp_return_to_checkpoint(Environment *env, vrnlp *kkt) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  const ProblemData *d = kkt->data;
  const int P = st->pairs, D = st->dual_offset, E = st->ncols, rows = d->nrows;
  int32_t *mark = bh->colmark;
  // 1. Statuses: the checkpoint's for the pair columns, the complement for
  // their partners; the row duals keep theirs.
  for (int k = 0; k < P; ++k) {
    si->cstat[k] = st->checkpoint_status[k];
    si->cstat[D + k] = si->cstat[k] == 1 ? 3 : 1;
  }
  // 2. Head and positions in ascending column order.
  int p = 0;
  for (int j = 0; j < E; ++j) {
    if (si->cstat[j] == 1 && p < rows) {
      si->head[p] = j;
      st->basis_pos[j] = p++;
    } else {
      st->basis_pos[j] = -1;
    }
  }
  // 3 - 6. No pending pair, the saved offset, no perturbation or shift.
  st->pending_pair = -1;
  bh->saved_objoffset = st->saved_objoffset;
  st->perturbation.shift_count = 0;
  st->perturbation.shift_limit = QP_SHIFT_UNLIMITED;
  st->perturbation.perturbed = 0;
  st->unremoved_primal = 0;
  st->unremoved_dual = 0;
  st->removal_count = 0;
  std::memset(st->primal_flags, 0, static_cast<size_t>(P));
  std::memset(st->dual_flags, 0, static_cast<size_t>(P));
  std::memcpy(st->work_lb, d->lb, sizeof(double) * static_cast<size_t>(E));
  std::memcpy(st->work_ub, d->ub, sizeof(double) * static_cast<size_t>(E));
  std::memcpy(st->work_rhs, d->rhs, sizeof(double) * static_cast<size_t>(rows));
  // 7. Marks: rejections end, fixed columns are marked whatever they were.
  st->rejected_count = 0;
  for (int j = 0; j < E; ++j) {
    if (mark[j] == 33) mark[j] = 0;
    if (d->ub[j] - d->lb[j] < 1e-10) mark[j] = 2;
  }
  // 8. The column that entered right after the checkpoint is dropped.
  if (st->checkpoint_entering >= 0) {
    mark[st->checkpoint_entering] = 32;
    st->checkpoint_entering = -1;
  }
  // 9. Count the return.
  st->reset_count += 1;
  st->checkpoint_iteration = si->itcnt;
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(E) + 3 * static_cast<uint64_t>(rows));
}

int qp_refactor_basis(Environment *env, vrnlp *kkt) {
  WorkCounter *wc = env ? env_counter(env) : clk_get_default_counter();
  if (!env) env = kkt->root_env;
  QpSimplexState *st = qp_state_of(kkt);
  BasisHeader *bh = kkt->basis_header;
  int status = spx_factor_basis(env, kkt, &bh->markowitz, 1, nullptr, bh->singtol);
  keep_factored_flag(kkt);
  bool returned = false;
  if (status == ISTAT_BASIS_REPAIRED) {
    if (env->lp_params->extended_factor == 0 && kkt->factor && !kkt->factor->extended) {
      status = lu_alloc_factor_extended(env, kkt);
      if (status) return status;
    }
    qp_return_to_checkpoint(env, kkt);
    returned = true;
    status = spx_factor_basis(env, kkt, &bh->markowitz, 1, nullptr, bh->singtol);
    keep_factored_flag(kkt);
    if (status == ISTAT_BASIS_REPAIRED) return VRNERR_SINGULAR;
  }
  if (status) return status;
  sync_positions(kkt);
  recompute_basic_values(kkt, wc);
  if (returned) qp_select_phase(env, kkt, 1, st->feas_tol);
  refresh_pricing(kkt, wc);
  return 0;
}

int qp_refactor_and_recompute(Environment *env, vrnlp *kkt) {
  if (!env) env = kkt->root_env;
  QpSimplexState *st = qp_state_of(kkt);
  BasisHeader *bh = kkt->basis_header;
  SolutionInfo *si = kkt->solinfo;
  WorkCounter *wc = env_counter(env);
  const bool counted = si->itcnt > 0;
  if (!lp_has_factor(kkt) || (counted && lu_update_count_of_variant(kkt->factor) > 0)) {
    int status = spx_factor_basis(env, kkt, &bh->markowitz, counted ? 1 : 0, nullptr, bh->singtol);
    if (status == ISTAT_BASIS_REPAIRED) return VRNERR_SINGULAR;
    if (status) return status;
    sync_positions(kkt);
  }
  recompute_basic_values(kkt, wc);
  qp_select_phase(env, kkt, 1, st->feas_tol);
  refresh_pricing(kkt, wc);
  return 0;
}

int qp_update_factor(Environment *env, vrnlp *kkt) {
  int status = spx_update_factor(env, kkt);
  if (status == ISTAT_REFACTOR_WANTED) status = qp_refactor_basis(env, kkt);
  return status;
}
