// Root probing on MIPLIB 3 models: root preparation (clique passes, GUB links,
// implications, probing over them) repeats fixings, bounds, cliques,
// implications, links and work exactly at 1, 2 and 4 workers (air04, fast0507);
// the known optimal solutions (checked first against the model and the optimum
// of optima.tsv) satisfy every conclusion of root preparation with presolve
// off, pass by pass (probing, then the clique passes and GUB links); crafted
// models that probing proves infeasible end a solve with 103 (101 with an
// incumbent) and print the probing lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/structure/cliques.h"
#include "presolve/integer/link_forest.h"
#include "mip/structure/implications.h"
#include "mip/records/object.h"
#include "mip/structure/probe.h"
#include "mip_check.h"
#include "structure_check.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"
#include "mip/records/probing_stats.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

struct Model {
  explicit Model(const std::string &name, int threads = 1) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_THREADS, threads);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    lp = VRNcreateprob(env, &st, name.c_str());
    read = VRNreadcopyprob(env, lp, vtest::shared_model("miplib3/" + name + ".mps.gz").c_str(), nullptr);
  }
  ~Model() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  // The MIP object with its search structures, nothing run yet.
  MipObject *prepare() {
    if (!L(lp)->mip && mip_reset_problem_mip_data(E(env), L(lp))) return nullptr;
    if (mip_prepare_mip_object(E(env), L(lp), 0, 0, nullptr)) return nullptr;
    MipObject *mip = L(lp)->mip->mip_object;
    return mip_setup_search_structures(E(env), L(lp), mip) ? nullptr : mip;
  }
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  int read = -1;
};

struct Snapshot {
  std::vector<double> lb, ub;
  std::vector<int> impl_source, impl_target;
  std::vector<double> impl_value;
  std::vector<int> cliques;
  std::vector<int> links;
  int64_t fixed = 0, tightened = 0, senses = 0, probed = 0;
  uint64_t work = 0;
  uint64_t ticks = 0;              // work units of the whole root preparation
  std::vector<int> table, store;   // the clique table and the implication store afterwards
  std::vector<double> store_bounds;
  int forest_links = 0;
  int status = -1;
};

Snapshot probe(const std::string &name, int threads) {
  Model m(name, threads);
  EXPECT_EQ(m.read, 0);
  VRNsetintparam(m.env, 2153, threads);
  Snapshot s;
  MipObject *mip = m.prepare();
  EXPECT_NE(mip, nullptr);
  if (!mip) return s;
  // The whole root preparation: probing runs over the clique table, the
  // implications and the GUB links the passes before it found.
  WorkCounter *counter = env_counter(E(m.env));
  const uint64_t start = counter->count;
  s.status = mip_prepare_root(E(m.env), L(m.lp), L(m.lp), mip, nullptr);
  s.ticks = counter->count - start;
  const int nm = L(m.lp)->data->ncols + L(m.lp)->data->nrows;
  if (const CliqueTable *t = mip->cliques)
    for (int q = 0; q < mip_clique_count(t); ++q) {
      s.table.push_back(mip_clique_size(t, q));
      s.table.insert(s.table.end(), mip_clique_members(t, q), mip_clique_members(t, q) + mip_clique_size(t, q));
    }
  if (const auto *store = static_cast<const ImplicationStore *>(mip->implications.current))
    for (int64_t e = 0; e < store->count; ++e) {
      s.store.push_back(store->source[e] * 2 + store->source_value[e]);
      s.store.push_back(store->target[e] * 2 + (store->sense[e] == 'L'));
      s.store_bounds.push_back(store->bound[e]);
    }
  s.forest_links = mip_link_forest_link_count(mip->link_forest);
  s.lb.assign(mip->lower_bounds, mip->lower_bounds + nm);
  s.ub.assign(mip->upper_bounds, mip->upper_bounds + nm);
  if (const ProbeFindings *f = prb_root_findings(mip)) {
    for (int64_t k = 0; k < f->implication_count; ++k) {
      s.impl_source.push_back(f->implications[k].source * 2 + f->implications[k].side);
      s.impl_target.push_back(f->implications[k].target);
      s.impl_value.push_back(f->implications[k].value);
    }
    s.cliques.assign(f->clique_literals, f->clique_literals + 2 * f->clique_count);
    for (int64_t k = 0; k < f->link_count; ++k) s.links.push_back(f->links[k].column * 100003 + f->links[k].parent);
  }
  if (const ProbeRunResult *r = prb_root_result(mip)) {
    s.fixed = r->fixed;
    s.tightened = r->tightened;
    s.senses = r->senses;
    s.probed = r->probed;
    s.work = r->work;
    EXPECT_EQ(r->threads, threads);
  }
  return s;
}

