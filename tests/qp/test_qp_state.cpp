// The working state of the QP simplex on small KKT problems built here by
// hand from QPs whose optimal basis is known by construction (x*, the active
// set, signed multipliers; c and b derived): the basic solution a
// refactorization computes against the test's own residual and objective,
// phases and feasibility tests on hand-set values, the basic bounds of each
// iteration type, perturbations and shifts with their exact removal and their
// repetition after the random reset, and the return to the checkpoint basis
// after a singular basis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lu/lu.h"
#include "lu/object_impl.h"
#include "problem/model/change_cache.h"
#include "problem/model/problem_record.h"
#include "problem/quadratic/q_data.h"
#include "qp/kkt.h"
#include "qp/qp.h"
#include "qp/state.h"
#include "runtime/env.h"
#include "runtime/message.h"
#include "runtime/random.h"
#include "simplex/shared/fixed_columns.h"
#include "simplex/shared/row_copy.h"
#include "kkt_case.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr double INF = 1e20;

// QPs with a chosen optimal basis and their KKT problems.
using kktcase::QpCase;
using kktcase::rho;

// The cases; c and b follow from the data.
const std::vector<QpCase> &cases() {
  static const std::vector<QpCase> all = {
      // min 1/2 x'Qx + c'x, x0 + x1 >= 3 active (y = 1), both x basic inside [0, 10].
      {"active G row", 1, {{2, 1}, {1, 3}}, {{1, 1}}, "G", {0, 0}, {10, 10}, {1, 2}, {1, 1}, {0, 0}, {1}, {0}},
      // An equality row, an inactive L row (slack basic, dual 0), x2 at its
      // upper bound (d <= 0) and x0 at its lower bound (d >= 0).
      {"E and inactive L rows, bounds",
       1,
       {{4, 0, 1}, {0, 2, 0}, {1, 0, 3}},
       {{1, 2, 0}, {1, 1, 1}},
       "EL",
       {0, -5, -1},
       {3, 5, 2},
       {0, 1.5, 2},
       {0, 1, 2},
       {0.75, 0, -2},
       {-0.5, 0},
       {0, 4.5}},
      // Maximisation of a concave objective; one L row active with y <= 0
      // in the sign the stationarity rows give for the maximum.
      {"maximisation",
       -1,
       {{-2, 0}, {0, -1}},
       {{1, 1}},
       "L",
       {0, 0},
       {INF, 4},
       {2, 1},
       {1, 1},
       {0, 0},
       {-3},
       {0}},
      // No rows at all (m = 0): only stationarity rows and bound terms.
      {"no rows", 1, {{1, 0}, {0, 2}}, {}, "", {-1, 0}, {1, 3}, {-1, 0.5}, {0, 1}, {2, 0}, {}, {}},
  };
  return all;
}

// The KKT problem of a case with the values of its KKT basic solution and
// the statuses of the optimal basis.
struct Kkt : kktcase::Kkt {
  std::vector<double> value;  // every KKT column's value in the optimal basis
  std::vector<int> status;    // every KKT column's status in the optimal basis
};

Kkt kkt_with_basis(const QpCase &c) {
  Kkt k;
  static_cast<kktcase::Kkt &>(k) = kktcase::make_kkt(c);
  const int n = k.n, m = k.m;
  k.value.assign(k.E, 0.0);
  k.status.assign(k.E, 1);
  for (int j = 0; j < n; ++j) {
    k.value[j] = c.x[j];
    k.value[k.D + j] = c.d[j];
    k.status[j] = c.xstat[j];
    k.status[k.D + j] = c.xstat[j] == 1 ? 3 : 1;
  }
  for (int i = 0; i < m; ++i) {
    const int s = n + i;
    const bool basic = c.s[i] != 0.0;
    k.value[s] = c.s[i];
    k.value[k.P + i] = c.y[i];
    k.value[k.D + s] = -rho(c.sense[i]) * c.y[i];
    k.status[s] = basic ? 1 : 0;
    k.status[k.D + s] = basic ? 3 : 1;
    k.status[k.P + i] = 1;
  }
  return k;
}

// A KKT problem with the records the QP simplex works on, its basis set to
// the given statuses (head in ascending column order).
struct Bench {
  Kkt k;
  vtest::LoadedLp loaded;
  Environment *env;
  vrnlp *lp;
  QpSimplexState *st = nullptr;
  Bench(const QpCase &c, int kind)
      : k(kkt_with_basis(c)),
        loaded(k.lp, true),
        env(reinterpret_cast<Environment *>(loaded.env)),
        lp(reinterpret_cast<vrnlp *>(loaded.lp)) {
    st = kktcase::open_qp_state(env, lp, k, kind);
    set_basis(k.status);
  }
  SolutionInfo *si() const { return lp->solinfo; }
  int32_t *mark() const { return lp->basis_header->colmark; }
  void set_basis(const std::vector<int> &status) {
    int p = 0;
    for (int j = 0; j < k.E; ++j) {
      si()->cstat[j] = status[j];
      st->basis_pos[j] = status[j] == 1 ? p : -1;
      if (status[j] == 1) si()->head[p++] = j;
    }
    ASSERT_EQ(p, k.D) << "a basis has one column per KKT row";
  }
  // The value of KKT column j in the current basic solution.
  double value(int j) const {
    if (st->basis_pos[j] >= 0) return si()->xbasic[st->basis_pos[j]];
    if (si()->cstat[j] == 0) return st->work_lb[j];
    if (si()->cstat[j] == 2) return st->work_ub[j];
    return 0.0;
  }
  // The largest residual |K v - rhs| of the current basic solution.
  double residual() const {
    double worst = 0;
    for (int r = 0; r < k.D; ++r) {
      double a = -lp->data->rhs[r];
      for (int j = 0; j < k.E; ++j) a += k.lp.rows[r][j] * value(j);
      worst = std::max(worst, std::fabs(a));
    }
    return worst;
  }
};

