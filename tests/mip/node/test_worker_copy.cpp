// Worker copies of a mixed-integer problem: the clone log (never through a
// planted link), the worker copy of the node relaxation problem with its
// holder, the worker MIP object by its flag word, the solution clone of the
// strong-branching tasks and the SOS store copy.  A copy solves to the master's
// values, its writes never reach the master, freeing in any order leaves no
// block of the environment's allocator behind, and several workers copy and
// solve at once (the program also runs under ThreadSanitizer).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mip/branch/variable_select.h"
#include "mip/records/best_bound.h"
#include "mip/structure/cliques.h"
#include "mip/structure/dominance.h"
#include "mip/structure/implications.h"
#include "mip/records/incumbent.h"
#include "mip/node/node_lp.h"
#include "mip/records/object.h"
#include "mip/tree/pack.h"
#include "mip/records/pseudocosts.h"
#include "mip/records/search_record.h"
#include "mip/records/node_work.h"
#include "mip/structure/locks.h"
#include "mip/node/worker_copy.h"
#include "lpopt/lpopt.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "runtime/clone_environments.h"
#include "runtime/param.h"
#include "test_support.h"
#include "tracking.h"
#include "virnolib.h"

namespace {

using vtest::Tracked;

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }
VRNLPptr P(vrnlp *lp) { return reinterpret_cast<VRNLPptr>(lp); }

// ---------------------------------------------------------------------------
// A small mixed-integer problem whose coefficients span six orders of
// magnitude (so that its node relaxation is scaled when solved), prepared as
// the root leaves it for the workers: MIP object with its search structures,
// search record, packing layout and node relaxation problem (solved).

struct Master {
  vtest::DenseModel model;
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
  vrnlp *node = nullptr;
  double objective = 0;
  std::vector<double> x;

  Master()
      : model(1, {-3, -2, -4, -1, -5, 1}, {0, 0, 0, 0, 0, 0}, {4, 10, 1, 8, 1, 20},
              {{1000, 2000, 500, 0, 1000, -1000},
               {0.001, 0.003, 0, 0.002, 0.001, 0},
               {1, 1, 1, 1, 1, 1},
               {2, 0, 3, 1, 0, 1}},
              "LLGL", {7000, 0.015, 1, 12}) {
    env = E(model.env);
    lp = L(model.lp);
    EXPECT_EQ(VRNsetintparam(model.env, VRN_PARAM_SIMDISPLAY, 0), 0);
    EXPECT_EQ(VRNcopyctype(model.env, model.lp, "IICIBC"), 0);
    if (!lp->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(env, lp), 0);
    }
    EXPECT_EQ(mip_prepare_mip_object(env, lp, 0, 0, nullptr), 0);
    EXPECT_EQ(mip_setup_search_structures(env, lp, object()), 0);
    EXPECT_EQ(mip_create_search_record(env, lp), 0);
    EXPECT_EQ(mip_create_node_pack_layout(env, lp), 0);
    EXPECT_EQ(mip_build_node_pack_layout(env, lp, lp->mip->pack_layout), 0);
    EXPECT_EQ(mip_create_node_lp(env, lp), 0);
    node = lp->relaxation_lp;
    EXPECT_NE(node, nullptr);
    EXPECT_EQ(VRNsetintparam(model.env, VRN_PARAM_LPMETHOD, VRN_ALG_DUAL), 0);
    EXPECT_EQ(VRNlpopt(model.env, P(node)), 0);
    EXPECT_EQ(VRNgetstat(model.env, P(node)), VRN_STAT_OPTIMAL);
    EXPECT_EQ(VRNgetobjval(model.env, P(node), &objective), 0);
    x.assign(6, 0.0);
    EXPECT_EQ(VRNgetx(model.env, P(node), x.data(), 0, 5), 0);
  }
  MipObject *object() const { return lp->mip->mip_object; }
};

// Solves a problem of a clone environment with the dual simplex; its objective
// and values through the internal queries.
void solve_in(Environment *clone, vrnlp *copy, double *objective, std::vector<double> *x) {
  ASSERT_EQ(opt_dual_internal(clone, copy, nullptr), 0);
  ASSERT_EQ(copy->solnstat, VRN_STAT_OPTIMAL);
  int stat = 0;
  x->assign(static_cast<size_t>(copy->data->ncols), 0.0);
  ASSERT_EQ(lp_get_solution(clone, copy, &stat, objective, x->data(), nullptr, nullptr, nullptr), 0);
}

void expect_same_solution(double obj_a, const std::vector<double> &a, double obj_b, const std::vector<double> &b) {
  EXPECT_NEAR(obj_a, obj_b, 1e-9 * (1 + std::fabs(obj_a)));
  ASSERT_EQ(a.size(), b.size());
  for (size_t j = 0; j < a.size(); ++j) EXPECT_NEAR(a[j], b[j], 1e-9 * (1 + std::fabs(a[j]))) << "column " << j;
}

// ---------------------------------------------------------------------------
// Worker copy of the node relaxation problem

