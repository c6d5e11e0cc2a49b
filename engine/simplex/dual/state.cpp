// dualstate: the dual simplex state of a problem.
//
// The DualState is one block: the record, then the pricing bias over the m
// rows and the candidate heap over the structural columns, each at a 16-byte
// boundary.  Its per-variable arrays (n = structural + logical columns:
// working costs, cost keys, phase-1 box positions and side flags), its per-row
// arrays (row marks, the leaving row of B^-1, work vectors), the bound-flip
// list and the ratio-test record are allocated when the state is created and
// kept by later runs on the same problem: a finished run sets the state aside
// (opt_set_aside_dual_state) and the next initialisation on the same
// dimensions takes it back as a new state, the steepest-edge record with it,
// so that a re-solve allocates nothing.  Every initialisation resets the
// phase, the tolerances, the perturbation record, the progress monitor and the
// bias; row marks and work vectors are cleared only when a run left them set.
// The working costs are the objective (0 for logical columns) until the
// perturbation or cost shifts move them; they are loaded again only after a
// change invalidated them (opt_invalidate_dual_costs).
//
// The ratio-test mode (hidden parameter 1051) sets the iteration count below
// which the phase-2 ratio test takes its sorted bound-flipping walk: mode 2
// always; mode -1 never when an advanced start is in use or when at most half
// of the variables are range or boxed structural columns, else for the first m
// iterations when at least two objective entries are nonzero and all of them
// are below 1e9 in magnitude (otherwise the bound stays as it was); other
// modes never.
#include "simplex/dual/driver.h"

#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/dual/pricing.h"
#include "simplex/shared/progress.h"
#include "simplex/shared/ratio_record.h"

namespace {

inline int64_t round16(int64_t b) { return (b + 15) & ~int64_t{15}; }

template <class T> bool alloc_into(Environment *env, T **p, int64_t n) {
  *p = static_cast<T *>(mem_alloc(env->allocator, sizeof(T) * static_cast<size_t>(n > 0 ? n : 1)));
  return *p != nullptr;
}
template <class T> void free_p(Environment *env, T **p) { mem_free(env->allocator, reinterpret_cast<void **>(p)); }

void free_pricing(Environment *env, DualState *ds) {
  if (ds->full_pricing) {
    if (ds->row_list == ds->full_pricing->row_list) ds->row_list = nullptr, ds->row_list_size = 0;
    free_p(env, &ds->full_pricing);
  }
  if (ds->dual_norms) {
    if (ds->row_list == ds->dual_norms->row_list) ds->row_list = nullptr, ds->row_list_size = 0;
    free_p(env, &ds->dual_norms);
  }
}

}  // namespace

