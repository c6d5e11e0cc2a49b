// augment_glue: the augmented factor's IndefFactor road.  Set-up turns the
// symbolic analysis (supernodes with their pivot indices and update rows as
// system indices) into an IndefFactor.  The analysis keeps the fundamental
// supernodes, which on the augmented system of a linear or sparse quadratic
// program are mostly single columns; with the amalgamation switch on
// they are first amalgamated child into parent
// (chol_amalgamate_indef_supernodes: the merge test, with the explicit zeros
// of a merged block kept a small share of it).  Internal column i is the
// i-th pivot index over the (amalgamated) supernodes in order (a merged
// child's columns before its parent's), each supernode's update rows
// become ascending internal columns, and K is read through the IndefFactor's source
// (the problem, the installed D, a row-wise copy of A) and kept as a value
// copy in the supernode block layout.  Every refactorization installs the
// barrier's new D (the copy's diagonal rewritten as D plus the constant part
// −σ·q_jj), factors, and checks the factor on the uniform vector u: when
// Σ|K·(K⁻¹u) − u| exceeds 1e-6 the pivot tolerance is raised tenfold and the
// matrix factored again, up to 0.1, where the tolerance stays.  Solves are
// refined with residuals in long double.
#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "chol/augfactor.h"
#include "chol/indef.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {
std::atomic<int> g_amalgamate{0};   // the amalgamation switch
}  // namespace

void chol_set_supernode_amalgamation(int on) { g_amalgamate.store(on ? 1 : 0, std::memory_order_relaxed); }
int chol_supernode_amalgamation() { return g_amalgamate.load(std::memory_order_relaxed); }

