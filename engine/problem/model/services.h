// services: the tables through which the problem area reaches what the areas
// above it own.
//
// A problem holds records that only the optimizers make (a basis factor,
// simplex states, a row copy, presolve and sifting records, a barrier
// workspace, a conflict, a MIP object) and answers queries that only the MIP
// optimizer can answer (its incumbent, its pool).  It reaches them through
// these tables instead of including the areas above it: each entry is filled
// once when the library is loaded, by a static initialiser in the unit that
// defines the function (so the entry is set whenever that unit is linked).  A
// null entry is a build without that owner: nothing of its kind can exist, so
// there is nothing to release and the query answers as the entry's comment
// says.  All tables are defined, zero-initialised, in services.cpp.
#pragma once

#include <cstdint>

struct AnnotationStore;
struct AugmentedFactor;
struct IndicatorSet;
struct ConflictGroups;
struct Environment;
struct IncumbentHolder;
struct LuFactor;
struct MipHolder;
struct MipSearchRecord;
struct NodePackLayout;
struct PackedVector;
struct PoolFilterSet;
struct QCholeskyFactor;
struct SolutionPool;
struct WorkCounter;
struct WorkVector;
struct vrnlp;

// ---- The basis factorization
// The solution record recomputes its duals with the current factor and the
// quality queries measure the factor's condition.  Filled by lu/lu.cpp; a
// problem holds a factor only once the factorization has made one.
struct LpFactorServices {
  // Basis updates applied since the last factorization.
  int (*update_count)(const LuFactor *factor);
  // Dense transpose solve y B = c (c by basis position, y by row).
  void (*btran_dense)(LuFactor *factor, double *y, const double *c, WorkCounter *counter);
  // Forward solve B x = a (a by row, x by basis position).
  void (*ftran)(LuFactor *factor, WorkVector *x, const PackedVector *a, WorkCounter *counter);
  // Condition estimate of the factored basis; an intermediate value above cap
  // counts as singular.
  int (*estimate_condition)(Environment *env, vrnlp *lp, double *estimate, double cap);
};
extern LpFactorServices lp_factor_services;

// ---- The barrier's saved iterate
// It follows the problem's scaling: the barrier area fills this table (a null
// entry does nothing).
struct LpBarrierServices {
  void (*scale_saved_iterate)(vrnlp *lp, WorkCounter *counter);
  void (*unscale_saved_iterate)(vrnlp *lp, WorkCounter *counter);
};
extern LpBarrierServices lp_barrier_services;

// ---- The annotation stores
// Their upkeep (owned by the files area): object deletions remove the values of
// the deleted objects of a kind (1 columns, 2 rows, 3 SOS sets, 4 indicators, 5
// quadratic constraints) from both stores; freeing the problem frees them.  A
// null entry is a build without annotations.
struct AnnotationUpkeep {
  void (*delete_values)(AnnotationStore *store, int kind, int begin, int end);
  void (*compact_values)(AnnotationStore *store, int kind, const int *new_index);
  void (*free_store)(Environment *env, AnnotationStore **store_p);
};
extern AnnotationUpkeep lp_annotation_upkeep;

// ---- The factors of the quadratic data
// The release services of the factors a QpData may hold, set by the areas that
// build them; a null service means that no factor of its kind is ever built.
struct QpFactorServices {
  void (*free_q_factor)(Environment *env, QCholeskyFactor **factor);
  void (*free_augmented_factor)(Environment *env, AugmentedFactor **factor);
};
extern QpFactorServices qp_factor_services;

