// special_tasks: the three special heuristic tasks that the search's progress
// check schedules in a pass after a restart, each run once at the first
// fractional node the search takes up after the scheduling:
//  - the first, on a search without incumbent (VRN_PARAM_FPHEUR 0): the
//    whole problem with a zero objective searched as a small sub-MIP with the
//    feasibility pump on in it, its point completed by the node LP with the
//    real objective;
//  - the second, on a pure 0-1 problem made mostly of set-partitioning and
//    set-packing rows with a gap above 1%: the 0-1 local search (id 34), whose
//    flips over binary columns with row weights suit such rows, with or
//    without an incumbent;
//  - the third, on a tiny problem (at most 60 columns and 10 rows): the node's
//    subtree searched as a sub-MIP with the problem's own objective, which on
//    such a size closes or nearly closes the node's part of the tree.
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;

// Each task: problem the searched problem, node_lp the worker's node LP at
// node, holder the worker's holder (its search record is the one used),
// callback its callback data.  found 1 when an incumbent was found, objective
// its value (1e75 none).  0, an error, or a stop status of the search.
int heur_run_first_special_task(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, MipHolder *holder,
                                MipCallbackData *callback, MipNode *node, int *found, double *objective);
int heur_run_second_special_task(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, MipHolder *holder,
                                 MipCallbackData *callback, MipNode *node, int *found, double *objective);
int heur_run_third_special_task(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, MipHolder *holder,
                                MipCallbackData *callback, MipNode *node, int *found, double *objective);

// A hook for tests: when set, it is called each time the first, second or
// third task starts (from any search thread) with the environment of the
// search that runs it and 1, 2 or 3.  The search's environment is the one it
// was started in, also for a task one of its parallel workers (a clone of
// that environment) runs; the searches of other environments (the parallel
// root's workers, sub-MIPs) report theirs.
using HeurSpecialTaskHook = void (*)(const Environment *search_env, int task);
void heur_set_special_task_hook(HeurSpecialTaskHook hook);
