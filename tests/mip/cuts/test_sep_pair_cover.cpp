// Covers from the sum of two rows over signed linked columns.
//
// The fixture is a small best-subset classifier: integer feature weights
// rho_j in [-M, M] tied to a binary alpha_j by rho_j <= M alpha_j and
// -rho_j <= M alpha_j, an integer intercept rho_0, |rho_j| <= beta_j, and for
// each sample i of label y_i the separation row
//     y_i (rho_0 + sum_{j in x_i} rho_j) (+ E e_i) >= 1
// (with an error binary e_i in the variant that has them).  The objective is
// sum alpha_j + 0.01 sum beta_j (+ 3 sum e_i).  The test enumerates every
// integer weight vector for the optimum and for the feasible points every
// cut is checked against, and solves the LP relaxation itself to see the
// bound the cuts add.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip_fixture.h"
#include "mip/cuts/sep_pair_cover.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "runtime/runtime.h"

namespace {

constexpr int kBigM = 4;
constexpr int kIntercept = 10;

struct Classifier {
  int features = 0;
  std::vector<std::vector<int>> x;  // samples
  std::vector<int> label;           // +1 / -1
  bool errors = false;
  int margin = 1;
  // The model.
  std::vector<double> lb, ub, obj;
  std::string types;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  int rho(int j) const { return 1 + j; }
  int alpha(int j) const { return 1 + features + j; }
  int beta(int j) const { return 1 + 2 * features + j; }
  int err(int i) const { return 1 + 3 * features + i; }
  int big_e() const { return kIntercept + kBigM * features + margin; }
};

Classifier classifier(int features, const std::vector<std::vector<int>> &x, const std::vector<int> &label,
                      bool errors, int margin = 1, bool le_rows = false) {
  Classifier c;
  c.margin = margin;
  c.features = features;
  c.x = x;
  c.label = label;
  c.errors = errors;
  const int s = static_cast<int>(x.size());
  const int n = 1 + 3 * features + (errors ? s : 0);
  c.lb.assign(static_cast<size_t>(n), 0.0);
  c.ub.assign(static_cast<size_t>(n), 1.0);
  c.obj.assign(static_cast<size_t>(n), 0.0);
  c.types.assign(static_cast<size_t>(n), 'B');
  c.lb[0] = -kIntercept;
  c.ub[0] = kIntercept;
  c.types[0] = 'I';
  for (int j = 0; j < features; ++j) {
    c.lb[static_cast<size_t>(c.rho(j))] = -kBigM;
    c.ub[static_cast<size_t>(c.rho(j))] = kBigM;
    c.types[static_cast<size_t>(c.rho(j))] = 'I';
    c.obj[static_cast<size_t>(c.alpha(j))] = 1.0;
    c.ub[static_cast<size_t>(c.beta(j))] = kBigM;
    c.types[static_cast<size_t>(c.beta(j))] = 'C';
    c.obj[static_cast<size_t>(c.beta(j))] = 0.01;
  }
  for (int i = 0; errors && i < s; ++i) c.obj[static_cast<size_t>(c.err(i))] = 3.0;
  auto row = [&](std::vector<double> a, char sn, double b) {
    c.rows.push_back(std::move(a));
    c.sense.push_back(sn);
    c.rhs.push_back(b);
  };
  for (int j = 0; j < features; ++j) {
    for (double sg : {1.0, -1.0}) {
      std::vector<double> a(static_cast<size_t>(n), 0.0);
      a[static_cast<size_t>(c.rho(j))] = sg;
      a[static_cast<size_t>(c.alpha(j))] = -kBigM;
      row(a, 'L', 0.0);
      std::vector<double> b(static_cast<size_t>(n), 0.0);
      b[static_cast<size_t>(c.beta(j))] = 1.0;
      b[static_cast<size_t>(c.rho(j))] = -sg;
      row(b, 'G', 0.0);
    }
  }
  for (int i = 0; i < s; ++i) {
    std::vector<double> a(static_cast<size_t>(n), 0.0);
    const double y = label[static_cast<size_t>(i)];
    a[0] = y;
    for (int j = 0; j < features; ++j)
      if (x[static_cast<size_t>(i)][static_cast<size_t>(j)]) a[static_cast<size_t>(c.rho(j))] = y;
    if (errors) a[static_cast<size_t>(c.err(i))] = c.big_e();
    if (le_rows) {
      for (double &v : a) v = -v;
      row(a, 'L', -margin);
    } else {
      row(a, 'G', margin);
    }
  }
  return c;
}

// Every integer weight vector with its cheapest completion (alpha_j = 1
// exactly where rho_j != 0, beta = |rho|, e_i = 1 exactly where sample i is
// not separated); the cuts have only nonnegative terms on alpha and e, so a
// cut that holds at these points holds at every feasible point.
struct Enumeration {
  double optimum = 1e30;
  std::vector<std::vector<double>> points;
};

Enumeration enumerate(const Classifier &c) {
  Enumeration out;
  const int F = c.features;
  const size_t n = c.lb.size();
  std::vector<int> w(static_cast<size_t>(F), -kBigM);
  for (;;) {
    for (int r0 = -kIntercept; r0 <= kIntercept; ++r0) {
      std::vector<double> p(n, 0.0);
      p[0] = r0;
      double cost = 0.0;
      for (int j = 0; j < F; ++j) {
        const int v = w[static_cast<size_t>(j)];
        p[static_cast<size_t>(c.rho(j))] = v;
        p[static_cast<size_t>(c.alpha(j))] = v != 0;
        p[static_cast<size_t>(c.beta(j))] = std::abs(v);
        cost += (v != 0) + 0.01 * std::abs(v);
      }
      bool feasible = true;
      for (size_t i = 0; i < c.x.size(); ++i) {
        int score = r0;
        for (int j = 0; j < F; ++j)
          if (c.x[i][static_cast<size_t>(j)]) score += w[static_cast<size_t>(j)];
        if (c.label[i] * score >= c.margin) continue;
        if (!c.errors) {
          feasible = false;
          break;
        }
        p[static_cast<size_t>(c.err(static_cast<int>(i)))] = 1.0;
        cost += 3.0;
      }
      if (!feasible) continue;
      out.optimum = std::min(out.optimum, cost);
      out.points.push_back(std::move(p));
    }
    int j = 0;
    while (j < F && w[static_cast<size_t>(j)] == kBigM) w[static_cast<size_t>(j++)] = -kBigM;
    if (j == F) break;
    ++w[static_cast<size_t>(j)];
  }
  return out;
}

// The LP relaxation of the fixture, solved by the library.
struct Relaxation {
  explicit Relaxation(const Classifier &c) : lp(1, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs) {}
  double solve(std::vector<double> *x) {
    EXPECT_EQ(VRNlpopt(lp.env, lp.lp), 0);
    double z = 0.0;
    EXPECT_EQ(VRNgetobjval(lp.env, lp.lp, &z), 0);
    x->assign(static_cast<size_t>(VRNgetnumcols(lp.env, lp.lp)), 0.0);
    EXPECT_EQ(VRNgetx(lp.env, lp.lp, x->data(), 0, static_cast<int>(x->size()) - 1), 0);
    return z;
  }
  void add(const Cut *cut) {
    const int beg = 0;
    const char s = cut->sense;
    EXPECT_EQ(VRNaddrows(lp.env, lp.lp, 0, 1, cut->nnz, &cut->rhs, &s, &beg, cut->ind, cut->val, nullptr, nullptr),
              0);
  }
  vtest::DenseModel lp;
};

// Samples over (x0, x1, x2) with x3 a copy of x0; positive when x0 or x1.
// Two features are needed (x1 and one of x0, x3); the LP relaxation, with
// alpha_j = |rho_j| / 4, gets by on half of each.
Classifier or_classifier(bool errors) {
  std::vector<std::vector<int>> x;
  std::vector<int> y;
  for (int v = 0; v < 8; ++v) {
    const int a = v & 1, b = (v >> 1) & 1, c = (v >> 2) & 1;
    x.push_back({a, b, c, a});
    y.push_back(a || b ? 1 : -1);
  }
  return classifier(4, x, y, errors);
}

// Labels of a 3-feature majority vote over all 8 samples: every feature is needed.
Classifier majority_classifier(bool errors) {
  std::vector<std::vector<int>> x;
  std::vector<int> y;
  for (int v = 0; v < 8; ++v) {
    const int a = v & 1, b = (v >> 1) & 1, c = (v >> 2) & 1;
    x.push_back({a, b, c});
    y.push_back(a + b + c >= 2 ? 1 : -1);
  }
  return classifier(3, x, y, errors);
}

// As the OR of two, with x0 and x1 each given twice (x3 = x0, x4 = x1) and
// margin 3: a weight of at most 4 cannot carry a sample alone, so both copies
// of x0 and of x1 are needed, and a pair of samples that differ in one
// feature's two copies gives a cover with right-hand side 2.
Classifier doubled_or_classifier(bool errors) {
  std::vector<std::vector<int>> x;
  std::vector<int> y;
  for (int v = 0; v < 8; ++v) {
    const int a = v & 1, b = (v >> 1) & 1, c = (v >> 2) & 1;
    x.push_back({a, b, c, a, b});
    y.push_back(a || b ? 1 : -1);
  }
  return classifier(5, x, y, errors, 3);
}

// The majority fixture with every separation row written as an 'L' row.
Classifier majority_le_classifier(bool errors) {
  Classifier c = majority_classifier(errors);
  return classifier(c.features, c.x, c.label, errors, 1, true);
}

struct Case {
  const char *name;
  Classifier (*make)(bool);
  bool errors;
};

class PairCovers : public ::testing::TestWithParam<Case> {};

TEST_P(PairCovers, CutsHoldAtEveryFeasiblePointCutTheLpPointOffAndRaiseTheBound) {
  const Case &k = GetParam();
  const Classifier c = k.make(k.errors);
  const Enumeration e = enumerate(c);
  ASSERT_LT(e.optimum, 1e29) << k.name;
  miptest::DenseMip m(c.lb, c.ub, c.types.c_str(), c.rows, c.sense, c.rhs, c.obj);
  m.prepare();
  Environment *env = m.environment();
  PairCoverData *data = nullptr;
  ASSERT_EQ(cut_pair_cover_detect(env, m.record(), m.object(), &data), 0);
  ASSERT_NE(data, nullptr) << k.name;
  EXPECT_EQ(cut_pair_cover_linked_count(data), c.features) << k.name;
  EXPECT_EQ(cut_pair_cover_row_count(data), static_cast<int>(c.x.size())) << k.name;

  Relaxation relax(c);
  std::vector<double> x;
  const double root = relax.solve(&x);
  ASSERT_LT(root, e.optimum - 0.5) << k.name << ": the fixture's LP leaves no gap to close";
  CutPool *pool = m.object()->transformed_cuts;
  ASSERT_NE(pool, nullptr);
  WorkCounter *wc = env_counter(env);
  double bound = root;
  int total = 0;
  bool rhs_two = false;
  for (int round = 0; round < 8; ++round) {
    cut_pool_clear_slot(env, pool, 0);
    int added = 0;
    int64_t nnz = 0;
    const uint64_t before = wc->count;
    ASSERT_EQ(cut_separate_pair_covers(env, m.record(), m.object(), data, x.data(), pool, 0, 50, 100000, &added,
                                       &nnz),
              0);
    EXPECT_GT(wc->count, before) << k.name << ": the separation charges nothing";
    if (added == 0) break;
    total += added;
    CutSet *set = cut_slot_cutset(pool, 0);
    EXPECT_EQ(cut_cutset_live_count(set), added);
    for (int q = 0; q < set->count; ++q) {
      Cut *cut = nullptr;
      if (cut_cutset_get(set, q, &cut) || !cut || cut->rank < 0) continue;
      EXPECT_EQ(cut->type, CUT_MIR);
      // -sum y <= -k over alpha and e columns only.
      for (int t = 0; t < cut->nnz; ++t) {
        const int j = cut->ind[t];
        EXPECT_TRUE((j >= c.alpha(0) && j < c.alpha(0) + c.features) || (c.errors && j >= c.err(0))) << k.name;
        EXPECT_LT(cut->val[t], 0.0) << k.name;
      }
      rhs_two = rhs_two || cut->rhs == -2.0;
      EXPECT_GT(cut_violation(cut, x.data(), wc), 1e-3) << k.name << ": the cut does not cut the LP point off";
      for (const auto &f : e.points)
        ASSERT_LE(cut_violation(cut, f.data(), wc), 1e-9) << k.name << ": a cut removes a feasible point";
      relax.add(cut);
    }
    const double z = relax.solve(&x);
    EXPECT_GE(z, bound - 1e-9) << k.name;
    EXPECT_LE(z, e.optimum + 1e-7) << k.name << ": the cuts pass the optimum";
    bound = z;
  }
  EXPECT_GT(total, 0) << k.name;
  if (c.margin > 1 && !c.errors) {
    EXPECT_TRUE(rhs_two) << k.name << ": no cover with right-hand side 2";
  }
  EXPECT_GT(bound, root + 0.25) << k.name << ": the covers do not raise the bound";
  cut_pair_cover_free(env, &data);
  EXPECT_EQ(data, nullptr);
}

// Whole solves reach the enumerated optimum, with the covers (MIR cuts on)
// and without them (MIR cuts off).
TEST_P(PairCovers, SolvesReachTheEnumeratedOptimum) {
  const Case &k = GetParam();
  const Classifier c = k.make(k.errors);
  const Enumeration e = enumerate(c);
  for (int mir : {0, -1}) {
    miptest::DenseMip m(c.lb, c.ub, c.types.c_str(), c.rows, c.sense, c.rhs, c.obj);
    VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetintparam(m.env, VRN_PARAM_MIRCUTS, mir);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    ASSERT_EQ(VRNgetstat(m.env, m.lp), 101) << k.name << " mir " << mir;
    double z = 0.0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, e.optimum, 1e-6) << k.name << " mir " << mir;
  }
}

