// Tests of the distributed MIP master's core: the node heaps and row chains,
// the solvers' budgeted runs (start, collect, the wait of a cycle, harvest),
// the round services and the candidate incumbents, the merged global
// information and the progress log.
//
// The workers are fake: local environments whose dispatch record is a copy of
// the library's with a remote-only table, a remote group (cancel, poll) and,
// where a test scripts it, a global-information slot of the test's own.  A
// run started through the table solves the worker's problem at once with the
// local optimizer; its polls and progress reports follow the test's script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "api/api.h"
#include "api_slots.h"
#include "distmip/master.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

// One scripted run. It stands in the global namespace, as does RemoteGroup, because the signatures
// in RemoteOnlyTable name the global types; a struct of the same name in the unnamed namespace
// would be another type. In the polls, 0 is a finished run, 1 a running one and 2 a paused one.
struct RemoteRequest {
  VRNCENVptr env;
  std::vector<int> polls;                 // states the polls report, the last one repeated
  // Index of the next poll. It stops at polls.size(), and fake_poll clamps the read to the last
  // entry: with {1, 2, 2, 0} the fifth and later polls still answer 0.
  size_t at = 0;
  std::vector<RemoteProgress> progress;   // reports of successive pauses, the last one repeated
  size_t reports = 0;
  bool solve = true;                      // false: the run leaves the problem unsolved
  int join_status = 0;                    // nonzero: the worker is gone by the join, which answers this
};

// Holds its own copy of the handles, so a test can compare the group's members after the master
// has made it anew.
struct RemoteGroup {
  std::vector<VRNENVptr> envs;
};

namespace {

// What the fake layer was asked to do.
struct FakeLog {
  std::vector<std::pair<int64_t, double>> extends;   // extend_budget arguments
  std::vector<int> stops;                             // workers told to stop
  std::vector<int> cancels;
  std::vector<std::pair<int, int64_t>> group_longs;   // (parameter, value)
  std::vector<std::pair<int, double>> group_doubles;
  std::vector<std::pair<int, int>> group_ints;
};
// Filled by the fake calls and read by the tests' assertions. The FakeRun constructor resets it,
// so calls made while the master is created are already in it when a test starts; a test that
// counts later calls only has to clear the list first.
FakeLog g_log;

// Script of one worker: the runs it will be given, and the global
// information its grab reports.
struct WorkerScript {
  int number = 0;
  std::vector<RemoteRequest> runs;   // next run first
  std::vector<int> bound_ind;
  std::vector<double> bound_val;
  std::vector<char> bound_type;
  bool gone = false;                 // its worker is gone (its connection broken)
};
// Keyed by the worker's handle. Lookups use operator[], so a worker without an entry gets a
// default script: number 0, no queued runs, no bounds, still connected. FakeRun clears the map and
// then numbers its workers.
std::map<VRNCENVptr, WorkerScript> g_scripts;

// Starts a run by taking the worker's next script off the queue, or a default one (solve, then
// report finished) when the queue is empty. The request is allocated here and belongs to the
// caller until fake_join deletes it, so each started run has to be joined.
int fake_mipopt_start(VRNCENVptr env, VRNLPptr lp, RemoteRequest **request_p) {
  WorkerScript &w = g_scripts[env];
  RemoteRequest *r = new RemoteRequest{};
  if (!w.runs.empty()) {
    *r = w.runs.front();
    w.runs.erase(w.runs.begin());
  }
  // An empty list would make polls.size() - 1 wrap around in fake_poll, which would then read
  // element 0 of an empty vector.
  if (r->polls.empty()) r->polls = {0};
  r->env = env;
  // The solve is complete before the first poll. A run whose script still says "running" or
  // "paused" therefore already holds its final solution, which is why a run stopped after a
  // scripted pause can be harvested with a real incumbent.
  if (r->solve) VRNLmipopt(env, lp);   // the run's results are there at once
  *request_p = r;
  return 0;
}
// Deletes the request whatever the status, so the caller must not touch or join it again after a
// failure. The status is read first because it lives in the request.
int fake_join(VRNCENVptr env, RemoteRequest **request_p) {
  const int status = (*request_p)->join_status;
  // From here on fake_connected answers 0 for this worker, which is how a failed join can be told
  // from a worker that is still there.
  if (status) g_scripts[env].gone = true;
  delete *request_p;
  *request_p = nullptr;
  return status;
}
int fake_connected(VRNCENVptr env) { return g_scripts[env].gone ? 0 : 1; }
int fake_group_create(const VRNENVptr *envs, int count, RemoteGroup **group_p) {
  *group_p = new RemoteGroup{std::vector<VRNENVptr>(envs, envs + count)};
  return 0;
}
void fake_group_free(RemoteGroup **group_p) {
  delete *group_p;
  *group_p = nullptr;
}
// Logs the call once for the whole group, then sets the workers in order and returns at the first
// failure; workers before the failing one keep the new value. fake_group_double works the same
// way.
int fake_group_int(RemoteGroup *g, int which, VRNINT v) {
  g_log.group_ints.emplace_back(which, v);
  for (VRNENVptr e : g->envs)
    if (int st = VRNLsetintparam(e, which, v)) return st;
  return 0;
}
// Recorded, then set where the worker's range takes it (a limit of 0 solutions
// is the master's to send; the worker's range is not what is tested).
int fake_group_long(RemoteGroup *g, int which, VRNLONG v) {
  g_log.group_longs.emplace_back(which, v);
  for (VRNENVptr e : g->envs) VRNLsetlongparam(e, which, v);
  return 0;
}
int fake_group_double(RemoteGroup *g, int which, double v) {
  g_log.group_doubles.emplace_back(which, v);
  for (VRNENVptr e : g->envs)
    if (int st = VRNLsetdblparam(e, which, v)) return st;
  return 0;
}
// Budgets have no effect on a fake run: the solve has already run to its end, and only the script
// decides when it pauses. Accepting the call is enough.
int fake_set_budget(VRNCENVptr, int64_t, double) { return 0; }
// Answers successive calls with successive reports and repeats the last one. Without any scripted
// report it gives zeros and the objective 1e75, the value that stands for "no incumbent", so that
// the zero of an empty record is not taken for a solution of value 0.
int fake_read_progress(VRNCENVptr, RemoteRequest *r, RemoteProgress *out, double *, int32_t) {
  if (r->progress.empty()) {
    *out = RemoteProgress{};
    out->objective = 1e75;
    return 0;
  }
  *out = r->progress[std::min(r->reports, r->progress.size() - 1)];
  ++r->reports;
  return 0;
}
// Only records the amounts. The next state still comes from the script, so a test that expects one
// extension must script what follows it, as in {2, 1, 2, 0}.
int fake_extend(VRNCENVptr, RemoteRequest *, int64_t units, double seconds) {
  g_log.extends.emplace_back(units, seconds);
  return 0;
}
// Replaces the rest of the script by "finished" and rewinds the index. A script such as {2} would
// otherwise repeat its pause for ever and the master's wait could not end. fake_cancel does the
// same but logs to its own list, so tests can tell the two requests apart.
int fake_stop(VRNCENVptr env, RemoteRequest *r) {
  g_log.stops.push_back(g_scripts[env].number);
  r->polls = {0};
  r->at = 0;
  return 0;
}
int fake_cancel(VRNCENVptr env, RemoteRequest *r) {
  g_log.cancels.push_back(g_scripts[env].number);
  r->polls = {0};
  r->at = 0;
  return 0;
}
int fake_poll(VRNCENVptr, RemoteRequest *r, int *state) {
  *state = r->polls[std::min(r->at, r->polls.size() - 1)];
  if (r->at < r->polls.size()) ++r->at;
  return 0;
}
// Follows the library's surplus convention: it copies what fits and reports the space left over,
// negative when there is too little. With 300 bounds and room for 100 it copies 100, sets the
// surplus to -200 and returns 1207, from which the caller can work out the size to grow to. It
// reports no rows.
int fake_grab_global_info(VRNCENVptr env, VRNCLPptr, VRNLONG *numbds, int *bdind, double *bdval, char *bdtype,
                          VRNLONG bdspace, VRNLONG *bdsurplus, VRNLONG *numrows, double *, char *, VRNLONG rowspace,
                          VRNLONG *rowsurplus, VRNLONG *numnz, VRNLONG *, int *, double *, VRNLONG nzspace,
                          VRNLONG *nzsurplus) {
  const WorkerScript &w = g_scripts[env];
  const VRNLONG n = static_cast<VRNLONG>(w.bound_ind.size());
  const VRNLONG k = std::min(n, bdspace);
  for (VRNLONG i = 0; i < k; ++i) {
    bdind[i] = w.bound_ind[i];
    bdval[i] = w.bound_val[i];
    bdtype[i] = w.bound_type[i];
  }
  *numbds = k;
  *bdsurplus = bdspace - n;
  *numrows = 0;
  *rowsurplus = rowspace;
  *numnz = 0;
  *nzsurplus = nzspace;
  return n > bdspace ? 1207 : 0;
}

// Initialised by position, so the order must match the members of RemoteOnlyTable; fake_connected
// in particular has to stay last here. A nullptr is an operation the fake layer does not provide,
// and a test must not drive the master into one.
const RemoteOnlyTable g_remote_only = {fake_mipopt_start, fake_join, fake_group_create, fake_group_free,
                                       nullptr, fake_group_int, fake_group_long, fake_group_double,
                                       fake_set_budget, fake_read_progress, fake_extend, nullptr,
                                       nullptr, fake_stop, nullptr, nullptr,
                                       fake_connected};
// The position in the array selects the operation, cancel first and poll second, and the null
// entry ends it. The casts erase the signatures, so the compiler cannot notice if the two are
// swapped.
const ApiSlot g_remote_group[] = {reinterpret_cast<ApiSlot>(fake_cancel), reinterpret_cast<ApiSlot>(fake_poll),
                                  nullptr};

// The library's record with the fake layer's parts.
const DispatchRecord *fake_record() {
  // Static because the record points into it: the record is handed out by address and stays in use
  // as long as a worker handle refers to it.
  static ApiSlot e_table[API_SLOTS_E + 1];
  // Built once, at the first call, and then shared by all fake workers. It works on a copy, so the
  // library's own record stays unchanged and the user's handle keeps its normal behaviour.
  static DispatchRecord r = [] {
    DispatchRecord d = api_dispatch_record;
    // The record is a flat array of words, one row for each function family; this is the index of
    // the VRNL row's first word.
    const int row = API_FAMILY_VRNL * API_ROW_WORDS;
    FunctionTable e = static_cast<FunctionTable>(d.words[row + API_GROUP_E]);
    // The bound is inclusive: the table has API_SLOTS_E + 1 entries. The copy has to come before
    // the next statement, which replaces one slot and would be overwritten by a later copy.
    for (int i = 0; i <= API_SLOTS_E; ++i) e_table[i] = e[i];
    e_table[API_SLOT_E_GRABGLOBALINFO] = reinterpret_cast<ApiSlot>(fake_grab_global_info);
    d.words[row + API_GROUP_E] = e_table;
    d.words[row + API_GROUP_REMOTE] = g_remote_group;
    d.words[API_REMOTE_ONLY_WORD] = &g_remote_only;
    return d;
  }();
  return &r;
}

// A master over `count` fake workers, each with its own copy of the model.
struct FakeRun {
  VRNENVptr user = nullptr;
  VRNLPptr lp = nullptr;
  std::vector<VRNENVptr> envs;
  WorkerSet set{};
  DistMipMaster *m = nullptr;
  std::string written;

