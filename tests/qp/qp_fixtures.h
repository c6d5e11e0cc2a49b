// Convex QPs with an optimum known by construction, and a KKT checker that
// reads a solution through the public API.
//
// A generated QP is  optimise c'x + ½ x'Qx  subject to rows of sense L, G, E
// or R and bounds l <= x <= u.  The generator picks, in minimisation terms:
//   - x* column by column: at its lower bound, at its upper bound, strictly
//     between, free (infinite bounds) or fixed (l = u);
//   - a sparse A and, row by row, an active row (its right-hand side is a x*,
//     its multiplier signed by the sense or zero for a degenerate pick), an
//     inactive row (a margin, multiplier 0), an equality (multiplier of
//     either sign) or a ranged row active at one end or inactive;
//   - a positive semi-definite P: diagonal (some zeros), L Lᵀ with a sparse
//     lower triangular L, low rank V Vᵀ, singular (L Lᵀ with columns of L
//     cleared), or the cyclic sum of squares ½ x'Px = Σᵢ (i/2) (x_i +
//     x_{(2i−1) mod n + 1} + x_{(3i−1) mod n + 1})² (indices from 1),
//     singular for many n;
//   - on request a cancelling part: λ BᵀB for a few dense rows B and an
//     objective constant chosen so that the optimum is (near) 0, whose terms
//     reach λ |B x*|² and cancel;
//   - reduced costs d* signed by the column's role (>= 0 at the lower bound,
//     <= 0 at the upper, 0 strictly between and free, any sign fixed);
// and then c = Aᵀπ* + d* − P x*, so that (x*, π*, d*) satisfies the KKT
// conditions of the convex problem and x* is optimal.  A maximisation gets
// Q = −P and c negated: its multipliers are −π*, −d*, its optimum the same x*.
//
// `with_units` restates a case in other units for its columns and rows:
// `spread` with a fixed pattern over six orders of magnitude, `ill_scaled`
// with random powers of ten over a chosen range.
//
// The checker works on the case's own data: rows and bounds within a
// feasibility tolerance; stationarity c + Qx − Aᵀπ − d = 0 within an
// optimality tolerance relative to the terms' size; signs of π and d by the
// objective sense and the row senses; complementarity of π with the row
// activity and of d with the bounds; the slacks b − a x of the non-ranged
// rows; the objective value.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "virnolib.h"

namespace qpfix {

constexpr double kInf = 1e20;

// A deterministic generator (splitmix64), the same on every platform.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
  double range(double a, double b) { return a + (b - a) * uniform(); }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool chance(double p) { return uniform() < p; }
  // A value of moderate size and random sign, never tiny.
  double signed_value(double lo, double hi) { return (chance(0.5) ? -1 : 1) * range(lo, hi); }
};

// One sparse column: (row, value) pairs, rows ascending, no duplicates.
using SparseCol = std::vector<std::pair<int, double>>;

enum class QKind { Diagonal, LLt, LowRank, Singular, Cyclic, Zero };
enum class ColRole { Lower, Upper, Between, Free, Fixed };
enum class RowRole { Active, Inactive, Equality, RangeLow, RangeHigh, RangeInside };

// A QP with its optimum.
struct QpCase {
  std::string name;
  int n = 0, m = 0;
  int objsen = 1;                  // 1 minimise, −1 maximise
  double offset = 0;               // objective constant
  std::vector<double> obj, lb, ub;  // [n]
  std::vector<double> rhs, rng;    // [m]; rng used by ranged rows: rhs <= a x <= rhs + rng
  std::string sense;               // [m] 'L', 'G', 'E', 'R'
  std::vector<SparseCol> a;        // [n] columns of A
  std::vector<SparseCol> q;        // [n] columns of Q, symmetric, both triangles
  // The optimum by construction (has_optimum false for unbounded or
  // infeasible cases, whose expected status is given instead).
  bool has_optimum = true;
  int expected_status = VRN_STAT_OPTIMAL;
  std::vector<double> xstar, pistar, djstar;
  double zstar = 0;

  int64_t q_nonzeros() const {
    int64_t t = 0;
    for (const auto &c : q) t += static_cast<int64_t>(c.size());
    return t;
  }
  // (Q v)_j for every column.
  std::vector<double> q_times(const std::vector<double> &v) const {
    std::vector<double> r(n, 0.0);
    for (int j = 0; j < n; ++j)
      for (const auto &e : q[j]) r[e.first] += e.second * v[j];
    return r;
  }
  std::vector<double> activity(const std::vector<double> &x) const {
    std::vector<double> r(m, 0.0);
    for (int j = 0; j < n; ++j)
      for (const auto &e : a[j]) r[e.first] += e.second * x[j];
    return r;
  }
  // c'x + ½ x'Qx + the objective constant.
  double objective(const std::vector<double> &x) const {
    const std::vector<double> qx = q_times(x);
    double z = offset;
    for (int j = 0; j < n; ++j) z += obj[j] * x[j] + 0.5 * x[j] * qx[j];
    return z;
  }
  // The same problem without its quadratic objective (the LP of the bench).
  QpCase without_q() const {
    QpCase c = *this;
    for (auto &col : c.q) col.clear();
    c.has_optimum = false;
    c.name += "-lp";
    return c;
  }
};

