// The MIP side of a problem through the API: column types and their counts,
// special ordered sets, the priority order and the problem type, with what
// copies and column deletions do to them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "problem/model/problem_record.h"
#include "problem/mip_data/queries.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "runtime/error.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Four columns in one row: 0 <= x_j <= 10, x0 + x1 + x2 + x3 <= 20.
struct Mip {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  // The set-up uses EXPECT because an ASSERT returns from the function with no value, which a
  // constructor cannot do; types() and lb(), which return values, use it for the same reason.
  Mip() {
    int st = -1;
    env = VRNopenVIRNO(&st);
    lp = VRNcreateprob(env, &st, "mip");
    // x2 alone starts with a nonzero lower bound, 2, so a test can tell a bound that was reset to
    // 0 from one that was kept.
    const double obj[] = {1, 2, 3, 4}, rhs[] = {20}, lb[] = {0, 0, 2, 0}, ub[] = {10, 10, 10, 10};
    const char sense[] = {'L'};
    const int beg[] = {0, 1, 2, 3}, cnt[] = {1, 1, 1, 1}, ind[] = {0, 0, 0, 0};
    const double val[] = {1, 1, 1, 1};
    EXPECT_EQ(VRNcopylp(env, lp, 4, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
  }
  ~Mip() {
    // The problem goes before its environment, since freeing it takes the environment as an
    // argument.
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  std::string types() {
    // Room for eight columns; the widest model asked here has six. The string is cut to the column
    // count, so it does not depend on a terminator from the query.
    char t[8] = {0};
    EXPECT_EQ(VRNgetctype(env, lp, t, 0, VRNgetnumcols(env, lp) - 1), 0);
    return std::string(t, static_cast<size_t>(VRNgetnumcols(env, lp)));
  }
  double lb(int j) {
    double v = 0;
    EXPECT_EQ(VRNgetlb(env, lp, &v, j, j), 0);
    return v;
  }
};

TEST(MipTypes, CopyAndChangeColumnTypes) {
  Mip m;
  EXPECT_EQ(VRNgetprobtype(m.env, m.lp), LP_PROB_LP);
  EXPECT_EQ(VRNgetnumint(m.env, m.lp), 0);
  EXPECT_EQ(VRNcopyctype(m.env, m.lp, "CBIS"), 0);
  EXPECT_EQ(VRNgetprobtype(m.env, m.lp), LP_PROB_MILP);
  EXPECT_EQ(m.types(), "CBIS");
  // The internal record counts 'B', 'I' and 'S' together, giving 3, while VRNgetnumint below
  // counts the 'I' column alone.
  EXPECT_EQ(reinterpret_cast<vrnlp *>(m.lp)->data->nnoncont, 3);
  EXPECT_EQ(VRNgetnumint(m.env, m.lp), 1);
  EXPECT_EQ(VRNSgetnumint(m.env, m.lp), 1);
  EXPECT_EQ(VRNgetnumbin(m.env, m.lp), 1);
  EXPECT_EQ(VRNgetnumsemicont(m.env, m.lp), 1);
  EXPECT_EQ(VRNgetnumsemiint(m.env, m.lp), 0);
  // Leaving 'S' for 'I' resets the lower bound; 'S' to 'N' keeps it.
  const int idx[] = {3};
  // x3 goes from semi-continuous to semi-integer, so it moves into the count of the latter.
  EXPECT_EQ(VRNchgctype(m.env, m.lp, 1, idx, "N"), 0);
  EXPECT_EQ(VRNgetnumsemiint(m.env, m.lp), 1);
  const int two[] = {2};
  // x2 passes through 'S' with its bound of 2 intact; only the step from 'S' to 'I' brings it to
  // 0.
  EXPECT_EQ(VRNchgctype(m.env, m.lp, 1, two, "S"), 0);
  EXPECT_EQ(m.lb(2), 2.0);
  EXPECT_EQ(VRNchgctype(m.env, m.lp, 1, two, "I"), 0);
  EXPECT_EQ(m.lb(2), 0.0);
  // The copy leaves the bounds alone.
  const double l2[] = {3.0};
  const char lo[] = {'L'};
  // 3 is neither the starting bound nor the reset value, so reading it back after the two copies
  // shows that neither wrote the bound. Together they take x2 through the same 'S' to 'I' step
  // that reset it under VRNchgctype.
  EXPECT_EQ(VRNchgbds(m.env, m.lp, 1, two, lo, l2), 0);
  EXPECT_EQ(VRNcopyctype(m.env, m.lp, "CCSC"), 0);
  EXPECT_EQ(VRNcopyctype(m.env, m.lp, "CCIC"), 0);
  EXPECT_EQ(m.lb(2), 3.0);
  // A range outside the columns prints the range messages.
  char t[4];
  // The last valid column is 3. A bad range and a bad index in a list give different codes, so
  // both are tried.
  EXPECT_EQ(VRNgetctype(m.env, m.lp, t, 0, 4), VRNERR_INDEX_RANGE);
  const int bad[] = {9};
  EXPECT_EQ(VRNchgctype(m.env, m.lp, 1, bad, "B"), VRNERR_COL_INDEX_RANGE);
}

TEST(MipTypes, ColumnsWaitingInTheCacheAreTyped) {
  Mip m;
  const double z[] = {0, 0};
  // No types were copied beforehand: the letters "IB" alone must turn the LP into a MILP, and the
  // four older columns must then read as 'C'.
  ASSERT_EQ(VRNnewcols(m.env, m.lp, 2, z, z, nullptr, "IB", nullptr), 0);
  EXPECT_EQ(VRNgetnumint(m.env, m.lp), 1);
  EXPECT_EQ(VRNgetnumbin(m.env, m.lp), 1);
  EXPECT_EQ(VRNgetprobtype(m.env, m.lp), LP_PROB_MILP);
  EXPECT_EQ(m.types(), "CCCCIB");
}

TEST(MipTypes, ProblemTypeChanges) {
  Mip m;
  // x2 is semi-continuous with lower bound 2, which the change to LP further down has to clear.
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, "CCSI"), 0);
  const char t1[] = {'1'};
  const int b0[] = {0}, members[] = {0, 1};
  const double w[] = {1, 2};
  ASSERT_EQ(VRNaddsos(m.env, m.lp, 1, 2, t1, b0, members, w, nullptr), 0);
  EXPECT_EQ(VRNchgprobtype(m.env, m.lp, LP_PROB_MILP), 0);
  EXPECT_EQ(VRNchgprobtype(m.env, m.lp, 2), VRNERR_BAD_PROB_TYPE);
  // Nothing has been solved, so there are no values at which to fix the integer columns.
  EXPECT_EQ(VRNchgprobtype(m.env, m.lp, LP_PROB_FIXEDMILP), VRNERR_NO_SOLN);
  EXPECT_EQ(VRNchgprobtypesolnpool(m.env, m.lp, LP_PROB_FIXEDMIQCP, 0), VRNERR_BAD_PROB_TYPE);
  // To LP: types and sets go, a semi-continuous lower bound becomes 0.
  EXPECT_EQ(m.lb(2), 2.0);
  EXPECT_EQ(VRNchgprobtype(m.env, m.lp, LP_PROB_LP), 0);
  EXPECT_EQ(VRNgetprobtype(m.env, m.lp), LP_PROB_LP);
  EXPECT_EQ(VRNgetnumsos(m.env, m.lp), 0);
  EXPECT_EQ(m.lb(2), 0.0);
  // There is still no solution, yet the code differs from the earlier NO_SOLN: the problem's class
  // is tested before the solution.
  EXPECT_EQ(VRNchgprobtype(m.env, m.lp, LP_PROB_FIXEDMILP), VRNERR_NOT_MILPCLASS);
  // Back to MILP: an all-continuous type array.
  EXPECT_EQ(VRNchgprobtype(m.env, m.lp, LP_PROB_MILP), 0);
  // The types dropped on the way to LP do not come back; "CCSI" is now "CCCC", and the problem
  // still counts as a MILP.
  EXPECT_EQ(m.types(), "CCCC");
  EXPECT_EQ(VRNgetprobtype(m.env, m.lp), LP_PROB_MILP);
}

TEST(MipSos, SetsAreSortedByWeightAndQueried) {
  Mip m;
  const char types[] = {'1', '2'};
  const int beg[] = {0, 3};
  // Set 0 holds columns 2, 0, 1 with weights 3, 1, 2, and set 1 holds columns 3, 2 with weights 5,
  // 4. Sorted by weight within each set they read 0, 1, 2 and 2, 3, as want_ind lists them.
  const int ind[] = {2, 0, 1, 3, 2};
  const double wt[] = {3, 1, 2, 5, 4};
  const char *names[] = {"first", "second"};
  ASSERT_EQ(VRNcopysos(m.env, m.lp, 2, 5, types, beg, ind, wt, names), 0);
  // Sets alone make the problem a MILP, with no column types copied.
  EXPECT_EQ(VRNgetprobtype(m.env, m.lp), LP_PROB_MILP);
  EXPECT_EQ(VRNgetnumsos(m.env, m.lp), 2);
  int nz = 0, surplus = 0, b[2], in[5];
  double w[5];
  char t[2];
  // Space 0 asks for the size without printing.
  EXPECT_EQ(VRNgetsos(m.env, m.lp, &nz, t, b, in, w, 0, &surplus, 0, 1), VRNERR_NEGATIVE_SURPLUS);
  // Surplus is the space given less the space needed, 0 - 5, so its negation is the size to
  // allocate.
  EXPECT_EQ(surplus, -5);
  EXPECT_EQ(VRNgetsos(m.env, m.lp, &nz, t, b, in, w, 5, &surplus, 0, 1), 0);
  EXPECT_EQ(nz, 5);
  const int want_ind[] = {0, 1, 2, 2, 3};
  const double want_wt[] = {1, 2, 3, 4, 5};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(in[k], want_ind[k]);
    EXPECT_EQ(w[k], want_wt[k]);
  }
  EXPECT_EQ(b[1], 3);
  VRNLONG lnz = 0, lsur = 0, lb[1];
  // Only set 1 is asked for. Its begin comes back as 0, not 3, because begins count from the start
  // of the returned arrays.
  EXPECT_EQ(VRNLgetsos(m.env, m.lp, &lnz, t, lb, in, w, 5, &lsur, 1, 1), 0);
  EXPECT_EQ(lnz, 2);
  EXPECT_EQ(lb[0], 0);
  int idx = -1;
  EXPECT_EQ(VRNgetsosindex(m.env, m.lp, "second", &idx), 0);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(VRNgetsosindex(m.env, m.lp, "third", &idx), VRNERR_NAME_NOT_FOUND);
  char *nm[2];
  char store[32];
  EXPECT_EQ(VRNgetsosname(m.env, m.lp, nm, store, sizeof store, &surplus, 0, 1), 0);
  EXPECT_STREQ(nm[1], "second");
}

