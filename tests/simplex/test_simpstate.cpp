// Predicates on the simplex state a problem holds: the stored tolerances
// against the current parameters, perturbation of either simplex, and usable
// dual steepest-edge weights.
#include <gtest/gtest.h>

#include "simplex/dual/driver.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/param.h"
#include "simplex/dual/pricing.h"
#include "simplex/primal/state.h"
#include "simplex/shared/state_predicates.h"
#include "test_support.h"

namespace {

// A problem record with a BasisHeader and, on request, the simplex states.
struct StateProblem {
  BasisHeader bh{};
  PrimalState ps{};
  DualState ds{};
  DualNormData norms{};
  vrnlp lp{};
  StateProblem() {
    lp.self = &lp;
    lp.basis_header = &bh;
  }
};

}  // namespace

TEST(SimplexState, StoredTolerancesMustBeNoLooserThanTheParameters) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  const LpParams *p = env->lp_params;
  const double rhs = p->eprhs, opt = p->epopt, mrk = p->epmrk;
  struct Case {
    const char *what;
    double feastol_used, opttol_used, markowitz, feas_tol, opt_tol;
    bool primal;   // the tolerances come from the PrimalState, else from the DualState
    int met;
  } cases[] = {
      {"all at the parameters", rhs, opt, mrk, rhs, opt, true, 1},
      {"the same from the dual state", rhs, opt, mrk, rhs, opt, false, 1},
      {"tighter everywhere", rhs / 10, opt / 10, mrk / 2, rhs / 10, opt / 10, true, 1},
      {"within the 1e-10 margin", rhs, opt, mrk + 5e-11, rhs + 5e-11, opt + 5e-11, true, 1},
      {"solution feasibility looser", rhs * 2, opt, mrk, rhs, opt, true, 0},
      {"solution optimality looser", rhs, opt * 2, mrk, rhs, opt, true, 0},
      {"Markowitz threshold looser", rhs, opt, mrk + 1e-3, rhs, opt, true, 0},
      {"state feasibility looser", rhs, opt, mrk, rhs + 1e-6, opt, false, 0},
      {"state optimality looser", rhs, opt, mrk, rhs, opt + 1e-6, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    StateProblem s;
    s.bh.feastol_used = c.feastol_used;
    s.bh.opttol_used = c.opttol_used;
    s.bh.markowitz = c.markowitz;
    if (c.primal) {
      s.ps.feas_tol = c.feas_tol;
      s.ps.opt_tol = c.opt_tol;
      s.lp.primal_state = &s.ps;
    } else {
      s.ds.feas_tol = c.feas_tol;
      s.ds.opt_tol = c.opt_tol;
      s.lp.dual_state = &s.ds;
    }
    EXPECT_EQ(lp_tolerances_still_met(env, &s.lp), c.met);
  }
  // Without a simplex state, a BasisHeader or a problem nothing is met.
  StateProblem none;
  EXPECT_EQ(lp_tolerances_still_met(env, &none.lp), 0);
  none.lp.primal_state = &none.ps;
  none.lp.basis_header = nullptr;
  EXPECT_EQ(lp_tolerances_still_met(env, &none.lp), 0);
  EXPECT_EQ(lp_tolerances_still_met(env, nullptr), 0);
  EXPECT_EQ(lp_tolerances_still_met(nullptr, &none.lp), 0);
}

TEST(SimplexState, PerturbationOfEitherSimplexAndTheDualWeights) {
  EXPECT_EQ(lp_is_perturbed(nullptr), 0);
  EXPECT_EQ(lp_has_dual_steep_norms(nullptr), 0);
  StateProblem s;
  EXPECT_EQ(lp_is_perturbed(&s.lp), 0);
  s.lp.primal_state = &s.ps;
  s.lp.dual_state = &s.ds;
  EXPECT_EQ(lp_is_perturbed(&s.lp), 0);
  s.ps.shift.perturbed = 1;
  EXPECT_EQ(lp_is_perturbed(&s.lp), 1);
  s.ps.shift.perturbed = 0;
  s.ds.perturbation.perturbed = 1;
  EXPECT_EQ(lp_is_perturbed(&s.lp), 1);

  EXPECT_EQ(lp_has_dual_steep_norms(&s.lp), 0);   // no weights record
  s.ds.dual_norms = &s.norms;
  EXPECT_EQ(lp_has_dual_steep_norms(&s.lp), 0);   // a record without usable weights
  s.norms.norms_valid = 1;
  EXPECT_EQ(lp_has_dual_steep_norms(&s.lp), 1);
}
