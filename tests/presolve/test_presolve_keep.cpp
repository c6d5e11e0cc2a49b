// A presolve kept between optimizer calls: with primal-only or dual-only
// reductions the presolved problem stays with the problem after a solve, and
// a second solve under the same presolve parameters solves it again from its
// own basis (no second presolve, no report lines) to the same answer, with
// any method once a basis is kept.  Any model change (bound, cost,
// right-hand side), a start given through the API and any change of a
// compared presolve parameter drop it; the answer is then optimal by an
// independent check.  Under the default reductions a finished solve keeps
// nothing, while a solve stopped by the iteration limit keeps the presolved
// problem for the restart.  The presolved-problem writer writes a kept
// presolved problem only while it matches the parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "lpopt/preroad.h"
#include "presolve/records/record_int.h"
#include "presolve/presolve.h"
#include "presolve/records/lifecycle.h"
#include "optimality.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/param.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

const char *const kModels[] = {"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2"};

// One model in its own environment, with the results channel captured.
struct Session : vtest::ReadModel {
  explicit Session(const std::string &name, int reduce) : ReadModel(name, {{VRN_PARAM_REDUCE, reduce}}, true) {
    capture_results();
  }
  int run(int method) {
    out.text.clear();
    return method == 0 ? VRNlpopt(env, lp) : method == 1 ? VRNprimopt(env, lp) : VRNdualopt(env, lp);
  }
  std::vector<double> x() {
    std::vector<double> v(VRNgetnumcols(env, lp));
    VRNgetx(env, lp, v.data(), 0, static_cast<int>(v.size()) - 1);
    return v;
  }
  double obj() { return vtest::objective_value(env, lp); }
  // Empty when the stored solution is optimal for the problem as it is now.
  std::string optimality_fault() { return vtest::solution_fault(env, lp); }
  bool has_presolve_line() const { return out.text.find("Presolve eliminated") != std::string::npos; }
};

}  // namespace

TEST(PresolveKeep, SecondSolveReusesTheKeptPresolvedProblem) {
  for (const char *name : kModels) {
    for (int reduce : {1, 2}) {
      for (int method : {0, 1, 2}) {
        SCOPED_TRACE(std::string(name) + " reduce " + std::to_string(reduce) + " method " + std::to_string(method));
        Session s(name, reduce);
        ASSERT_NE(s.lp, nullptr);
        ASSERT_EQ(s.run(method), 0);
        ASSERT_EQ(VRNgetstat(s.env, s.lp), 1);
        EXPECT_TRUE(vtest::near_optimum(s.obj(), vtest::netlib_optimum(name))) << s.obj();
        EXPECT_EQ(opt_presolve_road_last_reused(), 0);
        if (!s.has_presolve_line()) continue;  // nothing reduced: nothing to keep
        ASSERT_NE(s.lp->presolve, nullptr) << "the presolve record was not kept";
        EXPECT_EQ(s.lp->presolve->keep_state, 1);
        const vrnlp *reduced = s.lp->presolve->reduced;
        const std::vector<double> x1 = s.x();
        const double z1 = s.obj();
        const int method1 = VRNgetmethod(s.env, s.lp);

        ASSERT_EQ(s.run(method), 0);
        EXPECT_EQ(opt_presolve_road_last_reused(), 1);
        EXPECT_FALSE(s.has_presolve_line()) << s.out.text;
        ASSERT_NE(s.lp->presolve, nullptr);
        EXPECT_EQ(s.lp->presolve->reduced, reduced);
        if (reduced) {
          EXPECT_EQ(opt_presolve_road_last_reduced_iterations(), 0);
        }
        EXPECT_EQ(VRNgetstat(s.env, s.lp), 1);
        EXPECT_EQ(VRNgetitcnt(s.env, s.lp), 0);
        // The same method reports the same objective; a dual run reports its
        // dual objective and a primal re-solve c'x, equal to rounding.
        if (VRNgetmethod(s.env, s.lp) == method1)
          EXPECT_EQ(s.obj(), z1);
        else
          EXPECT_NEAR(s.obj(), z1, 1e-12 * (1 + std::fabs(z1)));
        EXPECT_EQ(s.x(), x1);
        EXPECT_EQ(s.optimality_fault(), "");
      }
    }
  }
}

