// One iteration of the QP simplex on small KKT problems built here from QPs
// whose optimum is known by construction: the ratio test on hand-set basic
// values and updated columns (the test derives the blocking steps, the
// Harris bound and the choice among near ties itself), the shift of a
// blocking variable that already violates its bound, the unbounded ray; the
// pricing against the test's own scan of the pairs; and whole runs of the
// pivots from a slack basis, where after every pivot each complementary pair
// but the pending one has exactly one basic member, the incremental pricing
// values equal the ones the test recomputes from scratch, the heap's choice is
// the best weighted candidate, and the run ends at the constructed optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "lu/lu.h"
#include "problem/model/change_cache.h"
#include "problem/model/problem_record.h"
#include "qp/pricing.h"
#include "qp/state.h"
#include "runtime/env.h"
#include "runtime/message.h"
#include "runtime/workvec.h"
#include "simplex/shared/fixed_columns.h"
#include "kkt_case.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr double INF = 1e20;

// QPs with a chosen optimal point and their KKT problems; here objsen * Q is
// positive definite in every case, so the optimum is unique.
using kktcase::Kkt;
using kktcase::make_kkt;
using kktcase::QpCase;

// A larger QP whose optimum is made the same way, with enough pairs and
// sparse enough updates for the candidate heap to work as a heap: n = 200, Q
// of 2 x 2 blocks (4 on the diagonal, -1 beside it), bounds [0, 5]; a third
// of the columns at each bound and a third between; ten rows over four
// columns each, alternately an active L row and an inactive G row.
QpCase generated_case() {
  const int n = 200, m = 10;
  QpCase c;
  c.what = "generated n = 200";
  c.objsen = 1;
  c.Q.assign(n, std::vector<double>(n, 0.0));
  for (int j = 0; j < n; ++j) {
    c.Q[j][j] = 4;
    if (j % 2 == 0) c.Q[j][j + 1] = c.Q[j + 1][j] = -1;
  }
  c.A.assign(m, std::vector<double>(n, 0.0));
  for (int i = 0; i < m; ++i)
    for (int j = 20 * i; j < 20 * i + 4; ++j) c.A[i][j] = 1 + 0.25 * (j % 3);
  c.lb.assign(n, 0.0);
  c.ub.assign(n, 5.0);
  for (int j = 0; j < n; ++j) {
    switch (j % 3) {
      case 0: c.x.push_back(0); c.xstat.push_back(0); c.d.push_back(0.5 + 0.1 * (j % 5)); break;
      case 1: c.x.push_back(1 + 0.5 * (j % 4)); c.xstat.push_back(1); c.d.push_back(0); break;
      default: c.x.push_back(5); c.xstat.push_back(2); c.d.push_back(-0.3 - 0.1 * (j % 7)); break;
    }
  }
  for (int i = 0; i < m; ++i) {
    const bool active = i % 2 == 0;
    c.sense += active ? 'L' : 'G';
    c.y.push_back(active ? -(1.0 + i) : 0.0);
    c.s.push_back(active ? 0.0 : 2.0);
  }
  return c;
}

const std::vector<QpCase> &run_cases() {
  static const std::vector<QpCase> all = {
      // One active G row (y = 1 >= 0), both x inside their bounds.
      {"active G row", 1, {{2, 1}, {1, 3}}, {{1, 1}}, "G", {0, 0}, {10, 10}, {1, 2}, {1, 1}, {0, 0}, {1}, {0}},
      // x0 at its lower bound (d >= 0), x2 at its upper bound (d <= 0), an
      // inactive L row (slack basic) and an active L row (y <= 0).
      {"bounds and L rows",
       1,
       {{4, 1, 0}, {1, 3, 1}, {0, 1, 2}},
       {{1, 1, 1}, {1, -1, 0}},
       "LL",
       {0, -5, -1},
       {3, 5, 2},
       {0, 1.5, 2},
       {0, 1, 2},
       {0.5, 0, -1},
       {0, -2},
       {2, 0}},
      // Maximisation of a concave objective with an active L row.
      {"maximisation", -1, {{-2, 0}, {0, -1}}, {{1, 1}}, "L", {0, 0}, {8, 4}, {2, 1}, {1, 1}, {0, 0}, {-3}, {0}},
      // No rows: only stationarity rows, x0 at its upper bound.
      {"no rows", 1, {{2, 1}, {1, 2}}, {}, "", {-1, -3}, {1, 3}, {1, 0.5}, {2, 1}, {-1.5, 0}, {}, {}},
      // An equality row and a G row, one x at its lower bound.
      {"equality and G rows",
       1,
       {{3, 0, 1}, {0, 2, 0}, {1, 0, 2}},
       {{1, 1, 0}, {0, 1, 1}},
       "EG",
       {0, 0, 0},
       {6, 6, 6},
       {1, 2, 0},
       {1, 1, 0},
       {0, 0, 2},
       {-1, 3},
       {0, 0}},
      generated_case(),
  };
  return all;
}

// A KKT problem with the records the QP simplex works on.
struct Bench {
  Kkt k;
  vtest::LoadedLp loaded;
  Environment *env;
  vrnlp *lp;
  QpSimplexState *st = nullptr;
  WorkVector column{};
  Bench(const QpCase &c, int kind)
      : k(make_kkt(c)),
        loaded(k.lp, true),
        env(reinterpret_cast<Environment *>(loaded.env)),
        lp(reinterpret_cast<vrnlp *>(loaded.lp)) {
    lp->probtype = 5;  // a KKT problem has its QP's type
    // As in a QP simplex run, the factorization keeps the order of the head
    // (the state's basis positions follow it).
    env->lp_params->basis_head_sort = -1;
    st = kktcase::open_qp_state(env, lp, k, kind);
    lp->basis_header->itlim = 1000000;
    lp->basis_header->objlim = kind == 1 ? -1e75 : 1e75;
    EXPECT_EQ(util_alloc_work_vector(env, &column, k.D), 0);
  }
  ~Bench() { util_free_work_vector(env, &column); }
  SolutionInfo *si() const { return lp->solinfo; }
  int32_t *mark() const { return lp->basis_header->colmark; }
  WorkCounter *wc() const { return env_counter(env); }
  // The basis of the given statuses, head in ascending column order.
  void set_basis(const std::vector<int> &status) {
    int p = 0;
    for (int j = 0; j < k.E; ++j) {
      si()->cstat[j] = status[j];
      st->basis_pos[j] = status[j] == 1 ? p : -1;
      if (status[j] == 1) si()->head[p++] = j;
    }
    ASSERT_EQ(p, k.D);
  }
  // The slack basis: every x nonbasic at a finite bound (the lower one when
  // there is one), its reduced cost basic; every slack and row dual basic.
  std::vector<int> slack_statuses() const {
    std::vector<int> s(k.E, 1);
    for (int j = 0; j < k.n; ++j) {
      s[j] = lp->data->lb[j] > -INF ? 0 : 2;
      s[k.D + j] = 1;
    }
    for (int i = 0; i < k.m; ++i) s[k.D + k.n + i] = 3;
    return s;
  }
  double value(int j) const {
    if (st->basis_pos[j] >= 0) return si()->xbasic[st->basis_pos[j]];
    if (si()->cstat[j] == 0) return st->work_lb[j];
    if (si()->cstat[j] == 2) return st->work_ub[j];
    return 0.0;
  }
  // The column given by (position, entry) pairs, listed.
  void set_column(const std::vector<std::pair<int, double>> &entries) {
    util_clear_work_vector(&column, wc());
    for (auto [p, a] : entries) util_push_work_vector(&column, p, a);
  }
};

