// Every wired operation of the API, in every family, called as a careless or
// hostile caller would: null pointers, negative and huge counts, out-of-range
// indices and index arrays, begins that do not ascend, and the problem of one
// environment with another environment.  The calls come from the operation
// catalogue (api_catalogue_calls.inc), so that an operation is covered as soon
// as it is wired.  For each call: no crash; a refused call answers nonzero with
// its message on the error channel (unless the operation reports nothing) and
// leaves every query of the problem as it was; the calls that must be refused
// are.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace {

// The argument sets.
enum Scenario {
  kNull,          // every pointer null
  kNegative,      // counts -1, arrays given
  kHuge,          // counts far beyond every array, arrays null
  kIndexArrays,   // index arrays holding an index past the problem
  kScalarIndex,   // begin -1, end and single indices past the problem
  kDescending,    // begin arrays not ascending
  kForeign,       // the problem of environment A passed with environment B
};
const char *const kScenarioNames[] = {"null pointers", "negative counts", "huge counts", "index arrays out of range",
                                      "indices out of range", "begins not ascending", "another environment"};

// Parameter names by role.
const std::set<std::string> kCounts = {"ccnt",      "rcnt",      "nzcnt",    "cnt",       "numcols",  "numrows",
                                       "len",       "numcoefs",  "storespace", "cmatspace", "rmatspace", "bufspace",
                                       "pspace",    "plen",      "rlen",     "clen"};
const std::set<std::string> kIndexArrayNames = {"indices", "cindices", "rindices", "rowlist", "collist",
                                            "cmatind", "rmatind",  "matind"};
const std::set<std::string> kBegins = {"cmatbeg", "rmatbeg", "matbeg"};
const std::set<std::string> kScalarIndices = {"begin", "end", "i", "j", "ij", "idx"};

// What a caller can read of the problem.
struct Image {
  int cols = 0, rows = 0, nz = 0, sense_obj = 0;
  std::vector<double> obj, lb, ub, rhs, val;
  std::vector<int> beg, ind;
  std::string sense, names, probname;
  bool operator==(const Image &o) const {
    return cols == o.cols && rows == o.rows && nz == o.nz && sense_obj == o.sense_obj && obj == o.obj && lb == o.lb &&
           ub == o.ub && rhs == o.rhs && val == o.val && beg == o.beg && ind == o.ind && sense == o.sense &&
           names == o.names && probname == o.probname;
  }
};

Image image(VRNCENVptr env, VRNCLPptr lp) {
  Image im;
  im.cols = VRNgetnumcols(env, lp);
  im.rows = VRNgetnumrows(env, lp);
  im.nz = VRNgetnumnz(env, lp);
  im.sense_obj = VRNgetobjsen(env, lp);
  im.obj.resize(im.cols);
  im.lb.resize(im.cols);
  im.ub.resize(im.cols);
  im.rhs.resize(im.rows);
  im.sense.resize(im.rows);
  im.beg.resize(im.cols);
  im.ind.resize(im.nz + 1);
  im.val.resize(im.nz + 1);
  if (im.cols > 0) {
    VRNgetobj(env, lp, im.obj.data(), 0, im.cols - 1);
    VRNgetlb(env, lp, im.lb.data(), 0, im.cols - 1);
    VRNgetub(env, lp, im.ub.data(), 0, im.cols - 1);
    int nz = 0, sur = 0;
    VRNgetcols(env, lp, &nz, im.beg.data(), im.ind.data(), im.val.data(), im.nz, &sur, 0, im.cols - 1);
    char *names[8] = {};
    char store[256] = {};
    if (im.cols <= 8 && VRNgetcolname(env, lp, names, store, sizeof store, &sur, 0, im.cols - 1) == 0)
      for (int j = 0; j < im.cols; ++j) im.names += std::string(names[j]) + "|";
  }
  if (im.rows > 0) {
    VRNgetrhs(env, lp, im.rhs.data(), 0, im.rows - 1);
    VRNgetsense(env, lp, im.sense.data(), 0, im.rows - 1);
  }
  char buf[64] = {};
  int sur = 0;
  VRNgetprobname(env, lp, buf, sizeof buf, &sur);
  im.probname = buf;
  return im;
}

