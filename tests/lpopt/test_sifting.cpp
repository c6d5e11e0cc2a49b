// The sifting optimizer: wide Netlib models solved to their known optima
// through VRN_PARAM_LPMETHOD sifting and VRNsiftopt, with the final solution
// checked for primal and dual feasibility by the test itself; the working set
// growing and shrinking by columns with the right-hand-side shift kept exact;
// the zero-point row test of the single-dense-objective-column start; the
// work charges of the sifting steps, identical from one run to the next.
#include <gtest/gtest.h>


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "optimality.h"
#include "lpopt/sifting.h"
#include "problem/model/problem_record.h"
#include "problem/model/query.h"
#include "problem/model/addition.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/message.h"
#include "test_support.h"
#include "text_pattern.h"
#include "virnolib.h"

namespace {

// The final solution's check: the rows within 1e-6 relative to their sides.
const vtest::OptimalityCheck kRowsBySide{.rows_by_terms = false};

// A shared Netlib model loaded into a fresh environment, the displays off.
struct Model : vtest::ReadModel {
  explicit Model(const std::string &name)
      : vtest::ReadModel(name, {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_SIFTDISPLAY, 0}}) {}
};

// An empty working problem with every column outside at a bound it has,
// made the way the driver's first pass makes it; returns the artificial
// indices to add first.
std::vector<int> empty_working_problem(Environment *env, SiftState *s) {
  int st = 0;
  s->work = lp_create_problem(env, &st, "w");
  EXPECT_NE(s->work, nullptr);
  EXPECT_EQ(lp_new_rows(env, s->work, s->m, s->rhs, s->sense, s->rng, nullptr), 0);
  for (int j = 0; j < s->n; ++j) {
    s->position[j] = -1;
    s->outside_status[j] = s->lb[j] > -1e20 ? 0 : 2;
  }
  std::vector<int> art(s->m);
  for (int k = 0; k < s->m; ++k) art[k] = -1 - k;
  return art;
}

class SiftNetlib : public ::testing::TestWithParam<const char *> {};

TEST_P(SiftNetlib, ReachesTheKnownOptimumWithAFeasibleSolution) {
  const std::string name = GetParam();
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", name, &known)) << name;
  Model M(name);
  ASSERT_EQ(VRNsetintparam(M.env, VRN_PARAM_LPMETHOD, VRN_ALG_SIFTING), 0);
  ASSERT_EQ(VRNlpopt(M.env, M.lp), 0);
  EXPECT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(M.env, M.lp, &z), 0);
  EXPECT_NEAR(z, known, 1e-6 * (1 + std::fabs(known))) << name;
  // The default selection hands a working problem that prices out under the
  // barrier method to the crossover method (primal for the automatic
  // setting), and the transfer's final simplex follows the working method.
  EXPECT_EQ(VRNgetmethod(M.env, M.lp), VRN_ALG_PRIMAL) << "the final simplex of the transfer";
  EXPECT_EQ(vtest::solution_fault(M.env, M.lp, false, kRowsBySide), "");
  int st = 0;
  long long sift = VRNgetsiftitcnt(M.env, M.lp);
  long long ph1 = VRNgetsiftphase1cnt(M.env, M.lp);
  (void)st;
  std::printf("%s: %lld sifting iterations, %lld in phase 1\n", name.c_str(), sift, ph1);
  EXPECT_GE(sift, ph1);
  if (name == "fit1d" || name == "fit2d" || name == "scsd8") {
    EXPECT_GT(sift, 0) << "the working set grew by pricing";
  }
}

INSTANTIATE_TEST_SUITE_P(Wide, SiftNetlib,
                         ::testing::Values("afiro", "share2b", "sctap1", "scsd8", "fit1d", "fit2d"));

TEST(Sifting, SiftoptSolvesWithPrimalWorkingMethodAndLogsItsIterations) {
  Model M("sctap1");
  vtest::Sink sink;
  VRNsetintparam(M.env, VRN_PARAM_SIFTDISPLAY, 1);
  VRNsetintparam(M.env, VRN_PARAM_SIFTALG, 1);
  Environment *env = reinterpret_cast<Environment *>(M.env);
  msg_add_func_dest(env, env->channel_ptr[2], &sink, &vtest::Sink::put);
  ASSERT_EQ(VRNsiftopt(M.env, M.lp), 0);
  double known = 0, z = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", "sctap1", &known));
  ASSERT_EQ(VRNgetobjval(M.env, M.lp, &z), 0);
  EXPECT_NEAR(z, known, 1e-6 * (1 + std::fabs(known)));
  EXPECT_EQ(vtest::solution_fault(M.env, M.lp, false, kRowsBySide), "");
  EXPECT_NE(sink.all().find("Sifting iteration "), std::string::npos) << sink.all();
  int st = 0;
  (void)st;
  int param = -1;
  VRNgetintparam(M.env, VRN_PARAM_SIFTSIM, &param);
  EXPECT_EQ(param, 1) << "restored after the call";
}

