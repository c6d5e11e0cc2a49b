// cut_loop: the root cut loop of the search, with the classification of
// the root LP, the cut filter before installation, the purge of slack cut
// rows and the lines of the applied cuts.
//
// The loop strengthens the root relaxation round by round: each round
// separates cuts on the LP solution (mip_run_separators), keeps a strong,
// pairwise far-from-parallel subset, merges it into the MIP object's cut pool,
// installs the new pool cuts as LP rows and re-solves.  It stops when the root
// is no longer fractional, the bound stalls, the round limit
// (VRN_PARAM_CUTPASS; 0 automatic, -1 no round) or the row budget is reached,
// or a limit stops the run.  Cut rows follow the model's rows in the node LP,
// in the order of the pool's active list.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipSearchRecord;
struct NodeLpFailure;

// The root's LP and its context in the search.
struct MipCallbackData;
struct ParallelRootRecord;
struct NodeLogHandle;

struct RootCutLoopArgs {
  vrnlp *user_problem;        // the problem handed to the MIP optimizer
  vrnlp *problem;             // the MIP problem the search runs on
  vrnlp *node_lp;             // its LP, solved at the root
  MipObject *mip;
  MipHolder *holder;
  const char *ctype;          // column types of problem
  double *global_lower;       // [columns] the search's global bounds: tightened with the MIP object's
  double *global_upper;
  int restart_allowed;        // 1 on a pass that may ask for a repeated presolve
  MipCallbackData *callback;  // callback data of the user-cut (where-from 106, 114) and heuristic callbacks, or null
  ParallelRootRecord *parallel_root;  // the root's auxiliary workers, met after every round; or null
  // The search's node log, which gets a line for every round that installed
  // cuts on the first pass (display 2 and above), with the round's cuts by
  // type; null: no lines.  log_iterations: the ItCnt of the root before the
  // loop (the loop's own iterations are added).
  NodeLogHandle *log = nullptr;
  int64_t log_iterations = 0;
};

// Figures of one root cut loop.
struct RootCutLoopResult {
  int64_t iterations;         // LP iterations of the re-solves
  int32_t rounds;             // separation rounds run
  int64_t cuts_installed;     // cut rows added to the LP
  int32_t restart_request;    // 1: the caller should presolve again (the restart test passed)
  int32_t stop_status;        // a stop status of the limits check that ended the loop, else 0
  double proven_bound = -1e75;   // objective of the last LP of the rounds solved to optimality over the cuts
};

// Loads into the node LP the MIP object's global column bounds that are
// tighter than the LP's (separators, probing and fixing tighten the object's);
// the search's global copies (a->global_lower, a->global_upper) follow.  The
// LP's bounds are compared in the form it stores them (scaled on a scaled
// LP).  *tightened: the number of bounds changed.  0 or the change's status.
int mip_root_load_object_bounds(Environment *env, const RootCutLoopArgs *a, int *tightened);

// The least rise of the root objective from z_prev to z that counts as
// progress in round r of the root cut loop.  proven: the lower bound the root
// participants proved; other: the bound received from the paired participant
// (both -1e75 without parallel root).  While the loop's own objective lags
// behind a proven bound that is better than the partner's, a tenth of the lag
// is asked for: the loop stalls sooner where the workers already did better.
double mip_root_progress_threshold(int64_t r, double z, double z_prev, double proven, double other);

// Whether the slack-cut purge that ends the root cut loop takes the cut rows
// whose slack is basic (1) instead of those whose slack is positive (0).  With
// hidden parameter 2141 (mode) at 2 or more it does when the loop moved the
// root objective from root_start to z by no more than the scale's share
// (scale x 1e-5), or by no more than 0.7 of the way to the better of the best
// bound and the bound the root participants proved (proven; -1e75 without
// parallel root): a loop that closed little of the gap keeps only the cuts
// its last basis binds.
int mip_root_final_purge_basis(int mode, double z, double root_start, double scale, double best_bound, double proven);

