// mip_neutral: the neutral answers of the MIP-side services whose owners are
// built later, for a build in which no problem holds any of their objects:
//   - the MIP search object and its solution, MIP starts, the solution pool,
//     general constraints and their kind tables,
//     the names of indicator constraints, pool solutions, pool filters and MIP
//     starts, and the services of the search listed in mipservices.h;
//   - what the tree search calls of node files and the search limits: no
//     node ever leaves memory, and a node is kept while its bound is below the cutoff;
//   - what presolve asks of the mixed-integer presolve (presolve/preservices.h):
//     no var-GCD lattices, and the mixed-integer postsolve is unsupported (1811).
// Each definition is a weak stand-in (runtime/neutral.h).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mip/mipbranch.h"
#include "mip/mipcliq.h"
#include "mip/mipknap.h"
#include "mip/mipnodesolve.h"
#include "mip/mipcutlist.h"
#include "mip/mipincumbent.h"
#include "mip/miplimits.h"
#include "mip/mipnodefile.h"
#include "mip/mipobject.h"
#include "mip/mippresolve.h"
#include "mip/mipservices.h"
#include "mip/miptrans.h"
#include "mip/miptree.h"
#include "mip/mipwarmstart.h"
#include "files/files.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

NEUTRAL void mip_free_mip_starts(Environment *, MipStartStore **starts_p) {
  if (starts_p) *starts_p = nullptr;
}

NEUTRAL int mip_pool_get_x(Environment *, vrnlp *, int, double *, int, int) { return VRNERR_NO_SOLNPOOL; }
// The pool's queries: no pool holds a solution.
NEUTRAL int mip_pool_get_num_solutions(Environment *, vrnlp *, int *status) {
  if (status) *status = 0;
  return 0;
}
NEUTRAL int mip_pool_get_objective(Environment *, vrnlp *, int, double *) { return VRNERR_NO_SOLNPOOL; }

// The MIP-start store: no problem holds a start; adding one is refused (see
// mip_add_mip_starts below), so a MIP-start file can be read but not loaded.
NEUTRAL int mip_num_mip_starts(Environment *, vrnlp *) { return 0; }
NEUTRAL int mip_delete_mip_starts(Environment *, vrnlp *, int, int) { return VRNERR_NO_MIPSTART; }
NEUTRAL int mip_get_mip_starts(Environment *, vrnlp *, int64_t *nzcnt, int64_t *, int *, double *, int *, int64_t,
                               int64_t *surplus, int, int) {
  if (nzcnt) *nzcnt = 0;
  if (surplus) *surplus = 0;
  return VRNERR_NO_MIPSTART;
}

// ---------------------------------------------------------------------------
// Indicator and piecewise-linear constraints: this build stores none of them, so a model that brings them cannot be loaded; the
// failure names them and the file sections they come from.

namespace {

int refuse(Environment *env, const char *what) {
  msg_printf(env, env->channel_ptr[0], "VIRNO Error %5d: %s are not supported by this build.\n",
             VRNERR_UNSUPPORTED_OPERATION, what);
  return -VRNERR_UNSUPPORTED_OPERATION;
}

}  // namespace

NEUTRAL int gc_add_indicator(Environment *env, vrnlp *, int, int, int, char, double, const int *, const double *, int,
                             const char *) {
  return refuse(env, "indicator constraints (the INDICATORS section of MPS files, rows with arrows in LP files)");
}

NEUTRAL int gc_add_pwl(Environment *env, vrnlp *, int, int, double, double, int, const double *, const double *,
                       const char *) {
  return refuse(env,
                "piecewise-linear constraints (the PWLNAM/PWLCON sections of MPS files, the PWL section of LP files)");
}

// No MIP-start store is built yet: a model or file that brings starts (the
// MIP-start section of SAV files, MIP-start and solution files read into a MIP)
// cannot be loaded; adding none succeeds.
NEUTRAL int mip_add_mip_starts(Environment *env, vrnlp *, int mcnt, int64_t, const int64_t *, const int *,
                               const double *, const int *, const char *const *) {
  return mcnt > 0 ? refuse(env, "MIP starts (the MIP-start section of SAV files, MIP-start files)") : 0;
}

// Without a general-constraint store there is nothing to reformulate: the
// problem itself is written.
NEUTRAL int gc_reformulated_copy(Environment *, vrnlp *lp, vrnlp **out) {
  *out = lp;
  return 0;
}

NEUTRAL void gc_free_reformulated_copy(Environment *, vrnlp *lp, vrnlp **copy_p) {
  if (copy_p && *copy_p == lp) *copy_p = nullptr;
}

