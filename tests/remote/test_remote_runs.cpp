// Budgeted runs of the remote-object layer: a run waits at its work budget
// with its tree kept, reports its progress, is extended, continued and stopped;
// the same budgeted run repeated gives the same nodes and ticks; a search of a
// shipped node runs at the default cut-loop row factor; a worker that
// dies under a run ends it with an error and leaves no process; the cancel
// reaches a run over TCP as over a process link; malformed run requests are
// refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <limits.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "api/api.h"
#include "api_slots.h"
#include "remote/remote.h"
#include "remote/runs.h"
#include "remote/serve.h"
#include "remote/wire.h"
#include "test_support.h"
#include "worker_children.h"
#include "virnolib.h"

using namespace vrnremote;

namespace {

constexpr double kUnitsPerTick = 1048576.0;

std::string worker_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = '\0';
  std::string self(buf);
  std::string dir = self.substr(0, self.rfind('/'));
  return dir.substr(0, dir.rfind('/')) + "/remote/vrnworker";
}

using vtest::worker_children;

const RemoteOnlyTable *table(VRNENVptr h) {
  return static_cast<const RemoteOnlyTable *>(h->dispatch->words[API_REMOTE_ONLY_WORD]);
}
RemotePollFunc poll_slot(VRNENVptr h) {
  return reinterpret_cast<RemotePollFunc>(api_slot(h, API_FAMILY_VRNL, API_GROUP_REMOTE, 1));
}
RemoteCancelFunc cancel_slot(VRNENVptr h) {
  return reinterpret_cast<RemoteCancelFunc>(api_slot(h, API_FAMILY_VRNL, API_GROUP_REMOTE, 0));
}

// Polls until the request leaves the running state; its state.
int settle(VRNENVptr h, RemoteRequest *r) {
  int state = 1;
  while (state == 1) {
    if (poll_slot(h)(h, r, &state) != 0) return -1;
    if (state == 1) usleep(2000);
  }
  return state;
}

// A local solve of the model: its ticks, its optimum and the problem kept for
// checks of reported solutions.
struct LocalModel {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  double ticks = 0.0;       // deterministic ticks of a whole solve at the given threads
  double optimum = 0.0;     // the known optimum of the model
  int ncols = 0;

  LocalModel(const std::string &model, int threads) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRNPARAM_Threads, threads);
    lp = VRNcreateprob(env, &st, "local");
    VRNreadcopyprob(env, lp, vtest::shared_model("miplib3/" + model + ".mps.gz").c_str(), nullptr);
    vtest::known_optimum("miplib3", model, &optimum);
    ncols = VRNgetnumcols(env, lp);
    double t0 = 0, t1 = 0;
    VRNgetdettime(env, &t0);
    VRNmipopt(env, lp);
    VRNgetdettime(env, &t1);
    ticks = t1 - t0;
  }
  ~LocalModel() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }

  // The point satisfies the bounds, the rows and the integrality of the model
  // as read, and its objective there is z.
  bool holds(const std::vector<double> &x, double z) const {
    const int m = VRNgetnumrows(env, lp);
    std::vector<double> lb(ncols), ub(ncols), obj(ncols), rhs(m), act(m, 0.0);
    std::vector<char> ctype(ncols), sense(m);
    VRNgetlb(env, lp, lb.data(), 0, ncols - 1);
    VRNgetub(env, lp, ub.data(), 0, ncols - 1);
    VRNgetobj(env, lp, obj.data(), 0, ncols - 1);
    VRNgetctype(env, lp, ctype.data(), 0, ncols - 1);
    VRNgetrhs(env, lp, rhs.data(), 0, m - 1);
    VRNgetsense(env, lp, sense.data(), 0, m - 1);
    double value = 0.0;
    std::vector<int> ind(m);
    std::vector<double> val(m);
    for (int j = 0; j < ncols; ++j) {
      if (x[j] < lb[j] - 1e-6 || x[j] > ub[j] + 1e-6) return false;
      if (ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5) return false;
      value += obj[j] * x[j];
      int cnt = 0, surplus = 0, beg = 0;
      VRNgetcols(env, lp, &cnt, &beg, ind.data(), val.data(), m, &surplus, j, j);
      for (int k = 0; k < cnt; ++k) act[ind[k]] += val[k] * x[j];
    }
    for (int i = 0; i < m; ++i) {
      double s = 1e-6 * std::max(1.0, std::fabs(rhs[i]));
      if ((sense[i] == 'L' && act[i] > rhs[i] + s) || (sense[i] == 'G' && act[i] < rhs[i] - s) ||
          (sense[i] == 'E' && std::fabs(act[i] - rhs[i]) > s))
        return false;
    }
    return std::fabs(value - z) <= 1e-6 * std::max(1.0, std::fabs(z));
  }
};

