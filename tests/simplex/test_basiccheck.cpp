// The checks of a held basic solution (primal and dual scans, the optimal
// status they give) and superbasic values put into it, on small Netlib models
// solved to their optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "problem/model/problem_record.h"
#include "problem/model/solution.h"
#include "runtime/env.h"
#include "runtime/param.h"
#include "simplex/shared/basic_solution_check.h"
#include "simplex/primal/state.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// A model solved by the primal simplex without presolve and scaling, so that
// its SolutionInfo is in the model's own units.
struct Basic {
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  Environment *env = nullptr;
  explicit Basic(const char *name) {
    VRNsetintparam(api.env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(api.env, VRN_PARAM_PREIND, 0);
    VRNsetintparam(api.env, VRN_PARAM_SCAIND, -1);
    lp = vtest::read_netlib(api.env, name);
    EXPECT_EQ(VRNprimopt(api.env, lp), 0);
    EXPECT_EQ(VRNgetstat(api.env, lp), 1);
    env = env_from_handle(api.env);
  }
  ~Basic() { VRNfreeprob(api.env, &lp); }
  SolutionInfo *si() { return lp->solinfo; }
  ProblemData *d() { return lp->data; }
};

}  // namespace

TEST(BasicSolutionChecks, AnOptimalBasisPassesAndEachViolationIsFound) {
  for (const char *name : {"afiro", "sc50a", "adlittle"}) {
    SCOPED_TRACE(name);
    Basic b(name);
    SolutionInfo *si = b.si();
    ProblemData *d = b.d();
    ASSERT_TRUE(si && si->head && si->xbasic);
    si->pfeas = si->dfeas = 0;
    b.lp->solnstat = 0;
    spx_check_basic_solution(b.env, b.lp);
    EXPECT_EQ(si->pfeas, 1);
    EXPECT_EQ(si->dfeas, 1);
    EXPECT_EQ(b.lp->solnstat, 1);
    // A basic structural column above its upper bound, and a basic slack
    // column below zero (it must beat the first violation to be reported).
    int pc = -1, ps = -1;
    for (int p = 0; p < d->nrows; ++p) {
      int j = si->head[p];
      if (pc < 0 && j < d->ncols && si->work_c[p] < 1e20) pc = p;
      if (ps < 0 && j >= d->ncols_ext && j < d->nlogical_end) ps = p;
    }
    if (pc >= 0) {
      const double keep = si->xbasic[pc];
      si->xbasic[pc] = si->work_c[pc] + 1.0;
      EXPECT_EQ(spx_find_primal_infeasible(b.env, b.lp), si->head[pc]);
      spx_check_basic_solution(b.env, b.lp);
      EXPECT_EQ(si->pfeas, 0);
      EXPECT_EQ(b.lp->solnstat, 0);
      if (ps >= 0) {
        const double keeps = si->xbasic[ps];
        si->xbasic[ps] = -0.5;  // smaller than the first violation: not reported
        EXPECT_EQ(spx_find_primal_infeasible(b.env, b.lp), si->head[pc]);
        si->xbasic[ps] = -2.0;
        EXPECT_EQ(spx_find_primal_infeasible(b.env, b.lp), ~d->slackrow[si->head[ps] - d->ncols_ext]);
        si->xbasic[ps] = keeps;
      }
      si->xbasic[pc] = keep;
    }
    EXPECT_EQ(spx_find_primal_infeasible(b.env, b.lp), SPX_NO_VARIABLE);
    // Dual side: a nonbasic column with a wrong reduced cost is found; a fixed
    // column never is; a free nonbasic column is, whatever the sign.
    int nb = -1;
    for (int j = 0; j < d->ncols && nb < 0; ++j)
      if (si->cstat[j] != VRN_BASIC && d->ub[j] - d->lb[j] > 1e-3) nb = j;
    ASSERT_GE(nb, 0);
    const double keepd = si->dj[nb];
    const int keeps = si->cstat[nb];
    double viol = 0;
    si->dj[nb] = -1.0;
    EXPECT_EQ(spx_find_dual_infeasible(b.env, b.lp, &viol), nb);
    EXPECT_EQ(viol, -1.0);
    spx_check_basic_solution(b.env, b.lp);
    EXPECT_EQ(si->dfeas, 0);
    EXPECT_EQ(b.lp->solnstat, 0);
    si->cstat[nb] = VRN_FREE_SUPER;
    si->dj[nb] = 1.0;
    EXPECT_EQ(spx_find_dual_infeasible(b.env, b.lp, &viol), nb);
    EXPECT_EQ(viol, -1.0);
    const double lb = d->lb[nb], ub = d->ub[nb];
    d->lb[nb] = d->ub[nb] = 0.0;  // fixed: skipped
    EXPECT_EQ(spx_find_dual_infeasible(b.env, b.lp, &viol), SPX_NO_VARIABLE);
    EXPECT_EQ(viol, -b.env->lp_params->epopt);
    d->lb[nb] = lb;
    d->ub[nb] = ub;
    si->cstat[nb] = keeps;
    si->dj[nb] = keepd;
    spx_check_basic_solution(b.env, b.lp);
    EXPECT_EQ(b.lp->solnstat, 1);
  }
}

