// Reduced-cost fixing in the tree search: the root LP leaves reduced-cost
// records (also when no cut round runs), each better incumbent fixes the
// columns whose record reaches its cutoff in the search's global bounds, and
// the node LPs solved after that carry the fixings.  A branch callback looks
// at every branched node: the node LP's bounds must lie within the global
// bounds, and a node after the first incumbent must see more columns fixed
// by the global bounds than the root did; the incumbent must hold on the
// model and reach the known optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/node/node_lp.h"
#include "mip/node/redcost_fixing.h"
#include "mip/node/solve.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/status.h"
#include "mip_check.h"
#include "search_state.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Watch {
  std::vector<double> model_lb, model_ub;   // the model's bounds (presolve is off: the same space)
  int calls = 0;
  int outside = 0;        // node LP bounds beyond the global bounds
  int first_fixed = -1;   // columns the global bounds fixed, free in the model, at the first call (the root)
  int max_fixed = 0;      // most such columns at a call after an incumbent was found
  int failed_queries = 0;
};

int watch_branch(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int, VRNDIM, int, VRNDIM, const VRNDIM *,
                 const VRNDIM *, const char *, const double *, const double *, int *action) {
  auto *w = static_cast<Watch *>(handle);
  *action = VRN_CALLBACK_DEFAULT;
  const int n = static_cast<int>(w->model_lb.size());
  std::vector<double> nlb(n), nub(n), glb(n), gub(n);
  // The bounds the node LP itself carries (what its simplex prices).
  VRNLPptr node_lp = nullptr;
  if (VRNgetcallbacknodelp(env, cbdata, wherefrom, &node_lp) || !node_lp ||
      VRNgetlb(env, node_lp, nlb.data(), 0, n - 1) || VRNgetub(env, node_lp, nub.data(), 0, n - 1) ||
      VRNgetcallbackgloballb(env, cbdata, wherefrom, glb.data(), 0, n - 1) ||
      VRNgetcallbackglobalub(env, cbdata, wherefrom, gub.data(), 0, n - 1)) {
    ++w->failed_queries;
    return 0;
  }
  ++w->calls;
  int fixed = 0;
  for (int j = 0; j < n; ++j) {
    if (nlb[j] < glb[j] - 1e-9 || nub[j] > gub[j] + 1e-9) ++w->outside;
    if (gub[j] - glb[j] < 1e-10 && w->model_ub[j] - w->model_lb[j] > 1e-10) ++fixed;
  }
  if (w->first_fixed < 0) w->first_fixed = fixed;
  double incumbent = 1e75;
  if (VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_BEST_INTEGER, &incumbent)) ++w->failed_queries;
  if (std::fabs(incumbent) < 1e74) w->max_fixed = std::max(w->max_fixed, fixed);
  return 0;
}

class RedcostFixingInTree : public ::testing::TestWithParam<const char *> {};