// The working set grows and shrinks by columns; after every change the
// working right-hand sides equal b - A_out x_out computed from scratch.
TEST(Sifting, WorkingSetGrowsAndShrinksWithExactShift) {
  Model M("share2b");
  Environment *env = reinterpret_cast<Environment *>(M.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(M.lp);
  int st = 0;
  SiftState *s = opt_sift_create_state(env, lp, 0, &st);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(st, 0);
  const int n = s->n, m = s->m;
  // Working problem by hand through the driver's own route: the first pass
  // makes it; here an empty working set is made by adding the artificials.
  std::vector<int> art = empty_working_problem(env, s);
  ASSERT_NE(s->work, nullptr);
  ASSERT_EQ(opt_sift_add_columns(env, s, art.data(), m), 0);
  ASSERT_EQ(opt_sift_reset_rhs(env, s), 0);
  // Hold some columns at their upper bound where they have one.
  std::vector<int> some;
  for (int j = 0; j < n; j += 3) some.push_back(j);
  ASSERT_EQ(opt_sift_add_columns(env, s, some.data(), static_cast<int>(some.size())), 0);
  EXPECT_EQ(s->work_count, m + static_cast<int>(some.size()));
  EXPECT_EQ(lp_get_numcols(env, s->work), s->work_count);
  // Bad requests are refused without a change: a duplicate, a column already in, an index out of range.
  int dup[2] = {1, 1}, in[1] = {some[0]}, out[1] = {n};
  EXPECT_EQ(opt_sift_add_columns(env, s, dup, 2), 1200);
  EXPECT_EQ(opt_sift_add_columns(env, s, in, 1), 1200);
  EXPECT_EQ(opt_sift_add_columns(env, s, out, 1), 1200);
  int prot[1] = {some[0]};
  s->protected_count = m + 1;
  EXPECT_EQ(opt_sift_delete_columns(env, s, prot, 1), 1200) << "a protected position";
  std::vector<int> del(some.begin() + 1, some.begin() + 1 + some.size() / 2);
  ASSERT_EQ(opt_sift_delete_columns(env, s, del.data(), static_cast<int>(del.size())), 0);
  EXPECT_EQ(lp_get_numcols(env, s->work), s->work_count);
  for (int j = 0; j < n; ++j) {
    if (s->position[j] >= 0) {
      EXPECT_EQ(s->outside_status[j], 1);
      EXPECT_EQ(s->origin[s->position[j]], j);
    } else {
      EXPECT_NE(s->outside_status[j], 1);
    }
  }
  std::vector<double> expect(s->rhs, s->rhs + m), got(m);
  for (int j = 0; j < n; ++j) {
    if (s->position[j] >= 0) continue;
    double v = s->outside_status[j] == 0 ? s->lb[j] : s->outside_status[j] == 2 ? s->ub[j] : 0.0;
    for (int64_t p = s->cbeg[j]; p < s->cbeg[j + 1]; ++p) expect[s->cind[p]] -= s->cval[p] * v;
  }
  ASSERT_EQ(lp_get_rhs(env, s->work, got.data(), 0, m - 1), 0);
  for (int i = 0; i < m; ++i) EXPECT_NEAR(got[i], expect[i], 1e-9 * (1 + std::fabs(expect[i]))) << "row " << i;
  opt_sift_free_state(env, &s);
}

// The zero-point row test compares each row activity with its right-hand
// side ('E': |r - b| within t, 'G': r at least b - t).
TEST(Sifting, ZeroPointRowTestUsesTheRowActivity) {
  struct Case {
    char sense;
    double b, r;
    bool holds;
  } cases[] = {
      {'G', 1.0, 0.0, false}, {'G', -1.0, 0.0, true}, {'G', 2.0, 3.0, true},  // the negated activity fails here
      {'E', 5.0, 5.0, true},  {'E', -3.0, -3.0, true}, {'E', 5.0, -4.0, false},  // |r| < b + t passes here
      {'L', 1.0, 1.0, true},  {'L', 1.0, 2.0, false},
  };
  for (const Case &c : cases) {
    SiftState s{};
    double rhs = c.b, rng = 0, act = 0, x = c.r, val = 1.0;
    int64_t beg[2] = {0, 1};
    int ind = 0;
    char sense = c.sense;
    s.n = 1;
    s.m = 1;
    s.rhs = &rhs;
    s.rng = &rng;
    s.sense = &sense;
    s.work_rhs = &act;
    s.cbeg = beg;
    s.cind = &ind;
    s.cval = &val;
    EXPECT_EQ(opt_sift_rows_hold(&s, &x, 1e-6), c.holds) << c.sense << " b=" << c.b << " r=" << c.r;
  }
}

}  // namespace

namespace {

// max x0 over rows x0 + x_i + x_{i+4} + ... <= 5 (i = 0..3), x0 in [-10, 3],
// the other columns in [0, 1] with objective second_cost on column 1.
struct DenseObjective {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  int n = 0, m = 4;
  DenseObjective(double second_cost, char sense, double rhs) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_SIFTDISPLAY, 0);
    lp = VRNcreateprob(env, &st, "dense");
    n = 1 + 400;
    std::vector<double> obj(n, 0.0), lb(n, 0.0), ub(n, 1.0), b(m, rhs);
    std::vector<char> sen(m, sense);
    obj[0] = 1.0;
    obj[1] = second_cost;
    lb[0] = -10;
    ub[0] = 3;
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      beg.push_back(static_cast<int>(ind.size()));
      if (j == 0) {
        for (int i = 0; i < m; ++i) {
          ind.push_back(i);
          val.push_back(1.0);
        }
        cnt.push_back(m);
      } else {
        ind.push_back((j - 1) % m);
        val.push_back(1.0 + (j % 7));
        cnt.push_back(1);
      }
    }
    EXPECT_EQ(VRNcopylp(env, lp, n, m, VRN_MAX, obj.data(), b.data(), sen.data(), beg.data(), cnt.data(), ind.data(),
                        val.data(), lb.data(), ub.data(), nullptr),
              0);
  }
  ~DenseObjective() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
};

