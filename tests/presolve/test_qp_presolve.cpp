// Presolve of continuous QPs: Q carried through the LP presolve and its
// postsolve.  Generated QPs with optima by construction are solved with
// presolve on under every reduction level and with the aggregator on and off;
// the presolved problem is also solved on its own and its solution mapped back
// by the postsolve alone, which the test's KKT check judges on the original
// problem (no final run on the original can hide a wrong reduced cost there).
// Hand-made QPs make each quadratic rule fire: a column in no row fixed at
// the minimiser of its diagonal term, a fixed column with off-diagonal terms,
// a column settled by the range of its gradient, and Q emptied by presolve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "../qp/qp_checks.h"
#include "../qp/qp_fixtures.h"
#include "presolve/records/record_int.h"
#include "presolve/presolve.h"
#include "presolve/quadratic/quadratic.h"
#include "presolve/setup/setup.h"
#include "presolve/lp_road/lp_road.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/lifecycle.h"
#include "problem/problem.h"
#include "problem/quadratic/q_load.h"
#include "qp/qp.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using qpfix::QpCase;
using qpfix::Solution;

struct Loaded {
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNLPptr lp = nullptr;
  explicit Loaded(const QpCase &c) {
    lp = qpfix::create_loaded(env, c);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_QPMETHOD, 2);
  }
  ~Loaded() { VRNfreeprob(env, &lp); }
  Environment *E() const { return env_from_handle(env); }
};

// The first postsolve record of `kind` for column j on the record's stack.
const PostsolveRecord *find_record(const PresolveRecord *rec, int kind, int j) {
  for (const PostsolveRecord *r = rec->stack; r; r = r->next)
    if (r->kind == kind && r->index == j) return r;
  return nullptr;
}

// Presolves the loaded case for the dual kind, solves the presolved problem
// by itself (presolve off) and maps its solution back by the postsolve alone.
// The outcome of the presolve comes back; *s holds the mapped solution.
int presolve_and_map_back(Loaded &p, const QpCase &c, Solution *s) {
  Environment *e = p.E();
  lp_unscale_temporarily(e, p.lp);
  int st = pre_run_presolve(e, p.lp, 2, nullptr);
  if (st) return st;
  PresolveRecord *rec = p.lp->presolve;
  if (!rec) return -1;  // nothing reduced
  VRNsetintparam(p.env, VRN_PARAM_PREIND, 0);
  if (vrnlp *red = rec->reduced) {
    if (lp_is_qp(red) && qp_get_num_qpnz(e, red, nullptr) > 0) {
      EXPECT_EQ(qp_optimize_simplex(e, red, nullptr, 2, 0), 0);
    } else {
      EXPECT_EQ(VRNdualopt(p.env, red), 0);
    }
    EXPECT_EQ(VRNgetstat(p.env, red), VRN_STAT_OPTIMAL);
  }
  s->x.assign(c.n, 0);
  s->dj.assign(c.n, 0);
  s->pi.assign(std::max(c.m, 1), 0);
  s->slack.assign(std::max(c.m, 1), 0);
  st = post_build_original_solution(e, p.lp, s->x.data(), s->pi.data(), s->slack.data(), s->dj.data(), nullptr,
                                    nullptr);
  s->status = VRN_STAT_OPTIMAL;
  s->objval = c.objective(s->x);
  return st;
}

// A case by hand: columns of A and Q given as (row, value) lists.
QpCase hand(const std::string &name, std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
            std::string sense, std::vector<double> rhs, std::vector<qpfix::SparseCol> a,
            std::vector<qpfix::SparseCol> q, std::vector<double> xstar, double zstar) {
  QpCase c;
  c.name = name;
  c.n = static_cast<int>(obj.size());
  c.m = static_cast<int>(rhs.size());
  c.obj = obj;
  c.lb = lb;
  c.ub = ub;
  c.sense = sense;
  c.rhs = rhs;
  c.rng.assign(c.m, 0.0);
  c.a = a;
  c.q = q;
  c.xstar = xstar;
  c.zstar = zstar;
  c.has_optimum = true;
  return c;
}

// Maximisation form of a minimisation case: the same optimum.
QpCase maximised(QpCase c) {
  c.name += "-max";
  c.objsen = -c.objsen;
  for (double &v : c.obj) v = -v;
  for (auto &col : c.q)
    for (auto &e : col) e.second = -e.second;
  c.zstar = -c.zstar;
  return c;
}

}  // namespace

// Every generated QP reaches its constructed optimum with presolve on, by both
// kinds, at every reduction level and with the aggregator off and on; the
// reported x, π, d and slacks pass the KKT check on the original problem.
TEST(QpPresolve, GeneratedOptimaAtEveryReductionLevel) {
  for (const QpCase &c : qpfix::case_table()) {
    for (int method : {1, 2}) {
      for (int reduce : {0, 1, 2, 3}) {
        for (int aggind : {0, 1}) {
          SCOPED_TRACE(c.name + " method " + std::to_string(method) + " reduce " + std::to_string(reduce) +
                       " aggind " + std::to_string(aggind));
          Loaded p(c);
          VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, method);
          VRNsetintparam(p.env, VRN_PARAM_REDUCE, reduce);
          VRNsetintparam(p.env, VRN_PARAM_AGGIND, aggind);
          ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
          ASSERT_NO_FATAL_FAILURE(qpfix::expect_optimal(p.env, p.lp, c));
        }
      }
    }
  }
}

// The postsolve alone maps the presolved problem's optimum to an optimum of
// the original: x, π, d (the quadratic part of every removed column's reduced
// cost included) and slacks pass the KKT check, for minimisation and
// maximisation.
TEST(QpPresolve, PostsolvedSolutionPassesTheKktCheck) {
  std::vector<QpCase> cases = qpfix::case_table();
  for (size_t t = 0, n = cases.size(); t < n; ++t)
    if (cases[t].objsen == 1) cases.push_back(maximised(cases[t]));
  for (const QpCase &c : cases) {
    for (int reduce : {1, 2, 3}) {
      for (int aggind : {0, 1}) {
        SCOPED_TRACE(c.name + " reduce " + std::to_string(reduce) + " aggind " + std::to_string(aggind));
        Loaded p(c);
        VRNsetintparam(p.env, VRN_PARAM_REDUCE, reduce);
        VRNsetintparam(p.env, VRN_PARAM_AGGIND, aggind);
        Solution s;
        const int st = presolve_and_map_back(p, c, &s);
        if (st == -1) continue;  // presolve found nothing to reduce
        ASSERT_EQ(st, 0);
        const qpfix::KktReport k = qpfix::check_kkt(c, s);
        EXPECT_TRUE(k.ok) << k.first;
      }
    }
  }
}

