// One rank of an MPI job that drives workers over the "mpitransport": rank 0
// is the client, every other rank a worker (this program's serving entry, or
// "vrnworker -mpi" when the job starts that program on the other ranks).
// Rank 0 refuses items that name no other rank, runs a budgeted MIP on every
// worker at once (polling them, reading the progress of each pause and
// checking the reported incumbent on the model as read, extending until the
// run ends) and checks each result against the known optimum; it then opens a
// worker a second time (the rank serves its clients one after the other) and
// finally sends the workers' stop message.  Exit 0 when every check held on
// every rank.
//
// With "--stopped-worker" (a job of two ranks) rank 1 tells rank 0 its
// process id and serves; rank 0 opens it with a wait limit of 2 seconds,
// stops the rank's process (SIGSTOP) and sends it columns far more than any
// message MPI passes without the receiver holds: the send ends with 1813 once
// the limit has passed instead of waiting for ever, the handle's connection
// is broken, and the rank, woken again (SIGCONT), still gets its stop
// message.  The test's time limit catches a send that hangs.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "api/api.h"
#include "distmip/mpi_api.h"
#include "remote/mpi_transport.h"
#include "remote/remote.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

int failures = 0;

void check(bool ok, const char *what, double value = 0.0) {
  if (ok) return;
  std::fprintf(stderr, "remote_mpi_job: %s (%g)\n", what, value);
  ++failures;
}

VRNENVptr open_rank(const std::string &rank_item, int *status) {
  const char *items[] = {"-mpinoload", rank_item.c_str()};
  return VRNopenVIRNOremote("mpitransport", 2, items, status);
}

const RemoteOnlyTable *table(VRNENVptr h) {
  return static_cast<const RemoteOnlyTable *>(h->dispatch->words[API_REMOTE_ONLY_WORD]);
}

// The reported point lies in the model's bounds and rows and has objective z.
bool holds(VRNENVptr env, VRNLPptr lp, const std::vector<double> &x, double z) {
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  std::vector<double> lb(n), ub(n), obj(n), rhs(m), act(m, 0.0), val(m);
  std::vector<int> ind(m);
  std::vector<char> sense(m);
  VRNgetlb(env, lp, lb.data(), 0, n - 1);
  VRNgetub(env, lp, ub.data(), 0, n - 1);
  VRNgetobj(env, lp, obj.data(), 0, n - 1);
  VRNgetrhs(env, lp, rhs.data(), 0, m - 1);
  VRNgetsense(env, lp, sense.data(), 0, m - 1);
  double value = 0.0;
  for (int j = 0; j < n; ++j) {
    if (x[j] < lb[j] - 1e-6 || x[j] > ub[j] + 1e-6 || std::fabs(x[j] - std::round(x[j])) > 1e-5) return false;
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

int client(int size) {
  const std::string file = vtest::shared_model("miplib3/p0033.mps.gz");
  double optimum = 0.0;
  check(vtest::known_optimum("miplib3", "p0033", &optimum), "no known optimum");
  int st = 0;
  VRNENVptr local = VRNopenVIRNO(&st);
  VRNsetintparam(local, VRNPARAM_Threads, 1);
  VRNLPptr llp = VRNcreateprob(local, &st, "local");
  VRNreadcopyprob(local, llp, file.c_str(), nullptr);
  double t0 = 0.0, t1 = 0.0;
  VRNgetdettime(local, &t0);
  VRNmipopt(local, llp);
  VRNgetdettime(local, &t1);
  const int n = VRNgetnumcols(local, llp);
  const int64_t step = std::max<int64_t>(1, std::llround((t1 - t0) * 1048576.0 / 6));

  // Items that name no other rank of the job.
  for (const std::string &bad : {std::string("-remoterank=0"), "-remoterank=" + std::to_string(size),
                                 std::string("-remoterank=x"), std::string("-nothing")}) {
    st = 0;
    VRNENVptr h = open_rank(bad, &st);
    check(!h && st == 1003, "a bad rank item was taken", st);
  }

  std::vector<VRNENVptr> hs;
  std::vector<VRNLPptr> lps;
  std::vector<RemoteRequest *> reqs;
  for (int r = 1; r < size; ++r) {
    st = 0;
    VRNENVptr h = open_rank("-remoterank=" + std::to_string(r), &st);
    check(h && st == 0, "opening a worker rank", st);
    if (!h) return 1;
    VRNLsetintparam(h, VRNPARAM_Threads, 1);
    VRNLPptr lp = VRNLcreateprob(h, &st, "p");
    check(lp && VRNLreadcopyprob(h, lp, file.c_str(), nullptr) == 0, "reading the model on a worker");
    check(VRNLgetnumcols(h, lp) == n, "the worker's columns", VRNLgetnumcols(h, lp));
    RemoteRequest *req = nullptr;
    check(table(h)->set_budget(h, step, 1e75) == 0, "setting the budget");
    check(table(h)->mipopt_start(h, lp, &req) == 0, "starting the run");
    hs.push_back(h);
    lps.push_back(lp);
    reqs.push_back(req);
  }
  // Every worker runs at once; each pause is read and extended.
  int pauses = 0;
  for (size_t left = hs.size(); left > 0;) {
    for (size_t i = 0; i < hs.size(); ++i) {
      if (!reqs[i]) continue;
      auto poll = reinterpret_cast<RemotePollFunc>(api_slot(hs[i], API_FAMILY_VRNL, API_GROUP_REMOTE, 1));
      int state = 1;
      check(poll(hs[i], reqs[i], &state) == 0, "polling");
      if (state == 2) {
        ++pauses;
        RemoteProgress p{};
        std::vector<double> x(n);
        check(table(hs[i])->read_progress(hs[i], reqs[i], &p, x.data(), n) == 0, "reading the progress");
        check(p.bound <= optimum + 1e-6, "a bound beyond the optimum", p.bound);
        if (p.x_count > 0) check(holds(local, llp, x, p.objective), "the reported incumbent", p.objective);
        check(table(hs[i])->extend_budget(hs[i], reqs[i], step, 1e75) == 0, "extending");
      } else if (state == 0) {
        check(table(hs[i])->join(hs[i], &reqs[i]) == 0, "joining");
        --left;
      }
    }
    usleep(1000);
  }
  // A sixth of a whole solve's work: every run waits at its budget.
  check(pauses >= static_cast<int>(hs.size()), "runs that never waited at their budget", pauses);
  for (size_t i = 0; i < hs.size(); ++i) {
    double z = 0.0;
    int stat = VRNLgetstat(hs[i], lps[i]);
    check(stat == 101 || stat == 102, "the run's status", stat);
    check(VRNLgetobjval(hs[i], lps[i], &z) == 0 && vtest::near_optimum(z, optimum), "the optimum", z);
    check(VRNcloseVIRNO(&hs[i]) == 0, "closing a worker");
  }
  // The rank serves a second client.
  if (size > 1) {
    VRNENVptr h = open_rank("-remoterank=1", &st);
    check(h && st == 0, "opening a worker rank again", st);
    if (h) {
      VRNLPptr lp = VRNLcreateprob(h, &st, "again");
      double z = 0.0;
      check(VRNLreadcopyprob(h, lp, file.c_str(), nullptr) == 0 && VRNLmipopt(h, lp) == 0 &&
                VRNLgetobjval(h, lp, &z) == 0 && vtest::near_optimum(z, optimum),
            "the second client's solve", z);
      check(VRNcloseVIRNO(&h) == 0, "closing the second client");
    }
  }
  VRNfreeprob(local, &llp);
  VRNcloseVIRNO(&local);
  check(VRNSfinalizeMPIworkers(-1, nullptr, 0, nullptr, 0) == 0, "sending the stop messages");
  return failures;
}

// The tag of rank 1's process id in the stopped-worker job.
constexpr int kPidTag = 23590;

int stopped_worker_client(pid_t worker) {
  int st = 0;
  const char *items[] = {"-mpinoload", "-remoterank=1", "-waitlimit=2"};
  VRNENVptr h = VRNopenVIRNOremote("mpitransport", 3, items, &st);
  check(h && st == 0, "opening the worker rank", st);
  if (!h) return 1;
  VRNLPptr lp = VRNLcreateprob(h, &st, "large");
  check(lp && st == 0, "creating a problem on the worker", st);
  // 400,000 new columns (objective and bounds): a frame of some 10 MB.
  const int n = 400000;
  std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1.0);
  check(kill(worker, SIGSTOP) == 0, "stopping the worker rank");
  st = VRNLnewcols(h, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr);
  check(st == 1813, "the send to the stopped rank", st);
  check(!table(h)->connected(h), "the broken connection");
  check(kill(worker, SIGCONT) == 0, "waking the worker rank");
  VRNcloseVIRNO(&h);
  check(VRNSfinalizeMPIworkers(-1, nullptr, 0, nullptr, 0) == 0, "sending the stop messages");
  return failures;
}

}  // namespace

