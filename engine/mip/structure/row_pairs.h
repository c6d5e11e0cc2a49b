// row_pairs: row pairs whose non-binary parts cancel, and the binary
// inequality of a pair.
//
// Rows are read in <= form (a 'G' row negated; an 'E' row either way).  Two
// rows whose non-binary columns are the same, with coefficients in one ratio,
// combine into an inequality over binaries only; clique detection and the
// cover separator read the listed pairs.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;

// Pairs of rows (a, b) with  sigma a + lambda b  free of non-binary columns; the
// list lives in the MIP object's aggregation field.  -1 rows mark a dropped pair.
struct RowPairList {
  int32_t count;
  int32_t *first_row;
  int32_t *second_row;
  double *multiplier;
};
// Builds the list (replacing an earlier one): none when the model has no
// binary or only binaries, or no pair qualifies.  0, 1001 or a stop status.
int cut_find_row_pairs(Environment *env, vrnlp *lp, MipObject *mip);
// The binary inequality  sum coef_j x_j <= *rhs  of the pair (count 0 when it
// is empty or can never be violated).  dense: n doubles, zero on entry and
// exit; columns/coefficients: room for both rows' entries.
int cut_aggregate_row_pair(Environment *env, vrnlp *lp, MipObject *mip, int first, int second, double *dense,
                           double multiplier, int *count, double *rhs, int32_t *columns, double *coefficients);
// Makes every coefficient positive by complementing the columns with a
// negative (or zero) coefficient; flags 1 for the complemented ones.
void cut_complement_negative(Environment *env, const char *types, int count, double *rhs, const int32_t *columns,
                             double *coefficients, int32_t *complemented);
void cut_drop_row_pairs_of_row(Environment *env, RowPairList *list, int row);
// The MipObject's row pairs: their count, with the arrays (null, 0 without a list).
int cut_row_pair_arrays(const MipObject *mip, const int32_t **first, const int32_t **second,
                        const double **multiplier);
void cut_free_row_pairs(Environment *env, RowPairList **list_p);
int cut_clone_row_pairs(Environment *env, RowPairList **out, const RowPairList *list);
