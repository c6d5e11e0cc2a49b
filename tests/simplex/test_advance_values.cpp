// Bases built from start values (no stored statuses): the measures of a start
// against hand-computed sums, the superbasic list rules, the bases the two
// builders make from optimal starts of small Netlib models (checked for
// consistency, primal and dual feasibility by the test itself), the failure
// road (the start is dropped with its message and the solve goes on), and
// whole solves from optimal x and pi reaching the known optima in very few
// iterations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "lu/lu.h"
#include "problem/model/change_cache.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "runtime/env.h"
#include "runtime/message.h"
#include "simplex/shared/advanced_basis.h"
#include "simplex/shared/starting_basis.h"
#include "simplex/dual/services.h"
#include "simplex/shared/fixed_columns.h"
#include "problem/model/superbasics.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr double INF = 1e20;

// A problem with the records a basis builder works on: basis header, factor
// and SolutionInfo (the simplex makes them before it asks for a basis).
void prepare(VRNENVptr api_env, VRNLPptr api_lp, int method) {
  Environment *env = reinterpret_cast<Environment *>(api_env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(api_lp);
  ASSERT_EQ(lp_prepare_query(env, lp), 0);
  ASSERT_EQ(lp_init_basis_header(env, lp, lp->data->nrows, 0.01), 0);
  ASSERT_EQ(lu_alloc_factor(env, lp), 0);
  ASSERT_EQ(lp_init_solution_info(env, lp, method), 0);
  ASSERT_EQ(spx_check_bounds(env, lp, lp->basis_header->colmark), 0);
}

// The three-row LP of the measure tests (optimum 3 at x = (3, 0, 2)):
//   min x0 + 2 x1
//   r0: x0 + x1 <= 4,  r1: x0 - x2 >= 1,  r2: x1 + x2 = 2
//   0 <= x0 <= 3, x1 >= 0, x2 free.
const vtest::DenseLp kSmall = {"small", VRN_MIN, {1, 2, 0}, {0, 0, -INF}, {3, INF, INF},
                               {{1, 1, 0}, {1, 0, -1}, {0, 1, 1}}, "LGE", {4, 1, 2}, {}, 1, 3.0};

// A small LP loaded into a fresh environment, with the engine's views of it.
struct Small : vtest::LoadedLp {
  explicit Small(const vtest::DenseLp &t = kSmall) : vtest::LoadedLp(t) {}
  vrnlp *raw() const { return reinterpret_cast<vrnlp *>(lp); }
  Environment *renv() const { return reinterpret_cast<Environment *>(env); }
};

// Primal measures: residual sum |b - Ax - sigma x_r| and bound violation,
// computed by hand from the definitions.
TEST(StartMeasures, PrimalResidualAndViolation) {
  struct Case {
    const char *what;
    std::vector<double> x, slack;
    double residual, violation;
  };
  const std::vector<Case> cases = {
      // Slacks from x: activities 4, 2, 2 give slacks 0, -1 (a surplus of 1), 0.
      {"consistent and feasible", {3, 1, 1}, {0, -1, 0}, 0.0, 0.0},
      // x0 0.5 above its upper bound; rows 0 and 1 each off by 0.5.
      {"above a bound", {3.5, 1, 1}, {0, -1, 0}, 1.0, 0.5},
      // Row 0: activity 2, 4 - 2 - (-1) = 3 with a negative slack (violation
      // 1); row 1: activity 2, surplus 1 matches; row 2: 2 - 0 = 2.
      {"negative slack", {1, 1, -1}, {-1, -1, 0}, 5.0, 1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Small S;
    ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, c.x.data(), c.slack.data(), nullptr, nullptr), 0);
    prepare(S.env, S.lp, 1);
    double r = -1, v = -1;
    ASSERT_EQ(opt_primal_start_residual(S.renv(), S.raw(), &r, &v), 0);
    EXPECT_NEAR(r, c.residual, 1e-12);
    EXPECT_NEAR(v, c.violation, 1e-12);
  }
}

