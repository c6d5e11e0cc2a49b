// How presolve set-up carries a quadratic objective and quadratic
// constraints: the choice of form for every branch of the decision (kept as
// a matrix, through the factor, indefinite, linearized, per column, refused),
// the sizes the reformulations add, the overflow checks and the messages
// exactly.  The services of the quadratic subsystems are replaced here by
// doubles that report the facts each case needs (this program's definitions
// replace the build's weak stand-ins; the doubles of the factor of Q and its
// convexity test take the places of presolve's table entries), and the
// problem is given a quadratic objective or constraints by marking it so.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "presolve/records/record_int.h"
#include "presolve/quadratic/plan.h"
#include "presolve/presolve.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/setup/setup.h"
#include "presolve/records/lifecycle.h"
#include "problem/model/problem_record.h"
#include "problem/quadratic/quadratic_constraints.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "runtime/param.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// What the doubles report, and what they saw.
struct Facts {
  QpSummary q{};
  int convex = 1;
  int factor_status = 0;
  int num_qconstrs = 0;
  int64_t qc_rows = 0, qc_cols = 0, qc_nz = 0;
  int plan_status = 0;
  // Seen.
  int factor_calls = 0, convex_calls = 0, strict_seen = -1;
  int plan_calls = 0, size_calls = 0, psd_seen = -1;
  bool bounds_seen = false;
};
Facts g;

}  // namespace

namespace {

void fake_q_summary(const vrnlp *, QpSummary *out) { *out = g.q; }

// The factor of Q and its convexity test are presolve's table entries
// (pre_qp_services): the doubles take their place for the whole program.
int fake_factor_q(Environment *, QpData *, int) {
  ++g.factor_calls;
  if (!g.factor_status) g.q.has_factor = 1;
  return g.factor_status;
}
int fake_check_q_convex(const vrnlp *, int strict, WorkCounter *) {
  ++g.convex_calls;
  g.strict_seen = strict;
  return g.convex;
}
class QpServiceDoubles : public ::testing::Environment {
 public:
  void SetUp() override { pre_qp_services = {fake_factor_q, fake_check_q_convex, fake_q_summary}; }
};
[[maybe_unused]] ::testing::Environment *const kQpServiceDoubles =
    ::testing::AddGlobalTestEnvironment(new QpServiceDoubles);

}  // namespace

namespace {

// The cone analysis as presolve reaches it, through its services table.
int fake_build_cone_analysis(Environment *env, vrnlp *, int, int, int, ConeAnalysis **out, int, const double *lb,
                             const double *, PresolveRecord *) {
  ++g.plan_calls;
  g.bounds_seen = lb != nullptr;
  if (g.plan_status) return g.plan_status;
  *out = static_cast<ConeAnalysis *>(mem_calloc(env->allocator, 1, sizeof(ConeAnalysis)));
  (*out)->added_rows = static_cast<int>(g.qc_rows);
  (*out)->added_cols = static_cast<int>(g.qc_cols);
  (*out)->added_nz = g.qc_nz;
  return 0;
}
int fake_classify_cone_entries(Environment *, vrnlp *, const double *, const double *, int psd, ConeAnalysis *,
                               PresolveRecord *, int *) {
  ++g.size_calls;
  g.psd_seen = psd;
  return 0;
}
void fake_free_cone_analysis(Environment *env, ConeAnalysis **an) { mem_free(env->allocator, an); }
class QcServiceDoubles : public ::testing::Environment {
 public:
  void SetUp() override {
    pre_qc_services.build_cone_analysis = fake_build_cone_analysis;
    pre_qc_services.classify_cone_entries = fake_classify_cone_entries;
    pre_qc_services.free_cone_analysis = fake_free_cone_analysis;
  }
};
[[maybe_unused]] ::testing::Environment *const kQcServiceDoubles =
    ::testing::AddGlobalTestEnvironment(new QcServiceDoubles);

}  // namespace

