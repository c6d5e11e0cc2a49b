// The crossovers from start values without a basis, on small shared Netlib
// models: from an optimum moved into the interior, the primal and the dual
// simplex reach an optimal basis that the test checks itself (feasibility,
// basis size, nonbasic columns at their bounds, signs of reduced costs and
// duals, d = c - A'pi, the known optimum), with the move counts in the log and
// in the counters; then the log lines, the callback cadence, a stop by the
// callback, and the cost shifts of the pushes' reduced costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "crossover_check.h"
#include "lpopt/crossoverint.h"
#include "lu/lu.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "runtime/callback.h"
#include "runtime/env.h"
#include "runtime/infinity.h"
#include "runtime/mem.h"
#include "runtime/workvec.h"
#include "simplex/dual/driver.h"
#include "simplex/shared/factor_repair.h"
#include "simplex/shared/row_copy.h"
#include "simplex/shared/basis_setup.h"
#include "problem/model/superbasics.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

const std::vector<std::string> kSmall = {"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2", "sc105"};

class CrossoverSmall : public ::testing::TestWithParam<std::string> {};

TEST_P(CrossoverSmall, PrimalCrossoverFromAnInteriorPointEndsAtAnOptimalBasis) {
  xcheck::run_from_interior(GetParam(), 1);
}

TEST_P(CrossoverSmall, DualCrossoverFromAnInteriorPointEndsAtAnOptimalBasis) {
  xcheck::run_from_interior(GetParam(), 2);
}

INSTANTIATE_TEST_SUITE_P(Netlib, CrossoverSmall, ::testing::ValuesIn(kSmall));

// The average of two different optimal vertices is an interior optimum: the
// crossover starts from it on a small LP with a face of optima and ends at a
// vertex with the optimal objective.
TEST(Crossover, AverageOfTwoOptimaOfADegenerateLp) {
  // min -x - y  s.t.  x + y <= 4, x <= 3, y <= 3 (optima (3,1) and (1,3)).
  vtest::DenseLp t{"face", 1, {-1, -1}, {0, 0}, {kInf, kInf}, {{1, 1}, {1, 0}, {0, 1}}, "LLL", {4, 3, 3}, {}, 1, -4};
  for (int method : {1, 2}) {
    vtest::LoadedLp L(t, false);
    VRNsetintparam(L.env, VRN_PARAM_PREIND, 0);
    VRNsetintparam(L.env, VRN_PARAM_ADVIND, 1);
    VRNCHANNELptr res = nullptr, w = nullptr, e = nullptr, lg = nullptr;
    ASSERT_EQ(VRNgetchannels(L.env, &res, &w, &e, &lg), 0);
    vtest::TextCapture cap;
    VRNaddfuncdest(L.env, res, &cap, &vtest::TextCapture::put);
    std::vector<double> x = {2, 2}, pi = {-1, 0, 0};
    ASSERT_EQ(VRNcopystart(L.env, L.lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()), 0);
    ASSERT_EQ(method == 1 ? VRNprimopt(L.env, L.lp) : VRNdualopt(L.env, L.lp), 0);
    int stat = 0;
    double z = 0;
    std::vector<double> xs(2), ps(3), sl(3), dj(2);
    ASSERT_EQ(VRNsolution(L.env, L.lp, &stat, &z, xs.data(), ps.data(), sl.data(), dj.data()), 0);
    EXPECT_EQ(stat, VRN_STAT_OPTIMAL);
    EXPECT_NEAR(z, -4, 1e-9);
    // A vertex: one of the two optima.
    bool vertex = (std::fabs(xs[0] - 3) < 1e-9 && std::fabs(xs[1] - 1) < 1e-9) ||
                  (std::fabs(xs[0] - 1) < 1e-9 && std::fabs(xs[1] - 3) < 1e-9);
    EXPECT_TRUE(vertex) << xs[0] << " " << xs[1];
    EXPECT_NE(cap.text.find(method == 1 ? "Primal crossover." : "Dual crossover."), std::string::npos) << cap.text;
    xcheck::Moves mv = xcheck::moves_in_log(cap.text);
    EXPECT_EQ(VRNgetcrossppushcnt(L.env, L.lp), mv.ppush);
    EXPECT_EQ(VRNgetcrosspexchcnt(L.env, L.lp), mv.pexch);
    EXPECT_EQ(VRNgetcrossdpushcnt(L.env, L.lp), mv.dpush);
    EXPECT_EQ(VRNgetcrossdexchcnt(L.env, L.lp), mv.dexch);
    VRNdelfuncdest(L.env, res, &cap, &vtest::TextCapture::put);
  }
}

