// threads: the thread counts of the MIP search and of the parallel root's
// auxiliary workers, and the allowance of the parallel root's sub-MIP worker.
//
// The search, the parallel root and the heuristics before the root LP size
// their teams by these counts; they read only parameters, the problem's kind
// and the environment's thread context, so a run's counts never depend on the
// search code that asks.  The sub-MIP worker of the parallel root registers its
// environment and thread limit on its own thread for the time of its search,
// so that the search it starts (a nested one, otherwise on one thread) sizes
// its workers by the team the worker was started on.
#pragma once

struct Environment;
struct vrnlp;

// The number of workers of the search of lp: the MIP thread count (the hidden
// MIP thread count, else the threads parameter, else 1 with a callback
// installed, else the available cores up to 32; at most the cap) when the search is the
// outermost one (no child environment, no thread team around it) and the
// problem is a linear one or one with quadratic constraints (special ordered
// sets, indicators, lazy and user rows and callbacks included; no quadratic
// objective, no general constraints left to reformulate); else 1.
// *mode receives the parallel mode (1 deterministic, automatic included; -1
// opportunistic).
int mip_search_thread_count(Environment *env, vrnlp *lp, int *mode);

// The threads of the caller's team beside the caller that auxiliary work may
// be sized for: the team's size minus 1 in a deterministic team, the idle
// threads in an opportunistic one; 0 without a team.
int mip_threads_beside_caller(Environment *env);

// Auxiliary root threads: VRN_PARAM_AUXROOTTHREADS when positive (at most the
// threads beside the caller, above), none when negative or without such
// threads, else an automatic count by the LP method `kind` (flag 1 counts the
// concurrent optimizer's split for kind 0 too), capped at those threads.
int mip_aux_root_thread_count(Environment *env, vrnlp *problem, int kind, int flag);

// The search threads of the sub-MIP worker whose environment env is, asked on
// the worker's own thread: min(its team's size, its thread limit); 0 for any
// other environment or thread.
int mip_root_submip_search_threads(Environment *env);

// Registers (env non-null) or clears (env null) the sub-MIP worker's search
// on the calling thread: env is the worker's environment and thread_limit its
// limit of search threads.
void mip_set_submip_search_allowance(Environment *env, int thread_limit);
