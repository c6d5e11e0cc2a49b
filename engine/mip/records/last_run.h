// last_run: the frame of the queries on the last MIP optimization of a
// problem, and the two of them the auxiliary solves read back.
//
// A heuristic, a separator or the parallel root that has just run the MIP
// optimizer on a problem of its own reads the node count and the best bound of
// that run here, as the API's queries answer them; the driver's results unit
// keeps the other queries and uses the same frame.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;

// The problem a fixed problem was fixed from, or the problem itself; null when
// a fixed problem's origin is gone.
vrnlp *mip_result_problem(const vrnlp *lp);

// The MIP object of lp (null without one) and its objective sense as a
// factor (-1 for a maximisation, else 1).
MipObject *mip_result_object(const vrnlp *lp);
double mip_result_sense(const vrnlp *lp);

// The common frame of the queries on the last optimization: *lp_p becomes the
// problem the results belong to, up to date, a mixed-integer problem with MIP
// results.  0, VRNERR_NO_PROBLEM, VRNERR_NOT_MIP, VRNERR_NO_SOLN or the status
// of the query's preparation.
int mip_last_run_frame(Environment *env, vrnlp **lp_p);

// The best objective bound of the last run, for minimisation: the larger of
// the tracker's shared bound, the run summary's final bound and the bound
// carried across the restarts of the run, those still at the "no bound yet"
// start value -1e75 left out (an objective beyond the infinite value has real
// bounds below it; -1e75 when none holds a bound), capped by the incumbent's
// objective when there is one.
double mip_best_objective_min(const MipObject *mip);

// The best objective bound the results of the solved problem r report, for
// minimisation: 1e75 when the run proved r infeasible (no objective value is
// reachable), -1e75 when it proved r unbounded (every value is passed), else
// mip_best_objective_min of its MIP object.
double mip_reported_bound_min(const vrnlp *r);

// The nodes the last run processed; 0 with *status set when the frame fails.
int64_t mip_get_node_count(Environment *env, vrnlp *lp, int *status);

// The best objective bound of the last run in the problem's sense; -1e75 times
// the sense when the problem has no MIP results.  VRNERR_NO_PROBLEM,
// VRNERR_NO_SOLN for a continuous problem, or the preparation's status.
int mip_get_best_objective(Environment *env, vrnlp *lp, double *objval);
