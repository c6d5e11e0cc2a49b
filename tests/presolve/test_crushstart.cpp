// The start of the presolved problem: which vectors it receives from each kind
// of start, and re-solves from an optimal start on small Netlib models.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "crushstart_check.h"
#include "presolve/crushstart.h"
#include "presolve/preint.h"
#include "problem/load.h"
#include "problem/ouris.h"
#include "problem/solution.h"
#include "runtime/env.h"
#include "runtime/param.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Solved {
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  std::vector<double> x, pi;
  std::vector<int> cstat, rstat;
  explicit Solved(const char *name) {
    VRNsetintparam(api.env, VRN_PARAM_SIMDISPLAY, 0);
    lp = vtest::read_netlib(api.env, name);
    EXPECT_TRUE(lp);
    EXPECT_EQ(VRNprimopt(api.env, lp), 0);
    const int n = VRNgetnumcols(api.env, lp), m = VRNgetnumrows(api.env, lp);
    x.resize(n);
    pi.resize(m);
    cstat.resize(n);
    rstat.resize(m);
    EXPECT_EQ(VRNsolution(api.env, lp, nullptr, nullptr, x.data(), pi.data(), nullptr, nullptr), 0);
    EXPECT_EQ(VRNgetbase(api.env, lp, cstat.data(), rstat.data()), 0);
  }
  ~Solved() { VRNfreeprob(api.env, &lp); }
  Environment *env() { return env_from_handle(api.env); }
  // A fresh copy of the model holding the given start and a presolve record.
  VRNLPptr presolved(const char *name, const int *cs, const int *rs, const double *cx, const double *rd) {
    VRNLPptr q = vtest::read_netlib(api.env, name);
    EXPECT_EQ(VRNcopystart(api.env, q, cs, rs, cx, nullptr, nullptr, rd), 0);
    EXPECT_EQ(VRNpresolve(api.env, q, VRN_ALG_PRIMAL), 0);
    EXPECT_TRUE(q->presolve && q->presolve->reduced);
    EXPECT_TRUE(lp_has_start_record(q));
    return q;
  }
};

struct Case {
  const char *what;
  bool basis, primal, dual;
  int method;
  bool want_primal, want_dual;
};

}  // namespace

TEST(CrushStart, EachKindOfStartGivesThePresolvedProblemItsVectors) {
  const Case cases[] = {
      {"values", false, true, true, 1, true, true},
      {"primal values", false, true, false, 1, true, false},
      {"dual values", false, false, true, 2, false, true},
      {"basis, primal", true, false, false, 1, true, false},
      {"basis, dual", true, false, false, 2, false, true},
      {"basis and primal values", true, true, false, 2, true, false},
  };
  Solved s("adlittle");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VRNLPptr q = s.presolved("adlittle", c.basis ? s.cstat.data() : nullptr, c.basis ? s.rstat.data() : nullptr,
                             c.primal ? s.x.data() : nullptr, c.dual ? s.pi.data() : nullptr);
    ASSERT_EQ(pre_crush_start(s.env(), q, c.method), 0);
    ASSERT_TRUE(q->presolve && q->presolve->reduced);
    vrnlp *red = q->presolve->reduced;
    EXPECT_EQ(lp_has_primal_start(red) != 0, c.want_primal);
    EXPECT_EQ(lp_has_dual_start(red) != 0, c.want_dual);
    EXPECT_FALSE(lp_has_basis(red));
    // The problem keeps its basis.
    EXPECT_EQ(lp_has_basis(q) != 0, c.basis);
    if (c.want_primal) {
      // The crushed values are the original ones on the columns carried over.
      std::vector<int> pcstat(s.x.size());
      int prestat = 0;
      ASSERT_EQ(VRNgetprestat(s.api.env, q, &prestat, pcstat.data(), nullptr, nullptr, nullptr), 0);
      for (size_t j = 0; j < pcstat.size(); ++j)
        if (pcstat[j] >= 0) {
          EXPECT_NEAR(red->start->x[pcstat[j]], s.x[j], 1e-7 * (1 + std::fabs(s.x[j]))) << j;
        }
    }
    VRNfreeprob(s.api.env, &q);
  }
}

TEST(CrushStart, WithoutRecordOrStartNothingChanges) {
  Solved s("afiro");
  // No presolve record.
  VRNLPptr q = vtest::read_netlib(s.api.env, "afiro");
  ASSERT_EQ(VRNcopystart(s.api.env, q, nullptr, nullptr, s.x.data(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(pre_crush_start(s.env(), q, 1), 0);
  EXPECT_TRUE(lp_has_primal_start(q));
  VRNfreeprob(s.api.env, &q);
  // A record and no start.
  q = vtest::read_netlib(s.api.env, "afiro");
  ASSERT_EQ(VRNpresolve(s.api.env, q, VRN_ALG_PRIMAL), 0);
  ASSERT_TRUE(q->presolve && q->presolve->reduced);
  EXPECT_EQ(pre_crush_start(s.env(), q, 1), 0);
  EXPECT_FALSE(lp_has_start_record(q->presolve->reduced));
  VRNfreeprob(s.api.env, &q);
}

// Re-solves from an optimal start with presolve on: the known optimum in a
// few iterations (a small fraction of a solve from scratch).
TEST(CrushStart, AnOptimalStartReSolvesInFewIterations) {
  struct Run {
    int method;
    startcheck::Kind kind;
    int advind;
  };
  const Run runs[] = {{1, startcheck::kValues, 2},      {2, startcheck::kValues, 2},
                      {1, startcheck::kPrimalValues, 2}, {2, startcheck::kDualValues, 2},
                      {1, startcheck::kBasis, 2},        {2, startcheck::kBasis, 2},
                      {1, startcheck::kBasis, 1},        {2, startcheck::kBasis, 1}};
  for (const char *name : {"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2", "sc105"})
    for (const Run &r : runs) {
      SCOPED_TRACE(std::string(name) + " method " + std::to_string(r.method) + " kind " + std::to_string(r.kind) +
                   " advind " + std::to_string(r.advind));
      startcheck::Figures f = startcheck::carry(name, r.method, r.kind, r.advind);
      if (r.advind == 1) {
        // The start is used as it is: presolve is skipped.
        EXPECT_EQ(f.reduced, -1);
        EXPECT_LE(f.total, 2);
      } else {
        EXPECT_GE(f.reduced, 0);
        EXPECT_LE(f.total, f.scratch / 4 + 3) << "from scratch " << f.scratch;
      }
    }
}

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
    EXPECT_EQ(spx_find_primal_infeasible(b.env, b.lp), PRE_NO_VARIABLE);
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
    EXPECT_EQ(spx_find_dual_infeasible(b.env, b.lp, &viol), PRE_NO_VARIABLE);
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