TEST(Sifting, DenseObjectiveColumnIsTightenedOnlyWhenTheZeroPointHolds) {
  struct Case {
    double second_cost;
    char sense;
    double rhs;
    int tightened;  // expected tightened column (-1 none)
    double lower;   // expected lower bound of x0 while tightened
  } cases[] = {
      {0.0, 'L', 5.0, 0, 3.0},    // the zero-nearest point (x0 = 3, others 0) satisfies every row
      {0.5, 'L', 5.0, -1, -10.0},   // two objective columns
      {0.0, 'L', 2.0, 0, 2.0},    // 3 <= 2 fails, but the rows imply x0 <= 2, where the objective holds it
      {0.0, 'G', 1.0, 0, 3.0},    // 3 >= 1 holds (the negated activity -3 would fail)
      {0.0, 'E', 3.0, 0, 3.0},    // activity 3 equals 3
      {0.0, 'E', 5.0, -1, -10.0},   // activity 3 misses 5 (|3| < 5 + t would pass it)
  };
  for (const Case &c : cases) {
    DenseObjective D(c.second_cost, c.sense, c.rhs);
    Environment *env = reinterpret_cast<Environment *>(D.env);
    vrnlp *lp = reinterpret_cast<vrnlp *>(D.lp);
    int st = 0;
    SiftState *s = opt_sift_create_state(env, lp, 0, &st);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(opt_sift_tighten_dense_column(env, s), 0);
    EXPECT_EQ(s->tightened_column, c.tightened) << c.sense << " " << c.rhs << " " << c.second_cost;
    double lb0 = 0;
    VRNgetlb(D.env, D.lp, &lb0, 0, 0);
    EXPECT_NEAR(lb0, c.lower, 1e-9);  // implied bounds are widened outward by an ulp or two
    opt_sift_free_state(env, &s);
  }
}

TEST(Sifting, TightenedRunRestoresTheBoundAndReachesTheOptimum) {
  DenseObjective D(0.0, 'G', 1.0);
  ASSERT_EQ(VRNsiftopt(D.env, D.lp), 0);
  EXPECT_EQ(VRNgetstat(D.env, D.lp), VRN_STAT_OPTIMAL);
  double z = 0, lb0 = 0, ub0 = 0;
  ASSERT_EQ(VRNgetobjval(D.env, D.lp, &z), 0);
  EXPECT_NEAR(z, 3.0, 1e-9);
  VRNgetlb(D.env, D.lp, &lb0, 0, 0);
  VRNgetub(D.env, D.lp, &ub0, 0, 0);
  EXPECT_EQ(lb0, -10.0);
  EXPECT_EQ(ub0, 3.0);
  EXPECT_EQ(vtest::solution_fault(D.env, D.lp, false, kRowsBySide), "");
}

}  // namespace

namespace {

// The state of a sifting run stays with the problem for the next call, which
// starts from its working problem; a change of the model releases it, and
// the next call sifts the changed model afresh.
TEST(Sifting, AKeptStateIsReusedAndReleasedByAModelChange) {
  for (const char *name : {"fit1d", "sctap1"}) {
    SCOPED_TRACE(name);
    double known = 0, z = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
    Model M(name);
    vrnlp *lp = reinterpret_cast<vrnlp *>(M.lp);
    ASSERT_EQ(VRNsiftopt(M.env, M.lp), 0);
    ASSERT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
    EXPECT_NE(lp->sifting, nullptr) << "the problem keeps the state";
    const long long first = VRNgetsiftitcnt(M.env, M.lp);
    // The second call starts from the kept working problem and the optimal
    // basis: nothing prices out.
    ASSERT_EQ(VRNsiftopt(M.env, M.lp), 0);
    EXPECT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
    ASSERT_EQ(VRNgetobjval(M.env, M.lp, &z), 0);
    EXPECT_NEAR(z, known, 1e-6 * (1 + std::fabs(known)));
    EXPECT_LT(VRNgetsiftitcnt(M.env, M.lp), std::max(first, 2LL));
    EXPECT_EQ(VRNgetitcnt(M.env, M.lp), 0) << "the optimal basis needs no simplex iteration";
    EXPECT_EQ(vtest::solution_fault(M.env, M.lp, false, kRowsBySide), "");
    // A bound change releases the state; the changed model is sifted to the
    // dual simplex's optimum of the same change.
    const int n = VRNgetnumcols(M.env, M.lp);
    std::vector<double> x(n);
    ASSERT_EQ(VRNgetx(M.env, M.lp, x.data(), 0, n - 1), 0);
    int col = 0;
    for (int j = 0; j < n; ++j)
      if (x[j] > 1e-3) col = j;
    const double half = 0.5 * x[col];
    const char lu = 'U';
    ASSERT_EQ(VRNchgbds(M.env, M.lp, 1, &col, &lu, &half), 0);
    EXPECT_EQ(lp->sifting, nullptr) << "released by the change";
    ASSERT_EQ(VRNsiftopt(M.env, M.lp), 0);
    ASSERT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
    ASSERT_EQ(VRNgetobjval(M.env, M.lp, &z), 0);
    EXPECT_EQ(vtest::solution_fault(M.env, M.lp, false, kRowsBySide), "");
    Model D(name);
    ASSERT_EQ(VRNchgbds(D.env, D.lp, 1, &col, &lu, &half), 0);
    ASSERT_EQ(VRNdualopt(D.env, D.lp), 0);
    ASSERT_EQ(VRNgetstat(D.env, D.lp), VRN_STAT_OPTIMAL);
    double zd = 0;
    ASSERT_EQ(VRNgetobjval(D.env, D.lp, &zd), 0);
    EXPECT_NEAR(z, zd, 1e-6 * (1 + std::fabs(zd)));
    // Another method's run on the problem releases the state too.
    EXPECT_NE(lp->sifting, nullptr);
    ASSERT_EQ(VRNprimopt(M.env, M.lp), 0);
    EXPECT_EQ(lp->sifting, nullptr);
  }
}

}  // namespace

