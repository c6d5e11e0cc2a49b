// Shared fixtures of the factorization tests: a hand-built problem whose basis
// is given by columns, dense reference arithmetic, and generators of bases with
// the structure of LP bases (mostly triangular with a small nucleus).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "problem/model/problem_record.h"
#include "lu/lu.h"
#include "lu/luint.h"
#include "runtime/param.h"
#include "runtime/workvec.h"

namespace ftest {

using Column = std::vector<std::pair<int, double>>;  // (row, value) entries

// A problem with m rows, the given structural columns and one slack per row
// whose sense is 'L' (+1) or 'G' (-1); the basis head lists extended columns.
struct Lp {
  Environment *env;
  int m, n;
  std::vector<int64_t> matbeg, matend;
  std::vector<int32_t> matcnt, matind;
  std::vector<double> matval;
  std::vector<int32_t> slackrow;
  std::vector<double> slackcoef;
  std::vector<double> lb, ub, obj, rhs;
  std::vector<char> sense;
  std::vector<int32_t> head, cstat, colmark;
  std::vector<double> xbasic, dj, pi, wa, wb, wc, xb, pivots;
  ProblemData data{};
  SolutionInfo si{};
  BasisHeader bh{};
  vrnlp lp{};

  Lp(Environment *e, int rows, const std::vector<Column> &cols, const std::string &senses) : env(e), m(rows) {
    n = static_cast<int>(cols.size());
    for (int j = 0; j < n; ++j) {
      matbeg.push_back(static_cast<int64_t>(matind.size()));
      for (auto &en : cols[j]) {
        matind.push_back(en.first);
        matval.push_back(en.second);
      }
      matcnt.push_back(static_cast<int32_t>(cols[j].size()));
      matend.push_back(static_cast<int64_t>(matind.size()));
    }
    if (matind.empty()) {
      matind.push_back(0);
      matval.push_back(0);
    }
    sense.assign(senses.begin(), senses.end());
    sense.resize(m > 0 ? m : 1, 'E');
    slackrow.assign(2 * m + 2, 0);
    slackcoef.assign(2 * m + 2, 0.0);
    int ns = 0;
    for (int i = 0; i < m; ++i)
      if (sense[i] == 'L' || sense[i] == 'G') {
        slackrow[ns] = i;
        slackcoef[ns] = sense[i] == 'L' ? 1.0 : -1.0;
        ++ns;
      }
    int colspace = n + 2 * m + 2;
    matbeg.resize(colspace, 0);
    matend.resize(colspace, 0);
    matcnt.resize(colspace, 0);
    lb.assign(colspace, 0.0);
    ub.assign(colspace, 1e20);
    obj.assign(colspace, 0.0);
    rhs.assign(m + 1, 1.0);
    head.assign(m + 1, 0);
    cstat.assign(colspace + 3 * m + 1, 0);
    colmark.assign(colspace + 1, 0);
    xbasic.assign(m + 1, 0.0);
    dj.assign(colspace + 3 * m + 1, 0.0);
    pi.assign(m + 1, 0.0);
    wa.assign(m + 1, 0.0);
    wb.assign(m + 1, 0.0);
    wc.assign(m + 1, 0.0);
    xb.assign(m + 1, 0.0);
    pivots.assign(m + 1, 1.0);
    data.name = const_cast<char *>("lu");
    data.nrows = m;
    data.ncols = n;
    data.rowspace = m + 1;
    data.colspace = colspace;
    data.nzspace = static_cast<int64_t>(matind.size());
    data.objsen = 1;
    data.obj = obj.data();
    data.rhs = rhs.data();
    data.sense = sense.data();
    data.matbeg = matbeg.data();
    data.matcnt = matcnt.data();
    data.matind = matind.data();
    data.matval = matval.data();
    data.matend = matend.data();
    data.lb = lb.data();
    data.ub = ub.data();
    data.ncols_ext = n;
    data.nlogical_end = n + ns;
    data.ncols_total = n + ns;
    data.slackrow = slackrow.data();
    data.slackcoef = slackcoef.data();
    data.scalemode = -1;
    data.rfilemul = 3.0;
    data.cfilemul = 3.0;
    data.lu_hint_a = 1;
    data.lu_hint_b = 1;
    si.method = 0;
    si.cstat = cstat.data();
    si.pi = pi.data();
    si.dj = dj.data();
    si.head = head.data();
    si.work_a = wa.data();
    si.work_b = wb.data();
    si.work_c = wc.data();
    si.xbasic = xbasic.data();
    spx_superbasic_init(&si.primal_superbasics, colspace + 3 * m + 1);
    spx_superbasic_init(&si.dual_superbasics, m + 1);
    bh.colmark = colmark.data();
    bh.xb = xb.data();
    bh.markowitz = 0.01;
    bh.singtol = 1e-13;
    bh.singlim = 10;
    bh.fix_threshold = 100;
    bh.pivot_values = pivots.data();
    bh.entering = -1;
    bh.pivot_row = -1;
    lp.self = &lp;
    lp.data = &data;
    lp.solinfo = &si;
    lp.basis_header = &bh;
  }
  ~Lp() {
    lu_free_factor_of_variant(env, &lp);
    spx_superbasic_free(env, &si.primal_superbasics);
    spx_superbasic_free(env, &si.dual_superbasics);
  }
  Lp(const Lp &) = delete;
  Lp &operator=(const Lp &) = delete;

