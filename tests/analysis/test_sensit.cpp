// Sensitivity ranging against the test's own dense algebra.  At the optimal
// basis of Netlib models (primal and dual simplex, scaled or not) every
// reported end of a right-hand side, bound and objective interval equals the
// end the test computes itself from a dense factorization of the basis in
// model units (primal feasibility of the basic values for the constraint
// data, dual feasibility of the reduced costs for the objective); a datum
// moved just inside a finite end and re-solved from the final basis takes no
// iteration, one moved beyond it takes some; the row-limit intervals follow
// the right-hand-side ones by the row's sense; the two objective methods give
// the same intervals.  Then the refusals, which leave the arrays untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/sensitivity.h"
#include "lu/lu.h"
#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr double kInf = 1e20;
bool finite(double v) { return v > -kInf && v < kInf; }

// Dense LU with partial pivoting of a square matrix (row-major).  The loops
// run on raw arrays: the sanitizer build compiles tests unoptimised.
struct DenseLu {
  int n = 0;
  std::vector<double> a;   // L below the diagonal (unit), U on and above
  std::vector<int> perm;   // row perm[i] of the original is row i of PA
  bool factor(std::vector<double> m, int size) {
    n = size;
    a = std::move(m);
    perm.resize(n);
    double *A = a.data();
    for (int i = 0; i < n; ++i) perm[i] = i;
    for (int k = 0; k < n; ++k) {
      int p = k;
      for (int i = k + 1; i < n; ++i)
        if (std::fabs(A[i * n + k]) > std::fabs(A[p * n + k])) p = i;
      if (std::fabs(A[p * n + k]) < 1e-13) return false;
      if (p != k) {
        for (int j = 0; j < n; ++j) std::swap(A[k * n + j], A[p * n + j]);
        std::swap(perm[k], perm[p]);
      }
      const double *rk = A + k * n;
      for (int i = k + 1; i < n; ++i) {
        double *ri = A + i * n;
        const double f = ri[k] /= rk[k];
        if (f != 0.0)
          for (int j = k + 1; j < n; ++j) ri[j] -= f * rk[j];
      }
    }
    return true;
  }
  // B x = b.
  std::vector<double> solve(const std::vector<double> &b) const {
    std::vector<double> x(n);
    double *X = x.data();
    const double *A = a.data();
    for (int i = 0; i < n; ++i) X[i] = b[perm[i]];
    for (int i = 0; i < n; ++i) {
      const double *ri = A + i * n;
      double v = X[i];
      for (int j = 0; j < i; ++j) v -= ri[j] * X[j];
      X[i] = v;
    }
    for (int i = n - 1; i >= 0; --i) {
      const double *ri = A + i * n;
      double v = X[i];
      for (int j = i + 1; j < n; ++j) v -= ri[j] * X[j];
      X[i] = v / ri[i];
    }
    return x;
  }
  // y B = c (y by row of B, c by column of B).
  std::vector<double> solve_transposed(const std::vector<double> &c) const {
    std::vector<double> z(c);
    double *Z = z.data();
    const double *A = a.data();
    for (int i = 0; i < n; ++i) {
      double v = Z[i];
      for (int j = 0; j < i; ++j) v -= A[j * n + i] * Z[j];
      Z[i] = v / A[i * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
      double v = Z[i];
      for (int j = i + 1; j < n; ++j) v -= A[j * n + i] * Z[j];
      Z[i] = v;
    }
    std::vector<double> y(n);
    for (int i = 0; i < n; ++i) y[perm[i]] = Z[i];
    return y;
  }
};

// The optimal basis of a model in model units: the columns of B (a
// structural column, or e_i for the logical s_i = b_i - a_i x of row i), the
// basic values and their intervals.
struct Basis {
  vtest::LpModel model;
  std::vector<int> head;          // VRNgetbhead: column j, or -1 - i for row i's logical
  std::vector<int> cstat, rstat;  // VRNgetbase
  std::vector<double> x, pi, dj, act;
  std::vector<double> xb, lo, hi; // basic values and their intervals by position
  DenseLu lu;
  double sense = 1;