// Closes a worker handle at the end of a scope, whatever ended it.
struct Closer {
  VRNENVptr *h;
  ~Closer() {
    if (*h) VRNcloseVIRNO(h);
  }
};

// A worker with the model read, at the given threads (deterministic search).
VRNENVptr open_with_model(const std::string &model, int threads, VRNLPptr *lp) {
  std::string path = worker_path();
  const char *items[] = {path.c_str()};
  int st = 0;
  VRNENVptr h = VRNopenVIRNOremote("processtransport", 1, items, &st);
  if (!h) return nullptr;
  VRNLsetintparam(h, VRNPARAM_Threads, threads);
  *lp = VRNLcreateprob(h, &st, "p");
  if (!*lp || VRNLreadcopyprob(h, *lp, vtest::shared_model("miplib3/" + model + ".mps.gz").c_str(), nullptr) != 0) {
    VRNcloseVIRNO(&h);
    return nullptr;
  }
  return h;
}

// What one pause of a budgeted run showed.
struct Pause {
  int64_t nodes, left;
  double bound, objective;
  bool operator==(const Pause &o) const {
    return nodes == o.nodes && left == o.left && bound == o.bound && objective == o.objective;
  }
};

// Runs the model on a worker by budget steps of `step` units until it
// finishes; the pauses, the final node count and ticks.
struct Trace {
  std::vector<Pause> pauses;
  int64_t nodes = -1;
  double ticks = 0.0;
  int stat = 0;
  double objective = 0.0;
};

Trace budgeted_run(const std::string &model, int threads, int64_t step) {
  Trace t;
  VRNLPptr lp = nullptr;
  VRNENVptr h = open_with_model(model, threads, &lp);
  Closer closer{&h};
  if (!h) return t;
  const RemoteOnlyTable *ops = table(h);
  RemoteRequest *r = nullptr;
  if (ops->set_budget(h, step, 1e75) != 0 || ops->mipopt_start(h, lp, &r) != 0) {
    VRNcloseVIRNO(&h);
    return t;
  }
  for (int state = settle(h, r); state == 2; state = settle(h, r)) {
    RemoteProgress p{};
    if (ops->read_progress(h, r, &p, nullptr, 0) != 0) break;
    t.pauses.push_back({p.nodes, p.nodes_left, p.bound, p.objective});
    if (ops->extend_budget(h, r, step, 1e75) != 0) break;
  }
  ops->join(h, &r);
  t.nodes = VRNLgetnodecnt(h, lp);
  VRNLgetdettime(h, &t.ticks);
  t.stat = VRNLgetstat(h, lp);
  VRNLgetobjval(h, lp, &t.objective);
  VRNcloseVIRNO(&h);
  return t;
}

}  // namespace

