// Tests of the basis factorization: the factor object, the square kernel, its
// driver with the stops for the caller's part (the singularity repair among
// them), the update's refactorization left to its caller, the variants and
// their overflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "lu/driver_impl.h"
#include "lu/eta_impl.h"
#include "lu/ftran_impl.h"
#include "simplex/shared/factor_repair.h"
#include "simplex/primal/state.h"
#include "test_factor_support.h"
#include "test_variants.h"
#include "test_support.h"
#include "runtime/intstatus.h"

using ftest::Column;
using ftest::Lp;

namespace {

using luk::TraitsDDim;
using luk::TraitsDNnz;

// Factors the basis in the variant of the traits and returns the status.
template <class Tr> int factor(Lp &p, double u = 0.01, double *ratio = nullptr) {
  // The driver may raise the threshold it is given, so it works on a local copy and the raised
  // value does not reach the caller of this helper.
  double mk = u;
  return luk::factor_basis<Tr>(p.env, &p.lp, &mk, 1, ratio, 1e-13, nullptr);
}

// The same with the simplex's follow-ups, the repairs of a singular basis
// included, as spx_factor_basis makes them.
template <class Tr> int factor_repairing(Lp &p, double *mk, int repair) {
  // The report starts zeroed and the same object goes into every call, since it carries the point
  // at which the driver stopped. Each stop returns ISTAT_LU_FOLLOW_UP; spx_follow_lu_report then
  // does what the report asks for and the next call resumes. The last report is followed up too,
  // before its status is returned.
  LuReport report{};
  int st;
  do {
    st = luk::factor_basis<Tr>(p.env, &p.lp, mk, repair, nullptr, 1e-13, &report);
    spx_follow_lu_report(p.env, &p.lp, &report);
  } while (st == ISTAT_LU_FOLLOW_UP);
  return st;
}

// make appends to cols and head, so the caller must pass them empty. Head entries below
// cols.size() name structural columns and those from there on name logical ones.
struct BasisCase {
  const char *name;
  std::function<void(int &m, std::vector<Column> &cols, std::string &senses, std::vector<int> &head)> make;
};

std::vector<BasisCase> nonsingular_cases() {
  return {
      {"slacks",
       [](int &m, std::vector<Column> &cols, std::string &s, std::vector<int> &head) {
         // There are no structural columns here, so index i is the slack of row i and the basis is
         // diagonal with entries of 1 and -1.
         m = 6;
         s = "LGLGLL";
         for (int i = 0; i < m; ++i) head.push_back(i);
       }},
      {"lower_triangular",
       [](int &m, std::vector<Column> &cols, std::string &s, std::vector<int> &head) {
         // Column 0 has 2.0 in row 0 and 1/2, 1/4 and 1/6 in rows 1, 3 and 5. The head lists the
         // columns in reverse, so the kernel has to find the triangular order itself instead of
         // reading it off the positions.
         m = 7;
         s.assign(m, 'E');
         for (int j = 0; j < m; ++j) {
           Column c{{j, 2.0 + j}};
           for (int i = j + 1; i < m; i += 2) c.push_back({i, 1.0 / (i + 1)});
           cols.push_back(c);
           head.push_back(m - 1 - j);
         }
       }},
      {"upper_triangular",
       [](int &m, std::vector<Column> &cols, std::string &s, std::vector<int> &head) {
         // Each column reaches upward from its diagonal in steps of two: column 6 has -0.5, -1.5
         // and -2.5 in rows 0, 2 and 4 and 7.0 in row 6.
         m = 7;
         s.assign(m, 'E');
         for (int j = 0; j < m; ++j) {
           Column c;
           for (int i = 0; i < j; i += 2) c.push_back({i, -0.5 * (i + 1)});
           c.push_back({j, 1.0 + j});
           cols.push_back(c);
           head.push_back(j);
         }
       }},
      {"dense_block",
       [](int &m, std::vector<Column> &cols, std::string &s, std::vector<int> &head) {
         // Rows 4 to 11 form a full 8 by 8 block whose diagonal lies between 2 and 4, while the
         // slacks of rows 0 to 3 fill the last four positions. Every structural column also has
         // 0.25 in one slack row: column 5 has it in row 1 and its diagonal in row 9.
         m = 12;
         s = "LLLLEEEEEEEE";
         std::mt19937 rng(7);
         std::uniform_real_distribution<double> d(-1, 1);
         for (int j = 0; j < 8; ++j) {
           Column c;
           for (int i = 4; i < m; ++i) c.push_back({i, d(rng) + (i - 4 == j ? 3.0 : 0.0)});
           c.push_back({j % 4, 0.25});
           // The entry in the slack row was appended last although it has the lowest row index, so
           // the column is put back into row order.
           std::sort(c.begin(), c.end());
           cols.push_back(c);
         }
         for (int j = 0; j < 8; ++j) head.push_back(j);
         for (int k = 0; k < 4; ++k) head.push_back(8 + k);
       }},
      {"badly_scaled",
       [](int &m, std::vector<Column> &cols, std::string &s, std::vector<int> &head) {
         // The diagonal is not the largest entry of each column: column 0 holds 1e-6 in row 0,
         // 5e-7 in row 1 and 1.0 in row 2. Pivoting on size and pivoting on structure therefore
         // pull in different directions.
         m = 6;
         s.assign(m, 'E');
         double scale[] = {1e-6, 1e6, 1.0, 1e-3, 1e4, 10};
         for (int j = 0; j < m; ++j) {
           Column c{{j, scale[j]}};
           if (j + 1 < m) c.push_back({j + 1, scale[j] * 0.5});
           if (j + 2 < m) c.push_back({j + 2, 1.0});
           cols.push_back(c);
           head.push_back(j);
         }
       }},
      {"lp_like",
       [](int &m, std::vector<Column> &cols, std::string &s, std::vector<int> &head) {
         m = 300;
         auto g = ftest::lp_like_basis(m, 40, 3, 0.3, 11);
         cols = g.cols;
         s = g.senses;
         head = g.head;
       }},
  };
}

// The suite is instantiated once for each traits type in ftest::AllVariants. Within a test
// TypeParam is that type, and use_variant sets the environment so that the functions which select
// a variant themselves choose the same one.
template <class Tr> class FactorVariant : public ::testing::Test {};
TYPED_TEST_SUITE(FactorVariant, ftest::AllVariants, ftest::VariantName);

}  // namespace

TEST(FactorObject, DefaultsAndVariantSelection) {
  vtest::TestEnv env;
  ASSERT_EQ(env.status, 0);
  Lp p(env, 0, {}, "");
  // Both outputs start at -1, a value the selection does not produce here, so a result that was
  // not written would fail the checks.
  int e = -1, n32 = -1;
  lu_select_variant(env, &p.lp, &e, &n32);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(n32, 1);
  ASSERT_EQ(lu_alloc_factor(env, &p.lp), 0);
  ASSERT_NE(p.lp.factor, nullptr);
  EXPECT_EQ(p.lp.factor->positions32, 1);
  EXPECT_EQ(p.lp.factor->dim, 0);
  // m = 0: the update-room floor is 1 in both modes.
  EXPECT_EQ(p.data.lu_hint_a, 1);
  // The free function must match the variant that was allocated; with the default parameters that
  // is double precision with 32-bit positions.
  lu_free_factor_d_dim(env, &p.lp);
  EXPECT_EQ(p.lp.factor, nullptr);
  ASSERT_EQ(prm_set_int(env, PRM_FACTOR_WIDE_POSITIONS, 1), 0);
  // Either output pointer may be null when the caller wants just the other answer. The two
  // parameters act independently: the first one turns off 32-bit positions, the second one turns
  // on extended precision.
  lu_select_variant(env, &p.lp, nullptr, &n32);
  EXPECT_EQ(n32, 0);
  ASSERT_EQ(prm_set_int(env, PRM_EXTENDED_FACTOR, 1), 0);
  lu_select_variant(env, &p.lp, &e, nullptr);
  EXPECT_EQ(e, 1);
}

