// Tests of the distributed MIP driver and its workers against a remote-object
// layer that this program plays itself: it exports VRNopenVIRNOremote, so the
// driver finds the entry point in the running program and loads no library.
// A fake worker is a local environment of this process whose handle points at
// a copy of the library's dispatch record, with the remote-only table and the
// remote group's cancel and poll filled in; its runs finish at once (a budget
// is recorded, never reached), its published images are read back from files
// of a private folder.  The fake counts what it opened and closed, so a test
// sees that nothing stays open after a run, whatever its status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "api/api.h"
#include "api_slots.h"
#include "distmip/master.h"
#include "distmip/vmc.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "text_pattern.h"
#include "virnolib.h"

namespace {

// ---- the fake layer --------------------------------------------------------

struct FakeRequest {
  int status;   // what VRNmipopt returned
};

struct FakeGroup {
  std::vector<VRNENVptr> envs;
};

struct FakeLayer {
  DispatchRecord record{};
  std::vector<ApiSlot> core;                  // the core table, readcopyprob replaced
  ApiSlot remote[8] = {};                     // the remote group: cancel, poll, then the local slots
  RemoteOnlyTable only{};
  ApiSlot real_readcopyprob = nullptr;
  std::map<std::string, std::string> images;  // published name -> file holding its bytes
  vtest::TempDir dir;
  int opened = 0, closed = 0, runs = 0, published = 0;
  int fail_at = -1;                            // the open of this number fails, -1 none
  int fail_status = 0;                         // the status that open reports
  bool fail_with_handle = false;               // it still gives a handle
  int open_calls = 0;
  std::map<VRNENVptr, int> numbers;            // handle -> the number of its open
  std::vector<int> close_order;                // numbers of the closed handles, in order
  std::vector<std::string> transports;        // transport names asked for, in order
  std::vector<std::vector<std::string>> items;
  std::map<int, std::vector<std::pair<int, double>>> group_sets;  // parameter -> values set
};

FakeLayer *layer = nullptr;

int fake_readcopyprob(VRNCENVptr env, VRNLPptr lp, const char *name, const char *type) {
  auto it = name ? layer->images.find(name) : layer->images.end();
  const char *path = it == layer->images.end() ? name : it->second.c_str();
  return reinterpret_cast<int (*)(VRNCENVptr, VRNLPptr, const char *, const char *)>(layer->real_readcopyprob)(
      env, lp, path, type);
}

int fake_close(VRNENVptr *env_p) {
  ++layer->closed;
  layer->close_order.push_back(layer->numbers[*env_p]);
  // The handle goes back to the library's own record before it is closed.
  (*env_p)->dispatch = &api_dispatch_record;
  return VRNcloseVIRNO(env_p);
}

int fake_cancel(VRNCENVptr, RemoteRequest *) { return 0; }
int fake_poll(VRNCENVptr, RemoteRequest *, int *state) {
  *state = 0;
  return 0;
}

int fake_start(VRNCENVptr env, VRNLPptr lp, RemoteRequest **request) {
  ++layer->runs;
  auto *r = new FakeRequest{VRNmipopt(env, lp)};
  *request = reinterpret_cast<RemoteRequest *>(r);
  return 0;
}
int fake_join(VRNCENVptr, RemoteRequest **request) {
  auto *r = reinterpret_cast<FakeRequest *>(*request);
  const int status = r ? r->status : 0;
  delete r;
  *request = nullptr;
  return status;
}
int fake_group_create(const VRNENVptr *envs, int count, RemoteGroup **group) {
  if (count <= 0) return 1003;
  auto *g = new FakeGroup{std::vector<VRNENVptr>(envs, envs + count)};
  *group = reinterpret_cast<RemoteGroup *>(g);
  return 0;
}
void fake_group_free(RemoteGroup **group) {
  delete reinterpret_cast<FakeGroup *>(*group);
  *group = nullptr;
}
int fake_publish(RemoteGroup *, const char *name, VRNLONG length, const void *bytes) {
  ++layer->published;
  const std::string path = layer->dir.file(name);
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return 1422;
  const size_t n = std::fwrite(bytes, 1, static_cast<size_t>(length), f);
  std::fclose(f);
  if (n != static_cast<size_t>(length)) return 1422;
  layer->images[name] = path;
  return 0;
}
FakeGroup *group_of(RemoteGroup *g) { return reinterpret_cast<FakeGroup *>(g); }
int fake_set_int(RemoteGroup *g, int which, VRNINT value) {
  layer->group_sets[which].emplace_back(1, value);
  for (VRNENVptr h : group_of(g)->envs)
    if (int st = VRNsetintparam(h, which, value)) return st;
  return 0;
}
int fake_set_long(RemoteGroup *g, int which, VRNLONG value) {
  layer->group_sets[which].emplace_back(4, static_cast<double>(value));
  for (VRNENVptr h : group_of(g)->envs)
    if (int st = VRNsetlongparam(h, which, value)) return st;
  return 0;
}
int fake_set_double(RemoteGroup *g, int which, double value) {
  layer->group_sets[which].emplace_back(2, value);
  for (VRNENVptr h : group_of(g)->envs)
    if (int st = VRNsetdblparam(h, which, value)) return st;
  return 0;
}
int fake_set_budget(VRNCENVptr, int64_t, double) { return 0; }
int fake_set_best(VRNCENVptr, VRNLPptr, double) { return 0; }
int fake_objoffset(RemoteGroup *, double) { return 0; }

void install_layer(FakeLayer *l) {
  layer = l;
  const DispatchRecord &local = api_dispatch_record;
  l->record = local;
  const ApiSlot *core = static_cast<const ApiSlot *>(local.words[API_FAMILY_VRNL * API_ROW_WORDS + API_GROUP_CORE]);
  l->core.assign(core, core + API_SLOT_CORE_WRITEPROB + 2);
  l->real_readcopyprob = core[API_SLOT_CORE_READCOPYPROB];
  l->core[API_SLOT_CORE_READCOPYPROB] = reinterpret_cast<ApiSlot>(fake_readcopyprob);
  l->core[API_SLOT_CORE_CLOSEVIRNO] = reinterpret_cast<ApiSlot>(fake_close);
  l->remote[0] = reinterpret_cast<ApiSlot>(fake_cancel);
  l->remote[1] = reinterpret_cast<ApiSlot>(fake_poll);
  for (int family = 0; family < 3; ++family) {
    l->record.words[family * API_ROW_WORDS + API_GROUP_CORE] = l->core.data();
    l->record.words[family * API_ROW_WORDS + API_GROUP_REMOTE] = l->remote;
  }
  l->only.mipopt_start = fake_start;
  l->only.join = fake_join;
  l->only.group_create = fake_group_create;
  l->only.group_free = fake_group_free;
  l->only.group_publish = fake_publish;
  l->only.group_set_int = fake_set_int;
  l->only.group_set_long = fake_set_long;
  l->only.group_set_double = fake_set_double;
  l->only.set_budget = fake_set_budget;
  l->only.set_best_objective = fake_set_best;
  l->only.group_set_objoffset = fake_objoffset;
  l->record.words[API_REMOTE_ONLY_WORD] = &l->only;
}

// One machine of a configuration: a kind and its command line.
struct Machine {
  const char *type;                 // "process", "TCP/IP", "local", "MPI"
  std::vector<std::string> items;   // the command line
  std::string extra;                // further elements of the machine
};

std::string vmc_text(const std::vector<Machine> &machines) {
  std::string t = "<vmc>";
  for (const Machine &m : machines) {
    t += "<machine name=\"m\"><transport type=\"";
    t += m.type;
    t += "\">";
    if (!m.items.empty()) {
      t += "<cmdline>";
      for (const std::string &i : m.items) t += "<item value=\"" + i + "\"/>";
      t += "</cmdline>";
    }
    if (std::string(m.type) == "TCP/IP") t += "<address host=\"127.0.0.1\" port=\"1\"/>";
    if (std::string(m.type) == "MPI") t += "<rank value=\"1\"/>";
    t += "</transport>" + m.extra + "</machine>";
  }
  return t + "</vmc>";
}

// The master environment with its error lines collected.
struct Master {
  VRNENVptr env = nullptr;
  std::vector<std::string> errors;
  Master() {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNCHANNELptr r, w, e, l;
    VRNgetchannels(env, &r, &w, &e, &l);
    VRNaddfuncdest(env, e, &errors, [](void *h, const char *t) {
      static_cast<std::vector<std::string> *>(h)->emplace_back(t);
    });
  }
  ~Master() { VRNcloseVIRNO(&env); }
  Master(const Master &) = delete;
  Master &operator=(const Master &) = delete;
};

VRNLPptr read_model(VRNENVptr env, const std::string &name) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
  EXPECT_EQ(st, 0);
  EXPECT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model("miplib3/" + name + ".mps.gz").c_str(), nullptr), 0);
  return lp;
}

