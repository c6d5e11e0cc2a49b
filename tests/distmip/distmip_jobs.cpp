// Distributed MIP runs on real workers: worker processes started by the
// process transport, workers listening on loopback TCP, and the ranks of an
// MPI job.  The program carries the remote-object layer's client itself and
// exports its entry point, so the driver finds it in the running program; one
// case runs vrnsolve, whose engine loads the layer's library by name.
//
// Every run is checked against what the test knows by itself: the status is
// optimal at the model's known optimum (1e-6 relative) or within the gap
// tolerance of it, the incumbent and every pool solution satisfy the model as
// read (bounds, rows, integrality) and the incumbent has the reported value.
//
// Started with "--mpi" as every rank of an MPI job, rank 0 is the master and
// solves the models on the workers of the named configuration "mpi" (the other
// ranks serve until the workers' stop message, which rank 0 sends at the end).
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "distmip/mpi_api.h"
#include "remote/mpi_transport.h"
#include "test_support.h"
#include "text_pattern.h"
#include "worker_children.h"
#include "virnolib.h"

namespace {

const char *const kModels[] = {"p0033", "stein27", "enigma", "misc03", "bell5", "vpm1"};

// A file of the build tree (`folder` beside the test programs' folder).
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

VRNLPptr read_model(VRNENVptr env, const std::string &name) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
  if (!lp) return nullptr;
  if (VRNreadcopyprob(env, lp, vtest::shared_model("miplib3/" + name + ".mps.gz").c_str(), nullptr) != 0) {
    VRNfreeprob(env, &lp);
    return nullptr;
  }
  return lp;
}

// What is wrong with x on the model as read ("" when nothing): bounds, rows,
// integrality, and its objective against z.
std::string point_fault(VRNENVptr env, VRNLPptr lp, const std::vector<double> &x, double z) {
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  std::vector<double> lb(n), ub(n), obj(n), rowinfeas(m > 0 ? m : 1);
  std::vector<char> ctype(n);
  VRNgetlb(env, lp, lb.data(), 0, n - 1);
  VRNgetub(env, lp, ub.data(), 0, n - 1);
  VRNgetobj(env, lp, obj.data(), 0, n - 1);
  VRNgetctype(env, lp, ctype.data(), 0, n - 1);
  double value = 0;
  for (int j = 0; j < n; ++j) {
    const double tol = 1e-6 * std::max(1.0, std::fabs(x[j]));
    if (x[j] < lb[j] - tol || x[j] > ub[j] + tol) return "column " + std::to_string(j) + " outside its bounds";
    if (ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5)
      return "column " + std::to_string(j) + " not integral";
    value += obj[j] * x[j];
  }
  if (m > 0 && VRNgetrowinfeas(env, lp, x.data(), rowinfeas.data(), 0, m - 1) != 0) return "row check failed";
  for (int i = 0; i < m; ++i)
    if (std::fabs(rowinfeas[i]) > 1e-6 * std::max(1.0, std::fabs(value)))
      return "row " + std::to_string(i) + " violated by " + std::to_string(rowinfeas[i]);
  if (std::fabs(value - z) > 1e-6 * std::max(1.0, std::fabs(z)))
    return "objective " + std::to_string(value) + " is not the reported " + std::to_string(z);
  return "";
}

// Turns a minimization into the maximization of the negated objective, whose
// optimum is the negated one.
void maximize_negated(VRNENVptr env, VRNLPptr lp) {
  const int n = VRNgetnumcols(env, lp);
  std::vector<double> obj(n);
  std::vector<int> ind(n);
  VRNgetobj(env, lp, obj.data(), 0, n - 1);
  for (int j = 0; j < n; ++j) {
    obj[j] = -obj[j];
    ind[j] = j;
  }
  VRNchgobj(env, lp, n, ind.data(), obj.data());
  VRNchgobjsen(env, lp, VRN_MAX);
}

