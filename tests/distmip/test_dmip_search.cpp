// Tests of the distributed search's master-side decisions: the termination
// test, the node counts, copying open nodes out of a solver's tree (through a
// worker handle whose grab operation answers from a tree held by the test),
// dealing nodes out to the solvers, and the ramp-up's strategy assignment on
// worker environments of this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "api/api.h"
#include "api_slots.h"
#include "distmip/master.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "text_pattern.h"
#include "virnolib.h"

// A run of the fake remote layer below.
struct RemoteRequest {
  std::vector<int> polls;                 // states its polls report, the last one repeated
  size_t at = 0;
  std::vector<RemoteProgress> progress;   // its reports at the budget, the last one repeated
  size_t reports = 0;
  int join_status = 0;                    // nonzero: the worker is gone by the join, which answers this
};
struct RemoteGroup {
  std::vector<VRNENVptr> envs;
};

namespace {

constexpr double INF = 1e75;

VRNENVptr open_quiet() {
  int st = 0;
  VRNENVptr h = VRNopenVIRNO(&st);
  VRNsetintparam(h, VRN_PARAM_SCRIND, 0);
  VRNsetintparam(h, VRN_PARAM_MIPDISPLAY, 0);
  return h;
}

// A master over `nsolvers` solvers whose handles are environments of this
// process; the records are set up as the master's creation leaves them.
struct Master {
  VRNENVptr handle = nullptr;
  Environment *env = nullptr;
  std::vector<VRNENVptr> workers;
  std::vector<DistMipSolver> solvers;
  std::vector<double> lb, ub;
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<char> type;
  DistMipMaster m{};
  int32_t terminate = 0;

  Master(int nsolvers, int ncols) : solvers(nsolvers), lb(ncols, -1e20), ub(ncols, 1e20), ind(ncols), val(ncols),
                                    type(ncols, 0) {
    handle = open_quiet();
    env = api_resolve(handle);
    m.env = env;
    m.ncols = ncols;
    m.objsen = 1;
    m.cut_transfer = -1;
    m.solver_count = nsolvers;
    m.solvers = solvers.data();
    m.incumbent = INF;
    m.best_bound = -INF;
    m.cutoff = INF;
    m.sent_cutoff = INF;
    m.node_count = -1;
    m.time_limit = INF;
    m.dettime_limit = INF;
    m.node_limit = DMIP_NO_LIMIT;
    m.solution_limit = DMIP_NO_LIMIT;
    m.iteration_limit = DMIP_NO_LIMIT;
    m.work_lb = lb.data();
    m.work_ub = ub.data();
    m.scratch_ind = ind.data();
    m.scratch_val = val.data();
    m.scratch_type = type.data();
    m.steal_rule = -1;
    m.balance_mode = 1;
    m.nodes_per_move = 16;
    m.move_cap = DMIP_NO_LIMIT;
    m.steal_gap = 0.05;
    m.terminate = &terminate;
    m.start_time = clk_now(env);
    for (int i = 0; i < nsolvers; ++i) {
      workers.push_back(open_quiet());
      DistMipSolver &s = solvers[i];
      s = DistMipSolver{};
      s.env = workers.back();
      s.number = i;
      s.master = &m;
      s.shape = &m;
      s.last_status = -1;
      s.bound = -INF;
      s.mark = -1;
      s.incumbent = INF;
      s.reported_incumbent = INF;
      s.last_cutoff = INF;
    }
    m.balance_heaps.bound = new double[nsolvers];
    m.balance_heaps.worker = new int32_t[nsolvers];
    m.balance_busy.bound = new double[nsolvers];
    m.balance_busy.worker = new int32_t[nsolvers];
  }
  ~Master() {
    for (DistMipSolver &s : solvers) {
      if (s.node && !s.node->pinned) dmip_node_free(env, &s.node);
      dmip_heap_free(env, &s.local_heap);
    }
    dmip_heap_free(env, &m.node_heap);
    dmip_grab_buffers_free(env, &m);
    delete[] m.balance_heaps.bound;
    delete[] m.balance_heaps.worker;
    delete[] m.balance_busy.bound;
    delete[] m.balance_busy.worker;
    for (VRNENVptr &w : workers) VRNcloseVIRNO(&w);
    VRNcloseVIRNO(&handle);
  }

