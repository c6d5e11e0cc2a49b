// The cone presolve's postsolve records replayed on hand-built records: the
// primal step of a shift or reflection, the bound and cone parts of the
// reduced costs, and the gradient vectors of the quadratic constraints.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "presolve/records/cone_dual_replay.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/record_int.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

// One record with its payload held by the test.
struct Rec {
  std::vector<int> ints;
  std::vector<double> doubles;
  PostsolveRecord r{};
  Rec(int kind, int index, int count, double value, std::vector<int> p, std::vector<double> q)
      : ints(std::move(p)), doubles(std::move(q)) {
    if (ints.empty()) ints.push_back(0);
    if (doubles.empty()) doubles.push_back(0);
    r.kind = kind;
    r.index = index;
    r.count = count;
    r.value = value;
    r.ints = ints.data();
    r.doubles = doubles.data();
  }
};

// A replay over n columns with its arrays.
struct Replay {
  vtest::TestEnv env;
  int n;
  std::vector<double> x, y, d1, d2, qc_dual, row_dual;
  std::vector<PackedVector> grad;
  ConeDualReplay R{};
  Replay(int cols, int rows, int qcs, int slots)
      : n(cols), x(cols, 0), y(rows + 1, 0), d1(cols, 0), d2(cols, 0), qc_dual(qcs + 1, 0), row_dual(rows + 1, 0),
        grad(qcs + 1, PackedVector{0, nullptr, nullptr}) {
    post_init_cone_dual_replay(&R, env, cols, slots);
    R.x = x.data();
    R.y = y.data();
    R.d1 = d1.data();
    R.d2 = d2.data();
    R.qc_dual = qc_dual.data();
    R.row_dual = row_dual.data();
    R.grad = grad.data();
    R.ngrad = qcs;
  }
  ~Replay() {
    post_free_cone_dual_replay(&R);
    for (PackedVector &g : grad) util_free_packed_vector(env, &g);
  }
  int run(Rec &rec, int duals = 1) { return post_replay_cone_record(&R, &rec.r, duals); }
};

}  // namespace

// A shift adds its constant, a reflection makes the value data − x; both move
// the cone part into the bound part (added for a shift, subtracted for a
// reflection), and the primal step acts without duals too.
TEST(ConeDualReplay, ShiftAndReflection) {
  Replay p(3, 0, 0, 1);
  p.x = {1.5, 2.0, 0};
  p.d1 = {1, 1, 0};
  p.d2 = {0.25, 0.5, 0};
  Rec shift(PK_CONE_SHIFT, 0, 0, 3.0, {}, {});
  Rec reflect(PK_CONE_SHIFT, -2, 0, 5.0, {}, {});  // column 1
  ASSERT_EQ(p.run(shift), 0);
  ASSERT_EQ(p.run(reflect), 0);
  EXPECT_EQ(p.x[0], 4.5);
  EXPECT_EQ(p.x[1], 3.0);
  EXPECT_EQ(p.d1[0], 1.25);
  EXPECT_EQ(p.d1[1], 0.5);
  EXPECT_EQ(p.d2[0], 0.0);
  EXPECT_EQ(p.d2[1], 0.0);
  Rec again(PK_CONE_SHIFT, -2, 0, 5.0, {}, {});
  ASSERT_EQ(p.run(again, 0), 0);
  EXPECT_EQ(p.x[1], 2.0);
  EXPECT_EQ(p.d1[1], 0.5);  // no dual step without duals
}

// A rows-gradient record that closes an empty accumulator leaves the
// gradient vector untouched; one that closes filled entries moves them in,
// sorted by column, dropping the ones that cancelled.
TEST(ConeDualReplay, RowsGradientClosesTheAccumulator) {
  Replay p(5, 2, 1, 1);
  Rec close(PK_CONE_ROWS_GRADIENT, -1, 0, 0, {0}, {});
  ASSERT_EQ(p.run(close), 0);
  EXPECT_EQ(p.grad[0].count, 0);
  EXPECT_EQ(p.grad[0].indices, nullptr);
  p.y = {2.0, -1.0, 0};
  Rec row0(PK_CONE_ROWS_GRADIENT, 0, 3, 0, {4, 1, 2}, {1.0, 0.5, 3.0});
  Rec row1(PK_CONE_ROWS_GRADIENT, 1, 2, 0, {1, 2}, {0.5, 6.0});  // cancels column 2
  ASSERT_EQ(p.run(row0), 0);
  ASSERT_EQ(p.run(row1), 0);
  ASSERT_EQ(p.run(close), 0);
  ASSERT_EQ(p.grad[0].count, 2);
  EXPECT_EQ(p.grad[0].indices[0], 1);
  EXPECT_EQ(p.grad[0].values[0], 0.5);  // 2·0.5 − 1·0.5
  EXPECT_EQ(p.grad[0].indices[1], 4);
  EXPECT_EQ(p.grad[0].values[1], 2.0);
  EXPECT_EQ(p.R.acc_count, 0);
}

