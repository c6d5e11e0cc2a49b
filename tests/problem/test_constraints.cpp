// The general-constraint store: kinds and counts through the API, adding and
// its refusals, names, growth, deletion by range and by flags, the
// renumbering after column deletions, copies, the column lists and their
// bounds, indicator and piecewise-linear records with their checks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "problem/problem.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/nameset.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// n continuous columns in [0, 10] and one row, in a fresh environment.
struct Prob {
  explicit Prob(int n = 10) {
    int st = -1;
    env = VRNopenVIRNO(&st);
    lp = VRNcreateprob(env, &st, "gc");
    std::vector<double> obj(n, 1), lb(n, 0), ub(n, 10), val(n, 1);
    std::vector<int> beg(n), cnt(n, 1), ind(n, 0);
    for (int j = 0; j < n; ++j) beg[j] = j;
    const double rhs[] = {100};
    const char sense[] = {'L'};
    EXPECT_EQ(VRNcopylp(env, lp, n, 1, 1, obj.data(), rhs, sense, beg.data(), cnt.data(), ind.data(), val.data(),
                        lb.data(), ub.data(), nullptr),
              0);
    VRNCHANNELptr errors = nullptr;
    VRNgetchannels(env, nullptr, nullptr, &errors, nullptr);
    VRNaddfuncdest(env, errors, &err, &vtest::TextCapture::put);
  }
  ~Prob() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  Environment *E() const { return reinterpret_cast<Environment *>(env); }
  vrnlp *L() const { return reinterpret_cast<vrnlp *>(lp); }
  GcStore *store() const { return gc_store_of(L()); }
  // z -> sum val x <= rhs over the given columns.
  int ind(int z, std::vector<int> cols, const char *name = nullptr, double rhs = 5, int type = 1, int compl_ = 0) {
    std::vector<double> v(cols.size(), 1.0);
    return VRNEaddindconstr(env, lp, z, compl_, static_cast<int>(cols.size()), rhs, 'L', cols.data(), v.data(), type,
                            name);
  }
  int abs(int y, int x, const char *name = nullptr) { return VRNEaddabs(env, lp, y, x, name); }
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  vtest::TextCapture err;
};

std::vector<int> columns_of(const GcColumnList &l) { return std::vector<int>(l.columns, l.columns + l.count); }

TEST(GcStore, CountsByKind) {
  Prob p(4);
  EXPECT_EQ(VRNEgetnumgconstrs(p.env, p.lp, 1), 4);
  EXPECT_EQ(VRNEgetnumgconstrs(p.env, p.lp, 2), 4);
  EXPECT_EQ(VRNEgetnumgconstrs(p.env, p.lp, 3), 1);
  EXPECT_EQ(VRNEgetnumgconstrs(p.env, p.lp, 5), 0);
  ASSERT_EQ(p.ind(3, {0, 1}), 0);
  ASSERT_EQ(p.abs(2, 1), 0);
  ASSERT_EQ(p.abs(0, 1), 0);
  EXPECT_EQ(VRNEgetnumgconstrs(p.env, p.lp, 6), 1);
  EXPECT_EQ(VRNEgetnumgconstrs(p.env, p.lp, 9), 2);
  EXPECT_EQ(VRNgetnumpwl(p.env, p.lp), 2);
  EXPECT_EQ(VRNgetnumindconstrs(p.env, p.lp), 1);
  for (int kind : {0, 7, 8, 10, 11, 12, 26, 27, -3}) EXPECT_EQ(VRNEgetnumgconstrs(p.env, p.lp, kind), 0) << kind;
  EXPECT_EQ(VRNEgetnumgconstrs(p.env, nullptr, 6), 0);
}

// Only registered kinds hold records here: the bound, row, quadratic and SOS
// kinds and the kinds without a table are refused, and nothing is kept.
TEST(GcStore, AddRefusesKindsWithoutARecordTable) {
  Prob p(3);
  for (int kind : {0, 1, 2, 3, 4, 10, 11, 27, 99}) {
    int dummy = 0;
    EXPECT_EQ(gc_add_to_problem(p.E(), p.L(), &dummy, kind, nullptr), VRNERR_BAD_ARGUMENT) << kind;
  }
  ASSERT_NE(p.store(), nullptr);  // made, but empty
  EXPECT_EQ(p.store()->total, 0);
  EXPECT_EQ(gc_total_count(p.E(), p.L()), 0);
  EXPECT_EQ(VRNEgetnumgconstrs(p.env, p.lp, 6), 0);
}

// An SOS record goes to the SOS store; reading kinds back gives records of
// every kind, nothing for rows and quadratic constraints.
TEST(GcStore, SosRecordsAndReadingKindsBack) {
  Prob p(4);
  int32_t members[3] = {0, 2, 3};
  double weights[3] = {1, 2, 3};
  char name[] = "s";
  GcSosRecord sos{members, weights, 3, '1', name};
  ASSERT_EQ(gc_add_to_problem(p.E(), p.L(), &sos, 5, nullptr), 0);
  EXPECT_EQ(VRNgetnumsos(p.env, p.lp), 1);
  EXPECT_EQ(VRNEgetnumgconstrs(p.env, p.lp, 5), 1);
  ASSERT_EQ(p.ind(1, {0, 2}, "k"), 0);
  void *out[2] = {reinterpret_cast<void *>(7), nullptr};
  EXPECT_EQ(gc_get_constraints(p.E(), p.L(), 3, 0, 0, out), 0);
  EXPECT_EQ(out[0], reinterpret_cast<void *>(7));  // untouched
  EXPECT_EQ(gc_get_constraints(p.E(), p.L(), 1, 0, 0, out), VRNERR_INDEX_RANGE);
  EXPECT_EQ(gc_get_constraints(p.E(), p.L(), 27, 0, 0, out), VRNERR_BAD_ARGUMENT);
  EXPECT_EQ(gc_get_constraints(p.E(), p.L(), 5, 0, 1, out), VRNERR_INDEX_RANGE);
  ASSERT_EQ(gc_get_constraints(p.E(), p.L(), 5, 0, 0, out), 0);
  const auto *r = static_cast<const GcSosRecord *>(out[0]);
  ASSERT_EQ(r->count, 3);
  EXPECT_EQ(r->members[2], 3);
  EXPECT_EQ(r->weights[1], 2);
  EXPECT_EQ(r->type, '1');
  ASSERT_NE(r->name, nullptr);
  EXPECT_EQ(std::string(r->name), "s");
  mem_free(p.E()->allocator, &out[0]);
  // Names of kind 5 are the SOS store's.
  EXPECT_EQ(std::string(gc_get_name(p.E(), p.L(), 5, 0)), "s");
  ASSERT_EQ(gc_set_name(p.E(), p.L(), 5, 0, "t"), 0);
  EXPECT_EQ(std::string(gc_get_name(p.E(), p.L(), 5, 0)), "t");
  ASSERT_EQ(gc_get_constraints(p.E(), p.L(), 6, 0, 0, out), 0);
  const auto *c = static_cast<const IndicatorConstraint *>(out[0]);
  EXPECT_EQ(c->indicator.columns[0], 1);
  EXPECT_EQ(c->linear.expr.list.count, 2);
  gc_kind_ops(p.E(), 6)->release(p.E(), &out[0]);
  EXPECT_EQ(out[0], nullptr);
}

