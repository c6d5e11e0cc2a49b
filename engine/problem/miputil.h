// miputil: state predicates of the MIP side of a problem.  Each first resolves a
// problem of a fixed mixed-integer type to the MIP it was fixed from.
#pragma once

struct vrnlp;
struct IncumbentHolder;

// True when the problem holds a MIP object with a solution status other than 0.
int mip_has_mip_solution(const vrnlp *lp);
// True when the problem has a MIP solution and its incumbent holder holds an
// incumbent; the holder is handed out through *holder when holder is given.
int mip_has_incumbent(const vrnlp *lp, int flag, IncumbentHolder **holder);
// True when the incumbent record of the holder holds x values.
int mip_incumbent_has_values(const IncumbentHolder *holder);
// True when the problem has a MIP object and its MIP status is one of 120 .. 125.
int mip_status_is_relaxed(const vrnlp *lp);
// True when an incumbent with values exists and the MIP status is nonzero and
// not in 120 .. 127.
int mip_solution_primal_feasible(const vrnlp *lp);
// Dual-feasible flag of a MIP solution: 1 for status 101 or 115 with an
// incumbent; otherwise the flag of the pool holder's solution pool.
int mip_solution_dual_feasible(const vrnlp *lp);
