// Shared by the conflict refiner's test programs: sample models in fresh
// environments, infeasible variants, the conflict as VRNgetconflict reports
// it, and the independent checks of a reported conflict.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace conflict_test {

constexpr double kBig = 1e20;

// A model of the shared sample set in a fresh environment (screen output off).
struct Model {
  explicit Model(const std::string &name) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_SCRIND, 0), 0);
    lp = VRNcreateprob(env, &st, name.c_str());
    // A name with a folder ("netlib/sc50a") is a compressed shared model.
    const std::string file = name.find('/') != std::string::npos ? vtest::shared_model(name + ".mps.gz")
                                                                   : vtest::shared_model("sample/" + name + ".mps");
    EXPECT_EQ(VRNreadcopyprob(env, lp, file.c_str(), nullptr), 0) << file;
  }
  ~Model() {
    if (lp) VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  void capture() {
    VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    VRNgetchannels(env, &res, &warn, &err, &log);
    VRNaddfuncdest(env, res, &out, &vtest::TextCapture::put);
    VRNaddfuncdest(env, warn, &warnings, &vtest::TextCapture::put);
    VRNaddfuncdest(env, err, &errors, &vtest::TextCapture::put);
  }
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  vtest::TextCapture out, warnings, errors;
};

inline std::string mps(VRNENVptr env, VRNLPptr lp, const vtest::TempDir &dir, const std::string &name) {
  const std::string f = dir.file(name);
  EXPECT_EQ(VRNwriteprob(env, lp, f.c_str(), "MPS"), 0);
  return vtest::slurp(f);
}

inline bool is_mip(VRNENVptr env, VRNLPptr lp) { return VRNgetprobtype(env, lp) == 1; }

// Solves a copy of the model and says whether it is infeasible (the verdict
// of the engine's own optimizers on a problem built by the test).
inline bool infeasible(VRNENVptr env, VRNLPptr q) {
  const bool mip = is_mip(env, q);
  EXPECT_EQ(mip ? VRNmipopt(env, q) : VRNlpopt(env, q), 0);
  const int s = VRNgetstat(env, q);
  if (mip) {
    EXPECT_TRUE(s == 103 || s == 101 || s == 102 || s == 119) << s;
    return s == 103 || s == 119;
  }
  EXPECT_TRUE(s == VRN_STAT_INFEASIBLE || s == VRN_STAT_OPTIMAL || s == VRN_STAT_UNBOUNDED || s == 4) << s;
  return s == VRN_STAT_INFEASIBLE || s == 4;
}

// The same verdict at feasibility and optimality tolerances 1e-9: a model the
// default tolerances call infeasible may hold by a margin below them (the
// environment's two tolerances are put back after).
inline bool infeasible_tight(VRNENVptr env, VRNLPptr q) {
  double eprhs = 0, epopt = 0;
  EXPECT_EQ(VRNgetdblparam(env, VRN_PARAM_EPRHS, &eprhs), 0);
  EXPECT_EQ(VRNgetdblparam(env, VRN_PARAM_EPOPT, &epopt), 0);
  EXPECT_EQ(VRNsetdblparam(env, VRN_PARAM_EPRHS, 1e-9), 0);
  EXPECT_EQ(VRNsetdblparam(env, VRN_PARAM_EPOPT, 1e-9), 0);
  const bool inf = infeasible(env, q);
  VRNsetdblparam(env, VRN_PARAM_EPRHS, eprhs);
  VRNsetdblparam(env, VRN_PARAM_EPOPT, epopt);
  return inf;
}

