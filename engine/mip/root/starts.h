// starts: the MIP starts at the beginning of an optimization.
//
// Before the root LP each MIP start of the problem is turned into a solution
// as its effort level asks: completed by bound propagation and checked (or
// not), or solved as a restricted sub-MIP with its discrete columns fixed.
// Solutions are offered to the incumbent holder (and so reach the working
// pool); Repair starts that give nothing are kept as retained values for the
// repair heuristic.  After the optimizer has processed the starts it rebuilds
// them from the incumbent and the pool solutions.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct Stopwatch;

// Processes the problem's starts.  resolve: the problem's MIP object survived
// from an earlier optimization (level -1 starts are then skipped); first_start
// (may be null) receives whether start 0 gave the accepted incumbent; warn
// enables the closing warning; epint is the integrality tolerance in force at
// the start of the optimization.  0, an ending MIP status, 103 or 104 when the
// store asks for its starts only, or an error code.
int mip_process_mip_starts(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int resolve, int *first_start,
                           int warn, double epint);
// One start at effort level 2, 3 or 4 as a restricted sub-MIP (see the unit).
int mip_solve_mip_start(double epint, double best_checked, Environment *env, vrnlp *lp, Stopwatch *stopwatch,
                        int resolve, int count, const int *ind, const double *val, int level, int *found,
                        int *first_start, double *objective, int *work_int, double *lower, double *upper);
// 101, 102, 104, 107, 108, 111, 112, 113, 114, 128, 129, 130, 131, 132.
bool mip_is_ending_status(int status);
// The retained values of the problem's MIP object: freed; or crushed into the
// presolved problem's (0, 1001).
void mip_free_retained_starts(Environment *env, vrnlp *lp);
int mip_crush_retained_starts(Environment *env, vrnlp *lp, vrnlp *presolved);
// Replaces the starts by the incumbent (start 0) and the pool solutions, all at
// level -1; the problem is left without starts when it has neither.
int mip_starts_from_solutions(Environment *env, vrnlp *lp);