  // Builds the master in the state before shipping: the worker problems and root data come from
  // ship(). An empty model name leaves the user's problem without columns, so a test can add its
  // own before it calls ship().
  FakeRun(int count, const std::string &model, bool deterministic = true) {
    g_log = FakeLog{};
    g_scripts.clear();
    int st = 0;
    user = VRNopenVIRNO(&st);
    VRNsetintparam(user, VRN_PARAM_SCRIND, 0);
    lp = VRNcreateprob(user, &st, "user");
    if (!model.empty()) {
      EXPECT_EQ(VRNreadcopyprob(user, lp, vtest::shared_model(model).c_str(), nullptr), 0);
    }
    VRNCHANNELptr results, w, e, l;
    VRNgetchannels(user, &results, &w, &e, &l);
    // The channel keeps the address of the member "written", so a FakeRun must stay where it was
    // constructed; a copied or moved one would leave the channel writing into the old object.
    VRNaddfuncdest(user, results, &written, [](void *h, const char *t) { *static_cast<std::string *>(h) += t; });
    // Has to happen before dmip_master_create below: the tests expect m->opportunistic to be set
    // as soon as the constructor returns.
    if (!deterministic) VRNsetintparam(user, VRN_PARAM_PARALLELMODE, -1);
    for (int i = 0; i < count; ++i) {
      VRNENVptr h = VRNopenVIRNO(&st);
      VRNsetintparam(h, VRN_PARAM_SCRIND, 0);
      VRNsetintparam(h, VRN_PARAM_THREADS, 1);
      VRNsetintparam(h, VRN_PARAM_MIPDISPLAY, 0);
      // Turns this local environment into a fake worker. The destructor puts the library's record
      // back before it closes the handle.
      h->dispatch = fake_record();
      g_scripts[h].number = i;
      envs.push_back(h);
    }
    set.count = count;
    // Taken only after the loop, because push_back may move the vector's storage. The master's set
    // refers to this storage, so envs must not grow afterwards.
    set.envs = envs.data();
    EXPECT_EQ(dmip_master_create(api_resolve(user), lp, &set, &m), 0);
  }
  // Gives every solver a copy of the model and the master the root data, as
  // the shipping does.
  void ship() {
    // Fills the master's root data from the user's problem, so the user's columns must exist by
    // now. The solvers' problems are created empty; load_workers() or tiny_mip() gives them their
    // content.
    Environment *env = api_resolve(user);
    const int n = VRNgetnumcols(user, lp);
    m->ncols = n;
    m->nrows = VRNgetnumrows(user, lp);
    m->objsen = VRNgetobjsen(user, lp) < 0 ? -1.0 : 1.0;
    // Lower and upper bounds share one allocation of 2n values, with root_ub pointing at its
    // second half; only root_lb is an address that can be freed. The tags below are laid out in
    // the same way.
    m->root_lb = mem_alloc_n<double>(env, 2 * n);
    m->root_ub = m->root_lb + n;
    m->lower_tags = mem_alloc_n<char>(env, 2 * n);
    m->upper_tags = m->lower_tags + n;
    m->col_index = mem_alloc_n<int32_t>(env, n);
    // A model without columns would ask for the range 0 to -1.
    if (n > 0) {
      VRNgetlb(user, lp, m->root_lb, 0, n - 1);
      VRNgetub(user, lp, m->root_ub, 0, n - 1);
    }
    for (int j = 0; j < n; ++j) {
      m->lower_tags[j] = 'L';
      m->upper_tags[j] = 'U';
      m->col_index[j] = j;
    }
    m->incumbent_x = mem_alloc_n<double>(env, n);
    // Roomy enough that most tests never fill the candidate heap; a test of the full heap lowers
    // it after ship().
    m->cands.cand_limit = 10;
    for (int i = 0; i < m->solver_count; ++i) {
      DistMipSolver *s = &m->solvers[i];
      int st = 0;
      s->lp = VRNLcreateprob(s->env, &st, "DISTMIP");
      // The same model as the user's: written and read back.
      s->shape = m;
      s->last_cutoff = m->objsen * 1e75;
    }
  }
  void load_workers(const std::string &model) {
    for (int i = 0; i < m->solver_count; ++i)
      ASSERT_EQ(VRNLreadcopyprob(m->solvers[i].env, m->solvers[i].lp, vtest::shared_model(model).c_str(), nullptr),
                0);
  }
  Environment *env() const { return api_resolve(user); }
  // The order matters. The master goes first, while the workers are open and still dispatch to the
  // fake layer, so that what it releases through them arrives there. Then each worker gets the
  // library's record back and is closed as the plain local environment it is. The user's
  // environment goes last, since the master and the problem were allocated from it.
  ~FakeRun() {
    Environment *env = api_resolve(user);
    dmip_master_free(env, &m);
    for (VRNENVptr &h : envs) {
      h->dispatch = &api_dispatch_record;
      VRNcloseVIRNO(&h);
    }
    VRNfreeprob(user, &lp);
    VRNcloseVIRNO(&user);
  }
};

// Gives a node without bound changes or rows. The caller owns it until a heap push takes it over.
DistMipNode *make_node(Environment *env, double bound) {
  DistMipNode *n = nullptr;
  EXPECT_EQ(dmip_node_create(env, 0, 0, 0, &n), 0);
  n->bound = bound;
  return n;
}

// The heap order holds at every position.
bool is_heap(const DistMipHeap &h) {
  // The parent of position i is (i - 1) / 2, so position 4 is checked against position 1. Equal
  // bounds are in order, and heaps of length 0 or 1 pass.
  for (int64_t i = 1; i < h.length; ++i)
    if (h.items[(i - 1) / 2]->bound > h.items[i]->bound) return false;
  return true;
}

struct EnvOnly {
  VRNENVptr h = nullptr;
  EnvOnly() {
    int st = 0;
    h = VRNopenVIRNO(&st);
  }
  ~EnvOnly() { VRNcloseVIRNO(&h); }
  Environment *env() const { return api_resolve(h); }
};

// ---------------------------------------------------------------------------
// Heaps and row chains

TEST(DmipHeap, PopsInBoundOrderWhateverThePushOrder) {
  EnvOnly e;
  std::mt19937 rng(7);
  // The bounds are drawn from 50 values, so the sizes 130 and 300 are sure to contain duplicates,
  // and they make the item array grow. The fixed seed makes every run see the same sequences.
  for (int size : {1, 2, 3, 130, 300}) {
    DistMipHeap heap{};
    std::vector<double> bounds;
    for (int k = 0; k < size; ++k) bounds.push_back(static_cast<double>(rng() % 50));
    for (double b : bounds) {
      DistMipNode *n = make_node(e.env(), b);
      ASSERT_EQ(dmip_heap_push(e.env(), &heap, &n), 0);
      EXPECT_EQ(n, nullptr);
    }
    ASSERT_TRUE(is_heap(heap));
    std::sort(bounds.begin(), bounds.end());
    // With incumbent and cutoff both at 1e75 no node can be dropped as hopeless, so the live pop
    // has to return each one, in bound order.
    DistMipMaster m{};
    m.env = e.env();
    m.objsen = 1;
    m.incumbent = 1e75;
    m.cutoff = 1e75;
    for (double b : bounds) {
      EXPECT_EQ(dmip_heap_best_bound(&heap), b);
      DistMipNode *n = nullptr;
      ASSERT_EQ(dmip_heap_pop_live(&heap, &m, &n), 0);
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->bound, b);
      EXPECT_GE(n->seq, 0);
      dmip_node_free(e.env(), &n);
    }
    EXPECT_EQ(dmip_heap_best_bound(&heap), 1e75);
    dmip_heap_free(e.env(), &heap);
  }
}