// Whether y (one multiplier per row of the LP q) proves q infeasible, judged
// on q's own data: the rows combined with y (a positive multiplier on a
// row's lower side, a negative one on its upper side) give sum_i y_i a_i x >=
// L, while over the bounds the same combination z'x can reach at most U; U
// below L by more than the rounding of the terms is the proof.  Either sign
// of y is tried.  A combination z_j within the rounding of its terms counts
// as 0.
inline bool farkas_proves(VRNENVptr env, VRNLPptr q, const std::vector<double> &y) {
  vtest::LpModel m;
  if (!vtest::read_lp_model(env, q, &m)) return false;
  for (double sign : {1.0, -1.0}) {
    double L = 0, size = 0;
    bool finite = true;
    for (int i = 0; i < m.m && finite; ++i) {
      const double v = sign * y[i];
      if (v == 0) continue;
      double lo, hi;
      vtest::row_sides(m, i, &lo, &hi);
      const double side = v > 0 ? lo : hi;
      finite = std::fabs(side) < kBig;
      L += v * side;
      size += std::fabs(v * side);
    }
    // z_j within the rounding of its terms (1e-9 of their sizes) counts as
    // 0: a free column cannot take such a remainder anywhere.
    std::vector<double> z(m.n, 0.0), zsize(m.n, 0.0);
    for (int j = 0; j < m.n; ++j)
      for (int e = m.beg[j]; e < m.beg[j + 1]; ++e) {
        z[j] += sign * y[m.ind[e]] * m.val[e];
        zsize[j] += std::fabs(y[m.ind[e]] * m.val[e]);
      }
    double U = 0;
    for (int j = 0; j < m.n && finite; ++j) {
      if (std::fabs(z[j]) <= 1e-9 * zsize[j]) continue;
      const double bound = z[j] > 0 ? m.ub[j] : m.lb[j];
      finite = std::fabs(bound) < kBig;
      U += z[j] * bound;
      size += std::fabs(z[j] * bound);
    }
    if (finite && U < L - 1e-9 * (1 + size)) return true;
  }
  return false;
}

// A Farkas proof of the conflict model q from the dual simplex (presolve
// off, so that the simplex itself proves it), checked by farkas_proves;
// false when the dual simplex gives no proof.  With tol > 0 the dual runs at
// feasibility and optimality tolerances tol (a model that is feasible within
// the default tolerances may be infeasible beyond 1e-9: its proof is sought
// there; the check of the proof is the same).
inline bool farkas_infeasible(VRNENVptr env, VRNLPptr q, double tol = 0) {
  int st = 0;
  VRNLPptr c = VRNcloneprob(env, q, &st);
  int preind = 1;
  double eprhs = 0, epopt = 0;
  VRNgetintparam(env, VRN_PARAM_PREIND, &preind);
  VRNgetdblparam(env, VRN_PARAM_EPRHS, &eprhs);
  VRNgetdblparam(env, VRN_PARAM_EPOPT, &epopt);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  if (tol > 0) {
    VRNsetdblparam(env, VRN_PARAM_EPRHS, tol);
    VRNsetdblparam(env, VRN_PARAM_EPOPT, tol);
  }
  bool proven = false;
  if (VRNdualopt(env, c) == 0 && VRNgetstat(env, c) == VRN_STAT_INFEASIBLE) {
    std::vector<double> y(VRNgetnumrows(env, c));
    double proof = 0;
    proven = VRNdualfarkas(env, c, y.data(), &proof) == 0 && farkas_proves(env, c, y);
  }
  VRNsetintparam(env, VRN_PARAM_PREIND, preind);
  VRNsetdblparam(env, VRN_PARAM_EPRHS, eprhs);
  VRNsetdblparam(env, VRN_PARAM_EPOPT, epopt);
  VRNfreeprob(env, &c);
  return proven;
}

