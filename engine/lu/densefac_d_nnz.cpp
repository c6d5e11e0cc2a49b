// densefac_d_nnz: the dense kernel; double values, 64-bit positions (the reference variant).
#include "lu/densefac_impl.h"

#define LU_TRAITS luk::TraitsDNnz
#define LU_DENSE_NAME lu_dense_factor
#include "lu/densefac.inc"