// Superbasic values: the listed nonbasic columns take their values, the
// basic values follow (the rows still hold), the status is cleared.
TEST(BasicSolutionChecks, SuperbasicValuesMoveTheBasicSolution) {
  for (const char *name : {"afiro", "sc50a", "adlittle"}) {
    SCOPED_TRACE(name);
    Basic b(name);
    SolutionInfo *si = b.si();
    ProblemData *d = b.d();
    std::vector<int> idx;
    std::vector<double> val;
    for (int j = 0; j < d->ncols && idx.size() < 2; ++j)
      if (si->cstat[j] == VRN_AT_LOWER && d->ub[j] < 1e20 && d->ub[j] - d->lb[j] > 1e-3) {
        idx.push_back(j);
        val.push_back(0.5 * (d->lb[j] + d->ub[j]));
      }
    for (int j = 0; j < d->ncols && idx.size() < 2; ++j)
      if (si->cstat[j] == VRN_AT_LOWER && d->ub[j] - d->lb[j] > 1e-3) {
        idx.push_back(j);
        val.push_back(d->lb[j] + 0.25);
      }
    ASSERT_FALSE(idx.empty());
    // A row, through its logical column, and an index past the columns.
    int row = -1;
    for (int j = d->ncols_ext; j < d->nlogical_end && row < 0; ++j)
      if (si->cstat[j] != VRN_BASIC) row = d->slackrow[j - d->ncols_ext];
    if (row >= 0) {
      idx.push_back(~row);
      val.push_back(0.125);
    }
    idx.push_back(d->ncols + 5);
    val.push_back(7.0);
    const int total_before = d->ncols_total;
    ASSERT_EQ(spx_set_superbasic_values(b.env, b.lp, static_cast<int>(idx.size()), idx.data(), val.data()), 0);
    EXPECT_EQ(b.lp->solnstat, 0);
    EXPECT_EQ(d->ncols_total, total_before);  // every row listed had its slack column
    std::vector<double> x(d->ncols), slack(d->nrows);
    ASSERT_EQ(lp_read_lp_solution(b.env, b.lp, nullptr, nullptr, x.data(), nullptr, slack.data(), nullptr, 0,
                                  d->nrows - 1, 0, d->ncols - 1),
              0);
    for (size_t k = 0; k < idx.size(); ++k)
      if (idx[k] >= 0 && idx[k] < d->ncols) {
        EXPECT_EQ(si->cstat[idx[k]], VRN_FREE_SUPER);
        EXPECT_DOUBLE_EQ(x[idx[k]], val[k]);
      }
    // rhs - A x equals the reported slack in every row.
    std::vector<double> ax(d->nrows, 0.0);
    for (int j = 0; j < d->ncols; ++j)
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ax[d->matind[p]] += d->matval[p] * x[j];
    for (int i = 0; i < d->nrows; ++i) {
      if (d->sense[i] != 'R') {
        EXPECT_NEAR(d->rhs[i] - ax[i], slack[i], 1e-7 * (1 + std::fabs(d->rhs[i]))) << "row " << i;
      }
    }
  }
}

