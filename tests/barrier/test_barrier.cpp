// The barrier's normal equations: the products with [A | S], the column
// provider of A·Θ·Aᵀ + diag, the factorization and solves at 1, 2 and 4
// threads, and dense columns split off into extra rows of the factor.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "barrier_fixture.h"

namespace {

using bartest::norm_inf;
using bartest::Original;
using bartest::BarSetup;

Environment *env_of(VRNENVptr e) { return reinterpret_cast<Environment *>(e); }

// ---------------------------------------------------------------------------
// Products

std::vector<double> seeded(size_t len, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-2, 2);
  std::vector<double> v(len);
  for (auto &a : v) a = u(g);
  return v;
}

::testing::AssertionResult close(const std::vector<double> &got, const std::vector<double> &want, size_t len) {
  const double scale = 1.0 + norm_inf(want);
  for (size_t i = 0; i < len; ++i)
    if (std::fabs(got[i] - want[i]) > 1e-12 * scale)
      return ::testing::AssertionFailure() << "entry " << i << ": " << got[i] << " vs " << want[i];
  return ::testing::AssertionSuccess();
}

class Products : public ::testing::TestWithParam<std::string> {};

TEST_P(Products, EqualTheTestsOwnAtOneTwoAndFourThreadsOnAndOffTheTeam) {
  for (int threads : {1, 2, 4}) {
    for (bool team : {false, true}) {
      vtest::ReadModel rm(GetParam(), {{VRN_PARAM_BARDISPLAY, 0}});
      ASSERT_TRUE(rm.lp);
      Environment *env = env_of(rm.env);
      Original o;
      o.read(rm.lp, 3);
      BarSetup s(env, rm.lp, threads, o, false);
      ASSERT_EQ(s.status, 0);
      const int32_t m = o.m, n = o.n;
      const auto x = seeded(static_cast<size_t>(n) + m, 11), y = seeded(static_cast<size_t>(m), 12);
      // Marks: every fifth column split (1), every seventh updated (2).
      std::vector<int32_t> marks(static_cast<size_t>(n), 0);
      for (int32_t j = 0; j < n; ++j) marks[j] = j % 5 == 0 ? 1 : (j % 7 == 0 ? 2 : 0);
      std::vector<double> xm = x;
      for (int32_t j = 0; j < n; ++j)
        if (marks[j] == 1) xm[j] = 0.0;
      const auto want_r = o.ax(x), want_t = o.atx(y), want_rm = o.ax(xm);
      std::vector<double> r(static_cast<size_t>(m)), t(static_cast<size_t>(n) + m), rm2(static_cast<size_t>(m)),
          tm(static_cast<size_t>(n) + m, 77.0), r3(static_cast<size_t>(m)), t3(static_cast<size_t>(n) + m);
      auto body = [&](Environment *e) {
        bar_mult_ax(e, s.ws, r.data(), x.data());
        bar_mult_atx(e, s.ws, t.data(), y.data());
        bar_mult_ax_masked(e, s.ws, rm2.data(), x.data(), marks.data());
        bar_mult_atx_masked(e, s.ws, tm.data(), y.data(), marks.data());
        bar_mult_ax_atx(e, s.ws, r3.data(), t3.data(), x.data(), y.data());
        return 0;
      };
      if (team)
        ASSERT_EQ(bartest::on_team(env, threads, body), 0);
      else
        body(env);
      const std::string where = GetParam() + " T=" + std::to_string(threads) + (team ? " team" : " alone");
      EXPECT_TRUE(close(r, want_r, r.size())) << where << " ax";
      EXPECT_TRUE(close(t, want_t, t.size())) << where << " atx";
      EXPECT_TRUE(close(rm2, want_rm, rm2.size())) << where << " ax masked";
      EXPECT_TRUE(close(r3, want_r, r3.size())) << where << " ax_atx r";
      EXPECT_TRUE(close(t3, want_t, t3.size())) << where << " ax_atx t";
      for (int32_t j = 0; j < n; ++j) {
        if (marks[j] == 1)
          ASSERT_EQ(tm[j], 77.0) << where << " a split column's entry is left as it was";
        else
          ASSERT_NEAR(tm[j], want_t[j], 1e-12 * (1.0 + norm_inf(want_t))) << where << " column " << j;
      }
      for (int32_t i = 0; i < m; ++i) ASSERT_EQ(tm[n + i], want_t[n + i]) << where << " logical " << i;
      // The range form over a slice of columns and rows.
      std::vector<double> tr(static_cast<size_t>(n) + m, 5.0);
      bar_mult_atx_range(s.ws->data, n / 3, n / 2, m / 4, m / 2, tr.data(), y.data());
      for (int32_t j = 0; j < n; ++j) {
        if (j >= n / 3 && j < n / 2) {
          ASSERT_NEAR(tr[j], want_t[j], 1e-12 * (1.0 + norm_inf(want_t)));
        } else {
          ASSERT_EQ(tr[j], 5.0);
        }
      }
      for (int32_t i = 0; i < m; ++i) ASSERT_EQ(tr[n + i], i >= m / 4 && i < m / 2 ? want_t[n + i] : 5.0);
    }
  }
}

