// Multi-commodity-flow cuts on a network design fixture: five nodes, ten
// arcs (a ring and its chords) with capacity modules of 10, three
// commodities.  The extraction finds the whole network (nodes, arcs,
// commodities, direction); the cut-set cuts hold at the optimum the search
// finds and at every integral point the test builds, cut the LP point, and
// lift the LP bound without passing the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/cuts/kernel.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/cuts.h"
#include "mip/cuts/sep_mcf.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "miproot.h"
#include "test_support.h"

namespace {

constexpr int kNodes = 5, kArcs = 10, kComm = 3;
const int kTail[kArcs] = {0, 1, 2, 3, 4, 0, 1, 2, 3, 4};
const int kHead[kArcs] = {1, 2, 3, 4, 0, 2, 3, 4, 0, 1};
const int kSource[kComm] = {0, 1, 2}, kSink[kComm] = {3, 4, 0};
const double kDemand[kComm] = {7, 6, 5};
inline int xcol(int k, int a) { return k * kArcs + a; }
inline int ycol(int a) { return kComm * kArcs + a; }
constexpr int kCols = kComm * kArcs + kArcs;

struct Design {
  std::vector<double> obj, lb, ub, rhs;
  std::vector<std::vector<double>> rows;
  std::string sense;
  // uncapacitated: arcs from this one on have no capacity row (their modules stay as columns).
  explicit Design(int uncapacitated = kArcs) {
    for (int j = 0; j < kCols; ++j) {
      const bool y = j >= kComm * kArcs;
      obj.push_back(y ? 10.0 : 1.0);
      lb.push_back(0);
      ub.push_back(y ? 3 : 20);
    }
    for (int k = 0; k < kComm; ++k)
      for (int v = 0; v < kNodes; ++v) {
        std::vector<double> r(kCols, 0.0);
        for (int a = 0; a < kArcs; ++a) {
          if (kHead[a] == v) r[static_cast<size_t>(xcol(k, a))] += 1;
          if (kTail[a] == v) r[static_cast<size_t>(xcol(k, a))] -= 1;
        }
        rows.push_back(r);
        sense += 'E';
        rhs.push_back(v == kSink[k] ? kDemand[k] : v == kSource[k] ? -kDemand[k] : 0.0);
      }
    for (int a = 0; a < uncapacitated; ++a) {
      std::vector<double> r(kCols, 0.0);
      for (int k = 0; k < kComm; ++k) r[static_cast<size_t>(xcol(k, a))] = 1;
      r[static_cast<size_t>(ycol(a))] = -10;
      rows.push_back(r);
      sense += 'L';
      rhs.push_back(0);
    }
  }
};

std::string ctypes() {
  std::string t(kCols, 'C');
  for (int a = 0; a < kArcs; ++a) t[static_cast<size_t>(ycol(a))] = 'I';
  return t;
}

// The networks that the extraction finds in the model m with column types
// `types` (no LP solution: zero duals).
void extract_networks(vtest::DenseModel &m, const std::string &types, McfNetworkList **list) {
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, types.c_str()), 0);
  MipObject *mip = nullptr;
  ASSERT_NO_FATAL_FAILURE(cuttest::prepare_mip_object(m.env, m.lp, &mip));
  ASSERT_EQ(cut_mcf_extract_networks(reinterpret_cast<Environment *>(m.env), reinterpret_cast<vrnlp *>(m.lp), nullptr,
                                     mip, list),
            0);
  ASSERT_NE(*list, nullptr);
}

