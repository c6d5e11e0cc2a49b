// The node log of a MIPLIB 3 model: a repeated deterministic run prints the
// same node log (the clock's figures removed) on one thread and on four, and
// the lines of the parallel workers come out in the order of (work count of
// the posting thread, its thread number, its posting order); the elapsed
// time is the run's wall time, and the workers' lines show the incumbents
// the starred lines printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mip/records/node_log.h"
#include "parallel_run.h"
#include "test_support.h"
#include "text_pattern.h"
#include "virnolib.h"
#include "mip/search/sequential.h"

namespace {

// The searches of this program hand their trees to their workers right after
// the root (a search of several threads otherwise works a small tree on its
// own thread first): the workers are what these trees exercise.
const bool g_tree_at_once = (mip_set_tree_work_before_workers(0), true);

struct Printed {
  uint64_t work;
  int32_t thread;
  int64_t sequence;
  int32_t node_line;
};

std::mutex g_mutex;
std::vector<Printed> g_printed;

void record(const NodeLogEntry *e) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_printed.push_back({e->work, e->worker, e->sequence, e->node_line});
}

// A deterministic solve of p0033 that logs every node.
miptest::RunOutcome solve(int threads) {
  return miptest::solve_and_capture("p0033", [threads](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
    VRNsetlongparam(e, VRN_PARAM_MIPINTERVAL, 1);
    // Without cuts and heuristics the tree has some two hundred nodes, which
    // four workers share.
    VRNsetlongparam(e, VRN_PARAM_CUTPASS, -1);
    VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
  });
}

// The node lines of a log (the lines that begin with a node number).
size_t node_line_count(const std::string &log) {
  static const vtest::TextPattern line(R"(^[ *] *[0-9]+[ +] *[0-9]+ )");
  std::istringstream in(log);
  std::string row;
  size_t n = 0;
  while (std::getline(in, row))
    if (line.search(row)) ++n;
  return n;
}

// A deterministic solve of p0033 with its cuts and heuristics at the given
// display level, every node logged: the root's cut rounds print lines of
// their own, and at display 3 the cuts of later nodes too.
miptest::RunOutcome solve_with_cuts(int threads, int display) {
  return miptest::solve_and_capture("p0033", [threads, display](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, display);
    VRNsetlongparam(e, VRN_PARAM_MIPINTERVAL, 1);
  });
}

// The lines whose bound column names cuts ("Cuts: %lld" or "%s: %lld").
size_t cut_column_count(const std::string &log) {
  static const vtest::TextPattern cuts(R"(^.{48} *[A-Za-z][A-Za-z0-9 ]*: [0-9]+( |$))");
  std::istringstream in(log);
  std::string row;
  size_t n = 0;
  while (std::getline(in, row))
    if (cuts.search(row)) ++n;
  return n;
}

// Two runs at the same thread count print the same log, without cuts and
// with the cut lines of the root and of the nodes.
TEST(MiplibNodeLog, RepeatedRunsPrintTheSameLogOnOneAndFourThreads) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const miptest::RunOutcome first = solve(threads);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_GT(node_line_count(first.log), 2u) << first.log;
    miptest::expect_same_run(solve(threads), first);
    for (int display : {2, 3}) {
      SCOPED_TRACE(display);
      const miptest::RunOutcome cut = solve_with_cuts(threads, display);
      ASSERT_FALSE(::testing::Test::HasFailure());
      EXPECT_GT(cut_column_count(cut.log), 0u) << cut.log;
      miptest::expect_same_run(solve_with_cuts(threads, display), cut);
    }
  }
}

// Repeated deterministic runs of bell5, misc03 and p0282 print the same log
// (the clock's figures removed) on one thread and on four: at the default
// interval, whose lines are spaced by the work counts of the entries, and
// with every node logged.
TEST(MiplibNodeLog, RepeatedRunsOfBell5Misc03P0282PrintTheSameLog) {
  struct Row {
    const char *model;
    long long interval;
  };
  for (const Row &row : {Row{"bell5", 0}, Row{"misc03", 1}, Row{"p0282", 1}}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(row.model) + " threads " + std::to_string(threads));
      auto run = [&] {
        return miptest::solve_and_capture(row.model, [&](VRNENVptr e) {
          VRNsetintparam(e, VRN_PARAM_THREADS, threads);
          VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
          VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
          VRNsetlongparam(e, VRN_PARAM_MIPINTERVAL, row.interval);
        });
      };
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_printed.clear();
      }
      mip_log_set_queue_hook(record);
      const miptest::RunOutcome first = run();
      mip_log_set_queue_hook(nullptr);
      ASSERT_FALSE(::testing::Test::HasFailure());
      ASSERT_GT(node_line_count(first.log), 2u) << first.log;
      if (threads > 1) {
        // The workers' queued lines of more than one thread are in the log.
        std::lock_guard<std::mutex> lock(g_mutex);
        std::vector<int> from(threads, 0);
        for (const Printed &p : g_printed)
          if (p.thread >= 0 && p.thread < threads) from[p.thread] = 1;
        int posters = 0;
        for (int f : from) posters += f;
        EXPECT_GT(posters, 1);
      }
      miptest::expect_same_run(run(), first);
    }
  }
}