  // A node with the given bound and bound changes.
  DistMipNode *node(double bound, std::vector<std::tuple<int, char, double>> changes = {}) {
    DistMipNode *n = nullptr;
    EXPECT_EQ(dmip_node_create(env, static_cast<int32_t>(changes.size()), 0, 0, &n), 0);
    n->bound = bound;
    n->nbounds = static_cast<int32_t>(changes.size());
    for (size_t k = 0; k < changes.size(); ++k) {
      n->bound_index[k] = std::get<0>(changes[k]);
      n->bound_type[k] = std::get<1>(changes[k]);
      n->bound_value[k] = std::get<2>(changes[k]);
    }
    return n;
  }
  void push_master(double bound) {
    DistMipNode *n = node(bound);
    ASSERT_EQ(dmip_heap_push(env, &m.node_heap, &n), 0);
  }
  void push_local(int solver, double bound) {
    DistMipNode *n = node(bound);
    ASSERT_EQ(dmip_solver_heap_push(env, &solvers[solver].local_heap, &n), 0);
  }
  // The bounds held by a heap, ascending.
  static std::vector<double> bounds(const DistMipHeap &h) {
    std::vector<double> b;
    for (int64_t k = 0; k < h.length; ++k) b.push_back(h.items[k]->bound);
    std::sort(b.begin(), b.end());
    return b;
  }
};

// ---------------------------------------------------------------------------
// Termination test

struct TerminationCase {
  const char *what;
  double incumbent, best_bound, epgap;
  int failure;                 // failure of solver 1 (0 none)
  int64_t node_limit, nodes;   // node limit and nodes processed
  int64_t iteration_limit, iterations;
  int64_t solution_limit, incumbents;
  int terminate;
  int expected;
};

TEST(DmipTermination, DecidesByBoundsFailuresAndLimits) {
  const int64_t none = DMIP_NO_LIMIT;
  const TerminationCase cases[] = {
      {"bound within 1e-10 of the incumbent", 10, 9.99999999995, 1e-4, 0, none, 0, none, 0, none, 1, 0, 101},
      {"relative gap within the tolerance", 10, 9.9, 0.02, 0, none, 0, none, 0, none, 1, 0, 102},
      {"gap open, nothing reached", 10, 9.9, 1e-4, 0, none, 0, none, 0, none, 1, 0, 0},
      {"no incumbent, nothing reached", INF, 3, 1e-4, 0, none, 0, none, 0, none, 0, 0, 0},
      {"failure 110 with an incumbent", 10, 5, 1e-4, 110, none, 0, none, 0, none, 1, 0, 109},
      {"failure 117 with an incumbent", 10, 5, 1e-4, 117, none, 0, none, 0, none, 1, 0, 116},
      {"failure 110 without an incumbent", INF, 5, 1e-4, 110, none, 0, none, 0, none, 0, 0, 110},
      {"node limit without an incumbent", INF, 5, 1e-4, 0, 5, 5, none, 0, none, 0, 0, 106},
      {"node limit with an incumbent", 10, 5, 1e-4, 0, 5, 7, none, 0, none, 1, 0, 105},
      {"node limit not yet reached", 10, 5, 1e-4, 0, 5, 4, none, 0, none, 1, 0, 0},
      {"solution limit", 10, 5, 1e-4, 0, none, 0, none, 0, 3, 3, 0, 104},
      {"iteration limit with an incumbent", 10, 5, 1e-4, 0, none, 0, 100, 100, none, 1, 0, 203},
      {"iteration limit without an incumbent", INF, 5, 1e-4, 0, none, 0, 100, 150, none, 0, 0, 204},
      {"terminate beats the iteration limit", 10, 5, 1e-4, 0, none, 0, 100, 100, none, 1, 1, 113},
      {"terminate without an incumbent", INF, 5, 1e-4, 0, none, 0, 100, 100, none, 0, 1, 114},
      {"terminate does not beat the node limit", 10, 5, 1e-4, 0, 5, 5, none, 0, none, 1, 1, 105},
  };
  for (const TerminationCase &c : cases) {
    SCOPED_TRACE(c.what);
    Master f(2, 4);
    ASSERT_EQ(VRNsetdblparam(f.handle, VRN_PARAM_EPGAP, c.epgap), 0);
    f.m.incumbent = c.incumbent;
    f.m.best_bound = c.best_bound;
    f.solvers[1].failure = c.failure;
    f.m.solver_failed = c.failure != 0;
    f.m.node_limit = c.node_limit;
    f.m.node_count = c.nodes;
    f.m.iteration_limit = c.iteration_limit;
    f.m.iterations = c.iterations;
    f.m.solution_limit = c.solution_limit;
    f.m.incumbent_count = c.incumbents;
    f.terminate = c.terminate;
    EXPECT_EQ(dmip_check_termination(&f.m), c.expected);
    EXPECT_EQ(f.m.status, c.expected);
  }
}

TEST(DmipTermination, FailureStatusesAndMasterClock) {
  for (int s = 100; s <= 140; ++s)
    EXPECT_EQ(dmip_status_is_failure(s) != 0, s == 109 || s == 110 || s == 116 || s == 117) << s;
  Master f(1, 1);
  WorkCounter counter{1000, 0};
  f.m.work = &counter;
  int64_t last = 0;
  dmip_advance_master_clock(&f.m, 500, &last);
  EXPECT_EQ(counter.count, 1500u);
  EXPECT_EQ(last, 500);
  dmip_advance_master_clock(&f.m, 300, &last);   // behind the last target: nothing
  EXPECT_EQ(counter.count, 1500u);
  EXPECT_EQ(last, 500);
  dmip_advance_master_clock(&f.m, 800, &last);
  EXPECT_EQ(counter.count, 1800u);
  EXPECT_EQ(last, 800);
}

// ---------------------------------------------------------------------------
// Node counts

TEST(DmipNodes, CountsOpenAndProcessedNodes) {
  Master f(3, 2);
  f.push_master(1);
  f.push_master(2);
  // Solver 0: busy on an unfinished run that reports no node left, two queued.
  f.solvers[0].node = f.node(0.5);
  f.solvers[0].run_left = 0;
  f.solvers[0].run_nodes = 7;
  f.solvers[0].total_nodes = 3;
  f.solvers[0].run_iterations = 40;
  f.solvers[0].total_iterations = 2;
  f.push_local(0, 3);
  f.push_local(0, 4);
  // Solver 1: its run finished (status 101) although it still holds its node.
  f.solvers[1].node = f.node(0.7);
  f.solvers[1].last_status = 101;
  f.solvers[1].run_left = 9;
  f.solvers[1].total_nodes = 11;
  // Solver 2: idle with one queued node.
  f.push_local(2, 5);

  int64_t total = -1, left = -1;
  dmip_solver_open_nodes(&f.solvers[0], &total, &left);
  EXPECT_EQ(left, 1);   // a held node counts while its run is unfinished
  EXPECT_EQ(total, 3);
  dmip_solver_open_nodes(&f.solvers[1], &total, &left);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(total, 0);

  int64_t nodes = -1, open = -1, super = -1, largest = -1, iterations = -1;
  int32_t active = -1;
  dmip_count_nodes(&f.m, &nodes, &open, &super, &largest, &active, &iterations);
  EXPECT_EQ(nodes, 3 + 7 + 11);
  EXPECT_EQ(open, 2 + 3 + 0 + 1);
  EXPECT_EQ(super, 2 + (1 + 2) + (1 + 0) + 1);
  EXPECT_EQ(largest, 3);
  EXPECT_EQ(active, 3);
  EXPECT_EQ(iterations, 42);
  dmip_count_nodes(&f.m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);   // every output may be null
}

// ---------------------------------------------------------------------------
// Copying open nodes out of a solver's tree

// The open nodes a worker's tree holds, handed out as the grab operation does:
// per node its bound and first bound change and first row; each row's end in
// the coefficient arrays; 1207 with the missing space when a space is short.
struct FakeNode {
  double bound;
  std::vector<std::tuple<int, char, double>> changes;
  std::vector<std::tuple<double, char, std::vector<std::pair<int, double>>>> rows;
};
std::vector<FakeNode> fake_tree;
int fake_short_answers = 0;

int fake_grabnodes(VRNCENVptr, VRNCLPptr, VRNLONG *numnodes_p, double *nodebd, VRNLONG *numbds_p, VRNLONG *nodebdbeg,
                   int *bdind, double *bdval, char *bdtype, VRNLONG bdspace, VRNLONG *bdsurplus_p, VRNLONG *numrows_p,
                   VRNLONG *noderowbeg, double *rhs, char *sense, VRNLONG rowspace, VRNLONG *rowsurplus_p,
                   VRNLONG *numrownz_p, VRNLONG *rowend, int *rowind, double *rowval, VRNLONG nzspace,
                   VRNLONG *nzsurplus_p, VRNLONG nodespace) {
  const size_t n = std::min<size_t>(fake_tree.size(), static_cast<size_t>(nodespace));
  VRNLONG nb = 0, nr = 0, nz = 0;
  for (size_t i = 0; i < n; ++i) {
    nb += static_cast<VRNLONG>(fake_tree[i].changes.size());
    nr += static_cast<VRNLONG>(fake_tree[i].rows.size());
    for (const auto &r : fake_tree[i].rows) nz += static_cast<VRNLONG>(std::get<2>(r).size());
  }
  *bdsurplus_p = bdspace - nb;
  *rowsurplus_p = rowspace - nr;
  *nzsurplus_p = nzspace - nz;
  if (nb > bdspace || nr > rowspace || nz > nzspace) {
    ++fake_short_answers;
    *numnodes_p = *numbds_p = *numrows_p = *numrownz_p = 0;
    return VRNERR_NEGATIVE_SURPLUS;
  }
  VRNLONG b = 0, r = 0, z = 0;
  for (size_t i = 0; i < n; ++i) {
    nodebd[i] = fake_tree[i].bound;
    nodebdbeg[i] = b;
    noderowbeg[i] = r;
    for (const auto &c : fake_tree[i].changes) {
      bdind[b] = std::get<0>(c);
      bdtype[b] = std::get<1>(c);
      bdval[b++] = std::get<2>(c);
    }
    for (const auto &row : fake_tree[i].rows) {
      rhs[r] = std::get<0>(row);
      sense[r] = std::get<1>(row);
      for (const auto &[j, v] : std::get<2>(row)) {
        rowind[z] = j;
        rowval[z++] = v;
      }
      rowend[r++] = z;
    }
  }
  *numnodes_p = static_cast<VRNLONG>(n);
  *numbds_p = b;
  *numrows_p = r;
  *numrownz_p = z;
  fake_tree.erase(fake_tree.begin(), fake_tree.begin() + static_cast<long>(n));
  return 0;
}

// A copy of the library's record whose VRNLE grab slot is the fake.
struct FakeGrabRecord {
  ApiSlot table[API_SLOTS_E + 1];
  DispatchRecord record;
  FakeGrabRecord() {
    record = api_dispatch_record;
    const int word = API_FAMILY_VRNL * API_ROW_WORDS + API_GROUP_E;
    std::memcpy(table, record.words[word], sizeof table);
    table[API_SLOT_E_GRABNODES] = reinterpret_cast<ApiSlot>(&fake_grabnodes);
    record.words[word] = table;
  }
};

TEST(DmipGrab, CopiedNodesOverlayBoundsChainRowsAndSkipPrunedOnes) {
  Master f(1, 8);
  FakeGrabRecord fake;
  DistMipSolver &s = f.solvers[0];
  s.env->dispatch = &fake.record;
  // The solver's current node: x3 >= 1, x5 <= 4, a row block and user cuts of its own.
  DistMipNode *cur = f.node(2.0, {{3, 'L', 1.0}, {5, 'U', 4.0}});
  DistMipNode *holder = nullptr;
  ASSERT_EQ(dmip_node_create(f.env, 0, 1, 1, &holder), 0);
  cur->rows = holder->rows;
  holder->rows = nullptr;
  dmip_node_free(f.env, &holder);
  ASSERT_EQ(dmip_node_create(f.env, 0, 1, 1, &holder), 0);
  cur->user_cuts = holder->rows;
  holder->rows = nullptr;
  dmip_node_free(f.env, &holder);
  cur->seq = 40;
  s.node = cur;
  f.m.incumbent = 10;
  // Three open nodes: the first sets x3 <= 1 and x5 >= 2 and adds a row; the
  // second's bound cannot beat the incumbent; the third is weaker than the
  // current node and carries enough bound changes to need a second grab.
  std::vector<std::tuple<int, char, double>> many;
  for (int k = 0; k < 100; ++k) many.emplace_back(k % 8 == 3 ? 0 : k % 8, 'U', 50.0 + k);
  fake_tree = {
      {3.0, {{3, 'U', 1.0}, {5, 'L', 2.0}}, {{7.5, 'G', {{1, 2.0}, {4, -1.0}}}}},
      {11.0, {{0, 'U', 0.0}}, {}},
      {1.0, many, {}},
  };
  fake_short_answers = 0;
  int64_t taken = -1;
  double best = 0;
  ASSERT_EQ(dmip_grab_nodes(&f.m, &s, 5, &taken, &best), 0);
  EXPECT_GE(fake_short_answers, 1);
  EXPECT_TRUE(fake_tree.empty());
  EXPECT_EQ(f.m.super_nodes, 3);
  ASSERT_EQ(taken, 2);
  EXPECT_EQ(best, 2.0);
  ASSERT_EQ(s.local_heap.length, 2);
  const DistMipNode *a = nullptr, *c = nullptr;
  for (int64_t k = 0; k < 2; ++k) (s.local_heap.items[k]->rows != cur->rows ? a : c) = s.local_heap.items[k];
  ASSERT_NE(a, nullptr);
  ASSERT_NE(c, nullptr);
  // x3: both bounds 1 give one 'B'; x5: 2 <= x5 <= 4.
  std::vector<std::tuple<int, char, double>> got;
  for (int32_t k = 0; k < a->nbounds; ++k) got.emplace_back(a->bound_index[k], a->bound_type[k], a->bound_value[k]);
  std::sort(got.begin(), got.end());
  const std::vector<std::tuple<int, char, double>> want = {{3, 'B', 1.0}, {5, 'L', 2.0}, {5, 'U', 4.0}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(a->bound, 3.0);
  ASSERT_NE(a->rows, nullptr);
  EXPECT_EQ(a->rows->count, 1);
  EXPECT_EQ(a->rows->rhs[0], 7.5);
  EXPECT_EQ(a->rows->sense[0], 'G');
  EXPECT_EQ(a->rows->beg[0], 0);
  EXPECT_EQ(a->rows->beg[1], 2);
  EXPECT_EQ(a->rows->ind[1], 4);
  EXPECT_EQ(a->rows->val[1], -1.0);
  EXPECT_EQ(a->rows->next, cur->rows);
  EXPECT_EQ(a->user_cuts, cur->user_cuts);
  EXPECT_EQ(a->parent_seq, 40);
  // The weaker node keeps the current node's bound and shares its rows.
  EXPECT_EQ(c->bound, 2.0);
  EXPECT_EQ(c->rows, cur->rows);
  EXPECT_EQ(c->parent_seq, 40);
  EXPECT_TRUE(a->prev_sibling_seq == c->seq || c->prev_sibling_seq == a->seq);
  EXPECT_EQ(cur->rows->refs, 3);        // the current node, a's block, c
  EXPECT_EQ(cur->user_cuts->refs, 3);   // the current node, a, c
  // The scratch bounds are back at no bound.
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(f.lb[j], -1e20);
    EXPECT_EQ(f.ub[j], 1e20);
  }
  dmip_heap_free(f.env, &s.local_heap);
  EXPECT_EQ(cur->rows->refs, 1);
  EXPECT_EQ(cur->user_cuts->refs, 1);
  s.env->dispatch = &api_dispatch_record;
}

// The cuts active at a worker's node: two cuts over three nonzeros, handed out
// with the size protocol (1207 and the negated missing counts).
int fake_activecuts(VRNCENVptr, VRNCLPptr, int *numcuts_p, VRNLONG *numnz_p, VRNLONG *cutbeg, int *cutind,
                    double *cutval, char *sense, double *rhs, int cutspace, VRNLONG nzspace, int *cutsurplus_p,
                    VRNLONG *nzsurplus_p) {
  *cutsurplus_p = cutspace - 2;
  *nzsurplus_p = nzspace - 3;
  if (cutspace < 2 || nzspace < 3) {
    *numcuts_p = 0;
    *numnz_p = 0;
    return VRNERR_NEGATIVE_SURPLUS;
  }
  const VRNLONG beg[] = {0, 2};
  const int ind[] = {0, 1, 2};
  const double val[] = {1, 1, -1};
  std::copy(beg, beg + 2, cutbeg);
  std::copy(ind, ind + 3, cutind);
  std::copy(val, val + 3, cutval);
  sense[0] = 'L';
  sense[1] = 'G';
  rhs[0] = 1;
  rhs[1] = -2;
  *numcuts_p = 2;
  *numnz_p = 3;
  return 0;
}

TEST(DmipGrab, ActiveCutsGoInFrontOfRowsOrUserCutsOnce) {
  for (int transfer : {0, 1}) {
    SCOPED_TRACE(transfer);
    Master f(1, 3);
    FakeGrabRecord fake;
    fake.table[API_SLOT_E_GRABACTIVECUTS] = reinterpret_cast<ApiSlot>(&fake_activecuts);
    DistMipSolver &s = f.solvers[0];
    s.env->dispatch = &fake.record;
    DistMipNode *cur = f.node(0.0);
    DistMipNode *holder = nullptr;
    ASSERT_EQ(dmip_node_create(f.env, 0, 1, 1, &holder), 0);
    DistMipRowBlock *old = holder->rows;
    (transfer == 0 ? cur->rows : cur->user_cuts) = old;
    holder->rows = nullptr;
    dmip_node_free(f.env, &holder);
    s.node = cur;
    ASSERT_EQ(dmip_grab_active_cuts(f.env, &s, transfer, 0), 0);
    DistMipRowBlock *head = transfer == 0 ? cur->rows : cur->user_cuts;
    ASSERT_NE(head, old);
    EXPECT_EQ(head->next, old);
    EXPECT_EQ(old->refs, 1);   // now held through the new block only
    ASSERT_EQ(head->count, 2);
    EXPECT_EQ(head->nnz, 3);
    EXPECT_EQ(head->beg[0], 0);
    EXPECT_EQ(head->beg[1], 2);
    EXPECT_EQ(head->beg[2], 3);
    EXPECT_EQ(head->sense[1], 'G');
    EXPECT_EQ(head->rhs[1], -2.0);
    EXPECT_EQ(head->val[2], -1.0);
    EXPECT_EQ(transfer == 0 ? cur->user_cuts : cur->rows, nullptr);
    EXPECT_EQ(cur->usable, 0);
    // A node whose cuts were taken is not asked again.
    ASSERT_EQ(dmip_grab_active_cuts(f.env, &s, transfer, 0), 0);
    EXPECT_EQ(transfer == 0 ? cur->rows : cur->user_cuts, head);
    s.env->dispatch = &api_dispatch_record;
  }
}

// ---------------------------------------------------------------------------
// Dealing nodes out

TEST(DmipBalance, NoOpenNodeMeansDone) {
  Master f(2, 2);
  int done = 0;
  ASSERT_EQ(dmip_balance(&f.m, &done, nullptr, 0), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(f.m.nodes_left, 0);
}

TEST(DmipBalance, DealsTheBestNodesToIdleSolvers) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    Master f(2, 2);
    f.m.balance_mode = mode;
    for (int k = 0; k < 50; ++k) f.push_master(100.0 - k);
    int done = -1;
    ASSERT_EQ(dmip_balance(&f.m, &done, nullptr, 0), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(f.m.nodes_left, 50);
    std::vector<double> s0 = Master::bounds(f.solvers[0].local_heap), s1 = Master::bounds(f.solvers[1].local_heap);
    std::vector<double> rest = Master::bounds(f.m.node_heap);
    EXPECT_EQ(s0.size() + s1.size() + rest.size(), 50u);
    if (mode == 0) {
      // 50 open nodes: 50 / 10 + 1 = 6 nodes per move, 16 slots per solver.
      EXPECT_EQ(s0.size(), 16u);
      EXPECT_EQ(s1.size(), 16u);
      EXPECT_EQ(rest.size(), 18u);
      EXPECT_LT(std::max(s0.back(), s1.back()), rest.front());   // the best 32 went out
    } else {
      // Every node of the master heap is dealt out in turn.
      EXPECT_EQ(s0.size(), 25u);
      EXPECT_EQ(s1.size(), 25u);
      EXPECT_TRUE(rest.empty());
    }
    // Dealt in turn, best first: each solver gets one of the two best nodes.
    EXPECT_EQ(std::min(s0.front(), s1.front()), 51.0);
    EXPECT_EQ(std::max(s0.front(), s1.front()), 52.0);
  }
}

TEST(DmipBalance, DropsNodesThatCannotBeatTheIncumbent) {
  Master f(1, 2);
  f.m.incumbent = 5;
  f.m.incumbent_count = 1;
  for (double b : {1.0, 4.0, 6.0, 9.0}) f.push_master(b);
  f.push_local(0, 7.0);
  int done = -1;
  ASSERT_EQ(dmip_balance(&f.m, &done, nullptr, 0), 0);
  EXPECT_EQ(done, 0);
  const std::vector<double> dealt = Master::bounds(f.solvers[0].local_heap);
  EXPECT_EQ(dealt, (std::vector<double>{1.0, 4.0}));
  EXPECT_EQ(f.m.node_heap.length, 0);
}

TEST(DmipBalance, LaggingSolverGivesUpItsNode) {
  Master f(2, 2);
  f.m.steal_rule = 1;
  // Solver 0 works on a node whose bound lags far behind the best open bound.
  DistMipSolver &s = f.solvers[0];
  s.node = f.node(40.0);
  s.bound = 50.0;
  s.last_status = 107;
  s.run_nodes = 12;
  s.run_left = 5;
  s.run_iterations = 300;
  s.total_nodes = 1;
  f.push_master(1.0);
  int done = -1;
  ASSERT_EQ(dmip_balance(&f.m, &done, nullptr, 0), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(s.node, nullptr);
  EXPECT_EQ(s.last_status, -1);
  EXPECT_EQ(s.bound, -INF);
  EXPECT_EQ(s.total_nodes, 13);
  EXPECT_EQ(s.total_iterations, 300);
  EXPECT_EQ(s.run_nodes, 0);
  EXPECT_EQ(s.run_left, 0);
  // Both solvers are idle now: each gets one node, the best to the first,
  // and the taken node carries the solver's bound.
  EXPECT_EQ(Master::bounds(f.solvers[0].local_heap), std::vector<double>{1.0});
  EXPECT_EQ(Master::bounds(f.solvers[1].local_heap), std::vector<double>{50.0});
  EXPECT_EQ(f.m.node_heap.length, 0);
}

TEST(DmipBalance, CloseBoundsKeepTheirNodes) {
  Master f(2, 2);
  f.m.steal_rule = 1;
  DistMipSolver &s = f.solvers[0];
  s.node = f.node(1.0);
  s.bound = 1.02;   // within 5% of the best open bound
  s.last_status = 107;
  s.run_left = 1;
  f.push_master(1.0);
  int done = -1;
  ASSERT_EQ(dmip_balance(&f.m, &done, nullptr, 0), 0);
  ASSERT_NE(s.node, nullptr);
  EXPECT_EQ(s.node->bound, 1.0);
  EXPECT_EQ(Master::bounds(f.solvers[1].local_heap), std::vector<double>{1.0});
}

// ---------------------------------------------------------------------------
// Ramp-up strategies

struct StrategyCase {
  const char *what;
  std::vector<RampupStrategy> table;   // without the end entry
  std::vector<int> list;               // workers listed
  int workers;
  std::vector<int> strategy_of;        // per worker: strategy index, -1 untouched
};

TEST(DmipRampup, StrategiesAreDealtByWeightCapAndPriority) {
  static const ParamValueEntry emphasis[] = {{1, VRN_PARAM_MIPEMPHASIS, 1, 0, 0.0}, {0, 0, 0, 0, 0.0}};
  static const ParamValueEntry none[] = {{0, 0, 0, 0, 0.0}};
  const StrategyCase cases[] = {
      {"weights 3:1 over four", {{"a", none, 3, 100, 0}, {"b", none, 1, 100, 0}}, {0, 1, 2, 3}, 4, {0, 0, 0, 1}},
      {"a capped strategy leaves the rest to the other",
       {{"a", none, 1, 1, 0}, {"b", none, 1, 100, 0}},
       {0, 1, 2, 3, 4},
       5,
       {0, 1, 1, 1, 1}},
      {"too few workers: one each in table order",
       {{"a", none, 1, 100, 0}, {"b", none, 1, 100, 0}, {"c", none, 1, 100, 0}},
       {0, 1},
       2,
       {0, 1}},
      {"too few workers: the heaviest first", {{"a", none, 1, 100, 0}, {"b", none, 2, 100, 0}}, {0}, 1, {1}},
      {"only listed workers", {{"a", emphasis, 1, 100, 1}}, {0, 2}, 3, {0, -1, 0}},
  };
  for (const StrategyCase &c : cases) {
    SCOPED_TRACE(c.what);
    Master f(c.workers, 2);
    std::vector<RampupStrategy> table = c.table;
    table.push_back({"end", nullptr, -1.0, -1, 0});
    for (DistMipSolver &s : f.solvers) s.keeps_all_opt = 2;
    f.solvers[0].keeps_all_opt = 0;   // given by its machine: kept
    int assigned = -1, seed = 100;
    ASSERT_EQ(dmip_assign_strategies(&f.m, f.solvers.data(), table.data(), c.list.data(),
                                     static_cast<int>(c.list.size()), &assigned, &seed),
              0);
    EXPECT_EQ(assigned, static_cast<int>(c.list.size()));
    EXPECT_EQ(seed, 100 + 10000 * static_cast<int>(c.table.size()));
    std::vector<int> within(c.table.size(), 0);
    for (int w = 0; w < c.workers; ++w) {
      SCOPED_TRACE(w);
      VRNINT worker_seed = -1, third_heap = -1, emph = -1, default_seed = -1;
      ASSERT_EQ(VRNgetintparam(f.workers[w], VRN_PARAM_RANDOMSEED, &worker_seed), 0);
      ASSERT_EQ(VRNgetintparam(f.workers[w], 2159, &third_heap), 0);
      ASSERT_EQ(VRNgetintparam(f.workers[w], VRN_PARAM_MIPEMPHASIS, &emph), 0);
      ASSERT_EQ(VRNinfointparam(f.workers[w], VRN_PARAM_RANDOMSEED, &default_seed, nullptr, nullptr), 0);
      const int s = c.strategy_of[w];
      if (s < 0) {
        EXPECT_EQ(worker_seed, default_seed);
        EXPECT_EQ(third_heap, 0);
        continue;
      }
      EXPECT_EQ(worker_seed, 100 + 10000 * s + within[s]++);
      EXPECT_EQ(third_heap, 1);
      const bool sets_emphasis = c.table[s].params == emphasis;
      EXPECT_EQ(emph, sets_emphasis ? 1 : 0);
      EXPECT_EQ(f.solvers[w].keeps_all_opt, w == 0 ? 0 : c.table[s].keeps_all_opt);
    }
  }
}

TEST(DmipRampup, StrategyValuesOnlyWhereTheMasterKeepsTheDefault) {
  static const ParamValueEntry values[] = {{1, VRN_PARAM_MIPEMPHASIS, 1, 0, 0.0},
                                           {2, VRN_PARAM_EPGAP, 0, 0, 0.25},
                                           {0, 0, 0, 0, 0.0}};
  const RampupStrategy table[] = {{"s", values, 1, 100, 0}, {"end", nullptr, -1.0, -1, 0}};
  Master f(1, 2);
  ASSERT_EQ(VRNsetintparam(f.handle, VRN_PARAM_MIPEMPHASIS, 3), 0);   // the user's own choice
  const int list[] = {0};
  int assigned = 0, seed = 7;
  ASSERT_EQ(dmip_assign_strategies(&f.m, f.solvers.data(), table, list, 1, &assigned, &seed), 0);
  VRNINT emph = -1;
  double gap = -1;
  ASSERT_EQ(VRNgetintparam(f.workers[0], VRN_PARAM_MIPEMPHASIS, &emph), 0);
  ASSERT_EQ(VRNgetdblparam(f.workers[0], VRN_PARAM_EPGAP, &gap), 0);
  EXPECT_EQ(emph, 0);      // left to the worker's own default
  EXPECT_EQ(gap, 0.25);
}

// ---------------------------------------------------------------------------
// The ramp-up over workers of this process
//
// A worker is a local environment whose dispatch record is the library's with
// a remote-only table and a remote group of the test's own: a run started
// through the table solves the worker's problem at once; its polls and the
// reports of its pauses follow the worker's script.

struct WorkerScript {
  int number = 0;
  RemoteRequest run;                  // the script of the worker's next run
  std::vector<int64_t> continues;     // work limits of the continued runs
  std::vector<double> best_known;     // best known objectives the master sent
  double cutup = 1e75;                // upper cutoff its runs solve under (1e75 none)
  int stops = 0;
  bool gone = false;                  // its worker is gone: every call on it fails with 1813
};
std::map<VRNCENVptr, WorkerScript> scripts;

int fake_start(VRNCENVptr env, VRNLPptr lp, RemoteRequest **request_p) {
  RemoteRequest *r = new RemoteRequest(scripts[env].run);
  if (r->polls.empty()) r->polls = {0};
  if (scripts[env].cutup < 1e75) VRNLsetdblparam(const_cast<VRNENVptr>(env), VRN_PARAM_CUTUP, scripts[env].cutup);
  VRNLmipopt(env, lp);
  *request_p = r;
  return 0;
}
int fake_join(VRNCENVptr env, RemoteRequest **request_p) {
  const int status = (*request_p)->join_status;
  if (status) scripts[env].gone = true;
  delete *request_p;
  *request_p = nullptr;
  return status;
}
int fake_connected(VRNCENVptr env) { return scripts[env].gone ? 0 : 1; }
// The removal of a function destination, as the layer answers it for a
// worker that is gone.
int fake_delfuncdest(VRNCENVptr env, VRNCHANNELptr channel, void *handle, VRNMSGFUNC function) {
  if (scripts[env].gone) return 1813;
  const ApiSlot *core = static_cast<const ApiSlot *>(api_dispatch_record.words[API_FAMILY_VRNL * API_ROW_WORDS +
                                                                               API_GROUP_CORE]);
  return reinterpret_cast<int (*)(VRNCENVptr, VRNCHANNELptr, void *, VRNMSGFUNC)>(
      core[API_SLOT_CORE_DELFUNCDEST])(env, channel, handle, function);
}
int fake_group_create(const VRNENVptr *envs, int count, RemoteGroup **group_p) {
  *group_p = new RemoteGroup{std::vector<VRNENVptr>(envs, envs + count)};
  return 0;
}
void fake_group_free(RemoteGroup **group_p) {
  delete *group_p;
  *group_p = nullptr;
}
int fake_group_int(RemoteGroup *g, int which, VRNINT v) {
  for (VRNENVptr e : g->envs)
    if (int st = VRNLsetintparam(e, which, v)) return st;
  return 0;
}
int fake_group_long(RemoteGroup *g, int which, VRNLONG v) {
  for (VRNENVptr e : g->envs) VRNLsetlongparam(e, which, v);
  return 0;
}
int fake_group_double(RemoteGroup *g, int which, double v) {
  for (VRNENVptr e : g->envs)
    if (int st = VRNLsetdblparam(e, which, v)) return st;
  return 0;
}
int fake_set_budget(VRNCENVptr, int64_t, double) { return 0; }
int fake_read_progress(VRNCENVptr, RemoteRequest *r, RemoteProgress *out, double *, int32_t) {
  RemoteProgress none{};
  none.objective = none.incumbent = 1e75;
  *out = r->progress.empty() ? none : r->progress[std::min(r->reports, r->progress.size() - 1)];
  ++r->reports;
  return 0;
}
int fake_best_objective(VRNCENVptr env, VRNLPptr, double value) {
  scripts[env].best_known.push_back(value);
  return 0;
}
int fake_continue(VRNCENVptr env, RemoteRequest *r, int64_t work_limit, double) {
  scripts[env].continues.push_back(work_limit);
  r->at = std::min(r->at, r->polls.size() - 1);
  return 0;
}
int fake_stop(VRNCENVptr env, RemoteRequest *r) {
  ++scripts[env].stops;
  r->polls = {0};
  r->at = 0;
  return 0;
}
int fake_cancel(VRNCENVptr, RemoteRequest *r) {
  r->polls = {0};
  r->at = 0;
  return 0;
}
int fake_poll(VRNCENVptr, RemoteRequest *r, int *state) {
  *state = r->polls[std::min(r->at, r->polls.size() - 1)];
  if (r->at < r->polls.size()) ++r->at;
  return 0;
}

const RemoteOnlyTable fake_remote_only = {fake_start,         fake_join,     fake_group_create, fake_group_free,
                                          nullptr,            fake_group_int, fake_group_long,  fake_group_double,
                                          fake_set_budget,    fake_read_progress, nullptr,       fake_best_objective,
                                          fake_continue,      fake_stop,     nullptr,           nullptr,
                                          fake_connected};
const ApiSlot fake_remote_group[] = {reinterpret_cast<ApiSlot>(fake_cancel), reinterpret_cast<ApiSlot>(fake_poll),
                                     nullptr};

const DispatchRecord *fake_worker_record() {
  static ApiSlot core_table[API_SLOTS_CORE + 1];
  static DispatchRecord r = [] {
    DispatchRecord d = api_dispatch_record;
    const int row = API_FAMILY_VRNL * API_ROW_WORDS;
    const ApiSlot *core = static_cast<const ApiSlot *>(d.words[row + API_GROUP_CORE]);
    for (int i = 0; i <= API_SLOTS_CORE; ++i) core_table[i] = core[i];
    core_table[API_SLOT_CORE_DELFUNCDEST] = reinterpret_cast<ApiSlot>(&fake_delfuncdest);
    d.words[row + API_GROUP_CORE] = core_table;
    d.words[row + API_GROUP_REMOTE] = fake_remote_group;
    d.words[API_REMOTE_ONLY_WORD] = &fake_remote_only;
    return d;
  }();
  return &r;
}

// A master over `count` fake workers holding p0033, each on the pinned root.
// A short ramp-up (the workers race for 20 ticks, then the best one's tree
// goes on) on one thread without presolve, cuts and heuristics (settings the
// workers take from the master), so that the tree takes several cycles.
void short_rampup_long_tree(VRNENVptr user) {
  ASSERT_EQ(VRNsetintparam(user, VRN_PARAM_RAMPUPDURATION, 1), 0);
  ASSERT_EQ(VRNsetdblparam(user, VRN_PARAM_RAMPUPDETTILIM, 1), 0);
  ASSERT_EQ(VRNsetdblparam(user, 2171, 0.5), 0);
  ASSERT_EQ(VRNsetdblparam(user, 2172, 0.25), 0);
  ASSERT_EQ(VRNsetintparam(user, VRN_PARAM_PREIND, 0), 0);
  ASSERT_EQ(VRNsetintparam(user, VRN_PARAM_CUTPASS, -1), 0);
  ASSERT_EQ(VRNsetintparam(user, VRN_PARAM_HEURFREQ, -1), 0);
  ASSERT_EQ(VRNsetintparam(user, VRN_PARAM_THREADS, 1), 0);
}

struct RampupRun {
  VRNENVptr user = nullptr;
  VRNLPptr lp = nullptr;
  std::vector<VRNENVptr> envs;
  std::vector<double> speeds;
  std::vector<int32_t> keeps, unlikely;
  std::vector<VmMachine> machines;
  VmConfig config{};
  WorkerSet set{};
  DistMipMaster *m = nullptr;
  DistMipNode *root = nullptr;
  Stopwatch clock{};
  std::string written;
  std::string errors;   // the master's error channel

  explicit RampupRun(int count) : speeds(count, 1.0), keeps(count, 2), unlikely(count, 2), machines(count) {
    scripts.clear();
    int st = 0;
    user = VRNopenVIRNO(&st);
    VRNsetintparam(user, VRN_PARAM_SCRIND, 0);
    VRNsetintparam(user, VRN_PARAM_THREADS, 1);
    lp = VRNcreateprob(user, &st, "user");
    EXPECT_EQ(VRNreadcopyprob(user, lp, vtest::shared_model("miplib3/p0033.mps.gz").c_str(), nullptr), 0);
    VRNCHANNELptr results, w, e, l;
    VRNgetchannels(user, &results, &w, &e, &l);
    VRNaddfuncdest(user, results, &written, [](void *h, const char *t) { *static_cast<std::string *>(h) += t; });
    VRNaddfuncdest(user, e, &errors, [](void *h, const char *t) { *static_cast<std::string *>(h) += t; });
    for (int i = 0; i < count; ++i) {
      VRNENVptr h = VRNopenVIRNO(&st);
      VRNsetintparam(h, VRN_PARAM_SCRIND, 0);
      h->dispatch = fake_worker_record();
      scripts[h].number = i;
      envs.push_back(h);
      machines[i] = VmMachine{};
      machines[i].next = i + 1 < count ? &machines[i + 1] : nullptr;
      machines[i].keeps_all_opt = 2;
      machines[i].unlikely_winner = 2;
      machines[i].rank = -1;
      machines[i].port = -1;
    }
    config.first = count > 0 ? machines.data() : nullptr;
    config.count = count;
    set = WorkerSet{count, envs.data(), speeds.data(), keeps.data(), unlikely.data()};
    Environment *env = api_resolve(user);
    EXPECT_EQ(dmip_master_create(env, lp, &set, &m), 0);
    m->vmconfig = &config;
    const int n = VRNgetnumcols(user, lp);
    m->ncols = n;
    m->nrows = VRNgetnumrows(user, lp);
    m->objsen = 1;
    m->root_lb = mem_alloc_n<double>(env, 2 * n);
    m->root_ub = m->root_lb + n;
    m->lower_tags = mem_alloc_n<char>(env, 2 * n);
    m->upper_tags = m->lower_tags + n;
    m->col_index = mem_alloc_n<int32_t>(env, n);
    VRNgetlb(user, lp, m->root_lb, 0, n - 1);
    VRNgetub(user, lp, m->root_ub, 0, n - 1);
    for (int j = 0; j < n; ++j) {
      m->lower_tags[j] = 'L';
      m->upper_tags[j] = 'U';
      m->col_index[j] = j;
    }
    m->incumbent_x = mem_alloc_n<double>(env, n);
    m->cands.cand_limit = 10;
    clk_init_stopwatch(&clock);
    clk_start_stopwatch(env, &clock);
    m->run_clock = &clock;
    m->start_time = clk_now(env);
    clk_get_dettime(env, &m->start_dettime);
    EXPECT_EQ(dmip_node_create(env, 0, 0, 0, &root), 0);
    root->pinned = 1;
    for (int i = 0; i < count; ++i) {
      DistMipSolver *s = &m->solvers[i];
      s->lp = VRNLcreateprob(s->env, &st, "DISTMIP");
      EXPECT_EQ(VRNLreadcopyprob(s->env, s->lp, vtest::shared_model("miplib3/p0033.mps.gz").c_str(), nullptr), 0);
      s->node = root;
    }
  }
  Environment *env() const { return api_resolve(user); }
  ~RampupRun() {
    Environment *env = api_resolve(user);
    dmip_master_free(env, &m);
    dmip_node_free(env, &root);
    for (VRNENVptr &h : envs) {
      h->dispatch = &api_dispatch_record;
      VRNcloseVIRNO(&h);
    }
    VRNfreeprob(user, &lp);
    VRNcloseVIRNO(&user);
  }
};

TEST(DmipRampup, FinishedRunsSettleTheProblemAtItsOptimum) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "p0033", &optimum));
  RampupRun run(2);
  ASSERT_EQ(VRNsetintparam(run.user, VRN_PARAM_MIPDISPLAY, 1), 0);
  RampupResult result{};
  int duration = -5;
  ASSERT_EQ(dmip_rampup(run.m, &result, &duration), 0);
  EXPECT_EQ(duration, 2);   // automatic without ramp-up limits: until a final status
  EXPECT_EQ(result.status, 101);
  EXPECT_EQ(result.winner, 1);   // a later settling worker replaces an earlier one
  EXPECT_NEAR(result.best_incumbent, optimum, 1e-6 * optimum);
  EXPECT_LE(result.best_bound, optimum + 1e-6 * optimum);
  EXPECT_NEAR(run.m->incumbent, optimum, 1e-6 * optimum);
  // The installed incumbent is a solution of the model as read, of that value.
  const int n = run.m->ncols;
  std::vector<double> obj(n);
  ASSERT_EQ(VRNgetobj(run.user, run.lp, obj.data(), 0, n - 1), 0);
  double z = 0;
  for (int j = 0; j < n; ++j) {
    const double x = run.m->incumbent_x[j];
    EXPECT_NEAR(x, std::round(x), 1e-6);
    EXPECT_GE(x, run.m->root_lb[j] - 1e-9);
    EXPECT_LE(x, run.m->root_ub[j] + 1e-9);
    z += obj[j] * x;
  }
  EXPECT_NEAR(z, optimum, 1e-6 * optimum);
  const int rows = run.m->nrows;
  std::vector<double> slack(rows);
  ASSERT_EQ(VRNgetrowinfeas(run.user, run.lp, run.m->incumbent_x, slack.data(), 0, rows - 1), 0);
  for (double v : slack) EXPECT_LE(std::fabs(v), 1e-6);
  for (const char *line : {"Starting ramp-up.\n", "Ramp-up : worker 0 terminated with lpstat 101\n",
                           "Ramp-up : worker 1 terminated with lpstat 101\n", "Ramp-up finished (winner: 1).\n",
                           "Ramp-up time = "})
    EXPECT_NE(run.written.find(line), std::string::npos) << line;
  // The master's settings are as they were.
  VRNINT d = -5;
  ASSERT_EQ(VRNgetintparam(run.user, VRN_PARAM_RAMPUPDURATION, &d), 0);
  EXPECT_EQ(d, 0);
}

