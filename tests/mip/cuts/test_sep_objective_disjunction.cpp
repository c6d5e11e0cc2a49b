// Objective-disjunction cuts on tiny binary MIPs: every cut and every bound
// fixing holds at every feasible point (enumerated), a cut cuts the LP point
// off, and nothing is done away from the global bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mip_fixture.h"
#include "miproot.h"
#include "mip/cuts/cuts.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

struct DisjCase {
  const char *name;
  int objsen;
  std::vector<double> obj;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  bool cut_expected;
  int fixed_at_zero = -1;  // a column whose up branch is infeasible, or -1
};

const DisjCase kCases[] = {
    // max 5x0 + 4x1 + 3x2, 2x0 + 3x1 + x2 <= 4: the LP takes x1 = 1/3; the
    // branches give 8 and 7 against 28/3.
    {"knapsack max", -1, {5, 4, 3}, {{2, 3, 1}}, "L", {4}, true},
    // min cover with a fractional LP optimum.
    {"cover min",
     1,
     {3, 2, 2, 3},
     {{1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}, {1, 0, 0, 1}, {1, 0, 1, 0}},
     "GGGGG",
     {1, 1, 1, 1, 1},
     false},
    // max x0 + x1, 3x0 + 2x1 <= 4, x1 >= 0.6: the LP takes x0 = 2/3, and
    // its up branch is infeasible, which fixes x0 at 0.
    {"infeasible branch", -1, {1, 1}, {{3, 2}, {0, 1}}, "LG", {4, 0.6}, false, 0},
};

std::vector<std::vector<double>> feasible_points(const DisjCase &c) {
  const size_t n = c.obj.size();
  std::vector<std::vector<double>> pts;
  for (unsigned mask = 0; mask < (1u << n); ++mask) {
    std::vector<double> x(n);
    for (size_t j = 0; j < n; ++j) x[j] = (mask >> j) & 1u;
    bool ok = true;
    for (size_t i = 0; i < c.rows.size() && ok; ++i) {
      double a = 0;
      for (size_t j = 0; j < n; ++j) a += c.rows[i][j] * x[j];
      ok = c.sense[i] == 'L' ? a <= c.rhs[i] + 1e-9 : a >= c.rhs[i] - 1e-9;
    }
    if (ok) pts.push_back(x);
  }
  return pts;
}

// The fixture's MIP in every column binary, its objective sense set and its
// MIP object prepared.
struct CaseMip : miptest::DenseMip {
  explicit CaseMip(const DisjCase &c)
      : miptest::DenseMip(std::vector<double>(c.obj.size(), 0.0), std::vector<double>(c.obj.size(), 1.0),
                          std::string(c.obj.size(), 'B').c_str(), c.rows, c.sense, c.rhs, c.obj) {
    EXPECT_EQ(VRNchgobjsen(env, lp, c.objsen), 0);
    prepare();
  }
};

class ObjectiveDisjunction : public ::testing::TestWithParam<DisjCase> {};

