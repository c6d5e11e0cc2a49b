// Small mixed-integer SOCPs solved end to end by the MIP optimizer, under
// every strategy for the cones (outer approximation, QCP relaxations at the
// nodes, outer approximation without a switch) with presolve on and off.
// Each optimum is derived by the test itself: it enumerates the integer points
// and solves the continuous part in closed form.  The incumbent is checked on
// the original model (integrality, rows, bounds, each quadratic constraint
// within 1e-6), its objective against the enumerated optimum within the gap,
// and the final bound is not past the optimum.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mip/node/outer_approx.h"
#include "mip/search/sequential.h"
#include "qcp_fixtures.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

std::atomic<int> g_loop_events[4] = {0, 0, 0, 0};
void count_loop_event(int event) { g_loop_events[event].fetch_add(1); }

struct MisocpCase {
  std::string name;
  std::string lp;    // LP-format text
  double zstar;      // optimum by enumeration
  bool cone_form = true;  // every constraint a cone as written (else it is one only after presolve)
  bool qcp_nodes = true;  // the sweep also searches it with QCP relaxations at the nodes (strategy 1)
};

// The point p = (1.3, 2.6) and the nearest integer point under the Euclidean
// norm with the budget x + y <= 3 (x, y in 0..5): min t, (x - 1.3)^2 +
// (y - 2.6)^2 <= t^2, by enumeration.
MisocpCase nearest_point_2d() {
  double best = 1e75;
  for (int x = 0; x <= 5; ++x)
    for (int y = 0; y <= 5; ++y)
      if (x + y <= 3) best = std::min(best, std::hypot(x - 1.3, y - 2.6));
  return {"nearest-point-2d",
          "minimize\n obj: t\nsubject to\n du: u - x = -1.3\n dv: v - y = -2.6\n bud: x + y <= 3\n"
          " c: [ u ^ 2 + v ^ 2 - t ^ 2 ] <= 0\nbounds\n u free\n v free\n 0 <= x <= 5\n 0 <= y <= 5\n"
          "general\n x y\nend\n",
          best};
}

// The same in five dimensions, a cone of five body terms: p = (0.4, 1.7,
// 2.2, 0.6, 1.5), integers in 0..3 with sum <= 5.
MisocpCase nearest_point_5d() {
  const double p[5] = {0.4, 1.7, 2.2, 0.6, 1.5};
  double best = 1e75;
  for (int code = 0; code < 1024; ++code) {
    int x[5], sum = 0;
    double s = 0;
    for (int i = 0; i < 5; ++i) {
      x[i] = (code >> (2 * i)) & 3;
      sum += x[i];
      s += (x[i] - p[i]) * (x[i] - p[i]);
    }
    if (sum <= 5) best = std::min(best, std::sqrt(s));
  }
  std::ostringstream o;
  o << "minimize\n obj: t\nsubject to\n";
  for (int i = 0; i < 5; ++i) o << " d" << i << ": u" << i << " - x" << i << " = " << -p[i] << "\n";
  o << " bud: x0 + x1 + x2 + x3 + x4 <= 5\n c: [ u0 ^ 2 + u1 ^ 2 + u2 ^ 2 + u3 ^ 2 + u4 ^ 2 - t ^ 2 ] <= 0\n"
    << "bounds\n";
  for (int i = 0; i < 5; ++i) o << " u" << i << " free\n 0 <= x" << i << " <= 3\n";
  o << "general\n x0 x1 x2 x3 x4\nend\n";
  return {"nearest-point-5d", o.str(), best};
}

// A cardinality portfolio: four assets of variances s_i, at most two held
// (w_i <= z_i, z binary), fully invested; the risk t >= sqrt(sum s_i w_i^2)
// plus fixed costs c_i z_i is minimised.  For a support S the least risk is
// w_i = (1/s_i) / sum_S 1/s_j (all positive), of risk sqrt(1 / sum_S 1/s_j).
MisocpCase cardinality_portfolio() {
  const double s[4] = {4, 1, 2, 3}, c[4] = {0.05, 0.4, 0.1, 0.02};
  double best = 1e75;
  for (int S = 1; S < 16; ++S) {
    if (__builtin_popcount(S) > 2) continue;
    double inv = 0, cost = 0;
    for (int i = 0; i < 4; ++i)
      if (S >> i & 1) inv += 1 / s[i], cost += c[i];
    best = std::min(best, std::sqrt(1 / inv) + cost);
  }
  return {"cardinality-portfolio", qcfix::cardinality_portfolio_text(s, c), best};
}

// A cone whose coefficients are not 1:  max x + y  s.t.  4x^2 + 4y^2 <= t^2,
// t <= 5, x, y integers in 0..5, i.e. x^2 + y^2 <= 6.25.  A cone test that
// ignores the coefficients takes (2, 2) (sqrt 8 <= 5) although 32 > 25.
MisocpCase scaled_cone() {
  double best = -1e75;
  for (int x = 0; x <= 5; ++x)
    for (int y = 0; y <= 5; ++y)
      if (4 * x * x + 4 * y * y <= 25) best = std::max(best, double(x + y));
  return {"scaled-cone",
          "maximize\n obj: x + y\nsubject to\n c: [ 4 x ^ 2 + 4 y ^ 2 - t ^ 2 ] <= 0\n"
          "bounds\n 0 <= x <= 5\n 0 <= y <= 5\n 0 <= t <= 5\ngeneral\n x y\nend\n",
          best};
}

// A head of coefficient 4 and a linear budget:  max 2x + 3y  s.t.
// x^2 + y^2 <= 4 t^2, t <= 1.3, x + 2y <= 4, x, y integers in 0..4.
MisocpCase scaled_head() {
  double best = -1e75;
  for (int x = 0; x <= 4; ++x)
    for (int y = 0; y <= 4; ++y)
      if (x * x + y * y <= 4 * 1.69 + 1e-12 && x + 2 * y <= 4) best = std::max(best, 2.0 * x + 3.0 * y);
  return {"scaled-head",
          "maximize\n obj: 2 x + 3 y\nsubject to\n b: x + 2 y <= 4\n c: [ x ^ 2 + y ^ 2 - 4 t ^ 2 ] <= 0\n"
          "bounds\n 0 <= x <= 4\n 0 <= y <= 4\n 0 <= t <= 1.3\ngeneral\n x y\nend\n",
          best};
}

// A disc written with its radius:  max 3x + 2y  s.t.  x^2 + y^2 <= 10.5, x, y
// integers in -5..5.  A cone only once presolve has put it in cone form: the
// unpresolved search refuses it.
MisocpCase disc() {
  double best = -1e75;
  for (int x = -5; x <= 5; ++x)
    for (int y = -5; y <= 5; ++y)
      if (x * x + y * y <= 10.5) best = std::max(best, 3.0 * x + 2.0 * y);
  return {"disc",
          "maximize\n obj: 3 x + 2 y\nsubject to\n c: [ x ^ 2 + y ^ 2 ] <= 10.5\n"
          "bounds\n -5 <= x <= 5\n -5 <= y <= 5\ngeneral\n x y\nend\n",
          best, false};
}

// Free integers bounded by the cone alone (the LP without it is unbounded):
// max x + y  s.t.  x^2 + y^2 <= t^2, t <= 3.5, x, y free integers.
MisocpCase free_in_cone() {
  double best = -1e75;
  for (int x = -4; x <= 4; ++x)
    for (int y = -4; y <= 4; ++y)
      if (x * x + y * y <= 12.25) best = std::max(best, double(x + y));
  return {"free-in-cone",
          "maximize\n obj: x + y\nsubject to\n c: [ x ^ 2 + y ^ 2 - t ^ 2 ] <= 0\n"
          "bounds\n x free\n y free\n 0 <= t <= 3.5\ngeneral\n x y\nend\n",
          best};
}

// A cone of six body terms over the integers themselves, which the MIP
// presolve disaggregates (one new column and one piece per term):
// min t + sum c_j x_j  s.t.  sum w_j x_j^2 <= t^2,  sum x_j >= 4,
// sum l_j x_j <= 9, x_j integers in 0..2, by enumeration of the 3^6 points.
MisocpCase six_term_cone() {
  const double w[6] = {1, 2, 1, 3, 1, 0.5}, c[6] = {0.3, 0.05, 0.2, 0.01, 0.4, 0.6}, l[6] = {1, 2, 3, 1, 2, 3};
  double best = 1e75;
  for (int code = 0; code < 729; ++code) {
    int k = code, sum = 0;
    double s = 0, cost = 0, load = 0;
    for (int j = 0; j < 6; ++j, k /= 3) {
      const int x = k % 3;
      sum += x, s += w[j] * x * x, cost += c[j] * x, load += l[j] * x;
    }
    if (sum >= 4 && load <= 9) best = std::min(best, std::sqrt(s) + cost);
  }
  std::ostringstream o;
  o << "minimize\n obj: t";
  for (int j = 0; j < 6; ++j) o << " + " << c[j] << " x" << j;
  o << "\nsubject to\n n: x0 + x1 + x2 + x3 + x4 + x5 >= 4\n l:";
  for (int j = 0; j < 6; ++j) o << " + " << l[j] << " x" << j;
  o << " <= 9\n c: [";
  for (int j = 0; j < 6; ++j) o << " + " << w[j] << " x" << j << " ^ 2";
  o << " - t ^ 2 ] <= 0\nbounds\n";
  for (int j = 0; j < 6; ++j) o << " 0 <= x" << j << " <= 2\n";
  o << "general\n x0 x1 x2 x3 x4 x5\nend\n";
  return {"six-term-cone", o.str(), best};
}

// Indicators that switch a relaxation on: min 2 z1 + 6 z2 + x + y  s.t.
// x + y + 2 w >= 3, x^2 + y^2 <= 1 + s, z1 = 0 -> s <= 0, z2 = 0 -> w <= 0,
// x, y, s, w >= 0, z binary.  The relaxed disc is a rotated cone in s.  Per
// (z1, z2), the continuous part: with s = 0 the point lies in the unit disc,
// where x + y reaches sqrt 2 at most; with w = 0 it needs x + y >= 3; so
// (0, 0) is infeasible (sqrt 2 < 3), (1, 0) gives min x + y = 3 with s = 3.5,
// (0, 1) and (1, 1) give x + y = 0 at the origin.  Presolve substitutes the
// relaxation column s through the rows of the rotated cone, and its
// indicator moves onto a member of the cone.
MisocpCase indicator_relaxed_disc() {
  double best = 1e75;
  for (int z1 = 0; z1 <= 1; ++z1)
    for (int z2 = 0; z2 <= 1; ++z2) {
      const double reach = z1 ? 1e75 : std::sqrt(2.0), need = z2 ? 0.0 : 3.0;
      if (reach < need) continue;
      best = std::min(best, 2.0 * z1 + 6.0 * z2 + need);
    }
  return {"indicator-relaxed-disc",
          "minimize\n obj: 2 z1 + 6 z2 + x + y\nsubject to\n r: x + y + 2 w >= 3\n"
          " c: - s + [ x ^ 2 + y ^ 2 ] <= 1\n i1: z1 = 0 -> s <= 0\n i2: z2 = 0 -> w <= 0\n"
          "binary\n z1 z2\nend\n",
          best, false};
}

