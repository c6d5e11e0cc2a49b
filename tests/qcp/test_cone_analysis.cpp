// The cone analysis of quadratic constraints at presolve set-up: the entries
// built from the constraints and the objective (substitution of fixed
// columns, 'G' constraints, maximising), their classification by cone form,
// the counts that size the presolve record (checked against hand counts), the
// 5002 refusal and its message, and the factor of one constraint's form with
// its negative directions turned around (checked by rebuilding the form from
// the factor's columns).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qcp/cone_presolve.h"
#include "qcp/qconstr_factor.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Model {
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  ConeAnalysis *an = nullptr;
  int objective_cone = -1;
  Model(std::vector<double> lb, std::vector<double> ub, const char *ctype = nullptr) {
    int st = 0;
    lp = VRNcreateprob(api.env, &st, "cones");
    std::vector<double> obj(lb.size(), 0.0);
    EXPECT_EQ(VRNnewcols(api.env, lp, static_cast<int>(lb.size()), obj.data(), lb.data(), ub.data(), ctype, nullptr),
              0);
  }
  ~Model() {
    if (an) qc_free_cone_analysis(E(), &an);
    VRNfreeprob(api.env, &lp);
  }
  Environment *E() const { return reinterpret_cast<Environment *>(api.env); }
  vrnlp *P() const { return reinterpret_cast<vrnlp *>(lp); }
  int add(std::vector<int> li, std::vector<double> lv, std::vector<int> qr, std::vector<int> qc,
          std::vector<double> qv, double rhs, char sense = 'L', const char *name = nullptr) {
    const int n = static_cast<int>(qr.size());
    li.push_back(0);
    lv.push_back(0);
    qr.push_back(0);
    qc.push_back(0);
    qv.push_back(0);
    return VRNaddqconstr(api.env, lp, static_cast<int>(li.size()) - 1, n, rhs, sense, li.data(), lv.data(), qr.data(),
                         qc.data(), qv.data(), name);
  }
  // Builds and classifies as presolve set-up does; the status of the first
  // step that fails.
  int analyse(int substitute = 1, int make_psd = 0) {
    vrnlp *p = P();
    const int has_q = p->qp && p->qp->q && p->qp->q->nquad > 0;
    int st = qc_build_cone_analysis(E(), p, has_q, VRNgetnumqconstrs(api.env, lp), p->data->ncols, &an, substitute,
                                    nullptr, nullptr, nullptr);
    if (st) return st;
    return qc_classify_cone_entries(E(), p, nullptr, nullptr, make_psd, an, nullptr, &objective_cone);
  }
};