class RootProbingRepeats : public ::testing::TestWithParam<std::string> {};

TEST_P(RootProbingRepeats, SameConclusionsAndTicksAtOneTwoAndFourWorkers) {
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const Snapshot a = probe(GetParam(), threads), b = probe(GetParam(), threads);
    EXPECT_EQ(a.status, 0);
    EXPECT_GT(a.probed, 0);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.lb, b.lb);
    EXPECT_EQ(a.ub, b.ub);
    EXPECT_EQ(a.impl_source, b.impl_source);
    EXPECT_EQ(a.impl_target, b.impl_target);
    EXPECT_EQ(a.impl_value, b.impl_value);
    EXPECT_EQ(a.cliques, b.cliques);
    EXPECT_EQ(a.links, b.links);
    EXPECT_EQ(a.fixed, b.fixed);
    EXPECT_EQ(a.tightened, b.tightened);
    EXPECT_EQ(a.senses, b.senses);
    EXPECT_EQ(a.probed, b.probed);
    EXPECT_EQ(a.work, b.work);
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_EQ(a.table, b.table);
    EXPECT_EQ(a.store, b.store);
    EXPECT_EQ(a.store_bounds, b.store_bounds);
    EXPECT_EQ(a.forest_links, b.forest_links);
    EXPECT_FALSE(a.table.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Miplib, RootProbingRepeats, ::testing::Values("air04", "fast0507"));

