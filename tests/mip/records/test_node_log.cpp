// The run's shared node log behind its handles: the incumbent lines of
// incumbents found outside node processing at each display level, the rule
// that only an improving incumbent prints, the state a restart copies, and the
// lifetime of the log across handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "mip/records/best_bound.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/node_log.h"
#include "mip/node/offer.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/tree/node.h"
#include "mip/tree/node_log_entry.h"
#include "problem/mip_data/solution_pool.h"
#include "problem/mip_data/holder.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "text_pattern.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// A two-binary model of the given sense with its MIP object prepared (which
// makes the run's log).
struct Model : vtest::DenseModel {
  explicit Model(int objsen)
      : vtest::DenseModel(objsen, {30, 20}, {0, 0}, {1, 1}, {{1, 1}}, "L", {1}, {}, {{VRN_PARAM_MIPDISPLAY, 0}}) {
    EXPECT_EQ(VRNcopyctype(env, lp, "BB"), 0);
    EXPECT_EQ(mip_reset_problem_mip_data(E(env), L(lp)), 0);
    EXPECT_EQ(mip_prepare_mip_object(E(env), L(lp), 0, 0, nullptr), 0);
    mip = L(lp)->mip->mip_object;
  }
  // Posts an incumbent of the internal objective value found elsewhere and
  // returns what the results channel received.
  std::string post(double internal_objective, int found_elsewhere = 1) {
    out.text.clear();
    EXPECT_EQ(mip_log_new_incumbent(E(env), mip->node_log, mip, nullptr, L(lp), nullptr, internal_objective, 0, 0,
                                    found_elsewhere),
              0);
    return out.text;
  }
  MipObject *mip = nullptr;
};

// The incumbent line as the log's column layout gives it: asterisk, node 0,
// plus sign, Left 0, a blank objective column, the best integer and the bound,
// a blank iteration column and the gap.
std::string elsewhere_line(double shown_integer, double shown_bound, double gap_percent) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "*%6d+%5d %19s %13.4f %13.4f %8s %7.2f%%\n", 0, 0, "", shown_integer, shown_bound, "",
                gap_percent);
  return buf;
}

const char *kHeader = "   Node  Left     Objective  IInf  Best Integer    Best Bound    ItCnt     Gap";

// What each display level prints for one incumbent found elsewhere, for both
// objective senses (values enter in minimisation form and show times the
// sense).
TEST(MipNodeLogHandle, IncumbentFoundElsewhereAtEachDisplayLevel) {
  for (int objsen : {1, -1}) {
    for (int display : {0, 1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "sense " << objsen << " display " << display);
      Model m(objsen);
      ASSERT_NE(m.mip->node_log, nullptr);
      ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, display), 0);
      // Shown values: incumbent 12, bound 10 (minimising) or 12 and 14.
      const double shown = 12.0, shown_bound = objsen > 0 ? 10.0 : 14.0;
      mip_set_best_bound(m.mip->best_bound, objsen * shown_bound);
      const std::string t = m.post(objsen * shown);
      const bool has_header = t.find(kHeader) != std::string::npos;
      const bool has_line = t.find(elsewhere_line(shown, shown_bound, 100.0 * 2.0 / 12.0)) != std::string::npos;
      const bool has_message = t.find("Found incumbent of value 12.000000 after ") != std::string::npos;
      char best[96];
      std::snprintf(best, sizeof best, "Best integer = %14.6e  Node = %7d  Best node = %14.6e\n", shown, 0,
                    shown_bound);
      const bool has_best = t.find(best) != std::string::npos;
      EXPECT_EQ(has_header, display >= 2) << t;
      EXPECT_EQ(has_line, display >= 2) << t;
      EXPECT_EQ(has_message, display >= 3) << t;
      EXPECT_EQ(has_best, display == 1) << t;
      EXPECT_EQ(t.find("\nNode log . . .\n") != std::string::npos, display == 1) << t;
      if (display == 0) {
        EXPECT_EQ(t, "");
      }
    }
  }
}

// Only an incumbent that improves on the log's best integer prints; the
// header comes once; an incumbent posted as not found elsewhere fills the
// objective column and shows no plus sign.
TEST(MipNodeLogHandle, OnlyImprovingIncumbentsPrint) {
  Model m(1);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
  mip_set_best_bound(m.mip->best_bound, 10.0);
  const std::string first = m.post(20.0);
  EXPECT_NE(first.find(kHeader), std::string::npos);
  EXPECT_NE(first.find(elsewhere_line(20.0, 10.0, 50.0)), std::string::npos) << first;
  struct Case {
    double value;
    bool prints;
  };
  // Worse, equal, better, then the former best again.
  const Case cases[] = {{25.0, false}, {20.0, false}, {15.0, true}, {20.0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    const std::string t = m.post(c.value);
    EXPECT_EQ(t.empty(), !c.prints) << t;
    if (c.prints) {
      EXPECT_EQ(t.find(kHeader), std::string::npos);
      EXPECT_NE(t.find(elsewhere_line(c.value, 10.0, 100.0 * (c.value - 10.0) / c.value)), std::string::npos) << t;
    }
  }
  const std::string own = m.post(12.0, 0);
  EXPECT_EQ(own.find('+'), std::string::npos) << own;
  EXPECT_EQ(own.rfind("*     0     0      integral     0       12.0000       10.0000 ", 0), 0u) << own;
}

// A restart's copy of the state carries the best integer: the new log prints
// no line for an incumbent the old one already showed, and one for a better
// incumbent.  A log made with a previous one and that previous one live on
// separately; releasing nulls the handle and tolerates a null.
TEST(MipNodeLogHandle, CopiedStateAndSeparateLogs) {
  Model m(1);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_FALSE(m.post(30.0).empty());
  NodeLogHandle *next = nullptr;
  ASSERT_EQ(mip_log_create(E(m.env), L(m.lp), m.mip, &next, m.mip->node_log), 0);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->id, 0);
  EXPECT_NE(next->log, m.mip->node_log->log);
  // Without the copy the new log knows no incumbent and prints 30 again.
  m.out.text.clear();
  ASSERT_EQ(mip_log_new_incumbent(E(m.env), next, m.mip, nullptr, L(m.lp), nullptr, 30.0, 0, 0, 1), 0);
  EXPECT_FALSE(m.out.text.empty());
  NodeLogHandle *copy = nullptr;
  ASSERT_EQ(mip_log_create(E(m.env), L(m.lp), m.mip, &copy, nullptr), 0);
  ASSERT_EQ(mip_log_copy_state(E(m.env), copy, m.mip->node_log), 0);
  EXPECT_EQ(copy->log->best_integer, 30.0);
  for (double v : {30.0, 25.0}) {
    m.out.text.clear();
    ASSERT_EQ(mip_log_new_incumbent(E(m.env), copy, m.mip, nullptr, L(m.lp), nullptr, v, 0, 0, 1), 0);
    EXPECT_EQ(m.out.text.empty(), v == 30.0) << v;
  }
  // The original log is untouched by the others' posts.
  EXPECT_TRUE(m.post(28.0).find("28.0000") != std::string::npos);
  mip_log_release(E(m.env), &next);
  mip_log_release(E(m.env), &copy);
  EXPECT_EQ(next, nullptr);
  EXPECT_EQ(copy, nullptr);
  mip_log_release(E(m.env), &copy);
  mip_log_release(E(m.env), nullptr);
  EXPECT_EQ(mip_log_copy_state(E(m.env), nullptr, m.mip->node_log), 0);
  EXPECT_EQ(mip_log_new_incumbent(E(m.env), nullptr, m.mip, nullptr, L(m.lp), nullptr, 1.0, 0, 0, 1), 0);
}

// Handles shared with the worker copies name one log: what one posts, the
// others see; the log lives until its last handle goes (the creator's may go
// first).
TEST(MipNodeLogHandle, SharedHandlesNameOneLog) {
  Model m(1);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
  NodeLogHandle *a = nullptr, *b = nullptr;
  ASSERT_EQ(mip_log_share(E(m.env), &a, m.mip->node_log), 0);
  ASSERT_EQ(mip_log_share(E(m.env), &b, a), 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->log, m.mip->node_log->log);
  EXPECT_EQ(b->log, m.mip->node_log->log);
  EXPECT_EQ(a->id, 1);
  EXPECT_EQ(b->id, 2);
  m.out.text.clear();
  ASSERT_EQ(mip_log_new_incumbent(E(m.env), a, m.mip, nullptr, L(m.lp), nullptr, 30.0, 0, 0, 1), 0);
  EXPECT_FALSE(m.out.text.empty());
  // Not better than what the shared log showed: no line through any handle.
  EXPECT_TRUE(m.post(30.0).empty());
  m.out.text.clear();
  ASSERT_EQ(mip_log_new_incumbent(E(m.env), b, m.mip, nullptr, L(m.lp), nullptr, 30.0, 0, 0, 1), 0);
  EXPECT_TRUE(m.out.text.empty());
  // The creator's handle goes first; the others still reach the log.
  mip_log_release(E(m.env), &m.mip->node_log);
  EXPECT_EQ(b->log->best_integer, 30.0);
  mip_log_release(E(m.env), &a);
  mip_log_release(E(m.env), &b);
  EXPECT_EQ(b, nullptr);
}

// Resetting clears the run values: the best integer is forgotten (the same
// incumbent prints again), the incumbent-file count is 0.
TEST(MipNodeLogHandle, ResetValuesForgetTheRun) {
  Model m(1);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_FALSE(m.post(30.0).empty());
  NodeLog *log = m.mip->node_log->log;
  log->incumbent_files = 4;
  log->carried_nodes = 9;
  ASSERT_EQ(mip_log_reset_values(E(m.env), m.mip->node_log), 0);
  EXPECT_EQ(log->best_integer, 1e75);
  EXPECT_EQ(log->best_bound, -1e75);
  EXPECT_EQ(log->incumbent_known, 0);
  EXPECT_EQ(log->carried_nodes, 0);
  EXPECT_EQ(mip_log_incumbent_file_count(m.mip->node_log), 0);
  EXPECT_FALSE(m.post(30.0).empty());
  EXPECT_EQ(mip_log_reset_values(E(m.env), nullptr), 0);
  EXPECT_EQ(mip_log_incumbent_file_count(nullptr), 0);
}

