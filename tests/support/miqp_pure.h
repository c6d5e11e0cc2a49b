// Pure-integer convex MIQPs whose optimum is known by enumeration, for the
// unit tests and the sweep of bench_miqp_enum (no test framework here).
//
// A case is  optimise c'x + ½ x'Qx  over integer columns with small boxes
// (three to five values each), with
//   - Q = BᵀB + D: B a few random rows, D a nonnegative diagonal that may be
//     zero in places, so Q is positive semi-definite and sometimes singular;
//   - random rows over a few columns each (L, G, some E and ranged rows),
//     some of them cutting the whole box off, so that some cases are
//     infeasible;
//   - or the integer least-squares form  ½‖Bx − t‖² + ½‖x‖²  (Q = BᵀB + I)
//     with two rows placed to cut the unconstrained minimiser off.
// With integral data (the default) every objective value is a multiple of ½
// and every row activity an integer, so the enumeration's numbers are exact;
// real data have a real Q and real rows, the linear costs integral still.
//
// The enumeration visits every point of the box, keeps those inside every
// row, and takes the best objective; the check judges a finished VRNmipopt
// against it on the case as given (rows, bounds, integrality, the objective
// of x computed here, the gap, a bound never past the optimum).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../qp/qp_fixtures.h"
#include "miqp_generate.h"
#include "virnolib.h"