TEST_P(RedcostFixingInTree, NodeLpsCarryTheGlobalFixingsOfBetterIncumbents) {
  const char *model = GetParam();
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", model, &optimum));
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_NE(env, nullptr);
  // One thread, no cut rounds, no heuristics: every incumbent comes from the
  // tree, and the root's records from its LP alone.
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  VRNsetlongparam(env, VRN_PARAM_CUTPASS, -1);
  VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
  VRNLPptr lp = VRNcreateprob(env, &st, model);
  ASSERT_NE(lp, nullptr);
  const std::string file = vtest::shared_model(std::string("miplib3/") + model + ".mps.gz");
  ASSERT_EQ(VRNreadcopyprob(env, lp, file.c_str(), nullptr), 0);
  Watch w;
  const int n = VRNgetnumcols(env, lp);
  w.model_lb.resize(n);
  w.model_ub.resize(n);
  ASSERT_EQ(VRNgetlb(env, lp, w.model_lb.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetub(env, lp, w.model_ub.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNsetbranchcallbackfunc(env, watch_branch, &w), 0);
  ASSERT_EQ(VRNmipopt(env, lp), 0);
  const int stat = VRNgetstat(env, lp);
  EXPECT_TRUE(stat == MIPST_OPTIMAL || stat == MIPST_OPTIMAL_TOL) << stat;
  double z = 0;
  ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
  // Within the default relative gap of the proven optimum.
  EXPECT_NEAR(z, optimum, 1e-4 * std::max(1.0, std::fabs(optimum)));
  // The incumbent holds on the model as read.
  const std::vector<double> x = miptest::incumbent_x(env, lp);
  ASSERT_FALSE(x.empty());
  const miptest::IncumbentCheck check = miptest::check_incumbent(env, lp, x, 1e-5);
  EXPECT_TRUE(check.feasible) << check.why;
  EXPECT_EQ(w.failed_queries, 0);
  EXPECT_GT(w.calls, 0);
  EXPECT_EQ(w.outside, 0) << "node LP bounds beyond the global bounds";
  EXPECT_GT(w.max_fixed, w.first_fixed) << "no incumbent fixed a column by the root reduced-cost records";
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

INSTANTIATE_TEST_SUITE_P(Models, RedcostFixingInTree,
                         ::testing::Values("p0282", "bell5"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

// The root reduced-cost records after a search at reduced-cost fixing level
// (hidden parameter 2091) 1 or 2; presolve off, so that the records stand on
// the model's columns.
struct RecordRun {
  int status = 0;
  int64_t updates = -1;          // threshold raises of the store since it was made
  std::vector<double> thresholds;  // per column
  std::vector<int> values;
};

RecordRun run_with_records(const char *model, int level) {
  RecordRun r;
  miptest::MiplibModel m(model, [level](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_PREIND, 0);
    VRNsetintparam(e, 2091, level);
  });
  EXPECT_EQ(m.read, 0);
  if (m.read) return r;
  EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
  r.status = VRNgetstat(m.env, m.lp);
  const vrnlp *lp = reinterpret_cast<const vrnlp *>(m.lp);
  const MipObject *mip = lp->mip ? lp->mip->mip_object : nullptr;
  const RootReducedCostStore *store = mip ? mip->root_bounds : nullptr;
  EXPECT_NE(store, nullptr);
  if (!store) return r;
  const int n = VRNgetnumcols(m.env, m.lp);
  EXPECT_EQ(store->column_count, n);
  r.updates = store->update_count;
  for (int j = 0; j < n && j < store->column_count; ++j) {
    r.thresholds.push_back(store->thresholds[j]);
    r.values.push_back(store->values[j]);
  }
  return r;
}

// At level 2 the nodes of the search record what their LPs' reduced costs
// prove over the global bounds: the records are raised beyond those of the
// root (at level 1 only the root records), and every record stays valid: a
// column whose threshold lies above the optimum sits at its recorded value
// in the known optimal solution (leaving it would cost at least the
// threshold).
TEST(RootRecords, NodesRaiseValidRecordsAtLevelTwo) {
  const char *model = "blend2";
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", model, &optimum));
  const RecordRun root_only = run_with_records(model, 1);
  const RecordRun nodes = run_with_records(model, 2);
  for (const RecordRun *r : {&root_only, &nodes})
    EXPECT_TRUE(r->status == MIPST_OPTIMAL || r->status == MIPST_OPTIMAL_TOL) << r->status;
  EXPECT_GT(nodes.updates, root_only.updates) << "no node raised a record";
  miptest::MiplibModel m(model);
  ASSERT_EQ(m.read, 0);
  const std::vector<double> x = miptest::known_solution(m.env, m.lp, model);
  ASSERT_TRUE(miptest::at_known_optimum(m.env, m.lp, model, x, 1e-6));
  const double above = optimum + 1e-6 * std::max(1.0, std::fabs(optimum));
  for (const RecordRun *r : {&root_only, &nodes}) {
    ASSERT_EQ(r->thresholds.size(), x.size());
    int recorded = 0;
    for (size_t j = 0; j < x.size(); ++j) {
      if (!(r->thresholds[j] > above)) continue;
      ++recorded;
      EXPECT_NEAR(x[j], r->values[j], 1e-6) << "column " << j << " threshold " << r->thresholds[j];
    }
    EXPECT_GT(recorded, 0);
  }
}

// The node fixing on small models whose node LP, solved at an optimal basis,
// holds column 0 at its upper bound (and, in the binary models, column 2 at
// its lower bound) with a per-unit objective increase beyond the gap between
// the known optimum (by enumeration) and the LP bound, and column 1 basic.
// Those columns must be fixed at their bounds, in the minimised and in the
// maximised form (the stored reduced costs of the two forms have opposite
// signs), the basic column keeps its bounds, and every optimal point stays
// inside the node's new bounds.
TEST(NodeReducedCostFixing, FixesColumnsAtEitherBoundBeyondTheGap) {
  struct Case {
    miptest::SmallMip model;
    std::vector<double> lb_after, ub_after;  // the node bounds the fixing must leave
  };
  // Knapsack 1 2 2 <= 2 with profits 10 3 1: the LP takes column 0 whole and
  // half of column 1 (dual 1.5), so leaving column 0's upper bound costs 8.5,
  // leaving column 2's lower bound 2, against a gap of 1.5 (LP 11.5, optimum
  // 10 at (1, 0, 0)).  The integer variant: column 0 in [0, 3], row
  // x0 + 2 x1 <= 4, profits 10 3: LP 31.5 at (3, 0.5), optimum 30 at (3, 0);
  // moving column 0 one unit down costs 8.5 > 1.5, so its lower bound rises
  // to 3.
  const Case cases[] = {
      {{"binary, minimised", 1, {-10, -3, -1}, {0, 0, 0}, {1, 1, 1}, {{1, 2, 2}}, "L", {2}, "BBB"},
       {1, 0, 0},
       {1, 1, 0}},
      {{"binary, maximised", -1, {10, 3, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 2, 2}}, "L", {2}, "BBB"},
       {1, 0, 0},
       {1, 1, 0}},
      {{"integer, minimised", 1, {-10, -3, 0}, {0, 0, 0}, {3, 2, 0}, {{1, 2, 0}}, "L", {4}, "IIB"},
       {3, 0, 0},
       {3, 2, 0}},
      {{"integer, maximised", -1, {10, 3, 0}, {0, 0, 0}, {3, 2, 0}, {{1, 2, 0}}, "L", {4}, "IIB"},
       {3, 0, 0},
       {3, 2, 0}},
  };
  for (const Case &c : cases) {
    for (int method : {1, 2}) {
      SCOPED_TRACE(c.model.name + (method == 1 ? ", primal" : ", dual"));
      const miptest::SmallMip &t = c.model;
      const int n = static_cast<int>(t.obj.size());
      // The optimal points by enumeration over the integer box.
      double optimum = 0;
      bool found = false;
      std::vector<std::vector<double>> best;
      std::vector<double> x(t.lb);
      for (;;) {
        bool feasible = true;
        for (size_t i = 0; i < t.rows.size(); ++i) {
          double a = 0;
          for (int j = 0; j < n; ++j) a += t.rows[i][j] * x[j];
          if (a > t.rhs[i] + 1e-9) feasible = false;
        }
        if (feasible) {
          double v = 0;
          for (int j = 0; j < n; ++j) v += t.obj[j] * x[j];
          if (!found || t.objsen * v < t.objsen * optimum - 1e-9) {
            optimum = v;
            best.clear();
          }
          if (!found || std::fabs(v - optimum) <= 1e-9) best.push_back(x);
          found = true;
        }
        int j = 0;
        for (; j < n && x[j] >= t.ub[j]; ++j) x[j] = t.lb[j];
        if (j == n) break;
        x[j] += 1;
      }
      ASSERT_TRUE(found);
      vtest::DenseModel m(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {},
                          {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_MIPDISPLAY, 0}});
      ASSERT_EQ(VRNcopyctype(m.env, m.lp, t.ctype.c_str()), 0);
      Environment *env = reinterpret_cast<Environment *>(m.env);
      vrnlp *p = reinterpret_cast<vrnlp *>(m.lp);
      miptest::prepare_search_state(env, p);
      ASSERT_FALSE(testing::Test::HasFatalFailure());
      MipObject *mip = p->mip->mip_object;
      vrnlp *node_lp = p->relaxation_lp;
      NodeLpFailure failure;
      double z = 0;
      ASSERT_EQ(mip_solve_node_lp(env, mip, node_lp, p->mip, nullptr, p->data->ctype, method, &failure, nullptr,
                                  nullptr, &z, nullptr),
                0);
      ASSERT_EQ(node_lp->solnstat, VRN_STAT_OPTIMAL);
      // The solution record keeps, at either bound, the per-unit increase of
      // leaving it (the queries report the signed reduced cost instead).
      for (int j = 0; j < n; ++j) {
        if (node_lp->solinfo->cstat[j] == 0 || node_lp->solinfo->cstat[j] == 2) {
          EXPECT_GE(node_lp->solinfo->dj[j], -1e-9) << "column " << j;
        }
      }
      // The node LP works in the minimised form, as the search's cutoff does.
      const double gap = t.objsen * optimum - z;
      ASSERT_GT(gap, 1e-6) << "the LP bound must lie below the optimum";
      ASSERT_EQ(brn_fix_by_node_reduced_costs(env, node_lp, mip, nullptr, p->data->ctype, p->mip, gap), 0);
      VRNLPptr node = reinterpret_cast<VRNLPptr>(node_lp);
      std::vector<double> lb(n), ub(n);
      ASSERT_EQ(VRNgetlb(m.env, node, lb.data(), 0, n - 1), 0);
      ASSERT_EQ(VRNgetub(m.env, node, ub.data(), 0, n - 1), 0);
      for (int j = 0; j < n; ++j) {
        EXPECT_NEAR(lb[j], c.lb_after[j], 1e-9) << "column " << j;
        EXPECT_NEAR(ub[j], c.ub_after[j], 1e-9) << "column " << j;
      }
      for (const std::vector<double> &o : best)
        for (int j = 0; j < n; ++j)
          EXPECT_TRUE(o[j] >= lb[j] - 1e-9 && o[j] <= ub[j] + 1e-9) << "optimum cut off at column " << j;
    }
  }
}

}  // namespace
