// The remote-object layer: a process worker answers like a local environment,
// a worker that dies gives its caller an error and leaves no process,
// malformed frames are refused with a status, and the MPI transport's waits
// sleep in short naps and take a frame at the probe that shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <functional>
#include <fstream>
#include <limits.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "api/api.h"
#include "api_slots.h"
#include "distmip/mpi_api.h"
#include "remote/mpi_transport.h"
#include "remote/remote.h"
#include "remote/serve.h"
#include "remote/tcp.h"
#include "remote/wire.h"
#include "test_support.h"
#include "worker_children.h"
#include "virnolib.h"

using namespace vrnremote;

namespace {

// A file of the build tree: `folder` beside the test programs' folder ("" for
// the top of the tree).
std::string build_file(const char *folder, const char *name) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = '\0';
  std::string self(buf);
  std::string dir = self.substr(0, self.rfind('/'));
  std::string top = dir.substr(0, dir.rfind('/'));
  return *folder ? top + "/" + folder + "/" + name : top + "/" + name;
}

std::string worker_path() { return build_file("remote", "vrnworker"); }

using vtest::worker_children;

VRNENVptr open_worker(int *status) {
  std::string path = worker_path();
  const char *items[] = {path.c_str()};
  return VRNopenVIRNOremote("processtransport", 1, items, status);
}

struct SolveCase {
  const char *set;      // "netlib" or "miplib3"
  const char *model;    // file stem under the set
  bool mip;             // solved by the MIP optimizer
};

class RemoteSolve : public ::testing::TestWithParam<SolveCase> {};

