// The feasibility-first start of the primal simplex on small Netlib models:
// selected by hidden parameter 1097, it leaves a basis in the problem's start
// whose basic solution, installed without an iteration, is primal feasible
// (checked here against the model's bounds and rows), with the objective of
// the problem as it was; left to itself on a problem of fewer than 2000 rows
// it does nothing, and on a problem of 2000 rows it starts only when its
// objective is nonzero and the trial point violates a row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optimality.h"
#include "problem/model/problem_record.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "simplex/shared/starting_basis.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr int kFeasibilityFirstStart = 1097;

struct Loaded {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  explicit Loaded(const std::string &name) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    EXPECT_EQ(st, 0);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    lp = VRNcreateprob(env, &st, name.c_str());
    EXPECT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model("netlib/" + name + ".mps.gz").c_str(), nullptr), 0);
  }
  ~Loaded() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  Environment *e() const { return reinterpret_cast<Environment *>(env); }
  vrnlp *p() const { return reinterpret_cast<vrnlp *>(lp); }
  int start(int *produced) const {
    int rule = 0, abort_flag = 0;
    int64_t phase1 = -1;
    double markowitz = 0.01;
    EXPECT_EQ(lp_prepare_query(e(), p()), 0);
    return opt_feasibility_start(e(), p(), &rule, &abort_flag, &phase1, &markowitz, produced);
  }
  // The primal fault of the basic solution of the basis the next primal
  // simplex run starts from (no iteration allowed); "" when feasible.
  std::string installed_fault(int advind) const {
    EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_ADVIND, advind), 0);
    EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_PREIND, 0), 0);
    EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_ITLIM, 0), 0);
    EXPECT_EQ(VRNprimopt(env, lp), 0);
    EXPECT_EQ(VRNgetitcnt(env, lp), 0);
    vtest::LpModel model;
    EXPECT_TRUE(vtest::read_lp_model(env, lp, &model));
    vtest::LpSolution s;
    s.x.assign(static_cast<size_t>(model.n), 0.0);
    EXPECT_EQ(VRNgetx(env, lp, s.x.data(), 0, model.n - 1), 0);
    return vtest::optimality_fault(model, s);
  }
};

}  // namespace

TEST(FeasibilityStart, SelectedStartLeavesAPrimalFeasibleBasis) {
  for (const char *name : {"afiro", "sc50a", "adlittle", "share2b"}) {
    SCOPED_TRACE(name);
    Loaded L(name);
    const int n = VRNgetnumcols(L.env, L.lp);
    std::vector<double> before(static_cast<size_t>(n)), after(static_cast<size_t>(n));
    ASSERT_EQ(VRNgetobj(L.env, L.lp, before.data(), 0, n - 1), 0);
    ASSERT_EQ(VRNsetintparam(L.env, kFeasibilityFirstStart, 1), 0);
    int produced = 0;
    ASSERT_EQ(L.start(&produced), 0);
    EXPECT_EQ(produced, 1);
    EXPECT_TRUE(lp_has_basis(L.p()));
    ASSERT_EQ(VRNgetobj(L.env, L.lp, after.data(), 0, n - 1), 0);
    EXPECT_EQ(before, after);
    int value = -2;
    ASSERT_EQ(VRNgetintparam(L.env, kFeasibilityFirstStart, &value), 0);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(VRNgetintparam(L.env, VRN_PARAM_PREDUAL, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(L.installed_fault(1), "");
  }
}

TEST(FeasibilityStart, WithoutTheParameterASmallProblemGetsNoStart) {
  Loaded L("afiro");
  int produced = 1;
  EXPECT_EQ(L.start(&produced), 0);
  EXPECT_EQ(produced, 0);
  EXPECT_FALSE(lp_has_basis(L.p()));
  // The basis the driver builds itself is not feasible here, so a feasible
  // basis above is the start's work.
  EXPECT_NE(L.installed_fault(0), "");
}

namespace {

// A cyclic covering LP of 2000 rows: row i is x_i + x_(i+1 mod m) >= rhs
// ('G'), every column in [0, 10] with cost `cost`, and one more column fixed
// at 0 in row 0 that presolve removes (so that there is a presolved problem).
// Its trial point (every column at 0) violates the rows exactly when rhs > 0.
struct Cyclic {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  Cyclic(double rhs_value, double cost) {
    constexpr int m = 2000;
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    lp = VRNcreateprob(env, &st, "cyclic");
    std::vector<int> beg, cnt, ind;
    std::vector<double> val, obj(m, cost), lb(m, 0.0), ub(m, 10.0), rhs(m, rhs_value);
    std::vector<char> sense(m, 'G');
    for (int j = 0; j < m; ++j) {
      beg.push_back(2 * j);
      cnt.push_back(2);
      ind.push_back(j == 0 ? 0 : j - 1);
      ind.push_back(j == 0 ? m - 1 : j);
      val.push_back(1.0);
      val.push_back(1.0);
    }
    beg.push_back(2 * m);
    cnt.push_back(1);
    ind.push_back(0);
    val.push_back(1.0);
    obj.push_back(cost);
    lb.push_back(0.0);
    ub.push_back(0.0);
    EXPECT_EQ(VRNcopylp(env, lp, m + 1, m, VRN_MIN, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
  }
  ~Cyclic() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
};

}  // namespace

TEST(FeasibilityStart, LargeProblemStartsOnlyWhenTheTrialPointViolatesARow) {
  struct Case {
    double rhs, cost;
    int produced;
  };
  for (const Case &c : {Case{1.0, 1.0, 1}, Case{0.0, 1.0, 0}, Case{1.0, 0.0, 0}}) {
    SCOPED_TRACE(std::to_string(c.rhs) + " cost " + std::to_string(c.cost));
    Cyclic C(c.rhs, c.cost);
    Environment *e = reinterpret_cast<Environment *>(C.env);
    vrnlp *p = reinterpret_cast<vrnlp *>(C.lp);
    ASSERT_EQ(lp_prepare_query(e, p), 0);
    int rule = 0, abort_flag = 0, produced = -1;
    int64_t phase1 = -1;
    double markowitz = 0.01;
    ASSERT_EQ(opt_feasibility_start(e, p, &rule, &abort_flag, &phase1, &markowitz, &produced), 0);
    EXPECT_EQ(produced, c.produced);
    EXPECT_EQ(lp_has_basis(p) != 0, c.produced == 1);
  }
}
