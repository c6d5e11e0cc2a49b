// Small quadratically constrained models whose optimum is worked out by hand,
// and a checker that judges a solution read through the public API against
// the model's own data.
//
// Each model is LP-format text (read with VRNEreadcopyprob) plus, where the
// LP format cannot say it, ranged rows applied after reading.  The optimum
// (x by column name, the objective) is derived in the comment above each
// model; the multipliers of the derivation are given there too, in
// minimisation terms, as a reader's aid: the checker does not compare against
// them, it checks the conditions themselves.
//
// Conventions the checker relies on:
//   - a quadratic constraint reads  a x + Σ q x_r x_c  (sense)  rhs, with no
//     factor ½ and every term counted once (VRNgetqconstr); its gradient is
//     g = a + Σ q (x_c e_r + x_r e_c);
//   - its slack (VRNgetqconstrslack) is rhs − (a x + Σ q x_r x_c), the row
//     slack b − a x likewise;
//   - its dual vector d_q (VRNgetqconstrdslack) is μ_q g at the solution for
//     one scalar μ_q signed as a row dual of its sense (in minimisation terms
//     μ_q <= 0 for 'L', >= 0 for 'G', of either sign for 'E'), zero when
//     the constraint is slack; a constraint held at its side whose gradient
//     vanishes on the columns that are not fixed has no such μ, and d_q is a
//     normal of its set at x instead: for a square of a form held at 0 the
//     set is flat there, its normals, over those columns, the range of the
//     form's matrix, of either sign, which is what the checker asks (of a
//     cone at its apex that asks less);
//   - stationarity: c + Qx − Aᵀπ − Σ_q d_q − d = 0, d the reduced costs of the
//     bounds alone; with the reduced costs that include the constraints'
//     terms (hidden parameter 1140) it is c + Qx − Aᵀπ − d = 0 instead.
// The sign, complementarity and stationarity checks of the linear part are
// those of the QP checker (tests/qp/qp_fixtures.h): the quadratic
// constraints' terms enter there as a linear objective term fixed at the
// solution, c' = c − Σ_q d_q, its constant adjusted so that the objective of x
// is unchanged.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../qp/qp_fixtures.h"
#include "virnolib.h"