// What the generator makes.
struct GenOptions {
  std::string name = "qp";
  int n = 8, m = 5;
  uint64_t seed = 1;
  QKind q = QKind::LLt;
  int rank = 2;                 // rank of a low-rank Q
  int q_columns = -1;           // columns that carry Q (the first ones); −1 all
  int l_per_col = 2;            // off-diagonal entries per column of L (LLt, Singular)
  int a_per_col = 3;            // entries per column of A (at most m)
  int objsen = 1;
  // Column roles (the rest is strictly between its bounds).
  double p_lower = 0.3, p_upper = 0.2, p_free = 0.1, p_fixed = 0.05;
  // Row roles (the rest is an active inequality).
  double p_equality = 0.2, p_inactive = 0.2, p_ranged = 0.15;
  // Chance that an active bound or row gets a zero multiplier (degenerate).
  double p_degenerate = 0.1;
  // The cancelling part: weight λ of BᵀB (0 none) over the Q columns, with
  // cancel_rows dense rows of B; the objective constant then makes the
  // optimum zero.
  double cancel_weight = 0;
  int cancel_rows = 3;
};

inline void add_to(std::map<int, double> &col, int i, double v) { col[i] += v; }

// The generated QP with its optimum.
inline QpCase generate(const GenOptions &o) {
  Rng r(o.seed);
  QpCase c;
  c.name = o.name;
  c.n = o.n;
  c.m = o.m;
  c.objsen = o.objsen;
  const int n = o.n, m = o.m;
  c.lb.assign(n, 0);
  c.ub.assign(n, 0);
  c.xstar.assign(n, 0);
  c.djstar.assign(n, 0);
  c.a.assign(n, {});
  c.q.assign(n, {});
  // Columns: roles, bounds, x*, d*.
  for (int j = 0; j < n; ++j) {
    const double u = r.uniform();
    ColRole role = ColRole::Between;
    if (u < o.p_lower) role = ColRole::Lower;
    else if (u < o.p_lower + o.p_upper) role = ColRole::Upper;
    else if (u < o.p_lower + o.p_upper + o.p_free) role = ColRole::Free;
    else if (u < o.p_lower + o.p_upper + o.p_free + o.p_fixed) role = ColRole::Fixed;
    const double lo = r.range(-5, 2), width = r.range(1, 8);
    const bool zero_d = r.chance(o.p_degenerate);
    switch (role) {
      case ColRole::Lower:
        c.lb[j] = lo;
        c.ub[j] = r.chance(0.3) ? kInf : lo + width;
        c.xstar[j] = lo;
        c.djstar[j] = zero_d ? 0 : r.range(0.5, 3);
        break;
      case ColRole::Upper:
        c.ub[j] = lo + width;
        c.lb[j] = r.chance(0.3) ? -kInf : lo;
        c.xstar[j] = lo + width;
        c.djstar[j] = zero_d ? 0 : -r.range(0.5, 3);
        break;
      case ColRole::Between:
        c.lb[j] = lo;
        c.ub[j] = lo + width;
        c.xstar[j] = lo + width * r.range(0.2, 0.8);
        break;
      case ColRole::Free:
        c.lb[j] = -kInf;
        c.ub[j] = kInf;
        c.xstar[j] = r.range(-3, 3);
        break;
      case ColRole::Fixed:
        c.lb[j] = c.ub[j] = c.xstar[j] = lo;
        c.djstar[j] = r.signed_value(0.5, 3);
        break;
    }
  }
  // A: a_per_col entries per column, and every row gets at least one.
  std::vector<std::map<int, double>> acol(n);
  if (m > 0) {
    const int k = std::min(o.a_per_col, m);
    for (int j = 0; j < n; ++j)
      for (int t = 0; t < k; ++t) acol[j][r.below(m)] = r.signed_value(0.5, 4);
    for (int i = 0; i < m; ++i) acol[r.below(n)][i] = r.signed_value(0.5, 4);
  }
  for (int j = 0; j < n; ++j) c.a[j].assign(acol[j].begin(), acol[j].end());
  // Rows: sense, right-hand side and π*.
  const std::vector<double> act = c.activity(c.xstar);
  c.rhs.assign(m, 0);
  c.rng.assign(m, 0);
  c.sense.assign(m, 'L');
  c.pistar.assign(m, 0);
  for (int i = 0; i < m; ++i) {
    const double u = r.uniform();
    const bool zero_pi = r.chance(o.p_degenerate);
    const double mult = zero_pi ? 0 : r.range(0.5, 3);
    if (u < o.p_equality) {
      c.sense[i] = 'E';
      c.rhs[i] = act[i];
      c.pistar[i] = zero_pi ? 0 : r.signed_value(0.5, 3);
    } else if (u < o.p_equality + o.p_inactive) {
      const bool less = r.chance(0.5);
      c.sense[i] = less ? 'L' : 'G';
      c.rhs[i] = act[i] + (less ? 1 : -1) * r.range(0.5, 3);
    } else if (u < o.p_equality + o.p_inactive + o.p_ranged) {
      c.sense[i] = 'R';
      const double width = r.range(1, 4);
      const int end = r.below(3);  // 0 active at the low end, 1 at the high end, 2 inside
      if (end == 0) {
        c.rhs[i] = act[i];
        c.pistar[i] = mult;
      } else if (end == 1) {
        c.rhs[i] = act[i] - width;
        c.pistar[i] = -mult;
      } else {
        c.rhs[i] = act[i] - 0.5 * width;
      }
      c.rng[i] = width;
    } else {
      const bool less = r.chance(0.5);
      c.sense[i] = less ? 'L' : 'G';
      c.rhs[i] = act[i];
      c.pistar[i] = less ? -mult : mult;  // minimisation: a row a x <= b has π <= 0
    }
  }
  // P, positive semi-definite, over the first q_columns columns.
  const int nq = o.q_columns < 0 ? n : std::min(o.q_columns, n);
  std::vector<std::map<int, double>> pcol(n);
  switch (o.q) {
    case QKind::Zero:
      break;
    case QKind::Diagonal:
      for (int j = 0; j < nq; ++j)
        if (!r.chance(0.25)) pcol[j][j] = r.range(0.5, 4);
      break;
    case QKind::LLt:
    case QKind::Singular: {
      // L lower triangular: a diagonal and l_per_col entries below it.
      std::vector<std::map<int, double>> l(nq);
      for (int k = 0; k < nq; ++k) {
        if (o.q == QKind::Singular && r.chance(0.4)) continue;  // a cleared column of L
        l[k][k] = r.range(0.5, 2);
        for (int t = 0; t < o.l_per_col && k + 1 < nq; ++t)
          l[k][k + 1 + r.below(std::min(nq - k - 1, 6))] = r.signed_value(0.2, 1.5);
      }
      for (int k = 0; k < nq; ++k)
        for (const auto &ei : l[k])
          for (const auto &ej : l[k]) add_to(pcol[ej.first], ei.first, ei.second * ej.second);
      break;
    }
    case QKind::Cyclic: {
      // ½ x'Px = Σᵢ (i/2) (vᵢ'x)² with vᵢ'x = x_i + x_{(2i−1) mod n + 1} +
      // x_{(3i−1) mod n + 1} (indices from 1), that is P = Σᵢ i vᵢ vᵢᵀ.
      for (int i = 1; i <= nq; ++i) {
        std::map<int, double> v;
        v[i - 1] += 1;
        v[(2 * i - 1) % nq] += 1;
        v[(3 * i - 1) % nq] += 1;
        for (const auto &a : v)
          for (const auto &b : v) add_to(pcol[b.first], a.first, i * a.second * b.second);
      }
      break;
    }
    case QKind::LowRank: {
      for (int t = 0; t < o.rank; ++t) {
        std::vector<double> v(nq);
        for (int j = 0; j < nq; ++j) v[j] = r.chance(0.7) ? r.signed_value(0.3, 1.5) : 0.0;
        for (int i = 0; i < nq; ++i)
          if (v[i] != 0)
            for (int j = 0; j < nq; ++j)
              if (v[j] != 0) add_to(pcol[j], i, v[i] * v[j]);
      }
      break;
    }
  }
  // The cancelling part λ BᵀB.
  if (o.cancel_weight > 0 && nq > 0) {
    for (int t = 0; t < o.cancel_rows; ++t) {
      std::vector<double> b(nq);
      for (int j = 0; j < nq; ++j) b[j] = r.signed_value(0.5, 2);
      for (int i = 0; i < nq; ++i)
        for (int j = 0; j < nq; ++j) add_to(pcol[j], i, 2 * o.cancel_weight * (b[i] * b[j]));
    }
  }
  const double s = o.objsen;
  for (int j = 0; j < n; ++j)
    for (const auto &e : pcol[j])
      if (e.second != 0) c.q[j].emplace_back(e.first, s * e.second);
  // c = Aᵀπ* + d* − P x* in minimisation terms; negated for a maximisation,
  // whose multipliers are then −π*, −d*.
  std::vector<double> px(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (const auto &e : pcol[j]) px[e.first] += e.second * c.xstar[j];
  c.obj.assign(n, 0);
  for (int j = 0; j < n; ++j) {
    double at = 0;
    for (const auto &e : c.a[j]) at += e.second * c.pistar[e.first];
    c.obj[j] = s * (at + c.djstar[j] - px[j]);
  }
  for (auto &v : c.pistar) v *= s;
  for (auto &v : c.djstar) v *= s;
  // With a cancelling part the constant takes the objective at x* to zero.
  if (o.cancel_weight > 0) c.offset = -c.objective(c.xstar);
  c.zstar = c.objective(c.xstar);
  return c;
}

// The same QP in other units: column j measured in units f_j (x = f_j y) and
// row i multiplied by g_i.  The optimum moves with the units (y* = x*/f,
// π* / g, d* f) and the objective value stays.
inline QpCase with_units(const QpCase &c, const std::vector<double> &f, const std::vector<double> &g,
                         const std::string &suffix) {
  QpCase t = c;
  t.name += suffix;
  for (int j = 0; j < c.n; ++j) {
    t.obj[j] *= f[j];
    for (auto &e : t.a[j]) e.second *= f[j] * g[e.first];
    for (auto &e : t.q[j]) e.second *= f[j] * f[e.first];
    if (t.lb[j] > -kInf) t.lb[j] /= f[j];
    if (t.ub[j] < kInf) t.ub[j] /= f[j];
    t.xstar[j] /= f[j];
    t.djstar[j] *= f[j];
  }
  for (int i = 0; i < c.m; ++i) {
    t.rhs[i] *= g[i];
    t.rng[i] *= g[i];
    t.pistar[i] /= g[i];
  }
  return t;
}

// The generated convex QP family: ½x'Qx = Σ_{i=1..n} (i/2)·(x_i + x_a(i) +
// x_b(i))², a(i) = (2i − 1) mod n + 1 and b(i) = (3i − 1) mod n + 1 (1-based
// columns; a column met twice in a term counts twice), so Q = Σ i·v_i·v_iᵀ
// is positive semidefinite and, for most n, singular, its smallest
// eigenvalue lost in the rounding of its largest.  Every column in [-1, 1]
// with cost 10·((j mod 7) − 3) and no rows: feasible and bounded, its optimum
// unknown.  `scale` multiplies Q and the costs (the optimal x stays).
inline QpCase convex_family(int n, double scale = 1.0) {
  QpCase c;
  c.name = "convex-family-" + std::to_string(n);
  c.n = n;
  c.m = 0;
  c.has_optimum = false;
  c.obj.assign(n, 0.0);
  c.lb.assign(n, -1.0);
  c.ub.assign(n, 1.0);
  c.a.assign(n, {});
  std::vector<std::map<int, double>> q(n);
  for (int i = 1; i <= n; ++i) {
    std::map<int, double> v;
    for (int j : {i, (2 * i - 1) % n + 1, (3 * i - 1) % n + 1}) v[j - 1] += 1.0;
    for (const auto &a : v)
      for (const auto &b : v) q[a.first][b.first] += scale * i * a.second * b.second;
  }
  c.q.assign(n, {});
  for (int j = 0; j < n; ++j) {
    c.q[j].assign(q[j].begin(), q[j].end());
    c.obj[j] = scale * 10.0 * ((j % 7) - 3);
  }
  return c;
}

// The same QP in spread units, so that scaling has work to do: f and g
// alternating over 1e-3 .. 1e3 and 1e-2 .. 1e2.
inline QpCase spread(const QpCase &c) {
  std::vector<double> f(c.n), g(c.m);
  const double fs[4] = {1e3, 1e-3, 1e2, 1.0}, gs[3] = {1e2, 1e-2, 1.0};
  for (int j = 0; j < c.n; ++j) f[j] = fs[j % 4];
  for (int i = 0; i < c.m; ++i) g[i] = gs[i % 3];
  return with_units(c, f, g, "-spread");
}

// The same QP ill-scaled: every column and row unit a random power of ten
// between 10^-decades and 10^decades.
inline QpCase ill_scaled(const QpCase &c, uint64_t seed, int decades) {
  Rng r(seed);
  std::vector<double> f(c.n), g(c.m);
  for (auto &v : f) v = std::pow(10.0, r.below(2 * decades + 1) - decades);
  for (auto &v : g) v = std::pow(10.0, r.below(2 * decades + 1) - decades);
  return with_units(c, f, g, "-ill" + std::to_string(decades));
}

// Loads the case into lp (VRNcopylp, then VRNcopyquad when Q has entries).
inline int load(VRNENVptr env, VRNLPptr lp, const QpCase &c) {
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (int j = 0; j < c.n; ++j) {
    beg.push_back(static_cast<int>(ind.size()));
    cnt.push_back(static_cast<int>(c.a[j].size()));
    for (const auto &e : c.a[j]) {
      ind.push_back(e.first);
      val.push_back(e.second);
    }
  }
  ind.push_back(0);
  val.push_back(0);
  std::vector<double> rng = c.rng;
  rng.push_back(0);
  std::string sense = c.sense;
  std::vector<double> rhs = c.rhs;
  rhs.push_back(0);
  int st = VRNcopylp(env, lp, c.n, c.m, c.objsen, c.obj.data(), rhs.data(), sense.c_str(), beg.data(), cnt.data(),
                     ind.data(), val.data(), c.lb.data(), c.ub.data(), rng.data());
  if (!st && c.offset != 0) st = VRNchgobjoffset(env, lp, c.offset);
  if (st || c.q_nonzeros() == 0) return st;
  beg.clear();
  cnt.clear();
  ind.clear();
  val.clear();
  for (int j = 0; j < c.n; ++j) {
    beg.push_back(static_cast<int>(ind.size()));
    cnt.push_back(static_cast<int>(c.q[j].size()));
    for (const auto &e : c.q[j]) {
      ind.push_back(e.first);
      val.push_back(e.second);
    }
  }
  ind.push_back(0);
  val.push_back(0);
  return VRNcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data());
}

