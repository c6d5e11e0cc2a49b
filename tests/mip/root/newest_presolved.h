// The end of a repeated presolve's check on a MIPLIB model: the newest
// presolved problem searched, its incumbent postsolved to the model as read,
// and that incumbent checked there at the known optimum.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/presolve/road.h"
#include "mip_check.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace miptest {

inline void expect_newest_search_at_optimum(MiplibModel &m, vrnlp *V, const std::string &name) {
  Environment *env = reinterpret_cast<Environment *>(m.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(m.lp);
  ASSERT_EQ(VRNmipopt(m.env, reinterpret_cast<VRNLPptr>(V)), 0);
  ASSERT_EQ(post_unpresolve_mip(env, lp), 0);
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
  IncumbentRecord *r = nullptr;
  ASSERT_TRUE(mip_incumbent_exists(lp->mip->mip_object->incumbent, &r));
  const std::vector<double> x(r->x, r->x + lp->data->ncols);
  const IncumbentCheck back = check_incumbent(m.env, m.lp, x, 1e-5);
  EXPECT_TRUE(back.feasible) << back.why;
  EXPECT_NEAR(back.objective, optimum, 1e-6 * std::max(1.0, std::fabs(optimum)) + 1e-4 * std::fabs(optimum));
}

}  // namespace miptest
