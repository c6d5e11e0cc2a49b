// Small mixed-integer problems with a quadratic objective given densely
// (min or max c'x + ½ x'Qx over rows, bounds and types), their checks on the
// model's own data, the optimum found by enumerating the integer points with
// the continuous columns at their bounds (or at listed further values), and
// their loading through the API.
#pragma once

#include <cmath>
#include <string>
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

// The optimum over every point whose integer columns take integer values and
// whose continuous columns sit at a bound (the fixtures are built so that
// the optimum is such a point).
inline double enumerate(const NcModel &m, bool *found) {
  const size_t n = m.c.size();
  std::vector<double> x(n);
  double best = m.sense > 0 ? 1e300 : -1e300;
  *found = false;
  auto rec = [&](auto &&self, size_t j) -> void {
    if (j == n) {
      if (!feasible(m, x, 1e-9)) return;
      const double v = objective(m, x);
      *found = true;
      if (m.sense > 0 ? v < best : v > best) best = v;
      return;
    }
    if (m.ctype[j] == 'C') {
      std::vector<double> values = {m.lb[j], m.ub[j]};
      if (j < m.extra.size()) values.insert(values.end(), m.extra[j].begin(), m.extra[j].end());
      for (double v : values) {
        x[j] = v;
        self(self, j + 1);
      }
    } else {
      for (double v = m.lb[j]; v <= m.ub[j] + 1e-9; v += 1.0) {
        x[j] = v;
        self(self, j + 1);
      }
    }
  };
  rec(rec, 0);
  return best;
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
