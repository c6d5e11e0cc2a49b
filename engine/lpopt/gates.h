// gates: the LP symmetry aggregation, a service of later LP work that the LP
// driver calls before a simplex run.  Until its owner is built, the weak
// definition in gates_neutral.cpp answers that there is nothing to aggregate,
// and the driver goes on with the simplex run.  The sifting optimizer, once
// gated here too, is built: lpopt/sifting.h declares it.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct Stopwatch;

// LP symmetry aggregation before a simplex run (mode 1 primal, 2 dual): a
// basis it leaves becomes the problem's start and a solution it installs the
// problem's status; its iteration counts in *iterations and *phase1.
int opt_lp_symmetry(Environment *env, vrnlp *lp, int mode, int64_t *iterations, int64_t *phase1);
