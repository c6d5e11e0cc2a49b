// The implied bounds of a column (integer and lattice rounding, the bounds
// that optimality implies), the collection of the columns the queues ask to
// revisit, and the queue form of the rows settled by implied bounds: with few
// changed rows only the rows near them are revisited (a redundant row far
// from every change stays for a later full sweep), with many every row is.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "presolve/records/record_int.h"
#include "presolve/presolve.h"
#include "presolve/linear/linear.h"
#include "presolve/setup/setup.h"
#include "presolve/lp_road/lp_road.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/edits.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/infinity.h"
#include "runtime/mem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// A model built through the API from dense rows, and its presolve record.
struct Tiny : vtest::DenseModel {
  Tiny(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub, std::vector<std::vector<double>> rows,
       std::string sense, std::vector<double> rhs)
      : DenseModel(1, obj, lb, ub, rows, sense, rhs, {}, {{VRN_PARAM_SIMDISPLAY, 0}}) {}
  ~Tiny() {
    if (lp) {
      pre_discard_presolve(env, lp);
    }
  }
  PresolveRecord *setup() {
    EXPECT_EQ(pre_setup_presolve(env, lp, 1, nullptr), 0);
    return lp->presolve;
  }
  // The second queue set holding the given rows and columns, as at the end
  // of a pass with the queues on.
  void queue_second_set(const std::vector<int> &rows, const std::vector<int> &cols) {
    PresolveRecord *rec = lp->presolve;
    const int m = rec->orig_rows, n = rec->orig_cols;
    mem_free(env->allocator, &rec->row_mark2);
    mem_free(env->allocator, &rec->col_mark2);
    mem_free(env->allocator, &rec->row_queue2);
    mem_free(env->allocator, &rec->col_queue2);
    rec->row_mark2 = mem_alloc_n<char>(env, m);
    rec->col_mark2 = mem_alloc_n<char>(env, n);
    rec->row_queue2 = mem_alloc_n<int>(env, m);
    rec->col_queue2 = mem_alloc_n<int>(env, n);
    std::fill(rec->row_mark2, rec->row_mark2 + m, 0);
    std::fill(rec->col_mark2, rec->col_mark2 + n, 0);
    rec->row_queue2_len = rec->col_queue2_len = 0;
    for (int i : rows) {
      rec->row_mark2[i] = 2;
      rec->row_queue2[rec->row_queue2_len++] = i;
    }
    for (int j : cols) {
      rec->col_mark2[j] = 2;
      rec->col_queue2[rec->col_queue2_len++] = j;
    }
    rec->queue_mode = 1;
  }
};

}  // namespace

