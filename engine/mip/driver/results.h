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