namespace {

// Copies D (system numbering) into the source and rewrites the value copy's
// diagonal entries; the norms and the loaded diagonal are marked stale.
void install_diagonal(IndefFactor *f, const double *d, WorkCounter *counter) {
  const int32_t n = f->n;
  AugmentedSource *src = f->source;
  if (d)
    std::memcpy(src->diag, d, sizeof(double) * static_cast<size_t>(n));
  else
    std::fill(src->diag, src->diag + n, 0.0);
  int32_t state = 0;
  chol_indef_get_norm_state(f, &state);
  if (state == 2) chol_indef_set_norm_state(f, 1);
  chol_indef_clear_diag_loaded(f);
  uint64_t units = 2 * static_cast<uint64_t>(n);
  if (AugmentedValueCopy *copy = src->value_copy) {
    for (int32_t s = 0; s < copy->nsuper; ++s) {
      const int32_t rows = copy->sn_rows[s];
      const int32_t *cols = copy->sn_index_list[s];
      double *block = copy->sn_values[s];
      for (int32_t l = 0; l < copy->sn_cols[s]; ++l) {
        const int32_t i = cols[l];
        block[l + int64_t{l} * rows] = src->diag[src->perm[i]] + f->diag_const[i];
      }
      units += 2 * static_cast<uint64_t>(copy->sn_cols[s]) + 1;
    }
  }
  clk_charge(counter, units);
}

double read_double(Environment *env, int number, double fallback) {
  double v = fallback;
  if (prm_get_double(env, number, &v)) v = fallback;
  return v;
}

// The analysis' supernodes amalgamated child into parent.  The analysis
// numbers its pivot indices position by position (supernode by supernode,
// each supernode's in the order of its index list); the records hold their
// columns and rows below in that numbering, which is the elimination order,
// so that a supernode's ancestors come after it and its parent's columns are
// one run.  An amalgamated supernode's columns are no longer one run there:
// the set-up numbers the columns afresh, supernode by supernode.
struct Amalgamation {
  Environment *env;
  int32_t total = 0;               // supernodes of the analysis
  IndefSupernode **nodes = nullptr;  // [total] the records left, null where merged into a parent
  int32_t count = 0;               // records left
  int32_t *cols = nullptr;         // [count] columns of each record left, in order
  int32_t *rows = nullptr;         // [count] rows of each
  int32_t *system = nullptr;       // [dim] system index of each column of the analysis' numbering
  int32_t *place = nullptr;        // [dim] per system index its column in the analysis' numbering; the set-up
                                   //   reuses it for the new number of each column of that numbering
  explicit Amalgamation(Environment *e) : env(e) {}
  ~Amalgamation() {
    if (nodes)
      for (int32_t s = 0; s < total; ++s) chol_free_indef_supernode(env, &nodes[s]);
    mem_free(env->allocator, &nodes);
    mem_free(env->allocator, &cols);
    mem_free(env->allocator, &system);
  }
};

int amalgamate(Environment *env, const AugmentedFactor *factor, Amalgamation *am) {
  const int32_t n = factor->dim, ns = factor->num_supernodes;
  am->total = ns;
  am->nodes = static_cast<IndefSupernode **>(
      mem_calloc(env->allocator, static_cast<size_t>(ns > 0 ? ns : 1), sizeof(IndefSupernode *)));
  am->cols = mem_alloc_n<int32_t>(env, 2 * int64_t{ns});
  am->system = mem_alloc_n<int32_t>(env, 2 * int64_t{n});
  if (!am->nodes || !am->cols || !am->system) return VRNERR_NO_MEMORY;
  am->rows = am->cols + ns;
  am->place = am->system + n;
  int32_t c = 0;
  for (int32_t s = 0; s < ns; ++s)
    for (int32_t k = 0; k < factor->sn_cols[s]; ++k, ++c) {
      const int32_t v = factor->sn_rowind[s][k];
      am->system[c] = v;
      am->place[v] = c;
    }
  uint64_t units = 2 * static_cast<uint64_t>(n);
  c = 0;
  for (int32_t s = 0; s < ns; ++s) {
    const int32_t cols = factor->sn_cols[s], below = factor->sn_rows[s] - cols;
    if (chol_create_indef_supernode(env, &am->nodes[s], cols, factor->sn_rows[s], s, 1)) return VRNERR_NO_MEMORY;
    IndefSupernode *node = am->nodes[s];
    node->first_col = c;
    for (int32_t k = 0; k < cols; ++k) node->col_ind[k] = c++;
    const int32_t *list = factor->sn_rowind[s];
    for (int32_t k = 0; k < below; ++k) node->row_ind[k] = am->place[list[cols + k]];
    std::sort(node->row_ind, node->row_ind + below);
    units += static_cast<uint64_t>(cols) + 3 * static_cast<uint64_t>(below) + 2;
  }
  clk_charge(env_counter(env), units);
  if (chol_amalgamate_indef_supernodes(env, ns, am->nodes, factor->sn_parent, &am->count)) return VRNERR_NO_MEMORY;
  for (int32_t s = 0, t = 0; s < ns; ++s)
    if (const IndefSupernode *node = am->nodes[s]) {
      am->cols[t] = node->ncols;
      am->rows[t] = node->nrows;
      ++t;
    }
  clk_charge(env_counter(env), static_cast<uint64_t>(ns));
  return 0;
}

// The problem area frees a QpData's augmented factor through its table of
// factor services (problem/model/services.h), filled once when the library is loaded.
[[maybe_unused]] const bool kAugmentedServicesInstalled = [] {
  qp_factor_services.free_augmented_factor = chol_free_augmented_factor;
  return true;
}();

}  // namespace

