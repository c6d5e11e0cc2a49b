// augmented: the primal-dual interior-point method on the augmented
// (symmetric indefinite) Newton system, for quadratic objectives that the
// normal equations do not take.
//
// The method keeps the iterate (x, y, z, s, w) of
//   optimise c'x + ½x'Qx  subject to  Ax + W·x_s = b,  l <= x <= u,  x_s >= 0,
// with W(i) = +1 for an 'L' row, -1 for a 'G' row and 0 for an 'E' row (a
// ranged row runs as an 'E' row whose range column carries the range).  Each
// iteration eliminates the bound and slack directions from the Newton system
// and solves
//   K·(dx, dy) = t,   K = [ diag(d_x) − σQ   Aᵀ ; A   diag(d_r) ]
// of order n+m (the n columns, range columns included, then the m rows) with
// the LDLᵀ factor of the Cholesky area's AugmentedFactor, refined by a short
// symmetric QMR iteration preconditioned with the factor.  σ is the objective
// sense.  A vector over n+m holds the columns first, then one entry per row.
#pragma once

#include <cstdint>

#include "chol/chol.h"

struct Environment;
struct WorkCounter;
struct vrnlp;
struct AugmentedFactor;

// The point of the method.  All vectors come from one zero-filled block
// (bar_alloc_augmented_vectors); n-sized vectors have n+m entries, the tail
// unused.
struct AugmentedIterate {
  double *x;               // [n+m] column values, then the row slacks (0 for 'E' rows)
  double *y;               // [m] row duals
  double *z;               // [n+m] duals of the finite lower bounds, then of the row slacks
  double *s;               // [n] upper-bound slacks u − x (0 where u is infinite)
  double *w;               // [n] duals of the finite upper bounds
  double primal_obj;       // σ·(c'x + ½x'Qx)
  double dual_obj;         // b'y + Σ l z − Σ u w − σ·½x'Qx
  double complementarity;  // Σ (x − l) z + Σ s w + Σ x_s z_s over the pairs
  double gap;              // σ·(primal_obj − dual_obj)
  int64_t num_pairs;       // finite lower bounds + finite upper bounds + rows not 'E'
};

// Directions, residuals and settings of one run.
struct AugmentedState {
  double *dx, *dy, *dz, *ds, *dw;  // the search direction, shaped as x, y, z, s, w; dx is also the
                                   // right-hand side and solution of each augmented solve
  double *primal_residual;         // [m] b − Ax − W·x_s
  double *dual_residual;           // [n+m] σ(c + Qx) − Aᵀy − z + w; rows −W(i)·y_i − z_s
  double *compl_rhs;               // [n+m] complementarity right-hand side of the lower pairs and row slacks
  double *compl_rhs_upper;         // [n] that of the upper pairs
  int64_t *row_beg;                // [m+1] row starts of the row-wise copy of A
  int32_t *row_col;                // [row_nnz] column of each entry of the copy
  double *row_val;                 // [row_nnz] value of each entry
  int64_t row_nnz;                 // entries of A over the n columns
  double *diag;                    // [n+m] diagonal of K for the current iterate, shifts included
  int32_t *quad_col;               // [n+m] 1 for a column with a quadratic term (set by the ordering with Q)
  double col_shift;                // regularisation subtracted from diag of the quadratic columns
  double row_shift;                // regularisation added to diag of the 'E' rows
  int64_t iteration_limit;         // VRN_PARAM_BARITLIM
  double tolerance;                // VRN_PARAM_BAREPCOMP, ε of the convergence tests
  double objective_range;          // VRN_PARAM_BAROBJRNG
  double x_norm, y_norm, z_norm;   // 1-norms of x (n+m), y (m), z (n+m)
  double primal_infeas, dual_infeas;          // 1-norms of the residuals
  double primal_infeas_max, dual_infeas_max;  // their max-norms
  double primal_step, dual_step;   // step lengths of the current direction
  double history[4][20];           // per iteration k, slot k mod 20: complementarity, gap, primal, dual infeasibility
  double *saved_dx, *saved_dy, *saved_dz, *saved_ds, *saved_dw;  // the direction before a central correction
  double saved_primal_step, saved_dual_step;  // its step lengths
  double saved_merit;              // its merit
  int64_t corrections_done;        // the last correction pass entered (−1 before any)
  double *block;                   // the one allocation behind the double vectors (owned)
  double *work;                    // [8(n+m)] scratch of the direction (t) and of its refinement (owned),
                                   //   so that an iteration makes no allocator call; null: allocated per call
  int32_t num_cols, num_rows;      // n (range columns included) and m of the run
  AugmentedStateView view;         // what the factor reads: diag, the row copy and quad_col
};

