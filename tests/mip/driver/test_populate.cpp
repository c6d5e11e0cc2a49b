// Populate on small binary models whose feasible points the test enumerates by
// brute force: with intensity 4 and gap 0 the pool holds exactly the optimal
// points; with a positive absolute gap exactly the points within it; a range
// filter keeps out the points it refuses; the phase lines, status 129, the
// populate limit (128), and the capacity-0 warning.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "mip/heur/submip.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// An integer model: rows of weights with right-hand sides ('L' rows unless
// senses are given), an objective and its sense; columns in [lb, ub] (binary
// without bounds given; lower bounds 0 without lb).
struct Model {
  std::vector<double> obj;
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs;
  int objsen;
  std::vector<double> ub = {};
  std::vector<double> lb = {};
  std::string sense = {};
  double upper(int j) const { return ub.empty() ? 1.0 : ub[static_cast<size_t>(j)]; }
  double lower(int j) const { return lb.empty() ? 0.0 : lb[static_cast<size_t>(j)]; }
  char row_sense(size_t i) const { return sense.empty() ? 'L' : sense[i]; }
  std::string senses() const { return sense.empty() ? std::string(rows.size(), 'L') : sense; }
  std::vector<double> lowers() const {
    std::vector<double> l;
    for (int j = 0; j < static_cast<int>(obj.size()); ++j) l.push_back(lower(j));
    return l;
  }
  std::string ctype() const {
    std::string t;
    for (int j = 0; j < static_cast<int>(obj.size()); ++j) t += lower(j) == 0 && upper(j) == 1 ? 'B' : 'I';
    return t;
  }
};

// The feasible points of m with their objectives, by enumeration.
std::vector<std::pair<std::vector<double>, double>> points(const Model &m) {
  const int n = static_cast<int>(m.obj.size());
  std::vector<std::pair<std::vector<double>, double>> out;
  std::vector<double> x = m.lowers();
  for (bool more = true; more;) {
    bool ok = true;
    for (size_t i = 0; i < m.rows.size() && ok; ++i) {
      double a = 0;
      for (int j = 0; j < n; ++j) a += m.rows[i][j] * x[j];
      const char s = m.row_sense(i);
      ok = (s != 'L' || a <= m.rhs[i] + 1e-9) && (s != 'G' || a >= m.rhs[i] - 1e-9) &&
           (s != 'E' || std::fabs(a - m.rhs[i]) <= 1e-9);
    }
    if (ok) {
      double z = 0;
      for (int j = 0; j < n; ++j) z += m.obj[j] * x[j];
      out.emplace_back(x, z);
    }
    int j = 0;
    while (j < n && x[j] == m.upper(j)) {
      x[j] = m.lower(j);
      ++j;
    }
    more = j < n;
    if (more) x[j] += 1;
  }
  return out;
}

// The points whose objective lies within gap of the best.
std::set<std::vector<double>> within(const Model &m, double gap) {
  const auto all = points(m);
  double best = m.objsen > 0 ? 1e300 : -1e300;
  for (const auto &p : all) best = m.objsen > 0 ? std::min(best, p.second) : std::max(best, p.second);
  std::set<std::vector<double>> out;
  for (const auto &p : all)
    if (m.objsen * (p.second - best) <= gap + 1e-9) out.insert(p.first);
  return out;
}

// Every point of got is a feasible point of m.
void expect_feasible(const std::set<std::vector<double>> &got, const Model &m) {
  std::set<std::vector<double>> feasible;
  for (const auto &p : points(m)) feasible.insert(p.first);
  for (const auto &x : got) EXPECT_TRUE(feasible.count(x)) << "a point that breaks a row";
}

struct PopRun : vtest::DenseModel {
  explicit PopRun(const Model &m)
      : vtest::DenseModel(m.objsen, m.obj, m.lowers(), m.ub.empty() ? std::vector<double>(m.obj.size(), 1.0) : m.ub,
                          m.rows, m.senses(), m.rhs, {}, {{VRN_PARAM_SCRIND, 0}}) {
    VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    VRNgetchannels(env, &res, &warn, &err, &log);
    VRNaddfuncdest(env, warn, &out, &vtest::TextCapture::put);
    EXPECT_EQ(VRNcopyctype(env, lp, m.ctype().c_str()), 0);
  }
  std::set<std::vector<double>> pool() {
    std::set<std::vector<double>> s;
    const int n = VRNgetnumcols(env, lp);
    const int count = VRNgetsolnpoolnumsolns(env, lp);
    for (int i = 0; i < count; ++i) {
      std::vector<double> x(n);
      EXPECT_EQ(VRNgetsolnpoolx(env, lp, i, x.data(), 0, n - 1), 0);
      for (double &v : x) v = std::round(v);
      EXPECT_TRUE(s.insert(x).second) << "solution " << i << " twice in the pool";
    }
    return s;
  }
};

