// The root structure passes of GUB links, row implications, cover probing,
// implied integers, row clauses, root propagation and locks on MIPLIB models, checked at the models' known optimal
// solutions: each point is first checked against the model and the known
// optimum, then, with presolve off, the root passes run on the MIP object and
// every bound, implication and GUB link they leave must hold at the point
// (1e-6); a failure names the pass.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/structure/row_clauses.h"
#include "mip/structure/cliques.h"
#include "mip/structure/conflicts.h"
#include "mip/structure/cover_probe.h"
#include "mip/structure/gub_links.h"
#include "mip/structure/implied_integers.h"
#include "mip/structure/implications.h"
#include "mip/structure/implications_from_rows.h"
#include "mip/structure/propagation.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/row_view.h"
#include "mip/structure/locks.h"
#include "mip_check.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// Primal reductions only.
struct Model : miptest::MiplibModel {
  explicit Model(const std::string &name)
      : miptest::MiplibModel(name, [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_REDUCE, 1); }) {}
};

// The first column whose bounds exclude the point, or -1.
int outside(const MipObject *mip, const std::vector<double> &x) {
  for (size_t j = 0; j < x.size(); ++j)
    if (x[j] < mip->lower_bounds[j] - 1e-6 || x[j] > mip->upper_bounds[j] + 1e-6) return static_cast<int>(j);
  return -1;
}

// The first implication with a column source and a column target that the point
// violates, or -1.
int64_t violated_implication(const MipObject *mip, const std::vector<double> &x) {
  const auto *s = static_cast<const ImplicationStore *>(mip->implications.current);
  const int n = static_cast<int>(x.size());
  for (int64_t e = 0; e < mip_implications_count(s); ++e) {
    int32_t src = 0, sv = 0, tg = 0, tag = 0;
    char sense = 0;
    double b = 0;
    mip_implication_get(s, e, &src, &sv, &tg, &sense, &b, &tag);
    if (std::fabs(b) >= 1e75 || src >= n || tg >= n) continue;
    if (std::fabs(x[src] - sv) > 1e-6) continue;
    if (sense == 'U' ? x[tg] > b + 1e-6 * std::max(1.0, std::fabs(b)) : x[tg] < b - 1e-6 * std::max(1.0, std::fabs(b)))
      return e;
  }
  return -1;
}

class RootStructure : public ::testing::TestWithParam<std::string> {};

