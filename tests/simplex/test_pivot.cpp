// Tableau and pivot functions: at the optimal basis of small Netlib models the
// primal and dual ratio functions agree with a dense tableau built from the
// rows of B^-1 (each reported step is the ratio of the variable the function
// names, and no other variable blocks earlier); single pivots keep the basis
// factored and the basic solution consistent with A x = b, and a re-solve
// after them reaches the known optimum; the feasibility checks; bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "test_support.h"
#include "virnolib.h"
#include "runtime/infinity.h"

namespace {

constexpr int kBig = VRN_BIGINT;
// Statuses and codes of the pivot functions.
constexpr int kBadPivot = 1267, kNotForMip = 1017, kNullPointer = 1004, kBadArgument = 1003;
constexpr int kColRange = 1201, kNotBasic = 1251, kAlgPivot = 10;

// A model with its dense data and the dense tableau of its current basis, all
// in the user's unscaled space.  The logical of row r is the slack s_r with
// a_r x + sigma_r s_r = b_r, s_r >= 0, sigma_r = +1 for 'L' and -1 for 'G'.
struct Model : vtest::DenseColumns {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  std::string name;
  // The basis.
  std::vector<int> head, cstat, rstat, pos_col, pos_row;
  std::vector<double> xb, dj, pi;
  std::vector<std::vector<double>> binv;  // rows of B^-1

  explicit Model(const std::string &nm, int scaind = 0) : name(nm) {
    open(scaind);
    EXPECT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model("netlib/" + nm + ".mps.gz").c_str(), nullptr), 0);
    read_dense(env, lp);
  }
  // A model given by dense rows (minimization).
  Model(const std::string &nm, int scaind, const std::vector<double> &obj, const std::vector<std::vector<double>> &rows,
        const std::string &s, const std::vector<double> &b, const std::vector<double> &l,
        const std::vector<double> &u)
      : name(nm) {
    open(scaind);
    EXPECT_EQ(vtest::copy_dense_lp(env, lp, 1, obj, l, u, rows, s, b), 0);
    read_dense(env, lp);
  }
  void open(int scaind) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    VRNsetintparam(env, VRN_PARAM_SCAIND, scaind);
    lp = VRNcreateprob(env, &st, "p");
  }
  ~Model() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  double sigma(int r) const { return sense[r] == 'G' ? -1.0 : 1.0; }
  bool has_slack(int r) const { return sense[r] == 'L' || sense[r] == 'G'; }

  // Reads the current basis and builds B^-1 by rows.
  void load_basis() {
    head.assign(m, 0);
    xb.assign(m, 0);
    ASSERT_EQ(VRNgetbhead(env, lp, head.data(), xb.data()), 0);
    cstat.assign(n, 0);
    rstat.assign(m, 0);
    ASSERT_EQ(VRNgetbase(env, lp, cstat.data(), rstat.data()), 0);
    binv.assign(m, std::vector<double>(m));
    for (int i = 0; i < m; ++i) ASSERT_EQ(VRNbinvrow(env, lp, i, binv[i].data()), 0);
    pos_col.assign(n, -1);
    pos_row.assign(m, -1);
    for (int k = 0; k < m; ++k) {
      if (head[k] >= 0)
        pos_col[head[k]] = k;
      else
        pos_row[-1 - head[k]] = k;
    }
  }
  void load_duals() {
    dj.assign(n, 0);
    pi.assign(m, 0);
    ASSERT_EQ(VRNgetdj(env, lp, dj.data(), 0, n - 1), 0);
    ASSERT_EQ(VRNgetpi(env, lp, pi.data(), 0, m - 1), 0);
  }
  // (B^-1 a_v)_k for a column v >= 0 or the slack of row -1-v.
  double alpha(int k, int v) const {
    if (v < 0) return binv[k][-1 - v] * sigma(-1 - v);
    double s = 0;
    for (int r = 0; r < m; ++r)
      if (cols[v][r] != 0) s += binv[k][r] * cols[v][r];
    return s;
  }
  // Reduced cost of a column or a slack.
  double rc(int v) const { return v >= 0 ? dj[v] : -sigma(-1 - v) * pi[-1 - v]; }
  bool basic(int v) const { return v >= 0 ? cstat[v] == VRN_BASIC : pos_row[-1 - v] >= 0; }
  bool fixed(int v) const { return v >= 0 && ub[v] - lb[v] < 1e-10; }
  // Bounds of a basic variable.
  void bounds(int v, double *l, double *u) const {
    if (v >= 0) {
      *l = lb[v];
      *u = ub[v];
    } else if (has_slack(-1 - v)) {
      *l = 0;
      *u = kInf;
    } else {
      *l = *u = 0;
    }
  }
  // Every nonbasic variable, columns then slacks.
  std::vector<int> nonbasic() const {
    std::vector<int> out;
    for (int j = 0; j < n; ++j)
      if (!basic(j)) out.push_back(j);
    for (int r = 0; r < m; ++r)
      if (has_slack(r) && !basic(-1 - r)) out.push_back(-1 - r);
    return out;
  }
  // Status of a nonbasic variable: 0 lower, 2 upper, 3 free.
  int status(int v) const {
    if (v < 0) return 0;
    if (cstat[v] == VRN_AT_UPPER) return 2;
    if (cstat[v] == VRN_FREE_SUPER) return 3;
    return 0;
  }
};