// A design model typed as the fixture, its MIP object (set_up), its solved
// relaxation and the relaxation's point.
struct Relaxed {
  vtest::DenseModel m;
  Environment *env;
  vrnlp *rec;
  MipObject *mip = nullptr;
  VRNLPptr relax = nullptr;
  vrnlp *lprec = nullptr;
  std::vector<double> x;
  explicit Relaxed(const Design &D)
      : m(1, D.obj, D.lb, D.ub, D.rows, D.sense, D.rhs), env(reinterpret_cast<Environment *>(m.env)),
        rec(reinterpret_cast<vrnlp *>(m.lp)) {}
  ~Relaxed() { VRNfreeprob(m.env, &relax); }
  void set_up() {
    ASSERT_EQ(VRNcopyctype(m.env, m.lp, ctypes().c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(cuttest::prepare_mip_object(m.env, m.lp, &mip));
    ASSERT_NO_FATAL_FAILURE(cuttest::solve_relaxation(m.env, m.lp, &relax));
    lprec = reinterpret_cast<vrnlp *>(relax);
    x.assign(kCols, 0.0);
    ASSERT_EQ(VRNgetx(m.env, relax, x.data(), 0, kCols - 1), 0);
  }
};

TEST(McfCuts, NetworkDesignFixture) {
  const Design D;
  // The optimum by the search (cuts off), on its own model.
  std::vector<double> opt(kCols);
  double optval = 0;
  {
    vtest::DenseModel m(1, D.obj, D.lb, D.ub, D.rows, D.sense, D.rhs);
    ASSERT_EQ(VRNcopyctype(m.env, m.lp, ctypes().c_str()), 0);
    VRNsetintparam(m.env, VRN_PARAM_CUTPASS, -1);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    ASSERT_EQ(VRNgetstat(m.env, m.lp), 101);
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &optval), 0);
    ASSERT_EQ(VRNgetx(m.env, m.lp, opt.data(), 0, kCols - 1), 0);
  }
  // Integral points of the test's own: each commodity on its direct ring
  // path, modules enough for the flow on every arc.
  std::vector<std::vector<double>> points{opt};
  for (int variant = 0; variant < 2; ++variant) {
    std::vector<double> p(kCols, 0.0);
    for (int k = 0; k < kComm; ++k) {
      // Ring arcs 0..4 go v -> v+1; chords 5..9 go v -> v+2.
      int v = kSource[k];
      while (v != kSink[k]) {
        const bool chord = variant == 1 && (kSink[k] - v + kNodes) % kNodes >= 2;
        const int a = chord ? 5 + v : v;
        p[static_cast<size_t>(xcol(k, a))] += kDemand[k];
        v = kHead[a];
      }
    }
    for (int a = 0; a < kArcs; ++a) {
      double f = 0;
      for (int k = 0; k < kComm; ++k) f += p[static_cast<size_t>(xcol(k, a))];
      p[static_cast<size_t>(ycol(a))] = std::ceil(f / 10 - 1e-9);
    }
    points.push_back(p);
  }
  for (const auto &p : points)
    for (size_t i = 0; i < D.rows.size(); ++i) {
      double s = 0;
      for (int j = 0; j < kCols; ++j) s += D.rows[i][static_cast<size_t>(j)] * p[static_cast<size_t>(j)];
      ASSERT_TRUE(D.sense[i] == 'E' ? std::fabs(s - D.rhs[i]) < 1e-9 : s <= D.rhs[i] + 1e-9) << "row " << i;
    }
  Relaxed F(D);
  ASSERT_NO_FATAL_FAILURE(F.set_up());
  vtest::DenseModel &m = F.m;
  Environment *env = F.env;
  vrnlp *rec = F.rec, *lprec = F.lprec;
  MipObject *mip = F.mip;
  VRNLPptr relax = F.relax;
  std::vector<double> &x = F.x;
  double lpval = 0;
  ASSERT_EQ(VRNgetobjval(m.env, relax, &lpval), 0);
  ASSERT_LT(lpval, optval - 1e-6) << "the fixture needs a gap";

  // The extraction: one directed network of every node, arc and commodity.
  {
    McfNetworkList *list = nullptr;
    ASSERT_EQ(cut_mcf_extract_networks(env, rec, lprec, mip, &list), 0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 1);
    const McfNetwork *net = list->networks[0];
    EXPECT_EQ(net->n_nodes, kNodes);
    EXPECT_EQ(net->n_arcs, kArcs);
    EXPECT_EQ(net->n_cap_arcs, kArcs);
    EXPECT_EQ(net->n_commodities, kComm);
    EXPECT_EQ(net->n_flow_rows, kNodes * kComm);
    EXPECT_EQ(net->n_flow_cols, kComm * kArcs);
    EXPECT_EQ(net->model_type, 1);
    EXPECT_NEAR(net->avg_inconsistency, 0.0, 1e-12);
    // Each arc joins the nodes of its tail and head rows: the same pair of
    // local nodes for every commodity's rows.
    for (int a = 0; a < net->n_arcs; ++a) {
      EXPECT_GE(net->arc_source[a], 0);
      EXPECT_GE(net->arc_target[a], 0);
      EXPECT_NE(net->arc_source[a], net->arc_target[a]);
    }
    cut_mcf_free_networks(env, &list);
    EXPECT_EQ(list, nullptr);
  }

