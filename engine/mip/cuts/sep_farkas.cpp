// sep_farkas: cuts from infeasibility proofs.
//
// An LP that is infeasible has a Farkas certificate y: the row combination
// y'A x (sense) y'b cannot be met within the column bounds.  An LP that the
// dual simplex stopped at the objective limit has duals y for which
// (sigma c - y'A) x <= cutoff - offset - y'b cannot be met either.  Either
// combination is a valid inequality for every solution (every solution better
// than the cutoff, in the second case) as long as the signs of y agree with
// the row senses; it is read as  a x <= r,  scaled so that the largest
// multiplier is 1, with columns of negligible coefficient or fixed in the
// global bounds moved to the right-hand side at the bound that keeps it valid.
// Without a point the row is restricted to the columns whose node bounds are
// tighter than the global ones (the others go to the right-hand side at their
// global bound): what made this LP fail.
#include "mip/cuts/sep_farkas.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/kernel.h"
#include "mip/cuts/covers.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/sep_tighten.h"
#include "lpopt/lpopt.h"
#include "mip/pools/cut_index_list.h"
#include "mip/records/incumbent.h"
#include "mip/structure/lp_bounds.h"
#include "mip/tree/node_lists.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

struct Scale {
  const double *row = nullptr;  // row factors applied to the stored data, or null
  const double *col = nullptr;  // column factors, or null
};

Scale scale_of(const vrnlp *lp) {
  Scale s;
  if (lp_is_scaled(lp)) {
    s.row = lp->data->rowscale_applied;
    s.col = lp->data->colscale_applied;
  }
  return s;
}

// True when LP row i carries a node-local row (a local cut or an implication).
bool is_local_row(const MipSearchRecord *search, int i) {
  if (!search) return false;
  if (const LocalCutList *l = search->local_cuts) {
    const int k = cut_cutlist_count(l->cuts);
    for (int q = 0; q < k && q < l->row_capacity; ++q)
      if (l->row[q] == i) return true;
  }
  if (const NodeImplicationList *l = search->implications)
    for (int q = 0; q < l->count; ++q)
      if (l->row[q] == i) return true;
  return false;
}

}  // namespace

int cut_farkas_level(const MipObject *mip) { return mip ? mip->cut_switches.cover_mir_mode : -1; }

int cut_farkas_inequality(Environment *env, vrnlp *problem, vrnlp *lp, MipSearchRecord *search, MipObject *mip,
                          int *rank, int *count, double *rhs, int32_t *ind, double *val) {
  *rank = 0;
  *count = 0;
  *rhs = 0.0;
  const ProblemData *d = lp->data;
  const int n = std::min(d->ncols, mip->slack_base), m = d->nrows;
  WorkCounter *wc = env_counter(env);
  double *coef = mem_alloc_n<double>(env, std::max(n, 1));
  double *y = mem_alloc_n<double>(env, std::max(m, 1));
  auto finish = [&](int st) {
    mem_free(env->allocator, &coef);
    mem_free(env->allocator, &y);
    return st;
  };
  if (!coef || !y) return finish(VRNERR_NO_MEMORY);
  // 2. Multipliers.
  const int stat = lp->solnstat;
  const bool objective_limit = stat == VRN_STAT_ABORT_OBJ_LIM;
  if (stat == VRN_STAT_INFEASIBLE) {
    if (opt_dual_farkas(env, lp, y, nullptr)) return finish(0);
  } else if (objective_limit) {
    if (lp_get_pi(env, lp, y, 0, m - 1)) return finish(0);
  } else {
    return finish(0);
  }
  // 3. Aggregation over the unscaled data (the columns beyond the structural
  // ones carry no bounds of the MIP: a proof that leans on them is not used).
  const Scale s = scale_of(lp);
  uint64_t units = 0;
  for (int j = n; j < d->ncols_ext; ++j) {
    double a = 0;
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) a += y[d->matind[e]] * d->matval[e];
    units += 3 * static_cast<uint64_t>(d->matcnt[j]) + 3;
    if (std::fabs(a) > 1e-10) {
      clk_charge(wc, units);
      return finish(0);
    }
  }
  for (int j = 0; j < n; ++j) {
    double a = 0;
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
      double v = d->matval[e];
      if (s.row) v *= s.row[d->matind[e]] * s.col[j];
      a += y[d->matind[e]] * v;
    }
    coef[j] = a;
    units += 3 * static_cast<uint64_t>(d->matcnt[j]) + 3;
  }
  double r = 0;
  for (int i = 0; i < m; ++i) r += y[i] * (s.row ? d->rhs[i] * s.row[i] : d->rhs[i]);
  // 4. Direction: every row must agree.
  char kind = 'E';
  for (int i = 0; i < m; ++i) {
    units += 2;
    const char sn = d->sense[i];
    const double dir = y[i] * (sn == 'L' ? 1.0 : sn == 'E' ? 0.0 : -1.0);
    if (dir > 1e-10) {
      if (kind == 'E') kind = 'L';
      else if (kind == 'G') kind = 'M';
    } else if (dir < -1e-10) {
      if (kind == 'E') kind = 'G';
      else if (kind == 'L') kind = 'M';
    }
  }
  clk_charge(wc, units);
  if (kind == 'M') return finish(0);
  if (kind == 'E' || kind == 'G') {
    for (int j = 0; j < n; ++j) coef[j] = -coef[j];
    r = -r;
  }
  // 5. The objective row of the cut-off case.
  if (objective_limit) {
    const double sigma = d->objsen < 0 ? -1.0 : 1.0;
    for (int j = 0; j < n; ++j) coef[j] += sigma * (s.col ? d->obj[j] * s.col[j] : d->obj[j]);
    const double cutoff = mip_get_cutoff(env, mip->incumbent);
    if (!(cutoff < 1e75)) return finish(0);
    r += cutoff - sigma * d->objoffset;
  }
  // 6-7. Local rows make the proof local; cut rows give their rank.
  const int model_rows = std::min(mip->row_count, m);
  CutPool *pool = mip->transformed_cuts;
  const int active = pool ? cut_cutlist_count(cut_active_list(pool)) : 0;
  int top = 0;
  // The pool's active cuts are the rows beyond the model's that are not the
  // node's local rows, in list order.
  for (int i = model_rows, k = -1; i < m; ++i) {
    const bool local = is_local_row(search, i);
    if (!local) ++k;
    if (!(std::fabs(y[i]) > 1e-10)) continue;
    if (local || k >= active) {
      *rank = 2100000000;
      return finish(0);
    }
    const int cr = cut_active_rank(env, pool, k);
    if (cr < 0) {
      *rank = 2100000000;
      return finish(0);
    }
    top = std::max(top, cr);
  }
  *rank = 1 + top;
  // 8. Scale: the largest multiplier becomes 1.
  double big = 0;
  for (int i = 0; i < m; ++i) big = std::max(big, std::fabs(y[i]));
  const double factor = big > 1e-10 ? 1.0 / big : 1.0;
  r *= factor;
  // 9. Entries.
  const double *glb = mip->lower_bounds, *gub = mip->upper_bounds;
  int k = 0;
  for (int j = 0; j < n; ++j) {
    const double c = factor * coef[j];
    if (std::fabs(c) < 1e-10 || gub[j] - glb[j] < 1e-10) {
      if (std::fabs(c) > 1e-13) {
        const double b = c > 0 ? glb[j] : gub[j];
        if (std::fabs(b) >= 1e20) {
          *rank = 0;
          *rhs = 0;
          return finish(0);
        }
        r -= c * b;
      }
      continue;
    }
    ind[k] = j;
    val[k++] = c;
  }
  clk_charge(wc, 2 * static_cast<uint64_t>(n));
  if (!std::isfinite(r)) return finish(0);
  *count = k;
  *rhs = r;
  return finish(0);
}

