// object_q_dim: the factor object, its statistics and maps;
// extended values, 32-bit positions.
#include "lu/object_impl.h"

#define LU_TRAITS luk::TraitsQDim
#define LU_REF(name) name##_q_dim
#define LU_SFX(name) name##_q_dim
#include "lu/object.inc"
