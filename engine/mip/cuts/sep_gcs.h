// sep_gcs: the GCS separator, cuts from implied clauses found by an auxiliary
// MIP (see sep_gcs.cpp for the method).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct SeparationContext;
struct CutPool;

// Layout of the auxiliary problem over m rows and n columns: u_i (row
// multipliers), one spare column, then six blocks of n columns.
inline int gcs_col_u(int i) { return i; }
inline int gcs_col_alpha(int m, int n, int j) { return m + 1 + j + 0 * n; }
inline int gcs_col_beta(int m, int n, int j) { return m + 1 + j + 1 * n; }
inline int gcs_col_gamma(int m, int n, int j) { return m + 1 + j + 2 * n; }
inline int gcs_col_delta(int m, int n, int j) { return m + 1 + j + 3 * n; }
inline int gcs_col_z0(int m, int n, int j) { return m + 1 + j + 4 * n; }
inline int gcs_col_z1(int m, int n, int j) { return m + 1 + j + 5 * n; }

// The rows and columns the auxiliary problem would hold at threshold tau:
// rows that are not forcing under the bounds with the integral binaries of x
// fixed and whose slack at x is at most tau, and the columns of those rows
// not settled by a forcing row or a fixing.  x: n column values then the m row
// slacks.  0 or 1001.
int cut_gcs_estimate_size(Environment *env, vrnlp *problem, MipObject *mip, const double *x, int *rows, int *cols,
                          double tau);

// Builds in child the auxiliary MIP whose feasible points are nonnegative
// combinations of the kept rows and the bounds reading
//   sum gamma_j x_j + sum delta_j (1 - x_j) >= 1
// over the free binaries (the binaries integral at x held at their values),
// with binaries z0/z1 choosing the support and the cost the clause's value
// at x.  *out null (status 0) when no free binary exists.  0, 1001 or the
// status of a model operation (the partial problem freed).
int cut_gcs_build_problem(Environment *env, Environment *child, vrnlp *problem, vrnlp **out, MipObject *mip,
                          const double *x, double tau);
// The separator is cut_separate_gcs (cuts.h): up to 20 clause supports from
// the auxiliary MIP, each re-solved as an LP whose row multipliers aggregate
// the problem's rows into a base inequality for the cut kernel (knapsack
// covers; several generators in aggressive mode); cuts of type 0 ("Covers")
// in the pool's slot.  0 or 1001; other failures end the separator with 0.