// No problem of this build holds piecewise-linear constraints, so the LP writer
// never asks for their section; should one appear, the write fails rather than
// leave them out.
NEUTRAL int gc_write_pwl_lp(Environment *env, vrnlp *, vrnchannel *, const char *const *, const char *const *) {
  return refuse(env, "Pwl section: piecewise-linear constraints");
}
NEUTRAL int gc_register_kind_tables(Environment *) { return 0; }

// No problem of this build holds indicator constraints or general
// constraints: every count is 0 and every scan finds nothing.
NEUTRAL int gc_count_by_kind(Environment *, vrnlp *, const void *, int) { return 0; }

NEUTRAL int gc_get_indicator(Environment *, vrnlp *, int *, int *, int *, double *, char *, int *, double *, int,
                             int *, int *, int) {
  return VRNERR_INDEX_RANGE;
}

NEUTRAL int mip_num_indicators(Environment *, vrnlp *) { return 0; }

NEUTRAL int mip_indicator_extremes(Environment *, vrnlp *, double *, int *coef_min_at, double *, int *coef_max_at,
                                   double *, int *rhs_min_at, double *, int *rhs_max_at) {
  *coef_min_at = *coef_max_at = *rhs_min_at = *rhs_max_at = -1;
  return 0;
}

// ---------------------------------------------------------------------------
// Names of unnamed MIP objects: the letter followed by the 1-based number.

namespace {

const char *default_name(char *buffer, char letter, int i) {
  std::snprintf(buffer, 24, "%c%lld", letter, static_cast<long long>(i) + 1);
  return buffer;
}

}  // namespace

NEUTRAL const char *mip_indicator_name(vrnlp *, int i, char *buffer) { return default_name(buffer, 'i', i); }
NEUTRAL const char *mip_pool_solution_name(vrnlp *, int i, char *buffer) {
  if (i == -1) return "incumbent";
  return default_name(buffer, 'p', i);
}
NEUTRAL const char *mip_filter_name(vrnlp *, int i, char *buffer) { return default_name(buffer, 'f', i); }
NEUTRAL const char *mip_start_name(vrnlp *, int i, char *buffer) { return default_name(buffer, 'm', i); }
// Services of the MIP search whose owners are built later (mipservices.h).  In
// this build none of their objects is ever made: the creators make nothing,
// the releases free nothing, the counts are 0 and the checks pass.

NEUTRAL int mip_log_create(Environment *, vrnlp *, MipObject *, NodeLogHandle **out, NodeLogHandle *) {
  *out = nullptr;
  return 0;
}
NEUTRAL void mip_log_release(Environment *, NodeLogHandle **handle_p) {
  if (handle_p) *handle_p = nullptr;
}
NEUTRAL int mip_log_copy_state(Environment *, NodeLogHandle *, NodeLogHandle *) { return 0; }

NEUTRAL KappaStats *mip_kappa_create(Environment *, int *status) {
  if (status) *status = 0;
  return nullptr;
}
NEUTRAL void mip_kappa_free(Environment *, KappaStats **kappa_p) {
  if (kappa_p) *kappa_p = nullptr;
}
NEUTRAL void mip_kappa_copy(Environment *, KappaStats *, const KappaStats *) {}
NEUTRAL void mip_kappa_subtract(const KappaStats *, KappaStats *) {}
NEUTRAL void mip_kappa_add(KappaStats *, const KappaStats *) {}

NEUTRAL int heur_create_stats(Environment *, HeuristicStats **out) {
  *out = nullptr;
  return 0;
}
NEUTRAL void heur_free_stats(Environment *, HeuristicStats **stats_p) {
  if (stats_p) *stats_p = nullptr;
}
NEUTRAL void heur_stats_copy(const HeuristicStats *, HeuristicStats *) {}
NEUTRAL void heur_stats_subtract(const HeuristicStats *, HeuristicStats *) {}
NEUTRAL void heur_stats_add(HeuristicStats *, const HeuristicStats *) {}




// Quadratic constraints are refused by the loaders of this build, so a copy has
// nothing to take over; a source that holds some cannot be copied.
NEUTRAL int qc_copy_qconstrs(Environment *env, vrnlp *src, vrnlp *) {
  return src && src->qconstrs ? refuse(env, "quadratic constraints") : 0;
}
NEUTRAL int lp_has_mip_quad_data(const vrnlp *) { return 0; }
NEUTRAL int qc_has_mip_quadratic_matrix(const vrnlp *) { return 0; }
NEUTRAL int64_t qc_mip_quadratic_entry_count(const vrnlp *) { return 0; }
NEUTRAL int mip_count_violated_indicators(Environment *, vrnlp *, const IndicatorSet *, const double *,
                                          int *count) {
  *count = 0;
  return 0;
}
NEUTRAL int bd_is_master_problem(const vrnlp *) { return 0; }
NEUTRAL void bd_source_transformed_sizes(const vrnlp *, int *rows, int *columns, int64_t *nonzeros) {
  *rows = *columns = -1;
  *nonzeros = -1;
}
// The automatic Benders partition: no decomposition in this build, so no
// partition annotation can be made (writebendersannotation writes nothing).
NEUTRAL int bd_check_partition_annotation(Environment *env, vrnlp *) {
  return refuse(env, "Benders decompositions");
}
NEUTRAL void bd_free_search_data(Environment *, void **record_p) {
  if (record_p) *record_p = nullptr;
}

