// sep_gomory_frac: Gomory fractional cuts and the lift-and-project state.
//
// For every fractional basic integer column x_k of the optimal node basis the
// tableau row  x_k + sum_{j nonbasic} a_j v_j = beta  (tableau) is an equation
// of the extended space; the kernel's Gomory generator measures each variable
// from the bound its basis status names and rounds.  Before that, a row of
// set-partitioning or set-packing class with a column at 1 (its owner) is
// used to eliminate the owner from the tableau row, the row's other columns
// then being measured from 0.  The candidates are taken by their dual
// penalty scores 100 min(down, up) + max(down, up), best first.
#include "mip/cuts/sep_gomory_frac.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/cuts.h"
#include "mip/cuts/kernel.h"
#include "mip/cuts/sep_lift_project.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/tableau.h"
#include "lpopt/lpopt.h"
#include "mip/branch/variable_select.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"

int cut_create_landp_state(Environment *env, LandpState **out, int64_t call_limit) {
  *out = nullptr;
  auto *s = static_cast<LandpState *>(mem_calloc(env->allocator, 1, sizeof(LandpState)));
  if (!s) return 1001;
  s->lp_time_limit = 1e75;
  s->call_limit = call_limit;
  *out = s;
  return 0;
}

void cut_free_landp_state(Environment *env, LandpState **state_p) {
  if (!state_p || !*state_p) return;
  cut_landp_release_scratch(env, *state_p);
  mem_free_ptr(env->allocator, state_p);
}

namespace {

// The working block of one call.
struct FracWork {
  int32_t *status = nullptr;    // [n + m] basis statuses, modified by the owner rows
  int32_t *owner = nullptr;     // [n + m] owner row of a column, -1 none
  int32_t *head = nullptr;      // [lp rows]
  int32_t *position = nullptr;  // [lp rows] candidates: basis positions
  int32_t *column = nullptr;    // [lp rows] candidates: columns
  double *fraction = nullptr;   // [lp rows] candidates: fractional parts
  double *down = nullptr, *up = nullptr, *score = nullptr;  // [lp rows]
  double *y = nullptr;          // [lp rows] multipliers
};

int alloc_work(Environment *env, FracWork *w, int dim, int m) {
  const size_t D = static_cast<size_t>(std::max(dim, 1)), M = static_cast<size_t>(std::max(m, 1));
  w->status = mem_alloc_n<int32_t>(env, D);
  w->owner = mem_alloc_n<int32_t>(env, D);
  w->head = mem_alloc_n<int32_t>(env, M);
  w->position = mem_alloc_n<int32_t>(env, M);
  w->column = mem_alloc_n<int32_t>(env, M);
  w->fraction = mem_alloc_n<double>(env, M);
  w->down = mem_alloc_n<double>(env, M);
  w->up = mem_alloc_n<double>(env, M);
  w->score = mem_alloc_n<double>(env, M);
  w->y = mem_alloc_n<double>(env, M);
  return (w->status && w->owner && w->head && w->position && w->column && w->fraction && w->down && w->up &&
          w->score && w->y)
             ? 0
             : 1001;
}

void free_work(Environment *env, FracWork *w) {
  mem_free_ptr(env->allocator, &w->status);
  mem_free_ptr(env->allocator, &w->owner);
  mem_free_ptr(env->allocator, &w->head);
  mem_free_ptr(env->allocator, &w->position);
  mem_free_ptr(env->allocator, &w->column);
  mem_free_ptr(env->allocator, &w->fraction);
  mem_free_ptr(env->allocator, &w->down);
  mem_free_ptr(env->allocator, &w->up);
  mem_free_ptr(env->allocator, &w->score);
  mem_free_ptr(env->allocator, &w->y);
}

// Structural nonzeros of context rows [0, rows).
int64_t structural_nonzeros(const SeparationContext *ctx, int rows) {
  int64_t nz = 0;
  for (int i = 0; i < rows; ++i) {
    int64_t e = ctx->row_end[i];
    if (e > ctx->row_beg[i] && ctx->row_ind[e - 1] >= ctx->ncols) --e;
    nz += e - ctx->row_beg[i];
  }
  return nz;
}

}  // namespace