// ---------------------------------------------------------------- dense ratios

// The dual ratio of nonbasic v at position k for the move t (-1 the basic
// variable decreases, +1 it increases); negative when v does not qualify.
double dual_ratio_of(const Model &M, int k, int v, int t) {
  if (M.fixed(v)) return -1;
  double a = M.alpha(k, v);
  if (std::fabs(a) < 1e-11) return -1;
  int s = M.status(v);
  double e = s == 2 ? a : -a;  // change of the basic variable per unit move of v
  if (s != 3 && t * e <= 0) return -1;
  return std::fabs(M.rc(v)) / std::fabs(a);
}

// Move of the basic variable at k for the down pass (the row activity for a
// slack): a slack of an 'L' row grows when the activity falls.
int down_move(const Model &M, int k) {
  int v = M.head[k];
  if (v >= 0) return -1;
  return M.sense[-1 - v] == 'L' ? +1 : -1;
}

// The primal ratio of basic position k when nonbasic v moves by its direction
// d (+1 increase, -1 decrease); negative when k does not block.
double primal_ratio_of(const Model &M, int k, int v, int d) {
  double a = M.alpha(k, v) * d;  // x_B falls by a per unit move
  double l, u;
  M.bounds(M.head[k], &l, &u);
  double x = M.xb[k];
  if (a > 1e-9 && l > -kInf) return std::max(0.0, (x - l) / a);
  if (a < -1e-9 && u < kInf) return std::max(0.0, (u - x) / -a);
  return -1;
}

class AtOptimum : public ::testing::TestWithParam<std::string> {};

// VRNdratio over every basic variable and VRNmdleave over the basic columns,
// against the dense tableau of the optimal basis.
void check_dual_ratios(Model &M) {
  {
    ASSERT_EQ(VRNlpopt(M.env, M.lp), 0);
    ASSERT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
    M.load_basis();
    M.load_duals();
    std::vector<int> idx;
    for (int k = 0; k < M.m; ++k)
      if (M.head[k] >= 0 || M.has_slack(-1 - M.head[k])) idx.push_back(M.head[k]);
    const int cnt = static_cast<int>(idx.size());
    std::vector<int> given = idx, de(cnt), ue(cnt), ds(cnt), us(cnt);
    std::vector<double> dr(cnt), ur(cnt);
    ASSERT_EQ(VRNdratio(M.env, M.lp, idx.data(), cnt, dr.data(), ur.data(), de.data(), ue.data(), ds.data(),
                        us.data()),
              0);
    EXPECT_EQ(idx, given);  // the list comes back in the external numbering
    EXPECT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
    const auto nb = M.nonbasic();
    int checked = 0;
    for (int e = 0; e < cnt; ++e) {
      int v = idx[e];
      int k = v >= 0 ? M.pos_col[v] : M.pos_row[-1 - v];
      for (int pass = 0; pass < 2; ++pass) {
        int t = pass == 0 ? down_move(M, k) : -down_move(M, k);
        double best = 1e300;
        for (int w : nb) {
          double r = dual_ratio_of(M, k, w, t);
          if (r >= 0) best = std::min(best, r);
        }
        double got = pass == 0 ? dr[e] : ur[e];
        int enter = pass == 0 ? de[e] : ue[e];
        int st = pass == 0 ? ds[e] : us[e];
        // Status 2: no column can enter, so no candidate in the dense row either
        // (with status 0 an entering -1 is the slack of row 0).
        ASSERT_TRUE(st == 0 || st == 2) << M.name << " position " << k << " pass " << pass << " status " << st;
        if (st == 2) {
          EXPECT_GE(best, 1e299) << M.name << " position " << k << " pass " << pass;
          continue;
        }
        ASSERT_NE(enter, kBig);
        double own = dual_ratio_of(M, k, enter, t);
        ASSERT_GE(own, 0) << M.name << " position " << k << " pass " << pass << " enters " << enter;
        EXPECT_NEAR(got, own, 1e-7 * (1 + own)) << M.name << " position " << k << " pass " << pass;
        EXPECT_LE(got, best + 1e-4 * (1 + best)) << M.name << " position " << k << " pass " << pass;
        EXPECT_GE(got, best - 1e-9 * (1 + best)) << M.name << " position " << k << " pass " << pass;
        ++checked;
      }
    }
    EXPECT_GT(checked, 0);
    // VRNmdleave gives the same ratios for the basic columns.
    std::vector<int> bcols;
    std::vector<double> bd, bu;
    for (int e = 0; e < cnt; ++e)
      if (idx[e] >= 0 && ds[e] == 0 && us[e] == 0) {
        bcols.push_back(idx[e]);
        bd.push_back(dr[e]);
        bu.push_back(ur[e]);
      }
    std::vector<double> md(bcols.size()), mu(bcols.size());
    ASSERT_EQ(VRNmdleave(M.env, M.lp, bcols.data(), static_cast<int>(bcols.size()), md.data(), mu.data()), 0);
    for (size_t e = 0; e < bcols.size(); ++e) {
      EXPECT_NEAR(md[e], bd[e], 1e-9 * (1 + std::fabs(bd[e])));
      EXPECT_NEAR(mu[e], bu[e], 1e-9 * (1 + std::fabs(bu[e])));
    }
  }
}