// ---------------------------------------------------------------------------
// The test's own ratio test: the steps at which each position with an entry
// blocks direction d, the Harris bound and the chosen position.

struct Block {
  int position;
  double step, pivot;
};

std::vector<Block> blocking(const Bench &B, int d) {
  std::vector<Block> out;
  const SolutionInfo *si = B.si();
  for (int e = 0; e < B.column.listed; ++e) {
    const int r = B.column.positions[e];
    const double a = B.column.values[r];
    // x_r(t) = x_r - d a t meets the bound it moves towards.
    const double rate = -d * a;
    if (std::fabs(a) <= 1e-13) continue;
    if (rate < 0 && si->work_b[r] > -INF) out.push_back({r, (si->xbasic[r] - si->work_b[r]) / -rate, std::fabs(a)});
    if (rate > 0 && si->work_c[r] < INF) out.push_back({r, (si->work_c[r] - si->xbasic[r]) / rate, std::fabs(a)});
  }
  return out;
}

// The position the two-pass rule takes, -1 for none, with its Harris bound.
int harris_choice(const Bench &B, const std::vector<Block> &blocks, double delta, double c, int preferred,
                  double *harris) {
  double H = 1e75;
  for (const Block &b : blocks) H = std::min(H, b.step + delta / b.pivot);
  H = std::max(0.0, H);
  *harris = H;
  const double limit = std::min(delta + c, H);
  double big = 0;
  for (const Block &b : blocks) big = std::max(big, b.pivot);
  for (const Block &b : blocks)
    if (b.step <= limit && b.position == preferred && b.pivot >= 1e-8 && b.pivot >= 1e-8 * big) return b.position;
  int best = -1;
  double score = 0;
  for (const Block &b : blocks) {
    if (b.step > limit) continue;
    const double w = b.pivot * B.lp->data->matcnt[B.si()->head[b.position]];
    if (w > score) {
      score = w;
      best = b.position;
    }
  }
  return best;
}

// The hand-set states of the ratio tests, on the first case (n = 2, m = 1):
// primal mode (kind 1, phase 2) with x1 entering from its lower bound; the
// basic columns x0, s0, y0 and d1 sit at positions 0, 1, 2, 3 (their entry
// counts, the weights of the choice, are 3, 1, 2 and 1).
void primal_table_state(Bench &B) {
  std::vector<int> status(B.k.E, 3);
  status[0] = 1;         // x0
  status[1] = 0;         // x1, entering
  status[2] = 1;         // s0
  status[3] = 1;         // y0
  status[B.k.D + 1] = 1; // d1, the entering column's partner
  B.set_basis(status);
  B.st->phase = 2;
  ASSERT_TRUE(qp_in_primal_mode(B.lp));
}

struct RatioCase {
  const char *what;
  std::vector<double> x, lo, hi;               // per position 0..3
  std::vector<std::pair<int, double>> column;  // updated entering column
  int d;                                       // direction
  double c;                                    // the entering variable's own step bound
  int preferred;                               // entering partner position, -1 none
  int expect_status;                           // 0 or 2
};