// The log of the primal crossover: the heading, the "Fixing" line with the
// superbasic count, a "PMoves" line, and the end lines of both halves.
TEST(Crossover, PrimalLogLines) {
  xcheck::Reference r = xcheck::reference("afiro");
  ASSERT_TRUE(r.ok);
  std::vector<double> x, pi;
  xcheck::interior_point(r, &x, &pi);
  vtest::ReadModel S("afiro", {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_ADVIND, 1}});
  VRNCHANNELptr res = nullptr, w = nullptr, e = nullptr, lg = nullptr;
  ASSERT_EQ(VRNgetchannels(S.env, &res, &w, &e, &lg), 0);
  vtest::TextCapture cap;
  VRNaddfuncdest(S.env, res, &cap, &vtest::TextCapture::put);
  ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()), 0);
  ASSERT_EQ(VRNprimopt(S.env, S.lp), 0);
  const std::string &log = cap.text;
  EXPECT_NE(log.find("\nPrimal crossover.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  Primal:  Fixing "), std::string::npos) << log;
  EXPECT_NE(log.find(" PMoves:  Infeasibility "), std::string::npos) << log;
  bool primal_end = log.find("  Primal:  Pushed ") != std::string::npos ||
                    log.find("  Primal:  Fixed no variables.\n") != std::string::npos;
  bool dual_end = log.find("  Dual:  Pushed ") != std::string::npos ||
                  log.find("  Dual:  Fixed no variables.\n") != std::string::npos;
  EXPECT_TRUE(primal_end) << log;
  EXPECT_TRUE(dual_end) << log;
  VRNdelfuncdest(S.env, res, &cap, &vtest::TextCapture::put);
}

// Started at an optimal vertex, the primal superbasis has no superbasics: the
// primal phase prints no "Fixing" line, only "Fixed no variables.", and the
// simplex needs no iteration after the crossover.
TEST(Crossover, VertexStartHasNothingToFix) {
  xcheck::Reference r = xcheck::reference("afiro");
  ASSERT_TRUE(r.ok);
  vtest::ReadModel S("afiro", {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_ADVIND, 1}});
  VRNCHANNELptr res = nullptr, w = nullptr, e = nullptr, lg = nullptr;
  ASSERT_EQ(VRNgetchannels(S.env, &res, &w, &e, &lg), 0);
  vtest::TextCapture cap;
  VRNaddfuncdest(S.env, res, &cap, &vtest::TextCapture::put);
  ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, r.x.data(), nullptr, nullptr, r.pi.data()), 0);
  ASSERT_EQ(VRNprimopt(S.env, S.lp), 0);
  const std::string &log = cap.text;
  EXPECT_NE(log.find("\nPrimal crossover.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("  Primal:  Fixing"), std::string::npos) << log;
  EXPECT_NE(log.find("  Primal:  Fixed no variables.\n"), std::string::npos) << log;
  EXPECT_EQ(VRNgetcrossppushcnt(S.env, S.lp) + VRNgetcrosspexchcnt(S.env, S.lp), 0);
  EXPECT_EQ(VRNgetstat(S.env, S.lp), VRN_STAT_OPTIMAL);
  EXPECT_EQ(VRNgetitcnt(S.env, S.lp), 0);
  xcheck::check_basic_optimum(S.env, S.lp, r.model, "afiro");
  VRNdelfuncdest(S.env, res, &cap, &vtest::TextCapture::put);
}

// A display of 0 prints nothing of the crossover, and the counters still count.
TEST(Crossover, QuietRunStillCounts) {
  xcheck::Reference r = xcheck::reference("sc50a");
  ASSERT_TRUE(r.ok);
  std::vector<double> x, pi;
  xcheck::interior_point(r, &x, &pi);
  vtest::ReadModel S("sc50a", {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_ADVIND, 1}, {VRN_PARAM_SIMDISPLAY, 0}});
  VRNCHANNELptr res = nullptr, w = nullptr, e = nullptr, lg = nullptr;
  ASSERT_EQ(VRNgetchannels(S.env, &res, &w, &e, &lg), 0);
  vtest::TextCapture cap;
  VRNaddfuncdest(S.env, res, &cap, &vtest::TextCapture::put);
  ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()), 0);
  ASSERT_EQ(VRNprimopt(S.env, S.lp), 0);
  EXPECT_EQ(cap.text.find("crossover"), std::string::npos) << cap.text;
  long long moves = VRNgetcrossppushcnt(S.env, S.lp) + VRNgetcrosspexchcnt(S.env, S.lp) +
                    VRNgetcrossdpushcnt(S.env, S.lp) + VRNgetcrossdexchcnt(S.env, S.lp);
  EXPECT_GT(moves, 0);
  EXPECT_EQ(VRNgetstat(S.env, S.lp), VRN_STAT_OPTIMAL);
  VRNdelfuncdest(S.env, res, &cap, &vtest::TextCapture::put);
}

