// The cover separators on shared MIPLIB 3 models: the root preparation of the
// cover rows on the MIP object, a root context over the LP relaxation, then
// the cover separator with each family alone and all together, and the
// enumerated covers: every cut that reaches the slot (and the local set) holds
// at the model's known optimal solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip_check.h"
#include "miproot.h"
#include "mip/cuts/cuts.h"
#include "mip/cuts/kernel.h"
#include "mip/cuts/covers.h"
#include "mip/pools/cut_pool.h"
#include "mip/structure/cliques.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// The three flags go unchanged into both cut_separate_covers calls of the loop, 1 to run a family
// and 0 to leave it out; what only labels the output and the failures.
struct CoverSetup {
  const char *what;
  int knapsack, gub, local;
};
const CoverSetup kSetups[] = {{"knapsack covers", 1, 0, 0}, {"GUB covers", 0, 1, 0}, {"local covers", 0, 0, 1},
                         {"all covers", 1, 1, 1}};

class CoversAtOptimum : public ::testing::TestWithParam<const char *> {};

// The root preparation and the LP relaxation are done once and shared by the four setups and the
// enumerated covers. Each setup builds its own context, pool and search record, so its cut count
// owes nothing to the setup before it.
TEST_P(CoversAtOptimum, EveryCutHoldsAtTheKnownOptimum) {
  const std::string name = GetParam();
  miptest::MiplibModel m(name);
  std::vector<double> opt;
  // A failed ASSERT inside a helper returns from that helper alone; the wrapper is what stops the
  // test here, before an unfilled point is used.
  ASSERT_NO_FATAL_FAILURE(cuttest::read_known_solution(m, name, &opt, false));
  auto *env = reinterpret_cast<Environment *>(m.env);
  auto *rec = reinterpret_cast<vrnlp *>(m.lp);
  // Small knapsacks of up to 8 items go to the enumerated covers.
  env->mip_params->small_knapsack_items = 8;
  MipObject *mip = nullptr;
  ASSERT_NO_FATAL_FAILURE(cuttest::prepare_mip_object(m.env, m.lp, &mip));
  MipRootPrepCounts counts{};
  ASSERT_EQ(mip_prepare_root(env, rec, rec, mip, &counts), 0);
  ASSERT_NE(mip->row_flags, nullptr);
  int knapsack_sides = 0, gub_sides = 0;
  // Bits 0 and 1 of a row's flags count as knapsack sides, bits 2 and 3 as GUB sides, so one row
  // can add up to two to each sum. Flags of 7 add two knapsack sides and one GUB side. The sums
  // are only printed.
  for (int i = 0; i < mip->row_count; ++i) {
    knapsack_sides += (mip->row_flags[i] & 1) + ((mip->row_flags[i] >> 1) & 1);
    gub_sides += ((mip->row_flags[i] >> 2) & 1) + ((mip->row_flags[i] >> 3) & 1);
  }
  VRNLPptr relax = nullptr;
  ASSERT_NO_FATAL_FAILURE(cuttest::solve_relaxation(m.env, m.lp, &relax));
  auto *lprec = reinterpret_cast<vrnlp *>(relax);
  const int n = rec->data->ncols;
  // The point is later passed as a bare pointer without a length, so its size has to match the
  // column count first.
  ASSERT_EQ(n, static_cast<int>(opt.size()));
  WorkCounter *wc = env_counter(env);
  int total = 0;
  for (const CoverSetup &s : kSetups) {
    SeparationContext *ctx = nullptr;
    ASSERT_EQ(cut_create_sep_context(env, &ctx, rec, lprec, mip, 0, 0), 0);
    CutPool *pool = nullptr;
    ASSERT_EQ(cut_create_pool(env, rec->data->nrows, 0, &pool), 0);
    MipSearchRecord search{};
    int cuts = 0;
    int64_t nnz = 0;
    ASSERT_EQ(cut_separate_covers(env, rec, rec, lprec, mip, &search, ctx, pool, 0, 500, 1000000, s.knapsack, s.gub,
                                  s.local, mip->row_count, &cuts, &nnz),
              0)
        << name << " " << s.what;
    CutSet *slot = cut_slot_cutset(pool, 0);
    ASSERT_NE(slot, nullptr);
    int in_sets = 0;
    // Cuts can land in the pool's slot or in the search record's local set. The slot was asserted
    // above, while the local set stays null when nothing created it, hence the null test in the
    // loop.
    for (CutSet *set : {slot, search.local_cut_set}) {
      if (!set) continue;
      in_sets += cut_cutset_live_count(set);
      for (int p = 0; p < set->count; ++p) {
        Cut *c = nullptr;
        // The loop runs over count, not over the live count, so entries that cannot be fetched or
        // have a negative rank are passed over.
        if (cut_cutset_get(set, p, &c) != 0 || !c || c->rank < 0) continue;
        // The tolerance grows with the right-hand side: 1e-6 up to a magnitude of 1, and 5e-4 for
        // a right-hand side of 500.
        EXPECT_LE(cut_violation(c, opt.data(), wc), 1e-6 * std::max(1.0, std::fabs(c->rhs)))
            << name << ": a cut of the " << s.what << " cuts off the known optimum";
      }
    }
    // The number the separator reports must equal the live cuts of both sets together.
    EXPECT_EQ(in_sets, cuts) << name << " " << s.what;
    std::printf("%s: %s: %d cuts, %lld nonzeros (%d knapsack sides, %d GUB sides)\n", name.c_str(), s.what, cuts,
                static_cast<long long>(nnz), knapsack_sides, gub_sides);
    total += cuts;
    // A budget of one cut stops after the first.
    if (cuts > 1) {
      CutPool *one = nullptr;
      ASSERT_EQ(cut_create_pool(env, rec->data->nrows, 0, &one), 0);
      int c1 = 0;
      int64_t z1 = 0;
      // Same arguments as the first call except for a fresh pool and a cut budget of 1 in place of
      // 500. The context and search record are reused, so the check reads the returned count and
      // not the size of a set.
      ASSERT_EQ(cut_separate_covers(env, rec, rec, lprec, mip, &search, ctx, one, 0, 1, 1000000, s.knapsack, s.gub,
                                    s.local, mip->row_count, &c1, &z1),
                0);
      EXPECT_EQ(c1, 1) << name << " " << s.what;
      cut_free_cutset(&search.local_cut_set);
      cut_free_pool(&one);
    }
    cut_free_cutset(&search.local_cut_set);
    cut_free_pool(&pool);
    cut_free_sep_context(env, &ctx);
  }
  // Models whose LP relaxation has violated covers.
  if (name == "p0033" || name == "p0282" || name == "p2756") {
    // The total spans all four setups, so a single cut from any of them is enough; the one-cut
    // reruns are not added.
    EXPECT_GT(total, 0) << name << ": no cover cut at the LP relaxation";
  }
  // The enumerated covers of the small knapsack sides.
  if (const EnumCoverTable *t = cut_enum_cover_table(mip)) {
    CutPool *pool = nullptr;
    ASSERT_EQ(cut_create_pool(env, rec->data->nrows, 0, &pool), 0);
    MipSearchRecord search{};
    std::vector<double> x(static_cast<size_t>(n));
    // The column range is inclusive, so 0 to n - 1 fills exactly the n entries of x.
    ASSERT_EQ(VRNgetx(m.env, relax, x.data(), 0, n - 1), 0);
    // The record only points at the buffer of x, which must stay alive and unresized through the
    // call below.
    search.lp_x = x.data();
    int cuts = 0;
    int64_t nnz = 0;
    ASSERT_EQ(cut_separate_enum_cover(env, rec, rec, lprec, mip, &search, nullptr, pool, 0, 500, 1000000, &cuts, &nnz),
              0);
    CutSet *slot = cut_slot_cutset(pool, 0);
    for (int p = 0; p < slot->count; ++p) {
      Cut *c = nullptr;
      if (cut_cutset_get(slot, p, &c) != 0 || !c || c->rank < 0) continue;
      EXPECT_LE(cut_violation(c, opt.data(), wc), 1e-6 * std::max(1.0, std::fabs(c->rhs)))
          << name << ": an enumerated-cover cut cuts off the known optimum";
      // Together with the check above, a cut must separate the two points: it holds at the known
      // optimum and is violated by more than 1e-6 at the relaxation point.
      EXPECT_GT(cut_violation(c, x.data(), wc), 1e-6) << name << ": an enumerated-cover cut the point satisfies";
    }
    std::printf("%s: %d enumerated-cover groups, %d cuts\n", name.c_str(), t->group_count, cuts);
    cut_free_pool(&pool);
  }
  env->mip_params->small_knapsack_items = 0;
  // lprec is the same object as relax under another type, so this comes after its last use.
  VRNfreeprob(m.env, &relax);
}