// The problem as the augmented barrier reads it: borrowed arrays of the
// problem's stored (possibly scaled) data.
struct AugmentedProblem {
  int32_t n;                // columns, range columns included
  int32_t m;                // rows
  int32_t num_struct;       // structural columns (those that may carry Q)
  double sigma;             // 1 minimise, −1 maximise
  double offset;            // the objective constant
  const double *obj, *rhs, *lb, *ub;
  const char *sense;        // 'L', 'G', 'E' ('R' rows run as 'E')
  const int64_t *beg;       // column starts
  const int32_t *cnt;       // column lengths
  const int32_t *ind;       // row index of each entry
  const double *val;        // value of each entry
  int32_t quadratic;        // 1 when the problem has a quadratic objective
  int32_t q_separable;      // Q held as its diagonal
  const double *q_diag;     // [n] Q's diagonal
  const int64_t *q_beg;     // column form of Q (both triangles), or null
  const int32_t *q_cnt;
  const int32_t *q_ind;
  const double *q_val;
};

AugmentedProblem bar_augmented_problem(const vrnlp *lp);

// W(i) of a row sense: +1 'L', −1 'G', 0 otherwise.
inline double bar_augmented_row_sign(char sense) { return sense == 'L' ? 1.0 : sense == 'G' ? -1.0 : 0.0; }
// A bound is finite strictly inside ±1e20.
inline bool bar_augmented_finite_lower(double l) { return l > -1e20; }
inline bool bar_augmented_finite_upper(double u) { return u < 1e20; }
// A fixed column (l = u) stays at its bound: it forms no complementary pair,
// its direction is 0 and its reduced cost is free.
inline bool bar_augmented_fixed(double l, double u) { return l == u && l > -1e20 && u < 1e20; }

// ---------------------------------------------------------------------------
// Driver

// The augmented-system barrier on lp: outputs x [n], row slacks [m], reduced
// costs [n], row duals [m], the objective, both feasibility flags, the
// iteration counter (in/out) and near_feasible.  Returns the outcome.
int bar_run_augmented_barrier(Environment *env, vrnlp *lp, double *x, double *slack, double *dj, double *pi,
                              double *objective, int *primal_feasible, int *dual_feasible, int64_t *iterations,
                              int *near_feasible);
// One zero-filled block for all double vectors of the iterate and the state,
// quad_col and row_beg.  0 or 1001.
int bar_alloc_augmented_vectors(Environment *env, AugmentedIterate *it, AugmentedState *st, int32_t m, int32_t n);
void bar_free_augmented_vectors(Environment *env, AugmentedState *st);
// The row-wise copy of A into the state.  0 or 1001.
int bar_build_augmented_row_copy(Environment *env, const vrnlp *lp, AugmentedState *st);
// Writes `sense` into the row of every range column's entry.
void bar_set_range_row_sense(vrnlp *lp, char sense, WorkCounter *counter);
// 0 to go on, else the outcome (24 converged).
int bar_augmented_check_termination(Environment *env, vrnlp *lp, const AugmentedIterate *it, AugmentedState *st,
                                    int64_t iteration, int primal_feasible, int dual_feasible);

// ---------------------------------------------------------------------------
// Products, solves and refinement

// out[j] = (Aᵀv)_j for j < n, out[n+i] = W(i)·v_i.
void bar_augmented_mult_atx(const vrnlp *lp, const double *v, double *out, WorkCounter *counter);
// out[0..m) = A·x over the first n entries of x.
void bar_augmented_mult_ax(const vrnlp *lp, const double *x, double *out, WorkCounter *counter);
// out = K·v.
void bar_augmented_mult_k(const vrnlp *lp, const AugmentedState *st, const double *v, double *out,
                          WorkCounter *counter);
