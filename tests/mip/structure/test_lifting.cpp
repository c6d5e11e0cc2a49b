// Exact lifting of an inequality against a knapsack row: the lifted inequality
// holds at every binary point of the knapsack (checked by enumeration), the
// documented cases, and the cases that change nothing.  Lifting rows from
// probing: every integer point of small generated models stays feasible in
// the lifted rows (enumeration), a crafted row takes the term its implication
// gives, the row view follows the matrix, and nothing happens unless the
// problem was presolved from another.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <cstdint>
#include <random>

#include "mip/structure/cliques.h"
#include "mip/structure/implications.h"
#include "mip/structure/lifting.h"
#include "mip/presolve/road.h"
#include "mip/structure/probe.h"
#include "mip/records/row_view.h"
#include "mip_fixture.h"
#include "presolve/presolve.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Case {
  std::string name;
  int n;                       // binary columns 0 .. n-1
  std::vector<int> ind;        // the inequality
  std::vector<double> val;
  double rhs;
  std::vector<int> kind;       // the knapsack row
  std::vector<double> kval;
  double krhs;
};

// Every binary point of the knapsack satisfies the inequality.
bool valid(const Case &c, const std::vector<int> &ind, const std::vector<double> &val, int count, double rhs) {
  for (int mask = 0; mask < (1 << c.n); ++mask) {
    double k = 0, a = 0;
    for (size_t t = 0; t < c.kind.size(); ++t) k += (mask >> c.kind[t] & 1) * c.kval[t];
    if (k > c.krhs + 1e-9) continue;
    for (int t = 0; t < count; ++t) a += (mask >> ind[t] & 1) * val[t];
    if (a > rhs + 1e-9) return false;
  }
  return true;
}

struct LiftRun {
  int status = -1, changed = -1, count = 0;
  double rhs = 0;
  std::vector<int> ind;
  std::vector<double> val;
};

LiftRun lift(Environment *env, const Case &c) {
  LiftRun r;
  std::string types(c.n, 'B');
  std::vector<double> lb(c.n, 0.0), ub(c.n, 1.0);
  r.ind = c.ind;
  r.val = c.val;
  r.ind.resize(c.ind.size() + c.kind.size());
  r.val.resize(c.ind.size() + c.kind.size());
  r.count = static_cast<int>(c.ind.size());
  r.rhs = c.rhs;
  r.status = mip_lift_inequality_exact(env, types.c_str(), lb.data(), ub.data(), &r.count, &r.rhs, r.ind.data(),
                                       r.val.data(), c.krhs, static_cast<int>(c.kind.size()), c.kind.data(),
                                       c.kval.data(), &r.changed);
  return r;
}

TEST(ExactLifting, DocumentedCases) {
  vtest::TestEnv env;
  {
    Case c{"equal magnitudes", 3, {0, 1, 2}, {1, 1, 1}, 2, {0, 1, 2}, {3, 3, 3}, 5};
    LiftRun r = lift(env, c);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.changed, 0);
    EXPECT_EQ(r.rhs, 2);
    EXPECT_EQ(r.count, 3);
  }
  {
    Case c{"integral", 3, {0, 1, 2}, {1, 1, 1}, 3, {0, 1, 2}, {2, 3, 4}, 5};
    LiftRun r = lift(env, c);
    EXPECT_EQ(r.status, 0);
    EXPECT_GT(r.changed, 0);
    EXPECT_LE(r.rhs, 2);
    EXPECT_TRUE(valid(c, r.ind, r.val, r.count, r.rhs));
  }
}

TEST(ExactLifting, LiftedInequalitiesStayValid) {
  vtest::TestEnv env;
  const std::vector<Case> cases = {
      {"cover", 4, {0, 1}, {1, 1}, 1, {0, 1, 2, 3}, {3, 4, 2, 5}, 6},
      {"fractional", 4, {0, 1, 2}, {1.5, 1, 2.5}, 4, {0, 1, 2, 3}, {4, 3, 5, 6}, 9},
      {"outside column", 5, {0, 2}, {2, 3}, 5, {0, 1, 2, 3, 4}, {5, 6, 4, 7, 3}, 11},
      {"negative", 4, {0, 1, 3}, {2, -1, 1}, 2, {0, 1, 2, 3}, {3, 2, 4, 5}, 7},
  };
  int changed = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(valid(c, c.ind, c.val, static_cast<int>(c.ind.size()), c.rhs));
    LiftRun r = lift(env, c);
    ASSERT_EQ(r.status, 0);
    if (r.changed > 0) ++changed;
    EXPECT_TRUE(valid(c, r.ind, r.val, r.count, r.rhs));
  }
  EXPECT_GE(changed, 2);
}

