// loop: the iteration loop and the conclusion of one dual simplex run, as
// the driver (driver.cpp) enters them.  Only the dual simplex uses them.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct Stopwatch;
struct WorkCounter;

// What one driver call keeps across the entries of its iteration loop.
struct DualCall {
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
  Stopwatch *sw = nullptr;
  WorkCounter *wc = nullptr;
  int *stop = nullptr;          // the stop flag (the crossover and the primal iterations may set it)
  int pricing = 0;              // the caller's pricing mode
  int64_t carried_it = 0;       // total iteration count carried into the run
  double objlim = 1e75;         // objective limit of the set-up, minimisation form
  int loop_entries = 0;         // entries of the iteration loop in this run
  bool iterated = false;        // an iteration, or the refactor after the loop, was made
  bool callback_stop = false;   // the LP callback asked to stop
  int h1137_0 = 0;              // hidden parameter 1137 at entry
  int64_t tolerance_mark = -1;  // iteration count at the first conclusion
  bool crossover_left_work = false;
  // Conclusion state of the call.
  double clean_tol = 1e-10;     // clean-up tolerance; grows tenfold while dual superbasics remain
  int analyses = 0;             // primal-switch analyses; -1 once the switch was taken
  int restores = 0;             // tolerance restores
  int freed_rows = 0;           // fixed-row frees
  int box_reruns = 0;           // reruns of an unbounded end that left boxed columns on the wrong side
  bool polished = false;        // the optimum was priced once under the tight tolerance
  int64_t primal_last_it = -1;  // iteration count at the end of the last switch to primal that iterated
  int proof_checks = 0;         // infeasibility proofs of a ray that failed in the user's units
  bool proof_failed = false;    // the ray of the final status 3 proves nothing in the user's units
};

// The iteration loop from its entry to its exit: the dual is started on the
// current basis (the norms made on the first entry of a run, the progress
// monitor given its reference, the loosened objective limit from the second
// entry on); *code receives the code the conclusion is entered with (0, an
// abort code or an error).
void opt_dual_run_loop(DualCall &C, int *code);
// The conclusion, entered with the loop's code c: 0 with *rerun set to go
// back to the loop entry, or the final code of the run.
int opt_dual_conclude(DualCall &C, int c, bool *rerun);
