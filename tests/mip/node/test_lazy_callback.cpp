// Lazy constraints in the search: a travelling-salesman model whose subtour
// rows come only from a lazy-constraint callback, the statuses of the rows a
// callback adds and of its answers, lazy constraints on an unbounded root, and
// the registration of the cut callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr int kFeas = 115;   // where-from of a candidate solution
constexpr int kUnbd = 116;   // where-from of an unbounded node LP
constexpr int kCutLoop = 106;
constexpr int kCutLast = 114;   // where-from of the last call of a node's cut rounds

// --- a 10-city tour -----------------------------------------------------------------

struct Tsp {
  int n = 10;
  std::vector<double> px, py;
  std::vector<std::vector<double>> dist;
  std::vector<int> ei, ej;   // the cities of each edge column
  int edge(int i, int j) const {
    if (i > j) std::swap(i, j);
    // columns ordered (0,1), (0,2), ..., (1,2), ...
    return i * n - i * (i + 1) / 2 + (j - i - 1);
  }
  int m() const { return n * (n - 1) / 2; }
  Tsp() {
    // Cities from a fixed linear congruential sequence; integer distances.
    uint32_t s = 12345;
    auto next = [&]() {
      s = s * 1103515245u + 12345u;
      return static_cast<double>((s >> 8) % 1000) / 10.0;
    };
    for (int i = 0; i < n; ++i) {
      px.push_back(next());
      py.push_back(next());
    }
    dist.assign(n, std::vector<double>(n, 0));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) dist[i][j] = std::round(std::hypot(px[i] - px[j], py[i] - py[j]));
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) {
        ei.push_back(i);
        ej.push_back(j);
      }
  }
  // The shortest tour by dynamic programming over subsets (city 0 first).
  double optimum() const {
    const int full = 1 << n;
    std::vector<double> best(static_cast<size_t>(full) * n, 1e300);
    best[1 * n + 0] = 0;
    for (int set = 1; set < full; ++set) {
      if (!(set & 1)) continue;
      for (int last = 0; last < n; ++last) {
        const double b = best[static_cast<size_t>(set) * n + last];
        if (b >= 1e299 || !(set & (1 << last))) continue;
        for (int k = 0; k < n; ++k) {
          if (set & (1 << k)) continue;
          double &t = best[static_cast<size_t>(set | (1 << k)) * n + k];
          t = std::min(t, b + dist[last][k]);
        }
      }
    }
    double tour = 1e300;
    for (int last = 1; last < n; ++last) tour = std::min(tour, best[static_cast<size_t>(full - 1) * n + last] + dist[last][0]);
    return tour;
  }
  // The cities of x's support, grouped into connected components.
  std::vector<std::vector<int>> components(const std::vector<double> &x, double threshold) const {
    std::vector<int> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int a) {
      while (parent[a] != a) a = parent[a] = parent[parent[a]];
      return a;
    };
    for (int e = 0; e < m(); ++e)
      if (x[e] > threshold) parent[find(ei[e])] = find(ej[e]);
    std::vector<std::vector<int>> groups(n);
    for (int i = 0; i < n; ++i) groups[find(i)].push_back(i);
    std::vector<std::vector<int>> out;
    for (auto &g : groups)
      if (!g.empty()) out.push_back(g);
    return out;
  }
  // The model: degree rows only, binary edges, minimise the length.
  VRNLPptr build(VRNENVptr env) const {
    int st = 0;
    VRNLPptr lp = VRNcreateprob(env, &st, "tsp10");
    std::vector<double> obj(m()), ub(m(), 1.0);
    for (int e = 0; e < m(); ++e) obj[e] = dist[ei[e]][ej[e]];
    std::string types(m(), 'B');
    VRNnewcols(env, lp, m(), obj.data(), nullptr, ub.data(), types.c_str(), nullptr);
    for (int i = 0; i < n; ++i) {
      std::vector<int> ind;
      for (int j = 0; j < n; ++j)
        if (j != i) ind.push_back(edge(i, j));
      std::vector<double> val(ind.size(), 1.0);
      const double rhs = 2;
      const char sense = 'E';
      const int beg = 0;
      VRNaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(), nullptr,
                 nullptr);
    }
    return lp;
  }
};

