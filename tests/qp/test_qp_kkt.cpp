// The KKT problem of a QP: its layout against the one the test derives from
// the QP itself, its block scaling (a KKT point of a QP with an optimum made
// by construction satisfies the rows scaled and unscaled), the transfers
// between the QP and its KKT problem, and the starting bases of the QP
// simplex (one member of every complementary pair basic).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/quadratic/q_data.h"
#include "qp/kkt.h"
#include "qp/state.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using Dense = std::vector<std::vector<double>>;
constexpr double kBig = 1e20;

// A QP given densely: min or max c'x + ½ x'Qx, A x ~ b, lb <= x <= ub.
struct QpCase {
  const char *label;
  int objsen;
  Dense a;             // m rows of n entries
  std::string sense;   // m senses
  std::vector<double> b, rng, c, lb, ub;
  Dense q;             // n x n, symmetric
  bool separable;      // load Q as its diagonal
};

int rows_of(const QpCase &k) { return static_cast<int>(k.sense.size()); }
int cols_of(const QpCase &k) { return static_cast<int>(k.c.size()); }

// The QP of a case as a problem object of its own environment.
struct QpModel {
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  int n, m;
  explicit QpModel(const QpCase &k) : n(cols_of(k)), m(rows_of(k)) {
    int st = 0;
    lp = VRNcreateprob(api.env, &st, "qp");
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      beg.push_back(static_cast<int>(ind.size()));
      int c = 0;
      for (int i = 0; i < m; ++i)
        if (k.a[i][j] != 0.0) {
          ind.push_back(i);
          val.push_back(k.a[i][j]);
          ++c;
        }
      cnt.push_back(c);
    }
    ind.push_back(0);
    val.push_back(0);
    std::vector<double> rhs = k.b, rng = k.rng;
    rhs.push_back(0);
    rng.push_back(0);
    std::string sense = k.sense + " ";
    EXPECT_EQ(VRNcopylp(api.env, lp, n, m, k.objsen, k.c.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), k.lb.data(), k.ub.data(), k.rng.empty() ? nullptr : rng.data()),
              0);
    if (k.separable) {
      std::vector<double> diag(n);
      for (int j = 0; j < n; ++j) diag[j] = k.q[j][j];
      EXPECT_EQ(VRNcopyqpsep(api.env, lp, diag.data()), 0);
    } else {
      std::vector<int> qb, qc, qi;
      std::vector<double> qv;
      for (int j = 0; j < n; ++j) {
        qb.push_back(static_cast<int>(qi.size()));
        int c = 0;
        for (int i = 0; i < n; ++i)
          if (k.q[i][j] != 0.0) {
            qi.push_back(i);
            qv.push_back(k.q[i][j]);
            ++c;
          }
        qc.push_back(c);
      }
      qi.push_back(0);
      qv.push_back(0);
      EXPECT_EQ(VRNcopyquad(api.env, lp, qb.data(), qc.data(), qi.data(), qv.data()), 0);
    }
  }
  ~QpModel() { VRNfreeprob(api.env, &lp); }
  Environment *E() const { return env_from_handle(api.env); }
  vrnlp *kkt() const { return lp->qp ? lp->qp->kkt : nullptr; }
  KktLayout *layout() const { return kkt() ? static_cast<KktLayout *>(kkt()->qp_aux) : nullptr; }
  int64_t work() const { return env_counter(E())->count; }
};

// The slack sign of each row, from the QP as the problem object holds it: -1
// for 'G', for 'R' by the value of the row's range column.
std::vector<double> slack_signs(const vrnlp *qp) {
  const ProblemData *d = qp->data;
  std::vector<double> rho(d->nrows, 1.0);
  for (int i = 0; i < d->nrows; ++i)
    if (d->sense[i] == 'G') rho[i] = -1.0;
  for (int k = d->ncols; k < d->ncols_ext; ++k) {
    const int i = d->matind[d->matbeg[k]];
    rho[i] = d->matval[d->matbeg[k]] > 0 ? 1.0 : -1.0;
  }
  return rho;
}

// The KKT problem the conditions of the case give, dense: matrix, rhs, bounds.
struct KktDense {
  Dense a;  // (n + 2m) x (2n + 3m)
  std::vector<double> rhs, lb, ub;
};

KktDense expected_kkt(const QpCase &k, const std::vector<double> &rho) {
  const int n = cols_of(k), m = rows_of(k), cols = 2 * n + 3 * m, rows = n + 2 * m;
  const double s = k.objsen;
  KktDense e{Dense(rows, std::vector<double>(cols, 0.0)), std::vector<double>(rows, 0.0),
             std::vector<double>(cols, -kBig), std::vector<double>(cols, kBig)};
  const int X = 0, S = n, Y = n + m, D = n + 2 * m, T = 2 * n + 2 * m;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) e.a[i][X + j] = k.a[i][j];  // primal rows
    e.a[i][S + i] = rho[i];
    e.rhs[i] = k.b[i];
    e.a[m + n + i][Y + i] = rho[i];  // slack rows
    e.a[m + n + i][T + i] = 1.0;
    e.lb[S + i] = 0.0;
    e.ub[S + i] = k.sense[i] == 'E' ? 0.0 : kBig;
    if (k.sense[i] == 'R') {
      e.lb[S + i] = std::fmin(0.0, k.rng[i]);
      e.ub[S + i] = std::fmax(0.0, k.rng[i]);
    }
  }
  for (int j = 0; j < n; ++j) {  // stationarity rows
    for (int l = 0; l < n; ++l) e.a[m + j][X + l] = -s * k.q[j][l];
    for (int i = 0; i < m; ++i) e.a[m + j][Y + i] = k.a[i][j];
    e.a[m + j][D + j] = 1.0;
    e.rhs[m + j] = s * k.c[j];
    e.lb[X + j] = k.lb[j];
    e.ub[X + j] = k.ub[j];
  }
  return e;
}

Dense dense_matrix(const vrnlp *lp) {
  const ProblemData *d = lp->data;
  Dense a(d->nrows, std::vector<double>(d->ncols, 0.0));
  for (int j = 0; j < d->ncols; ++j)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) a[d->matind[p]][j] += d->matval[p];
  return a;
}