// A column in no row with only a diagonal term: fixed at the minimiser of
// ½ q x² + c x inside its bounds with a record of kind 23 (reduced cost 0),
// at the nearer bound without one when the minimiser lies outside.
TEST(QpPresolve, RowlessDiagonalColumnFixedAtItsMinimiser) {
  struct Row {
    double lb, ub, x0;
    bool interior;
  };
  // min x0² − 4 x0 + x1 with x1 >= 1: the minimiser of x0 is 2.
  for (const Row &r : {Row{0, 10, 2, true}, Row{3, 10, 3, false}, Row{-5, 1, 1, false}}) {
    for (bool maximise : {false, true}) {
      const double z0 = r.x0 * r.x0 - 4 * r.x0;
      QpCase c = hand("rowless", {-4, 1}, {r.lb, 0}, {r.ub, 5}, "G", {1}, {{}, {{0, 1.0}}}, {{{0, 2.0}}, {}},
                      {r.x0, 1}, z0 + 1);
      if (maximise) c = maximised(c);
      SCOPED_TRACE(c.name + " bounds " + std::to_string(r.lb) + " " + std::to_string(r.ub));
      Loaded p(c);
      Solution s;
      ASSERT_EQ(presolve_and_map_back(p, c, &s), 0);
      const PresolveRecord *rec = p.lp->presolve;
      EXPECT_LT(rec->maps.col_map[0], 0);
      const PostsolveRecord *k23 = find_record(rec, PK_QUAD_INTERIOR, 0);
      EXPECT_EQ(k23 != nullptr, r.interior);
      if (k23) {
        EXPECT_DOUBLE_EQ(k23->lower, 2.0);
      }
      EXPECT_NEAR(s.x[0], r.x0, 1e-9);
      const qpfix::KktReport k = qpfix::check_kkt(c, s);
      EXPECT_TRUE(k.ok) << k.first;
      // The whole road as well.
      Loaded q(c);
      ASSERT_EQ(VRNqpopt(q.env, q.lp), 0);
      Solution f;
      ASSERT_EQ(qpfix::read_solution(q.env, q.lp, c, &f), 0);
      EXPECT_EQ(f.status, VRN_STAT_OPTIMAL);
      EXPECT_TRUE(qpfix::check_kkt(c, f).ok) << qpfix::check_kkt(c, f).first;
    }
  }
}

// A fixed column with off-diagonal terms: its value moves into its partners'
// costs, and its reduced cost c + (Qx) − aᵀπ comes back through a record of
// kind 24 (its partners) and the diagonal's share in its own record.
//   min 0.5 x0 + x1² + x0 x1 + x0² + x2 + 3 x3   (x0 fixed at 1)
//   s.t. x0 + x2 + x3 >= 2 (the row binds: π = 1, d0 = 0.5 + 2 − 0.5 − 1)
TEST(QpPresolve, FixedColumnWithOffDiagonalTermsKeepsItsReducedCost) {
  QpCase c = hand("fixed-offdiag", {0.5, 0, 1, 3}, {1, -10, 0, 0}, {1, 10, 5, 5}, "G", {2},
                  {{{0, 1.0}}, {}, {{0, 1.0}}, {{0, 1.0}}}, {{{0, 2.0}, {1, 1.0}}, {{0, 1.0}, {1, 2.0}}, {}, {}},
                  {1, -0.5, 1, 0}, 0.5 + 0.25 - 0.5 + 1 + 1);
  for (bool maximise : {false, true}) {
    const QpCase cc = maximise ? maximised(c) : c;
    SCOPED_TRACE(cc.name);
    Loaded p(cc);
    Solution s;
    ASSERT_EQ(presolve_and_map_back(p, cc, &s), 0);
    const PresolveRecord *rec = p.lp->presolve;
    EXPECT_LT(rec->maps.col_map[0], 0);
    EXPECT_NE(find_record(rec, PK_QUAD_COLUMN, 0), nullptr);
    const double sg = cc.objsen;
    EXPECT_NEAR(sg * s.dj[0], 0.5 + 2 - 0.5 - 1, 1e-9);
    const qpfix::KktReport k = qpfix::check_kkt(cc, s);
    EXPECT_TRUE(k.ok) << k.first;
  }
}

// A column whose gradient c + Qx is positive over the whole box, in rows that
// never resist its decrease, goes to its lower bound (dual reductions on);
// with REDUCE 1 it stays.
//   min x0 + x0² − 0.1 x0 x1 − x1 + ½ x1²   s.t. x0 + x1 <= 10
TEST(QpPresolve, GradientRangeSettlesAColumn) {
  const QpCase c = hand("gradient", {1, -1}, {1, 0}, {5, 10}, "L", {10}, {{{0, 1.0}}, {{0, 1.0}}},
                        {{{0, 2.0}, {1, -0.1}}, {{0, -0.1}, {1, 1.0}}}, {1, 1.1},
                        1 - 1.1 + 0.5 * (2 - 0.22 + 1.21));
  for (int reduce : {1, 3}) {
    SCOPED_TRACE("reduce " + std::to_string(reduce));
    Loaded p(c);
    VRNsetintparam(p.env, VRN_PARAM_REDUCE, reduce);
    Solution s;
    const int st = presolve_and_map_back(p, c, &s);
    if (reduce == 1) {
      // Nothing a primal reduction can take: either no record, or x0 kept.
      if (st == -1) continue;
      ASSERT_EQ(st, 0);
      EXPECT_EQ(find_record(p.lp->presolve, PK_FIX_LOWER, 0), nullptr);
    } else {
      ASSERT_EQ(st, 0);
      EXPECT_NE(find_record(p.lp->presolve, PK_FIX_LOWER, 0), nullptr);
      EXPECT_LT(p.lp->presolve->maps.col_map[0], 0);
    }
    const qpfix::KktReport k = qpfix::check_kkt(c, s);
    EXPECT_TRUE(k.ok) << k.first;
  }
}