namespace {

// max x0, x0 in [-10, 3], over rows x0 + x_k >= -2 (k = 1..4, x_k in [0, 1])
// and a last row sum of x_5 .. x_400 >= 1 that the zero point misses: only
// the bounds the rows imply (x0 >= -3 at least) tighten x0.
TEST(Sifting, ImpliedBoundsTightenTheDenseColumnWhenTheZeroPointFails) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_NE(env, nullptr);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_SIFTDISPLAY, 0);
  VRNLPptr lp = VRNcreateprob(env, &st, "implied");
  const int n = 401, m = 5;
  std::vector<double> obj(n, 0.0), lb(n, 0.0), ub(n, 1.0), rhs = {-2, -2, -2, -2, 1};
  std::vector<char> sense(m, 'G');
  obj[0] = 1.0;
  lb[0] = -10;
  ub[0] = 3;
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    beg.push_back(static_cast<int>(ind.size()));
    if (j == 0) {
      for (int i = 0; i < 4; ++i) ind.push_back(i);
    } else {
      ind.push_back(j <= 4 ? j - 1 : 4);
    }
    val.resize(ind.size(), 1.0);
    cnt.push_back(static_cast<int>(ind.size()) - beg.back());
  }
  ASSERT_EQ(VRNcopylp(env, lp, n, m, VRN_MAX, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
                      val.data(), lb.data(), ub.data(), nullptr),
            0);
  Environment *e = reinterpret_cast<Environment *>(env);
  SiftState *s = opt_sift_create_state(e, reinterpret_cast<vrnlp *>(lp), 0, &st);
  ASSERT_NE(s, nullptr);
  std::vector<double> x0(n, 0.0);
  x0[0] = 3;
  EXPECT_FALSE(opt_sift_rows_hold(s, x0.data(), 1e-6)) << "the zero point misses the last row";
  ASSERT_EQ(opt_sift_tighten_dense_column(e, s), 0);
  EXPECT_EQ(s->tightened_column, 0);
  double l0 = 0, u0 = 0;
  VRNgetlb(env, lp, &l0, 0, 0);
  VRNgetub(env, lp, &u0, 0, 0);
  EXPECT_GE(l0, -3.0 + 0.001 - 1e-9) << "at least the row-implied bound, 0.001 further";
  EXPECT_LE(l0, 3.0);
  EXPECT_EQ(u0, 3.0);
  opt_sift_free_state(e, &s);
  // A full run restores the bound and reaches the optimum x0 = 3.
  ASSERT_EQ(VRNchgbds(env, lp, 1, std::vector<int>{0}.data(), "L", std::vector<double>{-10.0}.data()), 0);
  ASSERT_EQ(VRNsiftopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, 3.0, 1e-9);
  VRNgetlb(env, lp, &l0, 0, 0);
  EXPECT_EQ(l0, -10.0);
  EXPECT_EQ(vtest::solution_fault(env, lp, false, kRowsBySide), "");
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

}  // namespace

