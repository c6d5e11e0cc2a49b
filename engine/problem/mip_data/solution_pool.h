// solution_pool: the solution pool record.
//
// A problem that holds pool data owns one SolutionPool (kind 1, its own pool);
// each solve works on a second one of the same record, the working pool of the
// solve's MipObject (kind 0), into which every solution the search offers goes;
// worker threads fill pools of their own (kind 2).  Solutions sit in slots
// 0 .. count-1, oldest first, each a vector of the column values followed by the
// objective in the user's sense; a hash index maps a vector to its slot.  The
// random state is the environment generator's state as the diversity rule and
// the random node selection of the search leave it.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct NameSet;
struct HashTable;

struct SolutionPool {
  int32_t kind;                   // 0 working pool of a solve, 1 the problem's own pool, 2 a worker's pool
  int32_t column_count;           // columns of the solutions held
  int32_t noncontinuous_count;    // entries of types that are not 'C'
  char *types;                    // [column_count] 'B', 'I', 'N', 'C', or 'Z' (semi-continuous, continuous SOS member)
  int32_t objective_sense;        // 1 minimise, -1 maximise
  double integrality_tolerance;   // VRN_PARAM_EPINT
  double absolute_tolerance;      // VRN_PARAM_EPAGAP
  double relative_tolerance;      // VRN_PARAM_EPGAP
  int32_t replacement_rule;       // VRN_PARAM_SOLNPOOLREPLACE: 0 FIFO, 1 by objective, 2 by diversity
  int64_t random_seed;            // 0 at creation
  int64_t random_state;           // the generator state as last used through the pool; 0 at creation
  int32_t model_change_level;     // 0 valid; positive: the stored solutions are stale
  int32_t frozen;                 // 1 while a solve runs on the problem
  int32_t search_complete;        // set by populate when the incumbent is proved optimal
  int32_t slot_capacity;          // entries of slots
  int32_t count;                  // solutions held
  double **slots;                 // [slot_capacity] vectors of column_count + 1 entries; null past count
  int32_t front_incumbent;        // 1 when slot 0 holds the incumbent put in front
  double best_internal_objective; // smallest sense x objective added so far; 1e75
  double *centroid;               // [noncontinuous_count] mean over the non-continuous columns, or null
  int32_t rejected_count;         // refused by the gap test or a filter
  int32_t replaced_count;         // lost their place or refused under the replacement rule
  int32_t inherited_count;        // seen by the pools this one was made from
  NameSet *names;                 // one name per slot (kind 1 only), or null
  HashTable *hash_index;          // solution vector -> slot
  GuardedRwLock lock;             // guards everything above
};

struct Environment;
struct vrnlp;
struct PoolFilterSet;

// Result codes of an add.
constexpr int MIP_POOL_DUPLICATE = -1;   // the same solution is stored already
constexpr int MIP_POOL_OFF = -2;         // the pool is switched off
constexpr int MIP_POOL_STORED = -4;      // the solution was stored
constexpr int MIP_POOL_DROPPED = -5;     // dropped by the replacement rule
constexpr int MIP_POOL_REFUSED = -6;     // refused by the gap test or a filter

// --- records -------------------------------------------------------------------
// The type string of the problem's columns ('S' and the continuous SOS members
// become 'Z') with its count of letters other than 'C'; 1001.
int mip_pool_build_types(Environment *env, const vrnlp *lp, char **types, int *noncontinuous);
// An empty pool of the given kind: capacity min(VRN_PARAM_SOLNPOOLCAPACITY,
// 1000), the tolerances and the rule from the parameters, the type string taken
// over (*types nulled), names for kind 1.  Null with 1001 or the lock's status.
SolutionPool *mip_pool_alloc(Environment *env, int kind, int column_count, char **types, int noncontinuous,
                             int objective_sense, int *status);
void mip_pool_free(Environment *env, SolutionPool **pool_p);
// The hash index callbacks: the key is the address of a solution vector
// (double *const *); the user word is the pool.
int32_t mip_pool_hash_solution(void *pool, const void *key, int32_t buckets, const void *extra);
int mip_pool_same_solution(void *pool, const void *key1, const void *key2);