TEST(PresolveKeep, ModelOrParameterChangeDropsTheKeptRecord) {
  struct Change {
    const char *what;
    std::function<void(Session &)> apply;
  };
  const Change changes[] = {
      {"bound", [](Session &s) {
         // Column 0 gets an upper bound at half its optimal value (or 1).
         double v = s.x()[0];
         int j = 0;
         char t = 'U';
         double b = v > 0 ? v / 2 : 1.0;
         VRNchgbds(s.env, s.lp, 1, &j, &t, &b);
       }},
      {"cost", [](Session &s) {
         int j = 0;
         double c = 0;
         VRNgetobj(s.env, s.lp, &c, 0, 0);
         c = c * 2 + 1;
         VRNchgobj(s.env, s.lp, 1, &j, &c);
       }},
      {"rhs", [](Session &s) {
         int i = 0;
         double b = 0;
         VRNgetrhs(s.env, s.lp, &b, 0, 0);
         b = b == 0 ? 1 : b * 1.5;
         VRNchgrhs(s.env, s.lp, 1, &i, &b);
       }},
      {"start", [](Session &s) {
         // A start given through the API (here the problem's own basis) wins
         // over the kept presolved problem.
         std::vector<int> cstat(VRNgetnumcols(s.env, s.lp)), rstat(VRNgetnumrows(s.env, s.lp));
         VRNgetbase(s.env, s.lp, cstat.data(), rstat.data());
         VRNcopybase(s.env, s.lp, cstat.data(), rstat.data());
       }},
      {"aggfill", [](Session &s) { VRNsetlongparam(s.env, VRN_PARAM_AGGFILL, 3); }},
      {"prepass", [](Session &s) { VRNsetintparam(s.env, VRN_PARAM_PREPASS, 2); }},
      {"depind", [](Session &s) { VRNsetintparam(s.env, VRN_PARAM_DEPIND, 1); }},
      {"predual", [](Session &s) { VRNsetintparam(s.env, VRN_PARAM_PREDUAL, -1); }},
      {"reduce", [](Session &s) { VRNsetintparam(s.env, VRN_PARAM_REDUCE, 2); }},
  };
  for (const char *name : {"afiro", "adlittle", "share2b"}) {
    for (const Change &c : changes) {
      SCOPED_TRACE(std::string(name) + " " + c.what);
      Session s(name, 1);
      ASSERT_NE(s.lp, nullptr);
      ASSERT_EQ(s.run(1), 0);
      ASSERT_EQ(VRNgetstat(s.env, s.lp), 1);
      ASSERT_NE(s.lp->presolve, nullptr);
      c.apply(s);
      ASSERT_EQ(s.run(1), 0);
      EXPECT_EQ(opt_presolve_road_last_reused(), 0);
      const int stat = VRNgetstat(s.env, s.lp);
      if (std::string(c.what) == "bound" || std::string(c.what) == "rhs") {
        // The changed model may have lost its feasibility; an optimum is
        // checked when there is one.
        if (stat != 1) continue;
      } else {
        ASSERT_EQ(stat, 1);
      }
      EXPECT_EQ(s.optimality_fault(), "");
      if (std::string(c.what) != "bound" && std::string(c.what) != "rhs" && std::string(c.what) != "cost") {
        EXPECT_TRUE(vtest::near_optimum(s.obj(), vtest::netlib_optimum(name))) << s.obj();
      }
    }
  }
}

TEST(PresolveKeep, DefaultReductionsKeepNothingAfterAFinishedSolve) {
  for (const char *name : {"afiro", "adlittle"}) {
    SCOPED_TRACE(name);
    Session s(name, 3);
    ASSERT_NE(s.lp, nullptr);
    ASSERT_EQ(s.run(1), 0);
    ASSERT_EQ(VRNgetstat(s.env, s.lp), 1);
    EXPECT_EQ(s.lp->presolve, nullptr);
    ASSERT_EQ(s.run(1), 0);
    EXPECT_EQ(opt_presolve_road_last_reused(), 0);
    EXPECT_TRUE(vtest::near_optimum(s.obj(), vtest::netlib_optimum(name)));
  }
}

TEST(PresolveKeep, IterationLimitStopKeepsThePresolvedProblemForTheRestart) {
  for (const char *name : {"adlittle", "share2b", "blend"}) {
    SCOPED_TRACE(name);
    Session s(name, 3);
    ASSERT_NE(s.lp, nullptr);
    VRNsetlongparam(s.env, VRN_PARAM_ITLIM, 3);
    ASSERT_EQ(s.run(1), 0);
    ASSERT_EQ(VRNgetstat(s.env, s.lp), VRN_STAT_ABORT_IT_LIM);
    ASSERT_NE(s.lp->presolve, nullptr) << "the stopped presolved problem was dropped";
    EXPECT_TRUE(lp_has_restart_data(s.lp));
    VRNsetlongparam(s.env, VRN_PARAM_ITLIM, 9223372036800000000LL);
    ASSERT_EQ(s.run(1), 0);
    EXPECT_EQ(opt_presolve_road_last_reused(), 1);
    ASSERT_EQ(VRNgetstat(s.env, s.lp), 1);
    EXPECT_TRUE(vtest::near_optimum(s.obj(), vtest::netlib_optimum(name))) << s.obj();
    EXPECT_EQ(s.optimality_fault(), "");
    // Finished under the default reductions: nothing kept any more.
    EXPECT_EQ(s.lp->presolve, nullptr);
  }
}

