// constraints: the general-constraint store and the kind registry.
#pragma once

struct Environment;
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
// gc_free_writable_copy.
int gc_make_writable_copy(Environment *env, vrnlp *lp, vrnlp **out);
void gc_free_writable_copy(Environment *env, vrnlp *lp, vrnlp **copy_p);
