// The nonbasic row copy's pivot rows and the row-wise steepest-edge norms.
//
// With an extended-precision factor the copy carries an accumulator and every
// pivot row equals the products summed in long double in the copy's own
// entry order and rounded once, the accumulator being all zero after each
// row; with a double factor there is none and the row equals the double sums.
// The split pivot row of a wide (blocked) copy lists the structural columns
// first and reports how many they are, with the same values as the plain
// pivot row.  A fill places each row's columns in increasing column order
// after the room of the rows before it and charges its walk.  The row-wise
// initial norms of a non-slack basis equal
// 1 + ||B^-1 a_j||^2 formed column by column with dense solves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "lu/lu.h"
#include "pivot_problems.h"
#include "problem/model/problem_record.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/envlimits.h"
#include "runtime/workvec.h"
#include "simplex/shared/basis_setup.h"
#include "simplex/primal/state.h"
#include "simplex/primal/pricing.h"
#include "simplex/shared/row_copy.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr int kExtendedFactor = 1093;  // hidden parameter: extended factor values

// The pivot row over the copy for rho, formed here entry by entry in the
// copy's row order (the sum the routine forms), in T.
template <class T>
std::map<int, double> reference_row(const NonbasicRowCopy *c, const int32_t *st, const std::vector<int> &rows,
                                    const std::vector<double> &rho) {
  std::map<int, T> acc;
  for (size_t t = 0; t < rows.size(); ++t)
    for (int64_t p = c->row_begin[rows[t]]; p < c->row_end[rows[t]]; ++p)
      acc[c->entry_column[p]] -= static_cast<T>(rho[t]) * static_cast<T>(c->entry_value[p]);
  std::map<int, double> out;
  for (auto [j, a] : acc) {
    if (c->block_count > 0 && st[j] == 1) continue;
    double x = static_cast<double>(a);
    if (c->block_count > 0 && st[j] == 2) x = -x;
    out[j] = x;
  }
  return out;
}

// The values of a pivot row by column, placeholders (1e-75) dropped.
std::map<int, double> row_values(const WorkVector &w) {
  std::map<int, double> out;
  for (int t = 0; t < w.listed; ++t)
    if (w.values[w.positions[t]] != 1e-75) out[w.positions[t]] = w.values[w.positions[t]];
  return out;
}

// Packs (rows, values) into a PackedVector over its own storage.
struct Rho {
  std::vector<int> idx;
  std::vector<double> val;
  PackedVector pv{};
  Rho(std::vector<int> rows, std::vector<double> values) : idx(std::move(rows)), val(std::move(values)) {
    pv.count = static_cast<int>(idx.size());
    pv.indices = idx.data();
    pv.values = val.data();
  }
};

// A WorkVector over n entries on vectors of its own.
struct OwnedWork {
  std::vector<int> pos;
  std::vector<double> val;
  WorkVector w{};
  explicit OwnedWork(int n) : pos(n), val(n, 0.0) {
    w.dimension = n;
    w.listed = 0;
    w.positions = pos.data();
    w.values = val.data();
  }
};

// Cancelling products: 1 + 1e-17 - 1 vanishes in double but not in long
// double, so the two precisions give different rows on this problem.
void load_cancelling(vtest::UnscaledProblem &P) {
  // Rows 0..2, columns 0..3; rho = (1, 1, -1) on column 0 sums
  // 1 + 1e-17 - 1 in that order.
  const int n = 4, m = 3;
  std::vector<int> beg{0, 3, 5, 7}, cnt{3, 2, 2, 2};
  std::vector<int> ind{0, 1, 2, 0, 1, 1, 2, 0, 2};
  std::vector<double> val{1.0, 1e-17, 1.0, 2.0, 3.0, 0.5, 0.25, 1.5, -1.0};
  std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 10.0), rhs(m, 5.0);
  ASSERT_EQ(VRNcopylp(P.api_env, P.api_lp, n, m, VRN_MIN, obj.data(), rhs.data(), "LLL", beg.data(), cnt.data(),
                      ind.data(), val.data(), lb.data(), ub.data(), nullptr),
            0);
  P.set_up_pivoting();
}

