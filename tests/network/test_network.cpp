// The network object and the primal network simplex through the network API:
// small networks whose optimum the test finds itself (enumeration of integer
// flows or of assignments) solved at every pricing, with the answer checked for
// conservation, bounds, reduced costs against the statuses and complementarity;
// random networks checked by the optimality conditions alone; the outcomes of
// infeasible, unbounded and stopped runs; the iteration log; the refusal of bad
// arguments with nothing changed; and the repeatability of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "network/network.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr double kInfBound = 1e20;

// One network as the API takes it.
struct NetData {
  std::string name;
  int objsen = 1;
  std::vector<double> supply;
  std::vector<int> tail, head;
  std::vector<double> lb, ub, cost;
  int nodes() const { return static_cast<int>(supply.size()); }
  int arcs() const { return static_cast<int>(tail.size()); }
  void arc(int t, int h, double lo, double up, double c) {
    tail.push_back(t), head.push_back(h), lb.push_back(lo), ub.push_back(up), cost.push_back(c);
  }
};

// An environment with one network; the three message channels collected.
struct NetFixture {
  VRNENVptr env = nullptr;
  VRNNETptr net = nullptr;
  vtest::TextCapture err, warn, res;
  explicit NetFixture(std::initializer_list<std::pair<int, int>> intparams = {}) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    EXPECT_EQ(st, 0);
    VRNCHANNELptr ce = nullptr, cw = nullptr, cr = nullptr, cl = nullptr;
    EXPECT_EQ(VRNgetchannels(env, &cr, &cw, &ce, &cl), 0);
    VRNaddfuncdest(env, ce, &err, &vtest::TextCapture::put);
    VRNaddfuncdest(env, cw, &warn, &vtest::TextCapture::put);
    VRNaddfuncdest(env, cr, &res, &vtest::TextCapture::put);
    for (auto [p, v] : intparams) EXPECT_EQ(VRNsetintparam(env, p, v), 0) << p;
    net = VRNNETcreateprob(env, &st, "net");
    EXPECT_EQ(st, 0);
  }
  ~NetFixture() {
    VRNNETfreeprob(env, &net);
    VRNcloseVIRNO(&env);
  }
  NetFixture(const NetFixture &) = delete;
  NetFixture &operator=(const NetFixture &) = delete;
  int load(const NetData &d) {
    return VRNNETcopynet(env, net, d.objsen, d.nodes(), d.supply.data(), nullptr, d.arcs(), d.tail.data(),
                         d.head.data(), d.lb.data(), d.ub.data(), d.cost.data(), nullptr);
  }
  vrnnet *raw() const { return reinterpret_cast<vrnnet *>(net); }
};

// The cheapest integer flow of a tiny network by enumeration of every arc's
// flow in [max(lb, -box), min(ub, box)]; false when none conserves flow.
bool enumerate_optimum(const NetData &d, int box, double *best) {
  const int m = d.arcs(), n = d.nodes();
  std::vector<int> lo(m), hi(m), x(m);
  for (int k = 0; k < m; ++k) {
    lo[k] = static_cast<int>(std::ceil(std::max(d.lb[k], -static_cast<double>(box))));
    hi[k] = static_cast<int>(std::floor(std::min(d.ub[k], static_cast<double>(box))));
    if (lo[k] > hi[k]) return false;
    x[k] = lo[k];
  }
  bool found = false;
  std::vector<double> bal(n);
  for (;;) {
    std::fill(bal.begin(), bal.end(), 0.0);
    for (int k = 0; k < m; ++k) bal[d.tail[k]] += x[k], bal[d.head[k]] -= x[k];
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) ok = std::fabs(bal[i] - d.supply[i]) < 1e-9;
    if (ok) {
      double z = 0;
      for (int k = 0; k < m; ++k) z += d.cost[k] * x[k];
      if (!found || d.objsen * z < d.objsen * *best) *best = z;
      found = true;
    }
    int k = 0;
    while (k < m && x[k] == hi[k]) x[k] = lo[k], ++k;
    if (k == m) break;
    ++x[k];
  }
  return found;
}

// The cheapest assignment of an n x n cost matrix by enumeration.
double assignment_optimum(const std::vector<std::vector<double>> &c) {
  const int n = static_cast<int>(c.size());
  std::vector<int> perm(n);
  std::iota(perm.begin(), perm.end(), 0);
  double best = std::numeric_limits<double>::infinity();
  do {
    double z = 0;
    for (int i = 0; i < n; ++i) z += c[i][perm[i]];
    best = std::min(best, z);
  } while (std::next_permutation(perm.begin(), perm.end()));
  return best;
}

NetData assignment_network(const std::vector<std::vector<double>> &c) {
  NetData d;
  d.name = "assignment";
  const int n = static_cast<int>(c.size());
  for (int i = 0; i < n; ++i) d.supply.push_back(1);
  for (int j = 0; j < n; ++j) d.supply.push_back(-1);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) d.arc(i, n + j, 0, kInfBound, c[i][j]);
  return d;
}

// A deterministic pseudo-random sequence.
struct Lcg {
  uint64_t s;
  explicit Lcg(uint64_t seed) : s(seed * 2862933555777941757ULL + 3037000493ULL) {}
  uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(s >> 33);
  }
  int uniform(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

// A feasible random min-cost flow: a ring that carries every supply plus
// random arcs with random capacities and costs (some negative, some free).
NetData random_network(int n, int per_node, uint64_t seed) {
  Lcg g(seed);
  NetData d;
  d.name = "random";
  d.supply.assign(n, 0);
  for (int s = 0; s < n / 4; ++s) {
    int a = g.uniform(0, n - 1), b = g.uniform(0, n - 1);
    int q = g.uniform(1, 20);
    d.supply[a] += q, d.supply[b] -= q;
  }
  for (int i = 0; i < n; ++i) d.arc(i, (i + 1) % n, 0, kInfBound, g.uniform(50, 100));
  for (int i = 0; i < n; ++i)
    for (int r = 0; r < per_node - 1; ++r) {
      int h = g.uniform(0, n - 1);
      double up = g.uniform(0, 3) == 0 ? kInfBound : g.uniform(1, 30);
      double lo = g.uniform(0, 9) == 0 ? g.uniform(0, 1) * std::min(up, 2.0) : 0;
      d.arc(i, h, lo, up, g.uniform(-5, 40));
    }
  return d;
}

// Checks a solved network against its data: flow conservation, bounds, the
// reduced costs as cost - pi(tail) + pi(head) of the stored costs, the signs
// the statuses require, complementarity; returns the objective sum cost x.
double check_optimal(NetFixture &f, const NetData &d, double tol = 1e-6) {
  const int n = d.nodes(), m = d.arcs();
  int stat = -1;
  double z = 0;
  std::vector<double> x(std::max(m, 1)), pi(std::max(n, 1)), slack(std::max(n, 1)), dj(std::max(m, 1));
  EXPECT_EQ(VRNNETsolution(f.env, f.net, &stat, &z, x.data(), pi.data(), slack.data(), dj.data()), 0);
  EXPECT_EQ(stat, VRN_STAT_OPTIMAL) << d.name;
  std::vector<int> astat(std::max(m, 1)), nstat(std::max(n, 1));
  EXPECT_EQ(VRNNETgetbase(f.env, f.net, astat.data(), nstat.data()), 0);
  std::vector<double> bal(n, 0.0);
  double sum = 0;
  for (int k = 0; k < m; ++k) {
    bal[d.tail[k]] += x[k], bal[d.head[k]] -= x[k];
    EXPECT_GE(x[k], std::max(d.lb[k], -kInfBound) - tol) << d.name << " arc " << k;
    EXPECT_LE(x[k], std::min(d.ub[k], kInfBound) + tol) << d.name << " arc " << k;
    const double c = d.cost[k] * d.objsen;
    EXPECT_NEAR(dj[k], c - pi[d.tail[k]] + pi[d.head[k]], 1e-9 * (1 + std::fabs(c))) << d.name << " arc " << k;
    sum += d.cost[k] * x[k];
    const bool fixed = d.ub[k] - d.lb[k] <= tol;  // reported at its lower bound, any reduced cost
    switch (astat[k]) {
      case 0:
        EXPECT_NEAR(x[k], d.lb[k], tol);
        if (!fixed) {
          EXPECT_GE(dj[k], -tol);
        }
        break;
      case 2: EXPECT_NEAR(x[k], d.ub[k], tol); EXPECT_LE(dj[k], tol); break;
      case 1: EXPECT_NEAR(dj[k], 0, tol); break;
      case 3: EXPECT_NEAR(x[k], 0, tol); EXPECT_NEAR(dj[k], 0, tol); break;
      default: ADD_FAILURE() << d.name << " arc " << k << " status " << astat[k];
    }
    // complementarity: strictly inside the bounds means a zero reduced cost;
    // at a bound the reduced cost may not point inside
    if (x[k] > d.lb[k] + tol) {
      EXPECT_LE(dj[k], tol) << d.name << " arc " << k;
    }
    if (x[k] < d.ub[k] - tol) {
      EXPECT_GE(dj[k], -tol) << d.name << " arc " << k;
    }
  }
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(bal[i], d.supply[i], tol) << d.name << " node " << i;
    EXPECT_NEAR(slack[i], 0, tol) << d.name << " node " << i;
  }
  EXPECT_NEAR(z, sum, 1e-6 * (1 + std::fabs(sum))) << d.name;
  int pf = -1, df = -1;
  EXPECT_EQ(VRNNETsolninfo(f.env, f.net, &pf, &df), 0);
  EXPECT_EQ(pf, 1);
  EXPECT_EQ(df, 1);
  return z;
}

// Loads the first small case into net.
int f_load_small(VRNENVptr env, VRNNETptr net);

// ---------------------------------------------------------------- known optima

std::vector<NetData> small_cases() {
  std::vector<NetData> v;
  {
    NetData d;  // transportation: 2 sources, 3 sinks
    d.name = "transportation";
    d.supply = {4, 3, -2, -3, -2};
    const double c[2][3] = {{4, 6, 9}, {5, 3, 8}};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 3; ++j) d.arc(i, 2 + j, 0, kInfBound, c[i][j]);
    v.push_back(d);
  }
  {
    NetData d;  // bounded flows through a diamond, the cheap path too narrow
    d.name = "bounded";
    d.supply = {5, 0, 0, -5};
    d.arc(0, 1, 0, 2, 1), d.arc(0, 2, 0, 4, 3), d.arc(1, 3, 0, 3, 1), d.arc(2, 3, 1, 4, 2), d.arc(1, 2, 0, 2, 0);
    v.push_back(d);
  }
  {
    NetData d = v[1];  // the same maximised
    d.name = "max_sense";
    d.objsen = -1;
    v.push_back(d);
  }
  {
    NetData d;  // negative costs with capacities: a profitable circulation
    d.name = "negative_costs";
    d.supply = {2, 0, -2};
    d.arc(0, 1, 0, 3, -2), d.arc(1, 2, 0, 3, 1), d.arc(2, 0, 0, 2, -1), d.arc(0, 2, 0, 5, 2);
    v.push_back(d);
  }
  {
    NetData d;  // a free arc (both bounds infinite) and a fixed arc
    d.name = "free_and_fixed";
    d.supply = {3, -1, -2};
    d.arc(0, 1, -kInfBound, kInfBound, 2), d.arc(1, 2, -kInfBound, kInfBound, 1), d.arc(0, 2, 1, 1, 5),
        d.arc(2, 1, 0, 4, 1);
    v.push_back(d);
  }
  {
    NetData d;  // parallel arcs of different costs and capacities
    d.name = "parallel";
    d.supply = {6, -6};
    d.arc(0, 1, 0, 2, 3), d.arc(0, 1, 0, 3, 1), d.arc(0, 1, 0, kInfBound, 4), d.arc(1, 0, 0, 1, -2);
    v.push_back(d);
  }
  {
    NetData d;  // self-loops: a profitable one runs at its upper bound, a costly one at its lower
    d.name = "self_loops";
    d.supply = {2, -2};
    d.arc(0, 0, 0, 3, -1), d.arc(1, 1, 1, 4, 2), d.arc(0, 1, 0, 5, 1);
    v.push_back(d);
  }
  return v;
}

