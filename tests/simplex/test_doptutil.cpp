// The dual simplex utilities on the problem's own records: the start on an
// optimal basis of small Netlib models (phase 2, the known optimum as the dual
// objective, d = c - A'pi checked by the test), the phase-1 auxiliary data of a
// slack basis derived by the test from the LP itself, the dual feasibility
// test by tolerance, refactor and recompute, the tolerance restore, the
// sampling rule and the sampled choice of the norm-update method, the switch
// of pricing type 6 to steepest edge, and the superbasic clean-ups.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lu/lu.h"
#include "problem/model/change_cache.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/infinity.h"
#include "runtime/mem.h"
#include "runtime/param.h"
#include "simplex/dual/services.h"
#include "simplex/dual/pricing.h"
#include "simplex/dual/driver.h"
#include "simplex/primal/state.h"
#include "simplex/shared/superbasic_cleanup.h"
#include "simplex/shared/basis_setup.h"
#include "problem/model/superbasics.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr e) { return reinterpret_cast<Environment *>(e); }
vrnlp *P(VRNLPptr l) { return reinterpret_cast<vrnlp *>(l); }

// Signed a_j'pi over column j of the simplex's column space.
double column_dot(vrnlp *lp, int j, const double *pi) {
  PackedVector a;
  util_get_matrix_column(lp, j, &a);
  double t = 0;
  for (int k = 0; k < a.count; ++k) t += pi[a.indices[k]] * a.values[k];
  return t;
}

// The objective of column j in minimisation form (0 for logicals).
double min_cost(vrnlp *lp, int j) {
  const ProblemData *d = lp->data;
  return j < d->ncols_ext ? d->objsen * d->obj[j] : 0.0;
}

// B'pi = c_B and, for every nonbasic column, the signed reduced cost the
// records hold is c_j - a_j'pi (negated at the upper bound).  The basic
// costs come from the objective: B'pi = c_B shows the duals are those of the
// basis.
void expect_reduced_costs_consistent(vrnlp *lp) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const double *pi = si->pi;
  const BasisHeader *bh = lp->basis_header;
  for (int j = 0; j < d->nlogical_end; ++j) {
    // Columns set aside (fixed, marked) take no part in the dual tests.
    if (si->cstat[j] != 1 && bh->colmark && bh->colmark[j] != 0) continue;
    const double t = column_dot(lp, j, pi);
    const double c = min_cost(lp, j);
    const double scale = 1 + std::fabs(c) + std::fabs(t);
    if (si->cstat[j] == 1) {
      EXPECT_NEAR(t, c, 1e-8 * scale) << "basic column " << j;
    } else {
      const double dj = c - t;
      EXPECT_NEAR(si->dj[j], si->cstat[j] == 2 ? -dj : dj, 1e-8 * scale) << "column " << j;
    }
  }
}

class DualStartOnOptimum : public ::testing::TestWithParam<std::string> {};

// An optimal basis is dual feasible: the start goes straight to phase 2 and
// its running objective is the dual objective, the known optimum.
TEST_P(DualStartOnOptimum, GoesToPhase2WithTheKnownOptimum) {
  const std::string name = GetParam();
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
  vtest::ReadModel R(name, {{VRN_PARAM_PREIND, 0}});
  ASSERT_NE(R.lp, nullptr);
  ASSERT_EQ(VRNlpopt(R.env, R.lp), 0);
  ASSERT_EQ(VRNgetstat(R.env, R.lp), VRN_STAT_OPTIMAL);
  Environment *env = E(R.env);
  vrnlp *lp = P(R.lp);
  ASSERT_EQ(spx_setup_pivot_basis(env, lp, 0, 1), 0);
  ASSERT_NE(lp->dual_state, nullptr);
  DualState *ds = lp->dual_state;
  ds->phase = 0;
  ASSERT_EQ(opt_start_dual(env, lp), 0);
  EXPECT_EQ(ds->phase, 2);
  EXPECT_EQ(ds->recompute_pending, 2100000000);
  const double tol = 1e-6 * (1 + std::fabs(known));
  EXPECT_NEAR(lp->solinfo->objval, known, tol);
  WorkCounter *wc = env_counter(env);
  EXPECT_NEAR(opt_dual_objective(lp, 1, 2, wc), known, tol);
  EXPECT_EQ(opt_is_dual_feasible(lp, wc, 1e-6), 1);
  expect_reduced_costs_consistent(lp);
  // Refactor and recompute from spoiled duals and reduced costs gives the
  // same consistent data and objective.
  for (int i = 0; i < lp->data->nrows; ++i) lp->solinfo->pi[i] = 12345.0;
  for (int j = 0; j < lp->data->nlogical_end; ++j)
    if (lp->solinfo->cstat[j] != 1) lp->solinfo->dj[j] = -777.0;
  ASSERT_EQ(opt_refactor_and_recompute(env, lp), 0);
  EXPECT_EQ(lu_update_count_of_variant(lp->factor), 0);
  expect_reduced_costs_consistent(lp);
  EXPECT_NEAR(opt_dual_objective(lp, 1, 2, wc), known, tol);
  EXPECT_EQ(opt_is_dual_feasible(lp, wc, 1e-6), 1);
}