TEST(ExactLifting, KnapsackOutsideTheLimits) {
  vtest::TestEnv env;
  Case c{"no knapsack", 2, {0, 1}, {1, 1}, 2, {}, {}, 1};
  LiftRun r = lift(env, c);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.changed, 0);
}

// ---- Lifting from probing

// A tiny problem that presolve reduced (its fixed column goes): the problem
// the lifted ones count as presolved from.
struct PresolvedSource : miptest::DenseMip {
  PresolvedSource() : miptest::DenseMip({0, 1}, {1, 1}, "BB", {{1, 1}}, "L", {1}) {
    EXPECT_EQ(pre_mip_presolve(environment(), record(), 0, nullptr), 0);
    EXPECT_NE(record()->presolve, nullptr);
  }
};

// The model's rows as dense vectors with their senses and sides.
struct Rows {
  std::vector<std::vector<double>> a;
  std::string sense;
  std::vector<double> rhs;
};

bool holds(double act, char sense, double rhs) {
  if (sense == 'L') return act <= rhs + 1e-9;
  if (sense == 'G') return act >= rhs - 1e-9;
  return std::fabs(act - rhs) <= 1e-9;
}

// The problem's current rows (after lifting) read from its column-wise matrix.
Rows current_rows(vrnlp *lp) {
  const ProblemData *d = lp->data;
  Rows r;
  r.a.assign(static_cast<size_t>(d->nrows), std::vector<double>(static_cast<size_t>(d->ncols), 0.0));
  for (int j = 0; j < d->ncols; ++j)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
      r.a[static_cast<size_t>(d->matind[p])][static_cast<size_t>(j)] += d->matval[p];
  r.sense.assign(d->sense, d->sense + d->nrows);
  r.rhs.assign(d->rhs, d->rhs + d->nrows);
  return r;
}

bool feasible(const Rows &r, const std::vector<double> &x) {
  for (size_t i = 0; i < r.a.size(); ++i) {
    double act = 0;
    for (size_t j = 0; j < x.size(); ++j) act += r.a[i][j] * x[j];
    if (!holds(act, r.sense[i], r.rhs[i])) return false;
  }
  return true;
}

// Probing at level 3, the clique passes and the findings handed to the
// object's structures, then the lifting.
int probe_and_lift(miptest::DenseMip &M, vrnlp *original, ProbingLiftCounts *lc) {
  M.prepare();
  MipObject *mip = M.object();
  int count = 0;
  int st = prb_probe(M.environment(), M.record(), mip, nullptr, nullptr, 3, 0, 1, nullptr, &count);
  if (st) return st;
  MipCliqueRootCounts cc{};
  int infeasible = 0;
  if ((st = mip_clique_root_passes(M.environment(), M.record(), mip, nullptr, &cc, &infeasible))) return st;
  if ((st = prb_publish_findings(M.environment(), M.record(), mip, nullptr, nullptr, nullptr))) return st;
  return mip_apply_probing_coefficients(M.environment(), M.record(), original, mip, lc);
}

// The row view lists exactly the problem's entries of every row.
void expect_view_matches(vrnlp *lp, const MipObject *mip) {
  MipRowView v;
  ASSERT_EQ(mip_row_view_get(mip, &v), 1);
  const Rows r = current_rows(lp);
  for (int i = 0; i < v.rows; ++i) {
    std::vector<double> row(r.a[static_cast<size_t>(i)].size(), 0.0);
    for (int64_t p = v.row_begin[i]; p < v.structural_end[i]; ++p) row[static_cast<size_t>(v.column[p])] += v.value[p];
    for (size_t j = 0; j < row.size(); ++j) EXPECT_DOUBLE_EQ(row[j], r.a[static_cast<size_t>(i)][j]) << i << " " << j;
  }
}

TEST(ProbingLift, ImpliedBoundLiftsTheRow) {
  // y <= 3x (x = 0 forces y to 0) and y + 2z <= 4: with x = 0 the second row
  // has slack 2 at least, so it becomes y + 2z - 2x <= 2.
  PresolvedSource source;
  miptest::DenseMip M({0, 0, 0}, {1, 3, 1}, "BIB", {{-3, 1, 0}, {0, 1, 2}}, "LL", {0, 4});
  ProbingLiftCounts lc{};
  ASSERT_EQ(probe_and_lift(M, source.record(), &lc), 0);
  EXPECT_EQ(lc.rows_lifted, 1);
  EXPECT_EQ(lc.nonzeros_after - lc.nonzeros_before, 1);
  const Rows r = current_rows(M.record());
  EXPECT_DOUBLE_EQ(r.a[1][0], -2.0);
  EXPECT_DOUBLE_EQ(r.a[1][1], 1.0);
  EXPECT_DOUBLE_EQ(r.a[1][2], 2.0);
  EXPECT_DOUBLE_EQ(r.rhs[1], 2.0);
  EXPECT_NE(M.out.text.find("Probing added 1 nonzeros."), std::string::npos) << M.out.text;
  expect_view_matches(M.record(), M.object());
}

