// Extraction of the network embedded in an LP (VRNNETextract): which rows
// become nodes under each VRN_PARAM_NETFIND setting, the dummy node, slack and
// range-column arcs, bounds and costs of the arcs, the origin maps and the
// message; and the network to LP conversion (VRNcopynettolp).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace {

using Rows = std::vector<std::vector<double>>;

struct Extracted {
  int status = -1;
  int nodes = 0, arcs = 0;
  std::vector<int> arc_origin, node_origin;
  std::vector<double> supply, lb, ub, obj;
  std::vector<int> tail, head;
  std::string message;
};

// Extracts from a dense LP loaded with the given parameters.
Extracted extract(int objsen, const std::vector<double> &obj, const std::vector<double> &lb,
                  const std::vector<double> &ub, const Rows &rows, const std::string &sense,
                  const std::vector<double> &rhs, std::initializer_list<std::pair<int, int>> params = {},
                  const std::vector<double> &rng = {}) {
  vtest::DenseModel m(objsen, obj, lb, ub, rows, sense, rhs, rng, params);
  Extracted e;
  int st = 0;
  VRNNETptr net = VRNNETcreateprob(m.env, &st, "before");
  EXPECT_EQ(st, 0);
  const int n = static_cast<int>(obj.size()), r = static_cast<int>(rows.size());
  std::vector<int> ao(static_cast<size_t>(n + r + 1), -99), no(static_cast<size_t>(r + 2), -99);
  m.out.text.clear();
  e.status = VRNNETextract(m.env, net, m.lp, ao.data(), no.data());
  e.message = m.out.text;
  e.nodes = VRNNETgetnumnodes(m.env, net);
  e.arcs = VRNNETgetnumarcs(m.env, net);
  e.arc_origin.assign(ao.begin(), ao.begin() + e.arcs);
  e.node_origin.assign(no.begin(), no.begin() + e.nodes);
  if (e.nodes > 0) {
    e.supply.resize(static_cast<size_t>(e.nodes));
    VRNNETgetsupply(m.env, net, e.supply.data(), 0, e.nodes - 1);
  }
  if (e.arcs > 0) {
    e.lb.resize(static_cast<size_t>(e.arcs));
    e.ub.resize(static_cast<size_t>(e.arcs));
    e.obj.resize(static_cast<size_t>(e.arcs));
    e.tail.resize(static_cast<size_t>(e.arcs));
    e.head.resize(static_cast<size_t>(e.arcs));
    VRNNETgetlb(m.env, net, e.lb.data(), 0, e.arcs - 1);
    VRNNETgetub(m.env, net, e.ub.data(), 0, e.arcs - 1);
    VRNNETgetobj(m.env, net, e.obj.data(), 0, e.arcs - 1);
    VRNNETgetarcnodes(m.env, net, e.tail.data(), e.head.data(), 0, e.arcs - 1);
  }
  VRNNETfreeprob(m.env, &net);
  return e;
}

