// The relation tests of product and square columns on explicit arrays, and
// the candidate check of the rows the root moved into the lazy set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/node/lazy.h"
#include "mip/node/node_lp.h"
#include "mip/records/benders_services.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "mip/node/solve.h"
#include "problem/model/change.h"
#include "mip/records/search_record.h"
#include "problem/mip_data/holder.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/env.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "search_state.h"

namespace {

// Columns: x0, x1 factors; x2 = x0 x1, x3 = x0 x0 (partner 0 of factor 0).
struct ProductCase {
  const char *name;
  std::vector<double> x;
  bool holds;
};

TEST(ProductColumns, EachRelationWithinTheTolerance) {
  vtest::TestEnv env;
  // factor 0: entries (partner 1, product 2), (partner 0, product 3); factor 1:
  // (partner 0, product 2) is below its factor and skipped, (partner 1, -1).
  const int64_t begin[] = {0, 2};
  const int count[] = {2, 2};
  const int partner[] = {1, 0, 0, 1}, product[] = {2, 3, 2, -1};
  const ProductCase cases[] = {
      {"all agree", {2, 3, 6, 4}, true},
      {"within 1e-5", {2, 3, 6 + 9e-6, 4 - 9e-6}, true},
      {"product off", {2, 3, 6.1, 4}, false},
      {"square off", {2, 3, 6, 3.9}, false},
      {"zero factor", {0, 5, 0, 0}, true},
  };
  for (const ProductCase &c : cases)
    EXPECT_EQ(cut_check_product_columns(env, 2, begin, count, product, partner, c.x.data(), 1e-5) == 1, c.holds)
        << c.name;
}

TEST(SquareColumns, OnlyASquareAboveItsFactorSquareFails) {
  vtest::TestEnv env;
  const int square[] = {1}, factor[] = {0};
  const struct {
    double f, s;
    bool holds;
  } cases[] = {{3, 9, true}, {3, 8, true} /* below: left to the cuts */, {3, 9.1, false}, {-2, 4 + 5e-6, true}};
  for (const auto &c : cases) {
    const double x[] = {c.f, c.s};
    EXPECT_EQ(cut_check_square_columns(env, 1, square, factor, x, 1e-5) == 1, c.holds) << c.f << " " << c.s;
  }
  EXPECT_EQ(cut_check_square_columns(env, 0, square, factor, nullptr, 1e-5), 1);
}

// Fills the product form of a record over count.size() factor columns (with
// nadded appended columns): each column's entries in order, with partner,
// product column and coefficient.
void fill_products(Environment *env, MipQuadData *q, int nadded, const std::vector<int> &count,
                   const std::vector<int> &partner, const std::vector<int> &product,
                   const std::vector<double> &value) {
  const int n = static_cast<int>(count.size());
  const int64_t nnz = static_cast<int64_t>(partner.size());
  q->ncols = n;
  q->nadded = nadded;
  q->prod_nnz = nnz;
  q->prod_beg = mem_alloc_n<int64_t>(env, n + 1);
  q->prod_cnt = mem_alloc_n<int32_t>(env, n);
  q->prod_col = mem_alloc_n<int32_t>(env, nnz);
  q->prod_ind = mem_alloc_n<int32_t>(env, nnz);
  q->prod_val = mem_alloc_n<double>(env, nnz);
  q->prod_beg[0] = 0;
  for (int i = 0; i < n; ++i) {
    q->prod_cnt[i] = count[i];
    q->prod_beg[i + 1] = q->prod_beg[i] + count[i];
  }
  for (int64_t e = 0; e < nnz; ++e) {
    q->prod_ind[e] = partner[e];
    q->prod_col[e] = product[e];
    q->prod_val[e] = value[e];
  }
}

// The same relations read from a problem's MipQuadData at the search record's
// LP point: products x0 x1 in column 2 (held in both factors' columns), or
// the square of x0 in column 2; no record, nothing to fail.
TEST(ProductColumns, TheProblemsRecordIsCheckedAtTheNodePoint) {
  vtest::TestEnv env;
  int st = 0;
  vrnlp *lp = lp_create_problem(env, &st, "p");
  ASSERT_EQ(st, 0);
  MipSearchRecord search{};
  double x[3] = {2, 3, 6};
  search.lp_x = x;
  EXPECT_EQ(cut_check_product_values(env, lp, &search), 1);
  ASSERT_EQ(qc_create_mip_quad_data(env, lp), 0);
  MipQuadData *q = lp->quad_data;
  fill_products(env, q, 1, {1, 1}, {1, 0}, {2, 2}, {-1, -1});
  const struct {
    double w;
    bool holds;
  } products[] = {{6, true}, {6 + 9e-6, true}, {6.1, false}, {5.9, false}};
  for (const auto &c : products) {
    x[2] = c.w;
    EXPECT_EQ(cut_check_product_values(env, lp, &search) == 1, c.holds) << c.w;
  }
  qc_clear_mip_quad_data(env, lp);
  q->ncols = 2;
  q->nsq = 1;
  q->sq_var = mem_alloc_n<int32_t>(env, 1);
  q->sq_col = mem_alloc_n<int32_t>(env, 1);
  q->sq_var[0] = 0;
  q->sq_col[0] = 2;
  const struct {
    double w;
    bool holds;
  } squares[] = {{4, true}, {3, true}, {4.1, false}};
  for (const auto &c : squares) {
    x[2] = c.w;
    EXPECT_EQ(cut_check_product_values(env, lp, &search) == 1, c.holds) << c.w;
  }
  lp_free_problem(env, &lp);
}

// The polish of a candidate of a linearised objective: min x0 - x2 + 2 x3
// with x2 standing for x0 x1 and x3 for x0² (product form: the square is
// the entry of x0 with itself).  A candidate whose relations hold is left as
// it is; otherwise each relation column takes its product and the objective
// is the one at the recomputed point.  No record: nothing to recompute.
TEST(ProductColumns, PolishRecomputesTheRelationColumns) {
  vtest::TestEnv env;
  int st = 0;
  vrnlp *lp = lp_create_problem(env, &st, "p");
  ASSERT_EQ(st, 0);
  {
    const double obj[] = {1, 0, -1, 2}, lb[] = {0, 0, 0, 0}, ub[] = {4, 4, 16, 16};
    const int64_t beg[] = {0, 0, 0, 0};
    const int cnt[] = {0, 0, 0, 0}, ind[] = {0};
    const double val[] = {0};
    ASSERT_EQ(lp_copy_lp(env, lp, 4, 0, 1, obj, nullptr, nullptr, beg, cnt, ind, val, lb, ub, nullptr, nullptr,
                         nullptr),
              0);
  }
  const struct {
    std::vector<double> x, polished;
    bool unchanged;
  } cases[] = {
      {{2, 3, 6, 4}, {2, 3, 6, 4}, true},
      {{2, 3, 6 + 9e-6, 4}, {2, 3, 6 + 9e-6, 4}, true},
      {{2, 3, 8, 4}, {2, 3, 6, 4}, false},
      {{2, 3, 6, 1}, {2, 3, 6, 4}, false},
      {{1.5, 0.5, 0, 0}, {1.5, 0.5, 0.75, 2.25}, false},
  };
  MipSearchRecord search{};
  for (int with_record : {0, 1}) {
    if (with_record) {
      ASSERT_EQ(qc_create_mip_quad_data(env, lp), 0);
      // x0: (x1, column 2), (x0, column 3); x1: (x0, column 2).
      fill_products(env, lp->quad_data, 2, {2, 1}, {1, 0, 0}, {2, 3, 2}, {-1, 2, -1});
    }
    for (const auto &c : cases) {
      std::vector<double> x = c.x;
      double z = 0;
      int first = -1, second = -1, unchanged = -1;
      ASSERT_EQ(cut_polish_quadratic_incumbent(env, nullptr, lp, with_record ? lp : nullptr, &search, x.data(), &z,
                                               &first, &second, &unchanged),
                0);
      EXPECT_EQ(first, 0);
      EXPECT_EQ(second, 1);
      const std::vector<double> &want = with_record ? c.polished : c.x;
      EXPECT_EQ(unchanged == 1, !with_record || c.unchanged) << c.x[2] << " " << c.x[3];
      for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], want[j], 1e-12) << j;
      EXPECT_NEAR(z, want[0] - want[2] + 2 * want[3], 1e-12);
    }
  }
  lp_free_problem(env, &lp);
}

