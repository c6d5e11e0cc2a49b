// The heuristics on MIPLIB 3 models: every point a heuristic offers and the
// incumbent holder accepts is checked by the test on the model as read
// (bounds, integrality 1e-5, rows 1e-6 scaled, the reported objective) and is
// never better than the known optimum of optima.tsv; at default settings and
// with each heuristic id alone at the root.  The node LP is back in its state
// after every heuristic (the restore check of the heuristics), a second solve
// in the same environment repeats the first, and the parameters are the same
// after a solve as before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "mip/heur/common.h"
#include "mip/heur/local_search.h"
#include "runtime/message.h"
#include "runtime/par.h"
#include "busy_thread.h"
#include "heurtest.h"
#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using heurtest::Offer;
using heurtest::Recording;

// Every offer holds on the model as read and is no better than the optimum.
void expect_offers_hold(miptest::MiplibModel &m, const std::string &name, const std::vector<Offer> &offers) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
  const double sense = VRNgetobjsen(m.env, m.lp);
  const double scale = std::max(1.0, std::fabs(optimum));
  for (const Offer &o : offers) {
    const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, o.x, 1e-5, 1e-6);
    EXPECT_TRUE(c.feasible) << name << " source " << o.source << ": " << c.why << " (" << o.x.size() << " values, " << VRNgetnumcols(m.env, m.lp) << " columns)";
    if (!c.feasible) continue;
    EXPECT_NEAR(c.objective, o.objective, 1e-6 * std::max(1.0, std::fabs(o.objective)))
        << name << " source " << o.source;
    EXPECT_GE(sense * c.objective, sense * optimum - 1e-6 * scale) << name << " source " << o.source;
  }
}

struct Model : miptest::MiplibModel {
  explicit Model(const std::string &name, long long heurfreq = 0)
      : miptest::MiplibModel(name, [heurfreq](VRNENVptr e) {
          VRNsetintparam(e, VRN_PARAM_THREADS, 1);
          VRNsetlongparam(e, VRN_PARAM_HEURFREQ, heurfreq);
          VRNsetdblparam(e, VRN_PARAM_DETTILIM, 20000);
        }) {}
};

const char *const kRootModels[] = {"p0033", "p0282", "misc03", "vpm1", "gesa2_o", "bell5", "fixnet6", "stein27"};

// --- default settings -------------------------------------------------------------

class DefaultHeuristics : public ::testing::TestWithParam<std::string> {};

TEST_P(DefaultHeuristics, EveryAcceptedOfferHoldsOnTheModel) {
  const std::string name = GetParam();
  Model m(name);
  ASSERT_EQ(m.read, 0);
  Recording rec(m.lp);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(heur_restore_failures(), 0) << name;
  expect_offers_hold(m, name, rec.log.offers);
}

std::string model_name(const ::testing::TestParamInfo<std::string> &i) { return i.param; }

// mas76 and noswot take about twenty seconds each: their rows run by hand.
INSTANTIATE_TEST_SUITE_P(Miplib, DefaultHeuristics,
                         ::testing::Values("p0033", "p0282", "misc03", "vpm1", "gesa2_o", "bell5", "fixnet6",
                                           "stein27", "air03", "dsbmip", "enigma", "gt2", "khb05250", "blend2", "gen",
                                           "bell3a", "p2756", "rgn", "qnet1_o"),
                         model_name);
INSTANTIATE_TEST_SUITE_P(Long, DefaultHeuristics, ::testing::Values("mas76", "noswot"), model_name);

// --- each id alone at the root ------------------------------------------------------

struct RootCase {
  std::string model;
  int id;
};

// Local branching (29) on gesa2_o takes over ten seconds: that row runs by
// hand (the other models run it in seconds).
bool slow_root_case(const RootCase &c) { return c.model == "gesa2_o" && c.id == 29; }

std::vector<RootCase> root_cases(bool slow) {
  std::vector<RootCase> v;
  for (const char *m : kRootModels)
    for (int id : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 28, 29, 33, 34, 35, 37, HEUR_SOURCE_IMPACT_DIVE})
      if (slow_root_case({m, id}) == slow) v.push_back({m, id});
  return v;
}

class HeuristicAlone : public ::testing::TestWithParam<RootCase> {};