// A case made from a loaded problem (its optimum unknown: has_optimum false),
// so that the checker can judge the solution of a model read from a file.
inline int from_problem(VRNENVptr env, VRNLPptr lp, QpCase *c) {
  c->n = VRNgetnumcols(env, lp);
  c->m = VRNgetnumrows(env, lp);
  c->objsen = VRNgetobjsen(env, lp);
  c->has_optimum = false;
  const int n = c->n, m = c->m;
  c->obj.assign(n, 0);
  c->lb.assign(n, 0);
  c->ub.assign(n, 0);
  c->rhs.assign(std::max(m, 1), 0);
  c->rng.assign(std::max(m, 1), 0);
  std::string sense(std::max(m, 1), 'L');
  int st = VRNgetobj(env, lp, c->obj.data(), 0, n - 1);
  if (!st) st = VRNgetobjoffset(env, lp, &c->offset);
  if (!st) st = VRNgetlb(env, lp, c->lb.data(), 0, n - 1);
  if (!st) st = VRNgetub(env, lp, c->ub.data(), 0, n - 1);
  if (!st && m > 0) st = VRNgetrhs(env, lp, c->rhs.data(), 0, m - 1);
  if (!st && m > 0) st = VRNgetsense(env, lp, sense.data(), 0, m - 1);
  if (!st && m > 0) st = VRNgetrngval(env, lp, c->rng.data(), 0, m - 1);
  if (st) return st;
  c->rhs.resize(m);
  c->rng.resize(m);
  c->sense = sense.substr(0, m);
  c->a.assign(n, {});
  c->q.assign(n, {});
  for (int j = 0; j < n; ++j) {
    int nz = 0, surplus = 0, beg = 0;
    std::vector<int> ind(m + 1);
    std::vector<double> val(m + 1);
    st = VRNgetcols(env, lp, &nz, &beg, ind.data(), val.data(), m + 1, &surplus, j, j);
    if (st) return st;
    for (int t = 0; t < nz; ++t) c->a[j].emplace_back(ind[t], val[t]);
    std::sort(c->a[j].begin(), c->a[j].end());
    std::vector<int> qind(n + 1);
    std::vector<double> qval(n + 1);
    st = VRNgetquad(env, lp, &nz, &beg, qind.data(), qval.data(), n + 1, &surplus, j, j);
    if (st) return st;
    for (int t = 0; t < nz; ++t) c->q[j].emplace_back(qind[t], qval[t]);
    std::sort(c->q[j].begin(), c->q[j].end());
  }
  return 0;
}

