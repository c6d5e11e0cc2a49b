// What a repeated presolve carries into the newest presolved problem, on
// MIPLIB 3 models: the presolved problem P (primal reductions only, so the
// known optimal solution keeps its image) has its root solved with the
// heuristics off and no start, so its cuts, cliques and implications hold at
// every integer point; the restart's repeated presolve then carries them into
// the newest problem V.  The known optimal solution (checked first against
// the model and optima.tsv), crushed into P, satisfies everything P holds;
// crushed through both presolves into V it is feasible there and satisfies
// every cut, clique and implication V holds; V's search ends at the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/pools/cut_pool.h"
#include "mip/structure/cliques.h"
#include "mip/structure/conflicts.h"
#include "mip/structure/implications.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/presolve/road.h"
#include "mip/root/represolve.h"
#include "mip_check.h"
#include "newest_presolved.h"
#include "../structure/structure_check.h"
#include "presolve/presolve.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
VRNLPptr H(vrnlp *lp) { return reinterpret_cast<VRNLPptr>(lp); }

// The point crushed from the model into lp's newest presolved problem.
std::vector<double> crushed(Environment *env, vrnlp *lp, const std::vector<double> &x, int ncols) {
  std::vector<double> p(static_cast<size_t>(std::max(ncols, 1)));
  EXPECT_EQ(post_crush_x(env, lp, x.data(), p.data()), 0);
  p.resize(static_cast<size_t>(ncols));
  return p;
}

// The slack of row r at x as the row view of the MIP object counts it.
struct Slacks {
  const ProblemData *d;
  std::vector<double> act;
  Slacks(const vrnlp *lp, const std::vector<double> &x) : d(lp->data), act(static_cast<size_t>(d->nrows), 0.0) {
    for (int j = 0; j < d->ncols; ++j)
      for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) act[d->matind[e]] += d->matval[e] * x[j];
  }
  double operator()(int r) const { return d->sense[r] == 'L' ? d->rhs[r] - act[r] : act[r] - d->rhs[r]; }
};

// The first cut of the set that x violates (relative 1e-6), or "".  *live
// counts the cuts looked at.
std::string cut_failing(const CutSet *set, const std::vector<double> &x, int *live) {
  if (!set) return "";
  for (int i = 0; i < set->count; ++i) {
    const Cut *c = set->cuts[i];
    if (!c || c->rank < 0) continue;
    ++*live;
    double a = 0, scale = std::fabs(c->rhs);
    for (int t = 0; t < c->nnz; ++t) {
      a += c->val[t] * x[static_cast<size_t>(c->ind[t])];
      scale = std::max(scale, std::fabs(c->val[t] * x[static_cast<size_t>(c->ind[t])]));
    }
    const double tol = 1e-6 * std::max(1.0, scale);
    if (a > c->rhs + tol || (c->sense == 'E' && a < c->rhs - tol))
      return "cut " + std::to_string(i) + " of type " + std::to_string(c->type) + ": " + std::to_string(a) + " against " +
             std::to_string(c->rhs);
  }
  return "";
}

// Every cut the MIP object keeps: the pool's shared set and slot 0, and the
// set of cuts waiting for the separation rounds.
std::string cuts_failing(MipObject *mip, const std::vector<double> &x, int *live) {
  std::string why;
  if (CutPool *pool = mip->transformed_cuts) {
    if (why.empty()) why = cut_failing(pool->shared, x, live);
    if (why.empty()) why = cut_failing(cut_slot_cutset(pool, 0), x, live);
  }
  if (why.empty()) why = cut_failing(mip->cut_set_1, x, live);
  return why;
}

// The first learned clause of the MIP object that no literal of x makes
// true, or "".  *count counts the clauses.
std::string clause_failing(const MipObject *mip, const std::vector<double> &x, int *count) {
  const ConflictPool *pool = mip->conflict_record;
  if (!pool) return "";
  for (int k = 0; k < pool->nclauses; ++k) {
    ++*count;
    bool holds = false;
    for (int64_t q = pool->clause_begin[k]; q < pool->clause_end[k] && !holds; ++q) {
      const char sense = pool->literal_sense[q];
      const double v = pool->literal_value ? pool->literal_value[q] : (sense == '0' ? 0.0 : 1.0);
      const double at = x[static_cast<size_t>(pool->literal_column[q])];
      holds = mip_clause_literal_state(sense, v, at, at) == 1;
    }
    if (!holds) return "clause " + std::to_string(k);
  }
  return "";
}

// The first cut, clique, implication or clause of lp's MIP object that fails
// at x, or "".
std::string failing_at(const vrnlp *lp, MipObject *mip, const std::vector<double> &x, int *cuts, int *clauses) {
  const Slacks s(lp, x);
  const int n = lp->data->ncols;
  std::string why =
      miptest::structure_failing(mip, x, [&](int v) { return v < n ? x[static_cast<size_t>(v)] : s(v - n); }, 1e-6);
  if (why.empty()) why = cuts_failing(mip, x, cuts);
  if (why.empty()) why = clause_failing(mip, x, clauses);
  return why;
}