namespace {

// A wide LP whose last column u (cost -1 when minimising, +1 when
// maximising, no upper bound) relaxes every row it meets: unbounded.  The
// ray VRNgetray returns after sifting is checked by its defining
// inequalities.
TEST(Sifting, AnUnboundedRunNamesItsRay) {
  struct Case {
    int objsen;
    int u_rows;  // rows of u: 1 (the working set takes it at once) or 2 (it enters by pricing)
    int method;  // working method
  } cases[] = {{VRN_MIN, 1, 0}, {VRN_MIN, 2, 0}, {VRN_MAX, 2, 0}, {VRN_MIN, 2, 1}, {VRN_MAX, 1, 2},
               {VRN_MIN, 1, 2}, {VRN_MIN, 2, 2}, {VRN_MAX, 2, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "sense " << c.objsen << ", u in " << c.u_rows << " rows, method " << c.method);
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_SIFTDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_SIFTALG, c.method);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);  // presolve would settle it before sifting
    VRNLPptr lp = VRNcreateprob(env, &st, "ray");
    const int n = 300, m = 3, u = n - 1;
    std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0.0));
    std::vector<double> obj(n), lb(n, 0.0), ub(n, 10.0), rhs = {10, 1, 50};
    const std::string sense = "LGL";
    for (int j = 0; j < u; ++j) {
      obj[j] = c.objsen * (1.0 + j % 5);
      rows[0][j] = 1.0;
      if (j % 3 == 0) rows[2][j] = 1.0 + j % 4;
    }
    rows[1][0] = rows[1][1] = 1.0;
    obj[u] = -c.objsen;
    ub[u] = 1e20;
    rows[0][u] = -1.0;
    if (c.u_rows == 2) rows[2][u] = -1.0;
    ASSERT_EQ(vtest::copy_dense_lp(env, lp, c.objsen, obj, lb, ub, rows, sense, rhs, {}), 0);
    ASSERT_EQ(VRNsiftopt(env, lp), 0);
    ASSERT_EQ(VRNgetstat(env, lp), VRN_STAT_UNBOUNDED);
    std::vector<double> z(n, 7.0);
    if (VRNgetmethod(env, lp) == VRN_ALG_BARRIER) {
      // The barrier working method that ends unbounded before its working
      // problem was handed to the crossover method passes on its values
      // without a basis, and a ray needs one.
      EXPECT_EQ(c.method, 0);
      EXPECT_NE(VRNgetray(env, lp, z.data()), 0);
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
      continue;
    }
    ASSERT_EQ(VRNgetray(env, lp, z.data()), 0);
    double norm = 0, cz = 0;
    for (int j = 0; j < n; ++j) {
      norm = std::max(norm, std::fabs(z[j]));
      cz += obj[j] * z[j];
    }
    ASSERT_GT(norm, 1e-9);
    for (int i = 0; i < m; ++i) {
      double az = 0;
      for (int j = 0; j < n; ++j) az += rows[i][j] * z[j];
      if (sense[i] == 'L') {
        EXPECT_LE(az, 1e-9 * norm) << "row " << i;
      }
      else EXPECT_GE(az, -1e-9 * norm) << "row " << i;
    }
    for (int j = 0; j < n; ++j) {
      EXPECT_GE(z[j], -1e-9 * norm) << "column " << j;
      if (ub[j] < 1e20) {
        EXPECT_LE(z[j], 1e-9 * norm) << "column " << j;
      }
    }
    EXPECT_LT(c.objsen * cz, -1e-9 * norm) << "an improving direction";
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

}  // namespace

namespace {

// sum x_j <= 1 over 300 columns in [0, 10] and x_0 + x_1 >= 5: infeasible.
// Sifting reports it primal infeasible whatever the working method.
TEST(Sifting, AnInfeasibleRunIsReportedInfeasible) {
  for (int method : {0, 1, 2}) {
    SCOPED_TRACE(method);
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_SIFTDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_SIFTALG, method);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    VRNLPptr lp = VRNcreateprob(env, &st, "infeasible");
    const int n = 300, m = 2;
    std::vector<double> obj(n), lb(n, 0.0), ub(n, 10.0), rhs = {1, 5};
    std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0.0));
    for (int j = 0; j < n; ++j) {
      obj[j] = 1.0 + j % 7;
      rows[0][j] = 1.0;
      if (j < 2) rows[1][j] = 1.0;
    }
    ASSERT_EQ(vtest::copy_dense_lp(env, lp, VRN_MIN, obj, lb, ub, rows, "LG", rhs, {}), 0);
    ASSERT_EQ(VRNsiftopt(env, lp), 0);
    EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_INFEASIBLE);
    int lpmethod = 0, type = 0, pf = 1, df = 1;
    ASSERT_EQ(VRNsolninfo(env, lp, &lpmethod, &type, &pf, &df), 0);
    EXPECT_EQ(pf, 0);
    // Phase 1 runs the primal simplex, and so does the final simplex that
    // concludes the infeasibility from the carried basis.
    EXPECT_EQ(VRNgetmethod(env, lp), VRN_ALG_PRIMAL);
    EXPECT_EQ(VRNgetsiftphase1cnt(env, lp), VRNgetsiftitcnt(env, lp)) << "every sifting iteration in phase 1";
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

}  // namespace

namespace {

// A sifting iteration limit stops the run after the first working solve; the
// final simplex runs with an iteration limit of 0 from the working basis.
// The working problem's own optimum is not the problem's: the run reports
// the iteration limit, never an optimum it did not reach.
TEST(Sifting, TheIterationLimitStopsWithoutClaimingAnOptimum) {
  for (const char *name : {"fit2d", "scsd8"}) {
    SCOPED_TRACE(name);
    Model M(name);
    ASSERT_EQ(VRNsetlongparam(M.env, VRN_PARAM_SIFTITLIM, 0), 0);
    ASSERT_EQ(VRNsiftopt(M.env, M.lp), 0);
    EXPECT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_ABORT_IT_LIM);
    EXPECT_EQ(VRNgetsiftitcnt(M.env, M.lp), 0);
    int lpmethod = 0, type = 0, pf = 0, df = 1;
    ASSERT_EQ(VRNsolninfo(M.env, M.lp, &lpmethod, &type, &pf, &df), 0);
    EXPECT_EQ(df, 0) << "not dual feasible";
    // Without the limit the same model reaches its optimum.
    ASSERT_EQ(VRNsetlongparam(M.env, VRN_PARAM_SIFTITLIM, 9223372036800000000LL), 0);
    ASSERT_EQ(VRNsiftopt(M.env, M.lp), 0);
    EXPECT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
    double known = 0, z = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
    ASSERT_EQ(VRNgetobjval(M.env, M.lp, &z), 0);
    EXPECT_NEAR(z, known, 1e-6 * (1 + std::fabs(known)));
  }
}

}  // namespace

