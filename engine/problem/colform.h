// colform: the column form of matrices that readers collect in other shapes:
// rows in compressed row form, and (row, column, value) triplets of a
// quadratic objective.
#pragma once

#include <cstdint>

struct Environment;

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

// Sorts count triplets (rows[k], cols[k], vals[k]) into the column form of a
// symmetric matrix over ncols columns: begins (ncols + 1 entries), counts, row
// indices and values (one entry per distinct position, rows ascending within a
// column).  Entries at one position are summed in input order, or, with
// refuse_repeats set, refused with 5011 "Duplicate entry for pair '%s' and
// '%s'" naming the two columns (printed; the label names the matrix in the
// message's first words).  0, -5011 or 1001; *nnz gets the entry count.
int qp_triplets_to_columns(Environment *env, int64_t count, int32_t ncols, int64_t **colbeg, int32_t **colcnt,
                           int32_t **rowind, double **colval, int64_t *nnz, const int32_t *rows,
                           const int32_t *cols, const double *vals, const char *const *colnames, const char *label,
                           int refuse_repeats);
