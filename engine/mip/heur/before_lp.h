// before_lp: the heuristics that need no LP solution.
//
// - Trivial points before MIP presolve (all zero, all at the lower bounds, all
//   at the upper bounds), the violation walk and the set-partitioning greedy.
// - The before-LP phase of the root: a few jobs serially on the caller's
//   thread, then a race of worker threads that take jobs from one priority
//   queue while the root preparation runs beside them.
// - The shared steps of those jobs: the search data a job needs, the reset of
//   the node LP's bounds, and the one offer path of a complete point.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;
struct Stopwatch;

// --- the offer path and its test hook ----------------------------------------
// Who offers a point: a before-LP job by its id (0 to 20), or one of these.
enum HeurOfferSource {
  HEUR_SOURCE_ZERO_POINT = 100,   // the all-zero point
  HEUR_SOURCE_LOWER_POINT = 101,  // every column at its lower bound
  HEUR_SOURCE_UPPER_POINT = 102,  // every column at its upper bound
  HEUR_SOURCE_WALK = 103,         // the violation walk
  HEUR_SOURCE_PARTITION = 104,    // the set-partitioning greedy, standalone
  HEUR_SOURCE_OTHER = 199,
};

// What the hook sees of one offer of a checked point.
struct HeurOfferRecord {
  int source;              // HeurOfferSource or job id
  const vrnlp *problem;    // the problem whose columns x holds
  const double *x;         // the point (the problem's columns)
  int count;               // columns
  double objective;        // objective in the problem's sense, constant included
  int accepted;            // 1 when the incumbent holder took it
  double ticks;            // the offering environment's work counter, in ticks
};
using HeurOfferCheckHook = void (*)(void *data, const HeurOfferRecord *record);
// Installs a hook that sees every point heur_offer_solution offers, accepted
// or not, on the problem it was offered for (null: none).  For tests; the hook
// runs on the offering thread.  Accepted points also reach the heuristics'
// offer hook (heur_set_offer_hook) under their source.
void heur_set_offer_check_hook(HeurOfferCheckHook hook, void *data);
// The source that the calling thread's offers report from now on; returns the
// previous one.
int heur_set_offer_source(int source);

// Checks x against the MIP problem (integrality, bounds, SOS, indicators,
// general constraints, rows) and offers it with objective sense times its
// objective and kind flag 1 to the MIP object's incumbent holder and working
// pool; prints the "Found incumbent" line at MIP display above 1 when it is
// accepted; then returns the termination check's answer (0 to go on, or a
// stop status).  *accepted and *objective (1e75 unless accepted) may be null.
int heur_offer_solution(Environment *env, vrnlp *problem, MipObject *mip, const double *x, int *accepted,
                        double *objective, const Stopwatch *stopwatch);

// --- trivial points, the walk and the partition greedy --------------------------
// Before MIP presolve: the three trivial points, the walk when no incumbent is
// there yet, and the partition greedy in mode 2.  0 or the status that ends
// it (an error or a stop status).
int heur_trivial_solutions(Environment *env, vrnlp *problem, const Stopwatch *stopwatch);
// A coordinate walk from the point nearest zero that moves one column at a
// time to the value leaving the fewest rows violated (at most five passes);
// a point without violated rows is offered.  0, 1001, or a stop or offer status.
int heur_violation_walk(Environment *env, vrnlp *problem, const Stopwatch *stopwatch);
// The first solution of a pure binary problem of equality rows: the columns
// fixed at one, then candidates by score (mode 1 objective, 2 objective per
// entry, 3 fewest entries first, 0 column order) while no row exceeds its
// right-hand side.  standalone 1 offers the point through heur_offer_solution,
// 0 completes it through the node LP.  found and objective may be null.
int heur_partition_greedy(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                          MipCallbackData *callback, int standalone, int *found, double *objective, int pass,
                          const Stopwatch *stopwatch, int mode);

// The lock-fixing sub-MIP: integer columns with two or more entries are
// fixed, all at 0 when that is possible, else one by one at the bound fewer
// rows oppose while the activity bounds show the rows can still hold; the
// rest is solved as a feasibility sub-MIP under node_limit and its solution,
// completed with the fixings, offered.  0 or a status.
int heur_lock_fixing_submip(Environment *env, vrnlp *original, vrnlp *problem, MipObject *mip, int64_t node_limit);

