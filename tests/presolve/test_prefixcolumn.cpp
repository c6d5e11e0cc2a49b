// Fixing a column of the mixed-integer presolve at a value: the map code
// alone names a bound the column had at setup, any other value goes on the
// definition list as a compact record.  The way back must give every fixed
// column its value whichever form was chosen: the uncrush of a presolved
// point, the fixed-values map, the crush of a linear form and the crush of
// a start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mipredfixture.h"
#include "presolve/records/crush.h"
#include "presolve/records/record_int.h"
#include "presolve/records/edits.h"
#include "presolve/records/definitions.h"
#include "presolve/presolve.h"
#include "presolve/integer/integer.h"
#include "presolve/setup/setup.h"
#include "presolve/records/postsolve.h"

using mipred::Fixture;
using mipred::Model;

namespace {

// x0 integer in [2, 5], x1 integer in [-3, 4], x2 continuous in [1, 7],
// x3 integer in [3, 3], x4 integer in [0, 10].
Model five_columns() {
  Model m;
  m.obj = {1, -1, 1, 0, 2};
  m.lb = {2, -3, 1, 3, 0};
  m.ub = {5, 4, 7, 3, 10};
  m.rows = {{1, 1, 1, 1, 1}, {0, 0, 1, 0, 1}};
  m.sense = "LG";
  m.rhs = {40, 3};
  m.ctype = "IICII";
  return m;
}

int definitions_of(const PresolveRecord *rec, int j, double *value) {
  int found = 0;
  for (const ColumnDefinition *d = rec->definitions; d; d = d->next)
    if (d->col == j) {
      ++found;
      EXPECT_LE(d->count, 0);
      *value = d->value;
    }
  return found;
}

}  // namespace