// A run waits at its budget with its tree and a true report of its search;
// extended and continued it takes the tree up; stopped, it ends with the
// limit status; a later run on the problem finishes the search at the optimum.
TEST(RemoteRuns, WaitsAtItsBudgetExtendsContinuesAndStops) {
  LocalModel local("stein27", 1);
  ASSERT_GT(local.ticks, 0.0);
  const int64_t quarter = std::max<int64_t>(1, std::llround(local.ticks * kUnitsPerTick / 4));
  VRNLPptr lp = nullptr;
  VRNENVptr h = open_with_model("stein27", 1, &lp);
  Closer closer{&h};
  ASSERT_NE(h, nullptr);
  const RemoteOnlyTable *ops = table(h);
  ASSERT_NE(ops->set_budget, nullptr);
  ASSERT_EQ(ops->set_budget(h, quarter, 1e75), 0);
  RemoteRequest *r = nullptr;
  ASSERT_EQ(ops->mipopt_start(h, lp, &r), 0);
  // Nothing else is served while the request exists.
  double z = 0.0;
  EXPECT_EQ(VRNLgetobjval(h, lp, &z), 1812);
  EXPECT_EQ(ops->set_budget(h, quarter, 1e75), 1812);
  ASSERT_EQ(settle(h, r), 2);

  int64_t nodes_before = -1;
  for (int pause = 0; pause < 2; ++pause) {
    RemoteProgress p{};
    std::vector<double> x(local.ncols, -7.0);
    // Room for fewer values than the columns: no values written.
    ASSERT_EQ(ops->read_progress(h, r, &p, x.data(), local.ncols - 1), 0);
    EXPECT_EQ(p.x_count, 0);
    EXPECT_EQ(x[0], -7.0);
    ASSERT_EQ(ops->read_progress(h, r, &p, x.data(), local.ncols), 0);
    EXPECT_GE(p.nodes, nodes_before);
    EXPECT_GE(p.nodes_left, 0);
    EXPECT_EQ(p.flag, p.nodes_left > 0 ? 1 : 0);
    // No bound beyond the optimum, no incumbent better than it.
    EXPECT_LE(p.bound, local.optimum + 1e-6);
    if (p.x_count > 0) {
      EXPECT_EQ(p.x_count, local.ncols);
      EXPECT_GE(p.objective, local.optimum - 1e-6);
      EXPECT_EQ(p.incumbent, p.objective);
      EXPECT_GE(p.word, 1);
      EXPECT_TRUE(local.holds(x, p.objective));
    } else {
      EXPECT_EQ(p.objective, 1e75);
    }
    nodes_before = p.nodes;
    if (pause == 0) {
      ASSERT_EQ(ops->extend_budget(h, r, quarter, 1e75), 0);
    } else {
      // The limit counts from the start of the request: three quarters.
      ASSERT_EQ(ops->continue_run(h, r, 3 * quarter, 1e75), 0);
    }
    ASSERT_EQ(settle(h, r), 2) << "pause " << pause;
  }
  RemoteProgress last{};
  ASSERT_EQ(ops->read_progress(h, r, &last, nullptr, 0), 0);
  EXPECT_GE(last.nodes, nodes_before);
  // Stopped, the request ends with the limit status of its budget stop.
  ASSERT_EQ(ops->stop_run(h, r), 0);
  int state = 1;
  ASSERT_EQ(poll_slot(h)(h, r, &state), 0);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(ops->stop_run(h, r), 1003);
  EXPECT_EQ(ops->join(h, &r), 0);
  EXPECT_EQ(r, nullptr);
  int stat = VRNLgetstat(h, lp);
  EXPECT_TRUE(stat == 131 || stat == 132) << stat;
  EXPECT_EQ(VRNLgetnodecnt(h, lp), last.nodes);

  // Without a budget the next run takes the tree up and proves the optimum.
  ASSERT_EQ(ops->set_budget(h, 0, 1e75), 0);
  ASSERT_EQ(ops->mipopt_start(h, lp, &r), 0);
  EXPECT_EQ(settle(h, r), 0);
  EXPECT_EQ(ops->join(h, &r), 0);
  stat = VRNLgetstat(h, lp);
  EXPECT_TRUE(stat == 101 || stat == 102) << stat;
  ASSERT_EQ(VRNLgetobjval(h, lp, &z), 0);
  EXPECT_TRUE(vtest::near_optimum(z, local.optimum)) << z;
  EXPECT_GE(VRNLgetnodecnt(h, lp), last.nodes);
  EXPECT_EQ(VRNcloseVIRNO(&h), 0);
  EXPECT_TRUE(worker_children().empty());
}