// After presolve, with several probing workers and no probing time limit, the
// passes end at the work limit: a factor read from a worker's private view once
// stopped that worker at the start of every pass while the shared decision went
// on, so the probing never ended (air04 at 2 and 4 threads).
TEST(RootProbingWorkers, PassesEndAfterPresolveAtTwoAndFourThreads) {
  for (int threads : {2, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    Model m("air04", threads);
    ASSERT_EQ(m.read, 0);
    // The root without its cut loop: the probing passes are what counts.
    VRNsetintparam(m.env, VRN_PARAM_NODELIM, 0);
    VRNsetlongparam(m.env, VRN_PARAM_CUTPASS, -1);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    const int stat = VRNgetstat(m.env, m.lp);
    EXPECT_TRUE(stat == 105 || stat == 106 || stat == 101 || stat == 102) << stat;
  }
}

// --- reference points ---------------------------------------------------------------

// The first conclusion of the object that fails at x, or "".
std::string root_conclusion_failing(Model &m, MipObject *mip, const std::vector<double> &x) {
  const ProblemData *d = L(m.lp)->data;
  const int n = d->ncols, nrows = d->nrows;
  std::vector<double> act(nrows, 0.0);
  for (int j = 0; j < n; ++j)
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) act[d->matind[e]] += d->matval[e] * x[j];
  auto slack = [&](int r) { return d->sense[r] == 'G' ? act[r] - d->rhs[r] : d->rhs[r] - act[r]; };
  for (int j = 0; j < n; ++j)
    if (x[j] < mip->lower_bounds[j] - 1e-6 || x[j] > mip->upper_bounds[j] + 1e-6)
      return "bound of column " + std::to_string(j);
  for (int r = 0; r < nrows; ++r)
    if (d->sense[r] != 'E' && slack(r) > mip->upper_bounds[n + r] + 1e-6)
      return "slack bound of row " + std::to_string(r);
  if (const ProbeFindings *f = prb_root_findings(mip)) {
    auto value = [&](int v) { return v < n ? x[v] : slack(v - n); };
    for (int64_t k = 0; k < f->implication_count; ++k) {
      const ProbeImplication &e = f->implications[k];
      if (std::fabs(value(e.source) - e.side) > 1e-6) continue;
      const double t = value(e.target);
      if ((e.sense == 'L' && t < e.value - 1e-6) || (e.sense == 'U' && t > e.value + 1e-6))
        return "implication " + std::to_string(k);
    }
    for (int64_t k = 0; k < f->clique_count; ++k) {
      int on = 0;
      for (int q = 0; q < 2; ++q) {
        const int lit = f->clique_literals[2 * k + q], j = std::abs(lit) - 1;
        on += (lit > 0 ? x[j] > 0.5 : x[j] < 0.5) ? 1 : 0;
      }
      if (on > 1) return "clique " + std::to_string(k);
    }
    for (int64_t k = 0; k < f->link_count; ++k) {
      const ProbeLink &e = f->links[k];
      if (std::fabs(x[e.column] - (e.scale * x[e.parent] + e.offset)) > 1e-6) return "link " + std::to_string(k);
    }
  }
  if (const char *eq = prb_root_equality_rows(mip))
    for (int r = 0; r < nrows; ++r)
      if (eq[r] && std::fabs(slack(r)) > 1e-6) return "equality of row " + std::to_string(r);
  // The clique table and the implication store, which receive what probing
  // derives beyond bounds.
  return miptest::structure_failing(mip, x, [&](int v) { return v < n ? x[v] : slack(v - n); }, 1e-6);
}

class RootConclusionsAtReference : public ::testing::TestWithParam<std::string> {};

TEST_P(RootConclusionsAtReference, HoldPassByPass) {
  const std::string name = GetParam();
  Model m(name);
  ASSERT_EQ(m.read, 0);
  // Primal reductions only (the component solves may fix columns at another optimum).
  VRNsetintparam(m.env, VRN_PARAM_REDUCE, 1);
  std::vector<std::string> unknown;
  const std::vector<double> x = miptest::known_solution(m.env, m.lp, name, &unknown);
  EXPECT_TRUE(unknown.empty()) << "no such columns: " << miptest::joined(unknown);
  ASSERT_FALSE(x.empty());
  // The point itself first: feasible in the model and optimal.
  ASSERT_TRUE(miptest::at_known_optimum(m.env, m.lp, name, x, 1e-5));
  MipObject *mip = m.prepare();
  ASSERT_NE(mip, nullptr);
  // Probing at its strongest level.
  int count = 0;
  prb_allow_sense_changes(mip, 1);
  ASSERT_EQ(prb_probe(E(m.env), L(m.lp), mip, nullptr, nullptr, 3, 0, 1, nullptr, &count), 0);
  EXPECT_EQ(root_conclusion_failing(m, mip, x), "") << "probing";
  // Then the whole root preparation on a fresh object (probing, cliques, GUB links).
  Model m2(name);
  VRNsetintparam(m2.env, VRN_PARAM_REDUCE, 1);
  MipObject *mip2 = m2.prepare();
  ASSERT_NE(mip2, nullptr);
  ASSERT_EQ(mip_prepare_root(E(m2.env), L(m2.lp), L(m2.lp), mip2, nullptr), 0);
  EXPECT_EQ(root_conclusion_failing(m2, mip2, x), "") << "root preparation (probing, clique passes, GUB links)";
}