INSTANTIATE_TEST_SUITE_P(Netlib, DualStartOnOptimum,
                         ::testing::Values("afiro", "sc50a", "adlittle", "blend", "share2b", "kb2", "sc105", "bore3d",
                                           "capri", "boeing2"));

// A crafted LP on its slack basis, unscaled, so that the records hold the
// user's data: the reduced costs are the costs, and the test derives the
// phase-1 flags, auxiliary values, right-hand side and objective itself.
struct SlackBasis {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  std::vector<std::vector<double>> rows;
  std::vector<double> obj, lb, ub;
  SlackBasis() {
    // x1 [0,3] c=-1; x2 [0,inf) c=2; x3 (-inf,5] c=1; x4 free c=0; x5 free c=-3.
    obj = {-1, 2, 1, 0, -3};
    lb = {0, 0, -kInf, -kInf, -kInf};
    ub = {3, kInf, 5, kInf, kInf};
    rows = {{1, 1, 1, 1, 1}, {1, 0, -1, 2, -1}};
    std::vector<double> rhs = {10, -4};
    std::vector<char> sense = {'L', 'G'};
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SCAIND, -1);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    lp = VRNcreateprob(env, &st, "slack");
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < 5; ++j) {
      beg.push_back(static_cast<int>(ind.size()));
      int c = 0;
      for (int i = 0; i < 2; ++i)
        if (rows[i][j] != 0) {
          ind.push_back(i);
          val.push_back(rows[i][j]);
          ++c;
        }
      cnt.push_back(c);
    }
    EXPECT_EQ(VRNcopylp(env, lp, 5, 2, VRN_MIN, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    // The logical columns, as every entry that reaches the simplex has them.
    EXPECT_EQ(lp_prepare_query(E(env), P(lp)), 0);
  }
  ~SlackBasis() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
};

// The slack basis set up for the pivot paths; each test starts the dual on it.
class DualOnSlackBasis : public ::testing::Test {
 protected:
  SlackBasis S;
  Environment *env = E(S.env);
  vrnlp *lp = P(S.lp);
  void SetUp() override { ASSERT_EQ(spx_setup_pivot_basis(env, lp, 0, 1), 0); }
};