TEST(FactorObject, UpdateRoomFloorFollowsTheInterval) {
  // min(m, 50) * k + 1, with k = 100 in automatic mode.
  EXPECT_EQ(luk::update_room_floor<TraitsDNnz>(49, 0, 1), 4901);
  EXPECT_EQ(luk::update_room_floor<TraitsDNnz>(50, 0, 1), 5001);
  // With the last argument 0 the interval is taken as given: 10 rows and interval 7 need 10 * 7 +
  // 1 = 71, while 1000 rows count as 50 and need 50 * 7 + 1 = 351.
  EXPECT_EQ(luk::update_room_floor<TraitsDNnz>(10, 7, 0), 71);
  EXPECT_EQ(luk::update_room_floor<TraitsDNnz>(1000, 7, 0), 351);
  // With no rows the product vanishes and the added 1 remains, so the floor does not fall to zero.
  EXPECT_EQ(luk::update_room_floor<TraitsDNnz>(0, 7, 0), 1);
  // The 32-bit bound caps the product.
  EXPECT_EQ(luk::update_room_floor<TraitsDDim>(1000000, 9999, 0), 50 * 9999 + 1);
}

TYPED_TEST(FactorVariant, FactorObject_ReinitialisedForAnotherRowCountIsReallocated) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  std::vector<Column> cols;
  Lp small(env, 3, cols, "LLL");
  for (int i = 0; i < 3; ++i) small.head[i] = i;
  ASSERT_EQ(luk::alloc_factor<TypeParam>(env, &small.lp), 0);
  // Move the factor to a problem with more rows: the constructor must not reuse
  // arrays sized for 3 positions.
  Lp big(env, 40, cols, std::string(40, 'L'));
  for (int i = 0; i < 40; ++i) big.head[i] = i;
  // The factor object changes hands: the pointer in the small problem is cleared so that a single
  // problem owns it when both are destroyed.
  big.lp.factor = small.lp.factor;
  small.lp.factor = nullptr;
  ASSERT_EQ(luk::alloc_factor<TypeParam>(env, &big.lp), 0);
  EXPECT_EQ(big.lp.factor->dim, 40);
  // Checking dim alone would not show that the arrays grew with it, so the moved object also has
  // to factor and solve with 40 rows.
  EXPECT_EQ(factor<TypeParam>(big), 0);
  EXPECT_LT(ftest::dense_solve_error(big, 3), 1e-12);
}

TYPED_TEST(FactorVariant, FactorObject_ResetTwiceAndFreeAfterFreeAreHarmless) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  Lp p(env, 4, {}, "LLLL");
  for (int i = 0; i < 4; ++i) p.head[i] = i;
  ASSERT_EQ(factor<TypeParam>(p), 0);
  EXPECT_TRUE(p.lp.factor->factored);
  // The keep mark changes what the next reset does: reset_unless_kept drops the factorization but
  // leaves the mark standing, whereas reset_factor clears the mark too and can be repeated.
  lu_keep_factor(&p.lp);
  luk::reset_unless_kept<TypeParam>(env, &p.lp);
  EXPECT_FALSE(p.lp.factor->factored);
  EXPECT_TRUE(p.lp.factor->factor_kept);
  luk::reset_factor<TypeParam>(env, &p.lp);
  luk::reset_factor<TypeParam>(env, &p.lp);
  EXPECT_FALSE(p.lp.factor->factor_kept);
  // The first free leaves a null factor pointer in the problem, so the second free and the reset
  // after it have to accept null.
  luk::free_factor<TypeParam>(env, &p.lp);
  luk::free_factor<TypeParam>(env, &p.lp);
  luk::reset_factor<TypeParam>(env, &p.lp);
  EXPECT_EQ(p.lp.factor, nullptr);
}

TYPED_TEST(FactorVariant, FactorObject_RefactorVoteAtItsLimits) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  Lp p(env, 3, {}, "LLL");
  for (int i = 0; i < 3; ++i) p.head[i] = i;
  ASSERT_EQ(factor<TypeParam>(p), 0);
  auto *f = luk::body<TypeParam>(p.lp.factor);
  // The update counter is written by hand, which lets the vote be tested at chosen ages without
  // carrying out any basis changes.
  f->updates = 0;
  EXPECT_EQ(luk::should_refactor<TypeParam>(env, &p.lp), 0);
  f->updates = 25;
  EXPECT_EQ(luk::should_refactor<TypeParam>(env, &p.lp), 1);
  EXPECT_EQ(f->refactor_votes, 0);  // u >= 20 does not count
  f->updates = 5;
  // Five updates are below the limit of 20, so every positive answer is counted: twenty calls take
  // the vote count from 0 to 20. The call with 25 updates answered yes as well but left the count
  // at 0.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(luk::should_refactor<TypeParam>(env, &p.lp), 1);
  EXPECT_EQ(f->refactor_votes, 20);
}

TYPED_TEST(FactorVariant, FactorObject_CopyDuplicatesL) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  auto g = ftest::lp_like_basis(120, 20, 3, 0.2, 5);
  Lp a(env, 120, g.cols, g.senses);
  Lp b(env, 120, g.cols, g.senses);
  std::copy(g.head.begin(), g.head.end(), a.head.begin());
  std::copy(g.head.begin(), g.head.end(), b.head.begin());
  ASSERT_EQ(factor<TypeParam>(a), 0);
  ASSERT_EQ(luk::copy_factor<TypeParam>(env, &b.lp, a.lp.factor), 0);
  auto *fa = luk::body<TypeParam>(a.lp.factor);
  auto *fb = luk::body<TypeParam>(b.lp.factor);
  // Different addresses show that the copy has storage of its own. Within the copy, l_index and
  // row_index are one and the same array, so code that frees or resizes one of them on a copied
  // factor must take the other into account.
  EXPECT_NE(fa->l_index, fb->l_index);
  EXPECT_NE(fa->row_index, fb->row_index);
  EXPECT_EQ(fb->l_index, fb->row_index);
  // The source goes away; the copy still solves.
  luk::free_factor<TypeParam>(env, &a.lp);
  EXPECT_LT(ftest::reconstruction_error<TypeParam>(b), 1e-10);
  EXPECT_LT(ftest::dense_solve_error(b, 9), 1e-12);
}

TYPED_TEST(FactorVariant, FactorKernel_FactorsReproduceTheBasis) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  for (auto &c : nonsingular_cases()) {
    // The containers are declared inside the loop because each case appends to them; reusing them
    // would mix the columns of two cases.
    int m = 0;
    std::vector<Column> cols;
    std::string s;
    std::vector<int> head;
    c.make(m, cols, s, head);
    Lp p(env, m, cols, s);
    std::copy(head.begin(), head.end(), p.head.begin());
    int st = factor<TypeParam>(p);
    ASSERT_EQ(st, 0) << c.name;
    EXPECT_EQ(p.bh.factor_count, 1);
    // The tolerance grows with the largest entry and starts from 1. For the badly scaled case the
    // largest entry is 1e6, which allows a reconstruction error of 1e-12 * 1e6 = 1e-6.
    double scale = 1;
    for (auto &col : cols)
      for (auto &e : col) scale = std::max(scale, std::fabs(e.second));
    EXPECT_LT(ftest::reconstruction_error<TypeParam>(p), 1e-12 * scale) << c.name;
    EXPECT_LT(ftest::dense_solve_error(p, 1), 1e-14) << c.name;
  }
}

