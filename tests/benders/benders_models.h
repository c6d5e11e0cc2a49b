// benders_models: the models of the Benders tests built through the API: a
// column partition beside the columns (0 master, k > 0 subproblem k), the
// load with or without the partition annotation, and the check of a
// solution on the model's own rows, bounds and integrality.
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

// VRNbendersopt on lp (which must succeed) and the ticks it took.
inline double bendersopt_ticks(VRNENVptr env, VRNLPptr lp) {
  double t0 = 0, t1 = 0;
  EXPECT_EQ(VRNgetdettime(env, &t0), 0);
  EXPECT_EQ(VRNbendersopt(env, lp), 0);
  EXPECT_EQ(VRNgetdettime(env, &t1), 0);
  return t1 - t0;
}

}  // namespace bendtest
