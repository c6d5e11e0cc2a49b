// candidates_q_dim: the candidate kernel and its drivers; extended values, 32-bit positions.
#include "lu/candidates_impl.h"

#define LU_TRAITS luk::TraitsQDim
#define LU_REF(name) name##_q_dim
#define LU_SFX(name) name##_q_dim
#include "lu/candidates.inc"