TEST_F(DualOnSlackBasis, SlackBasisWithDualInfeasibilitiesGoesToPhase1) {
  ASSERT_EQ(opt_start_dual(env, lp), 0);
  DualState *ds = lp->dual_state;
  const SolutionInfo *si = lp->solinfo;
  const double c = ds->phase1_dual_tol;
  EXPECT_EQ(ds->phase, 1);
  // Slack basis: pi = 0 and the signed reduced costs are the signed costs.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(si->pi[i], 0.0);
  std::vector<double> aux(5);
  double infeasibility = 0;
  for (int j = 0; j < 5; ++j) {
    const int s = si->cstat[j];
    ASSERT_NE(s, 1);
    // The starting statuses follow the bounds.
    const int want_status = S.lb[j] > -kInf ? 0 : S.ub[j] < kInf ? 2 : 3;
    EXPECT_EQ(s, want_status) << j;
    const double signed_cost = s == 2 ? -S.obj[j] : S.obj[j];
    EXPECT_DOUBLE_EQ(si->dj[j], signed_cost) << j;
    bool infeasible = signed_cost < -c;
    double a = 0;
    if (s == 3) a = infeasible ? 1 : -1;
    else if (infeasible) a = s == 2 ? -1 : 1;
    aux[j] = a;
    if (s == 3) infeasibility += std::fabs(signed_cost);
    else if (signed_cost < 0) infeasibility -= signed_cost;
    EXPECT_EQ(ds->infeasible_side[j], infeasible ? 1 : 0) << j;
    EXPECT_EQ(ds->feasible_side[j], infeasible ? 0 : 1) << j;
    EXPECT_EQ(ds->phase1_box[j], a) << j;
  }
  // The free column with reduced cost 0 is feasible with value -1, the one at
  // its upper bound with a negative signed reduced cost has -1.
  EXPECT_EQ(ds->phase1_box[3], -1.0);
  EXPECT_EQ(ds->phase1_box[2], -1.0);
  for (int i = 0; i < 2; ++i) {
    double r = 0;
    for (int j = 0; j < 5; ++j) r -= S.rows[i][j] * aux[j];
    EXPECT_DOUBLE_EQ(lp->basis_header->xb[i], r) << "row " << i;
  }
  EXPECT_DOUBLE_EQ(si->objval, infeasibility);
  WorkCounter *wc = env_counter(env);
  EXPECT_DOUBLE_EQ(opt_dual_objective(lp, 0, 1, wc), infeasibility);
}

// The dual crash's request: the start flips, once, the boxed column whose
// reduced cost is on the wrong side (x1 in [0,3] with cost -1 at its lower
// bound) and leaves the one-sided and free columns alone.
TEST_F(DualOnSlackBasis, CrashRequestFlipsWrongSidedBoxedColumnsOnce) {
  lp->basis_header->dual_crash_pending = 1;
  ASSERT_EQ(opt_start_dual(env, lp), 0);
  const SolutionInfo *si = lp->solinfo;
  EXPECT_EQ(lp->basis_header->dual_crash_pending, 0);
  EXPECT_EQ(si->cstat[0], 2);
  EXPECT_DOUBLE_EQ(si->dj[0], 1.0);
  EXPECT_EQ(si->cstat[2], 2);  // x3 (-inf, 5] stays at its only bound
  EXPECT_EQ(si->cstat[4], 3);  // free x5 keeps its infeasible reduced cost
  expect_reduced_costs_consistent(lp);
  // The flip moves the phase-1 data: x1 is now dual feasible.
  EXPECT_EQ(lp->dual_state->infeasible_side[0], 0);
  // A second start without the request flips nothing back.
  ASSERT_EQ(opt_start_dual(env, lp), 0);
  EXPECT_EQ(si->cstat[0], 2);
}

