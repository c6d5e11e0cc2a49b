// grab: global bound tightenings of a solved MIP (see grab.h).
#include "mip/driver/grab.h"

#include <algorithm>
#include <vector>

#include "mip/records/object.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

int mip_grab_global_info(Environment *env, vrnlp *lp, int64_t *numbds, int *bdind, double *bdval, char *bdtype,
                         int64_t bdspace, int64_t *bdsurplus, int64_t *numrows, double *, char *, int64_t rowspace,
                         int64_t *rowsurplus, int64_t *numnz, int64_t *, int *, double *, int64_t nzspace,
                         int64_t *nzsurplus) {
  for (int64_t *p : {numbds, bdsurplus, numrows, rowsurplus, numnz, nzsurplus})
    if (p) *p = 0;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // The searched problem: the presolved one when the problem holds presolve data.
  vrnlp *searched = lp;
  const bool presolved = lp_has_presolve_data(lp);
  if (presolved && (pre_get_presolved_problem(env, lp, &searched) || !searched)) searched = nullptr;
  const MipObject *mip = searched && searched->mip ? searched->mip->mip_object : nullptr;
  int64_t entries = 0;
  if (mip && mip->lower_bounds && mip->upper_bounds) {
    const ProblemData *d = searched->data;
    const int n = std::min(d->ncols, mip->slack_base > 0 ? mip->slack_base : d->ncols);
    std::vector<int> ind(static_cast<size_t>(std::max(lp->data->ncols, 1)));
    std::vector<double> val(ind.size());
    WorkCounter *counter = env_counter(env);
    for (int j = 0; j < n && !st; ++j) {
      const double l = mip->lower_bounds[j], u = mip->upper_bounds[j];
      for (int side = 0; side < 2 && !st; ++side) {
        const bool tighter = side == 0 ? l > d->lb[j] : u < d->ub[j];
        if (!tighter) continue;
        double v = side == 0 ? l : u;
        int column = j;
        if (presolved) {
          // The presolved column as a form over the original columns: one
          // term gives a bound on that column, several none.
          int len = 0;
          double offset = 0, one = 1.0;
          st = post_uncrush_form(env, lp, 1, &j, &one, &len, &offset, ind.data(), val.data());
          if (st) break;
          if (len != 1 || ind[0] < 0 || val[0] == 0) continue;
          column = ind[0];
          v = (v + offset) / val[0];
        }
        if (entries < bdspace) {
          if (bdind) bdind[entries] = column;
          if (bdval) bdval[entries] = v;
          if (bdtype) bdtype[entries] = side == 0 ? 'L' : 'U';
        }
        ++entries;
      }
    }
    clk_charge(counter, 3 * static_cast<uint64_t>(n));
  }
  if (st) return st;
  if (numbds) *numbds = std::min(entries, bdspace);
  if (bdsurplus) *bdsurplus = bdspace - entries;
  if (numrows) *numrows = std::min<int64_t>(0, rowspace);
  if (rowsurplus) *rowsurplus = rowspace;
  if (numnz) *numnz = std::min<int64_t>(0, nzspace);
  if (nzsurplus) *nzsurplus = nzspace;
  if (bdspace < entries || rowspace < 0 || nzspace < 0) return VRNERR_NEGATIVE_SURPLUS;
  return 0;
}
