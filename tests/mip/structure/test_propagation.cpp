// Bound propagation: the row-side rules on small fixtures (forcing, integer
// rounding, one infinite term, the 1 % rule, spans), the implication walks, and
// brute force on generated models: every bound that propagation derives holds
// at every feasible point of the starting box, and a box it proves infeasible
// holds none.  Also the node bound services' rounding and cache lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/structure/conflicts.h"
#include "runtime/index_queue.h"
#include "mip/structure/implications.h"
#include "mip/structure/propagation.h"
#include "presolve/presolve.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

// A model in dense rows with the view over it.
struct Model {
  int n = 0, m = 0;
  std::vector<std::vector<double>> a;   // a[i][j]
  std::string sense;
  std::vector<double> rhs, lower, upper, objective;
  std::string types;
  // Sparse forms.
  std::vector<int64_t> cbeg, rbeg, rend;
  std::vector<int32_t> ccnt, cind, rind;
  std::vector<double> cval, rval, spans;
  ImplicationStore *store = nullptr;
  // SOS sets: members per set in order, their types; the per-column lists.
  std::vector<std::vector<int32_t>> sos;
  std::string sos_types;
  std::vector<int64_t> sos_begin, column_sos_begin;
  std::vector<int32_t> sos_members, column_sos;

  void build() {
    n = static_cast<int>(a.size());
    cbeg.assign(static_cast<size_t>(m), 0);
    ccnt.assign(static_cast<size_t>(m), 0);
    cind.clear();
    cval.clear();
    for (int j = 0; j < m; ++j) {
      cbeg[static_cast<size_t>(j)] = static_cast<int64_t>(cind.size());
      for (int i = 0; i < n; ++i)
        if (a[static_cast<size_t>(i)][static_cast<size_t>(j)] != 0) {
          cind.push_back(i);
          cval.push_back(a[static_cast<size_t>(i)][static_cast<size_t>(j)]);
        }
      ccnt[static_cast<size_t>(j)] = static_cast<int32_t>(cind.size() - static_cast<size_t>(cbeg[static_cast<size_t>(j)]));
    }
    rbeg.assign(static_cast<size_t>(n), 0);
    rend.assign(static_cast<size_t>(n), 0);
    rind.clear();
    rval.clear();
    for (int i = 0; i < n; ++i) {
      rbeg[static_cast<size_t>(i)] = static_cast<int64_t>(rind.size());
      // Binaries first, then the integers, each by decreasing |a|, then the rest.
      std::vector<int> order;
      for (int j = 0; j < m; ++j)
        if (a[static_cast<size_t>(i)][static_cast<size_t>(j)] != 0) order.push_back(j);
      auto rank = [&](int j) { return types[static_cast<size_t>(j)] == 'B' ? 0 : types[static_cast<size_t>(j)] == 'I' ? 1 : 2; };
      std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        if (rank(x) != rank(y)) return rank(x) < rank(y);
        return std::fabs(a[static_cast<size_t>(i)][static_cast<size_t>(x)]) >
               std::fabs(a[static_cast<size_t>(i)][static_cast<size_t>(y)]);
      });
      for (int j : order) {
        rind.push_back(j);
        rval.push_back(a[static_cast<size_t>(i)][static_cast<size_t>(j)]);
      }
      rend[static_cast<size_t>(i)] = static_cast<int64_t>(rind.size());
    }
    sos_begin.assign(1, 0);
    sos_members.clear();
    for (const auto &set : sos) {
      sos_members.insert(sos_members.end(), set.begin(), set.end());
      sos_begin.push_back(static_cast<int64_t>(sos_members.size()));
    }
    column_sos_begin.assign(static_cast<size_t>(m) + 1, 0);
    column_sos.clear();
    for (int j = 0; j < m; ++j) {
      column_sos_begin[static_cast<size_t>(j)] = static_cast<int64_t>(column_sos.size());
      for (size_t k = 0; k < sos.size(); ++k)
        if (std::find(sos[k].begin(), sos[k].end(), j) != sos[k].end()) column_sos.push_back(static_cast<int32_t>(k));
    }
    column_sos_begin[static_cast<size_t>(m)] = static_cast<int64_t>(column_sos.size());
    spans.assign(static_cast<size_t>(n), 1e20);
    for (int i = 0; i < n; ++i) {
      double s = 0;
      for (int j = 0; j < m; ++j) {
        const double r = upper[static_cast<size_t>(j)] - lower[static_cast<size_t>(j)];
        if (r >= 1e20) {
          s = 1e20;
          break;
        }
        s = std::max(s, std::fabs(r * a[static_cast<size_t>(i)][static_cast<size_t>(j)]));
      }
      spans[static_cast<size_t>(i)] = s;
    }
  }

  PropagationView view(double *lo, double *up) {
    PropagationView v{};
    v.row_count = n;
    v.column_count = m;
    v.col_begin = cbeg.data();
    v.col_count = ccnt.data();
    v.col_index = cind.data();
    v.col_value = cval.data();
    v.row_begin = rbeg.data();
    v.row_end = rend.data();
    v.row_index = rind.data();
    v.row_value = rval.data();
    v.senses = sense.c_str();
    v.rhs = rhs.data();
    v.column_types = types.c_str();
    v.types_copy = types.c_str();
    v.conflict_row_values = spans.data();
    v.objective_sense = 1;
    v.objective = objective.empty() ? nullptr : objective.data();
    v.implications = store;
    v.global_lower = lower.data();
    v.global_upper = upper.data();
    if (!sos.empty()) {
      v.sos_count = static_cast<int32_t>(sos.size());
      v.sos_begins = sos_begin.data();
      v.sos_members = sos_members.data();
      v.sos_types = sos_types.c_str();
      v.trans_array_3 = column_sos_begin.data();
      v.trans_array_4 = column_sos.data();
    }
    v.lower = lo;
    v.upper = up;
    return v;
  }
};