// Both singleton orders (column singletons first, and row singletons first
// with the column singletons after them) give L columns that reproduce the
// basis, on the hand-made cases and on LP-like bases.
TYPED_TEST(FactorVariant, FactorKernel_BothSingletonOrdersReproduceTheBasis) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  // Holds a generated basis by value, so that every case can be loaded into a fresh Lp for each of
  // the two orders.
  struct Case {
    std::string name;
    int m;
    std::vector<Column> cols;
    std::string senses;
    std::vector<int> head;
  };
  std::vector<Case> cases;
  for (auto &c : nonsingular_cases()) {
    Case k;
    k.name = c.name;
    c.make(k.m, k.cols, k.senses, k.head);
    cases.push_back(std::move(k));
  }
  for (unsigned seed : {4u, 5u, 6u}) {
    auto g = ftest::lp_like_basis(150, 40, 3, 0.3, seed);
    cases.push_back({"lp_like " + std::to_string(seed), 150, g.cols, g.senses, g.head});
  }
  bool mixed = false;  // a column singleton taken after the row-singleton phase
  for (auto &c : cases) {
    for (int order : {1, 0}) {
      Lp p(env, c.m, c.cols, c.senses);
      std::copy(c.head.begin(), c.head.end(), p.head.begin());
      // This first factorization is there to create the factor object. The order is a field of
      // that object, so it can be set just before the second factorization, which is the one under
      // test.
      ASSERT_EQ(factor<TypeParam>(p), 0) << c.name;
      auto *f = luk::body<TypeParam>(p.lp.factor);
      f->col_singletons_first = order;
      f->prev_updates = 0;
      ASSERT_EQ(factor<TypeParam>(p), 0) << c.name << " order " << order;
      // Confirms that the refactorization used the requested order; if the kernel had switched it,
      // both passes could test the same order unnoticed.
      ASSERT_EQ(f->col_singletons_first, order);
      double scale = 1;
      for (auto &col : c.cols)
        for (auto &e : col) scale = std::max(scale, std::fabs(e.second));
      EXPECT_LT(ftest::reconstruction_error<TypeParam>(p), 1e-12 * scale) << c.name << " order " << order;
      EXPECT_LT(ftest::dense_solve_error(p, 2), 1e-13) << c.name << " order " << order;
      int64_t l = 0;
      for (int k = 0; k < c.m; ++k) {
        // The length of each L column is added up and compared with the stored total, so a column
        // that was written but not counted, or counted twice, is caught in either order.
        l += f->l_end[k] - f->l_start[k];
        // With row singletons first, a step from row_singletons onwards whose L column is empty
        // counts as a column singleton taken after that phase. At least one case has to produce
        // such a step, or the mixed path would go untested.
        if (order == 0 && k >= f->row_singletons && f->row_singletons > 0 && f->l_end[k] == f->l_start[k])
          mixed = true;
      }
      EXPECT_EQ(static_cast<int64_t>(f->l_nnz), l) << c.name << " order " << order;
    }
  }
  EXPECT_TRUE(mixed);
}

TYPED_TEST(FactorVariant, FactorKernel_SlackBasisIsAllColumnSingletons) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  Lp p(env, 5, {}, "LGLGL");
  for (int i = 0; i < 5; ++i) p.head[i] = i;
  double ratio = 0;
  // All five pivots are 1 or -1, so the largest and smallest inverse magnitudes coincide and the
  // ratio is exactly 1. With nothing off the diagonal, L is empty, each U step is empty and no
  // nucleus is left over.
  ASSERT_EQ(factor<TypeParam>(p, 0.01, &ratio), 0);
  auto *f = luk::body<TypeParam>(p.lp.factor);
  EXPECT_EQ(f->col_singletons, 5);
  EXPECT_EQ(f->l_nnz, 0);
  EXPECT_EQ(f->u_empty_steps, 5);
  EXPECT_EQ(ratio, 1.0);
  EXPECT_EQ(LU_BY_VARIANT_REF(p.lp.factor, lu_nucleus_size, p.lp.factor), 0);
  EXPECT_EQ(lu_count_triangular_pivots_of_variant(p.lp.factor), 5);
  EXPECT_EQ(LU_BY_VARIANT_REF(p.lp.factor, lu_basis_nnz, p.lp.factor), 5);
  // The 'G' slacks have coefficient -1, hence the absolute value: the signs differ from row to row
  // but the magnitudes do not.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(std::fabs(static_cast<double>(f->pivot_inverse[k])), 1.0);
}

TYPED_TEST(FactorVariant, FactorKernel_NegativeSlackNegatesItsURow) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  // Row 0 has a 'G' slack (-1) and the structural column has an entry there.
  std::vector<Column> cols{{{0, 3.0}, {1, 2.0}}};
  // There is one structural column, so index 1 is the slack of row 0. The basis has rows (-1, 3)
  // and (0, 2). If the sign of the pivot were not carried into the U entry beside it, the 3.0
  // would be rebuilt with the wrong sign, far outside the tolerance.
  Lp p(env, 2, cols, "GE");
  p.head[0] = 1;  // slack of row 0
  p.head[1] = 0;
  ASSERT_EQ(factor<TypeParam>(p), 0);
  EXPECT_LT(ftest::reconstruction_error<TypeParam>(p), 1e-15);
}

