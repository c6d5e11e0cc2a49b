// The subgradient optimizer on Lagrangian duals whose maxima are known, its
// step rules and stops, and the linked index list.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/heur/subgradient.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

// The dual of min c x over x in [0, 1]^k with the rows A x >= b relaxed by
// multipliers u >= 0: L(u) = u b + sum_j min(0, c_j - u A_j), concave, with
// the subgradient b - A x(u).
struct CoverDual {
  std::vector<std::vector<double>> A;
  std::vector<double> b, c;
  int calls = 0;
  static int oracle(void *data, int n, const double *u, const char *, double *g, double *value, WorkCounter *) {
    auto *d = static_cast<CoverDual *>(data);
    ++d->calls;
    double v = 0;
    for (int i = 0; i < n; ++i) {
      v += u[i] * d->b[i];
      g[i] = d->b[i];
    }
    for (size_t j = 0; j < d->c.size(); ++j) {
      double r = d->c[j];
      for (int i = 0; i < n; ++i) r -= u[i] * d->A[i][j];
      if (r < 0) {
        v += r;
        for (int i = 0; i < n; ++i) g[i] -= d->A[i][j];
      }
    }
    *value = v;
    return 0;
  }
};

TEST(HeurSubgradient, ClimbsTowardsTheDualOptimum) {
  vtest::TestEnv t;
  // Cover rows x0 + x1 >= 1, x1 + x2 >= 1, x0 + x2 >= 1 with costs 1: the LP
  // optimum (and the dual maximum) is 1.5, at u = (0.5, 0.5, 0.5).
  CoverDual d{{{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, {1, 1, 1}, {1, 1, 1}};
  std::vector<double> u(3, 0.0);
  const char sense[] = {'P', 'P', 'P'};
  double best = 0, step = 1.0;
  ASSERT_EQ(heur_subgradient_maximize(t.env, &CoverDual::oracle, &d, 3, u.data(), sense, 2.0, &best, &step, 2000), 0);
  EXPECT_LE(best, 1.5 + 1e-9);            // never above the dual maximum
  EXPECT_GT(best, 1.4);                   // and close to it
  // The multipliers handed back give the best value.
  std::vector<double> g(3);
  double v = 0;
  CoverDual::oracle(&d, 3, u.data(), sense, g.data(), &v, nullptr);
  EXPECT_NEAR(v, best, 1e-12);
  for (double x : u) EXPECT_GE(x, 0.0);
  EXPECT_LE(step, 0.1);
}

TEST(HeurSubgradient, StopsAsTheRulesSay) {
  vtest::TestEnv t;
  CoverDual d{{{1, 1}}, {1}, {1, 1}};
  const char sense[] = {'P'};
  // An iteration limit of 0 evaluates nothing.
  std::vector<double> u{-3};
  double best = 0, step = 0.05;
  ASSERT_EQ(heur_subgradient_maximize(t.env, &CoverDual::oracle, &d, 1, u.data(), sense, 5.0, &best, &step, 0), 0);
  EXPECT_EQ(d.calls, 0);
  EXPECT_EQ(best, -1e75);
  EXPECT_EQ(u[0], -3);
  EXPECT_EQ(step, 0.05);
  // A target not above the value ends the run after one evaluation.
  u = {0.5};
  ASSERT_EQ(heur_subgradient_maximize(t.env, &CoverDual::oracle, &d, 1, u.data(), sense, -10.0, &best, nullptr, 50),
            0);
  EXPECT_EQ(d.calls, 1);
  EXPECT_NEAR(best, 0.5, 1e-12);
  // n = 0: one evaluation, a zero subgradient, the end.
  CoverDual empty{{}, {}, {2}};
  ASSERT_EQ(heur_subgradient_maximize(t.env, &CoverDual::oracle, &empty, 0, nullptr, nullptr, 1.0, &best, nullptr, 9),
            0);
  EXPECT_EQ(empty.calls, 1);
}

TEST(HeurSubgradient, AnOracleFailureKeepsTheBestPoint) {
  vtest::TestEnv t;
  struct Failing {
    int calls = 0;
    static int oracle(void *data, int, const double *u, const char *, double *g, double *value, WorkCounter *) {
      auto *f = static_cast<Failing *>(data);
      if (++f->calls == 3) return 1234;
      *value = -(u[0] - 2) * (u[0] - 2);
      g[0] = -2 * (u[0] - 2);
      return 0;
    }
  } f;
  std::vector<double> u{0};
  const char sense[] = {'F'};
  double best = 0;
  EXPECT_EQ(heur_subgradient_maximize(t.env, &Failing::oracle, &f, 1, u.data(), sense, 0.0, &best, nullptr, 100), 1234);
  std::vector<double> g(1);
  double v = 0;
  Failing probe;
  Failing::oracle(&probe, 1, u.data(), sense, g.data(), &v, nullptr);
  EXPECT_EQ(v, best);
  EXPECT_GT(best, -4.0);   // better than the start
}

TEST(HeurLinkedIndexList, KeepsItsChain) {
  vtest::TestEnv t;
  LinkedIndexList *list = nullptr;
  ASSERT_EQ(heur_list_create(t.env, 5, &list), 0);
  auto members = [&]() {
    std::vector<int> v;
    for (int i = list->next[list->capacity]; i != list->capacity; i = list->next[i]) v.push_back(i);
    return v;
  };
  heur_list_push_back(list, 2);
  heur_list_push_back(list, 4);
  heur_list_push_front(list, 0);
  heur_list_push_back(list, 2);   // a member again: nothing
  EXPECT_EQ(members(), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(list->size, 3);
  heur_list_remove(list, 2);
  heur_list_remove(list, 3);      // not a member: nothing
  EXPECT_EQ(members(), (std::vector<int>{0, 4}));
  EXPECT_EQ(list->size, 2);
  EXPECT_TRUE(heur_list_contains(list, 4));
  EXPECT_FALSE(heur_list_contains(list, 2));
  WorkCounter wc{0, 0};
  heur_list_clear(list, &wc);
  EXPECT_EQ(wc.count, 10u);
  EXPECT_TRUE(members().empty());
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(heur_list_contains(list, i));
  heur_list_clear(list, &wc);     // empty: no work
  EXPECT_EQ(wc.count, 10u);
  heur_list_free(t.env, &list);
  EXPECT_EQ(list, nullptr);
}

}  // namespace
