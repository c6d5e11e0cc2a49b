// heur_neutral: the neutral answers of heuristics whose owners are built
// later: each finds nothing (found 0, objective 1e75) and returns 0; the
// improvement of an LP solution leaves it as it is.  Each definition is a weak
// stand-in (runtime/neutral.h).
#include "heur/heur.h"
#include "runtime/runtime.h"

namespace {

// The heuristic entry points ignore their inputs and hand their two result pointers to one shared
// helper, which skips a null pointer and writes the no-solution answer through the others. Since
// the status is 0 as well, a caller goes on as after a heuristic that ran and failed, not as after
// an error. The parameter types are part of each linker name, so a real definition takes over only
// when its signature matches exactly.
int nothing(int *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = 1e75;
  return 0;
}

}  // namespace

NEUTRAL int heur_fixprop_heuristic(Environment *, MipObject *, vrnlp *, vrnlp *, MipHolder *, MipCallbackData *,
                                   MipNode *, int, int, int, int, int, int, int *found, double *objective,
                                   int *lp_failed, int) {
  // Clearing this flag tells the caller that no LP solve failed, so an empty result is not
  // mistaken for numerical trouble. The helper covers only found and objective, hence the separate
  // null test.
  if (lp_failed) *lp_failed = 0;
  return nothing(found, objective);
}

NEUTRAL int heur_integer_dive(Environment *, MipObject *, vrnlp *, vrnlp *, MipHolder *, MipCallbackData *, MipNode *,
                              int *found, double *objective, int) {
  return nothing(found, objective);
}

NEUTRAL int heur_run_neighbourhood(Environment *, MipObject *, vrnlp *, vrnlp *, vrnlp *, MipHolder *,
                                   MipCallbackData *, MipNode *, int, int, int, int, uint64_t, int *found,
                                   double *objective, int, int, int, int64_t, int) {
  return nothing(found, objective);
}

NEUTRAL int heur_evolve_solutions(Environment *, MipObject *, vrnlp *, vrnlp *, vrnlp *, MipHolder *,
                                  MipCallbackData *, MipNode *, int *found, double *objective, int, int, int,
                                  int64_t) {
  return nothing(found, objective);
}

NEUTRAL int heur_three_solution_agreement(Environment *, MipObject *, vrnlp *, vrnlp *, vrnlp *, MipHolder *,
                                          MipCallbackData *, MipNode *, int *found, double *objective, int, int, int,
                                          int64_t) {
  return nothing(found, objective);
}

NEUTRAL int heur_run_feasibility_submip(Environment *, vrnlp *, MipHolder *, MipObject *, MipSearchRecord *, vrnlp *,
                                        MipCallbackData *, MipNode *, int, int, int, int, int *found,
                                        double *objective) {
  return nothing(found, objective);
}

NEUTRAL int heur_integral_fixing_submip(Environment *, vrnlp *, MipHolder *, MipObject *, MipSearchRecord *, vrnlp *,
                                        MipCallbackData *, MipNode *, int, int *found, double *objective) {
  return nothing(found, objective);
}

// There is no found flag here: the values behind the last pointer stay untouched, so with status 0
// the caller carries on with the point it passed in.
NEUTRAL int heur_improve_solution(Environment *, MipObject *, vrnlp *, vrnlp *, MipHolder *, MipCallbackData *,
                                  double *) {
  return 0;
}

// --- heuristics of this area still to come -------------------------------------

