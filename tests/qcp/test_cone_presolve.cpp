// The cones of a quadratically constrained problem inside the presolve
// record: analysed constraints loaded as cones (new rows and columns, cone
// lists and constants), the bound reductions the cones imply, and the
// presolved problem's cones in standard form.  Each case builds the record
// of a small LP, hands the loader an analysis made by hand, and checks the
// working model against the rows the cone form must have.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "presolve/presolve.h"
#include "presolve/records/record_int.h"
#include "presolve/setup/setup.h"
#include "problem/model/problem_record.h"
#include "problem/problem.h"
#include "qcp/cone_presolve.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// One analysed entry: square terms (column, coefficient), a linear part and a rhs.
struct EntrySpec {
  int kind;
  std::vector<std::pair<int, double>> squares;
  std::vector<std::pair<int, double>> linear;
  double rhs;
};

struct ConeCase {
  // A model of n columns with the given bounds and one loose row (their sum <= 1e6).
  ConeCase(std::vector<double> lb, std::vector<double> ub, std::vector<EntrySpec> specs, int duals = 0,
           int objective_entry = -1)
      : model(1, std::vector<double>(lb.size(), 0.0), lb, ub, {std::vector<double>(lb.size(), 1.0)}, "L", {1e6}),
        specs_(std::move(specs)) {
    env = reinterpret_cast<Environment *>(model.env);
    EXPECT_EQ(pre_setup_presolve(env, model.lp, 4, nullptr), 0);
    rec = model.lp->presolve;
    rec->qc_duals = duals;
    rec->cones = static_cast<ConeRecord *>(mem_calloc(env->allocator, 1, sizeof(ConeRecord)));
    rec->cones->objective_cone = -1;
    rec->cones->num_qconstrs_at_setup = static_cast<int>(specs_.size()) - (objective_entry >= 0 ? 1 : 0);
    rec->col_flags = static_cast<uint32_t *>(mem_calloc(env->allocator, static_cast<size_t>(rec->col_cap), 4));
    const size_t k = specs_.size();
    forms.resize(k);
    qrow.resize(k);
    qval.resize(k);
    lind.resize(k);
    lval.resize(k);
    for (size_t u = 0; u < k; ++u) {
      for (auto [c, v] : specs_[u].squares) qrow[u].push_back(c), qval[u].push_back(v);
      for (auto [c, v] : specs_[u].linear) lind[u].push_back(c), lval[u].push_back(v);
      Qconstr &f = forms[u];
      f = Qconstr{};
      f.qnz = static_cast<int64_t>(qrow[u].size());
      f.linnz = static_cast<int32_t>(lind[u].size());
      f.qrow = qrow[u].data();
      f.qcol = qrow[u].data();
      f.qval = qval[u].data();
      f.linind = lind[u].data();
      f.linval = lval[u].data();
      f.rhs = specs_[u].rhs;
      f.sense = 'L';
      f.factor_dim = -1;
      entries.push_back(&forms[u]);
      kinds.push_back(specs_[u].kind);
      sizes.push_back(f.qnz);
      if (specs_[u].kind < 0) ++noncone;
    }
    an.entry_count = static_cast<int>(k);
    an.noncone_count = noncone;
    an.objective_entry = objective_entry;
    an.entries = entries.data();
    an.entry_kind = kinds.data();
    an.entry_size = sizes.data();
    n0 = rec->orig_cols;
    m0 = rec->orig_rows;
  }
  // The presolved problem, its cones with it, goes with the record (the
  // sanitizer build's leak check holds the problem to freeing its set).
  ~ConeCase() {
    if (model.lp) pre_discard_presolve(env, model.lp);
  }
  int load() { return qc_load_cones_into_presolve(env, rec, &an); }
  // Row i's entries as (column, value) pairs.
  std::vector<std::pair<int, double>> row(int i) const {
    std::vector<std::pair<int, double>> out;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) out.push_back({rec->row_ind[k], rec->row_val[k]});
    return out;
  }
  // Column j's cone list.
  std::vector<int> cones_of(int j) const {
    std::vector<int> out;
    const ConeRecord *c = rec->cones;
    for (int64_t k = c->col_beg[j]; k < c->col_beg[j] + std::abs(c->col_cnt[j]); ++k) out.push_back(c->col_list[k]);
    return out;
  }

  vtest::DenseModel model;
  Environment *env = nullptr;
  PresolveRecord *rec = nullptr;
  std::vector<EntrySpec> specs_;
  std::vector<Qconstr> forms;
  std::vector<std::vector<int32_t>> qrow, lind;
  std::vector<std::vector<double>> qval, lval;
  std::vector<Qconstr *> entries;
  std::vector<int> kinds;
  std::vector<int64_t> sizes;
  int noncone = 0;
  ConeAnalysis an{};
  int n0 = 0, m0 = 0;
};