// ---------------------------------------------------------------------------
// A refactorization recomputes the basic solution of the chosen basis: the
// values the test constructed, a zero residual, phase 2 for both kinds (the
// basis is optimal), the iteration type of the kind, and the QP objective.
TEST(QpState, RefactorComputesTheKktBasicSolution) {
  for (const QpCase &c : cases()) {
    for (int kind : {1, 2}) {
      SCOPED_TRACE(std::string(c.what) + (kind == 1 ? ", primal kind" : ", dual kind"));
      Bench B(c, kind);
      ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
      for (int j = 0; j < B.k.E; ++j) EXPECT_NEAR(B.value(j), B.k.value[j], 1e-9) << "column " << j;
      EXPECT_LT(B.residual(), 1e-9);
      EXPECT_EQ(B.st->phase, 2);
      EXPECT_EQ(qp_in_primal_mode(B.lp), kind == 1);
      WorkCounter *wc = env_counter(B.env);
      EXPECT_TRUE(qp_is_primal_feasible(B.lp, wc, 1e-9));
      EXPECT_TRUE(qp_is_dual_feasible(B.lp, wc, 1e-9));
      EXPECT_NEAR(B.si()->objval, B.k.objective, 1e-9 * (1 + std::fabs(B.k.objective)));
      // Scrambled basic values come back from a refactorization of the same basis.
      for (int p = 0; p < B.k.D; ++p) B.si()->xbasic[p] = 1e3 + p;
      ASSERT_EQ(qp_refactor_basis(B.env, B.lp), 0);
      EXPECT_LT(B.residual(), 1e-9);
      EXPECT_EQ(B.st->reset_count, 0);
    }
  }
}

// The basic bounds of each iteration type at the optimal basis: primal mode
// gives the basic primal pair columns their working bounds and leaves
// reduced costs free; dual mode gives each basic reduced cost the sign its
// partner's place asks for and leaves the primal columns free.
TEST(QpState, BasicBoundsOfEachIterationType) {
  const QpCase &c = cases()[1];
  Bench B(c, 1);
  ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
  WorkCounter *wc = env_counter(B.env);
  const int last = B.k.D - 1;
  qp_set_basic_bounds(B.lp, 0, last, wc);
  for (int p = 0; p <= last; ++p) {
    const int h = B.si()->head[p];
    EXPECT_EQ(B.si()->work_b[p], B.lp->data->lb[h]) << "column " << h;
    EXPECT_EQ(B.si()->work_c[p], B.lp->data->ub[h]) << "column " << h;
  }
  qp_set_relaxed_basic_bounds(B.lp, 0, last, wc);
  for (int p = 0; p <= last; ++p) {
    const int h = B.si()->head[p];
    double lo = -INF, hi = INF;
    if (h >= B.k.D) {
      const int partner = h - B.k.D;
      if (B.mark()[partner] == 2) {
      } else if (B.si()->cstat[partner] == 0) {
        lo = 0;
      } else if (B.si()->cstat[partner] == 2) {
        hi = 0;
      }
    }
    EXPECT_EQ(B.si()->work_b[p], lo) << "column " << h;
    EXPECT_EQ(B.si()->work_c[p], hi) << "column " << h;
  }
}

// The edge cases of the basic bounds: a dropped reduced cost frees its
// primal partner in primal mode, a free nonbasic partner pins the reduced
// cost to [0, 0] in dual mode, the pending pair's reduced cost keeps its sign.
TEST(QpState, BasicBoundsOfDroppedFreeAndPendingPairs) {
  // x0 is free and nonbasic at 0 (status 3): its reduced cost is basic at 0.
  const QpCase c = {"free nonbasic", 1,  {{1, 0}, {0, 1}}, {}, "", {-INF, 0}, {INF, 2}, {0, 1}, {3, 1}, {0, 0},
                    {},              {}};
  Bench B(c, 2);
  ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
  WorkCounter *wc = env_counter(B.env);
  const int last = B.k.D - 1;
  const int pd0 = B.st->basis_pos[B.k.D + 0], px1 = B.st->basis_pos[1];
  qp_set_relaxed_basic_bounds(B.lp, 0, last, wc);
  EXPECT_EQ(B.si()->work_b[pd0], 0.0);
  EXPECT_EQ(B.si()->work_c[pd0], 0.0);
  // Dropped reduced cost of x1: x1's bounds are free in primal mode.
  B.mark()[B.k.D + 1] = 32;
  qp_set_basic_bounds(B.lp, 0, last, wc);
  EXPECT_EQ(B.si()->work_b[px1], -INF);
  EXPECT_EQ(B.si()->work_c[px1], INF);
  B.mark()[B.k.D + 1] = 0;
  // The pending pair's reduced cost keeps the side of its value.
  B.st->pending_pair = 0;
  for (double v : {-0.5, 0.5}) {
    B.si()->xbasic[pd0] = v;
    qp_set_basic_bounds(B.lp, 0, last, wc);
    EXPECT_EQ(B.si()->work_b[pd0], v < 0 ? -INF : 0.0);
    EXPECT_EQ(B.si()->work_c[pd0], v < 0 ? 0.0 : INF);
  }
}

// Feasibility tests and the phase they decide, on hand-set values of the
// optimal basis of the first case: each change breaks one side (or none),
// and each kind's phase follows its own side.
TEST(QpState, FeasibilityTestsDecideThePhase) {
  struct Change {
    const char *what;
    int column;       // KKT column whose basic value is set (-1 none)
    double value;
    int drop;         // column that gets mark 32 (-1 none)
    int unremoved_p;  // unremoved primal shifts
    int unremoved_d;  // unremoved dual shifts
    bool primal, dual;
  };
  // Case 0: x0, x1 basic in [0, 10]; s0 (column 2) at lower with t0 (column
  // 6) basic; d0 is column 4.
  const std::vector<Change> changes = {
      {"optimal", -1, 0, -1, 0, 0, true, true},
      {"x0 above its bound", 0, 10.5, -1, 0, 0, false, true},
      {"x0 within the tolerance", 0, 10 + 1e-7, -1, 0, 0, true, true},
      {"x0 above, its reduced cost dropped", 0, 10.5, 4, 0, 0, true, true},
      {"t0 wrong-signed", 6, -0.5, -1, 0, 0, true, false},
      {"t0 wrong-signed, dropped", 6, -0.5, 6, 0, 0, true, true},
      {"unremoved primal shift", -1, 0, -1, 1, 0, false, true},
      {"unremoved dual shift", -1, 0, -1, 0, 1, true, false},
  };
  for (const Change &ch : changes) {
    for (int kind : {1, 2}) {
      SCOPED_TRACE(std::string(ch.what) + (kind == 1 ? ", primal kind" : ", dual kind"));
      Bench B(cases()[0], kind);
      ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
      ASSERT_EQ(B.st->phase, 2);
      if (ch.column >= 0) B.si()->xbasic[B.st->basis_pos[ch.column]] = ch.value;
      if (ch.drop >= 0) B.mark()[ch.drop] = 32;
      B.st->unremoved_primal = ch.unremoved_p;
      B.st->unremoved_dual = ch.unremoved_d;
      WorkCounter *wc = env_counter(B.env);
      const double tau = B.env->lp_params->eprhs;
      EXPECT_EQ(qp_is_primal_feasible(B.lp, wc, tau), ch.primal);
      EXPECT_EQ(qp_is_dual_feasible(B.lp, wc, tau), ch.dual);
      EXPECT_EQ(qp_is_phase_feasible(B.lp, wc, tau), kind == 1 ? ch.primal : ch.dual);
      const bool own = kind == 1 ? ch.primal : ch.dual;
      const double shift_tol = B.st->shift_tol;
      qp_select_phase(B.env, B.lp, 0, tau);
      EXPECT_EQ(B.st->phase, own ? 2 : 1);
      // A fall from phase 2 counts and lowers the shift tolerance.
      EXPECT_EQ(B.st->fallback_count, own ? 0 : 1);
      if (!own) {
        EXPECT_LT(B.st->shift_tol, shift_tol);
      }
      EXPECT_EQ(B.st->work_shift_tol, B.st->shift_tol);
    }
  }
}