int f_load_small(VRNENVptr env, VRNNETptr net) {
  const NetData d = small_cases()[0];
  return VRNNETcopynet(env, net, d.objsen, d.nodes(), d.supply.data(), nullptr, d.arcs(), d.tail.data(),
                       d.head.data(), d.lb.data(), d.ub.data(), d.cost.data(), nullptr);
}

struct PricedCase {
  NetData data;
  int pricing;
};

std::vector<PricedCase> priced_cases() {
  std::vector<PricedCase> out;
  for (const NetData &d : small_cases())
    for (int p = 0; p <= 3; ++p) out.push_back({d, p});
  return out;
}

class NetworkOptima : public ::testing::TestWithParam<PricedCase> {};

TEST_P(NetworkOptima, SmallNetworksReachTheEnumeratedOptimum) {
  const PricedCase &c = GetParam();
  double best = 0;
  ASSERT_TRUE(enumerate_optimum(c.data, 6, &best)) << c.data.name;
  NetFixture f({{VRN_PARAM_NETPPRIIND, c.pricing}});
  ASSERT_EQ(f.load(c.data), 0);
  ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
  EXPECT_EQ(f.raw()->state, 10);
  const double z = check_optimal(f, c.data);
  EXPECT_NEAR(z, best, 1e-6) << c.data.name << " pricing " << c.pricing;
}

INSTANTIATE_TEST_SUITE_P(EveryPricing, NetworkOptima, ::testing::ValuesIn(priced_cases()),
                         [](const ::testing::TestParamInfo<PricedCase> &i) {
                           return i.param.data.name + "_pricing" + std::to_string(i.param.pricing);
                         });

TEST(NetworkSimplex, AssignmentsMatchEnumeration) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    Lcg g(seed);
    const int n = 4 + static_cast<int>(seed % 3);
    std::vector<std::vector<double>> c(n, std::vector<double>(n));
    for (auto &row : c)
      for (double &x : row) x = g.uniform(0, 9);  // many ties: degenerate pivots
    const NetData d = assignment_network(c);
    const double best = assignment_optimum(c);
    for (int p = 0; p <= 3; ++p) {
      NetFixture f({{VRN_PARAM_NETPPRIIND, p}});
      ASSERT_EQ(f.load(d), 0);
      ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
      EXPECT_NEAR(check_optimal(f, d), best, 1e-9) << "seed " << seed << " pricing " << p;
    }
  }
}

TEST(NetworkSimplex, RandomNetworksSatisfyTheOptimalityConditions) {
  // Conservation, bounds and complementary reduced costs prove optimality; the
  // four pricings must also agree on the objective.
  for (uint64_t seed = 11; seed <= 13; ++seed) {
    const NetData d = random_network(300, 8, seed);
    double z0 = 0;
    for (int p = 0; p <= 3; ++p) {
      NetFixture f({{VRN_PARAM_NETPPRIIND, p}});
      ASSERT_EQ(f.load(d), 0);
      ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
      const double z = check_optimal(f, d);
      // the potentials are those of a tree rooted at a node of potential 0
      const vrnnet *net = f.raw();
      ASSERT_GE(net->root, 0);
      std::vector<double> pi(d.nodes());
      ASSERT_EQ(VRNNETgetpi(f.env, f.net, pi.data(), 0, d.nodes() - 1), 0);
      EXPECT_EQ(pi[net->root], 0.0) << "seed " << seed << " pricing " << p;
      if (p == 0) z0 = z;
      EXPECT_NEAR(z, z0, 1e-6 * (1 + std::fabs(z0))) << "seed " << seed << " pricing " << p;
    }
  }
}

// ---------------------------------------------------------------- outcomes

// A network whose optimum pushes flow around a cycle of infinite capacity and
// negative cost: unbounded, met in phase two (nothing infeasible at the start).
NetData negative_cycle() {
  NetData d;
  d.name = "negative_cycle";
  d.supply = {0, 0, 0};
  d.arc(0, 1, 0, kInfBound, -3), d.arc(1, 2, 0, kInfBound, 1), d.arc(2, 0, 0, kInfBound, 1);
  return d;
}

// The same cycle beside a pair of nodes that no arc can balance: infeasible
// and unbounded, the cycle met in phase one.
NetData negative_cycle_and_infeasible() {
  NetData d = negative_cycle();
  d.name = "negative_cycle_infeasible";
  d.supply.push_back(1), d.supply.push_back(-1);
  d.arc(4, 3, 0, kInfBound, 1);  // the only arc runs the wrong way
  return d;
}

struct OutcomeCase {
  std::string name;
  NetData data;
  std::vector<std::pair<int, double>> params;  // integer or double parameters (by number)
  int stat;                                    // public status
  bool no_iterations;
  bool stop_callback = false;
};

int stop_at_once(VRNCENVptr, void *, int wherefrom, void *handle) {
  ++*static_cast<int *>(handle);
  return wherefrom == VRN_CALLBACK_NETWORK ? 1 : 0;
}

std::vector<OutcomeCase> outcome_cases() {
  NetData unbalanced;
  unbalanced.name = "unbalanced";
  unbalanced.supply = {2, -1};
  unbalanced.arc(0, 1, 0, kInfBound, 1);
  const NetData big = random_network(300, 8, 21);
  return {
      {"unbalanced", unbalanced, {}, VRN_STAT_INFEASIBLE, true},
      {"unbounded_phase_two", negative_cycle(), {}, VRN_STAT_UNBOUNDED, false},
      {"unbounded_phase_one", negative_cycle_and_infeasible(), {}, VRN_STAT_INForUNBD, false},
      {"iteration_limit", big, {{VRN_PARAM_NETITLIM, 0}}, VRN_STAT_ABORT_IT_LIM, true},
      {"iteration_limit_late", big, {{VRN_PARAM_NETITLIM, 7}}, VRN_STAT_ABORT_IT_LIM, false},
      {"time_limit", big, {{VRN_PARAM_TILIM, 0.0}}, VRN_STAT_ABORT_TIME_LIM, true},
      {"dettime_limit", big, {{VRN_PARAM_DETTILIM, 0.0}}, VRN_STAT_ABORT_DETTIME_LIM, true},
      // the first callback comes with the iteration-0 log step
      {"callback_stop", big, {}, VRN_STAT_ABORT_USER, true, true},
  };
}

void PrintTo(const OutcomeCase &c, std::ostream *os) { *os << c.name; }
void PrintTo(const PricedCase &c, std::ostream *os) { *os << c.data.name << " pricing " << c.pricing; }

TEST(NetworkSimplex, DegenerateTieTakesTheLeavingArcOnTheFarSideOfTheCycle) {
  // Tree: node 0 (root) -> 1 by arc 0 at its upper bound 10, 0 -> 2 by arc 1 at
  // 0; arc 2 (1 -> 2, reduced cost -5) enters.  Both tree arcs have room 0:
  // arc 0 on the side that feeds the entering arc, arc 1 on the side it
  // delivers to.  Walking the cycle from the apex in the direction of the
  // change (0 -> 1 -> 2 -> 0) the last blocking arc is arc 1: it leaves at its
  // lower bound and arc 0 stays in the tree.
  NetData d;
  d.supply = {10, -10, 0};
  d.arc(0, 1, 0, 10, 1);
  d.arc(0, 2, 0, 10, 1);
  d.arc(1, 2, 0, 10, -5);
  for (int p = 0; p <= 3; ++p) {
    NetFixture f({{VRN_PARAM_NETPPRIIND, p}, {VRN_PARAM_NETITLIM, 1}});
    ASSERT_EQ(f.load(d), 0);
    const int arc_start[] = {VRN_BASIC, VRN_BASIC, VRN_AT_LOWER};
    const int node_start[] = {VRN_BASIC, VRN_AT_LOWER, VRN_AT_LOWER};
    ASSERT_EQ(VRNNETcopybase(f.env, f.net, arc_start, node_start), 0);
    ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
    ASSERT_EQ(VRNNETgetitcnt(f.env, f.net), 1);
    int astat[3] = {-1, -1, -1}, nstat[3] = {-1, -1, -1};
    ASSERT_EQ(VRNNETgetbase(f.env, f.net, astat, nstat), 0);
    EXPECT_EQ(astat[0], VRN_BASIC) << "pricing " << p;
    EXPECT_EQ(astat[1], VRN_AT_LOWER) << "pricing " << p;
    EXPECT_EQ(astat[2], VRN_BASIC) << "pricing " << p;
  }
}

class NetworkOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(NetworkOutcome, EndsWithItsStatus) {
  const OutcomeCase &c = GetParam();
  NetFixture f;
  for (auto [p, v] : c.params) {
    const int st = (p == VRN_PARAM_TILIM || p == VRN_PARAM_DETTILIM)
                       ? VRNsetdblparam(f.env, p, v)
                       : VRNsetlongparam(f.env, p, static_cast<long long>(v));
    ASSERT_EQ(st, 0) << p;
  }
  int calls = 0;
  if (c.stop_callback) {
    ASSERT_EQ(VRNsetnetcallbackfunc(f.env, stop_at_once, &calls), 0);
  }
  ASSERT_EQ(f.load(c.data), 0);
  ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
  EXPECT_EQ(VRNNETgetstat(f.env, f.net), c.stat);
  const int it = VRNNETgetitcnt(f.env, f.net);
  if (c.no_iterations) {
    EXPECT_EQ(it, 0);
  } else {
    EXPECT_GT(it, 0);
  }
  if (c.name == "iteration_limit_late") {
    EXPECT_EQ(it, 7);
  }
  if (c.stop_callback) {
    EXPECT_EQ(calls, 1);
  }
  // a stopped run still answers the solution queries
  std::vector<double> x(c.data.arcs());
  EXPECT_EQ(VRNNETgetx(f.env, f.net, x.data(), 0, c.data.arcs() - 1), 0);
  int pf = -1, df = -1;
  EXPECT_EQ(VRNNETsolninfo(f.env, f.net, &pf, &df), 0);
  EXPECT_EQ(df, 0);
  EXPECT_TRUE(f.err.text.empty()) << f.err.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkOutcome, ::testing::ValuesIn(outcome_cases()),
                         [](const ::testing::TestParamInfo<OutcomeCase> &i) { return i.param.name; });

TEST(NetworkSimplex, ContradictoryBoundsWarnUnlessQuiet) {
  NetData d;
  d.supply = {1, -1};
  d.arc(0, 1, 0, 4, 1), d.arc(1, 0, 5, 3, 1);
  for (bool quiet : {false, true}) {
    NetFixture f;
    ASSERT_EQ(f.load(d), 0);
    if (quiet) net_set_quiet(f.raw());
    ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
    EXPECT_EQ(VRNNETgetstat(f.env, f.net), VRN_STAT_INFEASIBLE);
    EXPECT_EQ(VRNNETgetitcnt(f.env, f.net), 0);
    EXPECT_EQ(f.warn.text, quiet ? "" : "Warning:  Bounds on 'a2' contradictory.\n");
  }
  // with names the warning names the arc
  NetFixture f;
  const char *an[] = {"first", "second"};
  ASSERT_EQ(VRNNETcopynet(f.env, f.net, 1, 2, d.supply.data(), nullptr, 2, d.tail.data(), d.head.data(),
                          d.lb.data(), d.ub.data(), d.cost.data(), an),
            0);
  f.warn.text.clear();
  ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
  EXPECT_EQ(f.warn.text, "Warning:  Bounds on 'second' contradictory.\n");
}

TEST(NetworkQueries, UnsolvedNetworkAnswersNoBasis) {
  NetFixture f;
  ASSERT_EQ(f.load(small_cases()[0]), 0);
  double v[8];
  int a[8], b[8];
  EXPECT_EQ(VRNNETgetx(f.env, f.net, v, 0, 1), 1262);
  EXPECT_EQ(VRNNETgetpi(f.env, f.net, v, 0, 1), 1262);
  EXPECT_EQ(VRNNETgetslack(f.env, f.net, v, 0, 1), 1262);
  EXPECT_EQ(VRNNETgetdj(f.env, f.net, v, 0, 1), 1262);
  EXPECT_EQ(VRNNETgetobjval(f.env, f.net, v), 1262);
  EXPECT_EQ(VRNNETsolution(f.env, f.net, a, v, nullptr, nullptr, nullptr, nullptr), 1262);
  EXPECT_EQ(VRNNETsolninfo(f.env, f.net, a, b), 1262);
  EXPECT_EQ(VRNNETgetbase(f.env, f.net, a, b), 1262);
  EXPECT_EQ(VRNNETgetstat(f.env, f.net), 0);
  f.err.text.clear();
  EXPECT_EQ(VRNNETgetitcnt(f.env, f.net), 0);
  EXPECT_NE(f.err.text.find("1217"), std::string::npos) << f.err.text;
  f.err.text.clear();
  EXPECT_EQ(VRNNETgetphase1cnt(f.env, f.net), 0);
  EXPECT_NE(f.err.text.find("1217"), std::string::npos) << f.err.text;
  // a solve, then a change: the queries answer no basis again
  ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
  EXPECT_EQ(VRNNETgetx(f.env, f.net, v, 0, 1), 0);
  const int k = 0;
  const double c = 7;
  ASSERT_EQ(VRNNETchgobj(f.env, f.net, 1, &k, &c), 0);
  EXPECT_EQ(VRNNETgetx(f.env, f.net, v, 0, 1), 1262);
}

