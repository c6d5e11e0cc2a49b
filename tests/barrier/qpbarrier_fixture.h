// Shared helpers of the augmented-barrier tests: a QP case loaded into a
// problem, the test's own dense K = [ diag(d_x) − σQ   Aᵀ ; A   diag(d_r) ] and
// products, a dense L·D·Lᵀ of K packed into an AugmentedFactor record as the
// own factor's solves read it, and an interior iterate made by the test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../qp/qp_checks.h"
#include "../qp/qp_fixtures.h"
#include "barrier/augmented.h"
#include "chol/chol.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace qpbar {

using qpfix::QpCase;

// A case loaded into a problem of a fresh environment (display off).
struct Loaded {
  vtest::TextCapture results;  // before the environment, which may print as it closes
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNLPptr lp = nullptr;
  explicit Loaded(const QpCase &c) {
    lp = qpfix::create_loaded(env, c);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
  }
  ~Loaded() { VRNfreeprob(env, &lp); }
  Environment *engine() const { return env_from_handle(env); }
  void capture() {
    VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    ASSERT_EQ(VRNgetchannels(env, &res, &warn, &err, &log), 0);
    ASSERT_EQ(VRNaddfuncdest(env, res, &results, &vtest::TextCapture::put), 0);
  }
};

// The published optimum of a QP of the Maros–Meszaros set in the shared
// models' qp folder (its optima.tsv: model rows columns q_nonzeros optimum).
inline double maros_meszaros_optimum(const std::string &model) {
  std::ifstream f(vtest::shared_model("qp/optima.tsv"));
  std::string line;
  std::getline(f, line);
  while (std::getline(f, line)) {
    std::istringstream is(line);
    std::string name;
    double rows = 0, cols = 0, qnz = 0, optimum = 0;
    if (is >> name >> rows >> cols >> qnz >> optimum && name == model) return optimum;
  }
  ADD_FAILURE() << model << " is not listed";
  return 0;
}

using Dense = std::vector<std::vector<double>>;

inline double sign_of(char s) { return s == 'L' ? 1.0 : s == 'G' ? -1.0 : 0.0; }

// K of the case (no range columns: every row 'L', 'G' or 'E') for diagonal d.
inline Dense dense_k(const QpCase &c, const std::vector<double> &d) {
  const int n = c.n, dim = c.n + c.m;
  Dense k(dim, std::vector<double>(dim, 0.0));
  for (int i = 0; i < dim; ++i) k[i][i] = d[i];
  for (int j = 0; j < n; ++j) {
    for (const auto &e : c.a[j]) {
      k[n + e.first][j] += e.second;
      k[j][n + e.first] += e.second;
    }
    for (const auto &e : c.q[j]) k[e.first][j] -= c.objsen * e.second;
  }
  return k;
}

inline std::vector<double> times(const Dense &k, const std::vector<double> &v) {
  std::vector<double> r(k.size(), 0.0);
  for (size_t i = 0; i < k.size(); ++i)
    for (size_t j = 0; j < k.size(); ++j) r[i] += k[i][j] * v[j];
  return r;
}

inline double norm_inf(const std::vector<double> &v) {
  double s = 0;
  for (double x : v) s = std::max(s, std::fabs(x));
  return s;
}

// ‖b − K·x‖∞ / (‖K‖∞·‖x‖∞ + ‖b‖∞), the residual in long double.
inline double relative_residual(const Dense &k, const std::vector<double> &x, const std::vector<double> &b) {
  double kn = 0, r = 0;
  for (size_t i = 0; i < k.size(); ++i) {
    long double s = b[i];
    double row = 0;
    for (size_t j = 0; j < k.size(); ++j) {
      s -= static_cast<long double>(k[i][j]) * x[j];
      row += std::fabs(k[i][j]);
    }
    kn = std::max(kn, row);
    r = std::max(r, static_cast<double>(std::fabs(s)));
  }
  return r / (kn * norm_inf(x) + norm_inf(b));
}