// The arguments of one call: what get<T>(position, name) hands out depends on
// the scenario and on the parameter's type and name.
struct CatalogueArgs {
  Scenario scenario = kNull;
  VRNENVptr a_env = nullptr, b_env = nullptr;
  VRNLPptr lp = nullptr;
  VRNCHANNELptr channel = nullptr;
  std::set<std::string> seen;     // the parameter names of the call made
  std::set<std::string> inputs;   // the names of its int input arrays
  // Storage the pointers point into (large enough for every count that is not huge).
  // One buffer per parameter position, so that no two arguments share storage.
  static constexpr int kPositions = 24;
  double dbl[kPositions][64] = {};
  double dout[kPositions][64] = {};
  int ints[kPositions][64] = {};
  int iout[kPositions][64] = {};
  long long longs[kPositions][64] = {};
  long long lout[kPositions][64] = {};
  char chars[kPositions][64] = {};
  char text_out[kPositions][1024] = {};
  char *name_out[kPositions][64] = {};
  const char *names[kPositions][64] = {};
  VRNLPptr lp_cell = nullptr;
  VRNNETptr net_cell = nullptr;
  volatile int flag = 0;
  bool changeable_lp = false;     // the call was given the problem as one it may change

  void reset(Scenario s) {
    scenario = s;
    seen.clear();
    inputs.clear();
    std::memset(dbl, 0, sizeof dbl);
    for (auto &c : chars) {
      std::memset(c, 'L', sizeof c - 1);
      c[sizeof c - 1] = '\0';
    }
    for (auto &list : names)
      for (auto &n : list) n = "n";
    lp_cell = nullptr;
    net_cell = nullptr;
    changeable_lp = false;
  }
  bool null() const { return scenario == kNull || scenario == kHuge; }
  long long count() const {
    switch (scenario) {
      case kNegative: return -1;
      case kHuge: return INT_MAX;
      default: return 2;
    }
  }
  // An int array of the parameter's role.
  const int *int_array(int pos, const std::string &name) {
    inputs.insert(name);
    if (null()) return nullptr;
    int *v = ints[pos];
    for (int k = 0; k < 64; ++k) v[k] = 0;
    if (kBegins.count(name)) {
      for (int k = 0; k < 64; ++k) v[k] = k;
      if (scenario == kDescending) v[0] = 1, v[1] = 0;
    } else if (name == "matcnt") {
      for (int k = 0; k < 64; ++k) v[k] = 1;
    } else if (kIndexArrayNames.count(name) && scenario == kIndexArrays) {
      v[1] = 99;
    }
    return v;
  }

  template <class T> T get(int pos, const char *name) {
    seen.insert(name);
    return value<T>(pos, name);
  }
  template <class T> T value(int, const std::string &) { return T{}; }

  void created(VRNLPptr p) {
    if (p) VRNfreeprob(a_env, &p);
  }
  void created(VRNNETptr p) {
    if (p) VRNNETfreeprob(a_env, &p);
  }
};