// Dual measures: residual sum |d - c + pi'a| and the wrong-signed reduced
// costs of columns with an infinite bound and of the slacks.
TEST(StartMeasures, DualResidualAndInfeasibility) {
  struct Case {
    const char *what;
    std::vector<double> pi;
    std::vector<double> dj;  // empty: from pi
    double residual, infeasibility;
  };
  const std::vector<Case> cases = {
      // d = c - A'pi = (0, 0, -1): the free column's -1 is infeasible.
      {"consistent", {0, 1, 2}, {}, 0.0, 1.0},
      // The same pi with x0's reduced cost 0.5 off: a residual only (x0 is boxed).
      {"inconsistent boxed column", {0, 1, 2}, {0.5, 0, -1}, 0.5, 1.0},
      // d = (-1, -1, -1): x1 (lower bound only) and x2 (free) are infeasible, and
      // the slack of the 'L' row has reduced cost -pi0 = -1.
      {"wrong signs", {1, 1, 2}, {}, 0.0, 3.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Small S;
    ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, nullptr, nullptr, c.dj.empty() ? nullptr : c.dj.data(),
                           c.pi.data()),
              0);
    prepare(S.env, S.lp, 2);
    double r = -1, v = -1;
    opt_dual_start_residual(S.raw(), &r, &v, env_counter(S.renv()));
    EXPECT_NEAR(r, c.residual, 1e-12);
    EXPECT_NEAR(v, c.infeasibility, 1e-12);
  }
}

