// strong: strong-branching trial solves and their entry points.
//
// brn_strong_branch_trials evaluates branches of an LP that the dual simplex
// has just solved to optimality: per listed column a down branch (upper bound
// at the floor of its basic value) and an up branch (lower bound at floor + 1),
// per listed SOS split a left and a right child, each re-solved by the dual
// simplex within an iteration limit.  The binary column of an indicator (a
// column the given set indexes by indicator column) is branched at 0 and 1
// even while nonbasic, each side with the bounds its indicators imply there
// (crossing ones make the side infeasible without a solve).  One guard (TrialGuard in strong.cpp)
// detaches the problem's solution record, factor, row copy and start record
// for the whole call, saves the parameters the trials change, and puts all of
// them back on every exit; every trial starts from copies of the detached
// records (the node's factor is copied, never rebuilt).
//
// Results are objective values in the problem's own sense (sigma = +1 for
// minimisation, -1 for maximisation):
//   infeasible side                      sigma * 1e75   status 2147483647
//   stopped at the objective limit L      L              2147483647
//   column not basic in the LP, not an   -sigma * 1e20   2147483647 (both sides)
//   indicator column
//   not evaluated (status arrays given)  node objective  -1
//   optimal trial                        its objective   fractional count
//                                                        (else violated SOS
//                                                        sets, else broken
//                                                        indicators)
//   any other ending                     its objective   2147483647
//
// The entries (brn_strong_branch_api behind VRNstrongbranch, the MIP column
// and SOS entries, the parallel split over clone environments) re-solve the
// problem first; apart from that re-solve the problem ends as it started.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct SosSetStore;
struct IndicatorSet;

// The status word of a side that is not an optimal trial.
constexpr int BRN_TRIAL_OTHER = 2147483647;
// The look-ahead value that switches the look-ahead stop off.
constexpr int BRN_NO_LOOK_AHEAD = 2100000000;

// The trial solves of one call (see above).  down_status/up_status,
// left_status/right_status and side_codes may be null; iterations (may be null)
// grows by the simplex iterations of the call.  0; 1252 when the problem is not
// optimal (on entry or after the re-solve); 1261 for superbasics after the
// re-solve; 1001; -1201 after the message of 1201 for a column outside the
// problem; 1263, 1266, 1270 for a stop request; a restore's status.
int brn_strong_branch_trials(Environment *env, vrnlp *lp, const SosSetStore *sos, const IndicatorSet *indicators,
                             const char *ctype, const int *columns, double tolerance, int n1, double *down,
                             double *up, int *down_status, int *up_status, const char *side_codes, const int *sets,
                             const int64_t *splits, int n2, double *left, double *right, int *left_status,
                             int *right_status, int64_t iteration_limit, int look_ahead, int no_cutoff,
                             int64_t *iterations);

// A hook for tests: when set, it is called before every dual simplex run of a
// trial side (not the re-solve before the trials), with the environment whose
// parameters that run reads and the problem it solves.
using TrialSolveHook = void (*)(const Environment *env, const vrnlp *lp);
void brn_set_trial_solve_hook(TrialSolveHook hook);

// The status after a trial solve: the solver's own status, else 1263 for a
// user abort status of the problem, else the termination poll's stop mapped to
// 1266 (time), 1270 (deterministic time), 1263 (abort).  *restore is set for
// any nonzero result.
int brn_trial_status(int solver_status, Environment *env, vrnlp *lp, int *restore);

// Body of VRNstrongbranch: per listed column the objective after branching it
// down and up (values as above).  1002, 1009, the query's status, 1017 (MIP),
// 1018 (QP), 1031 (QCP), 1003 for a negative count, the re-solve's status, and
// the statuses of brn_strong_branch_trials.  A count of 0 warns
// "Variable list empty." and answers 0.
int brn_strong_branch_api(Environment *env, vrnlp *lp, const int *columns, int count, double *down, double *up,
                          int64_t iteration_limit);

// The MIP search's entry for a column list: re-solve, then the trials (split
// over `threads` worker environments, at most the size of the caller's thread
// team, when that is above 1; every worker runs with the look-ahead off; in a
// deterministic team the split runs on a deterministic team of its own of
// that size, so the work it charges is the same whatever other tasks of the
// caller's team hold).  A re-solve that a limit or a stop request ended is
// that stop (1266, 1270, 1263).  *iterations (may be null) is set to the
// total.
int brn_strong_branch_columns(Environment *env, vrnlp *lp, const SosSetStore *sos, const IndicatorSet *indicators,
                              const char *ctype, const int *columns, double tolerance, int count, double *down,
                              double *up, int *down_status, int *up_status, const char *side_codes,
                              int64_t iteration_limit, int look_ahead, int no_cutoff, int threads,
                              int64_t *iterations);

// The entry for a list of SOS branches (set index and split per branch), its
// split and its stops as for a column list.
int brn_strong_branch_sets(Environment *env, vrnlp *lp, const SosSetStore *sos, const IndicatorSet *indicators,
                           const char *ctype, const int *sets, double tolerance, const int64_t *splits, int count,
                           double *left, double *right, int *left_status, int *right_status, int64_t iteration_limit,
                           int no_cutoff, int threads);

// The trials split over min(threads, worker environments) workers, each on its
// own solved copy of the problem: worker k takes block k of the column list and
// block T - 1 - k of the SOS list (block i of n entries over T workers:
// [i q + min(i, r), (i + 1) q + min(i + 1, r)), q = n / T, r = n % T).  On a
// thread team the caller runs worker 0 and T - 1 idle threads the others;
// without a team, or without enough idle threads, the workers run in turn
// (same blocks, same results).  The status of the highest-numbered worker
// that failed, else 0.
int brn_strong_branch_parallel(Environment *env, vrnlp *lp, const SosSetStore *sos, const IndicatorSet *indicators,
                               const char *ctype, const int *columns, double tolerance, int count, double *down,
                               double *up, int *down_status, int *up_status, const char *side_codes, const int *sets,
                               const int64_t *splits, int set_count, double *left, double *right, int *left_status,
                               int *right_status, int64_t iteration_limit, int no_cutoff, int64_t *iterations,
                               int threads);

// The first entry and the length of block `block` of a list of n entries over T workers.
void brn_strong_branch_block(int n, int workers, int block, int *first, int *length);