// The linear part sets (not adds) its accumulator entries; the pairs record
// of the same constraint then adds them to its pair terms, and appends the
// entries no pair consumed.  The gradient vector must have room for those
// as well as for the pairs (the sanitizer build catches an overflow).
TEST(ConeDualReplay, LinearPartSetsAndPairsAddAndKeepTheRest) {
  Replay p(6, 1, 1, 1);
  p.y = {4.0, 0};
  p.d2 = {0, 1.0, 0, 0, 0, 2.0};
  // Entries 0.5·4·q: column 1 → 2, column 3 → 4, column 4 → 6; set twice, so
  // the second values stand.
  Rec first(PK_CONE_LINEAR_PART, 0, 3, 0, {0, 1, 3, 4}, {0, 7.0, 7.0, 7.0});
  Rec part(PK_CONE_LINEAR_PART, 0, 3, 0, {0, 1, 3, 4}, {0, 1.0, 2.0, 3.0});
  ASSERT_EQ(p.run(first), 0);
  ASSERT_EQ(p.run(part), 0);
  // One pair: position 1, partner 5, coefficient 3: 3·d2[5] = 6, plus the
  // accumulated 2 at column 1.
  Rec pairs(PK_CONE_PAIRS, 0, 1, 0, {1, 5}, {3.0, 0});
  ASSERT_EQ(p.run(pairs), 0);
  const PackedVector &g = p.grad[0];
  ASSERT_EQ(g.count, 3);
  EXPECT_EQ(g.indices[0], 1);
  EXPECT_EQ(g.values[0], 8.0);
  EXPECT_EQ(g.indices[1], 3);
  EXPECT_EQ(g.values[1], 4.0);
  EXPECT_EQ(g.indices[2], 4);
  EXPECT_EQ(g.values[2], 6.0);
  EXPECT_EQ(p.R.acc_active, 0);
  EXPECT_EQ(p.R.acc_count, 0);
  // A pair whose partner is itself takes its cone part away.
  Rec self(PK_CONE_PAIRS, 0, 1, 0, {5, 5}, {0.5, 0});
  ASSERT_EQ(p.run(self), 0);
  ASSERT_EQ(p.grad[0].count, 1);
  EXPECT_EQ(p.grad[0].values[0], 1.0);
  EXPECT_EQ(p.d2[5], 0.0);
}