// Whether the LP q is shown feasible by a point: the dual simplex, presolve
// off, at feasibility and optimality tolerances 1e-9, and its x checked on
// q's data, each row within 1e-9 of 1 + |side| + the size of its terms at x,
// each bound within 1e-9 of 1 + |bound|.  A model that holds only far out
// (a member dropped from a conflict whose Farkas proof has a tiny weight on
// it forces a point 1e9 beyond that member) is judged at the size of its
// terms, where an absolute tolerance cannot hold in double arithmetic.
// method and preind choose another simplex (VRN_PARAM_LPMETHOD) and presolve.
inline bool feasible_by_point(VRNENVptr env, VRNLPptr q, int method_used = 2, int preind_used = 0) {
  int st = 0;
  VRNLPptr c = VRNcloneprob(env, q, &st);
  int preind = 1, method = 0;
  double eprhs = 0, epopt = 0;
  VRNgetintparam(env, VRN_PARAM_PREIND, &preind);
  VRNgetintparam(env, VRN_PARAM_LPMETHOD, &method);
  VRNgetdblparam(env, VRN_PARAM_EPRHS, &eprhs);
  VRNgetdblparam(env, VRN_PARAM_EPOPT, &epopt);
  VRNsetintparam(env, VRN_PARAM_PREIND, preind_used);
  VRNsetintparam(env, VRN_PARAM_LPMETHOD, method_used);
  VRNsetdblparam(env, VRN_PARAM_EPRHS, 1e-9);
  VRNsetdblparam(env, VRN_PARAM_EPOPT, 1e-9);
  bool holds = false;
  vtest::LpModel m;
  if (VRNlpopt(env, c) == 0 && VRNgetstat(env, c) == VRN_STAT_OPTIMAL && vtest::read_lp_model(env, c, &m)) {
    std::vector<double> x(m.n), act(m.m, 0.0), size(m.m, 0.0);
    holds = m.n == 0 || VRNgetx(env, c, x.data(), 0, m.n - 1) == 0;
    for (int j = 0; j < m.n && holds; ++j) {
      for (int e = m.beg[j]; e < m.beg[j + 1]; ++e) {
        act[m.ind[e]] += m.val[e] * x[j];
        size[m.ind[e]] += std::fabs(m.val[e] * x[j]);
      }
      if (m.lb[j] > -kBig && x[j] < m.lb[j] - 1e-9 * (1 + std::fabs(m.lb[j]))) holds = false;
      if (m.ub[j] < kBig && x[j] > m.ub[j] + 1e-9 * (1 + std::fabs(m.ub[j]))) holds = false;
    }
    for (int i = 0; i < m.m && holds; ++i) {
      double lo, hi;
      vtest::row_sides(m, i, &lo, &hi);
      if (lo > -kBig && act[i] < lo - 1e-9 * (1 + std::fabs(lo) + size[i])) holds = false;
      if (hi < kBig && act[i] > hi + 1e-9 * (1 + std::fabs(hi) + size[i])) holds = false;
    }
  }
  VRNsetintparam(env, VRN_PARAM_PREIND, preind);
  VRNsetintparam(env, VRN_PARAM_LPMETHOD, method);
  VRNsetdblparam(env, VRN_PARAM_EPRHS, eprhs);
  VRNsetdblparam(env, VRN_PARAM_EPOPT, epopt);
  VRNfreeprob(env, &c);
  return holds;
}

// What VRNgetconflict reports.
struct Conflict {
  int stat = 0;
  std::vector<int> rows, rowstat, cols, colstat;
};

inline int get_conflict(VRNENVptr env, VRNLPptr lp, Conflict *c) {
  const int m = VRNgetnumrows(env, lp), n = VRNgetnumcols(env, lp);
  c->rows.assign(m, -7);
  c->rowstat.assign(m, -7);
  c->cols.assign(n, -7);
  c->colstat.assign(n, -7);
  int nr = -1, nc = -1;
  const int st = VRNgetconflict(env, lp, &c->stat, c->rows.data(), c->rowstat.data(), &nr, c->cols.data(),
                                c->colstat.data(), &nc);
  if (st == 0) {
    c->rows.resize(nr);
    c->rowstat.resize(nr);
    c->cols.resize(nc);
    c->colstat.resize(nc);
  }
  return st;
}

// The model of a conflict: the conflict rows and bounds, the bounds no group
// holds (those of binary columns), every other bound free, types kept.
// drop_row / drop_col (with its side 'L' or 'U') leave out one member.
inline VRNLPptr conflict_model(VRNENVptr env, VRNLPptr lp, const Conflict &c, int drop_row = -1, int drop_col = -1,
                        char drop_side = 0) {
  int st = 0;
  VRNLPptr q = VRNcloneprob(env, lp, &st);
  EXPECT_EQ(st, 0);
  const int m = VRNgetnumrows(env, lp), n = VRNgetnumcols(env, lp);
  std::vector<char> ctype(n, 'C');
  if (is_mip(env, lp)) VRNgetctype(env, lp, ctype.data(), 0, n - 1);
  std::vector<double> lb(n), ub(n);
  VRNgetlb(env, lp, lb.data(), 0, n - 1);
  VRNgetub(env, lp, ub.data(), 0, n - 1);
  std::vector<char> keep_lo(n, 0), keep_up(n, 0);
  for (size_t k = 0; k < c.cols.size(); ++k) {
    const int j = c.cols[k], s = c.colstat[k];
    if (s == 0 || s == 3) keep_lo[j] = keep_up[j] = 1;
    if (s == 1 || s == 4) keep_lo[j] = 1;
    if (s == 2 || s == 5) keep_up[j] = 1;
  }
  if (drop_col >= 0) (drop_side == 'L' ? keep_lo : keep_up)[drop_col] = 0;
  for (int j = 0; j < n; ++j) {
    if (ctype[j] == 'B') continue;  // a binary's bounds are in no group
    const char L = 'L', U = 'U';
    const double lo = keep_lo[j] ? lb[j] : -kBig, hi = keep_up[j] ? ub[j] : kBig;
    EXPECT_EQ(VRNchgbds(env, q, 1, &j, &L, &lo), 0);
    EXPECT_EQ(VRNchgbds(env, q, 1, &j, &U, &hi), 0);
  }
  std::vector<int> del(m, 1);
  for (int i : c.rows) del[i] = 0;
  if (drop_row >= 0) del[drop_row] = 1;
  EXPECT_EQ(VRNdelsetrows(env, q, del.data()), 0);
  std::vector<double> zero(n, 0.0);
  std::vector<int> all(n);
  for (int j = 0; j < n; ++j) all[j] = j;
  EXPECT_EQ(VRNchgobj(env, q, n, all.data(), zero.data()), 0);
  return q;
}

