// redcost_fixing: reduced-cost fixing and the root bound records.
//
// At an optimal LP with a basis, a nonbasic column at a bound with per-unit
// objective increase d (its reduced cost, strengthened through cliques and
// implications) cannot move by more than gap / d without the objective passing
// the cutoff, gap = cutoff - LP objective.  Node fixing tightens the node LP's
// bounds by that rule; root fixing tightens the MIP object's global bounds and
// records, per column, the value at which it sat and the bound LP objective + d
// that moving off it proves (per row, the bound that a positive slack proves).
// Whenever the cutoff improves, every record whose threshold reaches the cutoff
// fixes its column at the recorded value (its row's slack at 0).
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct MipHolder;
struct BoundChangeList;
struct SymmetryGroup;

struct RootReducedCostStore {
  GuardedRwLock lock;       // taken for writing by locked raises and synchronisation
  int32_t row_count;        // rows covered
  int32_t column_count;     // columns covered
  int64_t update_count;     // threshold raises since the last synchronisation (master: since creation)
  int64_t seen_count;       // the master's update_count as this copy last saw it
  double *thresholds;       // [column_count + row_count] bound proved when the column leaves its value
                            // (the row's slack turns positive); -1e75 for no record
  int32_t *values;          // [column_count] value at which the column sat when its threshold was recorded
};

// --- the store ---------------------------------------------------------------------
RootReducedCostStore *brn_create_root_store(Environment *env, int row_count, int column_count, int *status);
int brn_copy_root_store(Environment *env, RootReducedCostStore **copy, const RootReducedCostStore *source);
void brn_free_root_store(Environment *env, RootReducedCostStore **store_p);
// Raises the record of index (a column, or column_count + row) to threshold when
// that is larger; a column's value goes with it.  No lock.
void brn_raise_root_record(RootReducedCostStore *store, int index, int value, double threshold);
// Under the write lock: raises by more than 1e-10 a record whose value equals value.
void brn_raise_root_record_locked(Environment *env, RootReducedCostStore *store, int index, int value,
                                  double threshold);
// The column's threshold when its recorded value is 1 - branch_value, else -1e75.
double brn_root_record_threshold(const RootReducedCostStore *store, int column, int branch_value);
void brn_reset_root_row_record(MipObject *mip, int row);
void brn_sync_root_store(Environment *env, RootReducedCostStore *master, RootReducedCostStore *worker);

// --- fixing ------------------------------------------------------------------------
// Per column of the node problem the per-unit cost of leaving its bound (0 for a
// basic column or one that cannot be fixed) and the bound it sits at (1e75
// none); row_cost (or null) the costs binary columns pass to rows.  1001.
int brn_compute_fixing_costs(Environment *env, vrnlp *node_lp, MipObject *mip, MipSearchRecord *search,
                             const char *ctype, double *cost, double *row_cost, double *value);
// holder: the MIP holder whose search record gives the work arrays and the
// integrality tolerance.
int brn_fix_by_node_reduced_costs(Environment *env, vrnlp *node_lp, MipObject *mip, BoundChangeList *changes,
                                  const char *ctype, MipHolder *holder, double gap);
int brn_root_reduced_cost_fixing(Environment *env, vrnlp *lp, vrnlp *node_lp, MipObject *mip,
                                 MipSearchRecord *search);
int brn_node_update_root_records(Environment *env, vrnlp *lp, vrnlp *node_lp, MipHolder *holder,
                                 MipSearchRecord *search, MipObject *mip);
void brn_fix_by_root_reduced_costs(Environment *env, vrnlp *lp, MipObject *mip, SymmetryGroup *group, int from_node,
                                   double cutoff);
void brn_free_array(Environment *env, void **array_p);
