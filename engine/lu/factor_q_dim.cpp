// factor_q_dim: the square factorization kernel, its driver, the dependent-row search and the partial factorization;
// extended values, 32-bit positions.
#include "lu/driver_impl.h"
#include "lu/kernel_impl.h"
#include "lu/partial_impl.h"

#define LU_TRAITS luk::TraitsQDim
#define LU_REF(name) name##_q_dim
#define LU_SFX(name) name##_q_dim
#include "lu/factor.inc"