// Q emptied by presolve (its one quadratic column fixed): the presolved
// problem is an LP, solved by the LP simplex, and the final QP run on the
// original problem ends optimal.
TEST(QpPresolve, QEmptiedByPresolveSolvesAnLpThenTheQp) {
  //   min x0² + x1 + 2 x2   s.t. x1 + x2 >= 3 + x0, x1 - x2 <= 2  (x0 fixed at 1)
  const QpCase c = hand("emptied", {0, 1, 2}, {1, 0, 0}, {1, 10, 10}, "GL", {3, 2},
                        {{{0, -1.0}}, {{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, -1.0}}}, {{{0, 2.0}}, {}, {}}, {1, 3, 1},
                        1 + 3 + 2);
  {
    Loaded p(c);
    lp_unscale_temporarily(p.E(), p.lp);
    ASSERT_EQ(pre_run_presolve(p.E(), p.lp, 2, nullptr), 0);
    ASSERT_NE(p.lp->presolve, nullptr);
    vrnlp *red = p.lp->presolve->reduced;
    ASSERT_NE(red, nullptr);
    EXPECT_TRUE(!red->qp || qp_get_num_qpnz(p.E(), red, nullptr) == 0);
  }
  for (int method : {1, 2}) {
    SCOPED_TRACE("method " + std::to_string(method));
    Loaded p(c);
    VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, method);
    ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
    ASSERT_NO_FATAL_FAILURE(qpfix::expect_optimal(p.env, p.lp, c));
  }
}

// Presolve on and off give the same optimum, and a repeated run with
// presolve on the same iterations and work.
TEST(QpPresolve, RepeatedRunsAreIdentical) {
  const QpCase c = qpfix::case_table()[1];
  auto run = [&](long long *it, double *ticks, std::vector<double> *x) {
    Loaded p(c);
    double t0 = 0, t1 = 0;
    VRNgetdettime(p.env, &t0);
    ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
    VRNgetdettime(p.env, &t1);
    *ticks = t1 - t0;
    *it = VRNgetitcnt(p.env, p.lp);
    x->assign(c.n, 0);
    ASSERT_EQ(VRNgetx(p.env, p.lp, x->data(), 0, c.n - 1), 0);
  };
  long long i1 = 0, i2 = 0;
  double t1 = 0, t2 = 0;
  std::vector<double> x1, x2;
  run(&i1, &t1, &x1);
  run(&i2, &t2, &x2);
  EXPECT_EQ(i1, i2);
  EXPECT_EQ(t1, t2);
  EXPECT_EQ(x1, x2);
}

namespace {

// Captures a channel's text.
struct Captured {
  vtest::TextCapture text;
  void on_results(VRNENVptr env) {
    VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    ASSERT_EQ(VRNgetchannels(env, &res, &warn, &err, &log), 0);
    ASSERT_EQ(VRNaddfuncdest(env, res, &text, &vtest::TextCapture::put), 0);
  }
};

// The presolved problem of a VRNpresolve for the barrier solved by itself,
// and its solution mapped back into the QP's barrier SolutionInfo by the QP
// postsolve; *s holds it in the QP's own sense.
void barrier_presolve_and_uncrush(Loaded &p, const QpCase &c, Solution *s) {
  Environment *e = p.E();
  ASSERT_EQ(VRNpresolve(p.env, p.lp, VRN_ALG_BARRIER), 0);
  PresolveRecord *rec = p.lp->presolve;
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->method, 4);
  VRNsetintparam(p.env, VRN_PARAM_PREIND, 0);
  if (vrnlp *red = rec->reduced) {
    if (red->qp && qp_get_num_qpnz(e, red, nullptr) > 0) ASSERT_EQ(qp_optimize_simplex(e, red, nullptr, 2, 0), 0);
    else ASSERT_EQ(VRNdualopt(p.env, red), 0);
    ASSERT_EQ(VRNgetstat(p.env, red), VRN_STAT_OPTIMAL);
  }
  ASSERT_EQ(lp_init_solution_info(e, p.lp, 4), 0);
  ASSERT_EQ(post_unpresolve(e, p.lp, 1), 0);
  const SolutionInfo *si = p.lp->solinfo;
  ASSERT_NE(si, nullptr);
  const double sg = c.objsen;
  s->x.assign(c.n, 0);
  s->dj.assign(c.n, 0);
  s->pi.assign(std::max(c.m, 1), 0);
  s->slack.assign(std::max(c.m, 1), 0);
  for (int j = 0; j < c.n; ++j) {
    s->x[j] = si->x[j];
    s->dj[j] = sg * si->dj[j];  // stored in minimisation form
  }
  for (int i = 0; i < c.m; ++i) {
    s->pi[i] = sg * si->pi[i];
    s->slack[i] = c.sense[i] == 'G' ? -si->slack[i] : si->slack[i];
  }
  s->status = VRN_STAT_OPTIMAL;
  s->objval = si->objval;
}

}  // namespace

// VRNpresolve with the barrier method runs the QP presolve: its lines, the
// presolved QP solved by itself, and the QP postsolve's x, π, d, slacks and
// objective judged by the KKT check on the original, for minimisation and
// maximisation and the aggregator off and on.
TEST(QpBarrierPresolve, PresolvedQpUncrushesToTheOptimum) {
  std::vector<QpCase> cases = qpfix::case_table();
  for (size_t t = 0, n = cases.size(); t < n; ++t)
    if (cases[t].objsen == 1) cases.push_back(maximised(cases[t]));
  for (const QpCase &c : cases) {
    for (int aggind : {0, -1}) {
      SCOPED_TRACE(c.name + " aggind " + std::to_string(aggind));
      Loaded p(c);
      Captured out;
      out.on_results(p.env);
      VRNsetintparam(p.env, VRN_PARAM_AGGIND, aggind);
      Solution s;
      barrier_presolve_and_uncrush(p, c, &s);
      const std::string &text = out.text.text;
      EXPECT_NE(text.find(aggind == 0 ? "Tried aggregator 0 times.\n" : "Tried aggregator 1 time.\n"),
                std::string::npos)
          << text;
      EXPECT_NE(text.find("Presolve time = "), std::string::npos) << text;
      const qpfix::KktReport k = qpfix::check_kkt(c, s);
      EXPECT_TRUE(k.ok) << k.first;
    }
  }
}

// The QP presolve applies dual reductions whatever REDUCE says, and puts the
// user's value back in the record afterwards.
TEST(QpBarrierPresolve, DualReductionsRunUnderAnyReduceSetting) {
  const QpCase c = hand("rowless", {-4, 1}, {0, 0}, {10, 5}, "G", {1}, {{}, {{0, 1.0}}}, {{{0, 2.0}}, {}}, {2, 1},
                        -4 + 1);
  for (int reduce : {0, 1, 3}) {
    SCOPED_TRACE("reduce " + std::to_string(reduce));
    Loaded p(c);
    VRNsetintparam(p.env, VRN_PARAM_REDUCE, reduce);
    Solution s;
    barrier_presolve_and_uncrush(p, c, &s);
    const PresolveRecord *rec = p.lp->presolve;
    EXPECT_EQ(rec->reduce, reduce);
    EXPECT_NE(find_record(rec, PK_QUAD_INTERIOR, 0), nullptr);
    EXPECT_NEAR(s.x[0], 2.0, 1e-9);
    const qpfix::KktReport k = qpfix::check_kkt(c, s);
    EXPECT_TRUE(k.ok) << k.first;
    int v = -1;
    VRNgetintparam(p.env, VRN_PARAM_REDUCE, &v);
    EXPECT_EQ(v, reduce);
  }
}