// Phase 1 of kind 1 runs dual mode with the wrong-signed reduced costs
// shifted (forced) into their signs; phase 1 of kind 2 runs primal mode with
// the violated bounds shifted: after the selection the shifted basis passes
// the test of the phase's own iteration type.
TEST(QpState, PhaseOneShiftsTheOtherSide) {
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind == 1 ? "primal kind" : "dual kind");
    Bench B(cases()[0], kind);
    ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
    // Break the kind's own side and the other side at once.
    B.si()->xbasic[B.st->basis_pos[0]] = 10.5;   // x0 above its bound
    B.si()->xbasic[B.st->basis_pos[6]] = -0.25;  // t0 wrong-signed
    WorkCounter *wc = env_counter(B.env);
    const double tau = B.env->lp_params->eprhs;
    qp_select_phase(B.env, B.lp, 1, tau);
    EXPECT_EQ(B.st->phase, 1);
    EXPECT_EQ(B.st->fallback_count, 0);  // keep flag: no fallback counted
    EXPECT_EQ(qp_in_primal_mode(B.lp), kind == 2);
    if (kind == 1) {
      // Dual mode: t0 is shifted to a sign the partner allows, its cost moved.
      EXPECT_TRUE(qp_is_dual_feasible(B.lp, wc, tau));
      EXPECT_NE(B.st->work_rhs[B.k.m + 2], B.lp->data->rhs[B.k.m + 2]);
    } else {
      // Primal mode: x0's working upper bound grows past its value.
      const int p = B.st->basis_pos[0];
      EXPECT_GE(B.st->work_ub[0], 10.5);
      EXPECT_EQ(B.si()->work_c[p], B.st->work_ub[0]);
      EXPECT_TRUE(qp_is_primal_feasible(B.lp, wc, tau));
    }
  }
}

// ---------------------------------------------------------------------------
// Perturbations

// The working data of a state, for exact comparisons.
struct Working {
  std::vector<double> lb, ub, rhs, xbasic;
  double offset;
  explicit Working(const Bench &B)
      : lb(B.st->work_lb, B.st->work_lb + B.k.E),
        ub(B.st->work_ub, B.st->work_ub + B.k.E),
        rhs(B.st->work_rhs, B.st->work_rhs + B.k.D),
        xbasic(B.si()->xbasic, B.si()->xbasic + B.k.D),
        offset(B.lp->basis_header->saved_objoffset) {}
  bool operator==(const Working &o) const {
    return lb == o.lb && ub == o.ub && rhs == o.rhs && xbasic == o.xbasic && offset == o.offset;
  }
};

// Perturbing both sides moves the working bounds of the basic primal pair
// columns and the costs behind the basic reduced costs, never the KKT
// problem's own data; removing them gives back the exact bounds and costs,
// the objective offset, and the basic reduced costs' values.
TEST(QpState, PerturbThenRemoveRestoresTheTrueData) {
  for (const QpCase &c : cases()) {
    for (int kind : {1, 2}) {
      SCOPED_TRACE(std::string(c.what) + (kind == 1 ? ", primal kind" : ", dual kind"));
      Bench B(c, kind);
      ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
      B.st->saved_objoffset = B.lp->basis_header->saved_objoffset = 0.25;
      const Working before(B);
      const std::vector<double> kkt_lb(B.lp->data->lb, B.lp->data->lb + B.k.E);
      const std::vector<double> kkt_rhs(B.lp->data->rhs, B.lp->data->rhs + B.k.D);
      qp_perturb_primal_bounds(&B.st->perturbation, B.env, B.lp, QP_MODE_COUNTED);
      qp_perturb_dual_costs(&B.st->perturbation, B.env, B.lp, QP_MODE_COUNTED);
      EXPECT_EQ(B.st->perturbation.perturbed, 1);
      EXPECT_TRUE(lp_is_perturbed(B.lp));
      EXPECT_EQ(B.st->perturbation.perturbation_count, 2);
      // Every finite bound of a basic primal pair column moved outward; the
      // cost behind every basic reduced cost whose partner sits on a bound moved.
      int moved = 0;
      for (int h = 0; h < B.k.P; ++h) {
        if (B.st->basis_pos[h] >= 0) {
          if (before.lb[h] > -INF) {
            EXPECT_LT(B.st->work_lb[h], before.lb[h]);
            ++moved;
          }
          if (before.ub[h] < INF) {
            EXPECT_GT(B.st->work_ub[h], before.ub[h]);
            ++moved;
          }
        } else {
          EXPECT_EQ(B.st->work_lb[h], before.lb[h]);
          EXPECT_EQ(B.st->work_ub[h], before.ub[h]);
          if (B.si()->cstat[h] == 0 || B.si()->cstat[h] == 2) {
            EXPECT_NE(B.st->work_rhs[B.k.m + h], before.rhs[B.k.m + h]);
            ++moved;
          }
        }
      }
      EXPECT_GT(moved, 0);
      EXPECT_EQ(std::vector<double>(B.lp->data->lb, B.lp->data->lb + B.k.E), kkt_lb);
      EXPECT_EQ(std::vector<double>(B.lp->data->rhs, B.lp->data->rhs + B.k.D), kkt_rhs);
      qp_remove_perturbations(B.env, B.lp);
      const Working after(B);
      EXPECT_EQ(after.lb, before.lb);
      EXPECT_EQ(after.ub, before.ub);
      EXPECT_EQ(after.rhs, before.rhs);
      EXPECT_EQ(after.offset, before.offset);
      for (int p = 0; p < B.k.D; ++p) EXPECT_NEAR(after.xbasic[p], before.xbasic[p], 1e-12);
      EXPECT_EQ(B.st->perturbation.perturbed, 0);
      EXPECT_FALSE(lp_is_perturbed(B.lp));
      EXPECT_EQ(B.st->unremoved_primal, 0);
      EXPECT_EQ(B.st->unremoved_dual, 0);
    }
  }
}