// The leaving direction and amount of a row position, and the status and
// step limit of its basic variable, on values set by the test: phase 2 reads
// the basic bounds, phase 1 the sign of the value, a dual superbasic its
// stored value.
TEST_F(DualOnSlackBasis, LeavingDirectionStatusAndLimit) {
  ASSERT_EQ(opt_start_dual(env, lp), 0);
  DualState *ds = lp->dual_state;
  SolutionInfo *si = lp->solinfo;
  const int I = 'I', D = 'D';
  struct Case {
    int phase;
    double x, l, u, superbasic;  // superbasic 0: not listed
    int dir;
    double amount;
    int status;
    double limit;
  };
  const Case cases[] = {
      {2, -3, -1, 4, 0, I, 2, 0, 1e75},   // below its lower bound: up
      {2, 6, -1, 4, 0, D, 2, 2, 1e75},    // above its upper bound: down
      {1, -0.5, 0, 0, 0, I, 0.5, 0, 1e75},
      {1, 0.25, 0, 0, 0, D, 0.25, 2, 1e75},
      // A superbasic >= 0 measures from the lower bound, leaves at status 0
      // and limits a downward step by its value; one < 0 from the upper
      // bound, and row 0's slack leaves at 0 whatever the sign.
      {2, 0, 1, 4, 3, I, 1, 0, 1e75},
      {2, 2, 1, 4, 3, D, 1, 0, 3},
      {2, 6, 1, 4, -2, D, 2, 0, 1e75},
      {2, 0, 1, 4, -2, I, 4, 0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "phase " << c.phase << " x " << c.x << " superbasic " << c.superbasic);
    ds->phase = c.phase;
    si->xbasic[0] = c.x;
    si->work_b[0] = c.l;
    si->work_c[0] = c.u;
    spx_superbasic_clear(&si->dual_superbasics, env_counter(env));
    if (c.superbasic != 0) {
      ASSERT_EQ(spx_superbasic_set(env, &si->dual_superbasics, 0, c.superbasic), 0);
    }
    int dir = 0;
    double amount = 0, limit = 0;
    opt_dual_row_infeasibility(lp, 0, &dir, &amount);
    EXPECT_EQ(dir, c.dir);
    EXPECT_DOUBLE_EQ(amount, c.amount);
    EXPECT_EQ(opt_dual_leaving_status(lp, 0, dir, &limit), c.status);
    EXPECT_EQ(limit, c.limit);
  }
  // The variable leaves at a bound it has: without an upper bound a downward
  // move leaves it at its lower bound, without either bound it is free.
  ds->phase = 1;
  spx_superbasic_clear(&si->dual_superbasics, env_counter(env));
  const struct {
    double l, u;
    int dir, status;
  } bounds[] = {{0, kInf, D, 0}, {-kInf, 5, I, 2}, {-kInf, kInf, D, 3}, {-kInf, kInf, I, 3}, {1, 2, I, 0}, {1, 2, D, 2}};
  for (const auto &b : bounds) {
    si->work_b[0] = b.l;
    si->work_c[0] = b.u;
    double limit = 0;
    EXPECT_EQ(opt_dual_leaving_status(lp, 0, b.dir, &limit), b.status) << b.l << " " << b.u << " " << b.dir;
  }
  int dir = 1;
  double amount = 1;
  opt_dual_row_infeasibility(lp, -1, &dir, &amount);
  EXPECT_EQ(dir, 0);
  EXPECT_EQ(amount, 0.0);
  spx_superbasic_clear(&si->dual_superbasics, env_counter(env));
}

// The feasibility scan against the rule applied here column by column: a
// structural column that is neither basic nor marked fixed must have a
// reduced cost of at least -x (|d| <= x when free), a nonbasic slack at least
// -x; the scan stops at the first column that fails and charges 2 for each
// structural and 1 for each slack column it looked at.  Cases: the slack
// basis at several tolerances, with a fixed-marked infeasible column passed
// over, and with a nonbasic slack that fails after every structural passed.
TEST_F(DualOnSlackBasis, DualFeasibilityScanStopsAtTheFirstFailureAndChargesWhatItLooked) {
  ASSERT_EQ(opt_start_dual(env, lp), 0);
  SolutionInfo *si = lp->solinfo;
  const ProblemData *d = lp->data;
  const int n = d->ncols_ext, N = d->nlogical_end;
  ASSERT_GT(N, n);
  int32_t *mark = lp->basis_header->colmark;
  ASSERT_NE(mark, nullptr);
  auto reference = [&](double x, uint64_t *charge) {
    *charge = 0;
    for (int j = 0; j < N; ++j) {
      const int s = si->cstat[j];
      const double v = si->dj[j];
      *charge += j < n ? 2 : 1;
      if (j < n) {
        if (s == 1 || mark[j] == 2) continue;
        if (!(s == 3 ? std::fabs(v) <= x : v >= -x)) return 0;
      } else if (s != 1 && !(v >= -x)) {
        return 0;
      }
    }
    return 1;
  };
  struct Case {
    const char *name;
    double tol;
    int marked;       // structural column marked fixed, or -1
    double slack_dj;  // reduced cost of the last slack made nonbasic, or 0 (left basic)
  } cases[] = {
      {"tight", 1e-9, -1, 0},
      {"loose", 10, -1, 0},
      {"middle", 2.0, -1, 0},
      {"first failure marked", 1e-9, 1, 0},
      {"slack fails last", 10, -1, -11},
      {"slack passes", 10, -1, -9},
  };
  WorkCounter *wc = env_counter(env);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const int32_t status0 = si->cstat[N - 1];
    const double dj0 = si->dj[N - 1];
    if (k.marked >= 0) mark[k.marked] = 2;
    if (k.slack_dj != 0) {
      si->cstat[N - 1] = 0;
      si->dj[N - 1] = k.slack_dj;
    }
    uint64_t want_charge = 0;
    const int want = reference(k.tol, &want_charge);
    const uint64_t before = wc->count;
    EXPECT_EQ(opt_is_dual_feasible(lp, wc, k.tol), want);
    EXPECT_EQ(wc->count - before, want_charge << (wc->shift & 63));
    if (k.marked >= 0) mark[k.marked] = 0;
    si->cstat[N - 1] = status0;
    si->dj[N - 1] = dj0;
  }
}

