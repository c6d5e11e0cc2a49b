// doptutil: the dual simplex state and the dual simplex utilities.
#pragma once

#include <cstdint>

#include "simplex/bias.h"

struct Environment;
struct vrnlp;
struct WorkCounter;

// Dual pricing norms.
struct DualNormData {
  double *norms;       // norm per basis position; the first above 0 when in use
  double *work;        // a second per-position array
  int32_t reordered;   // set when the basis head was re-sorted
  int32_t devex;       // set for devex pricing (kind 5), clear for steepest edge
};

// The dual simplex state, as far as the factorization reads it.
struct DualState {
  int32_t pricing_kind;         // dual pricing kind; 3 = norms reset from the row copy
  int32_t *position_marks;      // mark per basis position; 32 = fixed because of singularity
  int32_t position_list_count;  // positions in position_list
  int32_t *position_list;       // the marked basis positions
  void *full_pricing;           // full-pricing record (kinds 1 and 6), or null
  DualNormData *norms;          // norm record, or null
  int32_t keys_current;         // signed reduced costs are current
  PricingBias bias;             // pricing bias
};

// Refactors for the dual simplex, then recomputes the norms, basic costs and
// bounds and reduced costs; the factorization's status.
int opt_refactor_and_recompute(Environment *env, vrnlp *lp);
// Refills the basic costs and the basic bounds by position from the basis head.
void opt_load_basic_costs_bounds(vrnlp *lp, const double *lower, const double *upper,
                                 WorkCounter *counter);
