// The row view of the MIP object: entries with their slacks, the order of the
// entries, the typing of the slack columns, and releasing and cloning the view
// while worker copies borrow it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "mip/records/search_record.h"
#include "mip/records/work_arrays.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/env.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// Builds the model, sets the column types and prepares the MIP object with its row view, so a test
// can read entries and slacks straight away. The length of types gives the number of columns;
// costs are 1, lower bounds 0, and upper bounds 1 unless ub is given.
struct ViewModel : vtest::DenseModel {
  // Borrowed from the problem's MIP data and not freed here. After a change of the model it is
  // stale until prepare() has read it again.
  MipObject *mip = nullptr;
  ViewModel(const std::string &types, std::vector<std::vector<double>> rows, std::string sense, std::vector<double> rhs,
            std::vector<double> ub = {})
      : vtest::DenseModel(1, std::vector<double>(types.size(), 1.0), std::vector<double>(types.size(), 0.0),
                          ub.empty() ? std::vector<double>(types.size(), 1.0) : ub, rows, sense, rhs) {
    EXPECT_EQ(VRNcopyctype(env, lp, types.c_str()), 0);
    prepare();
  }
  // A change of the model frees the MIP object made from it: the tests that
  // change the model prepare a new one before they look again.
  void prepare() {
    // A change of the model can leave the problem without its MIP data, and the lines below read
    // the object through that pointer, so it has to be made again first.
    if (!L(lp)->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(E(env), L(lp)), 0);
    }
    EXPECT_EQ(mip_prepare_mip_object(E(env), L(lp), 0, 0, nullptr), 0);
    mip = L(lp)->mip->mip_object;
    EXPECT_EQ(mip_setup_search_structures(E(env), L(lp), mip), 0);
    // Comes after the setup because slack_type() and slack_upper() read what stands behind the
    // structural columns in the type and bound arrays.
    mip_type_slack_columns(E(env), L(lp), mip, nullptr);
  }
  struct Entry {
    int column;
    double value;
    // Exact comparison is right here: the expected values are the model's own coefficients and the
    // slack's 1 or -1, with no rounding in between.
    bool operator==(const Entry &o) const { return column == o.column && value == o.value; }
  };
  std::vector<Entry> row(int i) const {
    MipRowView v;
    // A return of 1 means that a view exists; after a release it is 0. EXPECT is used because
    // ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(mip_row_view_get(mip, &v), 1);
    std::vector<Entry> out;
    for (int64_t k = v.row_begin[i]; k < v.row_end[i]; ++k) out.push_back({v.column[k], v.value[k]});
    return out;
  }
  char slack_type(int i) const {
    // The slack of row i is column ncols + i: with two columns, row 0 has its slack at index 2.
    return static_cast<const char *>(mip->extended_types.current)[L(lp)->data->ncols + i];
  }
  double slack_upper(int i) const { return mip->upper_bounds[L(lp)->data->ncols + i]; }
};

// googletest finds this by argument-dependent lookup, so a failed comparison of rows prints pairs
// such as (2, -1) instead of raw bytes.
void PrintTo(const ViewModel::Entry &e, std::ostream *os) { *os << "(" << e.column << ", " << e.value << ")"; }

