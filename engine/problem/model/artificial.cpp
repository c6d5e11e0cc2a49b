// artificial: the artificial columns of a problem (see artificial.h).
#include "problem/model/artificial.h"

#include "problem/model/problem_record.h"

int lp_add_artificial_column(vrnlp *lp, int row) {
  ProblemData *d = lp->data;
  int j = d->ncols_total;
  // One artificial column per row fits the logical arrays; refuse beyond that.
  if (j - d->ncols_ext >= d->rowspace) return -1;
  d->slackrow[j - d->ncols_ext] = row;
  d->slackcoef[j - d->ncols_ext] = 1.0;
  d->ncols_total = j + 1;
  if (lp->solinfo && lp->solinfo->cstat) lp->solinfo->cstat[j] = 0;
  return j;
}

void lp_remove_artificial_columns(vrnlp *lp) { lp->data->ncols_total = lp->data->nlogical_end; }
