// The LP barrier's iterate, its saved copies and the solver state: creation
// with every vector the iterations use (made once at set-up, so that no step
// allocates), the self-dual mode choice, and release.
#include <cstring>

#include "barrier/barrier.h"
#include "runtime/runtime.h"

namespace {

// Finite placeholder for a measure or merit that has not been computed yet.
constexpr double kUnset = 1e75;

inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }
// Bit 0 of bound_flags alone decides whether the upper-bound vectors (s, w and their directions,
// corrections and residual) are allocated; without it those pointers stay null.
inline bool has_upper(const BarrierProblemData *d) { return (d->bound_flags & 1) != 0; }

// A zeroed vector of len doubles (one byte asked for a zero length).
double *zeroed(Environment *env, int64_t len) {
  // The one-byte request for an empty vector lets callers treat a null result as out of memory,
  // even when a problem has no rows.
  const size_t bytes = len > 0 ? static_cast<size_t>(len) * sizeof(double) : 1;
  auto *v = static_cast<double *>(mem_alloc(env->allocator, bytes));
  if (v && len > 0) std::memset(v, 0, bytes);
  return v;
}

// Also runs on a partly built iterate, where s and w, or any vector after a failed allocation, are
// still null.
void free_vectors(Allocator *a, BarrierIterate *it) {
  mem_free(a, &it->x);
  mem_free(a, &it->y);
  mem_free(a, &it->z);
  mem_free(a, &it->s);
  mem_free(a, &it->w);
}

// Touches only the infeasibility measures and step_flag; the norms, complementarity and tau keep
// the zeros of the record's mem_calloc.
void init_measures(BarrierIterate *it) {
  it->step_flag = 0;
  it->primal_infeas = it->primal_infeas_max = it->rel_primal_infeas = kUnset;
  it->upper_infeas = it->upper_infeas_max = kUnset;
  it->dual_infeas = it->dual_infeas_max = it->rel_dual_infeas = kUnset;
}

void free_copy(Environment *env, IterateCopy *c) {
  if (c->iterate) bar_free_iterate(env, &c->iterate);
}

}  // namespace

// Frees nothing on failure: the vectors already made stay in the record for the caller to release.
// Clearing all five pointers first means each one is then either owned or null, whichever
// allocation failed.
int bar_alloc_iterate_vectors(Environment *env, BarrierIterate *it, int32_t n, int64_t n_plus_m, int upper) {
  it->x = it->y = it->z = it->s = it->w = nullptr;
  if (!(it->x = zeroed(env, n_plus_m))) return VRNERR_NO_MEMORY;
  if (!(it->y = zeroed(env, n_plus_m))) return VRNERR_NO_MEMORY;
  if (!(it->z = zeroed(env, n_plus_m))) return VRNERR_NO_MEMORY;
  if (upper) {
    if (!(it->s = zeroed(env, n))) return VRNERR_NO_MEMORY;
    if (!(it->w = zeroed(env, n))) return VRNERR_NO_MEMORY;
  }
  // Charges the entries zeroed, and only after full success: n = 3, m = 2 with upper bounds gives
  // 3·5 + 2·3 = 21.
  clk_charge(env_counter(env), 3 * u64(n_plus_m) + (upper ? 2 * u64(n) : 0));
  return 0;
}

// The vectors go first because their pointers live in the record. Freeing through itp also clears
// the caller's pointer, so a repeated call returns at the guard.
void bar_free_iterate(Environment *env, BarrierIterate **itp) {
  if (!itp || !*itp) return;
  free_vectors(env->allocator, *itp);
  mem_free(env->allocator, itp);
}

int bar_create_iterate(Environment *env, BarrierWorkspace *ws) {
  const BarrierProblemData *d = ws->data;
  auto *it = static_cast<BarrierIterate *>(mem_calloc(env->allocator, 1, sizeof(BarrierIterate)));
  if (!it) return VRNERR_NO_MEMORY;
  // Attached before the vectors are made, so that after a failure the partial iterate can still be
  // reached and freed through the workspace. Whatever ws->iterate held before is overwritten, not
  // freed.
  ws->iterate = it;
  init_measures(it);
  // One count is widened before the addition, since n + m may exceed the 32-bit range.
  return bar_alloc_iterate_vectors(env, it, d->num_cols, int64_t{d->num_cols} + d->num_rows, has_upper(d));
}