TEST(QpRatio, TwoPassChoiceTable) {
  const double N = -INF, X = INF;
  const std::vector<RatioCase> cases = {
      {"one blocking position", {1, 5, 0, 0}, {0, N, N, N}, {X, X, X, X}, {{0, 0.5}, {1, 2}}, 1, 1e75, -1, 0},
      {"the smaller step blocks", {1, 2, 0, 0}, {0, 0, N, N}, {X, X, X, X}, {{0, 1}, {1, 1}}, 1, 1e75, -1, 0},
      {"equal steps and weighted pivots: the first in order",
       {0, 2, 0, 2}, {N, 0, N, 0}, {X, X, X, X}, {{1, 1}, {3, 1}}, 1, 1e75, -1, 0},
      {"near ties: the larger pivot wins",
       {1e-3, 1.00001, 0, 0}, {0, 0, N, N}, {X, X, X, X}, {{0, 1e-3}, {1, 1}}, 1, 1e75, -1, 0},
      {"a larger pivot beyond the Harris bound does not compete",
       {1, 100.1, 0, 0}, {0, 0, N, N}, {X, X, X, X}, {{0, 1}, {1, 100}}, 1, 1e75, -1, 0},
      {"upper bounds block the downward direction",
       {1, 2, 0, 0}, {N, N, N, N}, {3, 2.5, X, X}, {{0, 1}, {1, 1}}, -1, 1e75, -1, 0},
      {"the preferred partner wins over a larger pivot",
       {0, 5, 0, 1}, {N, 0, N, 0}, {X, X, X, X}, {{1, 5}, {3, 1}}, 1, 1e75, 3, 0},
      {"the entering variable's own bound comes first",
       {10, 10, 0, 0}, {0, 0, N, N}, {X, X, X, X}, {{0, 1}, {1, 1}}, 1, 4, -1, 0},
      {"tiny pivots only, no bound: unbounded",
       {1, 1, 0, 0}, {0, 0, N, N}, {X, X, X, X}, {{0, 1e-10}, {1, -1e-10}}, 1, 1e75, -1, 2},
      {"nothing blocks, no bound: unbounded", {1, 1, 0, 0}, {N, N, N, N}, {X, X, X, X}, {{0, 1}}, 1, 1e75, -1, 2},
      {"tiny pivots only, own bound 4", {1, 1, 0, 0}, {0, 0, N, N}, {X, X, X, X}, {{0, 1e-10}}, 1, 4, -1, 0},
      {"nothing blocks, own bound 4", {1, 1, 0, 0}, {N, N, N, N}, {X, X, X, X}, {{0, 1}, {1, 2}}, -1, 4, -1, 0},
  };
  const QpCase &qc = run_cases()[0];
  for (const RatioCase &rc : cases) {
    SCOPED_TRACE(rc.what);
    Bench B(qc, 1);
    primal_table_state(B);
    B.st->entering_partner_pos = rc.preferred;
    B.st->perturbation.enabled = 0;  // no shifts in this table
    for (size_t p = 0; p < rc.x.size(); ++p) {
      B.si()->xbasic[p] = rc.x[p];
      B.si()->work_b[p] = rc.lo[p];
      B.si()->work_c[p] = rc.hi[p];
    }
    B.set_column(rc.column);
    RatioTestData *R = B.st->ratio;
    R->pivot_tol = 1e-8;
    R->work_tol = 1e-6;
    const int status_rt = qp_ratio_test(B.env, R, B.lp, rc.d, &B.column, 1, 0.0, rc.c);
    ASSERT_EQ(status_rt, rc.expect_status);
    // The bounds the test handed in are all back.
    for (size_t p = 0; p < rc.x.size(); ++p) {
      EXPECT_EQ(B.si()->work_b[p], rc.lo[p]);
      EXPECT_EQ(B.si()->work_c[p], rc.hi[p]);
    }
    if (rc.expect_status == 2) continue;
    const std::vector<Block> blocks = blocking(B, rc.d);
    double big = 0;
    for (const Block &b : blocks) big = std::max(big, b.pivot);
    double H = 1e75;
    int expect = big < 1e-9 ? -1 : harris_choice(B, blocks, 1e-6, rc.c, rc.preferred, &H);
    double expect_step = 0;
    if (expect >= 0) {
      for (const Block &b : blocks)
        if (b.position == expect) expect_step = b.step;
      if (expect != rc.preferred && rc.c < H) expect = -1;
    }
    if (expect < 0) expect_step = rc.c;
    EXPECT_EQ(R->leaving, expect);
    EXPECT_DOUBLE_EQ(R->step, expect_step);
    // x1 moves by its own bound to the side it moves towards.
    if (expect < 0) {
      EXPECT_EQ(R->leave_kind, rc.d > 0 ? QP_LEAVE_UPPER : QP_LEAVE_LOWER);
    }
  }
}

// The leave kind of a blocking primal column follows the side it reaches.
TEST(QpRatio, LeavingSideFollowsTheBoundReached) {
  const QpCase &qc = run_cases()[0];
  for (int d : {1, -1}) {
    for (double a : {2.0, -2.0}) {
      Bench B(qc, 1);
      primal_table_state(B);
      B.st->perturbation.enabled = 0;
      const int p = B.st->basis_pos[0];  // x0
      B.si()->xbasic[p] = 1;
      B.si()->work_b[p] = 0;
      B.si()->work_c[p] = 3;
      B.set_column({{p, a}});
      B.st->ratio->work_tol = 1e-9;
      ASSERT_EQ(qp_ratio_test(B.env, B.st->ratio, B.lp, d, &B.column, 1, 0.0, 1e75), 0);
      ASSERT_EQ(B.st->ratio->leaving, p);
      const bool falls = d * a > 0;  // x0 falls to its lower bound
      EXPECT_EQ(B.st->ratio->leave_kind, falls ? QP_LEAVE_LOWER : QP_LEAVE_UPPER);
      EXPECT_DOUBLE_EQ(B.st->ratio->step, falls ? 1 / std::fabs(a) : 2 / std::fabs(a));
    }
  }
}

// A pivot that would send the leaving column to an infinite bound (a
// pending member's one-sided bound taken at an infinite upper bound, as dual
// mode sets it) is rejected before anything changes: the column stays basic
// and no nonbasic column carries 1e20 into the basic values.
TEST(QpRatio, NoColumnLeavesToAnInfiniteBound) {
  const QpCase &qc = run_cases()[0];
  for (int status : {0, 2}) {
    SCOPED_TRACE(status);
    Bench B(qc, 1);
    primal_table_state(B);
    const int p = B.st->basis_pos[0];  // x0
    (status == 0 ? B.st->work_lb[0] : B.st->work_ub[0]) = status == 0 ? -INF : INF;
    B.si()->xbasic[p] = 1;
    B.set_column({{p, 2.0}});
    double dz = 0;
    EXPECT_EQ(qp_update_basis(B.env, B.lp, p, status, 1, &dz, &B.column), ISTAT_PIVOT_REJECTED);
    EXPECT_EQ(B.si()->cstat[0], 1);
    EXPECT_EQ(B.si()->cstat[1], 0);
    EXPECT_EQ(B.si()->head[p], 0);
    EXPECT_EQ(B.si()->xbasic[p], 1.0);
  }
}

