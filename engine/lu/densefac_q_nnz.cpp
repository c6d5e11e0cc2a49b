// densefac_q_nnz: the dense kernel; extended values, 64-bit positions.
#include "lu/densefac_impl.h"

#define LU_TRAITS luk::TraitsQNnz
#define LU_DENSE_NAME lu_dense_factor_q_nnz
#include "lu/densefac.inc"
