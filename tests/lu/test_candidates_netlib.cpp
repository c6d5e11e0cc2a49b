// The candidate kernel on the Netlib models: with all structural columns (and,
// in a second setting, the slacks too) as candidates it chooses a basis whose
// factor reproduces B and whose condition estimate stays below 1e16, completed
// with the right kinds of logical columns, bit-identically between the two
// position widths of one precision; and its dependent-equality search finds
// (#equality rows - numerical rank of the equality rows) rows, as the square
// kernel's does.  The whole set carries the netlib label (Release build);
// test_candidates covers the small models in the unit label.
#include <gtest/gtest.h>

#include "test_candidates_netlib.h"

namespace {

class CandidatesNetlib : public ::testing::TestWithParam<std::string> {};

TEST_P(CandidatesNetlib, ChosenBasesAndDependentRows) {
  cnet::check_model(GetParam(), /*all_variants=*/true, /*rank_limit=*/2e8);
}

INSTANTIATE_TEST_SUITE_P(Models, CandidatesNetlib, ::testing::ValuesIn(cnet::model_names()),
                         [](const ::testing::TestParamInfo<std::string> &i) {
                           std::string s = i.param;
                           for (auto &ch : s)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

}  // namespace