TEST(WorkerCopy, SolvesItsNodeLpToTheMastersValuesAndKeepsItsWritesToItself) {
  Master m;
  ASSERT_TRUE(lp_is_scaled(m.node)) << "the fixture is meant to exercise a scaled node problem";
  ASSERT_EQ(brn_create_clones(m.env, 2), 0);
  Environment *clone = m.env->clones[1];
  vrnlp *copy = nullptr;
  MipHolder *h = nullptr;
  ASSERT_EQ(brn_create_worker_copy(m.env, m.lp, clone, &copy, &h, 1, 0), 0);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(copy, m.node);
  EXPECT_EQ(copy->self, copy);
  EXPECT_EQ(copy->probtype, m.node->probtype);
  EXPECT_EQ(copy->data->ncols, m.node->data->ncols);
  EXPECT_EQ(copy->data->nrows, m.node->data->nrows);
  EXPECT_TRUE(lp_is_scaled(copy));
  EXPECT_NE(copy->data->colscale, m.node->data->colscale);
  // Its own link: no MIP object, the master's column types shared.
  const auto *link = static_cast<const NodeMipLink *>(copy->mip_aux);
  const auto *master_link = static_cast<const NodeMipLink *>(m.node->mip_aux);
  ASSERT_NE(link, nullptr);
  ASSERT_NE(master_link, nullptr);
  EXPECT_NE(link, master_link);
  EXPECT_EQ(link->state, -1);
  EXPECT_EQ(link->mip_object, nullptr);
  EXPECT_EQ(link->ctypes, master_link->ctypes);
  EXPECT_EQ(link->column_count, copy->data->ncols);

  double objective = 0;
  std::vector<double> x;
  solve_in(clone, copy, &objective, &x);
  expect_same_solution(m.objective, m.x, objective, x);

  // A bound changed in the copy reaches neither the master's node problem nor
  // its solution.
  const int j = 4;
  const double zero = 0;
  ASSERT_EQ(lp_chg_bounds(clone, copy, 1, &j, "U", &zero), 0);
  double changed = 0;
  std::vector<double> y;
  solve_in(clone, copy, &changed, &y);
  EXPECT_NEAR(y[j], 0.0, 1e-12);
  double ub = -1;
  ASSERT_EQ(VRNgetub(m.model.env, P(m.node), &ub, j, j), 0);
  EXPECT_EQ(ub, 1.0);
  EXPECT_EQ(m.node->solnstat, VRN_STAT_OPTIMAL);
  double again = 0;
  ASSERT_EQ(VRNgetobjval(m.model.env, P(m.node), &again), 0);
  EXPECT_EQ(again, m.objective);

  // The holder's search record and layout: the master's values in arrays of
  // their own.
  const MipSearchRecord *ms = m.lp->mip->search;
  MipSearchRecord *ws = h->search;
  ASSERT_NE(ws, nullptr);
  EXPECT_NE(ws, ms);
  EXPECT_EQ(h->thread_count, m.lp->mip->thread_count);
  EXPECT_EQ(ws->column_count, ms->column_count);
  EXPECT_EQ(ws->integrality_tolerance, ms->integrality_tolerance);
  EXPECT_EQ(ws->node_limit, ms->node_limit);
  EXPECT_EQ(ws->variable_select, ms->variable_select);
  EXPECT_EQ(ws->max_special_count, ms->max_special_count);
  ASSERT_NE(ws->reduced_cost_max, nullptr);
  EXPECT_NE(ws->reduced_cost_max, ms->reduced_cost_max);
  for (int k = 0; k < ms->column_count; ++k) EXPECT_EQ(ws->reduced_cost_max[k], ms->reduced_cost_max[k]);
  EXPECT_NE(ws->changes, ms->changes);
  EXPECT_EQ(ws->local_cuts, nullptr);
  EXPECT_EQ(ws->index_map, nullptr);
  EXPECT_EQ(ws->current_node, nullptr);
  EXPECT_EQ(ws->value_104, -1e75);
  ASSERT_NE(ws->temp_arrays, nullptr);
  EXPECT_EQ(ws->temp_arrays->rows, m.node->data->nrows);
  EXPECT_EQ(ws->temp_arrays->columns, m.node->data->ncols_ext);
  EXPECT_EQ(ws->pack_layout, h->pack_layout);
  ws->lp_x[0] = 12345.0;
  ws->reduced_cost_max[0] = 777.0;
  EXPECT_NE(ms->lp_x[0], 12345.0);
  EXPECT_NE(ms->reduced_cost_max[0], 777.0);
  const NodePackLayout *ml = m.lp->mip->pack_layout;
  const NodePackLayout *wl = h->pack_layout;
  ASSERT_NE(wl, nullptr);
  EXPECT_NE(wl, ml);
  EXPECT_EQ(wl->column_count, ml->column_count);
  EXPECT_EQ(wl->index_bits, ml->index_bits);
  EXPECT_EQ(wl->scratch_capacity, 0);
  EXPECT_NE(wl->column_order, ml->column_order);
  for (int k = 0; k < ml->column_count; ++k) {
    EXPECT_EQ(wl->column_order[k], ml->column_order[k]);
    EXPECT_EQ(wl->column_position[k], ml->column_position[k]);
  }
  for (int k = 0; k <= ml->class_count; ++k) EXPECT_EQ(wl->class_start[k], ml->class_start[k]);
  EXPECT_NE(wl->changes, nullptr);
  EXPECT_NE(wl->changes, ml->changes);

  brn_free_worker_holder(clone, &h, copy->data->ncols_ext);
  EXPECT_EQ(h, nullptr);
  lp_free_problem(clone, &copy);
  brn_free_clones(m.env);
}

// An allocator in front of an environment's that fills every block it hands
// out with the byte 0x7f (each double reads about 1.4e306), so that a read of
// an entry nobody wrote shows as that value instead of whatever the heap held.
struct PoisonAllocator {
  Allocator base;
  Allocator *inner;
  Environment *env;
  explicit PoisonAllocator(Environment *e) : inner(e->allocator), env(e) {
    base = Allocator{&base, alloc, calloc, aligned, realloc, release, {0}};
    env->allocator = &base;
  }
  ~PoisonAllocator() { env->allocator = inner; }
  static Allocator *in(Allocator *a) { return reinterpret_cast<PoisonAllocator *>(a)->inner; }
  static void *alloc(Allocator *a, size_t n) {
    void *p = in(a)->alloc(in(a)->self, n);
    if (p) std::memset(p, 0x7f, n);
    return p;
  }
  static void *calloc(Allocator *a, size_t c, size_t s) { return in(a)->calloc(in(a)->self, c, s); }
  static void *aligned(Allocator *a, size_t al, size_t n) {
    void *p = in(a)->aligned_alloc(in(a)->self, al, n);
    if (p) std::memset(p, 0x7f, n);
    return p;
  }
  static void *realloc(Allocator *a, void *b, size_t n) { return in(a)->realloc(in(a)->self, b, n); }
  static void release(Allocator *a, void *b) { in(a)->free(in(a)->self, b); }
};

