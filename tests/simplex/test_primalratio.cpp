// The primal phase-1 ratio test on crafted columns, checked against a plain
// walk over the blocks of breakpoints: each round takes the Harris bound over
// the candidates still in play (scanned in candidate order), forms the block
// of candidates at or below it, and either passes the block (slope still
// negative: a candidate passed once moves on to its other bound, one passed
// twice or without a finite other bound leaves play) or chooses in it.  The
// test reads the entering step, the leaving position, the objective change,
// the committed flips and the passed list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/intstatus.h"
#include "runtime/workvec.h"
#include "simplex/primal/state.h"
#include "simplex/primal/ratio.h"
#include "test_support.h"

namespace {

constexpr double kNone = 1e75;
constexpr double kInf = 1e20;

// One basis position of a crafted column: its entry, the basic value, the
// phase-1 bounds it moves toward, the working bounds of its column and its
// phase-1 cost; slack positions hold logical columns.
struct Position {
  double a, x, lo, up;    // entry, value, phase-1 bounds by position
  double clo, cup;        // working bounds of the structural column
  double cost;            // phase-1 cost by position
  bool slack;
};

// The records the test needs, built by hand over m positions: position i
// holds structural column i, or the slack column m + i.
struct Crafted {
  vtest::TestEnv env;
  ProblemData d{};
  SolutionInfo si{};
  BasisHeader bh{};
  PrimalState ps{};
  vrnlp lp{};
  std::vector<int> head, positions;
  std::vector<double> x, lo, up, cost, lower, upper, values;
  WorkVector alpha{};
  RatioTestState *rs = nullptr;