// The entries the queue prints, as the queue hook sees them: ordered by work
// count, then thread number, each thread's in its posting order, from more
// than one thread.
TEST(MiplibNodeLog, WorkerLinesFollowWorkCountThenThreadNumber) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_printed.clear();
  }
  mip_log_set_queue_hook(record);
  const miptest::RunOutcome r = solve(4);
  mip_log_set_queue_hook(nullptr);
  ASSERT_FALSE(::testing::Test::HasFailure());
  std::lock_guard<std::mutex> lock(g_mutex);
  ASSERT_GT(g_printed.size(), 2u);
  std::vector<int64_t> last_sequence(4, -1);
  std::vector<int> posted(4, 0);
  for (size_t i = 0; i < g_printed.size(); ++i) {
    const Printed &p = g_printed[i];
    ASSERT_GE(p.thread, 0);
    ASSERT_LT(p.thread, 4);
    // Each thread's entries in its posting order.
    EXPECT_GT(p.sequence, last_sequence[p.thread]) << i;
    last_sequence[p.thread] = p.sequence;
    posted[p.thread] += 1;
    if (i == 0) continue;
    const Printed &q = g_printed[i - 1];
    EXPECT_TRUE(q.work < p.work || (q.work == p.work && q.thread <= p.thread))
        << "entry " << i << ": (" << q.work << ", " << q.thread << ") before (" << p.work << ", " << p.thread << ")";
  }
  // More than one thread's lines were merged.
  int posters = 0;
  for (int n : posted) posters += n > 0 ? 1 : 0;
  EXPECT_GT(posters, 1);
  // At interval 1 every worker node entry is a line of the log.
  size_t node_entries = 0;
  for (const Printed &p : g_printed) node_entries += p.node_line ? 1 : 0;
  EXPECT_LE(node_entries, node_line_count(r.log));
}

}  // namespace

namespace {

// The texts between the node-log headers of a log (the first before any
// header).
std::vector<std::string> between_headers(const std::string &log) {
  static const std::string header = "   Node  Left     Objective  IInf  Best Integer    Best Bound    ItCnt     Gap";
  std::vector<std::string> parts(1);
  std::istringstream in(log);
  std::string row;
  while (std::getline(in, row)) {
    if (row == header) parts.emplace_back();
    else parts.back() += row + "\n";
  }
  return parts;
}

}  // namespace

// bell5 prints an incumbent line found before its search (through the run's
// log), then the root's lines and the search's: one header above them all;
// the presolve the root repeats starts a new pass with a header of its own.
TEST(MiplibNodeLog, OneHeaderPerPass) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const miptest::RunOutcome r = miptest::solve_and_capture("bell5", [threads](VRNENVptr e) {
      VRNsetintparam(e, VRN_PARAM_THREADS, threads);
      VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
      VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
    });
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::vector<std::string> parts = between_headers(r.log);
    ASSERT_GE(parts.size(), 2u) << r.log;
    // Every header after the first follows a repeated presolve.
    for (size_t k = 1; k + 1 < parts.size(); ++k)
      EXPECT_NE(parts[k].find("Repeating presolve."), std::string::npos) << "header " << k + 1 << "\n" << r.log;
    // The pass of the first header shows node lines of its own.
    EXPECT_GT(node_line_count(parts[1]), 1u) << r.log;
  }
}

namespace {

// The results channel of a solve, collected; the first message that begins
// with `pause_at` holds the solve for `pause_ms` milliseconds before it goes
// on, so that the run's wall time is at least that long from then on.
struct PausingCapture {
  std::string text;
  std::string pause_at;
  int pause_ms = 0;
  bool paused = false;
  static void put(void *h, const char *msg) {
    auto *c = static_cast<PausingCapture *>(h);
    c->text += msg;
    if (!c->paused && std::string(msg).rfind(c->pause_at, 0) == 0) {
      c->paused = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(c->pause_ms));
    }
  }
};

