// Pure-integer convex MIQPs against their enumerated optimum
// (tests/support/miqp_pure.h): the random family with Q = BᵀB + D (sometimes
// singular, some cases infeasible) and the integer least-squares form with
// two rows cutting the relaxation's minimiser off, with integral and with real
// data, presolve on and off, one and four threads.  Each answer is judged on
// the case as given: the status (101/102 or 103 as the enumeration says), the
// incumbent integral and inside its bounds and rows, its objective computed by
// the test, within the gap of the optimum, the bound not past it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "miqp_pure.h"
#include "mip/node/solve.h"
#include "virnolib.h"

namespace {

using miqpfix::MiqpCase;
using miqpfix::PureOptimum;
using miqpfix::PureOptions;
using miqpfix::PureRun;
using miqpfix::PureSettings;

struct Tally {
  int optimal = 0, infeasible = 0, wrong = 0;
};

// Solves seeds [from, from + count) of one form under each setting and
// checks every answer; returns the tally over all runs.
Tally sweep(bool least_squares, bool integral, uint64_t from, int count, const std::vector<PureSettings> &settings) {
  Tally t;
  for (uint64_t seed = from; seed < from + static_cast<uint64_t>(count); ++seed) {
    PureOptions o;
    o.seed = seed;
    o.least_squares = least_squares;
    o.integral = integral;
    o.name = std::string(least_squares ? "ls" : "pure") + (integral ? "" : "-real");
    if (least_squares) o.columns = 3 + static_cast<int>(seed % 4);
    const MiqpCase mc = miqpfix::generate_pure(o);
    const PureOptimum e = miqpfix::enumerate_pure(mc);
    for (const PureSettings &s : settings) {
      const PureRun r = miqpfix::run_pure(mc, s);
      miqpfix::PureVerdict v;
      const std::string why = miqpfix::judge_pure(mc, e, r, s.epgap, &v);
      EXPECT_TRUE(why.empty()) << mc.qp.name << " preind " << s.preind << " threads " << s.threads << ": " << why
                               << " (status " << r.status << ", objective " << r.objval << ", bound " << r.bound
                               << ")";
      if (v == miqpfix::PureVerdict::Optimal) ++t.optimal;
      else if (v == miqpfix::PureVerdict::Infeasible) ++t.infeasible;
      else ++t.wrong;
    }
  }
  return t;
}

std::vector<PureSettings> presolve_on_off(std::initializer_list<int> threads) {
  std::vector<PureSettings> v;
  for (int p : {0, 1})
    for (int t : threads) {
      PureSettings s;
      s.preind = p;
      s.threads = t;
      v.push_back(s);
    }
  return v;
}

}  // namespace

// The family holds what the sweep needs: feasible and infeasible cases,
// singular Q among the random ones, and in the least-squares form rows that
// cut the relaxation's minimiser off (the optimum of the box without rows is
// not feasible in most of them).
TEST(PureMiqp, FamilyHasFeasibleInfeasibleAndCutOffCases) {
  int feasible = 0, infeasible = 0, cut = 0, ls_feasible = 0;
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    PureOptions o;
    o.seed = seed;
    const PureOptimum e = miqpfix::enumerate_pure(miqpfix::generate_pure(o));
    (e.found ? feasible : infeasible) += 1;
    o.least_squares = true;
    o.columns = 3 + static_cast<int>(seed % 4);
    MiqpCase ls = miqpfix::generate_pure(o);
    const PureOptimum el = miqpfix::enumerate_pure(ls);
    if (!el.found) continue;
    ++ls_feasible;
    ls.qp.m = 0;
    ls.qp.sense.clear();
    ls.qp.rhs.clear();
    ls.qp.rng.clear();
    for (auto &col : ls.qp.a) col.clear();
    const PureOptimum free = miqpfix::enumerate_pure(ls);
    cut += free.z < el.z - 1e-9;
  }
  EXPECT_GT(feasible, 100);
  EXPECT_GT(infeasible, 10);
  EXPECT_GT(cut, ls_feasible / 2);
}