TEST_P(HeuristicAlone, OffersHoldAndTheNodeLpComesBack) {
  const RootCase &c = GetParam();
  Model m(c.model, 1);
  ASSERT_EQ(m.read, 0);
  VRNsetlongparam(m.env, VRN_PARAM_NODELIM, 1);
  // Neither the trivial points before presolve nor the jobs before the root
  // LP: they are sources of their own.
  ASSERT_EQ(VRNsetintparam(m.env, 2148, 0), 0);
  ASSERT_EQ(VRNsetintparam(m.env, 2149, -1), 0);
  // The pump only runs when switched on.
  if (c.id == 10) VRNsetintparam(m.env, VRN_PARAM_FPHEUR, 1);
  // Local branching needs an incumbent: the node sub-MIP runs first.
  const int first = c.id == 29 ? 28 : 0;
  Recording rec(m.lp, c.id, first);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(heur_restore_failures(), 0);
  // Source 0: an integral node LP of the search itself.
  for (const Offer &o : rec.log.offers) EXPECT_TRUE(o.source == c.id || o.source == first || o.source == 0) << o.source;
  expect_offers_hold(m, c.model, rec.log.offers);
}

std::string root_case_name(const ::testing::TestParamInfo<RootCase> &i) {
  return i.param.model + "_id" + std::to_string(i.param.id);
}

INSTANTIATE_TEST_SUITE_P(Root, HeuristicAlone, ::testing::ValuesIn(root_cases(false)), root_case_name);
INSTANTIATE_TEST_SUITE_P(Long, HeuristicAlone, ::testing::ValuesIn(root_cases(true)), root_case_name);

// The two zero-objective sub-MIPs of the root run at the root node too: the
// dispatcher stores the node LP around them, so the integral-fixing sub-MIP
// (37: the LP's integral columns fixed) and the split feasibility sub-MIP (35:
// the rows of the objective's columns left out, then those columns solved
// around the point) complete their points on the node LP.  Each alone at the
// root finds an incumbent on a model where its gates hold (they returned at
// once whenever a node was given, so they never ran in a search).
TEST(HeuristicAlone, ZeroObjectiveSubmipsFindAnIncumbentAtTheRootNode) {
  struct Case {
    const char *model;
    int id;
  };
  for (const Case c : {Case{"gesa2_o", 37}, Case{"fixnet6", 37}, Case{"rgn", 37}, Case{"vpm1", 35}, Case{"gesa3", 35},
                       Case{"rgn", 35}}) {
    SCOPED_TRACE(std::string(c.model) + " id " + std::to_string(c.id));
    Model m(c.model, 1);
    ASSERT_EQ(m.read, 0);
    VRNsetlongparam(m.env, VRN_PARAM_NODELIM, 1);
    ASSERT_EQ(VRNsetintparam(m.env, 2148, 0), 0);
    ASSERT_EQ(VRNsetintparam(m.env, 2149, -1), 0);
    Recording rec(m.lp, c.id);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(heur_restore_failures(), 0);
    int own = 0;
    for (const Offer &o : rec.log.offers) own += o.source == c.id;
    EXPECT_GE(own, 1);
    expect_offers_hold(m, c.model, rec.log.offers);
  }
}

// noswot without presolve: the dives' LP solves scale the node LP anew, and
// the node LP must come back in the new scaling (restoring the stored values
// of the old one gave node LPs whose optima violate the model's rows).
TEST(HeuristicRestore, ANodeLpScaledAnewByAHeuristicSolveComesBackRight) {
  for (int id : {3, 7}) {
    Model m("noswot");
    ASSERT_EQ(m.read, 0);
    VRNsetintparam(m.env, VRN_PARAM_PREIND, 0);
    VRNsetdblparam(m.env, VRN_PARAM_DETTILIM, 5000);
    Recording rec(m.lp, id);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(heur_restore_failures(), 0) << id;
    EXPECT_FALSE(rec.log.offers.empty()) << id;
    expect_offers_hold(m, "noswot", rec.log.offers);
  }
}

// --- repetition and parameters ------------------------------------------------------

struct SolveRun {
  std::vector<Offer> offers;
  long long nodes;
  double objective;
};

SolveRun solve_once(VRNENVptr env, VRNLPptr lp) {
  Recording rec(lp);
  SolveRun r{};
  EXPECT_EQ(VRNmipopt(env, lp), 0);
  r.offers = rec.log.offers;
  r.nodes = VRNgetnodecnt(env, lp);
  VRNgetobjval(env, lp, &r.objective);
  return r;
}