TEST(MipSos, WeightsMustDifferAndAddedSetsNameTheOldOnes) {
  Mip m;
  const char t1[] = {'1'};
  const int b0[] = {0}, members[] = {0, 1};
  // The weights differ by 1e-11 in the first pair and 2e-10 in the second; the first is refused as
  // equal and the second accepted, so the tolerance lies between the two.
  const double close[] = {1.0, 1.0 + 1e-11}, apart[] = {1.0, 1.0 + 2e-10};
  EXPECT_EQ(VRNcopysos(m.env, m.lp, 1, 2, t1, b0, members, close, nullptr), VRNERR_UNIQUE_WEIGHTS);
  EXPECT_EQ(VRNgetnumsos(m.env, m.lp), 0);
  ASSERT_EQ(VRNcopysos(m.env, m.lp, 1, 2, t1, b0, members, apart, nullptr), 0);
  const char *names[] = {"mine"};
  const int b1[] = {2};   // a first begin that is not 0
  // The set starts at position 2, so the two leading 9s belong to no set. Column 9 does not exist,
  // and the call succeeds only because those entries are skipped, though the count of 4 includes
  // them.
  const int more[] = {9, 9, 2, 3};
  const double w2[] = {0, 0, 5, 6};
  ASSERT_EQ(VRNaddsos(m.env, m.lp, 1, 4, t1, b1, more, w2, names), 0);
  char *nm[2];
  char store[32];
  int surplus = 0;
  ASSERT_EQ(VRNgetsosname(m.env, m.lp, nm, store, sizeof store, &surplus, 0, 1), 0);
  // The old set was copied without names; once a named set joins it, it answers to a default name.
  EXPECT_STREQ(nm[0], "s1");
  EXPECT_STREQ(nm[1], "mine");
  int nz = 0, b[2], in[4];
  double w[4];
  char t[2];
  ASSERT_EQ(VRNgetsos(m.env, m.lp, &nz, t, b, in, w, 4, &surplus, 0, 1), 0);
  // Two members from each set; the skipped leading pair is not stored.
  EXPECT_EQ(nz, 4);
  EXPECT_EQ(in[2], 2);
  EXPECT_EQ(in[3], 3);
}