TEST(ColumnImpliedBounds, RoundingAndOptimalityBounds) {
  struct Case {
    const char *what;
    double cost;       // of column 0 (minimising)
    double rhs;        // of its row
    char sense;        // of its row: x + y (sense) rhs, 0 <= y <= 1
    char type;         // of column 0
    int lattice, optimality, protect;
    double lo, hi;     // expected implied bounds of column 0 in [0, 10]
  };
  const Case cases[] = {
      // x + y >= 2: the row implies x >= 1; a cost pushing x down stops it
      // where the row holds whatever y does (x = 2), one pushing it up where
      // no row needs it smaller (its bound 10).
      {"row only", 1, 2, 'G', 'C', 0, 0, 0, 1, kInf},
      {"optimality, cost down", 1, 2, 'G', 'C', 0, 1, 0, 1, 2},
      {"optimality, cost up", -1, 2, 'G', 'C', 0, 1, 0, 10, kInf},
      {"optimality, protected column", 1, 2, 'G', 'C', 0, 1, 1, 1, kInf},
      {"optimality, integer", 1, 2.5, 'G', 'I', 0, 1, 0, 2, 3},
      // x + y <= b: integers round within 1e-5 of the next value only.
      {"integer near 3", 0, 2.999995, 'L', 'I', 0, 0, 0, -kInf, 3},
      {"integer below 3", 0, 2.99998, 'L', 'I', 0, 0, 0, -kInf, 2},
      {"continuous", 0, 2.999995, 'L', 'C', 0, 0, 0, -kInf, 2.999995},
      // The lattice 0.25 + 0.5 k: x <= 3.1 gives 2.75; x + y >= 1.2 gives x >= 0.2, so 0.25.
      {"lattice upper", 0, 3.1, 'L', 'C', 1, 0, 0, -kInf, 2.75},
      {"lattice lower", 0, 1.2, 'G', 'C', 1, 0, 0, 0.25, kInf},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Tiny t({c.cost, 0}, {0, 0}, {10, 1}, {{1, 1}}, std::string(1, c.sense), {c.rhs});
    PresolveRecord *rec = t.setup();
    ASSERT_NE(rec, nullptr);
    char protect = 1;
    if (c.protect) rec->col_protected = &protect;
    // The lattice records of this case: column 0 takes the values 0.25 + 0.5 k.
    ASSERT_EQ(pre_vargcd_create(t.env, 2, "CC", &rec->vargcd), 0);
    pre_vargcd_pairs_mut(rec->vargcd)[0] = VarGcdPair{0.5, 0.25};
    double lo = 0, hi = 0;
    pre_column_implied_bounds(rec, 0, c.type, c.lattice, rec->lb, rec->ub, &lo, &hi, c.optimality, rec->counter);
    rec->col_protected = nullptr;
    if (c.lo <= -kInf) EXPECT_LE(lo, -kInf);
    else EXPECT_NEAR(lo, c.lo, 1e-12);
    if (c.hi >= kInf) EXPECT_GE(hi, kInf);
    else EXPECT_NEAR(hi, c.hi, 1e-12);
  }
}

namespace {

// 45 rows in blocks of three over columns (x, y, z) of each block b:
//   x - z <= 0 (implies x <= 1 through z <= 1), x + y <= 5 (at most 3: redundant
//   once x <= 1 is known), y - x >= -0.5 (binding at x = 1, y = 0).
// 45 columns: x >= 0 unbounded above, 0 <= y <= 2, 0 <= z <= 1.  Row
// greater_row (when given) reads >= instead of <=.
Tiny blocks(int greater_row = -1) {
  const int nb = 15, n = 3 * nb, m = 3 * nb;
  std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0));
  std::string sense(m, 'L');
  std::vector<double> rhs(m), lb(n, 0), ub(n, 1), obj(n, -1);
  for (int b = 0; b < nb; ++b) {
    const int x = 3 * b, y = x + 1, z = x + 2, r = 3 * b;
    ub[x] = kInf;
    ub[y] = 2;
    rows[r][x] = 1, rows[r][z] = -1, rhs[r] = 0;
    rows[r + 1][x] = 1, rows[r + 1][y] = 1, rhs[r + 1] = 5;
    rows[r + 2][y] = 1, rows[r + 2][x] = -1, rhs[r + 2] = -0.5, sense[r + 2] = 'G';
  }
  if (greater_row >= 0) sense[greater_row] = 'G';
  return Tiny(obj, lb, ub, rows, sense, rhs);
}

}  // namespace

TEST(QueuedColumns, CollectionFollowsTheQueuedRowsAndFallsBackWhenTheyAreMany) {
  Tiny t = blocks();
  PresolveRecord *rec = t.setup();
  ASSERT_NE(rec, nullptr);
  std::vector<int> before(rec->col_active, rec->col_active + rec->orig_cols);
  std::vector<int> list(rec->orig_cols);
  int use = 0, count = 0;
  // Rows 0 (x0 - z0) and 4 (x1 + y1) with column 0 queued too: x0, z0, x1, y1.
  t.queue_second_set({0, 4}, {0});
  pre_collect_queued_columns(rec, 0, &use, list.data(), &count, rec->counter);
  EXPECT_EQ(use, 1);
  std::vector<int> got(list.begin(), list.begin() + count);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int>{0, 2, 3, 4}));
  EXPECT_EQ(std::vector<int>(rec->col_active, rec->col_active + rec->orig_cols), before);
  // Asked to, the queued columns come first.
  t.queue_second_set({4}, {6});
  pre_collect_queued_columns(rec, 1, &use, list.data(), &count, rec->counter);
  ASSERT_EQ(use, 1);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(list[0], 6);
  // A fifth of the rows queued (9 of 45): scan everything.
  t.queue_second_set({0, 3, 6, 9, 12, 15, 18, 21, 24}, {});
  pre_collect_queued_columns(rec, 0, &use, list.data(), &count, rec->counter);
  EXPECT_EQ(use, 0);
  EXPECT_EQ(count, 0);
}