const std::vector<QpCase> &layout_cases() {
  static const std::vector<QpCase> cases = {
      {"min_dense_q_all_senses", 1,
       {{1, 2, 0}, {0, -1, 3}, {2, 0, 1}, {1, 1, 1}},
       "GLER",
       {1, 4, 2, -1},
       {0, 0, 0, 5},
       {1, -2, 0.5},
       {0, -3, -kBig},
       {4, kBig, 7},
       {{2, 1, 0}, {1, 3, -1}, {0, -1, 4}},
       false},
      {"max_with_minus_q", -1,
       {{1, 1}, {3, -2}},
       "LG",
       {5, -1},
       {},
       {2, -1},
       {0, 0},
       {10, 10},
       {{-2, 1}, {1, -3}},
       false},
      {"separable_with_zero_diagonal", 1,
       {{1, 0, 1}},
       "E",
       {2},
       {},
       {0, 1, -1},
       {0, 0, 0},
       {3, 3, 3},
       {{2, 0, 0}, {0, 0, 0}, {0, 0, 5}},
       true},
      {"no_rows", 1, {}, "", {}, {}, {1, -1}, {-1, -kBig}, {1, 2}, {{1, 0.5}, {0.5, 2}}, false},
      {"ranged_rows_both_signs", -1,
       {{1, 2}, {-1, 1}},
       "RR",
       {1, 0},
       {3, -2},
       {1, 1},
       {0, 0},
       {5, 5},
       {{-1, 0}, {0, -2}},
       true},
  };
  return cases;
}

class KktLayoutTest : public ::testing::TestWithParam<QpCase> {};

// The KKT problem holds the QP's first-order conditions block by block, and
// its layout record describes the blocks.
TEST_P(KktLayoutTest, HoldsTheConditionsOfTheQp) {
  const QpCase &k = GetParam();
  QpModel p(k);
  const int n = p.n, m = p.m;
  ASSERT_EQ(qp_build_kkt_problem(p.E(), p.lp), 0);
  vrnlp *kkt = p.kkt();
  ASSERT_NE(kkt, nullptr);
  const ProblemData *d = kkt->data;
  EXPECT_STREQ(d->name, "qpkkt");
  ASSERT_EQ(d->ncols, 2 * n + 3 * m);
  ASSERT_EQ(d->nrows, n + 2 * m);
  EXPECT_EQ(d->ncols_ext, d->ncols);  // no range columns
  EXPECT_EQ(d->objsen, k.objsen);
  EXPECT_EQ(d->ctype, nullptr);
  EXPECT_EQ(d->colname, nullptr);
  EXPECT_EQ(d->rowname, nullptr);
  EXPECT_EQ(kkt->probtype, p.lp->probtype);
  const KktDense e = expected_kkt(k, slack_signs(p.lp));
  EXPECT_EQ(dense_matrix(kkt), e.a);
  for (int r = 0; r < d->nrows; ++r) {
    EXPECT_EQ(d->sense[r], 'E') << r;
    EXPECT_EQ(d->rhs[r], e.rhs[r]) << r;
  }
  for (int j = 0; j < d->ncols; ++j) {
    EXPECT_EQ(d->obj[j], 0.0) << j;
    EXPECT_EQ(d->lb[j], e.lb[j]) << j;
    EXPECT_EQ(d->ub[j], e.ub[j]) << j;
    // Entries within a column by row, each stored once: A's part, then Q's.
    for (int64_t q = d->matbeg[j] + 1; q < d->matbeg[j] + d->matcnt[j]; ++q)
      EXPECT_LT(d->matind[q - 1], d->matind[q]) << j;
  }
  // A separable Q stores no entry for a zero diagonal.
  if (k.separable)
    for (int j = 0; j < n; ++j)
      if (k.q[j][j] == 0.0) {
        int64_t stored = 0;
        for (int i = 0; i < m; ++i) stored += k.a[i][j] != 0.0;
        EXPECT_EQ(d->matcnt[j], stored) << j;
      }
  const KktLayout *l = p.layout();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->n, n);
  EXPECT_EQ(l->m, m);
  EXPECT_EQ(l->pairs, n + m);
  EXPECT_EQ(l->dual_offset, n + 2 * m);
  EXPECT_EQ(l->bounds_current, 1);
  EXPECT_EQ(l->qpos, p.lp->qp->q->pos);
  EXPECT_EQ(l->primal_scale, 1.0);
  EXPECT_EQ(l->objective_scale, 1.0);
  // Only the QpData holds the KKT problem: closing the environment never frees it.
  EXPECT_FALSE(env_lists_object(p.E(), ENV_OBJ_PROBLEM, kkt));
}

INSTANTIATE_TEST_SUITE_P(Cases, KktLayoutTest, ::testing::ValuesIn(layout_cases()),
                         [](const ::testing::TestParamInfo<QpCase> &i) { return std::string(i.param.label); });

// A scaled QP gives the KKT problem of its unscaled data.
TEST(KktProblem, BuiltFromTheUnscaledQp) {
  QpCase k = layout_cases()[0];
  k.a[0][0] = 1e4;  // spread values, so that the QP's scaling does something
  k.a[1][2] = 1e-3;
  k.q[2][2] = 1e3;
  QpModel p(k);
  lp_scale_problem(p.E(), p.lp, 1);
  ASSERT_TRUE(lp_is_scaled(p.lp));
  ASSERT_EQ(qp_build_kkt_problem(p.E(), p.lp), 0);
  EXPECT_EQ(dense_matrix(p.kkt()), expected_kkt(k, slack_signs(p.lp)).a);
}

// Building again replaces the KKT problem; the QpData never holds two.
TEST(KktProblem, BuildingAgainReplacesIt) {
  QpModel p(layout_cases()[1]);
  ASSERT_EQ(qp_build_kkt_problem(p.E(), p.lp), 0);
  p.layout()->bounds_current = 0;
  // The first KKT problem is freed before the second is made (the sanitizer
  // build reports a leak otherwise).
  ASSERT_EQ(qp_build_kkt_problem(p.E(), p.lp), 0);
  ASSERT_NE(p.kkt(), nullptr);
  EXPECT_EQ(p.layout()->bounds_current, 1);
  EXPECT_FALSE(env_lists_object(p.E(), ENV_OBJ_PROBLEM, p.kkt()));
}

