// poptutil: the primal simplex state and its utilities.
#pragma once

#include <cstdint>

#include "simplex/bias.h"

struct Environment;
struct vrnlp;
struct WorkCounter;

// Candidate list of a pricing record.
struct PricingCandidates {
  int32_t count;      // entries in use
  int32_t *items;     // candidate columns
};

// A primal pricing record (partial, full or devex pricing).
struct PrimalPricingRecord {
  PricingCandidates candidates;  // candidate columns
  double *weights;               // weight per column (devex), or null
};

// The steepest-edge pricing record of the primal simplex.
struct PrimalPricingData {
  PricingCandidates candidates;  // candidate columns
  double *weights;               // reference weight per column
  int32_t *position_ints;        // an int per basis position (moved by the head sort)
};

// The primal simplex state, as far as the factorization reads it.
struct PrimalState {
  double *work_lower;            // working lower bound per column
  double *work_upper;            // working upper bound per column
  PrimalPricingRecord *partial;  // partial-pricing record, or null
  PrimalPricingRecord *full;     // full-pricing record, or null
  PrimalPricingRecord *devex;    // devex record (weights reset by spx_reset_primal_weights), or null
  PrimalPricingData *steepest;   // steepest-edge record, or null
  PricingBias bias;              // pricing bias
};

// Refactors for the primal simplex with repairs allowed and recomputes the basic
// values; the factorization's status.
int spx_refactor_primal(Environment *env, vrnlp *lp);
// The right-hand side of the basic values (row right-hand sides minus the
// nonbasic columns at their bounds and the superbasic columns at their values).
void spx_compute_basic_rhs(vrnlp *lp, double *rhs, WorkCounter *counter);