INSTANTIATE_TEST_SUITE_P(Miplib, CoversAtOptimum,
                         ::testing::Values("p0033", "p0282", "p2756", "fixnet6", "gesa2_o", "bell5", "misc03",
                                           "10teams", "stein27", "qnet1_o", "vpm1"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// Each cover family alone (the other families off) solves its models to the
// known optimum, the incumbent checked on the model as read.  GUB covers read
// the clique table, whose passes the clique switch gates: their case keeps
// that switch on as well.
struct FamilyCase {
  const char *family;
  int param;
  const char *model;
  int also;   // a second switch left on, or 0
};

class CoverFamilyOptimum : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(CoverFamilyOptimum, ClosesWithTheKnownOptimum) {
  const FamilyCase &c = GetParam();
  // Only switches in this list are set, so a case's param and also must both appear here; one left
  // out would keep its default.
  const int switches[] = {VRN_PARAM_COVERS,      VRN_PARAM_GUBCOVERS,  VRN_PARAM_CLIQUES,  VRN_PARAM_IMPLBD,
                          VRN_PARAM_LOCALIMPLBD, VRN_PARAM_FLOWCOVERS, VRN_PARAM_MIRCUTS,  VRN_PARAM_FLOWPATHS,
                          VRN_PARAM_ZEROHALFCUTS, VRN_PARAM_MCFCUTS,   VRN_PARAM_FRACCUTS, VRN_PARAM_DISJCUTS,
                          VRN_PARAM_LANDPCUTS};
  miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 1);
    VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
    // For the GUB case, GUB covers and cliques get 2 and the other eleven switches get -1.
    for (int p : switches) VRNsetintparam(e, p, p == c.param || p == c.also ? 2 : -1);
  });
  ASSERT_EQ(m.read, 0);
  ASSERT_NO_FATAL_FAILURE(miptest::expect_known_optimum(m, c.model)) << c.family;
  int applied = 0;
  // Anything other than the cover switch is counted as type 1, so a case for a third family needs
  // its own type here.
  const int type = c.param == VRN_PARAM_COVERS ? 0 : 1;
  // The count is printed and not tested: a case passes on the optimum even when no cut was
  // applied.
  ASSERT_EQ(VRNgetnumcuts(m.env, m.lp, type, &applied), 0);
  std::printf("%s on %s: %d cuts applied\n", c.family, c.model, applied);
}

INSTANTIATE_TEST_SUITE_P(Miplib, CoverFamilyOptimum,
                         ::testing::Values(FamilyCase{"covers", VRN_PARAM_COVERS, "p0282", 0},
                                           FamilyCase{"covers", VRN_PARAM_COVERS, "p2756", 0},
                                           FamilyCase{"GUB covers", VRN_PARAM_GUBCOVERS, "p0282", VRN_PARAM_CLIQUES}),
                         [](const ::testing::TestParamInfo<FamilyCase> &i) {
                           // The prefix is spelled out because test names allow only letters,
                           // digits and underscores, and the family text "GUB covers" has a space.
                           return std::string(i.param.param == VRN_PARAM_COVERS ? "covers_" : "gubcovers_") +
                                  i.param.model;
                         });

}  // namespace