TEST(MipSos, DeletingSets) {
  Mip m;
  const char types[] = {'1', '1', '2'};
  const int beg[] = {0, 1, 2};
  const int ind[] = {0, 1, 2, 3};
  // Weight 1 occurs in all three sets, which is allowed: weights need to differ only within a set.
  const double wt[] = {1, 1, 1, 2};
  ASSERT_EQ(VRNcopysos(m.env, m.lp, 3, 4, types, beg, ind, wt, nullptr), 0);
  // On input 1 marks a set to delete. On return the array maps old to new indices, -1 for the
  // deleted set, so set 2 becomes 1.
  int flags[] = {0, 1, 0};
  ASSERT_EQ(VRNdelsetsos(m.env, m.lp, flags), 0);
  EXPECT_EQ(flags[0], 0);
  EXPECT_EQ(flags[1], -1);
  EXPECT_EQ(flags[2], 1);
  int nz = 0, surplus = 0, b[2], in[4];
  double w[4];
  char t[2];
  ASSERT_EQ(VRNgetsos(m.env, m.lp, &nz, t, b, in, w, 4, &surplus, 0, 1), 0);
  EXPECT_EQ(std::string(t, 2), "12");
  EXPECT_EQ(nz, 3);
  // The members left are 0, 2, 3: column 1 went with its set.
  EXPECT_EQ(in[1], 2);
  EXPECT_EQ(VRNdelsos(m.env, m.lp, 0, 0), 0);
  EXPECT_EQ(VRNgetnumsos(m.env, m.lp), 1);
  // One set is left, so the range 0 to 3 is refused whole; the deletion after it still finds set
  // 0.
  EXPECT_EQ(VRNdelsos(m.env, m.lp, 0, 3), VRNERR_INDEX_RANGE);
  EXPECT_EQ(VRNdelsos(m.env, m.lp, 0, 0), 0);
  EXPECT_EQ(VRNgetnumsos(m.env, m.lp), 0);
}

