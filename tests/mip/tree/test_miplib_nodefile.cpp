// Node files in whole solves of bell3a (and of bell5 for the closing runs) at
// a working memory far below its tree, on one thread and in the deterministic
// parallel search: every node-file setting reaches the known optimum with the
// status of the in-memory run, reruns repeat exactly, the log names the node directory once where nodes
// went to disk, the directory (0700) and its files (0600) are private while
// they exist, and nothing is left in the working directory after the run,
// whether it closes or stops at a node limit, a time limit or an aborting
// callback; a node directory that cannot be made ends the solve with 1422,
// its run summary naming the search's form.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "mip_check.h"
#include "parallel_run.h"
#include "test_support.h"
#include "virnolib.h"
#include "text_pattern.h"
#include "mip/search/sequential.h"

namespace {

// The searches of this program hand their trees to their workers right after
// the root (a search of several threads otherwise works a small tree on its
// own thread first): the workers are what these trees exercise.
const bool g_tree_at_once = (mip_set_tree_work_before_workers(0), true);

constexpr const char *kModel = "bell3a";
constexpr const char *kLine = "Began writing nodes to disk (directory ";

std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    closedir(d);
  }
  return out;
}

// What the MIP callback saw of the working directory during the run; with
// abort_on_file it stops the search once a node file exists; with hold_seconds
// it sleeps that long once, when it first finds a node file, so that a time
// limit of no more than that has passed while nodes are on disk.
struct Watch {
  std::string work_dir;
  bool abort_on_file = false;
  double hold_seconds = 0;
  long long calls = 0;
  long long directories_seen = 0;   // calls that found a node directory
  long long files_seen = 0;         // node files found, summed over the calls
  std::vector<std::string> faults;  // entries that were not private

  void look() {
    ++calls;
    for (const std::string &name : names_in(work_dir)) {
      const std::string path = work_dir + "/" + name;
      struct stat sb {};
      if (lstat(path.c_str(), &sb) != 0) continue;  // removed meanwhile
      if (!S_ISDIR(sb.st_mode) || (sb.st_mode & 07777) != 0700) {
        faults.push_back(path + " mode " + std::to_string(sb.st_mode));
        continue;
      }
      ++directories_seen;
      for (const std::string &file : names_in(path)) {
        struct stat fb {};
        if (lstat((path + "/" + file).c_str(), &fb) != 0) continue;
        ++files_seen;
        if (!S_ISREG(fb.st_mode) || (fb.st_mode & 07777) != 0600)
          faults.push_back(path + "/" + file + " mode " + std::to_string(fb.st_mode));
      }
    }
  }
  static int callback(VRNCENVptr, void *, int, void *handle) {
    auto *w = static_cast<Watch *>(handle);
    w->look();
    if (w->hold_seconds > 0 && w->files_seen > 0) {
      std::this_thread::sleep_for(std::chrono::duration<double>(w->hold_seconds));
      w->hold_seconds = 0;
    }
    return w->abort_on_file && w->files_seen > 0 ? 1 : 0;
  }
};

struct Setting {
  int mode;        // VRN_PARAM_NODEFILEIND
  int threads;
  long long nodes; // node limit; 0 none
  double seconds;  // time limit; 0 none
  bool abort_on_file;
};

void apply(VRNENVptr e, const Setting &s, const std::string &dir, Watch *watch, double workmem = 1.0) {
  VRNsetintparam(e, VRN_PARAM_THREADS, s.threads);
  VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
  VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
  VRNsetintparam(e, VRN_PARAM_NODEFILEIND, s.mode);
  VRNsetdblparam(e, VRN_PARAM_WORKMEM, workmem);
  VRNsetstrparam(e, VRN_PARAM_WORKDIR, dir.c_str());
  if (s.nodes > 0) VRNsetlongparam(e, VRN_PARAM_NODELIM, s.nodes);
  if (s.seconds > 0) VRNsetdblparam(e, VRN_PARAM_TILIM, s.seconds);
  VRNsetmipcallbackfunc(e, &Watch::callback, watch);
}

// A model whose tree outgrows a working memory (VRN_PARAM_WORKMEM, in MB).
struct Tree {
  std::string model;
  double workmem;
  long long min_nodes;   // the in-memory tree has more nodes than this
};

// A closing run, its known optimum checked.
miptest::RunOutcome closing_run(const Tree &t, const Setting &s, const std::string &dir, Watch *watch) {
  return miptest::solve_and_capture(t.model, [&](VRNENVptr e) { apply(e, s, dir, watch, t.workmem); });
}

