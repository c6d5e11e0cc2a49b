// Knapsack sides of rows and column dominance: the cases of the rules, and
// brute force (a knapsack holds wherever its row side holds; a dominance pair
// always allows the exchange it claims).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/structure/dominance.h"
#include "mip/structure/knapsack_rows.h"
#include "mip/records/bound_changes.h"
#include "mip/records/node_work.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/tree/node.h"
#include "problem/model/destroy.h"
#include "mip/records/row_view.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/env.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

struct Knapsack {
  int count = 0;
  std::vector<int32_t> items, complemented;
  std::vector<double> weights;
  double capacity = 0;
};

Knapsack knapsack_of(Environment *env, const std::string &types, const std::vector<double> &lower,
                     const std::vector<double> &upper, const std::vector<double> &row, double rhs, bool negate,
                     bool equal_test, int state = 3) {
  const int n = static_cast<int>(types.size());
  std::vector<int32_t> cols;
  std::vector<double> vals;
  for (int j = 0; j < n; ++j)
    if (row[j] != 0) {
      cols.push_back(j);
      vals.push_back(row[j]);
    }
  Knapsack k;
  k.items.resize(n);
  k.complemented.resize(n);
  k.weights.resize(n);
  std::vector<double> dense(n, 0.0);
  mip_row_to_knapsack(env, nullptr, types.c_str(), lower.data(), upper.data(), rhs, n, static_cast<int>(cols.size()),
                      cols.data(), vals.data(), negate, equal_test, &state, dense.data(), &k.count, k.items.data(),
                      k.weights.data(), k.complemented.data(), &k.capacity);
  EXPECT_TRUE(std::all_of(dense.begin(), dense.end(), [](double v) { return v == 0.0; }));
  return k;
}