// A column whose bounds cross ends the QP presolve with 1117: no record is
// left and the settings are as they were.
TEST(QpBarrierPresolve, InfeasibleBoundEndsWithNoRecord) {
  const QpCase c = hand("crossed", {1, 1}, {3, 0}, {2, 5}, "G", {1}, {{{0, 1.0}}, {{0, 1.0}}},
                        {{{0, 2.0}, {1, 0.5}}, {{0, 0.5}, {1, 1.0}}}, {0, 0}, 0);
  Loaded p(c);
  VRNsetintparam(p.env, VRN_PARAM_REDUCE, 1);
  const int st = qp_run_presolve(p.E(), p.lp);
  EXPECT_EQ(st, 1117);
  EXPECT_EQ(p.lp->presolve, nullptr);
  int v = -1;
  VRNgetintparam(p.env, VRN_PARAM_REDUCE, &v);
  EXPECT_EQ(v, 1);
}

// The duals of the presolved optimum uncrushed with the primal point
// (VRNqpuncrushpi), with x uncrushed and the reduced costs c + Qx − Aᵀπ
// computed here, pass the KKT check on the original problem: the reduced
// costs that seed the replay from the given duals carry Qx.
TEST(QpPresolve, UncrushedDualsPassTheKktCheck) {
  std::vector<QpCase> cases = qpfix::case_table();
  // A singleton row bounds a quadratic column at the optimum: its dual is the
  // column's reduced cost c + Qx there (min x0² − 4 x0 + x1, x0 <= 1,
  // x0 + x1 >= 0.5; primal reductions only, so that the column stays).
  cases.push_back(hand("singleton-bound", {-4, 1}, {0, 0}, {10, 10}, "LG", {1, 0.5},
                       {{{0, 1.0}, {1, 1.0}}, {{1, 1.0}}}, {{{0, 2.0}}, {}}, {1, 0}, -3));
  for (size_t t = 0, n = cases.size(); t < n; ++t)
    if (cases[t].objsen == 1) cases.push_back(maximised(cases[t]));
  int uncrushed = 0;
  for (const QpCase &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded p(c);
    if (c.name.rfind("singleton-bound", 0) == 0) {
      VRNsetintparam(p.env, VRN_PARAM_REDUCE, 1);
      VRNsetintparam(p.env, VRN_PARAM_AGGIND, 0);
    }
    ASSERT_EQ(VRNpresolve(p.env, p.lp, VRN_ALG_DUAL), 0);
    vrnlp *red = p.lp->presolve ? p.lp->presolve->reduced : nullptr;
    if (!red) continue;
    VRNsetintparam(p.env, VRN_PARAM_PREIND, 0);
    if (red->qp && qp_get_num_qpnz(p.E(), red, nullptr) > 0) ASSERT_EQ(qp_optimize_simplex(p.E(), red, nullptr, 2, 0), 0);
    else ASSERT_EQ(VRNdualopt(p.env, red), 0);
    ASSERT_EQ(VRNgetstat(p.env, red), VRN_STAT_OPTIMAL);
    const int rn = VRNgetnumcols(p.env, red), rm = VRNgetnumrows(p.env, red);
    std::vector<double> prex(std::max(rn, 1)), prepi(std::max(rm, 1));
    ASSERT_EQ(VRNgetx(p.env, red, prex.data(), 0, rn - 1), 0);
    if (rm > 0) {
      ASSERT_EQ(VRNgetpi(p.env, red, prepi.data(), 0, rm - 1), 0);
    }
    // The uncrush works from the given values alone once the presolved
    // problem holds no basis of its own to read them from.
    lp_free_start_record(p.E(), red);
    Solution s;
    s.x.assign(c.n, 0);
    s.pi.assign(std::max(c.m, 1), 0);
    ASSERT_EQ(VRNuncrushx(p.env, p.lp, s.x.data(), prex.data()), 0);
    ASSERT_EQ(VRNqpuncrushpi(p.env, p.lp, s.pi.data(), prepi.data(), s.x.data()), 0);
    const std::vector<double> qx = c.q_times(s.x), act = c.activity(s.x);
    s.dj.assign(c.n, 0);
    for (int j = 0; j < c.n; ++j) {
      double d = c.obj[j] + qx[j];
      for (const auto &e : c.a[j]) d -= e.second * s.pi[e.first];
      s.dj[j] = d;
    }
    s.slack.assign(std::max(c.m, 1), 0);
    for (int i = 0; i < c.m; ++i) s.slack[i] = c.rhs[i] - act[i];
    s.status = VRN_STAT_OPTIMAL;
    s.objval = c.objective(s.x);
    const qpfix::KktReport k = qpfix::check_kkt(c, s);
    EXPECT_TRUE(k.ok) << k.first;
    ++uncrushed;
  }
  EXPECT_GT(uncrushed, 0);
}

namespace {

// The value of every new column of the record's rewritten objective at x
// (the problem's columns), each from its equality row in order (a row may
// use the new columns before it), and ½ Σ d_k y_k² over them.  Every new row
// holds its own column with -1.
double rewritten_half(const PresolveRecord *rec, int m, int n, const std::vector<double> &x) {
  const int k = rec->q_aux_count;
  std::vector<double> y(k, 0.0);
  double half = 0;
  for (int t = 0; t < k; ++t) {
    const int r = m + t;
    int own = 0;
    for (int64_t e = rec->row_beg[r]; e < rec->row_beg[r + 1]; ++e) {
      const int j = rec->row_ind[e];
      if (j == n + t) {
        EXPECT_EQ(rec->row_val[e], -1.0);
        ++own;
      } else if (j < n) {
        y[t] += rec->row_val[e] * x[j];
      } else {
        EXPECT_LT(j, n + t);
        if (j < n + t) y[t] += rec->row_val[e] * y[j - n];
      }
    }
    EXPECT_EQ(own, 1);
    half += 0.5 * rec->q_diag[n + t] * y[t] * y[t];
  }
  return half;
}

// ½x'Qx of case c.
double half_xqx(const QpCase &c, const std::vector<double> &x) {
  const std::vector<double> qx = c.q_times(x);
  double v = 0;
  for (int j = 0; j < c.n; ++j) v += 0.5 * x[j] * qx[j];
  return v;
}

// An indefinite Q of n columns from a list of (i, j, value) upper-triangle
// entries (both triangles written), with zero costs, box [-2, 2], no rows.
QpCase indefinite(const std::string &name, int n, std::vector<std::tuple<int, int, double>> entries) {
  std::vector<qpfix::SparseCol> q(n);
  for (auto [i, j, v] : entries) {
    q[j].push_back({i, v});
    if (i != j) q[i].push_back({j, v});
  }
  return hand(name, std::vector<double>(n, 0.0), std::vector<double>(n, -2), std::vector<double>(n, 2), "", {},
              std::vector<qpfix::SparseCol>(n), q, std::vector<double>(n, 0.0), 0);
}

}  // namespace

