// The dual pricing records and the leaving-row choice: the creation and
// release of the two records with the row list they lend, the choice rules of
// largest-infeasibility and steepest-edge pricing on crafted basic values
// (ties, tolerances, marks, norms, the fallback), dual superbasics first, the
// dual phase-1 column candidate, incremental updates of the changed positions,
// the heap path above 200 rows against a plain scan done by the test, the
// entering FTRAN hook, and the column subtraction of the crossover.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lu/lu.h"
#include "pivot_problems.h"
#include "problem/model/problem_record.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/infinity.h"
#include "runtime/heap.h"
#include "runtime/mem.h"
#include "runtime/param.h"
#include "runtime/workvec.h"
#include "simplex/dual/pricing.h"
#include "simplex/dual/driver.h"
#include "simplex/shared/row_copy.h"
#include "simplex/shared/basis_setup.h"
#include "problem/model/superbasics.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr e) { return reinterpret_cast<Environment *>(e); }
vrnlp *P(VRNLPptr l) { return reinterpret_cast<vrnlp *>(l); }

// Six rows, four columns; column 3 has no upper bound.  Only the DualState,
// the SolutionInfo's basic arrays and the data of the LP matter here.
const vtest::DenseLp kSix{"six",
                          -1,
                          {1, 1, 1, 1},
                          {0, 0, 0, 0},
                          {1, 1, 1, kInf},
                          {{1, 2, 0, 1}, {0, 1, 3, 0}, {2, 0, 1, 1}, {1, 1, 1, 1}, {0, 2, 0, 3}, {3, 0, 1, 0}},
                          "LLLLLL",
                          {10, 10, 10, 10, 10, 10},
                          {},
                          1,
                          0};

// A loaded LP on its slack basis with the simplex records set up for dual
// pivots, unscaled.
struct OnSlackBasis {
  explicit OnSlackBasis(const vtest::DenseLp &t) : L(t, true) {
    EXPECT_EQ(VRNsetintparam(L.env, VRN_PARAM_SCAIND, -1), 0);
    EXPECT_EQ(VRNsetintparam(L.env, VRN_PARAM_ADVIND, 1), 0);
    std::vector<int> cstat(static_cast<size_t>(L.n), 0), rstat(static_cast<size_t>(L.m), 1);
    EXPECT_EQ(VRNcopybase(L.env, L.lp, cstat.data(), rstat.data()), 0);
    env = E(L.env);
    lp = P(L.lp);
    EXPECT_EQ(spx_setup_pivot_basis(env, lp, 0, 1), 0);
    m = lp->data->nrows;
    ds = lp->dual_state;
    EXPECT_NE(ds, nullptr);
  }
  vtest::LoadedLp L;
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
  DualState *ds = nullptr;
  int m = 0;
};

// The record a choice runs on.
enum class Kind { Full, Steepest };

const char *name_of(Kind k) { return k == Kind::Full ? "full" : "steepest"; }

void make_record(OnSlackBasis &S, Kind k) {
  S.ds->pricing_mode = k == Kind::Full ? 1 : 2;
  ASSERT_EQ(k == Kind::Full ? spx_init_dual_full_pricing(S.env, S.lp) : spx_init_dual_norms(S.env, S.lp), 0);
  if (k == Kind::Steepest) {
    ASSERT_NE(S.ds->dual_norms, nullptr);
    for (int i = 0; i < S.m; ++i) S.ds->dual_norms->norms[i] = 1.0;
    S.ds->dual_norms->norms_valid = 1;
  } else {
    ASSERT_NE(S.ds->full_pricing, nullptr);
  }
}

// Basic values and bounds of one position.
struct Row {
  double x, l, u;
};

// Writes the basic values, bounds, marks and norms of a crafted state and marks
// the pricing stale.
void set_state(OnSlackBasis &S, const std::vector<Row> &rows, const std::vector<int> &marks,
               const std::vector<double> &norms) {
  SolutionInfo *si = S.lp->solinfo;
  for (int i = 0; i < S.m; ++i) {
    const Row r = i < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(i)] : Row{5, 0, 10};
    si->xbasic[i] = r.x;
    si->work_b[i] = r.l;
    si->work_c[i] = r.u;
    S.ds->row_marks[i] = 0;
  }
  for (int i : marks) S.ds->row_marks[i] = 33;
  if (S.ds->dual_norms)
    for (int i = 0; i < S.m; ++i)
      S.ds->dual_norms->norms[i] = i < static_cast<int>(norms.size()) ? norms[static_cast<size_t>(i)] : 1.0;
  spx_dual_pricing_reset(S.ds);
}