// A step of a complementary sequence in primal mode whose entering column is
// a reduced cost: on the first case, pair 0 pending (x0 and d0 basic, d0 held
// at its sign by the one-sided bound [0, inf)), x1 just left to its upper
// bound, so d1 enters downwards.  When the step moves neither x0 (L = 0) nor
// any bounded primal value, the objective does not change in either
// direction: nothing blocking d1's own direction is no unbounded ray, and the
// other direction, in which d0 reaches 0, is taken.  When x0 moves, the
// objective changes and the direction stands.
TEST(QpRatio, PendingStepThatMovesOnlyMultipliersIsNoRay) {
  const QpCase &qc = run_cases()[0];  // n = 2, m = 1: x0 x1 s0 y0 | d0 d1 t0
  struct Row {
    const char *what;
    double x0_entry;  // entry of the updated column at x0's position
    int expect_status;
  };
  for (const Row &row : {Row{"only multipliers move", 0.0, 0}, Row{"the pending x0 moves as well", 0.5, 2}}) {
    SCOPED_TRACE(row.what);
    Bench B(qc, 1);
    std::vector<int> status(B.k.E, 3);
    status[0] = 1;           // x0
    status[1] = 2;           // x1 at its upper bound
    status[2] = 1;           // s0
    status[3] = 1;           // y0
    status[B.k.D + 0] = 1;   // d0: pair 0 pending
    B.set_basis(status);
    B.st->phase = 2;
    ASSERT_TRUE(qp_in_primal_mode(B.lp));
    B.st->pending_pair = 0;
    B.st->perturbation.enabled = 0;
    const int px = B.st->basis_pos[0], ps = B.st->basis_pos[2], py = B.st->basis_pos[3], pd = B.st->basis_pos[B.k.D];
    const double d0 = 2, rate = 1.5;
    const std::vector<std::tuple<int, double, double, double>> values = {
        {px, 1, -INF, INF}, {ps, 3, 0, INF}, {py, 0.5, -INF, INF}, {pd, d0, 0, INF}};
    for (auto [p, v, lo, hi] : values) {
      B.si()->xbasic[p] = v;
      B.si()->work_b[p] = lo;
      B.si()->work_c[p] = hi;
    }
    std::vector<std::pair<int, double>> entries = {{py, 1.0}, {pd, rate}};
    if (row.x0_entry != 0) entries.push_back({px, row.x0_entry});
    B.set_column(entries);
    const int entering = B.k.D + 1;  // d1
    int dir = 0;
    qp_entering_gap(B.lp, entering, -1, &dir);
    ASSERT_EQ(dir, -1);  // d1 of x1 at its upper bound goes down
    RatioTestData *R = B.st->ratio;
    R->pivot_tol = 1e-8;
    R->work_tol = 1e-9;
    const int rt = qp_ratio_test(B.env, R, B.lp, dir, &B.column, entering, d0, 1e75);
    ASSERT_EQ(rt, row.expect_status);
    for (auto [p, v, lo, hi] : values) {
      EXPECT_EQ(B.si()->work_b[p], lo);
      EXPECT_EQ(B.si()->work_c[p], hi);
    }
    if (row.expect_status != 0) continue;
    // d0 falls to 0 after d0 / rate: it leaves, and the pair closes.
    EXPECT_EQ(R->leaving, pd);
    EXPECT_DOUBLE_EQ(R->step, d0 / rate);
    EXPECT_EQ(R->leave_kind, QP_LEAVE_FREE);
    EXPECT_EQ(R->objective_change, 0.0);
  }
}

// A step of a complementary sequence in dual mode (kind 2, phase 2) on the
// first case: pair 0 pending (x0 and d0 basic), x1 entering from its lower
// bound, x0 blocking after t = 40 at rate L = 0.5, d0 not moving (K = 0).  The
// objective then changes by F = -L t b, b the value of d0.  With b within the
// feasibility tolerance of 0 that change is the noise of b and the step is
// taken; with b well away from 0 the wrong-way change stands and the step is
// doubtful (9003).
TEST(QpRatio, PendingStepOnAReducedCostWithinToleranceIsNotDoubtful) {
  const QpCase &qc = run_cases()[0];  // n = 2, m = 1: x0 x1 s0 y0 | d0 d1 t0
  struct Row {
    const char *what;
    double b;  // value of d0
    int expect_status;
  };
  for (const Row &row : {Row{"d0 within tolerance of 0", 1.5e-6, 0}, Row{"d0 well away from 0", 1e-3, 9003}}) {
    SCOPED_TRACE(row.what);
    Bench B(qc, 2);
    std::vector<int> status(B.k.E, 3);
    status[0] = 1;           // x0
    status[1] = 0;           // x1 at its lower bound, entering
    status[2] = 1;           // s0
    status[3] = 1;           // y0
    status[B.k.D + 0] = 1;   // d0: pair 0 pending
    B.set_basis(status);
    B.st->phase = 2;
    ASSERT_FALSE(qp_in_primal_mode(B.lp));
    B.st->pending_pair = 0;
    B.st->perturbation.enabled = 0;
    const int px = B.st->basis_pos[0], ps = B.st->basis_pos[2], py = B.st->basis_pos[3], pd = B.st->basis_pos[B.k.D];
    const double rate = 0.5, t = 40;
    const std::vector<std::tuple<int, double, double, double>> values = {
        {px, 1, 1 - rate * t, INF}, {ps, 3, -INF, INF}, {py, 0.5, -INF, INF}, {pd, row.b, 0, INF}};
    for (auto [p, v, lo, hi] : values) {
      B.si()->xbasic[p] = v;
      B.si()->work_b[p] = lo;
      B.si()->work_c[p] = hi;
    }
    B.set_column({{px, rate}, {py, 1.0}});
    int dir = 0;
    qp_entering_gap(B.lp, 1, -1, &dir);
    ASSERT_EQ(dir, 1);  // x1 leaves its lower bound upwards
    RatioTestData *R = B.st->ratio;
    R->pivot_tol = 1e-8;
    R->work_tol = 1e-9;
    const int rt = qp_ratio_test(B.env, R, B.lp, dir, &B.column, 1, row.b, 1e75);
    EXPECT_EQ(rt, row.expect_status);
    EXPECT_EQ(R->leaving, px);
    EXPECT_DOUBLE_EQ(R->step, t);
    // The objective change of the step: F = -L t b (times the primal scale, 1).
    EXPECT_NEAR(R->objective_change, -rate * t * row.b, 1e-12);
  }
}

// The bound-change estimate of a branching on basic x0 (position 0 of the
// table state): the new bound is put on x0's position for the test, the
// two-pass choice prefers x0 itself, and the estimate is d t (v - x0 +
// alpha0 d t / 2) for the chosen step t; 0 for a negative step, 1e75 when
// nothing can move.  The position's bound is back afterwards.
TEST(QpRatio, BoundChangeEstimate) {
  struct Est {
    const char *what;
    double x0, v;
    int d;
    std::vector<std::pair<int, double>> column;
    double x1;       // value of s0 at position 1 (lower bound 0)
    double expect;   // the estimate
  };
  // x0 = 5 falls at rate 2 to a new lower bound 3: t = 1.
  const double e1 = -1 * 1.0 * (3 - 5 + (-2.0) * -1 * 1.0 / 2);
  // s0 = 0.5 falls at rate 1 to 0 first: t = 0.5.
  const double e2 = -1 * 0.5 * (3 - 5 + (-2.0) * -1 * 0.5 / 2);
  const std::vector<Est> cases = {
      {"x0 reaches its new bound", 5, 3, -1, {{0, -2}}, 10, e1},
      {"another position blocks first", 5, 3, -1, {{0, -2}, {1, -1}}, 0.5, e2},
      {"the new bound is already cut off: step below zero", 2, 3, -1, {{0, -2}}, 10, 0},
      {"tiny pivots only", 5, 3, -1, {{0, -1e-10}}, 10, 1e75},
  };
  const QpCase &qc = run_cases()[0];
  for (const Est &c : cases) {
    SCOPED_TRACE(c.what);
    Bench B(qc, 1);
    primal_table_state(B);
    for (int p = 0; p < 4; ++p) {
      B.si()->work_b[p] = -INF;
      B.si()->work_c[p] = INF;
    }
    B.si()->xbasic[0] = c.x0;
    B.si()->xbasic[1] = c.x1;
    B.si()->work_b[1] = 0;
    B.set_column(c.column);
    RatioTestData *R = B.st->ratio;
    R->pivot_tol = 1e-8;
    R->work_tol = 1e-9;
    double out = -7;
    const double est = qp_bound_change_estimate(B.env, R, B.lp, c.d, &B.column, B.k.D + 0, c.v, &out);
    EXPECT_DOUBLE_EQ(est, c.expect);
    EXPECT_EQ(out, est);
    EXPECT_EQ(B.si()->work_b[0], -INF);  // the bound is put back
    EXPECT_EQ(B.si()->work_c[0], INF);
  }
}