TEST(RowCopy, ExtendedFactorSumsPivotRowsInExtendedPrecision) {
  for (int extended : {0, 1}) {
    SCOPED_TRACE(extended ? "extended factor" : "double factor");
    vtest::UnscaledProblem P("cancel", {{kExtendedFactor, extended}});
    load_cancelling(P);
    vrnlp *lp = P.lp;
    ASSERT_NE(lp->factor, nullptr);
    ASSERT_EQ(lp->factor->extended, extended);
    spx_invalidate_row_copy(lp);
    ASSERT_EQ(spx_build_row_copy(P.env, lp), 0);
    const NonbasicRowCopy *c = lp->row_copy;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->accumulator != nullptr, extended == 1);
    const int N = lp->data->nlogical_end;
    const int32_t *st = lp->solinfo->cstat;
    OwnedWork out(N);
    // Two rows in succession: the second starts from a clear accumulator.
    const std::vector<std::pair<std::vector<int>, std::vector<double>>> cases = {
        {{0, 1, 2}, {1.0, 1.0, -1.0}}, {{2, 0}, {3.0, -0.5}}, {{0, 1, 2}, {1.0, 1.0, -1.0}}};
    for (const auto &[rows, values] : cases) {
      Rho rho(rows, values);
      spx_compute_pivot_row(&out.w, &rho.pv, c, st, nullptr, clk_get_discard_counter());
      std::map<int, double> want = extended ? reference_row<long double>(c, st, rows, values)
                                            : reference_row<double>(c, st, rows, values);
      std::map<int, double> got = row_values(out.w);
      for (auto it = want.begin(); it != want.end();)
        it = it->second == 0 ? want.erase(it) : std::next(it);
      EXPECT_EQ(got, want);
      if (c->accumulator) {
        for (int j = 0; j < c->accumulator_length; ++j) ASSERT_EQ(c->accumulator[j], 0.0L) << j;
      }
    }
    // Column 0 under rho = (1, 1, -1): -(1 + 1e-17 - 1).
    Rho rho({0, 1, 2}, {1.0, 1.0, -1.0});
    spx_compute_pivot_row(&out.w, &rho.pv, c, st, nullptr, clk_get_discard_counter());
    std::map<int, double> got = row_values(out.w);
    if (extended) {
      ASSERT_TRUE(got.count(0));
      EXPECT_NEAR(got[0], -1e-17, 1e-19);  // within half a unit of 1 in extended precision
    } else {
      EXPECT_FALSE(got.count(0)) << got[0];
    }
  }
}

TEST(RowCopy, SwitchingTheFactorToExtendedGivesTheCopyAnAccumulator) {
  vtest::UnscaledProblem P("cancel");
  load_cancelling(P);
  vrnlp *lp = P.lp;
  ASSERT_EQ(spx_build_row_copy(P.env, lp), 0);
  EXPECT_EQ(lp->row_copy->accumulator, nullptr);
  ASSERT_EQ(lu_alloc_factor_extended(P.env, lp), 0);
  ASSERT_EQ(spx_alloc_row_copy_accumulator(P.env, lp), 0);
  ASSERT_NE(lp->row_copy->accumulator, nullptr);
  EXPECT_EQ(lp->row_copy->accumulator_length, lp->data->nlogical_end);
  // A valid copy built again keeps its contents and follows the factor back.
  ASSERT_EQ(lu_alloc_factor_double(P.env, lp), 0);
  ASSERT_EQ(spx_build_row_copy(P.env, lp), 0);
  EXPECT_EQ(lp->row_copy->accumulator, nullptr);
}

