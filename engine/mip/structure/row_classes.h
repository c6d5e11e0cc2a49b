// row_classes: row classes of a MIP and chain-ordered partitioning rows.
//
// Row classes (binary coefficients count above 1e-13 in magnitude; P and N the
// binary coefficients within 1e-13 of +1 and -1, b the right-hand side):
//   0, 1, 2   binary, all +1, b = 1: 'G', 'E', 'L' (covering, partitioning, packing)
//   3, 4, 5   binary, all +-1, b = 1 - N: 'G', 'E', 'L'
//   6, 7, 8   binary, all +-1, b = P - 1: 'L', 'E', 'G'
//   9, 10     binary, all +-1, another b: inequality, equality
//   11, 12    binary, not all +-1: inequality, equality
//   13, 14    one binary and one other entry: inequality, equality
//   15        every other row with a non-binary entry
// The MIP object keeps the classes and their 16-entry histogram in its
// row_classes and row_class_counts slots, and the column-to-row map of chain or
// GUB rows in column_group_index.  The row-wise copy is read from the row_begin,
// row_end (int64 per row), row_index (int32) and row_value (double) slots.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;

// The row-wise copy of the MIP object's rows (row begins and structural ends,
// column indices, values).
struct MipRowCopy {
  int64_t *begin;
  int64_t *end;
  int32_t *index;
  double *value;
};

// Fills *rc from the MIP object; false when the object has no row copy
// (begins, ends or indices missing; the values may be).
bool mip_row_copy(const MipObject *mip, MipRowCopy *rc);

constexpr int MIP_ROW_CLASSES = 16;

int mip_classify_rows(Environment *env, vrnlp *lp, MipObject *mip);   // 0 or 1001
void mip_clear_row_classes(Environment *env, MipObject *mip);
// Finds the set-partitioning rows whose columns form a chain, reorders them in
// the row-wise copy and stores the column-to-row map; 0 or 1001.
int brn_find_chain_rows(Environment *env, vrnlp *lp, MipObject *mip);
