// mip_quad_data: the record of a MIP's linearised quadratic objective.
//
// When presolve replaces quadratic terms of a mixed-integer problem by
// columns (w for the square of x, y for the product of two columns), the
// presolved problem keeps a MipQuadData that says which column stands for
// which term.  The product part is held by columns: each product appears in
// the column of both its factors, and the entry with partner k > j is the
// one that carries the objective coefficient.  The record owns its arrays
// and its "kkt" problem; it hangs on the problem as quad_data (null when
// absent).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

struct MipQuadData {
  double *obj_diag;    // [ncols] diagonal coefficient of each column of the quadratic objective
  int32_t ncols;       // columns the arrays describe
  int32_t *sq_var;     // [nsq] column x that is squared
  int32_t *sq_col;     // [nsq] column w standing for x²
  int32_t nsq;         // square terms
  int64_t *prod_beg;   // [ncols + 1] start of each column's product entries; null without products
  int32_t *prod_cnt;   // [ncols] product entries of each column
  int32_t *prod_col;   // [prod_nnz] column standing for the product
  int32_t *prod_ind;   // [prod_nnz] partner column k of the product x_j x_k
  double *prod_val;    // [prod_nnz] coefficient of the product
  int64_t prod_nnz;    // product entries
  int32_t nadded;      // columns the reformulation appended at the end of the problem
  vrnlp *kkt;          // the auxiliary "kkt" problem, or null
  vrnlp *source;       // the continuous QP over the first ncols columns with the true objective, or null
};

// Hangs a zeroed record on lp (one already there is cleared first); 1001.
int qc_create_mip_quad_data(Environment *env, vrnlp *lp);
// Frees every array, the kkt and source problems and zeroes the counts; the record stays.
void qc_clear_mip_quad_data(Environment *env, vrnlp *lp);
// Clears and frees the record; nothing without one.
void qc_free_mip_quad_data(Environment *env, vrnlp *lp);
// 1 when lp has a record (lp_has_mip_quad_data); one with product entries
// (qc_has_mip_quadratic_matrix); one without (qc_has_mip_square_terms_only).
int lp_has_mip_quad_data(const vrnlp *lp);
int qc_has_mip_quadratic_matrix(const vrnlp *lp);
int qc_has_mip_square_terms_only(const vrnlp *lp);
// The record's product entries (0 without a record).
int64_t qc_mip_quadratic_entry_count(const vrnlp *lp);
// The record's kkt problem, or null.
vrnlp *qc_get_mip_kkt_problem(const vrnlp *lp);
// The record of src copied onto dst (cloning): a source without an
// indefinite-QP sub-problem, or without a record, leaves dst without one.
// 0 or the failing status (dst then without a record).
int qc_copy_mip_quad_data(Environment *env, vrnlp *dst, const vrnlp *src);
// The record's arrays of src onto dst, whatever src holds beside it (no kkt
// problem, no source QP): a search worker's copy of the searched problem
// takes them for its separators.  0 or 1001 (dst then without a record).
int qc_copy_mip_quad_arrays(Environment *env, vrnlp *dst, const vrnlp *src);
