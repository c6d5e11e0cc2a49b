// The basis update in the dual simplex: dual pivots (phase 2 with bound flips,
// phase 1 on the auxiliary boxes), a bound flip, the drop of a dual
// superbasic and a factor update that refactorizes, each checked against the
// basis solved afresh with dense algebra in the test: the head lists exactly
// the basic columns, the basic values are B^-1 (b - N x_N) (phase 1:
// B^-1 (-N aux_N)), the reduced costs are c - A^T y with B^T y = c_B, the
// phase-1 flags and auxiliary values follow the reduced costs, the rows of the
// factor's B^-1 and of the nonbasic row copy match the dense inverse, and the
// running objective follows c^T x.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lu/lu.h"
#include "pivot_problems.h"
#include "problem/model/change_cache.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/infinity.h"
#include "runtime/workvec.h"
#include "simplex/shared/basis_update.h"
#include "simplex/dual/services.h"
#include "simplex/dual/driver.h"
#include "simplex/primal/state.h"
#include "simplex/shared/perturbation.h"
#include "simplex/shared/row_copy.h"
#include "simplex/dual/ratio.h"
#include "problem/model/superbasics.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr double kNone = 1e75;
constexpr double kExcluded = 1e37;
constexpr double kTol = 1e-9;
constexpr int kRefactorInterval = 1031;  // VRN_PARAM_REINV

using Matrix = std::vector<std::vector<double>>;

// x = M^-1 b by Gaussian elimination with partial pivoting (M is m x m).
std::vector<double> dense_solve(Matrix M, std::vector<double> b) {
  const size_t m = b.size();
  for (size_t k = 0; k < m; ++k) {
    size_t piv = k;
    for (size_t i = k + 1; i < m; ++i)
      if (std::fabs(M[i][k]) > std::fabs(M[piv][k])) piv = i;
    std::swap(M[k], M[piv]);
    std::swap(b[k], b[piv]);
    EXPECT_GT(std::fabs(M[k][k]), 1e-12) << "the basis is singular";
    for (size_t i = k + 1; i < m; ++i) {
      const double f = M[i][k] / M[k][k];
      if (f == 0) continue;
      for (size_t j = k; j < m; ++j) M[i][j] -= f * M[k][j];
      b[i] -= f * b[k];
    }
  }
  std::vector<double> x(m);
  for (size_t k = m; k-- > 0;) {
    double s = b[k];
    for (size_t j = k + 1; j < m; ++j) s -= M[k][j] * x[j];
    x[k] = s / M[k][k];
  }
  return x;
}

Matrix transpose(const Matrix &M) {
  Matrix T(M[0].size(), std::vector<double>(M.size()));
  for (size_t i = 0; i < M.size(); ++i)
    for (size_t j = 0; j < M[i].size(); ++j) T[j][i] = M[i][j];
  return T;
}

// A small LP with its engine records set up for the dual simplex on the slack
// basis (no scaling, no presolve): the pivot set-up factors the basis and
// builds the row copy and the DualState; the solve kind becomes the dual's and
// the dual start decides the phase.
struct DualLp : vtest::UnscaledProblem {
  int m = 0, N = 0;
  bool any_phase1_row = false;  // phase 1: let lower-bounded variables leave downward too

  DualLp(int objsen, const std::vector<double> &obj, const std::vector<double> &lb, const std::vector<double> &ub,
         const Matrix &rows, const std::string &sense, const std::vector<double> &rhs, int refactor_interval = 0)
      : UnscaledProblem("upd", refactor_interval ? Params{{kRefactorInterval, refactor_interval}} : Params{}) {
    EXPECT_EQ(vtest::copy_dense_lp(api_env, api_lp, objsen, obj, lb, ub, rows, sense, rhs), 0);
    set_up_pivoting();
    m = lp->data->nrows;
    N = lp->data->nlogical_end;
    DualState *ds = lp->dual_state;
    ds->phase1_dual_tol = ds->phase1_dual_tol_base = kTol;
    ds->opt_tol = kTol;
    lp->solinfo->method = 2;
    RatioTestState *rs = ds->ratio;
    rs->harris_tolerance = kTol;
    rs->pivot_tolerance = 1e-8;
    rs->sorted_below_iteration = 0;
    rs->bound_flipping = 1;
    EXPECT_EQ(opt_start_dual(env, lp), 0);
    spx_recompute_basic_values(lp, lp->solinfo->xbasic, env_counter(env));
  }
  WorkCounter *wc() const { return env_counter(env); }
  DualState *ds() const { return lp->dual_state; }
  SolutionInfo *si() const { return lp->solinfo; }