TEST(KnapsackRows, TheCasesOfTheRules) {
  vtest::TestEnv env;
  struct Case {
    const char *what;
    std::string types;
    std::vector<double> row, lower, upper;
    double rhs;
    bool negate, equal_test;
    int count;
    std::vector<std::pair<int, int>> items;  // (column, complemented) in order
    std::vector<double> weights;
    double capacity;
  };
  const std::vector<Case> cases = {
      {"equal weights, tested", "BBB", {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1, false, true, -1, {}, {}, 1},
      {"equal weights, not tested", "BBB", {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1, false, false, 3,
       {{0, 0}, {1, 0}, {2, 0}}, {1, 1, 1}, 1},
      {"a continuous column moves out at its lower bound", "BBC", {3, 2, 2}, {0, 0, 0}, {1, 1, 1}, 4, false, true, 2,
       {{0, 0}, {1, 0}}, {3, 2}, 4},
      {"a negative coefficient is complemented", "BB", {1, -2}, {0, 0}, {1, 1}, 0, false, true, 2,
       {{0, 0}, {1, 1}}, {1, 2}, 2},
      {"a redundant row", "BB", {5, 5}, {0, 0}, {1, 1}, 10, false, true, -1, {}, {}, 10},
      {"a binary fixed at 1 moves out", "BBB", {1, 2, 3}, {1, 0, 0}, {1, 1, 1}, 4, false, true, 2,
       {{1, 0}, {2, 0}}, {2, 3}, 3},
      {"the greater-or-equal side", "BB", {1, 1}, {0, 0}, {1, 1}, 1, true, false, 2, {{0, 1}, {1, 1}}, {1, 1}, 1},
      {"an unbounded continuous column", "BC", {1, -1}, {0, 0}, {1, 1e20}, 0, false, true, -1, {}, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Strengthening state 0: the knapsack as the extraction rules give it,
    // before the strengthener rewrites it (the brute force below covers both).
    const Knapsack k = knapsack_of(env, c.types, c.lower, c.upper, c.row, c.rhs, c.negate, c.equal_test, 0);
    ASSERT_EQ(k.count, c.count);
    if (k.count < 0) continue;
    for (int i = 0; i < k.count; ++i) {
      EXPECT_EQ(k.items[i], c.items[i].first);
      EXPECT_EQ(k.complemented[i], c.items[i].second);
      EXPECT_DOUBLE_EQ(k.weights[i], c.weights[i]);
    }
    EXPECT_DOUBLE_EQ(k.capacity, c.capacity);
  }
}

// Rows over binaries (some fixed) and continuous columns: at every binary
// point where the row side can hold, its knapsack holds.
TEST(KnapsackRows, HoldsWhereverTheRowSideHolds) {
  vtest::TestEnv env;
  std::mt19937 rng(11);
  int knapsacks = 0;
  for (int round = 0; round < 400; ++round) {
    const int nb = 2 + static_cast<int>(rng() % 9), nc = static_cast<int>(rng() % 3);
    std::string types = std::string(nb, 'B') + std::string(nc, 'C');
    std::vector<double> row(nb + nc), lower(nb + nc, 0.0), upper(nb + nc, 1.0);
    for (int j = 0; j < nb + nc; ++j) row[j] = static_cast<double>(static_cast<int>(rng() % 13) - 6);
    for (int j = 0; j < nb; ++j)
      if (rng() % 6 == 0) lower[j] = upper[j] = static_cast<double>(rng() % 2);
    for (int c = 0; c < nc; ++c) {
      lower[nb + c] = -static_cast<double>(rng() % 3);
      upper[nb + c] = static_cast<double>(rng() % 4);
    }
    const double rhs = static_cast<double>(static_cast<int>(rng() % 15) - 4);
    for (int side = 0; side < 2; ++side) {
      const Knapsack k = knapsack_of(env, types, lower, upper, row, rhs, side == 1, false);
      if (k.count < 0) continue;
      ++knapsacks;
      for (uint32_t x = 0; x < (1u << nb); ++x) {
        bool in_bounds = true;
        double act = 0;
        for (int j = 0; j < nb; ++j) {
          const double v = (x >> j) & 1;
          in_bounds = in_bounds && v >= lower[j] && v <= upper[j];
          act += row[j] * v;
        }
        if (!in_bounds) continue;
        // The continuous part at its most helpful values.
        const double s = side == 1 ? -1.0 : 1.0;
        double best = 0;
        for (int c = 0; c < nc; ++c) best += std::min(s * row[nb + c] * lower[nb + c], s * row[nb + c] * upper[nb + c]);
        if (s * act + best > s * rhs + 1e-9) continue;
        double lhs = 0;
        for (int i = 0; i < k.count; ++i) {
          const double v = (x >> k.items[i]) & 1;
          lhs += k.weights[i] * (k.complemented[i] ? 1.0 - v : v);
        }
        ASSERT_LE(lhs, k.capacity + 1e-9) << "round " << round << " side " << side << " point " << x;
      }
    }
  }
  EXPECT_GT(knapsacks, 200);
}

// ---------------------------------------------------------------------------
// Dominance

struct DomModel : vtest::DenseModel {
  MipObject *mip = nullptr;
  DomModel(const std::string &types, std::vector<double> obj, std::vector<std::vector<double>> rows,
           std::string sense, std::vector<double> rhs, std::vector<double> ub)
      : vtest::DenseModel(1, obj, std::vector<double>(types.size(), 0.0), ub, rows, sense, rhs) {
    EXPECT_EQ(VRNcopyctype(env, lp, types.c_str()), 0);
    for (int j = 0; j < static_cast<int>(types.size()); ++j) {
      const char u = 'U';
      EXPECT_EQ(VRNchgbds(env, lp, 1, &j, &u, &ub[j]), 0);
    }
    prepare();
  }
  // A change of the model frees the MIP object made from it: the tests that
  // change the model prepare a new one before they look again.
  void prepare() {
    if (!L(lp)->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(E(env), L(lp)), 0);
    }
    EXPECT_EQ(mip_prepare_mip_object(E(env), L(lp), 0, 0, nullptr), 0);
    mip = L(lp)->mip->mip_object;
    EXPECT_EQ(mip_setup_search_structures(E(env), L(lp), mip), 0);
  }
  std::vector<int> dominated_by(int j) const {
    const DominanceRecord *r = mip_dominance_record(mip);
    if (!r || r->counts[j] == 0) return {};
    return std::vector<int>(r->lists[j], r->lists[j] + r->counts[j]);
  }
};

TEST(ColumnDominance, TheCasesOfTheRules) {
  {
    // Identical columns: the cheaper one dominates the dearer one only.
    DomModel m("II", {1, 2}, {{1, 1}, {2, 2}}, "LG", {4, 1}, {3, 3});
    ASSERT_EQ(mip_find_dominated_columns(E(m.env), L(m.lp), m.mip), 0);
    EXPECT_EQ(m.dominated_by(0), std::vector<int>{1});
    EXPECT_TRUE(m.dominated_by(1).empty());
  }
  {
    // Column 0 alone in an 'L' row with a positive coefficient: no pair.
    DomModel m("II", {1, 2}, {{1, 1}, {1, 0}}, "LL", {4, 2}, {3, 3});
    ASSERT_EQ(mip_find_dominated_columns(E(m.env), L(m.lp), m.mip), 0);
    EXPECT_EQ(mip_dominance_record(m.mip), nullptr);
  }
  {
    // ... and in a 'G' row it helps.
    DomModel m("II", {1, 2}, {{1, 1}, {1, 0}}, "LG", {4, 1}, {3, 3});
    ASSERT_EQ(mip_find_dominated_columns(E(m.env), L(m.lp), m.mip), 0);
    EXPECT_EQ(m.dominated_by(0), std::vector<int>{1});
  }
  {
    // Continuous columns take no part.
    DomModel m("CI", {1, 2}, {{1, 1}}, "L", {4}, {3, 3});
    ASSERT_EQ(mip_find_dominated_columns(E(m.env), L(m.lp), m.mip), 0);
    EXPECT_EQ(mip_dominance_record(m.mip), nullptr);
  }
  {
    // A ranged row binds on both sides: no pair across it.
    DomModel m("II", {1, 2}, {{1, 2}}, "L", {4}, {3, 3});
    const int r = 0;
    const double range = -2;
    const char ranged = 'R';
    ASSERT_EQ(VRNchgsense(m.env, m.lp, 1, &r, &ranged), 0);
    ASSERT_EQ(VRNchgrngval(m.env, m.lp, 1, &r, &range), 0);
    m.prepare();
    ASSERT_EQ(mip_find_dominated_columns(E(m.env), L(m.lp), m.mip), 0);
    EXPECT_TRUE(m.dominated_by(0).empty());
  }
}

// The relation at a node: only after a down branch on the dominating column,
// the dominated one at its lower bound in the node LP and in the node's
// bound-change list; a node lower bound above it makes the node infeasible.
TEST(ColumnDominance, AtANodeAfterADownBranch) {
  // x0 dominates x1 and x2 (identical columns, cheaper); x1 has lower bound 1.
  DomModel m("III", {1, 2, 3}, {{1, 1, 1}, {2, 2, 2}}, "LG", {6, 1}, {3, 3, 3});
  const int one = 1;
  const char lower_letter = 'L';
  const double lower_value = 1;
  ASSERT_EQ(VRNchgbds(m.env, m.lp, 1, &one, &lower_letter, &lower_value), 0);
  m.prepare();
  ASSERT_EQ(mip_find_dominated_columns(E(m.env), L(m.lp), m.mip), 0);
  const DominanceRecord *rec = mip_dominance_record(m.mip);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(m.dominated_by(0), (std::vector<int>{1, 2}));
  ASSERT_EQ(m.dominated_by(1), (std::vector<int>{2}));
  Environment *env = E(m.env);
  struct Case {
    const char *name;
    char kind;
    int column;
    bool with_record;
    std::vector<double> node_lower, node_upper;
    int infeasible;
    std::vector<double> upper_after;   // the node LP's upper bounds afterwards
    std::vector<int> listed;           // columns with a 'U' entry in the node's list
  };
  const Case cases[] = {
      {"down branch on x0", 'D', 0, true, {0, 1, 0}, {1, 3, 3}, 0, {1, 1, 0}, {1, 2}},
      {"up branch on x0", 'U', 0, true, {2, 1, 0}, {3, 3, 3}, 0, {3, 3, 3}, {}},
      {"down branch on x1, which dominates x2", 'D', 1, true, {0, 1, 0}, {3, 1, 3}, 0, {3, 1, 0}, {2}},
      {"dominated columns already at their bound", 'D', 0, true, {0, 1, 0}, {1, 1, 0}, 0, {1, 1, 0}, {}},
      {"no record", 'D', 0, false, {0, 1, 0}, {1, 3, 3}, 0, {1, 3, 3}, {}},
      {"a dominated column raised above its bound", 'D', 0, true, {0, 1, 2}, {1, 3, 3}, 1, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int st = 0;
    vrnlp *node_lp = lp_clone_prob(env, L(m.lp), &st);
    ASSERT_EQ(st, 0);
    for (int j = 0; j < 3; ++j) {
      node_lp->data->lb[j] = c.node_lower[j];
      node_lp->data->ub[j] = c.node_upper[j];
    }
    MipSearchRecord search{};
    search.integrality_tolerance = 1e-5;
    ASSERT_EQ(mip_tmp_create(env, &search, 2, 3, 0), 0);
    search.changes = mip_bdchg_create(env, &st);
    ASSERT_NE(search.changes, nullptr);
    MipNode *node = brn_create_node(env);
    node->kind = c.kind;
    node->branch_column = c.column;
    int infeasible = -1;
    EXPECT_EQ(mip_apply_dominance_at_node(env, c.with_record ? rec : nullptr, L(m.lp), node_lp, node->branch_column,
                                          node->kind, &search, &infeasible),
              0);
    EXPECT_EQ(infeasible, c.infeasible);
    if (!c.infeasible) {
      EXPECT_EQ(std::vector<double>(node_lp->data->ub, node_lp->data->ub + 3), c.upper_after);
      std::vector<int> listed;
      for (int e = 0; e < search.changes->count; ++e) {
        EXPECT_EQ(search.changes->sense[e], 'U');
        EXPECT_EQ(search.changes->value[e], c.upper_after[search.changes->column[e]]);
        listed.push_back(search.changes->column[e]);
      }
      EXPECT_EQ(listed, c.listed);
    }
    // Without the pool's arrays: 1001 and no change.
    MipSearchRecord bare{};
    int bare_infeasible = -1;
    EXPECT_EQ(mip_apply_dominance_at_node(env, rec, L(m.lp), node_lp, node->branch_column, node->kind, &bare,
                                          &bare_infeasible),
              VRNERR_NO_MEMORY);
    brn_free_node(env, &node);
    mip_bdchg_free(env, &search.changes);
    mip_tmp_free(env, &search.temp_arrays);
    lp_free_problem(env, &node_lp);
  }
}

// A fractional lower bound of a dominated column rounds up: the column keeps
// its smallest integer value, 1 for a bound of 0.4.
TEST(ColumnDominance, AFractionalLowerBoundRoundsUp) {
  DomModel m("II", {1, 2}, {{1, 1}, {2, 2}}, "LG", {4, 1}, {3, 3});
  const int one = 1;
  const char lower_letter = 'L';
  const double lower_value = 0.4;
  ASSERT_EQ(VRNchgbds(m.env, m.lp, 1, &one, &lower_letter, &lower_value), 0);
  m.prepare();
  ASSERT_EQ(mip_find_dominated_columns(E(m.env), L(m.lp), m.mip), 0);
  ASSERT_EQ(m.dominated_by(0), std::vector<int>{1});
  Environment *env = E(m.env);
  int st = 0;
  vrnlp *node_lp = lp_clone_prob(env, L(m.lp), &st);
  ASSERT_EQ(st, 0);
  node_lp->data->ub[0] = 1;
  MipSearchRecord search{};
  search.integrality_tolerance = 1e-5;
  ASSERT_EQ(mip_tmp_create(env, &search, 2, 2, 0), 0);
  search.changes = mip_bdchg_create(env, &st);
  MipNode *node = brn_create_node(env);
  node->kind = 'D';
  node->branch_column = 0;
  int infeasible = -1;
  EXPECT_EQ(mip_apply_dominance_at_node(env, mip_dominance_record(m.mip), L(m.lp), node_lp, node->branch_column,
                                        node->kind, &search, &infeasible),
            0);
  EXPECT_EQ(infeasible, 0);
  EXPECT_EQ(node_lp->data->ub[1], 1);
  EXPECT_EQ(node_lp->data->lb[1], 0.4);
  brn_free_node(env, &node);
  mip_bdchg_free(env, &search.changes);
  mip_tmp_free(env, &search.temp_arrays);
  lp_free_problem(env, &node_lp);
}

// Every pair (j, k) allows its exchange: at every feasible integer point with
// x_k above its lower bound and x_j below its upper bound, moving one unit
// from x_k to x_j keeps every row and lowers the objective.
TEST(ColumnDominance, EveryPairAllowsItsExchange) {
  std::mt19937 rng(5);
  int pairs = 0;
  for (int round = 0; round < 120; ++round) {
    const int n = 3 + static_cast<int>(rng() % 4), m = 1 + static_cast<int>(rng() % 3);
    std::string types;
    std::vector<double> obj(n), ub(n);
    for (int j = 0; j < n; ++j) {
      types.push_back(rng() % 3 ? 'I' : 'B');
      ub[j] = types[j] == 'B' ? 1 : 2;
      obj[j] = static_cast<double>(rng() % 4);
    }
    std::vector<std::vector<double>> rows(m, std::vector<double>(n));
    std::string sense;
    std::vector<double> rhs;
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < n; ++j) rows[i][j] = static_cast<double>(static_cast<int>(rng() % 4) - (rng() % 3 ? 0 : 2));
      sense.push_back("LGE"[rng() % 3]);
      rhs.push_back(static_cast<double>(rng() % 5));
    }
    DomModel dm(types, obj, rows, sense, rhs, ub);
    ASSERT_EQ(mip_find_dominated_columns(E(dm.env), L(dm.lp), dm.mip), 0);
    const DominanceRecord *rec = mip_dominance_record(dm.mip);
    if (!rec) continue;
    auto feasible = [&](const std::vector<int> &x) {
      for (int i = 0; i < m; ++i) {
        double a = 0;
        for (int j = 0; j < n; ++j) a += rows[i][j] * x[j];
        if ((sense[i] == 'L' && a > rhs[i] + 1e-9) || (sense[i] == 'G' && a < rhs[i] - 1e-9) ||
            (sense[i] == 'E' && std::fabs(a - rhs[i]) > 1e-9))
          return false;
      }
      return true;
    };
    for (int j = 0; j < n; ++j) {
      for (int e = 0; e < rec->counts[j]; ++e) {
        const int k = rec->lists[j][e];
        ++pairs;
        ASSERT_LT(obj[j], obj[k]);
        std::vector<int> x(n, 0);
        for (;;) {
          if (feasible(x) && x[k] > 0 && x[j] < ub[j]) {
            std::vector<int> y = x;
            ++y[j];
            --y[k];
            ASSERT_TRUE(feasible(y)) << "round " << round << " pair " << j << ", " << k;
          }
          int c = 0;
          while (c < n && ++x[c] > ub[c]) x[c++] = 0;
          if (c == n) break;
        }
      }
    }
  }
  EXPECT_GT(pairs, 20);
}

}  // namespace