// The worker reads the model, solves it and answers the status, the objective
// and the solution exactly as a local environment does; the objective is the
// model's known optimum.
TEST_P(RemoteSolve, AnswersLikeALocalSolve) {
  const SolveCase &c = GetParam();
  std::string file = vtest::shared_model(std::string(c.set) + "/" + c.model + ".mps.gz");
  double optimum = 0.0;
  ASSERT_TRUE(vtest::known_optimum(c.set, c.model, &optimum));

  int st = 0;
  VRNENVptr local = VRNopenVIRNO(&st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(VRNsetintparam(local, VRNPARAM_Threads, 1), 0);
  VRNLPptr llp = VRNcreateprob(local, &st, "local");
  ASSERT_EQ(VRNreadcopyprob(local, llp, file.c_str(), nullptr), 0);
  ASSERT_EQ(c.mip ? VRNmipopt(local, llp) : VRNlpopt(local, llp), 0);

  VRNENVptr remote = open_worker(&st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(VRNLsetintparam(remote, VRNPARAM_Threads, 1), 0);
  VRNINT threads = -1;
  EXPECT_EQ(VRNLgetintparam(remote, VRNPARAM_Threads, &threads), 0);
  EXPECT_EQ(threads, 1);
  VRNLPptr rlp = VRNLcreateprob(remote, &st, "remote");
  ASSERT_EQ(st, 0);
  ASSERT_NE(rlp, nullptr);
  // One problem per worker.
  int st2 = 0;
  EXPECT_EQ(VRNLcreateprob(remote, &st2, "second"), nullptr);
  EXPECT_EQ(st2, 1816);
  ASSERT_EQ(VRNLreadcopyprob(remote, rlp, file.c_str(), nullptr), 0);
  ASSERT_EQ(c.mip ? VRNLmipopt(remote, rlp) : VRNLlpopt(remote, rlp), 0);

  int n = VRNgetnumcols(local, llp);
  ASSERT_GT(n, 0);
  EXPECT_EQ(VRNLgetnumcols(remote, rlp), n);
  EXPECT_EQ(VRNLgetnumrows(remote, rlp), VRNgetnumrows(local, llp));
  EXPECT_EQ(VRNLgetstat(remote, rlp), VRNgetstat(local, llp));
  double lz = 0, rz = 0;
  ASSERT_EQ(VRNgetobjval(local, llp, &lz), 0);
  ASSERT_EQ(VRNLgetobjval(remote, rlp, &rz), 0);
  EXPECT_EQ(rz, lz);
  EXPECT_TRUE(vtest::near_optimum(rz, optimum)) << rz << " vs " << optimum;
  std::vector<double> lx(n), rx(n, -7.0);
  ASSERT_EQ(VRNgetx(local, llp, lx.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNLgetx(remote, rlp, rx.data(), 0, n - 1), 0);
  EXPECT_EQ(rx, lx);
  // A range out of bounds gets the local routine's status and writes nothing.
  std::vector<double> guard(2, -7.0);
  int lst = VRNgetx(local, llp, guard.data(), n - 1, n);
  EXPECT_NE(lst, 0);
  EXPECT_EQ(VRNLgetx(remote, rlp, guard.data(), n - 1, n), lst);
  EXPECT_EQ(guard[0], -7.0);
  if (c.mip) {
    EXPECT_EQ(VRNLgetnodecnt(remote, rlp), VRNgetnodecnt(local, llp));
    EXPECT_EQ(VRNgetnodecnt(remote, rlp), VRNgetnodecnt(local, llp));
    double lb = 0, rb = 0;
    EXPECT_EQ(VRNgetbestobjval(local, llp, &lb), VRNLgetbestobjval(remote, rlp, &rb));
    EXPECT_EQ(rb, lb);
  }
  // An operation the layer does not forward: a callback is an address of the
  // caller's process.
  EXPECT_EQ(VRNLsetlpcallbackfunc(remote, nullptr, nullptr), 1811);

  EXPECT_EQ(VRNLfreeprob(remote, &rlp), 0);
  EXPECT_EQ(rlp, nullptr);
  EXPECT_EQ(VRNcloseVIRNO(&remote), 0);
  EXPECT_EQ(remote, nullptr);
  EXPECT_TRUE(worker_children().empty());
  VRNfreeprob(local, &llp);
  VRNcloseVIRNO(&local);
}

INSTANTIATE_TEST_SUITE_P(Models, RemoteSolve,
                         ::testing::Values(SolveCase{"netlib", "afiro", false},
                                           SolveCase{"miplib3", "p0033", true}),
                         [](const ::testing::TestParamInfo<SolveCase> &i) { return std::string(i.param.model); });

// Openings that cannot give a worker: a status, no handle, no process left.
TEST(RemoteOpen, RefusedOpeningsLeaveNothing) {
  std::string worker = worker_path();
  struct Case {
    const char *transport;
    std::vector<const char *> items;
    int status;
  };
  const std::vector<Case> cases = {
      {"tcpiptransport", {worker.c_str()}, 1003},
      {"nosuchtransport", {worker.c_str()}, 1811},
      {"processtransport", {}, 1003},
      {"processtransport", {""}, 1003},
      {"processtransport", {"/nonexistent/vrnworker"}, 1813},
      // A program that runs but is no worker: it never answers the hello.
      {"processtransport", {"/bin/true"}, 1813},
  };
  for (const Case &c : cases) {
    int st = 0;
    VRNENVptr h = VRNopenVIRNOremote(c.transport, static_cast<int>(c.items.size()),
                                     c.items.empty() ? nullptr : c.items.data(), &st);
    EXPECT_EQ(h, nullptr) << c.transport;
    EXPECT_EQ(st, c.status) << c.transport << " " << c.items.size();
    // Every child was reaped: none is left, not even a zombie.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  }
  int st = 0;
  EXPECT_EQ(VRNopenVIRNOremote(nullptr, 0, nullptr, &st), nullptr);
  EXPECT_EQ(st, 1004);
}

// A worker killed while a call waits on it: the call answers 1813, every later
// call too, and the process is reaped.  Killed mid-run (asynchronous and
// synchronous) and between calls.
TEST(RemoteWorkerDeath, KilledWorkerGivesAnErrorAndLeavesNoProcess) {
  std::string file = vtest::shared_model("miplib3/stein45.mps.gz");
  for (int mode = 0; mode < 3; ++mode) {
    int st = 0;
    VRNENVptr h = open_worker(&st);
    ASSERT_EQ(st, 0);
    std::vector<pid_t> kids = worker_children();
    ASSERT_EQ(kids.size(), 1u);
    VRNLPptr lp = VRNLcreateprob(h, &st, "p");
    ASSERT_EQ(st, 0);
    ASSERT_EQ(VRNLreadcopyprob(h, lp, file.c_str(), nullptr), 0);
    int run_status = 0;
    if (mode == 0) {
      const RemoteOnlyTable *ops =
          static_cast<const RemoteOnlyTable *>(h->dispatch->words[API_REMOTE_ONLY_WORD]);
      ASSERT_NE(ops, nullptr);
      RemoteRequest *req = nullptr;
      ASSERT_EQ(ops->mipopt_start(h, lp, &req), 0);
      // Other calls wait while the run goes on.
      double z = 0;
      EXPECT_EQ(VRNLgetobjval(h, lp, &z), 1812);
      ASSERT_EQ(kill(kids[0], SIGKILL), 0);
      auto poll = reinterpret_cast<RemotePollFunc>(api_slot(h, API_FAMILY_VRNL, API_GROUP_REMOTE, 1));
      int state = 1;
      while (state != 0) ASSERT_EQ(poll(h, req, &state), 0);
      run_status = ops->join(h, &req);
      EXPECT_EQ(req, nullptr);
    } else if (mode == 1) {
      std::thread killer([&] {
        usleep(100 * 1000);
        kill(kids[0], SIGKILL);
      });
      run_status = VRNLmipopt(h, lp);
      killer.join();
    } else {
      ASSERT_EQ(kill(kids[0], SIGKILL), 0);
      run_status = VRNLmipopt(h, lp);
    }
    EXPECT_EQ(run_status, 1813) << "mode " << mode;
    double z = 0;
    EXPECT_EQ(VRNLgetobjval(h, lp, &z), 1813);
    EXPECT_EQ(VRNLsetintparam(h, VRNPARAM_Threads, 1), 1813);
    EXPECT_TRUE(worker_children().empty());
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(VRNLfreeprob(h, &lp), 1813);
    EXPECT_EQ(lp, nullptr);
    VRNcloseVIRNO(&h);
    EXPECT_EQ(h, nullptr);
  }
}

// Runs `work` on a thread of its own and waits for it at most `seconds`; when
// it has not returned by then the worker processes are killed (which ends any
// wait on them) before it is joined.  Whether it returned in time.
bool returns_within(double seconds, const std::function<void()> &work) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    work();
    done.store(true);
  });
  for (int waited = 0; !done.load() && waited < static_cast<int>(seconds * 100); ++waited) usleep(10000);
  const bool in_time = done.load();
  if (!in_time)
    for (pid_t k : worker_children()) kill(k, SIGKILL);
  t.join();
  return in_time;
}

// The command line a process was started with, item by item.
std::vector<std::string> command_line(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> items;
  std::string item;
  while (std::getline(f, item, '\0')) items.push_back(item);
  return items;
}

// A process worker that stops answering (stopped by a signal, its socket
// open) is given up once it has been silent for the handle's wait limit:
// under a run (the poll reports its end, the join 1813), in a call that waits
// for an answer, and in the stop of a closing handle.  The item of the wait
// limit is the layer's own: the worker program never sees it.  Nothing waits
// for ever and no process is left.
TEST(RemoteWorkerHang, StoppedProcessWorkerIsGivenUpAfterTheWaitLimit) {
  const std::string file = vtest::shared_model("miplib3/stein45.mps.gz");
  const std::string path = worker_path();
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode == 0 ? "run" : mode == 1 ? "call" : "close");
    const char *items[] = {path.c_str(), "-waitlimit=1"};
    int st = 0;
    VRNENVptr h = VRNopenVIRNOremote("processtransport", 2, items, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(h, nullptr);
    const std::vector<pid_t> kids = worker_children();
    ASSERT_EQ(kids.size(), 1u);
    const std::vector<std::string> cmd = command_line(kids[0]);
    EXPECT_EQ(std::count(cmd.begin(), cmd.end(), std::string("-waitlimit=1")), 0);
    const RemoteOnlyTable *ops = static_cast<const RemoteOnlyTable *>(h->dispatch->words[API_REMOTE_ONLY_WORD]);
    ASSERT_NE(ops->connected, nullptr);
    EXPECT_EQ(ops->connected(h), 1);
    VRNLPptr lp = VRNLcreateprob(h, &st, "p");
    ASSERT_EQ(VRNLreadcopyprob(h, lp, file.c_str(), nullptr), 0);
    if (mode == 0) {
      RemoteRequest *req = nullptr;
      ASSERT_EQ(ops->mipopt_start(h, lp, &req), 0);
      ASSERT_EQ(kill(kids[0], SIGSTOP), 0);
      auto poll = reinterpret_cast<RemotePollFunc>(api_slot(h, API_FAMILY_VRNL, API_GROUP_REMOTE, 1));
      int join_status = 0;
      EXPECT_TRUE(returns_within(60, [&] {
        int state = 1;
        while (state != 0 && poll(h, req, &state) == 0) usleep(10000);
        join_status = ops->join(h, &req);
      }));
      EXPECT_EQ(join_status, 1813);
    } else if (mode == 1) {
      std::thread stopper([&] {
        usleep(200 * 1000);
        kill(kids[0], SIGSTOP);
      });
      int solve_status = 0;
      EXPECT_TRUE(returns_within(60, [&] { solve_status = VRNLmipopt(h, lp); }));
      stopper.join();
      EXPECT_EQ(solve_status, 1813);
    } else {
      ASSERT_EQ(kill(kids[0], SIGSTOP), 0);
      EXPECT_TRUE(returns_within(60, [&] { VRNcloseVIRNO(&h); }));
      EXPECT_EQ(h, nullptr);
      EXPECT_TRUE(worker_children().empty());
      continue;
    }
    // The worker is gone: the handle answers at once and says so.
    EXPECT_EQ(ops->connected(h), 0);
    EXPECT_EQ(VRNLgetnumcols(h, lp), 0);
    EXPECT_EQ(VRNLsetintparam(h, VRNPARAM_Threads, 1), 1813);
    EXPECT_TRUE(worker_children().empty());
    VRNLfreeprob(h, &lp);
    EXPECT_EQ(VRNcloseVIRNO(&h), 0);
  }
}