namespace {

const char *const kRefused = "VIRNO Error  5002: Q in 'objective' is not positive semi-definite.\n";
const char *const kQpHint =
    "QP with an indefinite objective can be solved\nto local optimality with optimality target 2,\n"
    "or to global optimality with optimality target 3\n";
const char *const kMiqpHint = "MIQP with an indefinite objective can be solved\nto global optimality with optimality target 3\n";
const char *const kNote = "Note: Q in objective is not positive semi-definite.\n";

// A two-column, one-row problem with the quadratic objective
// x0^2 + x0 x1 + x1^2 (4 stored entries) and/or marked as having quadratic
// constraints, with its channels captured.  With `fixed` both columns are
// fixed, so that every quadratic term reduces to a linear one.
constexpr int64_t kQEntries = 4;
struct QuadProblem {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  vtest::TextCapture err, warn, res;
  // x0^2 + x1^2 <= 4.
  int32_t qrow[2] = {0, 1}, qcol[2] = {0, 1};
  double qval[2] = {1, 1};
  Qconstr qc{0, 2, 4.0, 'L', nullptr, nullptr, qrow, qcol, qval};
  // The set counts g.num_qconstrs constraints, each this one.
  Qconstr *items[4] = {&qc, &qc, &qc, &qc};
  QconstrSet qset{1, 4, items, nullptr, nullptr};
  QuadProblem(bool mip, bool qp, bool qcp, bool fixed = false) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNCHANNELptr r = nullptr, w = nullptr, e = nullptr;
    VRNgetchannels(env, &r, &w, &e, nullptr);
    VRNaddfuncdest(env, r, &res, &vtest::TextCapture::put);
    VRNaddfuncdest(env, w, &warn, &vtest::TextCapture::put);
    VRNaddfuncdest(env, e, &err, &vtest::TextCapture::put);
    lp = VRNcreateprob(env, &st, "quad");
    double obj[2] = {1, 1}, rhs[1] = {1}, lb[2] = {0, 0}, ub[2] = {10, 10}, val[2] = {1, 1};
    if (fixed) ub[0] = ub[1] = 0;
    int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
    EXPECT_EQ(VRNcopylp(env, lp, 2, 1, 1, obj, rhs, "L", beg, cnt, ind, val, lb, ub, nullptr), 0);
    if (mip) {
      EXPECT_EQ(VRNcopyctype(env, lp, "II"), 0);
    }
    if (qp) {
      int qbeg[2] = {0, 2}, qcnt[2] = {2, 2}, qind[4] = {0, 1, 0, 1};
      double qv[4] = {2, 1, 1, 2};
      EXPECT_EQ(VRNcopyquad(env, lp, qbeg, qcnt, qind, qv), 0);
    }
    if (qcp) {
      qset.count = g.num_qconstrs;
      lp->qconstrs = &qset;
    }
    lp_update_problem_type(lp);
  }
  ~QuadProblem() {
    lp->qconstrs = nullptr;
    lp_update_problem_type(lp);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  Environment *E() const { return env_from_handle(env); }
};

// One branch of the decision for the quadratic objective.
struct Branch {
  const char *name;
  bool mip;
  int method;            // 1, 2 simplex; 4 barrier
  int target;            // VRN_PARAM_OPTIMALITYTARGET
  int block;             // hidden 1126
  int strict_1125;       // hidden 1125
  int bardisplay;
  int qtolinind;
  int convex, vanishes, separable;
  int has_factor, pivot;
  double perturbation;
  int quad_cols, neg_diag, dim;
  int64_t fnz;
  // Expected.
  int status;
  char form;             // 'm' matrix, 'f' factor, 'i' indefinite, 'l' linearized, 'd' per column
  int64_t rows_added, cols_added, extra_nz;
  const char *err, *warn, *res;
};

char form_of(const PresolveQuadPlan &p) {
  if (p.q_by_factor) return 'f';
  if (p.q_by_indefinite) return 'i';
  if (p.q_linearize) return 'l';
  return p.q_keep_matrix ? 'm' : 'd';
}

class QuadraticObjective : public ::testing::TestWithParam<Branch> {};

}  // namespace

