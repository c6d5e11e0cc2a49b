// User cuts and lazy constraints as model data: appending across calls, names,
// the refusals (null arrays first, senses, columns outside the problem), the
// empty rows that are kept or not, the getters and counts, copies and column
// deletions, and MPS and LP files that carry them and write back equal sets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mip/pools/cut_pool.h"
#include "mip/cuts/user_cuts.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Reinterprets the opaque handle as the internal structure without a check, so that tests can call
// the cut_* functions and read lp->data directly. Pass nothing but handles that came from the API.
Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// Owned copies of the arrays behind the getters' pointers, so two sets stay comparable after a
// problem changes. beg has no closing entry: the last row ends at ind.size().
struct Rows {
  std::vector<double> rhs;
  std::string sense;
  std::vector<int> beg, ind;
  std::vector<double> val;
  std::vector<std::string> names;
};

// What a set holds, for comparisons.
Rows read_back(VRNENVptr env, VRNLPptr lp, bool lazy) {
  int kind = 0, n = 0;
  VRNLONG nz = 0;
  const double *rhs = nullptr, *val = nullptr;
  const char *sense = nullptr;
  const VRNLONG *beg = nullptr;
  const int *ind = nullptr;
  // Both getters hand back pointers to arrays instead of filling buffers, so the loops below copy
  // the data before the caller can change or free the set.
  const int st = lazy ? VRNEgetlazyconstraints(env, lp, &kind, &n, &nz, &rhs, &sense, &beg, &ind, &val)
                      : VRNEgetusercuts(env, lp, &kind, &n, &nz, &rhs, &sense, &beg, &ind, &val);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(kind, 14);
  Rows r;
  for (int i = 0; i < n; ++i) {
    r.rhs.push_back(rhs[i]);
    r.sense.push_back(sense[i]);
    // The begins are VRNLONG; narrowing them lets tests compare with plain int lists, and these
    // sets hold a handful of nonzeros.
    r.beg.push_back(static_cast<int>(beg[i]));
    char buf[64];
    int surplus = 0;
    const int ns = lazy ? VRNEgetlazyconstraintname(env, lp, buf, sizeof buf, &surplus, i)
                        : VRNEgetusercutname(env, lp, buf, sizeof buf, &surplus, i);
    // A failed name query turns into text such as "#1219" instead of ending the read, so two sets
    // without names still compare equal.
    r.names.push_back(ns == 0 ? std::string(buf) : std::string("#") + std::to_string(ns));
  }
  for (VRNLONG k = 0; k < nz; ++k) {
    r.ind.push_back(ind[k]);
    r.val.push_back(val[k]);
  }
  return r;
}

// Gives a test a fresh environment and three integer columns, with the one row cap: x + y + z <=
// 4. Tests refer to x, y and z by the indices 0, 1 and 2.
struct Fixture : ::testing::Test {
  void SetUp() override {
    int st = 0;
    lp = VRNcreateprob(api.env, &st, "ucut");
    ASSERT_EQ(st, 0);
    const char *cols[] = {"x", "y", "z"};
    ASSERT_EQ(VRNnewcols(api.env, lp, 3, nullptr, nullptr, nullptr, "III", cols), 0);
    const double rhs = 4;
    const char sense = 'L';
    const int beg = 0, ind[] = {0, 1, 2};
    const double val[] = {1, 1, 1};
    const char *rname[] = {"cap"};
    ASSERT_EQ(VRNaddrows(api.env, lp, 0, 1, 3, &rhs, &sense, &beg, ind, val, nullptr, rname), 0);
  }
  // Runs before the members are destroyed, so the problem is freed while its environment still
  // exists.
  void TearDown() override { VRNfreeprob(api.env, &lp); }
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
};