TEST(RowCopy, SplitPivotRowOfTheIncrementalLayoutCountsEveryRowWalked) {
  vtest::UnscaledProblem P("cancel");
  load_cancelling(P);
  vrnlp *lp = P.lp;
  ASSERT_EQ(spx_build_row_copy(P.env, lp), 0);
  const NonbasicRowCopy *c = lp->row_copy;
  ASSERT_EQ(c->block_count, 0);
  const int N = lp->data->nlogical_end, n = lp->data->ncols_ext;
  const int32_t *st = lp->solinfo->cstat;
  OwnedWork plain(N), split(N);
  for (const std::vector<int> &rows : {std::vector<int>{1}, std::vector<int>{0, 2}, std::vector<int>{2, 1, 0}}) {
    std::vector<double> values(rows.size(), 0.75);
    Rho rho(rows, values);
    spx_compute_pivot_row(&plain.w, &rho.pv, c, st, nullptr, clk_get_discard_counter());
    int structural = -7;
    int64_t entries = 5;  // added to
    spx_compute_pivot_row_split(n, &split.w, &rho.pv, c, st, &structural, &entries, clk_get_discard_counter());
    int64_t sum = 0;
    for (int i : rows) sum += c->row_end[i] - c->row_begin[i];
    EXPECT_EQ(entries, 5 + sum);
    EXPECT_EQ(structural, -1);  // the incremental layout scatters sparsely
    EXPECT_EQ(row_values(split.w), row_values(plain.w));
  }
}

// Rows that hold every structural column: on the slack basis each row of the
// copy lists all n columns, so rho's rows reach far more than an eighth of
// the columns.  The incremental layout still scatters sparsely: over a result
// of exactly N entries and over a wider one, the pivot row equals the
// products summed in the copy's order, lists each column once in the order
// of its first touch (the first row of rho), keeps a column whose products
// cancel exactly as 1e-75, and leaves every other value zero.
TEST(RowCopy, PivotRowOfTheIncrementalLayoutListsEachColumnOnceInTouchOrder) {
  vtest::UnscaledProblem P("full");
  const int n = 6, m = 3;
  std::vector<int> beg(n), cnt(n, m), ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    beg[j] = static_cast<int>(ind.size());
    for (int i = 0; i < m; ++i) {
      ind.push_back(i);
      // Column 2 is (1, 1, 1): rho (1, -1, ...) cancels it exactly.
      val.push_back(j == 2 ? 1.0 : 0.5 + 0.25 * static_cast<double>((i * 5 + j * 3) % 7));
    }
  }
  std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 3.0), rhs(m, 4.0);
  ASSERT_EQ(VRNcopylp(P.api_env, P.api_lp, n, m, VRN_MIN, obj.data(), rhs.data(), "LLL", beg.data(), cnt.data(),
                      ind.data(), val.data(), lb.data(), ub.data(), nullptr),
            0);
  P.set_up_pivoting();
  vrnlp *lp = P.lp;
  ASSERT_EQ(spx_build_row_copy(P.env, lp), 0);
  const NonbasicRowCopy *c = lp->row_copy;
  ASSERT_EQ(c->block_count, 0);
  const int N = lp->data->nlogical_end;
  const int32_t *st = lp->solinfo->cstat;
  for (int i = 0; i < m; ++i) ASSERT_EQ(c->row_end[i] - c->row_begin[i], n) << "row " << i;
  struct Case {
    std::vector<int> rows;
    std::vector<double> rho;
    bool cancels;  // column 2's products sum to exactly zero
  };
  const Case cases[] = {
      {{0, 1}, {1.0, -1.0}, true},
      {{2, 0, 1}, {0.5, 1.5, -2.0}, true},
      {{1, 2, 0}, {0.75, -0.25, 1.25}, false},
      {{0, 2}, {1e-3, 3.0}, false},
  };
  for (const int dim : {N, 8 * n * m + 8}) {
    OwnedWork out(dim);
    for (const Case &k : cases) {
      SCOPED_TRACE(::testing::Message() << "dimension " << dim << " rows " << k.rows.size() << " first "
                                        << k.rows[0]);
      Rho rho(k.rows, k.rho);
      int64_t entries = 0;
      spx_compute_pivot_row(&out.w, &rho.pv, c, st, &entries, clk_get_discard_counter());
      EXPECT_EQ(entries, static_cast<int64_t>(n) * static_cast<int64_t>(k.rows.size()));
      std::map<int, double> ref = reference_row<double>(c, st, k.rows, k.rho);
      for (auto &[j, a] : ref) a = a == 0 ? 1e-75 : a;
      std::vector<int> order;
      for (int64_t p = c->row_begin[k.rows[0]]; p < c->row_end[k.rows[0]]; ++p) order.push_back(c->entry_column[p]);
      EXPECT_EQ(std::vector<int>(out.w.positions, out.w.positions + out.w.listed), order);
      std::map<int, double> got;
      for (int t = 0; t < out.w.listed; ++t) got[out.w.positions[t]] = out.w.values[out.w.positions[t]];
      EXPECT_EQ(got, ref);
      EXPECT_EQ(got[2] == 1e-75, k.cancels);
      for (int j = 0; j < dim; ++j) {
        if (!ref.count(j)) {
          EXPECT_EQ(out.w.values[j], 0.0) << "column " << j;
        }
      }
    }
  }
}

