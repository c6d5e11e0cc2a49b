// Steps of the barrier loop on small hand-made iterates: the complementarity
// repair keeps every residual it pays with consistent with the iterate and no
// larger than its allowance beyond what it was, the measures of an iterate,
// the best-iterate rule, and the termination test's outcomes and messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "barrier/barrier.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

// One problem of n columns and m rows held in vectors, with an iterate and a
// solver state over them, wired into a workspace.
struct Tiny {
  int32_t n, m;
  std::vector<int64_t> beg, end;
  std::vector<int32_t> cnt, ind, ones;
  std::vector<double> val, obj, rhs, lb, ub;
  std::string sense;
  std::vector<double> x, y, z, s, w, rrow, rdual, rup, dx, dz, dw;
  BarrierProblemData d{};
  BarrierIterate it{};
  BarrierIterate best_it{}, prev_it{};
  std::vector<double> bx, by, bz, bs, bw, px, py, pz, ps, pw;
  BarrierSolverState st{};
  BarrierWorkspace ws{};

  // cols[j]: the (row, value) entries of column j.
  Tiny(const std::vector<std::vector<std::pair<int32_t, double>>> &cols, const std::string &senses,
       std::vector<double> b, std::vector<double> l, std::vector<double> u, std::vector<double> c)
      : n(static_cast<int32_t>(cols.size())), m(static_cast<int32_t>(senses.size())), obj(std::move(c)),
        rhs(std::move(b)), lb(std::move(l)), ub(std::move(u)), sense(senses) {
    for (const auto &col : cols) {
      beg.push_back(static_cast<int64_t>(ind.size()));
      for (auto [i, a] : col) {
        ind.push_back(i);
        val.push_back(a);
      }
      end.push_back(static_cast<int64_t>(ind.size()));
      cnt.push_back(static_cast<int32_t>(col.size()));
      ones.push_back(0);
    }
    const size_t nm = static_cast<size_t>(n + m);
    bool upper = false, lower = false;
    for (int32_t j = 0; j < n; ++j) {
      upper = upper || ub[j] < 1e20;
      lower = lower || lb[j] != 0.0;
      d.num_finite_lower += lb[j] > -1e20 ? 1u : 0u;
      d.num_finite_upper += ub[j] < 1e20 ? 1 : 0;
      d.num_free_cols += lb[j] <= -1e20 && ub[j] >= 1e20 ? 1 : 0;
    }
    for (char ch : sense) d.num_inequality_rows += ch != 'E' ? 1u : 0u;
    d.num_inequality_rows2 = d.num_inequality_rows;
    d.num_rows = m;
    d.num_cols = d.num_struct_cols = n;
    d.obj_sense = 1;
    d.obj = obj.data();
    d.rhs = rhs.data();
    d.sense = sense.data();
    d.matbeg = beg.data();
    d.matend = end.data();
    d.matcnt = cnt.data();
    d.matind = ind.data();
    d.matval = val.data();
    d.lb = lb.data();
    d.ub = ub.data();
    d.col_is_ones = ones.data();
    d.num_nonzeros = static_cast<int64_t>(ind.size());
    d.bound_flags = (upper ? 1 : 0) | (lower ? 2 : 0);
    d.threads = 1;
    x.assign(nm, 0.0);
    y.assign(nm, 0.0);
    z.assign(nm, 0.0);
    dx.assign(nm, 0.0);
    dz.assign(nm, 0.0);
    rdual.assign(nm, 0.0);
    rrow.assign(static_cast<size_t>(m), 0.0);
    it.x = x.data();
    it.y = y.data();
    it.z = z.data();
    auto vec = [&](std::vector<double> &v, size_t len) {
      v.assign(len, 0.0);
      return v.data();
    };
    best_it.x = vec(bx, nm);
    best_it.y = vec(by, nm);
    best_it.z = vec(bz, nm);
    prev_it.x = vec(px, nm);
    prev_it.y = vec(py, nm);
    prev_it.z = vec(pz, nm);
    if (upper) {
      it.s = vec(s, static_cast<size_t>(n));
      it.w = vec(w, static_cast<size_t>(n));
      best_it.s = vec(bs, static_cast<size_t>(n));
      best_it.w = vec(bw, static_cast<size_t>(n));
      prev_it.s = vec(ps, static_cast<size_t>(n));
      prev_it.w = vec(pw, static_cast<size_t>(n));
      st.upper_residual = vec(rup, static_cast<size_t>(n));
      st.dw = vec(dw, static_cast<size_t>(n));
    }
    it.tau = it.dual_tau = 1.0;
    it.kappa = 1.0;
    best_it.iteration = prev_it.iteration = -1;
    st.best_copy = {&best_it, 1e75};
    st.previous_copy = {&prev_it, 1e75};
    st.row_residual = rrow.data();
    st.dual_residual = rdual.data();
    st.dx = dx.data();
    st.dz = dz.data();
    st.start_primal_infeas = st.start_dual_infeas = st.start_complementarity = st.start_gap = 1.0;
    for (auto &ring : st.history)
      for (double &v : ring) v = 1e75;
    ws.data = &d;
    ws.iterate = &it;
    ws.state = &st;
    int64_t pairs = 0;
    for (int32_t j = 0; j < n; ++j) pairs += (!(d.bound_flags & 2) || lb[j] > -1e20) + (ub[j] < 1e20);
    d.num_compl_pairs = pairs + d.num_inequality_rows;
  }

