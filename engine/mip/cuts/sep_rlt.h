// sep_rlt: reformulation-linearisation (RLT) cuts for a problem whose
// quadratic objective presolve replaced by product columns (MipQuadData).
//
// A linear row  sum_k a_k x_k (sense) b  multiplied by a column x_j of one
// sign (any column for an equality row whose terms all have a product with
// x_j) gives  sum_k a_k x_j x_k (sense') b x_j; each product x_j x_k with a
// product column y_jk becomes that column, each other one is bounded through
// the bounds of x_k, and a binary x_j's own term a_j x_j² is a_j x_j.  Only
// rows that the products of x_j nearly cover are used (their entries other
// than x_j's own).  The cut reads  sum a_k y_jk + c x_j (sense) 0  and is
// kept when the LP point violates it by more than 1e-5 relative to its
// largest product coefficient.  Cut type CUT_RLT, rank 1.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct SeparationContext;
struct CutPool;

// One pass over the columns with product entries of `problem`'s MipQuadData
// and the rows of the context.  global 1: the context's global bounds, cuts
// into the pool's slot; 0: the node bounds (cut_prepare_variable_bounds),
// cuts into the search record's local cut set (made on first use).
// 0, 1001, or the status of a failing call (the cuts added before stay).
int qc_separate_rlt_cuts(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, SeparationContext *ctx,
                         MipSearchRecord *search, int max_cuts, int64_t max_nnz, CutPool *pool, int slot, int global,
                         int *out_cuts, int64_t *out_nnz);