// The polish solve of a candidate of min x y + y² - 6 y over x + y <= 5,
// x integer in [0, 3], y in [0, 4], with w standing for x y (tied to x by
// w - 4 x >= -8, a row the continuous problem leaves out: without w it
// would hold x <= 2).  With x fixed at v the
// continuous part is min y² - (6 - v) y: y = (6 - v) / 2 inside the box, so a
// candidate whose relation fails takes that point when the polish work
// allows it, an integer column 2.4 away from an integer is fixed at 2.4, and
// a candidate whose relation holds is left as it is without a solve.
namespace {

// The model of the polish tests below, with x of type x_type, its record and
// its continuous QP, in *out (which the caller frees).
void make_polish_model(Environment *env, char x_type, vrnlp **out) {
  int st = 0;
  vrnlp *lp = *out = lp_create_problem(env, &st, "p");
  ASSERT_EQ(st, 0);
  ASSERT_NE(lp, nullptr);
  {
    const double obj[] = {0, -6, 1}, lb[] = {0, 0, 0}, ub[] = {3, 4, 12}, rhs[] = {5, -8};
    const char sense[] = {'L', 'G'};
    const int64_t beg[] = {0, 2, 3};
    const int cnt[] = {2, 1, 1}, ind[] = {0, 1, 0, 1};
    const double val[] = {1, -4, 1, 1};
    ASSERT_EQ(lp_copy_lp(env, lp, 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr),
              0);
    const char ctype[] = {x_type, 'C', 'C'};
    ASSERT_EQ(mip_copy_ctypes(env, lp, ctype), 0);
    const double diag[] = {0, 2, 0};
    ASSERT_EQ(qp_copy_qpsep(env, lp, diag), 0);
  }
  miptest::prepare_search_state(env, lp);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(qc_create_mip_quad_data(env, lp), 0);
  fill_products(env, lp->quad_data, 1, {1, 1}, {1, 0}, {2, 2}, {1, 1});
  ASSERT_EQ(qc_build_mip_kkt_problem(env, lp), 0);
  ASSERT_NE(lp->quad_data->source, nullptr);
}

// The model's objective at (x, y) with w = x y.
double polish_objective(const std::vector<double> &x) { return x[0] * x[1] + x[1] * x[1] - 6 * x[1]; }

}  // namespace

