// ftsolve_d_nnz: the U row file, the U-row solve and the Forrest-Tomlin update;
// double values, 64-bit positions (the reference variant).
#include "lu/update_impl.h"
#include "lu/urow_impl.h"

#define LU_TRAITS luk::TraitsDNnz
#define LU_REF(name) name
#define LU_SFX(name) name##_d_nnz
#include "lu/ftsolve.inc"