namespace {

// The right-hand side and bounds the simplex works on: the primal state's
// while one is kept, else the model's.
struct WorkingData {
  const double *rhs;
  double *lo, *up;
};
WorkingData working_data(vrnlp *lp) {
  const PrimalState *ps = lp->primal_state;
  ProblemData *d = lp->data;
  return ps ? WorkingData{ps->rhs, ps->lower, ps->upper} : WorkingData{d->rhs, d->lb, d->ub};
}

// b - N x_N of a solved model, summed in the test column by column from the
// model's own matrix: the nonbasic structural columns at the bound their
// status names, slack columns at zero.
std::vector<double> expected_basic_rhs(vrnlp *lp) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const WorkingData w = working_data(lp);
  std::vector<double> e(w.rhs, w.rhs + d->nrows);
  for (int j = 0; j < d->ncols_ext; ++j) {
    const int s = si->cstat[j];
    const double x = s == 0 ? w.lo[j] : s == 2 ? w.up[j] : 0.0;
    if (x == 0 || (s != 0 && s != 2)) continue;
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) e[d->matind[q]] -= x * d->matval[q];
  }
  return e;
}

// Largest |b - B x_B| over the rows, from the model's matrix.
double basic_residual_of(vrnlp *lp) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  std::vector<double> r = expected_basic_rhs(lp);
  for (int k = 0; k < d->nrows; ++k) {
    const int j = si->head[k];
    const double x = si->xbasic[k];
    if (j < d->ncols_ext) {
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) r[d->matind[q]] -= x * d->matval[q];
    } else if (j < d->nlogical_end) {
      r[d->slackrow[j - d->ncols_ext]] -= d->slackcoef[j - d->ncols_ext] * x;
    }
  }
  double worst = 0;
  for (double v : r) worst = std::max(worst, std::fabs(v));
  return worst;
}

}  // namespace