// Memory running out anywhere in the build leaves the QpData without a KKT
// problem (the old one freed) and nothing allocated (the sanitizer build
// checks the leaks); out of memory in the scaling leaves the KKT problem
// unscaled.
TEST(KktProblem, OutOfMemoryLeavesNoHalfBuiltProblem) {
  QpModel p(layout_cases()[0]);
  Environment *env = p.E();
  Allocator *saved = env->allocator;
  bool built = false;
  for (int budget = 0; budget < 200 && !built; ++budget) {
    ASSERT_EQ(qp_build_kkt_problem(env, p.lp), 0);  // an old KKT problem to replace
    vtest::FailingAllocator fa(budget);
    env->allocator = &fa.base;
    const int st = qp_build_kkt_problem(env, p.lp);
    env->allocator = saved;
    if (st == 0) {
      built = true;
      ASSERT_NE(p.kkt(), nullptr);
      EXPECT_NE(p.layout(), nullptr);
    } else {
      EXPECT_EQ(st, VRNERR_NO_MEMORY) << budget;
      EXPECT_EQ(p.kkt(), nullptr) << budget;
    }
  }
  EXPECT_TRUE(built);
  bool scaled = false;
  for (int budget = 0; budget < 20 && !scaled; ++budget) {
    vtest::FailingAllocator fa(budget);
    env->allocator = &fa.base;
    lp_scale_problem(env, p.kkt(), 0);
    env->allocator = saved;
    scaled = lp_is_scaled(p.kkt());
    if (!scaled) {
      EXPECT_EQ(p.kkt()->data->scalemode, -1) << budget;
      EXPECT_EQ(p.kkt()->data->rowscale, nullptr) << budget;
      EXPECT_EQ(p.kkt()->data->colscale, nullptr) << budget;
    }
  }
  EXPECT_TRUE(scaled);
}

// With the file parameter set, the KKT problem is also written (the format
// from the name) and the deterministic work is that of a build without it.
TEST(KktProblem, WritesTheFileOffTheDeterministicCount) {
  vtest::TempDir dir;
  QpModel p(layout_cases()[0]);
  ASSERT_EQ(qp_build_kkt_problem(p.E(), p.lp), 0);
  int64_t w0 = p.work();
  ASSERT_EQ(qp_build_kkt_problem(p.E(), p.lp), 0);
  const int64_t plain = p.work() - w0;
  const std::string file = dir.file("kkt.lp");
  ASSERT_EQ(VRNsetstrparam(p.api.env, 4011, file.c_str()), 0);
  w0 = p.work();
  ASSERT_EQ(qp_build_kkt_problem(p.E(), p.lp), 0);
  EXPECT_EQ(p.work() - w0, plain);
  const std::string text = vtest::slurp(file);
  EXPECT_NE(text.find("Subject To"), std::string::npos) << text;
  ASSERT_NE(p.kkt(), nullptr);
  // A file that cannot be written: the writer's status, the problem kept.
  ASSERT_EQ(VRNsetstrparam(p.api.env, 4011, dir.file("no/such/dir/kkt.lp").c_str()), 0);
  EXPECT_NE(qp_build_kkt_problem(p.E(), p.lp), 0);
  EXPECT_NE(p.kkt(), nullptr);
  EXPECT_NE(p.layout(), nullptr);
}

// ---------------------------------------------------------------------------
// Scaling

bool is_power_of_two(double v) {
  int e = 0;
  return v > 0 && std::frexp(v, &e) == 0.5;
}

// A vector over the KKT columns that satisfies every row of the unscaled KKT
// problem: x inside its bounds and y chosen, then s, d and t from the rows.
std::vector<double> kkt_point(const QpCase &k, const std::vector<double> &rho) {
  const int n = cols_of(k), m = rows_of(k);
  const double sg = k.objsen;
  std::vector<double> v(2 * n + 3 * m, 0.0);
  for (int j = 0; j < n; ++j) {
    const double l = k.lb[j] > -kBig ? k.lb[j] : -2.0, u = k.ub[j] < kBig ? k.ub[j] : l + 4.0;
    v[j] = l + (u - l) * (j + 1) / (n + 2.0);
  }
  for (int i = 0; i < m; ++i) v[n + m + i] = 0.5 * (i + 1) * (i % 2 ? -1 : 1);
  for (int i = 0; i < m; ++i) {
    double ax = 0;
    for (int j = 0; j < n; ++j) ax += k.a[i][j] * v[j];
    v[n + i] = (k.b[i] - ax) / rho[i];
    v[2 * n + 2 * m + i] = -rho[i] * v[n + m + i];
  }
  for (int j = 0; j < n; ++j) {
    double r = sg * k.c[j];
    for (int l = 0; l < n; ++l) r += sg * k.q[j][l] * v[l];
    for (int i = 0; i < m; ++i) r -= k.a[i][j] * v[n + m + i];
    v[n + 2 * m + j] = r;
  }
  return v;
}

// Largest row residual of v on the problem's rows, relative to the row's size.
double worst_residual(const vrnlp *lp, const std::vector<double> &v) {
  const ProblemData *d = lp->data;
  std::vector<double> act(d->nrows, 0.0), size(d->nrows, 0.0);
  for (int j = 0; j < d->ncols; ++j)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      act[d->matind[p]] += d->matval[p] * v[j];
      size[d->matind[p]] += std::fabs(d->matval[p] * v[j]);
    }
  double worst = 0;
  for (int r = 0; r < d->nrows; ++r)
    worst = std::fmax(worst, std::fabs(act[r] - d->rhs[r]) / (1.0 + size[r] + std::fabs(d->rhs[r])));
  return worst;
}

class KktScalingTest : public ::testing::TestWithParam<QpCase> {};

