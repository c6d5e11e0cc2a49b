// Violated indicators at a node LP solution: the candidate list, the
// violation ratio, the estimates from row prices and the branching on an
// indicator column.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mip/tree/node.h"
#include "mip/node/fractional.h"
#include "mip/records/pseudocosts.h"
#include "mip/records/search_record.h"
#include "mip/branch/variable_select.h"
#include "mip/records/work_arrays.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"
#include "mip/branch/indicator_branch.h"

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

// A search record with the candidate arrays of an n-column node LP.
struct Record {
  explicit Record(int n)
      : index(static_cast<size_t>(n)), value(static_cast<size_t>(n)), down(static_cast<size_t>(n)),
        up(static_cast<size_t>(n)), flags(static_cast<size_t>(n), 0) {
    *rec = MipSearchRecord{};
    rec->max_special_count = n;
    rec->integrality_tolerance = 1e-5;
    rec->fractional_index = index.data();
    rec->fractional_value = value.data();
    rec->special_work_a = down.data();
    rec->special_work_b = up.data();
    rec->indicator_column_work = flags.data();
  }
  void release(Environment *env) { mip_work_free(env, &rec->work); }
  std::unique_ptr<MipSearchRecord> rec = std::make_unique<MipSearchRecord>();
  std::vector<int32_t> index;
  std::vector<double> value, down, up;
  std::vector<int32_t> flags;
};