// The solution as the API gives it.
struct Solution {
  int status = 0;
  double objval = 0;
  std::vector<double> x, pi, dj, slack;
};

// Reads status, objective, x, π, d and the slacks; the API's status.
inline int read_solution(VRNENVptr env, VRNLPptr lp, const QpCase &c, Solution *s) {
  s->x.assign(c.n, 0);
  s->dj.assign(c.n, 0);
  s->pi.assign(std::max(c.m, 1), 0);
  s->slack.assign(std::max(c.m, 1), 0);
  s->status = VRNgetstat(env, lp);
  int st = VRNgetobjval(env, lp, &s->objval);
  if (!st) st = VRNgetx(env, lp, s->x.data(), 0, c.n - 1);
  if (!st) st = VRNgetdj(env, lp, s->dj.data(), 0, c.n - 1);
  if (!st && c.m > 0) st = VRNgetpi(env, lp, s->pi.data(), 0, c.m - 1);
  if (!st && c.m > 0) st = VRNgetslack(env, lp, s->slack.data(), 0, c.m - 1);
  return st;
}

// The residuals of a solution against the case's own data, each the largest
// over its kind; `first` names the first violation beyond the tolerances.
struct KktReport {
  double primal = 0;          // rows and bounds, absolute
  double stationarity = 0;    // |c + Qx − Aᵀπ − d|, relative to the terms' size
  double sign = 0;            // wrong-signed multipliers
  double complementarity = 0;  // min(|multiplier|, distance to the bound or row end its sign names)
  double slack = 0;           // |slack − (b − a x)| over the non-ranged rows
  double objective = 0;       // |z − z*| / (1 + |z*|), when the case knows z*
  double optimum = 0;         // check_answer: |z − z*| / (1 + |z*|), reported, not judged
  std::string first;
  bool ok = true;
};