  int slack_of_row(int row) const {
    for (int k = 0; k < data.nlogical_end - n; ++k)
      if (slackrow[k] == row) return n + k;
    return -1;
  }
  // Dense column j of the extended space (structural, slack or artificial).
  std::vector<double> column(int j) const {
    std::vector<double> c(m, 0.0);
    if (j < n) {
      for (int64_t q = matbeg[j]; q < matbeg[j] + matcnt[j]; ++q) c[matind[q]] += matval[q];
    } else {
      c[slackrow[j - n]] += slackcoef[j - n];
    }
    return c;
  }
  // Calls f(row, value) for the entries of extended column j.
  template <class F> void each_entry(int j, F f) const {
    if (j < n) {
      for (int64_t q = matbeg[j]; q < matbeg[j] + matcnt[j]; ++q) f(matind[q], matval[q]);
    } else {
      f(slackrow[j - n], slackcoef[j - n]);
    }
  }
  // y = B x (x by basis position, y by row).
  std::vector<double> times(const std::vector<double> &x) const {
    std::vector<double> y(m, 0.0);
    for (int k = 0; k < m; ++k)
      if (x[k] != 0) each_entry(head[k], [&](int i, double v) { y[i] += v * x[k]; });
    return y;
  }
  // y = B^T x (x by row, y by basis position).
  std::vector<double> times_t(const std::vector<double> &x) const {
    std::vector<double> y(m, 0.0);
    for (int k = 0; k < m; ++k) {
      double s = 0;
      each_entry(head[k], [&](int i, double v) { s += v * x[i]; });
      y[k] = s;
    }
    return y;
  }
  // |B| max|x| for x by position.
  double scale_of(const std::vector<double> &x) const {
    std::vector<double> rows(m, 0.0);
    for (int k = 0; k < m; ++k) each_entry(head[k], [&](int i, double v) { rows[i] += std::fabs(v); });
    double nb = 0, nx = 0;
    for (double v : rows) nb = std::max(nb, v);
    for (double v : x) nx = std::max(nx, std::fabs(v));
    return nb * nx;
  }
  int64_t work() const { return static_cast<int64_t>(env_counter(env)->count); }
};

// Relative residual max|Bx - a| / (max|a| + |B| max|x|), |B| the largest
// absolute row sum (pass 0 for the plain relative form 1 + max|a|).
inline double residual(const std::vector<double> &bx, const std::vector<double> &a, double bx_scale = 0) {
  double r = 0, s = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    r = std::max(r, std::fabs(bx[i] - a[i]));
    s = std::max(s, std::fabs(a[i]));
  }
  return r / (bx_scale > 0 ? s + bx_scale : 1 + s);
}

// B x computed from the factors of a fresh factorization (no updates): U x by
// U row, the pivots, then L undone.  Checks B = P L U Q entry by entry.
template <class Tr> std::vector<double> factor_times(const LuFactor *lf, const std::vector<double> &x) {
  const auto *f = luk::body<Tr>(lf);
  int m = f->dim;
  std::vector<double> z(m, 0.0), a(m, 0.0);
  for (int s = 0; s < m; ++s) {
    int j = f->u_step_col[s];
    int r = f->u_step_row[s];
    z[r] += x[j];
    for (auto q = f->u_col_start[j]; q < f->u_col_end[j]; ++q) z[f->u_col_index[q]] += f->u_col_value[q] * x[j];
  }
  std::vector<double> v(m);
  for (int k = 0; k < m; ++k) v[k] = z[k] / static_cast<double>(f->pivot_inverse[k]);
  for (int k = 0; k < m; ++k) a[f->l_step_row[k]] = v[k];
  for (int k = 0; k < m; ++k)
    for (auto q = f->l_start[k]; q < f->l_end[k]; ++q) a[f->l_index[q]] -= f->l_value[q] * v[k];
  return a;
}

// Max over all positions j of |B e_j - (P L U Q) e_j| for the problem's factor
// of the variant Tr.
template <class Tr> double reconstruction_error(Lp &p) {
  double err = 0;
  for (int j = 0; j < p.m; ++j) {
    std::vector<double> x(p.m, 0.0);
    x[j] = 1;
    auto a = p.times(x);
    auto b = factor_times<Tr>(p.lp.factor, x);
    for (int i = 0; i < p.m; ++i) err = std::max(err, std::fabs(a[i] - b[i]));
  }
  return err;
}

