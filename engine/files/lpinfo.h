// lpinfo: the growable tables of the LP reader on the generated parser: the
// variable table (one entry per variable: objective coefficient, bounds, type,
// name) and three scratch lists that the grammar actions fill and empty for
// each construct (linear terms, breakpoints, quadratic terms).
//
// Every array of a table has capacity entries; entries beyond the variables
// named so far hold the values of a new variable (objective 0, bounds 0 and
// 1e20, type 'C').  Callers grow a list when its count equals its capacity,
// before storing the next item.  All tables grow to 1.2 c + 100 entries
// (2147483647 at the limit; 1012 when no growth is possible, 1001 when memory
// runs out, the capacity then unchanged).
#pragma once

#include <cstdint>

struct Allocator;
struct Environment;
struct NameSet;
struct ProblemImage;

struct VarInfo {
  int32_t count;         // variables handed over (set by the grammar actions)
  double *obj;           // [capacity] objective coefficient per variable
  double *lb;            // [capacity] lower bound per variable
  double *ub;            // [capacity] upper bound per variable (1e20: infinite)
  char *ctype;           // [capacity] 'C', or 'B', 'I', 'S' as the actions store them
  NameSet *names;        // variable names with a hash index; entry i names variable i
  int32_t capacity;      // entries of the four arrays
};

struct LinInfo {
  int32_t count;         // terms held
  int32_t *ind;          // [capacity] variable index per term
  double *val;           // [capacity] coefficient per term
  int32_t capacity;      // entries of the arrays
};

struct PwlInfo {
  int32_t count;         // breakpoints held
  double *x;             // [capacity] abscissas
  double *y;             // [capacity] ordinates
  int32_t capacity;      // entries of the arrays
};

struct QuadInfo {
  int32_t count;         // terms held
  int32_t *ind1;         // [capacity] first variable of each term
  int32_t *ind2;         // [capacity] second variable (equal for a square)
  double *val;           // [capacity] coefficient of each term
  int32_t capacity;      // entries of the arrays
};

// A new variable table (capacity below 1 taken as 1; names with default
// letter '?', a hash index, steps 60000 and 1020000, proportional growth), or
// null with *status 1001 (or the name set's status), nothing left allocated.
VarInfo *lpf_new_var_info(Environment *env, int32_t capacity, int *status);
void lpf_free_var_info(Environment *env, VarInfo **table);
void lpf_grow_var_info(Environment *env, VarInfo *table, int *status);
// Hands each array (and the name set) to the destination given, the count and
// capacity to theirs (every destination may be null), frees the rest and
// nulls *table.
void lpf_release_var_info(Environment *env, VarInfo **table, int32_t *count, double **obj, double **lb, double **ub,
                          char **ctype, NameSet **names, int32_t *capacity);

LinInfo *lpf_new_lin_info(Environment *env, int32_t capacity, int *status);
void lpf_free_lin_info(Environment *env, LinInfo **table);
void lpf_reset_lin_info(LinInfo *table);
void lpf_grow_lin_info(Environment *env, LinInfo *table, int *status);

PwlInfo *lpf_new_pwl_info(Environment *env, int32_t capacity, int *status);
void lpf_free_pwl_info(Environment *env, PwlInfo **table);
void lpf_reset_pwl_info(PwlInfo *table);
void lpf_grow_pwl_info(Environment *env, PwlInfo *table, int *status);

QuadInfo *lpf_new_quad_info(Environment *env, int32_t capacity, int *status);
void lpf_free_quad_info(Environment *env, QuadInfo **table);
void lpf_reset_quad_info(QuadInfo *table);
void lpf_grow_quad_info(Environment *env, QuadInfo *table, int *status);

// The quadratic objective terms (ind1[k], ind2[k], val[k]) of a read, in the
// image's symmetric column form: (i, i, v) stays, (i, j, v) becomes (i, j, v/2)
// and (j, i, v/2).  Work arrays come from a; 0 or the status.
int lpf_quadratic_objective_image(Environment *env, Allocator *a, int64_t count, const int32_t *ind1,
                                  const int32_t *ind2, const double *val, ProblemImage *out,
                                  const char *const *colnames);