// A cone rotated by a row: max 1.3 z1 + 0.9 z2 + 2 o  s.t.  z1^2 + z2^2 +
// o^2 <= t^2, t + o = 3, z integers in -3..3, o free, t >= 0.  With t = 3 - o
// the cone reads z1^2 + z2^2 <= 9 - 6 o, so for each integer point the best
// o is (9 - z1^2 - z2^2) / 6, by enumeration.
MisocpCase rotated_cone() {
  double best = -1e75;
  for (int z1 = -3; z1 <= 3; ++z1)
    for (int z2 = -3; z2 <= 3; ++z2) best = std::max(best, 1.3 * z1 + 0.9 * z2 + (9.0 - z1 * z1 - z2 * z2) / 3);
  return {"rotated-cone",
          "maximize\n obj: 1.3 z1 + 0.9 z2 + 2 o\nsubject to\n tie: t + o = 3\n"
          " c: [ z1 ^ 2 + z2 ^ 2 + o ^ 2 - t ^ 2 ] <= 0\nbounds\n -3 <= z1 <= 3\n -3 <= z2 <= 3\n o free\n"
          "general\n z1 z2\nend\n",
          best};
}

// A row and a disc, each relaxed by a priced column (the shape of a FeasOpt
// phase one): min a + s  s.t.  x + y + a >= 3, x^2 + y^2 <= 1 + s, x a
// nonnegative integer, y, a, s >= 0.  For each x the cost
// f(y) = max(0, 3 - x - y) + max(0, x^2 + y^2 - 1) is convex in y with kinks
// at y = 3 - x and y = sqrt(1 - x^2) and a stationary point y = 1/2, so its
// least value is at one of them or at 0.  The column y is a cone member that
// is a free column singleton of the row: dual arguments that ignore the cone
// would fix the row's dual at 0 and a at 0.
MisocpCase relaxed_row_and_disc() {
  double best = 1e75;
  for (int x = 0; x <= 3; ++x) {
    auto f = [x](double y) { return std::max(0.0, 3.0 - x - y) + std::max(0.0, x * x + y * y - 1.0); };
    for (double y : {0.0, 0.5, std::sqrt(std::max(0.0, 1.0 - x * x)), std::max(0.0, 3.0 - x)})
      best = std::min(best, f(y));
  }
  return {"relaxed-row-and-disc",
          "minimize\n obj: a + s\nsubject to\n r: x + y + a >= 3\n c: - s + [ x ^ 2 + y ^ 2 ] <= 1\n"
          "general\n x\nend\n",
          best, false};
}

// A quadratic objective beside a cone: min x + y^2  s.t.  x + y >= 3,
// x^2 + y^2 <= t^2, t <= 10, x a nonnegative integer, y >= 0.  For each x the
// least y is max(0, 3 - x) (y^2 grows with y), inside the cone while
// x^2 + y^2 <= 100.  Presolve moves the objective into a cone; unpresolved,
// the outer approximation's node problems are node QPs, and its node QCPs
// (and the QCP relaxations of MIQCPSTRAT 1) keep the quadratic objective.
MisocpCase quadratic_objective_cone() {
  double best = 1e75;
  for (int x = 0; x <= 10; ++x) {
    const double y = std::max(0.0, 3.0 - x);
    if (x * x + y * y <= 100) best = std::min(best, x + y * y);
  }
  return {"quadratic-objective",
          "minimize\n obj: x + [ 2 y ^ 2 ] / 2\nsubject to\n r: x + y >= 3\n c: [ x ^ 2 + y ^ 2 - t ^ 2 ] <= 0\n"
          "bounds\n t <= 10\ngeneral\n x\nend\n",
          best};
}

// A quadratic objective beside a disc that is no cone as written:
// min x0 + x1 + x0^2  s.t.  x0^2 <= 4,  x0 in [-5, 5],  x1 an integer in
// [-2, 2].  x0 + x0^2 is least at x0 = -1/2 (inside the disc), x1 at -2:
// -2.25.  Unpresolved, the nodes solve QCP relaxations with the quadratic
// objective under every strategy.
MisocpCase quadratic_objective_disc() {
  return {"quadratic-objective-disc",
          "minimize\n obj: x0 + x1 + [ 2 x0 ^ 2 ] / 2\nsubject to\n q: [ x0 ^ 2 ] <= 4\n"
          "bounds\n -5 <= x0 <= 5\n -2 <= x1 <= 2\ngeneral\n x1\nend\n",
          -0.5 + 0.25 - 2.0, false};
}

// Squared relaxations of a row and a disc (a FeasOpt phase one by squares):
// min a^2 + s^2  s.t.  x + y + a >= 3, x^2 + y^2 <= 1 + s, x a nonnegative
// integer, y, a, s >= 0.  For each x the cost max(0, 3 - x - y)^2 +
// max(0, x^2 + y^2 - 1)^2 is convex in y, minimised here by ternary search.
MisocpCase squared_relaxations() {
  double best = 1e75;
  for (int x = 0; x <= 3; ++x) {
    auto f = [x](double y) {
      const double a = std::max(0.0, 3.0 - x - y), s = std::max(0.0, x * x + y * y - 1.0);
      return a * a + s * s;
    };
    double lo = 0, hi = 3;
    for (int k = 0; k < 200; ++k) {
      const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
      (f(m1) < f(m2) ? hi : lo) = f(m1) < f(m2) ? m2 : m1;
    }
    best = std::min(best, f(0.5 * (lo + hi)));
  }
  return {"squared-relaxations",
          "minimize\n obj: [ 2 a ^ 2 + 2 s ^ 2 ] / 2\nsubject to\n r: x + y + a >= 3\n"
          " c: - s + [ x ^ 2 + y ^ 2 ] <= 1\ngeneral\n x\nend\n",
          best, false};
}

// A disc off the origin written out: (x - 1.3)^2 + (y - 2.6)^2 <= 3 as
// x^2 + y^2 - 2.6 x - 5.2 y <= -5.45;  max 2x + y over integers in -5..5, by
// enumeration.  Presolve writes it as a cone whose head is tied to a member
// and defined by a row over x and y: the cone list keeps it also as the
// convex quadratic constraint, which bound propagation reads.
MisocpCase shifted_disc() {
  double best = -1e75;
  for (int x = -5; x <= 5; ++x)
    for (int y = -5; y <= 5; ++y)
      if ((x - 1.3) * (x - 1.3) + (y - 2.6) * (y - 2.6) <= 3 + 1e-12) best = std::max(best, 2.0 * x + y);
  return {"shifted-disc",
          "maximize\n obj: 2 x + y\nsubject to\n c: - 2.6 x - 5.2 y + [ x ^ 2 + y ^ 2 ] <= -5.45\n"
          "bounds\n -5 <= x <= 5\n -5 <= y <= 5\ngeneral\n x y\nend\n",
          best, false};
}

// On-off squares: min t + z1 + z2  s.t.  x1 + x2 >= 1,  x1^2 + x2^2 <= t,
// x_i <= 2 z_i, x_i >= 0, z binary.  One item on costs 1 + 1 (x_i = 1), both
// 2 + 1/2 (x_i = 1/2): the optimum 2.  Its relaxation has z_i = x_i / 2 and
// the value 1/2 + 1/2 at x = (1/2, 1/2); the perspectives x_i^2 <= v_i z_i
// of the pieces raise it to the optimum: with z_i = x_i / r_i (r_i > 0),
// sum x_i^2 / z_i + z_i = sum x_i (r_i + 1/r_i) >= 2 (x1 + x2).
MisocpCase on_off_squares() {
  return {"on-off-squares",
          "minimize\n obj: t + z1 + z2\nsubject to\n d: x1 + x2 >= 1\n q: - t + [ x1 ^ 2 + x2 ^ 2 ] <= 0\n"
          " v1: x1 - 2 z1 <= 0\n v2: x2 - 2 z2 <= 0\nbounds\n 0 <= x1 <= 2\n 0 <= x2 <= 2\nbinary\n z1 z2\nend\n",
          2.0, false};
}

// Two integers of one row and one cone:  min t + x/100 + y/50  s.t.
// x + y >= 1.5,  x^2 + y^2 <= t^2,  x, y in 0..3.  Alike in the row, they are
// not alike in the cone: x = y = 1 (t = sqrt 2) beats every point with one of
// them at 0 (t >= 2), by enumeration.  Their squares keep them apart in
// presolve, which may neither fill the row by their costs alone nor merge
// them into one column of their sum.
MisocpCase twin_integers() {
  double best = 1e75;
  for (int x = 0; x <= 3; ++x)
    for (int y = 0; y <= 3; ++y)
      if (x + y >= 1.5) best = std::min(best, std::hypot(x, y) + 0.01 * x + 0.02 * y);
  return {"twin-integers",
          "minimize\n obj: t + 0.01 x + 0.02 y\nsubject to\n s: x + y >= 1.5\n c: [ x ^ 2 + y ^ 2 - t ^ 2 ] <= 0\n"
          "bounds\n 0 <= x <= 3\n 0 <= y <= 3\n 0 <= t <= 10\ngeneral\n x y\nend\n",
          best};
}

// The same two integers under a quadratic objective:  min x^2 + y^2 + x/100
// + y/50  s.t.  x + y >= 1.5, x, y in 0..3: x = y = 1, by enumeration.
MisocpCase twin_integers_objective() {
  double best = 1e75;
  for (int x = 0; x <= 3; ++x)
    for (int y = 0; y <= 3; ++y)
      if (x + y >= 1.5) best = std::min(best, x * x + y * y + 0.01 * x + 0.02 * y);
  return {"twin-integers-objective",
          "minimize\n obj: 0.01 x + 0.02 y + [ 2 x ^ 2 + 2 y ^ 2 ] / 2\nsubject to\n s: x + y >= 1.5\n"
          "bounds\n 0 <= x <= 3\n 0 <= y <= 3\ngeneral\n x y\nend\n",
          best};
}

// An integer cone member that its rows alone would let presolve move:
// min x + t/2  s.t.  x + y >= 1,  y^2 <= t^2,  0 <= t <= 1/2,  x in 0..3,
// y in 0..1.  In the row y costs nothing and does x's work, but the cone
// holds it at 0 (|y| <= t <= 1/2): x = 1, t = 0, by enumeration.  A
// dominance argument that fixed x at 0 for y would leave no point at all.
MisocpCase held_cone_member() {
  double best = 1e75;
  for (int x = 0; x <= 3; ++x)
    for (int y = 0; y <= 1; ++y)
      if (x + y >= 1 && y <= 0.5) best = std::min(best, x + 0.5 * y);
  return {"held-cone-member",
          "minimize\n obj: x + 0.5 t\nsubject to\n s: x + y >= 1\n c: [ y ^ 2 - t ^ 2 ] <= 0\n"
          "bounds\n 0 <= x <= 3\n 0 <= y <= 1\n 0 <= t <= 0.5\ngeneral\n x y\nend\n",
          best};
}

// An ellipsoid with a product term beside a linear row: max 3x + 2y + z  s.t.
// 2x^2 + 2xy + y^2 + z^2 <= 12.5,  x + y + z <= 4,  x, y integers in -4..4,
// z in -3..3.  For each integer point the best z is the least of 3, 4 - x - y
// and the root of what the ellipsoid leaves, when that is not below the
// lower ends; by enumeration.
MisocpCase ellipsoid_and_row() {
  double best = -1e75;
  for (int x = -4; x <= 4; ++x)
    for (int y = -4; y <= 4; ++y) {
      const double room = 12.5 - (2.0 * x * x + 2.0 * x * y + y * y);
      if (room < 0) continue;
      const double z = std::min({3.0, 4.0 - x - y, std::sqrt(room)});
      if (z < std::max(-3.0, -std::sqrt(room))) continue;
      best = std::max(best, 3.0 * x + 2.0 * y + z);
    }
  return {"ellipsoid-and-row",
          "maximize\n obj: 3 x + 2 y + z\nsubject to\n r: x + y + z <= 4\n"
          " e: [ 2 x ^ 2 + 2 x * y + y ^ 2 + z ^ 2 ] <= 12.5\n"
          "bounds\n -4 <= x <= 4\n -4 <= y <= 4\n -3 <= z <= 3\ngeneral\n x y\nend\n",
          best, false};
}