TEST(MipSos, Infeasibility) {
  Mip m;
  const char types[] = {'1', '2', '2', '2'};
  const int beg[] = {0, 4, 8, 12};
  // All four sets hold every column with weights rising in column order, so a position in a set
  // equals the column index.
  const int ind[] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
  const double wt[] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
  ASSERT_EQ(VRNcopysos(m.env, m.lp, 4, 16, types, beg, ind, wt, nullptr), 0);
  double out[4];
  // Type 1 allows one nonzero: keeping 0.7 leaves 0.3 over. Type 2 allows two neighbours, but
  // positions 1 and 3 are not adjacent, so 0.3 is left over again.
  const double a[] = {0, 0.3, 0, 0.7};
  ASSERT_EQ(VRNgetsosinfeas(m.env, m.lp, a, out, 0, 1), 0);
  EXPECT_DOUBLE_EQ(out[0], 0.3);
  EXPECT_EQ(out[1], 0.3);   // type 2, nonzeros at positions 1 and 3
  const double adjacent[] = {0, 3, 4, 0};
  // Results are stored from the first set asked for, so out[0] now belongs to set 1.
  ASSERT_EQ(VRNgetsosinfeas(m.env, m.lp, adjacent, out, 1, 1), 0);
  EXPECT_EQ(out[0], 0.0);
  const double ends[] = {1, 0, 0, 1};
  ASSERT_EQ(VRNgetsosinfeas(m.env, m.lp, ends, out, 2, 2), 0);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(VRNgetsosinfeas(m.env, m.lp, ends, out, 0, 4), VRNERR_INDEX_RANGE);
}