// The relative residual of a dense forward solve with a random right-hand side.
inline double dense_solve_error(Lp &p, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-1, 1);
  std::vector<double> a(p.m), x(p.m);
  for (auto &v : a) v = d(rng);
  lu_ftran_dense_of_variant(p.lp.factor, x.data(), a.data(), clk_get_default_counter());
  return residual(p.times(x), a, p.scale_of(x));
}

// Columns of an LP-like basis: a permuted triangular part with 1-3 entries per
// column, a nucleus of q rows and columns with `per_col` entries per column in
// nucleus rows, and slacks for a share of the triangular rows.
struct Generated {
  std::vector<Column> cols;
  std::string senses;
  std::vector<int> head;  // extended columns in basis order
};

inline Generated lp_like_basis(int m, int q, int per_col, double slack_share, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> val(0.5, 2.0);
  std::uniform_int_distribution<int> sign(0, 1);
  Generated g;
  std::vector<int> perm(m);
  for (int i = 0; i < m; ++i) perm[i] = i;
  std::shuffle(perm.begin(), perm.end(), rng);
  g.senses.assign(m, 'E');
  int t = m - q;
  std::vector<int> slack_rows;
  for (int i = 0; i < t; ++i) {
    int row = perm[i];
    if (std::uniform_real_distribution<double>(0, 1)(rng) < slack_share) {
      g.senses[row] = sign(rng) ? 'L' : 'G';
      slack_rows.push_back(row);
      continue;
    }
    Column c;
    c.push_back({row, val(rng) * (sign(rng) ? 1 : -1)});
    int extra = std::uniform_int_distribution<int>(0, 2)(rng);
    for (int e = 0; e < extra && i + 1 < m; ++e) {
      int other = perm[std::uniform_int_distribution<int>(i + 1, m - 1)(rng)];
      bool dup = false;
      for (auto &en : c) dup |= en.first == other;
      if (!dup) c.push_back({other, val(rng) * (sign(rng) ? 1 : -1)});
    }
    std::sort(c.begin(), c.end());
    g.cols.push_back(c);
  }
  for (int j = 0; j < q; ++j) {
    Column c;
    c.push_back({perm[t + j], 4.0 + val(rng)});
    for (int e = 0; e < per_col; ++e) {
      int other = perm[t + std::uniform_int_distribution<int>(0, q - 1)(rng)];
      bool dup = false;
      for (auto &en : c) dup |= en.first == other;
      if (!dup) c.push_back({other, val(rng) * (sign(rng) ? 1 : -1)});
    }
    std::sort(c.begin(), c.end());
    g.cols.push_back(c);
  }
  int n = static_cast<int>(g.cols.size());
  for (int j = 0; j < n; ++j) g.head.push_back(j);
  // Slack columns follow the structural ones in row order of their rows.
  int k = 0;
  for (int i = 0; i < m; ++i)
    if (g.senses[i] != 'E') g.head.push_back(n + k++);
  std::shuffle(g.head.begin(), g.head.end(), rng);
  return g;
}

// One basis update on p: column q enters at the position of the largest entry
// of its solve, when that entry exceeds min_pivot (otherwise nothing changes
// and the result is false).  A refactorization the update leaves to its
// caller is made here: the entering column already stands in the head.  The
// status of the update (or of that refactorization) goes to *status.
inline bool enter_column(Environment *env, Lp &p, int q, double min_pivot, int *status) {
  const int m = p.m;
  std::vector<int> pos(m);
  std::vector<double> val(m, 0.0);
  PackedVector a;
  util_get_matrix_column(&p.lp, q, &a);
  WorkVector wv{};
  wv.dimension = m;
  wv.positions = pos.data();
  wv.values = val.data();
  lu_ftran_entering_of_variant(p.lp.factor, &wv, &a, env_counter(env));
  int best = -1;
  double bv = 0;
  for (int k = 0; k < m; ++k)
    if (std::fabs(val[k]) > bv) {
      bv = std::fabs(val[k]);
      best = k;
    }
  *status = 0;
  if (best < 0 || bv < min_pivot) {
    lu_drop_update_vectors_of_variant(p.lp.factor);
    return false;
  }
  p.bh.entering = q;
  p.bh.pivot_row = best;
  p.pivots[best] = val[best];
  p.bh.leaving = p.head[best];
  p.cstat[p.head[best]] = 0;
  p.head[best] = q;
  p.cstat[q] = 1;
  int st = lu_update_factor_of_variant(env, &p.lp, 20.0, nullptr);
  if (st == ISTAT_REFACTOR_WANTED) st = lu_factor_basis(env, &p.lp, &p.bh.markowitz, 1, nullptr, 1e-13, nullptr);
  *status = st;
  return true;
}

}  // namespace ftest
