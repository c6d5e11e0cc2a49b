// Convex mixed-integer QPs for the tests and the benchmark (no test
// framework here; the checks are in miqp_fixture.h).
//
// A generated MIQP is  optimise c'x + ½ x'Qx  over binary, general-integer
// (small ranges) and continuous columns, with
//   - pure integer rows (a few integer columns each, L or G), which decide on
//     their own whether an integer point is feasible;
//   - mixed rows (integer and bounded continuous columns, L, G or E), each
//     with a free continuous column of its own, so that every integer point
//     that passes the pure rows has a feasible continuous completion;
//   - Q = L Lᵀ with a nonzero diagonal in L (positive definite, so every
//     fixed QP has one optimum), times the objective sense.
#pragma once

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../qp/qp_fixtures.h"
#include "virnolib.h"

namespace miqpfix {

using qpfix::kInf;
using qpfix::QpCase;

struct MiqpCase {
  QpCase qp;          // data (has_optimum false: the optimum is the enumeration's)
  std::string ctype;  // [n] 'B', 'I' or 'C'
  std::vector<int> pure_rows;  // rows over integer columns only
};

struct MiqpOptions {
  std::string name = "miqp";
  uint64_t seed = 1;
  int binaries = 4;
  int integers = 2;      // general integers in [lo, lo + 3]
  int continuous = 4;    // bounded continuous columns (the free ones of the mixed rows come on top)
  int pure_rows = 2;
  int mixed_rows = 3;
  int objsen = 1;
  bool separable = false;  // Q diagonal (its diagonal drawn as for L L', no coupling)
  bool q_on_integers = true;  // false: Q over the continuous columns only (the integer columns linear)
};

inline MiqpCase generate(const MiqpOptions &o) {
  qpfix::Rng r(o.seed);
  MiqpCase mc;
  QpCase &c = mc.qp;
  c.name = o.name;
  c.objsen = o.objsen;
  c.has_optimum = false;
  const int ni = o.binaries + o.integers;
  const int n = ni + o.continuous + o.mixed_rows;
  const int m = o.pure_rows + o.mixed_rows;
  c.n = n;
  c.m = m;
  c.lb.assign(n, 0);
  c.ub.assign(n, 0);
  mc.ctype.assign(n, 'C');
  for (int j = 0; j < n; ++j) {
    if (j < o.binaries) {
      mc.ctype[j] = 'B';
      c.ub[j] = 1;
    } else if (j < ni) {
      mc.ctype[j] = 'I';
      c.lb[j] = static_cast<double>(r.below(3) - 1);
      c.ub[j] = c.lb[j] + 3;
    } else if (j < ni + o.continuous) {
      c.lb[j] = r.range(-3, 0);
      c.ub[j] = c.lb[j] + r.range(1, 5);
    } else {
      c.lb[j] = -kInf;
      c.ub[j] = kInf;
    }
  }
  c.a.assign(n, {});
  c.rhs.assign(m, 0);
  c.rng.assign(m, 0);
  c.sense.assign(m, 'L');
  std::vector<std::vector<std::pair<int, double>>> rows(m);
  // Pure rows: a knapsack over two to four integer columns whose right-hand
  // side cuts some of the box off.
  for (int i = 0; i < o.pure_rows; ++i) {
    mc.pure_rows.push_back(i);
    const int k = std::min(ni, 2 + r.below(3));
    std::vector<int> cols;
    while (static_cast<int>(cols.size()) < k) {
      const int j = r.below(ni);
      if (std::find(cols.begin(), cols.end(), j) == cols.end()) cols.push_back(j);
    }
    double lo = 0, hi = 0;
    for (int j : cols) {
      const double a = static_cast<double>(1 + r.below(4)) * (r.chance(0.3) ? -1 : 1);
      rows[i].emplace_back(j, a);
      lo += std::min(a * c.lb[j], a * c.ub[j]);
      hi += std::max(a * c.lb[j], a * c.ub[j]);
    }
    const bool less = r.chance(0.6);
    c.sense[i] = less ? 'L' : 'G';
    c.rhs[i] = std::floor(lo + (hi - lo) * (less ? r.range(0.5, 0.8) : r.range(0.2, 0.5))) + 0.5;
  }
  // Mixed rows: integer and bounded continuous columns, and a free column of
  // the row's own.
  for (int t = 0; t < o.mixed_rows; ++t) {
    const int i = o.pure_rows + t;
    for (int k = 0; k < 2; ++k) rows[i].emplace_back(r.below(ni), r.signed_value(0.5, 3));
    if (o.continuous > 0) rows[i].emplace_back(ni + r.below(o.continuous), r.signed_value(0.5, 3));
    rows[i].emplace_back(ni + o.continuous + t, r.chance(0.5) ? 1.0 : -1.0);
    const double u = r.uniform();
    c.sense[i] = u < 0.4 ? 'L' : (u < 0.8 ? 'G' : 'E');
    c.rhs[i] = r.range(-4, 4);
  }
  std::vector<std::map<int, double>> acol(n);
  for (int i = 0; i < m; ++i)
    for (const auto &e : rows[i]) acol[e.first][i] += e.second;
  for (int j = 0; j < n; ++j)
    for (const auto &e : acol[j])
      if (e.second != 0) c.a[j].emplace_back(e.first, e.second);
  // Q = L Lᵀ, L lower triangular with its diagonal in [0.5, 1.5].
  std::vector<std::map<int, double>> l(n), q(n);
  for (int k = 0; k < n; ++k) {
    l[k][k] = r.range(0.5, 1.5);
    if (o.separable) continue;
    for (int t = 0; t < 2 && k + 1 < n; ++t) l[k][k + 1 + r.below(std::min(n - k - 1, 5))] = r.signed_value(0.2, 1.0);
  }
  // L with the integer columns' rows and columns cleared: Q over the
  // continuous columns only, still L Lᵀ.
  if (!o.q_on_integers) {
    for (int k = 0; k < n; ++k) {
      if (k < ni) {
        l[k].clear();
        continue;
      }
      for (auto it = l[k].begin(); it != l[k].end();) it = it->first < ni ? l[k].erase(it) : std::next(it);
    }
  }
  for (int k = 0; k < n; ++k)
    for (const auto &ei : l[k])
      for (const auto &ej : l[k]) q[ej.first][ei.first] += ei.second * ej.second;
  c.q.assign(n, {});
  for (int j = 0; j < n; ++j)
    for (const auto &e : q[j])
      if (e.second != 0) c.q[j].emplace_back(e.first, o.objsen * e.second);
  c.obj.assign(n, 0);
  for (int j = 0; j < n; ++j) c.obj[j] = o.objsen * r.range(-6, 6);
  return mc;
}

// Loads the case as a MIQP (the column types after the data).
inline int load(VRNENVptr env, VRNLPptr lp, const MiqpCase &mc) {
  int st = qpfix::load(env, lp, mc.qp);
  if (!st) st = VRNcopyctype(env, lp, mc.ctype.c_str());
  return st;
}

}  // namespace miqpfix
