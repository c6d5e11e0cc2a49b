// refiner_int: what the units of the conflict refiner share among themselves:
// the refinement search's record and operations, and the IIS path.
#pragma once

#include <cstdint>

#include "analysis/conflict_refiner.h"

struct Environment;
struct vrnlp;
struct BoundPropagator;
struct ConflictWorkingModel;

// The refinement search of one conf_run_refiner call.  The caller's arrays are
// borrowed; the problem is the working model while the refiner lives.
struct ConflictRefiner {
  Environment *env;
  vrnlp *lp;
  double *lower, *upper;        // [columns] the bounds at the start, or null when no member is a bound
  int64_t groups, members;      // group and member counts
  const double *preferences;    // [groups] the caller's preferences
  const int64_t *begins;        // [groups] the caller's group begins
  int32_t *indices;             // [members] members sorted within each group by kind, then index
  int8_t *kinds;                // [members] their kinds
  int32_t *statuses;            // [groups] the caller's work array for the result
  int64_t offset[28];           // offset[k]: objects of kinds 1..k-1; offset[27] the total
  void *start;                  // mode 7: the saved MIP start (a ConflictStart), or null
  int32_t status;               // conflict status, 0 while undecided
  int32_t mode;                 // current test mode
  int64_t iterations;           // iteration counter of the log
  int32_t error;                // first error met by a test or a model change
  int64_t candidates;           // length of the candidate list
  int64_t max_members;          // groups enforced in the working model
  int64_t min_members;          // groups confirmed as members
  int64_t kept;                 // groups whose preference is not negative
  int64_t *order;               // [groups] the candidate list in its first `candidates` places
  int32_t *ranks;               // [groups] -1 out, 0 kept, 1 confirmed; the sort rank during setup
  int32_t *work_cols;           // [members] scratch: columns of collected bound members
  int64_t *work_objects;        // [members] scratch: global numbers of the other members
  double *work_values;          // [members] scratch: bound values for the propagator
  ConflictWorkingModel *model;  // test object of modes 3, 5, 6, 7
  BoundPropagator *prop;        // test object of mode 2
  int32_t prop_stale;           // mode 2: the last run ended on crossed bounds, the next one starts afresh
  int32_t requested;            // the algorithm the search started with
  int32_t tight;                // 1 once the tests run at tolerances of at most 1e-9 (a nearly feasible model)
  int32_t undecided;            // 1 when the last test's solve could neither prove nor disprove infeasibility
  int32_t unproven;             // 1 once a group was kept on an undecided test: the conflict may not be minimal
};

// Builds the refiner in the requested mode with the excluded groups out and
// the candidates in; null with *status (1001, or a failure of the model).
ConflictRefiner *conf_create_refiner(Environment *env, vrnlp *lp, int mode, int64_t groups, int64_t members,
                                     const double *preferences, const int64_t *begins, const int *indices,
                                     const char *kinds, int32_t *statuses, int *status);
// The search; 0, 1720 or a failure.  The conflict status is in the refiner.
int conf_refine_iteratively(Environment *env, ConflictRefiner *r);
// Restores the problem (working model or propagator) and frees the refiner;
// 1001 when the restoration failed.
int conf_free_refiner(Environment *env, ConflictRefiner **r);

// The IIS path: groups and preferences turned into excluded members and row
// priorities, the LP IIS search, its outcome as a conflict status (*cstat)
// and a status per group; the problem is put back on every path.  settle:
// a search that ends without a set decides by a feasibility solve of the
// problem (status 30 only for a feasible point that holds on the problem's
// data; otherwise a new search from that solve's proof, or status 32 with
// every candidate possible); without it such a search gives 30 unproven, as
// the refinement search's automatic choice, which goes on, takes it.
int conf_refine_by_iis(Environment *env, vrnlp *lp, int activity, int settle, int64_t groups, int64_t members,
                       const double *preferences, const int64_t *begins, const int *indices, const char *kinds,
                       int32_t *statuses, int *cstat);