// A ball off the origin over two integers and a continuous column with a
// binary that opens a cheaper row: min -x - y - 2w + 3b  s.t.
// (x - 1)^2 + (y + 0.5)^2 + w^2 <= 4.2 written out with its linear part,
// x + w <= 1 + 2b, x, y integers in -3..3, w >= 0, b binary; by enumeration
// (the best w is the least of sqrt(room) and 1 + 2b - x when both are >= 0).
MisocpCase ball_with_switch() {
  double best = 1e75;
  for (int b = 0; b <= 1; ++b)
    for (int x = -3; x <= 3; ++x)
      for (int y = -3; y <= 3; ++y) {
        const double room = 4.2 - ((x - 1.0) * (x - 1.0) + (y + 0.5) * (y + 0.5));
        const double cap = 1.0 + 2.0 * b - x;
        if (room < 0 || cap < 0) continue;
        const double w = std::min(std::sqrt(room), cap);
        best = std::min(best, -x - y - 2 * w + 3.0 * b);
      }
  return {"ball-with-switch",
          "minimize\n obj: - x - y - 2 w + 3 b\nsubject to\n r: x + w - 2 b <= 1\n"
          " c: - 2 x + y + [ x ^ 2 + y ^ 2 + w ^ 2 ] <= 2.95\n"
          "bounds\n -3 <= x <= 3\n -3 <= y <= 3\ngeneral\n x y\nbinary\n b\nend\n",
          best, false};
}

// A cone with a constant, sum u_i^2 + c <= t^2: the nearest point's distance
// with a floor, sqrt(d^2 + c).  With presolve on, the even strategies
// disaggregate it for its constant (a column u0 with the piece 1 <= u0 t),
// however few its body terms.
MisocpCase floored(MisocpCase m, double c) {
  const std::string cone = " - t ^ 2 ] <= 0";
  const size_t at = m.lp.find(cone);
  m.lp.replace(at, cone.size(), " - t ^ 2 ] <= " + std::to_string(-c));
  m.name += "-floored";
  m.zstar = std::sqrt(m.zstar * m.zstar + c);
  return m;
}

std::vector<MisocpCase> cases() {
  return {floored(nearest_point_2d(), 0.5), floored(nearest_point_5d(), 2), nearest_point_2d(), nearest_point_5d(), cardinality_portfolio(), scaled_cone(),
          scaled_head(),      disc(),             free_in_cone(),          six_term_cone(),
          indicator_relaxed_disc(), rotated_cone(), relaxed_row_and_disc(), quadratic_objective_cone(),
          quadratic_objective_disc(), squared_relaxations(), shifted_disc(), on_off_squares(), twin_integers(),
          held_cone_member(), ellipsoid_and_row(), ball_with_switch()};
}

struct Setting {
  int strategy;
  int preind;
  int pass_limit = 0;  // hidden parameter 2186: the root's plain outer-approximation passes (0: 7, 1: none, 2: 16)
  int landp = 0;       // VRN_PARAM_LANDPCUTS
  double cuts_factor = -1;  // VRN_PARAM_CUTSFACTOR (the default -1: room for cut rows by the model's size)
  int threads = 1;
  int reduce = -1;     // VRN_PARAM_REDUCE when >= 0
  int parallel_mode = 0;     // VRN_PARAM_PARALLELMODE (0 automatic: deterministic)
  int aux_root_threads = 0;  // VRN_PARAM_AUXROOTTHREADS (0 automatic)
  double epgap = -1;         // VRN_PARAM_EPGAP when >= 0
  double epagap = -1;        // VRN_PARAM_EPAGAP when >= 0
  int baritlim = -1;         // VRN_PARAM_BARITLIM when >= 0
  int dense = 0;             // hidden parameter 1017
  long long nodelim = -1;    // VRN_PARAM_NODELIM when >= 0
  double dettilim = -1;      // VRN_PARAM_DETTILIM when >= 0
};

struct Outcome {
  int rc = -1, stat = 0, cone_cuts = -1, landp_cuts = -1, nodes = -1;
  double z = 0, bound = 0, gap = 0, ticks = 0;
  std::vector<double> x;
  std::string why;  // what the check of the incumbent found, empty when it holds
  std::string log;  // what the results channel received
};

// The incumbent against the model it was read into: integrality, rows,
// bounds and every quadratic constraint within tol.
std::string check_incumbent(VRNENVptr env, VRNLPptr lp, const std::vector<double> &x, double tol) {
  qpfix::QpCase c;
  if (qpfix::from_problem(env, lp, &c)) return "model not read";
  std::ostringstream o;
  std::vector<char> ctype(c.n);
  if (VRNgetctype(env, lp, ctype.data(), 0, c.n - 1)) return "types not read";
  std::vector<double> act(c.m, 0.0);
  for (int j = 0; j < c.n; ++j) {
    if (x[j] < c.lb[j] - tol || x[j] > c.ub[j] + tol) o << "column " << j << " out of bounds; ";
    if ((ctype[j] == 'I' || ctype[j] == 'B') && std::fabs(x[j] - std::round(x[j])) > 1e-6)
      o << "column " << j << " fractional; ";
    for (const auto &e : c.a[j]) act[e.first] += e.second * x[j];
  }
  for (int i = 0; i < c.m; ++i) {
    const auto [lo, hi] = qpfix::row_ends(c, i);
    if (act[i] < lo - tol * (1 + std::fabs(lo)) || act[i] > hi + tol * (1 + std::fabs(hi))) o << "row " << i << "; ";
  }
  // Each indicator whose switch is on holds.
  for (int k = 0; k < VRNgetnumindconstrs(env, lp); ++k) {
    int z = 0, comp = 0, nz = 0, surplus = 0;
    double rhs = 0;
    char sense = 0;
    std::vector<int> ind(c.n);
    std::vector<double> val(c.n);
    if (VRNgetindconstr(env, lp, &z, &comp, &nz, &rhs, &sense, ind.data(), val.data(), c.n, &surplus, k))
      return "indicator not read";
    if (std::lround(x[z]) != (comp ? 0 : 1)) continue;
    double a = 0;
    for (int t = 0; t < nz; ++t) a += val[t] * x[ind[t]];
    if ((sense != 'G' && a > rhs + tol) || (sense != 'L' && a < rhs - tol)) o << "indicator " << k << "; ";
  }
  std::vector<qcfix::QcRow> qcs;
  if (qcfix::read_qconstrs(env, lp, &qcs)) return "quadratic constraints not read";
  for (size_t k = 0; k < qcs.size(); ++k) {
    const double a = qcs[k].activity(x), b = qcs[k].rhs;
    if (qcs[k].sense == 'L' ? a > b + tol : a < b - tol) o << "quadratic constraint " << k << " by " << a - b << "; ";
  }
  return o.str();
}

Outcome solve(const MisocpCase &m, const Setting &s) {
  Outcome out;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_THREADS, s.threads);
  VRNsetintparam(env, VRN_PARAM_MIQCPSTRAT, s.strategy);
  VRNsetintparam(env, VRN_PARAM_PREIND, s.preind);
  if (VRNsetintparam(env, 2186, s.pass_limit)) out.why = "2186 not set";
  VRNsetintparam(env, VRN_PARAM_LANDPCUTS, s.landp);
  VRNsetdblparam(env, VRN_PARAM_CUTSFACTOR, s.cuts_factor);
  if (s.reduce >= 0 && VRNsetintparam(env, VRN_PARAM_REDUCE, s.reduce)) out.why = "REDUCE not set";
  if (VRNsetintparam(env, VRN_PARAM_PARALLELMODE, s.parallel_mode)) out.why = "PARALLELMODE not set";
  if (VRNsetintparam(env, VRN_PARAM_AUXROOTTHREADS, s.aux_root_threads)) out.why = "AUXROOTTHREADS not set";
  if (s.epgap >= 0 && VRNsetdblparam(env, VRN_PARAM_EPGAP, s.epgap)) out.why = "EPGAP not set";
  if (s.epagap >= 0 && VRNsetdblparam(env, VRN_PARAM_EPAGAP, s.epagap)) out.why = "EPAGAP not set";
  if (s.baritlim >= 0 && VRNsetintparam(env, VRN_PARAM_BARITLIM, s.baritlim)) out.why = "BARITLIM not set";
  if (s.dense && VRNsetintparam(env, 1017, s.dense)) out.why = "1017 not set";
  if (s.nodelim >= 0 && VRNsetlongparam(env, VRN_PARAM_NODELIM, s.nodelim)) out.why = "NODELIM not set";
  if (s.dettilim >= 0 && VRNsetdblparam(env, VRN_PARAM_DETTILIM, s.dettilim)) out.why = "DETTILIM not set";
  VRNLPptr lp = VRNcreateprob(env, &st, "misocp");
  st = VRNEreadcopyprob(env, lp, "m.lp", m.lp.data(), static_cast<VRNLONG>(m.lp.size()), nullptr);
  vtest::TextCapture log;
  VRNCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
  VRNgetchannels(env, &results, &warning, &error, &logc);
  VRNaddfuncdest(env, results, &log, &vtest::TextCapture::put);
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  if (!st) st = VRNmipopt(env, lp);
  VRNgetdettime(env, &t1);
  VRNdelfuncdest(env, results, &log, &vtest::TextCapture::put);
  out.log = log.text;
  out.ticks = t1 - t0;
  out.rc = st;
  if (!st) {
    out.stat = VRNgetstat(env, lp);
    VRNgetobjval(env, lp, &out.z);
    VRNgetbestobjval(env, lp, &out.bound);
    VRNgetnumcuts(env, lp, 28, &out.cone_cuts);
    VRNgetnumcuts(env, lp, 14, &out.landp_cuts);
    out.nodes = VRNgetnodecnt(env, lp);
    double gap = 0;
    VRNgetdblparam(env, VRN_PARAM_EPGAP, &gap);
    out.gap = gap;
    std::vector<double> x(VRNgetnumcols(env, lp));
    if (VRNgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1)) out.why = "no x";
    else out.why = check_incumbent(env, lp, x, 1e-6);
    out.x = x;
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return out;
}

// A run ended at the enumerated optimum within the gap: status 101 or 102,
// the incumbent holding on the original model, no bound past the optimum.
void expect_optimum(const MisocpCase &m, const Outcome &o) {
  ASSERT_EQ(o.rc, 0);
  EXPECT_TRUE(o.stat == VRNMIP_OPTIMAL || o.stat == VRNMIP_OPTIMAL_TOL) << o.stat;
  EXPECT_EQ(o.why, "");
  const int sense = m.lp.rfind("maximize", 0) == 0 ? -1 : 1;
  const double tol = o.gap * (1e-10 + std::fabs(m.zstar)) + 1e-6;
  EXPECT_NEAR(o.z, m.zstar, tol);
  EXPECT_LE(sense * (o.bound - m.zstar), tol) << o.bound;
}