TEST_P(ObjectiveDisjunction, CutsAndFixingsHoldAtEveryFeasiblePoint) {
  const DisjCase &c = GetParam();
  const size_t n = c.obj.size();
  CaseMip m(c);
  Environment *env = m.environment();
  // The root LP runs on the MIP object's bounds.
  VRNLPptr relax = nullptr;
  ASSERT_NO_FATAL_FAILURE(cuttest::relaxation_on_bounds(m.env, m.lp, static_cast<int>(n), m.object()->lower_bounds,
                                                        m.object()->upper_bounds, &relax));
  ASSERT_EQ(VRNlpopt(m.env, relax), 0);
  ASSERT_EQ(VRNgetstat(m.env, relax), 1);
  std::vector<double> x(n);
  ASSERT_EQ(VRNgetx(m.env, relax, x.data(), 0, static_cast<int>(n) - 1), 0);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, relax, &z), 0);
  auto *node = reinterpret_cast<vrnlp *>(relax);
  CutPool *pool = m.object()->transformed_cuts;
  ASSERT_NE(pool, nullptr);
  int added = -1;
  int64_t nnz = -1;
  ASSERT_EQ(cut_separate_objective_disjunction(env, m.record(), m.record(), node, m.object(), nullptr, nullptr, pool, 0,
                                               10, 1000, &added, &nnz),
            0);
  // The node LP is solved again to the same value.
  ASSERT_EQ(VRNgetstat(m.env, relax), 1);
  double z2 = 0;
  ASSERT_EQ(VRNgetobjval(m.env, relax, &z2), 0);
  EXPECT_NEAR(z2, z, 1e-7);
  const auto feasible = feasible_points(c);
  ASSERT_FALSE(feasible.empty());
  for (const auto &f : feasible) {
    for (size_t j = 0; j < n; ++j) {
      EXPECT_GE(f[j], m.object()->lower_bounds[j] - 1e-9) << c.name << ": a fixing removes a feasible point";
      EXPECT_LE(f[j], m.object()->upper_bounds[j] + 1e-9) << c.name << ": a fixing removes a feasible point";
    }
  }
  if (c.fixed_at_zero >= 0) {
    EXPECT_EQ(m.object()->upper_bounds[c.fixed_at_zero], 0.0) << c.name;
  }
  CutSet *set = cut_slot_cutset(pool, 0);
  EXPECT_EQ(cut_cutset_live_count(set), added);
  if (c.cut_expected) {
    EXPECT_GE(added, 1) << c.name;
  }
  WorkCounter *wc = env_counter(env);
  for (int p = 0; p < set->count; ++p) {
    Cut *cut = nullptr;
    if (cut_cutset_get(set, p, &cut) || !cut || cut->rank < 0) continue;
    EXPECT_EQ(cut->type, CUT_OBJDISJ);
    EXPECT_GT(cut_violation(cut, x.data(), wc), 1e-6) << c.name << ": the cut does not cut the LP point off";
    for (const auto &f : feasible)
      EXPECT_LE(cut_violation(cut, f.data(), wc), 1e-7) << c.name << ": a cut removes a feasible point";
  }
  VRNfreeprob(m.env, &relax);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ObjectiveDisjunction, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DisjCase> &i) {
                           std::string s = i.param.name;
                           for (char &ch : s)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

// Node bounds tighter than the global ones: the degradations would hold for
// the node only, so no cut is made; budgets of 0 do nothing.
TEST(ObjectiveDisjunction, OnlyAtTheGlobalBounds) {
  const DisjCase &c = kCases[0];
  miptest::DenseMip m({0, 0, 0}, {1, 1, 1}, "BBB", c.rows, c.sense, c.rhs, c.obj);
  ASSERT_EQ(VRNchgobjsen(m.env, m.lp, -1), 0);
  m.prepare();
  int st = 0;
  VRNLPptr relax = VRNcloneprob(m.env, m.lp, &st);
  ASSERT_EQ(VRNchgprobtype(m.env, relax, 0), 0);
  const int j = 2;
  const char u = 'U';
  const double zero = 0;
  ASSERT_EQ(VRNchgbds(m.env, relax, 1, &j, &u, &zero), 0);
  ASSERT_EQ(VRNlpopt(m.env, relax), 0);
  CutPool *pool = m.object()->transformed_cuts;
  int added = -1;
  int64_t nnz = -1;
  auto *node = reinterpret_cast<vrnlp *>(relax);
  ASSERT_EQ(cut_separate_objective_disjunction(m.environment(), m.record(), m.record(), node, m.object(), nullptr,
                                               nullptr, pool, 0, 10, 1000, &added, &nnz),
            0);
  EXPECT_EQ(added, 0);
  ASSERT_EQ(cut_separate_objective_disjunction(m.environment(), m.record(), m.record(), node, m.object(), nullptr,
                                               nullptr, pool, 0, 0, 1000, &added, &nnz),
            0);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(nnz, 0);
  VRNfreeprob(m.env, &relax);
}

// What one call of the separator did on a fresh copy of a fixture.
struct TrialRun {
  int added = -1;
  uint64_t work = 0;
  std::vector<double> lower, upper;
  bool operator==(const TrialRun &o) const {
    return added == o.added && work == o.work && lower == o.lower && upper == o.upper;
  }
};

// The separator at the root with a search record whose trial limit is
// `limit` and a root fractional count `root_count` in the MIP object.
TrialRun run_with_trial_limit(const DisjCase &c, int64_t limit, int root_count) {
  TrialRun out;
  const size_t n = c.obj.size();
  CaseMip m(c);
  Environment *env = m.environment();
  if (!m.record()->mip->search) {
    EXPECT_EQ(mip_create_search_record(env, m.record()), 0);
  }
  MipSearchRecord *search = m.record()->mip->search;
  EXPECT_NE(search, nullptr);
  if (!search) return out;
  search->variable_select = 0;
  search->strong_iteration_limit = limit;
  m.object()->root_infeasibility_count = root_count;
  VRNLPptr relax = nullptr;
  cuttest::relaxation_on_bounds(m.env, m.lp, static_cast<int>(n), m.object()->lower_bounds,
                                m.object()->upper_bounds, &relax);
  EXPECT_EQ(VRNlpopt(m.env, relax), 0);
  int64_t nnz = 0;
  const uint64_t before = env_counter(env)->count;
  EXPECT_EQ(cut_separate_objective_disjunction(env, m.record(), m.record(), reinterpret_cast<vrnlp *>(relax),
                                               m.object(), search, nullptr, m.object()->transformed_cuts, 0, 10, 1000,
                                               &out.added, &nnz),
            0);
  out.work = env_counter(env)->count - before;
  out.lower.assign(m.object()->lower_bounds, m.object()->lower_bounds + n);
  out.upper.assign(m.object()->upper_bounds, m.object()->upper_bounds + n);
  VRNfreeprob(m.env, &relax);
  return out;
}

// Before the root is processed the search record's trial limit is still 0:
// the trials then run under the limit the automatic rule gives (1 beyond 1000
// fractional root columns), exactly as with that limit set, and not as
// unlimited LPs.
TEST(ObjectiveDisjunction, TrialsBeforeTheRootTakeTheAutomaticLimit) {
  std::vector<DisjCase> cases(std::begin(kCases), std::end(kCases));
  // Eight items, two knapsack rows: the branches need more than one pivot.
  cases.push_back({"two knapsacks", -1, {9, 8, 7, 6, 5, 4, 3, 2},
                   {{5, 4, 6, 3, 5, 2, 4, 3}, {3, 6, 2, 5, 4, 6, 2, 5}}, "LL", {11, 12}, true});
  int binding = 0;
  for (const DisjCase &c : cases) {
    SCOPED_TRACE(c.name);
    const TrialRun automatic = run_with_trial_limit(c, 0, 2000);
    const TrialRun one = run_with_trial_limit(c, 1, 2000);
    const TrialRun unlimited = run_with_trial_limit(c, 2100000000, 2000);
    EXPECT_TRUE(automatic == one) << automatic.work << " " << one.work;
    if (!(one == unlimited)) ++binding;
  }
  ASSERT_GT(binding, 0) << "no fixture needs more than one pivot in a trial";
}

}  // namespace