namespace {

// The sifting log of a run on fit1d at a display level, as one text.
std::string sifting_log(int display, int method, double *z) {
  Model M("fit1d");
  vtest::Sink sink;
  Environment *env = reinterpret_cast<Environment *>(M.env);
  msg_add_func_dest(env, env->channel_ptr[2], &sink, &vtest::Sink::put);
  VRNsetintparam(M.env, VRN_PARAM_SIFTDISPLAY, display);
  VRNsetintparam(M.env, VRN_PARAM_SIMDISPLAY, method == 0 ? display : 0);
  VRNsetintparam(M.env, VRN_PARAM_PREIND, 0);
  EXPECT_EQ(method == 0 ? VRNlpopt(M.env, M.lp) : VRNsiftopt(M.env, M.lp), 0);
  EXPECT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
  EXPECT_EQ(VRNgetobjval(M.env, M.lp, z), 0);
  return sink.all();
}

// One line per sifting iteration: "Sifting iteration %4lld [%5lld]:   "
// then "Objective     = %20.6f" in phase 2, numbered from 1 on, with the
// structural column count of the working set; display 2 frames each line
// with empty lines, display 0 prints none.
TEST(Sifting, TheLogHasOneLinePerSiftingIteration) {
  double known = 0, z = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", "fit1d", &known));
  const std::string log = sifting_log(1, 5, &z);
  EXPECT_NEAR(z, known, 1e-6 * (1 + std::fabs(known)));
  const vtest::TextPattern line(
      "Sifting iteration ([ 0-9]{4,}) \\[([ 0-9]{5,})\\]:   Objective     = ([ \\-0-9.]{20,})\n");
  long long expect_it = 1;
  double last = 0;
  for (const std::vector<std::string> &g : line.all(log)) {
    EXPECT_EQ(std::stoll(g[1]), expect_it++);
    EXPECT_GT(std::stoll(g[2]), 0);
    EXPECT_LE(std::stoll(g[2]), 1026);
    const std::string v = g[3];
    EXPECT_EQ(v.size(), 20u);
    EXPECT_EQ(v.substr(v.size() - 7, 1), ".") << "six decimals";
    last = std::stod(v);
  }
  EXPECT_GT(expect_it, 2) << log;
  EXPECT_NEAR(last, known, 1e-5 * std::fabs(known)) << "the last line shows the optimum";
  size_t lines = 0;
  for (size_t p = log.find("Sifting iteration"); p != std::string::npos; p = log.find("Sifting iteration", p + 1)) ++lines;
  EXPECT_EQ(static_cast<long long>(lines), expect_it - 1) << "every line has the format";
  // Display 2: each line framed by empty lines.
  const std::string framed = sifting_log(2, 5, &z);
  EXPECT_NE(framed.find("\n\nSifting iteration    1 ["), std::string::npos);
  EXPECT_TRUE(vtest::TextPattern("Objective     = [ \\-0-9.]{20}\n\n").search(framed));
  // Display 0: none.
  EXPECT_EQ(sifting_log(0, 5, &z).find("Sifting iteration"), std::string::npos);
}

// The default method turns to sifting first on a very wide model (fit2d:
// 10500 columns over 25 rows) and shows its lines at the simplex display;
// a model not that wide (fit1d: 1026 columns over 24 rows) is not sifted,
// nor is fit2d with VRN_PARAM_SIFTSIM 0.
TEST(Sifting, TheDefaultMethodSiftsAVeryWideModelFirst) {
  struct Case {
    const char *name;
    int siftsim;
    bool sifted;
  } cases[] = {{"fit2d", 1, true}, {"fit2d", 0, false}, {"fit1d", 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " siftsim " << c.siftsim);
    double known = 0, z = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", c.name, &known));
    Model M(c.name);
    vtest::Sink sink;
    Environment *env = reinterpret_cast<Environment *>(M.env);
    msg_add_func_dest(env, env->channel_ptr[2], &sink, &vtest::Sink::put);
    VRNsetintparam(M.env, VRN_PARAM_SIMDISPLAY, 1);
    VRNsetintparam(M.env, VRN_PARAM_SIFTSIM, c.siftsim);
    int before = -1;
    VRNgetintparam(M.env, VRN_PARAM_SIFTDISPLAY, &before);
    ASSERT_EQ(VRNlpopt(M.env, M.lp), 0);
    EXPECT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
    ASSERT_EQ(VRNgetobjval(M.env, M.lp, &z), 0);
    EXPECT_NEAR(z, known, 1e-6 * (1 + std::fabs(known)));
    EXPECT_EQ(sink.all().find("Sifting iteration    1 [") != std::string::npos, c.sifted) << sink.all();
    EXPECT_EQ(vtest::solution_fault(M.env, M.lp, false, kRowsBySide), "");
    int param = -1;
    VRNgetintparam(M.env, VRN_PARAM_SIFTDISPLAY, &param);
    EXPECT_EQ(param, before) << "the sifting display is put back";
  }
}

}  // namespace

