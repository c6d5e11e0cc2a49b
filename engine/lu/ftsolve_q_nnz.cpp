// ftsolve_q_nnz: the U row file, the U-row solve and the Forrest-Tomlin update;
// extended values, 64-bit positions.
#include "lu/update_impl.h"
#include "lu/urow_impl.h"

#define LU_TRAITS luk::TraitsQNnz
#define LU_REF(name) name##_q_nnz
#define LU_SFX(name) name##_q_nnz
#include "lu/ftsolve.inc"
