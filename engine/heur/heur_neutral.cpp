// heur_neutral: the neutral answers of the heuristic services whose owners
// are built later.  Each answers as when the service finds nothing: the search
// goes on, no point is accepted.  Each definition is a weak stand-in
// (runtime/neutral.h).
#include "heur/mipheur.h"
#include "runtime/runtime.h"

// The search goes on: no stop status.
NEUTRAL int heur_check_termination(Environment *, vrnlp *, MipObject *, int64_t) { return 0; }

// Nothing is fixed or solved: no point is tried.
NEUTRAL int heur_solve_with_fixings(Environment *, MipObject *, vrnlp *, vrnlp *, MipHolder *, MipCallbackData *,
                                    const double *, int, int, const int *, int, const int *, const double *, void *,
                                    int *found, int *accept_out, double *incumbent_objective, int) {
  if (found) *found = 0;
  if (accept_out) *accept_out = 0;
  if (incumbent_objective) *incumbent_objective = 1e75;
  return 0;
}

// No LP solution is tried: nothing is offered.
NEUTRAL int heur_try_lp_solution(Environment *, MipObject *, vrnlp *, vrnlp *, MipHolder *, MipCallbackData *, int,
                                 int, double *, int *found, int *accept_out, double *incumbent_objective, int, int) {
  if (found) *found = 0;
  if (accept_out) *accept_out = 0;
  if (incumbent_objective) *incumbent_objective = 1e75;
  return 0;
}

// Nothing is restored: the incoming status is handed back.
NEUTRAL int heur_restore_node_lp(Environment *, vrnlp *, MipObject *, vrnlp *, MipHolder *, MipCallbackData *,
                                 const char *, const void *, const void *, MipNode *, int, int status) {
  return status;
}

namespace {

int nothing_found(int *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = 1e75;
  return 0;
}

}  // namespace

// The heuristics of the first share answer as when they find nothing.
NEUTRAL int heur_fix_and_propagate_from_bounds(Environment *, MipObject *, vrnlp *, vrnlp *, MipHolder *,
                                               MipCallbackData *, MipNode *, int, int *found, double *objective, int,
                                               int) {
  return nothing_found(found, objective);
}
NEUTRAL int heur_impact_dive(Environment *, MipObject *, vrnlp *, vrnlp *, MipHolder *, MipCallbackData *, MipNode *,
                             int *found, double *objective, int) {
  return nothing_found(found, objective);
}
NEUTRAL int heur_local_search(Environment *, MipObject *, vrnlp *, vrnlp *, MipHolder *, MipCallbackData *, double,
                              MipNode *, int64_t, int, const LsSettings *, int, int *found, double *objective, int) {
  return nothing_found(found, objective);
}
NEUTRAL int heur_run_heuristic(Environment *, HeuristicStats *, int, MipObject *, vrnlp *, vrnlp *, vrnlp *,
                               MipHolder *, MipCallbackData *, MipNode *, const double *, int, int, int, int64_t,
                               int *found, double *objective, int) {
  return nothing_found(found, objective);
}