TEST(ProductColumns, PolishSolvesTheContinuousPartWithTheIntegersFixed) {
  vtest::TestEnv env;
  vrnlp *lp = nullptr;
  make_polish_model(env, 'I', &lp);
  ASSERT_FALSE(HasFatalFailure());
  MipObject *mip = lp->mip->mip_object;
  MipSearchRecord *search = lp->mip->search;
  const auto f = polish_objective;
  auto best = [](double v) { return std::vector<double>{v, (6 - v) / 2, v * (6 - v) / 2}; };
  const struct {
    const char *name;
    std::vector<double> x;
    int64_t polish_work;  // before the call
    std::vector<double> want;
    bool unchanged, solved;
    int gate = 0;  // the MIP object's polish gate before the call
  } cases[] = {
      {"relation fails", {2, 3, 5}, 0, best(2), false, true},
      {"integer off its integer", {2.4, 3, 5}, 0, best(2.4), false, true},
      {"polish work used up", {2, 3, 5}, 1, {2, 3, 6}, false, false},
      {"relation holds", {2, 3, 6}, 0, {2, 3, 6}, true, false},
      {"a closed gate leaves integer columns alone", {2, 3, 5}, 0, best(2), false, true, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    mip->polish_work = c.polish_work;
    mip->polish_gate = c.gate;
    std::vector<double> x = c.x;
    double z = 0;
    int first = -1, second = -1, unchanged = -1;
    ASSERT_EQ(cut_polish_quadratic_incumbent(env, mip, lp, lp, search, x.data(), &z, &first, &second, &unchanged), 0);
    EXPECT_EQ(unchanged == 1, c.unchanged);
    for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], c.want[j], 1e-6) << j;
    EXPECT_NEAR(z, f(c.want), 1e-6);
    EXPECT_EQ(mip->polish_work > c.polish_work, c.solved);
    // A candidate with an integer column leaves the gate as it was.
    EXPECT_EQ(mip->polish_gate, c.gate);
  }
  lp_free_problem(env, &lp);
}

// What the polish solve holds besides the fixed integer columns, on the
// model above at the candidate (2, y, w) with a failing relation, x fixed at
// 2 (continuous part min y^2 - 4 y, y = 2 unconstrained):
// - an SOS of type 1 over {x, y}: y, a continuous member at 0 in the
//   candidate, stays at 0 (moving it would put two members off zero);
// - an indicator "x nonzero implies y <= 1", active at the candidate: y <= 1
//   in the solve, so y = 1 (objective 2 + 1 - 6);
// - the same indicator on the 0 side (active when x is 0), inactive: y = 2.
// Each solved point keeps the set and the indicator the candidate met.
TEST(ProductColumns, PolishSolveKeepsTheSetsAndIndicatorsOfTheCandidate) {
  struct Case {
    const char *name;
    bool sos;
    int indicator;   // 0 none, 1 active at 1, -1 active at 0
    std::vector<double> x, want;
  } cases[] = {
      {"no set, no indicator", false, 0, {2, 0, 5}, {2, 2, 4}},
      {"set member at zero", true, 0, {2, 0, 5}, {2, 0, 0}},
      {"active indicator", false, 1, {2, 0.5, 5}, {2, 1, 2}},
      {"inactive indicator", false, -1, {2, 0.5, 5}, {2, 2, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vtest::TestEnv env;
    vrnlp *lp = nullptr;
    make_polish_model(env, 'I', &lp);
    ASSERT_FALSE(HasFatalFailure());
    if (c.sos) {
      const int64_t begins[] = {0};
      const int members[] = {0, 1};
      const double weights[] = {1, 2};
      ASSERT_EQ(mip_store_sos_sets(env, lp, 1, 2, "1", begins, members, weights, nullptr), 0);
    }
    IndicatorSet *set = nullptr;
    if (c.indicator != 0) {
      ASSERT_EQ(mip_create_indicator_set(env, 1, &set), 0);
      ASSERT_EQ(mip_add_indicator_to_set(env, set, 0, 1, c.indicator < 0 ? 1 : 0, 'L', 1.0, -1, nullptr), 0);
      lp->data->indicators = set;
    }
    MipObject *mip = lp->mip->mip_object;
    mip->polish_work = 0;
    mip->polish_gate = 0;
    std::vector<double> x = c.x;
    double z = 0;
    int first = -1, second = -1, unchanged = -1;
    ASSERT_EQ(cut_polish_quadratic_incumbent(env, mip, lp, lp, lp->mip->search, x.data(), &z, &first, &second,
                                             &unchanged),
              0);
    EXPECT_EQ(unchanged, 0);
    for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], c.want[j], 1e-6) << j;
    EXPECT_NEAR(z, polish_objective(c.want), 1e-6);
    EXPECT_GT(mip->polish_work, 0);
    if (set) {
      lp->data->indicators = nullptr;
      mip_free_indicator_set(env, &set);
    }
    lp_free_problem(env, &lp);
  }
}

// The fixed bounds over scaled data: sources and point are divided by the
// column scales (bounds of magnitude 1e20 kept), the integer column is
// rounded in its own units, a continuous set member at zero is fixed there,
// and an active indicator's bound is applied in the user's units.
TEST(ProductColumns, FixedBoundsOverScaledDataAreInTheUsersUnits) {
  vtest::TestEnv env;
  // Columns: 0 integer (scale 2), 1 continuous (scale 4), 2 continuous free
  // above (scale 0.5), 3 continuous set member (scale 8).
  const char ctype[] = {'I', 'C', 'C', 'C'};
  const double scale[] = {2, 4, 0.5, 8};
  const double lb_src[] = {0 * 2, -1 * 4, 0 * 0.5, 0}, ub_src[] = {5 * 2, 3 * 4, 1e20, 6 * 8};
  const double x[] = {2.0000004 * 2, 1.5 * 4, 7 * 0.5, 1e-7 * 8};
  SosSetStore sos{};
  char types[] = {'1'};
  int64_t begins[] = {0, 2};
  int32_t members[] = {0, 3, -1};
  double weights[] = {1, 2, 0};
  sos.count = 1;
  sos.types = types;
  sos.begins = begins;
  sos.members = members;
  sos.weights = weights;
  IndicatorSet *set = nullptr;
  ASSERT_EQ(mip_create_indicator_set(env, 1, &set), 0);
  // x0 nonzero implies x1 >= 2.5.
  ASSERT_EQ(mip_add_indicator_to_set(env, set, 0, 1, 0, 'G', 2.5, -1, nullptr), 0);
  double lb[4] = {}, ub[4] = {};
  int fixed = 0;
  WorkCounter *wc = env_counter(env);
  const uint64_t before = wc->count;
  EXPECT_EQ(cut_build_fixed_bounds(4, lb, ub, ctype, &sos, set, lb_src, ub_src, 1e-5, x, scale, &fixed, wc), 1e-5);
  EXPECT_GT(wc->count, before);
  EXPECT_EQ(fixed, 1);
  EXPECT_EQ(lb[0], 2);
  EXPECT_EQ(ub[0], 2);
  EXPECT_EQ(lb[1], 2.5);
  EXPECT_EQ(ub[1], 3);
  EXPECT_EQ(lb[2], 0);
  EXPECT_EQ(ub[2], 1e20);
  EXPECT_NEAR(lb[3], 1e-7, 1e-18);
  EXPECT_NEAR(ub[3], 1e-7, 1e-18);
  mip_free_indicator_set(env, &set);
}