TEST(DmipRampup, SkippedRampupLeavesTheWorkersAlone) {
  RampupRun run(2);
  ASSERT_EQ(VRNsetintparam(run.user, VRN_PARAM_MIPDISPLAY, 1), 0);
  ASSERT_EQ(VRNsetintparam(run.user, VRN_PARAM_RAMPUPDURATION, -1), 0);
  RampupResult result{};
  int duration = 0;
  ASSERT_EQ(dmip_rampup(run.m, &result, &duration), 0);
  EXPECT_EQ(duration, -1);
  EXPECT_EQ(result.winner, 0);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.nodes_left, -1);
  EXPECT_EQ(result.best_bound, -INF);
  EXPECT_EQ(result.best_incumbent, INF);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(run.m->solvers[i].request, nullptr);
    EXPECT_EQ(VRNLgetstat(run.m->solvers[i].env, run.m->solvers[i].lp), 0);   // never optimized
  }
  EXPECT_NE(run.written.find("Skipped ramp-up.\n"), std::string::npos);
  EXPECT_EQ(run.written.find("Starting ramp-up."), std::string::npos);
}

// In deterministic mode the master acts on a sweep of polls only when no run
// is still going: a worker that finishes early is taken in with the others,
// in worker order, whatever the timing.
TEST(DmipRampup, DeterministicModeActsOnWholeSweepsInWorkerOrder) {
  for (int parallel : {0, -1}) {
    SCOPED_TRACE(parallel);
    RampupRun run(2);
    ASSERT_EQ(VRNsetintparam(run.user, VRN_PARAM_MIPDISPLAY, 1), 0);
    run.m->opportunistic = parallel < 0;
    scripts[run.envs[0]].run.polls = {1, 1, 0};
    scripts[run.envs[1]].run.polls = {0};
    RampupResult result{};
    int duration = 0;
    ASSERT_EQ(dmip_rampup(run.m, &result, &duration), 0);
    EXPECT_EQ(result.status, 101);
    const size_t first = run.written.find("Ramp-up : worker 0 terminated");
    const size_t second = run.written.find("Ramp-up : worker 1 terminated");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // Opportunistic mode takes each run in as it ends.
    if (parallel == 0) {
      EXPECT_LT(first, second);
    } else {
      EXPECT_GT(first, second);
    }
  }
}

