// What the tests of the tableau separators share: a MIP problem prepared for
// the search (MIP object, search structures), its LP relaxation solved in a
// copy, a root separation context on it and a cut pool; the cuts of the
// pool's slot read back; small random MIPs with every integer point
// enumerable.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mip/cuts/kernel.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace tabtest {

// The root of a MIP: relaxation solved, context and pool ready.
struct Root {
  VRNENVptr env = nullptr;
  VRNLPptr mip_lp = nullptr;  // not owned
  VRNLPptr relax = nullptr;
  Environment *e = nullptr;
  vrnlp *rec = nullptr, *lprec = nullptr;
  MipObject *mip = nullptr;
  SeparationContext *ctx = nullptr;
  CutPool *pool = nullptr;
  int status = -1;   // 0 when everything above is ready
  int lpstat = 0;    // solution status of the relaxation
  int stage = 0;     // the set-up step reached (for a failure message)

  Root(VRNENVptr env_, VRNLPptr lp_) : env(env_), mip_lp(lp_) {
    e = reinterpret_cast<Environment *>(env);
    rec = reinterpret_cast<vrnlp *>(mip_lp);
    // Pending changes (rows added through the API) reach the problem's data first.
    if ((status = lp_prepare_query(e, rec))) return;
    stage = 1;
    if (!rec->mip && (status = mip_reset_problem_mip_data(e, rec))) return;
    stage = 2;
    if ((status = mip_prepare_mip_object(e, rec, 0, 0, nullptr))) return;
    mip = rec->mip->mip_object;
    if (!mip) { status = 1004; return; }
    stage = 3;
    if ((status = mip_setup_search_structures(e, rec, mip))) return;
    stage = 4;
    int st = 0;
    relax = VRNcloneprob(env, mip_lp, &st);
    if ((status = st)) return;
    if ((status = VRNchgprobtype(env, relax, 0))) return;
    if ((status = VRNlpopt(env, relax))) return;
    lpstat = VRNgetstat(env, relax);
    lprec = reinterpret_cast<vrnlp *>(relax);
    stage = 5;
    if ((status = cut_create_sep_context(e, &ctx, rec, lprec, mip, 0, 0))) return;
    stage = 6;
    if ((status = cut_load_sep_context(e, ctx, rec, lprec, mip, nullptr))) return;
    status = cut_create_pool(e, lp_get_numrows(e, rec), 0, &pool);
  }
  ~Root() {
    if (pool) cut_free_pool(&pool);
    if (ctx) cut_free_sep_context(e, &ctx);
    if (relax) VRNfreeprob(env, &relax);
  }
  Root(const Root &) = delete;
  Root &operator=(const Root &) = delete;

  CutSet *slot() const { return cut_slot_cutset(pool, 0); }
  // The live cuts of the slot.
  std::vector<const Cut *> cuts() const { return live_cuts(slot()); }

  // The live cuts of a cut set (none for null).
  static std::vector<const Cut *> live_cuts(CutSet *s) {
    std::vector<const Cut *> out;
    for (int p = 0; s && p < s->count; ++p) {
      Cut *c = nullptr;
      if (cut_cutset_get(s, p, &c) == 0 && c && c->rank >= 0) out.push_back(c);
    }
    return out;
  }
};

// The MIP object's global column bounds when taken, and the sides a
// separator moved since (a separator counts each bound it moves as a cut).
struct GlobalBounds {
  std::vector<double> lb, ub;
  explicit GlobalBounds(const Root &r)
      : lb(r.mip->lower_bounds, r.mip->lower_bounds + lp_get_numcols(r.e, r.rec)),
        ub(r.mip->upper_bounds, r.mip->upper_bounds + lp_get_numcols(r.e, r.rec)) {}
  int moved(const Root &r) const {
    int k = 0;
    for (size_t j = 0; j < lb.size(); ++j)
      k += (r.mip->lower_bounds[j] > lb[j] ? 1 : 0) + (r.mip->upper_bounds[j] < ub[j] ? 1 : 0);
    return k;
  }
};

// (activity - rhs) / max(1, |rhs|, largest |coefficient|) of a cut at x
// (sense 'L'; an 'E' cut by its absolute difference).
inline double scaled_violation(const Cut *c, const std::vector<double> &x) {
  double a = 0, big = std::max(1.0, std::fabs(c->rhs));
  for (int k = 0; k < c->nnz; ++k) {
    a += c->val[k] * x[static_cast<size_t>(c->ind[k])];
    big = std::max(big, std::fabs(c->val[k]));
  }
  const double d = a - c->rhs;
  return (c->sense == 'E' ? std::fabs(d) : d) / big;
}