// Eight binaries with many ties: maximise a + b + c + d + 2e + 2f + g + h
// under 3a + 3b + 2c + 2d + 4e + 4f + g + h <= 9 and e + f <= 1.
const Model kTies{{1, 1, 1, 1, 2, 2, 1, 1},
                  {{3, 3, 2, 2, 4, 4, 1, 1}, {0, 0, 0, 0, 1, 1, 0, 0}},
                  {9, 1},
                  -1};
// Seven binaries, minimise: a covering row written as -row <= -rhs.
const Model kCover{{2, 2, 2, 2, 1, 2, 1},
                   {{-1, -1, 0, -1, 0, -1, 0}, {0, -1, -1, 0, -1, 0, -1}, {-1, 0, -1, -1, -1, 0, 0}},
                   {-2, -2, -2},
                   1};

// General integers with equal columns: maximise x + y + 2z + 2w under
// x + y + 2z + 2w <= 5 and z + w <= 2, x, y in [0, 3], z, w in [0, 2].
const Model kIntegers{{1, 1, 2, 2}, {{1, 1, 2, 2}, {0, 0, 1, 1}}, {5, 2}, -1, {3, 3, 2, 2}};

// The rows of kTies with a zero objective: every feasible point is optimal,
// and the LP solutions are integral from the root on.
const Model kFlat{std::vector<double>(8, 0.0), kTies.rows, kTies.rhs, 1};

// Minimise 3a + 2b - 3c + d under -4a + 4b - 3d <= -1, a binary, b, d in
// [1, 2], c in [-1, 2]: presolve rewrites the row from slacks that carry
// rounding error, the node LPs' objectives carry it too, and the point
// (1, 1, 2, 1) lies on the edge of a pool gap of 2.
const Model kTightenedRow{{3, 2, -3, 1}, {{-4, 4, 0, -3}}, {-1}, 1, {1, 2, 2, 2}, {0, 1, -1, 1}};

// Maximise -3a + 3b under 5a - 4b >= -17, a in [-2, 0], b in [0, 3]: the
// node with a = -2 rounds the implied bound b <= 1.75 to a deferred b <= 1,
// which the nodes of other subtrees, branched on the whole integral point,
// must not take over (ten feasible points).
const Model kDeferredRounding{{-3, 3}, {{5, -4}}, {-17}, -1, {0, 3}, {-2, 0}, "G"};

// Maximise b + 3c - 3d - 3e - 3f under 5a - 4b + 5c - e + 4f >= 16,
// -5b + d >= 1 and 4a + 2b - 2d - 5e + f <= 0 (f binary): the node LPs give
// the best point's objective with rounding error, and the point 2 below it
// lies on the edge of a pool gap of 2.
const Model kGapEdge{{0, 1, 3, -3, -3, -3},
                     {{5, -4, 5, 0, -1, 4}, {0, -5, 0, 1, 0, 0}, {4, 2, 0, -2, -5, 1}},
                     {16, 1, 0},
                     -1,
                     {3, 1, 0, -1, 3, 1},
                     {0, -2, -1, -2, 1, 0},
                     "GGL"};

}  // namespace

