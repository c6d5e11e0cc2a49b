// Bound propagation through the cutoff of a quadratic objective: the two term
// tighteners on small cases whose bounds follow from the roots by hand, brute
// force on generated separable objectives over integer boxes (every point of
// the box whose objective stays within the cutoff keeps inside the derived
// bounds, and a box proved infeasible holds none), and generated convex MIQPs
// solved with the cutoff at their enumerated optimum, which must still be
// reached.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "miqp_fixture.h"
#include "mip/structure/propagation.h"
#include "presolve/records/lattice.h"
#include "runtime/index_queue.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Columns without rows, a separable objective sum 0.5 q_j x_j^2 + c_j x_j in
// the sense objsen (the view's data are the user's: q and c times objsen).
struct Cutoff {
  int m = 0;
  int objsen = 1;
  std::vector<double> q, c, lower, upper;
  std::string types;
  bool lattice = false;  // integer columns on the (1, 0) lattice
  // View data.
  std::vector<int64_t> cbeg;
  std::vector<int32_t> ccnt, qcols, ocols;
  std::vector<double> diag, obj, ovals;
  std::vector<VarGcdPair> gcd;
  std::vector<int> ritems, rmarks, eitems, emarks;
  IndexQueue rows{}, events{};
  WorkCounter counter{};

  PropagationView view(double *lo, double *up) {
    m = static_cast<int>(q.size());
    cbeg.assign(m, 0);
    ccnt.assign(m, 0);
    diag.assign(m, 0);
    obj.assign(m, 0);
    qcols.clear();
    ocols.clear();
    ovals.clear();
    gcd.assign(m, VarGcdPair{0, 0});
    for (int j = 0; j < m; ++j) {
      diag[j] = objsen * q[j];
      obj[j] = objsen * c[j];
      if (q[j] != 0) qcols.push_back(j);
      if (c[j] != 0) {
        ocols.push_back(j);
        ovals.push_back(c[j]);  // the objective row is in minimisation form
      }
      if (types[j] != 'C') gcd[j] = VarGcdPair{1, 0};
    }
    ritems.assign(1, 0);
    rmarks.assign(1, 0);
    eitems.assign(2 * m, 0);
    emarks.assign(2 * m, 0);
    mip_queue_init(&rows, 1, ritems.data(), rmarks.data(), &counter);
    mip_queue_init(&events, 2 * m, eitems.data(), emarks.data(), &counter);
    PropagationView v{};
    v.column_count = m;
    v.col_begin = cbeg.data();
    v.col_count = ccnt.data();
    v.column_types = types.c_str();
    v.types_copy = types.c_str();
    v.objective = obj.data();
    v.objective_sense = objsen;
    v.qobj_count = static_cast<int32_t>(qcols.size());
    v.qobj_cols = qcols.data();
    v.qobj_diag = diag.data();
    v.qobj_separable = 1;
    v.obj_count = static_cast<int64_t>(ocols.size());
    v.obj_cols = ocols.data();
    v.obj_values = ovals.data();
    v.obj_span = 1e20;
    v.gcd_pairs = lattice ? gcd.data() : nullptr;
    v.lower = lo;
    v.upper = up;
    return v;
  }

  // Runs the cutoff propagation; *lo and *up become the new bounds.
  int run(Environment *env, double cutoff, std::vector<double> *lo, std::vector<double> *up, int64_t *count) {
    *lo = lower;
    *up = upper;
    PropagationView v = view(lo->data(), up->data());
    std::vector<int32_t> lf(m, 0), uf(m, 0);
    int64_t work = 0;
    *count = 0;
    return mip_propagate_cutoff(env, &v, lf.data(), uf.data(), nullptr, &rows, cutoff, 1e-6, &events, &work, count,
                                nullptr, nullptr);
  }

  double value(const std::vector<double> &x) const {
    double z = 0;
    for (int j = 0; j < m; ++j) z += 0.5 * q[j] * x[j] * x[j] + c[j] * x[j];
    return z;
  }
};

}  // namespace