TYPED_TEST(FactorVariant, FactorKernel_RatioTestRaisesThreshold) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  // Pivots 1 and 2e-9 (against 1.0): ratio 5e8 passes; 1 and 5e-10 gives 2e9.
  std::vector<Column> cols{{{0, 1.0}}, {{1, 5e-10}}};
  Lp p(env, 2, cols, "EE");
  p.head[0] = 0;
  p.head[1] = 1;
  int *blk = nullptr, *rd = nullptr, *cd = nullptr;
  ASSERT_EQ(luk::alloc_factor<TypeParam>(env, &p.lp), 0);
  // The inverses are 1 and 1 / 5e-10 = 2e9, and 2e9 exceeds the limit of 1e9. With no ratio
  // pointer and a threshold of 0.01 the kernel asks for a higher one; at 0.1 the next call accepts
  // the same pivots.
  EXPECT_EQ(luk::factor_square<TypeParam>(env, &p.lp, p.head.data(), 2, &blk, &rd, 0.01, 1e-13, 1e60, &cd, 0, nullptr, nullptr,
                             &p.data.cfilemul, &p.data.rfilemul),
            ISTAT_RAISE_MARKOWITZ);
  EXPECT_EQ(luk::factor_square<TypeParam>(env, &p.lp, p.head.data(), 2, &blk, &rd, 0.1, 1e-13, 1e60, &cd, 0, nullptr, nullptr,
                             &p.data.cfilemul, &p.data.rfilemul),
            0);
  double ratio = 0;
  // A caller that passes a ratio pointer gets the value and a status of 0 even at 0.01, so judging
  // the ratio is then left to that caller.
  EXPECT_EQ(luk::factor_square<TypeParam>(env, &p.lp, p.head.data(), 2, &blk, &rd, 0.01, 1e-13, 1e60, &cd, 0, nullptr, &ratio,
                             &p.data.cfilemul, &p.data.rfilemul),
            0);
  EXPECT_DOUBLE_EQ(ratio, 2e9);
  // The driver raises the threshold until the factors pass.
  double mk = 0.01;
  // The driver sees the request at 0.01, tries again at 0.1 and hands the raised threshold back
  // through mk.
  EXPECT_EQ(luk::factor_basis<TypeParam>(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  EXPECT_DOUBLE_EQ(mk, 0.1);
}

// The ratio of the largest to the smallest pivot inverse magnitude (1 counted
// on both sides) over diagonal bases whose pivots lie above and below 1, in
// either order and of either sign: the kernel reports it and, at threshold
// 0.01, asks for a higher threshold exactly when it passes 1e9.
TYPED_TEST(FactorVariant, FactorKernel_RatioSpansPivotsAboveAndBelowOne) {
  struct Case {
    const char *name;
    std::vector<double> pivots;
  };
  const std::vector<Case> cases{
      {"small_then_large", {-1e-5, 1e5, 2.0}},
      {"large_then_small", {4e4, 0.25, -3e-6}},
      {"all_above_one", {1e6, -5e3}},
      {"all_below_one", {-2e-4, 0.5, 1e-3}},
      {"within_limit", {3e-4, -2e3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vtest::TestEnv env;
    ftest::use_variant<TypeParam>(env);
    const int m = static_cast<int>(c.pivots.size());
    std::vector<Column> cols;
    // Both extremes start at 1. For pivots 1e6 and -5e3 the inverses are 1e-6 and 2e-4, so hi
    // stays 1, lo becomes 1e-6 and the ratio is 1e6. For -1e-5, 1e5 and 2 the extremes are 1e5 and
    // 1e-5, the ratio is 1e10 and a higher threshold is requested.
    double hi = 1, lo = 1;
    for (int i = 0; i < m; ++i) {
      cols.push_back({{i, c.pivots[i]}});
      hi = std::max(hi, 1.0 / std::fabs(c.pivots[i]));
      lo = std::min(lo, 1.0 / std::fabs(c.pivots[i]));
    }
    const double expected = hi / lo;
    Lp p(env, m, cols, std::string(m, 'E'));
    for (int i = 0; i < m; ++i) p.head[i] = i;
    int *blk = nullptr, *rd = nullptr, *cd = nullptr;
    ASSERT_EQ(luk::alloc_factor<TypeParam>(env, &p.lp), 0);
    double ratio = 0;
    ASSERT_EQ(luk::factor_square<TypeParam>(env, &p.lp, p.head.data(), m, &blk, &rd, 0.01, 1e-13, 1e60, &cd, 0, nullptr,
                                            &ratio, &p.data.cfilemul, &p.data.rfilemul),
              0);
    EXPECT_NEAR(ratio, expected, 1e-12 * expected);
    // The same basis is factored again without a ratio pointer, because the request for a higher
    // threshold is not made while the ratio is being reported.
    EXPECT_EQ(luk::factor_square<TypeParam>(env, &p.lp, p.head.data(), m, &blk, &rd, 0.01, 1e-13, 1e60, &cd, 0, nullptr,
                                            nullptr, &p.data.cfilemul, &p.data.rfilemul),
              expected > 1e9 ? ISTAT_RAISE_MARKOWITZ : 0);
  }
}

TYPED_TEST(FactorVariant, FactorKernel_DenseSwitchAndLowMultipliersGrowTheFiles) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  int m = 60;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> d(-1, 1);
  std::vector<Column> cols;
  // Off the diagonal about one entry in five is kept, since a uniform draw from -1 to 1 exceeds
  // 0.6 that often. The diagonal is present in each column and lies between 3 and 5.
  for (int j = 0; j < m; ++j) {
    Column c;
    for (int i = 0; i < m; ++i)
      if (i == j || d(rng) > 0.6) c.push_back({i, d(rng) + (i == j ? 4.0 : 0.0)});
    cols.push_back(c);
  }
  // A multiplier of 3.0 gives the files generous room at the start, while 1.1 leaves little space
  // for fill and makes them grow during the elimination. Both must reproduce the basis.
  for (double mult : {3.0, 1.1}) {
    Lp p(env, m, cols, std::string(m, 'E'));
    for (int i = 0; i < m; ++i) p.head[i] = i;
    p.data.rfilemul = mult;
    p.data.cfilemul = mult;
    ASSERT_EQ(factor<TypeParam>(p), 0);
    EXPECT_LT(ftest::reconstruction_error<TypeParam>(p), 1e-10);
    if (mult < 2) {  // a file grew and scaled its multiplier
      // Growth also scales the multiplier stored with the problem, so a value above 1.1 is the
      // visible trace that the row file had to be enlarged.
      EXPECT_GT(p.data.rfilemul, 1.1);
    }
  }
  // With the dense kernel off the Markowitz phase does the whole nucleus.
  Lp p(env, m, cols, std::string(m, 'E'));
  for (int i = 0; i < m; ++i) p.head[i] = i;
  // The object is allocated ahead of the factorization so that its dense_threshold can be changed
  // before the kernel reads it.
  ASSERT_EQ(luk::alloc_factor<TypeParam>(env, &p.lp), 0);
  luk::body<TypeParam>(p.lp.factor)->dense_threshold = 10.0;
  ASSERT_EQ(factor<TypeParam>(p), 0);
  EXPECT_LT(ftest::reconstruction_error<TypeParam>(p), 1e-10);
}

// The totals are recomputed from the per-step arrays after factoring three different bases. The
// pivots appear in neither u_row_count nor the L ranges, which is why one per row, 200 here, is
// added before comparing with lu_nnz_at_factor.
TYPED_TEST(FactorVariant, FactorKernel_FillAccountingMatchesTheFactors) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  for (unsigned seed : {1u, 2u, 3u}) {
    auto g = ftest::lp_like_basis(200, 60, 4, 0.2, seed);
    Lp p(env, 200, g.cols, g.senses);
    std::copy(g.head.begin(), g.head.end(), p.head.begin());
    ASSERT_EQ(factor<TypeParam>(p), 0);
    auto *f = luk::body<TypeParam>(p.lp.factor);
    int64_t u = 0, l = 0;
    for (int k = 0; k < 200; ++k) {
      u += f->u_row_count[k];
      l += f->l_end[k] - f->l_start[k];
    }
    // L + U + diagonal = basis nonzeros + fill.
    EXPECT_EQ(static_cast<int64_t>(f->lu_nnz_at_factor), u + l + 200) << seed;
    EXPECT_EQ(static_cast<int64_t>(f->l_nnz), l);
  }
}

TYPED_TEST(FactorVariant, FactorKernel_NaNIsNeverAPivot) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  double nan = std::numeric_limits<double>::quiet_NaN();
  // Shape 0 has a NaN as the sole entry of a column, so it is met in the singleton phase. In shape
  // 1 every row and column has two entries, one of them NaN, so the search inside the nucleus
  // meets it.
  for (int shape = 0; shape < 2; ++shape) {
    std::vector<Column> cols;
    if (shape == 0) {
      cols = {{{0, nan}}, {{0, 1.0}, {1, 2.0}}};  // column singleton NaN
    } else {
      cols = {{{0, nan}, {1, 1.0}}, {{0, 1.0}, {1, nan}}};  // nucleus of NaNs
    }
    Lp p(env, 2, cols, "LL");
    p.head[0] = 0;
    p.head[1] = 1;
    double mk = 0.01;
    int st = factor_repairing<TypeParam>(p, &mk, 0);
    // Both outcomes are accepted: the slacks can replace the columns that found no pivot, or the
    // basis is reported singular with 1256. After a repair the stored pivot inverses must be free
    // of NaN.
    EXPECT_TRUE(st == ISTAT_BASIS_REPAIRED || st == 1256) << st;
    auto *f = luk::body<TypeParam>(p.lp.factor);
    if (st == ISTAT_BASIS_REPAIRED) {
      for (int k = 0; k < 2; ++k) EXPECT_FALSE(std::isnan(static_cast<double>(f->pivot_inverse[k])));
    }
  }
}