// The queries the layer makes for its own run protocol (at a run's start, for
// a progress report) print nothing on the caller's error channel, even where
// they fail (a problem never optimized, a search without an incumbent yet);
// the errors of the caller's own calls still come, word for word.
TEST(RemoteRuns, TheRunProtocolsOwnQueriesPrintNoError) {
  VRNLPptr lp = nullptr;
  VRNENVptr h = open_with_model("stein27", 1, &lp);
  Closer closer{&h};
  ASSERT_NE(h, nullptr);
  std::string errors;
  VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
  ASSERT_EQ(VRNLgetchannels(h, &res, &warn, &err, &log), 0);
  ASSERT_EQ(VRNLaddfuncdest(h, err, &errors, [](void *c, const char *t) { *static_cast<std::string *>(c) += t; }),
            0);
  // Heuristics off: the first pause comes before any incumbent.
  ASSERT_EQ(VRNLsetintparam(h, VRN_PARAM_HEURFREQ, -1), 0);
  ASSERT_EQ(VRNLsetintparam(h, VRN_PARAM_RINSHEUR, -1), 0);
  const RemoteOnlyTable *ops = table(h);
  ASSERT_EQ(ops->set_budget(h, 1, 1e75), 0);
  RemoteRequest *r = nullptr;
  ASSERT_EQ(ops->mipopt_start(h, lp, &r), 0);
  ASSERT_EQ(settle(h, r), 2);
  RemoteProgress p{};
  ASSERT_EQ(ops->read_progress(h, r, &p, nullptr, 0), 0);
  ASSERT_EQ(ops->stop_run(h, r), 0);
  EXPECT_EQ(ops->join(h, &r), 0);
  EXPECT_EQ(errors, "");
  double x[2];
  EXPECT_NE(VRNLgetx(h, lp, x, 0, 100000), 0);
  EXPECT_NE(errors.find("VIRNO Error"), std::string::npos);
}

// A budget that is used up when the run starts (no seconds at all) still
// lets the run make its first stop: the request waits, and stopped, the
// problem carries the status of a search stopped at a time limit.
TEST(RemoteRuns, BudgetUsedUpAtTheStartGivesAStoppedSearch) {
  VRNLPptr lp = nullptr;
  VRNENVptr h = open_with_model("stein27", 1, &lp);
  Closer closer{&h};
  ASSERT_NE(h, nullptr);
  const RemoteOnlyTable *ops = table(h);
  ASSERT_EQ(ops->set_budget(h, 0, 0.0), 0);
  RemoteRequest *r = nullptr;
  ASSERT_EQ(ops->mipopt_start(h, lp, &r), 0);
  ASSERT_EQ(settle(h, r), 2);
  // Extended by nothing, it waits again at once.
  ASSERT_EQ(ops->extend_budget(h, r, 0, 0.0), 0);
  ASSERT_EQ(settle(h, r), 2);
  ASSERT_EQ(ops->stop_run(h, r), 0);
  EXPECT_EQ(ops->join(h, &r), 0);
  int stat = VRNLgetstat(h, lp);
  EXPECT_TRUE(stat == 107 || stat == 108) << stat;
}

// The same budgeted run twice gives the same pauses (nodes, open nodes, bound,
// incumbent), the same final nodes and ticks, at one and at two threads.
TEST(RemoteRuns, RepeatedRunGivesIdenticalNodesAndTicks) {
  for (int threads : {1, 2}) {
    LocalModel local("stein27", threads);
    const int64_t step = std::max<int64_t>(1, std::llround(local.ticks * kUnitsPerTick / 5));
    Trace a = budgeted_run("stein27", threads, step);
    Trace b = budgeted_run("stein27", threads, step);
    ASSERT_FALSE(a.pauses.empty()) << threads;
    EXPECT_EQ(a.pauses, b.pauses) << threads;
    EXPECT_EQ(a.nodes, b.nodes) << threads;
    EXPECT_EQ(a.ticks, b.ticks) << threads;
    EXPECT_TRUE(a.stat == 101 || a.stat == 102) << a.stat;
    EXPECT_TRUE(vtest::near_optimum(a.objective, local.optimum)) << a.objective;
  }
}

