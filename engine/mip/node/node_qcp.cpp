// node_qcp: the solve of a node's QCP relaxation (see node_qcp.h).
#include "mip/node/node_qcp.h"

#include "mip/node/solve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

int qc_solve_node_qcp(Environment *env, MipObject *mip, MipHolder *holder, const char *ctype, vrnlp *node_lp,
                      double *x, double *objective, int *status) {
  *objective = 1e75;
  *status = 0;
  vrnlp *q = node_lp->node_qcp;
  if (!q) return 0;
  const int n = q->data->ncols;
  if (n <= 0) return 0;
  // Work arrays: the bounds, the indices and the bound letters.
  double *lb = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(n));
  int *ind = mem_alloc_n<int>(env, n);
  char *letters = mem_alloc_n<char>(env, 2 * static_cast<int64_t>(n));
  int st = lb && ind && letters ? 0 : VRNERR_NO_MEMORY;
  double *ub = lb ? lb + n : nullptr;
  if (!st) {
    for (int j = 0; j < n; ++j) ind[j] = j, letters[j] = 'L', letters[n + j] = 'U';
    st = lp_get_lb(env, node_lp, lb, 0, n - 1);
  }
  if (!st) st = lp_get_ub(env, node_lp, ub, 0, n - 1);
  if (!st) st = lp_chg_bounds(env, q, n, ind, letters, lb);
  if (!st) st = lp_chg_bounds(env, q, n, ind, letters + n, ub);
  mem_free(env->allocator, &lb);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &letters);
  if (st) return st;
  NodeLpFailure failure;
  mip_reset_lp_failure(&failure);
  int64_t its = 0, work = 0;
  double z = 1e75;
  q->solnstat = 0;
  st = mip_solve_node_lp(env, mip, q, holder, nullptr, ctype, 4, &failure, &its, &work, &z, x);
  if (st) return st;
  *status = q->solnstat;
  if (lp_is_optimal(q)) *objective = z;
  return 0;
}