// The strong-branching record of the search (per column: stamp, node of the
// entry, last down and up values per unit) is defined in every entry when the
// record is made, and a worker's copy takes it over whole: the reliability
// test, which reads the stamp of a column whose node entry matches, then
// answers alike in the master and in the worker.  Fresh blocks are filled
// with a pattern, so that an entry left unwritten shows.
TEST(WorkerCopy, TheStrongBranchingRecordIsDefinedAndGoesOverWhole) {
  vtest::DenseModel model(1, std::vector<double>(6, 1.0), std::vector<double>(6, 0.0), std::vector<double>(6, 1.0),
                          {std::vector<double>(6, 1.0)}, "G", {2});
  Environment *env = E(model.env);
  vrnlp *lp = L(model.lp);
  ASSERT_EQ(VRNcopyctype(model.env, model.lp, "BBBBBB"), 0);
  if (!lp->mip) {
    ASSERT_EQ(mip_reset_problem_mip_data(env, lp), 0);
  }
  PoisonAllocator poison(env);
  ASSERT_EQ(mip_create_search_record(env, lp), 0);
  MipSearchRecord *s = lp->mip->search;
  ASSERT_NE(s, nullptr);
  const int n = 6;
  for (int j = 0; j < n; ++j) {
    EXPECT_EQ(s->column_work[j], 0.0) << j;
    EXPECT_EQ(s->reduced_cost_max[j], -1.0) << j;
    EXPECT_EQ(s->column_work_b[j], 0.0) << j;
    EXPECT_EQ(s->column_work_c[j], 0.0) << j;
  }
  PseudocostTable *table = nullptr;
  ASSERT_EQ(brn_create_pseudocosts(env, &table, lp), 0);
  // A trial on column 2 at this node, stamped with node 0.
  brn_update_pseudocost(env, table, s, 2, 0, 1, 3.0, -0.5, 0, 0);
  ASSERT_EQ(s->reduced_cost_max[2], static_cast<double>(s->node_counter));
  ASSERT_EQ(s->column_work[2], 0.0);
  MipSearchRecord *w = nullptr;
  ASSERT_EQ(brn_copy_search_record(env, s, &w), 0);
  ASSERT_NE(w, nullptr);
  for (int j = 0; j < n; ++j) {
    EXPECT_EQ(w->column_work[j], s->column_work[j]) << j;
    EXPECT_EQ(w->reduced_cost_max[j], s->reduced_cost_max[j]) << j;
  }
  // Dynamic reliability: at node 500 the stamp of node 0 is too old to count
  // the trial, so column 2 (one down observation) is unreliable in both.
  s->branch_reliability = w->branch_reliability = -2;
  for (int j = 0; j < n; ++j) {
    EXPECT_FALSE(brn_pseudocost_reliable(table, s, 500, 8, j)) << j;
    EXPECT_FALSE(brn_pseudocost_reliable(table, w, 500, 8, j)) << j;
  }
  mip_free_search_record(env, &w, n);
  brn_free_pseudocosts(env, &table);
}

TEST(WorkerCopy, RefusesAProblemWithoutNodeProblemOrSearchRecord) {
  Master m;
  ASSERT_EQ(brn_create_clones(m.env, 1), 0);
  Environment *clone = m.env->clones[0];
  vrnlp *copy = reinterpret_cast<vrnlp *>(&m);
  MipHolder *h = reinterpret_cast<MipHolder *>(&m);
  EXPECT_EQ(brn_create_worker_copy(m.env, nullptr, clone, &copy, &h, 0, 0), VRNERR_NO_PROBLEM);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(h, nullptr);
  MipSearchRecord *search = m.lp->mip->search;
  m.lp->mip->search = nullptr;
  EXPECT_EQ(brn_create_worker_copy(m.env, m.lp, clone, &copy, &h, 0, 0), VRNERR_NULL_POINTER);
  m.lp->mip->search = search;
  vrnlp *node = m.lp->relaxation_lp;
  m.lp->relaxation_lp = nullptr;
  EXPECT_EQ(brn_create_worker_copy(m.env, m.lp, clone, &copy, &h, 0, 0), VRNERR_NO_PROBLEM);
  m.lp->relaxation_lp = node;
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(h, nullptr);
  brn_free_clones(m.env);
}

// Every allocation of the copy may fail: the copy then reports 1001 and leaves
// no block behind; once memory suffices it succeeds.
TEST(WorkerCopy, AnAllocationFailureLeavesNothingBehind) {
  Master m;
  bool succeeded = false;
  for (int budget = 0; budget < 400 && !succeeded; ++budget) {
    ASSERT_EQ(brn_create_clones(m.env, 1), 0);
    Environment *clone = m.env->clones[0];
    {
      Tracked t(m.env);
      t.tracker.budget = budget;
      vrnlp *copy = nullptr;
      MipHolder *h = nullptr;
      const int st = brn_create_worker_copy(m.env, m.lp, clone, &copy, &h, 0, 0);
      t.tracker.budget = -1;
      if (st == 0) {
        succeeded = true;
        brn_free_worker_holder(clone, &h, copy->data->ncols_ext);
        lp_free_problem(clone, &copy);
      } else {
        EXPECT_EQ(st, VRNERR_NO_MEMORY) << "budget " << budget;
        EXPECT_EQ(copy, nullptr);
        EXPECT_EQ(h, nullptr);
      }
      EXPECT_EQ(t.tracker.outstanding(), 0u) << "budget " << budget;
    }
    brn_free_clones(m.env);
  }
  EXPECT_TRUE(succeeded);
}

// ---------------------------------------------------------------------------
// Clone logs

using TempDir = vtest::TempDir;

std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string &path) {
  struct stat sb;
  return lstat(path.c_str(), &sb) == 0;
}

