// The advanced basis from stored statuses when the start also holds primal
// values: for the primal simplex a column that the stored statuses call basic
// but the basis built leaves out keeps its start value as a superbasic when
// that lies inside its bounds (else it goes to the nearer bound), and a row
// stored basic whose logical column is left out keeps its slack the same way;
// for the dual simplex the columns keep their bound statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lu/lu.h"
#include "problem/model/change_cache.h"
#include "problem/model/problem_record.h"
#include "problem/model/superbasics.h"
#include "runtime/env.h"
#include "simplex/shared/fixed_columns.h"
#include "simplex/shared/starting_basis.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr double INF = 1e20;

// min -x0 - 2 x1 - x2,  r0: x0 + x1 + x2 <= 10,  x0, x1 in [0, 5], x2 >= 0.
// Optimum -15 (x1 = 5 and the remaining 5 on x0 or x2).
const vtest::DenseLp kRow = {"row", VRN_MIN, {-1, -2, -1}, {0, 0, 0}, {5, 5, INF},
                             {{1, 1, 1}}, "L", {10}, {}, 1, -15.0};

struct Built {
  vtest::LoadedLp L{kRow, true};
  vrnlp *lp() const { return reinterpret_cast<vrnlp *>(L.lp); }
  Environment *env() const { return reinterpret_cast<Environment *>(L.env); }
};

// The records a basis builder works on (the simplex makes them before it asks
// for a basis), then the advanced basis itself.
void build(Built &b, int method) {
  Environment *env = b.env();
  vrnlp *lp = b.lp();
  ASSERT_EQ(lp_prepare_query(env, lp), 0);
  ASSERT_EQ(lp_init_basis_header(env, lp, lp->data->nrows, 0.01), 0);
  ASSERT_EQ(lu_alloc_factor(env, lp), 0);
  ASSERT_EQ(lp_init_solution_info(env, lp, method), 0);
  ASSERT_EQ(spx_check_bounds(env, lp, lp->basis_header->colmark), 0);
  ASSERT_EQ(opt_build_advanced_basis(env, lp, lp->solinfo->cstat, lp->solinfo->head), 0);
}

// Listed value of column j in the primal superbasic list, NAN when not listed.
double listed(const vrnlp *lp, int j) {
  const SuperbasicList &l = lp->solinfo->primal_superbasics;
  const int at = spx_superbasic_find(&l, j);
  return at < 0 ? NAN : l.values[at];
}

// Stored: x0 and x1 basic and the row basic too, three basic variables for
// one row.  x0 takes the one place, so x1 and the row's slack are left out.
TEST(AdvancedBasis, PrimalStartKeepsLeftOutBasicsAtTheirStartValues) {
  struct Case {
    const char *what;
    double x1;        // start value of x1 (x0 = 1, x2 = 0)
    int status;       // x1's status in the basis built for the primal
    bool x1_listed;   // x1 in the primal superbasic list at its start value
  };
  const Case cases[] = {
      {"inside its bounds", 2.0, 3, true},
      {"at its lower bound", 0.0, 0, false},
      {"above its upper bound", 7.0, 2, false},
      {"nearer its upper bound, at it", 5.0, 2, false},
  };
  const std::vector<int> cstat = {1, 1, 0}, rstat = {1};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> x = {1.0, c.x1, 0.0};
    const double slack = 10 - 1 - c.x1;
    {
      Built b;
      ASSERT_EQ(VRNcopystart(b.L.env, b.L.lp, cstat.data(), rstat.data(), x.data(), nullptr, nullptr, nullptr), 0);
      build(b, 1);
      const vrnlp *lp = b.lp();
      const int32_t *s = lp->solinfo->cstat;
      const int logical = lp->data->ncols_ext;
      EXPECT_EQ(s[0], 1);
      EXPECT_EQ(s[1], c.status);
      EXPECT_EQ(s[2], 0);
      // The row's slack is left out of the basis at a positive start value.
      EXPECT_EQ(s[logical], 3);
      EXPECT_DOUBLE_EQ(listed(lp, logical), slack);
      if (c.x1_listed) {
        EXPECT_DOUBLE_EQ(listed(lp, 1), c.x1);
      } else {
        EXPECT_TRUE(std::isnan(listed(lp, 1)));
      }
    }
    {
      // The dual simplex gets bound statuses only.
      Built b;
      ASSERT_EQ(VRNcopystart(b.L.env, b.L.lp, cstat.data(), rstat.data(), x.data(), nullptr, nullptr, nullptr), 0);
      build(b, 2);
      const vrnlp *lp = b.lp();
      EXPECT_EQ(lp->solinfo->cstat[1], 0);
      EXPECT_EQ(lp->solinfo->cstat[lp->data->ncols_ext], 0);
      EXPECT_EQ(lp->solinfo->primal_superbasics.count, 0);
    }
    {
      // And the primal simplex ends at the optimum from that start.
      vtest::LoadedLp L(kRow, true);
      VRNsetintparam(L.env, VRN_PARAM_PREIND, 0);
      ASSERT_EQ(VRNcopystart(L.env, L.lp, cstat.data(), rstat.data(), x.data(), nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(VRNprimopt(L.env, L.lp), 0);
      EXPECT_EQ(VRNgetstat(L.env, L.lp), 1);
      double z = 0;
      EXPECT_EQ(VRNgetobjval(L.env, L.lp, &z), 0);
      EXPECT_NEAR(z, -15.0, 1e-9);
    }
  }
}

// A stored status that the current bounds cannot take: stored at its upper
// bound for a column whose upper bound is infinite.  With a primal start inside
// the bounds the column keeps its value as a superbasic; without a finite
// bound and stored at its lower bound likewise.
TEST(AdvancedBasis, PrimalStartFreesStatusesWithoutTheirBound) {
  struct Case {
    const char *what;
    std::vector<double> lb, ub;
    int stored;       // stored status of x2
    double x2;
    int status;
  };
  const Case cases[] = {
      {"at upper, upper infinite, above the lower bound", {0, 0, 0}, {5, 5, INF}, 2, 3.0, 3},
      {"at upper, upper infinite, at the lower bound", {0, 0, 0}, {5, 5, INF}, 2, 0.0, 0},
      {"at lower, lower infinite, below the upper bound", {0, 0, -INF}, {5, 5, 4}, 0, -3.0, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vtest::DenseLp t = kRow;
    t.lb = c.lb;
    t.ub = c.ub;
    Built b;
    for (int j = 0; j < 3; ++j) {
      ASSERT_EQ(VRNchgbds(b.L.env, b.L.lp, 1, &j, "L", &t.lb[j]), 0);
      ASSERT_EQ(VRNchgbds(b.L.env, b.L.lp, 1, &j, "U", &t.ub[j]), 0);
    }
    // x0 basic in the one place, x1 at its lower bound.
    const std::vector<int> cstat = {1, 0, c.stored}, rstat = {0};
    const std::vector<double> x = {10 - c.x2, 0.0, c.x2};
    ASSERT_EQ(VRNcopystart(b.L.env, b.L.lp, cstat.data(), rstat.data(), x.data(), nullptr, nullptr, nullptr), 0);
    build(b, 1);
    EXPECT_EQ(b.lp()->solinfo->cstat[2], c.status);
    if (c.status == 3) {
      EXPECT_DOUBLE_EQ(listed(b.lp(), 2), c.x2);
    }
  }
}

}  // namespace
