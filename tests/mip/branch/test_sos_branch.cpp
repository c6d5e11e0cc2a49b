// Branching on special ordered sets.  Small models with SOS1 and SOS2 sets
// reach the optimum a brute-force enumeration finds: every support a set
// allows (one member, or two adjacent members, or none) is solved as an LP of
// its own with the other members at 0, the best of them is the optimum.  The
// incumbent is checked by the test itself: rows, bounds, integrality and the
// sets.  Under every variable-selection rule, with presolve on and off, and on
// 2 and 4 threads of the deterministic parallel search.  And
// the measures of a set and its children's fixings on a fixture of the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mip/branch/sos_branch.h"
#include "mip/records/bound_changes.h"
#include "mip/branch/branching.h"
#include "mip/records/object.h"
#include "mip/records/sos_pseudocosts.h"
#include "problem/mip_data/holder.h"
#include "mip_check.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/sos_sets.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct SosModel {
  std::string name;
  int objsen;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  std::string ctype;
  std::vector<std::vector<int>> sets;  // members in weight order
  std::string types;                   // '1' or '2' per set
};

std::vector<SosModel> models() {
  return {
      // Pick one product (SOS1 over x0..x3) under a shared capacity; the LP
      // relaxation splits the capacity over the two best ratios.
      {"sos1_products", -1, {5, 4, 6, 3}, {0, 0, 0, 0}, {4, 5, 3, 6},
       {{2, 1, 3, 1}, {1, 1, 1, 1}}, "LL", {7, 5}, "CCCC", {{0, 1, 2, 3}}, "1"},
      // Two SOS1 sets sharing a knapsack row with an integer column.
      {"sos1_two_sets", -1, {3, 5, 4, 2, 6, 1}, {0, 0, 0, 0, 0, 0}, {3, 3, 3, 3, 3, 4},
       {{1, 2, 1, 1, 2, 1}, {1, 0, 1, 0, 1, 0}}, "LL", {7.5, 4.2}, "CCCCCI", {{0, 1, 2}, {3, 4}}, "11"},
      // A nonconvex piecewise-linear revenue f(x) with breakpoints 0, 1, 2, 3, 4
      // and values 0, 3, 3.5, 6, 6.2 (SOS2 over lambda_0..lambda_4), minus the
      // cost 1.2 x of x = sum k lambda_k; x <= 2.4.  The relaxation mixes the
      // breakpoints 1 and 3.
      {"sos2_piecewise", -1, {0, 3, 3.5, 6, 6.2, -1.2}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 10},
       {{1, 1, 1, 1, 1, 0}, {0, 1, 2, 3, 4, -1}, {0, 0, 0, 0, 0, 1}}, "EEL", {1, 0, 2.4}, "CCCCCC",
       {{0, 1, 2, 3, 4}}, "2"},
      // A minimisation: cover a demand from a SOS2 cost curve with an integer add-on.
      {"sos2_cover_min", 1, {0, 2, 3, 7, 1.5}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 5},
       {{1, 1, 1, 1, 0}, {0, 2, 3, 5, 1}}, "EG", {1, 5.5}, "CCCCI", {{0, 1, 2, 3}}, "2"},
  };
}

void add_sets(VRNENVptr env, VRNLPptr lp, const SosModel &t) {
  std::vector<int> beg, ind;
  std::vector<double> wt;
  for (const auto &s : t.sets) {
    beg.push_back(static_cast<int>(ind.size()));
    for (size_t q = 0; q < s.size(); ++q) {
      ind.push_back(s[q]);
      wt.push_back(static_cast<double>(q + 1));
    }
  }
  ASSERT_EQ(VRNaddsos(env, lp, static_cast<int>(t.sets.size()), static_cast<int>(ind.size()), t.types.c_str(),
                      beg.data(), ind.data(), wt.data(), nullptr),
            0);
}

// The supports each set allows: none, one member, or (type '2') two adjacent ones.
std::vector<std::vector<int>> supports(const std::vector<int> &set, char type) {
  std::vector<std::vector<int>> out{{}};
  for (size_t q = 0; q < set.size(); ++q) out.push_back({set[q]});
  if (type == '2')
    for (size_t q = 0; q + 1 < set.size(); ++q) out.push_back({set[q], set[q + 1]});
  return out;
}

