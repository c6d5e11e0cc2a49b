// parallel_root: the parallel root.
//
// While the master works on the root of a parallel search (its cut loop,
// then the root's work after it up to the branching), auxiliary workers may
// run beside it on idle threads of the root's thread team, each
// on its own child environment, clone of the working problem and MIP object:
// the feasibility worker solves the clone with its objective removed, up to
// its first integer-feasible solution; the cut-loop worker runs a second root
// cut loop on the clone with its own seed and hands its cuts over; the
// sub-MIP worker runs a whole branch
// and cut without cuts on the clone, in a race with the master's cut loop,
// and meets the hub whenever its incumbent or bound moved enough.  They never
// share data with the master: their results reach the master only through
// the parallel-root exchange
// (mip/root/root_sync.h), where the master collects them after its cut loop
// and when it stops the workers, before the root is branched on.  Exchanges
// are ordered by the threads' deterministic work counts, so a deterministic
// run repeats exactly at a fixed thread count.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct ThreadTeam;
struct ThreadContext;
struct RootSyncHub;
struct RootSyncSettings;

// One auxiliary root worker.
struct RootWorkerTask {
  Environment *env;            // the worker's child environment
  vrnlp *problem;              // its clone of the working problem
  MipObject *mip;              // its own MIP object (a private copy of the master's)
  int32_t stop_after_first;    // 1: one solve and one exchange
  int32_t zero_objective;      // 1: the clone's objective is removed
  RootSyncHub *hub;
  RootSyncSettings *settings;
  ThreadTeam *team;            // the sub-team the task runs on
  int32_t status;              // the worker's own status (never reported to the master)
  double last_objective;       // sub-MIP worker: incumbent objective last sent to the hub
  double last_bound;           // and the bound last sent
  int32_t thread_limit;        // sub-MIP worker: at most this many threads for its search (hidden 2154)
  ThreadTeam *search_team;     // sub-MIP worker: the team its search runs on (set by the worker itself)
};

// The workers of one root.
struct ParallelRootRecord {
  int32_t threads;             // the search record's thread count, saved at start
  int32_t parallel_mode;       // and its parallel mode (the team's size and the parameter without one)
  vrnlp *calling;              // the calling problem
  RootSyncHub *hub;
  RootSyncSettings *settings;  // the master's (a receiver)
  int32_t created;             // workers created (varies their seeds)
  RootWorkerTask *submip;      // each null when not started
  RootWorkerTask *feasibility;
  RootWorkerTask *cutloop;
  RootWorkerTask *worker;      // set in a cut-loop worker's own view of the hub (hub and settings are the
                               // task's): its cut loop meets the hub as a supplier after every round
};

// Starts the workers that apply on idle threads of the current team (env runs
// on it, as a task that holds one thread of it); *record null when none
// started.  The feasibility and cut-loop workers run on one thread each, the
// sub-MIP worker on the threads left (one under memory emphasis or above
// 100000 nonzeros, at most four above 10000).  Each started worker's threads
// are taken off the search record's thread count meanwhile.  0 or the status of a failed set-up (everything
// started is then stopped and freed).
int mip_start_root_workers(Environment *env, ThreadTeam *team, vrnlp *calling, vrnlp *working, MipObject *mip,
                           int cuts_expected, ParallelRootRecord **record);
// Puts the search record's thread count and parallel mode back, stops the
// workers, takes their last results into mip (the master's MIP object) and
// frees the record; nothing for a null record.  The first nonzero
// status of the exchanges.
int mip_finish_root_workers(Environment *env, vrnlp *working, MipObject *mip, ParallelRootRecord **record);

// The master's exchange point in the root cut loop: the exchange with the
// hub (due once the master's interval is over).  0 for a null record.
int mip_root_sync_workers(Environment *env, vrnlp *working, MipObject *mip, ParallelRootRecord *record);