// The wait deadline bounds every wait on a worker whatever its wait limit:
// past it, a worker silent for two seconds is given up.  A live worker is
// waited for past it as long as it gives signs of life.
TEST(RemoteWorkerHang, PastTheDeadlineASilentWorkerIsGivenUp) {
  const std::string file = vtest::shared_model("miplib3/stein45.mps.gz");
  const std::string path = worker_path();
  for (bool hang : {false, true}) {
    SCOPED_TRACE(hang ? "stopped worker" : "live worker");
    const char *items[] = {path.c_str(), "-waitlimit=86400"};
    int st = 0;
    VRNENVptr h = VRNopenVIRNOremote("processtransport", 2, items, &st);
    ASSERT_NE(h, nullptr);
    const std::vector<pid_t> kids = worker_children();
    ASSERT_EQ(kids.size(), 1u);
    const RemoteOnlyTable *ops = static_cast<const RemoteOnlyTable *>(h->dispatch->words[API_REMOTE_ONLY_WORD]);
    ASSERT_NE(ops->set_wait_deadline, nullptr);
    EXPECT_EQ(ops->set_wait_deadline(h, std::nan("")), 1003);
    VRNLPptr lp = VRNLcreateprob(h, &st, "p");
    ASSERT_EQ(VRNLreadcopyprob(h, lp, file.c_str(), nullptr), 0);
    ASSERT_EQ(VRNLsetdblparam(h, VRNPARAM_TimeLimit, 3.0), 0);
    ASSERT_EQ(ops->set_wait_deadline(h, 0.5), 0);
    RemoteRequest *req = nullptr;
    ASSERT_EQ(ops->mipopt_start(h, lp, &req), 0);
    if (hang) {
      ASSERT_EQ(kill(kids[0], SIGSTOP), 0);
    }
    auto poll = reinterpret_cast<RemotePollFunc>(api_slot(h, API_FAMILY_VRNL, API_GROUP_REMOTE, 1));
    int join_status = -1;
    EXPECT_TRUE(returns_within(120, [&] {
      int state = 1;
      while (state != 0 && poll(h, req, &state) == 0) usleep(10000);
      join_status = ops->join(h, &req);
    }));
    if (hang) {
      EXPECT_EQ(join_status, 1813);
      EXPECT_EQ(ops->connected(h), 0);
    } else {
      // The run's own time limit ended it, well past the deadline.
      EXPECT_EQ(join_status, 0);
      const int stat = VRNLgetstat(h, lp);
      EXPECT_TRUE(stat == 101 || stat == 107 || stat == 108) << stat;
      EXPECT_EQ(ops->connected(h), 1);
    }
    VRNLfreeprob(h, &lp);
    VRNcloseVIRNO(&h);
    EXPECT_TRUE(worker_children().empty());
  }
}

// A run asked to stop by the cancel slot ends early with its status, and the
// worker serves on.
TEST(RemoteWorkerCancel, CancelledRunEndsAndWorkerServesOn) {
  std::string file = vtest::shared_model("miplib3/stein45.mps.gz");
  int st = 0;
  VRNENVptr h = open_worker(&st);
  ASSERT_EQ(st, 0);
  VRNLPptr lp = VRNLcreateprob(h, &st, "p");
  ASSERT_EQ(VRNLreadcopyprob(h, lp, file.c_str(), nullptr), 0);
  const RemoteOnlyTable *ops = static_cast<const RemoteOnlyTable *>(h->dispatch->words[API_REMOTE_ONLY_WORD]);
  auto cancel = reinterpret_cast<RemoteCancelFunc>(api_slot(h, API_FAMILY_VRNL, API_GROUP_REMOTE, 0));
  RemoteRequest *req = nullptr;
  ASSERT_EQ(ops->mipopt_start(h, lp, &req), 0);
  EXPECT_EQ(cancel(h, nullptr), 1003);
  EXPECT_EQ(cancel(h, req), 0);
  EXPECT_EQ(ops->join(h, &req), 0);
  // The run stopped by the user's request (113 with an incumbent, 114
  // without), and the worker serves on.
  int stat = VRNLgetstat(h, lp);
  EXPECT_TRUE(stat == 113 || stat == 114) << stat;
  EXPECT_EQ(VRNLgetnumcols(h, lp), 45);
  // The next run is not stopped by the cancel that is over.
  EXPECT_EQ(VRNLsetdblparam(h, VRNPARAM_MIP_Tolerances_MIPGap, 0.5), 0);
  EXPECT_EQ(VRNLmipopt(h, lp), 0);
  stat = VRNLgetstat(h, lp);
  EXPECT_TRUE(stat == 101 || stat == 102) << stat;
  EXPECT_EQ(VRNcloseVIRNO(&h), 0);
  EXPECT_TRUE(worker_children().empty());
}

// ---- frames ----

std::vector<unsigned char> payload(const std::function<void(WireWriter &)> &fill) {
  WireWriter w;
  fill(w);
  const unsigned char *p = static_cast<const unsigned char *>(w.data());
  return std::vector<unsigned char>(p, p + w.length());
}

int32_t reply_status(const std::vector<unsigned char> &reply) {
  WireReader r(reply.data(), static_cast<int64_t>(reply.size()));
  int32_t s = -1;
  r.get_int(&s);
  return s;
}

// Malformed requests are answered with 1812 and change nothing: the worker's
// problem and parameters stay as they were.
TEST(RemoteFrames, MalformedRequestsAreRefused) {
  WorkerState w;
  w.allow_files = false;
  ASSERT_EQ(worker_open(&w), 0);
  std::vector<unsigned char> reply;
  struct Case {
    const char *what;
    std::vector<unsigned char> bytes;
    int status;
  };
  auto text_len = [](int32_t n) {
    return payload([n](WireWriter &w) {
      w.put_int(OP_CREATEPROB);
      w.put_int(0);
      w.put_int(n);
    });
  };
  const std::vector<Case> cases = {
      {"empty", {}, 1812},
      {"op cut short", {0, 0, 0}, 1812},
      {"no id", payload([](WireWriter &w) { w.put_int(OP_HELLO); }), 1812},
      {"op 0", payload([](WireWriter &w) { w.put_int(0); w.put_int(0); }), 1812},
      {"op beyond the last", payload([](WireWriter &w) { w.put_int(OP_LAST + 1); w.put_int(0); }), 1812},
      {"negative op", payload([](WireWriter &w) { w.put_int(-5); w.put_int(0); }), 1812},
      {"id on an environment call", payload([](WireWriter &w) { w.put_int(OP_SETDEFAULTS); w.put_int(1); }), 1812},
      {"problem call without id", payload([](WireWriter &w) { w.put_int(OP_LPOPT); w.put_int(0); }), 1812},
      {"problem call with a foreign id", payload([](WireWriter &w) { w.put_int(OP_LPOPT); w.put_int(2); }), 1812},
      {"address-like id", payload([](WireWriter &w) { w.put_int(OP_GETOBJVAL); w.put_int(0x7fff1234); }), 1812},
      {"trailing bytes", payload([](WireWriter &w) { w.put_int(OP_SETDEFAULTS); w.put_int(0); w.put_int(9); }), 1812},
      {"argument cut short", payload([](WireWriter &w) { w.put_int(OP_SETINTPARAM); w.put_int(0); w.put_int(1067); }), 1812},
      {"long cut short", payload([](WireWriter &w) { w.put_int(OP_SETLONGPARAM); w.put_int(0); w.put_int(1); w.put_int(2); }), 1812},
      {"text length below -1", text_len(-2), 1812},
      {"text longer than the frame", text_len(5), 1812},
      {"text beyond the limit", text_len(WIRE_TEXT_MAX + 1), 1812},
      {"text with a zero byte", payload([](WireWriter &w) { w.put_int(OP_CREATEPROB); w.put_int(0); w.put_int(3); w.put_int(0x61006200); }), 1812},
      {"getx without a problem", payload([](WireWriter &w) { w.put_int(OP_GETX); w.put_int(1); w.put_int(0); w.put_int(0); }), 1009},
      {"image bytes beyond the frame", payload([](WireWriter &w) { w.put_int(OP_PUBLISH); w.put_int(0); w.put_text("a.sav"); w.put_long(9); w.put_int(1); }), 1812},
      {"image bytes short of the frame", payload([](WireWriter &w) { w.put_int(OP_PUBLISH); w.put_int(0); w.put_text("a.sav"); w.put_long(0); w.put_int(1); }), 1812},
      {"image name with a folder", payload([](WireWriter &w) { w.put_int(OP_PUBLISH); w.put_int(0); w.put_text("../a.sav"); w.put_long(0); }), 1812},
      {"image without a name", payload([](WireWriter &w) { w.put_int(OP_PUBLISH); w.put_int(0); w.put_text(nullptr); w.put_long(0); }), 1812},
      {"images refused here", payload([](WireWriter &w) { w.put_int(OP_PUBLISH); w.put_int(0); w.put_text("a.sav"); w.put_long(0); }), 1811},
      {"string parameters refused here", payload([](WireWriter &w) { w.put_int(OP_SETSTRPARAM); w.put_int(0); w.put_int(1064); w.put_text("/tmp"); }), 1811},
      {"file reads refused here", payload([](WireWriter &w) { w.put_int(OP_SETLOGFILENAME); w.put_int(0); w.put_text("x.log"); }), 1811},
  };
  for (const Case &c : cases) {
    int st = worker_answer(&w, c.bytes.data(), static_cast<int64_t>(c.bytes.size()), &reply);
    EXPECT_EQ(st, c.status) << c.what;
    EXPECT_EQ(reply_status(reply), c.status) << c.what;
    EXPECT_EQ(reply.size(), 4u) << c.what;   // nothing but the status
    EXPECT_EQ(w.lp, nullptr) << c.what;
    EXPECT_FALSE(w.stopped) << c.what;
  }
  // A well-formed request after them is served.
  std::vector<unsigned char> hello = payload([](WireWriter &w) { w.put_int(OP_HELLO); w.put_int(0); });
  EXPECT_EQ(worker_answer(&w, hello.data(), static_cast<int64_t>(hello.size()), &reply), 0);
  worker_close(&w);
}

