// Components of a MIP: the labelling (block-diagonal models, links through SOS
// sets, fixed columns, ties), the grouping, dual fixing inside a component and
// the component solver, whose fixings the test checks against optima it finds
// itself by enumeration; and whole solves with the solver on and off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "mip/root/components.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"
#include "mip/node/offer.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// A block-diagonal model: block b has the columns [first[b], first[b+1]) and
// its own rows.
struct Blocks {
  int objsen = -1;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  std::string sense, ctype;
  std::vector<double> rhs;
  std::vector<int> first;
};

// Knapsack blocks of the given sizes: weights and values from a fixed rule,
// capacity about a third of the weights.
Blocks knapsack_blocks(const std::vector<int> &sizes) {
  Blocks b;
  int n = 0;
  for (int s : sizes) n += s;
  b.obj.assign(n, 0);
  b.lb.assign(n, 0);
  b.ub.assign(n, 1);
  b.ctype.assign(n, 'B');
  int at = 0;
  for (size_t k = 0; k < sizes.size(); ++k) {
    b.first.push_back(at);
    std::vector<double> row(n, 0.0);
    double total = 0;
    for (int j = at; j < at + sizes[k]; ++j) {
      row[j] = 3 + (j * 7 + static_cast<int>(k) * 5) % 11;
      b.obj[j] = 2 + (j * 5 + 3) % 13;
      total += row[j];
    }
    b.rows.push_back(row);
    b.sense += 'L';
    b.rhs.push_back(std::floor(total / 3));
    at += sizes[k];
  }
  b.first.push_back(at);
  return b;
}

// The best value of block k alone, by enumeration over its binaries.
double block_optimum(const Blocks &b, int k) {
  const int f = b.first[k], e = b.first[k + 1];
  double best = -1e300;
  for (int64_t mask = 0; mask < (int64_t{1} << (e - f)); ++mask) {
    bool ok = true;
    for (size_t i = 0; i < b.rows.size() && ok; ++i) {
      double a = 0;
      bool touches = false;
      for (int j = f; j < e; ++j) {
        if (b.rows[i][j] != 0) touches = true;
        if (mask >> (j - f) & 1) a += b.rows[i][j];
      }
      if (touches && a > b.rhs[i] + 1e-9) ok = false;
    }
    if (!ok) continue;
    double z = 0;
    for (int j = f; j < e; ++j)
      if (mask >> (j - f) & 1) z += b.obj[j];
    best = std::max(best, z);
  }
  return best;
}

struct Model : vtest::DenseModel {
  explicit Model(const Blocks &b)
      : vtest::DenseModel(b.objsen, b.obj, b.lb, b.ub, b.rows, b.sense, b.rhs, {}, {{VRN_PARAM_MIPDISPLAY, 0}}) {
    EXPECT_EQ(VRNcopyctype(env, lp, b.ctype.c_str()), 0);
  }
  // A MIP object with bounds and row view for the solver.
  MipObject *prepare() {
    if (!L(lp)->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(E(env), L(lp)), 0);
    }
    EXPECT_EQ(mip_prepare_mip_object(E(env), L(lp), 0, 0, nullptr), 0);
    MipObject *mip = L(lp)->mip->mip_object;
    EXPECT_EQ(mip_setup_search_structures(E(env), L(lp), mip), 0);
    return mip;
  }
};

struct Labelled {
  int K = -1, main = -2;
  std::vector<int> labels, colcount, rowcount;
};

Labelled label(Model &m, MipObject *mip = nullptr) {
  Labelled r;
  const int n = L(m.lp)->data->ncols, rows = L(m.lp)->data->nrows;
  r.labels.assign(n + rows, -9);
  r.colcount.assign(n + 1, -9);
  r.rowcount.assign(n + 1, -9);
  EXPECT_EQ(mip_find_components(E(m.env), L(m.lp), mip, nullptr, &r.K, &r.main, r.labels.data(), r.colcount.data(),
                                r.rowcount.data()),
            0);
  return r;
}