// Solves the model with VRNSdistmipopt on the environment's configuration and
// checks the outcome; the failures as text ("" when every check held).  With
// `maximize` the model's objective is negated and maximized.
std::string solve_and_check(VRNENVptr env, const std::string &model, int64_t *nodes = nullptr,
                            bool maximize = false) {
  double optimum = 0;
  if (!vtest::known_optimum("miplib3", model, &optimum)) return "no known optimum";
  VRNLPptr lp = read_model(env, model);
  VRNLPptr check = read_model(env, model);
  if (!lp || !check) return "cannot read the model";
  if (maximize) {
    maximize_negated(env, lp);
    maximize_negated(env, check);
    optimum = -optimum;
  }
  std::string fault;
  do {
    const int st = VRNSdistmipopt(env, lp);
    if (st != 0) {
      fault = "VRNSdistmipopt returned " + std::to_string(st);
      break;
    }
    const int stat = VRNgetstat(env, lp);
    double z = 0, gap = 1e-4;
    if (VRNgetobjval(env, lp, &z) != 0) {
      fault = "no incumbent, status " + std::to_string(stat);
      break;
    }
    VRNgetdblparam(env, VRN_PARAM_EPGAP, &gap);
    const double scale = std::max(1.0, std::fabs(optimum));
    if (stat == 101) {
      if (std::fabs(z - optimum) > 1e-6 * scale) fault = "optimal at " + std::to_string(z);
    } else if (stat == 102) {
      if (std::fabs(z - optimum) > gap * scale + 1e-6 * scale) fault = "status 102 at " + std::to_string(z);
    } else {
      fault = "status " + std::to_string(stat);
    }
    if (!fault.empty()) break;
    double bound = 0;
    if (VRNgetbestobjval(env, lp, &bound) == 0 && VRNgetobjsen(env, lp) > 0 && bound > optimum + 1e-6 * scale)
      fault = "bound " + std::to_string(bound) + " above the optimum";
    if (VRNgetbestobjval(env, lp, &bound) == 0 && VRNgetobjsen(env, lp) < 0 && bound < optimum - 1e-6 * scale)
      fault = "bound " + std::to_string(bound) + " below the optimum";
    const int n = VRNgetnumcols(env, lp);
    std::vector<double> x(n);
    if (VRNgetx(env, lp, x.data(), 0, n - 1) != 0) {
      fault = "no incumbent values";
      break;
    }
    if (fault.empty()) fault = point_fault(env, check, x, z);
    const int pool = VRNgetsolnpoolnumsolns(env, lp);
    for (int k = 0; k < pool && fault.empty(); ++k) {
      double pz = 0;
      if (VRNgetsolnpoolx(env, lp, k, x.data(), 0, n - 1) != 0 || VRNgetsolnpoolobjval(env, lp, k, &pz) != 0) {
        fault = "pool solution " + std::to_string(k) + " unreadable";
        break;
      }
      const std::string f = point_fault(env, check, x, pz);
      if (!f.empty()) fault = "pool solution " + std::to_string(k) + ": " + f;
    }
    if (nodes) *nodes = VRNgetnodecnt(env, lp);
  } while (false);
  VRNfreeprob(env, &check);
  VRNfreeprob(env, &lp);
  return fault.empty() ? "" : model + ": " + fault;
}

// The master environment: one thread, quiet screen, its results and errors
// collected.
struct MasterEnv {
  VRNENVptr env = nullptr;
  std::string log;
  std::string errors;
  MasterEnv() {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNCHANNELptr r, w, e, l;
    VRNgetchannels(env, &r, &w, &e, &l);
    VRNaddfuncdest(env, r, &log, [](void *h, const char *t) { *static_cast<std::string *>(h) += t; });
    VRNaddfuncdest(env, e, &errors, [](void *h, const char *t) { *static_cast<std::string *>(h) += t; });
  }
  ~MasterEnv() { VRNcloseVIRNO(&env); }
  MasterEnv(const MasterEnv &) = delete;
  MasterEnv &operator=(const MasterEnv &) = delete;
};

std::string process_vmc(int workers, int threads) {
  std::string t = "<vmc>";
  for (int k = 0; k < workers; ++k)
    t += "<machine name=\"w" + std::to_string(k) + "\"><transport type=\"process\"><cmdline><item value=\"" +
         worker_path() + "\"/></cmdline></transport><param name=\"threads\" value=\"" + std::to_string(threads) +
         "\"/></machine>";
  return t + "</vmc>";
}

