// The cut kernel on shared MIPLIB 3 models: a root context loaded from the MIP
// object and the LP relaxation's solution; base rows from single rows and from
// pairs of rows (rows with their slacks are equations, so every combination
// is a valid base); every cut of the three generators, and every cut the
// driver passes to a cut set, holds at the model's known optimal solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip_check.h"
#include "miproot.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/sep_mir_flow.h"
#include "mip/cuts/kernel.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

struct Family {
  int kind;
  const char *name;
};
const Family kFamilies[] = {{CUT_GEN_CMIR, "cMIR"}, {CUT_GEN_GOMORY, "Gomory"}, {CUT_GEN_STRONG_CG, "strong CG"}};

class KernelAtOptimum : public ::testing::TestWithParam<const char *> {};

TEST_P(KernelAtOptimum, EveryCutHoldsAtTheKnownOptimum) {
  const std::string name = GetParam();
  miptest::MiplibModel m(name);
  std::vector<double> opt;
  ASSERT_NO_FATAL_FAILURE(cuttest::read_known_solution(m, name, &opt, true));
  auto *env = reinterpret_cast<Environment *>(m.env);
  auto *rec = reinterpret_cast<vrnlp *>(m.lp);
  MipObject *mip = nullptr;
  ASSERT_NO_FATAL_FAILURE(cuttest::prepare_mip_object(m.env, m.lp, &mip));
  // The LP relaxation in a copy of the problem.
  VRNLPptr relax = nullptr;
  ASSERT_NO_FATAL_FAILURE(cuttest::solve_relaxation(m.env, m.lp, &relax));
  auto *lprec = reinterpret_cast<vrnlp *>(relax);

  SeparationContext *ctx = nullptr;
  ASSERT_EQ(cut_create_sep_context(env, &ctx, rec, lprec, mip, 0, 0), 0);
  ASSERT_EQ(cut_load_sep_context(env, ctx, rec, lprec, mip, nullptr), 0);
  // Loading again keeps the point and refreshes the bounds.
  const double *x_first = ctx->x;
  ASSERT_EQ(cut_load_sep_context(env, ctx, rec, lprec, mip, nullptr), 0);
  EXPECT_EQ(ctx->x, x_first);
  const int n = ctx->ncols, rows = ctx->nrows;
  {
    std::vector<double> xr(static_cast<size_t>(n));
    ASSERT_EQ(VRNgetx(m.env, relax, xr.data(), 0, n - 1), 0);
    for (int j = 0; j < n; ++j) EXPECT_NEAR(ctx->x[j], xr[static_cast<size_t>(j)], 1e-9) << name << " column " << j;
  }
  ASSERT_EQ(n, static_cast<int>(opt.size()));
  // The known optimum in the extended space (slacks from the rows), within the bounds.
  std::vector<double> xo(static_cast<size_t>(n + rows));
  std::copy(opt.begin(), opt.end(), xo.begin());
  cut_compute_slack_values(ctx, xo.data(), 0, rows, nullptr);
  for (int j = 0; j < n + rows; ++j) {
    ASSERT_GE(xo[static_cast<size_t>(j)], ctx->lb[j] - 1e-6) << name << " variable " << j;
    ASSERT_LE(xo[static_cast<size_t>(j)], ctx->ub[j] + 1e-6) << name << " variable " << j;
  }
  CutSet *set = nullptr;
  ASSERT_EQ(cut_create_cutset(env, 1000, 20, 0, 0, nullptr, &set), 0);
  SparseInequality *base = nullptr, *cut = nullptr;
  ASSERT_EQ(cut_create_inequality(env, &base, ctx), 0);
  ASSERT_EQ(cut_create_inequality(env, &cut, ctx), 0);
  WorkCounter *wc = env_counter(env);
  auto holds = [&](const SparseInequality *c, const char *family, int row) {
    double a = 0, big = 1;
    for (int k = 0; k < c->nnz; ++k) {
      EXPECT_LT(c->ind[k], n) << family;
      a += c->val[k] * xo[static_cast<size_t>(c->ind[k])];
      big = std::max(big, std::fabs(c->val[k]));
    }
    EXPECT_LE(a, c->rhs + 1e-6 * std::max({1.0, std::fabs(c->rhs), big}))
        << name << ": a " << family << " cut from base row " << row << " cuts off the known optimum";
  };
  // Tableau rows: for a fractional basic integer column in basis position r,
  // the row multipliers lambda solve B^T lambda = e_r (dense; B from the
  // context's rows, the logical of an 'E' row a unit column fixed at 0).
  std::vector<std::vector<double>> tableau;
  ASSERT_NE(ctx->basis, nullptr);
  {
    std::vector<int> basic;
    for (int j = 0; j < n + rows; ++j)
      if (ctx->basis[j] == 1) basic.push_back(j);
    ASSERT_EQ(static_cast<int>(basic.size()), rows) << name;
    const size_t M = static_cast<size_t>(rows);
    std::vector<double> bt(M * M, 0.0);   // bt[c*M + i] = B[i][c]: row c of B^T
    std::vector<int> slot(static_cast<size_t>(n), -1);
    for (size_t c = 0; c < M; ++c) {
      const int v = basic[c];
      if (v < n) slot[static_cast<size_t>(v)] = static_cast<int>(c);
      else {
        const int i = v - n;
        const int64_t e = ctx->row_end[i];
        bt[c * M + static_cast<size_t>(i)] = ctx->row_sense[i] == 'E' ? 1.0 : ctx->row_val[e - 1];
      }
    }
    for (int i = 0; i < rows; ++i)
      for (int64_t k = ctx->row_beg[i]; k < ctx->row_end[i]; ++k) {
        const int j = ctx->row_ind[k];
        if (j < n && slot[static_cast<size_t>(j)] >= 0)
          bt[static_cast<size_t>(slot[static_cast<size_t>(j)]) * M + static_cast<size_t>(i)] = ctx->row_val[k];
      }
    // LU of B^T with partial pivoting.
    std::vector<int> perm(M);
    for (size_t i = 0; i < M; ++i) perm[i] = static_cast<int>(i);
    for (size_t k = 0; k < M; ++k) {
      size_t p = k;
      for (size_t i = k + 1; i < M; ++i)
        if (std::fabs(bt[i * M + k]) > std::fabs(bt[p * M + k])) p = i;
      ASSERT_GT(std::fabs(bt[p * M + k]), 1e-12) << name << ": singular basis";
      if (p != k) {
        for (size_t c = 0; c < M; ++c) std::swap(bt[k * M + c], bt[p * M + c]);
        std::swap(perm[k], perm[p]);
      }
      for (size_t i = k + 1; i < M; ++i) {
        const double f = bt[i * M + k] / bt[k * M + k];
        bt[i * M + k] = f;
        if (f != 0)
          for (size_t c = k + 1; c < M; ++c) bt[i * M + c] -= f * bt[k * M + c];
      }
    }
    for (size_t r = 0; r < M && tableau.size() < 40; ++r) {
      const int v = basic[r];
      if (v >= n || ctx->ctype[v] == 'C') continue;
      if (std::fabs(ctx->x[v] - std::round(ctx->x[v])) < 1e-4) continue;
      // Solve B^T lambda = e_r: P B^T = L U.
      std::vector<double> y(M, 0.0);
      for (size_t i = 0; i < M; ++i) y[i] = perm[i] == static_cast<int>(r) ? 1.0 : 0.0;
      for (size_t i = 0; i < M; ++i)
        for (size_t k = 0; k < i; ++k) y[i] -= bt[i * M + k] * y[k];
      for (size_t i = M; i-- > 0;) {
        for (size_t k = i + 1; k < M; ++k) y[i] -= bt[i * M + k] * y[k];
        y[i] /= bt[i * M + i];
      }
      tableau.push_back(y);
    }
  }
  int found[7] = {0};
  int added = 0;
  int64_t added_nnz = 0;
  const int nt = static_cast<int>(tableau.size());
  for (int i = 0; i < rows + nt; ++i) {
    for (int pass = 0; pass < (i < rows ? 3 : 1); ++pass) {
      cut_clear_inequality(base, wc);
      if (i >= rows) {
        const auto &lam = tableau[static_cast<size_t>(i - rows)];
        for (int r = 0; r < rows; ++r)
          if (std::fabs(lam[static_cast<size_t>(r)]) > 1e-12) cut_add_row_multiple(base, ctx, r, wc, lam[static_cast<size_t>(r)]);
      } else {
        cut_add_row_multiple(base, ctx, i, wc, pass == 1 ? -1.0 : 1.0);
      }
      if (pass == 2) {
        // A second row sharing a column of row i, chosen to cancel it.
        const int64_t b = ctx->row_beg[i];
        const int j = ctx->row_ind[b];
        int other = -1;
        double mult = 0;
        for (int r = i + 1; r < rows && other < 0; ++r)
          for (int64_t k = ctx->row_beg[r]; k < ctx->row_end[r]; ++k)
            if (ctx->row_ind[k] == j) {
              other = r;
              mult = -ctx->row_val[b] / ctx->row_val[k];
              break;
            }
        if (other < 0) continue;
        cut_add_row_multiple(base, ctx, other, wc, mult);
      }
      for (const Family &f : kFamilies) {
        for (double quality : {1e101, 1e100}) {
          double delta = 0, viol = 0;
          ASSERT_EQ(cut_dispatch_generator(env, mip, ctx, base, ctx->x, ctx->dual, 0.5, quality, ctx->basis, nullptr,
                                           f.kind, cut, &delta, &viol),
                    0);
          if (viol <= 0) continue;
          ++found[f.kind];
          holds(cut, f.name, i);
        }
      }
      // The driver: both directions, every kind, the best cut into the set.
      int kind = -1;
      double bv = 0;
      ASSERT_EQ(cut_separate_base_row(env, mip, ctx, set, base, 1, 0.5, 1e101, ctx->x, ctx->x_incumbent, ctx->lb,
                                      ctx->ub, ctx->dual, ctx->basis, nullptr,
                                      (1 << CUT_GEN_CMIR) | (1 << CUT_GEN_GOMORY) | (1 << CUT_GEN_STRONG_CG),
                                      CUT_TYPE_FROM_KIND, &kind, nullptr, &bv, &added, &added_nnz),
                0);
    }
  }
  // Every cut in the set holds too.
  const int live = cut_cutset_live_count(set);
  EXPECT_LE(live, added);
  for (int p = 0; p < set->count; ++p) {
    Cut *c = nullptr;
    if (cut_cutset_get(set, p, &c) != 0 || !c || c->rank < 0) continue;
    EXPECT_LE(cut_violation(c, xo.data(), wc), 1e-6) << name << ": a cut of the set cuts off the known optimum";
  }

  // A node context over the LP relaxation builds its own row copy: the same
  // rows (as sets of entries), right-hand sides, senses and slack bounds.
  {
    SeparationContext *node = nullptr;
    ASSERT_EQ(cut_create_sep_context(env, &node, rec, lprec, mip, 1, 1), 0);
    ASSERT_EQ(cut_load_sep_context(env, node, rec, lprec, mip, nullptr), 0);
    ASSERT_EQ(node->nrows, rows);
    std::vector<double> dense(static_cast<size_t>(n + rows), 0.0);
    for (int i = 0; i < rows; ++i) {
      EXPECT_EQ(node->row_sense[i], ctx->row_sense[i]);
      EXPECT_EQ(node->row_rhs[i], ctx->row_rhs[i]);
      EXPECT_EQ(node->row_end[i] - node->row_beg[i], ctx->row_end[i] - ctx->row_beg[i]) << name << " row " << i;
      for (int64_t k = ctx->row_beg[i]; k < ctx->row_end[i]; ++k)
        dense[static_cast<size_t>(ctx->row_ind[k])] = ctx->row_val[k];
      for (int64_t k = node->row_beg[i]; k < node->row_end[i]; ++k)
        EXPECT_NEAR(node->row_val[k], dense[static_cast<size_t>(node->row_ind[k])], 1e-12) << name << " row " << i;
      for (int64_t k = ctx->row_beg[i]; k < ctx->row_end[i]; ++k) dense[static_cast<size_t>(ctx->row_ind[k])] = 0.0;
      EXPECT_EQ(node->ub[n + i], ctx->ub[n + i]) << name << " slack " << i;
      EXPECT_NEAR(node->x[n + i], ctx->x[n + i], 1e-9);
    }
    // Node bounds: the LP's bounds within the global ones; slack bounds from them.
    ASSERT_EQ(cut_prepare_variable_bounds(env, node, mip, lprec, nullptr), 0);
    for (int j = 0; j < n + rows; ++j) {
      EXPECT_GE(node->node_lb[j], node->lb[j] - 1e-9) << name << " variable " << j;
      EXPECT_LE(node->node_ub[j], node->ub[j] + 1e-9) << name << " variable " << j;
      EXPECT_GE(xo[static_cast<size_t>(j)], node->node_lb[j] - 1e-6) << name << " variable " << j;
      EXPECT_LE(xo[static_cast<size_t>(j)], node->node_ub[j] + 1e-6) << name << " variable " << j;
    }
    // Rows appended and forgotten again.
    const int nnz0 = static_cast<int>(node->nnz);
    std::vector<int32_t> ind;
    std::vector<double> val;
    for (int j = 0; j < std::min(n, 5); ++j) ind.push_back(j), val.push_back(1.0);
    for (int t = 0; t < 3; ++t)
      ASSERT_EQ(cut_append_row(env, node, static_cast<int>(ind.size()), ind.data(), val.data(), 'L', 1, 1.0, wc), 0);
    EXPECT_EQ(node->nrows, rows + 3);
    cut_restore_rows(env, node);
    EXPECT_EQ(node->nrows, rows);
    EXPECT_EQ(node->nnz, nnz0);
    cut_free_sep_context(env, &node);
  }
  // The MIR and flow-cover separator on the same context, after the node
  // context (it narrows the global bounds): every cut of the slot holds.
  CutPool *pool = nullptr;
  ASSERT_EQ(cut_create_pool(env, rows, 0, &pool), 0);
  int mir_cuts = 0;
  int64_t mir_nnz = 0;
  ASSERT_EQ(cut_separate_mir_flow(env, rec, lprec, nullptr, mip, ctx, 200, 100000, 2, 3, pool, 0, 0, &mir_cuts,
                                  &mir_nnz),
            0);
  CutSet *slot = cut_slot_cutset(pool, 0);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(cut_cutset_live_count(slot), mir_cuts);
  for (int p = 0; p < slot->count; ++p) {
    Cut *c = nullptr;
    if (cut_cutset_get(slot, p, &c) != 0 || !c || c->rank < 0) continue;
    EXPECT_LE(cut_violation(c, xo.data(), wc), 1e-6) << name << ": an MIR cut cuts off the known optimum";
  }
  std::printf("%s: %d tableau rows, %d kernel cuts in the set, %d MIR separator cuts\n", name.c_str(), nt, live,
              mir_cuts);
  cut_free_pool(&pool);
  // Rows of the set-covering kind only (classes below 11): nothing to aggregate.
  if (name == "stein27") {
    EXPECT_EQ(mir_cuts, 0);
  }
  EXPECT_GT(nt, 0) << name << ": no fractional basic integer column";
  EXPECT_GT(found[CUT_GEN_GOMORY], 0) << name << ": no Gomory cut";
  EXPECT_GT(added, 0) << name << ": the driver added no cut";
  cut_free_inequality(env, &base);
  cut_free_inequality(env, &cut);
  cut_free_cutset(&set);
  cut_free_sep_context(env, &ctx);
  EXPECT_EQ(ctx, nullptr);
  VRNfreeprob(m.env, &relax);
}

INSTANTIATE_TEST_SUITE_P(Miplib, KernelAtOptimum,
                         ::testing::Values("p0033", "p0282", "stein27", "vpm1", "misc03", "fixnet6", "pp08aCUTS",
                                           "gesa2_o", "set1ch", "khb05250", "bell5", "p2756"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