struct Tolerances {
  double feas = 1e-6;  // EPRHS
  double opt = 1e-6;   // EPOPT
  double obj = 1e-6;   // relative objective
};

// Records v in slot and, the first time a value exceeds its tolerance, the
// violation as the report's first.
inline void note_in(KktReport &k, const QpCase &c, double &slot, double v, double tol, const std::string &what) {
  slot = std::max(slot, v);
  if (v > tol && k.ok) {
    k.ok = false;
    std::ostringstream o;
    o << c.name << ": " << what << " = " << v;
    k.first = o.str();
  }
}

// The ends lo <= a x <= hi of row i (±kInf for a missing end).
inline std::pair<double, double> row_ends(const QpCase &c, int i) {
  const double b = c.rhs[i];
  switch (c.sense[i]) {
    case 'L': return {-kInf, b};
    case 'G': return {b, kInf};
    case 'E': return {b, b};
    default: return {std::min(b, b + c.rng[i]), std::max(b, b + c.rng[i])};
  }
}

// What check_kkt and check_answer share: bounds and rows within t.feas
// relative to 1 + |the bound or right-hand side|, the slack b − a x of every
// non-ranged row, stationarity c + Qx − Aᵀπ − d = 0 within t.opt relative to
// 1 + the size of its terms (returned per column in size), and the objective
// value against the objective of x.
inline void check_shared(const QpCase &c, const Solution &s, const std::vector<double> &act,
                         const std::vector<double> &qx, const Tolerances &t, KktReport &k, std::vector<double> &size) {
  for (int j = 0; j < c.n; ++j) {
    const double x = s.x[j];
    if (c.lb[j] > -kInf)
      note_in(k, c, k.primal, (c.lb[j] - x) / (1 + std::fabs(c.lb[j])), t.feas, "lower bound of x" + std::to_string(j));
    if (c.ub[j] < kInf)
      note_in(k, c, k.primal, (x - c.ub[j]) / (1 + std::fabs(c.ub[j])), t.feas, "upper bound of x" + std::to_string(j));
  }
  for (int i = 0; i < c.m; ++i) {
    const auto [lo, hi] = row_ends(c, i);
    const double b = c.rhs[i], v = act[i], sc = 1 + std::fabs(b);
    if (lo > -kInf) note_in(k, c, k.primal, (lo - v) / sc, t.feas, "row " + std::to_string(i) + " below");
    if (hi < kInf) note_in(k, c, k.primal, (v - hi) / sc, t.feas, "row " + std::to_string(i) + " above");
    if (c.sense[i] != 'R')
      note_in(k, c, k.slack, std::fabs(s.slack[i] - (b - v)) / sc, t.feas, "slack of row " + std::to_string(i));
  }
  size.assign(c.n, 0.0);
  for (int j = 0; j < c.n; ++j) {
    double at = 0, sz = std::fabs(c.obj[j]) + std::fabs(qx[j]) + std::fabs(s.dj[j]);
    for (const auto &e : c.a[j]) {
      at += e.second * s.pi[e.first];
      sz += std::fabs(e.second * s.pi[e.first]);
    }
    size[j] = sz;
    note_in(k, c, k.stationarity, std::fabs(c.obj[j] + qx[j] - at - s.dj[j]) / (1 + sz), t.opt,
            "stationarity of x" + std::to_string(j));
  }
  // The reported objective is the objective of the reported x.
  note_in(k, c, k.objective, std::fabs(s.objval - c.objective(s.x)) / (1 + std::fabs(s.objval)), t.obj,
          "objective of x");
}

