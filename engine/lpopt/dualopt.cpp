// dualopt: the dual simplex state (see dualopt.h).
#include "lpopt/dualopt.h"

#include <cstring>

#include "problem/load.h"
#include "problem/ouris.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "runtime/param.h"
#include "simplex/dprice.h"
#include "simplex/ratio.h"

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

void opt_free_dual_state(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp) || !lp->dual_state) return;
  DualState *ds = lp->dual_state;
  free_pricing(env, ds);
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
  mem_free(env->allocator, reinterpret_cast<void **>(&lp->dual_state));
}

int opt_init_dual_state(Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  const int m = d->nrows, ns = d->ncols_ext, n = d->nlogical_end;
  const int iw = n > m ? n : m;
  WorkCounter *wc = env_counter(env);
  const LpParams *P = env->lp_params;
  int off = P->hidden_1054 == 0;
  DualState *ds = lp->dual_state;
  bool fresh = ds == nullptr;
  int64_t head = round16(sizeof(DualState));
  int64_t bias_bytes = spx_bias_buffer_bytes(m);
  int64_t heap_bytes = static_cast<int64_t>(util_candidate_heap_bytes(ns > 0 ? ns : 1));
  if (fresh) {
    if (bias_bytes < 0) return 1001;
    char *b = static_cast<char *>(mem_calloc(env->allocator, 1, static_cast<size_t>(head + bias_bytes + heap_bytes)));
    if (!b) return 1001;
    ds = reinterpret_cast<DualState *>(b);
    lp->dual_state = ds;
    spx_init_bias(&ds->bias, b + head, m, m, d->ncols, off, wc);
    util_init_candidate_heap(&ds->heap, b + head + bias_bytes, ns, &ds->bias.weights);
    ds->ratio = nullptr;
  } else {
    spx_init_bias(&ds->bias, nullptr, m, m, d->ncols, off, wc);
    util_init_candidate_heap(&ds->heap, nullptr, ns, &ds->bias.weights);
  }
  ds->heap.mode = 2;
  ds->phase = ds->stop_in_phase1 = ds->pricing_mode = ds->hold_basic_values = 0;
  ds->cleared_a = ds->cleared_b = 0;
  ds->cleared_int = 0;
  ds->recompute_pending = 2100000000;
  ds->phase1_feas_tol = 1e-7;
  ds->feas_tol = ds->opt_tol = ds->phase1_dual_tol_base = ds->phase1_dual_tol = 0;
  ds->leaving_row.count = ds->bound_flips.count = ds->row_vector.count = 0;
  spx_init_shift_record(&ds->perturbation, env);
  spx_init_progress(&ds->progress, env, lp);
  ds->ratio_mode = P->hidden_1051;
  ds->norms_from_start = 0;
  ds->loop_keeps_values = 0;
  ds->solve_mark = -1;
  int st = 0;
  if (!fresh) {
    if (ds->rejected_count != 0)
      for (int i = 0; i < m; ++i) ds->row_marks[i] = 0;
    util_clear_work_vector(&ds->row_work, wc);
    util_clear_work_vector(&ds->pivot_row, wc);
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
  bh->objlim = d->objsen == -1 ? -P->objllim : P->objulim;
  ds->feas_tol = P->eprhs;
  ds->opt_tol = P->epopt;
  ds->phase1_dual_tol_base = ds->phase1_dual_tol = P->epopt < d->dual_itol ? P->epopt : d->dual_itol;
  if (lp->start && P->advind) ds->norms_from_start = 1;
  ds->pricing_mode = mode;
}

void opt_invalidate_dual_costs(vrnlp *lp) {
  if (lp && lp->dual_state) lp->dual_state->costs_valid = 0;
}

// ===========================================================================
// The dual simplex iteration and driver.
//
// The iteration works on the scaled problem in minimisation form over the
// column space of the simplex (structural, logical and artificial columns):
// the leaving row is the basic variable with the largest squared infeasibility
// over its steepest-edge weight, found over the list of infeasible positions
// that every change of the basic values keeps current; the row of B^-1 comes
// from a hypersparse transpose solve, the pivot row from the row-wise copy of
// the matrix over the nonzeros of that row; the ratio test passes breakpoints
// of boxed columns while the slope of the dual objective stays positive
// (bound flipping) and picks, among the breakpoints within the Harris bound,
// the largest pivot; the entering column and the weight-update vector come
// from one paired forward solve.  Dual phase 1 solves the auxiliary problem in
// which every finite bound is 0 and the infinite ones are 1 (1000 for a free
// column): its optimal basis is dual feasible for the problem itself when the
// auxiliary objective is 0.
//
// At the end the basis goes to the primal simplex on the problem's own data
// (costs without perturbation or shifts), which confirms it, makes the few
// iterations the removal of the perturbation may need, and stores the result.
#include <algorithm>
#include <cmath>

#include "lpopt/build.h"
#include "lpopt/crossover.h"
#include "lpopt/dopivot.h"
#include "lpopt/doptutil.h"
#include "lpopt/gates.h"
#include "lpopt/lpdriver.h"
#include "lu/lu.h"
#include "problem/freezer.h"
#include "problem/load.h"
#include "problem/quality.h"
#include "runtime/callback.h"
#include "runtime/envlimits.h"
#include "runtime/message.h"
#include "runtime/util.h"
#include "simplex/primopt.h"
#include "simplex/sbclean.h"
#include "simplex/simputil.h"
#include "simplex/superbas.h"

namespace {

constexpr double kInfBound = 1e20;

struct DualWork {
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
  WorkCounter *wc = nullptr;
  int m = 0, n = 0, N = 0, Nt = 0;
  int phase = 2;
  double *lo = nullptr, *up = nullptr;   // [Nt] working bounds
  double *cost = nullptr;                // [Nt] working costs, minimisation form
  double *d = nullptr;                   // [Nt] reduced costs
  double *xb = nullptr;                  // [m] basic values by position
  double *y = nullptr;                   // [m] duals by row
  double *w = nullptr;                   // [m] dual steepest-edge weights by position
  double *tau = nullptr;                 // [m] update vector, zero between pivots
  double *rowv = nullptr;                // [m] work by row, zero between uses
  double *infeas = nullptr;              // [m] squared infeasibility (0 when feasible)
  int *inf_list = nullptr, *inf_pos = nullptr;
  int ninf = 0;
  int *row_logical = nullptr;            // [m] logical column of each row, -1 none
  int64_t *rbeg = nullptr;               // [m + 1] row-wise copy of the structural columns
  int *rind = nullptr;
  double *rval = nullptr;
  double *alpha = nullptr;               // [Nt] pivot row values, listed in alist
  int *alist = nullptr, *aflag = nullptr;
  int nalpha = 0;
  int *cand = nullptr;                   // [Nt] ratio-test candidates
  int *flips = nullptr;                  // [Nt] bound flips of the ratio test
  int nflips = 0;
  int *rowlist = nullptr;                // [m] rows listed in rowv
  int *rejected = nullptr;               // [m] iteration of the last refusal, -1 none
  PackedVector rho{};                    // row r of B^-1 (by row)
  PackedVector fa{};                     // matrix times the flips (by row)
  WorkVector col{};                      // entering column B^-1 a_q
  WorkVector fx{};                       // B^-1 times the flips
  double feas_tol = 1e-6, opt_tol = 1e-6;
  int shifts = 0;
  bool perturbed = false;
  int64_t since_refactor = 0;
  const int32_t *row_marks = nullptr;  // the DualState's row marks: 32 the row's dual fixed by a repair
  double objlim = 1e75;    // objective limit of the run, minimisation form
  double objlim_now = 1e75;  // the limit in force (loosened while the costs are perturbed or shifted)
  double z_bound = 0;      // running upper estimate of the dual objective (minimisation form)
  int mode = 0;            // the DualState's pricing mode
  bool unit_weights = false;  // largest-infeasibility pricing: the weights stay 1
  int64_t mode_start = 0;  // iteration count when the run began (mode 6 switches after 100)
  bool no_perturbation = false;  // a re-solve starts without perturbing the costs
  bool on_solution_record = false;  // xb and y are the SolutionInfo's basic values and duals
};

template <class T> T *take(Environment *env, int64_t n, bool zero = true) {
  size_t bytes = sizeof(T) * static_cast<size_t>(n > 0 ? n : 1);
  return static_cast<T *>(zero ? mem_calloc(env->allocator, 1, bytes) : mem_alloc(env->allocator, bytes));
}
template <class T> void give(Environment *env, T **p) { mem_free(env->allocator, reinterpret_cast<void **>(p)); }

void free_work(DualWork *W) {
  Environment *env = W->env;
  if (W->lp && W->lp->dual_state) W->lp->dual_state->loop_keeps_values = 0;
  if (W->on_solution_record) {
    W->xb = W->y = nullptr;  // the SolutionInfo's own arrays
  }
  give(env, &W->lo); give(env, &W->up); give(env, &W->cost); give(env, &W->d); give(env, &W->xb);
  give(env, &W->y); give(env, &W->w); give(env, &W->tau); give(env, &W->rowv); give(env, &W->infeas);
  give(env, &W->inf_list); give(env, &W->inf_pos); give(env, &W->row_logical); give(env, &W->rbeg);
  give(env, &W->rind); give(env, &W->rval); give(env, &W->alpha); give(env, &W->alist); give(env, &W->aflag);
  give(env, &W->cand); give(env, &W->flips); give(env, &W->rowlist); give(env, &W->rejected);
  util_free_packed_vector(env, &W->rho);
  util_free_packed_vector(env, &W->fa);
  util_free_work_vector(env, &W->col);
  util_free_work_vector(env, &W->fx);
}

// Structural columns of the matrix, logical and artificial ones by their slack entry.
inline bool is_fixed(const DualWork *W, int j) { return W->up[j] - W->lo[j] <= 0; }
inline bool boxed(const DualWork *W, int j) { return W->lo[j] > -kInfBound && W->up[j] < kInfBound; }

// The value of a nonbasic column by its status.
inline double nonbasic_value(const DualWork *W, int j, int s) {
  if (s == 0) return W->lo[j] > -kInfBound ? W->lo[j] : 0.0;
  if (s == 2) return W->up[j] < kInfBound ? W->up[j] : 0.0;
  return 0.0;
}

// The phase of the iteration, mirrored in the DualState for the services
// and the log that read it there.
inline void set_phase(DualWork *W, int phase) {
  W->phase = phase;
  if (W->lp->dual_state) W->lp->dual_state->phase = phase;
}

// Original bounds and costs into the working arrays; phase 1 replaces the
// bounds by the auxiliary box.
void load_bounds(DualWork *W, int phase) {
  const ProblemData *d = W->lp->data;
  const int n = W->n;
  for (int j = 0; j < W->lp->data->ncols_total; ++j) {
    double l, u;
    if (j < n) {
      l = d->lb[j];
      u = d->ub[j];
      if (u < kInfBound && u - l < 1e-10 && u - l >= -1e-10) u = l;
    } else if (j < W->N) {
      l = 0;
      u = kInfBound;
    } else {
      l = u = 0;
    }
    if (phase == 1) {
      bool fl = l > -kInfBound, fu = u < kInfBound;
      if (fl && fu) l = u = 0;
      else if (fl) l = 0, u = 1;
      else if (fu) l = -1, u = 0;
      else l = -1000, u = 1000;
    }
    W->lo[j] = l;
    W->up[j] = u;
  }
  clk_charge(W->wc, 2 * static_cast<uint64_t>(W->Nt));
}

// With on_record the basic values and the duals are kept in the
// SolutionInfo's arrays (the dual driver's own run, whose result they are);
// the loop the primal calls keeps them apart from the primal's values.
int alloc_work(DualWork *W, Environment *env, vrnlp *lp, bool on_record) {
  W->env = env;
  W->lp = lp;
  W->wc = env_counter(env);
  const ProblemData *d = lp->data;
  W->m = d->nrows;
  W->n = d->ncols_ext;
  W->N = d->nlogical_end;
  // Room for one artificial column per row beyond the current ones.
  W->Nt = (d->ncols_total > W->N ? d->ncols_total : W->N) + W->m;
  const int m = W->m, Nt = W->Nt, n = W->n;
  W->lo = take<double>(env, Nt); W->up = take<double>(env, Nt); W->cost = take<double>(env, Nt);
  W->d = take<double>(env, Nt);
  SolutionInfo *si = lp->solinfo;
  W->on_solution_record = on_record && si && si->xbasic && si->pi;
  if (W->on_solution_record) {
    W->xb = si->xbasic;
    W->y = si->pi;
  } else {
    W->xb = take<double>(env, m);
    W->y = take<double>(env, m);
  }
  W->w = take<double>(env, m); W->tau = take<double>(env, m); W->rowv = take<double>(env, m);
  W->infeas = take<double>(env, m); W->inf_list = take<int>(env, m); W->inf_pos = take<int>(env, m);
  W->row_logical = take<int>(env, m); W->rbeg = take<int64_t>(env, m + 1);
  W->alpha = take<double>(env, Nt); W->alist = take<int>(env, Nt); W->aflag = take<int>(env, Nt);
  W->cand = take<int>(env, Nt); W->flips = take<int>(env, Nt); W->rowlist = take<int>(env, m);
  W->rejected = take<int>(env, m);
  int64_t nz = 0;
  for (int j = 0; j < n; ++j) nz += d->matcnt[j];
  W->rind = take<int>(env, nz, false);
  W->rval = take<double>(env, nz, false);
  if (!W->lo || !W->up || !W->cost || !W->d || !W->xb || !W->y || !W->w || !W->tau || !W->rowv || !W->infeas ||
      !W->inf_list || !W->inf_pos || !W->row_logical || !W->rbeg || !W->alpha || !W->alist || !W->aflag ||
      !W->cand || !W->flips || !W->rowlist || !W->rejected || !W->rind || !W->rval)
    return 1001;
  if (util_alloc_packed_vector(env, &W->rho, m > 0 ? m : 1) || util_alloc_packed_vector(env, &W->fa, m > 0 ? m : 1) ||
      util_alloc_work_vector(env, &W->col, m > 0 ? m : 1) || util_alloc_work_vector(env, &W->fx, m > 0 ? m : 1))
    return 1001;
  // Row-wise copy of the structural columns.
  for (int j = 0; j < n; ++j)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) W->rbeg[d->matind[p] + 1] += 1;
  for (int i = 0; i < m; ++i) W->rbeg[i + 1] += W->rbeg[i];
  int64_t *fill = reinterpret_cast<int64_t *>(take<int64_t>(env, m + 1));
  if (!fill) return 1001;
  for (int i = 0; i <= m; ++i) fill[i] = W->rbeg[i];
  for (int j = 0; j < n; ++j)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      int64_t q = fill[d->matind[p]]++;
      W->rind[q] = j;
      W->rval[q] = d->matval[p];
    }
  give(env, &fill);
  for (int i = 0; i < m; ++i) {
    W->row_logical[i] = -1;
    W->inf_pos[i] = -1;
    W->rejected[i] = -1;
    W->w[i] = 1.0;
  }
  for (int j = n; j < W->N; ++j) W->row_logical[d->slackrow[j - n]] = j;
  W->row_marks = lp->dual_state ? lp->dual_state->row_marks : nullptr;
  // The refactorizations inside the factor update leave the recomputation
  // to this iteration, which keeps its own values.
  if (lp->dual_state) lp->dual_state->loop_keeps_values = 1;
  clk_charge(W->wc, 6 * static_cast<uint64_t>(nz) + 8 * static_cast<uint64_t>(m) + static_cast<uint64_t>(Nt));
  return 0;
}