namespace {

constexpr int kRowFactor = 2135;   // the cut loop's row factor (hidden)

// One run of the worker's problem to its end: its ticks, nodes, status and objective.
struct Solve {
  double ticks = -1.0;
  int64_t nodes = -1;
  int stat = 0;
  double objective = 0.0;
};
Solve run_to_end(VRNENVptr h, VRNLPptr lp) {
  Solve out;
  const RemoteOnlyTable *ops = table(h);
  double t0 = 0, t1 = 0;
  RemoteRequest *r = nullptr;
  if (VRNLgetdettime(h, &t0) != 0 || ops->set_budget(h, 0, 1e75) != 0 || ops->mipopt_start(h, lp, &r) != 0)
    return out;
  while (settle(h, r) == 2) {
    if (ops->extend_budget(h, r, 9223372036800000000LL, 1e75) != 0) break;
  }
  if (ops->join(h, &r) != 0 || VRNLgetdettime(h, &t1) != 0) return out;
  out.ticks = t1 - t0;
  out.nodes = VRNLgetnodecnt(h, lp);
  out.stat = VRNLgetstat(h, lp);
  VRNLgetobjval(h, lp, &out.objective);
  return out;
}

}  // namespace

// The distributed search raises the cut loop's row factor on its workers (2),
// which makes a root cut loop long.  A shipped node (a fresh search on a
// problem the worker searched before, its bounds changed) runs at the default
// factor: it costs what the node costs searched at factor 0 by a worker of its
// own, less than at factor 2, and finds the node's optimum; the worker's
// factor is 2 again after the run, and the first search of a problem runs at
// the raised factor.
TEST(RemoteRuns, ShippedNodeSearchesAtTheDefaultRowFactor) {
  LocalModel local("p0033", 1);
  // The node: one column held at its value in an optimal solution, so the
  // node's optimum is the model's.
  std::vector<double> x(local.ncols);
  ASSERT_EQ(VRNgetx(local.env, local.lp, x.data(), 0, local.ncols - 1), 0);
  const int column = local.ncols / 2;
  const char fix = 'B';
  const double value = std::round(x[column]);
  // The node searched first by a worker of its own at factor 2 and at factor 0.
  Solve fresh[2];
  for (int k = 0; k < 2; ++k) {
    VRNLPptr lp = nullptr;
    VRNENVptr h = open_with_model("p0033", 1, &lp);
    Closer closer{&h};
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(VRNLsetintparam(h, kRowFactor, k == 0 ? 2 : 0), 0);
    ASSERT_EQ(VRNLchgbds(h, lp, 1, &column, &fix, &value), 0);
    fresh[k] = run_to_end(h, lp);
    ASSERT_GE(fresh[k].ticks, 0.0) << k;
    EXPECT_TRUE(vtest::near_optimum(fresh[k].objective, local.optimum)) << k << " " << fresh[k].objective;
  }
  ASSERT_LT(fresh[1].ticks, fresh[0].ticks);   // the factor matters for this node
  // A worker at factor 2 searches the whole problem, then the node.
  VRNLPptr lp = nullptr;
  VRNENVptr h = open_with_model("p0033", 1, &lp);
  Closer closer{&h};
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(VRNLsetintparam(h, kRowFactor, 2), 0);
  const Solve whole = run_to_end(h, lp);
  EXPECT_TRUE(vtest::near_optimum(whole.objective, local.optimum)) << whole.objective;
  VRNINT factor = -1;
  ASSERT_EQ(VRNLgetintparam(h, kRowFactor, &factor), 0);
  EXPECT_EQ(factor, 2);
  ASSERT_EQ(VRNLchgbds(h, lp, 1, &column, &fix, &value), 0);
  const Solve node = run_to_end(h, lp);
  EXPECT_TRUE(node.stat == 101 || node.stat == 102) << node.stat;
  EXPECT_TRUE(vtest::near_optimum(node.objective, local.optimum)) << node.objective;
  EXPECT_LT(node.ticks, fresh[0].ticks);
  EXPECT_LE(node.ticks, fresh[1].ticks);
  ASSERT_EQ(VRNLgetintparam(h, kRowFactor, &factor), 0);
  EXPECT_EQ(factor, 2);
}

