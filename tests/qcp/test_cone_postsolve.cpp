// The way back from a presolved problem with quadratic constraints: the
// replay with the reduced costs held in bound and cone parts on hand-built
// record stacks, and the cone postsolve's mapping into the SolutionInfo on
// problems the presolve removes entirely (KKT checked from the model's data).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "presolve/presolve.h"
#include "presolve/records/cone_dual_replay.h"
#include "presolve/records/record_int.h"
#include "presolve/setup/setup.h"
#include "problem/problem.h"
#include "qcp/cone_presolve.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// The record of a model set up for presolve, no reduction run.
PresolveRecord *set_up(vtest::DenseModel &m) {
  EXPECT_EQ(pre_setup_presolve(m.env, m.lp, 1, nullptr), 0);
  return m.lp->presolve;
}

PostsolveRecord *push(vtest::DenseModel &m, int kind, int index, double value, double lower, int count,
                      std::vector<int> ints = {}, std::vector<double> doubles = {}) {
  PostsolveRecord *r = nullptr;
  const int64_t n = std::max<int64_t>({1, static_cast<int64_t>(ints.size()), static_cast<int64_t>(doubles.size())});
  EXPECT_EQ(pre_push_stack_record_filled(m.env, m.lp->presolve, n, &r, kind, index, value, lower, 0.0, count), 0);
  for (size_t k = 0; k < ints.size(); ++k) r->ints[k] = ints[k];
  for (size_t k = 0; k < doubles.size(); ++k) r->doubles[k] = doubles[k];
  return r;
}

// Three free columns, one row; the records are what the test pushes.
struct StackModel : vtest::DenseModel {
  StackModel() : DenseModel(1, {2, 3, 1}, {-10, -10, -10}, {10, 10, 10}, {{1, 1, 1}}, "L", {5}) {}
};

}  // namespace

// Without the cone duals a shift's primal step still acts: a reflected column
// becomes data minus its value, a shifted one gains its constant.
TEST(ConePostsolveReplay, PlainReplayShiftsAndReflectsConeColumns) {
  StackModel m;
  PresolveRecord *rec = set_up(m);
  ASSERT_NE(rec, nullptr);
  push(m, PK_CONE_SHIFT, 0, 3.0, 0, 0);
  push(m, PK_CONE_SHIFT, -2, 5.0, 0, 0);  // column 1 reflected
  std::vector<double> x = {1.5, 2.0, 4.0}, dj(3, 0.0), pi(1, 0.0);
  std::vector<int> cstat(3, 1), rstat(1, 1);
  ASSERT_EQ(post_replay_reductions(m.env, rec, x.data(), dj.data(), pi.data(), cstat.data(), rstat.data()), 0);
  EXPECT_EQ(x[0], 4.5);
  EXPECT_EQ(x[1], 3.0);
  EXPECT_EQ(x[2], 4.0);
}