TEST_P(AtOptimum, DualRatiosAgreeWithDenseTableau) {
  for (int scaind : {0, 1}) {
    Model M(GetParam(), scaind);
    check_dual_ratios(M);
  }
}

// VRNpratio over every nonbasic variable against the dense tableau.
void check_primal_ratios(Model &M) {
  {
    ASSERT_EQ(VRNlpopt(M.env, M.lp), 0);
    M.load_basis();
    std::vector<int> idx = M.nonbasic();
    const int cnt = static_cast<int>(idx.size());
    std::vector<int> given = idx, dl(cnt), ul(cnt), dls(cnt), uls(cnt), s11(cnt), s12(cnt);
    std::vector<double> dr(cnt), ur(cnt);
    ASSERT_EQ(VRNpratio(M.env, M.lp, idx.data(), cnt, dr.data(), ur.data(), dl.data(), ul.data(), dls.data(),
                        uls.data(), s11.data(), s12.data()),
              0);
    EXPECT_EQ(idx, given);
    int checked = 0;
    for (int e = 0; e < cnt; ++e) {
      int v = idx[e];
      if (M.fixed(v)) continue;
      int s = M.status(v);
      for (int pass = 0; pass < 2; ++pass) {
        // The eleventh argument receives the up pass's statuses.
        int st = pass == 0 ? s12[e] : s11[e];
        double got = pass == 0 ? dr[e] : ur[e];
        int leave = pass == 0 ? dl[e] : ul[e];
        // The move of v in this pass: a slack's down pass raises it for an
        // 'L' row (the activity falls).
        int d = pass == 0 ? -1 : +1;
        if (v < 0 && M.sense[-1 - v] == 'L') d = -d;
        double own_bound = 1e300;
        if (v >= 0) {
          if (d > 0 && s == 0) own_bound = M.ub[v] < kInf ? M.ub[v] - M.lb[v] : 1e300;
          if (d < 0 && s == 2) own_bound = M.lb[v] > -kInf ? M.ub[v] - M.lb[v] : 1e300;
          if ((d < 0 && s == 0) || (d > 0 && s == 2)) own_bound = 0;
        } else if (d < 0) {
          own_bound = 0;  // a slack at zero cannot decrease
        }
        ASSERT_TRUE(st == 0 || st == 2) << M.name << " " << v << " pass " << pass << " status " << st;
        if (st == 2) {
          // Unbounded: neither the own bound nor a basic variable limits the move.
          EXPECT_GE(own_bound, 1e299) << M.name << " " << v << " pass " << pass;
          for (int k = 0; k < M.m; ++k) EXPECT_LT(primal_ratio_of(M, k, v, d), 0) << M.name << " " << v;
          continue;
        }
        if (own_bound == 0) {
          EXPECT_EQ(got, 0.0) << M.name << " " << v << " pass " << pass;
          continue;
        }
        double best = own_bound;
        for (int k = 0; k < M.m; ++k) {
          double r = primal_ratio_of(M, k, v, d);
          if (r >= 0) best = std::min(best, r);
        }
        ASSERT_NE(leave, kBig);
        double own;
        if (leave == v) {
          own = own_bound;
        } else {
          int k = leave >= 0 ? M.pos_col[leave] : M.pos_row[-1 - leave];
          ASSERT_GE(k, 0) << M.name << " leaving " << leave << " is not basic";
          own = primal_ratio_of(M, k, v, d);
          ASSERT_GE(own, 0) << M.name << " " << v << " pass " << pass << " leaving " << leave;
        }
        EXPECT_NEAR(got, own, 1e-6 * (1 + own)) << M.name << " " << v << " pass " << pass;
        EXPECT_LE(got, best + 1e-4 * (1 + best)) << M.name << " " << v << " pass " << pass;
        ++checked;
      }
    }
    EXPECT_GT(checked, 0);
  }
}

TEST_P(AtOptimum, PrimalRatiosAgreeWithDenseTableau) {
  for (int scaind : {0, 1}) {
    Model M(GetParam(), scaind);
    check_primal_ratios(M);
  }
}