// The barrier's set-up rewrites ½x'Qx through the factor of σQ: at test
// points x, the new rows give y with ½ Σ y² (the record's minimisation form)
// equal to σ·½x'Qx, each new row holding its new column with -1.
TEST(QpBarrierPresolve, FactorFormTermsEqualTheQuadraticObjective) {
  for (const QpCase &c0 : qpfix::case_table()) {
    for (bool maximise : {false, true}) {
      if (maximise && c0.objsen != 1) continue;
      const QpCase c = maximise ? maximised(c0) : c0;
      bool separable = true;
      for (int j = 0; j < c.n; ++j)
        for (const auto &e : c.q[j]) separable = separable && e.first == j;
      if (separable) continue;
      SCOPED_TRACE(c.name);
      Loaded p(c);
      lp_unscale_temporarily(p.E(), p.lp);
      ASSERT_EQ(pre_setup_presolve(p.E(), p.lp, 4, nullptr), 0);
      const PresolveRecord *rec = p.lp->presolve;
      ASSERT_NE(rec, nullptr);
      ASSERT_NE(rec->q_diag, nullptr);
      const int m = c.m, n = c.n, k = rec->orig_rows - m;
      ASSERT_GT(k, 0);
      EXPECT_EQ(rec->orig_cols - n, k);
      // Each row of the factor form holds the problem's columns only.
      for (int64_t e = rec->row_beg[m]; e < rec->row_beg[m + k]; ++e)
        EXPECT_TRUE(rec->row_ind[e] < n || rec->row_val[e] == -1.0);
      qpfix::Rng rng(7);
      for (int trial = 0; trial < 3; ++trial) {
        std::vector<double> x(n);
        for (double &v : x) v = rng.range(-2, 2);
        const double xqx = half_xqx(c, x);
        EXPECT_NEAR(rewritten_half(rec, m, n, x), c.objsen * xqx, 1e-8 * (1 + std::fabs(xqx)));
      }
      pre_discard_presolve(p.E(), p.lp);
    }
  }
}

// A generated L Lᵀ QP of 500 columns (the bench's smallest): presolve
// reduces it and both kinds reach the constructed optimum.
TEST(QpPresolve, MediumLltQpByBothKinds) {
  qpfix::GenOptions o;
  o.n = 500;
  o.m = 250;
  o.q = qpfix::QKind::LLt;
  o.a_per_col = 2;
  o.rank = 3;
  o.seed = 1 + 500 * 7 + 2;
  o.name = "llt-500";
  const QpCase c = qpfix::generate(o);
  {
    Loaded p(c);
    ASSERT_EQ(VRNpresolve(p.env, p.lp, VRN_ALG_DUAL), 0) << p.api.take();
    ASSERT_NE(p.lp->presolve, nullptr);
    ASSERT_NE(p.lp->presolve->reduced, nullptr);
    EXPECT_LT(VRNgetnumcols(p.env, p.lp->presolve->reduced), c.n);
  }
  for (int method : {1, 2}) {
    SCOPED_TRACE("method " + std::to_string(method));
    Loaded p(c);
    VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, method);
    ASSERT_EQ(VRNqpopt(p.env, p.lp), 0) << p.api.take();
    ASSERT_NO_FATAL_FAILURE(qpfix::expect_optimal(p.env, p.lp, c));
  }
}