// Per-column distances, reduced-cost magnitudes and their ratios, by hand:
// x = (3, 1, 1) puts x0 at its upper bound, x1 one above its lower bound and
// x2 free; pi = (0, 1, 2) gives d = (0, 0, -1); the 'L' row's slack is 0 with
// dual 0, the 'G' row's surplus 1 with dual 1; the 'E' row has no slack.
TEST(StartMeasures, DistancesAndRatios) {
  Small S;
  const double x[] = {3, 1, 1}, slack[] = {0, -1, 0}, pi[] = {0, 1, 2};
  ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, x, slack, nullptr, pi), 0);
  prepare(S.env, S.lp, 1);
  const ProblemData *d = S.raw()->data;
  ASSERT_EQ(d->ncols_ext, 3);
  ASSERT_EQ(d->nlogical_end, 5);
  const int l0 = d->slackrow[0] == 0 ? 3 : 4, l1 = 7 - l0;  // the slacks of rows 0 and 1
  WorkCounter *wc = env_counter(S.renv());
  std::vector<double> rowv(3, -1), rowd(3, -1), dist(5, -1), red(5, -1), ratio(8, -1);
  opt_start_distances(S.raw(), rowv.data(), rowd.data(), dist.data(), red.data(), wc);
  opt_start_ratios(S.raw(), ratio.data(), wc);
  const double want_dist[] = {0, 1, 1e20}, want_red[] = {0, 0, 1}, want_ratio[] = {0, 1e75, 1e20};
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_DOUBLE_EQ(dist[j], want_dist[j]);
    EXPECT_DOUBLE_EQ(red[j], want_red[j]);
    EXPECT_DOUBLE_EQ(ratio[j], want_ratio[j]);
  }
  EXPECT_DOUBLE_EQ(dist[l0], 0);
  EXPECT_DOUBLE_EQ(red[l0], 0);
  EXPECT_DOUBLE_EQ(ratio[l0], 0);
  EXPECT_DOUBLE_EQ(dist[l1], 1);
  EXPECT_DOUBLE_EQ(red[l1], 1);
  EXPECT_DOUBLE_EQ(ratio[l1], 1);
  EXPECT_EQ(rowv, (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(rowd, (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(std::vector<double>(ratio.begin() + 5, ratio.end()), (std::vector<double>{0, 1, 0}));
}

// The superbasic list from statuses 3: a free column near zero gets no
// entry, a huge value sends a bounded column to a bound and lists a free one
// at 0, a value inside the bounds is listed as it is.
TEST(StartSuperbasics, ListFollowsTheValueRules) {
  struct Case {
    const char *what;
    double x1, lb1, ub1;
    int status_after;  // of column 1
    bool listed;
    double value;
  };
  const std::vector<Case> cases = {
      {"inside its bounds", 0.75, 0, 2, 3, true, 0.75},
      {"free at zero", 0.0, -INF, INF, 3, false, 0},
      {"huge with a lower bound 0", 2e17, 0, INF, 0, false, 0},
      {"huge and free", 2e17, -INF, INF, 3, true, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Small S;
    const int idx[] = {1};
    ASSERT_EQ(VRNchgbds(S.env, S.lp, 1, idx, "L", &c.lb1), 0);
    ASSERT_EQ(VRNchgbds(S.env, S.lp, 1, idx, "U", &c.ub1), 0);
    const double x[] = {1, c.x1, 0};
    ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, x, nullptr, nullptr, nullptr), 0);
    prepare(S.env, S.lp, 1);
    SolutionInfo *si = S.raw()->solinfo;
    for (int j = 0; j < S.raw()->data->nlogical_end; ++j) si->cstat[j] = 0;
    si->cstat[1] = 3;
    ASSERT_EQ(opt_build_primal_superbasic_list(S.renv(), S.raw()), 0);
    EXPECT_EQ(si->cstat[1], c.status_after);
    const int at = spx_superbasic_find(&si->primal_superbasics, 1);
    EXPECT_EQ(at >= 0, c.listed);
    if (at >= 0) {
      EXPECT_EQ(si->primal_superbasics.values[at], c.value);
    }
    EXPECT_EQ(si->primal_superbasics.count, c.listed ? 1 : 0);
  }
}

// ---------------------------------------------------------------------------
// Builders on Netlib models

struct Optimum {
  std::vector<double> x, slack, pi, dj;
  double z = 0;
};

// A shared Netlib model in a fresh environment, display and presolve off.
struct Loaded : vtest::ReadModel {
  explicit Loaded(const std::string &name)
      : vtest::ReadModel(name, {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_PREIND, 0}}) {}
  vrnlp *raw() const { return reinterpret_cast<vrnlp *>(lp); }
  Environment *renv() const { return reinterpret_cast<Environment *>(env); }
};

Optimum solve_reference(const std::string &name) {
  Optimum o;
  Loaded L(name);
  VRNENVptr env = L.env;
  VRNLPptr lp = L.lp;
  EXPECT_EQ(VRNdualopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), 1);
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  o.x.resize(n);
  o.dj.resize(n);
  o.slack.resize(m);
  o.pi.resize(m);
  EXPECT_EQ(VRNsolution(env, lp, nullptr, &o.z, o.x.data(), o.pi.data(), o.slack.data(), o.dj.data()), 0);
  return o;
}

// The builder of a method (1 primal superbasis, 2 dual superbasis) on the
// problem's own status and head arrays.
int build_superbasis(Environment *env, vrnlp *lp, int method) {
  SolutionInfo *si = lp->solinfo;
  return method == 1 ? opt_build_primal_superbasis(env, lp, si->cstat, si->head)
                     : opt_build_dual_superbasis(env, lp, si->cstat, si->head);
}

