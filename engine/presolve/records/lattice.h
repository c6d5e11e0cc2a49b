// lattice: the lattice records of the mixed-integer presolve, one (step,
// offset) pair per column saying that every feasible value of the column is
// offset plus an integer multiple of step, and the rewrite of rows into the
// lattice variables for the cut generators.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;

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
// The lattice record: one (step, offset) pair per column;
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
// The var-GCD record of the columns of the problem (null when none is made).
int pre_create_vargcd_record(Environment *env, vrnlp *lp, VarGcdRecord **out);