// The subtour rows of x's support components:  sum of the edges inside S <= |S| - 1.
struct SubtourSeparator {
  const Tsp *tsp = nullptr;
  int calls = 0, rows = 0, feasible_calls = 0, cut_loop_calls = 0, cut_last_calls = 0;
  int status = 0;          // first failing status of an API call inside the callback
  bool local = false;      // add the rows with VRNcutcallbackaddlocal
  static int callback(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
    auto *self = static_cast<SubtourSeparator *>(handle);
    const Tsp &t = *self->tsp;
    ++self->calls;
    if (wherefrom == kFeas) ++self->feasible_calls;
    if (wherefrom == kCutLoop) ++self->cut_loop_calls;
    if (wherefrom == kCutLast) ++self->cut_last_calls;
    std::vector<double> x(t.m());
    int st = VRNgetcallbacknodex(env, cbdata, wherefrom, x.data(), 0, t.m() - 1);
    if (st) {
      if (!self->status) self->status = st;
      return 0;
    }
    const auto groups = t.components(x, 1e-6);
    if (groups.size() > 1) {
      for (const auto &g : groups) {
        std::vector<int> ind;
        for (size_t a = 0; a < g.size(); ++a)
          for (size_t b = a + 1; b < g.size(); ++b) ind.push_back(t.edge(g[a], g[b]));
        if (ind.empty()) continue;
        std::vector<double> val(ind.size(), 1.0);
        const double rhs = static_cast<double>(g.size()) - 1;
        st = self->local ? VRNcutcallbackaddlocal(env, cbdata, wherefrom, static_cast<int>(ind.size()), rhs, 'L',
                                                  ind.data(), val.data())
                         : VRNcutcallbackadd(env, cbdata, wherefrom, static_cast<int>(ind.size()), rhs, 'L',
                                             ind.data(), val.data(), 0);
        if (st && !self->status) self->status = st;
        if (!st) ++self->rows;
      }
    }
    *action = 0;
    return 0;
  }
};

// The tour of an incumbent: every city of degree 2 on one cycle.
::testing::AssertionResult is_one_tour(const Tsp &t, const std::vector<double> &x) {
  std::vector<int> degree(t.n, 0);
  for (int e = 0; e < t.m(); ++e) {
    if (std::fabs(x[e] - std::round(x[e])) > 1e-6) return ::testing::AssertionFailure() << "edge " << e << " fractional";
    if (x[e] > 0.5) ++degree[t.ei[e]], ++degree[t.ej[e]];
  }
  for (int i = 0; i < t.n; ++i)
    if (degree[i] != 2) return ::testing::AssertionFailure() << "city " << i << " has degree " << degree[i];
  if (t.components(x, 0.5).size() != 1) return ::testing::AssertionFailure() << "subtours";
  return ::testing::AssertionSuccess();
}

// The search's answer: one tour, of the shortest length; *x its edges.
void expect_shortest_tour(VRNENVptr env, VRNLPptr lp, const Tsp &t, double best, std::vector<double> *x) {
  double z = 0;
  ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
  x->assign(t.m(), 0.0);
  ASSERT_EQ(VRNgetx(env, lp, x->data(), 0, t.m() - 1), 0);
  EXPECT_TRUE(is_one_tour(t, *x));
  EXPECT_NEAR(z, best, 1e-6);
}

struct TourCase {
  const char *name;
  int presolve;
  bool local;
  bool user_cuts;   // the separator also serves as the user-cut callback (where-from 106, 114)
  int threads = 1;  // an explicit count above 1: the deterministic parallel search calls it from its workers
};

class LazyTour : public ::testing::TestWithParam<TourCase> {};

