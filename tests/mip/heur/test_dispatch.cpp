// The heuristic dispatcher: ids outside the table touch nothing, ids 1 and 25
// run nothing and count no run, the outputs on every path, and the work
// budget rule (first run, history, unlimited budgets, the effort factor).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "mip/heur/dispatch.h"
#include "mip/records/heur_stats.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "runtime/param.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }

// A tiny LP and a MIP object record that holds only what the dispatcher reads.
struct Fixture {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  MipObject mip{};
  HeuristicStats *stats = nullptr;
  Fixture() {
    int st = 0;
    env = VRNopenVIRNO(&st);
    lp = VRNcreateprob(env, &st, "tiny");
    const double obj[2] = {1, 2}, lb[2] = {0, 0}, ub[2] = {4, 4};
    VRNnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr);
    EXPECT_EQ(heur_create_stats(E(env), &stats), 0);
    mip.heuristic_stats = stats;
    mip.created_work = static_cast<int64_t>(env_counter(E(env))->count);
  }
  ~Fixture() {
    heur_free_stats(E(env), &stats);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  int run(int id, int *found, double *objective) {
    return heur_run_heuristic(E(env), stats, id, &mip, lp, nullptr, lp, nullptr, nullptr, nullptr, nullptr, 0, 1, 1, 0,
                              found, objective, -1);
  }
};

TEST(HeuristicDispatcher, IdsOutsideTheTableTouchNoSlot) {
  Fixture f;
  HeuristicStats before = *f.stats;
  for (int id : {0, -1, 38, 39, 1000, -2147483647}) {
    int found = 7;
    double objective = 3;
    EXPECT_EQ(f.run(id, &found, &objective), 0) << id;
    EXPECT_EQ(found, 0) << id;
    EXPECT_EQ(objective, 1e75) << id;
    EXPECT_EQ(heur_work_budget(E(f.env), f.stats, id, &f.mip), 0.0) << id;
  }
  EXPECT_EQ(std::memcmp(before.slot, f.stats->slot, sizeof before.slot), 0);
}

TEST(HeuristicDispatcher, EmptyIdsRunNothingAndCountNoRun) {
  Fixture f;
  for (int id : {1, 25}) {
    int found = 7;
    double objective = 3;
    EXPECT_EQ(f.run(id, &found, &objective), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(objective, 1e75);
    EXPECT_EQ(f.stats->slot[id].n_found, 0);
    EXPECT_EQ(f.stats->slot[id].n_fruitless, 0);
    EXPECT_EQ(f.stats->slot[0].n_fruitless, 0);
    // Null outputs are allowed.
    EXPECT_EQ(f.run(id, nullptr, nullptr), 0);
  }
}

TEST(HeuristicDispatcher, FirstRunNeedsTheLeastUsefulBudget) {
  Fixture f;
  Environment *env = E(f.env);
  // No history, no work, no nodes: min(7629.39 T, 1907.35 T) with T = 1.
  EXPECT_NEAR(heur_work_budget(env, f.stats, 2, &f.mip), 1907.3486328125, 1e-9);
  // The id's own work takes the second term below the least useful budget
  // 9.5367431640625 ticks (1e7 units): skipped.
  f.stats->slot[2].work_units = static_cast<int64_t>(clk_units_from_ticks(1900.0));
  EXPECT_EQ(heur_work_budget(env, f.stats, 2, &f.mip), 0.0);
  // One fruitless run of 2 ticks: M = 4 ticks; the budget 1907.35/... stays.
  f.stats->slot[3] = {0, 1, static_cast<int64_t>(clk_units_from_ticks(2.0))};
  const double S = 1.0 + 3.0 * 1.0 / 2.0;
  const double W = clk_ticks_from_units(env_counter(env)->count - static_cast<uint64_t>(f.mip.created_work));
  const double b3 = std::min(7629.39453125 + 0.2 * S * W - clk_ticks_from_units(f.stats->slot[0].work_units),
                             1907.3486328125 + 0.05 * S * W - 2.0);
  EXPECT_NEAR(heur_work_budget(env, f.stats, 3, &f.mip), b3, 1e-6);
  // Many nodes shrink T.
  f.mip.counters[0] = 99000;
  EXPECT_NEAR(heur_work_budget(env, f.stats, 4, &f.mip), 1907.3486328125 / 100.0 + 0.05 * 4.0 * W, 1e-6);
}

TEST(HeuristicDispatcher, UnlimitedBudgetsAndTheEffortFactor) {
  Fixture f;
  Environment *env = E(f.env);
  f.mip.timing_words[2] = static_cast<int64_t>(clk_units_from_ticks(10.0));
  // Ids 36 and 37 are exempt; 37 gets four times the root work.
  EXPECT_EQ(heur_work_budget(env, f.stats, 36, &f.mip), 1e75);
  EXPECT_NEAR(heur_work_budget(env, f.stats, 37, &f.mip), 40.0, 1e-9);
  // A positive heuristic frequency makes every budget unlimited.
  ASSERT_EQ(VRNsetlongparam(f.env, VRN_PARAM_HEURFREQ, 5), 0);
  EXPECT_EQ(heur_work_budget(env, f.stats, 2, &f.mip), 1e75);
  ASSERT_EQ(VRNsetlongparam(f.env, VRN_PARAM_HEURFREQ, 0), 0);
  // Id 19 with RINS on.
  ASSERT_EQ(VRNsetlongparam(f.env, VRN_PARAM_RINSHEUR, 10), 0);
  EXPECT_EQ(heur_work_budget(env, f.stats, 19, &f.mip), 1e75);
  EXPECT_LT(heur_work_budget(env, f.stats, 20, &f.mip), 1e75);
  // A negative effort factor applies its size to every id, 19, 36, 37 included.
  ASSERT_EQ(prm_set_double(env, 2120, -2.0), 0);
  for (int id : {2, 19, 36, 37}) EXPECT_NEAR(heur_work_budget(env, f.stats, id, &f.mip), 2 * 1907.3486328125, 1e-6);
  ASSERT_EQ(prm_set_double(env, 2120, 0.5), 0);
  EXPECT_NEAR(heur_work_budget(env, f.stats, 2, &f.mip), 0.5 * 1907.3486328125, 1e-6);
}

}  // namespace