// Largest violation of the rows, bounds and integrality by x on the problem.
// Multiplies lp's objective by factor and gives lp the sense objsen: *obj is
// the new objective, *ind the columns 0 to n - 1.
void scale_objective(VRNENVptr env, VRNLPptr lp, double factor, int objsen, std::vector<double> *obj,
                     std::vector<int> *ind) {
  const int n = VRNgetnumcols(env, lp);
  obj->assign(n, 0.0);
  ind->resize(n);
  ASSERT_EQ(VRNgetobj(env, lp, obj->data(), 0, n - 1), 0);
  for (int j = 0; j < n; ++j) {
    (*obj)[j] *= factor;
    (*ind)[j] = j;
  }
  ASSERT_EQ(VRNchgobj(env, lp, n, ind->data(), obj->data()), 0);
  ASSERT_EQ(VRNchgobjsen(env, lp, objsen), 0);
}

double violation(VRNENVptr env, VRNLPptr lp, const std::vector<double> &x) {
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  std::vector<double> lb(n), ub(n), slack(m);
  std::vector<char> ctype(n);
  VRNgetlb(env, lp, lb.data(), 0, n - 1);
  VRNgetub(env, lp, ub.data(), 0, n - 1);
  VRNgetctype(env, lp, ctype.data(), 0, n - 1);
  double worst = 0;
  for (int j = 0; j < n; ++j) {
    worst = std::max({worst, lb[j] - x[j], x[j] - ub[j]});
    if (ctype[j] != 'C') worst = std::max(worst, std::fabs(x[j] - std::round(x[j])));
  }
  std::vector<double> rowinfeas(m);
  EXPECT_EQ(VRNgetrowinfeas(env, lp, x.data(), rowinfeas.data(), 0, m - 1), 0);
  for (double v : rowinfeas) worst = std::max(worst, std::fabs(v));
  return worst;
}

class FakeWorkers : public ::testing::Test {
 protected:
  void SetUp() override { install_layer(&fake); }
  void TearDown() override { layer = nullptr; }
  FakeLayer fake;
};

}  // namespace

// The fake layer's entry point, found by the driver in the running program.
extern "C" __attribute__((visibility("default"))) VRNENVptr VRNopenVIRNOremote(const char *transport, int argc,
                                                                               const char *const *argv,
                                                                               int *status_p) {
  *status_p = 0;
  if (!layer) {
    *status_p = 1811;
    return nullptr;
  }
  const int number = layer->open_calls++;
  layer->transports.emplace_back(transport);
  layer->items.emplace_back(argv, argv + argc);
  if (number == layer->fail_at && !layer->fail_with_handle) {
    *status_p = layer->fail_status;
    return nullptr;
  }
  VRNENVptr h = VRNopenVIRNO(status_p);
  if (!h) return nullptr;
  VRNsetintparam(h, VRN_PARAM_SCRIND, 0);
  VRNsetintparam(h, VRN_PARAM_THREADS, 1);
  h->dispatch = &layer->record;
  ++layer->opened;
  layer->numbers[h] = number;
  if (number == layer->fail_at) *status_p = layer->fail_status;
  return h;
}

