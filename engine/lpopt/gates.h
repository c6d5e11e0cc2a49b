// gates: services of later LP-surface, dual and symmetry work that the primal
// simplex calls.  Each has its neutral answer in gates_neutral.cpp (weak
// definitions, replaced by the owner's own).
#pragma once

#include <cstdint>

#include "simplex/dopivot.h"

struct Environment;
struct vrnlp;
struct Stopwatch;

// The sifting optimizer; its iteration counts go to the SolutionInfo.
int opt_sift_optimize(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
// LP symmetry aggregation before a simplex run (mode 1 from the primal).
int opt_lp_symmetry(Environment *env, vrnlp *lp, int mode, int64_t *iterations, int64_t *phase1);
