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

#include "mip_check.h"
#include "presolve/presolve.h"
#include "problem/model/problem_record.h"
#include "mip/presolve/road.h"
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

// A model with one mask bit to switch off: each bit the driver reads (first
// word; the second word's 12 and 14) for each of the models.
struct BitCase {
  std::string model;
  int word, bit;
};

inline std::vector<BitCase> bit_cases(const std::vector<std::string> &models) {
  std::vector<BitCase> v;
  const int bits[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32,
                      34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 52};
  for (const std::string &m : models) {
    for (int b : bits) v.push_back({m, 0, b});
    for (int b : {12, 14}) v.push_back({m, 1, b});
  }
  return v;
}

// The test name of a case: model, word and bit.
inline std::string bit_case_name(const ::testing::TestParamInfo<BitCase> &i) {
  return i.param.model + "_w" + std::to_string(i.param.word) + "b" + std::to_string(i.param.bit);
}

}  // namespace miplibpre
