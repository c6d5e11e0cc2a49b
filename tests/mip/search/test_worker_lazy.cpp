// Lazy constraints at the parallel search's workers: a knapsack over binaries
// whose conflict and weight rows are lazy (given to the problem or held by a
// lazy-constraint callback) ends at the optimum of the full model, with an
// incumbent that holds every row, on one thread and on several, in the
// deterministic and in the opportunistic parallel search.  Continuous partners
// that appear in no model row and are tied to the binaries by lazy rows only
// need those rows in the node LPs of the nodes whose binaries are fixed, the
// workers' nodes among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using miptest::SmallMip;

constexpr int kColumns = 20;

// The full model: one knapsack row of the model and the rows kept lazy, two
// more knapsack rows and conflicts x_i + x_j <= 1 between pseudo-random pairs.
// With continuous columns, each binary x_j gets a partner y_j in [0, 1] with a
// profit of its own and the lazy row y_j <= x_j: the node LP without the lazy
// rows takes every y_j at 1, so a node whose binaries are all fixed still
// needs the lazy rows in its LP to find its best point.
struct LazyKnapsack {
  SmallMip full;   // over the binaries (and the partners)
  SmallMip binaries;   // the same optimum over the binaries alone (a partner follows its binary)
  int model_rows = 1;
  int columns = kColumns;
  explicit LazyKnapsack(bool partners) {
    full = miptest::random_knapsack(kColumns, 3, 20270104);
    uint64_t seed = 977;
    auto draw = [&seed](int n) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<int>((seed >> 33) % static_cast<uint64_t>(n));
    };
    for (int k = 0; k < 40; ++k) {
      const int i = draw(kColumns), j = draw(kColumns);
      if (i == j) continue;
      std::vector<double> row(kColumns, 0.0);
      row[i] = row[j] = 1.0;
      full.rows.push_back(row);
      full.sense += 'L';
      full.rhs.push_back(1.0);
    }
    binaries = full;
    if (!partners) return;
    columns = 2 * kColumns;
    for (int j = 0; j < kColumns; ++j) {
      const double profit = 5 + draw(20);
      full.obj.push_back(profit);
      binaries.obj[j] += profit;
      full.lb.push_back(0.0);
      full.ub.push_back(1.0);
      full.ctype += 'C';
    }
    for (auto &row : full.rows) row.resize(columns, 0.0);
    for (int j = 0; j < kColumns; ++j) {
      std::vector<double> row(columns, 0.0);
      row[j] = -1.0;
      row[kColumns + j] = 1.0;
      full.rows.push_back(row);
      full.sense += 'L';
      full.rhs.push_back(0.0);
    }
  }
  // The model with the first row alone.
  SmallMip model() const {
    SmallMip t = full;
    t.rows.resize(model_rows);
    t.sense.resize(model_rows);
    t.rhs.resize(model_rows);
    return t;
  }
  // The model's optimum without the lazy rows (every partner at 1).
  double model_optimum() const {
    SmallMip t = binaries;
    t.rows.resize(model_rows);
    t.sense.resize(model_rows);
    t.rhs.resize(model_rows);
    t.obj.assign(full.obj.begin(), full.obj.begin() + kColumns);
    double partners = 0;
    for (int j = kColumns; j < columns; ++j) partners += full.obj[j];
    return miptest::binary_optimum(t) + partners;
  }
  // The lazy rows in row-wise form.
  void lazy_rows(std::vector<int> *beg, std::vector<int> *ind, std::vector<double> *val, std::vector<double> *rhs,
                 std::string *sense) const {
    beg->assign(1, 0);
    for (size_t i = model_rows; i < full.rows.size(); ++i) {
      for (int j = 0; j < columns; ++j)
        if (full.rows[i][j] != 0.0) {
          ind->push_back(j);
          val->push_back(full.rows[i][j]);
        }
      beg->push_back(static_cast<int>(ind->size()));
      rhs->push_back(full.rhs[i]);
      sense->push_back(full.sense[i]);
    }
  }
};

