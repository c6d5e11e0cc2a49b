// variable_select: the choice of the branching column of a node, and the estimates
// the branching rules share (one-step degradations, the node's row prices).
//
// The candidates are the search record's fractional list (fractional_index and
// fractional_value, fractional_count entries): basis positions when the node LP
// has a basis head, else columns.  Per candidate the rules keep a down and an up
// estimate in special_work_a and special_work_b; a negative down estimate marks
// a candidate a tie-break has excluded.  The per-row down and up prices of the
// node live in selection_a and selection_b, word_59 saying that they are current.
// Rules: -1 minimum and 1 maximum infeasibility, 2 pseudocosts with the
// reliability trials (strong branching on the columns whose pseudocosts are
// not yet reliable), 3 strong branching on the best-estimated candidates, 4
// pseudo-reduced costs.  The trials' results are entered into the pseudocost
// table, fix the columns whose side cannot beat the cutoff and prefer a side
// whose trial solution is integral.
#pragma once

#include <algorithm>
#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipSearchRecord;
struct SosSetStore;
struct IndicatorSet;
struct ChildBranch;
struct WorkCounter;
struct PseudocostTable;

// Chooses the branching column of the node (the thread's search record is
// thread->search) and fills two child branches.  *nchildren 2, or 0 when no
// column was chosen; -3018 (message printed) for a column value beyond 2.1e9;
// 1001; a callee's status.
int brn_select_branch_var(Environment *env, MipObject *mip, vrnlp *node_lp, MipHolder *thread, const char *ctype,
                          const SosSetStore *sos, double estimate_factor, const IndicatorSet *indicators,
                          double *node_estimate, int *priority, double *best_score, int *strong_decided,
                          int strong_flag, int depth, int64_t node_counter, ChildBranch **children, int *capacity,
                          int *nchildren);

// Appends to the search record's candidate list (after its fractional
// columns) the indicator columns of the indicators the node LP's solution
// violates, each with its violation over big-M as its infeasibility value;
// *k (and the record's indicator candidate count) their number, 0 without
// fractional columns.  The node's column values stay in the record's
// node-value work array for the rules.  0 or a status.
int brn_collect_indicator_candidates(Environment *env, vrnlp *lp, MipSearchRecord *search,
                                     const IndicatorSet *indicators, int *k);

// 'U' or 'D': the preferred child of a column with LP value x.
char brn_choose_direction(Environment *env, MipObject *mip, MipSearchRecord *search, int column, int force, double x);

// Keeps the candidates of the highest priority (moved to the front with their
// values and estimates); *c, *k and *priority are updated.
void brn_filter_by_priority(const vrnlp *lp, const IndicatorSet *indicators, int *k, const int32_t *priorities,
                            int32_t *candidates, double *values, double *down, double *up, int *c, int *priority,
                            WorkCounter *counter);

// Rule 4: *column -1 when nothing was chosen.
int brn_select_by_pseudo_reduced_costs(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                                       const IndicatorSet *indicators, int *column, double *value,
                                       double *down_estimate, double *up_estimate, double *best_score,
                                       char *direction);
// The pseudo-reduced-cost estimates of the candidates whose down entry is not
// negative (values: their fractional parts).
int brn_pseudo_reduced_cost_estimates(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                                      const IndicatorSet *indicators, const double *values, const int32_t *candidates,
                                      int with_pseudocosts, double *down, double *up);
void brn_add_conflict_scores(Environment *env, MipObject *mip, vrnlp *lp, MipSearchRecord *search, double *down,
                             double *up);
int brn_row_violation_scores(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, double *down,
                             double *up);

// A child whose objective lies more than 1e37 beyond its node's stands for an
// infeasible child.  An objective change the child's LP really has (a finite
// estimate or a solved trial) is reported at most this value, below that
// mark: a weaker bound than the change itself, and so still a valid one, where
// objective coefficients of that size make the true change larger.
constexpr double kLargestFiniteDegradation = 9.999e36;
inline double brn_finite_degradation(double change) { return std::min(change, kLargestFiniteDegradation); }

// One-step degradation estimates of n candidates (basis positions, or columns
// of a problem without a basis) with fractional parts fractions.  The work
// arrays are the search record's (a null record: arrays of the call's own).
int brn_degradation_estimates(Environment *env, vrnlp *lp, MipSearchRecord *search, int n, const int32_t *columns,
                              const double *fractions, double *down_out, double tolerance, double *up_out);
// The per-unit cost of driving the basic variables at n basis positions down
// and up (1e75 when nothing can make the move) from the node LP's optimal
// basis; *usable 0 (and zero rates) without one.  0 or 1001.
int brn_degradation_rates(Environment *env, vrnlp *lp, MipSearchRecord *search, int n, const int32_t *positions,
                          double *down_rate, double *up_rate, int *usable);
