// Probing on binaries: every conclusion (bounds, implications, cliques, links,
// rows that must hold with equality) holds at every feasible point of small
// generated models, found by enumeration; crafted models give the fixings,
// links, cliques and equalities they must; a model whose binaries have no
// feasible setting is closed with 103; runs repeat exactly at 1, 2 and 4 workers;
// the probing statistics add, subtract and read under their lock.  Probing
// over symmetry orbits keeps an optimal point.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mip/node/node_lp.h"
#include "mip/records/search_record.h"
#include "mip/structure/cliques.h"
#include "mip/structure/conflicts.h"
#include "mip/structure/lp_bounds.h"
#include "mip/structure/row_clauses.h"
#include "presolve/integer/link_forest.h"
#include "mip/structure/implications.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/structure/probe.h"
#include "mip/structure/symmetry_detect.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/index_queue.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"
#include "mip_check.h"
#include "structure_check.h"
#include "test_support.h"
#include "virnolib.h"
#include "mip/records/probing_stats.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// Gives the model its column types and returns its MIP object with the search
// structures set up (null when a step fails), as node probing finds it.
MipObject *node_probe_mip(vtest::DenseModel &m, const char *types) {
  VRNcopyctype(m.env, m.lp, types);
  if (!L(m.lp)->mip && mip_reset_problem_mip_data(E(m.env), L(m.lp)) != 0) return nullptr;
  if (mip_prepare_mip_object(E(m.env), L(m.lp), 0, 0, nullptr) != 0) return nullptr;
  MipObject *mip = L(m.lp)->mip->mip_object;
  return mip_setup_search_structures(E(m.env), L(m.lp), mip) == 0 ? mip : nullptr;
}

struct Spec {
  std::string types;                      // 'B', 'I', 'C' per column
  std::vector<double> lb, ub;
  std::vector<std::vector<double>> rows;  // dense
  std::string sense;
  std::vector<double> rhs;
};

// Hands the MIP object structures before probing runs (cliques, implications).
using Prepare = std::function<void(Environment *, vrnlp *, MipObject *)>;

// A model loaded with its types, the integer parameters set, and its MIP
// object with the search structures.  model (optional) changes the problem
// before the object is made (a change afterwards would free the object).
struct ModelMip : vtest::DenseModel {
  MipObject *mip = nullptr;
  ModelMip(const Spec &s, const std::vector<double> &obj, std::initializer_list<std::pair<int, int>> params,
           const Prepare &model = {})
      : vtest::DenseModel(1, obj.empty() ? std::vector<double>(s.types.size(), 1.0) : obj, s.lb, s.ub, s.rows,
                          s.sense, s.rhs) {
    EXPECT_EQ(VRNcopyctype(env, lp, s.types.c_str()), 0);
    if (model) model(E(env), L(lp), nullptr);
    for (auto [number, value] : params) VRNsetintparam(env, number, value);
    if (!L(lp)->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(E(env), L(lp)), 0);
    }
    EXPECT_EQ(mip_prepare_mip_object(E(env), L(lp), 0, 0, nullptr), 0);
    mip = L(lp)->mip->mip_object;
    EXPECT_EQ(mip_setup_search_structures(E(env), L(lp), mip), 0);
  }
};

// A model with its MIP object and bounds, probed at the root; prepare adds
// structures to the object before probing.
struct Probed : ModelMip {
  int status = -1;
  int outcount = -1;
  explicit Probed(const Spec &s, int threads = 1, int allow_senses = 1, int level = 3, const Prepare &prepare = {},
                  const std::vector<double> &obj = {}, const Prepare &model = {})
      // 2153: workers of probing, whatever the model's size.
      : ModelMip(s, obj, {{VRN_PARAM_THREADS, threads}, {2153, threads}}, model) {
    if (prepare) prepare(E(env), L(lp), mip);
    prb_allow_sense_changes(mip, allow_senses);
    status = prb_probe(E(env), L(lp), mip, nullptr, nullptr, level, 0, 1, nullptr, &outcount);
  }
  int n() const { return L(lp)->data->ncols; }
  int m() const { return L(lp)->data->nrows; }
};

// Every point of the grid: binaries and integers at each value of their range,
// continuous columns at steps of 0.5.
template <class F> void for_each_point(const Spec &s, F &&f) {
  const int n = static_cast<int>(s.types.size());
  std::vector<std::vector<double>> values(n);
  for (int j = 0; j < n; ++j) {
    const double step = s.types[j] == 'C' ? 0.5 : 1.0;
    for (double v = s.lb[j]; v <= s.ub[j] + 1e-9; v += step) values[j].push_back(v);
  }
  std::vector<size_t> at(n, 0);
  std::vector<double> x(n);
  for (;;) {
    for (int j = 0; j < n; ++j) x[j] = values[j][at[j]];
    f(x);
    int j = 0;
    while (j < n && ++at[j] == values[j].size()) at[j++] = 0;
    if (j == n) break;
  }
}

double activity(const Spec &s, int i, const std::vector<double> &x) {
  double a = 0;
  for (size_t j = 0; j < x.size(); ++j) a += s.rows[i][j] * x[j];
  return a;
}

bool feasible(const Spec &s, const std::vector<double> &x) {
  for (size_t i = 0; i < s.rows.size(); ++i) {
    const double a = activity(s, static_cast<int>(i), x);
    if (s.sense[i] == 'L' && a > s.rhs[i] + 1e-9) return false;
    if (s.sense[i] == 'G' && a < s.rhs[i] - 1e-9) return false;
    if (s.sense[i] == 'E' && std::fabs(a - s.rhs[i]) > 1e-9) return false;
  }
  return true;
}

// The first conclusion of the last probing run of mip that fails at x, or "".
std::string violated(const Spec &s, const MipObject *mip, const std::vector<double> &x) {
  const int n = static_cast<int>(s.types.size()), m = static_cast<int>(s.rows.size());
  for (int j = 0; j < n; ++j)
    if (x[j] < mip->lower_bounds[j] - 1e-6 || x[j] > mip->upper_bounds[j] + 1e-6)
      return "bound of column " + std::to_string(j);
  auto value = [&](int var) {
    if (var < n) return x[var];
    const int r = var - n;
    const double a = activity(s, r, x);
    return s.sense[r] == 'G' ? a - s.rhs[r] : s.rhs[r] - a;
  };
  const ProbeFindings *f = prb_root_findings(mip);
  if (f) {
    for (int64_t k = 0; k < f->implication_count; ++k) {
      const ProbeImplication &e = f->implications[k];
      if (std::fabs(value(e.source) - e.side) > 1e-9) continue;
      const double t = value(e.target);
      if ((e.sense == 'L' && t < e.value - 1e-6) || (e.sense == 'U' && t > e.value + 1e-6))
        return "implication " + std::to_string(k);
    }
    for (int64_t k = 0; k < f->clique_count; ++k) {
      int both = 0;
      for (int q = 0; q < 2; ++q) {
        const int lit = f->clique_literals[2 * k + q];
        const int j = std::abs(lit) - 1;
        both += (lit > 0 ? x[j] > 0.5 : x[j] < 0.5) ? 1 : 0;
      }
      if (both > 1) return "clique " + std::to_string(k);
    }
    for (int64_t k = 0; k < f->link_count; ++k) {
      const ProbeLink &e = f->links[k];
      if (std::fabs(x[e.column] - (e.scale * x[e.parent] + e.offset)) > 1e-6) return "link " + std::to_string(k);
    }
  }
  const char *eq = prb_root_equality_rows(mip);
  for (int i = 0; eq && i < m; ++i)
    if (eq[i] && std::fabs(activity(s, i, x) - s.rhs[i]) > 1e-6) return "equality of row " + std::to_string(i);
  return "";
}

std::string violated(const Spec &s, const Probed &p, const std::vector<double> &x) { return violated(s, p.mip, x); }

// A random model with a feasible point: rows over 2 to 5 columns with small
// integer coefficients, right-hand sides set from a random point.
Spec generate(uint32_t seed, int binaries, int others) {
  std::mt19937 rng(seed);
  Spec s;
  const int n = binaries + others;
  for (int j = 0; j < n; ++j) {
    const bool bin = j < binaries;
    const char t = bin ? 'B' : (rng() % 2 ? 'C' : 'I');
    s.types.push_back(t);
    s.lb.push_back(0);
    s.ub.push_back(bin ? 1 : 2 + static_cast<double>(rng() % 2));
  }
  std::vector<double> x0(n);
  for (int j = 0; j < n; ++j) x0[j] = s.types[j] == 'C' ? 0.5 * (rng() % 5) : static_cast<double>(rng() % static_cast<uint32_t>(s.ub[j] + 1));
  const int m = 4 + static_cast<int>(rng() % 6);
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(n, 0.0);
    const int len = 2 + static_cast<int>(rng() % 4);
    const bool packing = rng() % 3 == 0;
    for (int q = 0; q < len; ++q) {
      const int j = static_cast<int>(rng() % static_cast<uint32_t>(packing ? binaries : n));
      row[j] = packing ? 1.0 : static_cast<double>(static_cast<int>(rng() % 7) - 3);
    }
    double a = 0;
    for (int j = 0; j < n; ++j) a += row[j] * x0[j];
    char sense = "LLGE"[rng() % 4];
    double rhs = a;
    if (packing) {
      sense = 'L';
      rhs = std::max(1.0, a);
    } else if (sense == 'L') {
      rhs = a + static_cast<double>(rng() % 2);
    } else if (sense == 'G') {
      rhs = a - static_cast<double>(rng() % 2);
    }
    s.rows.push_back(row);
    s.sense.push_back(sense);
    s.rhs.push_back(rhs);
  }
  return s;
}

// --- every conclusion holds at every feasible point ----------------------------------------

TEST(ProbingBruteForce, ConclusionsHoldAtEveryFeasiblePoint) {
  int derived = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    const int binaries = 6 + static_cast<int>(seed % 7);   // 6 .. 12
    const Spec s = generate(seed, binaries, 2);
    for (int threads : {1, 2}) {
      Probed p(s, threads);
      ASSERT_TRUE(p.status == 0 || p.status == 101 || p.status == 103) << p.status;
      int points = 0;
      for_each_point(s, [&](const std::vector<double> &x) {
        if (!feasible(s, x)) return;
        ++points;
        const std::string why = violated(s, p, x);
        ASSERT_EQ(why, "") << "seed " << seed << " threads " << threads;
      });
      if (p.status == 103) {
        EXPECT_EQ(points, 0) << "seed " << seed << ": probing closed a model with a point";
      }
      const ProbeRunResult *r = prb_root_result(p.mip);
      if (r) derived += static_cast<int>(r->fixed + r->tightened + r->senses);
      const ProbeFindings *f = prb_root_findings(p.mip);
      if (f) derived += static_cast<int>(f->implication_count + f->clique_count + f->link_count);
    }
  }
  // The models are made so that probing finds things; an engine that derives
  // nothing would pass the check above vacuously.
  EXPECT_GT(derived, 100);
}

// --- crafted models ----------------------------------------------------------------------

struct Crafted {
  const char *name;
  Spec spec;
  std::vector<std::pair<int, double>> upper;   // expected upper bounds of columns
  std::vector<std::pair<int, double>> lower;   // expected lower bounds
  int links = 0;                               // at least this many links
  int cliques = 0;                             // at least this many cliques
  int equalities = 0;                          // rows that must become equalities
  int status = 0;
  int implications = 0;                        // at least this many implications
};