// Two plants (supply rows, +1) and three markets (demand rows, -1) with a
// column per pair: every row "E".
TEST(NetExtract, AllEqualityTransportationGivesANodePerRowAndAnArcPerColumn) {
  const Rows rows = {{1, 1, 1, 0, 0, 0},   {0, 0, 0, 1, 1, 1},   {-1, 0, 0, -1, 0, 0},
                     {0, -1, 0, 0, -1, 0}, {0, 0, -1, 0, 0, -1}};
  const std::vector<double> cost = {4, 6, 9, 5, 3, 8};
  const Extracted e = extract(VRN_MIN, cost, std::vector<double>(6, 0), std::vector<double>(6, 1e20), rows, "EEEEE",
                              {30, 20, -10, -25, -15}, {{VRN_PARAM_SIMDISPLAY, 1}});
  ASSERT_EQ(e.status, 0);
  EXPECT_EQ(e.nodes, 5);
  EXPECT_EQ(e.arcs, 6);
  EXPECT_EQ(e.message, "Extracted network with 5 nodes and 6 arcs.\n");
  for (int v = 0; v < 5; ++v) EXPECT_GE(e.node_origin[static_cast<size_t>(v)], 0) << "no dummy node";
  for (int a = 0; a < 6; ++a) {
    EXPECT_EQ(e.arc_origin[static_cast<size_t>(a)], a) << "no slack";
    EXPECT_EQ(e.obj[static_cast<size_t>(a)], cost[static_cast<size_t>(a)]);
  }
  // Every arc runs from its plant's node to its market's node, and each node
  // carries its row's right-hand side (every multiplier is 1 here).
  const std::vector<double> rhs = {30, 20, -10, -25, -15};
  for (int v = 0; v < 5; ++v) {
    const int r = e.node_origin[static_cast<size_t>(v)];
    EXPECT_EQ(e.supply[static_cast<size_t>(v)], rhs[static_cast<size_t>(r)]);
  }
  for (int a = 0; a < 6; ++a) {
    const size_t k = static_cast<size_t>(a);
    const int tr = e.node_origin[static_cast<size_t>(e.tail[k])];
    const int hr = e.node_origin[static_cast<size_t>(e.head[k])];
    EXPECT_EQ(rows[static_cast<size_t>(tr)][k], 1.0);
    EXPECT_EQ(rows[static_cast<size_t>(hr)][k], -1.0);
  }
}

// Which rows join, by setting: each case names the rows that become nodes.
struct RowCase {
  std::string name;
  int netfind;
  Rows rows;
  std::string sense;
  int nodes;       // nodes of the network, the dummy included
  int rejected;    // the row index expected among the rejected ones, or -1
};

TEST(NetExtract, RowSelectionBySetting) {
  const std::vector<RowCase> cases = {
      // Row 1 repeats +1 on column 0: pure mode rejects it, mode 2 negates it.
      {"pure mode rejects a second +1", 1, {{1, 1, 0}, {1, 0, 1}}, "EE", 2, 1},
      {"negation accepts it", 2, {{1, 1, 0}, {1, 0, 1}}, "EE", 3, -1},
      // Coefficients 2 and -2 join under general scaling only.
      {"general scaling takes 2 and -2", 3, {{2, -2, 0}, {0, 1, -1}}, "EE", 3, -1},
      {"unit modes refuse 2 and -2", 2, {{2, -2, 0}, {0, 1, -1}}, "EE", 2, 0},
      // A column in three rows: the third row in processing order goes.
      {"a third row of one column", 1, {{1, 1}, {-1, 0}, {1, 0}}, "EEE", 3, 2},
      {"the same by count order", 2, {{1, 1}, {-1, 0}, {1, 0}}, "EEE", 2, 0},
  };
  for (const RowCase &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.rows[0].size();
    const Extracted e = extract(VRN_MIN, std::vector<double>(n, 1), std::vector<double>(n, 0),
                                std::vector<double>(n, 1e20), c.rows, c.sense, std::vector<double>(c.rows.size(), 0),
                                {{VRN_PARAM_NETFIND, c.netfind}, {VRN_PARAM_SIMDISPLAY, 0}});
    ASSERT_EQ(e.status, 0);
    EXPECT_EQ(e.nodes, c.nodes);
    for (int v : e.node_origin) {
      if (c.rejected >= 0) {
        EXPECT_NE(v, c.rejected);
      }
    }
  }
}

TEST(NetExtract, GeneralScalingFallsBackToUnitsAfterTheFirstRejection) {
  // Row 0 joins with multiplier 1; row 1 (2, 2 on the columns of row 0, which
  // asks for two scalings of one component) is rejected; row 2 (3, -3) would
  // join under scaling but comes after the rejection.
  const Rows rows = {{1, -1, 0, 0}, {2, 2, 0, 0}, {0, 0, 3, -3}};
  const Extracted e = extract(VRN_MIN, {1, 1, 1, 1}, {0, 0, 0, 0}, {1e20, 1e20, 1e20, 1e20}, rows, "EEE", {0, 0, 0},
                              {{VRN_PARAM_NETFIND, 3}, {VRN_PARAM_SIMDISPLAY, 0}});
  ASSERT_EQ(e.status, 0);
  for (int v : e.node_origin) {
    EXPECT_NE(v, 1);
    EXPECT_NE(v, 2);
  }
}

