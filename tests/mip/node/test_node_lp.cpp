// The node relaxation problem: a continuous copy with the integer bounds
// rounded (one warning), the user's bounds left alone, and the link back to
// the MIP object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "problem/mip_data/holder.h"
#include "mip/node/node_lp.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/message.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// E and L view the public handles as the internal records, so a test can mix VRN calls and
// internal calls on one and the same object.
Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// A model of one row, the sum of all columns at most 100, with one type character per column. The
// sink sees only what channel 1 emits once the constructor is done.
struct Mip : vtest::DenseModel {
  vtest::Sink warn;
  Mip(const char *types, std::vector<double> lb, std::vector<double> ub)
      : vtest::DenseModel(1, std::vector<double>(lb.size(), 1.0), lb, ub, {std::vector<double>(lb.size(), 1.0)}, "L",
                          {100}) {
    EXPECT_EQ(VRNcopyctype(env, lp, types), 0);
    // Both bounds of each column are written after the types are set, so a test starts from
    // exactly the bounds it passed, whatever setting the types did to them.
    for (int j = 0; j < static_cast<int>(lb.size()); ++j) {
      const char both[] = {'L', 'U'};
      const int idx[] = {j, j};
      const double v[] = {lb[static_cast<size_t>(j)], ub[static_cast<size_t>(j)]};
      EXPECT_EQ(VRNchgbds(env, lp, 2, idx, both, v), 0);
    }
    // Attached last, so messages from building the model stay out of the lines a test compares.
    EXPECT_EQ(msg_add_func_dest(E(env), E(env)->channel_ptr[1], &warn, &vtest::Sink::put), 0);
  }
  // Reads either the user's problem or its node LP, as both are used with the same environment;
  // the index range is inclusive, hence n - 1.
  std::vector<double> bounds(VRNLPptr p, bool upper) {
    const int n = VRNgetnumcols(env, p);
    std::vector<double> v(static_cast<size_t>(n), 0.0);
    EXPECT_EQ(upper ? VRNgetub(env, p, v.data(), 0, n - 1) : VRNgetlb(env, p, v.data(), 0, n - 1), 0);
    return v;
  }
};

TEST(NodeLp, RoundsIntegerBoundsOnceAndKeepsTheUsersBounds) {
  // I [0.5, 3.7], I [1.2, 9.9], N [2.5, 7.2], S [0.5, 3.7], C [0.5, 3.7], B [0, 1],
  // I [0, 1e20] (a zero and an infinite bound are left alone).
  const std::vector<double> lb = {0.5, 1.2, 2.5, 0.5, 0.5, 0, 0};
  const std::vector<double> ub = {3.7, 9.9, 7.2, 3.7, 3.7, 1, 1e20};
  Mip m("IINSCBI", lb, ub);
  ASSERT_EQ(mip_create_node_lp(E(m.env), L(m.lp)), 0);
  vrnlp *node = L(m.lp)->relaxation_lp;
  ASSERT_NE(node, nullptr);
  auto *nlp = reinterpret_cast<VRNLPptr>(node);
  // Three columns get rounded, yet the whole build gives one line.
  EXPECT_EQ(m.warn.lines, std::vector<std::string>{"Warning:  Non-integral bounds for integer variables rounded.\n"});
  EXPECT_EQ(m.bounds(nlp, false), (std::vector<double>{1, 2, 3, 0.5, 0.5, 0, 0}));
  EXPECT_EQ(m.bounds(nlp, true), (std::vector<double>{3, 9, 7, 3.7, 3.7, 1, 1e20}));
  EXPECT_EQ(m.bounds(m.lp, false), lb);
  EXPECT_EQ(m.bounds(m.lp, true), ub);
  // A continuous copy of the node kind; no MIP object, so no link.
  EXPECT_EQ(node->probtype, LP_PROB_NODELP);
  EXPECT_EQ(node->data->ctype, nullptr);
  EXPECT_EQ(node->mip_aux, nullptr);
  EXPECT_EQ(VRNgetnumrows(m.env, nlp), 1);
}

TEST(NodeLp, BoundsWithinTheToleranceSnapSilently) {
  // Plain rounding inward would turn 2.0000000001 into 3 and 4.999999999 into 4, cutting off a
  // valid integer at each end; the nearest integers 2 and 5 are expected instead.
  Mip m("II", {2.0000000001, 0}, {4.999999999, 3});
  ASSERT_EQ(mip_create_node_lp(E(m.env), L(m.lp)), 0);
  auto *nlp = reinterpret_cast<VRNLPptr>(L(m.lp)->relaxation_lp);
  EXPECT_TRUE(m.warn.lines.empty());
  EXPECT_EQ(m.bounds(nlp, false), (std::vector<double>{2, 0}));
  EXPECT_EQ(m.bounds(nlp, true), (std::vector<double>{5, 3}));
}

// Calls the rounding rule without a problem: it changes the two arrays in place.
TEST(NodeLp, RuleOnCallerArrays) {
  vtest::TestEnv env;
  vtest::Sink warn;
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[1], &warn, &vtest::Sink::put), 0);
  // Negative bounds show the direction: [-2.5, -0.5] becomes [-2, -1], where truncation toward
  // zero would give an upper bound of 0.
  double lower[] = {-2.5, 0.25, -1e20, 0.5};
  double upper[] = {-0.5, 1e20, 2.5, 0.75};
  mip_round_integer_bounds(env, lower, upper, "IBNS", 4);
  EXPECT_EQ(lower[0], -2.0);
  EXPECT_EQ(upper[0], -1.0);
  EXPECT_EQ(lower[1], 1.0);
  EXPECT_EQ(upper[1], 1e20);
  EXPECT_EQ(lower[2], -1e20);
  EXPECT_EQ(upper[2], 2.0);
  EXPECT_EQ(lower[3], 0.5);
  EXPECT_EQ(upper[3], 0.75);
  EXPECT_EQ(warn.lines.size(), 1u);
}

TEST(NodeLp, LinkToTheMipObject) {
  Mip m("IC", {0, 0}, {4, 4});
  vrnlp *lp = L(m.lp);
  if (!lp->mip) {
    ASSERT_EQ(mip_reset_problem_mip_data(E(m.env), lp), 0);
  }
  // The order matters: the MIP object needs the problem's MIP data, and the node LP takes its link
  // from the object, so it is built last.
  ASSERT_EQ(mip_prepare_mip_object(E(m.env), lp, 0, 0, nullptr), 0);
  ASSERT_EQ(mip_create_search_record(E(m.env), lp), 0);
  ASSERT_EQ(mip_create_node_lp(E(m.env), lp), 0);
  const auto *link = static_cast<const NodeMipLink *>(lp->relaxation_lp->mip_aux);
  ASSERT_NE(link, nullptr);
  // Counts both columns, the continuous one included.
  EXPECT_EQ(link->column_count, 2);
  EXPECT_EQ(link->state, -1);
  EXPECT_EQ(link->mip_object, lp->mip->mip_object);
  // Pointer equality: the link shares the problem's type array and holds no copy, so that array
  // must outlive its use through the link.
  EXPECT_EQ(link->ctypes, lp->data->ctype);
  // A second build replaces the first.
  ASSERT_EQ(mip_create_node_lp(E(m.env), lp), 0);
  EXPECT_NE(lp->relaxation_lp, nullptr);
  EXPECT_TRUE(m.warn.lines.empty());
}

}  // namespace
