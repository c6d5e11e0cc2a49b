// row_view: the row view of the MIP problem.
//
// The MIP object keeps the problem by rows with one slack column per
// inequality row: row i reads  sum_j a_ij x_j + s_i * x_{n+i} = rhs_i  where
// the slack x_{n+i} >= 0 has coefficient s_i = +1 for an 'L' row and -1 for
// the other non-'E' rows ('E' rows have no slack entry).  The structural
// entries of every row are ordered binaries first, then general integers, each
// group by decreasing absolute coefficient, the continuous entries behind; the
// slack entry follows them.  The ten arrays live in shared slots of the MIP
// object so that worker copies borrow them instead of copying:
//
//   row_begin       int64[m+1]  start of each row's entries
//   row_end         int64[m]    end of the structural entries of each row
//   row_extra       int64[m]    end of each row including its slack entry
//   row_index       int32[nz']  column of each entry (slack of row i: n + i)
//   row_value       double[nz'] coefficient of each entry
//   row_data        double[m]   Euclidean norm of each row's structural entries
//   trans_array_1   int32[k]    columns with a nonzero objective coefficient
//   trans_array_2   double[k]   their coefficients in minimisation form
//   trans_array_3   int64[n+1]  per column, start of its list of SOS sets
//   trans_array_4   int32[]     the SOS sets holding each column
//
// with the counts transformed_rows, transformed_columns, transformed_nonzeros
// (structural), transformed_capacity (structural plus slacks), trans_count (k)
// and trans_objective_constant in the MIP object.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct WorkCounter;
struct MipSearchRecord;

// A read-only picture of a MIP object's row view (pointers into its slots).
struct MipRowView {
  int32_t rows;                       // m; -1 when no view is built
  int32_t columns;                    // structural columns n; -1 when none
  int64_t structural_nonzeros;        // matrix entries; -1 when none
  int64_t total_nonzeros;             // matrix entries plus one slack per non-'E' row
  const int64_t *row_begin;           // [m+1] start of each row
  const int64_t *structural_end;      // [m] end of each row's structural entries
  const int64_t *row_end;             // [m] end of each row with its slack entry
  const int32_t *column;              // [total] column of each entry (n + i for row i's slack)
  const double *value;                // [total] coefficient of each entry
  const double *norm;                 // [m] Euclidean norm of each row's structural entries
  int32_t objective_count;            // nonzero objective coefficients
  double objective_constant;          // objective constant x objective sense
  const int32_t *objective_columns;   // [objective_count] columns with a nonzero cost
  const double *objective_values;     // [objective_count] cost x sense (x column scale when scaled)
  const int64_t *sos_begin;           // [n+1] per column, start of its SOS list; null without SOS sets
  const int32_t *sos_sets;            // SOS set indices per column; null without SOS sets
};

// Fills *view from the MIP object's slots; returns 1 when a view is built, 0
// otherwise (the picture then has null arrays and count -1).
int mip_row_view_get(const MipObject *mip, MipRowView *view);

// Releases any view of the object, then builds it from the problem's
// column-wise matrix.  0, or 1001 when an allocation fails (arrays not yet
// placed in their slots are freed; placed ones stay with the object).
int mip_build_row_view(Environment *env, vrnlp *lp, MipObject *mip);

// Orders one sparse row in place: binary columns (type 'B') first, then
// integers ('I'), each group by decreasing absolute coefficient; the other
// entries behind in the order the swaps leave them.
void mip_order_sparse_row(int count, int32_t *columns, double *values, const char *types, WorkCounter *counter);
// The same for a row that may come again (a row of the node rows, slot its
// row number): a long row that comes as it came last time
// (the same columns, values and column types) takes the order kept in the
// search record's work arrays and the same charge; any other is ordered and
// kept.  A null search record orders every row.
void mip_order_sparse_row_kept(Environment *env, MipSearchRecord *search, int slot, int count, int32_t *columns,
                               double *values, const char *types, WorkCounter *counter);

// Types every row's slack column (x_{n+i}) in the object's extended type array
// and sets its upper bound in the object's upper-bound array: 'C' with bound 0
// for 'E' rows; else the bound from the row's minimum activity (for a ranged
// row at most its range, so that the slack holds its upper side) and 'B', 'I'
// or 'C' by the integrality of the row.  Needs the view, the extended types
// and the bound arrays; does nothing without them.
void mip_type_slack_columns(Environment *env, vrnlp *lp, MipObject *mip, WorkCounter *counter);

// Drops the object's view: borrowed arrays give their borrow back, owned
// arrays are freed once no borrower is left; counts back to "none".
void mip_release_row_view(Environment *env, MipObject *mip);

// Releases the worker's view, then, when the master has one, copies its counts
// and borrows its arrays (bit 0 of flags clear) or makes private copies (bit 0
// set).  0, or 1001 when a copy cannot be allocated.
int mip_clone_row_view(Environment *env, MipObject *worker, const MipObject *master, int flags);
