// sep_gomory_frac: the separator of Gomory fractional cuts (cut type 4, "Fract") on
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
struct CutSet;
struct SparseInequality;

// The lift-and-project state of one root cut loop.
struct LandpState {
  int32_t disabled;        // nonzero: the separator is off for the rest of the loop
  double lp_time_limit;    // deterministic time limit (ticks) of every membership LP; 1e75 until the first call
  uint64_t work_limit;     // work limit of the conic variant, 0 for none
  uint64_t work_used;      // work counted by the conic variant
  int64_t calls;           // calls made so far
  int64_t call_limit;      // calls allowed
  uint64_t idle_calls;     // consecutive calls of the conic variant without a cut
  // Scratch of the conic variant (sep_lift_project.h), valid during one of
  // its calls only: null and 0 between calls.
  SparseInequality *row;   // the base row
  int32_t row_capacity;    // context rows the status and side vectors hold
  int32_t kept_capacity;   // membership rows the row arrays hold
  int32_t loaded_rows;     // the context's rows when the call began
  int32_t kept_rows;       // membership rows that stand for model rows
  int32_t *status;         // [columns + row_capacity] basis statuses handed to the kernel
  int32_t *side;           // [columns + row_capacity] bound sides handed to the kernel
  int32_t *row_status;     // [kept_capacity] membership row statuses of the recorded solve
  double *row_mult;        // [kept_capacity] membership row duals of the recorded solve
  int32_t *row_list;       // [kept_capacity] context row of each membership row
  CutSet *cone_cuts[2];    // conic cuts of the current refinement at the two halves of the split
  int32_t cone_used[2];    // cuts of each set already turned into membership rows
};

// cut_create_landp_state, cut_free_landp_state and the Gomory separator
// cut_separate_gomory are declared with the other separator entries
// (cuts.h).  The separator takes the tableau rows of the fractional basic
// integer columns of the node LP (optimal, with a basis) in the order of their
// dual penalty scores; a branch whose penalty reaches the cutoff gap tightens
// the column's bound instead: in the context, and at the root also in the MIP
// object's global bounds (a bound found at a node holds only below it).
// Candidates that give no cut go to the lift-and-project list.