template <> VRNCENVptr CatalogueArgs::value<VRNCENVptr>([[maybe_unused]] int pos, const std::string &) {
  return scenario == kForeign ? b_env : a_env;
}
template <> VRNENVptr CatalogueArgs::value<VRNENVptr>([[maybe_unused]] int pos, const std::string &) {
  return scenario == kForeign ? b_env : a_env;
}
template <> VRNCLPptr CatalogueArgs::value<VRNCLPptr>([[maybe_unused]] int pos, const std::string &) { return lp; }
template <> VRNLPptr CatalogueArgs::value<VRNLPptr>([[maybe_unused]] int pos, const std::string &name) {
  if (name == "lp") changeable_lp = true;
  return lp;
}
template <> VRNLPptr *CatalogueArgs::value<VRNLPptr *>([[maybe_unused]] int pos, const std::string &) {
  // The problem itself only where the call must refuse to free it.
  if (null()) return nullptr;
  lp_cell = scenario == kForeign ? lp : nullptr;
  return &lp_cell;
}
template <> VRNNETptr *CatalogueArgs::value<VRNNETptr *>([[maybe_unused]] int pos, const std::string &) {
  return null() ? nullptr : &net_cell;
}
template <> VRNCHANNELptr CatalogueArgs::value<VRNCHANNELptr>([[maybe_unused]] int pos, const std::string &) { return channel; }
template <> int CatalogueArgs::value<int>([[maybe_unused]] int pos, const std::string &name) {
  if (kCounts.count(name)) return static_cast<int>(count());
  if (kScalarIndices.count(name)) {
    if (scenario != kScalarIndex) return 0;
    return name == "begin" ? -1 : 99;
  }
  if (name == "objsense" || name == "maxormin") return 1;
  if (name == "key") return 'c';
  return 0;
}
template <> long long CatalogueArgs::value<long long>([[maybe_unused]] int pos, const std::string &name) {
  if (kCounts.count(name)) return scenario == kHuge ? (1LL << 40) : count();
  return 0;
}
template <> double CatalogueArgs::value<double>([[maybe_unused]] int pos, const std::string &) { return 0.5; }
template <> const double *CatalogueArgs::value<const double *>([[maybe_unused]] int pos, const std::string &) {
  return null() ? nullptr : dbl[pos];
}
template <> double *CatalogueArgs::value<double *>([[maybe_unused]] int pos, const std::string &) { return null() ? nullptr : dout[pos]; }
template <> const int *CatalogueArgs::value<const int *>([[maybe_unused]] int pos, const std::string &name) { return int_array(pos, name); }
template <> int *CatalogueArgs::value<int *>([[maybe_unused]] int pos, const std::string &) { return null() ? nullptr : iout[pos]; }
template <> const long long *CatalogueArgs::value<const long long *>([[maybe_unused]] int pos, const std::string &name) {
  if (null()) return nullptr;
  const int *src = int_array(pos, name);
  for (int k = 0; k < 64; ++k) longs[pos][k] = src[k];
  return longs[pos];
}
template <> long long *CatalogueArgs::value<long long *>([[maybe_unused]] int pos, const std::string &) { return null() ? nullptr : lout[pos]; }
template <> const char *CatalogueArgs::value<const char *>([[maybe_unused]] int pos, const std::string &name) {
  if (null()) return nullptr;
  if (name.find("filename") != std::string::npos || name == "name_str") return "/nonexistent-dir/catalogue/f";
  if (name.find("_str") != std::string::npos) return "text";
  return chars[pos];   // senses, bound letters, types
}
template <> char *CatalogueArgs::value<char *>([[maybe_unused]] int pos, const std::string &) { return null() ? nullptr : text_out[pos]; }
template <> char **CatalogueArgs::value<char **>([[maybe_unused]] int pos, const std::string &) { return null() ? nullptr : name_out[pos]; }
template <> const char *const *CatalogueArgs::value<const char *const *>([[maybe_unused]] int pos, const std::string &) {
  return null() ? nullptr : names[pos];
}
template <> volatile int *CatalogueArgs::value<volatile int *>([[maybe_unused]] int pos, const std::string &) {
  return null() ? nullptr : &flag;
}

struct CatalogueCall {
  const char *name;   // exported name
  const char *kind;   // "status", "value" or "creator"
  int unprinted;      // the operation reports nothing itself
  const char *silent; // statuses it does not report (blank-separated)
  long long (*call)(CatalogueArgs &);
};

const CatalogueCall kCalls[] = {
#include "api_catalogue_calls.inc"
};

// Operations left out, and why: they would remove the destination that
// captures the messages.
const std::set<std::string> kLeftOut = {"VRNdisconnectchannel", "VRNSdisconnectchannel", "VRNLdisconnectchannel"};
// Left out of the huge counts: with no arrays they ask for that many default
// columns (rows), a valid request of billions of entries.
const std::set<std::string> kNoHuge = {"VRNnewcols",        "VRNSnewcols",        "VRNLnewcols",
                                       "VRNnewrows",        "VRNSnewrows",        "VRNLnewrows",
                                       "VRNEcacheNewCols",  "VRNSEcacheNewCols",  "VRNLEcacheNewCols",
                                       "VRNEcacheNewRows",  "VRNSEcacheNewRows",  "VRNLEcacheNewRows"};