// Frame lengths out of range are refused before any byte of the payload is
// read; a peer that closes mid-frame gives 1813.
TEST(RemoteFrames, FrameLengthsAreChecked) {
  struct Case {
    const char *what;
    std::vector<unsigned char> bytes;
    int status;
  };
  const uint32_t big = WIRE_FRAME_MAX + 1;
  const std::vector<Case> cases = {
      {"zero length", {0, 0, 0, 0}, 1812},
      {"beyond the limit",
       {static_cast<unsigned char>(big >> 24), static_cast<unsigned char>(big >> 16),
        static_cast<unsigned char>(big >> 8), static_cast<unsigned char>(big)},
       1812},
      {"all ones", {0xff, 0xff, 0xff, 0xff}, 1812},
      {"head cut short", {0, 0}, 1813},
      {"payload cut short", {0, 0, 0, 8, 1, 2, 3}, 1813},
      {"whole frame", {0, 0, 0, 2, 7, 9}, 0},
  };
  for (const Case &c : cases) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(write(sv[0], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    close(sv[0]);
    std::vector<unsigned char> got;
    EXPECT_EQ(wire_receive(sv[1], &got, 0, nullptr, nullptr), c.status) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(got, (std::vector<unsigned char>{7, 9}));
    }
    close(sv[1]);
  }
  // A frame longer than the reader's own limit is refused by its length word.
  {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const unsigned char f[] = {0, 0, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(write(sv[0], f, sizeof f), static_cast<ssize_t>(sizeof f));
    std::vector<unsigned char> got;
    EXPECT_EQ(wire_receive(sv[1], &got, 0, nullptr, nullptr, 8), 1812);
    EXPECT_TRUE(got.empty());
    close(sv[0]);
    close(sv[1]);
  }
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  close(sv[1]);
  const unsigned char one = 1;
  EXPECT_EQ(wire_send(sv[0], &one, 1), 1813);   // a closed peer, no SIGPIPE
  EXPECT_EQ(wire_send(sv[0], &one, 0), 1812);
  close(sv[0]);
}

// The built library loads by path with its own run path (the engine library
// beside it), exports the entry point and serves a worker through it.
TEST(RemoteLibrary, LoadsAndServesAWorker) {
  std::string lib = build_file("", "libvirno1271remote.so");
  void *h = dlopen(lib.c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  typedef VRNENVptr (*OpenFunc)(const char *, int, const char *const *, int *);
  OpenFunc open = reinterpret_cast<OpenFunc>(dlsym(h, "VRNopenVIRNOremote"));
  ASSERT_NE(open, nullptr);
  // Only the entry point is exported: the layer's own names stay inside.
  EXPECT_EQ(dlsym(h, "_Z20remote_attach_socketiPi"), nullptr);
  EXPECT_EQ(dlsym(h, "_ZN9vrnremote9wire_sendEiPKvl"), nullptr);
  std::string path = worker_path();
  const char *items[] = {path.c_str()};
  int st = -1;
  VRNENVptr env = open("processtransport", 1, items, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->locality, ENV_REMOTE);
  EXPECT_EQ(VRNLsetintparam(env, VRNPARAM_Threads, 2), 0);
  VRNINT v = 0;
  EXPECT_EQ(VRNLgetintparam(env, VRNPARAM_Threads, &v), 0);
  EXPECT_EQ(v, 2);
  // The worker's environment answers a bad parameter as a local one does.
  VRNINT lv = 0;
  int lst = 0;
  VRNENVptr local = VRNopenVIRNO(&lst);
  EXPECT_EQ(VRNLgetintparam(env, 999999, &v), VRNLgetintparam(local, 999999, &lv));
  VRNcloseVIRNO(&local);
  EXPECT_EQ(VRNcloseVIRNO(&env), 0);
  EXPECT_TRUE(worker_children().empty());
  dlclose(h);
}

// A parameter set applied through the handle's own setters (the VRN row)
// reaches the worker entry by entry, every kind included; an entry the worker's
// environment refuses gives the local setter's status.
TEST(RemoteParams, ParameterSetsAppliedThroughTheHandle) {
  vtest::TestEnv local;
  ASSERT_EQ(local.status, 0);
  int st = 0;
  VRNENVptr h = open_worker(&st);
  ASSERT_EQ(st, 0);
  ParamSet *set = prm_create_param_set(local, 4, 64, &st);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(prm_set_add_int(local, set, VRNPARAM_Threads, 3), 0);
  ASSERT_EQ(prm_set_add_long(local, set, VRNPARAM_MIP_Limits_Nodes, 12345), 0);
  ASSERT_EQ(prm_set_add_double(local, set, VRNPARAM_MIP_Tolerances_MIPGap, 0.125), 0);
  ASSERT_EQ(prm_set_add_str(local, set, VRNPARAM_WorkDir, "/tmp/remote-work"), 0);
  EXPECT_EQ(prm_apply_param_set_remote(h, set), 0);
  VRNINT i = 0;
  VRNLONG l = 0;
  double d = 0;
  char text[VRN_STR_PARAM_MAX] = {0};
  EXPECT_EQ(VRNgetintparam(h, VRNPARAM_Threads, &i), 0);
  EXPECT_EQ(VRNgetlongparam(h, VRNPARAM_MIP_Limits_Nodes, &l), 0);
  EXPECT_EQ(VRNgetdblparam(h, VRNPARAM_MIP_Tolerances_MIPGap, &d), 0);
  EXPECT_EQ(VRNgetstrparam(h, VRNPARAM_WorkDir, text), 0);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(l, 12345);
  EXPECT_EQ(d, 0.125);
  EXPECT_STREQ(text, "/tmp/remote-work");
  prm_free_param_set(local, &set);
  // Out of range: the worker's setter answers as the local one does.
  EXPECT_EQ(VRNsetintparam(h, VRNPARAM_Threads, -5), VRNsetintparam(reinterpret_cast<VRNENVptr>(local.env), VRNPARAM_Threads, -5));
  EXPECT_EQ(VRNcloseVIRNO(&h), 0);
}

// The entries of a folder whose names start with `prefix`.
int entries_with_prefix(const std::string &dir, const char *prefix) {
  int n = 0;
  DIR *d = opendir(dir.c_str());
  if (!d) return -1;
  while (struct dirent *e = readdir(d))
    if (strncmp(e->d_name, prefix, strlen(prefix)) == 0) ++n;
  closedir(d);
  return n;
}

// A group addresses every worker: an image published to it is read by each
// worker under its name, and parameters set on it reach each worker; the
// workers keep the images in private folders that go with them.
TEST(RemoteGroups, PublishedImageAndParametersReachEveryWorker) {
  // A folder of this process's own: test runs side by side (the build trees'
  // suites, a parallel CTest) count the worker folders in theirs alone.
  std::string tmp = ::testing::TempDir() + "remote-groups-" + std::to_string(getpid());
  mkdir(tmp.c_str(), 0700);
  const char *old_tmp = getenv("TMPDIR");
  std::string saved = old_tmp ? old_tmp : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  int st = 0;
  VRNENVptr w[2] = {open_worker(&st), nullptr};
  ASSERT_EQ(st, 0);
  w[1] = open_worker(&st);
  ASSERT_EQ(st, 0);
  if (old_tmp) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
  const RemoteOnlyTable *ops = static_cast<const RemoteOnlyTable *>(w[0]->dispatch->words[API_REMOTE_ONLY_WORD]);
  RemoteGroup *g = nullptr;
  ASSERT_EQ(ops->group_create(w, 2, &g), 0);

  std::string image = vtest::slurp(vtest::shared_model("miplib3/p0033.mps.gz"));
  ASSERT_FALSE(image.empty());
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "p0033", &optimum));
  struct BadName {
    const char *name;
    int64_t length;
    int status;
  };
  for (const BadName &b : std::vector<BadName>{{"a/b.mps.gz", 1, 1003},
                                               {"", 1, 1003},
                                               {"x.mps", -1, 1003},
                                               {"x.mps", int64_t{WIRE_FRAME_MAX}, 1003},
                                               {nullptr, 1, 1004}})
    EXPECT_EQ(ops->group_publish(g, b.name, b.length, image.data()), b.status) << (b.name ? b.name : "null");
  ASSERT_EQ(ops->group_publish(g, "model.mps.gz", static_cast<int64_t>(image.size()), image.data()), 0);
  EXPECT_EQ(ops->group_set_int(g, VRNPARAM_Threads, 1), 0);
  EXPECT_EQ(ops->group_set_double(g, VRNPARAM_MIP_Tolerances_MIPGap, 0.0), 0);
  EXPECT_EQ(ops->group_set_long(g, VRNPARAM_MIP_Limits_Nodes, 1000000), 0);
  // The first failure ends the walk with its status (a local setter's own).
  EXPECT_NE(ops->group_set_int(g, VRNPARAM_Threads, -5), 0);
  for (VRNENVptr h : w) {
    VRNINT threads = 0;
    EXPECT_EQ(VRNLgetintparam(h, VRNPARAM_Threads, &threads), 0);
    EXPECT_EQ(threads, 1);
    VRNLONG nodes = 0;
    EXPECT_EQ(VRNLgetlongparam(h, VRNPARAM_MIP_Limits_Nodes, &nodes), 0);
    EXPECT_EQ(nodes, 1000000);
    VRNLPptr lp = VRNLcreateprob(h, &st, "p");
    ASSERT_EQ(st, 0);
    ASSERT_EQ(VRNLreadcopyprob(h, lp, "model.mps.gz", nullptr), 0);
    ASSERT_EQ(VRNLmipopt(h, lp), 0);
    double z = 0;
    EXPECT_EQ(VRNLgetobjval(h, lp, &z), 0);
    EXPECT_TRUE(vtest::near_optimum(z, optimum)) << z;
  }
  EXPECT_GE(entries_with_prefix(tmp, "vrnworker-"), 2);
  // A handle that is not a worker's cannot join a group.
  vtest::TestEnv local;
  VRNENVptr mixed[2] = {w[0], reinterpret_cast<VRNENVptr>(local.env)};
  RemoteGroup *bad = nullptr;
  EXPECT_EQ(ops->group_create(mixed, 2, &bad), 1003);
  EXPECT_EQ(bad, nullptr);
  EXPECT_EQ(ops->group_create(w, 0, &bad), 1003);
  ops->group_free(&g);
  EXPECT_EQ(g, nullptr);
  for (VRNENVptr &h : w) EXPECT_EQ(VRNcloseVIRNO(&h), 0);
  EXPECT_EQ(entries_with_prefix(tmp, "vrnworker-"), 0);
  rmdir(tmp.c_str());
}