// The LP callback is called from the crossovers with their wherefrom codes,
// before the first attempt and then every 100 attempts; a nonzero answer
// stops the run with VRN_STAT_ABORT_USER.
struct CallbackLog {
  std::vector<int> where;
  int stop_at = -1;  // answer nonzero on this call (0-based), -1 never
};
int record_callback(VRNCENVptr, void *, int wherefrom, void *handle) {
  auto *c = static_cast<CallbackLog *>(handle);
  c->where.push_back(wherefrom);
  return c->stop_at >= 0 && static_cast<int>(c->where.size()) - 1 == c->stop_at &&
         (wherefrom == VRN_CALLBACK_PRIMAL_CROSSOVER || wherefrom == VRN_CALLBACK_DUAL_CROSSOVER);
}

TEST(Crossover, CallbackSeesBothHalvesAndCanStop) {
  xcheck::Reference r = xcheck::reference("sc105");
  ASSERT_TRUE(r.ok);
  std::vector<double> x, pi;
  xcheck::interior_point(r, &x, &pi);
  {
    vtest::ReadModel S("sc105", {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_ADVIND, 1}, {VRN_PARAM_SIMDISPLAY, 0}});
    CallbackLog cb;
    ASSERT_EQ(VRNsetlpcallbackfunc(S.env, record_callback, &cb), 0);
    ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()), 0);
    ASSERT_EQ(VRNprimopt(S.env, S.lp), 0);
    int p = 0;
    for (int w : cb.where) p += w == VRN_CALLBACK_PRIMAL_CROSSOVER;
    long long attempts_bound = VRNgetcrossppushcnt(S.env, S.lp) + VRNgetcrosspexchcnt(S.env, S.lp);
    EXPECT_GE(p, 1);
    EXPECT_LE(p, 1 + attempts_bound / 100 + 1);
    EXPECT_EQ(VRNgetstat(S.env, S.lp), VRN_STAT_OPTIMAL);
  }
  {
    vtest::ReadModel S("sc105", {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_ADVIND, 1}, {VRN_PARAM_SIMDISPLAY, 0}});
    CallbackLog cb;
    cb.stop_at = 0;
    ASSERT_EQ(VRNsetlpcallbackfunc(S.env, record_callback, &cb), 0);
    ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()), 0);
    ASSERT_EQ(VRNprimopt(S.env, S.lp), 0);
    ASSERT_FALSE(cb.where.empty());
    EXPECT_EQ(cb.where[0], VRN_CALLBACK_PRIMAL_CROSSOVER);
    EXPECT_EQ(VRNgetstat(S.env, S.lp), VRN_STAT_ABORT_USER);
    // One attempt was made before the callback said stop.
    EXPECT_EQ(VRNgetcrossppushcnt(S.env, S.lp) + VRNgetcrosspexchcnt(S.env, S.lp) <= 1, true);
  }
  {
    vtest::ReadModel S("sc105", {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_ADVIND, 1}, {VRN_PARAM_SIMDISPLAY, 0}});
    CallbackLog cb;
    ASSERT_EQ(VRNsetlpcallbackfunc(S.env, record_callback, &cb), 0);
    ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()), 0);
    ASSERT_EQ(VRNdualopt(S.env, S.lp), 0);
    int dual = 0;
    for (int w : cb.where) dual += w == VRN_CALLBACK_DUAL_CROSSOVER;
    EXPECT_GE(dual, 1);
    EXPECT_EQ(VRNgetstat(S.env, S.lp), VRN_STAT_OPTIMAL);
  }
}

// A repeated run gives the same counts and the same deterministic ticks.
TEST(Crossover, RepeatedRunsAreIdentical) {
  xcheck::Moves a, b;
  xcheck::run_from_interior("adlittle", 1, &a);
  xcheck::run_from_interior("adlittle", 1, &b);
  EXPECT_EQ(a.ppush, b.ppush);
  EXPECT_EQ(a.pexch, b.pexch);
  EXPECT_EQ(a.dpush, b.dpush);
  EXPECT_EQ(a.dexch, b.dexch);
}

