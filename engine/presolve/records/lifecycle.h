// preadv: presolve on the caller's request (VRNpresolve) and the presolved
// problem it leaves, and the list of columns presolve must keep in place
// (VRNcopyprotected, VRNgetprotected).
#pragma once

struct Environment;
struct vrnlp;

// Writes the presolved problem kept with the problem's presolve data, or null; 0.
int pre_get_presolved_problem(Environment *env, vrnlp *lp, vrnlp **out);
// VRNpresolve: presolves lp for the LP method (a VRN_ALG code, recorded for
// the crush operations) and keeps the record on lp; the presolve driver's
// status (1017/1018 for a MIP or QP, the presolve outcomes 1101, 1117, ...).
int pre_presolve_problem(Environment *env, vrnlp *lp, int method);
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
