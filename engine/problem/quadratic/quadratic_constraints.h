// quadratic_constraints: the quadratic constraints of a problem.  A constraint reads
// lin'x + sum_k q_k x_r x_c (sense) rhs with one triplet per quadratic term
// (r = c: a diagonal term).
//
// A stored constraint is normalised: every term has qrow >= qcol, the terms
// stand in ascending (qcol, qrow) order with no pair twice, and no column
// occurs twice in the linear part (linear terms keep the order of their first
// occurrence).  Zero coefficients stay.  Column indices lie in 0..n-1; the
// routines here rely on it (the API frame tests it under data checking).
#pragma once

#include <cstdint>

struct SupernodalFactor;
struct ConeDisaggregation;
struct Environment;
struct NameSet;
struct WorkCounter;
struct vrnlp;

struct Qconstr {
  int32_t linnz;            // linear terms
  int64_t qnz;              // quadratic terms
  double rhs;               // right-hand side (0 on creation)
  char sense;               // stored as given ('L' on creation); the queries read 'L' and 'G'
  int32_t *linind;          // [linnz] columns of the linear terms
  double *linval;           // [linnz] their coefficients
  int32_t *qrow;            // [qnz] first column of each term
  int32_t *qcol;            // [qnz] second column of each term
  double *qval;             // [qnz] coefficient of each term
  // Derived data, built by the quadratic-constraint optimizer (qcp/) and only
  // created empty, reset and freed here.
  int64_t full_nnz;         // entries of the symmetric expansion; 0 while not built
  int32_t *full_row;        // [full_nnz] its rows
  int32_t *full_col;        // [full_nnz] its columns
  double *full_val;         // [full_nnz] its values (off-diagonal terms split in halves)
  int64_t *factor_pos;      // [factor_dim] per factor column the entry the cone test set (factor_dim: none)
  int32_t *factor_var;      // [factor_dim] problem column of each factor column
  int32_t factor_dim;       // distinct columns of the factored form; -1 while no factor exists
  int32_t factor_ncols;     // the cone test's count; -1 while no factor exists
  double factor_scale;      // the cone test's value; 0 while no factor exists
  int32_t *quad_vars;       // distinct columns of the quadratic part (the cone test's work)
  SupernodalFactor *factor; // Cholesky factor of the quadratic part, or null
};

// The problem's quadratic constraints (reached from its qconstrs field), or the
// set a file reader hands over.  The set owns its constraints, items, its
// disaggregation record and its names.
struct QconstrSet {
  int32_t count;             // constraints
  int32_t capacity;          // slots of items
  Qconstr **items;           // [capacity] the constraints in order; slots from count on are null
  ConeDisaggregation *disagg;  // what the cone disaggregation made of the cones, or null
  NameSet *names;            // one name per constraint (default letter 'q'), or null until the first name
};

// Body of VRNaddqconstr and of the builders of derived problems: one
// constraint appended to the problem's set (created on first use), then the
// problem invalidated and its type updated.  On failure a set this call
// created is freed; an existing one keeps its constraints.
int qc_add_qconstr(Environment *env, vrnlp *lp, int linnz, int64_t qnz, double rhs, char sense, const int *linind,
                   const double *linval, const int *qrow, const int *qcol, const double *qval, const char *name);
// Appends one constraint with copies of the arrays, normalised as above.  With
// the symmetric flag the quadratic part is given in full symmetric form (both
// (i, j) and (j, i) with equal values), 5012 otherwise; each pair then becomes
// one term of twice the value.  Names: a given name creates the set's names
// (default names for the constraints already held) when there are none; with
// names and no name given, a default name is added.  0, 1001, 1236 (control
// character in the name), 5012; on failure the set keeps its earlier
// constraints.
int qc_append_qconstr(Environment *env, QconstrSet *set, int symmetric, int linnz, int64_t qnz, double rhs,
                      char sense, const int *linind, const double *linval, const int *qrow, const int *qcol,
                      const double *qval, const char *name);