// The fill of a copy against the copy formed here from the matrix: each row
// begins after the room of the rows before it (every column counted that is
// not left out, basic ones included, and one slot per slack), and holds, in
// increasing column order, the placed columns with their stored coefficients
// (negated at the upper bound in the incremental layout), then the nonbasic
// slacks; the charge is the count pass, the placing pass and the slacks as the
// walk gives them.  Cases: the incremental layout with a column at its upper
// bound, a basic structural column, a fixed-marked column (left out, or
// counted only when the given bounds do not fix it) and a nonbasic slack; the
// full layout, which places every structural column as stored.
TEST(RowCopy, FillHoldsEachRowInColumnOrderAndChargesItsWalk) {
  vtest::UnscaledProblem P("fill");
  const int n = 7, m = 4;
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    beg.push_back(static_cast<int>(ind.size()));
    for (int i = 0; i < m; ++i)
      if ((i * 3 + j * 5) % 4 != 1) {
        ind.push_back(i);
        val.push_back(0.5 + 0.25 * static_cast<double>((i * 7 + j * 3) % 9) - (j % 3 == 2 ? 2.125 : 0.0));
      }
    cnt.push_back(static_cast<int>(ind.size()) - beg.back());
  }
  std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 2.0), rhs(m, 3.0);
  ASSERT_EQ(VRNcopylp(P.api_env, P.api_lp, n, m, VRN_MIN, obj.data(), rhs.data(), "LGEL", beg.data(), cnt.data(),
                      ind.data(), val.data(), lb.data(), ub.data(), nullptr),
            0);
  P.set_up_pivoting();
  vrnlp *lp = P.lp;
  const ProblemData *d = lp->data;
  ASSERT_EQ(d->ncols_ext, n);
  const int N = d->nlogical_end;
  ASSERT_EQ(N, n + 3);  // slacks of the 'L', 'G' and 'L' rows
  for (int j = 0; j < n; ++j) ASSERT_EQ(d->matcnt[j], cnt[j]) << "column " << j;
  int32_t *st = lp->solinfo->cstat;
  ASSERT_NE(lp->basis_header, nullptr);
  ASSERT_NE(lp->basis_header->colmark, nullptr);
  int32_t *mark = lp->basis_header->colmark;
  st[1] = 2;
  st[3] = 1;
  st[N - 1] = 0;
  mark[5] = 2;
  std::vector<double> lower(n, 0.0), upper(n, 2.0);
  struct Case {
    const char *name;
    int mode;
    bool bounds;     // bound arrays handed over
    double upper5;   // their upper bound of the marked column 5
  };
  const Case cases[] = {
      {"incremental", 0, false, 2.0},
      {"incremental, bounds fix the marked column", 0, true, 0.0},
      {"incremental, bounds leave the marked column free", 0, true, 2.0},
      {"full", 2, false, 2.0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    upper[5] = k.upper5;
    const bool slacks = k.mode != 2;
    std::vector<int64_t> room(m, 0);
    std::vector<std::vector<std::pair<int, double>>> rows(m);
    uint64_t charge = 2 * static_cast<uint64_t>(m) + 3 * static_cast<uint64_t>(N - n);
    for (int j = 0; j < n; ++j) {
      const bool marked = k.mode != 2 && mark[j] == 2;
      const bool counted = !marked || (k.bounds && lower[j] < upper[j]);
      const bool placed = !marked && !(k.mode == 0 && st[j] == 1);
      if (counted) charge += 2 + 3 * static_cast<uint64_t>(cnt[j]);
      if (placed) charge += 3 * static_cast<uint64_t>(cnt[j]);
      for (int q = beg[j]; q < beg[j] + cnt[j]; ++q) {
        if (counted) room[ind[q]] += 1;
        if (placed) rows[ind[q]].push_back({j, k.mode == 0 && st[j] == 2 ? -val[q] : val[q]});
      }
    }
    if (slacks)
      for (int j = n; j < N; ++j) {
        const int i = d->slackrow[j - n];
        room[i] += 1;
        if (!(k.mode == 0 && st[j] == 1)) rows[i].push_back({j, d->slackcoef[j - n]});
      }
    int64_t total = 0;
    for (int i = 0; i < m; ++i) total += room[i];
    int status = -1;
    NonbasicRowCopy *c = spx_create_row_copy(P.env, m, total, &status);
    ASSERT_EQ(status, 0);
    WorkCounter *wc = env_counter(P.env);
    const uint64_t before = wc->count;
    ASSERT_EQ(spx_fill_row_copy(P.env, c, lp, k.bounds ? lower.data() : nullptr, k.bounds ? upper.data() : nullptr,
                                k.mode),
              0);
    EXPECT_EQ(wc->count - before, charge << (wc->shift & 63));
    EXPECT_EQ(c->valid, 1);
    int64_t at = 0;
    for (int i = 0; i < m; ++i) {
      EXPECT_EQ(c->row_begin[i], at) << "row " << i;
      std::vector<std::pair<int, double>> got;
      for (int64_t p = c->row_begin[i]; p < c->row_end[i]; ++p) got.push_back({c->entry_column[p], c->entry_value[p]});
      EXPECT_EQ(got, rows[i]) << "row " << i;
      at += room[i];
    }
    spx_destroy_row_copy(P.env, &c);
  }
}

