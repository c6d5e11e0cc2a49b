// benders_models: the models of the Benders tests built through the API: a
// column partition beside the columns (0 master, k > 0 subproblem k), the
// load with or without the partition annotation, the check of a solution on
// the model's own rows, bounds and integrality, and the facility-location
// families the MIP tests decompose.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "virnolib.h"

namespace bendtest {

// Object kind of the column annotations.
constexpr int kColumnObjects = 1;

struct Row {
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
  double rhs;
};

struct Model {
  int objsen = 1;
  std::vector<double> obj, lb, ub;
  std::vector<char> type;  // 'C' for every column of an LP
  std::vector<long long> part;
  std::vector<Row> rows;
  int col(double c, double l, double u, long long p, char t = 'C') {
    obj.push_back(c);
    lb.push_back(l);
    ub.push_back(u);
    type.push_back(t);
    part.push_back(p);
    return static_cast<int>(obj.size()) - 1;
  }
  void row(std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
    rows.push_back({std::move(ind), std::move(val), sense, rhs});
  }
  bool integer() const {
    for (char t : type)
      if (t != 'C') return true;
    return false;
  }
};

inline VRNLPptr load(VRNENVptr env, const Model &m, bool annotate) {
  int status = 0;
  VRNLPptr lp = VRNcreateprob(env, &status, "benders");
  EXPECT_EQ(status, 0);
  const int n = static_cast<int>(m.obj.size());
  EXPECT_EQ(VRNnewcols(env, lp, n, m.obj.data(), m.lb.data(), m.ub.data(), m.integer() ? m.type.data() : nullptr,
                       nullptr),
            0);
  for (const Row &r : m.rows) {
    int beg = 0;
    EXPECT_EQ(VRNaddrows(env, lp, 0, 1, static_cast<int>(r.ind.size()), &r.rhs, &r.sense, &beg, r.ind.data(),
                         r.val.data(), nullptr, nullptr),
              0);
  }
  if (m.objsen != 1) { EXPECT_EQ(VRNchgobjsen(env, lp, m.objsen), 0); }
  if (annotate) {
    EXPECT_EQ(VRNnewlongannotation(env, lp, "vrnBendersPartition", 0), 0);
    int idx = -1;
    EXPECT_EQ(VRNgetlongannotationindex(env, lp, "vrnBendersPartition", &idx), 0);
    std::vector<int> cols(n);
    for (int j = 0; j < n; ++j) cols[j] = j;
    EXPECT_EQ(VRNsetlongannotations(env, lp, idx, kColumnObjects, n, cols.data(), m.part.data()), 0);
  }
  return lp;
}

// x satisfies the model's rows, bounds and integrality.
inline void expect_feasible(const Model &m, const std::vector<double> &x, double tol = 1e-6) {
  ASSERT_EQ(x.size(), m.obj.size());
  for (size_t j = 0; j < x.size(); ++j) {
    EXPECT_GE(x[j], m.lb[j] - tol) << "column " << j;
    EXPECT_LE(x[j], m.ub[j] + tol) << "column " << j;
    if (m.type[j] != 'C') { EXPECT_NEAR(x[j], std::round(x[j]), tol) << "column " << j; }
  }
  for (size_t i = 0; i < m.rows.size(); ++i) {
    const Row &r = m.rows[i];
    double a = 0;
    for (size_t k = 0; k < r.ind.size(); ++k) a += r.val[k] * x[r.ind[k]];
    const double t = tol * (1 + std::fabs(r.rhs));
    if (r.sense == 'L') { EXPECT_LE(a, r.rhs + t) << "row " << i; }
    if (r.sense == 'G') { EXPECT_GE(a, r.rhs - t) << "row " << i; }
    if (r.sense == 'E') { EXPECT_NEAR(a, r.rhs, t) << "row " << i; }
  }
}

inline double objective(const Model &m, const std::vector<double> &x) {
  double v = 0;
  for (size_t j = 0; j < x.size(); ++j) v += m.obj[j] * x[j];
  return v;
}

// Facility location: opening y_i (binary, cost f_i), then customer j's
// assignments x_ij in [0, 1] (cost c_ij), each customer's assignments
// summing to 1.
struct Facilities {
  std::vector<double> f;
  std::vector<std::vector<double>> c;  // c[i][j]
};

inline Facilities facilities(int open, int customers, unsigned seed) {
  Facilities p;
  unsigned s = seed;
  auto next = [&s]() {
    s = s * 1103515245u + 12345u;
    return static_cast<double>((s >> 16) % 97);
  };
  for (int i = 0; i < open; ++i) p.f.push_back(20 + next());
  p.c.assign(open, std::vector<double>(customers));
  for (int i = 0; i < open; ++i)
    for (int j = 0; j < customers; ++j) p.c[i][j] = 1 + next();
  return p;
}

// Uncapacitated: x_ij <= y_i; columns y_0..y_{m-1}, then customer j's
// x_0j..x_{m-1,j}, customer j being subproblem j + 1.  sign -1 makes it the
// maximisation of the negated costs.
inline Model uncapacitated(const Facilities &p, int sign = 1) {
  const int m = static_cast<int>(p.f.size()), n = static_cast<int>(p.c[0].size());
  Model md;
  md.objsen = sign;
  std::vector<int> y(m);
  for (int i = 0; i < m; ++i) y[i] = md.col(sign * p.f[i], 0, 1, 0, 'B');
  for (int j = 0; j < n; ++j) {
    std::vector<int> x(m);
    for (int i = 0; i < m; ++i) x[i] = md.col(sign * p.c[i][j], 0, 1, j + 1, 'C');
    md.row(x, std::vector<double>(m, 1.0), 'E', 1);
    for (int i = 0; i < m; ++i) md.row({x[i], y[i]}, {1, -1}, 'L', 0);
  }
  return md;
}

// The cost of an open set of the uncapacitated model (bit i: facility i
// open), each customer at its cheapest open facility; 1e300 for the empty
// set.
inline double set_cost(const Facilities &p, int set) {
  const int m = static_cast<int>(p.f.size()), n = static_cast<int>(p.c[0].size());
  if (set == 0) return 1e300;
  double v = 0;
  for (int i = 0; i < m; ++i)
    if (set & (1 << i)) v += p.f[i];
  for (int j = 0; j < n; ++j) {
    double cheapest = 1e300;
    for (int i = 0; i < m; ++i)
      if (set & (1 << i)) cheapest = std::fmin(cheapest, p.c[i][j]);
    v += cheapest;
  }
  return v;
}

// The optimum of the uncapacitated model by enumerating the open sets.
inline double enumerated_optimum(const Facilities &p) {
  double best = 1e300;
  for (int set = 1; set < (1 << static_cast<int>(p.f.size())); ++set) best = std::fmin(best, set_cost(p, set));
  return best;
}

// Capacitated: sum_j d_j x_ij <= u_i y_i, demands met (sum_i x_ij = 1), x
// continuous; the automatic partition puts the openings in the master and
// every assignment in subproblems, whose capacity rows give feasibility cuts
// while too little capacity is open.
inline Model capacitated(const Facilities &p, const std::vector<double> &demand,
                         const std::vector<double> &capacity) {
  const int m = static_cast<int>(p.f.size()), n = static_cast<int>(p.c[0].size());
  Model md;
  std::vector<int> y(m);
  for (int i = 0; i < m; ++i) y[i] = md.col(p.f[i], 0, 1, 0, 'B');
  std::vector<std::vector<int>> x(m, std::vector<int>(n));
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) x[i][j] = md.col(p.c[i][j] * demand[j], 0, 1, 1, 'C');
  for (int j = 0; j < n; ++j) {
    std::vector<int> ind;
    for (int i = 0; i < m; ++i) ind.push_back(x[i][j]);
    md.row(ind, std::vector<double>(m, 1.0), 'E', 1);
  }
  for (int i = 0; i < m; ++i) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      ind.push_back(x[i][j]);
      val.push_back(demand[j]);
    }
    ind.push_back(y[i]);
    val.push_back(-capacity[i]);
    md.row(ind, val, 'L', 0);
  }
  return md;
}

