// front: the optimizer front and its entry table.
//
// Every optimize call of the API passes through the front: it applies the
// advanced-start setting, runs an outermost call as a job on the thread team
// (nested calls run at once) and dispatches by method through the
// OptimizerEntryTable, whose API half serves the API bodies and whose internal
// half serves the engine's own optimize calls.  An internal entry opens a
// run-limit frame around its method, so that the time and work limits count
// from the start of that method.
#pragma once

struct Environment;
struct vrnlp;
struct Stopwatch;
struct vrniodevice;

// One slot of the table: the method's routine, run with (environment,
// problem, stopwatch) or, for the slots that take a fourth argument
// (network, barrier, concurrent), with that argument as well.  Exactly one of
// the two is set.
struct OptimizerEntry {
  int (*run)(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
  int (*run_with)(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int arg);
};

// The static table: two halves of seven in the order primal, dual, network,
// barrier, concurrent, sifting, MIP.
struct OptimizerEntryTable {
  OptimizerEntry api[7];
  OptimizerEntry internal[7];
};
extern const OptimizerEntryTable kOptimizerEntries;

// API bodies.
// VRNlpopt: Benders decomposition when the Benders test holds on an
// outermost call, else the method dispatch.
int opt_lpopt_body(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
// VRNmipopt: on an outermost call, Benders decomposition when the Benders
// test holds, 2004 when it fails under a positive Benders strategy, else the
// mixed-integer optimizer (opt_mip_internal) as a job; a nested call runs
// the mixed-integer optimizer at once.  The MIP thread count (hidden 2014)
// comes back as it was.
int opt_mipopt_body(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
// VRNbendersopt: the Benders entry (as a job when outermost).
int opt_bendersopt_body(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
// VRNqpopt and its internal twin: the mixed-integer slot under optimality
// target 3, else the slot VRN_PARAM_QPMETHOD names (0 and 4 the barrier with
// crossover 0, 1 primal, 2 dual, 3 network then primal, 5 sifting, 6
// concurrent); no problem-type check is made here.
int opt_qpopt_body(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
int opt_qp_optimize(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
int opt_primopt_body(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
int opt_dualopt_body(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
int opt_siftopt_body(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
// The barrier: VRNhybbaropt with its crossover method, VRNbaropt without
// crossover (-1), and the internal entry (environment check and run-limit
// frame around bar_optimize).
int opt_hybbaropt_body(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int crossover);
int opt_baropt_body(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
int opt_hybbar_internal(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int crossover);
int opt_pivotin_body(Environment *env, vrnlp *lp, const int *rows, int count);
int opt_pivotout_body(Environment *env, vrnlp *lp, const int *columns, int count);
// Body of VRNqpindefcertificate: a vector x with ‖x‖ = 1 and s·x'Qx < 0
// (qp_find_indefinite_certificate), run as a job on the team inside a
// run-limit frame when outermost, so that the limits stop a factorization of
// Q, and at once when nested.
int opt_qpindefcertificate_body(Environment *env, vrnlp *lp, double *x);
// The concurrent optimizer of slot 4 (the status negated when already reported).
int opt_concurrent_body(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
// Internal entries: the method choice through the internal half, and the
// primal and dual simplex entries (the LP solve driver with method 1 or 2
// inside a run-limit frame).
int opt_lp_optimize(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
int opt_primal_internal(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
int opt_dual_internal(Environment *env, vrnlp *lp, Stopwatch *stopwatch);

// The network entries (slots 2 and 9): the hybrid network optimizer with the
// simplex method that finishes ('d' dual, 'p' primal; see
// net_optimize_hybrid), inside a run-limit frame; the status is negated (its
// failures count as reported).  The API body applies the advanced-start
// setting and runs an outermost call as a job.
int opt_hybnetopt_body(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int method);
int opt_network_internal(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int method);
// Body of VRNembwrite and VRNEembwritedev: the embedded network of the
// problem written in MPS format (a job when outermost); 1004 for a null device.
int opt_embwrite_body(Environment *env, vrnlp *lp, const char *file_name);
int opt_embwrite_device_body(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);

// Applies VRN_PARAM_ADVIND to the problem: 0 (or 2 on a mixed-integer problem)
// drops its starting information.
void lp_apply_advance_setting(Environment *env, vrnlp *lp);