namespace {

// With start values and a working set already as large as twice the rows,
// the initial selection hands the start values of the working columns to the
// working problem: each working column its problem column's value, the
// artificial columns 0.
TEST(Sifting, StartValuesBecomeTheWorkingProblemsStart) {
  Model M("fit1d");
  Environment *env = reinterpret_cast<Environment *>(M.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(M.lp);
  const int n = VRNgetnumcols(M.env, M.lp), m = VRNgetnumrows(M.env, M.lp);
  std::vector<double> lb(n), ub(n), x(n);
  VRNgetlb(M.env, M.lp, lb.data(), 0, n - 1);
  VRNgetub(M.env, M.lp, ub.data(), 0, n - 1);
  for (int j = 0; j < n; ++j) x[j] = lb[j] + 0.001 * (j % 10) * std::min(1.0, ub[j] - lb[j]);
  ASSERT_EQ(VRNcopystart(M.env, M.lp, nullptr, nullptr, x.data(), nullptr, nullptr, nullptr), 0);
  int st = 0;
  SiftState *s = opt_sift_create_state(env, lp, 1, &st);
  ASSERT_NE(s, nullptr);
  s->work = lp_create_problem(env, &st, "w");
  ASSERT_NE(s->work, nullptr);
  ASSERT_EQ(lp_new_rows(env, s->work, m, s->rhs, s->sense, s->rng, nullptr), 0);
  for (int j = 0; j < n; ++j) {
    s->position[j] = -1;
    s->outside_status[j] = s->lb[j] > -1e20 ? 0 : 2;
  }
  std::vector<int> cols;
  for (int k = 0; k < m; ++k) cols.push_back(-1 - k);
  for (int j = 0; j < 3 * m; ++j) cols.push_back(7 * j % n);
  ASSERT_EQ(opt_sift_add_columns(env, s, cols.data(), static_cast<int>(cols.size())), 0);
  ASSERT_EQ(opt_sift_reset_rhs(env, s), 0);
  ASSERT_EQ(opt_sift_initial_set(env, s), 0);
  EXPECT_EQ(s->start_kind, 1);
  EXPECT_EQ(s->protected_count, s->work_count);
  const StartRecord *r = s->work->start;
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->x, nullptr);
  for (int p = 0; p < s->work_count; ++p) {
    const int j = s->origin[p];
    EXPECT_EQ(r->x[p], j < 0 ? 0.0 : x[j]) << "position " << p;
  }
  opt_sift_free_state(env, &s);
}

}  // namespace

namespace {

// At tight tolerances a phase-1 working solve of scsd8 can come back with an
// answer that no phase-1 problem has (unbounded): the run must not conclude
// infeasibility from it, and the final simplex from the carried basis
// reaches the optimum.
TEST(Sifting, ANumericalFailureInPhaseOneIsNotReportedInfeasible) {
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", "scsd8", &known));
  for (double tol : {1e-8, 1e-9}) {
    SCOPED_TRACE(tol);
    Model M("scsd8");
    ASSERT_EQ(VRNsetdblparam(M.env, VRN_PARAM_EPRHS, tol), 0);
    ASSERT_EQ(VRNsetdblparam(M.env, VRN_PARAM_EPOPT, tol), 0);
    ASSERT_EQ(VRNsiftopt(M.env, M.lp), 0);
    EXPECT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(M.env, M.lp, &z), 0);
    EXPECT_NEAR(z, known, 1e-6 * (1 + std::fabs(known)));
    EXPECT_EQ(vtest::solution_fault(M.env, M.lp, false, kRowsBySide), "");
  }
}

}  // namespace

