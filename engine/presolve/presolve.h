// presolve: the face of the presolve area — the LP presolve and postsolve as
// other areas call them, and (included below) the area's other public
// headers: the presolve record, the services presolve asks of the optimizers
// above it, presolve on demand, crush and the presolved start, the word
// compressor and the compressed original problem, bound propagation, the
// implied bounds for sifting, and slacks and reduced costs of given vectors.
// What only presolve itself uses is in preint.h, aggint.h, propagate_int.h and
// prequad.h.
//
// pre_run_presolve turns a continuous problem into its presolved (reduced)
// problem, kept with the problem's PresolveRecord; post_unpresolve maps the
// reduced problem's basis back to the problem as a start; the presolve road of
// the LP solve driver (lpopt/preroad.h) ties the two around the simplex runs.
#pragma once

#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/lattice.h"
#include "presolve/integer/link_forest.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/edits.h"
#include "presolve/records/definitions.h"
#include "presolve/records/record.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/propagate/propagate.h"
#include "presolve/records/real_gcd.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/records/slacks.h"

struct Environment;
struct vrnlp;
struct Stopwatch;

// The LP solve a presolve run calls for its reference solution (hidden
// parameter 1085 at 3): the caller's LP solve driver, handed down because
// presolve sits below the drivers; null when the caller offers none (the run
// then goes without a reference solution).
using PresolveLpSolve = int (*)(Environment *env, vrnlp *lp, int method, Stopwatch *stopwatch);
// Presolves lp for the method (VRN_ALG code), with reference_solve as above.
// 0 with a record on lp (its reduced problem null when everything was
// eliminated, no record when nothing was reduced), or an outcome 1001, 1101,
// 1106, 1117, 1118, 1123, 1124 with no record left.
int pre_run_presolve(Environment *env, vrnlp *lp, int method, PresolveLpSolve reference_solve);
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
// Maps the reduced problem's basis back as lp's start (mode 0: the statuses,
// and x when a column is superbasic); mode 3 is the quadratic-constraint
// postsolve's (the MIP postsolve is the MIP driver's own call).  0, 1001, 1262
// (reduced problem without basis), 1115, a store status, or 1003 for another
// mode.
int post_unpresolve(Environment *env, vrnlp *lp, int mode);
// The reduced problem's solution mapped back as values of lp (in lp's
// objective sense): x [cols], pi and slack (rhs - row activity) [rows], dj
// [cols], and the statuses (cstat, rstat); each output may be null.  Needs the
// presolve record; 0 or 1001.
int post_build_original_solution(Environment *env, vrnlp *lp, double *x, double *pi, double *slack, double *dj,
                                 int *cstat, int *rstat);
// The number of reference-solution violations that presolve runs have found
// (hidden parameter 1085; a sound reduction never violates the reference).
long long pre_reference_violation_count();

// API bodies.
struct vrniodevice;
// VRNpreslvwrite / VRNEpreslvwritedev: writes the presolved problem (SAV) to
// the named file, or through the device when one is given, and its objective
// constant (the reduced problem is in minimisation form); presolves first
// when the problem holds no record (and drops that record afterwards).  1103
// when presolve leaves no presolved problem.
int pre_write_presolved_problem(Environment *env, vrnlp *lp, const char *name, vrniodevice *dev, double *objoffset);
// VRNfreepresolve: discards the presolve record; 0.
int pre_free_presolve(Environment *env, vrnlp *lp);
// VRNgetprestat: 0 no presolve record, 1 reduced problem, 2 everything
// eliminated; per column / row of the reduced problem the original index
// (pcstat, prstat); per original column: its reduced index, -1 fixed at lower,
// -2 fixed at upper, -3 otherwise removed (ocstat); per original row its
// reduced index or -1 (orstat).  Each array may be null.
int pre_get_presolve_status(Environment *env, vrnlp *lp, int *prestat, int *pcstat, int *prstat, int *ocstat,
                            int *orstat);

// ---------------------------------------------------------------------------
// Indicator constraints of a problem prepared for the search (preind.cpp,
// aggind.cpp).  All work in place on lp: rows and columns are appended
// through the change cache, handlers registered for the columns added.

struct GcLinearExpr;
struct IndicatorConstraint;

// Analysis (when presolve is on, the indicator level nonzero and dual
// reductions allowed) and linearization of the indicator constraints into
// lp's IndicatorSet.  excluded: per row, nonzero keeps the row out of the
// lock count (null: none).  Nothing without a general-constraint store.
int pre_ind_reformulate(Environment *env, vrnlp *lp, const int *excluded);
// Moves, in x (lp's columns), the indicator column of every constraint whose
// directions the analysis dropped to the value that satisfies them.  0.
int pre_ind_repair_solution(Environment *env, vrnlp *lp, double *x);
// The analysis: indicator columns binary, sides settled by activity bounds,
// fixed indicator columns and single binary terms turned into rows, and the
// directions no lock needs dropped (mask: per constraint bit 1 "->" and bit
// 2 "<-" still needed).  0, 1001 or a problem change's status.
int pre_ind_analyze(Environment *env, vrnlp *lp, int *mask, const int *excluded);
// Adds (multiplier +1) or removes (-1) the locks the given directions of c
// (sense as given) put on the columns of its linear part.
void pre_ind_add_expression_locks(const IndicatorConstraint *c, int directions, char sense, int64_t *up,
                                  int64_t *down, int multiplier, WorkCounter *counter);
// The row linking indicator column z at its trigger value to the implied
// value of binary y (one entry when y is z).
int pre_ind_add_binary_link_row(Environment *env, vrnlp *lp, int z, char row_sense, int y, int trigger, int implied);
// The linearization with the live-direction mask (null: the type bits).
// On failure lp's IndicatorSet is freed.
int pre_ind_linearize(Environment *env, vrnlp *lp, const int *mask);
// One direction: z at its active value (1, or 0 when complemented) implies
// a'x (sense) rhs; lz and uz are the bounds of z.
int pre_ind_add_implication(Environment *env, vrnlp *lp, int z, int complemented, const GcLinearExpr *a, char sense,
                            const char *name, double lz, double uz, double rhs);
// A continuous column e = a'x / scale defined by a new row ("%s_row").
int pre_ind_add_expression_column(Environment *env, vrnlp *lp, const GcLinearExpr *a, const char *name, double scale,
                                  int *column);
// Indicator columns identified with another binary column or its complement
// through a two-entry row move their entries onto that column, and the
// identity is added as an equality row (when VRN_PARAM_AGGIND is not 0).
// Failures end the pass quietly.
void agg_indicator_columns(Environment *env, vrnlp *lp);
// One merge of entry onto column other (complement: entry's column equals
// 1 - other); *merged 1 when the entry moved.  scratch is the pass's state.
int agg_indicator_merge(Environment *env, vrnlp *lp, void *scratch, int entry, int other, int complement,
                        int *merged);