// Fixes the tie rule of the sift. The heap is [1, 2, 2', 3]; popping 1 moves 3 to the root, where
// both children are equal. The second one rises, giving [2', 2, 3]. Another choice would still be
// a valid heap but would change the order in which equal nodes are handed out.
TEST(DmipHeap, EqualChildrenSiftIntoTheSecond) {
  EnvOnly e;
  DistMipHeap heap{};
  DistMipNode *keep[4];
  for (double b : {1.0, 2.0, 2.0, 3.0}) {
    DistMipNode *n = make_node(e.env(), b);
    // Recorded before the push, which nulls n. The index is the node's position in the heap,
    // because the bounds come in ascending order and no push moves a node up.
    keep[heap.length] = n;
    ASSERT_EQ(dmip_heap_push(e.env(), &heap, &n), 0);
  }
  ASSERT_EQ(heap.items[1], keep[1]);
  ASSERT_EQ(heap.items[2], keep[2]);
  DistMipMaster m{};
  m.env = e.env();
  m.incumbent = m.cutoff = 1e75;
  m.objsen = 1;
  DistMipNode *top = nullptr;
  ASSERT_EQ(dmip_heap_pop_live(&heap, &m, &top), 0);
  EXPECT_EQ(top, keep[0]);
  // The last node went down to the second child's place; the second child rose.
  EXPECT_EQ(heap.items[0], keep[2]);
  EXPECT_EQ(heap.items[2], keep[3]);
  dmip_node_free(e.env(), &top);
  dmip_heap_free(e.env(), &heap);
}

// Pruning at 5 drops 7, 5 and 9 and keeps 3: a bound equal to the value goes too. The count of 3
// includes the pinned node, although that one is not freed.
TEST(DmipHeap, PruneKeepsOnlyNodesBelowTheValue) {
  EnvOnly e;
  DistMipHeap heap{};
  DistMipNode *pinned = make_node(e.env(), 9);
  pinned->pinned = 1;
  for (double b : {7.0, 3.0, 5.0}) {
    DistMipNode *n = make_node(e.env(), b);
    ASSERT_EQ(dmip_heap_push(e.env(), &heap, &n), 0);
  }
  // The push nulls the pointer it is given, so it gets a copy; "pinned" is still needed for the
  // check and for the free at the end.
  DistMipNode *p = pinned;
  ASSERT_EQ(dmip_heap_push(e.env(), &heap, &p), 0);
  EXPECT_EQ(dmip_heap_prune(e.env(), &heap, 5.0), 3);
  ASSERT_EQ(heap.length, 1);
  EXPECT_EQ(heap.items[0]->bound, 3.0);
  // A pinned node is unlinked, never freed.
  EXPECT_EQ(pinned->bound, 9.0);
  dmip_node_free(e.env(), &pinned);
  dmip_heap_free(e.env(), &heap);
}

// Walks the edges of the rule. A bound equal to the incumbent (10 against 10) is still returned,
// and 10.01 is dropped. The cutoff counts without an incumbent: 4.5 goes and 3.5 stays under a
// cutoff of 4. A node of bound 1e75 is returned even with an incumbent of 10.
TEST(DmipHeap, PopLiveDropsNodesThatCannotBeatTheIncumbent) {
  EnvOnly e;
  struct Case {
    double incumbent, cutoff, bound;
    bool returned;
  } cases[] = {
      {10, 1e75, 10.01, false}, {10, 1e75, 10, true},   {1e75, 1e75, 1e74, true},
      {1e75, 4, 4.5, false},    {1e75, 4, 3.5, true},   {10, 1e75, 1e75, true},
  };
  for (const Case &c : cases) {
    DistMipMaster m{};
    m.env = e.env();
    m.objsen = 1;
    m.incumbent = c.incumbent;
    m.cutoff = c.cutoff;
    DistMipHeap heap{};
    DistMipNode *n = make_node(e.env(), c.bound);
    ASSERT_EQ(dmip_heap_push(e.env(), &heap, &n), 0);
    DistMipNode *out = nullptr;
    ASSERT_EQ(dmip_heap_pop_live(&heap, &m, &out), 0);
    EXPECT_EQ(out != nullptr, c.returned) << c.incumbent << " " << c.cutoff << " " << c.bound;
    EXPECT_EQ(heap.length, 0);
    // In the dropped cases out is null here, and the pop itself has already disposed of the node.
    dmip_node_free(e.env(), &out);
    dmip_heap_free(e.env(), &heap);
  }
}

// A block of `rows` rows of one nonzero each (column = row + first, value = tag).
DistMipRowBlock *block(Environment *env, int rows, int first, double tag) {
  // Row blocks are allocated together with a node. The block is detached before the node is freed,
  // since freeing the node would otherwise release the block as well.
  DistMipNode *n = nullptr;
  EXPECT_EQ(dmip_node_create(env, 0, rows, rows, &n), 0);
  DistMipRowBlock *b = n->rows;
  n->rows = nullptr;
  dmip_node_free(env, &n);
  for (int r = 0; r < rows; ++r) {
    b->rhs[r] = tag + r;
    b->sense[r] = 'L';
    b->beg[r] = r;
    b->ind[r] = first + r;
    b->val[r] = tag;
  }
  // Row r covers the entries from beg[r] up to beg[r + 1], so beg has one entry more than there
  // are rows, the last one being the number of nonzeros.
  b->beg[rows] = rows;
  return b;
}

// A new block carries one reference. The extra holder raises the parent to 2; releasing the chain
// from the child frees the child, takes the parent to 1 and goes no further. The rhs is read back
// (1 + 1 = 2) to show that the parent is still intact, and the last release frees it.
TEST(DmipRows, ReleasingAChainStopsAtASharedBlock) {
  EnvOnly e;
  DistMipRowBlock *parent = block(e.env(), 2, 0, 1.0);
  DistMipRowBlock *child = block(e.env(), 1, 5, 2.0);
  child->next = parent;
  ++parent->refs;   // the parent's own node still holds it
  DistMipRowBlock *head = child;
  dmip_rowblock_release(e.env(), &head);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(parent->refs, 1);
  EXPECT_EQ(parent->rhs[1], 2.0);
  dmip_rowblock_release(e.env(), &parent);
}

// The chain runs from newest to oldest, 3 + 1 + 2 rows, but the flat block starts with the oldest.
// Row starts have to be shifted on the way: the newest block's row 0 becomes row 3, with beg 3 and
// rhs 3.
TEST(DmipRows, FlatteningCopiesTheOldestBlockFirst) {
  EnvOnly e;
  DistMipRowBlock *oldest = block(e.env(), 2, 0, 1.0);
  DistMipRowBlock *middle = block(e.env(), 1, 10, 2.0);
  DistMipRowBlock *newest = block(e.env(), 3, 20, 3.0);
  middle->next = oldest;
  newest->next = middle;
  DistMipNode *flat = nullptr;
  ASSERT_EQ(dmip_flatten_rows(e.env(), newest, &flat), 0);
  ASSERT_NE(flat, nullptr);
  const DistMipRowBlock *f = flat->rows;
  ASSERT_EQ(f->count, 6);
  ASSERT_EQ(f->nnz, 6);
  const int cols[] = {0, 1, 10, 20, 21, 22};
  const double vals[] = {1, 1, 2, 3, 3, 3};
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(f->beg[r], r);
    EXPECT_EQ(f->ind[r], cols[r]);
    EXPECT_EQ(f->val[r], vals[r]);
  }
  EXPECT_EQ(f->beg[6], 6);
  EXPECT_EQ(f->rhs[3], 3.0);
  dmip_node_free(e.env(), &flat);
  // An empty chain is no error: the status is 0 and no node is made.
  DistMipNode *none = nullptr;
  EXPECT_EQ(dmip_flatten_rows(e.env(), nullptr, &none), 0);
  EXPECT_EQ(none, nullptr);
  // Flattening copies, so the source chain is still the caller's; releasing its head releases the
  // three blocks in turn.
  dmip_rowblock_release(e.env(), &newest);
}