TEST(ImpliedBoundRowsQueue, OnlyRowsNearTheChangesAreRevisited) {
  // Block 2's first row queued alone: x2 gets x2 <= 1 from it, so its other
  // rows are revisited and x2 + y2 <= 5 goes; the same row of every other
  // block is as redundant but nothing near it changed, and it stays.
  Tiny t = blocks();
  PresolveRecord *rec = t.setup();
  ASSERT_NE(rec, nullptr);
  t.queue_second_set({6}, {});
  ASSERT_EQ(pre_implied_bound_rows(t.env, t.lp), 0);
  for (int b = 0; b < 15; ++b) {
    SCOPED_TRACE(b);
    EXPECT_GE(rec->row_active[3 * b], 0);
    EXPECT_GE(rec->row_active[3 * b + 2], 0);
    if (b == 2) EXPECT_LT(rec->row_active[3 * b + 1], 0);
    else EXPECT_GE(rec->row_active[3 * b + 1], 0);
  }
  // The columns of the removed row keep their rows' counts right.
  EXPECT_EQ(rec->col_active[6], 2);
  EXPECT_EQ(rec->col_active[7], 1);
}

TEST(ImpliedBoundRowsQueue, ManyChangedRowsOrNoQueuesVisitEveryRow) {
  struct Case {
    const char *what;
    std::vector<int> queued;  // rows of the second set; empty: no queues at all
  };
  const Case cases[] = {{"no queues", {}}, {"three queued rows (a twentieth of 45 is 2)", {0, 3, 6}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Tiny t = blocks();
    PresolveRecord *rec = t.setup();
    ASSERT_NE(rec, nullptr);
    if (!c.queued.empty()) t.queue_second_set(c.queued, {});
    ASSERT_EQ(pre_implied_bound_rows(t.env, t.lp), 0);
    for (int b = 0; b < 15; ++b) {
      EXPECT_LT(rec->row_active[3 * b + 1], 0) << b;
      EXPECT_GE(rec->row_active[3 * b], 0) << b;
    }
  }
}

TEST(ImpliedBoundRowsQueue, InfeasibleRowNearAChangeIsFound) {
  // Block 4's middle row becomes x + y >= 5: it implies x >= 3 while block 4's
  // first row implies x <= 1.  Queued through that first row, the first row
  // is found infeasible (1117 with its message).
  Tiny t = blocks(13);
  PresolveRecord *rec = t.setup();
  ASSERT_NE(rec, nullptr);
  t.queue_second_set({12}, {});
  EXPECT_EQ(pre_implied_bound_rows(t.env, t.lp), 1117);
  EXPECT_NE(t.out.text.find("Implied bounds make row 'c13' infeasible.\n"), std::string::npos) << t.out.text;
}

TEST(ImpliedBoundRows, AMissWithinTheRoundingOfTheBoundsProvesNothing) {
  // 1e-6 x <= 1e-6 implies x <= 1; with 0 <= y <= 1, x + y >= b misses its
  // side by b - 2.  When the first row's side is what is left of a
  // cancellation of terms of size S (its recorded size), x's bound of 1 is
  // only known within about 1e-9 S / 1e-6: a miss within that proves
  // nothing and leaves the row, one beyond it still proves the row
  // infeasible, as does any miss beyond the tolerance when the side is as
  // loaded.
  struct Case {
    const char *what;
    double size;  // the recorded size of the first row's side
    double b;     // the second row's side
    int status;
  };
  const Case cases[] = {
      {"side as loaded", 0, 3, 1117},
      {"cancelled side, miss within its rounding", 1e4, 3, 0},
      {"cancelled side, miss beyond its rounding", 1e4, 100, 1117},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Tiny t({1, 1}, {0, 0}, {kInf, 1}, {{1e-6, 0}, {1, 1}}, "LG", {1e-6, c.b});
    PresolveRecord *rec = t.setup();
    ASSERT_NE(rec, nullptr);
    if (c.size > 0) rec->row_mag[0] = c.size;
    EXPECT_EQ(pre_implied_bound_rows(t.env, t.lp), c.status);
    const bool found = t.out.text.find("Implied bounds make row 'c2' infeasible.\n") != std::string::npos;
    EXPECT_EQ(found, c.status == 1117) << t.out.text;
    EXPECT_GE(rec->row_active[1], 0);
  }
}

TEST(PresolveWork, ChargesOfTheQueueAndImpliedBoundServices) {
  // Column 0 (x0) has 3 entries (rows 0, 1 and 2), row 1 (x0 + y0 <= 5) 2 entries.
  Tiny t = blocks();
  PresolveRecord *rec = t.setup();
  ASSERT_NE(rec, nullptr);
  rec->counter->shift = 0;
  auto charged = [&](auto &&fn) {
    const uint64_t before = rec->counter->count;
    fn();
    return rec->counter->count - before;
  };
  // Neighbours: nothing without queues, 3 units per entry walked with them.
  rec->queue_mode = 0;
  EXPECT_EQ(charged([&] { pre_queue_neighbours(rec, 0, 1, 0); }), 0u);
  rec->queue_mode = 1;
  EXPECT_EQ(charged([&] { pre_queue_neighbours(rec, 0, 1, 0); }), 9u);
  EXPECT_EQ(charged([&] { pre_queue_neighbours(rec, 1, 0, 1); }), 6u);
  // Implied bounds: 9 units per entry, 10 more per entry for the optimality part.
  double lo = 0, hi = 0;
  EXPECT_EQ(charged([&] { pre_column_implied_bounds(rec, 0, 'C', 0, rec->lb, rec->ub, &lo, &hi, 0, rec->counter); }),
            27u);
  EXPECT_EQ(charged([&] { pre_column_implied_bounds(rec, 0, 'C', 0, rec->lb, rec->ub, &lo, &hi, 1, rec->counter); }),
            57u);
  // Collection over rows 0 and 4 (2 entries each) with column 6 queued: 2 per
  // queued row, 4 per queued column, 3 per entry and 3 per row walked, 2 per
  // collected column (6, 0, 2, 3, 4).
  t.queue_second_set({0, 4}, {6});
  std::vector<int> list(rec->orig_cols);
  int use = 0, count = 0;
  EXPECT_EQ(charged([&] { pre_collect_queued_columns(rec, 1, &use, list.data(), &count, rec->counter); }),
            2u * 2 + 4u * 1 + (3u * 2 + 3u) * 2 + 2u * 5);
  EXPECT_EQ(count, 5);
}

TEST(PresolveWork, RepeatedPresolveGivesIdenticalTicksAndReductions) {
  for (const char *name : {"sctap1", "ship04s", "scagr25", "bandm"}) {
    SCOPED_TRACE(name);
    uint64_t work[2] = {0, 0};
    int64_t removed[2][2] = {{0, 0}, {0, 0}};
    for (int run = 0; run < 2; ++run) {
      vtest::ReadModel m(name, {{VRN_PARAM_SIMDISPLAY, 0}});
      ASSERT_NE(m.lp, nullptr);
      Environment *env = reinterpret_cast<Environment *>(m.env);
      WorkCounter *c = env_counter(env);
      const uint64_t before = c->count;
      ASSERT_EQ(pre_run_presolve(env, m.lp, 1, nullptr), 0);
      work[run] = c->count - before;
      ASSERT_NE(m.lp->presolve, nullptr);
      removed[run][0] = m.lp->presolve->rows_removed;
      removed[run][1] = m.lp->presolve->cols_removed;
    }
    EXPECT_GT(work[0], 0u);
    EXPECT_EQ(work[0], work[1]);
    EXPECT_EQ(removed[0][0], removed[1][0]);
    EXPECT_EQ(removed[0][1], removed[1][1]);
  }
}