// ---- TCP ----

// The secret files this process wrote, removed when it ends.
struct SecretFiles {
  std::vector<std::string> paths;
  ~SecretFiles() {
    for (const std::string &p : paths) unlink(p.c_str());
  }
};
SecretFiles written_secrets;

// A secret file of the given mode under the test's temporary folder, named for
// this process so that runs side by side never share one.
std::string secret_file(const char *name, const char *secret, mode_t mode) {
  std::string path = ::testing::TempDir() + std::to_string(getpid()) + "-" + name;
  if (std::find(written_secrets.paths.begin(), written_secrets.paths.end(), path) == written_secrets.paths.end())
    written_secrets.paths.push_back(path);
  unlink(path.c_str());
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, secret, strlen(secret)), static_cast<ssize_t>(strlen(secret)));
  close(fd);
  chmod(path.c_str(), mode);
  return path;
}

// A worker started by hand in TCP mode: its process and the port it printed
// (0 when it refused to listen, its exit code then in `exit_code`).
struct ListeningWorker {
  pid_t pid = -1;
  int port = 0;
  int exit_code = -1;
  ListeningWorker(const std::string &listen, const std::string &secret_path) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    std::string worker = worker_path();
    std::string l = "-listen=" + listen, s = "-secretfile=" + secret_path;
    char *argv[] = {const_cast<char *>(worker.c_str()), const_cast<char *>(l.c_str()),
                    const_cast<char *>(s.c_str()), nullptr};
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      execv(argv[0], argv);
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (sscanf(line.c_str(), "vrnworker listening on port %d", &port) != 1) {
      port = 0;
      int ws = 0;
      waitpid(pid, &ws, 0);
      exit_code = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
      pid = -1;
    }
  }
  ~ListeningWorker() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Waits for the worker's own end (after its client stopped it).
  int wait_exit() {
    int ws = 0;
    waitpid(pid, &ws, 0);
    pid = -1;
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  }
};