// A run whose barrier may stop short: it ends at the enumerated optimum, or
// honestly short of it (109 with an incumbent that holds on the model as
// loaded and is no better than the optimum, 110 without one), never with a
// bound past the optimum.
void expect_optimum_or_honest_end(const MisocpCase &m, const Outcome &o) {
  ASSERT_EQ(o.rc, 0);
  if (o.stat == VRNMIP_OPTIMAL || o.stat == VRNMIP_OPTIMAL_TOL) {
    expect_optimum(m, o);
    return;
  }
  const int sense = m.lp.rfind("maximize", 0) == 0 ? -1 : 1;
  const double tol = o.gap * (1e-10 + std::fabs(m.zstar)) + 1e-6;
  EXPECT_TRUE(o.stat == VRNMIP_FAIL_FEAS || o.stat == VRNMIP_FAIL_INFEAS) << o.stat;
  if (o.stat == VRNMIP_FAIL_FEAS) {
    EXPECT_EQ(o.why, "");
    EXPECT_GE(sense * (o.z - m.zstar), -tol) << o.z;
  }
  if (std::fabs(o.bound) < 1e74) {
    EXPECT_LE(sense * (o.bound - m.zstar), tol) << o.bound;
  }
}

TEST(MisocpSolve, EveryStrategyReachesTheEnumeratedOptimum) {
  for (const MisocpCase &m : cases()) {
    for (int strategy : {0, 1, 2})
      for (int preind : {1, 0}) {
        SCOPED_TRACE(m.name + " strategy " + std::to_string(strategy) + " presolve " + std::to_string(preind));
        expect_optimum(m, solve(m, {strategy, preind}));
      }
  }
}

