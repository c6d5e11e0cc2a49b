// densefac_d_dim: the dense kernel; double values, 32-bit positions (the default variant).
#include "lu/densefac_impl.h"

#define LU_TRAITS luk::TraitsDDim
#define LU_DENSE_NAME lu_dense_factor_d_dim
#include "lu/densefac.inc"