// adlittle goes parallel at two threads only; fit1d has more than ten columns
// per row (the column-wise activities); scsd8 goes parallel at four threads.
INSTANTIATE_TEST_SUITE_P(Netlib, Products, ::testing::Values("adlittle", "fit1d", "scsd8"));

// The row copy lists each row's columns in ascending order with their values
// and positions in the column form; the all-ones flags follow the values.
TEST(RowCopy, ListsEveryEntryOnceInColumnOrderWithItsPosition) {
  vtest::ReadModel rm("sc50b", {{VRN_PARAM_BARDISPLAY, 0}});
  ASSERT_TRUE(rm.lp);
  Environment *env = env_of(rm.env);
  int st = 0;
  BarrierWorkspace *ws = bar_create_workspace(env, rm.lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(bar_create_row_copy(env, ws), 0);
  bar_fill_row_copy(ws->data, env_counter(env));
  const BarrierProblemData *d = ws->data;
  const BarrierRowCopy *rc = d->row_copy;
  int64_t seen = 0;
  for (int32_t i = 0; i < d->num_rows; ++i) {
    bool ones = true;
    for (int64_t e = rc->row_beg[i]; e < rc->row_beg[i + 1]; ++e) {
      if (e > rc->row_beg[i]) {
        ASSERT_LT(rc->row_col[e - 1], rc->row_col[e]);
      }
      const int32_t j = rc->row_col[e];
      const int64_t q = rc->row_pos[e];
      ASSERT_GE(q, d->matbeg[j]);
      ASSERT_LT(q, d->matend[j]);
      ASSERT_EQ(d->matind[q], i);
      ASSERT_EQ(d->matval[q], rc->row_val[e]);
      ones = ones && rc->row_val[e] == 1.0;
      ++seen;
    }
    ASSERT_EQ(rc->row_is_ones[i], ones ? 1 : 0);
  }
  EXPECT_EQ(seen, d->num_nonzeros);
  EXPECT_EQ(rc->row_beg[d->num_rows], d->num_nonzeros);
  bar_free_workspace(env, &ws);
  EXPECT_EQ(rm.lp->barrier_ws, nullptr);
}

// ---------------------------------------------------------------------------
// Provider and solves on small Netlib models

class Normal : public ::testing::TestWithParam<std::string> {};

TEST_P(Normal, ProviderFormsTheTestsOwnMatrixAndTheFactorSolves) {
  for (int threads : {1, 2, 4}) {
    vtest::ReadModel rm(GetParam(), {{VRN_PARAM_BARDISPLAY, 0}});
    ASSERT_TRUE(rm.lp);
    Environment *env = env_of(rm.env);
    Original o;
    o.read(rm.lp, 7);
    BarSetup s(env, rm.lp, threads, o);
    ASSERT_EQ(s.status, 0) << GetParam();
    ASSERT_EQ(s.ws->dense, nullptr) << "no dense column below 100 rows or in these models";
    const auto x = seeded(static_cast<size_t>(o.m), 21);
    int64_t untouched = 0;
    const auto got = bartest::provider_times(s, x, &untouched);
    const auto want = o.normal_times(x);
    EXPECT_EQ(untouched, 0);
    EXPECT_TRUE(close(got, want, want.size())) << GetParam();
    const double rel = bartest::solve_residual(s, o, threads, 5, nullptr);
    EXPECT_LE(rel, 1e-10) << GetParam() << " T=" << threads;
  }
}

INSTANTIATE_TEST_SUITE_P(Netlib, Normal, ::testing::Values("afiro", "sc50b", "adlittle", "blend", "share2b"));

// The problem's rows are renumbered into factor positions: each column's rows,
// the right-hand sides and the senses follow the ordering.
TEST(Renumbering, MovesEveryRowToItsFactorPosition) {
  vtest::ReadModel rm("adlittle", {{VRN_PARAM_BARDISPLAY, 0}});
  ASSERT_TRUE(rm.lp);
  Environment *env = env_of(rm.env);
  Original o;
  o.read(rm.lp, 1);
  const std::vector<double> rhs(rm.lp->data->rhs, rm.lp->data->rhs + o.m);
  BarSetup s(env, rm.lp, 1, o);
  ASSERT_EQ(s.status, 0);
  const BarrierProblemData *d = s.ws->data;
  for (int32_t p = 0; p < o.m; ++p) {
    EXPECT_EQ(d->rhs[p], rhs[s.vertex(p)]);
    EXPECT_EQ(d->sense[p], o.sense[s.vertex(p)]);
  }
  for (int32_t j = 0; j < o.n; ++j) {
    std::vector<std::pair<int32_t, double>> want;
    for (auto [i, a] : o.col[j]) want.push_back({s.ws->factor->iperm[i], a});
    std::sort(want.begin(), want.end());
    std::vector<std::pair<int32_t, double>> got;
    for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k) got.push_back({d->matind[k], d->matval[k]});
    ASSERT_EQ(got, want) << "column " << j;
  }
}

