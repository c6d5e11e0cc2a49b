// densefac_q_dim: the dense kernel; extended values, 32-bit positions.
#include "lu/densefac_impl.h"

#define LU_TRAITS luk::TraitsQDim
#define LU_DENSE_NAME lu_dense_factor_q_dim
#include "lu/densefac.inc"