// The round count that scales the progress threshold in round r, and the
// number of rounds without progress after which separation ends, on a solve
// whose search restarted `restarts` times: a restarted root starts from the
// cuts of the pass before, so it waits ten rounds before the threshold grows
// and allows two more stalled rounds per restart.
int64_t mip_root_progress_round(int64_t r, int32_t restarts);
int64_t mip_root_stall_limit(int32_t restarts);

// The stall count after the progress test of a round: s rounds without
// progress so far, *progress the test's verdict, lp_unchanged when the LP made
// no iteration since the round before separated.  A round without progress
// counts one more; an unchanged LP counts as no progress and reaches every
// stall limit at once (its point would be separated again).
int64_t mip_root_stall_count(bool *progress, bool lp_unchanged, int64_t s);

// Runs the root cut loop on the solved root LP of classification *state;
// rec->lp_objective, rec->lp_x and *state follow the last solve.  Returns 0
// or an error; a stop status of the limits check is result->stop_status (the
// caller ends the search with it).  failure: the node-LP failure record of the
// search.  A root that ends cut off under hidden parameter 2114 leaves the
// record's fractional count at 1 and its infeasibility sum at 1.0.
int mip_root_cut_loop(Environment *env, const RootCutLoopArgs *args, MipSearchRecord *rec, NodeLpFailure *failure,
                      int *state, RootCutLoopResult *result);

// Bound strengthening at the root: propagation over every row side on the
// MIP object's global bounds, which then go into the node LP (and the
// search's global copies); the LP is solved again when a bound changed or
// propagation found the bounds infeasible (*strengthened 1).  0 or a status of
// the propagation, the bound loading or the solve.  The solve's work is added
// to *lp_work when given.
int mip_root_strengthen_bounds(Environment *env, const RootCutLoopArgs *args, MipSearchRecord *rec,
                               NodeLpFailure *failure, int64_t *iterations, int *strengthened,
                               int64_t *lp_work = nullptr);

// The root classification: that of the node LPs with the incumbent's cutoff;
// on an infeasible or cut-off root the root objective and the best bound
// become 1e75 and *mip_status 101 (an incumbent exists) or 103, else 0.
int mip_classify_root_lp(Environment *env, MipObject *mip, vrnlp *node_lp, MipHolder *holder, const char *ctype,
                         int *state, int *mip_status);

// The cut filter of the root: keeps a strong subset of slot 0 of the MIP
// object's pool (hidden parameter 2124: -1 keeps all, 0 and 1 the default
// limits, 2 tighter ones), two cuts counting as parallel by their sign
// patterns; the cuts turned down go to the rejected-cut set.
int mip_root_select_cuts(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, MipSearchRecord *rec);

// Deletes the cut rows of node_lp (rows from the MIP object's row count on,
// in the order of the pool's active list) that are slack: with use_basis and
// a basis, rows whose slack is basic; else rows whose slack exceeds 1e-5.
// User cuts stay.  Purged cuts leave the active list, are counted off their
// type and (but implied-bound cuts) go back to the rejected-cut set; the LP is
// solved again when a row went (its iterations and work added to
// *iterations and *lp_work when given).  *deleted: rows deleted.
int mip_purge_slack_cuts(Environment *env, MipObject *mip, vrnlp *node_lp, MipHolder *holder, const char *ctype,
                         MipSearchRecord *rec, NodeLpFailure *failure, int use_basis, int *deleted,
                         int64_t *iterations, int64_t *lp_work = nullptr);

// The cut counts of the search into the MIP object's applied counts (read by
// VRNgetnumcuts): the cuts of each type installed as LP rows at the end.
void mip_record_applied_cuts(MipObject *mip);
// Prints "... cuts applied:  %lld" lines of the MIP object's applied counts
// (a line when its count is nonzero or its family was asked for).
void mip_print_applied_cuts(Environment *env, const MipObject *mip);
