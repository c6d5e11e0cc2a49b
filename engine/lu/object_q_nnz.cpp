// object_q_nnz: the factor object, its statistics and maps;
// extended values, 64-bit positions.
#include "lu/object_impl.h"

#define LU_TRAITS luk::TraitsQNnz
#define LU_REF(name) name##_q_nnz
#define LU_SFX(name) name##_q_nnz
#include "lu/object.inc"
