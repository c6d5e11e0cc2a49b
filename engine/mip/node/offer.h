// offer: offering candidate solutions to the incumbent holder of a MIP object,
// the acceptance of an integer-feasible node solution, the objective and
// cutoff updates of the holder, and the updates of the search that follow a
// stored improvement (the queue's keys, reduced-cost fixing, pruning).
#pragma once

#include <cstdint>

#include "mip/records/incumbent.h"

struct Environment;
struct vrnlp;
struct MipObject;
struct MipNode;
struct MipSearchRecord;
struct SolutionPool;
struct WarmStart;

// A complete solution (values in the problem's columns, z in the minimisation
// form); *accepted 1 when it became the incumbent.  The warm start stays the
// caller's.  The working pool receives x (values present) in any case.
int mip_offer_incumbent(IncumbentHolder *holder, Environment *env, vrnlp *original, vrnlp *lp, SolutionPool *pool,
                        int slot, double z, int presolve_pass, int64_t found_at, int64_t node_number,
                        int64_t aux_counter, int kind, const double *x, int values_missing, int column_status_count,
                        const int32_t *column_status, int row_status_count, const int32_t *row_status,
                        const WarmStart *warm_start, int skip_limit, int check_original, int *accepted);
// A hook for tests: when set, the check of a candidate on the user's model
// (hidden parameter 2087 or numerical emphasis on) calls it with the values it
// tested (in the user's columns when the candidate was mapped back there) and
// their count, and a nonzero answer rejects the candidate as infeasible there.
using IncumbentCheckHook = int (*)(const double *x, int count);
void mip_set_incumbent_check_hook(IncumbentCheckHook hook);

// An integer-feasible node (or heuristic) LP solution of the search: the node
// LP record is the search record (LP values in lp_x, the candidate-rejected
// flag in word_121).  Result codes 3 (constraints added, or hold), 4
// (infeasible for lazy or quadratic constraints), 5 (rejected).
int mip_accept_node_incumbent(MipObject *mip, IncumbentHolder *holder, vrnlp *lp, MipSearchRecord *node_record,
                              SolutionPool *pool, int slot, double z, int presolve_pass, int64_t found_at,
                              int64_t node_number, int64_t aux_counter, IncumbentSearchContext *context,
                              int strict, double *objective_out, int *extra_status, int kind, int heuristic,
                              Environment *env, vrnlp *node_lp, const MipNode *node, int *accepted,
                              int *pool_status, int *result_code);
void mip_offer_incumbent_objective(IncumbentHolder *holder, Environment *env, int slot, int presolve_pass,
                                   int64_t found_at, int64_t node_number, double z, int64_t aux_counter, int kind,
                                   int *accepted);
void mip_record_objective_incumbent(Environment *env, vrnlp *lp, MipObject *mip, int slot, double z);
void mip_incumbent_set_objective(Environment *env, IncumbentHolder *holder, int kind, double z);
// The incumbent of a search made on lp itself, as the user gets it: values
// whose integer columns carry noise become their rounding when that holds on
// lp, else their repair with the continuous columns solved again
// (post_settle_point_mip), and the objective becomes that point's; a point
// neither holds stays as it is.  Outside the work count (the search is over).
// 0, 1001, or the status of the check or the repair.
int mip_settle_incumbent(Environment *env, vrnlp *lp, IncumbentHolder *holder);
void mip_incumbent_tighten_cutoff(Environment *env, IncumbentHolder *holder, double bound);
void mip_incumbent_lower_limit(Environment *env, IncumbentHolder *holder, double value);
// Drops the incumbent (and the earlier ones of its history) when it does not
// beat the holder's limit: a search taken up under a cutoff set after it found
// that incumbent.  1 when it dropped one.
int mip_incumbent_drop_cut_off(Environment *env, IncumbentHolder *holder);
// The updates after a stored improvement (write lock held).
void mip_incumbent_improved(IncumbentHolder *holder, Environment *env);
void mip_incumbent_prune_nodes(Environment *env, IncumbentHolder *holder);
