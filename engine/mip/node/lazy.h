// lazy: lazy constraints in the search.
//
// Lazy constraints belong to the model but stay out of the node LP until a
// solution violates them.  Two sources feed them, in this order: the MIP
// object's lazy-constraint set (cut_set_3: the problem's lazy constraints
// mapped into the search's space, and model rows the root moved there) and the
// user's lazy-constraint callback (where-from 115, or 116 for an unbounded
// LP).  A node LP solution or candidate that survives both is accepted by its
// caller; one that violates a source is not, and the violated rows enter the
// node LP through slot 0 of the main cut pool (transformed_cuts).
//
// The cones of a quadratically constrained MIP are checked beside them: a
// point outside a cone of the node QCP is no candidate, and the tangent cuts
// of the cones at it (or along an unbounded ray) enter the node LP the same
// way.  On a Benders master a further source follows the lazy-constraint set:
// the Benders cuts of the candidate, separated on the search record's own copy
// of the subproblem set (benders_services.h).  This build's search takes no
// team lock here: every pool is a master pool.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipSearchRecord;
struct MipCallbackData;
struct CutSet;
struct WarmStart;
struct WorkCounter;
struct SosSetStore;
struct IndicatorSet;

// The outputs of one check: lazy cuts copied, some lazy constraint violated,
// cuts the callback put into the slot set and into the local set, and the
// growth of the slot set's (and around the callback the local set's) duplicate
// count.  accepted is 1 only when those five fields are 0; moved_scale tells
// how far the LP's measure of the moved rows it holds lies from the model's.
struct LazyCheckReport {
  int32_t lazy_copied;
  int32_t lazy_violated;
  int32_t callback_slot_cuts;
  int32_t callback_local_cuts;
  int32_t growth;
  int32_t accepted;
  double moved_scale;   // the largest coefficient of the moved rows added only for the model's units, or 1
  int32_t benders_unsettled;  // 1: the Benders check refused the point without a cut, a subproblem unsolved
};

// The problem's lazy-constraint set of the MIP object (null when none).
CutSet *cut_lazy_constraint_set(MipObject *mip);
// 1 when the search must check candidates beyond the LP rows: a lazy-constraint
// set with live cuts, or a lazy-constraint callback in the search record.
int cut_lazy_work_exists(MipObject *mip, const MipSearchRecord *search);

// The separation round's Benders step on a master: the Benders cuts of the
// fractional node point x (violated by more than 1e-5) into target, within
// the budgets; nothing off a master or without a search record.
int cut_separate_benders(Environment *env, MipObject *mip, vrnlp *problem, MipSearchRecord *search, const double *x,
                         CutSet *target, int cut_budget, int64_t nonzero_budget, int *added, int64_t *nonzeros);

// 1 when the set is absent, else whether every cut holds at x within
// VRN_PARAM_EPRHS.
int cut_lazy_set_satisfied(Environment *env, CutSet *set, const double *x);

// The check of a node LP solution x of lp (mode 2 in the loop: no gate); the
// violated lazy constraints and the callback's cuts go to slot_set.
int cut_check_node_solution_lazy(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp,
                                 MipSearchRecord *search, MipCallbackData *data, const double *x, CutSet *slot_set,
                                 int mode, LazyCheckReport *report);
// The check of a candidate x offered from outside the node loop: the lazy set is
// scanned also without a target set (then it only detects); the callback step
// runs when the search record has a callback and data is given.
int cut_check_candidate_lazy(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipSearchRecord *search,
                             MipCallbackData *data, const double *x, CutSet *target, int mode,
                             LazyCheckReport *report);

// The loop after a node LP: check, add the violated rows, re-solve, until the
// solution survives, the LP stops being optimal or a re-solve closes the node.
// method is the re-solve's method, *objective the node LP objective (kept up to
// date), slot the thread's slot of the pool.  *accepted (may be null): 1 when
// the last check accepted the LP solution or no lazy work exists.
int cut_lazy_constraint_loop(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipHolder *holder,
                             MipCallbackData *data, int method, double *objective, int slot, int *accepted);

// The loop for an unbounded LP (solved by primal or dual simplex): the point
// checked is 1e20 times the unbounded direction; rounds go on while the LP stays
// unbounded and rows are added.
int cut_lazy_constraint_ray_loop(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipHolder *holder,
                                 MipCallbackData *data, int method, double *objective);

// The trivial cuts of the MIP object's cones (each body column bounded by its
// head, qc_oa_add_bound_cuts) as rows of lp through slot 0 of the main cut
// pool, once before the root LP.  0 when there are no cones.
int cut_add_cone_bound_rows(Environment *env, MipObject *mip, vrnlp *lp, MipSearchRecord *search);

// After an optimal root LP (hidden parameter 2057 at 1): model rows with
// |slack| > 1e-5 (not ranged) move into the lazy-constraint set and become
// empty 'L' rows with right-hand side 0 in the root LP, which is re-solved from
// its basis.  Prints "Lazy constraints: %lld of %lld (NZ in A from %lld to
// %lld)" when VRN_PARAM_MIPDISPLAY is above 0.
int cut_move_slack_rows_to_lazy(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipHolder *holder,
                                MipCallbackData *data);