namespace qcfix {

using qpfix::kInf;

// Row `row` becomes ranged after reading: rhs <= a x <= rhs + rng.
struct RangeEdit {
  const char *row;
  double rng;
};

struct ColumnValue {
  const char *col;
  double x;
};

struct QcpModel {
  const char *name;
  const char *lp;
  std::vector<RangeEdit> ranges;
  int expected_status = VRN_STAT_OPTIMAL;
  std::vector<ColumnValue> xstar;  // the optimum, every column named
  double zstar = 0;
};

// ---------------------------------------------------------------------------
// The models

// Projection of p = (3, 4) onto the unit disc, as a quadratic objective:
//   min (x − 3)² + (y − 4)² = x² + y² − 6x − 8y + 25  s.t.  x² + y² <= 1, x, y free.
// ‖p‖ = 5 > 1, so x* = p / ‖p‖ = (0.6, 0.8) and z* = (5 − 1)² = 16.
// Stationarity 2(x − p) − μ (2x) = 0: (−4.8, −6.4) = μ (1.2, 1.6), μ = −4.
inline QcpModel ball_projection() {
  return {"ball-projection",
          "minimize\n obj: - 6 x - 8 y + [ 2 x ^ 2 + 2 y ^ 2 ] / 2 + 25\n"
          "subject to\n ball: [ x ^ 2 + y ^ 2 ] <= 1\n"
          "bounds\n x free\n y free\nend\n",
          {},
          VRN_STAT_OPTIMAL,
          {{"x", 0.6}, {"y", 0.8}},
          16.0};
}

// A linear objective over an ellipsoid:  min x + y  s.t.  4x² + y² <= 1, free.
// With c = (1, 1), D = diag(4, 1): x* = −D⁻¹c / √(cᵀD⁻¹c), cᵀD⁻¹c = 1/4 + 1 = 5/4,
// so x* = −(1/4, 1)·2/√5 = (−1/(2√5), −2/√5) and z* = −√(5/4) = −√5/2.
// Stationarity c − μ (8x, 2y) = 0 gives μ = −√5/4.
inline QcpModel ellipsoid() {
  const double r5 = std::sqrt(5.0);
  return {"ellipsoid",
          "minimize\n obj: x + y\n"
          "subject to\n ell: [ 4 x ^ 2 + y ^ 2 ] <= 1\n"
          "bounds\n x free\n y free\nend\n",
          {},
          VRN_STAT_OPTIMAL,
          {{"x", -1.0 / (2 * r5)}, {"y", -2.0 / r5}},
          -r5 / 2};
}

// A rotated cone x² <= y z with the sum y + z fixed:
//   max x  s.t.  y + z = 2, x² − y z <= 0, x free, y, z >= 0.
// x <= √(yz) <= (y + z)/2 = 1 with equality at y = z = 1: x* = (1, 1, 1), z* = 1.
// Minimisation terms (min −x): ∇g = (2x, −z, −y) = (2, −1, −1); x: −1 − 2μ = 0,
// μ = −1/2; y: −π − μ·(−1) = 0, π = −1/2; z likewise.
inline QcpModel rotated_cone() {
  return {"rotated-cone",
          "maximize\n obj: x\n"
          "subject to\n sum: y + z = 2\n rot: [ x ^ 2 - y * z ] <= 0\n"
          "bounds\n x free\nend\n",
          {},
          VRN_STAT_OPTIMAL,
          {{"x", 1}, {"y", 1}, {"z", 1}},
          1.0};
}

// A portfolio with its risk capped (diagonal covariance Σ = diag(1, 2, 4)):
//   max w1 + 2 w2 + 3 w3  s.t.  w1 + w2 + w3 = 1, wᵀΣw <= 50/81, w >= 0,
// the risk row scaled by 81.  Lagrange: μ_ret − α 1 − 2β Σ w = 0, so
// w_i = (μ_i − α) / (2β σ_i).  With α = −1: w ∝ (2/1, 3/2, 4/4)/(2β) = (1, 3/4, 1/2)/β,
// the budget gives β = 9/4 and w* = (4/9, 3/9, 2/9), all inside w >= 0 (no
// bound active); its risk 16/81 + 2·9/81 + 4·4/81 = 50/81 meets the cap and
// 2βΣw = (2, 3, 4) = μ_ret + 1 confirms the multipliers.  z* = (4 + 6 + 6)/9 = 16/9.
inline QcpModel portfolio() {
  return {"portfolio",
          "maximize\n obj: w1 + 2 w2 + 3 w3\n"
          "subject to\n budget: w1 + w2 + w3 = 1\n"
          " risk: [ 81 w1 ^ 2 + 162 w2 ^ 2 + 324 w3 ^ 2 ] <= 50\nend\n",
          {},
          VRN_STAT_OPTIMAL,
          {{"w1", 4.0 / 9}, {"w2", 3.0 / 9}, {"w3", 2.0 / 9}},
          16.0 / 9};
}

// A quadratic objective alone (the cone comes from the objective):
//   min x² + 2y²  s.t.  x + y >= 3.
// 2x = π, 4y = π, x + y = 3: x = 2y, y = 1, x* = (2, 1), π = 4, z* = 4 + 2 = 6.
inline QcpModel quadratic_objective() {
  return {"quadratic-objective",
          "minimize\n obj: [ 2 x ^ 2 + 4 y ^ 2 ] / 2\n"
          "subject to\n r: x + y >= 3\nend\n",
          {},
          VRN_STAT_OPTIMAL,
          {{"x", 2}, {"y", 1}},
          6.0};
}

// A member shared by two cones:
//   max 1.5x + y + z  s.t.  x² + y² <= 2, x² + z² <= 5, x, y, z >= 0.
// Both constraints are active: y = √(2 − x²), z = √(5 − x²), and
// f(x) = 1.5x + √(2 − x²) + √(5 − x²) is concave with f'(1) = 1.5 − 1 − 1/2 = 0:
// x* = (1, 1, 2), z* = 1.5 + 1 + 2 = 4.5.  Minimisation terms: y: −1 − μ1·2 = 0,
// μ1 = −1/2; z: −1 − μ2·4 = 0, μ2 = −1/4; x: −1.5 − 2μ1 − 2μ2 = 0.
inline QcpModel shared_member() {
  return {"shared-member",
          "maximize\n obj: 1.5 x + y + z\n"
          "subject to\n c1: [ x ^ 2 + y ^ 2 ] <= 2\n c2: [ x ^ 2 + z ^ 2 ] <= 5\nend\n",
          {},
          VRN_STAT_OPTIMAL,
          {{"x", 1}, {"y", 1}, {"z", 2}},
          4.5};
}

// A fixed member:  min −x − y  s.t.  x² + y² + z² <= 9, z = 1.
// Then x² + y² <= 8 and x* = (2, 2, 1), z* = −4.  x: −1 − μ·4 = 0, μ = −1/4;
// z: −μ·2 − d_z = 0, d_z = 1/2 (a fixed column's reduced cost has any sign).
inline QcpModel fixed_member() {
  return {"fixed-member",
          "minimize\n obj: - x - y\n"
          "subject to\n c1: [ x ^ 2 + y ^ 2 + z ^ 2 ] <= 9\n"
          "bounds\n z = 1\nend\n",
          {},
          VRN_STAT_OPTIMAL,
          {{"x", 2}, {"y", 2}, {"z", 1}},
          -4.0};
}

// A body member presolve fixes through a row:  min −x − y  s.t.
// x² + y² + z² <= 9, z + w = 1, w = 0.  Then z = 1, x² + y² <= 8 and
// x* = (2, 2, 1, 0) (columns x, y, z, w), z* = −4.  x: −1 − μ·4 = 0, μ = −1/4;
// z: −π − μ·2 = 0, π = 1/2; w: −π − d_w = 0, d_w = −1/2 (fixed).
inline QcpModel row_fixed_body() {
  return {"row-fixed-body",
          "minimize\n obj: - x - y\n"
          "subject to\n c1: [ x ^ 2 + y ^ 2 + z ^ 2 ] <= 9\n r: z + w = 1\n"
          "bounds\n w = 0\nend\n",
          {},
          VRN_STAT_OPTIMAL,
          {{"x", 2}, {"y", 2}, {"z", 1}, {"w", 0}},
          -4.0};
}

// A head presolve fixes through a row:  min −x − y  s.t.  x² + y² − t² <= 0,
// t + w = 2, w = 0.  Then t = 2, x² + y² <= 4, x* = (√2, √2, 2, 0) (columns
// x, y, t, w), z* = −2√2.  ∇g = (2√2, 2√2, −4); x: −1 − 2√2 μ = 0,
// μ = −1/(2√2); t: −π + 4μ = 0, π = −√2; w: −π − d_w = 0, d_w = √2 (fixed).
inline QcpModel row_fixed_head() {
  const double r2 = std::sqrt(2.0);
  return {"row-fixed-head",
          "minimize\n obj: - x - y\n"
          "subject to\n c1: [ x ^ 2 + y ^ 2 - t ^ 2 ] <= 0\n r: t + w = 2\n"
          "bounds\n w = 0\nend\n",
          {},
          VRN_STAT_OPTIMAL,
          {{"x", r2}, {"y", r2}, {"t", 2}, {"w", 0}},
          -2 * r2};
}

// Free members at a negative optimum:  min x + y  s.t.  x² + y² <= 2, x, y free.
// x* = −√2 (1, 1)/√2 = (−1, −1), z* = −2; 1 − μ·(−2) = 0, μ = −1/2.
inline QcpModel free_member() {
  return {"free-member",
          "minimize\n obj: x + y\n"
          "subject to\n c1: [ x ^ 2 + y ^ 2 ] <= 2\n"
          "bounds\n x free\n y free\nend\n",
          {},
          VRN_STAT_OPTIMAL,
          {{"x", -1}, {"y", -1}},
          -2.0};
}

// A member at its bound:  min −x − y  s.t.  x² + y² <= 4, 0 <= x <= 1.
// Unbounded by x the optimum would be (√2, √2); x <= 1 binds: x* = (1, √3),
// z* = −1 − √3.  y: −1 − μ·2√3 = 0, μ = −1/(2√3); x: −1 − 2μ − d_x = 0,
// d_x = −1 + 1/√3 < 0 as at an upper bound.
inline QcpModel bounded_member() {
  const double r3 = std::sqrt(3.0);
  return {"bounded-member",
          "minimize\n obj: - x - y\n"
          "subject to\n c1: [ x ^ 2 + y ^ 2 ] <= 4\n"
          "bounds\n x <= 1\nend\n",
          {},
          VRN_STAT_OPTIMAL,
          {{"x", 1}, {"y", r3}},
          -1 - r3};
}

// A ranged row next to a cone:  max x + 2y  s.t.  x² + y² <= 25, −10 <= y − x <= 1.
// Without the row the optimum is 5 (1, 2)/√5 = (√5, 2√5), where y − x = √5 > 1;
// the row's upper end binds and meets the circle at (3, 4) (the other point
// (−4, −3) is worse).  KKT (max): (1, 2) = λ (6, 8) + ν (−1, 1) gives λ = 3/14,
// ν = 2/7, both >= 0: x* = (3, 4), z* = 11.
inline QcpModel ranged_row() {
  return {"ranged-row",
          "maximize\n obj: x + 2 y\n"
          "subject to\n c1: [ x ^ 2 + y ^ 2 ] <= 25\n r: - x + y >= -10\nend\n",
          {{"r", 11.0}},
          VRN_STAT_OPTIMAL,
          {{"x", 3}, {"y", 4}},
          11.0};
}

// A 'G' cone:  min t  s.t.  t² − x² − y² >= 0, 3x + 4y >= 25, t, x, y >= 0.
// t >= ‖(x, y)‖ and the nearest point of the line 3x + 4y = 25 to 0 is
// 25 (3, 4)/25 = (3, 4) at distance 5: x* = (t, x, y) = (5, 3, 4), z* = 5.
// ∇g = (2t, −2x, −2y) = (10, −6, −8); t: 1 − 10μ = 0, μ = 1/10 >= 0 as for 'G';
// x: −3π + 0.6 = 0, π = 1/5 >= 0; y: −4π + 0.8 = 0.
inline QcpModel g_cone() {
  return {"g-cone",
          "minimize\n obj: t\n"
          "subject to\n c1: [ t ^ 2 - x ^ 2 - y ^ 2 ] >= 0\n r: 3 x + 4 y >= 25\nend\n",
          {},
          VRN_STAT_OPTIMAL,
          {{"t", 5}, {"x", 3}, {"y", 4}},
          5.0};
}

// Maximising over a disc:  max x + 2y  s.t.  x² + y² <= 5, x, y free.
// x* = √5 (1, 2)/√5 = (1, 2), z* = 5; (min −x − 2y) −1 − 2μ = 0, μ = −1/2.
inline QcpModel maximising() {
  return {"maximising",
          "maximize\n obj: x + 2 y\n"
          "subject to\n c1: [ x ^ 2 + y ^ 2 ] <= 5\n"
          "bounds\n x free\n y free\nend\n",
          {},
          VRN_STAT_OPTIMAL,
          {{"x", 1}, {"y", 2}},
          5.0};
}

// A constraint with a linear part (a paraboloid):
//   min z − x − y  s.t.  x² + y² − 2z <= 0.
// z >= (x² + y²)/2 is active, so min (x² + y²)/2 − x − y: x* = (1, 1, 1)
// (columns x, y, z), z* = −1.  ∇g = (2, 2, −2); x: −1 − 2μ = 0, μ = −1/2;
// z: 1 + 2μ = 0.
inline QcpModel paraboloid() {
  return {"paraboloid",
          "minimize\n obj: z - x - y\n"
          "subject to\n c1: - 2 z + [ x ^ 2 + y ^ 2 ] <= 0\nend\n",
          {},
          VRN_STAT_OPTIMAL,
          {{"z", 1}, {"x", 1}, {"y", 1}},
          -1.0};
}

// No point of the unit disc has x + y >= 3 (the largest x + y is √2).
inline QcpModel infeasible() {
  return {"infeasible",
          "minimize\n obj: x + y\n"
          "subject to\n c1: [ x ^ 2 + y ^ 2 ] <= 1\n r: x + y >= 3\nend\n",
          {},
          VRN_STAT_INFEASIBLE,
          {},
          0.0};
}

// x² + y² <= z with z unbounded above: x grows without end, min −x has no bound.
inline QcpModel unbounded() {
  return {"unbounded",
          "minimize\n obj: - x\n"
          "subject to\n c1: - z + [ x ^ 2 + y ^ 2 ] <= 0\nend\n",
          {},
          VRN_STAT_UNBOUNDED,
          {},
          0.0};
}

// A cone with an improving ray:  min −x  s.t.  x² + y² − t² <= 0, x, y, t >= 0.
// (x, y, t) = s (1, 0, 1) is feasible for every s >= 0 and lowers the
// objective without end.
inline QcpModel unbounded_ray() {
  return {"unbounded-ray",
          "minimize\n obj: - x\n"
          "subject to\n c1: [ x ^ 2 + y ^ 2 - t ^ 2 ] <= 0\nend\n",
          {},
          VRN_STAT_UNBOUNDED,
          {},
          0.0};
}

// A 'G' cone its bounds cannot meet:  t² − x² >= 0 (|x| <= t) with t <= 1, x >= 2.
inline QcpModel infeasible_cone() {
  return {"infeasible-cone",
          "minimize\n obj: t\n"
          "subject to\n c1: [ t ^ 2 - x ^ 2 ] >= 0\n"
          "bounds\n t <= 1\n x >= 2\nend\n",
          {},
          VRN_STAT_INFEASIBLE,
          {},
          0.0};
}

// Infeasible without a certificate:  x² + 1 <= t², t <= x, x free (zero
// objective).  t > |x| >= x contradicts t <= x, yet t − x comes within any
// distance of 0 as x grows, so no dual ray proves it exactly.
inline QcpModel weakly_infeasible() {
  return {"weakly-infeasible",
          "minimize\n obj: 0 x\n"
          "subject to\n c1: [ x ^ 2 - t ^ 2 ] <= -1\n r: t - x <= 0\n"
          "bounds\n x free\nend\n",
          {},
          VRN_STAT_INFEASIBLE,
          {},
          0.0};
}

// Every model with an optimum.
inline std::vector<QcpModel> optimal_models() {
  return {ball_projection(), ellipsoid(),    rotated_cone(),  portfolio(),  quadratic_objective(),
          shared_member(),   fixed_member(), row_fixed_body(), row_fixed_head(), free_member(),
          bounded_member(),  ranged_row(),   g_cone(),         maximising(),     paraboloid()};
}

// ---------------------------------------------------------------------------
// Loading

// Reads the model's text into lp and applies its ranged rows.
inline int load(VRNENVptr env, VRNLPptr lp, const QcpModel &m) {
  const std::string text = m.lp;
  int st = VRNEreadcopyprob(env, lp, "model.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr);
  for (const RangeEdit &r : m.ranges) {
    if (st) break;
    int i = -1;
    st = VRNgetrowindex(env, lp, r.row, &i);
    const char sense = 'R';
    if (!st) st = VRNchgsense(env, lp, 1, &i, &sense);
    if (!st) st = VRNchgrngval(env, lp, 1, &i, &r.rng);
  }
  return st;
}

// ---------------------------------------------------------------------------
// The quadratic constraints of a problem, read back through the API

struct QcRow {
  double rhs = 0;
  char sense = 'L';
  std::vector<int> linind;
  std::vector<double> linval;
  std::vector<int> qrow, qcol;
  std::vector<double> qval;

  // a x + Σ q x_r x_c
  double activity(const std::vector<double> &x) const {
    double v = 0;
    for (size_t k = 0; k < linind.size(); ++k) v += linval[k] * x[linind[k]];
    for (size_t k = 0; k < qval.size(); ++k) v += qval[k] * x[qrow[k]] * x[qcol[k]];
    return v;
  }
  // The size of the activity's terms, for relative tolerances.
  double terms(const std::vector<double> &x) const {
    double v = std::fabs(rhs);
    for (size_t k = 0; k < linind.size(); ++k) v += std::fabs(linval[k] * x[linind[k]]);
    for (size_t k = 0; k < qval.size(); ++k) v += std::fabs(qval[k] * x[qrow[k]] * x[qcol[k]]);
    return v;
  }
  // a + Σ q (x_c e_r + x_r e_c), over n columns.
  std::vector<double> gradient(const std::vector<double> &x) const {
    std::vector<double> g(x.size(), 0.0);
    for (size_t k = 0; k < linind.size(); ++k) g[linind[k]] += linval[k];
    for (size_t k = 0; k < qval.size(); ++k) {
      g[qrow[k]] += qval[k] * x[qcol[k]];
      g[qcol[k]] += qval[k] * x[qrow[k]];
    }
    return g;
  }
  // How far v, over the columns where loose is set, lies from the range of
  // the form's matrix there: the largest entry of what is left of v once
  // projected on an orthonormal basis of that range (Gram-Schmidt over the
  // matrix's columns).
  double off_range(const std::vector<double> &v, const std::vector<char> &loose) const {
    std::vector<int> at(v.size(), -1), cols;
    for (size_t j = 0; j < v.size(); ++j)
      if (loose[j]) at[j] = static_cast<int>(cols.size()), cols.push_back(static_cast<int>(j));
    const size_t k = cols.size();
    std::vector<std::vector<double>> h(k, std::vector<double>(k, 0.0));
    double hmax = 0;
    for (size_t t = 0; t < qval.size(); ++t) {
      const int r = at[qrow[t]], c = at[qcol[t]];
      if (r < 0 || c < 0) continue;
      h[c][r] += qval[t];
      h[r][c] += qval[t];
    }
    for (const auto &col : h)
      for (double e : col) hmax = std::max(hmax, std::fabs(e));
    std::vector<std::vector<double>> basis;
    auto project_out = [&](std::vector<double> &w) {
      for (const auto &b : basis) {
        double dot = 0;
        for (size_t t = 0; t < k; ++t) dot += b[t] * w[t];
        for (size_t t = 0; t < k; ++t) w[t] -= dot * b[t];
      }
    };
    for (std::vector<double> col : h) {
      project_out(col);
      double norm = 0;
      for (double e : col) norm += e * e;
      norm = std::sqrt(norm);
      if (!(norm > 1e-9 * hmax)) continue;
      for (double &e : col) e /= norm;
      basis.push_back(col);
    }
    std::vector<double> rest(k);
    for (size_t t = 0; t < k; ++t) rest[t] = v[cols[t]];
    project_out(rest);
    double off = 0;
    for (double e : rest) off = std::max(off, std::fabs(e));
    return off;
  }
};

inline int read_qconstrs(VRNENVptr env, VRNLPptr lp, std::vector<QcRow> *out) {
  out->clear();
  const int n = VRNgetnumcols(env, lp), nq = VRNgetnumqconstrs(env, lp);
  for (int q = 0; q < nq; ++q) {
    QcRow r;
    const int linspace = n + 1, qspace = n * n + 1;
    r.linind.assign(linspace, 0);
    r.linval.assign(linspace, 0);
    r.qrow.assign(qspace, 0);
    r.qcol.assign(qspace, 0);
    r.qval.assign(qspace, 0);
    int linnz = 0, qnz = 0, linsurplus = 0, qsurplus = 0;
    const int st = VRNgetqconstr(env, lp, &linnz, &qnz, &r.rhs, &r.sense, r.linind.data(), r.linval.data(), linspace,
                                 &linsurplus, r.qrow.data(), r.qcol.data(), r.qval.data(), qspace, &qsurplus, q);
    if (st) return st;
    r.linind.resize(linnz);
    r.linval.resize(linnz);
    r.qrow.resize(qnz);
    r.qcol.resize(qnz);
    r.qval.resize(qnz);
    out->push_back(std::move(r));
  }
  return 0;
}

// ---------------------------------------------------------------------------
// A solution as the API gives it

struct QcpSolution {
  int status = 0;
  double objval = 0;
  std::vector<double> x, slack, qslack;
  // Dual values: their read statuses, kept so that a check can also demand
  // that they are absent.
  int pi_status = -1, dj_status = -1, qdual_status = -1;
  std::vector<double> pi, dj;
  std::vector<std::vector<double>> qdual;  // dense per constraint, over the columns
};

inline int read_solution(VRNENVptr env, VRNLPptr lp, QcpSolution *s) {
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp), nq = VRNgetnumqconstrs(env, lp);
  s->status = VRNgetstat(env, lp);
  s->x.assign(n, 0);
  s->slack.assign(m, 0);
  s->qslack.assign(nq, 0);
  s->pi.assign(m, 0);
  s->dj.assign(n, 0);
  int st = VRNgetobjval(env, lp, &s->objval);
  if (!st && n > 0) st = VRNgetx(env, lp, s->x.data(), 0, n - 1);
  if (!st && m > 0) st = VRNgetslack(env, lp, s->slack.data(), 0, m - 1);
  if (!st && nq > 0) st = VRNgetqconstrslack(env, lp, s->qslack.data(), 0, nq - 1);
  if (st) return st;
  s->pi_status = m > 0 ? VRNgetpi(env, lp, s->pi.data(), 0, m - 1) : 0;
  s->dj_status = n > 0 ? VRNgetdj(env, lp, s->dj.data(), 0, n - 1) : 0;
  s->qdual.assign(nq, std::vector<double>(n, 0.0));
  s->qdual_status = 0;
  for (int q = 0; q < nq && !s->qdual_status; ++q) {
    std::vector<int> ind(n + 1);
    std::vector<double> val(n + 1);
    int nz = 0, surplus = 0;
    s->qdual_status = VRNgetqconstrdslack(env, lp, q, &nz, ind.data(), val.data(), n + 1, &surplus);
    for (int k = 0; k < nz && !s->qdual_status; ++k) {
      if (ind[k] < 0 || ind[k] >= n) {
        s->qdual_status = -1;  // an index outside the columns
        break;
      }
      s->qdual[q][ind[k]] += val[k];
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The check

struct CheckOptions {
  double feas = 1e-7;      // rows, bounds, constraints: relative to 1 + |rhs| (+ terms)
  double opt = 1e-6;       // stationarity, signs, parallelism, complementarity
  double qc_opt = 0;       // the dual vectors' parallelism, sign and complementarity alone (0: opt)
  double obj = 1e-7;       // objective against the hand optimum, relative
  double xtol = 1e-5;      // x against the hand optimum, relative to 1 + |x*|
  bool duals = true;       // π, d and the dual vectors present (false: all three absent)
  bool dj_with_qc = false;  // the reduced costs include the constraints' terms
  bool hand_optimum = true;  // false: no x* and z* known, the conditions alone certify the optimum
};

struct QcpReport {
  bool ok = true;
  std::string first;  // the first violation
  double primal = 0, cone = 0, slack = 0, objective = 0, distance = 0, parallel = 0, sign = 0, complement = 0;
  qpfix::KktReport linear;  // the linear part's KKT check, with duals
};

inline void note(QcpReport &r, const std::string &model, double &slot, double v, double tol, const std::string &what) {
  slot = std::max(slot, v);
  if (v > tol && r.ok) {
    r.ok = false;
    std::ostringstream o;
    o << model << ": " << what << " = " << v;
    r.first = o.str();
  }
}

// The model as the checker sees it: the linear and objective part, the
// quadratic constraints and the column names.
struct QcpData {
  qpfix::QpCase c;
  std::vector<QcRow> qc;
  std::vector<std::string> colnames;
};

inline int read_model(VRNENVptr env, VRNLPptr lp, QcpData *d) {
  int st = qpfix::from_problem(env, lp, &d->c);
  if (!st) st = read_qconstrs(env, lp, &d->qc);
  d->colnames.assign(d->c.n, std::string());
  for (int j = 0; j < d->c.n && !st; ++j) {
    char buf[256] = {0};
    char *names[1] = {nullptr};
    int surplus = 0;
    st = VRNgetcolname(env, lp, names, buf, static_cast<int>(sizeof buf), &surplus, j, j);
    if (!st && names[0]) d->colnames[j] = names[0];
  }
  return st;
}

// Judges solution s of model m (its data in d).
inline QcpReport judge(const QcpModel &m, const QcpData &d, const QcpSolution &s, const CheckOptions &o = {}) {
  QcpReport r;
  const std::string name = m.name;
  qpfix::QpCase c = d.c;
  const std::vector<QcRow> &qc = d.qc;
  c.name = name;
  note(r, name, r.primal, s.status == m.expected_status ? 0.0 : 1.0, 0.5,
       "status " + std::to_string(s.status) + " (expected " + std::to_string(m.expected_status) + ")");
  if (m.expected_status != VRN_STAT_OPTIMAL || !r.ok) return r;
  const int n = c.n, nq = static_cast<int>(qc.size());
  const double sg = c.objsen;  // minimisation terms: sg × multiplier

  // x against the hand optimum, the objective against z* and against the objective of x.
  for (const ColumnValue &v : o.hand_optimum ? m.xstar : std::vector<ColumnValue>{}) {
    int j = 0;
    while (j < n && d.colnames[j] != v.col) ++j;
    if (j == n) {
      note(r, name, r.distance, 1.0, 0.0, std::string("no column ") + v.col);
      continue;
    }
    note(r, name, r.distance, std::fabs(s.x[j] - v.x) / (1 + std::fabs(v.x)), o.xtol, std::string("x of ") + v.col);
  }
  if (o.hand_optimum)
    note(r, name, r.objective, std::fabs(s.objval - m.zstar) / (1 + std::fabs(m.zstar)), o.obj, "objective");
  note(r, name, r.objective, std::fabs(s.objval - c.objective(s.x)) / (1 + std::fabs(s.objval)), o.obj,
       "objective of x");

  // Bounds and rows (slacks b − a x of the non-ranged rows).
  const std::vector<double> act = c.activity(s.x);
  for (int j = 0; j < n; ++j) {
    if (c.lb[j] > -kInf)
      note(r, name, r.primal, (c.lb[j] - s.x[j]) / (1 + std::fabs(c.lb[j])), o.feas, "lower bound of x" + std::to_string(j));
    if (c.ub[j] < kInf)
      note(r, name, r.primal, (s.x[j] - c.ub[j]) / (1 + std::fabs(c.ub[j])), o.feas, "upper bound of x" + std::to_string(j));
  }
  for (int i = 0; i < c.m; ++i) {
    const auto [lo, hi] = qpfix::row_ends(c, i);
    const double sc = 1 + std::fabs(c.rhs[i]);
    if (lo > -kInf) note(r, name, r.primal, (lo - act[i]) / sc, o.feas, "row " + std::to_string(i) + " below");
    if (hi < kInf) note(r, name, r.primal, (act[i] - hi) / sc, o.feas, "row " + std::to_string(i) + " above");
    if (c.sense[i] != 'R')
      note(r, name, r.slack, std::fabs(s.slack[i] - (c.rhs[i] - act[i])) / sc, o.feas, "slack of row " + std::to_string(i));
  }

  // Cone membership: each quadratic constraint holds at x, its slack is rhs − activity.
  std::vector<double> qact(nq), qscale(nq);
  std::vector<std::vector<double>> grad(nq);
  for (int q = 0; q < nq; ++q) {
    qact[q] = qc[q].activity(s.x);
    qscale[q] = 1 + qc[q].terms(s.x);
    grad[q] = qc[q].gradient(s.x);
    const double viol = qc[q].sense == 'E'   ? std::fabs(qact[q] - qc[q].rhs)
                        : qc[q].sense == 'L' ? qact[q] - qc[q].rhs
                                             : qc[q].rhs - qact[q];
    note(r, name, r.cone, viol / qscale[q], o.feas, "quadratic constraint " + std::to_string(q));
    note(r, name, r.slack, std::fabs(s.qslack[q] - (qc[q].rhs - qact[q])) / qscale[q], o.feas,
         "slack of quadratic constraint " + std::to_string(q));
  }

  if (!o.duals && nq > 0) {
    // Primal values only: π, d and the dual vectors are absent (a model
    // without quadratic constraints keeps the duals of its own kind).
    if (c.m > 0) note(r, name, r.sign, s.pi_status ? 0.0 : 1.0, 0.5, "pi present");
    note(r, name, r.sign, s.dj_status ? 0.0 : 1.0, 0.5, "reduced costs present");
    if (nq > 0) note(r, name, r.sign, s.qdual_status ? 0.0 : 1.0, 0.5, "dual vectors present");
    return r;
  }
  note(r, name, r.sign, s.pi_status || s.dj_status || s.qdual_status ? 1.0 : 0.0, 0.5,
       "reading the duals failed (" + std::to_string(s.pi_status) + ", " + std::to_string(s.dj_status) + ", " +
           std::to_string(s.qdual_status) + ")");
  if (!r.ok) return r;

  // Each dual vector: μ g for one μ, signed as a row dual, zero when slack;
  // a normal of a flat constraint's set.
  std::vector<double> qsum(n, 0.0);
  std::vector<char> loose(n);
  for (int j = 0; j < n; ++j) loose[j] = c.lb[j] != c.ub[j];
  const double qtol = o.qc_opt > 0 ? o.qc_opt : o.opt;
  for (int q = 0; q < nq; ++q) {
    const std::vector<double> &d = s.qdual[q], &g = grad[q];
    double dg = 0, gg = 0, dmax = 0, gloose = 0;
    for (int j = 0; j < n; ++j) {
      dg += d[j] * g[j];
      gg += g[j] * g[j];
      dmax = std::max(dmax, std::fabs(d[j]));
      qsum[j] += d[j];
      if (loose[j]) gloose = std::max(gloose, std::fabs(g[j]));
    }
    const std::string which = "dual vector of quadratic constraint " + std::to_string(q);
    const double gap = std::fabs(qc[q].rhs - qact[q]) / qscale[q];
    if (gap <= o.feas && gloose <= 1e-5 * std::sqrt(qscale[q])) {
      note(r, name, r.parallel, qc[q].off_range(d, loose) / (1 + dmax), qtol, which + " off the normals of its flat set");
      continue;
    }
    const double mu = gg > 0 ? dg / gg : 0.0;
    double off = 0;
    for (int j = 0; j < n; ++j) off = std::max(off, std::fabs(d[j] - mu * g[j]));
    note(r, name, r.parallel, off / (1 + dmax), qtol, which + " off its gradient");
    const double smu = sg * mu;
    if (qc[q].sense != 'E') note(r, name, r.sign, qc[q].sense == 'L' ? smu : -smu, qtol, which + " signed against its sense");
    note(r, name, r.complement, std::fmin(std::fabs(mu) * std::sqrt(gg), gap), qtol, which + " on a slack constraint");
  }

  // The linear part: the constraints' terms as a fixed linear term.
  qpfix::QpCase lin = c;
  qpfix::Solution ls;
  ls.status = s.status;
  ls.objval = s.objval;
  ls.x = s.x;
  ls.pi = s.pi;
  ls.slack = s.slack;
  ls.dj = s.dj;
  for (int j = 0; j < n; ++j) {
    lin.obj[j] = c.obj[j] - qsum[j];
    lin.offset += qsum[j] * s.x[j];
    if (o.dj_with_qc) ls.dj[j] = s.dj[j] - qsum[j];
  }
  lin.has_optimum = false;
  qpfix::Tolerances t;
  t.feas = o.feas;
  t.opt = o.opt;
  t.obj = o.obj;
  r.linear = qpfix::check_kkt(lin, ls, t);
  if (!r.linear.ok && r.ok) {
    r.ok = false;
    r.first = r.linear.first;
  }
  return r;
}

// Judges the solution held by lp against the model m it was loaded from.
inline QcpReport check(VRNENVptr env, VRNLPptr lp, const QcpModel &m, const CheckOptions &o = {}) {
  QcpData d;
  QcpSolution s;
  int st = read_model(env, lp, &d);
  if (!st) st = read_solution(env, lp, &s);
  if (st) {
    QcpReport r;
    r.ok = false;
    r.first = std::string(m.name) + ": reading the model or its solution failed with " + std::to_string(st);
    return r;
  }
  return judge(m, d, s, o);
}

// ---------------------------------------------------------------------------
// Run settings the solves are repeated under

struct RunMode {
  const char *name;
  int presolve;      // VRN_PARAM_PREIND
  int qcp_duals;     // VRN_PARAM_CALCQCPDUALS (−1 leaves the default)
  const char *oldstyle;  // VIRNO_OLDSTYLE_UNCRUSH (nullptr: unset)
  bool duals;        // duals expected
};

inline std::vector<RunMode> run_modes() {
  return {{"presolve", 1, -1, nullptr, true},
          {"no-presolve", 0, -1, nullptr, true},
          {"no-qcp-duals", 1, 0, nullptr, false},
          {"oldstyle-yes", 1, -1, "yes", false},
          {"oldstyle-Yes", 1, -1, "Yes", true},
          {"no-presolve-no-qcp-duals", 0, 0, nullptr, false},
          {"no-presolve-oldstyle-yes", 0, -1, "yes", false}};
}

// Applies mode to env; undo with clear_mode.
inline void apply_mode(VRNENVptr env, const RunMode &mode) {
  VRNsetintparam(env, VRN_PARAM_PREIND, mode.presolve);
  if (mode.qcp_duals >= 0) VRNsetintparam(env, VRN_PARAM_CALCQCPDUALS, mode.qcp_duals);
  if (mode.oldstyle) setenv("VIRNO_OLDSTYLE_UNCRUSH", mode.oldstyle, 1);
  else unsetenv("VIRNO_OLDSTYLE_UNCRUSH");
}

inline void clear_mode(VRNENVptr env) {
  VRNsetdefaults(env);
  unsetenv("VIRNO_OLDSTYLE_UNCRUSH");
}

// A cardinality portfolio (LP-format text): four assets of variances s_i, at
// most two held (w_i <= z_i, z binary), fully invested; the risk
// t >= sqrt(sum s_i w_i^2) plus fixed costs c_i z_i is minimised.
inline std::string cardinality_portfolio_text(const double s[4], const double c[4]) {
  std::ostringstream o;
  o << "minimize\n obj: t";
  for (int i = 0; i < 4; ++i) o << " + " << c[i] << " z" << i;
  o << "\nsubject to\n budget: w0 + w1 + w2 + w3 = 1\n card: z0 + z1 + z2 + z3 <= 2\n";
  for (int i = 0; i < 4; ++i) o << " on" << i << ": w" << i << " - z" << i << " <= 0\n";
  o << " risk: [";
  for (int i = 0; i < 4; ++i) o << (i ? " + " : " ") << s[i] << " w" << i << " ^ 2";
  o << " - t ^ 2 ] <= 0\nbinary\n z0 z1 z2 z3\nend\n";
  return o.str();
}

}  // namespace qcfix