// ---------------------------------------------------------------------------
// Dense columns

// 120 rows; columns of three entries each and one column through every row.
struct DenseFixture {
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> obj, lb, ub, rhs;
  static constexpr int kRows = 120, kCols = 121, kDense = 57;
  DenseFixture() {
    std::mt19937 g(4);
    std::uniform_real_distribution<double> u(0.5, 2.0);
    rows.assign(kRows, std::vector<double>(kCols, 0.0));
    for (int j = 0, k = 0; j < kCols; ++j) {
      if (j == kDense) {
        for (int i = 0; i < kRows; ++i) rows[i][j] = u(g);
        continue;
      }
      rows[k % kRows][j] = u(g);
      rows[(k + 1) % kRows][j] = -u(g);
      rows[(7 * k + 3) % kRows][j] += u(g);
      ++k;
    }
    for (int i = 0; i < kRows; ++i) sense.push_back("LGE"[i % 3]);
    obj.assign(kCols, 1.0);
    lb.assign(kCols, 0.0);
    ub.assign(kCols, 1e20);
    rhs.assign(kRows, 1.0);
  }
};

struct DenseCase {
  int mode;      // hidden dense mode: 0 and 1 split last, 2 split ordered, 3 updates
  int colnz;     // user threshold (0 automatic)
};

class DenseColumns : public ::testing::TestWithParam<DenseCase> {};