// The checks before anything is loaded or opened: each status is returned and
// printed, and the fake sees no worker opened.
TEST_F(FakeWorkers, ChecksBeforeAnyWorkerIsOpened) {
  struct Case {
    const char *what;
    std::string vmc;          // empty: no configuration
    const char *model;        // miplib3 model, or null for an LP
    int target;               // optimality target
    int status;
    const char *text;         // the message of the error line
  };
  const std::string one = vmc_text({{"process", {"w"}, ""}});
  const std::vector<Case> cases = {
      {"no configuration", "", "p0033", 0, 1004, "Null pointer for required data."},
      {"no machine", "<vmc></vmc>", "p0033", 0, 1014,
       "Parameter value too small: the virtual-machine configuration names no machine (a <machine> element with "
       "its <transport> is needed)."},
      {"a continuous problem", one, nullptr, 0, 3003, "Not a mixed-integer problem."},
      {"optimality target 2", one, "p0033", 2, 1017, "Not available for mixed-integer problems."},
      {"optimality target 3", one, "p0033", 3, 1003, "Bad argument to Callable Library routine."},
      {"a local machine", vmc_text({{"local", {}, ""}, {"process", {"w"}, ""}}), "p0033", 0, 1811,
       "Attempt to invoke unsupported operation: machine 'm' has the transport 'local', which starts no worker (use "
       "process, TCP/IP or MPI)."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Master master;
    if (!c.vmc.empty()) {
      ASSERT_EQ(VRNScopyvmconfig(master.env, c.vmc.c_str()), 0);
    }
    VRNsetintparam(master.env, VRN_PARAM_OPTIMALITYTARGET, c.target);
    VRNLPptr lp = nullptr;
    if (c.model) {
      lp = read_model(master.env, c.model);
    } else {
      int st = 0;
      lp = VRNcreateprob(master.env, &st, "lp");
      const double obj[] = {1.0}, lb[] = {0.0}, ub[] = {1.0};
      ASSERT_EQ(VRNnewcols(master.env, lp, 1, obj, lb, ub, nullptr, nullptr), 0);
    }
    const int before = fake.opened;
    EXPECT_EQ(VRNSdistmipopt(master.env, lp), c.status);
    EXPECT_EQ(fake.opened, before);
    EXPECT_EQ(fake.opened, fake.closed);
    char line[320];
    std::snprintf(line, sizeof line, "VIRNO Error %5d: %s\n", c.status, c.text);
    EXPECT_EQ(master.errors, std::vector<std::string>{line});
    VRNfreeprob(master.env, &lp);
  }
}

// A machine that cannot be opened ends the run with the layer's status (1813
// when the layer gave neither a handle nor a status) and closes the workers
// opened before it, the last first, and the failing one too when it has a
// handle; no machine after it is tried and nothing stays open.
TEST_F(FakeWorkers, FailingMachineClosesTheOpenedOnes) {
  struct Case {
    const char *what;
    int machines, fail_at, fail_status;
    bool with_handle;
    int status;
    std::vector<int> closed;   // open numbers in the order of closing
  };
  const Case cases[] = {
      {"second of three, no handle, no status", 3, 1, 0, false, 1813, {0}},
      {"third of four, no handle, a status", 4, 2, 1234, false, 1234, {1, 0}},
      {"third of four, a handle and a status", 4, 2, 1235, true, 1235, {2, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeLayer f;
    install_layer(&f);
    Master master;
    std::vector<Machine> machines;
    for (int k = 0; k < c.machines; ++k) machines.push_back({"process", {std::string(1, 'a' + k)}, ""});
    ASSERT_EQ(VRNScopyvmconfig(master.env, vmc_text(machines).c_str()), 0);
    VRNLPptr lp = read_model(master.env, "p0033");
    f.fail_at = c.fail_at;
    f.fail_status = c.fail_status;
    f.fail_with_handle = c.with_handle;
    EXPECT_EQ(VRNSdistmipopt(master.env, lp), c.status);
    EXPECT_EQ(f.open_calls, c.fail_at + 1);
    EXPECT_EQ(f.close_order, c.closed);
    EXPECT_EQ(f.opened, f.closed);
    EXPECT_EQ(f.published, 0);
    VRNfreeprob(master.env, &lp);
    install_layer(&fake);
  }
}

// A worker that does not open ends the run with the layer's status on one
// error line, the one the environment keeps for it, that names the machine
// (by its name, else by its place), the program or address and what is
// wrong or missing.
TEST_F(FakeWorkers, OpenFailuresNameTheMachineAndWhatIsWrong) {
  vtest::TempDir dir;
  const std::string plain = dir.file("plain"), runnable = dir.file("runnable");
  { std::ofstream(plain) << "not a program\n"; }
  { std::ofstream(runnable) << "#!/bin/sh\nexit 0\n"; }
  ASSERT_EQ(chmod(runnable.c_str(), 0755), 0);
  const std::string secret = "<item value=\"-secretfile=" + dir.file("secret") + "\"/>";
  auto machine = [](const char *name, const char *transport, const std::string &inside) {
    std::string t = "<machine";
    if (name) t += std::string(" name=\"") + name + "\"";
    return t + "><transport type=\"" + transport + "\">" + inside + "</transport></machine>";
  };
  auto program = [](const std::string &path) { return "<cmdline><item value=\"" + path + "\"/></cmdline>"; };
  struct Case {
    const char *what;
    std::string machines;   // the <machine> elements
    int fail_at, fail_status, status;
    std::string line;       // the error line after "VIRNO Error %5d: "
  };
  const std::vector<Case> cases = {
      {"missing program", machine("w1", "process", program("/nonexistent/dir/vrnworker")), 0, 0, 1813,
       "Unspecified operating system error: machine 'w1': the worker program '/nonexistent/dir/vrnworker' does "
       "not exist.\n"},
      {"a directory as program", machine("w1", "process", program(dir.path)), 0, 0, 1813,
       "Unspecified operating system error: machine 'w1': the worker program '" + dir.path +
           "' is not an executable file.\n"},
      {"a file that cannot run", machine("w1", "process", program(plain)), 0, 1813, 1813,
       "Unspecified operating system error: machine 'w1': the worker program '" + plain +
           "' is not an executable file.\n"},
      {"a program that is no worker", machine("w1", "process", program(runnable)), 0, 1813, 1813,
       "Unspecified operating system error: machine 'w1': the worker program '" + runnable +
           "' did not start as a worker.\n"},
      {"no command line", machine("w3", "process", ""), 0, 1003, 1003,
       "Bad argument to Callable Library routine: machine 'w3' names no worker program (its <cmdline> needs an "
       "<item> with the program's path).\n"},
      {"TCP/IP without its secret file",
       machine("t", "TCP/IP", program(runnable) + "<address host=\"127.0.0.1\" port=\"4711\"/>"), 0, 1003, 1003,
       "Bad argument to Callable Library routine: machine 't' names no secret file (its <cmdline> needs an <item> "
       "'-secretfile=FILE').\n"},
      {"TCP/IP nobody answers",
       machine("t", "TCP/IP", "<cmdline>" + secret + "</cmdline><address host=\"127.0.0.1\" port=\"4711\"/>"), 0,
       1813, 1813, "Unspecified operating system error: machine 't': no worker answered at 127.0.0.1:4711.\n"},
      {"MPI rank", machine("r", "MPI", "<rank value=\"2\"/>"), 0, 1813, 1813,
       "Unspecified operating system error: machine 'r': no worker answered at MPI rank 2.\n"},
      {"second machine without a name",
       machine("w1", "process", program(runnable)) + machine(nullptr, "process", program("/nonexistent/w")), 1, 0,
       1813,
       "Unspecified operating system error: machine 2 of the configuration: the worker program '/nonexistent/w' "
       "does not exist.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeLayer f;
    install_layer(&f);
    Master master;
    ASSERT_EQ(VRNScopyvmconfig(master.env, ("<vmc>" + c.machines + "</vmc>").c_str()), 0);
    VRNLPptr lp = read_model(master.env, "p0033");
    f.fail_at = c.fail_at;
    f.fail_status = c.fail_status;
    EXPECT_EQ(VRNSdistmipopt(master.env, lp), c.status);
    char head[32];
    std::snprintf(head, sizeof head, "VIRNO Error %5d: ", c.status);
    EXPECT_EQ(master.errors, std::vector<std::string>{head + c.line});
    char kept[VRNMESSAGEBUFSIZE] = {0};
    ASSERT_NE(VRNgeterrorstring(master.env, c.status, kept), nullptr);
    EXPECT_EQ(std::string(kept), head + c.line);
    EXPECT_EQ(f.opened, f.closed);
    VRNfreeprob(master.env, &lp);
    install_layer(&fake);
  }
}

// The transports by machine kind, with the machine's command line as the
// reader completed it.
TEST_F(FakeWorkers, WorkersOpenWithTheirTransportAndCommandLine) {
  vtest::TestEnv env;
  VmConfig *config = nullptr;
  ASSERT_EQ(vmc_read_config(env, nullptr,
                            vmc_text({{"process", {"/bin/w", "-x"}, ""}, {"TCP/IP", {"-s"}, ""},
                                      {"MPI", {"-m"}, ""}})
                                .c_str(),
                            nullptr, &config),
            0);
  RemoteLibrary *library = nullptr;
  ASSERT_EQ(dmip_load_remote_library(&library), 0);
  // The entry point is this program's own: no library was loaded.
  EXPECT_EQ(library->library_count, 0);
  EXPECT_EQ(library->libraries, nullptr);
  RemoteWorker *workers = nullptr;
  int count = -1;
  ASSERT_EQ(dmip_open_workers(env, config, library, &workers, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(fake.transports, (std::vector<std::string>{"processtransport", "tcpiptransport", "mpitransport"}));
  EXPECT_EQ(fake.items[0], (std::vector<std::string>{"/bin/w", "-x"}));
  EXPECT_EQ(fake.items[1], (std::vector<std::string>{"-s", "-address=127.0.0.1:1"}));
  EXPECT_EQ(fake.items[2], (std::vector<std::string>{"-m", "-remoterank=1"}));
  WorkerSet set{};
  ASSERT_EQ(dmip_make_worker_set(env, count, workers, &set), 0);
  for (int k = 0; k < count; ++k) EXPECT_EQ(set.envs[k], workers[k].env);
  dmip_free_worker_set(env, &set);
  EXPECT_EQ(set.count, 0);
  EXPECT_EQ(dmip_close_workers(env, &workers, count), 0);
  EXPECT_EQ(workers, nullptr);
  EXPECT_EQ(fake.closed, 3);
  EXPECT_EQ(dmip_unload_remote_library(&library), 0);
  EXPECT_EQ(library, nullptr);
  vmc_free_config(env, &config);
}

// The ramp-up settings give consecutive seeds from the caller's, the ramp-up
// parameters and log files of each machine; the search settings the worker
// parameters only.
TEST_F(FakeWorkers, MachineSettingsAndSeeds) {
  vtest::TestEnv env;
  vtest::TempDir dir;
  const std::string log = dir.file("w1.log");
  VmConfig *config = nullptr;
  ASSERT_EQ(vmc_read_config(env, nullptr,
                            vmc_text({{"process", {"a"}, "<param name=\"rampup:VRN_PARAM_EPGAP\" value=\"0.5\"/>"},
                                      {"process", {"b"}, "<logfile name=\"" + log + "\"/><param name=\"from_default\" value=\"1\"/>"},
                                      {"process", {"c"}, "<param name=\"VRN_PARAM_EPGAP\" value=\"0.25\"/>"}})
                                .c_str(),
                            nullptr, &config),
            0);
  RemoteLibrary *library = nullptr;
  ASSERT_EQ(dmip_load_remote_library(&library), 0);
  RemoteWorker *workers = nullptr;
  int count = 0;
  ASSERT_EQ(dmip_open_workers(env, config, library, &workers, &count), 0);
  WorkerSet set{};
  ASSERT_EQ(dmip_make_worker_set(env, count, workers, &set), 0);
  // The worker parameters were set when the worker opened.
  double gap = 0;
  EXPECT_EQ(VRNgetdblparam(set.envs[2], VRN_PARAM_EPGAP, &gap), 0);
  EXPECT_EQ(gap, 0.25);
  // A machine that starts from the defaults loses what was set before.
  ASSERT_EQ(VRNsetdblparam(set.envs[1], VRN_PARAM_EPGAP, 0.3), 0);
  int seed = 7;
  ASSERT_EQ(dmip_apply_machine_settings(env, config, &set, 1, &seed, 0), 0);
  EXPECT_EQ(VRNgetdblparam(set.envs[1], VRN_PARAM_EPGAP, &gap), 0);
  EXPECT_EQ(gap, 1e-4);
  EXPECT_EQ(seed, 10);
  for (int k = 0; k < 3; ++k) {
    int s = 0;
    EXPECT_EQ(VRNgetintparam(set.envs[k], VRN_PARAM_RANDOMSEED, &s), 0);
    EXPECT_EQ(s, 7 + k);
  }
  EXPECT_EQ(VRNgetdblparam(set.envs[0], VRN_PARAM_EPGAP, &gap), 0);
  EXPECT_EQ(gap, 0.5);
  // Log files only when asked for, and only for a machine that names one.
  EXPECT_NE(access(log.c_str(), F_OK), 0);
  ASSERT_EQ(dmip_apply_machine_settings(env, config, &set, 0, nullptr, 1), 0);
  EXPECT_EQ(access(log.c_str(), F_OK), 0);
  int list[3] = {-1, -1, -1}, number = -1;
  dmip_list_rampup_workers(config, &set, list, &number);
  ASSERT_EQ(number, 2);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 2);
  dmip_free_worker_set(env, &set);
  EXPECT_EQ(dmip_close_workers(env, &workers, count), 0);
  dmip_unload_remote_library(&library);
  vmc_free_config(env, &config);
}

// The workers' defaults go to all workers at once, except where the user set
// the parameter in the master environment; the seed first, hidden 2159 last.
TEST_F(FakeWorkers, WorkerDefaultsKeepTheUsersSettings) {
  Master master;
  ASSERT_EQ(VRNScopyvmconfig(master.env, vmc_text({{"process", {"a"}, ""}, {"process", {"b"}, ""}}).c_str()), 0);
  ASSERT_EQ(VRNsetintparam(master.env, VRNPARAM_MIP_Cuts_Gomory, 1), 0);
  Environment *env = api_resolve(master.env);
  RemoteLibrary *library = nullptr;
  ASSERT_EQ(dmip_load_remote_library(&library), 0);
  RemoteWorker *workers = nullptr;
  int count = 0;
  ASSERT_EQ(dmip_open_workers(env, env->vm_config, library, &workers, &count), 0);
  WorkerSet set{};
  ASSERT_EQ(dmip_make_worker_set(env, count, workers, &set), 0);
  VRNLPptr lp = read_model(master.env, "p0033");
  DistMipMaster *m = nullptr;
  ASSERT_EQ(dmip_master_create(env, reinterpret_cast<vrnlp *>(lp), &set, &m), 0);
  ASSERT_EQ(dmip_set_worker_defaults(m, 4242), 0);
  EXPECT_EQ(fake.group_sets[VRNPARAM_RandomSeed].back().second, 4242);
  EXPECT_EQ(fake.group_sets.count(VRNPARAM_MIP_Cuts_Gomory), 0u);
  EXPECT_EQ(fake.group_sets[2159].back().second, 1);
  for (const ParamValueEntry *e = dmip_worker_defaults; e->kind != 0; ++e) {
    if (e->number == VRNPARAM_MIP_Cuts_Gomory) continue;
    ASSERT_EQ(fake.group_sets[e->number].size(), 1u) << e->number;
    EXPECT_EQ(fake.group_sets[e->number][0].second, e->kind == 2 ? e->double_value : e->int_value) << e->number;
  }
  for (int k = 0; k < count; ++k) {
    int v = -1;
    EXPECT_EQ(VRNgetintparam(set.envs[k], VRNPARAM_MIP_Cuts_Gomory, &v), 0);
    EXPECT_EQ(v, 0);   // the worker's own default: the user's value is not the table's
  }
  dmip_master_free(env, &m);
  dmip_free_worker_set(env, &set);
  dmip_close_workers(env, &workers, count);
  dmip_unload_remote_library(&library);
  VRNfreeprob(master.env, &lp);
}

// A problem that presolve proves infeasible is settled at the master: no image
// goes out and no worker runs.
TEST_F(FakeWorkers, InfeasibleByPresolveIsSolvedAtTheMaster) {
  Master master;
  ASSERT_EQ(VRNScopyvmconfig(master.env, vmc_text({{"process", {"a"}, ""}, {"process", {"b"}, ""}}).c_str()), 0);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(master.env, &st, "infeasible");
  const double obj[] = {1.0, 1.0}, lb[] = {0.0, 0.0}, ub[] = {1.0, 1.0};
  const char types[] = {'B', 'B'};
  ASSERT_EQ(VRNnewcols(master.env, lp, 2, obj, lb, ub, types, nullptr), 0);
  // x0 + x1 >= 3 holds for no binary point.
  const double rhs[] = {3.0}, val[] = {1.0, 1.0};
  const char sense[] = {'G'};
  const int beg[] = {0}, ind[] = {0, 1};
  ASSERT_EQ(VRNaddrows(master.env, lp, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(VRNSdistmipopt(master.env, lp), 0);
  EXPECT_EQ(VRNgetstat(master.env, lp), 103);
  EXPECT_EQ(fake.published, 0);
  EXPECT_EQ(fake.runs, 0);
  EXPECT_EQ(fake.opened, fake.closed);
  VRNfreeprob(master.env, &lp);
}

// With one solver the set-up lines are in the singular.
TEST_F(FakeWorkers, OneSolverSetupLinesInTheSingular) {
  Master master;
  std::string log;
  VRNCHANNELptr r, w, e, l;
  VRNgetchannels(master.env, &r, &w, &e, &l);
  VRNaddfuncdest(master.env, r, &log, [](void *h, const char *t) { *static_cast<std::string *>(h) += t; });
  ASSERT_EQ(VRNScopyvmconfig(master.env, vmc_text({{"process", {"a"}, ""}}).c_str()), 0);
  VRNLPptr lp = read_model(master.env, "p0033");
  ASSERT_EQ(VRNSdistmipopt(master.env, lp), 0);
  EXPECT_NE(log.find("Running distributed MIP on 1 solver.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Setting up 1 distributed solver.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("solvers"), std::string::npos) << log;
  VRNfreeprob(master.env, &lp);
}

// A whole run on workers whose runs finish at once: the problem's status is
// optimal at the known optimum, the incumbent is feasible on the model as read,
// every pool solution too; a second call on the finished problem returns at
// once with the same status: its workers are opened and closed again (the
// final status is looked at once the master exists), but no image is shipped
// and no run is started.
TEST_F(FakeWorkers, RunSolvesAndSecondCallReturnsAtOnce) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "p0033", &optimum));
  Master master;
  ASSERT_EQ(VRNScopyvmconfig(master.env, vmc_text({{"process", {"a"}, ""}, {"process", {"b"}, ""}}).c_str()), 0);
  VRNLPptr lp = read_model(master.env, "p0033");
  VRNLPptr check = read_model(master.env, "p0033");
  ASSERT_EQ(VRNSdistmipopt(master.env, lp), 0);
  EXPECT_EQ(VRNgetstat(master.env, lp), 101);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(master.env, lp, &z), 0);
  EXPECT_TRUE(vtest::near_optimum(z, optimum)) << z;
  double bound = 0;
  ASSERT_EQ(VRNgetbestobjval(master.env, lp, &bound), 0);
  EXPECT_LE(bound, optimum + 1e-6 * std::fabs(optimum));
  const int n = VRNgetnumcols(master.env, lp);
  std::vector<double> x(n);
  ASSERT_EQ(VRNgetx(master.env, lp, x.data(), 0, n - 1), 0);
  EXPECT_LT(violation(master.env, check, x), 1e-6);
  const int pool = VRNgetsolnpoolnumsolns(master.env, lp);
  for (int k = 0; k < pool; ++k) {
    ASSERT_EQ(VRNgetsolnpoolx(master.env, lp, k, x.data(), 0, n - 1), 0);
    EXPECT_LT(violation(master.env, check, x), 1e-6) << "pool solution " << k;
  }
  EXPECT_EQ(fake.opened, fake.closed);
  const int opened = fake.opened;
  EXPECT_GT(opened, 0);
  EXPECT_GT(fake.published, 0);
  const int runs_before = fake.runs;
  ASSERT_EQ(VRNSdistmipopt(master.env, lp), 0);
  EXPECT_EQ(VRNgetstat(master.env, lp), 101);
  EXPECT_EQ(fake.opened, opened + 2);
  EXPECT_EQ(fake.published, 1);
  EXPECT_EQ(fake.runs, runs_before);
  EXPECT_EQ(fake.opened, fake.closed);
  VRNfreeprob(master.env, &check);
  VRNfreeprob(master.env, &lp);
}

namespace {

// The lines of a text, in order, without their line ends.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace

// A pattern for one line of the progress log: each column's text, right
// aligned in its width; "#" stands for any count.
std::string log_line_pattern(char mark, const std::vector<std::string> &columns) {
  static const int widths[] = {10, 9, 7, 5, 5, 13, 13, 8};
  std::string p = std::string(1, mark == '*' ? '*' : ' ');
  if (mark == '*') p = "\\*";
  for (size_t k = 0; k < columns.size(); ++k) {
    const std::string &c = columns[k];
    if (c == "#") {
      p += " +[0-9]+";
      continue;
    }
    p += " " + std::string(static_cast<size_t>(widths[k]) - c.size(), ' ');
    for (char ch : c) {
      if (std::strchr(".()%*+", ch)) p += '\\';
      p += ch;
    }
  }
  return p;
}

const char *const kSetupTime = R"(Setup time = [0-9]+\.[0-9]{2} sec\. \([0-9]+\.[0-9]{2} ticks\))";

// The lines a whole run prints, in order, from the first set-up line to the
// last line of the distributed search: the set-up lines, the ramp-up's lines
// or its skip, the set-up for the tree search, the log header and the
// progress lines; the incumbent files named by the prefix and a count, with
// their line; a file that cannot be written ends the run with the writer's
// status after its line on the error channel.  Nothing stays open.  Worker 0
// echoes its own lines to the master during the ramp-up, so the expected lines
// come in blocks of consecutive lines, the blocks in order.
TEST_F(FakeWorkers, RunLinesInOrder) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "p0033", &optimum));
  char best[32];
  std::snprintf(best, sizeof best, "%.4f", optimum);
  vtest::TempDir dir;
  const std::string prefix = dir.file("inc");
  const std::string missing = dir.file("none") + "/inc";
  using Block = std::vector<std::string>;
  struct Case {
    const char *what;
    int duration;
    std::string prefix;
    std::vector<Block> blocks;   // patterns
  };
  const Block head = {"Running distributed MIP on 2 solvers\\.", "Setting up 2 distributed solvers\\.", kSetupTime,
                      "Starting ramp-up\\.", ""};
  const Block worker0 = {"Ramp-up : worker 0 terminated with lpstat 101"};
  const Block worker1 = {"Ramp-up : worker 1 terminated with lpstat 101"};
  const Block finished = {"", "Ramp-up finished \\(winner: 1\\)\\.",
                          R"(Ramp-up time = [0-9]+\.[0-9]{2} sec\. \([0-9]+\.[0-9]{2} ticks\))"};
  Block written = {"New incumbent written to file '" + prefix + "-00001\\.sol'\\.", ""};
  written.insert(written.end(), finished.begin(), finished.end());
  const Block skipped = {
      "Running distributed MIP on 2 solvers\\.",
      "Setting up 2 distributed solvers\\.",
      kSetupTime,
      "Skipped ramp-up\\.",
      "",
      "Setting up 2 solvers for distributed tree search\\.",
      kSetupTime,
      "Starting distributed tree search on 2 solvers\\.",
      "",
      log_line_pattern(' ', {"", "Nodes", "Super", "SNs", "Act.", "", "", ""}),
      log_line_pattern(' ', {"Node", "Left", "Nodes", "Left", "Slvr", "Best Integer", "Best Bound", "Gap "}),
      "",
      log_line_pattern(' ', {"#", "#", "#", "#", "#", "", "-inf", ""}),
      log_line_pattern('*', {"#", "0", "#", "0", "0", best, best, "0.00%"})};
  const Case cases[] = {
      {"race to the optimum", 0, "", {head, worker0, worker1, finished}},
      {"race with incumbent files", 0, prefix, {head, worker0, worker1, written}},
      {"skipped ramp-up, tree search", -1, "", {skipped}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Master master;
    std::string log;
    VRNCHANNELptr r, w, e, l;
    VRNgetchannels(master.env, &r, &w, &e, &l);
    VRNaddfuncdest(master.env, r, &log, [](void *h, const char *t) { *static_cast<std::string *>(h) += t; });
    ASSERT_EQ(VRNScopyvmconfig(master.env, vmc_text({{"process", {"a"}, ""}, {"process", {"b"}, ""}}).c_str()), 0);
    ASSERT_EQ(VRNsetintparam(master.env, VRNPARAM_MIP_Display, 1), 0);
    ASSERT_EQ(VRNsetintparam(master.env, VRNPARAM_DistMIP_Rampup_Duration, c.duration), 0);
    ASSERT_EQ(VRNsetstrparam(master.env, VRNPARAM_Output_IntSolFilePrefix, c.prefix.c_str()), 0);
    VRNLPptr lp = read_model(master.env, "p0033");
    ASSERT_EQ(VRNSdistmipopt(master.env, lp), 0) << (master.errors.empty() ? "" : master.errors.back());
    EXPECT_EQ(VRNgetstat(master.env, lp), 101);
    const std::vector<std::string> got = lines_of(log);
    // Each block starts at the first line from `at` where it matches whole;
    // the last block ends the log.
    size_t at = 0;
    for (size_t b = 0; b < c.blocks.size(); ++b) {
      const Block &block = c.blocks[b];
      auto matches_at = [&](size_t start) {
        if (start + block.size() > got.size()) return false;
        for (size_t k = 0; k < block.size(); ++k)
          if (!vtest::TextPattern(block[k]).match(got[start + k])) return false;
        return true;
      };
      size_t start = at;
      while (start < got.size() && !matches_at(start)) ++start;
      ASSERT_LT(start, got.size()) << "block " << b << " from /" << block[0] << "/ not found after line " << at
                                   << " in:\n" << log;
      at = start + block.size();
    }
    EXPECT_EQ(at, got.size()) << log;
    if (!c.prefix.empty()) {
      EXPECT_EQ(access((c.prefix + "-00001.sol").c_str(), R_OK), 0);
      EXPECT_NE(access((c.prefix + "-00002.sol").c_str(), F_OK), 0);
    }
    EXPECT_EQ(fake.opened, fake.closed);
    VRNfreeprob(master.env, &lp);
  }
  {
    SCOPED_TRACE("an incumbent file that cannot be written");
    Master master;
    ASSERT_EQ(VRNScopyvmconfig(master.env, vmc_text({{"process", {"a"}, ""}, {"process", {"b"}, ""}}).c_str()), 0);
    ASSERT_EQ(VRNsetstrparam(master.env, VRNPARAM_Output_IntSolFilePrefix, missing.c_str()), 0);
    VRNLPptr lp = read_model(master.env, "p0033");
    const int st = VRNSdistmipopt(master.env, lp);
    EXPECT_EQ(st, 1422) << ::testing::PrintToString(master.errors);
    // The writer reported its failure itself (its status is the negated code).
    const std::string line = "Unable to write new incumbent to file '" + missing + "-00001.sol' (-1422).\n";
    EXPECT_NE(std::find(master.errors.begin(), master.errors.end(), line), master.errors.end())
        << ::testing::PrintToString(master.errors);
    EXPECT_EQ(fake.opened, fake.closed);
    VRNfreeprob(master.env, &lp);
  }
}

// A machine's log file that its worker cannot open ends the run with 1422; the
// master's error line names the file, once, and nothing stays open.
TEST_F(FakeWorkers, AnUnwritableLogFileIsNamedInTheErrorLine) {
  vtest::TempDir dir;
  const std::string bad = dir.file("missing") + "/w1.log";
  for (int duration : {0, -1}) {
    SCOPED_TRACE(duration);
    Master master;
    ASSERT_EQ(VRNScopyvmconfig(master.env, vmc_text({{"process", {"a"}, ""},
                                                     {"process", {"b"}, "<logfile name=\"" + bad + "\"/>"}})
                                               .c_str()),
              0);
    ASSERT_EQ(VRNsetintparam(master.env, VRNPARAM_DistMIP_Rampup_Duration, duration), 0);
    VRNLPptr lp = read_model(master.env, "p0033");
    EXPECT_EQ(VRNSdistmipopt(master.env, lp), 1422);
    EXPECT_EQ(master.errors, std::vector<std::string>{"VIRNO Error  1422: Could not open file '" + bad +
                                                      "' for writing.\n"});
    EXPECT_EQ(fake.opened, fake.closed);
    VRNfreeprob(master.env, &lp);
  }
}

// A maximization (p0033 with its objective negated, optimum the negated one)
// through the race and through the tree search: the status is optimal at the
// optimum, the best bound lies on the right side of it, and the incumbent and
// every pool solution satisfy the model.
TEST_F(FakeWorkers, MaximizationAtItsOptimum) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "p0033", &optimum));
  for (int duration : {0, -1}) {
    SCOPED_TRACE(duration);
    Master master;
    ASSERT_EQ(VRNScopyvmconfig(master.env, vmc_text({{"process", {"a"}, ""}, {"process", {"b"}, ""}}).c_str()), 0);
    ASSERT_EQ(VRNsetintparam(master.env, VRNPARAM_DistMIP_Rampup_Duration, duration), 0);
    ASSERT_EQ(VRNsetintparam(master.env, VRNPARAM_MIP_Display, 1), 0);
    std::string log;
    VRNCHANNELptr r, w, e, l;
    VRNgetchannels(master.env, &r, &w, &e, &l);
    VRNaddfuncdest(master.env, r, &log, [](void *h, const char *t) { *static_cast<std::string *>(h) += t; });
    VRNLPptr lp = read_model(master.env, "p0033");
    VRNLPptr check = read_model(master.env, "p0033");
    const int n = VRNgetnumcols(master.env, lp);
    std::vector<double> obj;
    std::vector<int> ind;
    ASSERT_NO_FATAL_FAILURE(scale_objective(master.env, lp, -1, VRN_MAX, &obj, &ind));
    ASSERT_EQ(VRNSdistmipopt(master.env, lp), 0) << (master.errors.empty() ? "" : master.errors.back());
    EXPECT_EQ(VRNgetstat(master.env, lp), 101);
    double z = 0, bound = 0;
    ASSERT_EQ(VRNgetobjval(master.env, lp, &z), 0);
    EXPECT_TRUE(vtest::near_optimum(z, -optimum)) << z;
    ASSERT_EQ(VRNgetbestobjval(master.env, lp, &bound), 0);
    EXPECT_GE(bound, -optimum - 1e-6 * std::fabs(optimum)) << bound;
    std::vector<double> x(n);
    ASSERT_EQ(VRNgetx(master.env, lp, x.data(), 0, n - 1), 0);
    EXPECT_LT(violation(master.env, check, x), 1e-6);
    double value = 0;
    for (int j = 0; j < n; ++j) value += obj[j] * x[j];
    EXPECT_NEAR(value, z, 1e-6 * std::fabs(optimum));
    const int pool = VRNgetsolnpoolnumsolns(master.env, lp);
    for (int k = 0; k < pool; ++k) {
      ASSERT_EQ(VRNgetsolnpoolx(master.env, lp, k, x.data(), 0, n - 1), 0);
      EXPECT_LT(violation(master.env, check, x), 1e-6) << "pool solution " << k;
    }
    if (duration == -1) {
      // The progress log shows the user's values.
      char best[32];
      std::snprintf(best, sizeof best, "%.4f", -optimum);
      const std::vector<std::string> lines = lines_of(log);
      ASSERT_FALSE(lines.empty());
      EXPECT_TRUE(vtest::TextPattern(log_line_pattern('*', {"#", "0", "#", "0", "0", best, best, "0.00%"}))
                      .match(lines.back()))
          << log;
    }
    EXPECT_EQ(fake.opened, fake.closed);
    VRNfreeprob(master.env, &check);
    VRNfreeprob(master.env, &lp);
  }
}

// What the user's problem carries beyond its rows reaches the solvers and
// comes back in the user's terms: an objective offset (the optimum moves by
// it), a MIP start at the optimum, a model row moved into the lazy constraints
// (the incumbent still satisfies it), and a valid user cut (the objective at
// least the optimum) that travels with the nodes as a user cut; each for a
// minimization and for a maximization, through the race and through the tree
// search.
TEST_F(FakeWorkers, ProblemExtrasReachTheSolversAndComeBack) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "p0033", &optimum));
  // The optimal point, from a solve of this process.
  std::vector<double> best;
  {
    Master local;
    VRNLPptr lp = read_model(local.env, "p0033");
    ASSERT_EQ(VRNmipopt(local.env, lp), 0);
    best.resize(static_cast<size_t>(VRNgetnumcols(local.env, lp)));
    ASSERT_EQ(VRNgetx(local.env, lp, best.data(), 0, static_cast<int>(best.size()) - 1), 0);
    VRNfreeprob(local.env, &lp);
  }
  enum Extra { OFFSET, START, LAZY, USER_CUT };
  const char *names[] = {"offset", "MIP start", "lazy row", "user cut"};
  for (Extra extra : {OFFSET, START, LAZY, USER_CUT}) {
    for (int sense : {1, -1}) {
      for (int duration : {0, -1}) {
        SCOPED_TRACE(std::string(names[extra]) + (sense > 0 ? ", minimize" : ", maximize") + ", ramp-up " +
                     std::to_string(duration));
        Master master;
        ASSERT_EQ(
            VRNScopyvmconfig(master.env, vmc_text({{"process", {"a"}, ""}, {"process", {"b"}, ""}}).c_str()), 0);
        ASSERT_EQ(VRNsetintparam(master.env, VRNPARAM_DistMIP_Rampup_Duration, duration), 0);
        VRNLPptr lp = read_model(master.env, "p0033");
        VRNLPptr check = read_model(master.env, "p0033");
        const int n = VRNgetnumcols(master.env, lp);
        std::vector<double> obj;
        std::vector<int> ind;
        ASSERT_NO_FATAL_FAILURE(scale_objective(master.env, lp, sense, sense > 0 ? VRN_MIN : VRN_MAX, &obj, &ind));
        double expected = sense * optimum, offset = 0;
        if (extra == OFFSET) {
          offset = 100.0;
          ASSERT_EQ(VRNchgobjoffset(master.env, lp, offset), 0);
          expected += offset;
        } else if (extra == START) {
          const int beg[] = {0}, effort[] = {0};
          ASSERT_EQ(VRNaddmipstarts(master.env, lp, 1, n, beg, ind.data(), best.data(), effort, nullptr), 0);
        } else if (extra == LAZY) {
          int nz = 0, surplus = 0, beg = 0;
          std::vector<int> rind(n);
          std::vector<double> rval(n);
          ASSERT_EQ(VRNgetrows(master.env, lp, &nz, &beg, rind.data(), rval.data(), n, &surplus, 0, 0), 0);
          double rhs = 0;
          char rsense = 0;
          ASSERT_EQ(VRNgetrhs(master.env, lp, &rhs, 0, 0), 0);
          ASSERT_EQ(VRNgetsense(master.env, lp, &rsense, 0, 0), 0);
          ASSERT_EQ(VRNdelrows(master.env, lp, 0, 0), 0);
          const int zero = 0;
          ASSERT_EQ(VRNaddlazyconstraints(master.env, lp, 1, nz, &rhs, &rsense, &zero, rind.data(), rval.data(),
                                          nullptr),
                    0);
        } else {
          // sense x obj.x >= optimum holds at every feasible point.
          std::vector<double> cut(n);
          for (int j = 0; j < n; ++j) cut[j] = sense * obj[j];
          const double rhs = optimum;
          const char csense = 'G';
          const int zero = 0;
          ASSERT_EQ(VRNaddusercuts(master.env, lp, 1, n, &rhs, &csense, &zero, ind.data(), cut.data(), nullptr), 0);
          ASSERT_EQ(VRNsetintparam(master.env, 2160, 1), 0);
        }
        ASSERT_EQ(VRNSdistmipopt(master.env, lp), 0) << (master.errors.empty() ? "" : master.errors.back());
        EXPECT_EQ(VRNgetstat(master.env, lp), 101);
        double z = 0;
        ASSERT_EQ(VRNgetobjval(master.env, lp, &z), 0);
        EXPECT_TRUE(vtest::near_optimum(z, expected)) << z << " against " << expected;
        std::vector<double> x(n);
        ASSERT_EQ(VRNgetx(master.env, lp, x.data(), 0, n - 1), 0);
        EXPECT_LT(violation(master.env, check, x), 1e-6);
        double value = offset;
        for (int j = 0; j < n; ++j) value += obj[j] * x[j];
        EXPECT_NEAR(value, z, 1e-6 * std::fabs(optimum));
        const int pool = VRNgetsolnpoolnumsolns(master.env, lp);
        for (int k = 0; k < pool; ++k) {
          ASSERT_EQ(VRNgetsolnpoolx(master.env, lp, k, x.data(), 0, n - 1), 0);
          EXPECT_LT(violation(master.env, check, x), 1e-6) << "pool solution " << k;
        }
        EXPECT_EQ(fake.opened, fake.closed);
        VRNfreeprob(master.env, &check);
        VRNfreeprob(master.env, &lp);
      }
    }
  }
}