  // Column j of the simplex column space, dense over the rows.
  std::vector<double> column(int j) const {
    std::vector<double> c(static_cast<size_t>(m), 0.0);
    PackedVector a;
    util_get_matrix_column(lp, j, &a);
    for (int k = 0; k < a.count; ++k) c[static_cast<size_t>(a.indices[k])] += a.values[k];
    return c;
  }
  Matrix basis() const {
    Matrix B(static_cast<size_t>(m), std::vector<double>(static_cast<size_t>(m)));
    for (int k = 0; k < m; ++k) {
      std::vector<double> c = column(si()->head[k]);
      for (int i = 0; i < m; ++i) B[static_cast<size_t>(i)][static_cast<size_t>(k)] = c[static_cast<size_t>(i)];
    }
    return B;
  }
  // The value of a nonbasic column by its status (phase 2).
  double nonbasic_value(int j) const {
    const ProblemData *d = lp->data;
    const int s = si()->cstat[j];
    if (s == 3) {
      const int at = spx_superbasic_find(&si()->primal_superbasics, j);
      return at >= 0 ? si()->primal_superbasics.values[at] : 0.0;
    }
    if (j >= d->ncols_ext) return 0.0;
    return s == 2 ? d->ub[j] : d->lb[j];
  }
  // The working cost of column j in minimisation form.
  double cost(int j) const { return j < N ? lp->data->objsen * ds()->working_costs[j] : 0.0; }

  // The basic solution of the current basis: x by column (nonbasic values by
  // status, or the auxiliary values in phase 1) and by basis position.
  std::vector<double> dense_basic_values(std::vector<double> *x_all) const {
    const bool phase1 = ds()->phase == 1;
    std::vector<double> rhs(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) rhs[static_cast<size_t>(i)] = phase1 ? 0.0 : lp->data->rhs[i];
    x_all->assign(static_cast<size_t>(N), 0.0);
    for (int j = 0; j < N; ++j) {
      if (si()->cstat[j] == 1) continue;
      const double v = phase1 ? ds()->phase1_box[j] : nonbasic_value(j);
      (*x_all)[static_cast<size_t>(j)] = v;
      if (v == 0) continue;
      std::vector<double> c = column(j);
      for (int i = 0; i < m; ++i) rhs[static_cast<size_t>(i)] -= c[static_cast<size_t>(i)] * v;
    }
    std::vector<double> xb = dense_solve(basis(), rhs);
    for (int k = 0; k < m; ++k)
      if (si()->head[k] < N) (*x_all)[static_cast<size_t>(si()->head[k])] = xb[static_cast<size_t>(k)];
    return xb;
  }
  // Signed reduced costs c_j - y a_j (negated at the upper bound) with
  // B^T y = c_B (less the dual superbasic values), 1e37 for basic columns.
  std::vector<double> dense_reduced_costs() const {
    std::vector<double> cb(static_cast<size_t>(m));
    for (int k = 0; k < m; ++k) cb[static_cast<size_t>(k)] = cost(si()->head[k]);
    const SuperbasicList &sb = si()->dual_superbasics;
    for (int e = 0; e < sb.count; ++e) cb[static_cast<size_t>(sb.columns[e])] -= sb.values[e];
    std::vector<double> y = dense_solve(transpose(basis()), cb);
    std::vector<double> dj(static_cast<size_t>(N), kExcluded);
    for (int j = 0; j < N; ++j) {
      if (si()->cstat[j] == 1) continue;
      std::vector<double> c = column(j);
      double t = cost(j);
      for (int i = 0; i < m; ++i) t -= y[static_cast<size_t>(i)] * c[static_cast<size_t>(i)];
      dj[static_cast<size_t>(j)] = si()->cstat[j] == 2 ? -t : t;
    }
    return dj;
  }
  // c^T x of the basic solution in the user's sense.
  double dense_objective() const {
    std::vector<double> x;
    dense_basic_values(&x);
    double z = 0;
    for (int j = 0; j < N; ++j) z += ds()->working_costs[j] * x[static_cast<size_t>(j)];
    return z;
  }

