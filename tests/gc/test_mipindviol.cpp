// Violated indicators at a node LP solution: the candidate list, the
// violation ratio, the estimates from row prices and the branching on an
// indicator column.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gc/gc.h"
#include "mip/mipnode.h"
#include "mip/mipsearch.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Entry {
  int z, s, complemented;
  char sense;
  double rhs;
  double big_m;
};

// A problem over the given bounds and its set (skip flags, big-M values and
// the index by indicator column as in the presolved problem's set).
struct Model : vtest::DenseModel {
  Model(std::vector<double> lb, std::vector<double> ub, const std::vector<Entry> &entries,
        std::vector<double> obj = {}, std::vector<std::vector<double>> rows = {}, std::string sense = "",
        std::vector<double> rhs = {})
      : DenseModel(1, obj.empty() ? std::vector<double>(lb.size(), 0.0) : obj, lb, ub, rows, sense, rhs) {
    Environment *e = E();
    EXPECT_EQ(mip_create_indicator_set(e, static_cast<int>(entries.size()), &set), 0);
    for (const Entry &x : entries)
      EXPECT_EQ(mip_add_indicator_to_set(e, set, x.z, x.s, x.complemented, x.sense, x.rhs, -1, nullptr), 0);
    const size_t n = std::max<size_t>(entries.size(), 1);
    set->skip = static_cast<int32_t *>(mem_calloc(e->allocator, n, 4));
    set->big_m = static_cast<double *>(mem_calloc(e->allocator, n, sizeof(double)));
    for (size_t i = 0; i < entries.size(); ++i) set->big_m[i] = entries[i].big_m;
    EXPECT_EQ(mip_index_indicators_by_indicator_column(e, set, static_cast<int>(lb.size()), 1), 0);
    EXPECT_EQ(lp_prepare_query(e, L()), 0);
  }
  ~Model() { mip_free_indicator_set(E(), &set); }
  Environment *E() const { return reinterpret_cast<Environment *>(env); }
  vrnlp *L() const { return reinterpret_cast<vrnlp *>(lp); }
  IndicatorSet *set = nullptr;
};

