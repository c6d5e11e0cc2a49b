// Incumbent files on MIPLIB 3 models: with VRN_PARAM_INTSOLFILEPREFIX set, a
// run writes one solution file per incumbent, numbered "%s-%05lld.sol" from 1
// in the order the incumbents were found.  Each file is read back and its
// values checked on the model as read: feasible, each better than the one
// before, the last the run's final solution.  A prefix that cannot be written
// gives one message naming the path, and the run ends as it does without the
// prefix (files charge no deterministic work: nodes and iterations agree).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "mip_check.h"
#include "test_support.h"
#include "text_pattern.h"
#include "virnolib.h"

namespace {

using miptest::MiplibModel;

// The results and error channels collected.
struct Channels {
  explicit Channels(VRNENVptr env) {
    VRNCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    VRNgetchannels(env, &results, &warning, &error, &log);
    VRNaddfuncdest(env, results, &out, &vtest::TextCapture::put);
    VRNaddfuncdest(env, error, &err, &vtest::TextCapture::put);
  }
  vtest::TextCapture out, err;
};

struct Outcome {
  int status = -1;
  int lpstat = 0;
  double objective = 0;
  int64_t nodes = -1, iterations = -1;
  std::vector<double> x;
  std::string out, err;
};

// Solves the model with the prefix (empty: none) and the extra settings.
Outcome solve(MiplibModel &m, const std::string &prefix, const std::function<void(VRNENVptr)> &settings) {
  Outcome r;
  EXPECT_EQ(m.read, 0);
  if (settings) settings(m.env);
  if (!prefix.empty()) {
    EXPECT_EQ(VRNsetstrparam(m.env, VRN_PARAM_INTSOLFILEPREFIX, prefix.c_str()), 0);
  }
  Channels ch(m.env);
  r.status = VRNmipopt(m.env, m.lp);
  r.lpstat = VRNgetstat(m.env, m.lp);
  VRNgetobjval(m.env, m.lp, &r.objective);
  r.nodes = VRNgetnodecnt(m.env, m.lp);
  r.iterations = VRNgetmipitcnt(m.env, m.lp);
  r.x = miptest::incumbent_x(m.env, m.lp);
  r.out = ch.out.text;
  r.err = ch.err.text;
  return r;
}

// The column values of a solution file: every <variable .../> element with
// its index and value attributes; false when the file holds no solution.
bool read_solution_file(const std::string &path, int ncols, std::vector<double> *x) {
  const std::string text = vtest::slurp(path);
  if (text.find("<VIRNOSolution") == std::string::npos) return false;
  x->assign(static_cast<size_t>(ncols), std::nan(""));
  static const vtest::TextPattern element("<variable\\b[^>]*/>");
  static const vtest::TextPattern index("\\bindex=\"([0-9]+)\"");
  static const vtest::TextPattern value("\\bvalue=\"([^\"]+)\"");
  int seen = 0;
  for (const std::vector<std::string> &g : element.all(text)) {
    const std::string &e = g[0];
    std::vector<std::string> mi, mv;
    if (!index.search(e, &mi) || !value.search(e, &mv)) return false;
    const int j = std::atoi(mi[1].c_str());
    if (j < 0 || j >= ncols) return false;
    (*x)[static_cast<size_t>(j)] = std::strtod(mv[1].c_str(), nullptr);
    ++seen;
  }
  return seen == ncols;
}

std::string file_name(const std::string &prefix, int k) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "-%05d.sol", k);
  return prefix + buf;
}

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

struct Case {
  const char *label;
  const char *model;
  std::function<void(VRNENVptr)> settings;
};

class IncumbentFiles : public ::testing::TestWithParam<Case> {};

