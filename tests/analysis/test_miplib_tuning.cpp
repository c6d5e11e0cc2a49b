// The tuning tool end to end in ticks (no tuning time limit): VRNtuneparam on
// LPs (the LP plan) and on MIPs (the MIP plan; a generated MIP whose default
// run takes 2000 nodes or more goes through the short tests), and
// VRNtuneparamprobset on two MIP files.  Each tuning runs twice in fresh
// environments: the tests with their settings, each run's line (status,
// ticks, objective and bound), the report lines and the tuned settings repeat
// exactly.  The tuned settings, run again on fresh copies of the models under
// the tuning's base settings, give the ticks the report printed for the best
// test.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"
#include "tuning_check.h"
#include "virnolib.h"

namespace {

// A 30-column, 2-row binary knapsack with weights near the profits: the
// default search takes some 3000 nodes of a few ticks in all.
std::string knapsack_lp() {
  unsigned long long x = 1;
  auto next = [&x] { return x = (x * 1103515245ULL + 12345ULL) % 2147483648ULL; };
  const int n = 30, m = 2;
  std::vector<std::vector<long long>> a(m, std::vector<long long>(n));
  for (auto &row : a)
    for (long long &v : row) v = static_cast<long long>(next() % 100) + 1;
  std::string t = "Maximize\n obj:";
  for (int j = 0; j < n; ++j) {
    long long c = 0;
    for (int i = 0; i < m; ++i) c += a[i][j];
    t += (j ? " + " : " ") + std::to_string(c / m + 10) + " x" + std::to_string(j);
  }
  t += "\nSubject To\n";
  for (int i = 0; i < m; ++i) {
    long long sum = 0;
    t += " r" + std::to_string(i) + ":";
    for (int j = 0; j < n; ++j) {
      t += (j ? " + " : " ") + std::to_string(a[i][j]) + " x" + std::to_string(j);
      sum += a[i][j];
    }
    t += " <= " + std::to_string(sum / 2) + "\n";
  }
  t += "Binary\n";
  for (int j = 0; j < n; ++j) t += " x" + std::to_string(j);
  return t + "\nEnd\n";
}

// The hidden parameter of the presolve's outcome messages, which the tuning's
// base settings turn off with the displays.
constexpr int kPresolveMessages = 1043;
// One thread, fixed in every test: the MIP search's ticks depend on the
// thread count, so the reruns use the count the tuning ran with.
const int kFixedNumber[] = {VRN_PARAM_THREADS};
const int kFixedValue[] = {1};

struct Tuning {
  int status = -1, tune_status = -1;
  std::string lines;      // the results channel, seconds blanked
  std::string tuned;      // the parameter file of the environment afterwards
  std::string best_ticks; // the best test's figure as the report printed it
  std::string rerun_ticks;// the tuned settings on fresh copies, summed, as "%.2f"
};

// Ticks of one solve of a fresh copy of `file` under the environment's
// settings.
double fresh_ticks(VRNENVptr env, const std::string &file) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "copy");
  EXPECT_EQ(VRNreadcopyprob(env, lp, file.c_str(), nullptr), 0) << file;
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  EXPECT_EQ(VRNgetprobtype(env, lp) == VRNPROB_LP ? VRNlpopt(env, lp) : VRNmipopt(env, lp), 0);
  VRNgetdettime(env, &t1);
  VRNfreeprob(env, &lp);
  return t1 - t0;
}