const Case kCases[] = {
    {"or_of_two", or_classifier, false},
    {"or_of_two_with_errors", or_classifier, true},
    {"majority_of_three", majority_classifier, false},
    {"majority_of_three_with_errors", majority_classifier, true},
    {"majority_of_three_as_le_rows", majority_le_classifier, false},
    {"majority_of_three_as_le_rows_with_errors", majority_le_classifier, true},
    {"doubled_or_margin_three", doubled_or_classifier, false},
    {"doubled_or_margin_three_with_errors", doubled_or_classifier, true},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, PairCovers, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// Models without the structure: no data, and a problem without signed
// integer columns is not read at all (nothing charged).
TEST(PairCoverDetect, ModelsWithoutTheStructureGiveNoData) {
  struct NoCase {
    const char *name;
    int variant;
    bool charges_nothing;
  };
  const NoCase cases[] = {
      {"knapsack of binaries", 0, true},
      {"weights nonnegative", 1, true},
      {"one-sided links", 2, false},
      {"mixed magnitudes", 3, false},
      {"links to a continuous column", 4, false},
  };
  for (const NoCase &nc : cases) {
    Classifier c = or_classifier(false);
    if (nc.variant == 0) {
      c = Classifier{};
      c.lb = {0, 0, 0};
      c.ub = {1, 1, 1};
      c.obj = {-3, -2, -4};
      c.types = "BBB";
      c.rows = {{2, 3, 4}};
      c.sense = "L";
      c.rhs = {5};
    } else if (nc.variant == 1) {
      for (int j = 0; j < c.features; ++j) c.lb[static_cast<size_t>(c.rho(j))] = 0.0;
      c.lb[0] = 0.0;
    } else if (nc.variant == 2) {
      // Drop the links -rho_j <= M alpha_j (the second row of each feature's four).
      for (int j = c.features - 1; j >= 0; --j) {
        const size_t r = static_cast<size_t>(4 * j + 2);
        c.rows.erase(c.rows.begin() + static_cast<long>(r));
        c.sense.erase(r, 1);
        c.rhs.erase(c.rhs.begin() + static_cast<long>(r));
      }
    } else if (nc.variant == 3) {
      // Each separation row weighs one of its features twice.
      for (size_t r = static_cast<size_t>(4 * c.features); r < c.rows.size(); ++r)
        for (int j = 0; j < c.features; ++j)
          if (c.rows[r][static_cast<size_t>(c.rho(j))] != 0.0) {
            c.rows[r][static_cast<size_t>(c.rho(j))] *= 2.0;
            break;
          }
    } else {
      for (int j = 0; j < c.features; ++j) c.types[static_cast<size_t>(c.alpha(j))] = 'C';
    }
    miptest::DenseMip m(c.lb, c.ub, c.types.c_str(), c.rows, c.sense, c.rhs, c.obj);
    m.prepare();
    Environment *env = m.environment();
    WorkCounter *wc = env_counter(env);
    const uint64_t before = wc->count;
    PairCoverData *data = nullptr;
    ASSERT_EQ(cut_pair_cover_detect(env, m.record(), m.object(), &data), 0) << nc.name;
    EXPECT_EQ(data, nullptr) << nc.name;
    if (nc.charges_nothing) {
      const vrnlp *r = m.record();
      int signed_columns = 0;
      for (int j = 0; j < r->data->ncols; ++j)
        signed_columns += cut_pair_cover_signed_column(r->data->ctype[j], r->data->lb[j], r->data->ub[j]);
      EXPECT_EQ(signed_columns, 0) << nc.name;
      EXPECT_EQ(wc->count, before) << nc.name << ": a model without signed integer columns is charged";
    }
    // The separator without data does nothing.
    int added = -1;
    int64_t nnz = -1;
    std::vector<double> x(c.lb.size(), 0.5);
    EXPECT_EQ(cut_separate_pair_covers(env, m.record(), m.object(), nullptr, x.data(), m.object()->transformed_cuts,
                                       0, 10, 1000, &added, &nnz),
              0);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(nnz, 0);
  }
}

}  // namespace
