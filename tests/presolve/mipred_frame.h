// A small frame for tests of single mixed-integer presolve reductions: a
// dense model with column types, its presolve record set up with the
// mixed-integer fields (types, integer counts, lattice pairs, the loaded row
// copy) and no reduction run, and brute-force checks by enumeration of the
// integer points: the points feasible in the model as loaded and in the
// record's working model, and the optimal values of both.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "presolve/preint.h"
#include "presolve/premip.h"
#include "presolve/presolve.h"
#include "problem/lprecord.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "test_support.h"
#include "virnolib.h"

namespace mipred {

struct Model {
  int objsen;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  std::string ctype;
};

// The model loaded and its record set up (the record is discarded with it).
struct Record {
  Model model;
  vtest::DenseModel dm;
  PresolveRecord *rec = nullptr;
  explicit Record(const Model &m)
      : model(m), dm(m.objsen, m.obj, m.lb, m.ub, m.rows, m.sense, m.rhs, {}, {{VRN_PARAM_SIMDISPLAY, 0}}) {
    EXPECT_EQ(VRNcopyctype(dm.env, dm.lp, m.ctype.c_str()), 0);
    Environment *env = reinterpret_cast<Environment *>(dm.env);
    vrnlp *lp = reinterpret_cast<vrnlp *>(dm.lp);
    const int probtype = lp->probtype;
    lp->probtype = LP_PROB_LP;
    EXPECT_EQ(pre_setup_presolve(env, lp, VRN_ALG_DUAL, nullptr), 0);
    lp->probtype = probtype;
    rec = lp->presolve;
    if (!rec) return;
    const int n = rec->orig_cols;
    rec->col_type = mem_alloc_n<char>(env, rec->col_cap);
    rec->row_int_count = mem_alloc_n<int>(env, std::max(rec->orig_rows, 1));
    for (int j = 0; j < n; ++j) rec->col_type[j] = m.ctype[j];
    EXPECT_EQ(pre_vargcd_create(env, n, rec->col_type, &rec->vargcd), 0);
    rec->coeredind = 2;
    rec->bndstrenind = 1;
    rec->epint = 1e-5;
    rec->derived_level = 0;
    rec->row_names = lp->data->rowname;
    rec->col_names = lp->data->colname;
    EXPECT_EQ(pre_keep_loaded_rows(env, rec), 0);
    pre_compute_row_activity_bounds(rec);
    pre_count_integer_columns_per_row(rec, rec->counter);
  }
  ~Record() {
    if (dm.lp) pre_discard_presolve(reinterpret_cast<Environment *>(dm.env), reinterpret_cast<vrnlp *>(dm.lp));
  }
  Environment *env() const { return reinterpret_cast<Environment *>(dm.env); }
  vrnlp *lp() const { return reinterpret_cast<vrnlp *>(dm.lp); }
  // The coefficient of column j in row i of the record's row-wise copy.
  double coef(int i, int j) const {
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k)
      if (rec->row_ind[k] == j) return rec->row_val[k];
    return 0;
  }
  // The coefficient in the column-wise copy (both copies must agree).
  double col_coef(int i, int j) const {
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k)
      if (rec->col_ind[k] == i) return rec->col_val[k];
    return 0;
  }
};

inline bool loaded_feasible(const Model &m, const std::vector<double> &x, double tol = 1e-9) {
  for (size_t j = 0; j < x.size(); ++j)
    if (x[j] < m.lb[j] - tol || x[j] > m.ub[j] + tol) return false;
  for (size_t i = 0; i < m.rows.size(); ++i) {
    double a = 0;
    for (size_t j = 0; j < x.size(); ++j) a += m.rows[i][j] * x[j];
    if (m.sense[i] == 'L' && a > m.rhs[i] + tol) return false;
    if (m.sense[i] == 'G' && a < m.rhs[i] - tol) return false;
    if (m.sense[i] == 'E' && std::fabs(a - m.rhs[i]) > tol) return false;
  }
  return true;
}

// Feasible in the record's working model: active columns within their bounds
// (and on their lattices), removed columns at their fixed bounds, and every
// active row within its sides over the active columns.
inline bool record_feasible(const PresolveRecord *rec, const std::vector<double> &x, double tol = 1e-9) {
  const int n = rec->orig_cols;
  for (int j = 0; j < n; ++j) {
    if (x[j] < rec->lb[j] - tol || x[j] > rec->ub[j] + tol) return false;
    const double s = pre_vargcd_step(rec->vargcd, j), o = pre_vargcd_offset(rec->vargcd, j);
    if (s > 0 && std::fabs((x[j] - o) / s - std::floor((x[j] - o) / s + 0.5)) > 1e-7) return false;
  }
  for (int i = 0; i < rec->orig_rows; ++i) {
    if (rec->row_active[i] < 0) continue;
    double a = 0;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k)
      if (rec->col_active[rec->row_ind[k]] >= 0) a += rec->row_val[k] * x[rec->row_ind[k]];
    if (rec->row_lo[i] > -1e20 && a < rec->row_lo[i] - tol) return false;
    if (rec->row_hi[i] < 1e20 && a > rec->row_hi[i] + tol) return false;
  }
  return true;
}

