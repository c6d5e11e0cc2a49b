// local_search: local branching (id 29) and the 0-1 local search (id 34).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;
struct Stopwatch;

// Id 29: a sub-MIP over the incumbent's neighbourhood of a few flips.
int heur_local_branching(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                         MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int thread_slot,
                         int log_open_adjust, int64_t log_iter_offset);
// Id 34: target (a double), node, rounds (an int64), three option words.
int heur_local_search(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                      MipCallbackData *lp_ctx, double target, MipNode *node, int64_t rounds, int option_a,
                      int option_b, int option_c, int *found, double *objective, int thread_slot);

// --- the 0-1 local search -------------------------------------------------------
// Settings of the local search (one record may be installed by the caller).
struct LsSettings {
  int64_t move_budget;         // flips a run may make before its stop rule applies (20000)
  double stagnation_floor;     // no stop for slow progress while the weight is at or below it (8.0)
  double objective_target;     // explicit objective target; 1e75 none
  int32_t random_variants;     // nonzero adds the perturbed start kinds to a threaded schedule (0)
  double continuation_limit;   // the next round starts only below this final weight (20.0)
};
// The default settings.
const LsSettings *heur_ls_default_settings();

// The 0-1 image of a problem with its assignment, weights and candidate sets.
struct LsState;

// Builds the image (binaries as they are; general-integer and continuous
// columns shifted and written in bits within the limits of hidden
// parameters 2192 and 2193).  *out null with status 0 when the problem cannot
// be encoded; 1001 (a partial state is still handed out for the free).
int heur_ls_create_state(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, MipHolder *node_ctx,
                         int randomness_off, LsState **out);
void heur_ls_free_state(Environment *env, LsState **state_p);
// A start assignment of kind 1 to 8 against objective target T (1e20 none)
// and its evaluation; *dead_end nonzero when a violated row cannot be repaired.
int heur_ls_start(LsState *state, int kind, double target, int *dead_end);
// The rounds of starts and runs (see the unit); *state reused or created.
int heur_ls_run_rounds(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                       MipCallbackData *lp_ctx, double target_fraction, MipNode *node, int64_t rounds, int open_target,
                       const LsSettings *settings, int randomness_off, int *found, double *objective,
                       int thread_slot, LsState **state, int64_t *moves);

// --- the threaded local-search optimizer -----------------------------------------
// The optimizer entry of the local search: the 0-1 local search on every
// available thread of the environment's thread team, each thread on its own
// copy of the problem in its own child environment; the threads share the
// best solution under the thread team's lock, offer what they find as
// incumbents of the problem and set its MIP status; "LS: " lines with the
// MIP display at 1 or more.  Inside a deterministic team the threads are as
// many as the team has, on a deterministic team of their own, so that the
// search repeats whatever other tasks of the caller's team hold.  0 or a
// status.
int heur_ls_optimize(Environment *env, vrnlp *lp);
// The internal entry beside the MIP optimizer's: runs heur_ls_optimize under
// a run-limit frame, on a thread team when the call is the outermost one.
int opt_localsearch_internal(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
