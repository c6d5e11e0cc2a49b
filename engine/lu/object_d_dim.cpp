// object_d_dim: the factor object, its statistics and maps; double values, 32-bit positions (the default variant).
#include "lu/object_impl.h"

int lu_count_triangular_pivots_of_variant(const LuFactor *factor);

#define LU_TRAITS luk::TraitsDDim
#define LU_REF(name) name##_d_dim
#define LU_SFX(name) name##_d_dim
#include "lu/object.inc"
