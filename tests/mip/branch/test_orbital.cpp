// Orbital branching (orbital): the down child of a binary column of the
// symmetry group sets the other columns of its orbit under the exchanges
// valid at the node's bounds to 0, and the search with orbital branching and
// the root's symmetry steps keeps the optimum of coupled copies of a block
// (by brute force).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mip_check.h"
#include "../../symmetry/group_fixture.h"
#include "mip/branch/orbital.h"
#include "mip/records/bound_changes.h"
#include "mip/tree/node.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using symtest::E;
using symtest::GroupFixture;
using symtest::L;

// Orbital branching (and the symmetry of the root) never changes the optimum:
// k copies of a random block of binaries, coupled by rows over the copies'
// corresponding columns, solved at symmetry levels 0, -1 and 4 against a
// brute-force enumeration.  A plain search (no presolve, cuts, heuristics or
// probing) leaves the models to the branching.  *feasible receives the
// number of trials with a solution.
// top is the columns' upper bound: 1 gives binaries, above 1 general integers;
// mixed makes every other position of the block a binary (groups of binaries
// and general integers).  levels: the symmetry levels solved at.
void coupled_copies_trials(uint32_t seed, int trials, bool plain, int *feasible_out, int top = 1,
                           bool mixed = false, const std::vector<int> &levels = {0, -1, 4}) {
  std::mt19937 rng(seed);
  int fewer_nodes = 0, feasible = 0;
  *feasible_out = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const int k = 3 + static_cast<int>(rng() % 2) - (top > 1 ? 1 : 0);
    const int w = 3 + static_cast<int>(rng() % 2) - (top > 1 ? 1 : 0);
    const int n = k * w;
    miptest::SmallMip t;
    t.objsen = rng() % 2 ? 1 : -1;
    t.lb.assign(n, 0.0);
    t.ub.assign(n, static_cast<double>(top));
    t.ctype = std::string(n, top > 1 ? 'I' : 'B');
    // Mixed blocks: binaries at the even positions of every copy.
    if (mixed)
      for (int j = 0; j < n; ++j)
        if (j % w % 2 == 0) {
          t.ub[j] = 1;
          t.ctype[j] = 'B';
        }
    std::vector<double> bobj(w);
    for (double &c : bobj) c = static_cast<double>(rng() % 7) - 3;
    // Mixed blocks are knapsacks of positive profits (maximised), whose LP
    // optima are fractional: the search has to branch.
    if (mixed) {
      t.objsen = -1;
      for (double &c : bobj) c = static_cast<double>(1 + rng() % 6);
    }
    for (int b = 0; b < k; ++b) t.obj.insert(t.obj.end(), bobj.begin(), bobj.end());
    // Block rows, the same in every copy.
    const int block_rows = 1 + static_cast<int>(rng() % 2);
    for (int r = 0; r < block_rows; ++r) {
      std::vector<double> a(w);
      for (double &v : a) v = static_cast<double>(mixed ? 2 + rng() % 4 : rng() % 3);
      const char s = mixed ? 'L' : "LG"[rng() % 2];
      double rhs = static_cast<double>(rng() % 3);
      if (mixed) {
        double full = 0;
        for (int p = 0; p < w; ++p) full += a[p] * t.ub[p];
        rhs = std::floor(full / 2) + static_cast<double>(rng() % 2);
      }
      for (int b = 0; b < k; ++b) {
        std::vector<double> row(n, 0.0);
        for (int p = 0; p < w; ++p) row[b * w + p] = a[p];
        t.rows.push_back(row);
        t.sense += s;
        t.rhs.push_back(rhs);
      }
    }
    // Coupling rows over the copies: position p summed over all copies.
    for (int p = 0; p < w; ++p) {
      if (rng() % 2) continue;
      std::vector<double> row(n, 0.0);
      for (int b = 0; b < k; ++b) row[b * w + p] = 1;
      t.rows.push_back(row);
      t.sense += mixed ? 'L' : "LG"[rng() % 2];
      const int reach = k * static_cast<int>(t.ub[p]);
      t.rhs.push_back(static_cast<double>(mixed ? 1 + rng() % (reach - 1) : 1 + rng() % (k * top)));
    }
    double best = 0;
    const bool any = miptest::enumerate_optimum(t, &best);
    feasible += any;
    std::vector<int64_t> nodes(levels.size(), 0);
    for (size_t q = 0; q < levels.size(); ++q) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " level " + std::to_string(levels[q]));
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
      VRNsetintparam(env, VRN_PARAM_SYMMETRY, levels[q]);
      if (plain) {
        VRNsetintparam(env, VRN_PARAM_PREIND, 0);
        VRNsetintparam(env, VRN_PARAM_CUTPASS, -1);
        VRNsetintparam(env, VRN_PARAM_HEURFREQ, -1);
        VRNsetintparam(env, VRN_PARAM_PROBE, -1);
      }
      VRNLPptr lp = VRNcreateprob(env, &st, "copies");
      ASSERT_TRUE(miptest::copy_small_mip(env, lp, t));
      ASSERT_EQ(VRNmipopt(env, lp), 0);
      const int status = VRNgetstat(env, lp);
      if (!any) {
        EXPECT_TRUE(status == 103 || status == 119) << status;
      } else {
        EXPECT_EQ(status, 101);
        double z = 0;
        EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
        EXPECT_NEAR(z, best, 1e-6);
        const auto check = miptest::check_incumbent(env, lp, miptest::incumbent_x(env, lp), 1e-5);
        EXPECT_TRUE(check.feasible) << check.why;
      }
      nodes[q] = VRNgetnodecnt(env, lp);
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
    fewer_nodes += nodes.size() > 1 && nodes[1] < nodes[0];
  }
  (void)fewer_nodes;
  *feasible_out = feasible;
}