TEST_P(LazyTour, SubtourRowsFromTheCallbackGiveTheShortestTour) {
  const TourCase c = GetParam();
  Tsp t;
  const double best = t.optimum();
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_PREIND, c.presolve);
  VRNsetintparam(env, VRN_PARAM_THREADS, c.threads);
  VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
  // The callback works over the model's own columns.
  VRNsetintparam(env, VRN_PARAM_MIPCBREDLP, 0);
  SubtourSeparator sep;
  sep.tsp = &t;
  sep.local = c.local;
  ASSERT_EQ(VRNsetlazyconstraintcallbackfunc(env, &SubtourSeparator::callback, &sep), 0);
  if (c.user_cuts) {
    ASSERT_EQ(VRNsetusercutcallbackfunc(env, &SubtourSeparator::callback, &sep), 0);
  }
  VRNLPptr lp = t.build(env);
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(VRNmipopt(env, lp), 0);
  EXPECT_EQ(sep.status, 0);
  ASSERT_EQ(VRNgetstat(env, lp), 101);
  std::vector<double> x;
  ASSERT_NO_FATAL_FAILURE(expect_shortest_tour(env, lp, t, best, &x));
  double bound = 0;
  ASSERT_EQ(VRNgetbestobjval(env, lp, &bound), 0);
  EXPECT_LE(bound, best + 1e-6);
  EXPECT_GT(sep.feasible_calls, 0);
  EXPECT_GT(sep.rows, 0);   // the degree rows alone allow subtours for these cities
  // The root LP over the degree rows is fractional: the cut loop calls the
  // user-cut callback there.
  if (c.user_cuts) {
    EXPECT_GT(sep.cut_loop_calls, 0);
  }
  // Without presolve the search's cut rows are the callback's subtour rows:
  // each sum of the edges inside a set S <= |S| - 1, held by the tour.
  if (c.presolve == 0) {
    int cuts = 0, nz = 0, cut_surplus = 0, nz_surplus = 0;
    EXPECT_EQ(VRNEgrabactivecuts(env, lp, &cuts, &nz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                 &cut_surplus, &nz_surplus),
              1207);
    const int want = -cut_surplus, want_nz = -nz_surplus;
    ASSERT_GT(want, 0);
    std::vector<int> beg(want + 1), ind(want_nz);
    std::vector<double> val(want_nz), rhs(want);
    std::vector<char> sense(want);
    ASSERT_EQ(VRNEgrabactivecuts(env, lp, &cuts, &nz, beg.data(), ind.data(), val.data(), sense.data(), rhs.data(),
                                 want, want_nz, &cut_surplus, &nz_surplus),
              0);
    ASSERT_EQ(cuts, want);
    ASSERT_EQ(nz, want_nz);
    EXPECT_EQ(cut_surplus, 0);
    EXPECT_EQ(nz_surplus, 0);
    beg[cuts] = nz;
    // The separators of the search add cut rows of their own beside the
    // callback's; every row holds at the tour, and the callback's rows are
    // among them.
    int subtour_rows = 0;
    for (int k = 0; k < cuts; ++k) {
      const int q = beg[k + 1] - beg[k];
      double lhs = 0;
      bool unit = true;
      for (int p = beg[k]; p < beg[k + 1]; ++p) {
        unit = unit && std::fabs(val[p] - 1.0) <= 1e-12;
        lhs += val[p] * x[ind[p]];
      }
      if (sense[k] == 'L') EXPECT_LE(lhs, rhs[k] + 1e-9) << "row " << k;
      else if (sense[k] == 'G') EXPECT_GE(lhs, rhs[k] - 1e-9) << "row " << k;
      else EXPECT_NEAR(lhs, rhs[k], 1e-9) << "row " << k;
      // q = |S| (|S| - 1) / 2 edges inside S.
      const double size = (1 + std::sqrt(1 + 8.0 * q)) / 2;
      if (unit && sense[k] == 'L' && std::fabs(rhs[k] - (size - 1)) <= 1e-9) ++subtour_rows;
    }
    EXPECT_GT(subtour_rows, 0);
  }
  VRNfreeprob(env, &lp);
}

INSTANTIATE_TEST_SUITE_P(Cases, LazyTour,
                         ::testing::Values(TourCase{"presolve_off", 0, false, false},
                                           TourCase{"presolve_on", 1, false, false},
                                           TourCase{"user_cuts_presolve_off", 0, false, true},
                                           TourCase{"user_cuts_presolve_on", 1, false, true},
                                           TourCase{"presolve_off_threads2", 0, false, false, 2},
                                           TourCase{"presolve_on_threads4", 1, false, false, 4},
                                           TourCase{"user_cuts_presolve_on_threads4", 1, false, true, 4}),
                         [](const ::testing::TestParamInfo<TourCase> &i) { return std::string(i.param.name); });

