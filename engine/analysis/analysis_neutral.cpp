// analysis_neutral: the answers of the modeling-assistance services that the
// environment calls, for a build without the analysis tools: a root
// environment gets no warning state and its hook reports nothing.  Each
// definition is weak: the owner's definition replaces it at link time.
#include "analysis/vrnmodelasst.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL int chk_create_issue_counts(Environment *, ModelingWarningState **out) {
  *out = nullptr;
  return 0;
}

NEUTRAL void chk_free_issue_counts(Environment *, ModelingWarningState **state_p) {
  if (state_p) *state_p = nullptr;
}

NEUTRAL int chk_report_issue(Environment *, IssueReport *, void *) { return 0; }