TEST(ViolatedIndicators, CandidateList) {
  struct Case {
    std::string name;
    std::vector<double> lb, ub, x;
    std::vector<Entry> entries;
    std::vector<int32_t> held;          // the caller's candidates
    std::vector<int32_t> want;          // columns appended, in order
    std::vector<double> want_scores;
  };
  const std::vector<Case> cases = {
      // z = 1 -> s <= 2 at z = 0.7, s = 2.5, big-M 8: score 0.5 / 8.
      {"scored", {0, 0}, {1, 10}, {0.7, 2.5}, {{0, 1, 0, 'L', 2, 8}}, {}, {0}, {0.0625}},
      {"already_listed", {0, 0}, {1, 10}, {0.7, 2.5}, {{0, 1, 0, 'L', 2, 8}}, {0}, {}, {}},
      {"inactive", {0, 0}, {1, 10}, {0.3, 2.5}, {{0, 1, 0, 'L', 2, 8}}, {}, {}, {}},
      {"complemented", {0, 0}, {1, 10}, {0.3, 1.0}, {{0, 1, 1, 'G', 2, 2}}, {}, {0}, {0.5}},
      // A fixed indicator column counts only while the list is empty.
      {"fixed_first", {1, 0, 0, 0}, {1, 10, 1, 10}, {1, 3, 0.9, 4}, {{0, 1, 0, 'L', 2, 1}, {2, 3, 0, 'L', 2, 1}}, {},
       {0, 2}, {1, 2}},
      {"fixed_after_others", {0, 0, 1, 0}, {1, 10, 1, 10}, {0.9, 3, 1, 4}, {{0, 1, 0, 'L', 2, 1}, {2, 3, 0, 'L', 2, 1}},
       {}, {0}, {1}},
      // A fixed indicator column whose entry the bounds already imply.
      {"fixed_implied", {1, 0}, {1, 2}, {1, 3}, {{0, 1, 0, 'L', 2, 1}}, {}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Model m(c.lb, c.ub, c.entries);
    std::vector<int32_t> list(c.held);
    list.resize(c.held.size() + c.lb.size(), -1);
    std::vector<double> scores(list.size(), 0.0);
    std::vector<int32_t> flags(c.lb.size(), 0);
    int added = 0;
    double sum = 0;
    ASSERT_EQ(mip_collect_violated_indicators(m.E(), m.L(), m.set, c.x.data(), static_cast<int>(c.held.size()),
                                              static_cast<int>(list.size()), list.data(), scores.data(), flags.data(),
                                              &added, &sum),
              0);
    ASSERT_EQ(added, static_cast<int>(c.want.size()));
    for (int k = 0; k < added; ++k) {
      EXPECT_EQ(list[c.held.size() + k], c.want[k]);
      EXPECT_DOUBLE_EQ(scores[c.held.size() + k], c.want_scores[k]);
    }
    for (int32_t f : flags) EXPECT_EQ(f, 0);
  }
}

TEST(ViolatedIndicators, ViolationRatio) {
  vtest::TestEnv env;
  // Two indicators of z0, both active at 1: violations 1 and 3 over big-M 2 and 6.
  Model m({0, 0, 0}, {1, 10, 10}, {{0, 1, 0, 'L', 2, 2}, {0, 2, 0, 'G', 5, 6}, {0, 2, 1, 'G', 9, 1}});
  const double x1[3] = {0.8, 3, 2};
  EXPECT_DOUBLE_EQ(mip_indicator_violation_ratio(m.set, x1, 0, env_counter(env), 1e-6), (0.5 + 0.5) / 2);
  // At z0 = 0.2 only the complemented one is active: 7 / 1.
  const double x2[3] = {0.2, 3, 2};
  EXPECT_DOUBLE_EQ(mip_indicator_violation_ratio(m.set, x2, 0, env_counter(env), 1e-6), 7.0);
  // A column without indicators, and one whose indicators are all inactive.
  EXPECT_DOUBLE_EQ(mip_indicator_violation_ratio(m.set, x1, 1, env_counter(env), 1e-6), 0.0);
  Model k({0, 0}, {1, 10}, {{0, 1, 0, 'L', 2, 2}, {0, 1, 0, 'G', 1, 2}});
  const double x3[2] = {0.1, 3};
  EXPECT_DOUBLE_EQ(mip_indicator_violation_ratio(k.set, x3, 0, env_counter(env), 1e-6), -1.0);
}

TEST(ViolatedIndicators, BranchEstimatesFromRowPrices) {
  // min 3 z0 + 0 s1 + 2 s2 s.t. row 0: z0 + s1 >= 0, row 1: -2 z0 + s1 <= 9;
  // z0 = 1 -> s1 <= 2 violated by 1 at s1 = 3.
  Model m({0, 0}, {1, 10}, {{0, 1, 0, 'L', 2, 8}}, {3, 0}, {{1, 1}, {-2, 1}}, "GL", {0, 9});
  const double x[2] = {0.25, 3};
  const double lo[2] = {0.5, 2}, hi[2] = {4, 1};
  double down = 0, up = 0;
  WorkCounter counter{};
  mip_indicator_column_branch_estimates(nullptr, m.L(), m.set, 0, x, lo, hi, &down, &up, &counter);
  // z0: U = 3 + 1*hi0 + 2*lo1 = 11, D = 0 + 1*lo0 + 2*hi1 = 2.5;
  // s1 ('L': its down cost) D' = 0 + lo0 + lo1 = 2.5, times the violation 1, to the up side.
  EXPECT_DOUBLE_EQ(down, 0.25 * 2.5);
  EXPECT_DOUBLE_EQ(up, 0.75 * 11 + 2.5);
}

TEST(ViolatedIndicators, BranchingOnAnIndicatorColumn) {
  auto search = std::make_unique<MipSearchRecord>();
  *search = MipSearchRecord{};
  search->next_seqnum = 10;
  search->seqnum_stride = 1;
  search->lp_objective = 7;
  struct Case {
    std::string name;
    std::vector<double> lb, ub, x;
    std::vector<Entry> entries;
    int prefer;
    int want_column;  // -1: no children
  };
  const std::vector<Case> cases = {
      {"most_violated", {0, 0, 0, 0}, {1, 10, 1, 10}, {0.6, 3, 0.6, 6}, {{0, 1, 0, 'L', 2, 1}, {2, 3, 0, 'L', 2, 1}},
       1, 2},
      {"first_free", {0, 0, 0, 0}, {1, 10, 1, 10}, {0.6, 3, 0.6, 6}, {{0, 1, 0, 'L', 2, 1}, {2, 3, 0, 'L', 2, 1}}, 0,
       0},
      {"fixed_not_implied", {1, 0}, {1, 10}, {1, 3}, {{0, 1, 0, 'L', 2, 1}}, 1, 0},
      {"fixed_all_implied", {1, 0}, {1, 2}, {1, 1}, {{0, 1, 0, 'L', 2, 1}}, 1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Model m(c.lb, c.ub, c.entries);
    ChildBranch *children = nullptr;
    int capacity = 0, n = 0;
    ASSERT_EQ(mip_branch_on_indicator_column(m.E(), m.L(), search.get(), m.set, c.x.data(), c.prefer, &children,
                                             &capacity, &n),
              0);
    if (c.want_column < 0) {
      EXPECT_EQ(n, 0);
    } else {
      ASSERT_EQ(n, 2);
      EXPECT_EQ(children[0].kind, 'U');
      EXPECT_EQ(children[1].kind, 'D');
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(children[k].column, c.want_column);
        EXPECT_DOUBLE_EQ(children[k].value, 0.5);
        EXPECT_DOUBLE_EQ(children[k].objective, 7);
      }
      EXPECT_EQ(children[1].seqnum + 1, children[0].seqnum);  // the down child takes the first number
    }
    brn_free_child_branches(m.E(), &children, capacity);
  }
}

}  // namespace
