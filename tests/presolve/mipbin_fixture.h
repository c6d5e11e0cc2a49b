// A small mixed-integer model on a presolve record, for tests of the integer
// reductions run directly on the record: the record as the MIP presolve sets
// it up (column types, integer counts per row, activity bounds), the optimum
// by enumeration of the integer points (every column integer and bounded),
// and the check that the presolved problem, enumerated the same way and every
// feasible point of it uncrushed, reaches that optimum with points feasible
// in the original model.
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
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace mipbin {

// The model: min or max c'x over dense rows with the types given.
struct Model {
  int objsen;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  std::string ctype;
};

// A model in the form the enumeration reads: columns with bounds and types,
// rows a'x between lo and hi.
struct Dense {
  int n = 0, m = 0;
  std::vector<double> lb, ub, obj;
  std::vector<std::vector<double>> a;  // [m][n]
  std::vector<double> lo, hi;
  double offset = 0;
};

inline Dense dense_of(const Model &md) {
  Dense d;
  d.n = static_cast<int>(md.obj.size());
  d.m = static_cast<int>(md.rows.size());
  d.lb = md.lb;
  d.ub = md.ub;
  d.obj = md.obj;
  for (double &c : d.obj) c *= md.objsen;
  d.a = md.rows;
  for (int i = 0; i < d.m; ++i) {
    const char s = md.sense[i];
    d.lo.push_back(s == 'L' ? -1e30 : md.rhs[i]);
    d.hi.push_back(s == 'G' ? 1e30 : md.rhs[i]);
  }
  return d;
}

inline bool feasible(const Dense &d, const std::vector<double> &x, double tol = 1e-6) {
  for (int j = 0; j < d.n; ++j)
    if (x[j] < d.lb[j] - tol || x[j] > d.ub[j] + tol) return false;
  for (int i = 0; i < d.m; ++i) {
    double v = 0;
    for (int j = 0; j < d.n; ++j) v += d.a[i][j] * x[j];
    const double t = tol * std::max(1.0, std::fabs(v));
    if (v < d.lo[i] - t || v > d.hi[i] + t) return false;
  }
  return true;
}

inline double value(const Dense &d, const std::vector<double> &x) {
  double v = d.offset;
  for (int j = 0; j < d.n; ++j) v += d.obj[j] * x[j];
  return v;
}

// Calls f on every integer point within the bounds (all columns integer).
inline void enumerate(const Dense &d, const std::function<void(const std::vector<double> &)> &f) {
  std::vector<double> x(d.n);
  for (int j = 0; j < d.n; ++j) x[j] = std::ceil(d.lb[j] - 1e-9);
  if (d.n == 0) {
    f(x);
    return;
  }
  for (;;) {
    f(x);
    int j = 0;
    while (j < d.n) {
      x[j] += 1;
      if (x[j] <= d.ub[j] + 1e-9) break;
      x[j] = std::ceil(d.lb[j] - 1e-9);
      ++j;
    }
    if (j == d.n) return;
  }
}

// The optimum (minimisation form) over the feasible integer points; 1e75
// when there is none.
inline double brute_optimum(const Dense &d) {
  double best = 1e75;
  enumerate(d, [&](const std::vector<double> &x) {
    if (feasible(d, x)) best = std::min(best, value(d, x));
  });
  return best;
}

struct Fixture : vtest::DenseModel {
  Model md;
  explicit Fixture(const Model &m)
      : DenseModel(m.objsen, m.obj, m.lb, m.ub, m.rows, m.sense, m.rhs, {}, {{VRN_PARAM_SIMDISPLAY, 0}}), md(m) {
    EXPECT_EQ(VRNcopyctype(env, lp, md.ctype.c_str()), 0);
  }
  ~Fixture() {
    if (lp && lp->presolve) pre_discard_presolve(env, lp);
  }
  // The record as the MIP presolve sets it up, with a lattice record of
  // plain integrality when asked.
  PresolveRecord *setup(bool lattice = false) {
    const int32_t probtype = lp->probtype;
    lp->probtype = LP_PROB_LP;
    EXPECT_EQ(pre_setup_presolve(env, lp, VRN_ALG_DUAL, nullptr), 0);
    lp->probtype = probtype;
    PresolveRecord *rec = lp->presolve;
    if (!rec) return nullptr;
    rec->col_type = pre_alloc<char>(env, rec->col_cap);
    rec->row_int_count = pre_alloc<int>(env, rec->orig_rows);
    for (int j = 0; j < rec->orig_cols; ++j) rec->col_type[j] = j < static_cast<int>(md.ctype.size()) ? md.ctype[j] : 'C';
    pre_compute_row_activity_bounds(rec);
    pre_count_integer_columns_per_row(rec, rec->counter);
    if (lattice && !rec->vargcd) {
      EXPECT_EQ(pre_vargcd_create(env, rec->orig_cols, rec->col_type, &rec->vargcd), 0);
    }
    return rec;
  }
  // Finishes the presolve, enumerates the presolved problem and uncrushes
  // each of its feasible points: each must be feasible in the original
  // model, and the best of them must reach the original optimum.
  void check_presolved_optimum() {
    PresolveRecord *rec = lp->presolve;
    ASSERT_NE(rec, nullptr);
    const int n0 = static_cast<int>(md.obj.size());
    // Types of the presolved columns, read before the finish.
    std::vector<char> wtype(rec->col_type, rec->col_type + rec->orig_cols);
    ASSERT_EQ(pre_finish_presolve(env, lp, rec), 0);
    rec = lp->presolve;
    if (!rec) return;  // nothing changed: the model is solved as it is
    const Dense orig = dense_of(md);
    const double want = brute_optimum(orig);
    double best = 1e75;
    int bad = 0;
    std::vector<double> x(n0);
    vrnlp *red = rec->reduced;
    if (!red) {
      ASSERT_EQ(post_uncrush_x(env, lp, x.data(), nullptr, n0), 0);
      if (feasible(orig, x)) best = value(orig, x);
      else ++bad;
    } else {
      const ProblemData *p = red->data;
      Dense d;
      d.n = p->ncols;
      d.m = p->nrows;
      d.lb.assign(p->lb, p->lb + d.n);
      d.ub.assign(p->ub, p->ub + d.n);
      d.obj.assign(d.n, 0);
      d.a.assign(d.m, std::vector<double>(d.n, 0));
      for (int k = 0; k < d.n; ++k)
        for (int64_t e = p->matbeg[k]; e < p->matbeg[k] + p->matcnt[k]; ++e) d.a[p->matind[e]][k] += p->matval[e];
      for (int i = 0; i < d.m; ++i) {
        const char s = p->sense[i];
        const double r = p->rhs[i], g = p->rngval ? p->rngval[i] : 0;
        d.lo.push_back(s == 'L' ? -1e30 : s == 'R' ? std::min(r, r + g) : r);
        d.hi.push_back(s == 'G' ? 1e30 : s == 'R' ? std::max(r, r + g) : r);
      }
      for (int j = 0; j < rec->orig_cols; ++j) {
        const int k = rec->maps.col_map[j];
        if (k >= 0 && k < d.n) {
          ASSERT_NE(wtype[j], 'C') << "the enumeration needs integer columns";
        }
      }
      enumerate(d, [&](const std::vector<double> &px) {
        if (!feasible(d, px)) return;
        EXPECT_EQ(post_uncrush_x(env, lp, x.data(), px.data(), n0), 0);
        if (!feasible(orig, x)) {
          ++bad;
          return;
        }
        best = std::min(best, value(orig, x));
      });
    }
    EXPECT_EQ(bad, 0) << "presolved points infeasible in the original model";
    EXPECT_NEAR(best, want, 1e-7);
  }
  // Every feasible point of the original model, crushed, is feasible in
  // the presolved problem (a primal reduction loses none).
  void check_points_kept() {
    PresolveRecord *rec = lp->presolve;
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(pre_finish_presolve(env, lp, rec), 0);
    rec = lp->presolve;
    if (!rec || !rec->reduced) return;
    vrnlp *red = rec->reduced;
    const ProblemData *p = red->data;
    const Dense orig = dense_of(md);
    std::vector<double> px(p->ncols);
    int lost = 0;
    enumerate(orig, [&](const std::vector<double> &x) {
      if (!feasible(orig, x)) return;
      EXPECT_EQ(post_crush_x(env, lp, x.data(), px.data()), 0);
      for (int k = 0; k < p->ncols; ++k)
        if (px[k] < p->lb[k] - 1e-6 || px[k] > p->ub[k] + 1e-6) {
          ++lost;
          return;
        }
      std::vector<double> act(p->nrows, 0);
      for (int k = 0; k < p->ncols; ++k)
        for (int64_t e = p->matbeg[k]; e < p->matbeg[k] + p->matcnt[k]; ++e) act[p->matind[e]] += p->matval[e] * px[k];
      for (int i = 0; i < p->nrows; ++i) {
        const char s = p->sense[i];
        const double r = p->rhs[i], g = p->rngval ? p->rngval[i] : 0;
        const double lo = s == 'L' ? -1e30 : s == 'R' ? std::min(r, r + g) : r;
        const double hi = s == 'G' ? 1e30 : s == 'R' ? std::max(r, r + g) : r;
        if (act[i] < lo - 1e-6 || act[i] > hi + 1e-6) {
          ++lost;
          return;
        }
      }
    });
    EXPECT_EQ(lost, 0) << "feasible points cut off by a primal reduction";
  }
};

}  // namespace mipbin