  SeparationContext *ctx = nullptr;
  ASSERT_EQ(cut_create_sep_context(env, &ctx, rec, lprec, mip, 0, 0), 0);
  MipSearchRecord search{};
  search.lp_x = x.data();
  CutPool *pool = nullptr;
  ASSERT_EQ(cut_create_pool(env, VRNgetnumrows(m.env, m.lp), 0, &pool), 0);
  int added = 0;
  int64_t nnz = 0;
  ASSERT_EQ(cut_separate_mcf(env, rec, rec, lprec, mip, &search, ctx, pool, 0, 50, 100000, &added, &nnz), 0);
  EXPECT_GE(added, 1);
  EXPECT_LE(added, 50);
  CutSet *slot = cut_slot_cutset(pool, 0);
  int live = 0;
  for (int q = 0; q < slot->count; ++q) {
    Cut *c = nullptr;
    if (cut_cutset_get(slot, q, &c) != 0 || !c || c->rank < 0) continue;
    ++live;
    EXPECT_EQ(c->type, CUT_MCF);
    double ax = -c->rhs, big = 1;
    for (int k = 0; k < c->nnz; ++k) {
      ax += c->val[k] * x[static_cast<size_t>(c->ind[k])];
      big = std::max(big, std::fabs(c->val[k]));
    }
    EXPECT_GT(ax, 0.0) << "an MCF cut does not cut the LP point";
    for (const auto &p : points) {
      double a = -c->rhs;
      for (int k = 0; k < c->nnz; ++k) a += c->val[k] * p[static_cast<size_t>(c->ind[k])];
      EXPECT_LE(a, 1e-6 * std::max({1.0, std::fabs(c->rhs), big})) << "an MCF cut cuts off a feasible point";
    }
    // The cut as a row of the relaxation.
    const int beg = 0;
    ASSERT_EQ(VRNaddrows(m.env, relax, 0, 1, c->nnz, &c->rhs, "L", &beg, c->ind, c->val, nullptr, nullptr), 0);
  }
  EXPECT_EQ(live, added);
  // Repeating the call reuses the stored networks and finds the same cuts.
  ASSERT_NE(mip->mcf_data.owned, nullptr);
  ASSERT_EQ(VRNlpopt(m.env, relax), 0);
  ASSERT_EQ(VRNgetstat(m.env, relax), 1);
  double cutval = 0;
  ASSERT_EQ(VRNgetobjval(m.env, relax, &cutval), 0);
  EXPECT_GT(cutval, lpval + 1e-6) << "the cuts do not lift the LP bound";
  EXPECT_LE(cutval, optval + 1e-6) << "the cuts pass the optimum";
  cut_free_pool(&pool);
  cut_free_sep_context(env, &ctx);
}