// The head holds m distinct columns, exactly those of status 1; every other
// status fits the column's bounds; primal superbasics have status 3 and lie
// within their bounds.
void expect_consistent_basis(vrnlp *lp) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const int m = d->nrows;
  std::set<int> head(si->head, si->head + m);
  EXPECT_EQ(static_cast<int>(head.size()), m);
  int basic = 0;
  for (int j = 0; j < d->ncols_total; ++j) {
    const int s = si->cstat[j];
    if (s == 1) {
      ++basic;
      EXPECT_TRUE(head.count(j)) << "column " << j << " basic outside the head";
      continue;
    }
    EXPECT_FALSE(head.count(j)) << "column " << j;
    if (j >= d->ncols_ext) {
      EXPECT_TRUE(s == 0 || s == 3) << "logical " << j << " status " << s;
      continue;
    }
    if (s == 0) {
      EXPECT_GT(d->lb[j], -INF) << j;
    } else if (s == 2) {
      EXPECT_LT(d->ub[j], INF) << j;
    }
  }
  EXPECT_EQ(basic, m);
  const SuperbasicList &sb = si->primal_superbasics;
  for (int k = 0; k < sb.count; ++k) {
    const int j = sb.columns[k];
    EXPECT_EQ(si->cstat[j], 3) << j;
    if (j < d->ncols_ext) {
      EXPECT_GE(sb.values[k], d->lb[j] - 1e-9) << j;
      EXPECT_LE(sb.values[k], d->ub[j] + 1e-9) << j;
    }
  }
}

// Every basic value within its bounds (tolerance tol).
void expect_primal_feasible(vrnlp *lp, double tol) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  for (int i = 0; i < d->nrows; ++i) {
    const int j = si->head[i];
    const double x = si->xbasic[i];
    if (j < d->ncols_ext) {
      EXPECT_GE(x, d->lb[j] - tol) << "position " << i << " column " << j;
      EXPECT_LE(x, d->ub[j] + tol) << "position " << i << " column " << j;
    } else if (j < d->nlogical_end) {
      EXPECT_GE(x, -tol) << "position " << i << " slack " << j;
    } else {
      EXPECT_NEAR(x, 0.0, tol) << "position " << i << " artificial " << j;
    }
  }
}

// Sum of the dual infeasibilities of the basis's reduced costs: nonbasic
// structural columns (not fixed) below zero at a bound or nonzero at status 3,
// slacks below zero.
double dual_infeasibility(vrnlp *lp) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  double z = 0;
  for (int j = 0; j < d->nlogical_end; ++j) {
    const int s = si->cstat[j];
    const double v = si->dj[j];
    if (s == 1) continue;
    if (j < d->ncols_ext && lp->basis_header->colmark[j] == 2) continue;
    if (j < d->ncols_ext && s == 3)
      z += std::fabs(v);
    else if (v < 0)
      z -= v;
  }
  return z;
}

const char *const kModels[] = {"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2", "sc105"};

// From an optimal (x, pi): the primal superbasis is a consistent basis whose
// basic solution is feasible; the dual superbasis is a consistent basis whose
// reduced costs (with the dual superbasics it keeps) are dual feasible.
TEST(StartBases, OptimalStartsGiveFeasibleBases) {
  for (const char *name : kModels) {
    SCOPED_TRACE(name);
    const Optimum o = solve_reference(name);
    for (int method = 1; method <= 2; ++method) {
      SCOPED_TRACE(method == 1 ? "primal superbasis" : "dual superbasis");
      Loaded L(name);
      ASSERT_EQ(VRNcopystart(L.env, L.lp, nullptr, nullptr, o.x.data(), o.slack.data(), o.dj.data(), o.pi.data()), 0);
      prepare(L.env, L.lp, method);
      vrnlp *lp = L.raw();
      SolutionInfo *si = lp->solinfo;
      const int st = build_superbasis(L.renv(), lp, method);
      ASSERT_EQ(st, 0);
      EXPECT_TRUE(lp_has_start_record(lp));
      expect_consistent_basis(lp);
      if (method == 1) {
        expect_primal_feasible(lp, 1e-6);
      } else {
        EXPECT_TRUE(opt_is_dual_feasible(lp, env_counter(L.renv()), 1e-6));
        // The dual superbasics are basis positions carrying a nonzero value.
        const SuperbasicList &ds = si->dual_superbasics;
        for (int k = 0; k < ds.count; ++k) {
          EXPECT_GE(ds.columns[k], 0);
          EXPECT_LT(ds.columns[k], lp->data->nrows);
          EXPECT_GT(std::fabs(ds.values[k]), 1e-8);
        }
      }
    }
  }
}

