// The horizon of a search's run record: the node balance and the count
// average that the progress check and the node cut rounds read are moving
// averages whose decay follows the pass's first checkpoint, 0.2^(5 / C),
// from the root on (no checkpoint: the longest memory, 0.9999).  A search
// stopped by a node limit long before its first checkpoint still shows the
// decay its root gave the record: on the presolved problem (an unreduced
// copy when presolve changed nothing, as on stein27), which the run keeps for
// the search to be taken up, when restarts are armed; on the problem itself
// with presolve off, where no restart is possible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "mip_check.h"
#include "mip/records/object.h"
#include "mip/records/run_record.h"
#include "presolve/records/record.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "virnolib.h"

namespace {

struct Case {
  const char *model;
  int presolve;  // VRN_PARAM_PREIND
  bool armed;    // presolve on: the search runs on a presolved problem and may restart
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.model << ", presolve " << c.presolve; }

class RunHorizon : public ::testing::TestWithParam<Case> {};

// The decay of a horizon h, as the run record derives it.
double decay_of(double h) { return h <= 0 ? 0.9999 : std::min(std::pow(0.2, 5.0 / h), 0.9999); }

TEST_P(RunHorizon, TheRootGivesTheRunRecordThePassCheckpointAsItsHorizon) {
  const Case c = GetParam();
  miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_PREIND, c.presolve);
    VRNsetlongparam(e, VRN_PARAM_NODELIM, 3);
  });
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int status = VRNgetstat(m.env, m.lp);
  ASSERT_TRUE(status == 105 || status == 106) << "status " << status;   // the node limit
  auto *lp = reinterpret_cast<vrnlp *>(m.lp);
  // The problem the search ran on: the presolved one (reduced, or an
  // unreduced copy) with presolve on.
  ASSERT_EQ(lp->presolve != nullptr, c.armed);
  vrnlp *searched = c.armed ? lp->presolve->reduced : lp;
  ASSERT_NE(searched, nullptr);
  ASSERT_NE(searched->mip, nullptr);
  const MipObject *mip = searched->mip->mip_object;
  ASSERT_NE(mip, nullptr);
  ASSERT_NE(mip->run_record, nullptr);
  const int64_t checkpoint = mip->summary.restart_node_limit;
  if (c.armed) {
    // Restarts armed: the first checkpoint lies past the nodes the limit allows.
    EXPECT_GT(checkpoint, 3);
  } else {
    EXPECT_LE(checkpoint, 0);
  }
  EXPECT_EQ(mip->run_record->balance_decay, decay_of(static_cast<double>(checkpoint))) << "checkpoint " << checkpoint;
  EXPECT_EQ(mip->run_record->count_decay, decay_of(static_cast<double>(checkpoint)));
}

const Case kCases[] = {{"stein27", 1, true}, {"stein27", 0, false}, {"misc03", 1, true},
                       {"misc03", 0, false},  {"fixnet6", 1, true},  {"fixnet6", 0, false}};

std::string case_name(const ::testing::TestParamInfo<Case> &info) {
  return std::string(info.param.model) + (info.param.presolve ? "_presolve" : "_no_presolve");
}

INSTANTIATE_TEST_SUITE_P(Miplib, RunHorizon, ::testing::ValuesIn(kCases), case_name);

}  // namespace