TEST(MipComponents, BlockDiagonalModelAndTheMainComponent) {
  Blocks b = knapsack_blocks({3, 10, 50});
  Model m(b);
  for (int use_object = 0; use_object < 2; ++use_object) {
    Labelled r = label(m, use_object ? m.prepare() : nullptr);
    ASSERT_EQ(r.K, 3);
    EXPECT_EQ(r.main, 3);
    EXPECT_EQ(r.colcount[0], 0);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(r.colcount[k + 1], b.first[k + 1] - b.first[k]);
      EXPECT_EQ(r.rowcount[k + 1], 1);
      for (int j = b.first[k]; j < b.first[k + 1]; ++j) EXPECT_EQ(r.labels[j], k + 1);
    }
    // Grouping keeps the input order inside each label.
    const int n = static_cast<int>(b.obj.size());
    std::vector<int> begin(r.K + 2), list(n);
    ASSERT_EQ(mip_group_by_component(E(m.env), n, r.K, r.labels.data(), r.colcount.data(), begin.data(), list.data()),
              0);
    EXPECT_EQ(begin[r.K + 1], n);
    for (int k = 1; k <= r.K; ++k)
      for (int q = begin[k]; q < begin[k + 1]; ++q) EXPECT_EQ(list[q], b.first[k - 1] + (q - begin[k]));
  }
}

TEST(MipComponents, SosLinksFixedColumnsAndTies) {
  // Two blocks of 4 joined by an SOS set over columns 1 and 6.
  Blocks b = knapsack_blocks({4, 4});
  {
    Model m(b);
    const char type = '1';
    const int beg = 0, members[] = {1, 6};
    const double weights[] = {1, 2};
    ASSERT_EQ(VRNaddsos(m.env, m.lp, 1, 2, &type, &beg, members, weights, nullptr), 0);
    Labelled r = label(m);
    EXPECT_EQ(r.K, 1);
    EXPECT_EQ(r.main, -1);
  }
  {
    // Equal sizes: the lower-numbered component is the main one.
    Model m(b);
    Labelled r = label(m);
    EXPECT_EQ(r.K, 2);
    EXPECT_EQ(r.main, 1);
  }
  {
    // A row over fixed columns only keeps -1; fixed columns count as label 0
    // and link nothing: column 6 (fixed at 1) shares rows with both blocks.
    Blocks c = knapsack_blocks({3, 3});
    c.obj.push_back(1);
    c.lb.push_back(1);
    c.ub.push_back(1);
    c.ctype += 'B';
    for (auto &row : c.rows) row.push_back(0);
    for (int other : {-1, 0, 3}) {
      std::vector<double> row(7, 0.0);
      row[6] = 1;
      if (other >= 0) row[other] = 1;
      c.rows.push_back(row);
      c.sense += 'L';
      c.rhs.push_back(5);
    }
    Model m(c);
    Labelled r = label(m);
    EXPECT_EQ(r.K, 2);
    EXPECT_EQ(r.labels[6], 0);
    EXPECT_EQ(r.colcount[0], 1);
    EXPECT_EQ(r.labels[7 + 2], -1);
    EXPECT_EQ(r.labels[7 + 3], 1);
    EXPECT_EQ(r.labels[7 + 4], 2);
  }
}

// Every column of block k is fixed, the fixed point satisfies the block's
// row (its k-th) and reaches the block's enumerated optimum.
void expect_block_fixed_at_optimum(const Blocks &b, const MipObject *mip, int k) {
  double z = 0, a = 0;
  for (int j = b.first[k]; j < b.first[k + 1]; ++j) {
    ASSERT_EQ(mip->lower_bounds[j], mip->upper_bounds[j]) << j;
    z += b.obj[j] * mip->lower_bounds[j];
    a += b.rows[k][j] * mip->lower_bounds[j];
  }
  EXPECT_LE(a, b.rhs[k] + 1e-9);
  EXPECT_NEAR(z, block_optimum(b, k), 1e-9);
}

TEST(MipComponents, SolverFixesSmallComponentsAtTheirOptimum) {
  Blocks b = knapsack_blocks({9, 12});
  Model m(b);
  MipObject *mip = m.prepare();
  int unsolved = -1;
  ASSERT_EQ(mip_solve_components(E(m.env), L(m.lp), mip, nullptr, nullptr, nullptr, 0, 0, &unsolved), 0);
  EXPECT_EQ(unsolved, 0);
  // Block 0 (the smaller) ends fixed at an optimal point of its own.
  expect_block_fixed_at_optimum(b, mip, 0);
  // The main block is left to the search.
  int free_main = 0;
  for (int j = b.first[1]; j < b.first[2]; ++j) free_main += mip->upper_bounds[j] > mip->lower_bounds[j];
  EXPECT_EQ(free_main, b.first[2] - b.first[1]);
}