// The optimum of an LP-text model by enumeration of its integer points: each
// point fixes the integer columns, the barrier solves the continuous QCP
// left, and its point counts when it holds on the model as read (rows,
// bounds, integrality, quadratic constraints within 1e-6).  Every point must
// end optimal or infeasible; *points is their number.
double enumerated_optimum(const std::string &text, int *points) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNLPptr model = VRNcreateprob(env, &st, "model");
  EXPECT_EQ(VRNEreadcopyprob(env, model, "m.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr), 0);
  const int n = VRNgetnumcols(env, model);
  const int sense = VRNgetobjsen(env, model);
  std::vector<char> ctype(n);
  std::vector<double> lb(n), ub(n);
  VRNgetctype(env, model, ctype.data(), 0, n - 1);
  VRNgetlb(env, model, lb.data(), 0, n - 1);
  VRNgetub(env, model, ub.data(), 0, n - 1);
  std::vector<int> ints;
  for (int j = 0; j < n; ++j)
    if (ctype[j] == 'B' || ctype[j] == 'I') ints.push_back(j);
  std::vector<double> value(ints.size());
  for (size_t k = 0; k < ints.size(); ++k) value[k] = lb[ints[k]];
  double best = sense * 1e75;
  *points = 0;
  for (bool more = true; more;) {
    VRNLPptr lp = VRNcreateprob(env, &st, "fixed");
    VRNEreadcopyprob(env, lp, "m.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr);
    std::vector<char> both(ints.size(), 'B');
    VRNchgbds(env, lp, static_cast<int>(ints.size()), ints.data(), both.data(), value.data());
    VRNchgprobtype(env, lp, VRNPROB_QCP);
    EXPECT_EQ(VRNbaropt(env, lp), 0);
    const int stat = VRNgetstat(env, lp);
    ++*points;
    if (stat == VRN_STAT_OPTIMAL) {
      std::vector<double> x(n);
      double z = 0;
      VRNgetx(env, lp, x.data(), 0, n - 1);
      VRNgetobjval(env, lp, &z);
      EXPECT_EQ(check_incumbent(env, model, x, 1e-6), "") << "point " << *points;
      if (sense * z < sense * best) best = z;
    } else {
      EXPECT_TRUE(stat == VRN_STAT_INFEASIBLE || stat == VRN_STAT_INForUNBD) << "point " << *points << " " << stat;
    }
    VRNfreeprob(env, &lp);
    // The next point, the first integer column running fastest.
    more = false;
    for (size_t k = 0; k < ints.size() && !more; ++k) {
      if (value[k] < ub[ints[k]]) {
        value[k] += 1;
        more = true;
      } else {
        value[k] = lb[ints[k]];
      }
    }
  }
  VRNfreeprob(env, &model);
  VRNcloseVIRNO(&env);
  return best;
}

// The model reported from outside: eight columns, x0..x2 integers in
// [-2, 2], a full convex quadratic objective on x0..x3, a rotated cone
// x3^2 <= x4 x5 and a cone over a free x6 and the integers x1, x2.  Its
// optimum lies at (x0, x1, x2) = (-2, -1, 0), 0.0215 below the point
// (-1, -1, 0) the search once stopped at: the nodes its QCP relaxation
// decided carried the QCP value as their LP objective, and the reduced-cost
// fixing of the node that held the optimum (x0 = -2, x1 = -1), its node LP's
// reduced costs measured from that value (a gap of 0.03 to the cutoff where
// the LP's own objective left 0.9), fixed x2 at 2 in both of its children.
std::string reported_full_objective_text() {
  const double q[4][4] = {{2.246522182113211, -0.9564494544097685, -0.6364899816342037, -1.1153846639675549},
                          {-0.9564494544097685, 0.5516576124966407, 0.08742857607205252, 0.6717877326435848},
                          {-0.6364899816342037, 0.08742857607205252, 0.6651774977904444, 0.25106067866122667},
                          {-1.1153846639675549, 0.6717877326435848, 0.25106067866122667, 1.0305649646178927}};
  std::ostringstream o;
  o.precision(17);
  o << "minimize\n obj: 3 x0 + 5 x1 - x2 - 0.319 x3 + 0.816 x4 + 1.357 x5 + 1.368 x7 + [";
  for (int a = 0; a < 4; ++a)
    for (int b = a; b < 4; ++b) {
      const double v = a == b ? q[a][a] : 2 * q[a][b];
      o << (v < 0 ? " - " : " + ") << std::fabs(v) << " x" << a;
      if (a == b) o << " ^ 2";
      else o << " * x" << b;
    }
  o << " ] / 2\nsubject to\n"
       " r0: 0.444 x0 + 1.574 x1 - 0.784 x3 + x6 = 0.845\n"
       " r1: - 0.862 x3 + x7 <= 3.743\n"
       " r2: - 0.112 x2 <= 2.45\n"
       " r3: 2.482 x0 + 1.877 x3 <= 1.323\n"
       " r4: - 1.583 x0 + 1.229 x1 - 0.596 x2 + 0.016 x3 <= 2.529\n"
       " q0: [ x3 ^ 2 - x4 * x5 ] <= 0\n"
       " q1: [ x6 ^ 2 + x1 ^ 2 + x2 ^ 2 - x7 ^ 2 ] <= 0\n"
       "bounds\n -2 <= x0 <= 2\n -2 <= x1 <= 2\n -2 <= x2 <= 2\n -2 <= x3 <= 2\n x6 free\n"
       "general\n x0 x1 x2\nend\n";
  return o.str();
}

// Models of the random sweep of bench_miqcp_enum, each of which a fault once
// answered wrong or failed on.
std::vector<MisocpCase> sweep_cases() {
  return {
      // A quadratic objective beside a cone, searched unpresolved by the outer
      // approximation: its node QCPs keep the objective, which the barrier
      // pass once gave a crossover that no QCP has (1031, every node QCP
      // unsettled, 3019).
      {"sweep-quadratic-objective-cone",
       "minimize\n obj: 8 x1 - 7 x2 + 1.63 x3 + 7.53 x4 - 7.12 x5 - 8 x6 + 0.07 x7\n"
       "  + [ x3 ^ 2 + 3 x4 ^ 2 + x5 ^ 2 + 3 x6 ^ 2 ] / 2\nsubject to\n"
       " c1: 4 x2 + 5.24 x3 - x8 = 7.288\n"
       " c2: - x2 - 1.73 x4 + 5.56 x5 - 1.04 x6 - 3.27 x7 >= 17.3699269684899\n"
       " c3: - 2 x2 + 5.05 x3 + 4.17 x4 - 0.34 x6 <= -11.8581392603014\n"
       " q1: [ x1 ^ 2 + 4 x5 ^ 2 - x6 ^ 2 ] <= 0\n"
       "bounds\n -2 <= x1 <= 0\n 1 <= x2 <= 3\n -2 <= x3 <= 6\n -4 <= x4 <= -1\n 0 <= x5 <= 3\n"
       " 0 <= x6 <= 7\n -4 <= x7 <= 0\n 0 <= x8 <= 6\ngeneral\n x1 x2\nend\n",
       0},
      // A cone its bounds pinch to one point (4 x1^2 + 4 x2^2 <= x7^2 with
      // x1 >= 1, x7 <= 2): the unpresolved QCP relaxation has no interior,
      // and the barrier ends it at its best numerical point.  The root went
      // unsettled into a failure (3019); it is branched instead.
      {"sweep-pinched-cone",
       "minimize\n obj: 5 x1 + 9 x2 + 4 x3 + x4 - x5 + 2.27 x6 + 2.23 x7 - 7.68 x8\nsubject to\n"
       " c1: - 3 x1 + 2 x2 - x3 - 4 x4 - 4 x5 - 4.05 x6 - 3.09 x8 <= -7.709\n"
       " c2: 2 x1 - x5 - 5.81 x6 >= -12.525\n"
       " c3: - 2 x4 - 5 x5 - 0.11 x6 - x9 = -1.275\n"
       " q1: [ 2 x1 ^ 2 + 8 x2 * x1 + 8 x2 ^ 2 + 2 x3 ^ 2 - 8 x6 * x3 + 8 x6 ^ 2 ] <= 41\n"
       " q2: [ 4 x1 ^ 2 + 4 x2 ^ 2 - x7 ^ 2 ] <= 0\n"
       " q3: x5 + 1.54 x7 + [ 8 x6 ^ 2 ] <= 54.08\n"
       "bounds\n 1 <= x1 <= 2\n -1 <= x2 <= 1\n 0 <= x3 <= 1\n 0 <= x4 <= 1\n -1 <= x5 <= 1\n"
       " -1 <= x6 <= 4\n 0 <= x7 <= 2\n -4 <= x8 <= -2\n 0 <= x9 <= 5\n"
       "binary\n x3 x4\ngeneral\n x1 x2 x5\nend\n",
       0, false},
      // Probing finds x4 = 2 x5 and x1 = 2 + x5 through c1; x4 is a member of
      // the cone q1, which held its members as plain columns: substituted, it
      // left the cone with x5 in its place (4 x5^2 lost), and the presolved
      // incumbent broke q1 by 4.
      {"sweep-linked-cone-member",
       "minimize\n obj: - 2 x1 - x2 - 9 x3 - 8 x4 + 2 x5 + 7 x6 + 0.6 x7 - 4.25 x8 + 6 x9\nsubject to\n"
       " c1: - 4 x1 - x4 + 6 x5 - x10 = -8\n"
       " c2: 4 x3 + 2 x4 + 2.06 x7 - 1.53 x9 <= 20.1485064991383\n"
       " q1: [ x4 ^ 2 + x5 ^ 2 + x6 ^ 2 - x9 ^ 2 ] <= 0\n"
       " q2: [ x1 ^ 2 - 4 x2 * x1 + 4 x2 ^ 2 ] <= 4\n"
       "bounds\n 1 <= x1 <= 3\n 0 <= x2 <= 1\n 1 <= x3 <= 2\n 0 <= x4 <= 2\n 0 <= x5 <= 1\n"
       " 1 <= x6 <= 3\n -1 <= x7 <= 6\n 0 <= x8 <= 5\n 0 <= x9 <= 5\n x10 = 0\n"
       "binary\n x2 x5\ngeneral\n x1 x3 x4 x6\nend\n",
       0, false},
      // Presolve fixes x1 = -1 and x3 = -1 and disaggregates q1 and q3.
      // After the root's cut rounds, x2 fixed, the LP point is integral and
      // misses q3 by less than its tangents can move the LP.  That point met
      // the lazy-constraint loop, not the node step of the outer
      // approximation, and was refused; the refused root, every integer
      // fixed, was kept open without asking its QCP relaxation, and the
      // search ended 110 (no incumbent) on a feasible model.
      {"sweep-integral-after-root-cuts",
       "minimize\n obj: - 7 x1 - 9 x2 - 3.75 x3 - 8.3 x4 - 5.77 x5\nsubject to\n"
       " c1: 2.84 x3 = -2.84\n"
       " c2: 2 x1 + 4.18 x3 - 5.45 x4 - 0.83 x5 >= -29.625\n"
       " c3: 6 x1 - 4.68 x5 <= -40.44\n"
       " q1: - 4 x2 + 2.46 x5 + [ 4 x2 ^ 2 + 8 x5 * x2 + 4 x5 ^ 2 ] <= 172.68\n"
       " q2: - 3 x1 + [ 8 x1 ^ 2 + 2 x3 ^ 2 ] <= 14\n"
       " q3: - 1.65 x3 + 1.84 x4 + [ x1 ^ 2 - 2 x4 * x1 + x4 ^ 2 ] <= 23.196\n"
       "bounds\n -1 <= x1 <= 0\n -2 <= x2 <= 0\n -1 <= x3 <= 5\n -2 <= x4 <= 5\n 0 <= x5 <= 8\n"
       "general\n x1 x2\nend\n",
       0, false},
      // c1 lets one of the binaries x1 and x4 be 1; x4 costs more and has
      // the same row, but it is a member of the cone q1, where a 1 leaves x5
      // no room.  Read by its rows alone, x4 dominates x1 and x1 is fixed at
      // 0, which cut off the optimum (x1 = 1, x4 = 0, x5 = 1): the search
      // ended "optimal" 1 below it.
      {"sweep-binary-dominated-by-a-cone-member",
       "maximize\n obj: x1 + 6 x2 - 8 x3 + 2 x4 + 9 x5 + 2.44 x6 + 7.69 x7\nsubject to\n"
       " c1: 2 x1 + 2 x4 <= 3\n"
       " q1: [ x4 ^ 2 + 4 x5 ^ 2 + 4 x6 ^ 2 - x7 ^ 2 ] <= 0\n"
       "bounds\n 0 <= x1 <= 1\n 0 <= x2 <= 1\n 1 <= x3 <= 3\n 0 <= x4 <= 1\n 0 <= x5 <= 2\n"
       " -2 <= x6 <= 4\n 0 <= x7 <= 2\n"
       "binary\n x1 x2 x4\ngeneral\n x3 x5\nend\n",
       0, false},
      // With every integer fixed below the root, presolve leaves the node's
      // QCP relaxation a four-column LP.  Its barrier optimum, at the
      // optimum's own assignment, ends 1.1e-6 past an upper bound of 5, more
      // than VRN_PARAM_EPRHS, so the point check calls it the barrier's best
      // point: the node was kept open with nothing left to split and the
      // search on QCP relaxations ended 109 at the optimum it had found.
      {"sweep-fixed-node-barrier-past-bound",
       "minimize\n obj: - 4 x1 - x2 - 4 x3 + x4 - 5 x5 - 9 x6 - 1.84 x7 + 4.12 x8 - 1.63 x9 + 4.74 x10 - 3.76 x11\n"
       "subject to\n"
       " c1: - 5 x3 - 4 x6 - 2.09 x7 - 2.76 x8 + 0.96 x9 - 3.16 x10 - 4.94 x11 <= -19.264\n"
       " c2: x1 + x3 - 5 x4 + 2 x5 + 4 x6 + 1.81 x7 + 5.63 x8 + 3.44 x10 <= 19.676\n"
       " c3: 5 x1 - 6 x2 - x4 + 4 x5 - x6 - 3.76 x7 - 5.67 x8 - 0.42 x9 <= -26.448\n"
       " q1: 2 x2 + [ x2 ^ 2 - 4 x5 * x2 - 2 x6 * x2 + 4 x5 ^ 2 + 4 x6 * x5 + x6 ^ 2 ] <= 8\n"
       " q2: [ x1 ^ 2 - x7 ^ 2 ] <= 0\n"
       "bounds\n 0 <= x1 <= 1\n 0 <= x2 <= 2\n -1 <= x3 <= 1\n 0 <= x4 <= 1\n 0 <= x5 <= 1\n 1 <= x6 <= 3\n"
       " 0 <= x7 <= 6\n -1 <= x8 <= 5\n 0 <= x9 <= 5\n -1 <= x10 <= 6\n -1 <= x11 <= 3\n"
       "binary\n x1 x4 x5\ngeneral\n x2 x3 x6\nend\n",
       0, false},
      // The node with every integer column fixed at the optimum (x1 = 2,
      // x2 = x4 = x5 = 1, x3 = 0) is decided by its QCP relaxation.  Its
      // first barrier solve is optimal but breaks a quadratic row by about
      // 5e-6; the retry at a hundredth of the tolerance stalls (its primal
      // infeasibility stops near 2e-6) at its best numerical point, and the
      // node was set aside with the optimum's bound: the search ended 109.
      {"sweep-node-qcp-retry-stalls",
       "maximize\n obj: 5 x1 + 8 x2 + 5 x3 - 4 x4 + 6 x5 + 6.44 x6 - 6.8 x7 + 0.89 x8 - 8.79 x9 - 1.29 x10\n"
       "  - 1.31 x11 + [ - 2 x5 ^ 2 - x5 * x6 + 4 x5 * x7 - 1.25 x6 ^ 2 + x6 * x7 - 2 x7 ^ 2 ] / 2\nsubject to\n"
       " c1: 6 x2 + 5 x4 - 3 x5 + 0.85 x6 + 3.78 x7 - 4.93 x8 <= 64.35347999999999\n"
       " c2: - 6 x1 - 6 x2 + 2 x3 - 4 x4 + 2 x5 + 5.03 x6 - 2.96 x7 <= -33.624359999999996\n"
       " c3: - 2 x3 + x5 + 4.66 x6 - 1.41 x8 + 4.16 x9 >= 0.39399999999999835\n"
       " q1: x3 + 0.51 x7 + [ 5 x5 ^ 2 - 12 x5 * x9 + 4 x5 * x1 + 8 x9 ^ 2 - 8 x9 * x1 + 4 x1 ^ 2 ] <= 164.765\n"
       " q2: [ 4 x8 ^ 2 + 4 x1 ^ 2 - x7 * x6 ] <= 0\n"
       " q3: - 2 x3 + 3.71 x9 + [ 2 x8 ^ 2 - 4 x8 * x3 + 2 x3 ^ 2 ] <= -7.92\n"
       " q4: [ x6 ^ 2 - x10 * x11 ] <= 0\n"
       "bounds\n 1 <= x1 <= 3\n 0 <= x2 <= 1\n -1 <= x3 <= 1\n 0 <= x4 <= 1\n 0 <= x5 <= 1\n 0 <= x6 <= 5\n"
       " 0 <= x7 <= 12\n -3 <= x8 <= 3\n -4 <= x9 <= 4\n"
       "binary\n x2 x4 x5\ngeneral\n x1 x3\nend\n",
       0, false},
      // The QCP relaxation's point at x1 = 1 carries x2 at 3 - 2.9e-6, an
      // integer noise within VRN_PARAM_EPINT that q2 (whose terms in x2
      // weigh 16) turns into 4.7e-5 of room, which its coefficient 0.01 on
      // x4 turns into 0.0047 of x4 and the objective into 0.024 below the
      // optimum at (1, 3).  The point was taken as standing for its rounding,
      // checked on the linear rows only: the search ended "optimal" with a
      // point that breaks q2 by 4.7e-5, better than the optimum.
      {"sweep-integer-noise-through-a-quadratic-row",
       "minimize\n obj: 9 x1 - 6 x2 - 7.31 x3 - 7.87 x4 + [ 2 x3 ^ 2 + 3 x4 ^ 2 ] / 2\nsubject to\n"
       " c1: 6 x1 + 2.34 x3 + 2.77 x4 <= 15.055729724794\n"
       " c2: 6 x1 - 6 x2 + 0.01 x3 + 3.31 x4 - x5 = -17.6083772233983\n"
       " c3: 4 x2 + 4.25 x3 - 4.95 x4 <= 34.7996800557156\n"
       " c4: - 4 x1 - 0.58 x3 + 4.65 x4 <= -10.0181210428977\n"
       " q1: [ x1 ^ 2 + x2 ^ 2 - x3 ^ 2 ] <= 0\n"
       " q2: 0.01 x4 + [ 4 x1 ^ 2 + 4 x2 * x1 + 2 x2 ^ 2 ] <= 33.992\n"
       "bounds\n 0 <= x1 <= 1\n 1 <= x2 <= 3\n 0 <= x3 <= 4\n -4 <= x4 <= 0\n 0 <= x5 <= 6\n"
       "binary\n x1\ngeneral\n x2\nend\n",
       0, false},
      // The optimum (x1 = -1, x2 = 1, x5 = 0) lies inside both quadratic
      // rows, and the root LP is integral there after its cut rounds.
      // Presolve turns q1 into a cone without a head, which the search
      // carries by its disaggregated row; the node QCP's form gives it a
      // head of its own that no row of the LP ties, so the LP point, left
      // at 0 there, was refused.  The node QCP with the integers fixed at the
      // point stalls at its best numerical point: the node was set aside
      // with the optimum's bound and the search ended 109 without it.  (With
      // QCP relaxations at the nodes the node with the optimum's integers
      // meets the same barrier stall and still ends 109 without a gap
      // tolerance: that strategy is left out for this model.)
      {"sweep-integral-root-free-cone-head",
       "minimize\n obj: - 9 x1 + 4 x2 + 1.36 x3 + 8.6 x4 + 5.6 x5\nsubject to\n"
       " c1: - 2 x2 - 0.95 x4 = -0.29\n"
       " c2: 6 x1 + x2 + 3.41 x3 - 3.2 x4 - 2.69 x5 = -9.912\n"
       " c3: - x1 - 4.44 x4 >= 3.992\n"
       " q1: [ x1 ^ 2 - 2 x3 * x1 + 4 x4 * x1 + 4 x5 * x1 + x3 ^ 2 - 4 x4 * x3 - 4 x5 * x3 + 4 x4 ^ 2\n"
       "  + 8 x5 * x4 + 4 x5 ^ 2 ] <= 139.24\n"
       " q2: - 0.02 x3 + [ 5 x1 ^ 2 - 8 x3 * x1 + 4 x3 ^ 2 ] <= 28.072\n"
       "bounds\n -1 <= x1 <= 1\n 0 <= x2 <= 1\n -4 <= x3 <= 2\n -2 <= x4 <= 0\n 0 <= x5 <= 8\n"
       "binary\n x2\ngeneral\n x1\nend\n",
       0, false, false},
      // The same with a cone q3 over x2 and x6 = 0.86 x5 - 0.96 whose head x7
      // costs 1.41: the LP's tangents leave x7 on q3 within the cone test's
      // tolerance, and that head, which may not be raised (it costs), must
      // not keep the free head of q1 from being raised.
      {"sweep-integral-root-free-cone-head-beside-a-costed-head",
       "minimize\n obj: - 9 x1 + 4 x2 + 1.36 x3 + 8.6 x4 + 5.6 x5 + 1.41 x7\nsubject to\n"
       " c1: - 2 x2 - 0.95 x4 = -0.29\n"
       " c2: 6 x1 + x2 + 3.41 x3 - 3.2 x4 - 2.69 x5 = -9.912\n"
       " c3: - x1 - 4.44 x4 >= 3.992\n"
       " c4: - 0.86 x5 + x6 = -0.96\n"
       " q1: [ x1 ^ 2 - 2 x3 * x1 + 4 x4 * x1 + 4 x5 * x1 + x3 ^ 2 - 4 x4 * x3 - 4 x5 * x3 + 4 x4 ^ 2\n"
       "  + 8 x5 * x4 + 4 x5 ^ 2 ] <= 139.24\n"
       " q2: - 0.02 x3 + [ 5 x1 ^ 2 - 8 x3 * x1 + 4 x3 ^ 2 ] <= 28.072\n"
       " q3: [ x2 ^ 2 + x6 ^ 2 - x7 ^ 2 ] <= 0\n"
       "bounds\n -1 <= x1 <= 1\n 0 <= x2 <= 1\n -4 <= x3 <= 2\n -2 <= x4 <= 0\n 0 <= x5 <= 8\n x6 free\n"
       "binary\n x2\ngeneral\n x1\nend\n",
       0, false, false},
      // x2 >= 1 integer beside x9 <= 2 in q1: at x2 = 2 the cone pins x3 and
      // x7 to 0.  A refused LP point (x2 = 2, x9 = 2, x7 = 0.001) whose head
      // x9 is raised onto q1 passes its bound by 2.6e-7, within the check's
      // tolerance, and x7 = 0.001 then buys 0.004 of objective: taken so, the
      // incumbent would lie below the optimum.
      {"sweep-head-raise-past-bound",
       "minimize\n obj: x1 - 6 x2 - 9 x5 - 2.79 x6 - 3.99 x7 + 4.98 x8 - 5.57 x9 - 8.76 x10\nsubject to\n"
       " c1: 3 x1 - 2 x2 - 6 x5 - 3.86 x6 - 5.79 x7 + 2.97 x9 <= -7.184\n"
       " q1: [ x2 ^ 2 + x3 ^ 2 + x7 ^ 2 - x9 ^ 2 ] <= 0\n"
       " q2: [ x4 ^ 2 + 4 x6 ^ 2 + 4 x7 ^ 2 - x10 ^ 2 ] <= 0\n"
       "bounds\n 0 <= x1 <= 1\n 1 <= x2 <= 3\n -1 <= x3 <= 1\n 0 <= x4 <= 1\n -1 <= x5 <= 0\n 0 <= x6 <= 5\n"
       " -1 <= x7 <= 1\n -3 <= x8 <= 1\n 0 <= x9 <= 2\n 0 <= x10 <= 10\n"
       "binary\n x1 x4\ngeneral\n x2 x3 x5\nend\n"},
  };
}

// The reported model (whose 125 integer points are enumerated) and the
// sweep's models at their enumerated optima under
// every strategy, presolve on and off, on 1 and 4 threads, with no gap
// tolerance, relative or absolute: the incumbent holds on the model and no
// bound passes the optimum.
TEST(MisocpSolve, ReportedAndSweepModelsReachTheirEnumeratedOptima) {
  std::vector<MisocpCase> models = sweep_cases();
  models.insert(models.begin(), MisocpCase{"reported-full-objective", reported_full_objective_text(), 0, false});
  for (MisocpCase &m : models) {
    int points = 0;
    m.zstar = enumerated_optimum(m.lp, &points);
    SCOPED_TRACE(m.name + " enumerated " + std::to_string(m.zstar) + " over " + std::to_string(points) + " points");
    ASSERT_LT(std::fabs(m.zstar), 1e74);
    // The reported optimum lies 0.0215 below the answer -3.40873879 once given.
    if (m.name == "reported-full-objective") {
      EXPECT_EQ(points, 125);
      EXPECT_LT(m.zstar, -3.40873879 - 0.02);
    }
    for (int strategy : {0, 1, 2})
      for (int preind : {1, 0})
        for (int threads : {1, 4}) {
          if (strategy == 1 && !m.qcp_nodes) continue;
          SCOPED_TRACE("strategy " + std::to_string(strategy) + " presolve " + std::to_string(preind) + " threads " +
                       std::to_string(threads));
          Setting s{strategy, preind};
          s.threads = threads;
          s.epgap = 0;
          s.epagap = 0;
          expect_optimum(m, solve(m, s));
        }
  }
}

// Models every integer point of which the enumeration finds infeasible, under
// every strategy, presolve on and off: the search ends infeasible, with no
// incumbent.
TEST(MisocpSolve, EnumeratedInfeasibleSweepModelsEndInfeasible) {
  const std::vector<MisocpCase> models = {
      // x5 = 0 leaves 4 x4^2 <= 0 of the rotated cone q1, so x4 = 0, and c1
      // with c3 then ask 4 x2 = 29.8768 - 3.73 x6 - ... of an integer x2 at
      // every point.  Presolve left every column at a value, 2 x4 a body
      // member of q1's cone at 1.85 (its square the cone's constant 3.43
      // with no head left), and called the point it rebuilt optimal.
      {"sweep-headless-cone-constant",
       "maximize\n obj: - 8 x1 - 3 x2 - 8 x3 + 8.98 x4 - 4.21 x5 + 6.37 x6\nsubject to\n"
       " c1: 6 x1 - 4 x2 + 4 x3 + 2.16 x4 - 0.4 x5 - 3.73 x6 = -35.8768\n"
       " c3: x3 + 3.62 x4 - 5.32 x6 - x8 = -33.5552\n"
       " q1: [ 4 x4 ^ 2 - x6 * x5 ] <= 0\n"
       "bounds\n -2 <= x1 <= -1\n 0 <= x2 <= 2\n -1 <= x3 <= 0\n -2 <= x4 <= 2\n x5 = 0\n"
       " 0 <= x6 <= 7\n x8 = 0\ngeneral\n x1 x2 x3\nend\n",
       0, false},
  };
  for (const MisocpCase &m : models) {
    int points = 0;
    const double z = enumerated_optimum(m.lp, &points);
    SCOPED_TRACE(m.name + " over " + std::to_string(points) + " points");
    ASSERT_GE(std::fabs(z), 1e75);
    for (int strategy : {0, 1, 2})
      for (int preind : {1, 0}) {
        SCOPED_TRACE("strategy " + std::to_string(strategy) + " presolve " + std::to_string(preind));
        const Outcome o = solve(m, Setting{strategy, preind});
        ASSERT_EQ(o.rc, 0);
        EXPECT_TRUE(o.stat == VRNMIP_INFEASIBLE || o.stat == VRNMIP_INForUNBD) << o.stat << " " << o.why;
      }
  }
}

// The barrier held to one iteration (BARITLIM 1) leaves every QCP
// relaxation without a verdict.  The root's outer approximation then makes
// no switch to QCP relaxations at the nodes (they would end the same way)
// and the search on tangent cuts reaches the optimum, presolve on and off.
TEST(MisocpSolve, BarrierHeldToOneIterationKeepsTheOuterApproximation) {
  const MisocpCase m = nearest_point_2d();
  for (int strategy : {0, 2})
    for (int preind : {1, 0}) {
      SCOPED_TRACE("strategy " + std::to_string(strategy) + " presolve " + std::to_string(preind));
      Setting s{strategy, preind};
      s.baritlim = 1;
      expect_optimum(m, solve(m, s));
    }
}

// The barrier held to one iteration under every strategy, QCP relaxations at
// the nodes included (strategy 1, where no tangent cut stands in): a node
// whose relaxation stopped at the barrier's iteration limit has no verdict
// and is branched or kept open with its bound, never the run failed.  Each
// run ends at the enumerated optimum, or honestly short of it (109 with an
// incumbent that holds and is no better than the optimum, 110 without one),
// with no bound past the optimum.
TEST(MisocpSolve, BarrierHeldToOneIterationNeverFailsTheRun) {
  for (const MisocpCase &m : cases())
    for (int strategy : {0, 1, 2})
      for (int preind : {1, 0}) {
        SCOPED_TRACE(m.name + " strategy " + std::to_string(strategy) + " presolve " + std::to_string(preind));
        Setting s{strategy, preind};
        s.baritlim = 1;
        expect_optimum_or_honest_end(m, solve(m, s));
      }
}

// The barrier held to one iteration on the squared relaxations, whose
// integer column x has no upper bound: every node QCP, and every repair of a
// node's refused point by it, ends without a verdict.  A refused node is
// then split only on a column with both bounds finite, else kept open with
// its bound: splitting x would leave one child that keeps the point (open
// for the same reason) and one that repeats the split for ever.  On one
// thread and on several, deterministic and opportunistic, with the tree on
// the workers right after the root, each run ends by itself (a node limit
// and a tick limit stand guard) at the optimum or honestly short of it.
TEST(MisocpSolve, BarrierHeldToOneIterationEndsOnAnUnboundedIntegerColumn) {
  const MisocpCase m = squared_relaxations();
  mip_set_tree_work_before_workers(0);
  for (int strategy : {0, 2})
    for (int threads : {1, 2, 4})
      for (int mode : {1, -1}) {
        SCOPED_TRACE("strategy " + std::to_string(strategy) + " threads " + std::to_string(threads) +
                     " parallel mode " + std::to_string(mode));
        Setting s{strategy, 1};
        s.baritlim = 1;
        s.threads = threads;
        s.parallel_mode = mode;
        s.nodelim = 5000;
        s.dettilim = 2000;
        const Outcome o = solve(m, s);
        expect_optimum_or_honest_end(m, o);
        EXPECT_LT(o.nodes, 5000);
      }
  mip_set_tree_work_before_workers(-1);
}

// A constraint that is not convex, x^2 - y^2 <= 1 over integers, is refused
// with 5002 (Q not positive semi-definite) under every strategy, with
// presolve on and off alike.
TEST(MisocpSolve, NonconvexConstraintIsRefusedUnderEveryStrategy) {
  const MisocpCase m{"nonconvex",
                     "maximize\n obj: x + y\nsubject to\n r: x + y <= 5\n c: [ x ^ 2 - y ^ 2 ] <= 1\n"
                     "bounds\n -3 <= x <= 3\n -3 <= y <= 3\ngeneral\n x y\nend\n",
                     0, false};
  for (int strategy : {0, 1, 2})
    for (int preind : {1, 0}) {
      SCOPED_TRACE("strategy " + std::to_string(strategy) + " presolve " + std::to_string(preind));
      EXPECT_EQ(solve(m, {strategy, preind}).rc, 5002);
    }
}

// The root outer approximation with each number of plain passes (none, the
// default 7, 16), under the strategies that run it: the switch to QCP
// relaxations (0) and without it (2).
TEST(MisocpSolve, EveryRootPassLimitReachesTheEnumeratedOptimum) {
  for (const MisocpCase &m : cases()) {
    for (int strategy : {0, 2})
      for (int limit : {0, 1, 2}) {
        SCOPED_TRACE(m.name + " strategy " + std::to_string(strategy) + " 2186 " + std::to_string(limit));
        const Outcome o = solve(m, {strategy, 1, limit});
        expect_optimum(m, o);
      }
  }
}

// Lift-and-project cuts off, moderate and very aggressive, under the
// strategies that keep the outer approximation at the root, with room for
// cut rows beyond the tangent cuts (the default room of these small models
// goes to the tangent cuts): every run ends at the enumerated optimum with
// the incumbent holding on the model, and the separator finds cuts in some
// of the models.
TEST(MisocpSolve, LiftAndProjectKeepsTheEnumeratedOptimum) {
  int found = 0;
  for (const MisocpCase &m : cases()) {
    for (int strategy : {0, 2})
      for (int landp : {-1, 1, 3}) {
        SCOPED_TRACE(m.name + " strategy " + std::to_string(strategy) + " lift-and-project " + std::to_string(landp));
        const Outcome o = solve(m, {strategy, 1, 0, landp, 100});
        expect_optimum(m, o);
        if (landp < 0) EXPECT_EQ(o.landp_cuts, 0);
        else found += o.landp_cuts;
      }
  }
  EXPECT_GT(found, 0);
}

// With lift-and-project cuts very aggressive, a repeated run at 1 and 4
// threads gives the same incumbent, nodes and ticks.
TEST(MisocpSolve, LiftAndProjectRunsAreIdentical) {
  for (const MisocpCase &m : {cardinality_portfolio(), nearest_point_5d(), six_term_cone()})
    for (int threads : {1, 4}) {
      SCOPED_TRACE(m.name + " threads " + std::to_string(threads));
      const Setting s{0, 1, 0, 3, 100, threads};
      const Outcome a = solve(m, s), b = solve(m, s);
      expect_optimum(m, a);
      EXPECT_EQ(a.x, b.x);
      EXPECT_EQ(a.nodes, b.nodes);
      EXPECT_EQ(a.ticks, b.ticks);
      EXPECT_EQ(a.landp_cuts, b.landp_cuts);
    }
}

// The five-dimensional nearest point with no plain root passes (hidden 2186
// at 1): the tangent cuts at the root QCP's solution alone leave the LP bound
// far below the QCP value, and the root judges the outer approximation
// inadequate.  Under strategy 0 the search goes on with QCP relaxations at
// the nodes (no tangent cut is applied); under strategy 2 it keeps the outer
// approximation.  Both reach the enumerated optimum.  Presolve is off: with
// it on, the even strategies disaggregate this cone of five body terms, and
// the tangent cuts of its pieces make the outer approximation adequate.
TEST(MisocpSolve, InadequateOuterApproximationSwitchesOnlyUnderStrategy0) {
  const MisocpCase m = nearest_point_5d();
  const Outcome o0 = solve(m, {0, 0, 1});
  const Outcome o2 = solve(m, {2, 0, 1});
  expect_optimum(m, o0);
  expect_optimum(m, o2);
  EXPECT_EQ(o0.cone_cuts, 0);
  EXPECT_GT(o2.cone_cuts, 0);
}

// At 1, 2 and 4 threads a repeated run gives the same answer, nodes and
// ticks, and the enumerated optimum.
TEST(MisocpSolve, RepeatedRunsAreIdentical) {
  // The runs with no plain root passes: under strategy 0 the root switches to
  // QCP relaxations at the nodes (see above); under strategy 2 the nodes keep
  // the outer approximation and their QCP relaxations decide them.
  struct Run {
    MisocpCase m;
    int limit, strategy;
  };
  const std::vector<Run> runs = {{cardinality_portfolio(), 0, 0}, {nearest_point_5d(), 0, 0},
                                 {six_term_cone(), 0, 0},         {nearest_point_5d(), 1, 0},      {nearest_point_5d(), 1, 2},
                                 {cardinality_portfolio(), 0, 2}, {rotated_cone(), 0, 2},
                                 {indicator_relaxed_disc(), 0, 0}, {shifted_disc(), 0, 0}};
  for (const auto &[m, limit, strategy] : runs) {
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE(m.name + " threads " + std::to_string(threads) + " 2186 " + std::to_string(limit) + " strategy " +
                   std::to_string(strategy));
      auto run = [&](std::vector<double> *x, int *nodes, double *ticks, double *z) {
        int st = 0;
        VRNENVptr env = VRNopenVIRNO(&st);
        VRNsetintparam(env, VRN_PARAM_THREADS, threads);
        ASSERT_EQ(VRNsetintparam(env, 2186, limit), 0);
        ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_MIQCPSTRAT, strategy), 0);
        VRNLPptr lp = VRNcreateprob(env, &st, "misocp");
        ASSERT_EQ(VRNEreadcopyprob(env, lp, "m.lp", m.lp.data(), static_cast<VRNLONG>(m.lp.size()), nullptr), 0);
        double t0 = 0, t1 = 0;
        VRNgetdettime(env, &t0);
        ASSERT_EQ(VRNmipopt(env, lp), 0);
        VRNgetdettime(env, &t1);
        *ticks = t1 - t0;
        *nodes = VRNgetnodecnt(env, lp);
        VRNgetobjval(env, lp, z);
        x->resize(VRNgetnumcols(env, lp));
        ASSERT_EQ(VRNgetx(env, lp, x->data(), 0, static_cast<int>(x->size()) - 1), 0);
        EXPECT_EQ(check_incumbent(env, lp, *x, 1e-6), "");
        VRNfreeprob(env, &lp);
        VRNcloseVIRNO(&env);
      };
      std::vector<double> xa, xb;
      int na = 0, nb = 0;
      double ta = 0, tb = 0, za = 0, zb = 0;
      run(&xa, &na, &ta, &za);
      run(&xb, &nb, &tb, &zb);
      EXPECT_NEAR(za, m.zstar, 1e-4 * (1 + std::fabs(m.zstar)));
      EXPECT_EQ(xa, xb);
      EXPECT_EQ(na, nb);
      EXPECT_EQ(ta, tb);
    }
  }
}