// With the cut passes off the root cut loop does not run, so every user-cut
// call (where-from 106, and 114 when it found nothing) comes from the cut
// rounds of a node after the root; the subtour rows it adds there are global
// cuts, and the answer stays the shortest tour.
TEST(LazyTourNodes, UserCutsAtTheNodes) {
  Tsp t;
  const double best = t.optimum();
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  VRNsetintparam(env, VRN_PARAM_MIPCBREDLP, 0);
  VRNsetlongparam(env, VRN_PARAM_CUTPASS, -1);
  // A rule without strong-branching trials: the trials settle this tour's
  // children at once, leaving no fractional node for the cut rounds.
  VRNsetintparam(env, VRN_PARAM_VARSEL, 4);
  // No node heuristics: the subtour rows the lazy callback gives at their
  // candidates stay in the root LP and close this small tour at the root
  // (LazyTourNodes.RootHeuristicsLeaveATourToCheck runs that path).
  VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
  SubtourSeparator lazy, user;
  lazy.tsp = user.tsp = &t;
  ASSERT_EQ(VRNsetlazyconstraintcallbackfunc(env, &SubtourSeparator::callback, &lazy), 0);
  ASSERT_EQ(VRNsetusercutcallbackfunc(env, &SubtourSeparator::callback, &user), 0);
  VRNLPptr lp = t.build(env);
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(VRNmipopt(env, lp), 0);
  ASSERT_EQ(VRNgetstat(env, lp), 101);
  EXPECT_EQ(lazy.status, 0);
  EXPECT_EQ(user.status, 0);
  // The answer first: a search closed early must still give the tour.
  std::vector<double> x;
  ASSERT_NO_FATAL_FAILURE(expect_shortest_tour(env, lp, t, best, &x));
  ASSERT_GT(VRNgetnodecnt(env, lp), 1);
  EXPECT_GT(user.cut_loop_calls, 0);
  EXPECT_GT(user.cut_last_calls, 0);
  EXPECT_EQ(user.calls, user.cut_loop_calls + user.cut_last_calls);
  VRNfreeprob(env, &lp);
}

// The same search with the node heuristics: the lazy rows met at their
// candidates stay in the root LP, whose re-solve may end integral with
// subtours.  Such an LP is checked by the lazy callback like any other
// candidate: the answer is the shortest tour.
TEST(LazyTourNodes, RootHeuristicsLeaveATourToCheck) {
  Tsp t;
  const double best = t.optimum();
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  VRNsetintparam(env, VRN_PARAM_MIPCBREDLP, 0);
  VRNsetlongparam(env, VRN_PARAM_CUTPASS, -1);
  VRNsetintparam(env, VRN_PARAM_VARSEL, 4);
  SubtourSeparator lazy;
  lazy.tsp = &t;
  ASSERT_EQ(VRNsetlazyconstraintcallbackfunc(env, &SubtourSeparator::callback, &lazy), 0);
  VRNLPptr lp = t.build(env);
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(VRNmipopt(env, lp), 0);
  ASSERT_EQ(VRNgetstat(env, lp), 101);
  EXPECT_EQ(lazy.status, 0);
  std::vector<double> x;
  ASSERT_NO_FATAL_FAILURE(expect_shortest_tour(env, lp, t, best, &x));
  double bound = 0;
  ASSERT_EQ(VRNgetbestobjval(env, lp, &bound), 0);
  EXPECT_LE(bound, best + 1e-6);
  VRNfreeprob(env, &lp);
}

