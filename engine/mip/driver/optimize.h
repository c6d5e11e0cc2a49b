// optimize: the optimize entry of a mixed-integer problem.
//
// mip_optimize checks the problem, sets the parameters of the run (every value
// it changes is saved first and put back on every exit), prepares the MIP holder
// and the MIP object, solves the problem by branch and bound (mip/search/sequential.h), stores
// the final MIP status and the run's figures in the problem and its MIP object,
// and prints the run summary.  A later call on an unchanged problem whose last
// run ended with a final status solves nothing: it takes that status and prints
// the summary again.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct Stopwatch;

// The entry (total and search stopwatches of a caller, or null).  0 with the
// problem's solution status set, or an error status (negative when printed).
int mip_optimize(Environment *env, vrnlp *lp, Stopwatch *total, Stopwatch *search);
// True for 101, 103, 115, 118 and 119.
bool mip_is_final_status(int status);
// The bound check of the column types: 9022 (with the warning at a nonzero
// VRN_PARAM_MIPDISPLAY) at the first column whose bounds no value of its type
// satisfies, else 0.
int mip_check_bound_infeasibility(Environment *env, vrnlp *lp, double tolerance);

// The checkpoint step of the search's progress check when hidden parameter
// 2116 is 0: trunc(500 log2(t + 1)) - 50 + (m mod 40) + (n mod 55) for t MIP
// threads and a problem of m rows and n structural columns.
int64_t mip_default_checkpoint_step(int threads, int rows, int columns);
// The first checkpoint of the pass after the restarts-th restart of the search
// (restarts >= 1) with checkpoint step `step`: after the first, step f (f 20
// with an incumbent, else 2; a 64-bit wrap-around product) capped at
// floor(1.2 nodes), nodes being what the pass that restarted processed; -1
// (no more restarts) after the second, or after the first when the user gave
// the step.
int64_t mip_checkpoint_after_restart(int64_t step, int restarts, bool incumbent, int64_t nodes, bool user_step);
