// cone: the cone barrier inside the barrier area — the cone lists of the
// barrier's problem data and their complementarity, the cone blocks of the
// normal matrix, the cone arithmetic and scaling, the Newton direction, the
// iteration and the driver.  Internal to the barrier area.
#pragma once

#include <cstdint>

struct Environment;
struct WorkCounter;
struct vrnlp;
struct FactorSource;
struct BarrierProblemData;
struct BarrierIterate;
struct BarrierWorkspace;
struct OrderingGraph;

// ---- Cone lists and complementarity

// Fills the cone lists of d from lp's quadratic constraints; frees them.
int qc_build_barrier_cones(Environment *env, vrnlp *lp, BarrierProblemData *d);
void qc_free_barrier_cones(Environment *env, BarrierProblemData *d);
// The row patterns of the cones merged (exclude: columns left out) into
// len[cone] and rows[cone]; freed by qc_free_cone_patterns.
int qc_merge_cone_patterns(Environment *env, const BarrierProblemData *d, const int8_t *exclude, int32_t *len,
                           int32_t **rows);
void qc_free_cone_patterns(Environment *env, const BarrierProblemData *d, int32_t **rows);
// The complementarity count ν and the complementarity sum of an iterate.
int64_t qc_complementarity_count(const BarrierProblemData *d, WorkCounter *counter);
double qc_complementarity_sum(const BarrierProblemData *d, const BarrierIterate *it, WorkCounter *counter);
// Frees the cone barrier's directions of a workspace.
void qc_free_barrier_directions(Environment *env, BarrierWorkspace *ws);

// ---- Cone blocks of the normal matrix

// The membership array (a column's own index, −head − 1 for every member of
// a cone), each cone's sorted rows with room for its rank-one vector, and each
// row's cones (those whose head is not marked dense).  Runs after the rows are
// in factor order (bar_permute_rows_to_factor calls it once the cone state
// exists) and again whenever they are renumbered.  0 or 1001.
int qc_build_cone_rows(Environment *env, BarrierWorkspace *ws);
// v_k = A_k g_k over each cone's rows from the scaling vectors in `weight`;
// before every factorization.  0 or 1001.
int qc_refresh_cone_vectors(Environment *env, BarrierWorkspace *ws);
// The merged pattern of the cones in the workspace's matrix view (each
// sparse cone's columns as one column over the union of their rows, a dense
// cone's members as they are) with its row-wise copy, for the ordering and
// the symbolic analysis.  0 or 1001.
int qc_refresh_cone_view(Environment *env, BarrierWorkspace *ws);
// The column provider of the cone barrier's normal matrix: ordinary columns
// and slacks with their `weight`, cone members with ±θ² (`theta2`, minus at
// the head), plus the rank-one vectors of the cones meeting the row; columns
// marked dense are left to the updates of bar_factor_normal_matrix.
void qc_cone_normal_column(const FactorSource *src, int32_t j, double *x, WorkCounter *counter);
// The structure of the cone barrier's normal matrix from the merged pattern
// (qc_refresh_cone_view): its ordering graph (rows adjacent through an
// ordinary column, a dense cone's member or a sparse cone's block; columns
// marked dense left out), 0 or 1001; and the column pattern of factor
// position i for the symbolic analysis: the positions p > i of row perm[i]'s
// neighbours not yet marked with i, appended to gather and marked.
int qc_qconstr_adjacency(Environment *env, const BarrierWorkspace *ws, OrderingGraph *out);
void qc_qconstr_column_pattern(const BarrierWorkspace *ws, int32_t i, const int32_t *perm, const int32_t *iperm,
                               int32_t *gather, int32_t *mark, int32_t *count, WorkCounter *counter);
// out = M·p from the stored vectors (the iterative solve's product).
void qc_mult_normal(Environment *env, BarrierWorkspace *ws, const double *p, double *out);

// ---- Cone arithmetic, scaling and step rules

double qc_dot(int64_t n, const double *x, const double *y);
double qc_cone_det(int64_t count, const int32_t *members, const double *x, const double *y);
void qc_jordan_product(const BarrierWorkspace *ws, const double *x, const double *y, double *out);
void qc_jordan_solve(const BarrierWorkspace *ws, const double *x, const double *y, double *out);
void qc_apply_scaling(const BarrierWorkspace *ws, const double *x, double *out);
void qc_apply_scaling_sparse(const BarrierWorkspace *ws, const double *x, double *out, const int32_t *flags);
void qc_apply_inverse_scaling(const BarrierWorkspace *ws, const double *x, double *out);
int qc_update_scaling(Environment *env, BarrierWorkspace *ws);
void qc_max_step(const BarrierWorkspace *ws, double *alpha);
void qc_neighbourhood_step(const BarrierWorkspace *ws, double *alpha);

// ---- Newton direction

int qc_compute_residuals(Environment *env, BarrierWorkspace *ws);
int qc_complementarity_rhs(Environment *env, BarrierWorkspace *ws, int second_order, double target);
int qc_compute_direction(Environment *env, BarrierWorkspace *ws);
int qc_solve_newton(Environment *env, BarrierWorkspace *ws, double *dx_out, double *dy_out, const double *z,
                    const double *p);

// ---- Iteration and driver (qc_optimize_barrier itself is declared in qcp/qcp.h)

int qc_iterate_barrier(Environment *env, BarrierWorkspace *ws, int warm, double *objval, int *pfeas, int *dfeas,
                       int64_t *iters);
void qc_copy_solution_out(const BarrierProblemData *d, const BarrierIterate *it, double *x, double *slack,
                          double *dj, double *pi);
double qc_scale_iterate(BarrierWorkspace *ws, int inverse);