// Brute force: for every combination of supports, the other members fixed at 0,
// the MIP of the remaining columns solved without sets (its integer columns
// enumerated by the library's own branch and bound on a set-free model).
bool brute_force(const SosModel &t, double *best) {
  bool found = false;
  std::vector<std::vector<std::vector<int>>> choices;
  for (size_t s = 0; s < t.sets.size(); ++s) choices.push_back(supports(t.sets[s], t.types[s]));
  std::vector<size_t> pick(choices.size(), 0);
  std::function<void(size_t)> rec = [&](size_t k) {
    if (k == choices.size()) {
      std::vector<double> lb = t.lb, ub = t.ub;
      for (size_t s = 0; s < t.sets.size(); ++s) {
        for (int j : t.sets[s]) {
          bool in = false;
          for (int a : choices[s][pick[s]]) in = in || a == j;
          // Outside the support the member is 0 (a positive lower bound
          // leaves the support infeasible).
          if (!in) ub[j] = 0, lb[j] = std::max(lb[j], 0.0);
        }
      }
      vtest::DenseModel m(t.objsen, t.obj, lb, ub, t.rows, t.sense, t.rhs);
      VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 0);
      EXPECT_EQ(VRNcopyctype(m.env, m.lp, t.ctype.c_str()), 0);
      EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
      const int st = VRNgetstat(m.env, m.lp);
      if (st == 101 || st == 102) {
        double z = 0;
        EXPECT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
        if (!found || t.objsen * z < t.objsen * *best) *best = z;
        found = true;
      }
      return;
    }
    for (pick[k] = 0; pick[k] < choices[k].size(); ++pick[k]) rec(k + 1);
  };
  rec(0);
  return found;
}

// Rows, bounds, integrality and the sets at x, and its objective.
std::string check(const SosModel &t, const std::vector<double> &x, double z) {
  const double tol = 1e-6;
  for (size_t i = 0; i < t.rows.size(); ++i) {
    double a = 0;
    for (size_t j = 0; j < x.size(); ++j) a += t.rows[i][j] * x[j];
    const char s = t.sense[i];
    if ((s == 'L' && a > t.rhs[i] + tol) || (s == 'G' && a < t.rhs[i] - tol) ||
        (s == 'E' && std::fabs(a - t.rhs[i]) > tol))
      return "row " + std::to_string(i);
  }
  double obj = 0;
  for (size_t j = 0; j < x.size(); ++j) {
    if (x[j] < t.lb[j] - tol || x[j] > t.ub[j] + tol) return "bound " + std::to_string(j);
    if (t.ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5) return "integrality " + std::to_string(j);
    obj += t.obj[j] * x[j];
  }
  for (size_t s = 0; s < t.sets.size(); ++s) {
    std::vector<size_t> nz;
    for (size_t q = 0; q < t.sets[s].size(); ++q)
      if (std::fabs(x[t.sets[s][q]]) > 1e-6) nz.push_back(q);
    if (t.types[s] == '1' && nz.size() > 1) return "set " + std::to_string(s);
    if (t.types[s] == '2' && (nz.size() > 2 || (nz.size() == 2 && nz[1] != nz[0] + 1)))
      return "set " + std::to_string(s);
  }
  if (std::fabs(obj - z) > 1e-6 * (1 + std::fabs(z))) return "objective";
  return "";
}

struct Case {
  SosModel model;
  int varsel;
  int presolve;
  int threads;  // 1, or more for the deterministic parallel search
};

std::vector<Case> cases() {
  std::vector<Case> v;
  for (const SosModel &m : models()) {
    for (int rule : {-1, 0, 1, 2, 3, 4})
      for (int p : {1, 0}) v.push_back({m, rule, p, 1});
    for (int t : {2, 4})
      for (int p : {1, 0}) v.push_back({m, -1, p, t});
  }
  return v;
}

class SosBranching : public ::testing::TestWithParam<Case> {};