// The reduced costs of the pushes after the dual simplex: a reduced cost on
// the wrong side of its target is replaced by 0 and the column's working cost
// takes the replaced amount as a shift; a column whose reduced cost is kept,
// or is already 0, records no shift.
TEST(Crossover, PushCostsShiftOnlyByTheReplacedAmount) {
  vtest::TestEnv env;
  ASSERT_EQ(env.status, 0);
  // Four structural columns, no rows: statuses and targets chosen per case.
  ProblemData d{};
  d.nrows = 0;
  d.ncols = d.ncols_ext = d.nlogical_end = d.ncols_total = 4;
  d.objsen = 1;
  int32_t cstat[4] = {0, 2, 3, 0}, colmark[4] = {0, 0, 0, 0};
  int32_t head[1] = {0};
  SolutionInfo si{};
  si.cstat = cstat;
  si.head = head;
  spx_superbasic_init(&si.primal_superbasics, 4);
  spx_superbasic_init(&si.dual_superbasics, 1);
  BasisHeader bh{};
  bh.colmark = colmark;
  DualState ds{};
  double working[4] = {1, 2, 3, 4};
  ds.working_costs = working;
  vrnlp lp{};
  lp.data = &d;
  lp.solinfo = &si;
  lp.basis_header = &bh;
  lp.dual_state = &ds;
  CrossData x{};
  x.env = env.env;
  x.lp = &lp;
  x.wc = env_counter(env.env);
  double dv[4] = {-0.5, 0.25, 1e-12, 0.0};  // wrong side, wrong side, kept (tiny), kept (zero)
  int32_t target[4] = {0, 2, 3, 0};
  x.d = dv;
  x.target = target;
  int shifts = opt_cross_primal_push_costs(&x);
  EXPECT_EQ(shifts, 2);
  EXPECT_EQ(ds.perturbation.shift_count, 2);
  EXPECT_EQ(dv[0], 0.0);
  EXPECT_EQ(dv[1], 0.0);
  EXPECT_EQ(dv[2], 1e-12);
  EXPECT_EQ(dv[3], 0.0);
  // The working costs absorb the replaced reduced costs.
  EXPECT_DOUBLE_EQ(working[0], 1.5);
  EXPECT_DOUBLE_EQ(working[1], 1.75);
  EXPECT_DOUBLE_EQ(working[2], 3.0);
  EXPECT_DOUBLE_EQ(working[3], 4.0);
}

}  // namespace

// ---------------------------------------------------------------------------
// The dual push phase on the problem's own records.  A small LP is solved, its
// optimal basis set up for the dual simplex, dual superbasics are put on some
// positions and the phase runs on them; afterwards the test checks every
// record the moves keep against a dense recomputation of its own: the signed
// reduced costs equal c - A'y with B'y = c_B less the remaining dual
// superbasic values, the basic costs, the cost keys, the row copy holds
// exactly the nonbasic columns, v = -sum of the phase-1 directions times the
// columns, the factor solves the current basis, and (after the dual simplex)
// the basic rhs follows the nonbasic columns.

namespace dualmoves {

Environment *E(VRNENVptr e) { return reinterpret_cast<Environment *>(e); }
vrnlp *P(VRNLPptr l) { return reinterpret_cast<vrnlp *>(l); }

// The column j of the simplex's column space as a dense column (m entries).
std::vector<double> dense_column(const vrnlp *lp, int j) {
  const ProblemData *d = lp->data;
  std::vector<double> a(d->nrows, 0.0);
  if (j < d->ncols_ext) {
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) a[d->matind[q]] += d->matval[q];
  } else {
    a[d->slackrow[j - d->ncols_ext]] = d->slackcoef[j - d->ncols_ext];
  }
  return a;
}

// Solves M z = b (M dense, row-major, n x n) by elimination with partial
// pivoting; false when M is singular.
bool dense_solve(std::vector<double> M, std::vector<double> b, int n, std::vector<double> *z) {
  for (int c = 0; c < n; ++c) {
    int piv = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(M[r * n + c]) > std::fabs(M[piv * n + c])) piv = r;
    if (std::fabs(M[piv * n + c]) < 1e-12) return false;
    for (int k = 0; k < n; ++k) std::swap(M[c * n + k], M[piv * n + k]);
    std::swap(b[c], b[piv]);
    for (int r = c + 1; r < n; ++r) {
      const double f = M[r * n + c] / M[c * n + c];
      if (f == 0) continue;
      for (int k = c; k < n; ++k) M[r * n + k] -= f * M[c * n + k];
      b[r] -= f * b[c];
    }
  }
  z->assign(n, 0.0);
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= M[r * n + k] * (*z)[k];
    (*z)[r] = s / M[r * n + r];
  }
  return true;
}

// The dual superbasic value listed for position p, 0 when none.
double listed_h(const SuperbasicList &db, int p) {
  for (int e = 0; e < db.count; ++e)
    if (db.columns[e] == p) return db.values[e];
  return 0.0;
}