TEST_P(QuadraticObjective, ChoosesItsFormWithItsMessages) {
  const Branch &b = GetParam();
  g = Facts{};
  g.q.separable = b.separable;
  g.q.has_factor = b.has_factor;
  g.q.factor_pivot_stat = b.pivot;
  g.q.factor_min_perturbation = b.perturbation;
  g.q.quad_cols = b.quad_cols;
  g.q.neg_diag_cols = b.neg_diag;
  g.q.factor_dim = b.dim;
  g.q.factor_nz = b.fnz;
  g.convex = b.convex;
  QuadProblem p(b.mip, true, false, b.vanishes != 0);
  VRNsetintparam(p.env, VRN_PARAM_OPTIMALITYTARGET, b.target);
  VRNsetintparam(p.env, 1126, b.block);
  VRNsetintparam(p.env, 1125, b.strict_1125);
  VRNsetintparam(p.env, VRN_PARAM_BARDISPLAY, b.bardisplay);
  VRNsetintparam(p.env, VRN_PARAM_QTOLININD, b.qtolinind);
  PresolveQuadPlan plan;
  PresolveSetupTotals t = {1, 2, 0, 0};
  int st = pre_plan_quadratic_parts(p.E(), p.lp, nullptr, b.method, &plan, &t);
  EXPECT_EQ(st, b.status);
  if (st == 0) {
    EXPECT_EQ(form_of(plan), b.form);
    EXPECT_EQ(t.rows - 1, b.rows_added);
    EXPECT_EQ(t.cols - 2, b.cols_added);
    EXPECT_EQ(t.extra_nz, b.extra_nz);
    EXPECT_EQ(plan.q_nonzeros, kQEntries);
  }
  EXPECT_EQ(p.err.text, b.err);
  EXPECT_EQ(p.warn.text, b.warn);
  EXPECT_EQ(p.res.text, b.res);
  // The indefinite factorization runs with the barrier display off (no
  // statistics of the factor of Q among the results), which comes back
  // afterwards.
  int bd = -1;
  VRNgetintparam(p.env, VRN_PARAM_BARDISPLAY, &bd);
  EXPECT_EQ(bd, b.bardisplay);
  pre_free_quadratic_plan(p.E(), &plan);
}