// Paused workers: the one with the larger bound (the later on a tie) wins
// once it reports enough open nodes and its flag; with the flag at 0 the
// budget grows by the increment (and that by 10%) until the ramp-up's tick
// limit ends it.
TEST(DmipRampup, PausedWorkersRaceUntilAWinnerOrTheTickLimit) {
  for (int flag : {1, 0}) {
    SCOPED_TRACE(flag);
    RampupRun run(3);
    ASSERT_EQ(VRNsetintparam(run.user, VRN_PARAM_RAMPUPDURATION, 1), 0);
    ASSERT_EQ(VRNsetlongparam(run.user, 2176, 5), 0);
    if (!flag) {
      ASSERT_EQ(VRNsetdblparam(run.user, VRN_PARAM_RAMPUPDETTILIM, 20000), 0);
    }
    const double bounds[] = {2500, 2600, 2600};
    for (int i = 0; i < 3; ++i) {
      WorkerScript &w = scripts[run.envs[i]];
      w.run.polls = {1, 2};
      RemoteProgress p{};
      p.nodes = 40;
      p.nodes_left = 10;
      p.flag = flag;
      p.bound = bounds[i];
      p.objective = p.incumbent = 1e75;
      w.run.progress = {p};
    }
    RampupResult result{};
    int duration = 0;
    ASSERT_EQ(dmip_rampup(run.m, &result, &duration), 0);
    EXPECT_EQ(duration, 1);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.winner, 2);
    EXPECT_EQ(result.nodes_left, 10);
    EXPECT_EQ(result.winner_flag, flag);
    EXPECT_EQ(result.best_bound, 2600);
    for (int i = 0; i < 3; ++i) {
      const WorkerScript &w = scripts[run.envs[i]];
      EXPECT_EQ(w.stops, 1);   // every paused run is ended
      if (flag) {
        EXPECT_TRUE(w.continues.empty());
      } else {
        // B = 10000 + 1 ticks, then + 5000 and + 5500, held at the limit.
        const int64_t b1 = static_cast<int64_t>(clk_units_from_ticks(10000)) +
                           static_cast<int64_t>(clk_units_from_ticks(1)) +
                           static_cast<int64_t>(clk_units_from_ticks(5000));
        const int64_t limit = static_cast<int64_t>(clk_units_from_ticks(20000));
        const int64_t eps = static_cast<int64_t>(clk_units_from_ticks(0.001));
        ASSERT_EQ(w.continues.size(), 2u);
        EXPECT_EQ(w.continues[0], eps + b1);
        EXPECT_EQ(w.continues[1], eps + limit);
      }
    }
  }
}