// The model read a second time into the same environment and solved again.
TEST(HeuristicRuns, ASecondSolveInTheSameEnvironmentRepeatsTheFirst) {
  for (const char *name : {"p0033", "misc03", "bell5", "fixnet6"}) {
    Model m(name);
    ASSERT_EQ(m.read, 0);
    const SolveRun a = solve_once(m.env, m.lp);
    int st = 0;
    VRNLPptr again = VRNcreateprob(m.env, &st, name);
    ASSERT_EQ(VRNreadcopyprob(m.env, again, vtest::shared_model(std::string("miplib3/") + name + ".mps.gz").c_str(),
                              nullptr),
              0);
    const SolveRun b = solve_once(m.env, again);
    VRNfreeprob(m.env, &again);
    EXPECT_FALSE(a.offers.empty()) << name;
    EXPECT_EQ(a.nodes, b.nodes) << name;
    EXPECT_EQ(a.objective, b.objective) << name;
    ASSERT_EQ(a.offers.size(), b.offers.size()) << name;
    for (size_t k = 0; k < a.offers.size(); ++k) {
      EXPECT_EQ(a.offers[k].source, b.offers[k].source) << name << " offer " << k;
      EXPECT_EQ(a.offers[k].objective, b.offers[k].objective) << name << " offer " << k;
    }
  }
}

TEST(HeuristicRuns, ParametersAfterASolveEqualThoseBefore) {
  // Parameters the heuristics change for a while (local search mode, sub-MIP
  // settings, pool capacity, screen output, node limit, cutoffs).
  const int ints[] = {2185, VRN_PARAM_SCRIND, VRN_PARAM_ADVIND, VRN_PARAM_PREIND, VRN_PARAM_MIPEMPHASIS,
                      VRN_PARAM_SOLNPOOLCAPACITY, 2076, 2077, 2014};
  const int longs[] = {VRN_PARAM_NODELIM, VRN_PARAM_RINSHEUR, 2074, 2116, VRN_PARAM_INTSOLLIM};
  const int doubles[] = {VRN_PARAM_CUTUP, VRN_PARAM_CUTLO, VRN_PARAM_POLISHTIME};
  for (const char *name : {"p0033", "stein27", "misc03"}) {
    Model m(name);
    ASSERT_EQ(m.read, 0);
    VRNsetintparam(m.env, VRN_PARAM_FPHEUR, 1);
    VRNsetintparam(m.env, 2182, 15);
    std::vector<int> iv;
    std::vector<long long> lv;
    std::vector<double> dv;
    for (int p : ints) {
      int v = 0;
      VRNgetintparam(m.env, p, &v);
      iv.push_back(v);
    }
    for (int p : longs) {
      long long v = 0;
      VRNgetlongparam(m.env, p, &v);
      lv.push_back(v);
    }
    for (int p : doubles) {
      double v = 0;
      VRNgetdblparam(m.env, p, &v);
      dv.push_back(v);
    }
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    for (size_t k = 0; k < iv.size(); ++k) {
      int v = 0;
      VRNgetintparam(m.env, ints[k], &v);
      EXPECT_EQ(v, iv[k]) << name << " parameter " << ints[k];
    }
    for (size_t k = 0; k < lv.size(); ++k) {
      long long v = 0;
      VRNgetlongparam(m.env, longs[k], &v);
      EXPECT_EQ(v, lv[k]) << name << " parameter " << longs[k];
    }
    for (size_t k = 0; k < dv.size(); ++k) {
      double v = 0;
      VRNgetdblparam(m.env, doubles[k], &v);
      EXPECT_EQ(v, dv[k]) << name << " parameter " << doubles[k];
    }
  }
}

// VRN_PARAM_INTSOLLIM 1 ends the search with 104 after its first incumbent.
TEST(HeuristicRuns, SolutionLimitOneStopsAtTheFirstIncumbent) {
  for (const char *name : {"p0033", "misc03", "stein27"}) {
    Model m(name);
    ASSERT_EQ(m.read, 0);
    VRNsetlongparam(m.env, VRN_PARAM_INTSOLLIM, 1);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 104) << name;
    const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), 1e-5);
    EXPECT_TRUE(c.feasible) << name << ": " << c.why;
  }
}

// --- the sub-MIP schedule ----------------------------------------------------------