// The quadratic term tightener: the bounds from the roots of the term at its
// minimum plus the residual, widened by 1e-6, rounded for an integer column,
// kept when the gain is at most 1 % of the range; a convex term beyond reach
// proves infeasibility, a concave one proves nothing or cuts out the middle.
TEST(QuadraticCutoff, QuadraticTermBoundsFromItsRoots) {
  vtest::TestEnv env;
  struct Row {
    const char *what;
    double q, c, l, u, residual;
    char type;
    int result;
    double lo, up;
  };
  const Row table[] = {
      {"x^2 <= 4 on [-5, 5]", 2, 0, -5, 5, 4, 'C', 0, -2 - 1e-6, 2 + 1e-6},
      {"integer column: x^2 <= 4.5", 2, 0, -5, 5, 4.5, 'I', 0, -2, 2},
      {"shifted: (x - 1)^2 - 1 within 3 of its minimum", 2, -2, -5, 5, 4, 'C', 0, -1 - 1e-6, 3 + 1e-6},
      {"a gain of 1 % of the range is kept out", 2, 0, -5, 5, 24.9, 'C', 0, -5, 5},
      {"convex term beyond reach", 2, 0, 3, 5, -10, 'C', 1, 3, 5},
      {"concave term with a negative discriminant", -2, 0, -1, 1, 2, 'C', 0, -1, 1},
      {"concave term: x^2 >= 9 on [0, 10]", -2, 0, 0, 10, 91, 'C', 0, 3 - 1e-6, 10},
      {"concave term on an integer column: x^2 >= 10", -2, 0, 0, 10, 90, 'I', 0, 4, 10},
      {"a tiny Q does nothing", 1e-7, 1, -5, 5, 0, 'C', 0, -5, 5},
  };
  for (const Row &r : table) {
    SCOPED_TRACE(r.what);
    Cutoff cu;
    cu.q = {r.q};
    cu.c = {r.c};
    cu.lower = {r.l};
    cu.upper = {r.u};
    cu.types = std::string(1, r.type);
    std::vector<double> lo = cu.lower, up = cu.upper;
    PropagationView v = cu.view(lo.data(), up.data());
    int32_t lf = 0, uf = 0;
    int64_t count = 0;
    const int res = mip_tighten_by_quadratic_term(1e-6, r.l, r.u, r.q, r.c, r.residual, &v, &lf, &uf, nullptr,
                                                  &cu.rows, &cu.events, 0, &count, nullptr, nullptr, &cu.counter);
    EXPECT_EQ(res, r.result);
    EXPECT_NEAR(lo[0], r.lo, 1e-9);
    EXPECT_NEAR(up[0], r.up, 1e-9);
    // Each applied bound is one tightening; flags only for an integer column.
    const int applied = (lo[0] != r.l) + (up[0] != r.u);
    EXPECT_EQ(count, applied);
    EXPECT_EQ(lf + uf, r.type == 'C' ? 0 : applied);
  }
}

// The linear term tightener: a finite bound on the minimising side and the
// residual give the other bound (floored for an integer column); the single
// infinite term takes the residual alone.
TEST(QuadraticCutoff, LinearTermBounds) {
  vtest::TestEnv env;
  struct Row {
    const char *what;
    double a, l, u, residual;
    char type;
    double lo, up;
  };
  const Row table[] = {
      {"2x with x >= 0, residual 5", 2, 0, 10, 5, 'C', 0, 2.5},
      {"integer column", 2, 0, 10, 5, 'I', 0, 2},
      {"-x with x <= 10, residual 4", -1, 0, 10, 4, 'C', 6, 10},
      {"the single infinite term", 1, -1e20, 1e20, 3, 'C', -1e20, 3},
      {"the mirror of the infinite term", -2, -1e20, 1e20, 3, 'C', -1.5, 1e20},
      {"a gain of 1 % of the range is kept out", 1, 0, 10, 9.95, 'C', 0, 10},
  };
  for (const Row &r : table) {
    SCOPED_TRACE(r.what);
    Cutoff cu;
    cu.q = {0};
    cu.c = {r.a};
    cu.lower = {r.l};
    cu.upper = {r.u};
    cu.types = std::string(1, r.type);
    std::vector<double> lo = cu.lower, up = cu.upper;
    PropagationView v = cu.view(lo.data(), up.data());
    int32_t lf = 0, uf = 0;
    int64_t count = 0;
    mip_tighten_by_linear_term(r.l, r.u, r.a, r.residual, &v, &lf, &uf, nullptr, &cu.rows, &cu.events, 0, &count,
                               nullptr, nullptr, &cu.counter);
    EXPECT_NEAR(lo[0], r.lo, 1e-9);
    EXPECT_NEAR(up[0], r.up, 1e-9);
  }
}