constexpr double kInfinity = 1e20;
using Row = std::vector<std::pair<int, double>>;

TEST(ConeLoad, PlainConeOnFreshColumnsAddsNothing) {
  // x^2 + y^2 - t^2 <= 0 over columns x = 0, y = 1, t = 2.
  ConeCase cc({-kInfinity, -kInfinity, 0}, {kInfinity, kInfinity, kInfinity},
              {{QC_ENTRY_PLAIN_CONE, {{0, 1.0}, {1, 1.0}, {2, -1.0}}, {}, 0.0}});
  ASSERT_EQ(cc.load(), 0);
  EXPECT_EQ(cc.rec->orig_cols, cc.n0);
  EXPECT_EQ(cc.rec->orig_rows, cc.m0);
  EXPECT_EQ(cc.cones_of(0), std::vector<int>{0});
  EXPECT_EQ(cc.cones_of(1), std::vector<int>{0});
  EXPECT_EQ(cc.cones_of(2), std::vector<int>{~0});
  EXPECT_EQ(cc.rec->cones->constant[0], 0.0);
  EXPECT_EQ(cc.rec->cones->active_count, 1);
  EXPECT_EQ(cc.rec->col_protected[0], PRE_MARK_CONE);
}

TEST(ConeLoad, SharedColumnGetsACopyInTheSecondCone) {
  // x^2 - t^2 <= 0 and x^2 - s^2 <= 0 share x (column 0).
  ConeCase cc({-kInfinity, 0, 0}, {kInfinity, kInfinity, kInfinity},
              {{QC_ENTRY_PLAIN_CONE, {{0, 1.0}, {1, -1.0}}, {}, 0.0},
               {QC_ENTRY_PLAIN_CONE, {{0, 1.0}, {2, -1.0}}, {}, 0.0}});
  ASSERT_EQ(cc.load(), 0);
  ASSERT_EQ(cc.rec->orig_cols, cc.n0 + 1);
  ASSERT_EQ(cc.rec->orig_rows, cc.m0 + 1);
  const int copy = cc.n0;
  EXPECT_EQ(cc.row(cc.m0), (Row{{0, 1.0}, {copy, -1.0}}));
  EXPECT_EQ(cc.rec->row_lo[cc.m0], 0.0);
  EXPECT_EQ(cc.rec->row_hi[cc.m0], 0.0);
  EXPECT_EQ(cc.cones_of(0), std::vector<int>{0});
  EXPECT_EQ(cc.cones_of(copy), std::vector<int>{1});
  EXPECT_EQ(cc.rec->lb[copy], -kInf);
}

TEST(ConeLoad, DiagonalFormScalesTheNonUnitSquare) {
  // 4x^2 + y^2 <= 9: a row 2x - y1 = 0 with y1 a body member, y joins itself.
  ConeCase cc({-kInfinity, -kInfinity}, {kInfinity, kInfinity},
              {{QC_ENTRY_DIAGONAL, {{0, 4.0}, {1, 1.0}}, {}, 9.0}});
  ASSERT_EQ(cc.load(), 0);
  ASSERT_EQ(cc.rec->orig_cols, cc.n0 + 1);
  ASSERT_EQ(cc.rec->orig_rows, cc.m0 + 1);
  const int y1 = cc.n0;
  EXPECT_EQ(cc.row(cc.m0), (Row{{0, 2.0}, {y1, -1.0}}));
  EXPECT_EQ(cc.cones_of(y1), std::vector<int>{0});
  EXPECT_EQ(cc.cones_of(1), std::vector<int>{0});
  EXPECT_TRUE(cc.cones_of(0).empty());
  EXPECT_EQ(cc.rec->cones->constant[0], -9.0);
}

