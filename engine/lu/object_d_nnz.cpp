// object_d_nnz: the factor object, its statistics and maps; double values, 64-bit positions (the reference variant).
#include "lu/object_impl.h"

int lu_count_triangular_pivots_of_variant(const LuFactor *factor);

#define LU_TRAITS luk::TraitsDNnz
#define LU_REF(name) name
#define LU_SFX(name) name##_d_nnz
#include "lu/object.inc"