struct Choice {
  int found, row, column;
};

Choice choose(OnSlackBasis &S) {
  Choice c{-7, -7, -7};
  c.found = spx_dual_choose_leaving(S.env, S.ds, S.lp, &c.row, &c.column);
  return c;
}

// ---------------------------------------------------------------------------
// The records.

TEST(DualPricingRecords, EachRecordReplacesTheOtherAndLendsItsRowList) {
  OnSlackBasis S(kSix);
  DualState *ds = S.ds;
  ASSERT_EQ(spx_init_dual_full_pricing(S.env, S.lp), 0);
  DualFullPricing *f = ds->full_pricing;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ds->dual_norms, nullptr);
  EXPECT_EQ(ds->row_list, f->row_list);
  EXPECT_EQ(ds->row_list_size, S.m);
  EXPECT_EQ(f->stale, 1);
  EXPECT_EQ(f->lead_word, 0);
  EXPECT_EQ(f->lead_int_a, -1);
  EXPECT_EQ(f->lead_int_b, -1);
  EXPECT_EQ(f->heap.dimension, S.m);
  // A second call keeps the record and lends the list again.
  f->stale = 0;
  ds->row_list = nullptr;
  ASSERT_EQ(spx_init_dual_full_pricing(S.env, S.lp), 0);
  EXPECT_EQ(ds->full_pricing, f);
  EXPECT_EQ(f->stale, 1);
  EXPECT_EQ(ds->row_list, f->row_list);

  ds->pricing_mode = 2;
  ASSERT_EQ(spx_init_dual_norms_keep_copy(S.env, S.lp), 0);
  DualNormData *r = ds->dual_norms;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(ds->full_pricing, nullptr);
  EXPECT_EQ(ds->row_list, r->row_list);
  EXPECT_EQ(r->type, 2);

  ASSERT_EQ(spx_init_dual_full_pricing(S.env, S.lp), 0);
  EXPECT_EQ(ds->dual_norms, nullptr);
  ASSERT_NE(ds->full_pricing, nullptr);
  // Freeing takes the list back only when it is the record's.
  int other[4] = {};
  ds->row_list = other;
  ds->row_list_size = 4;
  spx_free_dual_full_pricing(S.env, S.lp);
  EXPECT_EQ(ds->full_pricing, nullptr);
  EXPECT_EQ(ds->row_list, other);
  EXPECT_EQ(ds->row_list_size, 4);
  ASSERT_EQ(spx_init_dual_norms(S.env, S.lp), 0);
  spx_free_dual_norms(S.env, S.lp);
  EXPECT_EQ(ds->dual_norms, nullptr);
  EXPECT_EQ(ds->row_list, nullptr);
  EXPECT_EQ(ds->row_list_size, 0);
  // Freeing what is not there does nothing.
  spx_free_dual_norms(S.env, S.lp);
  spx_free_dual_full_pricing(S.env, S.lp);
}

// Out of memory: 1001 and no record; the full-pricing record and the plain
// steepest-edge creation free the row copy, the keep-copy variant keeps it.
TEST(DualPricingRecords, OutOfMemoryLeavesNoRecord) {
  struct Case {
    int which;  // 0 full pricing, 1 steepest edge, 2 steepest edge keeping the row copy
    bool copy_kept;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
    SCOPED_TRACE(c.which);
    OnSlackBasis S(kSix);
    spx_free_dual_norms(S.env, S.lp);
    spx_free_dual_full_pricing(S.env, S.lp);
    ASSERT_NE(S.lp->row_copy, nullptr);
    S.ds->pricing_mode = c.which == 0 ? 1 : 2;
    vtest::FailingAllocator fa(0);
    Allocator *own = S.env->allocator;
    S.env->allocator = &fa.base;
    const int st = c.which == 0   ? spx_init_dual_full_pricing(S.env, S.lp)
                   : c.which == 1 ? spx_init_dual_norms(S.env, S.lp)
                                  : spx_init_dual_norms_keep_copy(S.env, S.lp);
    S.env->allocator = own;
    EXPECT_EQ(st, 1001);
    EXPECT_EQ(S.ds->full_pricing, nullptr);
    EXPECT_EQ(S.ds->dual_norms, nullptr);
    EXPECT_EQ(S.ds->row_list, nullptr);
    EXPECT_EQ(S.lp->row_copy != nullptr, c.copy_kept);
    // Without a record nothing is chosen.
    int row = 5, column = 5;
    EXPECT_EQ(spx_dual_choose_leaving(S.env, S.ds, S.lp, &row, &column), 0);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(column, -1);
  }
}

