// mipcsfrac: the separator of Gomory fractional cuts (cut type 4, "Fract") on
// the optimal basis of the node LP, and the state record of the
// lift-and-project separator that the root cut loop keeps between its rounds.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct SeparationContext;
struct CutPool;

// The lift-and-project state of one root cut loop.
struct LandpState {
  int32_t disabled;        // nonzero: the separator is off for the rest of the loop
  double lp_time_limit;    // deterministic time limit (ticks) of every membership LP; 1e75 until the first call
  uint64_t work_limit;     // work limit of the conic variant, 0 for none
  uint64_t work_used;      // work counted by the conic variant
  int64_t calls;           // calls made so far
  int64_t call_limit;      // calls allowed
  uint64_t idle_calls;     // consecutive calls of the conic variant without a cut
};

// A new state: off 0, time limit 1e75, counts 0, the given call limit.  1001
// when memory runs out (*out null).
int cut_create_landp_state(Environment *env, LandpState **out, int64_t call_limit);
// Frees the state and nulls the pointer; null is ignored.
void cut_free_landp_state(Environment *env, LandpState **state_p);

// Gomory fractional cuts from the tableau rows of the fractional basic integer
// columns of lp (optimal, with a basis), taken in the order of their dual
// penalty scores, into the CutSet of the pool's slot.  A branch whose penalty
// reaches the cutoff gap tightens the column's bound instead: in the context,
// and at the root (root = 1) also in the MIP object's global bounds (a bound
// found at a node holds only below that node).  Candidates that give no cut
// are appended to handed_on (room for one per column; may be null) for the
// lift-and-project separator.  *out_cuts counts cuts and bound tightenings,
// *out_nnz the nonzeros added.  0, 1001, 1262 without a basis, a stop status
// mapped for the MIP, or a callee's status.
int cut_separate_gomory(Environment *env, vrnlp *problem, vrnlp *lp, MipSearchRecord *state, MipObject *mip,
                        SeparationContext *ctx, int max_cuts, int64_t max_nnz, CutPool *pool, int slot, int root,
                        int *out_cuts, int64_t *out_nnz, int32_t *handed_on, int *handed_count);