// Every record of the dual moves against the test's own recomputation.
void expect_records_consistent(vrnlp *lp, const CrossData &x, const std::string &what) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const BasisHeader *bh = lp->basis_header;
  const DualState *ds = lp->dual_state;
  const int m = d->nrows, R = d->ncols_ext, S = d->nlogical_end;
  // The basis: m basic columns, each at its position.
  int basic = 0;
  for (int j = 0; j < S; ++j) basic += si->cstat[j] == 1;
  ASSERT_EQ(basic, m) << what;
  for (int p = 0; p < m; ++p) ASSERT_EQ(si->cstat[si->head[p]], 1) << what << " position " << p;
  // Basic costs: the true cost less the listed dual superbasic value.
  std::vector<double> cb(m), BT(static_cast<size_t>(m) * m);
  for (int p = 0; p < m; ++p) {
    const int k = si->head[p];
    cb[p] = d->objsen * ds->working_costs[k] - listed_h(si->dual_superbasics, p);
    EXPECT_NEAR(si->work_a[p], cb[p], 1e-12 * (1 + std::fabs(cb[p]))) << what << " basic cost " << p;
    const std::vector<double> a = dense_column(lp, k);
    for (int i = 0; i < m; ++i) BT[static_cast<size_t>(p) * m + i] = a[i];  // row p of B' is column k
  }
  // y from B'y = c_B, then the signed reduced costs and the keys.
  std::vector<double> y;
  ASSERT_TRUE(dense_solve(BT, cb, m, &y)) << what;
  double ymax = 1;
  for (double v : y) ymax = std::max(ymax, std::fabs(v));
  for (int j = 0; j < S; ++j) {
    const int s = si->cstat[j];
    const bool marked = j < R && bh->colmark[j] == 2;
    if (s == 1 || marked) {
      EXPECT_EQ(ds->cost_keys[j], 1e37) << what << " key " << j;
      if (s == 1) {
        EXPECT_EQ(si->dj[j], 1e37) << what << " basic dj " << j;
      }
      continue;
    }
    const std::vector<double> a = dense_column(lp, j);
    double r = d->objsen * ds->working_costs[j];
    for (int i = 0; i < m; ++i) r -= a[i] * y[i];
    const double sgn = s == 2 ? -1.0 : 1.0;
    EXPECT_NEAR(si->dj[j], sgn * r, 1e-9 * ymax * 10) << what << " dj " << j << " status " << s;
    EXPECT_EQ(ds->cost_keys[j], sgn * d->objsen * ds->working_costs[j]) << what << " key " << j;
  }
  // The row copy: per row exactly the nonbasic unmarked columns with their
  // coefficients (negated for a matrix column at its upper bound).
  const NonbasicRowCopy *rc = lp->row_copy;
  ASSERT_NE(rc, nullptr) << what;
  ASSERT_EQ(rc->block_count, 0) << what;
  for (int i = 0; i < m; ++i) {
    std::vector<std::pair<int, double>> have, want;
    for (int64_t q = rc->row_begin[i]; q < rc->row_end[i]; ++q) have.emplace_back(rc->entry_column[q], rc->entry_value[q]);
    for (int j = 0; j < S; ++j) {
      if (si->cstat[j] == 1 || (j < R && bh->colmark[j] == 2)) continue;
      const double a = dense_column(lp, j)[i];
      if (a == 0) continue;
      want.emplace_back(j, j < R && si->cstat[j] == 2 ? -a : a);
    }
    std::sort(have.begin(), have.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(have, want) << what << " row copy row " << i;
  }
  // v = -sum of phase1_box[j] a_j.
  std::vector<double> v(m, 0.0);
  for (int j = 0; j < S; ++j) {
    if (ds->phase1_box[j] == 0) continue;
    const std::vector<double> a = dense_column(lp, j);
    for (int i = 0; i < m; ++i) v[i] -= ds->phase1_box[j] * a[i];
  }
  for (int i = 0; i < m; ++i) EXPECT_NEAR(bh->xb[i], v[i], 1e-12) << what << " v " << i;
  // The factor solves the current basis: B^-1 a_head[p] = e_p.
  for (int p = 0; p < m; ++p) {
    std::vector<double> a = dense_column(lp, si->head[p]), z(m);
    lu_ftran_dense_of_variant(lp->factor, z.data(), a.data(), env_counter(x.env));
    for (int q = 0; q < m; ++q) EXPECT_NEAR(z[q], q == p ? 1.0 : 0.0, 1e-10) << what << " factor " << p << "," << q;
  }
  // After the dual simplex the basic rhs follows the nonbasic columns.
  if (x.version == CROSS_AFTER_DUAL) {
    std::vector<double> b(d->rhs, d->rhs + m);
    for (int j = 0; j < R; ++j) {
      const int s = si->cstat[j];
      const double at = s == 0 ? d->lb[j] : s == 2 ? d->ub[j] : 0.0;
      if ((s != 0 && s != 2) || at == 0) continue;
      const std::vector<double> a = dense_column(lp, j);
      for (int i = 0; i < m; ++i) b[i] -= at * a[i];
    }
    for (int i = 0; i < m; ++i) EXPECT_NEAR(x.bprime[i], b[i], 1e-9 * (1 + std::fabs(b[i]))) << what << " b' " << i;
  }
}