// A row of B^-1 over many rows of the copy, in scrambled order: the loads a
// long row starts ahead on a wide result (more than 65536 columns) leave the
// row as the plain walk gives it, the same values (1e-75 for an exact
// cancellation) listed in first-touch order.
TEST(RowCopy, PivotRowOverManyRowsIsTheSameOnAWideResult) {
  vtest::UnscaledProblem P("full");
  const int n = 96, m = 48;
  std::vector<int> beg(n), cnt(n, 3), ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    beg[j] = static_cast<int>(ind.size());
    int r0 = j % m, r1 = (j * 7 + 5) % m, r2 = (j * 13 + 11) % m;
    if (r1 == r0) r1 = (r0 + 1) % m;
    while (r2 == r0 || r2 == r1) r2 = (r2 + 1) % m;
    std::vector<int> rows{r0, r1, r2};
    std::sort(rows.begin(), rows.end());
    for (int r : rows) {
      ind.push_back(r);
      val.push_back(0.25 * static_cast<double>(1 + (r * 3 + j) % 9) * ((r + j) % 2 ? -1.0 : 1.0));
    }
  }
  std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 2.0), rhs(m, 6.0);
  std::string sense(m, 'L');
  ASSERT_EQ(VRNcopylp(P.api_env, P.api_lp, n, m, VRN_MIN, obj.data(), rhs.data(), sense.c_str(), beg.data(),
                      cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr),
            0);
  P.set_up_pivoting();
  vrnlp *lp = P.lp;
  ASSERT_EQ(spx_build_row_copy(P.env, lp), 0);
  const NonbasicRowCopy *c = lp->row_copy;
  ASSERT_EQ(c->block_count, 0);
  const int N = lp->data->nlogical_end;
  const int32_t *st = lp->solinfo->cstat;
  for (const int k : {2, 30, m}) {
    std::vector<int> rows;
    std::vector<double> rho;
    for (int t = 0; t < k; ++t) {
      rows.push_back((t * 29 + 7) % m);
      rho.push_back((0.5 + 0.25 * static_cast<double>(t % 5)) * (t % 3 ? 1.0 : -1.0));
    }
    std::map<int, double> ref = reference_row<double>(c, st, rows, rho);
    for (auto &[j, a] : ref) a = a == 0 ? 1e-75 : a;
    std::vector<int> order, seen(N, 0);
    for (int r : rows)
      for (int64_t p = c->row_begin[r]; p < c->row_end[r]; ++p)
        if (!seen[c->entry_column[p]]) {
          seen[c->entry_column[p]] = 1;
          order.push_back(c->entry_column[p]);
        }
    for (const int dim : {N, 65536 + N}) {
      SCOPED_TRACE(::testing::Message() << "rows " << k << " dimension " << dim);
      OwnedWork out(dim);
      Rho r(rows, rho);
      int64_t entries = 0;
      spx_compute_pivot_row(&out.w, &r.pv, c, st, &entries, clk_get_discard_counter());
      int64_t walked = 0;
      for (int i : rows) walked += c->row_end[i] - c->row_begin[i];
      EXPECT_EQ(entries, walked);
      EXPECT_EQ(std::vector<int>(out.w.positions, out.w.positions + out.w.listed), order);
      std::map<int, double> got;
      for (int t = 0; t < out.w.listed; ++t) got[out.w.positions[t]] = out.w.values[out.w.positions[t]];
      EXPECT_EQ(got, ref);
      for (int j = 0; j < dim; ++j) {
        if (!ref.count(j)) {
          EXPECT_EQ(out.w.values[j], 0.0) << "column " << j;
        }
      }
    }
  }
}

