// factor_d_nnz: the square factorization kernel and its driver; double values, 64-bit positions (the reference variant).
#include "lu/lu_driver_impl.h"
#include "lu/lu_kernel_impl.h"
#include "lu/lu_partial_impl.h"

#define LU_TRAITS luk::TraitsDNnz
#define LU_REF(name) name
#define LU_SFX(name) name##_d_nnz
#include "lu/lu_factor.inc"
