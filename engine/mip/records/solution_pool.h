// solution_pool: making solution pools for a problem and adding solutions to them.
//
// The record and its maintenance live with the problem (problem/mip_data/solution_pool.h);
// making a pool needs the problem's MIP object (for the working pool of a solve)
// and adding needs the presolve maps, so both sit with the MIP code.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct SolutionPool;

// A new pool of the kind (0 working, 1 the problem's own, 2 a worker's); 0 with
// nothing made when VRN_PARAM_SOLNPOOLCAPACITY < 1.  Kind 1 is stored in the
// pool-data problem; kinds 0 and 2 are handed to the caller.  1009 without a
// pool-data problem, 1001, the lock's status.
int mip_pool_create(Environment *env, vrnlp *lp, int kind, SolutionPool **out);
int mip_pool_copy_for_worker(Environment *env, vrnlp *lp, const SolutionPool *source, SolutionPool **out);
// The filter set with its type string, then the pool of the kind.
int mip_create_working_pool(SolutionPool **out, Environment *env, vrnlp *lp, int kind);
// Adds x with its objective (internal minimisation form when presolved is set:
// x is then in the presolved columns and mapped back first); *result one of
// the MIP_POOL_* codes of problem/mip_data/solution_pool.h.
int mip_pool_add_solution(Environment *env, vrnlp *lp, SolutionPool *pool, const double *x, int presolved, int front,
                          double objective, int *result);
int mip_pool_offer_solution(Environment *env, vrnlp *lp, SolutionPool *pool, const double *x, int presolved,
                            double objective, int *result);

// --- the pool's solutions as the problem reads them (through mip_data_services) ----
// Column values x[first .. last] of pool solution index (-1: the incumbent);
// 1200 outside the pool.
int mip_pool_get_x(Environment *env, vrnlp *lp, int index, double *x, int first, int last);
// Number of solutions of the problem's current pool (0 without one); *status
// (may be null) gets the status of the query.
int mip_pool_get_num_solutions(Environment *env, vrnlp *lp, int *status);
// Objective value of pool solution index (-1: the incumbent); 3024 without a
// pool, 1200 outside it.
int mip_pool_get_objective(Environment *env, vrnlp *lp, int index, double *objective);
// Name of pool solution i ("incumbent" for -1 with an incumbent, else its own
// name or "p<i+1>" built in buffer, at least 24 bytes; "" without a pool).
const char *mip_pool_solution_name(vrnlp *lp, int i, char *buffer);

// --- life cycle around a solve -------------------------------------------------------
// The working pool of the problem's MIP object, or (unless self is set) of
// the presolved problem's when the problem carries presolve data naming one.
SolutionPool *mip_working_pool_of_problem(const vrnlp *lp, int self);
// A worker's pool into the shared pool; the worker pool is emptied and its
// inherited count follows the shared pool.
int mip_pool_flush_worker_pool(Environment *env, vrnlp *lp, SolutionPool *shared, SolutionPool *worker);
// At the root: the problem's pool moves into the working pool, where the gap
// test and the current filters apply to its solutions again.  1009, 3024.
int mip_pool_move_into_working_pool(Environment *env, vrnlp *lp, SolutionPool *working);
// The solutions whose objective, in the minimisation form of the search, lies
// above limit leave the pool (an offer above the incumbent holder's limit is
// refused, so none of them could enter it now); the count removed.
int mip_pool_drop_above_limit(Environment *env, vrnlp *lp, SolutionPool *pool, double limit);
// At the end: the working pool's solutions into the problem's pool.  1009, 3024.
int mip_pool_merge_search_solutions(Environment *env, vrnlp *lp, int self);
// The problem's incumbent into slot 0 of pool (front mode).  1001.
int mip_pool_add_incumbent(Environment *env, vrnlp *lp, SolutionPool *pool);
// Column values and objective of one slot: 3024 without a pool, 1217 outside.
int mip_pool_read_solution(Environment *env, SolutionPool *pool, int slot, double *x, double *objective);
// slots[0..k-1]: the slot numbers by ascending sense x objective, -1 past the
// count.  1001.
int mip_pool_rank_by_objective(Environment *env, SolutionPool *pool, int k, int *slots);

// --- queries and deletions (API bodies; index -1 is the incumbent) ---------------------
int mip_pool_get_num_replaced(Environment *env, vrnlp *lp, int *status);
int mip_pool_mean_objective(Environment *env, vrnlp *lp, double *mean);
int mip_pool_get_slack(Environment *env, vrnlp *lp, int index, double *slack, int begin, int end);
// Slacks of quadratic constraints begin..end at pool solution index (-1: the
// incumbent); 3003, 3024, 1200, 1004 for a null output at index -1.
int mip_pool_get_qconstr_slack(Environment *env, vrnlp *lp, int index, double *slack, int begin, int end);
int mip_pool_get_solution_name(Environment *env, vrnlp *lp, char *buffer, int64_t space, int64_t *surplus,
                               int index);
int mip_pool_get_solution_index(Environment *env, vrnlp *lp, const char *name, int *index);
int mip_pool_has_solution_names(const vrnlp *lp);
int mip_pool_delete_solutions(Environment *env, vrnlp *lp, int first, int last);
// Deletes the solutions whose flag is 1; each flag becomes the solution's new
// index, -1 for a deleted one.
int mip_pool_delete_solution_set(Environment *env, vrnlp *lp, int *flags);