// The worker processes this one started and has not reaped.
int worker_children() { return static_cast<int>(vtest::worker_children().size()); }

// How the ramp-up runs: its duration parameter and its deterministic time
// limit (ticks, 1e75 for none).
struct Rampup {
  const char *name;
  int duration;     // VRNPARAM_DistMIP_Rampup_Duration
  double ticks;     // VRNPARAM_DistMIP_Rampup_DetTimeLimit
};
const Rampup kAuto{"auto", 0, 1e75};          // the defaults: the race runs to the end
const Rampup kSkipped{"skipped", -1, 1e75};   // the tree search from the root
const Rampup kDynamic{"dynamic", 1, 20.0};    // a winner after 20 ticks, then the tree search

void set_rampup(VRNENVptr env, const Rampup &r) {
  VRNsetintparam(env, VRNPARAM_DistMIP_Rampup_Duration, r.duration);
  VRNsetdblparam(env, VRNPARAM_DistMIP_Rampup_DetTimeLimit, r.ticks);
}

struct WorkerCase {
  int workers;
  Rampup rampup;
};
void PrintTo(const WorkerCase &c, std::ostream *os) { *os << c.workers << " workers, ramp-up " << c.rampup.name; }

class ProcessWorkers : public ::testing::TestWithParam<WorkerCase> {};

// Every model on 2 and 3 process workers, with the race run to the end and
// with the distributed tree search after a skipped or a short ramp-up; a run
// prints no error line (the queries the master and the layer make of a
// worker are theirs to weigh), and no worker process is left after it.
TEST_P(ProcessWorkers, ModelsAtTheirOptimum) {
  MasterEnv master;
  ASSERT_EQ(VRNScopyvmconfig(master.env, process_vmc(GetParam().workers, 1).c_str()), 0);
  set_rampup(master.env, GetParam().rampup);
  for (const char *model : kModels) {
    EXPECT_EQ(solve_and_check(master.env, model), "") << master.errors;
    EXPECT_EQ(master.errors, "") << model;
    master.errors.clear();
    EXPECT_EQ(worker_children(), 0) << model;
  }
}
// A worker whose ramp-up runs under a cutoff below the optimum (its machine's
// own setting) finishes with 103 beside the incumbent of the other: that
// finish is no proof of infeasibility; the race ends at the optimum, whichever
// worker holds the cutoff, also when the ramp-up is cut short.
TEST(ProcessWorkers, OneWorkerCutOffBelowTheOptimumLeavesTheOtherToSolve) {
  struct Case {
    int cut_worker;
    Rampup rampup;
  };
  for (const Case &c : {Case{1, kAuto}, Case{0, kAuto}, Case{1, kDynamic}}) {
    SCOPED_TRACE("worker " + std::to_string(c.cut_worker) + ", ramp-up " + c.rampup.name);
    for (const char *model : {"p0033", "stein27"}) {
      double optimum = 0;
      ASSERT_TRUE(vtest::known_optimum("miplib3", model, &optimum));
      std::string t = "<vmc>";
      for (int k = 0; k < 2; ++k) {
        t += "<machine name=\"w" + std::to_string(k) + "\"><transport type=\"process\"><cmdline><item value=\"" +
             worker_path() + "\"/></cmdline></transport><param name=\"threads\" value=\"1\"/>";
        if (k == c.cut_worker)
          t += "<param name=\"rampup:VRN_PARAM_CUTUP\" value=\"" + std::to_string(optimum - 1.0 - 0.01 * optimum) + "\"/>";
        t += "</machine>";
      }
      t += "</vmc>";
      MasterEnv master;
      ASSERT_EQ(VRNScopyvmconfig(master.env, t.c_str()), 0);
      set_rampup(master.env, c.rampup);
      // Rounds of one tick: the worker without the cutoff pauses in the race.
      VRNsetdblparam(master.env, 2171, 1.0);
      VRNsetdblparam(master.env, 2172, 1.0);
      EXPECT_EQ(solve_and_check(master.env, model), "") << master.errors;
      EXPECT_EQ(worker_children(), 0) << model;
    }
  }
}