  // The interval of row i's logical s_i = b_i - a_i x.
  void logical_interval(int i, double *l, double *u) const {
    double rl, rh;
    vtest::row_sides(model, i, &rl, &rh);
    const double b = model.rhs[i];
    *l = rh >= kInf ? -kInf : b - rh;
    *u = rl <= -kInf ? kInf : b - rl;
  }

  bool load(VRNENVptr env, VRNLPptr lp) {
    if (!vtest::read_lp_model(env, lp, &model)) return false;
    const int m = model.m, n = model.n;
    sense = model.objsen;
    head.resize(m);
    xb.resize(m);
    cstat.resize(n);
    rstat.resize(m);
    x.resize(n);
    pi.resize(m);
    dj.resize(n);
    if (VRNgetbhead(env, lp, head.data(), xb.data()) || VRNgetbase(env, lp, cstat.data(), rstat.data()) ||
        VRNgetx(env, lp, x.data(), 0, n - 1) || VRNgetpi(env, lp, pi.data(), 0, m - 1) ||
        VRNgetdj(env, lp, dj.data(), 0, n - 1))
      return false;
    act.assign(m, 0.0);
    for (int j = 0; j < n; ++j)
      for (int e = model.beg[j]; e < model.beg[j + 1]; ++e) act[model.ind[e]] += model.val[e] * x[j];
    std::vector<double> dense(static_cast<size_t>(m) * m, 0.0);
    lo.resize(m);
    hi.resize(m);
    for (int k = 0; k < m; ++k) {
      int v = head[k];
      if (v >= 0) {
        for (int e = model.beg[v]; e < model.beg[v + 1]; ++e) dense[model.ind[e] * m + k] = model.val[e];
        xb[k] = x[v];
        lo[k] = model.lb[v];
        hi[k] = model.ub[v];
      } else {
        int i = -1 - v;
        dense[i * m + k] = 1.0;
        xb[k] = model.rhs[i] - act[i];
        logical_interval(i, &lo[k], &hi[k]);
      }
    }
    return lu.factor(std::move(dense), m);
  }

  // The largest steps up and down of t while xb + t d stays in the
  // intervals; the positions that block them (-1 when open).
  struct Steps {
    double up = kInf, down = -kInf;
    int up_at = -1, down_at = -1;
  };
  Steps primal_steps(const std::vector<double> &d) const {
    Steps s;
    for (int k = 0; k < model.m; ++k) {
      double dk = d[k];
      if (std::fabs(dk) < 1e-9) continue;
      double to_hi = hi[k] < kInf ? (hi[k] - xb[k]) / dk : (dk > 0 ? kInf : -kInf);
      double to_lo = lo[k] > -kInf ? (lo[k] - xb[k]) / dk : (dk > 0 ? -kInf : kInf);
      double up = dk > 0 ? to_hi : to_lo, down = dk > 0 ? to_lo : to_hi;
      if (up < s.up) s.up = up, s.up_at = k;
      if (down > s.down) s.down = down, s.down_at = k;
    }
    s.up = std::max(s.up, 0.0);
    s.down = std::min(s.down, 0.0);
    return s;
  }
  std::vector<double> column_direction(int j) const {  // B^-1 a_j
    std::vector<double> a(model.m, 0.0);
    for (int e = model.beg[j]; e < model.beg[j + 1]; ++e) a[model.ind[e]] = model.val[e];
    return lu.solve(a);
  }
  std::vector<double> unit_direction(int r) const {  // B^-1 e_r
    std::vector<double> e(model.m, 0.0);
    e[r] = 1.0;
    return lu.solve(e);
  }