// min -s - y over z, s in [0, 10], y with 2 y <= 1, z + y >= 1.5, s <= 7: the
// LP optimum is z = 1, s = 7, y = 0.5.  With z = 1 -> s <= 2 (big-M 8) and
// y = 0 -> s <= 3, y is the fractional candidate and z (at 1, not fixed) the
// indicator candidate with violation (7 - 2) / 8; y's own indicator does not
// list y again, whether the list holds y's basis position or y.
TEST(ViolatedIndicators, CandidatesBesideTheFractionalColumns) {
  Model m({0, 0, 0}, {1, 10, 1}, {{0, 1, 0, 'L', 2, 8}, {2, 1, 1, 'L', 3, 7}}, {0, -1, -1},
          {{0, 0, 2}, {1, 0, 1}, {0, 1, 0}}, "LGL", {1, 1.5, 7});
  ASSERT_EQ(VRNlpopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  Record r(3);
  const char ctype[] = "BCB";
  ASSERT_EQ(mip_collect_fractional(m.E(), m.L(), r.rec.get(), ctype, nullptr, nullptr, 0), 0);
  ASSERT_EQ(r.rec->fractional_count, 1);
  int k = -1;
  ASSERT_EQ(brn_collect_indicator_candidates(m.E(), m.L(), r.rec.get(), m.set, &k), 0);
  ASSERT_EQ(k, 1);
  EXPECT_EQ(r.rec->indicator_candidate_count, 1);
  EXPECT_EQ(r.index[1], 0);
  EXPECT_NEAR(r.value[1], 5.0 / 8.0, 1e-9);
  for (int32_t f : r.flags) EXPECT_EQ(f, 0);
  // The basis estimates of the indicator candidate are never negative.
  double down = -1, up = -1;
  ASSERT_EQ(mip_indicator_degradation_estimates(m.E(), m.L(), m.set, 1, &r.index[1],
                                                mip_work_doubles(m.E(), r.rec.get(), MIP_WORK_NODE_X, 3), 1e-5, &down,
                                                &up, r.flags.data(), r.rec.get()),
            0);
  EXPECT_GE(down, 0);
  EXPECT_GE(up, 0);
  for (int32_t f : r.flags) EXPECT_EQ(f, 0);
  // Without fractional columns nothing is listed.
  r.rec->fractional_count = 0;
  ASSERT_EQ(brn_collect_indicator_candidates(m.E(), m.L(), r.rec.get(), m.set, &k), 0);
  EXPECT_EQ(k, 0);
  r.release(m.E());
}

// The optimum of m's LP with the given bounds changed on a copy (1e75 when
// the copy is infeasible).
double optimum_with(const Model &m, const std::vector<int> &cols, const std::string &lu, const std::vector<double> &bd) {
  int st = 0;
  VRNLPptr copy = VRNcloneprob(m.env, m.lp, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(VRNchgbds(m.env, copy, static_cast<int>(cols.size()), cols.data(), lu.data(), bd.data()), 0);
  EXPECT_EQ(VRNlpopt(m.env, copy), 0);
  double z = 1e75;
  if (VRNgetstat(m.env, copy) == VRN_STAT_OPTIMAL) {
    EXPECT_EQ(VRNgetobjval(m.env, copy, &z), 0);
  }
  VRNfreeprob(m.env, &copy);
  return z;
}

// Strong branching (rule 3) tries the indicator candidates beside the
// fractional columns.  min -0.5 z - s - y - v with 2 y + 2 v <= 3 and s <= 7:
// the LP leaves v at 0.5 (y at 1) and z at 1 with s at 7, which breaks
// z = 1 -> s <= 2.  v's two branches each lose 0.5; z's down branch loses
// its 0.5, its up branch, with s <= 2, loses 5: z is the choice, down first,
// with the gains the test's own re-solves give as its estimates.
TEST(ViolatedIndicators, StrongBranchingTriesIndicatorCandidates) {
  // Columns z, s, y, v.
  Model m({0, 0, 0, 0}, {1, 10, 1, 1}, {{0, 1, 0, 'L', 2, 8}}, {-0.5, -1, -1, -1}, {{0, 0, 2, 2}}, "L", {3});
  ASSERT_EQ(VRNlpopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  double z0 = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z0), 0);
  Record r(4);
  r.rec->lp_objective = z0;
  r.rec->strong_iteration_limit = 1000;
  r.rec->mip_threads = 1;
  r.rec->word_82 = -1;
  const char ctype[] = "BCBB";
  ASSERT_EQ(mip_collect_fractional(m.E(), m.L(), r.rec.get(), ctype, nullptr, nullptr, 0), 0);
  ASSERT_EQ(r.rec->fractional_count, 1);
  int k = 0;
  ASSERT_EQ(brn_collect_indicator_candidates(m.E(), m.L(), r.rec.get(), m.set, &k), 0);
  ASSERT_EQ(k, 1);
  // The four branches as the test solves them.
  const double v_down = optimum_with(m, {3}, "U", {0}) - z0, v_up = optimum_with(m, {3}, "L", {1}) - z0;
  const double z_down = optimum_with(m, {0}, "U", {0}) - z0, z_up = optimum_with(m, {0, 1}, "LU", {1, 2}) - z0;
  ASSERT_GT(brn_score_product(z_down, z_up), brn_score_product(v_down, v_up));
  int column = -1, integral = -1;
  char direction = 0;
  double down = 0, up = 0, score = 0, value = 0;
  ASSERT_EQ(brn_strong_branch_select(m.E(), nullptr, m.L(), r.rec.get(), ctype, nullptr, m.set, &column, &direction,
                                     &down, &up, &score, &value, &integral, 1),
            0);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(integral, 0);
  EXPECT_NEAR(down, z_down, 1e-9);
  EXPECT_NEAR(up, z_up, 1e-9);
  EXPECT_EQ(direction, 'D');
  EXPECT_DOUBLE_EQ(value, 1.0);
  for (int32_t f : r.flags) EXPECT_EQ(f, 0);
  r.release(m.E());
}

// Without an optimal basis the basis estimates are 0 on both sides.
TEST(ViolatedIndicators, BasisEstimatesNeedAnOptimalBasis) {
  Model m({0, 0}, {1, 10}, {{0, 1, 0, 'L', 2, 8}}, {0, -1}, {{-10, 1}}, "L", {0});
  const double x[2] = {1, 7};
  int32_t cand = 0;
  std::vector<int32_t> work(2, 0);
  double down = -1, up = -1;
  ASSERT_EQ(mip_indicator_degradation_estimates(m.E(), m.L(), m.set, 1, &cand, x, 1e-5, &down, &up, work.data(),
                                                nullptr),
            0);
  EXPECT_EQ(down, 0);
  EXPECT_EQ(up, 0);
}

// Priorities decide between the column candidates and the indicator
// candidates: the indicator group competes only with a higher priority, or
// when there is no column candidate.
TEST(ViolatedIndicators, PriorityFilterOverBothGroups) {
  struct Case {
    std::string name;
    std::vector<int32_t> priority;      // per column
    std::vector<int32_t> candidates;    // c columns, then k indicator columns
    int c, k;
    std::vector<int32_t> want;          // the kept candidates, in order
    int want_c, want_k, want_priority;
  };
  const std::vector<Case> cases = {
      {"equal_columns_win", {1, 1, 1, 1}, {0, 1, 2}, 2, 1, {0, 1}, 2, 0, 1},
      {"indicators_higher", {1, 2, 3, 3}, {0, 1, 2, 3}, 2, 2, {2, 3}, 0, 2, 3},
      {"indicator_of_lower_priority_dropped", {0, 2, 5, 1}, {1, 2, 3}, 2, 1, {2}, 1, 0, 5},
      {"no_column_candidates", {0, 0, 4, 4}, {2, 3}, 0, 2, {2, 3}, 0, 2, 4},
      {"highest_of_each_kept", {3, 1, 3, 0}, {0, 1, 2}, 3, 0, {0, 2}, 2, 0, 3},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    Model m(std::vector<double>(t.priority.size(), 0.0), std::vector<double>(t.priority.size(), 1.0), {});
    std::vector<int32_t> cand = t.candidates;
    std::vector<double> values(cand.size()), down(cand.size()), up(cand.size());
    for (size_t i = 0; i < cand.size(); ++i) {
      values[i] = 0.1 * static_cast<double>(cand[i] + 1);
      down[i] = cand[i];
      up[i] = -cand[i];
    }
    int c = t.c, k = t.k, priority = 0;
    WorkCounter counter{};
    brn_filter_by_priority(m.L(), m.set, &k, t.priority.data(), cand.data(), values.data(), down.data(), up.data(),
                           &c, &priority, &counter);
    EXPECT_EQ(c, t.want_c);
    EXPECT_EQ(k, t.want_k);
    EXPECT_EQ(priority, t.want_priority);
    ASSERT_EQ(static_cast<size_t>(c + k), t.want.size());
    for (size_t i = 0; i < t.want.size(); ++i) {
      EXPECT_EQ(cand[i], t.want[i]);
      // The values and both estimates move with their candidate.
      EXPECT_DOUBLE_EQ(values[i], 0.1 * (t.want[i] + 1));
      EXPECT_DOUBLE_EQ(down[i], t.want[i]);
      EXPECT_DOUBLE_EQ(up[i], -t.want[i]);
    }
  }
}

// The branching distances of an indicator column grow by the violation
// ratio its two values leave; a side on which no indicator is active adds
// nothing (never a negative distance).
TEST(ViolatedIndicators, BranchingDistancesOfIndicatorColumns) {
  struct Case {
    std::string name;
    std::vector<Entry> entries;
    std::vector<double> x;
    int column;
    double want_down, want_up;
  };
  const std::vector<Case> cases = {
      // z0 = 1 -> s1 <= 2 with s1 = 5, big-M 6: at the value 1, 3 / 6.
      {"active_up", {{0, 1, 0, 'L', 2, 6}}, {0.25, 5}, 0, 0.25, 0.75 + 0.5},
      // Complemented: active at 0, where s1 >= 4 breaks by 2, big-M 4.
      {"complemented_down", {{0, 1, 1, 'G', 4, 4}}, {0.25, 2}, 0, 0.25 + 0.5, 0.75},
      // A column without indicators keeps its fractional distances.
      {"plain_column", {{0, 1, 0, 'L', 2, 6}}, {0.25, 5.5}, 1, 0.5, 0.5},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    Model m({0, 0}, {1, 10}, t.entries);
    std::vector<double> x = t.x;
    double down = 0, up = 0, f = 0;
    WorkCounter counter{};
    brn_branch_distances(m.set, x.data(), x[t.column], t.column, &down, &up, &f, 1e-5, 1e-6, &counter);
    EXPECT_NEAR(down, t.want_down, 1e-12);
    EXPECT_NEAR(up, t.want_up, 1e-12);
    EXPECT_EQ(x, t.x);  // the values are put back
  }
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
