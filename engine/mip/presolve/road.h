// road: the presolve of a mixed-integer problem before its search and the
// postsolve step that carries the presolved problem's incumbent back.  The
// crush and uncrush of primal values between the problem and its presolved
// problem (mip/node/presolved_values.h) come with this header.
//
// The reductions run are those whose mixed-integer form holds as they stand:
// every non-continuous column whose bounds are not equal is kept in place (no
// reduction fixes, substitutes, merges or removes it; its bounds may tighten),
// continuous columns are reduced as in a linear problem (their values are
// recomputed by postsolve from the columns kept), and the reductions whose
// argument rests on linear-programming duality (dual bounds of rows and
// columns, the dual problem) or that loosen bounds again are switched off by
// the reduction mask set in one place here.  The presolved problem carries
// the column types of the columns it keeps; columns it adds are continuous.
#pragma once

#include "mip/node/presolved_values.h"
#include "presolve/presolve.h"

struct Environment;
struct vrnlp;
struct PresolveRecord;
struct AffineLinkForest;
struct SymmetryGroup;

// The reduction mask bits of the linear presolve that the mixed-integer road
// switches off: dual bounds (13), row dual bounds (16), bound strengthening
// (17) and the relaxation of implied bounds (18).
constexpr long long MIP_PRESOLVE_MASK_OFF = (1LL << 13) | (1LL << 16) | (1LL << 17) | (1LL << 18);

// Presolves lp (mode 0 or 1 ordinary, 2 the record alone without
// reductions); fraction: the bound-aggregation cell or null.  0 with the record on
// lp (its presolved problem null when everything was eliminated; no record
// when nothing was reduced), or an outcome 1001, 1101, 1106, 1117, 1118,
// 1123, 1124 with no record left.  Every parameter it changes is put back.
int pre_mip_presolve(Environment *env, vrnlp *lp, int mode, double *fraction);

// The reductions of the mixed-integer presolve that use the MIP structure
// records or sub-problems; the driver hands them to the presolve record road
// (presolve/mip_road/mip_road.h, PresolveMipSteps).
// Probing on binary columns (incremental: candidates from the recent
// changes); adds its share of the budget used to *effort.
int pre_probe(Environment *env, vrnlp *lp, int incremental, double *effort);
// Affine links of the record (rec->link_forest): a new empty forest sized
// to the record, holding the given forest's links (source may be null); 0 or
// 1001.
int pre_ensure_link_forest(Environment *env, PresolveRecord *rec, const AffineLinkForest *source);
// Substitutes every link of the record's forest out of the record: chains
// resolved to their roots, rows rewritten onto the roots, the linked columns
// removed with a definition each (x_l = offset + scale x_root); with recount
// the rewritten rows' integer counts and activity bounds are recomputed.
// Empties the forest in every case.  *count: columns aggregated.  0, 1001,
// 1117 (a rewritten row left empty and violated).
int pre_apply_link_forest(Environment *env, vrnlp *lp, PresolveRecord *rec, int recount, int *count);
// Applies the links collected in the record's forest and frees it;
// mip_sources asks for the MIP data's own sources as well.  count may be null.
int pre_aggregate_links(Environment *env, vrnlp *lp, PresolveRecord *rec, int mip_sources, int recount, int *count);
// The bound aggregation of the presolve's finish: the affine links of the
// MIP data (its own forest and the switches its implications show)
// substituted out of the record.  0, 1001 or 1117.
int pre_bound_aggregation(Environment *env, vrnlp *lp, PresolveRecord *rec, Stopwatch *sw);
// Clique presolve over the problem's presolve record.
int pre_clique_presolve(Environment *env, vrnlp *lp);
// The symmetry step (mip/presolve/symmetry_step.cpp): ordering rows for symmetric
// continuous columns, or symmetric continuous columns identified and the rows
// mapped onto others removed.  0, 1001, 1117 or a stop status.
int pre_symmetry_presolve(Environment *env, vrnlp *lp, PresolveRecord *rec, Stopwatch *sw);
// The reductions the symmetry step of a new presolve would find under the MIP
// object's bounds: the columns pre_link_symmetric_copies links over the
// problem's rows and copies of those bounds (0 with reduction-mask bit 71
// set, with SOS sets, without a group or MIP object bounds, and after an
// allocation failure).  Nothing of the problem changes.
int64_t pre_symmetry_reduction_count(Environment *env, vrnlp *lp, const SymmetryGroup *group);
// Symmetric copies identified: for each pattern of group whose rows (the
// copies) share no model row, whose columns have one pair of bounds per
// position (within 1e-10) and no SOS flag (flags may be null), and whose
// columns no earlier pattern linked, the column of every copy is linked to
// copy 0's column at its position (x_h = x_f) in forest.  Given the other
// columns the copies are then equal independent sub-problems, so one solution
// serves all of them.  The rows of column j are rows[begin[j] .. begin[j+1]);
// a column with a negative count (counts may be null) takes no part.
// row_mark (zeroed, one per row; left zeroed) and column_mark (zeroed, one per
// column) are scratch.  Returns the links made.
int64_t pre_link_symmetric_copies(Environment *env, const SymmetryGroup *group, const int64_t *begin,
                                  const int32_t *rows, const int32_t *counts, const uint32_t *flags,
                                  const char *types, double *lb, double *ub, AffineLinkForest *forest,
                                  int32_t *row_mark, uint8_t *column_mark);
// Hydraulic lifting ("Hydraulic lifting modified %lld coefficients").
int pre_hydraulic_lifting(Environment *env, PresolveRecord *rec);
// Coefficient reduction with an auxiliary LP.
int pre_coef_reduce_lp(Environment *env, PresolveRecord *rec);

// Before the presolve of a problem with lazy constraints, a lazy-constraint
// callback, or a Benders master problem: the dual reductions (VRN_PARAM_REDUCE
// 2 becomes 0, 3 becomes 1) and the non-linear reductions (VRN_PARAM_PRELINEAR
// 0) are switched off, with the log lines when lazy constraints or the
// callback are present.  reduce and prelinear are the values the caller read
// before; the caller puts both back after the presolve.
void pre_disable_reductions_for_lazy(Environment *env, vrnlp *lp, int reduce, int prelinear);

// The mixed-integer postsolve (post_unpresolve mode 2; mip/presolve/road.cpp):
// the presolved problem's incumbent (or, when presolve eliminated everything,
// the values presolve fixed) is mapped back, checked on the original problem
// (bounds, integrality, rows, SOS, indicators, general constraints) and, when
// it holds there, offered to the original problem's incumbent holder; a point
// that does not hold is dropped (the original keeps what it had).  The search
// statistics follow.  0, 1001 (the
// 1110 text printed, nothing offered), 1117 (presolve's values cannot beat
// the cutoff), or a callee's status.
int post_unpresolve_mip(Environment *env, vrnlp *lp);