TEST(Populate, IntensityFourGapZeroFindsExactlyTheOptimalPoints) {
  // Four threads in deterministic mode: the pool gathers as on one thread.
  struct Setting {
    int advind, threads;
  };
  for (const Model *m : {&kTies, &kCover, &kIntegers, &kFlat}) {
    for (const Setting c : {Setting{1, 1}, Setting{0, 1}, Setting{1, 4}}) {
      SCOPED_TRACE(c.advind);
      SCOPED_TRACE(c.threads);
      const int advind = c.advind;
      PopRun r(*m);
      VRNsetintparam(r.env, VRN_PARAM_ADVIND, advind);
      if (c.threads > 1) {
        VRNsetintparam(r.env, VRN_PARAM_THREADS, c.threads);
        VRNsetintparam(r.env, VRN_PARAM_PARALLELMODE, 1);
      }
      VRNsetintparam(r.env, VRN_PARAM_SOLNPOOLINTENSITY, 4);
      VRNsetdblparam(r.env, VRN_PARAM_SOLNPOOLGAP, 0.0);
      VRNsetintparam(r.env, VRN_PARAM_POPULATELIM, 1000);
      VRNsetintparam(r.env, VRN_PARAM_MIPDISPLAY, 1);
      ASSERT_EQ(VRNpopulate(r.env, r.lp), 0) << r.out.text;
      const std::set<std::vector<double>> expect = within(*m, 0.0);
      ASSERT_GE(expect.size(), 2u) << "the fixture must have several optima";
      EXPECT_EQ(r.pool(), expect) << r.out.text;
      // Complete within the pool's gap.
      EXPECT_EQ(VRNgetstat(r.env, r.lp), 130);
      EXPECT_TRUE(has(r.out.text, "\nPopulate: phase I \n")) << r.out.text;
      EXPECT_TRUE(has(r.out.text, "\nPopulate: phase II \n")) << r.out.text;
      // The parameters come back as they were.
      int limit = 0;
      VRNgetintparam(r.env, VRN_PARAM_POPULATELIM, &limit);
      EXPECT_EQ(limit, 1000);
      int kept = -1;
      VRNgetintparam(r.env, VRN_PARAM_ADVIND, &kept);
      EXPECT_EQ(kept, advind);
    }
  }
}

// Within a positive gap every point within it (status 130); without any pool
// gap every feasible point of the model (status 129).
// Below intensity 4 presolve and the search may leave optimal points out, but
// what the pool holds are optimal points, and there is more than one of them.
TEST(Populate, LowerIntensitiesHoldOnlyOptimalPoints) {
  for (const int intensity : {1, 2, 3}) {
    SCOPED_TRACE(intensity);
    PopRun r(kTies);
    VRNsetintparam(r.env, VRN_PARAM_SOLNPOOLINTENSITY, intensity);
    VRNsetdblparam(r.env, VRN_PARAM_SOLNPOOLGAP, 0.0);
    VRNsetintparam(r.env, VRN_PARAM_POPULATELIM, 1000);
    ASSERT_EQ(VRNpopulate(r.env, r.lp), 0) << r.out.text;
    const auto got = r.pool();
    const auto optimal = within(kTies, 0.0);
    EXPECT_GE(got.size(), 2u);
    for (const auto &x : got) EXPECT_TRUE(optimal.count(x)) << "a point that is not optimal";
  }
}

TEST(Populate, PositiveGapFindsEveryPointWithinIt) {
  struct Case {
    const Model *model;
    double gap;
  };
  for (const Case &c : {Case{&kTies, 1.0}, Case{&kTies, 2.5}, Case{&kIntegers, 2.0}, Case{&kIntegers, 1e75}}) {
    SCOPED_TRACE(c.gap);
    PopRun r(*c.model);
    VRNsetintparam(r.env, VRN_PARAM_SOLNPOOLINTENSITY, 4);
    if (c.gap < 1e75) VRNsetdblparam(r.env, VRN_PARAM_SOLNPOOLAGAP, c.gap);
    VRNsetintparam(r.env, VRN_PARAM_POPULATELIM, 1000);
    VRNsetintparam(r.env, VRN_PARAM_SOLNPOOLCAPACITY, 1000);
    ASSERT_EQ(VRNpopulate(r.env, r.lp), 0) << r.out.text;
    EXPECT_EQ(r.pool(), within(*c.model, std::min(c.gap, 1e300)));
    EXPECT_EQ(VRNgetstat(r.env, r.lp), c.gap < 1e75 ? 130 : 129);
  }
}