// The feasibility test by tolerance on the slack basis above, whose worst
// reduced costs are -1 (x1 at lower, x3 at upper) and |-3| (free x5).
TEST_F(DualOnSlackBasis, DualFeasibilityByTolerance) {
  ASSERT_EQ(opt_start_dual(env, lp), 0);
  WorkCounter *wc = env_counter(env);
  struct Case {
    double tol;
    int feasible;
  } cases[] = {{1e-9, 0}, {0.99, 0}, {2.99, 0}, {3.0, 1}, {10, 1}};
  for (const Case &k : cases) EXPECT_EQ(opt_is_dual_feasible(lp, wc, k.tol), k.feasible) << k.tol;
  // Phase decision with the loose tolerance: phase 2 and its objective.
  EXPECT_GT(opt_choose_dual_phase(lp, 1, wc, 3.5), -1e30);
  EXPECT_EQ(lp->dual_state->phase, 2);
  // Losing feasibility in phase 2 (flag 0) tightens the phase-1 tolerance.
  DualState *ds = lp->dual_state;
  ds->phase1_dual_tol_base = ds->phase1_dual_tol = 1e-6;
  opt_choose_dual_phase(lp, 0, wc, 1e-9);
  EXPECT_EQ(ds->phase, 1);
  EXPECT_LT(ds->phase1_dual_tol_base, 1e-6);
  EXPECT_EQ(ds->phase1_dual_tol, ds->phase1_dual_tol_base);
  // At the floor the optimality tolerance is loosened instead.
  ds->phase = 2;
  ds->phase1_dual_tol_base = ds->phase1_dual_tol = 1e-13;
  const double opt_before = ds->opt_tol;
  opt_choose_dual_phase(lp, 0, wc, 1e-9);
  EXPECT_EQ(ds->phase1_dual_tol_base, 1e-13);
  EXPECT_GT(ds->opt_tol, opt_before);
}