// Starts of every kind, far from an optimum too, still give complete,
// consistent bases (the threshold search falls back to the slack basis when
// the candidate basis leaves the start far from feasible).
TEST(StartBases, AnyStartGivesACompleteBasis) {
  for (const char *name : {"afiro", "sc50a", "blend"}) {
    SCOPED_TRACE(name);
    const Optimum o = solve_reference(name);
    const int n = static_cast<int>(o.x.size()), m = static_cast<int>(o.pi.size());
    struct Start {
      const char *what;
      std::vector<double> x, pi;
    };
    std::vector<double> far(n), zero(n, 0.0), wild(m);
    for (int j = 0; j < n; ++j) far[j] = 10 * o.x[j] + 5;
    for (int i = 0; i < m; ++i) wild[i] = (i % 3 - 1) * 100.0;
    const std::vector<Start> starts = {
        {"far primal, optimal dual", far, o.pi}, {"zero primal", zero, {}}, {"wild dual", {}, wild}};
    for (const Start &s : starts) {
      SCOPED_TRACE(s.what);
      for (int method = 1; method <= 2; ++method) {
        if ((method == 1 && s.x.empty()) || (method == 2 && s.pi.empty())) continue;
        Loaded L(name);
        ASSERT_EQ(VRNcopystart(L.env, L.lp, nullptr, nullptr, s.x.empty() ? nullptr : s.x.data(), nullptr, nullptr,
                               s.pi.empty() ? nullptr : s.pi.data()),
                  0);
        prepare(L.env, L.lp, method);
        vrnlp *lp = L.raw();
        SolutionInfo *si = lp->solinfo;
        const int st = build_superbasis(L.renv(), lp, method);
        ASSERT_EQ(st, 0);
        expect_consistent_basis(lp);
        if (method == 1 && !s.pi.empty()) {
          // With both starts the crossover follows: every nonbasic problem
          // column the start puts strictly inside its bounds is handed to it
          // as a primal superbasic at its start value.
          const ProblemData *d = lp->data;
          for (int j = 0; j < d->ncols; ++j) {
            const double x = s.x[j];
            if (si->cstat[j] == 1 || lp->basis_header->colmark[j] == 2) continue;
            if (x > d->lb[j] + 1e-6 && x < d->ub[j] - 1e-6) {
              EXPECT_EQ(si->cstat[j], 3) << j;
              const int at = spx_superbasic_find(&si->primal_superbasics, j);
              ASSERT_GE(at, 0) << j;
              EXPECT_DOUBLE_EQ(si->primal_superbasics.values[at], x) << j;
            }
          }
        }
        if (method == 2) {
          // The basis does not leave the start further from dual feasibility
          // than it was: the sum of wrong-signed reduced costs (counted here
          // from the statuses) is at most the start's own.
          double rd = 0, vd = 0;
          opt_dual_start_residual(lp, &rd, &vd, env_counter(L.renv()));
          EXPECT_LE(dual_infeasibility(lp), vd + 1e-9);
        }
        // And the simplex finishes from it at the optimum.
        ASSERT_EQ(method == 1 ? VRNprimopt(L.env, L.lp) : VRNdualopt(L.env, L.lp), 0);
        double z = 0;
        EXPECT_EQ(VRNgetobjval(L.env, L.lp, &z), 0);
        EXPECT_NEAR(z, o.z, 1e-6 * std::max(1.0, std::fabs(o.z)));
      }
    }
  }
}