std::vector<Crafted> crafted() {
  std::vector<Crafted> v;
  // x1 + x2 <= 1 and x1 - x2 >= 0: x2 = 1 forces x1 = 0 and then x1 - x2 < 0.
  v.push_back({"common fixing", {"BB", {0, 0}, {1, 1}, {{1, 1}, {1, -1}}, "LG", {1, 0}}, {{1, 0.0}}, {}, 0, 0, 0, 0});
  // x1 = 0 makes the row x1 + x2 >= 1 force x2 = 1, x1 = 1 with 3 x1 + x2 <= 3 forces x2 = 0:
  // x2 = 1 - x1, a link; and the first row cannot have both at 1: an equality.
  v.push_back({"complement link", {"BB", {0, 0}, {1, 1}, {{1, 1}, {3, 1}}, "GL", {1, 3}}, {}, {}, 1, 1, 1, 0});
  // y in [2, 5] integer with y - 3x = 2: y = 3x + 2.
  v.push_back({"affine link", {"BI", {0, 2}, {1, 5}, {{-3, 1}}, "E", {2}}, {}, {}, 1, 0, 0, 0});
  // 2x + z <= 3 with z continuous in [0, 10]: x = 1 implies z <= 1; and z >= 2 - 2x fixes nothing.
  v.push_back({"implied bound", {"BC", {0, 0}, {1, 10}, {{2, 1}}, "L", {3}}, {}, {}, 0, 0, 0, 0, 1});
  // x1 + x2 + x3 <= 1 and x1 + x2 + x3 >= 1: the first row is an equality.
  v.push_back({"equality", {"BBB", {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}, {1, 1, 1}}, "LG", {1, 1}}, {}, {}, 0, 3, 1, 0});
  // x1 + x2 = 1 and x1 - x2 = 0 have the LP point (0.5, 0.5) but no binary one.
  v.push_back({"infeasible", {"BB", {0, 0}, {1, 1}, {{1, 1}, {1, -1}}, "EE", {1, 0}}, {}, {}, 0, 0, 0, 103});
  return v;
}

TEST(ProbingCrafted, TableOfModels) {
  for (const Crafted &c : crafted()) {
    SCOPED_TRACE(c.name);
    Probed p(c.spec);
    EXPECT_EQ(p.status, c.status);
    if (c.status) continue;
    for (auto [j, u] : c.upper) {
      EXPECT_DOUBLE_EQ(p.mip->upper_bounds[j], u) << "column " << j;
    }
    for (auto [j, l] : c.lower) {
      EXPECT_DOUBLE_EQ(p.mip->lower_bounds[j], l) << "column " << j;
    }
    const ProbeFindings *f = prb_root_findings(p.mip);
    ASSERT_NE(f, nullptr);
    EXPECT_GE(f->link_count, c.links);
    EXPECT_GE(f->clique_count, c.cliques);
    EXPECT_GE(f->implication_count, c.implications);
    const char *eq = prb_root_equality_rows(p.mip);
    int equalities = 0;
    for (int i = 0; eq && i < p.m(); ++i) equalities += eq[i];
    EXPECT_EQ(equalities, c.equalities);
    // The crafted conclusions hold on the crafted model's points too.
    for_each_point(c.spec, [&](const std::vector<double> &x) {
      if (feasible(c.spec, x)) {
        EXPECT_EQ(violated(c.spec, p, x), "");
      }
    });
  }
}

// Probing follows what the MIP object knows beyond its rows: in each model the
// rows alone say nothing about column 0, the structure given proves that
// column 0 at 1 is impossible.
TEST(ProbingCrafted, PropagatesThroughCliquesImplicationsSetsAndTheObjective) {
  struct Case {
    const char *name;
    Spec spec;
    Prepare setup;
    std::vector<double> obj;
    Prepare model;
  };
  const Prepare clique = [](Environment *env, vrnlp *, MipObject *mip) {
    // {x0, x1, 1 - x2}: x0 = 1 makes x1 = 0 and x2 = 1, and row 0 wants x1 >= x2.
    const int32_t lits[3] = {1, 2, -3};
    ASSERT_EQ(mip_clique_table_create(env, &mip->cliques, 3, 1, nullptr), 0);
    ASSERT_EQ(mip_clique_table_add(env, mip->cliques, 3, lits, CLIQUE_KIND_ROW, nullptr, nullptr), 0);
    ASSERT_EQ(mip_clique_table_rebuild(env, mip->cliques, mip->lower_bounds, mip->upper_bounds), 0);
  };
  const Prepare implication = [](Environment *env, vrnlp *lp, MipObject *mip) {
    // x0 = 1 implies w >= 2, and w + 2y <= 3 with y >= 1 leaves w <= 1.
    ASSERT_EQ(mip_setup_implications(env, mip, lp->data->nrows, lp->data->ncols), 0);
    auto *store = static_cast<ImplicationStore *>(mip->implications.current);
    ASSERT_EQ(mip_add_implication(env, store, mip->lower_bounds, mip->upper_bounds, 0, 1, 2.0, 'I', 'L', 1, 0), 0);
  };
  const Prepare sos = [](Environment *env, vrnlp *lp, MipObject *) {
    // x0 = 1 forces both members of a type-1 set above 0.
    const char type = '1';
    const int beg[1] = {0}, ind[2] = {1, 2};
    const double wt[2] = {1, 2};
    ASSERT_EQ(VRNaddsos(reinterpret_cast<VRNENVptr>(env), reinterpret_cast<VRNLPptr>(lp), 1, 2, &type, beg, ind,
                        wt, nullptr),
              0);
  };
  const Prepare objective = [](Environment *, vrnlp *, MipObject *mip) {
    // Objectives are integers; with the cutoff 10 and 7y >= 7, x0 (cost 4) must be 0.
    mip_incumbent_set_objective_step(mip->incumbent, 1.0, 0.0);
  };
  const std::vector<Case> cases = {
      {"clique", {"BBB", {0, 0, 0}, {1, 1, 1}, {{0, 1, -1}}, "G", {0}}, clique, {}, {}},
      {"implication", {"BIB", {0, 0, 0}, {1, 3, 1}, {{0, 1, 2}, {0, 0, 1}}, "LG", {3, 1}}, implication, {}, {}},
      {"set", {"BCC", {0, 0, 0}, {1, 1, 1}, {{-1, 1, 0}, {-1, 0, 1}}, "GG", {0, 0}}, {}, {}, sos},
      {"objective", {"BI", {0, 1}, {1, 3}, {{1, 1}}, "L", {10}}, objective, {4, 7}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The rows alone: column 0 stays free.
      Probed plain(c.spec, 1, 1, 3, {}, c.obj);
      EXPECT_EQ(plain.mip->upper_bounds[0], 1.0);
    }
    if (std::string(c.name) == "objective") {
      // The cutoff comes from the parameter when the incumbent is made.
      Probed p(c.spec, 1, 1, 3, [&](Environment *env, vrnlp *lp, MipObject *mip) {
        VRNsetdblparam(reinterpret_cast<VRNENVptr>(env), VRN_PARAM_CUTUP, 10);
        mip_incumbent_free(env, &mip->incumbent);
        ASSERT_EQ(mip_incumbent_create(env, lp, &mip->incumbent), 0);
        c.setup(env, lp, mip);
      }, c.obj);
      EXPECT_EQ(p.status, 0);
      EXPECT_EQ(p.mip->upper_bounds[0], 0.0);
      continue;
    }
    Probed p(c.spec, 1, 1, 3, c.setup, c.obj, c.model);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.mip->upper_bounds[0], 0.0);
  }
}

// The same structures at two workers: the merge follows cliques and
// implications on the shared view too.
TEST(ProbingCrafted, CliqueFixingAtTwoWorkers) {
  Spec s{"BBBB", {0, 0, 0, 0}, {1, 1, 1, 1}, {{0, 1, -1, 0}, {0, 0, 0, 1}}, "GL", {0, 1}};
  Probed p(s, 2, 1, 3, [](Environment *env, vrnlp *, MipObject *mip) {
    const int32_t lits[3] = {1, 2, -3};
    ASSERT_EQ(mip_clique_table_create(env, &mip->cliques, 4, 1, nullptr), 0);
    ASSERT_EQ(mip_clique_table_add(env, mip->cliques, 3, lits, CLIQUE_KIND_ROW, nullptr, nullptr), 0);
    ASSERT_EQ(mip_clique_table_rebuild(env, mip->cliques, mip->lower_bounds, mip->upper_bounds), 0);
  });
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.mip->upper_bounds[0], 0.0);
  ASSERT_NE(prb_root_result(p.mip), nullptr);
  EXPECT_EQ(prb_root_result(p.mip)->threads, 2);
  // Column 0 left the clique table with its fixing.
  EXPECT_EQ(mip_clique_literal_count(p.mip->cliques, 0, CLIQUE_POSITIVE), 0);
}

// The cliques a run derives go into the MIP object's own table at every worker
// count: the table probing reads is the one that receives, so that a later
// pass (and the search) propagates through them.  A clique of two columns
// still free after the run must be in the table as it stands.
TEST(ProbingCliques, EveryWorkerCountFillsTheObjectsTable) {
  int checked = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const Spec s = generate(seed, 8 + static_cast<int>(seed % 5), 2);
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads));
      Probed p(s, threads, 1, 3, [](Environment *env, vrnlp *lp, MipObject *mip) {
        ASSERT_EQ(mip_clique_table_create(env, &mip->cliques, lp->data->ncols, 1, nullptr), 0);
      });
      if (p.status != 0) continue;
      const ProbeFindings *f = prb_root_findings(p.mip);
      ASSERT_NE(f, nullptr);
      std::set<std::pair<int32_t, int32_t>> table;
      for (int q = 0; q < mip_clique_count(p.mip->cliques); ++q) {
        if (mip_clique_size(p.mip->cliques, q) != 2) continue;
        const int32_t *m = mip_clique_members(p.mip->cliques, q);
        table.insert({std::min(m[0], m[1]), std::max(m[0], m[1])});
      }
      for (int64_t k = 0; k < f->clique_count; ++k) {
        const int32_t a = f->clique_literals[2 * k], b = f->clique_literals[2 * k + 1];
        bool free_columns = true;
        for (int32_t lit : {a, b}) {
          const int j = std::abs(lit) - 1;
          free_columns = free_columns && p.mip->lower_bounds[j] == 0.0 && p.mip->upper_bounds[j] == 1.0;
        }
        if (!free_columns) continue;
        ++checked;
        EXPECT_TRUE(table.count({std::min(a, b), std::max(a, b)})) << "clique " << a << " " << b;
      }
    }
  }
  EXPECT_GT(checked, 50);
}

TEST(ProbingCrafted, AffineLinkHasTheScaleAndOffset) {
  Probed p({"BI", {0, 2}, {1, 5}, {{-3, 1}}, "E", {2}});
  const ProbeFindings *f = prb_root_findings(p.mip);
  ASSERT_NE(f, nullptr);
  ASSERT_GE(f->link_count, 1);
  EXPECT_EQ(f->links[0].column, 1);
  EXPECT_EQ(f->links[0].parent, 0);
  EXPECT_DOUBLE_EQ(f->links[0].scale, 3.0);
  EXPECT_DOUBLE_EQ(f->links[0].offset, 2.0);
}

TEST(ProbingCrafted, LinkNotSoughtForAHugeRange) {
  // y = (1e8 + 5) x - 1e8 in [-1e8, 5]: y is at one bound or the other with x,
  // but no link is sought for a bound beyond 1e7.
  Probed p({"BC", {0, -1e8}, {1, 5}, {{-1e8 - 5, 1}, {-1e8 - 5, 1}}, "GL", {-1e8, -1e8}});
  const ProbeFindings *f = prb_root_findings(p.mip);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->link_count, 0);
  EXPECT_GE(f->implication_count, 2);   // x = 0 gives y <= -1e8, x = 1 gives y >= 5
}