// A blocking primal column already below its lower bound by more than the
// allowance gets its bound widened by max(10 delta, violation) (phase 2: no
// random factor), at its position and in its working bound, and the test
// makes another pass; in phase 2 a needed shift above 1000 is not made and
// the doubtful step is reported (9003).
TEST(QpRatio, ShiftedBoundAndRepeatedPass) {
  const QpCase &qc = run_cases()[0];
  struct Shift {
    const char *what;
    double violation;
    bool shifted;
  };
  for (const Shift &sc : {Shift{"small violation", 0.01, true}, Shift{"violation within the allowance", 5e-8, true},
                          Shift{"needed shift above 1000", 2000, false}}) {
    SCOPED_TRACE(sc.what);
    Bench B(qc, 1);
    primal_table_state(B);
    const double delta = 1e-8;
    const int p = B.st->basis_pos[0], q = B.st->basis_pos[2];  // x0 and s0
    B.si()->xbasic[p] = -sc.violation;  // x0 below its lower bound 0
    B.si()->work_b[p] = 0;
    B.si()->work_c[p] = INF;
    B.si()->xbasic[q] = 5;
    B.si()->work_b[q] = 0;
    B.si()->work_c[q] = INF;
    B.set_column({{p, 1}, {q, 1}});
    B.st->ratio->work_tol = delta;
    B.st->ratio->pivot_tol = 1e-8;
    const int64_t shifts = B.st->perturbation.shift_count;
    const int status_rt = qp_ratio_test(B.env, B.st->ratio, B.lp, 1, &B.column, 1, 0.0, 1e75);
    if (!sc.shifted) {
      EXPECT_EQ(status_rt, ISTAT_PIVOT_REJECTED);
      EXPECT_EQ(B.st->work_lb[0], 0.0);
      continue;
    }
    const double widen = std::max(10 * delta, sc.violation);
    if (-sc.violation < -10 * delta) {
      EXPECT_DOUBLE_EQ(B.st->work_lb[0], -widen);
      EXPECT_DOUBLE_EQ(B.si()->work_b[p], -widen);
      EXPECT_EQ(B.st->perturbation.shift_count, shifts + 1);
      // The step after the shift: x0 reaches its widened bound.
      EXPECT_EQ(status_rt, 0);
      EXPECT_EQ(B.st->ratio->leaving, p);
      EXPECT_NEAR(B.st->ratio->step, widen - sc.violation, 1e-15);
      EXPECT_GE(B.st->ratio->step, 0.0);
    } else {
      // Within the allowance: no shift, x0 blocks at once.
      EXPECT_EQ(B.st->work_lb[0], 0.0);
      EXPECT_EQ(B.st->ratio->leaving, p);
    }
  }
}

// In dual mode a blocking reduced cost beyond its sign bound is moved to it by
// a change of the working cost of its pair's row, with the objective offset.
TEST(QpRatio, DualValueShiftMovesTheCost) {
  const QpCase &qc = run_cases()[0];
  Bench B(qc, 2);
  B.set_basis(B.slack_statuses());
  B.st->phase = 2;  // kind 2, phase 2: dual mode
  ASSERT_FALSE(qp_in_primal_mode(B.lp));
  const int k = 0, p = B.st->basis_pos[B.k.D + k];
  ASSERT_GE(p, 0);
  const int row = B.k.m + k;
  // Reduced cost of x0 (at lower) must be >= 0: set it to -0.3.
  B.si()->xbasic[p] = -0.3;
  B.si()->work_b[p] = 0;
  B.si()->work_c[p] = INF;
  const double rhs0 = B.st->work_rhs[row], off0 = B.lp->basis_header->saved_objoffset;
  B.st->work_shift_tol = 1e-9;
  ASSERT_EQ(qp_shift_dual_value(&B.st->perturbation, B.env, B.lp, p, 2), 1);
  EXPECT_DOUBLE_EQ(B.si()->xbasic[p], 0.0);
  EXPECT_DOUBLE_EQ(B.st->work_rhs[row], rhs0 + 0.3);
  EXPECT_DOUBLE_EQ(B.lp->basis_header->saved_objoffset, off0 - 0.3 * B.st->work_lb[k] / 2);
  // A primal column is never shifted this way.
  EXPECT_EQ(qp_shift_dual_value(&B.st->perturbation, B.env, B.lp, B.st->basis_pos[B.k.n], 2), 0);
}

// ---------------------------------------------------------------------------
// Pricing

// The test's own price of pair k: what the iteration type asks of it.
double own_price(const Bench &B, int k, bool primal) {
  const SolutionInfo *si = B.si();
  const int D = B.k.D;
  const double tau = B.st->feas_tol;
  if (primal) {
    if (B.mark()[k] != 0 || B.st->basis_pos[D + k] < 0) return 1e37;
    const double y = si->xbasic[B.st->basis_pos[D + k]];
    if (si->cstat[k] == 0) return y;
    if (si->cstat[k] == 2) return -y;
    if (si->cstat[k] == 3) return std::fabs(y) > 10 * tau ? -1e37 : -std::fabs(y);
    return 1e37;
  }
  if (B.mark()[D + k] != 0 || k == B.st->pending_pair || B.st->basis_pos[k] < 0) return 1e37;
  const double x = si->xbasic[B.st->basis_pos[k]], l = B.st->work_lb[k], u = B.st->work_ub[k];
  if (l > -INF && x < l) return x - l;
  if (u < INF && x > u) return u - x;
  return 1e37;
}

