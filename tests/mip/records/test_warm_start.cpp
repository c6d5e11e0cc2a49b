// Node warm starts: packing, unpacking, sizes, copies and the removal of rows
// and columns.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mip/records/bound_changes.h"
#include "mip/records/warm_start.h"
#include "runtime/env.h"
#include "test_support.h"

namespace {

// Owns one warm start for a test. Declare it after the TestEnv, because its destructor still needs
// the environment to release the record.
struct Record {
  Environment *env;
  WarmStart *ws = nullptr;
  explicit Record(Environment *e) : env(e) {
    // Zeroed memory gives a record with null arrays and zero counts, so the setters start from an
    // empty state.
    ws = static_cast<WarmStart *>(mem_calloc(e->allocator, 1, sizeof(WarmStart)));
  }
  ~Record() { mip_free_warmstart(env, &ws); }
};

TEST(WarmStart, NoRecordPacksTwelveZeroBytes) {
  vtest::TestEnv env;
  EXPECT_EQ(mip_warmstart_packed_size(nullptr), 12u);
  unsigned char buf[16];
  std::memset(buf, 0xAB, sizeof buf);
  // The 0xAB fill makes both faults visible: a header byte left unwritten, and a write past byte
  // 12.
  unsigned char *end = mip_pack_warmstart(nullptr, buf, env_counter(env));
  EXPECT_EQ(end, buf + 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(buf[i], 0) << i;
  EXPECT_EQ(buf[12], 0xAB);
  PackCursor cur{buf, buf + 12};
  int st = -1;
  // A null result is not an error by itself: the all-zero header means no record, and only the
  // status tells this from a failure. Starting st at -1 proves that the call sets it.
  EXPECT_EQ(mip_unpack_warmstart(env, &cur, &st), nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(cur.pos, buf + 12);
}

TEST(WarmStart, PackAndUnpackRoundTrip) {
  vtest::TestEnv env;
  Record r(env);
  const double dual[] = {1.5, 2.5, 3.5};
  // A head entry of 0 or more is a column; a negative one is the slack of row -1 - entry, so -2 is
  // row 1 and -4 is row 3.
  const int32_t head[] = {5, -2, -4};
  const double cols[] = {1, 2, 3, 4, 5}, rows[] = {6, 7, 8, 9};
  ASSERT_EQ(mip_warmstart_set_dual_norms(env, r.ws, 3, dual, head), 0);
  ASSERT_EQ(mip_warmstart_set_primal_norms(env, r.ws, 5, cols, 4, rows), 0);
  // 12 + 12 x 3 + 8 x (5 + 4).
  ASSERT_EQ(mip_warmstart_packed_size(r.ws), 120u);
  // Each dual entry takes 12 bytes, an 8-byte norm and a 4-byte head; the ten bytes beyond 120 are
  // a guard.
  std::vector<unsigned char> buf(130, 0xCD);
  unsigned char *end = mip_pack_warmstart(r.ws, buf.data(), env_counter(env));
  EXPECT_EQ(end, buf.data() + 120);
  EXPECT_EQ(buf[120], 0xCD);
  // A truncated pack is refused and the cursor stays.
  PackCursor short_cur{buf.data(), buf.data() + 100};
  int st = 0;
  EXPECT_EQ(mip_unpack_warmstart(env, &short_cur, &st), nullptr);
  EXPECT_EQ(st, MIP_STATUS_BAD_PACK);
  EXPECT_EQ(short_cur.pos, buf.data());
  PackCursor cur{buf.data(), buf.data() + 120};
  WarmStart *back = mip_unpack_warmstart(env, &cur, &st);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(cur.pos, buf.data() + 120);
  EXPECT_EQ(back->dual_count, 3);
  EXPECT_EQ(back->column_count, 5);
  EXPECT_EQ(back->row_count, 4);
  EXPECT_EQ(std::vector<double>(back->dual_norms, back->dual_norms + 3), std::vector<double>(dual, dual + 3));
  EXPECT_EQ(std::vector<int32_t>(back->dual_head, back->dual_head + 3), std::vector<int32_t>(head, head + 3));
  EXPECT_EQ(std::vector<double>(back->column_norms, back->column_norms + 5), std::vector<double>(cols, cols + 5));
  EXPECT_EQ(std::vector<double>(back->row_norms, back->row_norms + 4), std::vector<double>(rows, rows + 4));
  // The clone must have its own arrays, since both records are freed separately below.
  WarmStart *copy = mip_clone_warmstart(env, back);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->dual_norms, back->dual_norms);
  EXPECT_EQ(copy->row_norms[3], 9.0);
  mip_free_warmstart(env, &copy);
  mip_free_warmstart(env, &back);
  EXPECT_EQ(back, nullptr);
}

TEST(WarmStart, DeletingRowsAndColumns) {
  vtest::TestEnv env;
  Record r(env);
  // Column 5 and the slacks of rows 1, 2 and 4.
  const int32_t head[] = {5, -1 - 1, -1 - 2, -1 - 4};
  const double dual[] = {10, 11, 12, 13};
  const double cols[] = {0, 1, 2, 3, 4, 5, 6}, rows[] = {20, 21, 22, 23, 24};
  ASSERT_EQ(mip_warmstart_set_dual_norms(env, r.ws, 4, dual, head), 0);
  ASSERT_EQ(mip_warmstart_set_primal_norms(env, r.ws, 7, cols, 5, rows), 0);
  // Ranges are inclusive, and an end below the start (0, -1) deletes nothing. Rows 2 and 3 leave,
  // so the slack of row 2 drops out with its norm 12, and row 4 becomes row 2, its head changing
  // from -5 to -3.
  mip_warmstart_delete_ranges(r.ws, 2, 3, 0, -1, env_counter(env));
  ASSERT_EQ(r.ws->dual_count, 3);
  EXPECT_EQ(std::vector<int32_t>(r.ws->dual_head, r.ws->dual_head + 3), (std::vector<int32_t>{5, -2, -3}));
  EXPECT_EQ(std::vector<double>(r.ws->dual_norms, r.ws->dual_norms + 3), (std::vector<double>{10, 11, 13}));
  ASSERT_EQ(r.ws->row_count, 3);
  EXPECT_EQ(std::vector<double>(r.ws->row_norms, r.ws->row_norms + 3), (std::vector<double>{20, 21, 24}));
  EXPECT_EQ(r.ws->column_count, 7);
  // Columns 1..2 leave: column 5 becomes 3.
  mip_warmstart_delete_ranges(r.ws, 0, -1, 1, 2, env_counter(env));
  // Two deleted columns lie below column 5, hence 5 - 2 = 3; the slack entries don't depend on
  // columns.
  EXPECT_EQ(r.ws->dual_head[0], 3);
  ASSERT_EQ(r.ws->column_count, 5);
  EXPECT_EQ(std::vector<double>(r.ws->column_norms, r.ws->column_norms + 5), (std::vector<double>{0, 3, 4, 5, 6}));
  // The column of the head itself leaves.
  mip_warmstart_delete_ranges(r.ws, 0, -1, 3, 3, env_counter(env));
  // Column 3 is meant in the current numbering, the original column 5. Its dual entry goes and the
  // later ones move up, so the slack of row 1 now comes first.
  EXPECT_EQ(r.ws->dual_count, 2);
  EXPECT_EQ(r.ws->dual_head[0], -2);
}

}  // namespace
