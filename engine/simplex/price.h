// price: the nonbasic row copy and the pricing keys of the simplex.
#pragma once

#include <cstdint>

struct vrnlp;
struct WorkCounter;

// Row-wise copy of the nonbasic columns.
struct NonbasicRowCopy {
  int32_t valid;        // 1 while the copy matches the basis
  int64_t *row_start;   // [nrows] first entry of each row
  int64_t *row_end;     // [nrows] one past the last entry of each row
  int32_t *col_index;   // column of each entry
  double *values;       // value of each entry
};

// Removes the temporary pivot-rejection mark (33) from every column of the
// simplex states and the BasisHeader.
void spx_clear_rejected_marks(vrnlp *lp, WorkCounter *counter);
// Marks the NonbasicRowCopy invalid.
void spx_invalidate_row_copy(vrnlp *lp);
// Enters a column that became nonbasic / takes one that became basic out.
void spx_row_copy_add_column(vrnlp *lp, int column, WorkCounter *counter);
void spx_row_copy_remove_column(vrnlp *lp, int column, WorkCounter *counter);
// Refills the dual state's signed reduced costs.
void spx_refresh_dual_keys(vrnlp *lp, WorkCounter *counter);
