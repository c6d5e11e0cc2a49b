// solve_q_nnz: forward, transpose and paired solves, the condition estimate and the reach counts;
// extended values, 64-bit positions.
#include "lu/btran_impl.h"
#include "lu/condition_impl.h"
#include "lu/ftran_impl.h"
#include "lu/pair_impl.h"

#define LU_TRAITS luk::TraitsQNnz
#define LU_REF(name) name##_q_nnz
#define LU_SFX(name) name##_q_nnz
#include "lu/solve.inc"