// A wide LP (30000 columns of two entries over 100 rows) whose copy takes the
// blocked layout.
void load_wide(vtest::UnscaledProblem &P) {
  const int n = 30000, m = 100;
  std::vector<int> beg(n), cnt(n, 2), ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    beg[j] = static_cast<int>(ind.size());
    int a = j % m, b = (j * 7 + 3) % m;
    if (b == a) b = (a + 1) % m;
    ind.push_back(std::min(a, b));
    ind.push_back(std::max(a, b));
    val.push_back(1.5 + (j % 13) * 0.25);
    val.push_back(-0.75 - (j % 7) * 0.5);
  }
  std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 4.0), rhs(m, 50.0);
  std::string sense(m, 'L');
  ASSERT_EQ(VRNcopylp(P.api_env, P.api_lp, n, m, VRN_MIN, obj.data(), rhs.data(), sense.c_str(), beg.data(),
                      cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr),
            0);
  P.set_up_pivoting();
}

TEST(RowCopy, SplitPivotRowListsTheStructuralColumnsFirst) {
  vtest::UnscaledProblem P("wide");
  load_wide(P);
  vrnlp *lp = P.lp;
  spx_invalidate_row_copy(lp);
  ASSERT_EQ(spx_build_row_copy(P.env, lp), 0);
  const NonbasicRowCopy *c = lp->row_copy;
  ASSERT_GT(c->block_count, 0) << "the wide LP takes the blocked layout";
  const int N = lp->data->nlogical_end, n = lp->data->ncols_ext;
  int32_t *st = lp->solinfo->cstat;
  // A few slacks nonbasic (at their lower bound), some columns at their upper.
  for (int j = n; j < N; j += 9) st[j] = 0;
  for (int j = 0; j < n; j += 5) st[j] = 2;
  OwnedWork plain(N), split(N);
  struct Case {
    std::vector<int> rows;
    bool dense;  // the rows hold more than an eighth of the columns
  };
  std::vector<int> many;
  for (int i = 0; i < 40; ++i) many.push_back(i * 2);
  for (const Case &k : {Case{many, true}, Case{{3, 17}, false}}) {
    std::vector<double> values;
    for (size_t t = 0; t < k.rows.size(); ++t) values.push_back(0.5 + 0.125 * static_cast<double>(t % 5));
    Rho rho(k.rows, values);
    spx_compute_pivot_row(&plain.w, &rho.pv, c, st, nullptr, clk_get_discard_counter());
    int structural = -7;
    int64_t entries = 0;
    spx_compute_pivot_row_split(n, &split.w, &rho.pv, c, st, &structural, &entries, clk_get_discard_counter());
    EXPECT_EQ(row_values(split.w), row_values(plain.w));
    EXPECT_EQ(row_values(split.w), reference_row<double>(c, st, k.rows, values));
    int64_t sum = 0;
    for (int i : k.rows) sum += c->row_end[i] - c->row_begin[i];
    EXPECT_EQ(entries, sum);
    if (!k.dense) {
      EXPECT_EQ(structural, -1);
      continue;
    }
    ASSERT_GE(structural, 0);
    ASSERT_LE(structural, split.w.listed);
    for (int t = 0; t < split.w.listed; ++t) {
      const int j = split.w.positions[t];
      EXPECT_EQ(j < n, t < structural) << t;
      if (t > 0) {
        EXPECT_LT(split.w.positions[t - 1], j);
      }
      EXPECT_NE(st[j], 1);
    }
    EXPECT_GT(split.w.listed, structural) << "the nonbasic slacks follow";
  }
}