// The same model with x continuous: a candidate has no integer column, and
// its polish solve is the QP over the problem's own bounds from the same
// start, whatever the candidate.  The first such solve closes the MIP
// object's polish gate; behind it a candidate is only recomputed, with the
// budget still open.  Opened again, the gate lets the solve run once more,
// to the very point of the first.  The polished point holds the model's
// rows and bounds with its relation column at its product.
TEST(ProductColumns, OnePolishSolveWithoutIntegerColumnsClosesTheGate) {
  vtest::TestEnv env;
  vrnlp *lp = nullptr;
  make_polish_model(env, 'C', &lp);
  ASSERT_FALSE(HasFatalFailure());
  MipObject *mip = lp->mip->mip_object;
  MipSearchRecord *search = lp->mip->search;
  const auto f = polish_objective;
  auto polish = [&](std::vector<double> x, double *z, int *unchanged) {
    int first = -1, second = -1;
    EXPECT_EQ(cut_polish_quadratic_incumbent(env, mip, lp, lp, search, x.data(), z, &first, &second, unchanged), 0);
    return x;
  };
  ASSERT_EQ(mip->polish_gate, 0);
  mip->polish_work = 0;
  double z = 0;
  int unchanged = -1;
  const std::vector<double> first = polish({2, 3, 5}, &z, &unchanged);
  EXPECT_EQ(unchanged, 0);
  EXPECT_GT(mip->polish_work, 0);
  EXPECT_NE(mip->polish_gate, 0);
  // The point: in the box, x + y <= 5, w = x y, its objective no worse than
  // the recomputed candidate's f(2, 3) = -3, and reported as it is.
  ASSERT_EQ(first.size(), 3u);
  EXPECT_GE(first[0], -1e-9);
  EXPECT_LE(first[0], 3 + 1e-9);
  EXPECT_GE(first[1], -1e-9);
  EXPECT_LE(first[1], 4 + 1e-9);
  EXPECT_LE(first[0] + first[1], 5 + 1e-7);
  EXPECT_NEAR(first[2], first[0] * first[1], 1e-9);
  EXPECT_LE(f(first), -3 + 1e-9);
  EXPECT_NEAR(z, f(first), 1e-6);
  // Behind the closed gate: the relation column recomputed, no solve.
  mip->polish_work = 0;
  const std::vector<double> behind = polish({2, 3, 5}, &z, &unchanged);
  EXPECT_EQ(unchanged, 0);
  EXPECT_EQ(mip->polish_work, 0);
  EXPECT_EQ(behind, (std::vector<double>{2, 3, 6}));
  EXPECT_NEAR(z, -3, 1e-12);
  // Opened again: the same solve, the same point.
  mip->polish_gate = 0;
  const std::vector<double> again = polish({2, 3, 5}, &z, &unchanged);
  EXPECT_GT(mip->polish_work, 0);
  EXPECT_NE(mip->polish_gate, 0);
  EXPECT_EQ(again, first);
  lp_free_problem(env, &lp);
}

// The MIP object's record of the rows the root moved into the lazy set: the
// marks and the list of their indices.
void record_moved(Environment *env, MipObject *mip, const std::vector<int> &moved) {
  const int rows = std::max(mip->row_count, 1);
  mip->lazy_moved_rows = mem_alloc_n<char>(env, rows);
  mip->lazy_moved_list = mem_alloc_n<int32_t>(env, rows);
  ASSERT_NE(mip->lazy_moved_rows, nullptr);
  ASSERT_NE(mip->lazy_moved_list, nullptr);
  std::fill(mip->lazy_moved_rows, mip->lazy_moved_rows + rows, 0);
  mip->lazy_moved_count = 0;
  for (int i : moved) {
    mip->lazy_moved_rows[i] = 1;
    mip->lazy_moved_list[mip->lazy_moved_count++] = i;
  }
}