TEST_F(Fixture, AppendsAcrossCallsWithGeneratedNamesForTheFirst) {
  const double r1[] = {1, 2};
  const int b1[] = {0, 1}, i1[] = {0, 1, 2};
  const double v1[] = {1, 1, 1};
  // The rows are x <= 1 and y + z >= 2. Since b1 has no closing entry, the second row ends at the
  // count, 3.
  ASSERT_EQ(VRNaddusercuts(api.env, lp, 2, 3, r1, "LG", b1, i1, v1, nullptr), 0);
  // Begins in the caller's numbering that do not start at 0.
  const double r2[] = {3, 4, 5};
  // Entry 0 (column 9, value 99) lies before the first begin and must be ignored, even by the
  // column check, as there is no column 9. Row a is entry 1, row b is empty and row c is entries 2
  // and 3.
  const int b2[] = {1, 2, 2}, i2[] = {9, 2, 0, 1};
  const double v2[] = {99, 2, 3, 4};
  const char *n2[] = {"a", "b", "c"};
  ASSERT_EQ(VRNaddusercuts(api.env, lp, 3, 4, r2, "EGL", b2, i2, v2, n2), 0);
  // The empty row b counts here because it came in a batch that has coefficients; EmptyRows covers
  // batches that have none.
  EXPECT_EQ(VRNgetnumusercuts(api.env, lp), 5);
  const Rows r = read_back(api.env, lp, false);
  EXPECT_EQ(r.sense, "LGEGL");
  // The new begins are shifted to follow the 3 stored entries: a starts at 3 + (1 - 1) = 3, while
  // b and c start at 3 + (2 - 1) = 4.
  EXPECT_EQ(r.beg, (std::vector<int>{0, 1, 3, 4, 4}));
  EXPECT_EQ(r.ind, (std::vector<int>{0, 1, 2, 2, 0, 1}));
  EXPECT_EQ(r.val, (std::vector<double>{1, 1, 1, 2, 3, 4}));
  // The first batch came without names. Once the second brings some, the earlier rows answer to u1
  // and u2, where a set with no names at all returns an error (see Refusals).
  EXPECT_EQ(r.names, (std::vector<std::string>{"u1", "u2", "a", "b", "c"}));
  ASSERT_EQ(VRNfreeusercuts(api.env, lp), 0);
  EXPECT_EQ(VRNgetnumusercuts(api.env, lp), 0);
  // Starting at -1 shows that the getter writes the zeros itself when the set is gone. The array
  // outputs may be null.
  int kind = 0, n = -1;
  VRNLONG nz = -1;
  EXPECT_EQ(VRNEgetusercuts(api.env, lp, &kind, &n, &nz, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(nz, 0);
  EXPECT_EQ(VRNEgetusercuts(nullptr, lp, &kind, &n, &nz, nullptr, nullptr, nullptr, nullptr, nullptr), 1002);
  EXPECT_EQ(kind, 14);
}

TEST_F(Fixture, Refusals) {
  // The valid cut x <= 1. The refusals below spoil one argument of it at a time, so a failure
  // points at that argument; the unspoiled cut is accepted near the end.
  const double rhs[] = {1};
  const int beg[] = {0}, ind[] = {0};
  const double val[] = {1};
  struct Case {
    const char *what;
    int st;
  };
  // A null begin array is refused before anything is read from it.
  EXPECT_NE(VRNaddusercuts(api.env, lp, 1, 1, rhs, "L", nullptr, ind, val, nullptr), 0);
  EXPECT_NE(VRNaddlazyconstraints(api.env, lp, 1, 1, rhs, "L", nullptr, ind, val, nullptr), 0);
  EXPECT_NE(VRNaddusercuts(api.env, lp, 1, 1, nullptr, "L", beg, ind, val, nullptr), 0);
  EXPECT_NE(VRNaddusercuts(api.env, lp, 1, 1, rhs, "L", beg, nullptr, val, nullptr), 0);
  EXPECT_NE(VRNaddusercuts(api.env, lp, -1, 1, rhs, "L", beg, ind, val, nullptr), 0);
  // A column the problem lacks, whatever the data check says.
  const int far[] = {7};
  EXPECT_NE(VRNaddusercuts(api.env, lp, 1, 1, rhs, "L", beg, far, val, nullptr), 0);
  EXPECT_NE(VRNaddlazyconstraints(api.env, lp, 1, 1, rhs, "L", beg, far, val, nullptr), 0);
  // A ranged row, with data checking off and on.
  api.take();
  EXPECT_EQ(VRNaddusercuts(api.env, lp, 1, 1, rhs, "R", beg, ind, val, nullptr), 1215);
  // The message must carry the number too, not just the return value. The take() before the call
  // keeps the text of earlier refusals out of this search.
  EXPECT_NE(api.take().find("1215"), std::string::npos);
  ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_DATACHECK, 1), 0);
  EXPECT_EQ(VRNaddlazyconstraints(api.env, lp, 1, 1, rhs, "R", beg, ind, val, nullptr), 1215);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN is tried after data checking is switched on; LoadingIntoCutSets relies on a NaN
  // coefficient being stored while it is off.
  EXPECT_NE(VRNaddusercuts(api.env, lp, 1, 1, &nan, "L", beg, ind, val, nullptr), 0);
  // A refused call must store nothing, not even part of a row, so both sets are still empty after
  // the whole series.
  EXPECT_EQ(VRNgetnumusercuts(api.env, lp), 0);
  EXPECT_EQ(VRNgetnumlazyconstraints(api.env, lp), 0);
  char buf[8];
  int surplus = 0;
  // Two different failures: without a set, index 0 is out of range (1200); after one unnamed cut
  // the index exists but has no name (1219).
  EXPECT_EQ(VRNEgetusercutname(api.env, lp, buf, sizeof buf, &surplus, 0), 1200);
  ASSERT_EQ(VRNaddusercuts(api.env, lp, 1, 1, rhs, "L", beg, ind, val, nullptr), 0);
  EXPECT_EQ(VRNEgetusercutname(api.env, lp, buf, sizeof buf, &surplus, 0), 1219);
}