// A probe that leaves a row slack keeps it as an implication on the row's
// slack (node n + r, sense 'L'): a 'G' row's least activity above its
// right-hand side, an 'L' row's largest activity below it, from 1e-4 up (the
// recomputed activity rounds outward, so the amount never exceeds the true
// slack).  Equality rows and rows whose slack takes only 0 and 1 get none.
TEST(ProbingRowSlacks, ImpliedSlackOfEachRowKindAndTheThreshold) {
  struct Case {
    const char *name;
    Spec spec;
    int row;        // the row whose slack is looked at
    int side;       // the value of column 0 that forces it
    double amount;  // the slack forced, or 0 for no implication
    bool exact;     // the amount is exact in floating point
  };
  const std::vector<Case> cases = {
      // x = 1 in 5x + y >= 2 (y in [0, 5]) leaves at least 3.
      {"G row", {"BC", {0, 0}, {1, 5}, {{5, 1}}, "G", {2}}, 0, 1, 3.0, false},
      // x = 1 in -4x + y <= 3 leaves at least 3 - (5 - 4) = 2.
      {"L row", {"BC", {0, 0}, {1, 5}, {{-4, 1}}, "L", {3}}, 0, 1, 2.0, false},
      // Coefficients whose rounded activity is exactly 1e-4, then one unit in the
      // last place below it.
      {"exactly 1e-4", {"BC", {0, 0}, {1, 5}, {{0.00010000000000000003, 1}}, "G", {0}}, 0, 1, 1e-4, true},
      {"just below 1e-4", {"BC", {0, 0}, {1, 5}, {{0.00010000000000000002, 1}}, "G", {0}}, 0, 1, 0.0, true},
      // An equality row has no slack to imply.
      {"equality", {"BCC", {0, 0, 0}, {1, 5, 5}, {{5, 1, 1}}, "E", {7}}, 0, 1, 0.0, true},
      // x0 = 1 forces x1 = 1 (second row), leaving x0 + x1 >= 1 a slack of 1;
      // that slack is binary (an integer row one unit from its loose end).
      {"binary slack", {"BBC", {0, 0, 0}, {1, 1, 4}, {{1, 1, 0}, {1, -1, 1}}, "GL", {1, 0}}, 0, 1, 0.0, true},
      // The same with right-hand side 0.5: the slack is not binary, 1.5 is kept.
      {"fractional slack", {"BBC", {0, 0, 0}, {1, 1, 4}, {{1, 1, 0}, {1, -1, 1}}, "GL", {0.5, 0}}, 0, 1, 1.5, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Probed p(c.spec);
    ASSERT_EQ(p.status, 0);
    const ProbeFindings *f = prb_root_findings(p.mip);
    ASSERT_NE(f, nullptr);
    const int n = p.n();
    const ProbeImplication *found = nullptr;
    int on_row = 0;
    for (int64_t k = 0; k < f->implication_count; ++k) {
      const ProbeImplication &e = f->implications[k];
      if (e.target != n + c.row) continue;
      ++on_row;
      EXPECT_EQ(e.sense, 'L');
      if (e.source == 0 && e.side == c.side) found = &e;
    }
    if (c.amount == 0.0) {
      EXPECT_EQ(on_row, 0);
    } else {
      ASSERT_NE(found, nullptr);
      if (c.exact) {
        EXPECT_EQ(found->value, c.amount);
      } else {
        EXPECT_NEAR(found->value, c.amount, 1e-9);
        EXPECT_LE(found->value, c.amount);
      }
    }
    // Every implication, those on row slacks included, holds at every point.
    for_each_point(c.spec, [&](const std::vector<double> &x) {
      if (feasible(c.spec, x)) {
        EXPECT_EQ(violated(c.spec, p, x), "");
      }
    });
  }
}

// Handed to the implication store, a slack implication sits on the target
// list of the row's node with its source, side and amount, and the store's
// source list of the binary keeps its column targets ahead of it.
TEST(ProbingRowSlacks, PublishedOnTheTargetListOfTheRowNode) {
  // x = 1 in 5x + y >= 2 leaves slack 3; x = 0 forces y >= 2, which leaves
  // y + z >= 0 a slack of 2.
  Probed p({"BCC", {0, 0, 0}, {1, 5, 5}, {{5, 1, 0}, {0, 1, 1}}, "GG", {2, 0}});
  ASSERT_EQ(p.status, 0);
  int64_t cliques = 0, implications = 0, links = 0;
  ASSERT_EQ(prb_publish_findings(E(p.env), L(p.lp), p.mip, &cliques, &implications, &links), 0);
  auto *store = static_cast<ImplicationStore *>(p.mip->implications.current);
  ASSERT_NE(store, nullptr);
  mip_implications_compact(E(p.env), store);
  const int n = p.n();
  int32_t src = -1, sv = -1, tgt = -1;
  char sense = 0;
  double bound = 0;
  int64_t e = mip_implication_first(store, n + 0, 1, &src, &sv, &tgt, &sense, &bound);
  bool seen = false;
  for (; e >= 0; e = mip_implication_next(store, e, &src, &sv, &tgt, &sense, &bound)) {
    EXPECT_EQ(tgt, n + 0);
    EXPECT_EQ(sense, 'L');
    if (src == 0 && sv == 1) {
      seen = true;
      EXPECT_NEAR(bound, 3.0, 1e-9);
      EXPECT_LE(bound, 3.0);
    }
  }
  EXPECT_TRUE(seen);
  // The source list of x = 0: the column target y >= 2, then the slack of the
  // second row at least 2 (readers stop at the first row target).
  std::vector<int32_t> targets;
  for (e = mip_implication_first(store, 0, 0, &src, &sv, &tgt, &sense, &bound); e >= 0;
       e = mip_implication_next_by_source(store, e, &src, &sv, &tgt, &sense, &bound)) {
    targets.push_back(tgt);
    EXPECT_EQ(sense, 'L');
    EXPECT_NEAR(bound, 2.0, 1e-9);
  }
  EXPECT_EQ(targets, (std::vector<int32_t>{1, n + 1}));
}

// The implication store holds at most columns x hidden parameter 2072
// entries, counting every entry: those of the rows already there, the column
// implications probing finds and the implied row slacks alike.  Probing hands
// its findings over in the order it found them (each probe's column
// implications ahead of its row slacks) and a full store drops the rest, so a
// slack entry of an earlier probe displaces a column implication of a later
// one.  Six binaries x_i, y_i and z continuous in [0, 1]: x_i = 1 forces
// y_i >= 1 (y_i - x_i >= 0), which leaves y_i + z >= 0.25 a slack of 0.75.
TEST(ProbingRowSlacks, FullStoreKeepsTheFindingsInTheOrderFound) {
  constexpr int kPairs = 6;
  Spec s;
  s.types = std::string(kPairs, 'B') + std::string(kPairs + 1, 'C');
  const int n = 2 * kPairs + 1, z = 2 * kPairs;
  s.lb.assign(n, 0.0);
  s.ub.assign(n, 1.0);
  for (int i = 0; i < kPairs; ++i) {
    std::vector<double> link(n, 0.0), cover(n, 0.0);
    link[i] = -1;
    link[kPairs + i] = 1;
    cover[kPairs + i] = 1;
    cover[z] = 1;
    s.rows.push_back(link);
    s.rows.push_back(cover);
    s.sense += "GG";
    s.rhs.push_back(0);
    s.rhs.push_back(0.25);
  }
  // min sum y_i - 2 sum x_i: every x_i and y_i at 1 and z at 0, -6.
  std::vector<double> obj(n, 0.0);
  for (int i = 0; i < kPairs; ++i) {
    obj[i] = -2;
    obj[kPairs + i] = 1;
  }
  struct Case {
    const char *name;
    double per_column;  // hidden parameter 2072
    bool row_entry;     // the store holds an implication from the rows before probing
    int64_t limit;      // the store's entry limit
  };
  // 13 columns: 0.8 per column gives 10 entries, the store's first capacity.
  const std::vector<Case> cases = {
      {"room for all", 20, false, 260},
      {"full, empty before", 0.8, false, 10},
      {"full, one entry from the rows", 0.8, true, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Prepare limit = [&](Environment *e, vrnlp *, MipObject *) {
      VRNsetdblparam(reinterpret_cast<VRNENVptr>(e), 2072, c.per_column);
    };
    // x_0 = 1 keeps z at most 1: true, and probing reads nothing from it.
    const Prepare row_entry = [&](Environment *e, vrnlp *lp, MipObject *mip) {
      if (!c.row_entry) return;
      ASSERT_EQ(mip_setup_implications(e, mip, lp->data->nrows, lp->data->ncols), 0);
      auto *store = static_cast<ImplicationStore *>(mip->implications.current);
      ASSERT_EQ(mip_add_implication(e, store, mip->lower_bounds, mip->upper_bounds, 0, z, 1.0, 'C', 'U', 1, 0), 0);
    };
    Probed p(s, 1, 1, 3, row_entry, obj, limit);
    ASSERT_EQ(p.status, 0);
    const ProbeFindings *f = prb_root_findings(p.mip);
    ASSERT_NE(f, nullptr);
    // Each x_i = 1 gives y_i >= 1 and then the slack of its cover row; the
    // list of findings stops at the same limit.
    ASSERT_EQ(f->implication_count, std::min<int64_t>(2 * kPairs, c.limit));
    for (int64_t k = 0; k + 1 < f->implication_count; k += 2) {
      const ProbeImplication &col = f->implications[k], &row = f->implications[k + 1];
      EXPECT_EQ(col.source, row.source);
      EXPECT_EQ(col.side, 1);
      EXPECT_EQ(row.side, 1);
      EXPECT_EQ(col.target, kPairs + col.source);
      EXPECT_EQ(row.target, n + 2 * col.source + 1);
    }
    ASSERT_EQ(prb_publish_findings(E(p.env), L(p.lp), p.mip, nullptr, nullptr, nullptr), 0);
    auto *store = static_cast<ImplicationStore *>(p.mip->implications.current);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->limit, c.limit);
    const int64_t before = c.row_entry ? 1 : 0;
    const int64_t kept = std::min<int64_t>(f->implication_count, c.limit - before);
    ASSERT_EQ(mip_implications_count(store), before + kept);
    // The store's slots after the rows' entry are the first findings, in order.
    int64_t columns_kept = 0;
    for (int64_t k = 0; k < kept; ++k) {
      const ProbeImplication &e = f->implications[k];
      int32_t src = -1, sv = -1, tgt = -1, tag = -1;
      char sense = 0;
      double bound = 0;
      mip_implication_get(store, before + k, &src, &sv, &tgt, &sense, &bound, &tag);
      EXPECT_EQ(src, e.source);
      EXPECT_EQ(sv, e.side);
      EXPECT_EQ(tgt, e.target);
      EXPECT_EQ(sense, e.sense);
      EXPECT_EQ(bound, e.value);
      if (tgt < n) ++columns_kept;
    }
    // Full: the slack entries of the first five probes stand where the sixth
    // probe's column implication would have gone.
    EXPECT_EQ(columns_kept, (kept + 1) / 2);
    // Every entry of the store holds at every feasible point, so the optimum
    // (-6, the best of the points) stays feasible.
    double best = 1e75;
    for_each_point(s, [&](const std::vector<double> &x) {
      if (!feasible(s, x)) return;
      double v = 0;
      for (int j = 0; j < n; ++j) v += obj[j] * x[j];
      best = std::min(best, v);
      for (int64_t k = 0; k < mip_implications_count(store); ++k) {
        int32_t src = -1, sv = -1, tgt = -1, tag = -1;
        char sense = 0;
        double bound = 0;
        mip_implication_get(store, k, &src, &sv, &tgt, &sense, &bound, &tag);
        if (std::fabs(x[src] - sv) > 1e-9) continue;
        const double t = tgt < n ? x[tgt] : activity(s, tgt - n, x) - s.rhs[tgt - n];
        if (sense == 'L') {
          EXPECT_GE(t, bound - 1e-9) << "entry " << k;
        } else {
          EXPECT_LE(t, bound + 1e-9) << "entry " << k;
        }
      }
    });
    EXPECT_EQ(best, -6.0);
    // The search over the full store ends at that optimum.
    vtest::DenseModel solve(1, obj, s.lb, s.ub, s.rows, s.sense, s.rhs);
    ASSERT_EQ(VRNcopyctype(solve.env, solve.lp, s.types.c_str()), 0);
    ASSERT_EQ(VRNsetdblparam(solve.env, 2072, c.per_column), 0);
    ASSERT_EQ(VRNmipopt(solve.env, solve.lp), 0);
    EXPECT_EQ(VRNgetstat(solve.env, solve.lp), 101);
    miptest::expect_answer_within_optimum(solve.env, solve.lp, -6.0);
  }
}

TEST(ProbingCrafted, NoCandidateNoRunNoCount) {
  Probed p({"CC", {0, 0}, {1, 1}, {{1, 1}}, "L", {1}});
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.outcount, 0);
}