// An AugmentedFactor record whose arrays live in the fixture: supernodes of
// the own factor's layout, filled by the test.
struct HandFactor {
  AugmentedFactor f{};
  std::vector<int32_t> rows, cols;
  std::vector<std::vector<int32_t>> kind, rowind;
  std::vector<std::vector<double>> values;
  std::vector<int32_t *> kind_p, rowind_p;
  std::vector<double *> values_p;
  // Adds a supernode with these global indices (pivots first) and pivot count.
  int add(const std::vector<int32_t> &indices, int32_t pivots) {
    rows.push_back(static_cast<int32_t>(indices.size()));
    cols.push_back(pivots);
    rowind.push_back(indices);
    kind.push_back(std::vector<int32_t>(pivots, AUG_PIVOT_1X1));
    values.push_back(std::vector<double>(indices.size() * pivots, 0.0));
    return static_cast<int>(rows.size()) - 1;
  }
  double &at(int s, int r, int c) { return values[s][static_cast<size_t>(c) * rows[s] + r]; }
  AugmentedFactor *record() {
    kind_p.clear();
    rowind_p.clear();
    values_p.clear();
    for (size_t s = 0; s < rows.size(); ++s) {
      kind_p.push_back(kind[s].data());
      rowind_p.push_back(rowind[s].data());
      values_p.push_back(values[s].data());
    }
    f.num_supernodes = static_cast<int32_t>(rows.size());
    f.sn_rows = rows.data();
    f.sn_cols = cols.data();
    f.sn_pivot_kind = kind_p.data();
    f.sn_rowind = rowind_p.data();
    f.sn_values = values_p.data();
    f.use_indef = 0;
    f.indef = nullptr;
    int32_t dim = 0;
    for (int32_t c : cols) dim += c;
    f.dim = dim;
    return &f;
  }
};

// The dense L·D·Lᵀ of k without pivoting (1x1 pivots in index order), packed
// as two supernodes: the columns 0..n−1 with the rows below them, then the
// rows n..dim−1.  Valid when the column block is negative definite and its
// Schur complement positive definite, as at an interior point of a convex QP.
inline void pack_ldlt(const Dense &k, int n, HandFactor *h) {
  const int dim = static_cast<int>(k.size());
  Dense a = k;
  std::vector<double> d(dim);
  Dense l(dim, std::vector<double>(dim, 0.0));
  for (int p = 0; p < dim; ++p) {
    d[p] = a[p][p];
    for (int r = p + 1; r < dim; ++r) l[r][p] = a[r][p] / d[p];
    for (int r = p + 1; r < dim; ++r)
      for (int c = p + 1; c <= r; ++c) {
        a[r][c] -= l[r][p] * d[p] * l[c][p];
        a[c][r] = a[r][c];
      }
  }
  std::vector<int32_t> first(dim), second;
  for (int i = 0; i < dim; ++i) first[i] = i;
  for (int i = n; i < dim; ++i) second.push_back(i);
  const int s0 = h->add(first, n);
  const int s1 = h->add(second, dim - n);
  for (int p = 0; p < n; ++p) {
    h->at(s0, p, p) = d[p];
    for (int r = p + 1; r < dim; ++r) h->at(s0, r, p) = l[r][p];
  }
  for (int p = n; p < dim; ++p) {
    h->at(s1, p - n, p - n) = d[p];
    for (int r = p + 1; r < dim; ++r) h->at(s1, r - n, p - n) = l[r][p];
  }
}

// An interior iterate of the case: columns strictly inside their bounds,
// positive duals of the finite bounds and row slacks, y random.
inline void interior_iterate(const QpCase &c, AugmentedIterate *it, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0.2, 2.0), v(-1.0, 1.0);
  const int n = c.n, m = c.m;
  for (int j = 0; j < n; ++j) {
    const double l = c.lb[j], h = c.ub[j];
    const bool lo = l > -1e20, up = h < 1e20;
    double x = v(g);
    if (lo && up) x = l + (h - l) * (0.1 + 0.8 * (0.5 + 0.5 * v(g)));
    else if (lo) x = l + u(g);
    else if (up) x = h - u(g);
    it->x[j] = x;
    it->z[j] = lo ? u(g) : 0.0;
    it->s[j] = up ? h - x : 0.0;
    it->w[j] = up ? u(g) : 0.0;
  }
  for (int i = 0; i < m; ++i) {
    it->y[i] = v(g);
    const bool ineq = c.sense[i] == 'L' || c.sense[i] == 'G';
    it->x[n + i] = ineq ? u(g) : 0.0;
    it->z[n + i] = ineq ? u(g) : 0.0;
  }
}

// The vectors of a run over a loaded problem, freed with the fixture.
struct Vectors {
  Environment *env;
  vrnlp *lp;
  AugmentedIterate it{};
  AugmentedState st{};
  Vectors(Environment *e, vrnlp *p) : env(e), lp(p) {
    const int32_t n = lp->data->ncols_ext > lp->data->ncols ? lp->data->ncols_ext : lp->data->ncols;
    EXPECT_EQ(bar_alloc_augmented_vectors(env, &it, &st, lp->data->nrows, n), 0);
    st.tolerance = 1e-8;
    EXPECT_EQ(bar_build_augmented_row_copy(env, lp, &st), 0);
    st.view.diag = st.diag;
    st.view.row_beg = st.row_beg;
    st.view.row_col = st.row_col;
    st.view.row_val = st.row_val;
    st.view.quad_col = st.quad_col;
    it.num_pairs = bar_augmented_count_pairs(lp, env_counter(env));
  }
  ~Vectors() { bar_free_augmented_vectors(env, &st); }
  std::vector<double> diag() const { return std::vector<double>(st.diag, st.diag + st.num_cols + st.num_rows); }
};