// A lazy-constraint callback holding the lazy rows: at a candidate (where-from
// 115) it adds the rows the point violates; with integral_only it looks only
// at points whose binaries are integral, so its rows first come at the nodes
// whose LP solution is integral, which on several threads are mostly the
// workers' nodes.
struct HiddenRows {
  int columns = 0, binaries = 0;
  bool integral_only = false;
  std::vector<int> beg, ind;
  std::vector<double> val, rhs;
  std::string sense;
  std::atomic<int> added{0}, failed{0};

  static int separate(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
    auto *t = static_cast<HiddenRows *>(handle);
    *action = 0;
    if (wherefrom != 115) return 0;
    std::vector<double> x(static_cast<size_t>(t->columns));
    if (VRNgetcallbacknodex(env, cbdata, wherefrom, x.data(), 0, t->columns - 1) != 0) {
      ++t->failed;
      return 0;
    }
    if (t->integral_only)
      for (int j = 0; j < t->binaries; ++j)
        if (std::fabs(x[j] - std::round(x[j])) > 1e-6) return 0;
    for (size_t r = 0; r < t->rhs.size(); ++r) {
      double lhs = 0;
      for (int q = t->beg[r]; q < t->beg[r + 1]; ++q) lhs += t->val[q] * x[static_cast<size_t>(t->ind[q])];
      if (lhs <= t->rhs[r] + 1e-6) continue;   // every row is a <= row
      if (VRNcutcallbackadd(env, cbdata, wherefrom, t->beg[r + 1] - t->beg[r], t->rhs[r], t->sense[r],
                            &t->ind[t->beg[r]], &t->val[t->beg[r]], 0) != 0)
        ++t->failed;
      else
        ++t->added;
    }
    return 0;
  }
};

struct WorkerCase {
  const char *name;
  int threads;
  int mode;        // VRN_PARAM_PARALLELMODE: 1 deterministic, -1 opportunistic
  int callback;    // the lazy rows come from a lazy-constraint callback: 1 at every candidate, 2 at integral ones
  int presolve;
  bool partners;   // continuous partners of the binaries, tied to them by lazy rows
};

class WorkerLazy : public ::testing::TestWithParam<WorkerCase> {};

