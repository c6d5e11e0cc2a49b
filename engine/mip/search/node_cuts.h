// node_cuts: the cut rounds at a fractional node of the search.
//
// A family runs at a node when its switch forces it (value above 1) or when
// the family gate lets it: the gate opens for family k when the thread's count
// of ended dives is a multiple of (failures_k / 10 + 1), failures_k counting
// the family's unsuccessful tries at earlier nodes, and only at the gating
// level the family asks for: level 1 once the thread processed five nodes,
// while the run record's node balance (the moving average of +1 per node
// added and -1 per node removed) is positive and hidden parameter 2157 is at
// least 0; level 2 with a balance above 0.2 and 2157 at least 2; level 3 with
// 2157 at least 3 besides.  The families run one by one through the separation round
// over a context with the node LP's rows and the global bounds, so that every
// cut is globally valid; each family's cuts are tried in the node LP first
// (the rows that stay slack are dropped), the survivors go to the pool and
// into the node LP as rows, and the node LP is solved and classified again.
//
// Two kinds of rows hold only in the node's subtree: local cuts (those a
// user-cut or lazy-constraint callback adds with VRNcutcallbackaddlocal after
// the root, and the local covers) and, from the local implied-bound family
// (its switch; run together with the global implied bounds when both are on),
// implied bounds interpolated against the node's bounds.  They become rows of
// the node LP listed in the search record's local-cut and implication lists,
// which keep them out of the separators' base rows and out of proofs meant to
// hold everywhere.  A local cut is kept once in the shared set of the MIP
// object's local-cut pool and listed by its position there, so that the lists
// a node is stored with name every row it needs: moving the LP to a stored
// node (mip_switch_lp_to_node) deletes the rows it does not share with the
// node and puts the node's own back.
//
// A search worker's cut pool (one without a shared set of its own) keeps the
// global cuts of its node rounds to itself until its next exchange: they
// become rows of its own node LP at once and wait in the pool's held slot,
// MIP_WORKER_HELD_SLOT (mip/pools/cut_pool.h), which the exchange empties
// into the shared pool (mip_exchange_worker_cuts).  A worker's separators add no local covers;
// its BQP and RLT cuts and the local cuts of a user-cut callback become rows
// of its node LP as at any other thread.
//
// On a problem whose products are columns (MipQuadData with products), the
// BQP family forced at setting 3 goes on round after round while it finds
// cuts, the separator's tag says more may follow and the node's work since
// its rounds began stays within the work the root took; at the
// normal end of the rounds the BQP and RLT rows the node LP leaves basic go.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipSearchRecord;
struct NodeLpFailure;
struct MipCallbackData;
struct CutSet;
struct Cut;

struct NodeCutArgs {
  vrnlp *user_problem;        // the problem handed to the MIP optimizer
  vrnlp *problem;             // the MIP problem the search runs on
  vrnlp *node_lp;             // the node's LP, solved
  MipObject *mip;
  MipHolder *holder;
  const char *ctype;
  int slot;                   // the thread's slot of the cut pool
  int worker;                 // the thread's number (the separators' per-thread value)
  MipCallbackData *callback;  // callback data of the user-cut callback (where-from 106, 114), or null
};

// The cut rounds of a node of state *state (nothing unless 4, fractional):
// the user-cut callback (where-from 106; a callback that adds cuts skips the
// separators of the round), then the families one by one, family 8 first,
// each family's new cuts on trial in the node LP (mip_trial_slot_cuts); a
// trial that closes the node ends the rounds.  The surviving cuts go into the
// pool and the LP, which is solved and classified again.  When nothing was
// found the callback is asked once more (where-from 114).  The callback's
// local cuts, the local covers (family 11, added to the LP at once as the
// round's direct cuts) and the pending local implied bounds become local rows
// (see above).  A further round runs only for the callback's cuts, for local
// implied bounds forced on (switch above 2) that found some and for the BQP
// cuts at setting 3 (see above), while the node stays fractional and the
// re-solve made iterations.
// rec->lp_objective, rec->lp_x and *state follow the last solve; *iterations
// grows by the re-solves' iterations; *installed: cut rows added.  0 or an
// error.
int mip_node_cut_rounds(Environment *env, const NodeCutArgs *args, MipSearchRecord *rec, NodeLpFailure *failure,
                        int full_rounds, int64_t *iterations, int *state, int *installed);

// Whether the cut rounds of a fractional node past the root run in full (the
// separators' families; otherwise only the forced local implied bounds and
// the user-cut callback): 1 when the node was taken from the store after the
// previous node's dive ended (selected_after_dive; never the first node a
// search or a worker's batch takes up) and its LP objective is within 2 % of
// the thread's local best bound (objective - bound <= 0.02 x max(|bound|,
// 1e-10)), or, past the root on a problem whose products are columns, when
// the BQP or the RLT family is at setting 3.  Only the first node of a dive
// near the best bound pays for full rounds.
int mip_node_full_cut_rounds(const MipObject *mip, const vrnlp *problem, const MipSearchRecord *rec,
                             int selected_after_dive, double objective, double local_bound);