NEUTRAL int brn_call_incumbent_callback(Environment *, void *, int, const double *, int *accept, double) {
  *accept = 1;
  return 0;
}

NEUTRAL void gc_flag_constraint_columns(Environment *, vrnlp *, char *) {}
NEUTRAL int gc_check_solution(Environment *, vrnlp *, const void *, const double *, int *feasible) {
  *feasible = 1;
  return 0;
}

// --- node files ----------------------------------------------------------------

NEUTRAL int mip_nodefile_init(Environment *, NodeStore *store, int, const char *, double tree_memory_mb) {
  store->tree_memory_limit = tree_memory_mb >= 9.999999999999999e68 ? tree_memory_mb : tree_memory_mb * 1048576.0;
  store->file_counter = 0;
  return 0;
}

NEUTRAL int mip_nodefile_write_batch(Environment *, MipObject *, double) { return 0; }

NEUTRAL int mip_nodefile_read_file(Environment *, MipObject *, int) { return 0; }

NEUTRAL int64_t mip_nodefile_drop_above(Environment *, NodeStore *, double) { return 0; }

NEUTRAL void mip_nodefile_rekey(MipObject *, WorkCounter *) {}

NEUTRAL double mip_nodefile_best_bound(const NodeStore *, WorkCounter *) { return 1e75; }

// Until the branching code's strong branching is built, each branch is the
// node LP with the one bound changed, solved by the dual simplex within the
// iteration limit and without an objective limit; a solve that ends early
// answers with its dual bound when it has one, else with the node's value
// (both lower bounds on the branch).
NEUTRAL int brn_strong_branch(Environment *env, vrnlp *node_lp, const char *, const int *columns, int count,
                              double *down, double *up, int64_t iteration_limit) {
  ProblemData *d = node_lp->data;
  const double sense = d->objsen < 0 ? -1.0 : 1.0;
  double node = 0;
  int st = lp_get_objval(env, node_lp, &node);
  if (st) return st;
  double *x = mem_alloc_n<double>(env, std::max(d->ncols, 1));
  if (!x) return VRNERR_NO_MEMORY;
  if ((st = lp_get_x(env, node_lp, x, 0, d->ncols - 1))) {
    mem_free(env->allocator, &x);
    return st;
  }
  LpParams *P = env->lp_params;
  const int64_t saved_limit = P->itlim;
  if (iteration_limit > 0) P->itlim = std::min(P->itlim, iteration_limit);
  for (int k = 0; k < count && !st; ++k) {
    const int j = columns[k];
    const double lo = d->lb[j], hi = d->ub[j];
    for (int branch = 0; branch < 2 && !st; ++branch) {
      const char letter = branch == 0 ? 'U' : 'L';
      const double value = branch == 0 ? std::floor(x[j]) : std::ceil(x[j]);
      if ((st = lp_chg_bounds(env, node_lp, 1, &j, &letter, &value))) break;
      double objective = sense * node;  // minimisation form
      st = mip_solve_node_lp(env, nullptr, node_lp, nullptr, nullptr, nullptr, 2, nullptr, nullptr, nullptr,
                             &objective, nullptr);
      double result = sense * objective;
      if (!st && node_lp->solnstat == VRN_STAT_INFEASIBLE) result = sense * 1e75;
      (branch == 0 ? down : up)[k] = result;
      const double back = branch == 0 ? hi : lo;
      const int put = lp_chg_bounds(env, node_lp, 1, &j, &letter, &back);
      if (!st) st = put;
    }
  }
  P->itlim = saved_limit;
  mem_free(env->allocator, &x);
  // The search's stop statuses in the strong-branching form.
  if (st == 114) return 1263;
  if (st == 108) return 1266;
  if (st == 132) return 1270;
  return st;
}

// Dual penalties: the branching's one-pivot estimates are not built yet; every
// penalty is 0 (no estimate), so the separators that rank by them keep the
// candidates' order and tighten no bound from them.
NEUTRAL int brn_dual_penalties(Environment *, vrnlp *, int count, const int32_t *, const double *, double *down,
                               double *up, double, double, double) {
  for (int k = 0; k < count; ++k) down[k] = up[k] = 0.0;
  return 0;
}