// A badly scaled LP whose optimal basis holds slacks: with scaling in force
// the ratios at a basic slack use the row's factor (the column factors have no
// entry for a slack).
TEST(Tableau, ScaledModelWithBasicSlacks) {
  for (int scaind : {0, 1}) {
    auto make = [&]() {
      return new Model("scaled", scaind, {1, 1000, 0.001, 2},
                       {{1000, 1, 0, 0}, {0.001, 0, 1, 0}, {1, 1, 1, 1}, {0, 3000, 0, 0.002}, {5, 0, 1e-3, 1}},
                       "GGLLG", {1, 0.0005, 100, 7, 0.01}, {0, 0, 0, 0}, {kInf, kInf, kInf, 50});
    };
    Model *M = make();
    check_dual_ratios(*M);
    EXPECT_TRUE(lp_is_scaled(reinterpret_cast<const vrnlp *>(M->lp)));
    int slacks = 0;
    for (int k = 0; k < M->m; ++k) slacks += M->head[k] < 0;
    EXPECT_GT(slacks, 0);
    delete M;
    M = make();
    check_primal_ratios(*M);
    delete M;
  }
}

// After single pivots: the factor is that of the new basis (B^-1 B = I) and
// the basic values solve A x = b with the nonbasic variables at their bounds.
void expect_consistent(Model &M) {
  M.load_basis();
  const int m = M.m;
  for (int i = 0; i < m; ++i)
    for (int k = 0; k < m; ++k) {
      int v = M.head[k];
      double t = 0;
      if (v >= 0) {
        for (int r = 0; r < m; ++r) t += M.binv[i][r] * M.cols[v][r];
      } else {
        t = std::fabs(M.binv[i][-1 - v]);
      }
      ASSERT_NEAR(t, i == k ? 1.0 : 0.0, 1e-7) << M.name << " row " << i << " position " << k;
    }
  std::vector<double> x(M.n), act(m, 0.0);
  for (int j = 0; j < M.n; ++j) {
    int k = M.pos_col[j];
    x[j] = k >= 0 ? M.xb[k] : M.cstat[j] == VRN_AT_UPPER ? M.ub[j] : M.cstat[j] == VRN_AT_LOWER ? M.lb[j] : 0.0;
    if (std::fabs(x[j]) >= kInf) x[j] = 0;
    for (int r = 0; r < m; ++r) act[r] += M.cols[j][r] * x[j];
  }
  for (int r = 0; r < m; ++r) {
    int k = M.pos_row[r];
    double s = k >= 0 ? M.xb[k] : 0.0;
    double lhs = act[r] + (M.has_slack(r) ? M.sigma(r) * s : s);
    EXPECT_NEAR(lhs, M.rhs[r], 1e-6 * (1 + std::fabs(M.rhs[r]))) << M.name << " row " << r;
  }
}

TEST_P(AtOptimum, PivotsKeepBasisThenResolveReachesOptimum) {
  double opt = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", GetParam(), &opt));
  Model M(GetParam());
  ASSERT_EQ(VRNlpopt(M.env, M.lp), 0);
  M.load_basis();
  // Entering columns chosen by the primal ratio test, then leaving columns
  // chosen by the dual ratio test, then a bound flip.
  int made = 0;
  for (int j = 0; j < M.n && made < 4; ++j) {
    if (M.basic(j) || M.fixed(j)) continue;
    int st = VRNpivot(M.env, M.lp, j, kBig, VRN_AT_LOWER);
    if (st == kBadPivot) continue;
    ASSERT_EQ(st, 0) << M.name << " entering " << j;
    EXPECT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_ABORT_USER);
    EXPECT_EQ(VRNgetmethod(M.env, M.lp), kAlgPivot);
    expect_consistent(M);
    ++made;
  }
  EXPECT_GT(made, 0);
  made = 0;
  for (int k = 0; k < M.m && made < 3; ++k) {
    int v = M.head[k];
    if (v < 0) continue;
    int st = VRNpivot(M.env, M.lp, kBig, v, VRN_AT_LOWER);
    if (st == kBadPivot) continue;
    ASSERT_EQ(st, 0) << M.name << " leaving " << v;
    expect_consistent(M);
    EXPECT_NE(M.cstat[v], VRN_BASIC);
    ++made;
  }
  EXPECT_GT(made, 0);
  for (int j = 0; j < M.n; ++j)
    if (!M.basic(j) && M.cstat[j] == VRN_AT_LOWER && M.ub[j] < kInf && M.lb[j] > -kInf && !M.fixed(j)) {
      ASSERT_EQ(VRNpivot(M.env, M.lp, j, j, VRN_AT_UPPER), 0);
      expect_consistent(M);
      EXPECT_EQ(M.cstat[j], VRN_AT_UPPER);
      break;
    }
  ASSERT_EQ(VRNlpopt(M.env, M.lp), 0);
  ASSERT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(M.env, M.lp, &z), 0);
  EXPECT_NEAR(z, opt, 1e-6 * (1 + std::fabs(opt))) << M.name;
}

TEST_P(AtOptimum, FeasibilityChecksAtTheOptimum) {
  Model M(GetParam());
  ASSERT_EQ(VRNlpopt(M.env, M.lp), 0);
  int p = 0, d = 0, s = -1;
  ASSERT_EQ(VRNcheckpfeas(M.env, M.lp, &p), 0);
  EXPECT_EQ(p, kBig);
  ASSERT_EQ(VRNcheckdfeas(M.env, M.lp, &d), 0);
  EXPECT_EQ(d, kBig);
  ASSERT_EQ(VRNchecksoln(M.env, M.lp, &s), 0);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
  ASSERT_EQ(VRNsetphase2(M.env, M.lp), 0);
  EXPECT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_ABORT_USER);
  EXPECT_EQ(VRNgetmethod(M.env, M.lp), kAlgPivot);
}