TYPED_TEST(FactorVariant, FactorDriver_StopsForTheCallersRepairAndGoesOn) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  // Columns 0 and 1 are equal: one position and one of rows 0 and 1 stay
  // without a pivot.
  std::vector<Column> cols{{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{2, 1.0}}};
  // The loop plays the caller twice: once it repairs the head and answers 0, once it answers with
  // an error status and leaves the head alone.
  for (int answer : {0, 1001}) {
    Lp p(env, 3, cols, "LLL");
    for (int k = 0; k < 3; ++k) p.head[k] = k;
    double mk = 0.01;
    LuReport report{};
    ASSERT_EQ(lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, &report), ISTAT_LU_FOLLOW_UP);
    // No simplex state and no head sort due: the only stop is the repair's.
    EXPECT_EQ(report.clear_rejections, 0);
    EXPECT_EQ(report.sort_head, 0);
    ASSERT_EQ(report.repair_wanted, 1);
    EXPECT_EQ(report.repair_flag, 1);
    EXPECT_EQ(p.bh.nrepairs, 1);
    // When the repair is requested the threshold has already gone from 0.01 to 0.1.
    EXPECT_DOUBLE_EQ(mk, 0.1);
    int position = -1, row = -1, pivoted = 0;
    // A zero mark means that no pivot was found there. Two of the three positions are pivoted, and
    // since column 2 alone covers row 2, the open position and the open row must each be 0 or 1;
    // which of them depends on the pivot order.
    for (int k = 0; k < 3; ++k) {
      if (!report.col_marks[k]) position = k;
      if (!report.row_marks[k]) row = k;
      pivoted += report.col_marks[k] != 0;
    }
    ASSERT_EQ(pivoted, 2);
    ASSERT_TRUE(position == 0 || position == 1);
    ASSERT_TRUE(row == 0 || row == 1);
    EXPECT_NE(report.row_marks[2], 0);
    EXPECT_EQ(p.head[position], position);  // the head is the caller's to repair
    // The caller's repair: the row's slack takes the unpivoted position.
    report.repair_wanted = 0;
    report.repair_status = answer;
    // If position 1 and row 0 are open, the head becomes {0, 3, 2}: column 3 is the slack of row
    // 0, because three structural columns come before it. The basis is then nonsingular.
    if (answer == 0) p.head[position] = p.slack_of_row(row);
    // The same report has to be passed again, since it holds both the answer and the place to
    // resume. Whether the repair succeeded or failed, the run state must be cleared by the end,
    // with step 0 and no block left behind.
    int st = lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, &report);
    EXPECT_EQ(report.run.step, 0);
    EXPECT_EQ(report.run.block, nullptr);
    if (answer == 0) {
      EXPECT_EQ(st, ISTAT_BASIS_REPAIRED);
      EXPECT_EQ(report.renew_bias, 1);
      EXPECT_EQ(p.bh.factor_count, 1);
      EXPECT_TRUE(p.lp.factor->factored);
      EXPECT_LT(ftest::reconstruction_error<TypeParam>(p), 1e-14);
    } else {
      // A failed repair ends the factorization with its status.
      EXPECT_EQ(st, answer);
      EXPECT_EQ(report.renew_bias, 0);
      EXPECT_EQ(p.bh.factor_count, 0);
    }
  }
}

TYPED_TEST(FactorVariant, FactorDriver_WithoutAReportASingularBasisIsNotRepaired) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  std::vector<Column> cols{{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{2, 1.0}}};
  Lp p(env, 3, cols, "LLL");
  for (int k = 0; k < 3; ++k) p.head[k] = k;
  double mk = 0.01;
  // Without a report the driver has no way to ask for a repair, so the singularity comes back as
  // 1256. The attempt is still counted in nrepairs, but the head is untouched and no artificial
  // column is added.
  EXPECT_EQ(lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 1256);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(p.head[k], k);
  EXPECT_EQ(p.bh.nrepairs, 1);
  EXPECT_EQ(p.data.ncols_total, p.data.nlogical_end);
  EXPECT_FALSE(p.lp.factor->factored);
}

TYPED_TEST(FactorVariant, FactorDriver_StopsOnceBeforeTheKernelForTheSimplexRecordsAndTheHeadSort) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  auto g = ftest::lp_like_basis(60, 10, 3, 0.3, 5);
  struct Case {
    bool state;
    int64_t iterations;
  };
  // The three cases cover the simplex state alone, the sort alone and both together. With 60 rows
  // the sort becomes due after more than 0.1 * 60 + 50 = 56 iterations, so 100 triggers it and 0
  // does not.
  for (Case c : {Case{true, 0}, Case{false, 100}, Case{true, 100}}) {
    Lp p(env, 60, g.cols, g.senses);
    std::copy(g.head.begin(), g.head.end(), p.head.begin());
    PrimalState ps{};
    if (c.state) p.lp.primal_state = &ps;
    p.si.itcnt = c.iterations;  // more than 0.1 m + 50 since the last sort
    double mk = 0.01;
    LuReport report{};
    // Both requests arrive in one stop, which means a caller must look at every field of the
    // report rather than at the first one that is set.
    ASSERT_EQ(lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, &report), ISTAT_LU_FOLLOW_UP);
    EXPECT_EQ(report.clear_rejections, c.state ? 1 : 0);
    EXPECT_EQ(report.sort_head, c.iterations > 0 ? 1 : 0);
    if (report.sort_head) {
      EXPECT_NE(report.sort_perm, nullptr);
      EXPECT_NE(report.sort_scratch, nullptr);
    }
    EXPECT_EQ(report.repair_wanted, 0);
    EXPECT_FALSE(p.lp.factor->factored);  // the kernel has not run yet
    // Calling again with the same report continues past the stop and runs the kernel; no second
    // stop follows.
    EXPECT_EQ(lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, &report), 0);
    EXPECT_EQ(report.renew_bias, 1);
    EXPECT_TRUE(p.lp.factor->factored);
    EXPECT_LT(ftest::reconstruction_error<TypeParam>(p), 1e-10);
    // The next factorization finds the sort done.
    LuReport again{};
    // A fresh report starts a new factorization. The iteration count has not moved since the sort,
    // so none is due, but an attached simplex state makes the driver stop again to have its
    // records cleared.
    EXPECT_EQ(lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, &again), c.state ? ISTAT_LU_FOLLOW_UP : 0);
    EXPECT_EQ(again.sort_head, 0);
    if (c.state) {
      EXPECT_EQ(lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, &again), 0);
    }
    // The state is a local declared after the Lp and so is destroyed first; the pointer is cleared
    // to keep the Lp from holding a dangling address while it is torn down.
    p.lp.primal_state = nullptr;
  }
}

TYPED_TEST(FactorVariant, FactorUpdate_LeavesARefactorizationToItsCaller) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  // A slack basis; column 0 enters at position 0, then column 1 at position 1.
  std::vector<Column> cols{{{0, 2.0}, {1, 1.0}}, {{1, 3.0}, {2, 1.0}}};
  Lp p(env, 3, cols, "LLL");
  for (int k = 0; k < 3; ++k) p.head[k] = p.slack_of_row(k);
  double mk = 0.01;
  ASSERT_EQ(lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  // Sets up by hand what the update reads: the entering and leaving columns, the pivot position,
  // the pivot value and the two basis statuses. It takes the leaving column from the head, so it
  // has to run before the head is changed.
  auto pivot = [&](int q, int position, double alpha) {
    p.bh.entering = q;
    p.bh.pivot_row = position;
    p.bh.leaving = p.head[position];
    p.pivots[position] = alpha;
    p.cstat[p.head[position]] = 0;
    p.cstat[q] = 1;
  };
  // The basis is still the identity, so the pivot value is the entry of column 0 in row 0, which
  // is 2.0. For the second pivot, column 1 has nothing in row 0 and its value at position 1
  // remains 3.0.
  pivot(0, 0, 2.0);
  p.head[0] = 0;
  LuReport report{};
  EXPECT_EQ(lu_update_factor_of_variant(env, &p.lp, 20.0, &report), 0);
  EXPECT_EQ(report.age_bias, 1);
  EXPECT_EQ(report.refactor, 0);
  EXPECT_EQ(lu_update_count_of_variant(p.lp.factor), 1);
  // No room for another eta: the entering column goes into the head and the
  // caller refactors.
  luk::body<TypeParam>(p.lp.factor)->etas.eta_capacity = 1;
  pivot(1, 1, 3.0);
  report = LuReport{};
  // One eta is stored and the capacity is now 1, so the update cannot be recorded. The test has
  // not written head[1] this time, so finding column 1 there shows that the call put it in before
  // asking for the refactorization.
  EXPECT_EQ(lu_update_factor_of_variant(env, &p.lp, 20.0, &report), ISTAT_REFACTOR_WANTED);
  EXPECT_EQ(report.refactor, LU_REFACTOR_NO_ROOM);
  EXPECT_EQ(report.age_bias, 0);
  EXPECT_EQ(p.head[1], 1);
  // The factors are stale at this point but the head already describes the new basis, so an
  // ordinary factorization of that head is all the caller has to do.
  ASSERT_EQ(lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  EXPECT_LT(ftest::reconstruction_error<TypeParam>(p), 1e-14);
}

TYPED_TEST(FactorVariant, FactorDriver_RepairLimitReturnsSingular) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  std::vector<Column> cols{{{0, 1.0}}, {{0, 1.0}}};
  Lp p(env, 2, cols, "LL");
  p.head[0] = 0;
  p.head[1] = 1;
  // Three repairs have been used and three are allowed, so the next one brings the count to 4 and
  // the basis is reported singular. Both columns have their single entry in row 0, which leaves
  // row 1 without a pivot.
  p.bh.singlim = 3;
  p.bh.nrepairs = 3;
  double mk = 0.01;
  EXPECT_EQ(lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 1256);
  EXPECT_EQ(p.bh.nrepairs, 4);
  // A problem in the QP simplex is not repaired here.
  p.bh.nrepairs = 0;
  int dummy = 0;
  // Any non-null pointer stands for an active QP simplex here. The status then says repaired
  // although the head is unchanged and no factorization exists, so code handling that status must
  // look at factored as well.
  p.lp.qp_simplex_state = &dummy;
  EXPECT_EQ(lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), ISTAT_BASIS_REPAIRED);
  EXPECT_EQ(p.head[0], 0);
  EXPECT_EQ(p.head[1], 1);
  EXPECT_FALSE(p.lp.factor->factored);
}