// A run that stops early: its status.  Its working memory is half a
// megabyte, which bell3a's tree outgrows before the tests' node limit at one
// and at four threads alike (at 1 MB the four-thread search can reach that
// limit with its whole tree still in memory).
constexpr double kStoppedWorkmem = 0.5;
miptest::RunOutcome stopped_run(const Setting &s, const std::string &dir, Watch *watch) {
  const miptest::HangGuard guard(900, std::string("the stopped solve of ") + kModel);
  miptest::MiplibModel m(kModel, [&](VRNENVptr e) { apply(e, s, dir, watch, kStoppedWorkmem); });
  EXPECT_EQ(m.read, 0);
  return miptest::capture_run(m, [&] { EXPECT_EQ(VRNmipopt(m.env, m.lp), 0); });
}

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The log with the node directory's generated name left out.
std::string without_directory(const std::string &log) {
  static const vtest::TextPattern name(R"(\(directory [^ ]* created\))");
  return name.replace(log, "(directory created)");
}

void expect_private_while_there(const Watch &w, bool on_disk) {
  EXPECT_GT(w.calls, 0);
  EXPECT_TRUE(w.faults.empty()) << w.faults.front();
  if (on_disk) {
    EXPECT_GT(w.directories_seen, 0);
    EXPECT_GT(w.files_seen, 0);
  } else {
    EXPECT_EQ(w.directories_seen, 0);
  }
}

class NodeFileSettings : public ::testing::TestWithParam<Tree> {};

TEST_P(NodeFileSettings, EverySettingClosesAsInMemoryOnOneAndFourThreads) {
  const Tree &t = GetParam();
  for (int threads : {1, 4}) {
    vtest::TempDir dir;
    Watch reference_watch{dir.path};
    const miptest::RunOutcome in_memory = closing_run(t, {0, threads, 0, 0, false}, dir.path, &reference_watch);
    expect_private_while_there(reference_watch, false);
    ASSERT_GT(in_memory.nodes, t.min_nodes) << "the tree is meant to outgrow the working memory";
    for (int mode : {1, 2, 3}) {
      SCOPED_TRACE("setting " + std::to_string(mode) + ", " + std::to_string(threads) + " threads");
      const bool on_disk = mode >= 2;
      Watch watch{dir.path};
      const miptest::RunOutcome first = closing_run(t, {mode, threads, 0, 0, false}, dir.path, &watch);
      EXPECT_EQ(first.status, in_memory.status);
      EXPECT_EQ(count_of(first.log, kLine), on_disk ? 1u : 0u) << first.log;
      expect_private_while_there(watch, on_disk);
      EXPECT_TRUE(names_in(dir.path).empty());
      Watch again_watch{dir.path};
      miptest::RunOutcome again = closing_run(t, {mode, threads, 0, 0, false}, dir.path, &again_watch);
      EXPECT_TRUE(names_in(dir.path).empty());
      EXPECT_EQ(again_watch.calls, watch.calls);
      again.log = without_directory(again.log);
      miptest::RunOutcome first_shown = first;
      first_shown.log = without_directory(first.log);
      miptest::expect_same_run(again, first_shown);
    }
  }
}

void PrintTo(const Tree &t, std::ostream *os) { *os << t.model << " at " << t.workmem << " MB"; }

// bell5's tree of some hundred nodes outgrows 50 kB and closes in a tenth of
// a second; bell3a's outgrows the half megabyte of the stopped runs at one and
// at four threads (its four-thread tree can close within 1 MB), in some
// seconds a run: its row runs by hand.
INSTANTIATE_TEST_SUITE_P(Models, NodeFileSettings, ::testing::Values(Tree{"bell5", 0.05, 100}),
                         [](const ::testing::TestParamInfo<Tree> &i) { return i.param.model; });
INSTANTIATE_TEST_SUITE_P(Long, NodeFileSettings, ::testing::Values(Tree{kModel, kStoppedWorkmem, 1000}),
                         [](const ::testing::TestParamInfo<Tree> &i) { return i.param.model; });