// A worker killed while its run runs or waits at its budget: the poll comes
// to 0, the join gives 1813, every later call 1813, and no process is left.
TEST(RemoteRuns, KilledWorkerEndsTheRunWithAnErrorAndLeavesNoProcess) {
  LocalModel local("stein27", 1);
  const int64_t small = std::max<int64_t>(1, std::llround(local.ticks * kUnitsPerTick / 8));
  for (bool waiting : {true, false}) {
    VRNLPptr lp = nullptr;
    VRNENVptr h = open_with_model(waiting ? "stein27" : "stein45", 1, &lp);
    Closer closer{&h};
    ASSERT_NE(h, nullptr);
    std::vector<pid_t> kids = worker_children();
    ASSERT_EQ(kids.size(), 1u);
    const RemoteOnlyTable *ops = table(h);
    ASSERT_EQ(ops->set_budget(h, waiting ? small : 0, 1e75), 0);
    RemoteRequest *r = nullptr;
    ASSERT_EQ(ops->mipopt_start(h, lp, &r), 0);
    if (waiting) {
      ASSERT_EQ(settle(h, r), 2);
    }
    ASSERT_EQ(kill(kids[0], SIGKILL), 0);
    if (waiting) {
      // The waiting run's next operation meets the dead worker.
      EXPECT_EQ(ops->extend_budget(h, r, small, 1e75), 1813);
    }
    EXPECT_EQ(settle(h, r), 0);
    EXPECT_EQ(ops->join(h, &r), 1813);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(ops->set_budget(h, small, 1e75), 1813);
    EXPECT_EQ(ops->mipopt_start(h, lp, &r), 1813);
    EXPECT_TRUE(worker_children().empty());
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    VRNcloseVIRNO(&h);
  }
}

// The cancel stops a running and a waiting run; the worker serves on, and the
// next run is not stopped by the cancel that is over.
TEST(RemoteRuns, CancelEndsRunningAndWaitingRuns) {
  LocalModel local("stein27", 1);
  const int64_t small = std::max<int64_t>(1, std::llround(local.ticks * kUnitsPerTick / 8));
  VRNLPptr lp = nullptr;
  VRNENVptr h = open_with_model("stein27", 1, &lp);
  Closer closer{&h};
  ASSERT_NE(h, nullptr);
  const RemoteOnlyTable *ops = table(h);
  RemoteRequest *r = nullptr;
  ASSERT_EQ(ops->set_budget(h, small, 1e75), 0);
  ASSERT_EQ(ops->mipopt_start(h, lp, &r), 0);
  ASSERT_EQ(settle(h, r), 2);
  EXPECT_EQ(cancel_slot(h)(h, r), 0);
  EXPECT_EQ(settle(h, r), 0);
  EXPECT_EQ(ops->join(h, &r), 0);
  int stat = VRNLgetstat(h, lp);
  EXPECT_TRUE(stat == 131 || stat == 132) << stat;
  // A run cancelled while it runs stops by the user's request.
  ASSERT_EQ(ops->set_budget(h, 0, 1e75), 0);
  ASSERT_EQ(VRNLfreeprob(h, &lp), 0);
  lp = VRNLcreateprob(h, &stat, "q");
  ASSERT_EQ(VRNLreadcopyprob(h, lp, vtest::shared_model("miplib3/stein45.mps.gz").c_str(), nullptr), 0);
  ASSERT_EQ(ops->mipopt_start(h, lp, &r), 0);
  EXPECT_EQ(cancel_slot(h)(h, r), 0);
  EXPECT_EQ(ops->join(h, &r), 0);
  stat = VRNLgetstat(h, lp);
  EXPECT_TRUE(stat == 113 || stat == 114) << stat;
  EXPECT_EQ(VRNLsetdblparam(h, VRNPARAM_MIP_Tolerances_MIPGap, 0.5), 0);
  ASSERT_EQ(ops->mipopt_start(h, lp, &r), 0);
  EXPECT_EQ(ops->join(h, &r), 0);
  stat = VRNLgetstat(h, lp);
  EXPECT_TRUE(stat == 101 || stat == 102) << stat;
  EXPECT_EQ(VRNcloseVIRNO(&h), 0);
  EXPECT_TRUE(worker_children().empty());
}

