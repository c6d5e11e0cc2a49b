// ftsolve_d_dim: the U row file, the U-row solve and the Forrest-Tomlin update;
// double values, 32-bit positions (the default variant).
#include "lu/update_impl.h"
#include "lu/urow_impl.h"

#define LU_TRAITS luk::TraitsDDim
#define LU_REF(name) name##_d_dim
#define LU_SFX(name) name##_d_dim
#include "lu/ftsolve.inc"
