// simputil: simplex set-up, bound and solution utilities.
//
// Fixed columns (finite upper bound within 1e-10 of the lower bound) are set
// aside for a simplex pass: their bounds become 0 and the right-hand side and
// objective offset absorb their values; spx_restore_saved_bounds puts them back.
// A row without a logical column of its own gets an artificial column
// (problem/artificial.h) when it needs a basic variable.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;

// Everything a simplex run changes outside its own records, put back on every
// exit: the advanced-start parameter, hidden parameters 1017, 1120 and 1137,
// the random generator (reset to its seed for the run) and the fixed-column
// shift of the bounds once it is in force.
struct SimplexRunGuard {
  Environment *env;
  vrnlp *lp;
  int advind, pi_recompute, head_sort, stop_poll;
  uint64_t random_state;
  bool bounds_shifted = false;  // the fixed-column shift is in force
  SimplexRunGuard(Environment *e, vrnlp *p);
  ~SimplexRunGuard();
  SimplexRunGuard(const SimplexRunGuard &) = delete;
  SimplexRunGuard &operator=(const SimplexRunGuard &) = delete;
  void restore_bounds(int mode);
};

// ---- Set-up and bounds (5.120)
int spx_check_bounds(Environment *env, vrnlp *lp, int32_t *marks);
int spx_shift_fixed_columns(Environment *env, vrnlp *lp, double *lower, double *upper, double *rhs,
                            double objective_offset);
void spx_restore_saved_bounds(vrnlp *lp, int mode, WorkCounter *counter);
int spx_row_logical_column(vrnlp *lp, int row, WorkCounter *counter);

// ---- Solution utilities (5.123)
int spx_store_solution(Environment *env, vrnlp *lp, const double *dual_norms);
int spx_store_basis_start(Environment *env, vrnlp *lp, const double *dual_norms, int keep_values);
int spx_store_dual_norms(Environment *env, vrnlp *lp, const double *norms);
void spx_measure_infeasibilities(Environment *env, vrnlp *lp);
int spx_install_start_solution(Environment *env, vrnlp *lp);
double spx_raise_optimality_tolerance(vrnlp *lp, double *tolerance, WorkCounter *counter);
double spx_raise_feasibility_tolerance(vrnlp *lp, double *tolerance, WorkCounter *counter);
void spx_tighten_tolerance(double *value);
void spx_loosen_tolerance(double *value);
void spx_tighten_shift(double *value);
int spx_write_basis_snapshot(Environment *env, vrnlp *lp, int mode);

// ---- Set-up from the current basis and the closing sequence of the pivot paths
// Factors the basis (repairs accepted) and rebuilds the row copy when the
// factorization left it stale; 0 or the status.
int spx_factor_basis_and_row_copy(Environment *env, vrnlp *lp);
// Builds or refreshes the basis header, solution record, simplex states, factor
// and row copy for the problem's current basis (a starting basis when it holds
// no finished simplex basis).  want_primal / want_dual name the states needed.
int spx_setup_from_basis(Environment *env, vrnlp *lp, int want_primal, int want_dual);
// The same for the tableau and pivot functions: scales the problem first and
// sets the fixed columns aside on every call.
int spx_setup_pivot_basis(Environment *env, vrnlp *lp, int want_primal, int want_dual);
// Closing sequence of the pivot functions: reduced costs and objective of the
// current basis, fixed columns restored, method 10, basis stored as the start.
int spx_finish_pivot_solution(Environment *env, vrnlp *lp);
// Basic costs and bounds by position (phase 2, from the problem's bounds),
// basic values, duals and signed reduced costs of every nonbasic column, all
// from the factor of the current basis.
void spx_recompute_pivot_solution(Environment *env, vrnlp *lp);
// Duals and signed reduced costs only (basic costs as they are).
void spx_recompute_pivot_duals(vrnlp *lp, WorkCounter *counter);