// ---------------------------------------------------------------- log

// Splits a text into lines (the line feeds dropped).
std::vector<std::string> lines_of(const std::string &t) {
  std::vector<std::string> out;
  size_t a = 0;
  while (a < t.size()) {
    size_t b = t.find('\n', a);
    if (b == std::string::npos) b = t.size();
    out.push_back(t.substr(a, b - a));
    a = b + 1;
  }
  return out;
}

TEST(NetworkSimplex, IterationLogLinesAtEachDisplayLevel) {
  // 9 x 10 transportation (90 arcs: log interval 10) solved from the slack basis.
  Lcg g(5);
  NetData d;
  d.supply.assign(19, 0);
  for (int i = 0; i < 9; ++i) d.supply[i] = 10;
  for (int j = 0; j < 10; ++j) d.supply[9 + j] = -9;
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 10; ++j) d.arc(i, 9 + j, 0, g.uniform(3, 12), g.uniform(1, 50));
  for (int level : {0, 1, 2}) {
    NetFixture f({{VRN_PARAM_NETDISPLAY, level}});
    ASSERT_EQ(f.load(d), 0);
    ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
    ASSERT_EQ(VRNNETgetstat(f.env, f.net), VRN_STAT_OPTIMAL);
    const long long its = VRNNETgetitcnt(f.env, f.net);
    ASSERT_GT(its, 10);
    if (level == 0) {
      EXPECT_EQ(f.res.text.find("Iteration"), std::string::npos) << f.res.text;
      continue;
    }
    const std::vector<std::string> ls = lines_of(f.res.text);
    auto first = std::find(ls.begin(), ls.end(), "Iteration log . . .");
    ASSERT_NE(first, ls.end()) << f.res.text;
    long long expect_it = 0, lines = 0;
    bool phase_two = false;
    for (auto l = first + 1; l != ls.end(); ++l) {
      if (l->empty()) continue;
      if (l->rfind("Elapsed time = ", 0) == 0) {
        EXPECT_EQ(lines % 10, 9) << "an elapsed-time line before the tenth iteration line: " << *l;
        continue;
      }
      long long it = -1;
      double v = 0, w = 0;
      char buf[200];
      if (std::sscanf(l->c_str(), "Iteration:%lld   Objective         = %lf", &it, &v) == 2) {
        std::snprintf(buf, sizeof buf, "Iteration:%6lld   Objective         = %20.6f", it, v);
        phase_two = true;
      } else {
        ASSERT_EQ(std::sscanf(l->c_str(), "Iteration:%lld   Infeasibility     = %lf (%lf)", &it, &v, &w), 3) << *l;
        EXPECT_FALSE(phase_two) << "phase one after phase two: " << *l;
        std::snprintf(buf, sizeof buf, "Iteration:%6lld   Infeasibility     = %20.6f (%g)", it, v, w);
        EXPECT_GE(v, 0);
      }
      EXPECT_EQ(*l, buf);
      EXPECT_EQ(it, expect_it);
      expect_it += 10;
      ++lines;
    }
    EXPECT_EQ(lines, its / 10 + 1);
    // the log ends with an empty line
    ASSERT_GE(f.res.text.size(), 2u);
    EXPECT_EQ(f.res.text.substr(f.res.text.size() - 2), "\n\n");
  }
}

TEST(NetworkSimplex, LoggedPhaseTwoObjectivesFallToTheOptimum) {
  // The log evaluates the objective of the tree while the simplex holds its
  // nodes renumbered: in phase two the primal simplex never raises the
  // objective, and no basis of a feasible tree lies below the optimum.  The
  // second solve starts from the first one's optimal (feasible) tree after the
  // capacitated arcs' costs were turned around, so that the whole run is a
  // long phase two.
  for (const uint64_t seed : {11u, 12u}) {
    NetData d = random_network(150, 6, seed);  // 900 arcs: a line every 100 iterations
    NetFixture f({{VRN_PARAM_NETDISPLAY, 1}});
    ASSERT_EQ(f.load(d), 0);
    ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
    ASSERT_EQ(VRNNETgetstat(f.env, f.net), VRN_STAT_OPTIMAL);
    std::vector<int> idx;
    std::vector<double> cost;
    for (int k = 0; k < d.arcs(); ++k)
      if (d.ub[k] < kInfBound) idx.push_back(k), cost.push_back(d.cost[k] = 35 - d.cost[k]);
    ASSERT_EQ(VRNNETchgobj(f.env, f.net, static_cast<int>(idx.size()), idx.data(), cost.data()), 0);
    f.res.text.clear();
    ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
    ASSERT_EQ(VRNNETgetstat(f.env, f.net), VRN_STAT_OPTIMAL);
    EXPECT_EQ(VRNNETgetphase1cnt(f.env, f.net), 0);
    const double opt = check_optimal(f, d);
    const double tol = 1e-6 * (1 + std::fabs(opt));
    std::vector<double> logged;
    for (const std::string &l : lines_of(f.res.text)) {
      long long it = -1;
      double v = 0;
      if (std::sscanf(l.c_str(), "Iteration:%lld   Objective         = %lf", &it, &v) == 2) logged.push_back(v);
    }
    ASSERT_GE(logged.size(), 3u) << f.res.text;
    for (size_t i = 0; i < logged.size(); ++i) {
      EXPECT_GE(logged[i], opt - tol) << "line " << i << " of seed " << seed;
      if (i > 0) {
        EXPECT_LE(logged[i], logged[i - 1] + tol) << "line " << i << " of seed " << seed;
      }
    }
  }
}

TEST(NetworkSimplex, ElapsedTimeLineBeforeEveryTenthIterationLine) {
  // a chain of 99 nodes: the flow from its first node to its last needs a
  // pivot per arc, so fewer than 100 arcs give more than ten log lines
  NetData d;
  const int n = 99;
  d.supply.assign(n, 0);
  d.supply[0] = 1, d.supply[n - 1] = -1;
  for (int i = 0; i + 1 < n; ++i) d.arc(i, i + 1, 0, kInfBound, 1);
  NetFixture f({{VRN_PARAM_NETDISPLAY, 1}});
  ASSERT_EQ(f.load(d), 0);
  ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
  const long long its = VRNNETgetitcnt(f.env, f.net);
  ASSERT_GE(its, 90);
  const std::vector<std::string> ls = lines_of(f.res.text);
  int iteration_lines = 0, elapsed = 0;
  for (const std::string &l : ls) {
    if (l.rfind("Elapsed time = ", 0) == 0) {
      ++elapsed;
      EXPECT_EQ(iteration_lines % 10, 9) << l;
    } else if (l.rfind("Iteration:", 0) == 0) {
      ++iteration_lines;
    }
  }
  EXPECT_EQ(elapsed, iteration_lines / 10);
}

// ---------------------------------------------------------------- bad input