  // Every record against the dense recomputation.
  void check(const char *when) const {
    SCOPED_TRACE(when);
    const SolutionInfo *s = si();
    // Head and statuses.
    std::vector<int> seen(static_cast<size_t>(N), 0);
    for (int k = 0; k < m; ++k) {
      const int j = s->head[k];
      ASSERT_GE(j, 0);
      ASSERT_LT(j, N);
      EXPECT_EQ(s->cstat[j], 1) << "head column " << j << " is not basic";
      EXPECT_EQ(seen[static_cast<size_t>(j)]++, 0) << "column " << j << " twice in the head";
    }
    int basic = 0;
    for (int j = 0; j < N; ++j) basic += s->cstat[j] == 1;
    EXPECT_EQ(basic, m);
    // Basic values.
    std::vector<double> x;
    std::vector<double> xb = dense_basic_values(&x);
    for (int k = 0; k < m; ++k)
      EXPECT_NEAR(s->xbasic[k], xb[static_cast<size_t>(k)], 1e-9 * (1 + std::fabs(xb[static_cast<size_t>(k)])))
          << "basic value at position " << k;
    // Basic costs and bounds follow the basic columns.
    const ProblemData *d = lp->data;
    for (int k = 0; k < m; ++k) {
      const int j = s->head[k];
      double c = cost(j);
      const int at = spx_superbasic_find(&s->dual_superbasics, k);
      if (at >= 0) c -= s->dual_superbasics.values[at];
      EXPECT_NEAR(s->work_a[k], c, 1e-12) << "basic cost at " << k;
      EXPECT_EQ(s->work_b[k], j < d->ncols_ext ? d->lb[j] : 0.0) << "basic lower bound at " << k;
      EXPECT_EQ(s->work_c[k], j < d->ncols_ext ? d->ub[j] : kInf) << "basic upper bound at " << k;
    }
    // Reduced costs.
    std::vector<double> dj = dense_reduced_costs();
    for (int j = 0; j < N; ++j) {
      if (s->cstat[j] == 1)
        EXPECT_EQ(s->dj[j], kExcluded) << "basic column " << j;
      else
        EXPECT_NEAR(s->dj[j], dj[static_cast<size_t>(j)], 1e-9 * (1 + std::fabs(dj[static_cast<size_t>(j)])))
            << "reduced cost of column " << j;
    }
    // The factor's rows of B^-1 and the row copy's pivot rows.
    Matrix Binv = transpose(basis());  // rows of B^-1 solve B^T rho_p = e_p
    PackedVector rho;
    WorkVector row;
    ASSERT_EQ(util_alloc_packed_vector(env, &rho, m), 0);
    ASSERT_EQ(util_alloc_work_vector(env, &row, N), 0);
    for (int p = 0; p < m; ++p) {
      std::vector<double> e(static_cast<size_t>(m), 0.0);
      e[static_cast<size_t>(p)] = 1;
      std::vector<double> want = dense_solve(Binv, e);
      lu_btran_leaving_row_of_variant(lp->factor, &rho, p, wc());
      std::vector<double> got(static_cast<size_t>(m), 0.0);
      for (int k = 0; k < rho.count; ++k) got[static_cast<size_t>(rho.indices[k])] += rho.values[k];
      for (int i = 0; i < m; ++i)
        EXPECT_NEAR(got[static_cast<size_t>(i)], want[static_cast<size_t>(i)], 1e-10) << "B^-1 row " << p;
      spx_compute_pivot_row(&row, &rho, lp->row_copy, s->cstat, nullptr, wc());
      std::vector<double> prow(static_cast<size_t>(N), 0.0);
      for (int t = 0; t < row.listed; ++t) {
        const int j = row.positions[t];
        EXPECT_NE(s->cstat[j], 1) << "basic column " << j << " in the row copy";
        prow[static_cast<size_t>(j)] = row.values[j];
      }
      for (int j = 0; j < N; ++j) {
        if (s->cstat[j] == 1) continue;
        std::vector<double> c = column(j);
        double a = 0;
        for (int i = 0; i < m; ++i) a += want[static_cast<size_t>(i)] * c[static_cast<size_t>(i)];
        const double signed_entry = s->cstat[j] == 2 ? a : -a;
        EXPECT_NEAR(prow[static_cast<size_t>(j)], signed_entry, 1e-10) << "pivot row " << p << " column " << j;
      }
    }
    util_free_packed_vector(env, &rho);
    util_free_work_vector(env, &row);
    // Phase 1: the flags and auxiliary values follow the reduced costs.
    if (ds()->phase == 1) {
      for (int j = 0; j < N; ++j) {
        int feasible = 0, infeasible = 0;
        double aux = 0;
        const int st = s->cstat[j];
        if (st != 1 && lp->basis_header->colmark[j] != 2) {
          const double v = s->dj[j];
          if (v < -ds()->phase1_dual_tol) {
            infeasible = 1;
            aux = st == 3 ? 1 : (st == 2 ? -1 : 1);
          } else {
            feasible = 1;
            aux = st == 3 ? -1 : 0;
          }
        }
        EXPECT_EQ(ds()->feasible_side[j], feasible) << "feasible flag of " << j;
        EXPECT_EQ(ds()->infeasible_side[j], infeasible) << "infeasible flag of " << j;
        EXPECT_EQ(ds()->phase1_box[j], aux) << "auxiliary value of " << j;
      }
    }
  }