// The column the test's own scan takes: the heap rule (most negative weighted
// price below -tau) or the full rule (largest violation above tau, a free
// pair beyond 10 tau at once).
int own_heap_choice(const Bench &B, bool primal) {
  int best = -1;
  double key = 0;
  for (int k = 0; k < B.k.P; ++k) {
    const double v = own_price(B, k, primal);
    const double w = v * B.st->bias.weights[k];
    if (v < 0 && w < key) {
      key = w;
      best = k;
    }
  }
  if (best < 0 || !(own_price(B, best, primal) < -B.st->feas_tol)) return -1;
  return primal ? best : B.k.D + best;
}

int own_full_choice(const Bench &B, bool primal) {
  const double tau = B.st->feas_tol;
  int best = -1;
  double v_best = tau;
  for (int p = 0; p < B.k.D; ++p) {
    const int h = B.si()->head[p];
    const double v = B.si()->xbasic[p];
    if (primal) {
      if (h < B.k.D || B.mark()[h - B.k.D] != 0) continue;
      const int k = h - B.k.D;
      const int s = B.si()->cstat[k];
      const double viol = s == 0 ? -v : s == 2 ? v : s == 3 ? std::fabs(v) : -1;
      if (s == 3 && viol > 10 * tau) return k;
      if (viol > v_best) v_best = viol, best = k;
    } else {
      if (h >= B.k.P || B.mark()[B.k.D + h] != 0) continue;
      const double l = B.st->work_lb[h], u = B.st->work_ub[h];
      const double viol = (l > -INF && v < l) ? l - v : (u < INF && v > u) ? v - u : 0;
      if (viol > v_best) v_best = viol, best = B.k.D + h;
    }
  }
  return best;
}

// A table of small states on the second case (n = 3, m = 2; x0..x2 are
// columns 0..2, s0, s1 3..4, the reduced costs d 7..9 and t 10..11): the basic
// values are set by hand, then heap and full pricing pick what the test's
// scans pick.
TEST(QpRatio, PricingPicksTheColumnOfTheOwnScan) {
  const QpCase &qc = run_cases()[1];
  struct State {
    const char *what;
    int kind;
    std::vector<std::pair<int, double>> values;  // (basic column, value)
    std::vector<int> rejected;                   // columns marked 33
    int expect;                                  // the column both scans take, -1 none
  };
  const std::vector<State> states = {
      {"primal mode, one wrong-signed reduced cost", 1, {{7, 0.5}, {8, -0.2}, {9, -0.1}}, {}, 1},
      {"primal mode, x2 at its upper bound", 1, {{7, 0.5}, {8, 0.2}, {9, 0.3}}, {}, 2},
      {"primal mode, the best one rejected", 1, {{7, -0.4}, {8, -0.9}, {9, -0.1}}, {1}, 0},
      {"primal mode, none", 1, {{7, 0.4}, {8, 0.9}, {9, -0.3}}, {}, -1},
      {"primal mode, a violation within tau is none", 1, {{7, -1e-9}, {8, 0}, {9, 0}}, {}, -1},
      {"dual mode, bound violations", 2, {{0, -0.1}, {1, 0.2}, {3, 5}, {4, -1}}, {}, 11},
      {"dual mode, the worst violation rejected", 2, {{0, -0.1}, {1, 0.2}, {3, 5}, {4, -1}}, {11}, 7},
      {"dual mode, above the upper bound", 2, {{0, 1}, {1, 5.5}, {3, 5}, {4, 1}}, {}, 8},
  };
  for (const State &S : states) {
    SCOPED_TRACE(S.what);
    for (double mode : {0.0, 1.0}) {
      Bench B(qc, S.kind);
      // x at their lower bounds but x2 at its upper; slacks, duals basic.
      std::vector<int> status = B.slack_statuses();
      status[2] = 2;
      if (S.kind == 2) {
        // Dual mode prices basic primal columns: x0, x1 basic, their
        // reduced costs nonbasic.
        status[0] = status[1] = 1;
        status[B.k.D + 0] = status[B.k.D + 1] = 3;
      }
      B.set_basis(status);
      B.st->phase = 2;
      ASSERT_EQ(qp_in_primal_mode(B.lp), S.kind == 1);
      B.st->pricing_mode = mode;
      for (auto [j, v] : S.values) {
        ASSERT_GE(B.st->basis_pos[j], 0) << "column " << j;
        B.si()->xbasic[B.st->basis_pos[j]] = v;
      }
      for (int j : S.rejected) B.mark()[j] = 33;
      const bool primal = S.kind == 1;
      qp_rebuild_infeasibilities(B.lp, B.wc());
      for (int k = 0; k < B.k.P; ++k) EXPECT_EQ(B.st->infeas[k], own_price(B, k, primal)) << "pair " << k;
      const int own = mode < 1 ? own_heap_choice(B, primal) : own_full_choice(B, primal);
      EXPECT_EQ(own, S.expect) << "the test's own scan";
      int entering = -2;
      const int found = qp_price(B.env, B.st, B.lp, &entering);
      EXPECT_EQ(found, own >= 0 ? 1 : 0) << "mode " << mode;
      EXPECT_EQ(entering, own) << "mode " << mode;
      if (own >= 0) {
        const int partner = own < B.k.D ? B.k.D + own : own - B.k.D;
        EXPECT_EQ(B.st->entering_partner_pos, B.st->basis_pos[partner]);
      }
    }
  }
}

// A free nonbasic pair whose reduced cost is beyond 10 tau prices at -1e37 and
// is taken before every other candidate.
TEST(QpRatio, FreePairBeyondTenTauIsTakenFirst) {
  const QpCase &qc = run_cases()[3];  // no rows: P = n = 2
  Bench B(qc, 1);
  std::vector<int> status = B.slack_statuses();
  status[0] = 3;  // x0 free at 0 (its bounds do not matter to the pricing)
  B.set_basis(status);
  B.st->phase = 2;
  const int p0 = B.st->basis_pos[B.k.D + 0], p1 = B.st->basis_pos[B.k.D + 1];
  B.si()->xbasic[p0] = 20 * B.st->feas_tol;  // violation of the free x0
  B.si()->xbasic[p1] = -5.0;                 // much larger violation of x1 at lower
  qp_rebuild_infeasibilities(B.lp, B.wc());
  EXPECT_EQ(B.st->infeas[0], -1e37);
  for (double mode : {0.0, 1.0}) {
    B.st->pricing_mode = mode;
    int entering = -1;
    ASSERT_EQ(qp_price(B.env, B.st, B.lp, &entering), 1);
    EXPECT_EQ(entering, 0) << "mode " << mode;
  }
}

