// A deterministic limit that stops the search in its root, after the root
// relaxation was solved and before the root node entered the tree (the
// symmetry step among others): the best bound is what the root proved, never
// the incumbent's value, and never beyond the known optimum; the incumbent
// holds on the model as read.  Presolve off, one thread, at limits around the
// end of the root relaxation.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Case {
  std::string set;     // miplib3 or miplib2017
  std::string model;
  double dettilim;     // ticks
};

void expect_bound_within_optimum(const Case &c) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum(c.set, c.model, &optimum));
  miptest::MiplibModel m(
      c.model,
      [&](VRNENVptr e) {
        VRNsetintparam(e, VRN_PARAM_PREIND, 0);
        VRNsetdblparam(e, VRN_PARAM_DETTILIM, c.dettilim);
      },
      c.set);
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  miptest::expect_answer_within_optimum(m.env, m.lp, optimum);
}

class RootStop : public ::testing::TestWithParam<Case> {};

TEST_P(RootStop, BestBoundStaysAtOrBelowOptimum) { expect_bound_within_optimum(GetParam()); }

std::string case_name(const ::testing::TestParamInfo<Case> &i) {
  std::string name = i.param.model + "_" + std::to_string(static_cast<long long>(i.param.dettilim));
  for (char &ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// fast0507: the limit of 3,500 ticks stops the symmetry step after the root
// relaxation; the others stop the root relaxation itself and the root cut loop.
INSTANTIATE_TEST_SUITE_P(Miplib, RootStop,
                         ::testing::Values(Case{"miplib3", "fast0507", 3000}, Case{"miplib3", "fast0507", 3500},
                                           Case{"miplib3", "fast0507", 4000}, Case{"miplib3", "air04", 900}),
                         case_name);

// neos-4722843-widden: the root relaxation is solved within 10,000 ticks and
// the limit falls in the symmetry step (about 15 s).
INSTANTIATE_TEST_SUITE_P(Long, RootStop, ::testing::Values(Case{"miplib2017", "neos-4722843-widden", 10000}),
                         case_name);

}  // namespace