// Unlike bar_create_iterate, this undoes its own partial work: after a failure the slot holds a
// null iterate and an unset merit.
int bar_create_iterate_copy(Environment *env, BarrierWorkspace *ws, IterateCopy *slot) {
  const BarrierProblemData *d = ws->data;
  slot->iterate = nullptr;
  slot->merit = kUnset;
  auto *it = static_cast<BarrierIterate *>(mem_calloc(env->allocator, 1, sizeof(BarrierIterate)));
  if (!it) return VRNERR_NO_MEMORY;
  slot->iterate = it;
  // The zero left by mem_calloc would read as iteration 0.
  it->iteration = -1;
  init_measures(it);
  const int st = bar_alloc_iterate_vectors(env, it, d->num_cols, int64_t{d->num_cols} + d->num_rows, has_upper(d));
  if (st) {
    bar_free_iterate(env, &slot->iterate);
    return st;
  }
  return 0;
}

// Returns at the first failed allocation and leaves the partial state in ws->state for
// bar_free_solver_state. That works because mem_calloc leaves every pointer not yet reached null.
int bar_create_solver_state(Environment *env, BarrierWorkspace *ws, int cone) {
  const BarrierProblemData *d = ws->data;
  auto *st = static_cast<BarrierSolverState *>(mem_calloc(env->allocator, 1, sizeof(BarrierSolverState)));
  if (!st) return VRNERR_NO_MEMORY;
  ws->state = st;
  st->run_env = env;

  int32_t alg = 0;
  // A failed read counts as 0, which leads to the automatic choice below, as does any value other
  // than 1, 2 or 3.
  if (prm_get_int(env, BAR_PARAM_BARALG, &alg)) alg = 0;
  if (alg == 3) {
    st->self_dual = 0;
  } else if (alg == 1 || alg == 2) {
    st->self_dual = alg;
  } else if (!d->qdiag) {
    st->self_dual = 1;
  } else {
    // With a quadratic diagonal the automatic choice is the standard form, unless the dense-column
    // handling is in mode 2.
    st->self_dual = ws->dense && ws->dense->dense_mode == 2 ? 1 : 0;
  }
  // The standard form ignores the residual-scaling parameter.
  if (st->self_dual == 0) {
    st->scale_residuals = 0;
  } else {
    int32_t choice = 0;
    if (prm_get_int(env, BAR_PARAM_SCALE_RESIDUALS, &choice)) choice = 0;
    // 1 and −1 force the answer; any other value, 0 included, turns scaling on exactly when there
    // is no quadratic diagonal.
    st->scale_residuals = choice == 1 ? 1 : (choice == -1 ? 0 : (d->qdiag ? 0 : 1));
  }
  st->threads = static_cast<uint32_t>(thr_get_barrier_thread_count(env));

  const int32_t n = d->num_cols, m = d->num_rows;
  const int64_t nm = int64_t{n} + m;
  const bool upper = has_upper(d);
  BarrierCorrection *bc = &st->best_correction;
  // Directions, second-order terms, the best correction, refinement candidates.
  double **full[] = {&st->dx, &st->dy, &st->dz, &st->lower_correction, &bc->dx, &bc->dz, &bc->lower_correction,
                     &bc->reduced_rhs, &st->refine_dx, &st->refine_dy};
  // The tables hold addresses of the fields, so the loop stores each new vector straight into the
  // state, where the release finds it after a failure.
  for (double **v : full)
    if (!(*v = zeroed(env, nm))) return VRNERR_NO_MEMORY;
  // Only m entries, whereas the working dy above has n + m.
  if (!(bc->dy = zeroed(env, m))) return VRNERR_NO_MEMORY;
  if (upper) {
    double **half[] = {&st->ds, &st->dw, &st->upper_correction, &bc->ds, &bc->dw, &bc->upper_correction};
    for (double **v : half)
      if (!(*v = zeroed(env, n))) return VRNERR_NO_MEMORY;
  }
  if (!(st->row_residual = zeroed(env, m))) return VRNERR_NO_MEMORY;
  if (!(st->dual_residual = zeroed(env, nm))) return VRNERR_NO_MEMORY;
  if (upper && !(st->upper_residual = zeroed(env, n))) return VRNERR_NO_MEMORY;
  double **solve[] = {&st->normal_weights, &st->normal_rhs, &st->tau_rhs, &st->reduced_rhs,
                      &st->work_vector, &st->dx_tau, &st->dy_tau};
  for (double **v : solve)
    if (!(*v = zeroed(env, nm))) return VRNERR_NO_MEMORY;
  if (cone) {
    st->cone = static_cast<BarrierConeState *>(mem_calloc(env->allocator, 1, sizeof(BarrierConeState)));
    if (!st->cone) return VRNERR_NO_MEMORY;
    BarrierConeState *c = st->cone;
    const int64_t nc = d->num_cones;
    // Pairs each cone vector with its own length, as per-column, per-cone and full-length vectors
    // are mixed here.
    struct Vec {
      double **v;
      int64_t len;
    } vecs[] = {{&c->lambda, nm},   {&c->scaled_dx, nm}, {&c->scaled_ds, nm}, {&c->theta2, n},
                {&c->cone_w, nc},   {&c->cone_eta, nc},  {&c->cone_e, nc},    {&c->cone_f, nc},
                {&c->x_bar, nm},    {&c->s_bar, nm},     {&c->weight, nm},    {&c->r_c, nm},
                {&c->r_g, nm},      {&c->new_weight, nm}};
    for (const Vec &e : vecs)
      if (!(*e.v = zeroed(env, e.len))) return VRNERR_NO_MEMORY;
    // At least one entry is requested, so a null result means failure here too when n is 0.
    if (!(c->member_of = mem_alloc_n<int32_t>(env, n > 0 ? n : 1))) return VRNERR_NO_MEMORY;
  }
  // Until this point both copy slots hold null iterates, which free_copy skips if an earlier
  // allocation failed.
  int rc = bar_create_iterate_copy(env, ws, &st->previous_copy);
  if (rc) return rc;
  return bar_create_iterate_copy(env, ws, &st->best_copy);
}

