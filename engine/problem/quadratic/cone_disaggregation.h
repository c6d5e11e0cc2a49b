// cone_disaggregation: what the cone disaggregation of the MIP presolve made of
// the cones of a presolved problem — the columns it added and what each stands
// for, the cones kept whole and the rows that replace the others.  The
// problem's quadratic-constraint set owns it (QconstrSet::disagg).
#pragma once

#include <cstdint>

struct Environment;

struct ConeDisaggregation {
  int32_t mapped_count;   // entries written into source_map
  int32_t cols_before;    // columns of the presolved problem before the added ones
  int32_t added_cols;     // added columns: cols_before .. cols_before + added_cols - 1
  int32_t cone_count;     // cones considered
  int32_t *source_map;    // [added_cols] the column each added one stands for, -1 for none
  int32_t kept_count;     // cones kept whole (kind 2)
  int64_t *kept_beg;      // [kept_count + 1] start of each kept cone in col_list
  int32_t *col_list;      // the cones' entries (after installation the kept cones', head first)
  double *entry_val;      // while building: per entry its value; null once installed
  double *cone_const;     // while building: [cone_count] right-hand side of each cone's row; null once installed
  int32_t *cone_head;     // [cone_count] the column in the first slot of each cone's list
  int32_t *special_col;   // [cone_count] the constant's column (kind 1), the tied body column (kind 3), or -2
  int32_t *kind;          // [cone_count] 1 disaggregated, 2 kept whole, 3 squares bounded by a linear expression
  int32_t *cone_row;      // [cone_count] the cone's row (kinds 1, 3), its position among the kept (kind 2)
  int32_t first_row;      // first row added by installation; -1 before
  int32_t end_row;        // rows of the presolved problem after installation; -1 before
};

// Puts a copy of src in *dst_slot (freeing what it held); 0 or 1001 (slot
// unchanged).
int qc_copy_cone_disaggregation(Environment *env, ConeDisaggregation **dst_slot, const ConeDisaggregation *src);
// Frees the record and nulls the slot; a null slot or record is ignored.
void qc_free_cone_disaggregation(Environment *env, ConeDisaggregation **slot);