// ---------------------------------------------------------------------------
// Candidates

IncumbentCandidate candidate(Environment *env, double objective, int worker) {
  IncumbentCandidate c{};
  c.objective = objective;
  c.worker = worker;
  c.cutoff = objective;
  c.length = 1;
  // The vector belongs to the candidate until a push takes it over and nulls c.x. Its one entry
  // equals the objective, which lets a test see whether a vector stayed with its own objective
  // when the heap moved it.
  c.x = mem_alloc_n<double>(env, 1);
  c.x[0] = objective;
  return c;
}

// The full heap holds 4, 6 and 8, all from worker 1, and the worst is 8. A smaller objective gets
// in whatever its worker (7 from worker 5). At an equal 8 the worker number decides: 0 and 1 are
// taken, 2 is not, so the choice does not depend on the order of arrival.
TEST(DmipCandidates, WouldAcceptAFullHeapOnlyForABetterLeaf) {
  EnvOnly e;
  DistMipCandidates heap{};
  heap.cand_limit = 3;
  for (double z : {4.0, 6.0, 8.0}) {
    IncumbentCandidate c = candidate(e.env(), z, 1);
    ASSERT_EQ(dmip_candidates_push(e.env(), &heap, 1, &c), 0);
  }
  ASSERT_EQ(heap.cand_count, 3);
  struct Case {
    double objective;
    int worker;
    int accepted;
  } cases[] = {{9, 0, 0}, {8.5, 0, 0}, {7, 5, 1}, {8, 2, 0}, {8, 1, 1}, {8, 0, 1}};
  for (const Case &c : cases) {
    IncumbentCandidate k{};
    k.objective = c.objective;
    k.worker = c.worker;
    EXPECT_EQ(dmip_candidates_would_accept(&heap, &k), c.accepted) << c.objective << " " << c.worker;
  }
  dmip_candidates_clear(e.env(), &heap);
  // Clearing disposes of the candidates, not of the array that held them.
  mem_free(e.env()->allocator, &heap.candidates);
}

TEST(DmipCandidates, AFullHeapNeverDropsABetterCandidate) {
  EnvOnly e;
  const std::vector<std::vector<double>> orders = {
      {5, 6, 1}, {6, 5, 4, 3, 2, 1}, {9, 8, 7, 1, 2}, {3, 3, 1, 3}, {7, 1, 9, 0, 5, 2},
  };
  for (int limit : {1, 2, 3}) {
    for (const std::vector<double> &order : orders) {
      DistMipCandidates heap{};
      heap.cand_limit = limit;
      int worker = 0;
      for (double z : order) {
        IncumbentCandidate c = candidate(e.env(), z, worker++);
        if (!dmip_candidates_would_accept(&heap, &c)) {
          // A refused candidate was never handed over, so its vector is still this test's to free.
          mem_free(e.env()->allocator, &c.x);
          continue;
        }
        ASSERT_EQ(dmip_candidates_push(e.env(), &heap, 1, &c), 0);
        EXPECT_EQ(c.x, nullptr);
        ASSERT_LE(heap.cand_count, limit);
        // The root is the best of everything offered so far.
        const double best = *std::min_element(order.begin(), order.begin() + worker);
        ASSERT_EQ(heap.candidates[0].objective, best) << "limit " << limit;
        ASSERT_EQ(heap.candidates[0].x[0], best);
      }
      dmip_candidates_clear(e.env(), &heap);
      mem_free(e.env()->allocator, &heap.candidates);
    }
  }
}

// ---------------------------------------------------------------------------
// Solver runs with fake workers

// A tiny MIP of one integer column x in [lo, 10], minimise x: optimum lo.
void tiny_mip(VRNENVptr h, VRNLPptr lp, double lo) {
  double obj = 1, lb = lo, ub = 10;
  char type = 'I';
  ASSERT_EQ(VRNLnewcols(h, lp, 1, &obj, &lb, &ub, &type, nullptr), 0);
  // The row x <= 20 never binds beside the upper bound 10. It only gives the problem a constraint,
  // and the optimum stays at lo.
  double rhs = 20;
  char sense = 'L';
  VRNLONG beg = 0;
  int ind = 0;
  double val = 1;
  ASSERT_EQ(VRNLaddrows(h, lp, 0, 1, 1, &rhs, &sense, &beg, &ind, &val, nullptr, nullptr), 0);
}

TEST(DmipRuns, HarvestedIncumbentsInstallTheBestEvenFromAFullHeap) {
  // Workers find 5, 6, then 1 with room for two candidates: the best one
  // must survive the full heap and become the incumbent.
  const std::vector<std::vector<double>> finds = {{5, 6, 1}, {1, 5, 6}, {6, 5, 2, 1}, {4, 4, 3}};
  for (const std::vector<double> &order : finds) {
    FakeRun run(static_cast<int>(order.size()), "");
    // The user's column starts at 0 while each worker's starts at the value it is to find, so each
    // worker's optimum is also feasible for the user's problem and can enter its solution pool.
    tiny_mip(run.user, run.lp, 0);
    run.ship();
    run.m->cands.cand_limit = 2;
    for (size_t i = 0; i < order.size(); ++i) {
      DistMipSolver *s = &run.m->solvers[i];
      tiny_mip(s->env, s->lp, order[i]);
      ASSERT_EQ(VRNLmipopt(s->env, s->lp), 0);
      ASSERT_EQ(dmip_solver_harvest(run.m, static_cast<int>(i)), 0);
      EXPECT_LE(run.m->cands.cand_count, 2);
      // A solver whose candidate was taken keeps its own cutoff.
      if (s->improvements > 0) {
        double cutup = 0;
        ASSERT_EQ(VRNLgetdblparam(s->env, VRN_PARAM_CUTUP, &cutup), 0);
        EXPECT_EQ(cutup, s->last_cutoff);
        EXPECT_LT(s->last_cutoff, 1e75);
      }
    }
    int installed = 0;
    // Installing uses up the whole heap: the best candidate becomes the incumbent and the others
    // are discarded. That is why the candidate count is 0 afterwards while incumbent_count is 1,
    // not the number of harvests.
    ASSERT_EQ(dmip_install_best_candidate(run.m, &installed), 0);
    EXPECT_EQ(installed, 1);
    const double best = *std::min_element(order.begin(), order.end());
    EXPECT_EQ(run.m->incumbent, best);
    EXPECT_EQ(run.m->incumbent_x[0], best);
    EXPECT_EQ(run.m->cands.cand_count, 0);
    EXPECT_EQ(run.m->incumbent_count, 1);
    // The problem's pool received it.
    ASSERT_EQ(VRNgetsolnpoolnumsolns(run.user, run.lp), 1);
    double z = 0, x = -1;
    ASSERT_EQ(VRNgetsolnpoolobjval(run.user, run.lp, 0, &z), 0);
    EXPECT_EQ(z, best);
    ASSERT_EQ(VRNgetsolnpoolx(run.user, run.lp, 0, &x, 0, 0), 0);
    EXPECT_EQ(x, best);
  }
}

TEST(DmipRuns, HarvestWithoutAFeasibleSolutionAddsNothing) {
  FakeRun run(1, "");
  tiny_mip(run.user, run.lp, 0);
  run.ship();
  DistMipSolver *s = &run.m->solvers[0];
  tiny_mip(s->env, s->lp, 3);
  ASSERT_EQ(dmip_solver_harvest(run.m, 0), 0);
  EXPECT_EQ(run.m->cands.cand_count, 0);
  EXPECT_EQ(s->improvements, 0);
  // A candidate not below the incumbent is dropped with all the others.
  ASSERT_EQ(VRNLmipopt(s->env, s->lp), 0);
  ASSERT_EQ(dmip_solver_harvest(run.m, 0), 0);
  ASSERT_EQ(run.m->cands.cand_count, 1);
  // Equal to the candidate's objective, so this checks the boundary: a tie does not replace the
  // incumbent. "installed" starts at 1 to show that the call really writes the 0.
  run.m->incumbent = 3;
  int installed = 1;
  ASSERT_EQ(dmip_install_best_candidate(run.m, &installed), 0);
  EXPECT_EQ(installed, 0);
  EXPECT_EQ(run.m->cands.cand_count, 0);
  EXPECT_EQ(run.m->incumbent_count, 0);
}