TEST(CloneLog, OpensByTheSettingAndAppendsWithTheHeader) {
  struct Case {
    const char *name;
    int clonelog;
    bool parent_log;
    bool opened;
  };
  const Case cases[] = {
      {"automatic without parent log", 0, false, false},
      {"automatic with parent log", 0, true, true},
      {"always", 1, false, true},
      {"never", -1, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vtest::TestEnv env;
    TempDir dir;
    std::snprintf(env->lp_params->workdir, sizeof env->lp_params->workdir, "%s", dir.path.c_str());
    env->lp_params->clonelog = c.clonelog;
    FILE *parent_log = c.parent_log ? std::fopen(dir.file("parent.log").c_str(), "w") : nullptr;
    if (c.parent_log) {
      ASSERT_NE(parent_log, nullptr);
      ASSERT_EQ(msg_set_log_file(env, parent_log), 0);
    }
    ASSERT_EQ(brn_create_clones(env, 3), 0);
    ASSERT_EQ(brn_open_clone_log(env, env->clones[2], "tiny", 2, 1), 0);
    EXPECT_EQ(env->clones[2]->lp_params->log_file != nullptr, c.opened);
    brn_free_clones(env);
    if (c.parent_log) {
      ASSERT_EQ(msg_set_log_file(env, nullptr), 0);
      std::fclose(parent_log);
    }
    const std::string log = dir.file("clone2.log");
    ASSERT_EQ(exists(log), c.opened);
    if (!c.opened) continue;
    struct stat sb;
    ASSERT_EQ(stat(log.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    const std::string text = read_file(log);
    EXPECT_EQ(text.rfind("\nLog for 'tiny' Clone_2 (V", 0), 0u) << text;
  }
}

TEST(CloneLog, AppendsToAnEarlierLogAndLeavesTheHeaderOutWhenAsked) {
  vtest::TestEnv env;
  TempDir dir;
  std::snprintf(env->lp_params->workdir, sizeof env->lp_params->workdir, "%s", dir.path.c_str());
  env->lp_params->clonelog = 1;
  {
    std::ofstream earlier(dir.file("clone0.log"));
    earlier << "earlier run\n";
  }
  ASSERT_EQ(brn_create_clones(env, 1), 0);
  ASSERT_EQ(brn_open_clone_log(env, env->clones[0], "m", 0, 0), 0);
  ASSERT_NE(env->clones[0]->lp_params->log_file, nullptr);
  brn_free_clones(env);
  EXPECT_EQ(read_file(dir.file("clone0.log")), "earlier run\n");
}

// A symbolic link, a FIFO or a directory planted where the clone log goes is
// never opened (nor followed): the clone runs without a log and the link's
// target stays as it was.
TEST(CloneLog, NeverOpensAPlantedLinkOrAnythingButARegularFile) {
  vtest::TestEnv env;
  TempDir dir;
  std::snprintf(env->lp_params->workdir, sizeof env->lp_params->workdir, "%s", dir.path.c_str());
  env->lp_params->clonelog = 1;
  const std::string target = dir.file("victim");
  {
    std::ofstream v(target);
    v << "keep\n";
  }
  ASSERT_EQ(symlink(target.c_str(), dir.file("clone0.log").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("absent").c_str(), dir.file("clone1.log").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("clone2.log").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.file("clone3.log").c_str(), 0700), 0);
  ASSERT_EQ(brn_create_clones(env, 4), 0);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(brn_open_clone_log(env, env->clones[k], "m", k, 1), 0);
    EXPECT_EQ(env->clones[k]->lp_params->log_file, nullptr);
  }
  brn_free_clones(env);
  EXPECT_EQ(read_file(target), "keep\n");
  EXPECT_FALSE(exists(dir.file("absent")));
}

// The worker copy opens the log of its index, and after a restart of the
// search appends without a new header.
TEST(CloneLog, TheWorkerCopyOpensItAndARestartAddsNoHeader) {
  Master m;
  TempDir dir;
  std::snprintf(m.env->lp_params->workdir, sizeof m.env->lp_params->workdir, "%s", dir.path.c_str());
  m.env->lp_params->clonelog = 1;
  for (int run = 0; run < 2; ++run) {
    m.object()->summary.restart_count = run;
    ASSERT_EQ(brn_create_clones(m.env, 2), 0);
    vrnlp *copy = nullptr;
    MipHolder *h = nullptr;
    ASSERT_EQ(brn_create_worker_copy(m.env, m.lp, m.env->clones[1], &copy, &h, 1, 1), 0);
    brn_free_worker_holder(m.env->clones[1], &h, copy->data->ncols_ext);
    lp_free_problem(m.env->clones[1], &copy);
    brn_free_clones(m.env);
  }
  const std::string text = read_file(dir.file("clone1.log"));
  size_t headers = 0;
  for (size_t at = text.find("Log for 'tiny' Clone_1"); at != std::string::npos;
       at = text.find("Log for 'tiny' Clone_1", at + 1))
    ++headers;
  EXPECT_EQ(headers, 1u) << text;
}

// ---------------------------------------------------------------------------
// Solution clone and basis copy

TEST(SolutionClone, ResolvesFromTheCopiedBasisToTheSameOptimum) {
  vtest::DenseModel model(1, {-3, -2, -4, -1}, {0, 0, 0, 0}, {4, 10, 1, 8},
                          {{1000, 2000, 500, 0}, {0.001, 0.003, 0, 0.002}, {1, 1, 1, 1}}, "LLG", {7000, 0.015, 1});
  ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_SIMDISPLAY, 0), 0);
  ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_LPMETHOD, VRN_ALG_DUAL), 0);
  ASSERT_EQ(VRNlpopt(model.env, model.lp), 0);
  double objective = 0;
  ASSERT_EQ(VRNgetobjval(model.env, model.lp, &objective), 0);
  std::vector<double> x(4);
  ASSERT_EQ(VRNgetx(model.env, model.lp, x.data(), 0, 3), 0);
  Environment *env = E(model.env);
  ASSERT_EQ(brn_create_clones(env, 1), 0);
  Environment *clone = env->clones[0];
  vrnlp *copy = nullptr;
  ASSERT_EQ(brn_create_solution_clone(clone, L(model.lp), &copy), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->solnstat, VRN_STAT_OPTIMAL);
  // The copied basis is optimal: the solve makes no pivot.
  EXPECT_EQ(copy->solinfo->itcnt, 0);
  double again = 0;
  std::vector<double> y(4);
  int stat = 0;
  ASSERT_EQ(lp_get_solution(clone, copy, &stat, &again, y.data(), nullptr, nullptr, nullptr), 0);
  expect_same_solution(objective, x, again, y);
  // The source keeps its own records.
  EXPECT_NE(copy->solinfo, L(model.lp)->solinfo);
  EXPECT_EQ(L(model.lp)->solnstat, VRN_STAT_OPTIMAL);
  lp_free_problem(clone, &copy);
  // An invalid problem is refused and leaves the slot empty.
  EXPECT_EQ(brn_create_solution_clone(clone, nullptr, &copy), VRNERR_NO_PROBLEM);
  EXPECT_EQ(copy, nullptr);
  brn_free_clones(env);
}