struct Outcome {
  int infeasible = 0;
  int64_t count = 0;
  std::vector<double> lo, up;
  std::vector<int32_t> lf, uf;
};

Outcome propagate(Environment *env, Model &md, std::vector<double> lo, std::vector<double> up, int mode = 3,
              std::vector<int32_t> start = {}, std::string dirs = {}) {
  Outcome r;
  r.lf.assign(static_cast<size_t>(md.m), 0);
  r.uf.assign(static_cast<size_t>(md.m), 0);
  PropagationView v = md.view(lo.data(), up.data());
  r.infeasible = mip_propagate_bounds(nullptr, env, nullptr, nullptr, &v, mode, 0, 0, 0, 0,
                                      start.empty() ? nullptr : start.data(), dirs.empty() ? nullptr : dirs.c_str(),
                                      static_cast<int>(start.size()), r.lf.data(), r.uf.data(), &r.count, nullptr,
                                      nullptr, nullptr, nullptr);
  r.lo = lo;
  r.up = up;
  return r;
}

// ---------------------------------------------------------------------------
// Row-side rules

TEST(BoundPropagation, ForcingRowFixesTheOtherBinary) {
  vtest::TestEnv env;
  Model md;
  md.m = 2;
  md.a = {{1, 1}};
  md.sense = "L";
  md.rhs = {1};
  md.types = "BB";
  md.lower = {0, 0};
  md.upper = {1, 1};
  md.build();
  Outcome r = propagate(env, md, {1, 0}, {1, 1}, 2, {0}, "U");
  EXPECT_EQ(r.infeasible, 0);
  EXPECT_EQ(r.up[1], 0.0);
  EXPECT_EQ(r.uf[1], 1);
  EXPECT_GE(r.count, 1);
}

TEST(BoundPropagation, RoundingOfImpliedBounds) {
  vtest::TestEnv env;
  struct Case {
    const char *name;
    char type;
    double coefficient, rhs, expect_upper;
    int expect_flag;
  };
  // x + 10 y <= rhs with y fixed at 0: x <= rhs / coefficient.
  for (Case c : {Case{"integer just above 3", 'I', 1, 3.00000001, 3, 0},
                 Case{"integer rounded well below", 'I', 2, 7, 3, -1},
                 Case{"continuous keeps a margin", 'C', 2, 5, 2.500000001, 0}}) {
    Model md;
    md.m = 2;
    md.a = {{c.coefficient, 10}};
    md.sense = "L";
    md.rhs = {c.rhs};
    md.types = std::string(1, c.type) + "B";
    md.lower = {0, 0};
    md.upper = {10, 1};
    md.build();
    Outcome r = propagate(env, md, {0, 0}, {10, 0}, 3);
    EXPECT_EQ(r.infeasible, 0) << c.name;
    EXPECT_NEAR(r.up[0], c.expect_upper, 1e-12) << c.name;
    EXPECT_EQ(r.uf[0], c.expect_flag) << c.name;
  }
}

TEST(BoundPropagation, OneInfiniteTermBoundsOnlyAContinuousColumn) {
  vtest::TestEnv env;
  for (char t : {'C', 'I'}) {
    Model md;
    md.m = 2;
    md.a = {{2, 1}};
    md.sense = "L";
    md.rhs = {6};
    md.types = std::string(1, t) + "C";
    md.lower = {-1e20, 1};
    md.upper = {1e20, 3};
    md.build();
    Outcome r = propagate(env, md, md.lower, md.upper, 3);
    EXPECT_EQ(r.infeasible, 0);
    if (t == 'C') EXPECT_NEAR(r.up[0], 2.5, 1e-9);
    else EXPECT_GE(r.up[0], 1e20);
  }
}

TEST(BoundPropagation, SmallGainIsStoredButQueuesNothing) {
  vtest::TestEnv env;
  // Row 0: x + y <= 9.96 tightens x (range 10) by 0.4 % only; row 1: x - z >= 0
  // would bound z from above if x's change were queued.
  Model md;
  md.m = 3;
  md.a = {{1, 1, 0}, {-1, 0, 1}};
  md.sense = "LL";
  md.rhs = {9.96, 0};
  md.types = "CCC";
  md.lower = {0, 0, 0};
  md.upper = {10, 10, 10};
  md.build();
  md.spans = {1e20, 1e20};
  // Start from row 0 only: a change of y queues it.
  Outcome r = propagate(env, md, {0, 0, 0}, {10, 10, 10}, 1, {1}, "U");
  EXPECT_LT(r.up[0], 10.0);
  EXPECT_EQ(r.up[2], 10.0);
}

