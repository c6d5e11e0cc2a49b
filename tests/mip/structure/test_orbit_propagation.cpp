// The symmetry steps of node propagation (propagation): the upper bounds that
// propagation lowered on general integers spread over the orbits that keep the
// node's starting bounds, and, at symmetry level 5, orbital tightening gives
// the positions of a pattern that the lower bounds have not told apart the
// smallest upper bound of each tuple.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../symmetry/group_fixture.h"
#include "mip/records/search_record.h"
#include "mip/records/work_arrays.h"
#include "mip/structure/propagation.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using symtest::E;
using symtest::GroupFixture;

// Three interchangeable rows of two columns: row p holds columns 2p, 2p + 1.
void install_three_rows(GroupFixture &f, const std::string &types) {
  ASSERT_EQ(VRNcopyctype(f.env, f.lp, types.c_str()), 0);
  f.add(3, 2, {0, 1, 2, 3, 4, 5});
  ASSERT_EQ(f.install(), 0);
}

std::vector<int> flagged(const std::vector<int32_t> &flag) {
  std::vector<int> out;
  for (size_t j = 0; j < flag.size(); ++j)
    if (flag[j] == 1) out.push_back(static_cast<int>(j));
  return out;
}

// A lowered upper bound of a general integer (upper flag 1) reaches the
// columns of its orbit under the exchanges whose rows agree on both starting
// bounds (the smallest bound of several lowered members for all); binaries
// are left alone; an image whose lower bound ends above the bound proves the
// node infeasible.
TEST(NodeOrbitSpreading, LoweredIntegerBoundsReachTheOrbitThatKeepsTheStartingBounds) {
  struct Case {
    const char *what;
    std::string types;
    std::vector<double> start_ub;            // starting upper bounds (lower bounds all 0)
    std::vector<double> lower, upper;        // after propagation
    std::vector<int> lowered;                // columns with upper flag 1 after propagation
    std::vector<double> expect_upper;
    std::vector<int> expect_flagged;
    int infeasible;
  } cases[] = {
      {"integers", "IIIIII", {5, 5, 5, 5, 5, 5}, {0, 0, 0, 0, 0, 0}, {2, 5, 5, 5, 5, 5}, {0},
       {2, 5, 2, 5, 2, 5}, {0, 2, 4}, 0},
      // row 2 starts with another upper bound at its second position
      {"other start bound", "IIIIII", {5, 5, 5, 5, 5, 4}, {0, 0, 0, 0, 0, 0}, {2, 5, 5, 5, 5, 4}, {0},
       {2, 5, 2, 5, 5, 4}, {0, 2}, 0},
      // two lowered columns of one orbit: the whole orbit takes the smaller bound
      {"two in one orbit", "IIIIII", {5, 5, 5, 5, 5, 5}, {0, 0, 0, 0, 0, 0}, {2, 5, 1, 5, 5, 5}, {0, 2},
       {1, 5, 1, 5, 1, 5}, {0, 2, 4}, 0},
      {"binary of a mixed group", "BIBIBI", {1, 3, 1, 3, 1, 3}, {0, 0, 0, 0, 0, 0}, {0, 3, 1, 3, 1, 3}, {0},
       {0, 3, 1, 3, 1, 3}, {0}, 0},
      {"integer of a mixed group", "BIBIBI", {1, 3, 1, 3, 1, 3}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 3, 1, 3}, {1},
       {1, 1, 1, 1, 1, 1}, {1, 3, 5}, 0},
      {"image raised above", "IIIIII", {5, 5, 5, 5, 5, 5}, {0, 0, 3, 0, 0, 0}, {2, 5, 5, 5, 5, 5}, {0},
       {2, 5, 2, 5, 2, 5}, {0, 2, 4}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GroupFixture f(6);
    install_three_rows(f, c.types);
    const std::vector<double> start_lb(6, 0.0);
    std::vector<double> lower = c.lower, upper = c.upper;
    std::vector<int32_t> uflag(6, 0);
    for (int j : c.lowered) uflag[j] = 1;
    int infeasible = 0;
    ASSERT_EQ(mip_spread_upper_bounds_over_orbits(E(f.env), nullptr, f.group(), c.types.c_str(), 6, start_lb.data(),
                                                  c.start_ub.data(), lower.data(), upper.data(), uflag.data(),
                                                  &infeasible),
              0);
    EXPECT_EQ(upper, c.expect_upper);
    EXPECT_EQ(flagged(uflag), c.expect_flagged);
    EXPECT_EQ(lower, c.lower);
    EXPECT_EQ(infeasible, c.infeasible);
  }
}