// --- candidates of models with a linearized quadratic objective -----------------
// Relation tolerance: hidden parameter 2170.
//
// 1 when the problem has no MIP quadratic data (problem/model/mip_quad_data.h)
// or every relation of its record holds at the search record's LP point
// (lp_x): in product form each product entry of a factor column with a
// partner not before it, in square form each square (as the tests below).
int cut_check_product_values(Environment *env, const vrnlp *problem, MipSearchRecord *search);
// 1 when every product column p of factor column i and partner k >= i (p != -1)
// holds |x_i x_k - x_p| <= tolerance; the first violation gives 0.  Work: 3
// units per entry scanned, 2 per factor column.
int cut_check_product_columns(Environment *env, int factor_columns, const int64_t *begin, const int *count,
                              const int *product, const int *partner, const double *x, double tolerance);
// The polish of a candidate x of the linearised problem (whose record gives
// the relation columns; null: none) before it becomes an incumbent: when its
// relations hold (as above) x is left as it is (*unchanged 1), otherwise
// every product column takes the product of its factors' values (square
// columns the square) and *unchanged is 0.  *objective (may be null) gets the
// objective of the linearised problem (of problem without one) at the
// resulting x, times its objective sense; *first and *second are 0 and 1.  0.
int cut_polish_quadratic_incumbent(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *linearized,
                                   MipSearchRecord *search, double *x, double *objective, int *first, int *second,
                                   int *unchanged);
// The bounds of the first n columns of a model with the integer columns of
// the point x fixed, into lb and ub, for a solve of its continuous part.  The
// bound sources and x are in one space; with scale (may be null) each value
// of column j there is its own divided by scale[j] (bounds of magnitude 1e20
// kept).  An integer column ('B' or 'I') is fixed at its rounded value when
// that lies within the tolerance, else at x itself, and counted in *count; the
// other columns take the source bounds; continuous members of a set of sos
// (may be null) whose |x| is below the tolerance are fixed at x; then the
// indicators as cut_apply_indicator_bounds.  Work: 2 per column, 1 per set
// member.  Returns the tolerance.
double cut_build_fixed_bounds(int n, double *lb, double *ub, const char *ctype, const SosSetStore *sos,
                              const IndicatorSet *indicators, const double *lb_source, const double *ub_source,
                              double tolerance, const double *x, const double *scale, int *count,
                              WorkCounter *counter);
// The bounds the indicators (may be null) active at x put on their
// constrained columns below n: an entry not skipped whose indicator column
// has |x| at least the tolerance (active at 1) or below it (active at 0)
// lowers the upper bound to its right-hand side r ('L', when the column's
// source upper bound exceeds r), raises the lower bound to r ('G', source
// lower bound below r), or does both ('E').  Source bounds are divided by
// scale as above.  Work: 4 per indicator, each counted in *count.
void cut_apply_indicator_bounds(const IndicatorSet *indicators, int n, double *lb, double *ub,
                                const double *lb_source, const double *ub_source, const double *x, double tolerance,
                                const double *scale, int *count, WorkCounter *counter);
// 1 when every square column s of factor f holds x_s - x_f^2 <= tolerance (a
// square below its factor's square is left to the cuts).  Work: 4 per square.
int cut_check_square_columns(Environment *env, int count, const int *square, const int *factor, const double *x,
                             double tolerance);
// 1 when the main cut pool is a worker's pool without a shared set and the
// insist flag is set, dual reductions are off, or the lazy set holds live cuts.
int cut_cuts_need_shared_pool(Environment *env, MipObject *mip, int insist);

// Removes the rows lp gained from row `first` on, but the node's local-cut and
// implication rows (they stay, renumbered, with basic slacks): the cut rows
// among them leave the cut pool's active list (counted off their type) and the
// LP.  With cstat and rstat (the basis of the first `first` rows, saved before
// the rows came) the basis is put back, and without staying rows also the
// saved norms (norms, may be null; consumed).  The LP is then solved again
// (objective and point into the holder's search record, iterations added).
// Nothing to delete: 0 and no solve.  0, 1001 or a callee's status.
int cut_drop_added_rows(Environment *env, MipObject *mip, vrnlp *lp, MipHolder *holder, MipCallbackData *data,
                        const char *ctype, int first, const int *cstat, const int *rstat, WarmStart **norms,
                        int64_t *iterations);

// 1 when a candidate solution needs checks beyond the rows (lazy constraints,
// Benders, a lazy-constraint or incumbent callback, the quadratic
// constraints of lp).
int cut_solution_check_required(Environment *env, vrnlp *original, vrnlp *lp);
// The same without the quadratic constraints: for a caller that checks the
// cones itself.
int cut_solution_check_beyond_cones(Environment *env, vrnlp *original, vrnlp *lp);