// Two runs of the same search in fresh environments: the same calls, rows,
// nodes, iterations and deterministic time, on one thread and on four (the
// deterministic parallel search).
TEST(LazyTourRepeat, RepeatedRunsAreIdentical) {
 for (int threads : {1, 4}) {
  SCOPED_TRACE(threads);
  Tsp t;
  struct Run {
    int calls, rows, nodes, iterations;
    double ticks;
    std::vector<double> x;
  };
  auto run = [&](Run *r) {
    vtest::ApiEnv api;
    VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetintparam(api.env, VRN_PARAM_MIPCBREDLP, 0);
    VRNsetintparam(api.env, VRN_PARAM_THREADS, threads);
    VRNsetintparam(api.env, VRN_PARAM_PARALLELMODE, 1);
    SubtourSeparator sep;
    sep.tsp = &t;
    ASSERT_EQ(VRNsetlazyconstraintcallbackfunc(api.env, &SubtourSeparator::callback, &sep), 0);
    ASSERT_EQ(VRNsetusercutcallbackfunc(api.env, &SubtourSeparator::callback, &sep), 0);
    VRNLPptr lp = t.build(api.env);
    double start = 0, end = 0;
    VRNgetdettime(api.env, &start);
    ASSERT_EQ(VRNmipopt(api.env, lp), 0);
    VRNgetdettime(api.env, &end);
    r->calls = sep.calls;
    r->rows = sep.rows;
    r->nodes = VRNgetnodecnt(api.env, lp);
    r->iterations = VRNgetmipitcnt(api.env, lp);
    r->ticks = end - start;
    r->x.assign(t.m(), 0);
    ASSERT_EQ(VRNgetx(api.env, lp, r->x.data(), 0, t.m() - 1), 0);
    VRNfreeprob(api.env, &lp);
  };
  Run a{}, b{};
  run(&a);
  run(&b);
  EXPECT_EQ(a.calls, b.calls);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.nodes, b.nodes);
  EXPECT_EQ(a.iterations, b.iterations);
  EXPECT_EQ(a.ticks, b.ticks);
  EXPECT_EQ(a.x, b.x);
 }
}

// --- statuses of the rows a callback adds ------------------------------------------------

// max x + y over x + y <= 5, x, y integers in [0, 3].  The callback first makes
// calls that must fail, each with the row x + y <= 2 (which would leave
// optimum 2 if it got in), then adds -x - y >= -4 with a lower-case sense.
struct BadCalls {
  std::vector<std::pair<std::string, int>> got;   // (call, status) of the first callback call
  int calls = 0;
  static int callback(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
    auto *self = static_cast<BadCalls *>(handle);
    *action = 0;
    if (self->calls++ > 0) return 0;
    const int ind[] = {0, 1}, bad_ind[] = {0, 99};
    const double val[] = {1, 1}, neg[] = {-1, -1};
    auto note = [&](const char *what, int st) { self->got.emplace_back(what, st); };
    note("where-from 102", VRNcutcallbackadd(env, cbdata, 102, 2, 2, 'L', ind, val, 0));
    note("negative count", VRNcutcallbackadd(env, cbdata, wherefrom, -1, 2, 'L', ind, val, 0));
    note("filter from a lazy call", VRNcutcallbackadd(env, cbdata, wherefrom, 2, 2, 'L', ind, val, 2));
    note("purgeability 7", VRNcutcallbackadd(env, cbdata, wherefrom, 2, 2, 'L', ind, val, 7));
    note("sense R", VRNcutcallbackadd(env, cbdata, wherefrom, 2, 2, 'R', ind, val, 0));
    note("column 99", VRNcutcallbackadd(env, cbdata, wherefrom, 2, 2, 'L', bad_ind, val, 0));
    note("null indices", VRNcutcallbackadd(env, cbdata, wherefrom, 2, 2, 'L', nullptr, val, 0));
    note("null callback data", VRNcutcallbackadd(env, nullptr, wherefrom, 2, 2, 'L', ind, val, 0));
    note("local, where-from 101", VRNcutcallbackaddlocal(env, cbdata, 101, 2, 2, 'L', ind, val));
    note("local, sense x", VRNcutcallbackaddlocal(env, cbdata, wherefrom, 2, 2, 'x', ind, val));
    note("lower-case g", VRNcutcallbackadd(env, cbdata, wherefrom, 2, -4, 'g', ind, neg, 0));
    return 0;
  }
};

