// Primal simplex on small crafted LPs: status, objective, x, pi, slacks and
// reduced costs, checked against conditions the test derives itself (primal
// feasibility, dual feasibility and complementary slackness) and against
// optima worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace {

struct Lp {
  std::string name;
  int objsen;                    // 1 minimize, -1 maximize
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;  // dense rows
  std::string sense;
  std::vector<double> rhs, rng;
  int status;                    // expected solution status
  double objval;                 // expected objective (optimal cases)
};

// A problem loaded through VRNcopylp.
struct Loaded {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  int n = 0, m = 0;
  explicit Loaded(const Lp &t) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    lp = VRNcreateprob(env, &st, t.name.c_str());
    n = static_cast<int>(t.obj.size());
    m = static_cast<int>(t.rows.size());
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      beg.push_back(static_cast<int>(ind.size()));
      int c = 0;
      for (int i = 0; i < m; ++i)
        if (t.rows[i][j] != 0) {
          ind.push_back(i);
          val.push_back(t.rows[i][j]);
          ++c;
        }
      cnt.push_back(c);
    }
    if (ind.empty()) {
      ind.push_back(0);
      val.push_back(0);
    }
    std::vector<double> rng = t.rng.empty() ? std::vector<double>(m, 0.0) : t.rng;
    EXPECT_EQ(VRNcopylp(env, lp, n, m, t.objsen, t.obj.data(), m ? t.rhs.data() : nullptr,
                        m ? t.sense.data() : nullptr, beg.data(), cnt.data(), ind.data(), val.data(), t.lb.data(),
                        t.ub.data(), m ? rng.data() : nullptr),
              0);
  }
  ~Loaded() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
};

// Checks primal feasibility, the sign of the duals and reduced costs and
// complementary slackness of an optimal solution in the user's sense.
void check_optimal(const Lp &t, Loaded &L) {
  int n = L.n, m = L.m;
  std::vector<double> x(n), pi(m + 1), s(m + 1), dj(n);
  int stat = 0;
  double z = 0;
  ASSERT_EQ(VRNsolution(L.env, L.lp, &stat, &z, x.data(), m ? pi.data() : nullptr, m ? s.data() : nullptr, dj.data()), 0);
  EXPECT_NEAR(z, t.objval, 1e-7 * (1 + std::fabs(t.objval))) << t.name;
  double zx = 0;
  for (int j = 0; j < n; ++j) zx += t.obj[j] * x[j];
  EXPECT_NEAR(zx, z, 1e-7 * (1 + std::fabs(z))) << t.name;
  const double tol = 1e-7;
  for (int j = 0; j < n; ++j) {
    if (t.lb[j] > -1e20) EXPECT_GE(x[j], t.lb[j] - tol) << t.name << " x" << j;
    if (t.ub[j] < 1e20) EXPECT_LE(x[j], t.ub[j] + tol) << t.name << " x" << j;
  }
  for (int i = 0; i < m; ++i) {
    double ax = 0;
    for (int j = 0; j < n; ++j) ax += t.rows[i][j] * x[j];
    double r = t.rhs[i];
    char sn = t.sense[i];
    if (sn == 'R') {
      double lo = std::min(r, r + t.rng[i]), hi = std::max(r, r + t.rng[i]);
      EXPECT_GE(ax, lo - tol) << t.name << " row " << i;
      EXPECT_LE(ax, hi + tol) << t.name << " row " << i;
      EXPECT_NEAR(s[i], ax - r, 1e-7) << t.name << " slack " << i;
    } else {
      EXPECT_NEAR(s[i], r - ax, 1e-7) << t.name << " slack " << i;
      if (sn == 'L') EXPECT_LE(ax, r + tol);
      if (sn == 'G') EXPECT_GE(ax, r - tol);
      if (sn == 'E') EXPECT_NEAR(ax, r, tol);
    }
  }
  // Reduced costs d = c - A' pi, and the signs for the user's sense.
  double sg = t.objsen;
  for (int j = 0; j < n; ++j) {
    double d = t.obj[j];
    for (int i = 0; i < m; ++i) d -= t.rows[i][j] * pi[i];
    EXPECT_NEAR(dj[j], d, 1e-7 * (1 + std::fabs(d))) << t.name << " dj" << j;
    double p = sg * dj[j];
    bool at_lb = t.lb[j] > -1e20 && std::fabs(x[j] - t.lb[j]) <= 1e-7;
    bool at_ub = t.ub[j] < 1e20 && std::fabs(x[j] - t.ub[j]) <= 1e-7;
    if (!at_lb) EXPECT_LE(p, 1e-7) << t.name << " dj" << j << " not at lower";
    if (!at_ub) EXPECT_GE(p, -1e-7) << t.name << " dj" << j << " not at upper";
  }
  for (int i = 0; i < m; ++i) {
    double p = sg * pi[i];
    char sn = t.sense[i];
    bool active = std::fabs(s[i]) <= 1e-7;
    if (sn == 'L') {
      EXPECT_LE(p, 1e-7) << t.name << " pi" << i;
      if (!active) EXPECT_NEAR(p, 0, 1e-7) << t.name << " pi" << i;
    } else if (sn == 'G') {
      EXPECT_GE(p, -1e-7) << t.name << " pi" << i;
      if (!active) EXPECT_NEAR(p, 0, 1e-7) << t.name << " pi" << i;
    } else if (sn == 'R') {
      bool at_lo = std::fabs(s[i] - std::min(0.0, t.rng[i])) <= 1e-7;
      bool at_hi = std::fabs(s[i] - std::max(0.0, t.rng[i])) <= 1e-7;
      if (!at_lo && !at_hi) EXPECT_NEAR(p, 0, 1e-7) << t.name << " pi" << i;
    }
  }
}

