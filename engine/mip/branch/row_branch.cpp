// row_branch: the branching on a whole row (see row_branch.h).
#include "mip/branch/row_branch.h"

#include <algorithm>
#include <cmath>

#include "mip/records/bound_changes.h"
#include "mip/tree/node.h"
#include "mip/records/object.h"
#include "mip/structure/row_classes.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

double col_scale(const ProblemData *d, int j) { return d->colscale_applied ? d->colscale_applied[j] : 1.0; }

// The column types the row's branching is judged by: the MIP object's column
// types, which the GUB-link builder assigned the row by and which hold the
// implied integers the root found (a continuous column of the problem that the
// link's equality forces integral), else its extended types, else the
// problem's own.
const char *column_types(const MipObject *mip, const vrnlp *lp) {
  if (const char *t = static_cast<const char *>(mip->column_types.current)) return t;
  const char *t = static_cast<const char *>(mip->extended_types.current);
  return t ? t : lp->data->ctype;
}

}  // namespace

int brn_branch_on_row(Environment *env, vrnlp *node_lp, MipObject *mip, const double *x, ChildBranch *down_child,
                      int64_t down_seqnum, double node_objective, double value, ChildBranch *up_child,
                      int64_t up_seqnum, int row, int column, int *done) {
  *done = 0;
  MipRowCopy rc{};
  if (!mip_row_copy(mip, &rc)) return 0;
  const ProblemData *d = node_lp->data;
  const int64_t b = rc.begin[row], e = rc.end[row];
  if (e <= b) return 0;
  const char *types = column_types(mip, node_lp);
  const int q = rc.index[e - 1];
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(e - b));
  if (types && types[q] == 'I') {
    const double s = col_scale(d, q);
    double l = d->lb[q] / s, h = d->ub[q] / s;
    if (h - l > 1e-10) {
      l = std::ceil(l - 1e-10);
      h = std::floor(h + 1e-10);
    }
    if (!(h - l > 0.5)) return 0;
    double xq = 0;
    if (x) xq = x[q];
    else if (lp_get_x(env, node_lp, &xq, q, q)) xq = l;
    const double t = std::min(h - 1.0, std::max(l, std::floor(xq + 1e-10))) + 0.5;
    brn_init_child_branch(env, down_child, 'D', q, -1, down_seqnum, t, node_objective, 0.0);
    brn_init_child_branch(env, up_child, 'U', q, -1, up_seqnum, t, node_objective, 0.0);
    *done = 1;
    return 0;
  }
  // Sharing the free columns between the sides fixes each at 0 on one side:
  // a partition of the row's solutions only when every free column is binary.
  // A row with a free column of another type (a link whose linked column is
  // continuous) keeps the column dichotomy.
  int free_count = 0;
  for (int64_t p = b; p < e; ++p) {
    const int c = rc.index[p];
    if (!(d->ub[c] - d->lb[c] > 1e-10)) continue;
    if (!types || types[c] != 'B') return 0;
    ++free_count;
  }
  brn_init_child_branch(env, down_child, 'L', column, -1, down_seqnum, value, node_objective, 0.0);
  brn_init_child_branch(env, up_child, 'R', column, -1, up_seqnum, value, node_objective, 0.0);
  int st = 0;
  for (ChildBranch *child : {down_child, up_child})
    if (!child->bound_changes && !(child->bound_changes = mip_bdchg_create(env, &st))) return st;
  const int half = (free_count + 1) / 2;
  int seen = 0;
  for (int64_t p = b; p < e; ++p) {
    const int c = rc.index[p];
    if (!(d->ub[c] - d->lb[c] > 1e-10)) continue;
    ChildBranch *child = seen < half ? up_child : down_child;
    ++seen;
    if ((st = mip_bdchg_add(env, child->bound_changes, c, 'U', 'B', 0.0))) return st;
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(e - b));
  *done = 1;
  return 0;
}