VRNLPptr small_max(VRNENVptr env) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "small");
  const double obj[] = {1, 1}, ub[] = {3, 3};
  VRNnewcols(env, lp, 2, obj, nullptr, ub, "II", nullptr);
  const double rhs = 5;
  const char sense = 'L';
  const int beg = 0, ind[] = {0, 1};
  const double val[] = {1, 1};
  VRNaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr);
  VRNchgobjsen(env, lp, VRN_MAX);
  return lp;
}

TEST(LazyCallbackRows, FailingCallsAddNothingAndReportTheirStatus) {
  vtest::ApiEnv api;
  VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(api.env, VRN_PARAM_PREIND, 0);
  BadCalls bad;
  ASSERT_EQ(VRNsetlazyconstraintcallbackfunc(api.env, &BadCalls::callback, &bad), 0);
  VRNLPptr lp = small_max(api.env);
  ASSERT_EQ(VRNmipopt(api.env, lp), 0);
  ASSERT_EQ(VRNgetstat(api.env, lp), 101);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
  EXPECT_NEAR(z, 4, 1e-9);   // the valid row got in, none of the failing ones
  const std::vector<std::pair<std::string, int>> expected = {
      {"where-from 102", 1003},       {"negative count", 1003}, {"filter from a lazy call", 1003},
      {"purgeability 7", 1003},       {"sense R", 1215},       {"column 99", 1201},
      {"null indices", 1004},         {"null callback data", 3003}, {"local, where-from 101", 1003},
      {"local, sense x", 1215},      {"lower-case g", 0}};
  EXPECT_EQ(bad.got, expected);
  const std::string err = api.take();
  EXPECT_NE(err.find("1215"), std::string::npos) << err;
  VRNfreeprob(api.env, &lp);
}

// --- the answers of a lazy-constraint callback ---------------------------------------

struct Answer {
  int action;
  int ret;
};
int answering(VRNCENVptr, void *, int, void *handle, int *action) {
  const auto *a = static_cast<const Answer *>(handle);
  *action = a->action;
  return a->ret;
}

struct AnswerCase {
  const char *name;
  Answer answer;
  int mipopt;   // status of VRNmipopt
  int stat;     // solution status when optimize is 0
};

class LazyAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(LazyAnswer, BecomesTheStatusOfTheSolve) {
  const AnswerCase c = GetParam();
  vtest::ApiEnv api;
  VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 0);
  Answer a = c.answer;
  ASSERT_EQ(VRNsetlazyconstraintcallbackfunc(api.env, &answering, &a), 0);
  VRNLPptr lp = small_max(api.env);
  EXPECT_EQ(VRNmipopt(api.env, lp), c.mipopt);
  if (c.mipopt == 0) {
    EXPECT_EQ(VRNgetstat(api.env, lp), c.stat);
  }
  VRNfreeprob(api.env, &lp);
}

INSTANTIATE_TEST_SUITE_P(Cases, LazyAnswer,
                         ::testing::Values(AnswerCase{"default", {0, 0}, 0, 101},
                                           AnswerCase{"set", {2, 0}, 0, 101},
                                           AnswerCase{"fail_without_incumbent", {1, 0}, 0, 114},
                                           AnswerCase{"abort_cut_loop", {3, 0}, 1006, 0},
                                           AnswerCase{"unknown_action", {7, 0}, 1006, 0},
                                           AnswerCase{"plain_nonzero_return", {0, 5}, 1006, 0},
                                           AnswerCase{"error_return", {0, 1001}, 1001, 0}),
                         [](const ::testing::TestParamInfo<AnswerCase> &i) { return std::string(i.param.name); });

// --- an unbounded root -----------------------------------------------------------------

