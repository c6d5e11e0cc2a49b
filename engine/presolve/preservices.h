// preservices: what presolve and postsolve ask of the optimizers that stand
// above them — the quadratic-objective optimizer (what set-up reads of Q and
// its Cholesky factor, the quadratic part of objective values and reduced
// costs), the quadratically constrained optimizer (the reformulation set-up
// plans and sizes), and the postsolves and lattice records of the
// mixed-integer, QP and quadratic-constraint presolves.
//
// Presolve sits below those optimizers, so it declares here what it calls and
// each owner defines it.  Until an owner is built its neutral answer is in the
// owner's neutral file (qp/qp_neutral.cpp, qcp/qcp_neutral.cpp,
// mip/mip/records/mip_neutral.cpp): no problem holds Q or quadratic constraints, nothing
// is reformulated, and the other postsolves answer 1811.  The indefinite
// factorization of Q belongs to chol/ (chol/cholq.h), below presolve.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct QpData;
struct WorkCounter;
struct PresolveRecord;

// ---- The quadratic objective (qp/)

// What set-up reads of Q and of its Cholesky factor (the factor fields are
// meaningful when has_factor is set).
struct QpSummary {
  int separable;                 // Q is diagonal (kept per column)
  int quad_cols;                 // columns that appear in Q
  int neg_diag_cols;             // structural columns whose diagonal coefficient times the sense is negative
  int has_factor;                // the Cholesky factor of Q exists
  int factor_dim;                // its dimension
  int64_t factor_nz;             // its nonzeros
  double factor_min_perturbation;  // its smallest diagonal perturbation (<= 0)
  int factor_pivot_stat;         // its pivot statistic
};

// Fills *out for lp's quadratic objective; all zero (separable) without one.
void qp_q_summary(const vrnlp *lp, QpSummary *out);
// Builds the Cholesky factor of Q for the objective sense: 0, or 11, 25, 13
// when stopped, 5002 when Q is not positive semi-definite.
int qp_factor_q(Environment *env, QpData *q, int objsen);
// 1 when Q is convex for the objective sense: diagonal entries times the
// sense at least -1e-10 (strict) or -1e-6, then the factor.
int qp_check_q_convex(const vrnlp *lp, int strict, WorkCounter *counter);
// 1 when every quadratic term involves a column whose bounds differ by at
// most 1e-10.
int qp_q_vanishes_on_free_columns(const vrnlp *lp, WorkCounter *counter);

// One half x'Qx of the problem's quadratic objective, 0 without one (entries
// of x of magnitude at most 1e-13 skipped; stored column factors honoured).
double qp_objective_quadratic_part(const vrnlp *lp, const double *x, WorkCounter *counter);
// Adds (Qx)_j to dj[j] for every column j with quadratic terms, in the
// problem's unscaled terms; nothing without a quadratic objective.
void qp_add_qx_to_dj(const vrnlp *lp, const double *x, double *dj, WorkCounter *counter);

// ---- Quadratic constraints (qcp/)

// What the reformulation of the quadratic constraints adds to the working
// copy, and the three counts that seed the presolve record's
// quadratic-constraint part.
struct QcReformulation {
  int64_t rows_added;   // rows the reformulation adds
  int64_t cols_added;   // columns it adds
  int64_t nz_added;     // nonzeros it adds
  int handled;          // quadratic constraints handled
  int second;           // the second count
  int third;            // the third value (-1 when absent)
};

// Plans the reformulation of lp's count quadratic constraints (has_q: the
// objective has Q too; primal: primal reductions allowed; lb, ub tightened
// column bounds or null); *out receives a new record.  0 or a status.
int qc_plan_reformulation(Environment *env, vrnlp *lp, int has_q, int count, int ncols, QcReformulation **out,
                          int primal, const double *lb, const double *ub, PresolveRecord *rec);
// Completes the plan (psd: make the quadratic parts positive semi-definite);
// may update *has_q.  0 or a status.
int qc_size_reformulation(Environment *env, vrnlp *lp, const double *lb, const double *ub, int psd,
                          QcReformulation *plan, PresolveRecord *rec, int *has_q);
// Frees a reformulation record and nulls the pointer.
void qc_free_reformulation(Environment *env, QcReformulation **plan);

// ---- The postsolves that post_unpresolve hands over to

// The mixed-integer postsolve (post_unpresolve mode 2; mip/mip/presolve/road.cpp):
// the presolved problem's incumbent (or, when presolve eliminated everything,
// the values presolve fixed) is mapped back, checked on the original problem
// (bounds, integrality, rows, SOS, indicators, general constraints) and, when
// it holds there, offered to the original problem's incumbent holder; a point
// that does not hold is dropped (the original keeps what it had).  The search
// statistics follow.  0, 1001 (the
// 1110 text printed, nothing offered), 1117 (presolve's values cannot beat
// the cutoff), or a callee's status.
int post_unpresolve_mip(Environment *env, vrnlp *lp);
// The postsolve of a QP presolved for the barrier.
int qp_uncrush_solution(Environment *env, vrnlp *lp);
// The postsolve after the quadratic-constraint presolve (mode 3).
int qc_uncrush_solution(Environment *env, vrnlp *lp);