// A small MIP: dense rows, integer columns on [0, ub_j] (continuous where the
// type says 'C', never enumerated).
struct Small {
  int n = 0;
  std::vector<double> obj, ub;
  std::string ctype;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
};

inline VRNLPptr load_small(VRNENVptr env, const Small &t, const char *name) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, name);
  std::vector<double> lb(static_cast<size_t>(t.n), 0.0);
  if (VRNnewcols(env, lp, t.n, t.obj.data(), lb.data(), t.ub.data(), t.ctype.c_str(), nullptr)) return lp;
  for (size_t i = 0; i < t.rows.size(); ++i) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < t.n; ++j)
      if (t.rows[i][static_cast<size_t>(j)] != 0) ind.push_back(j), val.push_back(t.rows[i][static_cast<size_t>(j)]);
    int beg = 0;
    const char s = t.sense[i];
    const double r = t.rhs[i];
    VRNaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &r, &s, &beg, ind.data(), val.data(), nullptr, nullptr);
  }
  VRNchgobjsen(env, lp, -1);
  return lp;
}

// Every integer point of the box that satisfies the rows.
inline std::vector<std::vector<double>> feasible_points(const Small &t) {
  std::vector<std::vector<double>> out;
  std::vector<double> x(static_cast<size_t>(t.n));
  std::function<void(int)> rec = [&](int j) {
    if (j == t.n) {
      for (size_t i = 0; i < t.rows.size(); ++i) {
        double a = 0;
        for (int k = 0; k < t.n; ++k) a += t.rows[i][static_cast<size_t>(k)] * x[static_cast<size_t>(k)];
        const char s = t.sense[i];
        if ((s == 'L' && a > t.rhs[i] + 1e-9) || (s == 'G' && a < t.rhs[i] - 1e-9) ||
            (s == 'E' && std::fabs(a - t.rhs[i]) > 1e-9))
          return;
      }
      out.push_back(x);
      return;
    }
    for (double v = 0; v <= t.ub[static_cast<size_t>(j)]; v += 1) {
      x[static_cast<size_t>(j)] = v;
      rec(j + 1);
    }
  };
  rec(0);
  return out;
}

// The objective of a point, and the largest over the points (-1e30 for none).
inline double objective_value(const Small &t, const std::vector<double> &x) {
  double z = 0;
  for (int j = 0; j < t.n; ++j) z += t.obj[static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
  return z;
}
inline double best_value(const Small &t, const std::vector<std::vector<double>> &points) {
  double best = -1e30;
  for (const auto &p : points) best = std::max(best, objective_value(t, p));
  return best;
}

// Random pure-integer knapsack-like MIPs (maximisation, positive objective):
// n columns on [0, ub], m rows 'L' with coefficients in [0, 9] (some of them
// halves when fractional is set, so that slacks are continuous), one 'G' or
// 'E' row now and then.
inline Small random_small(std::mt19937 &g, int n, int m, bool fractional) {
  Small t;
  t.n = n;
  std::uniform_int_distribution<int> coef(0, 9), obj(1, 12), ub(1, 3), pick(0, 9);
  for (int j = 0; j < n; ++j) {
    t.obj.push_back(obj(g));
    t.ub.push_back(ub(g));
    t.ctype.push_back(t.ub.back() == 1 ? 'B' : 'I');
  }
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(static_cast<size_t>(n));
    double sum = 0;
    for (int j = 0; j < n; ++j) {
      double a = coef(g);
      if (fractional && pick(g) < 3) a += 0.5;
      row[static_cast<size_t>(j)] = a;
      sum += a * t.ub[static_cast<size_t>(j)];
    }
    const int kind = pick(g);
    if (kind == 0 && i > 0) {
      // A covering row over a few columns.
      t.sense.push_back('G');
      t.rhs.push_back(std::floor(0.2 * sum) + 0.5 * (fractional ? 1 : 0));
    } else {
      t.sense.push_back('L');
      t.rhs.push_back(std::floor(0.45 * sum) + (fractional ? 0.5 : 0));
    }
    t.rows.push_back(row);
  }
  return t;
}

}  // namespace tabtest