// A nonbasic column that sits on a moved bound cannot be restored without
// moving the basic values: the removal leaves it, flags its pair, counts it,
// lists its reduced cost's position; kind 1 then stays in phase 1.
TEST(QpState, RemovalFlagsANonbasicColumnOnAMovedBound) {
  Bench B(cases()[1], 1);  // x0 nonbasic at its lower bound 0
  ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
  ASSERT_EQ(B.si()->cstat[0], 0);
  B.st->work_lb[0] = -1e-3;
  B.st->work_ub[0] = 3.5;  // the other bound is restored
  qp_remove_primal_perturbation(&B.st->perturbation, B.env, B.lp, QP_MODE_COUNTED);
  EXPECT_EQ(B.st->work_lb[0], -1e-3);
  EXPECT_EQ(B.st->work_ub[0], B.lp->data->ub[0]);
  EXPECT_EQ(B.st->primal_flags[0], 1);
  EXPECT_EQ(B.st->unremoved_primal, 1);
  ASSERT_EQ(B.st->removal_count, 1);
  EXPECT_EQ(B.st->removal_list[0], B.st->basis_pos[B.k.D + 0]);
  const double tau = B.env->lp_params->eprhs;
  EXPECT_FALSE(qp_is_primal_feasible(B.lp, env_counter(B.env), tau));
  qp_select_phase(B.env, B.lp, 0, tau);
  EXPECT_EQ(B.st->phase, 1);
}

// The random generator reset to its seed makes a perturbation repeat exactly
// on a second state; counted starts print their messages and shrink the
// magnitude, forced ones print nothing and count nothing.
TEST(QpState, PerturbationRepeatsAfterRandomReset) {
  // Each run also reports the work it charged.
  auto run = [](Bench &B, uint64_t *work) {
    const uint64_t start = env_counter(B.env)->count;
    EXPECT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
    util_reset_random(B.env);
    qp_perturb_primal_bounds(&B.st->perturbation, B.env, B.lp, QP_MODE_COUNTED);
    qp_perturb_dual_costs(&B.st->perturbation, B.env, B.lp, QP_MODE_COUNTED);
    *work = env_counter(B.env)->count - start;
    return Working(B);
  };
  Bench A(cases()[1], 2), C(cases()[1], 2), U(cases()[1], 2);
  ASSERT_EQ(qp_refactor_and_recompute(U.env, U.lp), 0);
  vtest::Sink sink, other;
  A.env->lp_params->simdisplay = C.env->lp_params->simdisplay = 1;
  msg_add_func_dest(A.env, A.env->channel_ptr[2], &sink, &vtest::Sink::put);
  msg_add_func_dest(C.env, C.env->channel_ptr[2], &other, &vtest::Sink::put);
  uint64_t work_a = 0, work_c = 0;
  const Working a = run(A, &work_a), c = run(C, &work_c);
  EXPECT_TRUE(a == c);
  EXPECT_GT(work_a, 0u);
  EXPECT_EQ(work_a, work_c);
  EXPECT_FALSE(a == Working(U));
  EXPECT_EQ(sink.all(), "Perturbation started.\nReperturbation started.\n");
  const double epper = A.env->lp_params->epper;
  EXPECT_EQ(A.st->perturbation.magnitude, std::min(epper / 10, 1e-6));
  qp_perturb_primal_bounds(&A.st->perturbation, A.env, A.lp, QP_MODE_FORCED);
  EXPECT_EQ(A.st->perturbation.perturbation_count, 2);
  EXPECT_EQ(sink.all(), "Perturbation started.\nReperturbation started.\n");
}

// Shifts of one basic bound: a counted shift moves the bound by max(10
// omega, violation) and counts; a counted shift above 1000 is not made; a
// forced one is, by the amount times a factor in [1, 1.2).
TEST(QpState, ShiftOfABasicBound) {
  struct Case {
    const char *what;
    double excess;  // x0 above its upper bound 10 by this much
    int mode;
    bool shifted;
  };
  const std::vector<Case> table = {
      {"small counted", 1e-3, QP_MODE_COUNTED, true},
      {"tiny counted: ten times omega", 2e-6, QP_MODE_COUNTED, true},
      {"large counted", 2000, QP_MODE_COUNTED, false},
      {"large forced", 2000, QP_MODE_FORCED, true},
      {"within omega", 1e-12, QP_MODE_FORCED, false},
  };
  for (const Case &t : table) {
    SCOPED_TRACE(t.what);
    Bench B(cases()[0], 1);
    ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
    const int p = B.st->basis_pos[0];
    B.si()->xbasic[p] = 10 + t.excess;
    const double omega = B.st->work_shift_tol;
    EXPECT_EQ(qp_shift_basic_bound(&B.st->perturbation, B.env, B.lp, p, t.mode), t.shifted ? 1 : 0);
    const double a = std::max(10 * omega, B.si()->xbasic[p] - 10);
    if (!t.shifted) {
      EXPECT_EQ(B.st->work_ub[0], 10.0);
    } else if (t.mode == QP_MODE_COUNTED) {
      EXPECT_EQ(B.st->work_ub[0], 10.0 + a);
      EXPECT_EQ(B.si()->work_c[p], 10.0 + a);
      EXPECT_EQ(B.st->perturbation.shift_count, 1);
    } else {
      EXPECT_GE(B.st->work_ub[0], 10.0 + a);
      EXPECT_LT(B.st->work_ub[0], 10.0 + 1.2 * a);
      EXPECT_EQ(B.st->perturbation.shift_count, 0);
    }
    EXPECT_EQ(B.lp->data->ub[0], 10.0);
  }
}

// ---------------------------------------------------------------------------
// Refactorization and the checkpoint basis

// The complementary but singular basis of the first case: no column with an
// entry in the QP row (x0, x1, s0 all nonbasic, their partners basic).
std::vector<int> singular_basis(const Kkt &k) {
  std::vector<int> s(k.E, 1);
  for (int j = 0; j < k.P; ++j) {
    s[j] = 0;
    s[k.D + j] = 1;
  }
  return s;
}