// Checks a reported conflict: infeasible by itself (at tolerances 1e-9, and
// for an LP by a Farkas proof the test checks), and
// every proven member needed (the model without it is feasible); with
// every_member, each listed member, proven or possible, is needed.
inline void check_conflict(VRNENVptr env, VRNLPptr lp, const Conflict &c, bool proven_expected,
                           bool every_member = false) {
  VRNLPptr q = conflict_model(env, lp, c);
  EXPECT_TRUE(infeasible_tight(env, q)) << "the reported conflict is feasible";
  if (!is_mip(env, q)) {
    EXPECT_TRUE(farkas_infeasible(env, q)) << "no Farkas proof of the reported conflict";
  }
  VRNfreeprob(env, &q);
  int proven = 0;
  for (size_t k = 0; k < c.rows.size(); ++k) {
    if (c.rowstat[k] != 3 && !every_member) continue;
    ++proven;
    VRNLPptr r = conflict_model(env, lp, c, c.rows[k]);
    EXPECT_FALSE(infeasible_tight(env, r)) << "row " << c.rows[k] << " is not needed";
    VRNfreeprob(env, &r);
  }
  for (size_t k = 0; k < c.cols.size(); ++k) {
    const int s = c.colstat[k];
    for (char side : {'L', 'U'}) {
      bool member = s == 3 || (side == 'L' && s == 4) || (side == 'U' && s == 5);
      if (every_member) member = s == 0 || s == 3 || (side == 'L' && (s == 1 || s == 4)) ||
                                 (side == 'U' && (s == 2 || s == 5));
      if (!member) continue;
      ++proven;
      VRNLPptr r = conflict_model(env, lp, c, -1, c.cols[k], side);
      EXPECT_FALSE(infeasible_tight(env, r)) << "bound " << side << " of column " << c.cols[k] << " is not needed";
      VRNfreeprob(env, &r);
    }
  }
  if (proven_expected) {
    EXPECT_GT(proven, 0);
  }
}

// Makes a feasible LP infeasible by moving one bound: the lower bound of the
// first column whose largest value over the model is finite goes above it.
inline void move_a_bound(VRNENVptr env, VRNLPptr lp) {
  int st = 0;
  VRNLPptr q = VRNcloneprob(env, lp, &st);
  ASSERT_EQ(st, 0);
  // The largest values over the LP relaxation: past them even the relaxation
  // is infeasible.
  if (is_mip(env, q)) {
    ASSERT_EQ(VRNchgprobtype(env, q, 0), 0);
  }
  const int n = VRNgetnumcols(env, q);
  std::vector<double> zero(n, 0.0);
  std::vector<int> all(n);
  for (int j = 0; j < n; ++j) all[j] = j;
  for (int j = 0; j < n; ++j) {
    ASSERT_EQ(VRNchgobj(env, q, n, all.data(), zero.data()), 0);
    const double one = 1.0;
    ASSERT_EQ(VRNchgobj(env, q, 1, &j, &one), 0);
    VRNchgobjsen(env, q, VRN_MAX);
    ASSERT_EQ(VRNlpopt(env, q), 0);
    if (VRNgetstat(env, q) != VRN_STAT_OPTIMAL) continue;
    double top = 0;
    ASSERT_EQ(VRNgetobjval(env, q, &top), 0);
    const char L = 'L';
    const double lo = top + 1.0 + std::fabs(top) * 0.1;
    ASSERT_EQ(VRNchgbds(env, lp, 1, &j, &L, &lo), 0);
    VRNfreeprob(env, &q);
    return;
  }
  VRNfreeprob(env, &q);
  FAIL() << "no column with a finite maximum";
}

