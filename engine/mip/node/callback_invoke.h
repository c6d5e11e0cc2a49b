// callback_invoke: the callback data the search hands to its user callbacks, the
// answers to the callbacks that the invokers give themselves (the MIP items of
// VRNgetcallbackinfo, the index maps and the SOS map between the user's problem
// and the problem searched), and the protocol of every call into user code
// from the search: the informational callbacks, the solve, node, cut,
// incumbent, branch and heuristic callbacks.
//
// Every control callback runs through one invoker: it reads the handle from the
// MIP parameter block at the moment of the call (the function is the search
// record's copy), enters the environment's callback section, calls the user
// function, releases the callback data's cached array, leaves the section, and
// turns the answer into a status: a nonzero return stays when it is an error
// status (magnitude 1000 or more) and becomes 1006 otherwise; a node LP that the
// user freed or retyped (for the cut and branch callbacks also one whose status
// word changed) gives 1006.  The user action is then read by the callback's own
// rules; VRN_CALLBACK_FAIL gives 113 when an incumbent exists, else 114.
//
// The record starts with the callback record of the runtime (CallbackInfoData):
// its second word is the problem the search works on, which the API frame
// checks before any callback query or action, and VRNgetcallbackinfo reads it
// as any optimizer's callback data.  The record lives on the caller's stack for
// the calls it serves.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipSearchRecord;
struct MipNode;
struct ChildBranch;

struct MipCallbackData {
  CallbackInfoData head;        // user's problem, problem of the search, tag, answerer of the MIP items
  MipObject *mip;               // the MIP object of the search
  MipSearchRecord *search;      // the calling thread's search record
  MipHolder *holder;            // the calling thread's MIP holder
  Environment *env;             // the calling thread's environment
  vrnlp *node_lp;               // the LP being solved
  vrnlp *problem;               // the problem the search works on (presolved when presolve ran)
  vrnlp *original;              // the user's problem
  const char *ctype;            // the problem's column types
  const void *sos;              // the problem's SOS data, or null
  int32_t thread_slot;          // first int: the thread's slot in the cut manager (0 in the search)
  int32_t second_int;           // second int: 0 in the search
  int32_t thread_number;        // the calling thread's number among the search's threads (0 on one thread)
  int32_t thread_count;         // the threads of the search (1 on one thread)
  int32_t infeasibility_count;  // current node's integer infeasibilities
  double infeasibility_sum;     // and their sum
  int32_t lazy_source;          // -1, or 111, 117 or 119 during a lazy-constraint call
  int32_t probe_phase;          // probing phase (where-from 107)
  double probe_progress;        // progress of probing (107), and of the fractional-cut (108),
  double fraccut_progress;      // disjunctive-cut (109) and flow-MIR (110) separation, each in [0, 1]
  double disjcut_progress;
  double flowmir_progress;
  double *cached;               // array the callback getters allocate on demand; null
  int32_t cached_count;         // 0
  int32_t cached_index;         // -1
};

// Fills every field; cached array null, count 0, index -1, lazy source -1,
// thread number 0 of 1 (a parallel worker sets its own after).
void mip_init_callback_data(MipCallbackData *data, MipObject *mip, MipSearchRecord *search, MipHolder *holder,
                            Environment *env, vrnlp *node_lp, vrnlp *problem, vrnlp *original, const char *ctype,
                            const void *sos, int first_int, int second_int);
// Frees the cached array, count back to 0.
void mip_release_callback_data(Environment *env, MipCallbackData *data);
// The callback data as a MIP record: null unless the words carry the tag and
// the search's fields.
MipCallbackData *mip_callback_record(void *cbdata);
// The status of a user's VRN_CALLBACK_FAIL: 113 with an incumbent, else 114.
int brn_callback_fail_status(const MipCallbackData *data);
// True when the callback sees the user's problem: VRN_PARAM_MIPCBREDLP at 0 and
// a presolved problem that differs from it.
bool brn_callback_sees_original(const Environment *env, const MipCallbackData *data);
// An objective value of the callback data's node LP (in that LP's own sense:
// the user's, or the minimisation of a presolved problem) in the user's sense,
// as every callback is shown its objective values.
double brn_node_objective_for_user(const MipCallbackData *data, double value);
// The answerer of the search's VRNgetcallbackinfo items (101 to 142).
int brn_callback_info_answer(Environment *env, CallbackInfoData *head, int wherefrom, int which, void *result);
// The presolve index maps of the callback's original problem (crush: original
// to solved, -1 for removed; inverse: solved to original).  1006 without them.
int brn_callback_index_maps(Environment *env, const MipCallbackData *data, const int **crush, const int **inverse);
// The original index of SOS set `set` of the solved problem, -1 when it has none.
int brn_callback_sos_to_original(Environment *env, const MipCallbackData *data, int set);
// The index-th node of the MIP object's in-memory queue in slot order; null
// past its end.
MipNode *brn_callback_queue_node(const MipObject *mip, int64_t index);