// Optimizer-run operations whose own checks refuse what the calls give them
// before the run they would start is marked: a problem without a quadratic
// objective (5004), no I/O device (the calls have none to give: 1004).
const std::set<std::string> kRefusedBeforeTheRun = {
    "VRNqpindefcertificate", "VRNSqpindefcertificate", "VRNLqpindefcertificate", "VRNEembwritedev",
    "VRNSEembwritedev",      "VRNLEembwritedev",       "VRNEpreslvwritedev",     "VRNSEpreslvwritedev",
    "VRNLEpreslvwritedev"};

// Loads the model the calls work on: 2 columns, 2 rows, names.
void load(VRNENVptr env, VRNLPptr lp) {
  const double obj[] = {1, 2}, rhs[] = {3, 4}, lb[] = {0, 0}, ub[] = {5, 6}, val[] = {1, 2, 3};
  const char sense[] = {'L', 'G'};
  const int beg[] = {0, 2}, cnt[] = {2, 1}, ind[] = {0, 1, 1};
  const char *cn[] = {"x", "y"}, *rn[] = {"r", "s"};
  ASSERT_EQ(VRNcopylpwnames(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, cn, rn), 0);
  ASSERT_EQ(VRNchgprobname(env, lp, "model"), 0);
}

bool has(const CatalogueArgs &a, const std::set<std::string> &names) {
  for (const std::string &n : names)
    if (a.seen.count(n)) return true;
  return false;
}

TEST(ApiCatalogue, EveryWiredOperationRefusesBadArgumentsCleanly) {
  vtest::ApiEnv a, b;
  int status = -1;
  VRNLPptr lp = VRNcreateprob(a.env, &status, "model");
  ASSERT_NE(lp, nullptr);
  load(a.env, lp);
  Image before = image(a.env, lp);
  ASSERT_EQ(before.cols, 2);
  a.err.text.clear();
  CatalogueArgs args;
  args.a_env = a.env;
  args.b_env = b.env;
  args.lp = lp;
  args.channel = a.errchan;
  int calls = 0;
  for (const CatalogueCall &c : kCalls) {
    if (kLeftOut.count(c.name)) continue;
    for (int sc = kNull; sc <= kForeign; ++sc) {
      if (sc == kHuge && kNoHuge.count(c.name)) continue;
      SCOPED_TRACE(std::string(c.name) + ", " + kScenarioNames[sc]);
      args.reset(static_cast<Scenario>(sc));
      a.err.text.clear();
      b.err.text.clear();
      long long r = c.call(args);
      ++calls;
      std::string said = a.err.text + b.err.text;
      bool status_kind = std::strcmp(c.kind, "value") != 0;
      bool has_lp = args.seen.count("lp") > 0 && args.seen.count("env") > 0;
      // The calls that must be refused.
      std::set<std::string> in = args.inputs;
      bool index_inputs = false;
      for (const std::string &n : kIndexArrayNames) index_inputs |= in.count(n) > 0;
      bool must_fail = (sc == kForeign && has_lp) || (sc == kNegative && has(args, kCounts)) ||
                       (sc == kIndexArrays && index_inputs) ||
                       (sc == kScalarIndex && has(args, kScalarIndices)) ||
                       (sc == kDescending && has(args, kBegins) && has(args, {"nzcnt", "numrows"}));
      if (status_kind && must_fail) {
        EXPECT_NE(r, 0);
      }
      if (!status_kind && sc == kForeign && has_lp) {
        EXPECT_NE(said.find("1806"), std::string::npos) << said;
      }
      bool refused = status_kind ? r != 0 : !said.empty();
      if (refused) {
        // The message, unless the operation reports nothing or the status is a
        // silent size answer.
        bool silent = std::string(" ") .append(c.silent).append(" ").find(" " + std::to_string(r) + " ") !=
                      std::string::npos;
        if (status_kind && !c.unprinted && !silent && r != 1207) {
          EXPECT_NE(said.find("VIRNO Error"), std::string::npos) << r;
        }
        bool same = image(a.env, lp) == before;
        EXPECT_TRUE(same);
        if (!same) load(a.env, lp);
      } else {
        // A call that went through may have changed the model: back to the start.
        load(a.env, lp);
        VRNsetdefaults(a.env);
        before = image(a.env, lp);
      }
      a.err.text.clear();
    }
  }
  EXPECT_GT(calls, 1000);
  EXPECT_EQ(VRNfreeprob(a.env, &lp), 0);
}