// ---- The mixed-integer presolve's lattices (mip/)

// (step, offset) of a column whose every feasible value is offset plus an
// integer multiple of step; step <= 0: no such structure.
struct VarGcdPair {
  double step;
  double offset;
};
struct VarGcdRecord;
// The per-column pairs of the mixed-integer presolve's var-GCD records, or
// null (no column has a lattice of values).
const VarGcdPair *pre_vargcd_pairs(const VarGcdRecord *records);
// A value rounded onto a column's lattice: with step s > 0 and |value| < 1e20,
// up: offset + s ceil((value - offset)/s - tolerance), down: offset + s
// floor((value - offset)/s + tolerance); otherwise (or without pairs) the value.
double pre_vargcd_round_up(const VarGcdPair *pairs, int column, double value, double tolerance);
double pre_vargcd_round_down(const VarGcdPair *pairs, int column, double value, double tolerance);
// The lattice record (mip/lattice.cpp): one (step, offset) pair per column;
// step 0 no lattice, (1, 0) plain integrality.  Create: count = capacity = n,
// pairs (1, 0) where types[j] is not 'C' and (0, 0) elsewhere or without
// types; 0 or 1001 (nothing left allocated).
int pre_vargcd_create(Environment *env, int n, const char *types, VarGcdRecord **out);
// A copy of src (null src: *out null); 0 or 1001.
int pre_vargcd_copy(Environment *env, VarGcdRecord **out, const VarGcdRecord *src);
// Frees the record and nulls the holder; an empty holder is ignored.
void pre_vargcd_free(Environment *env, VarGcdRecord **holder);
// Count becomes n; new entries (0, 0).  0 or 1001 (old pairs kept).
int pre_vargcd_resize(Environment *env, VarGcdRecord *record, int n);
// The column's pair from its type: (0, 0) for 'C', else (1, 0).
void pre_vargcd_set_from_type(VarGcdRecord *record, int column, char type);
// Writable pairs, or null; the number of columns covered.
VarGcdPair *pre_vargcd_pairs_mut(VarGcdRecord *record);
int pre_vargcd_count(const VarGcdRecord *record);
// 1 for a column beyond the count or with step 0 or pair (1, 0).
int pre_vargcd_is_trivial(const VarGcdRecord *record, int column);
double pre_vargcd_step(const VarGcdRecord *record, int column);
double pre_vargcd_offset(const VarGcdRecord *record, int column);
// Combines the lattice (step, offset) with the column's pair: a finer
// restriction replaces it, a compatible one gives the common multiple;
// changed = 1 when the pair was altered, conflict = 1 when the steps agree
// within 1e-10 but the residues differ by more than the feasibility
// tolerance.  Merging (1, 0) resets a fractional step to (1, 0).
void pre_vargcd_merge(Environment *env, VarGcdRecord *record, int column, double step, double offset, int *changed,
                      int *conflict);
// Merges (1, 0) into every column whose type is not 'C'; 0.
int pre_vargcd_normalize(Environment *env, VarGcdRecord *record, const char *types);
// Merges the lattices of lp's presolve record into target (presolved
// columns), or back from source (presolved columns) into the presolve
// record's; the index-map builder's status.
int pre_vargcd_merge_to_presolved(Environment *env, vrnlp *lp, VarGcdRecord *target);
int pre_vargcd_merge_to_original(Environment *env, vrnlp *lp, const VarGcdRecord *source);
// Lower bound rounded up, upper rounded down onto the column's lattice.
void pre_vargcd_round_bounds(const VarGcdRecord *record, int column, double *lower, double *upper,
                             double tolerance);
// Row rewrite into the lattice variables for the cut generators: each entry
// whose column has a non-trivial pair (s, o) gets bounds in y, type 'B' or
// 'I', value (v - o)/s, coefficient s a, and the right-hand side loses a o;
// other entries are copied.  The per-entry outputs are indexed by entry.
void pre_vargcd_row_to_lattice(const VarGcdRecord *record, const double *lb, const double *ub, const char *types,
                               const double *values, int n, double rhs, const int *ind, const double *val,
                               double *out_lb, double *out_ub, char *out_types, double *out_values, double *out_rhs,
                               double *out_val, WorkCounter *counter);
// The inverse rewrite of a row found in lattice variables.
void pre_vargcd_row_from_lattice(const VarGcdRecord *record, int n, double *rhs, const int *ind, double *val,
                                 WorkCounter *counter);

// Common divisors of reals (mip/real_gcd.cpp): equal values give themselves,
// integers their gcd, multiples of 1/300 the gcd at that scale, else a
// toleranced Euclid whose result divides every value; 0 when none (also for
// values of 2.1e9 or more in the integer forms).
double mip_coef_gcd(int n, const double *values, WorkCounter *counter, double tolerance);
double mip_real_gcd2(double a, double b, double tolerance);
// |a b| / gcd, or 0 without a divisor.
double mip_real_lcm(double a, double b, double tolerance);
// x - floor(x / b) b, taken as 0 within 1e-10 of 0 or of b.
double mip_real_mod(double x, double b);
