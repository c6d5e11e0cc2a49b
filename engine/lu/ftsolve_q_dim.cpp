// ftsolve_q_dim: the U row file, the U-row solve and the Forrest-Tomlin update;
// extended values, 32-bit positions.
#include "lu/update_impl.h"
#include "lu/urow_impl.h"

#define LU_TRAITS luk::TraitsQDim
#define LU_REF(name) name##_q_dim
#define LU_SFX(name) name##_q_dim
#include "lu/ftsolve.inc"