inline KktReport check_kkt(const QpCase &c, const Solution &s, const Tolerances &t = {}) {
  KktReport k;
  const double sg = c.objsen;  // multipliers in minimisation terms: sg × value
  const std::vector<double> act = c.activity(s.x);
  const std::vector<double> qx = c.q_times(s.x);
  std::vector<double> size;
  check_shared(c, s, act, qx, t, k, size);
  for (int i = 0; i < c.m; ++i) {
    const auto [lo, hi] = row_ends(c, i);
    const double v = act[i], sc = 1 + std::fabs(c.rhs[i]);
    const double p = sg * s.pi[i];
    // Signs: a row that can only be active at its lower side has π >= 0.
    if (lo == -kInf) note_in(k, c, k.sign, p, t.opt, "sign of pi" + std::to_string(i));
    if (hi == kInf) note_in(k, c, k.sign, -p, t.opt, "sign of pi" + std::to_string(i));
    if (lo > -kInf && hi < kInf && lo < hi) {
      // Ranged: π >= 0 goes with the lower end, π <= 0 with the upper.
      const double dist = p >= 0 ? v - lo : hi - v;
      note_in(k, c, k.complementarity, std::fmin(std::fabs(p), std::fabs(dist) / sc), t.opt,
              "complementarity of row " + std::to_string(i));
    } else if (lo != hi) {
      const double dist = lo > -kInf ? v - lo : hi - v;
      note_in(k, c, k.complementarity, std::fmin(std::fabs(p), std::fabs(dist) / sc), t.opt,
              "complementarity of row " + std::to_string(i));
    }
  }
  for (int j = 0; j < c.n; ++j) {
    const double d = sg * s.dj[j], x = s.x[j];
    if (c.lb[j] == c.ub[j]) continue;  // a fixed column's reduced cost has any sign
    const double below = c.lb[j] > -kInf ? x - c.lb[j] : kInf, above = c.ub[j] < kInf ? c.ub[j] - x : kInf;
    // d >= 0 unless x may sit at its upper bound, d <= 0 unless at its lower.
    if (c.ub[j] >= kInf) note_in(k, c, k.sign, -d, t.opt, "sign of dj" + std::to_string(j));
    if (c.lb[j] <= -kInf) note_in(k, c, k.sign, d, t.opt, "sign of dj" + std::to_string(j));
    // Either the reduced cost vanishes or x sits at the bound its sign names.
    const double dist = d >= 0 ? below : above;
    note_in(k, c, k.complementarity, std::fmin(std::fabs(d), std::fabs(dist) / (1 + std::fabs(x))), t.opt,
            "complementarity of x" + std::to_string(j));
  }
  if (c.has_optimum)
    note_in(k, c, k.objective, std::fabs(s.objval - c.zstar) / (1 + std::fabs(c.zstar)), t.obj, "objective");
  return k;
}