  // The most infeasible basic position (phase 2 by its bounds, phase 1 by
  // |x|) with its direction and infeasibility; -1 when there is none.
  int leaving_row(int *dir, double *infeas) const {
    int best = -1;
    *infeas = 1e-7;
    for (int k = 0; k < m; ++k) {
      const double x = si()->xbasic[k];
      double v = 0;
      int dk = 0;
      if (ds()->phase == 1) {
        // A variable without an upper bound leaves only upward: leaving
        // downward it would take a negative reduced cost at its lower bound.
        const int j = si()->head[k];
        const bool upper = j < lp->data->ncols_ext && lp->data->ub[j] < kInf;
        if (x > 0 && !upper && !any_phase1_row) continue;
        v = std::fabs(x);
        dk = x < 0 ? 'I' : 'D';
      } else if (x < si()->work_b[k]) {
        v = si()->work_b[k] - x;
        dk = 'I';
      } else if (x > si()->work_c[k]) {
        v = x - si()->work_c[k];
        dk = 'D';
      }
      if (v > *infeas) {
        *infeas = v;
        best = k;
        *dir = dk;
      }
    }
    return best;
  }

  // One dual iteration through the ratio test of the phase and the basis
  // update: -1 when no row is infeasible, 2 when the ratio test finds the
  // dual unbounded, else the update's status.  With own_vectors the update
  // forms the entering column, the row of B^-1 and the pivot row itself.
  int iterate(bool own_vectors, double *objective_change = nullptr) {
    int dir = 0;
    double infeas = 0;
    const int p = leaving_row(&dir, &infeas);
    if (p < 0) return -1;
    DualState *d = ds();
    BasisHeader *bh = lp->basis_header;
    RatioTestState *rs = d->ratio;
    lu_btran_leaving_row_of_variant(lp->factor, &d->leaving_row, p, wc());
    util_clear_work_vector(&d->pivot_row, wc());
    d->pivot_row.listed = 0;
    int st = d->phase == 1 ? spx_dual_ratio_test_phase1(env, rs, lp, dir, &d->leaving_row, &d->pivot_row, kNone,
                                                        infeas, nullptr)
                           : spx_dual_ratio_test(env, rs, lp, dir, &d->leaving_row, &d->pivot_row, kNone, infeas,
                                                 nullptr);
    if (st) return st;
    const int q = rs->result_index;
    EXPECT_GE(q, 0);
    if (q < 0) return 2;
    d->bound_flips.count = d->phase == 1 ? 0 : spx_ratio_copy_flip_list(rs, d->bound_flips.indices, wc());
    double dz = rs->result_objective_change;
    if (objective_change) *objective_change = dz;
    // The leaving variable takes the bound it moves to; a slack, or a column
    // without an upper bound, its lower bound.
    const int l = si()->head[p];
    const ProblemData *pd = lp->data;
    const int sigma = dir == 'D' && l < pd->ncols_ext && pd->ub[l] < kInf ? 2 : 0;
    if (own_vectors)
      return spx_update_basis(env, lp, p, sigma, q, &d->bound_flips, &dz, nullptr, nullptr, nullptr);
    PackedVector a;
    util_get_matrix_column(lp, q, &a);
    lu_ftran_entering_of_variant(lp->factor, &bh->work, &a, wc());
    return spx_update_basis(env, lp, p, sigma, q, &d->bound_flips, &dz, &bh->work, &d->leaving_row, &d->pivot_row);
  }
};

// The rows of the test problems: four 'G' rows violated on the slack basis
// and one 'L' row.
const Matrix kRows = {{1, 1, 1, 1, 0, 0},
                      {1, -1, 2, 0, 1, 1},
                      {0, 1, 1, 1, 1, 0},
                      {2, 0, 1, 0, -1, 3},
                      {1, 2, 0, 0, 0, 1}};
const std::string kSense = "GGLGG";
const std::vector<double> kRhs = {10, 6, 20, 4, 5};
const std::vector<double> kLower = {0, 0, 0, 0, 0, 0}, kUpper = {1, kInf, kInf, 2, 5, 3};

// min 2 x1 + 3 x2 + 4 x3 + x4 + 5 x5 + x6 (or the maximisation of the negated
// costs): on the slack basis the costs are dual feasible, so the dual makes
// phase-2 pivots; x1, x4, x5 and x6 are boxed and get flipped on the way.
DualLp phase2_lp(int objsen = 1, int refactor_interval = 0) {
  const double s = objsen;
  return DualLp(objsen, {s * 2, s * 3, s * 4, s * 1, s * 5, s * 1}, kLower, kUpper, kRows, kSense, kRhs,
                refactor_interval);
}

