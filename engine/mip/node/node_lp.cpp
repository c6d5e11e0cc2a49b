// node_lp: the node relaxation problem and the rounding of integer bounds.
#include "mip/node/node_lp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "problem/problem.h"
#include "mip/records/object.h"
#include "qcp/qcp.h"
#include "qp/qp.h"
#include "runtime/runtime.h"

namespace {

// Copies the linear data (with the objective constant) of src into dst, the
// three hidden reserve parameters set to 0 for the copy.
int copy_linear(Environment *env, vrnlp *dst, const vrnlp *src) {
  LpParams *p = env->lp_params;
  const int32_t r46 = p->row_growth_reserve, r47 = p->col_growth_reserve;
  const int64_t r48 = p->nz_growth_reserve;
  p->row_growth_reserve = 0;
  p->col_growth_reserve = 0;
  p->nz_growth_reserve = 0;
  int st = lp_copy_lp_from_problem(env, dst, src, true);
  p->row_growth_reserve = r46;
  p->col_growth_reserve = r47;
  p->nz_growth_reserve = r48;
  return st;
}

// The quadratic objective of src into dst.
int copy_quadratic_objective(Environment *env, vrnlp *dst, vrnlp *src) {
  int st = 0;
  const int n = src->data->ncols;
  const int64_t nz = qp_get_num_qpnz(env, src, &st);
  if (st || nz <= 0) return st;
  auto *beg = static_cast<int64_t *>(mem_alloc_array(env, n + 1, sizeof(int64_t)));
  auto *cnt = static_cast<int32_t *>(mem_alloc_array(env, n + 1, sizeof(int32_t)));
  auto *ind = static_cast<int32_t *>(mem_alloc_array(env, nz, sizeof(int32_t)));
  auto *val = static_cast<double *>(mem_alloc_array(env, nz, sizeof(double)));
  if (!beg || !cnt || !ind || !val) {
    st = VRNERR_NO_MEMORY;
  } else {
    int64_t got = 0, surplus = 0;
    st = qp_get_quad(env, src, &got, beg, ind, val, nz, &surplus, 0, n - 1);
    if (!st) {
      for (int j = 0; j < n; ++j) cnt[j] = static_cast<int32_t>((j + 1 < n ? beg[j + 1] : got) - beg[j]);
      st = qp_copy_quad(env, dst, beg, cnt, ind, val);
    }
  }
  mem_free(env->allocator, &beg);
  mem_free(env->allocator, &cnt);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  return st;
}

int create_named(Environment *env, const char *name, vrnlp **slot) {
  int st = 0;
  *slot = lp_create_problem(env, &st, name);
  return *slot ? 0 : (st ? st : VRNERR_NO_MEMORY);
}

// Rounds the bounds of the integer columns of a built copy (unscaled).
void round_copy(Environment *env, vrnlp *copy, const char *types) {
  if (lp_is_scaled(copy)) lp_unscale_temporarily(env, copy);
  ProblemData *d = copy->data;
  mip_round_integer_bounds(env, d->lb, d->ub, types, d->ncols);
}

}  // namespace

void mip_round_integer_bounds(Environment *env, double *lower, double *upper, const char *types, int count) {
  const double t = std::max(1e-9, env->mip_params->epint);
  int moved = 0;
  for (int j = 0; j < count; ++j) {
    const char c = types[j];
    if (c == 'C' || c == 'S') continue;
    if (lower[j] > -1e20 && lower[j] != 0) {
      const double r = std::ceil(lower[j] - t);
      moved += std::fabs(r - lower[j]) > t;
      lower[j] = r;
    }
    if (upper[j] < 1e20 && upper[j] != 0) {
      const double r = std::floor(upper[j] + t);
      moved += std::fabs(r - upper[j]) > t;
      upper[j] = r;
    }
  }
  if (moved) msg_printf(env, env->channel_ptr[1], "Warning:  Non-integral bounds for integer variables rounded.\n");
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(std::max(count, 0)));
}

void mip_free_node_link(Environment *env, vrnlp *lp) {
  if (!lp || !lp->mip_aux) return;
  mem_free(env->allocator, &lp->mip_aux);
}