TEST_P(IncumbentFiles, OneFeasibleFilePerIncumbentInOrderTheLastTheFinalSolution) {
  const Case &c = GetParam();
  vtest::TempDir dir;
  const std::string prefix = dir.file("inc");
  MiplibModel m(c.model);
  const Outcome r = solve(m, prefix, c.settings);
  ASSERT_EQ(r.status, 0);
  ASSERT_TRUE(r.lpstat == 101 || r.lpstat == 102) << r.lpstat;
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
  EXPECT_NEAR(r.objective, optimum, 1e-4 * std::max(1.0, std::fabs(optimum)));
  const int n = VRNgetnumcols(m.env, m.lp);
  const double sense = VRNgetobjsen(m.env, m.lp);
  double epint = 1e-5;
  VRNgetdblparam(m.env, VRN_PARAM_EPINT, &epint);
  // Files 1, 2, ... up to the first missing one; nothing beyond it.
  std::vector<std::vector<double>> files;
  for (int k = 1;; ++k) {
    std::vector<double> x;
    if (vtest::slurp(file_name(prefix, k)).empty()) break;
    ASSERT_TRUE(read_solution_file(file_name(prefix, k), n, &x)) << file_name(prefix, k);
    files.push_back(x);
  }
  ASSERT_FALSE(files.empty());
  EXPECT_TRUE(vtest::slurp(file_name(prefix, static_cast<int>(files.size()) + 2)).empty());
  // Every file was announced, with its path.
  for (size_t k = 0; k < files.size(); ++k)
    EXPECT_NE(r.out.find("New incumbent written to file '" + file_name(prefix, static_cast<int>(k) + 1) + "'."),
              std::string::npos)
        << k + 1;
  double previous = 0;
  for (size_t k = 0; k < files.size(); ++k) {
    const miptest::IncumbentCheck check = miptest::check_incumbent(m.env, m.lp, files[k], std::max(epint, 1e-5));
    EXPECT_TRUE(check.feasible) << "file " << k + 1 << ": " << check.why;
    if (k > 0) {
      EXPECT_LT(sense * check.objective, sense * previous) << "file " << k + 1 << " does not improve";
    }
    // No file is better than the optimum.
    EXPECT_GE(sense * check.objective, sense * optimum - 1e-6 * std::max(1.0, std::fabs(optimum)));
    previous = check.objective;
  }
  ASSERT_EQ(static_cast<int>(r.x.size()), n);
  for (int j = 0; j < n; ++j)
    EXPECT_NEAR(files.back()[static_cast<size_t>(j)], r.x[static_cast<size_t>(j)], 1e-9 * (1 + std::fabs(r.x[j])))
        << "column " << j;
}

// The files charge no deterministic work: the same search without them.
TEST_P(IncumbentFiles, WritingFilesLeavesTheSearchUnchanged) {
  const Case &c = GetParam();
  vtest::TempDir dir;
  MiplibModel with(c.model), without(c.model);
  const Outcome a = solve(with, dir.file("inc"), c.settings);
  const Outcome b = solve(without, "", c.settings);
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  EXPECT_EQ(a.lpstat, b.lpstat);
  EXPECT_EQ(a.objective, b.objective);
  EXPECT_EQ(a.nodes, b.nodes);
  EXPECT_EQ(a.iterations, b.iterations);
  EXPECT_FALSE(vtest::slurp(file_name(dir.file("inc"), 1)).empty());
}

TEST_P(IncumbentFiles, AnUnwritablePrefixGivesOneMessageAndTheSameOptimum) {
  const Case &c = GetParam();
  vtest::TempDir dir;
  // A directory that does not exist.
  const std::string prefix = dir.file("missing/inc");
  MiplibModel with(c.model), without(c.model);
  const Outcome a = solve(with, prefix, c.settings);
  const Outcome b = solve(without, "", c.settings);
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  EXPECT_EQ(a.lpstat, b.lpstat);
  EXPECT_EQ(a.objective, b.objective);
  EXPECT_EQ(a.nodes, b.nodes);
  EXPECT_EQ(a.iterations, b.iterations);
  EXPECT_EQ(count_of(a.err, "Unable to write new incumbent to file '" + file_name(prefix, 1) + "'."), 1) << a.err;
  EXPECT_EQ(count_of(a.err + a.out, "Unable to write new incumbent"), 1);
  EXPECT_EQ(count_of(a.out, "New incumbent written"), 0);
}

// The incumbents a node log at display 2 announces, in order: those found
// before the search prints its log ("Found incumbent of value %f" ahead of
// the log's header), then the Best Integer column of every incumbent line
// ('*' in the first column).  An incumbent announced by its message and
// then by its line counts once: each announced value improves on the one
// before (sense 1 minimise, -1 maximise) beyond the log's rounding.
// How far a value printed by the log may lie from the value itself: four
// decimals below 1e7 in magnitude, six significant digits above.
double shown_tolerance(double v) { return std::fabs(v) < 1e7 ? 1e-3 : 1e-5 * std::fabs(v); }

