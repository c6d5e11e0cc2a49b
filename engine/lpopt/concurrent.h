// concurrent: the thread split of a concurrent run and the concurrent
// optimizer.
//
// The concurrent optimizer presolves once, races LP methods on the presolved
// problem, each in its own clone environment on its own thread of the
// environment's team, keeps the basis of the first method that finishes with a
// basic solution and finishes the problem itself from it.  In deterministic
// mode "first" is counted in work, not seconds: every method but the dual
// simplex starts a fixed amount of work behind, the winner is the method that
// reaches a basic solution with the least work (of equal work the lower task
// number), the split follows the team's size, and methods that find no idle
// thread run afterwards on the caller's thread, each stopped once it can no
// longer come first.  A repeated run has the same winner, iterations and ticks
// whatever other tasks of the team hold.
#pragma once

struct Environment;
struct vrnlp;
struct Stopwatch;

// The threads a concurrent run may use (in a deterministic team the team's
// size, elsewhere its idle threads plus one; lowered by the barrier thread
// setting) and, when task_count is given, the number of methods that race (2
// to 4, never above the thread total).
int opt_split_threads(Environment *env, vrnlp *lp, int *task_count);
// The same split for t threads (the caller's thread included).
int opt_split_threads_for(Environment *env, vrnlp *lp, int t, int *task_count);
// The concurrent optimizer: the status, negated (a nonzero status has been
// reported already).  barrier_allowed 0 keeps the barrier out of the race.
int opt_concurrent_optimize(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int barrier_allowed);
// The race on the clones (their methods already set): presolve, tasks, winner
// and the final solve of the problem.  0 or a status.
int opt_run_concurrent_clones(Environment *env, Environment *const *clones, vrnlp *lp, Stopwatch *stopwatch,
                              int count, int thread_total);
// The threads the method of a clone needs (the barrier its thread setting, 0
// meaning a share of what is left; every other method 1).
int opt_clone_thread_need(Environment *clone);
