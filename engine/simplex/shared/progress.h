// progress: progress and stalling control of the simplex loops.
//
// The check watches the phase objective over windows of iterations; when it
// stops moving it starts a perturbation and restarts on the current basis, and
// when the run is perturbed and still stalls it loosens tolerances and shifts
// the remaining infeasibilities.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;

// The stall monitor of a simplex state (embedded).
struct ProgressMonitor {
  double reference_objective;       // phase objective at the reference point, with a 1e-10 margin
  int64_t last_measured_iteration;  // iteration of the last measurement
  int64_t reference_iteration;      // iteration of the reference point
  int32_t reference_phase;          // phase at the reference point
  int32_t window;                   // iterations without progress before acting (unperturbed)
  int64_t long_window;              // measurement period, and the window while perturbed
  double rate;                      // objective change per iteration at the last measurement
};

void spx_init_progress(ProgressMonitor *monitor, Environment *env, vrnlp *lp);
void spx_progress_reference(ProgressMonitor *monitor, vrnlp *lp);
// The per-iteration check; nonzero only when the restart it triggers fails.
int spx_check_progress(ProgressMonitor *monitor, Environment *env, vrnlp *lp);
bool spx_progress_moved(ProgressMonitor *monitor, vrnlp *lp, WorkCounter *counter);
// Removes the perturbation or shifts of the running simplex and restores the
// BasisHeader's objective limit.
void spx_remove_perturbation(ProgressMonitor *monitor, Environment *env, vrnlp *lp);
// The objective limit of a simplex run on lp in minimisation form, from the
// limit parameters: the dual's upper limit (its objective rises to the
// optimum), else the primal's lower one.  A parameter at its infinite default
// (1e75 in magnitude, or beyond) sets no limit: the limit is then infinite, so
// an objective past 1e75 (a huge objective constant, or huge costs) is never
// taken for a limit the caller did not set.
double spx_objective_limit(const Environment *env, const vrnlp *lp, bool dual);
// Tolerance caps around one simplex run.
void spx_sync_tolerance_caps(int64_t *mark, Environment *env, vrnlp *lp);
void spx_mark_iteration(int64_t *mark, int64_t value);
void spx_adjust_tolerance_caps(int64_t mark, Environment *env, vrnlp *lp);
