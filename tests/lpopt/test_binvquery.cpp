// Basis-inverse and tableau queries: at the optimal basis of small Netlib
// models the rows of B^-1 times B give unit vectors, B^-1 a_j and the rows of
// B^-1 A agree with a dense computation from the columns of B^-1, the dense
// solves agree with B^-1, the basis positions are found; a Farkas certificate
// of infeasible LPs and a ray of an unbounded LP are checked against their
// defining inequalities; pricing weights against a dense computation; bad
// input in the three families.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lpopt/binvquery.h"
#include "problem/model/problem_record.h"
#include "runtime/clk.h"
#include "runtime/message.h"
#include "runtime/infinity.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Problem : vtest::DenseColumns {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  Problem() {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    lp = VRNcreateprob(env, &st, "q");
  }
  ~Problem() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  void read(const std::string &name) {
    ASSERT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model("netlib/" + name + ".mps.gz").c_str(), nullptr), 0);
    read_dense(env, lp);
  }
  // Rows given densely (small crafted LPs).
  void load(int objsen, const std::vector<double> &obj, const std::vector<double> &lb, const std::vector<double> &ub,
            const std::vector<std::vector<double>> &rows, const std::string &s, const std::vector<double> &rhs) {
    ASSERT_EQ(vtest::copy_dense_lp(env, lp, objsen, obj, lb, ub, rows, s, rhs), 0);
    read_dense(env, lp);
  }
};