int cut_separate_gomory(Environment *env, vrnlp *, vrnlp *problem, vrnlp *lp, MipObject *mip, MipSearchRecord *state,
                        SeparationContext *ctx, CutPool *pool, int slot, int max_cuts, int64_t max_nnz, int,
                        int root, int32_t *handed_on, int *handed_count, int *out_cuts, int64_t *out_nnz) {
  int produced = 0, handed = 0;
  int64_t nnz_added = 0;
  if (out_cuts) *out_cuts = 0;
  if (out_nnz) *out_nnz = 0;
  if (handed_count) *handed_count = 0;
  if (max_cuts < 1 || max_nnz < 1 || !lp || !ctx) return 0;
  // A node LP with quadratic constraints, or with a quadratic objective
  // (whose basis is the QP solver's, not a simplex basis), gives none.
  if (lp_is_qcp(lp) || lp_is_qp(lp)) return 0;
  if (!lp_is_optimal(lp) || !lp_has_lp_simplex_status(lp)) return 0;
  if (int st = spx_setup_from_basis(env, lp, 1, 1)) return st;
  // The tableau rows combine every row of the LP: a context over the model's
  // rows alone gives way to a private copy of the LP's rows.
  SeparationContext *caller = ctx, *own = nullptr;
  if (int st = cut_tableau_context(env, problem, lp, mip, state, caller, &ctx, &own)) return st;
  struct OwnClose {
    Environment *env;
    SeparationContext **c;
    ~OwnClose() {
      if (*c) cut_free_sep_context(env, c);
    }
  } own_closer{env, &own};
  WorkCounter *wc = env_counter(env);
  const MipParamValues *P = env->mip_params;
  const int n = ctx->ncols, m = ctx->nrows, dim = n + m;
  const int lpm = lp_get_numrows(env, lp);
  int setting = mip ? mip->cut_switches.gomory_cuts : P->fraccuts;
  if (setting == 0 && P->mipemphasis == 3) setting = 2;
  const int64_t pass_limit = P->fracpass;
  // Nonzero cap of the automatic setting: five times the model's nonzeros,
  // less what the LP's rows hold already.
  if (setting == 0 && pass_limit < 1) {
    const int model = std::min(ctx->model_rows, m);
    int64_t model_nz = model > 0 ? structural_nonzeros(ctx, model) : 10;
    int st = 0;
    const int64_t lp_nz = lp_get_numnz(env, lp, &st);
    if (st) return st;
    max_nnz = std::min(max_nnz, 5 * model_nz - lp_nz);
    if (max_nnz < 1) return 0;
  }
  if (!lp_has_basis(lp)) return 1262;

  FracWork w;
  SparseInequality *base = nullptr, *copy = nullptr;
  int status = alloc_work(env, &w, std::max(dim, n + lpm), lpm);
  if (!status) status = cut_create_inequality(env, &base, ctx);
  if (!status) status = cut_create_inequality(env, &copy, ctx);
  if (!status) {
    for (int j = 0; j < std::max(dim, n + lpm); ++j) w.status[j] = 1;
    status = lp_get_basis(env, lp, w.status, w.status + n);
  }
  CutSet *cutset = pool ? cut_slot_cutset(pool, slot) : nullptr;
  int count = 0;
  if (!status)
    status = cut_tableau_fractional_basics(env, lp, ctx, std::max(P->epint, 1e-9), w.head, w.position, w.column,
                                           w.fraction, &count);
  // --- owner rows of set-partitioning and set-packing class ---------------------------
  int owned = 0;
  if (!status) {
    for (int j = 0; j < dim; ++j) w.owner[j] = -1;
    const int32_t *classes = mip ? static_cast<const int32_t *>(mip->row_classes.current) : nullptr;
    const int model = classes ? std::min(ctx->model_rows, m) : 0;
    int64_t units = dim;
    for (int i = 0; i < model; ++i) {
      if (classes[i] != 1 && classes[i] != 2) continue;
      const int64_t b = ctx->row_beg[i], e = ctx->row_end[i];
      units += 4 * (e - b) + 2;
      int found = -1;
      for (int64_t k = b; k < e && found < 0; ++k) {
        const int c = ctx->row_ind[k];
        if (c < n && w.status[c] == 2 && w.owner[c] < 0 && ctx->x[c] > 0.9999999999) found = c;
      }
      if (found < 0) continue;
      w.owner[found] = i;
      ++owned;
      for (int64_t k = b; k < e; ++k) {
        const int c = ctx->row_ind[k];
        if (c < n && w.owner[c] < 0) w.status[c] = 0;
      }
    }
    clk_charge(wc, static_cast<uint64_t>(units));
  }
  // --- penalties, bound tightening, scores ----------------------------------------------
  if (!status && count > 0) {
    IncumbentHolder *holder = mip ? mip_get_incumbent_holder(mip) : nullptr;
    const double cutoff = holder ? mip_get_cutoff(env, holder) : 1e75;
    double obj = 0.0;
    lp_get_objval(env, lp, &obj);
    obj *= lp_get_objsen(lp) < 0 ? -1.0 : 1.0;
    double gap = cutoff - obj, tol = P->epint;
    if (gap > 1e37) {
      gap = 1e37;
      if (tol <= 1e-4) tol = 1e-4;
    }
    // A node LP whose bound reaches the cutoff closes the node by itself:
    // only the sides no column can reach (infinite penalties) move bounds.
    if (gap <= 0) gap = 1e75;
    for (int k = 0; k < count; ++k) w.down[k] = w.up[k] = 0.0;
    // One dual pivot per candidate: the branch degradations it proves.
    status = brn_degradation_estimates(env, lp, nullptr, count, w.position, w.fraction, w.down, P->epint, w.up);
    if (status) count = 0;
    double *glb = (root && mip) ? mip->lower_bounds : nullptr;
    double *gub = (root && mip) ? mip->upper_bounds : nullptr;
    if (glb && gub) thr_rwlock_write(env, &mip->lock);
    for (int k = 0; k < count; ++k) {
      const int j = w.column[k];
      const double x = ctx->x[j], fl = std::floor(x), ce = std::ceil(x);
      w.score[k] = -1e75;
      if (!(ctx->lb[j] <= fl && ce <= ctx->ub[j] && fl != ce)) continue;
      // A penalty of 0 carries no information: only a positive one that
      // reaches the gap moves a bound.
      if (w.up[k] > 0 && w.up[k] >= gap) {
        if (gap != 1e37 || x < ctx->ub[j] - tol) {
          cut_lower_upper_bound(ctx, gub, j, fl);
          if (caller != ctx) cut_lower_upper_bound(caller, nullptr, j, fl);
          ++produced;
        } else {
          w.up[k] = 0.9999 * gap;
        }
      }
      if (w.down[k] > 0 && w.down[k] >= gap) {
        if (gap != 1e37 || ctx->lb[j] + tol < x) {
          cut_raise_lower_bound(ctx, glb, j, ce);
          if (caller != ctx) cut_raise_lower_bound(caller, nullptr, j, ce);
          ++produced;
        } else {
          w.down[k] = 0.9999 * gap;
        }
      }
      if (!(w.down[k] > 0 && w.down[k] >= gap) && !(w.up[k] > 0 && w.up[k] >= gap))
        w.score[k] = 100.0 * std::min(w.down[k], w.up[k]) + std::max(w.down[k], w.up[k]);
    }
    if (glb && gub) thr_rwlock_unlock(&mip->lock);
    clk_charge(wc, 7 * static_cast<uint64_t>(count));
  }
  // --- the main pass -------------------------------------------------------------------
  if (!status && count > 0) {
    Stopwatch sw;
    clk_init_stopwatch(&sw);
    clk_start_stopwatch(env, &sw);
    double last_line = 0.0;
    const int total = std::min(max_cuts, count);
    for (int pick = 0; pick < total; ++pick) {
      if (nnz_added >= max_nnz || produced >= max_cuts) break;
      if ((status = cut_pass_checkpoint(env, &sw, &last_line, "candidates for Gomory cuts", pick, total))) break;
      const int best = cut_take_best_candidate(w.score, count, wc);
      if (best < 0) break;
      const double f = w.fraction[best];
      if (f < 0.001 || 1.0 - f < 0.001) continue;
      const int j = w.column[best];
      int rank = 1, usable = 0;
      if ((status = cut_tableau_base_row(env, lp, ctx, w.position[best], j, w.y, base, &rank, &usable, nullptr)))
        break;
      bool rejected = false;
      if (!usable) {
        // A row the context does not carry (or a local one) is a rank
        // rejection; a coefficient off 1 skips the candidate.
        if (cut_get_coefficient(base, j, wc) == 0.0 || std::fabs(cut_get_coefficient(base, j, wc) - 1.0) <= 1e-10)
          rejected = true;
        else
          continue;
      }
      int limit = 2100000000;
      if ((setting == 0 && pass_limit < 1) || (setting < 2 && setting != 0)) limit = 2;
      else if (setting == 2) limit = 5;
      if (rank > limit) rejected = true;
      if (rejected) {
        if (handed_on) handed_on[handed++] = j;
        continue;
      }
      if (owned > 0) {
        cut_copy_inequality(copy, base, wc);
        const int32_t *ind = cut_inequality_indices(copy);
        const double *val = cut_inequality_values(copy);
        const int nz = cut_inequality_nnz(copy);
        for (int q = 0; q < nz; ++q)
          if (ind[q] < dim && w.owner[ind[q]] >= 0) cut_add_row_multiple(base, ctx, w.owner[ind[q]], wc, -val[q]);
        clk_charge(wc, 3 * static_cast<uint64_t>(nz));
      }
      const double quality = (setting != 0 || (root && rank <= 1)) ? 1e101 : 1e100;
      const int before = produced;
      int kind = -1;
      double delta = 0, viol = 0;
      status = cut_separate_base_row(env, mip, ctx, cutset, base, 0, 0.9999, quality, ctx->x, ctx->x_incumbent,
                                     ctx->lb, ctx->ub, ctx->dual, ctx->basis, w.status, 1 << CUT_GEN_GOMORY, 4,
                                     &kind, &delta, &viol, &produced, &nnz_added);
      if (status) break;
      if (produced == before && handed_on) handed_on[handed++] = j;
    }
  }
  if (status == 114 && mip && mip_incumbent_exists(mip_get_incumbent_holder(mip), nullptr)) status = 113;
  if (out_cuts) *out_cuts = produced;
  if (out_nnz) *out_nnz = nnz_added;
  if (handed_count) *handed_count = handed;
  cut_free_inequality(env, &base);
  cut_free_inequality(env, &copy);
  free_work(env, &w);
  return status;
}
