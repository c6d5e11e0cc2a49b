// factor_d_nnz: the square factorization kernel and its driver; double values, 64-bit positions (the reference variant).
#include "lu/driver_impl.h"
#include "lu/kernel_impl.h"
#include "lu/partial_impl.h"

#define LU_TRAITS luk::TraitsDNnz
#define LU_REF(name) name
#define LU_SFX(name) name##_d_nnz
#include "lu/factor.inc"