INSTANTIATE_TEST_SUITE_P(Miplib, RootConclusionsAtReference,
                         ::testing::Values("p0033", "p0282", "air03", "air04", "enigma", "misc03", "stein27",
                                           "fixnet6", "mas76", "p2756", "qiu", "vpm1", "khb05250", "gt2", "10teams",
                                           "air05", "bell3a", "bell5", "blend2", "dsbmip", "gen", "gesa2_o", "gesa3",
                                           "gesa3_o", "pp08aCUTS", "qnet1_o", "rentacar", "rgn", "set1ch", "stein45"));

// Probing keeps the row slacks its probes force as implications on row-slack
// nodes; at the known optimal solutions each of them holds (checked with every
// other conclusion above), and models with rows that probing leaves slack do
// give such implications, with amounts from 1e-4 up.
TEST(RootProbingRowSlacks, SlackImplicationsHoldAtTheKnownOptimum) {
  int64_t slack_implications = 0;
  for (const char *name : {"p0033", "p0282", "fixnet6", "misc03", "vpm1", "gesa2_o", "bell5"}) {
    SCOPED_TRACE(name);
    Model m(name);
    ASSERT_EQ(m.read, 0);
    VRNsetintparam(m.env, VRN_PARAM_REDUCE, 1);
    std::vector<std::string> unknown;
    const std::vector<double> x = miptest::known_solution(m.env, m.lp, name, &unknown);
    ASSERT_FALSE(x.empty());
    MipObject *mip = m.prepare();
    ASSERT_NE(mip, nullptr);
    int count = 0;
    ASSERT_EQ(prb_probe(E(m.env), L(m.lp), mip, nullptr, nullptr, 3, 0, 1, nullptr, &count), 0);
    const int n = L(m.lp)->data->ncols;
    if (const ProbeFindings *f = prb_root_findings(mip))
      for (int64_t k = 0; k < f->implication_count; ++k) {
        const ProbeImplication &e = f->implications[k];
        if (e.target < n) continue;
        ++slack_implications;
        EXPECT_EQ(e.sense, 'L');
        EXPECT_GE(e.value, 1e-4);
        EXPECT_NE(L(m.lp)->data->sense[e.target - n], 'E');
      }
    EXPECT_EQ(root_conclusion_failing(m, mip, x), "");
    // Handed to the store, they hold there too.
    ASSERT_EQ(prb_publish_findings(E(m.env), L(m.lp), mip, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(root_conclusion_failing(m, mip, x), "");
  }
  EXPECT_GT(slack_implications, 0);
}

// --- whole solves ---------------------------------------------------------------------

// A model whose binaries have no feasible setting although its LP relaxation
// has a point: probing closes the solve before the root relaxation.  (The
// clique passes, which run before probing, would see it too: they are off.)
TEST(ProbingSolve, CraftedInfeasibleModelEndsWith103AndPrintsTheProbingLines) {
  vtest::DenseModel m(1, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 0}, {1, -1, 0}, {0, 0, 1}}, "EEL", {1, 0, 1});
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, "BBB"), 0);
  VRNsetintparam(m.env, VRN_PARAM_PREIND, 0);
  VRNsetintparam(m.env, VRN_PARAM_CLIQUES, -1);
  VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 103);
  const std::string out = m.out.text;
  EXPECT_NE(out.find("Probing time = "), std::string::npos) << out;
}

// Fixings found by probing are printed with their counts, and the solve still
// reaches the optimum (the clique passes before probing are off, as above).
TEST(ProbingSolve, FixingsArePrintedAndTheOptimumKept) {
  // x2 is 0 at every feasible point (x1 + x2 <= 1 and x1 - x2 >= 0); the
  // optimum maximises x1 + 2 x2 + x3 with x3 + x1 <= 1: 1.
  vtest::DenseModel m(-1, {1, 2, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 0}, {1, -1, 0}, {1, 0, 1}}, "LGL", {1, 0, 1});
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, "BBB"), 0);
  VRNsetintparam(m.env, VRN_PARAM_PREIND, 0);
  VRNsetintparam(m.env, VRN_PARAM_CLIQUES, -1);
  VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, 1.0, 1e-9);
  const std::string out = m.out.text;
  EXPECT_NE(out.find("Probing fixed 1 vars, tightened 0 bounds."), std::string::npos) << out;
}

}  // namespace

