// The bound tightening at a node of a nonconvex quadratic search through the
// first-order conditions of its continuous part, on min y - y² + 0 x over
// y in [0, 2] and a general integer x >= 0 (w stands for y², tied to it
// by the secant w <= 2 y, which the continuous problem leaves out).  Its
// stationarity reads 1 - 2 y = z, z the bound multiplier of y: z >= 0 only
// with y at 0, z <= 0 only with y at 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/node/kkt_tighten.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/tree/node.h"
#include "problem/mip_data/holder.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/env.h"
#include "runtime/runtime.h"
#include "search_state.h"
#include "test_support.h"

namespace {

struct Seen {
  std::vector<double> lower, upper;
  int infeasible = -1;
};
Seen g_seen;
int g_calls = 0;

void remember(const double *, const double *, const double *l, const double *u, int count, int infeasible) {
  g_seen.lower.assign(l, l + count);
  g_seen.upper.assign(u, u + count);
  g_seen.infeasible = infeasible;
}

}  // namespace

// Node boxes of (x, y) and what the conditions make of them:
// - y in [0.6, 2]: y is off its lower bound, so z <= 0, and 2 y >= 1.2 makes
//   z < 0, which holds y at its upper bound 2 (the node's own upper bound: a
//   local cut fixes it there); every KKT point of the box, (x, 2), stays.
// - y in [0.2, 0.4]: off both bounds, z = 0 asks y = 1/2 outside the box: no
//   KKT point is there and the node is infeasible, without a cut.
// - x in [0.3, 2.7]: an integer column's bounds become [1, 2]; y keeps its
//   box [0, 2], where both its KKT points 0 and 2 lie (and 1/2).
namespace {

// The model above with its record and KKT problem, searched from the MIP
// object, in *out (which the caller frees).
void make_model(Environment *env, vrnlp **out) {
  int st = 0;
  vrnlp *lp = *out = lp_create_problem(env, &st, "p");
  ASSERT_EQ(st, 0);
  ASSERT_NE(lp, nullptr);
  {
    const double obj[] = {0, 1, -1}, lb[] = {0, 0, 0}, ub[] = {1e20, 2, 4}, rhs[] = {0};
    const char sense[] = {'L'};
    const int64_t beg[] = {0, 0, 1};
    const int cnt[] = {0, 1, 1}, ind[] = {0, 0};
    const double val[] = {-2, 1};
    ASSERT_EQ(lp_copy_lp(env, lp, 3, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr),
              0);
    const char ctype[] = {'I', 'C', 'C'};
    ASSERT_EQ(mip_copy_ctypes(env, lp, ctype), 0);
  }
  miptest::prepare_search_state(env, lp);
  if (::testing::Test::HasFatalFailure()) return;
  // The record: column 2 is the product of y with itself.
  ASSERT_EQ(qc_create_mip_quad_data(env, lp), 0);
  MipQuadData *q = lp->quad_data;
  q->ncols = 2;
  q->nadded = 1;
  q->prod_nnz = 1;
  q->prod_beg = mem_alloc_n<int64_t>(env, 3);
  q->prod_cnt = mem_alloc_n<int32_t>(env, 2);
  q->prod_col = mem_alloc_n<int32_t>(env, 1);
  q->prod_ind = mem_alloc_n<int32_t>(env, 1);
  q->prod_val = mem_alloc_n<double>(env, 1);
  ASSERT_TRUE(q->prod_beg && q->prod_cnt && q->prod_col && q->prod_ind && q->prod_val);
  q->prod_beg[0] = 0;
  q->prod_beg[1] = 0;
  q->prod_beg[2] = 1;
  q->prod_cnt[0] = 0;
  q->prod_cnt[1] = 1;
  q->prod_col[0] = 2;
  q->prod_ind[0] = 1;
  q->prod_val[0] = -1;
  ASSERT_EQ(qc_build_mip_kkt_problem(env, lp), 0);
  ASSERT_NE(q->kkt, nullptr);
  lp->mip->mip_object->quad_problem = lp;
}

}  // namespace