// The two position widths of one precision, chosen through the hidden
// parameters and lu_factor_basis (with the simplex's repairs), give the same
// bits, statuses and charges.
template <class Wide, class Narrow> void expect_widths_identical(unsigned seed, bool singular) {
  using V = typename Wide::Value;
  vtest::TestEnv env;
  auto g = ftest::lp_like_basis(400, 80, 4, 0.25, seed);
  // Makes the last two structural columns identical. The status asserted below confirms that this
  // does make the basis singular and forces a repair.
  if (singular) g.cols[g.cols.size() - 1] = g.cols[g.cols.size() - 2];
  Lp a(env, 400, g.cols, g.senses);
  Lp b(env, 400, g.cols, g.senses);
  std::copy(g.head.begin(), g.head.end(), a.head.begin());
  std::copy(g.head.begin(), g.head.end(), b.head.begin());
  double mka = 0.01, mkb = 0.01;
  ftest::use_variant<Wide>(env);
  int64_t w0 = a.work();
  int sa = spx_factor_basis(env, &a.lp, &mka, 1, nullptr, 1e-13);
  int64_t w1 = a.work();
  ftest::use_variant<Narrow>(env);
  int sb = spx_factor_basis(env, &b.lp, &mkb, 1, nullptr, 1e-13);
  // Both problems charge the counter of the shared environment, so reading it through either one
  // gives the running total and the differences are the cost of each factorization.
  int64_t w2 = a.work();
  ASSERT_EQ(sa, singular ? ISTAT_BASIS_REPAIRED : 0);
  EXPECT_EQ(sa, sb);
  EXPECT_EQ(mka, mkb);
  EXPECT_EQ(w1 - w0, w2 - w1);
  // Confirms that each problem was really factored in the variant requested for it; if both had
  // used the same width, the bit comparison would prove nothing.
  ASSERT_EQ(a.lp.factor->extended, Wide::extended);
  ASSERT_EQ(a.lp.factor->positions32, 0);
  ASSERT_EQ(b.lp.factor->extended, Narrow::extended);
  ASSERT_EQ(b.lp.factor->positions32, 1);
  EXPECT_EQ(a.head, b.head);
  auto *fa = luk::body<Wide>(a.lp.factor);
  auto *fb = luk::body<Narrow>(b.lp.factor);
  EXPECT_EQ(fa->l_nnz, fb->l_nnz);
  EXPECT_EQ(fa->u_col_used, fb->u_col_used);
  for (int k = 0; k < 400; ++k) {
    // The pivot sequence is compared before the values, because with a different order the columns
    // of L would not correspond and later mismatches would say little.
    ASSERT_EQ(fa->l_step_row[k], fb->l_step_row[k]);
    ASSERT_EQ(fa->u_step_col[k], fb->u_step_col[k]);
    ASSERT_TRUE(ftest::same_bits(fa->pivot_inverse[k], fb->pivot_inverse[k]));
    ASSERT_EQ(fa->l_end[k] - fa->l_start[k], fb->l_end[k] - fb->l_start[k]);
    // Entries of L are compared by their offset from the start of their own column, so the columns
    // need not sit at the same place in the two files. For U the column starts and ends themselves
    // have to agree.
    for (int q = 0; q < fa->l_end[k] - fa->l_start[k]; ++q) {
      ASSERT_EQ(fa->l_index[fa->l_start[k] + q], fb->l_index[fb->l_start[k] + q]);
      ASSERT_TRUE(ftest::same_bits(fa->l_value[fa->l_start[k] + q], fb->l_value[fb->l_start[k] + q]));
    }
  }
  for (int j = 0; j < 400; ++j) {
    ASSERT_EQ(fa->u_col_start[j], fb->u_col_start[j]);
    ASSERT_EQ(fa->u_col_end[j], fb->u_col_end[j]);
  }
  for (int64_t q = 0; q < static_cast<int64_t>(fa->u_col_used); ++q)
    ASSERT_TRUE(ftest::same_bits<V>(fa->u_col_value[q], fb->u_col_value[q]));
  // The same solves give the same bits and the same charges.
  std::vector<double> x1(400), x2(400), rhs(400);
  for (int i = 0; i < 400; ++i) rhs[i] = std::sin(i + 1.0);
  // The first pass solves with the basis and the second with its transpose. The order of calls
  // matters for the charges: each solve lies between two readings of the shared counter.
  for (int pass = 0; pass < 2; ++pass) {
    int64_t s0 = a.work();
    if (pass == 0)
      lu_ftran_dense_of_variant(a.lp.factor, x1.data(), rhs.data(), env_counter(env));
    else
      lu_btran_dense_of_variant(a.lp.factor, x1.data(), rhs.data(), env_counter(env));
    int64_t s1 = a.work();
    if (pass == 0)
      lu_ftran_dense_of_variant(b.lp.factor, x2.data(), rhs.data(), env_counter(env));
    else
      lu_btran_dense_of_variant(b.lp.factor, x2.data(), rhs.data(), env_counter(env));
    int64_t s2 = a.work();
    EXPECT_EQ(s1 - s0, s2 - s1);
    EXPECT_EQ(std::memcmp(x1.data(), x2.data(), sizeof(double) * 400), 0);
  }
}

TEST(FactorDriver, BothPositionWidthsOfOnePrecisionAreBitIdentical) {
  // Seed 17 gives the regular bases and seed 29 the ones made singular. Each precision runs both,
  // so the repair path is held to the same agreement as the plain one.
  expect_widths_identical<luk::TraitsDNnz, luk::TraitsDDim>(17, false);
  expect_widths_identical<luk::TraitsQNnz, luk::TraitsQDim>(17, false);
  expect_widths_identical<luk::TraitsDNnz, luk::TraitsDDim>(29, true);
  expect_widths_identical<luk::TraitsQNnz, luk::TraitsQDim>(29, true);
}

using TraitsSmallCap = ftest::SmallCap<luk::TraitsDDim>;