namespace {

// Stores an inequality of the proof as a cut of the given type: into the MIP
// object's rejected-cut set (install 0), or into the slot, the pool and the LP.
int store_cut(Environment *env, vrnlp *lp, MipObject *mip, CutPool *pool, int slot, int install, int type, int rank,
              int count, int32_t *ind, double *val, double rhs) {
  int duplicate = 0, rejected = 0;
  int st = 0;
  if (install) {
    st = cut_add_to_slot(env, pool, slot, type, rank, count, 'L', rhs, 1e75, ind, val, &duplicate, nullptr,
                         &rejected);
    if (!st && !duplicate && !rejected) st = cut_merge_slot_into_pool(env, pool, slot, nullptr, nullptr);
    if (!st && !duplicate && !rejected) st = cut_install_cuts_as_rows(env, lp, pool, slot);
  } else if (mip->cut_set_1) {
    st = cut_add_to_cutset(env, mip->cut_set_1, type, rank, count, 'L', rhs, 1e75, ind, val, &duplicate, nullptr,
                           &rejected);
  }
  return st;
}

// The cover route of the proof row  sum val x_ind <= rhs  (count entries):
// the knapsack cover generator over a context of the LP's rows at the point;
// a cover it finds is stored as a cover cut with the proof's rank.
int farkas_cover(Environment *env, vrnlp *problem, vrnlp *lp, const double *point, MipSearchRecord *search,
                 MipObject *mip, CutPool *pool, int slot, int install, int rank, int count, const int32_t *ind,
                 const double *val, double rhs) {
  WorkCounter *wc = env_counter(env);
  SeparationContext *ctx = nullptr;
  SparseInequality *base = nullptr, *cover = nullptr;
  int st = cut_create_sep_context(env, &ctx, problem, lp, mip, 1, 0);
  if (!st) st = cut_load_rows_and_bounds(env, ctx, problem, lp, mip, search);
  if (!st) st = cut_load_partners(env, ctx, problem, lp, mip, search);
  if (!st) st = cut_create_inequality(env, &base, ctx);
  if (!st) st = cut_create_inequality(env, &cover, ctx);
  if (!st) {
    for (int q = 0; q < count; ++q) cut_add_coefficient(base, ind[q], wc, val[q]);
    cut_set_rhs(base, rhs);
    base->origin = CUT_ORIGIN_NONE;
    base->rank = rank;
    // The point over the context's columns and slacks.
    double *x = mem_alloc_n<double>(env, std::max(ctx->ncols + ctx->row_capacity, 1));
    if (!x) {
      st = VRNERR_NO_MEMORY;
    } else {
      std::copy(point, point + ctx->ncols, x);
      cut_compute_slack_values(ctx, x, 0, ctx->nrows, wc);
      double violation = 0;
      st = cut_gen_knapsack_cover(env, mip, ctx, base, x, nullptr, 0.0, cover, &violation);
      if (!st && cover->nnz > 0 && violation > 0) {
        int32_t *cind = const_cast<int32_t *>(cut_inequality_indices(cover));
        double *cval = const_cast<double *>(cut_inequality_values(cover));
        st = store_cut(env, lp, mip, pool, slot, install, CUT_COVER, rank, cover->nnz, cind, cval, cover->rhs);
      }
      mem_free(env->allocator, &x);
    }
  }
  cut_free_inequality(env, &base);
  cut_free_inequality(env, &cover);
  cut_free_sep_context(env, &ctx);
  return st;
}

}  // namespace

