// The affine link forest: links resolve through the roots, cycles and
// degenerate links become fixings or crossed bounds, counting and the 1e-6
// rule, absorbing, copying and growing; and a brute force over random link
// sequences: the maps the forest keeps hold at every point that satisfies the
// links, and a fixing it derives holds at every such point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "presolve/integer/link_forest.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

struct Forest {
  Environment *env;
  AffineLinkForest *f = nullptr;
  Forest(Environment *e, int n, int cap = 0) : env(e) { EXPECT_EQ(mip_link_forest_create(env, &f, 3, n, cap), 0); }
  ~Forest() { mip_link_forest_free(env, &f); }
};

// The value of column j through its root: x_j = scale x_root + offset.
double through_root(Environment *env, AffineLinkForest *f, int j, const std::vector<double> &root_values) {
  double a = 0, b = 0;
  const int r = mip_link_forest_resolve(env, f, j, &a, &b);
  return a * root_values[r] + b;
}

TEST(LinkForest, CreateCopyGrow) {
  vtest::TestEnv env;
  Forest x(env, 4, 2);
  ASSERT_NE(x.f, nullptr);
  EXPECT_EQ(mip_link_forest_capacity(x.f), 4);
  EXPECT_EQ(mip_link_forest_link_count(x.f), 0);
  EXPECT_EQ(mip_link_forest_capacity(nullptr), 0);
  EXPECT_EQ(mip_link_forest_link_count(nullptr), 0);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(x.f->parent[j], -1);
  mip_link_forest_link(env, x.f, nullptr, 0, 1, nullptr, 2.0, 1.0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(mip_link_forest_link_count(x.f), 1);
  ASSERT_EQ(mip_link_forest_grow(env, x.f, 10), 0);
  EXPECT_EQ(mip_link_forest_capacity(x.f), 10);
  EXPECT_EQ(x.f->count, 4);
  EXPECT_EQ(mip_link_forest_grow(env, x.f, 5), 0);  // not larger: nothing
  EXPECT_EQ(mip_link_forest_capacity(x.f), 10);
  Forest y(env, 2);
  ASSERT_EQ(mip_link_forest_copy(env, y.f, x.f), 0);
  EXPECT_EQ(y.f->count, 4);
  EXPECT_EQ(y.f->link_count, 1);
  EXPECT_GE(y.f->capacity, 4);
  EXPECT_EQ(y.f->parent[0], x.f->parent[0]);
  EXPECT_EQ(y.f->row_count, 3);
  // A create over a slot that holds a forest replaces it.
  ASSERT_EQ(mip_link_forest_create(env, &y.f, 1, 3, 0), 0);
  EXPECT_EQ(y.f->count, 3);
  EXPECT_EQ(y.f->link_count, 0);
}

TEST(LinkForest, CreateFailureLeavesNull) {
  vtest::FailingEnv fe(1);  // the record, then the first array fails
  AffineLinkForest *f = nullptr;
  EXPECT_EQ(mip_link_forest_create(&fe.env, &f, 0, 5, 5), VRNERR_NO_MEMORY);
  EXPECT_EQ(f, nullptr);
}

TEST(LinkForest, LinksResolveThroughRoots) {
  vtest::TestEnv env;
  Forest x(env, 5);
  // x0 = 2 x1 + 1, x1 = -x2 + 3, x3 = 0.5 x0 - 2
  mip_link_forest_link(env, x.f, nullptr, 0, 1, nullptr, 2.0, 1.0, nullptr, nullptr, nullptr, nullptr);
  mip_link_forest_link(env, x.f, nullptr, 1, 2, nullptr, -1.0, 3.0, nullptr, nullptr, nullptr, nullptr);
  mip_link_forest_link(env, x.f, nullptr, 3, 0, nullptr, 0.5, -2.0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(x.f->link_count, 3);
  for (double v : {-2.0, 0.0, 1.5, 7.0}) {
    const double x2 = v, x1 = -x2 + 3, x0 = 2 * x1 + 1, x3 = 0.5 * x0 - 2;
    std::vector<double> root(5, 0.0);
    const int r = mip_link_forest_resolve(env, x.f, 2, nullptr, nullptr);
    // Express the root's value from x2.
    double a = 0, b = 0;
    mip_link_forest_resolve(env, x.f, 2, &a, &b);
    root[r] = (x2 - b) / a;
    EXPECT_NEAR(through_root(env, x.f, 0, root), x0, 1e-12);
    EXPECT_NEAR(through_root(env, x.f, 1, root), x1, 1e-12);
    EXPECT_NEAR(through_root(env, x.f, 3, root), x3, 1e-12);
  }
  // A null forest does nothing.
  mip_link_forest_link(env, nullptr, nullptr, 0, 1, nullptr, 1.0, 0.0, nullptr, nullptr, nullptr, nullptr);
}

struct FixCase {
  const char *name;
  char type;
  double a, b;             // x0 = a x0 + b (self link)
  double lb, ub;           // bounds of column 0 on entry
  double want_lb, want_ub;
  int counted;             // changes counted (other counter, or binary for 'B')
};

TEST(LinkForest, SelfLinksFix) {
  const FixCase cases[] = {
      {"continuous x = 2x + 3", 'C', 2.0, 3.0, -10, 10, -3, -3, 2},
      {"integer fixed at -3", 'I', 2.0, 3.0, -10, 10, -3, -3, 2},
      {"integer at 2.4 crosses", 'I', 0.0, 2.4, 0, 10, 3, 2, 2},
      {"integer at 2.999995 is 3", 'I', 0.0, 2.999995, 0, 10, 3, 3, 2},
      {"binary at 1", 'B', 0.0, 1.0, 0, 1, 1, 1, 1},
      {"change below 1e-6 is written, not counted", 'C', 0.0, 5.0 + 5e-7, 5, 10, 5.0 + 5e-7, 5.0 + 5e-7, 1},
  };
  vtest::TestEnv env;
  for (const FixCase &c : cases) {
    SCOPED_TRACE(c.name);
    Forest x(env, 2);
    // For a = 0 the link reads x0 = b: a link to column 1 with factor 0.
    const char types[2] = {c.type, 'C'};
    double lb[2] = {c.lb, 0}, ub[2] = {c.ub, 0};
    int bin = 0, other = 0;
    if (c.a == 0.0)
      mip_link_forest_link(env, x.f, types, 0, 1, lb, 0.0, c.b, ub, &bin, &other, nullptr);
    else
      mip_link_forest_link(env, x.f, types, 0, 0, lb, c.a, c.b, ub, &bin, &other, nullptr);
    EXPECT_DOUBLE_EQ(lb[0], c.want_lb);
    EXPECT_DOUBLE_EQ(ub[0], c.want_ub);
    EXPECT_EQ(c.type == 'B' ? bin : other, c.counted);
    EXPECT_EQ(c.type == 'B' ? other : bin, 0);
    EXPECT_EQ(x.f->link_count, 0);
  }
}

TEST(LinkForest, CycleConsistentOrContradictory) {
  vtest::TestEnv env;
  {
    Forest x(env, 2);
    double lb[2] = {0, 0}, ub[2] = {10, 10};
    int bin = 0, other = 0;
    mip_link_forest_link(env, x.f, nullptr, 0, 1, lb, 1.0, 1.0, ub, &bin, &other, nullptr);
    mip_link_forest_link(env, x.f, nullptr, 0, 1, lb, 1.0, 1.0, ub, &bin, &other, nullptr);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(ub[0], 10);
    EXPECT_EQ(ub[1], 10);
    EXPECT_EQ(x.f->link_count, 1);
  }
  {
    Forest x(env, 2);
    double lb[2] = {0, 0}, ub[2] = {10, 10};
    int bin = 0, other = 0;
    mip_link_forest_link(env, x.f, nullptr, 0, 1, lb, 1.0, 2.0, ub, &bin, &other, nullptr);
    mip_link_forest_link(env, x.f, nullptr, 0, 1, lb, 1.0, 1.0, ub, &bin, &other, nullptr);
    const int root = x.f->parent[0] >= 0 ? x.f->parent[0] : 0;
    EXPECT_EQ(ub[root], lb[root] - 1.0);  // infeasible: crossed bounds at the root
    EXPECT_EQ(other, 1);
    // Without both bound arrays nothing is written.
    mip_link_forest_link(env, x.f, nullptr, 0, 1, lb, 1.0, 5.0, nullptr, &bin, &other, nullptr);
    EXPECT_EQ(other, 1);
  }
}

TEST(LinkForest, AbsorbAppliesAndEmpties) {
  vtest::TestEnv env;
  Forest target(env, 4), source(env, 4);
  mip_link_forest_link(env, source.f, nullptr, 0, 1, nullptr, 1.0, 0.0, nullptr, nullptr, nullptr, nullptr);
  mip_link_forest_link(env, source.f, nullptr, 2, 3, nullptr, -1.0, 1.0, nullptr, nullptr, nullptr, nullptr);
  // The target already knows x1 = x0 - 1: with x0 = x1 from the source this is a contradiction.
  mip_link_forest_link(env, target.f, nullptr, 1, 0, nullptr, 1.0, -1.0, nullptr, nullptr, nullptr, nullptr);
  double lb[4] = {0, 0, 0, 0}, ub[4] = {1, 1, 1, 1};
  const char types[4] = {'B', 'B', 'B', 'B'};
  int bin = 0, other = 0;
  mip_link_forest_absorb(env, target.f, source.f, types, lb, ub, &bin, &other);
  EXPECT_EQ(source.f->link_count, 0);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(source.f->parent[j], -1);
  EXPECT_EQ(target.f->link_count, 2);
  EXPECT_EQ(bin, 1);
  bool crossed = false;
  for (int j = 0; j < 4; ++j) crossed = crossed || ub[j] < lb[j];
  EXPECT_TRUE(crossed);
  // An empty source changes nothing.
  const int bin_before = bin, other_before = other;
  mip_link_forest_absorb(env, target.f, source.f, types, lb, ub, &bin, &other);
  EXPECT_EQ(target.f->link_count, 2);
  EXPECT_EQ(bin, bin_before);
  EXPECT_EQ(other, other_before);
}

// Brute force: random links among 5 integer columns in [-3, 3]; after the
// links every point of the box that satisfies them lies within the bounds the
// forest left, and satisfies every map it keeps.
TEST(LinkForest, BruteForceMapsAndFixingsHold) {
  vtest::TestEnv env;
  std::mt19937 rng(7);
  const int n = 5;
  for (int trial = 0; trial < 300; ++trial) {
    Forest x(env, n);
    std::vector<char> types(n);
    for (int j = 0; j < n; ++j) types[j] = "BIC"[rng() % 3];
    std::vector<double> lb(n), ub(n);
    for (int j = 0; j < n; ++j) {
      lb[j] = types[j] == 'B' ? 0 : -3;
      ub[j] = types[j] == 'B' ? 1 : 3;
    }
    struct Link { int j, k; double a, b; };
    std::vector<Link> links;
    const int count = 1 + static_cast<int>(rng() % 5);
    for (int t = 0; t < count; ++t) {
      Link l{static_cast<int>(rng() % n), static_cast<int>(rng() % n), static_cast<double>(static_cast<int>(rng() % 5) - 2),
             static_cast<double>(static_cast<int>(rng() % 5) - 2)};
      links.push_back(l);
      int bin = 0, other = 0;
      mip_link_forest_link(env, x.f, types.data(), l.j, l.k, lb.data(), l.a, l.b, ub.data(), &bin, &other, nullptr);
    }
    // Enumerate the integer points of the original box (continuous columns too:
    // the links have integer data, so integral points suffice to test maps).
    std::vector<int> v(n);
    std::vector<double> pt(n);
    int lo[n], hi[n];
    for (int j = 0; j < n; ++j) {
      lo[j] = types[j] == 'B' ? 0 : -3;
      hi[j] = types[j] == 'B' ? 1 : 3;
      v[j] = lo[j];
    }
    bool done = false;
    while (!done) {
      for (int j = 0; j < n; ++j) pt[j] = v[j];
      bool ok = true;
      for (const Link &l : links) ok = ok && std::fabs(pt[l.j] - (l.a * pt[l.k] + l.b)) < 1e-9;
      if (ok) {
        for (int j = 0; j < n; ++j) {
          EXPECT_GE(pt[j], lb[j] - 1e-9) << "trial " << trial << " column " << j;
          EXPECT_LE(pt[j], ub[j] + 1e-9) << "trial " << trial << " column " << j;
          double a = 0, b = 0;
          const int r = mip_link_forest_resolve(env, x.f, j, &a, &b);
          EXPECT_NEAR(pt[j], a * pt[r] + b, 1e-9) << "trial " << trial << " column " << j;
        }
      }
      int j = 0;
      while (j < n) {
        if (++v[j] <= hi[j]) break;
        v[j] = lo[j];
        ++j;
      }
      done = j == n;
    }
  }
}

}  // namespace