VRNENVptr open_tcp(const std::string &address, const std::string &secret_path, int *status) {
  std::string a = "-address=" + address, s = "-secretfile=" + secret_path;
  const char *items[] = {a.c_str(), s.c_str()};
  return VRNopenVIRNOremote("tcpiptransport", 2, items, status);
}

// A worker over loopback TCP serves the client that presents the secret and
// refuses the one that does not; after its client's stop it ends by itself.
TEST(RemoteTcp, SecretOpensTheWorkerAndOthersAreRefused) {
  std::string good = secret_file("remote-good.secret", "a-secret-of-some-length\n", 0600);
  std::string wrong = secret_file("remote-wrong.secret", "another-secret-entirely", 0600);
  ListeningWorker w("127.0.0.1:0", good);
  ASSERT_GT(w.port, 0);
  std::string address = "127.0.0.1:" + std::to_string(w.port);
  int st = 0;
  // The wrong secret is refused and the worker listens on.
  EXPECT_EQ(open_tcp(address, wrong, &st), nullptr);
  EXPECT_EQ(st, 1812);
  VRNENVptr h = open_tcp(address, good, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(h, nullptr);
  std::string file = vtest::shared_model("miplib3/p0033.mps.gz");
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "p0033", &optimum));
  VRNLPptr lp = VRNLcreateprob(h, &st, "p");
  ASSERT_EQ(st, 0);
  ASSERT_EQ(VRNLreadcopyprob(h, lp, file.c_str(), nullptr), 0);
  ASSERT_EQ(VRNLmipopt(h, lp), 0);
  double z = 0;
  EXPECT_EQ(VRNLgetobjval(h, lp, &z), 0);
  EXPECT_TRUE(vtest::near_optimum(z, optimum)) << z;
  EXPECT_EQ(VRNcloseVIRNO(&h), 0);
  EXPECT_EQ(w.wait_exit(), 0);
}

// A client that sends a request before any secret gets 1812 and is dropped;
// a worker killed under a TCP client gives that client 1813.
TEST(RemoteTcp, ClientWithoutSecretIsDroppedAndKilledWorkerGivesAnError) {
  std::string good = secret_file("remote-good.secret", "a-secret-of-some-length", 0600);
  ListeningWorker w("127.0.0.1:0", good);
  ASSERT_GT(w.port, 0);
  struct sockaddr_storage addr;
  socklen_t len = 0;
  std::string address = "127.0.0.1:" + std::to_string(w.port);
  ASSERT_EQ(tcp_parse_loopback(address.c_str(), &addr, &len), 0);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<struct sockaddr *>(&addr), len), 0);
  std::vector<unsigned char> hello = payload([](WireWriter &x) { x.put_int(OP_HELLO); x.put_int(0); });
  ASSERT_EQ(wire_send(fd, hello.data(), static_cast<int64_t>(hello.size())), 0);
  std::vector<unsigned char> reply;
  ASSERT_EQ(wire_receive(fd, &reply, 0, nullptr, nullptr), 0);
  EXPECT_EQ(reply_status(reply), 1812);
  EXPECT_EQ(wire_receive(fd, &reply, 0, nullptr, nullptr), 1813);   // dropped
  close(fd);
  // A first frame larger than a secret needs is dropped by its length word.
  fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<struct sockaddr *>(&addr), len), 0);
  const unsigned char big[] = {0, 0x10, 0, 0};
  ASSERT_EQ(write(fd, big, sizeof big), static_cast<ssize_t>(sizeof big));
  EXPECT_EQ(wire_receive(fd, &reply, 0, nullptr, nullptr), 1813);
  close(fd);
  // The worker still serves a client with the secret.
  int st = 0;
  VRNENVptr h = open_tcp(address, good, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(VRNLsetintparam(h, VRNPARAM_Threads, 1), 0);
  ASSERT_EQ(kill(w.pid, SIGKILL), 0);
  w.wait_exit();
  EXPECT_EQ(VRNLsetintparam(h, VRNPARAM_Threads, 1), 1813);
  VRNcloseVIRNO(&h);
  EXPECT_EQ(h, nullptr);
}