// The reset marks the active record stale and empties the column heap.
TEST(DualPricingRecords, ResetMarksStale) {
  OnSlackBasis S(kSix);
  for (Kind k : {Kind::Full, Kind::Steepest}) {
    SCOPED_TRACE(name_of(k));
    make_record(S, k);
    set_state(S, {}, {}, {});
    choose(S);
    int *stale = k == Kind::Full ? &S.ds->full_pricing->stale : &S.ds->dual_norms->stale;
    EXPECT_EQ(*stale, 0);
    S.ds->heap.stale = 0;
    spx_dual_pricing_reset(S.ds);
    EXPECT_EQ(*stale, 1);
    EXPECT_EQ(S.ds->heap.stale, 1);
    EXPECT_EQ(S.ds->heap.heap.count, 0);
  }
}

// ---------------------------------------------------------------------------
// The choice in phase 2.

struct Phase2Case {
  const char *what;
  std::vector<Row> rows;
  std::vector<int> marks;
  std::vector<double> norms;
  int full, steepest;  // expected rows
};

TEST(DualChooseLeaving, Phase2Rules) {
  const Row ok{5, 0, 10};
  const std::vector<Phase2Case> cases = {
      {"every basic value within its bounds", {}, {}, {}, -1, -1},
      {"a violation within the tolerance", {{-5e-7, 0, 10}}, {}, {}, -1, -1},
      {"equal violations: the lower position", {ok, ok, {-3, 0, 10}, ok, {-3, 0, 10}}, {}, {}, 2, 2},
      {"an upper bound violated more", {ok, {14, 0, 10}, ok, {-3, 0, 10}}, {}, {}, 1, 1},
      {"the best row marked", {ok, {-4, 0, 10}, ok, {-3, 0, 10}, ok, {-2, 0, 10}}, {1}, {}, 3, 3},
      {"every violated row marked", {ok, {-4, 0, 10}, ok, {-3, 0, 10}}, {1, 3}, {}, -1, -1},
      {"a large norm loses to a smaller violation", {ok, {-4, 0, 10}, ok, {-1, 0, 10}}, {}, {1, 100, 1, 1}, 1, 3},
      {"free and half-bounded rows are never violated", {{-1e6, -kInf, kInf}, {-100, -kInf, 10}, {1e6, 0, kInf}},
       {}, {}, -1, -1},
      // The best ratio belongs to a row violated within the tolerance only:
      // the most violated row beyond it is taken instead.
      {"the fallback past a tiny violation", {ok, ok, {-5e-7, 0, 10}, ok, {-1e-3, 0, 10}}, {}, {1, 1, 1e-14, 1, 1e6},
       4, 4},
  };
  OnSlackBasis S(kSix);
  S.ds->phase = 2;
  S.ds->feas_tol = 1e-6;
  for (Kind k : {Kind::Full, Kind::Steepest}) {
    make_record(S, k);
    for (const Phase2Case &c : cases) {
      SCOPED_TRACE(std::string(name_of(k)) + ": " + c.what);
      set_state(S, c.rows, c.marks, c.norms);
      S.ds->heap.mode = 0;
      const Choice got = choose(S);
      const int want = k == Kind::Full ? c.full : c.steepest;
      EXPECT_EQ(got.row, want);
      EXPECT_EQ(got.column, -1);
      EXPECT_EQ(got.found, want >= 0 ? 1 : 0);
      // Phase 2 asks the column heap to reset at its next use.
      EXPECT_EQ(S.ds->heap.mode, 2);
    }
  }
}