// The indefinite form ('i') is sized from the L·D·Lᵀ factor of the fixture's
// Q = [2 1; 1 2]: 2 positions, two positive 1×1 pivots (no 2×2 and no
// negative one) and 3 entries (the pivots and one multiplier), so 2 rows,
// 2 columns and 3 + 2 nonzeros.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Branches, QuadraticObjective,
    ::testing::Values(
        //      name                          mip  meth T  P  N  bd lin cvx van sep fac piv pert    qc  neg dim fnz  status form rows cols extra err  warn res
        Branch{"ConvexBarrierByFactor",       false, 4, 0, 1, 0, 1, -1, 1, 0, 0, 1, 5, 0.0,    2,  0,  5,  20, 0,   'f', 5, 5, 25, "", "", ""},
        Branch{"ConvexDualKeepsMatrix",       false, 2, 0, 1, 0, 1, -1, 1, 0, 0, 1, 5, 0.0,    2,  0,  5,  20, 0,   'm', 0, 0, 0, "", "", ""},
        Branch{"ConvexDualBlock2ByFactor",    false, 2, 0, 2, 0, 1, -1, 1, 0, 0, 1, 5, 0.0,    2,  0,  5,  20, 0,   'f', 5, 5, 25, "", "", ""},
        Branch{"ConvexBarrierPerturbed",      false, 4, 0, 0, 0, 1, -1, 1, 0, 0, 1, 5, -1e-8,  2,  0,  5,  20, 0,   'm', 0, 0, 0, "",
               "\nWarning:  diagonal perturbation of 1.0e-08 required to create PSD Q.\n\n", ""},
        Branch{"ConvexBarrierPerturbedQuiet", false, 4, 0, 0, 0, 0, -1, 1, 0, 0, 1, 5, -1e-8,  2,  0,  5,  20, 0,   'm', 0, 0, 0, "", "", ""},
        Branch{"ConvexBarrierTinyPerturbation", false, 4, 0, 0, 0, 1, -1, 1, 0, 0, 1, 5, -1e-11, 2, 0,  5,  20, 0,   'm', 0, 0, 0, "", "", ""},
        Branch{"NonconvexTarget0Refused",     false, 4, 0, 1, 0, 1, -1, 0, 0, 0, 1, 5, -1.0,   2,  0,  5,  20, -5002, 'd', 0, 0, 0, kRefused, kQpHint, ""},
        Branch{"NonconvexTarget2KeepsMatrix", false, 4, 2, 1, 0, 1, -1, 0, 0, 0, 1, 5, -1.0,   2,  0,  5,  20, 0,   'm', 0, 0, 0, "", "", kNote},
        Branch{"NonconvexTarget2Indefinite",  false, 4, 2, 2, 0, 1, -1, 0, 0, 0, 1, 5, -1.0,   2,  0,  5,  20, 0,   'i', 2, 2, 5, "", "", kNote},
        Branch{"NonconvexTarget2NoNoteQuiet", false, 4, 2, 1, 0, 0, -1, 0, 0, 0, 1, 5, -1.0,   2,  0,  5,  20, 0,   'm', 0, 0, 0, "", "", ""},
        Branch{"NonconvexTarget2Simplex",     false, 2, 2, 1, 0, 1, -1, 0, 0, 0, 1, 5, -1.0,   2,  0,  5,  20, -5002, 'd', 0, 0, 0, kRefused, kQpHint, ""},
        Branch{"NonconvexTarget3Continuous",  false, 4, 3, 1, 0, 1, -1, 0, 0, 0, 1, 5, -1.0,   2,  0,  5,  20, 3003, 'd', 0, 0, 0, "", "", ""},
        Branch{"NonconvexStrictRefused",      false, 4, 2, 1, 1, 1, -1, 0, 0, 0, 1, 5, -1.0,   2,  0,  5,  20, -5002, 'd', 0, 0, 0, kRefused, "", ""},
        Branch{"NonconvexVanishingKeeps",     false, 4, 0, 1, 0, 1, -1, 0, 1, 0, 1, 5, -1.0,   2,  0,  5,  20, 0,   'm', 0, 0, 0, "", "", kNote},
        Branch{"MiqpTarget3Linearized",       true,  4, 3, 1, 0, 1,  1, 0, 0, 0, 1, 5, -1.0,   2,  3,  5,  20, 0,   'l', 0, 3, 0, "", "", kNote},
        Branch{"MiqpTarget3Indefinite",       true,  4, 3, 1, 0, 1,  0, 0, 0, 0, 1, 5, -1.0,   2,  3,  5,  20, 0,   'i', 2, 2, 5, "", "", kNote},
        Branch{"MiqpTarget3SmallPivot",       true,  4, 3, 1, 0, 1, -1, 0, 0, 0, 1, 2, -1.0,   2,  3,  5,  20, 0,   'i', 2, 2, 5, "", "", kNote},
        Branch{"MiqpTarget3SmallPerturbation", true, 4, 3, 1, 0, 1, -1, 0, 0, 0, 1, 9, -1e-7,  2,  3,  5,  20, 0,   'i', 2, 2, 5, "", "", kNote},
        Branch{"MiqpTarget3ManyColumns",      true,  4, 3, 1, 0, 1, -1, 0, 0, 0, 1, 9, -1e-3,  200, 3, 5,  20, 0,   'i', 2, 2, 5, "", "", kNote},
        Branch{"MiqpTarget3ByStatistics",     true,  4, 3, 1, 0, 1, -1, 0, 0, 0, 1, 9, -1e-3,  100, 3, 5,  20, 0,   'l', 0, 3, 0, "", "", kNote},
        Branch{"MiqpTarget0KeepsMatrix",      true,  4, 0, 2, 0, 1, -1, 0, 0, 0, 1, 5, -1.0,   2,  3,  5,  20, 0,   'm', 0, 0, 0, "", "", ""},
        Branch{"MiqpTarget2Barrier",          true,  4, 2, 1, 0, 1, -1, 0, 0, 0, 1, 5, -1.0,   2,  3,  5,  20, -5002, 'd', 0, 0, 0, kRefused, "", ""},
        Branch{"MiqpTarget2Simplex",          true,  2, 2, 1, 0, 1, -1, 0, 0, 0, 1, 5, -1.0,   2,  3,  5,  20, -5002, 'd', 0, 0, 0, kRefused, kMiqpHint, ""},
        Branch{"SeparablePerColumn",          false, 4, 0, 1, 0, 1, -1, 1, 0, 1, 0, 0, 0.0,    2,  0,  0,  0,  0,   'd', 0, 0, 0, "", "", ""},
        Branch{"FactorOverflow",              false, 4, 0, 1, 0, 1, -1, 1, 0, 0, 1, 5, 0.0,    2,  0,  INT_MAX, 20, 1012, 'd', 0, 0, 0, "", "", ""}),
    [](const ::testing::TestParamInfo<Branch> &info) { return std::string(info.param.name); });