// Everything the API can read back of a network, and its state.
struct Snapshot {
  int nodes = 0, arcs = 0, objsen = 0, state = 0, names = 0;
  std::vector<double> supply, lb, ub, obj;
  std::vector<int> tail, head;
  std::vector<std::string> arc_names;
  bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(NetFixture &f) {
  Snapshot s;
  s.nodes = VRNNETgetnumnodes(f.env, f.net);
  s.arcs = VRNNETgetnumarcs(f.env, f.net);
  s.objsen = VRNNETgetobjsen(f.env, f.net);
  s.state = f.raw()->state;
  s.supply.resize(s.nodes), s.lb.resize(s.arcs), s.ub.resize(s.arcs), s.obj.resize(s.arcs);
  s.tail.resize(s.arcs), s.head.resize(s.arcs);
  if (s.nodes > 0) {
    EXPECT_EQ(VRNNETgetsupply(f.env, f.net, s.supply.data(), 0, s.nodes - 1), 0);
  }
  if (s.arcs > 0) {
    EXPECT_EQ(VRNNETgetlb(f.env, f.net, s.lb.data(), 0, s.arcs - 1), 0);
    EXPECT_EQ(VRNNETgetub(f.env, f.net, s.ub.data(), 0, s.arcs - 1), 0);
    EXPECT_EQ(VRNNETgetobj(f.env, f.net, s.obj.data(), 0, s.arcs - 1), 0);
    EXPECT_EQ(VRNNETgetarcnodes(f.env, f.net, s.tail.data(), s.head.data(), 0, s.arcs - 1), 0);
  }
  s.names = util_count_names(f.raw()->arc_names) + util_count_names(f.raw()->node_names);
  for (int k = 0; k < s.arcs && s.names > 0; ++k) s.arc_names.push_back(net_arc_name(f.raw(), k));
  return s;
}

struct BadCall {
  std::string name;
  int datacheck;
  int status;
  bool solved;  // the call is made on a solved network
  std::function<int(NetFixture &)> call;
};

std::vector<BadCall> bad_calls() {
  static const int rep[] = {1, 1}, bad_arc[] = {99}, neg[] = {-1}, ok[] = {0}, bad_node[] = {99};
  static const double nan1[] = {std::nan("")}, inf1[] = {std::numeric_limits<double>::infinity()}, one[] = {1};
  static const char lu_bad[] = {'X'}, lu_ok[] = {'U'};
  static const int tails[] = {0, -1}, heads[] = {1, 2};
  return {
      {"repeated_index", 1, 1222, false,
       [](NetFixture &f) { static const double c[] = {1, 2}; return VRNNETchgobj(f.env, f.net, 2, rep, c); }},
      {"nan_bound", 1, 1225, false, [](NetFixture &f) { return VRNNETchgbds(f.env, f.net, 1, ok, lu_ok, nan1); }},
      {"bad_bound_kind", 1, 1229, false, [](NetFixture &f) { return VRNNETchgbds(f.env, f.net, 1, ok, lu_bad, one); }},
      {"negative_tail_append", 0, 1230, true,
       [](NetFixture &f) { return VRNNETaddarcs(f.env, f.net, 2, tails, heads, nullptr, nullptr, nullptr, nullptr); }},
      {"negative_head_copy", 0, 1230, true,
       [](NetFixture &f) {
         static const double sup[] = {1, -1, 0};
         return VRNNETcopynet(f.env, f.net, 1, 3, sup, nullptr, 2, heads, tails, nullptr, nullptr, nullptr, nullptr);
       }},
      {"supply_index", 0, 1230, true, [](NetFixture &f) { return VRNNETchgsupply(f.env, f.net, 1, bad_node, one); }},
      {"arc_index", 0, 1231, true, [](NetFixture &f) { return VRNNETchgobj(f.env, f.net, 1, bad_arc, one); }},
      {"negative_arc_index", 0, 1231, true,
       [](NetFixture &f) { return VRNNETchgbds(f.env, f.net, 1, neg, lu_ok, one); }},
      {"arc_nodes_index", 0, 1230, true,
       [](NetFixture &f) { return VRNNETchgarcnodes(f.env, f.net, 1, ok, bad_node, nullptr); }},
      {"name_arc_index", 0, 1231, false, [](NetFixture &f) { return VRNNETchgname(f.env, f.net, 'a', 99, "x"); }},
      {"name_node_index", 0, 1230, false, [](NetFixture &f) { return VRNNETchgname(f.env, f.net, 'n', 99, "x"); }},
      {"arc_names_index", 0, 1231, false,
       [](NetFixture &f) {
         static const char *nm[] = {"x"};
         return VRNNETchgarcname(f.env, f.net, 1, bad_arc, nm);
       }},
      {"infinite_cost", 1, 1233, false, [](NetFixture &f) { return VRNNETchgobj(f.env, f.net, 1, ok, inf1); }},
      {"infinite_supply", 1, 1233, false,
       [](NetFixture &f) { return VRNNETaddnodes(f.env, f.net, 1, inf1, nullptr); }},
      {"range", 0, 1200, false,
       [](NetFixture &f) {
         double v[4];
         return VRNNETgetlb(f.env, f.net, v, 0, 99);
       }},
      {"invalid_network", 0, 1009, false,
       [](NetFixture &f) {
         alignas(vrnnet) static unsigned char fake[sizeof(vrnnet)] = {};
         return VRNNETchgobjsen(f.env, reinterpret_cast<VRNNETptr>(fake), -1);
       }},
      {"no_names", 0, 1219, false,
       [](NetFixture &f) {
         int i = 0;
         return VRNNETgetnodeindex(f.env, f.net, "n1", &i);
       }},
      {"short_name_buffer", 0, 1207, false,
       [](NetFixture &f) {
         char b[2];
         int sur = 0;
         return VRNNETgetprobname(f.env, f.net, b, 2, &sur);
       }},
      // the simplex refuses NaN and infinite data whatever the data check says
      {"optimize_nan_cost", 0, 1225, false,
       [](NetFixture &f) {
         f.raw()->arcs[0].cost = std::nan("");
         return VRNNETprimopt(f.env, f.net);
       }},
      {"optimize_infinite_cost", 0, 1233, false,
       [](NetFixture &f) {
         EXPECT_EQ(VRNNETchgobj(f.env, f.net, 1, ok, inf1), 0);
         return VRNNETprimopt(f.env, f.net);
       }},
      {"optimize_infinite_supply", 0, 1233, false,
       [](NetFixture &f) {
         EXPECT_EQ(VRNNETchgsupply(f.env, f.net, 1, ok, inf1), 0);
         return VRNNETprimopt(f.env, f.net);
       }},
      {"optimize_nan_bound", 0, 1225, false,
       [](NetFixture &f) {
         EXPECT_EQ(VRNNETchgbds(f.env, f.net, 1, ok, lu_ok, nan1), 0);
         return VRNNETprimopt(f.env, f.net);
       }},
  };
}

void PrintTo(const BadCall &c, std::ostream *os) { *os << c.name; }

class NetworkBadInput : public ::testing::TestWithParam<BadCall> {};

TEST_P(NetworkBadInput, RefusedWithNothingChanged) {
  const BadCall &c = GetParam();
  NetFixture f({{VRN_PARAM_DATACHECK, c.datacheck}});
  ASSERT_EQ(f.load(small_cases()[0]), 0);
  if (c.solved) {
    ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
  }
  const bool optimize = c.name.rfind("optimize_", 0) == 0;
  const Snapshot before = snapshot(f);
  f.err.text.clear();
  EXPECT_EQ(c.call(f), c.status);
  if (optimize) {
    // the refused solve leaves no solution behind
    EXPECT_EQ(f.raw()->state, 0);
    EXPECT_EQ(VRNNETgetstat(f.env, f.net), 0);
  } else {
    EXPECT_TRUE(snapshot(f) == before);
  }
  if (c.status == 1207) {
    EXPECT_NE(f.err.text.find("1207"), std::string::npos) << f.err.text;
  } else {
    EXPECT_NE(f.err.text.find(std::to_string(c.status)), std::string::npos) << f.err.text;
  }
  EXPECT_TRUE(f.warn.text.empty()) << f.warn.text;  // no default names were made
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkBadInput, ::testing::ValuesIn(bad_calls()),
                         [](const ::testing::TestParamInfo<BadCall> &i) { return i.param.name; });

TEST(NetworkQueries, SizeQueriesAnswerSilently) {
  NetFixture f;
  NetData d;
  d.supply = {0, 0, 0};
  d.arc(0, 1, 0, 1, 0), d.arc(1, 2, 0, 1, 0), d.arc(1, 1, 0, 1, 0);
  ASSERT_EQ(f.load(d), 0);
  int cnt = -1, beg[3] = {-1, -1, -1}, list[8] = {}, sur = 1;
  // space 0: the incidences counted into the surplus, no message
  EXPECT_EQ(VRNNETgetnodearcs(f.env, f.net, &cnt, beg, list, 0, &sur, 1, 1), 1207);
  EXPECT_EQ(sur, -4);
  EXPECT_TRUE(f.err.text.empty()) << f.err.text;
  EXPECT_EQ(VRNNETgetnodearcs(f.env, f.net, &cnt, beg, list, 8, &sur, 1, 1), 0);
  EXPECT_EQ(cnt, 4);
  EXPECT_EQ(beg[0], 0);
  EXPECT_EQ(std::vector<int>(list, list + 4), (std::vector<int>{0, 1, 2, 2}));
  // several nodes: each node's arcs in increasing order from its begin
  EXPECT_EQ(VRNNETgetnodearcs(f.env, f.net, &cnt, beg, list, 8, &sur, 0, 2), 0);
  EXPECT_EQ(cnt, 6);
  EXPECT_EQ(std::vector<int>(beg, beg + 3), (std::vector<int>{0, 1, 5}));
  EXPECT_EQ(std::vector<int>(list, list + 6), (std::vector<int>{0, 0, 1, 2, 2, 1}));
  // the problem name: space 0 reports the size needed without a message
  // (the API's estimate for its own encoding: at least the name and its end)
  EXPECT_EQ(VRNNETgetprobname(f.env, f.net, nullptr, 0, &sur), 1207);
  EXPECT_LE(sur, -4);
  EXPECT_TRUE(f.err.text.empty()) << f.err.text;
  std::vector<char> buf(static_cast<size_t>(-sur));
  EXPECT_EQ(VRNNETgetprobname(f.env, f.net, buf.data(), -sur, &sur), 0);
  EXPECT_STREQ(buf.data(), "net");
  // a lookup that finds nothing is no failure
  const char *nn[] = {"p", "q", "r"};
  ASSERT_EQ(VRNNETchgnodename(f.env, f.net, 3, std::vector<int>{0, 1, 2}.data(), nn), 0);
  int idx = 5;
  EXPECT_EQ(VRNNETgetnodeindex(f.env, f.net, "zz", &idx), 0);
  EXPECT_EQ(idx, -1);
  EXPECT_EQ(VRNNETgetnodeindex(f.env, f.net, "q", &idx), 0);
  EXPECT_EQ(idx, 1);
  // the first names given to a network without names made the defaults first
  EXPECT_EQ(f.warn.text,
            "Default arc  names a1, a2 ... being created.\nDefault node names n1, n2 ... being created.\n");
  EXPECT_EQ(VRNNETgetarcindex(f.env, f.net, "a2", &idx), 0);
  EXPECT_EQ(idx, 1);
}

// ---------------------------------------------------------------- warm starts and repeatability

// Two components whose optimum has an arc at a finite lower bound with a
// negative cost and an arc at a finite upper bound with a positive cost.
NetData warm_start_network() {
  NetData d;
  d.name = "warm_start";
  d.supply = {2, -2, 3, -3};
  d.arc(0, 1, 0, 5, -1), d.arc(0, 1, 0, 5, -3);        // the first stays at 0 with cost -1
  d.arc(2, 3, 0, 2, 1), d.arc(2, 3, 0, kInfBound, 5);  // the first runs at its upper bound 2
  return d;
}

TEST(NetworkSimplex, OptimalBasisCopiedIntoAFreshNetworkResolvesWithoutIterations) {
  const NetData d = warm_start_network();
  NetFixture a;
  ASSERT_EQ(a.load(d), 0);
  ASSERT_EQ(VRNNETprimopt(a.env, a.net), 0);
  const double z = check_optimal(a, d);
  std::vector<int> astat(d.arcs()), nstat(d.nodes());
  ASSERT_EQ(VRNNETgetbase(a.env, a.net, astat.data(), nstat.data()), 0);
  ASSERT_EQ(astat[0], 0);
  ASSERT_EQ(astat[2], 2);
  for (int p = 0; p <= 3; ++p) {
    NetFixture b({{VRN_PARAM_NETPPRIIND, p}});
    ASSERT_EQ(b.load(d), 0);
    ASSERT_EQ(VRNNETcopybase(b.env, b.net, astat.data(), nstat.data()), 0);
    ASSERT_EQ(VRNNETprimopt(b.env, b.net), 0);
    EXPECT_EQ(VRNNETgetitcnt(b.env, b.net), 0) << "pricing " << p;
    EXPECT_NEAR(check_optimal(b, d), z, 1e-9);
    std::vector<int> again(d.arcs());
    ASSERT_EQ(VRNNETgetbase(b.env, b.net, again.data(), nullptr), 0);
    EXPECT_EQ(again, astat);
  }
  // the run tightened its feasibility tolerance by ten; the next run reloads it
  EXPECT_DOUBLE_EQ(a.raw()->feas_tol, 1e-7);
  // solving the solved object again does nothing; with ADVIND 0 it starts over
  ASSERT_EQ(VRNNETprimopt(a.env, a.net), 0);
  EXPECT_EQ(VRNNETgetitcnt(a.env, a.net), 0);
  ASSERT_EQ(VRNsetintparam(a.env, VRN_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(VRNNETprimopt(a.env, a.net), 0);
  EXPECT_GT(VRNNETgetitcnt(a.env, a.net), 0);
  EXPECT_NEAR(check_optimal(a, d), z, 1e-9);
}

// Iterations and ticks of one solve of d in a fresh environment.
std::pair<long long, double> solve_counts(const NetData &d, std::initializer_list<std::pair<int, int>> params,
                                          bool callback) {
  NetFixture f(params);
  EXPECT_EQ(f.load(d), 0);
  static int calls = 0;
  if (callback) {
    EXPECT_EQ(VRNsetnetcallbackfunc(
                  f.env, [](VRNCENVptr, void *, int, void *h) { return ++*static_cast<int *>(h), 0; }, &calls),
              0);
  }
  double t0 = 0, t1 = 0;
  EXPECT_EQ(VRNgetdettime(f.env, &t0), 0);
  EXPECT_EQ(VRNNETprimopt(f.env, f.net), 0);
  EXPECT_EQ(VRNgetdettime(f.env, &t1), 0);
  EXPECT_EQ(VRNNETgetstat(f.env, f.net), VRN_STAT_OPTIMAL);
  return {VRNNETgetitcnt(f.env, f.net), t1 - t0};
}

// A minimum-cost flow of the NETGEN kind: n/16 sources and n/16 sinks, every
// source sending its supply down a chain of four random transshipment nodes
// to a random sink over uncapacitated arcs of the largest cost, the other arcs
// (8 per node in all) joining random pairs with costs 1..100 and, for three in
// four, capacities 10..1000.  Nearly every arc carries no flow at the optimum,
// so most pivots are degenerate.
NetData netgen_kind(int n, uint64_t seed) {
  Lcg g(seed);
  NetData d;
  d.name = "netgen_kind";
  d.supply.assign(n, 0);
  const int sources = n / 16, sinks = n / 16, trans0 = sources + sinks;
  for (int s = 0; s < sources; ++s) {
    const int q = g.uniform(50, 500), sink = sources + g.uniform(0, sinks - 1);
    d.supply[s] += q, d.supply[sink] -= q;
    int prev = s;
    for (int k = 0; k < 4; ++k) {
      const int v = g.uniform(trans0, n - 1);
      d.arc(prev, v, 0, kInfBound, 100);
      prev = v;
    }
    d.arc(prev, sink, 0, kInfBound, 100);
  }
  while (d.arcs() < 8 * n) {
    const int t = g.uniform(0, n - 1), h = g.uniform(0, n - 1);
    if (t == h) continue;
    d.arc(t, h, 0, g.uniform(0, 3) == 0 ? kInfBound : g.uniform(10, 1000), g.uniform(1, 100));
  }
  return d;
}

// A ring of uncapacitated arcs v -> v+1 (mod n) of cost 1000 that keeps the
// network feasible, random arcs (8 per node in all, no pair twice) of cost
// 1..100 and capacity 10..1000, and n/50 supply nodes whose total as many
// demand nodes share.  Nearly every node has no supply, so phase one starts
// with most nodes hanging on the root by artificial arcs without flow.
NetData ring_kind(int n, uint64_t seed) {
  Lcg g(seed);
  NetData d;
  d.name = "ring_kind";
  d.supply.assign(n, 0);
  std::set<std::pair<int, int>> seen;
  for (int v = 0; v < n; ++v) d.arc(v, (v + 1) % n, 0, kInfBound, 1000), seen.insert({v, (v + 1) % n});
  while (d.arcs() < 8 * n) {
    const int t = g.uniform(0, n - 1), h = g.uniform(0, n - 1);
    if (t == h || !seen.insert({t, h}).second) continue;
    d.arc(t, h, 0, g.uniform(10, 1000), g.uniform(1, 100));
  }
  const int k = std::max(1, n / 50);
  std::vector<int> perm(n);
  for (int v = 0; v < n; ++v) perm[v] = v;
  for (int i = 0; i < 2 * k; ++i) std::swap(perm[i], perm[g.uniform(i, n - 1)]);
  double total = 0;
  for (int i = 0; i < k; ++i) total += d.supply[perm[i]] = g.uniform(100, 2000);
  for (int i = 0; i < k; ++i) {
    const double q = i + 1 == k ? total : std::floor(total / (k - i) * g.uniform(1, 19) / 10);
    d.supply[perm[k + i]] = -std::min(q, total);
    total -= std::min(q, total);
  }
  return d;
}

// The LP form of a network (one equality row per node, one column per arc)
// solved by VRNlpopt with the given LP method, presolve off, under the given
// network pricing; returns the objective after checking the LP's answer from
// the network's own data: flow conservation, bounds, and reduced costs
// c - pi(tail) + pi(head), computed here from the duals, that do not point
// into the box of any arc (zero strictly inside, non-negative at the lower
// bound, non-positive at the upper).
double lp_form_checked(const NetData &d, int method, int pricing, double tol = 1e-6) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_PREIND, 0), 0);
  EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_LPMETHOD, method), 0);
  EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_NETPPRIIND, pricing), 0);
  VRNLPptr lp = VRNcreateprob(env, &st, "lp_form");
  const int n = d.nodes(), m = d.arcs();
  std::vector<int> beg(m), cnt(m, 2), ind(2 * static_cast<size_t>(m));
  std::vector<double> val(2 * static_cast<size_t>(m));
  for (int k = 0; k < m; ++k)
    beg[k] = 2 * k, ind[2 * k] = d.tail[k], ind[2 * k + 1] = d.head[k], val[2 * k] = 1, val[2 * k + 1] = -1;
  const std::string sense(static_cast<size_t>(n), 'E');
  EXPECT_EQ(VRNcopylp(env, lp, m, n, d.objsen, d.cost.data(), d.supply.data(), sense.c_str(), beg.data(), cnt.data(),
                      ind.data(), val.data(), d.lb.data(), d.ub.data(), nullptr),
            0);
  EXPECT_EQ(VRNlpopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL) << d.name << " method " << method;
  std::vector<double> x(m), pi(n);
  double z = 0;
  EXPECT_EQ(VRNgetx(env, lp, x.data(), 0, m - 1), 0);
  EXPECT_EQ(VRNgetpi(env, lp, pi.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
  std::vector<double> bal(n, 0.0);
  double sum = 0;
  int faults = 0;
  for (int k = 0; k < m; ++k) {
    bal[d.tail[k]] += x[k], bal[d.head[k]] -= x[k];
    sum += d.cost[k] * x[k];
    const double dj = d.objsen * (d.cost[k] - pi[d.tail[k]] + pi[d.head[k]]);
    const bool above_lower = x[k] > d.lb[k] + tol, below_upper = x[k] < d.ub[k] - tol;
    if (x[k] < d.lb[k] - tol || x[k] > d.ub[k] + tol) ++faults;
    if (above_lower && dj > tol * (1 + std::fabs(d.cost[k]))) ++faults;
    if (below_upper && dj < -tol * (1 + std::fabs(d.cost[k]))) ++faults;
  }
  for (int i = 0; i < n; ++i)
    if (std::fabs(bal[i] - d.supply[i]) > tol) ++faults;
  EXPECT_EQ(faults, 0) << d.name << " method " << method << " pricing " << pricing;
  EXPECT_NEAR(z, sum, 1e-9 * (1 + std::fabs(sum))) << d.name << " method " << method;
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return z;
}

// The network solved as a network object under the given pricing, its answer
// checked by check_optimal; returns the objective and the iteration count.
double network_object_optimum(const NetData &d, int pricing, int64_t *iterations) {
  NetFixture f({{VRN_PARAM_NETPPRIIND, pricing}, {VRN_PARAM_NETDISPLAY, 0}});
  *iterations = -1;
  EXPECT_EQ(f.load(d), 0);
  EXPECT_EQ(VRNNETprimopt(f.env, f.net), 0);
  *iterations = VRNNETgetitcnt(f.env, f.net);
  return check_optimal(f, d);
}

// The optimum of a network's LP form (one equality row per node) by the dual
// simplex, its answer checked as above.
double lp_form_optimum(const NetData &d) { return lp_form_checked(d, VRN_ALG_DUAL, 0); }

TEST(NetworkSimplex, DegenerateNetgenKindNetworkReachesTheLpOptimumWithoutStalling) {
  // The strongly feasible start (each artificial arc blocks only its way back
  // past zero) and the leaving-arc rule keep the run of degenerate pivots
  // short: well under five pivots per node, where artificial arcs fixed at
  // zero in both directions stalled at more.  The answer is checked by the
  // optimality conditions and against the LP form's optimum.
  const NetData d = netgen_kind(2048, 7);
  const double z_lp = lp_form_optimum(d);
  for (int p = 0; p <= 3; ++p) {
    int64_t iterations = 0;
    const double z = network_object_optimum(d, p, &iterations);
    EXPECT_NEAR(z, z_lp, 1e-6 * (1 + std::fabs(z_lp))) << "pricing " << p;
    if (p != 1) {  // partial pricing takes the first good arc and is allowed more pivots
      EXPECT_LT(iterations, 5 * d.nodes()) << "pricing " << p;
    }
  }
}

TEST(NetworkMethods, NetworkObjectNetworkMethodAndDualSimplexAgreeOnGeneratedNetworks) {
  // Each generated network (random, netgen kind, ring kind) is solved as a
  // network object at every pricing,
  // and in its LP form by VRNlpopt's network method (extraction, network
  // simplex, dual simplex from its basis) at the automatic and the sorted
  // pricing and by the dual simplex; every answer passes the optimality
  // conditions the test checks itself, and the optimal objectives agree.
  std::vector<NetData> cases;
  for (uint64_t seed = 21; seed <= 22; ++seed) cases.push_back(random_network(400, 8, seed));
  cases.push_back(netgen_kind(512, 3));
  cases.push_back(netgen_kind(1024, 5));
  cases.push_back(ring_kind(500, 11));
  cases.push_back(ring_kind(1000, 12));
  {
    NetData d = netgen_kind(768, 9);  // the same network maximising the negated costs
    d.name = "netgen_kind_max";
    d.objsen = -1;
    for (double &c : d.cost) c = -c;
    cases.push_back(d);
  }
  for (const NetData &d : cases) {
    SCOPED_TRACE(d.name + " with " + std::to_string(d.nodes()) + " nodes");
    const double z_dual = lp_form_checked(d, VRN_ALG_DUAL, 0);
    for (int pricing : {0, 3}) {
      const double z_net = lp_form_checked(d, VRN_ALG_NET, pricing);
      EXPECT_NEAR(z_net, z_dual, 1e-7 * (1 + std::fabs(z_dual))) << "network method, pricing " << pricing;
    }
    for (int pricing = 0; pricing <= 3; ++pricing) {
      int64_t iterations = 0;
      const double z = network_object_optimum(d, pricing, &iterations);
      EXPECT_NEAR(z, z_dual, 1e-7 * (1 + std::fabs(z_dual))) << "network object, pricing " << pricing;
    }
  }
}

// What a network callback checks in the middle of a run: every node's flows,
// with its artificial flow (the slack), balance its supply under the node's
// own index.
struct MidRunCheck {
  const NetData *d = nullptr;
  int calls = 0;
  double worst = 0;
};

int check_balance_mid_run(VRNCENVptr env, void *net, int wherefrom, void *handle) {
  auto *c = static_cast<MidRunCheck *>(handle);
  if (wherefrom != VRN_CALLBACK_NETWORK) return 0;
  const NetData &d = *c->d;
  std::vector<double> x(d.arcs()), slack(d.nodes());
  auto *n = static_cast<VRNNETptr>(net);
  if (VRNNETgetx(env, n, x.data(), 0, d.arcs() - 1) || VRNNETgetslack(env, n, slack.data(), 0, d.nodes() - 1)) {
    c->worst = 1e300;
    return 1;
  }
  std::vector<double> bal(d.nodes(), 0.0);
  for (int k = 0; k < d.arcs(); ++k) bal[d.tail[k]] += x[k], bal[d.head[k]] -= x[k];
  const int root = reinterpret_cast<const vrnnet *>(n)->root;
  for (int i = 0; i < d.nodes(); ++i)
    if (i != root) c->worst = std::max(c->worst, std::fabs(bal[i] + slack[i] - d.supply[i]));
  ++c->calls;
  return 0;
}

TEST(NetworkSimplex, CallbackSeesTheNodesUnderTheirOwnIndicesMidRun) {
  // The simplex renumbers its nodes while it runs; a callback between pivots
  // must still find each node's flows under the node's own index.
  const NetData d = netgen_kind(1024, 9);
  NetFixture f({{VRN_PARAM_NETDISPLAY, 0}});
  MidRunCheck check;
  check.d = &d;
  ASSERT_EQ(VRNsetnetcallbackfunc(f.env, check_balance_mid_run, &check), 0);
  ASSERT_EQ(f.load(d), 0);
  ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
  EXPECT_GE(check.calls, 2);  // the iteration-0 call and at least one in the middle of the run
  EXPECT_LT(check.worst, 1e-6);
  EXPECT_NEAR(check_optimal(f, d), lp_form_optimum(d), 1e-6 * (1 + std::fabs(lp_form_optimum(d))));
}

TEST(NetworkSimplex, StartBasisWithTreeArcsOutsideTheirBoundsReachesTheOptimum) {
  // Tree 0 -> 1 -> 2 from the start basis: both arcs would carry all 5 units,
  // arc 0 beyond its capacity 2.  The run cuts arc 0 to its bound, phase one
  // routes the rest, and the optimum sends 2 units by 0 -> 1 -> 2 (cost 2
  // each) and 3 by the direct arc (cost 5 each): 19.
  NetData d;
  d.name = "cut_start";
  d.supply = {5, 0, -5};
  d.arc(0, 1, 0, 2, 1);
  d.arc(1, 2, 0, 10, 1);
  d.arc(0, 2, 0, 10, 5);
  for (int p = 0; p <= 3; ++p) {
    NetFixture f({{VRN_PARAM_NETPPRIIND, p}});
    ASSERT_EQ(f.load(d), 0);
    const int arc_start[] = {VRN_BASIC, VRN_BASIC, VRN_AT_LOWER};
    const int node_start[] = {VRN_BASIC, VRN_AT_LOWER, VRN_AT_LOWER};
    ASSERT_EQ(VRNNETcopybase(f.env, f.net, arc_start, node_start), 0);
    ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
    EXPECT_NEAR(check_optimal(f, d), 19, 1e-9) << "pricing " << p;
  }
}

TEST(NetworkSimplex, RepeatedRunsGiveTheSameIterationsAndTicks) {
  const NetData d = random_network(400, 8, 31);
  for (int p = 0; p <= 3; ++p) {
    const auto first = solve_counts(d, {{VRN_PARAM_NETPPRIIND, p}, {VRN_PARAM_NETDISPLAY, 0}}, false);
    EXPECT_GT(first.second, 0);
    EXPECT_EQ(solve_counts(d, {{VRN_PARAM_NETPPRIIND, p}, {VRN_PARAM_NETDISPLAY, 0}}, false), first);
    // the log and the callback are not charged: the same ticks with both
    EXPECT_EQ(solve_counts(d, {{VRN_PARAM_NETPPRIIND, p}, {VRN_PARAM_NETDISPLAY, 2}}, true), first);
    EXPECT_EQ(solve_counts(d, {{VRN_PARAM_NETPPRIIND, p}, {VRN_PARAM_NETDISPLAY, 0}, {VRN_PARAM_THREADS, 3}}, false), first);
  }
}

// Checks the spanning tree a run leaves in the object against the arcs and
// the flows: every node but the root hangs on its parent by a basic arc that
// joins the two or by its own basic artificial arc, the child lists and the
// descendant counts describe the same tree, the flows (the arcs' x and the
// artificial arcs' flows to the root) conserve every supply, and, when
// potentials is set, every tree arc has a zero reduced cost (an artificial
// arc: equal potentials at both ends).  Returns false after reporting the
// first fault.
bool check_tree(NetFixture &f, const NetData &d, bool potentials, const std::string &what) {
  const vrnnet *net = f.raw();
  const int n = d.nodes(), m = d.arcs();
  const NetNode *nodes = net->nodes;
  if (net->root < 0 || net->root >= n || nodes[net->root].parent) {
    ADD_FAILURE() << what << ": no root";
    return false;
  }
  int basic = 0;
  for (int k = 0; k < m; ++k) basic += net->arcs[k].status == 1;
  std::vector<int> below(n, 0);
  for (int v = 0; v < n; ++v) {
    if (v == net->root) continue;
    const NetNode &x = nodes[v];
    if (!x.parent) {
      ADD_FAILURE() << what << ": node " << v << " has no parent";
      return false;
    }
    const NetNode *par = x.parent;
    if (x.tree_arc >= 0) {
      const NetArc &a = net->arcs[x.tree_arc];
      const bool joins = (a.tail == &x && a.head == par) || (a.head == &x && a.tail == par);
      if (!joins || a.status != 1) {
        ADD_FAILURE() << what << ": node " << v << " hangs on arc " << x.tree_arc << " that does not join it to its parent";
        return false;
      }
    } else if (x.tree_arc != -(v + 1) || x.artificial_status != 1) {
      ADD_FAILURE() << what << ": node " << v << " hangs on a foreign artificial arc";
      return false;
    } else {
      ++basic;
    }
    int steps = 0;
    for (const NetNode *a = par; a; a = a->parent) {
      ++below[a - nodes];
      if (++steps > n) {
        ADD_FAILURE() << what << ": the parents of node " << v << " form a cycle";
        return false;
      }
    }
  }
  if (basic != n - 1) {
    ADD_FAILURE() << what << ": " << basic << " basic arcs for " << n << " nodes";
    return false;
  }
  int listed = 0;
  for (int v = 0; v < n; ++v) {
    if (nodes[v].descendants != below[v]) {
      ADD_FAILURE() << what << ": node " << v << " counts " << nodes[v].descendants << " descendants, has " << below[v];
      return false;
    }
    const NetNode *prev = nullptr;
    for (const NetNode *c = nodes[v].first_child; c; prev = c, c = c->next_sibling) {
      if (c->parent != nodes + v || c->prev_sibling != prev || ++listed > n) {
        ADD_FAILURE() << what << ": the child list of node " << v << " is broken";
        return false;
      }
    }
  }
  if (listed != n - 1) {
    ADD_FAILURE() << what << ": the child lists hold " << listed << " nodes";
    return false;
  }
  std::vector<double> x(m);
  EXPECT_EQ(VRNNETgetx(f.env, f.net, x.data(), 0, m - 1), 0);
  std::vector<double> balance(n, 0.0);
  for (int k = 0; k < m; ++k) balance[d.tail[k]] += x[k], balance[d.head[k]] -= x[k];
  for (int v = 0; v < n; ++v)
    if (v != net->root && nodes[v].tree_arc < 0) {
      balance[v] += nodes[v].tree_flow;
      balance[net->root] -= nodes[v].tree_flow;
    }
  for (int v = 0; v < n; ++v)
    if (std::fabs(balance[v] - d.supply[v]) > 1e-6 * (1 + std::fabs(d.supply[v]))) {
      ADD_FAILURE() << what << ": node " << v << " sends " << balance[v] << " for a supply of " << d.supply[v];
      return false;
    }
  if (!potentials) return true;
  std::vector<double> pi(n);
  EXPECT_EQ(VRNNETgetpi(f.env, f.net, pi.data(), 0, n - 1), 0);
  for (int v = 0; v < n; ++v) {
    if (v == net->root) continue;
    const NetNode &y = nodes[v];
    const int p = static_cast<int>(y.parent - nodes);
    double gap;
    if (y.tree_arc < 0) {
      gap = pi[v] - pi[p];
    } else {
      const int k = y.tree_arc;
      gap = d.objsen * d.cost[k] - pi[d.tail[k]] + pi[d.head[k]];
    }
    if (std::fabs(gap) > 1e-9 * (1 + std::fabs(pi[v]))) {
      ADD_FAILURE() << what << ": the tree arc of node " << v << " has reduced cost " << gap;
      return false;
    }
  }
  return true;
}

TEST(NetworkSimplex, TreeLeftByARunMatchesItsArcsFlowsAndPotentials) {
  // The simplex keeps the tree in its own arrays while it runs and hands it
  // back to the node records at every end; the tree must come back whole
  // after a run to the optimum and after runs stopped in phase one and in
  // phase two, on networks whose phase one takes most of the pivots (the
  // NETGEN kind, with an all-artificial start) and on networks with negative
  // costs (phase one with scaled costs).
  struct Case {
    std::string name;
    NetData data;
  };
  const Case cases[] = {{"netgen", netgen_kind(700, 5)}, {"random", random_network(500, 6, 41)}};
  for (const Case &c : cases) {
    const NetData &d = c.data;
    for (int p = 0; p <= 3; ++p) {
      const std::string what = c.name + " pricing " + std::to_string(p);
      long long phase1 = 0, total = 0;
      {
        NetFixture f({{VRN_PARAM_NETPPRIIND, p}, {VRN_PARAM_NETDISPLAY, 0}});
        ASSERT_EQ(f.load(d), 0);
        ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
        ASSERT_EQ(VRNNETgetstat(f.env, f.net), VRN_STAT_OPTIMAL) << what;
        check_optimal(f, d);
        EXPECT_TRUE(check_tree(f, d, true, what + " optimal"));
        phase1 = VRNNETgetphase1cnt(f.env, f.net);
        total = VRNNETgetitcnt(f.env, f.net);
      }
      ASSERT_GT(phase1, 20) << what;
      ASSERT_GT(total - phase1, 20) << what;
      // stopped halfway through phase one, and halfway through phase two
      for (const long long limit : {phase1 / 2, (phase1 + total) / 2}) {
        NetFixture f({{VRN_PARAM_NETPPRIIND, p}, {VRN_PARAM_NETDISPLAY, 0}});
        ASSERT_EQ(VRNsetlongparam(f.env, VRN_PARAM_NETITLIM, limit), 0);
        ASSERT_EQ(f.load(d), 0);
        ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
        ASSERT_EQ(VRNNETgetstat(f.env, f.net), VRN_STAT_ABORT_IT_LIM) << what;
        const bool in_phase_two = limit > phase1;
        EXPECT_TRUE(check_tree(f, d, in_phase_two, what + " stopped after " + std::to_string(limit)));
        // the stopped run resumes to the optimum from the tree it left
        ASSERT_EQ(VRNsetlongparam(f.env, VRN_PARAM_NETITLIM, 9223372036800000000LL), 0);
        ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
        ASSERT_EQ(VRNNETgetstat(f.env, f.net), VRN_STAT_OPTIMAL) << what;
        check_optimal(f, d);
        EXPECT_TRUE(check_tree(f, d, true, what + " resumed"));
      }
    }
  }
}

TEST(NetworkBuild, CopyRestoresTheGrowthReservesOnEveryExit) {
  NetFixture f({{VRN_PARAM_DATACHECK, 1}});
  const NetData d = small_cases()[0];
  for (int reserve : {-1, 7}) {
    ASSERT_EQ(VRNsetintparam(f.env, 1046, reserve), 0);
    ASSERT_EQ(VRNsetintparam(f.env, 1047, reserve), 0);
    ASSERT_EQ(f.load(d), 0);
    NetData bad = d;
    bad.cost[1] = std::nan("");
    EXPECT_EQ(f.load(bad), 1225);
    bad = d;
    bad.tail[2] = -3;
    EXPECT_EQ(f.load(bad), 1230);
    for (int p : {1046, 1047}) {
      int v = 0;
      ASSERT_EQ(VRNgetintparam(f.env, p, &v), 0);
      EXPECT_EQ(v, reserve) << p;
    }
  }
}

TEST(NetworkBuild, GrowthReservesNodes) {
  NetFixture f;
  struct Row {
    int reserve, request, capacity;
  };
  for (Row r : {Row{-1, 10, 110}, Row{-1, 1000, 1200}, Row{0, 10, 10}, Row{5, 10, 15}}) {
    NetFixture g;
    ASSERT_EQ(VRNsetintparam(g.env, 1046, r.reserve), 0);
    ASSERT_EQ(net_grow_network(reinterpret_cast<Environment *>(g.env), g.raw(), r.request, 1), 0);
    EXPECT_EQ(net_get_node_capacity(g.raw()), r.capacity) << r.reserve << " " << r.request;
  }
}

TEST(NetworkBuild, AppendsKeepArcsOnTheirNodesAndLowerTheState) {
  NetFixture f;
  NetData d = small_cases()[0];
  ASSERT_EQ(f.load(d), 0);
  ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
  ASSERT_EQ(f.raw()->state, 10);
  // nothing appended changes nothing, not even the state
  const int t[] = {1}, h[] = {7};
  ASSERT_EQ(VRNNETaddarcs(f.env, f.net, 0, t, h, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(f.raw()->state, 10);
  // an arc to node 7 of 5 adds nodes 5..7; the node array moves and the arcs follow
  const double lo[] = {-1e30};
  ASSERT_EQ(VRNNETaddarcs(f.env, f.net, 1, t, h, lo, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(VRNNETgetnumnodes(f.env, f.net), 8);
  EXPECT_EQ(f.raw()->state, 1);
  std::vector<int> tails(7), heads(7);
  ASSERT_EQ(VRNNETgetarcnodes(f.env, f.net, tails.data(), heads.data(), 0, 6), 0);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(tails[k], d.tail[k]);
    EXPECT_EQ(heads[k], d.head[k]);
  }
  EXPECT_EQ(tails[6], 1);
  EXPECT_EQ(heads[6], 7);
  double l = 0, u = 0, c = 1;
  ASSERT_EQ(VRNNETgetlb(f.env, f.net, &l, 6, 6), 0);
  ASSERT_EQ(VRNNETgetub(f.env, f.net, &u, 6, 6), 0);
  ASSERT_EQ(VRNNETgetobj(f.env, f.net, &c, 6, 6), 0);
  EXPECT_EQ(l, -1e20);
  EXPECT_EQ(u, 1e20);
  EXPECT_EQ(c, 0);
  // a node append of 0 nodes still drops a solved state
  ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
  ASSERT_EQ(f.raw()->state, 10);
  ASSERT_EQ(VRNNETaddnodes(f.env, f.net, 0, nullptr, nullptr), 0);
  EXPECT_EQ(f.raw()->state, 1);
}

TEST(NetworkBuild, CostsFollowTheSenseAndStatesFollowTheChanges) {
  NetFixture f;
  NetData d = small_cases()[0];
  d.objsen = -1;
  ASSERT_EQ(f.load(d), 0);
  const int k = 0;
  const double five = 5;
  ASSERT_EQ(VRNNETchgobj(f.env, f.net, 1, &k, &five), 0);
  EXPECT_EQ(f.raw()->arcs[0].cost, -5);
  double c = 0;
  ASSERT_EQ(VRNNETgetobj(f.env, f.net, &c, 0, 0), 0);
  EXPECT_EQ(c, 5);
  ASSERT_EQ(VRNNETchgobjsen(f.env, f.net, 1), 0);
  ASSERT_EQ(VRNNETchgobjsen(f.env, f.net, 1), 0);
  EXPECT_EQ(f.raw()->arcs[0].cost, 5);
  EXPECT_EQ(VRNNETchgobjsen(f.env, f.net, 2), 1003);
  EXPECT_EQ(VRNNETchgname(f.env, f.net, 'x', 0, "q"), 0);
  EXPECT_FALSE(net_has_names(f.raw()));
  // an infeasible verdict survives cost changes, not bound changes
  NetData u;
  u.supply = {1, -1};
  u.arc(1, 0, 0, 1, 1);
  ASSERT_EQ(f.load(u), 0);
  ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
  ASSERT_EQ(f.raw()->state, 11);
  ASSERT_EQ(VRNNETchgobj(f.env, f.net, 1, &k, &five), 0);
  ASSERT_EQ(VRNNETchgobjsen(f.env, f.net, -1), 0);
  EXPECT_EQ(f.raw()->state, 11);
  const char U = 'U';
  ASSERT_EQ(VRNNETchgbds(f.env, f.net, 1, &k, &U, &five), 0);
  EXPECT_EQ(f.raw()->state, 1);
}

TEST(NetworkBuild, DeletionsRenumberAndKeepOrDropTheBasis) {
  NetFixture f;
  NetData path;
  path.supply = {0, 0, 0, 0};
  path.arc(0, 1, 0, 1, 0), path.arc(1, 2, 0, 1, 0), path.arc(2, 3, 0, 1, 0);
  ASSERT_EQ(f.load(path), 0);
  int nodes[] = {0, 0, 1, 0}, arcs[] = {0, 0, 0};
  ASSERT_EQ(VRNNETdelset(f.env, f.net, nodes, arcs), 0);
  EXPECT_EQ(std::vector<int>(nodes, nodes + 4), (std::vector<int>{0, 1, -1, 2}));
  EXPECT_EQ(std::vector<int>(arcs, arcs + 3), (std::vector<int>{0, -1, -1}));
  EXPECT_EQ(VRNNETgetnumnodes(f.env, f.net), 3);
  EXPECT_EQ(VRNNETgetnumarcs(f.env, f.net), 1);
  // after an optimal solve: a nonbasic arc goes with the basis kept, a basic one drops it
  const NetData d = warm_start_network();
  ASSERT_EQ(f.load(d), 0);
  ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
  std::vector<int> astat(d.arcs());
  ASSERT_EQ(VRNNETgetbase(f.env, f.net, astat.data(), nullptr), 0);
  const int nonbasic = 0;
  ASSERT_NE(astat[nonbasic], 1);
  ASSERT_EQ(VRNNETdelarcs(f.env, f.net, nonbasic, nonbasic), 0);
  EXPECT_EQ(f.raw()->state, 1);
  ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
  EXPECT_EQ(VRNNETgetitcnt(f.env, f.net), 0);
  ASSERT_EQ(VRNNETgetbase(f.env, f.net, astat.data(), nullptr), 0);
  const int basic = static_cast<int>(std::find(astat.begin(), astat.end(), 1) - astat.begin());
  ASSERT_LT(basic, 3);
  ASSERT_EQ(VRNNETdelarcs(f.env, f.net, basic, basic), 0);
  EXPECT_EQ(f.raw()->state, 0);
  // both flag arrays null: a solved state becomes 1, a state of 1 becomes 0
  ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
  ASSERT_EQ(VRNNETdelset(f.env, f.net, nullptr, nullptr), 0);
  EXPECT_EQ(f.raw()->state, 1);
  ASSERT_EQ(VRNNETdelset(f.env, f.net, nullptr, nullptr), 0);
  EXPECT_EQ(f.raw()->state, 0);
}

TEST(NetworkPricing, SegmentGeometry) {
  struct Row {
    int arcs, size, stride;
  };
  for (Row r : {Row{10, 15, 1}, Row{999, 15, 66}, Row{1000, 25, 40}, Row{10000, 50, 200}, Row{250000, 100, 2500}}) {
    EXPECT_EQ(net_pricing_segment_size(r.arcs), r.size) << r.arcs;
    EXPECT_EQ(net_pricing_stride(r.arcs), r.stride) << r.arcs;
  }
}

TEST(NetworkPricing, BlockSizeIsTwiceTheIntegerSquareRootAtLeastTen) {
  struct Row {
    int arcs, block;
  };
  for (Row r : {Row{0, 10}, Row{24, 10}, Row{25, 10}, Row{36, 12}, Row{99, 18}, Row{120, 20}, Row{121, 22},
                Row{200, 28}, Row{1000, 62}, Row{131072, 724}, Row{250000, 1000}, Row{250001, 1000}})
    EXPECT_EQ(net_pricing_block_size(r.arcs), r.block) << r.arcs;
}

TEST(NetworkPricing, AutomaticSegmentsAreHalfTheIntegerSquareRootKeepingAFifth) {
  struct Row {
    int arcs, size, keep;
  };
  for (Row r : {Row{0, 15, 3}, Row{10, 15, 3}, Row{1000, 15, 3}, Row{3599, 29, 5}, Row{3600, 30, 6},
                Row{4000, 31, 6}, Row{131072, 181, 36}, Row{500000, 353, 70}, Row{1048576, 512, 102}}) {
    EXPECT_EQ(net_pricing_auto_segment_size(r.arcs), r.size) << r.arcs;
    EXPECT_EQ(net_pricing_auto_keep(r.arcs), r.keep) << r.arcs;
  }
}

// The automatic pricing on n parallel arcs from node 0 to node 1 (bounds 0
// and 10, cost 1, at the lower bound) with every potential 0, so that an
// arc's value is its cost; set_up changes the arcs before the pricing is
// initialised, and each step makes its arc basic, prices, and checks the
// entering arc, its value, the work charged and (unless -1) the list count.
struct PricingStep {
  int basic_before;  // arc made basic before the call, -1 for none
  int arc;           // arc expected to enter
  double value;
  uint64_t work;     // the call's work: arcs and list entries as the family charges them
  int count;         // list entries after the call, -1 when not checked
};

template <class SetUp, class More>
void check_auto_pricing(int n, SetUp set_up, const std::vector<PricingStep> &steps, More more) {
  NetFixture f;
  std::vector<double> supply{0, 0};
  std::vector<int> tail(n, 0), head(n, 1);
  std::vector<double> lb(n, 0), ub(n, 10), cost(n, 1);
  ASSERT_EQ(VRNNETcopynet(f.env, f.net, 1, 2, supply.data(), nullptr, n, tail.data(), head.data(), lb.data(),
                          ub.data(), cost.data(), nullptr),
            0);
  vrnnet *net = f.raw();
  double pi[2] = {0, 0};  // the potentials the pricing reads while the simplex runs
  net->pi = pi;
  for (int k = 0; k < n; ++k) net->arcs[k].status = 0;
  set_up(net);
  auto *env = reinterpret_cast<Environment *>(f.env);
  int st = -1;
  NetPricing *p = net_pricing_auto_create(env, &st);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(p->init(env, p, net, 1e-6), 0);
  for (const PricingStep &s : steps) {
    if (s.basic_before >= 0) net->arcs[s.basic_before].status = 1;
    WorkCounter wc{};
    double value = 0;
    const int arc = p->price(p, net, &value, &wc);
    EXPECT_EQ(arc, s.arc) << "after making " << s.basic_before << " basic";
    if (arc == s.arc) {
      EXPECT_DOUBLE_EQ(value, s.value);
    }
    EXPECT_EQ(wc.count, s.work) << "after making " << s.basic_before << " basic";
    if (s.count >= 0) {
      EXPECT_EQ(p->count, s.count) << "after making " << s.basic_before << " basic";
    }
  }
  more(net, p);
  net->pi = nullptr;
  p->free(env, p);
  mem_free(env->allocator, &p);
}

TEST(NetworkPricing, AutomaticPricingOnASmallNetworkTakesTheBestOfTheFirstBlockWithACandidate) {
  // 200 arcs: blocks of 28.  Candidates: arc 5 (-1), 9 (-3) and 20 (-10) in
  // the first block, 30 at its upper bound with cost 4 (value -4) in the
  // second, 150 free at zero with cost 0.5 (value -0.5) in the sixth.
  const int n = 200;
  check_auto_pricing(
      n,
      [](vrnnet *net) {
        net->arcs[5].cost = -1;
        net->arcs[9].cost = -3;
        net->arcs[20].cost = -10;
        net->arcs[30].cost = 4, net->arcs[30].status = 2;
        net->arcs[150].cost = 0.5, net->arcs[150].status = 3, net->arcs[150].lower = -1e20,
        net->arcs[150].upper = 1e20;
      },
      {
          {-1, 20, -10, 28, -1},     // the first block (arcs 0..27): 20 beats 9 and 5
          {20, 30, -4, 28, -1},      // the next block starts where the last one stopped; an arc at
                                     // its upper bound enters with value -d
          {30, 150, -0.5, 112, -1},  // blocks without a candidate (56..139) are passed over
          {150, 9, -3, 56, -1},      // 168..195 holds none; the next block wraps round to arc 0
                                     // (196..199, 0..23), where 9 beats 5
          {9, 5, -1, 196, -1},       // from arc 24, arc 5 lies in the seventh block (scan positions 168..195)
      },
      [&](vrnnet *net, NetPricing *p) {
        net->arcs[5].status = 1;
        WorkCounter wc{};
        double value = 0;
        EXPECT_EQ(p->price(p, net, &value, &wc), -1);
        EXPECT_EQ(wc.count, static_cast<uint64_t>(n));  // every arc once, then no candidate
      });
}

TEST(NetworkPricing, AutomaticPricingOnALargeNetworkScansWideSegmentsAndKeepsTheBestFew) {
  // 500000 arcs, the size from which the automatic pricing keeps a ranked
  // list: segments of 353 arcs, stride 1416 (segment j holds the arcs j,
  // j + 1416, ...; the first 152 segments 354 arcs), a list of 70.
  // Candidates: 1416 (-1) and 2832 (-2) in segment 0, arc 1 (-5) in segment
  // 1, eighty arcs 2 + 1416 i (-(i + 1) / 200) in segment 2.  The work of a
  // call: list entries kept + 2 x priced (+ 2 x selected) + 2 x segment arcs.
  const int n = 500000;
  ASSERT_EQ(net_pricing_wide_list_arcs(), n);
  auto listed = [](int i) { return 2 + 1416 * i; };
  check_auto_pricing(
      n,
      [&](vrnnet *net) {
        net->arcs[1416].cost = -1;
        net->arcs[2832].cost = -2;
        net->arcs[1].cost = -5;
        for (int i = 0; i < 80; ++i) net->arcs[listed(i)].cost = -(i + 1) / 200.0;
      },
      {
          {-1, 2832, -2, 2 * 354, 2},              // segment 0: 2832 beats 1416, both listed
          {2832, 1, -5, 1 + 2 * 2 + 2 * 354, 2},   // 1416 stays listed; segment 1 gives arc 1
          {1, 1416, -1, 1 + 2 * 2 + 2 * 354, 81},  // segment 2's eighty values are all above -1
          {1416, listed(79), -0.4, 80 + 2 * 81 + 2 * 80 + 2 * 354, 70},  // eighty kept: the best 70 stay
      },
      [&](vrnnet *net, NetPricing *p) {
        EXPECT_EQ(p->stride, 1416);
        EXPECT_EQ(p->keep, 70);
        // the seventy kept are i = 10 .. 79: as the best of them becomes
        // basic, the list yields the next one while the segments scanned
        // after segment 2 hold no candidate
        for (int i = 78; i >= 70; --i) {
          net->arcs[listed(i + 1)].status = 1;
          WorkCounter wc{};
          double value = 0;
          EXPECT_EQ(p->price(p, net, &value, &wc), listed(i));
          EXPECT_DOUBLE_EQ(value, -(i + 1) / 200.0);
        }
      });
}

// ---------------------------------------------------------------- the object

TEST(NetworkObject, FreshResetAndFreedObjects) {
  NetFixture f;
  vrnnet *n = f.raw();
  EXPECT_EQ(n->num_nodes, 0);
  EXPECT_EQ(n->num_arcs, 0);
  EXPECT_EQ(n->objsen, 1);
  EXPECT_EQ(n->state, 0);
  EXPECT_EQ(net_get_node_capacity(n), 1);
  EXPECT_EQ(net_get_arc_capacity(n), 1);
  EXPECT_STREQ(net_get_name(n), "net");
  EXPECT_FALSE(net_has_names(n));
  NetData d = small_cases()[0];
  d.objsen = -1;
  ASSERT_EQ(f.load(d), 0);
  EXPECT_STREQ(net_arc_name(n, 0), "a1");
  EXPECT_EQ(net_arc_name(n, d.arcs()), nullptr);
  ASSERT_EQ(VRNNETchgname(f.env, f.net, 'a', 0, "first"), 0);
  EXPECT_STREQ(net_arc_name(n, 0), "first");
  ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
  const int ncap = net_get_node_capacity(n), acap = net_get_arc_capacity(n);
  net_reset_network(reinterpret_cast<Environment *>(f.env), n);
  EXPECT_EQ(n->num_nodes, 0);
  EXPECT_EQ(n->objsen, 1);
  EXPECT_EQ(n->state, 0);
  EXPECT_EQ(n->root, -1);
  EXPECT_FALSE(net_has_names(n));
  EXPECT_STREQ(net_get_name(n), "net");
  EXPECT_EQ(net_get_node_capacity(n), ncap);
  EXPECT_EQ(net_get_arc_capacity(n), acap);
  // freeing nulls the caller's pointer; a second free does nothing
  VRNNETptr again = f.net;
  EXPECT_EQ(VRNNETfreeprob(f.env, &f.net), 0);
  EXPECT_EQ(f.net, nullptr);
  EXPECT_EQ(VRNNETfreeprob(f.env, &f.net), 0);
  EXPECT_FALSE(env_lists_object(reinterpret_cast<Environment *>(f.env), ENV_OBJ_NETWORK, again));
}

TEST(NetworkObject, FreedThroughAnotherEnvironmentLeavesNoEntryBehind) {
  // The network returns to the environment that created it: no entry of its
  // registry is left pointing at freed memory when that environment closes.
  int st = 0;
  VRNENVptr a = VRNopenVIRNO(&st), b = VRNopenVIRNO(&st);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  VRNNETptr net = VRNNETcreateprob(a, &st, "shared");
  ASSERT_EQ(st, 0);
  ASSERT_EQ(f_load_small(a, net), 0);
  const void *where = net;
  EXPECT_EQ(VRNNETfreeprob(b, &net), 0);
  EXPECT_EQ(net, nullptr);
  EXPECT_FALSE(env_lists_object(reinterpret_cast<Environment *>(a), ENV_OBJ_NETWORK, where));
  EXPECT_EQ(VRNcloseVIRNO(&a), 0);
  EXPECT_EQ(VRNcloseVIRNO(&b), 0);
}

TEST(NetworkQueries, StoppedInPhaseOneObjectiveFollowsTheDisplaySetting) {
  // Stopped before the first iteration, every arc sits at a bound and the
  // supplies ride on the artificial arcs: the true objective is the arcs' cost,
  // the penalized one adds the artificial flows.
  const NetData d = small_cases()[0];
  for (int level : {1, 2}) {
    NetFixture f({{VRN_PARAM_NETDISPLAY, level}});
    ASSERT_EQ(VRNsetlongparam(f.env, VRN_PARAM_NETITLIM, 0), 0);
    ASSERT_EQ(f.load(d), 0);
    ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
    ASSERT_EQ(VRNNETgetstat(f.env, f.net), VRN_STAT_ABORT_IT_LIM);
    int pf = -1, df = -1;
    ASSERT_EQ(VRNNETsolninfo(f.env, f.net, &pf, &df), 0);
    EXPECT_EQ(pf, 0);
    EXPECT_EQ(df, 0);
    std::vector<double> x(d.arcs()), slack(d.nodes());
    ASSERT_EQ(VRNNETgetx(f.env, f.net, x.data(), 0, d.arcs() - 1), 0);
    ASSERT_EQ(VRNNETgetslack(f.env, f.net, slack.data(), 0, d.nodes() - 1), 0);
    double cost = 0, artificial = 0;
    for (int k = 0; k < d.arcs(); ++k) cost += d.cost[k] * x[k];
    for (double v : slack) artificial += std::fabs(v);
    EXPECT_GT(artificial, 0);
    double z = 0;
    ASSERT_EQ(VRNNETgetobjval(f.env, f.net, &z), 0);
    EXPECT_NEAR(z, level == 2 ? cost + artificial : cost, 1e-9) << "display " << level;
  }
}

// ---------------------------------------------------------------- costs of huge magnitude

// A cost or a supply of magnitude 1e20 or more is infinite, as a bound of that
// magnitude is: the simplex refuses the network with 1233 before it starts,
// and the network keeps its data and its state, so that it is written and read
// back unchanged.  Any smaller cost and supply keep the simplex's sums (the
// potentials, the flows, the objective) far inside the double range.
TEST(NetworkSimplex, CostsAndSuppliesOfInfiniteMagnitudeAreRefused) {
  struct Case {
    const char *name;
    int arc;        // the arc whose cost is set, or -1
    double cost;
    int node;       // the source whose supply is set (the first sink takes the difference), or -1
    double supply;
    const char *word;
  };
  const Case cases[] = {
      {"cost 1e308", 0, 1e308, -1, 0, "\"inf\""},
      {"cost 9e307", 4, 9e307, -1, 0, "\"inf\""},
      {"cost 5e307", 2, 5e307, -1, 0, "\"inf\""},
      {"cost -1e300", 1, -1e300, -1, 0, "\"-inf\""},
      {"cost 1e20", 3, 1e20, -1, 0, "\"inf\""},
      {"supply 1e300", -1, 0, 0, 1e300, "\"inf\""},
      {"supply 1e20", -1, 0, 1, 1e20, "\"inf\""},
  };
  const std::string file = ::testing::TempDir() + "huge_cost_" + std::to_string(::getpid()) + ".net";
  for (const Case &c : cases) {
    for (int objsen : {1, -1}) {
      SCOPED_TRACE(std::string(c.name) + (objsen > 0 ? " min" : " max"));
      NetData d = small_cases()[0];
      d.objsen = objsen;
      if (c.arc >= 0) d.cost[c.arc] = c.cost;
      if (c.node >= 0) {
        d.supply[2] -= c.supply - d.supply[c.node];
        d.supply[c.node] = c.supply;
      }
      NetFixture f({{VRN_PARAM_NETDISPLAY, 0}});
      ASSERT_EQ(f.load(d), 0);
      EXPECT_EQ(VRNNETprimopt(f.env, f.net), 1233);
      EXPECT_NE(f.err.text.find("1233"), std::string::npos) << f.err.text;
      EXPECT_NE(f.err.text.find(c.word), std::string::npos) << f.err.text;
      EXPECT_EQ(VRNNETgetstat(f.env, f.net), 0);
      std::vector<double> cost(d.arcs()), supply(d.nodes());
      ASSERT_EQ(VRNNETgetobj(f.env, f.net, cost.data(), 0, d.arcs() - 1), 0);
      ASSERT_EQ(VRNNETgetsupply(f.env, f.net, supply.data(), 0, d.nodes() - 1), 0);
      EXPECT_EQ(cost, d.cost);
      EXPECT_EQ(supply, d.supply);
      // written and read back: the same costs and supplies
      ASSERT_EQ(VRNNETwriteprob(f.env, f.net, file.c_str(), nullptr), 0);
      int st = 0;
      VRNNETptr back = VRNNETcreateprob(f.env, &st, "back");
      ASSERT_EQ(VRNNETreadcopyprob(f.env, back, file.c_str()), 0) << f.err.text;
      ASSERT_EQ(VRNNETgetnumarcs(f.env, back), d.arcs());
      ASSERT_EQ(VRNNETgetobj(f.env, back, cost.data(), 0, d.arcs() - 1), 0);
      ASSERT_EQ(VRNNETgetsupply(f.env, back, supply.data(), 0, d.nodes() - 1), 0);
      EXPECT_EQ(cost, d.cost);
      EXPECT_EQ(supply, d.supply);
      VRNNETfreeprob(f.env, &back);
    }
  }
  std::remove(file.c_str());
}

// What a network callback sees of the costs while the simplex runs.
struct CostWatch {
  const NetData *d = nullptr;
  int calls = 0, scaled_calls = 0, mismatches = 0;
};

int watch_costs(VRNCENVptr env, void *net, int, void *handle) {
  auto *w = static_cast<CostWatch *>(handle);
  auto *n = static_cast<VRNNETptr>(net);
  ++w->calls;
  // the pricing's copy of the costs shows whether phase one runs scaled
  const NetArcView *view = reinterpret_cast<const vrnnet *>(n)->arc_view;
  if (view && view->cost[0] != w->d->cost[0]) ++w->scaled_calls;
  std::vector<double> cost(w->d->arcs());
  if (VRNNETgetobj(env, n, cost.data(), 0, w->d->arcs() - 1) || cost != w->d->cost) ++w->mismatches;
  return 0;
}

// Phase one divides the costs by a power of two when they keep the penalty
// from dominating; the caller's costs come back exactly afterwards, however
// small some of them are, and the network callback sees them, not the divided
// ones, while phase one runs.
TEST(NetworkSimplex, ScaledPhaseOneLeavesTheCallersCostsAsTheyWere) {
  // Every source reaches only its own sink, over an arc that costs far more
  // than the penalty of one per unit of infeasibility; the arcs back from the
  // sinks cost next to nothing.  The only feasible flow sends each source's
  // unit over its own arc.
  const int k = 12;
  NetData d;
  d.name = "expensive routes";
  d.supply.assign(2 * k, 0);
  for (int i = 0; i < k; ++i) d.supply[i] = 1, d.supply[k + i] = -1;
  for (int i = 0; i < k; ++i) d.arc(i, k + i, 0, kInfBound, 1e19);
  for (int i = 0; i < k; ++i) d.arc(k + i, i, 0, 5, 1e-300 * (i + 1));
  NetFixture f({{VRN_PARAM_NETDISPLAY, 0}});
  CostWatch w;
  w.d = &d;
  ASSERT_EQ(VRNsetnetcallbackfunc(f.env, watch_costs, &w), 0);
  ASSERT_EQ(f.load(d), 0);
  ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
  EXPECT_GE(w.scaled_calls, 1) << "a callback call while the costs were divided";
  EXPECT_EQ(w.mismatches, 0);
  std::vector<double> cost(d.arcs());
  ASSERT_EQ(VRNNETgetobj(f.env, f.net, cost.data(), 0, d.arcs() - 1), 0);
  EXPECT_EQ(cost, d.cost);
  EXPECT_EQ(check_optimal(f, d), k * 1e19);
}

TEST(NetworkSimplex, PhaseOneVerdictsOnlyAtTheFinalScale) {
  // Phase one divides the costs by a growing scale; only at the final one
  // (the smallest power of two not below 1.1 plus the sum of the absolute
  // costs) does the penalty of one per unit of infeasibility outweigh every
  // path, so only there do an unbounded cycle or a pass without iterations
  // decide.  In both networks twenty unit-cost arcs keep the mean cost low,
  // so that phase one runs at scales 1, 8 and 32 before the final 128.
  struct Case {
    const char *name;
    NetData d;
    double optimum;
  };
  std::vector<Case> cases;
  {
    // The arc from the sink d to the transshipment node w costs -100 and
    // has no capacity: below the final scale its cycle through the two
    // artificial arcs, which a unit more of infeasibility at each end costs
    // only 2, is unbounded for the divided costs, but w sends nothing on, so
    // the arc carries nothing.  The optimum sends the unit of s over one of
    // the unit arcs.
    Case c{"negative dead end", {}, 1};
    c.d.supply = {1, -1, 0};
    for (int i = 0; i < 20; ++i) c.d.arc(0, 1, 0, 1, 1);
    c.d.arc(1, 2, 0, kInfBound, -100);
    cases.push_back(c);
  }
  {
    // The only route from s to d costs 100, more than the penalty of 2 a
    // unit below the final scale: the passes there make no iteration, and
    // the network is feasible all the same.
    Case c{"one expensive route", {}, 100};
    c.d.supply = {1, -1, 0, 0};
    c.d.arc(0, 1, 0, kInfBound, 100);
    for (int i = 0; i < 20; ++i) c.d.arc(2, 3, 0, 1, 1);
    cases.push_back(c);
  }
  for (Case &c : cases) {
    c.d.name = c.name;
    for (int p = 0; p <= 3; ++p) {
      NetFixture f({{VRN_PARAM_NETPPRIIND, p}});
      ASSERT_EQ(f.load(c.d), 0);
      ASSERT_EQ(VRNNETprimopt(f.env, f.net), 0);
      ASSERT_EQ(VRNNETgetstat(f.env, f.net), VRN_STAT_OPTIMAL) << c.name << ", pricing " << p;
      EXPECT_EQ(check_optimal(f, c.d), c.optimum) << c.name << ", pricing " << p;
    }
  }
}

}  // namespace
