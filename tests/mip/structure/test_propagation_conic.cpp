// Bound propagation through the cones of a quadratically constrained MIP: one
// cone at a time on small cases whose bounds follow by hand (the minimum
// activity of the terms, then each term against the residual), brute force
// over generated cones and boxes (every point of the box that satisfies the
// cone keeps inside the derived bounds, and a box proved infeasible holds
// none), the driver's conic items (full start, left out, queued by a bound
// change of a cone's column), and the cone list's copy, column incidence and
// life in the MIP object's cone slot.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "mip/records/cone_list.h"
#include "mip/records/object.h"
#include "mip/structure/propagation.h"
#include "runtime/index_queue.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr double kHuge = 1e20;
// A work budget that lifts the work limit (a view without rows has a limit
// of 0 otherwise).
constexpr uint64_t kBudget = 1000000000;

// One constraint: sum q x^2 + sum (q x^2 + c x) + sum a x <= rhs.
struct Cone {
  std::vector<std::pair<int, double>> squared;
  std::vector<std::tuple<int, double, double>> mixed;
  std::vector<std::pair<int, double>> linear;
  double rhs = 0;

  double value(const std::vector<double> &x) const {
    double v = 0;
    for (auto [j, q] : squared) v += q * x[j] * x[j];
    for (auto [j, q, c] : mixed) v += q * x[j] * x[j] + c * x[j];
    for (auto [j, a] : linear) v += a * x[j];
    return v;
  }
};

// A cone list made through the record's own routines (rewritten lists only
// when asked or needed), with a view over m columns and no rows.
struct Fixture {
  Environment *env;
  int m;
  std::string types;
  MipConeList *list = nullptr;
  std::vector<int64_t> cbeg;
  std::vector<int32_t> ccnt;
  std::vector<int> ritems, rmarks, eitems, emarks;
  IndexQueue rows{}, events{};
  WorkCounter counter{};
  std::vector<double> lo, up;

  Fixture(Environment *e, int columns, const std::vector<Cone> &cones, bool rewritten, std::string t = "")
      : env(e), m(columns), types(t.empty() ? std::string(columns, 'C') : t) {
    const int nc = static_cast<int>(cones.size());
    uint64_t nsq = 0, nmix = 0, nlin = 0;
    for (const Cone &c : cones) {
      nsq += c.squared.size();
      nmix += c.mixed.size();
      nlin += c.linear.size();
      if (!c.mixed.empty() || !c.linear.empty() || c.rhs != 0) rewritten = true;
    }
    EXPECT_EQ(qc_create_mip_cone_list(env, &list, m, nc, nsq + nmix), 0);
    if (!list) return;
    // Members: the squared columns, then the mixed ones.
    int64_t p = 0;
    for (int k = 0; k < nc; ++k) {
      list->cone_beg[k] = p;
      for (auto [j, q] : cones[k].squared) list->cone_cols[p++] = j;
      for (auto [j, q, c] : cones[k].mixed) list->cone_cols[p++] = j;
    }
    list->cone_beg[nc] = p;
    if (rewritten) {
      EXPECT_EQ(qc_add_mip_cone_rewritten_lists(env, list, nsq, nmix, nlin), 0);
    }
    int64_t s = 0, x = 0, l = 0;
    for (int k = 0; k < nc; ++k) {
      list->quad_beg[k] = s;
      for (auto [j, q] : cones[k].squared) {
        list->quad_cols[s] = j;
        list->quad_coefs[s++] = q;
      }
      if (!rewritten) continue;
      list->mixed_beg[k] = x;
      for (auto [j, q, c] : cones[k].mixed) {
        list->mixed_cols[x] = j;
        list->mixed_quad[x] = q;
        list->mixed_lin[x++] = c;
      }
      list->lin_beg[k] = l;
      for (auto [j, a] : cones[k].linear) {
        list->lin_cols[l] = j;
        list->lin_coefs[l++] = a;
      }
      list->cone_rhs[k] = cones[k].rhs;
    }
    list->quad_beg[nc] = s;
    if (rewritten) {
      list->mixed_beg[nc] = x;
      list->lin_beg[nc] = l;
    }
    EXPECT_EQ(qc_fill_mip_cone_incidence(env, list), 0);
  }
  ~Fixture() { qc_free_mip_cone_list(env, &list); }