TEST_P(DenseColumns, AreFoundAndTheSplitSolveSolvesTheWholeNormalMatrix) {
  const DenseCase c = GetParam();
  DenseFixture fx;
  for (int threads : {1, 2}) {
    vtest::DenseModel dm(1, fx.obj, fx.lb, fx.ub, fx.rows, fx.sense, fx.rhs, {},
                         {{VRN_PARAM_BARDISPLAY, 1}, {BAR_PARAM_DENSE_MODE, c.mode}, {VRN_PARAM_BARCOLNZ, c.colnz}});
    ASSERT_TRUE(dm.lp);
    Environment *env = env_of(dm.env);
    Original o;
    o.read(dm.lp, 9);
    BarSetup s(env, dm.lp, threads, o);
    ASSERT_EQ(s.status, 0);
    ASSERT_NE(s.ws->dense, nullptr);
    const DenseColumnSet *ds = s.ws->dense;
    EXPECT_NE(dm.out.text.find("\n***NOTE: Found 1 dense columns.\n\n"), std::string::npos) << dm.out.text;
    EXPECT_EQ(ds->num_dense, 1);
    for (int32_t j = 0; j < o.n; ++j)
      ASSERT_EQ(ds->col_mark[j], j == DenseFixture::kDense ? (c.mode == 3 ? 2 : 1) : 0) << j;
    if (c.mode == 3) {
      ASSERT_EQ(ds->num_updated, 1);
      EXPECT_EQ(ds->updated_cols[0], DenseFixture::kDense);
      EXPECT_EQ(s.ws->factor->dim, o.m) << "updated columns add no rows to the factor";
      // The sparse factor with the column's rank-one update solves the whole
      // normal matrix, the dense column included.
      const auto bv = seeded(static_cast<size_t>(o.m), 43);
      std::vector<double> b(static_cast<size_t>(o.m)), v(static_cast<size_t>(o.m));
      for (int32_t p = 0; p < o.m; ++p) b[p] = bv[s.vertex(p)];
      for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(bartest::on_team(env, threads,
                                   [&](Environment *e) {
                                     int rc = bar_factor_normal_matrix(e, s.ws);
                                     return rc ? rc : bar_solve_normal(e, s.ws, v.data(), b.data());
                                   }),
                  0);
        EXPECT_EQ(s.ws->factor->num_updates, 1) << "the updates restart with each factorization";
        std::vector<double> x(static_cast<size_t>(o.m));
        for (int32_t p = 0; p < o.m; ++p) x[s.vertex(p)] = v[p];
        auto r = o.normal_times(x);
        for (int32_t i = 0; i < o.m; ++i) r[i] -= bv[i];
        EXPECT_LE(norm_inf(r), 1e-10 * (o.normal_norm_inf() * norm_inf(x) + norm_inf(bv))) << "T=" << threads;
      }
      continue;
    }
    ASSERT_EQ(ds->num_split, 1);
    EXPECT_EQ(ds->split_cols[0], DenseFixture::kDense);
    ASSERT_EQ(s.ws->factor->dim, o.m + 1);
    // The provider forms the split matrix.
    std::vector<int32_t> marks, split;
    bartest::dense_lists(s.ws, &marks, &split);
    const auto x = seeded(static_cast<size_t>(o.m) + 1, 31);
    int64_t untouched = 0;
    const auto got = bartest::provider_times(s, x, &untouched);
    EXPECT_EQ(untouched, 0);
    EXPECT_TRUE(close(got, bartest::split_times(o, marks, split, x), got.size()));
    // With a zero right-hand side on the extra row the rows' part of the
    // solution solves the whole normal matrix, dense column included.
    auto b = seeded(static_cast<size_t>(o.m) + 1, 41);
    b[o.m] = 0.0;
    std::vector<double> sol;
    EXPECT_LE(bartest::solve_residual(s, o, threads, 0, &sol, &b), 1e-10) << "mode " << c.mode;
    std::vector<double> rows_part(sol.begin(), sol.begin() + o.m);
    auto r = o.normal_times(rows_part);
    for (int32_t i = 0; i < o.m; ++i) r[i] -= b[i];
    EXPECT_LE(norm_inf(r), 1e-9 * (o.normal_norm_inf() * norm_inf(rows_part) + norm_inf(b)))
        << "mode " << c.mode << " T=" << threads;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, DenseColumns,
                         ::testing::Values(DenseCase{0, 0}, DenseCase{1, 0}, DenseCase{2, 0}, DenseCase{3, 0},
                                           DenseCase{1, 100}, DenseCase{2, 120}));