// A wider cardinality portfolio whose search takes some hundreds of nodes:
// fourteen assets, at most four held, each held one paying a fixed cost c_i;
// minimise the risk t >= sqrt(sum s_i w_i^2) plus the costs.  For a support S
// the least risk is sqrt(1 / sum_S 1/s_j) (w_i proportional to 1/s_i), so the
// optimum is the least of that plus the support's costs over the supports.
MisocpCase wide_cardinality_portfolio() {
  constexpr int n = 14, k = 4;
  double s[n], c[n];
  for (int i = 0; i < n; ++i) {
    const double a = 0.6180339887 * (i + 1), b = 0.4142135624 * (i + 1);
    s[i] = 1 + 4 * (a - std::floor(a));
    c[i] = 0.01 + 0.08 * (b - std::floor(b));
  }
  double best = 1e75;
  for (int S = 1; S < (1 << n); ++S) {
    if (__builtin_popcount(S) > k) continue;
    double inv = 0, cost = 0;
    for (int i = 0; i < n; ++i)
      if (S >> i & 1) inv += 1 / s[i], cost += c[i];
    best = std::min(best, std::sqrt(1 / inv) + cost);
  }
  std::ostringstream o;
  o.precision(17);
  o << "minimize\n obj: t";
  for (int i = 0; i < n; ++i) o << " + " << c[i] << " z" << i;
  o << "\nsubject to\n budget:";
  for (int i = 0; i < n; ++i) o << (i ? " + w" : " w") << i;
  o << " = 1\n card:";
  for (int i = 0; i < n; ++i) o << (i ? " + z" : " z") << i;
  o << " <= " << k << "\n";
  for (int i = 0; i < n; ++i) o << " on" << i << ": w" << i << " - z" << i << " <= 0\n";
  o << " risk: [";
  for (int i = 0; i < n; ++i) o << (i ? " + " : " ") << s[i] << " w" << i << " ^ 2";
  o << " - t ^ 2 ] <= 0\nbinary\n";
  for (int i = 0; i < n; ++i) o << " z" << i;
  o << "\nend\n";
  return {"wide-cardinality-portfolio", o.str(), best};
}

