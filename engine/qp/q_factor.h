// q_factor: the factor of Q, its convexity tests and the certificate of an
// indefinite Q.
//
// The factor is L·D·Lᵀ of s·Q restricted to the quadratic columns (s the
// objective sense, +1 minimise, -1 maximise), computed by the barrier's
// supernodal Cholesky code: a fill-reducing order of the graph of Q (kind q),
// the symbolic analysis, then the numeric factorization with Q's columns
// supplied by the Q-matrix column provider (chol_load_scaled_column).  It is
// derived data of Q, held in QpData::factor until Q changes.
//
// Factor position k stands for the quadratic column list[perm[k]] (list and
// pos the QMatrix's list of quadratic columns and its position map); a stored
// entry (r, c) of Q lies at factor positions (iperm[pos[r]], iperm[pos[c]]).
//
// The tests go from cheap to expensive: the signs of the diagonal, the 2×2
// principal minors, and the pivots only when a factor is already held; they
// never build one.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct QpData;
struct QMatrix;
struct WorkCounter;
struct FactorSource;
struct SupernodalFactor;
struct QpSummary;

struct QCholeskyFactor {
  SupernodalFactor *factor;  // the factor proper (null until it is created)
  int32_t size;              // nq: quadratic columns when the factor was built
  double unit;               // qp_q_unit of the Q it was built from: the unit of its pivot levels
  int64_t nonzeros;          // entries of L·√D (pivots included) of magnitude above 1e-13
  int32_t *counts;           // [nq] per list position: those entries in the factor row standing for it
  int32_t *perm;             // [nq] factor position -> list position
  int32_t *iperm;            // [nq] list position -> factor position
  double *work;              // [nq] work vector, in list order after a factorization
};

// What presolve set-up reads of Q and of its held factor (its table of QP
// services, presolve/records/optimizer_services.h, points at these): the summary, and
// column k of the factor in factor order with its rows as problem columns
// (cols, values with room for the factor's dimension; 0, or -1 without a
// held factor or for k outside).
void qp_q_summary(const vrnlp *lp, QpSummary *out);
int qp_q_factor_column(const vrnlp *lp, int k, int *count, int *cols, double *values, WorkCounter *counter);

// Builds the factor of s·Q over the quadratic columns (s = objsen), replacing
// any held one; the memory-emphasis parameter is 0 for the call, so that the
// factor is always held in memory.  0, 1001, a stop status of the numeric
// factorization (11, 13, 25), or another status of the creation, ordering or
// analysis.  After 1001 or a stop no factor is held; after another failure the
// partly built factor stays held.
int qp_factor_q(Environment *env, QpData *q, int objsen);
// Frees a factor of Q and nulls the slot; nothing for a null slot.
void chol_free_q_factor(Environment *env, QCholeskyFactor **slot);
// Column k of the factor of the source's SupernodalFactor: *count entries,
// first the pivot d_k at row k, then the entries of L below it (rows in factor
// positions).  rows and values need the column's entry count.
void qp_get_factor_column(const FactorSource *src, int32_t k, int32_t *count, int32_t *rows, double *values,
                          WorkCounter *counter);

// The unit of Q that the levels of the convexity tests, of the factor's
// pivots and of the certificate are relative to, so that Q and any positive
// multiple of it get one verdict: the largest diagonal magnitude over the
// quadratic columns (for a positive semidefinite Q its largest entry), else
// the largest stored magnitude, else 1 (a NaN is passed over).  One unit per
// quadratic column, and per stored entry when no diagonal is nonzero.
double qp_q_unit(const QMatrix *q, WorkCounter *counter);

// 1 when Q passes the positive-semidefiniteness test for the objective sense,
// 0 when it does not, every level relative to u = qp_q_unit: diagonal signs
// (s·q_jj below -1e-10·u strict, -1e-6·u otherwise), the shortcut of a
// separable Q, the 2×2 principal minors, then the pivots of a held factor
// (strict: smallest pivot at least -1e-10 times the factor's unit; otherwise
// no pivot counted negative).  Without a held factor the diagonal and minor
// tests decide.
int qp_check_q_psd(const vrnlp *lp, int strict, WorkCounter *counter);