// The user's threshold marks the columns with exactly that many entries, and
// the "Looking for" line names it after "more than".
TEST(DenseColumnsThreshold, MarksColumnsWithAtLeastTheGivenCount) {
  DenseFixture fx;
  vtest::DenseModel dm(1, fx.obj, fx.lb, fx.ub, fx.rows, fx.sense, fx.rhs, {},
                       {{VRN_PARAM_BARDISPLAY, 2}, {VRN_PARAM_BARCOLNZ, 3}});
  ASSERT_TRUE(dm.lp);
  Environment *env = env_of(dm.env);
  int st = 0;
  BarrierWorkspace *ws = bar_create_workspace(env, dm.lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(bar_create_row_copy(env, ws), 0);
  bar_fill_row_copy(ws->data, env_counter(env));
  ASSERT_EQ(bar_find_dense_columns(env, ws), 0);
  EXPECT_NE(dm.out.text.find("Looking for dense columns with more than 3 nonzeros.\n"), std::string::npos);
  ASSERT_NE(ws->dense, nullptr);
  int32_t want = 0;
  for (int32_t j = 0; j < ws->data->num_cols; ++j) {
    const bool dense = ws->data->matcnt[j] >= 3;
    want += dense;
    ASSERT_EQ(ws->dense->col_mark[j] != 0, dense) << j;
  }
  EXPECT_EQ(ws->dense->num_split, want);
  bar_free_workspace(env, &ws);
}

// Fewer than 100 rows under the automatic threshold: no dense column, no line.
TEST(DenseColumnsThreshold, NoneBelowAHundredRows) {
  vtest::ReadModel rm("afiro", {{VRN_PARAM_BARDISPLAY, 2}});
  ASSERT_TRUE(rm.lp);
  rm.capture_results();
  Environment *env = env_of(rm.env);
  int st = 0;
  BarrierWorkspace *ws = bar_create_workspace(env, rm.lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(bar_create_row_copy(env, ws), 0);
  bar_fill_row_copy(ws->data, env_counter(env));
  ASSERT_EQ(bar_find_dense_columns(env, ws), 0);
  EXPECT_EQ(ws->dense, nullptr);
  EXPECT_EQ(rm.out.text.find("dense"), std::string::npos);
  bar_free_workspace(env, &ws);
}

// The base threshold and the chooser on hand-made histograms.
TEST(DenseChooser, BaseThresholdAndGainRule) {
  WorkCounter c{0, 0};
  // 200 rows, 400 columns of length 3: K/5 = 0 < Z/m = 6 -> K + 1.
  std::vector<int64_t> h(201, 0);
  h[3] = 400;
  EXPECT_EQ(bar_dense_base_threshold(200, h.data(), &c), 4);
  // One column of length 150 among them: K/5 = 30 >= Z/m = 6 (1350/200) -> 5·Z/m = 33.
  h[150] = 1;
  EXPECT_EQ(bar_dense_base_threshold(200, h.data(), &c), 5 * 1350 / 200);
  // The long column creates most of the fill: taking it dense is chosen.
  std::vector<double> e(201, 0.0);
  e[0] = 600;
  e[150] = 150.0 * 149 / 2;
  int64_t k = 0;
  double cost = 0;
  bar_dense_choose_threshold(200, h.data(), e.data(), &k, &cost, 1, &c);
  EXPECT_EQ(k, 3) << "the columns longer than 3 become dense";
  EXPECT_DOUBLE_EQ(cost, 1000 + 600 + 0.025 * 200 * 1);
  // Without the long column's fill nothing beats keeping all columns.
  e[150] = 0;
  bar_dense_choose_threshold(200, h.data(), e.data(), &k, &cost, 1, &c);
  EXPECT_EQ(k, 150);
}

}  // namespace

namespace {

// An empty row whose logical has weight 0 makes M singular there: the pivot is
// zeroed, and the solve gives 0 at it when the right-hand side is 0 there, a
// huge entry (the inconsistency showing) when not; the flagged solve reports
// the second case with flag 2 and leaves a flag of 0 alone.
TEST(ZeroPivot, RuleFollowsTheRightHandSide) {
  const std::vector<std::vector<double>> rows = {{1, 2, 0}, {0, 0, 0}, {0, 1, 3}};
  vtest::DenseModel dm(1, {1, 1, 1}, {0, 0, 0}, {1e20, 1e20, 1e20}, rows, "LEG", {1, 0, 1}, {},
                       {{VRN_PARAM_BARDISPLAY, 0}});
  ASSERT_TRUE(dm.lp);
  Environment *env = env_of(dm.env);
  Original o;
  o.read(dm.lp, 2);
  o.theta[o.n + 1] = 0.0;
  BarSetup s(env, dm.lp, 1, o);
  ASSERT_EQ(s.status, 0);
  ASSERT_EQ(bar_factor_normal_matrix(env, s.ws), 0);
  int32_t zp = -1;
  for (int32_t p = 0; p < 3; ++p)
    if (s.vertex(p) == 1) zp = p;
  ASSERT_GE(zp, 0);
  EXPECT_EQ(s.ws->factor->pivots[zp], 0.0);
  EXPECT_EQ(s.ws->factor->num_zero_pivots, 1);
  // Consistent: zero at the empty row; the other rows solve their 2x2 block.
  std::vector<double> b(3, 0.0), v(3, 0.0);
  for (int32_t p = 0; p < 3; ++p) b[p] = s.vertex(p) == 1 ? 0.0 : 1.0 + p;
  int flag = 1;
  ASSERT_EQ(bar_solve_normal_flagged(env, s.ws, v.data(), b.data(), &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(v[zp], 0.0);
  std::vector<double> x(3), bv(3);
  for (int32_t p = 0; p < 3; ++p) {
    x[s.vertex(p)] = v[p];
    bv[s.vertex(p)] = b[p];
  }
  auto r = o.normal_times(x);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], bv[i], 1e-12 * (1 + norm_inf(bv))) << i;
  // Inconsistent: the entry is divided by a tiny number, and the flag says so.
  b[zp] = 0.5;
  flag = 1;
  ASSERT_EQ(bar_solve_normal_flagged(env, s.ws, v.data(), b.data(), &flag), 0);
  EXPECT_EQ(flag, 2);
  EXPECT_GE(std::fabs(v[zp]), 0.5 / 1e-8 * 0.999);
  flag = 0;
  ASSERT_EQ(bar_solve_normal_flagged(env, s.ws, v.data(), b.data(), &flag), 0);
  EXPECT_EQ(flag, 0);
}

}  // namespace

namespace {

// The work charged by the set-up, the products, the factorization and the
// solve repeats from run to run at each thread count.
TEST(Determinism, SameWorkOnRepeatedRuns) {
  for (int threads : {1, 2, 4}) {
    uint64_t work[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
      vtest::ReadModel rm("scsd8", {{VRN_PARAM_BARDISPLAY, 0}});
      ASSERT_TRUE(rm.lp);
      Environment *env = env_of(rm.env);
      Original o;
      o.read(rm.lp, 3);
      const uint64_t before = env_counter(env)->count;
      BarSetup s(env, rm.lp, threads, o);
      ASSERT_EQ(s.status, 0);
      const auto x = seeded(static_cast<size_t>(o.n) + o.m, 1), y = seeded(static_cast<size_t>(o.m), 2);
      std::vector<double> r(static_cast<size_t>(o.m)), t(static_cast<size_t>(o.n) + o.m);
      std::vector<double> b = y, v(static_cast<size_t>(o.m));
      ASSERT_EQ(bartest::on_team(env, threads,
                                 [&](Environment *e) {
                                   bar_mult_ax_atx(e, s.ws, r.data(), t.data(), x.data(), y.data());
                                   bar_mult_ax(e, s.ws, r.data(), x.data());
                                   int st = bar_factor_normal_matrix(e, s.ws);
                                   return st ? st : bar_solve_normal(e, s.ws, v.data(), b.data());
                                 }),
                0);
      work[run] = env_counter(env)->count - before;
    }
    EXPECT_EQ(work[0], work[1]) << "T=" << threads;
    EXPECT_GT(work[0], 0u);
  }
}

}  // namespace