// The phase-2 iterations to the optimum, alternating between the vectors the
// caller computed and those the update forms, each checked against the dense
// recomputation; the running objective follows c^T x; the optimum is primal
// and dual feasible.
void run_phase2_to_optimum(DualLp &L) {
  ASSERT_EQ(L.ds()->phase, 2);
  L.check("start");
  bool flipped = false;
  int its = 0;
  for (; its < 20; ++its) {
    const int64_t it0 = L.si()->itcnt;
    const double z0 = L.dense_objective();
    const double objval0 = L.si()->objval;
    double dz = 0;
    const int st = L.iterate(its % 2 == 1, &dz);
    if (st == -1) break;
    ASSERT_EQ(st, 0) << "iteration " << its;
    flipped = flipped || L.ds()->bound_flips.count > 0;
    EXPECT_EQ(L.si()->itcnt, it0 + 1);
    L.check(("after iteration " + std::to_string(its)).c_str());
    // The dual objective grows by the ratio test's change, which is the change
    // of c^T x of the basic solution (in the problem's sense).
    const double z1 = L.dense_objective();
    EXPECT_NEAR(z1 - z0, L.lp->data->objsen * dz, 1e-9 * (1 + std::fabs(z1)));
    EXPECT_NEAR(L.si()->objval - objval0, z1 - z0, 1e-9 * (1 + std::fabs(z1)));
    EXPECT_GE(dz, -1e-9) << "the dual objective does not fall";
  }
  ASSERT_LT(its, 20);
  EXPECT_GT(its, 1);
  EXPECT_TRUE(flipped) << "the problem is meant to flip boxed columns";
  // Optimal: primal feasible (the loop found no row) and dual feasible.
  EXPECT_EQ(opt_is_dual_feasible(L.lp, L.wc(), 1e-9), 1);
  for (int k = 0; k < L.m; ++k) {
    EXPECT_GE(L.si()->xbasic[k], L.si()->work_b[k] - 1e-7);
    EXPECT_LE(L.si()->xbasic[k], L.si()->work_c[k] + 1e-7);
  }
}

TEST(BasisUpdateDual, Phase2PivotsWithFlipsKeepEveryRecordConsistent) {
  for (int objsen : {1, -1}) {
    SCOPED_TRACE(objsen > 0 ? "minimisation" : "maximisation");
    DualLp L = phase2_lp(objsen);
    run_phase2_to_optimum(L);
    EXPECT_EQ(lu_update_count_of_variant(L.lp->factor), L.si()->itcnt) << "no refactorization inside the updates";
  }
}

// Freeing the row copy empties the pivot row formed over it: a pivot row
// formed after a new copy is built holds the new row alone, with no value
// left over from the old one.
TEST(BasisUpdateDual, FreeingTheRowCopyEmptiesThePivotRow) {
  DualLp L = phase2_lp(1);
  DualState *ds = L.ds();
  ASSERT_EQ(spx_build_row_copy(L.env, L.lp), 0);
  lu_btran_leaving_row_of_variant(L.lp->factor, &ds->leaving_row, 0, L.wc());
  spx_compute_pivot_row(&ds->pivot_row, &ds->leaving_row, L.lp->row_copy, L.si()->cstat, nullptr, L.wc());
  ASSERT_GT(ds->pivot_row.listed, 0);
  spx_free_row_copy(L.env, L.lp);
  EXPECT_EQ(ds->pivot_row.listed, 0);
  for (int j = 0; j < L.N; ++j) EXPECT_EQ(ds->pivot_row.values[j], 0.0) << "column " << j;
}

// A refactorization inside every second factor update: the basic values are
// recomputed from scratch, the reduced costs are those the refactorization
// recomputed (no incremental step on top), the DualState notes the refactor
// count.
TEST(BasisUpdateDual, AFactorUpdateThatRefactorizesRecomputesTheBasicValues) {
  DualLp L = phase2_lp(1, 2);
  const int64_t refactors = L.lp->basis_header->refactor_count;
  run_phase2_to_optimum(L);
  EXPECT_GT(L.lp->basis_header->refactor_count, refactors) << "the interval is meant to refactorize";
  EXPECT_EQ(L.ds()->solve_mark, L.lp->basis_header->refactor_count);
}

