// structure_neutral: the neutral answers of the MIP structure built later.  The
// separator of disaggregated cones is not built: a problem whose presolve
// disaggregated its cones is refused (1811, unsupported operation) rather than
// cut as if its cones were whole.  Each definition is a weak stand-in
// (runtime/neutral.h).
#include "mip/structure/cone_cuts.h"
#include "runtime/runtime.h"

NEUTRAL int qc_oa_separate_disagg(Environment *, MipObject *, vrnlp *, CutSet *, const double *, double, int *out_cuts,
                                  int64_t *out_nnz, int *out_uncut, double *, int, int) {
  if (out_cuts) *out_cuts = 0;
  if (out_nnz) *out_nnz = 0;
  if (out_uncut) *out_uncut = 0;
  return VRNERR_UNSUPPORTED_OPERATION;
}
