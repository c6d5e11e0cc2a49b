// MIPLIB models with the heuristics before presolve and before the root LP:
// every offered point holds on the problem it was offered for (and on the
// model as read when offered there), none beats the known optimum, and
// stein27, stein45 and fast0507 hold an incumbent before the root LP (a node
// limit of 0 leaves only the root).  Every model of optima.tsv is read.  On
// the set-partitioning models air03, air04 and air05 the rapid clique job and
// the three partition jobs run on the model as read.  Runs at 1, 2 and 4
// threads and a second solve repeat their offers; a time limit inside the root
// preparation is a status; auxiliary root threads keep the optima.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "mip_check.h"
#include "offerlog.h"
#include "mip/heur/before_lp.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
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
    // The root only, without its cut loop and within a few thousand ticks: the
    // points of interest come before the root LP.  One thread keeps the run
    // repeatable and each model's log comparable from run to run.
    miptest::MiplibModel mm(name, [](VRNENVptr e) {
      VRNsetlongparam(e, VRN_PARAM_NODELIM, 0);
      VRNsetlongparam(e, VRN_PARAM_CUTPASS, -1);
      VRNsetdblparam(e, VRN_PARAM_DETTILIM, 5000);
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

// The rapid clique job (11) and the partition jobs (15, 16, 17) on the model
// as read, each on its own copy: each runs (charges more work than the model
// has entries) and returns 0 (the rapid job never calls
// these feasible models infeasible, 103, though their cliques come from
// equality rows and the table holds derived ones), every point offered holds
// on the model and none beats its optimum.
TEST(HeurBeforeLpJobsMiplib, PartitionAndRapidJobsOnAirModels) {
  for (const char *name : {"air03", "air04", "air05"}) {
    SCOPED_TRACE(name);
    double optimum = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
    for (int id : {11, 15, 16, 17}) {
      SCOPED_TRACE(id);
      miptest::MiplibModel mm(name, [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_THREADS, 1); });
      ASSERT_EQ(mm.read, 0);
      Environment *e = heurtest::E(mm.env);
      vrnlp *p = L(mm.lp);
      MipObject *mip = heurtest::prepare_mip(e, p, false);
      OfferLog log;
      double value = 0;
      const uint64_t before = env_counter(e)->count;
      ASSERT_EQ(heur_beforelp_run_job(e, p, p, mip, id, &value, nullptr), 0);
      // The job went past its shape tests: it charged more work than the
      // model has matrix entries.
      EXPECT_GT(env_counter(e)->count - before, static_cast<uint64_t>(VRNgetnumnz(mm.env, mm.lp)));
      for (const Offer &o : log.offers) {
        EXPECT_TRUE(o.holds) << "source " << o.source;
        const miptest::IncumbentCheck check = miptest::check_incumbent(mm.env, mm.lp, o.x, 1e-5);
        EXPECT_TRUE(check.feasible) << check.why;
        EXPECT_GE(o.objective, optimum - 1e-6 * std::fabs(optimum));
      }
      if (mip_incumbent_exists(mip->incumbent, nullptr)) {
        EXPECT_GE(mip_incumbent_objective(mip->incumbent), optimum - 1e-6 * std::fabs(optimum));
      }
    }
  }
}

// Root-only solves of models whose first incumbents come from the trivial
// points and the walk, deterministic at 1, 2 and 4 threads, and a second
// solve in the same environment on the model read again: every run offers the
// same points (source, value and ticks from the start of the solve), and the
// parameters after each solve are those before it.
TEST(HeurTrivialSolutionsMiplib, RunsRepeatTheirOffers) {
  for (const char *name : {"stein27", "p0282", "mas74", "fast0507"}) {
    SCOPED_TRACE(name);
    std::vector<std::vector<std::tuple<int, double, double>>> runs;
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE(threads);
      miptest::MiplibModel mm(name, [threads](VRNENVptr e) {
        VRNsetlongparam(e, VRN_PARAM_NODELIM, 0);
        VRNsetlongparam(e, VRN_PARAM_CUTPASS, -1);
        VRNsetintparam(e, VRN_PARAM_THREADS, threads);
        VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
      });
      ASSERT_EQ(mm.read, 0);
      for (int again = 0; again < (threads == 1 ? 2 : 1); ++again) {
        if (again) {
          // The model read again into a new problem of the same environment.
          int st = 0;
          VRNfreeprob(mm.env, &mm.lp);
          mm.lp = VRNcreateprob(mm.env, &st, name);
          ASSERT_EQ(VRNreadcopyprob(mm.env, mm.lp, vtest::shared_model(std::string("miplib3/") + name + ".mps.gz").c_str(),
                                    nullptr),
                    0);
        }
        // Ticks from the start of the solve: the environment's counter
        // goes on from one solve to the next.
        const double start = clk_ticks_from_units(env_counter(heurtest::E(mm.env))->count);
        OfferLog log;
        // The parameters after the solve are those before it.
        vtest::TempDir dir;
        ASSERT_EQ(VRNwriteparam(mm.env, dir.file("before.prm").c_str()), 0);
        ASSERT_EQ(VRNmipopt(mm.env, mm.lp), 0);
        ASSERT_EQ(VRNwriteparam(mm.env, dir.file("after.prm").c_str()), 0);
        EXPECT_EQ(vtest::slurp(dir.file("after.prm")), vtest::slurp(dir.file("before.prm")));
        std::vector<std::tuple<int, double, double>> offers;
        for (const Offer &o : log.offers) {
          offers.emplace_back(o.source, o.objective, o.ticks - start);
        }
        ASSERT_FALSE(offers.empty());
        runs.push_back(offers);
      }
    }
    for (size_t k = 1; k < runs.size(); ++k) EXPECT_EQ(runs[0], runs[k]) << "run " << k;
  }
}