// Points that stale deferred bounds of another node or the rounding error of
// the node LPs' objectives (after presolve too) used to lose: the pool
// holds exactly the enumerated points within the gap (all of them without a
// gap), with and without presolve.
TEST(Populate, IntensityFourHoldsEveryPointWithinTheGap) {
  struct Case {
    const char *name;
    const Model *model;
    double gap;   // VRN_PARAM_SOLNPOOLAGAP, 1e75 none
  };
  for (const Case &c : {Case{"tightened row", &kTightenedRow, 2.0}, Case{"deferred rounding", &kDeferredRounding, 1e75},
                        Case{"gap edge", &kGapEdge, 2.0}}) {
    for (const int preind : {1, 0}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(preind);
      PopRun r(*c.model);
      VRNsetintparam(r.env, VRN_PARAM_PREIND, preind);
      VRNsetintparam(r.env, VRN_PARAM_SOLNPOOLINTENSITY, 4);
      VRNsetdblparam(r.env, VRN_PARAM_EPGAP, 0.0);
      VRNsetdblparam(r.env, VRN_PARAM_EPAGAP, 0.0);
      if (c.gap < 1e75) VRNsetdblparam(r.env, VRN_PARAM_SOLNPOOLAGAP, c.gap);
      VRNsetintparam(r.env, VRN_PARAM_POPULATELIM, 1000);
      ASSERT_EQ(VRNpopulate(r.env, r.lp), 0) << r.out.text;
      const std::set<std::vector<double>> expect = within(*c.model, std::min(c.gap, 1e300));
      ASSERT_GE(expect.size(), 2u);
      const std::set<std::vector<double>> got = r.pool();
      expect_feasible(got, *c.model);
      EXPECT_EQ(got, expect);
      EXPECT_EQ(VRNgetstat(r.env, r.lp), c.gap < 1e75 ? 130 : 129);
    }
  }
}

// A range filter a + b <= 0 keeps out every point that uses a or b.
TEST(Populate, FiltersAreRespected) {
  PopRun r(kTies);
  VRNsetintparam(r.env, VRN_PARAM_SOLNPOOLINTENSITY, 4);
  VRNsetdblparam(r.env, VRN_PARAM_SOLNPOOLAGAP, 2.0);
  VRNsetintparam(r.env, VRN_PARAM_POPULATELIM, 1000);
  const int ind[] = {0, 1};
  const double val[] = {1, 1};
  ASSERT_EQ(VRNaddsolnpoolrngfilter(r.env, r.lp, -1e20, 0, 2, ind, val, nullptr), 0);
  ASSERT_EQ(VRNpopulate(r.env, r.lp), 0) << r.out.text;
  std::set<std::vector<double>> expect;
  for (const auto &x : within(kTies, 2.0))
    if (x[0] + x[1] <= 0) expect.insert(x);
  const std::set<std::vector<double>> got = r.pool();
  // The incumbent stands in slot 0 without the filter test; every other
  // solution passes it, and every point that passes it is there.
  std::set<std::vector<double>> filtered;
  for (const auto &x : got)
    if (x[0] + x[1] <= 0) filtered.insert(x);
  EXPECT_EQ(filtered, expect);
  EXPECT_LE(got.size(), expect.size() + 1);
  // Deleting the filter makes the next populate start over in phase I; the
  // pool then holds every point within the gap.
  ASSERT_EQ(VRNdelsolnpoolfilters(r.env, r.lp, 0, 0), 0);
  r.out.text.clear();
  VRNsetintparam(r.env, VRN_PARAM_MIPDISPLAY, 1);
  ASSERT_EQ(VRNpopulate(r.env, r.lp), 0) << r.out.text;
  EXPECT_TRUE(has(r.out.text, "\nPopulate: phase I \n")) << r.out.text;
  EXPECT_EQ(r.pool(), within(kTies, 2.0));
}

// The populate limit ends a phase, counted over the solutions the pool has
// seen (status 128); a limit of 1, which the first solution reaches, ends
// phase I already and phase II does not run.  Every solution held lies within
// the gap.
TEST(Populate, LimitAndCapacity) {
  struct Case {
    const Model *model;
    double agap;
    int limit;
  };
  for (const Case &c : {Case{&kTies, 2.5, 3}, Case{&kCover, 1e75, 1}}) {
    SCOPED_TRACE(c.limit);
    PopRun r(*c.model);
    VRNsetintparam(r.env, VRN_PARAM_SOLNPOOLINTENSITY, 4);
    VRNsetdblparam(r.env, VRN_PARAM_SOLNPOOLAGAP, c.agap);
    VRNsetintparam(r.env, VRN_PARAM_POPULATELIM, c.limit);
    VRNsetintparam(r.env, VRN_PARAM_MIPDISPLAY, 1);
    ASSERT_EQ(VRNpopulate(r.env, r.lp), 0) << r.out.text;
    EXPECT_EQ(VRNgetstat(r.env, r.lp), 128);
    EXPECT_TRUE(has(r.out.text, "Populate: phase I \n")) << r.out.text;
    if (c.limit == 1) {
      EXPECT_FALSE(has(r.out.text, "Populate: phase II \n")) << r.out.text;
    }
    const auto got = r.pool();
    EXPECT_GE(got.size(), static_cast<size_t>(c.limit));
    const auto ok = within(*c.model, std::min(c.agap, 1e300));
    for (const auto &x : got) EXPECT_TRUE(ok.count(x)) << "a point beyond the gap";
  }
  {
    PopRun r(kTies);
    VRNsetintparam(r.env, VRN_PARAM_SOLNPOOLCAPACITY, 0);
    ASSERT_EQ(VRNpopulate(r.env, r.lp), 0);
    EXPECT_TRUE(has(r.out.text, "Warning: the solution pool needs a positive capacity in order to be populated.\n"))
        << r.out.text;
    EXPECT_EQ(VRNgetstat(r.env, r.lp), 0) << "nothing ran";
  }
}

