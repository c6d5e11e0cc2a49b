// vrnmodelasst: modeling assistance: the hook, its warning state and printer.
#pragma once

#include <cstdint>

struct Environment;
struct IssueReport;
struct ModelingWarningState;

// A new warning state (46 zeroed issue counters); 1001 when out of memory.
int chk_create_issue_counts(Environment *env, ModelingWarningState **out);
// Frees the state and nulls *state_p (null ignored).
void chk_free_issue_counts(Environment *env, ModelingWarningState **state_p);
// The hook a root environment installs as its auxiliary LP callback: prints one
// modeling-assistance warning and counts it.
int chk_report_issue(Environment *env, IssueReport *report, void *handle);

struct vrnlp;

// --- the conflict refiner ------------------------------------------------------
// Workers of the conflict refiner: the rows and columns of a minimal conflict
// of the problem (counts out), or of the groups given.  With the
// conflict-algorithm parameter at 7 the feasibility test of each candidate is
// the problem's one MIP start (the starts-only run of the MIP optimizer).
int conf_refine_conflict(Environment *env, vrnlp *lp, int *rows, int *columns);
int conf_refine_conflict_ext(Environment *env, vrnlp *lp, int64_t groups, int64_t members, const double *preferences,
                             const int64_t *begins, const int *indices, const char *types);