TEST_F(Fixture, EmptyRows) {
  const int beg[] = {0};
  struct Case {
    bool lazy;
    char sense;
    double rhs;
    int kept;
  } cases[] = {
      {false, 'L', -1, 0},   // a user cut without coefficients is never stored
      {false, 'L', 1, 0},
      {true, 'L', -1, 1},    // 0 <= -1 holds for no point: the lazy batch stays
      {true, 'G', 0, 0},     // 0 >= 0 holds for every point
      {true, 'E', 2, 1},
  };
  // A row without coefficients reads 0 sense rhs, so it holds either everywhere or nowhere. Lazy
  // rows that hold nowhere are kept because they make the problem infeasible: 0 = 2 stays, 0 >= 0
  // goes. Dropping a row is not an error, so the status is 0 in both cases.
  for (const auto &c : cases) {
    // Clears what the previous case left; otherwise the kept row 0 <= -1 would make the next case
    // count 1 instead of 0.
    cut_free_user_cuts(E(api.env), L(lp));
    cut_free_lazy_constraints(E(api.env), L(lp));
    const char s[2] = {c.sense, 0};
    // The index and value arrays may be null here because the nonzero count is 0.
    const int st = c.lazy ? VRNaddlazyconstraints(api.env, lp, 1, 0, &c.rhs, s, beg, nullptr, nullptr, nullptr)
                          : VRNaddusercuts(api.env, lp, 1, 0, &c.rhs, s, beg, nullptr, nullptr, nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(c.lazy ? VRNgetnumlazyconstraints(api.env, lp) : VRNgetnumusercuts(api.env, lp), c.kept)
        << c.lazy << c.sense << c.rhs;
  }
}

TEST_F(Fixture, CopyAndColumnDeletion) {
  const double rhs[] = {1, 2};
  const int beg[] = {0, 1}, ind[] = {0, 2, 1};
  const double val[] = {1, 2, 3};
  // The rows are x <= 1 and 2 z + 3 y <= 2, so just the second one uses column 1.
  ASSERT_EQ(VRNaddlazyconstraints(api.env, lp, 2, 3, rhs, "LL", beg, ind, val, nullptr), 0);
  const char *nm[] = {"only"};
  // ind + 2 makes column 1 the first entry, which gives the cut y >= 1.
  ASSERT_EQ(VRNaddusercuts(api.env, lp, 1, 1, rhs, "G", beg, ind + 2, val, nm), 0);
  int st = 0;
  VRNLPptr copy = VRNcloneprob(api.env, lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(copy, nullptr);
  const Rows a = read_back(api.env, lp, true), b = read_back(api.env, copy, true);
  EXPECT_EQ(a.ind, b.ind);
  EXPECT_EQ(a.val, b.val);
  EXPECT_EQ(read_back(api.env, copy, false).names, (std::vector<std::string>{"only"}));
  VRNfreeprob(api.env, &copy);
  // Deleting column 1 (in the second lazy row and the user cut): both sets go.
  ASSERT_EQ(VRNdelcols(api.env, lp, 1, 1), 0);
  // The first lazy row uses column 0 alone and is dropped as well: losing a column in one row
  // discards the whole set.
  EXPECT_EQ(VRNgetnumlazyconstraints(api.env, lp), 0);
  EXPECT_EQ(VRNgetnumusercuts(api.env, lp), 0);
  // A set that keeps all its columns is renumbered.
  const int b1[] = {0}, i1[] = {1};
  // With y gone, column 1 is now z. Deleting x moves z to index 0, and the stored cut must follow.
  ASSERT_EQ(VRNaddusercuts(api.env, lp, 1, 1, rhs, "L", b1, i1, val, nullptr), 0);
  ASSERT_EQ(VRNdelcols(api.env, lp, 0, 0), 0);
  EXPECT_EQ(read_back(api.env, lp, false).ind, (std::vector<int>{0}));
}

// Writes the problem, reads it into a new problem, compares both sets.
void round_trip(VRNENVptr env, VRNLPptr lp, const std::string &file) {
  // The null type leaves the format to the file name, so a.mps and a.lp exercise different writers
  // and readers. A failed ASSERT in this helper leaves the helper, not the calling test.
  ASSERT_EQ(VRNwriteprob(env, lp, file.c_str(), nullptr), 0);
  int st = 0;
  VRNLPptr back = VRNcreateprob(env, &st, "back");
  ASSERT_EQ(VRNreadcopyprob(env, back, file.c_str(), nullptr), 0) << vtest::slurp(file);
  for (bool lazy : {false, true}) {
    const Rows a = read_back(env, lp, lazy), b = read_back(env, back, lazy);
    EXPECT_EQ(a.sense, b.sense) << file;
    // Numbers are compared without a tolerance; the ones used, such as 1.5 and -3, survive being
    // written as decimal text.
    EXPECT_EQ(a.rhs, b.rhs) << file;
    EXPECT_EQ(a.beg, b.beg) << file;
    EXPECT_EQ(a.ind, b.ind) << file;
    EXPECT_EQ(a.val, b.val) << file;
    EXPECT_EQ(a.names, b.names) << file << "\n" << vtest::slurp(file);
  }
  VRNfreeprob(env, &back);
}

TEST_F(Fixture, FilesWriteBackEqualSets) {
  const double ur[] = {1.5, -2};
  const int ub[] = {0, 2}, ui[] = {0, 2, 1};
  const double uv[] = {1, 2, -3};
  // "cap" is also a row name: the cut is written under another name.
  const char *un[] = {"uc1", "cap"};
  // The cuts are x + 2 z <= 1.5 and -3 y >= -2, covering a fraction and negative numbers.
  ASSERT_EQ(VRNaddusercuts(api.env, lp, 2, 3, ur, "LG", ub, ui, uv, un), 0);
  const double lr[] = {3, 0};
  const int lb[] = {0, 1}, li[] = {1, 0, 2};
  const double lv[] = {1, 1, -1};
  const char *ln[] = {"lz1", "lz2"};
  ASSERT_EQ(VRNaddlazyconstraints(api.env, lp, 2, 3, lr, "EL", lb, li, lv, ln), 0);
  vtest::TempDir dir;
  // The renamed cut reads back under its new name: compare names apart.
  const std::string mps = dir.file("m.mps");
  ASSERT_EQ(VRNwriteprob(api.env, lp, mps.c_str(), nullptr), 0);
  const std::string text = vtest::slurp(mps);
  EXPECT_NE(text.find("USERCUTS"), std::string::npos);
  EXPECT_NE(text.find("LAZYCONS"), std::string::npos);
  // Rows and cuts share the names of one file, so the cut cap becomes cap1 to stay distinct from
  // the row cap.
  EXPECT_NE(text.find("cap1"), std::string::npos);
  // With distinct names the sets come back equal, names included.
  const char *fixed[] = {"uc1", "uc2"};
  // Replaces the user cuts alone; lz1 and lz2 stay and take part in both round trips.
  cut_free_user_cuts(E(api.env), L(lp));
  ASSERT_EQ(VRNaddusercuts(api.env, lp, 2, 3, ur, "LG", ub, ui, uv, fixed), 0);
  round_trip(api.env, lp, dir.file("a.mps"));
  round_trip(api.env, lp, dir.file("a.lp"));
  // Generated names.
  cut_free_user_cuts(E(api.env), L(lp));
  cut_free_lazy_constraints(E(api.env), L(lp));
  ASSERT_EQ(VRNaddusercuts(api.env, lp, 2, 3, ur, "LG", ub, ui, uv, nullptr), 0);
  ASSERT_EQ(VRNaddlazyconstraints(api.env, lp, 2, 3, lr, "EL", lb, li, lv, nullptr), 0);
  const std::string gen = dir.file("g.mps");
  ASSERT_EQ(VRNwriteprob(api.env, lp, gen.c_str(), nullptr), 0);
  int st = 0;
  VRNLPptr back = VRNcreateprob(api.env, &st, "back");
  ASSERT_EQ(VRNreadcopyprob(api.env, back, gen.c_str(), nullptr), 0);
  // round_trip does not fit here: the sets in lp have no names, while the file has to give its
  // rows some, so the comparison keeps to indices and values.
  EXPECT_EQ(read_back(api.env, back, true).ind, read_back(api.env, lp, true).ind);
  EXPECT_EQ(read_back(api.env, back, false).val, read_back(api.env, lp, false).val);
  VRNfreeprob(api.env, &back);
}

TEST_F(Fixture, LoadingIntoCutSets) {
  Environment *env = E(api.env);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double rhs[] = {4, 0, -1, 6};
  const int beg[] = {0, 2, 2, 2}, ind[] = {2, 0, 1};
  const double val[] = {2, 4, 3};
  ASSERT_EQ(VRNaddlazyconstraints(api.env, lp, 4, 3, rhs, "GGLE", beg, ind, val, nullptr), 0);
  CutSet *set = nullptr;
  ASSERT_EQ(cut_create_cutset(env, 4, 4, -2, 0, nullptr, &set), 0);
  int unmapped = -1;
  // The stored set hangs off the problem as an untyped pointer and still belongs to the problem;
  // the test frees just its own cut set.
  const UserRowSet *rows = static_cast<const UserRowSet *>(L(lp)->data->lazycons);
  ASSERT_EQ(cut_crush_rows_into_cutset(env, L(lp), set, CUT_TABLE, rows, &unmapped), 0);
  EXPECT_EQ(unmapped, 0);
  // 2 z + 4 x >= 4 stored as -0.5 x - 0.25 z <= -1; 0 >= 0 dropped; 0 <= -1 kept; 3 y = 6.
  ASSERT_EQ(set->count, 3);
  const Cut *c = set->cuts[0];
  EXPECT_EQ(c->type, CUT_TABLE);
  EXPECT_EQ(c->rank, 1);
  // Negating 4 x + 2 z >= 4 gives -4 x - 2 z <= -4, and dividing by the largest magnitude, 4,
  // gives -x - 0.5 z <= -1. Column 0 comes first although the caller listed z first.
  EXPECT_EQ(c->ind[0], 0);
  EXPECT_DOUBLE_EQ(c->val[0], -1);
  EXPECT_DOUBLE_EQ(c->val[1], -0.5);
  EXPECT_DOUBLE_EQ(c->rhs, -1);
  EXPECT_EQ(set->cuts[1]->nnz, 0);
  EXPECT_DOUBLE_EQ(set->cuts[1]->rhs, -1);
  // An equality keeps its sense and is only scaled: 3 y = 6 becomes y = 2.
  EXPECT_EQ(set->cuts[2]->sense, 'E');
  EXPECT_DOUBLE_EQ(set->cuts[2]->rhs, 2);
  // A lazy constraint that no LP can hold is counted as not mapped.
  cut_clear_cutset(env, set);
  const int b1[] = {0}, i1[] = {0};
  const double v1[] = {nan};
  // Data checking is not switched on in this test, so the NaN coefficient reaches the stored set
  // and the load has to deal with it.
  ASSERT_EQ(VRNaddlazyconstraints(api.env, lp, 1, 1, rhs, "L", b1, i1, v1, nullptr), 0);
  // Adding a row may have replaced the stored set, so the pointer is fetched again.
  rows = static_cast<const UserRowSet *>(L(lp)->data->lazycons);
  ASSERT_EQ(cut_crush_rows_into_cutset(env, L(lp), set, CUT_TABLE, rows, &unmapped), 0);
  EXPECT_EQ(unmapped, 1);
  // The four earlier rows load again as three cuts, and the NaN row adds to unmapped instead.
  EXPECT_EQ(set->count, 3);
  cut_free_cutset(&set);
}

TEST_F(Fixture, QueriesOverASet) {
  const double rhs[] = {1e-9, -5, 2};
  const int beg[] = {0, 2, 3}, ind[] = {0, 2, 1, 0, 1};
  const double val[] = {1e-9, 4, -0.5, 8, 1};
  const char *nm[] = {"p", "q", "r"};
  // p is 1e-9 x + 4 z <= 1e-9, q is -0.5 y >= -5 and r is 8 x + y = 2.
  ASSERT_EQ(VRNaddusercuts(api.env, lp, 3, 5, rhs, "LGE", beg, ind, val, nm), 0);
  Environment *env = E(api.env);
  UserRowSet *set = static_cast<UserRowSet *>(L(lp)->data->usercuts);
  WorkCounter *wc = env_counter(env);
  double lo = 0, hi = 0;
  int lr = 0, lc = 0, hr = 0, hc = 0;
  // The range is over magnitudes, so -0.5 counts as 0.5 and the smallest is 1e-9 in row p, not the
  // negative entry.
  cut_user_rows_coef_range(set, &lo, &lr, &lc, &hi, &hr, &hc, wc);
  EXPECT_EQ(lo, 1e-9);
  EXPECT_EQ(lr, 0);
  EXPECT_EQ(lc, 0);
  EXPECT_EQ(hi, 8);
  EXPECT_EQ(hr, 2);
  EXPECT_EQ(hc, 0);
  cut_user_rows_rhs_range(set, &lo, &lr, &hi, &hr, wc);
  EXPECT_EQ(lr, 0);
  // Also a magnitude: the -5 of row q gives 5.
  EXPECT_EQ(hi, 5);
  EXPECT_EQ(hr, 1);
  const double x[] = {1, 2, 3};
  // Row r at x = 1, y = 2 is 8 + 2 = 10 against a right-hand side of 2, hence 8.
  EXPECT_DOUBLE_EQ(cut_user_row_violation(set, x, 2, wc), 8 + 2 - 2);
  EXPECT_EQ(cut_user_row_sense(set, 1), 'G');
  // Edits the set in place. The 1e-9 coefficient of p is removed and its right-hand side becomes
  // 0, so later begins move down by one: 0, 2, 3, 5 becomes 0, 1, 2, 4. Unlike the caller's
  // arrays, begin has a closing entry.
  cut_user_rows_drop_small(set, wc, 1e-6);
  EXPECT_EQ(set->rhs[0], 0);
  EXPECT_EQ(set->begin[1], 1);
  EXPECT_EQ(set->begin[3], 4);
  EXPECT_EQ(set->index[0], 2);
  char *names[3];
  char store[16];
  int64_t surplus = 0;
  // The range includes both ends, so 1 to 2 asks for q and r; row 3 in the next call is past the
  // last row.
  ASSERT_EQ(cut_get_user_cut_names(env, L(lp), names, store, sizeof store, &surplus, 1, 2), 0);
  EXPECT_STREQ(names[0], "q");
  EXPECT_STREQ(names[1], "r");
  EXPECT_EQ(cut_get_user_cut_names(env, L(lp), names, store, sizeof store, &surplus, 1, 3), VRNERR_INDEX_RANGE);
  // There is no lazy set here, and this query reports missing names rather than a bad index.
  EXPECT_EQ(cut_get_lazy_constraint_names(env, L(lp), names, store, sizeof store, &surplus, 0, 0), VRNERR_NO_NAMES);
  EXPECT_TRUE(cut_has_user_cut_names(L(lp)));
  EXPECT_FALSE(cut_has_lazy_constraint_names(L(lp)));
}

TEST_F(Fixture, TheSearchEnforcesLazyConstraints) {
  // maximise x + 2y + 3z over x + y + z <= 4 (integers in [0, 3]); the lazy
  // constraint z <= 1 moves the optimum from 11 (y = 1, z = 3) to 9 (y = 3, z = 1).
  const int cols[] = {0, 1, 2};
  const double obj[] = {1, 2, 3}, ub[] = {3, 3, 3};
  ASSERT_EQ(VRNchgobj(api.env, lp, 3, cols, obj), 0);
  ASSERT_EQ(VRNchgbds(api.env, lp, 3, cols, "UUU", ub), 0);
  VRNchgobjsen(api.env, lp, VRN_MAX);
  const double rhs[] = {1};
  const int beg[] = {0}, ind[] = {2};
  const double val[] = {1};
  ASSERT_EQ(VRNaddlazyconstraints(api.env, lp, 1, 1, rhs, "L", beg, ind, val, nullptr), 0);
  // The limit on z must hold in the problem's own columns whether or not presolve has reworked
  // them first.
  for (int presolve : {0, 1}) {
    VRNsetintparam(api.env, VRN_PARAM_PREIND, presolve);
    ASSERT_EQ(VRNmipopt(api.env, lp), 0) << presolve;
    EXPECT_EQ(VRNgetstat(api.env, lp), 101) << presolve;
    double z = 0, x[3] = {};
    ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
    ASSERT_EQ(VRNgetx(api.env, lp, x, 0, 2), 0);
    EXPECT_NEAR(z, 9, 1e-9) << presolve;
    EXPECT_LE(x[2], 1 + 1e-9) << presolve;
  }
  ASSERT_EQ(VRNfreelazyconstraints(api.env, lp), 0);
  ASSERT_EQ(VRNaddusercuts(api.env, lp, 1, 1, rhs, "L", beg, ind, val, nullptr), 0);
  // As a user cut, z <= 1 would remove feasible integer points such as z = 3, which a cut must not
  // do. The optimum is therefore left open and just the status is checked.
  EXPECT_EQ(VRNmipopt(api.env, lp), 0);
}

TEST_F(Fixture, TheSolveCountsTheRowsItLoads) {
  vtest::TextCapture results;
  VRNCHANNELptr channel = nullptr;
  VRNgetchannels(api.env, &channel, nullptr, nullptr, nullptr);
  VRNaddfuncdest(api.env, channel, &results, &vtest::TextCapture::put);
  VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 1);
  VRNsetintparam(api.env, VRN_PARAM_PREIND, 0);
  const double rhs[] = {1, 2, 3};
  const int beg[] = {0, 1, 2}, ind[] = {0, 1, 2};
  const double val[] = {1, 1, 1};
  // Both sets share these arrays: the lazy constraints take the first two rows and the user cuts
  // all three. The differing counts would expose swapped messages.
  ASSERT_EQ(VRNaddlazyconstraints(api.env, lp, 2, 2, rhs, "LL", beg, ind, val, nullptr), 0);
  ASSERT_EQ(VRNaddusercuts(api.env, lp, 3, 3, rhs, "LLL", beg, ind, val, nullptr), 0);
  ASSERT_EQ(VRNmipopt(api.env, lp), 0);
  EXPECT_NE(results.text.find("Problem contains 3 user cuts.\n"), std::string::npos) << results.text;
  EXPECT_NE(results.text.find("Problem contains 2 lazy constraints.\n"), std::string::npos) << results.text;
}

}  // namespace