// min −7x + 5y + ½·13x², x in {−1, 0, 1}, y in {0, 1, 2}: the optimum is
// x = 1, y = 0 at −0.5.  The linear costs are integral but the square's
// coefficient ½·13 is not, so the objective values are not multiples of one
// (0 and −0.5 both occur): the search must not round its cutoff to whole
// numbers.  Heuristics on and off, presolve on and off.
TEST(PureMiqp, HalfIntegralSquareTermKeepsTheOptimum) {
  MiqpCase mc;
  miqpfix::QpCase &c = mc.qp;
  c.name = "half-square";
  c.n = 2;
  c.m = 0;
  c.has_optimum = false;
  c.obj = {-7, 5};
  c.lb = {-1, 0};
  c.ub = {1, 2};
  c.a.assign(2, {});
  c.q = {{{0, 13.0}}, {}};
  mc.ctype = "II";
  const PureOptimum e = miqpfix::enumerate_pure(mc);
  ASSERT_TRUE(e.found);
  ASSERT_EQ(e.z, -0.5);
  for (int heurfreq : {0, -1})
    for (int preind : {0, 1})
      for (int threads : {1, 4}) {
        PureSettings s;
        s.preind = preind;
        s.threads = threads;
        s.heurfreq = heurfreq;
        const PureRun r = miqpfix::run_pure(mc, s);
        EXPECT_EQ(miqpfix::judge_pure(mc, e, r, s.epgap), "")
            << "heurfreq " << heurfreq << " preind " << preind << " threads " << threads;
        ASSERT_TRUE(r.have_x);
        EXPECT_EQ(r.x[0], 1.0);
        EXPECT_EQ(r.x[1], 0.0);
      }
}

// The same with an objective that does lie on a lattice: costs 2 and −4 and
// Q entries 6 (diagonal, ½·6 = 3) and 2 (off-diagonal) make every value a
// multiple of one; the step it gives the search must still reach the optimum
// and a maximisation of the negated problem the negated optimum.
TEST(PureMiqp, IntegralQuadraticObjectiveReachesTheOptimum) {
  for (int objsen : {1, -1}) {
    MiqpCase mc;
    miqpfix::QpCase &c = mc.qp;
    c.name = "lattice";
    c.objsen = objsen;
    c.n = 3;
    c.m = 1;
    c.has_optimum = false;
    c.obj = {2.0 * objsen, -4.0 * objsen, 1.0 * objsen};
    c.lb = {-2, -1, 0};
    c.ub = {2, 3, 2};
    c.a = {{{0, 1.0}}, {{0, 1.0}}, {{0, -1.0}}};
    c.sense = "G";
    c.rhs = {2.0};
    c.rng = {0.0};
    c.q = {{{0, 6.0 * objsen}, {1, 2.0 * objsen}}, {{0, 2.0 * objsen}, {1, 2.0 * objsen}}, {{2, 4.0 * objsen}}};
    mc.ctype = "III";
    const PureOptimum e = miqpfix::enumerate_pure(mc);
    ASSERT_TRUE(e.found);
    for (int preind : {0, 1}) {
      PureSettings s;
      s.preind = preind;
      const PureRun r = miqpfix::run_pure(mc, s);
      EXPECT_EQ(miqpfix::judge_pure(mc, e, r, s.epgap), "") << "objsen " << objsen << " preind " << preind;
    }
  }
}

// Integer least squares over [−2, 2]^n with Q = BᵀB + I real and integral
// linear costs, two rows cutting the relaxation's minimiser off, at four to
// six columns (up to 15,625 points enumerated): the divisor of the linear
// costs says nothing about the objective's values, so the search must not
// round its cutoff by it (it ended "optimal" a fraction above the optimum,
// its bound past it).
TEST(PureMiqp, LeastSquaresWithRealQReachesTheOptimum) {
  for (int columns : {4, 5, 6})
    for (uint64_t seed = 1; seed <= 12; ++seed) {
      PureOptions o;
      o.seed = seed;
      o.columns = columns;
      o.least_squares = true;
      o.integral = false;
      o.name = "ls-real-" + std::to_string(columns);
      const MiqpCase mc = miqpfix::generate_pure(o);
      const PureOptimum e = miqpfix::enumerate_pure(mc);
      for (int preind : {1, 0}) {
        PureSettings s;
        s.preind = preind;
        const PureRun r = miqpfix::run_pure(mc, s);
        EXPECT_EQ(miqpfix::judge_pure(mc, e, r, s.epgap), "") << mc.qp.name << " preind " << preind;
      }
    }
}

