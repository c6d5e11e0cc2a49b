// Probing, affine links, cliques, row strengthening by implied cliques, the
// equality-row sparsifications and pairs of the mixed-integer presolve:
// crafted rows on a record (what each reduction makes of them), one table row
// per reduction through the whole presolve (it fires, the optimum is the
// enumeration's, the postsolved point is feasible, no feasible point is
// lost), and tiny random models under probing.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "presolve/integer/link_forest.h"
#include "presolve/records/record_int.h"
#include "presolve/linear/linear.h"
#include "presolve/integer/integer.h"
#include "presolve/records/lifecycle.h"
#include "mipredfixture.h"

namespace {

using mipred::E;
using mipred::L;
using mipred::PresolveRun;
using mipred::ReductionCase;
using mipred::TinyMip;

using Row = std::map<int, double>;

// Rows equal entry by entry within 1e-9 (activity bounds are rounded outward).
::testing::AssertionResult rows_near(const Row &a, const Row &b) {
  bool same = a.size() == b.size();
  for (auto ia = a.begin(), ib = b.begin(); same && ia != a.end(); ++ia, ++ib)
    same = ia->first == ib->first && std::fabs(ia->second - ib->second) <= 1e-9;
  if (same) return ::testing::AssertionSuccess();
  std::string s = "got";
  for (auto [j, v] : a) s += " (" + std::to_string(j) + ", " + std::to_string(v) + ")";
  return ::testing::AssertionFailure() << s;
}

// A presolve record on t with the mixed-integer fields the reductions read
// (column types, integer counts per row, activity bounds), no reduction run.
struct OnRecord : mipred::Loaded {
  PresolveRecord *rec = nullptr;
  explicit OnRecord(const TinyMip &t, const std::function<void(VRNENVptr)> &settings = {})
      : mipred::Loaded(t, settings) {
    mipred::RecordSetup how;
    how.loaded_rows = true;
    how.fields = [](PresolveRecord *r) {
      r->epint = 1e-5;
      r->pair_mode = -1;
    };
    rec = mipred::setup_mip_record(E(env), L(lp), t.ctype, how);
  }
  ~OnRecord() {
    if (lp && L(lp)->presolve) pre_discard_presolve(E(env), L(lp));
  }
};

// Active nonzero entries of row i.
Row row_of(const PresolveRecord *rec, int i) {
  Row r;
  for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k)
    if (rec->col_active[rec->row_ind[k]] >= 0 && rec->row_val[k] != 0) r[rec->row_ind[k]] += rec->row_val[k];
  return r;
}

// Empty when both copies hold the same active nonzero entries.
std::string copies_agree(const PresolveRecord *rec) {
  std::map<std::pair<int, int>, double> a, b;
  for (int i = 0; i < rec->orig_rows; ++i)
    if (rec->row_active[i] >= 0)
      for (auto [j, v] : row_of(rec, i)) a[{i, j}] = v;
  for (int j = 0; j < rec->orig_cols; ++j) {
    if (rec->col_active[j] < 0) continue;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k)
      if (rec->row_active[rec->col_ind[k]] >= 0 && rec->col_val[k] != 0) b[{rec->col_ind[k], j}] += rec->col_val[k];
  }
  return a == b ? "" : "the copies differ";
}

TinyMip model(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub, std::string ctype,
              std::vector<std::vector<double>> rows, std::string sense, std::vector<double> rhs) {
  return mipred::tiny(1, std::move(obj), std::move(lb), std::move(ub), std::move(ctype), std::move(rows),
                      std::move(sense), std::move(rhs));
}

}  // namespace

// ---- Row strengthening by implied cliques