// With the dual perturbation in force the leaving column's cost is perturbed
// as it leaves: its working cost moves off the objective and its reduced cost
// carries the change (checked by the dense recomputation from the working
// costs).
TEST(BasisUpdateDual, APerturbedLeavingColumnCarriesItsNewCost) {
  DualLp L = phase2_lp();
  L.ds()->perturbation.perturbed = 1;
  L.ds()->perturbation.magnitude = 1e-3;
  int dir = 0;
  double infeas = 0;
  ASSERT_GE(L.leaving_row(&dir, &infeas), 0);
  // The first pivot's leaving variable is a slack; run until a structural
  // column leaves.
  bool structural_left = false;
  for (int its = 0; its < 10 && !structural_left; ++its) {
    if (L.iterate(false) != 0) break;
    const int l = L.lp->basis_header->leaving;
    L.check("after a perturbed pivot");
    if (l < L.lp->data->ncols_ext) {
      structural_left = true;
      EXPECT_NE(L.ds()->working_costs[l], L.lp->data->obj[l]) << "the leaving column's cost was perturbed";
    } else {
      EXPECT_NE(L.ds()->working_costs[l], 0.0) << "the leaving slack's cost was perturbed";
    }
  }
}

// The dual cost perturbation is scaled to the costs: a structural column of
// cost c moves by (u1 + 0.01 u2) e (1 + 100 |c|), a logical (cost 0) by
// (u1 + 0.01 u2) e, each toward the side that keeps its reduced cost
// feasible.  The costs here are 1 to 5, so the structural moves reach well
// beyond e while no logical's does; the tolerance of the ratio tests falls to
// e / 1000 as before.
TEST(BasisUpdateDual, TheDualPerturbationIsScaledToTheCosts) {
  DualLp L = phase2_lp();
  DualState *ds = L.ds();
  const ProblemData *d = L.lp->data;
  const double e = 1e-6;
  ds->perturbation.perturbation_count = 0;
  ds->perturbation.magnitude = e;
  spx_start_dual_perturbation(&ds->perturbation, L.env, L.lp);
  EXPECT_EQ(ds->perturbation.perturbed, 1);
  EXPECT_LE(ds->phase1_dual_tol, e / 1000 * (1 + 1e-12));
  double largest = 0;
  for (int j = 0; j < d->ncols_ext; ++j) {
    if (L.si()->cstat[j] == VRN_BASIC) continue;
    const double move = ds->working_costs[j] - d->obj[j];
    const double weight = 1 + 100 * std::fabs(d->obj[j]);
    // At the lower bound the cost grows (at the upper bound it would shrink).
    const double toward = L.si()->cstat[j] == VRN_AT_UPPER ? -move : move;
    EXPECT_GE(toward, 0) << "column " << j;
    EXPECT_LE(toward, 1.01 * e * weight) << "column " << j;
    largest = std::max(largest, toward);
  }
  EXPECT_GT(largest, 1.01 * e) << "the structural moves are scaled to the costs";
  for (int j = d->ncols_ext; j < d->nlogical_end; ++j) {
    if (L.si()->cstat[j] == VRN_BASIC) continue;
    EXPECT_GE(ds->working_costs[j], 0) << "logical " << j;
    EXPECT_LE(ds->working_costs[j], 1.01 * e) << "logical " << j;
  }
}

// Dual phase 1 on the auxiliary boxes: x3 (no upper bound) and x4 start with
// negative reduced costs.  Each iteration keeps the flags, the auxiliary
// values and the auxiliary basic values consistent; the sum of dual
// infeasibilities never grows and the phase ends dual feasible.
TEST(BasisUpdateDual, Phase1PivotsKeepTheAuxiliaryProblemConsistent) {
  DualLp L(1, {2, 3, -4, -1, 5, 1}, kLower, kUpper, kRows, kSense, kRhs);
  ASSERT_EQ(L.ds()->phase, 1);
  L.check("phase-1 start");
  int its = 0;
  for (; its < 20; ++its) {
    const int64_t p1 = L.si()->phase1_cnt;
    const double infeas0 = L.si()->objval;
    double dz = 0;
    const int st = L.iterate(its % 2 == 1, &dz);
    if (st == -1) break;
    ASSERT_EQ(st, 0) << "iteration " << its;
    EXPECT_EQ(L.si()->phase1_cnt, p1 + 1);
    L.check(("after phase-1 iteration " + std::to_string(its)).c_str());
    // The running objective is the sum of dual infeasibilities.
    double sum = 0;
    for (int j = 0; j < L.N; ++j)
      if (L.si()->cstat[j] != 1 && L.si()->dj[j] < 0) sum -= L.si()->dj[j];
    EXPECT_NEAR(L.si()->objval, sum, 1e-9);
    EXPECT_LE(L.si()->objval, infeas0 + 1e-9);
  }
  ASSERT_LT(its, 20);
  EXPECT_GT(its, 0);
  EXPECT_EQ(opt_is_dual_feasible(L.lp, L.wc(), 1e-9), 1) << "phase 1 ends dual feasible";
}

