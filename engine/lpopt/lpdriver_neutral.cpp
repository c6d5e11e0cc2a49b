// lpdriver_neutral: the neutral answer of the presolve road of the LP solve
// driver (a weak definition, replaced by the presolve driver's own): presolve
// does not run and the simplex solves the problem itself.
#include "lpopt/lpdriver.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL int opt_presolve_road(Environment *, vrnlp *, int, Stopwatch *, int *outcome, long long *, long long *,
                              long long *) {
  *outcome = OPT_PRESOLVE_NOT_RUN;
  return 0;
}