TEST_P(RootStructure, KnownOptimumSatisfiesEveryConclusion) {
  const std::string name = GetParam();
  Model m(name);
  ASSERT_EQ(m.read, 0);
  const std::vector<double> x = miptest::known_solution(m.env, m.lp, name);
  ASSERT_FALSE(x.empty()) << "no known solution";
  // The reference point itself: feasible in the model, at the known optimum.
  ASSERT_TRUE(miptest::at_known_optimum(m.env, m.lp, name, x, 1e-6));

  Environment *env = E(m.env);
  vrnlp *lp = L(m.lp);
  if (!lp->mip) {
    ASSERT_EQ(mip_reset_problem_mip_data(env, lp), 0);
  }
  ASSERT_EQ(mip_prepare_mip_object(env, lp, 0, 0, nullptr), 0);
  MipObject *mip = lp->mip->mip_object;
  ASSERT_EQ(mip_setup_search_structures(env, lp, mip), 0);
  ASSERT_EQ(mip_build_row_view(env, lp, mip), 0);
  ASSERT_EQ(outside(mip, x), -1) << "search structures";

  MipCliqueRootCounts counts{};
  int infeasible = 0;
  ASSERT_EQ(mip_clique_root_passes(env, lp, mip, nullptr, &counts, &infeasible), 0);
  ASSERT_EQ(infeasible, 0);
  ASSERT_EQ(outside(mip, x), -1) << "clique passes";

  ASSERT_EQ(mip_setup_implications(env, mip, lp->data->nrows, lp->data->ncols), 0);
  ASSERT_EQ(mip_implications_from_rows(env, lp, mip), 0);
  EXPECT_EQ(outside(mip, x), -1) << "implications from rows: bounds";
  EXPECT_EQ(violated_implication(mip, x), -1) << "implications from rows";

  ASSERT_EQ(mip_detect_gub_links(env, lp, mip), 0);
  EXPECT_EQ(mip_gub_propagate_root(env, lp, mip), 0) << "GUB links: infeasible";
  EXPECT_EQ(outside(mip, x), -1) << "GUB links: bounds";
  if (const GubLinks *g = mip_gub_links(mip)) {
    const auto *rb = static_cast<const int64_t *>(mip->row_begin.current);
    const auto *re = static_cast<const int64_t *>(mip->row_end.current);
    const auto *ri = static_cast<const int32_t *>(mip->row_index.current);
    for (int l = 0; l < g->link_count; ++l) {
      const int r = g->link_row[l];
      const int64_t k = re[r] - rb[r] - 1;
      int trues = 0;
      for (int64_t p = 0; p < k; ++p) {
        const double v = x[ri[rb[r] + p]];
        trues += static_cast<int>(std::lround(g->patterns[g->pattern_start[l] + p] ? 1 - v : v));
      }
      EXPECT_LE(trues, 1) << "GUB link of row " << r;
      if (g->link_flags[l] & GUB_EXACTLY_ONE) {
        EXPECT_EQ(trues, 1) << "GUB link of row " << r;
      }
    }
  }

  int64_t fixed = 0, tightened = 0;
  EXPECT_EQ(mip_cover_probing(env, lp, mip, nullptr, 1, nullptr, &fixed, &tightened), 0) << "cover probing";
  EXPECT_EQ(outside(mip, x), -1) << "cover probing: bounds";
  EXPECT_EQ(violated_implication(mip, x), -1) << "cover probing: implications";

  // Primal reductions only: a column made integer is integral at every
  // feasible point whose integer columns are integral.
  char *types = static_cast<char *>(mip->column_types.current);
  std::string before(types, static_cast<size_t>(lp->data->ncols));
  int count = 0;
  ASSERT_EQ(mip_detect_implied_integers(env, lp, lp, mip, types, &count), 0);
  for (int j = 0; j < lp->data->ncols; ++j)
    if (before[static_cast<size_t>(j)] == 'C' && types[j] != 'C') {
      EXPECT_NEAR(x[j], std::round(x[j]), 1e-6) << "implied integers: column " << j;
    }
  EXPECT_EQ(outside(mip, x), -1) << "implied integers: bounds";

  // The row clauses: every clause of the row-clause pool has a true literal at
  // the point.
  ASSERT_EQ(mip_create_search_record(env, lp), 0);
  MipSearchRecord *search = lp->mip->search;
  ASSERT_EQ(mip_setup_conflict_graph(env, lp, mip, search), 0);
  ASSERT_EQ(mip_refresh_search_conflict_graph(env, mip, search), 0);
  if (const ConflictPool *rows = mip_row_clause_pool(mip)) {
    for (int k = 0; k < rows->nclauses; ++k) {
      bool satisfied = false;
      for (int64_t q = rows->clause_begin[k]; q < rows->clause_end[k] && !satisfied; ++q) {
        const int c = rows->literal_column[q];
        const double v = rows->literal_value ? rows->literal_value[q] : (rows->literal_sense[q] == '0' ? 0.0 : 1.0);
        satisfied = mip_clause_literal_state(rows->literal_sense[q], v, x[c], x[c]) == 1;
      }
      EXPECT_TRUE(satisfied) << "row clause " << k << " of row " << mip_row_clause_rows(mip)[k];
    }
  }

  // Root propagation with the row clauses, SOS sets and GUB links.
  int64_t root_tightened = 0;
  int root_infeasible = 0;
  ASSERT_EQ(mip_root_propagate(env, lp, mip, search, &root_tightened, &root_infeasible), 0);
  EXPECT_EQ(root_infeasible, 0) << "root propagation: infeasible";
  EXPECT_EQ(outside(mip, x), -1) << "root propagation: bounds";

  // The locks: a column without down-locks (up-locks) may move to its lower
  // (upper) bound without violating a row at the point.
  VariableLocks *locks = nullptr;
  ASSERT_EQ(mip_build_variable_locks(env, &locks, lp), 0);
  const ProblemData *d = lp->data;
  std::vector<double> activity(static_cast<size_t>(d->nrows), 0.0);
  for (int j = 0; j < d->ncols; ++j)
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
      activity[static_cast<size_t>(d->matind[q])] += d->matval[q] * x[static_cast<size_t>(j)];
  auto rows_hold = [&](int j, double to) {
    if (std::fabs(to) >= 1e20) return true;
    const double delta = to - x[static_cast<size_t>(j)];
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
      const int i = d->matind[q];
      const double a = activity[static_cast<size_t>(i)] + d->matval[q] * delta, r = d->rhs[i];
      const double tol = 1e-6 * std::max(1.0, std::fabs(r));
      if ((d->sense[i] == 'L' || d->sense[i] == 'E') && a > r + tol) return false;
      if ((d->sense[i] == 'G' || d->sense[i] == 'E') && a < r - tol) return false;
    }
    return true;
  };
  for (int j = 0; j < d->ncols; ++j) {
    if (mip_locks_can_decrease(locks, j)) {
      EXPECT_TRUE(rows_hold(j, d->lb[j])) << "locks: column " << j << " down";
    }
    if (mip_locks_can_increase(locks, j)) {
      EXPECT_TRUE(rows_hold(j, d->ub[j])) << "locks: column " << j << " up";
    }
  }
  mip_free_variable_locks(env, &locks);
}

std::vector<std::string> solved_models() {
  return {"p0033", "p0282", "p2756", "fixnet6", "gesa2_o", "gesa3", "gesa3_o", "khb05250", "misc03", "vpm1",
          "bell3a", "bell5", "blend2", "dsbmip", "gt2", "mas76", "pp08aCUTS", "qiu", "rgn", "set1ch", "stein27",
          "stein45", "air03", "air04", "air05", "10teams", "enigma", "gen", "qnet1_o", "rentacar"};
}

INSTANTIATE_TEST_SUITE_P(Miplib, RootStructure, ::testing::ValuesIn(solved_models()),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

}  // namespace