// Squared infeasibility of a basis position under the working bounds.
inline void refresh_infeas(DualWork *W, int i) {
  const int j = W->lp->solinfo->head[i];
  const double x = W->xb[i];
  double v = 0;
  if (x < W->lo[j] - W->feas_tol)
    v = W->lo[j] - x;
  else if (x > W->up[j] + W->feas_tol)
    v = x - W->up[j];
  double q = v * v;
  W->infeas[i] = q;
  if (q > 0) {
    if (W->inf_pos[i] < 0) {
      W->inf_pos[i] = W->ninf;
      W->inf_list[W->ninf++] = i;
    }
  } else if (W->inf_pos[i] >= 0) {
    int k = W->inf_pos[i], last = W->inf_list[--W->ninf];
    W->inf_list[k] = last;
    W->inf_pos[last] = k;
    W->inf_pos[i] = -1;
  }
}

// Column j times a value, added into rowv with its rows listed.
inline void add_column(DualWork *W, int j, double v, int *nrows) {
  PackedVector a;
  util_get_matrix_column(W->lp, j, &a);
  for (int k = 0; k < a.count; ++k) {
    int i = a.indices[k];
    if (W->rowv[i] == 0) W->rowlist[(*nrows)++] = i;
    W->rowv[i] += v * a.values[k];
    if (W->rowv[i] == 0) W->rowv[i] = 1e-300;
  }
  clk_charge(W->wc, 3 * static_cast<uint64_t>(a.count));
}

// Basic values from the nonbasic values: B x_B = b - N x_N (b = 0 in phase 1).
void compute_basic_values(DualWork *W) {
  const ProblemData *d = W->lp->data;
  const SolutionInfo *si = W->lp->solinfo;
  const int m = W->m;
  double *r = W->rowv;
  for (int i = 0; i < m; ++i) r[i] = W->phase == 1 ? 0.0 : d->rhs[i];
  for (int j = 0; j < W->lp->data->ncols_total; ++j) {
    int s = si->cstat[j];
    if (s == 1) continue;
    double x = nonbasic_value(W, j, s);
    if (x == 0) continue;
    PackedVector a;
    util_get_matrix_column(W->lp, j, &a);
    for (int k = 0; k < a.count; ++k) r[a.indices[k]] -= x * a.values[k];
    clk_charge(W->wc, 3 * static_cast<uint64_t>(a.count));
  }
  lu_ftran_dense_of_variant(W->lp->factor, W->xb, r, W->wc);
  for (int i = 0; i < m; ++i) r[i] = 0;
  W->ninf = 0;
  for (int i = 0; i < m; ++i) W->inf_pos[i] = -1;
  for (int i = 0; i < m; ++i) refresh_infeas(W, i);
  clk_charge(W->wc, 6 * static_cast<uint64_t>(W->Nt) + 6 * static_cast<uint64_t>(m));
}

// Duals and reduced costs of every nonbasic column.
void compute_duals(DualWork *W) {
  const SolutionInfo *si = W->lp->solinfo;
  const int m = W->m;
  for (int i = 0; i < m; ++i) W->rowv[i] = W->cost[si->head[i]];
  lu_btran_dense_of_variant(W->lp->factor, W->y, W->rowv, W->wc);
  for (int i = 0; i < m; ++i) W->rowv[i] = 0;
  for (int j = 0; j < W->lp->data->ncols_total; ++j) {
    if (si->cstat[j] == 1) {
      W->d[j] = 0;
      continue;
    }
    PackedVector a;
    util_get_matrix_column(W->lp, j, &a);
    double s = W->cost[j];
    for (int k = 0; k < a.count; ++k) s -= W->y[a.indices[k]] * a.values[k];
    W->d[j] = s;
    clk_charge(W->wc, 2 * static_cast<uint64_t>(a.count) + 2);
  }
  clk_charge(W->wc, 4 * static_cast<uint64_t>(m));
}