TEST(BoundPropagation, RowWhoseSlackReachesItsSpanDoesNothing) {
  vtest::TestEnv env;
  Model md;
  md.m = 2;
  md.a = {{1, 1}};
  md.sense = "L";
  md.rhs = {1.5};
  md.types = "CC";
  md.lower = {0, 0};
  md.upper = {2, 2};
  md.build();
  Outcome plain = propagate(env, md, md.lower, md.upper, 3);
  EXPECT_NEAR(plain.up[0], 1.5, 1e-6);
  md.spans = {1.5};   // the slack 1.5 reaches the span
  Outcome r = propagate(env, md, md.lower, md.upper, 3);
  EXPECT_EQ(r.up[0], 2.0);
  EXPECT_EQ(r.count, 0);
}

TEST(BoundPropagation, IncrementalModeWithoutStartDoesNothing) {
  vtest::TestEnv env;
  Model md;
  md.m = 2;
  md.a = {{1, 1}};
  md.sense = "L";
  md.rhs = {1};
  md.types = "BB";
  md.lower = {0, 0};
  md.upper = {1, 1};
  md.build();
  Outcome r = propagate(env, md, {1, 0}, {1, 1}, 1);
  EXPECT_EQ(r.infeasible, 0);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.up[1], 1.0);
}

// ---------------------------------------------------------------------------
// Implications

TEST(BoundPropagation, BinaryImplicationTightensAnIntegerTargetWithRoundingFlag) {
  vtest::TestEnv env;
  Model md;
  md.m = 2;
  md.a = {{0, 1}};   // a row so that the model has one
  md.sense = "L";
  md.rhs = {100};
  md.types = "BI";
  md.lower = {0, 0};
  md.upper = {1, 10};
  md.build();
  ASSERT_EQ(mip_create_implications_indexed(env, &md.store, 1, 2), 0);
  ASSERT_EQ(mip_add_implication(env, md.store, md.lower.data(), md.upper.data(), 0, 1, 4.7, 'C', 'U', 1, 0), 0);
  mip_implications_compact(env, md.store);
  Outcome r = propagate(env, md, {1, 0}, {1, 10}, 1, {0}, "U");
  EXPECT_EQ(r.infeasible, 0);
  EXPECT_EQ(r.up[1], 4.0);
  EXPECT_EQ(r.uf[1], -1);
  mip_free_implications(env, &md.store);
}

