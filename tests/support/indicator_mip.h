// A small prepared MIP object whose presolved indicator set the tests of the
// indicator services fill (dense rows, bounds and types as miptest::DenseMip).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip_fixture.h"
#include "mip/records/object.h"
#include "mip/structure/implications.h"
#include "problem/problem.h"
#include "../gc/indcheck.h"

namespace indtest {

// A prepared MIP object with the indicators as its presolved set.
struct IndMip : miptest::DenseMip {
  IndMip(const std::vector<double> &lb, const std::vector<double> &ub, const char *types,
         const std::vector<std::vector<double>> &rows, const std::string &sense, const std::vector<double> &rhs,
         const std::vector<Entry> &entries)
      : DenseMip(lb, ub, types, rows, sense, rhs) {
    prepare();
    implications();
    object()->transformed_rows = static_cast<int>(rows.size());
    EXPECT_EQ(mip_create_indicator_set(environment(), static_cast<int>(entries.size()), &set), 0);
    for (const Entry &e : entries)
      EXPECT_EQ(mip_add_indicator_to_set(environment(), set, e.z, e.s, e.complemented, e.sense, e.rhs, -1, nullptr),
                0);
    EXPECT_EQ(mip_index_indicators_by_indicator_column(environment(), set, static_cast<int>(lb.size()), 1), 0);
  }
  ~IndMip() { mip_free_indicator_set(environment(), &set); }
  ImplicationStore *store() const { return static_cast<ImplicationStore *>(object()->implications.owned); }
  IndicatorSet *set = nullptr;
};

}  // namespace indtest