// A search pass that starts afresh prints the header again; a later pass of
// a restarted search counts it as printed and takes the open nodes the
// earlier pass left from the MIP object.
TEST(MipNodeLogHandle, BeginSearchStartsThePass) {
  Model m(1);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
  EXPECT_NE(m.post(30.0).find(kHeader), std::string::npos);
  EXPECT_EQ(m.post(25.0).find(kHeader), std::string::npos);
  mip_log_begin_search(m.mip->node_log, L(m.lp), 1, 0);
  EXPECT_NE(m.post(20.0).find(kHeader), std::string::npos);
  NodeLog *log = m.mip->node_log->log;
  log->header_printed = 0;
  m.mip->carried_open_nodes = 12;
  m.mip->carried_tree_bytes = 4096.0;
  mip_log_begin_search(m.mip->node_log, L(m.lp), 0, 1);
  EXPECT_EQ(log->carried_nodes, 12);
  EXPECT_EQ(log->carried_bytes, 4096.0);
  EXPECT_EQ(m.post(15.0).find(kHeader), std::string::npos);
  // The first pass without reset changes nothing of that.
  log->carried_nodes = 0;
  mip_log_begin_search(m.mip->node_log, L(m.lp), 0, 0);
  EXPECT_EQ(log->carried_nodes, 0);
}

// Posting and printing charge no deterministic work, at any display level.
TEST(MipNodeLogHandle, LoggingChargesNoWork) {
  for (int display : {1, 2, 3}) {
    Model m(1);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, display), 0);
    WorkCounter *c = env_counter(E(m.env));
    const uint64_t before = c->count;
    for (double v : {30.0, 20.0, 10.0}) ASSERT_FALSE(m.post(v).empty() && display > 0);
    mip_log_found_incumbent_message(E(m.env), nullptr, nullptr, 1.0, 5.0);
    EXPECT_EQ(c->count, before) << "display " << display;
  }
}

// Incumbent files through the log: numbered from the MIP object's base, a
// solution not better than the last file's writes nothing, and a prefix that
// cannot be written is reported once.
TEST(MipNodeLogIncumbentFiles, NumberedFromTheBaseOnlyImprovingOnes) {
  Model m(1);
  vtest::TempDir dir;
  const std::string prefix = dir.file("inc");
  ASSERT_EQ(VRNsetstrparam(m.env, VRN_PARAM_INTSOLFILEPREFIX, prefix.c_str()), 0);
  m.mip->incumbent_file_base = 7;
  const double a0[2] = {1, 0};
  // A log the optimizer did not enable (a heuristic's copy) writes nothing.
  ASSERT_EQ(mip_log_write_incumbent_file(E(m.env), m.mip->node_log, L(m.lp), a0, 2), 0);
  EXPECT_EQ(mip_log_incumbent_file_count(m.mip->node_log), 0);
  EXPECT_TRUE(vtest::slurp(prefix + "-00008.sol").empty());
  mip_log_enable_files(m.mip->node_log);
  const double a[2] = {1, 0}, b[2] = {0, 1};
  ASSERT_EQ(mip_log_write_incumbent_file(E(m.env), m.mip->node_log, L(m.lp), a, 2), 0);
  EXPECT_NE(vtest::slurp(prefix + "-00008.sol").find("<VIRNOSolution"), std::string::npos);
  EXPECT_NE(m.out.text.find("New incumbent written to file '" + prefix + "-00008.sol'.\n"), std::string::npos);
  // Objective 30 again, then 20: only the better one is a file.
  ASSERT_EQ(mip_log_write_incumbent_file(E(m.env), m.mip->node_log, L(m.lp), a, 2), 0);
  ASSERT_EQ(mip_log_write_incumbent_file(E(m.env), m.mip->node_log, L(m.lp), b, 2), 0);
  EXPECT_EQ(mip_log_incumbent_file_count(m.mip->node_log), 2);
  const std::string second = vtest::slurp(prefix + "-00009.sol");
  EXPECT_NE(second.find("objectiveValue=\"20\""), std::string::npos) << second;
  EXPECT_TRUE(vtest::slurp(prefix + "-00010.sol").empty());
}

TEST(MipNodeLogIncumbentFiles, AnUnwritablePathIsReportedOnce) {
  Model m(1);
  vtest::TextCapture err;
  VRNCHANNELptr error = nullptr;
  VRNgetchannels(m.env, nullptr, nullptr, &error, nullptr);
  VRNaddfuncdest(m.env, error, &err, &vtest::TextCapture::put);
  vtest::TempDir dir;
  const std::string prefix = dir.file("none/inc");
  ASSERT_EQ(VRNsetstrparam(m.env, VRN_PARAM_INTSOLFILEPREFIX, prefix.c_str()), 0);
  mip_log_enable_files(m.mip->node_log);
  const double a[2] = {1, 0}, b[2] = {0, 1}, c[2] = {0, 0};
  for (const double *x : {a, b, c}) ASSERT_EQ(mip_log_write_incumbent_file(E(m.env), m.mip->node_log, L(m.lp), x, 2), 0);
  // The writer's own error and the one report, both of the first file; no
  // later file is tried.
  EXPECT_NE(err.text.find("Unable to write new incumbent to file '" + prefix + "-00001.sol'.\n"), std::string::npos)
      << err.text;
  EXPECT_EQ(err.text.find("Unable to write new incumbent"), err.text.rfind("Unable to write new incumbent"));
  EXPECT_EQ(err.text.find("-00002.sol"), std::string::npos) << err.text;
  EXPECT_EQ(mip_log_incumbent_file_count(m.mip->node_log), 1);
  EXPECT_EQ(m.out.text.find("New incumbent written"), std::string::npos);
  // Without a prefix nothing is attempted.
  ASSERT_EQ(VRNsetstrparam(m.env, VRN_PARAM_INTSOLFILEPREFIX, ""), 0);
  const int64_t attempted = mip_log_incumbent_file_count(m.mip->node_log);
  ASSERT_EQ(mip_log_write_incumbent_file(E(m.env), m.mip->node_log, L(m.lp), c, 2), 0);
  EXPECT_EQ(mip_log_incumbent_file_count(m.mip->node_log), attempted);
}

}  // namespace

namespace {

// The traditional branch and cut (MIPSEARCH 1) shows, after each node line,
// the node's branching variable and direction, its number, its parent and its
// depth on the log channel, and the header's column titles there too; the
// results channel gets the same text as in the dynamic search, which shows
// nothing on the log channel.  The expected columns follow the layout: root
// (number 0) with blank variable, direction and parent; a node made by no
// column branch with its kind ('C' or 'A', else 'X'); otherwise the column's
// name (its default name without names) right-aligned in 16 columns and cut
// to 16, the direction upper-cased.
TEST(MipNodeLogColumns, TraditionalSearchShowsTheNodeOnTheLogChannel) {
  struct Case {
    const char *label;
    int column;          // branching column (-1 none)
    char kind;
    long long id, parent, depth;
    bool named;          // the problem has column names
    std::string columns; // what the log channel shows after the line
  };
  char root[64], x2[64], named[64], cut[64], dichotomy[64], constraints[64], special[64], user[64];
  std::snprintf(root, sizeof root, "%-16s %c %6lld %6s %6lld", "", ' ', 0LL, "", 0LL);
  std::snprintf(x2, sizeof x2, "%16s %c %6lld %6lld %6lld", "x2", 'U', 7LL, 3LL, 2LL);
  std::snprintf(named, sizeof named, "%16s %c %6lld %6lld %6lld", "first", 'D', 12LL, 7LL, 3LL);
  std::snprintf(cut, sizeof cut, "%s %c %6lld %6lld %6lld", "a_rather_long_co", 'U', 1234567LL, 654321LL, 40LL);
  std::snprintf(dichotomy, sizeof dichotomy, "%16s %c %6lld %6lld %6lld", "x1", 'D', 5LL, 2LL, 1LL);
  std::snprintf(constraints, sizeof constraints, "%-16s %c %6lld %6lld %6lld", "", 'C', 9LL, 4LL, 2LL);
  std::snprintf(special, sizeof special, "%-16s %c %6lld %6lld %6lld", "", 'A', 10LL, 4LL, 2LL);
  std::snprintf(user, sizeof user, "%-16s %c %6lld %6lld %6lld", "", 'X', 11LL, 4LL, 2LL);
  const Case cases[] = {
      {"root", -1, 'N', 0, -1, 0, false, root},
      {"default name", 1, 'U', 7, 3, 2, false, x2},
      {"name", 0, 'D', 12, 7, 3, true, named},
      {"long name cut to 16", 1, 'U', 1234567, 654321, 40, true, cut},
      {"dichotomy side", 0, 'd', 5, 2, 1, false, dichotomy},
      {"constraint branch", -1, 'C', 9, 4, 2, false, constraints},
      {"special branch", -1, 'A', 10, 4, 2, false, special},
      {"other branch without a column", -1, 'X', 11, 4, 2, false, user},
  };
  for (const Case &c : cases) {
    for (int search : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.label << ", search " << search);
      Model m(1);
      if (c.named) {
        const int idx[] = {0, 1};
        const char *names[] = {"first", "a_rather_long_column_name"};
        ASSERT_EQ(VRNchgcolname(m.env, m.lp, 2, idx, names), 0);
      }
      vtest::TextCapture log_text;
      VRNCHANNELptr log_channel = nullptr;
      ASSERT_EQ(VRNgetchannels(m.env, nullptr, nullptr, nullptr, &log_channel), 0);
      ASSERT_EQ(VRNaddfuncdest(m.env, log_channel, &log_text, &vtest::TextCapture::put), 0);
      ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
      E(m.env)->mip_params->mipsearch = search;
      NodeLogHandle *log = nullptr;
      ASSERT_EQ(mip_log_create(E(m.env), L(m.lp), nullptr, &log, nullptr), 0);
      NodeLogEntry e{};
      e.node = 4;
      e.left = 3;
      e.objective = 25.5;
      e.iinf = 1;
      e.best_integer = 1e75;
      e.best_bound = 20.0;
      e.iterations = 17;
      e.node_line = 1;
      e.has_node = 1;
      e.branch_column = c.column;
      e.direction = c.kind;
      e.node_id = c.id;
      e.parent_id = c.parent;
      e.depth = c.depth;
      m.out.text.clear();
      EXPECT_EQ(mip_log_post_node(E(m.env), log, nullptr, L(m.lp), nullptr, &e, e.best_bound, e.best_integer, 0,
                                  nullptr, e.left, 17),
                0);
      mip_log_release(E(m.env), &log);
      char line[160];
      std::snprintf(line, sizeof line, "%c%6d%c%5d %13.4f %5d %13s %13.4f %8.0f %8s\n", ' ', 4, ' ', 3, 25.5, 1, "",
                    20.0, 17.0, "");
      EXPECT_NE(m.out.text.find(std::string(kHeader) + "\n\n" + line), std::string::npos) << m.out.text;
      const std::string titles = "         Variable B NodeID Parent  Depth";
      EXPECT_EQ(log_text.text, search == 1 ? titles + c.columns : std::string()) << log_text.text;
      VRNdelfuncdest(m.env, log_channel, &log_text, &vtest::TextCapture::put);
    }
  }
}

