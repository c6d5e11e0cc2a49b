// MIPLIB models with the heuristics before presolve and before the root LP:
// every offered point holds on the problem it was offered for (and on the
// model as read when offered there), none beats the known optimum, and
// stein27, stein45 and fast0507 hold an incumbent before the root LP (a node
// limit of 0 leaves only the root).  Every model of optima.tsv is read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "../mip/mipcheck.h"
#include "offerlog.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using heurtest::L;
using heurtest::Offer;
using heurtest::OfferLog;

// MIPLIB models: every offered point holds on the problem it was offered for
// and none beats the known optimum; stein27, stein45 and fast0507 hold an
// incumbent before the root LP (a node limit of 0 leaves only the root).
TEST(HeurTrivialSolutionsMiplib, OfferedPointsHoldAndNoneBeatsTheOptimum) {
  for (const vtest::KnownOptimum &known : vtest::known_optima("miplib3")) {
    const char *name = known.name.c_str();
    SCOPED_TRACE(name);
    // The root only, without its cut loop and within a few seconds: the
    // points of interest come before the root LP.  One thread keeps the run
    // repeatable and each model's log comparable from run to run.
    miptest::MiplibModel mm(name, [](VRNENVptr e) {
      VRNsetlongparam(e, VRN_PARAM_NODELIM, 0);
      VRNsetlongparam(e, VRN_PARAM_CUTPASS, -1);
      VRNsetdblparam(e, VRN_PARAM_TILIM, 5);
      VRNsetintparam(e, VRN_PARAM_THREADS, 1);
    });
    ASSERT_EQ(mm.read, 0);
    double optimum = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
    const double sense = VRNgetobjsen(mm.env, mm.lp);
    OfferLog log;
    ASSERT_EQ(VRNmipopt(mm.env, mm.lp), 0);
    bool before_root = false;
    for (const Offer &o : log.offers) {
      EXPECT_TRUE(o.holds) << "source " << o.source;
      EXPECT_NEAR(o.recomputed, o.objective, 1e-6 * std::max(1.0, std::fabs(o.objective)));
      EXPECT_GE(sense * o.objective, sense * optimum - 1e-6 * std::max(1.0, std::fabs(optimum)));
      if (o.problem == L(mm.lp)) {
        const miptest::IncumbentCheck check = miptest::check_incumbent(mm.env, mm.lp, o.x, 1e-5);
        EXPECT_TRUE(check.feasible) << check.why;
        EXPECT_NEAR(check.objective, o.objective, 1e-6 * std::max(1.0, std::fabs(o.objective)));
      }
      before_root |= o.accepted != 0;
    }
    std::string seen;
    for (const Offer &o : log.offers) seen += " " + std::to_string(o.source) + (o.accepted ? "*" : "");
    std::printf("%s: offers by source (* accepted):%s\n", name, seen.c_str());
    const std::string n(name);
    if (n == "stein27" || n == "stein45" || n == "fast0507") {
      EXPECT_TRUE(before_root);
    }
  }
}

}  // namespace