// A dual start far from the optimum leaves many basic columns with nonzero
// start reduced costs; the search (with its bisection beyond 100 dual
// superbasics) keeps fewer of them than the evaluation that lists them all,
// and never more dual infeasibility than the start itself carries.
TEST(StartBases, ManyDualSuperbasicsAreReduced) {
  for (const char *name : {"bandm", "agg"}) {
    SCOPED_TRACE(name);
    Loaded L(name);
    const int m = VRNgetnumrows(L.env, L.lp);
    std::vector<double> pi(m);
    for (int i = 0; i < m; ++i) pi[i] = (i % 3 - 1) * (1 + i % 7);
    ASSERT_EQ(VRNcopystart(L.env, L.lp, nullptr, nullptr, nullptr, nullptr, nullptr, pi.data()), 0);
    prepare(L.env, L.lp, 2);
    vrnlp *lp = L.raw();
    SolutionInfo *si = lp->solinfo;
    ASSERT_EQ(opt_build_dual_superbasis(L.renv(), lp, si->cstat, si->head), 0);
    double rd = 0, vd = 0;
    opt_dual_start_residual(lp, &rd, &vd, env_counter(L.renv()));
    int first = 0, last = 0;
    ASSERT_EQ(opt_dual_superbasis_search(L.renv(), lp, si->cstat, si->head, &first, &last, rd, vd), 0);
    EXPECT_GT(first, 100);
    EXPECT_LT(last, first);
    EXPECT_EQ(last, si->dual_superbasics.count);
    expect_consistent_basis(lp);
    EXPECT_LE(dual_infeasibility(lp), vd + 1e-9);
  }
}

// A fixed column with a nonzero start reduced cost is no candidate of the
// dual superbasis: basic, it would carry that reduced cost as a dual
// superbasic in place of a column of zero reduced cost.
//   min x0 + x1 + 5 x2, x0 + 3 x2 >= 1, x1 + 3 x2 >= 1, x0, x1 in [0, 10],
//   x2 fixed at 0; pi = (1, 1) gives d = (0, 0, -1) and surplus duals 1.
TEST(StartBases, FixedColumnWithAReducedCostStaysNonbasic) {
  Small S({"fixed", VRN_MIN, {1, 1, 5}, {0, 0, 0}, {10, 10, 0}, {{1, 0, 3}, {0, 1, 3}}, "GG", {1, 1}, {}, 1, 2.0});
  const double pi[] = {1, 1};
  ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, nullptr, nullptr, nullptr, pi), 0);
  prepare(S.env, S.lp, 2);
  vrnlp *p = S.raw();
  ASSERT_EQ(p->basis_header->colmark[2], 2);
  ASSERT_EQ(opt_build_dual_superbasis(S.renv(), p, p->solinfo->cstat, p->solinfo->head), 0);
  expect_consistent_basis(p);
  EXPECT_EQ(p->solinfo->cstat[0], 1);
  EXPECT_EQ(p->solinfo->cstat[1], 1);
  EXPECT_NE(p->solinfo->cstat[2], 1);
  EXPECT_EQ(p->solinfo->dual_superbasics.count, 0);
}

