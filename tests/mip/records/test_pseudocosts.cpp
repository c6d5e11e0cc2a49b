// The pseudocost table: one observation at a time against the means the test
// works out itself (per-unit value gain / |distance|, the column's weight
// min(count, 1000) + 1, the 1e-4 floor), the reliability test of the trials
// and the node-level estimate that prefers this node's trial values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/records/pseudocosts.h"
#include "mip/records/search_record.h"
#include "mip/branch/variable_select.h"
#include "runtime/env.h"
#include "test_support.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// A two-column problem whose only use is the table's size.
struct Table {
  vtest::DenseModel model{1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, "L", {1}};
  PseudocostTable *t = nullptr;
  Table() { EXPECT_EQ(brn_create_pseudocosts(E(model.env), &t, L(model.lp)), 0); }
  ~Table() { brn_free_pseudocosts(E(model.env), &t); }
};

// The strong-branching record of a search record over two columns.
struct Record {
  std::vector<double> node{-1, -1}, stamp{0, 0}, down{-1, -1}, up{-1, -1};
  MipSearchRecord s{};
  Record() {
    s.reduced_cost_max = node.data();
    s.column_work = stamp.data();
    s.column_work_b = down.data();
    s.column_work_c = up.data();
    s.branch_reliability = -1;
  }
};

struct UpdateCase {
  const char *name;
  int64_t prior;          // observations of column 0 before, each of per-unit value 2
  double gain, distance;
  int cutoff, synthetic;
  bool entered;           // the column's mean and count change
  bool average;           // the table average changes too
  double per_unit;        // the entered value
};

TEST(Pseudocost, OneObservation) {
  const UpdateCase cases[] = {
      {"down, first", 0, 3, -0.5, 0, 0, true, true, 6},
      {"up, first", 0, 1, 0.25, 0, 0, true, true, 4},
      {"down, fourth", 3, 3, -0.5, 0, 0, true, true, 6},
      {"gain 0 stays at the floor", 0, 0, -0.5, 0, 0, true, true, 0},
      {"distance 1e-7 counts as 1e-5", 0, 1e-6, 1e-7, 0, 0, true, true, 0.1},
      {"distance 1e-12 enters nothing", 0, 1, 1e-12, 0, 0, false, false, 0},
      {"infeasible gain enters nothing", 0, 1e37, -0.5, 0, 0, false, false, 0},
      {"cutoff observation enters nothing", 0, 3, -0.5, 1, 0, false, false, 0},
      {"synthetic: column only", 0, 3, -0.5, 1, 1, true, false, 6},
      {"1001st weighs 1/1001", 1500, 3, -0.5, 0, 0, true, true, 6},
  };
  for (const UpdateCase &c : cases) {
    SCOPED_TRACE(c.name);
    Table tb;
    Environment *env = E(tb.model.env);
    PseudocostTable *t = tb.t;
    const bool down = c.distance < 0;
    double *mean = down ? t->down_mean : t->up_mean;
    int64_t *count = down ? t->down_count : t->up_count;
    double &avg = down ? t->down_average : t->up_average;
    int64_t &total = down ? t->down_total : t->up_total;
    // The prior observations set directly: mean 2 over `prior` of them.
    if (c.prior > 0) {
      mean[0] = 2;
      count[0] = c.prior;
      avg = 2;
      total = c.prior;
    }
    const double mean0 = mean[0], avg0 = avg;
    brn_update_pseudocost(env, t, nullptr, 0, 0, 0, c.gain, c.distance, c.cutoff, c.synthetic);
    const double n = static_cast<double>(std::min<int64_t>(c.prior, 1000));
    const double expect_mean = std::max(1e-4, (n * mean0 + c.per_unit) / (n + 1));
    const double expect_avg = std::max(1e-4, (n * avg0 + c.per_unit) / (n + 1));
    if (c.entered) {
      EXPECT_NEAR(mean[0], expect_mean, 1e-12);
      EXPECT_EQ(count[0], c.prior + 1);
      EXPECT_EQ(total, c.prior + 1);
    } else {
      EXPECT_EQ(mean[0], mean0);
      EXPECT_EQ(count[0], c.prior);
      EXPECT_EQ(total, c.prior);
    }
    EXPECT_NEAR(avg, c.average ? expect_avg : avg0, 1e-12);
    EXPECT_EQ(mean[1], 1e-4);   // the other column is untouched
  }
}

