// optimizer_data_check: the scan of the model data an optimizer is given
// (optimizer_data_check.h).
#include "problem/optimizer_data_check.h"

#include "problem/model/api_check.h"
#include "problem/model/change_cache.h"
#include "problem/model/predicates.h"
#include "problem/model/problem_record.h"
#include "problem/quadratic/q_data.h"
#include "runtime/runtime.h"

int api_check_optimizer_data(Environment *env, vrnlp *lp) {
  if (!env || !lp || !lp_is_valid(lp) || lp_prepare_query(env, lp) != 0) return 0;
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  int st = api_check_values(env, 0, n, d->obj);
  if (!st) st = api_check_values(env, 0, m, d->rhs);
  if (!st && d->rngval)
    for (int i = 0; i < m && !st; ++i)
      if (d->sense[i] == 'R') st = api_check_values(env, i, i + 1, d->rngval);
  for (int j = 0; j < n && !st; ++j) st = api_check_values(env, d->matbeg[j], d->matbeg[j] + d->matcnt[j], d->matval);
  if (!st) st = api_check_no_nan(env, n, d->lb);
  if (!st) st = api_check_no_nan(env, n, d->ub);
  if (!st) st = api_check_values(env, 0, 1, &d->objoffset);
  // The quadratic objective: every stored coefficient of Q, column by column
  // (the values Q holds while the problem is scaled are NaN or infinite
  // exactly when the user's are).
  if (const QMatrix *q = st ? nullptr : qp_matrix_of(lp)) {
    for (int32_t t = 0; t < q->nquad && !st; ++t) {
      const int32_t j = q->list[t];
      if (q->separable) st = api_check_values(env, j, j + 1, q->diag);
      else st = api_check_values(env, q->beg[j], q->beg[j] + q->cnt[j], q->val);
    }
  }
  return st;
}
