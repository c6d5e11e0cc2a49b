// Every shared Netlib model: the normal matrix factored and solved at 1, 2 and
// 4 threads with the identity ordering (chol_normal.h).
#include "chol_normal.h"

using namespace choltest;


// Every shared Netlib model the reader takes (forplan's row names repeat).
class CholNetlibAll : public ::testing::TestWithParam<std::string> {};
TEST_P(CholNetlibAll, LongNormalMatrixSolves) { check_model(GetParam(), false); }
INSTANTIATE_TEST_SUITE_P(Netlib, CholNetlibAll, ::testing::ValuesIn(vtest::model_names("netlib", {"forplan"})),
                         [](const auto &info) {
                           std::string s = info.param;
                           for (auto &c : s)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return s;
                         });