// The KKT conditions of an interior solution, judged on the case's own data:
// rows (relative to the size of their terms) and bounds within `feas`, stationarity c + Qx − Aᵀπ − d = 0 and
// the multipliers' signs within `opt` relative to the terms' size, and the
// complementarity Σ |multiplier · distance to the side its sign names| within
// `opt` relative to 1 + |objective| (a product: an interior point meets it
// where the smaller factor of each pair need not be tiny).
struct InteriorReport {
  double primal = 0, stationarity = 0, sign = 0, complementarity = 0;
  std::string first;
  bool ok = true;
};

inline InteriorReport check_interior(const QpCase &c, const qpfix::Solution &s, double feas = 1e-6,
                                     double opt = 1e-6) {
  InteriorReport k;
  auto note = [&](double &slot, double v, double tol, const std::string &what) {
    slot = std::max(slot, v);
    if (v > tol && k.ok) {
      k.ok = false;
      k.first = c.name + ": " + what + " = " + std::to_string(v);
    }
  };
  const double sg = c.objsen, big = 1e20;
  const std::vector<double> act = c.activity(s.x), qx = c.q_times(s.x);
  double compl_sum = 0;
  // A row's scale: 1 + |b| + Σ |a_ij x_j|, the size of the terms that cancel.
  std::vector<double> row_size(c.m, 0.0);
  for (int j = 0; j < c.n; ++j)
    for (const auto &e : c.a[j]) row_size[e.first] += std::fabs(e.second * s.x[j]);
  for (int i = 0; i < c.m; ++i) {
    const double b = c.rhs[i], v = act[i], sc = 1 + std::fabs(b) + row_size[i];
    double lo = -big, hi = big;
    switch (c.sense[i]) {
      case 'L': hi = b; break;
      case 'G': lo = b; break;
      case 'E': lo = hi = b; break;
      default: lo = std::min(b, b + c.rng[i]); hi = std::max(b, b + c.rng[i]); break;
    }
    if (lo > -big) note(k.primal, (lo - v) / sc, feas, "row " + std::to_string(i) + " below");
    if (hi < big) note(k.primal, (v - hi) / sc, feas, "row " + std::to_string(i) + " above");
    const double p = sg * s.pi[i];
    if (lo == -big) note(k.sign, p, opt, "sign of pi" + std::to_string(i));
    if (hi == big) note(k.sign, -p, opt, "sign of pi" + std::to_string(i));
    if (lo != hi) compl_sum += std::max(p, 0.0) * (lo > -big ? v - lo : 0) + std::max(-p, 0.0) * (hi < big ? hi - v : 0);
  }
  for (int j = 0; j < c.n; ++j) {
    const double x = s.x[j], l = c.lb[j], u = c.ub[j];
    if (l > -big) note(k.primal, (l - x) / (1 + std::fabs(l)), feas, "lower bound of x" + std::to_string(j));
    if (u < big) note(k.primal, (x - u) / (1 + std::fabs(u)), feas, "upper bound of x" + std::to_string(j));
    double at = 0, size = std::fabs(c.obj[j]) + std::fabs(qx[j]) + std::fabs(s.dj[j]);
    for (const auto &e : c.a[j]) {
      at += e.second * s.pi[e.first];
      size += std::fabs(e.second * s.pi[e.first]);
    }
    note(k.stationarity, std::fabs(c.obj[j] + qx[j] - at - s.dj[j]) / (1 + size), opt,
         "stationarity of x" + std::to_string(j));
    if (l == u) continue;
    const double d = sg * s.dj[j];
    if (u >= big) note(k.sign, -d / (1 + size), opt, "sign of dj" + std::to_string(j));
    if (l <= -big) note(k.sign, d / (1 + size), opt, "sign of dj" + std::to_string(j));
    compl_sum += std::max(d, 0.0) * (l > -big ? x - l : 0) + std::max(-d, 0.0) * (u < big ? u - x : 0);
  }
  note(k.complementarity, compl_sum / (1 + std::fabs(c.objective(s.x))), opt, "complementarity");
  return k;
}

}  // namespace qpbar
