// predicates: predicates on the problem object and its records, and the handle
// checks of a problem against its environment.
#pragma once

struct Environment;
struct vrnlp;

// ---- Handle checks (no message printed; the API frame reports the status)
// env_check with the problem, then on 0 or 1804: 1009 when lp is not a valid
// problem, 1023 when it is not a single problem; 1804 only when both pass.
int env_check_problem(Environment *env, const vrnlp *lp);

// The checks of env_check_problem's environment part; then hands out lp, or the
// single problem a wrapping (fixed-type) problem holds, through *out (1009 when
// there is none).  *out is nulled first.
int env_check_problem_or_wrapper(Environment *env, vrnlp *lp, vrnlp **out);

// ---- Holds of a problem lent to user callbacks
// A problem held by a running callback (the node LP of the search) is not
// freed: VRNfreeprob asks lp_refuse_free_if_held, which answers true (and
// remembers the refusal) while a hold lasts.  lp_release_callback_hold ends a
// hold and answers whether a free was refused during it.
void lp_hold_for_callback(vrnlp *lp);
bool lp_release_callback_hold(vrnlp *lp);
bool lp_refuse_free_if_held(vrnlp *lp);

// ---- Predicates
// 1 when a callback that takes part in the MIP search is installed: the LP
// callback, or the general MIP, branch, branch-without-solution,
// lazy-constraint, user-cut, heuristic, incumbent, solve, delete-node or node
// callback.  The informational callback and the engine's progress hook do not
// count.
int lp_callbacks_installed(const Environment *env);
// 1 when an informational function is installed: the general MIP callback,
// the informational callback, or the engine's own progress hook beside them.
int lp_info_callback_installed(const Environment *env);
// 1 when the problem exists, has its ProblemData and a correct self pointer.
int lp_is_valid(const vrnlp *lp);
// 1 when the problem is valid and of a quadratic-objective type (5, 7, 8, 9).
int lp_is_qp(const vrnlp *lp);
// 1 when the problem is valid and its basis factor holds a usable factorization.
int lp_has_factor(const vrnlp *lp);
// 1 when the problem is valid and its basis factor keeps a copy of that flag.
int lp_has_factor_copy(const vrnlp *lp);

struct WorkCounter;

// Validity and type.
int lp_is_single_problem(const vrnlp *lp);
int lp_is_mip(const vrnlp *lp);
int lp_check_mip(const vrnlp *lp);
int lp_is_milp_type(const vrnlp *lp);
int lp_is_pure_qp(const vrnlp *lp);
int lp_is_miqp(const vrnlp *lp);
int lp_is_qcp(const vrnlp *lp);
int lp_is_miqcp(const vrnlp *lp);
int lp_is_scaled(const vrnlp *lp);
int lp_has_scale_factors(const vrnlp *lp);
// Records held.
int lp_has_start_record(const vrnlp *lp);
int lp_has_basis(const vrnlp *lp);
int lp_has_primal_start(const vrnlp *lp);
int lp_has_dual_start(const vrnlp *lp);
int lp_has_primal_norms(const vrnlp *lp);
int lp_has_dual_norms(const vrnlp *lp);
int lp_has_solution_info(const vrnlp *lp);
int lp_has_presolve_data(const vrnlp *lp);
int lp_has_qp_data(const vrnlp *lp);
int lp_has_qp_data_b(const vrnlp *lp);
int lp_has_node_qcp(const vrnlp *lp);
int lp_has_col_names(const vrnlp *lp);
int lp_has_row_names(const vrnlp *lp);
int lp_bound_scan_valid(const vrnlp *lp);
int lp_basis_header_marked(const vrnlp *lp);
// Solution and method.
int lp_solinfo_from_lp_simplex(const vrnlp *lp);
int lp_solinfo_from_qp_simplex(const vrnlp *lp);
int lp_solinfo_from_barrier(const vrnlp *lp);
int lp_solinfo_from_feasopt(const vrnlp *lp);
int lp_solinfo_from_robust(const vrnlp *lp);
int lp_solved_by_primal(const vrnlp *lp);
int lp_solved_by_dual(const vrnlp *lp);
int lp_solved_by_barrier(const vrnlp *lp);
int lp_solved_by_feasopt(const vrnlp *lp);
int lp_solved_by_benders(const vrnlp *lp);
int lp_solved_by_robust(const vrnlp *lp);
int lp_has_lp_simplex_solution(const vrnlp *lp);
int lp_has_lp_simplex_status(const vrnlp *lp);
int lp_simplex_solution_infeasible(const vrnlp *lp);
int lp_has_qp_simplex_solution(const vrnlp *lp);
int lp_has_qp_simplex_status(const vrnlp *lp);
int lp_has_barrier_solution(const vrnlp *lp);
int lp_has_feasopt_solution(const vrnlp *lp);
int lp_has_robust_solution(const vrnlp *lp);
int lp_has_barrier_status(const vrnlp *lp);
int lp_has_feasopt_status(const vrnlp *lp);
int lp_has_benders_solution(const vrnlp *lp);
int lp_has_benders_status(const vrnlp *lp);
int lp_is_primal_feasible(const vrnlp *lp);
int lp_is_dual_feasible(const vrnlp *lp);
int lp_has_dual_solution(const vrnlp *lp);
int lp_has_primal_superbasics(const vrnlp *lp);
int lp_has_dual_superbasics(const vrnlp *lp);
int lp_solution_flag_set(const vrnlp *lp);
int lp_has_solution(const vrnlp *lp);
int lp_is_optimal(const vrnlp *lp);
int lp_is_strictly_optimal(const vrnlp *lp);
// Status.
int lp_status_not_final(const vrnlp *lp);
int lp_status_is_unbounded(const vrnlp *lp);
int lp_status_is_objlimit(const vrnlp *lp);
int lp_status_is_it_limit(const vrnlp *lp);
int lp_status_is_time_limit(const vrnlp *lp);
int lp_status_is_user_abort(const vrnlp *lp);
int lp_status_is_dettime_limit(const vrnlp *lp);
// Whether a barrier result goes on to crossover: 1 for the statuses 1, 5, 6
// and 20; with near_feasible set, 1 for every other status but the limits and
// the user abort (10, 11, 13, 25); else 0.
int lp_status_wants_crossover(const vrnlp *lp, int near_feasible);
// True when the optimality target accepts a non-convex objective: hidden LP
// parameter 1125 at 0 and VRN_PARAM_OPTIMALITYTARGET 2 or 3.
int lp_nonconvex_target_set(const Environment *env);
int lp_is_error_status(int status);
int lp_status_is_usable_result(const vrnlp *lp, int flag);
// Fixed-type redirection: a problem of a fixed type is replaced by its fixed
// problem (written to *out when out is given); the answer is whether the
// resulting problem is valid.  For other types *out is not written.
int lp_resolve_fixed(vrnlp *lp, vrnlp **out);
int lp_resolve_fixed_b(vrnlp *lp, vrnlp **out);
// Model tests.
int lp_objective_is_zero(const vrnlp *lp, WorkCounter *counter);