// A paused worker's report of the bound 1e75 is its claim that nothing is
// left to find.  In the round in which another worker first holds an
// incumbent the claim contradicts it and is disregarded (the two lines once
// per ramp-up, however many workers claim).  Then the master sends the
// incumbent as the best known objective: the same claim under that cutoff
// says nothing beats the incumbent, whose bound it becomes: optimal.
TEST(DmipRampup, PausedClaimOfInfeasibilityIsWeighedAgainstTheIncumbent) {
  RampupRun run(3);
  ASSERT_EQ(VRNsetintparam(run.user, VRN_PARAM_MIPDISPLAY, 1), 0);
  ASSERT_EQ(VRNsetintparam(run.user, VRN_PARAM_RAMPUPDURATION, 1), 0);
  ASSERT_EQ(VRNsetlongparam(run.user, 2176, 5), 0);
  ASSERT_EQ(VRNsetdblparam(run.user, VRN_PARAM_RAMPUPDETTILIM, 20000), 0);
  RemoteProgress claim{};
  claim.nodes = 40;
  claim.nodes_left = 10;
  claim.flag = 0;   // no winner by open nodes
  claim.bound = 1e75;
  claim.objective = claim.incumbent = 1e75;
  RemoteProgress holder = claim;
  holder.bound = 2900;
  holder.objective = holder.incumbent = 3089;
  for (int i = 0; i < 3; ++i) {
    scripts[run.envs[i]].run.polls = {1, 2};
    scripts[run.envs[i]].run.progress = {i < 2 ? claim : holder};
  }
  RampupResult result{};
  int duration = 0;
  ASSERT_EQ(dmip_rampup(run.m, &result, &duration), 0);
  EXPECT_EQ(result.status, 101);
  EXPECT_EQ(result.winner, 1);   // the later of two equal bounds
  EXPECT_EQ(result.best_incumbent, 3089);
  EXPECT_EQ(result.best_bound, 3089);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(scripts[run.envs[i]].continues.size(), 1u) << i;
    EXPECT_EQ(scripts[run.envs[i]].best_known, std::vector<double>{3089}) << i;
  }
  for (const char *line : {"Ramp-up : workers disagree on feasibility.\n",
                           "Ramp-up : disregard worker 0 claiming infeasibility.\n"}) {
    const size_t at = run.written.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_EQ(run.written.find(line, at + 1), std::string::npos) << line;
  }
  EXPECT_EQ(run.written.find("disregard worker 1"), std::string::npos);
}

