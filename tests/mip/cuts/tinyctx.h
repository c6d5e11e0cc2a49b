// Tiny MIPs by dense rows for the cut tests of the flow families: an owning
// separation context built by hand (the layout of a node context: each
// inequality row with its slack entry behind), and the feasible points of the
// box on a grid.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mip/cuts/kernel.h"
#include "runtime/runtime.h"

namespace tinyctx {

struct TinyMip {
  std::vector<double> lb, ub;
  std::string types;                      // per column
  std::vector<std::vector<double>> rows;  // dense coefficients
  std::string sense;
  std::vector<double> rhs;
  std::vector<int> partner;               // per column: VUB partner or -1 (empty: none)

  int n() const { return static_cast<int>(lb.size()); }
  int m() const { return static_cast<int>(rows.size()); }
  double a(int i, int j) const { return rows[static_cast<size_t>(i)][static_cast<size_t>(j)]; }

  // Appends k binary columns.
  void add_binaries(int k) {
    for (int j = 0; j < k; ++j) {
      types += 'B';
      lb.push_back(0);
      ub.push_back(1);
    }
  }

  // Switches arc j off with binary y: the row x_j - ub_j y <= 0 and the
  // partner entry (partner must already span every column).
  void switch_arc(int j, int y) {
    std::vector<double> r(static_cast<size_t>(n()), 0.0);
    r[static_cast<size_t>(j)] = 1;
    r[static_cast<size_t>(y)] = -ub[static_cast<size_t>(j)];
    rows.push_back(r);
    sense += 'L';
    rhs.push_back(0);
    partner[static_cast<size_t>(j)] = y;
  }

  bool feasible(const std::vector<double> &v) const {
    for (int i = 0; i < m(); ++i) {
      double s = 0;
      for (int j = 0; j < n(); ++j) s += a(i, j) * v[static_cast<size_t>(j)];
      const double r = rhs[static_cast<size_t>(i)];
      const char c = sense[static_cast<size_t>(i)];
      if (c == 'L' ? s > r + 1e-9 : c == 'G' ? s < r - 1e-9 : std::fabs(s - r) > 1e-9) return false;
    }
    return true;
  }

  // Every point of the box, integers at integer values and continuous columns
  // on a grid of `step`, that satisfies every row.
  std::vector<std::vector<double>> feasible_points(double step) const {
    std::vector<std::vector<double>> pts;
    std::vector<double> v(lb);
    while (true) {
      if (feasible(v)) pts.push_back(v);
      int j = 0;
      for (; j < n(); ++j) {
        auto &x = v[static_cast<size_t>(j)];
        x += types[static_cast<size_t>(j)] == 'C' ? step : 1.0;
        if (x <= ub[static_cast<size_t>(j)] + 1e-9) break;
        x = lb[static_cast<size_t>(j)];
      }
      if (j == n()) break;
    }
    return pts;
  }
};

template <class T> T *alloc(Environment *env, int64_t n) { return mem_alloc_n<T>(env, std::max<int64_t>(n, 1)); }

inline SeparationContext *make_context(Environment *env, const TinyMip &p) {
  auto *c = static_cast<SeparationContext *>(mem_calloc(env->allocator, 1, sizeof(SeparationContext)));
  const int n = p.n(), m = p.m();
  c->at_node = 1;
  c->owns_rows = 1;
  c->ncols = n;
  c->nrows = c->nrows_created = c->row_capacity = c->model_rows = m;
  c->dim = n + m;
  c->row_beg = alloc<int64_t>(env, m);
  c->row_end = alloc<int64_t>(env, m);
  c->row_ind = alloc<int32_t>(env, (n + 1) * m);
  c->row_val = alloc<double>(env, (n + 1) * m);
  c->row_rhs = alloc<double>(env, m);
  c->row_sense = alloc<char>(env, m);
  c->row_rank = alloc<int32_t>(env, m);
  c->ctype = alloc<char>(env, n + m);
  c->lb = alloc<double>(env, n + m);
  c->ub = alloc<double>(env, n + m);
  c->x = alloc<double>(env, n + m);
  c->vub_partner = alloc<int32_t>(env, n + m);
  int64_t k = 0;
  for (int j = 0; j < n; ++j) {
    c->ctype[j] = p.types[static_cast<size_t>(j)];
    c->lb[j] = p.lb[static_cast<size_t>(j)];
    c->ub[j] = p.ub[static_cast<size_t>(j)];
    c->vub_partner[j] = p.partner.empty() ? -1 : p.partner[static_cast<size_t>(j)];
  }
  for (int i = 0; i < m; ++i) {
    c->row_beg[i] = k;
    bool integral = true;
    for (int j = 0; j < n; ++j) {
      const double a = p.a(i, j);
      if (a == 0) continue;
      c->row_ind[k] = j;
      c->row_val[k] = a;
      ++k;
      integral = integral && c->ctype[j] != 'C' && a == std::floor(a);
    }
    const char s = p.sense[static_cast<size_t>(i)];
    c->row_sense[i] = s;
    c->row_rhs[i] = p.rhs[static_cast<size_t>(i)];
    integral = integral && c->row_rhs[i] == std::floor(c->row_rhs[i]);
    if (s != 'E') {
      c->row_ind[k] = n + i;
      c->row_val[k] = s == 'L' ? 1.0 : -1.0;
      ++k;
    }
    c->row_end[i] = k;
    c->row_rank[i] = 0;
    c->ctype[n + i] = integral ? 'I' : 'C';
    c->vub_partner[n + i] = -1;
  }
  c->nnz = c->nnz_created = c->nnz_capacity = k;
  c->row_ind_copy = c->row_ind;
  c->row_val_copy = c->row_val;
  cut_compute_slack_bounds(c, c->lb, c->ub, 0, m, c->lb, c->ub, nullptr);
  return c;
}

inline void set_point(SeparationContext *c, const std::vector<double> &x) {
  for (int j = 0; j < c->ncols; ++j) c->x[j] = x[static_cast<size_t>(j)];
  cut_compute_slack_values(c, c->x, 0, c->nrows, nullptr);
}

// The largest violation of a structural cut (ind, val, rhs) over the points.
inline double worst_violation(int nnz, const int *ind, const double *val, double rhs,
                              const std::vector<std::vector<double>> &pts) {
  double worst = -1e300;
  for (const auto &v : pts) {
    double s = -rhs;
    for (int k = 0; k < nnz; ++k) s += val[k] * v[static_cast<size_t>(ind[k])];
    worst = std::max(worst, s);
  }
  return worst;
}

}  // namespace tinyctx
