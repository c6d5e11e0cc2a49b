// qcp: the services of the quadratically constrained optimizer that other
// areas call.
#pragma once

struct Environment;
struct vrnlp;

// The barrier for problems with quadratic constraints (the cone barrier).
// 0 or a status.
int qc_optimize_barrier(Environment *env, vrnlp *lp);