// The caller's objective cutoff bounds the whole objective, not a component's
// share of it: a lower cutoff above block 0's own optimum (and below the sum
// of the block optima) leaves block 0 solvable and fixed at its optimum, and a
// whole solve under that cutoff reaches the sum.
TEST(MipComponents, CallersCutoffDoesNotReachTheComponentSubMips) {
  Blocks b = knapsack_blocks({9, 12});
  const double opt0 = block_optimum(b, 0), opt1 = block_optimum(b, 1);
  ASSERT_GT(opt1, 1.0);
  {
    Model m(b);
    ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_CUTLO, opt0 + 1.0), 0);
    MipObject *mip = m.prepare();
    int unsolved = -1;
    ASSERT_EQ(mip_solve_components(E(m.env), L(m.lp), mip, nullptr, nullptr, nullptr, 0, 0, &unsolved), 0);
    EXPECT_EQ(unsolved, 0);
    expect_block_fixed_at_optimum(b, mip, 0);
  }
  Model m(b);
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_CUTLO, opt0 + 1.0), 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, opt0 + opt1, 1e-6);
}

TEST(MipComponents, InfeasibleComponentAndDualFixing) {
  // Block 0: x0 + x1 >= 3 over binaries (infeasible), its costs pulling the
  // columns down so that dual fixing cannot settle it; block 1 a knapsack.
  Blocks b = knapsack_blocks({2, 6});
  b.rows[0][0] = b.rows[0][1] = 1;
  b.obj[0] = b.obj[1] = -1;
  b.sense[0] = 'G';
  b.rhs[0] = 3;
  {
    Model m(b);
    MipObject *mip = m.prepare();
    EXPECT_EQ(mip_solve_components(E(m.env), L(m.lp), mip, nullptr, nullptr, nullptr, 0, 0, nullptr), 103);
  }
  // Block 0: maximise 2 x0 + 3 x1 with x0 + x1 >= 1: every column pushes up
  // and no row holds it down, so dual fixing sets both to 1.
  b.rhs[0] = 1;
  b.obj[0] = 2;
  b.obj[1] = 3;
  {
    Model m(b);
    MipObject *mip = m.prepare();
    EXPECT_EQ(mip_solve_components(E(m.env), L(m.lp), mip, nullptr, nullptr, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(mip->lower_bounds[0], 1);
    EXPECT_EQ(mip->lower_bounds[1], 1);
  }
  // With mode -1 nothing happens.
  {
    Model m(b);
    MipObject *mip = m.prepare();
    EXPECT_EQ(mip_solve_components(E(m.env), L(m.lp), mip, nullptr, nullptr, nullptr, -1, 0, nullptr), 0);
    EXPECT_EQ(mip->lower_bounds[0], 0);
  }
}

// A fixed column shared by both blocks: the smaller block's sub-MIP sees the
// other block's row only through the fixed column (there it looks violated:
// -5 >= -4), which says nothing about the other block.
TEST(MipComponents, FixedColumnSharedByBlocksIsNoInfeasibility) {
  Blocks b = knapsack_blocks({3, 8});
  const int n = static_cast<int>(b.obj.size());
  b.obj.push_back(0);
  b.lb.push_back(1);
  b.ub.push_back(1);
  b.ctype += 'B';
  for (auto &row : b.rows) row.push_back(0);
  std::vector<double> link(n + 1, 0.0);
  link[b.first[1]] = link[b.first[1] + 1] = 1;
  link[n] = -5;
  b.rows.push_back(link);
  b.sense += 'G';
  b.rhs.push_back(-4);
  Model m(b);
  MipObject *mip = m.prepare();
  EXPECT_EQ(mip_solve_components(E(m.env), L(m.lp), mip, nullptr, nullptr, nullptr, 0, 0, nullptr), 0);
  for (int j = b.first[0]; j < b.first[1]; ++j) EXPECT_EQ(mip->lower_bounds[j], mip->upper_bounds[j]);
}

// The best 0/1 point of block k alone (its columns only), by enumeration.
std::vector<double> block_best_point(const Blocks &b, int k) {
  const int f = b.first[k], e = b.first[k + 1];
  std::vector<double> best(static_cast<size_t>(e - f), 0.0);
  double top = -1e300;
  for (int64_t mask = 0; mask < (int64_t{1} << (e - f)); ++mask) {
    bool ok = true;
    for (size_t i = 0; i < b.rows.size() && ok; ++i) {
      double a = 0;
      for (int j = f; j < e; ++j)
        if (mask >> (j - f) & 1) a += b.rows[i][j];
      ok = a <= b.rhs[i] + 1e-9;
    }
    double z = 0;
    for (int j = f; j < e; ++j)
      if (mask >> (j - f) & 1) z += b.obj[j];
    if (!ok || z <= top) continue;
    top = z;
    for (int j = f; j < e; ++j) best[static_cast<size_t>(j - f)] = static_cast<double>(mask >> (j - f) & 1);
  }
  return best;
}

// Before any root relaxation, the solution of a small component combined with
// the incumbent's values on the rest becomes the incumbent: one offer, the
// point feasible on the model, its value the incumbent's on the main block
// plus the small block's optimum.  An incumbent already optimal on the small
// block gets no offer, and without an incumbent nothing is combined.
TEST(MipComponents, CombinedPointBecomesTheIncumbentBeforeTheRoot) {
  Blocks b = knapsack_blocks({6, 12});
  const int n = static_cast<int>(b.obj.size());
  const std::vector<double> best0 = block_best_point(b, 0);
  // The starting incumbents: zero everywhere; the small block already at its
  // optimum (zero on the main block); none.
  std::vector<double> at_best(static_cast<size_t>(n), 0.0);
  for (int j = b.first[0]; j < b.first[1]; ++j) at_best[static_cast<size_t>(j)] = best0[static_cast<size_t>(j)];
  struct Case {
    const char *what;
    const std::vector<double> *start;
    int offers;
  };
  const std::vector<double> zero(static_cast<size_t>(n), 0.0);
  const Case cases[] = {{"zero incumbent", &zero, 1}, {"incumbent optimal on the block", &at_best, 0},
                        {"no incumbent", nullptr, 0}};
  for (const Case &t : cases) {
    SCOPED_TRACE(t.what);
    Model m(b);
    MipObject *mip = m.prepare();
    IncumbentHolder *h = mip->incumbent;
    ASSERT_NE(h, nullptr);
    if (t.start) {
      double z = 0;
      for (int j = 0; j < n; ++j) z += b.objsen * b.obj[j] * (*t.start)[static_cast<size_t>(j)];
      int accepted = 0;
      ASSERT_EQ(mip_offer_incumbent(h, E(m.env), L(m.lp), L(m.lp), mip->working_pool, 0, z, 0, 0, 0, -1, 0,
                                    t.start->data(), 0, 0, nullptr, 0, nullptr, nullptr, 0, 0, &accepted),
                0);
      ASSERT_EQ(accepted, 1);
    }
    const int64_t before = mip_incumbent_update_count(h);
    // The run's node log at display 2 gets one incumbent line per accepted
    // combination, marked as found elsewhere.
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
    ASSERT_NE(mip->node_log, nullptr);
    m.out.text.clear();
    ASSERT_EQ(mip_solve_components(E(m.env), L(m.lp), mip, nullptr, nullptr, mip->node_log, 0, 0, nullptr), 0);
    EXPECT_EQ(mip_incumbent_update_count(h) - before, t.offers);
    int lines = 0;
    for (size_t at = m.out.text.find("*     0+"); at != std::string::npos; at = m.out.text.find("*     0+", at + 1))
      ++lines;
    EXPECT_EQ(lines, t.offers) << m.out.text;
    IncumbentRecord *r = nullptr;
    if (!t.start) {
      EXPECT_FALSE(mip_incumbent_exists(h, &r));
      continue;
    }
    ASSERT_TRUE(mip_incumbent_exists(h, &r));
    std::vector<double> x(r->x, r->x + n);
    miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, x, 1e-5);
    EXPECT_TRUE(c.feasible) << c.why;
    double z0 = 0, z1 = 0;
    for (int j = b.first[0]; j < b.first[1]; ++j) z0 += b.obj[j] * x[static_cast<size_t>(j)];
    for (int j = b.first[1]; j < b.first[2]; ++j) {
      z1 += b.obj[j] * x[static_cast<size_t>(j)];
      EXPECT_EQ(x[static_cast<size_t>(j)], (*t.start)[static_cast<size_t>(j)]) << j;
    }
    EXPECT_NEAR(z0, block_optimum(b, 0), 1e-9);
    EXPECT_NEAR(z1, 0.0, 1e-9);
    EXPECT_NEAR(-mip_incumbent_objective(h), z0 + z1, 1e-9);
    if (t.offers) {
      // The line shows the combined value (maximised) in its best-integer
      // column after a blank objective column.
      char shown[400];
      std::snprintf(shown, sizeof shown, " %19s %13.4f ", "", z0 + z1);
      EXPECT_NE(m.out.text.find(std::string("*     0+    0") + shown), std::string::npos) << m.out.text;
    }
  }
}

// Whole solves: the optimum is the sum of the blocks' optima with the component
// solver on (default), off (hidden 2092 at -1) and without dual reductions.
TEST(MipComponents, WholeSolvesReachTheSumOfTheBlockOptima) {
  Blocks b = knapsack_blocks({8, 11, 12});
  const double expect = block_optimum(b, 0) + block_optimum(b, 1) + block_optimum(b, 2);
  for (int setting = 0; setting < 3; ++setting) {
    SCOPED_TRACE(setting);
    Model m(b);
    if (setting == 1) VRNsetintparam(m.env, 2092, -1);
    if (setting == 2) VRNsetintparam(m.env, VRN_PARAM_REDUCE, 1);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, expect, 1e-6);
    std::vector<double> x(b.obj.size());
    ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, x, 1e-5);
    EXPECT_TRUE(c.feasible) << c.why;
  }
}