// Maximizations (the models' objectives negated), through the race and
// through the tree search after a short ramp-up.
TEST(ProcessWorkersMaximize, ModelsAtTheirOptimum) {
  for (const Rampup &r : {kAuto, kDynamic}) {
    SCOPED_TRACE(r.name);
    MasterEnv master;
    ASSERT_EQ(VRNScopyvmconfig(master.env, process_vmc(2, 1).c_str()), 0);
    set_rampup(master.env, r);
    for (const char *model : {"p0033", "stein27", "bell5"}) {
      EXPECT_EQ(solve_and_check(master.env, model, nullptr, true), "") << master.errors;
      EXPECT_EQ(worker_children(), 0) << model;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, ProcessWorkers,
                         ::testing::Values(WorkerCase{2, kAuto}, WorkerCase{3, kAuto}, WorkerCase{2, kSkipped},
                                           WorkerCase{3, kDynamic}),
                         [](const ::testing::TestParamInfo<WorkerCase> &i) {
                           return std::to_string(i.param.workers) + "_" + i.param.rampup.name;
                         });

// A worker listening on loopback TCP with a secret file of mode 0600.
struct TcpWorker {
  pid_t pid = -1;
  int port = 0;
  TcpWorker(const std::string &secret) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const std::string worker = worker_path(), listen = "-listen=127.0.0.1:0", s = "-secretfile=" + secret;
    char *argv[] = {const_cast<char *>(worker.c_str()), const_cast<char *>(listen.c_str()),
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
    if (std::sscanf(line.c_str(), "vrnworker listening on port %d", &port) != 1) port = 0;
  }
  ~TcpWorker() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Every model on 2 workers over loopback TCP (the workers serve one client
// each, so each run gets workers of its own).
TEST(TcpWorkers, ModelsAtTheirOptimum) {
  const vtest::TmpdirInTempDir workers_tmp;   // the killed workers' problem images
  vtest::TempDir dir;
  const std::string secret = dir.file("secret");
  {
    const int fd = open(secret.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "a-secret-for-the-distributed-runs\n", 34), 34);
    close(fd);
  }
  for (const char *model : kModels) {
    TcpWorker a(secret), b(secret);
    ASSERT_GT(a.port, 0);
    ASSERT_GT(b.port, 0);
    std::string vmc = "<vmc>";
    for (int port : {a.port, b.port})
      vmc += "<machine name=\"t\"><transport type=\"TCP/IP\"><cmdline><item value=\"-secretfile=" + secret +
             "\"/></cmdline><address host=\"127.0.0.1\" port=\"" + std::to_string(port) +
             "\"/></transport><param name=\"threads\" value=\"1\"/></machine>";
    vmc += "</vmc>";
    MasterEnv master;
    ASSERT_EQ(VRNScopyvmconfig(master.env, vmc.c_str()), 0);
    EXPECT_EQ(solve_and_check(master.env, model), "") << master.errors;
    EXPECT_EQ(master.errors, "") << model;
  }
}

// A second machine whose worker program cannot be started fails the run with
// the layer's status after the first worker was opened; the first is closed
// and no worker process is left.  The environment's configuration stays.
TEST(FailingMachine, ClosesTheOpenedWorkersAndLeavesNoProcess) {
  MasterEnv master;
  const std::string vmc = "<vmc><machine><transport type=\"process\"><cmdline><item value=\"" + worker_path() +
                          "\"/></cmdline></transport></machine><machine><transport type=\"process\"><cmdline>"
                          "<item value=\"/nonexistent/vrnworker\"/></cmdline></transport></machine></vmc>";
  ASSERT_EQ(VRNScopyvmconfig(master.env, vmc.c_str()), 0);
  VRNLPptr lp = read_model(master.env, "p0033");
  ASSERT_NE(lp, nullptr);
  const int st = VRNSdistmipopt(master.env, lp);
  EXPECT_NE(st, 0);
  EXPECT_NE(master.errors.find(std::to_string(st)), std::string::npos) << master.errors;
  EXPECT_EQ(worker_children(), 0);
  // The configuration is still there: a second call fails the same way.
  EXPECT_EQ(VRNSdistmipopt(master.env, lp), st);
  EXPECT_EQ(worker_children(), 0);
  VRNfreeprob(master.env, &lp);
}

// A worker process that dies (killed) or hangs (stopped by a signal, its
// socket open) during a run: the master notices, leaves the worker out and
// keeps what the others find.  With a time limit the run returns at its time
// limit with the healthy worker's incumbent (107); without one a killed worker
// is noticed at once and a hung one after the machine's wait limit, and the
// other worker finishes the search at the optimum.  The signal comes a moment
// after a line of the run appears: once the ramp-up starts, and once the
// distributed tree search starts (budgeted runs going on).  Each run has a
// watchdog far above its limits: a run that does not return fails the test
// (its worker processes are killed so that it cannot hang the program).  No
// worker process is left.
TEST(LostWorker, RunEndsWithWhatTheOtherWorkerFound) {
  struct Case {
    const char *what;
    int signal;
    const char *line;
    Rampup rampup;
    int pause_ms;         // after the line, before the signal
    const char *model;
    double time_limit;    // 1e75: none
  };
  const Case cases[] = {
      {"stopped in the ramp-up, time limit", SIGSTOP, "Starting ramp-up.", kAuto, 500, "markshare1", 5},
      {"killed in the ramp-up, time limit", SIGKILL, "Starting ramp-up.", kAuto, 500, "markshare1", 5},
      {"stopped in the tree search, time limit", SIGSTOP, "Starting distributed tree search", kDynamic, 300,
       "markshare1", 5},
      {"killed in the tree search, time limit", SIGKILL, "Starting distributed tree search", kDynamic, 300,
       "markshare1", 5},
      {"stopped in the ramp-up", SIGSTOP, "Starting ramp-up.", kAuto, 500, "stein45", 1e75},
      {"killed in the ramp-up", SIGKILL, "Starting ramp-up.", kAuto, 500, "stein45", 1e75},
      {"stopped in the tree search", SIGSTOP, "Starting distributed tree search", kDynamic, 50, "stein45", 1e75},
      {"killed in the tree search", SIGKILL, "Starting distributed tree search", kDynamic, 50, "stein45", 1e75},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    double optimum = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
    const vtest::TmpdirInTempDir workers_tmp;   // the lost worker's problem image
    MasterEnv master;
    // A worker silent for two seconds is given up.
    std::string vmc = "<vmc>";
    for (int k = 0; k < 2; ++k)
      vmc += "<machine name=\"w" + std::to_string(k) + "\"><transport type=\"process\"><cmdline><item value=\"" +
             worker_path() + "\"/><item value=\"-waitlimit=2\"/></cmdline></transport><param name=\"threads\" "
             "value=\"1\"/></machine>";
    vmc += "</vmc>";
    ASSERT_EQ(VRNScopyvmconfig(master.env, vmc.c_str()), 0);
    set_rampup(master.env, c.rampup);
    VRNsetintparam(master.env, VRN_PARAM_MIPDISPLAY, 1);
    if (c.time_limit < 1e75) VRNsetdblparam(master.env, VRN_PARAM_TILIM, c.time_limit);
    struct Watch {
      const char *line;
      std::atomic<bool> seen{false};
      std::string warnings;
    } watch{c.line};
    VRNCHANNELptr r, w, e, l;
    VRNgetchannels(master.env, &r, &w, &e, &l);
    VRNaddfuncdest(master.env, r, &watch, [](void *h, const char *t) {
      auto *wt = static_cast<Watch *>(h);
      if (std::strstr(t, wt->line)) wt->seen.store(true);
    });
    VRNaddfuncdest(master.env, w, &watch.warnings,
                   [](void *h, const char *t) { *static_cast<std::string *>(h) += t; });
    VRNLPptr lp = read_model(master.env, c.model);
    VRNLPptr check = read_model(master.env, c.model);
    ASSERT_NE(lp, nullptr);
    ASSERT_NE(check, nullptr);
    std::atomic<int> status{-1};
    std::thread run([&] { status = VRNSdistmipopt(master.env, lp); });
    while (!watch.seen.load() && status.load() == -1) usleep(1000);
    usleep(static_cast<useconds_t>(c.pause_ms) * 1000);
    const std::vector<pid_t> kids = vtest::worker_children();
    EXPECT_EQ(kids.size(), 2u);
    if (!kids.empty()) kill(kids[0], c.signal);
    // The watchdog: two minutes, far above every limit of the run.
    bool returned = false;
    for (int waited = 0; waited < 1200 && !(returned = status.load() != -1); ++waited) usleep(100 * 1000);
    if (!returned) {
      ADD_FAILURE() << "the run did not return";
      for (pid_t k : vtest::worker_children()) kill(k, SIGKILL);
      for (int waited = 0; waited < 600 && status.load() == -1; ++waited) usleep(100 * 1000);
      if (status.load() == -1) {
        std::fprintf(stderr, "distmip jobs: a run with a lost worker never returned (%s)\n", c.what);
        std::_Exit(1);
      }
    }
    run.join();
    EXPECT_EQ(status.load(), 0) << master.errors;
    EXPECT_EQ(master.errors, "");
    EXPECT_NE(watch.warnings.find("worker 0 is lost (error 1813)"), std::string::npos) << watch.warnings;
    const int stat = VRNgetstat(master.env, lp);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(master.env, lp, &z), 0) << "status " << stat;
    const double scale = std::max(1.0, std::fabs(optimum));
    if (c.time_limit < 1e75) {
      EXPECT_EQ(stat, 107);
    } else {
      EXPECT_EQ(stat, 101);
      EXPECT_NEAR(z, optimum, 1e-6 * scale);
    }
    EXPECT_GE(z, optimum - 1e-6 * scale);
    double bound = 0;
    if (VRNgetbestobjval(master.env, lp, &bound) == 0) {
      EXPECT_LE(bound, optimum + 1e-6 * scale);
    }
    const int n = VRNgetnumcols(master.env, lp);
    std::vector<double> x(n);
    ASSERT_EQ(VRNgetx(master.env, lp, x.data(), 0, n - 1), 0);
    EXPECT_EQ(point_fault(master.env, check, x, z), "");
    EXPECT_EQ(worker_children(), 0);
    VRNfreeprob(master.env, &check);
    VRNfreeprob(master.env, &lp);
  }
}

// The log of a run with its clock readings taken out: what only the work
// decides.
std::string without_seconds(const std::string &log) {
  static const vtest::TextPattern seconds(R"([0-9]+\.[0-9]+ sec\.)");
  return seconds.replace(log, "sec.");
}

// The first line where two logs differ, with the line of each ("" when equal).
std::string first_difference(const std::string &a, const std::string &b) {
  size_t pa = 0, pb = 0;
  for (int line = 1;; ++line) {
    if (pa >= a.size() && pb >= b.size()) return "";
    const size_t ea = std::min(a.find('\n', pa), a.size()), eb = std::min(b.find('\n', pb), b.size());
    const std::string la = pa < a.size() ? a.substr(pa, ea - pa) : "<end>";
    const std::string lb = pb < b.size() ? b.substr(pb, eb - pb) : "<end>";
    if (la != lb) return "line " + std::to_string(line) + ": '" + la + "' against '" + lb + "'";
    pa = ea + 1;
    pb = eb + 1;
  }
}

struct RunRecord {
  std::string log;
  int64_t nodes = 0;
  double ticks = 0;
  double objective = 0;
  std::vector<double> x;
};

RunRecord deterministic_run(const std::string &model, int threads) {
  RunRecord r;
  MasterEnv master;
  EXPECT_EQ(VRNScopyvmconfig(master.env, process_vmc(2, threads).c_str()), 0);
  // A winner after 5 ticks: bell5 at two threads per worker is solved
  // within the 20 ticks of the dynamic ramp-up, before the tree search.
  set_rampup(master.env, Rampup{"short dynamic", 1, 5.0});
  VRNLPptr lp = read_model(master.env, model);
  double t0 = 0, t1 = 0;
  VRNgetdettime(master.env, &t0);
  EXPECT_EQ(VRNSdistmipopt(master.env, lp), 0) << master.errors;
  VRNgetdettime(master.env, &t1);
  r.ticks = t1 - t0;
  r.nodes = VRNgetnodecnt(master.env, lp);
  VRNgetobjval(master.env, lp, &r.objective);
  r.x.resize(static_cast<size_t>(VRNgetnumcols(master.env, lp)));
  VRNgetx(master.env, lp, r.x.data(), 0, static_cast<int>(r.x.size()) - 1);
  r.log = without_seconds(master.log);
  VRNfreeprob(master.env, &lp);
  return r;
}

// Deterministic mode: two runs give the same log (seconds aside), nodes,
// ticks and incumbent, at one and at two threads per worker, through a short
// ramp-up and the cycles of the distributed tree search.
TEST(DeterministicRuns, RepeatExactly) {
  for (const char *model : {"stein27", "bell5"}) {
    for (int threads : {1, 2}) {
      SCOPED_TRACE(std::string(model) + " at " + std::to_string(threads) + " threads per worker");
      const RunRecord a = deterministic_run(model, threads), b = deterministic_run(model, threads);
      EXPECT_NE(a.log.find("Starting distributed tree search"), std::string::npos);
      EXPECT_EQ(first_difference(a.log, b.log), "");
      EXPECT_EQ(a.nodes, b.nodes);
      EXPECT_EQ(a.ticks, b.ticks);
      EXPECT_EQ(a.objective, b.objective);
      EXPECT_EQ(a.x, b.x);
    }
  }
}

// vrnsolve -d: the engine of the shared library finds the layer's library by
// its plain name beside itself and solves on its workers.
TEST(Vrnsolve, DistributedRunLoadsTheLayerByName) {
  vtest::TempDir dir;
  const std::string vmc = dir.file("workers.vmc");
  vtest::spill(vmc, process_vmc(2, 1));
  const std::string out = dir.file("out.txt");
  const std::string cmd = build_file("examples", "vrnsolve") + " -q -d " + vmc + " " +
                          vtest::shared_model("miplib3/p0033.mps.gz") + " > " + out + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << vtest::slurp(out);
  const std::string text = vtest::slurp(out);
  EXPECT_NE(text.find("Solution status: 101"), std::string::npos) << text;
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "p0033", &optimum));
  double z = 0;
  const size_t at = text.find("Objective value:");
  ASSERT_NE(at, std::string::npos) << text;
  ASSERT_EQ(std::sscanf(text.c_str() + at, "Objective value: %lf", &z), 1);
  EXPECT_TRUE(vtest::near_optimum(z, optimum)) << z;
}