// clang-format on

// A convex Q goes through its factor only when the factor's zero pivots left
// out no more of Q than the rounding of a factorization (1e-9 of Q's unit):
// with more, the barrier and the simplex under hidden 1126 at 2 keep the
// matrix, and nothing is added.
TEST(QuadraticObjective, InexactFactorKeepsTheMatrix) {
  struct T {
    int method, block;
    double dropped;
    char form;
  };
  for (const T &t : {T{4, 1, 0.0, 'f'}, T{4, 1, 1e-12, 'f'}, T{4, 1, 1e-7, 'm'}, T{4, 2, 1e-3, 'm'},
                     T{2, 2, 1e-12, 'f'}, T{2, 2, 1e-7, 'm'}}) {
    SCOPED_TRACE("method " + std::to_string(t.method) + " block " + std::to_string(t.block) + " dropped " +
                 std::to_string(t.dropped));
    g = Facts{};
    g.q.has_factor = 1;
    g.q.quad_cols = 2;
    g.q.factor_dim = 5;
    g.q.factor_nz = 20;
    g.q.factor_dropped = t.dropped;
    QuadProblem p(false, true, false);
    VRNsetintparam(p.env, 1126, t.block);
    PresolveQuadPlan plan;
    PresolveSetupTotals tot = {1, 2, 0, 0};
    ASSERT_EQ(pre_plan_quadratic_parts(p.E(), p.lp, nullptr, t.method, &plan, &tot), 0);
    EXPECT_EQ(form_of(plan), t.form);
    EXPECT_EQ(tot.rows - 1, t.form == 'f' ? 5 : 0);
    pre_free_quadratic_plan(p.E(), &plan);
  }
}

TEST(QuadraticObjective, MiqpForTargetZeroSkipsTheConvexityTest) {
  g = Facts{};
  g.convex = 0;
  QuadProblem p(true, true, false);
  PresolveQuadPlan plan;
  PresolveSetupTotals t = {1, 2, 0, 0};
  ASSERT_EQ(pre_plan_quadratic_parts(p.E(), p.lp, nullptr, 4, &plan, &t), 0);
  EXPECT_EQ(g.convex_calls, 0);
  EXPECT_EQ(g.factor_calls, 0);
  EXPECT_EQ(plan.q_keep_matrix, 1);
  pre_free_quadratic_plan(p.E(), &plan);
}

