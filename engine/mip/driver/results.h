// results: the results of the last MIP optimization of a problem and the
// queries that read them.
//
// The final MIP status is the problem's solution status; the MIP object keeps
// the node and iteration counters (counters[0], counters[4]), the open nodes at
// the end (open_node_count), the best bound (the tracker's shared value and the
// run summary's final bound), the root work (timing_words[2]) and the incumbent
// holder.  Objective values are held for minimisation and reported times the
// objective sense.
#pragma once

#include <cstdint>

#include "mip/records/last_run.h"

struct Environment;
struct vrnlp;

int64_t mip_get_iteration_count(Environment *env, vrnlp *lp, int *status);

// The search statistics of the last MIP run that the tuning tool records (the
// bounds as the run records hold them, in minimisation sense).
struct MipRunStatistics {
  double root_cut_bound;        // last root bound of the cut passes
  double root_first_bound;      // first root bound
  double phase1_seconds;        // cut-loop seconds summed over the run records
  double root_seconds;          // root seconds of the first run record
  double phase1_ticks;
  double root_ticks;
  int64_t root_cut_counter;     // iterations stored with root_cut_bound
  int64_t root_first_counter;   // iterations stored with root_first_bound
  int32_t run_records_less_one;
  int64_t search_counter;       // third word of the MIP object's counter block
  int64_t incumbent_found_at;   // -1 without incumbent
  int64_t cuts_added;           // rows added by the root cut passes, summed over the run records
  int32_t start_cols;
  int32_t start_rows;
};
// 0 and the statistics when the problem is mixed-integer, holds a MIP solution
// and a run-record list; 1 (nothing written) otherwise.
int mip_get_run_statistics(Environment *env, vrnlp *lp, MipRunStatistics *out);
// Objective (sense times the record value), x over columns cb..ce and slacks
// over rows rb..re of the incumbent; outputs may be null.  3023 when the
// incumbent holds no values, 1001 when a work array cannot be had.
int mip_get_incumbent_values(Environment *env, vrnlp *lp, double *obj, double *x, double *slack, int rb, int re,
                             int cb, int ce);
// True when the problem has a MIP object and its MIP status is one of 120 .. 125.
int mip_status_is_relaxed(const vrnlp *lp);
// True when an incumbent with values exists and the MIP status is nonzero and
// not in 120 .. 127.
int mip_solution_primal_feasible(const vrnlp *lp);
// Dual-feasible flag of a MIP solution: 1 for status 101 or 115 with an
// incumbent; otherwise the flag of the pool holder's solution pool.
int mip_solution_dual_feasible(const vrnlp *lp);
int64_t mip_get_nodes_left(Environment *env, vrnlp *lp, int *status);
int mip_get_relative_gap(Environment *env, vrnlp *lp, double *gap);
int mip_query_cutoff(Environment *env, vrnlp *lp, double *cutoff);
// Cuts of a type (0 .. CUT_TYPE_COUNT - 1: the public types and the internal
// ones, such as 23 for the local cuts of the tree) applied in the last run;
// 1003 for another type.
int mip_get_num_cuts(Environment *env, vrnlp *lp, int cut_type, int *count);
int64_t mip_query_incumbent_node(Environment *env, vrnlp *lp, int *status);
// Method (1 primal, 2 dual) of the last node LP the last run solved; 0 when
// the run solved none.
int mip_get_submethod(Environment *env, vrnlp *lp, int *status);
// Solution status of the last node LP the last run solved; 0 when none.
int mip_get_substat(Environment *env, vrnlp *lp, int *status);
// Ticks of the root processing and the fourth timing word.
int mip_get_root_ticks(Environment *env, vrnlp *lp, double *ticks, double *word);

// VRNEgrabactivecuts: the cuts standing as rows of the last search's LP (the
// active list of the MIP object's cut pool), over the problem's own columns.
// Senses and right-hand sides while the cut space lasts, begins, indices and
// values while the nonzero space lasts; 1207 when either runs out (the
// surpluses then negative).  Without a search, 0 and nothing copied.
int mip_grab_active_cuts(Environment *env, vrnlp *lp, int *numcuts_p, int64_t *numnz_p, int64_t *cutbeg, int *cutind,
                         double *cutval, char *sense, double *rhs, int cutspace, int64_t nzspace, int *cutsurplus_p,
                         int64_t *nzsurplus_p);

// Body of VRNEasyncprogressinject: hands value to the MIP object of *lp_p's
// presolved problem when that one has a MIP object, else to *lp_p's own, under
// the object's write lock (the search may run meanwhile).  0, or 1210 when
// neither has a MIP object (a null lp_p or problem included).
int mip_async_progress_inject(Environment *env, vrnlp **lp_p, double value);

// Makes x (the problem's columns) the incumbent of a fresh MIP object of the
// problem with the given objective value (in the problem's own sense), as it
// is: no feasibility test (FeasOpt's relaxed solutions are installed so).  0,
// or the status of the object's set-up or of the offer.
int mip_install_solution(Environment *env, vrnlp *lp, const double *x, double objective);
// Offers x (the problem's columns, objective in the problem's own sense) as the
// incumbent of the problem's current MIP object, made (mode 1, reusable) when
// the problem has none; the search statistics of the object stay.  *accepted
// (may be null) 1 when it became the incumbent.  0, or the set-up's or the
// offer's status.
int mip_offer_outside_incumbent(Environment *env, vrnlp *lp, const double *x, double objective, int *accepted);