// Makes a feasible LP infeasible by moving one right-hand side: the first G
// or E row whose largest activity over the other rows is finite (with skip,
// the one after skip such rows) gets a right-hand side above it, by
// 1 + 0.1 |top|, or with margin > 0 by margin (1 + |top|).
inline void move_an_rhs(VRNENVptr env, VRNLPptr lp, int skip = 0, double margin = -1) {
  int st = 0;
  VRNLPptr q = VRNcloneprob(env, lp, &st);
  ASSERT_EQ(st, 0);
  if (is_mip(env, q)) {
    ASSERT_EQ(VRNchgprobtype(env, q, 0), 0);
  }
  const int n = VRNgetnumcols(env, q), m = VRNgetnumrows(env, q);
  std::vector<char> sense(m);
  ASSERT_EQ(VRNgetsense(env, q, sense.data(), 0, m - 1), 0);
  std::vector<int> all(n);
  for (int j = 0; j < n; ++j) all[j] = j;
  VRNchgobjsen(env, q, VRN_MAX);
  for (int i = 0; i < m; ++i) {
    if (sense[i] != 'G' && sense[i] != 'E') continue;
    std::vector<double> obj(n, 0.0), val(n);
    std::vector<int> ind(n);
    int nz = 0, beg = 0, surplus = 0;
    ASSERT_EQ(VRNgetrows(env, q, &nz, &beg, ind.data(), val.data(), n, &surplus, i, i), 0);
    for (int k = 0; k < nz; ++k) obj[ind[k]] = val[k];
    ASSERT_EQ(VRNchgobj(env, q, n, all.data(), obj.data()), 0);
    // The largest activity over the other rows: the row itself is freed.
    double rhs0 = 0;
    ASSERT_EQ(VRNgetrhs(env, q, &rhs0, i, i), 0);
    const char L = 'L';
    const double big = kBig;
    ASSERT_EQ(VRNchgsense(env, q, 1, &i, &L), 0);
    ASSERT_EQ(VRNchgrhs(env, q, 1, &i, &big), 0);
    ASSERT_EQ(VRNlpopt(env, q), 0);
    const int stat = VRNgetstat(env, q);
    double top = 0;
    if (stat == VRN_STAT_OPTIMAL) {
      ASSERT_EQ(VRNgetobjval(env, q, &top), 0);
    }
    ASSERT_EQ(VRNchgsense(env, q, 1, &i, &sense[i]), 0);
    ASSERT_EQ(VRNchgrhs(env, q, 1, &i, &rhs0), 0);
    if (stat != VRN_STAT_OPTIMAL) continue;
    if (skip-- > 0) continue;
    const double rhs = margin > 0 ? top + margin * (1 + std::fabs(top)) : top + 1.0 + std::fabs(top) * 0.1;
    ASSERT_EQ(VRNchgrhs(env, lp, 1, &i, &rhs), 0);
    VRNfreeprob(env, &q);
    return;
  }
  VRNfreeprob(env, &q);
  FAIL() << "no row with a finite largest activity";
}

// A model held just past its known optimum z* (objective offset included):
// the row c'x + offset <= z* - delta (1 + |z*|) for a minimisation (>= and +
// for a maximisation), which leaves it infeasible by little.
inline void objective_below_optimum(VRNENVptr env, VRNLPptr lp, double zstar, double delta) {
  const int n = VRNgetnumcols(env, lp);
  std::vector<double> obj(n);
  ASSERT_EQ(VRNgetobj(env, lp, obj.data(), 0, n - 1), 0);
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(env, lp, &model));
  const double offset = model.objoffset;
  std::vector<int> ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j)
    if (obj[j] != 0) ind.push_back(j), val.push_back(obj[j]);
  const bool min = VRNgetobjsen(env, lp) == VRN_MIN;
  const char sense = min ? 'L' : 'G';
  const double rhs = zstar - offset + (min ? -delta : delta) * (1 + std::fabs(zstar));
  const int beg = 0;
  ASSERT_EQ(VRNaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                       nullptr, nullptr),
            0);
}

// p0033 with its objective as a row below the optimum 3089.
inline void cut_objective(VRNENVptr env, VRNLPptr lp, double limit) {
  const int n = VRNgetnumcols(env, lp);
  std::vector<double> obj(n);
  ASSERT_EQ(VRNgetobj(env, lp, obj.data(), 0, n - 1), 0);
  std::vector<int> ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j)
    if (obj[j] != 0) {
      ind.push_back(j);
      val.push_back(obj[j]);
    }
  const char L = 'L';
  const int beg = 0;
  ASSERT_EQ(VRNaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &limit, &L, &beg, ind.data(), val.data(),
                       nullptr, nullptr),
            0);
}

