// The flow families on shared MIPLIB 3 fixed-charge networks: the root MIP
// object prepared (implications give the switching binaries), the LP
// relaxation's point; the flow path separator, the MIR/flow separator in its
// flow-cover mode and the multi-commodity-flow separator add cuts to a slot,
// and every cut holds at the model's known optimal solution while the LP
// point violates it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip_check.h"
#include "miproot.h"
#include "mip/cuts/kernel.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/sep_mir_flow.h"
#include "mip/cuts/cuts.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

struct Row {
  const char *model;
  int min_path_cuts;  // the separator finds paths on this network
  int min_flow_covers;
  int min_mcf_cuts;   // the rows hold a multi-commodity network
};
// The path search finds violated paths at the LP point of pp08aCUTS only; on
// the other networks its rows check that nothing invalid comes out.
const Row kRows[] = {{"fixnet6", 0, 1, 1},  {"set1ch", 0, 1, 1},  {"pp08aCUTS", 1, 1, 0}, {"khb05250", 0, 1, 0},
                     {"gesa2_o", 0, 1, 0}, {"rgn", 0, 1, 0},     {"bell5", 0, 1, 1},     {"vpm1", 0, 1, 0}};

class FlowFamiliesAtOptimum : public ::testing::TestWithParam<Row> {};

TEST_P(FlowFamiliesAtOptimum, CutsHoldAtTheKnownOptimumAndCutTheLpPoint) {
  const Row row = GetParam();
  const std::string name = row.model;
  miptest::MiplibModel m(name);
  std::vector<double> opt;
  ASSERT_NO_FATAL_FAILURE(cuttest::read_known_solution(m, name, &opt, true));
  auto *env = reinterpret_cast<Environment *>(m.env);
  auto *rec = reinterpret_cast<vrnlp *>(m.lp);
  MipObject *mip = nullptr;
  ASSERT_NO_FATAL_FAILURE(cuttest::prepare_mip_object(m.env, m.lp, &mip));
  ASSERT_EQ(mip_prepare_root(env, rec, rec, mip, nullptr), 0);
  VRNLPptr relax = nullptr;
  ASSERT_NO_FATAL_FAILURE(cuttest::solve_relaxation(m.env, m.lp, &relax));
  auto *lprec = reinterpret_cast<vrnlp *>(relax);
  const int n = VRNgetnumcols(m.env, m.lp), rows = VRNgetnumrows(m.env, m.lp);
  std::vector<double> x(static_cast<size_t>(n));
  ASSERT_EQ(VRNgetx(m.env, relax, x.data(), 0, n - 1), 0);

  SeparationContext *ctx = nullptr;
  ASSERT_EQ(cut_create_sep_context(env, &ctx, rec, lprec, mip, 0, 0), 0);
  ASSERT_EQ(cut_load_sep_context(env, ctx, rec, lprec, mip, nullptr), 0);
  MipSearchRecord search{};
  search.lp_x = x.data();
  CutPool *pool = nullptr;
  ASSERT_EQ(cut_create_pool(env, rows, 0, &pool), 0);

  // Every live cut of the slot from position `from` on: holds at the optimum,
  // is violated at the LP point.
  auto check_slot = [&](int from, const char *family) {
    CutSet *slot = cut_slot_cutset(pool, 0);
    int count = 0;
    for (int q = from; q < slot->count; ++q) {
      Cut *c = nullptr;
      if (cut_cutset_get(slot, q, &c) != 0 || !c || c->rank < 0) continue;
      ++count;
      double ao = -c->rhs, ax = -c->rhs, big = 1;
      for (int k = 0; k < c->nnz; ++k) {
        EXPECT_LT(c->ind[k], n) << family;
        ao += c->val[k] * opt[static_cast<size_t>(c->ind[k])];
        ax += c->val[k] * x[static_cast<size_t>(c->ind[k])];
        big = std::max(big, std::fabs(c->val[k]));
      }
      EXPECT_LE(ao, 1e-6 * std::max({1.0, std::fabs(c->rhs), big})) << name << ": a " << family
                                                                      << " cut cuts off the known optimum";
      EXPECT_GT(ax, 0.0) << name << ": a " << family << " cut does not cut the LP point";
    }
    return count;
  };

  int paths = 0;
  int64_t nnz = 0;
  ASSERT_EQ(cut_separate_flow_path(env, rec, rec, lprec, mip, &search, ctx, pool, 0, 500, 1000000, &paths, &nnz), 0);
  EXPECT_GE(paths, row.min_path_cuts) << name;
  EXPECT_EQ(check_slot(0, "flow path"), paths);
  if (paths > 3) {
    // The cap: the separator stops at the third cut accepted.
    CutPool *small = nullptr;
    ASSERT_EQ(cut_create_pool(env, rows, 0, &small), 0);
    int three = 0;
    int64_t nz3 = 0;
    ASSERT_EQ(cut_separate_flow_path(env, rec, rec, lprec, mip, &search, ctx, small, 0, 3, 1000000, &three, &nz3), 0);
    EXPECT_EQ(three, 3);
    cut_free_pool(&small);
  }
  // Multi-commodity-flow cuts where the rows hold a network.
  const int before_mcf = cut_slot_cutset(pool, 0)->count;
  int mcf = 0;
  ASSERT_EQ(cut_separate_mcf(env, rec, rec, lprec, mip, &search, ctx, pool, 0, 200, 1000000, &mcf, &nnz), 0);
  EXPECT_EQ(check_slot(before_mcf, "MCF"), mcf);
  EXPECT_GE(mcf, row.min_mcf_cuts) << name;
  // The flow covers last: the MIR and flow-cover separator narrows the global
  // bounds from its base rows, which the other separators would then see.
  const int before = cut_slot_cutset(pool, 0)->count;
  int covers = 0;
  ASSERT_EQ(cut_separate_mir_flow(env, rec, lprec, nullptr, mip, ctx, 500, 1000000, 1, 3, pool, 0, 0, &covers, &nnz),
            0);
  EXPECT_GE(covers, row.min_flow_covers) << name;
  check_slot(before, "flow cover");

  cut_free_pool(&pool);
  cut_free_sep_context(env, &ctx);
  VRNfreeprob(m.env, &relax);
}

INSTANTIATE_TEST_SUITE_P(Miplib, FlowFamiliesAtOptimum, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.model); });

}  // namespace