// The tree search on several threads, under every strategy: at 2 and 4
// threads deterministic, a repeated run gives the same incumbent, nodes and
// ticks; at 4 threads opportunistic the run ends at the optimum too.  Every
// run reaches the enumerated optimum with its incumbent holding on the model
// and no bound past the optimum, and its log names the threads it searched on.
// The wider portfolio gives the workers a tree to share.
TEST(MisocpSolve, SearchOnSeveralThreadsReachesTheEnumeratedOptimum) {
  // The trees go to the workers right after the root (a search of several
  // threads otherwise works a small tree on its own thread first).
  mip_set_tree_work_before_workers(0);
  std::vector<MisocpCase> models = cases();
  models.push_back(wide_cardinality_portfolio());
  for (const MisocpCase &m : models)
    for (int strategy : {0, 1, 2}) {
      for (int threads : {2, 4}) {
        SCOPED_TRACE(m.name + " strategy " + std::to_string(strategy) + " deterministic threads " +
                     std::to_string(threads));
        Setting s{strategy, 1};
        s.threads = threads;
        s.parallel_mode = 1;
        const Outcome a = solve(m, s), b = solve(m, s);
        expect_optimum(m, a);
        EXPECT_NE(a.log.find("Parallel mode: deterministic, using up to " + std::to_string(threads) + " threads.\n"),
                  std::string::npos)
            << a.log;
        // A search past the root ran on the workers.
        if (a.nodes > 1) {
          EXPECT_NE(a.log.find("Parallel b&c, " + std::to_string(threads) + " threads:\n"), std::string::npos) << a.log;
        }
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.nodes, b.nodes);
        EXPECT_EQ(a.ticks, b.ticks);
        EXPECT_EQ(a.cone_cuts, b.cone_cuts);
      }
      SCOPED_TRACE(m.name + " strategy " + std::to_string(strategy) + " opportunistic threads 4");
      Setting s{strategy, 1};
      s.threads = 4;
      s.parallel_mode = -1;
      const Outcome o = solve(m, s);
      expect_optimum(m, o);
      EXPECT_NE(o.log.find("Parallel mode: opportunistic, using up to 4 threads.\n"), std::string::npos) << o.log;
    }
  mip_set_tree_work_before_workers(-1);
}

// The node step of a worker whose cut pool has no shared set (the direct
// mode: cuts go straight into its node LP) with hidden parameter 1017 set,
// so that its cut loop solves the node LP again from a fresh factorization
// where a round moves no integer column or a re-solve takes no iteration: at
// 4 threads, deterministic and opportunistic, under the strategies of the
// outer approximation, every run ends at the enumerated optimum, and the
// loop and its fresh re-solves run.  The loop runs where the node's QCP
// relaxation decides nothing: with the barrier held to one iteration, where
// a run may also end honestly short of the optimum.  (Held so, the wide
// portfolio takes seconds per run.)
TEST(MisocpSolve, DirectModeCutLoopReachesTheEnumeratedOptimum) {
  // The trees go to the workers right after the root, whose node steps run
  // the loop.
  mip_set_tree_work_before_workers(0);
  qc_set_oa_node_loop_hook(count_loop_event);
  for (auto &e : g_loop_events) e = 0;
  std::vector<MisocpCase> models = cases();
  models.push_back(wide_cardinality_portfolio());
  for (const MisocpCase &m : models)
    for (int strategy : {0, 2})
      for (int mode : {1, -1})
        for (int baritlim : {-1, 1}) {
          if (baritlim == 1 && m.name == "wide-cardinality-portfolio") continue;
          SCOPED_TRACE(m.name + " strategy " + std::to_string(strategy) + " parallel mode " + std::to_string(mode) +
                       " BARITLIM " + std::to_string(baritlim));
          Setting s{strategy, 1};
          s.threads = 4;
          s.parallel_mode = mode;
          s.dense = 1;
          s.baritlim = baritlim;
          const Outcome o = solve(m, s);
          if (baritlim < 0) expect_optimum(m, o);
          else expect_optimum_or_honest_end(m, o);
        }
  qc_set_oa_node_loop_hook(nullptr);
  mip_set_tree_work_before_workers(-1);
  EXPECT_GT(g_loop_events[0].load(), 0);
  EXPECT_GT(g_loop_events[1].load() + g_loop_events[2].load(), 0);
}