// Every operation given the problem as one it may change (tuning it, reading
// starts or orders into it, freeing its cuts, changing or optimizing it) is
// refused with 1804 from the callback of a run on that problem, whatever its
// other arguments: the run's arrays and the environment's settings stay as the
// run left them.  The operations are found on a problem of their own first.
TEST(ApiCatalogue, EveryOperationOnTheRunningProblemIsRefusedFromItsCallback) {
  vtest::ApiEnv a, b;
  int status = -1;
  std::vector<const CatalogueCall *> changing;
  {
    VRNLPptr scratch = VRNcreateprob(b.env, &status, "model");
    ASSERT_NE(scratch, nullptr);
    load(b.env, scratch);
    CatalogueArgs args;
    args.a_env = args.b_env = b.env;
    args.lp = scratch;
    args.channel = b.errchan;
    for (const CatalogueCall &c : kCalls) {
      if (kLeftOut.count(c.name)) continue;
      args.reset(kNull);
      c.call(args);
      if (args.changeable_lp) changing.push_back(&c);
    }
    VRNfreeprob(b.env, &scratch);
  }
  ASSERT_GT(changing.size(), 300u);
  VRNLPptr lp = vtest::read_netlib(a.env, "afiro");
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(VRNsetintparam(a.env, VRN_PARAM_BARITLIM, 500), 0);
  struct Run {
    vtest::ApiEnv *a;
    VRNLPptr lp;
    const std::vector<const CatalogueCall *> *calls;
    int callbacks = 0;
  } run{&a, lp, &changing};
  const auto callback = [](VRNCENVptr, void *, int, void *handle) -> int {
    Run *r = static_cast<Run *>(handle);
    if (r->callbacks++) return 0;
    CatalogueArgs args;
    args.a_env = args.b_env = r->a->env;
    args.lp = r->lp;
    args.channel = r->a->errchan;
    // Null pointers first, then pointers given: an optimizer's own argument
    // checks come before its run is marked, so it may refuse null pointers
    // with their status; with the pointers given it answers 1804.
    for (const CatalogueCall *c : *r->calls)
      for (Scenario sc : {kNull, kDescending}) {
        SCOPED_TRACE(std::string(c->name) + ", " + kScenarioNames[sc]);
        args.reset(sc);
        r->a->err.text.clear();
        const long long answer = c->call(args);
        const bool status_kind = std::strcmp(c->kind, "value") != 0;
        if (status_kind) {
          EXPECT_NE(answer, 0);
        }
        if (status_kind && sc == kDescending && !kRefusedBeforeTheRun.count(c->name)) {
          EXPECT_EQ(answer, 1804);
        }
        if (!status_kind && !c->unprinted) {
          EXPECT_NE(r->a->err.text.find("1804"), std::string::npos) << r->a->err.text;
        }
        int baritlim = 0;
        VRNgetintparam(r->a->env, VRN_PARAM_BARITLIM, &baritlim);
        EXPECT_EQ(baritlim, 500);
      }
    r->a->err.text.clear();
    return 0;
  };
  ASSERT_EQ(VRNsetlpcallbackfunc(a.env, callback, &run), 0);
  EXPECT_EQ(VRNdualopt(a.env, lp), 0);
  ASSERT_GE(run.callbacks, 1);
  VRNsetlpcallbackfunc(a.env, nullptr, nullptr);
  EXPECT_EQ(VRNgetstat(a.env, lp), VRN_STAT_OPTIMAL);
  EXPECT_TRUE(vtest::near_optimum(vtest::objective_value(a.env, lp), vtest::netlib_optimum("afiro")));
  EXPECT_EQ(VRNgetnumcols(a.env, lp), 32);
  EXPECT_EQ(VRNgetnumrows(a.env, lp), 27);
  EXPECT_EQ(VRNfreeprob(a.env, &lp), 0);
}

}  // namespace
