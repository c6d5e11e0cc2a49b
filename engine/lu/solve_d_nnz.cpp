// solve_d_nnz: forward, transpose and paired solves, the condition estimate and the
// reach counts; double values, 64-bit positions (the reference variant).
#include "lu/btran_impl.h"
#include "lu/condition_impl.h"
#include "lu/ftran_impl.h"
#include "lu/pair_impl.h"

#define LU_TRAITS luk::TraitsDNnz
#define LU_REF(name) name
#define LU_SFX(name) name##_d_nnz
#include "lu/solve.inc"
