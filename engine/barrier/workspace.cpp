// The barrier workspace: the problem's data as the barrier sees it, created,
// refreshed and released with the problem's barrier-workspace word.
#include <cstring>

#include "barrier/barrier.h"
#include "barrier/cone/cone.h"
#include "problem/problem.h"
#include "qp/qp.h"
#include "runtime/runtime.h"

namespace {

// Bounds at or beyond this size are infinite: an upper bound of 1e20 is not counted as finite, one
// of 9e19 is.
constexpr double kInf = 1e20;

// The row, bound and matrix arrays are borrowed, not copied. free_data leaves them alone, and
// after the problem reallocates one the data must be linked again.
void link_problem_arrays(vrnlp *lp, BarrierProblemData *d) {
  ProblemData *pd = lp->data;
  d->num_rows = pd->nrows;
  d->obj_sense = pd->objsen;
  d->obj_offset = pd->objoffset;
  d->obj = pd->obj;
  d->rhs = pd->rhs;
  d->sense = pd->sense;
  d->matbeg = pd->matbeg;
  d->matcnt = pd->matcnt;
  d->matind = pd->matind;
  d->matval = pd->matval;
  d->lb = pd->lb;
  d->ub = pd->ub;
  d->qdiag = qp_separable_diagonal(lp);   // a separable quadratic objective runs on the normal equations
  d->num_struct_cols = pd->ncols;
  // The extended column count is used only when it is larger: 10 columns with ncols_ext 13 give
  // 13, with ncols_ext 0 they give 10.
  d->num_cols = pd->ncols_ext > pd->ncols ? pd->ncols_ext : pd->ncols;
  d->matend = pd->matend;
}

// Steps shared by creation and refresh: thread count, counts, flags, free columns.
int fill_counts(Environment *env, BarrierProblemData *d, int allocate) {
  WorkCounter *ctr = env_counter(env);
  const int32_t threads = thr_get_barrier_thread_count(env);
  // The count can only go down here, then is raised to at least 1: data at 8 threads drops to 4
  // when the environment gives 4, and stays at 4 when it later gives 16.
  if (threads < d->threads) d->threads = threads;
  if (d->threads < 1) d->threads = 1;
  int32_t display = 0;
  prm_get_int(env, BAR_PARAM_BARDISPLAY, &display);
  if (display > 0) {
    if (d->threads == 1)
      msg_printf(env, env->channel_ptr[2], "Parallel mode: none, using 1 thread for barrier\n");
    else
      msg_printf(env, env->channel_ptr[2], "Parallel mode: using up to %d threads for barrier.\n", d->threads);
  }
  const int32_t m = d->num_rows, n = d->num_cols;
  uint32_t ineq = 0;
  for (int32_t i = 0; i < m; ++i)
    if (d->sense[i] != 'E') ++ineq;
  int32_t nonzero_lower = 0, finite_upper = 0, free_cols = 0;
  uint32_t finite_lower = 0;
  int64_t nnz = 0;
  for (int32_t j = 0; j < n; ++j) {
    // An infinite lower bound is also nonzero, so a free column sets bit 2 of bound_flags. The
    // weight code relies on this when it skips its lower-bound tests. Bounds [0, inf) and [0, 5]
    // give flags 1; a free column added makes them 3.
    if (d->lb[j] != 0.0) ++nonzero_lower;
    if (d->lb[j] > -kInf) ++finite_lower;
    if (d->ub[j] < kInf) ++finite_upper;
    if (d->lb[j] <= -kInf && d->ub[j] >= kInf) ++free_cols;
    nnz += d->matcnt[j];
  }
  d->num_nonzero_lower = nonzero_lower;
  d->num_finite_lower = finite_lower;
  d->num_finite_upper = finite_upper;
  d->num_free_cols = free_cols;
  d->num_nonzeros = nnz;
  d->bound_flags = (nonzero_lower > 0 ? 2 : 0) | (finite_upper > 0 ? 1 : 0);
  d->num_inequality_rows = d->num_inequality_rows2 = ineq;
  // With allocate zero the existing arrays are reused, so the caller must pass nonzero when the
  // number of columns or of free columns has grown.
  if (allocate) {
    mem_free(env->allocator, &d->col_is_ones);
    d->col_is_ones = mem_alloc_n<int32_t>(env, n);
    if (!d->col_is_ones) return VRNERR_NO_MEMORY;
  }
  uint64_t scanned = 0;
  for (int32_t j = 0; j < n; ++j) {
    // An empty column keeps the 1. The scan stops at the first other value, and scanned counts
    // just the ones passed, for the work charge.
    int32_t ones = 1;
    for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k) {
      if (!(d->matval[k] == 1.0)) {
        ones = 0;
        break;
      }
      ++scanned;
    }
    d->col_is_ones[j] = ones;
  }
  if (free_cols > 0) {
    if (allocate || !d->free_cols) {
      mem_free(env->allocator, &d->free_cols);
      d->free_cols = mem_alloc_n<int32_t>(env, free_cols);
      if (!d->free_cols) return VRNERR_NO_MEMORY;
    }
    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j)
      if (d->lb[j] <= -kInf && d->ub[j] >= kInf) d->free_cols[k++] = j;
  }
  uint64_t units = static_cast<uint64_t>(m) + 3 * static_cast<uint64_t>(n) + scanned + 3 * static_cast<uint64_t>(n);
  if (free_cols > 0) units += 2 * static_cast<uint64_t>(n) + static_cast<uint64_t>(free_cols);
  clk_charge(ctr, units);
  return 0;
}

