// The set-cover heuristics: recognition of covering problems, greedy covers
// that cover every row (checked on random models, never cheaper than the
// enumerated optimum), the Lagrangian bound never above the optimum, and the
// runs repeatable from the environment's seed.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip_check.h"
#include "mip/heur/before_lp.h"
#include "mip/heur/set_cover.h"
#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "offerlog.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using heurtest::E;
using heurtest::L;

using heurtest::Loaded;

int applicable(const miptest::SmallMip &t) {
  Loaded m(t);
  MipObject *mip = m.prepare(false);
  SetCoverModel *s = nullptr;
  EXPECT_EQ(heur_setcover_create(E(m.env), &s, static_cast<int>(t.rows.size()), static_cast<int>(t.obj.size())), 0);
  int not_applicable = -1;
  EXPECT_EQ(heur_setcover_load(E(m.env), s, L(m.lp), mip, &not_applicable), 0);
  heur_setcover_free(E(m.env), &s);
  return not_applicable == 0;
}

TEST(HeurSetCoverLoad, RecognisesCoveringProblems) {
  using M = miptest::SmallMip;
  EXPECT_TRUE(applicable(M{"cover", 1, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 0}, {0, 1, 1}}, "GG", {1, 1}, "BBB"}));
  EXPECT_TRUE(applicable(M{"le", 1, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{-1, -1, -1}}, "L", {-2}, "BBB"}));
  EXPECT_FALSE(applicable(M{"eq", 1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, "E", {1}, "BB"}));
  EXPECT_FALSE(applicable(M{"int", 1, {1, 1}, {0, 0}, {1, 3}, {{1, 1}}, "G", {1}, "BI"}));
  EXPECT_FALSE(applicable(M{"pack", 1, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}}, "L", {1}, "BBB"}));
  EXPECT_FALSE(applicable(M{"coef", 1, {1, 1}, {0, 0}, {1, 1}, {{2, 1}}, "G", {1}, "BB"}));
}

// Random covering problems: each greedy cover covers every row, its cost is
// the cost of its columns and never below the optimum; the Lagrangian value
// at any multipliers is a lower bound.
TEST(HeurSetCoverGreedy, CoversEveryRowOfRandomModels) {
  std::mt19937 gen(41);
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 4 + static_cast<int>(gen() % 6), m = 3 + static_cast<int>(gen() % 5);
    miptest::SmallMip t{"rand", 1, std::vector<double>(n), std::vector<double>(n, 0.0), std::vector<double>(n, 1.0),
                        {}, std::string(m, 'G'), std::vector<double>(m, 1.0), std::string(n, 'B')};
    for (int j = 0; j < n; ++j) t.obj[j] = 1 + static_cast<double>(gen() % 9);
    for (int i = 0; i < m; ++i) {
      std::vector<double> row(n, 0.0);
      row[gen() % n] = 1;
      for (int j = 0; j < n; ++j)
        if (gen() % 3 == 0) row[j] = 1;
      t.rows.push_back(row);
    }
    double best = 0;
    ASSERT_TRUE(miptest::enumerate_optimum(t, &best));
    Loaded model(t);
    MipObject *mip = model.prepare(false);
    SetCoverModel *s = nullptr;
    ASSERT_EQ(heur_setcover_create(E(model.env), &s, m, n), 0);
    int not_applicable = -1;
    ASSERT_EQ(heur_setcover_load(E(model.env), s, L(model.lp), mip, &not_applicable), 0);
    ASSERT_EQ(not_applicable, 0) << trial;
    std::vector<double> u(m), x(n), g(m);
    heur_setcover_init_multipliers(s, u.data(), E(model.env)->counters->current);
    std::vector<char> senses(m, 'P');
    uint64_t state = 7;
    for (int round = 0; round < 4; ++round) {
      double value = 0;
      ASSERT_EQ(heur_setcover_lagrangian(s, m, u.data(), senses.data(), g.data(), &value, E(model.env)->counters->current), 0);
      EXPECT_LE(value, best + 1e-9) << trial;
      double cost = 0;
      int infeasible = -1;
      ASSERT_EQ(heur_setcover_greedy(E(model.env), s, u.data(), x.data(), &cost, &infeasible, nullptr, nullptr), 0);
      ASSERT_EQ(infeasible, 0);
      double z = 0;
      for (int j = 0; j < n; ++j) z += t.obj[j] * x[j];
      EXPECT_NEAR(cost, z, 1e-9);
      EXPECT_GE(cost, best - 1e-9);
      EXPECT_TRUE(heurtest::feasible_on(L(model.lp), x)) << trial;
      heur_setcover_perturb(s, u.data(), &state, E(model.env)->counters->current, 0.5);
    }
    heur_setcover_free(E(model.env), &s);
  }
}

// The runs go to completion on a covering model (the completion is the first
// share's fix-and-solve) and repeat their work from the same seed.
TEST(HeurSetCoverRuns, RepeatFromTheSeed) {
  const miptest::SmallMip t{"cover", 1, {3, 2, 4, 1, 2}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1},
                            {{1, 1, 0, 0, 1}, {0, 1, 1, 1, 0}, {1, 0, 1, 0, 1}, {0, 0, 0, 1, 1}}, "GGGG",
                            {1, 1, 1, 1}, "BBBBB"};
  uint64_t work[2] = {0, 0};
  for (int run = 0; run < 2; ++run) {
    Loaded model(t);
    MipObject *mip = model.prepare(false);
    ASSERT_EQ(heur_prepare_search_data(E(model.env), L(model.lp), mip), 0);
    const uint64_t before = E(model.env)->counters->current->count;
    vrnlp *p = L(model.lp);
    ASSERT_EQ(heur_setcover_greedy_run(E(model.env), mip, p, p->relaxation_lp, p->mip, nullptr), 0);
    ASSERT_EQ(heur_setcover_lagrangian_run(E(model.env), mip, p, p->relaxation_lp, p->mip, nullptr), 0);
    work[run] = E(model.env)->counters->current->count - before;
  }
  EXPECT_EQ(work[0], work[1]);
  EXPECT_GT(work[0], 0u);
}

}  // namespace