// ---- The MIP optimizer
// The services of the MIP optimizer that the problem's MIP data, its solution
// readers and the solution files reach.  The releases and the generated orders
// are filled by mip/records/search_record.cpp and mip/driver/priority_order.cpp
// (a null entry: nothing to release, no generated order, 1245
// VRNERR_NO_ORDER); the incumbent readers by mip/records/incumbent.cpp, the
// results by mip/driver/results.cpp, the pool readers by
// mip/records/solution_pool.cpp.  A build without the MIP optimizer holds no MIP
// solution: each reader's null entry answers as stated.
struct MipDataServices {
  void (*free_search_record)(Environment *env, MipSearchRecord **slot, int total_column_count);
  void (*free_pack_layout)(Environment *env, NodePackLayout **slot);
  void (*free_run_records)(Environment *env, vrnlp *lp);
  int (*generate_order)(Environment *env, vrnlp *lp, int type, int *count, int **indices, int **priorities,
                        int **directions);
  int64_t (*node_count)(Environment *env, vrnlp *lp, int *status);        // nodes of the last MIP solve
  int64_t (*iteration_count)(Environment *env, vrnlp *lp, int *status);   // its simplex iterations
  void (*free_symmetry_group)(Environment *env, void **group);           // frees an owned symmetry group
  // Quality codes 52 to 57 of the condition-number statistics (1269 without samples).
  int (*kappa_quality)(Environment *env, vrnlp *lp, int code, double *out);
  void (*kappa_report)(Environment *env, vrnlp *lp);                     // their report on the results channel
  // The problem has a MIP solution (null: 0).
  int (*has_mip_solution)(const vrnlp *lp);
  // It has an incumbent, handed out through *holder when holder is given (null: 0).
  int (*has_incumbent)(const vrnlp *lp, int flag, IncumbentHolder **holder);
  // The holder's incumbent holds x values (null: 0).
  int (*incumbent_has_values)(const IncumbentHolder *holder);
  // Objective, x over cb..ce and slacks over rb..re of the incumbent (null:
  // VRNERR_NO_SOLN).
  int (*incumbent_values)(Environment *env, vrnlp *lp, double *obj, double *x, double *slack, int rb, int re,
                          int cb, int ce);
  // The MIP status is one of the relaxed ones, 120 .. 125 (null: 0).
  int (*status_is_relaxed)(const vrnlp *lp);
  // The MIP solution's primal and dual feasibility flags (null: 0).
  int (*solution_primal_feasible)(const vrnlp *lp);
  int (*solution_dual_feasible)(const vrnlp *lp);
  // Number of solutions of the problem's pool (null: 0).
  int (*pool_count)(Environment *env, vrnlp *lp, int *status);
  // Column values first..last and objective of pool solution index (-1: the
  // incumbent); null: 3024, the answer without a pool.
  int (*pool_values)(Environment *env, vrnlp *lp, int index, double *x, int first, int last);
  int (*pool_objective)(Environment *env, vrnlp *lp, int index, double *objective);
  // Name of pool solution i, built in buffer when it has none (null: null).
  const char *(*pool_solution_name)(vrnlp *lp, int i, char *buffer);
};
extern MipDataServices mip_data_services;

// ---- The releases of the optimizers' records
// What the invalidation table (invalidation.cpp), the destroy path
// (destroy.cpp) and the MIP data's release (mipload.cpp) free or mark stale and
// only the areas above make, and the valid flag of the nonbasic row copy that
// the problem's bound changes keep.  Each entry is filled by the unit that
// defines the function; a null entry is a build without that owner, whose
// records a problem then never holds, so nothing is done.
struct LpReleaseServices {
  void (*free_factor)(Environment *env, vrnlp *lp);                // lu/lu.cpp
  void (*empty_factor)(Environment *env, vrnlp *lp);               // lu/lu.cpp
  int (*free_primal_state)(Environment *env, vrnlp *lp);           // simplex/primal/state.cpp
  void (*free_dual_state)(Environment *env, vrnlp *lp);            // simplex/dual/state.cpp
  void (*free_set_aside_dual_state)(Environment *env, vrnlp *lp);  // simplex/dual/state.cpp
  void (*dual_costs_stale)(vrnlp *lp);                             // simplex/dual/state.cpp
  void (*dual_norms_stale)(vrnlp *lp);                             // simplex/dual/steepest_edge.cpp
  void (*row_copy_invalid)(vrnlp *lp);                             // simplex/shared/row_copy.cpp
  void (*row_copy_reset)(vrnlp *lp);                               // simplex/shared/row_copy.cpp
  void (*free_row_copy)(Environment *env, vrnlp *lp);              // simplex/shared/row_copy.cpp
  int (*row_copy_valid)(const vrnlp *lp);                          // simplex/shared/row_copy.cpp (null: 0)
  void (*set_row_copy_valid)(vrnlp *lp, int valid);                // simplex/shared/row_copy.cpp
  void (*discard_presolve)(Environment *env, vrnlp *lp);           // presolve/records/record.cpp
  void (*free_sifting_state)(Environment *env, vrnlp *lp);         // lpopt/sifting.cpp
  void (*free_qp_simplex_state)(Environment *env, vrnlp *lp);      // qp/state.cpp
  int (*release_barrier_workspace)(Environment *env, vrnlp *lp);   // barrier/dispatch.cpp
  void (*free_conflict)(Environment *env, ConflictGroups **groups);  // analysis/conflict_refiner.cpp
  void (*free_mip_object)(Environment *env, vrnlp *lp);            // mip/records/object_release.cpp
  void (*free_node_link)(Environment *env, vrnlp *lp);             // mip/node/node_lp.cpp
  void (*free_benders)(Environment *env, vrnlp *lp);               // benders/records.cpp
};
extern LpReleaseServices lp_release_services;

// ---- The general constraints' reformulated copy
// The LP, MPS and SAV writers write a problem with general constraints through
// a copy in which they are reformulated into rows, columns and SOS.  Filled by
// gc/reformulate.cpp; null entries: no general constraints can exist, and the
// writers write the problem as it stands.
struct GcCopyServices {
  int (*reformulated_copy)(Environment *env, vrnlp *lp, vrnlp **out);
  void (*free_reformulated_copy)(Environment *env, vrnlp *lp, vrnlp **copy_p);
};
extern GcCopyServices gc_copy_services;