// A worker that is gone by the end of its run (its join fails with 1813, its
// connection is broken) leaves the race: the ramp-up ends with what the other
// worker found, whatever the lost worker was to do (it was worker 0, whose
// messages the master echoes: that echo went with it).  The worker is lost:
// it is left out of the worker group, and a warning names it.
TEST(DmipRampup, AWorkerLostInTheRaceLeavesItToTheOthers) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "p0033", &optimum));
  RampupRun run(2);
  ASSERT_EQ(VRNsetintparam(run.user, VRN_PARAM_MIPDISPLAY, 1), 0);
  std::string warnings;
  VRNCHANNELptr r, w, e, l;
  VRNgetchannels(run.user, &r, &w, &e, &l);
  VRNaddfuncdest(run.user, w, &warnings, [](void *h, const char *t) { *static_cast<std::string *>(h) += t; });
  scripts[run.envs[0]].run.polls = {1, 0};
  scripts[run.envs[0]].run.join_status = 1813;
  scripts[run.envs[1]].run.polls = {1, 1, 0};
  RampupResult result{};
  int duration = 0;
  ASSERT_EQ(dmip_rampup(run.m, &result, &duration), 0);
  EXPECT_EQ(result.status, 101);
  EXPECT_EQ(result.winner, 1);
  EXPECT_NEAR(run.m->incumbent, optimum, 1e-6 * optimum);
  EXPECT_LE(result.best_bound, optimum + 1e-6 * optimum);
  EXPECT_EQ(run.m->solvers[0].lost, 1);
  EXPECT_EQ(run.m->solvers[0].rampup_state, DMIP_RAMPUP_FAILED);
  EXPECT_EQ(run.m->solvers[1].lost, 0);
  EXPECT_EQ(run.m->lost_status, 1813);
  EXPECT_EQ(dmip_live_solvers(run.m), 1);
  ASSERT_NE(run.m->worker_group, nullptr);
  EXPECT_EQ(run.m->worker_group->envs, std::vector<VRNENVptr>{run.envs[1]});
  EXPECT_NE(run.written.find("Ramp-up : worker 0 terminated with lpstat 1813\n"), std::string::npos);
  EXPECT_NE(warnings.find("worker 0 is lost (error 1813)"), std::string::npos) << warnings;
  EXPECT_EQ(run.errors, "");
}