namespace {

// Frees a DualState record with everything it owns.
void free_state(Environment *env, DualState *ds) {
  free_pricing(env, ds);
  mem_free(env->allocator, reinterpret_cast<void **>(&ds->kept_norms));
  free_p(env, &ds->start_norm_work);
  spx_ratio_state_free(env, &ds->ratio);
  util_free_packed_vector(env, &ds->leaving_row);
  util_free_work_vector(env, &ds->pivot_row);
  util_free_work_vector(env, &ds->row_work);
  util_free_packed_vector(env, &ds->row_vector);
  util_free_packed_vector(env, &ds->bound_flips);
  free_p(env, &ds->int_work);
  free_p(env, &ds->phase1_box);
  free_p(env, &ds->infeasible_side);
  free_p(env, &ds->feasible_side);
  free_p(env, &ds->cost_keys);
  free_p(env, &ds->working_costs);
  free_p(env, &ds->row_marks);
  free_p(env, &ds->unbounded_direction);
  mem_free(env->allocator, reinterpret_cast<void **>(&ds));
}

// Empties a work vector without charging: a state taken back is made as a
// new one is, and a new one costs nothing to clear.
void empty_quietly(WorkVector *v) {
  const int L = v->listed, D = v->dimension;
  if (L > 0 && L < D / 3) {
    for (int k = 0; k < L; ++k) v->values[v->positions[k]] = 0.0;
  } else if (L != 0 && D > 0) {
    std::memset(v->values, 0, sizeof(double) * static_cast<size_t>(D));
  }
  v->listed = 0;
}

// A state set aside, taken back for a run on m rows, ns structurals and n
// variables: the record is cleared as a new block is, its arrays kept; the
// ratio-test record is reset and the work vectors emptied.  The bias weights
// and the heap are laid anew by the initialisation (it sets every weight and
// empties the heap); the other arrays keep what they hold, as on a reused
// state (every reader writes them first).  Null when the dimensions differ
// (the state is then freed).
DualState *take_back(Environment *env, vrnlp *lp, int m, int ns, int n) {
  DualState *ds = lp->dual_state_aside;
  if (!ds) return nullptr;
  lp->dual_state_aside = nullptr;
  if (ds->kept_rows != m || ds->kept_structurals != ns || ds->kept_variables != n) {
    free_state(env, ds);
    return nullptr;
  }
  DualState keep = *ds;
  std::memset(static_cast<void *>(ds), 0, sizeof(DualState));
  ds->row_marks = keep.row_marks;
  ds->working_costs = keep.working_costs;
  ds->cost_keys = keep.cost_keys;
  ds->phase1_box = keep.phase1_box;
  ds->feasible_side = keep.feasible_side;
  ds->infeasible_side = keep.infeasible_side;
  ds->int_work = keep.int_work;
  ds->bound_flips = keep.bound_flips;
  ds->row_vector = keep.row_vector;
  ds->row_work = keep.row_work;
  ds->pivot_row = keep.pivot_row;
  ds->leaving_row = keep.leaving_row;
  ds->ratio = keep.ratio;
  ds->kept_norms = keep.kept_norms;
  ds->start_norm_work = keep.start_norm_work;
  ds->kept_rows = m;
  ds->kept_structurals = ns;
  ds->kept_variables = n;
  ds->bound_flips.count = ds->row_vector.count = ds->leaving_row.count = 0;
  empty_quietly(&ds->row_work);
  empty_quietly(&ds->pivot_row);
  spx_ratio_state_clear(ds->ratio);
  return ds;
}

}  // namespace

void opt_free_dual_state(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp) || !lp->dual_state) return;
  DualState *ds = lp->dual_state;
  lp->dual_state = nullptr;
  free_state(env, ds);
}

void opt_free_set_aside_dual_state(Environment *env, vrnlp *lp) {
  if (!lp || !lp->dual_state_aside) return;
  DualState *ds = lp->dual_state_aside;
  lp->dual_state_aside = nullptr;
  free_state(env, ds);
}

void opt_set_aside_dual_state(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp) || !lp->dual_state) return;
  DualState *ds = lp->dual_state;
  opt_free_set_aside_dual_state(env, lp);
  lp->dual_state = nullptr;
  // The pricing records go; a steepest-edge record is kept for the next run
  // when it was made for the state's rows (it is laid anew there).
  if (ds->dual_norms && !ds->kept_norms && ds->dual_norms->rows == (ds->kept_rows > 0 ? ds->kept_rows : 1)) {
    if (ds->row_list == ds->dual_norms->row_list) ds->row_list = nullptr, ds->row_list_size = 0;
    ds->kept_norms = ds->dual_norms;
    ds->dual_norms = nullptr;
  }
  free_pricing(env, ds);
  free_p(env, &ds->unbounded_direction);
  lp->dual_state_aside = ds;
}