// --- changes (the caller holds the write lock unless the name says _locked) ----
void mip_pool_delete_range(Environment *env, SolutionPool *pool, const PoolFilterSet *filters, int first, int last,
                           int charge_filters);
void mip_pool_delete_range_locked(Environment *env, SolutionPool *pool, const PoolFilterSet *filters, int first,
                                  int last, int charge_filters);
int mip_pool_resize(Environment *env, SolutionPool *pool, const PoolFilterSet *filters, int capacity, int exact);
int mip_pool_resize_locked(Environment *env, SolutionPool *pool, const PoolFilterSet *filters, int capacity,
                           int exact);
int mip_pool_apply_parameters(SolutionPool *pool, PoolFilterSet *filters, Environment *env);
// The slot the diversity rule gives up for x, or -1 to drop x.
int mip_pool_least_diverse(Environment *env, SolutionPool *pool, const double *x, int front);
int mip_pool_compute_centroid(Environment *env, SolutionPool *pool);

// --- locks and accessors (an absent pool reads as empty) ------------------------
void mip_pool_read_lock(Environment *env, SolutionPool *pool);
void mip_pool_write_lock(Environment *env, SolutionPool *pool);
void mip_pool_unlock(Environment *env, SolutionPool *pool);
int mip_pool_num_solutions(const SolutionPool *pool);
int mip_pool_num_replaced(const SolutionPool *pool);
int mip_pool_inherited_count(const SolutionPool *pool);
int mip_pool_rejected_count(const SolutionPool *pool);
int mip_pool_slot_capacity(const SolutionPool *pool);
int mip_pool_replacement_rule(const SolutionPool *pool);   // -1 without a pool
// Replaced, rejected and inherited counts to 0 and the search-complete flag;
// the second form keeps the flag.
void mip_pool_reset_counters(SolutionPool *pool);
void mip_pool_reset_counts(SolutionPool *pool);
void mip_pool_set_integrality_tolerance(SolutionPool *pool, double value);
void mip_pool_set_relative_tolerance(SolutionPool *pool, double value);
void mip_pool_set_absolute_tolerance(SolutionPool *pool, double value);
void mip_pool_set_random(SolutionPool *pool, int64_t seed, int64_t state);
// The two diversity figures of the problem's pool; 1009 without a pool-data
// problem, 1001.
int mip_pool_mean_pairwise_distance(Environment *env, vrnlp *lp, double *value);
int mip_pool_mean_centroid_distance(Environment *env, vrnlp *lp, double *value);

// --- the problem's pool (the pool-data problem's) --------------------------------
// The pool and the filter set of the problem that holds the pool data; null
// when absent; *status 1009 without a pool-data problem.
SolutionPool *mip_problem_pool(const vrnlp *lp, int *status);
PoolFilterSet *mip_problem_pool_filters(const vrnlp *lp, int *status);
int mip_pool_is_empty(const vrnlp *lp);            // 1 without a pool or with no solution
int mip_pool_model_change_level(const vrnlp *lp);  // 0 without a pool
int mip_pool_search_complete(const vrnlp *lp);     // 0 without a pool
// Every solution deleted (filters charged when asked), the centroid, the
// front flag and the names cleared.
void mip_pool_clear(Environment *env, SolutionPool *pool, const PoolFilterSet *filters, int charge_filters);
// Slot 0 deleted when it holds the incumbent put in front.
void mip_pool_drop_front_incumbent(Environment *env, SolutionPool *pool, const PoolFilterSet *filters);
// A model change of the problem holding its own pool: level 0 makes the pool
// valid; a positive level is recorded when the pool is not frozen and the
// level exceeds the current one (the search-complete flag is cleared).
void mip_pool_note_model_change(Environment *env, vrnlp *lp, int level);
// The pool and the filter set take the problem's sense, column count and type
// string; *adapted 1 when both exist.  1001, 1009.
int mip_pool_adapt_to_columns(Environment *env, vrnlp *lp, int *adapted);
