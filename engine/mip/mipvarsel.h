// mipvarsel: the choice of the branching column of a node, and the estimates
// the branching rules share (one-step degradations, the node's row prices).
//
// The candidates are the search record's fractional list (fractional_index and
// fractional_value, fractional_count entries): basis positions when the node LP
// has a basis head, else columns.  Per candidate the rules keep a down and an up
// estimate in special_work_a and special_work_b; a negative down estimate marks
// a candidate a tie-break has excluded.  The per-row down and up prices of the
// node live in selection_a and selection_b, word_59 saying that they are current.
// Rules: -1 minimum and 1 maximum infeasibility, 4 pseudo-reduced costs; the
// pseudocost rule 2 and strong branching 3 are served by rule 4 in this build.
#pragma once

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

// Chooses the branching column of the node (the thread's search record is
// thread->search) and fills two child branches.  *nchildren 2, or 0 when no
// column was chosen; -3018 (message printed) for a column value beyond 2.1e9;
// 1001; a callee's status.
int brn_select_branch_var(Environment *env, MipObject *mip, vrnlp *node_lp, MipHolder *thread, const char *ctype,
                          const SosSetStore *sos, double estimate_factor, const IndicatorSet *indicators,
                          double *node_estimate, int *priority, double *best_score, int *strong_decided,
                          int strong_flag, int depth, int64_t node_counter, ChildBranch **children, int *capacity,
                          int *nchildren);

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

// One-step degradation estimates of n candidates (basis positions, or columns
// of a problem without a basis) with fractional parts fractions.  The work
// arrays are the search record's (a null record: arrays of the call's own).
int brn_degradation_estimates(Environment *env, vrnlp *lp, MipSearchRecord *search, int n, const int32_t *columns,
                              const double *fractions, double *down_out, double tolerance, double *up_out);
// The node's row prices into the search record (once per node); 1001.
int brn_row_prices(Environment *env, vrnlp *lp, MipSearchRecord *search);
