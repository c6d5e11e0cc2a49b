// candidates_d_nnz: the candidate kernel and its drivers; double values, 64-bit positions (the reference variant).
#include "lu/candidates_impl.h"

#define LU_TRAITS luk::TraitsDNnz
#define LU_REF(name) name
#define LU_SFX(name) name##_d_nnz
#include "lu/candidates.inc"