// A model far too large to enumerate (60 binaries, one knapsack row): phase II
// searches and ends by the populate limit (128), or the run ends by a node
// limit (105) that reads as before afterwards; every solution held satisfies
// the row.
TEST(Populate, LargeModelEndsByItsLimit) {
  Model m{std::vector<double>(60), {std::vector<double>(60)}, {100}, -1};
  for (int j = 0; j < 60; ++j) {
    m.obj[j] = 3 + (j * 7) % 11;
    m.rows[0][j] = 2 + (j * 5) % 13;
  }
  for (const int nodes : {-1, 5}) {
    SCOPED_TRACE(nodes);
    PopRun r(m);
    VRNsetintparam(r.env, VRN_PARAM_SOLNPOOLINTENSITY, 4);
    VRNsetintparam(r.env, VRN_PARAM_POPULATELIM, 40);
    if (nodes > 0) VRNsetlongparam(r.env, VRN_PARAM_NODELIM, nodes);
    VRNsetintparam(r.env, VRN_PARAM_MIPDISPLAY, 1);
    ASSERT_EQ(VRNpopulate(r.env, r.lp), 0) << r.out.text;
    const auto got = r.pool();
    if (nodes < 0) {
      EXPECT_EQ(VRNgetstat(r.env, r.lp), 128);
      EXPECT_TRUE(has(r.out.text, "\nPopulate: phase II \n")) << r.out.text;
      EXPECT_GE(got.size(), 40u);
    } else {
      EXPECT_EQ(VRNgetstat(r.env, r.lp), 105);
      VRNLONG limit = 0;
      VRNgetlongparam(r.env, VRN_PARAM_NODELIM, &limit);
      EXPECT_EQ(limit, nodes);
    }
    EXPECT_GE(got.size(), 1u);
    for (const auto &x : got) {
      double a = 0;
      for (int j = 0; j < 60; ++j) a += m.rows[0][j] * x[j];
      EXPECT_LE(a, m.rhs[0] + 1e-9);
    }
  }
}

// A second populate with advanced start continues in phase II with the pool
// kept; an infeasible model is not run again.
TEST(Populate, SecondCallAndInfeasibleModel) {
  PopRun r(kTies);
  VRNsetintparam(r.env, VRN_PARAM_SOLNPOOLINTENSITY, 4);
  VRNsetdblparam(r.env, VRN_PARAM_SOLNPOOLGAP, 0.0);
  VRNsetintparam(r.env, VRN_PARAM_POPULATELIM, 1000);
  ASSERT_EQ(VRNpopulate(r.env, r.lp), 0);
  const auto first = r.pool();
  r.out.text.clear();
  VRNsetintparam(r.env, VRN_PARAM_MIPDISPLAY, 1);
  ASSERT_EQ(VRNpopulate(r.env, r.lp), 0);
  EXPECT_FALSE(has(r.out.text, "phase I \n")) << r.out.text;
  EXPECT_TRUE(has(r.out.text, "phase II \n")) << r.out.text;
  EXPECT_EQ(r.pool(), first);

  Model none = kTies;
  none.rows.push_back({-1, -1, -1, -1, -1, -1, -1, -1});
  none.rhs.push_back(-100);
  PopRun q(none);
  ASSERT_EQ(VRNpopulate(q.env, q.lp), 0);
  EXPECT_EQ(VRNgetstat(q.env, q.lp), 103);
  q.out.text.clear();
  VRNsetintparam(q.env, VRN_PARAM_MIPDISPLAY, 1);
  ASSERT_EQ(VRNpopulate(q.env, q.lp), 0);
  EXPECT_FALSE(has(q.out.text, "Populate")) << q.out.text;
  EXPECT_EQ(VRNgetstat(q.env, q.lp), 103);
}