// The objective offset given with a published image is the objective
// constant of the problem read from it; the best objective known elsewhere
// reaches a waiting run, which then ends at the optimum.
TEST(RemoteRuns, ImageOffsetAndBestObjectiveReachTheRun) {
  LocalModel local("stein27", 1);
  std::string bytes = vtest::slurp(vtest::shared_model("miplib3/stein27.mps.gz"));
  ASSERT_FALSE(bytes.empty());
  std::string path = worker_path();
  const char *items[] = {path.c_str()};
  int st = 0;
  VRNENVptr h = VRNopenVIRNOremote("processtransport", 1, items, &st);
  Closer closer{&h};
  ASSERT_NE(h, nullptr);
  const RemoteOnlyTable *ops = table(h);
  RemoteGroup *g = nullptr;
  ASSERT_EQ(ops->group_create(&h, 1, &g), 0);
  ASSERT_EQ(ops->group_publish(g, "shipped.mps.gz", static_cast<VRNLONG>(bytes.size()), bytes.data()), 0);
  const double offset = 7.5;
  ASSERT_EQ(ops->group_set_objoffset(g, offset), 0);
  ops->group_free(&g);
  VRNLsetintparam(h, VRNPARAM_Threads, 1);
  VRNLPptr lp = VRNLcreateprob(h, &st, "p");
  ASSERT_EQ(VRNLreadcopyprob(h, lp, "shipped.mps.gz", nullptr), 0);
  const int64_t small = std::max<int64_t>(1, std::llround(local.ticks * kUnitsPerTick / 8));
  ASSERT_EQ(ops->set_budget(h, small, 1e75), 0);
  RemoteRequest *r = nullptr;
  ASSERT_EQ(ops->mipopt_start(h, lp, &r), 0);
  ASSERT_EQ(settle(h, r), 2);
  // A value short of the optimum: the search still reaches the optimum.
  ASSERT_EQ(ops->set_best_objective(h, lp, local.optimum + offset + 1.0), 0);
  ASSERT_EQ(ops->continue_run(h, r, 0, 1e75), 0);
  EXPECT_EQ(settle(h, r), 0);
  EXPECT_EQ(ops->join(h, &r), 0);
  int stat = VRNLgetstat(h, lp);
  EXPECT_TRUE(stat == 101 || stat == 102) << stat;
  double z = 0.0, bound = 0.0;
  ASSERT_EQ(VRNLgetobjval(h, lp, &z), 0);
  EXPECT_TRUE(vtest::near_optimum(z, local.optimum + offset)) << z;
  ASSERT_EQ(VRNLgetbestobjval(h, lp, &bound), 0);
  EXPECT_LE(bound, local.optimum + offset + 1e-6);
  EXPECT_EQ(VRNcloseVIRNO(&h), 0);
}

// The best objective known elsewhere becomes the worker's cutoff, whether it
// arrives while the run goes on (kept for the run's next start) or while it
// waits at its budget.  The run stops at its first look at a budget of one
// unit, holding only a first, poor incumbent; continued without a value it
// goes on to the optimum, continued under a value below the optimum it finds
// nothing that beats the value and keeps that first incumbent.  A looser value
// later never loosens the cutoff.
TEST(RemoteRuns, BestKnownObjectiveCutsTheSearchOff) {
  LocalModel local("stein27", 1);
  enum When { kNever, kWhileRunning, kWhileWaiting };
  for (When when : {kNever, kWhileRunning, kWhileWaiting}) {
    SCOPED_TRACE(when);
    VRNLPptr lp = nullptr;
    VRNENVptr h = open_with_model("stein27", 1, &lp);
    Closer closer{&h};
    ASSERT_NE(h, nullptr);
    const RemoteOnlyTable *ops = table(h);
    ASSERT_EQ(ops->set_budget(h, 1, 1e75), 0);
    RemoteRequest *r = nullptr;
    ASSERT_EQ(ops->mipopt_start(h, lp, &r), 0);
    const double below = local.optimum - 0.5;
    if (when == kWhileRunning) {
      ASSERT_EQ(ops->set_best_objective(h, lp, below), 0);
    }
    ASSERT_EQ(settle(h, r), 2);
    RemoteProgress p{};
    ASSERT_EQ(ops->read_progress(h, r, &p, nullptr, 0), 0);
    ASSERT_GT(p.objective, local.optimum + 0.5);   // a poor first incumbent, or none
    if (when == kWhileWaiting) {
      ASSERT_EQ(ops->set_best_objective(h, lp, below), 0);
    }
    ASSERT_EQ(ops->continue_run(h, r, 0, 1e75), 0);
    EXPECT_EQ(settle(h, r), 0);
    EXPECT_EQ(ops->join(h, &r), 0);
    double z = 1e75, cutoff = 0.0;
    const bool found = VRNLgetobjval(h, lp, &z) == 0;
    ASSERT_EQ(VRNLgetdblparam(h, VRN_PARAM_CUTUP, &cutoff), 0);
    if (when == kNever) {
      EXPECT_TRUE(found);
      EXPECT_TRUE(vtest::near_optimum(z, local.optimum)) << z;
      EXPECT_EQ(cutoff, 1e75);
      continue;
    }
    // Nothing at or below the value was found: the first incumbent stays,
    // or without one the search proved there is none (103, bound 1e75).
    EXPECT_EQ(cutoff, below);
    if (found) {
      EXPECT_EQ(z, p.objective);
    } else {
      double bound = 0.0;
      EXPECT_EQ(VRNLgetstat(h, lp), 103);
      ASSERT_EQ(VRNLgetbestobjval(h, lp, &bound), 0);
      EXPECT_EQ(bound, 1e75);
    }
    ASSERT_EQ(ops->set_best_objective(h, lp, local.optimum + 5.0), 0);
    ASSERT_EQ(VRNLgetdblparam(h, VRN_PARAM_CUTUP, &cutoff), 0);
    EXPECT_EQ(cutoff, below);
    EXPECT_EQ(VRNcloseVIRNO(&h), 0);
  }
}