// Fixed columns with the parts apart: each column's parts sum to its reduced
// cost c - a'y over the rows at its removal; a positive reduced cost of a
// cone's head fixed at a zero lower bound (the nonnegativity its cone gives
// it) is the cone's share, unless the record just before gave that column
// its cone dual; any other column's zero bound is its own, and a fixed
// column's bound part is what the cone part leaves.  A plain replay of the
// same stack gives the sums.
TEST(ConePostsolveReplay, FixedColumnsSplitTheirReducedCostBetweenTheParts) {
  struct Case {
    int kind;
    double value;
    bool after_cone_dual, head;
    double d1, d2;  // expected parts of column 0 (c = 2 - 1 * y, y = 0.5)
  };
  const Case cases[] = {
      {PK_FIX_LOWER, 0.0, false, true, 0.0, 1.5},   // a head at a zero bound: the cone's
      {PK_FIX_LOWER, 0.0, false, false, 1.5, 0.0},  // any other column's zero bound holds it
      {PK_FIX_LOWER, 1.0, false, true, 1.5, 0.0},   // a nonzero bound holds it
      {PK_FIX_LOWER, 0.0, true, true, 1.5, 0.0},    // the cone dual came just before
      {PK_FIX_BY_DJ, 0.0, false, true, 1.5, 0.0},   // a fixed column: the bound part
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind * 10 + static_cast<int>(c.value) + (c.after_cone_dual ? 100 : 0) + (c.head ? 1000 : 0));
    StackModel m;
    PresolveRecord *rec = set_up(m);
    ASSERT_NE(rec, nullptr);
    push(m, c.kind, 0, c.value, 2.0, 1, {0}, {1.0});
    // A cone dual of column 0 with a zero coefficient changes nothing itself.
    if (c.after_cone_dual) push(m, PK_CONE_COLUMN_DUAL, 0, 0.0, 0, 2, {0, 2}, {0.0});
    std::vector<double> x(3, 0.0), pi = {0.5};
    std::vector<int> cstat(3, 1), rstat(1, 1);
    std::vector<double> d1(3, 0.0), d2(3, 0.0);
    const char heads[3] = {c.head ? char(1) : char(0), 0, 0};
    ConeDualReplay C;
    post_init_cone_dual_replay(&C, m.env, 3, 1);
    C.d2 = d2.data();
    C.cone_head = heads;
    ASSERT_EQ(post_replay_reductions(m.env, rec, x.data(), d1.data(), pi.data(), cstat.data(), rstat.data(), &C), 0);
    EXPECT_DOUBLE_EQ(d1[0], c.d1);
    std::vector<double> merged(3, 0.0), dj(3, 0.0);
    post_merge_cone_duals(&C, merged.data(), dj.data(), 0);
    post_free_cone_dual_replay(&C);
    EXPECT_DOUBLE_EQ(d2[0], c.d2);
    EXPECT_DOUBLE_EQ(merged[0], 2.0 - 1.0 * 0.5);
    EXPECT_DOUBLE_EQ(dj[0], merged[0]);
    EXPECT_EQ(x[0], c.value);
  }
}

// A forcing row in the parts mode: without a candidate neither its dual nor
// the parts move; with one, its dual is the ratio farthest on the row's side,
// and a tagged entry (from the row's companion record replayed just before)
// counts its cone part too.
TEST(ConePostsolveReplay, ForcingRowsUseTheTaggedConeParts) {
  for (int tagged = 0; tagged < 2; ++tagged) {
    StackModel m;
    PresolveRecord *rec = set_up(m);
    ASSERT_NE(rec, nullptr);
    // Row 0 forced at its minimum activity over columns 0 and 1 (a = 1, 1).
    push(m, PK_FORCING_MIN, 0, 0.0, 0, 2, {0, 1}, {1.0, 1.0});
    push(m, PK_FORCING_TAGS, 0, 0.0, 0, 2, {tagged ? -1 : 0, 0}, {0.0, 0.0});
    std::vector<double> x(3, 0.0), pi = {0.0};
    std::vector<int> cstat(3, 1), rstat(1, 1);
    // Bound parts: column 0 -1, column 1 -3; cone part of column 0: -4.
    std::vector<double> d1 = {-1, -3, 0}, d2 = {-4, 0, 0};
    ConeDualReplay C;
    post_init_cone_dual_replay(&C, m.env, 3, 1);
    C.d2 = d2.data();
    ASSERT_EQ(post_replay_reductions(m.env, rec, x.data(), d1.data(), pi.data(), cstat.data(), rstat.data(), &C), 0);
    post_free_cone_dual_replay(&C);
    // Ratios v / a: untagged -1, -3 (smallest -3); tagged -5, -3 (smallest -5).
    const double y = tagged ? -5.0 : -3.0;
    EXPECT_DOUBLE_EQ(pi[0], y);
    // Each column's total (bound plus cone part) loses y a.
    EXPECT_NEAR(d1[0] + d2[0], -1 - 4 - y, 1e-12);
    EXPECT_NEAR(d1[1] + d2[1], -3 - y, 1e-12);
    EXPECT_EQ(rstat[0], 1);  // no statuses set
  }
  // No candidate: every bound part has the row's sign.
  StackModel m;
  PresolveRecord *rec = set_up(m);
  push(m, PK_FORCING_MIN, 0, 0.0, 0, 2, {0, 1}, {1.0, 1.0});
  std::vector<double> x(3, 0.0), pi = {0.25}, d1 = {1, 2, 0}, d2 = {0.5, 0, 0};
  std::vector<int> cstat(3, 1), rstat(1, 1);
  ConeDualReplay C;
  post_init_cone_dual_replay(&C, m.env, 3, 1);
  C.d2 = d2.data();
  ASSERT_EQ(post_replay_reductions(m.env, rec, x.data(), d1.data(), pi.data(), cstat.data(), rstat.data(), &C), 0);
  post_free_cone_dual_replay(&C);
  EXPECT_EQ(pi[0], 0.25);
  EXPECT_EQ(d1[0], 1.0);
  EXPECT_EQ(d1[1], 2.0);
  EXPECT_EQ(d2[0], 0.5);
}