// Puts every nonbasic column on the side its reduced cost asks for.  Boxed
// columns move to the other bound; the others, in phase 2, get a cost shift
// that removes the infeasibility.  Returns the dual infeasibility of the
// columns that are not boxed before the shifts.
double make_dual_feasible(DualWork *W, bool shift) {
  SolutionInfo *si = W->lp->solinfo;
  const double tol = W->opt_tol;
  double sum = 0;
  for (int j = 0; j < W->lp->data->ncols_total; ++j) {
    int s = si->cstat[j];
    if (s == 1) continue;
    if (is_fixed(W, j)) {
      si->cstat[j] = 0;
      continue;
    }
    double dj = W->d[j];
    bool fl = W->lo[j] > -kInfBound, fu = W->up[j] < kInfBound;
    if (fl && fu) {
      if (dj < -tol) si->cstat[j] = 2;
      else if (dj > tol) si->cstat[j] = 0;
      else if (s == 3) si->cstat[j] = 0;
      continue;
    }
    double viol = 0;
    if (fl) {
      si->cstat[j] = 0;
      if (dj < -tol) viol = -dj;
    } else if (fu) {
      si->cstat[j] = 2;
      if (dj > tol) viol = dj;
    } else {
      si->cstat[j] = 3;
      if (std::fabs(dj) > tol) viol = std::fabs(dj);
    }
    if (viol > 0) {
      sum += viol;
      if (shift) {
        W->cost[j] -= dj;
        W->d[j] = 0;
        W->shifts += 1;
      }
    }
  }
  clk_charge(W->wc, 3 * static_cast<uint64_t>(W->Nt));
  return sum;
}

// Refactors the basis through the dual's shared refactor entry, which leaves
// the recomputation to this iteration; a repair (9002) changes the head,
// whose statuses the repair keeps.  0 or the factorization's status.
int refactor(DualWork *W) {
  vrnlp *lp = W->lp;
  int st = opt_refactor_and_recompute(W->env, lp);
  if (st == 9002) {
    // The repair changed the basis: the weights start again from 1.
    for (int i = 0; i < W->m; ++i) W->w[i] = 1.0;
    if (lp->data->ncols_total > W->Nt) return 1001;
    st = 0;
  }
  W->since_refactor = 0;
  return st;
}

int recompute_all(DualWork *W);

// Refactor and recompute everything the iteration keeps.
int refresh_all(DualWork *W) {
  int st = refactor(W);
  if (st) return st;
  return recompute_all(W);
}

// Recompute the duals, the sides of the nonbasic columns and the basic
// values on the current factorization.
int recompute_all(DualWork *W) {
  W->since_refactor = 0;
  compute_duals(W);
  make_dual_feasible(W, W->phase == 2);
  compute_basic_values(W);
  for (int i = 0; i < W->m; ++i) W->rejected[i] = -1;
  W->z_bound = 1e300;  // unknown: the next objective-limit test computes the objective
  return 0;
}

// The objective of the current basis in the user's sense (phase 2), or the
// auxiliary objective of phase 1.
double current_objective(DualWork *W) {
  const ProblemData *d = W->lp->data;
  const SolutionInfo *si = W->lp->solinfo;
  double z = 0;
  for (int i = 0; i < W->m; ++i) z += W->cost[si->head[i]] * W->xb[i];
  for (int j = 0; j < W->lp->data->ncols_total; ++j)
    if (si->cstat[j] != 1) z += W->cost[j] * nonbasic_value(W, j, si->cstat[j]);
  if (W->phase == 1) {
    z = 0;
    for (int j = 0; j < W->lp->data->ncols_total; ++j)
      if (si->cstat[j] != 1) z += W->d[j] * nonbasic_value(W, j, si->cstat[j]);
    return z;
  }
  return d->objsen * z + d->objoffset;
}

// The iteration log: with display 1 the short line (at each loop entry and
// refactorization), with display 2 or more the detailed line of every
// iteration.  The running objective goes into the SolutionInfo for it.
void log_line(DualWork *W, bool detail = false) {
  Environment *env = W->env;
  const int display = env->lp_params->simdisplay;
  if (display == 0 || (display == 1) == detail) return;
  vrnlp *lp = W->lp;
  const double z = current_objective(W);
  lp->solinfo->objval = W->phase == 1 ? -z : z;
  if (lp->dual_state) lp->dual_state->phase = W->phase;
  if (detail)
    opt_log_dual_iteration_detail(env, lp);
  else
    opt_log_dual_iteration(env, lp);
}

// The leaving row: the largest infeasibility over its weight; -1 when the
// basis is primal feasible.
int choose_leaving_row(DualWork *W, int64_t iter) {
  int best = -1;
  double bv = 0;
  for (int k = 0; k < W->ninf; ++k) {
    int i = W->inf_list[k];
    if (W->rejected[i] >= 0 && iter - W->rejected[i] < 50) continue;
    if (W->row_marks && W->row_marks[i] == 32) continue;  // its dual stays fixed
    double v = W->infeas[i] / W->w[i];
    if (v > bv) {
      bv = v;
      best = i;
    }
  }
  clk_charge(W->wc, 2 * static_cast<uint64_t>(W->ninf));
  return best;
}

// The pivot row.  The accumulation runs over every column of the rows of rho
// (one test per entry); basic and fixed columns are left out of the list
// afterwards, so that the ratio test and the update see only the nonbasic
// columns that can move.
void compute_pivot_row_by_columns(DualWork *W);

void compute_pivot_row(DualWork *W) {
  const SolutionInfo *si = W->lp->solinfo;
  const ProblemData *d = W->lp->data;
  // A dense row of B^-1 is cheaper to multiply column by column.
  if (10 * static_cast<int64_t>(W->rho.count) > W->m) {
    compute_pivot_row_by_columns(W);
    return;
  }
  int na = 0;
  int64_t work = 0;
  int *alist = W->alist, *aflag = W->aflag;
  double *alpha = W->alpha;
  const int64_t *rbeg = W->rbeg;
  const int *rind = W->rind;
  const double *rval = W->rval;
  for (int k = 0; k < W->rho.count; ++k) {
    int i = W->rho.indices[k];
    double v = W->rho.values[k];
    if (v == 0) continue;
    const int64_t e = rbeg[i + 1];
    for (int64_t p = rbeg[i]; p < e; ++p) {
      int j = rind[p];
      if (!aflag[j]) {
        aflag[j] = 1;
        alist[na++] = j;
        alpha[j] = v * rval[p];
      } else {
        alpha[j] += v * rval[p];
      }
    }
    work += 2 * (e - rbeg[i]) + 2;
    int j = W->row_logical[i];
    if (j >= 0) {
      aflag[j] = 1;
      alist[na++] = j;
      alpha[j] = v * d->slackcoef[j - W->n];
    }
  }
  // Keep the nonbasic columns that are not fixed.
  int kept = 0;
  for (int k = 0; k < na; ++k) {
    int j = alist[k];
    if (si->cstat[j] == 1 || is_fixed(W, j) || alpha[j] == 0) {
      aflag[j] = 0;
      continue;
    }
    alist[kept++] = j;
  }
  W->nalpha = kept;
  clk_charge(W->wc, static_cast<uint64_t>(work + 2 * na));
}

// The pivot row column by column over the nonbasic columns that are not
// fixed, with rho scattered into a dense array by row.
void compute_pivot_row_by_columns(DualWork *W) {
  const SolutionInfo *si = W->lp->solinfo;
  const ProblemData *d = W->lp->data;
  double *r = W->rowv;
  for (int k = 0; k < W->rho.count; ++k) r[W->rho.indices[k]] = W->rho.values[k];
  int na = 0;
  int64_t work = 2 * static_cast<int64_t>(W->rho.count);
  const int n = W->n;
  const int64_t *beg = d->matbeg;
  const int32_t *cnt = d->matcnt, *ind = d->matind;
  const double *val = d->matval;
  for (int j = 0; j < n; ++j) {
    if (si->cstat[j] == 1 || is_fixed(W, j)) continue;
    const int64_t b = beg[j], e = b + cnt[j];
    double v = 0;
    for (int64_t p = b; p < e; ++p) v += r[ind[p]] * val[p];
    work += cnt[j] + 1;
    if (v != 0) {
      W->aflag[j] = 1;
      W->alist[na++] = j;
      W->alpha[j] = v;
    }
  }
  for (int k = 0; k < W->rho.count; ++k) {
    int i = W->rho.indices[k];
    int j = W->row_logical[i];
    if (j >= 0 && si->cstat[j] != 1 && !is_fixed(W, j) && r[i] != 0) {
      W->aflag[j] = 1;
      W->alist[na++] = j;
      W->alpha[j] = r[i] * d->slackcoef[j - n];
    }
  }
  for (int k = 0; k < W->rho.count; ++k) r[W->rho.indices[k]] = 0;
  W->nalpha = na;
  clk_charge(W->wc, static_cast<uint64_t>(work + 2 * W->rho.count + n));
}

void clear_pivot_row(DualWork *W) {
  for (int k = 0; k < W->nalpha; ++k) W->aflag[W->alist[k]] = 0;
  W->nalpha = 0;
}