int mip_create_node_lp(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  lp_unscale_temporarily(env, lp);
  lp_free_relaxation(env, lp);
  const ProblemData *d = lp->data;
  const MipObject *mip = lp->mip ? lp->mip->mip_object : nullptr;
  const int strategy = mip ? mip->miqcp_strategy : env->mip_params->miqcpstrat;
  const bool qcp = lp_is_qcp(lp) != 0;
  // A quadratic objective without a term (a MIQP by its type, or whose Q
  // presolve moved out) gives a node LP: a node QP without Q would be handed to
  // the QP solver with nothing to solve it by.
  const bool quadratic = lp_has_qp_data(lp) != 0 && qp_get_num_qpnz(env, lp, nullptr) > 0;
  // QCP relaxations at the nodes (an odd strategy) keep a quadratic
  // objective beside the constraints: the barrier solves a QCP on its
  // presolved road, always, where the cone presolve takes the objective into
  // an epigraph column and cone, so that the node QCP needs none of its own.
  int st = create_named(env, "", &lp->relaxation_lp);
  vrnlp *node = lp->relaxation_lp;
  if (!st && qcp && strategy % 2 == 0) st = create_named(env, "nodeqcp", &node->node_qcp);
  if (!st && quadratic && lp_has_mip_quad_data(lp)) st = create_named(env, "indefqp", &node->indef_qp);

  if (!st) st = copy_linear(env, node, lp);
  if (!st && node->node_qcp) st = copy_linear(env, node->node_qcp, lp);
  if (!st && node->indef_qp) st = copy_linear(env, node->indef_qp, lp);
  if (!st && d->row_marks) {
    node->data->row_marks = static_cast<int32_t *>(mem_alloc_array(env, std::max(d->nrows, 1), 4));
    node->data->col_marks = static_cast<int32_t *>(mem_alloc_array(env, std::max(d->ncols_ext, 1), 4));
    if (!node->data->row_marks || !node->data->col_marks) {
      st = VRNERR_NO_MEMORY;
    } else {
      std::memcpy(node->data->row_marks, d->row_marks, static_cast<size_t>(d->nrows) * 4);
      if (d->col_marks) std::memcpy(node->data->col_marks, d->col_marks, static_cast<size_t>(d->ncols_ext) * 4);
      else std::fill(node->data->col_marks, node->data->col_marks + d->ncols_ext, 0);
    }
  }
  if (!st && d->ctype && lp->mip && lp->mip->mip_object && lp->mip->search) {
    auto *link = static_cast<NodeMipLink *>(mem_calloc(env->allocator, 1, sizeof(NodeMipLink)));
    if (!link) {
      st = VRNERR_NO_MEMORY;
    } else {
      link->column_count = node->data->ncols;
      link->state = -1;
      link->mip_object = lp->mip->mip_object;
      link->ctypes = d->ctype;
      node->mip_aux = link;
    }
  }
  // The quadratic objective that stays beside the product columns (their
  // costs are linear) is the node problem's; the indefinite-QP sub-problem
  // holds the problem's whole quadratic objective, and the node QCP of the
  // outer approximation the objective as well (so its value bounds the node).
  if (!st && quadratic) st = copy_quadratic_objective(env, node, lp);
  if (!st && quadratic && node->indef_qp) st = copy_quadratic_objective(env, node->indef_qp, lp);
  if (!st && quadratic && node->node_qcp) st = copy_quadratic_objective(env, node->node_qcp, lp);
  if (!st && qcp) st = qc_copy_qconstrs(env, strategy % 2 ? node : node->node_qcp, lp, 0);
  // The node QCP keeps the true cones: the linear rows of the disaggregated
  // cones (whose pieces live only as cuts) leave it.
  if (!st && qcp && node->node_qcp) st = qc_disagg_delete_rows(env, lp, node->node_qcp);
  if (!st && d->ctype && d->nnoncont > 0) {
    round_copy(env, node, d->ctype);
    if (qcp && strategy % 2 == 0) round_copy(env, node->node_qcp, d->ctype);
  }
  if (!st && lp->start) st = lp_transfer_basis(env, lp, node);
  if (!st) {
    node->data->objoffset = d->objoffset;
    if (qcp && strategy % 2) {
      node->probtype = LP_PROB_NODEQCP;
    } else {
      node->probtype = quadratic ? LP_PROB_NODEQP : LP_PROB_NODELP;
      if (node->node_qcp) {
        node->node_qcp->data->objoffset = d->objoffset;
        node->node_qcp->probtype = LP_PROB_NODEQCP;
        // The outer approximation's node problem keeps a quadratic objective:
        // a node QP with the cones' cuts as rows.
        if (qcp) node->probtype = quadratic ? LP_PROB_NODEQP : LP_PROB_NODELP;
      }
    }
    if (node->indef_qp) {
      node->indef_qp->data->objoffset = d->objoffset;
      node->indef_qp->probtype = LP_PROB_NODEQP;
    }
  }
  if (st) lp_free_relaxation(env, lp);
  return st;
}

// The problem's destroy path frees the node link through the problem's
// release table (problem/model/services.h).
namespace {
[[maybe_unused]] const bool kNodeLinkReleaseInstalled = [] {
  lp_release_services.free_node_link = mip_free_node_link;
  return true;
}();
}  // namespace