// The "Presolve time = %f sec. (%f ticks)" line of the log, read as printed.
struct PresolveTicks {
  std::string pending;
  double ticks = -1;
  void line(const std::string &l) {
    double sec = 0, t = 0;
    if (std::sscanf(l.c_str(), "Presolve time = %lf sec. (%lf ticks)", &sec, &t) == 2) ticks = t;
  }
};

// A deterministic time limit that falls after presolve, inside the root
// preparation (probing takes about 200 ticks on air04 at one thread), ends
// the solve normally with the limit's status: 131 with the trivial point as
// incumbent, never a failed optimization.
TEST(HeurBeforeLpMiplib, TimeLimitInTheRootPreparationIsAStatus) {
  double presolved = -1;
  {
    miptest::MiplibModel mm("air04", [](VRNENVptr e) {
      VRNsetintparam(e, VRN_PARAM_THREADS, 1);
      VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
      // The root without its cut loop: only the presolve's ticks are read.
      VRNsetlongparam(e, VRN_PARAM_NODELIM, 0);
      VRNsetlongparam(e, VRN_PARAM_CUTPASS, -1);
    });
    ASSERT_EQ(mm.read, 0);
    PresolveTicks log;
    VRNCHANNELptr results = nullptr, warning = nullptr, error = nullptr, other = nullptr;
    ASSERT_EQ(VRNgetchannels(mm.env, &results, &warning, &error, &other), 0);
    ASSERT_EQ(VRNaddfuncdest(mm.env, results, &log, miptest::log_lines<PresolveTicks>), 0);
    ASSERT_EQ(VRNmipopt(mm.env, mm.lp), 0);
    VRNdelfuncdest(mm.env, results, &log, miptest::log_lines<PresolveTicks>);
    presolved = log.ticks;
  }
  ASSERT_GT(presolved, 0);
  for (double after : {10.0, 50.0, 120.0}) {
    SCOPED_TRACE(after);
    miptest::MiplibModel mm("air04", [&](VRNENVptr e) {
      VRNsetintparam(e, VRN_PARAM_THREADS, 1);
      VRNsetdblparam(e, VRN_PARAM_DETTILIM, presolved + after);
    });
    ASSERT_EQ(mm.read, 0);
    ASSERT_EQ(VRNmipopt(mm.env, mm.lp), 0);
    EXPECT_EQ(VRNgetstat(mm.env, mm.lp), 131);
    const std::vector<double> x = miptest::incumbent_x(mm.env, mm.lp);
    const miptest::IncumbentCheck check = miptest::check_incumbent(mm.env, mm.lp, x, 1e-5);
    EXPECT_TRUE(check.feasible) << check.why;
  }
}

// Models of the cut separators keep their optima with one and with four
// auxiliary root threads for the race before the root LP.
TEST(HeurBeforeLpMiplib, AuxiliaryRootThreadsKeepTheOptima) {
  for (const char *name : {"p0033", "p0282", "misc03", "stein27", "vpm1", "gt2", "fixnet6", "bell5"}) {
    for (int aux : {1, 4}) {
      SCOPED_TRACE(std::string(name) + " aux " + std::to_string(aux));
      miptest::MiplibModel mm(name, [aux](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_AUXROOTTHREADS, aux); });
      miptest::expect_known_optimum(mm, name);
    }
  }
}

}  // namespace
