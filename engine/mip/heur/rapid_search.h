// rapid_search: the rapid heuristics, a complete depth-first search over the
// fixings of a pure binary problem with cheap combinatorial propagation and
// no LP inside the search.  The first leaf that passes the full feasibility
// test is completed on the node LP; a search that explores every node without
// a solution proves that the problem has none.
//
// Fixing codes: fixing column c to 0 is c, fixing it to 1 is n + c; -1 is the
// root decision.  The engine is shared by the variants, each of which fills
// the state's handlers and hands its plug-ins to heur_rapid_search.
#pragma once

#include <cstdint>

struct Environment;
struct WorkCounter;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;

using RapidFixHandler = void (*)(void *data, int column, int value, int code, WorkCounter *counter);

struct RapidSearchState {
  int32_t n;              // columns of the search
  int32_t stack_size;
  int32_t trail_size;
  int32_t *stack;         // [n + 1] decisions
  int32_t *stack_trail;   // [n + 1] trail size when each decision was pushed
  int32_t *trail;         // [n + 1] codes of the fixings in force, in order
  double *lower;          // [n] the variant's bounds: fixed at 1 when lower > 0.5,
  double *upper;          //     at 0 when upper < 0.5
  double tick_limit;      // 1e75
  int64_t node_limit;     // 9223372036800000000
  int32_t probe;          // 1
  RapidFixHandler on_fix;
  RapidFixHandler on_unfix;
  void *handler_data;
};

// The plug-ins of the search.
using RapidChoose = int (*)(void *context, int last, const double *lower, const double *upper, WorkCounter *counter);
using RapidPropagate = void (*)(void *context, RapidSearchState *state, int last, int *contradiction,
                                WorkCounter *counter);
using RapidProbe = void (*)(void *context, RapidSearchState *state, int *contradiction, WorkCounter *counter);
using RapidLeafCheck = int (*)(void *context, Environment *env, vrnlp *problem, const double *point, int *feasible,
                               WorkCounter *counter);

int heur_rapid_create_state(Environment *env, RapidSearchState **out, int n);
void heur_rapid_free_state(Environment *env, RapidSearchState **state_p);
// Undoes the trail down to length size (bounds back to [0, 1], on-unfix called).
void heur_rapid_undo_to(RapidSearchState *state, int size, WorkCounter *counter);
// Fixes by code: the bound set, the code on the trail, the on-fix handler called.
void heur_rapid_fix(RapidSearchState *state, int code, WorkCounter *counter);

// The depth-first search.  *found 1: the state's lower bounds hold the
// solution; *exhausted 1: every node was explored without one.  0 or a stop
// or leaf-check status.
int heur_rapid_search(Environment *env, vrnlp *problem, RapidSearchState *state, void *context, RapidChoose choose,
                      RapidPropagate propagate, RapidProbe probe, RapidLeafCheck check, int *found, int *exhausted);

// The clique variant on the MIP object's clique table (long_run 0: 20 ticks,
// no probing, as before the root LP; 1: 10000 ticks with probing).  found and
// objective are those of the completion on the node LP; *infeasible is the
// search's exhausted flag.  0, or 1001; a stop ends the run quietly.
int heur_rapid_clique_run(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                          MipCallbackData *callback, MipNode *node, int long_run, int *found, double *objective,
                          int *infeasible, int flags);

// Steps of the clique run before the completion: the gates, the context on
// the clique table and the search.  point (n = the problem's columns and
// range columns) receives the solution when *found is 1.  0 or 1001 (a stop
// ends the search quietly).
int heur_rapid_clique_search(Environment *env, MipObject *mip, vrnlp *problem, int long_run, double *point,
                             int *found, int *exhausted);

// The equality-knapsack variant: rows that are all equalities with
// nonnegative integer data over binary columns, each row with at most one
// extra column acting as a slack.  The binaries are decided in decreasing
// index order, pruned by reachability tables of neighbouring row pairs; when
// the search with the slacks at zero is exhausted, the cut "some slack is
// positive" goes to slot `flags` and each slack is tried at one.  found and
// objective as the completion reports them; *infeasible 1 when no solution
// exists.  0 or 1001.
int heur_rapid_knapsack_run(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                            MipCallbackData *callback, MipNode *node, int *found, double *objective,
                            int *infeasible, int flags);
// The reachability table of rows a and b (right-hand sides A and B): entry
// s (B + 1) + t holds the smallest binary index i such that (s, t) is the pair
// of sums of some subset of the binaries 0..i; -1 for (0, 0), nb when
// unreachable.  *too_large set (nothing built) when A or B exceeds 9999.
// 0 or 1001.
int heur_rapid_pair_table(Environment *env, int nb, const int *wa, int A, const int *wb, int B, int **table,
                          int *too_large);