TEST(ConeLoad, LinearPartBecomesTwoRowsAndAPairOfMembers) {
  // x^2 + y^2 + 2z <= 3 with hidden 1100 at 0: d = max(1, (3 * 2)^(1/4)).
  ConeCase cc({-kInfinity, -kInfinity, -kInfinity}, {kInfinity, kInfinity, kInfinity},
              {{QC_ENTRY_DIAGONAL, {{0, 1.0}, {1, 1.0}}, {{2, 2.0}}, 3.0}});
  ASSERT_EQ(cc.load(), 0);
  ASSERT_EQ(cc.rec->orig_cols, cc.n0 + 2);
  ASSERT_EQ(cc.rec->orig_rows, cc.m0 + 2);
  const double d = std::pow(6.0, 0.25);
  const int u = cc.n0, v = cc.n0 + 1, r1 = cc.m0, r2 = cc.m0 + 1;
  EXPECT_NEAR(cc.rec->row_hi[r1], (d * d + 3.0) / (2.0 * d), 1e-15);
  EXPECT_EQ(cc.rec->row_lo[r1], cc.rec->row_hi[r1]);
  ASSERT_EQ(cc.row(r1).size(), 2u);
  EXPECT_EQ(cc.row(r1)[0].first, 2);
  EXPECT_NEAR(cc.row(r1)[0].second, 0.5 * 2.0 / d, 1e-15);
  EXPECT_EQ(cc.row(r1)[1], (std::pair<int, double>{u, 1.0}));
  EXPECT_NEAR(cc.rec->row_hi[r2], d, 1e-15);
  EXPECT_EQ(cc.row(r2), (Row{{u, 1.0}, {v, -1.0}}));
  EXPECT_EQ(cc.cones_of(u), std::vector<int>{~0});
  EXPECT_EQ(cc.cones_of(v), std::vector<int>{0});
  EXPECT_EQ(cc.rec->cones->constant[0], 0.0);
  // On the rows u^2 - v^2 = 3 - 2z: with z = 0.7, u and v from the rows.
  const double z = 0.7, uu = (d * d + 3.0) / (2.0 * d) - z / d, vv = uu - d;
  EXPECT_NEAR(uu * uu - vv * vv, 3.0 - 2.0 * z, 1e-12);
}

TEST(ConeLoad, ObjectiveConeHasTheEpigraphColumn) {
  // Minimising x^2 + y^2: the cone {u; x, y, v} with s in the objective.
  ConeCase cc({-kInfinity, -kInfinity}, {kInfinity, kInfinity}, {{QC_ENTRY_DIAGONAL, {{0, 1.0}, {1, 1.0}}, {}, 0.0}},
              0, 0);
  ASSERT_EQ(cc.load(), 0);
  ASSERT_EQ(cc.rec->orig_cols, cc.n0 + 3);
  const int s = cc.n0, u = cc.n0 + 1, v = cc.n0 + 2, r1 = cc.m0, r2 = cc.m0 + 1;
  EXPECT_EQ(cc.rec->obj[s], 1.0);
  EXPECT_EQ(cc.rec->lb[s], 0.0);
  EXPECT_EQ(cc.row(r1), (Row{{s, -0.5}, {u, 1.0}}));
  EXPECT_EQ(cc.rec->row_hi[r1], 0.5);
  EXPECT_EQ(cc.row(r2), (Row{{u, 1.0}, {v, -1.0}}));
  EXPECT_EQ(cc.rec->row_hi[r2], 1.0);
  EXPECT_EQ(cc.cones_of(u), std::vector<int>{~0});
  EXPECT_EQ(cc.cones_of(v), std::vector<int>{0});
  // u = (1 + s) / 2 and v = (s - 1) / 2 on the rows: u^2 - v^2 = s.
  const double sv = 2.5, uu = 0.5 + 0.5 * sv, vv = uu - 1.0;
  EXPECT_NEAR(uu * uu - vv * vv, sv, 1e-15);
}