// The lines of a parallel search come from workers that each show the
// iterations as far as they have seen them: the ItCnt column shows the
// largest count shown so far, so that it never goes back.
TEST(MipNodeLogColumns, ItCntNeverGoesBack) {
  Model m(1);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_MIPINTERVAL, 1), 0);
  NodeLogHandle *log = nullptr;
  ASSERT_EQ(mip_log_create(E(m.env), L(m.lp), nullptr, &log, nullptr), 0);
  const double posted[] = {10, 40, 25, 60, 59};
  const double shown[] = {10, 40, 40, 60, 60};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    NodeLogEntry e{};
    e.node = k;
    e.left = 2;
    e.objective = 5.0;
    e.iinf = 1;
    e.best_integer = 1e75;
    e.best_bound = 4.0;
    e.iterations = posted[k];
    e.node_line = 1;
    m.out.text.clear();
    EXPECT_EQ(mip_log_post_node(E(m.env), log, nullptr, L(m.lp), nullptr, &e, e.best_bound, e.best_integer, 0, nullptr,
                                e.left, static_cast<int64_t>(posted[k])),
              0);
    char line[160];
    std::snprintf(line, sizeof line, "%c%6d%c%5d %13.4f %5d %13s %13.4f %8.0f %8s\n", ' ', k, ' ', 2, 5.0, 1, "", 4.0,
                  shown[k], "");
    EXPECT_NE(m.out.text.find(line), std::string::npos) << m.out.text;
  }
  mip_log_release(E(m.env), &log);
}

}  // namespace

namespace {

// The queue of the workers' node lines, on a fixture of three fake workers:
// the threads of a deterministic team parked in a fork-join while thread 0
// sets their work counts and posts their entries in a scripted order.  Each
// entry carries its label as its objective; the queue hook records what is
// printed, in the order printed.
std::vector<double> g_printed;
void record_printed(const NodeLogEntry *e) { g_printed.push_back(e->objective); }

struct QueueFixture {
  Model m{1};
  NodeLogHandle *log = nullptr;           // the search's handle (id 0)
  NodeLogHandle *handle[3] = {nullptr, nullptr, nullptr};   // the workers' handles, by thread number
  ThreadContext *ctx[3] = {nullptr, nullptr, nullptr};   // by thread number
  ThreadTeam *team = nullptr;
  int64_t sequence[3] = {0, 0, 0};