// A singular basis makes the refactorization return to the checkpoint
// basis: the checkpoint's statuses and head, its basic solution, the column
// that entered after the checkpoint dropped, the rejections cleared, a
// fixed column marked 2 whatever it carried, the return counted, phase and
// objective decided afresh, and the factor in extended precision unless
// hidden parameter 1093 fixes the precision.
TEST(QpState, SingularBasisReturnsToTheCheckpoint) {
  for (int precision : {0, -1}) {
    SCOPED_TRACE(precision == 0 ? "precision free" : "precision fixed");
    const QpCase c = {"E row", 1, {{2, 1}, {1, 3}}, {{1, 1}}, "E", {0, 0}, {10, 10}, {1, 2}, {1, 1}, {0, 0}, {1}, {0}};
    Bench B(c, 2);
    B.env->lp_params->extended_factor = precision;
    ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
    const int fixed_slack = B.k.n;  // the E row's slack: range 0
    ASSERT_EQ(B.mark()[fixed_slack], 2);
    B.si()->itcnt = 40;
    qp_store_checkpoint(B.lp, 1);  // x1 entered right after it
    // Later: rejections, an earlier drop of the fixed slack, a perturbation.
    B.mark()[B.k.D + 0] = 33;
    B.st->rejected_count = 1;
    B.mark()[fixed_slack] = 32;
    qp_perturb_dual_costs(&B.st->perturbation, B.env, B.lp, QP_MODE_COUNTED);
    B.si()->itcnt = 57;
    B.set_basis(singular_basis(B.k));
    ASSERT_EQ(qp_refactor_basis(B.env, B.lp), 0);
    for (int j = 0; j < B.k.E; ++j) {
      EXPECT_EQ(B.si()->cstat[j], B.k.status[j]) << "column " << j;
      EXPECT_EQ(B.st->basis_pos[j] >= 0, B.k.status[j] == 1) << "column " << j;
    }
    for (int p = 1; p < B.k.D; ++p) EXPECT_LT(B.si()->head[p - 1], B.si()->head[p]);
    for (int j = 0; j < B.k.E; ++j) EXPECT_NEAR(B.value(j), B.k.value[j], 1e-9) << "column " << j;
    EXPECT_EQ(B.mark()[1], 32);
    EXPECT_EQ(B.mark()[B.k.D + 0], 0);
    EXPECT_EQ(B.mark()[fixed_slack], 2);
    EXPECT_EQ(B.st->rejected_count, 0);
    EXPECT_EQ(B.st->checkpoint_entering, -1);
    EXPECT_EQ(B.st->reset_count, 1);
    EXPECT_EQ(B.st->checkpoint_iteration, 57);
    EXPECT_EQ(B.lp->basis_header->nrepairs, 1);
    EXPECT_EQ(B.st->perturbation.perturbed, 0);
    for (int r = 0; r < B.k.D; ++r) EXPECT_EQ(B.st->work_rhs[r], B.lp->data->rhs[r]);
    EXPECT_EQ(B.st->phase, 2);
    EXPECT_NEAR(B.si()->objval, B.k.objective, 1e-9);
    EXPECT_EQ(B.lp->factor->extended, precision == 0 ? 1 : 0);
  }
}

// A checkpoint basis that is singular too ends the recovery: 1256, with the
// checkpoint's statuses in place and no column dropped (none was recorded).
TEST(QpState, SecondSingularBasisIsFinal) {
  Bench B(cases()[0], 1);
  ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
  const std::vector<int> singular = singular_basis(B.k);
  B.set_basis(singular);
  qp_store_checkpoint(B.lp, -1);
  EXPECT_EQ(qp_refactor_basis(B.env, B.lp), VRNERR_SINGULAR);
  for (int j = 0; j < B.k.E; ++j) {
    EXPECT_EQ(B.si()->cstat[j], singular[j]) << "column " << j;
    EXPECT_NE(B.mark()[j], 32) << "column " << j;
  }
  EXPECT_EQ(B.st->reset_count, 1);
  EXPECT_EQ(B.lp->basis_header->nrepairs, 2);
  // The entry for the start of the iterations never returns to a checkpoint.
  Bench S(cases()[0], 1);
  S.set_basis(singular);
  qp_store_checkpoint(S.lp, -1);
  EXPECT_EQ(qp_refactor_and_recompute(S.env, S.lp), VRNERR_SINGULAR);
  EXPECT_EQ(S.st->reset_count, 0);
}

// The pricing data after a refactorization: the heap pricing stays while the
// updated entering columns summed at most 0.15 x iterations x rows entries,
// beyond that the pricing becomes full and stays full.
TEST(QpState, RefactorSwitchesToFullPricingPastTheFtranShare) {
  struct Case {
    int64_t ftran_total;
    double mode;
  };
  // 100 iterations over 4 KKT rows: the share is 60 entries.
  const std::vector<Case> table = {{0, 0.0}, {60, 0.0}, {61, 1.0}};
  for (const Case &t : table) {
    SCOPED_TRACE(t.ftran_total);
    Bench B(cases()[0], 1);
    ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
    B.si()->itcnt = 100;
    B.st->ftran_total = t.ftran_total;
    ASSERT_EQ(qp_refactor_basis(B.env, B.lp), 0);
    EXPECT_EQ(B.st->pricing_mode, t.mode);
    B.st->ftran_total = 0;
    ASSERT_EQ(qp_refactor_basis(B.env, B.lp), 0);
    EXPECT_EQ(B.st->pricing_mode, t.mode);
  }
}

// A second reset keeps the arrays and reinitialises the values; the
// simplex's clearing of the rejection marks resets the state's count.
TEST(QpState, ResetKeepsArraysAndRejectionsClear) {
  Bench B(cases()[1], 1);
  ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
  double *lb = B.st->work_lb;
  RatioTestData *ratio = B.st->ratio;
  B.st->pending_pair = 2;
  B.st->feas_tol = 1e-3;
  B.st->pricing_mode = 1.0;
  B.st->perturbation.perturbation_count = 3;
  B.mark()[0] = B.mark()[B.k.D + 1] = 33;
  B.st->rejected_count = 2;
  spx_clear_rejected_marks(B.lp, env_counter(B.env));
  EXPECT_EQ(B.st->rejected_count, 0);
  EXPECT_EQ(B.mark()[0], 0);
  EXPECT_EQ(B.mark()[B.k.D + 1], 0);
  ASSERT_EQ(qp_init_simplex_state(B.env, B.lp), 0);
  EXPECT_EQ(qp_state_of(B.lp), B.st);
  EXPECT_EQ(B.st->work_lb, lb);
  EXPECT_EQ(B.st->ratio, ratio);
  EXPECT_EQ(B.st->ratio->weights, B.lp->data->matcnt);
  EXPECT_EQ(B.st->phase, 0);
  EXPECT_EQ(B.st->pending_pair, -1);
  EXPECT_EQ(B.st->feas_tol, B.env->lp_params->eprhs);
  EXPECT_EQ(B.st->pricing_mode, 0.0);
  EXPECT_EQ(B.st->perturbation.perturbation_count, 0);
  EXPECT_EQ(B.st->perturbation.shift_limit, QP_SHIFT_UNLIMITED);
  const double E = B.k.E;
  EXPECT_EQ(B.st->checkpoint_window, static_cast<int64_t>(std::floor(std::cbrt(E * E))) + 10);
  qp_free_simplex_state(B.env, B.lp);
  EXPECT_EQ(B.lp->qp_simplex_state, nullptr);
  qp_free_simplex_state(B.env, B.lp);
}