  PropagationView view(const std::vector<double> &lower, const std::vector<double> &upper) {
    lo = lower;
    up = upper;
    cbeg.assign(m + 1, 0);
    ccnt.assign(m, 0);
    const int nc = qc_mip_cone_count(list);
    ritems.assign(std::max(nc, 1), 0);
    rmarks.assign(std::max(nc, 1), 0);
    eitems.assign(2 * m, 0);
    emarks.assign(2 * m, 0);
    mip_queue_init(&rows, std::max(nc, 1), ritems.data(), rmarks.data(), &counter);
    mip_queue_init(&events, 2 * m, eitems.data(), emarks.data(), &counter);
    PropagationView v{};
    v.column_count = m;
    v.col_begin = cbeg.data();
    v.col_count = ccnt.data();
    v.column_types = types.c_str();
    v.types_copy = types.c_str();
    v.objective_sense = 1;
    v.qobj_separable = 1;
    v.cone_data = list;
    v.lower = lo.data();
    v.upper = up.data();
    return v;
  }

  // Cone k alone; the flags and the tightening count come back.
  int propagate(int k, const std::vector<double> &lower, const std::vector<double> &upper, int64_t *count,
                std::vector<int32_t> *lf = nullptr, std::vector<int32_t> *uf = nullptr) {
    PropagationView v = view(lower, upper);
    std::vector<int32_t> l(m, 0), u(m, 0);
    int64_t work = 0;
    *count = 0;
    const int res = mip_propagate_quadratic(&v, k, l.data(), u.data(), nullptr, &rows, 1e-6, &events, &work, count,
                                            nullptr, nullptr, &counter);
    EXPECT_EQ(rmarks[k], 0);  // the item's mark is cleared again
    if (lf) *lf = l;
    if (uf) *uf = u;
    return res;
  }
};

}  // namespace

// One cone: the minimum activity over the bounds and each term against the
// residual, by hand.
TEST(ConicPropagation, OneConeBoundsFollowByHand) {
  vtest::TestEnv env;
  const double w = 1e-6;  // the widening of a quadratic term's roots
  struct Case {
    const char *what;
    std::vector<Cone> cone;
    std::string types;
    std::vector<double> l, u;
    int result;
    std::vector<double> lo, up;
  };
  const double r5 = std::sqrt(5.0);
  const Case table[] = {
      {"x^2 + y^2 - t^2 <= 0, t in [0, 2]: min -4, |x|, |y| <= 2",
       {{{{0, 1}, {1, 1}, {2, -1}}, {}, {}, 0}}, "CCC", {-5, -5, 0}, {5, 5, 2}, 0,
       {-2 - w, -2 - w, 0}, {2 + w, 2 + w, 2}},
      {"x in [3, 5], y in [4, 5], t <= 4: 9 + 16 > 16",
       {{{{0, 1}, {1, 1}, {2, -1}}, {}, {}, 0}}, "CCC", {3, 4, 0}, {5, 5, 4}, 1, {3, 4, 0}, {5, 5, 4}},
      {"a head with an infinite bound: nothing",
       {{{{0, 1}, {1, 1}, {2, -1}}, {}, {}, 0}}, "CCC", {-5, -5, 0}, {5, 5, kHuge}, 0, {-5, -5, 0}, {5, 5, kHuge}},
      {"x^2 + 2y <= 3, y >= -1: |x| <= sqrt 5, y <= 1.5",
       {{{{0, 1}}, {}, {{1, 2}}, 3}}, "CC", {-10, -1}, {10, 5}, 0, {-r5 - w, -1}, {r5 + w, 1.5}},
      {"(x^2 - 2x) + z^2 <= 3: min -1, x in [-1, 3], |z| <= 2",
       {{{{1, 1}}, {{0, 1, -2}}, {}, 3}}, "CC", {-10, -10}, {10, 10}, 0, {-1 - w, -2 - w}, {3 + w, 2 + w}},
      {"integer columns, x^2 + y^2 + z <= 5, z in [0, 3]: |x|, |y| <= 2",
       {{{{0, 1}, {1, 1}}, {}, {{2, 1}}, 5}}, "IIC", {-10, -10, 0}, {10, 10, 3}, 0, {-2, -2, 0}, {2, 2, 3}},
      {"only squared terms: a cone whatever its constant, x = y = 0",
       {{{{0, 1}, {1, 1}}, {}, {}, 5}}, "II", {-10, -10}, {10, 10}, 0, {0, 0}, {0, 0}},
      {"x^2 - y <= 4 with y free: the one unbounded term, y >= -4",
       {{{{0, 1}}, {}, {{1, -1}}, 4}}, "CC", {-10, -kHuge}, {10, kHuge}, 0, {-10, -4}, {10, kHuge}},
      {"two unbounded linear terms: nothing",
       {{{{0, 1}}, {}, {{1, -1}, {2, 1}}, 4}}, "CCC", {-10, -kHuge, -kHuge}, {10, kHuge, kHuge}, 0,
       {-10, -kHuge, -kHuge}, {10, kHuge, kHuge}},
      {"x^2 + y^2 + z <= -1, z >= 0: infeasible", {{{{0, 1}, {1, 1}}, {}, {{2, 1}}, -1}}, "CCC", {-1, -1, 0},
       {1, 1, 1}, 1, {-1, -1, 0}, {1, 1, 1}},
      {"x^2 - w^2 + z <= 1, w in [-1, 1], z in [0, 1]: |x| <= sqrt 2, w proves nothing",
       {{{{0, 1}, {1, -1}}, {}, {{2, 1}}, 1}}, "CCC", {-5, -1, 0}, {5, 1, 1}, 0, {-std::sqrt(2.0) - w, -1, 0},
       {std::sqrt(2.0) + w, 1, 1}},
  };
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    Fixture f(env.env, static_cast<int>(c.l.size()), c.cone, false, c.types);
    ASSERT_NE(f.list, nullptr);
    int64_t count = 0;
    std::vector<int32_t> lf, uf;
    EXPECT_EQ(f.propagate(0, c.l, c.u, &count, &lf, &uf), c.result);
    int applied = 0;
    for (size_t j = 0; j < c.l.size(); ++j) {
      EXPECT_NEAR(f.lo[j], c.lo[j], 1e-9) << j;
      EXPECT_NEAR(f.up[j], c.up[j], 1e-9) << j;
      applied += (f.lo[j] != c.l[j]) + (f.up[j] != c.u[j]);
      // Flags only for integer columns.
      const int moved = (f.lo[j] != c.l[j]) + (f.up[j] != c.u[j]);
      EXPECT_EQ(lf[j] + uf[j], c.types[j] == 'C' ? 0 : moved) << j;
    }
    if (c.result == 0) {
      EXPECT_EQ(count, applied);
    }
  }
}