// Bound-flipping ratio test.  s = +1 when the leaving variable goes to its
// upper bound, -1 to its lower; delta > 0 its infeasibility.  Returns the
// entering column, -1 when the dual is unbounded (no candidate), -2 when the
// candidates are numerically unusable.
int ratio_test(DualWork *W, int s, double delta) {
  const SolutionInfo *si = W->lp->solinfo;
  const double ptol = 1e-9, dtol = W->opt_tol;
  int nc = 0;
  for (int k = 0; k < W->nalpha; ++k) {
    int j = W->alist[k];
    double a = s * W->alpha[j];
    int st = si->cstat[j];
    bool ok = st == 0 ? a > ptol : st == 2 ? a < -ptol : std::fabs(a) > ptol;
    if (ok) W->cand[nc++] = j;
  }
  clk_charge(W->wc, 2 * static_cast<uint64_t>(W->nalpha));
  W->nflips = 0;
  double slope = delta;
  int entering = -1;
  // Signed distance of d_j to its bound of feasibility, divided by |alpha|.
  auto ratio = [&](int j) {
    double a = std::fabs(W->alpha[j]);
    double dj = W->d[j];
    int st = si->cstat[j];
    double dist = st == 0 ? dj : st == 2 ? -dj : std::fabs(dj);
    return dist / a;
  };
  while (nc > 0) {
    double bound = 1e300;
    for (int k = 0; k < nc; ++k) {
      int j = W->cand[k];
      double a = std::fabs(W->alpha[j]);
      double dj = W->d[j];
      int st = si->cstat[j];
      double dist = st == 0 ? dj : st == 2 ? -dj : std::fabs(dj);
      double r = (std::max(dist, 0.0) + dtol) / a;
      if (r < bound) bound = r;
    }
    // The breakpoints within the bound and the slope they remove.
    double loss = 0;
    int best = -1;
    double bestabs = 0;
    int q = 0;
    for (int k = 0; k < nc; ++k) {
      int j = W->cand[k];
      if (ratio(j) <= bound) {
        double a = std::fabs(W->alpha[j]);
        double range = W->up[j] - W->lo[j];
        loss += (W->lo[j] > -kInfBound && W->up[j] < kInfBound) ? a * range : 1e300;
        if (a > bestabs) {
          bestabs = a;
          best = j;
        }
        std::swap(W->cand[k], W->cand[q]);
        ++q;
      }
    }
    clk_charge(W->wc, 6 * static_cast<uint64_t>(nc));
    if (best < 0) break;
    if (slope - loss > 0 && loss < 1e299 && q < nc) {
      // Pass them all: each boxed column flips to its other bound.
      for (int k = 0; k < q; ++k) W->flips[W->nflips++] = W->cand[k];
      slope -= loss;
      for (int k = q; k < nc; ++k) W->cand[k - q] = W->cand[k];
      nc -= q;
      continue;
    }
    if (slope - loss > W->feas_tol && loss < 1e299 && q == nc) {
      // Every candidate passes and the slope stays positive: unbounded dual.
      for (int k = 0; k < q; ++k) W->flips[W->nflips++] = W->cand[k];
      nc = 0;
      break;
    }
    entering = best;
    break;
  }
  if (entering < 0) {
    W->nflips = 0;
    return -1;
  }
  if (std::fabs(W->alpha[entering]) < 1e-7) return -2;
  return entering;
}

// Applies the bound flips to the statuses and the basic values.
void apply_flips(DualWork *W) {
  if (W->nflips == 0) return;
  SolutionInfo *si = W->lp->solinfo;
  int nr = 0;
  for (int k = 0; k < W->nflips; ++k) {
    int j = W->flips[k];
    int old = si->cstat[j];
    int now = old == 0 ? 2 : 0;
    double dx = nonbasic_value(W, j, now) - nonbasic_value(W, j, old);
    si->cstat[j] = now;
    if (dx != 0) add_column(W, j, dx, &nr);
  }
  W->fa.count = 0;
  for (int k = 0; k < nr; ++k) {
    int i = W->rowlist[k];
    W->fa.indices[W->fa.count] = i;
    W->fa.values[W->fa.count++] = W->rowv[i];
    W->rowv[i] = 0;
  }
  clk_charge(W->wc, 3 * static_cast<uint64_t>(nr) + 4 * static_cast<uint64_t>(W->nflips));
  if (W->fa.count == 0) return;
  lu_ftran_of_variant(W->lp->factor, &W->fx, &W->fa, W->wc);
  const int L = W->fx.listed;
  if (L >= 0) {
    for (int k = 0; k < L; ++k) {
      int i = W->fx.positions[k];
      W->xb[i] -= W->fx.values[i];
      refresh_infeas(W, i);
    }
  } else {
    for (int i = 0; i < W->m; ++i)
      if (W->fx.values[i] != 0) {
        W->xb[i] -= W->fx.values[i];
        refresh_infeas(W, i);
      }
  }
  clk_charge(W->wc, 3 * static_cast<uint64_t>(L >= 0 ? L : W->m));
  util_clear_work_vector(&W->fx, W->wc);
}

bool call_dual_callback(Environment *env, vrnlp *lp) { return env_call_lp_callback(env, lp, VRN_CALLBACK_DUAL) != 0; }

// Outcome of the iteration loop.
enum LoopEnd { kOptimal = 0, kDualUnbounded = 1, kStopped = 2, kError = 3 };

// One iteration: 0 done, 1 no leaving row (optimal for the working bounds),
// 2 dual unbounded, 9003 retry, or an error status.
int dual_iteration(DualWork *W) {
  Environment *env = W->env;
  vrnlp *lp = W->lp;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  const int r = choose_leaving_row(W, si->itcnt);
  if (r < 0) return 1;
  const int l = si->head[r];
  const double xr = W->xb[r];
  const int s = xr > W->up[l] ? 1 : -1;
  const double delta = s > 0 ? xr - W->up[l] : W->lo[l] - xr;
  lu_btran_leaving_row_of_variant(lp->factor, &W->rho, r, W->wc);
  double rnorm = 0;
  for (int k = 0; k < W->rho.count; ++k) rnorm += W->rho.values[k] * W->rho.values[k];
  clk_charge(W->wc, static_cast<uint64_t>(W->rho.count));
  if (!W->unit_weights) W->w[r] = std::max(rnorm, 1e-4);
  compute_pivot_row(W);
  int q = ratio_test(W, s, delta);
  if (q == -1) {
    clear_pivot_row(W);
    lu_drop_update_vectors_of_variant(lp->factor);
    if (W->since_refactor > 0) return 9004;  // confirm on fresh factors
    si->diverging_index = l;
    return 2;
  }
  if (q < 0) {
    clear_pivot_row(W);
    lu_drop_update_vectors_of_variant(lp->factor);
    W->rejected[r] = static_cast<int>(si->itcnt);
    return 9003;
  }
  const double arq_row = W->alpha[q];
  // Dual step; a slightly infeasible entering reduced cost is shifted to 0.
  double theta_d = W->d[q] / arq_row;
  if (s * theta_d < 0) {
    W->cost[q] -= W->d[q];
    W->d[q] = 0;
    theta_d = 0;
    W->shifts += 1;
  }
  // The dual objective gains at most |theta_d| times the infeasibility of the
  // leaving row (the breakpoints passed only lower the slope).
  W->z_bound += std::fabs(theta_d) * delta;
  apply_flips(W);
  // Entering column with the weight-update vector.
  PackedVector a;
  util_get_matrix_column(lp, q, &a);
  lu_ftran_pair_of_variant(lp->factor, &W->col, &a, W->tau, &W->rho, W->wc);
  const double arq = W->col.values[r];
  // Primal step.
  const int sq = si->cstat[q];
  const double xq = nonbasic_value(W, q, sq);
  const double target = s > 0 ? W->up[l] : W->lo[l];
  const double theta_p = (W->xb[r] - target) / arq;
  const int L = W->col.listed;
  const double g = 1.0 / arq;
  auto touch = [&](int i) {
    double ai = W->col.values[i];
    if (i == r || ai == 0) return;
    W->xb[i] -= theta_p * ai;
    if (!W->unit_weights) {
      double o = ai * g;
      W->w[i] = std::max(W->w[i] + o * (o * rnorm - 2.0 * W->tau[i]), 1e-4);
    }
    W->tau[i] = 0;
    refresh_infeas(W, i);
  };
  if (L >= 0)
    for (int k = 0; k < L; ++k) touch(W->col.positions[k]);
  else
    for (int i = 0; i < W->m; ++i) touch(i);
  W->tau[r] = 0;
  if (L < 0)
    for (int i = 0; i < W->m; ++i) W->tau[i] = 0;
  clk_charge(W->wc, 8 * static_cast<uint64_t>(L >= 0 ? L : W->m));
  if (!W->unit_weights) W->w[r] = std::max(rnorm * g * g, 1e-4);
  W->xb[r] = xq + theta_p;
  // Reduced costs.
  for (int k = 0; k < W->nalpha; ++k) {
    int j = W->alist[k];
    W->d[j] -= theta_d * W->alpha[j];
  }
  clk_charge(W->wc, 2 * static_cast<uint64_t>(W->nalpha));
  clear_pivot_row(W);
  W->d[q] = 0;
  W->d[l] = -theta_d;
  // Statuses, head and factor.
  si->cstat[l] = is_fixed(W, l) ? 0 : (s > 0 ? 2 : 0);
  if (!is_fixed(W, l) && W->lo[l] <= -kInfBound && W->up[l] >= kInfBound) si->cstat[l] = 3;
  si->cstat[q] = 1;
  si->head[r] = q;
  bh->entering = q;
  bh->pivot_row = r;
  bh->leaving = l;
  bh->pivot_values[r] = arq;
  si->itcnt += 1;
  if (W->phase == 1) si->phase1_cnt += 1;
  if (std::fabs(delta) < W->feas_tol) si->degenerate_cnt += 1;
  int st = lu_update_factor_of_variant(env, lp);
  lu_drop_update_vectors_of_variant(lp->factor);
  util_clear_work_vector(&W->col, W->wc);
  W->since_refactor += 1;
  if (st || lu_update_count_of_variant(lp->factor) == 0) {
    // The update refactored (or failed): everything is recomputed, on the
    // factorization the update made when it succeeded.
    bh->refactor_count += 1;
    st = st ? refresh_all(W) : recompute_all(W);
    if (st) return st;
    return 5;
  }
  refresh_infeas(W, r);
  return 0;
}

