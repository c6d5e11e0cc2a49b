// record_setup: the presolve record's set-up from a problem — the settings,
// the working model loaded, the quadratic objective and its plan, the SOS
// sets, the indicators, the protected columns, the pool and the reference
// solution.
#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
#include "presolve/quadratic/plan.h"
#include "presolve/quadratic/quadratic.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/cone_record.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"
#include "presolve/setup/setup.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "chol/chol.h"
#include "problem/problem.h"
#include "files/files.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// The cone part of the record: allocated, then the analysed constraints
// loaded into the working model as cones; the objective constant and the
// changes of the linear objective the cones move out are taken over.
int load_cone_record(Environment *env, vrnlp *lp, PresolveRecord *r, PresolveQuadPlan *plan) {
  ConeAnalysis *an = plan->reform;
  r->qc_duals = plan->qc_duals;
  r->cones = static_cast<ConeRecord *>(mem_calloc(env->allocator, 1, sizeof(ConeRecord)));
  if (!r->cones) return 1001;
  r->cones->num_qconstrs_at_setup = plan->num_qconstrs;
  r->cones->flags1100 = env->lp_params->cone_presolve_flags;
  r->cones->objective_cone = -1;
  const int cap = std::max(r->col_cap, 1);
  if (!r->col_flags) r->col_flags = static_cast<uint32_t *>(mem_calloc(env->allocator, static_cast<size_t>(cap), sizeof(uint32_t)));
  if (!r->col_flags) return 1001;
  const int n = r->orig_cols;
  if (int st = pre_qc_services.load_cones_into_presolve(env, r, an)) return st;
  r->offset += r->obj_sense * an->obj_constant;
  if (an->obj_adjust)
    for (int j = 0; j < n && j < lp->data->ncols; ++j) {
      r->obj[j] += r->obj_sense * an->obj_adjust[j];
      r->obj_mag[j] = std::max(r->obj_mag[j], std::fabs(r->obj[j]));
    }
  clk_charge(r->counter, 2u * static_cast<uint64_t>(n) + 4u);
  return 0;
}

}  // namespace