// Orbital branching on column 0 at value x (up child first, down child
// second): the up child gets no bound change; the down child's changes are
// all upper bounds at `bound`, and their columns, sorted, are returned.
std::vector<int> down_child_bounds(GroupFixture &f, const char *types, double x, double bound,
                                   int64_t *added) {
  ChildBranch branches[2];
  std::memset(branches, 0, sizeof branches);
  branches[0].kind = 'U';
  branches[1].kind = 'D';
  branches[0].column = branches[1].column = 0;
  branches[0].value = branches[1].value = x;
  std::vector<int> bounded;
  EXPECT_EQ(sym_orbital_branching(E(f.env), L(f.lp), L(f.lp), branches, 2, types, added), 0);
  EXPECT_EQ(branches[0].bound_changes, nullptr);
  const int count = mip_bdchg_count(branches[1].bound_changes);
  int32_t *col = nullptr;
  char *sense = nullptr;
  double *val = nullptr;
  if (count > 0) mip_bdchg_arrays(branches[1].bound_changes, &col, &sense, &val);
  for (int q = 0; q < count; ++q) {
    EXPECT_EQ(sense[q], 'U');
    EXPECT_EQ(val[q], bound);
    bounded.push_back(col[q]);
  }
  std::sort(bounded.begin(), bounded.end());
  mip_bdchg_free(E(f.env), &branches[1].bound_changes);
  return bounded;
}

TEST(SymmetryOrbitalBranching, OptimaOfCoupledCopiesMatchEnumeration) {
  int feasible = 0;
  coupled_copies_trials(11, 40, false, &feasible);
  EXPECT_GT(feasible, 10);
}

// The same with general integer columns: the down child of a column at x
// bounds its orbit by floor(x).
TEST(SymmetryOrbitalBranching, OptimaOfCoupledIntegerCopiesMatchEnumeration) {
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "default");
    int feasible = 0;
    coupled_copies_trials(plain ? 23 : 29, 25, plain, &feasible, 2);
    EXPECT_GT(feasible, 8);
  }
}

// The same in a plain search, which branches (the search above closes most
// of these models at the root).
TEST(SymmetryOrbitalBranching, OptimaOfCoupledCopiesMatchEnumerationInAPlainSearch) {
  int feasible = 0;
  coupled_copies_trials(17, 30, true, &feasible, 1, false, {0, -1, 4, 5});
  EXPECT_GT(feasible, 8);
}

// Groups of binaries and general integers: orbital branching on both kinds
// of column, and the root's symmetry steps, keep the optimum at every
// symmetry level, in the default and in a plain search.
TEST(SymmetryOrbitalBranching, OptimaOfMixedBinaryIntegerCopiesMatchEnumeration) {
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "default");
    int feasible = 0;
    coupled_copies_trials(plain ? 31 : 37, 16, plain, &feasible, 2, true, {0, -1, 1, 2, 3, 4, 5});
    EXPECT_GT(feasible, 5);
  }
}