// Gives every solver the pinned root as its node.
void give_root(FakeRun &run, DistMipNode **root) {
  // All solvers share one node. Pinning keeps it alive when the first finished solver lets go of
  // it; an ordinary node would be freed there while the others still point at it.
  ASSERT_EQ(dmip_node_create(run.env(), 0, 0, 0, root), 0);
  (*root)->pinned = 1;
  for (int i = 0; i < run.m->solver_count; ++i) run.m->solvers[i].node = *root;
}

// Takes the pinned root back from the solvers and frees it.
void release_root(FakeRun &run, DistMipNode **root) {
  // Clears the solvers' pointers before the node is freed, so the master's own cleanup cannot meet
  // a dangling one. A test that used give_root must call this before its FakeRun is destroyed.
  for (int i = 0; i < run.m->solver_count; ++i)
    if (run.m->solvers[i].node == *root) run.m->solvers[i].node = nullptr;
  dmip_node_free(run.env(), root);
}

// A collected run gives its counts, its status and a bound no better than the
// optimum.  A run under a cutoff below the optimum finds nothing (103) and its
// search reports the bound 1e75: the bound holds only up to the cutoff the
// search ran under, and the master takes none beyond it.
TEST(DmipRuns, CollectTakesTheRunsCountsAndABoundNoBetterThanTheOptimum) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "p0033", &optimum));
  for (const double cutoff : {1e75, optimum - 50}) {
    SCOPED_TRACE(cutoff);
    FakeRun run(1, "miplib3/p0033.mps.gz");
    run.ship();
    run.load_workers("miplib3/p0033.mps.gz");
    DistMipNode *root = nullptr;
    give_root(run, &root);
    DistMipSolver *s = &run.m->solvers[0];
    if (cutoff < 1e75) {
      // The worker's parameter and the master's last_cutoff are set together. The master judges a
      // reported bound by the cutoff it believes the run had, so the two must agree.
      ASSERT_EQ(VRNLsetdblparam(s->env, VRN_PARAM_CUTUP, cutoff), 0);
      s->last_cutoff = cutoff;
    }
    int started = 0;
    ASSERT_EQ(dmip_solver_start(run.env(), s, &started, DMIP_SKIP_ALL), 0);
    ASSERT_EQ(started, 1);
    EXPECT_EQ(s->last_status, -1);
    int status = -5;
    int64_t iterations = 0;
    ASSERT_EQ(dmip_solver_collect(run.env(), s, &status, &iterations), 0);
    EXPECT_EQ(status, cutoff < 1e75 ? 103 : 101);
    EXPECT_EQ(s->last_status, status);
    EXPECT_EQ(s->node, nullptr);   // a finished run releases its node (the pinned root stays)
    EXPECT_EQ(s->total_runs, 1);
    EXPECT_EQ(iterations, VRNLgetmipitcnt(s->env, s->lp));
    EXPECT_EQ(s->total_nodes, VRNLgetnodecnt(s->env, s->lp));
    // The relative tolerance allows for rounding in the solver. A bound above the optimum would be
    // wrong, because the master could drop nodes that still hold the best solution; a lower one is
    // merely weak.
    EXPECT_LE(s->bound, optimum + 1e-6 * std::fabs(optimum));
    EXPECT_LE(s->bound, cutoff);
    EXPECT_GE(s->charged_ticks, 0);
    release_root(run, &root);
  }
}

TEST(DmipRuns, ALimitStopWithoutANodeHasNoBound) {
  FakeRun run(1, "miplib3/stein27.mps.gz");
  run.ship();
  run.load_workers("miplib3/stein27.mps.gz");
  DistMipNode *root = nullptr;
  give_root(run, &root);
  DistMipSolver *s = &run.m->solvers[0];
  // With a node limit of 0 the run stops before any node is counted, so nothing is proved about
  // the bound, and -1e75 is the only value that surely holds. Either of the two limit statuses is
  // accepted.
  ASSERT_EQ(VRNLsetlongparam(s->env, VRN_PARAM_NODELIM, 0), 0);
  int started = 0;
  ASSERT_EQ(dmip_solver_start(run.env(), s, &started, DMIP_SKIP_ALL), 0);
  int status = 0;
  ASSERT_EQ(dmip_solver_collect(run.env(), s, &status, nullptr), 0);
  ASSERT_EQ(VRNLgetnodecnt(s->env, s->lp), 0);
  EXPECT_TRUE(status == 105 || status == 106) << status;
  EXPECT_EQ(s->stopped_by_limit, 1);
  EXPECT_EQ(s->bound, -1e75);
  EXPECT_EQ(s->node, root);   // an unfinished run keeps its node
  release_root(run, &root);
}

// Follows the script 1, 2, 2, 0. The first pause brings an extension of 1000 and doubles the step
// to 2000; the second brings 2000 and doubles it to 4000, the value checked at the end. The last
// poll reports the end and the run is collected with status 101, leaving both lists empty.
TEST(DmipWait, APausedRunWithoutProgressGetsTheStepThenTwiceTheStep) {
  FakeRun run(1, "miplib3/p0033.mps.gz");
  run.ship();
  run.load_workers("miplib3/p0033.mps.gz");
  DistMipNode *root = nullptr;
  give_root(run, &root);
  RemoteRequest script{};
  script.polls = {1, 2, 2, 0};
  RemoteProgress still{};
  still.objective = 1e75;
  script.progress = {still};
  g_scripts[run.envs[0]].runs.push_back(script);
  DistMipSolver *s = &run.m->solvers[0];
  const int64_t step = 1000;
  // A deterministic budget: 5000 ticks that grow by 1000, with the seconds left unlimited at 1e75.
  // The opportunistic test fills the seconds fields instead.
  s->limits = DistMipRoundLimits{DMIP_NO_LIMIT, 5000, 1e75, step, 0, 0};
  int started = 0;
  ASSERT_EQ(dmip_solver_start(run.env(), s, &started, DMIP_SKIP_ALL), 0);
  ASSERT_EQ(started, 1);
  run.m->running = DistMipSolverList{s, s, 1};
  ASSERT_EQ(dmip_wait_cycle(run.m->solvers, run.m), 0);
  ASSERT_EQ(g_log.extends.size(), 2u);
  EXPECT_EQ(g_log.extends[0].first, step);
  EXPECT_EQ(g_log.extends[1].first, 2 * step);
  EXPECT_TRUE(g_log.stops.empty());
  EXPECT_EQ(s->limits.tick_step, 4 * step);
  EXPECT_EQ(s->last_status, 101);
  EXPECT_EQ(run.m->running.count, 0);
  EXPECT_EQ(run.m->paused.count, 0);
  release_root(run, &root);
}

// Solver 0 pauses with an objective of 3500 and solver 1 with nothing new, yet both are stopped
// and neither is extended. The scripts repeat their pause for ever, so the wait can return only
// because fake_stop turns them into finished runs.
TEST(DmipWait, AnImprovementStopsEveryPausedRun) {
  FakeRun run(2, "miplib3/p0033.mps.gz");
  run.ship();
  run.load_workers("miplib3/p0033.mps.gz");
  DistMipNode *root = nullptr;
  give_root(run, &root);
  RemoteProgress better{};
  better.nodes = 3;
  better.objective = 3500;
  RemoteProgress nothing{};
  nothing.objective = 1e75;
  RemoteRequest a{}, b{};
  a.polls = {2};
  a.progress = {better};
  b.polls = {2};
  b.progress = {nothing};
  g_scripts[run.envs[0]].runs.push_back(a);
  g_scripts[run.envs[1]].runs.push_back(b);
  for (int i = 0; i < 2; ++i) {
    DistMipSolver *s = &run.m->solvers[i];
    s->limits = DistMipRoundLimits{DMIP_NO_LIMIT, 5000, 1e75, 1000, 0, 0};
    int started = 0;
    ASSERT_EQ(dmip_solver_start(run.env(), s, &started, DMIP_SKIP_ALL), 0);
  }
  // dmip_wait_cycle walks a doubly linked list threaded through the solvers, so the links have to
  // match the head, tail and count set below.
  run.m->solvers[0].next = &run.m->solvers[1];
  run.m->solvers[1].prev = &run.m->solvers[0];
  run.m->running = DistMipSolverList{&run.m->solvers[0], &run.m->solvers[1], 2};
  ASSERT_EQ(dmip_wait_cycle(run.m->solvers, run.m), 0);
  EXPECT_TRUE(g_log.extends.empty());
  EXPECT_EQ(g_log.stops, (std::vector<int>{0, 1}));
  EXPECT_EQ(run.m->solvers[0].started_cutoff, 3500);
  EXPECT_GE(run.m->solvers[0].improvements, 1);
  release_root(run, &root);
}