// The QP families of the sweep (bench/bench_qp_sweep.cpp), model k of n
// columns and n/2 rows: "convex" (diagonal, L Lᵀ or low-rank Q by k),
// "singular" (L Lᵀ with cleared columns of L, or the cyclic sum of squares),
// "ill-scaled" (a convex model in column and row units spread over
// 10^±(3 + k mod 4)) and "offset" (a constant that cancels λ BᵀB, λ = 10^(2 +
// k mod 3), over the first 40 columns).  Every third model maximises.
inline QpCase sweep_case(const std::string &family, int n, int k, uint64_t seed) {
  const uint64_t s = seed * 1000003ull + static_cast<uint64_t>(n) * 131ull + static_cast<uint64_t>(k) * 7919ull;
  GenOptions o;
  o.n = n;
  o.m = std::max(1, n / 2);
  o.seed = s;
  o.a_per_col = n >= 1000 ? 3 : 2 + k % 3;
  o.objsen = k % 3 == 2 ? -1 : 1;
  o.p_equality = 0.1 + 0.1 * (k % 3);
  o.p_ranged = k % 4 == 1 ? 0.25 : 0.1;
  o.name = family + "-" + std::to_string(n) + "-" + std::to_string(k);
  if (family == "singular") {
    o.q = k % 2 ? QKind::Cyclic : QKind::Singular;
    if (o.q == QKind::Cyclic) o.name += "-cyclic";
    return generate(o);
  }
  if (family == "offset") {
    o.q = k % 2 ? QKind::Diagonal : QKind::LLt;
    o.cancel_weight = std::pow(10.0, 2 + k % 3);
    o.q_columns = std::min(n, 40);
    return generate(o);
  }
  const QKind kinds[3] = {QKind::Diagonal, QKind::LLt, QKind::LowRank};
  o.q = kinds[k % 3];
  o.rank = 3;
  if (o.q == QKind::LowRank) o.q_columns = std::min(n, 50);
  QpCase c = generate(o);
  if (family == "ill-scaled") {
    c = ill_scaled(c, s ^ 0x5bd1e995ull, 3 + k % 4);
    c.name = o.name;
  }
  return c;
}

// The check of an answer of any QP method, an interior point included, on
// the case's own data: rows and bounds, stationarity and the slacks as
// check_kkt measures them; wrong-signed multipliers relative to their size
// (a row dual against 1 + the largest |π|, a reduced cost against 1 + the size
// of its stationarity terms); complementarity as the duality gap, the sum of
// |multiplier| times the distance to the bound or row end its sign names,
// against 1 + the size of the objective's terms Σ |c_j x_j| + Σ |x_j (Qx)_j|;
// the objective value against the objective of x.  The distance to the
// optimum, when the case knows it, is reported but not judged: within the
// tolerances the rows of an ill-scaled case may move the optimum further.
// A simplex answer has no gap; an interior one has the gap its termination
// allowed, which this measures in the terms' own scale; a violated bound or
// row end adds nothing to the gap (the primal check judges it).
inline KktReport check_answer(const QpCase &c, const Solution &s, const Tolerances &t = {}) {
  KktReport k;
  const double sg = c.objsen;
  const std::vector<double> act = c.activity(s.x);
  const std::vector<double> qx = c.q_times(s.x);
  std::vector<double> size;
  check_shared(c, s, act, qx, t, k, size);
  double terms = 0, pimax = 0, gap = 0;
  for (int j = 0; j < c.n; ++j) terms += std::fabs(c.obj[j] * s.x[j]) + std::fabs(s.x[j] * qx[j]);
  for (int i = 0; i < c.m; ++i) pimax = std::max(pimax, std::fabs(s.pi[i]));
  for (int i = 0; i < c.m; ++i) {
    const auto [lo, hi] = row_ends(c, i);
    const double v = act[i], p = sg * s.pi[i];
    if (lo == -kInf) note_in(k, c, k.sign, p / (1 + pimax), t.opt, "sign of pi" + std::to_string(i));
    if (hi == kInf) note_in(k, c, k.sign, -p / (1 + pimax), t.opt, "sign of pi" + std::to_string(i));
    if (lo < hi) {
      const double end = p >= 0 ? lo : hi;
      if (std::fabs(end) < kInf) gap += std::fabs(p) * std::max(0.0, p >= 0 ? v - end : end - v);
    }
  }
  for (int j = 0; j < c.n; ++j) {
    if (c.lb[j] == c.ub[j]) continue;
    const double d = sg * s.dj[j], x = s.x[j];
    if (c.ub[j] >= kInf) note_in(k, c, k.sign, -d / (1 + size[j]), t.opt, "sign of dj" + std::to_string(j));
    if (c.lb[j] <= -kInf) note_in(k, c, k.sign, d / (1 + size[j]), t.opt, "sign of dj" + std::to_string(j));
    const double end = d >= 0 ? c.lb[j] : c.ub[j];
    if (std::fabs(end) < kInf) gap += std::fabs(d) * std::max(0.0, d >= 0 ? x - end : end - x);
  }
  note_in(k, c, k.complementarity, gap / (1 + terms), t.opt, "duality gap");
  if (c.has_optimum) k.optimum = std::fabs(s.objval - c.zstar) / (1 + std::fabs(c.zstar));
  return k;
}