TEST(FactorDriver, PositionOverflowWidensTheFactor) {
  vtest::TestEnv env;
  auto g = ftest::lp_like_basis(120, 30, 3, 0.2, 4);
  Lp p(env, 120, g.cols, g.senses);
  std::copy(g.head.begin(), g.head.end(), p.head.begin());
  double mk = 0.01;
  // The wrapped traits lower the capacity of the 32-bit variant, so a small basis is enough to
  // exceed it. The status leaves a narrow factor object in place, but without a factorization.
  EXPECT_EQ(luk::factor_basis<TraitsSmallCap>(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), ISTAT_CAPACITY_EXCEEDED);
  ASSERT_NE(p.lp.factor, nullptr);
  EXPECT_EQ(p.lp.factor->positions32, 1);
  EXPECT_FALSE(p.lp.factor->factored);
  // The front function tries the first traits type and, when its capacity is exceeded, moves to
  // the second one, replacing the factor by one with wide positions.
  int st = luk::factor_basis_front<TraitsSmallCap, TraitsDNnz>(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(p.lp.factor->positions32, 0);
  EXPECT_TRUE(p.lp.factor->factored);
  // The factor must now be read through the wide traits, since its arrays no longer have the
  // narrow layout.
  EXPECT_LT(ftest::reconstruction_error<TraitsDNnz>(p), 1e-10);
}

TEST(FactorCountLists, LinkUnlinkAndParking) {
  std::vector<LuListNode> nodes(8);
  std::vector<LuListNode *> heads(12, nullptr);
  std::vector<int32_t> counts{0, 1, 2, 2, 1, 3, 2, 2};
  std::vector<int32_t> done(8, 0);
  WorkCounter wc{0, 0};
  std::vector<LuListNode> rn(8);
  std::vector<LuListNode *> rh(12, nullptr);
  // Rows and columns are built from the same counts but have separate nodes and list heads; the
  // checks below follow the column lists.
  lu_build_count_lists(8, rh.data(), heads.data(), rn.data(), nodes.data(), counts.data(), counts.data(), nullptr,
                       done.data(), 0, 8, 8, &wc);
  // Bucket 2 lists its positions in decreasing order.
  std::vector<int> b2;
  for (LuListNode *nd = heads[2]; nd; nd = nd->next) b2.push_back(nd->index);
  EXPECT_EQ(b2, (std::vector<int>{7, 6, 3, 2}));
  EXPECT_EQ(heads[2]->prev, nullptr);
  std::vector<int32_t> l{7};
  // Position 7 is at the front of bucket 2, so removing it has to move the head to 6 and clear the
  // back link of 6.
  lu_unlink_range(0, 1, counts.data(), l.data(), nodes.data(), heads.data(), &wc);
  EXPECT_EQ(heads[2]->index, 6);
  EXPECT_EQ(heads[2]->prev, nullptr);
  // Park position 6 by hand, then relink as a column at count 2 (stays parked)
  // and at count 1 (comes back).
  std::vector<int32_t> l6{6};
  lu_unlink_range(0, 1, counts.data(), l6.data(), nodes.data(), heads.data(), &wc);
  nodes[6].index = -7;
  nodes[6].prev = nullptr;
  nodes[6].next = nullptr;
  heads[9] = &nodes[6];
  lu_relink_range(0, 1, counts.data(), l6.data(), nodes.data(), heads.data(), 8, LU_KIND_COLUMN, &wc);
  EXPECT_EQ(nodes[6].index, -7);
  // For a column the count decides: at 2 it stayed parked, at 1 it returns to its bucket with its
  // index restored, and the parked list becomes empty.
  counts[6] = 1;
  lu_relink_range(0, 1, counts.data(), l6.data(), nodes.data(), heads.data(), 8, LU_KIND_COLUMN, &wc);
  EXPECT_EQ(nodes[6].index, 6);
  EXPECT_EQ(heads[1], &nodes[6]);
  EXPECT_EQ(heads[9], nullptr);
}

// The range routines of the pivot step charge by the length of the range, parked
// lines included (5 units an entry to link or relink, 3 to unlink), skip the
// parked lines when linking or unlinking, and bring a parked row back.
TEST(FactorCountLists, RangesChargeByTheirLengthParkedLinesIncluded) {
  std::vector<int32_t> counts{2, 1, 2, 3, 1, 2};
  std::vector<LuListNode> nodes(6);
  std::vector<LuListNode *> heads(6, nullptr);  // buckets 0..4, parked list at 5
  for (int i = 0; i < 6; ++i) nodes[i] = LuListNode{nullptr, nullptr, i};
  nodes[4].index = -5;  // line 4 parked
  heads[5] = &nodes[4];
  WorkCounter wc{0, 0};
  const std::vector<int32_t> all{0, 1, 2, 3, 4, 5};
  lu_link_range(0, 6, counts.data(), all.data(), nodes.data(), heads.data(), &wc);
  EXPECT_EQ(wc.count, 30u);
  auto bucket = [&](int c) {
    std::vector<int> b;
    for (LuListNode *nd = heads[c]; nd; nd = nd->next) b.push_back(nd->index);
    return b;
  };
  EXPECT_EQ(bucket(2), (std::vector<int>{5, 2, 0}));
  EXPECT_EQ(bucket(1), (std::vector<int>{1}));
  EXPECT_EQ(heads[5], &nodes[4]);
  const std::vector<int32_t> some{2, 4, 1};
  lu_unlink_range(0, 3, counts.data(), some.data(), nodes.data(), heads.data(), &wc);
  EXPECT_EQ(wc.count, 39u);
  EXPECT_EQ(bucket(2), (std::vector<int>{5, 0}));
  EXPECT_EQ(heads[1], nullptr);
  EXPECT_EQ(heads[5], &nodes[4]);
  // As rows, the parked line comes back whatever its count.
  lu_relink_range(0, 3, counts.data(), some.data(), nodes.data(), heads.data(), 4, LU_KIND_ROW, &wc);
  EXPECT_EQ(wc.count, 54u);
  EXPECT_EQ(bucket(2), (std::vector<int>{2, 5, 0}));
  EXPECT_EQ(bucket(1), (std::vector<int>{1, 4}));
  EXPECT_EQ(heads[5], nullptr);
  EXPECT_EQ(nodes[4].index, 4);
  // An empty range charges nothing.
  lu_unlink_range(3, 3, counts.data(), some.data(), nodes.data(), heads.data(), &wc);
  EXPECT_EQ(wc.count, 54u);
}

TYPED_TEST(FactorVariant, FactorEtaFile_ReserveGrowthAndTrivialRows) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  using V = typename TypeParam::Value;
  luk::EtaOf<TypeParam> e;
  luk::eta_init<TypeParam>(&e);
  ASSERT_EQ(luk::eta_size<TypeParam>(env, &e, 10, 1, 8), 0);
  e.entry_limit = 1000;
  // Fewer than 5 etas: need + k + 1.
  EXPECT_EQ(luk::eta_reserve<TypeParam>(env, &e, 3), 0);
  EXPECT_EQ(e.entry_capacity, 3 + 3 + 1);
  // The row has the pivot position 2 with 1.0, position 5 with 0.5 and position 1 with -0.25. It
  // is appended with pivot 2.0, by which the values are divided.
  std::vector<int> idx{2, 5, 1};
  std::vector<double> val{1.0, 0.5, -0.25};
  PackedVector row{3, idx.data(), val.data()};
  luk::eta_append<TypeParam>(&e, 2, &row, clk_get_default_counter(), 2.0);
  EXPECT_EQ(e.eta_count, 1);
  // first_eta gives the first eta in which a position occurs. Position 5 occurs in eta 0, and
  // position 0 occurs in none, which kBigInt marks.
  EXPECT_EQ(e.first_eta[5], 0);
  EXPECT_EQ(e.first_eta[0], luk::kBigInt);
  // A trivial row stores no eta but reads back as (p, 1.0).
  std::vector<int> i1{4};
  std::vector<double> v1{3.0};
  PackedVector triv{1, i1.data(), v1.data()};
  ASSERT_EQ(luk::eta_reserve<TypeParam>(env, &e, 1), 0);
  // A row holding nothing but its pivot position changes no other value, so the count stays at 1.
  // eta_last_row still has to describe it, since a caller asks for the last row without knowing
  // whether an eta was stored.
  luk::eta_append<TypeParam>(&e, 4, &triv, clk_get_default_counter(), 3.0);
  EXPECT_EQ(e.eta_count, 1);
  int cnt;
  const int32_t *ii;
  const V *vv;
  luk::eta_last_row<TypeParam>(&e, &cnt, &ii, &vv);
  EXPECT_EQ(cnt, 1);
  EXPECT_EQ(ii[0], 4);
  EXPECT_EQ(vv[0], 1);
  // Forward: x[p] = sum v x[i]; backward is its transpose.
  std::vector<V> x{1, 2, 3, 4, 5, 6, 7, 8};
  luk::eta_ftran_dense<TypeParam>(&e, x.data(), clk_get_default_counter());
  // The stored coefficients are 1 / 2, 0.5 / 2 and -0.25 / 2. With x[2] = 3, x[5] = 6 and x[1] = 2
  // the new x[2] is 1.5 + 1.5 - 0.25 = 2.75.
  EXPECT_DOUBLE_EQ(static_cast<double>(x[2]), 0.5 * 3 + 0.25 * 6 - 0.125 * 2);
  // A request beyond the limit answers no room.
  e.entry_limit = e.entry_capacity;
  // The limit now equals the present capacity, so 100 further entries cannot be granted. The
  // answer 1 means no room, which the update passes on as a wish to refactor.
  EXPECT_EQ(luk::eta_reserve<TypeParam>(env, &e, 100), 1);
  luk::eta_free<TypeParam>(env, &e);
}

