// column_form: the column form of matrices that readers collect row by row (the
// triplets of a quadratic objective: files/qprw.h).
#pragma once

#include <cstdint>

struct Allocator;
struct Environment;

// The four arrays of a column form (begins, counts, row indices, values), each
// allocated with at least one entry; allocate frees what it made when one
// allocation fails.
struct ColumnFormArrays {
  int64_t *beg = nullptr;
  int32_t *cnt = nullptr;
  int32_t *ind = nullptr;
  double *val = nullptr;

  bool allocate(Allocator *a, int64_t cols, int64_t nz);
  void release(Allocator *a);
};

// Turns nrows rows (row r: entries begins[r] .. ends[r] - 1 of indices and
// values, ends null meaning begins[r + 1]) over ncols columns into column form:
// new arrays of column begins (colcap + 1 entries), counts (colcap), row
// indices and values (nzcap each; both capacities at least the need, at least
// 1).  Within a column the rows ascend; a column repeated within one row gives
// one entry holding the sum of the values in their row order.  0 or 1001
// (nothing allocated then).
int lp_rows_to_columns(Environment *env, const int64_t *begins, const int64_t *ends, const int32_t *indices,
                       const double *values, int32_t ncols, int32_t nrows, int32_t colcap, int64_t nzcap,
                       int64_t **colbeg, int32_t **colcnt, int32_t **rowind, double **colval);

