// feasibility: the re-offer of a solution known for the original problem of a
// mixed-integer problem.  The feasibility test of a candidate solution
// (records/solution_check.h) comes with this header.
#pragma once

#include <cstdint>

#include "mip/records/solution_check.h"


struct Environment;
struct vrnlp;

// Maps x of the original problem into the problem being solved, tests it and
// offers it to the incumbent holder of that problem's MIP object.
int brn_reoffer_solution(Environment *env, vrnlp *original, vrnlp *lp, int source, int detail, void *record,
                         double objective, int64_t word_a, int64_t word_b, const double *x, int thread);
