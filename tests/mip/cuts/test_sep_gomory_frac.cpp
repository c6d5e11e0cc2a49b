// Gomory fractional cuts: on small random MIPs every cut the separator adds
// holds at every feasible integer point and is violated at the LP point; the
// guards (no budget, no basis) add nothing; the lift-and-project state.
#include <gtest/gtest.h>

#include "tableau_fixture.h"
#include "mip/cuts/sep_gomory_frac.h"
#include "mip/cuts/cuts.h"
#include "mip/records/incumbent.h"

namespace {

using tabtest::Root;
using tabtest::Small;

struct Shape {
  int n, m;
  bool fractional;
  int instances;
};
const Shape kShapes[] = {{4, 2, false, 12}, {6, 2, false, 12}, {6, 3, true, 12}, {8, 3, false, 8},
                         {10, 2, true, 6},  {12, 4, false, 4}};

TEST(GomorySeparator, EveryCutHoldsAtEveryFeasibleIntegerPoint) {
  std::mt19937 g(20261218);
  int total_cuts = 0, fractional_roots = 0;
  for (const Shape &s : kShapes) {
    for (int r = 0; r < s.instances; ++r) {
      const Small t = tabtest::random_small(g, s.n, s.m, s.fractional);
      const auto points = tabtest::feasible_points(t);
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
      VRNLPptr lp = tabtest::load_small(env, t, "small");
      {
        Root root(env, lp);
        ASSERT_EQ(root.status, 0) << "set-up step " << root.stage;
        ASSERT_EQ(root.lpstat, 1);
        int cuts = 0, handed = 0;
        int64_t nnz = 0;
        std::vector<int32_t> hand(static_cast<size_t>(s.n));
        const tabtest::GlobalBounds before(root);
        ASSERT_EQ(cut_separate_gomory(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, root.ctx, root.pool,
                                      0, 50, 100000, 0, 1, hand.data(), &handed, &cuts, &nnz),
                  0);
        const auto got = root.cuts();
        // The cuts and the bounds that infinite penalties moved (an empty
        // branch side; no incumbent): those keep every feasible point.
        EXPECT_EQ(static_cast<int>(got.size()) + before.moved(root), cuts);
        for (const auto &p : points)
          for (int j = 0; j < s.n; ++j) {
            ASSERT_GE(p[static_cast<size_t>(j)], root.mip->lower_bounds[j] - 1e-9) << "a bound cuts off a point";
            ASSERT_LE(p[static_cast<size_t>(j)], root.mip->upper_bounds[j] + 1e-9) << "a bound cuts off a point";
          }
        bool frac = false;
        for (int j = 0; j < s.n; ++j) {
          const double v = root.ctx->x[j];
          if (std::fabs(v - std::round(v)) > 1e-3) frac = true;
        }
        fractional_roots += frac ? 1 : 0;
        std::vector<double> xlp(root.ctx->x, root.ctx->x + s.n);
        for (const Cut *c : got) {
          EXPECT_EQ(c->type, CUT_FRAC);
          for (int k = 0; k < c->nnz; ++k) ASSERT_LT(c->ind[k], s.n);
          EXPECT_GT(tabtest::scaled_violation(c, xlp), 1e-7) << "a Gomory cut that the LP point satisfies";
          for (const auto &p : points)
            ASSERT_LE(tabtest::scaled_violation(c, p), 1e-9)
                << "shape " << s.n << "x" << s.m << " instance " << r << ": a Gomory cut cuts off a feasible point";
        }
        total_cuts += cuts;
        EXPECT_LE(handed, s.n);
      }
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
  }
  // The instances have fractional LP optima, so the separator must find cuts.
  EXPECT_GT(fractional_roots, 0);
  EXPECT_GT(total_cuts, fractional_roots / 2);
}

// Rounds of cuts (each round's cuts added as rows of the relaxation, which is
// solved again) keep every cut valid while the LP bound moves towards the
// integer optimum and never beyond it.
TEST(GomorySeparator, RoundsMoveTheBoundTowardsTheIntegerOptimum) {
  std::mt19937 g(77);
  int improved = 0;
  for (int r = 0; r < 10; ++r) {
    const Small t = tabtest::random_small(g, 7, 3, r % 2 == 1);
    const auto points = tabtest::feasible_points(t);
    const double best = tabtest::best_value(t, points);
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    VRNLPptr lp = tabtest::load_small(env, t, "rounds");
    {
      Root root(env, lp);
      ASSERT_EQ(root.status, 0) << "set-up step " << root.stage;
      double first = 0, last = 0;
      VRNgetobjval(env, root.relax, &first);
      last = first;
      for (int round = 0; round < 5; ++round) {
        // A fresh context and pool on the relaxation as it stands.
        SeparationContext *ctx = nullptr;
        CutPool *pool = nullptr;
        ASSERT_EQ(cut_create_sep_context(root.e, &ctx, root.rec, root.lprec, root.mip, 1, 0), 0);
        ASSERT_EQ(cut_load_sep_context(root.e, ctx, root.rec, root.lprec, root.mip, nullptr), 0);
        // The earlier rounds' rows are cuts of rank 1 here (a node copy would
        // treat them as local rows).
        for (int i = ctx->model_rows; i < ctx->nrows; ++i) ctx->row_rank[i] = 1;
        ASSERT_EQ(cut_create_pool(root.e, lp_get_numrows(root.e, root.lprec), 0, &pool), 0);
        int cuts = 0;
        int64_t nnz = 0;
        ASSERT_EQ(cut_separate_gomory(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, ctx, pool, 0, 20,
                                      100000, 0, 1, nullptr, nullptr, &cuts, &nnz),
                  0);
        CutSet *set = cut_slot_cutset(pool, 0);
        for (int p = 0; p < set->count; ++p) {
          Cut *c = nullptr;
          if (cut_cutset_get(set, p, &c) || !c || c->rank < 0) continue;
          for (const auto &q : points) ASSERT_LE(tabtest::scaled_violation(c, q), 1e-9) << "round " << round;
          int beg = 0;
          std::vector<int> ind(c->ind, c->ind + c->nnz);
          ASSERT_EQ(VRNaddrows(env, root.relax, 0, 1, c->nnz, &c->rhs, &c->sense, &beg, ind.data(), c->val, nullptr,
                               nullptr),
                    0);
        }
        cut_free_pool(&pool);
        cut_free_sep_context(root.e, &ctx);
        if (cuts == 0) break;
        ASSERT_EQ(VRNlpopt(env, root.relax), 0);
        ASSERT_EQ(VRNgetstat(env, root.relax), 1);
        VRNgetobjval(env, root.relax, &last);
        EXPECT_GE(last, best - 1e-6) << "the cuts took the bound beyond the integer optimum";
      }
      if (last < first - 1e-6) ++improved;
    }
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  EXPECT_GT(improved, 0);
}

// The one-pivot penalties of the fractional basic columns: with the cutoff
// just above the enumerated optimum, a side whose penalty reaches the gap
// cannot hold an optimal point, and the separators that read the penalties
// (Gomory, lift-and-project, disjunctive) move that bound in the MIP's global
// bounds.  Every bound they move is one the branch LP with that bound proves
// (its optimum stays below the optimum), so every optimal point keeps within
// the bounds; some bounds must move on these instances.
TEST(TableauSeparators, PenaltiesTightenTheBoundsTheCutoffProves) {
  enum Sep { kGomory, kLandp, kDisjunctive };
  struct Case {
    Sep sep;
    const char *name;
    unsigned seed;
  } cases[] = {{kGomory, "Gomory", 31}, {kLandp, "lift-and-project", 32}, {kDisjunctive, "disjunctive", 33}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 g(c.seed);
    int moved = 0;
    for (int r = 0; r < 40; ++r) {
      const Small t = tabtest::random_small(g, 5 + r % 4, 2 + r % 2, r % 3 == 1);
      const auto points = tabtest::feasible_points(t);
      if (points.empty()) continue;
      const double best = tabtest::best_value(t, points);
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
      VRNsetintparam(env, VRN_PARAM_LANDPCUTS, 2);
      VRNLPptr lp = tabtest::load_small(env, t, "penalties");
      {
        Root root(env, lp);
        ASSERT_EQ(root.status, 0) << "set-up step " << root.stage;
        ASSERT_EQ(root.lpstat, 1);
        // Maximisation: the cutoff in minimisation form, just above -best.
        const double cutoff = -best + 1e-6;
        mip_get_incumbent_holder(root.mip)->current->cutoff = cutoff;
        const std::vector<double> lb0(root.mip->lower_bounds, root.mip->lower_bounds + t.n);
        const std::vector<double> ub0(root.mip->upper_bounds, root.mip->upper_bounds + t.n);
        const std::vector<double> xlp(root.ctx->x, root.ctx->x + t.n);
        int cuts = 0, handed = 0;
        int64_t nnz = 0;
        std::vector<int32_t> hand(static_cast<size_t>(t.n));
        if (c.sep == kGomory) {
          ASSERT_EQ(cut_separate_gomory(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, root.ctx,
                                        root.pool, 0, 50, 100000, 0, 1, hand.data(), &handed, &cuts, &nnz),
                    0);
        } else if (c.sep == kLandp) {
          LandpState *state = nullptr;
          ASSERT_EQ(cut_create_landp_state(root.e, &state, 100), 0);
          ASSERT_EQ(cut_separate_landp(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, root.ctx,
                                       root.pool, 0, 50, 100000, state, nullptr, 0, &cuts, &nnz),
                    0);
          cut_free_landp_state(root.e, &state);
        } else {
          ASSERT_EQ(cut_separate_disjunctive(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, root.ctx,
                                             root.pool, 0, 50, 100000, 0, &cuts, &nnz),
                    0);
        }
        for (const auto &p : points) {
          if (tabtest::objective_value(t, p) < best - 1e-9) continue;
          for (int j = 0; j < t.n; ++j) {
            ASSERT_GE(p[static_cast<size_t>(j)], root.mip->lower_bounds[j] - 1e-9) << "an optimum is cut off";
            ASSERT_LE(p[static_cast<size_t>(j)], root.mip->upper_bounds[j] + 1e-9) << "an optimum is cut off";
          }
        }
        for (int j = 0; j < t.n; ++j) {
          const double lo = root.mip->lower_bounds[j], hi = root.mip->upper_bounds[j];
          if (lo == lb0[static_cast<size_t>(j)] && hi == ub0[static_cast<size_t>(j)]) continue;
          // The side the moved bound takes away, solved as an LP of the
          // test's own: it cannot reach the optimum.
          for (int side = 0; side < 2; ++side) {
            const bool raised = side == 0 ? lo > lb0[static_cast<size_t>(j)] : hi < ub0[static_cast<size_t>(j)];
            if (!raised) continue;
            const double v = xlp[static_cast<size_t>(j)];
            EXPECT_EQ(side == 0 ? lo : hi, side == 0 ? std::ceil(v) : std::floor(v)) << "column " << j;
            int s2 = 0;
            VRNLPptr branch = VRNcloneprob(env, root.relax, &s2);
            ASSERT_EQ(s2, 0);
            const char kind = side == 0 ? 'U' : 'L';
            const double bound = side == 0 ? std::ceil(v) - 1 : std::floor(v) + 1;
            ASSERT_EQ(VRNchgbds(env, branch, 1, &j, &kind, &bound), 0);
            ASSERT_EQ(VRNlpopt(env, branch), 0);
            double zb = -1e30;
            if (VRNgetstat(env, branch) == 1) VRNgetobjval(env, branch, &zb);
            EXPECT_LT(zb, best + 1e-7) << "column " << j << ": the bound was moved without proof";
            VRNfreeprob(env, &branch);
            ++moved;
          }
        }
      }
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
    EXPECT_GT(moved, 0) << "no penalty reached the gap";
  }
}

TEST(GomorySeparator, NoBudgetOrNoOptimalBasisAddsNothing) {
  Small t;
  t.n = 2;
  t.obj = {1, 1};
  t.ub = {5, 5};
  t.ctype = "II";
  t.rows = {{2, 2}};
  t.sense = "L";
  t.rhs = {3};
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNLPptr lp = tabtest::load_small(env, t, "guards");
  {
    Root root(env, lp);
    ASSERT_EQ(root.status, 0) << "set-up step " << root.stage;
    struct Case {
      int max_cuts;
      int64_t budget;
    } cases[] = {{0, 1000}, {10, 0}, {-1, -1}};
    for (const Case &c : cases) {
      int cuts = 7;
      int64_t nnz = 7;
      EXPECT_EQ(cut_separate_gomory(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, root.ctx, root.pool,
                                    0, c.max_cuts, c.budget, 0, 1, nullptr, nullptr, &cuts, &nnz),
                0);
      EXPECT_EQ(cuts, 0);
      EXPECT_EQ(nnz, 0);
    }
    // With a budget the fractional vertex (x1 + x2 = 1.5) is cut.
    int cuts = 0;
    int64_t nnz = 0;
    EXPECT_EQ(cut_separate_gomory(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, root.ctx, root.pool, 0,
                                  10, 1000, 0, 1, nullptr, nullptr, &cuts, &nnz),
              0);
    EXPECT_GE(cuts, 1);
    // The problem itself, unsolved, has no optimal basis.
    int more = 0;
    EXPECT_EQ(cut_separate_gomory(root.e, root.rec, root.rec, root.rec, root.mip, nullptr, root.ctx, root.pool, 0,
                                  10, 1000, 0, 1, nullptr, nullptr, &more, &nnz),
              0);
    EXPECT_EQ(more, 0);
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

TEST(LandpState, CreatedWithItsDefaultsAndFreedToNull) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  auto *e = reinterpret_cast<Environment *>(env);
  LandpState *s = nullptr;
  ASSERT_EQ(cut_create_landp_state(e, &s, 12), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->disabled, 0);
  EXPECT_EQ(s->lp_time_limit, 1e75);
  EXPECT_EQ(s->calls, 0);
  EXPECT_EQ(s->call_limit, 12);
  EXPECT_EQ(s->work_limit, 0u);
  cut_free_landp_state(e, &s);
  EXPECT_EQ(s, nullptr);
  cut_free_landp_state(e, &s);
  VRNcloseVIRNO(&env);
}

}  // namespace
