// sep_bqp: boolean-quadric (BQP) cuts for a problem whose quadratic
// objective presolve replaced by product columns (MipQuadData).
//
// An auxiliary binary problem "bqplp" has every column of the MIP problem,
// scaled to [0, 1], and every product column y of two columns x_i, x_j tied
// to them by  -x_i - x_j + 2y >= -1  and  -x_i - x_j + 2y <= 0  (at binary
// points y = x_i x_j).  Its integer hull is the boolean quadric polytope of
// the products, which also holds the images of the box points with their
// products, so zero-half cuts of that problem at the scaled LP point (and
// McCormick inequalities it violates) are valid for the MIP problem once
// mapped back through the bounds.  Cut type CUT_BQP.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct SeparationContext;
struct CutPool;

// The auxiliary problem of the BQP cuts; held in the MIP object's bqp_data
// slot.
struct BqpData {
  int32_t ncols;      // columns = the column count of the MIP problem
  int32_t nrows;      // room for rows: 2 per appended column of the MipQuadData
  int64_t nnz;        // room for nonzeros: 6 per appended column
  int64_t *row_beg;   // [nrows + 1] start of each row
  int32_t *row_ind;   // [nnz] column of each nonzero
  double *row_val;    // [nnz] value of each nonzero
  double *lb;         // [ncols] lower bounds (all 0)
  double *ub;         // [ncols] upper bounds (all 1)
  double *obj;        // [ncols] objective of the auxiliary problem
  double *rhs;        // [nrows] right-hand sides
  char *sense;        // [nrows] row senses
  char *ctype;        // [ncols] column types (all 'B')
  Environment *env;   // the environment that owns the record
  vrnlp *aux_lp;      // the auxiliary problem "bqplp", or null
  int32_t rows;       // rows built (at most nrows)
};

// A record with room for ncols columns, nrows rows and nnz nonzeros (lb and
// obj zeroed, ub 1, types 'B'), no auxiliary problem.  0 or 1001.
int qc_create_bqp_data(Environment *env, BqpData **out, int ncols, int nrows, int64_t nnz);
// Frees the auxiliary problem, the arrays and the record; nulls *data.
void qc_free_bqp_data(Environment *env, BqpData **data);
// A copy of source (arrays and a clone of its auxiliary problem) into *slot;
// what *slot held is freed.  0 or the failing status (*slot unchanged).
int qc_copy_bqp_data(Environment *env, BqpData **slot, const BqpData *source);
// Builds the record of `problem`'s product columns and installs it in the
// MIP object (nothing for a problem without product entries).  Status.
int qc_setup_bqp_cuts(Environment *env, vrnlp *problem, MipObject *mip);
// One separation at the LP point of the context.  With a pool (the root cut
// loop) global cuts into its slot, after up to four in-out iterations from
// the search record's centre; without one, one separation at the point and
// local cuts into the search record's local cut set.  The search record's
// bqp_state: -1 (start over at the centre), 0 (cuts may follow), 1 (done).
int qc_separate_bqp_cuts(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, SeparationContext *ctx,
                         MipSearchRecord *search, int max_cuts, int64_t max_nnz, CutPool *pool, int slot,
                         int *out_cuts, int64_t *out_nnz);
