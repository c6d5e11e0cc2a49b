// Small members of the Maros–Meszaros QP set written from their textbook
// definitions (HS21, HS35, HS118, GENHS28), with their known optima where
// the literature gives them, and the optimum of a problem whose rows are all
// equalities and whose columns are free, derived by a dense KKT solve.  Used
// by the augmented-barrier tests and the barrier benchmark.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../qp/qp_fixtures.h"

namespace qpbarcases {

using qpfix::QpCase;

constexpr double kInf = 1e20;

// A case from dense rows; Q as given (both triangles).
inline QpCase make_case(const std::string &name, int objsen, const std::vector<double> &obj,
                 const std::vector<std::vector<double>> &rows, const std::string &sense, const std::vector<double> &rhs,
                 const std::vector<double> &rng, const std::vector<double> &lb, const std::vector<double> &ub,
                 const std::vector<std::vector<double>> &q) {
  QpCase c;
  c.name = name;
  c.n = static_cast<int>(obj.size());
  c.m = static_cast<int>(rows.size());
  c.objsen = objsen;
  c.obj = obj;
  c.lb = lb;
  c.ub = ub;
  c.rhs = rhs;
  c.rng = rng.empty() ? std::vector<double>(c.m, 0.0) : rng;
  c.sense = sense;
  c.a.assign(c.n, {});
  c.q.assign(c.n, {});
  for (int i = 0; i < c.m; ++i)
    for (int j = 0; j < c.n; ++j)
      if (rows[i][j] != 0) c.a[j].emplace_back(i, rows[i][j]);
  for (int j = 0; j < c.n; ++j)
    for (int i = 0; i < c.n; ++i)
      if (!q.empty() && q[i][j] != 0) c.q[j].emplace_back(i, q[i][j]);
  c.has_optimum = false;
  return c;
}

// HS21: min 0.01 x1² + x2² − 100, 10 x1 − x2 ≥ 10, 2 ≤ x1 ≤ 50, −50 ≤ x2 ≤ 50;
// the optimum x = (2, 0), −99.96 (the constant −100 is left out here).
inline QpCase hs21() {
  QpCase c = make_case("hs21", 1, {0, 0}, {{10, -1}}, "G", {10}, {}, {2, -50}, {50, 50}, {{0.02, 0}, {0, 2}});
  c.has_optimum = true;
  c.xstar = {2, 0};
  c.zstar = 0.04;
  return c;
}

// HS35: min 9 − 8x1 − 6x2 − 4x3 + 2x1² + 2x2² + x3² + 2x1x2 + 2x1x3,
// x1 + x2 + 2x3 ≤ 3, x ≥ 0; the optimum x = (4/3, 7/9, 4/9), 1/9.
inline QpCase hs35() {
  QpCase c = make_case("hs35", 1, {-8, -6, -4}, {{1, 1, 2}}, "L", {3}, {}, {0, 0, 0}, {kInf, kInf, kInf},
                       {{4, 2, 2}, {2, 4, 0}, {2, 0, 2}});
  c.has_optimum = true;
  c.xstar = {4.0 / 3, 7.0 / 9, 4.0 / 9};
  c.zstar = 1.0 / 9 - 9;
  return c;
}

// HS118: fifteen columns in five periods, ranged ramp rows between periods and
// a demand row per period; the optimum 664.82045 at
// x = (8, 49, 3, 1, 56, 0, 1, 63, 6, 3, 70, 12, 5, 77, 18).
inline QpCase hs118() {
  const int n = 15;
  std::vector<double> obj(n), lb(n), ub(n);
  std::vector<std::vector<double>> q(n, std::vector<double>(n, 0.0)), rows;
  std::string sense;
  std::vector<double> rhs, rng;
  const double lin[3] = {2.3, 1.7, 2.2}, quad[3] = {0.0001, 0.0001, 0.00015};
  const double upper[3] = {90, 120, 60}, ramp[3] = {13, 14, 13};
  for (int k = 0; k < 5; ++k)
    for (int t = 0; t < 3; ++t) {
      const int j = 3 * k + t;
      obj[j] = lin[t];
      q[j][j] = 2 * quad[t];
      lb[j] = 0;
      ub[j] = upper[t];
    }
  lb[0] = 8, ub[0] = 21, lb[1] = 43, ub[1] = 57, lb[2] = 3, ub[2] = 16;
  // −7 ≤ x_{3k+t} − x_{3(k−1)+t} ≤ ramp − 7.
  for (int k = 1; k < 5; ++k)
    for (int t = 0; t < 3; ++t) {
      std::vector<double> r(n, 0.0);
      r[3 * k + t] = 1;
      r[3 * (k - 1) + t] = -1;
      rows.push_back(r);
      sense += 'R';
      rhs.push_back(-7);
      rng.push_back(ramp[t]);
    }
  const double demand[5] = {60, 50, 70, 85, 100};
  for (int k = 0; k < 5; ++k) {
    std::vector<double> r(n, 0.0);
    r[3 * k] = r[3 * k + 1] = r[3 * k + 2] = 1;
    rows.push_back(r);
    sense += 'G';
    rhs.push_back(demand[k]);
    rng.push_back(0);
  }
  QpCase c = make_case("hs118", 1, obj, rows, sense, rhs, rng, lb, ub, q);
  c.has_optimum = true;
  c.xstar = {8, 49, 3, 1, 56, 0, 1, 63, 6, 3, 70, 12, 5, 77, 18};
  c.zstar = 664.82045;
  return c;
}

// GENHS28: min Σ_{i<n} (x_i + x_{i+1})², x_i + 2x_{i+1} + 3x_{i+2} = 1 for
// i ≤ n − 2, free columns (n = 10).
inline QpCase genhs28() {
  const int n = 10;
  std::vector<std::vector<double>> q(n, std::vector<double>(n, 0.0)), rows;
  for (int i = 0; i + 1 < n; ++i) {
    q[i][i] += 2, q[i + 1][i + 1] += 2, q[i][i + 1] += 2, q[i + 1][i] += 2;
  }
  for (int i = 0; i + 2 < n; ++i) {
    std::vector<double> r(n, 0.0);
    r[i] = 1, r[i + 1] = 2, r[i + 2] = 3;
    rows.push_back(r);
  }
  return make_case("genhs28", 1, std::vector<double>(n, 0.0), rows, std::string(n - 2, 'E'),
                   std::vector<double>(n - 2, 1.0), {}, std::vector<double>(n, -kInf), std::vector<double>(n, kInf),
                   q);
}

// The optimum of a problem with only equality rows and free columns: the
// test's own solve of [Q Aᵀ; A 0]·(x, −π) = (−c, b) by Gaussian elimination
// with partial pivoting.
inline double equality_optimum(const QpCase &c, std::vector<double> *xout) {
  const int n = c.n, m = c.m, dim = n + m;
  std::vector<std::vector<double>> k(dim, std::vector<double>(dim + 1, 0.0));
  for (int j = 0; j < n; ++j) {
    for (const auto &e : c.q[j]) k[e.first][j] += e.second;
    for (const auto &e : c.a[j]) {
      k[n + e.first][j] = e.second;
      k[j][n + e.first] = e.second;
    }
    k[j][dim] = -c.obj[j];
  }
  for (int i = 0; i < m; ++i) k[n + i][dim] = c.rhs[i];
  for (int p = 0; p < dim; ++p) {
    int best = p;
    for (int r = p + 1; r < dim; ++r)
      if (std::fabs(k[r][p]) > std::fabs(k[best][p])) best = r;
    std::swap(k[p], k[best]);
    for (int r = p + 1; r < dim; ++r) {
      const double f = k[r][p] / k[p][p];
      for (int col = p; col <= dim; ++col) k[r][col] -= f * k[p][col];
    }
  }
  std::vector<double> v(dim);
  for (int p = dim - 1; p >= 0; --p) {
    double s = k[p][dim];
    for (int col = p + 1; col < dim; ++col) s -= k[p][col] * v[col];
    v[p] = s / k[p][p];
  }
  xout->assign(v.begin(), v.begin() + n);
  return c.objective(*xout);
}

inline std::vector<QpCase> textbook_cases() { return {hs21(), hs35(), hs118(), genhs28()}; }

}  // namespace qpbarcases
