// The GCS separator: the auxiliary clause problem and the cuts derived from it.
//
// Tiny MIPs (a few binaries, continuous columns on a grid) whose feasible
// points the test enumerates: every clause the auxiliary MIP finds must hold
// at every feasible point that agrees with the binaries held at their LP
// values, and must cut the LP point off by its own value; every cut the
// separator adds must hold at every feasible point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mip_fixture.h"
#include "miproot.h"
#include "mip/cuts/cuts.h"
#include "mip/cuts/kernel.h"
#include "mip/cuts/round.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/sep_gcs.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/subsolve/subsolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

struct GcsCase {
  const char *name;
  std::vector<double> lb, ub;
  std::string types;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  std::vector<double> point;  // LP point of the columns
  bool clause_expected;       // the auxiliary MIP finds a violated clause
};

int ncols(const GcsCase &c) { return static_cast<int>(c.lb.size()); }
int nrows(const GcsCase &c) { return static_cast<int>(c.rows.size()); }

double activity(const GcsCase &c, int i, const std::vector<double> &x) {
  double a = 0;
  for (int j = 0; j < ncols(c); ++j) a += c.rows[static_cast<size_t>(i)][static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
  return a;
}

// The point with the row slacks behind (the separation context's layout).
std::vector<double> with_slacks(const GcsCase &c, const std::vector<double> &x) {
  std::vector<double> v = x;
  for (int i = 0; i < nrows(c); ++i) {
    const double a = activity(c, i, x), r = c.rhs[static_cast<size_t>(i)];
    const char s = c.sense[static_cast<size_t>(i)];
    v.push_back(s == 'L' ? r - a : s == 'G' ? a - r : 0.0);
  }
  return v;
}

// Every feasible point: integers at integer values, continuous columns on a
// grid of 1/8.
std::vector<std::vector<double>> feasible_points(const GcsCase &c) {
  std::vector<std::vector<double>> pts;
  const int n = ncols(c);
  std::vector<double> x(static_cast<size_t>(n));
  std::function<void(int)> rec = [&](int j) {
    if (j == n) {
      for (int i = 0; i < nrows(c); ++i) {
        const double a = activity(c, i, x), r = c.rhs[static_cast<size_t>(i)];
        const char s = c.sense[static_cast<size_t>(i)];
        if ((s == 'L' && a > r + 1e-9) || (s == 'G' && a < r - 1e-9) || (s == 'E' && std::fabs(a - r) > 1e-9)) return;
      }
      pts.push_back(x);
      return;
    }
    const double step = c.types[static_cast<size_t>(j)] == 'C' ? 0.125 : 1.0;
    for (double v = c.lb[static_cast<size_t>(j)]; v <= c.ub[static_cast<size_t>(j)] + 1e-12; v += step) {
      x[static_cast<size_t>(j)] = v;
      rec(j + 1);
    }
  };
  rec(0);
  return pts;
}

const GcsCase kCases[] = {
    // x0 + x1 + x2 >= y >= 1/2 implies the clause x0 + x1 + x2 >= 1; at the
    // point x2 is held at 0 and x0 + x1 = 1/2.
    {"two rows imply a clause",
     {0, 0, 0, 0},
     {1, 1, 1, 1},
     "BBBC",
     {{1, 1, 1, -1}, {0, 0, 0, 1}},
     "GG",
     {0, 0.5},
     {0.25, 0.25, 0, 0.5},
     true},
    // A knapsack of which no two items fit: (1 - x0) + (1 - x1) >= 1 is
    // implied and has value 8/9 at the point.
    {"knapsack pair",
     {0, 0, 0},
     {1, 1, 1},
     "BBB",
     {{3, 3, 3}},
     "L",
     {5},
     {5.0 / 9, 5.0 / 9, 5.0 / 9},
     true},
    // Three binaries of which at least two are 1, with a continuous column
    // that must cancel (x0 + x1 + x2 - 2y >= 0, y = 1): every implied clause
    // holds at the point.
    {"cancelled continuous",
     {0, 0, 0, 0},
     {1, 1, 1, 1},
     "BBBC",
     {{1, 1, 1, -2}, {0, 0, 0, 1}},
     "GE",
     {0, 1},
     {0.7, 0.7, 0.6, 1},
     false},
    // The point satisfies every implied clause by far.
    {"nothing violated",
     {0, 0, 0},
     {1, 1, 1},
     "BBB",
     {{1, 1, 1}},
     "G",
     {1},
     {0.5, 0.5, 0.5},
     false},
};

class GcsClauses : public ::testing::TestWithParam<GcsCase> {};

TEST_P(GcsClauses, ClausesHoldAtFeasiblePointsAndCutThePointOff) {
  const GcsCase &c = GetParam();
  miptest::DenseMip m(c.lb, c.ub, c.types.c_str(), c.rows, c.sense, c.rhs);
  m.prepare();
  Environment *env = m.environment();
  const std::vector<double> xs = with_slacks(c, c.point);
  int st = 0;
  Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &st);
  ASSERT_NE(child, nullptr);
  vrnlp *aux = nullptr;
  ASSERT_EQ(cut_gcs_build_problem(env, child, m.record(), &aux, m.object(), xs.data(), 1e75), 0);
  ASSERT_NE(aux, nullptr);
  const int n = ncols(c), rowsn = nrows(c);
  ASSERT_EQ(aux->data->ncols, rowsn + 1 + 6 * n);
  ASSERT_EQ(opt_mip_internal(child, aux, nullptr), 0);
  const int stat = lp_get_stat(aux);
  if (!c.clause_expected) {
    // Any clause found must still be valid; none may cut the point off.
    if (stat == 101) {
      double v = 0;
      ASSERT_EQ(lp_get_objval(child, aux, &v), 0);
      EXPECT_GE(v, 0.9 - 1e-9) << c.name;
    }
  } else {
    ASSERT_EQ(stat, 101) << c.name;
  }
  if (stat == 101) {
    std::vector<double> y(static_cast<size_t>(aux->data->ncols));
    ASSERT_EQ(lp_get_x(child, aux, y.data(), 0, aux->data->ncols - 1), 0);
    auto gamma = [&](int j) { return y[static_cast<size_t>(gcs_col_gamma(rowsn, n, j))]; };
    auto delta = [&](int j) { return y[static_cast<size_t>(gcs_col_delta(rowsn, n, j))]; };
    // The weighted combination sum gamma x + sum delta (1 - x) >= 1, and the
    // clause over its support (literals of positive weight).
    auto weighted = [&](const std::vector<double> &x) {
      double s = 0;
      for (int j = 0; j < n; ++j) s += gamma(j) * x[static_cast<size_t>(j)] + delta(j) * (1 - x[static_cast<size_t>(j)]);
      return s;
    };
    auto clause = [&](const std::vector<double> &x) {
      double s = 0;
      for (int j = 0; j < n; ++j) {
        if (gamma(j) > 1e-7) s += x[static_cast<size_t>(j)];
        if (delta(j) > 1e-7) s += 1 - x[static_cast<size_t>(j)];
      }
      return s;
    };
    double v = 0;
    ASSERT_EQ(lp_get_objval(child, aux, &v), 0);
    if (c.clause_expected) {
      EXPECT_LT(v, 0.9) << c.name;
      EXPECT_LT(clause(c.point), 0.9) << c.name << ": the clause does not cut the point off";
    }
    // Valid wherever the binaries held at the point keep their values.
    int checked = 0;
    for (const auto &f : feasible_points(c)) {
      bool agrees = true;
      for (int j = 0; j < n && agrees; ++j) {
        if (c.types[static_cast<size_t>(j)] != 'B') continue;
        const double p = c.point[static_cast<size_t>(j)];
        if (p < 1e-5 || p > 0.99999) agrees = f[static_cast<size_t>(j)] == std::round(p);
      }
      if (!agrees) continue;
      ++checked;
      EXPECT_GE(weighted(f), 1.0 - 1e-6) << c.name << ": the combination removes a feasible point";
      EXPECT_GE(clause(f), 1.0) << c.name << ": the clause removes a feasible point";
    }
    EXPECT_GT(checked, 0);
  }
  lp_free_problem(child, &aux);
  mip_free_sub_env(env, &child);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GcsClauses, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GcsCase> &i) {
                           std::string s = i.param.name;
                           for (char &ch : s)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

// Binaries all integral at the point: no auxiliary problem.
TEST(GcsClauses, IntegralPointBuildsNothing) {
  const GcsCase &c = kCases[1];
  miptest::DenseMip m(c.lb, c.ub, c.types.c_str(), c.rows, c.sense, c.rhs);
  m.prepare();
  Environment *env = m.environment();
  const std::vector<double> xs = with_slacks(c, {1, 0, 0});
  int st = 0;
  Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &st);
  ASSERT_NE(child, nullptr);
  vrnlp *aux = reinterpret_cast<vrnlp *>(&st);
  EXPECT_EQ(cut_gcs_build_problem(env, child, m.record(), &aux, m.object(), xs.data(), 1e75), 0);
  EXPECT_EQ(aux, nullptr);
  mip_free_sub_env(env, &child);
}