// The cutoff row: the minimum of x^2 + y^2 - z (z in [0, 2]) is -2,
// so a cutoff of 2 leaves residual 4 and bounds x and y by 2 + 1e-6 (in
// both senses); a cutoff below the minimum proves the box infeasible; a
// concave term over an infinite bound makes the row inert.
TEST(QuadraticCutoff, CutoffRowOfASeparableObjective) {
  vtest::TestEnv env;
  for (int objsen : {1, -1}) {
    SCOPED_TRACE(objsen);
    Cutoff cu;
    cu.objsen = objsen;
    cu.q = {2, 2, 0};
    cu.c = {0, 0, -1};
    cu.lower = {-5, -5, 0};
    cu.upper = {5, 5, 2};
    cu.types = "CCC";
    std::vector<double> lo, up;
    int64_t count = 0;
    ASSERT_EQ(cu.run(env.env, 2, &lo, &up, &count), 0);
    EXPECT_NEAR(lo[0], -2 - 1e-6, 1e-9);
    EXPECT_NEAR(up[0], 2 + 1e-6, 1e-9);
    EXPECT_NEAR(lo[1], -2 - 1e-6, 1e-9);
    EXPECT_NEAR(up[1], 2 + 1e-6, 1e-9);
    EXPECT_EQ(lo[2], 0);
    EXPECT_EQ(up[2], 2);
    // With cutoff -1 (residual 1) x^2 <= 1 and the linear column must reach z >= 1.
    ASSERT_EQ(cu.run(env.env, -1, &lo, &up, &count), 0);
    EXPECT_NEAR(up[0], 1 + 1e-6, 1e-9);
    EXPECT_NEAR(lo[2], 1, 1e-9);
    EXPECT_EQ(cu.run(env.env, -2.1, &lo, &up, &count), 1);
    Cutoff inert = cu;
    inert.q = {2, -1, 0};
    inert.upper = {5, 1e20, 2};
    ASSERT_EQ(inert.run(env.env, -1, &lo, &up, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(lo, inert.lower);
    EXPECT_EQ(up, inert.upper);
  }
}

// Brute force: random separable objectives (convex, concave and linear terms)
// over small integer boxes, with and without the integer lattice, and a
// cutoff between the least and the largest objective of the box.  Every box
// point within the cutoff keeps inside the derived bounds; a box proved
// infeasible holds no such point.
TEST(QuadraticCutoff, BruteForceNoPointWithinTheCutoffIsLost) {
  vtest::TestEnv env;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0, 1);
  int tightened = 0, infeasible = 0;
  for (int t = 0; t < 400; ++t) {
    Cutoff cu;
    const int m = 2 + static_cast<int>(unit(rng) * 3);
    cu.objsen = unit(rng) < 0.3 ? -1 : 1;
    cu.lattice = unit(rng) < 0.5;
    for (int j = 0; j < m; ++j) {
      const double u = unit(rng);
      cu.q.push_back(u < 0.55 ? std::round(unit(rng) * 40) / 10 + 0.1 : u < 0.75 ? -std::round(unit(rng) * 20) / 10 - 0.1 : 0);
      cu.c.push_back(std::round((unit(rng) * 12 - 6) * 10) / 10);
      const double l = std::floor(unit(rng) * 7) - 4;
      cu.lower.push_back(l);
      cu.upper.push_back(l + 1 + std::floor(unit(rng) * 5));
      cu.types.push_back('I');
    }
    // Every point of the box, with its objective.
    std::vector<std::vector<double>> points;
    std::vector<double> x(cu.lower);
    for (;;) {
      points.push_back(x);
      int j = 0;
      for (; j < m; ++j) {
        if (x[j] < cu.upper[j]) {
          x[j] += 1;
          break;
        }
        x[j] = cu.lower[j];
      }
      if (j == m) break;
    }
    double zmin = 1e300, zmax = -1e300;
    for (const auto &p : points) {
      zmin = std::min(zmin, cu.value(p));
      zmax = std::max(zmax, cu.value(p));
    }
    const double cutoff = zmin - 0.5 + (zmax - zmin + 0.5) * unit(rng) * 0.6;
    std::vector<double> lo, up;
    int64_t count = 0;
    const int res = cu.run(env.env, cutoff, &lo, &up, &count);
    SCOPED_TRACE(t);
    int within = 0;
    for (const auto &p : points) {
      if (cu.value(p) > cutoff) continue;
      ++within;
      for (int j = 0; j < m; ++j) {
        EXPECT_GE(p[j], lo[j] - 1e-9) << "column " << j;
        EXPECT_LE(p[j], up[j] + 1e-9) << "column " << j;
      }
    }
    if (res) {
      ++infeasible;
      EXPECT_EQ(within, 0);
    } else if (count > 0) {
      ++tightened;
    }
  }
  // The cases are meant to be tight enough for the cutoff to act.
  EXPECT_GT(tightened, 100);
  EXPECT_GT(infeasible, 10);
}

namespace {

int solve_with_cutoff(const miqpfix::MiqpCase &mc, double cutoff, double *objval) {
  vtest::ApiEnv api;
  VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(api.env, VRN_PARAM_THREADS, 1);
  VRNsetintparam(api.env, VRN_PARAM_PREIND, 0);
  VRNsetdblparam(api.env, VRN_PARAM_EPGAP, 1e-9);
  VRNsetdblparam(api.env, VRN_PARAM_EPAGAP, 1e-9);
  if (cutoff < 1e75) VRNsetdblparam(api.env, mc.qp.objsen > 0 ? VRN_PARAM_CUTUP : VRN_PARAM_CUTLO, cutoff);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, mc.qp.name.c_str());
  EXPECT_EQ(miqpfix::load(api.env, lp, mc), 0);
  EXPECT_EQ(VRNmipopt(api.env, lp), 0);
  const int status = VRNgetstat(api.env, lp);
  *objval = 0;
  VRNgetobjval(api.env, lp, objval);
  VRNfreeprob(api.env, &lp);
  return status;
}

}  // namespace