// The uncharged basic right-hand side is the charged one bit for bit, returns
// exactly the work the charged one adds, and sees a bound moved between two
// computations; the refinement that makes it once for both of its residuals
// leaves basic values that satisfy B x_B = b.
TEST(BasicSolutionChecks, BasicRightHandSideFollowsTheBoundsAndChargesItsWork) {
  for (const char *name : {"afiro", "sc50a", "adlittle", "blend"}) {
    SCOPED_TRACE(name);
    Basic b(name);
    SolutionInfo *si = b.si();
    ProblemData *d = b.d();
    ASSERT_TRUE(si && si->head && si->xbasic && si->cstat);
    ASSERT_EQ(si->primal_superbasics.count, 0);
    const int m = d->nrows;
    std::vector<double> filled(m), charged(m);
    const uint64_t units = spx_fill_basic_rhs(b.lp, filled.data());
    WorkCounter wc{0, 0};
    spx_compute_basic_rhs(b.lp, charged.data(), &wc);
    EXPECT_EQ(wc.count, units);
    EXPECT_GE(units, 2u * static_cast<uint64_t>(m + d->ncols_ext));
    EXPECT_EQ(std::memcmp(filled.data(), charged.data(), sizeof(double) * m), 0);
    const std::vector<double> e = expected_basic_rhs(b.lp);
    for (int i = 0; i < m; ++i) EXPECT_NEAR(filled[i], e[i], 1e-9 * (1 + std::fabs(e[i])));
    // A nonbasic column at a finite bound moved by one: its rows move by its
    // entries, the others stay as they were.
    const WorkingData w = working_data(b.lp);
    int j = -1;
    for (int c = 0; c < d->ncols && j < 0; ++c)
      if (d->matcnt[c] > 0 && ((si->cstat[c] == 0 && w.lo[c] > -1e20) || (si->cstat[c] == 2 && w.up[c] < 1e20)))
        j = c;
    ASSERT_GE(j, 0);
    double *bound = si->cstat[j] == 0 ? &w.lo[j] : &w.up[j];
    const double keep = *bound;
    *bound = keep + 1.0;
    std::vector<double> moved(m);
    // A column at a zero bound costs nothing; at a nonzero one, its entries.
    const uint64_t entries = 3 * static_cast<uint64_t>(d->matcnt[j]);
    EXPECT_EQ(spx_fill_basic_rhs(b.lp, moved.data()), units + (keep == 0 ? entries : 0) - (keep == -1 ? entries : 0));
    std::vector<double> shift(m, 0.0);
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) shift[d->matind[q]] += d->matval[q];
    int seen = 0;
    for (int i = 0; i < m; ++i) {
      if (shift[i] == 0) {
        EXPECT_EQ(moved[i], filled[i]);
      } else {
        EXPECT_NEAR(moved[i], filled[i] - shift[i], 1e-9 * (1 + std::fabs(filled[i])));
        ++seen;
      }
    }
    EXPECT_GT(seen, 0);
    *bound = keep;
    // The refinement keeps basic values whose residual is no larger.
    const double before = basic_residual_of(b.lp);
    spx_refine_basic_values(b.env, b.lp, env_counter(b.env));
    EXPECT_LE(basic_residual_of(b.lp), std::max(before, 1e-13 * (1 + before)));
    EXPECT_LT(basic_residual_of(b.lp), 1e-8);
    // Nonzero basic values pushed off B x_B = b (the basic values at zero
    // left there): one step takes the residual back down to rounding.
    std::vector<double> exact(si->xbasic, si->xbasic + m);
    int pushed = 0, zeros = 0;
    for (int k = 0; k < m; ++k) {
      if (si->xbasic[k] == 0) {
        ++zeros;
        continue;
      }
      si->xbasic[k] += 1e-6 * (1 + std::fabs(si->xbasic[k])) * ((k % 3) - 1.0);
      pushed += (k % 3) != 1;
    }
    ASSERT_GT(pushed, 0);
    const double off = basic_residual_of(b.lp);
    ASSERT_GT(off, 1e-9);
    spx_refine_basic_values(b.env, b.lp, env_counter(b.env));
    EXPECT_LT(basic_residual_of(b.lp), std::max(1e-9 * off, 1e-11));
    for (int k = 0; k < m; ++k) EXPECT_NEAR(si->xbasic[k], exact[k], 1e-9 * (1 + std::fabs(exact[k])));
    if (zeros == 0) ADD_FAILURE() << "no basic value at zero";
  }
}

namespace {

// A random LP of m rows and n columns whose entries, bounds and costs span
// many orders of magnitude (entries of 1e-6 to 1e6 in size, upper bounds of
// 1e-3 to 1e3), feasible at a point inside the bounds by construction: 'L',
// 'G' and 'E' rows with room of up to a tenth of the row's activity there.
// The numbers come from a fixed linear congruential sequence.
struct WideLp {
  int m = 0, n = 0;
  std::vector<std::vector<double>> a;  // a[i][j]
  std::vector<double> obj, lb, ub, rhs;
  std::string sense;
  explicit WideLp(uint64_t seed) {
    uint64_t s = seed * 2862933555777941757ull + 3037000493ull;
    auto u = [&s]() {
      s = s * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<double>(s >> 11) / 9007199254740992.0;
    };
    m = 20 + static_cast<int>(seed % 30);
    n = 30 + static_cast<int>(seed % 40);
    a.assign(m, std::vector<double>(n, 0.0));
    std::vector<double> x0(n);
    obj.resize(n);
    lb.assign(n, 0.0);
    ub.resize(n);
    for (int j = 0; j < n; ++j) {
      ub[j] = std::pow(10.0, 6 * u() - 3);
      x0[j] = ub[j] * u();
      obj[j] = (u() - 0.5) * std::pow(10.0, 6 * u() - 3);
    }
    rhs.resize(m);
    sense.resize(m);
    for (int i = 0; i < m; ++i) {
      double ax = 0;
      for (int j = 0; j < n; ++j)
        if (u() < 0.2) {
          a[i][j] = (u() < 0.5 ? -1 : 1) * std::pow(10.0, 12 * u() - 6);
          ax += a[i][j] * x0[j];
        }
      const double r = u();
      sense[i] = r < 0.4 ? 'L' : r < 0.8 ? 'G' : 'E';
      const double room = std::fabs(ax) * 0.1 * u();
      rhs[i] = sense[i] == 'L' ? ax + room : sense[i] == 'G' ? ax - room : ax;
    }
  }
};

}  // namespace