// Tunes the one model (set = false, read into a problem first) or the set of
// files, with the settings of every test listed (display 2).
Tuning tune(const std::vector<std::string> &files, bool set, const std::string &dir, int tag) {
  Tuning out;
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  vtest::TextCapture res;
  VRNCHANNELptr results = nullptr;
  VRNgetchannels(env, &results, nullptr, nullptr, nullptr);
  VRNaddfuncdest(env, results, &res, &vtest::TextCapture::put);
  VRNsetintparam(env, VRN_PARAM_TUNINGDISPLAY, 2);
  int st = 0;
  if (set) {
    std::vector<const char *> names;
    for (const std::string &f : files) names.push_back(f.c_str());
    out.status = VRNtuneparamprobset(env, static_cast<int>(names.size()), names.data(), nullptr, 1, kFixedNumber,
                                     kFixedValue, 0, nullptr, nullptr, 0, nullptr, nullptr, &out.tune_status);
  } else {
    VRNLPptr lp = VRNcreateprob(env, &st, "model");
    EXPECT_EQ(VRNreadcopyprob(env, lp, files[0].c_str(), nullptr), 0);
    out.status = VRNtuneparam(env, lp, 1, kFixedNumber, kFixedValue, 0, nullptr, nullptr, 0, nullptr, nullptr,
                              &out.tune_status);
    VRNfreeprob(env, &lp);
  }
  VRNdelfuncdest(env, results, &res, &vtest::TextCapture::put);
  out.lines = tuning_test::blank_seconds(res.text);
  const std::string prm = dir + "/tuned" + std::to_string(tag) + ".prm";
  EXPECT_EQ(VRNwriteparam(env, prm.c_str()), 0);
  out.tuned = vtest::slurp(prm);
  const std::string key = "Deterministic time = ";
  const size_t best = out.lines.find("Best test: '");
  const size_t at = best == std::string::npos ? best : out.lines.find(key, best);
  if (at != std::string::npos) {
    const size_t end = out.lines.find(' ', at + key.size());
    out.best_ticks = out.lines.substr(at + key.size(), end - at - key.size());
  }
  // The tuning's base settings over the fixed and tuned ones the environment
  // holds.
  for (int p : {VRN_PARAM_ADVIND, VRN_PARAM_SOLNPOOLCAPACITY, VRN_PARAM_SIMDISPLAY, VRN_PARAM_BARDISPLAY,
                VRN_PARAM_MIPDISPLAY, VRN_PARAM_NETDISPLAY, VRN_PARAM_SIFTDISPLAY, kPresolveMessages})
    EXPECT_EQ(VRNsetintparam(env, p, 0), 0);
  double sum = 0;
  for (const std::string &f : files) sum += fresh_ticks(env, f);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", sum);
  out.rerun_ticks = buf;
  return out;
}

struct E2eCase {
  const char *name;
  std::vector<std::string> files;  // "@" stands for the generated knapsack
  bool set;
  std::vector<std::string> lines_have;
};

void PrintTo(const E2eCase &c, std::ostream *os) { *os << c.name; }

class TuningEndToEnd : public ::testing::TestWithParam<E2eCase> {};

TEST_P(TuningEndToEnd, TwiceTheSameAndTheBestTicksRepeat) {
  const E2eCase &c = GetParam();
  vtest::TempDir dir;
  std::vector<std::string> files;
  for (const std::string &f : c.files) {
    if (f == "@") {
      files.push_back(dir.file("knapsack.lp"));
      vtest::spill(files.back(), knapsack_lp());
    } else {
      files.push_back(vtest::shared_model(f));
    }
  }
  const Tuning a = tune(files, c.set, dir.path, 0), b = tune(files, c.set, dir.path, 1);
  ASSERT_EQ(a.status, 0) << a.lines;
  EXPECT_EQ(a.tune_status, 0);
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.tuned, b.tuned);
  for (const std::string &s : c.lines_have) EXPECT_NE(a.lines.find(s), std::string::npos) << s << "\n" << a.lines;
  EXPECT_NE(a.lines.find("\nDefault test: Deterministic time "), std::string::npos) << a.lines;
  ASSERT_FALSE(a.best_ticks.empty()) << a.lines;
  EXPECT_EQ(a.rerun_ticks, a.best_ticks) << a.lines << "\ntuned:\n" << a.tuned;
  EXPECT_EQ(b.rerun_ticks, b.best_ticks);
  tuning_test::expect_progress_never_decreases(a.lines);
}

const E2eCase kCases[] = {
    {"Afiro", {"netlib/afiro.mps.gz"}, false, {"\nTuning on problem '", "Test 'dual':\n"}},
    {"E226", {"netlib/e226.mps.gz"}, false, {"\nTuning on problem '", "Test 'primal':\n"}},
    {"P0033", {"miplib3/p0033.mps.gz"}, false, {"Test 'defaults':\n", "   Integer optimal solution.\n"}},
    // 2000 nodes or more by default: the short tests and their long tests.
    {"KnapsackWithShortTests", {"@"}, false, {"Test 'defaults':\n", "Test 'long_test1':\n"}},
    {"TwoMipFiles", {"miplib3/p0033.mps.gz", "miplib3/p0282.mps.gz"}, true,
     {"Reading problem '", "\nMore tuning on ", "Test 'defaults':\n"}},
};

INSTANTIATE_TEST_SUITE_P(Models, TuningEndToEnd, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<E2eCase> &i) { return std::string(i.param.name); });

}  // namespace