// The model max x over x + y <= 10, -x + a y >= 0 (x continuous in [0, 10],
// y binary) and `extra` rows x <= 10, with its MIP object ready for the
// search and the row -x + a y >= 0 in the lazy set (scaled there to a largest
// coefficient of 1); record_moved marks it as moved by the root.
struct LazyRowModel {
  LazyRowModel(double a, int extra) : m(-1, {1, 0}, {0, 0}, {10, 1}, rows(a, extra), senses(extra), sides(extra), {},
                                        {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_MIPDISPLAY, 0}}) {
    coefficient = a;
  }
  static std::vector<std::vector<double>> rows(double a, int extra) {
    std::vector<std::vector<double>> r = {{1, 1}, {-1, a}};
    r.insert(r.end(), static_cast<size_t>(extra), std::vector<double>{1, 0});
    return r;
  }
  static std::string senses(int extra) { return "LG" + std::string(static_cast<size_t>(extra), 'L'); }
  static std::vector<double> sides(int extra) {
    std::vector<double> r = {10, 0};
    r.insert(r.end(), static_cast<size_t>(extra), 10.0);
    return r;
  }
  // Fills env, p and mip; call under ASSERT_NO_FATAL_FAILURE.
  void prepare() {
    ASSERT_EQ(VRNcopyctype(m.env, m.lp, "CB"), 0);
    env = reinterpret_cast<Environment *>(m.env);
    p = reinterpret_cast<vrnlp *>(m.lp);
    if (!p->mip) {
      ASSERT_EQ(mip_reset_problem_mip_data(env, p), 0);
    }
    ASSERT_EQ(mip_prepare_mip_object(env, p, 0, 0, nullptr), 0);
    mip = p->mip->mip_object;
    ASSERT_EQ(mip_setup_search_structures(env, p, mip), 0);
    CutSet *lazy = cut_lazy_constraint_set(mip);
    ASSERT_NE(lazy, nullptr);
    int32_t ind[] = {0, 1};
    double val[] = {-1, coefficient};
    ASSERT_EQ(cut_add_to_cutset(env, lazy, CUT_TABLE, 1, 2, 'G', 0, 1e75, ind, val, nullptr, nullptr, nullptr), 0);
  }
  vtest::DenseModel m;
  double coefficient = 0;
  Environment *env = nullptr;
  vrnlp *p = nullptr;
  MipObject *mip = nullptr;
};