// ---------------------------------------------------------------------------
// Round services

TEST(DmipRound, StartingAllSolversSendsASolutionLimitOnlyWhenAtMostOneIsLeft) {
  struct Case {
    int64_t limit, found;
    bool sent;
    int64_t value;
  } cases[] = {{10, 3, false, 0}, {10, 9, true, 1}, {10, 12, true, 0}, {10, 10, true, 0}};
  for (const Case &c : cases) {
    FakeRun run(2, "miplib3/p0033.mps.gz");
    run.ship();
    run.load_workers("miplib3/p0033.mps.gz");
    DistMipNode *root = nullptr;
    give_root(run, &root);
    run.m->solution_limit = c.limit;
    run.m->incumbent_count = c.found;
    ASSERT_EQ(dmip_start_all_solvers(run.m, 23), 0);
    std::vector<std::pair<int, int64_t>> want;
    if (c.sent) want.emplace_back(2015, c.value);
    EXPECT_EQ(g_log.group_longs, want) << c.limit << " " << c.found;
    EXPECT_EQ(run.m->running.count, 2);
    // Each start allocated a request that only the join inside collect deletes; the solvers also
    // have to let go of the root before it is released.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(dmip_solver_collect(run.env(), &run.m->solvers[i], nullptr, nullptr), 0);
    release_root(run, &root);
  }
}

TEST(DmipRound, ChangedParametersReachTheSolversButNotTheMastersOwnLimits) {
  FakeRun run(2, "miplib3/p0033.mps.gz");
  run.ship();
  // The limits, cutoffs and file prefix are set to values other than those checked in the workers
  // below, so a wrongly copied one shows. EPGAP and WORKDIR are the two that must arrive.
  ASSERT_EQ(VRNsetdblparam(run.user, VRN_PARAM_TILIM, 55), 0);
  ASSERT_EQ(VRNsetdblparam(run.user, VRN_PARAM_DETTILIM, 5500), 0);
  ASSERT_EQ(VRNsetdblparam(run.user, VRN_PARAM_CUTUP, 4000), 0);
  ASSERT_EQ(VRNsetdblparam(run.user, VRN_PARAM_CUTLO, -4000), 0);
  ASSERT_EQ(VRNsetlongparam(run.user, VRN_PARAM_NODELIM, 77), 0);
  ASSERT_EQ(VRNsetlongparam(run.user, VRN_PARAM_INTSOLLIM, 7), 0);
  ASSERT_EQ(VRNsetintparam(run.user, VRN_PARAM_POPULATELIM, 7), 0);
  ASSERT_EQ(VRNsetintparam(run.user, VRN_PARAM_SCRIND, 1), 0);
  ASSERT_EQ(VRNsetintparam(run.user, VRN_PARAM_SCRIND, 0), 0);
  ASSERT_EQ(VRNsetstrparam(run.user, VRN_PARAM_INTSOLFILEPREFIX, "inc"), 0);
  ASSERT_EQ(VRNsetdblparam(run.user, VRN_PARAM_EPGAP, 0.02), 0);
  ASSERT_EQ(VRNsetstrparam(run.user, VRN_PARAM_WORKDIR, "/tmp/dmipwork"), 0);
  ASSERT_EQ(dmip_copy_changed_params(run.m, run.env()), 0);
  for (VRNENVptr w : run.envs) {
    double d = 0;
    VRNLONG l = 0;
    int i = 0;
    char text[512];
    VRNLgetdblparam(w, VRN_PARAM_EPGAP, &d);
    EXPECT_EQ(d, 0.02);
    VRNLgetstrparam(w, VRN_PARAM_WORKDIR, text);
    EXPECT_STREQ(text, "/tmp/dmipwork");
    VRNLgetdblparam(w, VRN_PARAM_TILIM, &d);
    EXPECT_EQ(d, 1e75);
    VRNLgetdblparam(w, VRN_PARAM_DETTILIM, &d);
    EXPECT_EQ(d, 1e75);
    VRNLgetdblparam(w, VRN_PARAM_CUTUP, &d);
    EXPECT_EQ(d, 1e75);
    VRNLgetdblparam(w, VRN_PARAM_CUTLO, &d);
    EXPECT_EQ(d, -1e75);
    VRNLgetlongparam(w, VRN_PARAM_NODELIM, &l);
    EXPECT_EQ(l, 9223372036800000000LL);
    VRNLgetlongparam(w, VRN_PARAM_INTSOLLIM, &l);
    EXPECT_EQ(l, 9223372036800000000LL);
    VRNLgetintparam(w, VRN_PARAM_POPULATELIM, &i);
    EXPECT_EQ(i, 20);
    VRNLgetstrparam(w, VRN_PARAM_INTSOLFILEPREFIX, text);
    EXPECT_STREQ(text, "");
  }
}

// ---------------------------------------------------------------------------
// Global information

struct Report {
  int worker;
  // Decides how a worker's changes may be combined. In the cases below at most one worker with 0
  // contributes, the base, while a worker with 1 adds its tighter bounds to it.
  int keeps_all_opt;
  std::vector<std::tuple<int, char, double>> changes;
};

// A winner with 0 is itself the base. If the winner has another value, the base is the worker with
// 0 that reports the most changes, the earlier one on a tie. Changes that do not tighten the root
// bounds vanish: -2 and 12 are looser than [0, 10], and an upper bound of 10 is equal. The result
// is sorted by column, 'L' before 'U', whatever order the worker used.
TEST(DmipGlobalInfo, MergedRecordHoldsTheTightestChangesInColumnOrder) {
  struct Case {
    const char *name;
    int winner;
    std::vector<Report> reports;
    std::vector<std::tuple<int, char, double>> merged;
  };
  // Column bounds of the tiny problem below: x0, x1, x2 in [0, 10].
  const std::vector<Case> cases = {
      {"nothing reported", 0, {{0, 0, {}}, {1, 1, {}}}, {}},
      {"same bound raised twice", 0, {{0, 0, {{1, 'L', 3}}}, {1, 1, {{1, 'L', 5}}}}, {{1, 'L', 5}}},
      {"no tightening", 0, {{0, 0, {{0, 'L', -2}, {2, 'U', 12}}}, {1, 1, {{0, 'U', 10}}}}, {}},
      {"column order", 1,
       {{0, 2, {}}, {1, 0, {{2, 'U', 4}, {0, 'U', 7}, {0, 'L', 1}}}},
       {{0, 'L', 1}, {0, 'U', 7}, {2, 'U', 4}}},
      {"earlier of equal bases", 0,
       {{0, 1, {}}, {1, 0, {{0, 'L', 1}, {0, 'U', 9}}}, {2, 0, {{2, 'L', 1}, {2, 'U', 9}}}},
       {{0, 'L', 1}, {0, 'U', 9}}},
      {"larger base wins", 0,
       {{0, 1, {}}, {1, 0, {{0, 'L', 1}}}, {2, 0, {{2, 'L', 1}, {2, 'U', 9}}}},
       {{2, 'L', 1}, {2, 'U', 9}}},
  };
  for (const Case &c : cases) {
    FakeRun run(static_cast<int>(c.reports.size()), "");
    double obj[3] = {1, 1, 1}, lb[3] = {0, 0, 0}, ub[3] = {10, 10, 10};
    char types[3] = {'I', 'I', 'I'};
    // Added before ship(), which copies these bounds as the root bounds that the merge compares
    // against.
    ASSERT_EQ(VRNnewcols(run.user, run.lp, 3, obj, lb, ub, types, nullptr), 0);
    run.ship();
    for (const Report &r : c.reports) {
      WorkerScript &w = g_scripts[run.envs[r.worker]];
      for (const auto &[j, t, v] : r.changes) {
        w.bound_ind.push_back(j);
        w.bound_type.push_back(t);
        w.bound_val.push_back(v);
      }
      run.m->solvers[r.worker].keeps_all_opt = r.keeps_all_opt;
    }
    // The record has to start as the null record, because the merge allocates its arrays and
    // dmip_global_info_free returns it to that state.
    DistMipGlobalInfo out = vrndmglobalinfo_null;
    ASSERT_EQ(dmip_merge_global_info(run.env(), run.lp, run.m, c.winner, &out), 0) << c.name;
    std::vector<std::tuple<int, char, double>> got;
    for (VRNLONG k = 0; k < out.bound_count; ++k)
      got.emplace_back(out.bound_ind[k], out.bound_type[k], out.bound_val[k]);
    EXPECT_EQ(got, c.merged) << c.name;
    EXPECT_EQ(out.cut_count, 0) << c.name;
    dmip_global_info_free(run.env(), &out);
    EXPECT_EQ(out.bound_ind, nullptr);
  }
}