int opt_init_dual_state(Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  const int m = d->nrows, ns = d->ncols_ext, n = d->nlogical_end;
  const int iw = n > m ? n : m;
  WorkCounter *wc = env_counter(env);
  const LpParams *P = env->lp_params;
  int off = P->pricing_bias_level == 0;
  DualState *ds = lp->dual_state;
  bool fresh = ds == nullptr;
  int64_t head = round16(sizeof(DualState));
  int64_t bias_bytes = spx_bias_buffer_bytes(m);
  int64_t heap_bytes = static_cast<int64_t>(util_candidate_heap_bytes(ns > 0 ? ns : 1));
  // A state set aside by an earlier run on the same dimensions comes back as
  // a new one with its arrays.
  DualState *back = fresh && bias_bytes >= 0 ? take_back(env, lp, m, ns, n) : nullptr;
  if (fresh) {
    if (bias_bytes < 0) return 1001;
    char *b = back ? reinterpret_cast<char *>(back)
                   : static_cast<char *>(mem_calloc(env->allocator, 1, static_cast<size_t>(head + bias_bytes + heap_bytes)));
    if (!b) return 1001;
    ds = reinterpret_cast<DualState *>(b);
    lp->dual_state = ds;
    ds->kept_rows = m;
    ds->kept_structurals = ns;
    ds->kept_variables = n;
    spx_init_bias(&ds->bias, b + head, m, m, d->ncols, off, wc);
    util_init_candidate_heap(&ds->heap, b + head + bias_bytes, ns, &ds->bias.weights);
    if (!back) ds->ratio = nullptr;
  } else {
    spx_init_bias(&ds->bias, nullptr, m, m, d->ncols, off, wc);
    util_init_candidate_heap(&ds->heap, nullptr, ns, &ds->bias.weights);
  }
  ds->heap.mode = 2;
  ds->phase = ds->stop_in_phase1 = ds->pricing_mode = ds->hold_basic_values = 0;
  ds->cleared_a = ds->cleared_b = 0;
  ds->cleared_int = 0;
  ds->recompute_pending = 2100000000;
  ds->choice_rhs_units = 0;
  ds->phase1_feas_tol = 1e-7;
  ds->feas_tol = ds->opt_tol = ds->phase1_dual_tol_base = ds->phase1_dual_tol = 0;
  ds->leaving_row.count = ds->bound_flips.count = ds->row_vector.count = 0;
  spx_init_shift_record(&ds->perturbation, env);
  spx_init_progress(&ds->progress, env, lp);
  ds->ratio_mode = P->bound_flipping;
  ds->norms_from_start = 0;
  ds->solve_mark = -1;
  free_p(env, &ds->unbounded_direction);
  int st = 0;
  if (!fresh) {
    if (ds->rejected_count != 0)
      for (int i = 0; i < m; ++i) ds->row_marks[i] = 0;
    util_clear_work_vector(&ds->row_work, wc);
    util_clear_work_vector(&ds->pivot_row, wc);
  } else if (back) {
    ds->rejected_count = 0;
    ds->costs_valid = 0;
    std::memset(ds->row_marks, 0, sizeof(int32_t) * static_cast<size_t>(m > 0 ? m : 1));
    std::memset(ds->int_work, 0, sizeof(int32_t) * static_cast<size_t>(iw > 0 ? iw : 1));
    clk_charge(wc, static_cast<uint64_t>(m + iw));
  } else {
    ds->rejected_count = 0;
    ds->costs_valid = 0;
    if (!alloc_into(env, &ds->row_marks, m) || !alloc_into(env, &ds->working_costs, n) ||
        !alloc_into(env, &ds->cost_keys, n) || !alloc_into(env, &ds->phase1_box, n) ||
        !alloc_into(env, &ds->feasible_side, n) || !alloc_into(env, &ds->infeasible_side, n) ||
        !alloc_into(env, &ds->int_work, iw) || util_alloc_packed_vector(env, &ds->bound_flips, n > 0 ? n : 1) ||
        util_alloc_packed_vector(env, &ds->row_vector, m > 0 ? m : 1) ||
        util_alloc_work_vector(env, &ds->row_work, m > 0 ? m : 1) ||
        util_alloc_work_vector(env, &ds->pivot_row, n > 0 ? n : 1) ||
        util_alloc_packed_vector(env, &ds->leaving_row, m > 0 ? m : 1))
      st = 1001;
    if (!st) ds->ratio = spx_ratio_state_create(env, n > 0 ? n : 1, &st);
    if (!st) {
      std::memset(ds->row_marks, 0, sizeof(int32_t) * static_cast<size_t>(m > 0 ? m : 1));
      std::memset(ds->int_work, 0, sizeof(int32_t) * static_cast<size_t>(iw > 0 ? iw : 1));
      clk_charge(wc, static_cast<uint64_t>(m + iw));
    }
  }
  if (!st) {
    int64_t bound = 0;
    if (ds->ratio_mode == 2) {
      bound = 9223372036800000000LL;
    } else if (ds->ratio_mode == -1) {
      if (P->advind && (lp_has_basis(lp) || lp_has_dual_start(lp))) {
        bound = 0;
      } else {
        int64_t k = ns - d->ncols;
        for (int j = 0; j < d->ncols; ++j)
          if (d->lb[j] > -1e20 && d->ub[j] < 1e20) ++k;
        clk_charge(wc, 2 * static_cast<uint64_t>(d->ncols));
        if (k <= n / 2) {
          bound = 0;
        } else {
          int nz = 0;
          double big = 0;
          for (int j = 0; j < d->ncols; ++j)
            if (d->obj[j] != 0) {
              ++nz;
              double a = d->obj[j] < 0 ? -d->obj[j] : d->obj[j];
              if (a > big) big = a;
            }
          clk_charge(wc, static_cast<uint64_t>(d->ncols));
          bound = (nz >= 2 && big < 1e9) ? m : ds->ratio->sorted_below_iteration;
        }
      }
    }
    ds->ratio->sorted_below_iteration = bound;
    if (!ds->costs_valid) {
      for (int j = 0; j < ns; ++j) ds->working_costs[j] = d->obj[j];
      for (int j = ns; j < n; ++j) ds->working_costs[j] = 0;
      clk_charge(wc, static_cast<uint64_t>(ns + n));
    }
  }
  if (st) opt_free_dual_state(env, lp);
  return st;
}

