// bias: the pricing bias of the simplex states.
#pragma once

#include <cstdint>

struct vrnlp;
struct WorkCounter;

// The pricing bias record of a simplex state.
struct PricingBias {
  int32_t type;       // bias type: 1, 2 active kinds; 4 off; 5, 6, 7 stale after a threshold change
  int32_t count;      // entries of the two arrays
  double *weights;    // bias weight per entry
  double *ages;       // age per entry
};

// After a change of the Markowitz threshold: type 1 becomes 6, 2 becomes 7, any
// other but 4 becomes 5.
void spx_mark_bias_stale(PricingBias *bias);
// Re-initialise the primal / dual pricing bias after a factorization.
void spx_init_primal_bias(PricingBias *bias, vrnlp *lp, WorkCounter *counter);
void spx_init_dual_bias(PricingBias *bias, vrnlp *lp, WorkCounter *counter);
// Updates the dual pricing bias after a pivot.
void spx_update_dual_bias(PricingBias *bias, vrnlp *lp, WorkCounter *counter);