namespace {

// Deterministic ticks of one VRNsiftopt call on a fresh copy of the model.
double sifting_ticks(const char *name, int calls) {
  Model M(name);
  double t0 = 0, t1 = 0;
  EXPECT_EQ(VRNgetdettime(M.env, &t0), 0);
  for (int c = 0; c < calls; ++c) {
    EXPECT_EQ(VRNsiftopt(M.env, M.lp), 0);
    EXPECT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
  }
  EXPECT_EQ(VRNgetdettime(M.env, &t1), 0);
  return t1 - t0;
}

// Every step of a sifting run charges the work counter by the counts it
// visits, so that the same run twice, from the model read afresh, charges
// the same ticks (a run with a phase 1, a wide one, and a second call from
// the kept state).
TEST(Sifting, RepeatedRunsChargeIdenticalTicks) {
  for (const char *name : {"woodw", "fit1d", "sctap1"}) {
    SCOPED_TRACE(name);
    for (int calls : {1, 2}) {
      const double a = sifting_ticks(name, calls), b = sifting_ticks(name, calls);
      EXPECT_GT(a, 0.0);
      EXPECT_EQ(a, b) << calls << " calls";
    }
  }
}

// The operations on the working set charge their own work: each of them
// moves the counter, and the same operation on the same state charges the
// same units again.
TEST(Sifting, WorkingSetOperationsChargeTheirWork) {
  Model M("share2b");
  Environment *env = reinterpret_cast<Environment *>(M.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(M.lp);
  int st = 0;
  SiftState *s = opt_sift_create_state(env, lp, 0, &st);
  ASSERT_NE(s, nullptr);
  const int n = s->n, m = s->m;
  WorkCounter *counter = env_counter(env);
  auto units = [&](auto &&op) {
    const uint64_t before = counter->count;
    op();
    return counter->count - before;
  };
  std::vector<int> art = empty_working_problem(env, s);
  ASSERT_NE(s->work, nullptr);
  EXPECT_GT(units([&] { ASSERT_EQ(opt_sift_add_columns(env, s, art.data(), m), 0); }), 0u);
  const uint64_t reset = units([&] { ASSERT_EQ(opt_sift_reset_rhs(env, s), 0); });
  EXPECT_GT(reset, 0u);
  EXPECT_EQ(units([&] { ASSERT_EQ(opt_sift_reset_rhs(env, s), 0); }), reset) << "the same reset again";
  std::vector<int> some;
  for (int j = 0; j < n; j += 3) some.push_back(j);
  EXPECT_GT(units([&] { ASSERT_EQ(opt_sift_add_columns(env, s, some.data(), static_cast<int>(some.size())), 0); }),
            0u);
  std::vector<int> del(some.begin(), some.begin() + some.size() / 2);
  EXPECT_GT(units([&] { ASSERT_EQ(opt_sift_delete_columns(env, s, del.data(), static_cast<int>(del.size())), 0); }),
            0u);
  EXPECT_GT(units([&] { ASSERT_EQ(opt_sift_restore_work(env, s), 0); }), 0u);
  std::vector<double> x(n, 1.0);
  EXPECT_GT(units([&] { opt_sift_rows_hold(s, x.data(), 1e-6, counter); }), 0u);
  EXPECT_EQ(units([&] { opt_sift_rows_hold(s, x.data(), 1e-6); }), 0u) << "no counter, no charge";
  opt_sift_free_state(env, &s);
}

}  // namespace

namespace {

// The default method that sifts a very wide model first (fit2d) keeps the
// sifting counts of that run: VRNgetsiftitcnt answers one per logged sifting
// iteration, VRNgetsiftphase1cnt no more than that, after the dual or the
// primal simplex finished the solve.
TEST(Sifting, TheDefaultRoadKeepsItsSiftingCounts) {
  for (int method : {VRN_ALG_AUTOMATIC, VRN_ALG_PRIMAL}) {
    SCOPED_TRACE(method);
    double known = 0, z = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", "fit2d", &known));
    Model M("fit2d");
    vtest::Sink sink;
    Environment *env = reinterpret_cast<Environment *>(M.env);
    msg_add_func_dest(env, env->channel_ptr[2], &sink, &vtest::Sink::put);
    VRNsetintparam(M.env, VRN_PARAM_SIMDISPLAY, 1);
    VRNsetintparam(M.env, VRN_PARAM_LPMETHOD, method);
    ASSERT_EQ(VRNlpopt(M.env, M.lp), 0);
    ASSERT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
    ASSERT_EQ(VRNgetobjval(M.env, M.lp, &z), 0);
    EXPECT_NEAR(z, known, 1e-6 * (1 + std::fabs(known)));
    const std::string log = sink.all();
    long long lines = 0;
    for (size_t p = log.find("Sifting iteration"); p != std::string::npos; p = log.find("Sifting iteration", p + 1))
      ++lines;
    ASSERT_GT(lines, 0) << "the default road sifts fit2d first";
    EXPECT_EQ(VRNgetsiftitcnt(M.env, M.lp), lines);
    EXPECT_LE(VRNgetsiftphase1cnt(M.env, M.lp), VRNgetsiftitcnt(M.env, M.lp));
  }
}

}  // namespace

namespace {

// A bounded LP whose coefficients span 1e-12 to 1e12 (max x1 + x2 + x3, the
// optimum 1 at x3 = 1): its working problems, solved unscaled, claimed a ray,
// and a 1e-6 bound violation times 1e12 was answered as unbounded with
// objective 1e6.  Sifting, through VRNsiftopt and through VRN_PARAM_LPMETHOD,
// answers the optimum, checked on the test's own data to 1e-9.
TEST(Sifting, ABadlyScaledBoundedLpIsNotAnsweredUnbounded) {
  const vtest::DenseLp t{"spread", -1, {1, 1, 1}, {0, 0, 0}, {1e20, 1e20, 1e20},
                         {{1e-12, 1e12, 1}, {1e6, 1e-6, 1}, {1e12, 1, 1e-12}}, "LLL", {1, 1e6, 1}, {},
                         VRN_STAT_OPTIMAL, 1.0};
  for (bool entry : {true, false}) {
    SCOPED_TRACE(entry ? "VRNsiftopt" : "VRNlpopt with LPMETHOD sifting");
    vtest::LoadedLp L(t, true);
    ASSERT_NE(L.lp, nullptr);
    VRNsetintparam(L.env, VRN_PARAM_SIFTDISPLAY, 0);
    if (!entry) VRNsetintparam(L.env, VRN_PARAM_LPMETHOD, VRN_ALG_SIFTING);
    ASSERT_EQ(entry ? VRNsiftopt(L.env, L.lp) : VRNlpopt(L.env, L.lp), 0);
    ASSERT_EQ(VRNgetstat(L.env, L.lp), VRN_STAT_OPTIMAL);
    EXPECT_EQ(vtest::dense_optimum_fault(t, L, 1e-9), "");
  }
}

}  // namespace