// An ordinary solve records intensity 1 for the pool (its automatic value
// outside populate), so a populate call after it with advanced start goes on
// in phase II from that solve instead of searching again; every solution it
// adds is a feasible point of the model.
TEST(Populate, AfterAnOrdinarySolveGoesOnInPhaseTwo) {
  PopRun r(kTies);
  ASSERT_EQ(VRNmipopt(r.env, r.lp), 0);
  ASSERT_EQ(VRNgetstat(r.env, r.lp), 101);
  r.out.text.clear();
  VRNsetintparam(r.env, VRN_PARAM_MIPDISPLAY, 1);
  const int64_t calls = heur_submip_calls(), rounds = heur_submip_rounds();
  ASSERT_EQ(VRNpopulate(r.env, r.lp), 0) << r.out.text;
  // Phase II runs the evolution at every node (intensity 1): its sub-MIPs of a
  // few columns each stop at their first solution, with no cutoff that could
  // take the next round further.
  const int64_t made = heur_submip_calls() - calls;
  EXPECT_GT(made, 0);
  EXPECT_LE(heur_submip_rounds() - rounds, made + made / 10) << made << " sub-MIPs";
  EXPECT_FALSE(has(r.out.text, "Populate: phase I \n")) << r.out.text;
  EXPECT_TRUE(has(r.out.text, "Populate: phase II \n")) << r.out.text;
  int intensity = -1;
  VRNgetintparam(r.env, VRN_PARAM_SOLNPOOLINTENSITY, &intensity);
  EXPECT_EQ(intensity, 0) << "the parameter comes back as it was";
  const auto got = r.pool();
  EXPECT_GE(got.size(), 2u);
  expect_feasible(got, kTies);
}

// Phase II stopped by the populate limit: a second populate with a larger
// limit takes the search up where it stopped (no new root), and the two calls
// together give exactly the optimal points at intensity 4, each once, and
// only optimal points at intensity 2.
TEST(Populate, SecondCallGoesOnWithTheTreeThePopulateLimitLeft) {
  for (const int intensity : {4, 2})
  for (const Model *m : {&kTies, &kIntegers, &kFlat}) {
    SCOPED_TRACE(intensity);
    PopRun r(*m);
    vtest::TextCapture results;
    VRNCHANNELptr res = nullptr;
    VRNgetchannels(r.env, &res, nullptr, nullptr, nullptr);
    VRNaddfuncdest(r.env, res, &results, &vtest::TextCapture::put);
    VRNsetintparam(r.env, VRN_PARAM_SOLNPOOLINTENSITY, intensity);
    VRNsetdblparam(r.env, VRN_PARAM_SOLNPOOLGAP, 0.0);
    VRNsetintparam(r.env, VRN_PARAM_MIPDISPLAY, 2);
    const std::set<std::vector<double>> expect = within(*m, 0.0);
    ASSERT_GE(expect.size(), 3u);
    VRNsetintparam(r.env, VRN_PARAM_POPULATELIM, 2);
    ASSERT_EQ(VRNpopulate(r.env, r.lp), 0) << results.text;
    ASSERT_EQ(VRNgetstat(r.env, r.lp), 128) << results.text;
    ASSERT_TRUE(has(results.text, "\nPopulate: phase II \n")) << results.text;
    // Phase II solved its root.
    const std::string phase2 = results.text.substr(results.text.find("\nPopulate: phase II \n"));
    EXPECT_TRUE(has(phase2, "Root relaxation solution time")) << phase2;
    const auto first = r.pool();
    EXPECT_LT(first.size(), expect.size());
    const long long nodes = VRNSgetnodecnt(r.env, r.lp);
    results.text.clear();
    VRNsetintparam(r.env, VRN_PARAM_POPULATELIM, 1000);
    ASSERT_EQ(VRNpopulate(r.env, r.lp), 0) << results.text;
    EXPECT_FALSE(has(results.text, "phase I \n")) << results.text;
    EXPECT_TRUE(has(results.text, "phase II \n")) << results.text;
    EXPECT_FALSE(has(results.text, "Root relaxation solution time")) << results.text;
    EXPECT_EQ(VRNgetstat(r.env, r.lp), 130);
    const auto got = r.pool();
    if (intensity == 4) {
      EXPECT_EQ(got, expect) << results.text;
    } else {
      EXPECT_GE(got.size(), first.size());
      for (const auto &x : got) EXPECT_TRUE(expect.count(x)) << "a point that is not optimal";
    }
    EXPECT_GE(VRNSgetnodecnt(r.env, r.lp), nodes);
  }
}
