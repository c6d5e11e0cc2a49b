// fixnet6 with half of its rows lazy reaches the optimum of the full model
// (presolve on; about a minute): label miplib_long.
#include <gtest/gtest.h>

#include <string>

#include "../cuts/halflazy.h"

namespace {

class HalfLazyLong : public ::testing::TestWithParam<halflazy::HalfCase> {};

TEST_P(HalfLazyLong, ReachesTheOptimumOfTheFullModel) { halflazy::expect_full_optimum(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Models, HalfLazyLong, ::testing::Values(halflazy::HalfCase{"fixnet6", 1}),
                         [](const ::testing::TestParamInfo<halflazy::HalfCase> &i) {
                           return std::string(i.param.model) + "_presolve";
                         });

}  // namespace