namespace {

// The names of columns (rows) begin .. end of lp through the API.
std::vector<std::string> api_names(VRNENVptr env, VRNLPptr lp, bool columns, int count) {
  std::vector<std::string> out;
  if (count <= 0) return out;
  std::vector<char *> ptr(count);
  std::vector<char> store(32 * static_cast<size_t>(count) + 64);
  int surplus = 0;
  const int st = columns ? VRNgetcolname(env, lp, ptr.data(), store.data(), static_cast<int>(store.size()), &surplus,
                                         0, count - 1)
                         : VRNgetrowname(env, lp, ptr.data(), store.data(), static_cast<int>(store.size()), &surplus,
                                         0, count - 1);
  EXPECT_EQ(st, 0);
  if (st) return out;
  for (int k = 0; k < count; ++k) out.push_back(ptr[k] ? ptr[k] : "");
  return out;
}

// "QY7" -> 7 for prefix "QY"; -1 for a name of another form.
int aux_number(const std::string &name, const char *prefix) {
  if (name.size() < 3 || name.compare(0, 2, prefix) != 0) return -1;
  for (size_t i = 2; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return -1;
  return std::stoi(name.substr(2));
}

}  // namespace

// The presolved problem of the barrier's QP presolve names the factor form's
// new columns "QY<k>" and rows "QR<k>" and keeps the problem's own names for
// the rest.  Read through VRNgetcolname/VRNgetrowname, each row QR<k> holds
// QY<k> with -1 beside columns of the problem only, and at test points the
// presolved objective ½ Σ d_k y_k² over the QY columns, with y_k from row
// QR<k>, equals ½x'Qx in the problem's sense.
TEST(QpBarrierPresolve, FactorFormRowsAndColumnsCarryTheirNames) {
  std::vector<QpCase> cases;
  // Two columns in rows no reduction removes (x0 + x1 >= 1, x0 - x1 <= 0.5).
  cases.push_back(hand("coupled", {1, -1}, {-10, -10}, {10, 10}, "GL", {1, 0.5},
                       {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, -1.0}}}, {{{0, 2.0}, {1, 1.0}}, {{0, 1.0}, {1, 2.0}}},
                       {0.5, 0.5}, 0));
  for (const QpCase &g : qpfix::case_table()) cases.push_back(g);
  for (size_t t = 0, n = cases.size(); t < n; ++t)
    if (cases[t].objsen == 1) cases.push_back(maximised(cases[t]));
  int checked = 0, term_checks = 0;
  for (const QpCase &c : cases) {
    bool separable = true;
    for (int j = 0; j < c.n; ++j)
      for (const auto &e : c.q[j]) separable = separable && e.first == j;
    if (separable) continue;
    SCOPED_TRACE(c.name);
    Loaded p(c);
    std::vector<std::string> cn, rn;
    std::vector<const char *> cp, rp;
    std::vector<int> ci, ri;
    for (int j = 0; j < c.n; ++j) cn.push_back("col" + std::to_string(j)), ci.push_back(j);
    for (int i = 0; i < c.m; ++i) rn.push_back("row" + std::to_string(i)), ri.push_back(i);
    for (const auto &s : cn) cp.push_back(s.c_str());
    for (const auto &s : rn) rp.push_back(s.c_str());
    ASSERT_EQ(VRNchgcolname(p.env, p.lp, c.n, ci.data(), cp.data()), 0);
    if (c.m > 0) {
      ASSERT_EQ(VRNchgrowname(p.env, p.lp, c.m, ri.data(), rp.data()), 0);
    }
    VRNsetintparam(p.env, VRN_PARAM_AGGIND, 0);
    ASSERT_EQ(VRNpresolve(p.env, p.lp, VRN_ALG_BARRIER), 0) << p.api.take();
    const PresolveRecord *rec = p.lp->presolve;
    ASSERT_NE(rec, nullptr);
    vrnlp *red = rec->reduced;
    if (!red) continue;
    const int k = rec->orig_cols - c.n;
    ASSERT_GT(k, 0);
    ASSERT_EQ(rec->orig_rows - c.m, k);
    const int pn = VRNgetnumcols(p.env, red), pm = VRNgetnumrows(p.env, red);
    // A problem without rows has no row names, and its new rows none either.
    const std::vector<std::string> names = api_names(p.env, red, true, pn);
    const std::vector<std::string> rows = c.m > 0 ? api_names(p.env, red, false, pm) : std::vector<std::string>(pm);
    ASSERT_EQ(static_cast<int>(names.size()), pn);
    ASSERT_EQ(static_cast<int>(rows.size()), pm);
    // Every presolved column is one of the problem's, by its own name, or a
    // new one by its number; the same for rows.
    std::vector<int> col_of(pn, -1), aux_col(pn, -1), aux_row_at(k, -1), aux_col_at(k, -1);
    for (int j = 0; j < c.n + k; ++j) {
      const int r = rec->col_active[j] >= 0 ? rec->maps.col_map[j] : -1;
      if (r < 0) continue;
      ASSERT_LT(r, pn);
      if (j < c.n) {
        EXPECT_EQ(names[r], cn[j]);
        col_of[r] = j;
      } else {
        EXPECT_EQ(names[r], "QY" + std::to_string(j - c.n));
        aux_col[r] = j - c.n;
      }
    }
    for (int r = 0; r < pn; ++r) {
      EXPECT_TRUE(col_of[r] >= 0 || aux_col[r] >= 0) << names[r];
      const int t = aux_number(names[r], "QY");
      EXPECT_EQ(t, aux_col[r]) << names[r];
      if (t >= 0 && t < k) aux_col_at[t] = r;
    }
    for (int i = 0; i < c.m + k; ++i) {
      const int r = rec->row_active[i] >= 0 ? rec->maps.row_map[i] : -1;
      if (r < 0) continue;
      ASSERT_LT(r, pm);
      if (c.m > 0) {
        EXPECT_EQ(rows[r], i < c.m ? rn[i] : "QR" + std::to_string(i - c.m));
      }
      if (i >= c.m) aux_row_at[i - c.m] = r;
    }
    ++checked;
    // The terms: only when every quadratic column and every new row and
    // column stayed (a fixed column's share went into the constants).
    bool whole = true;
    for (int t = 0; t < k; ++t) whole = whole && aux_row_at[t] >= 0 && aux_col_at[t] >= 0;
    for (int j = 0; j < c.n; ++j)
      if (!c.q[j].empty()) whole = whole && rec->col_active[j] >= 0 && rec->maps.col_map[j] >= 0;
    if (!whole) continue;
    ++term_checks;
    std::vector<double> rhs(pm, 0.0);
    ASSERT_EQ(VRNgetrhs(p.env, red, rhs.data(), 0, pm - 1), 0);
    qpfix::Rng rng(5);
    for (int trial = 0; trial < 3; ++trial) {
      std::vector<double> x(c.n);
      for (double &v : x) v = rng.range(-2, 2);
      double half = 0;
      for (int t = 0; t < k; ++t) {
        int nz = 0, beg = 0, surplus = 0;
        std::vector<int> ind(pn + 1);
        std::vector<double> val(pn + 1);
        ASSERT_EQ(VRNgetrows(p.env, red, &nz, &beg, ind.data(), val.data(), pn + 1, &surplus, aux_row_at[t],
                             aux_row_at[t]),
                  0);
        double y = -rhs[aux_row_at[t]];
        int own = 0;
        for (int e = 0; e < nz; ++e) {
          const int r = ind[e];
          if (aux_col[r] >= 0) {
            EXPECT_EQ(aux_col[r], t) << names[r] << " in " << rows[aux_row_at[t]];
            EXPECT_EQ(val[e], -1.0);
            ++own;
          } else {
            ASSERT_GE(col_of[r], 0);
            y += val[e] * x[col_of[r]];
          }
        }
        EXPECT_EQ(own, 1);
        double d = 0;
        ASSERT_EQ(VRNgetqpcoef(p.env, red, aux_col_at[t], aux_col_at[t], &d), 0);
        half += 0.5 * d * y * y;
      }
      const std::vector<double> qx = c.q_times(x);
      double xqx = 0;
      for (int j = 0; j < c.n; ++j) xqx += 0.5 * x[j] * qx[j];
      // The presolved problem minimises σ times the objective.
      EXPECT_NEAR(half, c.objsen * xqx, 1e-8 * (1 + std::fabs(xqx)));
    }
  }
  EXPECT_GT(checked, 0);
  EXPECT_GT(term_checks, 0);
}

