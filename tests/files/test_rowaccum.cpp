// The row store of the file readers: creation, growth, merging and hand-over.
#include <gtest/gtest.h>

#include "files/rowaccum.h"
#include "runtime/error.h"
#include "runtime/nameset.h"
#include "test_support.h"

namespace {

// Appends one row by the readers' protocol.
void append(Environment *env, RowAccumulator *acc, const char *name, std::initializer_list<std::pair<int, double>> e,
            char sense = 'L', double rhs = 0) {
  // The name goes in first and the row count rises last, so names and rows stay in step. A failed
  // assertion here leaves only this helper; the calling test carries on.
  ASSERT_EQ(util_add_names(env->allocator, acc->names, 1, &name), 0);
  int st = 0;
  // One growth may not be enough, hence the loop. The test is strict, so at least one slot stays
  // spare: five entries in an empty store need a capacity of 6 or more.
  while (acc->nnz + static_cast<int64_t>(e.size()) >= acc->nzcap) {
    lpf_grow_accumulator_nonzeros(env, acc, nullptr, nullptr, &st);
    ASSERT_EQ(st, 0);
  }
  for (auto [j, v] : e) {
    acc->indices[acc->nnz] = j;
    acc->values[acc->nnz++] = v;
  }
  // Must come before the writes below, which use index nrows and, for starts, nrows + 1. Only the
  // row's end is stored, as its beginning is the end of the previous row.
  if (acc->nrows == acc->rowcap) {
    lpf_grow_accumulator_rows(env, acc, &st);
    ASSERT_EQ(st, 0);
  }
  acc->sense[acc->nrows] = sense;
  acc->rhs[acc->nrows] = rhs;
  acc->starts[acc->nrows + 1] = acc->nnz;
  ++acc->nrows;
}

TEST(RowAccumulator, CapacitiesStartAtOneAndGrow) {
  vtest::TestEnv env;
  // Starting from -1 shows that a later 0 was really written by the call.
  int st = -1;
  // Requests of 0 and -5 are both raised to a capacity of 1.
  RowAccumulator *acc = lpf_new_row_accumulator(env, 0, -5, 'c', ROWACC_ROWS, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(acc->rowcap, 1);
  EXPECT_EQ(acc->nzcap, 1);
  EXPECT_EQ(acc->indvar, nullptr);
  lpf_grow_accumulator_rows(env, acc, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(acc->rowcap, 101);
  // Only the count is changed, not the arrays, so growth has to refuse before it touches them and
  // must leave the count alone.
  acc->rowcap = 2147483647;
  lpf_grow_accumulator_rows(env, acc, &st);
  EXPECT_EQ(st, VRNERR_LIMITS_TOO_BIG);
  EXPECT_EQ(acc->rowcap, 2147483647);
  // Restores the capacity the arrays really have before they are freed.
  acc->rowcap = 101;
  lpf_free_row_accumulator(env, &acc);
  EXPECT_EQ(acc, nullptr);
}

TEST(RowAccumulator, MergingSumsRepeatsAtTheFirstOccurrence) {
  vtest::TestEnv env;
  int st = -1;
  RowAccumulator *acc = lpf_new_row_accumulator(env, 2, 2, 'c', ROWACC_ROWS, &st);
  ASSERT_EQ(st, 0);
  // Column 3 appears three times, so its first slot receives 1 + 4 + 8 = 13, and 5 and 7 close up
  // behind it.
  append(env, acc, "a", {{3, 1.0}, {5, 2.0}, {3, 4.0}, {3, 8.0}, {7, 1.0}});
  append(env, acc, nullptr, {});
  append(env, acc, "b", {{1, 1.0}, {2, 2.0}});
  ASSERT_EQ(lpf_merge_accumulator_duplicates(env, acc, 8), 0);
  EXPECT_EQ(acc->nnz, 5);
  const int want_ind[] = {3, 5, 7, 1, 2};
  const double want_val[] = {13.0, 2.0, 1.0, 1.0, 2.0};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(acc->indices[k], want_ind[k]);
    EXPECT_EQ(acc->values[k], want_val[k]);
  }
  // The row ends were 5, 5, 7 before merging; dropping two entries from the first row shifts every
  // later end down by two.
  EXPECT_EQ(acc->starts[1], 3);
  EXPECT_EQ(acc->starts[2], 3);   // an empty row
  EXPECT_EQ(acc->starts[3], 5);
  EXPECT_STREQ(util_get_name(acc->names, 1), "c1");   // the first default name
  int32_t rows = 0;
  int64_t *starts = nullptr;
  NameSet *names = nullptr;
  lpf_release_row_accumulator(env, &acc, &rows, nullptr, &starts, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, &names, nullptr, nullptr);
  EXPECT_EQ(acc, nullptr);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(starts[3], 5);
  EXPECT_EQ(util_count_names(names), 3);
  // Arrays handed over through a non-null pointer now belong to the caller, who frees them.
  mem_free(env->allocator, &starts);
  util_free_name_set(env->allocator, &names);
}

TEST(RowAccumulator, KindsOwnTheirArrays) {
  vtest::TestEnv env;
  int st = -1;
  RowAccumulator *ind = lpf_new_row_accumulator(env, 3, 3, 'i', ROWACC_INDICATORS, &st);
  ASSERT_EQ(st, 0);
  EXPECT_NE(ind->indvar, nullptr);
  EXPECT_NE(ind->indtype, nullptr);
  EXPECT_EQ(ind->sostype, nullptr);
  RowAccumulator *sets = lpf_new_row_accumulator(env, 3, 3, 's', ROWACC_SETS, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(sets->rhs, nullptr);
  EXPECT_NE(sets->sostype, nullptr);
  lpf_clear_row_accumulator(sets);
  EXPECT_EQ(sets->nrows, 0);
  lpf_release_row_accumulator(env, &ind, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr);
  lpf_free_row_accumulator(env, &sets);
  vtest::FailingEnv fail(2);
  // st is still 0 from the previous creation, so the failing call has to set it itself.
  EXPECT_EQ(lpf_new_row_accumulator(&fail.env, 3, 3, 'c', ROWACC_ROWS, &st), nullptr);
  EXPECT_EQ(st, VRNERR_NO_MEMORY);
}

}  // namespace