  // b·tau − [A | S] x over the rows, from the iterate itself.
  std::vector<double> row_residual_of_iterate() const {
    std::vector<double> r(rhs);
    for (int32_t j = 0; j < n; ++j)
      for (int64_t k = beg[j]; k < end[j]; ++k) r[ind[k]] -= val[k] * x[j];
    for (int32_t i = 0; i < m; ++i) r[i] -= (sense[i] == 'L' ? 1.0 : (sense[i] == 'G' ? -1.0 : 0.0)) * x[n + i];
    return r;
  }
};

// ---------------------------------------------------------------------------
// Complementarity repair

struct RepairCase {
  const char *what;
  char sense;          // of the one row
  double residual;     // its residual before the repair (the rhs makes it so)
};

class Repair : public ::testing::TestWithParam<RepairCase> {};

// One column x0 >= 0 (x0 = 1, z0 = 1) in one inequality row whose logical t has
// a tiny product t·y = 1e-6 against the mean 0.5: the logical is a candidate
// for a raise.  The raise moves the row residual; it may use the residual up,
// but never make it larger by more than the row allowance max(1e-7, |r|/P).
TEST_P(Repair, RowLogicalRaiseStaysWithinTheAllowance) {
  const RepairCase c = GetParam();
  const double t = 1e-6, sign = c.sense == 'L' ? 1.0 : -1.0;
  // r = b − x0 − sign·t
  Tiny tp({{{0, 1.0}}}, std::string(1, c.sense), {c.residual + 1.0 + sign * t}, {0.0}, {1e20}, {1.0});
  tp.x = {1.0, t};
  tp.z = {1.0, 1.0};
  tp.it.x = tp.x.data();
  tp.it.z = tp.z.data();
  tp.rrow = tp.row_residual_of_iterate();
  tp.st.row_residual = tp.rrow.data();
  ASSERT_NEAR(tp.rrow[0], c.residual, 1e-12);
  const double before = std::fabs(tp.rrow[0]);
  const double allowance = std::fmax(1e-7, before / static_cast<double>(tp.d.num_compl_pairs));
  bar_repair_complementarity(nullptr, &tp.ws);
  const std::vector<double> recomputed = tp.row_residual_of_iterate();
  EXPECT_NEAR(tp.rrow[0], recomputed[0], 1e-12) << c.what << ": the residual follows the raised logical";
  EXPECT_LE(std::fabs(tp.rrow[0]), before + allowance + 1e-12) << c.what;
  EXPECT_GE(tp.x[1], t) << c.what << ": a logical is only raised";
}

