// sos_pseudocosts: the SOS pseudocost table of the search and the feasibility
// measures of special ordered sets.
//
// Per SOS set the table keeps the largest observed objective degradation per
// unit of branching distance of the set's 'L' child and of its 'R' child (-1e20
// for never observed); entries only grow.  Each worker object has its own
// table, merged into the shared one by the elementwise maximum.
//
// A set is violated by x when it has a type '1' and two or more counted members,
// or type '2' and three or more, or exactly two that are not adjacent; its
// infeasibility is 1 - M/S over the counted members' |x| (largest M, sum S).
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct SosSetStore;
struct WorkCounter;

struct SosPseudocostTable {
  int32_t set_count;        // SOS sets covered (the store's count when created)
  double *right_costs;      // [set_count] largest degradation per unit distance of the 'R' child; -1e20 none
  double *left_costs;       // [set_count] the same for the 'L' child
  int64_t change_count;     // updates since the last merge (in the shared table: its version)
  int64_t merged_version;   // the shared table's change_count right after this table's last merge
  GuardedRwLock lock;       // guards updates
};

// A table for the problem's SOS sets: null with status 0 without sets; null
// with 1001 (size overflow, memory) or the lock's status.
SosPseudocostTable *brn_create_sos_pseudocosts(Environment *env, vrnlp *lp, int *status);
SosPseudocostTable *brn_copy_sos_pseudocosts(Environment *env, const SosPseudocostTable *table, int *status);
void brn_free_sos_pseudocosts(Environment *env, SosPseudocostTable **table_p);
int brn_sos_pseudocost_count(const SosPseudocostTable *table);
double brn_sos_pseudocost_right(const SosPseudocostTable *table, int set);
double brn_sos_pseudocost_left(const SosPseudocostTable *table, int set);
void brn_observe_sos_right(Environment *env, SosPseudocostTable *table, int set, double value);
void brn_observe_sos_left(Environment *env, SosPseudocostTable *table, int set, double value);
// Under the shared MipObject's write lock: both tables take the elementwise maximum.
void brn_merge_sos_pseudocosts(SosPseudocostTable *shared, SosPseudocostTable *worker, WorkCounter *counter);

// --- feasibility measures ------------------------------------------------------
// Counted members: |x_j| > tol and, with bounds_flag, not both bounds exactly 0.
// *count and *sum over the violated sets (0 and 0 for a null store).
void brn_sos_infeasibility(const vrnlp *lp, const SosSetStore *sos, const double *x, int bounds_flag, int *count,
                           double *sum, double tol, WorkCounter *counter);
// The counted members of a violated set (0 when it holds); *infeasibility 1 - M/S or 0.
int brn_sos_set_infeasibility(const vrnlp *lp, const SosSetStore *sos, int set, const double *x, int bounds_flag,
                              double *infeasibility, double tol, WorkCounter *counter);