TEST(GcStore, AddingToAnLpMakesItAMip) {
  Prob p(3);
  EXPECT_EQ(VRNgetprobtype(p.env, p.lp), LP_PROB_LP);
  ASSERT_EQ(p.abs(0, 1), 0);
  EXPECT_EQ(VRNgetprobtype(p.env, p.lp), LP_PROB_MILP);
  char t[4] = {0};
  ASSERT_EQ(VRNgetctype(p.env, p.lp, t, 0, 2), 0);
  EXPECT_EQ(std::string(t, 3), "CCC");
}

TEST(GcStore, NamesAndDefaultNames) {
  Prob p(3);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(p.abs(0, 1), 0);
  ASSERT_EQ(p.abs(0, 1, "named"), 0);
  const NameSet *names = gc_get_name_set(p.store(), GC_KIND_PWL);
  ASSERT_NE(names, nullptr);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(std::string(util_get_name(names, k)), "p" + std::to_string(k + 1));
  EXPECT_EQ(std::string(util_get_name(names, 3)), "named");
  int idx = -1;
  EXPECT_EQ(VRNgetpwlindex(p.env, p.lp, "named", &idx), 0);
  EXPECT_EQ(idx, 3);
  EXPECT_EQ(VRNgetpwlindex(p.env, p.lp, "absent", &idx), VRNERR_NAME_NOT_FOUND);
  // A name set made by renaming gets 'i' defaults whatever the kind.
  ASSERT_EQ(p.ind(2, {0}), 0);
  ASSERT_EQ(p.ind(2, {1}), 0);
  ASSERT_EQ(gc_set_name(p.E(), p.L(), GC_KIND_INDICATOR, 1, "second"), 0);
  EXPECT_EQ(std::string(gc_get_name(p.E(), p.L(), GC_KIND_INDICATOR, 0)), "i1");
  EXPECT_EQ(std::string(gc_get_name(p.E(), p.L(), GC_KIND_INDICATOR, 1)), "second");
  EXPECT_EQ(gc_set_name(p.E(), p.L(), GC_KIND_INDICATOR, 2, "x"), VRNERR_INDEX_RANGE);
  // Names with control characters are refused and nothing is added.
  EXPECT_EQ(p.abs(0, 1, "bad\tname"), VRNERR_CNTRL_IN_NAME);
  EXPECT_EQ(VRNgetnumpwl(p.env, p.lp), 4);
  // Four constraints with x = 1 and one indicator term on 1; the refused add
  // took its uses back.
  EXPECT_EQ(gc_column_use_count(p.L(), 1), 5);
}

TEST(GcStore, ListGrowsFrom32To64) {
  Prob p(3);
  for (int k = 0; k < 32; ++k) ASSERT_EQ(p.abs(0, 1), 0);
  EXPECT_EQ(p.store()->kinds[GC_KIND_PWL].capacity, 32);
  ASSERT_EQ(p.abs(0, 1), 0);
  EXPECT_EQ(p.store()->kinds[GC_KIND_PWL].capacity, 64);
  EXPECT_EQ(p.store()->total, 33);
}

TEST(GcStore, DeleteByRangeAndKindChecks) {
  Prob p(4);
  EXPECT_EQ(VRNEdelgconstrs(p.env, p.lp, 6, 0, 0), VRNERR_INDEX_RANGE);  // no store
  ASSERT_EQ(p.ind(3, {0}), 0);
  EXPECT_EQ(VRNEdelgconstrs(p.env, p.lp, 6, 1, 0), 0);   // end < begin: nothing
  EXPECT_EQ(VRNgetnumindconstrs(p.env, p.lp), 1);
  EXPECT_EQ(VRNEdelgconstrs(p.env, p.lp, 40, 0, 0), VRNERR_BAD_ARGUMENT);
  EXPECT_EQ(VRNEdelgconstrs(p.env, p.lp, 27, 0, 0), VRNERR_BAD_ARGUMENT);
  EXPECT_EQ(VRNEdelgconstrs(p.env, p.lp, 0, 0, 0), VRNERR_BAD_ARGUMENT);
  EXPECT_EQ(VRNEdelgconstrs(p.env, p.lp, 6, 0, 1), VRNERR_INDEX_RANGE);
  // SOS sets past the end are checked against the sets held.
  EXPECT_EQ(VRNEdelgconstrs(p.env, p.lp, 5, 0, 3), VRNERR_INDEX_RANGE);
  ASSERT_EQ(VRNEdelgconstrs(p.env, p.lp, 6, 0, 0), 0);
  // The last one gone frees the store.
  EXPECT_EQ(p.store(), nullptr);
  for (int kind = 6; kind < 27; ++kind) EXPECT_EQ(VRNEgetnumgconstrs(p.env, p.lp, kind), 0);
  // Rows through the same call.
  EXPECT_EQ(VRNEdelgconstrs(p.env, p.lp, 3, 0, 0), 0);
  EXPECT_EQ(VRNgetnumrows(p.env, p.lp), 0);
}