  // The worker with thread number k stands at work count w.
  void at(int k, uint64_t w) { thr_count_store(thr_get_thread_counter(ctx[k]), w); }
  // The environment acts as the thread of worker k: its context and its
  // work counter.
  Environment *as_worker(int k) {
    Environment *env = E(m.env);
    saved = env->thread_context;
    env->thread_context = ctx[k];
    clk_push_counter(env->counters, thr_get_thread_counter(ctx[k]));
    return env;
  }
  void done(Environment *env) {
    clk_pop_counter(env->counters);
    env->thread_context = saved;
  }
  // Worker k posts the node entry `label` through its handle at its work
  // count.
  void post(int k, double label) {
    NodeLogEntry e{};
    e.objective = label;
    e.iinf = 1;
    e.node_line = 1;
    ++sequence[k];
    Environment *env = as_worker(k);
    EXPECT_EQ(mip_log_post_node(env, handle[k], nullptr, L(m.lp), nullptr, &e, 0.0, 1e75, 0, nullptr, 1, 1), 0);
    done(env);
  }
  // Worker k prints what is due (no cut counts).
  void drain(int k) {
    Environment *env = as_worker(k);
    EXPECT_EQ(mip_log_add_cut_counts(env, handle[k], L(m.lp), nullptr, nullptr), 0);
    done(env);
  }
  NodeLog &q() { return *log->log; }
  ThreadContext *saved = nullptr;
};

// The three workers parked in a fork-join of a deterministic team: each
// records its context by its thread number; the caller (index 0) runs the
// script once all have arrived and then lets the others go.
struct Park {
  QueueFixture *f;
  const std::function<void(QueueFixture &)> *script;
  std::mutex mutex;
  std::condition_variable cv;
  int arrived = 0;
  bool released = false;
};

void park_body(ThreadContext *ctx, void *data, int index) {
  auto *p = static_cast<Park *>(data);
  ThreadTeam *team = thr_get_current_team(ctx);
  const int number = thr_member_number(ctx, team);
  std::unique_lock<std::mutex> lock(p->mutex);
  if (number >= 0 && number < 3) p->f->ctx[number] = ctx;
  p->f->team = team;
  p->arrived += 1;
  p->cv.notify_all();
  if (index != 0) {
    p->cv.wait(lock, [p] { return p->released; });
    return;
  }
  p->cv.wait(lock, [p] { return p->arrived == 3; });
  lock.unlock();
  if (p->f->ctx[0] && p->f->ctx[1] && p->f->ctx[2]) {
    mip_log_attach_team(p->f->log, team, 0);
    (*p->script)(*p->f);
  } else {
    ADD_FAILURE() << "the workers' thread numbers are not 0, 1 and 2";
  }
  lock.lock();
  p->released = true;
  p->cv.notify_all();
}

void park_job(ThreadContext *ctx, void *data, int) { EXPECT_EQ(thr_fork_join(ctx, park_body, data, 3, 1), 0); }

// Runs script on a fixture whose three workers are the threads of a
// deterministic team; the queue is finished (everything pending printed)
// after the script.
void with_workers(const std::function<void(QueueFixture &)> &script) {
  QueueFixture f;
  ASSERT_EQ(VRNsetintparam(f.m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_EQ(VRNsetlongparam(f.m.env, VRN_PARAM_MIPINTERVAL, 1), 0);
  ASSERT_EQ(mip_log_create(E(f.m.env), L(f.m.lp), nullptr, &f.log, nullptr), 0);
  for (NodeLogHandle *&h : f.handle) ASSERT_EQ(mip_log_share(E(f.m.env), &h, f.log), 0);
  g_printed.clear();
  mip_log_set_queue_hook(record_printed);
  Park park{&f, &script, {}, {}, 0, false};
  ThrSyncSettings sync{5, 100000, 100000};
  EXPECT_EQ(thr_run_job_on_new_team(mem_default_allocator(), park_job, &park, 3, THR_MODE_DETERMINISTIC,
                                    thr_cpu_config(), "auto", &sync),
            0);
  EXPECT_EQ(mip_log_flush_all(E(f.m.env), f.log, L(f.m.lp), nullptr), 0);
  mip_log_set_queue_hook(nullptr);
  for (NodeLogHandle *&h : f.handle) mip_log_release(E(f.m.env), &h);
  mip_log_release(E(f.m.env), &f.log);
}

}  // namespace

namespace {

// The objective column of the node lines in text, in order.
std::vector<double> printed_objectives(const std::string &text) {
  std::vector<double> v;
  static const vtest::TextPattern line(R"(^[ *] *[0-9]+[ +] *[0-9]+ +(-?[0-9]+\.[0-9]+) )");
  std::istringstream in(text);
  std::string row;
  while (std::getline(in, row)) {
    std::vector<std::string> m;
    if (line.search(row, &m)) v.push_back(std::stod(m[1]));
  }
  return v;
}

// An entry is printed once no thread of the team can post one before it: when
// the team's minimum (smallest work count, of equal counts the smallest
// thread number) passes its (work count, thread number).  Entries of one
// worker at one work count keep their posting order; an entry that is due
// when posted prints at once; what is pending at the end prints at the
// queue's finish.
TEST(MipNodeLogQueue, EntriesPrintWhenTheTeamMinimumPassesThem) {
  using V = std::vector<double>;
  std::string text;
  with_workers([&](QueueFixture &f) {
    f.m.out.text.clear();
    f.at(0, 100);
    f.at(1, 100);
    f.at(2, 100);
    f.at(2, 120);
    f.post(2, 1);   // (120, 2): threads 0 and 1 stand below it
    f.at(1, 110);
    f.post(1, 2);   // (110, 1) twice: one key, in posting order
    f.post(1, 3);
    EXPECT_EQ(g_printed, V{});
    f.post(0, 4);   // (100, 0): the minimum itself, printed at once
    EXPECT_EQ(g_printed, V{4});
    // Thread 0 reaches 110 as well: of the two at 110 thread 0 may still
    // post first, so the entries of thread 1 wait, whoever drains.
    f.at(0, 110);
    f.drain(1);
    f.drain(0);
    f.drain(2);
    EXPECT_EQ(g_printed, V{4});
    f.post(0, 5);   // (110, 0): before those of thread 1
    EXPECT_EQ(g_printed, (V{4, 5}));
    f.at(0, 130);   // minimum (110, 1): thread 1's two entries
    f.drain(0);
    EXPECT_EQ(g_printed, (V{4, 5, 2, 3}));
    f.at(1, 125);   // minimum (120, 2): thread 2's entry
    f.drain(1);
    EXPECT_EQ(g_printed, (V{4, 5, 2, 3, 1}));
    f.at(2, 140);
    f.post(2, 6);   // (140, 2): thread 1 stands at 125
    f.post(1, 7);   // (125, 1): due at once
    EXPECT_EQ(g_printed, (V{4, 5, 2, 3, 1, 7}));
    text = f.m.out.text;
  });
  // The queue's finish prints what is left.
  EXPECT_EQ(g_printed, (V{4, 5, 2, 3, 1, 7, 6}));
  EXPECT_EQ(printed_objectives(text), (V{4, 5, 2, 3, 1, 7})) << text;
}

// Entries posted out of order by three workers (each in the order of its own
// work count, the workers interleaved, with equal work counts across workers
// and within one) leave the queue in the order (work count, thread number,
// posting order) once the minimum passes them; the pool grows to hold them
// and its slots serve the next round without growing again.
TEST(MipNodeLogQueue, PendingEntriesLeaveInKeyOrderAndSlotsAreReused) {
  struct Posted {
    uint64_t work;
    int thread;
    int64_t sequence;
    double label;
  };
  std::vector<std::vector<double>> rounds_printed, rounds_expected;
  with_workers([&](QueueFixture &f) {
    int64_t grown_capacity = 0;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      g_printed.clear();
      // Thread 0 holds the minimum below everything posted.
      f.at(0, 1);
      std::vector<Posted> posted;
      auto post = [&](int k, uint64_t w) {
        f.at(k, w);
        const double label = static_cast<double>(posted.size() + 1);
        posted.push_back({w, k, f.sequence[k], label});   // the handle's posting order
        f.post(k, label);
      };
      // Thread 2 first, all of it; then thread 1, whose work counts fall
      // between and onto those of thread 2 (and twice onto its own).
      for (int i = 0; i < 160; ++i) post(2, 1000 + 7 * static_cast<uint64_t>(i));
      for (int i = 0; i < 160; ++i) {
        post(1, 1000 + 5 * static_cast<uint64_t>(i));
        if (i % 40 == 0) post(1, 1000 + 5 * static_cast<uint64_t>(i));
      }
      EXPECT_TRUE(g_printed.empty());
      EXPECT_GE(f.q().capacity, static_cast<int64_t>(posted.size()));
      EXPECT_EQ(f.q().capacity - f.q().free_count, static_cast<int64_t>(posted.size()));
      if (round == 0) grown_capacity = f.q().capacity;
      else EXPECT_EQ(f.q().capacity, grown_capacity);   // the freed slots served again
      // Everyone passes: all are due.
      for (int k = 0; k < 3; ++k) f.at(k, 1000000);
      f.drain(0);
      EXPECT_EQ(f.q().free_count, f.q().capacity);
      std::stable_sort(posted.begin(), posted.end(), [](const Posted &a, const Posted &b) {
        if (a.work != b.work) return a.work < b.work;
        if (a.thread != b.thread) return a.thread < b.thread;
        return a.sequence < b.sequence;
      });
      std::vector<double> expected;
      for (const Posted &p : posted) expected.push_back(p.label);
      rounds_printed.push_back(g_printed);
      rounds_expected.push_back(expected);
    }
  });
  ASSERT_EQ(rounds_printed.size(), 2u);
  EXPECT_EQ(rounds_printed, rounds_expected);
}

// A script of posts and due points (each worker's work count only grows;
// ties across threads at one work count and within one thread): after every
// post and every drain the entries printed are exactly those the test's own
// rule calls due at the team's minimum it computes itself, in the order of
// its own sort of the posts (work count, thread number, posting order).
TEST(MipNodeLogQueue, PrintedEntriesMatchTheTestsOwnSortOfTheDueOnes) {
  struct Step {
    char what;     // 'p' worker k posts at work count w; 'd' worker k reaches w and drains
    int k;
    uint64_t w;
  };
  const std::vector<Step> script = {
      {'p', 1, 40}, {'p', 1, 50}, {'p', 2, 50}, {'p', 2, 50}, {'p', 2, 50}, {'p', 2, 50}, {'p', 2, 50},
      {'p', 1, 50}, {'p', 2, 70}, {'p', 1, 70},
      {'d', 0, 40},   // minimum (40, 0): thread 1's entry at 40 waits for thread 0
      {'d', 0, 45},   // (45, 0): (40, 1) is due
      {'p', 0, 50},   // (50, 0) is the minimum itself: printed at once, before (50, 1)
      {'d', 0, 60},   // (60, 0): the ties at 50 of threads 1 and 2
      {'d', 0, 70},   // (70, 0) of three threads at 70: nothing of threads 1, 2
      {'p', 0, 70},   // (70, 0): before the others' entries at 70
      {'d', 0, 80},   // (70, 1): thread 1's entry at 70, not thread 2's
      {'p', 1, 90},   // (70, 2): thread 1 moves on, thread 2's entry at 70 is due
      {'p', 1, 90},
      {'p', 2, 90},   // (80, 0): nothing
      {'d', 0, 90},   // (90, 0) of three threads at 90: nothing of threads 1, 2
      {'p', 0, 95},   // (90, 1): thread 1's pair at 90, not thread 2's entry
      {'d', 1, 100},  // (90, 2): thread 2's entry at 90; thread 0's at 95 waits
  };
  struct Posted {
    uint64_t w;
    int k;
    size_t order;
    double label;
  };
  std::vector<Posted> posted;
  uint64_t count[3] = {1, 1, 1};
  // The team's minimum: the smallest count, of equal counts the smallest
  // thread number; an entry is due when the minimum is past it or at its
  // count with a thread number of at least its own.
  auto due = [&](const Posted &p) {
    int n = 0;
    for (int k = 1; k < 3; ++k)
      if (count[k] < count[n]) n = k;
    return count[n] > p.w || (count[n] == p.w && n >= p.k);
  };
  auto expected = [&](bool all) {
    std::vector<Posted> v;
    for (const Posted &p : posted)
      if (all || due(p)) v.push_back(p);
    std::sort(v.begin(), v.end(), [](const Posted &a, const Posted &b) {
      if (a.w != b.w) return a.w < b.w;
      if (a.k != b.k) return a.k < b.k;
      return a.order < b.order;
    });
    std::vector<double> labels;
    for (const Posted &p : v) labels.push_back(p.label);
    return labels;
  };
  with_workers([&](QueueFixture &f) {
    for (int k = 0; k < 3; ++k) f.at(k, 1);
    for (size_t i = 0; i < script.size(); ++i) {
      const Step &s = script[i];
      SCOPED_TRACE(i);
      ASSERT_GE(s.w, count[s.k]) << "a worker's work count only grows";
      count[s.k] = s.w;
      f.at(s.k, s.w);
      if (s.what == 'p') {
        const double label = static_cast<double>(i + 1);
        posted.push_back({s.w, s.k, posted.size(), label});
        f.post(s.k, label);
      } else {
        f.drain(s.k);
      }
      EXPECT_EQ(g_printed, expected(false));
    }
  });
  // The queue's finish prints the rest in the same order.
  EXPECT_EQ(g_printed, expected(true));
  EXPECT_EQ(g_printed.size(), posted.size());
}

// After a warm-up round has grown the pool, rounds of as many queued entries
// (posted, then printed when the team passes them) allocate nothing: the
// entries live in the pool's slots and the heap's room.  The warm-up itself
// shows that the count sees the log's allocations: the pool grew from its
// first 128 slots, a few times, not once per entry.
TEST(MipNodeLogQueue, QueuedEntriesAllocateNothingAfterTheWarmUp) {
  constexpr int kEntries = 600;
  std::vector<int> allocations;
  std::vector<size_t> printed;
  with_workers([&](QueueFixture &f) {
    Environment *env = E(f.m.env);
    vtest::FailingAllocator counting(1 << 30);
    for (int round = 0; round < 3; ++round) {
      g_printed.clear();
      for (int k = 0; k < 3; ++k) f.at(k, 1);
      Allocator *own = env->allocator;
      env->allocator = &counting.base;
      const int before = counting.budget;
      // Threads 1 and 2 post, three entries per work count (ties within a
      // thread and across threads); thread 0 holds the minimum below them.
      const uint64_t base = 1000 + 1000 * static_cast<uint64_t>(round);
      for (int i = 0; i < kEntries; ++i) {
        const int k = 1 + i % 2;
        f.at(k, base + static_cast<uint64_t>(i / 3));
        f.post(k, static_cast<double>(i));
      }
      for (int k = 0; k < 3; ++k) f.at(k, base + 1000);
      f.drain(0);
      allocations.push_back(before - counting.budget);
      env->allocator = own;
      printed.push_back(g_printed.size());
    }
  });
  ASSERT_EQ(allocations.size(), 3u);
  EXPECT_GT(allocations[0], 0);
  EXPECT_LT(allocations[0], kEntries / 20);
  EXPECT_EQ(allocations[1], 0);
  EXPECT_EQ(allocations[2], 0);
  EXPECT_EQ(printed, (std::vector<size_t>{kEntries, kEntries, kEntries}));
}

}  // namespace

namespace {

// Posts one node line through the id-0 handle of a fresh log at the given
// display, with the 31 cut counts (null: none), after the cut counts `added`
// were handed to the log (null: none); returns what the results channel got.
std::string node_line_with_cuts(int display, int64_t node, const int64_t *counts, const int64_t *added) {
  Model m(1);
  EXPECT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, display), 0);
  EXPECT_EQ(VRNsetlongparam(m.env, VRN_PARAM_MIPINTERVAL, 1), 0);
  NodeLogHandle *log = nullptr;
  EXPECT_EQ(mip_log_create(E(m.env), L(m.lp), nullptr, &log, nullptr), 0);
  if (!log) return {};
  m.out.text.clear();
  if (added) {
    EXPECT_EQ(mip_log_add_cut_counts(E(m.env), log, L(m.lp), nullptr, added), 0);
  }
  NodeLogEntry e;
  mip_log_fill_node_entry(E(m.env), &e, nullptr, nullptr, nullptr, 'N', 12.5, MIP_LOG_SHOW_OBJECTIVE, 2, 0, 0, 1);
  e.node = node;
  EXPECT_EQ(mip_log_post_node(E(m.env), log, nullptr, L(m.lp), nullptr, &e, 10.0, 1e75, 0, counts, 3, 40), 0);
  // The accumulation is cleared by the line: a second line shows no cuts.
  NodeLogEntry again;
  mip_log_fill_node_entry(E(m.env), &again, nullptr, nullptr, nullptr, 'N', 13.5, MIP_LOG_SHOW_OBJECTIVE, 2, 0, 0, 1);
  again.node = node + 1;
  EXPECT_EQ(mip_log_post_node(E(m.env), log, nullptr, L(m.lp), nullptr, &again, 10.0, 1e75, 0, nullptr, 3, 41), 0);
  mip_log_release(E(m.env), &log);
  // Without the progress line after the first node line.
  std::istringstream in(m.out.text);
  std::string row, text;
  while (std::getline(in, row))
    if (row.rfind("Elapsed time", 0) != 0) text += row + "\n";
  return text;
}