int cut_separate_farkas(Environment *env, vrnlp *problem, vrnlp *lp, const double *point, MipSearchRecord *search,
                        MipObject *mip, CutPool *pool, int slot, int install) {
  if (!pool || !mip || !mip->lower_bounds || lp_is_qcp(problem) || lp_is_qp(problem) || lp_is_miqp(problem))
    return 0;
  const ProblemData *d = lp->data;
  const int n = std::min(d->ncols, mip->slack_base);
  WorkCounter *wc = env_counter(env);
  int32_t *ind = mem_alloc_n<int32_t>(env, std::max(n, 1));
  double *val = mem_alloc_n<double>(env, std::max(n, 1));
  int32_t *comp = mem_alloc_n<int32_t>(env, std::max(n, 1));
  auto finish = [&](int st) {
    mem_free(env->allocator, &ind);
    mem_free(env->allocator, &val);
    mem_free(env->allocator, &comp);
    return st;
  };
  if (!ind || !val || !comp) return finish(VRNERR_NO_MEMORY);
  int rank = 0, count = 0;
  double rhs = 0;
  int st = cut_farkas_inequality(env, problem, lp, search, mip, &rank, &count, &rhs, ind, val);
  const int level = cut_farkas_level(mip);
  if (st || count == 0 || rank >= 2100000000 || (rank > 2 && level < 2)) return finish(st);
  const double *glb = mip->lower_bounds, *gub = mip->upper_bounds;
  // 3. Without a point: what the node's bounds changed.
  if (!point) {
    int k = 0;
    for (int q = 0; q < count; ++q) {
      const int j = ind[q];
      const double c = val[q];
      if (c > 0 && glb[j] > -1e20 && d->lb[j] < glb[j] + 1e-10) rhs -= c * glb[j];
      else if (c < 0 && gub[j] < 1e20 && d->ub[j] > gub[j] - 1e-10) rhs -= c * gub[j];
      else {
        ind[k] = j;
        val[k++] = c;
      }
    }
    clk_charge(wc, 3 * static_cast<uint64_t>(count));
    count = k;
  }
  if (count == 0) return finish(0);
  // 4. Strengthening (the heuristics' knapsack strengthening, mode 3).
  const auto *types = static_cast<const char *>(mip->column_types.current);
  std::fill(comp, comp + count, 0);
  int improved = 0;
  if (types) heur_strengthen_inequality(env, types, glb, gub, 3, &count, &rhs, ind, val, comp, &improved);
  if (count == 0) return finish(0);
  // 5. The global bounds the row implies, under the write lock.
  const double integrality = search ? search->integrality_tolerance : env->mip_params->epint;
  int tightened = 0;
  thr_rwlock_write(env, &mip->lock);
  heur_tighten_bounds_from_row(env, mip->lower_bounds, mip->upper_bounds, types, count, ind, integrality, rhs, val,
                               &tightened, nullptr);
  thr_rwlock_unlock(&mip->lock);
  // 6. Violation.
  double violation = 0;
  if (improved) {
    if (!point) {
      violation = 1.0;
    } else {
      double a = 0;
      for (int q = 0; q < count; ++q) a += val[q] * point[ind[q]];
      clk_charge(wc, 3 * static_cast<uint64_t>(count));
      violation = a - rhs;
    }
  }
  // 7. The MIR route.
  const int mir = mip->cut_switches.mir_cuts;
  if (violation > 0.1 && (mir == 0 || mir == 2)) {
    st = store_cut(env, lp, mip, pool, slot, install, CUT_MIR, rank, count, ind, val, rhs);
  }
  // 8. The cover route: a knapsack cover of the row, violated at the point.
  else if (point && mip->cut_switches.covers != -1 && mip->cut_switches.covers != 1) {
    st = farkas_cover(env, problem, lp, point, search, mip, pool, slot, install, rank, count, ind, val, rhs);
  }
  return finish(st);
}