// The size estimate: a forcing row settles its columns; rows with a slack
// above the threshold are not counted.
TEST(GcsClauses, SizeEstimate) {
  // Row 0 forces (x0 + x1 >= 2 over binaries), row 1 is tight at the point,
  // row 2 has slack 1.
  const GcsCase c{"estimate", {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, "BBBBB",
                  {{1, 1, 0, 0, 0}, {0, 0, 1, 1, 0}, {0, 0, 1, 0, 1}},
                  "GGL", {2, 1, 2}, {1, 1, 0.5, 0.5, 0.5}, true};
  miptest::DenseMip m(c.lb, c.ub, c.types.c_str(), c.rows, c.sense, c.rhs);
  m.prepare();
  const std::vector<double> xs = with_slacks(c, c.point);
  int rows = -1, cols = -1;
  ASSERT_EQ(cut_gcs_estimate_size(m.environment(), m.record(), m.object(), xs.data(), &rows, &cols, 1e75), 0);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cols, 3);
  ASSERT_EQ(cut_gcs_estimate_size(m.environment(), m.record(), m.object(), xs.data(), &rows, &cols, 1e-6), 0);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(cols, 2);
}

// The separator on the LP relaxation of each fixture (aggressive mode, so
// that the cut kernel's MIR generator derives the cuts): every cut holds at
// every feasible point; the first fixture yields a cut; a zero budget does
// nothing.
const GcsCase kSeparatorCases[] = {
    // x0 + x1 + x2 >= y >= 1 - w with w <= 1/2 (no singleton row, which the
    // bounds would replace), two further binaries and two slack rows, so
    // that the tight rows stay within the size limits.
    {"two rows imply a clause",
     {0, 0, 0, 0, 0, 0, 0},
     {1, 1, 1, 1, 1, 1, 0.5},
     "BBBCBBC",
     {{1, 1, 1, -1, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 1}, {0, 0, 0, 0, 1, 1, 0}, {1, 1, 1, 0, 1, 0, 0}},
     "GGLL",
     {0, 1, 2, 3},
     {},
     true},
    // A knapsack of which no two items fit (one row: no aggregation, no cut).
    {"knapsack", {0, 0, 0}, {1, 1, 1}, "BBB", {{3, 3, 3}}, "G", {1}, {}, false},
    // Two covering rows over a continuous column.
    {"covering",
     {0, 0, 0, 0, 0, 0},
     {1, 1, 1, 1, 1, 1},
     "BBBBCB",
     {{2, 2, 2, 0, -1, 0}, {0, 0, 0, 0, 1, 0}, {0, 0, 0, 1, 0, 1}, {1, 1, 1, 1, 0, 1}},
     "GGLL",
     {0, 0.75, 2, 4},
     {},
     false},
};