TEST(CliqueRows, AnImpliedCliqueLowersTheMembersAndTheSide) {
  struct Case {
    std::vector<double> row;
    Row want;
    double rhs;
  };
  // 5 x1 + 5 x2 <= 5 implies the clique {x1, x2}.
  for (const Case &c : {Case{{3, 3, 2}, {{0, 1.0}, {1, 1.0}, {2, 2.0}}, 2.0}, Case{{3, 3, 1}, {{2, 1.0}}, 1.0}}) {
    const TinyMip t = model({-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, "BBC", {{5, 5, 0}, c.row}, "LL", {5, 4});
    OnRecord r(t);
    ASSERT_TRUE(r.rec);
    ASSERT_EQ(pre_strengthen_by_cliques(E(r.env), r.rec), 0);
    EXPECT_TRUE(rows_near(row_of(r.rec, 1), c.want));
    EXPECT_NEAR(r.rec->row_hi[1], c.rhs, 1e-9);
    EXPECT_EQ(copies_agree(r.rec), "");
  }
}

TEST(CliqueRows, NoMemberWhenTheCoefficientsDoNotUseUpTheSlack) {
  // 3 x1 + 3 x2 <= 5: slack 5, no coefficient above 5 - eps.
  const TinyMip t = model({-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, "BBC", {{3, 3, 0}, {3, 3, 2}}, "LL", {5, 4});
  OnRecord r(t);
  ASSERT_TRUE(r.rec);
  ASSERT_EQ(pre_strengthen_by_cliques(E(r.env), r.rec), 0);
  EXPECT_EQ(row_of(r.rec, 1), (Row{{0, 3.0}, {1, 3.0}, {2, 2.0}}));
}

TEST(CliqueRows, APureCliqueRowThatAnotherRowForcesBecomesAnEquality) {
  // x1 + x2 <= 1 and x1 + x2 >= 1 (read: at least one is 1).
  const TinyMip t = model({1, 1, 0}, {0, 0, 0}, {1, 1, 1}, "BBC", {{1, 1, 0}, {1, 1, 1}}, "LG", {1, 1.5});
  OnRecord r(t);
  ASSERT_TRUE(r.rec);
  ASSERT_EQ(pre_strengthen_by_cliques(E(r.env), r.rec), 0);
  EXPECT_EQ(r.rec->row_lo[0], r.rec->row_hi[0]);
}

// ---- Sparsification by contained equality rows

TEST(ContainedRows, TheMultipleSharedByMostColumnsIsApplied) {
  struct Case {
    std::vector<double> e, R;
    char sense;
    double rhs, erhs;
    Row want;
    double lo, hi;
  };
  const double inf = 1e20;
  for (const Case &c : {Case{{1, 1, 1, 0}, {2, 2, 2, 1}, 'L', 5, 1, {{3, 1.0}}, -inf, 3},
                        // -1, -0.5, -3 tie; the smallest magnitude wins.
                        Case{{1, 2, 1, 0}, {1, 1, 3, 1}, 'G', 0, 4, {{0, 0.5}, {2, 2.5}, {3, 1.0}}, -2, inf}}) {
    const TinyMip t = model({1, 1, 1, 1}, {0, 0, 0, 0}, {5, 5, 5, 5}, "IIIC", {c.e, c.R}, std::string("E") + c.sense,
                            {c.erhs, c.rhs});
    OnRecord r(t);
    ASSERT_TRUE(r.rec);
    double effort = 0;
    ASSERT_EQ(pre_sparsify_contained_rows(E(r.env), L(r.lp), r.rec, &effort), 0);
    EXPECT_EQ(row_of(r.rec, 1), c.want);
    EXPECT_DOUBLE_EQ(std::max(r.rec->row_lo[1], -inf), c.lo);
    EXPECT_DOUBLE_EQ(std::min(r.rec->row_hi[1], inf), c.hi);
    EXPECT_GT(effort, 0);
    EXPECT_LE(effort, 1);
    EXPECT_EQ(copies_agree(r.rec), "");
  }
}

TEST(ContainedRows, MultiplesOfTwentyOrMoreAndShortEqualitiesAreNotUsed) {
  for (auto rows : {std::vector<std::vector<double>>{{1, 1, 1, 0}, {20, 20, 20, 1}},
                    std::vector<std::vector<double>>{{1, 1, 0, 0}, {2, 2, 0, 1}}}) {
    const TinyMip t = model({1, 1, 1, 1}, {0, 0, 0, 0}, {5, 5, 5, 5}, "IIIC", rows, "EL", {1, 50});
    OnRecord r(t);
    ASSERT_TRUE(r.rec);
    const Row before = row_of(r.rec, 1);
    ASSERT_EQ(pre_sparsify_contained_rows(E(r.env), L(r.lp), r.rec, nullptr), 0);
    EXPECT_EQ(row_of(r.rec, 1), before);
  }
}

// ---- Equality-row pairs

TEST(PairRows, TwoRowsWithOnePrivateColumnEachLeaveATwoColumnEquation) {
  // P: x + y + z = 4 before Q: 2x + 2y + 3w = 10; M = -2, so P + (-1/2) Q.
  const TinyMip t = model({1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {9, 9, 9, 9, 9}, "IIIIC",
                          {{1, 1, 1, 0, 1}, {2, 2, 0, 3, 0}, {0, 0, 0, 0, 1}}, "EEL", {4, 10, 1});
  TinyMip u = t;
  u.rows[0][4] = 0;  // P without the last column
  OnRecord r(u);
  ASSERT_TRUE(r.rec);
  r.rec->pair_mode = 1;
  ASSERT_EQ(pre_pair_equality_rows(E(r.env), r.rec), 0);
  EXPECT_EQ(row_of(r.rec, 0), (Row{{2, 1.0}, {3, -1.5}}));
  EXPECT_DOUBLE_EQ(r.rec->row_lo[0], -1);
  EXPECT_DOUBLE_EQ(r.rec->row_hi[0], -1);
  EXPECT_EQ(row_of(r.rec, 1), (Row{{0, 2.0}, {1, 2.0}, {3, 3.0}}));
  EXPECT_EQ(copies_agree(r.rec), "");
}

TEST(PairRows, TheRestrictedModeWithoutIndicatorsChangesNothing) {
  const TinyMip t = model({1, 1, 1, 1}, {0, 0, 0, 0}, {9, 9, 9, 9}, "IIII", {{1, 1, 1, 0}, {2, 2, 0, 3}}, "EE", {4, 10});
  OnRecord r(t);
  ASSERT_TRUE(r.rec);
  r.rec->pair_mode = -1;
  const Row before = row_of(r.rec, 0);
  ASSERT_EQ(pre_pair_equality_rows(E(r.env), r.rec), 0);
  EXPECT_EQ(row_of(r.rec, 0), before);
}

// ---- Packing rows keep their form in the sparsification by equality multiples

TEST(PackingRows, ASetPackingRowIsNotCombined) {
  // e: x1 + x2 + x3 = 1; R: x1 + ... + x6 <= 1 would become x4 + x5 + x6 <= 0.
  const TinyMip t = model({-1, -1, -1, -1, -1, -1}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, "BBBBBB",
                          {{1, 1, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 1}}, "EL", {1, 1});
  OnRecord r(t);
  ASSERT_TRUE(r.rec);
  const Row before = row_of(r.rec, 1);
  ASSERT_EQ(pre_sparsify_by_equalities(E(r.env), L(r.lp), r.rec), 0);
  EXPECT_EQ(row_of(r.rec, 1), before);
  // The same row over continuous columns is combined.
  TinyMip c = t;
  c.ctype = "CCCCCC";
  OnRecord q(c);
  ASSERT_TRUE(q.rec);
  ASSERT_EQ(pre_sparsify_by_equalities(E(q.env), L(q.lp), q.rec), 0);
  EXPECT_EQ(row_of(q.rec, 1), (Row{{3, 1.0}, {4, 1.0}, {5, 1.0}}));
}

// ---- Clique presolve

TEST(CliquePresolve, CliqueRowsAreRecognisedAndRewritten) {
  // x1 + x2 + x3 <= 1, x1 - x4 <= 0 (literals x1, 1 - x4), x2 + x4 >= 1
  // (literals 1 - x2, 1 - x4); a general row stays.
  const TinyMip t = model({-1, -1, -1, 1, 0}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 3}, "BBBBI",
                          {{1, 1, 1, 0, 0}, {1, 0, 0, -1, 0}, {0, 1, 0, 1, 0}, {1, 0, 1, 0, 1}}, "LLGL",
                          {1, 0, 1, 3});
  OnRecord r(t);
  ASSERT_TRUE(r.rec);
  ASSERT_EQ(pre_clique_presolve(E(r.env), L(r.lp)), 0);
  EXPECT_EQ(copies_agree(r.rec), "");
  // Every rewritten clique row is a packing row: +-1 entries, side 1 - negatives.
  for (int i = 0; i < 3; ++i) {
    if (r.rec->row_active[i] < 0) continue;
    int neg = 0;
    for (auto [j, v] : row_of(r.rec, i)) {
      EXPECT_EQ(std::fabs(v), 1.0) << "row " << i;
      neg += v < 0;
    }
    EXPECT_DOUBLE_EQ(r.rec->row_hi[i], 1.0 - neg) << "row " << i;
  }
  EXPECT_EQ(row_of(r.rec, 3), (Row{{0, 1.0}, {2, 1.0}, {4, 1.0}}));
}

// ---- Probing

TEST(Probing, AValueThatMakesTheProblemInfeasibleFixesTheOther) {
  // x = 0 forces y + z >= 3 with y, z <= 1: infeasible, so x = 1.
  const TinyMip t = model({1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 4}, "BBBI", {{3, 1, 1, 0}, {1, 1, 0, 1}}, "GL",
                          {3, 4});
  OnRecord r(t);
  ASSERT_TRUE(r.rec);
  ASSERT_EQ(pre_probe(E(r.env), L(r.lp), 0, nullptr), 0);
  EXPECT_LT(r.rec->col_active[0], 0);
  EXPECT_EQ(copies_agree(r.rec), "");
}

TEST(Probing, AColumnDrivenBetweenItsBoundsIsLinkedAndLeaves) {
  // The first change of each list is not compared: x + w >= 1 gives the first
  // lower bound change of x = 0, x + v <= 1 the first upper bound change of
  // x = 1.  Then y <= 3 - 3 x and y >= 3 - 3 x: y = 3 - 3 x, linked to x and
  // removed.
  const TinyMip t = model({1, 1, 0, 1, -1}, {0, 0, 0, 0, 0}, {1, 3, 5, 1, 1}, "BCIBB",
                          {{1, 0, 0, 1, 0}, {1, 0, 0, 0, 1}, {3, 1, 0, 0, 0}, {3, 1, 0, 0, 0}, {1, 1, 1, 0, 0}},
                          "GLLGL", {1, 1, 3, 3, 6});
  OnRecord r(t);
  ASSERT_TRUE(r.rec);
  const int64_t removed = r.rec->cols_removed;
  ASSERT_EQ(pre_probe(E(r.env), L(r.lp), 0, nullptr), 0);
  EXPECT_EQ(r.rec->link_forest, nullptr);
  EXPECT_GT(r.rec->cols_removed, removed);
  EXPECT_EQ(copies_agree(r.rec), "");
}

TEST(Probing, TheCoefficientOfTheProbedBinaryIsStrengthenedInAnInequality) {
  // 5 x + y + z <= 6 over binaries y, z: under x = 0 (made tight by x + y >= 1)
  // the rest reaches 2 < 6, so the row becomes (5 - 4) x + y + z <= 2.
  const TinyMip t = model({-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, "BBB", {{5, 1, 1}, {1, 1, 0}}, "LG", {6, 1});
  OnRecord r(t);
  ASSERT_TRUE(r.rec);
  ASSERT_EQ(pre_probe(E(r.env), L(r.lp), 0, nullptr), 0);
  EXPECT_EQ(row_of(r.rec, 0), (Row{{0, 1.0}, {1, 1.0}, {2, 1.0}}));
  EXPECT_DOUBLE_EQ(r.rec->row_hi[0], 2.0);
  EXPECT_EQ(copies_agree(r.rec), "");
}

TEST(Probing, APureCliqueModelIsNotProbed) {
  const TinyMip t = model({-1, -2, -3}, {0, 0, 0}, {1, 1, 1}, "BBB", {{1, 1, 0}, {0, 1, 1}}, "LL", {1, 1});
  OnRecord r(t);
  ASSERT_TRUE(r.rec);
  const int64_t c = r.rec->coefs_changed, b = r.rec->bound_changes;
  ASSERT_EQ(pre_probe(E(r.env), L(r.lp), 0, nullptr), 0);
  EXPECT_EQ(r.rec->coefs_changed, c);
  EXPECT_EQ(r.rec->bound_changes, b);
}

// ---- Affine links

TEST(Links, AChainResolvesToItsRootBeforeTheRowsAreRewritten) {
  // x_a = 2 x_b + 1, x_b = 3 x_c: every row over a, b, c ends on c alone.
  const TinyMip t = model({1, 1, 1}, {-100, -100, -100}, {100, 100, 100}, "CCC", {{1, 1, 1}, {1, 0, -1}}, "LG",
                          {50, -50});
  OnRecord r(t);
  ASSERT_TRUE(r.rec);
  ASSERT_EQ(pre_ensure_link_forest(E(r.env), r.rec, nullptr), 0);
  mip_link_forest_link(E(r.env), r.rec->link_forest, nullptr, 0, 1, nullptr, 2, 1, nullptr, nullptr, nullptr, nullptr);
  mip_link_forest_link(E(r.env), r.rec->link_forest, nullptr, 1, 2, nullptr, 3, 0, nullptr, nullptr, nullptr, nullptr);
  int count = 0;
  ASSERT_EQ(pre_aggregate_links(E(r.env), L(r.lp), r.rec, 0, 1, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(r.rec->link_forest, nullptr);
  // a + b + c = 6c + 1 + 3c + c = 10 c + 1 <= 50; a - c = 5 c + 1 >= -50.
  EXPECT_EQ(row_of(r.rec, 0), (Row{{2, 10.0}}));
  EXPECT_DOUBLE_EQ(r.rec->row_hi[0], 49.0);
  EXPECT_EQ(row_of(r.rec, 1), (Row{{2, 5.0}}));
  EXPECT_DOUBLE_EQ(r.rec->row_lo[1], -51.0);
  EXPECT_DOUBLE_EQ(r.rec->obj[2], 10.0);
  EXPECT_EQ(copies_agree(r.rec), "");
}

TEST(Links, CancellingColumnsLeaveAnEmptyRowThatIsRemovedOrInfeasible) {
  // x_a = x_b: the row a - b {<=, >=} rhs becomes 0 {<=, >=} rhs.
  for (double rhs : {0.0, 5.0}) {
    const TinyMip t = model({1, 1, 1}, {0, 0, 0}, {4, 4, 4}, "CCC", {{1, -1, 0}, {1, 1, 1}}, "GL", {rhs, 8});
    OnRecord r(t);
    ASSERT_TRUE(r.rec);
    ASSERT_EQ(pre_ensure_link_forest(E(r.env), r.rec, nullptr), 0);
    mip_link_forest_link(E(r.env), r.rec->link_forest, nullptr, 0, 1, nullptr, 1, 0, nullptr, nullptr, nullptr,
                         nullptr);
    const int st = pre_aggregate_links(E(r.env), L(r.lp), r.rec, 0, 1, nullptr);
    if (rhs == 0) {
      EXPECT_EQ(st, 0);
      EXPECT_LT(r.rec->row_active[0], 0);
    } else {
      EXPECT_EQ(st, 1117);
    }
  }
}

// ---- One row per reduction through the whole presolve

namespace {

// Fired: the run with the reduction differs from the run with its bit off.
void primal_only(VRNENVptr env);

// The other bound and coefficient reductions that could settle a row first.
const std::initializer_list<int> kNeighbours = {PMB_ROW_BOUNDS, PMB_COEF_STRENGTHEN, PMB_COEF_TIGHTEN,
                                                PMB_CLIQUE_BOUNDS, PMB_DOMINATED_COLUMNS};

void isolated(VRNENVptr env) {
  primal_only(env);
  long long w = 562949953421312LL;
  for (int b : kNeighbours) w |= 1LL << b;
  reinterpret_cast<Environment *>(env)->mip_params->reduction_mask_mip = w;
}

std::function<bool(const PresolveRun &)> differs_from(const TinyMip &t, int bit) {
  return [t, bit](const PresolveRun &on) {
    const PresolveRun off = mipred::presolve_once(t, [bit](VRNENVptr env) {
      isolated(env);
      reinterpret_cast<Environment *>(env)->mip_params->reduction_mask_mip |= 1LL << bit;
    });
    return on.coefs_changed != off.coefs_changed || on.cols_removed != off.cols_removed ||
           on.rows_removed != off.rows_removed || on.bound_changes != off.bound_changes ||
           on.other_major != off.other_major;
  };
}

// Primal reductions only: the dual ones (dominated columns, ...) may remove
// feasible points and would often fix what these rows test first.
void primal_only(VRNENVptr env) { VRNsetintparam(env, VRN_PARAM_REDUCE, 1); }

std::vector<ReductionCase> cases() {
  std::vector<ReductionCase> v;
  {
    const TinyMip t = model({1, 1, 1, -1}, {0, 0, 0, 0}, {1, 1, 1, 4}, "BBBI", {{3, 1, 1, 0}, {1, 1, 0, 1}}, "GL",
                            {3, 4});
    v.push_back({"probing fixes a binary", t, isolated, differs_from(t, PMB_PROBE)});
  }
  {
    const TinyMip t = model({-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, "BBB", {{5, 1, 1}, {1, 1, 0}}, "LG", {6, 1});
    v.push_back({"probing strengthens a coefficient", t, isolated, differs_from(t, PMB_PROBE)});
  }
  {
    const TinyMip t = model({-1, -2, -3, -1, 1}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, "BBBBB",
                            {{1, 1, 0, 0, 0}, {0, 1, 1, 0, 0}, {1, 0, 1, 0, 0}, {1, 1, 1, 1, 1}}, "LLLL",
                            {1, 1, 1, 3});
    v.push_back({"clique presolve merges three pairs", t, isolated, differs_from(t, PMB_CLIQUES)});
  }
  {
    // Two costs, so that the parallel binaries do not merge into one column first.
    const TinyMip t = model({-1, -1.5, -2}, {0, 0, 0}, {1, 1, 1}, "BBC", {{5, 5, 0}, {3, 3, 2}}, "LL", {5, 4});
    v.push_back({"row strengthened by an implied clique", t, isolated, differs_from(t, PMB_CLIQUE_ROWS)});
  }
  return v;
}

}  // namespace

TEST(MipReductionsE, EachReductionFiresAndKeepsTheOptimum) {
  for (const ReductionCase &c : cases()) mipred::check_reduction(c);
}

TEST(MipReductionsE, ProbingOnTinyRandomModelsKeepsEveryFeasiblePoint) {
  int lost = 0, runs = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    TinyMip t = mipred::random_tiny_mip(seed, 6, 6, 4);
    for (char &c : t.ctype) c = 'B';
    for (size_t j = 0; j < t.lb.size(); ++j) {
      t.lb[j] = 0;
      t.ub[j] = 1;
    }
    const auto bf = mipred::brute_force(t);
    if (!bf.feasible) continue;
    // Dual reductions off: every remaining reduction keeps every point.
    const PresolveRun r =
        mipred::presolve_once(t, [](VRNENVptr env) { VRNsetintparam(env, VRN_PARAM_REDUCE, 1); }, &bf.points);
    if (r.status != 0) {
      ADD_FAILURE() << "seed " << seed << " status " << r.status;
      continue;
    }
    lost += r.points_lost;
    ++runs;
  }
  EXPECT_GT(runs, 10);
  EXPECT_EQ(lost, 0);
}