// On LPs whose entries span 1e-6 to 1e6, solved to EPRHS and EPOPT 1e-9 by
// the primal and the dual simplex with presolve on and off, every optimum's
// slacks are b - Ax of its own values to the rounding of the row's terms
// (1e-12 of their sum): the basic values are refined against each row's own
// terms, however small, and the refinement solves for a residual of tiny rows
// at its own size instead of losing it below the solves' drop tolerance.
TEST(BasicSolutionChecks, SlacksOfAnOptimumAreTheRowsAtItsValues) {
  int optima = 0;
  for (uint64_t seed = 0; seed < 40; ++seed) {
    const WideLp w(seed);
    std::vector<int> beg(w.n), cnt(w.n), ind;
    std::vector<double> val;
    for (int j = 0; j < w.n; ++j) {
      beg[j] = static_cast<int>(ind.size());
      for (int i = 0; i < w.m; ++i)
        if (w.a[i][j] != 0) {
          ind.push_back(i);
          val.push_back(w.a[i][j]);
        }
      cnt[j] = static_cast<int>(ind.size()) - beg[j];
    }
    for (const bool dual : {false, true}) {
      for (const int preind : {0, 1}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + (dual ? ", dual" : ", primal") + ", presolve " +
                     std::to_string(preind));
        vtest::ApiEnv api;
        VRNsetintparam(api.env, VRN_PARAM_SIMDISPLAY, 0);
        VRNsetintparam(api.env, VRN_PARAM_PREIND, preind);
        VRNsetdblparam(api.env, VRN_PARAM_EPRHS, 1e-9);
        VRNsetdblparam(api.env, VRN_PARAM_EPOPT, 1e-9);
        int st = 0;
        VRNLPptr lp = VRNcreateprob(api.env, &st, "wide");
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(VRNcopylp(api.env, lp, w.n, w.m, 1, w.obj.data(), w.rhs.data(), w.sense.c_str(), beg.data(),
                            cnt.data(), ind.data(), val.data(), w.lb.data(), w.ub.data(), nullptr),
                  0);
        ASSERT_EQ(dual ? VRNdualopt(api.env, lp) : VRNprimopt(api.env, lp), 0);
        if (VRNgetstat(api.env, lp) == VRN_STAT_OPTIMAL) {
          ++optima;
          std::vector<double> x(w.n), slack(w.m);
          ASSERT_EQ(VRNgetx(api.env, lp, x.data(), 0, w.n - 1), 0);
          ASSERT_EQ(VRNgetslack(api.env, lp, slack.data(), 0, w.m - 1), 0);
          for (int i = 0; i < w.m; ++i) {
            double ax = 0, terms = std::fabs(w.rhs[i]);
            for (int j = 0; j < w.n; ++j) {
              ax += w.a[i][j] * x[j];
              terms += std::fabs(w.a[i][j] * x[j]);
            }
            EXPECT_LE(std::fabs(slack[i] - (w.rhs[i] - ax)), 1e-12 * terms)
                << "row " << i << ": slack " << slack[i] << ", b - Ax " << w.rhs[i] - ax;
          }
        }
        VRNfreeprob(api.env, &lp);
      }
    }
  }
  EXPECT_GT(optima, 100);
}