TEST(ProbingCrafted, SenseChangesOnlyWhenAllowed) {
  for (int allow : {0, 1}) {
    Probed p({"BBB", {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}, {1, 1, 1}}, "LG", {1, 1}}, 1, allow);
    const char *eq = prb_root_equality_rows(p.mip);
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(eq[0], 1);
    // The slack of the row is 0 either way.
    EXPECT_EQ(p.mip->upper_bounds[3 + 0], 0.0);
  }
}

// Candidates in the order of their scores: the rows of a column count, and so
// do the cliques that hold its literals, an equality clique most.  Every probe
// here leaves implications with the probed column as their source, so the
// order of the sources is the order of the probes.  Columns 0-3 have an extra
// one-entry row each; columns 4, 5 form an equality clique and 6, 7 a clique
// from a row, which put them first (4, 5 before 6, 7) in spite of their rows.
TEST(ProbingCrafted, CliquesOfALiteralRaiseItsScore) {
  const int b = 8;
  Spec s;
  s.types = std::string(b, 'B') + std::string(b, 'C');
  s.lb.assign(2 * b, 0.0);
  s.ub.assign(b, 1.0);
  s.ub.resize(2 * b, 10.0);
  for (int j = 0; j < b; ++j) {
    std::vector<double> row(2 * b, 0.0);
    row[j] = -10;   // z_j <= 10 x_j
    row[b + j] = 1;
    s.rows.push_back(row);
    s.sense += 'L';
    s.rhs.push_back(0);
  }
  for (int j = 0; j < 4; ++j) {
    std::vector<double> row(2 * b, 0.0);
    row[j] = 1;
    s.rows.push_back(row);
    s.sense += 'L';
    s.rhs.push_back(1);
  }
  Probed p(s, 1, 1, 3, [](Environment *env, vrnlp *, MipObject *mip) {
    const int32_t equal[2] = {5, 6}, packing[2] = {7, 8};
    ASSERT_EQ(mip_clique_table_create(env, &mip->cliques, 16, 1, nullptr), 0);
    ASSERT_EQ(mip_clique_table_add(env, mip->cliques, 2, equal, CLIQUE_KIND_EQUALITY, nullptr, nullptr), 0);
    ASSERT_EQ(mip_clique_table_add(env, mip->cliques, 2, packing, CLIQUE_KIND_ROW, nullptr, nullptr), 0);
    ASSERT_EQ(mip_clique_table_rebuild(env, mip->cliques, mip->lower_bounds, mip->upper_bounds), 0);
  });
  ASSERT_EQ(p.status, 0);
  const ProbeFindings *f = prb_root_findings(p.mip);
  ASSERT_NE(f, nullptr);
  std::vector<int> order;
  for (int64_t e = 0; e < f->implication_count; ++e) {
    const int c = f->implications[e].source;
    if (c < b && (order.empty() || order.back() != c)) order.push_back(c);
  }
  ASSERT_EQ(order.size(), static_cast<size_t>(b));
  const auto in = [](int c, int lo, int hi) { return c >= lo && c <= hi; };
  for (int k = 0; k < b; ++k) {
    SCOPED_TRACE(k);
    if (k < 2) EXPECT_TRUE(in(order[k], 4, 5));
    else if (k < 4) EXPECT_TRUE(in(order[k], 6, 7));
    else EXPECT_TRUE(in(order[k], 0, 3));
  }
}

// --- repeatability ----------------------------------------------------------------------

struct Snapshot {
  std::vector<double> lb, ub;
  std::vector<ProbeImplication> impl;
  std::vector<int> cliques;
  int64_t links = 0, fixed = 0, tightened = 0, probed = 0;
  uint64_t work = 0;
  int status = 0;
};

Snapshot snap(const Probed &p) {
  Snapshot s;
  const int nm = p.n() + p.m();
  s.lb.assign(p.mip->lower_bounds, p.mip->lower_bounds + nm);
  s.ub.assign(p.mip->upper_bounds, p.mip->upper_bounds + nm);
  if (const ProbeFindings *f = prb_root_findings(p.mip)) {
    s.impl.assign(f->implications, f->implications + f->implication_count);
    s.cliques.assign(f->clique_literals, f->clique_literals + 2 * f->clique_count);
    s.links = f->link_count;
  }
  if (const ProbeRunResult *r = prb_root_result(p.mip)) {
    s.fixed = r->fixed;
    s.tightened = r->tightened;
    s.probed = r->probed;
    s.work = r->work;
  }
  s.status = p.status;
  return s;
}

void expect_same(const Snapshot &a, const Snapshot &b) {
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.lb, b.lb);
  EXPECT_EQ(a.ub, b.ub);
  ASSERT_EQ(a.impl.size(), b.impl.size());
  for (size_t k = 0; k < a.impl.size(); ++k) {
    EXPECT_EQ(a.impl[k].source, b.impl[k].source);
    EXPECT_EQ(a.impl[k].target, b.impl[k].target);
    EXPECT_EQ(a.impl[k].value, b.impl[k].value);
  }
  EXPECT_EQ(a.cliques, b.cliques);
  EXPECT_EQ(a.links, b.links);
  EXPECT_EQ(a.fixed, b.fixed);
  EXPECT_EQ(a.tightened, b.tightened);
  EXPECT_EQ(a.probed, b.probed);
  EXPECT_EQ(a.work, b.work);
}

TEST(ProbingRepeats, SameResultsAndWorkOnEveryRunAtEachWorkerCount) {
  for (uint32_t seed : {7u, 19u, 33u}) {
    const Spec s = generate(seed, 12, 2);
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads));
      Snapshot first;
      for (int run = 0; run < 4; ++run) {
        Probed p(s, threads);
        const Snapshot now = snap(p);
        if (run == 0) {
          first = now;
        } else {
          expect_same(first, now);
        }
      }
    }
  }
}

// The environment's counter receives the run's work, and nothing else moves
// the counter of another environment probing at the same time.
TEST(ProbingRepeats, RunWorkIsAddedToTheEnvironmentCounter) {
  const Spec s = generate(11, 12, 2);
  Probed p(s, 2);
  const ProbeRunResult *r = prb_root_result(p.mip);
  ASSERT_NE(r, nullptr);
  EXPECT_GT(r->work, 0u);
  EXPECT_EQ(r->threads, 2);
  // A second probing run adds its own work (and the few units of its turn
  // ring) to the environment's counter, and leaves the process-wide default
  // counter alone.
  WorkCounter *c = env_counter(E(p.env));
  ASSERT_NE(c, clk_get_default_counter());
  const uint64_t before = c->count;
  const uint64_t default_before = clk_get_default_counter()->count;
  int out = 0;
  ASSERT_EQ(prb_probe(E(p.env), L(p.lp), p.mip, nullptr, nullptr, 3, 0, 0, nullptr, &out), 0);
  const ProbeRunResult *r2 = prb_root_result(p.mip);
  ASSERT_EQ(r2->threads, 2);
  const uint64_t shift = static_cast<uint64_t>(c->shift & 63);
  EXPECT_GE(c->count - before, r2->work << shift);
  EXPECT_LE(c->count - before, (r2->work + 16) << shift);
  EXPECT_EQ(clk_get_default_counter()->count, default_before);
}

// Two environments probing with two workers each at the same time get what
// each gets alone, work counts included: nothing of one run is charged to a
// counter the other reads.
TEST(ProbingRepeats, TwoEnvironmentsProbingAtOnceDoNotDisturbEachOther) {
  const Spec a = generate(21, 12, 2), b = generate(22, 12, 2);
  Snapshot alone_a, alone_b;
  {
    Probed p(a, 2);
    alone_a = snap(p);
  }
  {
    Probed p(b, 2);
    alone_b = snap(p);
  }
  for (int round = 0; round < 3; ++round) {
    Snapshot got_a, got_b;
    std::thread ta([&] {
      Probed p(a, 2);
      got_a = snap(p);
    });
    std::thread tb([&] {
      Probed p(b, 2);
      got_b = snap(p);
    });
    ta.join();
    tb.join();
    expect_same(alone_a, got_a);
    expect_same(alone_b, got_b);
  }
}

// --- statistics ---------------------------------------------------------------------------

TEST(ProbingStatsTest, AddSubtractAssignAndLockedAccess) {
  vtest::TestEnv env;
  ProbingStats *a = nullptr, *b = nullptr;
  ASSERT_EQ(prb_stats_create(env, &a), 0);
  const int64_t v[7] = {1, 2, 3, 4, 5, 6, 7};
  prb_stats_add_locked(env, a, v);
  prb_stats_add_locked(env, a, v);
  ASSERT_EQ(prb_stats_copy(env, &b, a), 0);
  int64_t got[7];
  prb_stats_read_locked(env, b, got);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(got[k], 2 * v[k]);
  prb_stats_add(b, a);   // b = 4v
  prb_stats_subtract(a, b);   // b = 2v
  prb_stats_subtract(a, b);   // b = 0
  for (int k = 0; k < 7; ++k) EXPECT_EQ(b->counters[k], 0);
  prb_stats_assign(a, b);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(b->counters[k], 2 * v[k]);
  prb_stats_free(env, &a);
  prb_stats_free(env, &b);
  EXPECT_EQ(a, nullptr);
}

TEST(NodeProbingPlan, ParameterTable) {
  vtest::DenseModel m(1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, "L", {1});
  MipObject *mip = node_probe_mip(m, "BB");
  ASSERT_NE(mip, nullptr);
  struct Row {
    int preslvnd, level;
  };
  // Without history (f = 0, W = 0) the allowance is below the spent work plus
  // 1e7, so level 3 is not chosen: 0 does nothing, 2 probes at level 2.
  for (Row r : {Row{-1, -1}, Row{1, -1}, Row{3, 3}, Row{0, -1}, Row{2, 2}}) {
    VRNsetintparam(m.env, VRN_PARAM_PRESLVND, r.preslvnd);
    int level = 0;
    uint64_t budget = 7;
    prb_node_probe_plan(E(m.env), mip, &level, &budget);
    EXPECT_EQ(level, r.level) << "preslvnd " << r.preslvnd;
    EXPECT_EQ(budget, 0u);
  }
}

TEST(NodeProbing, DerivesChangesWithoutStoringStructure) {
  // x1 + x2 <= 1, x1 - x2 >= 0 over node bounds: x2 is 0 at every point.
  Spec s{"BBI", {0, 0, 0}, {1, 1, 4}, {{1, 1, 0}, {1, -1, 0}, {0, 2, 1}}, "LGL", {1, 0, 4}};
  vtest::DenseModel m(1, {1, 1, 1}, s.lb, s.ub, s.rows, s.sense, s.rhs);
  MipObject *mip = node_probe_mip(m, s.types.c_str());
  ASSERT_NE(mip, nullptr);
  const int cand[] = {0, 1};
  int infeasible = -1, count = 0;
  int cols[6];
  char senses[6];
  double vals[6];
  uint64_t work = 0;
  ASSERT_EQ(prb_node_probe_bounds(E(m.env), L(m.lp), mip, s.lb.data(), s.ub.data(), 2, cand, 0, &infeasible, &count,
                                  cols, senses, vals, &work),
            0);
  EXPECT_EQ(infeasible, 0);
  bool x2_fixed = false;
  for (int k = 0; k < count; ++k) x2_fixed |= cols[k] == 1 && senses[k] == 'U' && vals[k] == 0.0;
  EXPECT_TRUE(x2_fixed);
  EXPECT_GT(work, 0u);
  EXPECT_EQ(prb_root_findings(mip), nullptr);   // nothing stored
}