namespace miqpfix {

struct PureOptions {
  std::string name = "pure";
  uint64_t seed = 1;
  int columns = -1;          // 2..6 drawn from the seed when −1
  bool integral = true;      // integral data (exact objective values)
  bool least_squares = false;  // the integer least-squares form
  int objsen = 1;            // the case is a minimisation times objsen
};

// Draws a pure-integer case.  The family of the sweep is generate_pure(seed)
// with the other options left alone; least_squares gives the second form.
inline MiqpCase generate_pure(const PureOptions &o) {
  qpfix::Rng r(o.seed * 2654435761ull + 17);
  MiqpCase mc;
  QpCase &c = mc.qp;
  c.name = o.name + "-" + std::to_string(o.seed);
  c.objsen = o.objsen;
  c.has_optimum = false;
  const int n = o.columns > 0 ? o.columns : 2 + r.below(5);
  c.n = n;
  mc.ctype.assign(n, 'I');
  c.lb.assign(n, 0);
  c.ub.assign(n, 0);
  for (int j = 0; j < n; ++j) {
    if (o.least_squares) {
      c.lb[j] = -2;
      c.ub[j] = 2;
    } else {
      c.lb[j] = static_cast<double>(r.below(5) - 3);
      c.ub[j] = c.lb[j] + 2 + r.below(3);
    }
  }
  auto draw = [&](double lo, double hi) {
    return o.integral ? std::round(r.range(lo, hi)) : r.range(lo, hi);
  };
  // B: k rows over the n columns.
  const int k = o.least_squares ? n : 1 + r.below(n);
  std::vector<std::vector<double>> b(k, std::vector<double>(n, 0.0));
  for (auto &row : b)
    for (double &v : row)
      if (o.least_squares || r.chance(0.6)) v = draw(-2.4, 2.4);
  std::vector<double> d(n, 1.0);
  if (!o.least_squares) {
    const bool singular = r.chance(0.35);
    for (double &v : d) v = singular && r.chance(0.7) ? 0.0 : draw(0.6, 2.4);
  }
  std::vector<std::vector<double>> q(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      for (int t = 0; t < k; ++t) q[i][j] += b[t][i] * b[t][j];
      if (i == j) q[i][j] += d[i];
    }
  c.obj.assign(n, 0.0);
  if (o.least_squares) {
    // ½‖Bx − t‖² + ½‖x‖² = ½ x'Qx − (Bᵀt)'x + const: the minimiser of the
    // relaxation sits near a point x0 of the box.
    std::vector<double> x0(n);
    for (double &v : x0) v = draw(-1.6, 1.6);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) c.obj[j] -= q[j][i] * x0[i];
  } else {
    for (double &v : c.obj) v = draw(-8.4, 8.4);
  }
  // The linear costs are integral in both kinds of data (real data have a
  // real Q): their divisor alone says nothing about the objective's values.
  for (double &v : c.obj) v = std::round(v);
  c.q.assign(n, {});
  for (int j = 0; j < n; ++j) {
    c.obj[j] *= o.objsen;
    for (int i = 0; i < n; ++i)
      if (q[i][j] != 0) c.q[j].emplace_back(i, o.objsen * q[i][j]);
  }
  // Rows.  The least-squares form: a₁ᵀx ≤ b₁ and a₂ᵀx ≥ b₂ through points
  // between the relaxation's minimiser and the box's edge, so that both
  // rows cut the minimiser off.
  std::vector<std::vector<double>> rows;
  std::vector<double> bound_lo, bound_hi;  // lo <= a x <= hi (±kInf when absent)
  if (o.least_squares) {
    // The unconstrained minimiser: Q x = −c (Q positive definite); solved
    // densely by Cholesky.
    std::vector<std::vector<double>> l = q;
    std::vector<double> xm(n);
    for (int j = 0; j < n; ++j) xm[j] = -c.obj[j] * o.objsen;
    for (int j = 0; j < n; ++j) {
      for (int t = 0; t < j; ++t) l[j][j] -= l[j][t] * l[j][t];
      l[j][j] = std::sqrt(l[j][j]);
      for (int i = j + 1; i < n; ++i) {
        for (int t = 0; t < j; ++t) l[i][j] -= l[i][t] * l[j][t];
        l[i][j] /= l[j][j];
      }
    }
    for (int i = 0; i < n; ++i) {
      for (int t = 0; t < i; ++t) xm[i] -= l[i][t] * xm[t];
      xm[i] /= l[i][i];
    }
    for (int i = n - 1; i >= 0; --i) {
      for (int t = i + 1; t < n; ++t) xm[i] -= l[t][i] * xm[t];
      xm[i] /= l[i][i];
    }
    for (int s = 0; s < 2; ++s) {
      std::vector<double> a(n);
      double act = 0;
      for (int j = 0; j < n; ++j) {
        a[j] = draw(-3.4, 3.4);
        act += a[j] * xm[j];
      }
      double lo = 0, hi = 0;
      for (int j = 0; j < n; ++j) {
        lo += std::min(a[j] * c.lb[j], a[j] * c.ub[j]);
        hi += std::max(a[j] * c.lb[j], a[j] * c.ub[j]);
      }
      // a₁ᵀx ≤ b₁ with b₁ below a₁ᵀx_m; a₂ᵀx ≥ b₂ with b₂ above a₂ᵀx_m.
      const double f = r.range(0.15, 0.6);
      double rhs = s == 0 ? act - f * (act - lo) : act + f * (hi - act);
      if (o.integral) rhs = s == 0 ? std::floor(rhs) : std::ceil(rhs);
      rows.push_back(a);
      bound_lo.push_back(s == 0 ? -kInf : rhs);
      bound_hi.push_back(s == 0 ? rhs : kInf);
    }
  } else {
    const int m = 2 + r.below(n + 2);
    for (int t = 0; t < m; ++t) {
      std::vector<double> a(n, 0.0);
      const int cnt = std::min(n, 1 + r.below(4));
      for (int e = 0; e < cnt; ++e) {
        double v = 0;
        while (v == 0) v = draw(-4.4, 4.4);
        a[r.below(n)] = v;
      }
      double lo = 0, hi = 0;
      for (int j = 0; j < n; ++j) {
        lo += std::min(a[j] * c.lb[j], a[j] * c.ub[j]);
        hi += std::max(a[j] * c.lb[j], a[j] * c.ub[j]);
      }
      // Equality and ranged rows pass through a random point of the box, so
      // that they do not empty it on their own.
      double through = 0;
      for (int j = 0; j < n; ++j) through += a[j] * (c.lb[j] + r.below(static_cast<int>(c.ub[j] - c.lb[j]) + 1));
      const double u = r.uniform();
      auto at = [&](double f) {
        const double v = lo + f * (hi - lo);
        return o.integral ? std::round(v) : v;
      };
      double rlo = -kInf, rhi = kInf;
      if (u < 0.4) {
        rhi = at(r.range(0.2, 0.95));
      } else if (u < 0.8) {
        rlo = at(r.range(0.05, 0.8));
      } else if (u < 0.9 && o.integral) {
        rlo = rhi = through;
      } else {
        // Real data get no equality (a point of the box would meet it only
        // up to rounding): a ranged row around the point instead.
        const double w = o.integral ? std::round(r.range(0, 3)) : r.range(0.3, 3);
        rlo = through - (o.integral ? std::round(r.range(0, w)) : r.range(0, w));
        rhi = rlo + w;
      }
      // Now and then a row that no point of the box meets.
      if (r.chance(0.04)) {
        rlo = hi + 1;
        rhi = kInf;
      }
      rows.push_back(a);
      bound_lo.push_back(rlo);
      bound_hi.push_back(rhi);
    }
  }
  const int m = static_cast<int>(rows.size());
  c.m = m;
  c.rhs.assign(m, 0.0);
  c.rng.assign(m, 0.0);
  c.sense.assign(m, 'L');
  c.a.assign(n, {});
  for (int i = 0; i < m; ++i) {
    const double lo = bound_lo[i], hi = bound_hi[i];
    if (lo <= -kInf) {
      c.sense[i] = 'L';
      c.rhs[i] = hi;
    } else if (hi >= kInf) {
      c.sense[i] = 'G';
      c.rhs[i] = lo;
    } else if (lo == hi) {
      c.sense[i] = 'E';
      c.rhs[i] = lo;
    } else {
      c.sense[i] = 'R';
      c.rhs[i] = lo;
      c.rng[i] = hi - lo;
    }
    for (int j = 0; j < n; ++j)
      if (rows[i][j] != 0) c.a[j].emplace_back(i, rows[i][j]);
  }
  for (int i = 0; i < m; ++i) mc.pure_rows.push_back(i);
  return mc;
}