// The continuous relaxation without the sets: better than the optimum, so
// the sets must be branched on to reach it.
double relaxation(const SosModel &t) {
  vtest::DenseModel m(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs);
  EXPECT_EQ(VRNlpopt(m.env, m.lp), 0);
  double z = 0;
  EXPECT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  return z;
}

TEST_P(SosBranching, ReachesTheEnumeratedOptimum) {
  const Case &c = GetParam();
  const SosModel &t = c.model;
  double best = 0;
  ASSERT_TRUE(brute_force(t, &best));
  EXPECT_LT(t.objsen * relaxation(t), t.objsen * best - 1e-6);
  vtest::DenseModel m(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs);
  VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(m.env, VRN_PARAM_VARSEL, c.varsel);
  VRNsetintparam(m.env, VRN_PARAM_PREIND, c.presolve);
  VRNsetintparam(m.env, VRN_PARAM_THREADS, c.threads);
  VRNsetintparam(m.env, VRN_PARAM_PARALLELMODE, 1);
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, t.ctype.c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(add_sets(m.env, m.lp, t));
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int st = VRNgetstat(m.env, m.lp);
  ASSERT_TRUE(st == 101 || st == 102) << st;
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, best, 1e-6 * (1 + std::fabs(best)));
  std::vector<double> x(t.obj.size());
  ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
  EXPECT_EQ(check(t, x, z), "");
}

INSTANTIATE_TEST_SUITE_P(Models, SosBranching, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           const int r = i.param.varsel;
                           return i.param.model.name + "_varsel" + (r < 0 ? "m1" : std::to_string(r)) +
                                  (i.param.presolve ? "_presolve" : "_direct") +
                                  (i.param.threads > 1 ? "_threads" + std::to_string(i.param.threads) : "");
                         });

// The measures of a set at a vector and the fixings of its two children.
struct SetFixture {
  vtest::DenseModel model;
  vrnlp *lp() const { return reinterpret_cast<vrnlp *>(model.lp); }
  Environment *env() const { return reinterpret_cast<Environment *>(model.env); }
  SetFixture(const char *type, const std::vector<double> &lb, const std::vector<double> &ub)
      : model(1, std::vector<double>(lb.size(), 0.0), lb, ub, {std::vector<double>(lb.size(), 1.0)}, "L", {10}) {
    std::vector<int> ind(lb.size());
    std::vector<double> wt(lb.size());
    for (size_t j = 0; j < lb.size(); ++j) {
      ind[j] = static_cast<int>(j);
      wt[j] = static_cast<double>(j + 1);
    }
    const int beg = 0;
    EXPECT_EQ(VRNcopyctype(model.env, model.lp, std::string(lb.size(), 'C').c_str()), 0);
    EXPECT_EQ(VRNaddsos(model.env, model.lp, 1, static_cast<int>(lb.size()), type, &beg, ind.data(), wt.data(),
                        nullptr),
              0);
  }
  const SosSetStore *sos() const { return lp()->data->sos; }
};

TEST(SosMeasures, SplitAndViolation) {
  struct Row {
    const char *type;
    std::vector<double> v;
    int count;        // counted members of a violated set, 0 otherwise
    int64_t split;
    double infeasibility;
  };
  const Row rows[] = {
      // Mean weight 3: the first weight above it is at position 3.
      {"1", {0, 0.5, 0, 0.5}, 2, 3, 0.5},
      {"1", {0, 0.7, 0, 0}, 0, -1, 0},
      // Adjacent pair: a type '2' set holds.
      {"2", {0, 0.4, 0.6, 0}, 0, -1, 0},
      // Positions 1 and 3: violated; the member at position 1 lies at t - 2, so
      // the split stays at t = 3 and member 2 is free in both children.
      {"2", {0, 0.5, 0, 0.5}, 2, 3, 0.5},
      {"2", {0.2, 0.3, 0.5, 0}, 3, 2, 0.5},
  };
  for (const Row &r : rows) {
    SetFixture fx(r.type, std::vector<double>(4, 0.0), std::vector<double>(4, 1.0));
    double inf = -1;
    int64_t split = -7;
    WorkCounter counter{};
    EXPECT_EQ(brn_sos_count_and_split(fx.lp(), fx.sos(), 0, r.v.data(), &inf, &split, 1e-6, &counter), r.count);
    EXPECT_EQ(split, r.split);
    EXPECT_NEAR(inf, r.infeasibility, 1e-12);
  }
  // A member fixed at zero never counts, however large its value.
  SetFixture fx("1", {0, 0, 0, 0}, {1, 0, 1, 1});
  double inf = 0;
  int64_t split = 0;
  WorkCounter counter{};
  const double v[] = {0.5, 3.0, 0, 0};
  EXPECT_EQ(brn_sos_count_and_split(fx.lp(), fx.sos(), 0, v, &inf, &split, 1e-6, &counter), 0);
}