// min -x - y over x - y <= 2, y - x <= 2, x, y >= 0 integers: unbounded along
// (1, 1) until the lazy constraint x + y <= 7 (from the set, or from a callback
// that sees the ray) bounds it at -7.
struct RaySeparator {
  int unbounded_calls = 0;
  static int callback(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
    auto *self = static_cast<RaySeparator *>(handle);
    *action = 0;
    double x[2] = {};
    int st = VRNgetcallbacknodex(env, cbdata, wherefrom, x, 0, 1);
    if (st) return st;
    // From where-from 116 x is the direction of the unbounded ray: a direction
    // that raises x + y leaves the row x + y <= 7 behind.
    if (wherefrom == kUnbd) ++self->unbounded_calls;
    const bool violated = wherefrom == kUnbd ? x[0] + x[1] > 1e-9 : x[0] + x[1] > 7 + 1e-9;
    if (violated) {
      const int ind[] = {0, 1};
      const double val[] = {1, 1};
      return VRNcutcallbackadd(env, cbdata, wherefrom, 2, 7, 'L', ind, val, 0);
    }
    return 0;
  }
};

VRNLPptr ray_model(VRNENVptr env) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "ray");
  const double obj[] = {-1, -1};
  VRNnewcols(env, lp, 2, obj, nullptr, nullptr, "II", nullptr);
  const double rhs[] = {2, 2};
  const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
  const double val[] = {1, -1, -1, 1};
  VRNaddrows(env, lp, 0, 2, 4, rhs, "LL", beg, ind, val, nullptr, nullptr);
  return lp;
}

TEST(LazyRay, LazyConstraintsBoundAnUnboundedRoot) {
  for (int source = 0; source < 2; ++source) {
    vtest::ApiEnv api;
    VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetintparam(api.env, VRN_PARAM_PREIND, 0);
    VRNsetintparam(api.env, VRN_PARAM_STARTALG, 1);
    RaySeparator sep;
    VRNLPptr lp = ray_model(api.env);
    if (source == 0) {
      const double rhs = 7;
      const int beg = 0, ind[] = {0, 1};
      const double val[] = {1, 1};
      ASSERT_EQ(VRNaddlazyconstraints(api.env, lp, 1, 2, &rhs, "L", &beg, ind, val, nullptr), 0);
    } else {
      ASSERT_EQ(VRNsetlazyconstraintcallbackfunc(api.env, &RaySeparator::callback, &sep), 0);
    }
    ASSERT_EQ(VRNmipopt(api.env, lp), 0) << source;
    ASSERT_EQ(VRNgetstat(api.env, lp), 101) << source;
    double z = 0, x[2] = {};
    ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
    ASSERT_EQ(VRNgetx(api.env, lp, x, 0, 1), 0);
    EXPECT_NEAR(z, -7, 1e-9) << source;
    EXPECT_LE(x[0] + x[1], 7 + 1e-9);
    EXPECT_LE(std::fabs(x[0] - x[1]), 2 + 1e-9);
    if (source == 1) {
      EXPECT_GT(sep.unbounded_calls, 0);
    }
    VRNfreeprob(api.env, &lp);
  }
}

// Without lazy constraints the same model stays unbounded.
TEST(LazyRay, WithoutLazyConstraintsTheRootStaysUnbounded) {
  vtest::ApiEnv api;
  VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(api.env, VRN_PARAM_PREIND, 0);
  VRNsetintparam(api.env, VRN_PARAM_STARTALG, 1);
  VRNLPptr lp = ray_model(api.env);
  ASSERT_EQ(VRNmipopt(api.env, lp), 0);
  const int st = VRNgetstat(api.env, lp);
  EXPECT_TRUE(st == 118 || st == 119) << st;
  VRNfreeprob(api.env, &lp);
}

// --- presolve and columns only lazy rows hold -----------------------------------------

// min 0.5x - y, x continuous and y integer in [0, 5], the model row y <= 10 only; the lazy
// row y - x <= 0 (from the set, or from a callback) gives x = y = 5, -2.5.
// x is in no model row: presolve must not fix it at the bound its cost prefers.
int y_below_x(VRNCENVptr env, void *cbdata, int wherefrom, void *, int *action) {
  *action = 0;
  double x[2] = {};
  int st = VRNgetcallbacknodex(env, cbdata, wherefrom, x, 0, 1);
  if (st) return st;
  if (x[1] - x[0] <= 1e-9) return 0;
  const int ind[] = {0, 1};
  const double val[] = {-1, 1};
  return VRNcutcallbackadd(env, cbdata, wherefrom, 2, 0, 'L', ind, val, 0);
}

