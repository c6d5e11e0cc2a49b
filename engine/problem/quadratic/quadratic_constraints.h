// quadratic_constraints: the quadratic constraints of a problem.  A constraint reads
// lin'x + sum_k q_k x_r x_c (sense) rhs with one triplet per quadratic term
// (r = c: a diagonal term).
//
// A stored constraint is normalised: every term has row >= column, the terms
// stand in ascending (column, row) order with no pair twice, and no column
// occurs twice in the linear part (linear terms keep the order of their first
// occurrence).  Zero coefficients stay.
#pragma once

#include <cstdint>

struct Environment;
struct NameSet;
struct vrnlp;

struct Qconstr {
  int32_t lin_count;     // linear terms
  int32_t quad_count;    // quadratic terms
  double rhs;            // right-hand side
  char sense;            // 'L' or 'G' (stored as given)
  int32_t *lin_ind;      // [lin_count] columns of the linear terms
  double *lin_val;       // [lin_count] their coefficients
  int32_t *quad_row;     // [quad_count] first column of each term
  int32_t *quad_col;     // [quad_count] second column of each term
  double *quad_val;      // [quad_count] coefficient of each term
};

// The problem's quadratic constraints (reached from its qconstrs field), or the
// set a file reader hands over.  The set owns its constraints, items and names.
struct QconstrSet {
  int32_t count;         // constraints
  Qconstr **items;       // [capacity] the constraints in order; slots from count on are null
  int32_t capacity;      // slots of items
  NameSet *names;        // one name per constraint (default letter 'q'), or null until the first name
};

// Appends one constraint with copies of the arrays, normalised as above.  With
// the symmetric flag the quadratic part is given in full symmetric form (both
// (i, j) and (j, i) with equal values), 5012 otherwise; each pair then becomes
// one term of twice the value.  Names: a given name creates the set's names
// (default names for the constraints already held) when there are none; with
// names and no name given, a default name is added.  0, 1001, 1012 (more than
// 2147483647 terms), 1236 (control character in the name), 5012; on failure
// the set keeps its earlier constraints.
int qc_append_qconstr(Environment *env, QconstrSet *set, int symmetric, int linnz, int64_t qnz, double rhs,
                      char sense, const int *linind, const double *linval, const int *qrow, const int *qcol,
                      const double *qval, const char *name);
// Frees one constraint and nulls *slot (null content ignored).
void qc_free_qconstr(Environment *env, Qconstr **slot);
// Frees the set in the slot with its constraints and names and nulls the slot
// (a null slot or set is ignored).
void qc_free_qconstr_set(Environment *env, QconstrSet **slot);
// Frees the set in the slot and puts a new empty set there; 1001 (slot left
// null) when that cannot be allocated.
int qc_reset_qconstr_set(Environment *env, QconstrSet **slot);

// Body of VRNaddqconstr and the loader's appender: one constraint appended to
// the problem's set.  Its owner is the quadratically constrained optimizer; a
// build without it refuses every constraint (1811, printed).
int qc_add_qconstr(Environment *env, vrnlp *lp, int linnz, int64_t qnz, double rhs, char sense, const int *linind,
                   const double *linval, const int *qrow, const int *qcol, const double *qval, const char *name);
// Deletes the quadratic constraints begin..end of the problem with their
// names; 1200 for a range outside them.
int qc_del_qconstrs(Environment *env, vrnlp *lp, int begin, int end);