int chol_setup_augmented_factor(Environment *env, vrnlp *lp, const AugmentedStateView *state, AugmentedFactor *factor,
                                int with_q) {
  chol_release_indef_factor(env, &factor->indef);
  const int32_t n = factor->dim;
  WorkCounter *counter = env_counter(env);
  const int merge = chol_supernode_amalgamation();
  Amalgamation am(env);
  int st = merge ? amalgamate(env, factor, &am) : 0;
  if (st) return st;
  const int32_t ns = merge ? am.count : factor->num_supernodes;
  st = chol_create_indef_factor(env, &factor->indef, n, ns, merge ? am.cols : factor->sn_cols,
                                merge ? am.rows : factor->sn_rows, with_q);
  if (st) {
    chol_release_indef_factor(env, &factor->indef);
    return st;
  }
  IndefFactor *f = factor->indef;
  auto fail = [&](int status) {
    chol_release_indef_factor(env, &factor->indef);
    return status;
  };
  chol_indef_set_pivot_tol(f, read_double(env, PRM_BARRIER_PIVOT_TOL, 0.001));
  chol_indef_set_tiny_scale(f, read_double(env, PRM_STATIC_PIVOT_FRACTION, 1.0));
  if (factor->quasi_definite)
    chol_set_quasi_definite(f, chol_augmented_columns(lp), kQuasiDefiniteRegPrimal, kQuasiDefiniteRegDual);
  uint64_t units = 2 * static_cast<uint64_t>(n);
  if (merge) {
    // Internal columns: the amalgamated supernodes' columns in order, each
    // supernode's in the order of its record; am.place maps the analysis'
    // numbering to them.
    int32_t c = 0;
    for (int32_t s = 0; s < factor->num_supernodes; ++s) {
      const IndefSupernode *node = am.nodes[s];
      if (!node) continue;
      for (int32_t k = 0; k < node->ncols; ++k, ++c) {
        const int32_t old = node->col_ind[k];
        f->to_system[c] = am.system[old];
        am.place[old] = c;
      }
    }
    for (int32_t s = 0, t = 0; s < factor->num_supernodes; ++s) {
      const IndefSupernode *from = am.nodes[s];
      if (!from) continue;
      IndefSupernode *node = f->supers[t++];
      const int32_t below = from->nrows - from->ncols;
      for (int32_t k = 0; k < below; ++k) node->row_ind[k] = am.place[from->row_ind[k]];
      std::sort(node->row_ind, node->row_ind + below);
      units += 3 * static_cast<uint64_t>(below) + 2;
    }
  } else {
    // Internal columns: the supernodes' pivot indices in order.
    int32_t *internal = mem_alloc_n<int32_t>(env, n);
    if (!internal) return fail(VRNERR_NO_MEMORY);
    int32_t c = 0;
    for (int32_t s = 0; s < ns; ++s)
      for (int32_t k = 0; k < factor->sn_cols[s]; ++k, ++c) {
        const int32_t v = factor->sn_rowind[s][k];
        f->to_system[c] = v;
        internal[v] = c;
      }
    for (int32_t s = 0; s < ns; ++s) {
      IndefSupernode *node = f->supers[s];
      const int32_t cols = factor->sn_cols[s], below = factor->sn_rows[s] - cols;
      const int32_t *list = factor->sn_rowind[s];
      for (int32_t k = 0; k < below; ++k) node->row_ind[k] = internal[list[cols + k]];
      std::sort(node->row_ind, node->row_ind + below);
      units += 3 * static_cast<uint64_t>(below) + 2;
    }
    mem_free(env->allocator, &internal);
  }
  clk_charge(counter, units);
  st = chol_build_update_lists(env, ns, f->supers, f->col_super, 0);
  if (!st) st = chol_copy_wait_lists(env, f);
  if (st) return fail(st);
  AugmentedSource *src = f->source;
  src->problem = lp;
  st = chol_build_row_copy(env, src);
  if (st) return fail(st);
  // The constant part of K's diagonal (−σ·q_jj for a quadratic column, else 0):
  // the diagonal entries of K read with D = 0.
  std::fill(src->diag, src->diag + n, 0.0);
  for (int32_t i = 0; i < n; ++i) f->diag_const[i] = chol_augmented_entry(src, i, i, with_q, counter);
  install_diagonal(f, state ? state->diag : nullptr, counter);
  st = chol_build_value_copy(env, f);
  if (st) return fail(st);
  return 0;
}