// The pivot batch at a phase start on a fresh factorization (tall, very
// sparse LPs, hidden parameter 1054 at 3): the batch works on this record
// through the iteration's own steps.
int run_pivot_batch(DualWork *W, Stopwatch *sw) {
  DualBatchWork b{};
  b.owner = W;
  b.phase = W->phase;
  b.unit_weights = W->unit_weights ? 1 : 0;
  b.feas_tol = W->feas_tol;
  b.lo = W->lo; b.up = W->up; b.cost = W->cost; b.d = W->d; b.xb = W->xb; b.w = W->w;
  b.shifts = &W->shifts;
  b.rho = &W->rho;
  b.col = &W->col;
  b.alpha = W->alpha; b.alist = W->alist; b.nalpha = &W->nalpha;
  b.pivot_row = [](void *o) { compute_pivot_row(static_cast<DualWork *>(o)); };
  b.ratio_test = [](void *o, int s, double delta) { return ratio_test(static_cast<DualWork *>(o), s, delta); };
  b.clear_pivot_row = [](void *o) { clear_pivot_row(static_cast<DualWork *>(o)); };
  b.apply_flips = [](void *o) { apply_flips(static_cast<DualWork *>(o)); };
  b.refresh = [](void *o) { return refresh_all(static_cast<DualWork *>(o)); };
  b.log_line = [](void *o) { log_line(static_cast<DualWork *>(o)); };
  return opt_dual_pivot_batch(W->env, W->lp, sw, &b);
}

// The objective limit in force: loosened by (|limit| + 1) EPRHS while the
// costs are perturbed or shifted, since the dual objective then belongs to
// other costs.
double objective_limit_in_force(const DualWork *W) {
  double lim = W->objlim;
  if (lim < kInfBound && (W->perturbed || W->shifts > 0)) lim += (std::fabs(lim) + 1) * W->env->lp_params->eprhs;
  return lim;
}

// Whether the dual objective (minimisation form) has passed the objective
// limit.  The running estimate only bounds the objective from above; the
// test computes it when the estimate passes the limit, on fresh factors unless
// hidden parameter 1017 trusts the current ones.  *st receives a refactor failure.
bool objective_limit_passed(DualWork *W, int *st) {
  const double lim = objective_limit_in_force(W);
  if (W->z_bound <= lim) return false;
  const int sense = W->lp->data->objsen;
  double z = sense * current_objective(W);
  W->z_bound = z;
  if (z <= lim) return false;
  const LpParams *P = W->env->lp_params;
  if (!(P->hidden_1017 > 0 && lp_tolerances_still_met(W->env, W->lp))) {
    if (lu_update_count_of_variant(W->lp->factor) > 0) {
      *st = refresh_all(W);
      if (*st) return false;
    }
    z = sense * current_objective(W);
    W->z_bound = z;
    if (z <= lim) return false;
  }
  return true;
}

// The iteration loop for the working bounds of the phase: 0 optimal, 1 dual
// unbounded, 2 stopped (the code in *code), 3 error (the status in *code).
int dual_loop(DualWork *W, Stopwatch *sw, const int *stop, int *code) {
  Environment *env = W->env;
  vrnlp *lp = W->lp;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  const LpParams *P = env->lp_params;
  bool cb_stop = false;
  int retries = 0;
  log_line(W);
  for (;;) {
    int poll = env_check_termination(env);
    if (si->itcnt >= bh->itlim || (stop && *stop) || cb_stop || poll) {
      *code = cb_stop ? 13 : si->itcnt >= bh->itlim ? 10 : poll ? poll : 13;
      return (*code == 10 || *code == 11 || *code == 13 || *code == 25) ? kStopped : kError;
    }
    if (lu_update_count_of_variant(lp->factor) == 0 && P->hidden_1054 > 2 && bh->batch_phase < W->phase) {
      bh->batch_phase = W->phase;
      int bst = run_pivot_batch(W, sw);
      if (bst) {
        *code = bst;
        return bst == 25 ? kStopped : kError;
      }
    }
    int st = dual_iteration(W);
    if (st == 1) {
      if (W->since_refactor > 0 || W->shifts < 0) {
        st = refresh_all(W);
        if (st) {
          *code = st;
          return kError;
        }
        if (W->ninf > 0) continue;
      }
      // Rows refused for their pivots get one more look on fresh factors.
      bool refused = false;
      for (int i = 0; i < W->m && !refused; ++i) refused = W->rejected[i] >= 0;
      if (refused && retries < 3) {
        ++retries;
        for (int i = 0; i < W->m; ++i) W->rejected[i] = -1;
        if (W->ninf > 0) continue;
      }
      return kOptimal;
    }
    if (st == 2) return kDualUnbounded;
    if (st == 9004) {
      st = refresh_all(W);
      if (st) {
        *code = st;
        return kError;
      }
      continue;
    }
    if (st == 9003) continue;
    if (st == 5) {
      log_line(W);
    } else if (st) {
      *code = st;
      return kError;
    }
    if (W->phase == 2 && W->objlim < 1e75 && si->primal_superbasics.count == 0 &&
        si->dual_superbasics.count == 0) {
      int lst = 0;
      bool passed = objective_limit_passed(W, &lst);
      if (lst) {
        *code = lst;
        return kError;
      }
      if (passed) {
        *code = 12;
        return kStopped;
      }
    }
    if (W->mode == 6 && W->unit_weights && si->itcnt - W->mode_start >= 100) {
      // Mode 6: largest infeasibility first, steepest edge from the 100th
      // iteration on, its weights starting from 1.
      W->unit_weights = false;
      for (int i = 0; i < W->m; ++i) W->w[i] = 1.0;
      clk_charge(W->wc, static_cast<uint64_t>(W->m));
    }
    if (P->simdisplay != 0 && sw && clk_ticks_interval_passed(env, sw, -1))
      clk_print_elapsed(env, env->channel_ptr[2], "Elapsed time = ", sw, si->itcnt, "iterations");
    if (P->simdisplay >= 2) log_line(W, true);
    if (call_dual_callback(env, lp)) cb_stop = true;
  }
}

// Small random cost perturbation that moves every nonbasic reduced cost away
// from zero on its feasible side.
void perturb_costs(DualWork *W) {
  Environment *env = W->env;
  SolutionInfo *si = W->lp->solinfo;
  double cmax = 0;
  for (int j = 0; j < W->n; ++j) cmax = std::max(cmax, std::fabs(W->cost[j]));
  double base = 5e-7 * std::max(1.0, std::min(cmax, 1e3));
  uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (int j = 0; j < W->n; ++j) {
    if (is_fixed(W, j)) continue;
    int s = si->cstat[j];
    double r = static_cast<double>(util_rand31(&state)) / 2147483647.0;
    double xi = base * (1.0 + std::fabs(W->cost[j])) * (1.0 + r);
    if (s == 0) {
      W->cost[j] += xi;
      W->d[j] += xi;
    } else if (s == 2) {
      W->cost[j] -= xi;
      W->d[j] -= xi;
    } else if (s == 1) {
      W->cost[j] += (r - 0.5) * base;
    }
  }
  clk_charge(W->wc, 4 * static_cast<uint64_t>(W->n));
  W->perturbed = true;
  if (env->lp_params->simdisplay != 0) msg_printf(env, env->channel_ptr[2], "Perturbation started.\n");
}