// A column never observed is estimated from the table averages; the estimate
// is the distance times the rate of the side it moves to.
TEST(Pseudocost, EstimatesUseTheAveragesUntilObserved) {
  Table tb;
  Environment *env = E(tb.model.env);
  EXPECT_NEAR(brn_pseudocost_estimate(env, tb.t, 0, -0.3), 0.3 * 1e-4, 1e-15);
  brn_update_pseudocost(env, tb.t, nullptr, 1, 0, 0, 2, -0.5, 0, 0);   // column 1: 4 per unit
  // Column 0 still takes the average, now (0 + 4) / 1.
  EXPECT_NEAR(brn_pseudocost_estimate(env, tb.t, 0, -0.25), 0.25 * 4, 1e-12);
  EXPECT_NEAR(brn_pseudocost_estimate(env, tb.t, 1, -0.25), 0.25 * 4, 1e-12);
  EXPECT_NEAR(brn_pseudocost_estimate(env, tb.t, 1, 0.5), 0.5 * 1e-4, 1e-15);
  EXPECT_EQ(brn_pseudocost_estimate(env, tb.t, 1, 0), 0);
}

// Reliable: both counts reach the threshold of the setting (-1: 1, k >= 0: k,
// -2: the dynamic value, 0 for a column whose trial values were entered at
// this node fewer than 200 nodes ago).
TEST(Pseudocost, ReliabilityThreshold) {
  struct Case {
    int64_t setting, down, up, dynamic;
    bool reliable;
  };
  const Case cases[] = {
      {-1, 1, 1, 0, true}, {-1, 1, 0, 0, false}, {-1, 0, 5, 0, false}, {4, 4, 4, 0, true},
      {4, 4, 3, 0, false}, {0, 0, 0, 0, true},   {-2, 2, 2, 3, false}, {-2, 3, 3, 3, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setting);
    Table tb;
    Record r;
    r.s.branch_reliability = c.setting;
    tb.t->down_count[0] = c.down;
    tb.t->up_count[0] = c.up;
    EXPECT_EQ(brn_pseudocost_reliable(tb.t, &r.s, 7, c.dynamic, 0), c.reliable);
  }
  // Dynamic setting: entered at this node (counter 7) with stamp 5, asked at
  // node 100: fewer than 200 nodes later, the column counts as reliable.
  Table tb;
  Record r;
  r.s.branch_reliability = -2;
  r.s.node_counter = 7;
  r.node[0] = 7;
  r.stamp[0] = 5;
  EXPECT_TRUE(brn_pseudocost_reliable(tb.t, &r.s, 100, 3, 0));
  EXPECT_FALSE(brn_pseudocost_reliable(tb.t, &r.s, 205, 3, 0));
}

// A trial observation made with the record flag keeps its per-unit value for
// this node, and the node estimate prefers it over the column's mean while
// the node counter stays.
TEST(Pseudocost, NodeEstimatePrefersThisNodesTrialValues) {
  Table tb;
  Record r;
  Environment *env = E(tb.model.env);
  r.s.node_counter = 3;
  brn_update_pseudocost(env, tb.t, nullptr, 0, 0, 0, 1, -0.5, 0, 0);     // mean 2
  brn_update_pseudocost(env, tb.t, &r.s, 0, 3, 1, 4, -0.5, 0, 0);        // trial: 8 per unit
  brn_update_pseudocost(env, tb.t, &r.s, 0, 3, 1, 3, 0.5, 0, 0);         // trial: 6 per unit
  EXPECT_NEAR(tb.t->down_mean[0], 5, 1e-12);
  EXPECT_NEAR(brn_node_pseudocost_estimate(tb.t, &r.s, 0, -0.25), 0.25 * 8, 1e-12);
  EXPECT_NEAR(brn_node_pseudocost_estimate(tb.t, &r.s, 0, 0.25), 0.25 * 6, 1e-12);
  r.s.node_counter = 4;   // a later node: the means again
  EXPECT_NEAR(brn_node_pseudocost_estimate(tb.t, &r.s, 0, -0.25), 0.25 * 5, 1e-12);
  EXPECT_NEAR(brn_node_pseudocost_estimate(tb.t, &r.s, 0, 0.25), 0.25 * 6, 1e-12);
}

}  // namespace