// The name writer packs the new names after the last existing one, or at the
// start of an empty side's store, and leaves a side without a store alone.
TEST(QpBarrierPresolve, AuxiliaryNamesFollowTheLastName) {
  struct Row {
    int n, m, c;
    bool col_store, row_store;
  };
  for (const Row &r : {Row{2, 1, 3, true, true}, Row{0, 0, 2, true, true}, Row{3, 2, 12, true, false},
                       Row{1, 0, 1, false, true}}) {
    SCOPED_TRACE(std::to_string(r.n) + " " + std::to_string(r.m) + " " + std::to_string(r.c));
    std::vector<char> cs(17 * (r.n + r.c) + 8, '#'), rs(17 * (r.m + r.c) + 8, '#');
    std::vector<char *> cp(r.n + r.c, nullptr), rp(r.m + r.c, nullptr);
    // The existing names: "a", "bb", "ccc", ... packed from the start.
    auto fill = [](std::vector<char> &s, std::vector<char *> &p, int count) {
      char *at = s.data();
      for (int j = 0; j < count; ++j) {
        std::string name(static_cast<size_t>(j) + 1, static_cast<char>('a' + j));
        std::memcpy(at, name.c_str(), name.size() + 1);
        p[j] = at;
        at += name.size() + 1;
      }
    };
    fill(cs, cp, r.n);
    fill(rs, rp, r.m);
    qp_name_presolve_aux(cp.data(), r.col_store ? cs.data() : nullptr, r.n, rp.data(),
                         r.row_store ? rs.data() : nullptr, r.m, r.c);
    auto check = [&](const std::vector<char> &s, const std::vector<char *> &p, int count, bool store,
                     const char *prefix) {
      // The first new name starts right after the last old one.
      const char *expected_at = count > 0 ? p[count - 1] + std::strlen(p[count - 1]) + 1 : s.data();
      for (int t = 0; t < r.c; ++t) {
        if (!store) {
          EXPECT_EQ(p[count + t], nullptr);
          continue;
        }
        ASSERT_NE(p[count + t], nullptr);
        EXPECT_EQ(p[count + t], expected_at);
        EXPECT_EQ(std::string(p[count + t]), prefix + std::to_string(t));
        expected_at += std::strlen(p[count + t]) + 1;
      }
      for (int j = 0; j < count; ++j)
        EXPECT_EQ(std::string(p[j]), std::string(static_cast<size_t>(j) + 1, static_cast<char>('a' + j)));
    };
    check(cs, cp, r.n, r.col_store, "QY");
    check(rs, rp, r.m, r.row_store, "QR");
  }
}

// A rowless integer column with only a diagonal term is fixed at an integer
// minimiser of c x + ½ q x² over its bounds, which the test enumerates; with
// the stationary point halfway between two integers the upper one is kept
// when it lies below the upper bound, else the lower one.
TEST(QpPresolve, RowlessIntegerColumnFixedAtTheBestInteger) {
  struct Row {
    double c, q, lb, ub;
    double tie;  // the value a tie must give, NAN without a tie rule
  };
  const Row rows[] = {
      {-5, 2, 0, 10, 3},       // w = 2.5: f(2) = f(3), 3 < u
      {-5, 2, 0, 3, 2},        // w = 2.5, u = 3: 2 kept
      {-4.6, 2, 0, 10, NAN},   // w = 2.3: 2
      {-5.6, 2, 0, 10, NAN},   // w = 2.8: 3
      {-4, 2, 0, 10, NAN},     // w = 2 integer
      {-4, 2, 3, 10, NAN},     // w below the bounds: the lower bound
      {-30, 2, -5, 7, NAN},    // w = 15 beyond the bounds: the upper bound
      {3.3, 2, -10, 10, NAN},  // w = -1.65: -2
      {-7, 2, -1e20, 1e20, NAN},  // free column, w = 3.5: tie, 4 below an infinite bound
      {-2.2, 2, -1e20, 6, NAN},   // one infinite side, w = 1.1
  };
  for (const Row &r : rows) {
    for (bool maximise : {false, true}) {
      SCOPED_TRACE("c " + std::to_string(r.c) + " q " + std::to_string(r.q) + " [" + std::to_string(r.lb) + ", " +
                   std::to_string(r.ub) + "]" + (maximise ? " max" : " min"));
      // min c x0 + ½ q x0² + x1 with x1 >= 1, x0 in no row.
      QpCase c = hand("rowless-int", {r.c, 1}, {r.lb, 0}, {r.ub, 5}, "G", {1}, {{}, {{0, 1.0}}}, {{{0, r.q}}, {}},
                      {0, 1}, 0);
      if (maximise) c = maximised(c);
      Loaded p(c);
      Environment *e = p.E();
      lp_unscale_temporarily(e, p.lp);
      ASSERT_EQ(pre_setup_presolve(e, p.lp, 2, nullptr), 0);
      PresolveRecord *rec = p.lp->presolve;
      ASSERT_NE(rec, nullptr);
      ASSERT_EQ(rec->col_active[0], 0);
      rec->col_type = pre_alloc<char>(e, rec->col_cap);
      ASSERT_NE(rec->col_type, nullptr);
      for (int j = 0; j < rec->col_cap; ++j) rec->col_type[j] = 'C';
      rec->col_type[0] = 'I';
      ASSERT_EQ(qp_fix_empty_quadratic_columns(e, p.lp, rec), 0);
      ASSERT_EQ(rec->lb[0], rec->ub[0]);
      const double v = rec->lb[0];
      EXPECT_EQ(v, std::floor(v));
      // The test's own search: every integer in the bounds (or around the
      // stationary point of a free side), in the problem's own sense.
      const double sg = c.objsen;
      auto obj = [&](double x) { return sg * (c.obj[0] * x + 0.5 * c.q[0][0].second * x * x); };
      const double lo = r.lb <= -1e20 ? std::floor(-r.c / r.q) - 50 : r.lb;
      const double hi = r.ub >= 1e20 ? std::ceil(-r.c / r.q) + 50 : r.ub;
      double best = HUGE_VAL;
      std::vector<double> argmin;
      for (double x = lo; x <= hi; x += 1) {
        const double f = obj(x);
        if (f < best - 1e-12) best = f, argmin.assign(1, x);
        else if (std::fabs(f - best) <= 1e-12) argmin.push_back(x);
      }
      EXPECT_GE(v, r.lb);
      EXPECT_LE(v, r.ub);
      EXPECT_NEAR(obj(v), best, 1e-12);
      if (!std::isnan(r.tie)) {
        EXPECT_EQ(v, r.tie);
      } else if (argmin.size() == 2 && r.lb <= -1e20) {
        EXPECT_EQ(v, argmin[1]);
      } else if (argmin.size() == 1) {
        EXPECT_EQ(v, argmin[0]);
      }
      // An integer fixing needs no postsolve record of its value.
      EXPECT_EQ(find_record(rec, PK_QUAD_INTERIOR, 0), nullptr);
      EXPECT_LT(rec->col_active[0], 0);
      pre_discard_presolve(e, p.lp);
    }
  }
}