// Over TCP the cancel reaches a run as a frame: the run stops by the user's
// request and the worker serves on.  A worker that hangs under a run (stopped,
// its socket open) ends the run with 1813 once it has been silent for the
// handle's wait limit.
TEST(RemoteTcp, CancelReachesTheRunAndAHungWorkerEndsIt) {
  std::string good = secret_file("remote-good.secret", "a-secret-of-some-length", 0600);
  ListeningWorker w("127.0.0.1:0", good);
  ASSERT_GT(w.port, 0);
  std::string a = "-address=127.0.0.1:" + std::to_string(w.port), s = "-secretfile=" + good;
  const char *items[] = {a.c_str(), s.c_str(), "-waitlimit=1"};
  int st = 0;
  VRNENVptr h = VRNopenVIRNOremote("tcpiptransport", 3, items, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(h, nullptr);
  VRNLPptr lp = VRNLcreateprob(h, &st, "p");
  ASSERT_EQ(VRNLreadcopyprob(h, lp, vtest::shared_model("miplib3/stein45.mps.gz").c_str(), nullptr), 0);
  const RemoteOnlyTable *ops = static_cast<const RemoteOnlyTable *>(h->dispatch->words[API_REMOTE_ONLY_WORD]);
  auto cancel = reinterpret_cast<RemoteCancelFunc>(api_slot(h, API_FAMILY_VRNL, API_GROUP_REMOTE, 0));
  auto poll = reinterpret_cast<RemotePollFunc>(api_slot(h, API_FAMILY_VRNL, API_GROUP_REMOTE, 1));
  RemoteRequest *req = nullptr;
  ASSERT_EQ(ops->mipopt_start(h, lp, &req), 0);
  EXPECT_EQ(cancel(h, req), 0);
  EXPECT_EQ(ops->join(h, &req), 0);
  int stat = VRNLgetstat(h, lp);
  EXPECT_TRUE(stat == 113 || stat == 114) << stat;
  EXPECT_EQ(VRNLgetnumcols(h, lp), 45);
  // The worker stops under a run: its silence ends the run.
  ASSERT_EQ(ops->mipopt_start(h, lp, &req), 0);
  ASSERT_EQ(kill(w.pid, SIGSTOP), 0);
  int state = 1;
  while (state != 0) {
    ASSERT_EQ(poll(h, req, &state), 0);
    usleep(10000);
  }
  EXPECT_EQ(ops->join(h, &req), 1813);
  EXPECT_EQ(VRNLgetnumcols(h, lp), 0);
  VRNcloseVIRNO(&h);
  EXPECT_EQ(h, nullptr);
}

// A worker that hangs while it answers a request (a MIP solve it runs in the
// call) gives the waiting call 1813 once it has been silent for the wait
// limit; an answer of a live worker that takes longer than the limit (a solve
// that its time limit ends) is waited for.
TEST(RemoteTcp, HungWorkerEndsTheWaitOfACall) {
  std::string good = secret_file("remote-good.secret", "a-secret-of-some-length", 0600);
  for (bool hang : {false, true}) {
    ListeningWorker w("127.0.0.1:0", good);
    ASSERT_GT(w.port, 0);
    std::string a = "-address=127.0.0.1:" + std::to_string(w.port), s = "-secretfile=" + good;
    const char *items[] = {a.c_str(), s.c_str(), "-waitlimit=1"};
    int st = 0;
    VRNENVptr h = VRNopenVIRNOremote("tcpiptransport", 3, items, &st);
    ASSERT_NE(h, nullptr);
    VRNLPptr lp = VRNLcreateprob(h, &st, "p");
    ASSERT_NE(lp, nullptr);
    if (hang) {
      ASSERT_EQ(VRNLreadcopyprob(h, lp, vtest::shared_model("miplib3/stein45.mps.gz").c_str(), nullptr), 0);
      std::thread stopper([&] {
        usleep(200 * 1000);
        kill(w.pid, SIGSTOP);
      });
      EXPECT_EQ(VRNLmipopt(h, lp), 1813);
      stopper.join();
      EXPECT_EQ(VRNLgetnumcols(h, lp), 0);
    } else {
      // A solve that a time limit beyond the wait limit ends.
      ASSERT_EQ(VRNLreadcopyprob(h, lp, vtest::shared_model("miplib3/stein45.mps.gz").c_str(), nullptr), 0);
      ASSERT_EQ(VRNLsetdblparam(h, VRNPARAM_TimeLimit, 1.2), 0);
      EXPECT_EQ(VRNLmipopt(h, lp), 0);
      int stat = VRNLgetstat(h, lp);
      EXPECT_TRUE(stat == 107 || stat == 108) << stat;
    }
    VRNcloseVIRNO(&h);
    EXPECT_EQ(h, nullptr);
  }
}

// Malformed wait limits are refused before any connection.
TEST(RemoteTcp, BadWaitLimitsAreRefused) {
  std::string good = secret_file("remote-good.secret", "a-secret-of-some-length", 0600);
  for (const char *limit : {"-waitlimit=", "-waitlimit=0", "-waitlimit=2x", "-waitlimit=-3", "-waitlimit=86401"}) {
    std::string s = "-secretfile=" + good;
    const char *items[] = {"-address=127.0.0.1:1", s.c_str(), limit};
    int st = 0;
    EXPECT_EQ(VRNopenVIRNOremote("tcpiptransport", 3, items, &st), nullptr) << limit;
    EXPECT_EQ(st, 1003) << limit;
  }
}

// Openings and workers that must not come about: a non-loopback address on
// either side, a secret file open to others or too short, missing items.
TEST(RemoteTcp, NonLoopbackAndOpenSecretsAreRefused) {
  std::string good = secret_file("remote-good.secret", "a-secret-of-some-length", 0600);
  std::string open_to_group = secret_file("remote-group.secret", "a-secret-of-some-length", 0640);
  std::string open_to_all = secret_file("remote-all.secret", "a-secret-of-some-length", 0604);
  std::string too_short = secret_file("remote-short.secret", "short", 0600);
  // The worker refuses to listen (exit code 2, no port printed).
  struct Listen {
    std::string at, secret;
  };
  for (const Listen &l : std::vector<Listen>{{"0.0.0.0:0", good},
                                             {"[::]:0", good},
                                             {"192.168.1.1:0", good},
                                             {"localhost", good},
                                             {"127.0.0.1:0", open_to_group},
                                             {"127.0.0.1:0", open_to_all},
                                             {"127.0.0.1:0", too_short},
                                             {"127.0.0.1:0", "/nonexistent/secret"}}) {
    ListeningWorker w(l.at, l.secret);
    EXPECT_EQ(w.port, 0) << l.at << " " << l.secret;
    EXPECT_EQ(w.exit_code, 2) << l.at << " " << l.secret;
  }
  // The client refuses before it connects.
  struct Open {
    std::string address, secret;
    int status;
  };
  for (const Open &o : std::vector<Open>{{"10.0.0.1:4000", good, 1003},
                                         {"example.org:4000", good, 1003},
                                         {"127.0.0.1:99999", good, 1003},
                                         {"127.0.0.1:", good, 1003},
                                         {"127.0.0.1:4000", open_to_group, 1003},
                                         {"127.0.0.1:4000", too_short, 1003}}) {
    int st = 0;
    EXPECT_EQ(open_tcp(o.address, o.secret, &st), nullptr);
    EXPECT_EQ(st, o.status) << o.address << " " << o.secret;
  }
  const char *no_secret[] = {"-address=127.0.0.1:4000"};
  int st = 0;
  EXPECT_EQ(VRNopenVIRNOremote("tcpiptransport", 1, no_secret, &st), nullptr);
  EXPECT_EQ(st, 1003);
  // The secret never comes from an argument: an item holding one is ignored.
  std::string a = "-address=127.0.0.1:4000";
  const char *secret_item[] = {a.c_str(), "-secret=a-secret-of-some-length"};
  EXPECT_EQ(VRNopenVIRNOremote("tcpiptransport", 2, secret_item, &st), nullptr);
  EXPECT_EQ(st, 1003);
}

// ---- replies ----

// A frame with any length word, written raw.
std::vector<unsigned char> raw_frame(uint32_t length, const std::vector<unsigned char> &bytes) {
  std::vector<unsigned char> f = {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
                                  static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
  f.insert(f.end(), bytes.begin(), bytes.end());
  return f;
}
std::vector<unsigned char> frame(const std::vector<unsigned char> &bytes) {
  return raw_frame(static_cast<uint32_t>(bytes.size()), bytes);
}

// The calls whose replies are checked.
enum ReplyCall { R_OBJVAL, R_GETX, R_STAT, R_INTPARAM, R_CREATE };

// A handle over a socket whose peer has already written the replies (a good
// creation reply, then the reply under test) and sent its end of file.
struct ScriptedWorker {
  int sv[2] = {-1, -1};
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  explicit ScriptedWorker(const std::vector<unsigned char> &reply, bool with_problem) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::vector<unsigned char> script;
    if (with_problem) script = frame(payload([](WireWriter &w) { w.put_int(0); w.put_int(1); }));
    script.insert(script.end(), reply.begin(), reply.end());
    EXPECT_EQ(write(sv[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
    shutdown(sv[1], SHUT_WR);
    int st = 0;
    env = remote_attach_socket(sv[0], &st);
    EXPECT_EQ(st, 0);
    if (with_problem) {
      lp = VRNLcreateprob(env, &st, "p");
      EXPECT_EQ(st, 0);
    }
  }
  ~ScriptedWorker() {
    VRNcloseVIRNO(&env);
    close(sv[1]);
  }
};

// Replies that do not check are refused with 1812, leave the caller's outputs
// as they were and end the connection (the next call answers 1813); a failure
// may come as its status alone or with the results' layout.
TEST(RemoteFrames, MalformedRepliesAreRefused) {
  auto p = [](const std::function<void(WireWriter &)> &f) { return frame(payload(f)); };
  struct Case {
    const char *what;
    ReplyCall call;
    std::vector<unsigned char> reply;
    int status;        // the call's answer
    bool broken;       // the connection ends
  };
  const std::vector<Case> cases = {
      {"zero length", R_OBJVAL, raw_frame(0, {}), 1812, true},
      {"length beyond the limit", R_OBJVAL, raw_frame(WIRE_FRAME_MAX + 1, {0, 0, 0, 0}), 1812, true},
      {"status cut short", R_OBJVAL, frame({0, 0}), 1812, true},
      {"no reply at all", R_OBJVAL, {}, 1813, true},
      {"value missing", R_OBJVAL, p([](WireWriter &w) { w.put_int(0); }), 1812, true},
      {"trailing bytes", R_OBJVAL, p([](WireWriter &w) { w.put_int(0); w.put_double(1.0); w.put_int(3); }), 1812, true},
      {"failure alone", R_OBJVAL, p([](WireWriter &w) { w.put_int(1217); }), 1217, false},
      {"failure with its value", R_OBJVAL, p([](WireWriter &w) { w.put_int(1217); w.put_double(9.0); }), 1217, false},
      {"good value", R_OBJVAL, p([](WireWriter &w) { w.put_int(0); w.put_double(2.5); }), 0, false},
      {"fewer values than asked", R_GETX, p([](WireWriter &w) { w.put_int(0); w.put_int(2); w.put_double(1); w.put_double(2); }), 1812, true},
      {"more values than asked", R_GETX, p([](WireWriter &w) { w.put_int(0); w.put_int(4); double v[4] = {1, 2, 3, 4}; w.put_doubles(4, v); }), 1812, true},
      {"negative count", R_GETX, p([](WireWriter &w) { w.put_int(0); w.put_int(-1); }), 1812, true},
      {"count beyond the bytes", R_GETX, p([](WireWriter &w) { w.put_int(0); w.put_int(3); w.put_double(1); }), 1812, true},
      {"values on a failure", R_GETX, p([](WireWriter &w) { w.put_int(1200); w.put_int(1); w.put_double(1); }), 1812, true},
      {"good values", R_GETX, p([](WireWriter &w) { w.put_int(0); w.put_int(3); double v[3] = {4, 5, 6}; w.put_doubles(3, v); }), 0, false},
      {"count missing", R_STAT, p([](WireWriter &w) { w.put_int(0); }), 0, true},
      {"parameter value missing", R_INTPARAM, p([](WireWriter &w) { w.put_int(0); }), 1812, true},
      {"foreign problem id", R_CREATE, p([](WireWriter &w) { w.put_int(0); w.put_int(77); }), 1812, true},
      {"failed creation naming a problem", R_CREATE, p([](WireWriter &w) { w.put_int(1001); w.put_int(1); }), 1812, true},
      {"failed creation", R_CREATE, p([](WireWriter &w) { w.put_int(1001); w.put_int(0); }), 1001, false},
  };
  for (const Case &c : cases) {
    ScriptedWorker w(c.reply, c.call != R_CREATE);
    int st = 0;
    if (c.call == R_OBJVAL) {
      double z = -7.0;
      st = VRNLgetobjval(w.env, w.lp, &z);
      EXPECT_EQ(z, st == 0 ? 2.5 : -7.0) << c.what;
    } else if (c.call == R_GETX) {
      std::vector<double> x(5, -7.0);
      st = VRNLgetx(w.env, w.lp, x.data() + 1, 0, 2);
      std::vector<double> want = st == 0 ? std::vector<double>{-7, 4, 5, 6, -7} : std::vector<double>(5, -7.0);
      EXPECT_EQ(x, want) << c.what;
    } else if (c.call == R_STAT) {
      st = VRNLgetstat(w.env, w.lp);
    } else if (c.call == R_INTPARAM) {
      VRNINT v = -7;
      st = VRNLgetintparam(w.env, VRNPARAM_Threads, &v);
      EXPECT_EQ(v, -7) << c.what;
    } else {
      VRNLPptr lp = VRNLcreateprob(w.env, &st, "p");
      EXPECT_EQ(lp == nullptr, st != 0) << c.what;
      w.lp = lp;
    }
    EXPECT_EQ(st, c.status) << c.what;
    // A broken connection refuses the next call without asking the peer.
    VRNINT v = 0;
    int next = VRNLgetintparam(w.env, VRNPARAM_Threads, &v);
    if (c.broken) {
      EXPECT_EQ(next, 1813) << c.what;
    } else {
      EXPECT_NE(next, 0) << c.what;   // the script has ended: the peer is gone
    }
  }
}

}  // namespace

namespace {

// A message that the fake MPI library reads in at one probe and matches only
// at the next (as Open MPI does): `arrived` when it has come over the wire,
// `read_in` once a probe has taken it off the wire.
struct FakeWire {
  bool arrived = false;
  bool read_in = false;
  bool fail = false;
  int probes = 0;
};
FakeWire fake_wire;

int fake_iprobe(MpiApi *, int, int, MpiHandle, int *flag, void *) {
  ++fake_wire.probes;
  if (fake_wire.fail) return 1;
  *flag = fake_wire.read_in ? 1 : 0;
  if (fake_wire.arrived) fake_wire.read_in = true;
  return 0;
}

}  // namespace

// A wait never spins (every nap sleeps), keeps its naps at most 1 ms while it
// is young, so that a frame that comes within a few milliseconds is taken
// about a millisecond after it came, and lets them grow to 5 ms only once it
// has waited 0.25 s.
TEST(MpiTransport, WaitsNapShortWhileYoungAndLongerOnlyLater) {
  MpiNap nap;
  long slept = 0, longest_young = 0, previous = 0;
  bool grew_late = false;
  for (int k = 0; k < 2000; ++k) {
    const long ns = mpi_nap_step(&nap);
    ASSERT_GE(ns, MPI_FIRST_NAP_NS) << "nap " << k;
    ASSERT_LE(ns, MPI_LONG_NAP_CAP_NS) << "nap " << k;
    if (k == 0) {
      EXPECT_EQ(ns, MPI_FIRST_NAP_NS);
    }
    if (slept < MPI_YOUNG_WAIT_NS) longest_young = std::max(longest_young, ns);
    else grew_late = grew_late || ns > MPI_SHORT_NAP_CAP_NS;
    // Naps never shrink within a wait, and grow at most twofold.
    if (k > 0) {
      EXPECT_GE(ns, previous) << "nap " << k;
      EXPECT_LE(ns, 2 * previous) << "nap " << k;
    }
    previous = ns;
    slept += ns;
  }
  EXPECT_EQ(longest_young, MPI_SHORT_NAP_CAP_NS);
  EXPECT_TRUE(grew_late);
  EXPECT_EQ(previous, MPI_LONG_NAP_CAP_NS);
  EXPECT_EQ(nap.slept_ns, slept);
  // A new wait starts short again.
  MpiNap next;
  EXPECT_EQ(mpi_nap_step(&next), MPI_FIRST_NAP_NS);
}

// A probe that only reads the message in is repeated at once, so the frame is
// seen without a nap in between; with nothing there the probe gives up after
// the second look, and a failing probe is reported.
TEST(MpiTransport, ProbeSeesAMessageMatchedOnlyAtTheNextProbe) {
  MpiApi api{};
  api.iprobe = fake_iprobe;
  api.success = 0;
  StatusRoom status;
  struct Case {
    bool arrived, read_in, fail;
    bool ok;
    int flag, probes;
  };
  const Case cases[] = {
      {false, false, false, true, 0, 2},   // nothing came: two looks, no frame
      {true, false, false, true, 1, 2},    // came, read in by the first look, matched by the second
      {true, true, false, true, 1, 1},     // read in already: the first look shows it
      {false, false, true, false, 0, 1},   // the library fails
  };
  for (const Case &c : cases) {
    fake_wire = FakeWire{c.arrived, c.read_in, c.fail, 0};
    int flag = -1;
    EXPECT_EQ(mpi_probe(&api, 1, MPI_FRAME_REPLY_TAG, &flag, status.bytes), c.ok)
        << c.arrived << c.read_in << c.fail;
    if (c.ok) {
      EXPECT_EQ(flag, c.flag) << c.arrived << c.read_in;
    }
    EXPECT_EQ(fake_wire.probes, c.probes) << c.arrived << c.read_in << c.fail;
  }
}