// A singleton row that became a bound of its column, replayed from an
// interior solution: the column's status is free whatever bound it sits at,
// so the sign of its bound part decides.  A share the row's bound can hold
// (positive for a lower bound, negative for an upper one, any for both)
// becomes the row's dual d / a and leaves the column; a share of the other
// sign stays (it prices the column's other bound) and the row's dual is 0.
TEST(ConePostsolveReplay, SingletonRowsTakeTheBoundPartOfTheirSign) {
  struct Case {
    int kind;
    double a, d1;      // the row's coefficient, column 0's bound part
    double pi, left;   // the row's dual and the bound part left
  };
  const Case cases[] = {
      {PK_SROW_LOWER, 2.0, 3.0, 1.5, 0.0},   {PK_SROW_LOWER, 2.0, -3.0, 0.0, -3.0},
      {PK_SROW_LOWER, -2.0, 3.0, -1.5, 0.0}, {PK_SROW_UPPER, 2.0, -3.0, -1.5, 0.0},
      {PK_SROW_UPPER, 2.0, 3.0, 0.0, 3.0},   {PK_SROW_BOTH, 4.0, -3.0, -0.75, 0.0},
      {PK_SROW_BOTH, 4.0, 3.0, 0.75, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.a) + " " + std::to_string(c.d1));
    StackModel m;
    PresolveRecord *rec = set_up(m);
    ASSERT_NE(rec, nullptr);
    push(m, c.kind, 0, c.a, 0.0, 1, {0}, {c.a});
    std::vector<double> x(3, 0.0), pi = {0.0}, d1 = {c.d1, 0, 0}, d2 = {0.25, 0, 0};
    std::vector<int> cstat(3, 3), rstat(1, 1);  // an interior solution: every column free
    ConeDualReplay C;
    post_init_cone_dual_replay(&C, m.env, 3, 1);
    C.d2 = d2.data();
    ASSERT_EQ(post_replay_reductions(m.env, rec, x.data(), d1.data(), pi.data(), cstat.data(), rstat.data(), &C), 0);
    post_free_cone_dual_replay(&C);
    EXPECT_DOUBLE_EQ(pi[0], c.pi);
    EXPECT_DOUBLE_EQ(d1[0], c.left);
    EXPECT_DOUBLE_EQ(d2[0], 0.25);  // the cone part is not the row's
  }
}

