// cover_probe: cover probing over knapsack rows, and the bounds common to
// every term of a disjunction.
//
// Cover probing reads a row side as a knapsack  sum_i w_i l_i <= cap  over
// binary literals (w_i > 0) and draws conclusions without fixing anything
// tentatively: a literal that would force true (through the cliques) items
// weighing more than the capacity must be false; and when every way of keeping
// within the capacity leaves true the complement of some item literal that
// implies a bound on a column t (implication store), the weakest of those bounds
// holds for t.  New implications "item literal true implies a stronger bound on
// t" go into the store.  One pass over the items with two accumulators per
// column (A1 for the literal x_c, A0 for its complement) does both.
//
// The disjunction rule takes terms of which at least one holds and applies every
// bound that each term implies (the term itself, the literals a shared clique
// excludes, the store's implications from a binary literal and, for a term on a
// non-binary column, the source literals whose implications contradict it), in
// its weakest form over the terms.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct Stopwatch;
struct CliqueTable;
struct ImplicationStore;
struct VarGcdRecord;

// Per-call work storage of cover probing, reusable across rows: per node
// (column or row) arrays in one block, and the candidate list.
struct CoverProbeWorkspace {
  int32_t capacity;        // nodes the per-node arrays hold
  void *block;             // one allocation holding every per-node array
  int32_t *items;          // knapsack columns
  int32_t *complemented;   // complement flags
  int32_t *touched0;       // columns with a nonzero A0
  int32_t *touched1;       // columns with a nonzero A1
  int32_t *marked_lower;   // columns marked in mark_lower
  int32_t *marked_upper;   // columns marked in mark_upper
  double *scores;
  double *weights;
  double *acc0;            // A0 (zero between sides)
  double *acc1;            // A1 (zero between sides)
  double *dense;           // scratch of the knapsack extraction (zero between sides)
  uint8_t *mark_lower;     // per column: marked for a lower-bound / complemented literal (zero between items)
  uint8_t *mark_upper;     // per column: marked for an upper-bound / plain literal
  int64_t candidate_capacity;
  int64_t candidate_count;
  int32_t *candidate_items;    // item position
  int32_t *candidate_targets;  // t + 1 for a lower bound on t, -(t + 1) for an upper bound
  double *candidate_bounds;
};

// Cover probing over every row of the MIP object (shortest first) on its global
// bounds, within a work budget by level (the probing level); the stopwatch is
// run for the call when it is not running.  Prints "Cover probing fixed %lld
// vars, tightened %lld bounds." on the results channel when something changed
// and VRN_PARAM_MIPDISPLAY is nonzero.  fixed / tightened (each may be null)
// receive the counts.  0; 1001; a callee's status; 101 or 103 when the closing
// bound propagation proves the bounds infeasible (101 with an incumbent).
int mip_cover_probing(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, int level,
                      Stopwatch *stopwatch, int64_t *fixed, int64_t *tightened);
// One row: both sides its sense gives ('L' the <= side, 'G' the >= side, 'E'
// both).  problem_types mark the binaries ('B'), object_types give the types of
// new implications' targets.  A null workspace is made and freed for the call.
// 0, 1001 or the status of an addition to the store.
int mip_cover_probe_row(Environment *env, double rhs, const char *problem_types, const char *object_types,
                        double *lower, double *upper, int length, char sense, const int32_t *columns,
                        const double *values, const CliqueTable *cliques, ImplicationStore *store,
                        const VarGcdRecord *var_gcd, int node_count, int column_count, CoverProbeWorkspace *work,
                        int64_t *fixed, int64_t *tightened);
// Appends (item, target id, bound); 1001 when the list cannot grow.
int mip_cover_add_candidate(Environment *env, CoverProbeWorkspace *work, int item, int target, double bound);
// Makes room for n nodes (A0, A1 and the marks zeroed); 1001.
int mip_cover_workspace_reserve(Environment *env, CoverProbeWorkspace *work, int n);
// A zeroed workspace record; null when out of memory.
CoverProbeWorkspace *mip_cover_workspace_create(Environment *env);
void mip_cover_workspace_free(Environment *env, CoverProbeWorkspace **work_p);

// The bounds common to the n terms (columns, values, kinds '0', '1', 'L', 'G')
// applied to the MIP object's global bounds.  With check set nothing is derived
// when some term already holds.  The six work arrays (column-sized; the marks
// all zero on entry, and zero again on return) may each be null, then they are
// allocated for the call.  0 or 1001 (nothing changed).
int mip_disjunction_consequences(Environment *env, vrnlp *lp, MipObject *mip, int n, const int32_t *columns,
                                 const double *values, const char *kinds, int check, int32_t *lower_list,
                                 int32_t *upper_list, int32_t *lower_marks, int32_t *upper_marks,
                                 double *lower_values, double *upper_values, int64_t *fixed, int64_t *tightened);