// Node probing puts its work on the environment's counter as it goes and polls
// the stop request before each probe, so a deterministic limit that falls in
// the middle of its candidates stops it there with the limit's status.  The
// chain x0 <= x1 <= ... <= x(n-1) makes every probe propagate along the whole
// chain (x_j = 1 raises every later column, x_j = 0 lowers every earlier one)
// and fixes nothing, so the probes, not the set-up, hold the work.
TEST(NodeProbing, StopsAtADeterministicLimitInsideTheCandidates) {
  const int n = 400;
  Spec s{std::string(n, 'B'), std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), {}, std::string(n - 1, 'L'),
         std::vector<double>(n - 1, 0.0)};
  for (int i = 0; i + 1 < n; ++i) {
    std::vector<double> row(n, 0.0);
    row[i] = 1;
    row[i + 1] = -1;
    s.rows.push_back(row);
  }
  std::vector<int> cand(n);
  for (int j = 0; j < n; ++j) cand[j] = j;
  struct Run {
    int status, probed, infeasible, count;
    double ticks;
  };
  // One node probe over all n candidates, under a deterministic limit of
  // `limit` ticks (1e75: none).
  auto probe = [&](double limit) {
    vtest::DenseModel m(1, std::vector<double>(n, 1.0), s.lb, s.ub, s.rows, s.sense, s.rhs);
    MipObject *mip = node_probe_mip(m, s.types.c_str());
    EXPECT_NE(mip, nullptr);
    if (!mip) return Run{-1, 0, -1, 0, 0.0};
    std::vector<int> cols(2 * n + 2);
    std::vector<char> senses(2 * n + 2);
    std::vector<double> vals(2 * n + 2);
    uint64_t work = 0;
    Run r{-1, 0, -1, 0, 0.0};
    const uint64_t c0 = env_counter(E(m.env))->count;
    if (limit < 1e75) {
      EXPECT_EQ(env_push_limits_with(E(m.env), 1e75, limit), 0);
    }
    r.status = prb_node_probe_bounds(E(m.env), L(m.lp), mip, s.lb.data(), s.ub.data(), n, cand.data(), 0,
                                     &r.infeasible, &r.count, cols.data(), senses.data(), vals.data(), &work, &r.probed);
    if (limit < 1e75) env_pop_limits(E(m.env));
    r.ticks = clk_ticks_from_units(env_counter(E(m.env))->count - c0);
    // Every unit the call counted reached the environment's counter.
    EXPECT_EQ(env_counter(E(m.env))->count - c0, work);
    return r;
  };
  const Run whole = probe(1e75);
  ASSERT_EQ(whole.status, 0);
  EXPECT_EQ(whole.probed, n);
  EXPECT_EQ(whole.infeasible, 0);
  EXPECT_EQ(whole.count, 0);   // both values of every column are feasible
  ASSERT_GT(whole.ticks, 4.0);
  for (double share : {0.25, 0.5, 0.75}) {
    SCOPED_TRACE(share);
    const Run cut = probe(share * whole.ticks);
    EXPECT_EQ(cut.status, 132);   // the deterministic limit, no incumbent
    EXPECT_GE(cut.ticks, share * whole.ticks);
    EXPECT_LT(cut.ticks, (share + 0.05) * whole.ticks);   // a probe of n is well below 5 %
    EXPECT_GT(cut.probed, 0);
    EXPECT_LT(cut.probed, n);
  }
  // A limit past the whole run changes nothing: the same probes, the same work.
  const Run loose = probe(2 * whole.ticks);
  EXPECT_EQ(loose.status, 0);
  EXPECT_EQ(loose.probed, n);
  EXPECT_EQ(loose.ticks, whole.ticks);
}

// What one node probe returns: its status, the changes, the verdict and the work.
struct NodeProbeResult {
  int status = -1, infeasible = -1, probed = -1;
  std::vector<int> cols;
  std::vector<char> senses;
  std::vector<double> vals;
  uint64_t work = 0;
  bool operator==(const NodeProbeResult &) const = default;
};

NodeProbeResult node_probe(Environment *env, vrnlp *lp, MipObject *mip, const std::vector<double> &lb,
                           const std::vector<double> &ub) {
  const int n = lp->data->ncols;
  std::vector<int> cand(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) cand[static_cast<size_t>(j)] = j;
  NodeProbeResult r;
  std::vector<int> cols(2 * static_cast<size_t>(n) + 2);
  std::vector<char> senses(cols.size());
  std::vector<double> vals(cols.size());
  int count = 0;
  r.status = prb_node_probe_bounds(env, lp, mip, lb.data(), ub.data(), n, cand.data(), 0, &r.infeasible, &count,
                                   cols.data(), senses.data(), vals.data(), &r.work, &r.probed);
  r.cols.assign(cols.begin(), cols.begin() + count);
  r.senses.assign(senses.begin(), senses.begin() + count);
  r.vals.assign(vals.begin(), vals.begin() + count);
  return r;
}

