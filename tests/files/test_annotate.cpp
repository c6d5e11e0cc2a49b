// Annotations through the API: defaults, values set and read per object kind,
// names and their lookup, the follow-up of column, row and SOS deletions, and
// the statuses of the rows' checks and of the store's own tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api.h"
#include "file_session.h"
#include "files/files.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using vtest::has;

struct Session : vtest::FileSession {
  std::string errs() const { return all(errors); }
};

// Ten columns x0..x9, three rows, two SOS sets.
void load(Session &s) {
  // Column j has a single coefficient, in row j % 3. The tests rely on the sizes set here: ten
  // columns, three rows and two sets of two members each.
  std::vector<double> obj(10, 1.0), lb(10, 0.0), ub(10, 1.0);
  std::vector<int> beg(10), cnt(10, 1), ind(10);
  std::vector<double> val(10, 1.0);
  for (int j = 0; j < 10; ++j) {
    beg[j] = j;
    ind[j] = j % 3;
  }
  const double rhs[] = {1, 1, 1};
  ASSERT_EQ(VRNcopylp(s.env, s.lp, 10, 3, 1, obj.data(), rhs, "LLL", beg.data(), cnt.data(), ind.data(), val.data(),
                      lb.data(), ub.data(), nullptr),
            0);
  const char types[] = {'1', '1'};
  const int sb[] = {0, 2}, sm[] = {0, 1, 2, 3};
  const double sw[] = {1, 2, 1, 2};
  ASSERT_EQ(VRNaddsos(s.env, s.lp, 2, 4, types, sb, sm, sw, nullptr), 0);
}

// Reads objects b to e, both ends included, so 0 to 3 gives four values.
std::vector<long long> longs(Session &s, int idx, int kind, int b, int e) {
  std::vector<long long> v(static_cast<size_t>(e - b + 1));
  EXPECT_EQ(VRNgetlongannotations(s.env, s.lp, idx, kind, v.data(), b, e), 0) << s.errs();
  return v;
}

}  // namespace

TEST(Annotations, DefaultsValuesAndDeletionsFollowTheObjects) {
  Session s;
  load(s);
  EXPECT_EQ(VRNgetnumdblannotations(s.env, s.lp), 0);
  // With an empty list even index 0 is out of range.
  EXPECT_EQ(VRNdeldblannotation(s.env, s.lp, 0), 1200);
  ASSERT_EQ(VRNnewlongannotation(s.env, s.lp, "part", 7), 0);
  EXPECT_EQ(longs(s, 0, ANNO_KIND_COL, 0, 3), (std::vector<long long>{7, 7, 7, 7}));
  // Column 5 is listed twice, with 1 and then 2.
  const int j5[] = {5, 8, 5};
  const long long v5[] = {1, 4, 2};
  ASSERT_EQ(VRNsetlongannotations(s.env, s.lp, 0, ANNO_KIND_COL, 3, j5, v5), 0);
  EXPECT_EQ(longs(s, 0, ANNO_KIND_COL, 0, 9), (std::vector<long long>{7, 7, 7, 7, 7, 2, 7, 7, 4, 7}))
      << "the later of two values for column 5 stays";
  // Columns 2..3 go: the values of 4.. move down by two.
  ASSERT_EQ(VRNdelcols(s.env, s.lp, 2, 3), 0);
  // The 2 moves from column 5 to 3 and the 4 from column 8 to 6.
  EXPECT_EQ(longs(s, 0, ANNO_KIND_COL, 0, 7), (std::vector<long long>{7, 7, 7, 2, 7, 7, 4, 7}));
  // A flagged deletion compacts; new columns read as the default.
  std::vector<int> flags(8, 0);
  // Removes columns 0 and 3, the latter with its value 2. The 4 drops from column 6 to 4, as two
  // columns before it are gone. Six columns remain, and the one added below becomes column 6.
  flags[0] = flags[3] = 1;
  ASSERT_EQ(VRNdelsetcols(s.env, s.lp, flags.data()), 0);
  const double o[] = {0}, l[] = {0}, u[] = {1};
  ASSERT_EQ(VRNnewcols(s.env, s.lp, 1, o, l, u, nullptr, nullptr), 0);
  EXPECT_EQ(longs(s, 0, ANNO_KIND_COL, 0, 6), (std::vector<long long>{7, 7, 7, 7, 4, 7, 7}));

  // Doubles on rows, the objective and SOS sets; row and SOS deletions follow.
  ASSERT_EQ(VRNnewdblannotation(s.env, s.lp, "w", -0.5), 0);
  // Row 1 is left without a value. Once row 0 is deleted, it becomes row 0 and reads as the
  // default -0.5, while 1e300 moves from row 2 to row 1.
  const int r[] = {0, 2};
  const double rv[] = {0.25, 1e300};
  ASSERT_EQ(VRNsetdblannotations(s.env, s.lp, 0, ANNO_KIND_ROW, 2, r, rv), 0);
  const int zero[] = {0};
  const double ov[] = {3.5};
  ASSERT_EQ(VRNsetdblannotations(s.env, s.lp, 0, ANNO_KIND_OBJ, 1, zero, ov), 0);
  const int one[] = {1};
  const double sv[] = {9};
  ASSERT_EQ(VRNsetdblannotations(s.env, s.lp, 0, ANNO_KIND_SOS, 1, one, sv), 0);
  ASSERT_EQ(VRNdelrows(s.env, s.lp, 0, 0), 0);
  double got[2];
  ASSERT_EQ(VRNgetdblannotations(s.env, s.lp, 0, ANNO_KIND_ROW, got, 0, 1), 0);
  EXPECT_EQ(got[0], -0.5);
  EXPECT_EQ(got[1], 1e300);
  // The objective's value is unaffected by the row deletion.
  ASSERT_EQ(VRNgetdblannotations(s.env, s.lp, 0, ANNO_KIND_OBJ, got, 0, 0), 0);
  EXPECT_EQ(got[0], 3.5);
  ASSERT_EQ(VRNdelsos(s.env, s.lp, 0, 0), 0);
  ASSERT_EQ(VRNgetdblannotations(s.env, s.lp, 0, ANNO_KIND_SOS, got, 0, 0), 0);
  EXPECT_EQ(got[0], 9.0) << "the second set's value moved to the first";
}