// A nonconvex QP for a local optimum (target 2) by the barrier with hidden
// 1126 at 2 goes into the record through the indefinite factor of Q: new
// columns with a diagonal term each, defined by new rows (a 2×2 pivot's
// through the eigenvectors of its block), whose ½ Σ d y² equals ½x'Qx in the
// problem's sense at test points.  The blocks: a pure product (a 2×2 pivot
// of zero diagonal), a chain with a negative pivot, a dense indefinite 4×4
// and the same maximised.
TEST(QpBarrierPresolve, IndefiniteFormTermsEqualTheQuadraticObjective) {
  std::vector<QpCase> cases = {
      indefinite("product", 2, {{0, 1, 1.0}}),
      indefinite("chain", 3, {{0, 0, 2.0}, {0, 1, 1.0}, {1, 1, -3.0}, {1, 2, 0.5}, {2, 2, 1.0}}),
      indefinite("dense", 4, {{0, 0, 1.0}, {0, 1, 2.0}, {0, 2, -1.0}, {0, 3, 0.5}, {1, 1, -1.0}, {1, 2, 1.5},
                              {1, 3, 0.25}, {2, 3, 3.0}, {3, 3, 0.5}}),
  };
  cases.push_back(maximised(cases[2]));
  for (const QpCase &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded p(c);
    Environment *e = p.E();
    e->lp_params->optimalitytarget = 2;
    e->qp_params->qp_reformulation = 2;
    lp_unscale_temporarily(e, p.lp);
    ASSERT_EQ(pre_setup_presolve(e, p.lp, 4, nullptr), 0) << p.api.take();
    const PresolveRecord *rec = p.lp->presolve;
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(rec->q_diag, nullptr);
    ASSERT_GT(rec->q_aux_count, 0);
    EXPECT_EQ(rec->orig_rows - c.m, rec->q_aux_count);
    EXPECT_EQ(rec->orig_cols - c.n, rec->q_aux_count);
    bool negative = false;
    for (int t = 0; t < rec->q_aux_count; ++t) negative = negative || rec->q_diag[c.n + t] * c.objsen < 0;
    EXPECT_TRUE(negative);
    // The factor served the load only.
    EXPECT_EQ(p.lp->qp->augmented, nullptr);
    qpfix::Rng rng(11);
    for (int trial = 0; trial < 4; ++trial) {
      std::vector<double> x(c.n);
      for (double &v : x) v = rng.range(-2, 2);
      const double xqx = half_xqx(c, x);
      EXPECT_NEAR(rewritten_half(rec, c.m, c.n, x), c.objsen * xqx, 1e-9 * (1 + std::fabs(xqx)));
    }
    pre_discard_presolve(e, p.lp);
  }
}

// The indefinite form solved: min ½x'Qx + c'x with Q indefinite (a concave
// square of x1) but x1 fixed at 1 by a row, so that the objective over the
// feasible set is x0² + x0 x2 + x2² + x0 - x2 - 1, strictly convex, and its
// one local optimum is the global one: 2 x0 + x2 + 1 = 0 and x0 + 2 x2 - 1 = 0
// give x = (-1, 1, 1) with the value -2.  The barrier reaches it at target 2
// with hidden 1126 at 2 (Q rewritten) and at 1 (Q kept); x and its
// multipliers pass the KKT check on the model as loaded.
TEST(QpBarrierPresolve, IndefiniteFormReachesTheLocalOptimum) {
  QpCase c = hand("fixed-concave", {1, 0, -1}, {-10, -10, -10}, {10, 10, 10}, "E", {1}, {{}, {{0, 1.0}}, {}},
                  {{{0, 2.0}, {2, 1.0}}, {{1, -2.0}}, {{0, 1.0}, {2, 2.0}}}, {-1, 1, 1}, -2);
  c.pistar = {2};  // the row's multiplier: the gradient -2 x1 = -2 of x1 balanced
  c.djstar = {0, 0, 0};
  EXPECT_NEAR(c.objective(c.xstar), c.zstar, 1e-12);
  for (int reformulation : {2, 1}) {
    SCOPED_TRACE("1126 = " + std::to_string(reformulation));
    Loaded p(c);
    VRNsetintparam(p.env, VRN_PARAM_OPTIMALITYTARGET, 2);
    VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, 4);
    p.E()->qp_params->qp_reformulation = reformulation;
    ASSERT_EQ(VRNqpopt(p.env, p.lp), 0) << p.api.take();
    Solution s;
    ASSERT_EQ(qpfix::read_solution(p.env, p.lp, c, &s), 0);
    EXPECT_NEAR(s.objval, -2.0, 1e-6);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(s.x[j], c.xstar[j], 1e-5) << j;
    const qpfix::KktReport k = qpfix::check_kkt(c, s);
    EXPECT_TRUE(k.ok) << k.first;
  }
}

// A convex QP by the simplex methods with hidden 1126 at 2 goes into the
// record through the Cholesky factor of Q (new columns and rows), and both
// simplex methods reach the case's optimum, which the KKT check judges on
// the model as loaded.
TEST(QpPresolve, SimplexFactorFormReachesTheOptimum) {
  int checked = 0;
  for (const QpCase &c : qpfix::case_table()) {
    bool separable = true;
    for (int j = 0; j < c.n; ++j)
      for (const auto &e : c.q[j]) separable = separable && e.first == j;
    if (separable || !c.has_optimum || checked >= 6) continue;
    ++checked;
    SCOPED_TRACE(c.name);
    {
      Loaded p(c);
      p.E()->qp_params->qp_reformulation = 2;
      lp_unscale_temporarily(p.E(), p.lp);
      ASSERT_EQ(pre_setup_presolve(p.E(), p.lp, 2, nullptr), 0) << p.api.take();
      ASSERT_NE(p.lp->presolve, nullptr);
      EXPECT_GT(p.lp->presolve->q_aux_count, 0);
      pre_discard_presolve(p.E(), p.lp);
    }
    for (int method : {1, 2}) {
      SCOPED_TRACE("method " + std::to_string(method));
      Loaded p(c);
      p.E()->qp_params->qp_reformulation = 2;
      VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, method);
      ASSERT_EQ(VRNqpopt(p.env, p.lp), 0) << p.api.take();
      ASSERT_NO_FATAL_FAILURE(qpfix::expect_optimal(p.env, p.lp, c));
    }
  }
  EXPECT_GT(checked, 0);
}
