// lifecycle: the presolve record's life cycle as the other areas see it —
// the LP solve a run calls for its reference solution, the record's discard
// and status, the kept presolve a later optimizer call may restart from, the
// mapping between presolve outcomes and solution statuses, the presolved
// problem's handle and the list of columns presolve must keep in place
// (VRNcopyprotected, VRNgetprotected).
#pragma once

struct Environment;
struct vrnlp;
struct Stopwatch;

// Writes the presolved problem kept with the problem's presolve data, or null; 0.
int pre_get_presolved_problem(Environment *env, vrnlp *lp, vrnlp **out);
// The problem whose presolve record holds lp as its presolved problem (the
// handle VRNgetredlp gives out), searched among the problems of env and of
// its parents; null when lp is no presolved problem of a record.
vrnlp *pre_presolved_problem_owner(Environment *env, const vrnlp *lp);
// VRNfreeprob: frees the problem and nulls *lp_p; 0.  The presolved problem
// of a record belongs to the record: freeing it discards the owner's presolve
// (as VRNfreepresolve does), so that no record keeps a freed problem.  The
// node LP a running callback holds is not freed: 1006, *lp_p unchanged.
int pre_free_problem_handle(Environment *env, vrnlp **lp_p);
// VRNcopyprotected: replaces the problem's list of columns that presolve must
// keep in place (count 0 removes it); 1004 null indices, 1003 negative count,
// with the data check on 1201 (printed) or 1222 for a bad or repeated index,
// 1001.  A failed call leaves no list.
int pre_copy_protected(Environment *env, vrnlp *lp, int count, const int *indices);
// Stores a protected-column list on lp without checks (count 0: none); 0 or 1001.
int pre_store_protected(Environment *env, vrnlp *lp, int count, const int *indices);
// VRNgetprotected: the stored list; surplus = space - count (1207 when
// negative); with space 0 a size query.  1004 for a null surplus, or for null
// outputs when space is positive.
int pre_get_protected(Environment *env, vrnlp *lp, int *count, int *indices, int space, int *surplus);

// The LP solve a presolve run calls for its reference solution (hidden
// parameter 1085 at 3): the caller's LP solve driver, handed down because
// presolve sits below the drivers; null when the caller offers none (the run
// then goes without a reference solution).
using PresolveLpSolve = int (*)(Environment *env, vrnlp *lp, int method, Stopwatch *stopwatch);
// Frees the problem's presolve record with its reduced problem; nothing
// without one.
void pre_discard_presolve(Environment *env, vrnlp *lp);
// Kept presolve.  lp_has_restart_data: a later optimizer call can start from
// the problem's stored presolve (its record is kept, or the status is not
// final and the presolved problem holds a basis, start values or a barrier
// workspace; a problem without record qualifies while its status is not
// final).  lp_presolve_matches_params: the problem's presolve record was built
// under the current presolve parameters and for the method (2100000000: any).
int lp_has_restart_data(const vrnlp *lp);
bool lp_presolve_matches_params(const Environment *env, const vrnlp *lp, int method);
// Turns the presolve outcomes 1101, 1106, 1117, 1118, 1123 and 1124 into the
// problem's solution status and returns 0; other codes come back unchanged.
int pre_status_from_presolve_error(Environment *env, vrnlp *lp, int code);
// Solution status 2, 3, 4, 11, 13, 25 to its presolve outcome; others unchanged.
int pre_outcome_from_status(int status);
// Optimizer stop statuses 11, 25, 13 to 1123, 1124, 1106; others unchanged.
int pre_status_to_presolve_error(int status);
// The number of reference-solution violations that presolve runs have found
// (hidden parameter 1085; a sound reduction never violates the reference).
long long pre_reference_violation_count();

// VRNfreepresolve: discards the presolve record; 0.
int pre_free_presolve(Environment *env, vrnlp *lp);
// VRNgetprestat: 0 no presolve record, 1 reduced problem, 2 everything
// eliminated; per column / row of the reduced problem the original index
// (pcstat, prstat); per original column: its reduced index, -1 fixed at lower,
// -2 fixed at upper, -3 otherwise removed (ocstat); per original row its
// reduced index or -1 (orstat).  Each array may be null.
int pre_get_presolve_status(Environment *env, vrnlp *lp, int *prestat, int *pcstat, int *prstat, int *ocstat,
                            int *orstat);