// The signature-group fixing sub-MIP: free binary columns grouped by their
// entry count and the classes of their rows; for one group at a time (at
// most six, each of 11 to 999 columns) every column is fixed by propagation
// and the rest solved as a root-only sub-MIP; the first point is completed
// on the node LP.  0, 1001 or a stop or failing step's status.
int heur_signature_group_submip(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                                MipCallbackData *callback, int *found, double *objective, int pass);

// --- the search data of a job ---------------------------------------------------
// Builds what is missing of the problem's MIP holder (with mip), node LP (on
// the global bounds), search record and node packing layout.  0 or a status.
int heur_prepare_search_data(Environment *env, vrnlp *problem, MipObject *mip);
// Sets the node LP's bounds back to the MIP object's global bounds.
int heur_reset_node_bounds(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip);

// --- the job wrappers ----------------------------------------------------------
// Job 0: the incumbent's integer part fixed, the LP solved from it by the
// primal simplex, improved, and offered when it beats the cutoff.
int heur_improve_incumbent_lp(Environment *env, vrnlp *original, vrnlp *problem, MipObject *mip);
// Jobs 2 and 3: every integer column at its upper (+1) or lower (-1) bound.
int heur_beforelp_bound_point(Environment *env, vrnlp *original, vrnlp *problem, MipObject *mip, int direction);
// Job 5: the impact dive of pure binary problems without objective.
int heur_beforelp_binary_feasibility(Environment *env, vrnlp *original, vrnlp *problem, MipObject *mip);
// Job 6: the fix-and-propagate variants with a zero objective.
int heur_beforelp_fixprop_rounds(Environment *env, vrnlp *original, vrnlp *problem, MipObject *mip);
// Jobs 9, 10, 18, 19, 20: the local search with its mode parameter (hidden
// 2185) set for the run and put back.
int heur_beforelp_local_search(Environment *env, vrnlp *original, vrnlp *problem, MipObject *mip, int mode,
                               int first, double target, int switch_flag);
// Job 12: the signature-group fixing sub-MIP.
int heur_beforelp_signature_run(Environment *env, vrnlp *original, vrnlp *problem, MipObject *mip);

// --- the before-LP phase ----------------------------------------------------------
struct BeforeLpThreadRecord;

// The record of the root callback: it leaves its status here.  race is the
// race's record 0 while workers run beside the callback (else null).
struct BeforeLpRootRecord {
  int status;
  double seconds;                 // time values of the polish trigger
  double ticks;
  BeforeLpThreadRecord *race;
};
using BeforeLpRootCallback = void (*)(Environment *env, BeforeLpRootRecord *record);

// The entry: the phase, then the root callback (run inline when the phase did
// not run it).  0, a stop status (101, 102, 103, 104) or an error.  *aborted
// (may be null) is set when the callback was aborted by a winning worker.
int heur_beforelp_start(Environment *env, vrnlp *original, vrnlp *problem, const Stopwatch *stopwatch,
                        int threads_allowed, BeforeLpRootCallback callback, BeforeLpRootRecord *record,
                        int *aborted);
// Whether the phase applies, the serial jobs and the race.  *started is set
// when the callback ran inside.
int heur_beforelp_run(Environment *env, vrnlp *original, vrnlp *problem, const Stopwatch *stopwatch,
                      int threads_allowed, BeforeLpRootCallback callback, BeforeLpRootRecord *record, int *started,
                      int *aborted);
// Runs job id (0 to 20) on problem with the MIP object; jobs 10 and 19 write
// their value back.
int heur_beforelp_run_job(Environment *env, vrnlp *original, vrnlp *problem, MipObject *mip, int id, double *value,
                          const Stopwatch *stopwatch);

// The race's protocol.  The worker body (started as a task on its child
// environment), the queue insertions (under the race lock; lower ids first,
// an id queued once at a time), the end of the race (every worker waited for,
// the workers' incumbents offered to the problem's MIP object; the winner's
// stop status or an error), and the root preparation's two steps: release
// the waiting workers with go := value, and claim the end of the race when
// the root finished first (the workers are aborted then).
int heur_beforelp_worker(Environment *wenv, void *record);
void heur_beforelp_push(Environment *env, BeforeLpThreadRecord *record, int id, const double *value);
void heur_beforelp_push_incumbent_jobs(Environment *env, BeforeLpThreadRecord *record, int pure_binary);
int heur_beforelp_join(Environment *env, vrnlp *original, vrnlp *problem, BeforeLpThreadRecord **records);
void heur_beforelp_release(BeforeLpThreadRecord *record, int value);
int heur_beforelp_root_done(Environment *env, BeforeLpThreadRecord *record);