TEST(SolutionClone, TheBasisCopyCarriesStatusesAndHead) {
  vtest::DenseModel model(1, {1, 2, 3}, {0, 0, 0}, {5, 5, 5}, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, "GGE", {2, 3, 4});
  ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_SIMDISPLAY, 0), 0);
  ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_LPMETHOD, VRN_ALG_DUAL), 0);
  ASSERT_EQ(VRNlpopt(model.env, model.lp), 0);
  Environment *env = E(model.env);
  vrnlp *src = L(model.lp);
  int st = 0;
  vrnlp *copy = lp_clone_problem(env, src, &st);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(brn_copy_lp_basis_solution(env, src, copy), 0);
  ASSERT_NE(copy->solinfo, nullptr);
  EXPECT_TRUE(lp_has_lp_simplex_solution(copy));
  EXPECT_EQ(copy->solinfo->method, 2);
  for (int i = 0; i < src->data->nrows; ++i) EXPECT_EQ(copy->solinfo->head[i], src->solinfo->head[i]);
  for (int j = 0; j < src->data->nlogical_end; ++j) EXPECT_EQ(copy->solinfo->cstat[j], src->solinfo->cstat[j]);
  // A problem without simplex solution gives nothing.
  vrnlp *other = lp_clone_problem(env, src, &st);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(brn_copy_lp_basis_solution(env, other, copy), 0);
  lp_free_problem(env, &other);
  lp_free_problem(env, &copy);
}

// ---------------------------------------------------------------------------
// Worker MIP objects

// Slot numbers (0-based, memory order) of the slots the tests fill.
constexpr int kRowClasses = 0, kRowClassCounts = 1, kConflictRowValues = 2, kGubRowValues = 3,
              kColumnGroups = 9, kCoverSep = 11, kRcfix = 12, kDominance = 13, kImplications = 15,
              kColumnTypes = 26, kExtendedTypes = 27, kSlotCount = 34;

SharedArraySlot *slot(MipObject *mip, int k) { return &mip->row_classes + k; }

// The master as the workers find it, with further slots filled (arrays of the
// sizes their producers make), a clique table, an implication store and three
// start vectors.
struct WorkerMaster : Master {
  WorkerMaster() {
    MipObject *mip = object();
    const int n = mip->slack_base, rows = mip->row_count;
    auto ints = [&](int count, int32_t v) {
      auto *a = mem_alloc_n<int32_t>(env, count);
      for (int k = 0; k < count; ++k) a[k] = v + k;
      return a;
    };
    auto doubles = [&](int count, double v) {
      auto *a = mem_alloc_n<double>(env, count);
      for (int k = 0; k < count; ++k) a[k] = v + k;
      return a;
    };
    // A dominance record as its producer lays it out: header, counts and
    // list pointers in one block, one block per list (column 0 dominates 1).
    auto dominance = [&](int columns) {
      const size_t head = (sizeof(DominanceRecord) + 7) & ~size_t(7), counts = (4 * size_t(columns) + 7) & ~size_t(7);
      auto *block = static_cast<unsigned char *>(mem_calloc(env->allocator, 1, head + counts + 8 * size_t(columns)));
      auto *r = reinterpret_cast<DominanceRecord *>(block);
      r->columns = columns;
      r->counts = reinterpret_cast<int32_t *>(block + head);
      r->lists = reinterpret_cast<int32_t **>(block + head + counts);
      r->counts[0] = 1;
      r->lists[0] = ints(1, 1);
      return r;
    };
    mip_set_row_classes(env, mip, ints(rows, 1));
    mip_set_row_class_counts(env, mip, ints(16, 0));
    mip_set_conflict_row_values(env, mip, doubles(rows, 0.5));
    mip_set_gub_row_values(env, mip, doubles(rows, 1.5));
    mip_set_column_group_index(env, mip, ints(n, -1));
    mip_set_rcfix_data(env, mip, ints(4, 9));
    mip_set_dominance_data(env, mip, dominance(n));
    mip_set_cover_sep_data(env, mip, nullptr);
    EXPECT_EQ(mip_setup_implications(env, mip, rows, n), 0);
    EXPECT_EQ(mip_clique_table_create(env, &mip->cliques, n, 1, nullptr), 0);
    const int32_t literals[] = {4, 2};
    EXPECT_EQ(mip_clique_table_add(env, mip->cliques, 2, literals, CLIQUE_KIND_ROW, nullptr, nullptr), 0);
    mip->start_vectors = static_cast<double **>(mem_calloc(env->allocator, 4, sizeof(double *)));
    mip->start_vectors[0] = doubles(n, 1);
    mip->start_vectors[2] = doubles(n, 2);
    mip->start_vectors[3] = doubles(n, 3);
    mip->start_vector_count = 4;
    mip->start_vector_flag = 5;
    VariableLocks *locks = nullptr;
    EXPECT_EQ(mip_build_variable_locks(env, &locks, lp), 0);
    mip_set_variable_locks(env, mip, locks);
    EXPECT_EQ(brn_create_pseudocosts(env, &mip->pseudocosts, lp), 0);
    // Every other model row moved into the lazy set by the root.
    mip->lazy_moved_rows = mem_alloc_n<char>(env, std::max(rows, 1));
    mip->lazy_moved_list = mem_alloc_n<int32_t>(env, std::max(rows, 1));
    for (int i = 0; i < rows; ++i) {
      mip->lazy_moved_rows[i] = static_cast<char>(i % 2);
      if (i % 2) mip->lazy_moved_list[mip->lazy_moved_count++] = i;
    }
    mip->counters[0] = 41;
    mip->summary.carried_nodes = 17;
    mip->weights[0] = 0.25;
  }
  std::vector<int> borrowers() {
    std::vector<int> b;
    for (int k = 0; k < kSlotCount; ++k) b.push_back(slot(object(), k)->borrowers);
    return b;
  }
};

