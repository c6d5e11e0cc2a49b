// solve_d_dim: forward, transpose and paired solves, the condition estimate and the
// reach counts; double values, 32-bit positions (the default variant).
#include "lu/btran_impl.h"
#include "lu/condition_impl.h"
#include "lu/ftran_impl.h"
#include "lu/pair_impl.h"

#define LU_TRAITS luk::TraitsDDim
#define LU_REF(name) name##_d_dim
#define LU_SFX(name) name##_d_dim
#include "lu/solve.inc"