// The block factors keep the stationarity rows, the row duals and the reduced
// costs in step, so that a point satisfying the KKT rows does so scaled, the
// pairs stay complementary (their products scale by 1/g), and unscaling gives
// the data back exactly.
TEST_P(KktScalingTest, KeepsTheBlocksInStep) {
  QpCase k = GetParam();
  if (rows_of(k) > 0) k.a[0][0] *= 1e3;  // something for the row factors to do
  k.q[0][0] *= 50;
  k.c[0] = 1e8;  // costs spread beyond 1e4 times the smallest diagonal: g > 1
  QpModel p(k);
  ASSERT_EQ(qp_build_kkt_problem(p.E(), p.lp), 0);
  vrnlp *kkt = p.kkt();
  const ProblemData *d = kkt->data;
  const int n = p.n, m = p.m, K = n + m, D = n + 2 * m;
  const std::vector<double> v = kkt_point(k, slack_signs(p.lp));
  ASSERT_LT(worst_residual(kkt, v), 1e-13);
  const std::vector<double> val(d->matval, d->matval + d->matbeg[d->ncols - 1] + d->matcnt[d->ncols - 1]);
  const std::vector<double> rhs(d->rhs, d->rhs + d->nrows), lb(d->lb, d->lb + d->ncols), ub(d->ub, d->ub + d->ncols);

  lp_scale_problem(p.E(), kkt, 0);
  ASSERT_TRUE(lp_is_scaled(kkt));
  const double *R = d->rowscale_applied, *C = d->colscale_applied;
  const double g = p.layout()->objective_scale;
  ASSERT_TRUE(g >= 2 && is_power_of_two(g)) << g;
  for (int r = 0; r < d->nrows; ++r) EXPECT_TRUE(is_power_of_two(R[r])) << r;
  for (int j = 0; j < d->ncols; ++j) EXPECT_TRUE(is_power_of_two(C[j])) << j;
  for (int j = 0; j < K; ++j) {
    EXPECT_EQ(R[m + j], g * C[j]) << j;
    EXPECT_EQ(C[D + j] * R[m + j], 1.0) << j;
  }
  for (int i = 0; i < m; ++i) EXPECT_EQ(C[K + i] * g, R[i]) << i;
  // Diagonal entries of Q come near 1 in their stationarity rows.
  for (int j = 0; j < n; ++j)
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
      if (d->matind[q] == m + j) {
        EXPECT_TRUE(std::fabs(d->matval[q]) >= 0.25 && std::fabs(d->matval[q]) <= 4) << j;
      }

  std::vector<double> w(v.size());
  for (size_t j = 0; j < v.size(); ++j) w[j] = v[j] * C[j];
  EXPECT_LT(worst_residual(kkt, w), 1e-13);
  for (int j = 0; j < n; ++j) {  // x inside its scaled bounds
    EXPECT_LE(d->lb[j], w[j] + 1e-12 * std::fabs(w[j])) << j;
    EXPECT_GE(d->ub[j], w[j] - 1e-12 * std::fabs(w[j])) << j;
  }
  for (int j = 0; j < K; ++j) EXPECT_EQ(w[j] * w[D + j] * g, v[j] * v[D + j]) << j;

  lp_unscale_temporarily(p.E(), kkt);
  EXPECT_EQ(std::vector<double>(d->matval, d->matval + val.size()), val);
  EXPECT_EQ(std::vector<double>(d->rhs, d->rhs + d->nrows), rhs);
  EXPECT_EQ(std::vector<double>(d->lb, d->lb + d->ncols), lb);
  EXPECT_EQ(std::vector<double>(d->ub, d->ub + d->ncols), ub);
}

INSTANTIATE_TEST_SUITE_P(Cases, KktScalingTest, ::testing::ValuesIn(layout_cases()),
                         [](const ::testing::TestParamInfo<QpCase> &i) { return std::string(i.param.label); });

// The objective scale g from the smallest diagonal entry f and the spread of
// the costs: 1 without a diagonal, for f <= 0.01 and when the costs are all
// zero; f = 1 with costs from 3 to 1e9 gives min(3e6, 1e9) > 1e4 f, so
// 100 f; the column with diagonal 4 then gets C = sqrt(4 / g) and its
// stationarity row g C.  Every factor is the nearest power of two (within a
// factor 1.5).
TEST(KktScaling, ObjectiveScaleFromTheCostsAndTheDiagonal) {
  struct Row {
    const char *label;
    std::vector<double> diag, c;
    double g;  // the rule's value before rounding to a power of two
  };
  const std::vector<Row> rows = {
      {"no_diagonal", {0, 0}, {3, 1e9}, 1.0},
      {"small_diagonal", {0.005, 1}, {3, 1e9}, 1.0},
      {"spread_costs", {1, 4}, {3, 1e9}, 100.0},
      {"zero_costs", {1, 4}, {0, 0}, 1.0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.label);
    QpCase k{r.label, 1, {{1, 1}}, "L", {1}, {}, r.c, {0, 0}, {10, 10},
             {{r.diag[0], 0}, {0, r.diag[1]}}, true};
    QpModel p(k);
    ASSERT_EQ(qp_build_kkt_problem(p.E(), p.lp), 0);
    lp_scale_problem(p.E(), p.kkt(), 0);
    ASSERT_TRUE(lp_is_scaled(p.kkt()));
    const double g = p.layout()->objective_scale;
    if (r.g == 1.0) {
      EXPECT_EQ(g, 1.0);
    } else {
      EXPECT_TRUE(is_power_of_two(g));
      EXPECT_GE(g, r.g / 1.5);
      EXPECT_LE(g, r.g * 1.5);
      const double *C = p.kkt()->data->colscale_applied;
      EXPECT_GE(C[1], std::sqrt(4 / g) / 1.5);
      EXPECT_LE(C[1], std::sqrt(4 / g) * 1.5);
      EXPECT_EQ(p.kkt()->data->rowscale_applied[1 + 1], g * C[1]);
    }
  }
}

// Without a diagonal, a pair column with two or more entries sets the factors
// of its primal rows (its largest entry there), a column with a single entry
// (x_1 here, every slack) does not; each such column then takes its largest
// primal entry over the row factors.
TEST(KktScaling, ColumnsWithoutDiagonalTakeTheirLargestEntry) {
  QpCase k{"lp_like", 1, {{8, 0}, {2, 0.25}}, "LG", {1, 1}, {}, {1, 1}, {0, 0}, {10, 10}, {{0, 0}, {0, 0}}, true};
  QpModel p(k);
  ASSERT_EQ(qp_build_kkt_problem(p.E(), p.lp), 0);
  lp_scale_problem(p.E(), p.kkt(), 0);
  ASSERT_TRUE(lp_is_scaled(p.kkt()));
  EXPECT_EQ(p.layout()->objective_scale, 1.0);
  const double *R = p.kkt()->data->rowscale_applied, *C = p.kkt()->data->colscale_applied;
  EXPECT_EQ(R[0], 8.0);  // x_0's entries 8 and 2
  EXPECT_EQ(R[1], 2.0);
  EXPECT_EQ(C[0], 1.0);          // max(8 / 8, 2 / 2)
  EXPECT_EQ(C[1], 0.125);        // 0.25 / 2
  EXPECT_EQ(C[2], 0.125);        // slack of row 0: 1 / 8
  EXPECT_EQ(C[3], 0.5);          // slack of row 1: 1 / 2
}

// ---------------------------------------------------------------------------
// Transfers

// A QP with its optimum made by construction: Q = L L' (negated for a
// maximisation), x* with x_0 at its lower bound, x_1 between its bounds and
// x_2 at its upper bound; rows 'G' active, 'L' inactive, 'E', and a ranged row
// inside its range; multipliers with the signs of the sense, and c from the
// stationarity c + Q x* - A' pi - d = 0.
struct MadeOptimum {
  QpCase qp;
  std::vector<double> x, pi, d, slack;  // slack as the solution reports it: b - a x, ranged a x - b
  double objective;
};