// A 2×2 principal minor q_ii·q_rr − q_ir² of Q is negative when it lies below
// −kQMinorTolerance·(q_ii·q_rr + u²), u the unit of Q: relative to the
// product of the two diagonals, at the level of the factor's zero pivots, so
// that entries written at a few significant digits of a singular PSD Q pass.
// The test and the certificate share it.
constexpr double kQMinorTolerance = 1e-6;
// The levels of the diagonal sign and of the smallest pivot, times the unit
// of Q: strict, and otherwise (diagonal only).
constexpr double kQStrictLevel = 1e-10;
constexpr double kQLooseLevel = 1e-6;
// 1 when the problem holds a factor of s·Q whose pivots pass the strict
// test: s·Q is then known positive semidefinite (to the factor's zero
// level).  0 without a held factor or QP data, or when the pivots fail.  No
// work is charged.
int qp_held_factor_certifies_psd(const vrnlp *lp);
// 1 when Q is convex for the objective sense by the diagonal signs, the
// separable shortcut and a held factor's pivots (levels as qp_check_q_psd);
// without a held factor 1 exactly when the problem holds presolve data.
int qp_check_q_convex(const vrnlp *lp, int strict, WorkCounter *counter);

// Every quadratic column of the problem binary (type 'B', or 'I' with bounds
// exactly [0, 1]), the columns the repair below may move weight on; 3 units
// per column tested, stopping at the first that is not.
bool qp_quadratic_columns_binary(const vrnlp *lp, WorkCounter *counter);
// The convexity repair of Q for binary columns (x_j² = x_j on a binary
// column, so q_jj may change by δ while c_j changes by -δ/2).  With every
// quadratic column binary the diagonal is moved, in the columns' own units,
// until s·Q passes qp_check_q_psd (strict), and the change of Q and of the
// linear objective is reported; otherwise Q is only tested.  The barrier
// display is off for the call.  0; 5002 when Q does not pass and cannot be
// repaired; or a status of the parameter service or of the factor builds.
int qp_ensure_convex_q(Environment *env, vrnlp *lp);
// The column-form repair (every quadratic column binary, a factor of Q
// held): the norm bound h, else bisection between the dominance bound g and
// h.  No factor is held afterwards; on failure the diagonal is back.  0,
// 5002, 1001 or a status of qp_factor_q.
int qp_convexify_binary_q(Environment *env, vrnlp *lp);
// The candidate diagonals in list order: g_j = (1 + 1e-10)·s·Σ|q_rj| and
// h_j = ρ·s·‖q_·j‖ over the off-diagonal entries; returns ρ, the root of the
// largest q_rj² / (‖q_·j‖·‖q_·r‖) (|q_rj| for an entry of at most 1e-10).
double qp_diagonal_bounds(const vrnlp *lp, double *g, double *h, int s, WorkCounter *counter);
// One bisection step: the midpoint diagonal is factored and becomes the new
// upper (passes) or lower end.  0, 1001 or a status of qp_factor_q.
int qp_bisect_diagonal_step(Environment *env, vrnlp *lp, double *upper, double *lower);
// Commits a new diagonal (list order): c_j -= (q_jj - saved_j)/2 for every
// column (saved in column order), the change reported to the problem.
void qp_apply_diagonal_shift(Environment *env, vrnlp *lp, const double *diag, const double *saved);
// Sets Q's diagonal entry of column c to v (column form; a separable Q only
// takes the value): the stored entry changes, goes (v = 0) or is inserted in
// the free slot after the column's entries (rows kept ascending); the
// quadratic-column list, the off-diagonal count and the form are not touched.
void qp_set_q_diagonal_entry(vrnlp *lp, int c, double v, WorkCounter *counter);

// The refusal of a quadratic objective that is not convex: the message of
// 5002 ("Q in 'objective' is not positive semi-definite") on the error
// channel, and -5002, the status of an error already reported.
int qp_refuse_nonconvex_objective(Environment *env);

// A vector x over the problem's columns with ‖x‖ = 1 and s·x'Qx < 0: from a
// diagonal entry of the wrong sign, a negative 2×2 principal minor, or the
// factor's most negative pivot (building the factor when none is held, and
// leaving it held).  0; 5014 when Q is not indefinite; 1001; or a status of the
// factor build or of the solve.
int qp_find_indefinite_certificate(Environment *env, vrnlp *lp, double *x);