// The model row with a large coefficient, -x + 16560 y >= 0, held in the lazy set scaled to a largest coefficient of
// 1.  Moved there by the root, it is checked in the model's units, the measure
// of the model check: x = 1.44e-5 at y = 0 breaks it by 1.44e-5, beyond the
// feasibility tolerance 1e-6, though by only 8.7e-10 once scaled; the check
// rejects the point and hands the row to the target set once (also when the
// scaled row is broken too), and without a target only detects.  A point
// within 1e-6 in the model's units passes.  The same row given as a user
// lazy constraint (not moved) keeps the scaled measure.
TEST(MovedLazyRows, CandidatesHoldThemInTheModelsUnits) {
  struct Case {
    const char *name;
    bool moved;
    double x;
    bool target;
    bool accepted;
  };
  const Case cases[] = {
      {"moved, broken in model units", true, 1.44e-5, true, false},
      {"moved, broken, no target", true, 1.44e-5, false, false},
      {"moved, within the tolerance", true, 5e-7, true, true},
      {"moved, broken also scaled", true, 0.2, true, false},
      {"user lazy row, scaled measure", false, 1.44e-5, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LazyRowModel model(16560, 0);
    ASSERT_NO_FATAL_FAILURE(model.prepare());
    Environment *env = model.env;
    vrnlp *p = model.p;
    MipObject *mip = model.mip;
    if (c.moved) {
      ASSERT_EQ(mip->row_count, 2);
      ASSERT_NO_FATAL_FAILURE(record_moved(env, mip, {1}));
    }
    CutSet *target = nullptr;
    if (c.target) {
      ASSERT_EQ(cut_create_cutset(env, 10, 10, -2, 0, nullptr, &target), 0);
    }
    const double x[] = {c.x, 0};
    LazyCheckReport r{};
    ASSERT_EQ(cut_check_candidate_lazy(env, mip, p, nullptr, nullptr, nullptr, x, target, 2, &r), 0);
    EXPECT_EQ(r.accepted, c.accepted ? 1 : 0);
    EXPECT_EQ(r.lazy_violated != 0, !c.accepted);
    if (target) {
      EXPECT_EQ(cut_cutset_live_count(target), c.accepted ? 0 : 1);
      EXPECT_EQ(r.lazy_copied, c.accepted ? 0 : 1);
      cut_free_cutset(&target);
    }
  }
}

// The row -x + a y >= 0, moved into the lazy set by the root, after two
// unmoved rows x <= 10: the point x, y = 0
// breaks it by x in the model's units, x / a once scaled.  The points sit at
// the scaled threshold of the set's scan (tolerance + 1e-10), where x / a and
// x times the stored coefficient 1 / a round to different sides: a point the
// check refuses hands over exactly one copy of the row, whichever side the
// rounding takes, and a point both measures accept stays accepted.
TEST(MovedLazyRows, ARefusedCandidateBringsBackTheRowThatRefusedIt) {
  struct Case {
    const char *name;
    double a, x;
    bool accepted;
  };
  const Case cases[] = {
      {"scaled copy just within, model broken", 3, 3.0003000000000003e-06, false},
      {"scaled copy just within, model broken (7)", 7, 7.0007000000000006e-06, false},
      {"scaled copy just broken", 13, 1.30013e-05, false},
      {"scaled copy just broken (12345)", 12345, 0.012346234500000001, false},
      {"within both", 3, 9e-7, true},
      {"broken far in both", 16560, 0.5, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LazyRowModel model(c.a, 2);
    ASSERT_NO_FATAL_FAILURE(model.prepare());
    Environment *env = model.env;
    vrnlp *p = model.p;
    MipObject *mip = model.mip;
    ASSERT_EQ(mip->row_count, 4);
    ASSERT_NO_FATAL_FAILURE(record_moved(env, mip, {1}));
    // The node check with a slot set, the candidate check with a target set.
    for (int node = 0; node < 2; ++node) {
      SCOPED_TRACE(node ? "node check" : "candidate check");
      CutSet *target = nullptr;
      ASSERT_EQ(cut_create_cutset(env, 10, 10, -2, 0, nullptr, &target), 0);
      const double x[] = {c.x, 0};
      LazyCheckReport r{};
      ASSERT_EQ(node ? cut_check_node_solution_lazy(env, mip, p, nullptr, nullptr, nullptr, x, target, 2, &r)
                     : cut_check_candidate_lazy(env, mip, p, nullptr, nullptr, nullptr, x, target, 2, &r),
                0);
      EXPECT_EQ(r.accepted, c.accepted ? 1 : 0);
      EXPECT_EQ(cut_cutset_live_count(target), c.accepted ? 0 : 1);
      EXPECT_EQ(r.lazy_copied, c.accepted ? 0 : 1);
      // The copy handed over is the model row: the point breaks it.
      if (!c.accepted && cut_cutset_live_count(target) == 1) {
        Cut *cut = nullptr;
        ASSERT_EQ(cut_cutset_get(target, 0, &cut), 0);
        ASSERT_NE(cut, nullptr);
        WorkCounter scratch{0, 0};
        EXPECT_GT(cut_violation(cut, x, &scratch) * c.a, 1e-6);
      }
      cut_free_cutset(&target);
    }
  }
}

// The check of the moved rows walks their list: its work does not grow with
// the rows the root kept in the LP.  Two models hold the same moved row and
// 0 or 2,000 other rows; checking the same point costs the same work units.
TEST(MovedLazyRows, TheCheckWorkFollowsTheMovedRowsOnly) {
  uint64_t work[2] = {0, 0};
  const int extra[2] = {0, 2000};
  for (int k = 0; k < 2; ++k) {
    LazyRowModel model(16560, extra[k]);
    ASSERT_NO_FATAL_FAILURE(model.prepare());
    Environment *env = model.env;
    vrnlp *p = model.p;
    MipObject *mip = model.mip;
    ASSERT_EQ(mip->row_count, 2 + extra[k]);
    ASSERT_NO_FATAL_FAILURE(record_moved(env, mip, {1}));
    CutSet *target = nullptr;
    ASSERT_EQ(cut_create_cutset(env, 10, 10, -2, 0, nullptr, &target), 0);
    const double x[] = {1.44e-5, 0};
    LazyCheckReport r{};
    // The row view is built on first use: a first check builds it, the second is measured.
    ASSERT_EQ(cut_check_candidate_lazy(env, mip, p, nullptr, nullptr, nullptr, x, nullptr, 2, &r), 0);
    const uint64_t before = env_counter(env)->count;
    ASSERT_EQ(cut_check_candidate_lazy(env, mip, p, nullptr, nullptr, nullptr, x, target, 2, &r), 0);
    work[k] = env_counter(env)->count - before;
    EXPECT_EQ(r.accepted, 0);
    EXPECT_EQ(cut_cutset_live_count(target), 1);
    cut_free_cutset(&target);
  }
  EXPECT_GT(work[0], 0u);
  EXPECT_EQ(work[0], work[1]);
}

// The search state of a small model ready for node solves: its MIP object,
// node LP, holder and search record.
struct NodeSearch {
  void prepare(vtest::DenseModel &m) {
    env = reinterpret_cast<Environment *>(m.env);
    p = reinterpret_cast<vrnlp *>(m.lp);
    miptest::prepare_search_state(env, p);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    mip = p->mip->mip_object;
    node_lp = p->relaxation_lp;
    holder = p->mip;
    rec = holder->search;
    ASSERT_NE(node_lp, nullptr);
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(rec->lp_x, nullptr);
  }
  Environment *env = nullptr;
  vrnlp *p = nullptr;
  MipObject *mip = nullptr;
  vrnlp *node_lp = nullptr;
  MipHolder *holder = nullptr;
  MipSearchRecord *rec = nullptr;
};

// The lazy-constraint loop at a node whose integer column is fixed, so that a
// refused point cannot be branched on: min 0.5 x - y + w over x + w >= 1e-5
// and -x + 16560 y >= 0 (x, w continuous in [0, 10], y binary).  At the root
// (y = 1) the second row has slack and moves into the lazy set; with y fixed
// at 0 the LP without it takes x = 1e-5, w = 0, which breaks the row by 1e-5
// in the model's units but by only 6e-10 on its scaled copy, the one the loop
// adds, within the LP's tolerance.  The loop must end on a point the model
// accepts: x = 0, w = 1e-5, objective 1e-5, the node's true optimum (a
// refusal would prune a node holding it).
TEST(MovedLazyRows, TheLoopEndsOnAPointTheModelAccepts) {
  const double delta = 1e-5, a = 16560;
  vtest::DenseModel m(1, {0.5, -1, 1}, {0, 0, 0}, {10, 1, 10}, {{1, 0, 1}, {-1, a, 0}}, "GG", {delta, 0}, {},
                      {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_MIPDISPLAY, 0}});
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, "CBC"), 0);
  NodeSearch n;
  ASSERT_NO_FATAL_FAILURE(n.prepare(m));
  Environment *env = n.env;
  vrnlp *p = n.p;
  MipObject *mip = n.mip;
  vrnlp *node_lp = n.node_lp;
  MipHolder *holder = n.holder;
  MipSearchRecord *rec = n.rec;
  NodeLpFailure failure;
  ASSERT_EQ(mip_solve_node_lp(env, mip, node_lp, holder, nullptr, p->data->ctype, 2, &failure, nullptr, nullptr,
                              &rec->lp_objective, rec->lp_x),
            0);
  ASSERT_EQ(node_lp->solnstat, VRN_STAT_OPTIMAL);
  ASSERT_EQ(cut_move_slack_rows_to_lazy(env, mip, p, node_lp, holder, nullptr), 0);
  ASSERT_EQ(mip->lazy_moved_count, 1);
  ASSERT_EQ(mip->lazy_moved_list[0], 1);
  // The node: y fixed at 0.
  const int column = 1;
  const double zero = 0;
  ASSERT_EQ(lp_chg_bounds(env, node_lp, 1, &column, "U", &zero), 0);
  ASSERT_EQ(mip_solve_node_lp(env, mip, node_lp, holder, nullptr, p->data->ctype, 2, &failure, nullptr, nullptr,
                              &rec->lp_objective, rec->lp_x),
            0);
  ASSERT_EQ(node_lp->solnstat, VRN_STAT_OPTIMAL);
  ASSERT_NEAR(rec->lp_x[0], delta, 1e-12);   // the point the moved row refuses
  double objective = rec->lp_objective;
  int accepted = 0;
  ASSERT_EQ(cut_lazy_constraint_loop(env, mip, p, node_lp, holder, nullptr, 2, &objective, 0, &accepted), 0);
  ASSERT_EQ(node_lp->solnstat, VRN_STAT_OPTIMAL);
  EXPECT_EQ(accepted, 1);
  const double *x = rec->lp_x;
  EXPECT_GE(-x[0] + a * x[1], -1e-6);   // the model row holds in the model's units
  EXPECT_GE(x[0] + x[2], delta - 1e-6);
  EXPECT_NEAR(objective, delta, 1e-7);
}