TEST(SosChildren, ZeroingFixings) {
  // Member 0 may go negative (fixed at 0 in a child), member 1 has an upper
  // bound at or below 0 (a lower bound 0), members 2 and 3 an upper bound 0.
  SetFixture fx("1", {-2, -3, 0, 0}, {2, 0, 1, 1});
  int st = 0;
  BoundChangeList *list = mip_bdchg_create(fx.env(), &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(brn_sos_child_bound_changes(fx.env(), fx.lp(), fx.sos(), nullptr, 0, 2, 'L', list), 0);
  int32_t *col = nullptr;
  char *sense = nullptr;
  double *val = nullptr;
  mip_bdchg_arrays(list, &col, &sense, &val);
  ASSERT_EQ(mip_bdchg_count(list), 2);
  EXPECT_EQ(col[0], 0);
  EXPECT_EQ(sense[0], 'B');
  EXPECT_EQ(col[1], 1);
  EXPECT_EQ(sense[1], 'L');
  mip_bdchg_clear(list);
  ASSERT_EQ(brn_sos_child_bound_changes(fx.env(), fx.lp(), fx.sos(), nullptr, 0, 2, 'R', list), 0);
  mip_bdchg_arrays(list, &col, &sense, &val);
  ASSERT_EQ(mip_bdchg_count(list), 2);
  for (int e = 0; e < 2; ++e) {
    EXPECT_EQ(col[e], 2 + e);
    EXPECT_EQ(sense[e], 'U');
    EXPECT_EQ(val[e], 0.0);
  }
  // Any other kind appends nothing.
  mip_bdchg_clear(list);
  ASSERT_EQ(brn_sos_child_bound_changes(fx.env(), fx.lp(), fx.sos(), nullptr, 0, 2, 'X', list), 0);
  EXPECT_EQ(mip_bdchg_count(list), 0);
  mip_bdchg_free(fx.env(), &list);
}

TEST(SosChildren, PenaltyOfARangeThatCannotBeZero) {
  // Member 0 has a lower bound above 0: the 'L' child of split 2 cannot zero it.
  SetFixture fx("1", {0.5, 0, 0, 0}, {1, 1, 1, 1});
  double left = 0, right = 0;
  brn_sos_child_penalties(fx.env(), fx.lp(), fx.sos(), nullptr, 0, 2, 1e-6, &left, &right);
  EXPECT_GE(left, 1e75);
  EXPECT_EQ(right, 0);
}

TEST(SosSpecial, SatisfiedByBoundsAndFirstNonzero) {
  struct Row {
    const char *type;
    std::vector<double> ub;
    int satisfied;
  };
  const Row rows[] = {
      {"1", {1, 0, 0, 0}, 1},   // one member may be nonzero
      {"1", {1, 0, 1, 0}, 0},
      {"2", {0, 1, 1, 0}, 1},   // two adjacent
      {"2", {1, 0, 1, 0}, 0},
      {"2", {1, 1, 1, 0}, 0},
  };
  for (const Row &r : rows) {
    SetFixture fx(r.type, std::vector<double>(4, 0.0), r.ub);
    WorkCounter counter{};
    EXPECT_EQ(brn_sos_satisfied_by_bounds(fx.lp(), fx.sos(), 0, &counter), r.satisfied) << r.type;
  }
  SetFixture one("1", std::vector<double>(4, 0.0), std::vector<double>(4, 1.0));
  SetFixture two("2", std::vector<double>(4, 0.0), std::vector<double>(4, 1.0));
  WorkCounter counter{};
  const double a[] = {0, 1e-9, 0.4, 0.2};
  EXPECT_EQ(brn_sos_first_nonzero(one.sos(), 0, a, &counter, 1e-6), 2);
  // Nothing reaches the tolerance: the first of the largest.
  const double b[] = {1e-9, 3e-9, 3e-9, 0};
  EXPECT_EQ(brn_sos_first_nonzero(one.sos(), 0, b, &counter, 1e-6), 1);
  // The last position of a type '2' set steps back by one.
  const double c[] = {0, 0, 0, 0.5};
  EXPECT_EQ(brn_sos_first_nonzero(two.sos(), 0, c, &counter, 1e-6), 2);
  EXPECT_EQ(brn_sos_first_nonzero(one.sos(), 0, c, &counter, 1e-6), 3);
}

}  // namespace