// Room for n constraints in items (grown to floor((n + 10) * 1.2) when n
// reaches the capacity); slots from count on are null.  0 or 1001.
int qc_ensure_qconstr_capacity(Environment *env, QconstrSet *set, int n);
// Deletes the constraints begin..end with their names and their annotation
// values; the set goes when it is emptied.  With the invalidate flag the
// problem is invalidated.  1200 for a range outside the constraints.
int qc_del_qconstrs(Environment *env, vrnlp *lp, int begin, int end, int invalidate);
// Copies src's set into dst's (dst's own freed first; none when src has
// none), the disaggregation record with the flag; then dst's type is updated.
int qc_copy_qconstrs(Environment *env, vrnlp *dst, vrnlp *src, int copy_disagg);
// The same on a slot: frees what it holds and puts a copy of src (null: none).
int qc_copy_qconstr_set(Environment *env, QconstrSet **dst_slot, const QconstrSet *src, int copy_disagg);
// Frees the set in the slot and puts a new empty set there; 1001 (slot left
// null) when that cannot be allocated.
int qc_reset_qconstr_set(Environment *env, QconstrSet **slot);
// The same on the problem's own set.
int qc_clear_problem_qconstrs(Environment *env, vrnlp *lp);
// Frees the set in the slot with everything it owns and nulls the slot (a null
// slot or set is ignored).
void qc_free_qconstr_set(Environment *env, QconstrSet **slot);
// Frees the problem's set and nulls its qconstrs (nothing when none).
void qc_free_problem_qconstrs(Environment *env, vrnlp *lp);
// Frees the factor of a constraint with factor_pos and factor_var; frees the
// factor's symbolic work, quad_vars and the symmetric expansion (the factor's
// values stay).  Defined by the quadratic-constraint optimizer (qcp/); storage
// reaches them through qc_factor_hooks.
void qc_free_qconstr_factor(Environment *env, Qconstr *c);
void qc_release_qconstr_factor_work(Environment *env, Qconstr *c);
// The two factor routines as the storage calls them, filled when the library
// is loaded; a null entry has nothing to free (no factor exists without them).
struct QconstrFactorHooks {
  void (*free_factor)(Environment *env, Qconstr *c);
  void (*release_work)(Environment *env, Qconstr *c);
};
extern QconstrFactorHooks qc_factor_hooks;
// Adjusts every constraint to the deletion of columns first..last (derived
// data dropped, terms on deleted columns dropped, later columns lowered).
void qc_delete_qconstr_columns(Environment *env, vrnlp *lp, int first, int last);
// The same for a flagged set: del_flags[j] -1 for a deleted column,
// new_index[j] the new index of a kept one.
void qc_delete_qconstr_column_set(Environment *env, vrnlp *lp, const int *del_flags, const int *new_index);
// Hands back linnz, qnz and rhs of constraint i and stores 0, 0, 0.0 (arrays
// kept); restoring writes them back.  i must be valid.
void qc_suspend_qconstr(QconstrSet *set, int i, int *linnz, int64_t *qnz, double *rhs);
void qc_restore_qconstr(QconstrSet *set, int i, int linnz, int64_t qnz, double rhs);
// Appends n linear terms (unmerged) to constraint i; nothing for i outside.
// 0 or 1001.
int qc_append_linear_terms(Environment *env, vrnlp *lp, int i, int n, const int *ind, const double *val);

// ---- One constraint held outside a set (the cone presolve's entries)

// Initialises a caller-held record (rhs 0, sense 'L', no derived data) and
// allocates its arrays for linnz and qnz terms, contents left to the caller.
// 0 or 1001 (what was obtained stays for qc_free_qconstr).
int qc_init_qconstr(Environment *env, Qconstr *c, int linnz, int64_t qnz);
// Normalises c in place as the appender does; 0, 1001 or 5012 (terms then
// oriented and ordered, not merged).
int qc_normalize_qconstr(Environment *env, Qconstr *c, int symmetric);
// Frees one constraint with its derived data and nulls *slot (null content
// ignored).
void qc_free_qconstr(Environment *env, Qconstr **slot);
// Column j of c's factor into count, rows, vals; returns the partner factor
// column of a negative direction, factor_dim for an ordinary column.  Defined
// by the quadratic-constraint optimizer (qcp/).
int qc_get_factor_column(const Qconstr *c, int j, int *count, int *rows, double *vals, WorkCounter *counter);