// Node probing keeps its data on the MIP object between calls.  After any
// input of that data changes (a matrix entry, a row side or sense, a column
// type, a global bound), a MIP object that probed before returns exactly what a
// twin that never probed returns: the same changes, verdict and work.  Each
// change alters the twin's result, so stale data would show.  The model:
// x0 + x1 <= 1, x0 - x1 >= 0, y + x0 <= 3 with x0, x1 binary and y in [0, 3]
// integer; probing fixes x1 to 0.
TEST(NodeProbing, KeptDataFollowsEveryInputItWasMadeFrom) {
  const Spec s{"BBI", {0, 0, 0}, {1, 1, 3}, {{1, 1, 0}, {1, -1, 0}, {1, 0, 1}}, "LGL", {1, 0, 3}};
  struct Case {
    const char *name;
    std::function<void(vrnlp *, MipObject *, std::vector<double> &ub)> change;
  };
  // The entry of column j in row i (the model stores every coefficient).
  auto entry = [](vrnlp *lp, int j, int i) -> double & {
    ProblemData *d = lp->data;
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e)
      if (d->matind[e] == i) return d->matval[e];
    ADD_FAILURE() << "no entry";
    return d->matval[0];
  };
  const Case cases[] = {
      {"matrix entry: x0 + x1 >= 0", [&](vrnlp *lp, MipObject *, std::vector<double> &) { entry(lp, 1, 1) = 1; }},
      {"right-hand side: x0 + x1 <= 2", [](vrnlp *lp, MipObject *, std::vector<double> &) { lp->data->rhs[0] = 2; }},
      {"sense: x0 - x1 <= 0", [](vrnlp *lp, MipObject *, std::vector<double> &) { lp->data->sense[1] = 'L'; }},
      {"column type: x1 continuous",
       [](vrnlp *lp, MipObject *mip, std::vector<double> &) {
         char *types = static_cast<char *>(mip->column_types.current);
         (types ? types : lp->data->ctype)[1] = 'C';
       }},
      {"global bound: y <= 2",
       [](vrnlp *, MipObject *mip, std::vector<double> &ub) {
         mip->upper_bounds[2] = 2;
         ub[2] = 2;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModelMip kept(s, {}, {}), twin(s, {}, {});
    ASSERT_NE(kept.mip, nullptr);
    ASSERT_NE(twin.mip, nullptr);
    std::vector<double> ub = s.ub;
    const NodeProbeResult first = node_probe(E(kept.env), L(kept.lp), kept.mip, s.lb, ub);
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(first.infeasible, 0);
    ASSERT_EQ(first.cols, std::vector<int>{1});   // x1 <= 0
    EXPECT_EQ(first.senses, std::vector<char>{'U'});
    // Nothing changed: the kept data gives the first result again.
    EXPECT_EQ(node_probe(E(kept.env), L(kept.lp), kept.mip, s.lb, ub), first);
    std::vector<double> twin_ub = s.ub;
    c.change(L(kept.lp), kept.mip, ub);
    c.change(L(twin.lp), twin.mip, twin_ub);
    const NodeProbeResult fresh = node_probe(E(twin.env), L(twin.lp), twin.mip, s.lb, twin_ub);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(node_probe(E(kept.env), L(kept.lp), kept.mip, s.lb, ub), fresh);
  }
}

// Once node probing has run on a MIP object, a further call over the same
// model allocates nothing: its data, view and lists are the ones kept.
TEST(NodeProbing, RepeatedCallsAllocateNothing) {
  const Spec s{"BBI", {0, 0, 0}, {1, 1, 3}, {{1, 1, 0}, {1, -1, 0}, {1, 0, 1}}, "LGL", {1, 0, 3}};
  ModelMip m(s, {}, {});
  ASSERT_NE(m.mip, nullptr);
  const NodeProbeResult first = node_probe(E(m.env), L(m.lp), m.mip, s.lb, s.ub);
  ASSERT_EQ(first.status, 0);
  for (int round = 0; round < 3; ++round) {
    std::vector<double> ub = s.ub;
    if (round == 1) ub[2] = 1;   // other node bounds: the same kept data serves
    vtest::CountingEnvAllocator counting(E(m.env));
    const NodeProbeResult again = node_probe(E(m.env), L(m.lp), m.mip, s.lb, ub);
    EXPECT_EQ(counting.blocks, 0) << "round " << round;
    EXPECT_EQ(again.status, 0);
    if (round != 1) {
      EXPECT_EQ(again, first);
    }
  }
}

// Node probing as the search calls it: over a node LP, with the search
// record's list of integer infeasibilities, its bound-change list, its watch
// graph over the row-clause pool and the MIP object's node-probing statistics.
// The model (c z y w q4..q14 r binary, g integer in [0, 3]):
//   c + z >= 1, c + y <= 1, y >= 1, z + w <= 1, z + q4 + ... + q14 <= 1,
//   q4 + ... + q14 + r >= 1 (a long covering row: a clause of the pool).
// Its only feasible setting of the binaries is y = z = r = 1 and the rest 0.
// Probing c: c = 1 breaks y >= 1, and c = 0 gives z = 1, which fixes every
// other binary but y.
constexpr int kC = 0, kZ = 1, kY = 2, kW = 3, kR = 15, kG = 16, kCols = 17;

Spec node_run_spec() {
  Spec s;
  s.types.assign(kCols, 'B');
  s.types[kG] = 'I';
  s.lb.assign(kCols, 0.0);
  s.ub.assign(kCols, 1.0);
  s.ub[kG] = 3;
  auto row = [&](std::initializer_list<int> cols, char sense, double rhs) {
    std::vector<double> a(kCols, 0.0);
    for (int j : cols) a[static_cast<size_t>(j)] = 1;
    s.rows.push_back(a);
    s.sense.push_back(sense);
    s.rhs.push_back(rhs);
  };
  row({kC, kZ}, 'G', 1);
  row({kC, kY}, 'L', 1);
  row({kY}, 'G', 1);
  row({kZ, kW}, 'L', 1);
  row({kZ, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 'L', 1);
  row({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, kR}, 'G', 1);
  return s;
}

// The feasible settings of the binaries (g left at 0), by enumeration.
std::vector<std::vector<double>> binary_points(const Spec &s) {
  std::vector<std::vector<double>> out;
  const int b = kCols - 1;
  for (uint32_t mask = 0; mask < (1u << b); ++mask) {
    std::vector<double> x(kCols, 0.0);
    for (int j = 0; j < b; ++j) x[static_cast<size_t>(j)] = (mask >> j) & 1u;
    if (feasible(s, x)) out.push_back(x);
  }
  return out;
}

struct NodeRun : ModelMip {
  MipSearchRecord *search = nullptr;
  vrnlp *node = nullptr;
  explicit NodeRun(const Spec &s) : ModelMip(s, {}, {}) {
    EXPECT_EQ(mip_setup_conflict_graph(E(env), L(lp), mip, nullptr), 0);
    EXPECT_EQ(mip_create_search_record(E(env), L(lp)), 0);
    EXPECT_EQ(mip_create_node_lp(E(env), L(lp)), 0);
    search = L(lp)->mip->search;
    node = L(lp)->relaxation_lp;
  }
  // The node LP's solution as the search record holds it, and the list of
  // its integer infeasibilities (columns: the node LP has no basis head).
  void solution(const std::vector<double> &x, const std::vector<int> &listed) {
    for (int j = 0; j < kCols; ++j) search->lp_x[j] = x[static_cast<size_t>(j)];
    search->fractional_count = static_cast<int32_t>(listed.size());
    for (size_t k = 0; k < listed.size(); ++k) search->fractional_index[k] = listed[k];
  }
  std::array<int64_t, 7> stats() {
    std::array<int64_t, 7> c{};
    prb_stats_read_locked(E(env), mip->probing_stats, c.data());
    return c;
  }
  // One call; *delta the statistics it added.
  int run(int level, uint64_t budget, int *count, std::array<int64_t, 7> *delta) {
    const std::array<int64_t, 7> before = stats();
    const int st = prb_node_probe_run(E(env), L(lp), node, mip, search, -1, level, budget, count);
    const std::array<int64_t, 7> after = stats();
    for (int k = 0; k < 7; ++k) (*delta)[static_cast<size_t>(k)] = after[static_cast<size_t>(k)] - before[static_cast<size_t>(k)];
    return st;
  }
  double node_bound(int j, bool upper) {
    double v = 0;
    auto *p = reinterpret_cast<VRNLPptr>(node);
    EXPECT_EQ(upper ? VRNgetub(env, p, &v, j, j) : VRNgetlb(env, p, &v, j, j), 0);
    return v;
  }
};

// The node LP solution of the tests: the feasible point with c fractional.
std::vector<double> node_point() {
  std::vector<double> x(kCols, 0.0);
  x[kY] = x[kZ] = x[kR] = 1;
  x[kC] = 0.5;
  return x;
}

// The candidates are the binaries of the search record's list, not what a
// scan of the LP values finds: an LP value the list does not name is not
// probed, a listed binary is, and a listed integer column is not.
TEST(NodeProbeRun, CandidatesAreTheListedBinaries) {
  const Spec s = node_run_spec();
  struct Case {
    const char *name;
    std::vector<int> listed;
    bool c_fractional;
    int64_t probed;
  };
  const Case cases[] = {
      {"c listed, its value integral", {kC}, false, 1},
      {"nothing listed, c fractional", {}, true, 0},
      {"only the integer column listed", {kG}, true, 0},
      {"y, which the node fixes, listed, then c", {kY, kC}, true, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    NodeRun r(s);
    ASSERT_NE(r.mip, nullptr);
    ASSERT_NE(r.search, nullptr);
    std::vector<double> x = node_point();
    if (!k.c_fractional) x[kC] = 0;
    r.solution(x, k.listed);
    int count = -1;
    std::array<int64_t, 7> d{};
    ASSERT_EQ(r.run(2, 0, &count, &d), 0);
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[1], k.probed);
    EXPECT_EQ(count > 0, k.probed > 0);
  }
}

// Every change a probe returns joins the node, also one that an earlier change
// of the same probe already implied in the probe's view: probing c returns c
// at 0 and every binary but y at its only feasible value, and all of them
// reach the bound-change list and the node LP.  Each holds at every feasible
// point.
TEST(NodeProbeRun, EveryReturnedChangeJoinsTheNode) {
  const Spec s = node_run_spec();
  const auto points = binary_points(s);
  ASSERT_EQ(points.size(), 1u);
  const std::vector<double> &opt = points[0];
  NodeRun r(s);
  ASSERT_NE(r.search, nullptr);
  r.solution(node_point(), {kC});
  const int32_t before = r.search->changes->count;
  int count = -1;
  std::array<int64_t, 7> d{};
  ASSERT_EQ(r.run(2, 0, &count, &d), 0);
  EXPECT_EQ(count, kCols - 2);   // every binary but y
  ASSERT_EQ(r.search->changes->count - before, count);
  std::vector<int> seen(kCols, 0);
  for (int32_t k = before; k < r.search->changes->count; ++k) {
    const int j = r.search->changes->column[k];
    const char sense = r.search->changes->sense[k];
    const double v = r.search->changes->value[k];
    ++seen[static_cast<size_t>(j)];
    for (const auto &x : points) {
      if (sense == 'L') EXPECT_LE(v, x[static_cast<size_t>(j)]) << j;
      else EXPECT_GE(v, x[static_cast<size_t>(j)]) << j;
    }
  }
  for (int j = 0; j < kCols; ++j) {
    const bool expected = j != kY && j != kG;
    EXPECT_EQ(seen[static_cast<size_t>(j)], expected ? 1 : 0) << j;
    if (!expected) continue;
    EXPECT_EQ(r.node_bound(j, false), opt[static_cast<size_t>(j)]) << j;
    EXPECT_EQ(r.node_bound(j, true), opt[static_cast<size_t>(j)]) << j;
  }
  // c at 0 cuts off its LP value 0.5; the other changes agree with the LP point.
  EXPECT_EQ(d[5], 1);
  EXPECT_EQ(d[2], count - 1);
}

// The budget counts the work from the start of the call: a budget the set-up
// alone exceeds lets no probe start; without one the same node is probed.
TEST(NodeProbeRun, BudgetCountsFromTheStartOfTheCall) {
  const Spec s = node_run_spec();
  for (uint64_t budget : {uint64_t{1}, uint64_t{0}}) {
    SCOPED_TRACE(budget);
    NodeRun r(s);
    ASSERT_NE(r.search, nullptr);
    r.solution(node_point(), {kC});
    int count = -1;
    std::array<int64_t, 7> d{};
    ASSERT_EQ(r.run(3, budget, &count, &d), 0);
    EXPECT_EQ(d[0], 1);
    EXPECT_GE(d[6], 1);
    if (budget == 1) {
      EXPECT_EQ(d[1], 0);
      EXPECT_EQ(count, 0);
    } else {
      EXPECT_GT(d[1], 0);
      EXPECT_GT(count, 0);
    }
  }
}

// The candidate selection charges three units per listed entry and, at level
// 3, two per column scanned; everything else of twin calls is the same work.
// The node fixes every binary but c at its feasible value, so level 3 adds no
// candidate, and the listed integer column is no candidate.
TEST(NodeProbeRun, CandidateSelectionCharges) {
  const Spec s = node_run_spec();
  const auto points = binary_points(s);
  ASSERT_EQ(points.size(), 1u);
  auto work = [&](int level, const std::vector<int> &listed, uint64_t *shifted) {
    NodeRun r(s);
    EXPECT_NE(r.search, nullptr);
    if (!r.search) return int64_t{-1};
    for (int j = 0; j < kCols; ++j) {
      if (j == kC || j == kG) continue;
      const double v = points[0][static_cast<size_t>(j)];
      EXPECT_EQ(mip_set_lower_bound(E(r.env), r.node, j, v), 0);
      EXPECT_EQ(mip_set_upper_bound(E(r.env), r.node, j, v), 0);
    }
    r.solution(node_point(), listed);
    int count = -1;
    std::array<int64_t, 7> d{};
    EXPECT_EQ(r.run(level, 0, &count, &d), 0);
    EXPECT_EQ(d[1], 1);   // c only
    *shifted = uint64_t{1} << (env_counter(E(r.env))->shift & 63);
    return d[6];
  };
  uint64_t unit = 0;
  const int64_t base = work(2, {kC}, &unit);
  ASSERT_GT(base, 0);
  EXPECT_EQ(work(2, {kC, kG}, &unit) - base, static_cast<int64_t>(3 * unit));
  EXPECT_EQ(work(2, {kG, kC, kG}, &unit) - base, static_cast<int64_t>(6 * unit));
  EXPECT_EQ(work(3, {kC}, &unit) - base, static_cast<int64_t>(2 * kCols * unit));
}

// The changes reach the search record's watch graph over the row-clause pool:
// the graph is told of them (the covering clause, whose q literals probing
// makes false, is queued for examination) and keeps the node's final bounds.
TEST(NodeProbeRun, ChangesReachTheConflictGraph) {
  const Spec s = node_run_spec();
  const auto points = binary_points(s);
  ASSERT_EQ(points.size(), 1u);
  NodeRun r(s);
  ASSERT_NE(r.search, nullptr);
  const ConflictPool *pool = mip_row_clause_pool(r.mip);
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(pool->nclauses, 1);
  ASSERT_EQ(mip_refresh_search_conflict_graph(E(r.env), r.mip, r.search), 0);
  ConflictGraph *graph = r.search->clique_graph;
  ASSERT_NE(graph, nullptr);
  // The clause is watched, as the first clause pass of the search leaves it.
  {
    std::vector<int> items(2 * kCols), marks(2 * kCols, 0);
    IndexQueue events{};
    mip_queue_init(&events, 2 * kCols, items.data(), marks.data(), env_counter(E(r.env)));
    std::vector<double> lo = s.lb, up = s.ub;
    int inf = -1, units = -1;
    ASSERT_EQ(mip_conflict_propagate(E(r.env), mip_row_clause_pool(r.mip), graph, &events, lo.data(), up.data(), &inf,
                                     &units),
              0);
    ASSERT_EQ(inf, 0);
    ASSERT_EQ(units, 0);
  }
  ASSERT_GT(mip_conflict_graph_watched_count(graph), 0);
  // The graph has seen the node's bounds and has nothing queued.
  mip_conflict_graph_store_bounds(graph, s.lb.data(), s.ub.data(), env_counter(E(r.env)));
  mip_conflict_graph_clear_queue(graph, env_counter(E(r.env)));
  ASSERT_EQ(graph->queue.count, 0);
  r.solution(node_point(), {kC});
  int count = -1;
  std::array<int64_t, 7> d{};
  ASSERT_EQ(r.run(2, 0, &count, &d), 0);
  ASSERT_GT(count, 0);
  ASSERT_EQ(r.search->clique_graph, graph);
  EXPECT_GT(graph->queue.count, 0);
  // Probing fixes every binary but y, which the MIP object's global bounds
  // fix (its row holds it alone); g keeps its bounds.
  for (int j = 0; j < kCols; ++j) {
    const bool fixed = j != kY && j != kG;
    const double v = points[0][static_cast<size_t>(j)];
    EXPECT_EQ(graph->seen_lower[j], fixed ? v : r.mip->lower_bounds[j]) << j;
    EXPECT_EQ(graph->seen_upper[j], fixed ? v : r.mip->upper_bounds[j]) << j;
  }
}

}  // namespace

namespace {

// The lines of root preparation on a model that probing changes: x1 = 1
// breaks x0 - x1 >= 0 through x0 + x1 + x2 <= 1 (a fixing), and the <= row
// at its loose end (all zero) breaks the >= row (an equality).
struct LinesModel : ModelMip {
  LinesModel(int display, int cliques)
      : ModelMip({"BBB", {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}, {1, 1, 1}, {1, -1, 0}}, "LGG", {1, 1, 0}}, {},
                 {{VRN_PARAM_MIPDISPLAY, display}, {VRN_PARAM_CLIQUES, cliques}}) {}
};

}  // namespace