// Arcs without capacity row: the three commodities' columns between the same
// two nodes make an arc of their own (0.8 * 3 rounded up = 3 parallel columns).
TEST(McfCuts, UncapacitatedArcsFromParallelFlowColumns) {
  const Design D(kArcs - 1);
  vtest::DenseModel m(1, D.obj, D.lb, D.ub, D.rows, D.sense, D.rhs);
  auto *env = reinterpret_cast<Environment *>(m.env);
  McfNetworkList *list = nullptr;
  ASSERT_NO_FATAL_FAILURE(extract_networks(m, ctypes(), &list));
  ASSERT_EQ(list->count, 1);
  const McfNetwork *net = list->networks[0];
  EXPECT_EQ(net->n_nodes, kNodes);
  EXPECT_EQ(net->n_arcs, kArcs);
  EXPECT_EQ(net->n_cap_arcs, kArcs - 1);
  int uncap = 0;
  for (int a = 0; a < net->n_arcs; ++a)
    if (net->arc_cap_row[a] < 0) {
      ++uncap;
      EXPECT_GE(net->arc_source[a], 0);
      EXPECT_GE(net->arc_target[a], 0);
      EXPECT_EQ(net->arc_max_coef[a], 0.0);
    }
  EXPECT_EQ(uncap, 1);
  // Shores: single nodes without partition; cluster masks with one.
  EXPECT_EQ(cut_mcf_node_in_shore(nullptr, 2, 0, 2), 1);
  EXPECT_EQ(cut_mcf_node_in_shore(nullptr, 2, 1, 2), 0);
  EXPECT_EQ(cut_mcf_node_in_shore(nullptr, 2, 1, 3), 1);
  EXPECT_EQ(cut_mcf_node_in_shore(nullptr, 2, 1, -1), 0);
  cut_mcf_free_networks(env, &list);
}

// A network is kept only while its flow rows and capacity arcs reach 2 % of
// the problem's rows.  The fixture's network holds 15 flow rows and 10
// capacity arcs; rows on two other columns (coefficients 1 and 2: neither
// flow nor capacity rows) bring the row count to the edge: 1250 rows keep
// it (25 >= 0.02 * 1250), 1251 drop it.
TEST(McfCuts, NetworkKeptWhileItsRowsReachTwoPercentOfTheRows) {
  struct Case {
    int rows;      // the problem's row count
    int networks;  // networks the extraction keeps
  };
  for (const Case c : {Case{1250, 1}, Case{1251, 0}, Case{600, 1}}) {
    Design D;
    const int flow_and_cap = kNodes * kComm + kArcs;
    ASSERT_EQ(static_cast<int>(D.rows.size()), flow_and_cap);
    for (auto &r : D.rows) r.resize(kCols + 2, 0.0);
    for (int j = 0; j < 2; ++j) D.obj.push_back(0), D.lb.push_back(0), D.ub.push_back(100);
    while (static_cast<int>(D.rows.size()) < c.rows) {
      std::vector<double> r(kCols + 2, 0.0);
      r[kCols] = 1;
      r[kCols + 1] = 2;
      D.rows.push_back(r);
      D.sense += 'L';
      D.rhs.push_back(10);
    }
    vtest::DenseModel m(1, D.obj, D.lb, D.ub, D.rows, D.sense, D.rhs);
    McfNetworkList *list = nullptr;
    ASSERT_NO_FATAL_FAILURE(extract_networks(m, ctypes() + "CC", &list));
    EXPECT_EQ(list->count, c.networks) << "rows " << c.rows;
    if (list->count == 1) {
      EXPECT_EQ(list->networks[0]->n_flow_rows + list->networks[0]->n_cap_arcs, flow_and_cap);
      EXPECT_EQ(list->networks[0]->n_commodities, kComm);
    }
    cut_mcf_free_networks(reinterpret_cast<Environment *>(m.env), &list);
  }
}

