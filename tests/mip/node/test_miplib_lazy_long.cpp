// fixnet6 with half of its rows lazy reaches the optimum of the full model
// (presolve on; about a minute): label miplib_long.
#include <gtest/gtest.h>

#include <string>

#include "../cuts/halflazy.h"
#include "mip/search/sequential.h"

namespace {

// The searches of this program hand their trees to their workers right after
// the root (a search of several threads otherwise works a small tree on its
// own thread first): the workers are what these trees exercise.
const bool g_tree_at_once = (mip_set_tree_work_before_workers(0), true);

class HalfLazyLong : public ::testing::TestWithParam<halflazy::HalfCase> {};

TEST_P(HalfLazyLong, ReachesTheOptimumOfTheFullModel) { halflazy::expect_full_optimum(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Models, HalfLazyLong, ::testing::Values(halflazy::HalfCase{"fixnet6", 1}),
                         [](const ::testing::TestParamInfo<halflazy::HalfCase> &i) {
                           return std::string(i.param.model) + "_presolve";
                         });

}  // namespace
