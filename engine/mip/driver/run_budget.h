// run_budget: a budget of work and seconds for every MIP optimization of an
// environment, counted from the start of each call.  A search that reaches it
// stops between two nodes, at a point only its own work count (or clock)
// decides, with the deterministic-time or time-limit status; its tree stays
// with the problem so that the next optimization takes it up.  The budget is a
// deadline of its own: the time-limit parameters are neither read nor changed.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

// Body of VRNEsetrunbudget: work_units (ticks x 2^20) <= 0 or >=
// 9223372036800000000 mean no work budget, seconds >= 1e75 no time budget.
// 0, or 1003 for negative or NaN seconds.
int mip_set_run_budget(Environment *env, int64_t work_units, double seconds);
// Body of VRNEgetrunbudgetstop: *stopped = 1 when the last MIP optimization on
// env stopped at the run budget, else 0.  0, or 1004 for a null pointer.
int mip_get_run_budget_stop(const Environment *env, int *stopped);

// The call's side (VRNmipopt): open clears the stop report and, with a budget
// set, opens the frame that carries it (*opened; 0 or the frame's 1001);
// close ends that frame and reports whether the run stopped at the budget:
// a search hit it and the problem's status is a time or deterministic-time
// limit.
int mip_open_run_budget(Environment *env, bool *opened);
void mip_close_run_budget(Environment *env, const vrnlp *lp, bool opened);