// The trace lines of a vrnsolve -d run whose engine lies in `libdir`.
std::vector<std::string> trace_of_run(const std::string &libdir, const std::string &vmc, int level,
                                      const std::string &out, int *exit_code) {
  const std::string cmd = "LD_LIBRARY_PATH=" + libdir + " TELK_VIRNO_REMOTE_OBJECT_TRACE=" + std::to_string(level) +
                          " " + build_file("examples", "vrnsolve") + " -q -d " + vmc + " " +
                          vtest::shared_model("miplib3/p0033.mps.gz") + " > " + out + " 2>&1";
  const int rc = std::system(cmd.c_str());
  *exit_code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  std::vector<std::string> lines;
  const std::string text = vtest::slurp(out);
  static const vtest::TextPattern prefix(R"(^VIRNO REMOTE OBJECT \[[0-9]+\] +([0-9]+) (.*)$)");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    std::vector<std::string> m;
    if (prefix.match(line, &m)) lines.push_back(m[1] + " " + m[2]);
    at = end + 1;
  }
  return lines;
}

// Without the layer's library beside the engine the run fails with 1814 and
// the trace tells why at the level asked for; a library of that name without
// the entry point gives 1815.  Nothing is left running.
TEST(Vrnsolve, LayerLibraryMissingOrWithoutEntryPoint) {
  vtest::TempDir dir;
  const std::string vmc = dir.file("workers.vmc");
  vtest::spill(vmc, process_vmc(2, 1));
  const std::string lib = dir.file("lib");
  ASSERT_EQ(mkdir(lib.c_str(), 0700), 0);
  ASSERT_EQ(std::system(("cp " + build_file("", "libvirno1271.so") + " " + lib + "/").c_str()), 0);
  int rc = 0;
  const std::string out = dir.file("out.txt");
  EXPECT_EQ(trace_of_run(lib, vmc, 1, out, &rc),
            (std::vector<std::string>{"1 Could not load library libvirno1271remote.so: -12"}));
  EXPECT_NE(vtest::slurp(out).find("1814"), std::string::npos) << vtest::slurp(out);
  EXPECT_NE(rc, 0);
  const std::vector<std::string> three = trace_of_run(lib, vmc, 3, out, &rc);
  ASSERT_EQ(three.size(), 4u) << vtest::slurp(out);
  EXPECT_EQ(three[0], "2 Could not find VRNopenVIRNOremote in main object: -13");
  EXPECT_EQ(three[1].rfind("3 Failed to load library 'libvirno1271remote.so': ", 0), 0u) << three[1];
  EXPECT_EQ(three[2].rfind("3 Failed to load library 'liblibvirno1271remote.so.so': ", 0), 0u) << three[2];
  EXPECT_EQ(three[3], "1 Could not load library libvirno1271remote.so: -12");
  // A library of the layer's name that does not export the entry point.
  ASSERT_EQ(std::system(("cp " + build_file("tests", "libfake_mpi_openmpi.so") + " " + lib +
                         "/libvirno1271remote.so").c_str()),
            0);
  EXPECT_EQ(trace_of_run(lib, vmc, 1, out, &rc),
            (std::vector<std::string>{"1 Could not find VRNopenVIRNOremote in libvirno1271remote.so: -13"}));
  EXPECT_NE(vtest::slurp(out).find("1815"), std::string::npos) << vtest::slurp(out);
}