// Each run ends optimal at the full model's optimum (known by enumeration,
// and unlike the model's own), its incumbent holds every row of the full
// model, and its bound does not pass the optimum.  On several threads the
// search runs three times; the deterministic runs repeat their node counts.
TEST_P(WorkerLazy, EndsAtTheOptimumOfTheFullModel) {
  const WorkerCase c = GetParam();
  const LazyKnapsack k(c.partners);
  const int n = k.columns;
  const double with_lazy = miptest::binary_optimum(k.binaries);
  const double without = k.model_optimum();
  ASSERT_GT(without, with_lazy + 0.5) << "the lazy rows must change the optimum";
  std::vector<int> beg, ind;
  std::vector<double> val, rhs;
  std::string sense;
  k.lazy_rows(&beg, &ind, &val, &rhs, &sense);
  const int lazy_count = static_cast<int>(rhs.size());
  const int runs = c.threads > 1 ? 3 : 1;
  int first_nodes = -1;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE(run);
    VRNENVptr env = miptest::open_plain_exact_env(c.threads);
    ASSERT_NE(env, nullptr);
    VRNsetintparam(env, VRN_PARAM_PARALLELMODE, c.mode);
    VRNsetintparam(env, VRN_PARAM_PREIND, c.presolve);
    VRNsetintparam(env, VRN_PARAM_MIPCBREDLP, 0);
    int st = 0;
    VRNLPptr lp = VRNcreateprob(env, &st, "lazyknap");
    ASSERT_TRUE(miptest::copy_small_mip(env, lp, k.model()));
    HiddenRows hidden;
    if (c.callback) {
      hidden.columns = n;
      hidden.binaries = kColumns;
      hidden.integral_only = c.callback == 2;
      hidden.beg = beg;
      hidden.ind = ind;
      hidden.val = val;
      hidden.rhs = rhs;
      hidden.sense = sense;
      ASSERT_EQ(VRNsetlazyconstraintcallbackfunc(env, &HiddenRows::separate, &hidden), 0);
    } else {
      ASSERT_EQ(VRNaddlazyconstraints(env, lp, lazy_count, static_cast<int>(ind.size()), rhs.data(), sense.data(),
                                      beg.data(), ind.data(), val.data(), nullptr),
                0);
    }
    ASSERT_EQ(VRNmipopt(env, lp), 0);
    ASSERT_EQ(VRNgetstat(env, lp), 101);
    std::vector<double> x(n, 0.0);
    ASSERT_EQ(VRNgetx(env, lp, x.data(), 0, n - 1), 0);
    double z = 0;
    for (int j = 0; j < n; ++j) {
      if (j < kColumns) {
        EXPECT_NEAR(x[j], std::round(x[j]), 1e-6) << "column " << j;
      } else {
        EXPECT_GE(x[j], -1e-6);
        EXPECT_LE(x[j], 1 + 1e-6);
      }
      z += k.full.obj[j] * x[j];
    }
    for (size_t i = 0; i < k.full.rows.size(); ++i) {
      double a = 0;
      for (int j = 0; j < n; ++j) a += k.full.rows[i][j] * x[j];
      EXPECT_LE(a, k.full.rhs[i] + 1e-6) << "row " << i << (i >= 1 ? " (lazy)" : "");
    }
    EXPECT_NEAR(z, with_lazy, 1e-5);
    double bound = 0;
    ASSERT_EQ(VRNgetbestobjval(env, lp, &bound), 0);
    EXPECT_GE(bound, with_lazy - 1e-6);
    const int nodes = VRNgetnodecnt(env, lp);
    if (run == 0) first_nodes = nodes;
    if (c.mode > 0) {
      EXPECT_EQ(nodes, first_nodes);
    }
    if (c.callback) {
      EXPECT_EQ(hidden.failed.load(), 0);
      EXPECT_GT(hidden.added.load(), 0);
    }
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerLazy,
                         ::testing::Values(WorkerCase{"rows_threads1", 1, 1, 0, 0, false},
                                           WorkerCase{"rows_threads2", 2, 1, 0, 0, false},
                                           WorkerCase{"rows_threads4", 4, 1, 0, 0, false},
                                           WorkerCase{"rows_threads4_presolve", 4, 1, 0, 1, false},
                                           WorkerCase{"rows_threads4_opportunistic", 4, -1, 0, 0, false},
                                           WorkerCase{"callback_threads2", 2, 1, 1, 0, false},
                                           WorkerCase{"callback_threads4_opportunistic", 4, -1, 1, 0, false},
                                           WorkerCase{"partners_threads4", 4, 1, 0, 0, true},
                                           WorkerCase{"partners_threads4_opportunistic", 4, -1, 0, 0, true},
                                           WorkerCase{"partners_callback_threads1", 1, 1, 1, 0, true},
                                           WorkerCase{"partners_callback_threads4", 4, 1, 1, 0, true},
                                           WorkerCase{"partners_integral_callback_threads1", 1, 1, 2, 0, true},
                                           WorkerCase{"partners_integral_callback_threads2", 2, 1, 2, 0, true},
                                           WorkerCase{"partners_integral_callback_threads4", 4, 1, 2, 0, true},
                                           WorkerCase{"partners_integral_callback_threads4_presolve", 4, 1, 2, 1,
                                                      true},
                                           WorkerCase{"partners_integral_callback_threads4_opportunistic", 4, -1,
                                                      2, 0, true}),
                         [](const ::testing::TestParamInfo<WorkerCase> &i) { return std::string(i.param.name); });

}  // namespace
