// The duals of quadratically constrained problems whose presolve takes the
// roads where the replay of the duals has to hand a share of a reduced cost
// to the right row, bound or cone: a singleton row that became a bound, a
// doubleton's bounds moved onto its other column, a column fixed at a zero
// bound of its own, a cone left with one member, a tight cone, a cone
// presolve removes while its body is fixed, a linear term on
// the head of another cone, a column at its own zero bound beside cones, a
// fixed column whose terms presolve moved into a constraint's side, members
// at 0 in a constraint's every term, a rotated cone's head beside its zero
// partner, a square of a form held at 0 (whose dual vector is a normal of
// its flat set, not a multiple of its vanishing gradient) beside a fixed
// column's term, a ball or a quadratic equality, a tight cone at its apex, a
// cone tangent to a fixed part beside a ball that prices the member it pins,
// a slack row through a column the aggregation eliminates, a constraint far
// from its side with a column of its own the barrier leaves off its optimum,
// a tight cone whose one member's price is the cone's beside a member a row
// holds (the head priced, or a body member), a held cone whose columns the
// barrier leaves off the optimum beside ones it shares with slack
// constraints.
// Each model's optimum is derived by hand above it; every case is solved by
// the barrier with presolve on and off and VRN_PARAM_CALCQCPDUALS at its
// default and at 2, and judged from the model's data (qcp_fixtures.h:
// x, the objective, rows, bounds, cone membership, row duals, reduced costs
// and each constraint's dual vector against the KKT conditions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "qcp_fixtures.h"
#include "virnolib.h"

