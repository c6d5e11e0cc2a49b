// search_state: a problem brought to the state node-level tests start
// from: its MIP data, a prepared MIP object with its search structures, the
// node LP and the search record (each made when missing).
#pragma once

#include <gtest/gtest.h>

#include "mip/node/node_lp.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/mip_data/holder.h"
#include "problem/problem.h"

namespace miptest {

// Fatal test failures when a step fails (callers check HasFatalFailure).
inline void prepare_search_state(Environment *env, vrnlp *p) {
  if (!p->mip) {
    ASSERT_EQ(mip_reset_problem_mip_data(env, p), 0);
  }
  ASSERT_EQ(mip_prepare_mip_object(env, p, 0, 0, nullptr), 0);
  ASSERT_EQ(mip_setup_search_structures(env, p, p->mip->mip_object), 0);
  if (!p->relaxation_lp) {
    ASSERT_EQ(mip_create_node_lp(env, p), 0);
  }
  if (!p->mip->search) {
    ASSERT_EQ(mip_create_search_record(env, p), 0);
  }
}

}  // namespace miptest