// The down child of a binary column takes upper bound 0 for the columns of
// its orbit under the exchanges valid at the node's bounds.
TEST(SymmetryOrbitalBranching, DownChildFixesTheValidOrbit) {
  struct Case {
    std::vector<double> lb, ub;
    std::vector<int> zeroed;   // columns the down child of column 0 sets to 0
  } cases[] = {
      {{0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, {2, 4}},
      {{0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 1, 1}, {4}},   // row 1 differs at position 1
      {{0, 0, 0, 0, 1, 1}, {1, 1, 1, 1, 1, 1}, {2}},   // row 2 fixed at one
      {{0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 1, 1}, {4}},   // row 1 fixed at zero
  };
  for (const Case &c : cases) {
    GroupFixture f(6);
    std::string types(6, 'B');
    ASSERT_EQ(VRNcopyctype(f.env, f.lp, types.c_str()), 0);
    f.add(3, 2, {0, 1, 2, 3, 4, 5});
    ASSERT_EQ(f.install(), 0);
    ASSERT_EQ(f.group()->all_binary, 1);
    for (int j = 0; j < 6; ++j) {
      L(f.lp)->data->lb[j] = c.lb[j];
      L(f.lp)->data->ub[j] = c.ub[j];
    }
    int64_t added = -1;
    EXPECT_EQ(down_child_bounds(f, types.c_str(), 0.0, 0.0, &added), c.zeroed);
    EXPECT_EQ(added, static_cast<int64_t>(c.zeroed.size()));
  }
}

// The down child of a general integer column at x bounds the columns of its
// orbit by floor(x), the orbit taken under the exchanges whose rows agree on
// both bounds at every position (equal lower bounds alone do not make two
// rows exchangeable), and a column whose bound is already that low is left.
// A binary column of a group that also holds other columns bounds its orbit
// as in a group of binaries.
TEST(SymmetryOrbitalBranching, DownChildOfAnIntegerBoundsTheOrbitWithEqualBounds) {
  struct Case {
    std::string types;
    std::vector<double> lb, ub;
    double x;
    std::vector<int> bounded;   // columns given the down bound of column 0
    double bound;
  } cases[] = {
      {"IIIIII", {0, 0, 0, 0, 0, 0}, {5, 5, 5, 5, 5, 5}, 2.5, {2, 4}, 2},
      {"IIIIII", {0, 0, 0, 0, 0, 0}, {5, 5, 5, 3, 5, 5}, 2.5, {4}, 2},   // row 1: other upper bound
      {"IIIIII", {0, 0, 0, 0, 0, 0}, {5, 5, 3, 5, 5, 5}, 2.5, {4}, 2},   // row 1: at the branched position
      {"IIIIII", {0, 0, 1, 0, 0, 0}, {5, 5, 5, 5, 5, 5}, 2.5, {4}, 2},   // row 1: other lower bound
      {"IIIIII", {0, 0, 0, 0, 0, 0}, {5, 5, 5, 5, 2, 2}, 2.5, {2}, 2},   // row 2 already at the bound
      {"ICICIC", {0, 0, 0, 0, 0, 0}, {5, 9, 5, 9, 5, 8}, 1.2, {2}, 1},   // mixed rows: the continuous bound counts
      {"BCBCBC", {0, 0, 0, 0, 0, 0}, {1, 9, 1, 9, 1, 9}, 0.5, {2, 4}, 0},   // a binary of a mixed group
      {"BIBIBI", {0, 0, 0, 0, 0, 0}, {1, 4, 1, 4, 1, 3}, 0.5, {2}, 0},      // ... whose row 2 differs elsewhere
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.types + " x " + std::to_string(c.x));
    GroupFixture f(6);
    ASSERT_EQ(VRNcopyctype(f.env, f.lp, c.types.c_str()), 0);
    f.add(3, 2, {0, 1, 2, 3, 4, 5});
    ASSERT_EQ(f.install(), 0);
    for (int j = 0; j < 6; ++j) {
      L(f.lp)->data->lb[j] = c.lb[j];
      L(f.lp)->data->ub[j] = c.ub[j];
    }
    int64_t added = -1;
    EXPECT_EQ(down_child_bounds(f, c.types.c_str(), c.x, c.bound, &added), c.bounded);
    EXPECT_EQ(added, static_cast<int64_t>(c.bounded.size()));
  }
}

}  // namespace
