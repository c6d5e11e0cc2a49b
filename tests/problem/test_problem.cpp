// Problem object: create, copy a model, read it back, scale and invalidate, and
// the views of its column-wise matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "problem/model/change_cache.h"
#include "runtime/clk.h"
#include "runtime/error.h"
#include "runtime/message.h"
#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "runtime/param.h"
#include "problem/model/predicates.h"
#include "problem/model/query.h"
#include "problem/model/deletion.h"
#include "test_support.h"
#include "runtime/random.h"

namespace {

// 3 columns, 3 rows (L, E, R) with a ranged third row.
struct Model {
  // The matrix is stored by columns: column 0 has 1 in row 0 and 250 in row 1, column 1 has -3 in
  // row 1 and 0.125 in row 2, column 2 has 7 in row 0 and 1e-3 in row 2. Several tests rely on
  // these positions, so a change here has to be followed there.
  std::vector<double> obj{1.0, -2.0, 3.5};
  std::vector<double> rhs{4.0, 6.0, 1.0};
  std::vector<char> sense{'L', 'E', 'R'};
  std::vector<int64_t> beg{0, 2, 4};
  std::vector<int> cnt{2, 2, 2};
  std::vector<int> ind{0, 1, 1, 2, 0, 2};
  std::vector<double> val{1.0, 250.0, -3.0, 0.125, 7.0, 1e-3};
  // The bounds of 1e30 in size lie beyond the library's infinity of 1e20, so they also show that
  // larger values are cut back to it on loading.
  std::vector<double> lb{0.0, -1e30, 2.0};
  std::vector<double> ub{10.0, 5.0, 1e30};
  std::vector<double> rng{0.0, 0.0, 5.0};
  std::vector<const char *> cn{"x", "yy", "zzz"};
  std::vector<const char *> rn{"r0", "r1", "r2"};
};

// Creates a problem and copies the model into it, with or without names. Failures are reported but
// do not end the test, and the caller must free the returned problem.
vrnlp *loaded(Environment *env, const Model &m, bool names) {
  int st = -1;
  vrnlp *lp = lp_create_problem(env, &st, "demo");
  EXPECT_EQ(st, 0);
  EXPECT_EQ(lp_copy_lp(env, lp, 3, 3, 1, m.obj.data(), m.rhs.data(), m.sense.data(), m.beg.data(), m.cnt.data(),
                       m.ind.data(), m.val.data(), m.lb.data(), m.ub.data(), m.rng.data(),
                       names ? m.cn.data() : nullptr, names ? m.rn.data() : nullptr),
            0);
  return lp;
}

TEST(ProblemTest, CreateGivesEmptyValidProblem) {
  vtest::TestEnv env;
  int st = -1;
  vrnlp *lp = lp_create_problem(env, &st, nullptr);
  ASSERT_EQ(st, 0);
  ASSERT_TRUE(lp_is_valid(lp));
  EXPECT_EQ(lp->data->nrows, 0);
  // A problem without columns already has room for one, so the column space is not the same as the
  // column count.
  EXPECT_EQ(lp->data->colspace, 1);
  EXPECT_EQ(lp->data->ncols_total, 0);
  char buf[8];
  int64_t sur = 0;
  // A null name at creation reads back as an empty string and is not reported as a missing name.
  EXPECT_EQ(lp_get_probname(env, lp, buf, 8, &sur), 0);
  EXPECT_STREQ(buf, "");
  lp_free_problem(env, &lp);
  EXPECT_EQ(lp, nullptr);
  // Freeing sets the caller's pointer to null, and a second call on that null pointer must do
  // nothing.
  lp_free_problem(env, &lp);
}

TEST(ProblemTest, CopiedModelReadsBackExactly) {
  vtest::TestEnv env;
  Model m;
  vrnlp *lp = loaded(env, m, true);
  EXPECT_EQ(lp_get_numcols(env, lp), 3);
  EXPECT_EQ(lp_get_numrows(env, lp), 3);
  int st = -1;
  EXPECT_EQ(lp_get_numnz(env, lp, &st), 6);
  double v[3];
  // Ranges are inclusive at both ends, so 0 to 2 reads three values.
  ASSERT_EQ(lp_get_obj(env, lp, v, 0, 2), 0);
  EXPECT_EQ(std::vector<double>(v, v + 3), m.obj);
  ASSERT_EQ(lp_get_lb(env, lp, v, 0, 2), 0);
  // The lower bound was given as -1e30 and is read back as -1e20; the upper bound of column 2 is
  // cut in the same way.
  EXPECT_EQ(v[1], -1e20);
  ASSERT_EQ(lp_get_ub(env, lp, v, 0, 2), 0);
  EXPECT_EQ(v[2], 1e20);
  char s[3];
  ASSERT_EQ(lp_get_sense(env, lp, s, 0, 2), 0);
  EXPECT_EQ(std::string(s, 3), "LER");
  ASSERT_EQ(lp_get_rngval(env, lp, v, 0, 2), 0);
  EXPECT_EQ(v[2], 5.0);
  // The range column is built by the preparation and stays out of the counts.
  EXPECT_EQ(lp->data->ncols_ext, 4);
  // The range column follows the three columns of the model, at index 3, and takes the range value
  // 5 of row 2 as its upper bound. This is why raw arrays are one longer than the counts a caller
  // sees.
  EXPECT_EQ(lp->data->ub[3], 5.0);
  EXPECT_EQ(lp->data->nlogical_end, 5);
  // Columns and rows: getrows is the transpose of getcols.
  int64_t nz = 0, sur = 0, cb[3], rb[3];
  int ci[6], ri[6];
  double cv[6], rv[6];
  ASSERT_EQ(lp_get_cols(env, lp, &nz, cb, ci, cv, 6, &sur, 0, 2), 0);
  EXPECT_EQ(nz, 6);
  ASSERT_EQ(lp_get_rows(env, lp, &nz, rb, ri, rv, 6, &sur, 0, 2), 0);
  EXPECT_EQ(nz, 6);
  // Only the starts are returned, so a column ends where the next one begins and the last one ends
  // at the total of 6. Both copies hold six entries and no position occurs twice, so finding each
  // column entry in its row is enough to prove the transpose.
  for (int j = 0; j < 3; ++j)
    for (int64_t k = cb[j]; k < (j < 2 ? cb[j + 1] : 6); ++k) {
      int i = ci[k];
      bool hit = false;
      for (int64_t q = rb[i]; q < (i < 2 ? rb[i + 1] : 6); ++q)
        if (ri[q] == j && rv[q] == cv[k]) hit = true;
      EXPECT_TRUE(hit) << "entry " << i << "," << j;
    }
  double a = 0;
  EXPECT_EQ(lp_get_coef(env, lp, 1, 0, &a), 0);
  EXPECT_EQ(a, 250.0);
  // Row 0 has no entry in column 1. A missing entry is a success with value 0, unlike an index out
  // of range, which is an error.
  EXPECT_EQ(lp_get_coef(env, lp, 0, 1, &a), 0);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(lp_get_coef(env, lp, -1, -2, &a), VRNERR_INDEX_RANGE);
  int idx = -1;
  EXPECT_EQ(lp_get_colindex(env, lp, "zzz", &idx), 0);
  EXPECT_EQ(idx, 2);
  // An unknown name has its own status, so a caller can tell it from a bad argument.
  EXPECT_EQ(lp_get_rowindex(env, lp, "nope", &idx), VRNERR_NAME_NOT_FOUND);
  lp_free_problem(env, &lp);
}

TEST(ProblemTest, SurplusProtocolForNamesAndMatrix) {
  vtest::TestEnv env;
  Model m;
  vrnlp *lp = loaded(env, m, true);
  int64_t sur = 0;
  // With no buffers and size 0 the call asks for the space needed: the surplus is minus the number
  // of characters, each name counted with its ending zero.
  EXPECT_EQ(lp_get_colname(env, lp, nullptr, nullptr, 0, &sur, 0, 2), VRNERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(sur, -9);  // 2 + 3 + 4
  char *names[3] = {};
  char store[5];
  // Columns 1 and 2 need 3 + 4 = 7 characters and the store has 5, so the surplus is -2. The first
  // name fits and is written. The second pointer is still set, to store + 3, but the text behind
  // it is not complete, so a caller must check the status before reading it.
  EXPECT_EQ(lp_get_colname(env, lp, names, store, 5, &sur, 1, 2), VRNERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(sur, -2);
  EXPECT_STREQ(names[0], "yy");
  EXPECT_EQ(names[1], store + 3);
  EXPECT_EQ(lp_get_colname(env, lp, names, store, 5, &sur, -1, 1), VRNERR_INDEX_RANGE);
  int64_t nz = 0, beg[3];
  int ind[2];
  double val[2];
  // The matrix readers follow the same protocol, counted in entries: six are needed and the room
  // is 0, which gives -6.
  EXPECT_EQ(lp_get_cols(env, lp, &nz, beg, ind, val, 0, &sur, 0, 2), VRNERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(sur, -6);
  EXPECT_EQ(lp_get_rows(env, lp, &nz, beg, ind, val, 1, &sur, 0, 0), 0 == 1 ? 0 : VRNERR_NEGATIVE_SURPLUS);
  // Row 0 has two entries, in columns 0 and 2, and the call offered room for one.
  EXPECT_EQ(sur, -1);
  char ob[4];
  // A missing objective name is reported with its own status even though the buffer size is 0.
  // Only once a name exists does the size matter.
  EXPECT_EQ(lp_get_objname(env, lp, ob, 0, &sur), VRNERR_NO_NAMES);
  ASSERT_EQ(lp_copy_objname(env, lp, "cost"), 0);
  EXPECT_EQ(lp_get_objname(env, lp, ob, 4, &sur), VRNERR_NEGATIVE_SURPLUS);
  // The name "cost" takes 5 characters with its ending zero, one more than the buffer holds.
  EXPECT_EQ(sur, -1);
  lp_free_problem(env, &lp);
}

TEST(ProblemTest, BadCopyArgumentsLeaveProblemUnchanged) {
  vtest::TestEnv env;
  Model m;
  vrnlp *lp = loaded(env, m, false);
  // The column count is negative here. The next call keeps good counts but passes no objective,
  // and the two mistakes have different statuses.
  EXPECT_EQ(lp_copy_lp(env, lp, -1, 3, 1, m.obj.data(), m.rhs.data(), m.sense.data(), m.beg.data(), m.cnt.data(),
                       m.ind.data(), m.val.data(), m.lb.data(), m.ub.data(), nullptr, nullptr, nullptr),
            VRNERR_BAD_ARGUMENT);
  EXPECT_EQ(lp_copy_lp(env, lp, 3, 3, 1, nullptr, m.rhs.data(), m.sense.data(), m.beg.data(), m.cnt.data(),
                       m.ind.data(), m.val.data(), m.lb.data(), m.ub.data(), nullptr, nullptr, nullptr),
            VRNERR_NULL_POINTER);
  EXPECT_EQ(lp_get_numcols(env, lp), 3);
  EXPECT_FALSE(lp_has_col_names(lp));
  double v[3];
  // The last valid index is 2, so an end of 3 is out of range.
  EXPECT_EQ(lp_get_obj(env, lp, v, 0, 3), VRNERR_INDEX_RANGE);
  EXPECT_EQ(lp_get_obj(env, lp, nullptr, 0, 2), VRNERR_NULL_POINTER);
  // A range whose end lies before its begin is empty and succeeds, so a caller can pass 0 to n - 1
  // for n = 0 without an error.
  EXPECT_EQ(lp_get_obj(env, lp, v, 2, 1), 0);
  lp_free_problem(env, &lp);
}

// Everything a caller can read of a problem's model, to compare before and after.
struct ModelImage {
  std::vector<double> obj, rhs, lb, ub, val;
  std::string sense;
  std::vector<int64_t> beg;
  std::vector<int> ind;
  // The doubles are compared exactly, since a refused change may not alter a value even by
  // rounding. Names and range values are not part of the image; a test that cares about them has
  // to ask separately.
  bool operator==(const ModelImage &o) const {
    return obj == o.obj && rhs == o.rhs && lb == o.lb && ub == o.ub && val == o.val && sense == o.sense &&
           beg == o.beg && ind == o.ind;
  }
};

ModelImage image_of(Environment *env, vrnlp *lp) {
  ModelImage im;
  int n = lp_get_numcols(env, lp), m = lp_get_numrows(env, lp);
  im.obj.resize(n);
  im.lb.resize(n);
  im.ub.resize(n);
  im.rhs.resize(m);
  im.sense.resize(m);
  // With no columns the range would be 0 to -1 over empty arrays, so the column readers are
  // skipped. The row readers below are guarded in the same way.
  if (n > 0) {
    EXPECT_EQ(lp_get_obj(env, lp, im.obj.data(), 0, n - 1), 0);
    EXPECT_EQ(lp_get_lb(env, lp, im.lb.data(), 0, n - 1), 0);
    EXPECT_EQ(lp_get_ub(env, lp, im.ub.data(), 0, n - 1), 0);
    int st = 0;
    int64_t nz = lp_get_numnz(env, lp, &st), got = 0, sur = 0;
    im.beg.resize(n);
    // At least one element is kept, so the arrays passed to the reader have a real address even
    // when the matrix has no entries.
    im.ind.resize(nz > 0 ? nz : 1);
    im.val.resize(nz > 0 ? nz : 1);
    EXPECT_EQ(lp_get_cols(env, lp, &got, im.beg.data(), im.ind.data(), im.val.data(), nz, &sur, 0, n - 1), 0);
  }
  if (m > 0) {
    EXPECT_EQ(lp_get_rhs(env, lp, im.rhs.data(), 0, m - 1), 0);
    EXPECT_EQ(lp_get_sense(env, lp, im.sense.data(), 0, m - 1), 0);
  }
  return im;
}

// With the data check off (the default) the shape of the matrix and the senses
// are still checked: a malformed copy is refused with its message, the model
// stays as it was, and the operations that walk the matrix afterwards work.
TEST(ProblemTest, MalformedMatrixIsRefusedWithoutTheDataCheck) {
  vtest::TestEnv env;
  vtest::Sink sink;
  // The sink collects what is printed on this channel, which lets the test check the message as
  // well as the status.
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[0], &sink, &vtest::Sink::put), 0);
  Model m;
  struct Case {
    const char *what;
    // These arrays replace the model's own in each case, and each case breaks one rule. In
    // "overlapping columns", column 0 holds positions 0 and 1 while column 1 starts at 1. The case
    // with a count of 4 has eight indices, so positions 4 to 7 exist and only the count is wrong.
    std::vector<int64_t> beg;
    std::vector<int> cnt, ind;
    std::vector<char> sense;
    int status;        // |status| returned
    const char *line;  // start of the printed line ("" when the caller prints)
  } cases[] = {
      {"begins not ascending", {0, 4, 2}, {2, 2, 2}, {0, 1, 1, 2, 0, 2}, {'L', 'E', 'R'}, 1226,
       "VIRNO Error  1226: "},
      {"negative first begin", {-1, 2, 4}, {2, 2, 2}, {0, 1, 1, 2, 0, 2}, {'L', 'E', 'R'}, 1200, ""},
      {"negative count", {0, 2, 4}, {2, -1, 2}, {0, 1, 1, 2, 0, 2}, {'L', 'E', 'R'}, 1227, "VIRNO Error  1227: "},
      {"count above the rows", {0, 2, 4}, {2, 2, 4}, {0, 1, 1, 2, 0, 2, 1, 1}, {'L', 'E', 'R'}, 1227,
       "VIRNO Error  1227: "},
      {"overlapping columns", {0, 1, 4}, {2, 2, 2}, {0, 1, 1, 2, 0, 2}, {'L', 'E', 'R'}, 1228,
       "VIRNO Error  1228: "},
      {"row index -1", {0, 2, 4}, {2, 2, 2}, {0, -1, 1, 2, 0, 2}, {'L', 'E', 'R'}, 1203, "VIRNO Error  1203: "},
      {"row index = rows", {0, 2, 4}, {2, 2, 2}, {0, 1, 1, 3, 0, 2}, {'L', 'E', 'R'}, 1203, "VIRNO Error  1203: "},
      {"invalid sense", {0, 2, 4}, {2, 2, 2}, {0, 1, 1, 2, 0, 2}, {'L', 'e', 'R'}, 1215, "VIRNO Error  1215: "},
  };
  vrnlp *lp = loaded(env, m, false);
  // One problem serves all the cases, and each is compared with this one image. A refused copy
  // that changed something would therefore also fail the cases after it.
  ModelImage before = image_of(env, lp);
  for (const Case &c : cases) {
    sink.lines.clear();
    // The values are as many as the indices, because the case with the larger count has eight of
    // them and the model has six values.
    std::vector<double> val(c.ind.size(), 1.5);
    int st = lp_copy_lp(env, lp, 3, 3, 1, m.obj.data(), m.rhs.data(), c.sense.data(), c.beg.data(), c.cnt.data(),
                        c.ind.data(), val.data(), m.lb.data(), m.ub.data(), m.rng.data(), nullptr, nullptr);
    // A negative status means that the message is already printed, so the sign is dropped for the
    // comparison. Where a line is expected, the sign is checked on its own below.
    EXPECT_EQ(std::abs(st), c.status) << c.what;
    if (*c.line) {
      EXPECT_LT(st, 0) << c.what;
      // Searching backwards from position 0 can match only at the start, so this tests that the
      // output begins with the expected text.
      EXPECT_EQ(sink.all().rfind(c.line, 0), 0u) << c.what << ": " << sink.all();
    }
    EXPECT_TRUE(image_of(env, lp) == before) << c.what;
  }
  // Names: a null entry and a control character are refused the same way.
  const char *null_entry[] = {"a", nullptr, "c"}, *tab[] = {"r0", "r\t1", "r2"};
  // These cases use the model's good matrix and spoil only the names. The statuses are written
  // with their sign, since each of these errors is printed by the copy itself.
  struct Names { const char *what; const char *const *cols, *const *rows; int status; } names[] = {
      {"null column name", null_entry, nullptr, -1224}, {"null row name", nullptr, null_entry, -1224},
      {"tab in a row name", nullptr, tab, -1236}, {"tab in a column name", tab, nullptr, -1236}};
  for (const Names &c : names) {
    sink.lines.clear();
    EXPECT_EQ(lp_copy_lp(env, lp, 3, 3, 1, m.obj.data(), m.rhs.data(), m.sense.data(), m.beg.data(), m.cnt.data(),
                         m.ind.data(), m.val.data(), m.lb.data(), m.ub.data(), m.rng.data(), c.cols, c.rows),
              c.status)
        << c.what;
    // The number in the first message is the position of the null entry, index 1 in the array.
    EXPECT_EQ(sink.all(), c.status == -1224 ? "VIRNO Error  1224: Null pointer 1 in name array.\n"
                                            : "VIRNO Error  1236: Control character in string.\n")
        << c.what;
    EXPECT_TRUE(image_of(env, lp) == before) << c.what;
    // No names may be left behind either, and the image does not cover them.
    EXPECT_FALSE(lp_has_col_names(lp) || lp_has_row_names(lp)) << c.what;
  }
  // The readers that trust the stored matrix still work on it.
  int delstat[3] = {0, 1, 0};
  // The array marks row 1 for deletion, which leaves two rows. The next call deletes the first of
  // those by range, so one row remains.
  EXPECT_EQ(lp_del_set_rows(env, lp, delstat), 0);
  EXPECT_EQ(lp_del_rows(env, lp, 0, 0), 0);
  EXPECT_EQ(lp_get_numrows(env, lp), 1);
  lp_free_problem(env, &lp);
}

// A threshold that is not a number is refused before anything changes.
TEST(ProblemTest, CleanupRefusesNaNThreshold) {
  vtest::TestEnv env;
  Model m;
  vrnlp *lp = loaded(env, m, false);
  ModelImage before = image_of(env, lp);
  // A comparison with NaN is false whatever the other value is, so such a threshold could not sort
  // small entries from large ones. It is refused, and the image shows that nothing was removed.
  EXPECT_EQ(lp_cleanup_coefficients(env, lp, std::nan("")), VRNERR_BAD_ARGUMENT);
  EXPECT_TRUE(image_of(env, lp) == before);
  EXPECT_EQ(lp_cleanup_coefficients(env, lp, 1e-2), 0);
  // The variable starts at 1, so the 0 expected below must have been written by the call.
  double a = 1;
  EXPECT_EQ(lp_get_coef(env, lp, 2, 2, &a), 0);
  EXPECT_EQ(a, 0.0);  // 1e-3 is below the threshold
  lp_free_problem(env, &lp);
}

TEST(ProblemTest, ScalingRoundTripIsBitIdentical) {
  vtest::TestEnv env;
  Model m;
  vrnlp *lp = loaded(env, m, false);
  // The preparation has to come first, because it adds the range column. The raw arrays then have
  // 4 columns and 7 matrix entries, one of them for the range column.
  ASSERT_EQ(lp_prepare_query(env, lp), 0);
  std::vector<double> val0(lp->data->matval, lp->data->matval + 7), lb0(lp->data->lb, lp->data->lb + 4),
      ub0(lp->data->ub, lp->data->ub + 4), obj0(lp->data->obj, lp->data->obj + 4),
      rhs0(lp->data->rhs, lp->data->rhs + 3);
  // Both modes run on the same problem, so the second also depends on the first having been
  // removed without a trace.
  for (int mode : {0, 1}) {
    lp_scale_problem(env, lp, mode);
    ASSERT_TRUE(lp_is_scaled(lp));
    double v[3];
    ASSERT_EQ(lp_get_obj(env, lp, v, 0, 2), 0);
    // The readers give the caller's own values although the stored arrays are scaled at this
    // point. Row values and single coefficients are checked in the same way.
    EXPECT_EQ(std::vector<double>(v, v + 3), m.obj);
    ASSERT_EQ(lp_get_rhs(env, lp, v, 0, 2), 0);
    EXPECT_EQ(std::vector<double>(v, v + 3), m.rhs);
    double a;
    ASSERT_EQ(lp_get_coef(env, lp, 1, 0, &a), 0);
    EXPECT_EQ(a, 250.0);
    ASSERT_EQ(lp_remove_scaling(env, lp), 0);
    EXPECT_FALSE(lp_is_scaled(lp));
    // The comparison is exact. Factors that are powers of two change only the exponent of a
    // double, so multiplying and dividing loses no digits as long as nothing overflows or
    // underflows.
    EXPECT_EQ(std::vector<double>(lp->data->matval, lp->data->matval + 7), val0);
    EXPECT_EQ(std::vector<double>(lp->data->lb, lp->data->lb + 4), lb0);
    EXPECT_EQ(std::vector<double>(lp->data->ub, lp->data->ub + 4), ub0);
    EXPECT_EQ(std::vector<double>(lp->data->obj, lp->data->obj + 4), obj0);
    EXPECT_EQ(std::vector<double>(lp->data->rhs, lp->data->rhs + 3), rhs0);
  }
  lp_free_problem(env, &lp);
}

// The bounds of a scaled problem read back as given: every range of columns
// (even and odd lengths, even and odd starts) agrees bit for bit with the
// columns read one at a time, the infinite bounds stay infinite and the
// finite ones come back to their values.
TEST(ProblemTest, ScaledBoundsReadBackOverEveryRange) {
  vtest::TestEnv env;
  const int n = 5;
  std::vector<double> obj{1.0, 2.0, 3.0, 4.0, 5.0}, rhs{4.0, 6.0};
  std::vector<char> sense{'L', 'G'};
  std::vector<int64_t> beg{0, 2, 4, 6, 8};
  std::vector<int> cnt{2, 2, 2, 2, 1};
  std::vector<int> ind{0, 1, 0, 1, 0, 1, 0, 1, 1};
  std::vector<double> val{300.0, 0.02, 1.0, 7.0, 1e-3, 40.0, 5.0, 0.5, 900.0};
  // The bounds mix infinite and finite ones on both sides, so that many ranges contain both kinds
  // next to each other.
  std::vector<double> lb{0.0, -1e30, 2.0, -3.5, -1e30}, ub{10.0, 5.0, 1e30, 1e30, 7.0};
  int st = -1;
  vrnlp *lp = lp_create_problem(env, &st, "bounds");
  ASSERT_EQ(st, 0);
  ASSERT_EQ(lp_copy_lp(env, lp, n, 2, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
                       val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr),
            0);
  lp_scale_problem(env, lp, 0);
  ASSERT_TRUE(lp_is_scaled(lp));
  bool scaled_column = false;
  // If each factor were 1, reading scaled bounds would be the same as copying them and the test
  // would prove nothing.
  for (int j = 0; j < n; ++j) scaled_column = scaled_column || lp->data->colscale_applied[j] != 1.0;
  ASSERT_TRUE(scaled_column) << "the fixture needs a column with a scale factor";
  for (int upper : {0, 1}) {
    SCOPED_TRACE(upper ? "upper" : "lower");
    auto read = [&](double *out, int b, int e) {
      return upper ? lp_get_ub(env, lp, out, b, e) : lp_get_lb(env, lp, out, b, e);
    };
    std::vector<double> one(n);
    // Single-column reads are the reference. They are first checked against the given bounds, and
    // then the longer ranges are checked against them.
    for (int j = 0; j < n; ++j) ASSERT_EQ(read(&one[j], j, j), 0);
    const std::vector<double> &given = upper ? ub : lb;
    for (int j = 0; j < n; ++j) {
      // An infinite bound must come back as exactly 1e20 or -1e20; scaling it like a finite one
      // would turn it into an ordinary large number. Finite bounds are compared with the small
      // tolerance of EXPECT_DOUBLE_EQ.
      if (std::fabs(given[j]) >= 1e20)
        EXPECT_EQ(one[j], given[j] > 0 ? 1e20 : -1e20) << "column " << j;
      else
        EXPECT_DOUBLE_EQ(one[j], given[j]) << "column " << j;
    }
    // The two loops cover the 15 non-empty ranges of five columns. This comparison is exact, so a
    // range may not round differently from single reads.
    for (int b = 0; b < n; ++b)
      for (int e = b; e < n; ++e) {
        std::vector<double> range(static_cast<size_t>(e - b + 1));
        ASSERT_EQ(read(range.data(), b, e), 0);
        EXPECT_EQ(range, std::vector<double>(one.begin() + b, one.begin() + e + 1)) << "columns " << b << ".." << e;
      }
  }
  lp_free_problem(env, &lp);
}

TEST(ProblemTest, ScaleFactorsRoundToPowersOfTwo) {
  // The midpoints next to 1 both go to 1: 1.5 comes down and 0.75 goes up. 0.21 is above 0.1875,
  // the middle of 0.125 and 0.25, so it becomes 0.25; 10000 is below 12288, so it becomes 8192.
  // Very large factors stop at a limit, which is why 1e80 gives the same result as 1e75.
  struct Case { double in, out; } cases[] = {{1.5, 1}, {1.6, 2}, {0.75, 1}, {0.74, 0.5}, {0.21, 0.25}, {1e4, 8192},
                                             {1e80, lp_round_scale_factor(1e75)}};
  for (auto c : cases) EXPECT_EQ(lp_round_scale_factor(c.in), c.out) << c.in;
}

TEST(ProblemTest, StatusTexts) {
  char buf[64];
  // The lookup works without an environment. A known status returns a non-null pointer and fills
  // the buffer; an unknown one returns null, but the buffer still gets a readable text.
  EXPECT_NE(lp_get_stat_string(nullptr, 102, buf), nullptr);
  EXPECT_STREQ(buf, "integer optimal, tolerance");
  EXPECT_EQ(lp_get_stat_string(nullptr, 7, buf), nullptr);
  EXPECT_STREQ(buf, "Unknown status value");
  EXPECT_EQ(lp_get_stat_string(nullptr, 0, buf), nullptr);
}

// Which derived records survive each change kind.
TEST(ProblemTest, InvalidationKindsDropTheirRecords) {
  vtest::TestEnv env;
  Model m;
  // The flags say what must still be there after the change: the solution record, its available
  // mark, the status and the start. Kind 29 keeps the solution record but clears its mark and the
  // status, while kind 17, a new model copy, drops all four.
  struct Case { int kind; bool solinfo, available, status, start; } cases[] = {
      {0, true, true, true, true},    {10, true, true, true, true},  {24, true, true, true, true},
      {29, true, false, false, true}, {30, false, false, false, true}, {35, false, false, false, true},
      {43, true, false, false, true}, {45, true, true, true, true},  {52, true, false, true, true},
      {17, false, false, false, false}, {57, false, false, false, false}, {67, true, true, true, true}};
  for (auto c : cases) {
    vrnlp *lp = loaded(env, m, false);
    ASSERT_EQ(lp_prepare_query(env, lp), 0);
    ASSERT_EQ(lp_init_solution_info(env, lp, 2), 0);
    // The four items are set up before each change, since an item that was never there could not
    // show that it was dropped. Each kind gets a new problem for the same reason.
    lp->solinfo->available = 1;
    lp->solnstat = 1;
    ASSERT_EQ(lp_alloc_start_record(env, lp), 0);
    lp_invalidate(env, lp, c.kind, nullptr);
    EXPECT_EQ(lp->solinfo != nullptr, c.solinfo) << c.kind;
    // The mark lives inside the solution record, so the record is tested first; for a kind that
    // drops it, the expected value is false.
    EXPECT_EQ(lp->solinfo && lp->solinfo->available, c.available) << c.kind;
    EXPECT_EQ(lp->solnstat != 0, c.status) << c.kind;
    EXPECT_EQ(lp->start != nullptr, c.start) << c.kind;
    lp_free_problem(env, &lp);
  }
}

// Every change kind has its own number: the table of kinds is indexed by them,
// so two names sharing a number would make one of them run the other's actions.
TEST(ProblemTest, ChangeKindsHaveDistinctNumbers) {
  struct Case { int value, number; } cases[] = {
      {LPCHG_NZ_CAPACITY, 1},     {LPCHG_COL_CAPACITY, 2},    {LPCHG_ROW_DATA, 3},       {LPCHG_BOUNDS, 4},
      {LPCHG_NODE_BOUNDS, 5},     {LPCHG_NONBASIC_COEF, 6},   {LPCHG_CTYPES, 7},         {LPCHG_RHS, 8},
      {LPCHG_NEW_COL_TYPES, 9},   {LPCHG_MIP_CONSTRAINTS, 11}, {LPCHG_OBJSEN, 12},       {LPCHG_OBJOFFSET, 13},
      {LPCHG_OBJ, 16},            {LPCHG_COPY, 17},           {LPCHG_ADD_ROWS, 18},      {LPCHG_DEL_ROWS, 20},
      {LPCHG_DEL_SET_ROWS, 23},   {LPCHG_NAMES, 24},          {LPCHG_QUAD_OBJ, 25},      {LPCHG_QUAD_COEF, 27},
      {LPCHG_PROBTYPE, 28},       {LPCHG_ADD_COLS, 29},       {LPCHG_CACHE_COLS, 30},    {LPCHG_DEL_COLS, 32},
      {LPCHG_DEL_SET_COLS, 33},   {LPCHG_SENSE, 34},          {LPCHG_COEF, 35},          {LPCHG_PRIMAL_PASS, 37},
      {LPCHG_PIVOT, 38},          {LPCHG_DUAL_PASS, 39},      {LPCHG_BARRIER_PASS, 40},  {LPCHG_NETWORK_PASS, 41},
      {LPCHG_NODE_LP, 42},        {LPCHG_START, 43},          {LPCHG_START_INTERNAL, 44}, {LPCHG_DUAL_NORMS, 45},
      {LPCHG_STRONG_BRANCH, 46},  {LPCHG_PRIMAL_RUN, 47},     {LPCHG_DUAL_RUN, 49},      {LPCHG_BARRIER_RUN, 50},
      {LPCHG_NETOPT_RUN, 51},     {LPCHG_SCALING, 52},        {LPCHG_MIP_RUN, 53},       {LPCHG_START_BASIS, 54},
      {LPCHG_PERTURB, 55},        {LPCHG_REFACTOR, 56},       {LPCHG_SOLVE_FAILED, 57},  {LPCHG_SOLVE_UNFINISHED, 58},
      {LPCHG_RNGVAL, 59},         {LPCHG_PROBTYPE_DATA, 61},  {LPCHG_QP_PASS, 62},       {LPCHG_QCONSTRS, 63},
      {LPCHG_BENDERS_RUN, 65},    {LPCHG_NO_ADVANCE, 66}};
  // There are 67 slots so that the number 66 can be used as an index; slot 0 stays unused.
  std::vector<int> seen(67, 0);
  for (auto c : cases) {
    EXPECT_EQ(c.value, c.number);
    // The range is checked with a fatal assertion, because the next line uses the value as an
    // index.
    ASSERT_TRUE(c.value >= 1 && c.value <= 66) << c.value;
    // The counter of a number reaches 1 at its first use. A second name with the same number would
    // bring it to 2 and fail here.
    EXPECT_EQ(++seen[c.value], 1) << "kind " << c.value << " named twice";
  }
}

// The refactorization kind (also reported by the singularity repairs) and the
// perturbation kind clear the solution mark, the dual-key flag and the sifting
// state only: the solution record with its arrays, the status, the start and
// the basis header stay.
TEST(ProblemTest, RefactorKindClearsOnlyTheSolutionMark) {
  vtest::TestEnv env;
  Model m;
  for (int kind : {LPCHG_PERTURB, LPCHG_REFACTOR}) {
    vrnlp *lp = loaded(env, m, false);
    ASSERT_EQ(lp_prepare_query(env, lp), 0);
    ASSERT_EQ(lp_init_solution_info(env, lp, 2), 0);
    // The basis header is built after the preparation, with the row count of the prepared problem.
    ASSERT_EQ(lp_init_basis_header(env, lp, lp->data->nrows, 0.01), 0);
    ASSERT_EQ(lp_alloc_start_record(env, lp), 0);
    // The fields are set to non-zero values first, so that clearing one of them can be seen.
    lp->solinfo->available = 1;
    lp->solinfo->bounds_modified = 1;
    lp->solnstat = 1;
    lp->basis_header->scan_valid = 1;
    lp->basis_header->mark = 1;
    lp_invalidate(env, lp, kind, nullptr);
    ASSERT_NE(lp->solinfo, nullptr) << kind;
    // This is the only one of the prepared fields that is expected to change. The checks after it
    // guard against a refactorization throwing away the result or the start it works from.
    EXPECT_EQ(lp->solinfo->bounds_modified, 0) << kind;
    EXPECT_EQ(lp->solinfo->available, 1) << kind;
    EXPECT_EQ(lp->solnstat, 1) << kind;
    EXPECT_NE(lp->start, nullptr) << kind;
    ASSERT_NE(lp->basis_header, nullptr) << kind;
    EXPECT_EQ(lp->basis_header->scan_valid, 1) << kind;
    EXPECT_EQ(lp->basis_header->mark, 1) << kind;
    lp_free_problem(env, &lp);
  }
}

// With the data check on, a row listed twice in a column is refused (1222, already
// reported, so negated), as are bad senses; the problem keeps its old model.
TEST(ProblemTest, DataCheckRefusesDuplicateEntriesAndLeavesModel) {
  vtest::TestEnv env;
  Model m;
  vrnlp *lp = loaded(env, m, false);
  ASSERT_EQ(prm_set_int(env, 1056, 1), 0);
  // Column 0 now lists row 0 twice, at the first two positions; the other columns are as before.
  // The indices are in range, so only a check for repeats can find the mistake.
  std::vector<int> dup{0, 0, 1, 2, 0, 2};
  EXPECT_EQ(std::abs(lp_copy_lp(env, lp, 3, 3, 1, m.obj.data(), m.rhs.data(), m.sense.data(), m.beg.data(),
                                m.cnt.data(), dup.data(), m.val.data(), m.lb.data(), m.ub.data(), m.rng.data(),
                                nullptr, nullptr)),
            VRNERR_DUP_ENTRY);
  std::vector<char> bad{'L', 'X', 'R'};
  EXPECT_NE(lp_copy_lp(env, lp, 3, 3, 1, m.obj.data(), m.rhs.data(), bad.data(), m.beg.data(), m.cnt.data(),
                       m.ind.data(), m.val.data(), m.lb.data(), m.ub.data(), m.rng.data(), nullptr, nullptr),
            0);
  double a = 0;
  // The old model has 250 in row 1 of column 0, and the refused data had no entry there. Reading
  // 250 shows that the old matrix is still in place.
  EXPECT_EQ(lp_get_coef(env, lp, 1, 0, &a), 0);
  EXPECT_EQ(a, 250.0);
  char s[3];
  ASSERT_EQ(lp_get_sense(env, lp, s, 0, 2), 0);
  EXPECT_EQ(std::string(s, 3), "LER");
  lp_free_problem(env, &lp);
}

// A pure +-1 equality system is recognised once and cached.
TEST(ProblemTest, UnitStructureTest) {
  vtest::TestEnv env;
  // The matrix is full, two by two, with the values given column by column. Entries of +-1 in
  // equality rows give 2 when the right-hand side is zero and 1 when it holds a 1 besides zeros. A
  // right-hand side of -1 or 2, a coefficient of 2 or 0.5, or an 'L' row gives 0.
  struct Case {
    std::vector<double> rhs;
    std::vector<double> val;
    std::vector<char> sense;
    int want;
  } cases[] = {
      {{0, 0}, {1, -1, 1, 1}, {'E', 'E'}, 2},   {{0, 1}, {1, -1, -1, 1}, {'E', 'E'}, 1},
      {{1, -1}, {1, -1, 1, 1}, {'E', 'E'}, 0},  {{0, 1}, {2, -1, 1, 1}, {'E', 'E'}, 0},
      {{0, 1}, {1, -1, 1, 0.5}, {'E', 'E'}, 0}, {{0, 1}, {1, 1, 1, 1}, {'E', 'L'}, 0},
      {{0, 2}, {1, 1, 1, 1}, {'E', 'E'}, 0},
  };
  for (const auto &c : cases) {
    int st = -1;
    vrnlp *lp = lp_create_problem(env, &st, "u");
    double obj[2] = {0, 0}, lb[2] = {0, 0}, ub[2] = {1, 1};
    int64_t beg[2] = {0, 2};
    int cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
    ASSERT_EQ(lp_copy_lp(env, lp, 2, 2, 1, obj, c.rhs.data(), c.sense.data(), beg, cnt, ind, c.val.data(), lb, ub,
                         nullptr, nullptr, nullptr),
              0);
    // A newly copied problem holds -1, which marks the structure as not yet tested.
    EXPECT_EQ(lp->data->unit_structure, -1);
    lp_test_unit_structure(lp);
    EXPECT_EQ(lp->data->unit_structure, c.want) << c.rhs[0] << " " << c.rhs[1] << " " << c.val[0];
    // Cached: a later change of the data is seen only after a reset.
    lp->data->unit_structure = 7;
    // The value 7 is one the test does not produce in these cases, so finding it unchanged shows
    // that the stored answer was kept and not worked out again. Code that changes the matrix, the
    // senses or the right-hand side must reset it first.
    lp_test_unit_structure(lp);
    EXPECT_EQ(lp->data->unit_structure, 7);
    lp_reset_unit_structure(lp);
    // A problem with scale factors is not tested; scalemode -2 still is.
    lp->data->scalemode = 0;
    // With scale mode 0 the answer is 0 even for the systems that would qualify, because the
    // stored values are no longer the caller's. The answer is cached as well, so a reset is needed
    // before the next mode is tried.
    lp_test_unit_structure(lp);
    EXPECT_EQ(lp->data->unit_structure, 0);
    lp_reset_unit_structure(lp);
    lp->data->scalemode = -2;
    lp_test_unit_structure(lp);
    EXPECT_EQ(lp->data->unit_structure, c.want);
    // The scale mode was only written by hand, and no factors exist. It is put back before the
    // problem is freed.
    lp->data->scalemode = -1;
    lp_free_problem(env, &lp);
  }
}

TEST(ProblemTest, PerturbationIsReproducibleAndKeepsZeros) {
  vtest::TestEnv env;
  Model m;
  // One right-hand side is made zero to show that zeros are left alone, as a perturbed zero would
  // turn into a new non-zero.
  m.rhs[1] = 0.0;
  ASSERT_EQ(prm_set_int(env, PRM_READ_PERTURBATION_SEED, 5), 0);
  std::vector<double> first;
  for (int round = 0; round < 2; ++round) {
    vrnlp *lp = loaded(env, m, false);
    // The state of the environment's random generator must be the same before and after, so that
    // perturbing a model does not shift the random numbers used later.
    uint64_t before = util_get_random_state(env);
    lp_perturb_loaded_data(env, lp);
    EXPECT_EQ(util_get_random_state(env), before);
    const ProblemData *d = lp->data;
    EXPECT_EQ(d->rhs[1], 0.0);
    EXPECT_NE(d->rhs[0], 4.0);
    // The change is a matter of the last digits: doubles just above 4 are about 8.9e-16 apart, so
    // the limit allows at most five steps upward.
    EXPECT_LT(std::abs(d->rhs[0] - 4.0), 5.1e-15);
    std::vector<double> now(d->rhs, d->rhs + 3);
    // The right-hand side, objective and matrix values are put in one list, so the second round
    // compares them together. It loads a new problem with the same seed and must give exactly the
    // same numbers.
    now.insert(now.end(), d->obj, d->obj + 3);
    now.insert(now.end(), d->matval, d->matval + 6);
    if (round == 0) first = now;
    else EXPECT_EQ(now, first);
    lp_free_problem(env, &lp);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Views of the column-wise matrix

namespace {

// A packed vector over test-owned storage with room for 8 more entries.
struct TestPacked {
  TestPacked(std::vector<int> idx, std::vector<double> val) : indices(idx), values(val) {
    // The vectors are enlarged before their addresses are taken, because growing could move the
    // storage. The count stays at the number of given entries, and the 8 spare places let a result
    // grow when the vector is used as output. Copying the object would leave the copy's p pointing
    // into the original.
    indices.resize(indices.size() + 8);
    values.resize(values.size() + 8);
    p.count = static_cast<int>(idx.size());
    p.indices = indices.data();
    p.values = values.data();
  }
  // Only the first count entries are returned, so the spare places do not disturb the comparisons.
  std::vector<int> entries_idx() const { return std::vector<int>(indices.begin(), indices.begin() + p.count); }
  std::vector<double> entries_val() const {
    return std::vector<double>(values.begin(), values.begin() + p.count);
  }
  std::vector<int> indices;
  std::vector<double> values;
  PackedVector p{};
};

// A 4-row problem with three matrix columns and three slack columns:
//   col 0: (row 0, 1), (row 2, 2)   col 1: (row 1, 3), (row 2, -2)   col 2: (row 3, 5)
//   slack columns 3, 4, 5: rows 0, 3, 1 with coefficients 1, -1, 1.
struct SmallProblem {
  // The records point at arrays inside this object and own nothing, so there is nothing to free,
  // and the object must not be copied or moved. Only the fields needed by the matrix views are
  // filled; the rest stay zero.
  SmallProblem() {
    data.ncols = 3;
    data.ncols_ext = 3;
    data.nrows = 4;
    data.matbeg = matbeg;
    data.matend = matend;
    data.matind = matind;
    data.matval = matval;
    data.slackrow = slackrow;
    data.slackcoef = slackcoef;
    lp.self = &lp;
    lp.data = &data;
  }
  int64_t matbeg[3] = {0, 2, 4};
  // Each column has its own end, so a reader uses matend and not the start of the next column.
  int64_t matend[3] = {2, 4, 5};
  int32_t matind[5] = {0, 2, 1, 2, 3};
  double matval[5] = {1.0, 2.0, 3.0, -2.0, 5.0};
  int32_t slackrow[3] = {0, 3, 1};
  double slackcoef[3] = {1.0, -1.0, 1.0};
  ProblemData data{};
  vrnlp lp{};
};

}  // namespace

TEST(MatrixViewTest, ColumnViewsPointIntoTheProblem) {
  SmallProblem pb;
  PackedVector col;
  // Column 1 runs from position 2 up to but not including 4, which gives the count of 2. The
  // addresses are compared, not the contents, to show that nothing is copied; a view is therefore
  // valid only while the problem's arrays stay in place.
  util_get_matrix_column(&pb.lp, 1, &col);
  EXPECT_EQ(col.count, 2);
  EXPECT_EQ(col.indices, pb.matind + 2);
  EXPECT_EQ(col.values, pb.matval + 2);
  // Numbers from ncols_ext on are slack columns, so 3 + 2 means slack 2. Its single entry is shown
  // through the slack arrays, which have the same row and value layout as the matrix.
  util_get_matrix_column(&pb.lp, 3 + 2, &col);
  EXPECT_EQ(col.count, 1);
  EXPECT_EQ(col.indices, pb.slackrow + 2);
  EXPECT_EQ(col.values, pb.slackcoef + 2);
}

TEST(MatrixViewTest, NegatedMatrixProductInFirstTouchOrder) {
  SmallProblem pb;
  // This work array has one slot per row. It starts at zero and must be zero again after the call,
  // so that one array can serve many calls without being cleared in full.
  std::vector<int> row_slot(4, 0);
  // The input is 2 times column 1, then column 0, then 3 times slack column 4. Row 1 becomes -6
  // and row 2 becomes 4; column 0 adds -1 in row 0 and brings row 2 to 2; the slack has -1 in row
  // 3 and gives 3. Rows appear in the order they are first reached: 1, 2, 0, 3.
  TestPacked in({1, 0, 4}, {2.0, 1.0, 3.0});
  TestPacked out({}, {});
  WorkCounter k{0, 0};
  util_neg_matrix_times_packed(&pb.lp, &out.p, &in.p, row_slot.data(), &k);
  EXPECT_EQ(out.entries_idx(), (std::vector<int>{1, 2, 0, 3}));
  EXPECT_EQ(out.entries_val(), (std::vector<double>{-6.0, 2.0, -1.0, 3.0}));
  EXPECT_EQ(row_slot, std::vector<int>(4, 0));
  // 4 x (2 + 2 matrix entries) + 4 x 3 in entries + 2 x 4 out entries.
  EXPECT_EQ(k.count, 36u);

  // A cancelled entry stays in the result.
  TestPacked in2({0, 1}, {1.0, 1.0});
  TestPacked out2({}, {});
  // Row 2 gets -2 from column 0 and then 2 from column 1. Its sum is 0, but it keeps its place
  // between rows 0 and 1, so a caller has to expect zero values in the result.
  util_neg_matrix_times_packed(&pb.lp, &out2.p, &in2.p, row_slot.data(), &k);
  EXPECT_EQ(out2.entries_idx(), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(out2.entries_val(), (std::vector<double>{-1.0, 0.0, -3.0}));
  EXPECT_EQ(row_slot, std::vector<int>(4, 0));
}