TEST(KktNodeTightening, BoundsFromTheFirstOrderConditions) {
  vtest::TestEnv env;
  vrnlp *lp = nullptr;
  make_model(env, &lp);
  ASSERT_FALSE(HasFatalFailure());
  MipQuadData *q = lp->quad_data;
  MipObject *mip = lp->mip->mip_object;
  MipSearchRecord *search = lp->mip->search;
  vrnlp *node_lp = lp->relaxation_lp;
  ASSERT_NE(node_lp, nullptr);
  const struct {
    const char *name;
    double xl, xu, yl, yu;
    std::vector<double> lower, upper;
    int infeasible, rows_added;
  } cases[] = {
      {"y off its lower bound", 0, 3, 0.6, 2, {0, 2}, {3, 2}, 0, 1},
      {"y off both bounds", 0, 3, 0.2, 0.4, {}, {}, 1, 0},
      {"integer bounds rounded", 0.3, 2.7, 0, 2, {1, 0}, {2, 2}, 0, 0},
  };
  const int ncols = q->kkt->data->ncols;
  std::vector<double> kl(ncols), ku(ncols);
  ASSERT_EQ(lp_get_lb(env, q->kkt, kl.data(), 0, ncols - 1), 0);
  ASSERT_EQ(lp_get_ub(env, q->kkt, ku.data(), 0, ncols - 1), 0);
  mip_set_kkt_tighten_hook(remember);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int idx[] = {0, 0, 1, 1};
    const char lu[] = {'L', 'U', 'L', 'U'};
    const double bd[] = {c.xl, c.xu, c.yl, c.yu};
    ASSERT_EQ(lp_chg_bounds(env, node_lp, 4, idx, lu, bd), 0);
    const int rows = lp_get_numrows(env, node_lp);
    g_seen = Seen{};
    int infeasible = -1;
    ASSERT_EQ(mip_kkt_node_tighten(env, node_lp, mip, search, lp->data->ctype, &infeasible, 0), 0);
    EXPECT_EQ(infeasible, c.infeasible);
    EXPECT_EQ(lp_get_numrows(env, node_lp) - rows, c.rows_added);
    if (!c.infeasible) {
      ASSERT_EQ(g_seen.infeasible, 0);
      for (int j = 0; j < 2; ++j) {
        EXPECT_NEAR(g_seen.lower[j], c.lower[j], 1e-9) << j;
        EXPECT_NEAR(g_seen.upper[j], c.upper[j], 1e-9) << j;
      }
    }
    // The thread's copy of the KKT problem has its bounds back.
    ASSERT_NE(search->kkt_problem, nullptr);
    std::vector<double> l(ncols), u(ncols);
    ASSERT_EQ(lp_get_lb(env, search->kkt_problem, l.data(), 0, ncols - 1), 0);
    ASSERT_EQ(lp_get_ub(env, search->kkt_problem, u.data(), 0, ncols - 1), 0);
    EXPECT_EQ(l, kl);
    EXPECT_EQ(u, ku);
  }
  mip_set_kkt_tighten_hook(nullptr);
  // The integer column's bound multiplier is free, though x has no upper
  // bound; so is y's, with both its bounds finite.
  const int z = 2 + 2 * q->source->data->nrows;
  EXPECT_EQ(kl[z], -1e20);
  EXPECT_EQ(ku[z], 1e20);
  EXPECT_EQ(kl[z + 1], -1e20);
  EXPECT_EQ(ku[z + 1], 1e20);
  EXPECT_EQ(q->source->data->nrows, 0);
  EXPECT_EQ(q->source->data->ncols, 2);
  lp_free_problem(env, &lp);
}

