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

NEUTRAL int cut_separate_cliques(Environment *, vrnlp *, vrnlp *, vrnlp *, MipObject *, MipSearchRecord *,
                                 SeparationContext *, CutPool *, int, int, int64_t, int *out_cuts, int64_t *out_nnz) {
  return nothing_added(out_cuts, out_nnz);
}

NEUTRAL int cut_separate_alldiff(Environment *, vrnlp *, vrnlp *, vrnlp *, MipObject *, MipSearchRecord *,
                                 SeparationContext *, CutPool *, int, int, int64_t, int *out_cuts, int64_t *out_nnz) {
  return nothing_added(out_cuts, out_nnz);
}

NEUTRAL int cut_separate_zerohalf(Environment *, vrnlp *, vrnlp *, vrnlp *, MipObject *, MipSearchRecord *,
                                  SeparationContext *, CutPool *, int, int, int64_t, int, int *out_cuts,
                                  int64_t *out_nnz) {
  return nothing_added(out_cuts, out_nnz);
}

NEUTRAL int cut_separate_flow_path(Environment *, vrnlp *, vrnlp *, vrnlp *, MipObject *, MipSearchRecord *,
                                   SeparationContext *, CutPool *, int, int, int64_t, int *out_cuts,
                                   int64_t *out_nnz) {
  return nothing_added(out_cuts, out_nnz);
}

NEUTRAL int cut_separate_mcf(Environment *, vrnlp *, vrnlp *, vrnlp *, MipObject *, MipSearchRecord *,
                             SeparationContext *, CutPool *, int, int, int64_t, int *out_cuts, int64_t *out_nnz) {
  return nothing_added(out_cuts, out_nnz);
}

// Coefficient tightening stays neutral until the heuristics are built.
NEUTRAL int cut_separate_tighten(Environment *, vrnlp *, vrnlp *, vrnlp *, MipObject *, MipSearchRecord *,
                                 SeparationContext *, CutPool *, int, int, int64_t, int *out_cuts, int64_t *out_nnz) {
  return nothing_added(out_cuts, out_nnz);
}

NEUTRAL int cut_separate_objective_disjunction(Environment *, vrnlp *, vrnlp *, vrnlp *, MipObject *,
                                               MipSearchRecord *, SeparationContext *, CutPool *, int, int, int64_t,
                                               int *out_cuts, int64_t *out_nnz) {
  return nothing_added(out_cuts, out_nnz);
}

NEUTRAL int cut_separate_disjunctive(Environment *, vrnlp *, vrnlp *, vrnlp *, MipObject *, MipSearchRecord *,
                                     SeparationContext *, CutPool *, int, int, int64_t, int, int *out_cuts,
                                     int64_t *out_nnz) {
  return nothing_added(out_cuts, out_nnz);
}

NEUTRAL int cut_separate_gomory(Environment *, vrnlp *, vrnlp *, vrnlp *, MipObject *, MipSearchRecord *,
                                SeparationContext *, CutPool *, int, int, int64_t, int, int, int32_t *,
                                int *landp_count, int *out_cuts, int64_t *out_nnz) {
  if (landp_count) *landp_count = 0;
  return nothing_added(out_cuts, out_nnz);
}

NEUTRAL int cut_separate_landp(Environment *, vrnlp *, vrnlp *, vrnlp *, MipObject *, MipSearchRecord *,
                               SeparationContext *, CutPool *, int, int, int64_t, LandpState *, const int32_t *, int,
                               int *out_cuts, int64_t *out_nnz) {
  return nothing_added(out_cuts, out_nnz);
}

NEUTRAL int cut_create_landp_state(Environment *, LandpState **out, int64_t) {
  if (out) *out = nullptr;
  return 0;
}

NEUTRAL void cut_free_landp_state(Environment *, LandpState **state_p) {
  if (state_p) *state_p = nullptr;
}

NEUTRAL int cut_separate_gcs(Environment *, vrnlp *, vrnlp *, vrnlp *, MipObject *, MipSearchRecord *,
                             SeparationContext *, CutPool *, int, int, int64_t, int *out_cuts, int64_t *out_nnz) {
  return nothing_added(out_cuts, out_nnz);
}

// The row pairs of the MIP object are built with the row-pair aggregation:
// until then there is no pair to try.
NEUTRAL int cut_row_pair_arrays(const MipObject *, const int32_t **first, const int32_t **second,
                                const double **multiplier) {
  if (first) *first = nullptr;
  if (second) *second = nullptr;
  if (multiplier) *multiplier = nullptr;
  return 0;
}