// A small LP with bounded, half-bounded and boxed columns and rows of the
// three senses, solved to optimality, its optimal basis set up for the dual
// moves; dual superbasics then go on the given positions.
struct MovesLp {
  vtest::LoadedLp L;
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
  CrossData x{};
  bool ready = false;
  static vtest::DenseLp model() {
    return vtest::DenseLp{"dualmoves",
                          1,
                          {-1, 2, -1, 1, 0.5, -1},
                          {0, 0, -2, 0, -1, 1},
                          {4, kInf, 3, 5, 3, 6},
                          {{1, 1, 1, 1, 0, 0}, {1, 0, -1, 0, 2, 1}, {0, 1, 0, 1, -1, 1}, {2, 0, 1, 1, 0, 1}},
                          "LGEL",
                          {8, 1, 4, 10},
                          {},
                          1,
                          0};
  }
  MovesLp(int version, const std::vector<std::pair<int, double>> &entries) : L(model(), true) {
    VRNsetintparam(L.env, VRN_PARAM_SCAIND, -1);
    VRNsetintparam(L.env, VRN_PARAM_PREIND, 0);
    VRNsetintparam(L.env, VRN_PARAM_SIMDISPLAY, 0);
    if (VRNdualopt(L.env, L.lp) != 0 || VRNgetstat(L.env, L.lp) != VRN_STAT_OPTIMAL) return;
    env = E(L.env);
    lp = P(L.lp);
    if (spx_setup_pivot_basis(env, lp, 0, 1) != 0 || !lp->dual_state) return;
    BasisHeader *bh = lp->basis_header;
    if (!lp_has_factor(lp) && spx_factor_basis(env, lp, &bh->markowitz, 0, nullptr, bh->singtol) != 0) return;
    if (spx_build_row_copy(env, lp) != 0) return;
    const ProblemData *d = lp->data;
    SolutionInfo *si = lp->solinfo;
    // The start record (its values steer the direction after the dual simplex).
    if (lp_alloc_start_record(env, lp) != 0) return;
    StartRecord *sr = lp->start;
    sr->x = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(d->colspace), sizeof(double)));
    sr->dj = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(d->colspace), sizeof(double)));
    sr->rowact = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(d->rowspace), sizeof(double)));
    sr->pi = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(d->rowspace), sizeof(double)));
    if (!sr->x || !sr->dj || !sr->rowact || !sr->pi) return;
    for (int j = 0; j < d->ncols; ++j) sr->x[j] = 0.5 * (std::max(d->lb[j], -10.0) + std::min(d->ub[j], 10.0));
    spx_superbasic_clear(&si->dual_superbasics, env_counter(env));
    for (const auto &e : entries)
      if (spx_superbasic_set(env, &si->dual_superbasics, e.first, e.second) != 0) return;
    if (opt_cross_alloc(env, lp, &x, version) != 0) return;
    x.lower = d->lb;
    x.upper = d->ub;
    x.rhs = d->rhs;
    // Targets after the primal simplex: the bound a nonbasic column is at,
    // and for a basic variable the bound the sign of its listed value asks
    // for.
    for (int j = 0; j < d->nlogical_end; ++j) x.target[j] = si->cstat[j] == 1 ? 0 : si->cstat[j];
    for (const auto &e : entries) {
      const int k = si->head[e.first];
      if (k < d->ncols_ext && e.second < 0 && d->ub[k] < 1e20) x.target[k] = 2;
    }
    x.flag_tol = version == CROSS_AFTER_DUAL ? lp->dual_state->phase1_dual_tol : 0.0;
    opt_cross_prepare_dual_moves(&x);
    ready = true;
  }
  ~MovesLp() {
    if (env) opt_cross_free(&x);
  }
};

struct Case {
  const char *name;
  int version;
  std::vector<std::pair<int, double>> entries;  // (basis position, H)
  bool blocks;  // values large against the costs: some nonbasic reduced cost blocks (an exchange)
};

class DualMoves : public ::testing::TestWithParam<Case> {};

