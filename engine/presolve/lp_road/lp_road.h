// lp_road: the LP presolve driver (pre_run_presolve), the presolve of a QP
// for the barrier (qp_run_presolve), and presolve on the caller's request
// (VRNpresolve, VRNpreslvwrite).
#pragma once

#include "presolve/records/lifecycle.h"

struct Environment;
struct vrnlp;
struct vrniodevice;

// Presolves lp for the method (VRN_ALG code), with reference_solve as above.
// 0 with a record on lp (its reduced problem null when everything was
// eliminated, no record when nothing was reduced), or an outcome 1001, 1101,
// 1106, 1117, 1118, 1123, 1124 with no record left.
int pre_run_presolve(Environment *env, vrnlp *lp, int method, PresolveLpSolve reference_solve);

// The presolve of a QP for the barrier (a record in mode 4; 0 or an outcome
// 1001, 1101, 1106, 1117, 1118, 1123, 1124 with no record left); its
// postsolve is qp_uncrush_solution (records/postsolve.h).
int qp_run_presolve(Environment *env, vrnlp *lp);

// VRNpresolve: presolves lp for the LP method (a VRN_ALG code, recorded for
// the crush operations) and keeps the record on lp; the presolve driver's
// status (1017/1018 for a MIP or QP, the presolve outcomes 1101, 1117, ...).
int pre_presolve_problem(Environment *env, vrnlp *lp, int method);

// VRNpreslvwrite / VRNEpreslvwritedev: writes the presolved problem (SAV) to
// the named file, or through the device when one is given, and its objective
// constant (the reduced problem is in minimisation form); presolves first
// when the problem holds no record (and drops that record afterwards).  1103
// when presolve leaves no presolved problem.
int pre_write_presolved_problem(Environment *env, vrnlp *lp, const char *name, vrniodevice *dev, double *objoffset);