// An infeasible convex MIQP (Q = BᵀB + D over x2, x3; six rows) whose search
// reaches node QPs with crossing bounds: each must end infeasible without a
// solution stored from a basis that its solve never built (a wild write of
// the node QP before), so that three solves in one process, presolve on and
// off, all end 103.
TEST(PureMiqp, InfeasibleCaseWithCrossingNodeBoundsEnds103) {
  MiqpCase mc;
  miqpfix::QpCase &c = mc.qp;
  c.name = "crossing";
  c.n = 4;
  c.m = 6;
  c.has_optimum = false;
  c.obj = {2, -8, 2, 4};
  c.lb = {-1, -2, -1, -1};
  c.ub = {2, 1, 2, 1};
  c.q = {{}, {}, {{2, 4.0}, {3, -2.0}}, {{2, -2.0}, {3, 5.0}}};
  // Rows: 2x0 + 2x3 >= 0, -4x3 <= 3, 3x2 + x3 <= 3, 4x0 <= -1,
  // -4x2 - x3 >= -5, 2x1 + x2 - 3x3 >= 0.
  c.sense = "GLLLGG";
  c.rhs = {0, 3, 3, -1, -5, 0};
  c.rng.assign(6, 0.0);
  c.a = {{{0, 2.0}, {3, 4.0}}, {{5, 2.0}}, {{2, 3.0}, {4, -4.0}, {5, 1.0}}, {{0, 2.0}, {1, -4.0}, {2, 1.0}, {4, -1.0}, {5, -3.0}}};
  mc.ctype = "IIII";
  const PureOptimum e = miqpfix::enumerate_pure(mc);
  ASSERT_FALSE(e.found);
  for (int round = 0; round < 3; ++round)
    for (int preind : {1, 0}) {
      PureSettings s;
      s.preind = preind;
      const PureRun r = miqpfix::run_pure(mc, s);
      EXPECT_EQ(miqpfix::judge_pure(mc, e, r, s.epgap), "") << "round " << round << " preind " << preind;
    }
}

namespace {

// Node-LP status hooks: a node QP's solve that ends infeasible is reported
// as numerically best (6, no verdict); the second also takes the verdict
// from every other optimal end.
std::atomic<int> g_optimal_ends{0};
int infeasible_without_verdict(int, int status, int quadratic) {
  return quadratic && status == VRN_STAT_INFEASIBLE ? VRN_STAT_NUM_BEST : status;
}
int every_other_without_verdict(int depth, int status, int quadratic) {
  if (quadratic && status == VRN_STAT_OPTIMAL && g_optimal_ends.fetch_add(1) % 2 == 0) return VRN_STAT_NUM_BEST;
  return infeasible_without_verdict(depth, status, quadratic);
}

}  // namespace

// A node QP whose solve ends without a verdict (status 6) is judged by its
// rows and bounds: closed as infeasible when they admit no point, otherwise
// left unsolved, its objective no bound.  With the hooks above the random
// family still ends at the enumerated optimum or 103, and the infeasible
// case with crossing node bounds ends 103.
TEST(PureMiqp, NodeQpWithoutVerdictIsJudgedByItsRows) {
  struct Hooked {
    const char *name;
    NodeLpStatusHook hook;
  };
  for (const Hooked &h : {Hooked{"infeasible ends", &infeasible_without_verdict},
                          Hooked{"every other optimal end too", &every_other_without_verdict}}) {
    SCOPED_TRACE(h.name);
    g_optimal_ends = 0;
    mip_set_node_lp_status_hook(h.hook);
    const std::vector<PureSettings> settings = presolve_on_off({1});
    const Tally t = sweep(false, true, 1, 60, settings);
    mip_set_node_lp_status_hook(nullptr);
    EXPECT_EQ(t.wrong, 0);
    EXPECT_GT(t.infeasible, 0);
  }
}

// Both forms with both kinds of data, presolve on and off, one and four
// threads: random_count cases of the random form and ls_count of the
// least-squares form each; no wrong answer, and (when asked) some optimal
// and some infeasible cases among them.
static void family_sweep(int random_count, int ls_count, bool check_mix) {
  const std::vector<PureSettings> settings = presolve_on_off({1, 4});
  for (bool ls : {false, true})
    for (bool integral : {true, false}) {
      SCOPED_TRACE(std::string(ls ? "least squares" : "random") + (integral ? ", integral" : ", real"));
      const Tally t = sweep(ls, integral, 1, ls ? ls_count : random_count, settings);
      EXPECT_EQ(t.wrong, 0);
      if (check_mix) {
        EXPECT_GT(t.optimal, 0);
        EXPECT_GT(t.infeasible, 0);
      }
    }
}

// A few hundred small cases (run in the sanitizer build: no wild write of a
// node QP, no wrong answer).
TEST(PureMiqp, SmallFamilyMatchesEnumeration) { family_sweep(120, 60, true); }

// The whole sweep: 2,000 cases of each form and kind of data
// (bench_miqp_enum prints the same with counts).
TEST(LongPureMiqp, FamilyMatchesEnumeration) { family_sweep(2000, 2000, false); }