TEST(WorkerObject, BorrowsCopiesOrLeavesEachItemByTheFlags) {
  struct Case {
    unsigned flags;
    bool priv, cuts, empty_cliques;
    int implications;  // 0 new empty store, 1 borrowed, 2 copied
  };
  const Case cases[] = {
      {16, false, true, false, 1},  // branch-and-cut worker
      {0, false, true, false, 2},   // heuristic beside the root LP
      {1, true, true, false, 2},    // parallel-root worker
      {3, true, false, false, 2},   // parallel-root worker without cuts
      {15, true, false, true, 0},   // synchronisation of parallel-root workers
      {24, false, true, false, 0},  // an empty store wins over sharing
  };
  WorkerMaster m;
  MipObject *master = m.object();
  ASSERT_NE(master->row_cuts, nullptr);
  ASSERT_NE(master->incumbent, nullptr);
  ASSERT_NE(master->best_bound, nullptr);
  ASSERT_NE(master->root_bounds, nullptr);
  ASSERT_NE(master->variable_locks.current, nullptr);
  ASSERT_NE(master->implications.current, nullptr);
  const std::vector<int> before = m.borrowers();
  ASSERT_EQ(brn_create_clones(m.env, 1), 0);
  Environment *clone = m.env->clones[0];
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    int st = -1;
    MipObject *copy = mip_clone_mip_object(clone, m.node, master, c.flags, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(copy, nullptr);
    for (int k = 0; k < kSlotCount; ++k) {
      SCOPED_TRACE(k);
      SharedArraySlot *ms = slot(master, k), *cs = slot(copy, k);
      EXPECT_EQ(cs->owned, cs->current);
      if (!ms->current) {
        EXPECT_EQ(cs->current, nullptr);
        continue;
      }
      if (k == kImplications) {
        EXPECT_NE(cs->current, nullptr);
        EXPECT_EQ(cs->owner != nullptr, c.implications == 1);
        EXPECT_EQ(cs->current == ms->current, c.implications == 1);
        if (c.implications == 0) {
          EXPECT_EQ(static_cast<const ImplicationStore *>(cs->current)->count, 0);
        }
        continue;
      }
      // A private copy leaves the separator, reduced-cost fixing and dominance
      // items (no copy routine) empty.
      const bool left_empty = c.priv && k >= kCoverSep - 1 && k <= kDominance;
      if (left_empty) {
        EXPECT_EQ(cs->current, nullptr);
      } else if (c.priv) {
        EXPECT_EQ(cs->owner, nullptr);
        EXPECT_NE(cs->current, nullptr);
        EXPECT_NE(cs->current, ms->current);
      } else {
        EXPECT_EQ(cs->owner, ms);
        EXPECT_EQ(cs->current, ms->current);
      }
    }
    for (int k : {kRowClasses, kRowClassCounts, kConflictRowValues, kGubRowValues, kColumnGroups, kRcfix, kDominance,
                  kColumnTypes, kExtendedTypes})
      EXPECT_NE(slot(master, k)->current, nullptr) << "slot " << k << " is filled in the fixture";
    // Cut switches and stores.
    if (c.cuts) {
      EXPECT_EQ(copy->cut_switches.covers, master->cut_switches.covers);
      EXPECT_EQ(copy->cut_switches.local_implied_fraction, master->cut_switches.local_implied_fraction);
      EXPECT_NE(copy->row_cuts, nullptr);
      EXPECT_NE(copy->row_cuts, master->row_cuts);
      // The record of the rows moved into the lazy set goes with the lazy set.
      ASSERT_NE(copy->lazy_moved_rows, nullptr);
      EXPECT_NE(copy->lazy_moved_rows, master->lazy_moved_rows);
      EXPECT_EQ(std::memcmp(copy->lazy_moved_rows, master->lazy_moved_rows, static_cast<size_t>(master->row_count)),
                0);
      // So does the list of their indices.
      ASSERT_NE(copy->lazy_moved_list, nullptr);
      EXPECT_NE(copy->lazy_moved_list, master->lazy_moved_list);
      ASSERT_EQ(copy->lazy_moved_count, master->lazy_moved_count);
      ASSERT_GT(master->lazy_moved_count, 0);
      for (int k = 0; k < master->lazy_moved_count; ++k) EXPECT_EQ(copy->lazy_moved_list[k], master->lazy_moved_list[k]);
    } else {
      EXPECT_EQ(copy->cut_switches.covers, -1);
      EXPECT_EQ(copy->cut_switches.mir_cuts, -1);
      EXPECT_EQ(copy->cut_switches.gomory_cuts, -1);
      EXPECT_EQ(copy->cut_switches.cover_mir_mode, -1);
      EXPECT_EQ(copy->cut_switches.local_implied_fraction, 1.0);
      EXPECT_EQ(copy->row_cuts, nullptr);
      EXPECT_EQ(copy->transformed_cuts, nullptr);
      EXPECT_EQ(copy->cut_set_1, nullptr);
      EXPECT_EQ(copy->lazy_moved_rows, nullptr);
      EXPECT_EQ(copy->lazy_moved_list, nullptr);
      EXPECT_EQ(copy->lazy_moved_count, 0);
    }
    // Cliques: an empty table or a copy of the master's one clique.
    ASSERT_NE(copy->cliques, nullptr);
    EXPECT_NE(copy->cliques, master->cliques);
    EXPECT_EQ(mip_clique_count(copy->cliques), c.empty_cliques ? 0 : mip_clique_count(master->cliques));
    // The mutable state is the copy's own, with the master's values.
    EXPECT_EQ(copy->counters[0], 41);
    EXPECT_EQ(copy->summary.carried_nodes, 17);
    EXPECT_EQ(copy->weights[0], 0.25);
    EXPECT_EQ(copy->slack_base, master->slack_base);
    EXPECT_NE(copy->incumbent, master->incumbent);
    EXPECT_NE(copy->lower_bounds, master->lower_bounds);
    EXPECT_EQ(std::memcmp(copy->lower_bounds, master->lower_bounds,
                          sizeof(double) * static_cast<size_t>(master->slack_base + master->row_count)),
              0);
    EXPECT_NE(copy->best_bound, master->best_bound);
    EXPECT_NE(copy->root_bounds, nullptr);
    EXPECT_NE(copy->root_bounds, master->root_bounds);
    EXPECT_EQ(copy->incumbent->mip_link, copy);
    EXPECT_NE(copy->pseudocosts, nullptr);
    EXPECT_NE(copy->pseudocosts, master->pseudocosts);
    EXPECT_EQ(copy->row_begin.current != nullptr, master->row_begin.current != nullptr);
    // Three start vectors (the null entry skipped), each its own.
    ASSERT_EQ(copy->start_vector_count, 3);
    EXPECT_EQ(copy->start_vector_flag, 5);
    const int order[] = {0, 2, 3};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NE(copy->start_vectors[k], master->start_vectors[order[k]]);
      for (int j = 0; j < master->slack_base; ++j)
        EXPECT_EQ(copy->start_vectors[k][j], master->start_vectors[order[k]][j]);
    }
    mip_free_mip_object(clone, &copy);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(m.borrowers(), before);
  }
  brn_free_clones(m.env);
}