// The seconds of every "Elapsed time = %.2f sec." line of a log.
std::vector<double> elapsed_seconds(const std::string &log) {
  static const vtest::TextPattern line(R"(^Elapsed time = ([0-9]+\.[0-9]+) sec\. \()");
  std::vector<double> v;
  std::istringstream in(log);
  std::string row;
  std::vector<std::string> m;
  while (std::getline(in, row))
    if (line.search(row, &m)) v.push_back(std::stod(m[1]));
  return v;
}

}  // namespace

// The progress lines' elapsed time is the wall time since the optimization
// began: a pause of 400 ms while presolve reports (before any search record
// exists) is part of every elapsed time printed after it, on one thread and
// on two, with the search restarts bell5 makes.
TEST(MiplibNodeLog, ElapsedTimeCountsFromTheStartOfTheRun) {
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    miptest::MiplibModel m("bell5", [threads](VRNENVptr e) {
      VRNsetintparam(e, VRN_PARAM_THREADS, threads);
      VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
      VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
    });
    PausingCapture out;
    out.pause_at = "Presolve time = ";
    out.pause_ms = 400;
    VRNCHANNELptr results = nullptr;
    VRNgetchannels(m.env, &results, nullptr, nullptr, nullptr);
    VRNaddfuncdest(m.env, results, &out, &PausingCapture::put);
    miptest::expect_known_optimum(m, "bell5");
    VRNdelfuncdest(m.env, results, &out, &PausingCapture::put);
    ASSERT_TRUE(out.paused) << out.text;
    const std::vector<double> seconds = elapsed_seconds(out.text);
    ASSERT_FALSE(seconds.empty()) << out.text;
    for (double s : seconds) EXPECT_GE(s, 0.40) << out.text;
  }
}

namespace {

// A node line of the log ("%c%6lld%c%5lld %19s %13s ..."): its asterisk and
// its Best Integer column (blank: none).
struct LogLine {
  bool star = false;
  bool has_best = false;
  double best = 0;
};

bool parse_node_line(const std::string &row, LogLine *out) {
  static const vtest::TextPattern line(R"(^[ *] *[0-9]+[ +] *[0-9]+ )");
  if (!line.search(row) || row.size() < 47) return false;
  out->star = row[0] == '*';
  const std::string column = row.substr(34, 13);
  out->has_best = column.find_first_not_of(' ') != std::string::npos;
  if (out->has_best) out->best = std::stod(column);
  return true;
}

}  // namespace

// In a deterministic parallel run every line after a starred one shows a best
// integer at least as good as the star's (the workers post the incumbent of
// their last exchange), and the progress lines count at least the starred
// lines printed before them, never fewer than a count shown before.
TEST(MiplibNodeLog, ParallelLinesFollowTheStarredIncumbents) {
  for (const char *model : {"bell5", "pp08aCUTS"}) {
    for (int threads : {2, 4}) {
      SCOPED_TRACE(std::string(model) + " at " + std::to_string(threads) + " threads");
      const miptest::RunOutcome r = miptest::solve_and_capture(model, [threads](VRNENVptr e) {
        VRNsetintparam(e, VRN_PARAM_THREADS, threads);
        VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
        VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
        VRNsetlongparam(e, VRN_PARAM_MIPINTERVAL, 1);
      });
      // Both models minimise.
      // (The log comes without the clock's figures.)
      static const vtest::TextPattern progress(R"(^Elapsed time =.*, solutions = ([0-9]+)\)$)");
      std::istringstream in(r.log);
      std::string row;
      std::vector<std::string> m;
      bool starred = false;
      double best = 0;
      long long stars = 0, shown = 0, counts = 0, lines_after = 0;
      while (std::getline(in, row)) {
        LogLine l;
        if (parse_node_line(row, &l)) {
          if (!l.has_best) continue;
          if (l.star) {
            ++stars;
            if (!starred || l.best < best) best = l.best;
            starred = true;
          } else if (starred) {
            ++lines_after;
            EXPECT_LE(l.best, best + 1e-9 * std::fabs(best)) << row << "\n" << r.log;
          }
        } else if (progress.search(row, &m)) {
          const long long n = std::stoll(m[1]);
          ++counts;
          EXPECT_GE(n, stars) << row << "\n" << r.log;
          EXPECT_GE(n, shown) << row << "\n" << r.log;
          shown = std::max(shown, n);
        }
      }
      EXPECT_GT(stars, 1) << r.log;
      EXPECT_GT(lines_after, 10) << r.log;
      EXPECT_GT(counts, 2) << r.log;
    }
  }
}