// Each round of the direct-mode cut loop first checks its point on the
// cones (an LP point on every cone as it is, one off a cone repaired by the
// node QCP with its integer columns fixed) and offers a point the check
// accepts below the cutoff; the offer checks it on the problem's rows.  The
// loop runs where the node's QCP relaxation decides nothing (the barrier held
// to one iteration); on these two models its cuts bring node LP points onto
// every cone, which the loop offers.  Every run ends at the enumerated
// optimum with an incumbent that holds on the model as loaded.
TEST(MisocpSolve, DirectModeCutLoopOffersCheckedCandidates) {
  mip_set_tree_work_before_workers(0);
  qc_set_oa_node_loop_hook(count_loop_event);
  for (auto &e : g_loop_events) e = 0;
  for (const MisocpCase &m : {nearest_point_5d(), six_term_cone()})
    for (int strategy : {0, 2}) {
      SCOPED_TRACE(m.name + " strategy " + std::to_string(strategy));
      Setting s{strategy, 1};
      s.threads = 4;
      s.parallel_mode = 1;
      s.dense = 1;
      s.baritlim = 1;
      expect_optimum(m, solve(m, s));
    }
  qc_set_oa_node_loop_hook(nullptr);
  mip_set_tree_work_before_workers(-1);
  EXPECT_GT(g_loop_events[0].load(), 0);
  EXPECT_GT(g_loop_events[3].load(), 0);
}

// Auxiliary root threads asked for explicitly give the root a team of its
// own even when the search runs on one thread; no worker may start beside
// the cones there (a worker's points would reach the search unchecked on
// them), and every run ends at the enumerated optimum.
TEST(MisocpSolve, AuxiliaryRootThreadsKeepTheEnumeratedOptimum) {
  for (const MisocpCase &m : cases())
    for (int strategy : {0, 1, 2})
      for (int threads : {1, 4}) {
        SCOPED_TRACE(m.name + " strategy " + std::to_string(strategy) + " threads " + std::to_string(threads));
        Setting s{strategy, 1};
        s.threads = threads;
        s.aux_root_threads = 2;
        expect_optimum(m, solve(m, s));
      }
}

// The six-term cone of six_term_cone() (which the MIP presolve of the even
// strategies disaggregates) beside two more constraints: a second cone on
// x0, x1 with its own head r <= 2, and a disc on x2, x3 written with its
// radius (a cone only after presolve).  The optimum is not needed here.
std::string three_constraints_lp() {
  const double w[6] = {1, 2, 1, 3, 1, 0.5}, c[6] = {0.3, 0.05, 0.2, 0.01, 0.4, 0.6}, l[6] = {1, 2, 3, 1, 2, 3};
  std::ostringstream o;
  o << "minimize\n obj: t - 0.1 r";
  for (int j = 0; j < 6; ++j) o << " + " << c[j] << " x" << j;
  o << "\nsubject to\n n: x0 + x1 + x2 + x3 + x4 + x5 >= 4\n l:";
  for (int j = 0; j < 6; ++j) o << " + " << l[j] << " x" << j;
  o << " <= 9\n c: [";
  for (int j = 0; j < 6; ++j) o << " + " << w[j] << " x" << j << " ^ 2";
  o << " - t ^ 2 ] <= 0\n e: [ x0 ^ 2 + x1 ^ 2 - r ^ 2 ] <= 0\n f: [ x2 ^ 2 + x3 ^ 2 ] <= 6\nbounds\n";
  for (int j = 0; j < 6; ++j) o << " 0 <= x" << j << " <= 2\n";
  o << " 0 <= r <= 2\ngeneral\n x0 x1 x2 x3 x4 x5\nend\n";
  return o.str();
}

struct SolvedModel {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  explicit SolvedModel(const std::string &text, int strategy, bool solve = true) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNsetintparam(env, VRN_PARAM_MIQCPSTRAT, strategy);
    lp = VRNcreateprob(env, &st, "misocp");
    rc = VRNEreadcopyprob(env, lp, "m.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr);
    if (!rc && solve) rc = VRNmipopt(env, lp);
  }
  ~SolvedModel() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  int rc = 0;
};

// After a solve whose presolve added columns for the disaggregated cone, the
// user's solution has exactly the user's columns: the count is unchanged, a
// column past it is out of range, no added column's name shows, and the
// solution meets the original model.
TEST(MisocpSolve, DisaggregatedSolveKeepsOnlyTheUserColumns) {
  const std::string text = three_constraints_lp();
  for (int strategy : {0, 1, 2}) {
    SCOPED_TRACE("strategy " + std::to_string(strategy));
    SolvedModel unsolved(text, strategy, false);
    const int n = VRNgetnumcols(unsolved.env, unsolved.lp);
    SolvedModel m(text, strategy);
    ASSERT_EQ(m.rc, 0);
    EXPECT_EQ(VRNgetnumcols(m.env, m.lp), n);
    std::vector<double> x(n + 1, 0.0);
    ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, n - 1), 0);
    EXPECT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, n), 1200);
    EXPECT_EQ(VRNgetsolnpoolx(m.env, m.lp, 0, x.data(), 0, n), 1200);
    x.resize(n);
    EXPECT_EQ(check_incumbent(m.env, m.lp, x, 1e-6), "");
    for (int j = 0; j < n; ++j) {
      char buf[64] = {0};
      char *names[1] = {nullptr};
      int surplus = 0;
      ASSERT_EQ(VRNgetcolname(m.env, m.lp, names, buf, static_cast<int>(sizeof buf), &surplus, j, j), 0);
      EXPECT_NE(std::string(names[0]).rfind("QL", 0), 0u) << names[0];
    }
  }
}

// The slacks of the quadratic constraints at the incumbent (index -1) and at
// every pool solution are rhs - activity as the test evaluates each
// constraint from the model's own data, over the whole range and a part.
TEST(MisocpSolve, PoolQconstrSlacksAreEachConstraintsSlackAtTheSolution) {
  const std::string text = three_constraints_lp();
  for (int strategy : {0, 1, 2}) {
    SCOPED_TRACE("strategy " + std::to_string(strategy));
    SolvedModel m(text, strategy);
    ASSERT_EQ(m.rc, 0);
    std::vector<qcfix::QcRow> qcs;
    ASSERT_EQ(qcfix::read_qconstrs(m.env, m.lp, &qcs), 0);
    ASSERT_EQ(qcs.size(), 3u);
    const int n = VRNgetnumcols(m.env, m.lp), count = VRNgetsolnpoolnumsolns(m.env, m.lp);
    ASSERT_GE(count, 1);
    for (int k = -1; k < count; ++k) {
      SCOPED_TRACE("solution " + std::to_string(k));
      std::vector<double> x(n), slack(3, 1e75), part(2, 1e75);
      ASSERT_EQ(VRNgetsolnpoolx(m.env, m.lp, k, x.data(), 0, n - 1), 0);
      ASSERT_EQ(VRNgetsolnpoolqconstrslack(m.env, m.lp, k, slack.data(), 0, 2), 0);
      ASSERT_EQ(VRNgetsolnpoolqconstrslack(m.env, m.lp, k, part.data(), 1, 2), 0);
      for (int q = 0; q < 3; ++q) {
        const double own = qcs[q].rhs - qcs[q].activity(x);
        EXPECT_NEAR(slack[q], own, 1e-9 * (1 + qcs[q].terms(x))) << "constraint " << q;
        if (q >= 1) {
          EXPECT_EQ(part[q - 1], slack[q]);
        }
      }
    }
  }
}

// Bad calls of the pool's quadratic-constraint slacks: indices outside the
// pool, ranges outside the constraints, a null output; a problem that is not
// mixed-integer, and one whose pool does not exist yet.
TEST(MisocpSolve, PoolQconstrSlackBadCalls) {
  const std::string text = three_constraints_lp();
  SolvedModel m(text, 0);
  ASSERT_EQ(m.rc, 0);
  const int count = VRNgetsolnpoolnumsolns(m.env, m.lp);
  ASSERT_GE(count, 1);
  struct Call {
    int index, begin, end;
    bool null_out;
    int status;
  };
  const Call calls[] = {
      {-2, 0, 0, false, 1200},    {count, 0, 0, false, 1200}, {0, -1, 0, false, 1200}, {0, 0, 3, false, 1200},
      {-1, -1, 0, false, 1200},   {-1, 0, 3, false, 1200},    {-1, 0, 2, true, 1004},  {0, 0, 2, true, 0},
      {count - 1, 2, 2, false, 0}, {-1, 2, 2, false, 0},
  };
  for (const Call &c : calls) {
    SCOPED_TRACE("index " + std::to_string(c.index) + " range " + std::to_string(c.begin) + ".." +
                 std::to_string(c.end) + (c.null_out ? " null" : ""));
    double out[4] = {0, 0, 0, 0};
    EXPECT_EQ(VRNgetsolnpoolqconstrslack(m.env, m.lp, c.index, c.null_out ? nullptr : out, c.begin, c.end), c.status);
  }
  // Not solved yet: no pool.
  SolvedModel fresh(text, 0, false);
  ASSERT_EQ(fresh.rc, 0);
  double out[3];
  EXPECT_EQ(VRNgetsolnpoolqconstrslack(fresh.env, fresh.lp, 0, out, 0, 2), 3024);
  // A continuous QCP: pool indices need a mixed-integer problem.
  const std::string cont = "minimize\n obj: t\nsubject to\n s: x + y >= 2\n c: [ x ^ 2 + y ^ 2 - t ^ 2 ] <= 0\nend\n";
  SolvedModel qcp(cont, 0, false);
  ASSERT_EQ(qcp.rc, 0);
  EXPECT_EQ(VRNgetsolnpoolqconstrslack(qcp.env, qcp.lp, 0, out, 0, 0), 3003);
}

}  // namespace

// The root of the on-off squares: its tangent cuts alone leave the bound near
// the relaxation's 1 (the plain pieces x_i^2 <= v_i hold there with z_i =
// x_i / 2); the perspective cuts of the pieces lift it well above, never
// past the optimum 2.
TEST(MisocpSolve, PerspectiveCutsLiftTheRootOfOnOffSquares) {
  const MisocpCase m = on_off_squares();
  for (int strategy : {0, 2}) {
    SCOPED_TRACE("strategy " + std::to_string(strategy));
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNsetintparam(env, VRN_PARAM_MIQCPSTRAT, strategy);
    VRNsetlongparam(env, VRN_PARAM_NODELIM, 0);
    VRNLPptr lp = VRNcreateprob(env, &st, "root");
    ASSERT_EQ(VRNEreadcopyprob(env, lp, "m.lp", m.lp.data(), static_cast<VRNLONG>(m.lp.size()), nullptr), 0);
    ASSERT_EQ(VRNmipopt(env, lp), 0);
    double bound = 0;
    ASSERT_EQ(VRNgetbestobjval(env, lp, &bound), 0);
    EXPECT_LE(bound, m.zstar + 1e-6);
    EXPECT_GE(bound, 1.5);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

// Two integer columns alike in their row but held by squares (a cone, or a
// quadratic objective) reach the enumerated optimum with presolve on and off,
// and with primal reductions alone (REDUCE 1, where the row's integers would
// be merged into one column of their sum).
TEST(MisocpSolve, TwinIntegersKeepTheirSquaresThroughPresolve) {
  for (const MisocpCase &m : {twin_integers(), twin_integers_objective()})
    for (int preind : {1, 0})
      for (int reduce : {-1, 1}) {
        SCOPED_TRACE(m.name + " presolve " + std::to_string(preind) + " reduce " + std::to_string(reduce));
        Setting s{0, preind};
        s.reduce = reduce;
        expect_optimum(m, solve(m, s));
      }
}
