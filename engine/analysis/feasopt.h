// feasopt: FeasOpt, the cheapest relaxation of an infeasible model.
//
// A run turns the problem object itself into a relaxed problem: every
// relaxable side of a row, bound, quadratic constraint or indicator
// constraint (or whole group of them) gets a non-negative relaxation column
// priced by the weight 1/preference; phase one minimises the weighted relaxation (its sum, or in
// the count modes the number of relaxed items through binary switch columns
// and indicator constraints); in the optimising modes phase two holds the
// relaxation at its phase-one level and minimises the original objective.
// Then every addition is removed again, the original bounds, senses,
// objective and type come back, and the relaxed solution is installed on the
// original model with a FeasOpt status (14 to 19, 120 to 125 on a MIP; 23 or
// 127 when the solution satisfies the original model).
//
// Modes (VRN_PARAM_FEASOPTMODE): 0 weighted sum, 1 sum then optimise, 2
// weighted count, 3 count then optimise, 4 weighted sum of squares (the
// weights on the diagonal of a quadratic objective), 5 sum of squares then
// optimise.  A quadratic objective of the problem is taken off for phase one
// and put back for phase two and the restore; a quadratically constrained
// problem is solved by the barrier.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

// ---- Entry points

// The bodies of VRNfeasopt / VRNEfeasopt and VRNfeasoptext: the advanced
// start setting, then the worker, as the single job of a thread team when the
// call is outermost.
int opt_run_feasopt(Environment *env, vrnlp *lp, const double *rhs_pref, const double *rng_pref,
                    const double *lb_pref, const double *ub_pref, const double *qc_pref);
int opt_feasoptext_body(Environment *env, vrnlp *lp, int group_count, int64_t member_count, const double *group_pref,
                        const int64_t *group_begin, const int *member_index, const char *member_kind);

// The workers: preferences per item (any array may be absent; an entry > 0
// makes its item relaxable with weight 1/entry), or per group of members
// (group g holds members group_begin[g] .. group_begin[g+1]-1; kinds 1 lower
// bound, 2 upper bound, 3 row, 4 quadratic constraint, 6 indicator; absent
// kinds mean rows).  The benders strategy, the integer-solution file prefix,
// the cut sets and cut callbacks are held aside for the run and given back.
// The group structure is checked whatever the data-check setting says
// (-1226 begins not ascending, 1200 ranges and indices, -1212 a kind outside
// 1..26, 1222 a member named twice); 1212 for kinds the run cannot relax.
int feas_feasopt(Environment *env, vrnlp *lp, const double *rhs_pref, const double *rng_pref, const double *lb_pref,
                 const double *ub_pref, const double *qc_pref);
int feas_feasoptext(Environment *env, vrnlp *lp, int group_count, int64_t member_count, const double *group_pref,
                    const int64_t *group_begin, const int *member_index, const char *member_kind);

// ---- Records of one run

// Which preference produced each added column and row.  One block from the
// environment's allocator; the preference arrays are the caller's.
struct FeasoptRelaxation {
  const double *rhs_pref;      // [rows] right-hand-side preferences, or null
  const double *rng_pref;      // [rows] range preferences, or null
  const double *lb_pref;       // [cols] lower-bound preferences, or null
  const double *ub_pref;       // [cols] upper-bound preferences, or null
  const double *qc_pref;       // [quadratic constraints] preferences, or null
  int32_t group_count;         // number of groups (0 for item preferences)
  int64_t member_count;        // number of group members
  int32_t *group_column;       // [group_count] column carrying the group's weight, -1 none
  const double *group_pref;    // [group_count] group preferences
  const int64_t *group_begin;  // [group_count] first member of each group
  const int *member_index;     // [member_count] member indices
  const char *member_kind;     // [member_count] member kinds, or null (rows)
  int32_t col_capacity;        // entries of col_ref and col_kind
  int32_t row_capacity;        // entries of row_ref and row_kind
  int32_t *col_ref;            // per column: itself (original), the relaxed item, the group, or the switched column
  char *col_kind;              // per column: 'O', 'L', 'R', 'r', 'l', 'u', 'Q', 'G' or 'i'
  int32_t *row_ref;            // per row: itself (original), the relaxed column's item or the group
  char *row_kind;              // per row: 'O', or the kind of the relaxation it was made for ('G' for groups)
  int32_t cols, rows;          // current column and row counts of the relaxed problem
};

// The eight statuses a run may leave, by the original problem type.
struct FeasoptStatusTable {
  int code[8];  // feasible/optimal sum, count, sum of squares; aborted; infeasible
};
FeasoptStatusTable feas_status_table(int probtype);

// A start for the relaxed problem: sparse (index, value) entries, or dense
// values by column; x is the start value of every original column (the value
// array itself), slack the row slacks (rhs - activity) of x, or null.
struct FeasoptStart {
  int64_t count;   // entries (sparse form)
  int32_t dense;   // 1 dense form (value by column), 0 sparse
  int *index;      // [capacity] column of each entry (sparse form)
  double *value;   // [capacity] values
  double *x;       // the original columns' start values (= value)
  double *slack;   // [rows] row slacks of x, or null
};

FeasoptRelaxation *feas_create_relaxation(Environment *env, vrnlp *lp, int col_capacity, int row_capacity,
                                          const double *rhs_pref, const double *rng_pref, const double *lb_pref,
                                          const double *ub_pref, const double *qc_pref, int group_count,
                                          int64_t member_count, const double *group_pref,
                                          const int64_t *group_begin, const int *member_index,
                                          const char *member_kind, int *status);

// The builders of the relaxed model: each adds its columns (and rows), sets
// *out to the column that carries the weight (-1 when nothing was added or on
// failure), records kinds and references, and extends the start.  group is
// the group number (-1 for none).
int feas_relax_row(Environment *env, vrnlp *lp, int row, int sign, int *out, FeasoptRelaxation *rel, int group,
                   FeasoptStart *start);
int feas_relax_bound(Environment *env, vrnlp *lp, int col, bool lower, int *out, FeasoptRelaxation *rel, int group,
                     FeasoptStart *start);
int feas_relax_indicator(Environment *env, vrnlp *lp, int which, int sign, int *out, FeasoptRelaxation *rel,
                         int group, FeasoptStart *start);
int feas_relax_qconstr(Environment *env, vrnlp *lp, int which, int *out, FeasoptRelaxation *rel, int group,
                       FeasoptStart *start);
int feas_add_group_sum(Environment *env, vrnlp *lp, int first, int last, int *out, FeasoptRelaxation *rel,
                       int group, FeasoptStart *start);

// The drivers (mode 0..5).
int feas_run_items(Environment *env, vrnlp *lp, int rows, const double *rhs_pref, const double *rng_pref, int cols,
                   const double *lb_pref, const double *ub_pref, int qcs, const double *qc_pref, int mode);
int feas_run_groups(Environment *env, vrnlp *lp, int group_count, int64_t member_count, const double *group_pref,
                    const int64_t *group_begin, const int *member_index, const char *member_kind, int mode);
