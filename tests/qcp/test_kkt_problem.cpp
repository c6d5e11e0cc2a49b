// The KKT problem of a quadratic program: its layout, bounds, right-hand
// sides and every entry, compared with the matrix the test writes down from
// the QP's own data (two columns, one row of each sense, minimised and
// maximised, Q full or diagonal with a zero on the diagonal).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/env.h"
#include "virnolib.h"

namespace {

// Q is dense, indexed [row][column], and symmetric in the cases below; sigma is 1 to minimise and
// -1 to maximise. A bound of magnitude 1e20 stands for no bound.
struct KktCase {
  const char *name;
  int sigma;
  char sense;
  std::vector<std::vector<double>> Q;
  std::vector<double> lb, ub;
};

}  // namespace

TEST(KktProblem, LayoutBoundsAndEntriesFollowTheQp) {
  const std::vector<double> c = {1, -2}, a = {3, 4};
  const double b = 5;
  const KktCase cases[] = {
      {"minimise, L row", 1, 'L', {{2, 1}, {1, 4}}, {0, -1e20}, {1e20, 3}},
      {"maximise, G row", -1, 'G', {{2, 1}, {1, 4}}, {0, -1}, {2, 1e20}},
      {"E row, diagonal Q with a zero", 1, 'E', {{2, 0}, {0, 0}}, {-1e20, 0}, {1e20, 1e20}},
  };
  for (const KktCase &k : cases) {
    SCOPED_TRACE(k.name);
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNLPptr lp = VRNcreateprob(env, &st, "qp");
    const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
    const double val[] = {a[0], a[1]};
    char sense = k.sense;
    double rhs = b;
    ASSERT_EQ(VRNcopylp(env, lp, 2, 1, k.sigma, c.data(), &rhs, &sense, beg, cnt, ind, val, k.lb.data(), k.ub.data(),
                        nullptr),
              0);
    std::vector<int> qbeg, qcnt, qind;
    std::vector<double> qval;
    // Compresses Q by columns, leaving zeros out. The third case gives counts {1, 0}, so its
    // second column is empty but still has a start.
    for (int j = 0; j < 2; ++j) {
      qbeg.push_back(static_cast<int>(qind.size()));
      for (int i = 0; i < 2; ++i)
        if (k.Q[i][j] != 0) {
          qind.push_back(i);
          qval.push_back(k.Q[i][j]);
        }
      qcnt.push_back(static_cast<int>(qind.size()) - qbeg[j]);
    }
    ASSERT_EQ(VRNcopyquad(env, lp, qbeg.data(), qcnt.data(), qind.data(), qval.data()), 0);
    Environment *E = env_from_handle(env);
    vrnlp *kkt = qc_build_kkt_problem(E, lp, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(kkt, nullptr);
    const ProblemData *d = kkt->data;
    // x1 x2 s1 y1 z1 z2 w1; rows: primal, two stationarity, linking.
    ASSERT_EQ(d->ncols, 7);
    ASSERT_EQ(d->nrows, 4);
    EXPECT_STREQ(d->name, "kkt");
    EXPECT_EQ(d->objoffset, 0.0);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(d->sense[r], 'E') << r;
    for (int j = 0; j < 7; ++j) EXPECT_EQ(d->obj[j], 0.0) << j;
    // Coefficient of the slack in a'x + e*s = b. With s >= 0, +1 suits an L row and -1 a G row; an
    // E row keeps +1 and its slack is held at 0 by the bounds.
    const double e = k.sense == 'G' ? -1 : 1;
    // Right-hand sides.
    EXPECT_EQ(d->rhs[0], b);
    // Stationarity is stated for minimisation, so sigma multiplies the cost: maximising turns {1,
    // -2} into {-1, 2}.
    EXPECT_EQ(d->rhs[1], k.sigma * c[0]);
    EXPECT_EQ(d->rhs[2], k.sigma * c[1]);
    EXPECT_EQ(d->rhs[3], 0.0);
    // Bounds.
    const double inf = 1e20;
    // z_j may be negative only where x_j has a finite upper bound, and positive only where it has
    // a finite lower bound. In the first case z1 lies in [0, inf) and z2 in (-inf, 0].
    const std::vector<double> lo = {k.lb[0], k.lb[1], 0, -inf, k.ub[0] < inf ? -inf : 0, k.ub[1] < inf ? -inf : 0,
                                    k.sense == 'E' ? -inf : 0};
    const std::vector<double> hi = {k.ub[0], k.ub[1], k.sense == 'E' ? 0 : inf, inf, k.lb[0] > -inf ? inf : 0,
                                    k.lb[1] > -inf ? inf : 0, inf};
    for (int j = 0; j < 7; ++j) {
      // Anything at or beyond 1e20 is folded to 1e20, so the check doesn't depend on which
      // infinite value is stored.
      EXPECT_EQ(d->lb[j] <= -inf ? -inf : d->lb[j], lo[j]) << "lb " << j;
      EXPECT_EQ(d->ub[j] >= inf ? inf : d->ub[j], hi[j]) << "ub " << j;
    }
    // Every entry, against the dense matrix of the conditions.
    double want[4][7] = {};
    want[0][0] = a[0], want[0][1] = a[1], want[0][2] = e;
    for (int i = 0; i < 2; ++i) {
      // Row 1 + i reads -sigma*(Qx)_i + a_i*y + z_i = sigma*c_i. A zero in Q can give -0.0 here,
      // which still compares equal to 0.
      for (int kk = 0; kk < 2; ++kk) want[1 + i][kk] = -k.sigma * k.Q[i][kk];
      want[1 + i][3] = a[i];
      want[1 + i][4 + i] = 1;
    }
    // e*y + w = 0 with w >= 0 forces y <= 0 for L and y >= 0 for G; for E, w is free and so is y.
    want[3][3] = e, want[3][6] = 1;
    double got[4][7] = {};
    int64_t entries = 0;
    for (int j = 0; j < 7; ++j)
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
        // Summing lets a repeated entry show up in the value rather than overwrite the earlier
        // one.
        got[d->matind[p]][j] += d->matval[p];
        ++entries;
      }
    int64_t nonzero = 0;
    for (int r = 0; r < 4; ++r)
      for (int j = 0; j < 7; ++j) {
        EXPECT_EQ(got[r][j], want[r][j]) << r << " " << j;
        nonzero += want[r][j] != 0;
      }
    // Catches what the sums can't: stored zeros and entries split in two. The first case must have
    // 13 entries, the diagonal one 10.
    EXPECT_EQ(entries, nonzero);
    // The KKT problem is a separate object the caller frees, while the environment is still open.
    lp_free_problem(E, &kkt);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

TEST(KktProblem, AProblemWithoutAQuadraticObjectiveHasNone) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNLPptr lp = VRNcreateprob(env, &st, "lp");
  const double c[] = {1}, lb[] = {0}, ub[] = {1};
  const int beg[] = {0}, cnt[] = {0}, ind[] = {0};
  const double val[] = {0};
  // With no rows, the right-hand side and sense are null; ind and val hold one unused element
  // because the column's count is 0.
  ASSERT_EQ(VRNcopylp(env, lp, 1, 0, 1, c, nullptr, nullptr, beg, cnt, ind, val, lb, ub, nullptr), 0);
  EXPECT_EQ(qc_build_kkt_problem(env_from_handle(env), lp, &st), nullptr);
  EXPECT_EQ(st, VRNERR_NOT_QP);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}