// Whatever a worker writes into its copy (bounds, types, start vectors,
// counters, slots it owns) stays in the copy.
TEST(WorkerObject, AWorkersWritesNeverReachTheMaster) {
  WorkerMaster m;
  MipObject *master = m.object();
  ASSERT_EQ(brn_create_clones(m.env, 1), 0);
  Environment *clone = m.env->clones[0];
  const int n = master->slack_base, rows = master->row_count;
  const std::vector<double> lower(master->lower_bounds, master->lower_bounds + n + rows);
  const std::string types(static_cast<const char *>(master->column_types.current), static_cast<size_t>(n));
  const std::vector<int32_t> classes(static_cast<const int32_t *>(master->row_classes.current),
                                     static_cast<const int32_t *>(master->row_classes.current) + rows);
  for (unsigned flags : {1u, 16u}) {
    SCOPED_TRACE(flags);
    int st = 0;
    MipObject *copy = mip_clone_mip_object(clone, m.node, master, flags, &st);
    ASSERT_EQ(st, 0);
    for (int k = 0; k < n + rows; ++k) copy->lower_bounds[k] = -7.0;
    copy->start_vectors[0][0] = 99.0;
    copy->counters[0] = 1000;
    if (flags & MIP_CLONE_PRIVATE) {
      std::memset(const_cast<void *>(copy->column_types.current), 'C', static_cast<size_t>(n));
      static_cast<int32_t *>(copy->row_classes.current)[0] = -55;
    }
    // A setter on a borrowed slot leaves the copy owning its own item.
    mip_set_row_classes(clone, copy, mem_alloc_n<int32_t>(clone, rows));
    EXPECT_EQ(copy->row_classes.owner, nullptr);
    EXPECT_EQ(master->row_classes.borrowers, 0);
    mip_free_mip_object(clone, &copy);
    EXPECT_EQ(std::vector<double>(master->lower_bounds, master->lower_bounds + n + rows), lower);
    EXPECT_EQ(std::string(static_cast<const char *>(master->column_types.current), static_cast<size_t>(n)), types);
    EXPECT_EQ(std::vector<int32_t>(static_cast<const int32_t *>(master->row_classes.current),
                                   static_cast<const int32_t *>(master->row_classes.current) + rows),
              classes);
    EXPECT_EQ(master->start_vectors[0][0], 1.0);
    EXPECT_EQ(master->counters[0], 41);
  }
  brn_free_clones(m.env);
}

// Copies and worker problems freed in any order leave no block of the
// allocator behind and every borrow of the master returned; a failing
// allocation at any point of a copy leaves nothing either.
TEST(WorkerObject, FreeingInAnyOrderAndFailuresLeakNothing) {
  WorkerMaster m;
  MipObject *master = m.object();
  const std::vector<int> before = m.borrowers();
  for (int order = 0; order < 3; ++order) {
    SCOPED_TRACE(order);
    Tracked t(m.env);
    ASSERT_EQ(brn_create_clones(m.env, 2), 0);
    Environment *c0 = m.env->clones[0], *c1 = m.env->clones[1];
    vrnlp *p0 = nullptr, *p1 = nullptr;
    MipHolder *h0 = nullptr, *h1 = nullptr;
    ASSERT_EQ(brn_create_worker_copy(m.env, m.lp, c0, &p0, &h0, 0, 0), 0);
    ASSERT_EQ(brn_create_worker_copy(m.env, m.lp, c1, &p1, &h1, 1, 0), 0);
    int st = 0;
    MipObject *o0 = mip_clone_mip_object(c0, p0, master, 16, &st);
    ASSERT_EQ(st, 0);
    MipObject *o1 = mip_clone_mip_object(c1, p1, master, 1, &st);
    ASSERT_EQ(st, 0);
    const int n0 = p0->data->ncols_ext, n1 = p1->data->ncols_ext;
    switch (order) {
      case 0:
        mip_free_mip_object(c0, &o0);
        brn_free_worker_holder(c0, &h0, n0);
        lp_free_problem(c0, &p0);
        mip_free_mip_object(c1, &o1);
        brn_free_worker_holder(c1, &h1, n1);
        lp_free_problem(c1, &p1);
        break;
      case 1:
        lp_free_problem(c1, &p1);
        lp_free_problem(c0, &p0);
        mip_free_mip_object(c1, &o1);
        brn_free_worker_holder(c0, &h0, n0);
        mip_free_mip_object(c0, &o0);
        brn_free_worker_holder(c1, &h1, n1);
        break;
      default:
        brn_free_worker_holder(c1, &h1, n1);
        mip_free_mip_object(c0, &o0);
        lp_free_problem(c1, &p1);
        brn_free_worker_holder(c0, &h0, n0);
        lp_free_problem(c0, &p0);
        mip_free_mip_object(c1, &o1);
        break;
    }
    brn_free_clones(m.env);
    EXPECT_EQ(t.tracker.outstanding(), 0u);
    EXPECT_EQ(m.borrowers(), before);
  }
  for (unsigned flags : {16u, 1u, 15u}) {
    bool succeeded = false;
    for (int budget = 0; budget < 2000 && !succeeded; ++budget) {
      Tracked t(m.env);
      t.tracker.budget = budget;
      int st = 0;
      MipObject *copy = mip_clone_mip_object(m.env, m.node, master, flags, &st);
      t.tracker.budget = -1;
      if (copy) {
        succeeded = true;
        EXPECT_EQ(st, 0);
        mip_free_mip_object(m.env, &copy);
      } else {
        EXPECT_NE(st, 0) << "flags " << flags << " budget " << budget;
      }
      EXPECT_EQ(t.tracker.outstanding(), 0u) << "flags " << flags << " budget " << budget;
      EXPECT_EQ(m.borrowers(), before) << "flags " << flags << " budget " << budget;
    }
    EXPECT_TRUE(succeeded) << flags;
  }
}