// When every candidate of a pivot is rejected and none had an acceptable
// pivot, a Markowitz threshold below 0.1 goes up to 0.1, with one warning
// line; without any candidate left the pass reports an unbounded end.  Here
// the candidates are rejected because their violations are below the error
// estimate of the basis header.
TEST(QpRatio, AllCandidatesRejectedRaiseTheMarkowitzThreshold) {
  const QpCase &qc = run_cases()[1];
  Bench B(qc, 1);
  std::vector<int> status = B.slack_statuses();
  B.set_basis(status);
  B.st->phase = 2;
  for (int k = 0; k < 3; ++k) B.si()->xbasic[B.st->basis_pos[B.k.D + k]] = -0.5 - k;  // all three wrong-signed
  qp_rebuild_infeasibilities(B.lp, B.wc());
  B.env->lp_params->simdisplay = 1;
  vtest::Sink warnings;
  msg_add_func_dest(B.env, B.env->channel_ptr[1], &warnings, &vtest::Sink::put);
  BasisHeader *bh = B.lp->basis_header;
  bh->markowitz = 0.01;
  bh->error_primal = 1e10;
  int entering = -1;
  ASSERT_EQ(qp_price(B.env, B.st, B.lp, &entering), 1);
  EXPECT_EQ(qp_pivot_safeguarded(B.env, B.lp, entering), 0);
  EXPECT_EQ(bh->markowitz, 0.1);
  EXPECT_EQ(std::count(warnings.lines.begin(), warnings.lines.end(), std::string("Markowitz threshold set to 0.1\n")),
            1);
  EXPECT_EQ(B.lp->solnstat, VRN_STAT_UNBOUNDED);
  // Every tried column is marked rejected and no longer priced.
  EXPECT_EQ(B.st->rejected_count, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(B.mark()[k], 33) << "x" << k;
    EXPECT_EQ(B.st->infeas[k], 1e37) << "x" << k;
  }
}

// The one step of a complementary sequence, turned down by the ratio test for
// its objective change alone (the pending reduced cost is set here to a value
// that makes the step move the objective the wrong way), is forced at once:
// no refactorization first, which could not change the step.  The state is
// reached by pivots of the primal kind from the slack basis until a sequence
// is under way in primal mode (phase 2) on a factor with at least two
// updates.
TEST(QpRatio, SequenceStepTurnedDownForItsObjectiveIsForcedWithoutRefactoring) {
  Bench B(generated_case(), 1);
  B.set_basis(B.slack_statuses());
  ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
  qp_rebuild_infeasibilities(B.lp, B.wc());
  BasisHeader *bh = B.lp->basis_header;
  const int D = B.k.D;
  bool tested = false;
  for (int it = 0; it < 2000 && !tested && B.lp->solnstat == 0; ++it) {
    int entering = -1;
    ASSERT_EQ(qp_choose_entering(B.env, B.lp, &entering), 0);
    if (B.lp->solnstat || entering < 0) break;
    const int p = B.st->pending_pair;
    if (p >= 0 && qp_in_primal_mode(B.lp) && lu_update_count_of_variant(B.lp->factor) >= 2) {
      // The rate L of the pending x_p along the entering column.
      int dir = 0;
      qp_entering_gap(B.lp, entering, B.st->entering_partner_pos, &dir);
      PackedVector a;
      util_get_matrix_column(B.lp, entering, &a);
      lu_ftran_entering_of_variant(B.lp->factor, &bh->work, &a, B.wc());
      const double L = bh->work.values[B.st->basis_pos[p]];
      lu_drop_update_vectors_of_variant(B.lp->factor);
      if (std::fabs(L) > 1e-3 && dir != 0) {
        // b of the sign that makes F = (-L d t)(b - ...) grow: the wrong way.
        const int q = B.st->basis_pos[D + p];
        B.si()->xbasic[q] = -L * dir > 0 ? 50.0 : -50.0;
        qp_set_basic_bounds(B.lp, q, q, B.wc());
        const int64_t factorizations = bh->factor_count;
        EXPECT_EQ(qp_pivot_safeguarded(B.env, B.lp, entering), 0);
        EXPECT_EQ(bh->factor_count, factorizations);
        EXPECT_EQ(bh->entering, entering);
        tested = true;
        break;
      }
    }
    int st = qp_pivot_safeguarded(B.env, B.lp, entering);
    if (st == ISTAT_PIVOT_REJECTED) st = 0;
    ASSERT_EQ(st, 0);
    ++B.si()->itcnt;
  }
  EXPECT_TRUE(tested) << "no sequence step on a twice-updated factor was reached";
}

// ---------------------------------------------------------------------------
// Whole runs of pivots from the slack basis

struct RunReport {
  int status = 0;
  int pivots = 0;
  int heap_checks = 0;       // iterations whose pricing data the test checked
  int heap_mode_checks = 0;  // of them, those with the candidate heap in heap mode
  int flips = 0;             // bound flips
  int sequences = 0;         // complementary pivot sequences started
  std::vector<double> x;
};

