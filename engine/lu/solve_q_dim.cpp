// solve_q_dim: forward, transpose and paired solves, the condition estimate and the reach counts;
// extended values, 32-bit positions.
#include "lu/btran_impl.h"
#include "lu/condition_impl.h"
#include "lu/ftran_impl.h"
#include "lu/pair_impl.h"

#define LU_TRAITS luk::TraitsQDim
#define LU_REF(name) name##_q_dim
#define LU_SFX(name) name##_q_dim
#include "lu/solve.inc"
