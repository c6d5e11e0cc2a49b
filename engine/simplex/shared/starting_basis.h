// starting_basis: starting bases of the simplex.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct ProblemData;

// The crossover a simplex run is handed for a start of primal and dual values
// without basis statuses (the caller owns it: the LP driver hands in the
// primal or the dual crossover).  From the starting basis with superbasics
// that opt_build_starting_basis made from the start, it removes them by
// pushes and exchanges; *stop is set to 1 when one of its phases was stopped
// (the point is then written into the start, and the run ends by installing
// it).  0 or a status.  A run given none starts from the basis with its
// superbasics and cleans them up at its end.
using SimplexCrossover = int (*)(Environment *env, vrnlp *lp, int *stop);

// One row record of a crash builder.
struct CrashRowRecord {
  double pivot_threshold;  // a later candidate is rejected when its entry here exceeds this magnitude
  int32_t touch_count;     // accepted columns with an entry in this row
  int32_t covered;         // 1 when the row has its basic column
};

// Gives the SolutionInfo a complete basis: the kept simplex basis, an advanced
// basis, a crash basis or the slack basis.
void opt_build_starting_basis(Environment *env, vrnlp *lp, int32_t *status, int32_t *head, int use_start);
int opt_slack_status(const ProblemData *d, int column, int32_t *status);
int opt_reduced_cost_status(const ProblemData *d, int column, int32_t *status, const double *reduced);
// Bucket of a structural column in the crash candidate order by its bounds:
// 0 free, 1 and 2 by the side of zero of the finite bound, 3 boxed.
int opt_crash_bound_bucket(const ProblemData *d, int column);
// Starts of the four crash buckets from their sizes nb, with the block of
// logical columns after bucket 2; start[4] is the end.  Returns the start of
// the logical block.
int opt_crash_bucket_starts(const int nb[4], int logicals, int start[5]);
// Sorts one bucket of crash candidates (cand and key, len entries) by key
// through an index permutation; idx, cc and kk are scratch of len entries.
void opt_sort_crash_bucket(int len, int *cand, double *key, int *idx, int *cc, double *kk, struct WorkCounter *counter);
void opt_triangular_crash(vrnlp *lp, int32_t *status, int32_t *head, int *basic, const int *candidates, int count,
                          CrashRowRecord *rows, const int *excluded, struct WorkCounter *counter);
// Factorizes a crash basis and accepts it: factorization 0, pivot ratio at
// most 1000, condition estimate at most 1e10.  0 accepted; 1 factorization
// failure or ratio (a retry may help), 2 condition failure; a rejected basis
// leaves the factor reset.
int opt_accept_crash_basis(Environment *env, vrnlp *lp);
int opt_build_primal_crash_basis(Environment *env, vrnlp *lp, int32_t *status, int32_t *head);
// The feasibility-first start: on a problem whose trial point violates a row
// (or always with hidden parameter 1097 nonzero) the presolved problem is run
// by the primal simplex with a zero objective and its basis postsolved into
// the problem's start (*produced 1).  0 or a status.
int opt_feasibility_start(Environment *env, vrnlp *lp, int *rule, int *abort_flag, int64_t *phase1, double *markowitz,
                          int *produced);
// The presolved run of the feasibility-first start (presolve, the primal
// simplex on the presolved problem, postsolve), which the LP optimizer area
// installs when the library is loaded; a null entry leaves the start out.
// Arguments as opt_feasibility_start's; the objective and parameters are set
// by the caller.
struct SpxFeasibilityStartServices {
  int (*presolved_run)(Environment *env, vrnlp *lp, int *rule, int *abort_flag, int64_t *phase1, double *markowitz,
                       int *produced);
};
extern SpxFeasibilityStartServices spx_feasibility_start_services;
// The builders of advanced bases from the start (advanced_basis.cpp) and the dual
// crash (simplex/dual/crash.cpp); 9001 when no basis was built.
int opt_build_advanced_basis(Environment *env, vrnlp *lp, int32_t *status, int32_t *head);
int opt_build_primal_superbasis(Environment *env, vrnlp *lp, int32_t *status, int32_t *head);
int opt_build_dual_superbasis(Environment *env, vrnlp *lp, int32_t *status, int32_t *head);
int opt_build_dual_crash_basis(Environment *env, vrnlp *lp, int32_t *status, int32_t *head);
