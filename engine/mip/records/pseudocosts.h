// pseudocosts: the pseudocost table of the search and the product score of the
// branching rules.
//
// Per column the table learns the mean objective degradation per unit of
// distance of a down branch and of an up branch (at least 1e-4 each), with the
// number of observations; the table averages stand for columns never observed.
// A column's mean weighs its observations equally up to the thousandth, every
// later one by 1/1001.  A worker table of the parallel search keeps a snapshot
// of the values it last took from the master, so that synchronisation moves only
// what the worker learnt since.  The header, the lock and the eight per-column
// arrays are one allocation.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct MipSearchRecord;
struct WorkCounter;

struct PseudocostTable {
  GuardedRwLock *lock;      // lock kept in the same block; guards the whole table
  int32_t columns;          // length of every array
  double *down_mean;        // [columns] mean degradation per unit of downward distance; 1e-4
  double *up_mean;          // [columns] mean degradation per unit of upward distance; 1e-4
  int64_t *down_count;      // [columns] down observations of the column; 0
  int64_t *up_count;        // [columns] up observations; 0
  double down_average;      // mean of all down observations of the table; 1e-4
  double up_average;        // mean of all up observations; 1e-4
  int64_t down_total;       // down observations of the table; 0
  int64_t up_total;         // up observations; 0
  double *snap_down_mean;   // [columns] the four arrays at the last synchronisation
  double *snap_up_mean;
  int64_t *snap_down_count;
  int64_t *snap_up_count;
  double snap_down_average;  // the four table values at that time
  double snap_up_average;
  int64_t snap_down_total;
  int64_t snap_up_total;
};

// A table for the columns of lp; 1001, or the lock's status (nothing made).
int brn_create_pseudocosts(Environment *env, PseudocostTable **out, vrnlp *lp);
void brn_free_pseudocosts(Environment *env, PseudocostTable **table_p);
// The worker's table: the master's values and snapshot (null copy for a null master).
int brn_clone_pseudocosts(Environment *env, PseudocostTable **copy, vrnlp *worker_lp, PseudocostTable *master);
int brn_pseudocost_columns(const PseudocostTable *table);
// Estimated degradation of moving the column by x (negative x: down).
double brn_pseudocost_estimate(Environment *env, PseudocostTable *table, int column, double x);
double brn_avg_down_pseudocost(const PseudocostTable *table);
double brn_avg_up_pseudocost(const PseudocostTable *table);
// The down and up rates of a column (its means when observed, else the table
// averages), read by the caller under the table's lock.
void brn_pseudocost_rates(const PseudocostTable *table, int column, double *down_rate, double *up_rate);
// One observation of a gain over a distance (negative: down).  record: keep the
// per-unit value as the column's last value of this node in the search record
// (search may then not be null).
void brn_update_pseudocost(Environment *env, PseudocostTable *table, MipSearchRecord *search, int column,
                           int64_t stamp, int record, double gain, double distance, int cutoff_observation,
                           int synthetic);
// The observation a child gives, of type 0 (integral), 1 (infeasible), 2
// (cutoff) or 4 (fractional) and kind 'D', 'U', 'L' or 'R'; 0 for any other
// (nothing written), else 1 with: *column_out the column for 'D'/'U' (-1 for
// 'L'/'R'); *gain max(child objective - parent objective, 0), 0 below 1e-10,
// where an infeasible child takes the parent objective and a cutoff child an
// objective just above the cutoff when its own is not; *distance the signed
// distance moved (down negative): from value's fraction, plus extra_distance
// when that is not negative, replaced by explicit_distance when that is not
// negative, at least 1e-10 from 0; -value for 'L', value for 'R' (no
// observation when |value| <= 1e-10).  An infeasible child without a finite
// cutoff gets the synthetic gain 20 (table average |distance| + 0.1).
int mip_pseudocost_observation(const PseudocostTable *table, int type, char kind, int column, int *column_out,
                               double *gain, double parent_objective, double child_objective, double value,
                               double extra_distance, double explicit_distance, double cutoff, double *distance,
                               int *infeasible, int *cutoff_flag, int *synthetic);
// Worker synchronisation, under the master object's write lock, in this order.
void brn_pseudocost_to_delta(PseudocostTable *master, PseudocostTable *worker, WorkCounter *counter);
void brn_pseudocost_merge(PseudocostTable *master, PseudocostTable *worker, WorkCounter *counter);
void brn_pseudocost_resync(PseudocostTable *master, PseudocostTable *worker, WorkCounter *counter);

// (max(a, 0) + 1e-6) (max(b, 0) + 1e-6).
double brn_score_product(double a, double b);
// 0.9 x - 1.002001e-6: the score a candidate must reach to tie the best.
double brn_score_shrink(double x);
