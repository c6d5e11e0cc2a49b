// quadratic: the quadratic objective's reductions in presolve — its loading
// into the record (as it is, in factor form or in indefinite form), its install on the presolved
// problem, the empty quadratic columns, and the binary terms of Q.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct PresolveRecord;
struct WorkCounter;

// ---------------------------------------------------------------------------
// The quadratic objective in the record (objective.cpp).

// Copies lp's Q (σQ, by columns or its diagonal) into the record and flags
// its columns; nothing without Q.  0 or 1001.
int pre_load_quadratic_objective(Environment *env, vrnlp *lp, PresolveRecord *rec);
// Rewrites ½x'Qx through the held factor L·D·Lᵀ of σQ: one new free column
// y_j and one new equality row y_j = √d_j (Lᵀx)_j per factor column (y_j
// fixed at 0 for a pivot of at most 1e-26), the objective ½ Σ y_j² on the
// new columns (the record's diagonal); without a held factor Q is loaded as
// it is (pre_load_quadratic_objective).  0 or 1001.
int pre_load_quadratic_factor_form(Environment *env, vrnlp *lp, PresolveRecord *rec);
// Rewrites ½x'Qx through the held indefinite factor L·D·Lᵀ of σQ (the
// augmented factor of Q, with 1×1 and 2×2 pivots): a significant 1×1 pivot
// d (√|d| above 1e-13, |d| above 1e-12 times Q's largest entry: below it a
// zero pivot the rounding left) gives a new free column y = (Lᵀx)_j with the
// term ½ d y²; a 2×2 pivot B gives up to four: u1, u2 = (Lᵀx) at its two
// rows (no term) and z1, z2 = w·u through B's unit eigenvectors w with the
// terms ½ λ z², each eigenvalue significant as a pivot is.  Each new
// column has its equality row, which defines it from the columns before
// it; the terms are the record's diagonal.  Without a held factor Q is
// loaded as it is (pre_load_quadratic_objective).  0 or 1001.
int pre_load_quadratic_indefinite_form(Environment *env, vrnlp *lp, PresolveRecord *rec);
// Names the c new rows and columns of the factor or indefinite form: "QY%lld" (k = 0 ..
// c - 1) into column slots n .. n + c - 1 and "QR%lld" into row slots m ..
// m + c - 1, each written into its store right after the terminating zero of
// the name in slot n - 1 (m - 1), or at the start of the store when n (m) is
// 0.  The stores hold 17 bytes per new name; a null store skips that side.
void qp_name_presolve_aux(char **colname, char *colstore, int n, char **rowname, char *rowstore, int m, int c);
// Fixes every column in no row whose only quadratic term is its diagonal at
// the minimiser of its one-dimensional objective (dual reductions allowed);
// a kind-23 record for an interior point.  0 or a status.
int qp_fix_empty_quadratic_columns(Environment *env, vrnlp *lp, PresolveRecord *rec);
// Gives the presolved problem red the record's Q over its columns (nothing
// when no term is left).  0 or a status of the install.
int pre_install_reduced_quadratic(Environment *env, PresolveRecord *rec, vrnlp *red);

// Binary terms of a quadratic objective (binary_terms.cpp).  The diagonal
// term of a binary column whose Q column holds nothing else (with the
// separable form: every binary's) moves into its linear cost (x² = x).
void pre_linearize_binary_squares(vrnlp *lp, PresolveRecord *rec, WorkCounter *counter);
// Every product of a binary with a column of finite bounds becomes a new
// column tied to its factors by the two McCormick rows on the side the
// objective pushes against; diagonal terms of those binaries move into the
// linear cost.  0, 1001 or a status of the record's growth or compaction.
int pre_linearize_binary_products(Environment *env, vrnlp *lp, PresolveRecord *rec);
// The postsolve record of product column w = x_k x_j.  0 or 1001.
int pre_record_product_column(Environment *env, PresolveRecord *rec, int w, int k, int j);
// The rows of product columns appended to the record (its last `rows` rows,
// three entries each), built beside the rows as they stand: *rb, *ri, *rv
// for pre_copy_active_rows and pre_put_product_row.  0 or 1001 (nothing held).
int pre_alloc_product_rows(Environment *env, PresolveRecord *rec, int rows, int64_t **rb, int **ri, double **rv);
// Row i as a x_k + b x_j + c x_w (sense 'L' or 'G') rhs, its entries from *p on.
void pre_put_product_row(PresolveRecord *rec, int i, int64_t *rb, int *ri, double *rv, int64_t *p, int k, double a,
                         int j, double b, int w, double c, char sense, double rhs);
// With st 0, installs rb, ri, rv (rb[rows] set; null: no rows) as the
// record's rows, resets the var-GCD record from the column types and, when
// no term of Q is left (any_kept false), drops Q's column arrays.  The arrays
// are the record's or freed on every path.  st, or a status of the install.
int pre_finish_product_rows(Environment *env, PresolveRecord *rec, int st, int64_t *rb, int *ri, double *rv,
                            bool any_kept);

// A nonconvex objective linearised with product columns (product_columns.cpp).
// Replaces every cross term of the record's Q by a product column "QU%lld"
// with its four McCormick rows (kind-44 postsolve records) and moves the
// diagonal terms of binaries into the linear cost; the convex diagonal of
// other columns stays.  0, 1001, 1012 or a status of the record's growth.
int pre_linearize_nonconvex_objective(Environment *env, PresolveRecord *rec);
// Gives the presolved problem red the MipQuadData of the product columns it
// keeps.  0 or 1001.
int pre_install_product_columns(Environment *env, PresolveRecord *rec, vrnlp *red);
