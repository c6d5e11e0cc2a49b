// Starts: storage sign conventions, rejected arguments keep the old start.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "problem/model/problem_record.h"
#include "problem/model/start.h"
#include "problem/model/predicates.h"
#include "runtime/param.h"
#include "test_support.h"
#include "problem/model/addition.h"
#include "problem/model/deletion.h"

namespace {

// Builds the problem the tests below share: row 0 is x0 <= 3, row 1 is 2 x0 + 3 x1 >= 4, and both
// columns run from 0 to 10. The caller owns the result and must free it before its environment
// goes.
vrnlp *two_by_two(Environment *env, int objsen) {
  int st = 0;
  vrnlp *lp = lp_create_problem(env, &st, "s");
  double obj[] = {1, 2}, rhs[] = {3, 4}, lb[] = {0, 0}, ub[] = {10, 10};
  char sense[] = {'L', 'G'};
  int64_t beg[] = {0, 2};
  int cnt[] = {2, 1}, ind[] = {0, 1, 1};
  double val[] = {1, 2, 3};
  EXPECT_EQ(lp_copy_lp(env, lp, 2, 2, objsen, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr),
            0);
  return lp;
}

TEST(StartTest, StoredValuesFollowSignConventions) {
  vtest::TestEnv env;
  vrnlp *lp = two_by_two(env, -1);
  double x[] = {1.0, 1.0}, pi[] = {0.5, -0.25};
  // Only x and pi are handed in. The row slacks and reduced costs checked below are therefore
  // derived from the problem data, and both pick up the storage signs on the way.
  ASSERT_EQ(lp_copy_start(env, lp, nullptr, nullptr, x, nullptr, nullptr, pi), 0);
  StartRecord *s = lp->start;
  // Row slacks rhs - Ax: row 0: 3 - 1 = 2; row 1 ('G'): 4 - (2 + 3) = -1, stored negated.
  EXPECT_EQ(s->rowact[0], 2.0);
  EXPECT_EQ(s->rowact[1], 1.0);
  // Maximisation: duals stored negated.
  EXPECT_EQ(s->pi[0], -0.5);
  EXPECT_EQ(s->pi[1], 0.25);
  // dj = c - A'pi = (1 - (0.5 - 0.5), 2 - (-0.75)) then negated.
  EXPECT_EQ(s->dj[0], -1.0);
  EXPECT_EQ(s->dj[1], -2.75);
  lp_free_problem(env, &lp);
}

// A ranged row's slack is its range column's value (activity - rhs, as the
// solution queries report it): the slack made from x follows that, so that a
// start from values puts the range column where x puts the row.
TEST(StartTest, RangedRowSlackFromXIsTheRangeColumnValue) {
  vtest::TestEnv env;
  int st = 0;
  vrnlp *lp = lp_create_problem(env, &st, "r");
  double obj[] = {1, 1}, rhs[] = {2, 1}, lb[] = {0, 0}, ub[] = {10, 10}, rng[] = {5, 0};
  char sense[] = {'R', 'L'};
  // Column 0 has a 1 in both rows and column 1 a 1 in row 1 only, so x0 alone decides the ranged
  // row.
  int64_t beg[] = {0, 2};
  int cnt[] = {2, 1}, ind[] = {0, 1, 1};
  double val[] = {1, 1, 1};
  ASSERT_EQ(lp_copy_lp(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng, nullptr, nullptr), 0);
  double x[] = {3.0, 0.5};
  ASSERT_EQ(lp_copy_start(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr), 0);
  // Row 0 (x0): activity 3 within [2, 7], range column value 1; row 1
  // (x0 + x1): rhs - activity = 1 - 3.5.
  EXPECT_EQ(lp->start->rowact[0], 1.0);
  EXPECT_EQ(lp->start->rowact[1], -2.5);
  lp_free_problem(env, &lp);
}

TEST(StartTest, RejectedStatusesKeepThePreviousStart) {
  vtest::TestEnv env;
  vrnlp *lp = two_by_two(env, 1);
  // Column 0 and row 0 are basic: two basic entries for two rows, a complete basis.
  int cs[] = {1, 0}, rs[] = {1, 0};
  ASSERT_EQ(lp_copy_basis(env, lp, cs, rs), 0);
  ASSERT_TRUE(lp_has_basis(lp));
  env->lp_params->datacheck = 1;
  // 4 is the first value above the valid statuses 0..3.
  int bad[] = {4, 0};
  // The internal call answers with the code negated, whereas the exported calls in the next test
  // return it as plain 1253.
  EXPECT_EQ(lp_copy_basis(env, lp, bad, rs), -1253);
  ASSERT_TRUE(lp_has_basis(lp));
  EXPECT_EQ(lp->start->cstat[0], 1);
  // Column statuses without row statuses are half a basis, so the call is refused and the stored
  // one stays.
  EXPECT_EQ(lp_copy_start(env, lp, cs, nullptr, nullptr, nullptr, nullptr, nullptr), VRNERR_NULL_POINTER);
  EXPECT_TRUE(lp_has_basis(lp));
  lp_free_problem(env, &lp);
}

// A basis status outside 0..3 is refused whatever the data-check setting (it
// is structure, as senses and indices are): every call that stores statuses
// answers 1253 with the entry's position, and VRNgetbase still returns the
// statuses stored before.
TEST(StartTest, StatusesAreCheckedWithTheDataCheckOff) {
  struct Call {
    const char *name;
    // Lambdas without captures convert to this plain function pointer, which lets calls with
    // different argument lists share one table.
    int (*run)(VRNENVptr, VRNLPptr, const int *cstat, const int *rstat);
  };
  const Call calls[] = {
      {"copybase", [](VRNENVptr e, VRNLPptr l, const int *c, const int *r) { return VRNcopybase(e, l, c, r); }},
      {"copystart",
       [](VRNENVptr e, VRNLPptr l, const int *c, const int *r) {
         return VRNcopystart(e, l, c, r, nullptr, nullptr, nullptr, nullptr);
       }},
      {"copybasednorms",
       [](VRNENVptr e, VRNLPptr l, const int *c, const int *r) {
         // Valid norms, so the status is the only thing left to refuse.
         const double norms[] = {1, 1};
         return VRNcopybasednorms(e, l, c, r, norms);
       }},
      {"copypartialbase",
       [](VRNENVptr e, VRNLPptr l, const int *c, const int *r) {
         // The index lists are the identity, so position 1 in the partial list is also column or
         // row 1 and the same message text fits all four calls.
         const int cind[] = {0, 1}, rind[] = {0, 1};
         return VRNcopypartialbase(e, l, 2, cind, c, 2, rind, r);
       }},
  };
  // -1 and 4 sit just outside the valid range on either side; INT_MAX would show a check made
  // after narrowing the value.
  const int bad_values[] = {5, -1, INT_MAX, 4};
  for (int datacheck : {0, 1})
    for (const Call &c : calls)
      for (int bad : bad_values)
        for (bool in_rows : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + " status " + std::to_string(bad) + (in_rows ? " in a row" : " in a column") +
                       " data check " + std::to_string(datacheck));
          // A fresh environment for each combination keeps the message text and the data-check
          // setting of one case out of the next.
          vtest::ApiEnv a;
          ASSERT_EQ(VRNsetintparam(a.env, VRN_PARAM_DATACHECK, datacheck), 0);
          int st = 0;
          VRNLPptr lp = VRNcreateprob(a.env, &st, "s");
          double obj[] = {1, 2}, rhs[] = {3, 4}, lb[] = {0, 0}, ub[] = {10, 10};
          char sense[] = {'L', 'G'};
          int beg[] = {0, 2}, cnt[] = {2, 1}, ind[] = {0, 1, 1};
          double val[] = {1, 2, 3};
          ASSERT_EQ(VRNcopylp(a.env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
          const int cs[] = {1, 0}, rs[] = {0, 1};
          ASSERT_EQ(VRNcopybase(a.env, lp, cs, rs), 0);
          // Both arrays start as copies of the accepted basis, so the one entry overwritten next
          // is the only difference.
          int bc[] = {1, 0}, br[] = {0, 1};
          (in_rows ? br : bc)[1] = bad;
          EXPECT_EQ(c.run(a.env, lp, bc, br), 1253);
          EXPECT_EQ(a.take(), "VIRNO Error  1253: Invalid status entry 1 for basis specification.\n");
          // -9 is no status, so an entry that the query leaves unwritten would show up in the
          // comparison.
          int gc[2] = {-9, -9}, gr[2] = {-9, -9};
          ASSERT_EQ(VRNgetbase(a.env, lp, gc, gr), 0);
          EXPECT_EQ(std::vector<int>(gc, gc + 2), std::vector<int>(cs, cs + 2));
          EXPECT_EQ(std::vector<int>(gr, gr + 2), std::vector<int>(rs, rs + 2));
          VRNfreeprob(a.env, &lp);
        }
}

TEST(StartTest, BasisSurvivesAdditionsAndColumnDeletion) {
  vtest::TestEnv env;
  vrnlp *lp = two_by_two(env, 1);
  int cs[] = {1, 0}, rs[] = {0, 1};
  ASSERT_EQ(lp_copy_basis(env, lp, cs, rs), 0);
  // The only finite bound of the new column is its upper one, 5.
  double lb = -1e20, ub = 5;
  ASSERT_EQ(lp_new_cols(env, lp, 1, nullptr, &lb, &ub, nullptr, nullptr), 0);
  ASSERT_EQ(lp_new_rows(env, lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
  std::vector<int> c(3), r(3);
  ASSERT_EQ(lp_get_basis(env, lp, c.data(), r.data()), 0);
  // The added column enters nonbasic at its upper bound (2), having no finite lower bound to rest
  // at.
  EXPECT_EQ(c, (std::vector<int>{1, 0, 2}));
  // The added row enters basic, which keeps the count right: column 0, row 1 and row 2 for three
  // rows.
  EXPECT_EQ(r, (std::vector<int>{0, 1, 1}));
  // Column 0 was basic, so its removal leaves two basic entries for three rows; the statuses can
  // still be read, with the later columns moved down by one.
  ASSERT_EQ(lp_del_cols(env, lp, 0, 0), 0);
  ASSERT_EQ(lp_get_basis(env, lp, c.data(), r.data()), 0);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 2);
  lp_free_problem(env, &lp);
}

TEST(StartTest, DualNormsRoundTripInBasisOrder) {
  vtest::TestEnv env;
  vrnlp *lp = two_by_two(env, 1);
  int cs[] = {1, 0}, rs[] = {0, 1};
  // One norm for each basic variable, here column 0 and row 1.
  double nm[] = {7.0, 9.0}, out[2] = {0, 0};
  ASSERT_EQ(lp_copy_basis_dual_norms(env, lp, cs, rs, nm), 0);
  // The status arrays may be null when only the norms are wanted.
  EXPECT_EQ(lp_get_basis_dual_norms(env, lp, nullptr, nullptr, out), 0);
  EXPECT_EQ(out[0], 7.0);
  EXPECT_EQ(out[1], 9.0);
  // Together with the basic row 1 this makes three basic entries for two rows, which is no basis.
  int too_many[] = {1, 1};
  EXPECT_EQ(lp_copy_basis_dual_norms(env, lp, too_many, rs, nm), VRNERR_NO_BASIS);
  // A length of 3 exceeds the two rows. Both arrays hold two entries, so the length must be
  // refused before a third is read.
  EXPECT_EQ(lp_copy_dual_norms(env, lp, nm, cs, 3), VRNERR_ARRAY_TOO_LONG);
  lp_free_problem(env, &lp);
}

}  // namespace