// The cone dual of a removed column from a presolved constraint's dual, for
// both signs of the index and of data: the divisor is √|data| in every case,
// so a reflected column with positive data gets a finite value.
TEST(ConeDualReplay, ColumnDualFromConstraintDualIsFiniteForEverySign) {
  struct Case {
    int index;
    double data, expected;
  };
  // v = qc_dual·sense = 3, a = 2: a·v/√|data| = 6/2 = 3, negated for a
  // column (index >= 0) with negative data.
  const Case cases[] = {{1, 4.0, 3.0}, {1, -4.0, -3.0}, {-2, 4.0, 3.0}, {-2, -4.0, 3.0}, {1, 0.0, 3.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    SCOPED_TRACE(c.data);
    Replay p(3, 0, 1, 2);
    p.qc_dual = {3.0, 0};
    Rec head(PK_CONE_HEAD_ROW, 1, 2, 0, {0, -1}, {});
    ASSERT_EQ(p.run(head), 0);
    Rec col(PK_CONE_COLUMN_DUAL, c.index, 2, c.data, {1, 2}, {2.0});
    ASSERT_EQ(p.run(col), 0);
    EXPECT_TRUE(std::isfinite(p.d2[1]));
    EXPECT_DOUBLE_EQ(p.d2[1], c.expected);
    EXPECT_EQ(p.R.f1[1], 0);
  }
}

// Without a constraint dual, the column's cone dual is the norm of its cone
// members' cone parts (body members added, heads subtracted).
TEST(ConeDualReplay, ColumnDualFromMembers) {
  Replay p(4, 0, 0, 1);
  p.d2 = {0, 3.0, 4.0, 0};
  // Column 0 of a cone with members 1, 2 (bodies): N = 9 + 16, w = −5 (a > 0),
  // then |a|·w/√data = 2·(−5)/2.
  Rec col(PK_CONE_COLUMN_DUAL, 0, 4, 4.0, {0, 2, 1, 2}, {2.0});
  ASSERT_EQ(p.run(col), 0);
  EXPECT_DOUBLE_EQ(p.d2[0], -5.0);
  // A reflected column: members used as they are, a·√N/√|data|.
  Rec refl(PK_CONE_COLUMN_DUAL, -4, 4, 1.0, {0, 2, 1, -3}, {-1.0});
  ASSERT_EQ(p.run(refl), 0);
  EXPECT_DOUBLE_EQ(p.d2[3], -5.0);
}

// A member removed from a cone that reaches the presolved problem: its cone
// dual is its entry of μ∇q at its value, μ the dual of the presolved
// constraint carrying the cone — 2μa for a body member, −2μa for the head —
// whatever the record's running sum; a cone that left presolve falls back to
// the record's members (none listed: no cone dual).
TEST(ConeDualReplay, ColumnDualOfAConeThatSurvivedIsItsEntryOfTheGradient) {
  Replay p(4, 0, 2, 3);
  p.qc_dual = {0, -0.25, 0};
  const std::vector<int32_t> slot_cone = {-1, 1, 0};
  p.R.slot_cone = slot_cone.data();
  p.R.nslots = 3;
  p.R.nqc_dual = 2;
  // Slot 1 carried by presolved constraint 1 (μ = −1/4): body column 0 at 2,
  // head column 2 (index ~2) at 3.
  Rec body(PK_CONE_COLUMN_DUAL, 0, 2, 4.0, {1, 2}, {2.0});
  Rec head(PK_CONE_COLUMN_DUAL, -3, 2, -5.0, {1, 2}, {3.0});
  ASSERT_EQ(p.run(body), 0);
  ASSERT_EQ(p.run(head), 0);
  EXPECT_DOUBLE_EQ(p.d2[0], -1.0);
  EXPECT_DOUBLE_EQ(p.d2[2], 1.5);
  // Slot 0 left presolve: without listed members nothing is rebuilt.
  Rec gone(PK_CONE_COLUMN_DUAL, 1, 2, 1.0, {0, 2}, {1.0});
  ASSERT_EQ(p.run(gone), 0);
  EXPECT_EQ(p.d2[1], 0.0);
}

// A member removed from a cone presolve removed, its record listing no
// members: the cone's members as loaded give the multiplier.  The cone
// x0² + x1² <= t² (t column 2) with λ = 1/2: x1 = 1.5 and t = 2.5 hold their
// parts -2λ x1 = -1.5 and 2λ t = 2.5; x0 removed at 2, its record's data
// the cone's constant with it, 4.  Its part -2λ·2 = -2; the part of x0
// itself, not replayed yet (0), does not count.
TEST(ConeDualReplay, ColumnDualOfARemovedConeReadsItsMembersAsLoaded) {
  Replay p(3, 0, 0, 1);
  p.x = {0, 1.5, 2.5};
  p.d2 = {0, -1.5, 2.5};
  const std::vector<int64_t> beg = {0, 3};
  const std::vector<int32_t> members = {~2, 0, 1};
  p.R.member_beg = beg.data();
  p.R.member_code = members.data();
  p.R.nmember_slots = 1;
  Rec body(PK_CONE_COLUMN_DUAL, 0, 2, 4.0, {0, 2}, {2.0});
  ASSERT_EQ(p.run(body), 0);
  EXPECT_DOUBLE_EQ(p.d2[0], -2.0);
  // The head removed instead, at 2.5, with x0 = 2 and x1 = 1.5 live (parts
  // -2 and -1.5): data -6.25 (the head's square), N = 4 + 2.25, and its part
  // a·√N/√|data| = 2.5 = 2λ t.
  p.x = {2.0, 1.5, 0};
  p.d2 = {-2.0, -1.5, 0};
  Rec head(PK_CONE_COLUMN_DUAL, -3, 2, -6.25, {0, 2}, {2.5});
  ASSERT_EQ(p.run(head), 0);
  EXPECT_DOUBLE_EQ(p.d2[2], 2.5);
}

// Bound records move the bound part's share of the right sign into the cone
// part; the merge adds the parts and then the gradient vectors.
TEST(ConeDualReplay, BoundRecordsAndMerge) {
  Replay p(3, 0, 1, 1);
  p.d1 = {2.0, -3.0, 1.0};
  Rec lower(PK_CONE_IMPLIED_LOWER, 0, 0, 0, {}, {});
  Rec upper(PK_CONE_IMPLIED_UPPER, 1, 0, 0, {}, {});
  Rec wrong(PK_CONE_IMPLIED_LOWER, 1, 0, 0, {}, {});  // negative: nothing moves
  Rec both(PK_CONE_IMPLIED_BOTH, 2, 0, 0, {}, {});
  for (Rec *r : {&lower, &upper, &wrong, &both}) ASSERT_EQ(p.run(*r), 0);
  EXPECT_EQ(p.d1, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(p.d2, (std::vector<double>{2.0, -3.0, 1.0}));
  p.grad[0].indices = static_cast<int *>(mem_alloc(p.env->allocator, sizeof(int)));
  p.grad[0].values = static_cast<double *>(mem_alloc(p.env->allocator, sizeof(double)));
  p.grad[0].count = 1;
  p.grad[0].indices[0] = 2;
  p.grad[0].values[0] = 0.5;
  std::vector<double> merged(3), dj(3);
  post_merge_cone_duals(&p.R, merged.data(), dj.data(), 1);
  EXPECT_EQ(merged, (std::vector<double>{2.0, -3.0, 1.0}));
  EXPECT_EQ(dj, (std::vector<double>{2.0, -3.0, 1.5}));
}