TEST(NetExtract, SlacksDummyBoundsAndCosts) {
  // Row 0: "L" with +1, -1; row 1: "G" with +1 on column 2 only.  Column 0
  // has a bound of -9.5e19; column 2 a coefficient 0.5 (scale 2) in row 1
  // under general scaling: its bound 5 becomes 2.5 and its cost 3 becomes 6.
  const Rows rows = {{1, -1, 0}, {0, 0, 0.5}};
  const Extracted e = extract(VRN_MAX, {1, -2, 3}, {-9.5e19, 0, 0}, {4, 1e20, 5}, rows, "LG", {7, 2},
                              {{VRN_PARAM_NETFIND, 3}, {VRN_PARAM_SIMDISPLAY, 1}});
  ASSERT_EQ(e.status, 0);
  ASSERT_EQ(e.nodes, 3);
  ASSERT_EQ(e.arcs, 5);
  EXPECT_EQ(e.node_origin[0], -3) << "the dummy node comes first";
  EXPECT_EQ(e.message, "Extracted network with 3 nodes and 5 arcs, including slacks.\n");
  EXPECT_EQ(e.arc_origin, (std::vector<int>{0, 1, 2, -1, -2}));
  EXPECT_EQ(e.lb[0], -1e20);
  EXPECT_EQ(e.ub[2], 2.5);
  EXPECT_EQ(e.obj[2], 6) << "the caller's cost times the column scale";
  // The "L" row's slack runs from its node to the dummy; the "G" row's (with
  // a positive multiplier) from the dummy to its node; both [0, inf], cost 0.
  const int node0 = e.node_origin[1] == 0 ? 1 : 2, node1 = 3 - node0;
  EXPECT_EQ(e.tail[3], node0);
  EXPECT_EQ(e.head[3], 0);
  EXPECT_EQ(e.tail[4], 0);
  EXPECT_EQ(e.head[4], node1);
  for (int a : {3, 4}) {
    EXPECT_EQ(e.lb[static_cast<size_t>(a)], 0);
    EXPECT_EQ(e.ub[static_cast<size_t>(a)], 1e20);
    EXPECT_EQ(e.obj[static_cast<size_t>(a)], 0);
  }
  double total = 0;
  for (double s : e.supply) total += s;
  EXPECT_NEAR(total, 0, 1e-12) << "the dummy balances the supplies";
}

TEST(NetExtract, NoUnitRowLeavesTheNetworkUntouched) {
  vtest::DenseModel m(VRN_MIN, {1, 1}, {0, 0}, {1e20, 1e20}, {{2, 3}, {0.5, 1}}, "LL", {1, 1}, {},
                      {{VRN_PARAM_NETFIND, 2}, {VRN_PARAM_SIMDISPLAY, 1}});
  int st = 0;
  VRNNETptr net = VRNNETcreateprob(m.env, &st, "kept");
  const int t[] = {0}, h[] = {1};
  ASSERT_EQ(VRNNETaddarcs(m.env, net, 1, t, h, nullptr, nullptr, nullptr, nullptr), 0);
  m.out.text.clear();
  ASSERT_EQ(VRNNETextract(m.env, net, m.lp, nullptr, nullptr), 0);
  EXPECT_EQ(m.out.text, "");
  EXPECT_EQ(VRNNETgetnumarcs(m.env, net), 1);
  EXPECT_EQ(VRNNETgetnumnodes(m.env, net), 2);
  VRNNETfreeprob(m.env, &net);
}