// The gate at a node: a call that changed nothing leaves its bounds key on
// the node (and the node's children, which copy it), and a later node
// whose continuous column y has the same bounds is not tightened again
// whatever the integer column x does; a new bound on y, or a call that cut
// or closed its node, makes the next node run.  The steps share one node
// record, as a dive's nodes share their path.
TEST(KktNodeTightening, TheGateRunsAgainOnlyWhenItCanBite) {
  vtest::TestEnv env;
  vrnlp *lp = nullptr;
  make_model(env, &lp);
  ASSERT_FALSE(HasFatalFailure());
  MipObject *mip = lp->mip->mip_object;
  MipSearchRecord *search = lp->mip->search;
  vrnlp *node_lp = lp->relaxation_lp;
  ASSERT_NE(node_lp, nullptr);
  MipNode *node = brn_create_node(env);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->kkt_quiet_key, 0u);
  const struct {
    const char *name;
    double xl, xu, yl, yu;
    bool runs, quiet;
    int infeasible;
  } steps[] = {
      {"the first call finds nothing", 0, 3, 0, 2, true, true, 0},
      {"x branched up", 1, 3, 0, 2, false, true, 0},
      {"x branched down", 1, 1, 0, 2, false, true, 0},
      {"y off its lower bound", 1, 1, 0.6, 2, true, false, 0},
      {"after a cut the same box runs again", 1, 1, 0.6, 2, true, false, 0},
      {"y back at its box", 0, 3, 0, 2, true, true, 0},
      {"x again", 2, 3, 0, 2, false, true, 0},
      {"y off both bounds", 2, 3, 0.2, 0.4, true, false, 1},
      {"after an infeasible call", 2, 3, 0.2, 0.4, true, false, 1},
  };
  int calls = 0;
  mip_set_kkt_tighten_hook([](const double *, const double *, const double *, const double *, int, int) { ++g_calls; });
  for (const auto &c : steps) {
    SCOPED_TRACE(c.name);
    const int idx[] = {0, 0, 1, 1};
    const char lu[] = {'L', 'U', 'L', 'U'};
    const double bd[] = {c.xl, c.xu, c.yl, c.yu};
    ASSERT_EQ(lp_chg_bounds(env, node_lp, 4, idx, lu, bd), 0);
    g_calls = 0;
    int infeasible = -1;
    ASSERT_EQ(mip_kkt_gated_tighten(env, node_lp, mip, search, lp->data->ctype, node, &infeasible), 0);
    calls += g_calls;
    EXPECT_EQ(g_calls, c.runs ? 1 : 0);
    EXPECT_EQ(infeasible, c.infeasible);
    EXPECT_EQ(search->kkt_fixed > 0, c.runs && !c.quiet && !c.infeasible);
    EXPECT_EQ(node->kkt_quiet_key != 0, c.quiet);
  }
  EXPECT_EQ(calls, 6);
  // A child copies its parent's key: quiet parent, integer move, no call.
  {
    const int idx[] = {0, 0, 1, 1};
    const char lu[] = {'L', 'U', 'L', 'U'};
    const double bd[] = {0, 3, 0, 2};
    ASSERT_EQ(lp_chg_bounds(env, node_lp, 4, idx, lu, bd), 0);
    int infeasible = -1;
    ASSERT_EQ(mip_kkt_gated_tighten(env, node_lp, mip, search, lp->data->ctype, node, &infeasible), 0);
    ASSERT_NE(node->kkt_quiet_key, 0u);
    MipNode *child = brn_create_node(env);
    ASSERT_NE(child, nullptr);
    brn_copy_node(child, node);
    const double up[] = {2};
    const int col[] = {0};
    const char l[] = {'L'};
    ASSERT_EQ(lp_chg_bounds(env, node_lp, 1, col, l, up), 0);
    g_calls = 0;
    ASSERT_EQ(mip_kkt_gated_tighten(env, node_lp, mip, search, lp->data->ctype, child, &infeasible), 0);
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(infeasible, 0);
    brn_free_node(env, &child);
  }
  mip_set_kkt_tighten_hook(nullptr);
  brn_free_node(env, &node);
  lp_free_problem(env, &lp);
}