TEST(MipOrder, CopyQueryAndDelete) {
  Mip m;
  // Column 1 is listed twice, with priorities 4 and 1. With the data check off both entries are
  // kept, hence the count of 5 below.
  const int idx[] = {3, 1, 0, 2, 1};
  const int pri[] = {5, 4, 3, 2, 1};
  EXPECT_EQ(VRNcopyorder(m.env, m.lp, 5, idx, pri, nullptr), VRNERR_NOT_MIP);
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, "IIII"), 0);
  int cnt = 0, surplus = 0, got[5], gp[5], gd[5];
  EXPECT_EQ(VRNgetorder(m.env, m.lp, &cnt, got, gp, gd, 5, &surplus), VRNERR_NO_ORDER);
  ASSERT_EQ(VRNcopyorder(m.env, m.lp, 5, idx, pri, nullptr), 0);
  EXPECT_EQ(VRNgetorder(m.env, m.lp, &cnt, got, gp, gd, 0, &surplus), VRNERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -5);
  EXPECT_EQ(cnt, 0);
  ASSERT_EQ(VRNgetorder(m.env, m.lp, &cnt, got, gp, gd, 5, &surplus), 0);
  EXPECT_EQ(cnt, 5);
  EXPECT_EQ(got[0], 3);
  EXPECT_EQ(gp[0], 5);
  EXPECT_EQ(gd[0], 0);   // no directions given: zeros
  // The data check refuses a negative priority and leaves no order.
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_DATACHECK, 1), 0);
  const int negative[] = {-1};
  EXPECT_EQ(VRNcopyorder(m.env, m.lp, 1, idx, negative, nullptr), VRNERR_BAD_PRIORITY);
  // The five-entry order was in place before the refused copy, so a refusal also discards the old
  // order.
  EXPECT_EQ(VRNgetorder(m.env, m.lp, &cnt, got, gp, gd, 5, &surplus), VRNERR_NO_ORDER);
  // An order is put back first, so that the zero-count copy has something to remove.
  ASSERT_EQ(VRNcopyorder(m.env, m.lp, 2, idx, pri, nullptr), 0);
  ASSERT_EQ(VRNcopyorder(m.env, m.lp, 0, idx, nullptr, nullptr), 0);
  EXPECT_EQ(VRNgetorder(m.env, m.lp, &cnt, got, gp, gd, 5, &surplus), VRNERR_NO_ORDER);
}