// A worker that finishes with 103 while another worker holds an incumbent
// never ends the ramp-up with 103.  Under a cutoff (the bound its search
// proved: nothing lies below it) the incumbent at or above that bound is
// optimal within the gaps, or else the worker, with no tree left, is out of
// the race; without a cutoff its claim contradicts the incumbent and is
// disregarded.  Either way the others race on to the optimum.
TEST(DmipRampup, InfeasibleFinishBesideAnIncumbentNeverEndsWith103) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "p0033", &optimum));
  struct Case {
    const char *name;
    double cutup;             // worker 0's cutoff (1e75: none, its model made infeasible instead)
    double absgap;            // the master's absolute gap tolerance
    std::vector<int> polls0;  // worker 0's script
    bool late_incumbent;      // worker 1 reports its incumbent from its second pause on
    int status, winner;
    bool disagreement;
  };
  const Case cases[] = {
      {"cutoff within the absolute gap", optimum - 0.5, 1.0, {1, 2, 1, 0}, false, 102, 0, false},
      {"cutoff short of the gaps", optimum - 0.5, 1e-6, {1, 2, 1, 0}, false, 101, 1, false},
      {"no cutoff", 1e75, 1e-6, {0}, false, 101, 1, true},
      // Before any incumbent: a 103 under a cutoff tighter than the master's
      // (none here) is no proof of infeasibility either.
      {"cutoff, no incumbent yet", optimum - 0.5, 1e-6, {0}, true, 101, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RampupRun run(2);
    ASSERT_EQ(VRNsetintparam(run.user, VRN_PARAM_MIPDISPLAY, 1), 0);
    ASSERT_EQ(VRNsetintparam(run.user, VRN_PARAM_RAMPUPDURATION, 2), 0);
    ASSERT_EQ(VRNsetdblparam(run.user, VRN_PARAM_EPAGAP, c.absgap), 0);
    DistMipSolver *w0 = &run.m->solvers[0];
    if (c.cutup < 1e75) {
      scripts[run.envs[0]].cutup = c.cutup;
    } else {
      // x0 + x1 >= 3 over two binaries: nothing is feasible.
      const VRNLONG beg = 0;
      const int ind[] = {0, 1};
      const double val[] = {1, 1}, rhs = 3;
      const char sense = 'G';
      ASSERT_EQ(VRNLaddrows(w0->env, w0->lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    }
    scripts[run.envs[0]].run.polls = c.polls0;
    RemoteProgress searching{};
    searching.nodes = 10;
    searching.nodes_left = 10;
    searching.bound = 3000;
    searching.objective = searching.incumbent = 1e75;
    scripts[run.envs[0]].run.progress = {searching};
    RemoteProgress holder = searching;
    holder.bound = 2900;
    holder.objective = holder.incumbent = optimum;
    scripts[run.envs[1]].run.polls = {1, 2, 1, 2, 1, 0};
    scripts[run.envs[1]].run.progress = {holder};
    if (c.late_incumbent) scripts[run.envs[1]].run.progress = {searching, holder};
    RampupResult result{};
    int duration = 0;
    ASSERT_EQ(dmip_rampup(run.m, &result, &duration), 0);
    EXPECT_EQ(VRNLgetstat(w0->env, w0->lp), 103);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.winner, c.winner);
    EXPECT_NEAR(result.best_incumbent, optimum, 1e-6 * optimum);
    // No bound beyond the optimum, none of the master's either.
    EXPECT_LE(result.best_bound, optimum + 1e-6 * optimum);
    EXPECT_LE(run.m->best_bound, optimum + 1e-6 * optimum);
    EXPECT_EQ(run.errors, "");
    if (c.status == 102) {
      EXPECT_EQ(result.best_bound, c.cutup);
    }
    // The master sent the incumbent, in the worker's sense, to the paused worker.
    if (c.polls0.size() > 1) {
      EXPECT_EQ(scripts[run.envs[0]].best_known, std::vector<double>{optimum});
    }
    EXPECT_EQ(run.written.find("Ramp-up : disregard worker 0 claiming infeasibility.") != std::string::npos,
              c.disagreement);
  }
}

// ---------------------------------------------------------------------------
// The whole search over workers of this process whose runs keep to their
// budgets: a run is the worker's own MIP optimization under the engine's run
// budget (what is left of the request's budget), which stops between nodes
// with its tree kept; continuing a run optimizes again and takes the tree up.

struct BudgetRun {
  VRNLPptr lp = nullptr;
  int64_t budget = 0;        // work units granted from the start of the request (0: none)
  double seconds = 1e75;
  int64_t used = 0;          // work units the request has used
  int state = 0;             // as a poll reports it
};
std::map<RemoteRequest *, BudgetRun> budget_runs;
std::map<VRNCENVptr, std::pair<int64_t, double>> next_budget;
std::map<VRNCENVptr, int64_t> joined_work;   // per worker: work units of its joined runs

int64_t worker_units(VRNCENVptr env) {
  double ticks = 0;
  VRNLgetdettime(env, &ticks);
  return static_cast<int64_t>(clk_units_from_ticks(ticks));
}
// Optimizes with what is left of the budget and notes whether it stopped there.
int budget_optimize(VRNCENVptr env, BudgetRun &r) {
  const int64_t left = r.budget > 0 ? std::max<int64_t>(r.budget - r.used, 1) : 0;
  int st = VRNEsetrunbudget(const_cast<VRNENVptr>(env), left, r.seconds);
  const int64_t before = worker_units(env);
  if (!st) st = VRNLmipopt(env, r.lp);
  r.used += worker_units(env) - before;
  int stopped = 0;
  VRNEgetrunbudgetstop(env, &stopped);
  r.state = stopped ? 2 : 0;
  return st;
}
int budget_set(VRNCENVptr env, int64_t units, double seconds) {
  next_budget[env] = {units, seconds};
  return 0;
}
int budget_start(VRNCENVptr env, VRNLPptr lp, RemoteRequest **request_p) {
  RemoteRequest *req = new RemoteRequest{};
  BudgetRun &r = budget_runs[req];
  r.lp = lp;
  const auto b = next_budget[env];
  r.budget = b.first > 0 && b.first < DMIP_NO_LIMIT ? b.first : 0;
  r.seconds = b.second;
  *request_p = req;
  return budget_optimize(env, r);
}
int budget_join(VRNCENVptr env, RemoteRequest **request_p) {
  joined_work[env] += budget_runs[*request_p].used;
  budget_runs.erase(*request_p);
  delete *request_p;
  *request_p = nullptr;
  return 0;
}
int budget_poll(VRNCENVptr, RemoteRequest *req, int *state) {
  *state = budget_runs[req].state;
  return 0;
}
int budget_cancel(VRNCENVptr, RemoteRequest *req) {
  budget_runs[req].state = 0;
  return 0;
}
int budget_stop(VRNCENVptr, RemoteRequest *req) {
  budget_runs[req].state = 0;
  return 0;
}
int budget_extend(VRNCENVptr env, RemoteRequest *req, int64_t units, double seconds) {
  BudgetRun &r = budget_runs[req];
  if (r.budget > 0) r.budget += units;
  if (r.seconds < 1e75) r.seconds += seconds;
  return budget_optimize(env, r);
}
int budget_continue(VRNCENVptr env, RemoteRequest *req, int64_t limit, double seconds) {
  BudgetRun &r = budget_runs[req];
  r.budget = limit;
  r.seconds = seconds;
  return budget_optimize(env, r);
}
int budget_progress(VRNCENVptr env, RemoteRequest *req, RemoteProgress *out, double *x, int32_t xspace) {
  const BudgetRun &r = budget_runs[req];
  const double sense = VRNLgetobjsen(env, r.lp) < 0 ? -1.0 : 1.0;
  *out = RemoteProgress{};
  out->nodes = VRNLgetnodecnt(env, r.lp);
  out->nodes_left = VRNLgetnodeleftcnt(env, r.lp);
  out->flag = out->nodes_left > 0;
  out->objective = out->incumbent = sense * 1e75;
  out->bound = -sense * 1e75;
  double v = 0;
  if (VRNLgetbestobjval(env, r.lp, &v) == 0) out->bound = v;
  if (VRNLgetobjval(env, r.lp, &v) == 0) {
    out->objective = out->incumbent = v;
    const int n = VRNLgetnumcols(env, r.lp);
    if (x && xspace >= n && VRNLgetx(env, r.lp, x, 0, n - 1) == 0) out->x_count = n;
  }
  return 0;
}
int budget_best_objective(VRNCENVptr, VRNLPptr, double) { return 0; }

const RemoteOnlyTable budget_remote_only = {budget_start,    budget_join,     fake_group_create, fake_group_free,
                                            nullptr,         fake_group_int,  fake_group_long,   fake_group_double,
                                            budget_set,      budget_progress, budget_extend,     budget_best_objective,
                                            budget_continue, budget_stop,     nullptr};
const ApiSlot budget_remote_group[] = {reinterpret_cast<ApiSlot>(budget_cancel),
                                       reinterpret_cast<ApiSlot>(budget_poll), nullptr};

const DispatchRecord *budget_worker_record() {
  static DispatchRecord r = [] {
    DispatchRecord d = api_dispatch_record;
    d.words[API_FAMILY_VRNL * API_ROW_WORDS + API_GROUP_REMOTE] = budget_remote_group;
    d.words[API_REMOTE_ONLY_WORD] = &budget_remote_only;
    return d;
  }();
  return &r;
}

// The ramp-up hands the winner's tree to the search: the winner keeps the
// root (marked), the others start from nodes the search deals out.
void hand_over(RampupRun &run, int winner) {
  for (int i = 0; i < run.m->solver_count; ++i) {
    DistMipSolver *s = &run.m->solvers[i];
    if (i == winner) {
      s->node = run.root;
      run.root->flags |= 1;
      continue;
    }
    s->node = nullptr;
    s->last_status = -1;
    s->bound = -INF;
    s->run_nodes = s->run_left = s->run_iterations = 0;
  }
}

TEST(DmipSearch, WorkersOnBudgetsFindTheOptimumAndMoveNodes) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "p0033", &optimum));
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    budget_runs.clear();
    next_budget.clear();
    RampupRun run(3);
    for (VRNENVptr h : run.envs) h->dispatch = budget_worker_record();
    run.m->balance_mode = mode;
    ASSERT_NO_FATAL_FAILURE(short_rampup_long_tree(run.user));
    ASSERT_EQ(VRNsetintparam(run.user, VRN_PARAM_MIPDISPLAY, 1), 0);
    RampupResult result{};
    int duration = 0;
    ASSERT_EQ(dmip_rampup(run.m, &result, &duration), 0);
    int status = result.status;
    if (status == 0) {
      ASSERT_GE(result.winner, 0);
      hand_over(run, result.winner);
      // Cycles of half a tick: many budgeted runs, nodes moving between them.
      const int64_t cycle = static_cast<int64_t>(clk_units_from_ticks(0.5));
      // Counted from the tenth cycle on, so the first cycle prints the clock line.
      run.m->cycles = 10;
      ASSERT_EQ(dmip_tree_search(run.m, cycle, &run.clock, 0), 0);
      status = run.m->status ? run.m->status : 101;
    }
    EXPECT_TRUE(status == 101 || status == 102) << status;
    EXPECT_NEAR(run.m->incumbent, optimum, 1e-6 * optimum);
    EXPECT_LE(run.m->best_bound, optimum + 1e-6 * optimum);
    // The incumbent is a solution of the model as read.
    const int n = run.m->ncols, rows = run.m->nrows;
    std::vector<double> obj(n), slack(rows);
    ASSERT_EQ(VRNgetobj(run.user, run.lp, obj.data(), 0, n - 1), 0);
    double z = 0;
    for (int j = 0; j < n; ++j) {
      EXPECT_NEAR(run.m->incumbent_x[j], std::round(run.m->incumbent_x[j]), 1e-6);
      z += obj[j] * run.m->incumbent_x[j];
    }
    EXPECT_NEAR(z, optimum, 1e-6 * optimum);
    ASSERT_EQ(VRNgetrowinfeas(run.user, run.lp, run.m->incumbent_x, slack.data(), 0, rows - 1), 0);
    for (double v : slack) EXPECT_LE(std::fabs(v), 1e-6);
    if (result.status == 0) {
      // Nodes moved: some were copied out of the solvers' trees.
      EXPECT_GT(run.m->super_nodes, 1);
      EXPECT_NE(run.written.find("Best Integer"), std::string::npos);
      // A line of the run clock at the start of every tenth cycle (the count
      // began at 10), with the pool's count once the problem has a pool.
      static const vtest::TextPattern elapsed(
          R"(Elapsed time = [0-9]+\.[0-9]{2} sec\. \([0-9]+\.[0-9]{2} ticks(, solutions = [0-9]+)?\)\n)");
      const auto lines = static_cast<int64_t>(elapsed.all(run.written).size());
      EXPECT_GE(lines, 1);
      EXPECT_EQ(lines, run.m->cycles / 10) << run.written;
    }
    for (const DistMipSolver &s : std::vector<DistMipSolver>(run.m->solvers, run.m->solvers + 3))
      EXPECT_EQ(s.request, nullptr);
  }
}