  // The objective steps of the basic column at position k: shifting its cost
  // by t keeps every nonbasic reduced cost on its side.  Candidates: nonbasic
  // structural columns that are not fixed and nonbasic logicals that are not
  // fixed; a logical s_i has cost 0 and reduced cost -pi_i.
  struct Dual {
    double up = kInf, down = -kInf;
    int up_at = -1, down_at = -1;   // blocking candidate: column j, or -1 - i for a logical
    double up_rate = 0, down_rate = 0;
  };
  Dual dual_steps(int k) const {
    std::vector<double> e(model.m, 0.0);
    e[k] = 1.0;
    std::vector<double> rho = lu.solve_transposed(e);
    Dual s;
    auto visit = [&](int who, double d, double alpha, bool at_upper) {
      if (std::fabs(alpha) < 1e-9) return;
      // The minimising form's reduced cost is sense * d; alpha keeps its sign.
      double D = sense * d, A = alpha, t = D / A;
      bool up = at_upper ? A < 0 : A > 0;
      if (up && t < s.up) s.up = t, s.up_at = who, s.up_rate = A;
      if (!up && t > s.down) s.down = t, s.down_at = who, s.down_rate = A;
    };
    for (int j = 0; j < model.n; ++j) {
      if (cstat[j] == VRN_BASIC) continue;
      if (finite(model.lb[j]) && finite(model.ub[j]) && model.ub[j] - model.lb[j] < 1e-10) continue;
      double alpha = 0;
      for (int e = model.beg[j]; e < model.beg[j + 1]; ++e) alpha += rho[model.ind[e]] * model.val[e];
      visit(j, dj[j], alpha, cstat[j] == VRN_AT_UPPER);
    }
    for (int i = 0; i < model.m; ++i) {
      if (rstat[i] == VRN_BASIC) continue;
      double l, u;
      logical_interval(i, &l, &u);
      if (finite(l) && finite(u) && u - l < 1e-10) continue;
      // The logical sits at its upper end when the row sits at its lower side.
      double rl, rh;
      vtest::row_sides(model, i, &rl, &rh);
      bool at_upper = std::fabs(act[i] - rl) <= std::fabs(act[i] - rh);
      visit(-1 - i, -pi[i], rho[i], at_upper);
    }
    s.up = std::max(s.up, 0.0);
    s.down = std::min(s.down, 0.0);
    return s;
  }
};

bool near(double a, double b) {
  if (!finite(a) || !finite(b)) return a == b;
  return std::fabs(a - b) <= 1e-6 * (1 + std::fabs(b));
}

struct Case {
  std::string model;
  int method;  // 1 primal, 2 dual
  int scaind;  // -1 unscaled, 0 scaled
  int stride;  // every stride-th datum is also re-solved
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.model << "/" << c.method << "/" << c.scaind; }

class Ranging : public ::testing::TestWithParam<Case> {};

// The solved model and the re-solves from its final basis.
struct Solved {
  vtest::ReadModel rm;
  Basis b;
  explicit Solved(const Case &c)
      : rm(c.model, {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_SCAIND, c.scaind}, {VRN_PARAM_LPMETHOD, c.method}}) {}
  VRNENVptr env() const { return rm.env; }
  VRNLPptr lp() const { return rm.lp; }
  // Iterations of a dual (or primal) simplex from the final basis after the
  // change made by `apply`, which `undo` takes back.  A change that leaves
  // the final basis (beyond an end) may also make the model infeasible
  // (unbounded), which the simplex can prove at that basis without an
  // iteration: that counts as one here.
  template <class A, class U>
  int resolve(bool primal, A apply, U undo) {
    apply();
    EXPECT_EQ(VRNcopybase(env(), lp(), b.cstat.data(), b.rstat.data()), 0);
    EXPECT_EQ(primal ? VRNprimopt(env(), lp()) : VRNdualopt(env(), lp()), 0);
    int it = VRNgetitcnt(env(), lp());
    if (it == 0 && VRNgetstat(env(), lp()) != VRN_STAT_OPTIMAL) it = 1;
    undo();
    return it;
  }
};

