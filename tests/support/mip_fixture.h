// Small generated MIPs for the tests of the MIP passes: a problem over dense
// rows with its column types and bounds, turned into a MIP object with its
// search structures, and on request its clique table and implication store.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "mip/structure/cliques.h"
#include "mip/structure/implications.h"
#include "mip/records/object.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "test_support.h"
#include "virnolib.h"

namespace miptest {

// The problem is loaded as a minimisation (objective 0 unless given), the
// given integer parameters set first; the types and then both bounds of every
// column are set through the library, and the problem's MIP data made ready.
// prepare() builds the MIP object and its search structures.
struct DenseMip : vtest::DenseModel {
  DenseMip(const std::vector<double> &lb, const std::vector<double> &ub, const char *types,
           const std::vector<std::vector<double>> &rows, const std::string &sense, const std::vector<double> &rhs,
           const std::vector<double> &obj = {}, std::initializer_list<std::pair<int, int>> intparams = {})
      : vtest::DenseModel(1, obj.empty() ? std::vector<double>(lb.size(), 0.0) : obj, lb, ub, rows, sense, rhs, {},
                          intparams) {
    EXPECT_EQ(VRNcopyctype(env, lp, types), 0);
    for (int j = 0; j < static_cast<int>(lb.size()); ++j) {
      const char both[] = {'L', 'U'};
      const int idx[] = {j, j};
      const double v[] = {lb[static_cast<size_t>(j)], ub[static_cast<size_t>(j)]};
      EXPECT_EQ(VRNchgbds(env, lp, 2, idx, both, v), 0);
    }
    if (!record()->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(environment(), record()), 0);
    }
  }
  void prepare() {
    EXPECT_EQ(mip_prepare_mip_object(environment(), record(), 0, 0, nullptr), 0);
    ASSERT_NE(object(), nullptr);
    EXPECT_EQ(mip_setup_search_structures(environment(), record(), object()), 0);
  }
  // An empty clique table over the columns.
  void clique_table() {
    EXPECT_EQ(mip_clique_table_create(environment(), &object()->cliques, VRNgetnumcols(env, lp), 1, nullptr), 0);
  }
  void clique(std::vector<int32_t> literals, int kind = CLIQUE_KIND_ROW) {
    EXPECT_EQ(mip_clique_table_add(environment(), object()->cliques, static_cast<int>(literals.size()),
                                   literals.data(), kind, nullptr, nullptr),
              0);
  }
  // An empty implication store over the rows and columns.
  void implications() {
    EXPECT_EQ(mip_setup_implications(environment(), object(), VRNgetnumrows(env, lp), VRNgetnumcols(env, lp)), 0);
  }
  MipObject *object() const { return record()->mip ? record()->mip->mip_object : nullptr; }
  Environment *environment() const { return reinterpret_cast<Environment *>(env); }
  vrnlp *record() const { return reinterpret_cast<vrnlp *>(lp); }
};

}  // namespace miptest
