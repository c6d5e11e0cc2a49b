// feasibility_pump: the feasibility pump (id 10).
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct MipNode;
struct Stopwatch;

// What one phase of the pump reports.
struct HeurPumpResult {
  double alpha;   // objective weight (in: the start weight; out: the weight it ended with)
  double best;    // smallest integrality distance reached
  int rounds;     // rounds done
  int restarts;   // restarts after a cycle
  int stop;       // 1: an LP ended by a limit or an abort (set only)
};

int heur_feasibility_pump(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                          MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int thread_slot);

// One phase (1: binaries, 2: every integer column) of pump rounds on node_lp
// from `point` (replaced by the best LP point).  The node LP keeps its rows,
// columns and objective; its basis is the last round's.
int heur_pump_rounds(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                     MipCallbackData *lp_ctx, int phase, Stopwatch *clock, double *point, HeurPumpResult *out);

// The problem of the pump's final stage, made in `child` from the MIP problem
// over the MIP object's global bounds: every row with its sense, right-hand
// side and range, an objective that draws each non-continuous column to the
// bound P lies at, and one distance column d_j >= |x_j - g_j| (two rows) per
// general integer strictly inside its bounds at P, g_j its target.  *out is
// the new problem (null on a failure).
int heur_pump_distance_problem(Environment *env, Environment *child, vrnlp *problem, const MipObject *mip,
                               const double *P, vrnlp **out);

// The integer the distance sub-MIP of the pump aims a general integer at: the
// nearest integer to the pump value p (halves rounded up), also for negative p.
double heur_pump_target(double p);
