// cuts_neutral: the neutral answers of the cut separators whose owners are
// built later.  Each separator answers as when it finds nothing to separate:
// status 0, no cut added, no nonzeros, no bound changed; the lift-and-project
// state is not created (a null state, which the separator ignores).  Each
// definition is a weak stand-in (runtime/neutral.h).
#include "cuts/cutsep.h"
#include "cuts/mipcovers.h"

#include "runtime/runtime.h"

namespace {

int nothing_added(int *out_cuts, int64_t *out_nnz) {
  if (out_cuts) *out_cuts = 0;
  if (out_nnz) *out_nnz = 0;
  return 0;
}

}  // namespace

// Coefficient tightening stays neutral until the heuristics are built.
NEUTRAL int cut_separate_tighten(Environment *, vrnlp *, vrnlp *, vrnlp *, MipObject *, MipSearchRecord *,
                                 SeparationContext *, CutPool *, int, int, int64_t, int *out_cuts, int64_t *out_nnz) {
  return nothing_added(out_cuts, out_nnz);
}