// On these models the root finds an incumbent and the sub-MIP schedule that
// follows the root heuristics runs an agreement neighbourhood around it (ids
// 19 to 22), which improves it: a point of theirs is accepted.  With
// VRN_PARAM_HEURFREQ -1 the schedule runs nothing automatic: no point of those
// ids.  Every accepted point holds on the model, and the search ends at the
// known optimum.
TEST(SubmipSchedule, AgreementNeighbourhoodsImproveTheRootIncumbent) {
  struct Case {
    const char *model;
    long long heurfreq;
    bool from_schedule;
  };
  for (const Case c : {Case{"qnet1_o", 0, true}, Case{"fixnet6", 0, true}, Case{"gesa2_o", 0, true},
                       Case{"qnet1_o", -1, false}}) {
    SCOPED_TRACE(testing::Message() << c.model << " heurfreq " << c.heurfreq);
    Model m(c.model, c.heurfreq);
    ASSERT_EQ(m.read, 0);
    Recording rec(m.lp);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    int from_schedule = 0;
    for (const Offer &o : rec.log.offers) from_schedule += o.source >= 19 && o.source <= 22;
    if (c.from_schedule) EXPECT_GE(from_schedule, 1);
    else EXPECT_EQ(from_schedule, 0);
    expect_offers_hold(m, c.model, rec.log.offers);
    const int status = VRNgetstat(m.env, m.lp);
    EXPECT_TRUE(status == 101 || status == 102) << status;
    double optimum = 0, z = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, optimum, 1e-4 * std::max(1.0, std::fabs(optimum)));
    const miptest::IncumbentCheck check =
        miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), 1e-5);
    EXPECT_TRUE(check.feasible) << check.why;
  }
}

// --- the threaded local-search optimizer ------------------------------------------

struct LsRun {
  int status = 0;
  int mip_status = 0;
  std::vector<double> objectives;
};

LsRun run_local_search(const std::string &name, int threads) {
  Model m(name);
  LsRun r;
  EXPECT_EQ(m.read, 0);
  VRNsetintparam(m.env, VRN_PARAM_THREADS, threads);
  VRNsetintparam(m.env, VRN_PARAM_PARALLELMODE, 1);
  Recording rec(m.lp);
  r.status = opt_localsearch_internal(reinterpret_cast<Environment *>(m.env), m.lp, nullptr);
  r.mip_status = VRNgetstat(m.env, m.lp);
  for (const auto &o : rec.log.offers) r.objectives.push_back(o.objective);
  expect_offers_hold(m, name, rec.log.offers);
  return r;
}

class LocalSearchOptimizer : public ::testing::TestWithParam<std::string> {};

TEST_P(LocalSearchOptimizer, FindsCheckedSolutionsAndRepeatsAtEachThreadCount) {
  const std::string &name = GetParam();
  for (int threads : {1, 2, 4}) {
    const LsRun a = run_local_search(name, threads);
    const LsRun b = run_local_search(name, threads);
    EXPECT_EQ(a.status, 0) << name << " threads " << threads;
    EXPECT_TRUE(a.mip_status == 113 || a.mip_status == 104 || a.mip_status == 131) << a.mip_status;
    EXPECT_EQ(a.objectives, b.objectives) << name << " threads " << threads;
    EXPECT_FALSE(a.objectives.empty()) << name << " threads " << threads;
  }
}

// stein27 takes about seven seconds: its row runs by hand.
INSTANTIATE_TEST_SUITE_P(Miplib, LocalSearchOptimizer, ::testing::Values("p0033"), model_name);
INSTANTIATE_TEST_SUITE_P(Long, LocalSearchOptimizer, ::testing::Values("stein27"), model_name);

// The local search called inside a deterministic thread team of `team`
// threads while another task of the team holds `held` of them.
struct TeamLsRun {
  Model *m = nullptr;
  int held = 0;
  bool held_started = true;
  int status = -1;
  int mip_status = -1;
  uint64_t units = 0;
  std::vector<double> objectives;
  std::vector<std::vector<double>> points;
  std::string threads_line;
};

int team_ls_body(Environment *env, OptimizerJob *job) {
  auto *r = static_cast<TeamLsRun *>(job->data);
  std::optional<miptest::BusyTeamThread> busy;
  if (r->held > 0 && !busy.emplace(env, r->held).started()) r->held_started = false;
  // Without threads held, a child environment of the caller still exists as
  // the holding task's does: the number of the caller's children shows in
  // the work of creating the search's own.
  int cst = 0;
  Environment *extra = r->held == 0 ? env_create_child(env, 1, &cst) : nullptr;
  const uint64_t before = thr_count_load(env_counter(env));
  // The run-limit frame a call of the optimizer inside a running one opens.
  r->status = env_push_limits(env);
  if (r->status == 0) {
    r->status = heur_ls_optimize(env, reinterpret_cast<vrnlp *>(r->m->lp));
    env_pop_limits(env);
  }
  r->units = thr_count_load(env_counter(env)) - before;
  r->mip_status = VRNgetstat(r->m->env, r->m->lp);
  if (extra) env_free_child(env, &extra);
  return 0;
}

