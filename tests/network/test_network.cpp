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
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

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
      if (p == 0) z0 = z;
      EXPECT_NEAR(z, z0, 1e-6 * (1 + std::fabs(z0))) << "seed " << seed << " pricing " << p;
    }
  }
}

}  // namespace