MadeOptimum made_optimum(int objsen) {
  const double s = objsen;
  const Dense L = {{1, 0, 0}, {0.5, 1, 0}, {-1, 0.5, 1}};
  Dense q(3, std::vector<double>(3, 0.0));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int l = 0; l < 3; ++l) q[i][j] += s * L[i][l] * L[j][l];
  MadeOptimum o;
  o.x = {0, 1.5, 2};
  o.pi = {2 * s, 0, -1.5 * s, 0};
  o.d = {3 * s, 0, -2 * s};
  const Dense a = {{1, 1, 1}, {2, -1, 0}, {0, 1, -1}, {1, 0, 1}};
  std::vector<double> ax(4, 0.0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) ax[i] += a[i][j] * o.x[j];
  const std::vector<double> b = {ax[0], ax[1] + 2.5, ax[2], ax[3] - 1};
  o.slack = {0, 2.5, 0, 1};
  std::vector<double> c(3);
  for (int j = 0; j < 3; ++j) {
    c[j] = o.d[j];
    for (int l = 0; l < 3; ++l) c[j] -= q[j][l] * o.x[l];
    for (int i = 0; i < 4; ++i) c[j] += a[i][j] * o.pi[i];
  }
  o.qp = QpCase{objsen > 0 ? "min" : "max", objsen, a, "GLER", b, {0, 0, 0, 4}, c, {0, -3, -1}, {5, 4, 2}, q,
                false};
  o.objective = 0;
  for (int j = 0; j < 3; ++j) {
    o.objective += c[j] * o.x[j];
    for (int l = 0; l < 3; ++l) o.objective += 0.5 * o.x[j] * q[j][l] * o.x[l];
  }
  return o;
}

// The optimal complementary basis of the made optimum in the KKT problem and
// its basic values (v: the KKT vector, unscaled); statuses by the active set.
void install_kkt_solution(Environment *env, vrnlp *kkt, const MadeOptimum &o, const std::vector<double> &rho) {
  const int n = 3, m = 4, D = n + 2 * m;
  ASSERT_EQ(lp_init_solution_info(env, kkt, 2), 0);
  SolutionInfo *si = kkt->solinfo;
  const double s = o.qp.objsen;
  std::vector<double> v(2 * n + 3 * m, 0.0);
  for (int j = 0; j < n; ++j) {
    v[j] = o.x[j];
    v[D + j] = s * o.d[j];
  }
  const std::vector<double> kkt_slack = {0, 2.5, 0, 1};  // surplus of 'G', b - a x of 'L', range column a x - b
  for (int i = 0; i < m; ++i) {
    v[n + i] = kkt_slack[i];
    v[n + m + i] = s * o.pi[i];
    v[D + n + i] = -rho[i] * v[n + m + i];
  }
  const std::vector<int> st = {0, 1, 2, 0, 1, 0, 1, 1, 1, 1, 1, 1, 3, 1, 1, 3, 1, 3};
  const double *C = lp_is_scaled(kkt) ? kkt->data->colscale_applied : nullptr;
  int pos = 0;
  for (int c = 0; c < 2 * n + 3 * m; ++c) {
    si->cstat[c] = st[c];
    if (st[c] == 1) {
      si->head[pos] = c;
      si->xbasic[pos++] = C ? v[c] * C[c] : v[c];
    }
  }
  ASSERT_EQ(pos, kkt->data->nrows);
  si->available = 1;
  si->itcnt = 7;
  si->phase1_cnt = 2;
  si->objval = o.objective;
  si->pfeas = si->dfeas = 1;
}

class KktTransferTest : public ::testing::TestWithParam<std::tuple<int, bool, bool>> {};

// The KKT solution of the made optimum, stored in the QP, reads back through
// the solution query as x*, pi*, the slacks and d* (any objective sense, KKT
// problem and QP scaled or not), with the run's counters.
TEST_P(KktTransferTest, SolutionReachesTheQpInUserTerms) {
  const auto [objsen, scale_kkt, scale_qp] = GetParam();
  const MadeOptimum o = made_optimum(objsen);
  QpModel p(o.qp);
  if (scale_qp) lp_scale_problem(p.E(), p.lp, 1);
  ASSERT_EQ(qp_build_kkt_problem(p.E(), p.lp), 0);
  if (scale_qp) lp_scale_problem(p.E(), p.lp, 1);
  if (scale_kkt) {
    lp_scale_problem(p.E(), p.kkt(), 0);
    ASSERT_TRUE(lp_is_scaled(p.kkt()));
  }
  install_kkt_solution(p.E(), p.kkt(), o, slack_signs(p.lp));
  ASSERT_EQ(qp_store_solution(p.E(), p.lp), 0);
  p.lp->solnstat = 1;
  int stat = 0;
  double obj = 0;
  std::vector<double> x(3), pi(4), slack(4), dj(3);
  ASSERT_EQ(VRNsolution(p.api.env, p.lp, &stat, &obj, x.data(), pi.data(), slack.data(), dj.data()), 0);
  EXPECT_DOUBLE_EQ(obj, o.objective);
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(x[j], o.x[j], 1e-12) << j;
    EXPECT_NEAR(dj[j], o.d[j], 1e-12) << j;
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(pi[i], o.pi[i], 1e-12) << i;
    EXPECT_NEAR(slack[i], o.slack[i], 1e-12) << i;
  }
  const SolutionInfo *si = p.lp->solinfo;
  EXPECT_EQ(si->method, 2);
  EXPECT_EQ(si->itcnt, 7);
  EXPECT_EQ(si->phase1_cnt, 2);
  EXPECT_EQ(si->pfeas, 1);
  EXPECT_EQ(si->dfeas, 1);
  EXPECT_EQ(si->available, 1);
}

INSTANTIATE_TEST_SUITE_P(SenseAndScaling, KktTransferTest,
                         ::testing::Combine(::testing::Values(1, -1), ::testing::Bool(), ::testing::Bool()));

// With the hidden parameter 1085 at 2 the stored solution is also the QP's
// primal start (columns and row slacks as the KKT problem has them).
TEST(KktTransfer, SolutionCanBecomeThePrimalStart) {
  const MadeOptimum o = made_optimum(1);
  QpModel p(o.qp);
  ASSERT_EQ(qp_build_kkt_problem(p.E(), p.lp), 0);
  install_kkt_solution(p.E(), p.kkt(), o, slack_signs(p.lp));
  ASSERT_EQ(qp_store_solution(p.E(), p.lp), 0);
  EXPECT_FALSE(lp_has_primal_start(p.lp));
  ASSERT_EQ(VRNsetintparam(p.api.env, 1085, 2), 0);
  ASSERT_EQ(qp_store_solution(p.E(), p.lp), 0);
  ASSERT_TRUE(lp_has_primal_start(p.lp));
  for (int j = 0; j < 3; ++j) EXPECT_EQ(p.lp->start->x[j], o.x[j]) << j;
  const std::vector<double> kkt_slack = {0, 2.5, 0, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.lp->start->rowact[i], kkt_slack[i]) << i;
}