// Run requests that fail a check are refused with 1812 and change nothing;
// a malformed frame that wants no reply gets none.
TEST(RemoteRuns, MalformedRunRequestsAreRefused) {
  WorkerState w;
  ASSERT_EQ(worker_open(&w), 0);
  auto frame = [](std::initializer_list<int32_t> ints, std::initializer_list<double> doubles) {
    WireWriter out;
    for (int32_t v : ints) out.put_int(v);
    for (double d : doubles) out.put_double(d);
    const unsigned char *p = static_cast<const unsigned char *>(out.data());
    return std::vector<unsigned char>(p, p + out.length());
  };
  struct Case {
    const char *what;
    std::vector<unsigned char> bytes;
    int status;   // -1: no reply
  };
  const std::vector<Case> cases = {
      {"start without a problem id", frame({OP_RUN_START, 0}, {}), 1812},
      {"start of a foreign problem", frame({OP_RUN_START, 2}, {}), 1812},
      {"start with trailing bytes", frame({OP_RUN_START, 1, 0}, {}), 1812},
      {"budget cut short", frame({OP_RUN_BUDGET, 0, 5}, {}), 1812},
      {"progress without a waiting run", frame({OP_RUN_PROGRESS, 0, 0}, {}), 1812},
      {"progress with negative room", frame({OP_RUN_PROGRESS, 0, -1}, {}), 1812},
      {"extend without a waiting run", frame({OP_RUN_EXTEND, 0, 0, 1}, {1.0}), 1812},
      {"stop without a waiting run", frame({OP_RUN_STOP, 0}, {}), 1812},
      {"offset of NaN", frame({OP_RUN_OBJOFFSET, 0}, {std::nan("")}), 1812},
      {"best objective with a bad flag", frame({OP_RUN_INJECT, 1, 3}, {1.0}), 1812},
      {"cancel with trailing bytes", frame({OP_RUN_CANCEL, 0, 1}, {}), -1},
      {"cancel with nothing running", frame({OP_RUN_CANCEL, 0}, {}), -1},
      {"best objective wanting no reply", frame({OP_RUN_INJECT, 1, 0}, {1.0}), -1},
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> reply;
    bool answered = run_answer(&w, c.bytes.data(), static_cast<int64_t>(c.bytes.size()), &reply);
    EXPECT_EQ(answered, c.status >= 0) << c.what;
    if (answered) {
      WireReader in(reply.data(), static_cast<int64_t>(reply.size()));
      int32_t s = -1;
      EXPECT_TRUE(in.get_int(&s) && in.done()) << c.what;
      EXPECT_EQ(s, c.status) << c.what;
    }
    EXPECT_FALSE(run_active(&w)) << c.what;
    EXPECT_EQ(w.lp, nullptr) << c.what;
  }
  worker_close(&w);
}