TEST(ProbingLines, FixingsSensesTimeAndCliqueMembers) {
  {
    // A problem the engine derived (the original is another one) may change
    // senses; the clique passes are off so that probing finds both.
    LinesModel m(1, -1);
    vtest::DenseModel other(1, {1}, {0}, {1}, {{1}}, "L", {1});
    MipRootPrepCounts c{};
    ASSERT_EQ(mip_prepare_root(E(m.env), L(m.lp), L(other.lp), m.mip, &c), 0);
    const std::string &out = m.out.text;
    EXPECT_NE(out.find("Probing fixed 1 vars, tightened 0 bounds.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Probing changed sense of 1 constraints.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Probing time = "), std::string::npos) << out;
    EXPECT_EQ(out.find("Clique table members"), std::string::npos) << out;
    EXPECT_EQ(m.mip->upper_bounds[1], 0.0);
  }
  {
    // The user's own problem keeps its senses: no sense line, the slack bound is 0.
    LinesModel m(1, -1);
    ASSERT_EQ(mip_prepare_root(E(m.env), L(m.lp), L(m.lp), m.mip, nullptr), 0);
    EXPECT_EQ(m.out.text.find("Probing changed sense"), std::string::npos) << m.out.text;
    EXPECT_EQ(m.mip->upper_bounds[3 + 0], 0.0);
  }
  for (int display : {1, 2}) {
    // With the clique passes: the member count at display 2 only.
    LinesModel m(display, 0);
    MipRootPrepCounts c{};
    ASSERT_EQ(mip_prepare_root(E(m.env), L(m.lp), L(m.lp), m.mip, &c), 0);
    ASSERT_NE(m.mip->cliques, nullptr);
    const long long members = mip_clique_total_members(m.mip->cliques);
    ASSERT_GT(members, 0);
    const std::string line = "Clique table members: " + std::to_string(members) + ".\n";
    EXPECT_EQ(m.out.text.find(line) != std::string::npos, display == 2) << m.out.text;
  }
  {
    // No binary with bounds [0, 1]: no line at all.
    ModelMip m({"IC", {0, 0}, {3, 1}, {{1, 1}}, "L", {2}}, {}, {{VRN_PARAM_MIPDISPLAY, 1}});
    int count = -1;
    ASSERT_EQ(prb_probe(E(m.env), L(m.lp), m.mip, nullptr, nullptr, 3, 0, 1, nullptr, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(m.out.text.find("Probing"), std::string::npos) << m.out.text;
  }
  {
    // Display 0: nothing.
    LinesModel m(0, 0);
    ASSERT_EQ(mip_prepare_root(E(m.env), L(m.lp), L(m.lp), m.mip, nullptr), 0);
    EXPECT_EQ(m.out.text.find("Probing"), std::string::npos) << m.out.text;
  }
}

namespace {

// A generated model (see generate) with, for some seeds, a GUB structure: five
// binaries of which exactly one is 1 fix the first general column (1 to 4)
// through an equality row.
Spec generate_with_links(uint32_t seed, int binaries) {
  Spec s = generate(seed, binaries, 2);
  if (seed % 3 == 0 && binaries >= 6) {
    std::mt19937 rng(seed * 7u + 1u);
    const int n = static_cast<int>(s.types.size());
    const int y = binaries;   // the first column after the binaries
    s.types[y] = 'I';
    s.ub[y] = 4;
    std::vector<double> pick(n, 0.0), link(n, 0.0);
    for (int k = 0; k < 5; ++k) pick[k] = 1.0;
    s.rows.push_back(pick);
    s.sense.push_back('E');
    s.rhs.push_back(1.0);
    for (int k = 0; k < 5; ++k) link[k] = -static_cast<double>(1 + rng() % 4);
    link[y] = 1.0;
    s.rows.push_back(link);
    s.sense.push_back('E');
    s.rhs.push_back(0.0);
  }
  return s;
}

// The value of a node of the implication store at x: a column, or a row's slack.
double node_value(const Spec &s, int n, int v, const std::vector<double> &x) {
  if (v < n) return x[v];
  const int r = v - n;
  const double a = activity(s, r, x);
  return s.sense[r] == 'G' ? a - s.rhs[r] : s.sense[r] == 'L' ? s.rhs[r] - a : 0.0;
}

// The first conclusion of root preparation (beyond probing's own) that fails
// at x: row slack bounds, the clique table, the implication store, the links.
std::string structure_violated(Environment *env, const Spec &s, MipObject *mip, int n, const std::vector<double> &x) {
  const int m = static_cast<int>(s.rows.size());
  for (int r = 0; r < m; ++r) {
    const double slack = node_value(s, n, n + r, x);
    if (slack < mip->lower_bounds[n + r] - 1e-6 || slack > mip->upper_bounds[n + r] + 1e-6)
      return "slack bound of row " + std::to_string(r);
  }
  const std::string why = miptest::structure_failing(mip, x, [&](int v) { return node_value(s, n, v, x); }, 1e-9);
  if (!why.empty()) return why;
  if (AffineLinkForest *f = mip->link_forest)
    for (int j = 0; j < n; ++j) {
      double scale = 0, offset = 0;
      const int r = mip_link_forest_resolve(env, f, j, &scale, &offset);
      if (r < 0 || r == j || r >= n) continue;
      if (std::fabs(x[j] - (scale * x[r] + offset)) > 1e-6) return "link of column " + std::to_string(j);
    }
  return "";
}

// A model prepared for root preparation and node probing, with primal
// reductions only: every feasible point, not only an optimal one, stays.
struct Prepared : ModelMip {
  explicit Prepared(const Spec &s) : ModelMip(s, {}, {{VRN_PARAM_MIPDISPLAY, 0}, {VRN_PARAM_REDUCE, 1}}) {}
};

}  // namespace

// Root preparation over generated models (clique passes, GUB links, row
// implications, probing through all of them, cover probing): every bound,
// slack bound, clique, implication, link and probing conclusion holds at
// every feasible point, and a model it closes has none.
TEST(RootPreparationBruteForce, EveryConclusionHoldsAtEveryFeasiblePoint) {
  int closed = 0, fixed = 0, with_links = 0;
  for (uint32_t seed = 1; seed <= 90; ++seed) {
    const int binaries = 6 + static_cast<int>(seed % 7);
    const Spec s = generate_with_links(seed, binaries);
    Prepared p(s);
    vtest::DenseModel other(1, {1}, {0}, {1}, {{1}}, "L", {1});   // senses may change
    MipRootPrepCounts c{};
    const int st = mip_prepare_root(E(p.env), L(p.lp), L(other.lp), p.mip, &c);
    ASSERT_TRUE(st == 0 || st == 101 || st == 103) << "seed " << seed << " status " << st;
    const int n = static_cast<int>(s.types.size());
    with_links += c.gub_links > 0;
    fixed += static_cast<int>(c.probing_fixed + c.probing_tightened);
    int points = 0;
    for_each_point(s, [&](const std::vector<double> &x) {
      if (!feasible(s, x)) return;
      ++points;
      if (st) return;
      for (int j = 0; j < n; ++j)
        ASSERT_TRUE(x[j] >= p.mip->lower_bounds[j] - 1e-6 && x[j] <= p.mip->upper_bounds[j] + 1e-6)
            << "seed " << seed << " bound of column " << j;
      ASSERT_EQ(structure_violated(E(p.env), s, p.mip, n, x), "") << "seed " << seed;
      // Probing's findings, through the checker of the probing tests.
      ASSERT_EQ(violated(s, p.mip, x), "") << "seed " << seed;
    });
    if (st) {
      EXPECT_EQ(points, 0) << "seed " << seed << ": closed with a feasible point";
      ++closed;
    }
  }
  EXPECT_GT(fixed, 20);
  EXPECT_GT(with_links, 3);
}

// Node probing over random node bounds: every change it returns holds at every
// feasible point inside those bounds, and bounds it proves infeasible hold no
// feasible point.
TEST(NodeProbingBruteForce, ChangesHoldInsideTheNodeBounds) {
  int changes = 0, infeasible_nodes = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    const int binaries = 6 + static_cast<int>(seed % 7);
    const Spec s = generate_with_links(seed, binaries);
    Prepared p(s);
    if (mip_prepare_root(E(p.env), L(p.lp), L(p.lp), p.mip, nullptr) != 0) continue;
    const int n = static_cast<int>(s.types.size());
    std::mt19937 rng(seed + 1000u);
    for (int node = 0; node < 8; ++node) {
      std::vector<double> lb(p.mip->lower_bounds, p.mip->lower_bounds + n),
          ub(p.mip->upper_bounds, p.mip->upper_bounds + n);
      for (int k = 0; k < 1 + node % 4; ++k) {
        const int j = static_cast<int>(rng() % static_cast<uint32_t>(binaries));
        if (rng() % 2) lb[j] = std::max(lb[j], ub[j]);
        else ub[j] = std::min(ub[j], lb[j]);
      }
      std::vector<int> cand;
      for (int j = 0; j < binaries; ++j) cand.push_back(j);
      int infeasible = -1, count = 0;
      std::vector<int> cols(2 * n + 2);
      std::vector<char> senses(2 * n + 2);
      std::vector<double> vals(2 * n + 2);
      uint64_t work = 0;
      ASSERT_EQ(prb_node_probe_bounds(E(p.env), L(p.lp), p.mip, lb.data(), ub.data(), static_cast<int>(cand.size()),
                                      cand.data(), 0, &infeasible, &count, cols.data(), senses.data(), vals.data(),
                                      &work),
                0);
      changes += count;
      int points = 0;
      for_each_point(s, [&](const std::vector<double> &x) {
        for (int j = 0; j < n; ++j)
          if (x[j] < lb[j] - 1e-9 || x[j] > ub[j] + 1e-9) return;
        if (!feasible(s, x)) return;
        ++points;
        for (int k = 0; k < count; ++k) {
          const int j = cols[k];
          ASSERT_TRUE(senses[k] == 'L' ? x[j] >= vals[k] - 1e-6 : x[j] <= vals[k] + 1e-6)
              << "seed " << seed << " node " << node << " change " << k;
        }
      });
      if (infeasible) {
        EXPECT_EQ(points, 0) << "seed " << seed << " node " << node;
        ++infeasible_nodes;
      }
    }
  }
  EXPECT_GT(changes, 50);
  EXPECT_GT(infeasible_nodes, 3);
}

// Probing that proves no better solution exists through the objective row
// closes the run: 101 with an incumbent, 103 with only a cutoff from the
// parameter (no point at all below it).
TEST(ProbingCrafted, ObjectiveRowClosesWith101Or103) {
  // min x0 + x1 with x0 + x1 >= 1: every point costs at least 1.
  const Spec s{"BB", {0, 0}, {1, 1}, {{1, 1}}, "G", {1}};
  for (bool incumbent : {true, false}) {
    SCOPED_TRACE(incumbent ? "incumbent of value 1" : "cutoff 0.5");
    Probed p(s, 1, 1, 3, [&](Environment *env, vrnlp *lp, MipObject *mip) {
      if (!incumbent) {
        VRNsetdblparam(reinterpret_cast<VRNENVptr>(env), VRN_PARAM_CUTUP, 0.5);
        mip_incumbent_free(env, &mip->incumbent);
        ASSERT_EQ(mip_incumbent_create(env, lp, &mip->incumbent), 0);
      }
      mip_incumbent_set_objective_step(mip->incumbent, 1.0, 0.0);
      if (incumbent) {
        const double x[2] = {1, 0};
        const double cutoff = mip_cutoff_for_objective(env, mip->incumbent, 0, 1.0);
        ASSERT_LT(cutoff, 1.0);
        mip_incumbent_store_record(env, mip->incumbent->current, 2, 0, 0, 0, 1.0, cutoff, 0, 0, x, 0, 0, nullptr, 0,
                                   nullptr, nullptr);
        ASSERT_TRUE(mip_incumbent_exists(mip->incumbent, nullptr));
      }
    });
    EXPECT_EQ(p.status, incumbent ? 101 : 103);
  }
}

namespace {
std::vector<int> g_profile_phases;
int record_phase(Environment *, int phase, void *) {
  g_profile_phases.push_back(phase);
  return 0;
}
}  // namespace

// The profiling callback sees a probing run begin (8) and end (9).
TEST(ProbingCrafted, ProfilingCallbackSeesTheRun) {
  g_profile_phases.clear();
  Probed p({"BB", {0, 0}, {1, 1}, {{1, 1}, {1, -1}}, "LG", {1, 0}}, 1, 1, 3, [](Environment *env, vrnlp *, MipObject *) {
    ASSERT_EQ(env_set_prof_callback(env, reinterpret_cast<CallbackFn>(&record_phase), nullptr), 0);
  });
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(g_profile_phases, (std::vector<int>{8, 9}));
}

// Root preparation makes the implication store before the rows fill it: with
// probing off, y <= 5x still gives x = 0 => y <= 0 (before, the rows found no
// store unless probing had made one, and gave nothing).
TEST(RootPreparation, RowImplicationsWithoutProbing) {
  ModelMip m({"BC", {0, 0}, {1, 10}, {{-5, 1}}, "L", {0}}, {}, {{VRN_PARAM_MIPDISPLAY, 0}, {VRN_PARAM_PROBE, -1}});
  m.mip->probe_level = -1;
  ASSERT_EQ(mip_prepare_root(E(m.env), L(m.lp), L(m.lp), m.mip, nullptr), 0);
  const auto *store = static_cast<const ImplicationStore *>(m.mip->implications.current);
  ASSERT_NE(store, nullptr);
  bool found = false;
  for (int64_t e = 0; e < store->count; ++e)
    found |= store->source[e] == 0 && store->source_value[e] == 0 && store->target[e] == 1 && store->sense[e] == 'U' &&
             store->bound[e] <= 1e-9;
  EXPECT_TRUE(found);
}

// Probing over symmetry orbits: the group detected under the MIP object's
// bounds, then (in some cases) upper bounds fixed as later root steps do,
// then the probe over every integer column (mode 0) or over those
// fractional in an LP point (mode 1); the bounds it leaves keep a point at
// the optimum of the model under the fixings (minimise the cost, the column
// sum by default), both found by enumeration.
TEST(OrbitProbing, RaisedBoundsKeepAnOptimalPoint) {
  struct Case {
    const char *what;
    Spec spec;
    std::vector<double> obj;
    bool changes;                                   // whether the probe must move a bound
    std::vector<double> x;                          // mode 1 with this point; mode 0 when empty
    std::vector<std::pair<int, double>> fix_upper;  // upper bounds set after the detection
  } cases[] = {
      {"three binaries, one of them at 1", {"BBB", {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}, {1, 1, 1}}, "GL", {1, 3}}, {}, true},
      {"three binaries, all at 0 possible", {"BBB", {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}, {1, 1, 1}}, "GL", {0, 2}}, {}, false},
      {"three integers summing to 5", {"III", {0, 0, 0}, {3, 3, 3}, {{1, 1, 1}, {1, 1, 1}}, "GL", {5, 9}}, {}, true},
      {"no symmetry: costs differ", {"BBB", {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}, {1, 1, 1}}, "GL", {1, 3}}, {1, 2, 3},
       false},
      {"mode 1, fractional point", {"BBB", {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}, {1, 1, 1}}, "GL", {1, 3}}, {}, true,
       {1.0 / 3, 1.0 / 3, 1.0 / 3}},
      {"mode 1, integral point", {"BBB", {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}, {1, 1, 1}}, "GL", {1, 3}}, {}, false,
       {0, 0, 1}},
      // Two copies of a + b >= 1 (a costs 2, b 1), detected alike; then the
      // second b is fixed at 0, so the second a must be 1 while the first
      // copy keeps b = 1: the copies are no longer exchangeable, and raising
      // the first a would lose the optimum 3.
      {"copies told apart by a later fixing", {"BBBB", {0, 0, 0, 0}, {1, 1, 1, 1}, {{1, 1, 0, 0}, {0, 0, 1, 1}}, "GG",
                                               {1, 1}},
       {2, 1, 2, 1}, false, {}, {{3, 0.0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ModelMip m(c.spec, c.obj, {{VRN_PARAM_MIPDISPLAY, 0}});
    const int n = static_cast<int>(c.spec.types.size());
    ASSERT_EQ(sym_detect_symmetry(E(m.env), L(m.lp), m.mip, 0), 0);
    for (const auto &[j, u] : c.fix_upper) m.mip->upper_bounds[j] = u;
    const std::vector<double> lb0(m.mip->lower_bounds, m.mip->lower_bounds + n);
    const std::vector<double> ub0(m.mip->upper_bounds, m.mip->upper_bounds + n);
    int count = -1;
    ASSERT_EQ(prb_orbit_probe(E(m.env), L(m.lp), m.mip, nullptr, c.x.empty() ? nullptr : c.x.data(),
                              c.x.empty() ? 0 : 1, nullptr, &count),
              0);
    bool moved = false;
    for (int j = 0; j < n; ++j) {
      EXPECT_GE(m.mip->lower_bounds[j], lb0[j]);
      EXPECT_EQ(m.mip->upper_bounds[j], ub0[j]);
      moved |= m.mip->lower_bounds[j] != lb0[j];
    }
    EXPECT_EQ(moved, c.changes);
    EXPECT_EQ(count > 0, c.changes);
    const std::vector<double> cost = c.obj.empty() ? std::vector<double>(n, 1.0) : c.obj;
    double best = 1e30, best_probed = 1e30;
    for_each_point(c.spec, [&](const std::vector<double> &x) {
      if (!feasible(c.spec, x)) return;
      double z = 0;
      bool inside = true;
      bool fixed_out = false;
      for (int j = 0; j < n; ++j) {
        z += cost[j] * x[j];
        inside = inside && x[j] >= m.mip->lower_bounds[j] - 1e-9;
        fixed_out = fixed_out || x[j] > ub0[j] + 1e-9;
      }
      if (fixed_out) return;
      best = std::min(best, z);
      if (inside) best_probed = std::min(best_probed, z);
    });
    EXPECT_EQ(best_probed, best);
  }
}

// The root cut loop's sixth round: a group is looked for only when the
// problem holds none, under the MIP object's bounds as the rounds left them
// (bounds fixed alike can make columns exchangeable), and only at the
// symmetry levels that search; every exchange of the group found keeps the
// bounds of every position.
TEST(RootSymmetry, SixthRoundLooksForTheGroupOfTheBoundsAsTheyStand) {
  struct Case {
    const char *what;
    std::vector<double> ub;            // upper bounds of the model
    std::vector<double> fixed_ub;      // the MIP object's upper bounds at the sixth round
    int level;                         // VRN_PARAM_SYMMETRY
    bool held;                         // a group is detected before the round
    bool found;                        // whether the round finds one
  } cases[] = {
      {"bounds made alike", {3, 2, 1}, {1, 1, 1}, -1, false, true},
      {"bounds still apart", {3, 2, 1}, {3, 2, 1}, -1, false, false},
      {"a group held already", {1, 1, 1}, {1, 1, 1}, -1, true, false},
      {"symmetry off", {3, 2, 1}, {1, 1, 1}, 0, false, false},
      {"pattern finder level", {3, 2, 1}, {1, 1, 1}, 2, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Spec spec{"III", {0, 0, 0}, c.ub, {{1, 1, 1}, {1, 1, 1}}, "GL", {1, 3}};
    ModelMip m(spec, {}, {{VRN_PARAM_MIPDISPLAY, 0}, {VRN_PARAM_SYMMETRY, c.level}});
    if (c.held) {
      ASSERT_EQ(sym_detect_symmetry(E(m.env), L(m.lp), m.mip, 0), 0);
    }
    for (int j = 0; j < 3; ++j) m.mip->upper_bounds[j] = c.fixed_ub[j];
    int64_t fixed = -1;
    const SymmetryGroup *found = nullptr;
    ASSERT_EQ(sym_round_symmetry(E(m.env), L(m.lp), L(m.lp), m.mip, nullptr, &fixed, &found), 0);
    EXPECT_EQ(found != nullptr, c.found);
    EXPECT_EQ(fixed, 0);
    if (!found) continue;
    EXPECT_EQ(found, L(m.lp)->mip->symmetry.current);
    for (int p = 0; p < found->pattern_count; ++p) {
      const int len = found->pattern_row_length[p];
      const int32_t *e = found->entries + found->pattern_start[p];
      for (int r = 1; r < found->pattern_rows[p]; ++r)
        for (int k = 0; k < len; ++k) {
          const int a = e[k], b = e[r * len + k];
          EXPECT_EQ(m.mip->lower_bounds[a], m.mip->lower_bounds[b]);
          EXPECT_EQ(m.mip->upper_bounds[a], m.mip->upper_bounds[b]);
        }
    }
  }
}

// The orbit probe's work reaches the environment's counter before each stop
// poll, so a deterministic limit inside its loop stops it with the limit's
// status and its bounds untouched.  Blocks x(2i) + x(2i+1) >= 1, the block's
// two columns costing i + 1: each block is an orbit of two, both at 0 is
// infeasible, so every block raises one bound and recomputes the bound keys
// of all columns and rows (the raises, not the set-up, hold the work).
TEST(OrbitProbing, StopsAtADeterministicLimitInsideTheLoop) {
  const int k = 400, n = 2 * k;
  Spec s{std::string(n, 'B'), std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), {}, std::string(k, 'G'),
         std::vector<double>(k, 1.0)};
  std::vector<double> obj(n);
  for (int i = 0; i < k; ++i) {
    std::vector<double> row(n, 0.0);
    row[2 * i] = row[2 * i + 1] = 1;
    s.rows.push_back(row);
    obj[2 * i] = obj[2 * i + 1] = i + 1;
  }
  struct Run {
    int status, count, raised;
    double ticks;
  };
  auto probe = [&](double limit) {
    ModelMip m(s, obj, {{VRN_PARAM_MIPDISPLAY, 0}});
    Run r{-1, -1, 0, 0.0};
    EXPECT_EQ(sym_detect_symmetry(E(m.env), L(m.lp), m.mip, 0), 0);
    const uint64_t c0 = env_counter(E(m.env))->count;
    if (limit < 1e75) {
      EXPECT_EQ(env_push_limits_with(E(m.env), 1e75, limit), 0);
    }
    r.status = prb_orbit_probe(E(m.env), L(m.lp), m.mip, nullptr, nullptr, 0, nullptr, &r.count);
    if (limit < 1e75) env_pop_limits(E(m.env));
    r.ticks = clk_ticks_from_units(env_counter(E(m.env))->count - c0);
    for (int j = 0; j < n; ++j) r.raised += m.mip->lower_bounds[j] > 0.5 ? 1 : 0;
    return r;
  };
  const Run whole = probe(1e75);
  ASSERT_EQ(whole.status, 0);
  EXPECT_EQ(whole.raised, k);   // one column of every block
  ASSERT_GT(whole.ticks, 0.5);
  for (double share : {0.3, 0.6}) {
    SCOPED_TRACE(share);
    const Run cut = probe(share * whole.ticks);
    EXPECT_EQ(cut.status, 132);
    EXPECT_GE(cut.ticks, share * whole.ticks);
    EXPECT_LT(cut.ticks, (share + 0.05) * whole.ticks);
    EXPECT_EQ(cut.raised, 0);   // a stopped probe hands no bound over
  }
}

// Without a group nothing is probed.
TEST(OrbitProbing, NothingWithoutAGroup) {
  ModelMip m({"BBB", {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}, {1, 1, 1}}, "GL", {1, 3}}, {}, {{VRN_PARAM_MIPDISPLAY, 0}});
  int count = -1;
  EXPECT_EQ(prb_orbit_probe(E(m.env), L(m.lp), m.mip, nullptr, nullptr, 0, nullptr, &count), 0);
  EXPECT_EQ(count, 0);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(m.mip->lower_bounds[j], 0.0);
}