// Demands of 1 to 9, capacities that leave about half the facilities needed:
// the relaxation of the master opens fractions of them.
inline Model tight_capacitated() {
  const Facilities p = facilities(8, 16, 7u);
  std::vector<double> demand, capacity;
  double total = 0;
  for (int j = 0; j < 16; ++j) {
    demand.push_back(1 + (j * 7) % 9);
    total += demand.back();
  }
  for (int i = 0; i < 8; ++i) capacity.push_back(std::floor(total / 4.0) + 3 * (i % 3));
  return capacitated(p, demand, capacity);
}

// The optimum of a MIP model by the monolithic solve (VRNmipopt on the model
// without its partition), its solution checked on the model.
inline double monolithic_optimum(const Model &m) {
  int status = 0;
  VRNENVptr env = VRNopenVIRNO(&status);
  EXPECT_NE(env, nullptr);
  EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0), 0);
  VRNLPptr lp = load(env, m, false);
  EXPECT_EQ(VRNmipopt(env, lp), 0);
  const int stat = VRNgetstat(env, lp);
  EXPECT_TRUE(stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) << stat;
  double v = 0;
  std::vector<double> x(m.obj.size());
  EXPECT_EQ(VRNgetobjval(env, lp, &v), 0);
  EXPECT_EQ(VRNgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
  expect_feasible(m, x);
  EXPECT_NEAR(objective(m, x), v, 1e-6 * std::fabs(v));
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return v;
}

// VRNbendersopt on lp (which must succeed) and the ticks it took.
inline double bendersopt_ticks(VRNENVptr env, VRNLPptr lp) {
  double t0 = 0, t1 = 0;
  EXPECT_EQ(VRNgetdettime(env, &t0), 0);
  EXPECT_EQ(VRNbendersopt(env, lp), 0);
  EXPECT_EQ(VRNgetdettime(env, &t1), 0);
  return t1 - t0;
}

}  // namespace bendtest