// The restore of loosened tolerances, by status and by what was loosened.
TEST(DualUtilities, ToleranceRestoreActsOncePerRun) {
  vtest::TestEnv T;
  Environment *env = T.env;
  const double eprhs = env->lp_params->eprhs, epopt = env->lp_params->epopt;
  struct Case {
    const char *what;
    int status, code, counter;
    double feas, opt, phase1_feas;
    int restored;
  } cases[] = {
      {"optimal, feasibility loosened", 1, 0, 0, 10 * eprhs, epopt, 1e-7, 1},
      {"optimal, optimality loosened", 1, 0, 0, eprhs, 10 * epopt, 1e-7, 1},
      {"optimal, nothing loosened", 1, 0, 0, eprhs, epopt, 1e-5, 0},
      {"unbounded, phase-1 loosened", 2, 0, 0, eprhs, epopt, 1e-5, 1},
      {"unbounded, feasibility loosened only", 2, 0, 0, 10 * eprhs, epopt, 1e-7, 0},
      {"infeasible", 3, 0, 0, 10 * eprhs, 10 * epopt, 1e-5, 0},
      {"nonzero code", 1, 1001, 0, 10 * eprhs, epopt, 1e-7, 0},
      {"already restored", 1, 0, 1, 10 * eprhs, epopt, 1e-7, 0},
  };
  for (const Case &k : cases) {
    DualState ds{};
    SolutionInfo si{};
    vrnlp lp{};
    lp.dual_state = &ds;
    lp.solinfo = &si;
    lp.solnstat = k.status;
    si.pfeas = si.dfeas = 1;
    ds.feas_tol = k.feas;
    ds.opt_tol = k.opt;
    ds.phase1_feas_tol = k.phase1_feas;
    ds.phase1_dual_tol_base = ds.phase1_dual_tol = 1e-3;
    ds.hold_basic_values = 7;
    int counter = k.counter;
    EXPECT_EQ(opt_restore_dual_tolerances(env, &lp, &counter, k.code), k.restored) << k.what;
    if (!k.restored) {
      EXPECT_EQ(counter, k.counter) << k.what;
      EXPECT_EQ(lp.solnstat, k.status) << k.what;
      EXPECT_EQ(ds.feas_tol, k.feas) << k.what;
      continue;
    }
    EXPECT_EQ(counter, k.counter + 1) << k.what;
    EXPECT_EQ(ds.feas_tol, eprhs) << k.what;
    EXPECT_EQ(ds.opt_tol, epopt) << k.what;
    EXPECT_EQ(ds.phase1_feas_tol, std::fmin(1e-7, k.phase1_feas)) << k.what;
    EXPECT_EQ(ds.phase1_dual_tol_base, epopt) << k.what;
    EXPECT_EQ(ds.phase1_dual_tol, epopt) << k.what;
    EXPECT_EQ(ds.recompute_pending, 2100000000) << k.what;
    EXPECT_EQ(ds.hold_basic_values, 0) << k.what;
    EXPECT_EQ(lp.solnstat, 0) << k.what;
    EXPECT_EQ(si.pfeas, 0) << k.what;
    EXPECT_EQ(si.dfeas, 0) << k.what;
    // A second call in the same run does nothing.
    ds.feas_tol = 10 * eprhs;
    lp.solnstat = k.status;
    EXPECT_EQ(opt_restore_dual_tolerances(env, &lp, &counter, 0), 0) << k.what;
  }
  vrnlp bare{};
  int counter = 0;
  EXPECT_EQ(opt_restore_dual_tolerances(env, &bare, &counter, 0), 0);
}

// Records for the sampling rule and the norm-update choice.
struct NormRecords {
  ProblemData d{};
  SolutionInfo si{};
  DualState ds{};
  DualNormData r{};
  vrnlp lp{};
  std::vector<double> tau;
  NormRecords(int rows, int cols) : tau(rows > 0 ? rows : 1, 3.0) {
    d.nrows = rows;
    d.ncols = cols;
    d.unit_structure = 0;
    r.type = 0;
    r.tau = tau.data();
    ds.dual_norms = &r;
    lp.data = &d;
    lp.solinfo = &si;
    lp.dual_state = &ds;
  }
  void sample(int64_t count, double w1a, double w1b, double w2, double w3, double l3) {
    r.paired_samples = r.btran_samples = r.pivot_row_samples = count;
    r.paired_work_a = static_cast<int64_t>(w1a * count);
    r.paired_work_b = static_cast<int64_t>(w1b * count);
    r.btran_work = static_cast<int64_t>(w2 * count);
    r.pivot_row_work = static_cast<int64_t>(w3 * count);
    r.pivot_row_length = static_cast<int64_t>(l3 * count);
  }
};

TEST(DualUtilities, SamplingIterationsBySizeShapeAndMethod) {
  struct Case {
    const char *what;
    int rows, cols, type, unit, approximate;
    int64_t iteration;
    int sampled;
  } cases[] = {
      {"every 23rd with the paired solve", 5000, 20000, 0, 0, 0, 46, 1},
      {"not between", 5000, 20000, 0, 0, 0, 47, 0},
      {"every 101st with the separate solve", 5000, 20000, 0, 0, 1, 202, 1},
      {"23rd is not 101st", 5000, 20000, 0, 0, 1, 23, 0},
      {"4999 rows", 4999, 20000, 0, 0, 0, 46, 0},
      {"more than ten columns per row", 5000, 50001, 0, 0, 0, 46, 0},
      {"exactly ten columns per row", 5000, 50000, 0, 0, 0, 46, 1},
      {"other norm kind", 5000, 20000, 4, 0, 0, 46, 0},
      {"unit structure class 1", 5000, 20000, 0, 1, 0, 46, 0},
  };
  for (const Case &k : cases) {
    NormRecords N(k.rows, k.cols);
    N.r.type = k.type;
    N.d.unit_structure = k.unit;
    N.r.approximate = k.approximate;
    N.si.itcnt = k.iteration;
    EXPECT_EQ(spx_is_sampling_iteration(&N.lp), k.sampled) << k.what;
  }
  NormRecords none(5000, 20000);
  none.ds.dual_norms = nullptr;
  EXPECT_EQ(spx_is_sampling_iteration(&none.lp), 0);
}