TEST_P(Ranging, EndsAgreeWithDenseSolvesAndResolves) {
  const Case c = GetParam();
  Solved s(c);
  ASSERT_NE(s.lp(), nullptr);
  VRNENVptr env = s.env();
  VRNLPptr lp = s.lp();
  ASSERT_EQ(VRNlpopt(env, lp), 0);
  ASSERT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL);
  ASSERT_TRUE(s.b.load(env, lp));
  const Basis &b = s.b;
  const int m = b.model.m, n = b.model.n;

  std::vector<double> rlo(m), rhi(m), olo(n), ohi(n), lbl(n), lbu(n), ubl(n), ubu(n);
  std::vector<double> llo(m), lhi(m), ulo(m), uhi(m);
  ASSERT_EQ(VRNrhssa(env, lp, 0, m - 1, rlo.data(), rhi.data()), 0);
  ASSERT_EQ(VRNobjsa(env, lp, 0, n - 1, olo.data(), ohi.data()), 0);
  ASSERT_EQ(VRNboundsa(env, lp, 0, n - 1, lbl.data(), lbu.data(), ubl.data(), ubu.data()), 0);
  ASSERT_EQ(VRNErangesa(env, lp, 0, m - 1, llo.data(), lhi.data(), ulo.data(), uhi.data()), 0);
  // The two objective methods, run directly on every column.
  {
    std::vector<double> a(n), bb(n), cc(n), dd(n);
    auto *e = reinterpret_cast<Environment *>(env);
    auto *p = reinterpret_cast<vrnlp *>(lp);
    ASSERT_EQ(sens_objsa_by_rows(e, p, 0, n - 1, a.data(), bb.data()), 0);
    ASSERT_EQ(sens_objsa_by_columns(e, p, 0, n - 1, cc.data(), dd.data()), 0);
    for (int j = 0; j < n; ++j) {
      EXPECT_TRUE(near(a[j], cc[j]) && near(bb[j], dd[j])) << "column " << j << ": by rows [" << a[j] << ", "
                                                            << bb[j] << "], by columns [" << cc[j] << ", " << dd[j]
                                                            << "]";
      EXPECT_TRUE(near(a[j], olo[j]) && near(bb[j], ohi[j])) << "column " << j;
    }
  }

  // Right-hand sides: the dense ratio test, and the row limits by sense.
  int resolved = 0;
  for (int r = 0; r < m; ++r) {
    const std::vector<double> dr = b.unit_direction(r);
    Basis::Steps st = b.primal_steps(dr);
    const double rhs = b.model.rhs[r];
    double want_lo = finite(st.down) ? rhs + st.down : -kInf, want_hi = finite(st.up) ? rhs + st.up : kInf;
    EXPECT_TRUE(near(rlo[r], want_lo)) << "row " << r << " lower " << rlo[r] << " want " << want_lo;
    EXPECT_TRUE(near(rhi[r], want_hi)) << "row " << r << " upper " << rhi[r] << " want " << want_hi;
    const char sense = b.model.sense[r];
    if (b.rstat[r] != VRN_BASIC) {
      if (sense == 'L') {
        EXPECT_TRUE(near(ulo[r], rlo[r]) && near(uhi[r], rhi[r]) && llo[r] == -kInf && near(lhi[r], rhs)) << r;
      } else if (sense == 'G') {
        EXPECT_TRUE(near(llo[r], rlo[r]) && near(lhi[r], rhi[r]) && uhi[r] == kInf && near(ulo[r], rhs)) << r;
      }
    } else if (sense == 'L' || sense == 'G') {
      // A basic row's limits move freely up to its activity.
      const double a = b.act[r];
      if (sense == 'L') EXPECT_TRUE(near(ulo[r], a) && uhi[r] == kInf) << r;
      else EXPECT_TRUE(near(lhi[r], a) && llo[r] == -kInf) << r;
    }
    if (r % c.stride != 0) continue;
    // Re-solves just inside and just beyond each finite end that moves.
    for (int side = 0; side < 2; ++side) {
      double t = side ? st.up : st.down;
      int at = side ? st.up_at : st.down_at;
      if (!finite(t) || at < 0) continue;
      const double rate = std::fabs(dr[at]);
      const double beyond = t + (side ? 1 : -1) * 1e-2 * (1 + std::fabs(b.xb[at])) / rate;
      auto set_rhs = [&](double v) { return [&, v]() { ASSERT_EQ(VRNchgrhs(env, lp, 1, &r, &v), 0); }; };
      auto undo = set_rhs(rhs);
      if (std::fabs(t) > 1e-7) {
        EXPECT_EQ(s.resolve(false, set_rhs(rhs + t * (1 - 1e-3)), undo), 0) << "row " << r << " inside side " << side;
      }
      EXPECT_GT(s.resolve(false, set_rhs(rhs + beyond), undo), 0) << "row " << r << " beyond side " << side;
      ++resolved;
    }
  }

  // Bounds and objective of the columns.
  for (int j = 0; j < n; ++j) {
    const double lb = b.model.lb[j], ub = b.model.ub[j], cj = b.model.obj[j];
    if (b.cstat[j] == VRN_BASIC) {
      EXPECT_TRUE(lbl[j] == -kInf && near(lbu[j], std::min(b.x[j], ub))) << "column " << j;
      EXPECT_TRUE(ubu[j] == kInf && near(ubl[j], std::max(b.x[j], lb))) << "column " << j;
      int k = static_cast<int>(std::find(b.head.begin(), b.head.end(), j) - b.head.begin());
      Basis::Dual d = b.dual_steps(k);
      // Steps of the internal (minimising) cost; a maximisation turns them.
      double want_lo = b.sense > 0 ? (finite(d.down) ? cj + d.down : -kInf) : (finite(d.up) ? cj - d.up : -kInf);
      double want_hi = b.sense > 0 ? (finite(d.up) ? cj + d.up : kInf) : (finite(d.down) ? cj - d.down : kInf);
      EXPECT_TRUE(near(olo[j], want_lo) && near(ohi[j], want_hi))
          << "column " << j << ": [" << olo[j] << ", " << ohi[j] << "] want [" << want_lo << ", " << want_hi << "]";
      if (j % c.stride != 0) continue;
      for (int side = 0; side < 2; ++side) {
        double t = side ? d.up : d.down;
        double rate = std::fabs(side ? d.up_rate : d.down_rate);
        if (!finite(t)) continue;
        double dir = b.sense;  // a step of the minimising cost is sense times a step of c_j
        double beyond = t + (side ? 1 : -1) * 1e-2 * (1 + std::fabs(cj)) / rate;
        auto set_obj = [&](double v) { return [&, v]() { ASSERT_EQ(VRNchgobj(env, lp, 1, &j, &v), 0); }; };
        auto undo = set_obj(cj);
        if (std::fabs(t) > 1e-7) {
          EXPECT_EQ(s.resolve(true, set_obj(cj + dir * t * (1 - 1e-3)), undo), 0) << "column " << j;
        }
        EXPECT_GT(s.resolve(true, set_obj(cj + dir * beyond), undo), 0) << "column " << j << " side " << side;
        ++resolved;
      }
      continue;
    }
    // Nonbasic: the reduced cost may shrink to 0; the active bound moves
    // while the basic values stay feasible.
    const bool fixed = finite(lb) && finite(ub) && ub - lb < 1e-10;
    const bool upper = b.cstat[j] == VRN_AT_UPPER;
    if (fixed) {
      EXPECT_TRUE(olo[j] == -kInf && ohi[j] == kInf) << j;
    } else if (finite(lb) || finite(ub)) {
      double v = cj - b.dj[j];
      bool opens_up = (upper ? -1 : 1) * b.sense > 0;
      EXPECT_TRUE(opens_up ? (near(olo[j], v) && ohi[j] == kInf) : (olo[j] == -kInf && near(ohi[j], v))) << j;
    }
    if (b.cstat[j] != VRN_AT_LOWER && b.cstat[j] != VRN_AT_UPPER) continue;
    // x_j moves with its active bound by t: the basic values by -t B^-1 a_j.
    std::vector<double> d = b.column_direction(j);
    for (double &v : d) v = -v;
    Basis::Steps st = b.primal_steps(d);
    const double bound = upper ? ub : lb;
    double want_lo = finite(st.down) ? bound + st.down : -kInf;
    double want_hi = finite(st.up) ? bound + st.up : kInf;
    if (!upper && finite(ub)) want_hi = std::min(want_hi, ub);
    if (upper && finite(lb)) want_lo = std::max(want_lo, lb);
    const double got_lo = upper ? ubl[j] : lbl[j], got_hi = upper ? ubu[j] : lbu[j];
    EXPECT_TRUE(near(got_lo, want_lo) && near(got_hi, want_hi))
        << "column " << j << (upper ? " upper" : " lower") << " bound [" << got_lo << ", " << got_hi << "] want ["
        << want_lo << ", " << want_hi << "]";
    if (upper) EXPECT_TRUE(lbl[j] == -kInf && near(lbu[j], ub)) << j;
    else EXPECT_TRUE(ubu[j] == kInf && near(ubl[j], lb)) << j;
    if (j % c.stride != 0) continue;
    for (int side = 0; side < 2; ++side) {
      double t = side ? st.up : st.down;
      int at = side ? st.up_at : st.down_at;
      if (!finite(t) || at < 0) continue;
      double end = bound + t;
      // An end clamped by the other bound cannot be passed.
      if ((!upper && side && finite(ub) && end >= ub) || (upper && !side && finite(lb) && end <= lb)) continue;
      double beyond = t + (side ? 1 : -1) * 1e-2 * (1 + std::fabs(b.xb[at])) / std::fabs(d[at]);
      char lu = upper ? 'U' : 'L';
      auto set_bd = [&](double v) { return [&, v]() { ASSERT_EQ(VRNchgbds(env, lp, 1, &j, &lu, &v), 0); }; };
      auto undo = set_bd(bound);
      if (std::fabs(t) > 1e-7) {
        EXPECT_EQ(s.resolve(false, set_bd(bound + t * (1 - 1e-3)), undo), 0) << "column " << j << " bound";
      }
      // Passing the other bound is no move of this interval.
      if ((!upper && finite(ub) && bound + beyond > ub) || (upper && finite(lb) && bound + beyond < lb)) continue;
      EXPECT_GT(s.resolve(false, set_bd(bound + beyond), undo), 0) << "column " << j << " bound side " << side;
      ++resolved;
    }
  }
  EXPECT_GT(resolved, 0);
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const char *model : {"afiro", "sc50a", "adlittle", "share2b", "e226"})
    for (int method : {1, 2})
      for (int scaind : {-1, 0}) out.push_back({model, method, scaind, std::string(model) == "e226" ? 25 : 3});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Netlib, Ranging, ::testing::ValuesIn(cases()), [](const auto &info) {
  const Case &c = info.param;
  return c.model + (c.method == 1 ? "_primal" : "_dual") + (c.scaind < 0 ? "_unscaled" : "_scaled");
});

