// candidates_q_nnz: the candidate kernel and its drivers; extended values, 64-bit positions.
#include "lu/candidates_impl.h"

#define LU_TRAITS luk::TraitsQNnz
#define LU_REF(name) name##_q_nnz
#define LU_SFX(name) name##_q_nnz
#include "lu/candidates.inc"