// The KKT basis becomes the QP's basis: x statuses for the columns, slack
// statuses for the rows, an equality slack at its upper bound stored at lower.
TEST(KktTransfer, BasisReachesTheQp) {
  const MadeOptimum o = made_optimum(1);
  QpModel p(o.qp);
  ASSERT_EQ(qp_build_kkt_problem(p.E(), p.lp), 0);
  install_kkt_solution(p.E(), p.kkt(), o, slack_signs(p.lp));
  p.kkt()->solinfo->cstat[3 + 2] = 2;  // the 'E' row's slack, fixed at 0, at its upper bound
  ASSERT_EQ(qp_store_basis(p.E(), p.lp, 0), 0);
  std::vector<int> cstat(3), rstat(4);
  ASSERT_EQ(VRNgetbase(p.api.env, p.lp, cstat.data(), rstat.data()), 0);
  EXPECT_EQ(cstat, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(rstat, (std::vector<int>{0, 1, 0, 1}));
}

// A complementary pivot sequence cut short leaves pair p with both members
// basic and pair k with neither; storing with flag 2 gives d_p's place to d_k
// and leaves the QP's basis alone; flag 1 stores the QP's basis first.
TEST(KktTransfer, OpenPairIsClosed) {
  for (int flag : {2, 1}) {
    SCOPED_TRACE(flag);
    const MadeOptimum o = made_optimum(1);
    QpModel p(o.qp);
    ASSERT_EQ(qp_build_kkt_problem(p.E(), p.lp), 0);
    vrnlp *kkt = p.kkt();
    install_kkt_solution(p.E(), kkt, o, slack_signs(p.lp));
    ASSERT_EQ(qp_init_simplex_state(p.E(), kkt), 0);
    QpSimplexState *qs = qp_state_of(kkt);
    ASSERT_NE(qs, nullptr);
    const int P = 3 + 4, D = 3 + 2 * 4;
    SolutionInfo *si = kkt->solinfo;
    for (int c = 0; c < kkt->data->ncols; ++c) qs->basis_pos[c] = -1;
    for (int r = 0; r < kkt->data->nrows; ++r) qs->basis_pos[si->head[r]] = r;
    // d_1 takes d_0's place (pair 1: x_1 and d_1 basic; pair 0: x_0 at its
    // lower bound and d_0 nonbasic).
    const int pos = qs->basis_pos[D + 0];
    ASSERT_GE(pos, 0);
    si->cstat[D + 0] = 3;
    si->cstat[D + 1] = 1;
    si->head[pos] = D + 1;
    qs->basis_pos[D + 1] = pos;
    qs->basis_pos[D + 0] = -1;
    qs->pending_pair = 1;
    ASSERT_EQ(qp_store_basis(p.E(), p.lp, flag), 0);
    EXPECT_EQ(lp_has_basis(p.lp), flag == 1);
    if (flag == 1) {
      std::vector<int> cstat(3), rstat(4);
      ASSERT_EQ(VRNgetbase(p.api.env, p.lp, cstat.data(), rstat.data()), 0);
      EXPECT_EQ(cstat, (std::vector<int>{0, 1, 2}));
      EXPECT_EQ(rstat, (std::vector<int>{0, 1, 0, 1}));
    }
    EXPECT_EQ(si->cstat[D + 1], 3);
    EXPECT_EQ(si->cstat[D + 0], 1);
    EXPECT_EQ(si->head[pos], D + 0);
    EXPECT_EQ(qs->basis_pos[D + 0], pos);
    EXPECT_EQ(qs->basis_pos[D + 1], -1);
    for (int k = 0; k < P; ++k) EXPECT_EQ((si->cstat[k] == 1) + (si->cstat[D + k] == 1), 1) << k;
  }
}

// New bounds of the QP reach the KKT problem: x columns, the ranged row's
// slack (from its range column), scaled by the KKT column factors with the
// infinities kept; statuses of a KKT solution are repaired against them, and
// the bounds are current again.
TEST(KktTransfer, RefreshTakesTheQpBounds) {
  for (bool scaled : {false, true}) {
    SCOPED_TRACE(scaled);
    const MadeOptimum o = made_optimum(1);
    QpModel p(o.qp);
    ASSERT_EQ(qp_build_kkt_problem(p.E(), p.lp), 0);
    vrnlp *kkt = p.kkt();
    if (scaled) lp_scale_problem(p.E(), kkt, 0);
    ASSERT_EQ(lp_is_scaled(kkt), scaled);
    install_kkt_solution(p.E(), kkt, o, slack_signs(p.lp));
    int32_t *cs = kkt->solinfo->cstat;
    cs[1] = 3;  // x_1 free-standing between its bounds
    const int idx[] = {0, 0, 1, 2, 2};
    const char lu[] = {'L', 'U', 'L', 'L', 'U'};
    const double bd[] = {-kBig, kBig, 1.0, -kBig, 6.0};
    ASSERT_EQ(VRNchgbds(p.api.env, p.lp, 5, idx, lu, bd), 0);
    ASSERT_NE(p.layout(), nullptr);
    EXPECT_EQ(p.layout()->bounds_current, 0);
    kkt->data->lb[3 + 3] = kkt->data->ub[3 + 3] = 7;  // the ranged row's slack: from its range column again
    qp_refresh_kkt_bounds(p.E(), p.lp);
    EXPECT_EQ(p.layout()->bounds_current, 1);
    const double *C = scaled ? kkt->data->colscale_applied : nullptr;
    auto sc = [&](int j, double v) { return std::fabs(v) >= kBig || !C ? v : v * C[j]; };
    const std::vector<double> lb = {-kBig, 1.0, -kBig}, ub = {kBig, 4.0, 6.0};
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(kkt->data->lb[j], sc(j, lb[j])) << j;
      EXPECT_EQ(kkt->data->ub[j], sc(j, ub[j])) << j;
    }
    EXPECT_EQ(kkt->data->lb[3 + 3], 0.0);
    EXPECT_EQ(kkt->data->ub[3 + 3], sc(6, 4.0));
    EXPECT_EQ(cs[0], 3);  // at lower, now free
    EXPECT_EQ(cs[1], 0);  // between, now a finite lower bound
    EXPECT_EQ(cs[2], 2);  // at upper, still finite
    EXPECT_EQ(cs[3 + 3], 1);  // basic stays basic
  }
}

