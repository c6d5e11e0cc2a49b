// analysis_neutral: the answers of the modeling-assistance services that the
// environment and the optimizer calls of the API frame call, for a build
// without the analysis tools: a root environment gets no warning state, its
// hook reports nothing, and the checks around an optimizer call pass.  Each
// definition is a weak stand-in (runtime/neutral.h).
#include "analysis/vrnmodelasst.h"
#include "api/api.h"
#include "runtime/runtime.h"

NEUTRAL int chk_create_issue_counts(Environment *, ModelingWarningState **out) {
  *out = nullptr;
  return 0;
}

NEUTRAL void chk_free_issue_counts(Environment *, ModelingWarningState **state_p) {
  if (state_p) *state_p = nullptr;
}

NEUTRAL int chk_report_issue(Environment *, IssueReport *, void *) { return 0; }

NEUTRAL int chk_run_checks_before_solve(Environment *, vrnlp *) { return 0; }
NEUTRAL int chk_run_checks_after_solve(Environment *, vrnlp *) { return 0; }