// A doubleton a_k x_k + a_j x_j = b whose eliminated column j gave k its
// bounds, replayed from an interior solution (statuses free): the share w of
// k's bound part the moved bound can hold goes to the row's dual (w / a_k)
// and, as e = -a_j w / a_k, to j, into its bound part when the record's code
// -(1 + A + 2B) says j had a bound of its own on the side e prices (A the
// lower, for e > 0; B the upper, for e < 0), else into its cone part.
TEST(ConePostsolveReplay, DoubletonsHandTheSharesByTheRecordsCode) {
  struct Case {
    int kind, code;
    double g;                // k's bound part (k = column 0; a_k = 2, j = column 1, a_j = -4)
    double pi, k_left;       // the row's dual and k's bound part after
    double j_bound, j_cone;  // the shares j receives
  };
  // e = -a_j w / a_k = 2 w.
  const Case cases[] = {
      {PK_AGG_BOUND_LOWER, -4, 3.0, 1.5, 0.0, 6.0, 0.0},   // e > 0, lower bound of its own
      {PK_AGG_BOUND_LOWER, -2, 3.0, 1.5, 0.0, 6.0, 0.0},   // A only
      {PK_AGG_BOUND_LOWER, -3, 3.0, 1.5, 0.0, 0.0, 6.0},   // B only: e > 0 is the cone's
      {PK_AGG_BOUND_LOWER, -1, 3.0, 1.5, 0.0, 0.0, 6.0},   // neither
      {PK_AGG_BOUND_LOWER, -4, -3.0, 0.0, -3.0, 0.0, 0.0}, // the other sign stays on k
      {PK_AGG_BOUND_UPPER, -3, -3.0, -1.5, 0.0, -6.0, 0.0},
      {PK_AGG_BOUND_UPPER, -2, -3.0, -1.5, 0.0, 0.0, -6.0},
      {PK_AGG_BOUND_UPPER, -3, 3.0, 0.0, 3.0, 0.0, 0.0},
      {PK_AGG_BOUND_BOTH, -4, -3.0, -1.5, 0.0, -6.0, 0.0},
      {PK_AGG_BOUND_BOTH, -2, -3.0, -1.5, 0.0, 0.0, -6.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.code) + " " + std::to_string(c.g));
    StackModel m;
    PresolveRecord *rec = set_up(m);
    ASSERT_NE(rec, nullptr);
    // Row 0: 2 x0 - 4 x1 = 1, x1 eliminated; k's range from j is [0, 4].
    PostsolveRecord *r = push(m, c.kind, 0, 1.0, 0.0, 3, {0, 1, c.code}, {2.0, -4.0, 1.0});
    r->upper = 4.0;
    std::vector<double> x = {1.5, 0, 0}, pi = {0.0}, d1 = {c.g, 0, 0}, d2(3, 0.0);
    std::vector<int> cstat(3, 3), rstat(1, 1);
    ConeDualReplay C;
    post_init_cone_dual_replay(&C, m.env, 3, 1);
    C.d2 = d2.data();
    ASSERT_EQ(post_replay_reductions(m.env, rec, x.data(), d1.data(), pi.data(), cstat.data(), rstat.data(), &C), 0);
    post_free_cone_dual_replay(&C);
    EXPECT_DOUBLE_EQ(x[1], (1.0 - 2.0 * 1.5) / -4.0);
    EXPECT_DOUBLE_EQ(pi[0], c.pi);
    EXPECT_DOUBLE_EQ(d1[0], c.k_left);
    EXPECT_DOUBLE_EQ(d1[1], c.j_bound);
    EXPECT_DOUBLE_EQ(d2[1], c.j_cone);
  }
}

namespace {

// min c'x over 0 <= x <= 10 with rows x0 >= 1 and x1 <= 4 (both singletons):
// presolve removes everything.  x* = (1, 0); the row x0 >= 1 is tight with
// dual c0, the other is slack; d = (0, c1).  For a maximisation of -c'x the
// same point, duals in the problem's sense.
struct RemovedModel : vtest::DenseModel {
  explicit RemovedModel(int objsen)
      : DenseModel(objsen, {2.0 * objsen, 3.0 * objsen}, {0, 0}, {10, 10}, {{1, 0}, {0, 1}}, "GL", {1, 4}) {}
};

struct EnvVar {
  explicit EnvVar(const char *v) {
    if (v) setenv("VIRNO_OLDSTYLE_UNCRUSH", v, 1);
    else unsetenv("VIRNO_OLDSTYLE_UNCRUSH");
  }
  ~EnvVar() { unsetenv("VIRNO_OLDSTYLE_UNCRUSH"); }
};

}  // namespace