namespace {

using qcfix::QcpModel;

std::vector<QcpModel> models() {
  std::vector<QcpModel> out;
  // A singleton row as a bound of a column in a quadratic row, beside a
  // doubleton of the cone form:  min -4.723 x0 + 2.126 x1  s.t.
  // r0: -1.597 x1 >= -3.116, r1: 1.762 x1 >= -1.07,
  // q0: 0.192 x1 - 3.7905675 x1² >= -4.15, x0 in [-2, 2], x1 in [-1, 1].
  // x0 = 2 (its cost is negative); x1 as small as r1 allows, x1 = -1.07/1.762,
  // where q0 holds with room (-0.117 - 1.398 >= -4.15) and r0 too.  r1's dual
  // 2.126/1.762, d_x0 = -4.723, q0's multiplier 0.
  const double x1 = -1.07 / 1.762;
  out.push_back({"singleton-row-bound",
                 "minimize\n obj: - 4.723 x0 + 2.126 x1\n"
                 "subject to\n r0: - 1.597 x1 >= -3.116\n r1: 1.762 x1 >= -1.07\n"
                 " q0: 0.192 x1 + [ - 3.7905675 x1 ^ 2 ] >= -4.15\n"
                 "bounds\n -2 <= x0 <= 2\n -1 <= x1 <= 1\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"x0", 2}, {"x1", x1}},
                 -4.723 * 2 + 2.126 * x1});
  // A column fixed at a zero bound a singleton row gives it, beside a cone:
  // min 8.09 x - y  s.t.  r: -1.13 x <= 0, q: y² <= 4, x free.  r reads
  // x >= 0, where x's cost puts it; y = 2.  r's dual 8.09/(-1.13), d = 0;
  // q's multiplier from -1 - μ 2y = 0, μ = -1/4.  z* = -2.
  out.push_back({"row-bound-at-zero",
                 "minimize\n obj: 8.09 x - y\n"
                 "subject to\n r: - 1.13 x <= 0\n q: [ y ^ 2 ] <= 4\n"
                 "bounds\n x free\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"x", 0}, {"y", 2}},
                 -2.0});
  // A cone of one member, the bound it gives below the column's own:
  // min -x  s.t.  x² <= 0.75, 0 <= x <= 1.  x* = √0.75, z* = -√0.75; the
  // multiplier from -1 - μ 2x = 0, μ = -1/(2√0.75); d = 0.
  out.push_back({"one-member-cone",
                 "minimize\n obj: - x\n"
                 "subject to\n q: [ x ^ 2 ] <= 0.75\n"
                 "bounds\n 0 <= x <= 1\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"x", std::sqrt(0.75)}},
                 -std::sqrt(0.75)});
  // A tight cone, which presolve fixes:  min 2 t  s.t.  x² + y² - t² <= 0,
  // x >= 1, y free, 0 <= t <= 1.  Its only point is x = t = 1, y = 0, z* = 2.
  // The multipliers: x: -2μ - d_x = 0 with d_x >= 0 (lower bound), t: 2 + 2μ
  // - d_t = 0 with d_t <= 0 (upper bound), so any μ <= -1.
  out.push_back({"tight-cone",
                 "minimize\n obj: 2 t\n"
                 "subject to\n c: [ x ^ 2 + y ^ 2 - t ^ 2 ] <= 0\n"
                 "bounds\n x >= 1\n y free\n t <= 1\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"x", 1}, {"y", 0}, {"t", 1}},
                 2.0});
  // A cone presolve removes once a row fixes its body:  min -6 x + 2.7 t
  // s.t. fix: 0.77 x = -1.54, cone: x² - t² <= 0, x free, t >= 0.  x = -2,
  // t = |x| = 2 (t costs), z* = 12 + 5.4 = 17.4.  t: 2.7 - μ(-2t) = 0 gives
  // μ = -2.7/4; x: -6 - μ 2x - 0.77 π = 0 gives π = -8.7/0.77.
  out.push_back({"removed-cone-fixed-body",
                 "minimize\n obj: - 6 x + 2.7 t\n"
                 "subject to\n fix: 0.77 x = -1.54\n cone: [ x ^ 2 - t ^ 2 ] <= 0\n"
                 "bounds\n x free\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"x", -2}, {"t", 2}},
                 17.4});
  // A linear term on a cone's head:  min 6.58 x1 + 2.93 x2 + x1² + x2²  s.t.
  // cone: x2² - 4 x1² >= 0, ell: -0.16 x2 - x1² >= -1.86, x1 >= -2, x2 >= 0.
  // Without the cone the optimum has x2 = 0, which the cone then pins at
  // x1 = 0; with x2 = -2 x1 = 2 s the objective is -0.72 s + 5 s², least at
  // s = 0.072: x* = (-0.072, 0.144), z* = -0.02592, ell slack.  The cone's
  // multiplier: (6.436, 3.218) = μ (-8 x1, 2 x2) = μ (0.576, 0.288).
  out.push_back({"linear-term-on-a-head",
                 "minimize\n obj: 6.58 x1 + 2.93 x2 + [ 2 x1 ^ 2 + 2 x2 ^ 2 ] / 2\n"
                 "subject to\n cone: [ - 4 x1 ^ 2 + x2 ^ 2 ] >= 0\n"
                 " ell: - 0.16 x2 + [ - x1 ^ 2 ] >= -1.86\n"
                 "bounds\n x1 >= -2\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"x1", -0.072}, {"x2", 0.144}},
                 -0.02592});
  // A column at its own zero lower bound in a cone presolve removes, beside a
  // cone that stays:  min -5.23 x1 + 2.78 x2 - 1.64 x3 - 0.09 x4 - 3.01 x5
  // - 1.04 x6  s.t.  c1: -2.66 x1 - 1.82 x4 + 2.51 x6 = -28.26,
  // q1: 4 x5² + 4 x6² <= x3 x4, q2: x2² + x6² <= x1²,
  // q3: (1.5 x2 - x6)² <= 55.76, x1 = 6, x2 in [0, 4], x3 in [0, 7], x4 = 4,
  // x5 <= 3, x6 <= 1.  c1 gives x6 = -2; q2 reads x2² <= 32 and q3 is slack at
  // x2 = 0, where x2's cost puts it; q1 reads x3 >= x5² + 4, so x3 = 7 and
  // x5 = √3.  z* = -31.38 - 11.48 - 0.36 - 3.01 √3 + 2.08.
  out.push_back({"own-zero-bound-beside-cones",
                 "minimize\n obj: - 5.23 x1 + 2.78 x2 - 1.64 x3 - 0.09 x4 - 3.01 x5 - 1.04 x6\n"
                 "subject to\n c1: - 2.66 x1 - 1.82 x4 + 2.51 x6 = -28.26\n"
                 " q1: [ - x4 * x3 + 4 x5 ^ 2 + 4 x6 ^ 2 ] <= 0\n"
                 " q2: [ - x1 ^ 2 + x2 ^ 2 + x6 ^ 2 ] <= 0\n"
                 " q3: [ - 2.25 x2 ^ 2 + 3 x6 * x2 - x6 ^ 2 ] >= -55.76\n"
                 "bounds\n x1 = 6\n 0 <= x2 <= 4\n 0 <= x3 <= 7\n x4 = 4\n -inf <= x5 <= 3\n -inf <= x6 <= 1\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"x1", 6}, {"x2", 0}, {"x3", 7}, {"x4", 4}, {"x5", std::sqrt(3.0)}, {"x6", -2}},
                 -31.38 - 11.48 - 0.36 - 3.01 * std::sqrt(3.0) + 2.08});
  // A fixed column whose linear term presolve moves into the constraint's
  // side while its products stay:  min -8.19 x1 + 1.01 x2 + 1.97 x3 + 2.55 x4
  // + 7.12 x5 + 8.93 x6  s.t.  c1: -0.44 x1 + 0.97 x2 + 2.03 x3 >= -6.425,
  // c2: -0.81 x1 - 0.68 x4 - 0.87 x5 + 2.63 x6 <= -2.492, c3: 1.73 x1 <= 5.69,
  // c4: -1.63 x4 + 0.61 x6 = -7.174, c5: 2.16 x1 - 1.75 x6 <= 3.68,
  // q1: x2² + x3² <= x6 x4, q2: 0.4 x2 + 0.25 x2² - x3 x2 + x5 x2 + (x3 - x5)²
  // <= 16.4, x1 = 3, x2 = 1, x3 <= -1, x4 = 5, x5 <= 1, x6 in [1, 4].
  // c4 gives x6 = 1.6, then c2 reads x5 >= 1: x5 = 1; q2 reads
  // w² - w <= 15.75 for w = x3 - x5, so x3 >= -2.5, and q1 x3² <= 7: the cost
  // of x3 takes it to -2.5 (q2 active).  z* = 5.673.
  out.push_back({"fixed-column-term-in-the-side",
                 "minimize\n obj: - 8.19 x1 + 1.01 x2 + 1.97 x3 + 2.55 x4 + 7.12 x5 + 8.93 x6\n"
                 "subject to\n c1: - 0.44 x1 + 0.97 x2 + 2.03 x3 >= -6.425\n"
                 " c2: - 0.81 x1 - 0.68 x4 - 0.87 x5 + 2.63 x6 <= -2.492\n c3: 1.73 x1 <= 5.69\n"
                 " c4: - 1.63 x4 + 0.61 x6 = -7.174\n c5: 2.16 x1 - 1.75 x6 <= 3.68\n"
                 " q1: [ - x2 ^ 2 - x3 ^ 2 + x6 * x4 ] >= 0\n"
                 " q2: 0.4 x2 + [ 0.25 x2 ^ 2 - x3 * x2 + x5 * x2 + x3 ^ 2 - 2 x5 * x3 + x5 ^ 2 ] <= 16.4\n"
                 "bounds\n x1 = 3\n x2 = 1\n -inf <= x3 <= -1\n x4 = 5\n -inf <= x5 <= 1\n 1 <= x6 <= 4\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"x1", 3}, {"x2", 1}, {"x3", -2.5}, {"x4", 5}, {"x5", 1}, {"x6", 1.6}},
                 5.673});
  // Members at 0 in every term of a constraint but a fixed column's:
  // min -1.42 x1 - 3.58 x2 - 7.44 x3  s.t.  c1: 2.22 x3 >= -1,
  // c2: -1.44 x1 + 3.37 x3 = -0.36, c3: -3.98 x1 - 1.04 x2 - 2.3 x3 = -0.995,
  // c5: 0.46 x1 - 2.1 x2 + 0.9 x3 >= -0.885, q1: x1² - 4 x2² - x3² >= 0,
  // q2: 1.13 x2 + 0.25 x3² <= 1, x1 >= 0, x2 = 0, x3 >= -3.  c2 and c3 fix
  // x3 = 0, x1 = 0.25; both quadratic rows are slack (multipliers 0).
  // z* = -0.355.
  out.push_back({"members-at-zero",
                 "minimize\n obj: - 1.42 x1 - 3.58 x2 - 7.44 x3\n"
                 "subject to\n c1: 2.22 x3 >= -1\n c2: - 1.44 x1 + 3.37 x3 = -0.36\n"
                 " c3: - 3.98 x1 - 1.04 x2 - 2.3 x3 = -0.995\n c5: 0.46 x1 - 2.1 x2 + 0.9 x3 >= -0.885\n"
                 " q1: [ x1 ^ 2 - 4 x2 ^ 2 - x3 ^ 2 ] >= 0\n q2: 1.13 x2 + [ 0.25 x3 ^ 2 ] <= 1\n"
                 "bounds\n x2 = 0\n x3 >= -3\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"x1", 0.25}, {"x2", 0}, {"x3", 0}},
                 -0.355});
  // A quadratic equality through a free column, which the aggregation
  // eliminates:  min -x3 + x1  s.t.  q: x1² + x2² + x3 = 1, x1, x2 in
  // [-2, 2], x3 free.  With x3 = 1 - x1² - x2² the objective is
  // x1 + x1² + x2² - 1, least at x1 = -1/2, x2 = 0: x3 = 3/4, z* = -5/4.
  // q's multiplier from x3's stationarity -1 - μ = 0: μ = -1 (x1: 1 - μ 2 x1
  // = 0 holds).
  out.push_back({"equality-through-a-free-column",
                 "minimize\n obj: - x3 + x1\n"
                 "subject to\n q: x3 + [ x1 ^ 2 + x2 ^ 2 ] = 1\n"
                 "bounds\n -2 <= x1 <= 2\n -2 <= x2 <= 2\n x3 free\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"x1", -0.5}, {"x2", 0}, {"x3", 0.75}},
                 -1.25});
  // The same with a row through the eliminated column, which the
  // aggregation turns into a quadratic constraint: r: -x3 + x2 <= -0.9
  // reads x1² + x2² + x2 <= 0.1 there, and is active:  min x1 + x1² + x2² - 1
  // s.t. that.  With λ >= 0 its multiplier, 1 + 2 x1 (1 + λ) = 0 and
  // 2 x2 (1 + λ) + λ = 0; with u = 1 + λ the row gives (1 + (u - 1)²)/(4u²)
  // - (u - 1)/(2u) = 0.1, u² = 10/7: x1 = -1/(2u), x2 = -(u - 1)/(2u).  On the
  // model: x1's stationarity 1 - μ 2 x1 = 0 gives μ = -u, x2's -π - μ 2 x2 = 0
  // gives π = -(u - 1), and x3's -1 + π - μ = 0 holds.
  {
    const double u = std::sqrt(10.0 / 7.0), e1 = -1 / (2 * u), e2 = -(u - 1) / (2 * u);
    const double e3 = 1 - e1 * e1 - e2 * e2;
    out.push_back({"equality-through-a-row-it-turns-quadratic",
                   "minimize\n obj: - x3 + x1\n"
                   "subject to\n q: x3 + [ x1 ^ 2 + x2 ^ 2 ] = 1\n r: - x3 + x2 <= -0.9\n"
                   "bounds\n -2 <= x1 <= 2\n -2 <= x2 <= 2\n x3 free\nend\n",
                   {},
                   VRN_STAT_OPTIMAL,
                   {{"x1", e1}, {"x2", e2}, {"x3", e3}}, -e3 + e1});
  }
  // A rotated cone's head beside its zero partner:  min 3.29 x1 - 3.42 x2
  // + 3.01 x3 + 0.49 x4 + 8.61 x5 + 6.75 x6  s.t.
  // c1: 1.01 x2 - 2.68 x4 - 0.57 x5 + 3.22 x6 <= 5.345, c2: 1.92 x5 <= 4.8,
  // c3: 1.16 x1 + 0.61 x2 + 2.55 x6 = 8.808, c4: 1.59 x1 - 0.89 x5 - 0.71 x6
  // = 5.81, q1: 4 x4² <= x6 x3, x1 <= 6, x2 in [-3, 1], x3 in [0, 9],
  // x4 in [-2, 0], x5 <= 4, x6 in [0, 2].  x3 costs and q1 lets it be 0 with
  // x4 = 0; what is left is an LP whose optimum has x2 = 1 and c1, c3, c4
  // tight: c1 gives x5 = (3.22 x6 - 4.335)/0.57, c3 x1 = (8.198 - 2.55 x6)/1.16,
  // and c4 then x6 (its coefficient and side below).
  {
    const double k1 = 1.59 / 1.16, k2 = 0.89 / 0.57;
    const double x6 = (k1 * 8.198 + k2 * 4.335 - 5.81) / (k1 * 2.55 + k2 * 3.22 + 0.71);
    const double r1 = (8.198 - 2.55 * x6) / 1.16, r5 = (3.22 * x6 - 4.335) / 0.57;
    out.push_back({"rotated-head-beside-zero",
                   "minimize\n obj: 3.29 x1 - 3.42 x2 + 3.01 x3 + 0.49 x4 + 8.61 x5 + 6.75 x6\n"
                   "subject to\n c1: 1.01 x2 - 2.68 x4 - 0.57 x5 + 3.22 x6 <= 5.345\n c2: 1.92 x5 <= 4.8\n"
                   " c3: 1.16 x1 + 0.61 x2 + 2.55 x6 = 8.808\n c4: 1.59 x1 - 0.89 x5 - 0.71 x6 = 5.81\n"
                   " q1: [ - x6 * x3 + 4 x4 ^ 2 ] <= 0\n"
                   "bounds\n -inf <= x1 <= 6\n -3 <= x2 <= 1\n 0 <= x3 <= 9\n -2 <= x4 <= 0\n"
                   " -inf <= x5 <= 4\n 0 <= x6 <= 2\nend\n",
                   {},
                   VRN_STAT_OPTIMAL,
                   {{"x1", r1}, {"x2", 1}, {"x3", 0}, {"x4", 0}, {"x5", r5}, {"x6", x6}},
                   3.29 * r1 - 3.42 + 8.61 * r5 + 6.75 * x6});
  }
  // A square of a form held at 0 beside a fixed column's term, which no
  // multiplier of the gradient form can price:  min x - 2 y  s.t.
  // q: 2 f - (x - y)² >= 2, f = 1, x, y in [-4, 4] and y <= 1.  q reads
  // (x - y)² <= 0, so x = y, and the objective -y puts y at its bound:
  // x* = y* = 1, z* = -1.  q's gradient is 0 on x and y, yet x lies inside
  // its bounds with cost 1: its dual vector is the normal λ (1, -1) of the
  // line x = y with λ = 1 (x: 1 - λ = 0), and y's reduced cost -2 + λ = -1
  // prices its upper bound.
  out.push_back({"square-held-at-zero-beside-a-fixed-term",
                 "minimize\n obj: x - 2 y\n"
                 "subject to\n q: 2 f + [ - x ^ 2 + 2 x * y - y ^ 2 ] >= 2\n"
                 "bounds\n -4 <= x <= 4\n -4 <= y <= 1\n f = 1\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"x", 1}, {"y", 1}, {"f", 1}},
                 -1.0});
  // The same line beside a ball that shares x and holds:  min -2 x + y - z
  // s.t. q as above, p: x² + z² <= 2, x, y in [-4, 4], z free.  On x = y the
  // objective -x - z is least on the ball at x = z = 1: x* = y* = z* = 1,
  // z* = -2, every column inside its bounds.  z: -1 - μ 2z = 0 gives
  // μ = -1/2; y: 1 + λ = 0 gives λ = -1; x: -2 - λ - μ 2x = 0 holds.  x
  // belongs to q's normal as well as to p's gradient, so p's μ cannot be read
  // off x's stationarity alone (that would give (-2·2 - 1·2)/8 = -3/4).
  out.push_back({"square-held-at-zero-beside-a-ball",
                 "minimize\n obj: - 2 x + y - z\n"
                 "subject to\n q: 2 f + [ - x ^ 2 + 2 x * y - y ^ 2 ] >= 2\n p: [ x ^ 2 + z ^ 2 ] <= 2\n"
                 "bounds\n -4 <= x <= 4\n -4 <= y <= 4\n z free\n f = 1\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"x", 1}, {"y", 1}, {"z", 1}, {"f", 1}},
                 -2.0});
  // A square held at 0 beside a quadratic equality through a free column,
  // which the aggregation eliminates:  min -x - 0.5 w  s.t.  q: -x² >= 0,
  // eq: w + x² = 1, x in [-1, 3], w free.  q gives x = 0, then w = 1,
  // z* = -0.5.  w: -0.5 - μ_eq = 0 gives μ_eq = -0.5; x: -1 - λ - μ_eq 2x = 0
  // gives q's normal λ = -1 on x.
  out.push_back({"square-held-at-zero-beside-an-equality",
                 "minimize\n obj: - x - 0.5 w\n"
                 "subject to\n q: [ - x ^ 2 ] >= 0\n eq: w + [ x ^ 2 ] = 1\n"
                 "bounds\n -1 <= x <= 3\n w free\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"x", 0}, {"w", 1}},
                 -0.5});
  // A tight cone at its apex, which presolve fixes at 0 where no bound is:
  // min x - y  s.t.  q: 0.5 x² + 2 y² <= 0, x in [-1, 3], y free.  q's only
  // point is x = y = 0, z* = 0, both columns inside their bounds; q's dual
  // vector is the normal (1, -1) that prices them (q's form's matrix has
  // full rank: any vector is a normal of its one point).
  out.push_back({"tight-cone-at-its-apex",
                 "minimize\n obj: x - y\n"
                 "subject to\n q: [ 0.5 x ^ 2 + 2 y ^ 2 ] <= 0\n"
                 "bounds\n -1 <= x <= 3\n y free\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"x", 0}, {"y", 0}},
                 0.0});
  // A cone touching a fixed body from a row's head pins a member inside its
  // bounds, and a ball that also holds there prices it:  min -x  s.t.
  // r: 0.7 t = 2.1, p: (x + f)² <= 1, c: x² + g² - t² <= 0, x in [-1, 1],
  // f = 1, g = 3.  r gives t = 3 (in floating point a hair above), c then
  // x² <= t² - 9 ≈ 0 and p x <= 0, where x's cost puts it: x* = 0, z* = 0.
  // p's multiplier from x: -1 - μ (2x + 2f) = 0, μ = -1/2; c's gradient has
  // no entry on x there, and its multiplier and r's dual are 0 (t: -0.7 π +
  // μ_c 2t = 0 holds at 0).
  out.push_back({"tangent-cone-beside-a-ball-that-prices-its-member",
                 "minimize\n obj: - x\n"
                 "subject to\n r: 0.7 t = 2.1\n p: [ x ^ 2 + 2 x * f + f ^ 2 ] <= 1\n"
                 " c: [ x ^ 2 + g ^ 2 - t ^ 2 ] <= 0\n"
                 "bounds\n -1 <= x <= 1\n f = 1\n g = 3\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"x", 0}, {"t", 3}, {"f", 1}, {"g", 3}},
                 0.0});
  // A row far from its side through the free column a quadratic equality
  // eliminates, which the aggregation turns into a constraint whose gradient
  // vanishes at the optimum:  max -3.26 y + 0.9 w  s.t.  r: 0.5 w >= -0.5,
  // b: 2.11 y + 1.25 y² <= 40.928, e: 2 w + 0.5 y² = 13.52, y in [0, 6],
  // w free.  With w = 6.76 - y²/4 the objective falls with y: y* = 0,
  // w* = 6.76, z* = 6.084, r slack by 3.88 and b by 40.928 (their duals 0).
  // Minimisation terms: w: -0.9 - μ 2 = 0, μ = -0.45; y: 3.26 - μ y - d = 0,
  // d = 3.26 >= 0 at its lower bound.
  out.push_back({"slack-row-through-an-eliminated-column",
                 "maximize\n obj: - 3.26 y + 0.9 w\n"
                 "subject to\n r: 0.5 w >= -0.5\n b: 2.11 y + [ 1.25 y ^ 2 ] <= 40.928\n"
                 " e: 2 w + [ 0.5 y ^ 2 ] = 13.52\n"
                 "bounds\n 0 <= y <= 6\n w free\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"y", 0}, {"w", 6.76}},
                 6.084});
  // A tight cone whose head's price is the cone's, beside a body member
  // held by a row:  min 1.83 x1 - 5.83 x2  s.t.  c1: -0.41 x2 >= 2.05,
  // c2: -1.45 x2 >= 6.75, q1: x1² - x2² >= 0, q2: -2.74 x2 - 5 x2² >= -112.8,
  // q3: -3 x2 - 4 x2² >= -86, x1 in [0, 5], x2 <= -2.  c1 reads x2 <= -5, so
  // q1 asks x1 >= 5: x1 = 5, x2 = -5 (q2 = -111.3, q3 = -85, c2 = 7.25 slack).
  // x2 lies inside its bounds: its price -5.83 = -0.41 y1 + 10 μ, with
  // x1's 1.83 = 10 μ + d1 and d1 <= 0 (x1 at its upper bound), μ >= 0.183.
  out.push_back({"tight-cone-head-priced-beside-a-row-held-member",
                 "minimize\n obj: 1.83 x1 - 5.83 x2\n"
                 "subject to\n c1: - 0.41 x2 >= 2.05\n c2: - 1.45 x2 >= 6.75\n"
                 " q1: [ x1 ^ 2 - x2 ^ 2 ] >= 0\n q2: - 2.74 x2 + [ - 5 x2 ^ 2 ] >= -112.8\n"
                 " q3: - 3 x2 + [ - 4 x2 ^ 2 ] >= -86\n"
                 "bounds\n 0 <= x1 <= 5\n -inf <= x2 <= -2\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"x1", 5}, {"x2", -5}},
                 1.83 * 5 + 5.83 * 5});
  return out;
}

// Models whose optimum the barrier meets only to about the square root of
// its gap (x off by 1e-4 where the objective is flat enough), so that
// stationarity and the reduced costs hold to that accuracy alone: judged at
// 1e-3, the dual vectors of the constraints still at 1e-6.
std::vector<QcpModel> inexact_models() {
  std::vector<QcpModel> out;
  // A constraint far from its side with a column of its own that the
  // barrier leaves off its optimum:  min -2.21 x1 - 2.49 x2 + 1.22 x3
  // - 6.75 x4 - 4.07 x5 + 5.64 x6 + (3 x2² + x3² + 3 x4² + 2 x5² + 2 x6²)/2
  // s.t.  c1: 1.99 x5 >= 3.97, c2: 0.97 x5 <= 3.41,
  // q1: 0.57 x3 - 1.69 x6 + 2 x1² - 2 x6 x1 + 2.5 x6² <= 12.856,
  // q2: -1.96 x4 - 1.22 x5 + 3.25 x3² - 0.5 x5 x3 + 1.25 x5² <= 14.862,
  // q3: -1.43 x6 - (0.5 x2 - 1.5 x4 - x6)² >= -21.9455, x1, x2 free, x3 = 0,
  // x4 in [-4, 0], x6 in [0, 1].  Each cost puts its column apart: x4 = 0
  // and x6 = 0 (their bounds), x5 = 4.07/2 = 2.035 (c1, c2 and q2 = 2.694
  // slack), x2 = 2.49/3 = 0.83 (q3 = -0.172, slack by 21.8), x1 = √6.428 on
  // q1.  q1's multiplier from x1: -2.21 - μ 4 x1 = 0; q2's and q3's are 0.
  // The barrier stops with x2 off 0.83 by about 1e-4: the residual of x2's
  // stationarity is no multiplier of q3.
  {
    const double x1 = std::sqrt(6.428);
    out.push_back({"slack-constraint-beside-an-inexact-column-of-its-own",
                   "minimize\n obj: - 2.21 x1 - 2.49 x2 + 1.22 x3 - 6.75 x4 - 4.07 x5 + 5.64 x6\n"
                   "  + [ 3 x2 ^ 2 + x3 ^ 2 + 3 x4 ^ 2 + 2 x5 ^ 2 + 2 x6 ^ 2 ] / 2\n"
                   "subject to\n c1: 1.99 x5 >= 3.97\n c2: 0.97 x5 <= 3.41\n"
                   " q1: 0.57 x3 - 1.69 x6 + [ 2 x1 ^ 2 - 2 x6 * x1 + 2.5 x6 ^ 2 ] <= 12.856\n"
                   " q2: - 1.96 x4 - 1.22 x5 + [ 3.25 x3 ^ 2 - 0.5 x5 * x3 + 1.25 x5 ^ 2 ] <= 14.862\n"
                   " q3: - 1.43 x6 + [ - 0.25 x2 ^ 2 + 1.5 x4 * x2 + x6 * x2 - 2.25 x4 ^ 2 - 3 x6 * x4 - x6 ^ 2 ]"
                   " >= -21.9455\n"
                   "bounds\n x1 free\n x2 free\n x3 = 0\n -4 <= x4 <= 0\n 0 <= x6 <= 1\nend\n",
                   {},
                   VRN_STAT_OPTIMAL,
                   {{"x1", x1}, {"x2", 0.83}, {"x3", 0}, {"x4", 0}, {"x5", 2.035}, {"x6", 0}},
                   -2.21 * x1 - 2.49 * 0.83 + 1.5 * 0.83 * 0.83 - 4.07 * 2.035 + 2.035 * 2.035});
  }
  // A tight cone whose body member's price is the cone's, beside a head
  // held by a row:  min -5.39 x1 + 8.2 x2 - 0.17 x3  s.t.
  // c1: -0.97 x2 + 3.46 x3 >= 1.49, c2: 1.47 x1 - 1.57 x2 + 0.54 x3 >= 1.645,
  // c3: 1.45 x3 <= 1.45, c4: 0 x1 >= -1, q1: x2² - x3² <= 0,
  // q2: 2.36 x1 - x1² + 4 x2 x1 - 4.25 x2² >= 5.4, q3: 2.25 x2² <= 4.25,
  // x1 free, x2 in [1, 4], x3 >= 0.  c3 reads x3 <= 1 and q1 x2 <= x3: x2 =
  // x3 = 1; q2 then asks x1² - 6.36 x1 + 9.65 <= 0, x1 in [2.5, 3.86], and
  // x1's cost takes 3.86 (c1, c2, q3 slack).  x3 = 1 lies inside its own
  // bounds: its price is q1's and c3's.  The barrier meets x1, which q2
  // alone holds, to about 1e-6.
  out.push_back({"tight-cone-member-priced-beside-a-row-held-head",
                 "minimize\n obj: - 5.39 x1 + 8.2 x2 - 0.17 x3\n"
                 "subject to\n c1: - 0.97 x2 + 3.46 x3 >= 1.49\n c2: 1.47 x1 - 1.57 x2 + 0.54 x3 >= 1.645\n"
                 " c3: 1.45 x3 <= 1.45\n c4: 0 x1 >= -1\n q1: [ x2 ^ 2 - x3 ^ 2 ] <= 0\n"
                 " q2: 2.36 x1 + [ - x1 ^ 2 + 4 x2 * x1 - 4.25 x2 ^ 2 ] >= 5.4\n q3: [ 2.25 x2 ^ 2 ] <= 4.25\n"
                 "bounds\n x1 free\n 1 <= x2 <= 4\nend\n",
                 {},
                 VRN_STAT_OPTIMAL,
                 {{"x1", 3.86}, {"x2", 1}, {"x3", 1}},
                 -5.39 * 3.86 + 8.2 - 0.17});
  // A cone held at its side with one column of its own and two it shares
  // with constraints far from their sides, solved without presolve to an x
  // off the optimum by about 1e-4:  min -3.89 x1 + 2.38 x2 - 5.5 x3 - 6.2 x4
  // + 3.42 x5 + 8.16 x6 + (x1² + 2 x3² + x4² + 3 x5² + 3 x6²)/2  s.t.
  // c1: 2.99 x1 - 1.77 x2 + 3.62 x3 + 2.8 x5 <= 55.4723519176177,
  // q1: x4 x1 - 4 x5² >= 0, q2: -x3² + x5² + 4 x6² <= 0,
  // q3: -0.09 x5 - (x2 + 2 x5 - x6)² >= -259.94, x1 >= 0, x2 in [-4, -2],
  // x3 >= 1, x4 >= 1, x5 free, x6 <= 8.  x2 = -4 (its cost), x1 = 3.89 and
  // x4 = 6.2 (their own terms; q1 = 20.2 slack).  q2 holds: with its
  // multiplier λ, x3 = 5.5/(2 - 2λ), x5 = -3.42/(3 + 2λ), x6 = -8.16/(3 + 8λ)
  // and x5² + 4 x6² = x3² fix λ (bisection below; about 0.2243); c1 and q3
  // stay slack there.  The refit of q2's multiplier over x3 alone would land
  // the error of x on x6, a column inside its bounds.
  {
    double lo = 0, hi = 1, lam = 0.5;
    auto excess = [](double l) {
      const double a = 5.5 / (2 - 2 * l), b = -3.42 / (3 + 2 * l), c = -8.16 / (3 + 8 * l);
      return b * b + 4 * c * c - a * a;
    };
    for (int it = 0; it < 200; ++it) {
      lam = 0.5 * (lo + hi);
      (excess(lam) > 0 ? lo : hi) = lam;
    }
    const double x3 = 5.5 / (2 - 2 * lam), x5 = -3.42 / (3 + 2 * lam), x6 = -8.16 / (3 + 8 * lam);
    out.push_back({"held-cone-beside-shared-columns-of-an-inexact-x",
                   "minimize\n obj: - 3.89 x1 + 2.38 x2 - 5.5 x3 - 6.2 x4 + 3.42 x5 + 8.16 x6\n"
                   "  + [ x1 ^ 2 + 2 x3 ^ 2 + x4 ^ 2 + 3 x5 ^ 2 + 3 x6 ^ 2 ] / 2\n"
                   "subject to\n c1: 2.99 x1 - 1.77 x2 + 3.62 x3 + 2.8 x5 <= 55.4723519176177\n"
                   " q1: [ x4 * x1 - 4 x5 ^ 2 ] >= 0\n q2: [ - x3 ^ 2 + x5 ^ 2 + 4 x6 ^ 2 ] <= 0\n"
                   " q3: - 0.09 x5 + [ - x2 ^ 2 - 4 x5 * x2 + 2 x6 * x2 - 4 x5 ^ 2 + 4 x6 * x5 - x6 ^ 2 ] >= -259.94\n"
                   "bounds\n -4 <= x2 <= -2\n x3 >= 1\n x4 >= 1\n x5 free\n -inf <= x6 <= 8\nend\n",
                   {},
                   VRN_STAT_OPTIMAL,
                   {{"x1", 3.89}, {"x2", -4}, {"x3", x3}, {"x4", 6.2}, {"x5", x5}, {"x6", x6}},
                   -3.89 * 3.89 / 2 - 2.38 * 4 - 5.5 * x3 + x3 * x3 - 6.2 * 6.2 / 2 + 3.42 * x5 + 1.5 * x5 * x5 +
                       8.16 * x6 + 1.5 * x6 * x6});
  }
  return out;
}

// The accuracies an inexact model is judged to: its linear part's (the
// reduced costs and stationarity) at 1e-3 and x at 1e-4 relative; the one
// whose barrier x misses by about 1e-4 on columns of size 2 to 4, which no
// multiplier meets better than to about 1e-3, at 2e-3 and 1e-3.
std::pair<double, double> inexact_accuracy(const QcpModel &m) {
  if (std::string(m.name) == "held-cone-beside-shared-columns-of-an-inexact-x") return {2e-3, 1e-3};
  return {1e-3, 1e-4};
}

struct Mode {
  const char *name;
  int presolve, qcp_duals;  // qcp_duals -1: the default
};

const Mode kModes[] = {{"presolve", 1, -1}, {"no-presolve", 0, -1}, {"presolve-duals2", 1, 2}, {"no-presolve-duals2", 0, 2}};

}  // namespace