TEST_P(DualMoves, RecordsStayConsistentAndEveryEntryIsCounted) {
  const Case &c = GetParam();
  MovesLp S(c.version, c.entries);
  ASSERT_TRUE(S.ready) << c.name;
  vrnlp *lp = S.lp;
  SolutionInfo *si = lp->solinfo;
  expect_records_consistent(lp, S.x, std::string(c.name) + " before");
  const int64_t push0 = si->cross_dpush, exch0 = si->cross_dexch;
  const int n0 = si->dual_superbasics.count;
  int stop = 0;
  ASSERT_EQ(opt_cross_dual_pushes(&S.x, &stop), 0) << c.name;
  EXPECT_EQ(stop, 0);
  const int64_t pushes = si->cross_dpush - push0, exchanges = si->cross_dexch - exch0;
  // Each entry is attempted once: a move removes it, a failure keeps it.
  EXPECT_EQ(pushes + exchanges + si->dual_superbasics.count, n0) << c.name;
  EXPECT_GT(pushes + exchanges, 0) << c.name;
  if (c.blocks) {
    EXPECT_GT(exchanges, 0) << c.name;
  }
  expect_records_consistent(lp, S.x, std::string(c.name) + " after");
}

std::string case_name(const ::testing::TestParamInfo<Case> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, DualMoves,
    ::testing::Values(Case{"AfterDualSmall", CROSS_AFTER_DUAL, {{0, 1e-3}, {1, -2e-3}}, false},
                      Case{"AfterDualLarge", CROSS_AFTER_DUAL, {{0, 5}, {1, -7}, {2, 3}, {3, -4}}, true},
                      Case{"AfterPrimalSmall", CROSS_AFTER_PRIMAL, {{0, 1e-3}, {2, -2e-3}}, false},
                      Case{"AfterPrimalLarge", CROSS_AFTER_PRIMAL, {{0, 5}, {1, -7}, {2, 3}, {3, -4}}, true}),
    case_name);

}  // namespace dualmoves

namespace dualmoves {

// A dual superbasic with H = 0 is pushed at once in both versions: one push,
// no exchange, the reduced costs unchanged and the basis the same.
TEST(DualMovesZero, ZeroValueIsPushedAtOnce) {
  for (int version : {CROSS_AFTER_DUAL, CROSS_AFTER_PRIMAL}) {
    MovesLp S(version, {{1, 0.0}});
    ASSERT_TRUE(S.ready) << version;
    vrnlp *lp = S.lp;
    SolutionInfo *si = lp->solinfo;
    const int S_end = lp->data->nlogical_end, m = lp->data->nrows;
    const std::vector<double> dj0(si->dj, si->dj + S_end);
    const std::vector<int> head0(si->head, si->head + m);
    const int64_t push0 = si->cross_dpush, exch0 = si->cross_dexch;
    int stop = 0;
    ASSERT_EQ(opt_cross_dual_pushes(&S.x, &stop), 0) << version;
    EXPECT_EQ(si->cross_dpush - push0, 1) << version;
    EXPECT_EQ(si->cross_dexch - exch0, 0) << version;
    EXPECT_EQ(si->dual_superbasics.count, 0) << version;
    EXPECT_EQ(std::vector<int>(si->head, si->head + m), head0) << version;
    EXPECT_EQ(std::vector<double>(si->dj, si->dj + S_end), dj0) << version;
    expect_records_consistent(lp, S.x, "zero");
  }
}

// The crossovers' callback record answers their move counts (items 8 to 12
// and their 64-bit forms 21 to 24), and not the items of the simplex.
struct MoveCounts {
  int calls = 0;
  static int cb(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
    if (wherefrom != VRN_CALLBACK_PRIMAL_CROSSOVER && wherefrom != VRN_CALLBACK_DUAL_CROSSOVER) return 0;
    auto *m = static_cast<MoveCounts *>(handle);
    ++m->calls;
    vrnlp *lp = nullptr;
    EXPECT_EQ(VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_USER_PROBLEM, &lp), 0);
    const SolutionInfo *si = lp->solinfo;
    const int64_t want[] = {si->cross_ppush, si->cross_pexch, si->cross_dpush, si->cross_dexch};
    for (int k = 0; k < 4; ++k) {
      int iv = -1;
      long long lv = -1;
      EXPECT_EQ(VRNgetcallbackinfo(env, cbdata, wherefrom, 8 + k, &iv), 0);
      EXPECT_EQ(VRNgetcallbackinfo(env, cbdata, wherefrom, 21 + k, &lv), 0);
      EXPECT_EQ(iv, want[k]) << 8 + k;
      EXPECT_EQ(lv, want[k]) << 21 + k;
    }
    int left = -1;
    EXPECT_EQ(VRNgetcallbackinfo(env, cbdata, wherefrom, 12, &left), 0);
    const SuperbasicList &list =
        wherefrom == VRN_CALLBACK_DUAL_CROSSOVER ? si->dual_superbasics : si->primal_superbasics;
    EXPECT_EQ(left, list.count);
    double dv = 0;
    EXPECT_EQ(VRNgetcallbackinfo(env, cbdata, wherefrom, 1, &dv), 1003);
    EXPECT_EQ(VRNgetcallbackinfo(env, cbdata, wherefrom, 7, &left), 1003);
    return 0;
  }
};