// Releases what the data owns, members before the record that holds them; the arrays linked from
// the problem are not touched.
void free_data(Environment *env, BarrierProblemData **dp) {
  BarrierProblemData *d = *dp;
  if (!d) return;
  Allocator *a = env->allocator;
  if (d->num_free_cols > 0 || d->free_cols) mem_free(a, &d->free_cols);
  mem_free(a, &d->col_is_ones);
  qc_free_barrier_cones(env, d);
  if (d->row_copy) {
    BarrierRowCopy *rc = d->row_copy;
    mem_free(a, &rc->row_beg);
    mem_free(a, &rc->row_col);
    mem_free(a, &rc->row_pos);
    mem_free(a, &rc->row_val);
    mem_free(a, &rc->row_is_ones);
    mem_free(a, &d->row_copy);
  }
  mem_free(a, dp);
}

void free_matrix_view(Environment *env, BarrierMatrixView **mp) {
  BarrierMatrixView *mv = *mp;
  if (!mv) return;
  Allocator *a = env->allocator;
  mem_free(a, &mv->col_beg);
  mem_free(a, &mv->col_ind);
  mem_free(a, &mv->col_val);
  mem_free(a, &mv->dense_mark);
  mem_free(a, &mv->split_col_beg);
  mem_free(a, &mv->split_col_ind);
  mem_free(a, &mv->cone_row_beg);
  mem_free(a, &mv->cone_row_col);
  mem_free(a, mp);
}

}  // namespace

void bar_attach_workspace(vrnlp *lp, BarrierWorkspace *ws) {
  lp->barrier_ws = ws;
  ws->problem = lp;
}

// Clears only the problem's side of the link; ws->problem keeps its value.
void bar_detach_workspace(vrnlp *lp) {
  if (lp) lp->barrier_ws = nullptr;
}