// The entry for the start of the iterations factors only when it must: a
// held factorization with no iterations counted, or with iterations but no
// updates, is only recomputed from.
TEST(QpState, RefactorAndRecomputeFactorsOnlyWhenDue) {
  Bench B(cases()[0], 1);
  ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
  const int64_t factored = B.lp->basis_header->factor_count;
  ASSERT_GT(factored, 0);
  for (int64_t iterations : {0, 25}) {
    B.si()->itcnt = iterations;
    for (int p = 0; p < B.k.D; ++p) B.si()->xbasic[p] = -7.0;
    ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
    EXPECT_EQ(B.lp->basis_header->factor_count, factored);
    EXPECT_LT(B.residual(), 1e-9);
  }
  // qp_refactor_basis always factors.
  ASSERT_EQ(qp_refactor_basis(B.env, B.lp), 0);
  EXPECT_EQ(B.lp->basis_header->factor_count, factored + 1);
}

// ---------------------------------------------------------------------------
// Stall control

// A stall in phase 2 without perturbation starts a counted one (with its
// message); in phase 1 a small fixed one, silent and not counted; a pivot on
// a fixed column counts as progress; within the window nothing happens.
TEST(QpState, StallControl) {
  struct Case {
    const char *what;
    int kind;
    int phase;
    bool fixed_pivot;  // the last pivot's leaving column is a fixed column
    int64_t beyond;    // iterations past the window
    int64_t counted;   // perturbations counted afterwards
    bool moved;        // working data moved
    const char *text;  // messages
  };
  const std::vector<Case> table = {
      {"phase 2, primal kind", 1, 2, false, 1, 1, true, "Perturbation started.\n"},
      {"phase 2, dual kind", 2, 2, false, 1, 1, true, "Perturbation started.\n"},
      {"phase 1, primal kind", 1, 1, false, 1, 0, true, ""},
      {"phase 1, dual kind", 2, 1, false, 1, 0, true, ""},
      {"within the window", 1, 2, false, 0, 0, false, ""},
      {"pivot on a fixed column", 2, 2, true, 1, 0, false, ""},
  };
  const QpCase c = {"E row", 1, {{2, 1}, {1, 3}}, {{1, 1}}, "E", {0, 0}, {10, 10}, {1, 2}, {1, 1}, {0, 0}, {1}, {0}};
  for (const Case &t : table) {
    SCOPED_TRACE(t.what);
    Bench B(c, t.kind);
    vtest::Sink sink;
    B.env->lp_params->simdisplay = 1;
    msg_add_func_dest(B.env, B.env->channel_ptr[2], &sink, &vtest::Sink::put);
    ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
    B.st->phase = t.phase;
    ProgressRecord *pr = &B.st->progress;
    B.si()->itcnt = 3;
    qp_init_progress(pr, B.lp);
    EXPECT_EQ(pr->reference_iteration, 3);
    EXPECT_EQ(pr->reference_phase, t.phase);
    B.lp->basis_header->pivot_row = t.fixed_pivot ? 0 : -1;
    B.lp->basis_header->leaving = t.fixed_pivot ? B.k.n : -1;  // the E row's slack
    const int64_t now = 3 + pr->window + t.beyond;
    B.si()->itcnt = now;
    const Working before(B);
    ASSERT_EQ(qp_check_progress(pr, B.env, B.lp), 0);
    EXPECT_EQ(B.st->perturbation.perturbation_count, t.counted);
    EXPECT_EQ(B.st->perturbation.perturbed, t.counted > 0 ? 1 : 0);
    EXPECT_EQ(!(Working(B) == before), t.moved);
    EXPECT_EQ(sink.all(), t.text);
    if (t.fixed_pivot || t.moved) {
      EXPECT_EQ(pr->reference_iteration, now);
    } else {
      EXPECT_EQ(pr->reference_iteration, 3);
    }
  }
}

// Once shifts are not allowed (a removal after an unbounded end), counted
// shifts are refused; forced shifts are still made.
TEST(QpState, NoCountedShiftsAfterAnUnboundedRemoval) {
  Bench B(cases()[0], 1);
  ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
  B.lp->solnstat = VRN_STAT_UNBOUNDED;
  qp_remove_primal_perturbation(&B.st->perturbation, B.env, B.lp, QP_MODE_COUNTED);
  EXPECT_EQ(B.st->perturbation.enabled, 0);
  const int p = B.st->basis_pos[0];
  B.si()->xbasic[p] = 10.5;
  EXPECT_EQ(qp_shift_basic_bound(&B.st->perturbation, B.env, B.lp, p, QP_MODE_COUNTED), 0);
  EXPECT_EQ(qp_shift_basic_bound(&B.st->perturbation, B.env, B.lp, p, QP_MODE_FORCED), 1);
}

