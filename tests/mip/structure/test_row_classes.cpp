// Row classes, chain-ordered partitioning rows and branching on a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/records/bound_changes.h"
#include "problem/mip_data/holder.h"
#include "mip/tree/node.h"
#include "mip/records/object.h"
#include "mip/structure/row_classes.h"
#include "mip/branch/row_branch.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "../branch/child_admits.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// A MIP with its object and search structures (the row-wise copy).
struct Rows : vtest::DenseModel {
  MipObject *mip = nullptr;
  Environment *e() const { return E(env); }
  vrnlp *p() const { return L(lp); }
  Rows(const std::string &types, std::vector<std::vector<double>> rows, std::string sense, std::vector<double> rhs,
       std::vector<double> lb = {}, std::vector<double> ub = {})
      : vtest::DenseModel(1, std::vector<double>(types.size(), 1.0),
                          lb.empty() ? std::vector<double>(types.size(), 0.0) : lb,
                          ub.empty() ? std::vector<double>(types.size(), 1.0) : ub, rows, sense, rhs) {
    EXPECT_EQ(VRNcopyctype(env, lp, types.c_str()), 0);
    for (int j = 0; !lb.empty() && j < static_cast<int>(types.size()); ++j) {
      const char both[] = {'L', 'U'};
      const int idx[] = {j, j};
      const double v[] = {lb[static_cast<size_t>(j)], ub[static_cast<size_t>(j)]};
      EXPECT_EQ(VRNchgbds(env, lp, 2, idx, both, v), 0);
    }
    if (!L(lp)->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(E(env), L(lp)), 0);
    }
    EXPECT_EQ(mip_prepare_mip_object(E(env), L(lp), 0, 0, nullptr), 0);
    mip = L(lp)->mip->mip_object;
    EXPECT_EQ(mip_setup_search_structures(E(env), L(lp), mip), 0);
  }
  std::vector<int> classes() const {
    const auto *c = static_cast<const int32_t *>(mip->row_classes.current);
    return c ? std::vector<int>(c, c + L(lp)->data->nrows) : std::vector<int>{};
  }
  std::vector<int> row_columns(int r) const {
    const auto *b = static_cast<const int64_t *>(mip->row_begin.current);
    const auto *e = static_cast<const int64_t *>(mip->row_end.current);
    const auto *i = static_cast<const int32_t *>(mip->row_index.current);
    return std::vector<int>(i + b[r], i + e[r]);
  }
};

TEST(RowClasses, TableOfClasses) {
  // Columns B B B C B C.
  Rows m("BBBCBC",
         {{1, 1, 1, 0, 0, 0},     // 'E', b = 1: partitioning, 1
          {1, -1, 0, 0, 0, 0},    // 'G', b = 1 - N = 0: 3
          {1, 1, 0, 1, 0, 0},     // a continuous entry: 15
          {0, 0, 0, 0, 5, -1},    // one binary and one other entry: 13
          {1, 1, 1, 0, 0, 0},     // 'G', b = 1: covering, 0
          {1, 1, 0, 0, 0, 0},     // 'L', b = 1: packing, 2
          {2, 1, 0, 0, 0, 0},     // not all +-1, equality: 12
          {1, -1, 0, 0, 0, 0},    // 'L', b = 0 = 1 - N (tested before P - 1): 5
          {1, 1, -1, 0, 0, 0},    // +-1 with b = 3: inequality, 9
          {0, 0, 0, 0, 1, -2},    // one binary and one other entry, equality: 14
          {1, 1, -1, 0, 0, 0},    // 'L', b = P - 1 = 1: 6
          {1, 1, -1, 0, 0, 0}},   // 'G', b = P - 1 = 1: 8
         "EGLLGLELGELG", {1, 0, 1, 0, 1, 1, 2, 0, 3, 0, 1, 1});
  ASSERT_EQ(mip_classify_rows(m.e(), m.p(), m.mip), 0);
  const std::vector<int> expect_classes = {1, 3, 15, 13, 0, 2, 12, 5, 9, 14, 6, 8};
  EXPECT_EQ(m.classes(), expect_classes);
  const auto *counts = static_cast<const int32_t *>(m.mip->row_class_counts.current);
  ASSERT_NE(counts, nullptr);
  std::vector<int> expect(16, 0);
  for (int c : expect_classes) ++expect[static_cast<size_t>(c)];
  EXPECT_EQ(std::vector<int>(counts, counts + 16), expect);
  EXPECT_EQ(m.mip->equality_row_count, 3);
  mip_clear_row_classes(m.e(), m.mip);
  EXPECT_EQ(m.mip->row_classes.current, nullptr);
  EXPECT_EQ(m.mip->row_class_counts.current, nullptr);
}

