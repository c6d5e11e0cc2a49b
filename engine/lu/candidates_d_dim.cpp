// candidates_d_dim: the candidate kernel and its drivers; double values, 32-bit positions.
#include "lu/candidates_impl.h"

#define LU_TRAITS luk::TraitsDDim
#define LU_REF(name) name##_d_dim
#define LU_SFX(name) name##_d_dim
#include "lu/candidates.inc"