// ---------------------------------------------------------------------------
// The state on the KKT problem the builder makes of a QP loaded through the
// API: the same optimal basis gives the constructed solution and objective.
TEST(QpState, StateOnTheBuiltKktProblem) {
  for (size_t ci = 0; ci < 3; ++ci) {
    const QpCase &c = cases()[ci];
    for (int kind : {1, 2}) {
      SCOPED_TRACE(std::string(c.what) + (kind == 1 ? ", primal kind" : ", dual kind"));
      const Kkt k = kkt_with_basis(c);
      // The QP itself: c from the KKT right-hand sides, b from the primal rows.
      vtest::DenseLp qp;
      qp.name = "qp";
      qp.objsen = c.objsen;
      qp.lb = c.lb;
      qp.ub = c.ub;
      qp.rows = c.A;
      qp.sense = c.sense;
      qp.status = 0;
      qp.objval = 0;
      for (int j = 0; j < k.n; ++j) qp.obj.push_back(k.lp.rhs[k.m + j] * c.objsen);
      for (int i = 0; i < k.m; ++i) qp.rhs.push_back(k.lp.rhs[i]);
      vtest::LoadedLp L(qp, true);
      std::vector<int> beg, cnt, ind;
      std::vector<double> val;
      for (int j = 0; j < k.n; ++j) {
        beg.push_back(static_cast<int>(ind.size()));
        int count = 0;
        for (int i = 0; i < k.n; ++i)
          if (c.Q[i][j] != 0.0) {
            ind.push_back(i);
            val.push_back(c.Q[i][j]);
            ++count;
          }
        cnt.push_back(count);
      }
      ASSERT_EQ(VRNcopyquad(L.env, L.lp, beg.data(), cnt.data(), ind.data(), val.data()), 0);
      Environment *env = reinterpret_cast<Environment *>(L.env);
      vrnlp *q = reinterpret_cast<vrnlp *>(L.lp);
      ASSERT_EQ(qp_build_kkt_problem(env, q), 0);
      vrnlp *kkt = q->qp->kkt;
      ASSERT_NE(kkt, nullptr);
      ASSERT_EQ(kkt->data->ncols, k.E);
      ASSERT_EQ(kkt->data->nrows, k.D);
      ASSERT_EQ(lp_prepare_query(env, kkt), 0);
      ASSERT_EQ(lp_init_basis_header(env, kkt, kkt->data->nrows, 0.01), 0);
      ASSERT_EQ(lu_alloc_factor(env, kkt), 0);
      ASSERT_EQ(lp_init_solution_info(env, kkt, kind), 0);
      ASSERT_EQ(spx_check_bounds(env, kkt, kkt->basis_header->colmark), 0);
      ASSERT_EQ(qp_init_simplex_state(env, kkt), 0);
      QpSimplexState *st = qp_state_of(kkt);
      EXPECT_EQ(st->pairs, k.P);
      EXPECT_EQ(st->dual_offset, k.D);
      std::memcpy(st->work_lb, kkt->data->lb, sizeof(double) * k.E);
      std::memcpy(st->work_ub, kkt->data->ub, sizeof(double) * k.E);
      std::memcpy(st->work_rhs, kkt->data->rhs, sizeof(double) * k.D);
      int p = 0;
      for (int j = 0; j < k.E; ++j) {
        kkt->solinfo->cstat[j] = k.status[j];
        st->basis_pos[j] = k.status[j] == 1 ? p : -1;
        if (k.status[j] == 1) kkt->solinfo->head[p++] = j;
      }
      ASSERT_EQ(qp_refactor_and_recompute(env, kkt), 0);
      for (int j = 0; j < k.E; ++j) {
        const int pos = st->basis_pos[j];
        if (pos >= 0) {
          EXPECT_NEAR(kkt->solinfo->xbasic[pos], k.value[j], 1e-9) << "column " << j;
        }
      }
      EXPECT_EQ(st->phase, 2);
      EXPECT_NEAR(kkt->solinfo->objval, k.objective, 1e-9 * (1 + std::fabs(k.objective)));
    }
  }
}

// A factorization that sorts the basis head (its periodic sort, due after
// enough iterations) leaves the basis positions in step with the head.
TEST(QpState, PositionsFollowASortedHead) {
  Bench B(cases()[1], 2);
  ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
  // The same basis with its head reversed.
  for (int p = 0, q = B.k.D - 1; p < q; ++p, --q) std::swap(B.si()->head[p], B.si()->head[q]);
  for (int p = 0; p < B.k.D; ++p) B.st->basis_pos[B.si()->head[p]] = p;
  B.si()->itcnt = 1000;
  ASSERT_EQ(qp_refactor_basis(B.env, B.lp), 0);
  for (int p = 0; p < B.k.D; ++p) EXPECT_EQ(B.st->basis_pos[B.si()->head[p]], p);
  for (int j = 0; j < B.k.E; ++j) EXPECT_NEAR(B.value(j), B.k.value[j], 1e-9) << "column " << j;
  EXPECT_LT(B.residual(), 1e-9);
}

// Two stalls in phase 2: the first starts the perturbation, the second
// (after its removal) restarts it with the smaller magnitude and, the
// magnitude being at most 1e-6, doubles the window.
TEST(QpState, SecondStallReperturbsAndDoublesTheWindow) {
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind == 1 ? "primal kind" : "dual kind");
    Bench B(cases()[1], kind);
    vtest::Sink sink;
    B.env->lp_params->simdisplay = 1;
    msg_add_func_dest(B.env, B.env->channel_ptr[2], &sink, &vtest::Sink::put);
    ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
    ProgressRecord *pr = &B.st->progress;
    B.lp->basis_header->pivot_row = -1;
    qp_init_progress(pr, B.lp);
    const int32_t window = pr->window;
    B.si()->itcnt = pr->reference_iteration + window + 1;
    ASSERT_EQ(qp_check_progress(pr, B.env, B.lp), 0);
    EXPECT_EQ(pr->window, window);
    qp_remove_perturbations(B.env, B.lp);
    ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
    qp_init_progress(pr, B.lp);
    B.si()->itcnt = pr->reference_iteration + window + 1;
    ASSERT_EQ(qp_check_progress(pr, B.env, B.lp), 0);
    EXPECT_EQ(B.st->perturbation.perturbation_count, 2);
    EXPECT_EQ(B.st->perturbation.magnitude, std::min(B.env->lp_params->epper / 10, 1e-6));
    EXPECT_EQ(pr->window, 2 * window);
    EXPECT_EQ(sink.all(), "Perturbation started.\nRemoving perturbation.\nReperturbation started.\n");
  }
}

// The factor update after a pivot on a QP state: with room it updates; when
// the update finds no room it leaves the entering column in the head, and the
// update entry refactors through qp_refactor_basis, which recomputes the
// basic values of the new basis (the update count is 0 afterwards).
TEST(QpState, UpdateWithoutRoomRefactorsThroughTheQpEntry) {
  for (bool room : {true, false}) {
    SCOPED_TRACE(room ? "room for the update" : "no room");
    Bench B(cases()[0], 1);
    ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
    const int64_t factored = B.lp->basis_header->factor_count;
    // s0 (column 2) enters in place of t0 (column 6, position 3).
    const int enter = 2, leave = 6, r = B.st->basis_pos[leave];
    ASSERT_EQ(r, 3);
    std::vector<double> a(B.k.D, 0.0), alpha(B.k.D, 0.0);
    for (int i = 0; i < B.k.D; ++i) a[i] = B.k.lp.rows[i][enter];
    lu_ftran_dense_of_variant(B.lp->factor, alpha.data(), a.data(), env_counter(B.env));
    BasisHeader *bh = B.lp->basis_header;
    bh->entering = enter;
    bh->pivot_row = r;
    bh->leaving = leave;
    bh->pivot_values[r] = alpha[r];
    B.si()->cstat[leave] = 3;
    B.si()->cstat[enter] = 1;
    B.si()->head[r] = enter;
    B.st->basis_pos[leave] = -1;
    B.st->basis_pos[enter] = r;
    if (!room) {
      LuFactor *f = B.lp->factor;
      ASSERT_FALSE(f->extended);
      if (f->positions32)
        luk::body<luk::TraitsDDim>(f)->etas.eta_capacity = 0;
      else
        luk::body<luk::TraitsDNnz>(f)->etas.eta_capacity = 0;
    }
    ASSERT_EQ(qp_update_factor(B.env, B.lp), 0);
    EXPECT_EQ(lu_update_count_of_variant(B.lp->factor), room ? 1 : 0);
    EXPECT_EQ(bh->factor_count, factored + (room ? 0 : 1));
    if (room) {
      for (int p = 0; p < B.k.D; ++p) B.si()->xbasic[p] = 0.0;
      ASSERT_EQ(qp_refactor_basis(B.env, B.lp), 0);
    }
    {
      // The basic solution of the new basis: the residual over all rows is
      // zero, and with t0 nonbasic at 0 the slack row -y0 + t0 = 0 gives y0 = 0.
      EXPECT_LT(B.residual(), 1e-9);
      EXPECT_NEAR(B.value(3), 0.0, 1e-12);
      EXPECT_EQ(B.value(6), 0.0);
    }
  }
}