int main(int argc, char **argv) {
  bool stopped = false;
  for (int k = 1; k < argc; ++k) stopped = stopped || std::strcmp(argv[k], "--stopped-worker") == 0;
  const char *options[1] = {"unrelated"};
  int count = 1;
  MpiApi *api = nullptr;
  if (mpi_api_load(&count, options, &api) != 0) return 2;
  if (mpi_init_multiple(api, &argc, &argv) != 0) return 2;
  int size = 0, rank = -1;
  api->comm_size(api, api->comm_world, &size);
  api->comm_rank(api, api->comm_world, &rank);
  int result = 0;
  if (stopped && size == 2) {
    if (rank == 0) {
      int pid = 0;
      alignas(16) unsigned char status[256];
      result = api->recv(api, &pid, 1, MPI_API_TYPE_INT, 1, kPidTag, api->comm_world, status) == api->success
                   ? stopped_worker_client(static_cast<pid_t>(pid))
                   : 1;
    } else {
      const int pid = static_cast<int>(getpid());
      const char *worker_args[] = {"-mpinoload"};
      result = api->send(api, &pid, 1, MPI_API_TYPE_INT, 0, kPidTag, api->comm_world) == api->success
                   ? vrnremote::mpi_serve_worker(1, worker_args)
                   : 1;
      // The client broke off the session the stopped rank was serving.
      if (result == 1813) result = 0;
    }
  } else if (stopped) {
    std::fprintf(stderr, "remote_mpi_job: --stopped-worker needs a job of two ranks\n");
    result = 1;
  } else if (rank == 0) {
    result = client(size);
  } else {
    const char *worker_args[] = {"-mpinoload"};
    result = vrnremote::mpi_serve_worker(1, worker_args);
    if (result != 0) std::fprintf(stderr, "remote_mpi_job: rank %d served with %d\n", rank, result);
  }
  api->finalize(api);
  api->destroy(&api);
  return result == 0 ? 0 : 1;
}