// Row limits of a ranged row x + y in [2, 5] over 0 <= x, y <= 10, worked by
// hand.  Minimising x + 2y the row sits at its lower end (x = 2 basic): its
// lower limit may move over [0, 5] (x stays in [0, 10], the limit stays below
// the upper one), its upper limit over [2, inf).  Maximising x + 2y it sits at
// its upper end (y = 5 basic): the lower limit may move over (-inf, 5], the
// upper one over [2, 10].  Scaled or not, the same.
TEST(RangingRowLimits, RangedRowByHand) {
  struct Row {
    int objsen;
    double lb_lo, lb_hi, ub_lo, ub_hi;
  };
  for (int scaind : {-1, 0})
    for (const Row &r : std::vector<Row>{{1, 0, 5, 2, kInf}, {-1, -kInf, 5, 2, 10}}) {
      vtest::DenseModel dm(r.objsen, {1, 2}, {0, 0}, {10, 10}, {{1, 1}}, "R", {2}, {3},
                           {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_SCAIND, scaind}});
      ASSERT_EQ(VRNlpopt(dm.env, dm.lp), 0);
      ASSERT_EQ(VRNgetstat(dm.env, dm.lp), VRN_STAT_OPTIMAL);
      double a = 0, b = 0, c = 0, d = 0;
      ASSERT_EQ(VRNErangesa(dm.env, dm.lp, 0, 0, &a, &b, &c, &d), 0);
      EXPECT_TRUE(near(a, r.lb_lo) && near(b, r.lb_hi) && near(c, r.ub_lo) && near(d, r.ub_hi))
          << r.objsen << ": [" << a << ", " << b << "] [" << c << ", " << d << "]";
    }
}