TEST(ConeLoad, LinearEntryIsOneRowAndNoCone) {
  ConeCase cc({0, 0}, {kInfinity, kInfinity}, {{QC_ENTRY_LINEAR, {}, {{0, 1.0}, {1, 3.0}}, 4.0}});
  ASSERT_EQ(cc.load(), 0);
  ASSERT_EQ(cc.rec->orig_rows, cc.m0 + 1);
  EXPECT_EQ(cc.row(cc.m0), (Row{{0, 1.0}, {1, 3.0}}));
  EXPECT_EQ(cc.rec->row_hi[cc.m0], 4.0);
  EXPECT_EQ(cc.rec->row_lo[cc.m0], -kInf);
  EXPECT_EQ(cc.rec->cone_map[0], -1);
  EXPECT_EQ(cc.rec->cones->active_count, 0);
}

TEST(ConeLoad, DualsKeepTheMembersAndTheConstantRecord) {
  ConeCase cc({-kInfinity, -kInfinity}, {kInfinity, kInfinity}, {{QC_ENTRY_DIAGONAL, {{0, 4.0}, {1, 1.0}}, {}, 9.0}},
              1);
  ASSERT_EQ(cc.load(), 0);
  const ConeRecord *c = cc.rec->cones;
  ASSERT_TRUE(c->member_beg && c->member_code && c->col_value && c->descr);
  EXPECT_EQ(c->member_cone_count, 1);
  EXPECT_EQ(c->member_beg[1] - c->member_beg[0], 2);
  EXPECT_EQ(c->descr[0].member_count, 2);
  EXPECT_EQ(c->col_value[0], 1e20);
  ASSERT_TRUE(cc.rec->stack);
  EXPECT_EQ(cc.rec->stack->kind, PK_CONE_SCALING);
  EXPECT_EQ(cc.rec->stack->value, -9.0);
  EXPECT_EQ(cc.rec->stack->doubles[0], 3.0);
}

// ---- Bound reductions of the cones.

struct ReductionCase {
  const char *name;
  std::vector<double> lb, ub;
  std::vector<EntrySpec> specs;
  int status;                            // expected status
  std::vector<double> want_lb, want_ub;  // expected working bounds (status 0)
  int removed;                           // cones removed (status 0)
};

