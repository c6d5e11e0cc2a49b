// MIPLIB 2017 models solved without presolve, on one thread, up to a node
// limit past the point where a structure built on the MIP object's own types
// once cut off every solution: the search never ends integer infeasible on
// these feasible models, an incumbent passes the check on the model as read
// and is no better than the known optimum, and the best bound stays on the
// right side of it.  Cases:
//   piperout-27, piperout-08  the root preparation (cover probing over the
//                              implications of implied binaries) closed the
//                              model before the root relaxation;
//   csched008                 branching on GUB link rows whose link column
//                              is integral for the MIP object only closed the
//                              tree after 9 nodes.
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
  std::string model;
  long long nodes;   // node limit
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.model << " nodes " << c.nodes; }


class MiplibDirect : public ::testing::TestWithParam<Case> {};

TEST_P(MiplibDirect, NoWrongAnswerAtTheNodeLimit) {
  const Case &c = GetParam();
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib2017", c.model, &optimum));
  miptest::MiplibModel m(
      c.model,
      [&](VRNENVptr e) {
        VRNsetintparam(e, VRN_PARAM_PREIND, 0);
        VRNsetlongparam(e, VRN_PARAM_NODELIM, c.nodes);
      },
      "miplib2017");
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  miptest::expect_answer_within_optimum(m.env, m.lp, optimum);
}

INSTANTIATE_TEST_SUITE_P(Models, MiplibDirect,
                         ::testing::Values(Case{"piperout-27", 0}, Case{"piperout-08", 0}, Case{"csched008", 60}),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           std::string s = i.param.model;
                           for (char &ch : s)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

}  // namespace
