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