// Hand-made QPs whose status is known without solving: a convex objective
// that falls without bound along a ray of zero curvature ("unbounded"), the
// same rows with curvature along that ray ("bounded", optimal), contradictory
// rows ("infeasible") and a row the bounds cannot reach ("infeasible-bounds").
inline QpCase hand_case(const std::string &name) {
  QpCase c;
  c.name = name;
  c.has_optimum = false;
  if (name == "unbounded" || name == "bounded") {
    // min x0² − x1 s.t. x0 − x1 <= 1, x >= 0: x1 → ∞ along a ray Q vanishes on.
    c.n = 2;
    c.m = 1;
    c.obj = {0, -1};
    c.lb = {0, 0};
    c.ub = {qpfix::kInf, qpfix::kInf};
    c.rhs = {1};
    c.rng = {0};
    c.sense = "L";
    c.a = {{{0, 1.0}}, {{0, -1.0}}};
    c.q = {{{0, 2.0}}, {}};
    c.expected_status = VRN_STAT_UNBOUNDED;
    if (name == "bounded") {
      c.q = {{{0, 2.0}}, {{1, 2.0}}};
      c.expected_status = VRN_STAT_OPTIMAL;
    }
  } else if (name == "infeasible") {
    // x0 + x1 >= 4 and x0 + x1 <= 3 with min x0² + x1².
    c.n = 2;
    c.m = 2;
    c.obj = {0, 0};
    c.lb = {0, 0};
    c.ub = {10, 10};
    c.rhs = {4, 3};
    c.rng = {0, 0};
    c.sense = "GL";
    c.a = {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}};
    c.q = {{{0, 2.0}}, {{1, 2.0}}};
    c.expected_status = VRN_STAT_INFEASIBLE;
  } else if (name == "infeasible-bounds") {
    // A row that the bounds cannot reach: x0 + x1 = 5 with x in [0, 2]².
    c.n = 2;
    c.m = 1;
    c.obj = {1, 1};
    c.lb = {0, 0};
    c.ub = {2, 2};
    c.rhs = {5};
    c.rng = {0};
    c.sense = "E";
    c.a = {{{0, 1.0}}, {{0, 1.0}}};
    c.q = {{{0, 1.0}, {1, 0.5}}, {{0, 0.5}, {1, 1.0}}};
    c.expected_status = VRN_STAT_INFEASIBLE;
  }
  return c;
}

// The cases of the integration tests: every Q kind with equalities, ranged
// rows, free and fixed columns, no rows, maximisation.
inline std::vector<QpCase> case_table() {
  std::vector<QpCase> t;
  auto add = [&](const char *name, GenOptions o) {
    o.name = name;
    t.push_back(generate(o));
  };
  GenOptions base;
  {
    GenOptions o = base;
    o.q = QKind::Diagonal;
    o.seed = 11;
    add("diagonal", o);
  }
  {
    GenOptions o = base;
    o.q = QKind::LLt;
    o.n = 12;
    o.m = 7;
    o.seed = 12;
    add("llt", o);
  }
  {
    GenOptions o = base;
    o.q = QKind::LowRank;
    o.rank = 2;
    o.n = 10;
    o.m = 6;
    o.seed = 13;
    add("low-rank", o);
  }
  {
    GenOptions o = base;
    o.q = QKind::Singular;
    o.n = 10;
    o.m = 6;
    o.seed = 14;
    add("singular", o);
  }
  {
    GenOptions o = base;
    o.q = QKind::LLt;
    o.n = 9;
    o.m = 6;
    o.p_equality = 0.6;
    o.p_inactive = 0.1;
    o.p_ranged = 0.0;
    o.seed = 15;
    add("equalities", o);
  }
  {
    GenOptions o = base;
    o.q = QKind::Diagonal;
    o.n = 9;
    o.m = 7;
    o.p_equality = 0.0;
    o.p_ranged = 0.7;
    o.seed = 16;
    add("ranged", o);
  }
  {
    GenOptions o = base;
    o.q = QKind::LLt;
    o.n = 10;
    o.m = 4;
    o.p_lower = 0.1;
    o.p_upper = 0.1;
    o.p_free = 0.4;
    o.p_fixed = 0.2;
    o.seed = 17;
    add("free-fixed", o);
  }
  {
    GenOptions o = base;
    o.q = QKind::LLt;
    o.n = 7;
    o.m = 0;
    o.seed = 18;
    add("no-rows", o);
  }
  {
    GenOptions o = base;
    o.q = QKind::LLt;
    o.n = 10;
    o.m = 6;
    o.objsen = -1;
    o.seed = 19;
    add("maximise", o);
  }
  {
    GenOptions o = base;
    o.q = QKind::LowRank;
    o.rank = 1;
    o.n = 8;
    o.m = 5;
    o.objsen = -1;
    o.p_ranged = 0.3;
    o.seed = 20;
    add("maximise-low-rank", o);
  }
  {
    // Large enough for many pivots per kind.
    GenOptions o = base;
    o.q = QKind::LLt;
    o.n = 80;
    o.m = 40;
    o.a_per_col = 4;
    o.seed = 21;
    add("medium", o);
  }
  {
    GenOptions o = base;
    o.q = QKind::LowRank;
    o.rank = 4;
    o.n = 60;
    o.m = 30;
    o.objsen = -1;
    o.seed = 22;
    add("medium-maximise-low-rank", o);
  }
  return t;
}

}  // namespace qpfix
