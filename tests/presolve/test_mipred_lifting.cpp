// Hydraulic lifting on the presolve record of crafted rows: the lifted row
// keeps exactly the integer points of its box (checked by enumeration), the
// counts and the line; the skip rules (box size, gain threshold); and whole MIP
// solves with the reduction switched on against the enumerated optimum.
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

// One inequality row over integer columns.
struct Row {
  std::string name;
  std::vector<double> a, lb, ub;
  char sense;
  double rhs;
  std::string ctype;
};

struct OnRecord : vtest::DenseModel {
  explicit OnRecord(const Row &r)
      : vtest::DenseModel(1, std::vector<double>(r.a.size(), 0.0), r.lb, r.ub, {r.a}, std::string(1, r.sense),
                          {r.rhs}, {}, {{VRN_PARAM_MIPDISPLAY, 0}}) {
    VRNCHANNELptr res = nullptr;
    VRNgetchannels(env, &res, nullptr, nullptr, nullptr);
    VRNaddfuncdest(env, res, &results, &vtest::TextCapture::put);
  }
  ~OnRecord() {
    if (lp) pre_discard_presolve(E(env), L(lp));
  }
  // The record of the model as loaded (set up as for a continuous model),
  // with the column types the MIP presolve gives it.
  PresolveRecord *setup(const Row &r) { return mipred::setup_typed_record(E(env), L(lp), r.ctype); }
  vtest::TextCapture results;
};

// The row's coefficients and side in the record (sense as given).
void read_row(const PresolveRecord *rec, const Row &r, std::vector<double> *a, double *rhs) {
  a->assign(r.a.size(), 0.0);
  for (int64_t k = rec->row_beg[0]; k < rec->row_beg[1]; ++k)
    if (rec->col_active[rec->row_ind[k]] >= 0) (*a)[rec->row_ind[k]] += rec->row_val[k];
  *rhs = r.sense == 'L' ? rec->row_hi[0] : rec->row_lo[0];
}

// Every integer point of the box satisfies the old row exactly when it
// satisfies the new one.
void expect_same_points(const Row &r, const std::vector<double> &a, double rhs) {
  const int n = static_cast<int>(r.a.size());
  std::vector<double> x(n);
  std::function<void(int)> rec = [&](int j) {
    if (j == n) {
      double old_act = 0, new_act = 0;
      for (int k = 0; k < n; ++k) {
        old_act += r.a[k] * x[k];
        new_act += a[k] * x[k];
      }
      const bool before = r.sense == 'L' ? old_act <= r.rhs + 1e-9 : old_act >= r.rhs - 1e-9;
      const bool after = r.sense == 'L' ? new_act <= rhs + 1e-9 : new_act >= rhs - 1e-9;
      ASSERT_EQ(before, after) << "at a point of the box";
      return;
    }
    for (double v = r.lb[j]; v <= r.ub[j]; v += 1) {
      x[j] = v;
      rec(j + 1);
    }
  };
  rec(0);
}

TEST(HydraulicLifting, KnapsackRowBecomesThreeThreeThree) {
  const Row r{"knapsack", {3, 5, 7}, {0, 0, 0}, {1, 1, 1}, 'L', 14, "BBB"};
  OnRecord m(r);
  PresolveRecord *rec = m.setup(r);
  ASSERT_NE(rec, nullptr);
  const int64_t before = rec->coefs_changed;
  ASSERT_EQ(pre_hydraulic_lifting(E(m.env), rec), 0);
  std::vector<double> a;
  double rhs = 0;
  read_row(rec, r, &a, &rhs);
  EXPECT_EQ(a, (std::vector<double>{3, 3, 3}));
  EXPECT_DOUBLE_EQ(rhs, 6);
  EXPECT_EQ(rec->coefs_changed - before, 2);  // y and z; the side moved twice more
  EXPECT_NE(m.results.text.find("Hydraulic lifting modified 3 coefficients\n"), std::string::npos) << m.results.text;
  expect_same_points(r, a, rhs);
}

TEST(HydraulicLifting, LiftedRowsKeepTheirIntegerPoints) {
  const std::vector<Row> rows = {
      {"G row", {-3, -5, -7}, {0, 0, 0}, {1, 1, 1}, 'G', -14, "BBB"},
      {"mixed ints", {4, 6, 5, 3}, {0, 0, 0, 0}, {1, 2, 1, 3}, 'L', 17, "BIBI"},
      {"negative", {4, -3, 6, 2}, {0, 0, 0, 0}, {1, 1, 1, 2}, 'L', 7, "BBBI"},
      {"with shift", {5, 8, 3, 9}, {0, 1, 0, 0}, {1, 3, 1, 1}, 'L', 30, "BIBB"},
      {"covering", {2, 3, 4, 5, 6}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, 'G', 7, "BBBBB"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    OnRecord m(r);
    PresolveRecord *rec = m.setup(r);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(pre_hydraulic_lifting(E(m.env), rec), 0);
    std::vector<double> a;
    double rhs = 0;
    read_row(rec, r, &a, &rhs);
    expect_same_points(r, a, rhs);
  }
}

TEST(HydraulicLifting, SkipRulesAndTheGainThreshold) {
  struct Case {
    Row r;
    bool changes;
  };
  const std::vector<Case> cases = {
      // t* = 20 - 6 * 3.332 = 0.008 <= 0.001 * 20: the side stays (general integers, no probes).
      {{"small gain", {3.332, 3.332}, {0, 0}, {10, 10}, 'L', 20, "II"}, false},
      // The integer box is one point.
      {{"single point", {2, 3}, {1, 2}, {1, 2}, 'L', 9, "II"}, false},
      // 1e5 x 1e5 = 1e10 points: skipped.
      {{"huge box", {1, 1}, {0, 0}, {99999, 99999}, 'L', 5.5, "II"}, false},
      // Only one integer column.
      {{"one integer", {2, 3}, {0, 0}, {1, 4}, 'L', 4, "BC"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.r.name);
    OnRecord m(c.r);
    PresolveRecord *rec = m.setup(c.r);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(pre_hydraulic_lifting(E(m.env), rec), 0);
    std::vector<double> a;
    double rhs = 0;
    read_row(rec, c.r, &a, &rhs);
    EXPECT_EQ(a, c.r.a);
    EXPECT_EQ(rhs, c.r.rhs);
    EXPECT_EQ(m.results.text.find("Hydraulic lifting"), std::string::npos);
  }
}

// Whole solves with hidden 1092 on: the enumerated optimum, a feasible
// incumbent in the original model.
TEST(HydraulicLifting, WholeSolvesKeepTheOptimum) {
  mipred::TinyMip t;
  t.obj = {-5, -4, -6, -3, -7};
  t.lb.assign(5, 0.0);
  t.ub.assign(5, 1.0);
  t.rows = {{3, 5, 7, 2, 4}, {6, 2, 3, 5, 1}};
  t.sense = "LL";
  t.rhs = {11, 9};
  t.ctype = "BBBBB";
  std::vector<std::function<void(VRNENVptr)>> settings;
  for (int on : {0, 1}) settings.push_back([on](VRNENVptr env) { VRNsetintparam(env, 1092, on); });
  mipred::expect_solves_reach_optimum(t, settings);
}

}  // namespace