int live_cliques(const MipObject *mip) {
  int k = 0;
  if (const CliqueTable *t = mip->cliques)
    for (int q = 0; q < mip_clique_count(t); ++q) k += mip_clique_size(t, q) > 0;
  return k;
}

int64_t live_implications(const MipObject *mip) {
  int64_t k = 0;
  if (const auto *s = static_cast<const ImplicationStore *>(mip->implications.current))
    for (int64_t e = 0; e < s->count; ++e) k += std::fabs(s->bound[e]) < 1e75;
  return k;
}

struct Case {
  std::string model;
  bool solve;      // search the newest problem to the end too
  int nodes = 1;   // node limit of P's search (clauses need a few nodes)
};

class MiplibRepresolveCarry : public ::testing::TestWithParam<Case> {};

TEST_P(MiplibRepresolveCarry, KnownOptimumSatisfiesEverythingCarried) {
  const Case c = GetParam();
  miptest::MiplibModel m(c.model, [](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 1);
    VRNsetintparam(e, VRN_PARAM_REDUCE, 1);
    // A runaway search ends at a work limit far above what the solves need,
    // on any machine at the same point.
    VRNsetdblparam(e, VRN_PARAM_DETTILIM, 1e5);
  });
  ASSERT_EQ(m.read, 0);
  const std::vector<double> xs = miptest::known_solution(m.env, m.lp, c.model);
  ASSERT_FALSE(xs.empty());
  ASSERT_TRUE(miptest::at_known_optimum(m.env, m.lp, c.model, xs, 1e-5));
  Environment *env = E(m.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(m.lp);
  ASSERT_EQ(pre_mip_presolve(env, lp, 0, nullptr), 0);
  if (!lp->presolve || !lp->presolve->reduced) GTEST_SKIP() << "presolve leaves nothing to presolve again";
  vrnlp *P = lp->presolve->reduced;
  const std::vector<double> xp = crushed(env, lp, xs, P->data->ncols);
  {
    const miptest::IncumbentCheck in_p = miptest::check_incumbent(m.env, H(P), xp, 1e-5);
    ASSERT_TRUE(in_p.feasible) << in_p.why;
  }
  // P's root (and a few nodes): no incumbent, so that nothing rests on a
  // cutoff; no restart of its own.
  VRNsetintparam(m.env, VRN_PARAM_NODELIM, c.nodes);
  VRNsetintparam(m.env, VRN_PARAM_PREIND, 0);
  VRNsetintparam(m.env, VRN_PARAM_HEURFREQ, -1);
  VRNsetintparam(m.env, VRN_PARAM_REPEATPRESOLVE, 0);
  VRNsetintparam(m.env, 2098 /* VRN_PARAM_FPHEUR */, -1);
  VRNsetintparam(m.env, VRN_PARAM_RINSHEUR, -1);
  const int solved = VRNmipopt(m.env, H(P));
  ASSERT_EQ(solved, 0);
  ASSERT_NE(P->mip, nullptr);
  MipObject *pm = P->mip->mip_object;
  ASSERT_NE(pm, nullptr);
  if (mip_incumbent_exists(pm->incumbent, nullptr)) GTEST_SKIP() << "P's root LP found an incumbent";
  int p_cuts = 0, p_clauses = 0;
  EXPECT_EQ(failing_at(P, pm, xp, &p_cuts, &p_clauses), "") << "in P";
  const int p_cols = P->data->ncols, p_cliques = live_cliques(pm);
  const int64_t p_impl = live_implications(pm);
  // The repeated presolve of the restart (cuts kept).
  VRNsetintparam(m.env, VRN_PARAM_NODELIM, 2100000000);
  VRNsetintparam(m.env, VRN_PARAM_PREIND, 1);
  int changed = 0;
  ASSERT_EQ(mip_represolve_on_restart(env, lp, &changed), 0);
  vrnlp *V = nullptr;
  ASSERT_EQ(pre_get_presolved_problem(env, lp, &V), 0);
  if (!V || !changed) GTEST_SKIP() << "the repeated presolve leaves P as it is";
  const std::vector<double> xv = crushed(env, lp, xs, V->data->ncols);
  {
    const miptest::IncumbentCheck in_v = miptest::check_incumbent(m.env, H(V), xv, 1e-5);
    ASSERT_TRUE(in_v.feasible) << in_v.why;
  }
  ASSERT_NE(V->mip, nullptr);
  MipObject *vm = V->mip->mip_object;
  ASSERT_NE(vm, nullptr);
  int v_cuts = 0, v_clauses = 0;
  EXPECT_EQ(failing_at(V, vm, xv, &v_cuts, &v_clauses), "") << "in V";
  std::printf("%-10s columns %d -> %d, cuts %d -> %d, cliques %d -> %d, implications %lld -> %lld, clauses %d -> %d\n",
              c.model.c_str(), p_cols, V->data->ncols, p_cuts, v_cuts, p_cliques, live_cliques(vm),
              static_cast<long long>(p_impl), static_cast<long long>(live_implications(vm)), p_clauses, v_clauses);
  if (!c.solve) return;
  VRNsetintparam(m.env, VRN_PARAM_HEURFREQ, 0);
  VRNsetintparam(m.env, 2098, 0);
  VRNsetintparam(m.env, VRN_PARAM_RINSHEUR, 0);
  miptest::expect_newest_search_at_optimum(m, V, c.model);
}