TEST(NetExtract, RangedRowGivesARangeColumnArc) {
  // Row 1 is ranged: its range column plays the slack's part.
  const Rows rows = {{1, 1}, {-1, 0}};
  const Extracted e = extract(VRN_MIN, {1, 2}, {0, 0}, {1e20, 1e20}, rows, "ER", {4, -3},
                              {{VRN_PARAM_SIMDISPLAY, 1}}, {0, 2});
  ASSERT_EQ(e.status, 0);
  EXPECT_NE(e.message.find(", including slacks"), std::string::npos) << e.message;
  int slacks = 0, range_cols = 0;
  for (int o : e.arc_origin) {
    slacks += o < 0;
    range_cols += o >= 2;
  }
  EXPECT_EQ(slacks, 0);
  EXPECT_EQ(range_cols, 1);
}

TEST(NetExtract, BasisTravelsToTheNetworkAndBack) {
  // Solved by the dual simplex, the LP's optimal basis becomes the network's
  // start: the network simplex then needs no iteration, and the basis copied
  // back into a fresh LP is optimal at once.
  const Rows rows = {{1, 1, 1, 0, 0, 0},   {0, 0, 0, 1, 1, 1},   {-1, 0, 0, -1, 0, 0},
                     {0, -1, 0, 0, -1, 0}, {0, 0, -1, 0, 0, -1}};
  vtest::DenseModel m(VRN_MIN, {4, 6, 9, 5, 3, 8}, std::vector<double>(6, 0), {12, 1e20, 1e20, 1e20, 1e20, 1e20},
                      rows, "EEEEE", {30, 20, -10, -25, -15}, {},
                      {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_NETDISPLAY, 0}, {VRN_PARAM_PREIND, 0}});
  ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  int st = 0;
  VRNNETptr net = VRNNETcreateprob(m.env, &st, nullptr);
  ASSERT_EQ(VRNNETextract(m.env, net, m.lp, nullptr, nullptr), 0);
  ASSERT_EQ(VRNNETprimopt(m.env, net), 0);
  EXPECT_EQ(VRNNETgetstat(m.env, net), VRN_STAT_OPTIMAL);
  EXPECT_EQ(VRNNETgetitcnt(m.env, net), 0);
  double zn = 0;
  ASSERT_EQ(VRNNETgetobjval(m.env, net, &zn), 0);
  EXPECT_NEAR(zn, z, 1e-9 * std::fabs(z));
  VRNLPptr lp2 = VRNcreateprob(m.env, &st, "copy");
  ASSERT_EQ(VRNcopynettolp(m.env, lp2, net), 0);
  ASSERT_EQ(VRNprimopt(m.env, lp2), 0);
  EXPECT_EQ(VRNgetstat(m.env, lp2), VRN_STAT_OPTIMAL);
  EXPECT_EQ(VRNgetitcnt(m.env, lp2), 0);
  double z2 = 0;
  ASSERT_EQ(VRNgetobjval(m.env, lp2, &z2), 0);
  EXPECT_NEAR(z2, z, 1e-9 * std::fabs(z));
  VRNfreeprob(m.env, &lp2);
  VRNNETfreeprob(m.env, &net);
}