TEST(DmipGlobalInfo, FetchGrowsTheRecordToWhatTheWorkerReports) {
  FakeRun run(1, "");
  run.ship();
  WorkerScript &w = g_scripts[run.envs[0]];
  for (int k = 0; k < 300; ++k) {
    w.bound_ind.push_back(k);
    w.bound_type.push_back(k % 2 ? 'U' : 'L');
    w.bound_val.push_back(k);
  }
  DistMipGlobalInfo info = vrndmglobalinfo_null;
  // The record starts empty, so the fake first answers 1207 with a negative surplus whenever the
  // room is below 300. The fetch has to enlarge the arrays and ask again until all the bounds fit.
  ASSERT_EQ(dmip_grab_global_info(run.env(), &run.m->solvers[0], &info), 0);
  ASSERT_EQ(info.bound_count, 300);
  EXPECT_GE(info.bound_space, 300);
  for (int k = 0; k < 300; ++k) {
    EXPECT_EQ(info.bound_ind[k], k);
    EXPECT_EQ(info.bound_val[k], k);
  }
  // Even columns carry a lower bound and odd ones an upper bound, each equal to its index.
  // Starting from [100, 200] therefore gives both outcomes for each type: some values tighten and
  // some do not.
  double lb[300], ub[300];
  for (int k = 0; k < 300; ++k) {
    lb[k] = 100;
    ub[k] = 200;
  }
  dmip_apply_bound_changes(lb, ub, &info);
  EXPECT_EQ(lb[150], 150);   // raised
  EXPECT_EQ(lb[50], 100);    // a lower value leaves it
  EXPECT_EQ(ub[151], 151);   // lowered
  EXPECT_EQ(ub[251], 200);   // a higher value leaves it
  dmip_global_info_free(run.env(), &info);
}

}  // namespace

// ---------------------------------------------------------------------------
// Progress log

namespace {

// Logs through a master filled by hand, not through run.m. Both use the same environment, so the
// lines end up in run.written. The FakeRun has no workers and serves only as the environment and
// its channel.
struct LogMaster {
  FakeRun run{0, ""};
  DistMipMaster m{};
  LogMaster() {
    m.env = run.env();
    m.objsen = 1;
    m.incumbent = 1e75;
    m.best_bound = -1e75;
    m.node_count = -1;
  }
};

std::string line_of(char mark, const char *node, const char *open, const char *super, const char *sns,
                    const char *slvr, const char *best, const char *bound, const char *gap) {
  // The widths fix the columns that columns() cuts out again: the mark at 0, the node at 2, the
  // best value at 43, the bound at 57 and the gap at 71. Changing a width here means changing
  // those offsets.
  char buf[256];
  std::snprintf(buf, sizeof buf, "%c %10s %9s %7s %5s %5s %13s %13s %8s", mark, node, open, super, sns, slvr, best,
                bound, gap);
  return buf;
}

// The columns of a progress line the master's own values decide.
struct Columns {
  std::string mark, node, best, bound, gap;
};
Columns columns(const std::string &line) {
  // The fields are right-aligned, so only leading blanks are removed; a trailing one belongs to
  // the text, as in "--- ". A field of blanks becomes empty. substr throws if the line ends before
  // the field starts.
  auto field = [&](size_t at, size_t width) {
    std::string f = line.substr(at, width);
    f.erase(0, f.find_first_not_of(' ') == std::string::npos ? f.size() : f.find_first_not_of(' '));
    return f;
  };
  return {line.substr(0, 1), field(2, 10), field(43, 13), field(57, 13), field(71, 8)};
}

}  // namespace

TEST(DmipLog, HeaderLinesBetweenEmptyLines) {
  LogMaster lm;
  dmip_log_header(&lm.m);
  const std::string want = "\n" + line_of(' ', "", "Nodes", "Super", "SNs", "Act.", "", "", "") + "\n" +
                           line_of(' ', "Node", "Left", "Nodes", "Left", "Slvr", "Best Integer", "Best Bound", "Gap ") +
                           "\n\n";
  EXPECT_EQ(lm.run.written, want);
}

TEST(DmipLog, NothingIsPrintedWithTheDisplayOff) {
  LogMaster lm;
  ASSERT_EQ(VRNsetintparam(lm.run.user, VRN_PARAM_MIPDISPLAY, 0), 0);
  dmip_log_header(&lm.m);
  dmip_log_progress(&lm.m, 1);
  dmip_log_printf(&lm.m, "Ramp-up finished (winner: %d).", 0);
  EXPECT_EQ(lm.run.written, "");
}

TEST(DmipLog, ProgressColumnsFollowTheIncumbentBoundAndGap) {
  // The spelling of infinity is taken from the same printf family instead of being written out, so
  // the comparison holds whatever text the C library uses.
  char minus_inf[32], plus_inf[32];
  std::snprintf(minus_inf, sizeof minus_inf, "%.4f", -HUGE_VAL);
  std::snprintf(plus_inf, sizeof plus_inf, "%.4f", HUGE_VAL);
  // The values are shown in the sense of the user's problem, also when the
  // shipped problem is a presolved minimization of a maximization.
  struct Case {
    // The gap is the distance divided by the incumbent's size: |10 - 9| / 10 gives 10.00%, and 7.5
    // / 12.5 gives 60.00%. For 100 and -1000 it would be 1100%, which is shown as dashes. A node
    // count of -1 prints as 0, 1e75 as an empty incumbent or an infinite bound, and the flag 1 as
    // the star.
    double objsen;     // the shipped problem's sense
    int user_sense;    // the user's problem's
    double incumbent, bound;
    int64_t nodes;
    int flag;
    Columns want;
  } cases[] = {
      {1, 1, 1e75, -1e75, -1, 0, {" ", "0", "", minus_inf, ""}},
      {1, 1, 10, 9, 42, 1, {"*", "42", "10.0000", "9.0000", "10.00%"}},
      {1, 1, 100, -1000, 7, 0, {" ", "7", "100.0000", "-1000.0000", "--- "}},
      {-1, -1, -12.5, -20, 3, 0, {" ", "3", "12.5000", "20.0000", "60.00%"}},
      {1, -1, -12.5, -20, 3, 0, {" ", "3", "12.5000", "20.0000", "60.00%"}},
      {1, 1, 2.5e8, 2.5e8, 1, 0, {" ", "1", "2.5000e+08", "2.5000e+08", "0.00%"}},
      {-1, -1, 1e75, -1e75, 0, 0, {" ", "0", "", plus_inf, ""}},
  };
  for (const Case &c : cases) {
    LogMaster lm;
    VRNENVptr handle = static_cast<vrnenv *>(lm.m.env);
    int st = 0;
    VRNLPptr user = VRNcreateprob(handle, &st, "user");
    ASSERT_EQ(st, 0);
    ASSERT_EQ(VRNchgobjsen(handle, user, c.user_sense), 0);
    lm.m.lp = reinterpret_cast<vrnlp *>(user);
    lm.m.objsen = c.objsen;
    lm.m.incumbent = c.incumbent;
    lm.m.best_bound = c.bound;
    lm.m.node_count = c.nodes;
    dmip_log_progress(&lm.m, c.flag);
    const std::string &w = lm.run.written;
    ASSERT_FALSE(w.empty());
    ASSERT_EQ(w.back(), '\n');
    const Columns got = columns(w.substr(0, w.size() - 1));
    EXPECT_EQ(got.mark, c.want.mark);
    EXPECT_EQ(got.node, c.want.node);
    EXPECT_EQ(got.best, c.want.best) << c.incumbent;
    EXPECT_EQ(got.bound, c.want.bound) << c.bound;
    EXPECT_EQ(got.gap, c.want.gap) << c.incumbent << " " << c.bound;
    VRNfreeprob(handle, &user);
  }
}

// ---------------------------------------------------------------------------
// More of the wait of a cycle, and the master's creation

namespace {

// Starts every solver of the run on the pinned root with the given scripts and
// lists the started ones as running.
void start_scripted(FakeRun &run, const std::vector<RemoteRequest> &scripts, const DistMipRoundLimits &limits) {
  // Script i goes to worker i and has to be queued before the starts below, which take it. The
  // solvers need their nodes beforehand, so give_root or an equivalent comes first.
  for (size_t i = 0; i < scripts.size(); ++i) g_scripts[run.envs[i]].runs.push_back(scripts[i]);
  run.m->running = DistMipSolverList{};
  for (int i = 0; i < run.m->solver_count; ++i) {
    DistMipSolver *s = &run.m->solvers[i];
    s->limits = limits;
    int started = 0;
    ASSERT_EQ(dmip_solver_start(run.env(), s, &started, DMIP_SKIP_ALL), 0);
    ASSERT_EQ(started, 1);
    // Appends at the tail, so the running list has the solvers in index order and the order in
    // which they are polled is the same from run to run.
    s->prev = run.m->running.tail;
    s->next = nullptr;
    if (run.m->running.tail) run.m->running.tail->next = s;
    else run.m->running.head = s;
    run.m->running.tail = s;
    ++run.m->running.count;
  }
}

}  // namespace