TEST(Crossover, CallbackRecordAnswersTheMoveCounts) {
  xcheck::Reference r = xcheck::reference("sc105");
  ASSERT_TRUE(r.ok);
  std::vector<double> x, pi;
  xcheck::interior_point(r, &x, &pi);
  for (bool dual : {false, true}) {
    vtest::ReadModel S("sc105", {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_ADVIND, 1}, {VRN_PARAM_SIMDISPLAY, 0}});
    MoveCounts m;
    ASSERT_EQ(VRNsetlpcallbackfunc(S.env, &MoveCounts::cb, &m), 0);
    ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()), 0);
    ASSERT_EQ(dual ? VRNdualopt(S.env, S.lp) : VRNprimopt(S.env, S.lp), 0);
    EXPECT_GE(m.calls, 1) << dual;
    EXPECT_EQ(VRNgetstat(S.env, S.lp), VRN_STAT_OPTIMAL);
  }
}

// The repairs of the basis counted since the phase began end it with "Dual
// singularity." once they exceed max(0.2 (F - 1), 100) for a list of F
// entries: the LP callback, called after the first attempt, adds to the
// repair count.  100 repairs let the pass start over and finish the list,
// 101 end the phase normally with the remaining entries kept.  A pass that
// starts over with F entries left makes F - 1 attempts: the entry at the
// front is not tried again in it.
struct RepairBump {
  vrnlp *lp = nullptr;
  int add = 0;
  int calls = 0;
};
int bump_repairs(VRNCENVptr, void *, int wherefrom, void *handle) {
  auto *b = static_cast<RepairBump *>(handle);
  if (wherefrom == VRN_CALLBACK_DUAL_CROSSOVER && b->calls++ == 0) b->lp->basis_header->nrepairs += b->add;
  return 0;
}

TEST(DualMovesRepairs, TooManyRepairsEndThePhase) {
  struct Row {
    int add;
    bool ends;
  };
  for (const Row &row : {Row{100, false}, Row{101, true}}) {
    MovesLp S(CROSS_AFTER_DUAL, {{0, 1e-3}, {1, -2e-3}, {3, 1e-3}});
    ASSERT_TRUE(S.ready);
    vrnlp *lp = S.lp;
    SolutionInfo *si = lp->solinfo;
    VRNsetintparam(S.L.env, VRN_PARAM_SIMDISPLAY, 1);
    RepairBump bump;
    bump.lp = lp;
    bump.add = row.add;
    ASSERT_EQ(VRNsetlpcallbackfunc(S.L.env, bump_repairs, &bump), 0);
    VRNCHANNELptr res = nullptr, w = nullptr, e = nullptr, lg = nullptr;
    ASSERT_EQ(VRNgetchannels(S.L.env, &res, &w, &e, &lg), 0);
    vtest::TextCapture cap;
    ASSERT_EQ(VRNaddfuncdest(S.L.env, res, &cap, &vtest::TextCapture::put), 0);
    const int64_t moves0 = si->cross_dpush + si->cross_dexch;
    const int solnstat0 = lp->solnstat;
    int stop = 0;
    ASSERT_EQ(opt_cross_dual_pushes(&S.x, &stop), 0) << row.add;
    EXPECT_EQ(stop, 0) << row.add;
    EXPECT_EQ(lp->solnstat, solnstat0) << row.add;
    EXPECT_EQ(bump.calls, 1) << row.add;
    const int64_t moves = si->cross_dpush + si->cross_dexch - moves0;
    const bool singular = cap.text.find("Dual singularity.\n") != std::string::npos;
    EXPECT_EQ(singular, row.ends) << cap.text;
    EXPECT_NE(cap.text.find(moves ? "  Dual:  Pushed " : "  Dual:  Fixed no variables.\n"), std::string::npos)
        << cap.text;
    if (row.ends) {
      // One attempt, then the end: the other two entries stay listed.
      EXPECT_EQ(moves + si->dual_superbasics.count, 3) << cap.text;
      EXPECT_EQ(si->dual_superbasics.count, 2) << cap.text;
    } else {
      // The pass started over with two entries and made one attempt.
      EXPECT_EQ(moves + si->dual_superbasics.count, 3) << cap.text;
      EXPECT_EQ(si->dual_superbasics.count, 1) << cap.text;
      EXPECT_EQ(moves, 2) << cap.text;
    }
    expect_records_consistent(lp, S.x, row.ends ? "ended" : "restarted");
    VRNsetlpcallbackfunc(S.L.env, nullptr, nullptr);
    VRNdelfuncdest(S.L.env, res, &cap, &vtest::TextCapture::put);
  }
}

}  // namespace dualmoves