// The run summary of a distributed run: only with the MIP display at 2 or
// more, and only when the ramp-up duration (as the automatic choice resolves
// it) is -1 or 1; it counts the workers as the threads of the parallel search.
TEST_F(FakeWorkers, RunSummaryOnlyForSkippedOrDynamicRampup) {
  struct Case {
    int display, duration;
    double rampup_seconds;   // ramp-up time limit (1e75: none)
    bool printed;
  };
  const Case cases[] = {
      {1, -1, 1e75, false}, {2, -1, 1e75, true},  {2, 1, 1e75, true},
      {2, 2, 1e75, false},  {2, 0, 1e75, false},  {2, 0, 60, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "display " << c.display << ", duration " << c.duration << ", limit "
                                      << c.rampup_seconds);
    Master master;
    std::string log;
    VRNCHANNELptr r, w, e, l;
    VRNgetchannels(master.env, &r, &w, &e, &l);
    VRNaddfuncdest(master.env, r, &log, [](void *h, const char *t) { *static_cast<std::string *>(h) += t; });
    ASSERT_EQ(VRNScopyvmconfig(master.env, vmc_text({{"process", {"a"}, ""}, {"process", {"b"}, ""}}).c_str()), 0);
    ASSERT_EQ(VRNsetintparam(master.env, VRNPARAM_MIP_Display, c.display), 0);
    ASSERT_EQ(VRNsetintparam(master.env, VRNPARAM_DistMIP_Rampup_Duration, c.duration), 0);
    ASSERT_EQ(VRNsetdblparam(master.env, VRNPARAM_DistMIP_Rampup_TimeLimit, c.rampup_seconds), 0);
    VRNLPptr lp = read_model(master.env, "p0033");
    ASSERT_EQ(VRNSdistmipopt(master.env, lp), 0);
    EXPECT_EQ(VRNgetstat(master.env, lp), 101);
    const bool summary = log.find("Parallel b&c, 2 threads:\n") != std::string::npos;
    EXPECT_EQ(summary, c.printed) << log;
    EXPECT_EQ(log.find("  Sync time (average)   = ") != std::string::npos, c.printed) << log;
    // The resolved duration is not left in the environment.
    int d = -5;
    ASSERT_EQ(VRNgetintparam(master.env, VRNPARAM_DistMIP_Rampup_Duration, &d), 0);
    EXPECT_EQ(d, c.duration);
    VRNfreeprob(master.env, &lp);
  }
}