// The on-demand perturbations: a primal pair column's working bounds that
// still equal finite true bounds widen by at most the magnitude, others stay;
// the cost behind one basic reduced cost moves with its value, in the
// direction its partner's bound allows, and the offset takes half the bound
// times the move.
TEST(QpState, OnDemandPerturbations) {
  Bench B(cases()[1], 2);  // x0 at lower 0 of [0, 3], x1 basic in [-5, 5], x2 at upper 2 of [-1, 2]
  ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
  PerturbationRecord *r = &B.st->perturbation;
  const double mu = r->magnitude;
  B.st->work_ub[1] = 5.25;  // already moved: stays
  qp_perturb_column_bounds(r, B.env, B.lp, 1);
  EXPECT_LT(B.st->work_lb[1], -5.0);
  EXPECT_GE(B.st->work_lb[1], -5.0 - mu);
  EXPECT_EQ(B.st->work_ub[1], 5.25);
  const int s1 = B.k.n + 1;  // the L row's slack: [0, inf)
  qp_perturb_column_bounds(r, B.env, B.lp, s1);
  EXPECT_LT(B.st->work_lb[s1], 0.0);
  EXPECT_EQ(B.st->work_ub[s1], INF);
  struct Case {
    int pair;
    double bound;  // the partner's bound
    double sign;   // direction of the move of cost and value
  };
  for (const Case &c : {Case{0, 0.0, 1.0}, Case{2, 2.0, -1.0}}) {
    SCOPED_TRACE(c.pair);
    const int q = B.st->basis_pos[B.k.D + c.pair];
    ASSERT_GE(q, 0);
    const int row = B.k.m + c.pair;
    const double cost = B.st->work_rhs[row], value = B.si()->xbasic[q];
    const double offset = B.lp->basis_header->saved_objoffset;
    qp_perturb_basic_dual(r, B.env, B.lp, q);
    const double moved = B.st->work_rhs[row] - cost;
    EXPECT_GT(c.sign * moved, 0.0);
    EXPECT_LT(c.sign * moved, mu);
    EXPECT_NEAR(B.si()->xbasic[q] - value, moved, 1e-15);
    EXPECT_NEAR(B.lp->basis_header->saved_objoffset - offset, -0.5 * c.bound * moved, 1e-15);
  }
  // A position that holds a primal column is left alone.
  const int q1 = B.st->basis_pos[1];
  const double before = B.si()->xbasic[q1];
  qp_perturb_basic_dual(r, B.env, B.lp, q1);
  EXPECT_EQ(B.si()->xbasic[q1], before);
}

// Memory running out anywhere in the first set-up of the state gives 1001
// with the slot empty (the sanitizer build checks that nothing leaks); with
// enough memory the state exists, and a reset allocates nothing.
TEST(QpState, OutOfMemoryLeavesNoState) {
  bool made = false;
  for (int budget = 0; budget < 40 && !made; ++budget) {
    SCOPED_TRACE(budget);
    Bench B(cases()[0], 1);
    qp_free_simplex_state(B.env, B.lp);
    ASSERT_EQ(B.lp->qp_simplex_state, nullptr);
    Allocator *saved = B.env->allocator;
    vtest::FailingAllocator fa(budget);
    B.env->allocator = &fa.base;
    const int st = qp_init_simplex_state(B.env, B.lp);
    B.env->allocator = saved;
    if (st == 0) {
      made = true;
      ASSERT_NE(qp_state_of(B.lp), nullptr);
      vtest::FailingAllocator none(0);
      B.env->allocator = &none.base;
      EXPECT_EQ(qp_init_simplex_state(B.env, B.lp), 0);
      B.env->allocator = saved;
    } else {
      EXPECT_EQ(st, VRNERR_NO_MEMORY);
      EXPECT_EQ(B.lp->qp_simplex_state, nullptr);
    }
  }
  EXPECT_TRUE(made);
}

// A nonbasic reduced cost whose cost still differs after the removal cannot
// be restored without moving the basic values: its pair is flagged and
// counted, the position of its basic primal column is listed, the dual test
// fails, and the objective counts the difference twice against the basic
// value (so that, the values unchanged, it moves by -x eps / 2 for a cost
// moved by eps).
TEST(QpState, RemovalFlagsAMovedCostOfANonbasicReducedCost) {
  Bench B(cases()[0], 2);  // x0 basic at 1: its reduced cost d0 is nonbasic
  ASSERT_EQ(qp_refactor_and_recompute(B.env, B.lp), 0);
  WorkCounter *wc = env_counter(B.env);
  const double z = qp_objective_value(B.lp, wc);
  const int row = B.k.m + 0;
  const double eps = 1e-3;
  B.st->work_rhs[row] += eps;
  qp_remove_dual_perturbation(&B.st->perturbation, B.env, B.lp, QP_MODE_COUNTED);
  EXPECT_EQ(B.st->work_rhs[row], B.lp->data->rhs[row] + eps);
  EXPECT_EQ(B.st->dual_flags[0], 1);
  EXPECT_EQ(B.st->unremoved_dual, 1);
  ASSERT_EQ(B.st->removal_count, 1);
  EXPECT_EQ(B.st->removal_list[0], B.st->basis_pos[0]);
  EXPECT_FALSE(qp_is_dual_feasible(B.lp, wc, B.env->lp_params->eprhs));
  const double x0 = B.value(0);
  EXPECT_NEAR(qp_objective_value(B.lp, wc), z - 0.5 * x0 * eps, 1e-12);
}

}  // namespace