TEST(Annotations, NamesLookupsAndStatuses) {
  Session s;
  load(s);
  ASSERT_EQ(VRNnewdblannotation(s.env, s.lp, "abc", 1.0), 0);
  ASSERT_EQ(VRNnewdblannotation(s.env, s.lp, "abc", 2.0), 0) << "duplicates pass with data checking off";
  // A start value that is no valid index, so the check below can pass only if the call stores its
  // result.
  int idx = -5;
  ASSERT_EQ(VRNgetdblannotationindex(s.env, s.lp, "abc", &idx), 0);
  EXPECT_EQ(idx, 1) << "the later of two equal names is found";
  EXPECT_EQ(VRNgetdblannotationindex(s.env, s.lp, "nope", &idx), 1210);
  // Checking stays on for the rest of the test. It makes a repeated name within one list fail with
  // 1222, while the two equal names already stored remain.
  ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_DATACHECK, 1), 0);
  EXPECT_EQ(VRNnewdblannotation(s.env, s.lp, "abc", 3.0), 1222);
  EXPECT_EQ(VRNnewlongannotation(s.env, s.lp, "abc", 3), 0) << "the long list is another list";
  EXPECT_EQ(VRNnewlongannotation(s.env, s.lp, nullptr, 3), 1004);
  EXPECT_EQ(VRNnewlongannotation(s.env, s.lp, "tab\there", 3), 1236);
  double dv = 0;
  // Index 1 is the second "abc", created with default 2.0; the refused third one added nothing.
  ASSERT_EQ(VRNgetdblannotationdefval(s.env, s.lp, 1, &dv), 0);
  EXPECT_EQ(dv, 2.0);

  char buf[8];
  int surplus = 99;
  // Earlier calls failed on purpose and may have left messages, so the list is emptied before the
  // check that nothing is printed.
  s.errors.clear();
  EXPECT_EQ(VRNgetdblannotationname(s.env, s.lp, 0, buf, 0, &surplus), 1207);
  EXPECT_LT(surplus, 0);
  EXPECT_EQ(s.errs(), "") << "a size query is not printed";
  // "abc" needs four bytes with its terminator. A buffer of three is one short, reported as
  // surplus -1; four bytes below give 0.
  EXPECT_EQ(VRNgetdblannotationname(s.env, s.lp, 0, buf, 3, &surplus), 1207);
  EXPECT_EQ(surplus, -1);
  // The store itself cuts the name to what fits.
  int64_t sur64 = 0;
  // Calls the store directly, with the resolved environment and a 64-bit surplus. Two characters
  // and the terminator fit in three bytes, so "ab" is left in the buffer.
  EXPECT_EQ(io_get_dbl_annotation_name(api_resolve(s.env), s.lp, 0, buf, 3, &sur64), 1207);
  EXPECT_EQ(sur64, -1);
  EXPECT_EQ(std::string(buf), "ab");
  EXPECT_EQ(VRNgetdblannotationname(s.env, s.lp, 0, buf, 4, &surplus), 0);
  EXPECT_EQ(surplus, 0);
  EXPECT_EQ(std::string(buf), "abc");

  const int j[] = {1};
  const double v[] = {1};
  EXPECT_EQ(VRNsetdblannotations(s.env, s.lp, 0, 6, 1, j, v), 1003);
  // Null arrays are refused even with a count of zero.
  EXPECT_EQ(VRNsetdblannotations(s.env, s.lp, 0, ANNO_KIND_COL, 0, nullptr, nullptr), 1004);
  // Columns end at 9, so 10 is the first index out of range, both here and as the inclusive end of
  // the read below.
  const int out[] = {10};
  EXPECT_EQ(VRNsetdblannotations(s.env, s.lp, 0, ANNO_KIND_COL, 1, out, v), 1200);
  double g[10];
  s.errors.clear();
  EXPECT_EQ(VRNgetdblannotations(s.env, s.lp, 0, ANNO_KIND_COL, g, 0, 10), 1200);
  EXPECT_TRUE(has(s.errs(), "VRNgetdblannotations")) << s.errs();
  // A marker that must survive the call. A reversed range is accepted when reading, but the
  // deletion below refuses one with 1200 and keeps both annotations.
  g[0] = 42;
  EXPECT_EQ(VRNgetdblannotations(s.env, s.lp, 0, ANNO_KIND_COL, g, 3, 2), 0);
  EXPECT_EQ(g[0], 42.0) << "end below begin copies nothing";
  EXPECT_EQ(VRNdeldblannotations(s.env, s.lp, 1, 0), 1200);
  EXPECT_EQ(VRNgetnumdblannotations(s.env, s.lp), 2);
  ASSERT_EQ(VRNdeldblannotations(s.env, s.lp, 0, 1), 0);
  EXPECT_EQ(VRNgetnumdblannotations(s.env, s.lp), 0);
  // Deleting the double annotations leaves the long list alone. It holds just "abc", since the
  // null name and the one with a tab were refused.
  EXPECT_EQ(VRNgetnumlongannotations(s.env, s.lp), 1);
}