// A node LP whose matrix needs scaling, solved scaled, meets lazy rows in the
// rounds of the lazy-constraint loop.  The rows go into the LP as the LP
// stands: the loop's re-solves keep the scaling of the first solve (its mode
// and its row and column factors) instead of computing the factors of the
// whole LP again after each round, which here would also change x1's column
// factor, since the first lazy row has its largest entry on x1.  The loop
// ends on the optimum with every lazy row, 120 (x0 + x1 <= 120 with equality,
// e.g. at x0 = 50, x1 = 70), at a point that keeps the model's rows and the
// lazy rows.
TEST(LazyRounds, ReSolvesKeepTheNodeLpsScaling) {
  // No row has its largest entry on x1, so x1's column factor is below 1
  // until a row with x1 at its largest entry joins (the first lazy row does).
  const std::vector<std::vector<double>> rows = {{1000, 1, 0}, {10, 1, 0}, {0, 1, -100}};
  const std::vector<double> rhs = {100000, 1100, 100};
  vtest::DenseModel m(-1, {1, 1, 0}, {0, 0, 0}, {100, 100, 1}, rows, "LLL", rhs, {},
                      {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_MIPDISPLAY, 0}});
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, "CCB"), 0);
  NodeSearch n;
  ASSERT_NO_FATAL_FAILURE(n.prepare(m));
  struct LazyRow {
    std::vector<double> a;
    double rhs;
  };
  const std::vector<LazyRow> lazy_rows = {{{1, 1, 0}, 120}, {{1, -0.5, 0}, 30}, {{-1, 1, 0}, 40}};
  CutSet *lazy = cut_lazy_constraint_set(n.mip);
  ASSERT_NE(lazy, nullptr);
  for (const LazyRow &r : lazy_rows) {
    int32_t ind[] = {0, 1};
    double val[] = {r.a[0], r.a[1]};
    ASSERT_EQ(cut_add_to_cutset(n.env, lazy, CUT_TABLE, 1, 2, 'L', r.rhs, 1e75, ind, val, nullptr, nullptr, nullptr),
              0);
  }
  NodeLpFailure failure;
  ASSERT_EQ(mip_solve_node_lp(n.env, n.mip, n.node_lp, n.holder, nullptr, n.p->data->ctype, 2, &failure, nullptr,
                              nullptr, &n.rec->lp_objective, n.rec->lp_x),
            0);
  ASSERT_EQ(n.node_lp->solnstat, VRN_STAT_OPTIMAL);
  ASSERT_GT(n.rec->lp_x[0] + n.rec->lp_x[1], 120 + 1e-3) << "the first lazy row must cut the node point off";
  const ProblemData *d = n.node_lp->data;
  ASSERT_TRUE(lp_is_scaled(n.node_lp)) << "the node LP is meant to be solved scaled";
  const int mode = d->scalemode;
  const int rows0 = d->nrows;
  const std::vector<double> rowscale(d->rowscale, d->rowscale + rows0);
  const std::vector<double> colscale(d->colscale, d->colscale + d->ncols_ext);
  double objective = n.rec->lp_objective;
  int accepted = 0;
  ASSERT_EQ(cut_lazy_constraint_loop(n.env, n.mip, n.p, n.node_lp, n.holder, nullptr, 2, &objective, 0, &accepted),
            0);
  ASSERT_EQ(n.node_lp->solnstat, VRN_STAT_OPTIMAL);
  EXPECT_EQ(accepted, 1);
  ASSERT_GT(d->nrows, rows0) << "the loop adds the lazy rows it needs";
  // The scaling of the first solve is still the one in force.
  EXPECT_TRUE(lp_is_scaled(n.node_lp));
  EXPECT_EQ(d->scalemode, mode);
  ASSERT_NE(d->rowscale, nullptr);
  ASSERT_NE(d->colscale, nullptr);
  for (int i = 0; i < rows0; ++i) EXPECT_EQ(d->rowscale[i], rowscale[static_cast<size_t>(i)]) << "row " << i;
  for (int j = 0; j < d->ncols_ext; ++j) EXPECT_EQ(d->colscale[j], colscale[static_cast<size_t>(j)]) << "column " << j;
  // Each added row reads back as the lazy row it came from, in the model's units.
  for (int i = rows0; i < d->nrows; ++i) {
    double side = 0;
    ASSERT_EQ(lp_get_rhs(n.env, n.node_lp, &side, i, i), 0);
    const bool known = std::any_of(lazy_rows.begin(), lazy_rows.end(),
                                   [side](const LazyRow &r) { return std::fabs(side - r.rhs) <= 1e-9 * r.rhs; });
    EXPECT_TRUE(known) << "row " << i << " reads back with right-hand side " << side;
  }
  // The answer: the optimum with every lazy row, at a point that keeps them all.
  const double *x = n.rec->lp_x;
  // (The search keeps the objective in its minimizing sense: -120 here.)
  EXPECT_NEAR(objective, -120, 1e-6);
  EXPECT_NEAR(x[0] + x[1], 120, 1e-6);
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_LE(rows[i][0] * x[0] + rows[i][1] * x[1] + rows[i][2] * x[2], rhs[i] + 1e-6) << "model row " << i;
  for (const LazyRow &r : lazy_rows) EXPECT_LE(r.a[0] * x[0] + r.a[1] * x[1], r.rhs + 1e-6);
  for (int j = 0; j < 2; ++j) {
    EXPECT_GE(x[j], -1e-9);
    EXPECT_LE(x[j], 100 + 1e-9);
  }
}