// ---- The problem's MIP model data
// The problem record's life cycle, its copies, its invalidation and its
// additions and deletions of columns and rows keep the MIP model data in step
// (problem/mip_data/): the holder and its column-type data, the MIP starts, the
// solution pool and its filters, the indicators.  Each entry is filled by the
// unit of problem/mip_data/ that defines the function (holder.cpp,
// mip_starts.cpp, solution_pool.cpp, pool_filters.cpp, indicators.cpp); a null
// entry is a build without that unit, whose data a problem then never holds,
// so nothing is done and the copies and extensions answer 0.
struct LpMipDataUpkeep {
  void (*free_model_data)(Environment *env, vrnlp *lp);                    // holder.cpp
  void (*free_problem_mip_data)(Environment *env, vrnlp *lp);              // holder.cpp
  void (*free_problem_mip_data_partial)(Environment *env, vrnlp *lp, int flags);  // holder.cpp
  void (*release_symmetry_group)(Environment *env, MipHolder *holder);     // holder.cpp
  void (*map_deleted_columns)(Environment *env, vrnlp *lp, const int *map);  // holder.cpp
  int (*copy_mip_model)(Environment *env, vrnlp *dst, vrnlp *src);         // holder.cpp
  void (*drop_mip_data)(Environment *env, vrnlp *lp);                      // holder.cpp
  int (*copy_mip_starts)(Environment *env, vrnlp *dst, vrnlp *src);        // mip_starts.cpp
  void (*pool_free)(Environment *env, SolutionPool **pool_p);              // solution_pool.cpp
  void (*pool_note_model_change)(Environment *env, vrnlp *lp, int level);  // solution_pool.cpp
  void (*pool_filters_free)(Environment *env, PoolFilterSet **set_p);      // pool_filters.cpp
  void (*pool_filters_drop_types)(Environment *env, PoolFilterSet *set);   // pool_filters.cpp
  int (*extend_indicator_indexes)(Environment *env, IndicatorSet *set, int old_ncols, int new_ncols);  // indicators.cpp
  void (*renumber_indicator_rows_by_map)(IndicatorSet *set, const int *map);  // indicators.cpp
};
extern LpMipDataUpkeep lp_mip_data_upkeep;

// ---- The problem's quadratic data
// The same for the quadratic objective (problem/quadratic/): its release, its
// KKT problem, its storage, copies, scaling, column changes and pending
// changes.  Each entry is filled by the unit that defines the function
// (q_data.cpp, q_load.cpp, q_changes.cpp); a null entry is a build without
// that unit, in which a problem holds no quadratic data: nothing is done and
// the int entries answer 0.
struct LpQuadraticUpkeep {
  void (*free_data)(Environment *env, vrnlp *lp);                          // q_data.cpp
  void (*free_kkt_layout)(Environment *env, vrnlp *lp);                    // q_data.cpp
  void (*free_kkt_problem)(Environment *env, vrnlp *lp);                   // q_data.cpp
  void (*invalidate_kkt_problem)(Environment *env, vrnlp *lp);             // q_data.cpp
  void (*clear_kkt_bounds_flag)(vrnlp *lp);                                // q_data.cpp
  int (*free_q_factors)(Environment *env, vrnlp *lp);                      // q_data.cpp
  int (*grow_q_storage)(Environment *env, vrnlp *lp, int new_colspace, int64_t new_nzspace);  // q_data.cpp
  void (*scale_q)(vrnlp *lp, const double *s, WorkCounter *counter);       // q_data.cpp
  void (*unscale_q)(vrnlp *lp, const double *s, WorkCounter *counter);     // q_data.cpp
  int (*copy_quadratic_objective)(Environment *env, vrnlp *src, vrnlp *dst);  // q_load.cpp
  int (*scale_kkt_problem)(Environment *env, vrnlp *kkt);                  // q_data.cpp
  void (*extend_columns)(vrnlp *lp, int new_ncols, WorkCounter *counter);  // q_changes.cpp
  void (*delete_cols)(Environment *env, vrnlp *lp, int first, int last, WorkCounter *counter);  // q_changes.cpp
  void (*delete_set_cols)(Environment *env, vrnlp *lp, const int *flags, const int *map, WorkCounter *counter);  // q_changes.cpp
  int (*flush_pending_changes)(Environment *env, vrnlp *lp, int64_t n, const int32_t *rows, const int32_t *cols,
                               const double *values);                      // q_changes.cpp
  // The quadratic constraints (quadratic_constraints.cpp,
  // quadratic_constraint_queries.cpp): freed with the problem, copied with a
  // clone (with the disaggregation record), adjusted to deleted columns, and
  // their names dropped with the problem's names.
  void (*free_qconstrs)(Environment *env, vrnlp *lp);                      // quadratic_constraints.cpp
  int (*copy_qconstrs)(Environment *env, vrnlp *dst, vrnlp *src, int copy_disagg);  // quadratic_constraints.cpp
  void (*delete_qconstr_columns)(Environment *env, vrnlp *lp, int first, int last);  // quadratic_constraints.cpp
  void (*delete_qconstr_column_set)(Environment *env, vrnlp *lp, const int *flags, const int *map);  // quadratic_constraints.cpp
  int (*delete_qconstr_names)(Environment *env, vrnlp *lp);                // quadratic_constraint_queries.cpp
};
extern LpQuadraticUpkeep lp_quadratic_upkeep;
