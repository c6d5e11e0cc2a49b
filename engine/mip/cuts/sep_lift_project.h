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
// The variant for quadratically constrained problems whose node LP holds
// their cones as outer-approximation cuts.  The membership LP of each
// candidate is refined by an inner loop: tangent cuts of the cones at the two
// halves of the split point (z / lambda and (x* - z) / (1 - lambda)) join it as
// rows, lifted on the candidate, until the split point settles; the duals of
// the last violated solve combine the model rows and those cuts (appended to
// the context) into the base row.  Conic cuts met on the way may tighten the
// candidate's bounds or, when the LP point violates them, enter the slot's
// cut set as they are (type 28).  A context that borrows the model's rows is
// replaced for the call by a private one over the node LP's rows.
int cut_landp_conic(Environment *env, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                    MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                    int64_t max_nnz, LandpState *state, const int32_t *columns, int column_count, int *out_cuts,
                    int64_t *out_nnz);

// The scratch of the conic variant in the state.  rows > 0: the status and
// side vectors for columns + rows entries and the row list, the row capacity
// and the loaded rows set to rows; kept > 0: the membership row arrays for
// kept rows (the row list resized), the kept rows set to kept; with_sets: the
// two conic cut sets (capacity 100, 1000 nonzeros, compare mode 0) when
// absent.  The base row is created when absent.  0 or 1001.
int cut_landp_prepare_state(Environment *env, const SeparationContext *ctx, LandpState *state, int columns,
                            int rows, int kept, int with_sets);
// Frees the scratch and zeroes its sizes (the rest of the state stays).
void cut_landp_release_scratch(Environment *env, LandpState *state);
// The support reduction of the conic variant over the context's columns and
// model rows (the context's further rows are dropped: row status 1), writing
// the statuses and bound sides into the state's vectors; its own work rate.
// 0 or 1001.
int cut_landp_reduce_support_ctx(Environment *env, const SeparationContext *ctx, double tau, LandpState *state,
                                 LandpSupport *s);
