// Coefficient reduction with an auxiliary LP on the presolve record of crafted
// rows: the rewritten row keeps exactly the integer points of its box (checked
// by enumeration), the documented example, the rows left alone, the store that
// answers a repeated row; and whole MIP solves at VRN_PARAM_COEREDIND 3 against
// the enumerated optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mip/presolve/road.h"
#include "presolve/records/record_int.h"
#include "presolve/presolve.h"
#include "presolve/records/lifecycle.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "mipredfixture.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using mipred::E;
using mipred::L;

// Rows over the same columns.
struct Rows {
  std::string name;
  std::vector<std::vector<double>> a;
  std::vector<double> lb, ub;
  std::string sense;
  std::vector<double> rhs;
  std::string ctype;
};

struct OnRecord : vtest::DenseModel {
  explicit OnRecord(const Rows &r)
      : vtest::DenseModel(1, std::vector<double>(r.lb.size(), 0.0), r.lb, r.ub, r.a, r.sense, r.rhs, {},
                          {{VRN_PARAM_MIPDISPLAY, 0}}) {}
  ~OnRecord() {
    if (lp) pre_discard_presolve(E(env), L(lp));
  }
  // The record as loaded (set up as for a continuous model), with the column
  // types the MIP presolve gives it.
  PresolveRecord *setup(const Rows &r) { return mipred::setup_typed_record(E(env), L(lp), r.ctype); }
};

// Row i as the record holds it: coefficients and its one side.
void read_row(const PresolveRecord *rec, const Rows &r, int i, std::vector<double> *a, double *rhs) {
  a->assign(r.lb.size(), 0.0);
  for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k)
    if (rec->col_active[rec->row_ind[k]] >= 0) (*a)[rec->row_ind[k]] += rec->row_val[k];
  *rhs = r.sense[i] == 'L' ? rec->row_hi[i] : rec->row_lo[i];
}

void expect_same_points(const Rows &r, int i, const std::vector<double> &a, double rhs) {
  const int n = static_cast<int>(r.lb.size());
  std::vector<double> x(n);
  int differ = 0;
  std::function<void(int)> rec = [&](int j) {
    if (j == n) {
      double old_act = 0, new_act = 0;
      for (int k = 0; k < n; ++k) {
        old_act += r.a[i][k] * x[k];
        new_act += a[k] * x[k];
      }
      const bool before = r.sense[i] == 'L' ? old_act <= r.rhs[i] + 1e-9 : old_act >= r.rhs[i] - 1e-9;
      const bool after = r.sense[i] == 'L' ? new_act <= rhs + 1e-9 : new_act >= rhs - 1e-9;
      differ += before != after;
      return;
    }
    for (double v = r.lb[j]; v <= r.ub[j]; v += 1) {
      x[j] = v;
      rec(j + 1);
    }
  };
  rec(0);
  EXPECT_EQ(differ, 0) << "row " << i;
}

TEST(CoefficientLp, DocumentedRowAndTheStore) {
  // 3x + 3y + 5z <= 6 twice (the second answered from the store).
  const Rows r{"example", {{3, 3, 5}, {3, 3, 5}}, {0, 0, 0}, {1, 1, 1}, "LL", {6, 6}, "BBB"};
  OnRecord m(r);
  PresolveRecord *rec = m.setup(r);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(pre_coef_reduce_lp(E(m.env), rec), 0);
  for (int i = 0; i < 2; ++i) {
    std::vector<double> a;
    double rhs = 0;
    read_row(rec, r, i, &a, &rhs);
    EXPECT_EQ(a, (std::vector<double>{1, 1, 2})) << i;
    EXPECT_DOUBLE_EQ(rhs, 2) << i;
  }
  ASSERT_NE(rec->coef_store, nullptr);
  // One entry for the row and one for its improved form: the repeat added none.
  EXPECT_EQ(rec->coef_store->count, 2);
}