// A Benders master's candidate that its subproblems accept still meets the
// cuts of the MIP object's cut set, where the cuts a purge of slack rows took
// from the node LP wait: a candidate that breaks one beyond the feasibility
// tolerance is refused and the cut goes to the target set (without a target
// the check only detects); one that meets them stays accepted; one the
// subproblems refuse gets their cuts alone.  The subproblems are stubbed:
// they accept every point, or refuse it with one cut of their own.
struct StubSubproblems {
  static int accept_or_refuse(Environment *env, vrnlp *, MipObject *, void *, int, int, double, int, int64_t,
                              const double *, CutSet *cuts, int, int *added, int64_t *nonzeros, int *violated,
                              int *flag) {
    *added = 0;
    *violated = 0;
    if (flag) *flag = 0;
    if (nonzeros) *nonzeros = 0;
    if (!refuse) return 0;
    int32_t ind[] = {1};
    double val[] = {1};
    int dup = 0, pos = -1, rej = 0;
    const int st = cut_add_to_cutset(env, cuts, CUT_USER, 1, 1, 'L', 0.5, 1e75, ind, val, &dup, &pos, &rej);
    *added = 1;
    *violated = 1;
    return st;
  }
  static void *copy(Environment *, const vrnlp *, int *status) {
    *status = 0;
    static int token = 0;
    return &token;
  }
  static void release(Environment *, void **set) { *set = nullptr; }
  static inline bool refuse = false;
};

TEST(BendersCandidates, CutsOfTheCutSetRefuseWhatTheSubproblemsAccept) {
  struct Case {
    const char *name;
    double x;          // the candidate's x (its y is 1); the cut set holds x <= 3
    bool target;
    bool subproblems_refuse;
    bool accepted;
    int copied;        // cuts handed to the target
  };
  const Case cases[] = {
      {"breaks the cut", 5, true, false, false, 1},
      {"breaks the cut, no target", 5, false, false, false, 0},
      {"breaks it within the tolerance", 3 + 5e-7, true, false, true, 0},
      {"meets the cut", 2, true, false, true, 0},
      {"refused by the subproblems first", 5, true, true, false, 1},
  };
  const MipBendersServices saved = mip_benders_services;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LazyRowModel model(1, 0);
    ASSERT_NO_FATAL_FAILURE(model.prepare());
    Environment *env = model.env;
    vrnlp *p = model.p;
    MipObject *mip = model.mip;
    cut_clear_cutset(env, cut_lazy_constraint_set(mip));
    ASSERT_NE(mip->cut_set_1, nullptr);
    int32_t ind[] = {0};
    double val[] = {1};
    ASSERT_EQ(cut_add_to_cutset(env, mip->cut_set_1, 21, 1, 1, 'L', 3, 1e75, ind, val, nullptr, nullptr, nullptr), 0);
    mip_benders_services.separate_cuts = &StubSubproblems::accept_or_refuse;
    mip_benders_services.copy_subproblem_set = &StubSubproblems::copy;
    mip_benders_services.free_subproblem_set = &StubSubproblems::release;
    StubSubproblems::refuse = c.subproblems_refuse;
    mip->benders_master = p;
    CutSet *target = nullptr;
    if (c.target) {
      ASSERT_EQ(cut_create_cutset(env, 10, 10, -2, 0, nullptr, &target), 0);
    }
    const double x[] = {c.x, 1};
    LazyCheckReport r{};
    const int st = cut_check_candidate_lazy(env, mip, p, nullptr, nullptr, nullptr, x, target, 0, &r);
    mip->benders_master = nullptr;
    mip_benders_services = saved;
    ASSERT_EQ(st, 0);
    EXPECT_EQ(r.accepted, c.accepted ? 1 : 0);
    if (target) {
      EXPECT_EQ(cut_cutset_live_count(target), c.copied);
      // What the target holds refuses the candidate: the cut set's x <= 3 or
      // the subproblems' y <= 0.5.
      for (int k = 0; k < cut_cutset_live_count(target); ++k) {
        Cut *cut = nullptr;
        ASSERT_EQ(cut_cutset_get(target, k, &cut), 0);
        ASSERT_NE(cut, nullptr);
        WorkCounter scratch{0, 0};
        EXPECT_GT(cut_violation(cut, x, &scratch), 1e-6);
        EXPECT_EQ(cut->type == CUT_USER, c.subproblems_refuse);
      }
      cut_free_cutset(&target);
    }
  }
}

}  // namespace
