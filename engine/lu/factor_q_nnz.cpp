// factor_q_nnz: the square factorization kernel, its driver, the dependent-row search and the partial factorization;
// extended values, 64-bit positions.
#include "lu/driver_impl.h"
#include "lu/kernel_impl.h"
#include "lu/partial_impl.h"

#define LU_TRAITS luk::TraitsQNnz
#define LU_REF(name) name##_q_nnz
#define LU_SFX(name) name##_q_nnz
#include "lu/factor.inc"