// The QP's primal and dual start values become its solution: the range
// column takes its row's slack, a fixed column its bound exactly, and the
// objective is c'x + 1/2 x'Qx plus the offset; without dual values nothing
// changes.
TEST(KktTransfer, StartValuesBecomeTheSolution) {
  const MadeOptimum o = made_optimum(1);
  QpModel p(o.qp);
  ASSERT_EQ(qp_build_kkt_problem(p.E(), p.lp), 0);
  std::vector<double> x = o.x, slack = {0, 2.5, 0, 1}, pi = o.pi, dj = o.d;
  ASSERT_EQ(VRNcopystart(p.api.env, p.lp, nullptr, nullptr, x.data(), slack.data(), nullptr, nullptr), 0);
  EXPECT_EQ(qp_install_start_solution(p.E(), p.lp, p.kkt()), 0);
  EXPECT_FALSE(p.lp->solinfo && p.lp->solinfo->available);
  const int zero = 0;
  const char both = 'B';
  const double two = 2.0;
  ASSERT_EQ(VRNchgbds(p.api.env, p.lp, 1, &zero, &both, &two), 0);  // x_0 fixed at 2
  x[0] = 2.0 + 1e-11;  // a start value within the fixing tolerance
  ASSERT_EQ(VRNcopystart(p.api.env, p.lp, nullptr, nullptr, x.data(), slack.data(), dj.data(), pi.data()), 0);
  ASSERT_EQ(qp_install_start_solution(p.E(), p.lp, p.kkt()), 0);
  const SolutionInfo *s = p.lp->solinfo;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->available, 1);
  EXPECT_EQ(s->x[0], 2.0);
  EXPECT_EQ(s->x[3], slack[3]);  // the range column of row 3
  x[0] = 2.0;
  double f = 0;
  for (int j = 0; j < 3; ++j) {
    f += o.qp.c[j] * x[j];
    for (int l = 0; l < 3; ++l) f += 0.5 * x[j] * o.qp.q[j][l] * x[l];
  }
  EXPECT_NEAR(s->objval, f, 1e-12 * (1 + std::fabs(f)));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s->pi[i], pi[i]) << i;
  for (int j = 0; j < 3; ++j) EXPECT_EQ(s->dj[j], dj[j]) << j;
}

// ---------------------------------------------------------------------------
// Starting bases

// The KKT problem of a QP prepared for a start: its QP simplex state and a
// solution record of the kind.
struct StartFixture {
  QpModel p;
  vrnlp *kkt = nullptr;
  StartFixture(const QpCase &k, int kind) : p(k) {
    EXPECT_EQ(qp_build_kkt_problem(p.E(), p.lp), 0);
    kkt = p.kkt();
    EXPECT_EQ(qp_init_simplex_state(p.E(), kkt), 0);
    EXPECT_EQ(lp_init_solution_info(p.E(), kkt, kind), 0);
  }
  int *cstat() const { return kkt->solinfo->cstat; }
  int *head() const { return kkt->solinfo->head; }
  void start(bool with_qp, int advanced) {
    qp_compute_start_basis(p.E(), with_qp ? p.lp : nullptr, kkt, cstat(), head(), advanced, 0);
  }
  // A complementary basis: one basic member per pair, every row dual basic,
  // the head listing the basic columns in column order with the state's
  // positions, no pending pair, and the checkpoint holding the pair statuses.
  void expect_complementary() const {
    const KktLayout *l = p.layout();
    const int P = l->pairs, D = l->dual_offset, ncols = kkt->data->ncols;
    for (int k = 0; k < P; ++k) EXPECT_EQ((cstat()[k] == 1) + (cstat()[D + k] == 1), 1) << k;
    for (int c = P; c < D; ++c) EXPECT_EQ(cstat()[c], 1) << c;
    const QpSimplexState *qs = qp_state_of(kkt);
    ASSERT_NE(qs, nullptr);
    int pos = 0;
    for (int c = 0; c < ncols; ++c) {
      if (cstat()[c] == 1) {
        ASSERT_LT(pos, D);
        EXPECT_EQ(head()[pos], c);
        EXPECT_EQ(qs->basis_pos[c], pos);
        ++pos;
      } else {
        EXPECT_EQ(qs->basis_pos[c], -1) << c;
        EXPECT_GE(cstat()[c], 0);
        EXPECT_LE(cstat()[c], 3);
      }
    }
    EXPECT_EQ(pos, D);
    EXPECT_EQ(qs->pending_pair, -1);
    for (int k = 0; k < P; ++k) EXPECT_EQ(qs->checkpoint_status[k], cstat()[k]) << k;
    EXPECT_EQ(qs->checkpoint_entering, -1);
    EXPECT_EQ(qs->reset_count, 0);
  }
};

// Columns for the crash with a separable Q and one row.  Kind 1 places a
// column by its bounds: at a finite lower bound that is 0 or has no upper
// bound, else at the bound of smaller magnitude (upper on a tie); kind 2 puts a
// column with a positive diagonal at its one-dimensional minimiser -c/q
// (basic when inside its bounds) and places the others by the sign of c.
struct CrashColumn {
  double lb, ub, q, c;
  int kind1, kind2;  // expected statuses
};

const std::vector<CrashColumn> &crash_columns() {
  static const std::vector<CrashColumn> cols = {
      {0, 10, 2, -4, 0, 1},        // minimiser 2 inside
      {0, 10, 2, 4, 0, 0},         // minimiser -2 below
      {0, 10, 4, -80, 0, 2},       // minimiser 20 above
      {-5, 3, 0, 1, 2, 0},         // no curvature, rising cost
      {1, 10, 0, -1, 0, 2},        // no curvature, falling cost
      {-kBig, kBig, 0, 1, 3, 3},   // free
      {-kBig, 3, 1, -10, 2, 2},    // only an upper bound; minimiser 10 above it
      {-kBig, 3, 1, 10, 2, 1},     // minimiser -10 inside
  };
  return cols;
}

QpCase crash_case(int objsen) {
  const auto &cols = crash_columns();
  const int n = static_cast<int>(cols.size());
  QpCase k{objsen > 0 ? "crash_min" : "crash_max", objsen, {std::vector<double>(n, 1.0)}, "L", {100}, {}, {}, {},
           {}, Dense(n, std::vector<double>(n, 0.0)), true};
  for (int j = 0; j < n; ++j) {
    // A maximisation of -(c'x + 1/2 q x^2) has the same minimisers.
    k.c.push_back(objsen * cols[j].c);
    k.q[j][j] = objsen * cols[j].q;
    k.lb.push_back(cols[j].lb);
    k.ub.push_back(cols[j].ub);
  }
  return k;
}

