// internal: what the units of the Benders area share among themselves: the
// cut store of a cut-loop run, the eta scales, the subproblem solves, passes
// and sweeps, the point mapping.
#pragma once

#include <cstdint>

#include "benders/benders.h"

// The Benders cuts found in one cycle: sum of value times master column at
// most rhs.
struct BendersCut {
  int count;
  int *index;
  double *value;
  double rhs;
  int feasibility;  // 1 for a feasibility cut
};
struct BendersCutSet {
  int count, capacity;
  BendersCut *cuts;
};
int bd_cutset_add(Environment *env, BendersCutSet *cs, int count, const int *index, const double *value, double rhs,
                  int feasibility);
void bd_cutset_clear(Environment *env, BendersCutSet *cs);

// Pending eta scales of a cut-loop run, one per subproblem (-1: none).
struct EtaScaleArray {
  double *scale;
  int count;
};
void bd_init_eta_scaling(EtaScaleArray *e);
void bd_free_eta_scaling(Environment *env, EtaScaleArray *e);
bool bd_eta_has_entries(const vrnlp *master, int column);
int bd_set_eta_scale(Environment *env, EtaScaleArray *e, double *value, int subproblem, int count);
void bd_clear_eta_scale(EtaScaleArray *e, int subproblem);
int bd_apply_eta_scale(Environment *env, vrnlp *master, BendersSubproblemSet *set, EtaScaleArray *e, int subproblem);

// The five display levels the Benders solves silence: presolve outcome
// messages, simplex, barrier, network and sifting display.
struct DisplayLevels {
  int outcome, simplex, barrier, network, sifting;
};
void bd_save_display_params(Environment *env, DisplayLevels *d);
void bd_restore_display_params(Environment *env, const DisplayLevels *d);
void bd_set_display_params(Environment *env, int value);

// The thread counts of an LP solve that must cost the same work at every
// thread count (the LP and barrier paths depend on them): set to one for the
// solve, restored after.
struct ThreadCounts {
  int threads, barrierThreads;
};
void bd_use_one_thread(Environment *env, ThreadCounts *saved);
void bd_restore_threads(Environment *env, const ThreadCounts *saved);

bool bd_status_is_conclusive(int status);
bool bd_is_stop_status(int status);

int bd_set_subproblem_bounds(Environment *env, BendersSubproblem *sp, const double *x, int homogeneous);
int bd_solve_one_subproblem(Environment *env, const double *x, BendersSubproblem *sp, int cutsetPresent,
                            double *full, double *objective, int *infeasible, int *violated, int noRetry,
                            int *lpStatus, int *problemInfeasible);

// Results of a pass or a sweep (accumulated over the passes of a sweep).
struct BendersPassResult {
  int problemInfeasible;
  int unbounded;
  int status;
  int infeasible;
  int violated;
  int64_t cutsAdded;
  int64_t feasCutsAdded;
  int64_t nonzerosAdded;
  int solved;
  int complete;
  int sweeps;
};

int bd_solve_subproblem(Environment *env, vrnlp *master, BendersCutSet *cs, BendersSubproblemSet *set,
                        EtaScaleArray *scales, double minViolation, double *x, const double *y, int homogeneous,
                        int writeBack, double *full, int kind, BendersPassResult *res);
int bd_sweep_subproblems_ext(Environment *env, vrnlp *master, BendersCutSet *cs, BendersSubproblemSet *set,
                             EtaScaleArray *scales, double minViolation, double *x, const double *y,
                             int homogeneous, int writeBack, double *full, BendersPassResult *res);
int bd_check_master_point(Environment *env, BendersSubproblemSet *set, double *point, int writeBack, double *full,
                          BendersPassResult *res);
int bd_generate_cuts(Environment *env, vrnlp *master, BendersCutSet *cs, BendersSubproblemSet *set,
                     EtaScaleArray *scales, double minViolation, double lambda, const double *a, const double *y,
                     int moveCore, int stopOnInfeasible, double *full, BendersPassResult *res);

void bd_map_full_solution(Environment *env, const BendersMaster *master, const double *x, double *masterPoint,
                          double *objective);
int bd_reset_master_arrays(Environment *env, BendersMaster *master, BendersSubproblemSet *set);
void bd_clamp_to_bounds(int n, double *x, const double *lower, const double *upper, uint64_t *work);

int bd_run_cut_loop(Environment *env, BendersMaster *master, double *full, int64_t cycleLimit, Stopwatch *sw,
                    int *outStatus, double perSolveDetLimit, double gapTolerance);

// The subproblem LPs of a separation in the master's search are solved whole,
// whatever limits the search set for its node LPs: no iteration or objective
// limit, the automatic method, one thread; the caller's values come back when
// the scope ends.
class BendersSubproblemSettings {
 public:
  explicit BendersSubproblemSettings(Environment *env);
  ~BendersSubproblemSettings();
  BendersSubproblemSettings(const BendersSubproblemSettings &) = delete;
  BendersSubproblemSettings &operator=(const BendersSubproblemSettings &) = delete;

 private:
  Environment *env_;
  int64_t itlim_;
  double objllim_, objulim_;
  int lpmethod_, threads_, piDense_;
};

// A candidate separation under way on this thread (the solves a test asks
// to fail are failed only inside one).
class BendersCandidateScope {
 public:
  explicit BendersCandidateScope(bool active);
  ~BendersCandidateScope();
  BendersCandidateScope(const BendersCandidateScope &) = delete;
  BendersCandidateScope &operator=(const BendersCandidateScope &) = delete;

 private:
  bool outer_;
};

// The last attempt at subproblems the guarded solves left unsolved: no
// scaling, numerical care, no presolve (with the sweep's cold starts and
// method switches); the caller's values come back when the scope ends.
class BendersRobustSettings {
 public:
  explicit BendersRobustSettings(Environment *env);
  ~BendersRobustSettings();
  BendersRobustSettings(const BendersRobustSettings &) = delete;
  BendersRobustSettings &operator=(const BendersRobustSettings &) = delete;

 private:
  Environment *env_;
  int scaind_, numerical_, preind_;
};

// The counts of bd_search_tally.
enum BendersTallyItem {
  kTallyRobustRetries,
  kTallyRobustSettled,
  kTallyUnsettled,
  kTallyCompletions,
  kTallyCompletionsFound,
  kTallyCompletionsSettled,
  kTallyFixedNodeSolves,
  kTallyFixedNodesSettled,
  kTallyBestOffers,
  kTallyBestFound,
  kTallyItems
};
void bd_tally_add(int item);

// The integer columns of a full solution a sweep wrote rounded (the master's
// integrality tolerance leaves them a little off); false, with nothing
// rounded past it, when one is farther than that tolerance from an integer.
bool bd_round_integer_columns(Environment *env, const vrnlp *problem, double *full);
