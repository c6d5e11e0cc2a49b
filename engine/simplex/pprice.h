// pprice: primal pricing.
#pragma once

struct vrnlp;
struct WorkCounter;

// Sets every weight of the primal devex record to 1.0 (nothing without a
// PrimalState or that record).
void spx_reset_primal_weights(vrnlp *lp, WorkCounter *counter);