std::string plain_line(int64_t node, double objective, const char *bound_column, double iterations) {
  char line[160];
  std::snprintf(line, sizeof line, "%c%6lld%c%5d %13.4f %5d %13s %13s %8.0f %8s\n", ' ', static_cast<long long>(node),
                ' ', 3, objective, 2, "", bound_column, iterations, "");
  return line;
}

std::string cut_line(const char *text) {
  char line[160];
  std::snprintf(line, sizeof line, "%c%6s%c%5s %19s %13s %13s %8s %8s\n", ' ', "", ' ', "", "", "", text, "", "");
  return line;
}

// The cuts of the root line stand in its bound column: the type's name when
// one type was counted, "Cuts:" when several; later cuts get a line of their
// own from display 3 on and are dropped at display 2.  Either way the next
// line shows no cuts.
TEST(MipNodeLogCuts, RootLineAndLaterLinesShowTheFoldedCuts) {
  int64_t mir[MIP_LOG_CUT_TYPES] = {};
  mir[5] = 5;
  int64_t several[MIP_LOG_CUT_TYPES] = {};
  several[0] = 3;
  several[9] = 4;
  several[12] = -2;   // not a positive count: not folded
  const std::string bound = "      10.0000";
  struct Case {
    int display;
    int64_t node;
    const int64_t *counts;
    const int64_t *added;
    std::string first, extra;
  };
  const Case cases[] = {
      {2, 0, mir, nullptr, "   MIRcuts: 5", ""},
      {2, 0, several, nullptr, "      Cuts: 7", ""},
      {2, 0, nullptr, mir, "   MIRcuts: 5", ""},      // handed to the log before the line
      {2, 0, mir, several, "     Cuts: 12", ""},     // the log's and the entry's: several types
      {2, 0, nullptr, nullptr, bound, ""},
      {2, 4, mir, nullptr, bound, ""},                // dropped at display 2
      {3, 4, mir, nullptr, bound, cut_line("MIRcuts: 5")},
      {3, 4, several, mir, bound, cut_line("Cuts: 12")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.display * 100 + c.node);
    SCOPED_TRACE(c.first);
    const std::string text = node_line_with_cuts(c.display, c.node, c.counts, c.added);
    const std::string expected =
        plain_line(c.node, 12.5, c.first.c_str(), 40) + c.extra + plain_line(c.node + 1, 13.5, bound.c_str(), 41);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
  }
}

// The cut-type table: 31 names from "Covers" to "Node Cut" and the letters of
// the cut rows, repeated where the table repeats them.
TEST(MipNodeLogCuts, TypeTableNamesAndLetters) {
  EXPECT_STREQ(CutTypeNames[0], "Covers");
  EXPECT_STREQ(CutTypeNames[5], "MIRcuts");
  EXPECT_STREQ(CutTypeNames[18], "Local Imp");
  EXPECT_STREQ(CutTypeNames[30], "Node Cut");
  EXPECT_EQ(std::string(CutTypeLetters).size(), static_cast<size_t>(MIP_LOG_CUT_TYPES));
  EXPECT_EQ(CutTypeLetters[16], 't');
  EXPECT_EQ(CutTypeLetters[24], 't');
  EXPECT_EQ(CutTypeLetters[25], 'v');
  EXPECT_EQ(CutTypeLetters[26], 'u');
  EXPECT_EQ(CutTypeLetters[30], 'N');
}

// A node of state "not solved" shows its objective when its LP ended
// optimal, else the status text.
TEST(MipNodeLogColumns, UnsolvedStateOnAnOptimalLpShowsTheObjective) {
  for (int optimal : {0, 1}) {
    SCOPED_TRACE(optimal);
    Model m(1);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
    NodeLogHandle *log = nullptr;
    ASSERT_EQ(mip_log_create(E(m.env), L(m.lp), nullptr, &log, nullptr), 0);
    NodeLogEntry e;
    mip_log_fill_node_entry(E(m.env), &e, nullptr, nullptr, nullptr, 'N', 12.5, MIP_LOG_UNSOLVED, 2, 0, 0, 1);
    e.node = 0;
    e.lp_optimal = optimal;
    e.lp_status = 0;
    m.out.text.clear();
    ASSERT_EQ(mip_log_post_node(E(m.env), log, nullptr, L(m.lp), nullptr, &e, 10.0, 1e75, 0, nullptr, 3, 40), 0);
    mip_log_release(E(m.env), &log);
    char objective[32];
    if (optimal) std::snprintf(objective, sizeof objective, "%13.4f %5d", 12.5, 2);
    else std::snprintf(objective, sizeof objective, "%13s      ", "no solution");
    EXPECT_NE(m.out.text.find(std::string(" ") + objective + " "), std::string::npos) << m.out.text;
  }
}

// The entry builder: defaults, and the node's columns only for a node line
// with a node.
TEST(MipNodeLogEntry, FillTakesTheNodeOnlyForANodeLine) {
  Model m(1);
  MipNode node{};
  node.branch_column = 1;
  node.kind = 'd';
  node.seqnum = 9;
  node.parent_key = 4;
  node.depth = 3;
  NodeLogEntry e;
  mip_log_fill_node_entry(E(m.env), &e, L(m.lp), nullptr, &node, 0, 7.0, MIP_LOG_SHOW_OBJECTIVE, 1, 1, 0, 1);
  EXPECT_EQ(e.has_node, 1);
  EXPECT_EQ(e.branch_column, 1);
  EXPECT_EQ(e.direction, 'd');
  EXPECT_EQ(e.node_id, 9);
  EXPECT_EQ(e.parent_id, 4);
  EXPECT_EQ(e.depth, 3);
  EXPECT_EQ(e.new_incumbent, 1);
  EXPECT_EQ(e.cut_type, -2);
  EXPECT_EQ(e.handle_id, -1);
  for (int line : {0, 1}) {
    mip_log_fill_node_entry(E(m.env), &e, nullptr, nullptr, line ? nullptr : &node, 'U', 7.0, MIP_LOG_CUTOFF, -1, 0,
                            1, line);
    EXPECT_EQ(e.has_node, 0);
    EXPECT_EQ(e.branch_column, -1);
    EXPECT_EQ(e.parent_id, -1);
    EXPECT_EQ(e.depth, 0);
    EXPECT_EQ(e.direction, 'N');
    EXPECT_EQ(e.best_integer, 1e75);
    EXPECT_EQ(e.best_bound, -1e75);
    EXPECT_EQ(e.left, -1);
    EXPECT_EQ(e.found_elsewhere, 1);
  }
}

// Messages through the log reach the results channel of its printing
// environment; the carried-over open nodes come from the MIP object on a
// later pass and are cleared only while the object records no open nodes.
TEST(MipNodeLogHandle, PrintfAndTheCarriedOverNodes) {
  Model m(1);
  m.out.text.clear();
  mip_log_printf(E(m.env), m.mip->node_log, "Delayed %s %d.\n", "starts", 3);
  EXPECT_EQ(m.out.text, "Delayed starts 3.\n");
  int64_t count = -1;
  double bytes = -1;
  mip_log_get_carried(nullptr, &count, &bytes);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(bytes, 0.0);
  m.mip->carried_open_nodes = 7;
  m.mip->carried_tree_bytes = 700.0;
  mip_log_begin_search(m.mip->node_log, L(m.lp), 0, 1);
  mip_log_get_carried(m.mip->node_log, &count, nullptr);
  mip_log_get_carried(m.mip->node_log, nullptr, &bytes);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(bytes, 700.0);
  m.mip->open_node_count = 2;
  mip_log_clear_carried(L(m.lp));
  mip_log_get_carried(m.mip->node_log, &count, &bytes);
  EXPECT_EQ(count, 7);
  m.mip->open_node_count = 0;
  mip_log_clear_carried(L(m.lp));
  mip_log_get_carried(m.mip->node_log, &count, &bytes);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(bytes, 0.0);
  mip_log_clear_carried(nullptr);
}

}  // namespace