// The records hold v_i and q_i = v_i |v_i| per position after a choice.
TEST(DualChooseLeaving, StoredInfeasibilities) {
  OnSlackBasis S(kSix);
  const std::vector<Row> rows = {{-2, 0, 10}, {13, 0, 10}, {5, 0, 10}, {-1e80, 0, 10}, {3, -kInf, 10}, {0, -kInf, kInf}};
  const double v[] = {-2, -3, 5, -1e80, 0, 0};
  for (int phase : {2, 1}) {
    S.ds->phase = phase;
    // Phase 1 counts every finite bound as 0: v = -x above a finite upper
    // bound, else x for a finite lower bound.
    const double v1[] = {-2, -13, -5, -1e80, -3, 0};
    const double *want = phase == 2 ? v : v1;
    for (Kind k : {Kind::Full, Kind::Steepest}) {
      SCOPED_TRACE(std::string(name_of(k)) + " phase " + std::to_string(phase));
      make_record(S, k);
      set_state(S, rows, {}, {});
      choose(S);
      for (int i = 0; i < S.m; ++i) {
        if (k == Kind::Full) {
          EXPECT_EQ(S.ds->full_pricing->infeasibility[i], want[i]) << i;
        } else {
          const double q = std::fabs(want[i]) >= 1e75 ? want[i] : want[i] * std::fabs(want[i]);
          EXPECT_EQ(S.ds->dual_norms->infeasibility_sq[i], q) << i;
        }
      }
    }
  }
}

// Dual superbasics leave first: in phase 2 the unmarked one farthest beyond
// its bound (|x - u| for a negative value, |l - x| otherwise), in phase 1 the
// one of largest basic magnitude; with all of them marked the rows compete.
TEST(DualChooseLeaving, DualSuperbasicsFirst) {
  OnSlackBasis S(kSix);
  SuperbasicList *sb = &S.lp->solinfo->dual_superbasics;
  const std::vector<Row> rows = {{5, 0, 10}, {-3, 0, 10}, {5, 0, 10}, {5, 0, 10}, {4, 0, 10}, {7, 0, 10}};
  struct Case {
    int phase;
    double value4, value5;
    std::vector<int> marks;
    int want;
  };
  const std::vector<Case> cases = {
      {2, 1, 1, {}, 5},      // gaps 4 and 7
      {2, -1, -1, {}, 4},    // gaps 6 and 3
      {2, 1, 1, {5}, 4},     // the farther one marked
      {2, 1, 1, {4, 5}, 1},  // both marked: the violated row
      {1, -1, -1, {}, 5},    // magnitudes 4 and 7
      {1, 1, 1, {5}, 4},
  };
  for (Kind k : {Kind::Full, Kind::Steepest}) {
    make_record(S, k);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(name_of(k)) + " phase " + std::to_string(c.phase) + " want " + std::to_string(c.want));
      S.ds->phase = c.phase;
      S.ds->feas_tol = S.ds->phase1_feas_tol = 1e-6;
      spx_superbasic_clear(sb, env_counter(S.env));
      ASSERT_EQ(spx_superbasic_set(S.env, sb, 4, c.value4), 0);
      ASSERT_EQ(spx_superbasic_set(S.env, sb, 5, c.value5), 0);
      set_state(S, rows, c.marks, {});
      const Choice got = choose(S);
      EXPECT_EQ(got.row, c.want);
      EXPECT_EQ(got.column, -1);
      EXPECT_EQ(got.found, 1);
    }
  }
  spx_superbasic_clear(sb, env_counter(S.env));
}

// ---------------------------------------------------------------------------
// The choice in phase 1, with the column candidate.

struct Phase1Case {
  const char *what;
  double x0;                 // basic value of position 0 (bounds 0 and 10)
  double d2, d3;             // signed reduced costs of columns 2 (boxed) and 3 (no upper bound)
  int flag2;                 // column 2's infeasible-side flag
  int full_row, full_col;    // expected outputs of largest-infeasibility pricing
  int steep_row, steep_col;  // and of steepest edge
};

