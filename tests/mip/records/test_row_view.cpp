// The row view of the MIP object: entries with their slacks, the order of the
// entries, the typing of the slack columns, and releasing and cloning the view
// while worker copies borrow it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "problem/lprecord.h"
#include "problem/mipload.h"
#include "runtime/env.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

struct ViewModel : vtest::DenseModel {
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
    if (!L(lp)->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(E(env), L(lp)), 0);
    }
    EXPECT_EQ(mip_prepare_mip_object(E(env), L(lp), 0, 0, nullptr), 0);
    mip = L(lp)->mip->mip_object;
    EXPECT_EQ(mip_setup_search_structures(E(env), L(lp), mip), 0);
    mip_type_slack_columns(E(env), L(lp), mip, nullptr);
  }
  struct Entry {
    int column;
    double value;
    bool operator==(const Entry &o) const { return column == o.column && value == o.value; }
  };
  std::vector<Entry> row(int i) const {
    MipRowView v;
    EXPECT_EQ(mip_row_view_get(mip, &v), 1);
    std::vector<Entry> out;
    for (int64_t k = v.row_begin[i]; k < v.row_end[i]; ++k) out.push_back({v.column[k], v.value[k]});
    return out;
  }
  char slack_type(int i) const {
    return static_cast<const char *>(mip->extended_types.current)[L(lp)->data->ncols + i];
  }
  double slack_upper(int i) const { return mip->upper_bounds[L(lp)->data->ncols + i]; }
};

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
    double norm = 0;
    for (double a : c.row) norm += a * a;
    EXPECT_DOUBLE_EQ(v.norm[0], std::sqrt(norm));
    EXPECT_EQ(v.sos_begin, nullptr);
    EXPECT_EQ(v.sos_sets, nullptr);
    EXPECT_EQ(v.total_nonzeros, v.structural_nonzeros + (c.sense != 'E'));
  }
}

TEST(RowView, ObjectiveInMinimisationForm) {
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
  MipObject *worker = mip_create_mip_object(E(m.env), L(m.lp), &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(mip_clone_row_view(E(m.env), worker, m.mip, 0), 0);
  MipRowView w;
  ASSERT_EQ(mip_row_view_get(worker, &w), 1);
  EXPECT_EQ(w.row_begin, static_cast<const int64_t *>(m.mip->row_begin.current));
  const std::vector<int> before(w.column, w.column + w.total_nonzeros);
  std::atomic<bool> released{false};
  std::thread owner([&] {
    mip_release_row_view(E(m.env), m.mip);
    released = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(released.load());
  EXPECT_EQ(std::vector<int>(w.column, w.column + w.total_nonzeros), before);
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
  const std::vector<int> cols(mv.column, mv.column + mv.total_nonzeros);
  const std::vector<double> vals(mv.value, mv.value + mv.total_nonzeros);
  mip_release_row_view(E(m.env), m.mip);
  EXPECT_EQ(std::vector<int>(wv.column, wv.column + wv.total_nonzeros), cols);
  EXPECT_EQ(std::vector<double>(wv.value, wv.value + wv.total_nonzeros), vals);
  EXPECT_EQ(wv.rows, 2);
  mip_free_mip_object(E(m.env), &worker);
}

TEST(RowView, SosMembershipPerColumn) {
  ViewModel m("BBBB", {{1, 1, 1, 1}}, "L", {2});
  const char types[] = {'1', '2'};
  const int beg[] = {0, 2};
  const int ind[] = {0, 2, 2, 3, 1};
  const double wt[] = {1, 2, 1, 2, 3};
  ASSERT_EQ(VRNaddsos(m.env, m.lp, 2, 5, types, beg, ind, wt, nullptr), 0);
  m.prepare();
  ASSERT_EQ(mip_build_row_view(E(m.env), L(m.lp), m.mip), 0);
  MipRowView v;
  ASSERT_EQ(mip_row_view_get(m.mip, &v), 1);
  ASSERT_NE(v.sos_begin, nullptr);
  auto sets_of = [&](int j) { return std::vector<int>(v.sos_sets + v.sos_begin[j], v.sos_sets + v.sos_begin[j + 1]); };
  EXPECT_EQ(sets_of(0), std::vector<int>{0});
  EXPECT_EQ(sets_of(1), std::vector<int>{1});
  EXPECT_EQ(sets_of(2), (std::vector<int>{0, 1}));
  EXPECT_EQ(sets_of(3), std::vector<int>{1});
}

}  // namespace
