// Every shared Netlib model: the normal matrix factored and solved at 1, 2 and
// 4 threads with the identity ordering and with each method of the ordering
// control (chol_normal.h).
#include "chol_normal.h"

using namespace choltest;


// Every shared Netlib model the reader takes (forplan's row names repeat).
class CholNetlibAll : public ::testing::TestWithParam<std::string> {};
TEST_P(CholNetlibAll, LongNormalMatrixSolves) {
  for (int order : {kIdentityOrder, CHOL_ORDER_AUTO, CHOL_ORDER_AMD, CHOL_ORDER_AMF, CHOL_ORDER_ND})
    check_model(GetParam(), order);
}
INSTANTIATE_TEST_SUITE_P(Netlib, CholNetlibAll, ::testing::ValuesIn(vtest::model_names("netlib", {"forplan"})),
                         [](const auto &info) {
                           std::string s = info.param;
                           for (auto &c : s)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return s;
                         });