// Accepts a complete state or one whose creation stopped part way, and clears the caller's pointer
// at the end.
void bar_free_solver_state(Environment *env, BarrierSolverState **stp) {
  if (!stp || !*stp) return;
  BarrierSolverState *st = *stp;
  Allocator *a = env->allocator;
  free_copy(env, &st->previous_copy);
  free_copy(env, &st->best_copy);
  BarrierCorrection *bc = &st->best_correction;
  // Must name every vector the state owns, so a vector added to bar_create_solver_state needs an
  // entry here as well. extra_owned is not allocated there but is released with the rest.
  double **all[] = {&st->dx, &st->ds, &st->dy, &st->dz, &st->dw, &st->lower_correction, &st->upper_correction,
                    &bc->dx, &bc->ds, &bc->dy, &bc->dz, &bc->dw, &bc->lower_correction, &bc->upper_correction,
                    &bc->reduced_rhs, &st->refine_dx, &st->refine_dy, &st->row_residual, &st->dual_residual,
                    &st->upper_residual, &st->normal_weights, &st->normal_rhs, &st->tau_rhs, &st->reduced_rhs,
                    &st->work_vector, &st->dx_tau, &st->dy_tau, &st->extra_owned};
  for (double **v : all) mem_free(a, v);
  mem_free(a, &st->split_pairs);
  // The cone barrier's vectors belong to its clean-up; one that did not run
  // (a failed set-up) leaves them here.
  if (BarrierConeState *c = st->cone) {
    double **vecs[] = {&c->lambda, &c->scaled_dx, &c->scaled_ds, &c->theta2, &c->cone_w, &c->cone_eta, &c->cone_e,
                       &c->cone_f, &c->x_bar,     &c->s_bar,     &c->weight, &c->r_c,    &c->r_g,   &c->cone_vec,
                       &c->new_weight};
    for (double **v : vecs) mem_free(a, v);
    mem_free(a, &c->member_of);
    // These lists, like cone_vec above, are not made by bar_create_solver_state and are still null
    // if nothing filled them in later.
    mem_free(a, &c->cone_row_beg);
    mem_free(a, &c->cone_rows);
    mem_free(a, &c->row_cone_beg);
    mem_free(a, &c->row_cones);
    mem_free(a, &c->cone_scratch);
    // The cone record goes after its vectors, and before the state that holds the pointer to it.
    mem_free(a, &st->cone);
  }
  mem_free(a, stp);
}
