// Sparse elimination over GF(2): gf2_solve against exhaustive search on small
// random systems, fill-in that moves lines, and the checked builder.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mip/structure/gf2_elim.h"
#include "test_support.h"

namespace {

using Rows = std::vector<std::vector<int32_t>>;

// Checks the GF(2) solver by building small sparse systems and comparing its answers with
// enumeration or hand-worked results. build passes rows through the checked builder in begin, add,
// end order and returns a matrix the caller must free with gf2_free_matrix. satisfies then judges
// a solution against the original rows, independently of the matrix the solver worked on. The
// remaining tests look at the factor step's weights and at rows the builder refuses.
Gf2Matrix *build(Environment *env, int n, const Rows &rows, int64_t capacity) {
  Gf2Matrix *a = nullptr;
  EXPECT_EQ(gf2_create_matrix(env, static_cast<int>(rows.size()), n, capacity, &a), 0);
  Gf2Builder b{};
  EXPECT_EQ(gf2_builder_begin(env, &b, a), 0);
  for (const auto &r : rows) EXPECT_EQ(gf2_builder_add_row(env, &b, static_cast<int>(r.size()), r.data()), 0);
  EXPECT_EQ(gf2_builder_end(env, &b), 0);
  return a;
}

// Adds each row modulo 2 with XOR and compares it with its parity. An empty row sums to 0, so it
// holds only for parity 0.
bool satisfies(const Rows &rows, const std::vector<uint8_t> &par, const uint8_t *x) {
  for (size_t i = 0; i < rows.size(); ++i) {
    uint8_t v = 0;
    for (int32_t j : rows[i]) v ^= x[j];
    if (v != par[i]) return false;
  }
  return true;
}

TEST(Gf2Lu, SolveMatchesExhaustiveSearch) {
  vtest::TestEnv env;
  std::mt19937 rng(7);
  int infeasible_seen = 0, unique_seen = 0, free_seen = 0;
  for (int trial = 0; trial < 400; ++trial) {
    // The two expressions step through all 81 shapes from 1 by 1 to 9 by 9, so 400 trials meet
    // each at least four times; trial 10 gives n = 2 and m = 2.
    const int n = 1 + trial % 9, m = 1 + (trial / 9) % 9;
    Rows rows(static_cast<size_t>(m));
    std::vector<uint8_t> par(static_cast<size_t>(m));
    const int density = 25 + static_cast<int>(rng() % 50);
    for (int i = 0; i < m; ++i) {
      // Columns are added in increasing order and at most once, as the builder refuses repeats. A
      // row may stay empty, and with parity 1 it makes the system infeasible.
      for (int j = 0; j < n; ++j)
        if (static_cast<int>(rng() % 100) < density) rows[static_cast<size_t>(i)].push_back(j);
      par[static_cast<size_t>(i)] = static_cast<uint8_t>(rng() & 1);
    }
    // Exhaustive search: the number of solutions (capped at 2).
    int count = 0;
    std::vector<uint8_t> x(static_cast<size_t>(n));
    for (int mask = 0; mask < (1 << n); ++mask) {
      for (int j = 0; j < n; ++j) x[static_cast<size_t>(j)] = static_cast<uint8_t>((mask >> j) & 1);
      if (satisfies(rows, par, x.data())) ++count;
    }
    // Small capacity: the fill-in has to move lines and grow the storages.
    Gf2Matrix *a = build(env, n, rows, 1);
    // The solver gets a copy of the parities because elimination can change them, while par is
    // still needed to verify the solution. The 7 marks entries that were never written, as it is
    // neither 0 nor 1.
    std::vector<uint8_t> p2 = par, sol(static_cast<size_t>(n), 7);
    int inf = -1, uni = -1;
    ASSERT_EQ(gf2_solve(env, a, p2.data(), sol.data(), &inf, &uni), 0);
    EXPECT_EQ(inf, count == 0 ? 1 : 0) << "trial " << trial;
    // The solution and the uniqueness flag are checked only for a feasible system.
    if (count > 0) {
      EXPECT_TRUE(satisfies(rows, par, sol.data())) << "trial " << trial;
      EXPECT_EQ(uni, count == 1 ? 1 : 0) << "trial " << trial;
    }
    infeasible_seen += count == 0;
    unique_seen += count == 1;
    free_seen += count > 1;
    gf2_free_matrix(env, &a);
    EXPECT_EQ(a, nullptr);
  }
  EXPECT_GT(infeasible_seen, 10);
  EXPECT_GT(unique_seen, 10);
  EXPECT_GT(free_seen, 10);
}

TEST(Gf2Lu, EdgeCases) {
  vtest::TestEnv env;
  {
    // x1 + x2 = 1 and x1 + x2 = 0: infeasible.
    Gf2Matrix *a = build(env, 2, {{0, 1}, {0, 1}}, 8);
    std::vector<uint8_t> par = {1, 0}, x(2);
    int inf = 0, uni = 0;
    ASSERT_EQ(gf2_solve(env, a, par.data(), x.data(), &inf, &uni), 0);
    EXPECT_EQ(inf, 1);
    gf2_free_matrix(env, &a);
  }
  {
    // One row, one entry, parity 1: x[j] = 1; the free columns are 0.
    Gf2Matrix *a = build(env, 3, {{2}}, 8);
    std::vector<uint8_t> par = {1}, x(3, 9);
    // The flags start at the opposite of the expected values, so the call has to write both.
    // Columns 0 and 1 are free, which gives four solutions and so no uniqueness.
    int inf = 1, uni = 1;
    ASSERT_EQ(gf2_solve(env, a, par.data(), x.data(), &inf, &uni), 0);
    EXPECT_EQ(inf, 0);
    EXPECT_EQ(uni, 0);
    EXPECT_EQ(x[2], 1);
    EXPECT_EQ(x[0], 0);
    EXPECT_EQ(x[1], 0);
    gf2_free_matrix(env, &a);
  }
  {
    // Weights: a row that absorbs a pivot row of positive weight gains it;
    // negative weights are not propagated.
    Gf2Matrix *a = build(env, 2, {{0}, {0, 1}}, 8);
    Gf2LuState *s = nullptr;
    ASSERT_EQ(gf2_create_lu_state(env, 2, 2, &s), 0);
    std::vector<uint8_t> par = {1, 0};
    std::vector<double> w = {0.5, 1.0};
    // Row 0 is the pivot for column 0 and is added to row 1, whose parity becomes 0 XOR 1 = 1 and
    // whose weight becomes 1.0 + 0.5 = 1.5.
    ASSERT_EQ(gf2_factor(env, a, s, par.data(), w.data()), 0);
    EXPECT_EQ(s->pivotCount, 2);
    EXPECT_EQ(s->pivotOrder[0], 0);
    EXPECT_DOUBLE_EQ(w[1], 1.5);
    EXPECT_EQ(par[1], 1);
    for (int j = 0; j < 2; ++j) EXPECT_EQ(s->colFlag[j], 0);
    gf2_free_lu_state(env, &s);
    gf2_free_matrix(env, &a);
  }
}

TEST(Gf2Lu, BuilderRefusesBadRows) {
  vtest::TestEnv env;
  Gf2Matrix *a = nullptr;
  ASSERT_EQ(gf2_create_matrix(env, 1, 3, 2, &a), 0);
  Gf2Builder b{};
  ASSERT_EQ(gf2_builder_begin(env, &b, a), 0);
  const int32_t repeated[2] = {1, 1}, outside[1] = {3}, good[2] = {0, 2};
  EXPECT_EQ(gf2_builder_add_row(env, &b, 2, repeated), 1004);
  EXPECT_EQ(gf2_builder_add_row(env, &b, 1, outside), 1004);
  // Refused rows do not use up a row: after two refusals the single row of the matrix is still
  // available.
  EXPECT_EQ(gf2_builder_add_row(env, &b, 2, good), 0);
  EXPECT_EQ(gf2_builder_add_row(env, &b, 2, good), 1004);   // more rows than the matrix has
  ASSERT_EQ(gf2_builder_end(env, &b), 0);
  EXPECT_EQ(a->colEnd[2] - a->colStart[2], 1);
  // Column 1 appeared only in the refused row {1, 1}, so a count of 0 shows that a refusal leaves
  // no partial entries behind.
  EXPECT_EQ(a->colEnd[1] - a->colStart[1], 0);
  gf2_free_matrix(env, &a);
}

}  // namespace