TEST(QuadraticObjective, FactorIsBuiltOnceWhenMissingAndItsStopStatusesAreMapped) {
  struct Stop {
    int factor, want;
  };
  // A factorization that met a negative pivot (5002) leaves the decision to
  // the convexity test, which passes here.
  for (Stop s : {Stop{0, 0}, Stop{11, 1123}, Stop{25, 1124}, Stop{13, 1106}, Stop{5002, 0}}) {
    g = Facts{};
    g.factor_status = s.factor;
    QuadProblem p(false, true, false);
    PresolveQuadPlan plan;
    PresolveSetupTotals t = {1, 2, 0, 0};
    EXPECT_EQ(pre_plan_quadratic_parts(p.E(), p.lp, nullptr, 2, &plan, &t), s.want) << s.factor;
    EXPECT_EQ(g.factor_calls, 1);
    // Strict convexity test for the simplex methods.
    if (!s.want) {
      EXPECT_EQ(g.strict_seen, 1);
    }
    pre_free_quadratic_plan(p.E(), &plan);
  }
  // A factor already there, or a separable Q, is not factored again.
  for (int separable : {0, 1}) {
    g = Facts{};
    g.q.has_factor = !separable;
    g.q.separable = separable;
    QuadProblem p(false, true, false);
    PresolveQuadPlan plan;
    PresolveSetupTotals t = {1, 2, 0, 0};
    EXPECT_EQ(pre_plan_quadratic_parts(p.E(), p.lp, nullptr, 4, &plan, &t), 0);
    EXPECT_EQ(g.factor_calls, 0);
    EXPECT_EQ(g.strict_seen, 0);  // barrier on a continuous QP: not strict
    pre_free_quadratic_plan(p.E(), &plan);
  }
}

