// sep_lift_project: the lift-and-project separator (cut type 14, "LiftProj").
//
// For a fractional integer column k of the LP point x* with lambda = x*_k -
// floor(x*_k), a membership LP in the space of the columns off their bounds
// asks for the largest z_k with  z in lambda P  and  x* - z in (1 - lambda) P
// (P the model's rows and bounds).  When that largest z_k is below
// lambda ceil(x*_k), x* lies outside the hull of the two branches, and the
// duals of the membership LP's rows combine the model's rows into a base row
// with coefficient 1 on x_k; the kernel's Gomory generator turns it into the
// cut, measuring each column from the bound that the membership LP's basis
// names.  The entry cut_separate_landp is declared with the other separator
// entries (cuts.h).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct SeparationContext;
struct CutPool;
struct LandpState;

// The support reduction of the membership LP over the n columns (values x,
// bounds lb, ub; bounds of magnitude 1e20 infinite) and the model rows of
// the context, with tolerance tau.
struct LandpSupport {
  int n, m;                  // columns and model rows reduced
  int kept_cols;             // n'
  int32_t *col_map;          // [n] membership position, -1 projected at lower (or fixed), -2 at upper
  int32_t *kept_col;         // [n'] problem column of each membership column
  int bounded;               // b'
  int32_t *bounded_pos;      // [b'] membership position of each bounded kept column
  char *bounded_type;        // [b'] 'B' both bounds, 'L' lower only, 'U' upper only
  double *projected;         // [n] value a projected column moves into the right-hand sides
  double *rhs;               // [m] reduced right-hand sides b'
  int kept_rows;             // m'
  int32_t *row_map;          // [m] membership position or -1
  int32_t *kept_row;         // [m'] problem row of each kept row
  int32_t *status;           // [n + rows of the context] basis statuses handed to the kernel
  int32_t *side;             // [n + rows of the context] bound-side letters handed to the kernel
};

// Fills the support (arrays from the environment's allocator; 1001 when one
// cannot be had).  status and side get ctx_rows row entries (status 1, side 0).
int cut_landp_reduce_support(Environment *env, const SeparationContext *ctx, const double *x, const double *lb,
                             const double *ub, double tau, int ctx_rows, LandpSupport *s);
void cut_landp_free_support(Environment *env, LandpSupport *s);

// The separator for a MIP with linear constraints (cut_separate_landp calls it
// for a problem without quadratic constraints), with the entry's arguments.
int cut_landp_linear(Environment *env, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                     MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                     int64_t max_nnz, LandpState *state, const int32_t *columns, int column_count, int *out_cuts,
                     int64_t *out_nnz);
// The variant for quadratically constrained problems: their outer
// approximation is not part of this build, so it finds nothing.
int cut_landp_conic(Environment *env, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                    MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                    int64_t max_nnz, LandpState *state, const int32_t *columns, int column_count, int *out_cuts,
                    int64_t *out_nnz);