TEST(ProbingLift, RootPreparationLiftsFromProbingLevelTwo) {
  PresolvedSource source;
  for (int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    miptest::DenseMip M({0, 0, 0}, {1, 3, 1}, "BIB", {{-3, 1, 0}, {0, 1, 2}}, "LL", {0, 4}, {},
                        {{VRN_PARAM_MIPDISPLAY, 0}});
    M.prepare();
    M.object()->probe_level = level;
    MipRootPrepCounts counts{};
    ASSERT_EQ(mip_prepare_root(M.environment(), M.record(), source.record(), M.object(), &counts), 0);
    EXPECT_EQ(counts.lifted_rows, level >= 2 ? 1 : 0);
    EXPECT_EQ(current_rows(M.record()).a[1][0], level >= 2 ? -2.0 : 0.0);
  }
}

TEST(ProbingLift, NothingWithoutAPresolvedSource) {
  miptest::DenseMip M({0, 0, 0}, {1, 3, 1}, "BIB", {{-3, 1, 0}, {0, 1, 2}}, "LL", {0, 4});
  ProbingLiftCounts lc{};
  ASSERT_EQ(probe_and_lift(M, nullptr, &lc), 0);
  EXPECT_EQ(lc.rows_lifted, 0);
  const Rows r = current_rows(M.record());
  EXPECT_DOUBLE_EQ(r.a[1][0], 0.0);
  EXPECT_DOUBLE_EQ(r.rhs[1], 4.0);
  EXPECT_EQ(M.out.text.find("Probing added"), std::string::npos);
}

TEST(ProbingLift, QuietWithoutTheDisplay) {
  PresolvedSource source;
  miptest::DenseMip M({0, 0, 0}, {1, 3, 1}, "BIB", {{-3, 1, 0}, {0, 1, 2}}, "LL", {0, 4}, {},
                      {{VRN_PARAM_MIPDISPLAY, 0}});
  ProbingLiftCounts lc{};
  ASSERT_EQ(probe_and_lift(M, source.record(), &lc), 0);
  EXPECT_EQ(lc.rows_lifted, 1);
  EXPECT_EQ(M.out.text.find("Probing added"), std::string::npos);
}