const double INF = 1e20;

std::vector<Lp> crafted() {
  return {
      // min -x - y, x + y <= 4, x <= 3: optimum -4.
      {"plain", 1, {-1, -1}, {0, 0}, {INF, INF}, {{1, 1}, {1, 0}}, "LL", {4, 3}, {}, 1, -4},
      // max 3x + 2y, x + y <= 4, x + 3y <= 6, x <= 3: optimum 11 at (3, 1).
      {"max", -1, {3, 2}, {0, 0}, {3, INF}, {{1, 1}, {1, 3}}, "LL", {4, 6}, {}, 1, 11},
      // min x + y, x + y >= 2, x - y = 0: equality row, optimum 2.
      {"equality", 1, {1, 1}, {0, 0}, {INF, INF}, {{1, 1}, {1, -1}}, "GE", {2, 0}, {}, 1, 2},
      // min x, x >= 1 and x <= 0: infeasible.
      {"infeasible", 1, {1}, {0}, {INF}, {{1}, {1}}, "GL", {1, 0}, {}, 3, 0},
      // min -x, x - y <= 1, y free: unbounded.
      {"unbounded", 1, {-1, 0}, {0, -INF}, {INF, INF}, {{1, -1}}, "L", {1}, {}, 2, 0},
      // free column: min x with x >= -5 through a row, x free: optimum -5.
      {"free", 1, {1}, {-INF}, {INF}, {{1}}, "G", {-5}, {}, 1, -5},
      // ranged row 2 <= x + y <= 5, min -x - 2y with y <= 1: optimum -6 (x 4, y 1).
      {"ranged", 1, {-1, -2}, {0, 0}, {INF, 1}, {{1, 1}}, "R", {2}, {3}, 1, -6},
      // fixed column y = 2: min x + y, x + y >= 3: optimum 3.
      {"fixed", 1, {1, 1}, {0, 2}, {INF, 2}, {{1, 1}}, "G", {3}, {}, 1, 3},
      // contradictory bounds: infeasible.
      {"contradictory", 1, {1}, {2}, {1}, {{1}}, "L", {5}, {}, 3, 0},
      // an empty row (0 <= 1) and an empty column with cost -1 at its upper bound 2.
      {"empty", 1, {1, -1}, {0, 0}, {INF, 2}, {{0, 0}, {1, 0}}, "LG", {1, 1}, {}, 1, -1},
      // degenerate: several constraints active at the optimum.
      {"degenerate", 1, {-1, -1, -1}, {0, 0, 0}, {INF, INF, INF},
       {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}}, "LLLL", {1, 1, 1, 1.5}, {}, 1, -1.5},
      // negative lower bounds and upper bounds only.
      {"bounds", 1, {1, -1}, {-3, -INF}, {INF, 4}, {{1, 1}}, "G", {-10}, {}, 1, -7},
  };
}

}  // namespace

TEST(PrimalSimplex, CraftedTable) {
  for (const Lp &t : crafted()) {
    SCOPED_TRACE(t.name);
    Loaded L(t);
    ASSERT_EQ(VRNprimopt(L.env, L.lp), 0);
    int stat = VRNgetstat(L.env, L.lp);
    EXPECT_EQ(stat, t.status) << t.name;
    if (t.status == 1) check_optimal(t, L);
  }
}