// 12 binaries in a partitioning row and the rows x_i + x_{i+1} <= 1.
std::vector<std::vector<double>> chain_rows(int n, bool third) {
  std::vector<std::vector<double>> rows;
  rows.push_back(std::vector<double>(static_cast<size_t>(n), 1.0));
  for (int i = 0; i + 1 < n; ++i) {
    std::vector<double> r(static_cast<size_t>(n), 0.0);
    r[static_cast<size_t>(i)] = r[static_cast<size_t>(i + 1)] = 1;
    rows.push_back(r);
  }
  if (third) {
    std::vector<double> r(static_cast<size_t>(n), 0.0);
    r[2] = r[3] = r[4] = 1;
    rows.push_back(r);
  }
  return rows;
}

// 'E' for the partitioning row, then 'L' for each of the others.
std::string chain_senses(size_t rows) {
  std::string s = "E";
  while (s.size() < rows) s.push_back('L');
  return s;
}

TEST(ChainRows, TwelveBinariesFormAChain) {
  const int n = 12;
  auto rows = chain_rows(n, false);
  Rows m(std::string(n, 'B'), rows, chain_senses(rows.size()), std::vector<double>(rows.size(), 1.0));
  ASSERT_EQ(brn_find_chain_rows(m.e(), m.p(), m.mip), 0);
  const auto *map = static_cast<const int32_t *>(m.mip->column_group_index.current);
  ASSERT_NE(map, nullptr);
  for (int j = 0; j < n; ++j) EXPECT_EQ(map[j], 0) << j;
  // Walked from the last column with a single neighbour.
  std::vector<int> walk;
  for (int j = n - 1; j >= 0; --j) walk.push_back(j);
  EXPECT_EQ(m.row_columns(0), walk);
}

TEST(ChainRows, NineBinariesOrAThirdColumnNeverQualify) {
  {
    const int n = 9;
    auto rows = chain_rows(n, false);
    Rows m(std::string(n, 'B'), rows, chain_senses(rows.size()), std::vector<double>(rows.size(), 1.0));
    ASSERT_EQ(brn_find_chain_rows(m.e(), m.p(), m.mip), 0);
    EXPECT_EQ(m.mip->column_group_index.current, nullptr);
  }
  const int n = 12;
  auto rows = chain_rows(n, true);
  Rows m(std::string(n, 'B'), rows, chain_senses(rows.size()), std::vector<double>(rows.size(), 1.0));
  ASSERT_EQ(brn_find_chain_rows(m.e(), m.p(), m.mip), 0);
  EXPECT_EQ(m.mip->column_group_index.current, nullptr);
  std::vector<int> order;
  for (int j = 0; j < n; ++j) order.push_back(j);
  EXPECT_EQ(m.row_columns(0), order);
}

struct Children {
  Environment *env;
  ChildBranch down{}, up{};
  explicit Children(Environment *e) : env(e) {}
  ~Children() {
    mip_bdchg_free(env, &down.bound_changes);
    mip_bdchg_free(env, &up.bound_changes);
  }
};