BarrierWorkspace *bar_create_workspace(Environment *env, vrnlp *lp, int *status) {
  Allocator *a = env->allocator;
  *status = 0;
  // Zeroed memory lets bar_free_workspace run on a half-built workspace, since parts not yet
  // created are null.
  auto *ws = static_cast<BarrierWorkspace *>(mem_calloc(a, 1, sizeof(BarrierWorkspace)));
  if (!ws) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  ws->data = static_cast<BarrierProblemData *>(mem_calloc(a, 1, sizeof(BarrierProblemData)));
  if (!ws->data) {
    mem_free(a, &ws);
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  // Larger than any real thread count, so the first fill_counts takes the environment's value.
  ws->data->threads = 2100000000;
  // The column ends must exist before the arrays are linked, because fill_counts scans each column
  // from matbeg to matend.
  int st = lp->data->matend ? 0 : lp_rebuild_column_ends(env, lp);
  if (st == 0) {
    bar_attach_workspace(lp, ws);
    link_problem_arrays(lp, ws->data);
    st = fill_counts(env, ws->data, 1);
  }
  if (st == 0) st = qc_build_barrier_cones(env, lp, ws->data);
  if (st) {
    bar_free_workspace(env, &ws);
    // bar_free_workspace detaches only an attached workspace; this call leaves the problem's word
    // null also when the rebuild failed before the attach.
    bar_detach_workspace(lp);
    *status = st;
    return nullptr;
  }
  return ws;
}

// Returns the first error and, unlike creation, leaves the workspace in place on failure. The
// cones are rebuilt last, from the refreshed data.
int bar_refresh_problem_data(Environment *env, vrnlp *lp, BarrierProblemData *data, int allocate) {
  int st = lp->data->matend ? 0 : lp_rebuild_column_ends(env, lp);
  if (st) return st;
  const int32_t threads = data->threads;
  link_problem_arrays(lp, data);
  data->threads = threads;
  const int st2 = fill_counts(env, data, allocate);
  if (st2) return st2;
  return qc_build_barrier_cones(env, lp, data);
}

// May be called repeatedly: only missing pieces are allocated, and vectors already there keep
// their old length. After a failure the pieces obtained stay in ws->state, to be released with the
// workspace.
int bar_create_normal_state(Environment *env, BarrierWorkspace *ws) {
  Allocator *a = env->allocator;
  if (!ws->state) {
    ws->state = static_cast<BarrierSolverState *>(mem_calloc(a, 1, sizeof(BarrierSolverState)));
    if (!ws->state) return VRNERR_NO_MEMORY;
  }
  const int64_t len = int64_t{ws->data->num_cols} + ws->data->num_rows;
  if (!ws->state->normal_weights) ws->state->normal_weights = mem_alloc_n<double>(env, len);
  if (!ws->state->work_vector) ws->state->work_vector = mem_alloc_n<double>(env, len);
  if (!ws->state->normal_weights || !ws->state->work_vector) return VRNERR_NO_MEMORY;
  return 0;
}

void bar_free_workspace(Environment *env, BarrierWorkspace **wsp) {
  BarrierWorkspace *ws = wsp ? *wsp : nullptr;
  if (!ws) return;
  Allocator *a = env->allocator;
  // This call takes the whole workspace, so it comes before its parts are released.
  qc_free_barrier_directions(env, ws);
  bar_free_solver_state(env, &ws->state);
  bar_free_iterate(env, &ws->iterate);
  chol_free_factor(env, &ws->factor);
  if (ws->dense) {
    DenseColumnSet *d = ws->dense;
    mem_free(a, &d->split_cols);
    mem_free(a, &d->split_beg);
    mem_free(a, &d->updated_cols);
    mem_free(a, &d->col_mark);
    mem_free(a, &d->split_ind);
    mem_free(a, &d->split_val);
    mem_free(a, &ws->dense);
  }
  free_data(env, &ws->data);
  free_matrix_view(env, &ws->matrix);
  mem_free(a, &ws->slots);
  mem_free(a, &ws->unload);
  // Read before the workspace is freed, since the detach below still needs it.
  vrnlp *lp = ws->problem;
  mem_free(a, wsp);
  // The word is cleared only if it still names this workspace, so another one attached in the
  // meantime stays.
  if (lp && lp->barrier_ws == ws) bar_detach_workspace(lp);
}