TEST(RowView, EntriesSlacksAndTheirTypes) {
  struct Case {
    const char *what;
    std::string types;
    std::vector<double> row, ub;
    char sense;
    double rhs;
    std::vector<ViewModel::Entry> entries;  // with the slack, column n + 0
    char slack_type;
    double slack_upper;
  };
  // The slack's upper bound is the largest gap the column bounds allow between row and right-hand
  // side. In the last case the row is 3x0 - x1 - 2x2 + 5x3 <= 30 with bounds 4, 4, 1, 4; its least
  // activity is -4 - 2 = -6, so the slack reaches 36. The covering row x0 + x1 >= 1 has activity
  // at most 2, so its slack is at most 1 and, being integral, binary. One continuous column,
  // fractional coefficient or fractional right-hand side makes the slack continuous.
  const std::vector<Case> cases = {
      {"binaries by decreasing coefficient, integral slack", "BB", {1, 2}, {}, 'L', 4, {{1, 2}, {0, 1}, {2, 1}}, 'I', 4},
      {"a covering row has a binary slack", "BB", {1, 1}, {}, 'G', 1, {{0, 1}, {1, 1}, {2, -1}}, 'B', 1},
      {"an equality row has no slack", "BB", {1, 1}, {}, 'E', 1, {{0, 1}, {1, 1}}, 'C', 0},
      {"a continuous column", "BC", {1, 1}, {}, 'L', 1, {{0, 1}, {1, 1}, {2, 1}}, 'C', 1},
      {"a fractional coefficient", "BB", {1, 0.5}, {}, 'L', 1, {{0, 1}, {1, 0.5}, {2, 1}}, 'C', 1},
      {"a fractional right-hand side", "BB", {1, 1}, {}, 'L', 1.5, {{0, 1}, {1, 1}, {2, 1}}, 'C', 1.5},
      {"an unbounded column", "BI", {1, -1}, {1, 1e20}, 'L', 1, {{0, 1}, {1, -1}, {2, 1}}, 'I', 1e20},
      {"integers behind binaries, continuous last", "CIBI", {3, -1, -2, 5}, {4, 4, 1, 4}, 'L', 30,
       {{2, -2}, {3, 5}, {1, -1}, {0, 3}, {4, 1}}, 'C', 30 + 4 + 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ViewModel m(c.types, {c.row}, std::string(1, c.sense), {c.rhs}, c.ub);
    EXPECT_EQ(m.row(0), c.entries);
    EXPECT_EQ(m.slack_type(0), c.slack_type);
    EXPECT_DOUBLE_EQ(m.slack_upper(0), c.slack_upper);
    MipRowView v;
    ASSERT_EQ(mip_row_view_get(m.mip, &v), 1);
    // The norm covers the structural coefficients without the slack: the row {1, 2} gives sqrt(5),
    // not sqrt(6).
    double norm = 0;
    for (double a : c.row) norm += a * a;
    EXPECT_DOUBLE_EQ(v.norm[0], std::sqrt(norm));
    // A model without special ordered sets has null membership arrays, so a reader must test the
    // pointer before indexing.
    EXPECT_EQ(v.sos_begin, nullptr);
    EXPECT_EQ(v.sos_sets, nullptr);
    EXPECT_EQ(v.total_nonzeros, v.structural_nonzeros + (c.sense != 'E'));
  }
}

TEST(RowView, ObjectiveInMinimisationForm) {
  // Maximising 0, -3, 2 becomes minimising 0, 3, -2. The zero is left out, so two entries remain,
  // with the binary column ahead of the continuous one.
  ViewModel m("BBC", {{1, 1, 1}}, "L", {2});
  ASSERT_EQ(VRNchgobjsen(m.env, m.lp, -1), 0);
  const int idx[] = {0, 1, 2};
  const double obj[] = {0, -3, 2};
  ASSERT_EQ(VRNchgobj(m.env, m.lp, 3, idx, obj), 0);
  m.prepare();
  ASSERT_EQ(mip_build_row_view(E(m.env), L(m.lp), m.mip), 0);
  MipRowView v;
  ASSERT_EQ(mip_row_view_get(m.mip, &v), 1);
  ASSERT_EQ(v.objective_count, 2);
  EXPECT_EQ(v.objective_columns[0], 1);  // the binary first
  EXPECT_EQ(v.objective_values[0], 3.0);
  EXPECT_EQ(v.objective_columns[1], 2);
  EXPECT_EQ(v.objective_values[1], -2.0);
}

// A worker borrows the master's arrays; the master's release frees them only
// once the worker has dropped its borrow, so the worker reads them safely
// meanwhile.
TEST(RowView, OwnerReleaseWaitsForItsBorrowers) {
  ViewModel m("BBB", {{1, 2, 3}, {1, 1, 0}}, "LG", {4, 1});
  int st = 0;
  // This object is not attached to the problem, so the test frees it itself at the end.
  MipObject *worker = mip_create_mip_object(E(m.env), L(m.lp), &st);
  ASSERT_EQ(st, 0);
  // The last argument 0 makes the worker borrow the master's arrays; 1 gives it private copies.
  ASSERT_EQ(mip_clone_row_view(E(m.env), worker, m.mip, 0), 0);
  MipRowView w;
  ASSERT_EQ(mip_row_view_get(worker, &w), 1);
  EXPECT_EQ(w.row_begin, static_cast<const int64_t *>(m.mip->row_begin.current));
  // A copy of the contents, since w.column still points into the master's array and would follow
  // any change there.
  const std::vector<int> before(w.column, w.column + w.total_nonzeros);
  std::atomic<bool> released{false};
  // The release blocks while the worker borrows. On the test's own thread it would not return,
  // because the borrow is dropped further down on that same thread.
  std::thread owner([&] {
    mip_release_row_view(E(m.env), m.mip);
    released = true;
  });
  // Gives the owner thread time to reach the release. A slow start cannot make the next check
  // fail, as the flag is still false then.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(released.load());
  EXPECT_EQ(std::vector<int>(w.column, w.column + w.total_nonzeros), before);
  // Dropping the borrow lets the owner's release finish, so this has to come before the join,
  // which would otherwise wait forever.
  mip_release_row_view(E(m.env), worker);
  owner.join();
  EXPECT_TRUE(released.load());
  EXPECT_EQ(mip_row_view_get(m.mip, &w), 0);
  EXPECT_EQ(m.mip->transformed_rows, -1);
  mip_free_mip_object(E(m.env), &worker);
}

TEST(RowView, PrivateCopiesOutliveTheMaster) {
  ViewModel m("BBB", {{1, 2, 3}, {1, 1, 0}}, "LG", {4, 1});
  int st = 0;
  MipObject *worker = mip_create_mip_object(E(m.env), L(m.lp), &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(mip_clone_row_view(E(m.env), worker, m.mip, 1), 0);
  MipRowView mv, wv;
  ASSERT_EQ(mip_row_view_get(m.mip, &mv), 1);
  ASSERT_EQ(mip_row_view_get(worker, &wv), 1);
  EXPECT_NE(wv.column, mv.column);
  // Taken before the release, after which the pointers in mv must not be read.
  const std::vector<int> cols(mv.column, mv.column + mv.total_nonzeros);
  const std::vector<double> vals(mv.value, mv.value + mv.total_nonzeros);
  // Runs on the test's own thread: a private copy is no borrow, so the release has nobody to wait
  // for.
  mip_release_row_view(E(m.env), m.mip);
  EXPECT_EQ(std::vector<int>(wv.column, wv.column + wv.total_nonzeros), cols);
  EXPECT_EQ(std::vector<double>(wv.value, wv.value + wv.total_nonzeros), vals);
  EXPECT_EQ(wv.rows, 2);
  mip_free_mip_object(E(m.env), &worker);
}

TEST(RowView, SosMembershipPerColumn) {
  ViewModel m("BBBB", {{1, 1, 1, 1}}, "L", {2});
  const char types[] = {'1', '2'};
  // Set 0 holds columns 0 and 2, set 1 holds columns 2, 3 and 1; the total of 5 passed below ends
  // the last set. Column 2 is in both, so its list is {0, 1}.
  const int beg[] = {0, 2};
  const int ind[] = {0, 2, 2, 3, 1};
  const double wt[] = {1, 2, 1, 2, 3};
  ASSERT_EQ(VRNaddsos(m.env, m.lp, 2, 5, types, beg, ind, wt, nullptr), 0);
  m.prepare();
  ASSERT_EQ(mip_build_row_view(E(m.env), L(m.lp), m.mip), 0);
  MipRowView v;
  ASSERT_EQ(mip_row_view_get(m.mip, &v), 1);
  ASSERT_NE(v.sos_begin, nullptr);
  // The sets of column j lie between two neighbouring starts, so sos_begin has one entry more than
  // there are columns: column 3 reads index 4.
  auto sets_of = [&](int j) { return std::vector<int>(v.sos_sets + v.sos_begin[j], v.sos_sets + v.sos_begin[j + 1]); };
  EXPECT_EQ(sets_of(0), std::vector<int>{0});
  EXPECT_EQ(sets_of(1), std::vector<int>{1});
  EXPECT_EQ(sets_of(2), (std::vector<int>{0, 1}));
  EXPECT_EQ(sets_of(3), std::vector<int>{1});
}

}  // namespace

namespace {

// The order the sort gives a row of binaries: decreasing |a| by an ascending
// sort of -|a| carrying the columns, the sign restored afterwards.
void reference_order(std::vector<int32_t> &cols, std::vector<double> &vals) {
  std::vector<double> key(vals.size());
  for (size_t i = 0; i < vals.size(); ++i) key[i] = -std::fabs(vals[i]);
  // Positions travel with the keys, so one sort rearranges both arrays and the signed values are
  // picked from the input. Values {1, -3, 2} give keys {-1, -3, -2}, positions {1, 2, 0} and the
  // result {-3, 2, 1}.
  std::vector<int> idx(cols.size());
  for (size_t i = 0; i < cols.size(); ++i) idx[i] = static_cast<int>(i);
  WorkCounter scratch{0, 0};
  util_sort_double_int(static_cast<int64_t>(key.size()), key.data(), idx.data(), &scratch);
  std::vector<int32_t> c(cols.size());
  std::vector<double> v(vals.size());
  for (size_t i = 0; i < idx.size(); ++i) {
    c[i] = cols[idx[i]];
    v[i] = vals[idx[i]];
  }
  cols = c;
  vals = v;
}

}  // namespace

// Rows of binaries: the order (ties included) is the sort's and the charge is
// 4 per entry, 7 per integral entry and the sort's 2 per entry from 4 entries
// on, whether or not the keys already ascend.
TEST(RowView, OrderedRowsKeepTheSortOrderAndCharge) {
  struct Case {
    const char *what;
    int count;
    double (*value)(int);
  };
  const std::vector<Case> cases = {
      {"three equal", 3, [](int) { return 1.0; }},
      {"four equal", 4, [](int) { return 1.0; }},
      {"equal magnitudes of both signs", 40, [](int i) { return i % 3 ? 1.0 : -1.0; }},
      {"499 equal", 499, [](int) { return 2.0; }},
      {"500 equal", 500, [](int) { return 2.0; }},
      {"700 equal", 700, [](int) { return 1.0; }},
      {"already decreasing", 12, [](int i) { return 20.0 - i; }},
      {"increasing", 12, [](int i) { return 1.0 + i; }},
      {"one out of place at the end", 30, [](int i) { return i == 29 ? 5.0 : 1.0; }},
      {"a NaN among equals", 8, [](int i) { return i == 3 ? std::nan("") : 1.0; }},
      {"ties after a larger one, 600", 600, [](int i) { return i % 50 ? 1.0 : 3.0; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> cols(c.count);
    std::vector<double> vals(c.count);
    // The column numbers make the order of ties visible: with four equal values the columns come
    // in as 3, 2, 1, 0, and the result shows how the sort left them.
    for (int i = 0; i < c.count; ++i) {
      cols[i] = (7 * i + 3) % c.count;  // a permutation of the columns
      vals[i] = c.value(i);
    }
    const std::string types(c.count, 'B');
    std::vector<int32_t> want_cols = cols;
    std::vector<double> want_vals = vals;
    reference_order(want_cols, want_vals);
    WorkCounter wc{0, 0};
    mip_order_sparse_row(c.count, cols.data(), vals.data(), types.c_str(), &wc);
    EXPECT_EQ(cols, want_cols);
    for (int i = 0; i < c.count; ++i) {
      // A NaN is unequal even to itself, so its place is checked with isnan.
      if (std::isnan(want_vals[i])) {
        EXPECT_TRUE(std::isnan(vals[i])) << i;
      } else {
        EXPECT_EQ(vals[i], want_vals[i]) << i;
      }
    }
    const uint64_t n = static_cast<uint64_t>(c.count);
    // Each column here is binary and so counts as integral. Three entries cost 12 + 21 = 33; four
    // cost 16 + 28 + 8 = 52, the first length that pays for the sort.
    EXPECT_EQ(wc.count, 4 * n + 7 * n + (n >= 4 ? 2 * n : 0));
  }
}

// Rows given again and again to the kept order: each comes out, bit for bit
// and with the same charge, as the plain order makes it, whether it comes as
// before or changed in a column, a value (a zero's sign included), a type or
// its length, in one slot or several.
TEST(RowView, KeptOrderIsThePlainOrderOfTheRowAsItComes) {
  VRNENVptr venv = nullptr;
  int st = 0;
  venv = VRNopenVIRNO(&st);
  ASSERT_EQ(st, 0);
  Environment *env = E(venv);
  // Shared by all the steps below, so what one step leaves in a slot is what the next one meets
  // there.
  MipSearchRecord search{};
  // Entry i depends on i and the seed but not on the count, so with one seed a shorter row is a
  // prefix of a longer one. Seed 3 starts with column 3 at -1 and column 40 at 3; seed 5 makes
  // each value -1, a row of ties.
  auto make_row = [](int count, int seed) {
    std::pair<std::vector<int32_t>, std::vector<double>> r;
    for (int i = 0; i < count; ++i) {
      r.first.push_back((i * 37 + seed) % 1000);
      r.second.push_back((i * seed) % 5 == 0 ? -1.0 : 1.0 + (i * 7 + seed) % 4);
    }
    return r;
  };
  std::string types(1000, 'B');
  // Divisibility by 5 is tested first: column 35 is 'I', column 7 'C' and column 1 'B', so the
  // rows mix the three groups.
  for (int j = 0; j < 1000; ++j) types[j] = j % 5 == 0 ? 'I' : j % 7 == 0 ? 'C' : 'B';
  const auto base = make_row(600, 3);
  struct Step {
    const char *what;
    int slot;
    std::pair<std::vector<int32_t>, std::vector<double>> row;
    int retype;  // a column whose type turns 'I' before the step, -1 none
  };
  auto changed_value = base;
  // The entry was 3 and the other values are at most 4 in magnitude, so 9 has to move ahead within
  // its group.
  changed_value.second[17] = 9.0;
  auto signed_zero = base;
  signed_zero.second[5] = 0.0;
  // 0.0 and -0.0 compare equal with ==, so a kept row recognised by value alone would come back
  // with the wrong sign.
  auto negative_zero = base;
  negative_zero.second[5] = -0.0;
  auto changed_column = base;
  // The entry moves from column 483, which is continuous, to 999, which is binary, so it changes
  // its group although its value stays.
  changed_column.first[40] = 999;
  // The order matters: each row is met by what the steps before left in its slot. Slot 0 is used
  // again after slot 5, which shows that one slot does not disturb another.
  const std::vector<Step> steps = {
      {"first time", 0, base, -1},
      {"again", 0, base, -1},
      {"a value changed", 0, changed_value, -1},
      {"a zero", 0, signed_zero, -1},
      {"the zero negated", 0, negative_zero, -1},
      {"a column changed", 0, changed_column, -1},
      {"as at first", 0, base, -1},
      {"a type changed", 0, base, base.first[0]},
      {"again after the type", 0, base, -1},
      {"shorter", 0, make_row(500, 3), -1},
      {"longer", 0, make_row(900, 3), -1},
      {"another slot", 5, make_row(300, 11), -1},
      {"back in the first slot", 0, make_row(900, 3), -1},
      {"short rows are ordered as they come", 2, make_row(20, 5), -1},
      {"short row again", 2, make_row(20, 5), -1},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    // The change stays for the later steps. Column 3 turns from 'B' to 'I' while the row itself is
    // the same, so the types must count in recognising a kept row.
    if (s.retype >= 0) types[s.retype] = 'I';
    std::vector<int32_t> c1 = s.row.first, c2 = s.row.first;
    std::vector<double> v1 = s.row.second, v2 = s.row.second;
    const int n = static_cast<int>(c1.size());
    WorkCounter w1{0, 0}, w2{0, 0};
    mip_order_sparse_row(n, c1.data(), v1.data(), types.c_str(), &w1);
    mip_order_sparse_row_kept(env, &search, s.slot, n, c2.data(), v2.data(), types.c_str(), &w2);
    EXPECT_EQ(c2, c1);
    // Compared as bytes, 8 to a double, so that the sign of a zero counts.
    EXPECT_EQ(std::memcmp(v2.data(), v1.data(), 8 * v1.size()), 0);
    // Reusing a kept order has to charge the same work as sorting afresh.
    EXPECT_EQ(w2.count, w1.count);
  }
  // Without a search record: the plain order.
  auto r = make_row(600, 3);
  auto r2 = r;
  WorkCounter w1{0, 0}, w2{0, 0};
  mip_order_sparse_row(600, r.first.data(), r.second.data(), types.c_str(), &w1);
  mip_order_sparse_row_kept(env, nullptr, 0, 600, r2.first.data(), r2.second.data(), types.c_str(), &w2);
  EXPECT_EQ(r2.first, r.first);
  EXPECT_EQ(w2.count, w1.count);
  // Frees the work arrays kept in the search record; it needs the environment, so it comes before
  // the close.
  mip_work_free(env, &search.work);
  VRNcloseVIRNO(&venv);
}