TEST(MipData, ColumnDeletionRenumbersSetsAndOrder) {
  Mip m;
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, "IIII"), 0);
  const char types[] = {'1'};
  const int beg[] = {0};
  const int ind[] = {0, 1, 2, 3};
  const double wt[] = {1, 2, 3, 4};
  ASSERT_EQ(VRNcopysos(m.env, m.lp, 1, 4, types, beg, ind, wt, nullptr), 0);
  const int idx[] = {3, 1};
  const int pri[] = {7, 8};
  ASSERT_EQ(VRNcopyorder(m.env, m.lp, 2, idx, pri, nullptr), 0);
  // Deleting column 1 turns old columns 2 and 3 into 1 and 2. The set keeps 0, 1, 2 with the
  // weights 1, 3, 4; the order loses its entry for column 1, and the one for column 3, priority 7,
  // now names column 2.
  ASSERT_EQ(VRNdelcols(m.env, m.lp, 1, 1), 0);
  int nz = 0, surplus = 0, b[1], in[4];
  double w[4];
  char t[1];
  ASSERT_EQ(VRNgetsos(m.env, m.lp, &nz, t, b, in, w, 4, &surplus, 0, 0), 0);
  ASSERT_EQ(nz, 3);
  EXPECT_EQ(in[0], 0);
  EXPECT_EQ(in[1], 1);
  EXPECT_EQ(in[2], 2);
  EXPECT_EQ(w[1], 3);
  int cnt = 0, got[2], gp[2];
  ASSERT_EQ(VRNgetorder(m.env, m.lp, &cnt, got, gp, nullptr, 2, &surplus), 0);
  EXPECT_EQ(cnt, 1);
  EXPECT_EQ(got[0], 2);
  EXPECT_EQ(gp[0], 7);
}

TEST(MipData, ClonesCarryTypesAndSets) {
  Mip m;
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, "BCIC"), 0);
  const char types[] = {'2'};
  const int beg[] = {0};
  const int ind[] = {0, 2};
  const double wt[] = {1, 2};
  const char *names[] = {"pair"};
  ASSERT_EQ(VRNcopysos(m.env, m.lp, 1, 2, types, beg, ind, wt, names), 0);
  int st = -1;
  VRNLPptr c = VRNcloneprob(m.env, m.lp, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(VRNgetprobtype(m.env, c), LP_PROB_MILP);
  EXPECT_EQ(VRNgetnumbin(m.env, c), 1);
  EXPECT_EQ(VRNgetnumsos(m.env, c), 1);
  int idx = -1;
  EXPECT_EQ(VRNgetsosindex(m.env, c, "pair", &idx), 0);
  VRNfreeprob(m.env, &c);
  // Copying a new model into the problem drops the MIP data of the old one.
  const double obj[] = {1}, bd[] = {0}, rhs[] = {0};
  const char sense[] = {'L'};
  const int b1[] = {0}, c1[] = {0};
  // The small arrays serve several arguments: b1 is both begins and indices, obj is also the
  // values and the upper bound. The column count in c1 is 0, so the matrix is empty.
  ASSERT_EQ(VRNcopylp(m.env, m.lp, 1, 1, 1, obj, rhs, sense, b1, c1, b1, obj, bd, obj, nullptr), 0);
  EXPECT_EQ(VRNgetprobtype(m.env, m.lp), LP_PROB_LP);
  EXPECT_EQ(VRNgetnumsos(m.env, m.lp), 0);
}

}  // namespace

namespace {

// Bad shapes, indices and letters are refused with the data check off (the
// default) and leave the MIP data as it was.
TEST(MipTypes, BadEntriesAreRefusedWithoutTheDataCheck) {
  Mip m;
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, "CBIC"), 0);
  // These checks ask only for a nonzero status, not for a particular code.
  EXPECT_NE(VRNcopyctype(m.env, m.lp, "CZIC"), 0);
  const int two[] = {2};
  EXPECT_NE(VRNchgctype(m.env, m.lp, 1, two, "Q"), 0);
  EXPECT_EQ(m.types(), "CBIC");
  const char sostype[] = {'1'};
  const int beg[] = {0};
  const int members_out[] = {0, 7};
  const double wt[] = {1, 2};
  EXPECT_NE(VRNaddsos(m.env, m.lp, 1, 2, sostype, beg, members_out, wt, nullptr), 0);
  const int members_neg[] = {-1, 1};
  EXPECT_NE(VRNcopysos(m.env, m.lp, 1, 2, sostype, beg, members_neg, wt, nullptr), 0);
  EXPECT_EQ(VRNgetnumsos(m.env, m.lp), 0);
  const int members[] = {0, 1};
  ASSERT_EQ(VRNaddsos(m.env, m.lp, 1, 2, sostype, beg, members, wt, nullptr), 0);
  const char *names[] = {"s"};
  // One set exists by now, so 0 is the only valid set index.
  const int far[] = {5};
  EXPECT_NE(VRNEchgsosname(m.env, m.lp, 1, far, names), 0);
  const int order_bad[] = {4};
  EXPECT_NE(VRNcopyorder(m.env, m.lp, 1, order_bad, nullptr, nullptr), 0);
  EXPECT_EQ(VRNgetnumsos(m.env, m.lp), 1);
}

}  // namespace