TEST(DualChooseLeaving, Phase1ColumnCandidate) {
  // t = 1e-7 (phase-1 feasibility), t' = 1e-6 (optimality): a column wins
  // outright below -10 t' = -1e-5.
  const std::vector<Phase1Case> cases = {
      {"a strongly infeasible column beats a row of -0.5", -0.5, -1, 0, 1, -1, 2, -1, 2},
      {"a weak column: the row, with the column for the driver", -0.5, -5e-6, 0, 1, 0, 2, 0, -1},
      {"a row of -1 or less is taken at once", -2, -1, 0, 1, 0, -1, 0, -1},
      {"no violated row: the column", 0, -5e-6, 0, 1, -1, 2, -1, 2},
      {"no row and no column", 0, 1, 0, 1, -1, -1, -1, -1},
      {"a column without its flag is no candidate", -0.5, -1, 0, 0, 0, -1, 0, -1},
      {"a column with an infinite bound is no candidate", -0.5, 0, -1, 1, 0, -1, 0, -1},
      {"a reduced cost within the tolerance is no candidate", -0.5, -5e-7, 0, 1, 0, -1, 0, -1},
  };
  OnSlackBasis S(kSix);
  DualState *ds = S.ds;
  SolutionInfo *si = S.lp->solinfo;
  for (Kind k : {Kind::Full, Kind::Steepest}) {
    make_record(S, k);
    for (const Phase1Case &c : cases) {
      SCOPED_TRACE(std::string(name_of(k)) + ": " + c.what);
      ds->phase = 1;
      ds->phase1_feas_tol = 1e-7;
      ds->opt_tol = 1e-6;
      for (int j = 0; j < S.lp->data->nlogical_end; ++j) {
        ds->infeasible_side[j] = 0;
        si->dj[j] = si->cstat[j] == 1 ? 1e37 : 0.0;
      }
      si->dj[2] = c.d2;
      si->dj[3] = c.d3;
      ds->infeasible_side[2] = c.flag2;
      ds->infeasible_side[3] = 1;
      // Basic values 0 away from position 0: feasible for the auxiliary bounds.
      std::vector<Row> rows(static_cast<size_t>(S.m), Row{0, 0, 10});
      rows[0].x = c.x0;
      set_state(S, rows, {}, {});
      const Choice got = choose(S);
      EXPECT_EQ(got.row, k == Kind::Full ? c.full_row : c.steep_row);
      EXPECT_EQ(got.column, k == Kind::Full ? c.full_col : c.steep_col);
      EXPECT_EQ(got.found, got.row >= 0 || got.column >= 0 ? 1 : 0);
    }
  }
}

// The primal superbasics compete with the column heap's candidate: a slack by
// -d, a structural column by d for a finite upper bound and -d for a finite
// lower bound; the smallest value wins.
TEST(DualChooseLeaving, Phase1PrimalSuperbasicsCompete) {
  OnSlackBasis S(kSix);
  DualState *ds = S.ds;
  SolutionInfo *si = S.lp->solinfo;
  const ProblemData *d = S.lp->data;
  SuperbasicList *sb = &si->primal_superbasics;
  // A slack column listed as superbasic for the test (the list is all this
  // rule reads).
  const int slack = d->ncols_ext;
  struct Case2 {
    int column;
    double d;
    int want;
  };
  // Column 1 has both bounds finite (-|d| competes), column 3 a finite lower
  // bound only (-d), a slack -d; the column heap offers column 2 at -1.
  const std::vector<Case2> table = {
      {1, 2.0, 1}, {1, -0.5, 2}, {3, 3.0, 3}, {3, -3.0, 2}, {slack, 3.0, slack}, {slack, -3.0, 2},
  };
  for (Kind k : {Kind::Full, Kind::Steepest}) {
    make_record(S, k);
    for (const Case2 &c : table) {
      SCOPED_TRACE(std::string(name_of(k)) + " column " + std::to_string(c.column) + " d " + std::to_string(c.d));
      ds->phase = 1;
      ds->phase1_feas_tol = 1e-7;
      ds->opt_tol = 1e-6;
      for (int j = 0; j < d->nlogical_end; ++j) {
        ds->infeasible_side[j] = 0;
        si->dj[j] = 0;
      }
      si->dj[2] = -1;
      ds->infeasible_side[2] = 1;
      spx_superbasic_clear(sb, env_counter(S.env));
      ASSERT_EQ(spx_superbasic_set(S.env, sb, c.column, 0.5), 0);
      si->dj[c.column] = c.d;
      set_state(S, std::vector<Row>(static_cast<size_t>(S.m), Row{0, 0, 10}), {}, {});
      const Choice got = choose(S);
      EXPECT_EQ(got.row, -1);
      EXPECT_EQ(got.column, c.want);
    }
  }
  spx_superbasic_clear(sb, env_counter(S.env));
}