namespace {

// An entry built and posted in one step through the run's log: numbered on
// from the MIP object's node counter and the nodes of earlier passes, with
// the bounds, incumbent and iterations given.
TEST(MipNodeLogEntry, PostEntryBuildsAndPrintsTheLine) {
  Model m(-1);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_MIPINTERVAL, 1), 0);
  NodeLogHandle *log = nullptr;
  ASSERT_EQ(mip_log_create(E(m.env), L(m.lp), m.mip, &log, nullptr), 0);
  m.mip->counters[0] = 5;
  m.mip->summary.carried_nodes = 2;
  m.out.text.clear();
  ASSERT_EQ(mip_log_post_entry(E(m.env), log, m.mip, L(m.lp), nullptr, nullptr, -25.0, -40.0, -20.0, 'N',
                               MIP_LOG_SHOW_OBJECTIVE, 1, nullptr, 4, 33, 3, 0, 0, 1),
            0);
  mip_log_release(E(m.env), &log);
  // Values show times the sense -1; gap (z - b) / |z| of the minimisation form.
  char line[160];
  std::snprintf(line, sizeof line, "%c%6d%c%5d %13.4f %5d %13.4f %13.4f %8.0f %7.2f%%\n", ' ', 7, ' ', 4, 25.0, 3, 20.0,
                40.0, 33.0, 100.0 * 20.0 / 20.0);
  EXPECT_NE(m.out.text.find(line), std::string::npos) << m.out.text;
}

}  // namespace

namespace {

// Four cycles of five binaries, x_a + x_b <= 1 on each edge, maximising the
// sum (a row on all of them that does not bind joins them): the LP optimum
// puts 1/2 on every column, the optimum is 8, and each cycle's odd-cycle inequality
// (its sum <= 2) is a valid cut, violated by an LP point that puts more on the
// cycle.  The user-cut callback adds up to `per_call` of the violated ones at
// each call, never one twice, and counts what it added.
struct CycleCuts {
  static constexpr int kCycles = 4, kLength = 5, kColumns = kCycles * kLength;
  int per_call = 1;
  bool at_root = true;           // false: cuts only at the nodes after the root
  bool at_root_call = false;     // the last call was one of the root's
  int added = 0;
  int failures = 0;
  int adding_calls = 0;          // calls that added a cut
  double first_objective = -1;   // the LP objective at the first call
  bool cut[kCycles] = {};
  static int callback(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
    auto *self = static_cast<CycleCuts *>(handle);
    *action = 0;
    double x[kColumns];
    if (VRNgetcallbacknodex(env, cbdata, wherefrom, x, 0, kColumns - 1)) {
      ++self->failures;
      return 0;
    }
    int made = 0;
    // The root's calls come before the first node is counted.
    int nodes = -1;
    if (VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_NODE_COUNT, &nodes)) {
      ++self->failures;
      return 0;
    }
    self->at_root_call = nodes == 0;
    if (!self->at_root && self->at_root_call) return 0;
    if (self->first_objective < 0) {
      self->first_objective = 0;
      for (double v : x) self->first_objective += v;
    }
    for (int c = 0; c < kCycles && made < self->per_call; ++c) {
      int ind[kLength];
      double val[kLength], sum = 0;
      for (int k = 0; k < kLength; ++k) {
        ind[k] = c * kLength + k;
        val[k] = 1;
        sum += x[ind[k]];
      }
      if (self->cut[c] || sum <= 2 + 1e-6) continue;
      if (VRNcutcallbackadd(env, cbdata, wherefrom, kLength, 2.0, 'L', ind, val, VRN_USECUT_FORCE)) {
        ++self->failures;
        return 0;
      }
      self->cut[c] = true;
      ++made;
    }
    self->added += made;
    self->adding_calls += made > 0 ? 1 : 0;
    return 0;
  }
};

struct CycleModel : vtest::DenseModel {
  static constexpr int n = CycleCuts::kColumns;
  static std::vector<double> rhs() {
    std::vector<double> b(n, 1.0);
    b.push_back(n);
    return b;
  }
  static std::vector<std::vector<double>> edges() {
    std::vector<std::vector<double>> rows;
    for (int c = 0; c < CycleCuts::kCycles; ++c)
      for (int a = 0; a < CycleCuts::kLength; ++a) {
        std::vector<double> row(n, 0.0);
        row[c * CycleCuts::kLength + a] = row[c * CycleCuts::kLength + (a + 1) % CycleCuts::kLength] = 1;
        rows.push_back(row);
      }
    // A row that does not bind joins the cycles into one component, so that
    // the root does not solve them one by one.
    rows.emplace_back(n, 1.0);
    return rows;
  }
  CycleModel()
      : vtest::DenseModel(-1, std::vector<double>(n, 1.0), std::vector<double>(n, 0.0), std::vector<double>(n, 1.0),
                          edges(), std::string(n + 1, 'L'), rhs(), {},
                          {{VRN_PARAM_THREADS, 1}, {VRN_PARAM_PREIND, 0}, {VRN_PARAM_MIPDISPLAY, 3},
                           {VRN_PARAM_MIPCBREDLP, 0}, {VRN_PARAM_PROBE, -1}, {VRN_PARAM_CLIQUES, -1},
                           {VRN_PARAM_COVERS, -1}, {VRN_PARAM_GUBCOVERS, -1}, {VRN_PARAM_ZEROHALFCUTS, -1},
                           {VRN_PARAM_FRACCUTS, -1}, {VRN_PARAM_MIRCUTS, -1}, {VRN_PARAM_FLOWCOVERS, -1},
                           {VRN_PARAM_IMPLBD, -1}, {VRN_PARAM_FLOWPATHS, -1}, {VRN_PARAM_DISJCUTS, -1},
                           {VRN_PARAM_MCFCUTS, -1}, {VRN_PARAM_LANDPCUTS, -1}}) {
    EXPECT_EQ(VRNcopyctype(env, lp, std::string(n, 'B').c_str()), 0);
    EXPECT_EQ(VRNsetlongparam(env, VRN_PARAM_MIPINTERVAL, 1), 0);
    EXPECT_EQ(VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1), 0);
  }
};

// The lines of a log that begin with a node number (node lines, the root's
// round lines) and the cut lines of display 3 (blank but for the bound
// column).
std::vector<std::string> log_rows(const std::string &text) {
  static const vtest::TextPattern node(R"(^[ *] *[0-9]+[ +] *[0-9]+ )");
  static const vtest::TextPattern cuts(R"(^ {48}.{13}\s*$)");
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string row;
  while (std::getline(in, row))
    if (node.search(row) || (row.size() >= 61 && cuts.match(row))) rows.push_back(row);
  return rows;
}

}  // namespace

// The root's cut rounds each get a line of node 0 whose bound column names
// the cuts the round installed ("%s: %lld" with the type name, all of them
// user cuts here), after the root line of the relaxation before the cuts: the
// counts the lines show add up to the cuts the callback added, as does the
// run's count of user cuts, whether the callback adds one cut per call or all
// it finds at once.
TEST(MipNodeLogCuts, RoundLinesCountTheCutsTheCallbackAdded) {
  for (int per_call : {1, CycleCuts::kCycles}) {
    SCOPED_TRACE(per_call);
    CycleModel m;
    CycleCuts cuts;
    cuts.per_call = per_call;
    ASSERT_EQ(VRNsetusercutcallbackfunc(m.env, &CycleCuts::callback, &cuts), 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(cuts.failures, 0);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, 2 * CycleCuts::kCycles, 1e-9);
    ASSERT_GT(cuts.added, 0) << m.out.text;
    const std::vector<std::string> rows = log_rows(m.out.text);
    ASSERT_FALSE(rows.empty()) << m.out.text;
    // The root line: node 0, nothing left, the objective of the LP the
    // callback saw first, which the bound column repeats.
    char root[80];
    std::snprintf(root, sizeof root, "%c%6d%c%5d %13.4f", ' ', 0, ' ', 0, cuts.first_objective);
    EXPECT_EQ(rows[0].substr(0, std::strlen(root)), root) << m.out.text;
    char bound[16];
    std::snprintf(bound, sizeof bound, "%13.4f", cuts.first_objective);
    EXPECT_EQ(rows[0].substr(48, 13), bound) << m.out.text;
    static const vtest::TextPattern label(R"(^ *([A-Za-z][A-Za-z0-9 ]*): ([0-9]+)$)");
    int shown = 0, round_lines = 0;
    for (const std::string &row : rows) {
      std::vector<std::string> match;
      const std::string column = row.substr(48, 13);
      if (!label.match(column, &match)) continue;
      EXPECT_EQ(match[1], "User") << row;
      shown += std::stoi(match[2]);
      round_lines += row.compare(0, 7, "      0") == 0 ? 1 : 0;
    }
    EXPECT_EQ(shown, cuts.added) << m.out.text;
    EXPECT_GE(round_lines, 1) << m.out.text;
    int counted = -1;
    ASSERT_EQ(VRNgetnumcuts(m.env, m.lp, CUT_USER, &counted), 0);
    EXPECT_EQ(counted, cuts.added);
  }
}

namespace {

// The Left column of a line of the log.
long long left_of(const std::string &line) { return std::stoll(line.substr(8, 5)); }

}  // namespace