TeamLsRun local_search_in_team(const std::string &name, int team, int held) {
  Model m(name);
  EXPECT_EQ(m.read, 0);
  VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 1);
  VRNsetintparam(m.env, VRN_PARAM_THREADS, team);
  VRNsetintparam(m.env, VRN_PARAM_PARALLELMODE, 1);
  // A work limit ends the search part way: where it stops repeats too.
  VRNsetdblparam(m.env, VRN_PARAM_DETTILIM, 100);
  vtest::Sink sink;
  Environment *env = reinterpret_cast<Environment *>(m.env);
  EXPECT_EQ(msg_add_func_dest(env, env->channel_ptr[2], &sink, &vtest::Sink::put), 0);
  TeamLsRun r;
  r.m = &m;
  r.held = held;
  {
    Recording rec(m.lp);
    OptimizerJob job{nullptr, 0, &r};
    EXPECT_EQ(thr_run_on_new_team(env, &job, team_ls_body, team, 1), 0);
    for (const auto &o : rec.log.offers) {
      r.objectives.push_back(o.objective);
      r.points.push_back(o.x);
    }
    expect_offers_hold(m, name, rec.log.offers);
  }
  msg_del_func_dest(env, env->channel_ptr[2], &sink, &vtest::Sink::put);
  for (const std::string &line : sink.lines)
    if (line.rfind("LS: Starting local search on ", 0) == 0) r.threads_line = line;
  r.m = nullptr;
  return r;
}

// Inside a deterministic team the local search runs on as many threads as the
// team has, whatever other tasks of the team hold at that moment: the same
// incumbents, in the same order, at the same work, whether every other thread
// is free, one is held or all are.
TEST(LocalSearchInATeam, RepeatsWhateverTheTeamHolds) {
  const int team = 4;
  const TeamLsRun free_team = local_search_in_team("p0033", team, 0);
  ASSERT_EQ(free_team.status, 0);
  EXPECT_EQ(free_team.mip_status, 131);
  EXPECT_FALSE(free_team.objectives.empty());
  EXPECT_NE(free_team.threads_line.find("on 4 threads"), std::string::npos) << free_team.threads_line;
  EXPECT_GT(free_team.units, 0u);
  for (int held : {1, team - 1}) {
    SCOPED_TRACE(std::to_string(held) + " threads held");
    const TeamLsRun r = local_search_in_team("p0033", team, held);
    EXPECT_TRUE(r.held_started);
    EXPECT_EQ(r.status, free_team.status);
    EXPECT_EQ(r.mip_status, free_team.mip_status);
    EXPECT_EQ(r.threads_line, free_team.threads_line);
    EXPECT_EQ(r.objectives, free_team.objectives);
    EXPECT_EQ(r.points, free_team.points);
    EXPECT_EQ(r.units, free_team.units);
  }
}

// The incumbent lines of the heuristics at display 3, with the value the
// holder stored; the pump's progress line format when it runs long enough.
TEST(HeuristicLines, FoundIncumbentLinesAtDisplayThree) {
  Model m("p0282");
  ASSERT_EQ(m.read, 0);
  VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 3);
  vtest::Sink sink;
  Environment *env = reinterpret_cast<Environment *>(m.env);
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[2], &sink, &vtest::Sink::put), 0);
  Recording rec(m.lp);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  int found_lines = 0;
  for (const std::string &line : sink.lines) {
    if (line.rfind("Found incumbent of value ", 0) != 0) continue;
    ++found_lines;
    double v = 0, secs = 0, ticks = 0;
    EXPECT_EQ(std::sscanf(line.c_str(), "Found incumbent of value %lf after %lf sec. (%lf ticks)", &v, &secs, &ticks), 3)
        << line;
  }
  int heuristic_offers = 0;
  for (const auto &o : rec.log.offers) heuristic_offers += o.source != 0;
  EXPECT_GE(found_lines, heuristic_offers);
  EXPECT_GT(heuristic_offers, 0);
}

}  // namespace