// ---------------------------------------------------------------------------
// Refusals: each leaves the result arrays as they were.

// A small LP: min -x - y, x + y <= 4, x - y >= -2, 0 <= x, y <= 3.
struct Tiny {
  vtest::DenseModel dm{1, {-1, -1}, {0, 0}, {3, 3}, {{1, 1}, {1, -1}}, "LG", {4, -2}, {}, {{VRN_PARAM_PREIND, 0}}};
};

struct Arrays {
  std::vector<double> a = std::vector<double>(4, 7.0), b = a, c = a, d = a;
  bool untouched() const {
    for (const auto *v : {&a, &b, &c, &d})
      for (double x : *v)
        if (x != 7.0) return false;
    return true;
  }
};

// The status of each operation over [begin, end] (rows for right-hand sides
// and limits, columns for bounds and objective).
struct Calls {
  VRNENVptr env;
  VRNLPptr lp;
  std::vector<int> all(int begin, int end, Arrays *w) const {
    return {VRNrhssa(env, lp, begin, end, w->a.data(), w->b.data()),
            VRNobjsa(env, lp, begin, end, w->a.data(), w->b.data()),
            VRNboundsa(env, lp, begin, end, w->a.data(), w->b.data(), w->c.data(), w->d.data()),
            VRNErangesa(env, lp, begin, end, w->a.data(), w->b.data(), w->c.data(), w->d.data())};
  }
};