namespace {

// The slacks of a point come out of the original rows whether or not the
// problem is scaled: rows whose coefficients differ by orders of magnitude
// (so that the row and column factors are far from 1), every sense including
// ranged rows of both signs, the slack computed by the test from the rows as
// given (rhs - a x, and a x - rhs for a ranged row).
TEST(MipRowSlacks, ComeFromTheOriginalRowsInAScaledProblem) {
  const std::vector<std::vector<double>> rows = {{1e4, 3e-3, 0, 2},
                                                 {0, 5e-4, 7e2, -1},
                                                 {2e-3, 0, 4e3, 1e-2},
                                                 {6e2, 1, -3e-3, 0},
                                                 {1, 1e3, 0, 1e-3}};
  const std::string sense = "LGERR";
  const std::vector<double> rhs = {5e3, 1e-3, 2e3, 10, 2}, rng = {0, 0, 0, 4, -3};
  // The point need not satisfy the rows. Row 0 gives a x = 2500 + 0.009 + 14 = 2514.009 and slack
  // 5000 - 2514.009 = 2485.991; ranged row 3 gives 152.9985 - 10 = 142.9985, far beyond its range
  // of 4.
  const std::vector<double> x = {0.25, 3, 0.5, 7};
  vtest::DenseModel m(1, std::vector<double>(4, 1.0), std::vector<double>(4, 0.0), std::vector<double>(4, 100.0), rows,
                      sense, rhs, rng);
  // Scaling and the slack routine are internal functions, so the API handles are cast to the
  // internal types.
  Environment *env = reinterpret_cast<Environment *>(m.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(m.lp);
  ASSERT_EQ(lp_prepare_query(env, lp), 0);
  // The unscaled pass has to come first, because scaling changes the same problem in place.
  for (int scaled : {0, 1}) {
    SCOPED_TRACE(scaled);
    if (scaled) lp_scale_problem(env, lp, 0);
    ASSERT_EQ(lp_is_scaled(lp) != 0, scaled == 1);
    if (scaled) {
      bool far = false;
      // If every row factor were 1, the second pass would merely repeat the first and prove
      // nothing.
      for (int i = 0; i < 5; ++i) far = far || lp->data->rowscale_applied[i] != 1.0;
      ASSERT_TRUE(far) << "the rows are meant to be scaled";
    }
    // The routine hands back an array that the caller owns; each pass frees it through the
    // environment's allocator.
    double *slack = nullptr;
    ASSERT_EQ(mip_row_slacks_from_x(env, lp, x.data(), &slack), 0);
    for (int i = 0; i < 5; ++i) {
      double a = 0;
      for (int j = 0; j < 4; ++j) a += rows[i][j] * x[j];
      const double expected = sense[i] == 'R' ? a - rhs[i] : rhs[i] - a;
      // The tolerance grows with the terms that cancel: for row 0 it is 1e-9 * (1 + 2514 + 5000),
      // about 7.5e-6.
      EXPECT_NEAR(slack[i], expected, 1e-9 * (1 + std::fabs(a) + std::fabs(rhs[i]))) << "row " << i;
    }
    mem_free(env->allocator, &slack);
  }
}

}  // namespace
