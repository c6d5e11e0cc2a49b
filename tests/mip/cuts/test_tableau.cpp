// The shared tableau pieces: the tableau row of a fractional basic column is
// an equation that every point of the rows satisfies (the LP point and every
// feasible integer point, slacks included), with coefficient 1 on its column
// and 0 on the other basic variables; the three tableau separators charge the
// same work and find the same cuts on repeated runs; the auxiliary LP and the
// parameter restore.
#include <gtest/gtest.h>

#include <cstdio>

#include "tableau_fixture.h"
#include "mip/cuts/tableau.h"
#include "mip/subsolve/subsolve.h"
#include "mip/cuts/sep_gomory_frac.h"
#include "mip/cuts/cuts.h"

namespace {

using tabtest::Root;
using tabtest::Small;

// Twenty random instances, with one flag alternating by parity, each give a root LP. A tableau row
// is built for every listed fractional basic column and checked against points enumerated before
// the LP is loaded, so the reference does not depend on the tableau code.
TEST(TableauRow, IsAnEquationOfTheRowsWithUnitCoefficientOnItsColumn) {
  std::mt19937 g(31337);
  int rows_checked = 0;
  for (int r = 0; r < 20; ++r) {
    const Small t = tabtest::random_small(g, 6, 3, r % 2 == 1);
    const auto points = tabtest::feasible_points(t);
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNLPptr lp = tabtest::load_small(env, t, "tab");
    {
      // The inner block destroys root before the problem and the environment it was built on are
      // released below.
      Root root(env, lp);
      ASSERT_EQ(root.status, 0);
      SeparationContext *ctx = root.ctx;
      const int m = lp_get_numrows(root.e, root.lprec), n = ctx->ncols;
      // Sized by the LP's row count, since a basis holds one basic variable per row and no more
      // than that can be fractional.
      std::vector<int32_t> head(m), pos(m), col(m);
      std::vector<double> frac(m), y(m);
      int count = 0;
      ASSERT_EQ(cut_tableau_fractional_basics(root.e, root.lprec, ctx, 1e-6, head.data(), pos.data(), col.data(),
                                              frac.data(), &count),
                0);
      // One inequality object is reused for every row of this root, so each call must overwrite
      // what the previous row left in it.
      SparseInequality *base = nullptr;
      ASSERT_EQ(cut_create_inequality(root.e, &base, ctx), 0);
      for (int k = 0; k < count; ++k) {
        const int j = col[static_cast<size_t>(k)];
        // The fraction is measured from the floor, so it is nonnegative for negative values too:
        // -1.3 gives 0.7.
        EXPECT_NEAR(frac[static_cast<size_t>(k)], ctx->x[j] - std::floor(ctx->x[j]), 1e-9);
        int rank = 0, usable = 0;
        int64_t used = 0;
        ASSERT_EQ(cut_tableau_base_row(root.e, root.lprec, ctx, pos[static_cast<size_t>(k)], j, y.data(), base,
                                       &rank, &usable, &used),
                  0);
        EXPECT_EQ(usable, 1);
        EXPECT_EQ(rank, 1);
        EXPECT_GE(used, 1);
        EXPECT_NEAR(cut_get_coefficient(base, j, nullptr), 1.0, 1e-10);
        // The loop runs to dim, not ncols, so basic slacks are checked for a zero coefficient as
        // well as basic columns.
        for (int v = 0; v < ctx->dim; ++v)
          if (v != j && ctx->basis[v] == 1) {
            EXPECT_NEAR(cut_get_coefficient(base, v, nullptr), 0.0, 1e-9);
          }
        // The equation at the LP point and at every feasible point.
        EXPECT_NEAR(cut_activity(base, ctx->x, nullptr), cut_inequality_rhs(base), 1e-7);
        // Has room for the slack entries: the copy fills the front from the enumerated point, then
        // the slack values are computed from it. Without them the activity would miss the slack
        // terms and the equation would not balance.
        std::vector<double> p(static_cast<size_t>(ctx->dim));
        for (const auto &q : points) {
          std::copy(q.begin(), q.end(), p.begin());
          cut_compute_slack_values(ctx, p.data(), 0, ctx->nrows, nullptr);
          ASSERT_NEAR(cut_activity(base, p.data(), nullptr), cut_inequality_rhs(base), 1e-7);
        }
        ++rows_checked;
        (void)n;
      }
      // Released while root is alive, because the call needs root.e.
      cut_free_inequality(root.e, &base);
    }
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  // Guards against a vacuous pass: with no fractional basics the loop body would never run.
  EXPECT_GT(rows_checked, 10);
}

// One run of a separator on a fresh environment: the cuts (as text) and the
// work charged.
struct RunResult {
  std::vector<std::string> cuts;
  uint64_t work = 0;
};

RunResult run_once(const Small &t, int which) {
  RunResult out;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNLPptr lp = tabtest::load_small(env, t, "repeat");
  {
    Root root(env, lp);
    // An early return leaves work at 0, which the caller's check for positive work reports.
    if (root.status) return out;
    LandpState *state = nullptr;
    // Created for every separator, though only the lift-and-project call receives it, so the setup
    // is the same in each run.
    cut_create_landp_state(root.e, &state, 10);
    WorkCounter *wc = env_counter(root.e);
    // Read after the root solve and the state creation, so the difference taken below covers the
    // separator alone.
    const uint64_t before = wc->count;
    int cuts = 0;
    int64_t nnz = 0;
    if (which == 0)
      cut_separate_gomory(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, root.ctx, root.pool, 0, 50,
                          100000, 0, 1, nullptr, nullptr, &cuts, &nnz);
    else if (which == 1)
      cut_separate_landp(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, root.ctx, root.pool, 0, 50,
                         100000, state, nullptr, 0, &cuts, &nnz);
    else
      cut_separate_disjunctive(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, root.ctx, root.pool, 0,
                               50, 100000, 0, &cuts, &nnz);
    out.work = wc->count - before;
    for (const Cut *c : root.cuts()) {
      std::string s;
      char buf[64];
      for (int k = 0; k < c->nnz; ++k) {
        // Seventeen significant digits tell any two finite doubles apart, so equal text means
        // equal coefficients, not merely close ones. Entry order counts too.
        std::snprintf(buf, sizeof buf, "%d:%.17g ", c->ind[k], c->val[k]);
        s += buf;
      }
      std::snprintf(buf, sizeof buf, "%c %.17g", c->sense, c->rhs);
      out.cuts.push_back(s + buf);
    }
    cut_free_landp_state(root.e, &state);
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return out;
}

TEST(TableauSeparators, RepeatedRunsChargeTheSameWorkAndFindTheSameCuts) {
  std::mt19937 g(5);
  const char *names[] = {"Gomory", "lift-and-project", "disjunctive"};
  for (int r = 0; r < 4; ++r) {
    const Small t = tabtest::random_small(g, 8, 3, r % 2 == 1);
    for (int which = 0; which < 3; ++which) {
      // Both runs share the instance but nothing else: each opens its own environment.
      const RunResult a = run_once(t, which), b = run_once(t, which);
      EXPECT_GT(a.work, 0u) << names[which];
      EXPECT_EQ(a.work, b.work) << names[which] << " instance " << r;
      EXPECT_EQ(a.cuts, b.cuts) << names[which] << " instance " << r;
    }
  }
}

TEST(TableauAux, ChildLpAndParameterRestore) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  auto *e = reinterpret_cast<Environment *>(env);
  VRNsetdblparam(env, VRN_PARAM_EPOPT, 1e-5);
  VRNsetintparam(env, VRN_PARAM_THREADS, 3);
  {
    // Must be constructed before the next line changes the parameter, so that it holds 1e-5 and
    // puts that back at the end of the block.
    CutDoubleParamRestore keep(e, VRN_PARAM_EPOPT);
    VRNsetdblparam(env, VRN_PARAM_EPOPT, 1e-8);
    CutAuxLp aux;
    ASSERT_EQ(cut_open_aux_lp(e, MIP_SUB_ENV_DEFAULTS, 123.0, "aux", &aux), 0);
    ASSERT_NE(aux.child, nullptr);
    ASSERT_NE(aux.lp, nullptr);
    int threads = -1;
    double det = 0;
    prm_get_int(aux.child, VRN_PARAM_THREADS, &threads);
    prm_get_double(aux.child, VRN_PARAM_DETTILIM, &det);
    // The child does not inherit the parent's 3 threads, while the limit read next is the 123
    // passed to the open call.
    EXPECT_EQ(threads, 1);
    EXPECT_EQ(det, 123.0);
    cut_close_aux_lp(e, &aux);
    EXPECT_EQ(aux.child, nullptr);
    EXPECT_EQ(aux.lp, nullptr);
    // Closing again with both pointers already null must be harmless.
    cut_close_aux_lp(e, &aux);
  }
  // Read after the block has ended: the tolerance is back from 1e-8 to 1e-5, and the parent's
  // thread count was not touched by the child's.
  double eo = 0;
  int th = 0;
  VRNgetdblparam(env, VRN_PARAM_EPOPT, &eo);
  VRNgetintparam(env, VRN_PARAM_THREADS, &th);
  EXPECT_EQ(eo, 1e-5);
  EXPECT_EQ(th, 3);
  VRNcloseVIRNO(&env);
}

}  // namespace