TEST(BoundPropagation, TargetListFiresSourcesInBoundOrderAndConsumesThem) {
  vtest::TestEnv env;
  // s1 = 1 => x <= 2, s2 = 1 => x <= 5; rows: x >= t (t continuous, its
  // lower bound drives x's).
  Model md;
  md.m = 4;   // s1, s2, x, t
  md.a = {{0, 0, 1, -1}};
  md.sense = "G";
  md.rhs = {0};
  md.types = "BBCC";
  md.lower = {0, 0, 0, 0};
  md.upper = {1, 1, 10, 10};
  md.build();
  ASSERT_EQ(mip_create_implications_indexed(env, &md.store, 1, 4), 0);
  ASSERT_EQ(mip_add_implication(env, md.store, md.lower.data(), md.upper.data(), 1, 2, 5, 'C', 'U', 1, 0), 0);
  ASSERT_EQ(mip_add_implication(env, md.store, md.lower.data(), md.upper.data(), 0, 2, 2, 'C', 'U', 1, 0), 0);
  mip_implications_compact(env, md.store);
  std::vector<int64_t> h0(md.store->heads[0], md.store->heads[0] + 4), h1(md.store->heads[1], md.store->heads[1] + 4);
  std::vector<double> lo{0, 0, 0, 3}, up{1, 1, 10, 10};
  PropagationView v = md.view(lo.data(), up.data());
  v.implication_heads[0] = h0.data();
  v.implication_heads[1] = h1.data();
  int64_t count = 0;
  const int32_t start[] = {3};
  const char dir[] = {'U'};
  EXPECT_EQ(mip_propagate_bounds(nullptr, env, nullptr, nullptr, &v, 1, 0, 0, 0, 0, start, dir, 1, nullptr, nullptr,
                                 &count, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_GE(lo[2], 3 - 1e-9);
  EXPECT_EQ(up[0], 0.0);   // s1 leaves 1
  EXPECT_EQ(up[1], 1.0);   // s2 may stay
  EXPECT_GE(h0[2], 0);      // the head moved past the fired entry only
  lo[3] = 6;
  EXPECT_EQ(mip_propagate_bounds(nullptr, env, nullptr, nullptr, &v, 1, 0, 0, 0, 0, start, dir, 1, nullptr, nullptr,
                                 &count, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(up[1], 0.0);
  EXPECT_EQ(h0[2], -1);
  mip_free_implications(env, &md.store);
}

// ---------------------------------------------------------------------------
// Brute force

struct Gen {
  std::mt19937 rng;
  explicit Gen(unsigned seed) : rng(seed) {}
  int pick(int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); }
};

// Binaries, one or two small integers [0, 3] and continuous columns on a grid
// of 0.5 in [0, 2]; rows of a few entries with integral coefficients.
Model random_model(Gen &g, int binaries, int integers, int continuous) {
  Model md;
  md.m = binaries + integers + continuous;
  md.types = std::string(static_cast<size_t>(binaries), 'B') + std::string(static_cast<size_t>(integers), 'I') +
             std::string(static_cast<size_t>(continuous), 'C');
  for (int j = 0; j < md.m; ++j) {
    md.lower.push_back(0);
    md.upper.push_back(md.types[static_cast<size_t>(j)] == 'B' ? 1 : md.types[static_cast<size_t>(j)] == 'I' ? 3 : 2);
  }
  const int rows = g.pick(3, 7);
  for (int i = 0; i < rows; ++i) {
    std::vector<double> row(static_cast<size_t>(md.m), 0.0);
    const int len = g.pick(2, std::min(5, md.m));
    double maxact = 0, minact = 0;
    for (int k = 0; k < len; ++k) {
      const int j = g.pick(0, md.m - 1);
      double c = g.pick(-5, 7);
      if (c == 0) c = 3;
      row[static_cast<size_t>(j)] = c;
    }
    for (int j = 0; j < md.m; ++j) {
      const double c = row[static_cast<size_t>(j)];
      maxact += std::max(c * md.upper[static_cast<size_t>(j)], c * md.lower[static_cast<size_t>(j)]);
      minact += std::min(c * md.upper[static_cast<size_t>(j)], c * md.lower[static_cast<size_t>(j)]);
    }
    const char s = "LLGE"[g.pick(0, 3)];
    const double r = std::floor(minact + (maxact - minact) * (0.2 + 0.5 * (g.pick(0, 100) / 100.0)));
    md.a.push_back(row);
    md.sense.push_back(s);
    md.rhs.push_back(s == 'E' ? std::floor((minact + maxact) / 2) : r);
  }
  md.build();
  return md;
}

struct Point {
  std::vector<double> x;
};

// Every grid point in the box that satisfies the rows and the implications.
void enumerate(const Model &md, const std::vector<double> &lo, const std::vector<double> &up,
               const std::vector<std::array<double, 5>> &imps, std::vector<Point> &out) {
  std::vector<double> x(static_cast<size_t>(md.m));
  std::vector<std::vector<double>> values(static_cast<size_t>(md.m));
  for (int j = 0; j < md.m; ++j) {
    const double step = md.types[static_cast<size_t>(j)] == 'C' ? 0.5 : 1.0;
    for (double v = std::ceil(lo[static_cast<size_t>(j)] / step - 1e-9) * step; v <= up[static_cast<size_t>(j)] + 1e-9;
         v += step)
      values[static_cast<size_t>(j)].push_back(v);
    if (values[static_cast<size_t>(j)].empty()) return;
  }
  std::vector<size_t> at(static_cast<size_t>(md.m), 0);
  for (;;) {
    for (int j = 0; j < md.m; ++j) x[static_cast<size_t>(j)] = values[static_cast<size_t>(j)][at[static_cast<size_t>(j)]];
    bool ok = true;
    for (int i = 0; i < md.n && ok; ++i) {
      double act = 0;
      for (int j = 0; j < md.m; ++j) act += md.a[static_cast<size_t>(i)][static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
      const char s = md.sense[static_cast<size_t>(i)];
      const double r = md.rhs[static_cast<size_t>(i)];
      if ((s == 'L' || s == 'E') && act > r + 1e-9) ok = false;
      if ((s == 'G' || s == 'E') && act < r - 1e-9) ok = false;
    }
    // Implications: {source, value, target, sense (0 'U', 1 'L'), bound}.
    for (const auto &im : imps) {
      if (!ok) break;
      if (x[static_cast<size_t>(im[0])] != im[1]) continue;
      const double t = x[static_cast<size_t>(im[2])];
      if (im[3] == 0 ? t > im[4] + 1e-9 : t < im[4] - 1e-9) ok = false;
    }
    for (size_t k = 0; k < md.sos.size() && ok; ++k) {
      // Nonzero members: one for type 1, two adjacent for type 2.
      int64_t first = -1, last = -1, count = 0;
      for (size_t q = 0; q < md.sos[k].size(); ++q)
        if (x[static_cast<size_t>(md.sos[k][q])] != 0) {
          if (first < 0) first = static_cast<int64_t>(q);
          last = static_cast<int64_t>(q);
          ++count;
        }
      if (md.sos_types[k] == '1' ? count > 1 : last - first > 1) ok = false;
    }
    if (ok) out.push_back(Point{x});
    int j = 0;
    while (j < md.m && ++at[static_cast<size_t>(j)] == values[static_cast<size_t>(j)].size()) at[static_cast<size_t>(j++)] = 0;
    if (j == md.m) break;
  }
}

TEST(BoundPropagation, BruteForceEveryDerivedBoundHoldsAtEveryFeasiblePoint) {
  vtest::TestEnv env;
  int infeasible_boxes = 0, tightened_boxes = 0;
  for (unsigned seed = 1; seed <= 120; ++seed) {
    Gen g(seed);
    const bool with_implications = seed % 2 == 0;
    Model md = random_model(g, g.pick(4, 9), g.pick(0, 2), g.pick(0, 2));
    if (seed % 3 == 0) {
      // One SOS set over 3 to 5 distinct columns in a random order.
      std::vector<int32_t> cols(static_cast<size_t>(md.m));
      for (int j = 0; j < md.m; ++j) cols[static_cast<size_t>(j)] = j;
      std::shuffle(cols.begin(), cols.end(), g.rng);
      cols.resize(static_cast<size_t>(std::min(md.m, g.pick(3, 5))));
      md.sos.push_back(cols);
      md.sos_types.push_back(g.pick(0, 1) ? '1' : '2');
      md.build();
    }
    std::vector<std::array<double, 5>> imps;
    if (with_implications) {
      ASSERT_EQ(mip_create_implications_indexed(env, &md.store, md.n, md.m), 0);
      const int binaries = static_cast<int>(std::count(md.types.begin(), md.types.end(), 'B'));
      for (int k = 0; k < 3 && binaries < md.m; ++k) {
        const int s = g.pick(0, binaries - 1), t = g.pick(binaries, md.m - 1), v = g.pick(0, 1), sense = g.pick(0, 1);
        const double b = sense == 0 ? g.pick(0, 2) * 0.5 : g.pick(1, 3) * 0.5;
        ASSERT_EQ(mip_add_implication(env, md.store, md.lower.data(), md.upper.data(), s, t, b,
                                      md.types[static_cast<size_t>(t)], sense == 0 ? 'U' : 'L', v, 0),
                  0);
        // The store rounds integer targets; the model uses what it stores.
        double stored = b;
        if (md.types[static_cast<size_t>(t)] == 'I') stored = sense == 0 ? std::floor(b + 1e-5) : std::ceil(b - 1e-5);
        imps.push_back({static_cast<double>(s), static_cast<double>(v), static_cast<double>(t),
                        static_cast<double>(sense), stored});
      }
      mip_implications_compact(env, md.store);
    }
    // The starting box: some binaries fixed, as a node of the search.
    std::vector<double> lo = md.lower, up = md.upper;
    std::vector<int32_t> start;
    std::string dirs;
    for (int j = 0; j < md.m; ++j) {
      if (md.types[static_cast<size_t>(j)] != 'B' || g.pick(0, 3) != 0) continue;
      const int v = g.pick(0, 1);
      lo[static_cast<size_t>(j)] = up[static_cast<size_t>(j)] = v;
      start.push_back(j);
      dirs.push_back(v ? 'U' : 'D');
    }
    std::vector<Point> feasible;
    enumerate(md, lo, up, imps, feasible);
    for (int mode : {3, 1, 2}) {
      Outcome r = propagate(env, md, lo, up, mode, start, dirs);
      const std::string where = "seed " + std::to_string(seed) + " mode " + std::to_string(mode);
      if (r.infeasible) {
        ++infeasible_boxes;
        EXPECT_TRUE(feasible.empty()) << where << ": proved infeasible with " << feasible.size() << " points";
        continue;
      }
      bool tighter = false;
      for (int j = 0; j < md.m; ++j) {
        tighter |= r.lo[static_cast<size_t>(j)] > lo[static_cast<size_t>(j)] ||
                   r.up[static_cast<size_t>(j)] < up[static_cast<size_t>(j)];
        for (const Point &p : feasible) {
          const double x = p.x[static_cast<size_t>(j)];
          ASSERT_GE(x, r.lo[static_cast<size_t>(j)] - 1e-6) << where << " column " << j;
          ASSERT_LE(x, r.up[static_cast<size_t>(j)] + 1e-6) << where << " column " << j;
        }
      }
      tightened_boxes += tighter;
    }
    mip_free_implications(env, &md.store);
  }
  // The models are meant to be tight enough for propagation to act.
  EXPECT_GT(infeasible_boxes, 0);
  EXPECT_GT(tightened_boxes, 60);
}

TEST(BoundPropagation, CutoffRowBoundsTheObjective) {
  vtest::TestEnv env;
  // min 3x + 2y + z with the cutoff given through an objective row: the
  // driver's cutoff step uses the incumbent, so this runs the row itself.
  Model md;
  md.m = 3;
  md.a = {{1, 1, 1}};
  md.sense = "G";
  md.rhs = {1};
  md.types = "BBC";
  md.lower = {0, 0, 0};
  md.upper = {1, 1, 5};
  md.build();
  std::vector<double> lo = md.lower, up = md.upper;
  PropagationView v = md.view(lo.data(), up.data());
  std::vector<int> items(2), marks(2, 0), ev(6), evm(6, 0);
  IndexQueue rows{}, events{};
  WorkCounter c{};
  mip_queue_init(&rows, 2, items.data(), marks.data(), &c);
  mip_queue_init(&events, 6, ev.data(), evm.data(), &c);
  const int32_t cols[] = {0, 1, 2};
  const double vals[] = {3, 2, 1};
  int64_t work = 0, tight = 0;
  EXPECT_EQ(mip_propagate_row_side(-1, 0, 3, cols, vals, 'L', 1e20, 2.5, 1e-6, nullptr, nullptr, &v, nullptr, &rows,
                                   &events, &work, &tight, nullptr, nullptr, &c),
            0);
  EXPECT_EQ(up[0], 0.0);
  EXPECT_EQ(up[1], 1.0);
  EXPECT_NEAR(up[2], 2.5, 1e-8);
  // The lowered upper bound of x lowers row 0's maximum activity: its >= side
  // (item n + 0) is queued.
  EXPECT_EQ(marks[1], 1);
  EXPECT_EQ(rows.count, 1);
}

TEST(BoundPropagation, DerivedBoundsLandOnTheColumnsLattice) {
  vtest::TestEnv env;
  // x takes only the values 1 + 3k: x + y <= 5.5 (y >= 0) gives x <= 4, and
  // x - y >= 1.5 (y <= 1) gives x >= 4 as well.
  Model md;
  md.m = 2;
  md.a = {{1, 1}, {1, -1}};
  md.sense = "LG";
  md.rhs = {5.5, 1.5};
  md.types = "IC";
  md.lower = {-5, 0};
  md.upper = {20, 1};
  md.build();
  const VarGcdPair pairs[] = {{3.0, 1.0}, {0.0, 0.0}};
  std::vector<double> lo = md.lower, up = md.upper;
  PropagationView v = md.view(lo.data(), up.data());
  v.gcd_pairs = pairs;
  int64_t count = 0;
  EXPECT_EQ(mip_propagate_bounds(nullptr, env, nullptr, nullptr, &v, 3, 0, 0, 0, 0, nullptr, nullptr, 0, nullptr,
                                 nullptr, &count, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(up[0], 4.0);
  EXPECT_EQ(lo[0], 4.0);
}

// ---------------------------------------------------------------------------
// Row clauses: long logic rows propagated by two watched literals

// The row-clause pool of a model's long logic rows (covering rows and rows
// "sum <= length - 1" over 10 or more binaries with unit coefficients), its
// watch graph and the column-wise copy of the other rows.
struct RowClauses {
  Environment *env;
  ConflictPool *pool = nullptr;
  ConflictGraph *graph = nullptr;
  std::vector<int64_t> begin;
  std::vector<int32_t> rows;
  std::vector<double> values;
  RowClauses(Environment *e, const Model &md) : env(e) {
    std::vector<char> clause_row(static_cast<size_t>(md.n), 0);
    EXPECT_EQ(mip_conflict_pool_create(env, &pool, md.m), 0);
    for (int i = 0; i < md.n; ++i) {
      std::vector<int> cols;
      bool unit = true;
      for (int j = 0; j < md.m; ++j) {
        const double a = md.a[static_cast<size_t>(i)][static_cast<size_t>(j)];
        if (a == 0) continue;
        unit = unit && a == 1 && md.types[static_cast<size_t>(j)] == 'B';
        cols.push_back(j);
      }
      const int len = static_cast<int>(cols.size());
      const char s = md.sense[static_cast<size_t>(i)];
      const double r = md.rhs[static_cast<size_t>(i)];
      char literal = 0;
      if (unit && len >= 10 && s == 'G' && r == 1) literal = '1';
      if (unit && len >= 10 && s == 'L' && r == len - 1) literal = '0';
      if (!literal) continue;
      clause_row[static_cast<size_t>(i)] = 1;
      std::vector<double> vals(cols.size(), literal == '1' ? 1.0 : 0.0);
      std::vector<char> senses(cols.size(), literal);
      EXPECT_EQ(mip_conflict_pool_add(env, pool, len, cols.data(), vals.data(), senses.data(), nullptr), 0);
    }
    EXPECT_EQ(mip_conflict_pool_index_columns(env, pool), 0);
    mip_conflict_pool_set_shared(pool);
    EXPECT_EQ(mip_conflict_graph_create(env, &graph, md.m, 0, 1), 0);
    EXPECT_EQ(mip_conflict_graph_fit_pool(env, graph, pool), 0);
    for (int j = 0; j < md.m; ++j) {
      begin.push_back(static_cast<int64_t>(rows.size()));
      for (int i = 0; i < md.n; ++i) {
        const double a = md.a[static_cast<size_t>(i)][static_cast<size_t>(j)];
        if (a == 0 || clause_row[static_cast<size_t>(i)]) continue;
        rows.push_back(i);
        values.push_back(a);
      }
    }
    begin.push_back(static_cast<int64_t>(rows.size()));
  }
  ~RowClauses() {
    mip_conflict_graph_free(env, &graph);
    mip_conflict_pool_free(env, &pool);
  }
  void attach(PropagationView &v) {
    v.clique_graph = graph;
    v.conflict_store = pool;
    v.conflict_begin = begin.data();
    v.conflict_target = rows.data();
    v.conflict_value = values.data();
  }
};

// 10 to 12 binaries with one or two long logic rows over them, a few short
// rows over all columns; boxes with random fixings of binaries, one watch graph
// for all the calls of a model (as the search record's over its nodes).  Every
// derived bound holds at every feasible point; an infeasible answer comes only
// for an empty box; long rows are handled by their clauses only.
TEST(BoundPropagation, BruteForceRowClausesThroughTheDriver) {
  vtest::TestEnv env;
  int units = 0, infeasible_boxes = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    Gen g(seed + 1000);
    const int binaries = g.pick(10, 12);
    Model md = random_model(g, binaries, g.pick(0, 1), g.pick(0, 1));
    for (int k = 0, count = g.pick(1, 2); k < count; ++k) {
      std::vector<double> row(static_cast<size_t>(md.m), 0.0);
      int len = 0;
      for (int j = 0; j < binaries; ++j)
        if (g.pick(0, 5) != 0 || binaries - j <= 10 - len) {
          row[static_cast<size_t>(j)] = 1;
          ++len;
        }
      const bool covering = g.pick(0, 1) == 0;
      md.a.push_back(row);
      md.sense.push_back(covering ? 'G' : 'L');
      md.rhs.push_back(covering ? 1.0 : len - 1.0);
    }
    md.build();
    RowClauses rc(env, md);
    ASSERT_GT(rc.pool->nclauses, 0);
    for (int box = 0; box < 6; ++box) {
      std::vector<double> lo = md.lower, up = md.upper;
      std::vector<int32_t> start;
      std::string dirs;
      for (int j = 0; j < binaries; ++j) {
        if (g.pick(0, 2) != 0) continue;
        const int v = g.pick(0, 1);
        lo[static_cast<size_t>(j)] = up[static_cast<size_t>(j)] = v;
        start.push_back(j);
        dirs.push_back(v ? 'U' : 'D');
      }
      std::vector<Point> feasible;
      enumerate(md, lo, up, {}, feasible);
      for (int mode : {3, 1}) {
        Outcome r;
        r.lf.assign(static_cast<size_t>(md.m), 0);
        r.uf.assign(static_cast<size_t>(md.m), 0);
        r.lo = lo;
        r.up = up;
        PropagationView v = md.view(r.lo.data(), r.up.data());
        rc.attach(v);
        r.infeasible = mip_propagate_bounds(nullptr, env, nullptr, nullptr, &v, mode, 0, 0, 0, 0, start.data(),
                                            dirs.c_str(), static_cast<int>(start.size()), r.lf.data(), r.uf.data(),
                                            &r.count, nullptr, nullptr, nullptr, nullptr);
        const std::string where = "seed " + std::to_string(seed) + " box " + std::to_string(box) + " mode " +
                                  std::to_string(mode);
        if (r.infeasible) {
          ++infeasible_boxes;
          EXPECT_TRUE(feasible.empty()) << where << ": proved infeasible with " << feasible.size() << " points";
          continue;
        }
        for (int j = 0; j < binaries; ++j) units += r.lo[static_cast<size_t>(j)] > lo[static_cast<size_t>(j)];
        for (int j = 0; j < md.m; ++j)
          for (const Point &p : feasible) {
            const double x = p.x[static_cast<size_t>(j)];
            ASSERT_GE(x, r.lo[static_cast<size_t>(j)] - 1e-6) << where << " column " << j;
            ASSERT_LE(x, r.up[static_cast<size_t>(j)] + 1e-6) << where << " column " << j;
          }
      }
    }
  }
  EXPECT_GT(units, 20);
  EXPECT_GT(infeasible_boxes, 5);
}

TEST(BoundPropagation, LongCoveringRowPropagatesThroughItsClause) {
  vtest::TestEnv env;
  // x0 + ... + x9 >= 1 and x9 + y <= 1 (y binary): with x0..x8 fixed at 0 the
  // clause makes x9 = 1 (the row is not among the activity rows any more), and
  // the short row then fixes y = 0.
  Model md;
  md.m = 11;
  md.a = {std::vector<double>(11, 1.0), std::vector<double>(11, 0.0)};
  md.a[0][10] = 0;
  md.a[1][9] = md.a[1][10] = 1;
  md.sense = "GL";
  md.rhs = {1, 1};
  md.types = std::string(11, 'B');
  md.lower.assign(11, 0);
  md.upper.assign(11, 1);
  md.build();
  RowClauses rc(env, md);
  ASSERT_EQ(rc.pool->nclauses, 1);
  for (int64_t k = rc.begin[0]; k < rc.begin[1]; ++k) EXPECT_NE(rc.rows[static_cast<size_t>(k)], 0);
  std::vector<double> lo = md.lower, up = md.upper;
  std::vector<int32_t> start, lf(11, 0), uf(11, 0);
  for (int j = 0; j < 9; ++j) {
    up[static_cast<size_t>(j)] = 0;
    start.push_back(j);
  }
  const std::string dirs(9, 'D');
  PropagationView v = md.view(lo.data(), up.data());
  rc.attach(v);
  int64_t count = 0;
  ASSERT_EQ(mip_propagate_bounds(nullptr, env, nullptr, nullptr, &v, 1, 0, 0, 0, 0, start.data(), dirs.c_str(), 9,
                                 lf.data(), uf.data(), &count, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(lo[9], 1.0);
  EXPECT_EQ(lf[9], 1);
  EXPECT_EQ(up[10], 0.0);
  EXPECT_EQ(uf[10], 1);
  // x9 fixed at 0 as well: the clause has no literal left.
  std::vector<double> lo2 = md.lower, up2 = md.upper;
  start.push_back(9);
  for (int j = 0; j < 10; ++j) up2[static_cast<size_t>(j)] = 0;
  PropagationView v2 = md.view(lo2.data(), up2.data());
  rc.attach(v2);
  EXPECT_EQ(mip_propagate_bounds(nullptr, env, nullptr, nullptr, &v2, 1, 0, 0, 0, 0, start.data(),
                                 std::string(10, 'D').c_str(), 10, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                                 nullptr),
            1);
}

// ---------------------------------------------------------------------------
// SOS sets

struct SosCase {
  const char *name;
  char type;
  std::vector<double> lower;   // of members 0 .. 5 (set order = column order)
  int infeasible;
  std::vector<int> zero;       // members fixed at zero
};

TEST(BoundPropagation, SosSetsFixTheMembersOutsideTheirWindow) {
  vtest::TestEnv env;
  const SosCase cases[] = {
      {"SOS2: members 1, 2 and 4 nonzero", '2', {0, 1, 1, 0, 1, 0}, 1, {}},
      {"SOS2: member 2 nonzero", '2', {0, 0, 1, 0, 0, 0}, 0, {0, 4, 5}},
      {"SOS2: adjacent members 2 and 3 nonzero", '2', {0, 0, 0.5, 0.5, 0, 0}, 0, {0, 1, 4, 5}},
      {"SOS2: member 0 nonzero", '2', {1, 0, 0, 0, 0, 0}, 0, {2, 3, 4, 5}},
      {"SOS1: member 3 nonzero", '1', {0, 0, 0, 1, 0, 0}, 0, {0, 1, 2, 4, 5}},
      {"SOS1: members 0 and 5 nonzero", '1', {1, 0, 0, 0, 0, 1}, 1, {}},
      {"SOS1: nothing forced", '1', {0, 0, 0, 0, 0, 0}, 0, {}},
  };
  for (const SosCase &c : cases) {
    SCOPED_TRACE(c.name);
    Model md;
    md.m = 6;
    // A row that binds nothing (the work limit counts rows).
    md.a = {{1, 1, 1, 1, 1, 1}};
    md.sense = "L";
    md.rhs = {12};
    md.types = "CCCCCC";
    md.lower.assign(6, 0);
    md.upper.assign(6, 2);
    md.sos = {{0, 1, 2, 3, 4, 5}};
    md.sos_types = std::string(1, c.type);
    md.build();
    // From the full start (mode 3), and from raised lower bounds as events
    // of an incremental call (mode 1).
    std::vector<int32_t> start;
    std::string dirs;
    for (int j = 0; j < 6; ++j)
      if (c.lower[static_cast<size_t>(j)] > 0) {
        start.push_back(j);
        dirs.push_back('U');
      }
    for (int mode : {3, 1}) {
      Outcome r = propagate(env, md, c.lower, md.upper, mode, start, dirs);
      EXPECT_EQ(r.infeasible, c.infeasible) << "mode " << mode;
      if (c.infeasible) continue;
      for (int j = 0; j < 6; ++j) {
        const bool zero = std::find(c.zero.begin(), c.zero.end(), j) != c.zero.end();
        EXPECT_EQ(r.up[static_cast<size_t>(j)], zero ? 0.0 : 2.0) << "mode " << mode << " member " << j;
        EXPECT_EQ(r.uf[static_cast<size_t>(j)], zero ? 1 : 0) << "mode " << mode << " member " << j;
      }
    }
  }
}

TEST(BoundPropagation, SosFixingFeedsTheRows) {
  vtest::TestEnv env;
  // SOS1 {x0, x1, x2} of binaries; x0 + x1 + x2 + y >= 1 with y binary: when
  // x2 is forced, x0 and x1 become 0 and nothing more; when x0 is forced off by
  // the set and the row needs another, the row fixes y.
  Model md;
  md.m = 4;
  md.a = {{1, 1, 0, 1}};
  md.sense = "G";
  md.rhs = {1};
  md.types = "BBBB";
  md.lower = {0, 0, 0, 0};
  md.upper = {1, 1, 1, 1};
  md.sos = {{0, 1, 2}};
  md.sos_types = "1";
  md.build();
  Outcome r = propagate(env, md, {0, 0, 1, 0}, {1, 1, 1, 1}, 1, {2}, "U");
  ASSERT_EQ(r.infeasible, 0);
  EXPECT_EQ(r.up[0], 0.0);
  EXPECT_EQ(r.up[1], 0.0);
  EXPECT_EQ(r.lo[3], 1.0);   // the row needs y once x0 and x1 are gone
}

}  // namespace

// ---------------------------------------------------------------------------
// Root propagation on a scaled problem works in the model's units

#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip_fixture.h"
#include "problem/model/problem_record.h"

namespace {

// Columns x0, x1 binary, z integer in [0, 10], y in [0, 100], w in [0, 1e4]:
//   1000 z + 2000 x0             <= 5500   gives z <= 5
//   0.001 y - 0.002 z            >= 0.001  gives y >= 1
//   100 x1 + 0.01 w              <= 50     gives x1 = 0 and w <= 5000
struct ScaledCase : miptest::DenseMip {
  explicit ScaledCase(bool scaled)
      : miptest::DenseMip({0, 0, 0, 0, 0}, {1, 1, 10, 100, 1e4}, "BBICC",
                          {{2000, 0, 1000, 0, 0}, {0, 0, -0.002, 0.001, 0}, {0, 100, 0, 0, 0.01}}, "LGL",
                          {5500, 0.001, 50}) {
    if (scaled) lp_scale_problem(environment(), record(), 1);
    prepare();
  }
};

TEST(RootPropagation, ScaledProblemGivesTheBoundsOfTheModel) {
  std::vector<double> reference_lo, reference_up;
  for (bool scaled : {false, true}) {
    SCOPED_TRACE(scaled ? "scaled" : "unscaled");
    ScaledCase c(scaled);
    ASSERT_EQ(lp_is_scaled(c.record()) != 0, scaled);
    int64_t tightened = 0;
    int infeasible = 0;
    ASSERT_EQ(mip_root_propagate(c.environment(), c.record(), c.object(), nullptr, &tightened, &infeasible), 0);
    ASSERT_EQ(infeasible, 0);
    EXPECT_GT(tightened, 0);
    const double *lo = c.object()->lower_bounds, *up = c.object()->upper_bounds;
    // Only the bounds of the integer columns become global.
    EXPECT_EQ(up[1], 0.0);
    EXPECT_EQ(up[2], 5.0);
    EXPECT_EQ(up[0], 1.0);
    if (!scaled) {
      reference_lo.assign(lo, lo + 5);
      reference_up.assign(up, up + 5);
    } else {
      for (int j = 0; j < 5; ++j) {
        EXPECT_NEAR(lo[j], reference_lo[static_cast<size_t>(j)], 1e-9 * (1 + std::fabs(lo[j]))) << j;
        EXPECT_NEAR(up[j], reference_up[static_cast<size_t>(j)], 1e-9 * (1 + std::fabs(up[j]))) << j;
      }
    }
  }
}

}  // namespace