// A vertex start (every column at a bound and the rows satisfied) keeps no
// superbasic; a column halfway between its bounds with a zero reduced cost
// becomes basic.
TEST(StartBases, VertexAndHalfwayColumns) {
  // min -x0 - x1, x0 + x1 <= 1, x0 - x1 <= 0.5, 0 <= x <= 1 (optimum -1).
  const vtest::DenseLp two = {"vertex", VRN_MIN, {-1, -1}, {0, 0}, {1, 1}, {{1, 1}, {1, -1}}, "LL", {1, 0.5}, {}, 1, -1.0};
  struct Case {
    const char *what;
    std::vector<double> x, pi, dj;  // pi and dj empty: not given
    int status0, status1;           // expected statuses of x0 and x1
    int superbasics;                // expected primal superbasic count, -1 unchecked
    bool feasible;                  // the basic solution is checked within its bounds
  };
  const std::vector<Case> cases = {
      // Both at their lower bounds, slacks 1 and 0.5.
      {"vertex", {0, 0}, {}, {}, 0, 0, 0, false},
      // x = (0.75, 0.25) is optimal (row 0 tight, row 1 tight), x0 and x1
      // strictly inside [0, 1] with zero reduced costs: both basic.
      {"halfway", {0.75, 0.25}, {-1, 0}, {0, 0}, 1, 1, -1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Small S(two);
    ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, c.x.data(), nullptr, c.dj.empty() ? nullptr : c.dj.data(),
                           c.pi.empty() ? nullptr : c.pi.data()),
              0);
    prepare(S.env, S.lp, 1);
    vrnlp *p = S.raw();
    ASSERT_EQ(opt_build_primal_superbasis(S.renv(), p, p->solinfo->cstat, p->solinfo->head), 0);
    expect_consistent_basis(p);
    if (c.superbasics >= 0) {
      EXPECT_EQ(p->solinfo->primal_superbasics.count, c.superbasics);
    }
    EXPECT_EQ(p->solinfo->cstat[0], c.status0);
    EXPECT_EQ(p->solinfo->cstat[1], c.status1);
    if (c.feasible) expect_primal_feasible(p, 1e-12);
  }
}

// Whatever allocation fails, a builder either succeeds with a consistent
// basis or returns 1001 having dropped the start, emptied its superbasic list
// and said so; the problem still solves to its optimum afterwards.
TEST(StartBases, OutOfMemoryDropsTheStartWithItsMessage) {
  const Optimum o = solve_reference("afiro");
  for (int method = 1; method <= 2; ++method) {
    SCOPED_TRACE(method);
    bool succeeded = false;
    for (int budget = 0; budget < 200 && !succeeded; ++budget) {
      Loaded L("afiro");
      ASSERT_EQ(VRNcopystart(L.env, L.lp, nullptr, nullptr, o.x.data(), o.slack.data(), o.dj.data(), o.pi.data()), 0);
      prepare(L.env, L.lp, method);
      vrnlp *lp = L.raw();
      Environment *env = L.renv();
      vtest::Sink warn;
      ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[1], &warn, &vtest::Sink::put), 0);
      vtest::FailingAllocator fa(budget);
      Allocator *own = env->allocator;
      env->allocator = &fa.base;
      SolutionInfo *si = lp->solinfo;
      const int st = build_superbasis(env, lp, method);
      env->allocator = own;
      const std::string text = warn.all();
      msg_del_func_dest(env, env->channel_ptr[1], &warn, &vtest::Sink::put);
      if (st == 0) {
        succeeded = true;
        expect_consistent_basis(lp);
        continue;
      }
      EXPECT_EQ(st, 1001) << "budget " << budget;
      EXPECT_FALSE(lp_has_start_record(lp)) << "budget " << budget;
      EXPECT_EQ((method == 1 ? si->primal_superbasics : si->dual_superbasics).count, 0);
      EXPECT_NE(text.find(method == 1 ? "Primal superbasis not built.\n" : "Dual superbasis not built.\n"),
                std::string::npos)
          << "budget " << budget << ": " << text;
      VRNsetintparam(L.env, VRN_PARAM_ADVIND, 2);
      ASSERT_EQ(method == 1 ? VRNprimopt(L.env, L.lp) : VRNdualopt(L.env, L.lp), 0);
      double z = 0;
      EXPECT_EQ(VRNgetobjval(L.env, L.lp, &z), 0);
      EXPECT_NEAR(z, o.z, 1e-6 * std::fabs(o.z));
    }
    EXPECT_TRUE(succeeded);
  }
}