TEST(MiplibNodeFiles, NothingLeftAfterALimitOrAnAbortingCallback) {
  const int node_limited[] = {105, 106};
  const int time_limited[] = {107, 108};
  const int aborted[] = {113, 114};
  struct Case {
    Setting setting;
    const int *statuses;
  };
  const Case cases[] = {
      {{2, 1, 10000, 0, false}, node_limited}, {{3, 4, 10000, 0, false}, node_limited},
      {{3, 1, 0, 1.0, false}, time_limited},  {{2, 4, 0, 1.0, false}, time_limited},
      {{2, 1, 0, 0, true}, aborted},          {{3, 4, 0, 0, true}, aborted},
  };
  for (const Case &c : cases) {
    const Setting &s = c.setting;
    SCOPED_TRACE("setting " + std::to_string(s.mode) + ", " + std::to_string(s.threads) + " threads, node limit " +
                 std::to_string(s.nodes) + ", time limit " + std::to_string(s.seconds) +
                 (s.abort_on_file ? ", aborting callback" : ""));
    vtest::TempDir dir;
    Watch watch{dir.path};
    watch.abort_on_file = s.abort_on_file;
    // However fast the machine, the time limit has passed once the callback
    // has held the search at its first node file, with most of the tree still
    // open: the search stops at its next reading of the clock.
    watch.hold_seconds = s.seconds;
    const miptest::RunOutcome r = stopped_run(s, dir.path, &watch);
    EXPECT_TRUE(r.status == c.statuses[0] || r.status == c.statuses[1]) << r.status;
    EXPECT_TRUE(watch.faults.empty()) << watch.faults.front();
    // The time limit may come before the tree outgrows the memory; the other
    // stops come after nodes went to disk.
    if (s.seconds == 0) {
      EXPECT_GT(watch.files_seen, 0);
      EXPECT_EQ(count_of(r.log, kLine), 1u) << r.log;
    }
    EXPECT_TRUE(names_in(dir.path).empty());
  }
}

// A node directory that cannot be made (the working directory does not exist)
// ends the solve with 1422, from a worker's exchange as from the one thread,
// and makes nothing; the error line names the path once.  The working memory
// is that of the stopped runs, which the tree outgrows at one and at four
// threads alike (at 1 MB the four-thread search can close with its whole tree
// in memory).  The run summary still names the form of the search that
// failed, and with workers the log points to their clone logs.
TEST(MiplibNodeFiles, ADirectoryThatCannotBeMadeEndsTheSolveWith1422) {
  const std::string clone_line = "\nThere may be further error information in the clone logs.\n";
  for (int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    vtest::TempDir dir;
    const std::string missing = dir.path + "/missing";
    Watch watch{missing};
    const miptest::HangGuard guard(900, std::string("the failing solve of ") + kModel);
    miptest::MiplibModel m(kModel,
                           [&](VRNENVptr e) { apply(e, {2, threads, 0, 0, false}, missing, &watch, kStoppedWorkmem); });
    ASSERT_EQ(m.read, 0);
    vtest::TextCapture errors;
    VRNCHANNELptr error_channel = nullptr;
    VRNgetchannels(m.env, nullptr, nullptr, &error_channel, nullptr);
    VRNaddfuncdest(m.env, error_channel, &errors, &vtest::TextCapture::put);
    const miptest::RunOutcome r = miptest::capture_run(m, [&] { EXPECT_EQ(VRNmipopt(m.env, m.lp), 1422); });
    VRNdelfuncdest(m.env, error_channel, &errors, &vtest::TextCapture::put);
    EXPECT_TRUE(names_in(dir.path).empty());
    // The failure is told once, with the path; never as the bare text.
    EXPECT_EQ(errors.text.find("'%s'"), std::string::npos) << errors.text;
    if (threads == 1) {
      EXPECT_EQ(count_of(errors.text, "VIRNO Error  1422: "), 1u) << errors.text;
      EXPECT_NE(errors.text.find("VIRNO Error  1422: Could not open file '" + missing + "/"), std::string::npos)
          << errors.text;
    } else {
      // A worker's text goes to its clone log; the main log points there.
      EXPECT_EQ(count_of(errors.text, "VIRNO Error  1422: "), 0u) << errors.text;
    }
    ASSERT_NE(r.log.find("Root node processing (before b&c):\n"), std::string::npos) << r.log;
    if (threads > 1) {
      EXPECT_NE(r.log.find("Parallel b&c, 4 threads:\n"), std::string::npos) << r.log;
      EXPECT_NE(r.log.find("  Sync time (average)"), std::string::npos) << r.log;
      EXPECT_NE(r.log.find("  Wait time (average)"), std::string::npos) << r.log;
      EXPECT_EQ(r.log.find("Sequential b&c:"), std::string::npos) << r.log;
      EXPECT_NE(r.log.find(clone_line), std::string::npos) << r.log;
    } else {
      EXPECT_NE(r.log.find("Sequential b&c:\n"), std::string::npos) << r.log;
      EXPECT_EQ(r.log.find("Parallel b&c"), std::string::npos) << r.log;
      EXPECT_EQ(r.log.find(clone_line), std::string::npos) << r.log;
    }
  }
}

}  // namespace