// Starting weights by the pricing mode: the norms stored with the start
// when the start is used, all 1 for a slack basis, for modes 1, 4 and 6 and
// (modes 0 and 5) for an advanced start; otherwise the exact norms
// ||e_i B^-1||^2, with the rows of B that hold a single entry taken without a
// solve.  Mode 3 (full norms) uses the same row norms.
void init_weights(DualWork *W, bool advanced, bool use_start) {
  Environment *env = W->env;
  vrnlp *lp = W->lp;
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const int m = W->m, n = W->n, nu = d->ncols;
  const bool show = env->lp_params->simdisplay != 0;
  for (int i = 0; i < m; ++i) W->w[i] = 1.0;
  clk_charge(W->wc, static_cast<uint64_t>(m));
  W->unit_weights = W->mode == 1 || W->mode == 6;
  if (W->unit_weights) return;
  const StartRecord *sr = lp->start;
  if (use_start && sr && sr->ndnorm > 0 && sr->dnorm && sr->dnorm_head) {
    if (show && si->itcnt == 0) msg_printf(env, env->channel_ptr[2], "Reinitializing dual norms . . .\n");
    // Scatter the stored norms by column and by row, gather them by position.
    double *bycol = W->alpha, *byrow = W->rowv;
    for (int k = 0; k < sr->ndnorm; ++k) {
      int key = sr->dnorm_head[k];
      if (key >= 0 && key < nu) bycol[key] = sr->dnorm[k];
      else if (key < 0 && ~key < m) byrow[~key] = sr->dnorm[k];
    }
    int64_t missing = 0;
    for (int i = 0; i < m; ++i) {
      int h = si->head[i];
      double v = 0;
      if (h < nu) v = bycol[h];
      else if (h < n) v = byrow[d->matind[d->matbeg[h]]];
      else v = byrow[d->slackrow[h - n]];
      W->w[i] = v;
    }
    for (int k = 0; k < sr->ndnorm; ++k) {
      int key = sr->dnorm_head[k];
      if (key >= 0 && key < nu) bycol[key] = 0;
      else if (key < 0 && ~key < m) byrow[~key] = 0;
    }
    for (int i = 0; i < m; ++i) {
      if (W->w[i] >= 1e-10) continue;
      ++missing;
      lu_btran_unit_of_variant(lp->factor, &W->rho, i, W->wc);
      double v = 0;
      for (int k = 0; k < W->rho.count; ++k) v += W->rho.values[k] * W->rho.values[k];
      W->w[i] = v > 0 ? v : 1e-13;
    }
    clk_charge(W->wc, 3 * static_cast<uint64_t>(sr->ndnorm) + 4 * static_cast<uint64_t>(m));
    if (missing > 0 && show) msg_printf(env, env->channel_ptr[2], "Computed %lld new norms.\n", static_cast<long long>(missing));
    return;
  }
  if (W->mode == 4 || ((W->mode == 0 || W->mode == 5) && advanced)) return;
  bool slack = true;
  for (int i = 0; i < m && slack; ++i) slack = si->head[i] >= n;
  if (slack) return;
  if (show) msg_printf(env, env->channel_ptr[2], "Initializing dual steep norms . . .\n");
  // Rows of B with one entry: count, position and value per row.
  int *count = W->cand, *pos = W->flips;
  double *val = W->alpha;
  for (int i = 0; i < m; ++i) count[i] = 0;
  int64_t work = m;
  for (int p = 0; p < m; ++p) {
    PackedVector a;
    util_get_matrix_column(lp, si->head[p], &a);
    for (int k = 0; k < a.count; ++k) {
      int r = a.indices[k];
      count[r] += 1;
      pos[r] = p;
      val[r] = a.values[k];
    }
    work += 3 * a.count;
  }
  for (int i = 0; i < m; ++i) W->w[i] = -1.0;
  for (int r = 0; r < m; ++r)
    if (count[r] == 1) W->w[pos[r]] = 1.0 / (val[r] * val[r]);
  for (int i = 0; i < m; ++i) {
    count[i] = pos[i] = 0;
    val[i] = 0;
  }
  for (int i = 0; i < m; ++i) {
    if (W->w[i] >= 0) continue;
    lu_btran_unit_of_variant(lp->factor, &W->rho, i, W->wc);
    double v = 0;
    for (int k = 0; k < W->rho.count; ++k) v += W->rho.values[k] * W->rho.values[k];
    W->w[i] = v > 0 ? v : 1e-13;
  }
  clk_charge(W->wc, static_cast<uint64_t>(work + 4 * m));
}

// The dual loop from the current basis on the current costs: the nonbasic
// columns go to the side their reduced costs ask for; when that leaves dual
// infeasibilities, phase 1 removes them first.  first: the first entry of a
// run, where a start that is primal feasible but not dual feasible goes to the
// primal at once and the costs are perturbed (PERIND, or when no shift was
// needed).  0 with *outcome: 0 the basis is optimal for the working costs, 1
// the problem is primal infeasible (a dual ray), 2 dual infeasible (phase 1
// failed, or the primal's start), 3 stopped with *code; or an error status.
int enter_dual_loop(DualWork *W, Stopwatch *sw, const int *stop, int stop_in_phase1, bool first, int *outcome,
                    int *code) {
  const LpParams *P = W->env->lp_params;
  *outcome = 0;
  *code = 0;
  set_phase(W, 2);
  compute_duals(W);
  double dinf = make_dual_feasible(W, false);
  if (dinf > 0) {
    compute_basic_values(W);
    if ((first && W->ninf == 0) || stop_in_phase1) {
      *outcome = 2;
      return 0;
    }
    set_phase(W, 1);
    load_bounds(W, 1);
    make_dual_feasible(W, false);
    compute_basic_values(W);
    int e = dual_loop(W, sw, stop, code);
    if (e == kStopped) {
      *outcome = 3;
      return 0;
    }
    if (e == kError) return *code;
    set_phase(W, 2);
    load_bounds(W, 2);
    compute_duals(W);
    dinf = make_dual_feasible(W, false);
    if (dinf > 1e-6 * (1 + W->n) && dinf > 1e3 * W->opt_tol) {
      *outcome = 2;
      return 0;
    }
    make_dual_feasible(W, true);
  }
  if (first && !W->no_perturbation && (P->perind || W->shifts == 0)) perturb_costs(W);
  compute_basic_values(W);
  W->z_bound = 1e300;
  int e = dual_loop(W, sw, stop, code);
  if (e == kStopped) {
    *outcome = 3;
    return 0;
  }
  if (e == kError) return *code;
  *outcome = e == kDualUnbounded ? 1 : 0;
  return 0;
}

// The first entry of a run: working costs and bounds, the factorization of
// the starting basis and the starting weights, then the loop.
int run_dual(DualWork *W, Stopwatch *sw, const int *stop, int stop_in_phase1, int *outcome, int *code) {
  Environment *env = W->env;
  vrnlp *lp = W->lp;
  const ProblemData *d = lp->data;
  const LpParams *P = env->lp_params;
  *outcome = 0;
  *code = 0;
  for (int j = 0; j < W->lp->data->ncols_total; ++j) W->cost[j] = j < W->n ? d->objsen * d->obj[j] : 0.0;
  clk_charge(W->wc, static_cast<uint64_t>(W->Nt));
  set_phase(W, 2);
  load_bounds(W, 2);
  int st = refactor(W);
  if (st) return st;
  W->mode = lp->dual_state ? lp->dual_state->pricing_mode : 0;
  W->mode_start = lp->solinfo->itcnt;
  {
    bool advanced = P->advind != 0 && lp_has_basis(lp);
    init_weights(W, advanced, advanced && lp->dual_state && lp->dual_state->norms_from_start);
  }
  return enter_dual_loop(W, sw, stop, stop_in_phase1, true, outcome, code);
}

// The problem's own costs in place of the perturbed and shifted ones, with
// the duals and reduced costs they give.
void remove_perturbation(DualWork *W) {
  const ProblemData *d = W->lp->data;
  for (int j = 0; j < d->ncols_total; ++j) W->cost[j] = j < W->n ? d->objsen * d->obj[j] : 0.0;
  clk_charge(W->wc, static_cast<uint64_t>(d->ncols_total));
  W->perturbed = false;
  W->shifts = 0;
  compute_duals(W);
}

// Dual feasibility of the nonbasic columns under tolerance e, by column kind:
// fixed columns are excluded; a free column is good when |d| <= e and bad
// otherwise; any other column is bad when its signed reduced cost is below -e
// and good when |d| <= e.
struct DualCount {
  int64_t bad = 0, good = 0, excluded = 0;
};

DualCount count_dual_infeasibilities(DualWork *W, double e) {
  const SolutionInfo *si = W->lp->solinfo;
  DualCount c;
  const int N = W->lp->data->ncols_total;
  for (int j = 0; j < N; ++j) {
    int s = si->cstat[j];
    if (s == 1) continue;
    if (is_fixed(W, j)) {
      ++c.excluded;
      continue;
    }
    double dj = W->d[j];
    if (s == 3) {
      if (std::fabs(dj) <= e) ++c.good;
      else ++c.bad;
      continue;
    }
    double signed_dj = s == 2 ? -dj : dj;
    if (signed_dj < -e) ++c.bad;
    else if (std::fabs(dj) <= e) ++c.good;
  }
  clk_charge(W->wc, 3 * static_cast<uint64_t>(N));
  return c;
}

// After the perturbation is removed from an optimal basis with dual
// infeasibilities: true when the primal simplex should finish (hidden
// parameter 1096: -1 never, 1 always, 0 by the analysis), false to run the
// dual once more.  The analysis weighs the degenerate rows against the
// columns whose reduced costs are near zero.
bool prefer_primal(DualWork *W, const DualCount &c, int *analyses) {
  const int h = W->env->lp_params->hidden_1096;
  if (*analyses < 0 || h == -1) return false;
  if (h == 1) {
    *analyses = -1;
    return true;
  }
  if (c.bad == 0) return false;
  const SolutionInfo *si = W->lp->solinfo;
  int64_t at_bound = 0;
  for (int i = 0; i < W->m; ++i) {
    int j = si->head[i];
    double x = W->xb[i];
    if ((W->lo[j] > -kInfBound && std::fabs(x - W->lo[j]) <= W->feas_tol) ||
        (W->up[j] < kInfBound && std::fabs(x - W->up[j]) <= W->feas_tol))
      ++at_bound;
  }
  clk_charge(W->wc, 3 * static_cast<uint64_t>(W->m));
  *analyses += 1;
  double A = static_cast<double>(at_bound) / *analyses * static_cast<double>(W->N - W->m - c.excluded);
  double B = static_cast<double>(W->m) * static_cast<double>(c.good - 10);
  if (A < B) {
    *analyses = -1;
    return true;
  }
  return false;
}