// Generated convex MIQPs, separable and coupled, minimised and maximised:
// with the cutoff just past the enumerated optimum the search still reaches
// it (the cutoff propagation at the root and at the nodes never removes it).
TEST(QuadraticCutoff, GeneratedMiqpsKeepTheirOptimumUnderTheCutoff) {
  struct Row {
    const char *name;
    uint64_t seed;
    int objsen;
    bool separable;
  };
  const Row table[] = {{"separable", 41, 1, true},
                       {"separable maximised", 42, -1, true},
                       {"coupled", 43, 1, false},
                       {"coupled maximised", 45, -1, false},
                       {"separable, more binaries", 44, 1, true}};
  for (const Row &r : table) {
    SCOPED_TRACE(r.name);
    miqpfix::MiqpOptions o;
    o.name = r.name;
    o.seed = r.seed;
    o.objsen = r.objsen;
    o.separable = r.separable;
    if (r.seed == 44) {
      o.binaries = 7;
      o.integers = 1;
    }
    const miqpfix::MiqpCase mc = miqpfix::generate(o);
    const miqpfix::Enumerated e = miqpfix::enumerate(mc);
    ASSERT_TRUE(e.found);
    const double margin = 1e-6 * (1 + std::fabs(e.z));
    double z = 0;
    EXPECT_EQ(solve_with_cutoff(mc, e.z + r.objsen * margin, &z), 101);
    EXPECT_NEAR(z, e.z, 1e-6 * (1 + std::fabs(e.z)));
  }
}

