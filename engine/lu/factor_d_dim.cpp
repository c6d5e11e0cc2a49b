// factor_d_dim: the square factorization kernel and its driver; double values, 32-bit positions (the default variant).
#include "lu/driver_impl.h"
#include "lu/kernel_impl.h"
#include "lu/partial_impl.h"

#define LU_TRAITS luk::TraitsDDim
#define LU_REF(name) name##_d_dim
#define LU_SFX(name) name##_d_dim
#include "lu/factor.inc"
