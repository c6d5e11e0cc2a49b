// The method dive at a node: it starts from the bounds that the node's
// propagation left in the node bound cache when the cache still holds the
// node, and from the node LP's bounds within the global ones otherwise.
#include <gtest/gtest.h>

#include <vector>

#include "mip_check.h"
#include "mip/heur/common.h"
#include "mip/heur/dive_propagate.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/tree/node.h"
#include "offerlog.h"
#include "problem/problem.h"
#include "runtime/mem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using heurtest::E;
using heurtest::L;
using heurtest::Loaded;

// Two knapsacks side by side, max 5 x0 + 4 x1 + 3 x2 + 2 x3 subject to
// 3 x0 + 2 x1 + 2 x2 + x3 <= 5 and the same in x4 .. x7: the LP optimum
// (2/3, 1, 0, 1) of each is fractional in its first column.  A dive fixes the
// columns at their bounds towards the LP point first (x3 at 1), and then the
// fractional ones as far as the rows allow.
const miptest::SmallMip kKnapsacks{"knaps",
                                   -1,
                                   {5, 4, 3, 2, 5, 4, 3, 2},
                                   {0, 0, 0, 0, 0, 0, 0, 0},
                                   {1, 1, 1, 1, 1, 1, 1, 1},
                                   {{3, 2, 2, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 3, 2, 2, 1}},
                                   "LL",
                                   {5, 5},
                                   "BBBBBBBB"};

struct DiveRun {
  int status = -1, found = -1;
  std::vector<std::vector<double>> offered;   // the points the holder accepted
};

// Runs the method dive with method at a node numbered 7 while cache slot 0
// holds the node key with x3 fixed at 0 (the global bounds otherwise).  The
// improvement step of the solution tries is off (heuristic frequency -1), so
// the points offered are the dive's own.
DiveRun dive_with_cache(int method, int64_t key) {
  Loaded m(kKnapsacks);
  MipObject *mip = m.prepare();
  vrnlp *p = L(m.lp);
  Environment *env = E(m.env);
  MipSearchRecord *rec = p->mip->search;
  const int n = p->data->ncols;
  MipNode *node = brn_create_node(env);
  EXPECT_NE(node, nullptr);
  node->seqnum = 7;
  rec->current_node = node;
  rec->heuristic_frequency = -1;
  rec->cached_node[0] = key;
  rec->cached_lower[0] = mem_alloc_n<double>(env, n);
  rec->cached_upper[0] = mem_alloc_n<double>(env, n);
  for (int j = 0; j < n; ++j) {
    rec->cached_lower[0][j] = mip->lower_bounds[j];
    rec->cached_upper[0][j] = j == 3 ? 0.0 : mip->upper_bounds[j];
  }
  heurtest::AcceptedLog accepted;
  DiveRun r;
  double objective = 0;
  r.status = heur_method_dive(env, mip, p, p->relaxation_lp, p->mip, nullptr, node, &r.found, &objective, method, 0);
  for (const heurtest::Accepted &a : accepted.points) {
    EXPECT_TRUE(a.holds);
    r.offered.push_back(a.x);
  }
  rec->current_node = nullptr;
  brn_free_node(env, &node);
  return r;
}

TEST(MethodDive, StartsFromTheNodesCachedBounds) {
  for (int method = 0; method < 4; ++method) {
    // The cache holds the node: the dive starts from its bound x3 = 0.
    const DiveRun held = dive_with_cache(method, 7);
    EXPECT_EQ(held.status, 0) << method;
    ASSERT_EQ(held.found, 1) << method;
    ASSERT_FALSE(held.offered.empty()) << method;
    EXPECT_EQ(held.offered.front()[3], 0.0) << method;
    // The cache holds another node: the dive starts from the node LP's
    // bounds; methods 0 to 2 fix x3 at its LP value 1 before the fractional
    // columns (method 3 takes the fractional ones first).
    const DiveRun other = dive_with_cache(method, 8);
    EXPECT_EQ(other.status, 0) << method;
    ASSERT_EQ(other.found, 1) << method;
    ASSERT_FALSE(other.offered.empty()) << method;
    if (method < 3) {
      EXPECT_EQ(other.offered.front()[3], 1.0) << method;
    }
  }
}

}  // namespace
