// qcdata: the quadratic constraints of a problem as the presolve and the
// bound propagation read them.  A constraint reads lin'x + sum_k q_k x_r x_c
// (sense) rhs with one triplet per quadratic term (r = c: a diagonal term).
#pragma once

#include <cstdint>

struct Qconstr {
  int32_t lin_count;     // linear terms
  int32_t quad_count;    // quadratic terms
  double rhs;            // right-hand side
  char sense;            // 'L' or 'G'
  int32_t *lin_ind;      // [lin_count] columns of the linear terms
  double *lin_val;       // [lin_count] their coefficients
  int32_t *quad_row;     // [quad_count] first column of each term
  int32_t *quad_col;     // [quad_count] second column of each term
  double *quad_val;      // [quad_count] coefficient of each term
};

// The problem's quadratic constraints (reached from its qconstrs field).
struct QconstrSet {
  int32_t count;         // constraints
  Qconstr **items;       // [count] the constraints in order
};
