// The tableau separators at the root of shared MIPLIB 3 models: on the LP
// relaxation, every cut each separator adds holds at the model's known
// optimal solution and is violated at the LP point; a few rounds (cuts added
// as rows, the relaxation solved again) keep the bound between the LP
// relaxation and the optimum, and raise it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip_check.h"
#include "tableau_fixture.h"
#include "mip/cuts/sep_gomory_frac.h"
#include "mip/cuts/cuts.h"

namespace {

using tabtest::Root;

enum Family { kGomory, kLandp, kDisjunctive };
struct Row {
  Family family;
  const char *name;
  const char *model;
  bool raises;   // the rounds must raise the bound (else only keep it within range)
};
const Row kRows[] = {
    {kGomory, "Gomory", "p0033", true},    {kGomory, "Gomory", "vpm1", true},     {kGomory, "Gomory", "p0282", true},
    {kGomory, "Gomory", "stein27", false}, {kGomory, "Gomory", "misc03", false}, {kGomory, "Gomory", "fixnet6", true},
    {kGomory, "Gomory", "bell5", false},   {kGomory, "Gomory", "gesa2_o", true},
    {kLandp, "LiftProj", "mas76", true},   {kLandp, "LiftProj", "p0033", true},  {kLandp, "LiftProj", "vpm1", true},
    {kLandp, "LiftProj", "misc03", false}, {kLandp, "LiftProj", "fixnet6", true}, {kLandp, "LiftProj", "p0282", false},
    {kDisjunctive, "Disjunctive", "p0033", true},   {kDisjunctive, "Disjunctive", "vpm1", true},
    {kDisjunctive, "Disjunctive", "misc03", false}, {kDisjunctive, "Disjunctive", "fixnet6", true},
    {kDisjunctive, "Disjunctive", "p0282", false},  {kDisjunctive, "Disjunctive", "stein27", false},
};

int separate(const Row &row, Root &root, SeparationContext *ctx, CutPool *pool, LandpState *state, int *cuts) {
  // Each round starts from an empty slot.
  cut_pool_clear_slot(root.e, pool, 0);
  int64_t nnz = 0;
  switch (row.family) {
    case kGomory:
      return cut_separate_gomory(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, ctx, pool, 0, 200,
                                 1000000, 0, 1, nullptr, nullptr, cuts, &nnz);
    case kLandp:
      return cut_separate_landp(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, ctx, pool, 0, 200, 1000000,
                                state, nullptr, 0, cuts, &nnz);
    case kDisjunctive:
      return cut_separate_disjunctive(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, ctx, pool, 0, 200,
                                      1000000, 0, cuts, &nnz);
    default: return 0;
  }
}

class TableauAtOptimum : public ::testing::TestWithParam<Row> {};

TEST_P(TableauAtOptimum, CutsHoldAtTheKnownOptimumAndRaiseTheBound) {
  const Row row = GetParam();
  miptest::MiplibModel m(row.model);
  ASSERT_EQ(m.read, 0);
  const std::vector<double> opt = miptest::known_solution(m.env, m.lp, row.model);
  ASSERT_FALSE(opt.empty());
  ASSERT_TRUE(miptest::at_known_optimum(m.env, m.lp, row.model, opt, 1e-6));
  double zopt = 0;
  {
    std::vector<double> obj(opt.size());
    ASSERT_EQ(VRNgetobj(m.env, m.lp, obj.data(), 0, static_cast<int>(opt.size()) - 1), 0);
    for (size_t j = 0; j < opt.size(); ++j) zopt += obj[j] * opt[j];
  }
  const int sense = VRNgetobjsen(m.env, m.lp);
  Root root(m.env, m.lp);
  ASSERT_EQ(root.status, 0);
  ASSERT_EQ(root.lpstat, 1);
  double zlp = 0;
  VRNgetobjval(m.env, root.relax, &zlp);
  LandpState *state = nullptr;
  ASSERT_EQ(cut_create_landp_state(root.e, &state, 1000), 0);
  double last = zlp;
  int total = 0;
  // The rounds go as the root cut loop's do: a context over the model's rows,
  // the slot's cuts merged into the pool and installed as rows of the LP.
  int read_position = 0;
  for (int round = 0; round < 3; ++round) {
    SeparationContext *ctx = root.ctx;
    if (round > 0) {
      ctx = nullptr;
      ASSERT_EQ(cut_create_sep_context(root.e, &ctx, root.rec, root.lprec, root.mip, 0, 0), 0);
    }
    int cuts = 0;
    ASSERT_EQ(separate(row, root, ctx, root.pool, state, &cuts), 0);
    const int n = static_cast<int>(opt.size());
    std::vector<double> xlp(ctx->x, ctx->x + n);
    CutSet *set = cut_slot_cutset(root.pool, 0);
    int added = 0;
    for (int p = 0; p < set->count; ++p) {
      Cut *c = nullptr;
      if (cut_cutset_get(set, p, &c) || !c || c->rank < 0) continue;
      EXPECT_LE(tabtest::scaled_violation(c, opt), 1e-6)
          << row.model << " round " << round << ": a " << row.name << " cut cuts off the known optimum";
      EXPECT_GT(tabtest::scaled_violation(c, xlp), 0) << row.model << ": a " << row.name << " cut the LP point meets";
      ++added;
    }
    // Bounds the separator tightened stay around the optimum.
    for (int j = 0; j < n; ++j) {
      EXPECT_GE(opt[static_cast<size_t>(j)], root.mip->lower_bounds[j] - 1e-6) << row.model << " column " << j;
      EXPECT_LE(opt[static_cast<size_t>(j)], root.mip->upper_bounds[j] + 1e-6) << row.model << " column " << j;
    }
    if (round > 0) cut_free_sep_context(root.e, &ctx);
    total += added;
    if (added == 0) break;
    const int rows_before = VRNgetnumrows(m.env, root.relax);
    ASSERT_EQ(cut_merge_slot_into_pool(root.e, root.pool, 0, &read_position, nullptr), 0);
    ASSERT_EQ(cut_install_cuts_as_rows(root.e, root.lprec, root.pool, 0), 0);
    ASSERT_GT(VRNgetnumrows(m.env, root.relax), rows_before);
    ASSERT_EQ(VRNlpopt(m.env, root.relax), 0);
    ASSERT_EQ(VRNgetstat(m.env, root.relax), 1);
    double z = 0;
    VRNgetobjval(m.env, root.relax, &z);
    EXPECT_GE(sense * z, sense * last - 1e-6 * (1 + std::fabs(last)));
    EXPECT_LE(sense * z, sense * zopt + 1e-6 * (1 + std::fabs(zopt)))
        << row.model << ": the " << row.name << " cuts took the bound beyond the optimum";
    last = z;
  }
  cut_free_landp_state(root.e, &state);
  EXPECT_GT(total, 0) << row.model << ": no " << row.name << " cut";
  if (row.raises && std::fabs(zopt - zlp) > 1e-6) {
    EXPECT_GT(sense * last, sense * zlp + 1e-9) << row.model << ": the bound did not move";
  }
}

INSTANTIATE_TEST_SUITE_P(Miplib, TableauAtOptimum, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                           return std::string(info.param.name) + "_" + info.param.model;
                         });

}  // namespace