// Runs the choice and the pivots of the QP simplex from the slack basis; after
// every pivot checks the pairs and the pricing data.
RunReport run(const QpCase &qc, int kind, double mode) {
  RunReport rep;
  Bench B(qc, kind);
  B.set_basis(B.slack_statuses());
  B.st->pricing_mode = mode;
  EXPECT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
  qp_rebuild_infeasibilities(B.lp, B.wc());
  const int P = B.k.P, D = B.k.D;
  for (int it = 0; it < 2000 && B.lp->solnstat == 0; ++it) {
    // The pairs: one basic member each, but for the pending pair (two) and
    // one other pair (none) during a complementary sequence.
    int both = 0, none = 0;
    for (int k = 0; k < P; ++k) {
      const int basic = (B.st->basis_pos[k] >= 0) + (B.st->basis_pos[D + k] >= 0);
      if (basic == 2) {
        ++both;
        EXPECT_EQ(k, B.st->pending_pair) << "iteration " << it;
      }
      if (basic == 0) ++none;
    }
    EXPECT_EQ(both, B.st->pending_pair >= 0 ? 1 : 0) << "iteration " << it;
    EXPECT_EQ(none, both) << "iteration " << it;
    for (int k = P; k < D; ++k) EXPECT_GE(B.st->basis_pos[k], 0) << "a row dual left the basis";
    // The incremental prices against the test's recomputation, and the
    // heap's choice against the best weighted candidate.
    const bool primal = qp_in_primal_mode(B.lp) != 0;
    if (mode < 1 && B.st->pricing_mode >= 1) {
      // A refactorization turned to full pricing (dense updated columns of a
      // tiny problem); the test keeps the heap pricing under test.
      B.st->pricing_mode = 0;
      qp_rebuild_infeasibilities(B.lp, B.wc());
    }
    if (mode < 1 && B.st->unremoved_dual == 0 && B.st->unremoved_primal == 0) {
      for (int k = 0; k < P; ++k)
        EXPECT_EQ(B.st->infeas[k], own_price(B, k, primal)) << "pair " << k << ", iteration " << it;
    }
    if (mode < 1 && B.st->pending_pair < 0 && B.st->unremoved_dual == 0 && B.st->unremoved_primal == 0) {
      // The heap's pick has the smallest weighted price of the own scan.
      int heap_pick = -1;
      const int own = own_heap_choice(B, primal);
      qp_price(B.env, B.st, B.lp, &heap_pick);
      EXPECT_EQ(heap_pick >= 0, own >= 0) << "iteration " << it;
      if (own >= 0 && heap_pick >= 0) {
        const int a = primal ? heap_pick : heap_pick - D, b = primal ? own : own - D;
        EXPECT_EQ(B.st->infeas[a] * B.st->bias.weights[a], B.st->infeas[b] * B.st->bias.weights[b])
            << "iteration " << it;
      }
      ++rep.heap_checks;
      if (B.st->heap.mode == 0) ++rep.heap_mode_checks;
    }
    int entering = -1;
    int st = 0;
    // During a complementary sequence the partner of the column that just
    // left enters next.
    const int expect_next = B.st->pending_pair >= 0 && B.st->last_leaving >= 0
                                ? (B.st->last_leaving < P ? D + B.st->last_leaving : B.st->last_leaving - D)
                                : -1;
    const std::vector<int32_t> head_before(B.si()->head, B.si()->head + D);
    const int pending_before = B.st->pending_pair;
    for (int attempt = 0; attempt < 50; ++attempt) {
      st = qp_choose_entering(B.env, B.lp, &entering);
      if (attempt == 0 && expect_next >= 0 && st == 0 && B.lp->solnstat == 0) {
        EXPECT_EQ(entering, expect_next) << "iteration " << it;
      }
      if (st || B.lp->solnstat || entering < 0) break;
      st = qp_pivot_safeguarded(B.env, B.lp, entering);
      if (st != ISTAT_PIVOT_REJECTED || B.lp->solnstat) break;
    }
    if (st == ISTAT_PIVOT_REJECTED) st = 0;
    EXPECT_EQ(st, 0);
    if (st) break;
    // A bound flip leaves the head and the pending pair as they were.
    if (B.lp->solnstat == 0 && B.lp->basis_header->pivot_row < 0 && B.lp->basis_header->entering >= 0 &&
        B.st->basis_pos[B.lp->basis_header->entering] < 0) {
      ++rep.flips;
      EXPECT_EQ(std::vector<int32_t>(B.si()->head, B.si()->head + D), head_before) << "iteration " << it;
      EXPECT_EQ(B.st->pending_pair, pending_before) << "iteration " << it;
    }
    if (pending_before < 0 && B.st->pending_pair >= 0) ++rep.sequences;
    // The updated basic values solve the KKT rows on the working data.
    double drift = 0;
    for (int r = 0; r < D; ++r) {
      double a = -B.st->work_rhs[r];
      for (int j = 0; j < B.k.E; ++j)
        if (B.k.lp.rows[r][j] != 0) a += B.k.lp.rows[r][j] * B.value(j);
      drift = std::max(drift, std::fabs(a));
    }
    EXPECT_LT(drift, 1e-8) << "iteration " << it;
    ++B.si()->itcnt;
    ++rep.pivots;
  }
  rep.status = B.lp->solnstat;
  for (int j = 0; j < B.k.n; ++j) rep.x.push_back(B.value(j));
  // The test's own KKT check of the end: rows, bounds, signs, complementarity.
  if (rep.status == VRN_STAT_OPTIMAL) {
    double residual = 0;
    for (int r = 0; r < D; ++r) {
      double a = -B.lp->data->rhs[r];
      for (int j = 0; j < B.k.E; ++j) a += B.k.lp.rows[r][j] * B.value(j);
      residual = std::max(residual, std::fabs(a));
    }
    EXPECT_LT(residual, 1e-8);
    for (int k = 0; k < P; ++k) {
      const double v = B.value(k), dk = B.value(D + k);
      EXPECT_GE(v, B.lp->data->lb[k] - 1e-8) << "column " << k;
      EXPECT_LE(v, B.lp->data->ub[k] + 1e-8) << "column " << k;
      // A reduced cost of the KKT problem is >= 0 at a lower bound and <= 0
      // at an upper bound, whatever the sense (the sense is in the rows).
      if (v > B.lp->data->lb[k] + 1e-8) {
        EXPECT_LE(dk, 1e-8) << "column " << k;
      }
      if (v < B.lp->data->ub[k] - 1e-8) {
        EXPECT_GE(dk, -1e-8) << "column " << k;
      }
    }
  }
  return rep;
}

TEST(QpRatio, PivotsKeepPairsAndReachTheOptimum) {
  int total_flips = 0, total_sequences = 0;
  for (const QpCase &qc : run_cases()) {
    for (int kind : {1, 2}) {
      for (double mode : {0.0, 1.0}) {
        SCOPED_TRACE(std::string(qc.what) + (kind == 1 ? ", primal kind" : ", dual kind") +
                     (mode < 1 ? ", heap pricing" : ", full pricing"));
        const RunReport rep = run(qc, kind, mode);
        ASSERT_EQ(rep.status, VRN_STAT_OPTIMAL);
        for (size_t j = 0; j < qc.x.size(); ++j) EXPECT_NEAR(rep.x[j], qc.x[j], 1e-7) << "x" << j;
        // The large case exercises the candidate heap as a heap.
        if (mode < 1 && qc.x.size() >= 200) {
          EXPECT_GT(rep.heap_mode_checks, 0);
        }
        total_flips += rep.flips;
        total_sequences += rep.sequences;
      }
    }
  }
  // The runs went through both kinds of pivot the checks above are about.
  EXPECT_GT(total_flips, 0);
  EXPECT_GT(total_sequences, 0);
}

}  // namespace