int chol_factor_augmented_system(Environment *env, const AugmentedStateView *state, AugmentedFactor *factor) {
  IndefFactor *f = factor->indef;
  if (!f) return VRNERR_NULL_POINTER;
  WorkCounter *counter = env_counter(env);
  install_diagonal(f, state ? state->diag : nullptr, counter);
  const int32_t n = f->n;
  if (chol_indef_solve_scratch(env, f)) return VRNERR_NO_MEMORY;
  double *z = f->solve_work + n;  // the refined solve's part: not run here
  double *w = z + n;
  const double u = n > 0 ? 1.0 / n : 0.0;
  int st = 0;
  if (f->quasi_definite) {
    // No pivot tolerance to raise: the regularised factor stands, and the
    // refined solves work against K itself.
    chol_compute_matrix_norms(env, f, &st);
    if (!st) st = chol_factor_indef_numeric(env, f);
    return st;
  }
  do {
    chol_compute_matrix_norms(env, f, &st);
    if (st) break;
    st = chol_factor_indef_numeric(env, f);
    if (st) break;
    for (int32_t i = 0; i < n; ++i) z[i] = u;
    st = chol_indef_solve(env, f, z);
    if (!st) st = chol_augmented_matvec(env, f, z, w);
    if (st) break;
    double miss = 0;
    for (int32_t i = 0; i < n; ++i) miss += std::fabs(w[i] - u);
    clk_charge(counter, 2 * static_cast<uint64_t>(n));
    if (!(miss <= 1e-6)) f->retry_steps = 1;
  } while (f->retry_steps != 0 && f->pivot_tol < 0.1);
  return st;
}

int chol_refactor_columns_first(Environment *env, const vrnlp *lp, const AugmentedStateView *state,
                                AugmentedFactor *factor) {
  const int with_q = factor->indef ? factor->indef->with_q : 0;
  chol_release_indef_factor(env, &factor->indef);
  factor->quasi_definite = 0;
  vrnlp *problem = const_cast<vrnlp *>(lp);  // read only by the order, the analysis and the set-up
  // The barrier's quad_col stands: the ordering is not to rewrite it.
  AugmentedStateView view = *state;
  view.quad_col = nullptr;
  int st = chol_order_augmented_system(env, problem, &view, factor, with_q);
  if (!st) st = chol_analyze_augmented_factor(env, problem, &view, factor, with_q, 0, AUG_KIND_SYSTEM);
  if (!st) st = chol_setup_augmented_factor(env, problem, &view, factor, with_q);
  if (!st) st = chol_factor_augmented_system(env, &view, factor);
  return st;
}

int chol_solve_augmented_system(Environment *env, AugmentedFactor *factor, double *v) {
  IndefFactor *f = factor->indef;
  if (!f) return VRNERR_NULL_POINTER;
  const int32_t n = f->n;
  if (chol_indef_solve_scratch(env, f)) return VRNERR_NO_MEMORY;
  double *t = f->solve_work + 3 * int64_t{n};
  WorkCounter *counter = env_counter(env);
  chol_gather_to_internal(f, v, t, counter);
  double res_inf = 0, res_one = 0, rel = 0;
  const int st = chol_indef_solve_refined(env, f, t, v, &res_inf, &res_one, &rel);
  if (!st) {
    chol_scatter_to_system(f, v, t, counter);
    if (n > 0) std::memcpy(v, t, sizeof(double) * static_cast<size_t>(n));
  }
  return st;
}

void chol_release_indef_factor(Environment *env, AugmentedFactor *factor) {
  if (factor) chol_release_indef_factor(env, &factor->indef);
}

void chol_free_augmented_factor(Environment *env, AugmentedFactor **factor) {
  if (!factor || !*factor) return;
  AugmentedFactor *f = *factor;
  chol_free_augmented_numeric(env, f);
  chol_release_indef_factor(env, &f->indef);
  chol_free_augmented_symbolic(env, f);
  Allocator *a = env->allocator;
  mem_free(a, &f->pos_diag);
  f->neg_diag = nullptr;
  mem_free(a, &f->perm);
  f->inv_perm = nullptr;
  mem_free(a, &f->entry_counts);
  mem_free(a, factor);
}
