// q_data: the quadratic objective of a problem, c'x + ½ x'Qx, as the problem
// object holds it.
//
// A problem holds a QpData exactly when it has a quadratic objective, even an
// empty one; its type is then QP or MIQP (lp_update_problem_type).  Q is kept
// whole and symmetric in a QMatrix, in one of two forms:
//   - column form (separable 0): column j's entries in slots beg[j] ..
//     beg[j] + cnt[j] - 1 of ind/val, rows ascending, an off-diagonal pair
//     stored twice with equal values; slots between columns are free;
//   - separable form (separable 1): the four column arrays are null and Q is
//     the diagonal matrix diag.
// diag[j] is the value of the entry (j, j) in both forms (0 without one).  The
// quadratic columns (cnt[j] > 0, or in separable form diag[j] nonzero, a NaN
// counting as nonzero) are listed in ascending order in `list`; pos[j] is a
// column's place in the list or -1.  Range columns (ncols .. ncols_ext - 1)
// never carry Q: position -1, diagonal 0.  Every per-column array has the
// problem's column capacity.  While the problem's scale factors are applied,
// each entry q_ij is stored as q_ij / (s_i s_j) (s the column factors), and
// every query multiplies back.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;
struct QCholeskyFactor;
struct AugmentedFactor;

struct QMatrix {
  int64_t nzspace;      // slots of ind and val; 0 in separable form
  int64_t *beg;         // [colspace] first slot of each column (column form), else null
  int32_t *cnt;         // [colspace] stored entries of each column (column form), else null
  int32_t *ind;         // [nzspace] row index of each slot (column form), else null
  double *val;          // [nzspace] value of each slot (column form), else null
  double *diag;         // [colspace] Q's diagonal (both forms)
  int32_t nquad;        // quadratic columns (length of list)
  int64_t nstored;      // stored entries (column form, zeros included), listed columns (separable)
  int64_t noffdiag;     // stored off-diagonal entries with a nonzero value (0 in separable form)
  int32_t separable;    // 1 when Q is diagonal and kept in separable form
  int32_t *list;        // [colspace] the quadratic columns in ascending order
  int32_t *pos;         // [colspace] position of each column in list, or -1
};

// The block record of a KKT problem ("qpkkt"), held in the KKT problem's own
// slot (vrnlp::qp_aux) and freed with it; the QP simplex's builder fills it
// (qp/kkt.h).  KKT columns: x (0 .. n-1), row slacks (n .. n+m-1), row duals
// (n+m .. n+2m-1), reduced costs (n+2m ..); column k < pairs and column
// dual_offset + k form a complementary pair.  Rows: m primal rows, then the n
// stationarity rows and the m slack rows of the pairs.
struct KktLayout {
  int32_t n;               // QP column count (without range columns)
  int32_t m;               // QP row count
  int32_t pairs;           // n + m: primal pair columns (x, then the slacks)
  int32_t dual_offset;     // n + 2m: first reduced-cost column; also the KKT row count
  int32_t bounds_current;  // 1 while the KKT problem's bounds match the QP's
  const int32_t *qpos;     // the QP's QMatrix position map (borrowed)
  double primal_scale;     // 1.0 at build
  double objective_scale;  // g of the KKT scaling (1.0 at build): KKT objective units per QP unit
};

struct QpData {
  QMatrix *q;                  // the matrix; present while the QpData exists
  QCholeskyFactor *factor;     // factor of s·Q over the quadratic columns, or null
  AugmentedFactor *augmented;  // factor of the augmented system (barrier, presolve), or null
  vrnlp *kkt;                  // the KKT problem "qpkkt", or null
};

// Recomputes nquad, nstored, noffdiag, separable, list and pos from the column
// arrays (or, in separable form, from diag) over the n model columns; the
// range columns n .. n_r - 1 get position -1 and diagonal 0.  Every column's
// diagonal is taken from its stored entries (0 when it has none), and a
// column-form Q that turns out diagonal becomes separable (its column arrays
// freed).  0 or 1001 (list or map not allocated; nquad is then set).
int qp_rebuild_q_index(Environment *env, QMatrix *q, int n, int n_r, int colspace);
// Repacks the n columns of a column-form Q in order into new slot arrays,
// leaving after column j room for extra[j] more entries (or for one more after
// column `one` when extra is null); the new slots are zero and the storage
// grows when the packed size needs it.  0 or 1001 (Q as it was).
int qp_repack_q_columns(Environment *env, QMatrix *q, int n, const int32_t *extra, int one);
// Grows the QpData's per-column arrays to new_colspace (compared with the
// problem's present capacity, so it runs before the problem raises it) and
// the slot arrays to new_nzspace; the new entries are not initialised.  0 at
// once without QpData; 0 or 1001.
int qp_grow_q_storage(Environment *env, vrnlp *lp, int new_colspace, int64_t new_nzspace);
// Frees the problem's QpData with everything it holds and nulls the slot.
void qp_free_data(Environment *env, vrnlp *lp);
// Frees the factors of Q held by the problem's QpData; 0.
int qp_free_q_factors(Environment *env, vrnlp *lp);
// Frees the KKT problem held by the problem's QpData, if any.
void qp_free_kkt_problem(Environment *env, vrnlp *lp);
// Reports change kind 43 to the KKT problem held by the problem's QpData.
void qp_invalidate_kkt_problem(Environment *env, vrnlp *lp);
// Marks the bounds of the problem's KKT problem stale.
void qp_clear_kkt_bounds_flag(vrnlp *lp);
// Frees the problem's own KktLayout (only a KKT problem has one).
void qp_free_kkt_layout(Environment *env, vrnlp *lp);
// Scales Q in place by the column factors s (q_ij / (s_i s_j)), or unscales it
// (q_ij s_i s_j); nothing without QpData.
void qp_scale_q(vrnlp *lp, const double *s, WorkCounter *counter);
void qp_unscale_q(vrnlp *lp, const double *s, WorkCounter *counter);
// 1 when every quadratic term involves a fixed column (u - l <= 1e-10), so
// that Q reduces to linear terms once the fixed columns are substituted.
int qp_quad_terms_fixed(const vrnlp *lp, WorkCounter *counter);
// One half x'Qx of the problem's quadratic objective for x in the problem's
// own units, 0 without one (entries of x of magnitude at most 1e-13 skipped;
// stored column factors honoured).
double qp_quadratic_term_value(const vrnlp *lp, const double *x, WorkCounter *counter);

// Scales a KKT problem (one carrying a KktLayout) block by block: the factors
// of the stationarity rows and of the row duals follow the objective scale g it
// records in the layout, so that the pairs stay complementary in scaled units.
// Reached through lp_scale_problem for a scaling mode of 0 or more.  0, or
// 1001 with the problem left unscaled (mode -1).
int qp_scale_kkt_problem(Environment *env, vrnlp *kkt);

// The problem's QMatrix, or null without QpData.
QMatrix *qp_matrix_of(const vrnlp *lp);
