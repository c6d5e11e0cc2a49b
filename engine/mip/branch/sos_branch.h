// sos_branch: branching on special ordered sets.
//
// At a node whose LP solution violates a set, brn_branch_on_sos picks a set and
// a split position t in its member list and fills two child branches: 'L'
// zeroes the members before the split (before t - 1 for a type '2' set, whose
// member t - 1 stays free in both children) and 'R' zeroes the members from t
// on.  The rule follows the search record's variable-selection rule: -1 the
// least infeasible set, 4 the LP-based estimates of the children, 3 strong
// branching on the children, 2 SOS pseudocosts (missing ones from strong
// branching), any other value the most infeasible set.  A child proved
// infeasible or cut off by the trials turns the node into the other child at
// once (its fixings enter the node's bound-change list and the node LP).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct SosSetStore;
struct IndicatorSet;
struct ChildBranch;
struct BoundChangeList;
struct WorkCounter;

// Branches the node on a set when one is chosen (*nbranches 2), else leaves the
// children as they are.  node_estimate, chosen_priority and best_score are in
// and out.  strong_mode 1 lets the trials use the MIP thread count.  0, 1001,
// 114/108/132 for a stop inside the trials, or a callee's status.
int brn_branch_on_sos(Environment *env, MipObject *mip, vrnlp *node_lp, MipSearchRecord *search, const char *ctype,
                      const SosSetStore *sos, const IndicatorSet *indicators, double *node_estimate,
                      int *chosen_priority, double *best_score, ChildBranch **branches, int *capacity,
                      int *nbranches, int strong_mode);

// The counted members k of set `set` at v (0 for a set that is not violated),
// with its infeasibility 1 - M/S and its split position (-1 when not violated).
int brn_sos_count_and_split(const vrnlp *node_lp, const SosSetStore *sos, int set, const double *v,
                            double *infeasibility, int64_t *split, double tol, WorkCounter *counter);
// The shares of the two children of split t (their branching distances).
void brn_sos_child_shares(const SosSetStore *sos, int set, int64_t split, const double *x, const double *lower,
                          const double *upper, double *left_share, double *right_share, WorkCounter *counter);
// The LP estimates of moving the set's mass onto the member before the split
// (right estimate) and onto the member at the split (left estimate).
void brn_sos_lp_estimates(const vrnlp *node_lp, const SosSetStore *sos, int set, const double *x,
                          const double *down_prices, const double *up_prices, double tol, int64_t split,
                          double *row_work_1, double *row_work_2, double *right_estimate, double *left_estimate,
                          WorkCounter *counter);
// Penalty estimates of the two children: 1e75 for a child that cannot zero its
// range; with x given and an optimal LP, the reduced-cost price of moving the
// range's nonbasic members to 0.
void brn_sos_child_penalties(Environment *env, const vrnlp *node_lp, const SosSetStore *sos, const double *x,
                             int set, int64_t split, double tol, double *left_penalty, double *right_penalty);
// Appends the fixings of child `kind` ('L' or 'R'; nothing for another kind)
// of set `set` at split `split` to list.  0 or the list's status.
int brn_sos_child_bound_changes(Environment *env, const vrnlp *node_lp, const SosSetStore *sos,
                                const IndicatorSet *indicators, int set, int split, char kind, BoundChangeList *list);