TEST(FixColumn, MapCodeOrCompactRecordByTheBoundsAtSetup) {
  struct Case {
    const char *what;
    int col;
    double x;
    int preset;       // map code set before the call (0: the column's own index)
    int derived;      // derived_level of the record
    int code;         // map code after
    bool record;      // a compact record {col, x} is pushed
    double lb, ub;    // working bounds after
  };
  const Case cases[] = {
      {"lower within 1e-10 snaps", 0, 2 + 0.5e-10, 0, 0, -1, false, 2, 5},
      {"upper within 1e-10 snaps", 1, 4 - 0.5e-10, 0, 0, -2, false, -3, 4},
      {"just outside the tolerance", 0, 2 + 1e-9, 0, 0, -3, true, 2, 5},
      {"an inner value", 2, 3.5, 0, 0, -3, true, 1, 7},
      {"a fixed column takes the lower code", 3, 3, 0, 0, -1, false, 3, 3},
      {"a derived problem always records", 0, 2, 0, 1, -3, true, 2, 5},
      {"code -5 stays, with the record", 0, 2, -5, 0, -5, true, 2, 5},
      {"code -8 stays, with the record", 1, 4, -8, 0, -8, true, -3, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(five_columns());
    PresolveRecord *rec = f.setup();
    ASSERT_NE(rec, nullptr);
    rec->derived_level = c.derived;
    if (c.preset) rec->maps.col_map[c.col] = c.preset;
    // The working bound may sit off the setup value by less than the
    // tolerance; the fix puts the setup value back.
    if (c.code == -1) rec->lb[c.col] = c.x;
    if (c.code == -2) rec->ub[c.col] = c.x;
    const PostsolveRecord *stack = rec->stack;
    ASSERT_EQ(pre_fix_column(mipred::E(f.env), rec, c.col, c.x), 0);
    EXPECT_EQ(rec->maps.col_map[c.col], c.code);
    EXPECT_EQ(rec->stack, stack);  // never a stack record
    double v = 0;
    EXPECT_EQ(definitions_of(rec, c.col, &v), c.record ? 1 : 0);
    if (c.record) {
      EXPECT_EQ(v, c.x);
    }
    EXPECT_EQ(rec->lb[c.col], c.lb);
    EXPECT_EQ(rec->ub[c.col], c.ub);
  }
}

TEST(FixColumn, AnAppendedColumnAlwaysRecords) {
  Fixture f(five_columns());
  PresolveRecord *rec = f.setup();
  ASSERT_NE(rec, nullptr);
  const int j = rec->orig_cols;
  ASSERT_EQ(pre_add_columns(mipred::E(f.env), rec, 1, 'I', 0.0, 0.0, 1.0), 0);
  ASSERT_EQ(pre_fix_column(mipred::E(f.env), rec, j, 0.0), 0);
  EXPECT_EQ(rec->maps.col_map[j], -3);
  double v = 1;
  EXPECT_EQ(definitions_of(rec, j, &v), 1);
  EXPECT_EQ(v, 0.0);
}

namespace {

// The presolved problem of the fixture keeps x4 alone, x0 .. x3 removed at
// the values want gives: every way back (uncrush, the fixed-values and
// carried maps, the crush of a form, the original solution, the crush of a
// start) must give those values.
void expect_every_way_back(Fixture &f, const double *want, bool check_dj) {
  Environment *env = mipred::E(f.env);
  PresolveRecord *rec = mipred::L(f.lp)->presolve;
  // Uncrush of presolved points x4 = 0 .. 3.
  for (double x4 : {0.0, 1.0, 3.0}) {
    std::vector<double> x(5, -99);
    const double px[] = {x4};
    ASSERT_EQ(post_uncrush_x(env, mipred::L(f.lp), x.data(), px, 5), 0);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(x[j], want[j]) << "column " << j;
    EXPECT_EQ(x[4], x4);
  }
  // The fixed-values map.
  std::vector<double> fixed(rec->orig_cols);
  ASSERT_EQ(post_fixed_column_values(env, mipred::L(f.lp), fixed.data()), 0);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(fixed[j], want[j]) << "column " << j;
  EXPECT_GE(fixed[4], 1e75);
  // The carried map knows the fixed columns as fixed.
  std::vector<int> carried(rec->orig_cols);
  ASSERT_EQ(post_carried_column_map(env, mipred::L(f.lp), carried.data(), fixed.data()), 0);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(carried[j], -1) << "column " << j;
  EXPECT_EQ(carried[4], 0);
  // The crush of the objective: the fixed columns' cost 2 - 4 + 3 goes to
  // the offset, x4 keeps its term.
  const int ind[] = {0, 1, 2, 3, 4};
  const double val[] = {1, -1, 1, 5, 2};
  int plen = -1;
  double offset = 0;
  int pind[5];
  double pval[5];
  ASSERT_EQ(post_crush_form(env, mipred::L(f.lp), 5, ind, val, &plen, &offset, pind, pval, 1), 0);
  EXPECT_DOUBLE_EQ(offset, 2 - 4 + 3 + 5 * 3);
  ASSERT_EQ(plen, 1);
  EXPECT_EQ(pind[0], 0);
  EXPECT_EQ(pval[0], 2);
  // The solution of the model built from the presolved problem's (not
  // solved: its values read 0): the fixed columns at their values and at
  // the bound their code names.
  std::vector<double> xo(5, -99), djo(5, -99);
  std::vector<int> cs(5, -9), rs(2, -9);
  ASSERT_EQ(post_build_original_solution(env, mipred::L(f.lp), xo.data(), nullptr, nullptr, djo.data(), cs.data(),
                                         rs.data()),
            0);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(xo[j], want[j]) << "column " << j;
  EXPECT_EQ(cs[0], 0);  // at lower
  EXPECT_EQ(cs[1], 2);  // at upper
  if (check_dj) {
    EXPECT_EQ(djo[0], 1.0);
    EXPECT_EQ(djo[1], -1.0);
  }
  // The crush of a start keeps x4.
  const double start[] = {2, 4, 3, 3, 7};
  double pstart[1] = {-1};
  ASSERT_EQ(post_crush_x(env, mipred::L(f.lp), start, pstart), 0);
  EXPECT_EQ(pstart[0], 7);
}

}  // namespace

// Three columns fixed each way, then removed: the presolved problem keeps x4
// alone.  Every presolved point must come back with x0 = 2, x1 = 4, x2 = 3
// (none of them 0), the fixed-values map must give the same values, and the
// crush of the objective must carry their cost in its offset.
TEST(FixColumn, EveryWayBackGivesTheFixedValues) {
  Fixture f(five_columns());
  PresolveRecord *rec = f.setup();
  ASSERT_NE(rec, nullptr);
  Environment *env = mipred::E(f.env);
  ASSERT_EQ(pre_fix_column(env, rec, 0, 2.0), 0);  // lower bound: code -1
  ASSERT_EQ(pre_fix_column_at_bound(env, rec, 0, 0), 0);
  ASSERT_EQ(pre_fix_column(env, rec, 1, 4.0), 0);  // upper bound: code -2
  ASSERT_EQ(pre_fix_column_at_bound(env, rec, 1, 1), 0);
  pre_set_column_bounds(rec, 2, 3.0, 3.0);
  ASSERT_EQ(pre_fix_column(env, rec, 2, 3.0), 0);  // another value: record
  ASSERT_EQ(pre_fix_column_at_bound(env, rec, 2, 0), 0);
  ASSERT_EQ(pre_fix_column(env, rec, 3, 3.0), 0);  // a fixed column
  ASSERT_EQ(pre_fix_column_at_bound(env, rec, 3, 0), 0);
  EXPECT_EQ(rec->maps.col_map[0], -1);
  EXPECT_EQ(rec->maps.col_map[1], -2);
  EXPECT_EQ(rec->maps.col_map[2], -3);
  EXPECT_EQ(rec->maps.col_map[3], -1);
  ASSERT_EQ(pre_finish_presolve(env, mipred::L(f.lp), rec), 0);
  rec = mipred::L(f.lp)->presolve;
  ASSERT_NE(rec, nullptr);
  ASSERT_NE(rec->reduced, nullptr);
  ASSERT_EQ(rec->reduced->data->ncols, 1);
  const double want[] = {2, 4, 3, 3};

  expect_every_way_back(f, want, true);
}

// ---------------------------------------------------------------------------
// Removal with a stack record: the map code names a bound at setup (-6 lower,
// -7 upper, strictly within 1e-10) only where the column leaves there; any
// other value is -3, with the value in the record.

namespace {

int stack_records_of(const PresolveRecord *rec, int j) {
  int found = 0;
  for (const PostsolveRecord *r = rec->stack; r; r = r->next)
    if (r->index == j && (r->kind == PK_FIX_BY_DJ || r->kind == PK_FIX_LOWER || r->kind == PK_FIX_UPPER ||
                          r->kind == PK_FIX_ZERO))
      ++found;
  return found;
}

int remove_with_record(Environment *env, PresolveRecord *rec, int j, int kind, double v, int d) {
  return pre_remove_with_record(env, rec, j, kind, std::max(rec->col_active[j], 0), rec->row_active, v, rec->obj[j],
                                rec->ub[j], rec->col_beg, rec->col_beg + 1, rec->col_ind, rec->col_val, d);
}

}  // namespace

TEST(RemoveWithRecord, MapCodeNamesTheBoundAtSetupOnlyWhereTheColumnLeaves) {
  struct Case {
    const char *what;
    int col;
    double lo, hi;   // working bounds set before the call (nan: as at setup)
    int kind, d;
    int preset;      // map code set before the call (0: the column's own index)
    int code;        // map code after
  };
  const double keep = std::nan("");
  const Case cases[] = {
      {"at the lower bound at setup", 0, keep, keep, PK_FIX_LOWER, 0, 0, -6},
      {"at the upper bound at setup", 1, keep, keep, PK_FIX_UPPER, 1, 0, -7},
      {"at a lower bound tightened since", 0, 3, 5, PK_FIX_LOWER, 0, 0, -3},
      {"at an upper bound tightened since", 1, -3, 2, PK_FIX_UPPER, 1, 0, -3},
      {"a fixed column takes the lower code", 3, keep, keep, PK_FIX_BY_DJ, 0, 0, -6},
      {"zero is the lower bound at setup", 4, keep, keep, PK_FIX_ZERO, 2, 0, -6},
      {"zero inside the bounds", 1, keep, keep, PK_FIX_ZERO, 2, 0, -3},
      {"code -5 stays", 0, keep, keep, PK_FIX_LOWER, 0, -5, -5},
      {"d < 0 leaves the map", 2, keep, keep, PK_FIX_LOWER, -1, 0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(five_columns());
    PresolveRecord *rec = f.setup();
    ASSERT_NE(rec, nullptr);
    Environment *env = mipred::E(f.env);
    if (!std::isnan(c.lo)) pre_set_column_bounds(rec, c.col, c.lo, c.hi);
    if (c.preset) rec->maps.col_map[c.col] = c.preset;
    const double v = c.d == 0 ? rec->lb[c.col] : c.d == 1 ? rec->ub[c.col] : 0.0;
    ASSERT_EQ(remove_with_record(env, rec, c.col, c.kind, v, c.d), 0);
    EXPECT_EQ(rec->maps.col_map[c.col], c.code);
    EXPECT_EQ(stack_records_of(rec, c.col), 1);  // the record always
    EXPECT_EQ(rec->definitions, nullptr);
  }
}

TEST(RemoveWithRecord, AnAppendedColumnIsNeverNamedByABound) {
  Fixture f(five_columns());
  PresolveRecord *rec = f.setup();
  ASSERT_NE(rec, nullptr);
  const int j = rec->orig_cols;
  ASSERT_EQ(pre_add_columns(mipred::E(f.env), rec, 1, 'I', 0.0, 0.0, 1.0), 0);
  ASSERT_EQ(remove_with_record(mipred::E(f.env), rec, j, PK_FIX_LOWER, 0.0, 0), 0);
  EXPECT_EQ(rec->maps.col_map[j], -3);
}

// The work charged for a removal with a stack record: 6 units per entry of
// the column walked for the payload, whatever rows are still active, and no
// walk and no charge for a record without payload room.
TEST(RemoveWithRecord, ChargesSixUnitsPerEntryWalked) {
  struct Case {
    const char *what;
    int col;
    bool remove_row1;  // row 1 removed before the call
    bool payload;      // the caller asks for the column's active entries
    int copied;        // payload entries the record must carry
  };
  // x0 has one entry (row 0), x4 two (rows 0 and 1).
  const Case cases[] = {
      {"one entry", 0, false, true, 1},
      {"two entries", 4, false, true, 2},
      {"two entries, one row gone", 4, true, true, 1},
      {"no payload", 4, false, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(five_columns());
    PresolveRecord *rec = f.setup();
    ASSERT_NE(rec, nullptr);
    if (c.remove_row1) pre_remove_row(rec, 1);
    const int64_t walked = rec->col_beg[c.col + 1] - rec->col_beg[c.col];
    const int64_t n = c.payload ? std::max(rec->col_active[c.col], 0) : 0;
    const uint64_t before = rec->counter->count;
    ASSERT_EQ(pre_remove_with_record(mipred::E(f.env), rec, c.col, PK_FIX_LOWER, n, rec->row_active,
                                     rec->lb[c.col], rec->obj[c.col], rec->ub[c.col], rec->col_beg,
                                     rec->col_beg + 1, rec->col_ind, rec->col_val, 0),
              0);
    const uint64_t units = c.payload ? 6u * static_cast<uint64_t>(walked) : 0u;
    EXPECT_EQ(rec->counter->count - before, units << (rec->counter->shift & 63));
    EXPECT_EQ(rec->stack->count, c.copied);
  }
}

// The columns of five_columns() removed with stack records: x0 at its lower
// bound (-6), x1 at its upper bound (-7), x2 at 3 after its bounds met there
// (-3), x3 (fixed at 3) at its lower bound (-6).  Every way back must give
// them their values, as it does for the codes of pre_fix_column.
TEST(RemoveWithRecord, EveryWayBackGivesTheRemovedValues) {
  Fixture f(five_columns());
  PresolveRecord *rec = f.setup();
  ASSERT_NE(rec, nullptr);
  Environment *env = mipred::E(f.env);
  ASSERT_EQ(remove_with_record(env, rec, 0, PK_FIX_LOWER, 2.0, 0), 0);
  ASSERT_EQ(pre_fix_column_at_bound(env, rec, 0, 0), 0);
  ASSERT_EQ(remove_with_record(env, rec, 1, PK_FIX_UPPER, 4.0, 1), 0);
  ASSERT_EQ(pre_fix_column_at_bound(env, rec, 1, 1), 0);
  pre_set_column_bounds(rec, 2, 3.0, 3.0);
  ASSERT_EQ(remove_with_record(env, rec, 2, PK_FIX_BY_DJ, 3.0, 0), 0);
  ASSERT_EQ(pre_fix_column_at_bound(env, rec, 2, 0), 0);
  ASSERT_EQ(remove_with_record(env, rec, 3, PK_FIX_BY_DJ, 3.0, 0), 0);
  ASSERT_EQ(pre_fix_column_at_bound(env, rec, 3, 0), 0);
  EXPECT_EQ(rec->maps.col_map[0], -6);
  EXPECT_EQ(rec->maps.col_map[1], -7);
  EXPECT_EQ(rec->maps.col_map[2], -3);
  EXPECT_EQ(rec->maps.col_map[3], -6);
  ASSERT_EQ(pre_finish_presolve(env, mipred::L(f.lp), rec), 0);
  rec = mipred::L(f.lp)->presolve;
  ASSERT_NE(rec, nullptr);
  ASSERT_NE(rec->reduced, nullptr);
  ASSERT_EQ(rec->reduced->data->ncols, 1);
  const double want[] = {2, 4, 3, 3};
  // The status map shows the codes as they are.
  std::vector<int> pcstat(5, 99);
  int prestat = 0;
  ASSERT_EQ(VRNgetprestat(f.env, f.lp, &prestat, pcstat.data(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(pcstat[0], -6);
  EXPECT_EQ(pcstat[1], -7);
  EXPECT_EQ(pcstat[2], -3);
  const int *crush = nullptr;
  ASSERT_EQ(post_get_index_maps(env, mipred::L(f.lp), &crush, nullptr), 0);
  EXPECT_EQ(crush[0], -6);
  EXPECT_EQ(crush[1], -7);
  expect_every_way_back(f, want, false);
}

// The LP presolve removes an empty column of positive cost at its lower
// bound, an empty column of negative cost at its upper bound and a fixed
// column at its lower bound: each at the bound it had as loaded, so the
// status map reads -6, -7, -6; the solve through presolve gives them those
// values.
TEST(RemoveWithRecord, LpPresolveNamesTheBoundsTheColumnsLeftAt) {
  // min 2 x0 - 3 x1 + x2 + x3 + x4
  //   x2 + x3 + x4 >= 5, x3 - x4 <= 1; x0 in [1, 5], x1 in [0, 7], x2 = 3.
  vtest::DenseModel m(1, {2, -3, 1, 1, 1}, {1, 0, 3, 0, 0}, {5, 7, 3, 10, 10}, {{0, 0, 1, 1, 1}, {0, 0, 0, 1, -1}}, "GL",
                      {5, 1}, {}, {{VRN_PARAM_SIMDISPLAY, 0}});
  ASSERT_EQ(VRNpresolve(m.env, m.lp, VRN_ALG_PRIMAL), 0);
  std::vector<int> pcstat(5, 99);
  int prestat = 0;
  ASSERT_EQ(VRNgetprestat(m.env, m.lp, &prestat, pcstat.data(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(pcstat[0], -6);
  EXPECT_EQ(pcstat[1], -7);
  EXPECT_EQ(pcstat[2], -6);
  ASSERT_EQ(VRNlpopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, 2 * 1 - 3 * 7 + 3 + 2, 1e-9);
  std::vector<double> x(5);
  ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, 4), 0);
  EXPECT_EQ(x[0], 1);
  EXPECT_EQ(x[1], 7);
  EXPECT_EQ(x[2], 3);
  EXPECT_NEAR(x[3] + x[4], 2, 1e-9);
  EXPECT_LE(x[3] - x[4], 1 + 1e-9);
}

// ---------------------------------------------------------------------------
// The fixings of the mixed-integer reductions go through pre_fix_column: a
// column fixed at a bound it had at setup by its map code alone (-1, -2), any
// other value by a compact record (-3), never a stack record.  Per reduction
// a small model where it fires: the fixings, then every way back (the
// enumeration of the presolved problem uncrushed, the crush of the known
// optimum and its uncrush, the fixed-values and carried maps, the crush of
// the objective, the original solution) gives the fixed values, and the
// model solved through presolve reaches its optimum with a solution feasible
// on the model as given.

namespace {

struct ReductionFix {
  const char *what;
  mipred::Model model;
  bool lattice;
  std::function<void(PresolveRecord *)> prepare;  // record changes an earlier reduction would have made
  std::function<int(Fixture &, PresolveRecord *)> run;
  std::vector<std::pair<int, double>> fixed;      // column, value
  std::vector<double> optimum;                    // the model's only optimal solution
};

void check_reduction_fix(const ReductionFix &c) {
  SCOPED_TRACE(c.what);
  const mipred::Model &md = c.model;
  const int n = static_cast<int>(md.obj.size());
  ASSERT_EQ(static_cast<int>(c.optimum.size()), n);
  const mipred::BruteForce bf = mipred::brute_force(md);
  ASSERT_TRUE(bf.feasible);
  std::string why;
  ASSERT_TRUE(mipred::feasible_in(md, c.optimum, 1e-9, &why)) << why;
  ASSERT_NEAR(mipred::objective_of(md, c.optimum), bf.optimum, 1e-9);

  Fixture f(md);
  PresolveRecord *rec = f.setup(c.lattice);
  ASSERT_NE(rec, nullptr);
  Environment *env = mipred::E(f.env);
  if (c.prepare) c.prepare(rec);
  const int64_t removed = rec->cols_removed;
  ASSERT_EQ(c.run(f, rec), 0);
  // It fired: the columns are gone, by their codes or compact records.
  EXPECT_EQ(rec->cols_removed - removed, static_cast<int64_t>(c.fixed.size()));
  double offset_want = 0;
  for (const auto &[j, v] : c.fixed) {
    SCOPED_TRACE("column " + std::to_string(j));
    EXPECT_LT(rec->col_active[j], 0);
    EXPECT_EQ(stack_records_of(rec, j), 0);
    const int code = v == rec->orig_lb[j] ? -1 : v == rec->orig_ub[j] ? -2 : -3;
    EXPECT_EQ(rec->maps.col_map[j], code);
    double dv = 0;
    EXPECT_EQ(definitions_of(rec, j, &dv), code == -3 ? 1 : 0);
    if (code == -3) {
      EXPECT_EQ(dv, v);
    }
    offset_want += md.obj[j] * v;
  }
  // Finished, every feasible point of the presolved problem comes back
  // feasible on the model, and the best of them is the optimum.
  f.check_presolved_optimum();
  rec = mipred::L(f.lp)->presolve;
  ASSERT_NE(rec, nullptr);
  vrnlp *red = rec->reduced;
  ASSERT_NE(red, nullptr);
  const int rn = red->data->ncols;
  // The known optimum crushed is feasible in the presolved problem and
  // comes back as itself.
  std::vector<double> px(std::max(rn, 1), -99), x(n, -99);
  ASSERT_EQ(post_crush_x(env, mipred::L(f.lp), c.optimum.data(), px.data()), 0);
  EXPECT_TRUE(mipred::feasible_in_problem(f.env, reinterpret_cast<VRNLPptr>(red), px));
  ASSERT_EQ(post_uncrush_x(env, mipred::L(f.lp), x.data(), px.data(), n), 0);
  for (int j = 0; j < n; ++j) EXPECT_NEAR(x[j], c.optimum[j], 1e-9) << "column " << j;
  std::vector<double> fixed(rec->orig_cols);
  ASSERT_EQ(post_fixed_column_values(env, mipred::L(f.lp), fixed.data()), 0);
  std::vector<int> carried(rec->orig_cols);
  ASSERT_EQ(post_carried_column_map(env, mipred::L(f.lp), carried.data(), fixed.data()), 0);
  std::vector<double> xo(n, -99), djo(n);
  std::vector<int> cs(n), rs(md.rows.size());
  ASSERT_EQ(post_build_original_solution(env, mipred::L(f.lp), xo.data(), nullptr, nullptr, djo.data(), cs.data(),
                                         rs.data()),
            0);
  for (const auto &[j, v] : c.fixed) {
    EXPECT_EQ(fixed[j], v) << "column " << j;
    EXPECT_EQ(carried[j], -1) << "column " << j;
    EXPECT_EQ(xo[j], v) << "column " << j;
  }
  // The objective crushed: the fixed columns' cost in the offset.
  std::vector<int> ind(n);
  for (int j = 0; j < n; ++j) ind[j] = j;
  std::vector<int> pind(n);
  std::vector<double> pval(n);
  int plen = -1;
  double offset = 0;
  ASSERT_EQ(post_crush_form(env, mipred::L(f.lp), n, ind.data(), md.obj.data(), &plen, &offset, pind.data(),
                            pval.data(), 1),
            0);
  EXPECT_NEAR(offset, offset_want, 1e-9);
  // The model solved through presolve.
  const mipred::SolveRun sr = mipred::solve(md, nullptr);
  ASSERT_EQ(sr.status, 0);
  ASSERT_EQ(sr.stat, 101);
  EXPECT_NEAR(sr.objective, bf.optimum, 1e-9);
  EXPECT_TRUE(mipred::feasible_in(md, sr.x, 1e-6, &why)) << why;
}

}  // namespace

TEST(ReductionFixings, GoThroughCodesOrCompactRecords) {
  const ReductionFix cases[] = {
      {"row-subset dominance: an equality bounds its extra column to its upper bound",
       // min x0 + 2 x1 + 3 x2; S: x0 + x1 <= 4; R: x0 + x1 + x2 = 5, x2 in [0, 1].
       mipred::tiny(1, {1, 2, 3}, {0, 0, 0}, {4, 4, 1}, "III", {{1, 1, 0}, {1, 1, 1}}, "LE", {4, 5}), false, nullptr,
       [](Fixture &f, PresolveRecord *rec) {
         double effort = 0;
         return pre_row_subset_dominance(mipred::E(f.env), mipred::L(f.lp), rec, &effort);
       },
       {{2, 1.0}}, {4, 0, 1}},
      {"row-subset dominance: at an upper bound tightened since setup",
       // R: x0 + x1 + x2 = 6 with x2 in [0, 3] tightened to [0, 2]: x2 = 2.
       mipred::tiny(1, {1, 2, 3}, {0, 0, 0}, {4, 4, 3}, "III", {{1, 1, 0}, {1, 1, 1}}, "LE", {4, 6}), false,
       [](PresolveRecord *rec) { pre_set_column_bounds(rec, 2, 0.0, 2.0); },
       [](Fixture &f, PresolveRecord *rec) {
         double effort = 0;
         return pre_row_subset_dominance(mipred::E(f.env), mipred::L(f.lp), rec, &effort);
       },
       {{2, 2.0}}, {4, 0, 2}},
      {"rows of singleton integer columns: filled in cost order",
       // min x0 + 2 x1 + 3 x2 - x3 - 2 x4; x0 + x1 + x2 >= 4 (each in [0, 3]);
       // x3 + x4 <= 3 (each in [0, 2]).  x0 = 3 (upper), x1 = 1 (inside),
       // x2 = 0 (lower).
       mipred::tiny(1, {1, 2, 3, -1, -2}, {0, 0, 0, 0, 0}, {3, 3, 3, 2, 2}, "IIIII",
                    {{1, 1, 1, 0, 0}, {0, 0, 0, 1, 1}}, "GL", {4, 3}),
       false, nullptr,
       [](Fixture &f, PresolveRecord *) { return pre_fix_singleton_integer_rows(mipred::E(f.env), mipred::L(f.lp)); },
       {{0, 3.0}, {1, 1.0}, {2, 0.0}}, {3, 1, 0, 1, 2}},
      {"dual fixing of singleton columns: both at their upper bounds",
       // min -x0 - 2 x1 + x3; x0 + x1 + z <= 10, z + x3 >= 1; x0, x1
       // continuous in [0, 4], z and x3 integer in [0, 1].
       mipred::tiny(1, {-1, -2, 0, 1}, {0, 0, 0, 0}, {4, 4, 1, 1}, "CCII", {{1, 1, 1, 0}, {0, 0, 1, 1}}, "LG", {10, 1}),
       false, nullptr,
       [](Fixture &f, PresolveRecord *) {
         return pre_fix_singleton_columns_by_dual(mipred::E(f.env), mipred::L(f.lp));
       },
       {{0, 4.0}, {1, 4.0}}, {4, 4, 1, 0}},
      {"parallel integer columns: the costlier one goes to its lower bound",
       // x0 and x1 have one column; x0 is cheaper and row 0 bounds it.
       mipred::tiny(1, {1, 2, 1}, {0, 0, 0}, {10, 10, 2}, "III", {{1, 1, 1}, {2, 2, -1}}, "LG", {3, 1}), true, nullptr,
       [](Fixture &f, PresolveRecord *rec) { return pre_parallel_integer_columns(mipred::E(f.env), rec); },
       {{1, 0.0}}, {1, 0, 0}},
  };
  for (const ReductionFix &c : cases) check_reduction_fix(c);
}

// Two free integer columns of one cost with one column: the second goes to
// 0 (its bounds first), recorded by a compact record since 0 is no bound it
// had at setup; the way back gives it 0 and the first column the sum.
TEST(ReductionFixings, FreeParallelIntegerPairSendsOneColumnToZero) {
  const mipred::Model md = mipred::tiny(1, {1, 1, 2}, {-1e20, -1e20, 0}, {1e20, 1e20, 3}, "IIC",
                                        {{1, 1, 1}, {1, 1, -1}}, "GL", {1, 2});
  Fixture f(md);
  PresolveRecord *rec = f.setup(true);
  ASSERT_NE(rec, nullptr);
  Environment *env = mipred::E(f.env);
  ASSERT_EQ(pre_parallel_integer_columns(env, rec), 0);
  ASSERT_LT(rec->col_active[1], 0);
  EXPECT_GE(rec->col_active[0], 0);
  EXPECT_EQ(rec->lb[1], 0);
  EXPECT_EQ(rec->ub[1], 0);
  EXPECT_EQ(rec->maps.col_map[1], -3);
  EXPECT_EQ(stack_records_of(rec, 1), 0);
  double v = -1;
  EXPECT_EQ(definitions_of(rec, 1, &v), 1);
  EXPECT_EQ(v, 0.0);
  ASSERT_EQ(pre_finish_presolve(env, mipred::L(f.lp), rec), 0);
  rec = mipred::L(f.lp)->presolve;
  ASSERT_NE(rec, nullptr);
  ASSERT_NE(rec->reduced, nullptr);
  // A point with x1 at 0 goes there and back as it is.
  const double start[] = {3, 0, 2};
  std::vector<double> px(rec->reduced->data->ncols, -99), x(3, -99);
  ASSERT_EQ(post_crush_x(env, mipred::L(f.lp), start, px.data()), 0);
  ASSERT_EQ(post_uncrush_x(env, mipred::L(f.lp), x.data(), px.data(), 3), 0);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(x[j], start[j]) << "column " << j;
  std::vector<double> fixed(rec->orig_cols);
  ASSERT_EQ(post_fixed_column_values(env, mipred::L(f.lp), fixed.data()), 0);
  EXPECT_EQ(fixed[1], 0);
  EXPECT_GE(fixed[0], 1e75);
}