// A failure of the indefinite factorization (here memory running out at every
// step in turn) ends set-up with its status, and the barrier display it turned
// off comes back each time.
TEST(QuadraticObjective, IndefiniteFactorizationFailureEndsSetUp) {
  bool failed = false, succeeded = false;
  for (int budget = 0; budget < 400 && !succeeded; ++budget) {
    g = Facts{};
    g.q.has_factor = 1;
    g.convex = 0;
    QuadProblem p(false, true, false);
    VRNsetintparam(p.env, VRN_PARAM_OPTIMALITYTARGET, 2);
    VRNsetintparam(p.env, 1126, 2);
    PresolveQuadPlan plan;
    PresolveSetupTotals t = {1, 2, 0, 0};
    Environment *env = p.E();
    Allocator *saved = env->allocator;
    vtest::FailingAllocator fa(budget);
    env->allocator = &fa.base;
    const int st = pre_plan_quadratic_parts(env, p.lp, nullptr, 4, &plan, &t);
    env->allocator = saved;
    if (st) {
      EXPECT_EQ(st, 1001) << "budget " << budget;
      failed = true;
    } else {
      EXPECT_EQ(plan.q_by_indefinite, 1);
      succeeded = true;
    }
    int bd = -1;
    VRNgetintparam(p.env, VRN_PARAM_BARDISPLAY, &bd);
    EXPECT_EQ(bd, 1);
    pre_free_quadratic_plan(env, &plan);
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(succeeded);
}

TEST(QuadraticConstraints, ReformulationSizesTheTotals) {
  struct QcCase {
    bool mip;
    int num;
    int64_t rows, cols, nz;
    int plan_status;
    int want;
    int64_t want_rows, want_cols;
    int plan_calls;
    int qc_duals;
  };
  const QcCase cases[] = {
      {false, 2, 3, 5, 11, 0, 0, 1 + 3, 2 + 5, 1, 1},
      {true, 2, 3, 5, 11, 0, 0, 1 + 3, 2 + 5, 1, 0},           // no constraint duals for a MIQCP
      {false, 0, 3, 5, 11, 0, 0, 1, 2, 0, 0},                  // nothing to plan
      {false, 2, 3, 5, 11, 1001, 1001, 1, 2, 1, 1},            // the planner's status
      {false, 2, INT_MAX, 0, 0, 0, 1012, 1, 2, 1, 1},          // rows overflow
      {false, 2, 0, INT_MAX - 1, 0, 0, 1012, 1, 2, 1, 1},      // columns overflow
  };
  for (const QcCase &c : cases) {
    g = Facts{};
    g.num_qconstrs = c.num;
    g.qc_rows = c.rows;
    g.qc_cols = c.cols;
    g.qc_nz = c.nz;
    g.plan_status = c.plan_status;
    QuadProblem p(c.mip, false, true);
    PresolveQuadPlan plan;
    PresolveSetupTotals t = {1, 2, 0, 0};
    EXPECT_EQ(pre_plan_quadratic_parts(p.E(), p.lp, nullptr, 4, &plan, &t), c.want) << c.num << " " << c.rows;
    EXPECT_EQ(g.plan_calls, c.plan_calls);
    EXPECT_EQ(g.size_calls, c.plan_calls && !c.plan_status ? 1 : 0);
    if (!c.want) {
      EXPECT_EQ(t.rows, c.want_rows);
      EXPECT_EQ(t.cols, c.want_cols);
      EXPECT_EQ(t.qc_nz, c.plan_calls ? c.nz : 0);
      EXPECT_EQ(plan.num_qconstrs, c.num);
      EXPECT_EQ(plan.qc_duals, c.qc_duals);
      EXPECT_EQ(plan.no_qc_duals, c.qc_duals == 0);
      // Bounds from basic presolve go to the planner of a MIQCP only; the
      // psd request only with column types and primal reductions.
      if (c.plan_calls) {
        EXPECT_EQ(g.bounds_seen, c.mip);
        EXPECT_EQ(g.psd_seen, c.mip ? 1 : 0);
      }
    }
    pre_free_quadratic_plan(p.E(), &plan);
  }
}

TEST(QuadraticSetUp, PresolveRefusesQuadraticPartsAfterTheirChecks) {
  // A nonconvex objective is refused with its messages; a convex one that
  // the simplex methods rewrite through its factor (hidden 1126 at 2), the
  // simplex methods keeping Q as a matrix, and the barrier (through the
  // factor, or with Q as it is when no factor is held) get their record
  // (the doubles hold no factor columns: Q goes as it is); quadratic
  // constraints are planned and then loaded into the record as cones, unless
  // the planner failed.
  {
    g = Facts{};
    g.q.has_factor = 1;
    g.convex = 0;
    QuadProblem p(false, true, false);
    EXPECT_EQ(pre_setup_presolve(p.E(), p.lp, 4, nullptr), -5002);
    EXPECT_EQ(p.err.text, kRefused);
    EXPECT_EQ(p.warn.text, kQpHint);
    EXPECT_FALSE(p.lp->presolve);
  }
  {
    g = Facts{};
    g.q.has_factor = 1;
    QuadProblem p(false, true, false);
    const int reformulation = p.E()->qp_params->qp_reformulation;
    p.E()->qp_params->qp_reformulation = 2;
    EXPECT_EQ(pre_setup_presolve(p.E(), p.lp, 2, nullptr), 0);
    p.E()->qp_params->qp_reformulation = reformulation;
    EXPECT_EQ(g.convex_calls, 1);
    EXPECT_TRUE(p.lp->presolve);
  }
  for (int method : {2, 4}) {
    g = Facts{};
    g.q.has_factor = 1;
    QuadProblem p(false, true, false);
    EXPECT_EQ(pre_setup_presolve(p.E(), p.lp, method, nullptr), 0);
    EXPECT_EQ(g.convex_calls, 1);
    EXPECT_TRUE(p.lp->presolve);
    pre_discard_presolve(p.E(), p.lp);
  }
  for (int plan_status : {0, 1001}) {
    g = Facts{};
    g.num_qconstrs = 1;
    g.plan_status = plan_status;
    QuadProblem p(false, false, true);
    EXPECT_EQ(pre_setup_presolve(p.E(), p.lp, 2, nullptr), plan_status);
    EXPECT_EQ(g.plan_calls, 1);
    if (plan_status) {
      EXPECT_FALSE(p.lp->presolve);
    } else {
      ASSERT_TRUE(p.lp->presolve);
      EXPECT_TRUE(p.lp->presolve->cones);
      pre_discard_presolve(p.E(), p.lp);
    }
  }
  // A plain LP never asks the quadratic services.
  g = Facts{};
  QuadProblem p(false, false, false);
  ASSERT_EQ(pre_setup_presolve(p.E(), p.lp, 2, nullptr), 0);
  EXPECT_EQ(g.convex_calls + g.plan_calls + g.factor_calls, 0);
  pre_discard_presolve(p.E(), p.lp);
}