// A fixture's model with objective 1 on its binaries (aggressive covers), its
// solved LP relaxation and a separation context over it; freed in order.
struct SeparatorRun {
  std::unique_ptr<miptest::DenseMip> mip;
  VRNLPptr relax = nullptr;
  vrnlp *lp = nullptr;
  SeparationContext *ctx = nullptr;
  CutPool *pool = nullptr;
  ~SeparatorRun() {
    if (ctx) cut_free_sep_context(mip->environment(), &ctx);
    if (relax) VRNfreeprob(mip->env, &relax);
  }
};

void set_up_run(const GcsCase &c, SeparatorRun *run) {
  std::vector<double> obj(c.lb.size(), 0.0);
  for (size_t j = 0; j < obj.size(); ++j) obj[j] = c.types[j] == 'B' ? 1.0 : 0.0;
  run->mip = std::make_unique<miptest::DenseMip>(c.lb, c.ub, c.types.c_str(), c.rows, c.sense, c.rhs, obj,
                                                 std::initializer_list<std::pair<int, int>>{{VRN_PARAM_COVERS, 2}});
  miptest::DenseMip &m = *run->mip;
  m.prepare();
  ASSERT_NO_FATAL_FAILURE(cuttest::solve_relaxation(m.env, m.lp, &run->relax));
  run->lp = reinterpret_cast<vrnlp *>(run->relax);
  ASSERT_EQ(cut_create_sep_context(m.environment(), &run->ctx, m.record(), run->lp, m.object(), 0, 0), 0);
  run->pool = m.object()->transformed_cuts;
  ASSERT_NE(run->pool, nullptr);
}

