// subsolve: the child environment of an auxiliary solve and the one solve
// that runs in it.
//
// Presolve reductions, lifting, the component solver, separators and the
// heuristics solve small problems of their own.  Each does so in a child
// environment made for the call by mip_create_sub_env, whose mode says where
// the child's parameters come from: the defaults, or a copy of the caller's
// (with or without its callbacks), and whether the heuristics' sub-MIP
// settings follow.  Whatever the mode, a child shares the caller's allocator,
// thread team, callback lock and run limits (time and work deadlines, the
// terminate flags of every environment above it), charges its work to the
// caller's current work counter, has no output channels of its own (it
// prints nothing), runs on one thread (so that its work is the same at any
// thread count of the caller), keeps the caller's simplex pricing rules when
// its parameters are the defaults, and counts one sub-MIP level deeper.  The
// caller's parameters are never touched.  mip_sub_solve saves the child's
// whole parameter state before it solves and puts it back on every exit, so a
// value a caller sets for one solve (an objective cutoff, a time limit) never
// outlives that solve and nothing the optimizer changes leaks into the next.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct Stopwatch;

// Mode bits of mip_create_sub_env.  Bits 0-1 say where the child's
// parameters come from; bit 2 adds the sub-MIP settings afterwards.
constexpr int MIP_SUB_ENV_DEFAULTS = 0;        // default parameters (a plain child)
constexpr int MIP_SUB_ENV_COPY = 1;            // a copy of the caller's parameters, callbacks cleared
constexpr int MIP_SUB_ENV_COPY_RESET = 2;      // as MIP_SUB_ENV_COPY_CALLBACKS, then every parameter reset
                                               // to its default
constexpr int MIP_SUB_ENV_COPY_CALLBACKS = 3;  // a copy of the caller's parameters keeping its callbacks
constexpr int MIP_SUB_ENV_SOURCE_MASK = 3;     // the bits of the parameter source above
constexpr int MIP_SUB_ENV_SUBMIP = 4;          // then the sub-MIP settings (heur_set_submip_params)

// Applies the settings of an auxiliary MIP solve to subenv (cut and symmetry
// switches, no incumbent files, hidden switches); charges no work.
void heur_set_submip_params(Environment *subenv);

// A child environment of env for auxiliary solves, its parameters as the mode
// bits say (MIP_SUB_ENV_*; see the head of this file for what every child
// shares); null with *status set (1001 or the status of the child creation).
Environment *mip_create_sub_env(Environment *env, int mode, int *status);
// Frees a child made by mip_create_sub_env and nulls *child_p; nothing for null.
void mip_free_sub_env(Environment *env, Environment **child_p);

// The MIP optimizer as an internal entry: the environment and the problem
// checked (their status returned at once), the MIP thread count saved and put
// back, one run level deeper, inside a run-limit frame, between the profiling
// phases 0 and 1.  The MIP status is stored in the problem.
int opt_mip_internal(Environment *env, vrnlp *lp, Stopwatch *stopwatch);

// What one auxiliary solve found.
struct SubSolveResult {
  int32_t stat;          // solution status stored in the problem (101, 103, 1, ...), 0 without
  int32_t has_value;     // 1 when objval holds the value of a solution
  double objval;         // objective of the incumbent or LP solution in the problem's sense; 1e75 without
};

// Auxiliary solve kinds.
constexpr int MIP_SUB_SOLVE_MIP = 0;     // the MIP optimizer
constexpr int MIP_SUB_SOLVE_PRIMAL = 1;  // the primal simplex

// Solves lp (a problem of child) by the given kind.  The child's parameters are
// saved first and restored whatever happens.  0 or the status of the failing
// step (1001 for the parameter copy); *out is always written.
int mip_sub_solve(Environment *child, vrnlp *lp, int kind, SubSolveResult *out);