TEST(RowBranching, GeneralIntegerLastColumn) {
  // Row x0 + x1 + x2 <= 3 with x2 integer in [0, 3] at 1.7.
  Rows m("BBI", {{1, 1, 1}}, "L", {3}, {0, 0, 0}, {1, 1, 3});
  Children c(m.e());
  const double x[] = {0, 1, 1.7};
  int done = 0;
  ASSERT_EQ(brn_branch_on_row(m.e(), m.p(), m.mip, x, &c.down, 11, 4.5, 0.3, &c.up, 12, 0, 0, &done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(c.down.kind, 'D');
  EXPECT_EQ(c.up.kind, 'U');
  EXPECT_EQ(c.down.column, 2);
  EXPECT_EQ(c.up.column, 2);
  EXPECT_EQ(c.down.value, 1.5);
  EXPECT_EQ(c.up.value, 1.5);
  EXPECT_EQ(c.down.seqnum, 11);
  EXPECT_EQ(c.up.seqnum, 12);
  EXPECT_EQ(c.down.objective, 4.5);
  // Fixed at 2: nothing is branched.
  Rows f("BBI", {{1, 1, 1}}, "L", {3}, {0, 0, 2}, {1, 1, 2});
  Children g(f.e());
  ASSERT_EQ(brn_branch_on_row(f.e(), f.p(), f.mip, x, &g.down, 11, 4.5, 0.3, &g.up, 12, 0, 0, &done), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(g.down.kind, 0);
}

TEST(RowBranching, FreeColumnsSplitBetweenTheSides) {
  // Seven binaries, two of them fixed; the five free ones split 3 / 2.
  Rows m("BBBBBBB", {{1, 1, 1, 1, 1, 1, 1}}, "E", {1}, {0, 0, 0, 0, 0, 1, 0}, {1, 0, 1, 1, 1, 1, 1});
  Children c(m.e());
  int done = 0;
  ASSERT_EQ(brn_branch_on_row(m.e(), m.p(), m.mip, nullptr, &c.down, 1, 0.0, 0.4, &c.up, 2, 0, 3, &done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(c.down.kind, 'L');
  EXPECT_EQ(c.up.kind, 'R');
  EXPECT_EQ(c.down.column, 3);
  EXPECT_EQ(c.up.value, 0.4);
  auto fixed = [](const BoundChangeList *l) {
    std::vector<int> cols;
    for (int i = 0; l && i < l->count; ++i) {
      EXPECT_EQ(l->sense[i], 'U');
      EXPECT_EQ(l->value[i], 0.0);
      cols.push_back(l->column[i]);
    }
    return cols;
  };
  EXPECT_EQ(fixed(c.up.bound_changes), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(fixed(c.down.bound_changes), (std::vector<int>{4, 6}));
}

// A GUB link row  x1 + 2x2 + ... + 6x6 - y = 0  whose link column y is
// continuous here (an implied integer the MIP object alone holds integral,
// with presolve off): sharing the row's columns between two children would fix
// y to 0 in one of them and half the choices in the other, cutting off the
// points with y > 0 and a choice in the first half.  The column dichotomy
// stays: nothing is branched on the row.
TEST(RowBranching, LinkRowWithoutIntegerLinkColumnIsNotShared) {
  Rows m("BBBBBBC", {{1, 2, 3, 4, 5, 6, -1}}, "E", {0}, {0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 6});
  Children c(m.e());
  int done = 0;
  ASSERT_EQ(brn_branch_on_row(m.e(), m.p(), m.mip, nullptr, &c.down, 1, 0.0, 0.5, &c.up, 2, 0, 2, &done), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(c.down.kind, 0);
  EXPECT_EQ(c.up.kind, 0);
}

bool admits(const ChildBranch &child, const std::vector<double> &x) { return miptest::child_admits(child, x, 1e-9); }

// Rows whose free columns are not all binary: a branching on the row must
// leave every solution of the row in one of its two children (or not branch).
struct MixedRowCase {
  const char *name;
  std::string types;
  std::vector<double> row;
  char sense;
  double rhs;
  std::vector<double> lb, ub;
  std::vector<std::vector<double>> solutions;   // points that satisfy the row and the bounds
};

TEST(RowBranching, EverySolutionStaysInAChild) {
  const std::vector<MixedRowCase> cases = {
      {"continuous link", "BBBC", {-1, -2, -3, 1}, 'E', 0, {0, 0, 0, 0}, {1, 1, 1, 6},
       {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {1, 1, 1, 6}}},
      {"all binary", "BBBB", {1, 1, 1, 1}, 'E', 1, {0, 0, 0, 0}, {1, 1, 1, 1},
       {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
  };
  for (const MixedRowCase &t : cases) {
    SCOPED_TRACE(t.name);
    Rows m(t.types, {t.row}, std::string(1, t.sense), {t.rhs}, t.lb, t.ub);
    Children c(m.e());
    int done = 0;
    ASSERT_EQ(brn_branch_on_row(m.e(), m.p(), m.mip, nullptr, &c.down, 1, 0.0, 0.5, &c.up, 2, 0, 0, &done), 0);
    if (!done) continue;   // the column dichotomy stays: nothing to check
    for (const std::vector<double> &x : t.solutions)
      EXPECT_TRUE(admits(c.down, x) || admits(c.up, x)) << "a solution leaves both children";
  }
}

// A GUB link s = x1 + 2 x2 + 3 x3 + 4 x4 + 5 x5 over the binaries of the
// partitioning row x1 + ... + x5 = 1, with s continuous in the model: the root
// finds s implied integer and the link a branching row of the x columns.  A
// branching on the row keeps every solution (x_k = 1, s = k) in a child.
TEST(RowBranching, ImpliedIntegerLinkKeepsEverySolution) {
  const int k = 5;
  std::vector<std::vector<double>> rows(2, std::vector<double>(static_cast<size_t>(k + 1), 0.0));
  for (int j = 0; j < k; ++j) {
    rows[0][static_cast<size_t>(j)] = 1;
    rows[1][static_cast<size_t>(j)] = -(j + 1);
  }
  rows[1][static_cast<size_t>(k)] = 1;
  std::vector<double> lb(static_cast<size_t>(k + 1), 0.0), ub(static_cast<size_t>(k + 1), 1.0);
  ub[static_cast<size_t>(k)] = k;
  Rows m(std::string(static_cast<size_t>(k), 'B') + "C", rows, "EE", {1, 0}, lb, ub);
  MipRootPrepCounts counts{};
  const int prep = mip_prepare_root(m.e(), m.p(), nullptr, m.mip, &counts);
  ASSERT_TRUE(prep == 0) << prep;
  // The structure the fault needs: s integer for the MIP object, not for the
  // problem, and the x columns assigned to the link row.
  const char *types = static_cast<const char *>(m.mip->column_types.current);
  ASSERT_NE(types, nullptr);
  ASSERT_EQ(types[k], 'I');
  ASSERT_EQ(m.p()->data->ctype[k], 'C');
  const auto *group = static_cast<const int32_t *>(m.mip->column_group_index.current);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group[0], 1);
  Children c(m.e());
  int done = 0;
  const double x[] = {0.5, 0, 0, 0, 0.5, 3.0};
  ASSERT_EQ(brn_branch_on_row(m.e(), m.p(), m.mip, x, &c.down, 1, 0.0, 0.5, &c.up, 2, group[0], 0, &done), 0);
  ASSERT_EQ(done, 1);
  for (int j = 0; j < k; ++j) {
    std::vector<double> sol(static_cast<size_t>(k + 1), 0.0);
    sol[static_cast<size_t>(j)] = 1;
    sol[static_cast<size_t>(k)] = j + 1;
    EXPECT_TRUE(admits(c.down, sol) || admits(c.up, sol)) << "x" << j + 1 << " = 1 leaves both children";
  }
}

}  // namespace