namespace {

// --- node probing in the search --------------------------------------------------------

// VRN_PARAM_PRESLVND 2 and 3 probe the nodes of the tree: the solves still reach
// the known optimum, and the node-probing statistics of the MIP object show the
// calls; 1 never probes a node.  Each model must have a tree (without presolve
// the root heuristics find enigma's point, and no node is left to probe).
struct NodeProbingCase {
  const char *model;
  int preslvnd;
};

class NodeProbingSolve : public ::testing::TestWithParam<NodeProbingCase> {};

TEST_P(NodeProbingSolve, ReachesTheOptimumAndCountsItsCalls) {
  const NodeProbingCase c = GetParam();
  miptest::MiplibModel m(c.model, [&](VRNENVptr env) {
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    VRNsetintparam(env, VRN_PARAM_PRESLVND, c.preslvnd);
  });
  miptest::expect_known_optimum(m, c.model);
  const MipObject *mip = L(m.lp)->mip ? L(m.lp)->mip->mip_object : nullptr;
  ASSERT_NE(mip, nullptr);
  ASSERT_NE(mip->probing_stats, nullptr);
  int64_t stats[7];
  prb_stats_read_locked(E(m.env), mip->probing_stats, stats);
  if (c.preslvnd == 1) {
    EXPECT_EQ(stats[0], 0);
  } else {
    EXPECT_GT(stats[0], 0);        // calls
    EXPECT_GE(stats[1], stats[0]);  // every call probed a fractional binary
    EXPECT_GT(stats[6], 0);        // work
  }
}

INSTANTIATE_TEST_SUITE_P(Miplib, NodeProbingSolve,
                         ::testing::Values(NodeProbingCase{"fixnet6", 3}, NodeProbingCase{"p0282", 2},
                                           NodeProbingCase{"bell5", 3}, NodeProbingCase{"misc03", 2},
                                           NodeProbingCase{"stein27", 3}, NodeProbingCase{"p0033", 1}));

// --- whole solves repeat ---------------------------------------------------------------

// A solve with the structure passes (and root probing on as many workers as
// threads, node probing at every node) repeats its nodes, ticks and optimum
// at 1, 2 and 4 threads.
class SolveRepeats : public ::testing::TestWithParam<std::string> {};

TEST_P(SolveRepeats, NodesTicksAndOptimumAtOneTwoAndFourThreads) {
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    long long nodes[2] = {0, 0};
    double ticks[2] = {0, 0}, z[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
      miptest::MiplibModel m(GetParam(), [&](VRNENVptr env) {
        VRNsetintparam(env, VRN_PARAM_THREADS, threads);
        VRNsetintparam(env, 2153, threads);
        VRNsetintparam(env, VRN_PARAM_PREIND, 0);
        VRNsetintparam(env, VRN_PARAM_PRESLVND, 3);
      });
      double t0 = 0, t1 = 0;
      VRNgetdettime(m.env, &t0);
      miptest::expect_known_optimum(m, GetParam());
      VRNgetdettime(m.env, &t1);
      nodes[run] = VRNgetnodecnt(m.env, m.lp);
      ticks[run] = t1 - t0;
      ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z[run]), 0);
    }
    EXPECT_EQ(nodes[0], nodes[1]);
    EXPECT_EQ(ticks[0], ticks[1]);
    EXPECT_EQ(z[0], z[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(Miplib, SolveRepeats, ::testing::Values("p0282", "misc03", "enigma"));

}  // namespace
