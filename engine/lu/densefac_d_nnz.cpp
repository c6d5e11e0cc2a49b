// densefac_d_nnz: the dense kernel; double values, 64-bit positions.
#include "lu/lu_dense_impl.h"

int lu_dense_factor(Environment *env, vrnlp *lp, int s0, LuListNode **col_heads, LuListNode **row_heads,
                    int64_t *row_capacity, double tau, int64_t *used_end, int64_t *l_top, int64_t *fill,
                    double *pivotal, int64_t *active, int32_t *col_done, int32_t *row_done, int32_t *colmap,
                    int32_t *perm, int marks_only) {
  return luk::dense_factor<luk::TraitsDNnz>(env, lp, s0, col_heads, row_heads, row_capacity, tau, used_end, l_top,
                                            fill, pivotal, active, col_done, row_done, colmap, perm, marks_only);
}
