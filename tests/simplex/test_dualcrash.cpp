// The dual crash basis on small LPs built here: a problem of 'L' and 'G'
// rows keeps its slack basis; a set-partitioning row gets the column whose
// shift leaves the row dual feasible, with the cheaper columns flipped to
// their upper bounds; of two set-partitioning rows sharing a column the
// shorter is handled; a row with an entry 2 is no set-partitioning row;
// columns of nonzero reduced cost never enter through the triangular crash;
// and small Netlib models solved by the dual from the crash reach their known
// optima.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lu/lu.h"
#include "problem/model/change_cache.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "simplex/shared/starting_basis.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// A dense LP loaded through the API and prepared for a basis builder: basis
// header, factor and a SolutionInfo for the dual simplex.
struct Prepared {
  VRNENVptr api_env = nullptr;
  VRNLPptr api_lp = nullptr;
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
  Prepared(int m, int n, const std::vector<std::vector<double>> &rows, const std::vector<char> &sense,
           const std::vector<double> &rhs, const std::vector<double> &obj, const std::vector<double> &lb,
           const std::vector<double> &ub) {
    int st = 0;
    api_env = VRNopenVIRNO(&st);
    api_lp = VRNcreateprob(api_env, &st, "crash");
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      beg.push_back(static_cast<int>(ind.size()));
      int c = 0;
      for (int i = 0; i < m; ++i)
        if (rows[i][j] != 0) {
          ind.push_back(i);
          val.push_back(rows[i][j]);
          ++c;
        }
      cnt.push_back(c);
    }
    EXPECT_EQ(VRNcopylp(api_env, api_lp, n, m, VRN_MIN, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    env = reinterpret_cast<Environment *>(api_env);
    lp = reinterpret_cast<vrnlp *>(api_lp);
    EXPECT_EQ(lp_prepare_query(env, lp), 0);
    EXPECT_EQ(lp_init_basis_header(env, lp, m, 0.01), 0);
    EXPECT_EQ(lu_alloc_factor(env, lp), 0);
    EXPECT_EQ(lp_init_solution_info(env, lp, 2), 0);
  }
  ~Prepared() {
    VRNfreeprob(api_env, &api_lp);
    VRNcloseVIRNO(&api_env);
  }
  int crash() { return opt_build_dual_crash_basis(env, lp, lp->solinfo->cstat, lp->solinfo->head); }
  int status(int j) const { return lp->solinfo->cstat[j]; }
  double dj(int j) const { return lp->solinfo->dj[j]; }
  bool basic(int j) const {
    for (int i = 0; i < lp->data->nrows; ++i)
      if (lp->solinfo->head[i] == j) return true;
    return false;
  }
};

TEST(DualCrash, InequalityRowsKeepTheSlackBasis) {
  Prepared P(2, 3, {{1, 1, 0}, {0, 1, 1}}, {'L', 'G'}, {4, 1}, {1, -2, 3}, {0, 0, -1e20}, {5, 5, 0});
  EXPECT_EQ(P.crash(), 0);
  EXPECT_EQ(P.lp->basis_header->dual_crash_pending, 1);
  const int f = P.lp->data->ncols_ext;
  EXPECT_TRUE(P.basic(f) && P.basic(f + 1));
  // The bound each cost asks for: x0 at lower (cost 1), x1 at upper (cost -2),
  // x2 with only its upper bound finite at upper.
  EXPECT_EQ(P.status(0), 0);
  EXPECT_EQ(P.status(1), 2);
  EXPECT_EQ(P.status(2), 2);
  EXPECT_DOUBLE_EQ(P.dj(1), -2.0);
}

TEST(DualCrash, SetPartitioningRowTakesTheCrossingColumn) {
  // x0 + x1 + x2 = 1, bounds [0, 1], costs 1 < 2 < 3: x0 flips to its upper
  // bound, the flip of x1 crosses the right-hand side, x1 becomes basic, and
  // the shift by 2 leaves x0 at upper with d < 0 and x2 at lower with d > 0.
  Prepared P(1, 3, {{1, 1, 1}}, {'E'}, {1}, {1, 2, 3}, {0, 0, 0}, {1, 1, 1});
  EXPECT_EQ(P.crash(), 0);
  EXPECT_TRUE(P.basic(1));
  EXPECT_EQ(P.status(1), 1);
  EXPECT_EQ(P.status(0), 2);
  EXPECT_EQ(P.status(2), 0);
  EXPECT_DOUBLE_EQ(P.dj(0), -1.0);
  EXPECT_DOUBLE_EQ(P.dj(1), 0.0);
  EXPECT_DOUBLE_EQ(P.dj(2), 1.0);
}

TEST(DualCrash, SharedColumnLeavesTheLongerRowToTheCrash) {
  // Row 0 (x0 + x1 = 1) is shorter than row 1 (x1 + x2 + x3 = 1) and is
  // handled first; row 1 shares x1 and is skipped, so only a column of zero
  // reduced cost or an artificial column covers it.
  Prepared P(2, 4, {{1, 1, 0, 0}, {0, 1, 1, 1}}, {'E', 'E'}, {1, 1}, {1, 2, 4, 5}, {0, 0, 0, 0}, {1, 1, 1, 1});
  EXPECT_EQ(P.crash(), 0);
  // Row 0: R = 0 < 1; x0 (d = 1) flips to its upper bound (R = 1) and the
  // flip of x1 (d = 2) crosses: x1 is basic and the shift by 2 gives x0 d = -1.
  EXPECT_TRUE(P.basic(1));
  EXPECT_EQ(P.status(0), 2);
  EXPECT_DOUBLE_EQ(P.dj(0), -1.0);
  // Row 1 got no structural column: x2 and x3 keep their nonzero costs.
  EXPECT_FALSE(P.basic(2));
  EXPECT_FALSE(P.basic(3));
  EXPECT_DOUBLE_EQ(P.dj(2), 4.0);
  EXPECT_DOUBLE_EQ(P.dj(3), 5.0);
  EXPECT_GE(P.lp->data->ncols_total, P.lp->data->nlogical_end + 1) << "an artificial column covers row 1";
}

TEST(DualCrash, EntryTwoIsNoSetPartitioningRowAndCostlyColumnsStayOut) {
  // x0 + 2 x1 = 2 is no set-partitioning row: no shift, so both columns keep
  // their nonzero reduced costs and cannot enter; x2 (cost 0) covers row 1.
  Prepared P(2, 3, {{1, 2, 0}, {0, 0, 1}}, {'E', 'E'}, {2, 1}, {1, 2, 0}, {0, 0, 0}, {3, 3, 3});
  EXPECT_EQ(P.crash(), 0);
  EXPECT_DOUBLE_EQ(P.dj(0), 1.0);
  EXPECT_DOUBLE_EQ(P.dj(1), 2.0);
  EXPECT_FALSE(P.basic(0));
  EXPECT_FALSE(P.basic(1));
  EXPECT_TRUE(P.basic(2));
  EXPECT_EQ(P.lp->data->ncols_total, P.lp->data->nlogical_end + 1) << "row 0 takes an artificial column";
}

TEST(DualCrash, DualSimplexFromTheCrashReachesKnownOptima) {
  for (const char *name : {"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2", "sc105", "recipe", "stocfor1"}) {
    double expected = 0;
    if (!vtest::known_optimum("netlib", name, &expected)) continue;
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    VRNLPptr lp = VRNcreateprob(env, &st, name);
    ASSERT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model(std::string("netlib/") + name + ".mps.gz").c_str(), nullptr),
              0);
    EXPECT_EQ(VRNdualopt(env, lp), 0);
    EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL) << name;
    double z = 0;
    VRNgetobjval(env, lp, &z);
    EXPECT_LE(std::fabs(z - expected), 1e-6 * std::max(1.0, std::fabs(expected))) << name;
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

}  // namespace