// Brute force over generated cones: squared, mixed and linear terms of both
// signs over small boxes of integer columns (every point enumerated) and over
// continuous columns (a grid of points).  No point that satisfies the cone is
// cut off; a box proved infeasible holds none.
TEST(ConicPropagation, BruteForceNoPointOfTheConeIsLost) {
  vtest::TestEnv env;
  std::mt19937 rng(20270103);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  int tightened = 0, infeasible = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const int m = pick(2, 3);
    const bool integer = trial % 2 == 0;
    Cone c;
    for (int j = 0; j < m; ++j) {
      const int kind = pick(0, 3);
      const double q = std::vector<double>{-1, 0.5, 1, 2}[pick(0, 3)];
      const double a = pick(-3, 3);
      if (kind == 0) c.squared.push_back({j, q});
      else if (kind == 1) c.mixed.push_back({j, q, a});
      else if (kind == 2) c.linear.push_back({j, a == 0 ? 1.0 : a});
      else c.squared.push_back({j, 1});
    }
    // A cone of squared terms alone has the constant 0.
    c.rhs = c.mixed.empty() && c.linear.empty() ? 0 : pick(-2, 8);
    std::vector<double> l(m), u(m);
    for (int j = 0; j < m; ++j) {
      l[j] = pick(-3, 1);
      u[j] = l[j] + pick(1, 5);
    }
    Fixture f(env.env, m, {c}, true, std::string(m, integer ? 'I' : 'C'));
    ASSERT_NE(f.list, nullptr);
    int64_t count = 0;
    const int res = f.propagate(0, l, u, &count);
    const double step = integer ? 1.0 : 0.25;
    std::vector<double> x(m);
    bool lost = false, any = false;
    std::function<void(int)> walk = [&](int j) {
      if (j == m) {
        if (c.value(x) > c.rhs + 1e-9) return;
        any = true;
        for (int i = 0; i < m; ++i)
          if (x[i] < f.lo[i] - 1e-9 || x[i] > f.up[i] + 1e-9) lost = true;
        return;
      }
      for (x[j] = l[j]; x[j] <= u[j] + 1e-12; x[j] += step) walk(j + 1);
    };
    walk(0);
    testing::Message what;
    what << "trial " << trial << ": rhs " << c.rhs << (integer ? " integer" : "");
    for (auto [j, q] : c.squared) what << " sq(" << j << "," << q << ")";
    for (auto [j, q, a] : c.mixed) what << " mix(" << j << "," << q << "," << a << ")";
    for (auto [j, a] : c.linear) what << " lin(" << j << "," << a << ")";
    for (int j = 0; j < m; ++j) what << " [" << l[j] << "," << u[j] << "]->[" << f.lo[j] << "," << f.up[j] << "]";
    SCOPED_TRACE(what);
    if (res == 1) {
      ++infeasible;
      EXPECT_FALSE(any);
    } else {
      EXPECT_FALSE(lost);
      if (count > 0) ++tightened;
    }
  }
  EXPECT_GT(tightened, 50);
  EXPECT_GT(infeasible, 5);
}