TEST(CoefficientLp, RowsLeftAlone) {
  const std::vector<Rows> cases = {
      {"equality", {{3, 3, 5}}, {0, 0, 0}, {1, 1, 1}, "E", {6}, "BBB"},
      {"continuous column", {{3, 3, 5}}, {0, 0, 0}, {1, 1, 1}, "L", {6}, "BBC"},
      {"single entry", {{0, 0, 5}}, {0, 0, 0}, {1, 1, 1}, "L", {3}, "BBB"},
      {"far lower bound", {{3, 3, 5}}, {-2e6, 0, 0}, {1, 1, 1}, "L", {6}, "IBB"},
      {"far upper bound", {{-3, 3, 5}}, {0, 0, 0}, {2e6, 1, 1}, "L", {6}, "IBB"},
  };
  for (const Rows &r : cases) {
    SCOPED_TRACE(r.name);
    OnRecord m(r);
    PresolveRecord *rec = m.setup(r);
    ASSERT_NE(rec, nullptr);
    const int64_t before = rec->coefs_changed;
    ASSERT_EQ(pre_coef_reduce_lp(E(m.env), rec), 0);
    EXPECT_EQ(rec->coefs_changed, before);
  }
}

TEST(CoefficientLp, RewrittenRowsKeepTheirIntegerPoints) {
  const std::vector<Rows> cases = {
      {"knapsack", {{4, 5, 6, 7, 9}}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, "L", {15}, "BBBBB"},
      {"G row", {{-3, -3, -5}}, {0, 0, 0}, {1, 1, 1}, "G", {-6}, "BBB"},
      {"negative coefficient", {{4, -5, 6, 7}}, {0, 0, 0, 0}, {1, 1, 1, 1}, "L", {8}, "BBBB"},
      {"general integers", {{3, 4, 7}}, {0, 0, 0}, {2, 3, 1}, "L", {11}, "IIB"},
      {"shifted bounds", {{2, 3, 5}}, {1, 0, 0}, {3, 2, 1}, "L", {12}, "IIB"},
      {"fractional", {{1.5, 2.5, 3.5}}, {0, 0, 0}, {1, 1, 1}, "L", {4.2}, "BBB"},
      {"covering", {{2, 3, 4, 6}}, {0, 0, 0, 0}, {1, 1, 1, 1}, "G", {7}, "BBBB"},
      {"repeated groups", {{2, 2, 3, 3, 5}}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, "L", {7}, "BBBBB"},
  };
  int rewritten = 0;
  for (const Rows &r : cases) {
    SCOPED_TRACE(r.name);
    OnRecord m(r);
    PresolveRecord *rec = m.setup(r);
    ASSERT_NE(rec, nullptr);
    const int64_t before = rec->coefs_changed;
    ASSERT_EQ(pre_coef_reduce_lp(E(m.env), rec), 0);
    rewritten += rec->coefs_changed > before;
    std::vector<double> a;
    double rhs = 0;
    read_row(rec, r, 0, &a, &rhs);
    expect_same_points(r, 0, a, rhs);
  }
  EXPECT_GE(rewritten, 3);
}

// Whole solves with the reduction asked for: the enumerated optimum and a
// feasible incumbent in the original model.
TEST(CoefficientLp, WholeSolvesKeepTheOptimum) {
  mipred::TinyMip t;
  t.obj = {-5, -4, -6, -3, -7, -2};
  t.lb.assign(6, 0.0);
  t.ub.assign(6, 1.0);
  t.rows = {{3, 3, 5, 0, 0, 1}, {0, 4, 5, 6, 7, 0}, {2, 0, 3, 3, 0, 4}};
  t.sense = "LLL";
  t.rhs = {6, 12, 7};
  t.ctype = "BBBBBB";
  std::vector<std::function<void(VRNENVptr)>> settings;
  for (int level : {2, 3}) settings.push_back([level](VRNENVptr env) { VRNsetintparam(env, VRN_PARAM_COEREDIND, level); });
  mipred::expect_solves_reach_optimum(t, settings);
}

}  // namespace