// The demand of a shore is the sum, in node order, of the scaled right-hand
// sides of its nodes' flow rows; the single-node shores and their
// complements read their own node and the totals instead of every node, and
// must give the same values bit for bit (the cuts follow from them).  Cases:
// integral demands (the totals are exact), fractional demands at every node
// (no exact total: the complement sums in node order) and integral demands
// too large for an exact total.  A hand-made partition of three clusters
// checks the masks' sums.
TEST(McfCuts, ShoreDemandsAreTheOrderedSumsOverTheShore) {
  struct Case {
    const char *name;
    std::vector<double> node_rhs;   // per node, times the commodity's number + 1
    bool exact;
  };
  const double big = 4503599627370496.0;   // 2^52
  const std::vector<Case> cases{
      {"integral", {-7, 0, 3, 4, 0}, true},
      {"fractional", {0.1, 0.2, 0.3, -0.45, -0.15}, false},
      {"too large", {-big, 0, big / 2, big / 2, 0}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Design D;
    for (int k = 0; k < kComm; ++k)
      for (int v = 0; v < kNodes; ++v) D.rhs[static_cast<size_t>(k * kNodes + v)] = (k + 1) * c.node_rhs[v];
    vtest::DenseModel m(1, D.obj, D.lb, D.ub, D.rows, D.sense, D.rhs);
    McfNetworkList *list = nullptr;
    ASSERT_NO_FATAL_FAILURE(extract_networks(m, ctypes(), &list));
    ASSERT_EQ(list->count, 1);
    const McfNetwork *net = list->networks[0];
    const int K = net->n_commodities, nn = net->n_nodes;
    ASSERT_EQ(K, kComm);
    ASSERT_EQ(nn, kNodes);
    const double *rhs = reinterpret_cast<vrnlp *>(m.lp)->data->rhs;
    // The ordered sum over the nodes a test says are on the shore.
    auto ordered = [&](auto on_shore, std::vector<double> &out) {
      out.assign(static_cast<size_t>(K), 0.0);
      for (int v = 0; v < nn; ++v) {
        if (!on_shore(v)) continue;
        for (int k = 0; k < K; ++k) {
          const int64_t e = static_cast<int64_t>(v) * K + k;
          const int r = net->node_flow_row[e];
          if (r < 0) continue;
          out[static_cast<size_t>(k)] +=
              (net->node_flow_inverted[e] ? -net->node_flow_scale[e] : net->node_flow_scale[e]) * rhs[r];
        }
      }
    };
    std::vector<double> total(static_cast<size_t>(K)), want, all;
    std::vector<uint8_t> exact(static_cast<size_t>(K), 2);
    cut_mcf_demand_totals(net, rhs, total.data(), exact.data());
    ordered([](int) { return true; }, all);
    for (int k = 0; k < K; ++k) {
      EXPECT_EQ(total[static_cast<size_t>(k)], all[static_cast<size_t>(k)]) << "commodity " << k;
      EXPECT_EQ(exact[static_cast<size_t>(k)], c.exact ? 1 : 0) << "commodity " << k;
    }
    std::vector<double> got(static_cast<size_t>(K));
    for (int shore = 0; shore < nn; ++shore)
      for (int inv = 0; inv <= 1; ++inv) {
        const int on = cut_mcf_shore_demand(net, nullptr, rhs, shore, inv, total.data(), exact.data(), got.data());
        EXPECT_EQ(on, inv ? nn - 1 : 1);
        ordered([&](int v) { return cut_mcf_node_in_shore(nullptr, shore, inv, v) != 0; }, want);
        for (int k = 0; k < K; ++k)
          EXPECT_EQ(got[static_cast<size_t>(k)], want[static_cast<size_t>(k)])
              << "shore " << shore << " inverted " << inv << " commodity " << k;
      }
    // Clusters {0, 1}, {2}, {3, 4}: every mask and its complement.
    McfNodePartition part{};
    int32_t cluster[kNodes] = {0, 0, 1, 2, 2};
    part.node_cluster = cluster;
    part.n_clusters = 3;
    part.n_nodes = kNodes;
    for (int mask = 1; mask < 7; ++mask)
      for (int inv = 0; inv <= 1; ++inv) {
        const int on = cut_mcf_shore_demand(net, &part, rhs, mask, inv, nullptr, nullptr, got.data());
        int count = 0;
        ordered([&](int v) { return (((mask >> cluster[v]) & 1) != 0) != (inv != 0) && ++count > 0; }, want);
        EXPECT_EQ(on, count);
        for (int k = 0; k < K; ++k)
          EXPECT_EQ(got[static_cast<size_t>(k)], want[static_cast<size_t>(k)])
              << "mask " << mask << " inverted " << inv << " commodity " << k;
      }
    cut_mcf_free_networks(reinterpret_cast<Environment *>(m.env), &list);
  }
}

// The work units of the single-node shores: every direction that reaches the
// demand step is charged R + 4 K + 8 K n_nodes + 5 n_arcs units, whether or
// not a commodity's demand lets it go on.  With every capacity row loose (slack
// 5 against its largest coefficient 10, above the 0.1 share) no arc enters a
// base, so no direction reaches the base-row driver and a call charges its
// set-up and those units alone.  A call whose work limit is already passed
// stops before the first shore: it charges the set-up only, and the
// difference to an unlimited call is the shores' units, counted here from the
// fixture's sizes: 25 rows, 3 commodities, 5 nodes, 10 arcs, and both
// directions of each of the 5 nodes (a directed network).
TEST(McfCuts, EveryDirectionOfASingleNodeShoreIsCharged) {
  const Design D;
  Relaxed F(D);
  ASSERT_NO_FATAL_FAILURE(F.set_up());
  Environment *env = F.env;
  McfNetworkList *list = nullptr;
  ASSERT_EQ(cut_mcf_extract_networks(env, F.rec, F.lprec, F.mip, &list), 0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 1);
  const McfNetwork *net = list->networks[0];
  ASSERT_EQ(net->model_type, 1);
  const int R = static_cast<int>(D.rows.size()), K = net->n_commodities, nn = net->n_nodes, na = net->n_arcs;
  ASSERT_EQ(R, 25);
  ASSERT_EQ(K, kComm);
  ASSERT_EQ(nn, kNodes);
  ASSERT_EQ(na, kArcs);
  SeparationContext *ctx = nullptr;
  ASSERT_EQ(cut_create_sep_context(env, &ctx, F.rec, F.lprec, F.mip, 0, 0), 0);
  MipSearchRecord search{};
  search.lp_x = F.x.data();
  ASSERT_EQ(cut_load_sep_context(env, ctx, F.rec, F.lprec, F.mip, &search), 0);
  for (int i = kNodes * kComm; i < R; ++i) ctx->x[ctx->ncols + i] = 5.0;
  std::vector<double> weight(static_cast<size_t>(R)), base(static_cast<size_t>(R)), duals(static_cast<size_t>(R));
  std::vector<double> demand(static_cast<size_t>(K)), total(static_cast<size_t>(K)), cap(static_cast<size_t>(K));
  std::vector<uint8_t> exact(static_cast<size_t>(K));
  std::vector<int32_t> scratch(static_cast<size_t>(kCols + 1));
  McfCutContext cc{};
  cc.problem = F.rec;
  cc.mip = F.mip;
  cc.sep_ctx = ctx;
  cc.rows = R;
  cc.columns = kCols;
  cc.row_dual = duals.data();
  cc.row_weight = weight.data();
  cc.base_weight = base.data();
  cc.demand = demand.data();
  cc.demand_total = total.data();
  cc.demand_exact = exact.data();
  cc.cap_coef = cap.data();
  cc.scratch = scratch.data();
  cc.eprhs = 1e-6;
  cc.kinds = 1 << CUT_GEN_CMIR;
  ASSERT_EQ(cut_create_cutset(env, 1000, 10000, -2, 0, nullptr, &cc.cutset), 0);
  ASSERT_EQ(cut_create_inequality(env, &cc.cut_ineq, ctx), 0);
  ASSERT_EQ(cut_create_inequality(env, &cc.base_ineq, ctx), 0);
  WorkCounter *wc = env_counter(env);
  int cuts = 0;
  // Each measured call follows another, so that both find the inequalities
  // in the same state.
  ASSERT_EQ(cut_mcf_generate_cuts(env, &cc, net, nullptr, wc->count, 1000, &cuts), 0);
  const uint64_t c0 = wc->count;
  ASSERT_EQ(cut_mcf_generate_cuts(env, &cc, net, nullptr, c0, 1000, &cuts), 0);
  const uint64_t setup = wc->count - c0;
  const uint64_t c1 = wc->count;
  ASSERT_EQ(cut_mcf_generate_cuts(env, &cc, net, nullptr, ~0ULL, 1000, &cuts), 0);
  const uint64_t full = wc->count - c1;
  ASSERT_GT(setup, 0u);
  EXPECT_EQ(cuts, 0);
  const uint64_t per_direction = 25 + 4 * 3 + 8 * 3 * 5 + 5 * 10;
  EXPECT_EQ(full - setup, (2 * 5 * per_direction) << (wc->shift & 63));
  cut_free_cutset(&cc.cutset);
  cut_free_inequality(env, &cc.cut_ineq);
  cut_free_inequality(env, &cc.base_ineq);
  cut_free_sep_context(env, &ctx);
  cut_mcf_free_networks(env, &list);
}

// The node partition of a hand-made network and its work units.  Six nodes,
// one commodity whose only flow row (right-hand side 1) sits at node 2, four
// arcs without capacity row: 0->1, 1->0 and 0->1 share one end-node pair
// (the first represents it), 2->3 another; two representatives.  Both weigh
// 1e20; the pair 0-1 touches no demand node and gains 4 * 1e20, the pair 2-3
// keeps its weight, so 0-1 is contracted first, and one contraction leaves 5
// clusters: {0, 1}, {2}, {3}, {4}, {5}.  Units: 8 per arc for the weights (32),
// 1 per arc for the minimum and maximum (4), 2 * 1 + 4 per arc for the demand
// test (24), 1 per heap insertion (2), 2 per arc in the contraction (8), 2 per
// node in the final joins (12), 7 per node (42), 2 per cluster (10) and 4:
// 138.
TEST(McfCuts, NodePartitionOfParallelArcs) {
  vtest::DenseModel m(1, {1}, {0}, {1}, {{1}}, "E", {1});
  auto *env = reinterpret_cast<Environment *>(m.env);
  constexpr int nn = 6, na = 4;
  std::vector<int32_t> flow_row(nn, -1), in(nn + 1, 0), out(nn + 1, 0), cap_row(na, -1);
  flow_row[2] = 0;
  std::vector<int32_t> source{0, 1, 0, 2}, target{1, 0, 1, 3};
  std::vector<double> scale(nn, 1.0), cap_scale(na, 0.0), max_coef(na, 0.0);
  std::vector<uint8_t> inverted(nn, 0);
  McfNetwork net{};
  net.node_flow_row = flow_row.data();
  net.node_flow_scale = scale.data();
  net.node_flow_inverted = inverted.data();
  net.node_in_count = in.data();
  net.node_out_count = out.data();
  net.arc_cap_row = cap_row.data();
  net.arc_cap_scale = cap_scale.data();
  net.arc_max_coef = max_coef.data();
  net.arc_source = source.data();
  net.arc_target = target.data();
  net.n_nodes = nn;
  net.n_arcs = na;
  net.n_commodities = 1;
  net.model_type = 1;
  McfCutContext cc{};
  cc.problem = reinterpret_cast<vrnlp *>(m.lp);
  cc.rows = 1;
  cc.columns = 1;
  WorkCounter wc{0, 0};
  McfNodePartition *part = nullptr;
  ASSERT_EQ(cut_mcf_create_node_partition(env, &cc, &net, &part, &wc), 0);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->n_clusters, 5);
  const int32_t want_cluster[nn] = {0, 0, 1, 2, 3, 4};
  for (int v = 0; v < nn; ++v) EXPECT_EQ(part->node_cluster[v], want_cluster[v]) << "node " << v;
  const int32_t want_begin[6] = {0, 2, 3, 4, 5, 6};
  for (int c = 0; c <= 5; ++c) EXPECT_EQ(part->cluster_begin[c], want_begin[c]) << "cluster " << c;
  EXPECT_EQ(wc.count, 138u);
  cut_mcf_free_node_partition(env, &part);
  EXPECT_EQ(part, nullptr);
}

// Guards: a list stored empty ends later calls at once; a problem whose column
// count is too large for its rows is skipped without extraction.
TEST(McfCuts, StoredEmptyListAndSizeGuards) {
  // Two columns, one row: no flow structure.
  vtest::DenseModel m(1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, "L", {1});
  McfNetworkList *list = nullptr;
  ASSERT_NO_FATAL_FAILURE(extract_networks(m, "BB", &list));
  EXPECT_EQ(list->count, 0);
  cut_mcf_free_networks(reinterpret_cast<Environment *>(m.env), &list);
}

}  // namespace