// The driver's conic items (under a budget): a full start propagates every
// cone, left out (include_conic 0) none; a lowered upper bound of a cone's head queues the
// cone, whose tightened member queues the next cone it heads.
TEST(ConicPropagation, DriverQueuesTheConesOfAChangedColumn) {
  vtest::TestEnv env;
  // Columns x, y, t, s: -t^2 + x^2 + y^2 <= 0 and -x^2 + s^2 <= 0, each head
  // first (x heads the second cone).
  const std::vector<Cone> cones = {{{{2, -1}, {0, 1}, {1, 1}}, {}, {}, 0}, {{{0, -1}, {3, 1}}, {}, {}, 0}};
  const std::vector<double> l = {-5, -5, 0, -10}, u = {5, 5, 2, 10};
  for (int include : {1, 0}) {
    SCOPED_TRACE(include);
    Fixture f(env.env, 4, cones, false);
    ASSERT_NE(f.list, nullptr);
    PropagationView v = f.view(l, u);
    int64_t count = 0;
    ASSERT_EQ(mip_propagate_bounds(env.env, env.env, nullptr, nullptr, &v, 2, include, 1, 0, kBudget, nullptr, nullptr, 0,
                                   nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr),
              0);
    if (include) {
      // |x|, |y| <= 2, then |s| <= |x| <= 2.
      EXPECT_NEAR(f.up[0], 2, 1e-5);
      EXPECT_NEAR(f.up[1], 2, 1e-5);
      EXPECT_NEAR(f.up[3], 2, 1e-5);
      EXPECT_NEAR(f.lo[3], -2, 1e-5);
      EXPECT_GT(count, 0);
    } else {
      EXPECT_EQ(f.lo, l);
      EXPECT_EQ(f.up, u);
      EXPECT_EQ(count, 0);
    }
  }
  // No full start: the head t had its upper bound lowered from 5 to 2.
  Fixture f(env.env, 4, cones, false);
  ASSERT_NE(f.list, nullptr);
  PropagationView v = f.view(l, u);
  const int32_t start = 2;
  const char down = 'D';
  int64_t count = 0;
  ASSERT_EQ(mip_propagate_bounds(env.env, env.env, nullptr, nullptr, &v, 2, 1, 0, 0, kBudget, &start, &down, 1, nullptr,
                                 nullptr, &count, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_NEAR(f.up[0], 2, 1e-5);
  EXPECT_NEAR(f.lo[0], -2, 1e-5);
  EXPECT_NEAR(f.up[3], 2, 1e-5);
  EXPECT_NEAR(f.lo[3], -2, 1e-5);
  // A box the cones cannot hold: x >= 3 while t <= 2.
  Fixture g(env.env, 4, cones, false);
  ASSERT_NE(g.list, nullptr);
  PropagationView w = g.view({3, -5, 0, -10}, u);
  EXPECT_EQ(mip_propagate_bounds(env.env, env.env, nullptr, nullptr, &w, 2, 1, 1, 0, kBudget, nullptr, nullptr, 0, nullptr,
                                 nullptr, &count, nullptr, nullptr, nullptr, nullptr),
            1);
}

// The list's column incidence (one entry per occurrence, cones in order) and
// its copy, rewritten lists included; counts beyond the list are refused.
TEST(ConicPropagation, ConeListIncidenceAndCopy) {
  vtest::TestEnv env;
  const std::vector<Cone> cones = {{{{0, 1}, {2, 1}}, {{1, 1, -2}}, {{3, 2}}, 3},
                                   {{{2, -1}, {0, 1}}, {}, {}, 0},
                                   {{{1, 1}}, {}, {{0, 1}, {3, -1}}, 1}};
  Fixture f(env.env, 4, cones, true);
  ASSERT_NE(f.list, nullptr);
  const MipConeList *l = f.list;
  const std::vector<std::vector<int>> want = {{0, 1, 2}, {0, 2}, {0, 1}, {0, 2}};
  for (int j = 0; j < 4; ++j) {
    std::vector<int> got(l->col_cones + l->col_beg[j], l->col_cones + l->col_beg[j + 1]);
    EXPECT_EQ(got, want[j]) << j;
  }
  MipConeList *c = nullptr;
  ASSERT_EQ(qc_copy_mip_cone_list(env.env, &c, l), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(qc_mip_cone_count(c), 3);
  EXPECT_EQ(c->nterms, l->nterms);
  for (int k = 0; k <= 3; ++k) {
    EXPECT_EQ(c->quad_beg[k], l->quad_beg[k]);
    EXPECT_EQ(c->mixed_beg[k], l->mixed_beg[k]);
    EXPECT_EQ(c->lin_beg[k], l->lin_beg[k]);
  }
  for (int64_t p = 0; p < l->quad_beg[3]; ++p) {
    EXPECT_EQ(c->quad_cols[p], l->quad_cols[p]);
    EXPECT_EQ(c->quad_coefs[p], l->quad_coefs[p]);
  }
  ASSERT_EQ(l->mixed_beg[3], 1);
  EXPECT_EQ(c->mixed_cols[0], 1);
  EXPECT_EQ(c->mixed_quad[0], 1);
  EXPECT_EQ(c->mixed_lin[0], -2);
  for (int64_t p = 0; p < l->lin_beg[3]; ++p) {
    EXPECT_EQ(c->lin_cols[p], l->lin_cols[p]);
    EXPECT_EQ(c->lin_coefs[p], l->lin_coefs[p]);
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(c->cone_rhs[k], l->cone_rhs[k]);
  for (int j = 0; j <= 4; ++j) EXPECT_EQ(c->col_beg[j], l->col_beg[j]);
  // The copy propagates as the original: cone 0 at the same box.
  for (MipConeList *which : {f.list, c}) {
    Fixture g(env.env, 4, {}, false);
    MipConeList *own = g.list;
    g.list = which;
    int64_t count = 0;
    ASSERT_EQ(g.propagate(0, {-10, -10, -10, -1}, {10, 10, 10, 10}, &count), 0);
    // x^2 + z^2 + (y^2 - 2y) + 2w <= 3 with w >= -1: min -1 - 2 = -3, residual 6.
    EXPECT_NEAR(g.up[0], std::sqrt(6.0), 1e-5);
    EXPECT_NEAR(g.up[3], -1 + 3.0, 1e-9);
    g.list = own;
  }
  qc_free_mip_cone_list(env.env, &c);
  EXPECT_EQ(c, nullptr);
  MipConeList *bad = nullptr;
  ASSERT_EQ(qc_create_mip_cone_list(env.env, &bad, 2, 1, 2), 0);
  EXPECT_NE(qc_add_mip_cone_rewritten_lists(env.env, bad, 2, 1, 0), 0);
  bad->cone_beg[1] = bad->quad_beg[1] = 2;
  bad->quad_cols[0] = 0;
  bad->quad_cols[1] = 5;  // beyond the list's columns
  EXPECT_NE(qc_fill_mip_cone_incidence(env.env, bad), 0);
  qc_free_mip_cone_list(env.env, &bad);
}

// The MIP object's cone slot owns the list with all its blocks (the leak
// check of the sanitizer build sees any left), and a private worker copy gets
// a copy of its own while a sharing one borrows the master's.
TEST(ConicPropagation, ConeSlotOwnsAndCopiesTheList) {
  vtest::DenseModel d(1, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{1, 1, 1, 1}}, "L", {2});
  auto *env = reinterpret_cast<Environment *>(d.env);
  auto *lp = reinterpret_cast<vrnlp *>(d.lp);
  const std::vector<Cone> cones = {{{{0, 1}, {2, 1}}, {{1, 1, -2}}, {{3, 2}}, 3}, {{{2, -1}, {0, 1}}, {}, {}, 0}};
  Fixture f(env, 4, cones, true);
  ASSERT_NE(f.list, nullptr);
  int st = -1;
  MipObject *mip = mip_create_mip_object(env, lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(mip, nullptr);
  MipConeList *list = f.list;
  f.list = nullptr;  // the slot owns it now
  mip_set_cone_data(env, mip, list);
  EXPECT_EQ(mip->cone_data.current, list);
  for (unsigned flags : {MIP_CLONE_PRIVATE, 0u}) {
    SCOPED_TRACE(flags);
    MipObject *copy = mip_clone_mip_object(env, lp, mip, flags, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(copy, nullptr);
    const auto *c = static_cast<const MipConeList *>(copy->cone_data.current);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c == list, flags == 0u);
    EXPECT_EQ(qc_mip_cone_count(c), 2);
    ASSERT_NE(c->col_beg, nullptr);
    EXPECT_EQ(c->col_beg[4], list->col_beg[4]);
    EXPECT_EQ(c->lin_beg[2], 1);
    mip_free_mip_object(env, &copy);
  }
  mip_free_mip_object(env, &mip);
}