TEST(LazyPresolve, ColumnsOfLazyRowsStayInThePresolvedProblem) {
  for (int presolve : {1, 0})
    for (int callback : {0, 1}) {
      vtest::ApiEnv api;
      VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 0);
      VRNsetintparam(api.env, VRN_PARAM_PREIND, presolve);
      VRNsetintparam(api.env, VRN_PARAM_MIPCBREDLP, 0);
      int st = 0;
      VRNLPptr lp = VRNcreateprob(api.env, &st, "lazycol");
      const double obj[] = {0.5, -1}, ub[] = {5, 5};
      VRNnewcols(api.env, lp, 2, obj, nullptr, ub, "CI", nullptr);
      const double rhs = 10;
      const char sense = 'L';
      const int beg = 0, one[] = {1};
      const double unit[] = {1};
      VRNaddrows(api.env, lp, 0, 1, 1, &rhs, &sense, &beg, one, unit, nullptr, nullptr);
      if (callback) {
        ASSERT_EQ(VRNsetlazyconstraintcallbackfunc(api.env, &y_below_x, nullptr), 0);
      } else {
        const double zero = 0;
        const int ind[] = {0, 1};
        const double val[] = {-1, 1};
        ASSERT_EQ(VRNaddlazyconstraints(api.env, lp, 1, 2, &zero, "L", &beg, ind, val, nullptr), 0);
      }
      ASSERT_EQ(VRNmipopt(api.env, lp), 0);
      ASSERT_EQ(VRNgetstat(api.env, lp), 101) << presolve << callback;
      double z = 0;
      ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
      EXPECT_NEAR(z, -2.5, 1e-9) << "presolve " << presolve << " callback " << callback;
      VRNfreeprob(api.env, &lp);
    }
}

// --- registration ------------------------------------------------------------------------

int other_cut(VRNCENVptr, void *, int, void *, int *) { return 0; }

TEST(CutCallbackRegistration, SetAndReadBackEachCallbackApart) {
  vtest::ApiEnv api;
  int h1 = 0, h2 = 0;
  ASSERT_EQ(VRNsetlazyconstraintcallbackfunc(api.env, &answering, &h1), 0);
  ASSERT_EQ(VRNsetusercutcallbackfunc(api.env, &other_cut, &h2), 0);
  VRNLAZYCONSTRAINTCALLBACKFUNC f = nullptr;
  void *h = nullptr;
  ASSERT_EQ(VRNgetlazyconstraintcallbackfunc(api.env, &f, &h), 0);
  EXPECT_EQ(f, &answering);
  EXPECT_EQ(h, &h1);
  VRNUSERCUTCALLBACKFUNC g = nullptr;
  ASSERT_EQ(VRNgetusercutcallbackfunc(api.env, &g, &h), 0);
  EXPECT_EQ(g, &other_cut);
  EXPECT_EQ(h, &h2);
  ASSERT_EQ(VRNsetlazyconstraintcallbackfunc(api.env, nullptr, nullptr), 0);
  ASSERT_EQ(VRNgetlazyconstraintcallbackfunc(api.env, &f, &h), 0);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(h, nullptr);
  // A missing environment: both outputs null.
  g = &other_cut;
  h = &h1;
  EXPECT_EQ(VRNgetusercutcallbackfunc(nullptr, &g, &h), 1002);
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(h, nullptr);
}

TEST(CutCallbackQueries, NodeXOutsideACallbackOrFromTheNodeCallback) {
  vtest::ApiEnv api;
  double x[2];
  EXPECT_EQ(VRNgetcallbacknodex(api.env, nullptr, kFeas, x, 0, 1), 3003);
  EXPECT_EQ(VRNgetcallbacknodex(api.env, nullptr, 103, x, 0, 1), 1003);
  const int ind[] = {0};
  const double val[] = {1};
  EXPECT_EQ(VRNcutcallbackadd(api.env, nullptr, kFeas, 1, 0, 'L', ind, val, 0), 3003);
  EXPECT_EQ(VRNcutcallbackadd(api.env, nullptr, 117, 1, 0, 'L', ind, val, 0), 1003);
}

}  // namespace
