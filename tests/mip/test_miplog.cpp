// The run's shared node log behind its handles: the incumbent lines of
// incumbents found outside node processing at each display level, the rule
// that only an improving incumbent prints, the state a restart copies, and the
// lifetime of the log across handles.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mip/mipbestbound.h"
#include "mip/miplog.h"
#include "mip/mipobject.h"
#include "problem/mipload.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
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
    EXPECT_EQ(mip_log_new_incumbent(E(env), mip->node_log, mip, nullptr, L(lp), nullptr, internal_objective, 0, 0.0,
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
  ASSERT_EQ(mip_log_new_incumbent(E(m.env), next, m.mip, nullptr, L(m.lp), nullptr, 30.0, 0, 0.0, 1), 0);
  EXPECT_FALSE(m.out.text.empty());
  NodeLogHandle *copy = nullptr;
  ASSERT_EQ(mip_log_create(E(m.env), L(m.lp), m.mip, &copy, nullptr), 0);
  ASSERT_EQ(mip_log_copy_state(E(m.env), copy, m.mip->node_log), 0);
  EXPECT_EQ(copy->log->best_integer, 30.0);
  for (double v : {30.0, 25.0}) {
    m.out.text.clear();
    ASSERT_EQ(mip_log_new_incumbent(E(m.env), copy, m.mip, nullptr, L(m.lp), nullptr, v, 0, 0.0, 1), 0);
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
  EXPECT_EQ(mip_log_new_incumbent(E(m.env), nullptr, m.mip, nullptr, L(m.lp), nullptr, 1.0, 0, 0.0, 1), 0);
}

}  // namespace