// The informational calls of where-from 101: the general MIP callback when
// `general` is set and one is installed, then with `info` set the
// informational callback (while the environment's informational-callback state
// is 1, so that API calls that change anything give 1804) and the engine's
// progress hook.  The first nonzero user return, else 0.  search may be null.
int brn_call_mip_callbacks(Environment *env, MipCallbackData *data, MipSearchRecord *search, int wherefrom,
                           int general, int info);

// The informational calls of probing and the separators (where-from 107 to
// 110) with their progress value (and, for 107, the probing phase): at most
// once per 500 ticks of the environment's work count per caller (*last_work
// the count at the caller's last call) unless forced.  0, or 114 when a
// callback answered nonzero.
int brn_call_info_callbacks(Environment *env, vrnlp *problem, MipObject *mip, vrnlp *node_lp, int first_int,
                            int second_int, double progress, int wherefrom, int phase, uint64_t *last_work,
                            int force);

// The solve callback (where-from 105) before the node LP is solved.  *solved is
// 1 when the callback solved the node LP itself (VRN_CALLBACK_SET); then the
// simplex and barrier iterations of that solve are added to *iterations (may be
// null).  0, 114 for FAIL, 1006, or the user's error status.
int brn_call_solve_callback(Environment *env, MipCallbackData *data, int64_t *iterations, int *solved);

// The node selected next and up to six other candidates the search holds.
struct NodeSlate {
  MipNode *selected;            // the engine's choice (null: none)
  MipNode *candidates[6];       // further held nodes, null where none
};
// The node callback (where-from 103): the user may choose another node by its
// index (the listed nodes of the slate first, then the in-memory queue in slot
// order).  A queue node chosen leaves the queue; the engine's node (packed when
// its LP state is still open) and the other candidates go back to it; the
// chosen node becomes the slate's selection and *changed is set.  0, 113/114,
// 1200 for an index outside the nodes, 1006, a packing status or the user's.
int brn_call_node_callback(Environment *env, MipObject *mip, MipCallbackData *data, NodeSlate *slate, int *changed);

// Calls the user-cut callback (where-from 106, 114) or the lazy-constraint
// callback (115, 116) of the search record, inside the callback section.
// *added: cuts the call added to the thread's slot set; *local_added: live cuts
// of the search record's local set; *nnz_added: their nonzeros; *abort: 1 when a
// user-cut callback asked to leave the cut loop.  0, 113/114 for the user's
// FAIL, 1006 for a bad action, a non-error return, a changed node LP or ABORT
// from a lazy call, or the user's error status.
int brn_call_cut_callback(Environment *env, int wherefrom, MipCallbackData *data, int *added, int *local_added,
                          int64_t *nnz_added, int *abort);

// The incumbent callback (where-from 111, 117, 118 or 119) for the solution x
// (space of the problem being solved) or, when x is null, the node LP's
// solution; objective in the search's minimisation form (the callback sees it
// in the user's sense).  *accept is the user's verdict (1
// without a callback).  With VRN_PARAM_MIPCBREDLP at 0 the callback sees x
// mapped to the original problem (1006 when there is none usable).  0,
// 113/114, 1006, 1001 or the user's error status.
int brn_call_incumbent_callback(Environment *env, void *callback_data, int wherefrom, const double *x, int *accept,
                                double objective);
// The incumbent callback of a candidate about to be offered outside the node
// loop: a MIP start (where-from 119) or a heuristic's solution (117); x in
// lp's columns, objective in minimisation form.  *accept 1 without a callback.
int brn_call_candidate_incumbent_callback(Environment *env, vrnlp *lp, int wherefrom, const double *x,
                                          double objective, int *accept);

// The branch callback at a node (where-from 102 when the node LP is optimal,
// 113 otherwise): shows the engine's children, lets the callback make its own
// branches and, by its action, keeps the engine's children (0), uses the
// user's (2) or stops (1: 113/114).  *children, *capacity and *count may be
// replaced.  0, 1001, 1006, 1811 for a user branch whose constraints span
// several columns, or a callee's status.
int brn_run_branch_callback(Environment *env, MipCallbackData *data, MipNode *node, ChildBranch **children,
                            int *capacity, int *count);

// The heuristic callback (where-from 104) after the node LP: the callback sees
// the node LP's x and may return a solution; *found 1 and *objective its
// internal objective when one was offered and taken into the incumbent offer.
// The node LP's bounds are restored after the call.  0, 113/114, 1006, 1001 or
// a callee's status.
int brn_call_heuristic_callback(Environment *env, MipCallbackData *data, int *found, double *objective, int thread);