// Reported reduced-cost changes reach the column candidates: a column whose
// reduced cost turned feasible is no longer taken.
TEST(DualChooseLeaving, Phase1ColumnsChanged) {
  OnSlackBasis S(kSix);
  DualState *ds = S.ds;
  SolutionInfo *si = S.lp->solinfo;
  make_record(S, Kind::Steepest);
  ds->phase = 1;
  ds->phase1_feas_tol = 1e-7;
  ds->opt_tol = 1e-6;
  for (int j = 0; j < S.lp->data->nlogical_end; ++j) ds->infeasible_side[j] = 0, si->dj[j] = 0;
  si->dj[1] = -2;
  si->dj[2] = -1;
  ds->infeasible_side[1] = ds->infeasible_side[2] = 1;
  set_state(S, std::vector<Row>(static_cast<size_t>(S.m), Row{0, 0, 10}), {}, {});
  EXPECT_EQ(choose(S).column, 1);
  si->dj[1] = 0.5;
  const int32_t changed[] = {1};
  spx_dual_phase1_columns_changed(S.env, ds, S.lp, 1, changed);
  EXPECT_EQ(choose(S).column, 2);
}

// ---------------------------------------------------------------------------
// Incremental updates.

// After changes at some positions, the records updated for those positions
// choose as a fresh recomputation does; largest-infeasibility pricing ignores
// changes while it is stale, steepest edge records them anyway.
TEST(DualChooseLeaving, ChangedPositionsAreRecomputed) {
  OnSlackBasis S(kSix);
  S.ds->phase = 2;
  S.ds->feas_tol = 1e-6;
  SolutionInfo *si = S.lp->solinfo;
  for (Kind k : {Kind::Full, Kind::Steepest}) {
    SCOPED_TRACE(name_of(k));
    make_record(S, k);
    set_state(S, {{5, 0, 10}, {-4, 0, 10}, {5, 0, 10}, {-3, 0, 10}}, {}, {});
    EXPECT_EQ(choose(S).row, 1);
    // Row 1 becomes feasible, row 4 violated most, row 3 a little less.
    si->xbasic[1] = 2;
    si->xbasic[4] = 16;
    const int32_t changed[] = {1, 4};
    spx_dual_pricing_rows_changed(S.env, S.ds, S.lp, 2, changed);
    EXPECT_EQ(choose(S).row, 4);
    si->xbasic[4] = 10;
    spx_dual_pricing_rows_changed(S.env, S.ds, S.lp, 1, changed + 1);
    EXPECT_EQ(choose(S).row, 3);
    // While stale, the full record keeps its values; steepest edge writes them.
    spx_dual_pricing_reset(S.ds);
    si->xbasic[2] = -7;
    const int32_t two[] = {2};
    spx_dual_pricing_rows_changed(S.env, S.ds, S.lp, 1, two);
    if (k == Kind::Full) EXPECT_EQ(S.ds->full_pricing->infeasibility[2], 5.0);
    else EXPECT_EQ(S.ds->dual_norms->infeasibility_sq[2], -49.0);
    EXPECT_EQ(choose(S).row, 2);
  }
}