double dot(const std::vector<double> &a, const std::vector<double> &b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

class AtOptimalBasis : public ::testing::TestWithParam<std::string> {};

TEST_P(AtOptimalBasis, QueriesAgreeWithDenseAlgebra) {
  Problem p;
  p.read(GetParam());
  ASSERT_EQ(VRNlpopt(p.env, p.lp), 0);
  ASSERT_EQ(VRNgetstat(p.env, p.lp), VRN_STAT_OPTIMAL);
  const int m = p.m, n = p.n;
  std::vector<int> head(m);
  std::vector<double> xb(m);
  ASSERT_EQ(VRNgetbhead(p.env, p.lp, head.data(), xb.data()), 0);
  std::vector<double> x(n);
  ASSERT_EQ(VRNgetx(p.env, p.lp, x.data(), 0, n - 1), 0);
  // Basic values agree with the solution for the structural columns.
  for (int k = 0; k < m; ++k)
    if (head[k] >= 0) {
      EXPECT_NEAR(xb[k], x[head[k]], 1e-6 * (1 + std::fabs(x[head[k]])));
    }

  std::vector<std::vector<double>> binv_row(m, std::vector<double>(m)), binv_col(m, std::vector<double>(m));
  for (int i = 0; i < m; ++i) {
    ASSERT_EQ(VRNbinvrow(p.env, p.lp, i, binv_row[i].data()), 0);
    ASSERT_EQ(VRNbinvcol(p.env, p.lp, i, binv_col[i].data()), 0);
  }
  // Rows of B^-1 times the columns of B: unit vectors (a logical column is +-e_r).
  for (int i = 0; i < m; ++i)
    for (int k = 0; k < m; ++k) {
      double t = head[k] >= 0 ? dot(binv_row[i], p.cols[head[k]]) : std::fabs(binv_row[i][-1 - head[k]]);
      ASSERT_NEAR(t, i == k ? 1.0 : 0.0, 1e-8) << GetParam() << " row " << i << " position " << k;
    }
  // Columns and rows of B^-1 are the same matrix.
  for (int i = 0; i < m; ++i)
    for (int r = 0; r < m; ++r) ASSERT_NEAR(binv_col[r][i], binv_row[i][r], 1e-9 * (1 + std::fabs(binv_row[i][r])));
  // B^-1 a_j against the columns of B^-1; the unit column of a row.
  std::vector<double> col(m);
  for (int j = 0; j < n; ++j) {
    ASSERT_EQ(VRNbinvacol(p.env, p.lp, j, col.data()), 0);
    for (int k = 0; k < m; ++k) {
      double e = 0;
      for (int r = 0; r < m; ++r) e += binv_row[k][r] * p.cols[j][r];
      ASSERT_NEAR(col[k], e, 1e-8 * (1 + std::fabs(e)));
    }
  }
  ASSERT_EQ(VRNbinvacol(p.env, p.lp, -1, col.data()), 0);
  for (int k = 0; k < m; ++k) EXPECT_NEAR(col[k], binv_col[0][k], 1e-12 * (1 + std::fabs(col[k])));
  // Tableau rows: dense y_i a_j, exactly 1.0 / 0.0 at the basic columns.
  std::vector<int> pos_of(n, -1);
  for (int k = 0; k < m; ++k)
    if (head[k] >= 0) pos_of[head[k]] = k;
  std::vector<double> z(n);
  for (int i = 0; i < m; ++i) {
    ASSERT_EQ(VRNbinvarow(p.env, p.lp, i, z.data()), 0);
    for (int j = 0; j < n; ++j) {
      if (pos_of[j] >= 0) {
        ASSERT_EQ(z[j], pos_of[j] == i ? 1.0 : 0.0);
      } else {
        double e = dot(binv_row[i], p.cols[j]);
        ASSERT_NEAR(z[j], e, 1e-8 * (1 + std::fabs(e)));
      }
    }
  }
  // Dense solves with a fixed right-hand side.
  std::vector<double> v(m), f(m), b(m);
  for (int r = 0; r < m; ++r) v[r] = f[r] = b[r] = 1.0 + (r % 7) - 0.5 * (r % 3);
  ASSERT_EQ(VRNftran(p.env, p.lp, f.data()), 0);
  ASSERT_EQ(VRNbtran(p.env, p.lp, b.data()), 0);
  for (int k = 0; k < m; ++k) {
    double e = dot(binv_row[k], v);
    ASSERT_NEAR(f[k], e, 1e-8 * (1 + std::fabs(e)));
  }
  for (int r = 0; r < m; ++r) {
    double e = 0;
    for (int k = 0; k < m; ++k) e += v[k] * binv_row[k][r];
    ASSERT_NEAR(b[r], e, 1e-8 * (1 + std::fabs(e)));
  }
  // Basis positions.
  for (int k = 0; k < m; ++k) {
    int row = -2;
    if (head[k] >= 0) {
      ASSERT_EQ(VRNgetijrow(p.env, p.lp, -1, head[k], &row), 0);
    } else {
      ASSERT_EQ(VRNgetijrow(p.env, p.lp, -1 - head[k], -1, &row), 0);
    }
    EXPECT_EQ(row, k);
  }
  for (int j = 0; j < n; ++j)
    if (pos_of[j] < 0) {
      int row = 0;
      EXPECT_EQ(VRNgetijrow(p.env, p.lp, -1, j, &row), 1251);
      EXPECT_EQ(row, -1);
      break;
    }
}

// The joint query gives, bit for bit, the tableau row and the inverse row of
// the two separate queries and charges what they charge together; with
// skip_fixed the columns whose bounds meet are 0 and the others unchanged.
// Counts in *fixed_nonbasic the nonbasic columns whose bounds meet.
void expect_joint_rows(Problem &p, const std::string &name, int *fixed_nonbasic) {
  Environment *env = reinterpret_cast<Environment *>(p.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(p.lp);
  const int m = p.m, n = p.n;
  std::vector<double> lb(n), ub(n);
  ASSERT_EQ(VRNgetlb(p.env, p.lp, lb.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetub(p.env, p.lp, ub.data(), 0, n - 1), 0);
  std::vector<double> z(n), y(m), z2(n), y2(m);
  *fixed_nonbasic = 0;
  for (int j = 0; j < n; ++j) *fixed_nonbasic += ub[j] - lb[j] < 1e-10 && lp->solinfo->cstat[j] != 1;
  for (int i = 0; i < m; ++i) {
    const uint64_t t0 = env_counter(env)->count;
    ASSERT_EQ(opt_get_binv_arow(env, lp, i, z.data()), 0);
    ASSERT_EQ(opt_get_binv_row(env, lp, i, y.data()), 0);
    uint64_t t1 = env_counter(env)->count;
    const uint64_t separate = t1 - t0;
    for (int skip : {0, 1}) {
      std::fill(z2.begin(), z2.end(), -7.0);
      ASSERT_EQ(opt_get_binv_arow_and_row(env, lp, i, z2.data(), y2.data(), skip), 0);
      const uint64_t t2 = env_counter(env)->count;
      EXPECT_EQ(t2 - t1, separate) << name << " row " << i;
      t1 = t2;
      for (int r = 0; r < m; ++r) EXPECT_EQ(y2[r], y[r]) << name << " row " << i << " entry " << r;
      for (int j = 0; j < n; ++j) {
        const bool fixed = skip && ub[j] - lb[j] < 1e-10 && lp->solinfo->cstat[j] != 1;
        EXPECT_EQ(z2[j], fixed ? 0.0 : z[j]) << name << " row " << i << " column " << j;
      }
    }
  }
}

TEST_P(AtOptimalBasis, JointRowQueryMatchesTheSeparateQueries) {
  Problem p;
  p.read(GetParam());
  ASSERT_EQ(VRNlpopt(p.env, p.lp), 0);
  ASSERT_EQ(VRNgetstat(p.env, p.lp), VRN_STAT_OPTIMAL);
  int fixed = 0;
  expect_joint_rows(p, GetParam(), &fixed);
}

// Columns fixed by their bounds (nonbasic at the optimum) are the ones the
// joint query may leave at 0.
TEST(BinvQuery, JointRowQuerySkipsOnlyFixedColumns) {
  Problem p;
  // max x0 + 2 x1 + 3 x2 + x3, x2 fixed at 1 and x3 at 0.
  p.load(-1, {1, 2, 3, 1}, {0, 0, 1, 0}, {4, 4, 1, 0},
         {{1, 1, 1, 1}, {1, -1, 2, 1}, {0, 1, 1, 3}}, "LLL", {5, 4, 4});
  ASSERT_EQ(VRNlpopt(p.env, p.lp), 0);
  ASSERT_EQ(VRNgetstat(p.env, p.lp), VRN_STAT_OPTIMAL);
  int fixed = 0;
  expect_joint_rows(p, "fixed", &fixed);
  EXPECT_GE(fixed, 1);
}

INSTANTIATE_TEST_SUITE_P(Netlib, AtOptimalBasis, ::testing::Values("afiro", "sc50a", "adlittle", "blend", "kb2"));

// y is a Farkas certificate: y_r <= 0 on 'L' rows, >= 0 on 'G' rows, and
// y'b exceeds max{y'Ax} over the bounds; the proof value is that gap.
// Checks a certificate y with its proof value; true when it proves infeasibility.
bool check_farkas(Problem &p, const std::vector<double> &y, double proof, const std::vector<double> &lb,
                  const std::vector<double> &ub, const std::vector<double> &rhs) {
  for (int r = 0; r < p.m; ++r) {
    if (p.sense[r] == 'L') {
      EXPECT_LE(y[r], 0.0);
    } else if (p.sense[r] == 'G') {
      EXPECT_GE(y[r], 0.0);
    }
  }
  double gap = dot(y, rhs);
  for (int j = 0; j < p.n; ++j) {
    double s = dot(y, p.cols[j]);
    if (std::fabs(s) <= 1e-13) continue;
    double bound = s > 0 ? ub[j] : lb[j];
    if (std::fabs(bound) >= kInf) return false;  // points along an infinite bound: no proof
    gap -= s * bound;
  }
  EXPECT_NEAR(proof, gap, 1e-9 * (1 + std::fabs(gap)));
  return gap > 1e-6;
}

void expect_farkas(Problem &p, const std::vector<double> &lb, const std::vector<double> &ub,
                   const std::vector<double> &rhs) {
  std::vector<double> y(p.m);
  double proof = 0;
  int st = VRNdualfarkas(p.env, p.lp, y.data(), &proof);
  Environment *env = reinterpret_cast<Environment *>(p.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(p.lp);
  if (st == 0) {
    EXPECT_TRUE(check_farkas(p, y, proof, lb, ub, rhs));
    double proof2 = 0;
    ASSERT_EQ(VRNdualfarkas(p.env, p.lp, nullptr, &proof2), 0);
    EXPECT_EQ(proof2, proof);
    return;
  }
  // The dual result names no infeasible basic variable (the primal concluded
  // it): 1265, and the certificate of the final basis comes from the internal
  // form at its infeasible basic variables.
  EXPECT_EQ(st, 1265);
  ASSERT_LT(lp->solinfo->diverging_index, 0);
  bool proved = false;
  for (int k = 0; k < p.m; ++k) {
    int v = lp->solinfo->head[k];
    double lo = v < lp->data->ncols_ext ? lp->data->lb[v] : 0.0;
    double up = v < lp->data->ncols_ext ? lp->data->ub[v] : v < lp->data->nlogical_end ? kInf : 0.0;
    double xb = lp->solinfo->xbasic[k];
    if (xb >= lo - 1e-9 && xb <= up + 1e-9) continue;
    ASSERT_EQ(opt_dual_farkas_internal(env, lp, y.data(), &proof, v), 0);
    if (check_farkas(p, y, proof, lb, ub, rhs)) proved = true;
  }
  EXPECT_TRUE(proved);
}

TEST(DualFarkas, CertificatesOfInfeasibleLps) {
  struct Case {
    std::vector<double> obj, lb, ub;
    std::vector<std::vector<double>> rows;
    std::string sense;
    std::vector<double> rhs;
  };
  const std::vector<Case> cases = {
      {{1, 1}, {0, 0}, {kInf, kInf}, {{1, 1}, {1, 1}}, "LG", {1, 3}},
      {{1, 2}, {0, 0}, {1, 1}, {{1, 2}, {1, -1}}, "EL", {4, 5}},
      {{-1, 1, 0}, {0, -kInf, 0}, {kInf, kInf, 2}, {{1, 0, 1}, {0, 1, -1}, {1, 1, 0}}, "GEL", {5, 0, 2}},
  };
  for (const Case &c : cases) {
    for (int scale : {0, -1}) {
      SCOPED_TRACE(c.sense + " scaling " + std::to_string(scale));
      Problem p;
      VRNsetintparam(p.env, VRN_PARAM_SCAIND, scale);
      p.load(1, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs);
      ASSERT_EQ(VRNdualopt(p.env, p.lp), 0);
      ASSERT_EQ(VRNgetstat(p.env, p.lp), VRN_STAT_INFEASIBLE);
      expect_farkas(p, c.lb, c.ub, c.rhs);
    }
  }
  // After a primal-simplex result there is no certificate.
  Problem p;
  p.load(1, {1, 1}, {0, 0}, {kInf, kInf}, {{1, 1}, {1, 1}}, "LG", {1, 3});
  ASSERT_EQ(VRNprimopt(p.env, p.lp), 0);
  double proof = 0;
  EXPECT_EQ(VRNdualfarkas(p.env, p.lp, nullptr, &proof), 1265);
}

TEST(UnboundedRay, IsAFeasibleImprovingDirection) {
  struct Case {
    int objsen;
    std::vector<double> obj, lb, ub;
    std::vector<std::vector<double>> rows;
    std::string sense;
    std::vector<double> rhs;
  };
  const std::vector<Case> cases = {
      {-1, {1, 1}, {0, 0}, {kInf, kInf}, {{1, -1}}, "L", {1}},
      {1, {-1, -2, 1}, {0, 0, 0}, {kInf, kInf, kInf}, {{1, -1, 0}, {-1, 1, 1}, {0, 1, -2}}, "LGE", {2, -3, 1}},
      {1, {-1, 1}, {-kInf, 0}, {kInf, kInf}, {{1, -1}, {1, 1}}, "GG", {-2, 1}},
  };
  for (const Case &c : cases) {
    for (int run = 0; run < 4; ++run) {
      const int scale = run % 2 ? -1 : 0;
      Problem p;
      VRNsetintparam(p.env, VRN_PARAM_SCAIND, scale);
      p.load(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs);
      // The primal, and the default method (the dual, which the primal concludes).
      ASSERT_EQ(run < 2 ? VRNprimopt(p.env, p.lp) : VRNlpopt(p.env, p.lp), 0);
      ASSERT_EQ(VRNgetstat(p.env, p.lp), VRN_STAT_UNBOUNDED);
      std::vector<double> z(p.n, 7.0);
      ASSERT_EQ(VRNgetray(p.env, p.lp, z.data()), 0);
      double norm = 0;
      for (double v : z) norm = std::max(norm, std::fabs(v));
      ASSERT_GT(norm, 1e-9);
      for (int r = 0; r < p.m; ++r) {
        double az = 0;
        for (int j = 0; j < p.n; ++j) az += p.cols[j][r] * z[j];
        if (p.sense[r] == 'L') {
          EXPECT_LE(az, 1e-9 * norm);
        } else if (p.sense[r] == 'G') {
          EXPECT_GE(az, -1e-9 * norm);
        } else {
          EXPECT_NEAR(az, 0.0, 1e-9 * norm);
        }
      }
      for (int j = 0; j < p.n; ++j) {
        if (c.lb[j] > -kInf) {
          EXPECT_GE(z[j], -1e-9 * norm);
        }
        if (c.ub[j] < kInf) {
          EXPECT_LE(z[j], 1e-9 * norm);
        }
      }
      EXPECT_LT(c.objsen * dot(c.obj, z), -1e-9 * norm);
    }
  }
  Problem p;
  p.read("afiro");
  ASSERT_EQ(VRNlpopt(p.env, p.lp), 0);
  std::vector<double> z(p.n);
  EXPECT_EQ(VRNgetray(p.env, p.lp, z.data()), 1254);
}

TEST(PricingWeights, AgreeWithDenseComputation) {
  Problem p;
  VRNsetintparam(p.env, VRN_PARAM_SCAIND, -1);
  p.read("afiro");
  ASSERT_EQ(VRNlpopt(p.env, p.lp), 0);
  const int m = p.m, n = p.n;
  std::vector<int> head(m);
  ASSERT_EQ(VRNgetbhead(p.env, p.lp, head.data(), nullptr), 0);
  std::vector<std::vector<double>> binv_row(m, std::vector<double>(m));
  for (int i = 0; i < m; ++i) ASSERT_EQ(VRNbinvrow(p.env, p.lp, i, binv_row[i].data()), 0);
  // Two new rows over the user columns: every column, and every third.
  std::vector<int> beg = {0}, ind;
  std::vector<double> val;
  std::vector<std::vector<double>> dense(2, std::vector<double>(n, 0.0));
  for (int k = 0; k < 2; ++k) {
    for (int j = k; j < n; j += 1 + 2 * k) {
      ind.push_back(j);
      val.push_back(1.0 + 0.25 * (j % 5));
      dense[k][j] = val.back();
    }
    beg.push_back(static_cast<int>(ind.size()));
  }
  std::vector<double> w(2);
  ASSERT_EQ(VRNgetweight(p.env, p.lp, 2, beg.data(), ind.data(), val.data(), w.data(), 2), 0);
  for (int k = 0; k < 2; ++k) {
    // w' = a_B B^-1, weight 1 + |w|^2.
    std::vector<double> y(m, 0.0);
    for (int q = 0; q < m; ++q)
      if (head[q] >= 0)
        for (int r = 0; r < m; ++r) y[r] += dense[k][head[q]] * binv_row[q][r];
    double e = 1.0 + dot(y, y);
    EXPECT_NEAR(w[k], e, 1e-9 * e);
  }
  // The 64-bit family takes its begins as they are; the other gives the same.
  std::vector<VRNLONG> lbeg(beg.begin(), beg.end());
  std::vector<double> wl(2), ws(2);
  ASSERT_EQ(VRNLgetweight(p.env, p.lp, 2, lbeg.data(), ind.data(), val.data(), wl.data(), 2), 0);
  ASSERT_EQ(VRNSgetweight(p.env, p.lp, 2, beg.data(), ind.data(), val.data(), ws.data(), 2), 0);
  EXPECT_EQ(wl, w);
  EXPECT_EQ(ws, w);
  std::vector<double> w3(2);
  ASSERT_EQ(VRNgetweight(p.env, p.lp, 2, beg.data(), ind.data(), val.data(), w3.data(), 3), 0);
  for (int k = 0; k < 2; ++k) EXPECT_GE(w3[k], w[k] + 1.0 - 1e-9);
  // Bad pricing indicator; an index outside the columns is refused.
  EXPECT_EQ(VRNgetweight(p.env, p.lp, 2, beg.data(), ind.data(), val.data(), w.data(), 1), 1257);
  std::vector<int> bad = ind;
  bad[1] = 1 << 30;
  for (int pr : {2, 3}) EXPECT_EQ(VRNgetweight(p.env, p.lp, 2, beg.data(), bad.data(), val.data(), w.data(), pr), 1200);
  bad[1] = -3;
  EXPECT_EQ(VRNgetweight(p.env, p.lp, 2, beg.data(), bad.data(), val.data(), w.data(), 2), 1200);
  // Count 0: the warning and 0 even with a bad indicator.
  vtest::Sink warn;
  Environment *env = reinterpret_cast<Environment *>(p.env);
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[1], &warn, &vtest::Sink::put), 0);
  EXPECT_EQ(VRNgetweight(p.env, p.lp, 0, beg.data(), ind.data(), val.data(), w.data(), 9), 0);
  EXPECT_EQ(warn.all(), "Warning:  No weights computed.\n");
}

TEST(PartialBasis, IndicesCheckedWhateverTheDataCheckSetting) {
  Problem p;
  p.read("afiro");
  VRNsetintparam(p.env, VRN_PARAM_DATACHECK, 0);
  int idx[1] = {p.n}, st1[1] = {1};
  for (auto fn : {VRNcopypartialbase, VRNScopypartialbase, VRNLcopypartialbase}) {
    EXPECT_NE(fn(p.env, p.lp, 1, idx, st1, 0, nullptr, nullptr), 0);
    int ridx[1] = {-1};
    EXPECT_NE(fn(p.env, p.lp, 0, nullptr, nullptr, 1, ridx, st1), 0);
    EXPECT_EQ(fn(p.env, p.lp, -1, idx, st1, 0, nullptr, nullptr), 1003);
  }
  // The body alone refuses them too (its other callers skip the API layer), and duplicates.
  Environment *env = reinterpret_cast<Environment *>(p.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(p.lp);
  int bigrow[1] = {p.m}, dup[2] = {0, 0}, st2[2] = {0, 0};
  EXPECT_NE(opt_copy_partial_basis(env, lp, 1, idx, st1, 0, nullptr, nullptr), 0);
  EXPECT_NE(opt_copy_partial_basis(env, lp, 0, nullptr, nullptr, 1, bigrow, st1), 0);
  EXPECT_NE(opt_copy_partial_basis(env, lp, 2, dup, st2, 0, nullptr, nullptr), 0);
  EXPECT_EQ(opt_copy_partial_basis(env, lp, 1, nullptr, st1, 0, nullptr, nullptr), 1004);
  EXPECT_FALSE(lp->start && lp->start->cstat);
  // Both counts 0 load the default start, from which the optimum is reached.
  ASSERT_EQ(VRNcopypartialbase(p.env, p.lp, 0, nullptr, nullptr, 0, nullptr, nullptr), 0);
  ASSERT_TRUE(lp->start && lp->start->cstat && lp->start->rstat);
  for (int i = 0; i < p.m; ++i) EXPECT_EQ(lp->start->rstat[i], 1);
  for (int j = 0; j < p.n; ++j) EXPECT_EQ(lp->start->cstat[j], 0);  // afiro: every column has lower bound 0
  ASSERT_EQ(VRNlpopt(p.env, p.lp), 0);
  double obj = 0, known = 0;
  ASSERT_EQ(VRNgetobjval(p.env, p.lp, &obj), 0);
  ASSERT_TRUE(vtest::known_optimum("netlib", "afiro", &known));
  EXPECT_NEAR(obj, known, 1e-6 * (1 + std::fabs(known)));
}

TEST(BinvQueries, BadInputInEveryFamily) {
  Problem p;
  p.read("afiro");
  std::vector<double> v(p.m), z(p.n);
  std::vector<int> head(p.m);
  // No basis yet: no factor, no simplex solution.
  EXPECT_EQ(VRNbinvrow(p.env, p.lp, 0, v.data()), 1258);
  EXPECT_EQ(VRNSbinvcol(p.env, p.lp, 0, v.data()), 1258);
  EXPECT_EQ(VRNLftran(p.env, p.lp, v.data()), 1258);
  EXPECT_EQ(VRNgetbhead(p.env, p.lp, head.data(), v.data()), 1217);
  EXPECT_EQ(VRNgetray(p.env, p.lp, z.data()), 1217);
  ASSERT_EQ(VRNlpopt(p.env, p.lp), 0);
  EXPECT_EQ(VRNgetbhead(p.env, p.lp, nullptr, nullptr), 0);
  int row = 0;
  EXPECT_EQ(VRNgetijrow(p.env, p.lp, -1, -1, &row), 1251);
  EXPECT_EQ(VRNgetijrow(p.env, p.lp, 0, 0, &row), 1200);
  EXPECT_EQ(VRNgetijrow(p.env, p.lp, -1, p.n, &row), 1200);
  for (auto fn : {VRNbinvrow, VRNSbinvrow, VRNLbinvrow}) {
    EXPECT_EQ(fn(p.env, p.lp, p.m, v.data()), 1200);
    EXPECT_EQ(fn(p.env, p.lp, -1, v.data()), 1200);
  }
  for (auto fn : {VRNbinvcol, VRNSbinvcol, VRNLbinvcol}) EXPECT_EQ(fn(p.env, p.lp, p.m, v.data()), 1200);
  for (auto fn : {VRNbinvarow, VRNSbinvarow, VRNLbinvarow}) EXPECT_EQ(fn(p.env, p.lp, p.m, z.data()), 1200);
  for (auto fn : {VRNbinvacol, VRNSbinvacol, VRNLbinvacol}) {
    EXPECT_EQ(fn(p.env, p.lp, p.n, v.data()), 1200);
    EXPECT_EQ(fn(p.env, p.lp, -1 - p.m, v.data()), 1200);
  }
  for (auto fn : {VRNgetray, VRNSgetray, VRNLgetray}) EXPECT_EQ(fn(p.env, p.lp, nullptr), 1004);
  for (auto fn : {VRNgetobjoffset, VRNSgetobjoffset, VRNLgetobjoffset}) {
    double off = 1;
    EXPECT_EQ(fn(p.env, p.lp, &off), 0);
    EXPECT_EQ(off, 0.0);
    EXPECT_EQ(fn(p.env, p.lp, nullptr), 1004);
  }
  EXPECT_EQ(VRNdualfarkas(p.env, p.lp, v.data(), nullptr), 1265);
  EXPECT_EQ(VRNbinvrow(nullptr, p.lp, 0, v.data()), 1002);
  EXPECT_EQ(VRNbinvrow(p.env, nullptr, 0, v.data()), 1009);
}

// Every basis-inverse and tableau output array is required: null gives 1004
// (printed once), in every family, before the index or the factor is looked at.
TEST(BinvQueries, NullOutputArrays) {
  Problem p;
  p.read("afiro");
  ASSERT_EQ(VRNlpopt(p.env, p.lp), 0);
  vtest::TextCapture err;
  VRNCHANNELptr errchan = nullptr;
  ASSERT_EQ(VRNgetchannels(p.env, nullptr, nullptr, &errchan, nullptr), 0);
  ASSERT_EQ(VRNaddfuncdest(p.env, errchan, &err, &vtest::TextCapture::put), 0);
  const std::string line = "VIRNO Error  1004: Null pointer for required data.\n";
  struct Call {
    const char *name;
    int (*run)(VRNENVptr, VRNLPptr);
  };
  const Call calls[] = {
      {"btran", [](VRNENVptr e, VRNLPptr l) { return VRNbtran(e, l, nullptr); }},
      {"Sbtran", [](VRNENVptr e, VRNLPptr l) { return VRNSbtran(e, l, nullptr); }},
      {"ftran", [](VRNENVptr e, VRNLPptr l) { return VRNftran(e, l, nullptr); }},
      {"Lftran", [](VRNENVptr e, VRNLPptr l) { return VRNLftran(e, l, nullptr); }},
      {"binvrow", [](VRNENVptr e, VRNLPptr l) { return VRNbinvrow(e, l, 0, nullptr); }},
      {"binvrow out of range", [](VRNENVptr e, VRNLPptr l) { return VRNbinvrow(e, l, -5, nullptr); }},
      {"binvcol", [](VRNENVptr e, VRNLPptr l) { return VRNbinvcol(e, l, 0, nullptr); }},
      {"Sbinvcol", [](VRNENVptr e, VRNLPptr l) { return VRNSbinvcol(e, l, 0, nullptr); }},
      {"binvarow", [](VRNENVptr e, VRNLPptr l) { return VRNbinvarow(e, l, 0, nullptr); }},
      {"Lbinvarow", [](VRNENVptr e, VRNLPptr l) { return VRNLbinvarow(e, l, 0, nullptr); }},
      {"binvacol", [](VRNENVptr e, VRNLPptr l) { return VRNbinvacol(e, l, 0, nullptr); }},
      {"binvacol of a slack", [](VRNENVptr e, VRNLPptr l) { return VRNbinvacol(e, l, -1, nullptr); }},
  };
  for (const Call &c : calls) {
    err.text.clear();
    EXPECT_EQ(c.run(p.env, p.lp), 1004) << c.name;
    EXPECT_EQ(err.text, line) << c.name;
  }
  // Without a factor the null array is still the first fault.
  Problem q;
  q.read("afiro");
  EXPECT_EQ(VRNbtran(q.env, q.lp, nullptr), 1004);
  EXPECT_EQ(VRNbinvrow(q.env, q.lp, 0, nullptr), 1004);
  VRNdelfuncdest(p.env, errchan, &err, &vtest::TextCapture::put);
}

// A variable index of VRNbinvacol outside [-rows, cols) is refused with a line
// naming the index the caller passed and the bound it passed.
TEST(BinvQueries, BinvacolNamesTheIndexPassed) {
  Problem p;
  p.read("afiro");
  ASSERT_EQ(VRNlpopt(p.env, p.lp), 0);
  vtest::TextCapture err;
  VRNCHANNELptr errchan = nullptr;
  ASSERT_EQ(VRNgetchannels(p.env, nullptr, nullptr, &errchan, nullptr), 0);
  ASSERT_EQ(VRNaddfuncdest(p.env, errchan, &err, &vtest::TextCapture::put), 0);
  std::vector<double> v(p.m);
  struct Case {
    int j;
    const char *line;
  };
  const Case cases[] = {
      {-1000, "VIRNO Error  1205: VRNbinvacol: 'begin' value -1000 is less than -27.\n"},
      {-28, "VIRNO Error  1205: VRNbinvacol: 'begin' value -28 is less than -27.\n"},
      {32, "VIRNO Error  1206: VRNbinvacol: 'end' value 32 is greater than 31.\n"},
      {1000, "VIRNO Error  1206: VRNbinvacol: 'end' value 1000 is greater than 31.\n"},
  };
  for (const Case &c : cases) {
    err.text.clear();
    EXPECT_EQ(VRNbinvacol(p.env, p.lp, c.j, v.data()), 1200) << c.j;
    EXPECT_NE(err.text.find(c.line), std::string::npos) << c.j << ": " << err.text;
  }
  err.text.clear();
  EXPECT_EQ(VRNbinvacol(p.env, p.lp, -27, v.data()), 0);
  EXPECT_EQ(VRNbinvacol(p.env, p.lp, 31, v.data()), 0);
  EXPECT_EQ(err.text, "");
  VRNdelfuncdest(p.env, errchan, &err, &vtest::TextCapture::put);
}

}  // namespace