// The check of the rows whose duals a singularity repair fixed (their basic
// variables are kept out of the leaving-row choice): 0 finish with the status
// as it is, 1 run again with the rows freed, 6 finish with the best solution
// found and violations left.
int check_fixed_rows(DualWork *W, int *freed) {
  Environment *env = W->env;
  vrnlp *lp = W->lp;
  DualState *ds = lp->dual_state;
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const bool show = env->lp_params->simdisplay != 0;
  const double tau = W->phase == 1 && ds ? ds->phase1_feas_tol : W->feas_tol;
  int64_t marked = 0, violations = 0;
  for (int i = 0; i < W->m; ++i) {
    if (ds->row_marks[i] != 32) continue;
    ds->row_marks[i] = 0;
    ++marked;
    const int j = si->head[i];
    const double v = W->xb[i];
    double reported = 0;
    bool bad = false;
    if (W->lo[j] > -kInfBound && v - W->lo[j] < -tau) {
      bad = true;
      reported = v - W->lo[j];
    } else if (W->up[j] < kInfBound && W->up[j] - v < -tau) {
      bad = true;
      reported = W->up[j] - v;
    }
    if (!bad) continue;
    ++violations;
    if (show) {
      char name[64];
      msg_printf(env, env->channel_ptr[1],
                 lp_is_scaled(lp) ? "Scaled reduced cost of fixed row '%.255s' %g\n" : "Reduced cost of fixed row '%.255s' %g\n",
                 util_row_name_or_default(d->rowname, d->nrows, i, name), reported);
    }
  }
  clk_charge(W->wc, 3 * static_cast<uint64_t>(W->m));
  if (marked == 0) return 0;
  if (violations == 0) {
    if (show) msg_printf(env, env->channel_ptr[1], "Fixed rows satisfy optimality criteria.\n");
    return 0;
  }
  if (*freed == 0) {
    *freed = 1;
    if (show) msg_printf(env, env->channel_ptr[1], "Attempting to free fixed rows.\n");
    return 1;
  }
  if (show)
    msg_printf(env, env->channel_ptr[1], "There are %lld violations to optimality.\n", static_cast<long long>(violations));
  return 6;
}

// The result of the dual itself: statuses, basic values, duals and reduced
// costs (signed: negated for a column at its upper bound) on the problem's own
// bounds and costs, the diverging variable of an infeasibility result, and
// the solution quality.
void write_dual_result(DualWork *W, int status, int diverging) {
  vrnlp *lp = W->lp;
  SolutionInfo *si = lp->solinfo;
  const int m = W->m, N = lp->data->ncols_total;
  const bool phase2 = W->phase == 2;
  if (!phase2) {
    // Stopped in phase 1: the values on the problem's own bounds.
    set_phase(W, 2);
    load_bounds(W, 2);
    compute_duals(W);
    compute_basic_values(W);
  }
  lp->solnstat = status;
  for (int i = 0; i < m; ++i) {
    const int j = si->head[i];
    si->xbasic[i] = W->xb[i];
    si->pi[i] = W->y[i];
    if (si->work_a) si->work_a[i] = W->cost[j];
    if (si->work_b) si->work_b[i] = W->lo[j];
    if (si->work_c) si->work_c[i] = W->up[j];
  }
  for (int j = 0; j < N; ++j) {
    // A fixed column sits at the bound its reduced cost asks for, so that
    // its signed reduced cost is never negative.
    if (si->cstat[j] != 1 && is_fixed(W, j)) si->cstat[j] = W->d[j] < 0 ? 2 : 0;
    si->dj[j] = si->cstat[j] == 1 ? 0.0 : si->cstat[j] == 2 ? -W->d[j] : W->d[j];
  }
  clk_charge(W->wc, 6 * static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(N));
  si->objval = current_objective(W);
  si->diverging_index = diverging;
  si->method = 2;
  si->available = 1;
  switch (status) {
  case 1:
  case 6:
    si->pfeas = si->dfeas = 1;
    break;
  case 3:
  case 12:
    si->pfeas = 0;
    si->dfeas = 1;
    break;
  default:
    si->pfeas = 0;
    si->dfeas = phase2 ? 1 : 0;
    break;
  }
  BasisHeader *bh = lp->basis_header;
  bh->feastol_used = W->feas_tol;
  bh->opttol_used = W->opt_tol;
  spx_measure_infeasibilities(W->env, lp);
}

// Settings of the first solve that a re-solve without scaling puts back.
struct RestartRecord {
  int state = 0;              // 0 first solve, 1 unscaled re-solve, 2 scaled re-solve after it
  int scale_mode = 0;
  int64_t iteration_cap = 0;  // iteration limit of the unscaled re-solve, 0 none
  double markowitz = 0;
  int restores = 0, freed_rows = 0;  // tolerance restores and fixed-row freeings of this solve
  int first_restores = 0, first_freed_rows = 0;  // those of the first solve, kept over the unscaled re-solve
};

// The conclusion of a dual run, entered whenever its loop ends: it removes the
// perturbation and shifts, decides between finishing in the dual, running the
// dual again and handing the basis to the primal, and checks the fixed rows.
// 0 with *finish: 0 the dual's result is written (status in the problem), 1
// the primal simplex finishes from the current basis; or an error status.
int conclude_dual(DualWork *W, Stopwatch *sw, int outcome, int code, RestartRecord *rr, int *finish) {
  Environment *env = W->env;
  vrnlp *lp = W->lp;
  SolutionInfo *si = lp->solinfo;
  DualState *ds = lp->dual_state;
  int analyses = 0, reruns = 0, cleanups = 0;
  double clean_tol = 1e-10;  // clean-up tolerance: grows tenfold while dual superbasics remain
  *finish = 0;
  for (;;) {
    if (outcome == 2) {
      *finish = 1;
      return 0;
    }
    const bool perturbed = W->perturbed || W->shifts > 0;
    if (outcome == 3) {
      // Limits and stop requests: the status of the run, on the problem's
      // own costs.
      if (perturbed) remove_perturbation(W);
      write_dual_result(W, code, -1);
      return 0;
    }
    if (outcome == 1) {
      // A dual ray: the leaving row's infeasibility cannot be removed, with
      // any costs.  The row of B^-1 it came from is the Farkas certificate.
      const int leaving = si->diverging_index;
      if (perturbed) remove_perturbation(W);
      write_dual_result(W, 3, leaving);
      return 0;
    }
    // Optimal for the working costs.  Superbasics left from the start are
    // cleaned up first, and the loop runs again on the basis that leaves.
    if ((si->dual_superbasics.count > 0 || si->primal_superbasics.count > 0) && cleanups < 3) {
      // (At most three passes: a push the clean-up refuses leaves its column listed.)
      ++cleanups;
      int cst = 0;
      if (si->dual_superbasics.count > 0) {
        cst = spx_clean_dual_superbasics(env, lp, -clean_tol);
        if (si->dual_superbasics.count > 0) clean_tol = std::min(10 * clean_tol, W->opt_tol);
      }
      if (!cst && si->primal_superbasics.count > 0) {
        cst = spx_clean_primal_superbasics(env, lp, -clean_tol);
        if (si->dual_superbasics.count > 0) clean_tol = std::min(10 * clean_tol, W->opt_tol);
      }
      if (cst <= -1000 || cst >= 1000) return cst;
      int st = enter_dual_loop(W, sw, nullptr, 0, false, &outcome, &code);
      if (st) return st;
      continue;
    }
    if (perturbed) {
      remove_perturbation(W);
      DualCount c = count_dual_infeasibilities(W, W->opt_tol);
      if (c.bad > 0) {
        // The dual runs again at most three times (shifts may come back).
        if (prefer_primal(W, c, &analyses) || ++reruns > 3) {
          *finish = 1;
          return 0;
        }
        int st = enter_dual_loop(W, sw, nullptr, 0, false, &outcome, &code);
        if (st) return st;
        continue;
      }
      // Reduced costs left on the wrong side below the tolerance still move
      // the objective on badly scaled models (pilot): the primal simplex,
      // on the problem's own costs, prices them out in a few iterations.
      if (count_dual_infeasibilities(W, 1e-3 * W->opt_tol).bad > 0) {
        *finish = 1;
        return 0;
      }
    }
    // Tolerances loosened during the run are put back once, and the loop
    // runs again under them.
    if (ds) {
      ds->feas_tol = W->feas_tol;
      ds->opt_tol = W->opt_tol;
      const int kept = lp->solnstat;
      lp->solnstat = 1;  // optimal for the problem's own costs
      const int restored = opt_restore_dual_tolerances(env, lp, &rr->restores, 0);
      if (!restored) lp->solnstat = kept;
      if (restored) {
        W->feas_tol = ds->feas_tol;
        W->opt_tol = ds->opt_tol;
        int st = enter_dual_loop(W, sw, nullptr, 0, false, &outcome, &code);
        if (st) return st;
        continue;
      }
    }
    int fixed = 0;
    if (lp->basis_header->nrepairs > lp->basis_header->row_level && lp->dual_state)
      fixed = check_fixed_rows(W, &rr->freed_rows);
    if (fixed == 1) {
      int st = enter_dual_loop(W, sw, nullptr, 0, false, &outcome, &code);
      if (st) return st;
      continue;
    }
    if (env->lp_params->simdisplay != 0 && lp->basis_header->nrepairs == 0) log_line(W);
    write_dual_result(W, fixed == 6 ? 6 : 1, -1);
    return 0;
  }
}

}  // namespace

namespace {

// Everything a dual run changes outside its records, put back on every exit.
struct DualRunGuard {
  Environment *env;
  int advind, perind, h1120;
  uint64_t random_state;
  explicit DualRunGuard(Environment *e) : env(e) {
    advind = e->lp_params->advind;
    perind = e->lp_params->perind;
    h1120 = e->lp_params->hidden_1120;
    // The factorization keeps the order of the basis head during the run:
    // the weights and values by position stay where they are.
    e->lp_params->hidden_1120 = -1;
    random_state = util_get_random_state(e);
    util_reset_random(e);
  }
  ~DualRunGuard() {
    env->lp_params->advind = advind;
    env->lp_params->perind = perind;
    env->lp_params->hidden_1120 = h1120;
    util_set_random_state(env, random_state);
  }
};

}  // namespace