// Above 200 rows the choice runs through the records' candidate heaps; over
// many rounds of changed positions (and norms) with occasional marks, the
// rows chosen equal a plain scan by the test, in full-scan mode and once the
// heap is kept.
TEST(DualChooseLeaving, HeapAgreesWithAScanAbove200Rows) {
  const int rows = 300, cols = 60;
  vtest::SparseOnSlackBasis S(rows, cols, {{VRN_PARAM_ADVIND, 1}});
  ASSERT_NE(S.lp, nullptr);
  Environment *env = S.T.env;
  vrnlp *lp = S.lp;
  DualState *ds = S.ds;
  SolutionInfo *si = lp->solinfo;
  const int m = lp->data->nrows;
  ASSERT_EQ(m, rows);
  for (int i = 0; i < m; ++i) ASSERT_EQ(ds->bias.weights[i], 1.0) << "an active bias changes the keys";
  ds->phase = 2;
  ds->feas_tol = 1e-6;
  unsigned s = 2024;
  auto rnd = [&s]() {
    s = s * 1664525u + 1013904223u;
    return (s >> 8) / 16777216.0;
  };
  for (Kind k : {Kind::Full, Kind::Steepest}) {
    SCOPED_TRACE(name_of(k));
    ds->pricing_mode = k == Kind::Full ? 1 : 2;
    ASSERT_EQ(k == Kind::Full ? spx_init_dual_full_pricing(env, lp) : spx_init_dual_norms(env, lp), 0);
    double *w = k == Kind::Steepest ? ds->dual_norms->norms : nullptr;
    CandidateHeap *heap = k == Kind::Full ? &ds->full_pricing->heap : &ds->dual_norms->heap;
    for (int i = 0; i < m; ++i) {
      si->xbasic[i] = -1 + 12 * rnd();
      si->work_b[i] = 0;
      si->work_c[i] = 10;
      ds->row_marks[i] = 0;
      if (w) w[i] = 0.5 + 3.5 * rnd();
    }
    spx_dual_pricing_reset(ds);
    int kept_heap_rounds = 0;
    for (int round = 0; round < 120; ++round) {
      // A plain scan over the unmarked rows.
      int want = -1;
      double best = 0;
      for (int i = 0; i < m; ++i) {
        if (ds->row_marks[i]) continue;
        const double x = si->xbasic[i];
        const double v = x > 10 ? 10 - x : x;
        if (v >= -1e-6) continue;
        const double key = w ? -v * v / w[i] : v;
        if (want < 0 || key < best) best = key, want = i;
      }
      kept_heap_rounds += heap->mode == 0;
      int row = -2, column = -2;
      spx_dual_choose_leaving(env, ds, lp, &row, &column);
      ASSERT_EQ(row, want) << "round " << round << " heap mode " << heap->mode;
      ASSERT_EQ(column, -1);
      // Every 9th round the chosen row is marked for the next choice.
      for (int i = 0; i < m; ++i) ds->row_marks[i] = 0;
      if (round % 9 == 4 && want >= 0) ds->row_marks[want] = 33;
      // Three positions change, the chosen one among them.
      int changed[3] = {want >= 0 ? want : 0, static_cast<int>(rnd() * m) % m, static_cast<int>(rnd() * m) % m};
      for (int p : changed) {
        si->xbasic[p] = -1 + 12 * rnd();
        if (w) w[p] = 0.5 + 3.5 * rnd();
      }
      spx_dual_pricing_rows_changed(env, ds, lp, 3, changed);
    }
    EXPECT_GT(kept_heap_rounds, 20) << "the heap was never kept: only the full scan was tested";
  }
}

// Above 200 rows, a phase-2 choice without a violated row gives none and
// leaves the heap to be rebuilt.
TEST(DualChooseLeaving, HeapWithoutViolationGivesNone) {
  vtest::SparseOnSlackBasis S(250, 40);
  ASSERT_NE(S.lp, nullptr);
  Environment *env = S.T.env;
  vrnlp *lp = S.lp;
  DualState *ds = S.ds;
  SolutionInfo *si = lp->solinfo;
  ds->phase = 2;
  ds->feas_tol = 1e-6;
  for (Kind k : {Kind::Full, Kind::Steepest}) {
    SCOPED_TRACE(name_of(k));
    ds->pricing_mode = k == Kind::Full ? 1 : 2;
    ASSERT_EQ(k == Kind::Full ? spx_init_dual_full_pricing(env, lp) : spx_init_dual_norms(env, lp), 0);
    if (ds->dual_norms)
      for (int i = 0; i < 250; ++i) ds->dual_norms->norms[i] = 1;
    for (int i = 0; i < 250; ++i) {
      si->xbasic[i] = i == 7 ? -5e-7 : 3;
      si->work_b[i] = 0;
      si->work_c[i] = 10;
      ds->row_marks[i] = 0;
    }
    spx_dual_pricing_reset(ds);
    int row = -2, column = -2;
    EXPECT_EQ(spx_dual_choose_leaving(env, ds, lp, &row, &column), 0);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(column, -1);
    CandidateHeap *heap = k == Kind::Full ? &ds->full_pricing->heap : &ds->dual_norms->heap;
    EXPECT_EQ(heap->stale, 1);
    EXPECT_EQ(heap->heap.count, 0);
  }
}

// ---------------------------------------------------------------------------
// The entering FTRAN hook and the column subtraction.