// In deterministic mode every cycle costs the master the largest work a
// solver's runs did in it, the last cycle of the search (ended by its
// termination test) too.  So the master's work over the search is at least the
// work of each solver's runs (their optimizations) over it.
TEST(DmipSearch, EveryCycleIsChargedToTheMaster) {
  for (int count : {1, 3}) {
    SCOPED_TRACE(count);
    budget_runs.clear();
    next_budget.clear();
    RampupRun run(count);
    for (VRNENVptr h : run.envs) h->dispatch = budget_worker_record();
    ASSERT_NO_FATAL_FAILURE(short_rampup_long_tree(run.user));
    // A ramp-up of a tenth of a tick: a single solver solves p0033 within
    // half a tick, and the search needs the tree open when it starts.
    ASSERT_EQ(VRNsetdblparam(run.user, VRN_PARAM_RAMPUPDETTILIM, 0.1), 0);
    RampupResult result{};
    int duration = 0;
    ASSERT_EQ(dmip_rampup(run.m, &result, &duration), 0);
    ASSERT_EQ(result.status, 0);
    ASSERT_GE(result.winner, 0);
    hand_over(run, result.winner);
    joined_work.clear();
    ASSERT_NE(run.m->work, nullptr);
    const uint64_t master_before = run.m->work->count;
    const int64_t cycle = static_cast<int64_t>(clk_units_from_ticks(0.5));
    ASSERT_EQ(dmip_tree_search(run.m, cycle, &run.clock, 0), 0);
    EXPECT_GT(run.m->cycles, 1);
    const int64_t master_work = static_cast<int64_t>(run.m->work->count - master_before);
    for (int i = 0; i < count; ++i) {
      const int64_t work = joined_work[run.envs[i]];
      EXPECT_GT(work, 0) << "worker " << i;
      EXPECT_GE(master_work, work) << "worker " << i;
    }
  }
}

}  // namespace
