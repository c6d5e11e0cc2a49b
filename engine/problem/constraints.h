// constraints: the general-constraint store and the kind registry.
#pragma once

struct Environment;
struct vrnchannel;
struct vrnlp;

// Registers the operation tables of the general-constraint kinds in the
// environment (array and count in the Environment); 1001 when out of memory.
int gc_register_kind_tables(Environment *env);

// Adds one indicator constraint (type 1 if, 2 only if, 3 if and only if; the
// indicator column -1 for none).
int gc_add_indicator(Environment *env, vrnlp *lp, int indvar, int complemented, int nzcnt, char sense, double rhs,
                     const int *indices, const double *values, int type, const char *name);
// Adds the piecewise-linear constraint y = f(x) through the breakpoints, with
// the slopes before the first and after the last.
int gc_add_pwl(Environment *env, vrnlp *lp, int ycol, int xcol, double slope_before, double slope_after, int count,
               const double *x, const double *y, const char *name);

// The problem a writer writes: a clone in which every general constraint other
// than indicator and piecewise-linear constraints is reformulated into rows,
// columns and SOS, or the problem itself when it holds none.  Freed with
// gc_free_reformulated_copy.
int gc_reformulated_copy(Environment *env, vrnlp *lp, vrnlp **out);
void gc_free_reformulated_copy(Environment *env, vrnlp *lp, vrnlp **copy_p);
// The LP-file section of the piecewise-linear constraints: the line "Pwl" and
// every constraint, columns named by colnames, constraints by pwlnames (null:
// p1, p2, ...), printed on channel; a failure is printed on the error channel
// and returned negated.
int gc_write_pwl_lp(Environment *env, vrnlp *lp, vrnchannel *channel, const char *const *colnames,
                    const char *const *pwlnames);

// Number of objects of one kind (1..26) in the problem: kinds 1 and 2 columns,
// 3 rows, 4 quadratic constraints, 5 SOS, 6 and above general constraints of
// that kind (6 indicator, 9 piecewise-linear); 0 for a kind outside the store
// or a problem that is not valid.  store: the problem's general-constraint store.
int gc_count_by_kind(Environment *env, vrnlp *lp, const void *store, int kind);
// One indicator constraint (which) with the space-and-surplus rule: with room 0
// the surplus is the negated linear nonzero count.  Outputs may be null.
int gc_get_indicator(Environment *env, vrnlp *lp, int *indvar, int *complemented, int *nzcnt, double *rhs,
                     char *sense, int *indices, double *values, int room, int *surplus, int *kind, int which);
