// The bound and coefficient reductions through the whole mixed-integer
// presolve, one row per reduction in the reduction table of the fixture: the
// reduction fires (its counter), the optimum through presolve and postsolve
// equals the enumeration's, the postsolved point is feasible in the model as
// given, and a primal reduction keeps every feasible point.
#include <gtest/gtest.h>

#include <vector>

#include "mipredfixture.h"

namespace {

using mipred::PresolveRun;
using mipred::ReductionCase;
using mipred::TinyMip;

using mipred::tiny;

// Two jobs on one machine, starts S1 in [0, 6] and S2 in [2, 8], lengths 4
// and 3, y = 1 when job 1 goes first, both disjunctions with M = 1000;
// minimize S1 + 2 S2: job 1 first at 0 and job 2 at 4 give 8, job 2 first
// at 2 and job 1 at 5 give 9.
TinyMip two_jobs() {
  return tiny(1, {0, 1, 2}, {0, 0, 2}, {1, 6, 8}, "BII", {{1000, 1, -1}, {-1000, -1, 1}}, "LL", {996, -3});
}

std::vector<ReductionCase> bound_cases() {
  std::vector<ReductionCase> v;
  v.push_back({"row bound strengthening",
               tiny(-1, {1, 2, 1}, {0, 0, 0}, {10, 10, 3}, "IIC", {{1, 1, 0}, {1, -1, 1}}, "LL", {4, 2}), {},
               [](const PresolveRun &r) { return r.bound_changes >= 2; }});
  v.push_back({"coefficient strengthening",
               tiny(-1, {2, 1, 1}, {0, 0, 0}, {1, 1, 2}, "BBC", {{3, 1, 0}, {1, 1, 1}}, "LL", {3, 2.5}), {},
               [](const PresolveRun &r) { return r.coefs_changed >= 1; }});
  v.push_back({"integer row scaling",
               tiny(-1, {1, 1, 1}, {0, 0, 0}, {3, 3, 2}, "IIC", {{2, 4, 0}, {1, 0, 1}}, "LL", {7, 3.5}), {},
               [](const PresolveRun &r) { return r.coefs_changed >= 1; }});
  v.push_back({"lattice from an equality row",
               tiny(1, {1, 1, 1}, {0, 0, 0}, {9, 9, 9}, "III", {{3, 6, 6}, {1, 1, -1}}, "EL", {9, 4}), {},
               [](const PresolveRun &r) { return r.bound_changes >= 1; }});
  v.push_back({"coefficient tightening",
               tiny(-1, {2, 3, 1}, {0, 0, 0}, {1, 1, 2}, "BBC", {{3, 3, 0}, {1, 1, 1}}, "LL", {4, 2.5}), {},
               [](const PresolveRun &r) { return r.coefs_changed >= 1; }});
  v.push_back({"clique-aware implied bounds",
               tiny(-1, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 2}, "BBBCC",
                    {{1, 1, 1, 0, 0}, {2, 2, 2, 1, 0}, {1, 0, 1, 1, 1}}, "LLL", {1, 3, 3}),
               {}, [](const PresolveRun &r) { return r.rows_removed >= 1; }});
  // The big coefficients of the disjunction come down to the windows.
  v.push_back({"big-M disjunction over time windows", two_jobs(), {},
               [](const PresolveRun &r) { return r.coefs_changed >= 2; }});
  ReductionCase dual{"dual fixing of singleton columns",
                     tiny(1, {-1, -2, 0, 1}, {0, 0, 0, 0}, {4, 4, 1, 5}, "CCCI", {{1, 1, 1, 0}, {0, 0, 1, 1}}, "LG",
                          {10, 1}),
                     {}, [](const PresolveRun &r) { return r.cols_removed >= 2; }};
  dual.primal = false;
  v.push_back(dual);
  return v;
}

TEST(MipBoundReductions, EachFiresAndKeepsTheOptimum) {
  for (const ReductionCase &c : bound_cases()) mipred::check_reduction(c);
}

TEST(MipBoundReductions, TwoJobDisjunctionHasItsKnownOptimum) {
  const mipred::BruteForce bf = mipred::brute_force(two_jobs());
  ASSERT_TRUE(bf.feasible);
  EXPECT_NEAR(bf.optimum, 8, 1e-9);
}

}  // namespace
