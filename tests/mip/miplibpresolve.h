// The checks of the MIPLIB presolve suites: a model solved with a presolve
// setting ends with the known optimum (or within the gap at status 102), never
// with an incumbent better than the optimum or a bound beyond it, and its
// postsolved incumbent passes the check on the model as read; the known
// optimal solution, given as the start with hidden parameter 1085 at 2, is
// never found violated by a presolve pass.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mipcheck.h"
#include "presolve/presolve.h"
#include "problem/lprecord.h"
#include "mip/mippresolve.h"
#include "test_support.h"
#include "virnolib.h"

namespace miplibpre {

// One thread and the given settings.
struct Model : miptest::MiplibModel {
  Model(const std::string &name, const std::function<void(VRNENVptr)> &settings)
      : miptest::MiplibModel(name, [settings](VRNENVptr e) {
          VRNsetintparam(e, VRN_PARAM_THREADS, 1);
          if (settings) settings(e);
        }) {}
};

inline void solves_to_the_known_optimum(const std::string &name, const std::function<void(VRNENVptr)> &settings) {
  SCOPED_TRACE(name);
  Model m(name, settings);
  miptest::expect_known_optimum(m, name, nullptr, 1e-5);
}

// The known solution as the start, hidden 1085 at 2, reduction kind 1: no
// presolve pass finds it violated.
inline void reference_survives(const std::string &name, const std::function<void(VRNENVptr)> &settings = {}) {
  SCOPED_TRACE(name);
  Model m(name, [settings](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_REDUCE, 1);
    reinterpret_cast<Environment *>(e)->lp_params->presolve_retry_mode = 2;
    if (settings) settings(e);
  });
  ASSERT_EQ(m.read, 0);
  const auto xs = miptest::known_solution(m.env, m.lp, name);
  ASSERT_FALSE(xs.empty());
  ASSERT_TRUE(miptest::at_known_optimum(m.env, m.lp, name, xs, 1e-5));
  ASSERT_EQ(VRNcopystart(m.env, m.lp, nullptr, nullptr, xs.data(), nullptr, nullptr, nullptr), 0);
  const long long before = pre_reference_violation_count();
  const int st = pre_mip_presolve(reinterpret_cast<Environment *>(m.env), reinterpret_cast<vrnlp *>(m.lp), 0, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(pre_reference_violation_count(), before);
  pre_discard_presolve(reinterpret_cast<Environment *>(m.env), reinterpret_cast<vrnlp *>(m.lp));
}

// Settings: the reduction kind, or one mask bit of the first MIP word set.
inline std::function<void(VRNENVptr)> reduce(int r) {
  return [r](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_REDUCE, r); };
}
inline std::function<void(VRNENVptr)> mask_bit(int word, int bit) {
  return [word, bit](VRNENVptr e) {
    MipParams *M = reinterpret_cast<Environment *>(e)->mip_params;
    if (word == 0) M->reduction_mask_mip |= 1LL << bit;
    else M->reduction_mask_mip2 |= 1LL << bit;
  };
}

}  // namespace miplibpre