// The open nodes an earlier pass left (carried over) count in Left as the
// lines go on, following each entry: a node entry whose open nodes fell
// scales the estimate by the fall, else it loses one at every seventh node
// and whenever iterations + open nodes is a multiple of 3; a new incumbent
// keeps two thirds of it (h + h/3 of half), or drops it when its bound meets
// the incumbent.  The progress block shows the tree in memory, the carried
// bytes (following the count) and the node files' raw bytes, and the files'
// sizes on a line of their own.
TEST(MipNodeLogCarried, LeftAndTheTreeFollowTheCarriedEstimate) {
  Model m(1);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_MIPINTERVAL, 1), 0);
  NodeLogHandle *log = nullptr;
  ASSERT_EQ(mip_log_create(E(m.env), L(m.lp), m.mip, &log, nullptr), 0);
  const double MB = 1048576.0;
  m.mip->carried_open_nodes = 100;
  m.mip->carried_tree_bytes = 100 * MB;
  mip_log_begin_search(log, L(m.lp), 0, 1);   // a later pass, not reset
  int64_t count = 0;
  double bytes = 0;
  mip_log_get_carried(log, &count, &bytes);
  ASSERT_EQ(count, 100);
  struct Step {
    int kind;           // 0 node entry, 1 incumbent short of the bound, 2 incumbent meeting it
    int64_t node, open, iterations;
    int64_t carried;    // the estimate after the step, by the rule
  };
  const Step steps[] = {
      {0, 1, 40, 5, 99},    // no earlier open nodes; node 1 is a seventh node: one less
      {0, 2, 20, 5, 49},    // open nodes halved: trunc(99 * 20 / 40)
      {0, 3, 30, 1, 49},    // rose; node 3, 31 not a multiple of 3: unchanged
      {0, 4, 30, 0, 48},    // unchanged open nodes, 30 a multiple of 3: one less
      {1, 4, 30, 0, 32},    // an incumbent short of the bound: h = 24, 24 + 8
      {0, 5, 30, 1, 32},    // node 5, 31: unchanged
      {2, 5, 30, 0, 0},     // an incumbent whose bound meets it: gone
      {0, 6, 10, 1, 0},
  };
  double objective = 50;
  int64_t previous = 100;
  double expected_bytes = 100 * MB;
  bool first_node = true;
  for (const Step &st : steps) {
    SCOPED_TRACE(st.node * 10 + st.kind);
    m.out.text.clear();
    if (st.kind == 0) {
      NodeLogEntry e;
      mip_log_fill_node_entry(E(m.env), &e, nullptr, nullptr, nullptr, 'N', 10.0, MIP_LOG_SHOW_OBJECTIVE, 1, 0, 0, 1);
      e.node = st.node;
      e.tree_bytes = 2 * MB;
      e.file_bytes = 3 * MB;
      e.file_bytes_stored = 1 * MB;
      ASSERT_EQ(mip_log_post_node(E(m.env), log, m.mip, L(m.lp), nullptr, &e, 9.0, objective, objective < 1e75, nullptr,
                                  st.open, st.iterations),
                0);
    } else {
      objective -= 10;
      // The bound: 9 (short of the incumbent) or the incumbent itself.
      m.mip->lower_bound_value = st.kind == 2 ? objective : 9.0;
      ASSERT_EQ(mip_log_post_incumbent(E(m.env), log, m.mip, nullptr, L(m.lp), objective, 1, st.open, st.iterations,
                                       1),
                0);
    }
    mip_log_get_carried(log, &count, &bytes);
    EXPECT_EQ(count, st.carried);
    // The bytes follow the count (nothing to follow once it is gone).
    if (previous > 0) {
      expected_bytes = std::floor(expected_bytes * static_cast<double>(st.carried) / static_cast<double>(previous));
      EXPECT_EQ(bytes, expected_bytes);
    }
    previous = st.carried;
    std::istringstream in(m.out.text);
    std::string line;
    ASSERT_TRUE(static_cast<bool>(std::getline(in, line))) << m.out.text;
    while (line.empty() || line.find("Node") != std::string::npos) ASSERT_TRUE(static_cast<bool>(std::getline(in, line)));
    EXPECT_EQ(left_of(line), st.open + st.carried) << m.out.text;
    if (st.kind == 0 && first_node) {
      first_node = false;
      char tree[64];
      std::snprintf(tree, sizeof tree, "tree = %.2f MB", (2 * MB + expected_bytes + 3 * MB) / MB);
      EXPECT_NE(m.out.text.find(tree), std::string::npos) << m.out.text;
      EXPECT_NE(m.out.text.find("Nodefile size = 3.00 MB (1.00 MB after compression)\n"), std::string::npos)
          << m.out.text;
    }
  }
  mip_log_release(E(m.env), &log);
}

// At display 3 the cuts that the nodes after the root install get a line of
// their own after the node's line (blank but for the bound column, which
// names them): what these lines show adds up to the cuts the callback added
// at those nodes; at display 2 no such line prints.
TEST(MipNodeLogCuts, NodeCutsGetTheirOwnLineFromDisplayThree) {
  for (int display : {2, 3}) {
    SCOPED_TRACE(display);
    CycleModel m;
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, display), 0);
    CycleCuts cuts;
    cuts.at_root = false;
    ASSERT_EQ(VRNsetusercutcallbackfunc(m.env, &CycleCuts::callback, &cuts), 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(cuts.failures, 0);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, 2 * CycleCuts::kCycles, 1e-9);
    ASSERT_GT(cuts.added, 0) << m.out.text;
    static const vtest::TextPattern cut_row(R"(^ {48} *[A-Za-z][A-Za-z0-9 ]*: ([0-9]+)\s*$)");
    int shown = 0, lines = 0;
    std::istringstream in(m.out.text);
    std::string row;
    std::vector<std::string> match;
    while (std::getline(in, row))
      if (cut_row.match(row, &match)) {
        shown += std::stoi(match[1]);
        ++lines;
      }
    if (display == 3) {
      EXPECT_EQ(shown, cuts.added) << m.out.text;
    } else {
      EXPECT_EQ(lines, 0) << m.out.text;
    }
  }
}

namespace {

// The progress block names the solutions the poster's working pool has seen:
// those it holds, those it replaced and those it inherited; from 99999 on in
// exponent form; without a pool the block ends after the tree.
TEST(MipNodeLogProgress, TheProgressBlockCountsThePoolsSolutions) {
  struct Case {
    int replaced, inherited;
    bool pool;
    const char *shown;  // the block's end; null: computed "%d" of the sum
  };
  const Case cases[] = {
      {0, 0, true, nullptr}, {3, 4, true, nullptr}, {99990, 9, true, ", solutions = 1.0e+05)"},
      {0, 0, false, "MB)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.replaced * 10 + c.inherited);
    Model m(1);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
    ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_MIPINTERVAL, 1), 0);
    SolutionPool *pool = m.mip->working_pool;
    if (!c.pool) {
      m.mip->working_pool = nullptr;
    } else {
      ASSERT_NE(pool, nullptr);
    }
    int held = 0;
    if (pool) {
      held = pool->count;
      pool->replaced_count = c.replaced;
      pool->inherited_count = c.inherited;
    }
    NodeLogHandle *log = nullptr;
    ASSERT_EQ(mip_log_create(E(m.env), L(m.lp), m.mip, &log, nullptr), 0);
    m.out.text.clear();
    NodeLogEntry e;
    mip_log_fill_node_entry(E(m.env), &e, nullptr, nullptr, nullptr, 'N', 10.0, MIP_LOG_SHOW_OBJECTIVE, 1, 0, 0, 1);
    e.node = 1;
    ASSERT_EQ(mip_log_post_node(E(m.env), log, m.mip, L(m.lp), nullptr, &e, 9.0, 1e75, 0, nullptr, 3, 5), 0);
    std::string shown = c.shown ? c.shown : ", solutions = " + std::to_string(held + c.replaced + c.inherited) + ")\n";
    EXPECT_NE(m.out.text.find("Elapsed time"), std::string::npos) << m.out.text;
    EXPECT_NE(m.out.text.find(shown), std::string::npos) << m.out.text;
    if (!c.pool) {
      EXPECT_EQ(m.out.text.find("solutions"), std::string::npos) << m.out.text;
    }
    mip_log_release(E(m.env), &log);
    m.mip->working_pool = pool;
  }
}

// The solution count of the progress blocks of the run's log of m, as
// node lines posted through it (interval 1, display 2) show them: the
// blocks of the 1st and the 11th line.
std::vector<long long> progress_counts(Model &m, int lines) {
  NodeLog *log = m.mip->node_log->log;
  log->display = 2;
  log->interval = 1;
  m.out.text.clear();
  for (int k = 0; k < lines; ++k) {
    NodeLogEntry e;
    mip_log_fill_node_entry(E(m.env), &e, nullptr, nullptr, nullptr, 'N', 10.0, MIP_LOG_SHOW_OBJECTIVE, 1, 0, 0, 1);
    e.node = k + 1;
    EXPECT_EQ(mip_log_post_node(E(m.env), m.mip->node_log, m.mip, L(m.lp), nullptr, &e, 9.0, 1e75, 0, nullptr, 3, 5),
              0);
  }
  static const vtest::TextPattern block(R"(^Elapsed time = .*, solutions = ([0-9]+)\)$)");
  std::vector<long long> v;
  std::istringstream in(m.out.text);
  std::string row;
  std::vector<std::string> parts;
  while (std::getline(in, row))
    if (block.search(row, &parts)) v.push_back(std::stoll(parts[1]));
  return v;
}

// The count of the progress block is the solutions found: a pool that shows
// fewer than before (a worker's pool holds what it had at its last exchange,
// a restart's pool starts again) does not lower it, the new incumbents shown
// are counted where the pool has fewer, and a later pass of the run counts on
// from the count its predecessor showed.
TEST(MipNodeLogProgress, TheSolutionCountNeverFallsBelowWhatWasFound) {
  using V = std::vector<long long>;
  {
    Model m(1);
    SolutionPool *pool = m.mip->working_pool;
    ASSERT_NE(pool, nullptr);
    const int held = pool->count;
    pool->inherited_count = 5;
    EXPECT_EQ(progress_counts(m, 1), V{held + 5});
    pool->inherited_count = 2;
    EXPECT_EQ(progress_counts(m, 11), (V{held + 5}));
    pool->inherited_count = 9;
    EXPECT_EQ(progress_counts(m, 11), (V{held + 9}));
  }
  {
    // Three improving incumbents, one that does not improve.
    Model m(1);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
    ASSERT_NE(m.post(40.0), "");
    ASSERT_NE(m.post(30.0), "");
    ASSERT_EQ(m.post(35.0), "");
    ASSERT_NE(m.post(20.0), "");
    SolutionPool *pool = m.mip->working_pool;
    pool->inherited_count = 0;
    pool->replaced_count = 0;
    ASSERT_LE(pool->count, 1);
    EXPECT_EQ(progress_counts(m, 1), V{3});
    // A later pass (another MIP object of the run) takes the count over.
    Model next(1);
    mip_log_carry_files(E(m.env), next.mip, m.mip);
    ASSERT_LE(next.mip->working_pool->count, 1);
    EXPECT_EQ(progress_counts(next, 1), V{3});
  }
}

}  // namespace