// The own factor's solves, in place in the global order: x = L⁻¹x (with the
// restore sweep of the 2x2 pairs), x = D⁻¹x, x = L⁻ᵀx.
void bar_augmented_forward_solve(const AugmentedFactor *f, double *x, WorkCounter *counter);
void bar_augmented_diagonal_solve(const AugmentedFactor *f, double *x, WorkCounter *counter);
void bar_augmented_backward_solve(const AugmentedFactor *f, double *x, WorkCounter *counter);
// x = K⁻¹x with the factor in use (the IndefFactor or the own).  0 or a status.
int bar_augmented_solve(Environment *env, AugmentedFactor *f, double *x);
// D⁻¹ in place (the IndefFactor's internal order when it is in use).
void bar_augmented_apply_dinv(const AugmentedFactor *f, double *x, WorkCounter *counter);
// out = L⁻¹·K·L⁻ᵀ·D⁻¹·in; work: n+m doubles.
void bar_augmented_precond_operator(const vrnlp *lp, const AugmentedState *st, const AugmentedFactor *f,
                                    const double *in, double *out, double *work, WorkCounter *counter);
// Refines x for K·x = b.  0 or 1001.
int bar_augmented_refine(Environment *env, const vrnlp *lp, const AugmentedState *st, const AugmentedFactor *f,
                         double *x, const double *b);
double bar_augmented_dot(int64_t count, const double *x, const double *y, WorkCounter *counter);
// out = a·x + y (out may be x or y).
void bar_augmented_axpy(int64_t count, double a, const double *x, const double *y, double *out,
                        WorkCounter *counter);
double bar_augmented_norm1(int64_t count, const double *x, WorkCounter *counter);

// ---------------------------------------------------------------------------
// Newton step

// diag of K for the iterate.  0, or 6 when a quotient would overflow.
int bar_augmented_diagonal(Environment *env, const vrnlp *lp, const AugmentedIterate *it, AugmentedState *st);
// form 0 predictor, 1 corrector with target tau and the current direction.
void bar_augmented_compl_rhs(const vrnlp *lp, const AugmentedIterate *it, AugmentedState *st, int form,
                             WorkCounter *counter, double tau);
// Solves, refines and recovers the direction.  0 or a status.
int bar_augmented_direction(Environment *env, const vrnlp *lp, const AugmentedIterate *it, AugmentedState *st,
                            AugmentedFactor *f, int form);
void bar_augmented_step_lengths(Environment *env, const vrnlp *lp, const AugmentedIterate *it, AugmentedState *st);
// Adds the central corrections to the right-hand sides; the pairs corrected,
// and 10μ in *band when band is given.
int64_t bar_augmented_center_correction(Environment *env, const vrnlp *lp, const AugmentedIterate *it,
                                        AugmentedState *st, double tau, double *band);

// ---------------------------------------------------------------------------
// Start and measures

// Factors the system without Q and fills the iterate.  0 or a status.
int bar_augmented_start_point(Environment *env, vrnlp *lp, AugmentedIterate *it, AugmentedState *st,
                              AugmentedFactor *f);
void bar_augmented_residuals(const vrnlp *lp, AugmentedIterate *it, AugmentedState *st, WorkCounter *counter);
// Σ (x + a·dx − l)(z + b·dz) + Σ (s + a·ds)(w + b·dw) + Σ (x_s + a·dx_s)(z_s + b·dz_s).
double bar_augmented_complementarity(const vrnlp *lp, const AugmentedIterate *it, const AugmentedState *st,
                                     WorkCounter *counter, double a, double b);
void bar_augmented_norms(const vrnlp *lp, const AugmentedIterate *it, AugmentedState *st, int *primal_feasible,
                         int *dual_feasible, WorkCounter *counter);
// The number of complementary pairs of the problem.
int64_t bar_augmented_count_pairs(const vrnlp *lp, WorkCounter *counter);