INSTANTIATE_TEST_SUITE_P(
    SignsOfRowAndResidual, Repair,
    ::testing::Values(RepairCase{"L row, positive residual", 'L', 0.3},
                      RepairCase{"L row, negative residual", 'L', -0.3},
                      RepairCase{"G row, positive residual", 'G', 0.3},
                      RepairCase{"G row, negative residual", 'G', -0.3}),
    [](const ::testing::TestParamInfo<RepairCase> &info) {
      std::string s = info.param.what;
      for (char &ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

// A 'G' row with a negative residual: the raise of its logical uses the
// residual up (it moves toward 0).
TEST(Repair, GreaterRowLogicalUsesANegativeResidualUp) {
  const double t = 1e-6, r0 = -0.3;
  Tiny tp({{{0, 1.0}}}, "G", {r0 + 1.0 - t}, {0.0}, {1e20}, {1.0});
  tp.x = {1.0, t};
  tp.z = {1.0, 1.0};
  tp.it.x = tp.x.data();
  tp.it.z = tp.z.data();
  tp.rrow = tp.row_residual_of_iterate();
  tp.st.row_residual = tp.rrow.data();
  bar_repair_complementarity(nullptr, &tp.ws);
  EXPECT_GT(tp.x[1], 0.1) << "the logical is raised";
  EXPECT_LT(std::fabs(tp.rrow[0] - tp.row_residual_of_iterate()[0]), 1e-12);
  EXPECT_LT(std::fabs(tp.rrow[0]), std::fabs(r0)) << "the residual fell";
}

// ---------------------------------------------------------------------------
// Pairs of opposite columns (free variables split in two)

// Whether columns j and k of the fixture are exactly opposite (nonzero entries
// compared as sets of rows) with opposite costs.
bool opposite(const Tiny &tp, int32_t j, int32_t k) {
  std::vector<std::pair<int32_t, double>> a, b;
  for (int64_t e = tp.beg[j]; e < tp.end[j]; ++e)
    if (tp.val[e] != 0.0) a.push_back({tp.ind[e], tp.val[e]});
  for (int64_t e = tp.beg[k]; e < tp.end[k]; ++e)
    if (tp.val[e] != 0.0) b.push_back({tp.ind[e], -tp.val[e]});
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b && tp.obj[j] == -tp.obj[k];
}

// Frees the pairs a test's state was given.
struct PairsFreed {
  Environment *env;
  BarrierSolverState *st;
  ~PairsFreed() { mem_free(env->allocator, &st->split_pairs); }
};

TEST(SplitPairs, FoundOnlyForExactlyOppositeColumnsBoundedBelowOnly) {
  vtest::TestEnv te;
  ASSERT_NE(te.env, nullptr);
  const double inf = 1e20;
  // 0 and 3 are a, 1 and 2 are -a (entries in another order, 3 with an
  // explicit zero): two pairs among them.  4, 5: opposite with other lower
  // bounds, a pair.  Not pairs: 6 has an upper bound, 8 and 9 have equal
  // costs, 11 differs from -10 in the last bit, 12 is free.
  Tiny tp({{{0, 1.0}, {1, 2.0}},
           {{1, -2.0}, {0, -1.0}},
           {{0, -1.0}, {1, -2.0}},
           {{0, 1.0}, {2, 0.0}, {1, 2.0}},
           {{2, 5.0}},
           {{2, -5.0}},
           {{2, 0.5}},
           {{2, -0.5}},
           {{0, 1.5}},
           {{0, -1.5}},
           {{1, 1.0}},
           {{1, -1.0000000000000002}},
           {{2, 7.0}},
           {{2, -7.0}}},
          "EEE", {0.0, 0.0, 0.0}, {0, 0, 0, 0, 2, -3, 0, 0, 0, 0, 0, 0, -inf, 0},
          {inf, inf, inf, inf, inf, inf, 4, inf, inf, inf, inf, inf, inf, inf},
          {3, -3, -3, 3, 1, -1, 0, 0, 2, 2, 0, 0, 0, 0});
  const PairsFreed freed{te.env, &tp.st};
  tp.st.self_dual = 1;
  ASSERT_EQ(bar_find_split_pairs(te.env, &tp.ws), 0);
  EXPECT_EQ(tp.st.num_split_pairs, 0) << "the self-dual form keeps its columns as they are";
  EXPECT_EQ(tp.st.split_pairs, nullptr);

  tp.st.self_dual = 0;
  ASSERT_EQ(bar_find_split_pairs(te.env, &tp.ws), 0);
  ASSERT_EQ(tp.st.num_split_pairs, 3);
  std::vector<int> times(static_cast<size_t>(tp.n), 0);
  for (int32_t p = 0; p < tp.st.num_split_pairs; ++p) {
    const int32_t j = tp.st.split_pairs[2 * p], k = tp.st.split_pairs[2 * p + 1];
    ASSERT_TRUE(j >= 0 && j < tp.n && k >= 0 && k < tp.n) << p;
    EXPECT_TRUE(opposite(tp, j, k)) << j << ", " << k;
    ++times[static_cast<size_t>(j)];
    ++times[static_cast<size_t>(k)];
  }
  for (int32_t j = 0; j < tp.n; ++j) EXPECT_EQ(times[static_cast<size_t>(j)], j < 6 ? 1 : 0) << "column " << j;
  // A second set-up finds the same and keeps no earlier array.
  ASSERT_EQ(bar_find_split_pairs(te.env, &tp.ws), 0);
  EXPECT_EQ(tp.st.num_split_pairs, 3);
}

// One 'E' row x0 - x1 + 2 x2 = 3 with x0, x1 a split free variable (costs 1,
// -1) and an ordinary column x2 (cost 1).
struct SplitCase {
  const char *what;
  double x0, x1, z0, z1;
  bool moves;
};

void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.what; }

class Shrink : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Shrink, KeepsActivityAndObjectiveAndBothColumnsInside) {
  const SplitCase c = GetParam();
  vtest::TestEnv te;
  ASSERT_NE(te.env, nullptr);
  Tiny tp({{{0, 1.0}}, {{0, -1.0}}, {{0, 2.0}}}, "E", {3.0}, {0.0, 0.0, 0.0}, {1e20, 1e20, 1e20}, {1.0, -1.0, 1.0});
  tp.x = {c.x0, c.x1, 0.5, 0.0};
  tp.z = {c.z0, c.z1, 1.0, 0.0};
  tp.it.x = tp.x.data();
  tp.it.z = tp.z.data();
  tp.st.start_scale = 10.0;
  const PairsFreed freed{te.env, &tp.st};
  ASSERT_EQ(bar_find_split_pairs(te.env, &tp.ws), 0);
  ASSERT_EQ(tp.st.num_split_pairs, 1);
  const std::vector<double> before = tp.x;
  const double mean = (c.x0 * c.z0 + c.x1 * c.z1 + 0.5) / static_cast<double>(tp.d.num_compl_pairs);
  bar_shrink_split_pairs(te.env, &tp.ws);
  const double scale = 1.0 + std::fabs(c.x0) + std::fabs(c.x1);
  EXPECT_NEAR(tp.x[0] - tp.x[1] + 2 * tp.x[2], before[0] - before[1] + 2 * before[2], 1e-15 * scale) << "activity";
  EXPECT_NEAR(tp.x[0] - tp.x[1] + tp.x[2], before[0] - before[1] + before[2], 1e-15 * scale) << "objective";
  EXPECT_EQ(tp.x[2], before[2]) << "an ordinary column stays";
  EXPECT_GT(tp.x[0], 0.0);
  EXPECT_GT(tp.x[1], 0.0);
  if (!c.moves) {
    EXPECT_EQ(tp.x, before);
    return;
  }
  EXPECT_LT(tp.x[0], before[0]);
  // Down to the start's largest magnitude, or as far as both products stay at
  // a tenth of the mean, whichever goes further.
  const double nearer = std::fmin(tp.x[0], tp.x[1]);
  const bool to_scale = std::fabs(nearer - tp.st.start_scale) <= 1e-12 * scale;
  const double lowest = std::fmin(tp.x[0] * c.z0, tp.x[1] * c.z1);
  const bool to_band = std::fabs(lowest - 0.1 * mean) <= 1e-9 * mean;
  EXPECT_TRUE(to_scale || to_band) << "nearer " << nearer << ", lowest product " << lowest << ", mean " << mean;
  EXPECT_LE(nearer, tp.st.start_scale * (1 + 1e-12));
  double norm = 0.0;
  for (double v : tp.x) norm += std::fabs(v);
  EXPECT_DOUBLE_EQ(tp.it.x_norm, norm) << "the norms follow the moved columns";
}

INSTANTIATE_TEST_SUITE_P(
    Iterates, Shrink,
    ::testing::Values(SplitCase{"drifted with vanishing duals", 1e7 + 2.0, 1e7, 1e-12, 1e-12, true},
                      SplitCase{"above the band", 3.0, 1.0, 0.5, 0.5, true},
                      SplitCase{"below both limits", 3.0, 1.0, 0.01, 0.01, false}),
    [](const ::testing::TestParamInfo<SplitCase> &info) {
      std::string s = info.param.what;
      for (char &ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

// ---------------------------------------------------------------------------
// Measures and the best iterate

TEST(Measures, EvaluationOfAKnownIterate) {
  // min x0 + 2 x1 s.t. x0 + x1 >= 1 ('G'), 0 <= x0 <= 4, x1 >= 0.
  Tiny tp({{{0, 1.0}}, {{0, 1.0}}}, "G", {1.0}, {0.0, 0.0}, {4.0, 1e20}, {1.0, 2.0});
  tp.x = {0.5, 0.75, 0.25};
  tp.y = {0.9, 0.0, 0.0};
  tp.z = {0.2, 1.1, 0.9};
  tp.s = {3.5, 0.0};
  tp.w = {0.1, 0.0};
  tp.it.x = tp.x.data();
  tp.it.y = tp.y.data();
  tp.it.z = tp.z.data();
  tp.it.s = tp.s.data();
  tp.it.w = tp.w.data();
  tp.it.primal_infeas = tp.it.upper_infeas = tp.it.dual_infeas = 0.0;
  tp.it.primal_infeas_max = tp.it.upper_infeas_max = tp.it.dual_infeas_max = 0.0;
  tp.it.rel_primal_infeas = tp.it.rel_dual_infeas = 1e75;
  tp.st.self_dual = 0;
  bar_evaluate_iterate(nullptr, &tp.ws, 7);
  EXPECT_DOUBLE_EQ(tp.it.primal_obj, 0.5 + 1.5);
  EXPECT_DOUBLE_EQ(tp.it.dual_obj, 1.0 * 0.9 - 4.0 * 0.1);
  EXPECT_DOUBLE_EQ(tp.it.gap, 2.0 - 0.5);
  // x·z over the columns and row logicals, plus s·w.
  EXPECT_DOUBLE_EQ(tp.it.complementarity, 0.5 * 0.2 + 0.75 * 1.1 + 0.25 * 0.9 + 3.5 * 0.1);
  EXPECT_EQ(tp.it.iteration, 7);
  EXPECT_EQ(tp.it.primal_state, 2);
  EXPECT_EQ(tp.st.primal_feasible, 1);
  EXPECT_EQ(tp.st.dual_feasible, 1);
  EXPECT_EQ(tp.it.infeas_falling, 1) << "both measures fell from 1e75";
}

TEST(Measures, BestIterateKeepsTheSmallestMeritOncePerIteration) {
  Tiny tp({{{0, 1.0}}}, "L", {1.0}, {0.0}, {1e20}, {1.0});
  tp.x = {0.5, 0.5};
  tp.z = {1.0, 1.0};
  tp.it.x = tp.x.data();
  tp.it.z = tp.z.data();
  tp.it.complementarity = 4.0;
  tp.it.gap = 0.0;
  tp.it.kappa = 0.0;
  tp.it.primal_infeas = tp.it.upper_infeas = tp.it.dual_infeas = 0.0;
  bar_keep_best_iterate(nullptr, &tp.ws, 3);
  EXPECT_EQ(tp.best_it.iteration, 3);
  EXPECT_DOUBLE_EQ(tp.st.best_copy.merit, 4.0);
  // A worse iterate does not replace it; a better one at the same iteration neither.
  tp.it.complementarity = 5.0;
  bar_keep_best_iterate(nullptr, &tp.ws, 4);
  EXPECT_EQ(tp.best_it.iteration, 3);
  tp.it.complementarity = 2.0;
  tp.x[0] = 0.25;
  bar_keep_best_iterate(nullptr, &tp.ws, 3);
  EXPECT_EQ(tp.best_it.iteration, 3);
  EXPECT_DOUBLE_EQ(tp.bx[0], 0.5);
  bar_keep_best_iterate(nullptr, &tp.ws, 5);
  EXPECT_EQ(tp.best_it.iteration, 5);
  EXPECT_DOUBLE_EQ(tp.bx[0], 0.25);
  // Restoring brings back the vectors, the measures and the iteration.
  tp.x[0] = 9.0;
  tp.it.complementarity = 9.0;
  bar_restore_iterate_copy(&tp.ws, &tp.st.best_copy, clk_get_default_counter());
  EXPECT_DOUBLE_EQ(tp.x[0], 0.25);
  EXPECT_DOUBLE_EQ(tp.it.complementarity, 2.0);
  EXPECT_EQ(tp.it.iteration, 5);
}

// ---------------------------------------------------------------------------
// Termination test

int stop_always(VRNCENVptr, void *, int, void *) { return 1; }

struct TermCase {
  const char *what;
  int objsen;
  int64_t iteration;
  double complementarity, gap, primal_obj, dual_obj;
  double rel_infeas;          // relative primal and dual infeasibility
  double row_residual;        // of the one row, with y = 1 it gives S2
  double tighten;             // hidden parameter 3037
  int64_t itlim;
  bool callback;
  int want;
  const char *message;        // a line the results channel must show, or ""
  int64_t first_pass_after;
};

void PrintTo(const TermCase &c, std::ostream *os) { *os << c.what; }

class Termination : public ::testing::TestWithParam<TermCase> {};

// One column x0 >= 0 in one 'L' row; the measures of the iterate are set by
// the case, the outcome and the messages follow from the rules of the test.
TEST_P(Termination, OutcomeAndMessage) {
  const TermCase &c = GetParam();
  vtest::ReadModel rm("afiro", {{VRN_PARAM_BARDISPLAY, 1}});
  ASSERT_TRUE(rm.lp);
  rm.capture_results();
  Environment *env = reinterpret_cast<Environment *>(rm.env);
  ASSERT_EQ(VRNsetdblparam(rm.env, BAR_PARAM_TIGHTEN, c.tighten), 0);
  ASSERT_EQ(VRNsetlongparam(rm.env, VRN_PARAM_BARITLIM, c.itlim), 0);
  if (c.callback) {
    ASSERT_EQ(VRNsetlpcallbackfunc(rm.env, stop_always, nullptr), 0);
  }
  Tiny tp({{{0, 1.0}}}, "L", {1.0}, {0.0}, {1e20}, {1.0});
  tp.d.obj_sense = c.objsen;
  tp.ws.problem = reinterpret_cast<vrnlp *>(rm.lp);
  tp.x = {0.5, 0.5};
  tp.y = {1.0, 0.0};
  tp.z = {1.0, 1.0};
  tp.it.x = tp.x.data();
  tp.it.y = tp.y.data();
  tp.it.z = tp.z.data();
  tp.rrow[0] = c.row_residual;
  tp.it.complementarity = c.complementarity;
  tp.it.gap = c.gap;
  tp.it.primal_obj = c.primal_obj;
  tp.it.dual_obj = c.dual_obj;
  tp.it.rel_primal_infeas = tp.it.rel_dual_infeas = c.rel_infeas;
  tp.it.primal_infeas = tp.it.dual_infeas = c.rel_infeas;
  tp.it.primal_infeas_max = tp.it.dual_infeas_max = c.rel_infeas;
  tp.it.upper_infeas = tp.it.upper_infeas_max = 0.0;
  tp.it.x_norm = tp.it.x_norm_cols = tp.it.y_norm = tp.it.z_norm = 1.0;
  tp.st.self_dual = 0;
  tp.st.start_scale = 1.0;
  double compl_out = -1, pinf_out = -1, obj_out = -1, target = 1e-8;
  int64_t first_pass = -1;
  const int got = bar_check_termination(env, &tp.ws, &compl_out, tp.d.num_compl_pairs, c.iteration, &pinf_out,
                                        &obj_out, 0, &first_pass, &target, 50);
  EXPECT_EQ(got, c.want) << c.what;
  EXPECT_EQ(first_pass, c.first_pass_after) << c.what;
  EXPECT_EQ(compl_out, c.complementarity);
  EXPECT_EQ(obj_out, c.primal_obj);
  if (*c.message) {
    EXPECT_NE(rm.out.text.find(c.message), std::string::npos) << c.what << ": " << rm.out.text;
  }
}

constexpr int64_t kNoLimit = 9223372036800000000LL;

INSTANTIATE_TEST_SUITE_P(
    Cases, Termination,
    ::testing::Values(
        TermCase{"optimal", 1, 12, 1e-10, 1e-10, 1.0, 1.0, 1e-10, 0.0, 0.0, kNoLimit, false, 1, "", -1},
        TermCase{"iteration limit first", 1, 3, 1e-10, 1e-10, 1.0, 1.0, 1e-10, 0.0, 0.0, 3, false, 10,
                 " Barrier iteration limit exceeded.\n", -1},
        TermCase{"tightened target records the first pass", 1, 12, 1e-10, 1e-10, 1.0, 1.0, 1e-10, 0.0, 0.01,
                 kNoLimit, false, 0, "", 12},
        TermCase{"primal infeasible", 1, 12, 1e-9, 1.0, 1.0, 0.0, 1e-3, 5.0, 0.0, kNoLimit, false, 3, "", -1},
        TermCase{"infeasibility undecided", 1, 12, 1e-9, 1.0, 1.0, 0.0, 1e-3, 0.0, 0.0, kNoLimit, false, 6,
                 " Barrier cannot determine infeasibility.\n", -1},
        TermCase{"infeasibility not before iteration 10", 1, 9, 1e-9, 1.0, 1.0, 0.0, 1e-3, 5.0, 0.0, kNoLimit, false,
                 0, "", -1},
        TermCase{"callback overrides optimal", 1, 12, 1e-10, 1e-10, 1.0, 1.0, 1e-10, 0.0, 0.0, kNoLimit, true, 13, "",
                 -1},
        TermCase{"maximum beyond the objective range", -1, 12, 1e15, 1.0, 2e20, 2e20, 1e-3, 0.0, 0.0, kNoLimit, false,
                 21, "", -1}));

}  // namespace
