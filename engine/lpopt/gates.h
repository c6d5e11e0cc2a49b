// gates: services of later LP work that the LP driver calls around a simplex
// run.  Each has its neutral answer in gates_neutral.cpp (weak definitions,
// replaced by the owner's own).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct Stopwatch;

// The sifting optimizer; its iteration counts go to the SolutionInfo.
int opt_sift_optimize(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
// LP symmetry aggregation before a simplex run (mode 1 primal, 2 dual): a
// basis it leaves becomes the problem's start and a solution it installs the
// problem's status; its iteration counts in *iterations and *phase1.
int opt_lp_symmetry(Environment *env, vrnlp *lp, int mode, int64_t *iterations, int64_t *phase1);