// exmip1 infeasible by integrality alone: with COL07 held at 0 the range row
// ROW04, 2.8 COL04 - 1.2 COL07 in [1, 2], asks the binary COL04 for a value
// in [0.36, 0.71]; the LP relaxation stays feasible.
inline void integer_gap(VRNENVptr env, VRNLPptr lp) {
  int row = -1, col = -1;
  ASSERT_EQ(VRNgetrowindex(env, lp, "ROW04", &row), 0);
  ASSERT_EQ(VRNgetcolindex(env, lp, "COL07", &col), 0);
  const double rhs = 1.0, range = 1.0, zero = 0.0;
  const char U = 'U';
  ASSERT_EQ(VRNchgrhs(env, lp, 1, &row, &rhs), 0);
  ASSERT_EQ(VRNchgrngval(env, lp, 1, &row, &range), 0);
  ASSERT_EQ(VRNchgbds(env, lp, 1, &col, &U, &zero), 0);
}

struct RefineCase {
  const char *model;
  const char *variant;   // "" as read, "bound", "rhs", "objective", "integer"
  int algorithm;
};

inline void PrintTo(const RefineCase &c, std::ostream *os) { *os << c.model << "/" << c.variant << "/" << c.algorithm; }


// Refines the case and checks the conflict it reports.
inline void refine_and_check(const RefineCase &c) {
  Model m(c.model);
  if (std::strcmp(c.variant, "bound") == 0) move_a_bound(m.env, m.lp);
  if (std::strcmp(c.variant, "rhs") == 0) move_an_rhs(m.env, m.lp);
  if (std::strcmp(c.variant, "objective") == 0) cut_objective(m.env, m.lp, 3088.0);
  if (std::strcmp(c.variant, "integer") == 0) integer_gap(m.env, m.lp);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_CONFLICTALG, c.algorithm), 0);
  vtest::TempDir dir;
  const std::string before = mps(m.env, m.lp, dir, "before.mps");
  int nr = -1, nc = -1;
  ASSERT_EQ(VRNrefineconflict(m.env, m.lp, &nr, &nc), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 31);
  EXPECT_EQ(mps(m.env, m.lp, dir, "after.mps"), before);
  Conflict conf;
  ASSERT_EQ(get_conflict(m.env, m.lp, &conf), 0);
  EXPECT_EQ(conf.stat, 31);
  EXPECT_EQ(static_cast<int>(conf.rows.size()), nr);
  EXPECT_EQ(static_cast<int>(conf.cols.size()), nc);
  // Proven statuses come from exact tests (algorithm 6, and the full-solve
  // verification that ends the automatic mode) and from the IIS path on an
  // LP; a node-limited or propagation search reports possible members only.
  const bool proven = c.algorithm != 5 && c.algorithm != 2 && (c.algorithm != 4 || !is_mip(m.env, m.lp));
  if (!proven) {
    for (int s : conf.rowstat) EXPECT_EQ(s, 0);
    for (int s : conf.colstat) EXPECT_TRUE(s >= 0 && s <= 2) << s;
  }
  check_conflict(m.env, m.lp, conf, proven);
  // The written conflict reads back as an infeasible model.
  const std::string file = dir.file("conflict.lp");
  ASSERT_EQ(VRNclpwrite(m.env, m.lp, file.c_str()), 0);
  const std::string text = vtest::slurp(file);
  int st = 0;
  VRNLPptr back = VRNcreateprob(m.env, &st, "back");
  ASSERT_EQ(VRNreadcopyprob(m.env, back, file.c_str(), "LP"), 0) << text;
  EXPECT_TRUE(infeasible(m.env, back)) << text;
  VRNfreeprob(m.env, &back);
  bool equality = false;
  const int mrows = VRNgetnumrows(m.env, m.lp);
  std::vector<char> sense(mrows);
  VRNgetsense(m.env, m.lp, sense.data(), 0, mrows - 1);
  for (int i : conf.rows) equality |= sense[i] == 'E';
  EXPECT_EQ(text.find("\\Sum of equality rows in the conflict:") != std::string::npos, equality) << text;
}

}  // namespace conflict_test