  explicit Crafted(const std::vector<Position> &p) {
    const int m = static_cast<int>(p.size());
    d.nrows = m;
    d.ncols = d.ncols_ext = m;
    d.nlogical_end = d.ncols_total = 2 * m;
    head.resize(static_cast<size_t>(m));
    values.assign(static_cast<size_t>(m), 0.0);
    for (int i = 0; i < m; ++i) {
      const Position &q = p[static_cast<size_t>(i)];
      head[static_cast<size_t>(i)] = q.slack ? m + i : i;
      x.push_back(q.x);
      lo.push_back(q.lo);
      up.push_back(q.up);
      cost.push_back(q.cost);
      lower.push_back(q.clo);
      upper.push_back(q.cup);
      values[static_cast<size_t>(i)] = q.a;
      if (q.a != 0) positions.push_back(i);
    }
    si.head = head.data();
    si.xbasic = x.data();
    si.work_a = cost.data();
    si.work_b = lo.data();
    si.work_c = up.data();
    bh.entering = -1;
    bh.markowitz = 0.01;
    ps.lower = lower.data();
    ps.upper = upper.data();
    ps.feas_tol = env->lp_params->eprhs;
    ps.shift.enabled = 0;
    lp.self = &lp;
    lp.data = &d;
    lp.solinfo = &si;
    lp.basis_header = &bh;
    lp.primal_state = &ps;
    alpha.dimension = m;
    alpha.listed = static_cast<int>(positions.size());
    positions.resize(static_cast<size_t>(m));
    alpha.positions = positions.data();
    alpha.values = values.data();
    int st = 0;
    rs = spx_ratio_state_create(env, m, &st);
    EXPECT_EQ(st, 0);
    rs->harris_tolerance = 1e-9;
    rs->pivot_tolerance = 1e-8;
    rs->bound_flipping = 1;
    rs->weighted_columns = -1;
  }
  ~Crafted() { spx_ratio_state_free(env, &rs); }
  Crafted(const Crafted &) = delete;
  Crafted &operator=(const Crafted &) = delete;
};

// What the walk decides.
struct Outcome {
  int status = 0;
  int leaving = -1;
  double step = kNone, change = 0;
  int flips = 0;
  std::vector<int> passed;
};

// The plain walk for direction dir, slope a and step limit b (shifts off, no
// column weights).
Outcome walk(const std::vector<Position> &p, int dir, double a, double b, double tol) {
  const int m = static_cast<int>(p.size());
  std::vector<int> cand;
  std::vector<double> ratio, mag;
  double max_all = 0, max_cand = 0;
  for (int i = 0; i < m; ++i) {
    const Position &q = p[static_cast<size_t>(i)];
    if (q.a == 0) continue;
    const double v = std::fabs(q.a);
    max_all = std::max(max_all, v);
    const bool down = (q.a > 0) == (dir == 'I');  // the value falls along the step
    double r;
    if (!(v > 1e-13)) continue;
    if (down) {
      if (q.lo <= -kInf) continue;
      r = (q.x - q.lo) / v;
    } else {
      if (q.up >= kInf) continue;
      r = (q.up - q.x) / v;
    }
    cand.push_back(i);
    ratio.push_back(r);
    mag.push_back(v);
    max_cand = std::max(max_cand, v);
  }
  Outcome out;
  const int k = static_cast<int>(cand.size());
  if (max_cand < 1e-9) {
    out.change = 0;
    out.status = b >= kNone ? 2 : 0;
    out.step = b >= kNone ? kNone : b;
    return out;
  }
  const double mu = (0.001 * max_all + 1) * 1e-13;
  std::vector<int> state(static_cast<size_t>(k), 0), list;
  int committed = 0;
  double o = 0, Q = 0, g = kNone;
  int chosen = -1;
  bool to_bound = false;
  std::vector<int> block;
  for (int round = 0;; ++round) {
    g = kNone;
    bool first = true;
    for (int c = 0; c < k; ++c) {
      if (state[static_cast<size_t>(c)] >= 2 || !(mag[static_cast<size_t>(c)] > mu)) continue;
      const double r = ratio[static_cast<size_t>(c)], v = mag[static_cast<size_t>(c)];
      if (first || (g - r) * v > tol) {
        g = r + tol / v;
        first = false;
      }
    }
    block.clear();
    if (g >= kNone) break;
    if (b < g) {
      to_bound = true;
      break;
    }
    double h = a;
    for (int c = 0; c < k; ++c) {
      if (state[static_cast<size_t>(c)] >= 2 || ratio[static_cast<size_t>(c)] > g) continue;
      block.push_back(c);
      h += mag[static_cast<size_t>(c)];  // no artificial column counts twice here
    }
    if (h < -1e-6 && round < 1000) {
      std::vector<int> kept(list.begin(), list.begin() + committed);
      for (int c : block) {
        if (state[static_cast<size_t>(c)] == 1) {
          state[static_cast<size_t>(c)] = 2;
          continue;
        }
        kept.push_back(c);
        const Position &q = p[static_cast<size_t>(cand[static_cast<size_t>(c)])];
        const bool ends = q.slack || q.cost == 0 || q.clo <= -kInf || q.cup >= kInf;
        if (ends) {
          state[static_cast<size_t>(c)] = 2;
        } else {
          state[static_cast<size_t>(c)] = 1;
          const double v = mag[static_cast<size_t>(c)];
          ratio[static_cast<size_t>(c)] = q.lo <= -kInf ? (q.cup - q.x) / v : (q.x - q.clo) / v;
        }
      }
      list = kept;
      committed = static_cast<int>(list.size());
      o += a * (g - Q);
      a = h;
      Q = g;
      continue;
    }
    double best = -1;
    for (int c : block) {
      const double v = mag[static_cast<size_t>(c)];
      const int j = p[static_cast<size_t>(cand[static_cast<size_t>(c)])].slack ? m + cand[static_cast<size_t>(c)]
                                                                                : cand[static_cast<size_t>(c)];
      if (0.4999 * v > best || (j > 2 * m / 0.4999 && best - v < 1e-10)) {
        best = v;
        chosen = c;
      }
    }
    break;
  }
  for (int e = 0; e < committed; ++e) out.passed.push_back(cand[static_cast<size_t>(list[static_cast<size_t>(e)])]);
  if (to_bound) {
    for (int c = 0; c < k; ++c)
      if (state[static_cast<size_t>(c)] == 0 && ratio[static_cast<size_t>(c)] <= g)
        out.passed.push_back(cand[static_cast<size_t>(c)]);
  } else {
    for (int c : block)
      if (state[static_cast<size_t>(c)] == 0) out.passed.push_back(cand[static_cast<size_t>(c)]);
  }
  out.flips = committed;
  if (chosen < 0) {
    out.change = o + (b - Q) * a;
    out.status = b >= kNone ? 2 : 0;
    out.step = b >= kNone ? kNone : b;
    return out;
  }
  const double U = ratio[static_cast<size_t>(chosen)];
  out.change = o + a * (U - Q);
  out.step = U;
  out.leaving = cand[static_cast<size_t>(chosen)];
  return out;
}

// Random columns of m positions: most basic values infeasible toward the
// step, so that the slope a stays negative over many blocks; boxed columns
// come back for their other bound.
std::vector<Position> random_column(int m, unsigned seed, double feasible_share) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Position> p(static_cast<size_t>(m));
  for (Position &q : p) {
    q.a = (u(rng) < 0.5 ? -1 : 1) * (0.1 + std::floor(u(rng) * 40) / 8);
    q.slack = u(rng) < 0.2;
    q.clo = 0;
    q.cup = u(rng) < 0.7 ? 1 + std::floor(u(rng) * 8) : kInf;
    q.cost = u(rng) < 0.9 ? 1 : 0;
    const bool down = q.a > 0;  // direction 'I' below
    if (u(rng) < feasible_share) {
      // Feasible: the breakpoint is its own bound.
      q.x = q.cup < kInf ? q.cup * u(rng) : 4 * u(rng);
      q.lo = down ? q.clo : -kInf;
      q.up = down ? kInf : q.cup;
    } else if (down) {
      // Above its upper bound and falling: the breakpoint is that bound.
      q.x = (q.cup < kInf ? q.cup : 5) + 1 + std::floor(u(rng) * 16) / 4;
      q.lo = q.cup < kInf ? q.cup : 5;
      q.up = kInf;
    } else {
      // Below its lower bound and rising.
      q.x = q.clo - 1 - std::floor(u(rng) * 16) / 4;
      q.up = q.clo;
      q.lo = -kInf;
    }
  }
  return p;
}

}  // namespace