// Quadratic constraints (kind 4) through the same call: a range goes with its
// names, the later ones move down, a bad range is refused and changes
// nothing, and the last one gone leaves an LP.
TEST(GcStore, DeleteQuadraticConstraintsByRange) {
  Prob p(3);
  const int lin[1] = {2};
  const double linval[1] = {1};
  const int qi[1] = {0}, qj[1] = {1};
  for (int k = 0; k < 4; ++k) {
    const std::string name = "q" + std::to_string(k);
    const double qv[1] = {1.0 + k};
    ASSERT_EQ(VRNaddqconstr(p.env, p.lp, 1, 1, 10.0 + k, 'L', lin, linval, qi, qj, qv, name.c_str()), 0);
  }
  ASSERT_EQ(VRNEgetnumgconstrs(p.env, p.lp, 4), 4);
  EXPECT_EQ(VRNEdelgconstrs(p.env, p.lp, 4, 2, 4), VRNERR_INDEX_RANGE);
  EXPECT_EQ(VRNEdelgconstrs(p.env, p.lp, 4, 2, 1), 0);   // end < begin: nothing
  EXPECT_EQ(VRNEgetnumgconstrs(p.env, p.lp, 4), 4);
  ASSERT_EQ(VRNEdelgconstrs(p.env, p.lp, 4, 1, 2), 0);
  ASSERT_EQ(VRNgetnumqconstrs(p.env, p.lp), 2);
  const char *kept[2] = {"q0", "q3"};
  const double kept_rhs[2] = {10, 13}, kept_q[2] = {1, 4};
  for (int k = 0; k < 2; ++k) {
    char name[16] = {};
    int surplus = 0, linnz = 0, qnz = 0, ls = 0, qs = 0, li[4], ri[4], ci[4];
    double rhs = 0, lv[4], qv[4];
    char sense = 0;
    ASSERT_EQ(VRNgetqconstrname(p.env, p.lp, name, sizeof name, &surplus, k), 0);
    EXPECT_STREQ(name, kept[k]);
    ASSERT_EQ(VRNgetqconstr(p.env, p.lp, &linnz, &qnz, &rhs, &sense, li, lv, 4, &ls, ri, ci, qv, 4, &qs, k), 0);
    EXPECT_EQ(rhs, kept_rhs[k]);
    ASSERT_EQ(qnz, 1);
    EXPECT_EQ(qv[0], kept_q[k]);
  }
  ASSERT_EQ(VRNEdelgconstrs(p.env, p.lp, 4, 0, 1), 0);
  EXPECT_EQ(VRNgetnumqconstrs(p.env, p.lp), 0);
  EXPECT_EQ(VRNgetprobtype(p.env, p.lp), VRNPROB_LP);
}