// The entering FTRAN solves B x = a_q whichever record prices; with the
// steepest-edge record and rho the update vector is solved with it.
TEST(DualPricingHooks, EnteringFtranSolvesTheColumn) {
  vtest::ReadModel R("afiro");
  ASSERT_NE(R.lp, nullptr);
  ASSERT_EQ(VRNlpopt(R.env, R.lp), 0);
  Environment *env = E(R.env);
  vrnlp *lp = P(R.lp);
  ASSERT_EQ(spx_setup_pivot_basis(env, lp, 0, 1), 0);
  DualState *ds = lp->dual_state;
  const ProblemData *d = lp->data;
  const int m = d->nrows;
  WorkCounter *wc = env_counter(env);
  WorkVector x{};
  ASSERT_EQ(util_alloc_work_vector(env, &x, m), 0);
  // Entering columns: every nonbasic structural and slack column.
  std::vector<int> entering;
  for (int j = 0; j < d->nlogical_end; ++j)
    if (lp->solinfo->cstat[j] != 1) entering.push_back(j);
  ASSERT_FALSE(entering.empty());
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    ds->pricing_mode = mode;
    ASSERT_EQ(mode == 1 ? spx_init_dual_full_pricing(env, lp) : spx_init_dual_norms(env, lp), 0);
    if (ds->dual_norms) ds->dual_norms->tau_pending = 1;
    lu_btran_unit_of_variant(lp->factor, &ds->leaving_row, 0, wc);
    for (int q : entering) {
      spx_dual_entering_ftran(ds, &x, lp, q, &ds->leaving_row, nullptr, wc);
      // B x against the column, densely.
      std::vector<double> bx(static_cast<size_t>(m), 0.0), a(static_cast<size_t>(m), 0.0);
      PackedVector col;
      util_get_matrix_column(lp, q, &col);
      for (int k = 0; k < col.count; ++k) a[static_cast<size_t>(col.indices[k])] += col.values[k];
      for (int p = 0; p < m; ++p) {
        if (x.values[p] == 0) continue;
        PackedVector b;
        util_get_matrix_column(lp, lp->solinfo->head[p], &b);
        for (int k = 0; k < b.count; ++k) bx[static_cast<size_t>(b.indices[k])] += b.values[k] * x.values[p];
      }
      for (int i = 0; i < m; ++i) ASSERT_NEAR(bx[static_cast<size_t>(i)], a[static_cast<size_t>(i)], 1e-9) << q << " row " << i;
      if (ds->dual_norms) {
        EXPECT_EQ(ds->dual_norms->tau_pending, 0);
        // Without an update, the next FTRAN clears the unused tau first.
      }
    }
    if (ds->dual_norms) {
      std::memset(ds->dual_norms->tau, 0, sizeof(double) * static_cast<size_t>(m));
      ds->dual_norms->tau_pending = 1;
    }
  }
  util_free_work_vector(env, &x);
}

// The column subtraction of the crossover: minus a multiple of a structural
// column's entries, or of a slack's single entry, from the basis header's
// right-hand side.
TEST(DualPricingHooks, SubtractColumnFromTheRightHandSide) {
  OnSlackBasis S(kSix);
  BasisHeader *bh = S.lp->basis_header;
  ASSERT_NE(bh->xb, nullptr);
  const ProblemData *d = S.lp->data;
  WorkCounter *wc = env_counter(S.env);
  for (int i = 0; i < S.m; ++i) bh->xb[i] = 100 + i;
  spx_subtract_column_from_rhs(S.lp, 1, wc, 2.0);  // column 1: 2, 1, 0, 1, 2, 0
  const double col1[] = {2, 1, 0, 1, 2, 0};
  for (int i = 0; i < S.m; ++i) EXPECT_EQ(bh->xb[i], 100 + i - 2 * col1[i]) << i;
  // The slack of row 3 (coefficient +1 for an 'L' row).
  int slack = -1;
  for (int j = d->ncols_ext; j < d->nlogical_end; ++j)
    if (d->slackrow[j - d->ncols_ext] == 3) slack = j;
  ASSERT_GE(slack, 0);
  for (int i = 0; i < S.m; ++i) bh->xb[i] = 0;
  spx_subtract_column_from_rhs(S.lp, slack, wc, -1.5);
  for (int i = 0; i < S.m; ++i) EXPECT_EQ(bh->xb[i], i == 3 ? 1.5 : 0.0) << i;
  // An index outside the column space changes nothing.
  spx_subtract_column_from_rhs(S.lp, d->ncols_total, wc, 1.0);
  spx_subtract_column_from_rhs(S.lp, -1, wc, 1.0);
  for (int i = 0; i < S.m; ++i) EXPECT_EQ(bh->xb[i], i == 3 ? 1.5 : 0.0) << i;
}

}  // namespace