// R = ((0.2 W1a + W1b) / N1) / (W1a / N1 + W2 / N2 + W3 / N3 + L3 / N3): with
// per-sample works (10, w1b, 0, 0, 0) R = (2 + w1b) / 10.
TEST(DualUtilities, NormUpdateMethodFollowsThreeSampledRatios) {
  vtest::TestEnv T;
  Environment *env = T.env;
  auto w1b_for = [](double ratio) { return 10 * ratio - 2; };
  {
    // Three ratios of 1.36 once the ring is full: the separate solve.
    NormRecords N(8, 8);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(N.r.approximate, 0) << k;
      N.sample(50, 10, w1b_for(1.36), 0, 0, 0);
      opt_adapt_norm_update_method(env, &N.lp);
      EXPECT_EQ(N.r.paired_samples, 0);
      EXPECT_EQ(N.r.paired_work_b, 0);
    }
    EXPECT_EQ(N.r.ratios_filled, 1);
    EXPECT_EQ(N.r.approximate, 1);
    // Back to the paired solve when three ratios fall below 0.5 (15 samples
    // suffice now); tau is cleared for it.
    for (int k = 0; k < 3; ++k) {
      N.sample(15, 10, w1b_for(0.4), 0, 0, 0);
      opt_adapt_norm_update_method(env, &N.lp);
    }
    EXPECT_EQ(N.r.approximate, 0);
    for (double t : N.tau) EXPECT_EQ(t, 0.0);
  }
  {
    // 1.35, 2, 2: the test is strict.
    NormRecords N(8, 8);
    for (double ratio : {1.35, 2.0, 2.0}) {
      N.sample(50, 10, w1b_for(ratio), 0, 0, 0);
      opt_adapt_norm_update_method(env, &N.lp);
    }
    EXPECT_EQ(N.r.ratios_filled, 1);
    EXPECT_EQ(N.r.approximate, 0);
  }
  {
    // Too few samples of one kind: no decision, statistics kept.
    NormRecords N(8, 8);
    N.sample(50, 10, w1b_for(3), 0, 0, 0);
    N.r.btran_samples = 49;
    opt_adapt_norm_update_method(env, &N.lp);
    EXPECT_EQ(N.r.ratio_count, 0);
    EXPECT_EQ(N.r.paired_samples, 50);
  }
}

TEST(DualUtilities, PricingType6SwitchesToSteepestEdge) {
  vtest::TestEnv T;
  Environment *env = T.env;
  const int m = 7;
  ProblemData d{};
  d.nrows = m;
  SolutionInfo si{};
  si.itcnt = 0;
  DualState ds{};
  vrnlp lp{};
  lp.data = &d;
  lp.solinfo = &si;
  lp.dual_state = &ds;
  ds.pricing_mode = 6;
  ds.full_pricing = static_cast<DualFullPricing *>(mem_calloc(env->allocator, 1, sizeof(DualFullPricing)));
  ASSERT_NE(ds.full_pricing, nullptr);
  ds.recompute_pending = 5;
  ds.hold_basic_values = 3;
  opt_switch_to_steepest_edge(env, &lp);
  EXPECT_EQ(ds.pricing_mode, 4);
  ASSERT_NE(ds.dual_norms, nullptr);
  EXPECT_EQ(ds.full_pricing, nullptr);
  EXPECT_EQ(ds.dual_norms->norms_valid, 1);
  for (int i = 0; i < m; ++i) EXPECT_EQ(ds.dual_norms->norms[i], 1.0);
  for (int i = 0; i < m; ++i) EXPECT_EQ(ds.dual_norms->tau[i], 0.0);
  EXPECT_EQ(ds.recompute_pending, 2100000000);
  EXPECT_EQ(ds.hold_basic_values, 0);
  // Only type 6 holding its full-pricing record switches.
  DualNormData *kept = ds.dual_norms;
  for (int mode : {0, 1, 4, 5, 6}) {
    ds.pricing_mode = mode;
    opt_switch_to_steepest_edge(env, &lp);
    EXPECT_EQ(ds.pricing_mode, mode);
    EXPECT_EQ(ds.dual_norms, kept);
  }
  mem_free(env->allocator, reinterpret_cast<void **>(&ds.dual_norms));
}

