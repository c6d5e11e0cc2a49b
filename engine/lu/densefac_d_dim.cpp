// densefac_d_dim: the dense kernel; double values, 32-bit positions.
#include "lu/lu_dense_impl.h"

int lu_dense_factor_d_dim(Environment *env, vrnlp *lp, int s0, LuListNode **col_heads, LuListNode **row_heads,
                          int32_t *row_capacity, double tau, int32_t *used_end, int32_t *l_top, int32_t *fill,
                          double *pivotal, int32_t *active, int32_t *col_done, int32_t *row_done,
                          int32_t *colmap, int32_t *perm, int marks_only) {
  return luk::dense_factor<luk::TraitsDDim>(env, lp, s0, col_heads, row_heads, row_capacity, tau, used_end, l_top,
                                            fill, pivotal, active, col_done, row_done, colmap, perm, marks_only);
}
