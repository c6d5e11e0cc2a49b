// mippool: the solution pool record.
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

#include "runtime/vrnlock.h"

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