TEST(RangingRefusals, StatusesBeforeAnyOutput) {
  Tiny t;
  VRNENVptr env = t.dm.env;
  VRNLPptr lp = t.dm.lp;
  Calls calls{env, lp};
  Arrays w;
  // Never solved: no simplex solution.
  for (int st : calls.all(0, 1, &w)) EXPECT_EQ(st, 1217);
  EXPECT_TRUE(w.untouched());
  ASSERT_EQ(VRNlpopt(env, lp), 0);
  ASSERT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL);
  // Ranges: begin > end, begin < 0, end at the count.
  for (auto [b, e] : std::vector<std::pair<int, int>>{{1, 0}, {-1, 0}, {0, 2}}) {
    for (int st : calls.all(b, e, &w)) EXPECT_EQ(st, 1200) << b << " " << e;
  }
  EXPECT_TRUE(w.untouched());
  // Missing arrays; a bound pair with one array missing is ignored.
  EXPECT_EQ(VRNrhssa(env, lp, 0, 1, nullptr, w.b.data()), 1004);
  EXPECT_EQ(VRNobjsa(env, lp, 0, 1, w.a.data(), nullptr), 1004);
  EXPECT_EQ(VRNErangesa(env, lp, 0, 1, w.a.data(), w.b.data(), nullptr, w.d.data()), 1004);
  EXPECT_EQ(VRNboundsa(env, lp, 0, 1, nullptr, w.b.data(), w.c.data(), nullptr), 1004);
  EXPECT_TRUE(w.untouched());
  EXPECT_EQ(VRNboundsa(env, lp, 0, 1, nullptr, w.b.data(), w.c.data(), w.d.data()), 0);
  EXPECT_TRUE(w.a == std::vector<double>(4, 7.0) && w.b == std::vector<double>(4, 7.0));
  EXPECT_NE(w.c, std::vector<double>(4, 7.0));
  // No factor.
  Arrays w2;
  lu_free_factor_of_variant(reinterpret_cast<Environment *>(env), reinterpret_cast<vrnlp *>(lp));
  for (int st : calls.all(0, 1, &w2)) EXPECT_EQ(st, 1258);
  EXPECT_TRUE(w2.untouched());
}

// An infeasible LP: ranged when the primal simplex proved it, refused (1260)
// when the dual simplex did; the objective never.
TEST(RangingRefusals, InfeasibleByMethod) {
  for (int method : {1, 2}) {
    vtest::DenseModel dm(1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, "G", {3}, {},
                         {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_LPMETHOD, method}});
    ASSERT_EQ(VRNlpopt(dm.env, dm.lp), 0);
    ASSERT_EQ(VRNgetstat(dm.env, dm.lp), VRN_STAT_INFEASIBLE);
    Arrays w;
    Calls calls{dm.env, dm.lp};
    std::vector<int> st = calls.all(0, 0, &w);
    EXPECT_EQ(st[0], method == 1 ? 0 : 1260) << method;
    EXPECT_EQ(st[1], 1260) << method;
    EXPECT_EQ(st[2], method == 1 ? 0 : 1260) << method;
    EXPECT_EQ(st[3], method == 1 ? 0 : 1260) << method;
  }
}

}  // namespace