// The cone postsolve on a problem the presolve removed: x from the records
// alone with the feasibility flags 1 and 1; with the duals (the default and
// "Yes") the stored pi and d satisfy c - A'pi - d = 0 with complementarity;
// with the older mapping (exactly "yes") or the duals not wanted, pi and d
// are absent.
TEST(ConePostsolve, RemovedProblemMapsBackWithAndWithoutDuals) {
  struct Case {
    int objsen;
    const char *style;
    int qc_duals;
    bool duals;
  };
  const Case cases[] = {{1, nullptr, 1, true},  {-1, nullptr, 1, true}, {1, "Yes", 1, true},
                        {1, "yes", 1, false},   {1, nullptr, 0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.style ? c.style : "-") + " " + std::to_string(c.objsen) + " " +
                 std::to_string(c.qc_duals));
    EnvVar style(c.style);
    RemovedModel m(c.objsen);
    ASSERT_EQ(VRNpresolve(m.env, m.lp, VRN_ALG_BARRIER), 0);
    ASSERT_NE(m.lp->presolve, nullptr);
    ASSERT_EQ(m.lp->presolve->reduced, nullptr);
    m.lp->presolve->qc_duals = c.qc_duals;
    ASSERT_EQ(lp_init_solution_info(m.env, m.lp, 4), 0);
    ASSERT_EQ(qc_uncrush_solution(m.env, m.lp), 0);
    const SolutionInfo *si = m.lp->solinfo;
    ASSERT_NE(si, nullptr);
    EXPECT_NEAR(si->x[0], 1.0, 1e-12);
    EXPECT_NEAR(si->x[1], 0.0, 1e-12);
    EXPECT_EQ(si->pfeas, 1);
    EXPECT_EQ(si->dfeas, 1);
    const double c0 = 2.0 * c.objsen, c1 = 3.0 * c.objsen;
    EXPECT_NEAR(si->objval, c0 * 1.0, 1e-12);
    // Slacks rhs - a x: 'G' stored negated.
    EXPECT_NEAR(si->slack[0], -(1.0 - si->x[0]), 1e-12);
    EXPECT_NEAR(si->slack[1], 4.0 - si->x[1], 1e-12);
    if (!c.duals) {
      EXPECT_EQ(si->pi, nullptr);
      EXPECT_EQ(si->dj, nullptr);
      continue;
    }
    ASSERT_NE(si->pi, nullptr);
    ASSERT_NE(si->dj, nullptr);
    // The solution keeps its duals in minimisation form (the queries apply
    // the problem's sense): pi and d of the problem as given.
    const double sg = c.objsen;
    const double pi[2] = {sg * si->pi[0], sg * si->pi[1]}, dj[2] = {sg * si->dj[0], sg * si->dj[1]};
    const double A[2][2] = {{1, 0}, {0, 1}};
    const double cost[2] = {c0, c1};
    for (int j = 0; j < 2; ++j) {
      const double r = cost[j] - A[0][j] * pi[0] - A[1][j] * pi[1] - dj[j];
      EXPECT_NEAR(r, 0.0, 1e-9) << "column " << j;
    }
    // Complementarity: a column strictly inside its bounds has d = 0, the
    // slack row has dual 0; signs as for the problem's sense.
    EXPECT_NEAR(dj[0], 0.0, 1e-9);
    EXPECT_NEAR(pi[1], 0.0, 1e-9);
    EXPECT_GT(c.objsen * pi[0], 0.0);  // a 'G' row at its side
    EXPECT_GT(c.objsen * dj[1], 0.0);  // x1 at its lower bound
  }
}

// The barrier's entry: a problem with quadratic constraints asked for a
// crossover gets 1031 before anything is presolved or solved.
TEST(ConePostsolve, CrossoverMethodOnQuadraticConstraintsIsRefused) {
  vtest::DenseModel m(1, {1, 1}, {-10, -10}, {10, 10}, {{1, 1}}, "L", {5});
  const int qi[] = {0, 1};
  const double qv[] = {1.0, 1.0};
  ASSERT_EQ(VRNaddqconstr(m.env, m.lp, 0, 2, 4.0, 'L', nullptr, nullptr, qi, qi, qv, "c1"), 0);
  EXPECT_EQ(VRNhybbaropt(m.env, m.lp, VRN_ALG_PRIMAL), 1031);
  EXPECT_EQ(m.lp->presolve, nullptr);
}
