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

#include "mip/cuts/kernel.h"
#include "mip/structure/cliques.h"
#include "runtime/runtime.h"
#include "tinyctx.h"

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

// An owning context of the model at the point x (slacks computed): the
// context of the flow-family tests over binary columns, with node bounds
// equal to its global bounds.
inline SeparationContext *make_context(Environment *env, const BinaryModel &p, const std::vector<double> &x) {
  tinyctx::TinyMip t;
  for (int j = 0; j < p.n; ++j) {
    t.lb.push_back(p.lo(j));
    t.ub.push_back(p.hi(j));
  }
  t.types.assign(static_cast<size_t>(p.n), 'B');
  t.rows = p.rows;
  t.sense = p.sense;
  t.rhs = p.rhs;
  SeparationContext *c = tinyctx::make_context(env, t);
  const int dim = c->dim;
  c->node_lb = mem_alloc_n<double>(env, std::max(dim, 1));
  c->node_ub = mem_alloc_n<double>(env, std::max(dim, 1));
  for (int j = 0; j < dim; ++j) {
    c->node_lb[j] = c->lb[j];
    c->node_ub[j] = c->ub[j];
  }
  tinyctx::set_point(c, x);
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