// The indicator set of a presolved problem: entry "column y at 1 forces
// column x <= rhs" (state as given: 1 active at 1, 5 dropped).
void give_indicator(Model &m, int y, int x, double rhs, int state) {
  auto *set = static_cast<IndicatorSet *>(L(m.lp)->data->indicators);
  if (!set) {
    ASSERT_EQ(mip_create_indicator_set(E(m.env), 4, &set), 0);
    L(m.lp)->data->indicators = set;
  }
  ASSERT_EQ(mip_add_indicator_to_set(E(m.env), set, y, x, 0, 'L', rhs, -1, nullptr), 0);
  set->state[set->count - 1] = state;
}

// An indicator constraint joins the block of its binary and the block of
// the column it bounds into one component; a dropped one joins nothing.
TEST(MipComponents, IndicatorConstraintsJoinTheirColumns) {
  struct Case {
    const char *what;
    int state;   // 0: no indicator
    int K;
  };
  const Case cases[] = {{"no indicator", 0, 2}, {"indicator", 1, 1}, {"dropped indicator", 5, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Blocks b = knapsack_blocks({3, 6});
    Model m(b);
    if (c.state) give_indicator(m, 4, 1, 0.0, c.state);
    MipObject *mip = m.prepare();
    const Labelled r = label(m, mip);
    EXPECT_EQ(r.K, c.K);
    if (c.K == 1) {
      EXPECT_EQ(r.labels[1], r.labels[4]);
    }
  }
}

// A small component holding an indicator constraint (column 0 at 1 forces
// column 2 to 0; both pay most, so the block's best point without the
// indicator takes both) goes to its sub-MIP with the indicator: its columns
// end fixed at the block's optimum enumerated with the indicator.  An
// always-active constraint keeps its component with the search.
TEST(MipComponents, SubMipOfAComponentKeepsItsIndicators) {
  for (int state : {1, 4}) {
    SCOPED_TRACE(state);
    Blocks b = knapsack_blocks({4, 9});
    b.obj[0] += 50;
    b.obj[2] += 40;
    // The block's optimum with and without the indicator, by enumeration.
    double with = -1e300, without = -1e300;
    for (int mask = 0; mask < 16; ++mask) {
      double a = 0, z = 0;
      for (int j = 0; j < 4; ++j)
        if (mask >> j & 1) {
          a += b.rows[0][static_cast<size_t>(j)];
          z += b.obj[static_cast<size_t>(j)];
        }
      if (a > b.rhs[0] + 1e-9) continue;
      without = std::max(without, z);
      if (!((mask & 1) && (mask & 4))) with = std::max(with, z);
    }
    ASSERT_LT(with, without);
    Model m(b);
    give_indicator(m, 0, 2, 0.0, state);
    MipObject *mip = m.prepare();
    int unsolved = -1;
    ASSERT_EQ(mip_solve_components(E(m.env), L(m.lp), mip, nullptr, nullptr, nullptr, 0, 0, &unsolved), 0);
    EXPECT_EQ(unsolved, 0);
    if (state == 4) {
      for (int j = 0; j < 4; ++j) EXPECT_LT(mip->lower_bounds[j], mip->upper_bounds[j]) << j;
      continue;
    }
    double z = 0;
    for (int j = 0; j < 4; ++j) {
      ASSERT_EQ(mip->lower_bounds[j], mip->upper_bounds[j]) << j;
      z += b.obj[static_cast<size_t>(j)] * mip->lower_bounds[j];
    }
    EXPECT_FALSE(mip->lower_bounds[0] > 0.5 && mip->lower_bounds[2] > 0.5);
    EXPECT_NEAR(z, with, 1e-9);
  }
}

// Dual fixing keeps an indicator constraint: its binary (which the
// objective pushes to 1) and the column it bounds (pushed up to 5, bound 2
// while the binary is 1) are both left free; without the indicator both are
// fixed at their best bounds.
TEST(MipComponents, DualFixingLeavesIndicatorColumnsFree) {
  for (bool with : {false, true}) {
    SCOPED_TRACE(with);
    Blocks b;
    b.obj = {1, 1};
    b.lb = {0, 0};
    b.ub = {1, 5};
    b.ctype = "BC";
    b.rows = {{1, 0}};   // y <= 1: a row that cannot bind, so the problem has one
    b.sense = "L";
    b.rhs = {1};
    b.first = {0, 2};
    Model m(b);
    if (with) give_indicator(m, 0, 1, 2.0, 1);
    MipObject *mip = m.prepare();
    const Labelled r = label(m, mip);
    ASSERT_EQ(r.K, with ? 1 : 2);
    const int n = 2, rows = 1;
    std::vector<int> cbeg(static_cast<size_t>(r.K) + 2), clist(n), rbeg(static_cast<size_t>(r.K) + 2), rlist(rows);
    std::vector<int> cc = r.colcount, rc = r.rowcount;
    ASSERT_EQ(mip_group_by_component(E(m.env), n, r.K, r.labels.data(), cc.data(), cbeg.data(), clist.data()), 0);
    rc[0] = 0;
    ASSERT_EQ(mip_group_by_component(E(m.env), rows, r.K, r.labels.data() + n, rc.data(), rbeg.data(), rlist.data()),
              0);
    int fixed = 0;
    for (int k = 1; k <= r.K; ++k) {
      int whole = 0;
      ASSERT_EQ(mip_fix_component_dual(E(m.env), L(m.lp), mip, nullptr, k, r.labels.data(), cc.data(), rc.data(),
                                       cbeg.data(), clist.data(), rbeg.data(), rlist.data(), nullptr, &fixed, &whole),
                0);
    }
    if (with) {
      EXPECT_EQ(fixed, 0);
      EXPECT_EQ(mip->lower_bounds[0], 0.0);
      EXPECT_EQ(mip->upper_bounds[1], 5.0);
    } else {
      EXPECT_EQ(fixed, 2);   // y at 1 (its row cannot bind), x at 5
      EXPECT_EQ(mip->lower_bounds[0], 1.0);
      EXPECT_EQ(mip->lower_bounds[1], 5.0);
    }
  }
}

// Two knapsack blocks joined only by indicator constraints (a column of the
// main block at 1 forces a column of the small block to 0, and the reverse
// pair): whole solves, with the component solver on in every mode and off,
// reach the optimum enumerated over both blocks with the indicators.
TEST(MipComponents, BlocksJoinedByIndicatorsAreSolvedTogether) {
  Blocks b = knapsack_blocks({6, 12});
  const int n = static_cast<int>(b.obj.size());
  // Pairs (indicator column, column it forces to 0): the small block's best
  // columns against the main block's ones.
  const std::vector<std::pair<int, int>> pairs = {{6, 0}, {7, 1}, {2, 8}, {3, 9}};
  for (auto [y, x] : pairs) b.obj[static_cast<size_t>(y)] += 20;
  double best = -1e300;
  for (int64_t mask = 0; mask < (int64_t{1} << n); ++mask) {
    bool ok = true;
    for (size_t i = 0; i < b.rows.size() && ok; ++i) {
      double a = 0;
      for (int j = 0; j < n; ++j)
        if (mask >> j & 1) a += b.rows[i][static_cast<size_t>(j)];
      ok = a <= b.rhs[i] + 1e-9;
    }
    for (auto [y, x] : pairs) ok = ok && !((mask >> y & 1) && (mask >> x & 1));
    if (!ok) continue;
    double z = 0;
    for (int j = 0; j < n; ++j)
      if (mask >> j & 1) z += b.obj[static_cast<size_t>(j)];
    best = std::max(best, z);
  }
  for (int mode : {-1, 0, 2, 3}) {
    SCOPED_TRACE(mode);
    Model m(b);
    VRNsetintparam(m.env, 2092, mode);
    for (auto [y, x] : pairs) {
      const int ind[1] = {x};
      const double val[1] = {1.0};
      ASSERT_EQ(VRNaddindconstr(m.env, m.lp, y, 0, 1, 0.0, 'L', ind, val, nullptr), 0);
    }
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, best, 1e-6);
    std::vector<double> x(static_cast<size_t>(n));
    ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, n - 1), 0);
    miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, x, 1e-5);
    EXPECT_TRUE(c.feasible) << c.why;
    for (auto [yy, xx] : pairs) EXPECT_FALSE(x[static_cast<size_t>(yy)] > 0.5 && x[static_cast<size_t>(xx)] > 0.5) << yy;
  }
}