namespace {
// Installs a failing allocator on an environment for the scope of a test (the
// environment's own blocks keep their allocator: the failing one serves from the
// same process allocator).
struct AllocatorSwap {
  Environment *env;
  Allocator *saved;
  vtest::FailingAllocator fa;
  // The old allocator is read in the initializer list, before the body replaces it. A budget of -1
  // means no limit, so the swap alone changes nothing until a test sets a budget.
  explicit AllocatorSwap(Environment *e) : env(e), saved(e->allocator), fa(-1) { env->allocator = &fa.base; }
  ~AllocatorSwap() { env->allocator = saved; }
};
}  // namespace

TYPED_TEST(FactorVariant, FactorDriver_MemoryShortageCompressesOnceThenReports) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  // Declared after the environment and before the problem, so the problem is destroyed while the
  // replacement is still installed and the old allocator returns before the environment closes.
  AllocatorSwap swap(env);
  auto g = ftest::lp_like_basis(200, 40, 4, 0.2, 13);
  Lp p(env, 200, g.cols, g.senses);
  std::copy(g.head.begin(), g.head.end(), p.head.begin());
  std::string text;
  // The handle registered with the sink is the address of the string, to which each message is
  // appended.
  auto sink = [](void *h, const char *msg) { *static_cast<std::string *>(h) += msg; };
  // The factor object is allocated while memory is still available, so that the shortage strikes
  // the factorization itself.
  ASSERT_EQ(luk::alloc_factor<TypeParam>(env, &p.lp), 0);
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[1], &text, sink), 0);
  swap.fa.budget = 0;
  double mk = 0.01;
  EXPECT_EQ(lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 1001);
  swap.fa.budget = -1;
  EXPECT_NE(text.find("Compressing row and column files.\n"), std::string::npos);
  // Before giving up, the driver lowers both multipliers to 1.1 and tries once with smaller files.
  // When that fails too it returns 1001 and leaves the object without a row file or a
  // factorization, but fit for another call.
  EXPECT_EQ(p.data.rfilemul, 1.1);
  EXPECT_EQ(p.data.cfilemul, 1.1);
  auto *f = luk::body<TypeParam>(p.lp.factor);
  EXPECT_EQ(f->compressed, 1);
  EXPECT_EQ(f->row_capacity, 0);
  EXPECT_FALSE(f->factored);
  // With memory back the same factor object factors the basis.
  EXPECT_EQ(lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  EXPECT_LT(ftest::reconstruction_error<TypeParam>(p), 1e-10);
  // A shortage in the middle of the kernel (after some allocations succeeded).
  for (int budget : {1, 2, 3, 5}) {
    // A previous shortage may have lowered the multipliers and set the compressed mark, so the
    // multipliers are restored and a new factor object is allocated before each budget.
    p.data.rfilemul = 3.0;
    p.data.cfilemul = 3.0;
    luk::free_factor<TypeParam>(env, &p.lp);
    ASSERT_EQ(luk::alloc_factor<TypeParam>(env, &p.lp), 0);
    swap.fa.budget = budget;
    int st = lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr);
    swap.fa.budget = -1;
    // A small budget may or may not suffice, so success and 1001 are both valid. What counts is
    // that the next factorization with memory restored works from whatever state was left.
    EXPECT_TRUE(st == 0 || st == 1001) << budget;
    EXPECT_EQ(lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
    EXPECT_LT(ftest::reconstruction_error<TypeParam>(p), 1e-10);
  }
  // The sink is removed with the same handle and function that registered it. The string is
  // destroyed before the environment, which must not keep its address.
  msg_del_func_dest(env, env->channel_ptr[1], &text, sink);
}

TYPED_TEST(FactorVariant, FactorKernel_RowsMoveToTheEndWhenGrowingInPlaceIsOff) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  // With filling in place turned off, a row that gains entries cannot extend where it stands and
  // is moved to the end of the file. The low multipliers leave little space there, so the file has
  // to grow as well.
  ASSERT_EQ(prm_set_int(env, PRM_FACTOR_FILL_IN_PLACE, 0), 0);
  auto g = ftest::lp_like_basis(400, 200, 5, 0.1, 19);
  Lp p(env, 400, g.cols, g.senses);
  std::copy(g.head.begin(), g.head.end(), p.head.begin());
  p.data.rfilemul = 1.1;
  p.data.cfilemul = 1.1;
  ASSERT_EQ(luk::alloc_factor<TypeParam>(env, &p.lp), 0);
  // The Markowitz phase takes the whole nucleus.
  luk::body<TypeParam>(p.lp.factor)->dense_threshold = 10.0;
  ASSERT_EQ(factor<TypeParam>(p), 0);
  EXPECT_LT(ftest::reconstruction_error<TypeParam>(p), 1e-9);
  // The raised multiplier shows that the row file did run out of space; without that the test
  // would not have reached the growth path.
  EXPECT_GT(p.data.rfilemul, 1.1);
}

TYPED_TEST(FactorVariant, FactorObject_AdvancedStartKeepsAUsableFactorization) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  auto g = ftest::lp_like_basis(60, 10, 3, 0.3, 23);
  Lp p(env, 60, g.cols, g.senses);
  std::copy(g.head.begin(), g.head.end(), p.head.begin());
  ASSERT_EQ(factor<TypeParam>(p), 0);
  // Allocating again for a problem that already has a usable factorization of the same size leaves
  // it in place, and the solve below confirms that its arrays still hold the factors.
  ASSERT_EQ(lu_alloc_factor(env, &p.lp), 0);
  EXPECT_TRUE(p.lp.factor->factored);
  EXPECT_LT(ftest::dense_solve_error(p, 4), 1e-13);
  ASSERT_EQ(prm_set_int(env, 1001, 0), 0);
  // With parameter 1001 set to 0 the same call discards the factorization, so callers must factor
  // again before solving.
  ASSERT_EQ(lu_alloc_factor(env, &p.lp), 0);
  EXPECT_FALSE(p.lp.factor->factored);
}

