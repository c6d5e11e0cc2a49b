// switch: moving a search thread's node LP from the node it represents to
// another node.
//
// The search record's current bound-change list says how the LP's bounds
// differ from the global (root) bounds, and its local-cut and implication
// lists name the LP rows that hold only in the current node's subtree.  A
// switch resets exactly the listed columns to their global bounds, brings the
// local rows into line with the lists the target node was stored with (the
// local cuts both share from the start stay, the rest of the current ones go
// and the target's are added from the local-cut pool; implication rows the
// target lacks go, those it has and the LP lacks are added), unpacks the
// target (its parent's final basis and pricing norms go into the LP's start,
// its bound changes into the current list), drops the entries that do not
// tighten the global bounds and applies the rest.
//
// The stored basis holds the row statuses of the LP the node was packed from.
// Its rows are matched to the rows the LP now has by what they are, not by
// position: a local row by the list entry that names it in both lists, every
// other row (model rows and global cuts, which keep their order in every node
// LP of the thread) by its rank among the rows that are not local.  In a
// search whose tree deletes slack cut rows (mip/tree/cut_rows.h) a row of the
// cut pool goes by its cut instead, which the node kept with its basis.  Rows
// the packed LP did not have start basic.  So a node whose local rows were deleted
// from the middle of the LP and added again at its end starts from its own
// basis.  Work is linear in the lists and the LP's rows; nothing is reloaded
// and no column outside the bound-change lists is visited.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipNode;
struct MipSearchRecord;
struct IndicatorSet;
struct BoundChangeList;
struct WorkCounter;

// Moves lp to target (null: only undoes the current changes).  node_problem
// is the MIP problem (its rows define implication rows on row slacks);
// global_lower and global_upper are the global column bounds (unscaled);
// spare is a work list of the caller.  The target's local-cut, implication
// and branching bound-change lists pass into the search record (the target
// keeps none; a target without a branching list empties the record's).  0, 1001, 1802
// for a node whose packed data disagree with the layout, or the status of a
// row or bound operation.
int mip_switch_lp_to_node(Environment *env, vrnlp *node_problem, MipObject *mip, vrnlp *lp, MipHolder *holder,
                          const char *ctype, const IndicatorSet *indicators, const double *global_lower,
                          const double *global_upper, MipNode *target, BoundChangeList *spare);

// Rewrites one per-row array of the LP's start for a new row set: the value
// of old row o (of old_rows) moves to row new_position[o] (-1: the row is
// gone); every other of the rows rows gets default_value, or with rhs its
// right-hand side (negated for a 'G' row when sense is given).  scratch holds
// old_rows doubles.
void mip_remap_start_rows(double default_value, int old_rows, const int32_t *new_position, int rows,
                          const char *sense, double *values, const double *rhs, double *scratch);

// Deletes the LP rows flagged 1 in flags (one entry per row) and renumbers the
// rows named in the record's current local-cut and implication lists through
// the map the deletion leaves in flags (a deleted row maps to -1).  0 or the
// deletion's status.
int mip_delete_flagged_rows(Environment *env, vrnlp *lp, MipSearchRecord *rec, int *flags, WorkCounter *counter);

// The bounds a node LP should have against the ones it has.  A node's bounds
// are the global bounds tightened by its change list, entry by entry as the
// appliers read it ('L' raises the lower bound, 'U' lowers the upper bound,
// 'B' sets both), held within the global bounds (a global fixing made while
// the node is current tightens the LP too).  The first of the columns
// 0..columns-1 whose LP bounds differ from those, or -1 when all agree;
// lp_bounds and expected receive that column's two pairs (unscaled).  With
// before_undo, a column the list names may be looser than the node's bounds
// (the undo resets it, and a node found infeasible keeps entries its LP never
// got); a column it does not name must still hold the global bounds, and no
// column may be tighter.  work_lower and work_upper hold columns doubles,
// work_listed columns bytes.  Debug builds run it at every switch (before the
// undo and after the target's changes) and stop with the column and both
// pairs on a difference: a bound change made outside the change list would
// otherwise survive into every later node.
int mip_node_lp_bound_mismatch(const vrnlp *lp, int columns, const double *global_lower, const double *global_upper,
                               const BoundChangeList *changes, bool before_undo, double *work_lower,
                               double *work_upper, uint8_t *work_listed, double lp_bounds[2], double expected[2]);
