// sep_rlt: reformulation-linearisation (RLT) cuts of a MIP whose quadratic
// objective is linearised into product columns.
//
// A linear row sum a_k x_k (sense) b multiplied by a column x_j of one sign
// (any sign for an equality row) gives sum a_k x_j x_k (sense') b x_j; every
// product x_j x_k with a product column y becomes that column, and the other
// products are bounded through the bounds of x_k (then x_j must have one
// sign).  The cut sum a y + c x_j (sense) 0 holds at every point whose
// product columns equal their products; it is kept when the LP point
// violates it by more than 1e-5 relative to its largest coefficient.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct SeparationContext;
struct CutPool;

// At most cut_limit cuts and nnz_limit nonzeros (type 20, tag 1, right-hand
// side 0): with global 1 into slot of pool over the context's global bounds,
// with 0 into the search record's local cut set (made on first use) over the
// node's bounds.  Rows whose columns the products of x_j nearly cover are
// used (m <= c_j + 5 and 0.9 m <= c_j for m entries and c_j products of
// x_j); coefficient ratios above 1e6 drop a cut.  Nothing without the MIP
// object's record of products.  0, 1001 or a failing call's status.
int qc_separate_rlt_cuts(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, SeparationContext *ctx,
                         MipSearchRecord *search, int cut_limit, int64_t nnz_limit, CutPool *pool, int slot,
                         int global, int *cuts_added, int64_t *nnz_added);
