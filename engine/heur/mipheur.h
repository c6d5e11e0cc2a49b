// mipheur: services every heuristic shares.  This build holds the cut adder
// of the heuristics; the solution tries and the termination test come with the
// heuristics themselves.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct CutPool;

// A cut a heuristic found: to_slot 0 puts it into the MIP object's first cut
// set (cut_set_1); otherwise it goes into slot `slot` of the cut manager, the
// slot is merged into the pool (the record's active position) and the new
// active cuts become rows of the node LP.  sense 'L' or 'G'; tag is the cut's
// rank; no coefficient-ratio limit.  The first nonzero status.
int heur_add_cut(Environment *env, MipObject *mip, vrnlp *node_lp, CutPool *pool, MipSearchRecord *search, int type,
                 double rhs, int nnz, int32_t *columns, double *values, char sense, int tag, int slot, int to_slot);

struct MipHolder;
struct MipCallbackData;

// 0 while the search may go on, else the MIP stop status it must end with:
// 101 or 102 when the incumbent closes the gap, 104 when the incumbent holder's
// update count reaches solution_limit, a mapped termination status, or a
// populate status.
int heur_check_termination(Environment *env, vrnlp *problem, MipObject *mip, int64_t solution_limit);

// Fixes every integer column of the node LP at point rounded to the nearest
// integer, solves the node LP and, when it is optimal and better than the
// incumbent, tries the LP solution as incumbent.  *found 1 when a new
// incumbent was accepted, *incumbent_objective its value (1e75 otherwise).
// node_ctx is the worker's MIP holder, lp_ctx the callback data handed to the
// node LP solves.  0 or a status.
int heur_solve_with_fixings(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                            MipCallbackData *lp_ctx, const double *point, int skip_bound_check, int accept_mode,
                            const int *column_status, int row_status_count, const int *row_status,
                            const double *reference, void *solve_out, int *found, int *accept_out,
                            double *incumbent_objective, int thread_slot);

// After a heuristic's LP solve: tests the node LP's solution (integral, within
// the working bounds unless skip_bound_check, below the cutoff) and offers it
// as incumbent.  *found 1 when it was accepted, *incumbent_objective its
// value; *lp_objective in: the LP's objective (updated when the LP is solved
// again).  try_improve allows the improvement step.  0 or a status.
int heur_try_lp_solution(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                         MipCallbackData *lp_ctx, int skip_bound_check, int accept_mode, double *lp_objective,
                         int *found, int *accept_out, double *incumbent_objective, int thread_slot, int try_improve);

struct MipNode;

// After a heuristic changed the node LP: rows beyond row_end dropped, the
// node's stored bounds and state reapplied, the node LP solved again.  The
// incoming status when nonzero, else its own.
int heur_restore_node_lp(Environment *env, vrnlp *problem, MipObject *mip, vrnlp *node_lp, MipHolder *node_ctx,
                         MipCallbackData *lp_ctx, const char *ctype, const void *sos, const void *indicators,
                         MipNode *node, int row_end, int status);

struct LsSettings;

// Every integer column at its lower (selector -1) or upper (1) bound, or at a
// stored start (2100000000, start_index), repaired and completed by
// propagation and an LP.  found and objective as for every heuristic.
int heur_fix_and_propagate_from_bounds(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp,
                                       MipHolder *node_ctx, MipCallbackData *lp_ctx, MipNode *node, int selector,
                                       int *found, double *objective, int thread_slot, int start_index);
// The impact dive of mostly binary problems (hidden MIP parameter 2142 on).
int heur_impact_dive(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                     MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int thread_slot);
// The 0-1 local search: rounds of starting assignments and flip runs towards
// an objective target (fraction target of the incumbent's gap).
int heur_local_search(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                      MipCallbackData *lp_ctx, double target, MipNode *node, int64_t rounds, int open_target,
                      const LsSettings *settings, int randomness_off, int *found, double *objective,
                      int thread_slot);

struct HeuristicStats;

// Runs heuristic id within its work budget and statistics (see the
// dispatcher); found and objective are written when not null.  0, a
// heuristic's status, or a stop status.
int heur_run_heuristic(Environment *env, HeuristicStats *stats, int id, MipObject *mip, vrnlp *problem,
                       vrnlp *aux_problem, vrnlp *node_lp, MipHolder *node_ctx, MipCallbackData *lp_ctx, MipNode *node,
                       const double *point, int thread_slot, int worker_arg, int log_open_adjust,
                       int64_t log_iter_offset, int *found, double *objective, int start_index);