// Orbital tightening: the rows of the pattern are the positions, the columns
// of a row its tuples (tuple t at position p is column 2p + t).  Positions
// whose columns' lower bounds agree in every tuple share the smallest upper
// bound of each tuple of non-continuous columns; a pattern whose positions
// all end apart gives nothing.
TEST(NodeOrbitalTightening, PositionsAlikeByTheirLowerBoundsShareTheSmallestUpperBound) {
  struct Case {
    const char *what;
    std::string types;
    std::vector<double> lower, upper;
    std::vector<double> expect_upper;
    int64_t changes;
  } cases[] = {
      {"all alike", "BBBBBB", {0, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 1, 1}, {0, 1, 0, 1, 0, 1}, 2},
      // position 0 is at one in tuple 1: positions 1 and 2 stay alike
      {"one position apart", "BBBBBB", {0, 1, 0, 0, 0, 0}, {1, 1, 0, 1, 1, 1}, {1, 1, 0, 1, 0, 1}, 1},
      // every position told apart (tuple 0 parts position 0, tuple 1 the others)
      {"all apart", "BBBBBB", {1, 0, 0, 1, 0, 0}, {1, 1, 1, 1, 0, 1}, {1, 1, 1, 1, 0, 1}, 0},
      // general integers: the smallest bound, rounded down, for the others
      {"integers", "IIIIII", {0, 0, 0, 0, 0, 0}, {5, 5, 2, 5, 5, 5}, {2, 5, 2, 5, 2, 5}, 2},
      // a continuous tuple gives nothing, the binary one does
      {"continuous tuple", "CBCBCB", {0, 0, 0, 0, 0, 0}, {0.5, 1, 9, 0, 9, 1}, {0.5, 0, 9, 0, 9, 0}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GroupFixture f(6);
    install_three_rows(f, c.types);
    std::vector<double> upper = c.upper;
    std::vector<int32_t> uflag(6, 0);
    int64_t changes = -1;
    int infeasible = 0;
    ASSERT_EQ(mip_orbital_tightening(E(f.env), nullptr, f.group(), c.types.c_str(), 6, c.lower.data(), upper.data(),
                                     uflag.data(), &changes, &infeasible),
              0);
    EXPECT_EQ(upper, c.expect_upper);
    EXPECT_EQ(changes, c.changes);
    std::vector<int> lowered;
    for (int j = 0; j < 6; ++j)
      if (upper[j] < c.upper[j]) lowered.push_back(j);
    EXPECT_EQ(flagged(uflag), lowered);
    EXPECT_EQ(infeasible, 0);
  }
}

// With a search record both orbit steps work in its work arrays: the first
// node sizes them, every later node allocates nothing (also one with more
// lowered columns than the first), and the bounds come out as without the
// record.  The spreading has two or three lowered inputs, so that the orbit
// closure takes its scratch too.
TEST(NodeOrbitSteps, RepeatedNodesAllocateNothingAfterTheFirst) {
  GroupFixture f(6);
  const std::string types = "IIIIII";
  install_three_rows(f, types);
  Environment *env = E(f.env);
  const std::vector<double> start_lb(6, 0.0), start_ub(6, 5.0), zero(6, 0.0);
  struct Node {
    std::vector<double> lowered;     // upper bounds after propagation
    std::vector<int32_t> flags;      // their upper flags
  };
  const Node two{{2, 5, 1, 5, 5, 5}, {1, 0, 1, 0, 0, 0}}, three{{2, 5, 1, 5, 3, 5}, {1, 0, 1, 0, 1, 0}};
  // Both steps of one node, with or without the search record.
  struct Outcome {
    std::vector<double> spread_upper, tightened_upper;
    std::vector<int32_t> spread_flags, tightened_flags;
    int64_t changes = -1;
    int infeasible = -1;
    bool operator==(const Outcome &) const = default;
  };
  auto node = [&](MipSearchRecord *search, const Node &at) {
    Outcome o;
    o.spread_upper = at.lowered;
    o.spread_flags = at.flags;
    std::vector<double> lower = zero;
    int spread_infeasible = 0;
    EXPECT_EQ(mip_spread_upper_bounds_over_orbits(env, search, f.group(), types.c_str(), 6, start_lb.data(),
                                                  start_ub.data(), lower.data(), o.spread_upper.data(),
                                                  o.spread_flags.data(), &spread_infeasible),
              0);
    o.tightened_upper = {5, 5, 2, 5, 5, 5};
    o.tightened_flags.assign(6, 0);
    int tight_infeasible = 0;
    EXPECT_EQ(mip_orbital_tightening(env, search, f.group(), types.c_str(), 6, zero.data(), o.tightened_upper.data(),
                                     o.tightened_flags.data(), &o.changes, &tight_infeasible),
              0);
    o.infeasible = spread_infeasible + tight_infeasible;
    return o;
  };
  const Outcome plain_two = node(nullptr, two), plain_three = node(nullptr, three);
  EXPECT_EQ(plain_two.spread_upper, (std::vector<double>{1, 5, 1, 5, 1, 5}));
  EXPECT_EQ(plain_three.spread_upper, (std::vector<double>{1, 5, 1, 5, 1, 5}));
  EXPECT_EQ(plain_two.tightened_upper, (std::vector<double>{2, 5, 2, 5, 2, 5}));
  MipSearchRecord search{};
  {
    vtest::CountingEnvAllocator counting(env);
    EXPECT_EQ(node(&search, two), plain_two);
    EXPECT_GT(counting.blocks, 0);   // the first node sizes the arrays
    for (int k = 0; k < 4; ++k) {
      const int64_t before = counting.blocks;
      const bool wide = k % 2 == 1;
      EXPECT_EQ(node(&search, wide ? three : two), wide ? plain_three : plain_two) << k;
      EXPECT_EQ(counting.blocks, before) << "node " << k + 2;
    }
  }
  // Without the record each call allocates its scratch.
  {
    vtest::CountingEnvAllocator counting(env);
    EXPECT_EQ(node(nullptr, two), plain_two);
    EXPECT_GT(counting.blocks, 0);
  }
  mip_work_free(env, &search.work);
}

}  // namespace