TEST(PrimalRatioPhaseOne, MatchesThePlainWalkOverTheBlocks) {
  struct Case {
    int m;
    unsigned seed;
    double feasible_share, slope, limit;
  };
  const Case cases[] = {
      {8, 1, 0.0, -3, kNone},     {40, 2, 0.1, -50, kNone},  {200, 3, 0.2, -400, kNone},
      {200, 4, 0.5, -100, kNone}, {500, 5, 0.1, -2000, 3.0}, {500, 6, 0.0, -5000, kNone},
      {1000, 7, 0.3, -1e4, kNone}, {60, 8, 1.0, -1, kNone},  {120, 9, 0.2, -1e6, 0.5},
  };
  int many_rounds = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE("m " + std::to_string(c.m) + " seed " + std::to_string(c.seed));
    const std::vector<Position> p = random_column(c.m, c.seed, c.feasible_share);
    Crafted C(p);
    ASSERT_NE(C.rs, nullptr);
    const Outcome want = walk(p, 'I', c.slope, c.limit, 1e-9);
    const int st = spx_primal_ratio_test_phase1(C.env, C.rs, &C.lp, 'I', &C.alpha, c.slope, c.limit);
    if (st == ISTAT_PIVOT_REJECTED || st == 0) {
      EXPECT_EQ(want.status, 0);
    } else {
      EXPECT_EQ(st, want.status);
    }
    EXPECT_EQ(C.rs->result_index, want.leaving);
    EXPECT_EQ(C.rs->result_step, want.step);
    EXPECT_NEAR(C.rs->result_objective_change, want.change, 1e-9 * std::max(1.0, std::fabs(want.change)));
    EXPECT_EQ(C.rs->flip_count, want.flips);
    ASSERT_EQ(C.rs->passed_count, static_cast<int>(want.passed.size()));
    for (int e = 0; e < C.rs->passed_count; ++e) EXPECT_EQ(C.rs->flip_list[e], want.passed[static_cast<size_t>(e)]) << e;
    if (want.flips > 10) ++many_rounds;
  }
  // The table reaches long walks, not only single blocks.
  EXPECT_GE(many_rounds, 3);
}

// A new record and a cleared one read alike: no candidates, nothing passed, no
// result, every phase-1 state untouched, the arrays apart from each other.
TEST(RatioRecord, NewAndClearedRecordsStartUntouched) {
  vtest::TestEnv env;
  for (int n : {1, 7, 1000}) {
    int st = -1;
    RatioTestState *s = spx_ratio_state_create(env, n, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(s, nullptr);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("capacity " + std::to_string(n) + (round ? " cleared" : " new"));
      EXPECT_EQ(s->capacity, n);
      EXPECT_EQ(s->candidate_count, 0);
      EXPECT_EQ(s->front_count, 0);
      EXPECT_EQ(s->flip_end, 0);
      EXPECT_EQ(s->flip_count, 0);
      EXPECT_EQ(s->passed_count, 0);
      EXPECT_EQ(s->result_index, -1);
      EXPECT_EQ(s->bound_flipping, 1);
      EXPECT_EQ(s->weighted_columns, -1);
      EXPECT_EQ(std::count(s->candidate_states, s->candidate_states + n, 0), n);
      EXPECT_LE(reinterpret_cast<char *>(s->candidates + n), reinterpret_cast<char *>(s->flip_list));
      EXPECT_LE(reinterpret_cast<char *>(s->flip_list + 2 * n), reinterpret_cast<char *>(s->flip_positions));
      EXPECT_LE(reinterpret_cast<char *>(s->flip_positions + 2 * n), reinterpret_cast<char *>(s->candidate_states));
      EXPECT_LE(reinterpret_cast<char *>(s->candidate_states + n), reinterpret_cast<char *>(s->ratios));
      EXPECT_LE(reinterpret_cast<char *>(s->ratios + n), reinterpret_cast<char *>(s->magnitudes));
      // A used record: states and counts left behind, then cleared.
      std::fill(s->candidate_states, s->candidate_states + n, 2);
      s->candidate_count = s->flip_count = s->passed_count = n;
      s->result_index = 0;
      s->bound_flipping = 0;
      spx_ratio_state_clear(s);
    }
    spx_ratio_state_free(env, &s);
    EXPECT_EQ(s, nullptr);
  }
}
