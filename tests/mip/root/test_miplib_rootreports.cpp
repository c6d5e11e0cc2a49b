// The root's reports to the search's run record: the root relaxation is
// reported once, and every round of the root cut loop after the first reports
// the bound the last round's cuts gave, with the number of cuts that round
// added.  So on a model whose cuts raise the root bound, the record holds
// more than one root report, its first bound is the root relaxation's, its
// last root bound is at least the first and never above the known optimum,
// and it counts the cuts the rounds added.  The settings learned after a
// restart and the parallel search's checkpoint read these values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mip_check.h"
#include "mip/records/object.h"
#include "mip/records/run_record.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

class RootReports : public ::testing::TestWithParam<const char *> {};

TEST_P(RootReports, EveryCutRoundReportsTheBoundItsCutsGave) {
  const char *model = GetParam();
  double optimum = 0;   // the known optimum (each model minimises)
  ASSERT_TRUE(vtest::known_optimum("miplib3", model, &optimum));
  miptest::MiplibModel m(model, [&](VRNENVptr e) {
    // Presolve off: the record's bounds are in the model's own objective.
    VRNsetintparam(e, VRN_PARAM_PREIND, 0);
    VRNsetlongparam(e, VRN_PARAM_NODELIM, 1);
  });
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  auto *lp = reinterpret_cast<vrnlp *>(m.lp);
  ASSERT_NE(lp->mip, nullptr);
  const MipObject *mip = lp->mip->mip_object;
  ASSERT_NE(mip, nullptr);
  ASSERT_NE(mip->run_record, nullptr);
  int64_t reports = 0, last_iterations = 0;
  int cuts = 0;
  double first = 0, last = 0;
  mip_get_root_progress(reinterpret_cast<Environment *>(m.env), mip->run_record, &reports, &cuts, &last_iterations, &first, &last);
  // The relaxation and at least one round after the first.
  EXPECT_GE(reports, 2);
  EXPECT_GT(cuts, 0);
  EXPECT_GE(last_iterations, 0);
  const double tol = 1e-6 * (1 + std::fabs(optimum));
  // The cuts raised the bound, and kept the optimum.
  EXPECT_GT(last, first + tol) << "first " << first << " last " << last;
  EXPECT_LE(last, optimum + tol);
}

// Models whose root relaxation is far below the optimum and whose cuts close
// much of the gap.
const char *const kModels[] = {"fixnet6", "misc03", "gesa2_o"};

std::string case_name(const ::testing::TestParamInfo<const char *> &info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(Miplib, RootReports, ::testing::ValuesIn(kModels), case_name);

}  // namespace