INSTANTIATE_TEST_SUITE_P(Netlib, AtOptimum, ::testing::Values("afiro", "sc50a", "adlittle", "blend", "share2b", "kb2"));

// ---------------------------------------------------------------- small cases and bad input

// min -x - y  s.t.  x + y <= 4, x - y <= 2 (row 1), y <= 3 (row 2),
// x, y in [0, 10]: optimum at any point of x + y = 4 within the others.
struct Small {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  vtest::TextCapture warn, err, res;
  VRNCHANNELptr res_ch = nullptr, warn_ch = nullptr, err_ch = nullptr;
  Small() {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    lp = VRNcreateprob(env, &st, "s");
    double obj[] = {-1, -2}, rhs[] = {4, 2, 3}, lb[] = {0, 0}, ub[] = {10, 10};
    char sense[] = "LLL";
    int beg[] = {0, 2}, cnt[] = {2, 3}, ind[] = {0, 1, 0, 1, 2};
    double val[] = {1, 1, 1, -1, 1};
    EXPECT_EQ(VRNcopylp(env, lp, 2, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 1);
    VRNgetchannels(env, &res_ch, &warn_ch, &err_ch, nullptr);
    VRNaddfuncdest(env, warn_ch, &warn, &vtest::TextCapture::put);
    VRNaddfuncdest(env, err_ch, &err, &vtest::TextCapture::put);
    VRNaddfuncdest(env, res_ch, &res, &vtest::TextCapture::put);
  }
  ~Small() {
    VRNdelfuncdest(env, warn_ch, &warn, &vtest::TextCapture::put);
    VRNdelfuncdest(env, err_ch, &err, &vtest::TextCapture::put);
    VRNdelfuncdest(env, res_ch, &res, &vtest::TextCapture::put);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
};

TEST(Tableau, EmptyListsAndIndexErrors) {
  Small S;
  ASSERT_EQ(VRNlpopt(S.env, S.lp), 0);
  int one = 0;
  double r1 = 0, r2 = 0;
  EXPECT_EQ(VRNmdleave(S.env, S.lp, &one, 0, &r1, &r2), 0);
  EXPECT_NE(S.warn.text.find("Variable list empty.\n"), std::string::npos);
  S.warn.text.clear();
  EXPECT_EQ(VRNdratio(S.env, S.lp, &one, 0, &r1, &r2, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_NE(S.warn.text.find("Variable list empty.\n"), std::string::npos);
  EXPECT_EQ(VRNmdleave(S.env, S.lp, &one, -1, &r1, &r2), kBadArgument);
  int past = 2;  // the user column count
  EXPECT_EQ(VRNmdleave(S.env, S.lp, &past, 1, &r1, &r2), kColRange);
  EXPECT_NE(S.err.text.find("1201"), std::string::npos);
  // The basic and nonbasic columns of the optimum.
  int cstat[2], rstat[3];
  ASSERT_EQ(VRNgetbase(S.env, S.lp, cstat, rstat), 0);
  int nb = -1, bs = -1;
  for (int j = 0; j < 2; ++j) (cstat[j] == VRN_BASIC ? bs : nb) = j;
  if (nb >= 0) {
    EXPECT_EQ(VRNmdleave(S.env, S.lp, &nb, 1, &r1, &r2), kNotBasic);
    // VRNdratio on a nonbasic column: 1267 both ways, entering none, ratios untouched.
    int idx = nb, de = 5, ue = 5, ds = 0, us = 0;
    double dr = -7, ur = -7;
    ASSERT_EQ(VRNdratio(S.env, S.lp, &idx, 1, &dr, &ur, &de, &ue, &ds, &us), 0);
    EXPECT_EQ(ds, kBadPivot);
    EXPECT_EQ(us, kBadPivot);
    EXPECT_EQ(de, kBig);
    EXPECT_EQ(ue, kBig);
    EXPECT_EQ(dr, -7);
    EXPECT_EQ(ur, -7);
  }
  if (bs >= 0) {
    // VRNpratio on a basic column: 1267 in both status arrays, leaving none.
    int idx = bs, dl = 0, ul = 0, s11 = 0, s12 = 0;
    double dr = 0, ur = 0;
    ASSERT_EQ(VRNpratio(S.env, S.lp, &idx, 1, &dr, &ur, &dl, &ul, nullptr, nullptr, &s11, &s12), 0);
    EXPECT_EQ(s11, kBadPivot);
    EXPECT_EQ(s12, kBadPivot);
    EXPECT_EQ(dl, kBig);
    EXPECT_EQ(ul, kBig);
  }
  // An index outside both ranges becomes VRN_BIGINT in the list.
  int bad = 99, dl = 0, s11 = 0, s12 = 0;
  double dr = 0;
  ASSERT_EQ(VRNpratio(S.env, S.lp, &bad, 1, &dr, nullptr, &dl, nullptr, nullptr, nullptr, &s11, &s12), 0);
  EXPECT_EQ(bad, kBig);
  EXPECT_EQ(s12, kBadPivot);
  EXPECT_EQ(VRNpratio(S.env, S.lp, nullptr, 1, &dr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            kNullPointer);
  EXPECT_EQ(VRNdratio(S.env, S.lp, &bad, -1, &dr, nullptr, nullptr, nullptr, nullptr, nullptr), kBadArgument);
}

TEST(Tableau, PivotRefusals) {
  Small S;
  ASSERT_EQ(VRNlpopt(S.env, S.lp), 0);
  int cstat[2], rstat[3];
  ASSERT_EQ(VRNgetbase(S.env, S.lp, cstat, rstat), 0);
  EXPECT_EQ(VRNpivot(S.env, S.lp, kBig, kBig, 0), kBadPivot);
  EXPECT_EQ(VRNpivot(S.env, S.lp, 7, kBig, 0), kBadPivot);
  EXPECT_EQ(VRNpivot(S.env, S.lp, -9, kBig, 0), kBadPivot);
  for (int j = 0; j < 2; ++j)
    if (cstat[j] == VRN_BASIC) {
      EXPECT_EQ(VRNpivot(S.env, S.lp, j, kBig, 0), kBadPivot);  // entering basic
    }
  // A bound flip of a slack to its (infinite) upper bound, and to its status.
  for (int r = 0; r < 3; ++r) {
    if (rstat[r] == VRN_BASIC) continue;
    EXPECT_EQ(VRNpivot(S.env, S.lp, -1 - r, -1 - r, VRN_AT_UPPER), kBadPivot);
    EXPECT_EQ(VRNpivot(S.env, S.lp, -1 - r, -1 - r, VRN_AT_LOWER), 0);
  }
  // A column with an infinite upper bound cannot flip to it.
  double inf = VRN_INFBOUND;
  int j = 0;
  char u = 'U';
  ASSERT_EQ(VRNchgbds(S.env, S.lp, 1, &j, &u, &inf), 0);
  ASSERT_EQ(VRNlpopt(S.env, S.lp), 0);
  ASSERT_EQ(VRNgetbase(S.env, S.lp, cstat, rstat), 0);
  if (cstat[0] == VRN_AT_LOWER) {
    EXPECT_EQ(VRNpivot(S.env, S.lp, 0, 0, VRN_AT_UPPER), kBadPivot);
    EXPECT_EQ(VRNpivot(S.env, S.lp, 0, 0, VRN_AT_LOWER), 0);
  }
}

TEST(Tableau, ChecksOnABasisThatIsNotOptimal) {
  Small S;
  ASSERT_EQ(VRNlpopt(S.env, S.lp), 0);
  // Enter the slack of row 0 (active at the optimum) by the ratio test: the
  // objective worsens, so the basis is no longer dual feasible.
  int cstat[2], rstat[3];
  ASSERT_EQ(VRNgetbase(S.env, S.lp, cstat, rstat), 0);
  ASSERT_NE(rstat[0], VRN_BASIC);
  ASSERT_EQ(VRNpivot(S.env, S.lp, -1, kBig, 0), 0);
  int d = 0, s = -1;
  ASSERT_EQ(VRNcheckdfeas(S.env, S.lp, &d), 0);
  EXPECT_NE(d, kBig);
  ASSERT_EQ(VRNchecksoln(S.env, S.lp, &s), 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(VRNgetstat(S.env, S.lp), 0);
  ASSERT_EQ(VRNlpopt(S.env, S.lp), 0);
  double z = 0;
  VRNgetobjval(S.env, S.lp, &z);
  EXPECT_NEAR(z, -7.0, 1e-9);  // x = 1, y = 3
}

TEST(Tableau, WiredInEveryFamily) {
  Small S;
  ASSERT_EQ(VRNlpopt(S.env, S.lp), 0);
  int p = 0;
  EXPECT_EQ(VRNScheckpfeas(S.env, S.lp, &p), 0);
  EXPECT_EQ(VRNLcheckpfeas(S.env, S.lp, &p), 0);
  EXPECT_EQ(p, kBig);
  EXPECT_EQ(VRNSpivot(S.env, S.lp, kBig, kBig, 0), kBadPivot);
  EXPECT_EQ(VRNLpivot(S.env, S.lp, kBig, kBig, 0), kBadPivot);
  int idx = 0;
  double r = 0;
  EXPECT_EQ(VRNLdratio(S.env, S.lp, &idx, 1, &r, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(VRNSmdleave(S.env, S.lp, &idx, 0, &r, &r), 0);
  EXPECT_EQ(VRNLsetphase2(S.env, S.lp), 0);
  int s = 0;
  EXPECT_EQ(VRNSchecksoln(S.env, S.lp, &s), 0);
  EXPECT_EQ(VRNLcheckdfeas(S.env, S.lp, &s), 0);
  EXPECT_EQ(VRNSpratio(S.env, S.lp, &idx, 1, &r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(VRNScheckpfeas(S.env, S.lp, nullptr), kNullPointer);
}

TEST(Tableau, ProblemKindsAreRefused) {
  Small S;
  ASSERT_EQ(VRNlpopt(S.env, S.lp), 0);
  char ctype[] = "IC";
  ASSERT_EQ(VRNcopyctype(S.env, S.lp, ctype), 0);
  int p = 0, idx = 0;
  double r = 0;
  EXPECT_EQ(VRNcheckpfeas(S.env, S.lp, &p), kNotForMip);
  EXPECT_EQ(VRNpivot(S.env, S.lp, 0, kBig, 0), kNotForMip);
  EXPECT_EQ(VRNsetphase2(S.env, S.lp), kNotForMip);
  EXPECT_EQ(VRNpratio(S.env, S.lp, &idx, 1, &r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            kNotForMip);
  // The problem kind is checked before the list.
  EXPECT_EQ(VRNdratio(S.env, S.lp, nullptr, -1, &r, nullptr, nullptr, nullptr, nullptr, nullptr), kNotForMip);
}

TEST(Tableau, RatiosNeedAFactoredBasis) {
  Small S;
  int idx = 0;
  double r = 0;
  EXPECT_EQ(VRNpratio(S.env, S.lp, &idx, 1, &r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            1258);
  EXPECT_EQ(VRNdratio(S.env, S.lp, &idx, 1, &r, nullptr, nullptr, nullptr, nullptr, nullptr), 1258);
  ASSERT_EQ(VRNlpopt(S.env, S.lp), 0);
  // A null list is refused before a negative count.
  EXPECT_EQ(VRNdratio(S.env, S.lp, nullptr, -1, &r, nullptr, nullptr, nullptr, nullptr, nullptr), kNullPointer);
}

// After a direct pivot that makes the basis infeasible (scaling off, so that
// the engine's scan works on the user's values): VRNcheckpfeas names the
// variable with the largest violation, as a dense scan of the basic values
// finds it; VRNchecksoln answers 0.
TEST(Tableau, MostInfeasibleAfterADirectPivot) {
  Model M("afiro", -1);
  ASSERT_EQ(VRNlpopt(M.env, M.lp), 0);
  M.load_basis();
  bool done = false;
  for (int j = 0; j < M.n && !done; ++j) {
    if (M.basic(j) || M.fixed(j)) continue;
    for (int k = 0; k < M.m && !done; ++k) {
      if (std::fabs(M.alpha(k, j)) < 0.1 || M.head[k] < 0) continue;
      if (VRNpivot(M.env, M.lp, j, M.head[k], VRN_AT_LOWER) != 0) continue;
      M.load_basis();
      // The dense scan with the engine's rule: the largest violation wins.
      double t = 1e-6;
      int want = kBig;
      for (int p = 0; p < M.m; ++p) {
        double l, u, x = M.xb[p];
        M.bounds(M.head[p], &l, &u);
        if (x > u + t) {
          want = M.head[p];
          t = x - u;
        }
        if (x < l - t) {
          want = M.head[p];
          t = l - x;
        }
      }
      if (want == kBig) continue;  // still feasible: try another pivot
      int got = 0, sol = -1;
      ASSERT_EQ(VRNcheckpfeas(M.env, M.lp, &got), 0);
      EXPECT_EQ(got, want);
      ASSERT_EQ(VRNchecksoln(M.env, M.lp, &sol), 0);
      EXPECT_EQ(sol, 0);
      done = true;
    }
  }
  EXPECT_TRUE(done);
}

// Without a solution the pivot functions start from a basis built from the
// current data (the slack basis here) and store it.
TEST(Tableau, PivotOnAnUnsolvedProblem) {
  Small S;
  int s = -1;
  ASSERT_EQ(VRNchecksoln(S.env, S.lp, &s), 0);
  EXPECT_EQ(s, 0);
  ASSERT_EQ(VRNpivot(S.env, S.lp, 1, kBig, VRN_AT_LOWER), 0);
  EXPECT_EQ(VRNgetstat(S.env, S.lp), VRN_STAT_ABORT_USER);
  EXPECT_EQ(VRNgetmethod(S.env, S.lp), kAlgPivot);
  int cstat[2], rstat[3];
  ASSERT_EQ(VRNgetbase(S.env, S.lp, cstat, rstat), 0);
  EXPECT_EQ(cstat[1], VRN_BASIC);
  ASSERT_EQ(VRNlpopt(S.env, S.lp), 0);
  double z = 0;
  VRNgetobjval(S.env, S.lp, &z);
  EXPECT_NEAR(z, -7.0, 1e-9);
}

// VRNdratio tells a pass without an entering variable (VRN_BIGINT) from one
// whose entering variable is the slack of row 0 (-1).  min x1 + x2 subject to
// x1 - x2 >= 1, x >= 0: at the optimum x1 = 1 is basic with dual y = 1, the
// reduced costs are 2 for x2 and 1 for the surplus of row 0.  Raising x1 lets
// the surplus enter first (ratio 1 against 2 for x2); nothing can enter to
// lower x1 (both nonbasic variables would have to go below zero).
TEST(Tableau, DualRatioTellsNoEnteringVariableFromRowZero) {
  for (int scaind : {0, 1}) {
    SCOPED_TRACE(scaind);
    vtest::DenseModel M(1, {1, 1}, {0, 0}, {kInf, kInf}, {{1, -1}}, "G", {1}, {},
                        {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_SCAIND, scaind}, {VRN_PARAM_SIMDISPLAY, 0}});
    ASSERT_EQ(VRNlpopt(M.env, M.lp), 0);
    ASSERT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
    int cstat[2], rstat[1];
    ASSERT_EQ(VRNgetbase(M.env, M.lp, cstat, rstat), 0);
    ASSERT_EQ(cstat[0], VRN_BASIC);
    int idx = 0, de = 7, ue = 7, ds = -5, us = -5;
    double dr = -7, ur = -7;
    ASSERT_EQ(VRNdratio(M.env, M.lp, &idx, 1, &dr, &ur, &de, &ue, &ds, &us), 0);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(de, kBig);  // nothing enters when x1 falls
    EXPECT_EQ(ds, 2);
    EXPECT_EQ(ue, -1);    // the surplus of row 0 enters when x1 rises
    EXPECT_EQ(us, 0);
    EXPECT_NEAR(ur, 1.0, 1e-9);
  }
}

// The ratio functions keep the step checks of the ratio tests: a pass whose
// step goes the wrong way (a blocking variable already beyond its bound) is
// refused with 1267, while the passes of an optimal basis, which all raise
// the objective, are answered.  min c0 x0 + c1 x1 subject to
// r0: x0 + x1 >= 2, r1: x0 <= 5, 0 <= x <= 10, with x0 and the slack of r1
// basic: x0 = 2 + s0 - x1 (s0 the surplus of r0), y0 = c0, d1 = c1 - c0,
// d(s0) = c0.
TEST(Tableau, RatioFunctionsRefuseStepsThatGoTheWrongWay) {
  auto make = [](double c1, int x1_status) {
    auto *M = new vtest::DenseModel(1, {1, c1}, {0, 0}, {10, 10}, {{1, 1}, {1, 0}}, "GL", {2, 5}, {},
                                    {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_SCAIND, -1}, {VRN_PARAM_SIMDISPLAY, 0}});
    int cstat[] = {VRN_BASIC, VRN_AT_LOWER}, rstat[] = {VRN_AT_LOWER, VRN_BASIC};
    EXPECT_EQ(VRNcopybase(M->env, M->lp, cstat, rstat), 0);
    // A bound flip of x1 (or none) through the pivot set-up factors the basis.
    EXPECT_EQ(VRNpivot(M->env, M->lp, 1, 1, x1_status), 0);
    int got_c[2], got_r[2];
    EXPECT_EQ(VRNgetbase(M->env, M->lp, got_c, got_r), 0);
    EXPECT_EQ(got_c[0], VRN_BASIC);
    EXPECT_EQ(got_c[1], x1_status);
    EXPECT_EQ(got_r[1], VRN_BASIC);
    return M;
  };
  {
    // Dual infeasible (d1 = -0.5 at the lower bound): lowering x0 lets x1
    // enter at the negative dual step -0.5, refused; raising x0 lets the
    // surplus of r0 enter at the step d(s0) / 1 = 1.
    std::unique_ptr<vtest::DenseModel> M(make(0.5, VRN_AT_LOWER));
    int idx = 0, de = 0, ue = 0, ds = 0, us = 0;
    double dr = 0, ur = 0;
    ASSERT_EQ(VRNdratio(M->env, M->lp, &idx, 1, &dr, &ur, &de, &ue, &ds, &us), 0);
    EXPECT_EQ(ds, kBadPivot);
    EXPECT_EQ(us, 0);
    EXPECT_EQ(ue, -1);
    EXPECT_NEAR(ur, 1.0, 1e-12);
  }
  {
    // Primal infeasible (x1 flipped to 10 makes x0 = -8): raising x1 from
    // its upper bound would be blocked by x0 at the step -8, refused;
    // lowering x1 raises x0 and lowers the slack of r1 (13 at first, 0 after
    // 13), but x1 reaches its own lower bound after 10 first.
    std::unique_ptr<vtest::DenseModel> M(make(2.0, VRN_AT_UPPER));
    double x[2] = {0, 0};
    ASSERT_EQ(VRNgetx(M->env, M->lp, x, 0, 1), 0);
    EXPECT_NEAR(x[0], -8.0, 1e-12);
    int idx = 1, dl = 0, ul = 0, dls = 0, uls = 0, ust = 0, dst = 0;
    double dr = 0, ur = 0;
    ASSERT_EQ(VRNpratio(M->env, M->lp, &idx, 1, &dr, &ur, &dl, &ul, &dls, &uls, &ust, &dst), 0);
    EXPECT_EQ(ust, kBadPivot);
    EXPECT_EQ(dst, 0);
    EXPECT_EQ(dl, 1);  // x1 itself
    EXPECT_NEAR(dr, 10.0, 1e-12);
  }
}

}  // namespace