// Several workers copy the master's node problem and MIP object at once, each
// in its own clone environment, and solve their copies to the master's values.
TEST(WorkerObject, SeveralWorkersCopyAndSolveAtOnce) {
  WorkerMaster m;
  MipObject *master = m.object();
  const std::vector<int> before = m.borrowers();
  constexpr int kWorkers = 4;
  ASSERT_EQ(brn_create_clones(m.env, kWorkers), 0);
  struct Result {
    int status = -1;
    double objective = 0;
    std::vector<double> x;
    int borrowed = 0;
  };
  std::vector<Result> results(kWorkers);
  std::vector<std::thread> threads;
  for (int k = 0; k < kWorkers; ++k) {
    threads.emplace_back([&, k] {
      Environment *clone = m.env->clones[k];
      Result &r = results[static_cast<size_t>(k)];
      vrnlp *copy = nullptr;
      MipHolder *h = nullptr;
      r.status = brn_create_worker_copy(m.env, m.lp, clone, &copy, &h, k, 0);
      if (r.status) return;
      MipObject *o = mip_clone_mip_object(clone, copy, master, k % 2 ? 16 : 1, &r.status);
      if (!r.status) r.status = opt_dual_internal(clone, copy, nullptr);
      int stat = 0;
      r.x.assign(static_cast<size_t>(copy->data->ncols), 0.0);
      if (!r.status) r.status = lp_get_solution(clone, copy, &stat, &r.objective, r.x.data(), nullptr, nullptr, nullptr);
      if (o) r.borrowed = o->row_classes.owner != nullptr;
      mip_free_mip_object(clone, &o);
      brn_free_worker_holder(clone, &h, copy->data->ncols_ext);
      lp_free_problem(clone, &copy);
    });
  }
  for (std::thread &t : threads) t.join();
  for (int k = 0; k < kWorkers; ++k) {
    SCOPED_TRACE(k);
    const Result &r = results[static_cast<size_t>(k)];
    ASSERT_EQ(r.status, 0);
    expect_same_solution(m.objective, m.x, r.objective, r.x);
    EXPECT_EQ(r.borrowed, k % 2);
  }
  brn_free_clones(m.env);
  EXPECT_EQ(m.borrowers(), before);
}

// ---------------------------------------------------------------------------
// SOS store copy

TEST(SosStoreCopy, CopiesEverySetAndNumbersMissingWeights) {
  vtest::TestEnv env;
  SosSetStore src{};
  char types[] = {'1', '2'};
  int64_t begins[] = {0, 3, 5};
  int32_t members[] = {4, 1, 7, 2, 0};
  double weights[] = {1.5, 2.5, 9, 3, 4};
  src.count = 2;
  src.types = types;
  src.begins = begins;
  src.members = members;
  src.weights = weights;
  int st = 0;
  src.names = util_create_name_set(env->allocator, 2, 16, 's', 0, &st);
  ASSERT_EQ(st, 0);
  const char *names[] = {"first", "second"};
  ASSERT_EQ(util_add_names(env->allocator, src.names, 2, names), 0);
  for (bool with_weights : {true, false}) {
    SCOPED_TRACE(with_weights);
    src.weights = with_weights ? weights : nullptr;
    SosSetStore *copy = nullptr;
    ASSERT_EQ(mip_copy_sos_store(env, &src, &copy), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->count, 2);
    EXPECT_EQ(std::string(copy->types, 2), "12");
    for (int k = 0; k <= 2; ++k) EXPECT_EQ(copy->begins[k], begins[k]);
    const double numbered[] = {1, 2, 3, 1, 2};
    for (int q = 0; q < 5; ++q) {
      EXPECT_EQ(copy->members[q], members[q]);
      EXPECT_EQ(copy->weights[q], with_weights ? weights[q] : numbered[q]);
    }
    EXPECT_NE(copy->members, members);
    ASSERT_NE(copy->names, nullptr);
    EXPECT_STREQ(util_get_name(copy->names, 0), "first");
    EXPECT_STREQ(util_get_name(copy->names, 1), "second");
    mip_free_sos_store(env, &copy);
  }
  util_free_name_set(env->allocator, &src.names);
  SosSetStore *copy = reinterpret_cast<SosSetStore *>(&src);
  EXPECT_EQ(mip_copy_sos_store(env, nullptr, &copy), 0);
  EXPECT_EQ(copy, nullptr);
  SosSetStore empty{};
  EXPECT_EQ(mip_copy_sos_store(env, &empty, &copy), 0);
  EXPECT_EQ(copy, nullptr);
}

}  // namespace
