// Tiny pure-binary models for the cover tests: dense rows turned into an
// owning separation context (each inequality row followed by its slack), the
// feasible 0/1 points by enumeration, and the check that a cut holds at each.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cuts/cuts.h"
#include "mip/mipcliq.h"
#include "runtime/runtime.h"

namespace covertest {

struct BinaryModel {
  int n = 0;
  std::vector<std::vector<double>> rows;   // dense coefficients
  std::string sense;                       // 'L', 'G', 'E'
  std::vector<double> rhs;
  std::vector<std::vector<int>> cliques;   // literals +(j+1) / -(j+1); each also a constraint
  std::vector<double> lb, ub;              // empty: [0, 1]

  double lo(int j) const { return lb.empty() ? 0.0 : lb[static_cast<size_t>(j)]; }
  double hi(int j) const { return ub.empty() ? 1.0 : ub[static_cast<size_t>(j)]; }

  // Every 0/1 point within the bounds that satisfies the rows and the cliques.
  std::vector<std::vector<double>> feasible_points() const {
    std::vector<std::vector<double>> pts;
    for (uint32_t mask = 0; mask < (1u << n); ++mask) {
      std::vector<double> v(static_cast<size_t>(n));
      bool ok = true;
      for (int j = 0; j < n; ++j) {
        v[static_cast<size_t>(j)] = (mask >> j) & 1;
        ok = ok && v[static_cast<size_t>(j)] >= lo(j) && v[static_cast<size_t>(j)] <= hi(j);
      }
      for (size_t i = 0; i < rows.size() && ok; ++i) {
        double a = 0;
        for (int j = 0; j < n; ++j) a += rows[i][static_cast<size_t>(j)] * v[static_cast<size_t>(j)];
        ok = sense[i] == 'L' ? a <= rhs[i] + 1e-9 : sense[i] == 'G' ? a >= rhs[i] - 1e-9 : std::fabs(a - rhs[i]) <= 1e-9;
      }
      for (size_t c = 0; c < cliques.size() && ok; ++c) {
        double s = 0;
        for (int l : cliques[c]) s += l > 0 ? v[static_cast<size_t>(l - 1)] : 1.0 - v[static_cast<size_t>(-l - 1)];
        ok = s <= 1.0 + 1e-9;
      }
      if (ok) pts.push_back(v);
    }
    return pts;
  }
};

template <class T> T *take(Environment *env, int64_t n) { return mem_alloc_n<T>(env, std::max<int64_t>(n, 1)); }

// An owning context of the model at the point x (slacks computed).
inline SeparationContext *make_context(Environment *env, const BinaryModel &p, const std::vector<double> &x) {
  auto *c = static_cast<SeparationContext *>(mem_calloc(env->allocator, 1, sizeof(SeparationContext)));
  const int n = p.n, m = static_cast<int>(p.rows.size());
  c->at_node = 1;
  c->owns_rows = 1;
  c->ncols = n;
  c->nrows = c->nrows_created = c->row_capacity = c->model_rows = m;
  c->dim = n + m;
  c->row_beg = take<int64_t>(env, m);
  c->row_end = take<int64_t>(env, m);
  c->row_ind = take<int32_t>(env, (n + 1) * m);
  c->row_val = take<double>(env, (n + 1) * m);
  c->row_rhs = take<double>(env, m);
  c->row_sense = take<char>(env, m);
  c->row_rank = take<int32_t>(env, m);
  c->ctype = take<char>(env, n + m);
  c->lb = take<double>(env, n + m);
  c->ub = take<double>(env, n + m);
  c->node_lb = take<double>(env, n + m);
  c->node_ub = take<double>(env, n + m);
  c->x = take<double>(env, n + m);
  c->vub_partner = take<int32_t>(env, n + m);
  int64_t k = 0;
  for (int j = 0; j < n; ++j) {
    c->ctype[j] = 'B';
    c->lb[j] = c->node_lb[j] = p.lo(j);
    c->ub[j] = c->node_ub[j] = p.hi(j);
    c->vub_partner[j] = -1;
  }
  for (int i = 0; i < m; ++i) {
    c->row_beg[i] = k;
    bool integral = true;
    for (int j = 0; j < n; ++j) {
      const double a = p.rows[static_cast<size_t>(i)][static_cast<size_t>(j)];
      if (a == 0) continue;
      c->row_ind[k] = j;
      c->row_val[k++] = a;
      integral = integral && a == std::floor(a);
    }
    const char s = p.sense[static_cast<size_t>(i)];
    c->row_sense[i] = s;
    c->row_rhs[i] = p.rhs[static_cast<size_t>(i)];
    if (s != 'E') {
      c->row_ind[k] = n + i;
      c->row_val[k++] = s == 'L' ? 1.0 : -1.0;
    }
    c->row_end[i] = k;
    c->row_rank[i] = 0;
    c->ctype[n + i] = integral && c->row_rhs[i] == std::floor(c->row_rhs[i]) ? 'I' : 'C';
    c->vub_partner[n + i] = -1;
  }
  c->nnz = c->nnz_created = c->nnz_capacity = k;
  c->row_ind_copy = c->row_ind;
  c->row_val_copy = c->row_val;
  cut_compute_slack_bounds(c, c->lb, c->ub, 0, m, c->lb, c->ub, nullptr);
  for (int i = 0; i < m; ++i) {
    c->node_lb[n + i] = c->lb[n + i];
    c->node_ub[n + i] = c->ub[n + i];
  }
  for (int j = 0; j < n; ++j) c->x[j] = x[static_cast<size_t>(j)];
  cut_compute_slack_values(c, c->x, 0, m, nullptr);
  return c;
}

// A clique table of the model's cliques (lists on); null without cliques.
inline CliqueTable *make_cliques(Environment *env, const BinaryModel &p) {
  if (p.cliques.empty()) return nullptr;
  CliqueTable *t = nullptr;
  EXPECT_EQ(mip_clique_table_create(env, &t, p.n, 1, nullptr), 0);
  for (const auto &c : p.cliques) {
    std::vector<int32_t> lits(c.begin(), c.end());
    EXPECT_EQ(mip_clique_table_add(env, t, static_cast<int>(lits.size()), lits.data(), CLIQUE_KIND_ROW, nullptr,
                                   nullptr),
              0);
  }
  return t;
}

// The largest violation of the cut (columns only) over the points, scaled by
// max(1, |rhs|, largest coefficient); at most 1e-6 for a valid cut.
inline double worst_violation(const int32_t *ind, const double *val, int nnz, double rhs,
                              const std::vector<std::vector<double>> &pts) {
  double big = std::max(1.0, std::fabs(rhs));
  for (int k = 0; k < nnz; ++k) big = std::max(big, std::fabs(val[k]));
  double worst = -1e300;
  for (const auto &v : pts) {
    double a = 0;
    for (int k = 0; k < nnz; ++k) a += val[k] * v[static_cast<size_t>(ind[k])];
    worst = std::max(worst, (a - rhs) / big);
  }
  return worst;
}

inline double activity(const int32_t *ind, const double *val, int nnz, const std::vector<double> &x) {
  double a = 0;
  for (int k = 0; k < nnz; ++k) a += val[k] * x[static_cast<size_t>(ind[k])];
  return a;
}

}  // namespace covertest