TEST(PresolveKeep, MatchTestComparesEverySettingAndTheMethod) {
  Session s("adlittle", 1);
  ASSERT_NE(s.lp, nullptr);
  ASSERT_EQ(s.run(1), 0);
  ASSERT_NE(s.lp->presolve, nullptr);
  Environment *env = reinterpret_cast<Environment *>(s.env);
  EXPECT_TRUE(lp_presolve_matches_params(env, s.lp, 1));
  EXPECT_TRUE(lp_presolve_matches_params(env, s.lp, 2100000000));
  EXPECT_FALSE(lp_presolve_matches_params(env, s.lp, 2));
  struct Setting {
    const char *name;
    std::function<void()> change, undo;
  };
  LpParams *P = env->lp_params;
  const Setting settings[] = {
      {"preind", [&] { P->preind = 0; }, [&] { P->preind = 1; }},
      {"prelinear", [&] { P->prelinear ^= 1; }, [&] { P->prelinear ^= 1; }},
      {"aggind", [&] { P->aggind += 1; }, [&] { P->aggind -= 1; }},
      {"optimality target", [&] { P->optimalitytarget += 1; }, [&] { P->optimalitytarget -= 1; }},
      {"1125", [&] { P->forbid_nonconvex ^= 1; }, [&] { P->forbid_nonconvex ^= 1; }},
      {"3031", [&] { env->bar_params->block_pivot_shift += 1e-300; }, [&] { env->bar_params->block_pivot_shift = 0; }},
      {"1126", [&] { env->qp_params->qp_reformulation += 1; }, [&] { env->qp_params->qp_reformulation -= 1; }},
      {"qtolinind", [&] { env->qp_params->qtolinind += 1; }, [&] { env->qp_params->qtolinind -= 1; }},
  };
  for (const Setting &t : settings) {
    SCOPED_TRACE(t.name);
    t.change();
    EXPECT_FALSE(lp_presolve_matches_params(env, s.lp, 2100000000));
    t.undo();
    EXPECT_TRUE(lp_presolve_matches_params(env, s.lp, 2100000000));
  }
}

TEST(PresolveKeep, PresolvedProblemWriterUsesOnlyAMatchingKeptRecord) {
  Session s("adlittle", 1);
  ASSERT_NE(s.lp, nullptr);
  ASSERT_EQ(s.run(1), 0);
  ASSERT_NE(s.lp->presolve, nullptr);
  const vrnlp *kept = s.lp->presolve->reduced;
  ASSERT_NE(kept, nullptr);
  const std::string file = ::testing::TempDir() + "kept_adlittle.sav";
  double off = 0;
  // Matching: the kept presolved problem is written and stays.
  int st = VRNpreslvwrite(s.env, s.lp, file.c_str(), &off);
  ASSERT_EQ(st, 0);
  ASSERT_NE(s.lp->presolve, nullptr);
  EXPECT_EQ(s.lp->presolve->reduced, kept);
  // Another pass limit: the kept record is stale, presolve runs afresh for
  // the writer and leaves no record behind.
  VRNsetintparam(s.env, VRN_PARAM_PREPASS, 1);
  st = VRNpreslvwrite(s.env, s.lp, file.c_str(), &off);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(s.lp->presolve, nullptr);
  std::remove(file.c_str());
  // The problem still solves to its optimum afterwards.
  ASSERT_EQ(s.run(1), 0);
  EXPECT_TRUE(vtest::near_optimum(s.obj(), vtest::netlib_optimum("adlittle"))) << s.obj();
}

TEST(PresolveKeep, AKeptStartLetsAnotherMethodReuseTheRecord) {
  // After a solve both the problem and its presolved problem hold a basis:
  // the record matches any method, and the dual simplex restarts the
  // presolved problem the primal simplex solved.
  for (const char *name : {"afiro", "adlittle", "share2b"}) {
    SCOPED_TRACE(name);
    Session s(name, 1);
    ASSERT_NE(s.lp, nullptr);
    ASSERT_EQ(s.run(1), 0);
    ASSERT_NE(s.lp->presolve, nullptr);
    EXPECT_EQ(s.lp->presolve->method, 1);
    ASSERT_EQ(s.run(2), 0);
    EXPECT_EQ(opt_presolve_road_last_reused(), 1);
    EXPECT_EQ(VRNgetstat(s.env, s.lp), 1);
    EXPECT_EQ(VRNgetitcnt(s.env, s.lp), 0);
    EXPECT_TRUE(vtest::near_optimum(s.obj(), vtest::netlib_optimum(name))) << s.obj();
    EXPECT_EQ(s.optimality_fault(), "");
  }
}