TEST(SteepestEdgeNorms, RowwiseNormsEqualTheColumnwiseOnes) {
  // adlittle: 56 rows, 97 columns and 56 slacks, N > 2m; its optimal basis
  // holds structural columns.
  vtest::ReadModel R("adlittle", {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_SIMDISPLAY, 1}, {VRN_PARAM_PPRIIND, 2}});
  ASSERT_EQ(VRNdualopt(R.env, R.lp), 0);
  ASSERT_EQ(VRNgetstat(R.env, R.lp), VRN_STAT_OPTIMAL);
  Environment *env = reinterpret_cast<Environment *>(R.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(R.lp);
  ASSERT_EQ(spx_setup_pivot_basis(env, lp, 1, 0), 0);
  ASSERT_NE(lp->primal_state, nullptr);
  lp->primal_state->pricing_rule = 2;
  ASSERT_EQ(spx_init_steepest_edge(env, lp), 0);
  const ProblemData *d = lp->data;
  const int N = d->nlogical_end, n = d->ncols_ext, m = d->nrows;
  ASSERT_GT(N, 2 * m);
  const int32_t *st = lp->solinfo->cstat;
  const int32_t *mk = lp->basis_header->colmark;
  int structural_basic = 0;
  for (int i = 0; i < m; ++i) structural_basic += lp->solinfo->head[i] < n;
  ASSERT_GT(structural_basic, 0);
  // Reference: one dense forward solve per nonbasic column.
  std::vector<double> want(N, 1.0), a(m), x(m);
  for (int j = 0; j < N; ++j) {
    if (st[j] == 1 || mk[j] == 2) continue;
    std::fill(a.begin(), a.end(), 0.0);
    if (j < n)
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) a[d->matind[q]] = d->matval[q];
    else
      a[d->slackrow[j - n]] = d->slackcoef[j - n];
    lu_ftran_dense_of_variant(lp->factor, x.data(), a.data(), clk_get_discard_counter());
    double s = 1.0;
    for (double v : x) s += v * v;
    want[j] = std::min(s, 1e8);
  }
  std::vector<double> norms(N, -1.0);
  ASSERT_EQ(spx_init_primal_norms_rowwise(env, lp, norms.data(), nullptr), 0);
  for (int j = 0; j < N; ++j) EXPECT_NEAR(norms[j], want[j], 1e-12 * want[j]) << "column " << j;
  // The initial norms take the row-wise way here and say so.
  R.capture_results();
  spx_init_primal_norms(env, lp, nullptr, 0);
  EXPECT_NE(R.out.text.find("Initializing primal norms rowwise . . ."), std::string::npos) << R.out.text;
  const double *got = lp->primal_state->steepest_pricing->norms;
  for (int j = 0; j < N; ++j) EXPECT_NEAR(got[j], want[j], 1e-12 * want[j]) << "column " << j;
}