// A slack that probing stored for a row (x = 1 keeps the slack of y + z <= 5
// at least 2, since y + 3x <= 3 makes y 0) lifts the row by itself: nothing
// else in the store or the clique table says anything about x in that row.
TEST(ProbingLift, StoredRowSlackLiftsTheRow) {
  PresolvedSource source;
  for (bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "slack stored" : "nothing stored");
    const Rows R{{{3, 1, 0}, {0, 1, 1}}, "LL", {3, 5}};
    miptest::DenseMip M({0, 0, 0}, {1, 3, 3}, "BII", R.a, R.sense, R.rhs, {}, {{VRN_PARAM_MIPDISPLAY, 0}});
    M.prepare();
    MipObject *mip = M.object();
    const int n = M.record()->data->ncols, m = M.record()->data->nrows;
    if (!mip->implications.current) {
      ASSERT_EQ(mip_setup_implications(M.environment(), mip, m, n), 0);
    }
    auto *store = static_cast<ImplicationStore *>(mip->implications.current);
    if (stored) {
      ASSERT_EQ(mip_add_implication(M.environment(), store, mip->lower_bounds, mip->upper_bounds, 0, n + 1, 2.0, 'C',
                                    'L', 1, 0),
                0);
    }
    ProbingLiftCounts lc{};
    ASSERT_EQ(mip_apply_probing_coefficients(M.environment(), M.record(), source.record(), mip, &lc), 0);
    const Rows after = current_rows(M.record());
    EXPECT_EQ(lc.rows_lifted, stored ? 1 : 0);
    EXPECT_DOUBLE_EQ(after.a[1][0], stored ? 2.0 : 0.0);
    EXPECT_DOUBLE_EQ(after.rhs[1], 5.0);
    // The slack implication of the lifted row no longer holds and is gone.
    if (stored) {
      EXPECT_LT(mip_implication_first(store, n + 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    }
    // Every integer point of the model satisfies the rows as they are now.
    for (double x = 0; x <= 1; ++x)
      for (double y = 0; y <= 3; ++y)
        for (double z = 0; z <= 3; ++z) {
          const std::vector<double> pt{x, y, z};
          if (feasible(R, pt)) {
            EXPECT_TRUE(feasible(after, pt)) << x << " " << y << " " << z;
          }
        }
  }
}

// Random pure-integer models: binaries with a few general integers, rows of
// both senses, switch rows y <= u x that give probing its implications.
TEST(ProbingLift, LiftedRowsKeepEveryIntegerPoint) {
  PresolvedSource source;
  int64_t lifted = 0;
  for (int seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(static_cast<unsigned>(seed));
    const int nb = 6, ni = 2, n = nb + ni;
    std::vector<double> lb(n, 0.0), ub(n, 1.0);
    std::string types(static_cast<size_t>(nb), 'B');
    types += std::string(static_cast<size_t>(ni), 'I');
    for (int j = nb; j < n; ++j) ub[static_cast<size_t>(j)] = 3;
    Rows R;
    std::uniform_int_distribution<int> coef(-5, 5), pick(0, nb - 1), slack(0, 3);
    std::vector<double> point(n);
    for (int j = 0; j < n; ++j) point[static_cast<size_t>(j)] = std::uniform_int_distribution<int>(0, static_cast<int>(ub[static_cast<size_t>(j)]))(rng);
    // Switch rows: y_k <= 3 x_b, with the point kept feasible.
    for (int k = nb; k < n; ++k) {
      const int bcol = pick(rng);
      point[static_cast<size_t>(bcol)] = point[static_cast<size_t>(k)] > 0 ? 1 : point[static_cast<size_t>(bcol)];
      std::vector<double> row(n, 0.0);
      row[static_cast<size_t>(k)] = 1;
      row[static_cast<size_t>(bcol)] = -3;
      R.a.push_back(row);
      R.sense += 'L';
      R.rhs.push_back(0);
    }
    // A clique row over two binaries, kept feasible at the point.
    {
      const int b1 = pick(rng), b2 = (b1 + 1 + pick(rng) % (nb - 1)) % nb;
      std::vector<double> row(n, 0.0);
      row[static_cast<size_t>(b1)] = row[static_cast<size_t>(b2)] = 1;
      R.a.push_back(row);
      R.sense += 'L';
      R.rhs.push_back(std::max(1.0, point[static_cast<size_t>(b1)] + point[static_cast<size_t>(b2)]));
    }
    // Knapsack-like rows of both senses.
    for (int i = 0; i < 3; ++i) {
      std::vector<double> row(n, 0.0);
      double act = 0;
      for (int j = 0; j < n; ++j) {
        if (rng() % 3 == 0) continue;
        row[static_cast<size_t>(j)] = coef(rng);
        act += row[static_cast<size_t>(j)] * point[static_cast<size_t>(j)];
      }
      const bool le = rng() % 3 != 0;
      R.a.push_back(row);
      R.sense += le ? 'L' : 'G';
      R.rhs.push_back(le ? act + slack(rng) : act - slack(rng));
    }
    miptest::DenseMip M(lb, ub, types.c_str(), R.a, R.sense, R.rhs, {}, {{VRN_PARAM_MIPDISPLAY, 0}});
    ProbingLiftCounts lc{};
    ASSERT_EQ(probe_and_lift(M, source.record(), &lc), 0);
    lifted += lc.rows_lifted;
    const Rows after = current_rows(M.record());
    // Every integer point of the model satisfies the lifted rows.
    std::vector<double> x(n, 0.0);
    int64_t points = 1;
    for (int j = 0; j < n; ++j) points *= static_cast<int64_t>(ub[static_cast<size_t>(j)]) + 1;
    int64_t kept = 0;
    for (int64_t code = 0; code < points; ++code) {
      int64_t c = code;
      for (int j = 0; j < n; ++j) {
        const int64_t base = static_cast<int64_t>(ub[static_cast<size_t>(j)]) + 1;
        x[static_cast<size_t>(j)] = static_cast<double>(c % base);
        c /= base;
      }
      if (!feasible(R, x)) continue;
      ++kept;
      ASSERT_TRUE(feasible(after, x)) << "point " << code;
    }
    EXPECT_GT(kept, 0);
    if (lc.rows_lifted > 0) expect_view_matches(M.record(), M.object());
  }
  EXPECT_GT(lifted, 0);
}

}  // namespace
