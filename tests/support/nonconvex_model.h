// Small mixed-integer problems with a quadratic objective given densely
// (min or max c'x + ½ x'Qx over rows, bounds and types), their checks on the
// model's own data, the optimum found by enumerating the integer points with
// the continuous columns at their bounds (or at listed further values), and
// their loading through the API.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "virnolib.h"

namespace ncfix {

// min (or max) c'x + ½ x'Qx subject to rows, bounds and types; Q given as
// dense symmetric.
struct NcModel {
  const char *name;
  int sense;  // 1 minimise, -1 maximise
  std::vector<double> c, lb, ub;
  std::string ctype;
  std::vector<std::vector<double>> Q;
  std::vector<std::vector<double>> A;  // rows
  std::string rsense;
  std::vector<double> rhs;
  // Further values a continuous column may take at the optimum (where the
  // convex part of the objective has its minimiser for the integer points).
  std::vector<std::vector<double>> extra = {};
  // Where the enumeration of an integer column without a finite upper bound
  // stops (a bound the rows imply).
  std::vector<double> enum_ub = {};
};

inline double objective(const NcModel &m, const std::vector<double> &x) {
  const size_t n = x.size();
  double v = 0;
  for (size_t j = 0; j < n; ++j) v += m.c[j] * x[j];
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) v += 0.5 * m.Q[i][j] * x[i] * x[j];
  return v;
}

inline bool feasible(const NcModel &m, const std::vector<double> &x, double tol) {
  for (size_t j = 0; j < x.size(); ++j) {
    if (x[j] < m.lb[j] - tol || x[j] > m.ub[j] + tol) return false;
    if (m.ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > tol) return false;
  }
  for (size_t i = 0; i < m.A.size(); ++i) {
    double a = 0;
    for (size_t j = 0; j < x.size(); ++j) a += m.A[i][j] * x[j];
    if (m.rsense[i] == 'L' && a > m.rhs[i] + tol) return false;
    if (m.rsense[i] == 'G' && a < m.rhs[i] - tol) return false;
    if (m.rsense[i] == 'E' && std::fabs(a - m.rhs[i]) > tol) return false;
  }
  return true;
}

// Calls f(x) at every point that meets the rows and bounds, whose integer
// columns take each integer value of their box and whose continuous column j
// takes each value of values(j).
template <class Values, class F>
void for_each_point(const NcModel &m, Values values, F f) {
  const size_t n = m.c.size();
  std::vector<double> x(n);
  auto rec = [&](auto &&self, size_t j) -> void {
    if (j == n) {
      if (feasible(m, x, 1e-9)) f(x);
      return;
    }
    if (m.ctype[j] == 'C') {
      for (double v : values(j)) {
        x[j] = v;
        self(self, j + 1);
      }
    } else {
      const double top = j < m.enum_ub.size() ? std::min(m.ub[j], m.enum_ub[j]) : m.ub[j];
      for (double v = m.lb[j]; v <= top + 1e-9; v += 1.0) {
        x[j] = v;
        self(self, j + 1);
      }
    }
  };
  rec(rec, 0);
}

// The optimum over every point whose integer columns take integer values and
// whose continuous columns sit at a bound or at one of their further values
// (the fixtures are built so that the optimum is such a point).  optima (may
// be null): every enumerated point at the optimum.
inline double enumerate(const NcModel &m, bool *found, std::vector<std::vector<double>> *optima = nullptr) {
  double best = m.sense > 0 ? 1e300 : -1e300;
  std::vector<std::pair<double, std::vector<double>>> seen;
  *found = false;
  auto values = [&](size_t j) {
    std::vector<double> v = {m.lb[j], m.ub[j]};
    if (j < m.extra.size()) v.insert(v.end(), m.extra[j].begin(), m.extra[j].end());
    return v;
  };
  for_each_point(m, values, [&](const std::vector<double> &x) {
    const double v = objective(m, x);
    if (optima) seen.emplace_back(v, x);
    *found = true;
    if (m.sense > 0 ? v < best : v > best) best = v;
  });
  if (optima) {
    optima->clear();
    for (const auto &p : seen)
      if (std::fabs(p.first - best) <= 1e-9 * (1 + std::fabs(best))) optima->push_back(p.second);
  }
  return best;
}

// A quadratic knapsack of six binaries with profits on pairs, maximised.
inline NcModel quadratic_knapsack() {
  NcModel m{"QuadraticKnapsack", -1, {2, 1, 3, 1, 2, 1}, std::vector<double>(6, 0), std::vector<double>(6, 1),
            "BBBBBB", std::vector<std::vector<double>>(6, std::vector<double>(6, 0)), {{4, 3, 5, 2, 4, 3}}, "L", {10}};
  auto pair = [&](int a, int b, double p) { m.Q[a][b] = m.Q[b][a] = p; };
  pair(0, 1, 4);
  pair(1, 2, -3);
  pair(2, 3, 5);
  pair(0, 4, 2);
  pair(4, 5, 6);
  pair(3, 5, -2);
  return m;
}

// The column form of a dense matrix with rows rows and n columns (one dummy
// entry when it has none, for the loaders' arrays).
struct ColumnForm {
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  ColumnForm(const std::vector<std::vector<double>> &dense, int rows, int n) : beg(n), cnt(n) {
    for (int j = 0; j < n; ++j) {
      beg[j] = static_cast<int>(ind.size());
      for (int i = 0; i < rows; ++i)
        if (dense[i][j] != 0) {
          ind.push_back(i);
          val.push_back(dense[i][j]);
        }
      cnt[j] = static_cast<int>(ind.size()) - beg[j];
    }
    if (ind.empty()) {
      ind.push_back(0);
      val.push_back(0);
    }
  }
};

inline int load(VRNENVptr env, VRNLPptr lp, const NcModel &m) {
  const int n = static_cast<int>(m.c.size()), r = static_cast<int>(m.A.size());
  ColumnForm a(m.A, r, n), q(m.Q, n, n);
  std::vector<double> rhs = m.rhs;
  std::string rs = m.rsense;
  int st = VRNcopylp(env, lp, n, r, m.sense, m.c.data(), r ? rhs.data() : nullptr, r ? rs.data() : nullptr,
                     a.beg.data(), a.cnt.data(), a.ind.data(), a.val.data(), m.lb.data(), m.ub.data(), nullptr);
  if (!st) st = VRNcopyctype(env, lp, m.ctype.data());
  if (!st) st = VRNcopyquad(env, lp, q.beg.data(), q.cnt.data(), q.ind.data(), q.val.data());
  return st;
}

}  // namespace ncfix
