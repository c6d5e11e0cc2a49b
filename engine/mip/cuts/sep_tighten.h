// sep_tighten: the "Tighten" cut separator, built on the strengthening of
// single inequalities (structure/row_strengthen.h, which comes with this
// header), and the improvement of a heuristic's LP solution by integer moves.
#pragma once

#include <cstdint>

#include "mip/structure/row_strengthen.h"


struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct CutPool;
struct MipHolder;
struct MipCallbackData;
struct ProblemData;

// Improves the optimal LP solution of a heuristic for the MIP without
// violating any row: integer columns move by whole units, alone (paid for by
// columns of a single row) or in pairs.  When the result beats the cutoff the
// integer columns are fixed at it in lp and lp is solved again (holder's
// search record and callback handed to the node-LP solve; *objective, may be
// null, receives that solve's objective).  0, 1001 or a status of the LP steps.
int heur_improve_solution(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipHolder *holder,
                          MipCallbackData *callback, double *objective);

// One sweep of unit shifts of single integer columns, each paid for by
// columns of one row: x, the row slacks s (non-negative when satisfied) and
// the objective *z (minimisation form) change in place; *moves counts the
// shifts applied.  0 or 1001.
int heur_shift_with_slack_columns(double inttol, double feastol, Environment *env, const ProblemData *d,
                                  MipObject *mip, double *x, double *s, int64_t *moves, double *z);

// The "Tighten" separator (cut type 12): every row side of the problem, with
// the terms the relaxation point (search->lp_x) leaves at their bounds
// relaxed away, strengthened in mode 3, lifted against the unrelaxed side and
// added to slot `slot` of the cut manager when it cuts the point off clearly.
// At most max_cuts cuts and about max_nnz nonzeros (tested once per row);
// *out_cuts and *out_nnz receive what the cut set stored.  0, 1001 when the
// work arrays cannot be had, or the status of the lifting or of the adding.
int heur_separate_tighten_cuts(Environment *env, vrnlp *problem, MipSearchRecord *search, MipObject *mip,
                               int max_cuts, int64_t max_nnz, CutPool *pool, int slot, int *out_cuts,
                               int64_t *out_nnz);
