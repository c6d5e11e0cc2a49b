// purge: the two variants of the slack-cut purge beside the root cut loop's
// (mip_purge_slack_cuts, mip/root/cut_loop.h).
//
// A cut row is slack when, with a basis, its slack is basic, and otherwise
// when its slack value exceeds 1e-5.  Slack rows are deleted in one call; the
// cut manager's active-cut list (or a slot's cut set), its per-type counts and
// the search record's lists of local cuts and implication rows are kept in
// step with the LP's rows.
#pragma once

#include <cstdint>

#include "mip/tree/cut_rows.h"

struct Environment;
struct WorkCounter;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipSearchRecord;

// The purge of the rows from first_row on (never before the MIP object's row
// count) of lp (the node LP of the holder's search): the node's local cuts and
// implication rows stay, and the other rows from the row count on stand, in
// row order, for the entries of the active list: with use_basis and a basis the rows
// whose slack is basic but user cuts, else the rows whose slack exceeds 1e-5
// but user and McCormick cuts.  Each purged cut is counted off its type (and
// off "Node Cut" when the search record's node counter is not 0), handed back
// to the MIP object's cut set with return_cuts (but implied-bound, BQP and RLT
// cuts) and leaves the active list; the LP is then solved again (values into
// x, or the record's point buffer) and the record keeps the active-cut count.
// problem gives the column types.  0, 1001 or a callee's status.
// node_cuts 0: the rows are not node-cut rows ("Node Cut" stays as it is).
int mip_purge_slack_cuts_from(Environment *env, vrnlp *problem, MipObject *mip, vrnlp *lp, MipHolder *holder,
                              void *callback_data, int first_row, int use_basis, int return_cuts, double *x,
                              int node_cuts = 1);

// Deletes the slack rows of lp from first_row on in one call (no type
// exceptions) and renumbers the search record's local-cut and implication
// lists: entries whose row went are removed, the others take the rows' new
// numbers.  The rows that are not local stand for the active-list entries in
// order, or with use_slot for the cuts of the cut manager's slot `slot` set;
// purged ones leave that list or set, handed first to the MIP object's cut
// set with collect.  Without use_slot the record keeps the active-cut count.
// 0, 1001 or a callee's status.
int mip_purge_slack_cuts_renumber(Environment *env, MipObject *mip, vrnlp *lp, MipSearchRecord *rec, int first_row,
                                  int collect, int use_slot, int slot);

// The record's local-cut and implication lists after a row deletion whose
// map (new row, -1 deleted) is flags[0 .. m0-1]: entries of deleted rows go,
// the others take their new rows, order kept.
void mip_renumber_local_rows(MipSearchRecord *rec, const int *flags, int m0, WorkCounter *counter);

// The tree's purge of a search whose record names a tree_purge_pool (a
// one-thread search of a Benders master, whose lazy rounds add cut rows at
// nodes all through the tree), after lp was solved at a node that is to be
// branched, and after each re-solve of the lazy rounds on the search's node
// LP (the root's too): each pool row whose slack is basic ages by one, any other row's
// age goes back to 0.  When the pool rows exceed max(100, 2 x the LP's
// columns), the slack rows aged at least 3 (every slack row beyond four
// times that bound), user cuts aside, are deleted as the purge above deletes
// them, their cuts handed back to the MIP object's cut set (from where the
// lazy-constraint checks and the separation rounds bring back one a point
// breaks), and the LP is solved again.  Their cuts stay in the pool's shared
// set: one that comes back takes its old position there.  Nothing is done
// when lp has no basis or its rows do not follow the pool's active list.
// *purged: the rows deleted.  0, 1001 or a callee's status.
int mip_purge_tree_slack_cuts(Environment *env, vrnlp *problem, MipObject *mip, vrnlp *lp, MipHolder *holder,
                              void *callback_data, int *purged);

// The purge of a Benders master's search worker's node LP, whose lazy
// rounds, cut rounds and exchanges make rows of the Benders cuts of every
// worker and whose rows do not follow the pool's active list: when its rows
// from first on (the MIP object's row count) exceed four times max(100, 2 x
// the LP's columns), every such row whose slack is basic, the node's local
// cuts and implication rows aside, is deleted in one call (the point stays
// optimal; the LP is not solved again) and the record's local lists are
// renumbered.  The cuts are valid everywhere and stay in the shared pool; a
// candidate still meets the subproblems, so a deleted cut it breaks comes
// back.  *purged: the rows deleted; with map, *map receives the deletion's
// row map (the rows before it, entry new row or -1) from the environment's
// allocator when rows went (the caller frees it), else null.  0, 1001 or a
// callee's status.
int mip_purge_worker_slack_rows(Environment *env, vrnlp *lp, MipSearchRecord *rec, int first, int *purged,
                                int **map = nullptr);