int pre_setup_presolve(Environment *env, vrnlp *lp, int method, PresolveLpSolve reference_solve) {
  if (lp_is_mip(lp)) return 1017;
  const bool quadratic = lp_is_qp(lp) && !lp_is_qcp(lp);
  int q_strict = 0, q_convex = 0;
  bool factor_form = false, indefinite_form = false;
  // Quadratic constraints go into the record as cones, by the cone analysis
  // the plan keeps until the load.
  PresolveQuadPlan cone_plan = {};
  bool cones = false;
  if (lp_is_qp(lp) || lp_is_qcp(lp)) {
    // The checks and choices for the quadratic parts run (an objective that
    // may not be presolved is refused with its messages).  A quadratic
    // objective kept as it is (by columns, or its diagonal) goes through the
    // passes with the linear data, as does one rewritten through its
    // Cholesky factor or its indefinite factor (new columns with a diagonal
    // Q, defined by new rows); quadratic constraints (and the objective of a
    // problem that has them) go as cones.  Product columns are the MIP
    // presolve's: a continuous problem never plans them, and is refused
    // should it.
    PresolveQuadPlan plan;
    PresolveSetupTotals totals = {lp->data->nrows, lp->data->ncols, 0, 0};
    int st = pre_plan_quadratic_parts(env, lp, nullptr, method, &plan, &totals);
    const bool rewritten = plan.q_linearize != 0;
    factor_form = quadratic && plan.q_by_factor;
    indefinite_form = quadratic && plan.q_by_indefinite;
    q_strict = plan.q_strict;
    q_convex = plan.q_convex;
    // A quadratic objective beside the constraints must have become a cone,
    // or have gone whole into the objective's constant and linear part (its
    // terms all on fixed columns).
    cones = !st && lp_is_qcp(lp) && plan.reform && pre_qc_services.load_cones_into_presolve &&
            (plan.reform->objective_entry >= 0 || plan.reform->objective_absorbed ||
             qp_get_num_qpnz(env, lp, nullptr) == 0);
    if (cones) cone_plan = plan;
    else pre_free_quadratic_plan(env, &plan);
    if (st) return st;
    // A problem of a quadratically constrained type that holds no quadratic
    // constraint and no objective entry is the linear program it reads as.
    const bool linear = lp_is_qcp(lp) && plan.num_qconstrs == 0 && !plan.qcp_has_q;
    if (!cones && !linear && (!quadratic || rewritten)) return lp_is_qp(lp) ? 1018 : 1031;
  }
  // The cone analysis goes with every way out of set-up.
  struct PlanGuard {
    Environment *env;
    PresolveQuadPlan *plan;
    ~PlanGuard() { pre_free_quadratic_plan(env, plan); }
  } plan_guard{env, &cone_plan};
  pre_discard_presolve(env, lp);
  PresolveRecord *r = static_cast<PresolveRecord *>(mem_calloc(env->allocator, 1, sizeof(PresolveRecord)));
  if (!r) return 1001;
  lp->presolve = r;
  LpParams *P = env->lp_params;
  ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  r->method = method;
  r->dual_formed = -1;
  r->benders_part_len = -1;
  r->preind = P->preind;
  r->prepass = P->prepass;
  r->reduce = P->reduce;
  r->prelinear = P->prelinear;
  r->aggind = P->aggind;
  r->depind = P->depind;
  r->bndstrenind = env->mip_params ? env->mip_params->bndstrenind : -1;
  // The dual is a choice for the simplex and barrier methods, or when asked
  // for; never for Benders, integer or quadratic problems.
  if (method == 13 || lp_is_mip(lp) || lp_is_qp(lp) || lp_is_qcp(lp))
    r->dual_mode = -1;
  else
    r->dual_mode = (P->predual != 0 || method == 1 || method == 2 || method == 4) ? P->predual : -1;
  r->mask_lp = P->reduction_mask_lp;
  if (method == 13) {
    // A problem decomposed by Benders: the Benders mask words, with the
    // reductions that do not stay inside one block switched off, and the
    // partition that the reductions keep apart.
    const BendersParams *B = env->benders_params;
    uint64_t lp_mask = static_cast<uint64_t>(B->benders_reduction_mask_lp);
    uint64_t mip_mask[2] = {static_cast<uint64_t>(B->benders_reduction_mask_mip),
                            static_cast<uint64_t>(B->benders_reduction_mask_mip2)};
    pre_set_benders_reduction_flags(&lp_mask);
    pre_set_benders_reduction_bits(mip_mask);
    r->mask_lp = static_cast<int64_t>(lp_mask);
    r->mask_mip[0] = mip_mask[0];
    r->mask_mip[1] = mip_mask[1];
    int count = 0;
    const int *part = pre_benders_services.partition ? pre_benders_services.partition(lp, &count) : nullptr;
    if (part && count > 0) {
      r->benders_part = pre_alloc<int>(env, n);
      if (!r->benders_part) {
        pre_discard_presolve(env, lp);
        return 1001;
      }
      for (int j = 0; j < n; ++j) r->benders_part[j] = j < count ? part[j] : 0;
      r->benders_part_len = n;
      clk_charge(env_counter(env), static_cast<uint64_t>(n));
    }
  }
  r->aggfill = P->aggfill;
  r->predual = P->predual;
  r->optimality_target = P->optimalitytarget;
  r->param_1125 = P->forbid_nonconvex;
  r->qtolinind = env->qp_params ? env->qp_params->qtolinind : -1;
  r->param_1126 = env->qp_params ? env->qp_params->qp_reformulation : 1;
  r->param_3031 = env->bar_params ? env->bar_params->block_pivot_shift : 0.0;
  r->eprhs = P->eprhs;
  r->display = P->presolve_outcome_messages;
  r->queue_on = P->presolve_change_queues;
  r->range_merge = P->parallel_row_merge;
  r->orig_rows = m;
  r->orig_struct_rows = m;
  r->row_cap = m;
  r->orig_cols = n;
  r->orig_struct_cols = n;
  r->col_cap = n;
  r->obj_sense = d->objsen < 0 ? -1.0 : 1.0;
  r->q_strict = q_strict;
  r->q_convex = q_convex;
  r->pass_limit = 2100000000;
  r->counter = env_counter(env);
  // The LP presolve runs no parallel tasks: the share without workers.
  r->task_share = pre_build_task_share(env, 1);
  clk_init_stopwatch(&r->clock);
  clk_start_stopwatch(env, &r->clock);

  int64_t nz = 0;
  for (int j = 0; j < n; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
      if (d->matval[k] != 0.0) ++nz;
  r->orig_nz = nz;
  bool ok = (r->maps.row_map = pre_alloc<int>(env, m)) && (r->maps.col_map = pre_alloc<int>(env, n)) &&
            (r->obj = pre_alloc<double>(env, n)) && (r->obj_mag = pre_alloc<double>(env, n)) &&
            (r->lb = pre_alloc<double>(env, n)) && (r->ub = pre_alloc<double>(env, n)) &&
            (r->orig_lb = pre_alloc<double>(env, n)) && (r->orig_ub = pre_alloc<double>(env, n)) &&
            (r->row_lo = pre_alloc<double>(env, m)) && (r->row_hi = pre_alloc<double>(env, m)) &&
            (r->row_mag = pre_alloc<double>(env, m)) &&
            (r->col_beg = pre_alloc<int64_t>(env, n + 1)) && (r->col_ind = pre_alloc<int>(env, nz)) &&
            (r->col_val = pre_alloc<double>(env, nz)) && (r->row_beg = pre_alloc<int64_t>(env, m + 1)) &&
            (r->row_ind = pre_alloc<int>(env, nz)) && (r->row_val = pre_alloc<double>(env, nz)) &&
            (r->row_active = pre_alloc<int>(env, m)) && (r->col_active = pre_alloc<int>(env, n)) &&
            (r->orig_sense = pre_alloc<char>(env, m)) && (r->row_min_act = pre_alloc<double>(env, m)) &&
            (r->row_max_act = pre_alloc<double>(env, m)) && (r->row_min_inf = pre_alloc<int>(env, m)) &&
            (r->row_max_inf = pre_alloc<int>(env, m)) && (r->col_mark = pre_alloc<char>(env, n)) &&
            (r->row_mark = pre_alloc<char>(env, m)) && (r->col_queue = pre_alloc<int>(env, n)) &&
            (r->row_queue = pre_alloc<int>(env, m)) && (r->cur_cols = pre_alloc<int>(env, n)) &&
            (r->cur_rows = pre_alloc<int>(env, m));
  if (!ok || pre_create_pool(env, r, m, n, nz, P->postsolve_pool_fraction)) {
    pre_discard_presolve(env, lp);
    return 1001;
  }
  // Columns.
  int64_t p = 0;
  for (int j = 0; j < n; ++j) {
    r->col_beg[j] = p;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      if (d->matval[k] == 0.0) continue;
      r->col_ind[p] = d->matind[k];
      r->col_val[p] = d->matval[k];
      ++p;
    }
    r->col_active[j] = static_cast<int>(p - r->col_beg[j]);
    r->obj[j] = r->obj_sense * d->obj[j];
    r->obj_mag[j] = std::fabs(r->obj[j]);
    r->lb[j] = d->lb[j] <= -kInf ? -kInf : d->lb[j];
    r->ub[j] = d->ub[j] >= kInf ? kInf : d->ub[j];
    r->orig_lb[j] = r->lb[j];
    r->orig_ub[j] = r->ub[j];
    r->maps.col_map[j] = j;
  }
  r->col_beg[n] = p;
  // Columns the caller protected stay in the presolved problem.
  if (const ProtectedList *pl = lp->protected_cols; pl && pl->cols && pl->count > 0) {
    r->col_protected = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(n > 0 ? n : 1), 1));
    if (!r->col_protected) {
      pre_discard_presolve(env, lp);
      return 1001;
    }
    for (int k = 0; k < pl->count; ++k)
      if (pl->cols[k] >= 0 && pl->cols[k] < n) r->col_protected[pl->cols[k]] = 1;
    clk_charge(r->counter, static_cast<uint64_t>(pl->count));
  }
  // The SOS sets: the record's copy, its map and the members' flags.
  if (d->sos && d->sos->count > 0 && pre_load_sos_sets(env, lp, r)) {
    pre_discard_presolve(env, lp);
    return 1001;
  }
  // The compact indicators: the record's working set; their columns stay.
  if (d->indicators) {
    if (int st = pre_setup_indicators(env, r, static_cast<const IndicatorSet *>(d->indicators), 1)) {
      pre_discard_presolve(env, lp);
      return st;
    }
  }
  // Rows: sides, then the row-wise copy by a counting transpose.
  for (int i = 0; i < m; ++i) {
    double b = d->rhs[i], rg = d->rngval ? d->rngval[i] : 0.0;
    char s = d->sense[i];
    r->orig_sense[i] = s;
    switch (s) {
      case 'L': r->row_lo[i] = -kInf; r->row_hi[i] = b; break;
      case 'G': r->row_lo[i] = b; r->row_hi[i] = kInf; break;
      case 'R':
        if (rg >= 0) { r->row_lo[i] = b; r->row_hi[i] = b + rg; }
        else { r->row_lo[i] = b + rg; r->row_hi[i] = b; }
        break;
      default: r->row_lo[i] = r->row_hi[i] = b; break;
    }
    r->row_mag[i] = std::fabs(b) + (s == 'R' ? std::fabs(rg) : 0.0);
    r->row_active[i] = 0;
    r->maps.row_map[i] = i;
  }
  // The presolved problem may be kept for later calls (and dropped by any
  // model change) only for a pure LP without ranged rows under primal-only or
  // dual-only reductions, with range-row merging off and no dual formed.
  {
    bool ranged = false;
    for (int i = 0; i < m && !ranged; ++i) ranged = d->sense[i] == 'R';
    r->keep_state = r->dual_mode != 1 && P->parallel_row_merge == 0 && r->preind && !ranged && !quadratic && !cones &&
                            lp->probtype != LP_PROB_NODELP && (r->reduce == 1 || r->reduce == 2)
                        ? 1
                        : 0;
  }
  for (int64_t k = 0; k < nz; ++k) ++r->row_active[r->col_ind[k]];
  r->row_beg[0] = 0;
  for (int i = 0; i < m; ++i) r->row_beg[i + 1] = r->row_beg[i] + r->row_active[i];
  {
    int64_t *fill = pre_alloc<int64_t>(env, m);
    if (!fill) {
      pre_discard_presolve(env, lp);
      return 1001;
    }
    for (int i = 0; i < m; ++i) fill[i] = r->row_beg[i];
    for (int j = 0; j < n; ++j)
      for (int64_t k = r->col_beg[j]; k < r->col_beg[j + 1]; ++k) {
        int64_t q = fill[r->col_ind[k]]++;
        r->row_ind[q] = j;
        r->row_val[q] = r->col_val[k];
      }
    mem_free(env->allocator, &fill);
  }
  clk_charge(r->counter, 4u * static_cast<uint64_t>(nz) + 3u * static_cast<uint64_t>(m + n));
  if (quadratic) {
    int st = indefinite_form ? pre_load_quadratic_indefinite_form(env, lp, r)
             : factor_form    ? pre_load_quadratic_factor_form(env, lp, r)
                              : pre_load_quadratic_objective(env, lp, r);
    // The indefinite factor served only the load.
    if (indefinite_form && lp->qp) chol_free_augmented_factor(env, &lp->qp->augmented);
    if (st) {
      pre_discard_presolve(env, lp);
      return st;
    }
  }
  if (cones) {
    if (int st = load_cone_record(env, lp, r, &cone_plan)) {
      pre_discard_presolve(env, lp);
      return st;
    }
  }
  // Queues: every row and column is queued for the first pass.
  for (int j = 0; j < n; ++j) { r->col_mark[j] = 1; r->col_queue[j] = j; }
  for (int i = 0; i < m; ++i) { r->row_mark[i] = 1; r->row_queue[i] = i; }
  r->col_queue_len = n;
  r->row_queue_len = m;
  pre_compute_row_activity_bounds(r);
  // The reference solve is an LP solve: not for a problem with cones.
  int st = cones ? 0 : pre_build_reference_solution(env, lp, r, method, reference_solve);
  if (st) {
    pre_discard_presolve(env, lp);
    return st;
  }
  return 0;
}