// After the root cut loop that ended with `status`, unless that is an error:
// the master's exchange that its workers' shutdown makes (every result due,
// the cut-loop worker's last cuts too), at once and without stopping them,
// so that the root's work after the cut loop starts from what the workers
// found meanwhile while they go on beside it; in a cut-loop worker's own
// search the supply of its last round.  Nothing for a null record.  `status`
// when nonzero, else the exchange's.
int mip_root_cut_loop_done(Environment *env, vrnlp *working, MipObject *mip, ParallelRootRecord *record,
                           int status);

// For its scope, the master's root work after its cut loop runs aside from
// the root's team, on the thread context the search had before the team was
// made (none): it and the solves nested in it start no task on the team and
// size nothing by its idle threads, which come and go as the workers end, so
// that they do what they do on a search without a root team.  The workers
// keep running on the team and the master's thread stays one of its members
// (its work still counts in the team's tick order).  Nothing outside the
// body of a root team (one thread, a cut-loop worker's own search).
class RootTeamAside {
 public:
  explicit RootTeamAside(Environment *env);
  ~RootTeamAside();
  RootTeamAside(const RootTeamAside &) = delete;
  RootTeamAside &operator=(const RootTeamAside &) = delete;

 private:
  Environment *env_;
  ThreadContext *team_;   // the context put back at the end; null when nothing was changed
};

// The task bodies (data: the worker's RootWorkerTask).
int mip_root_feasibility_worker(Environment *wenv, void *data);
// The cut-loop worker: the root of its clone (root LP, cut loop, root
// heuristics, no branching) with the master's cut settings and its own seed;
// after every cut round it supplies its newest cuts, its incumbent, bounds
// and its root bound to the hub.
int mip_root_cutloop_worker(Environment *wenv, void *data);
// The sub-MIP worker: a branch and cut without cuts on its clone, its tree
// searched by as many workers as the threads it was started on (at most its
// thread limit), on that team.
int mip_root_submip_worker(Environment *wenv, void *data);
// The progress hook of the sub-MIP worker's search (where-from 101 only):
// an exchange when the incumbent improved or the bound rose by a tenth of the
// gap; the exchange's status.  Called by the workers of a parallel search, it
// runs under the search team's lock (granted in work-count order).
int mip_root_worker_progress(Environment *wenv, void *callback_data, int wherefrom, void *task);

// Runs body(env, workers, data) (the master's root work: the cut loop and
// the root's work after it up to its branching; workers null when none
// started) with the parallel-root workers beside it: on a team of its own
// when the search is parallel (mip_search_thread_count) or
// VRN_PARAM_AUXROOTTHREADS is positive, else directly.  The workers are
// stopped and their last results taken when the body returns, before the
// root is branched on.  cuts_expected 0 starts no worker.  The body's
// status, or the workers' last exchange's, or the team's creation status.
using RootBody = int (*)(Environment *env, ParallelRootRecord *workers, void *data);
int mip_run_parallel_root(Environment *env, vrnlp *calling, vrnlp *working, MipObject *mip, int cuts_expected,
                          RootBody body, void *data);

// A hook for tests: when set, it is called before a root worker is started,
// with the number of threads the worker is to run on; a nonzero answer is
// taken as the status of a start that failed, 0 lets the start go ahead.
using RootStartHook = int (*)(int threads);
void mip_set_root_start_hook(RootStartHook hook);

// A hook for tests: when set, it is called with the sub-MIP worker's task
// once its child environment and clone are set up, before it starts.
using SubMipSetupHook = void (*)(const RootWorkerTask *task);
void mip_set_submip_setup_hook(SubMipSetupHook hook);

// A hook for tests: when set, it is called with the master's working problem
// and MIP object at two points of a root with workers: phase 0 right after
// the master's exchange that follows its cut loop, phase 1 when the workers
// are about to be stopped, before anything is put back (the search record
// still holds the thread count they left).
using RootPhaseHook = void (*)(int phase, Environment *env, vrnlp *working, MipObject *mip,
                               const ParallelRootRecord *record);
void mip_set_root_phase_hook(RootPhaseHook hook);
