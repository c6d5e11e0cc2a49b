// distributed: what the distributed MIP optimizer reads from and leaves in a
// problem's MIP data.  Its search runs on remote workers; the problem's own
// MIP object receives what a local run would leave there: the final status,
// the node, iteration and open-node counts, the best bound, the incumbent and
// the run summary's figures.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct Stopwatch;

// The final status an earlier run left in the problem's MIP object (101, 103,
// 115, 118, 119), 0 when there is none.
int mip_dist_final_status(const vrnlp *lp);
// Stores a final status (101, 103, 115, 118, 119) in the problem's MIP object;
// other statuses and a problem without MIP object are ignored.
void mip_dist_store_final_status(vrnlp *lp, int status);
// True when the problem has a MIP object.
bool mip_dist_has_mip_object(const vrnlp *lp);
// The run's figures into the problem's MIP object: the best bound (minimisation
// form), nodes processed (a negative count as 0), iterations and nodes left.
void mip_dist_store_counts(vrnlp *lp, double best_bound, int64_t nodes, int64_t iterations, int64_t nodes_left);
// The figures a local solve left in the problem's MIP object (zeros and
// -1e75 without one).
void mip_dist_read_counts(const vrnlp *lp, double *best_bound, int64_t *nodes, int64_t *iterations,
                          int64_t *nodes_left);
// The best bound alone (minimisation form).
void mip_dist_store_bound(vrnlp *lp, double best_bound);
// The run summary in its distributed form: `workers` solvers with the given
// average wait and sync seconds (the thread count of the MIP object shows the
// workers while it prints and is restored after).
void mip_dist_print_summary(Environment *env, vrnlp *lp, const Stopwatch *summary, const Stopwatch *search,
                            int workers, double wait_seconds, double sync_seconds);
// Makes sure the problem has a solution pool and a current MIP object made
// for the distributed optimizer; 0 or a status.
int mip_dist_prepare(Environment *env, vrnlp *lp);
// True when the problem holds MIP starts.
bool mip_dist_has_starts(Environment *env, vrnlp *lp);
// The incumbent's values of the problem's MIP object (its columns); 3023
// without an integer solution.
int mip_dist_read_incumbent(Environment *env, vrnlp *lp, double *x);
// True when the problem's MIP object holds an incumbent with values.
bool mip_dist_incumbent_has_values(const vrnlp *lp);
// Offers x (the problem's columns; objective in the problem's own sense) as
// the problem's incumbent; 0 or a status.
int mip_dist_offer_incumbent(Environment *env, vrnlp *lp, const double *x, double objective);
// The mixed-integer presolve of the problem (its record stays on the problem):
// 0, the outcomes 1101 and 1117 when presolve settles the problem, or a status.
int mip_dist_presolve(Environment *env, vrnlp *lp);
// The problem's search record, built from the parameters; 0 or a status.
int mip_dist_create_search_record(Environment *env, vrnlp *lp);