// A binary fixed by its bounds links nothing, yet its indicator bounds a
// column of the main block: once the small block is fixed by its sub-MIP,
// the indicators act on the bounds.  The implied bound appears exactly when
// the binary sits at the indicator's active value; the small block ends at its
// enumerated optimum in every case, the main block keeps its other bounds.
TEST(MipComponents, IndicatorsOfFixedBinariesActAfterFixing) {
  struct Case {
    const char *what;
    double y;    // value the binary is fixed at
    int state;   // 1: active at 1, -1: active at 0
    double ub;   // upper bound of the bounded column afterwards
  };
  const Case cases[] = {{"active at 1, fixed at 1", 1, 1, 0.0},
                        {"active at 1, fixed at 0", 0, 1, 1.0},
                        {"active at 0, fixed at 0", 0, -1, 0.0},
                        {"active at 0, fixed at 1", 1, -1, 1.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Blocks b = knapsack_blocks({5, 10});
    const int n = static_cast<int>(b.obj.size()), y = n, x = b.first[1];
    b.obj.push_back(0);
    b.lb.push_back(c.y);
    b.ub.push_back(c.y);
    b.ctype += 'B';
    for (auto &row : b.rows) row.push_back(0);
    Model m(b);
    give_indicator(m, y, x, 0.0, c.state);
    MipObject *mip = m.prepare();
    ASSERT_EQ(mip->upper_bounds[x], 1.0);
    int unsolved = -1;
    ASSERT_EQ(mip_solve_components(E(m.env), L(m.lp), mip, nullptr, nullptr, nullptr, 0, 0, &unsolved), 0);
    EXPECT_EQ(unsolved, 0);
    expect_block_fixed_at_optimum(b, mip, 0);
    EXPECT_EQ(mip->upper_bounds[x], c.ub);
    EXPECT_EQ(mip->lower_bounds[x], 0.0);
    for (int j = x + 1; j < b.first[2]; ++j) {
      EXPECT_EQ(mip->lower_bounds[j], 0.0) << j;
      EXPECT_EQ(mip->upper_bounds[j], 1.0) << j;
    }
  }
}

}  // namespace