// The node's implication rows brought in step with the implications the local
// implied-bound family left pending (rec->pending_implications): the pending
// ones the node lacks, or holds with a clearly weaker bound (below 95 % of the
// distance to the implied bound), become rows; the rows they replace go, and
// the node LP is solved and classified again (*state).  A replaced row that
// binds at the new optimum is first made slack (its right-hand side raised by
// 1e4, the LP solved again) so that deleting it keeps the solution; the rows
// of the node's local-cut and implication lists are renumbered.  Out of
// memory gives the step up without error: the LP, the implication list and
// the basis are as before it (once rows were deleted, only the rows added go
// again).  The pending list is emptied.  *rows: implication rows added; *its:
// iterations of the re-solves (also added to *iterations); *raised (may be
// null): rows made slack before their deletion.  0 or an error.
int mip_node_reconcile_implications(Environment *env, const NodeCutArgs *args, MipSearchRecord *rec,
                                    NodeLpFailure *failure, int64_t *iterations, int *state, int *rows,
                                    int64_t *its, int *raised);

// The trial of the slot's cuts from position `first` on in the node LP: they
// are added as rows (from position 0 with install_all), the LP is solved and
// classified.  A node the cuts close (infeasible or cut off) keeps that state
// (*closed 1; with examine, the cuts whose rows are basic leave the slot);
// otherwise, under hidden parameter 2141 at 2 or more (or for kinds 5 and 9
// switched on by the gate, bit `kind` of kind_mask), a gain of at most the
// threshold cuts the slot back to its first cuts, and without keep_all the
// cuts whose rows are basic (not binding) leave the slot.  The rows are
// deleted again, the basis and norms restored and the LP solved and
// classified once more (the outcome unless the node was closed).  2141 at -1
// does nothing.  0 or the first status of a step.
int mip_trial_slot_cuts(Environment *env, const NodeCutArgs *args, MipSearchRecord *rec, NodeLpFailure *failure,
                        int64_t *iterations, int first, int install_all, int kind, uint32_t kind_mask, int keep_all,
                        int examine, int *state, int *closed);

// The end of a node's cut rounds on a problem whose products are columns:
// the node's local cuts of the BQP and RLT types whose rows the node LP's
// basis holds basic leave the LP and the node's local-cut list (the rows of
// the local-cut and implication lists renumbered), and the LP is solved and
// classified again (*state).  *dropped: rows removed.  0 or a status.
int mip_node_drop_basic_product_cuts(Environment *env, const NodeCutArgs *args, MipSearchRecord *rec,
                                     NodeLpFailure *failure, int64_t *iterations, int *state, int *dropped);

// A hook for tests: when set, the node cut rounds call it after each
// family's separation with the thread's kind (1 a search worker), the round
// (0 first), the family and the rows or cuts it found, and after the end step
// of a problem whose products are columns with family -1 and the rows it
// removed.  Calls from several threads at once.
using NodeCutHook = void (*)(int worker, int round, int family, int found);
void mip_set_node_cut_hook(NodeCutHook hook);

// A hook for tests: when set, the node cut rounds call it at the start of
// the rounds of each fractional node with the search record of the thread
// (a sub-MIP's search has its own) and the full-rounds flag they were given.
using NodeCutRoundsHook = void (*)(const MipSearchRecord *rec, int full_rounds);
void mip_set_node_cut_rounds_hook(NodeCutRoundsHook hook);

// What the node cut rounds of the searches (not those of sub-MIPs) did since
// the program started, for benchmarks to print beside the separators' tally:
// per family index k of the separation round (kNodeCutTrialAll for the trial
// of a round's surviving cuts together), the trials of its cuts in the node
// LP, the rows they tried, the trials that closed the node, those whose gain
// the threshold found too small (the slot cut back), and the objective gain
// of the other trial LPs that ended optimal over the node LP before them
// (minimisation sense).  Out of range: all zero.
constexpr int kNodeCutTrialAll = 32;
struct NodeCutTrialTally {
  int64_t trials;
  int64_t rows;
  int64_t closed;
  int64_t cut_back;
  double gain;
};
NodeCutTrialTally mip_node_cut_trial_tally(int family);
// The node cut rounds' calls on fractional nodes and those in full mode, as
// the tally above counts them.
void mip_node_cut_round_counts(int64_t *calls, int64_t *full);

// The family gate: 1 when family k may run at this node.
int mip_gate_cut_family(const MipSearchRecord *rec, int k);

// The family a node cut round visits first, before 0, 1, 2 ... in order: with
// the shared separation context the implied bounds (8), or the local implied
// bounds (18) when they run without the global ones; with a context per
// family 0.  `word` is the round's family word.
int mip_first_cut_family(int shared_context, uint32_t word);