std::vector<double> announced_incumbents(const std::string &log, double sense) {
  static const std::string header = "   Node  Left     Objective  IInf  Best Integer    Best Bound    ItCnt     Gap";
  static const std::string found = "Found incumbent of value ";
  std::vector<double> out;
  std::istringstream in(log);
  std::string line;
  bool header_seen = false;
  while (std::getline(in, line)) {
    if (line == header) header_seen = true;
    double v = 0;
    if (!header_seen && line.rfind(found, 0) == 0) {
      v = std::strtod(line.c_str() + found.size(), nullptr);
    } else if (line.size() >= 48 && line[0] == '*') {
      // "%c%6lld%c%5lld %19s %13s": the best integer is columns 35..47.
      v = std::strtod(line.substr(35, 13).c_str(), nullptr);
    } else {
      continue;
    }
    if (!out.empty() && sense * (v - out.back()) > -shown_tolerance(v)) continue;
    out.push_back(v);
  }
  return out;
}

// Every incumbent the log announces has its file, in the same order: the
// k-th file holds the k-th announced value (as the log rounds it), whichever
// part of the run found it (heuristics before and at the root and in the
// tree, node LPs, a worker of a parallel search).
TEST_P(IncumbentFiles, EveryIncumbentLineHasItsFileInTheSameOrder) {
  const Case &c = GetParam();
  vtest::TempDir dir;
  const std::string prefix = dir.file("inc");
  MiplibModel m(c.model);
  const Outcome r = solve(m, prefix, [&](VRNENVptr e) {
    if (c.settings) c.settings(e);
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
  });
  ASSERT_EQ(r.status, 0);
  const std::vector<double> lines = announced_incumbents(r.out, VRNgetobjsen(m.env, m.lp));
  ASSERT_FALSE(lines.empty()) << r.out;
  const int n = VRNgetnumcols(m.env, m.lp);
  double epint = 1e-5;
  VRNgetdblparam(m.env, VRN_PARAM_EPINT, &epint);
  for (size_t k = 0; k < lines.size(); ++k) {
    std::vector<double> x;
    ASSERT_TRUE(read_solution_file(file_name(prefix, static_cast<int>(k) + 1), n, &x)) << "file " << k + 1 << "\n"
                                                                                       << r.out;
    const miptest::IncumbentCheck check = miptest::check_incumbent(m.env, m.lp, x, std::max(epint, 1e-5));
    EXPECT_TRUE(check.feasible) << "file " << k + 1 << ": " << check.why;
    EXPECT_NEAR(check.objective, lines[k], shown_tolerance(lines[k]) + 1e-8 * std::fabs(lines[k])) << "file " << k + 1;
  }
  EXPECT_TRUE(vtest::slurp(file_name(prefix, static_cast<int>(lines.size()) + 1)).empty()) << r.out;
}

// A repeated run writes the same files, byte for byte, at one thread and at
// four (a deterministic parallel search orders its workers' incumbents by
// deterministic time).
TEST(IncumbentFilesRepeat, RepeatedRunsWriteTheSameFilesAtOneAndFourThreads) {
  for (const char *model : {"p0282", "bell5", "misc03"}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(model) + " at " + std::to_string(threads) + " threads");
      std::vector<std::vector<std::string>> runs;
      for (int run = 0; run < 2; ++run) {
        vtest::TempDir dir;
        MiplibModel m(model);
        const Outcome r = solve(m, dir.file("inc"), [&](VRNENVptr e) {
          VRNsetintparam(e, VRN_PARAM_THREADS, threads);
          VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
        });
        ASSERT_EQ(r.status, 0);
        std::vector<std::string> files;
        for (int k = 1;; ++k) {
          const std::string text = vtest::slurp(file_name(dir.file("inc"), k));
          if (text.empty()) break;
          files.push_back(text);
        }
        ASSERT_FALSE(files.empty());
        runs.push_back(files);
      }
      ASSERT_EQ(runs[0].size(), runs[1].size());
      for (size_t k = 0; k < runs[0].size(); ++k) EXPECT_EQ(runs[0][k], runs[1][k]) << "file " << k + 1;
    }
  }
}

// With presolve (the files hold the values mapped back to the model) and
// without it (the search's own values); a deterministic parallel search
// writes the files of all its workers into one sequence.
INSTANTIATE_TEST_SUITE_P(
    Models, IncumbentFiles,
    ::testing::Values(Case{"p0033_presolved", "p0033", {}},
                      Case{"p0033_unpresolved", "p0033", [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_PREIND, 0); }},
                      Case{"bell5_presolved", "bell5", {}},
                      Case{"bell5_three_threads", "bell5", [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_THREADS, 3); }}),
    [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.label); });

}  // namespace