// The kinds, sizes and counts of single-constraint models, every count worked
// out by hand from the classification rules.
TEST(ConeAnalysis, KindsOfSingleConstraints) {
  struct Case {
    const char *what;
    std::vector<double> lb, ub;
    std::vector<int> li;
    std::vector<double> lv;
    std::vector<int> qr, qc;
    std::vector<double> qv;
    double rhs;
    char sense;
    int kind;
    int64_t size;
    int added_cols, added_rows;
    int64_t added_nz;
  };
  const double inf = 1e20;
  const Case cases[] = {
      // x² + y² − t² ≤ 0, t ≥ 0: the plain cone adds nothing.
      {"plain cone", {-inf, -inf, 0}, {inf, inf, inf}, {}, {}, {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, 0, 'L',
       QC_ENTRY_PLAIN_CONE, 3, 0, 0, 0},
      // The same as t² − x² − y² ≥ 0.
      {"plain cone as G", {-inf, -inf, 0}, {inf, inf, inf}, {}, {}, {0, 1, 2}, {0, 1, 2}, {-1, -1, 1}, 0, 'G',
       QC_ENTRY_PLAIN_CONE, 3, 0, 0, 0},
      // 2x² + y² ≤ 4: a column for x (coefficient 2), one use of x.
      {"diagonal", {-inf, -inf}, {inf, inf}, {}, {}, {0, 1}, {0, 1}, {2, 1}, 4, 'L', QC_ENTRY_DIAGONAL, 2, 1, 1, 2},
      // x² + xy + y² ≤ 1: two positive pivots, a column each; the first factor
      // column has two nonzeros (x and y), the second one.
      {"factored", {-inf, -inf}, {inf, inf}, {}, {}, {0, 1, 1}, {0, 0, 1}, {1, 1, 1}, 1, 'L', QC_ENTRY_FACTORED, 2, 2,
       2, 5},
      // x² + 2xy + y² ≤ 1 is (x + y)²: one positive pivot, one zero pivot.
      {"factored singular", {-inf, -inf}, {inf, inf}, {}, {}, {0, 1, 1}, {0, 0, 1}, {1, 2, 1}, 1, 'L',
       QC_ENTRY_FACTORED, 1, 1, 1, 3},
      // 2x² + y² + z ≤ 3: diagonal with a linear part (two members, two
      // columns more, one use of z).
      {"diagonal with linear part", {-inf, -inf, -inf}, {inf, inf, inf}, {2}, {1}, {0, 1}, {0, 1}, {2, 1}, 3, 'L',
       QC_ENTRY_DIAGONAL, 4, 3, 3, 3 + 1 + 2},  // added, linear parts, uses of x and z
      // x² + y ≤ 5 with x fixed at 2: y ≤ 1, one row.
      {"fixed column leaves linear", {2, -inf}, {2, inf}, {1}, {1}, {0}, {0}, {1}, 5, 'L', QC_ENTRY_LINEAR, 0, 0, 1,
       1},
      // x² ≤ 4 with x fixed at 1: nothing left, feasible.
      {"fixed column leaves empty", {1}, {1}, {}, {}, {0}, {0}, {1}, 4, 'L', QC_ENTRY_EMPTY, 0, 0, 0, 0},
      // x² − yz ≤ 0 with y, z ≥ 0: the rotated cone, y and z turned into a pair.
      // Uses: one for x, and each column of the pair one for y and one for z.
      {"rotated cone", {-inf, 0, 0}, {inf, inf, inf}, {}, {}, {0, 2}, {0, 1}, {1, -1}, 0, 'L', QC_ENTRY_FACTORED, 3,
       3, 3, 3 + 0 + 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Model m(c.lb, c.ub);
    ASSERT_EQ(m.add(c.li, c.lv, c.qr, c.qc, c.qv, c.rhs, c.sense), 0);
    ASSERT_EQ(m.analyse(), 0) << m.api.take();
    ASSERT_EQ(m.an->entry_count, 1);
    EXPECT_EQ(m.an->objective_entry, -1);
    EXPECT_EQ(m.objective_cone, 0);
    EXPECT_EQ(m.an->entry_kind[0], c.kind);
    EXPECT_EQ(m.an->entry_size[0], c.size);
    EXPECT_EQ(m.an->member_count, c.size);
    EXPECT_EQ(m.an->added_cols, c.added_cols);
    EXPECT_EQ(m.an->added_rows, c.added_rows);
    EXPECT_EQ(m.an->added_nz, c.added_nz);
    EXPECT_EQ(m.an->noncone_count, c.kind < 0 ? 1 : 0);
    EXPECT_EQ(m.an->entries[0]->sense, 'L');
  }
}

// Forms no cone holds: refused with -5002 and the message naming the
// constraint inside two pairs of quotes (or the objective); the problem's
// constraint is unchanged.
TEST(ConeAnalysis, NonConvexFormsAreRefused) {
  struct Case {
    const char *what;
    std::vector<double> lb;
    std::vector<int> li;
    std::vector<double> lv;
    std::vector<int> qr, qc;
    std::vector<double> qv;
    double rhs;
  };
  const double inf = 1e20;
  const Case cases[] = {
      {"head free", {-inf, -inf, -inf}, {}, {}, {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, 0},
      {"two negative squares", {-inf, 0, 0}, {}, {}, {0, 1, 2}, {0, 1, 2}, {1, -1, -1}, 0},
      {"negative square beside a linear part", {-inf, 0, -inf}, {2}, {1}, {0, 1}, {0, 1}, {1, -1}, 0},
      {"negative square with positive rhs", {-inf, 0}, {}, {}, {0, 1}, {0, 1}, {1, -1}, 1},
      // x·y ≤ 1: a zero diagonal under a nonzero entry is not convex.
      {"bare product", {-inf, -inf}, {}, {}, {1}, {0}, {1}, 1},
      // x² + 3xy + y² ≤ 1 has a negative eigenvalue.
      {"indefinite factored", {-inf, -inf}, {}, {}, {0, 1, 1}, {0, 0, 1}, {1, 3, 1}, 1},
      // x² − yz ≤ 0 needs y and z nonnegative.
      {"rotated cone with a free member", {-inf, -inf, 0}, {}, {}, {0, 2}, {0, 1}, {1, -1}, 0},
      // x² + xy + y² − z² ≤ 1: a negative direction with a positive rhs.
      {"factored head with positive rhs", {-inf, -inf, 0}, {}, {}, {0, 1, 1, 2}, {0, 0, 1, 2}, {1, 1, 1, -1}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Model m(c.lb, std::vector<double>(c.lb.size(), inf));
    ASSERT_EQ(m.add(c.li, c.lv, c.qr, c.qc, c.qv, c.rhs, 'L', "c1"), 0);
    m.api.take();
    const Qconstr before = *m.P()->qconstrs->items[0];
    EXPECT_EQ(m.analyse(), -VRNERR_Q_NOT_POS_DEF);
    EXPECT_EQ(m.api.take(), "VIRNO Error  5002: Q in ''c1'' is not positive semi-definite.\n");
    const Qconstr *after = m.P()->qconstrs->items[0];
    EXPECT_EQ(after->qnz, before.qnz);
    EXPECT_EQ(after->linnz, before.linnz);
    EXPECT_EQ(after->rhs, before.rhs);
    EXPECT_EQ(after->factor, nullptr);
  }
}

// An unnamed constraint is named by its default name in the message.
TEST(ConeAnalysis, RefusalNamesAnUnnamedConstraintByDefault) {
  Model m({-1e20, -1e20, -1e20}, {1e20, 1e20, 1e20});
  ASSERT_EQ(m.add({}, {}, {0}, {0}, {1}, 1), 0);
  ASSERT_EQ(m.add({}, {}, {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, 0), 0);
  EXPECT_EQ(m.analyse(), -VRNERR_Q_NOT_POS_DEF);
  EXPECT_EQ(m.api.take(), "VIRNO Error  5002: Q in ''q2'' is not positive semi-definite.\n");
}

// An empty entry whose rhs is negative is infeasible.
TEST(ConeAnalysis, InfeasibleEmptyEntry) {
  Model m({0, -1e20}, {0, 1e20});
  // x² ≤ -1 with x fixed at 0.
  ASSERT_EQ(m.add({}, {}, {0}, {0}, {1}, -1), 0);
  EXPECT_EQ(m.analyse(), 1117);
}

// Two cones sharing x: the second needs a copy of x; the totals add up.
TEST(ConeAnalysis, SharedMemberAndTotals) {
  const double inf = 1e20;
  Model m({-inf, -inf, 0, -inf, 0}, {inf, inf, inf, inf, inf});
  // x² + y² − t² ≤ 0 and x² + z² − s² ≤ 0, t = 2, s = 4.
  ASSERT_EQ(m.add({}, {}, {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, 0), 0);
  ASSERT_EQ(m.add({}, {}, {0, 3, 4}, {0, 3, 4}, {1, 1, -1}, 0), 0);
  ASSERT_EQ(m.analyse(), 0);
  EXPECT_EQ(m.an->entry_kind[0], QC_ENTRY_PLAIN_CONE);
  EXPECT_EQ(m.an->entry_kind[1], QC_ENTRY_PLAIN_CONE);
  EXPECT_EQ(m.an->col_use[0], 1);
  EXPECT_EQ(m.an->added_cols, 1);
  EXPECT_EQ(m.an->added_rows, 1);
  EXPECT_EQ(m.an->added_nz, 2);
  EXPECT_EQ(m.an->member_count, 6);
}

// Hidden parameter 1100 bit 0 doubles the uses of the linear columns.
TEST(ConeAnalysis, LinearUsesFollowTheConeFlags) {
  for (int flags : {0, 1}) {
    Model m({-1e20, -1e20, -1e20}, {1e20, 1e20, 1e20});
    ASSERT_EQ(VRNsetintparam(m.api.env, 1100, flags), 0);
    ASSERT_EQ(m.add({2}, {1}, {0, 1}, {0, 1}, {2, 1}, 3), 0);
    ASSERT_EQ(m.analyse(), 0);
    EXPECT_EQ(m.an->col_use[2], flags ? 2 : 1);
    EXPECT_EQ(m.an->added_nz, 3 + 1 + 1 + (flags ? 2 : 1));
  }
}

// Maximising the concave −x² − y² (Q = diag(−2, −2)): the objective entry
// holds ½·(−1)·Q = x² + y², which is convex and becomes the objective cone.
TEST(ConeAnalysis, MaximisedConcaveObjectiveBecomesTheObjectiveCone) {
  Model m({-1e20, -1e20, -1e20}, {1e20, 1e20, 1e20});
  ASSERT_EQ(m.add({}, {}, {2}, {2}, {1}, 1), 0);
  const double qsep[] = {-2, -2, 0};
  ASSERT_EQ(VRNcopyqpsep(m.api.env, m.lp, qsep), 0);
  ASSERT_EQ(VRNchgobjsen(m.api.env, m.lp, -1), 0);
  ASSERT_EQ(m.analyse(), 0);
  ASSERT_EQ(m.an->entry_count, 2);
  EXPECT_EQ(m.an->objective_entry, 1);
  EXPECT_EQ(m.objective_cone, 1);
  const Qconstr *o = m.an->entries[1];
  ASSERT_EQ(o->qnz, 2);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(o->qrow[k], k);
    EXPECT_EQ(o->qcol[k], k);
    EXPECT_DOUBLE_EQ(o->qval[k], 1.0);
  }
  EXPECT_EQ(m.an->entry_kind[1], QC_ENTRY_DIAGONAL);
  // z² ≤ 1 (plain diagonal) and the objective's two members plus two.
  EXPECT_EQ(m.an->entry_size[1], 4);
  EXPECT_EQ(m.an->added_cols, 2 + 1);
  // The same objective minimised is refused.
  Model n({-1e20, -1e20}, {1e20, 1e20});
  ASSERT_EQ(n.add({}, {}, {0}, {0}, {1}, 1), 0);
  const double qn[] = {-2, -2};
  ASSERT_EQ(VRNcopyqpsep(n.api.env, n.lp, qn), 0);
  n.api.take();
  EXPECT_EQ(n.analyse(), -VRNERR_Q_NOT_POS_DEF);
  EXPECT_EQ(n.api.take(), "VIRNO Error  5002: Q in 'objective' is not positive semi-definite.\n");
}

// Fixed columns of the objective: x fixed at 3 in x² + xy + y² (Q = [2 1; 1 2])
// moves 9 into the constant and 3·y into the linear objective.
TEST(ConeAnalysis, ObjectiveSubstitutesFixedColumns) {
  Model m({3, -1e20}, {3, 1e20});
  ASSERT_EQ(m.add({}, {}, {1}, {1}, {1}, 1), 0);
  // Q = [2 1; 1 2]: ½xᵀQx = x² + xy + y².
  const int beg[] = {0, 2};
  const int cnt[] = {2, 2};
  const int ind[] = {0, 1, 0, 1};
  const double val[] = {2, 1, 1, 2};
  ASSERT_EQ(VRNcopyquad(m.api.env, m.lp, beg, cnt, ind, val), 0);
  ASSERT_EQ(m.analyse(), 0);
  EXPECT_DOUBLE_EQ(m.an->obj_constant, 9.0);
  EXPECT_DOUBLE_EQ(m.an->obj_adjust[1], 3.0);
  ASSERT_EQ(m.an->objective_entry, 1);
  const Qconstr *o = m.an->entries[1];
  ASSERT_EQ(o->qnz, 1);
  EXPECT_DOUBLE_EQ(o->qval[0], 1.0);
}

// With CALCQCPDUALS 2 a fixed column inside a quadratic term stays; with the
// default it is substituted.
TEST(ConeAnalysis, QcpDualsTwoKeepsQuadraticTerms) {
  for (int duals : {1, 2}) {
    Model m({1, -1e20}, {1, 1e20});
    ASSERT_EQ(VRNsetintparam(m.api.env, VRN_PARAM_CALCQCPDUALS, duals), 0);
    // y² + xy ≤ 4 with x fixed at 1.
    ASSERT_EQ(m.add({}, {}, {1, 1}, {0, 1}, {1, 1}, 4), 0);
    ASSERT_EQ(m.analyse(), duals == 2 ? -VRNERR_Q_NOT_POS_DEF : 0);
    const Qconstr *e = m.an ? m.an->entries[0] : nullptr;
    if (duals == 2) continue;  // x·y with x free of substitution: not convex (x's diagonal is 0)
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->qnz, 1);
    ASSERT_EQ(e->linnz, 1);
    EXPECT_EQ(e->linind[0], 1);
    EXPECT_DOUBLE_EQ(e->linval[0], 1.0);
  }
}

// Make-PSD on binaries: 3x² + 2y² ≤ 4 becomes 3x + 2y ≤ 4.
TEST(ConeAnalysis, BinarySquaresBecomeLinear) {
  Model m({0, 0}, {1, 1}, "BB");
  ASSERT_EQ(m.add({}, {}, {0, 1}, {0, 1}, {3, 2}, 4), 0);
  ASSERT_EQ(m.analyse(1, 1), 0);
  EXPECT_EQ(m.an->entry_kind[0], QC_ENTRY_LINEAR);
  const Qconstr *e = m.an->entries[0];
  EXPECT_EQ(e->qnz, 0);
  ASSERT_EQ(e->linnz, 2);
  EXPECT_EQ(e->linind[0], 0);
  EXPECT_DOUBLE_EQ(e->linval[0], 3.0);
  EXPECT_EQ(e->linind[1], 1);
  EXPECT_DOUBLE_EQ(e->linval[1], 2.0);
  EXPECT_EQ(e->rhs, 4.0);
}

// Make-PSD on an indefinite form of binaries: x·y + x² ≤ 1 (x, y binary) is
// rewritten by shifts into a convex entry that agrees with it on every binary
// point.
TEST(ConeAnalysis, BinaryProductIsShiftedConvex) {
  Model m({0, 0}, {1, 1}, "BB");
  ASSERT_EQ(m.add({}, {}, {1, 0}, {0, 0}, {3, 1}, 1), 0);
  ASSERT_EQ(m.analyse(1, 1), 0) << m.api.take();
  const Qconstr *e = m.an->entries[0];
  for (int x = 0; x <= 1; ++x)
    for (int y = 0; y <= 1; ++y) {
      const double v[2] = {double(x), double(y)};
      double act = 0;
      for (int32_t k = 0; k < e->linnz; ++k) act += e->linval[k] * v[e->linind[k]];
      for (int64_t k = 0; k < e->qnz; ++k) act += e->qval[k] * v[e->qrow[k]] * v[e->qcol[k]];
      EXPECT_NEAR(act, 3.0 * x * y + x * x, 1e-12) << x << y;
    }
  // Convex: the symmetric matrix of the form has a nonnegative determinant
  // and diagonal.
  double a = 0, b = 0, c = 0;
  for (int64_t k = 0; k < e->qnz; ++k) {
    if (e->qrow[k] == 0 && e->qcol[k] == 0) a = e->qval[k];
    else if (e->qrow[k] == 1 && e->qcol[k] == 1) c = e->qval[k];
    else b = 0.5 * e->qval[k];
  }
  EXPECT_GE(a, 0);
  EXPECT_GE(c, 0);
  EXPECT_GE(a * c - b * b, -1e-9);
}

// The factor of one form, rebuilt from its columns: Σ d_k l_k l_kᵀ over the
// factor columns gives the form with its negative directions turned around,
// and the partners are as the pairing says.
struct Rebuilt {
  std::map<std::pair<int, int>, double> m;  // symmetric matrix by problem columns
  std::vector<int> partner;                 // per factor column, as returned
  std::vector<double> first;                // per factor column, the first value returned
};
Rebuilt rebuild(Environment *env, Qconstr *c) {
  Rebuilt r;
  const int dim = c->factor_dim;
  std::vector<int> rows(dim);
  std::vector<double> vals(dim);
  for (int k = 0; k < dim; ++k) {
    int count = 0;
    const int p = qc_get_factor_column(c, k, &count, rows.data(), vals.data(), env_counter(env));
    r.partner.push_back(p);
    r.first.push_back(count > 0 ? vals[0] : 0.0);
    double d = vals[0];
    if (p != dim) d = -d;  // the pivot itself
    std::vector<double> l(dim, 0.0);
    l[rows[0]] = 1.0;
    for (int i = 1; i < count; ++i) l[rows[i]] = vals[i];
    for (int i = 0; i < dim; ++i)
      for (int j = 0; j < dim; ++j)
        if (l[i] != 0 && l[j] != 0) r.m[{c->factor_var[i], c->factor_var[j]}] += d * l[i] * l[j];
  }
  return r;
}

TEST(QconstrFactor, TurnedFormsRebuildFromTheFactor) {
  vtest::ApiEnv api;
  Environment *env = reinterpret_cast<Environment *>(api.env);
  struct Case {
    const char *what;
    std::vector<int> qr, qc;
    std::vector<double> qv;
    std::map<std::pair<int, int>, double> turned;  // the expected matrix (both triangles)
    std::map<int, int> partner_var;                // problem column -> partner's problem column (negative directions)
    bool has_pairing;
  };
  const Case cases[] = {
      // x² + xy + y² − z²: z turned positive, pointing to itself.
      {"square head", {0, 1, 1, 2}, {0, 0, 1, 2}, {1, 1, 1, -1},
       {{{0, 0}, 1}, {{0, 1}, 0.5}, {{1, 0}, 0.5}, {{1, 1}, 1}, {{2, 2}, 1}}, {{2, 2}}, true},
      // x² − yz: y and z paired, each a square of ½.
      {"rotated", {0, 2}, {0, 1}, {1, -1}, {{{0, 0}, 1}, {{1, 1}, 0.5}, {{2, 2}, 0.5}}, {{1, 2}, {2, 1}}, true},
      // x² + y² − z² (squares only): no pairing, z's pivot stays negative.
      {"squares only", {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, {{{0, 0}, 1}, {{1, 1}, 1}, {{2, 2}, -1}}, {}, false},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.what);
    Qconstr *c = static_cast<Qconstr *>(mem_calloc(env->allocator, 1, sizeof(Qconstr)));
    ASSERT_EQ(qc_init_qconstr(env, c, 0, static_cast<int64_t>(t.qv.size())), 0);
    for (size_t k = 0; k < t.qv.size(); ++k) {
      c->qrow[k] = t.qr[k];
      c->qcol[k] = t.qc[k];
      c->qval[k] = t.qv[k];
    }
    ASSERT_EQ(qc_normalize_qconstr(env, c, 0), 0);
    std::vector<int> colmap(3, -7);
    ASSERT_EQ(qc_factor_qconstr(env, c, 3, colmap.data(), 1.0), 0);
    ASSERT_NE(c->factor, nullptr);
    EXPECT_EQ(c->factor_dim, 3);
    EXPECT_EQ(c->factor_pos != nullptr, t.has_pairing);
    EXPECT_EQ(c->full_row, nullptr);  // work released
    EXPECT_EQ(c->quad_vars, nullptr);
    SupernodalFactor *f = c->factor;
    // A second call does nothing.
    ASSERT_EQ(qc_factor_qconstr(env, c, 3, colmap.data(), 1.0), 0);
    EXPECT_EQ(c->factor, f);
    const Rebuilt r = rebuild(env, c);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        auto it = t.turned.find({i, j});
        const double want = it == t.turned.end() ? 0.0 : it->second;
        auto got = r.m.find({i, j});
        EXPECT_NEAR(got == r.m.end() ? 0.0 : got->second, want, 1e-12) << i << "," << j;
      }
    for (int k = 0; k < 3; ++k) {
      const int var = c->factor_var[k];
      auto it = t.partner_var.find(var);
      if (it == t.partner_var.end()) {
        EXPECT_EQ(r.partner[k], 3) << var;
      } else {
        ASSERT_NE(r.partner[k], 3) << var;
        EXPECT_EQ(c->factor_var[r.partner[k]], it->second);
        EXPECT_LT(r.first[k], 0.0);  // the leading value comes back negated
      }
    }
    qc_free_qconstr(env, &c);
  }
}

}  // namespace