// Whether x meets every row of the case within tol (scaled by the rhs).
inline bool meets_rows(const QpCase &c, const std::vector<double> &x, double tol) {
  const std::vector<double> act = c.activity(x);
  for (int i = 0; i < c.m; ++i) {
    const double s = tol * (1 + std::fabs(c.rhs[i]));
    const double lo = c.sense[i] == 'L' ? -kInf : c.rhs[i];
    const double hi = c.sense[i] == 'G' ? kInf : c.sense[i] == 'R' ? c.rhs[i] + c.rng[i] : c.rhs[i];
    if (act[i] < lo - s || act[i] > hi + s) return false;
  }
  return true;
}

// The optimum over every point of the box (exact rows: no tolerance).
struct PureOptimum {
  bool found = false;
  double z = 0;  // the optimum in the case's sense
  std::vector<double> x;
  long long feasible = 0;  // points inside every row
};

inline PureOptimum enumerate_pure(const MiqpCase &mc) {
  const QpCase &c = mc.qp;
  PureOptimum e;
  std::vector<double> x(c.lb);
  while (true) {
    if (meets_rows(c, x, 0.0)) {
      ++e.feasible;
      const double z = c.objective(x);
      if (!e.found || c.objsen * z < c.objsen * e.z) {
        e.found = true;
        e.z = z;
        e.x = x;
      }
    }
    int j = 0;
    for (; j < c.n; ++j) {
      if (x[j] < c.ub[j]) {
        x[j] += 1;
        break;
      }
      x[j] = c.lb[j];
    }
    if (j == c.n) break;
  }
  return e;
}

// A finished VRNmipopt of a case.
struct PureRun {
  int call = 0, status = 0;
  double objval = 0, bound = 0;
  bool have_x = false;
  std::vector<double> x;
  long long nodes = 0;
};