// The general disjunction around the branching column `column` with value
// x, h = floor(x), f = x - h, from the tableau row of its basis position
// (one of the n candidate positions; none, and *count 0, otherwise, or when
// its lower bound lies below h, the LP has no optimal simplex basis, or a
// free nonbasic column is in the row): integer nonbasic columns k of the
// row whose move would lower x at least one for one join it with
// coefficient +1 (at their lower bound) or -1 (at their upper bound) when
// that makes the down side dearer.  The disjunction is
//   sum coefficients * x <= *rhs   or   >= *rhs + 1
// over *count columns (ascending, `column` among them with +1; caller
// arrays of ncols entries); *rhs = h plus the bounds the joined columns sit
// at (signed).  *down_ and *up_degradation: the least objective increase
// (minimisation form) each side costs when the nonbasic variables of the
// row move within their bounds at their reduced costs; *down_infinite when
// the down side cannot be reached.  No disjunction when either side cannot.
// 0 or 1001.
int brn_find_general_disjunction(Environment *env, vrnlp *lp, MipSearchRecord *search, int n,
                                 const int32_t *candidates, int column, const char *ctype, double x, int *count,
                                 double *rhs, int32_t *columns, double *coefficients, double *down_degradation,
                                 double *up_degradation, int *down_infinite);
// The node's row prices into the search record (once per node); 1001.
int brn_row_prices(Environment *env, vrnlp *lp, MipSearchRecord *search);

// --- strong branching in the search -------------------------------------------
// Rule 2: *column -1 when nothing was chosen; *strong_decided when the trials
// settled the choice (its direction then holds).
int brn_select_by_pseudocosts(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                              const char *ctype, const SosSetStore *sos, const IndicatorSet *indicators,
                              int64_t node_counter, int *column, double *value, double *down_estimate,
                              double *up_estimate, double *best_score, char *direction, int *strong_decided,
                              int *priority);
// The reliability step of rule 2: trials on the unreliable candidates (at most
// 100, best estimated first, look-ahead stop), the pseudocosts learnt from
// them, and the estimates of every candidate in down/up_estimates.  *c and *k
// become 0 when the step settled the choice (returned in column ... score).
// 0, 114/108/132 for a stop inside the trials, or a callee's status.
int brn_reliability_strong_branch(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                                  const char *ctype, const SosSetStore *sos, const IndicatorSet *indicators,
                                  int root_flag, int64_t node_counter, int *c, int *k, double *down_estimates,
                                  double *up_estimates, int *have_results, double *column_flags, double *down_gains,
                                  double *up_gains, int *column, char *direction, double *down_estimate,
                                  double *up_estimate, double *value, double *score, int *settled, int *priority);
// The trials of an iteration limit of 1: per candidate (basis positions) the
// objective values (in the problem's sense) the one-pivot estimates give.
int brn_one_step_trials(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                        const IndicatorSet *indicators, int n, const int *columns, const int32_t *positions,
                        const double *values, double *down_out, double *up_out);
// Rule 3: trials on the VRN_PARAM_STRONGCANDLIM best-estimated candidates.
int brn_strong_branch_select(Environment *env, MipObject *mip, vrnlp *lp, MipSearchRecord *search, const char *ctype,
                             const SosSetStore *sos, const IndicatorSet *indicators, int *column, char *direction,
                             double *down_estimate, double *up_estimate, double *score, double *value,
                             int *integral_side, int64_t node_counter);
// The trial side with an integral solution and the smallest objective (up
// sides looked at first); false when there is none.
bool brn_choose_integral_side(const vrnlp *lp, int n, const int *columns, const double *values,
                              const int *down_status, double z0, const int *up_status, const double *down,
                              const double *up, int *column, char *direction, double *down_gain, double *up_gain,
                              double *score, double *value, int *entry);
// Bounds of the tried columns whose down or up side reaches the cutoff, into
// the node's bound-change list and the node LP; *fixings their number.
int brn_apply_cutoff_fixings(Environment *env, vrnlp *lp, MipSearchRecord *search, const IndicatorSet *indicators,
                             const char *ctype, int n, double cutoff, const int *columns, const double *values,
                             const double *down, const double *up, int *column, char *direction,
                             double *down_estimate, double *up_estimate, double *score, double *value,
                             int *fixings);
// The product-score choice with the 0.9 threshold; the preferred candidate
// wins a tie while it is still in.
int brn_near_best_filter(int c, int k, double *down, double *up, int preferred, double *best, bool *tie);
// Both the column's down and up observation counts reach the reliability threshold.
bool brn_pseudocost_reliable(const PseudocostTable *table, const MipSearchRecord *search, int64_t node_counter,
                             int64_t dynamic_threshold, int column);
// The pseudocost estimate of moving the column by x (negative: down), with
// this node's strong-branching values; the caller holds the table's read lock.
double brn_node_pseudocost_estimate(const PseudocostTable *table, const MipSearchRecord *search, int column,
                                    double x);
// Down and up branching distances of a column at value.
// For an indicator column (x the node's unscaled column values, may be null)
// the violation ratio of its indicators at the value 0 (down) and 1 (up) is
// added; x[column] is set in turn and put back.
void brn_branch_distances(const IndicatorSet *indicators, double *x, double value, int column, double *down,
                          double *up, double *fraction, double tolerance, double feasibility_tolerance,
                          WorkCounter *counter);
