// Calls made from inside the network callback.  While the network simplex runs
// on a network (VRNNETprimopt, or the network pass of the hybrid optimizer),
// that network and its environment are in use: optimizing the network again,
// changing it, freeing it or closing the environment from the callback is
// refused with 1804 and changes nothing, while queries, writers and work on
// other networks go on; the run then ends at the optimum of the network it
// was given, and the same calls work again once it has returned.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "network/network.h"
#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

const char *const kLine1804 = "VIRNO Error  1804: Calling routines not allowed in informational callback.\n";

// A transportation network: 6 sources, 9 sinks, every source joined to every
// sink (54 arcs, so the callback runs every 10 iterations), some arcs capped.
struct Transport {
  std::vector<double> supply;
  std::vector<int> tail, head;
  std::vector<double> lb, ub, cost;
  Transport() {
    const double out[6] = {30, 25, 40, 15, 20, 35};
    const double in[9] = {-20, -15, -25, -10, -30, -15, -20, -10, -20};
    supply.assign(out, out + 6);
    supply.insert(supply.end(), in, in + 9);
    for (int s = 0; s < 6; ++s)
      for (int t = 0; t < 9; ++t) {
        tail.push_back(s);
        head.push_back(6 + t);
        lb.push_back(0);
        ub.push_back((s + t) % 4 == 0 ? 12 : 1e20);
        cost.push_back(static_cast<double>((7 * s + 11 * t) % 13 + 1));
      }
  }
  int nodes() const { return static_cast<int>(supply.size()); }
  int arcs() const { return static_cast<int>(tail.size()); }
};

// An environment with the transportation network; the error channel captured.
struct Session {
  VRNENVptr env = nullptr;
  VRNNETptr net = nullptr;
  VRNCHANNELptr errchan = nullptr;
  vtest::TextCapture err;
  Transport d;
  Session() {
    int st = 0;
    env = VRNopenVIRNO(&st);
    EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_NETDISPLAY, 0), 0);
    EXPECT_EQ(VRNgetchannels(env, nullptr, nullptr, &errchan, nullptr), 0);
    EXPECT_EQ(VRNaddfuncdest(env, errchan, &err, &vtest::TextCapture::put), 0);
    net = VRNNETcreateprob(env, &st, "transport");
    EXPECT_EQ(st, 0);
    EXPECT_EQ(VRNNETcopynet(env, net, VRN_MIN, d.nodes(), d.supply.data(), nullptr, d.arcs(), d.tail.data(),
                            d.head.data(), d.lb.data(), d.ub.data(), d.cost.data(), nullptr),
              0);
  }
  ~Session() {
    VRNNETfreeprob(env, &net);
    VRNcloseVIRNO(&env);
  }
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;
};