struct PureSettings {
  int preind = 1;
  int threads = 1;
  int heurfreq = 0;  // VRN_PARAM_HEURFREQ (0: the default)
  double epgap = 1e-6;
};

inline PureRun run_pure(const MiqpCase &mc, const PureSettings &s) {
  PureRun r;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (!env) {
    r.call = st ? st : -1;
    return r;
  }
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, s.threads);
  VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
  VRNsetintparam(env, VRN_PARAM_PREIND, s.preind);
  if (s.heurfreq) VRNsetintparam(env, VRN_PARAM_HEURFREQ, s.heurfreq);
  VRNsetdblparam(env, VRN_PARAM_EPGAP, s.epgap);
  VRNsetdblparam(env, VRN_PARAM_EPAGAP, 1e-9);
  VRNLPptr lp = VRNcreateprob(env, &st, mc.qp.name.c_str());
  r.call = lp ? load(env, lp, mc) : -1;
  if (!r.call) r.call = VRNmipopt(env, lp);
  if (!r.call) {
    r.status = VRNgetstat(env, lp);
    VRNgetobjval(env, lp, &r.objval);
    VRNgetbestobjval(env, lp, &r.bound);
    r.x.assign(mc.qp.n, 0.0);
    r.have_x = VRNgetx(env, lp, r.x.data(), 0, mc.qp.n - 1) == 0;
    r.nodes = VRNgetnodecnt(env, lp);
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

// The outcome of a run against the enumeration.
enum class PureVerdict { Optimal, Infeasible, Wrong };

// Judges a run: empty when it is right, else what is wrong.  Optimal needs
// 101 (or 102 within the gap), an incumbent integral, inside its bounds and
// rows, its objective the reported one and within the gap of the optimum,
// and a bound not past the optimum; no feasible point needs 103.
inline std::string judge_pure(const MiqpCase &mc, const PureOptimum &e, const PureRun &r, double epgap,
                              PureVerdict *verdict = nullptr) {
  const QpCase &c = mc.qp;
  if (verdict) *verdict = PureVerdict::Wrong;
  if (r.call) return "VRNmipopt returned " + std::to_string(r.call);
  if (!e.found) {
    if (r.status != 103) return "status " + std::to_string(r.status) + " on an infeasible case (103 expected)";
    if (verdict) *verdict = PureVerdict::Infeasible;
    return {};
  }
  if (r.status != 101 && r.status != 102)
    return "status " + std::to_string(r.status) + " on a case with optimum " + std::to_string(e.z);
  if (!r.have_x) return "no incumbent";
  const double tol = 1e-6;
  for (int j = 0; j < c.n; ++j) {
    std::string col = "x";
    col += std::to_string(j);
    if (std::fabs(r.x[j] - std::round(r.x[j])) > tol) return col + " not integral";
    if (r.x[j] < c.lb[j] - tol || r.x[j] > c.ub[j] + tol) return col + " outside its bounds";
  }
  if (!meets_rows(c, r.x, tol)) return "the incumbent violates a row";
  const double zx = c.objective(r.x);
  const double scale = 1 + std::fabs(e.z);
  if (std::fabs(zx - r.objval) > tol * (1 + std::fabs(zx)))
    return "objective " + std::to_string(r.objval) + " but the incumbent's is " + std::to_string(zx);
  // Within the gap: the relative gap of the run (on the larger of the two
  // magnitudes, as the search measures it) or an absolute 1e-6.
  const double allowed = std::max(1e-6 * scale, epgap * (std::max(std::fabs(zx), std::fabs(e.z)) + 1e-10));
  if (c.objsen * (zx - e.z) > allowed)
    return "objective " + std::to_string(zx) + " off the optimum " + std::to_string(e.z);
  if (c.objsen * (r.bound - e.z) > 1e-6 * scale)
    return "bound " + std::to_string(r.bound) + " past the optimum " + std::to_string(e.z);
  if (verdict) *verdict = PureVerdict::Optimal;
  return {};
}

}  // namespace miqpfix