TEST(GcStore, DeleteFlaggedKeepsNamesInOrder) {
  Prob p(4);
  for (const char *n : {"a", "b", "c", "d"}) ASSERT_EQ(p.abs(0, 1, n), 0);
  int flags[4] = {1, 0, 1, 0};
  ASSERT_EQ(VRNdelsetpwl(p.env, p.lp, flags), 0);
  EXPECT_EQ(flags[0], -1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(flags[2], -1);
  EXPECT_EQ(flags[3], 1);
  ASSERT_EQ(VRNgetnumpwl(p.env, p.lp), 2);
  EXPECT_EQ(std::string(gc_get_name(p.E(), p.L(), GC_KIND_PWL, 0)), "b");
  EXPECT_EQ(std::string(gc_get_name(p.E(), p.L(), GC_KIND_PWL, 1)), "d");
  EXPECT_EQ(gc_column_use_count(p.L(), 1), 2);
  EXPECT_EQ(gc_delete_flagged(p.E(), p.L(), GC_KIND_PWL, nullptr), VRNERR_NULL_POINTER);
  EXPECT_EQ(gc_delete_flagged(p.E(), p.L(), 30, flags), VRNERR_BAD_ARGUMENT);
  EXPECT_EQ(VRNdelpwl(p.env, p.lp, 0, 1), 0);
  EXPECT_EQ(VRNgetnumpwl(p.env, p.lp), 0);
}

// Column deletions renumber every list: columns below the range stay, those
// inside go with their coefficients, those after move down.
TEST(GcStore, ColumnDeletionRenumbers) {
  Prob p(10);
  ASSERT_EQ(p.ind(9, {2, 5}), 0);   // indicator 9, terms on 2 and 5
  ASSERT_EQ(p.ind(2, {5}), 0);      // only term on 5
  ASSERT_EQ(p.abs(9, 2), 0);
  ASSERT_EQ(VRNdelcols(p.env, p.lp, 3, 5), 0);
  const IndicatorConstraint *a = gc_indicator_at(p.store(), 0), *b = gc_indicator_at(p.store(), 1);
  EXPECT_EQ(columns_of(a->indicator), std::vector<int>({6}));
  EXPECT_EQ(columns_of(a->linear.expr.list), std::vector<int>({2}));
  EXPECT_EQ(a->linear.expr.coefs[0], 1.0);
  EXPECT_EQ(columns_of(b->indicator), std::vector<int>({2}));
  EXPECT_TRUE(columns_of(b->linear.expr.list).empty());
  PwlView v{};
  ASSERT_EQ(gc_pwl_view(p.store(), 0, &v), 0);
  EXPECT_EQ(v.y, 6);
  EXPECT_EQ(v.x, 2);
  // The use counts follow the columns.
  EXPECT_EQ(gc_column_use_count(p.L(), 6), 2);
  EXPECT_EQ(gc_column_use_count(p.L(), 2), 3);
  EXPECT_EQ(gc_column_use_count(p.L(), 9), 0);
  // A flagged deletion through the set form.
  int del[7] = {0, 0, 1, 0, 0, 0, 0};
  ASSERT_EQ(VRNdelsetcols(p.env, p.lp, del), 0);
  EXPECT_TRUE(columns_of(gc_indicator_at(p.store(), 1)->indicator).empty());
  ASSERT_EQ(gc_pwl_view(p.store(), 0, &v), 0);
  EXPECT_EQ(v.y, 5);
  EXPECT_EQ(v.x, -1);
}

TEST(GcStore, CopiesGoWithTheProblem) {
  Prob p(4);
  ASSERT_EQ(p.ind(3, {0, 1}, "ind"), 0);
  ASSERT_EQ(p.abs(2, 1, "abs"), 0);
  int st = -1;
  VRNLPptr c = VRNcloneprob(p.env, p.lp, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(VRNgetnumindconstrs(p.env, c), 1);
  EXPECT_EQ(VRNgetnumpwl(p.env, c), 1);
  int idx = -1;
  EXPECT_EQ(VRNgetindconstrindex(p.env, c, "ind", &idx), 0);
  EXPECT_EQ(idx, 0);
  // The copy owns its records: deleting in it leaves the source alone.
  ASSERT_EQ(VRNEdelgconstrs(p.env, c, 6, 0, 0), 0);
  EXPECT_EQ(VRNgetnumindconstrs(p.env, p.lp), 1);
  VRNfreeprob(p.env, &c);
  // A copy from no store leaves none.
  EXPECT_EQ(gc_copy_store(p.E(), p.L(), nullptr), 0);
  EXPECT_EQ(VRNEgetnumgconstrs(p.env, p.lp, 9), 0);
}

// --- column lists -----------------------------------------------------------

TEST(GcLists, ActivityBoundsAreWidenedOutward) {
  Prob p(2);
  GcLinearExpr e{};
  const int cols[2] = {0, 1};
  const double coefs[2] = {2, -3};
  ASSERT_EQ(gc_linear_expr_assign(p.E(), &e, 2, cols, coefs), 0);
  const double lb[2] = {0, 1}, ub[2] = {4, 1e20};
  double lo = 0, hi = 0;
  gc_linear_expr_bounds(&e, lb, ub, nullptr, &lo, &hi, env_counter(p.E()));
  EXPECT_EQ(lo, -1e20);
  EXPECT_EQ(hi, 8 * (1 + 0x1p-52) - 3 * (1 - 1.5 * 0x1p-52));
  EXPECT_GT(hi, 5.0);
  // A semi-continuous column counts from 0 when the types are given.
  const int one[1] = {0};
  const double c1[1] = {1};
  ASSERT_EQ(gc_linear_expr_assign(p.E(), &e, 1, one, c1), 0);
  const double slb[1] = {2}, sub[1] = {5};
  gc_linear_expr_bounds(&e, slb, sub, "S", &lo, &hi, env_counter(p.E()));
  EXPECT_EQ(lo, 0.0);
  gc_linear_expr_bounds(&e, slb, sub, nullptr, &lo, &hi, env_counter(p.E()));
  EXPECT_GT(lo, 1.99);
  gc_linear_expr_free(p.E(), &e);
}

TEST(GcLists, DropTinyAndAppend) {
  Prob p(8);
  GcLinearConstraint c{};
  ASSERT_EQ(gc_linear_cons_init(p.E(), &c, 0), 0);
  const int cols[3] = {3, 4, 7};
  const double coefs[3] = {1e-12, 2, -5e-10};
  ASSERT_EQ(gc_linear_cons_assign(p.E(), &c, 3, cols, coefs, 'G', 1e-10), 0);
  c.expr.constant = 1e-10;
  gc_linear_cons_drop_tiny(&c, env_counter(p.E()), 1e-9);
  ASSERT_EQ(c.expr.list.count, 1);
  EXPECT_EQ(c.expr.list.columns[0], 4);
  EXPECT_EQ(c.expr.coefs[0], 2);
  EXPECT_EQ(c.expr.constant, 0);
  EXPECT_EQ(c.rhs, 0);
  // Append beyond the capacity: exactly count + n, sense and rhs kept.
  const int two[2] = {1, 2};
  const double tv[2] = {1, 1};
  GcLinearConstraint d{};
  ASSERT_EQ(gc_linear_cons_init(p.E(), &d, 2), 0);
  ASSERT_EQ(gc_linear_cons_assign(p.E(), &d, 2, two, tv, 'E', 7), 0);
  ASSERT_EQ(gc_linear_cons_append(p.E(), &d, 3, cols, coefs), 0);
  EXPECT_EQ(d.expr.list.capacity, 5);
  EXPECT_EQ(d.expr.list.count, 5);
  EXPECT_EQ(d.sense, 'E');
  EXPECT_EQ(d.rhs, 7);
  EXPECT_EQ(d.expr.list.columns[4], 7);
  GcLinearExpr empty{};
  empty.constant = 7;
  EXPECT_EQ(gc_linear_activity(&empty, nullptr, env_counter(p.E())), 0.0);
  gc_linear_cons_free(p.E(), &c);
  gc_linear_cons_free(p.E(), &d);
}

// --- indicators -----------------------------------------------------------------

TEST(Indicators, AddAndGet) {
  Prob p(4);
  EXPECT_EQ(VRNEaddindconstr(p.env, p.lp, 3, 0, 0, 2.0, 'L', nullptr, nullptr, 1, nullptr), 0);
  EXPECT_EQ(VRNEaddindconstr(p.env, p.lp, 3, 0, -1, 2.0, 'L', nullptr, nullptr, 1, nullptr), VRNERR_BAD_ARGUMENT);
  const int cols[2] = {0, 1};
  const double vals[2] = {0, 3};
  ASSERT_EQ(VRNEaddindconstr(p.env, p.lp, 2, 1, 2, 4.0, 'G', cols, vals, 3, "k"), 0);
  int indvar = -2, compl_ = -2, nz = -2, surplus = 0, type = 0;
  double rhs = 0;
  char sense = 0;
  int ind[4];
  double val[4];
  EXPECT_EQ(VRNEgetindicator(p.env, p.lp, &indvar, &compl_, &nz, &rhs, &sense, ind, val, 0, &surplus, &type, 1),
            VRNERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -1);
  ASSERT_EQ(VRNEgetindicator(p.env, p.lp, &indvar, &compl_, &nz, &rhs, &sense, ind, val, 4, &surplus, &type, 1), 0);
  EXPECT_EQ(indvar, 2);
  EXPECT_EQ(compl_, 1);
  EXPECT_EQ(nz, 1);  // the zero coefficient is dropped
  EXPECT_EQ(ind[0], 1);
  EXPECT_EQ(val[0], 3);
  EXPECT_EQ(rhs, 4.0);
  EXPECT_EQ(sense, 'G');
  EXPECT_EQ(type, 3);
  EXPECT_EQ(surplus, 0);
  EXPECT_EQ(VRNEgetindicator(p.env, p.lp, &indvar, &compl_, &nz, &rhs, &sense, ind, val, 4, &surplus, &type, 2),
            VRNERR_INDEX_RANGE);
  EXPECT_EQ(VRNEgetindicator(p.env, p.lp, &indvar, &compl_, nullptr, &rhs, &sense, ind, val, 4, &surplus, &type, 0),
            VRNERR_NULL_POINTER);
  // The classic query reads the same record.
  ASSERT_EQ(VRNgetindconstr(p.env, p.lp, &indvar, &compl_, &nz, &rhs, &sense, ind, val, 4, &surplus, 1), 0);
  EXPECT_EQ(nz, 1);
  char name[8];
  VRNLONG room = 0;
  int isurplus = 0;
  (void)room;
  EXPECT_EQ(VRNgetindconstrname(p.env, p.lp, name, 8, &isurplus, 1), 0);
  EXPECT_EQ(std::string(name), "k");
  EXPECT_EQ(VRNgetindconstrname(p.env, p.lp, name, 8, &isurplus, 0), 0);
  EXPECT_EQ(std::string(name), "i1");
}

// Indices outside the columns are refused whatever the data-check setting:
// the indicator column with 1201 like every column index.
TEST(Indicators, IndicesAreCheckedAtDataCheckZero) {
  Prob p(3);
  ASSERT_EQ(VRNsetintparam(p.env, VRN_PARAM_DATACHECK, 0), 0);
  const int bad[1] = {3};
  const double one[1] = {1};
  EXPECT_NE(VRNEaddindconstr(p.env, p.lp, 0, 0, 1, 1.0, 'L', bad, one, 1, nullptr), 0);
  EXPECT_NE(VRNEaddindconstr(p.env, p.lp, 3, 0, 0, 1.0, 'L', nullptr, nullptr, 1, nullptr), 0);
  EXPECT_NE(VRNEaddindconstr(p.env, p.lp, -2, 0, 0, 1.0, 'L', nullptr, nullptr, 1, nullptr), 0);
  EXPECT_NE(gc_add_indicator(p.E(), p.L(), 7, 0, 1, 'L', 1.0, bad, one, 1, nullptr), 0);
  EXPECT_EQ(VRNgetnumindconstrs(p.env, p.lp), 0);
  EXPECT_EQ(VRNEaddindconstr(p.env, p.lp, -1, 0, 0, 1.0, 'L', nullptr, nullptr, 1, nullptr), 0);
  EXPECT_EQ(VRNgetnumindconstrs(p.env, p.lp), 1);
}

TEST(Indicators, CheckRules) {
  Prob p(2);
  const int x[1] = {0};
  const double one[1] = {1};
  // z = 0 -> x <= 5 (complemented type 1).
  ASSERT_EQ(VRNEaddindconstr(p.env, p.lp, 1, 1, 1, 5.0, 'L', x, one, 1, nullptr), 0);
  // z = 1 <- x <= 5 (type 2: z = 0 needs x > 5).
  ASSERT_EQ(VRNEaddindconstr(p.env, p.lp, 1, 0, 1, 5.0, 'L', x, one, 2, nullptr), 0);
  ASSERT_EQ(VRNEaddindconstr(p.env, p.lp, 1, 0, 1, 5.0, 'L', x, one, 3, nullptr), 0);
  struct Case {
    double x, z;
    int expect[3];
  } cases[] = {
      {6, 0, {0, 1, 1}},
      {6, 1, {1, 1, 0}},
      {4, 0, {1, 0, 0}},
      {4, 1, {1, 1, 1}},
      {4, 0.5, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    const double v[2] = {c.x, c.z};
    for (int i = 0; i < 3; ++i) {
      const IndicatorConstraint *r = gc_indicator_at(p.store(), i);
      EXPECT_EQ(gc_indicator_check(p.E(), r, v, nullptr), c.expect[i]) << c.x << " " << c.z << " " << i;
    }
  }
  const double v[2] = {6, 0};
  EXPECT_EQ(gc_count_violations(p.E(), p.L(), v), 1);
  // Infeasibilities: the forward rule of type 1 reports -F, the reverse of
  // type 2 the missing part of the gap.
  double infeas[3];
  ASSERT_EQ(VRNgetindconstrinfeas(p.env, p.lp, v, infeas, 0, 2), 0);
  EXPECT_EQ(infeas[0], 1.0);
  EXPECT_EQ(infeas[1], 0.0);
  EXPECT_EQ(infeas[2], 0.0);
  const double w[2] = {4, 0};
  ASSERT_EQ(VRNgetindconstrinfeas(p.env, p.lp, w, infeas, 0, 2), 0);
  EXPECT_NEAR(infeas[1], -1 - 1e-3, 1e-12);
  EXPECT_EQ(VRNgetindconstrinfeas(p.env, p.lp, w, infeas, 1, 3), VRNERR_INDEX_RANGE);
  EXPECT_EQ(VRNdelindconstrs(p.env, p.lp, 2, 1), VRNERR_INDEX_RANGE);
  EXPECT_EQ(VRNdelindconstrs(p.env, p.lp, 0, 1), 0);
  EXPECT_EQ(VRNgetnumindconstrs(p.env, p.lp), 1);
}

// --- piecewise-linear constraints -------------------------------------------------

struct Pwl {
  int y, x, n;
  double before, after;
  std::vector<double> bx, by;
};

Pwl get_pwl(const Prob &p, int which) {
  Pwl r{};
  int surplus = 0;
  const int st = VRNgetpwl(p.env, p.lp, which, &r.y, &r.x, &r.before, &r.after, &r.n, nullptr, nullptr, 0, &surplus);
  EXPECT_EQ(st, r.n > 0 ? VRNERR_NEGATIVE_SURPLUS : 0);
  EXPECT_EQ(surplus, -r.n);
  r.bx.resize(r.n);
  r.by.resize(r.n);
  EXPECT_EQ(VRNgetpwl(p.env, p.lp, which, &r.y, &r.x, &r.before, &r.after, &r.n, r.bx.data(), r.by.data(), r.n,
                      &surplus),
            0);
  EXPECT_EQ(surplus, 0);
  return r;
}

TEST(PiecewiseLinear, AbsoluteValue) {
  Prob p(3);
  ASSERT_EQ(VRNEaddabs(p.env, p.lp, 1, 0, nullptr), 0);
  const Pwl f = get_pwl(p, 0);
  EXPECT_EQ(f.y, 1);
  EXPECT_EQ(f.x, 0);
  EXPECT_EQ(f.before, -1);
  EXPECT_EQ(f.after, 1);
  ASSERT_EQ(f.n, 1);
  EXPECT_EQ(f.bx[0], 0);
  EXPECT_EQ(f.by[0], 0);
  const PwlConstraint *r = gc_pwl_at(p.store(), 0);
  ASSERT_EQ(r->count, 3);
  EXPECT_EQ(r->px[0], -1e20);
  EXPECT_EQ(r->py[0], 1e20);
  EXPECT_EQ(r->px[2], 1e20);
  EXPECT_EQ(r->py[2], 1e20);
  EXPECT_EQ(VRNEaddabs(p.env, p.lp, 3, 0, nullptr), VRNERR_INDEX_RANGE);
  EXPECT_EQ(VRNEaddabs(p.env, p.lp, 0, -1, nullptr), VRNERR_INDEX_RANGE);
  // A column still in the change cache counts.
  ASSERT_EQ(VRNnewcols(p.env, p.lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(VRNEaddabs(p.env, p.lp, 3, 0, nullptr), 0);
  EXPECT_EQ(VRNgetnumpwl(p.env, p.lp), 2);
  // |x| checked at a few points.
  for (double x : {-3.0, 0.0, 2.5}) {
    const double v[3] = {x, std::fabs(x), 0};
    EXPECT_EQ(gc_pwl_check(p.E(), r, v, nullptr), 1) << x;
    const double w[3] = {x, std::fabs(x) + 0.1, 0};
    EXPECT_EQ(gc_pwl_check(p.E(), r, w, nullptr), 0) << x;
  }
}

// Breakpoints that all lie at an infinite x leave no finite point to fix the
// function's values: refused as ill-defined, and nothing is added.
TEST(PiecewiseLinear, NoFiniteBreakpointIsIllDefined) {
  struct Case {
    int n;
    double bx[2], by[2];
  } cases[] = {{1, {2e24, 0}, {1, 0}}, {1, {-1e30, 0}, {0, 0}}, {1, {1e20, 0}, {0, 0}}, {2, {-1e20, 1e20}, {0, 0}}};
  Prob p(3);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bx[0]);
    EXPECT_EQ(VRNaddpwl(p.env, p.lp, 1, 0, 2, -3, c.n, c.bx, c.by, nullptr), VRNERR_ILL_DEFINED_PWL);
    EXPECT_EQ(VRNgetnumpwl(p.env, p.lp), 0);
  }
  const double bx[2] = {0, 2e24}, by[2] = {0, 1};
  EXPECT_EQ(VRNaddpwl(p.env, p.lp, 1, 0, 2, -3, 2, bx, by, nullptr), 0);
}

TEST(PiecewiseLinear, NormalisedPoints) {
  Prob p(3);
  const double bx[3] = {0, 1, 2}, by[3] = {0, 1, 2};
  ASSERT_EQ(VRNaddpwl(p.env, p.lp, 1, 0, 1, 1, 3, bx, by, nullptr), 0);
  const PwlConstraint *r = gc_pwl_at(p.store(), 0);
  ASSERT_EQ(r->count, 3);
  EXPECT_EQ(r->px[0], -1e20);
  EXPECT_EQ(r->px[1], 2);
  EXPECT_EQ(r->py[1], 2);
  EXPECT_EQ(r->px[2], 1e20);
  // Without rays: (0, 0), (2, 2), both slopes reported as 1e20.
  ASSERT_EQ(VRNaddpwl(p.env, p.lp, 1, 0, 1e20, 1e20, 3, bx, by, nullptr), 0);
  const Pwl f = get_pwl(p, 1);
  EXPECT_EQ(f.before, 1e20);
  EXPECT_EQ(f.after, 1e20);
  ASSERT_EQ(f.n, 2);
  EXPECT_EQ(f.bx[1], 2);
  // A jump: any y in [0, 1] at x = 0; y = 0.5 at x = -0.5 is violated.
  const double jx[4] = {-1, 0, 0, 1}, jy[4] = {0, 0, 1, 1};
  ASSERT_EQ(VRNaddpwl(p.env, p.lp, 1, 0, 0, 0, 4, jx, jy, nullptr), 0);
  const PwlConstraint *j = gc_pwl_at(p.store(), 2);
  for (double y : {0.0, 0.4, 1.0}) {
    const double v[3] = {0, y, 0};
    EXPECT_EQ(gc_pwl_check(p.E(), j, v, nullptr), 1) << y;
  }
  const double w[3] = {-0.5, 0.5, 0};
  EXPECT_EQ(gc_pwl_check(p.E(), j, w, nullptr), 0);
  // Refused shapes add nothing.
  const double three[3] = {1, 1, 1}, dec[2] = {1, 0}, ys[3] = {0, 1, 2};
  EXPECT_EQ(VRNaddpwl(p.env, p.lp, 1, 0, 0, 0, 3, three, ys, nullptr), VRNERR_ILL_DEFINED_PWL);
  EXPECT_EQ(VRNaddpwl(p.env, p.lp, 1, 0, 0, 0, 2, dec, ys, nullptr), VRNERR_ILL_DEFINED_PWL);
  EXPECT_EQ(VRNaddpwl(p.env, p.lp, 1, 0, 0, 0, 0, dec, ys, nullptr), VRNERR_ILL_DEFINED_PWL);
  EXPECT_EQ(VRNgetnumpwl(p.env, p.lp), 3);
}

TEST(PiecewiseLinear, ExtendedForms) {
  Prob p(3);
  // nbreaks 0: the line of slope 2 through (1, 3).
  const double slope[1] = {2};
  ASSERT_EQ(VRNEaddpwl(p.env, p.lp, 1, 0, nullptr, 1, slope, 0, 1, 3, nullptr), 0);
  const PwlConstraint *r = gc_pwl_at(p.store(), 0);
  for (double x : {-2.0, 1.0, 4.0}) {
    const double v[3] = {x, 3 + 2 * (x - 1), 0};
    EXPECT_EQ(gc_pwl_check(p.E(), r, v, nullptr), 1) << x;
  }
  // Values form, as VRNaddpwl.
  const double bx[2] = {0, 2}, vals[2] = {1, 5};
  ASSERT_EQ(VRNEaddpwl(p.env, p.lp, 1, 2, bx, 2, vals, 0, -1, 0, nullptr), 0);
  Pwl f = get_pwl(p, 1);
  EXPECT_EQ(f.before, -1);
  EXPECT_EQ(f.after, 0);
  EXPECT_EQ(f.by[1], 5);
  // Slopes form: slopes -1 | 2 | 0 through the anchor (1, 4): f(0) = 2, f(2) = 6.
  const double sl[3] = {-1, 2, 0};
  ASSERT_EQ(VRNEaddpwl(p.env, p.lp, 1, 2, bx, 3, sl, 0, 1, 4, nullptr), 0);
  f = get_pwl(p, 2);
  ASSERT_EQ(f.n, 2);
  EXPECT_EQ(f.by[0], 2);
  EXPECT_EQ(f.by[1], 6);
  // An anchor on a jump is refused; so are bad counts.
  const double jx[2] = {1, 1}, js[3] = {0, 2, 0};
  EXPECT_EQ(VRNEaddpwl(p.env, p.lp, 1, 2, jx, 3, js, 0, 1, 0, nullptr), VRNERR_ILL_DEFINED_PWL);
  EXPECT_EQ(VRNEaddpwl(p.env, p.lp, 1, -1, bx, 3, sl, 0, 1, 4, nullptr), VRNERR_BAD_ARGUMENT);
  EXPECT_EQ(VRNEaddpwl(p.env, p.lp, 1, 2, bx, 5, sl, 0, 1, 4, nullptr), VRNERR_BAD_ARGUMENT);
  EXPECT_EQ(VRNEaddpwl(p.env, p.lp, 1, 0, nullptr, 0, sl, 0, 1, 4, nullptr), VRNERR_BAD_ARGUMENT);
  EXPECT_EQ(VRNEaddpwl(p.env, p.lp, 1, 2, bx, 3, sl, 3, 1, 4, nullptr), VRNERR_INDEX_RANGE);
  EXPECT_EQ(VRNgetnumpwl(p.env, p.lp), 3);
}

}  // namespace

// --- the compact indicator set ----------------------------------------------------

namespace {

TEST(IndicatorSetOps, AddIndexCopyAndBits) {
  Prob p(6);
  IndicatorSet *s = nullptr;
  ASSERT_EQ(mip_create_indicator_set(p.E(), 4, &s), 0);
  // z0 -> x3 <= 2, z0 (complemented) -> x4 >= 1, z1 -> x3 = 0 (always active), z2 -> x5 <= 1 (dropped).
  ASSERT_EQ(mip_add_indicator_to_set(p.E(), s, 0, 3, 0, 'L', 2, 7, nullptr), 0);
  ASSERT_EQ(mip_add_indicator_to_set(p.E(), s, 0, 4, 1, 'G', 1, -1, nullptr), 0);
  ASSERT_EQ(mip_add_indicator_to_set(p.E(), s, 1, 3, 0, 'E', 0, 3, nullptr), 0);
  ASSERT_EQ(mip_add_indicator_to_set(p.E(), s, 2, 5, 0, 'L', 1, 5, "last"), 0);
  EXPECT_EQ(mip_add_indicator_to_set(p.E(), s, 2, 5, 0, 'L', 1, -1, nullptr), 9016);  // full
  EXPECT_EQ(std::string(util_get_name(s->names, 0)), "i1");
  EXPECT_EQ(std::string(util_get_name(s->names, 3)), "last");
  s->state[2] = 4;
  s->state[3] = 5;
  ASSERT_EQ(mip_index_indicators_by_indicator_column(p.E(), s, 6, 1), 0);
  ASSERT_EQ(mip_index_indicators_by_constrained_column(p.E(), s, 6, 1), 0);
  // Column 0 holds entries 0 and 1; states 4 and 5 are left out.
  EXPECT_EQ(s->by_indicator_start[0], 0u);
  EXPECT_EQ(s->by_indicator_start[1], 2u);
  EXPECT_EQ(s->by_indicator_start[6], 2u);
  EXPECT_EQ(s->by_indicator_entries[0], 0);
  EXPECT_EQ(s->by_indicator_entries[1], 1);
  // Column 3 is constrained by entries 0 and 2 (state 4 stays), 5 by none.
  EXPECT_EQ(s->by_constrained_start[3], 0u);
  EXPECT_EQ(s->by_constrained_start[4], 2u);
  EXPECT_EQ(s->by_constrained_entries[1], 2);
  EXPECT_EQ(s->by_constrained_start[6], 3u);
  std::vector<uint32_t> flags(6, 0);
  mip_set_indicator_column_bits(s, flags.data());
  EXPECT_EQ(flags[0], 0x1000u | 0x2000u | 0x4000u);  // state 1 and state -1 entries
  EXPECT_EQ(flags[1], 0u);                            // state 4: constrained column only
  EXPECT_EQ(flags[3], 0x7000u);
  EXPECT_EQ(flags[4], 0x5000u);
  EXPECT_EQ(flags[5], 0u);
  // Rows 3 to 5 deleted: linked rows 3, 5 become -1, row 7 becomes 4.
  mip_renumber_indicator_rows(s, 3, 5);
  EXPECT_EQ(s->linked_row[0], 4);
  EXPECT_EQ(s->linked_row[2], -1);
  EXPECT_EQ(s->linked_row[3], -1);
  IndicatorSet *c = nullptr;
  ASSERT_EQ(mip_copy_indicator_set(p.E(), &c, s, 0, 6), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->count, 4);
  EXPECT_EQ(c->capacity, 4);
  EXPECT_EQ(c->by_constrained_entries[1], 2);
  EXPECT_EQ(std::string(util_get_name(c->names, 3)), "last");
  int64_t *beg = nullptr;
  int32_t *cnt = nullptr, *rows = nullptr;
  double *vals = nullptr;
  ASSERT_EQ(mip_indicator_column_form(p.E(), c, 6, &beg, &cnt, &rows, &vals), 0);
  EXPECT_EQ(cnt[3], 2);
  EXPECT_EQ(beg[4], 2);
  EXPECT_EQ(rows[beg[5]], 3);
  EXPECT_EQ(vals[0], 1.0);
  for (void *q : {static_cast<void *>(&beg), static_cast<void *>(&cnt), static_cast<void *>(&rows),
                  static_cast<void *>(&vals)})
    mem_free(p.E()->allocator, q);
  // Out of memory at each of the form's allocations (its four arrays and the
  // fill positions): the no-memory status and no array handed out; with the
  // next allocation spared, each column's entries list exactly its rows.
  for (int budget = 0; budget <= 5; ++budget) {
    SCOPED_TRACE(budget);
    vtest::FailingAllocator fa(budget);
    Allocator *saved = p.E()->allocator;
    p.E()->allocator = &fa.base;
    const int st = mip_indicator_column_form(p.E(), c, 6, &beg, &cnt, &rows, &vals);
    if (budget < 5) {
      EXPECT_EQ(st, VRNERR_NO_MEMORY);
      EXPECT_TRUE(!beg && !cnt && !rows && !vals);
    } else {
      ASSERT_EQ(st, 0);
      for (int col = 0; col < 6; ++col)
        for (int64_t e = beg[col]; e < beg[col] + cnt[col]; ++e) EXPECT_EQ(c->constrained_column[rows[e]], col);
      for (void *q : {static_cast<void *>(&beg), static_cast<void *>(&cnt), static_cast<void *>(&rows),
                      static_cast<void *>(&vals)})
        mem_free(p.E()->allocator, q);
    }
    p.E()->allocator = saved;
  }
  IndicatorSet *none = reinterpret_cast<IndicatorSet *>(1);
  EXPECT_EQ(mip_copy_indicator_set(p.E(), &none, nullptr, 0, 0), 0);
  EXPECT_EQ(none, nullptr);
  // A violated live entry is counted at a candidate (x3 = 3 with z0 = 1).
  const double x[6] = {1, 0, 0, 3, 2, 9};
  int violated = -1;
  ASSERT_EQ(mip_count_violated_indicators(p.E(), p.L(), c, x, &violated), 0);
  EXPECT_EQ(violated, 2);  // entry 0 (x3 <= 2) and entry 2 (always active, x3 = 0)
  mip_free_indicator_set(p.E(), &c);
  mip_free_indicator_set(p.E(), &s);
  EXPECT_EQ(s, nullptr);
  IndicatorSet *bad = nullptr;
  EXPECT_EQ(mip_create_indicator_set(p.E(), -1, &bad), VRNERR_NO_MEMORY);
}

// A copy of the problem (as a search worker takes it) carries the compact set
// with its indexes, skip flags and big-M values, and owns it.
TEST(IndicatorSetOps, ProblemCopiesCarryTheSet) {
  Prob p(4);
  const int z = 0;
  const char b = 'B';
  ASSERT_EQ(VRNchgctype(p.env, p.lp, 1, &z, &b), 0);
  IndicatorSet *s = nullptr;
  ASSERT_EQ(mip_create_indicator_set(p.E(), 2, &s), 0);
  ASSERT_EQ(mip_add_indicator_to_set(p.E(), s, 0, 2, 0, 'L', 3, -1, "up"), 0);
  ASSERT_EQ(mip_add_indicator_to_set(p.E(), s, 0, 3, 1, 'G', 1, -1, nullptr), 0);
  ASSERT_EQ(mip_index_indicators_by_indicator_column(p.E(), s, 4, 1), 0);
  ASSERT_EQ(mip_index_indicators_by_constrained_column(p.E(), s, 4, 1), 0);
  s->skip = static_cast<int32_t *>(mem_calloc(p.E()->allocator, 2, sizeof(int32_t)));
  s->big_m = mem_alloc_n<double>(p.E(), 2);
  ASSERT_TRUE(s->skip && s->big_m);
  s->skip[1] = 1;
  s->big_m[0] = 7;
  s->big_m[1] = 1;
  s->origin_flag = 0;
  p.L()->data->indicators = s;
  int st = -1;
  VRNLPptr c = VRNcloneprob(p.env, p.lp, &st);
  ASSERT_EQ(st, 0);
  const auto *cs = static_cast<const IndicatorSet *>(reinterpret_cast<vrnlp *>(c)->data->indicators);
  ASSERT_NE(cs, nullptr);
  EXPECT_NE(cs, s);
  EXPECT_EQ(VRNgetnumindconstrs(p.env, c), 2);
  ASSERT_EQ(cs->count, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(cs->indicator_column[i], s->indicator_column[i]);
    EXPECT_EQ(cs->constrained_column[i], s->constrained_column[i]);
    EXPECT_EQ(cs->sense[i], s->sense[i]);
    EXPECT_EQ(cs->rhs[i], s->rhs[i]);
    EXPECT_EQ(cs->state[i], s->state[i]);
  }
  EXPECT_EQ(cs->origin_flag, 0);
  ASSERT_TRUE(cs->skip && cs->big_m && cs->by_indicator_start && cs->by_constrained_start);
  EXPECT_EQ(cs->skip[1], 1);
  EXPECT_EQ(cs->big_m[0], 7);
  for (int j = 0; j <= 4; ++j) {
    EXPECT_EQ(cs->by_indicator_start[j], s->by_indicator_start[j]);
    EXPECT_EQ(cs->by_constrained_start[j], s->by_constrained_start[j]);
  }
  EXPECT_EQ(std::string(util_get_name(cs->names, 0)), "up");
  // The copy is its own: freeing it leaves the source intact.
  VRNfreeprob(p.env, &c);
  EXPECT_EQ(VRNgetnumindconstrs(p.env, p.lp), 2);
  EXPECT_EQ(s->by_constrained_entries[0], 0);
}

// Column deletions renumber a problem's compact set: the entries keep naming
// their columns, with their names, skip flags and big-M values; an entry whose
// indicator or constrained column goes is removed; the indexes are rebuilt.
TEST(IndicatorSetOps, ColumnDeletionRenumbersTheSet) {
  Prob p(6);
  IndicatorSet *s = nullptr;
  ASSERT_EQ(mip_create_indicator_set(p.E(), 3, &s), 0);
  ASSERT_EQ(mip_add_indicator_to_set(p.E(), s, 0, 2, 0, 'L', 3, -1, "a"), 0);
  ASSERT_EQ(mip_add_indicator_to_set(p.E(), s, 0, 4, 1, 'G', 1, -1, "b"), 0);
  ASSERT_EQ(mip_add_indicator_to_set(p.E(), s, 1, 5, 0, 'L', 2, -1, "c"), 0);
  ASSERT_EQ(mip_index_indicators_by_indicator_column(p.E(), s, 6, 1), 0);
  ASSERT_EQ(mip_index_indicators_by_constrained_column(p.E(), s, 6, 1), 0);
  s->skip = static_cast<int32_t *>(mem_calloc(p.E()->allocator, 3, sizeof(int32_t)));
  s->big_m = mem_alloc_n<double>(p.E(), 3);
  ASSERT_TRUE(s->skip && s->big_m);
  for (int i = 0; i < 3; ++i) s->big_m[i] = 10 + i;
  s->skip[2] = 1;
  p.L()->data->indicators = s;
  struct Want {
    int z, col;
    const char *name;
    double big_m;
    int skip;
  };
  auto expect = [&](const std::vector<Want> &want, int ncols) {
    ASSERT_EQ(VRNgetnumindconstrs(p.env, p.lp), static_cast<int>(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
      int z = -1, comp = 0, nz = 0, surplus = 0, col = -1;
      double rhs = 0, val = 0;
      char sense = 0;
      ASSERT_EQ(VRNgetindconstr(p.env, p.lp, &z, &comp, &nz, &rhs, &sense, &col, &val, 1, &surplus,
                                static_cast<int>(i)),
                0);
      EXPECT_EQ(z, want[i].z) << i;
      EXPECT_EQ(col, want[i].col) << i;
      int at = -1;
      ASSERT_EQ(VRNgetindconstrindex(p.env, p.lp, want[i].name, &at), 0) << i;
      EXPECT_EQ(at, static_cast<int>(i));
      EXPECT_EQ(s->big_m[i], want[i].big_m) << i;
      EXPECT_EQ(s->skip[i], want[i].skip) << i;
      // Each entry is listed under its new columns, and nothing else is.
      EXPECT_EQ(s->by_constrained_entries[s->by_constrained_start[want[i].col]], static_cast<int>(i));
    }
    EXPECT_EQ(s->by_constrained_start[ncols], static_cast<uint32_t>(want.size()));
    EXPECT_EQ(s->by_indicator_start[ncols + 1], static_cast<uint32_t>(want.size()));
  };
  // Column 4 goes: entry b goes with it, c moves from column 5 to 4.
  ASSERT_EQ(VRNdelcols(p.env, p.lp, 4, 4), 0);
  expect({{0, 2, "a", 10, 0}, {1, 4, "c", 12, 1}}, 5);
  int missing = -1;
  EXPECT_EQ(VRNgetindconstrindex(p.env, p.lp, "b", &missing), 1210);
  // Column 0 goes by flags: entry a loses its indicator column.
  std::vector<int> del = {1, 0, 0, 0, 0};
  ASSERT_EQ(VRNdelsetcols(p.env, p.lp, del.data()), 0);
  expect({{0, 3, "c", 12, 1}}, 4);
  // Two columns appended: the indexes cover them, empty.
  ASSERT_EQ(VRNnewcols(p.env, p.lp, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  for (const uint32_t *start : {s->by_indicator_start, s->by_constrained_start})
    for (int j = 4; j <= 7; ++j) EXPECT_EQ(start[j], 1u) << j;
}

}  // namespace