TEST(DmipWait, TerminationCancelsEveryRunAndStartsNoOther) {
  FakeRun run(2, "miplib3/p0033.mps.gz");
  run.ship();
  run.load_workers("miplib3/p0033.mps.gz");
  DistMipNode *root = nullptr;
  give_root(run, &root);
  // Work queued for solver 1: a terminated wait must not start it.
  DistMipNode *queued = nullptr;
  ASSERT_EQ(dmip_node_create(run.env(), 0, 0, 0, &queued), 0);
  ASSERT_EQ(dmip_solver_heap_push(run.env(), &run.m->solvers[1].local_heap, &queued), 0);
  // The master holds only the address and reads the cell during the wait. It is nonzero from the
  // start, so the runs are started normally and the wait itself has to notice it.
  int32_t cell = 1;
  run.m->terminate = &cell;
  RemoteRequest paused{}, running{};
  paused.polls = {2};
  running.polls = {1};
  // Solver 1 would report "running" for ever; only the cancel, which turns its script into
  // "finished", lets the wait return.
  start_scripted(run, {paused, running}, DistMipRoundLimits{DMIP_NO_LIMIT, 5000, 1e75, 1000, 0, 0});
  ASSERT_EQ(dmip_wait_cycle(run.m->solvers, run.m), 0);
  EXPECT_EQ(run.m->status, 114);
  std::vector<int> cancels = g_log.cancels;
  // Which worker is cancelled first is not part of the promise, only that each is cancelled
  // exactly once.
  std::sort(cancels.begin(), cancels.end());
  EXPECT_EQ(cancels, (std::vector<int>{0, 1}));
  EXPECT_TRUE(g_log.extends.empty());
  EXPECT_EQ(run.m->solvers[1].local_heap.length, 1);
  EXPECT_EQ(run.m->solvers[1].request, nullptr);
  EXPECT_EQ(run.m->running.count + run.m->paused.count, 0);
  release_root(run, &root);
}

// A worker that is gone by the end of its run (its join fails with 1813, the
// layer broke its connection) ends no wait: its solver is lost, the node it
// worked on goes back to the master's heap for the others, the worker group
// is made anew without it and a warning names it; the other run is collected
// as always.
TEST(DmipWait, ALostWorkerLeavesItsNodeToTheOthers) {
  for (bool deterministic : {true, false}) {
    SCOPED_TRACE(deterministic ? "deterministic" : "opportunistic");
    FakeRun run(2, "miplib3/p0033.mps.gz", deterministic);
    run.ship();
    run.load_workers("miplib3/p0033.mps.gz");
    std::string warnings;
    VRNCHANNELptr r, w, e, l;
    VRNgetchannels(run.user, &r, &w, &e, &l);
    VRNaddfuncdest(run.user, w, &warnings, [](void *h, const char *t) { *static_cast<std::string *>(h) += t; });
    const double bounds[] = {3000, 3010};
    // Separate, unpinned nodes with different bounds, unlike the shared root elsewhere: the bound
    // 3000 shows that the node back in the heap is the lost worker's.
    for (int i = 0; i < 2; ++i) run.m->solvers[i].node = make_node(run.env(), bounds[i]);
    RemoteRequest lost{}, kept{};
    lost.polls = {1, 0};
    lost.join_status = 1813;
    kept.polls = {1, 1, 0};
    start_scripted(run, {lost, kept}, DistMipRoundLimits{DMIP_NO_LIMIT, 5000, 1e75, 1000, 0, 0});
    ASSERT_EQ(dmip_wait_cycle(run.m->solvers, run.m), 0);
    const DistMipSolver &a = run.m->solvers[0], &b = run.m->solvers[1];
    EXPECT_EQ(a.lost, 1);
    EXPECT_EQ(a.node, nullptr);
    EXPECT_EQ(a.request, nullptr);
    ASSERT_EQ(run.m->node_heap.length, 1);
    EXPECT_EQ(run.m->node_heap.items[0]->bound, 3000);
    EXPECT_EQ(b.lost, 0);
    EXPECT_EQ(b.last_status, 101);
    EXPECT_EQ(b.request, nullptr);
    EXPECT_EQ(run.m->running.count + run.m->paused.count, 0);
    EXPECT_EQ(run.m->lost_status, 1813);
    ASSERT_NE(run.m->worker_group, nullptr);
    EXPECT_EQ(run.m->worker_group->envs, std::vector<VRNENVptr>{run.envs[1]});
    EXPECT_NE(warnings.find("worker 0 is lost (error 1813)"), std::string::npos) << warnings;
    // The lost worker gets no further call: its part of a group operation
    // goes to the others only.
    g_log.group_doubles.clear();
    // The master still records the cutoff 3500 for the lost solver, but the worker's own parameter
    // stays at 1e75, because the new group no longer contains it.
    ASSERT_EQ(dmip_broadcast_cutoff(run.m, 3500), 0);
    EXPECT_EQ(run.m->solvers[0].last_cutoff, 3500);
    double cutup = 0;
    ASSERT_EQ(VRNLgetdblparam(run.envs[1], VRN_PARAM_CUTUP, &cutup), 0);
    EXPECT_EQ(cutup, 3500);
    ASSERT_EQ(VRNLgetdblparam(run.envs[0], VRN_PARAM_CUTUP, &cutup), 0);
    EXPECT_EQ(cutup, 1e75);
  }
}

TEST(DmipWait, OpportunisticRunsGetSecondsAndAnIdleSolverEndsTheWaitAfterProgress) {
  FakeRun run(2, "miplib3/p0033.mps.gz", false);
  ASSERT_EQ(run.m->opportunistic, 1);
  run.ship();
  run.load_workers("miplib3/p0033.mps.gz");
  DistMipNode *root = nullptr;
  give_root(run, &root);
  // Solver 0 pauses without progress: its seconds grow by the step. Solver
  // 1 finishes without a solution (no improvement) and stays idle; solver 0
  // then pauses with progress while a solver is not paused, and is stopped.
  RemoteProgress none{}, some{};
  // Neither report carries a solution, so the five nodes in the second one are the only sign of
  // progress, and the stop cannot come from a better incumbent.
  none.objective = some.objective = 1e75;
  some.nodes = 5;
  RemoteRequest a{}, b{};
  a.polls = {2, 1, 2, 0};
  a.progress = {none, some};
  b.polls = {0};
  // Left unsolved, so collecting it brings no solution. A solved run would count as an improvement
  // and could end the wait for a different reason.
  b.solve = false;
  // Here the ticks are 0 and the seconds count: a budget of 2.0 that grows by 0.5. The one
  // extension is therefore (0, 0.5), after which the step is doubled to 1.0.
  start_scripted(run, {a, b}, DistMipRoundLimits{DMIP_NO_LIMIT, 0, 2.0, 0, 0.5, 0});
  const double before = run.m->solvers[0].limits.seconds_budget;
  ASSERT_EQ(dmip_wait_cycle(run.m->solvers, run.m), 0);
  ASSERT_EQ(g_log.extends.size(), 1u);
  EXPECT_EQ(g_log.extends[0].first, 0);
  EXPECT_EQ(g_log.extends[0].second, 0.5);
  EXPECT_EQ(run.m->solvers[0].limits.seconds_step, 1.0);
  EXPECT_LE(run.m->solvers[0].limits.seconds_budget, before + 0.5);
  EXPECT_EQ(g_log.stops, (std::vector<int>{0}));
  EXPECT_EQ(run.m->solvers[0].reported_nodes, run.m->solvers[0].run_nodes);
  release_root(run, &root);
}

TEST(DmipMaster, CreationWithoutAWorkerGroupFailsAndLeavesNothing) {
  int st = 0;
  VRNENVptr user = VRNopenVIRNO(&st);
  VRNLPptr lp = VRNcreateprob(user, &st, "user");
  // A plain local handle has no remote-only table: no group can be made.
  VRNENVptr worker = VRNopenVIRNO(&st);
  WorkerSet set{};
  set.count = 1;
  set.envs = &worker;
  // Any address other than null will do; it is never followed. It makes the check below
  // meaningful, because m is null afterwards only if the failed call cleared it.
  DistMipMaster *m = reinterpret_cast<DistMipMaster *>(&set);
  EXPECT_EQ(dmip_master_create(api_resolve(user), lp, &set, &m), 1811);
  EXPECT_EQ(m, nullptr);
  // The solver got its setting before the group was asked for.
  VRNLONG step = 0;
  ASSERT_EQ(VRNgetlongparam(worker, 2116, &step), 0);
  EXPECT_EQ(step, -1);
  VRNcloseVIRNO(&worker);
  VRNfreeprob(user, &lp);
  VRNcloseVIRNO(&user);
}