namespace {

// The Best Integer column of the node lines of a log, by the label each line
// shows as its objective (minimisation, shown as posted; 0 for the
// "integral" of a new incumbent).
std::vector<std::pair<double, double>> best_integer_by_label(const std::string &text) {
  std::vector<std::pair<double, double>> v;
  static const vtest::TextPattern line(R"(^[ *] *[0-9]+[ +] *[0-9]+ +(-?[0-9]+\.[0-9]+|integral) )");
  std::istringstream in(text);
  std::string row;
  while (std::getline(in, row)) {
    std::vector<std::string> m;
    if (!line.search(row, &m) || row.size() < 47) continue;
    v.emplace_back(m[1] == "integral" ? 0.0 : std::stod(m[1]), std::stod(row.substr(34, 13)));
  }
  return v;
}

// A worker's line that prints after another worker's new incumbent shows that
// incumbent, not the older one its poster still knew when it posted.
TEST(MipNodeLogQueue, AWorkersLineShowsTheBestIntegerPrintedBeforeIt) {
  std::string text;
  const auto post = [](QueueFixture &f, int k, double label, double best_integer, int new_incumbent) {
    NodeLogEntry e{};
    e.objective = label;
    e.iinf = 1;
    e.node_line = 1;
    e.new_incumbent = new_incumbent;
    Environment *env = f.as_worker(k);
    EXPECT_EQ(mip_log_post_node(env, f.handle[k], nullptr, L(f.m.lp), nullptr, &e, 0.0, best_integer, 1, nullptr, 1,
                                1),
              0);
    f.done(env);
  };
  with_workers([&](QueueFixture &f) {
    f.m.out.text.clear();
    f.at(0, 150);
    f.at(1, 100);
    f.at(2, 100);
    post(f, 2, 1.0, 8.0, 0);   // (100, 2): knows 8, waits for thread 1
    post(f, 1, 2.0, 5.0, 1);   // (100, 1): the new incumbent 5 ("integral"), printed first
    f.at(2, 110);
    post(f, 2, 3.0, 8.0, 0);   // (110, 2): still knows 8
    f.at(1, 140);
    post(f, 1, 4.0, 5.0, 0);   // (140, 1)
    post(f, 0, 6.0, 8.0, 0);   // (150, 0): still knows 8
    for (int k = 0; k < 3; ++k) f.at(k, 200);
    f.drain(0);
    text = f.m.out.text;
  });
  using P = std::pair<double, double>;
  EXPECT_EQ(best_integer_by_label(text), (std::vector<P>{{0, 5}, {1, 5}, {3, 5}, {4, 5}, {6, 5}})) << text;
}
}  // namespace

namespace {

// A worker's incumbent entry that waits in the queue writes, when it is
// printed, the incumbent its poster held when it posted, even when the
// holder took another one in between; nothing is written before it prints.
TEST(MipNodeLogIncumbentFiles, AQueuedIncumbentWritesTheValuesOfItsPost) {
  vtest::TempDir dir;
  const std::string prefix = dir.file("inc");
  std::string first_before_print, first, second;
  with_workers([&](QueueFixture &f) {
    ASSERT_EQ(VRNsetstrparam(f.m.env, VRN_PARAM_INTSOLFILEPREFIX, prefix.c_str()), 0);
    mip_log_enable_files(f.log);
    Environment *env = E(f.m.env);
    const double a[2] = {1, 0}, b[2] = {0, 1};   // objectives 30 and 20
    int accepted = 0;
    ASSERT_EQ(mip_offer_incumbent(f.m.mip->incumbent, env, L(f.m.lp), L(f.m.lp), nullptr, 0, 30.0, 0, 0, 0, -1, 0, a,
                                  0, 0, nullptr, 0, nullptr, nullptr, 0, 0, &accepted),
              0);
    ASSERT_EQ(accepted, 1);
    f.at(0, 100);
    f.at(1, 120);
    f.at(2, 100);
    // (120, 1): threads 0 and 2 stand below it, so it waits.
    Environment *w = f.as_worker(1);
    EXPECT_EQ(mip_log_new_incumbent(w, f.handle[1], f.m.mip, nullptr, L(f.m.lp), nullptr, 30.0, 1, 0, 1), 0);
    f.done(w);
    ASSERT_EQ(mip_offer_incumbent(f.m.mip->incumbent, env, L(f.m.lp), L(f.m.lp), nullptr, 0, 20.0, 0, 0, 0, -1, 0, b,
                                  0, 0, nullptr, 0, nullptr, nullptr, 0, 0, &accepted),
              0);
    ASSERT_EQ(accepted, 1);
    first_before_print = vtest::slurp(prefix + "-00001.sol");
    f.at(0, 200);
    f.at(2, 200);
    f.drain(0);
    first = vtest::slurp(prefix + "-00001.sol");
    second = vtest::slurp(prefix + "-00002.sol");
  });
  EXPECT_TRUE(first_before_print.empty()) << first_before_print;
  EXPECT_NE(first.find("objectiveValue=\"30\""), std::string::npos) << first;
  EXPECT_TRUE(second.empty()) << second;
}

}  // namespace

namespace {

// The elapsed time of the lines is the run's clock: a worker's incumbent,
// posted with the worker's own search record, leaves the log on the clock it
// had, so that the lines printed after the worker has left (its record freed
// with it) read no clock that is gone.
TEST(MipNodeLogQueue, AWorkersIncumbentLeavesTheLogOnTheRunsClock) {
  with_workers([&](QueueFixture &f) {
    const Stopwatch *run_clock = f.q().clock;
    auto worker_search = std::make_unique<MipSearchRecord>();
    worker_search->display = 2;
    worker_search->display_interval = 1;
    const Stopwatch *worker_clock = &worker_search->clock;
    f.at(0, 100);
    f.at(1, 100);
    f.at(2, 100);
    Environment *w = f.as_worker(1);
    EXPECT_EQ(mip_log_new_incumbent(w, f.handle[1], f.m.mip, worker_search.get(), L(f.m.lp), nullptr, 30.0, 1, 0, 1),
              0);
    f.done(w);
    // The worker leaves; what it posted and the lines after it print later.
    worker_search.reset();
    EXPECT_NE(f.q().clock, worker_clock);
    EXPECT_EQ(f.q().clock, run_clock);
    for (int k = 0; k < 3; ++k) f.post(k, 1.0 + k);
    for (int k = 0; k < 3; ++k) f.at(k, 200);
    f.drain(0);
  });
}

// A queued incumbent whose file step fails for lack of memory stops the
// drain with that status; the entries posted behind it stay pending and
// print once the queue moves on again, none of them lost.
TEST(MipNodeLogQueue, EntriesPostedBehindAFailedPrintStayPending) {
  vtest::TempDir dir;
  const std::string prefix = dir.file("inc");
  int failed_post = 0;
  std::vector<double> after_failure;
  with_workers([&](QueueFixture &f) {
    ASSERT_EQ(VRNsetstrparam(f.m.env, VRN_PARAM_INTSOLFILEPREFIX, prefix.c_str()), 0);
    mip_log_enable_files(f.log);
    Environment *env = E(f.m.env);
    const double a[2] = {1, 0};
    int accepted = 0;
    ASSERT_EQ(mip_offer_incumbent(f.m.mip->incumbent, env, L(f.m.lp), L(f.m.lp), nullptr, 0, 30.0, 0, 0, 0, -1, 0, a,
                                  0, 0, nullptr, 0, nullptr, nullptr, 0, 0, &accepted),
              0);
    ASSERT_EQ(accepted, 1);
    f.at(0, 100);
    f.at(1, 120);
    f.at(2, 100);
    // (120, 1) waits for threads 0 and 2.
    Environment *w = f.as_worker(1);
    EXPECT_EQ(mip_log_new_incumbent(w, f.handle[1], f.m.mip, nullptr, L(f.m.lp), nullptr, 30.0, 1, 0, 1), 0);
    f.done(w);
    g_printed.clear();
    // Thread 2 moves past it and posts a node line at (150, 2): the drain
    // before it reaches the incumbent, whose file cannot be made.
    f.at(0, 200);
    f.at(2, 150);
    vtest::FailingAllocator none(0);
    Allocator *own = env->allocator;
    env->allocator = &none.base;
    NodeLogEntry e{};
    e.objective = 7;
    e.iinf = 1;
    e.node_line = 1;
    w = f.as_worker(2);
    failed_post = mip_log_post_node(w, f.handle[2], nullptr, L(f.m.lp), nullptr, &e, 0.0, 30.0, 1, nullptr, 1, 1);
    f.done(w);
    env->allocator = own;
    after_failure = g_printed;
    g_printed.clear();
  });
  EXPECT_EQ(failed_post, VRNERR_NO_MEMORY);
  // The failed incumbent entry was printed once before its file step failed;
  // the node line was not.
  EXPECT_EQ(after_failure, std::vector<double>{-1e75});
  // The finish prints the incumbent again, then the node line behind it.
  EXPECT_EQ(g_printed, (std::vector<double>{-1e75, 7.0}));
}

}  // namespace