namespace {

// The set's pseudocost a solved child teaches is its degradation from the
// parent's LP objective per unit of its share.  In max 1.2 x0 + x1 over
// 2 x0 + x1 <= 2, x0 + 2 x1 <= 2, 0 <= x <= 1 with the SOS1 set {x0, x1}, the
// relaxation takes x0 = x1 = 2/3, so each child's share is 1/2; the test
// solves both children's LPs itself.  Every entry the search learnt must be
// one child's (z root - z child) / (1/2), under every rule: measured against
// the child's own bound, which already holds the estimate (the trials' result
// under strong branching), the entry is the residual.
TEST(SosBranching, ChildLearnsTheSetPseudocostFromTheParentObjective) {
  const std::vector<double> obj = {1.2, 1.0};
  const std::vector<std::vector<double>> rows = {{2, 1}, {1, 2}};
  auto lp_value = [&](std::vector<double> ub) {
    vtest::DenseModel lp(-1, obj, {0, 0}, ub, rows, "LL", {2, 2});
    double z = 0;
    EXPECT_EQ(VRNlpopt(lp.env, lp.lp), 0);
    EXPECT_EQ(VRNgetobjval(lp.env, lp.lp, &z), 0);
    return z;
  };
  const double root = lp_value({1, 1});
  const double expected[] = {(root - lp_value({0, 1})) / 0.5, (root - lp_value({1, 0})) / 0.5};
  ASSERT_GT(std::min(expected[0], expected[1]), 1e-3);
  for (int rule : {0, 1, 3, 4}) {
    SCOPED_TRACE(rule);
    vtest::DenseModel fx(-1, obj, {0, 0}, {1, 1}, rows, "LL", {2, 2});
    ASSERT_EQ(VRNcopyctype(fx.env, fx.lp, "CC"), 0);
    const int beg = 0, ind[] = {0, 1};
    const double wt[] = {1, 2};
    ASSERT_EQ(VRNaddsos(fx.env, fx.lp, 1, 2, "1", &beg, ind, wt, nullptr), 0);
    for (auto [param, v] : std::initializer_list<std::pair<int, int>>{
             {VRN_PARAM_PREIND, 0}, {VRN_PARAM_THREADS, 1}, {VRN_PARAM_MIPDISPLAY, 0}, {VRN_PARAM_VARSEL, rule}})
      ASSERT_EQ(VRNsetintparam(fx.env, param, v), 0) << param;
    ASSERT_EQ(VRNsetlongparam(fx.env, VRN_PARAM_CUTPASS, -1), 0);
    ASSERT_EQ(VRNsetlongparam(fx.env, VRN_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(VRNmipopt(fx.env, fx.lp), 0);
    double z = 0;
    EXPECT_EQ(VRNgetobjval(fx.env, fx.lp, &z), 0);
    EXPECT_NEAR(z, 1.2, 1e-9);
    const vrnlp *lp = reinterpret_cast<const vrnlp *>(fx.lp);
    ASSERT_NE(lp->mip, nullptr);
    ASSERT_NE(lp->mip->mip_object, nullptr);
    const SosPseudocostTable *t = lp->mip->mip_object->sos_pseudocosts;
    ASSERT_NE(t, nullptr);
    int observed = 0;
    for (double e : {brn_sos_pseudocost_left(t, 0), brn_sos_pseudocost_right(t, 0)}) {
      if (e <= -1e20) continue;
      ++observed;
      EXPECT_TRUE(std::fabs(e - expected[0]) < 1e-6 || std::fabs(e - expected[1]) < 1e-6)
          << e << " against " << expected[0] << " and " << expected[1];
    }
    EXPECT_GE(observed, 1);
  }
}

}  // namespace

namespace {

// Objective coefficients of any finite size leave the SOS models feasible and
// their optimum where it was: the models above with every cost times s (and,
// in the other sense, negated), so their optimum is s times the enumerated
// one (or its negative).  A child of a set whose objective change is finite
// but beyond the 1e37 that marks an infeasible child is still a child that
// holds solutions.  Every variable-selection rule, presolve on and off, the
// heuristics and the cuts off so that the branching alone decides.
TEST(SosBranching, HugeCostsKeepTheEnumeratedOptimum) {
  std::vector<SosModel> all = models();
  // A member at a negative lower bound in the relaxation: zeroing it costs
  // its reduced cost, as large as the costs.  min 2 x0 - 3 x1 - 2.5 x2 over
  // x1 + x2 <= 1.5, x0 in [-1, 1], x1, x2 in [0, 1]: the relaxation takes
  // x0 = -1, x1 = 1, x2 = 0.5; the optimum x1 = 1 lies in the child that
  // zeroes x0.  The same with a type '2' set over x0, x3, x1, x2.
  all.push_back({"sos1_negative_member", 1, {2, -3, -2.5}, {-1, 0, 0}, {1, 1, 1}, {{0, 1, 1}}, "L", {1.5}, "CCC",
                 {{0, 1, 2}}, "1"});
  all.push_back({"sos2_negative_member", 1, {2, -3, -2.5, 1}, {-1, 0, 0, -1}, {1, 1, 1, 1}, {{0, 1, 1, 0}}, "L",
                 {1.5}, "CCCC", {{0, 3, 1, 2}}, "2"});
  for (const SosModel &base : all) {
    double best = 0;
    ASSERT_TRUE(brute_force(base, &best));
    for (double scale : {1e38, 1e45, 1e60, 1e70}) {
      for (int flip : {1, -1}) {
        SosModel t = base;
        t.objsen = flip * base.objsen;
        for (double &c : t.obj) c *= flip * scale;
        const double optimum = flip * scale * best;
        for (int rule : {-1, 0, 1, 2, 3, 4}) {
          for (int presolve : {1, 0}) {
            SCOPED_TRACE(base.name + ", scale " + std::to_string(scale) + ", sense " + std::to_string(t.objsen) +
                         ", varsel " + std::to_string(rule) + ", presolve " + std::to_string(presolve));
            vtest::DenseModel m(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs);
            for (auto [param, v] : std::initializer_list<std::pair<int, int>>{{VRN_PARAM_MIPDISPLAY, 0},
                                                                              {VRN_PARAM_VARSEL, rule},
                                                                              {VRN_PARAM_PREIND, presolve},
                                                                              {VRN_PARAM_THREADS, 1}})
              ASSERT_EQ(VRNsetintparam(m.env, param, v), 0) << param;
            ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_HEURFREQ, -1), 0);
            ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_CUTPASS, -1), 0);
            ASSERT_EQ(VRNcopyctype(m.env, m.lp, t.ctype.c_str()), 0);
            ASSERT_NO_FATAL_FAILURE(add_sets(m.env, m.lp, t));
            ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
            const int st = VRNgetstat(m.env, m.lp);
            ASSERT_TRUE(st == 101 || st == 102) << st;
            double z = 0, bound = 0;
            ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
            EXPECT_NEAR(z, optimum, 1e-6 * std::fabs(optimum));
            std::vector<double> x(t.obj.size());
            ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
            EXPECT_EQ(check(t, x, z), "");
            // In minimisation form no bound lies beyond the optimum.
            ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
            EXPECT_LE(t.objsen * bound, t.objsen * optimum + 1e-6 * std::fabs(optimum));
          }
        }
      }
    }
  }
}

}  // namespace