// The cutoff row of a Q that is not diagonal is its linear part only when Q
// is known positive semidefinite: minimising x + y + ½x'Qx over [0, 5]² with
// the cutoff 2, the row x + y <= 2 bounds both columns by 2 for a PSD Q,
// while a Q not known PSD (an indefinite Q over fixed columns adds a
// negative constant, for one) gives no row.
TEST(QuadraticCutoff, CoupledObjectiveRowNeedsAKnownPsdQ) {
  vtest::TestEnv env;
  for (int psd : {1, 0}) {
    SCOPED_TRACE(psd);
    Cutoff cu;
    cu.q = {0, 0};
    cu.c = {1, 1};
    cu.lower = {0, 0};
    cu.upper = {5, 5};
    cu.types = "CC";
    std::vector<double> lo = cu.lower, up = cu.upper;
    PropagationView v = cu.view(lo.data(), up.data());
    const int32_t qcols[2] = {0, 1};
    v.qobj_count = 2;
    v.qobj_cols = qcols;
    v.qobj_separable = 0;
    v.qobj_psd = psd;
    std::vector<int32_t> lf(2, 0), uf(2, 0);
    int64_t work = 0, count = 0;
    ASSERT_EQ(mip_propagate_cutoff(env.env, &v, lf.data(), uf.data(), nullptr, &cu.rows, 2, 1e-6, &cu.events, &work,
                                   &count, nullptr, nullptr),
              0);
    if (psd) {
      EXPECT_GT(count, 0);
      EXPECT_NEAR(up[0], 2, 1e-6);
      EXPECT_NEAR(up[1], 2, 1e-6);
    } else {
      EXPECT_EQ(count, 0);
      EXPECT_EQ(up, cu.upper);
    }
    EXPECT_EQ(lo, cu.lower);
  }
}