TEST(GcsSeparator, CutsHoldAtEveryFeasiblePoint) {
  for (const GcsCase &c : kSeparatorCases) {
    SeparatorRun run;
    ASSERT_NO_FATAL_FAILURE(set_up_run(c, &run));
    miptest::DenseMip &m = *run.mip;
    Environment *env = m.environment();
    vrnlp *lprec = run.lp;
    SeparationContext *ctx = run.ctx;
    CutPool *pool = run.pool;
    int added = -1;
    int64_t nnz = -1;
    EXPECT_EQ(cut_separate_gcs(env, m.record(), m.record(), lprec, m.object(), nullptr, ctx, pool, 0, 0, 100, &added,
                               &nnz),
              0);
    EXPECT_EQ(added, 0);
    ASSERT_EQ(cut_separate_gcs(env, m.record(), m.record(), lprec, m.object(), nullptr, ctx, pool, 0, 10, 1000, &added,
                               &nnz),
              0);
    CutSet *set = cut_slot_cutset(pool, 0);
    EXPECT_EQ(cut_cutset_live_count(set), added) << c.name;
    if (c.clause_expected) {
      EXPECT_GE(added, 1) << c.name;
    }
    WorkCounter *wc = env_counter(env);
    const auto feasible = feasible_points(c);
    for (int p = 0; p < set->count; ++p) {
      Cut *cut = nullptr;
      if (cut_cutset_get(set, p, &cut) || !cut || cut->rank < 0) continue;
      EXPECT_EQ(cut->type, CUT_COVER);
      for (const auto &f : feasible)
        ASSERT_LE(cut_violation(cut, f.data(), wc), 1e-6) << c.name << ": a cut removes a feasible point";
    }
  }
}

// The two gates of a separation round in front of the separator, on the
// fixture that yields a GCS cut: the round runs it while the slot holds no
// cover cut and while the search record's separation rounds (this one
// counted) are at most 100.  A cover cut already in the slot, or a record
// past 100 rounds, leaves the slot as the round found it.
TEST(GcsSeparator, TheRoundRunsItOnlyThroughItsGates) {
  const GcsCase &c = kSeparatorCases[0];
  struct Gate {
    const char *what;
    int rounds_before;   // separation rounds the record ran before this one
    bool cover_in_slot;
    bool runs;
  };
  const Gate gates[] = {
      {"fresh record, empty slot", 0, false, true},
      {"the 100th round", 99, false, true},
      {"the 101st round", 100, false, false},
      {"a cover cut in the slot", 0, true, false},
  };
  for (const Gate &g : gates) {
    SeparatorRun run;
    ASSERT_NO_FATAL_FAILURE(set_up_run(c, &run));
    Environment *env = run.mip->environment();
    vrnlp *problem = run.mip->record();
    if (g.cover_in_slot) {
      // x0 + x1 + x2 + x4 <= 3, a cover inequality of the fourth row.
      int32_t ind[] = {0, 1, 2, 4};
      double val[] = {1, 1, 1, 1};
      ASSERT_EQ(cut_add_to_slot(env, run.pool, 0, CUT_COVER, 0, 4, 'L', 3.0, 1e6, ind, val, nullptr, nullptr, nullptr),
                0);
    }
    CutSet *set = cut_slot_cutset(run.pool, 0);
    const int before = cut_cutset_live_count(set);
    MipSearchRecord search{};
    search.separation_rounds = g.rounds_before;
    SeparationRound round{problem, problem, run.lp, run.mip->object(), &search, run.ctx, 0, 0, 1, 0, 3, 0, nullptr};
    int cuts = 10;
    int64_t nnz = 1000;
    ASSERT_EQ(mip_run_separators(env, &round, SEP_GCS, 10, &cuts, &nnz, nullptr), 0) << g.what;
    EXPECT_EQ(search.separation_rounds, g.rounds_before + 1) << g.what;
    const int added = cut_cutset_live_count(set) - before;
    EXPECT_EQ(10 - cuts, added) << g.what;
    EXPECT_EQ(added > 0, g.runs) << g.what;
  }
}

}  // namespace