class ConeReduction : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(ConeReduction, BoundsFollowFromTheCone) {
  const ReductionCase &rc = GetParam();
  ConeCase cc(rc.lb, rc.ub, rc.specs);
  ASSERT_EQ(cc.load(), 0);
  const int st = qc_presolve_cone_bounds(cc.env, cc.rec, cc.rec->lb, cc.rec->ub);
  ASSERT_EQ(st, rc.status);
  if (st) return;
  for (size_t j = 0; j < rc.want_lb.size(); ++j) {
    EXPECT_NEAR(cc.rec->lb[j], rc.want_lb[j], 1e-12) << "column " << j;
    EXPECT_NEAR(cc.rec->ub[j], rc.want_ub[j], 1e-12) << "column " << j;
  }
  EXPECT_EQ(cc.rec->cones->removed_count, rc.removed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConeReduction,
    ::testing::Values(
        // x^2 <= t^2 with t <= 1 and x >= 2: slack 1 - 4 < -eps.
        ReductionCase{"infeasible", {2, 0}, {kInfinity, 1}, {{QC_ENTRY_PLAIN_CONE, {{0, 1.0}, {1, -1.0}}, {}, 0.0}},
                      1117, {}, {}, 0},
        // x^2 <= 9 alone (body member x in [-5, 5], constant -9): x in [-3, 3], cone gone.
        ReductionCase{"single body", {-5}, {5}, {{QC_ENTRY_DIAGONAL, {{0, 1.0}}, {}, 9.0}}, 0, {-3}, {3}, 1},
        // 4 - t^2 <= 0 with t >= 0 its only member: t >= 2, cone gone.
        ReductionCase{"single head", {0}, {kInfinity}, {{QC_ENTRY_DIAGONAL, {{0, -1.0}}, {}, -4.0}}, 0, {2},
                      {kInf}, 1},
        // x^2 + y^2 <= t^2, t in [0, 1], x >= 1: tight; t = 1, x = 1, y = 0.
        ReductionCase{"tight",
                      {1, -kInfinity, 0},
                      {kInfinity, kInfinity, 1},
                      {{QC_ENTRY_PLAIN_CONE, {{0, 1.0}, {1, 1.0}, {2, -1.0}}, {}, 0.0}},
                      0,
                      {1, 0, 1},
                      {1, 0, 1},
                      1}),
    [](const ::testing::TestParamInfo<ReductionCase> &info) {
      std::string s = info.param.name;
      for (char &ch : s)
        if (ch == ' ') ch = '_';
      return s;
    });

TEST(ConeReduction, FixedMemberMovesIntoTheConstant) {
  // x^2 + y^2 <= t^2 with x fixed at 3: the constant becomes 9.
  ConeCase cc({3, -kInfinity, 0}, {3, kInfinity, kInfinity},
              {{QC_ENTRY_PLAIN_CONE, {{0, 1.0}, {1, 1.0}, {2, -1.0}}, {}, 0.0}});
  ASSERT_EQ(cc.load(), 0);
  ASSERT_EQ(pre_fix_column_at_bound(cc.env, cc.rec, 0, 0), 0);
  EXPECT_EQ(cc.rec->cones->constant[0], 9.0);
  EXPECT_LT(cc.rec->cones->col_cnt[0], 0);
  // t >= 3 follows once y is the last body member... not yet: two members stay.
  ASSERT_EQ(qc_presolve_cone_bounds(cc.env, cc.rec, cc.rec->lb, cc.rec->ub), 0);
  EXPECT_EQ(cc.rec->cones->removed_count, 0);
}

// With the constraints' duals kept, every member a cone fixes leaves, right
// after its fixing record, the record its cone dual is rebuilt from: the
// column (complemented for the head), the running sum of the signed squares
// of the cone's fixed members, the fixed value and the cone slot.
TEST(ConeReduction, FixedMembersPushTheRecordsOfTheirConeDuals) {
  // x^2 + y^2 <= t^2, t in [0, 1], x >= 1: x = 1, y = 0, t = 1, in column order.
  ConeCase cc({1, -kInfinity, 0}, {kInfinity, kInfinity, 1},
              {{QC_ENTRY_PLAIN_CONE, {{0, 1.0}, {1, 1.0}, {2, -1.0}}, {}, 0.0}}, 1);
  ASSERT_EQ(cc.load(), 0);
  ASSERT_EQ(qc_presolve_cone_bounds(cc.env, cc.rec, cc.rec->lb, cc.rec->ub), 0);
  struct Want {
    int index;
    double sum, value;
  };
  // Newest first: t (head, ~2), y, x.
  const Want want[] = {{~2, 0.0, 1.0}, {1, 1.0, 0.0}, {0, 1.0, 1.0}};
  int found = 0;
  for (const PostsolveRecord *r = cc.rec->stack; r; r = r->next) {
    if (r->kind != PK_CONE_COLUMN_DUAL) continue;
    ASSERT_LT(found, 3);
    const Want &w = want[found++];
    EXPECT_EQ(r->index, w.index);
    EXPECT_DOUBLE_EQ(r->value, w.sum);
    EXPECT_EQ(r->upper, w.value);
    EXPECT_EQ(r->doubles[0], w.value);
    EXPECT_EQ(r->ints[0], 0);
    ASSERT_TRUE(r->next);
    EXPECT_EQ(r->next->kind, PK_FIX_BY_DJ);
    EXPECT_EQ(r->next->index, w.index < 0 ? ~w.index : w.index);
  }
  EXPECT_EQ(found, 3);
}

// ---- The presolved problem's cones.

TEST(ConeStandardForm, HeadBoundsBecomeRowsAndTheConeAConstraint) {
  // x^2 + y^2 <= t^2 with t in [1, 10]: rows t >= 1 and t <= 10, t in [0, inf).
  ConeCase cc({-kInfinity, -kInfinity, 1}, {kInfinity, kInfinity, 10},
              {{QC_ENTRY_PLAIN_CONE, {{0, 1.0}, {1, 1.0}, {2, -1.0}}, {}, 0.0}});
  ASSERT_EQ(cc.load(), 0);
  ASSERT_EQ(pre_build_reduced_problem(cc.env, cc.model.lp, cc.rec), 0);
  vrnlp *red = cc.rec->reduced;
  ASSERT_TRUE(red);
  ASSERT_TRUE(red->qconstrs);
  ASSERT_EQ(red->qconstrs->count, 1);
  const ProblemData *d = red->data;
  const int t = cc.rec->maps.col_map[2];
  ASSERT_GE(t, 0);
  EXPECT_EQ(d->lb[t], 0.0);
  EXPECT_GE(d->ub[t], 1e20);
  // The bound rows: one 'G' with rhs 1 and one 'L' with rhs 10 on t alone.
  int found = 0;
  for (int i = 0; i < d->nrows; ++i) {
    int count = 0, col = -1;
    for (int j = 0; j < d->ncols; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
        if (d->matind[k] == i) ++count, col = j;
    if (count != 1 || col != t) continue;
    if (d->sense[i] == 'G' && d->rhs[i] == 1.0) found |= 1;
    if (d->sense[i] == 'L' && d->rhs[i] == 10.0) found |= 2;
  }
  EXPECT_EQ(found, 3);
  const Qconstr *q = red->qconstrs->items[0];
  ASSERT_EQ(q->qnz, 3);
  EXPECT_EQ(q->linnz, 0);
  EXPECT_EQ(q->rhs, 0.0);
  double head = 0;
  for (int64_t k = 0; k < q->qnz; ++k) {
    EXPECT_EQ(q->qrow[k], q->qcol[k]);
    if (q->qrow[k] == t) head = q->qval[k];
    else EXPECT_EQ(q->qval[k], 1.0);
  }
  EXPECT_EQ(head, -1.0);
  EXPECT_EQ(lp_get_probtype(red), LP_PROB_QCP);
}

TEST(ConeStandardForm, ConeWithoutHeadGetsOneAndFreeColumnsTheirOwnCone) {
  // x^2 + y^2 <= 4 (no head): a new head t with row t <= 2; z free outside.
  ConeCase cc({-kInfinity, -kInfinity, -kInfinity}, {kInfinity, kInfinity, kInfinity},
              {{QC_ENTRY_DIAGONAL, {{0, 1.0}, {1, 1.0}}, {}, 4.0}});
  ASSERT_EQ(cc.load(), 0);
  ASSERT_EQ(pre_build_reduced_problem(cc.env, cc.model.lp, cc.rec), 0);
  vrnlp *red = cc.rec->reduced;
  ASSERT_TRUE(red && red->qconstrs);
  ASSERT_EQ(red->qconstrs->count, 2);
  const ProblemData *d = red->data;
  // The new head's row: t <= sqrt(4).
  bool head_row = false;
  for (int i = 0; i < d->nrows; ++i)
    if (d->sense[i] == 'L' && d->rhs[i] == 2.0) head_row = true;
  EXPECT_TRUE(head_row);
  // The free column's cone {t'; z}: two members, head -1, body +1 on z.
  const Qconstr *own = red->qconstrs->items[1];
  ASSERT_EQ(own->qnz, 2);
  const int z = cc.rec->maps.col_map[2];
  bool z_body = false;
  for (int64_t k = 0; k < own->qnz; ++k)
    if (own->qrow[k] == z) z_body = own->qval[k] == 1.0;
  EXPECT_TRUE(z_body);
}

// With duals, the record of a new head names the presolved constraint that
// carries the rewritten one (the replay reads that constraint's dual), not
// the new column.
TEST(ConeStandardForm, NewHeadRecordNamesThePresolvedConstraint) {
  // z^2 <= 9 first (z free), then x^2 + y^2 <= 4: both get new heads; the
  // second rewritten constraint is presolved constraint 1.
  ConeCase cc({-kInfinity, -kInfinity, -kInfinity}, {kInfinity, kInfinity, kInfinity},
              {{QC_ENTRY_DIAGONAL, {{2, 1.0}}, {}, 9.0}, {QC_ENTRY_DIAGONAL, {{0, 1.0}, {1, 1.0}}, {}, 4.0}}, 1);
  ASSERT_EQ(cc.load(), 0);
  ASSERT_EQ(pre_build_reduced_problem(cc.env, cc.model.lp, cc.rec), 0);
  vrnlp *red = cc.rec->reduced;
  ASSERT_TRUE(red && red->qconstrs);
  ASSERT_EQ(red->qconstrs->count, 2);
  int seen = 0;
  for (const PostsolveRecord *r = cc.rec->stack; r; r = r->next) {
    if (r->kind != PK_CONE_HEAD_ROW) continue;
    ++seen;
    ASSERT_EQ(r->count, 2);
    EXPECT_EQ(r->ints[0], r->index) << "original constraint " << r->index;
    // The presolved constraint it names holds the rewritten constraint's
    // members: one square for the first, two for the second, plus the head.
    const Qconstr *q = red->qconstrs->items[r->ints[0]];
    EXPECT_EQ(q->qnz, r->index == 0 ? 2 : 3);
  }
  EXPECT_EQ(seen, 2);
}

// With duals, the records the postsolve rebuilds the dual vectors from count
// what their replay reads: a linear entry and a linear part their terms (the
// rows come first in the payload), a pairs record its (column, image) pairs.
TEST(ConeLoad, DualRecordsCountTheTermsAndPairsTheirReplayReads) {
  // c0: x + 3y <= 4 (linear); c1: x^2 + y^2 + 2z <= 3 (two rows, one term);
  // c2: z^2 + w^2 <= 1 (plain pairs: z, w).
  ConeCase cc({-kInfinity, -kInfinity, -kInfinity, -kInfinity}, {kInfinity, kInfinity, kInfinity, kInfinity},
              {{QC_ENTRY_LINEAR, {}, {{0, 1.0}, {1, 3.0}}, 4.0},
               {QC_ENTRY_DIAGONAL, {{0, 1.0}, {1, 1.0}}, {{2, 2.0}}, 3.0},
               {QC_ENTRY_DIAGONAL, {{2, 1.0}, {3, 1.0}}, {}, 1.0}},
              1);
  ASSERT_EQ(cc.load(), 0);
  int seen = 0;
  for (const PostsolveRecord *r = cc.rec->stack; r; r = r->next) {
    SCOPED_TRACE(r->kind);
    if (r->kind == PK_CONE_LINEAR_ENTRY) {
      seen |= 1;
      ASSERT_EQ(r->count, 2);
      EXPECT_EQ(r->ints[1], 0);
      EXPECT_EQ(r->doubles[1], 1.0);
      EXPECT_EQ(r->ints[2], 1);
      EXPECT_EQ(r->doubles[2], 3.0);
    } else if (r->kind == PK_CONE_LINEAR_PART) {
      seen |= 2;
      ASSERT_EQ(r->count, 1);
      const int first = r->doubles[0] == 1.0 ? 2 : 1;
      EXPECT_EQ(r->ints[first], 2);
    } else if (r->kind == PK_CONE_PAIRS && r->index == 2) {
      seen |= 4;
      ASSERT_EQ(r->count, 2);
      EXPECT_EQ(r->ints[0], 2);
      EXPECT_EQ(r->ints[2], 3);
    }
  }
  EXPECT_EQ(seen, 7);
}

}  // namespace
