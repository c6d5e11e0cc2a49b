// mipsolpool: making solution pools for a problem and adding solutions to them.
//
// The record and its maintenance live with the problem (problem/mippool.h);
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
// the MIP_POOL_* codes of problem/mippool.h.
int mip_pool_add_solution(Environment *env, vrnlp *lp, SolutionPool *pool, const double *x, int presolved, int front,
                          double objective, int *result);
int mip_pool_offer_solution(Environment *env, vrnlp *lp, SolutionPool *pool, const double *x, int presolved,
                            double objective, int *result);