TEST(QcpDuals, EveryRoadOfTheReplayGivesDualsThatMeetTheConditions) {
  const std::vector<QcpModel> exact = models(), inexact = inexact_models();
  // A model, the accuracy of its linear part and that of x against x*.
  struct Judged {
    const QcpModel *model;
    double accuracy, xtol;
  };
  std::vector<Judged> all;
  for (const QcpModel &m : exact) all.push_back({&m, 1e-6, 1e-4});
  for (const QcpModel &m : inexact) all.push_back({&m, inexact_accuracy(m).first, inexact_accuracy(m).second});
  for (const auto &[model, accuracy, xtol] : all) {
    const QcpModel &m = *model;
    for (const Mode &mode : kModes) {
      SCOPED_TRACE(std::string(m.name) + " / " + mode.name);
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      ASSERT_TRUE(env);
      VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
      VRNsetintparam(env, VRN_PARAM_THREADS, 1);
      VRNsetintparam(env, VRN_PARAM_PREIND, mode.presolve);
      if (mode.qcp_duals >= 0) VRNsetintparam(env, VRN_PARAM_CALCQCPDUALS, mode.qcp_duals);
      VRNLPptr lp = VRNcreateprob(env, &st, m.name);
      ASSERT_EQ(qcfix::load(env, lp, m), 0);
      ASSERT_EQ(VRNbaropt(env, lp), 0);
      qcfix::CheckOptions o;
      o.xtol = xtol;
      o.opt = accuracy;
      o.qc_opt = 1e-6;
      o.obj = std::max(o.obj, accuracy * 1e-2);
      const qcfix::QcpReport r = qcfix::check(env, lp, m, o);
      EXPECT_TRUE(r.ok) << r.first;
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
  }
}