// Phase-1 pivots whose leaving variable lands on the infeasible side of its
// box (a lower-bounded variable leaving downward takes a negative reduced
// cost): its auxiliary value becomes nonzero, the entering variable's value
// and the primal step account for it, and every record stays consistent.
TEST(BasisUpdateDual, Phase1LeavingVariablesOnTheInfeasibleSideOfTheirBox) {
  DualLp L(1, {2, 3, -4, -1, 5, 1}, kLower, kUpper, kRows, kSense, kRhs);
  L.any_phase1_row = true;
  ASSERT_EQ(L.ds()->phase, 1);
  bool landed = false;
  for (int its = 0; its < 6; ++its) {
    const int st = L.iterate(its % 2 == 0);
    if (st == -1 || L.ds()->phase != 1) break;
    ASSERT_EQ(st, 0) << "iteration " << its;
    const int l = L.lp->basis_header->leaving;
    landed = landed || (l >= 0 && l < L.N && L.ds()->phase1_box[l] != 0);
    L.check(("after phase-1 iteration " + std::to_string(its)).c_str());
  }
  EXPECT_TRUE(landed) << "a leaving variable is meant to land on a nonzero auxiliary value";
}

// A bound flip of a boxed column from its lower to its upper bound: the
// factor is not touched, the reduced cost changes sign, the basic values move
// by the column (the update forms its FTRAN itself) and the iteration is
// counted.
TEST(BasisUpdateDual, ABoundFlipMovesTheBasicValuesAndTheSign) {
  DualLp L = phase2_lp();
  const int q = 0;  // x1 in [0, 1], nonbasic at its lower bound
  ASSERT_EQ(L.si()->cstat[q], 0);
  const double d0 = L.si()->dj[q];
  const int updates = lu_update_count_of_variant(L.lp->factor);
  const int64_t it0 = L.si()->itcnt;
  ASSERT_EQ(spx_update_basis(L.env, L.lp, -1, 2, q, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(L.si()->cstat[q], 2);
  EXPECT_EQ(L.si()->dj[q], -d0);
  EXPECT_EQ(lu_update_count_of_variant(L.lp->factor), updates);
  EXPECT_EQ(L.si()->itcnt, it0 + 1);
  L.check("after the flip to the upper bound");
  ASSERT_EQ(spx_update_basis(L.env, L.lp, -1, 0, q, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(L.si()->cstat[q], 0);
  EXPECT_EQ(L.si()->dj[q], d0);
  L.check("after the flip back");
}

// A superbasic column (status 3, listed with its value) flipped to its lower
// bound keeps the sign of its row-copy entries and reduced cost; flipped to its
// upper bound it changes both.
TEST(BasisUpdateDual, ASuperbasicColumnFlipsToItsBoundsWithTheRightSigns) {
  for (int target : {0, 2}) {
    SCOPED_TRACE(target == 0 ? "to the lower bound" : "to the upper bound");
    DualLp L = phase2_lp();
    const int q = 4;  // x5 in [0, 5]
    SolutionInfo *si = L.si();
    ASSERT_EQ(si->cstat[q], 0);
    // Make it superbasic at 2: status 3 with its value listed, the row copy
    // and the basic values following.
    ASSERT_EQ(spx_superbasic_set(L.env, &si->primal_superbasics, q, 2.0), 0);
    si->cstat[q] = 3;
    spx_compute_basic_rhs(L.lp, L.lp->basis_header->xb, L.wc());
    spx_recompute_basic_values(L.lp, si->xbasic, L.wc());
    L.check("superbasic start");
    const double d0 = si->dj[q];
    ASSERT_EQ(spx_update_basis(L.env, L.lp, -1, target, q, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(si->cstat[q], target);
    EXPECT_EQ(spx_superbasic_find(&si->primal_superbasics, q), -1);
    EXPECT_EQ(si->dj[q], target == 2 ? -d0 : d0);
    L.check("after the flip");
  }
}

// Dropping a dual superbasic: no entering column, so statuses, head and
// factor stay; the position's basic cost returns to its column's own cost and
// the reduced costs move by the superbasic value times the pivot row (which
// the update forms); the iteration counts, not as a degenerate one.
TEST(BasisUpdateDual, DroppingADualSuperbasicRestoresTheBasicCost) {
  DualLp L = phase2_lp();
  SolutionInfo *si = L.si();
  const int p = 0;
  const double s = 0.75;
  ASSERT_EQ(spx_superbasic_set(L.env, &si->dual_superbasics, p, s), 0);
  opt_load_basic_costs_bounds(L.lp, L.lp->data->lb, L.lp->data->ub, L.wc());
  opt_recompute_reduced_costs(L.lp, si->dj, si->pi, L.wc());
  L.check("dual superbasic start");
  const std::vector<int> head(si->head, si->head + L.m), cstat(si->cstat, si->cstat + L.N);
  const int updates = lu_update_count_of_variant(L.lp->factor);
  const int64_t it0 = si->itcnt, deg0 = si->degenerate_cnt;
  ASSERT_EQ(spx_update_basis(L.env, L.lp, p, 0, -1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(std::vector<int>(si->head, si->head + L.m), head);
  EXPECT_EQ(std::vector<int>(si->cstat, si->cstat + L.N), cstat);
  EXPECT_EQ(lu_update_count_of_variant(L.lp->factor), updates);
  EXPECT_EQ(si->itcnt, it0 + 1);
  EXPECT_EQ(si->degenerate_cnt, deg0);
  EXPECT_EQ(spx_superbasic_find(&si->dual_superbasics, p), -1);
  EXPECT_EQ(si->work_a[p], L.cost(si->head[p]));
  L.check("after the drop");
}

// The flip deltas: sorted by column, upper minus lower bound for a column now
// at its upper bound, lower minus upper at its lower bound.
TEST(BasisUpdateDual, FlipDeltasAreTheMovesOfTheFlippedColumns) {
  DualLp L = phase2_lp();
  SolutionInfo *si = L.si();
  si->cstat[3] = 2;  // x4 in [0, 2]
  PackedVector &f = L.ds()->bound_flips;
  f.count = 0;
  util_append_packed_vector(&f, 3, 0.0);
  util_append_packed_vector(&f, 5, 0.0);
  util_append_packed_vector(&f, 0, 0.0);
  const uint64_t w0 = L.wc()->count;
  spx_fill_flip_deltas(&f, L.lp, L.wc());
  EXPECT_EQ(L.wc()->count - w0, 15u);
  ASSERT_EQ(f.count, 3);
  EXPECT_EQ(f.indices[0], 0);
  EXPECT_EQ(f.indices[1], 3);
  EXPECT_EQ(f.indices[2], 5);
  EXPECT_EQ(f.values[0], -1.0);  // x1 in [0, 1] at its lower bound
  EXPECT_EQ(f.values[1], 2.0);   // x4 in [0, 2] at its upper bound
  EXPECT_EQ(f.values[2], -3.0);  // x6 in [0, 3] at its lower bound
}

// The phase-1 change collection of a bound flip treats the entering column
// alone: the flip of x4 (reduced cost below the tolerance at its lower bound,
// auxiliary value +1) to its upper bound makes its reduced cost positive and
// its auxiliary value 0, a change of -1.
TEST(BasisUpdateDual, Phase1ChangesOfABoundFlipTreatTheColumnAlone) {
  DualLp L(1, {2, 3, 4, -1, 5, 1}, kLower, kUpper, kRows, kSense, kRhs);
  ASSERT_EQ(L.ds()->phase, 1);
  const int q = 3;
  ASSERT_EQ(L.ds()->phase1_box[q], 1.0);
  L.si()->cstat[q] = 2;
  L.si()->dj[q] = -L.si()->dj[q];
  PackedVector &f = L.ds()->bound_flips;
  f.count = 0;
  spx_collect_phase1_changes(&f, L.lp, -1, q, L.wc(), 0.0, kTol);
  ASSERT_EQ(f.count, 1);
  EXPECT_EQ(f.indices[0], q);
  EXPECT_EQ(f.values[0], -1.0);
  EXPECT_EQ(L.ds()->phase1_box[q], 0.0);
  EXPECT_EQ(L.ds()->feasible_side[q], 1);
}

// A bound flip in the dual simplex counts as an iteration but not as a
// degenerate one: it has no entering reduced cost to be small (a degenerate
// dual step is a pivot whose entering reduced cost is below the tolerance).
// Both directions, and a column whose reduced cost is zero.
TEST(BasisUpdateDual, ABoundFlipIsNotCountedAsADegenerateStep) {
  for (double dj : {-1.0, 0.0}) {
    SCOPED_TRACE(dj);
    DualLp L = phase2_lp();
    SolutionInfo *si = L.si();
    const int q = 0;  // x1 in [0, 1], nonbasic at its lower bound
    ASSERT_EQ(si->cstat[q], 0);
    if (dj == 0.0) si->dj[q] = 0.0;
    const int64_t it0 = si->itcnt, deg0 = si->degenerate_cnt;
    ASSERT_EQ(spx_update_basis(L.env, L.lp, -1, 2, q, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(spx_update_basis(L.env, L.lp, -1, 0, q, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(si->itcnt, it0 + 2);
    EXPECT_EQ(si->degenerate_cnt, deg0);
  }
}

}  // namespace