void opt_load_dual_settings(Environment *env, vrnlp *lp, int mode) {
  const LpParams *P = env->lp_params;
  BasisHeader *bh = lp->basis_header;
  DualState *ds = lp->dual_state;
  const ProblemData *d = lp->data;
  const int m = d->nrows;
  bh->itlim = P->itlim;
  bh->nrows_seen = m;
  bh->tilim = P->tilim;
  bh->singtol = P->singtol;
  bh->singlim = P->singlim;
  int level = m < 10 ? 0 : m < 100 ? 1 : m < 1000 ? 2 : m < 10000 ? 3 : 4;
  if (P->singlim != 0 && P->singlim <= level) level = P->singlim - 1;
  bh->row_level = level;
  // The factorization fixes the duals of repaired rows beyond the same level.
  bh->fix_threshold = level;
  bh->objlim = spx_objective_limit(env, lp, true);
  ds->feas_tol = P->eprhs;
  ds->opt_tol = P->epopt;
  ds->phase1_dual_tol_base = ds->phase1_dual_tol = P->epopt < d->dual_itol ? P->epopt : d->dual_itol;
  if (lp->start && P->advind) ds->norms_from_start = 1;
  ds->pricing_mode = mode;
}

void opt_invalidate_dual_costs(vrnlp *lp) {
  if (lp && lp->dual_state) lp->dual_state->costs_valid = 0;
}

int opt_store_unbounded_direction(Environment *env, vrnlp *lp) {
  DualState *ds = lp->dual_state;
  const ProblemData *d = lp->data;
  if (!ds || !lp->solinfo) return 0;
  if (!ds->unbounded_direction &&
      !alloc_into(env, &ds->unbounded_direction, d->ncols))
    return 1001;
  const SolutionInfo *si = lp->solinfo;
  double *z = ds->unbounded_direction;
  for (int j = 0; j < d->ncols; ++j) z[j] = si->cstat[j] == 1 ? 0.0 : ds->phase1_box[j];
  for (int k = 0; k < d->nrows; ++k)
    if (si->head[k] < d->ncols) z[si->head[k]] = si->xbasic[k];
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(d->ncols) + 2 * static_cast<uint64_t>(d->nrows));
  return 0;
}

// The problem's invalidation table and destroy path free the dual simplex
// states and mark their dual costs stale through the problem's release table
// (problem/model/services.h).
namespace {
[[maybe_unused]] const bool kDualStateReleaseInstalled = [] {
  lp_release_services.free_dual_state = opt_free_dual_state;
  lp_release_services.free_set_aside_dual_state = opt_free_set_aside_dual_state;
  lp_release_services.dual_costs_stale = opt_invalidate_dual_costs;
  return true;
}();
}  // namespace