INSTANTIATE_TEST_SUITE_P(Miplib, MiplibRepresolveCarry,
                         ::testing::Values(Case{"p0033", true}, Case{"p0282", true}, Case{"misc03", true, 40},
                                           Case{"bell5", true}, Case{"bell3a", true}, Case{"enigma", true, 40},
                                           Case{"gesa3", false}, Case{"blend2", false, 40}, Case{"rentacar", false}),
                         [](const ::testing::TestParamInfo<Case> &i) { return i.param.model; });

}  // namespace

namespace {

// The mode of the repeated presolve: mode 1 drops the cuts of P before it
// presolves P again, so that V starts without any; mode 3 carries them (each
// one still satisfied by the known optimal solution crushed into V).  misc03
// after 40 nodes of P, with the settings of the test above.
TEST(RepresolveMode, ModeOneDropsTheCutsModeThreeCarriesThem) {
  for (const int mode : {3, 1}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    miptest::MiplibModel m("misc03", [](VRNENVptr e) {
      VRNsetintparam(e, VRN_PARAM_THREADS, 1);
      VRNsetintparam(e, VRN_PARAM_REDUCE, 1);
      VRNsetdblparam(e, VRN_PARAM_DETTILIM, 1e5);
    });
    ASSERT_EQ(m.read, 0);
    const std::vector<double> xs = miptest::known_solution(m.env, m.lp, "misc03");
    ASSERT_TRUE(miptest::at_known_optimum(m.env, m.lp, "misc03", xs, 1e-5));
    Environment *env = E(m.env);
    vrnlp *lp = reinterpret_cast<vrnlp *>(m.lp);
    ASSERT_EQ(pre_mip_presolve(env, lp, 0, nullptr), 0);
    ASSERT_TRUE(lp->presolve && lp->presolve->reduced);
    vrnlp *P = lp->presolve->reduced;
    VRNsetintparam(m.env, VRN_PARAM_NODELIM, 40);
    VRNsetintparam(m.env, VRN_PARAM_PREIND, 0);
    VRNsetintparam(m.env, VRN_PARAM_HEURFREQ, -1);
    VRNsetintparam(m.env, VRN_PARAM_REPEATPRESOLVE, 0);
    VRNsetintparam(m.env, 2098 /* VRN_PARAM_FPHEUR */, -1);
    VRNsetintparam(m.env, VRN_PARAM_RINSHEUR, -1);
    ASSERT_EQ(VRNmipopt(m.env, H(P)), 0);
    ASSERT_TRUE(P->mip && P->mip->mip_object);
    MipObject *pm = P->mip->mip_object;
    ASSERT_FALSE(mip_incumbent_exists(pm->incumbent, nullptr));
    int p_cuts = 0, p_clauses = 0;
    const std::vector<double> xp = crushed(env, lp, xs, P->data->ncols);
    ASSERT_EQ(failing_at(P, pm, xp, &p_cuts, &p_clauses), "");
    ASSERT_GT(p_cuts, 0) << "P's root made no cuts";
    VRNsetintparam(m.env, VRN_PARAM_NODELIM, 2100000000);
    VRNsetintparam(m.env, VRN_PARAM_PREIND, 1);
    int changed = 0;
    ASSERT_EQ(mip_represolve_on_restart(env, lp, &changed, mode), 0);
    vrnlp *V = nullptr;
    ASSERT_EQ(pre_get_presolved_problem(env, lp, &V), 0);
    ASSERT_TRUE(V && changed) << "the repeated presolve left P as it is";
    ASSERT_TRUE(V->mip && V->mip->mip_object);
    int v_cuts = 0, v_clauses = 0;
    EXPECT_EQ(failing_at(V, V->mip->mip_object, crushed(env, lp, xs, V->data->ncols), &v_cuts, &v_clauses), "");
    if (mode == 1) EXPECT_EQ(v_cuts, 0);
    else EXPECT_GT(v_cuts, 0);
  }
}

}  // namespace