// The clean-ups on the optimal basis of a crafted LP.  The dual superbasic
// lowered the basic cost of its position by its value; the clean-up puts the
// basic variable's own cost back and empties the list.
TEST(DualUtilities, DualSuperbasicCleanUpRestoresTheBasicCosts) {
  // min x1 + 2 x2  s.t. x1 + x2 >= 2, x1 - x2 <= 1; optimum (1.5, 0.5) = 2.5.
  vtest::DenseLp t{"two", 1, {1, 2}, {0, 0}, {kInf, kInf}, {{1, 1}, {1, -1}}, "GL", {2, 1}, {}, 1, 2.5};
  vtest::LoadedLp L(t, true);
  VRNsetintparam(L.env, VRN_PARAM_PREIND, 0);
  VRNsetintparam(L.env, VRN_PARAM_SCAIND, -1);
  ASSERT_EQ(VRNdualopt(L.env, L.lp), 0);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(L.env, L.lp, &z), 0);
  EXPECT_NEAR(z, t.objval, 1e-9);
  Environment *env = E(L.env);
  vrnlp *lp = P(L.lp);
  ASSERT_EQ(spx_setup_pivot_basis(env, lp, 0, 1), 0);
  ASSERT_EQ(opt_start_dual(env, lp), 0);
  SolutionInfo *si = lp->solinfo;
  WorkCounter *wc = env_counter(env);
  int p = -1;
  for (int i = 0; i < lp->data->nrows; ++i)
    if (si->head[i] == 0) p = i;
  ASSERT_GE(p, 0) << "x1 is basic at the optimum";
  ASSERT_EQ(spx_superbasic_set(env, &si->dual_superbasics, p, 0.25), 0);
  opt_load_basic_costs_bounds(lp, lp->data->lb, lp->data->ub, wc);
  EXPECT_DOUBLE_EQ(si->work_a[p], t.obj[0] - 0.25);
  // Basic bounds by kind: a structural column's own, [0, 1e20] for a slack,
  // [0, 0] for an artificial; basic costs of logicals 0.
  const ProblemData *d = lp->data;
  for (int k = 0; k < d->nrows; ++k) {
    const int j = si->head[k];
    double lo = 0, up = 0;
    if (j < d->ncols_ext) {
      lo = d->lb[j];
      up = d->ub[j];
    } else if (j < d->nlogical_end) {
      up = 1e20;
      EXPECT_EQ(si->work_a[k], 0.0) << k;
    }
    EXPECT_EQ(si->work_b[k], lo) << k;
    EXPECT_EQ(si->work_c[k], up) << k;
  }
  EXPECT_EQ(spx_clean_dual_superbasics(env, lp, -1e-10), 0);
  EXPECT_EQ(si->dual_superbasics.count, 0);
  EXPECT_DOUBLE_EQ(si->work_a[p], t.obj[0]);
}

// A dual run that ends optimal with primal superbasics listed (the iteration
// values every nonbasic column at a bound) empties the list, and the optimum
// holds.
TEST(DualUtilities, PrimalSuperbasicsLeftToTheDualAreCleared) {
  vtest::DenseLp t{"two", 1, {1, 2}, {0, 0}, {kInf, kInf}, {{1, 1}, {1, -1}}, "GL", {2, 1}, {}, 1, 2.5};
  vtest::LoadedLp L(t, true);
  Environment *env = E(L.env);
  vrnlp *lp = P(L.lp);
  ASSERT_EQ(lp_prepare_query(env, lp), 0);
  ASSERT_EQ(lp_init_solution_info(env, lp, 2), 0);
  ASSERT_EQ(spx_superbasic_set(env, &lp->solinfo->primal_superbasics, 1, 0.5), 0);
  EXPECT_EQ(spx_clean_primal_superbasics(env, lp, -1e-10), 0);
  EXPECT_EQ(lp->solinfo->primal_superbasics.count, 0);
}

}  // namespace