// The network holds the data it was given and an optimal solution of it: flows
// within their bounds that conserve every supply, and reduced costs computed
// here from the potentials that agree in sign with where each flow sits.
void expect_optimal_and_intact(Session &s) {
  const Transport &d = s.d;
  const int n = d.nodes(), m = d.arcs();
  ASSERT_EQ(VRNNETgetnumnodes(s.env, s.net), n);
  ASSERT_EQ(VRNNETgetnumarcs(s.env, s.net), m);
  std::vector<double> cost(m), lb(m), ub(m), supply(n);
  std::vector<int> tail(m), head(m);
  ASSERT_EQ(VRNNETgetobj(s.env, s.net, cost.data(), 0, m - 1), 0);
  ASSERT_EQ(VRNNETgetlb(s.env, s.net, lb.data(), 0, m - 1), 0);
  ASSERT_EQ(VRNNETgetub(s.env, s.net, ub.data(), 0, m - 1), 0);
  ASSERT_EQ(VRNNETgetsupply(s.env, s.net, supply.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNNETgetarcnodes(s.env, s.net, tail.data(), head.data(), 0, m - 1), 0);
  EXPECT_EQ(cost, d.cost);
  EXPECT_EQ(lb, d.lb);
  EXPECT_EQ(ub, d.ub);
  EXPECT_EQ(supply, d.supply);
  EXPECT_EQ(tail, d.tail);
  EXPECT_EQ(head, d.head);
  int stat = -1;
  std::vector<double> x(m), pi(n);
  ASSERT_EQ(VRNNETsolution(s.env, s.net, &stat, nullptr, x.data(), pi.data(), nullptr, nullptr), 0);
  EXPECT_EQ(stat, VRN_STAT_OPTIMAL);
  const double tol = 1e-6;
  std::vector<double> balance(n, 0.0);
  for (int k = 0; k < m; ++k) {
    balance[d.tail[k]] += x[k];
    balance[d.head[k]] -= x[k];
    EXPECT_GE(x[k], d.lb[k] - tol) << "arc " << k;
    EXPECT_LE(x[k], d.ub[k] + tol) << "arc " << k;
    const double dj = d.cost[k] - pi[d.tail[k]] + pi[d.head[k]];
    if (x[k] > d.lb[k] + tol) {
      EXPECT_LE(dj, tol) << "arc " << k;
    }
    if (x[k] < d.ub[k] - tol) {
      EXPECT_GE(dj, -tol) << "arc " << k;
    }
  }
  for (int i = 0; i < n; ++i) EXPECT_NEAR(balance[i], d.supply[i], tol) << "node " << i;
}

// What the callback does on its first call, and what that call answered.
struct Probe {
  std::function<int(VRNCENVptr env, VRNNETptr net, int wherefrom)> act;
  int calls = 0;
  int status = -1;
  static int cb(VRNCENVptr env, void *net, int wherefrom, void *handle) {
    auto *p = static_cast<Probe *>(handle);
    if (p->calls++ == 0) p->status = p->act(env, static_cast<VRNNETptr>(net), wherefrom);
    return 0;
  }
};

std::string temp_path(const char *tag) {
  return ::testing::TempDir() + "netcallback_" + std::to_string(::getpid()) + "_" + tag;
}

struct Call {
  const char *name;
  std::function<int(Session &, VRNCENVptr, VRNNETptr)> call;
  bool printed;  // the refusal prints its line (VRNNETfreeprob and VRNcloseVIRNO print nothing)
};

// Every call that would change, free or optimize the running network, or
// close its environment.
std::vector<Call> refused_calls() {
  static const std::string net_file = [] {
    std::string p = temp_path("other.net");
    std::FILE *f = std::fopen(p.c_str(), "w");
    std::fputs("MINIMIZE NETWORK other\nSUPPLY\nn1 : 1\nn2 : -1\nARCS\na1 : n1 -> n2\nOBJECTIVE\na1 : 3\nEND\n", f);
    std::fclose(f);
    return p;
  }();
  static const std::string text = "MINIMIZE NETWORK other\nSUPPLY\nn1 : 1\nn2 : -1\nARCS\na1 : n1 -> n2\nEND\n";
  return {
      {"NETprimopt", [](Session &s, VRNCENVptr, VRNNETptr) { return VRNNETprimopt(s.env, s.net); }, true},
      {"NETprimopt through the callback's arguments",
       [](Session &, VRNCENVptr env, VRNNETptr net) { return VRNNETprimopt(env, net); }, true},
      {"NETfreeprob",
       [](Session &s, VRNCENVptr, VRNNETptr) {
         VRNNETptr p = s.net;
         int st = VRNNETfreeprob(s.env, &p);
         EXPECT_EQ(p, s.net) << "the caller's pointer is kept";
         return st;
       },
       false},
      {"NETfreeprob through the callback's arguments",
       [](Session &s, VRNCENVptr env, VRNNETptr net) {
         VRNNETptr p = net;
         int st = VRNNETfreeprob(env, &p);
         EXPECT_EQ(p, s.net);
         return st;
       },
       false},
      {"closeVIRNO",
       [](Session &s, VRNCENVptr, VRNNETptr) {
         VRNENVptr e = s.env;
         int st = VRNcloseVIRNO(&e);
         EXPECT_EQ(e, s.env) << "the caller's handle is kept";
         return st;
       },
       false},
      {"NETaddnodes",
       [](Session &s, VRNCENVptr, VRNNETptr) {
         double supply[4] = {0, 0, 0, 0};
         return VRNNETaddnodes(s.env, s.net, 4, supply, nullptr);
       },
       true},
      {"NETaddarcs",
       [](Session &s, VRNCENVptr, VRNNETptr) {
         std::vector<int> t(64, 0), h(64, 7);
         return VRNNETaddarcs(s.env, s.net, 64, t.data(), h.data(), nullptr, nullptr, nullptr, nullptr);
       },
       true},
      {"NETdelnodes", [](Session &s, VRNCENVptr, VRNNETptr) { return VRNNETdelnodes(s.env, s.net, 0, 5); }, true},
      {"NETdelarcs", [](Session &s, VRNCENVptr, VRNNETptr) { return VRNNETdelarcs(s.env, s.net, 0, 20); }, true},
      {"NETdelset",
       [](Session &s, VRNCENVptr, VRNNETptr) {
         std::vector<int> nodes(15, 1);
         return VRNNETdelset(s.env, s.net, nodes.data(), nullptr);
       },
       true},
      {"NETchgobj",
       [](Session &s, VRNCENVptr, VRNNETptr) {
         int k = 3;
         double c = -50;
         return VRNNETchgobj(s.env, s.net, 1, &k, &c);
       },
       true},
      {"NETchgobjsen", [](Session &s, VRNCENVptr, VRNNETptr) { return VRNNETchgobjsen(s.env, s.net, VRN_MAX); },
       true},
      {"NETchgbds",
       [](Session &s, VRNCENVptr, VRNNETptr) {
         int k = 3;
         char lu = 'U';
         double b = 0;
         return VRNNETchgbds(s.env, s.net, 1, &k, &lu, &b);
       },
       true},
      {"NETchgsupply",
       [](Session &s, VRNCENVptr, VRNNETptr) {
         int i = 0;
         double v = 1000;
         return VRNNETchgsupply(s.env, s.net, 1, &i, &v);
       },
       true},
      {"NETchgarcnodes",
       [](Session &s, VRNCENVptr, VRNNETptr) {
         int k = 0, t = 7, h = 1;
         return VRNNETchgarcnodes(s.env, s.net, 1, &k, &t, &h);
       },
       true},
      {"NETchgname", [](Session &s, VRNCENVptr, VRNNETptr) { return VRNNETchgname(s.env, s.net, 'a', 0, "x"); },
       true},
      {"NETchgarcname",
       [](Session &s, VRNCENVptr, VRNNETptr) {
         int k = 0;
         const char *name = "x";
         return VRNNETchgarcname(s.env, s.net, 1, &k, &name);
       },
       true},
      {"NETchgnodename",
       [](Session &s, VRNCENVptr, VRNNETptr) {
         int i = 0;
         const char *name = "x";
         return VRNNETchgnodename(s.env, s.net, 1, &i, &name);
       },
       true},
      {"NETcopybase",
       [](Session &s, VRNCENVptr, VRNNETptr) {
         std::vector<int> astat(54, 0), nstat(15, 1);
         return VRNNETcopybase(s.env, s.net, astat.data(), nstat.data());
       },
       true},
      {"NETcopynet",
       [](Session &s, VRNCENVptr, VRNNETptr) {
         double supply[2] = {1, -1};
         int t = 0, h = 1;
         return VRNNETcopynet(s.env, s.net, VRN_MIN, 2, supply, nullptr, 1, &t, &h, nullptr, nullptr, nullptr,
                              nullptr);
       },
       true},
      {"NETreadcopyprob",
       [](Session &s, VRNCENVptr, VRNNETptr) { return VRNNETreadcopyprob(s.env, s.net, net_file.c_str()); }, true},
      {"NETreadcopyprob from memory",
       [](Session &s, VRNCENVptr, VRNNETptr) {
         return VRNENETreadcopyprob(s.env, s.net, "other.net", text.data(), static_cast<VRNLONG>(text.size()));
       },
       true},
      {"NETreadcopybase",
       [](Session &s, VRNCENVptr, VRNNETptr) { return VRNNETreadcopybase(s.env, s.net, net_file.c_str()); }, true},
      {"NETreadcopybase from memory",
       [](Session &s, VRNCENVptr, VRNNETptr) {
         const std::string bas = "NAME x\n XU a1 n1\nENDATA\n";
         return VRNENETreadcopybase(s.env, s.net, "x.bas", bas.data(), static_cast<VRNLONG>(bas.size()));
       },
       true},
      {"NETextract",
       [](Session &s, VRNCENVptr, VRNNETptr) {
         int st = 0;
         VRNLPptr lp = VRNcreateprob(s.env, &st, "lp");
         const double obj[2] = {1, 1};
         EXPECT_EQ(VRNnewcols(s.env, lp, 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
         st = VRNNETextract(s.env, s.net, lp, nullptr, nullptr);
         VRNfreeprob(s.env, &lp);
         return st;
       },
       true},
  };
}

// The calls refused from the callback of a run on the network: 1804, printed
// once where the call prints its failures, nothing changed or freed; the run
// ends at the optimum of the network it was given; once it has returned the
// marks are gone and the network can be optimized again.
TEST(NetworkCallbackCalls, ChangesFreesAndRunsOfTheRunningNetworkAreRefused) {
  for (const Call &c : refused_calls()) {
    SCOPED_TRACE(std::string("called back: ") + c.name);
    Session s;
    Probe p;
    p.act = [&](VRNCENVptr env, VRNNETptr net, int wherefrom) {
      EXPECT_EQ(wherefrom, VRN_CALLBACK_NETWORK);
      EXPECT_EQ(net, s.net);
      return c.call(s, env, net);
    };
    ASSERT_EQ(VRNsetnetcallbackfunc(s.env, &Probe::cb, &p), 0);
    ASSERT_EQ(VRNNETprimopt(s.env, s.net), 0);
    ASSERT_GE(p.calls, 1);
    EXPECT_EQ(p.status, 1804);
    EXPECT_EQ(s.err.text, c.printed ? kLine1804 : "");
    expect_optimal_and_intact(s);
    ASSERT_EQ(VRNsetnetcallbackfunc(s.env, nullptr, nullptr), 0);
    const double c0 = 2;
    const int k0 = 0;
    EXPECT_EQ(VRNNETchgobj(s.env, s.net, 1, &k0, &c0), 0);
    EXPECT_EQ(VRNNETprimopt(s.env, s.net), 0);
    EXPECT_EQ(VRNNETgetstat(s.env, s.net), VRN_STAT_OPTIMAL);
  }
}

// Queries, the writers and the callback information stay open to the callback,
// and another network of the environment can be built, solved and freed.
TEST(NetworkCallbackCalls, QueriesWritersAndOtherNetworksStayOpen) {
  Session s;
  const std::string file = temp_path("running.net");
  int info_status = -1, write_status = -1, arcs = -1, other_status = -1, other_free = -1, other_stat = -1;
  double endtime = 0, other_obj = 0;
  Probe p;
  p.act = [&](VRNCENVptr env, VRNNETptr net, int wherefrom) {
    info_status = VRNgetcallbackinfo(env, nullptr, wherefrom, VRN_CALLBACK_INFO_ENDTIME, &endtime);
    write_status = VRNNETwriteprob(env, net, file.c_str(), "net");
    arcs = VRNNETgetnumarcs(env, net);
    int st = 0;
    VRNNETptr other = VRNNETcreateprob(env, &st, "other");
    const double supply[2] = {4, -4};
    const int t = 0, h = 1;
    const double c = 2.5;
    other_status = VRNNETcopynet(env, other, VRN_MIN, 2, supply, nullptr, 1, &t, &h, nullptr, nullptr, &c, nullptr);
    if (other_status == 0) other_status = VRNNETprimopt(env, other);
    other_stat = VRNNETgetstat(env, other);
    VRNNETgetobjval(env, other, &other_obj);
    other_free = VRNNETfreeprob(env, &other);
    EXPECT_EQ(other, nullptr);
    std::vector<double> x(static_cast<size_t>(s.d.arcs()));
    return VRNNETgetx(env, net, x.data(), 0, s.d.arcs() - 1);
  };
  ASSERT_EQ(VRNsetnetcallbackfunc(s.env, &Probe::cb, &p), 0);
  ASSERT_EQ(VRNNETprimopt(s.env, s.net), 0);
  ASSERT_GE(p.calls, 1);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(info_status, 0);
  EXPECT_EQ(write_status, 0);
  EXPECT_EQ(arcs, s.d.arcs());
  EXPECT_EQ(other_status, 0);
  EXPECT_EQ(other_stat, VRN_STAT_OPTIMAL);
  EXPECT_EQ(other_obj, 10);
  EXPECT_EQ(other_free, 0);
  EXPECT_EQ(s.err.text, "");
  expect_optimal_and_intact(s);
  std::remove(file.c_str());
}

// The network pass of the hybrid optimizer hands its own network to the
// callback: that network is in use as well, and the LP ends at its optimum.
TEST(NetworkCallbackCalls, TheHybridOptimizersNetworkIsInUse) {
  using Rows = std::vector<std::vector<double>>;
  const Rows rows = {{1, 1, 1, 0, 0, 0},   {0, 0, 0, 1, 1, 1},   {-1, 0, 0, -1, 0, 0},
                     {0, -1, 0, 0, -1, 0}, {0, 0, -1, 0, 0, -1}, {1, 2, 0, 0, 3, 1}};
  const std::vector<double> cost = {4, 6, 9, 5, 3, 8}, rhs = {30, 20, -10, -25, -15, 60};
  struct Refused {
    const char *name;
    std::function<int(VRNCENVptr, VRNNETptr)> call;
  };
  const Refused calls[] = {
      {"NETfreeprob",
       [](VRNCENVptr env, VRNNETptr net) {
         VRNNETptr q = net;
         return VRNNETfreeprob(env, &q);
       }},
      {"NETaddarcs",
       [](VRNCENVptr env, VRNNETptr net) {
         std::vector<int> t(64, 0), h(64, 1);
         return VRNNETaddarcs(env, net, 64, t.data(), h.data(), nullptr, nullptr, nullptr, nullptr);
       }},
      {"NETdelnodes", [](VRNCENVptr env, VRNNETptr net) { return VRNNETdelnodes(env, net, 0, 2); }},
      {"NETprimopt", [](VRNCENVptr env, VRNNETptr net) { return VRNNETprimopt(env, net); }},
  };
  for (const Refused &c : calls) {
    SCOPED_TRACE(c.name);
    vtest::DenseModel m(VRN_MIN, cost, std::vector<double>(6, 0), std::vector<double>(6, 1e20), rows, "EEEEEL", rhs,
                        {}, {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_NETDISPLAY, 1}, {VRN_PARAM_PREIND, 0}});
    Probe p;
    p.act = [&](VRNCENVptr env, VRNNETptr net, int) { return c.call(env, net); };
    ASSERT_EQ(VRNsetnetcallbackfunc(m.env, &Probe::cb, &p), 0);
    ASSERT_EQ(VRNhybnetopt(m.env, m.lp, 'd'), 0);
    ASSERT_GE(p.calls, 1);
    EXPECT_EQ(p.status, 1804);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
    EXPECT_EQ(vtest::solution_fault(m.env, m.lp, true), "");
  }
}

}  // namespace