// The embedded network written in MPS form: a row per node, a column per
// arc, none of the LP's names; with presolve on the network of the presolved
// problem is written.
TEST(NetExtract, EmbeddedNetworkWriter) {
  vtest::TempDir dir;
  for (int preind : {0, 1}) {
    SCOPED_TRACE(preind);
    const Rows rows = {{1, 1, 1, 0, 0, 0},   {0, 0, 0, 1, 1, 1},   {-1, 0, 0, -1, 0, 0},
                       {0, -1, 0, 0, -1, 0}, {0, 0, -1, 0, 0, -1}};
    vtest::DenseModel m(VRN_MIN, {4, 6, 9, 5, 3, 8}, std::vector<double>(6, 0), std::vector<double>(6, 1e20), rows,
                        "EEEEE", {30, 20, -10, -25, -15}, {},
                        {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_PREIND, preind}});
    const char *cn[] = {"x11", "x12", "x13", "x21", "x22", "x23"};
    ASSERT_EQ(VRNchgcolname(m.env, m.lp, 6, std::vector<int>{0, 1, 2, 3, 4, 5}.data(), cn), 0);
    const std::string file = dir.file("emb.mps");
    ASSERT_EQ(VRNembwrite(m.env, m.lp, file.c_str()), 0);
    int st = 0;
    VRNLPptr back = VRNcreateprob(m.env, &st, "back");
    ASSERT_EQ(VRNreadcopyprob(m.env, back, file.c_str(), nullptr), 0);
    int idx = -1;
    EXPECT_NE(VRNgetcolindex(m.env, back, "x11", &idx), 0) << "the LP's names are not written";
    if (preind) {
      EXPECT_LE(VRNgetnumcols(m.env, back), 6);
      VRNfreeprob(m.env, &back);
      continue;
    }
    EXPECT_EQ(VRNgetnumcols(m.env, back), 6);
    EXPECT_EQ(VRNgetnumrows(m.env, back), 5);
    ASSERT_EQ(VRNdualopt(m.env, back), 0);
    ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
    double z1 = 0, z2 = 0;
    VRNgetobjval(m.env, back, &z1);
    VRNgetobjval(m.env, m.lp, &z2);
    EXPECT_NEAR(z1, z2, 1e-9 * std::fabs(z2));
    VRNfreeprob(m.env, &back);
  }
}

// With the problem's names the nodes take the row names (the dummy node
// " dummy"), the arcs the column names and the slacks their row's name.
TEST(NetExtract, NamesComeFromTheProblem) {
  vtest::ReadModel model("afiro", {{VRN_PARAM_SIMDISPLAY, 0}});
  int st = 0;
  VRNNETptr net = VRNNETcreateprob(model.env, &st, nullptr);
  const int rows = VRNgetnumrows(model.env, model.lp), cols = VRNgetnumcols(model.env, model.lp);
  std::vector<int> ao(static_cast<size_t>(rows + cols)), no(static_cast<size_t>(rows + 1));
  ASSERT_EQ(VRNNETextract(model.env, net, model.lp, ao.data(), no.data()), 0);
  const int nn = VRNNETgetnumnodes(model.env, net), na = VRNNETgetnumarcs(model.env, net);
  ASSERT_GT(nn, 0);
  char store[64];
  char *p[1];
  int surplus = 0;
  for (int v = 0; v < nn; ++v) {
    ASSERT_EQ(VRNNETgetnodename(model.env, net, p, store, sizeof(store), &surplus, v, v), 0);
    const int r = no[static_cast<size_t>(v)];
    if (r == -3) {
      EXPECT_STREQ(p[0], " dummy");
      continue;
    }
    char rs[64], *rp[1];
    ASSERT_EQ(VRNgetrowname(model.env, model.lp, rp, rs, sizeof(rs), &surplus, r, r), 0);
    EXPECT_STREQ(p[0], rp[0]);
  }
  for (int a = 0; a < na; ++a) {
    ASSERT_EQ(VRNNETgetarcname(model.env, net, p, store, sizeof(store), &surplus, a, a), 0);
    const int o = ao[static_cast<size_t>(a)];
    char ns[64], *np[1];
    if (o >= 0) ASSERT_EQ(VRNgetcolname(model.env, model.lp, np, ns, sizeof(ns), &surplus, o, o), 0);
    else ASSERT_EQ(VRNgetrowname(model.env, model.lp, np, ns, sizeof(ns), &surplus, -o - 1, -o - 1), 0);
    EXPECT_STREQ(p[0], np[0]);
  }
  char pn[64];
  ASSERT_EQ(VRNNETgetprobname(model.env, net, pn, sizeof(pn), &surplus), 0);
  char ln[64];
  ASSERT_EQ(VRNgetprobname(model.env, model.lp, ln, sizeof(ln), &surplus), 0);
  EXPECT_STREQ(pn, ln);
  VRNNETfreeprob(model.env, &net);
}

}  // namespace