// The row-wise setup polls the stop between the rows it solves for: a work
// limit a third into the setup stops it about there, the rows' own work
// counted before each poll (it was charged only after the loop, so the poll
// saw the solves' work alone and the setup ran on far past the limit).
TEST(SteepestEdgeNorms, RowwiseNormsStopWhereAWorkLimitPasses) {
  vtest::ReadModel R("adlittle", {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_PPRIIND, 2}});
  ASSERT_EQ(VRNdualopt(R.env, R.lp), 0);
  Environment *env = reinterpret_cast<Environment *>(R.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(R.lp);
  ASSERT_EQ(spx_setup_pivot_basis(env, lp, 1, 0), 0);
  lp->primal_state->pricing_rule = 2;
  ASSERT_EQ(spx_init_steepest_edge(env, lp), 0);
  const int N = lp->data->nlogical_end, m = lp->data->nrows;
  int solved_rows = 0;  // rows of the basis inverse the setup solves for
  {
    std::vector<int> touched(static_cast<size_t>(m), 0);
    const ProblemData *d = lp->data;
    for (int i = 0; i < m; ++i) {
      const int k = lp->solinfo->head[i];
      if (k < d->ncols_ext)
        for (int64_t q = d->matbeg[k]; q < d->matbeg[k] + d->matcnt[k]; ++q) ++touched[d->matind[q]];
      else
        ++touched[d->slackrow[k - d->ncols_ext]];
    }
    for (int i = 0; i < m; ++i) {
      const int k = lp->solinfo->head[i];
      bool own = false;
      if (k < d->ncols_ext) {
        for (int64_t q = d->matbeg[k]; q < d->matbeg[k] + d->matcnt[k]; ++q)
          if (touched[d->matind[q]] == 1 && d->matval[q] != 0) own = true;
      } else {
        own = touched[d->slackrow[k - d->ncols_ext]] == 1;
      }
      solved_rows += !own;
    }
  }
  ASSERT_GE(solved_rows, 6) << "the fixture needs rows the setup solves for";
  WorkCounter *wc = env_counter(env);
  ASSERT_FALSE(clk_is_uncounted(wc));
  std::vector<double> norms(static_cast<size_t>(N), 0.0);
  const uint64_t u0 = wc->count;
  ASSERT_EQ(spx_init_primal_norms_rowwise(env, lp, norms.data(), nullptr), 0);
  const uint64_t full = wc->count - u0;
  ASSERT_GT(full, 0u);
  ASSERT_EQ(env_push_limits_with(env, 1e75, clk_ticks_from_units(full / 3)), 0);
  const uint64_t u1 = wc->count;
  int stop = 0;
  ASSERT_EQ(spx_init_primal_norms_rowwise(env, lp, norms.data(), &stop), 0);
  const uint64_t used = wc->count - u1;
  env_pop_limits_with(env);
  EXPECT_EQ(stop, 1);
  // At most one solved row's share beyond the limit (each costs about the
  // same on this fixture; twice the mean allows for the spread).
  EXPECT_LE(used, full / 3 + 2 * full / static_cast<uint64_t>(solved_rows)) << "full " << full;
}

}  // namespace