// Rank 0 of an MPI job: every model on the other ranks, then their stop.
int mpi_master(int size) {
  int failures = 0;
  {
    MasterEnv master;
    const int st = VRNScopyvmconfig(master.env, "mpi");
    if (st != 0) {
      std::fprintf(stderr, "distmip jobs: the configuration \"mpi\" failed (%d)\n", st);
      ++failures;
    }
    for (int k = 0; st == 0 && k < static_cast<int>(sizeof kModels / sizeof kModels[0]); ++k) {
      const std::string fault = solve_and_check(master.env, kModels[k]);
      if (!fault.empty()) {
        std::fprintf(stderr, "distmip jobs on %d ranks: %s\n%s", size, fault.c_str(), master.errors.c_str());
        ++failures;
      }
    }
    // Through the cycles of the distributed tree search after a short ramp-up.
    set_rampup(master.env, kDynamic);
    for (const char *model : {"stein27", "bell5"}) {
      const std::string fault = st == 0 ? solve_and_check(master.env, model) : "";
      if (!fault.empty()) {
        std::fprintf(stderr, "distmip jobs on %d ranks, short ramp-up: %s\n%s", size, fault.c_str(),
                     master.errors.c_str());
        ++failures;
      }
    }
  }
  if (VRNSfinalizeMPIworkers(-1, nullptr, 0, nullptr, 0) != 0) {
    std::fprintf(stderr, "distmip jobs: the stop messages failed\n");
    ++failures;
  }
  return failures;
}

int mpi_main(int argc, char **argv) {
  const char *options[1] = {"unrelated"};
  int count = 1;
  MpiApi *api = nullptr;
  if (mpi_api_load(&count, options, &api) != 0) return 2;
  if (mpi_init_multiple(api, &argc, &argv) != 0) return 2;
  int size = 0, rank = -1;
  api->comm_size(api, api->comm_world, &size);
  api->comm_rank(api, api->comm_world, &rank);
  int result = 0;
  if (rank == 0) {
    result = mpi_master(size);
    if (result == 0) std::printf("distmip jobs: every model passed on %d ranks\n", size);
  } else {
    const char *worker_args[] = {"-mpinoload"};
    result = vrnremote::mpi_serve_worker(1, worker_args);
  }
  api->finalize(api);
  api->destroy(&api);
  return result == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  for (int k = 1; k < argc; ++k)
    if (std::string(argv[k]) == "--mpi") return mpi_main(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
