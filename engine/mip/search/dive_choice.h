// dive_choice: the choice of the node a thread dives into after a branching.
//
// The thread holds two slot groups of three nodes each: slots 0, 1, 2 and
// 3, 4, 5.  The node in process sits at the current index (0 or 3) and its
// children in the two slots after it; the other group holds a node the
// search may come back to (slot 3, or slot 0 at index 3) with the children
// made from it.  After each branching the choice goes on with the first child
// of the node just processed, with a node or a child of the other group, or
// gives every held node back to the store.
#pragma once

#include <cstdint>

// What the choice reads of a held node.
struct DiveCandidateView {
  bool present = false;
  double bound = 0;              // the node's bound
  double parent_objective = 0;   // the objective of its parent's node LP
  double estimate = 0;           // its estimate increment
  int32_t fractional = 0;        // the fractional count of its parent's LP
};

struct DiveChoiceInput {
  double best_bound = 0;           // B
  double z = 0;                    // the node LP objective of the node just processed
  double backtrack = 0;            // t (VRN_PARAM_BTTOL)
  double pruning_objective = 1e75; // P (1e75 without an incumbent)
  double incumbent_value = 1e75;   // C (1e75 without an incumbent)
  bool incumbent = false;          // an incumbent exists (h is then g)
  int64_t nodes = 0;               // n: nodes processed
  int64_t dives = 0;               // d: dives ended
  int64_t dives_at_bound_move = 0; // d0
  int node_select = 1;             // VRN_PARAM_NODESEL of the store
  int mipemphasis = 0;
  int dive_type = 0;               // VRN_PARAM_DIVETYPE
  int branch_direction = 0;        // VRN_PARAM_BRDIR
  int variable_select = 2;         // the branching rule (2: pseudocosts)
  int32_t root_fractional = 0;     // K
  double root_objective = 0;       // R
  int children = 0;                // children made by the branching
  int variable_branched = 0;       // the branch step chose a variable
  int favour_estimates = 1;        // estimates may be compared
  int current = 0;                 // the current index, 0 or 3
  DiveCandidateView c1, c3, c4;    // slots 1, 3 and 4
  bool first_child = false;        // F (slot current + 1) exists
  int32_t fractional = 0;          // the fractional count of the node just processed
  double infeasibility = 0;        // and its infeasibility sum
  int32_t parent_fractional = 0;   // the summary of slot 0: its parent's fractional count
  double parent_infeasibility = 0; // and infeasibility sum
  int64_t dive_length = 0;         // L
  int64_t columns = 0;             // the LP's column count
  bool past_cutoff = false;        // z is beyond the incumbent's cutoff the dive must stay below
};

enum DiveChoiceKind {
  DIVE_CHOOSE_NONE = 0,   // every held node back to the store
  DIVE_CHOOSE_C1 = 1,     // slot 1 (the first child at index 0)
  DIVE_CHOOSE_C3_JUMP = 2,// slot 3, the first group given back
  DIVE_CHOOSE_C3 = 3,     // slot 3, the children of slots 1 and 2 waiting (current index 3)
  DIVE_CHOOSE_C4 = 4,     // slot 4 (the first child at index 3)
};

struct DiveChoice {
  int kind = DIVE_CHOOSE_NONE;
  bool forced = false;    // a forced backtrack was due
  bool estimates = false; // the estimates were compared
  double margin = 0;      // M, when they were
};

// The estimate E of a candidate (rule 2, pseudocosts: v + e + 0.0001 f;
// otherwise v + f (s + 0.0001 (|R| + 1)), s = v - R, or (v - R) / (K - f)
// when f < K).
double mip_dive_estimate(const DiveChoiceInput &in, const DiveCandidateView &c);

// The choice; pure (reads nothing but its input).
DiveChoice mip_dive_choice(const DiveChoiceInput &in);