int opt_dual_simplex(Environment *env, vrnlp *lp, long long it, long long ph1, long long third, Stopwatch *stopwatch,
                     int rule, double *markowitz, int stop, int *retry, int extended) {
  if (rule < 0 || rule > 6) return 1257;
  LpParams *P = env->lp_params;
  WorkCounter *wc = env_counter(env);
  DualRunGuard guard(env);
  ProblemData *d = lp->data;
  int status = 0;
  // Sifting first on very wide problems without a usable start: its basis
  // is the start of this run, and its counts are carried.
  if (P->siftsim != 0 && (P->advind == 0 || (!lp_has_basis(lp) && !lp_has_primal_start(lp) && !lp_has_dual_start(lp))) &&
      !P->callbacks.lp.func && std::fabs(d->objsen < 0 ? -P->objllim : P->objulim) == 1e75 &&
      (d->ncols + 1) / (d->nrows + 1) >= 61) {
    bool dense_column = false;
    for (int j = 0; j < d->ncols && !dense_column; ++j) dense_column = d->matcnt[j] > 2;
    clk_charge(wc, 3 * static_cast<uint64_t>(d->ncols));
    if (dense_column) {
      const int sd = P->siftdisplay, sa = P->siftalg, dd = P->simdisplay;
      P->siftdisplay = dd;
      P->simdisplay = 0;
      P->siftalg = 2;
      status = opt_sift_optimize(env, lp, stopwatch);
      P->siftdisplay = sd;
      P->siftalg = sa;
      P->simdisplay = dd;
      if (status) return status;
      if (const SolutionInfo *sifted = lp->solinfo) {
        it += sifted->itcnt;
        ph1 += sifted->phase1_cnt;
        third += sifted->degenerate_cnt;
      }
      P->advind = 1;
    }
  }
  RestartRecord rr;
  rr.scale_mode = P->scaind;
  const int64_t itlim0 = P->itlim;
  for (;;) {  // one pass per restart
    lp_invalidate(env, lp, LPCHG_DUAL_PASS, wc);
    lp_scale_problem(env, lp, rr.scale_mode);
    status = lp_init_basis_header(env, lp, d->nrows, *markowitz);
    if (!status) status = extended ? lu_alloc_factor_extended(env, lp) : lu_alloc_factor(env, lp);
    if (!status) status = lp_init_solution_info(env, lp, 2);
    if (!status) status = opt_init_dual_state(env, lp);
    if (status) return status;
    opt_reset_batch_phase(env, lp);
    opt_load_dual_settings(env, lp, rule);
    SolutionInfo *si = lp->solinfo;
    BasisHeader *bh = lp->basis_header;
    si->itcnt = it;
    si->phase1_cnt = ph1;
    si->degenerate_cnt = third;
    if (rr.state == 1 && rr.iteration_cap > 0) bh->itlim = rr.iteration_cap;
    status = spx_check_bounds(env, lp, bh->colmark);
    if (status) {
      bh->scan_valid = 0;
      bh->scan_count_b = 0;
      opt_free_dual_state(env, lp);
      if (status == 9022) {
        lp->solnstat = 3;
        si->available = 0;
        si->pfeas = si->dfeas = 0;
        return 0;
      }
      return status;
    }
    opt_build_starting_basis(env, lp, si->cstat, si->head, P->advind);
    if (stop) {
      lu_reset_factor_of_variant(env, lp);
      lp->solnstat = 13;
      si->pfeas = si->dfeas = 0;
      opt_free_dual_state(env, lp);
      return 0;
    }
    // Start values without a basis: the crossover makes the basis to go on from.
    if (!lp_has_basis(lp) && lp_has_primal_start(lp) && lp_has_dual_start(lp) && P->advind != 0) {
      int stopped = 0;
      status = opt_dual_crossover(env, lp, &stopped);
      if (status || lp->solnstat != 0) {
        opt_free_dual_state(env, lp);
        return status;
      }
    }
    int outcome = 0, code = 0, to_primal = 0;
    double *kept_norms = nullptr;
    int *kept_head = nullptr;
    {
      DualWork W;
      status = alloc_work(&W, env, lp, true);
      W.feas_tol = lp->dual_state->feas_tol > 0 ? lp->dual_state->feas_tol : P->eprhs;
      W.opt_tol = lp->dual_state->opt_tol > 0 ? lp->dual_state->opt_tol : P->epopt;
      W.objlim = bh->objlim;
      W.no_perturbation = rr.state != 0;
      if (!status) status = run_dual(&W, stopwatch, nullptr, 0, &outcome, &code);
      if (!status) status = conclude_dual(&W, stopwatch, outcome, code, &rr, &to_primal);
      if (!status && !to_primal) {
        // The dual's own result: stored with the norms by position.
        *markowitz = bh->markowitz;
        status = spx_store_solution(env, lp, W.unit_weights ? nullptr : W.w);
        if (status) {
          lp->solnstat = 0;
          si->pfeas = si->dfeas = 0;
        }
      } else if (!status && !W.unit_weights && d->nrows > 0) {
        // The norms are copied out, with the head they belong to, before the
        // records that hold them are freed; they go with the stored solution.
        kept_norms = take<double>(env, d->nrows, false);
        kept_head = take<int>(env, d->nrows, false);
        if (kept_norms && kept_head) {
          for (int i = 0; i < d->nrows; ++i) {
            kept_norms[i] = W.w[i];
            kept_head[i] = si->head[i];
          }
          clk_charge(wc, 2 * static_cast<uint64_t>(d->nrows));
        }
      }
      free_work(&W);
    }
    opt_free_dual_state(env, lp);
    if (status) {
      give(env, &kept_norms);
      give(env, &kept_head);
      lu_reset_factor_of_variant(env, lp);
      return status;
    }
    if (!to_primal) {
      // Optimal within the scaled tolerances only: once more without scaling,
      // from the basis reached; the iteration limit is capped when the basis
      // is ill-conditioned.
      double kappa = 0;
      if (P->hidden_1017 == 0 && lp->solnstat == 5 && retry && *retry && rr.state == 0 && lp_is_scaled(lp) &&
          lp_estimate_kappa(env, lp, &kappa) == 0) {
        rr.state = 1;
        rr.markowitz = *markowitz;
        int64_t cap = static_cast<int64_t>(1.025 * static_cast<double>(si->itcnt)) + 20;
        rr.iteration_cap = kappa * (std::fabs(si->objval) + 1) >= 1e11 && cap < itlim0 ? cap : 0;
        rr.scale_mode = -1;
        rr.first_restores = rr.restores;
        rr.first_freed_rows = rr.freed_rows;
        rr.restores = rr.freed_rows = 0;
        P->advind = 1;
        P->perind = 0;
        it = si->itcnt;
        ph1 = si->phase1_cnt;
        third = si->degenerate_cnt;
        continue;
      }
      if (rr.state == 1 && (lp->solnstat == 10 || lp->solnstat == 11 || lp->solnstat == 13 || lp->solnstat == 25)) {
        rr.state = 2;
        if (retry) *retry = 0;
        rr.scale_mode = P->scaind;
        *markowitz = rr.markowitz;
        rr.restores = rr.first_restores;
        rr.freed_rows = rr.first_freed_rows;
        it = si->itcnt;
        ph1 = si->phase1_cnt;
        third = si->degenerate_cnt;
        continue;
      }
      return 0;
    }
    // The primal simplex finishes on the problem's own costs from this basis:
    // the removal of the perturbation left dual infeasibilities that it
    // prices out, or the dual found no dual-feasible basis; it stores the
    // result with its quality measures.
    status = spx_store_basis_start(env, lp, nullptr, 0);
    if (status) return status;
    si->available = 0;
    lu_reset_factor_of_variant(env, lp);
    P->advind = 1;
    P->perind = 0;
    int64_t itn = si->itcnt, p1 = si->phase1_cnt, dg = si->degenerate_cnt;
    status = spx_primal_simplex(env, lp, itn, p1, dg, stopwatch, P->ppriind, markowitz, 0, retry, extended);
    si = lp->solinfo;
    if (si && si->method == 1) si->method = 2;
    // The dual norms go with the stored basis: each basic variable that was
    // basic at the end of the dual keeps its norm; one the primal brought in
    // gets 0, which the next dual start reads as missing and recomputes.
    if (status == 0 && si && si->head && kept_norms && kept_head && lp->start && lp->solnstat == 1) {
      const int cols = d->ncols_total > d->nlogical_end ? d->ncols_total : d->nlogical_end;
      int *where = take<int>(env, cols, false);
      double *by_position = take<double>(env, d->nrows, false);
      if (where && by_position) {
        for (int j = 0; j < cols; ++j) where[j] = -1;
        for (int i = 0; i < d->nrows; ++i)
          if (kept_head[i] >= 0 && kept_head[i] < cols) where[kept_head[i]] = i;
        for (int i = 0; i < d->nrows; ++i) {
          int h = si->head[i];
          by_position[i] = h >= 0 && h < cols && where[h] >= 0 ? kept_norms[where[h]] : 0.0;
        }
        clk_charge(wc, static_cast<uint64_t>(cols) + 4 * static_cast<uint64_t>(d->nrows));
        spx_store_dual_norms(env, lp, by_position);
      }
      give(env, &where);
      give(env, &by_position);
    }
    give(env, &kept_norms);
    give(env, &kept_head);
    return status;
  }
}

int opt_dualopt_internal(Environment *env, vrnlp *lp, Stopwatch *stopwatch) { return opt_solve_lp(env, lp, 2, stopwatch); }

int opt_dual_iterations(Environment *env, vrnlp *lp, int64_t base, Stopwatch *stopwatch, int *stop) {
  (void)base;
  if (!lp->dual_state || !lp->solinfo || !lp->factor) return 0;
  DualWork W;
  int status = alloc_work(&W, env, lp, false);
  W.feas_tol = env->lp_params->eprhs;
  W.opt_tol = env->lp_params->epopt;
  int outcome = 0, code = 0;
  if (!status) status = run_dual(&W, stopwatch, stop, lp->dual_state->stop_in_phase1, &outcome, &code);
  free_work(&W);
  return status;
}