class KktCrashTest : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(KktCrashTest, PlacesEachColumnAndIsComplementary) {
  const auto [kind, objsen] = GetParam();
  StartFixture f(crash_case(objsen), kind);
  f.start(false, 0);
  const auto &cols = crash_columns();
  const int n = static_cast<int>(cols.size()), m = 1, D = n + 2 * m;
  for (int j = 0; j < n; ++j) {
    EXPECT_EQ(f.cstat()[j], kind == 1 ? cols[j].kind1 : cols[j].kind2) << j;
    EXPECT_EQ(f.cstat()[D + j], f.cstat()[j] == 1 ? 3 : 1) << j;
  }
  EXPECT_EQ(f.cstat()[n], 1);      // the slack
  EXPECT_EQ(f.cstat()[D + n], 3);  // its reduced cost
  f.expect_complementary();
}

INSTANTIATE_TEST_SUITE_P(KindAndSense, KktCrashTest,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(1, -1)));

// Kind 2 places a column that Q couples to others at a bound by the sign of
// its cost, whatever its diagonal; an uncoupled one still goes to its
// minimiser.
TEST(KktStart, CoupledColumnsGoToABound) {
  QpCase k{"coupled", 1, {{1, 1, 1}}, "L", {100}, {}, {-4, 4, -4}, {0, 0, 0}, {10, 10, 10},
           {{2, 1, 0}, {1, 2, 0}, {0, 0, 2}}, false};
  StartFixture f(k, 2);
  f.start(false, 0);
  EXPECT_EQ(f.cstat()[0], 2);
  EXPECT_EQ(f.cstat()[1], 0);
  EXPECT_EQ(f.cstat()[2], 1);
  f.expect_complementary();
}

// An advanced start maps the QP's basis (a column's reduced cost basic
// exactly when the column is not), repaired against the bounds: a free
// column at lower becomes 3, an at-upper column without an upper bound goes
// to its lower bound, an at-lower one without a lower bound to its upper.
// A second call with the KKT problem's own solution keeps that basis.
TEST(KktStart, AdvancedBasisIsMappedAndKept) {
  QpCase k{"advanced", 1, {{1, 1, 1, 1}, {1, -1, 0, 0}}, "LG", {10, -5}, {}, {1, 1, 1, 1},
           {-kBig, 0, -kBig, 0}, {kBig, kBig, 4, 3}, {{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
           true};
  StartFixture f(k, 2);
  const int cstat[] = {0, 2, 0, 1}, rstat[] = {1, 0};
  ASSERT_EQ(VRNcopybase(f.p.api.env, f.p.lp, cstat, rstat), 0);
  f.start(true, 1);
  const int D = 4 + 4;
  EXPECT_EQ(f.cstat()[0], 3);
  EXPECT_EQ(f.cstat()[1], 0);
  EXPECT_EQ(f.cstat()[2], 2);
  EXPECT_EQ(f.cstat()[3], 1);
  EXPECT_EQ(f.cstat()[4], 1);
  EXPECT_EQ(f.cstat()[5], 0);
  EXPECT_EQ(f.cstat()[D + 3], 3);
  EXPECT_EQ(f.cstat()[D + 4], 3);
  f.expect_complementary();

  // Reuse: the solution of an earlier solve keeps its basis as it is.
  const std::vector<int> before(f.cstat(), f.cstat() + f.kkt->data->ncols);
  f.cstat()[0] = 0;  // a mark the reuse must leave in place
  f.kkt->solinfo->available = 1;
  f.start(true, 1);
  EXPECT_EQ(f.kkt->solinfo->available, 0);
  EXPECT_EQ(f.cstat()[0], 0);
  for (int c = 1; c < f.kkt->data->ncols; ++c) EXPECT_EQ(f.cstat()[c], before[c]) << c;
}

// A QP basis that fits its bounds goes to the KKT problem and back unchanged.
TEST(KktStart, QpBasisRoundTrips) {
  QpCase k{"roundtrip", 1, {{1, 1, 1, 1}, {1, -1, 0, 0}, {0, 1, 0, 1}}, "LGE", {10, -5, 2}, {}, {1, 1, 1, 1},
           {-kBig, 0, -kBig, 0}, {kBig, kBig, 4, 3}, {{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
           true};
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    StartFixture f(k, kind);
    const std::vector<int> cstat = {3, 1, 2, 1}, rstat = {1, 0, 0};
    ASSERT_EQ(VRNcopybase(f.p.api.env, f.p.lp, cstat.data(), rstat.data()), 0);
    f.start(true, 1);
    f.expect_complementary();
    ASSERT_EQ(VRNcopybase(f.p.api.env, f.p.lp, std::vector<int>(4, 0).data(), std::vector<int>(3, 0).data()), 0);
    ASSERT_EQ(qp_store_basis(f.p.E(), f.p.lp, 0), 0);
    std::vector<int> cs(4), rs(3);
    ASSERT_EQ(VRNgetbase(f.p.api.env, f.p.lp, cs.data(), rs.data()), 0);
    EXPECT_EQ(cs, cstat);
    EXPECT_EQ(rs, rstat);
  }
}

// The primal kind starts from the basis of the auxiliary LP of the QP's
// constraints when the crash switch is on; with it at -1 it crashes and the
// QP gets no basis.
TEST(KktStart, PrimalKindUsesTheAuxiliaryLp) {
  QpCase k{"aux", 1, {{1, 1, 1}, {1, -1, 0}}, "GL", {2, 1}, {}, {1, 2, 3}, {0, 0, 0}, {10, 10, 10},
           {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, true};
  for (int craind : {1, 0, -1}) {
    SCOPED_TRACE(craind);
    StartFixture f(k, 1);
    ASSERT_EQ(VRNsetintparam(f.p.api.env, VRN_PARAM_CRAIND, craind), 0);
    ASSERT_EQ(VRNsetintparam(f.p.api.env, VRN_PARAM_SIMDISPLAY, 0), 0);
    f.start(true, 0);
    f.expect_complementary();
    int craind_now = 0;
    ASSERT_EQ(VRNgetintparam(f.p.api.env, VRN_PARAM_CRAIND, &craind_now), 0);
    EXPECT_EQ(craind_now, craind);  // restored after the solve
    if (craind < 0) {
      EXPECT_FALSE(lp_has_basis(f.p.lp));
      continue;
    }
    ASSERT_TRUE(lp_has_basis(f.p.lp));
    std::vector<int> cs(3), rs(2);
    ASSERT_EQ(VRNgetbase(f.p.api.env, f.p.lp, cs.data(), rs.data()), 0);
    int basic = 0;
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(f.cstat()[j], cs[j]) << j;
      basic += cs[j] == 1;
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(f.cstat()[3 + i], rs[i]) << i;
      basic += rs[i] == 1;
    }
    EXPECT_EQ(basic, 2);  // an LP basis of the two rows
  }
}

}  // namespace