namespace {

// A knapsack over 12 binaries whose objective also holds ½f'Qf over two
// continuous columns fixed at 1 with the indefinite Q = [[0, -k], [-k, 0]]:
// the quadratic part is the constant -k and the objective is linear in the
// binaries.  Minimise -Σ v_i y_i - k (or maximise Σ v_i y_i + k, Q negated),
// Σ w_i y_i <= 300.  The search starts from the MIP start y = 0, without
// cuts, heuristics or probing, so that it branches under a cutoff that the
// constant puts k below the linear part.
struct FixedIndefiniteKnapsack {
  static constexpr int kItems = 12;
  const double v[kItems] = {23, 31, 29, 44, 53, 38, 63, 85, 89, 82, 47, 51};
  const double w[kItems] = {92, 57, 49, 68, 60, 43, 67, 84, 87, 72, 41, 55};
  static constexpr double kCapacity = 300;
  // The optimum by enumeration, in the problem's sense.
  double enumerated(double k, int objsen) const {
    double best = 0;
    for (int mask = 0; mask < (1 << kItems); ++mask) {
      double weight = 0, value = 0;
      for (int i = 0; i < kItems; ++i)
        if (mask >> i & 1) weight += w[i], value += v[i];
      if (weight <= kCapacity) best = std::max(best, value);
    }
    return objsen > 0 ? -best - k : best + k;
  }
  // Solves and checks the incumbent on the model's own data; its objective.
  double solve(double k, int objsen, int preind) const {
    vtest::ApiEnv api;
    VRNENVptr e = api.env;
    VRNsetintparam(e, VRN_PARAM_THREADS, 1);
    VRNsetintparam(e, VRN_PARAM_PREIND, preind);
    VRNsetintparam(e, VRN_PARAM_CUTPASS, -1);
    VRNsetintparam(e, VRN_PARAM_HEURFREQ, -1);
    VRNsetintparam(e, VRN_PARAM_FPHEUR, -1);
    VRNsetintparam(e, VRN_PARAM_RINSHEUR, -1);
    VRNsetintparam(e, VRN_PARAM_PROBE, -1);
    int st = 0;
    VRNLPptr lp = VRNcreateprob(e, &st, "fixed-indefinite");
    const int n = kItems + 2;
    std::vector<double> obj(n, 0), lb(n, 0), ub(n, 1);
    std::string types(n, 'B');
    for (int i = 0; i < kItems; ++i) obj[i] = -objsen * v[i];
    lb[kItems] = lb[kItems + 1] = 1;
    types[kItems] = types[kItems + 1] = 'C';
    EXPECT_EQ(VRNnewcols(e, lp, n, obj.data(), lb.data(), ub.data(), types.c_str(), nullptr), 0);
    EXPECT_EQ(VRNchgobjsen(e, lp, objsen), 0);
    std::vector<int> ind(kItems);
    for (int i = 0; i < kItems; ++i) ind[i] = i;
    const int rbeg = 0;
    const double rhs = kCapacity;
    EXPECT_EQ(VRNaddrows(e, lp, 0, 1, kItems, &rhs, "L", &rbeg, ind.data(), w, nullptr, nullptr), 0);
    std::vector<int> qbeg(n, 0), qcnt(n, 0);
    qbeg[kItems + 1] = 1;
    qcnt[kItems] = qcnt[kItems + 1] = 1;
    const int qind[2] = {kItems + 1, kItems};
    const double qval[2] = {-objsen * k, -objsen * k};
    EXPECT_EQ(VRNcopyquad(e, lp, qbeg.data(), qcnt.data(), qind, qval), 0);
    std::vector<int> all(n);
    for (int j = 0; j < n; ++j) all[j] = j;
    std::vector<double> start(n, 0.0);
    start[kItems] = start[kItems + 1] = 1;
    const int sbeg = 0, effort = 1;
    EXPECT_EQ(VRNaddmipstarts(e, lp, 1, n, &sbeg, all.data(), start.data(), &effort, nullptr), 0);
    EXPECT_EQ(VRNmipopt(e, lp), 0);
    EXPECT_EQ(VRNgetstat(e, lp), 101);
    double z = 0;
    std::vector<double> x(n, 0.0);
    EXPECT_EQ(VRNgetobjval(e, lp, &z), 0);
    EXPECT_EQ(VRNgetx(e, lp, x.data(), 0, n - 1), 0);
    double weight = 0, own = qval[0] * x[kItems] * x[kItems + 1];
    for (int i = 0; i < kItems; ++i) {
      EXPECT_NEAR(x[i], std::round(x[i]), 1e-6);
      weight += w[i] * x[i];
      own += obj[i] * x[i];
    }
    EXPECT_LE(weight, kCapacity + 1e-6);
    EXPECT_NEAR(x[kItems], 1, 1e-9);
    EXPECT_NEAR(x[kItems + 1], 1, 1e-9);
    EXPECT_NEAR(z, own, 1e-6);
    VRNfreeprob(e, &lp);
    return z;
  }
};

}  // namespace

// The indefinite Q over fixed columns is a constant: the search takes it,
// with presolve and without, in both senses, and reaches the enumerated
// optimum; the cutoff row never drops the constant (which let the search
// prune every node whose linear part did not beat the incumbent by k).
TEST(QuadraticCutoff, IndefiniteQOverFixedColumnsKeepsTheOptimum) {
  const FixedIndefiniteKnapsack kp;
  for (double k : {3.0, 100.0})
    for (int objsen : {1, -1})
      for (int preind : {0, 1}) {
        SCOPED_TRACE("k " + std::to_string(k) + (objsen > 0 ? " minimise" : " maximise") + " presolve " +
                     std::to_string(preind));
        const double z = kp.solve(k, objsen, preind);
        EXPECT_NEAR(z, kp.enumerated(k, objsen), 1e-6);
      }
}