// Whole solves with VRN_PARAM_ADVIND 2 from an optimal start: x and pi give an
// optimal basis at once (a handful of iterations at most); x alone and pi
// alone still reach the known optimum.
TEST(StartSolves, OptimalValuesReSolveInFewIterations) {
  struct Kind {
    const char *what;
    bool x, pi;
  };
  const Kind kinds[] = {{"x and pi", true, true}, {"x only", true, false}, {"pi only", false, true}};
  for (const char *name : kModels) {
    SCOPED_TRACE(name);
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
    const Optimum o = solve_reference(name);
    for (const Kind &k : kinds) {
      for (int method = 1; method <= 2; ++method) {
        if ((method == 1 && !k.x) || (method == 2 && !k.pi)) continue;
        SCOPED_TRACE(std::string(k.what) + (method == 1 ? ", primal" : ", dual"));
        Loaded L(name);
        ASSERT_EQ(VRNcopystart(L.env, L.lp, nullptr, nullptr, k.x ? o.x.data() : nullptr, nullptr, nullptr,
                               k.pi ? o.pi.data() : nullptr),
                  0);
        VRNsetintparam(L.env, VRN_PARAM_ADVIND, 2);
        ASSERT_EQ(method == 1 ? VRNprimopt(L.env, L.lp) : VRNdualopt(L.env, L.lp), 0);
        EXPECT_EQ(VRNgetstat(L.env, L.lp), 1);
        double z = 0;
        EXPECT_EQ(VRNgetobjval(L.env, L.lp, &z), 0);
        EXPECT_NEAR(z, known, 1e-6 * std::max(1.0, std::fabs(known)));
        if (k.x && k.pi) {
          EXPECT_LE(VRNgetitcnt(L.env, L.lp), 3);
        }
      }
    }
  }
}

}  // namespace

namespace {

// With a primal start too, the dual superbasis hands the crossover every dual
// superbasic its search keeps, even a list that covers most of the basis (an
// optimum moved slightly into the interior, as a barrier would leave it).
TEST(StartBases, BothStartsKeepTheDualSuperbasicsOfTheSearch) {
  int most = 0;
  for (const char *name : {"bandm", "e226", "stair", "wood1p"}) {
    SCOPED_TRACE(name);
    const Optimum o = solve_reference(name);
    Loaded L(name);
    const int n = VRNgetnumcols(L.env, L.lp), m = VRNgetnumrows(L.env, L.lp);
    std::vector<double> lb(n), ub(n), x = o.x, pi = o.pi;
    ASSERT_EQ(VRNgetlb(L.env, L.lp, lb.data(), 0, n - 1), 0);
    ASSERT_EQ(VRNgetub(L.env, L.lp, ub.data(), 0, n - 1), 0);
    for (int j = 0; j < n; ++j)
      if (lb[j] > -INF && ub[j] < INF && ub[j] - lb[j] > 1e-9)
        x[j] = 0.9 * x[j] + 0.05 * (lb[j] + ub[j]);
      else if (lb[j] > -INF && ub[j] >= INF)
        x[j] += 0.01 * std::fabs(x[j]) + 0.01;
    for (int i = 0; i < m; ++i) pi[i] *= 1 + 1e-3 * std::sin(1.0 + i);
    ASSERT_EQ(VRNcopystart(L.env, L.lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()), 0);
    prepare(L.env, L.lp, 2);
    vrnlp *lp = L.raw();
    SolutionInfo *si = lp->solinfo;
    ASSERT_EQ(opt_build_dual_superbasis(L.renv(), lp, si->cstat, si->head), 0);
    const int handed = si->dual_superbasics.count;
    double rd = 0, vd = 0;
    opt_dual_start_residual(lp, &rd, &vd, env_counter(L.renv()));
    int first = 0, last = 0;
    ASSERT_EQ(opt_dual_superbasis_search(L.renv(), lp, si->cstat, si->head, &first, &last, rd, vd), 0);
    EXPECT_EQ(handed, last);
    if (2 * last > m) ++most;
    expect_consistent_basis(lp);
  }
  EXPECT_GT(most, 0) << "no list covered most of the basis";
}

}  // namespace
