// rounding: rounding and fix-and-propagate heuristics.
//
// Id 2 rounds the fractional integer columns of the node LP solution in
// directions every row can absorb (through its slack and its singleton
// columns).  Ids 8 and 11 to 13 start from an integer point (the LP solution,
// a stored start, the lower or the upper bounds), repair it by unit shifts of
// integer columns over row activity ranges, and complete it by propagation
// and one LP over the remaining columns.
#pragma once

#include <cstdint>

struct Environment;
struct ProblemData;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;

// The scratch arrays of id 2: x (in: the LP point, out: the rounded point),
// the row slacks in less-or-equal form and the rooms of each row [m], the head
// of each row's singleton-column list [m] and the next link of each column [n].
struct SlackRoundingArrays {
  double *x, *slack, *room_up, *room_down;
  int *head, *next;
};
// The rounding of id 2 over the problem's rows and columns with working bounds
// [lb, ub], integrality tolerance tau and feasibility tolerance t: sets up the
// slacks, rooms and singleton lists from x, rounds the fractional integer
// columns with several entries (a row whose slack cannot take a change, or an
// equality, passes it to its singleton columns and keeps its slack; any other
// row's slack takes it), then those with one entry.  Moves *estimate along,
// adds the work units to *work and returns true on a failure.
bool heur_slack_rounding_passes(const ProblemData *d, const double *lb, const double *ub, double tau, double t,
                                SlackRoundingArrays *a, double *estimate, uint64_t *work);
// Id 2.
int heur_slack_aware_rounding(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp,
                              MipHolder *node_ctx, MipCallbackData *lp_ctx, MipNode *node, int *found,
                              double *objective, int thread_slot);
// Id 8 (and the work of ids 11 to 13): repair of the integer point `start`.
int heur_fix_and_propagate(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                           MipCallbackData *lp_ctx, MipNode *node, const double *start, int shuffle_first,
                           int *found, double *objective, int thread_slot);
// Ids 11 to 13: selector 2100000000 a stored start (start_index), -1 the lower
// bounds, 1 the upper bounds.
int heur_fix_and_propagate_from_bounds(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp,
                                       MipHolder *node_ctx, MipCallbackData *lp_ctx, MipNode *node, int selector,
                                       int *found, double *objective, int thread_slot, int start_index);
// The completion: propagation over the box [lo, up], integer columns fixed,
// one LP over the rest.
int heur_propagate_and_complete(double cutoff, Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp,
                                MipHolder *node_ctx, MipCallbackData *lp_ctx, MipNode *node, const double *lo,
                                const double *up, int *found, double *objective, int thread_slot);

// The score of moving a row's activity range [row_min, row_max] by delta
// (sense 'L', 'G' or 'E', feasibility tolerance t): the change of the
// violated-row count, of the total violation, and the unit moves until the
// row's state would change (*step lowered when smaller).
void heur_row_shift_score(double t, double rhs, double row_min, double row_max, double delta, char sense,
                          int *count_change, double *violation_change, double *step);