// Calls f on every integer point of the box [lb, ub] (finite, small).
inline void for_each_point(const std::vector<double> &lb, const std::vector<double> &ub,
                           const std::function<void(const std::vector<double> &)> &f) {
  const size_t n = lb.size();
  std::vector<double> x(lb);
  for (;;) {
    f(x);
    size_t j = 0;
    while (j < n && x[j] + 1 > ub[j] + 1e-9) {
      x[j] = lb[j];
      ++j;
    }
    if (j == n) return;
    x[j] += 1;
  }
}

// The best loaded objective (minimisation form) over the integer points, or
// 1e75 when none is feasible.
inline double brute_force_optimum(const Model &m) {
  double best = 1e75;
  for_each_point(m.lb, m.ub, [&](const std::vector<double> &x) {
    if (!loaded_feasible(m, x)) return;
    double z = 0;
    for (size_t j = 0; j < x.size(); ++j) z += m.obj[j] * x[j];
    best = std::min(best, m.objsen * z);
  });
  return best;
}

// The same over the record's working model (its objective in minimisation
// form with its constant); removed columns are held at their lower bound.
inline double record_optimum(const PresolveRecord *rec, const Model &m) {
  double best = 1e75;
  for_each_point(m.lb, m.ub, [&](const std::vector<double> &x) {
    for (int j = 0; j < rec->orig_cols; ++j)
      if (rec->col_active[j] < 0 && x[j] != m.lb[j]) return;
    std::vector<double> y(x);
    for (int j = 0; j < rec->orig_cols; ++j)
      if (rec->col_active[j] < 0) y[j] = rec->lb[j];
    if (!record_feasible(rec, y)) return;
    double z = rec->offset;
    for (int j = 0; j < rec->orig_cols; ++j)
      if (rec->col_active[j] >= 0) z += rec->obj[j] * y[j];
    best = std::min(best, z);
  });
  return best;
}

// Every integer point feasible as loaded stays feasible in the record; with
// exact, the converse too (the reduction kept exactly the integer points).
inline void expect_points_kept(const PresolveRecord *rec, const Model &m, bool exact) {
  int lost = 0, gained = 0;
  for_each_point(m.lb, m.ub, [&](const std::vector<double> &x) {
    const bool a = loaded_feasible(m, x), b = record_feasible(rec, x);
    if (a && !b) ++lost;
    if (!a && b) ++gained;
  });
  EXPECT_EQ(lost, 0) << "integer points lost";
  if (exact) {
    EXPECT_EQ(gained, 0) << "integer points gained";
  }
}

// A random pure-integer model with n columns in [0, 1..3] and m rows.
inline Model random_model(unsigned seed, int n, int m, bool allow_equal) {
  unsigned s = seed * 2654435761u + 12345u;
  auto next = [&s]() {
    s = s * 1103515245u + 12345u;
    return (s >> 16) & 0x7fff;
  };
  Model md;
  md.objsen = 1;
  for (int j = 0; j < n; ++j) {
    md.lb.push_back(0);
    md.ub.push_back(1 + next() % 3);
    md.obj.push_back(static_cast<double>(static_cast<int>(next() % 11) - 5));
    md.ctype.push_back(md.ub.back() == 1 ? 'B' : 'I');
  }
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(n, 0.0);
    double maxact = 0;
    for (int j = 0; j < n; ++j)
      if (next() % 3 == 0) {
        row[j] = static_cast<double>(static_cast<int>(next() % 13) - 4) * (next() % 4 == 0 ? 0.5 : 1.0);
        maxact += std::fabs(row[j]) * md.ub[j];
      }
    const int kind = static_cast<int>(next() % (allow_equal ? 5 : 4));
    md.rows.push_back(row);
    md.sense.push_back(kind == 4 ? 'E' : kind % 2 ? 'G' : 'L');
    md.rhs.push_back(std::floor(maxact * (next() % 100) / 200.0 * 2) / 2 + (next() % 3 == 0 ? 0.3 : 0.0));
  }
  return md;
}

}  // namespace mipred
