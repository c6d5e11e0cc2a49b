// QP crossover: generated QPs with optima by construction, started from
// primal and dual values (VRNcopystart) near the optimum and far from it; the
// crossover's log lines, the final basis and solution judged by the test's own
// KKT check; the norm the crossover measures with.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kkt_case.h"
#include "problem/model/problem_record.h"
#include "qp/crossover.h"
#include "qp/state.h"
#include "runtime/runtime.h"
#include "qp_checks.h"
#include "qp_fixtures.h"
#include "test_support.h"
#include "text_pattern.h"
#include "virnolib.h"

namespace {

using qpfix::QpCase;
using qpfix::Solution;

// A problem holding a case, with the results and warning channels captured.
struct Loaded {
  vtest::TextCapture results, warnings;  // before the environment, which may print as it closes
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNLPptr lp = nullptr;
  explicit Loaded(const QpCase &c) {
    lp = qpfix::create_loaded(env, c);
    VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    EXPECT_EQ(VRNgetchannels(env, &res, &warn, &err, &log), 0);
    EXPECT_EQ(VRNaddfuncdest(env, res, &results, &vtest::TextCapture::put), 0);
    EXPECT_EQ(VRNaddfuncdest(env, warn, &warnings, &vtest::TextCapture::put), 0);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 1);
  }
  ~Loaded() { VRNfreeprob(env, &lp); }
};

// What the start hands over.
enum class Given { PrimalAndDual, AllFour };

// Start values: the optimum moved by `shift` (relative to each value's size,
// alternating in sign, kept inside the bounds), as x and π, or with the row
// slacks and reduced costs that belong to them.
void copy_start(VRNENVptr env, VRNLPptr lp, const QpCase &c, double shift, Given given) {
  std::vector<double> x = c.xstar, pi = c.pistar;
  for (int j = 0; j < c.n; ++j) {
    const double step = shift * (1 + std::fabs(x[j])) * (j % 2 ? -1 : 1);
    double v = x[j] + step;
    if (c.lb[j] > -qpfix::kInf) v = std::max(v, c.lb[j]);
    if (c.ub[j] < qpfix::kInf) v = std::min(v, c.ub[j]);
    x[j] = v;
  }
  for (int i = 0; i < c.m; ++i) pi[i] += shift * (1 + std::fabs(pi[i])) * (i % 2 ? 1 : -1);
  pi.resize(std::max(c.m, 1));
  if (given == Given::PrimalAndDual) {
    ASSERT_EQ(VRNcopystart(env, lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()), 0);
    return;
  }
  // Slacks b − a x (a ranged row: its range column's value, a x − b) and
  // reduced costs c + Qx − Aᵀπ, both of the given values.
  const std::vector<double> act = c.activity(x), qx = c.q_times(x);
  std::vector<double> slack(std::max(c.m, 1), 0.0), dj(c.n, 0.0);
  for (int i = 0; i < c.m; ++i) slack[i] = c.sense[i] == 'R' ? act[i] - c.rhs[i] : c.rhs[i] - act[i];
  for (int j = 0; j < c.n; ++j) {
    double v = c.obj[j] + qx[j];
    for (const auto &e : c.a[j]) v -= e.second * pi[e.first];
    dj[j] = v;
  }
  ASSERT_EQ(VRNcopystart(env, lp, nullptr, nullptr, x.data(), slack.data(), dj.data(), pi.data()), 0);
}

// The count of the crossover's fixing line, checking its grammar: -1 when
// the line is absent.
long long fixing_count(const std::string &text) {
  std::vector<std::string> mt;
  static const vtest::TextPattern line("  Primal and Dual:  Fixing ([0-9]+) variables?\\.\n");
  if (!line.search(text, &mt)) return -1;
  const long long n = std::stoll(mt[1]);
  const bool plural = mt[0].find("variables.") != std::string::npos;
  EXPECT_EQ(plural, n != 1) << mt[0];
  return n;
}

// The primal push and exchange counts of the closing line, -1 when absent.
bool primal_counts(const std::string &text, long long *pushed, long long *exchanged) {
  std::vector<std::string> mt;
  static const vtest::TextPattern line("  Primal:  Pushed ([0-9]+), exchanged ([0-9]+)\\.\n");
  if (!line.search(text, &mt)) return false;
  *pushed = std::stoll(mt[1]);
  *exchanged = std::stoll(mt[2]);
  return true;
}

constexpr const char *kFailedStart = "Warning: failed to build an initial basis for crossover...";

// The solution and its basis: optimal, passing the KKT check, and the basis
// the problem holds gives every column a status consistent with its value.
void expect_optimal_basis(const Loaded &p, const QpCase &c) {
  Solution s;
  ASSERT_EQ(qpfix::read_solution(p.env, p.lp, c, &s), 0);
  EXPECT_EQ(s.status, VRN_STAT_OPTIMAL);
  const qpfix::KktReport k = qpfix::check_kkt(c, s);
  EXPECT_TRUE(k.ok) << k.first;
  std::vector<int> cstat(c.n), rstat(std::max(c.m, 1));
  ASSERT_EQ(VRNgetbase(p.env, p.lp, cstat.data(), rstat.data()), 0);
  for (int j = 0; j < c.n; ++j) {
    const double tol = 1e-6 * (1 + std::fabs(s.x[j]));
    if (cstat[j] == VRN_AT_LOWER) {
      EXPECT_NEAR(s.x[j], c.lb[j], tol) << c.name << " x" << j;
    } else if (cstat[j] == VRN_AT_UPPER) {
      EXPECT_NEAR(s.x[j], c.ub[j], tol) << c.name << " x" << j;
    } else if (cstat[j] == VRN_FREE_SUPER) {
      EXPECT_NEAR(s.x[j], 0.0, tol) << c.name << " x" << j;
    }
  }
}

// A QP of 100 columns and 50 rows whose Q has rank 3 on a tenth of them.
QpCase low_rank_tenth() {
  qpfix::GenOptions o;
  o.name = "low-rank-tenth";
  o.n = 100;
  o.m = 50;
  o.q = qpfix::QKind::LowRank;
  o.q_columns = 10;
  o.rank = 3;
  o.a_per_col = 5;
  o.seed = 1;
  return qpfix::generate(o);
}

}  // namespace

// From the optimum and from slightly perturbed optima, both kinds, with x
// and π alone or with slacks and reduced costs: the crossover runs and says
// how many variables it fixes and how it moved them, without a warning on
// its start, and the QP simplex ends on an optimal basis whose solution
// passes the KKT check.
TEST(QpCrossover, FromNearTheOptimumToAnOptimalBasis) {
  for (const QpCase &c : qpfix::case_table()) {
    for (double shift : {0.0, 1e-4, 1e-2}) {
      for (int method : {1, 2}) {
        for (Given given : {Given::AllFour, Given::PrimalAndDual}) {
          SCOPED_TRACE(c.name + " shift " + std::to_string(shift) + " method " + std::to_string(method) +
                       (given == Given::AllFour ? " all four" : " x and pi"));
          Loaded p(c);
          VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, method);
          copy_start(p.env, p.lp, c, shift, given);
          ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
          expect_optimal_basis(p, c);
          // A start that holds the reduced costs of its own x and π fits the
          // basis it gets; one whose reduced costs lack Qx may not.
          if (given == Given::AllFour) {
            EXPECT_EQ(p.warnings.text.find(kFailedStart), std::string::npos) << p.warnings.text;
            EXPECT_NE(p.results.text.find("\nQP crossover.\n"), std::string::npos) << p.results.text;
            const long long fixing = fixing_count(p.results.text);
            long long pushed = -1, exchanged = -1;
            const bool moved = primal_counts(p.results.text, &pushed, &exchanged);
            // Every superbasic is either moved or left: a start with
            // superbasics reports primal or dual moves; none prints no line.
            if (fixing > 0) {
              EXPECT_TRUE(moved || p.results.text.find("  Dual  :  Pushed ") != std::string::npos)
                  << p.results.text;
            }
            if (moved) {
              EXPECT_GT(pushed + exchanged, 0);
            }
          }
        }
      }
    }
  }
}

// Start values far from any optimum (x and the slacks feasible, row duals
// of size 1e4, no reduced costs): no basis fits them, the warning says so,
// and the QP simplex still solves the problem from its own starting basis.
TEST(QpCrossover, FarOffStartValuesWarnAndStillSolve) {
  for (const QpCase &c : qpfix::case_table()) {
    if (c.m == 0) continue;
    SCOPED_TRACE(c.name);
    Loaded p(c);
    VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, 1);
    std::vector<double> x(c.n), pi(std::max(c.m, 1)), dj(c.n, 0.0), slack(std::max(c.m, 1));
    x = c.xstar;
    for (int i = 0; i < c.m; ++i) pi[i] = (i % 2 ? 1e4 : -1e4);
    const std::vector<double> act = c.activity(x);
    for (int i = 0; i < c.m; ++i) slack[i] = c.sense[i] == 'R' ? act[i] - c.rhs[i] : c.rhs[i] - act[i];
    ASSERT_EQ(VRNcopystart(p.env, p.lp, nullptr, nullptr, x.data(), slack.data(), dj.data(), pi.data()), 0);
    ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
    EXPECT_NE(p.warnings.text.find(kFailedStart), std::string::npos) << p.warnings.text;
    EXPECT_EQ(p.results.text.find("\nQP crossover.\n"), std::string::npos);
    expect_optimal_basis(p, c);
  }
}

// The same start gives the same crossover, the same iterations and the same
// deterministic time.
TEST(QpCrossover, RepeatedRunsAreIdentical) {
  const QpCase c = qpfix::case_table().back();
  long long its[2] = {0, 0};
  double ticks[2] = {0, 0};
  std::string lines[2];
  for (int run = 0; run < 2; ++run) {
    Loaded p(c);
    VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, 2);
    copy_start(p.env, p.lp, c, 1e-3, Given::AllFour);
    double t0 = 0, t1 = 0;
    ASSERT_EQ(VRNgetdettime(p.env, &t0), 0);
    ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
    ASSERT_EQ(VRNgetdettime(p.env, &t1), 0);
    its[run] = VRNgetitcnt(p.env, p.lp);
    ticks[run] = t1 - t0;
    const size_t at = p.results.text.find("\nQP crossover.\n");
    ASSERT_NE(at, std::string::npos);
    lines[run] = p.results.text.substr(at, p.results.text.find("  Dual  :", at) - at);
  }
  EXPECT_EQ(its[0], its[1]);
  EXPECT_EQ(ticks[0], ticks[1]);
  EXPECT_EQ(lines[0], lines[1]);
}

// The Euclidean norm of the crossover's measures: exact on small cases and
// free of overflow and underflow at the ends of the double range.
TEST(QpCrossover, NormWithoutOverflow) {
  struct Case {
    std::vector<double> v;
    double norm;
  };
  const std::vector<Case> cases = {
      {{}, 0.0},
      {{-7.5}, 7.5},
      {{0.0, 0.0, 0.0}, 0.0},
      {{3.0, 0.0, -4.0}, 5.0},
      {{1e200, -1e200}, 1e200 * std::sqrt(2.0)},
      {{1e-200, 1e-200, 1e-200, 1e-200}, 2e-200},
      {{1.0, 2.0, 2.0}, 3.0},
  };
  for (const Case &t : cases) {
    const double got = qp_norm2(static_cast<int>(t.v.size()), t.v.data(), clk_get_default_counter());
    EXPECT_NEAR(got, t.norm, 1e-14 * t.norm) << t.v.size();
  }
}

// Giving up a pending pair of the complementary pivots that followed the
// push of x0: x0 and d0 both basic, pair 1 with neither.  d0 leaves the basis
// at its value, d1 takes its place, and the superbasic entry of x0 (basic
// now) names d0 with that value, so that the refactored basis reproduces the
// same point: no listed column is basic and the basic values do not move.
TEST(QpCrossover, GivingUpAPendingPairKeepsThePointAndListsNoBasicColumn) {
  // min ½x'Qx + c'x, x0 + x1 >= 3, 0 <= x <= 10 (c and b from the case).
  const kktcase::QpCase c{"pending", 1, {{2, 1}, {1, 3}}, {{1, 1}}, "G", {0, 0}, {10, 10}, {1, 2}, {1, 1},
                          {0, 0},    {1}, {0}};
  const kktcase::Kkt k = kktcase::make_kkt(c);
  vtest::LoadedLp loaded(k.lp, true);
  Environment *env = reinterpret_cast<Environment *>(loaded.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(loaded.lp);
  QpSimplexState *st = kktcase::open_qp_state(env, lp, k, 1);
  ASSERT_NE(st, nullptr);
  SolutionInfo *si = lp->solinfo;
  // Columns x0 x1 s0 | y0 | d0 d1 t0; basis {x0, d0, y0, t0}; x1 and s0 at
  // their lower bounds, d1 at zero.
  const int x0 = 0, x1 = 1, s0 = 2, y0 = 3, d0 = 4, d1 = 5, t0 = 6;
  const int status[7] = {1, 0, 0, 1, 1, 3, 1};
  int p = 0;
  for (int j = 0; j < k.E; ++j) {
    si->cstat[j] = status[j];
    st->basis_pos[j] = status[j] == 1 ? p : -1;
    if (status[j] == 1) si->head[p++] = j;
  }
  ASSERT_EQ(p, k.D);
  st->pending_pair = x0;
  SuperbasicList *sb = &si->primal_superbasics;
  ASSERT_EQ(spx_superbasic_set(env, sb, x0, 0.5), 0);
  ASSERT_EQ(qp_xover_refactor(env, lp), 0);
  auto value = [&](int j) {
    if (st->basis_pos[j] >= 0) return si->xbasic[st->basis_pos[j]];
    if (si->cstat[j] == 0) return st->work_lb[j];
    if (si->cstat[j] == 2) return st->work_ub[j];
    const int q = spx_superbasic_find(sb, j);
    return q >= 0 && si->cstat[j] == 3 ? sb->values[q] : 0.0;
  };
  std::vector<double> before(k.E);
  for (int j = 0; j < k.E; ++j) before[j] = value(j);
  ASSERT_GT(std::fabs(before[d0]), 1e-3) << "the case must give d0 a value";
  EXPECT_EQ(before[x1], 0.0);
  EXPECT_EQ(before[s0], 0.0);

  int dropped = -1;
  ASSERT_EQ(qp_xover_release_pending_pair(env, lp, 0, &dropped), 0);
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(st->pending_pair, -1);
  EXPECT_EQ(si->cstat[d0], 3);
  EXPECT_EQ(si->cstat[d1], 1);
  ASSERT_EQ(sb->count, 1);
  for (int q = 0; q < sb->count; ++q) EXPECT_NE(si->cstat[sb->columns[q]], 1) << "listed column " << sb->columns[q];
  EXPECT_EQ(sb->columns[0], d0);
  EXPECT_NEAR(sb->values[0], before[d0], 1e-12);
  // The point stays: every column keeps its value, and it satisfies the KKT
  // rows.
  for (int j : {x0, x1, s0, y0, d0, d1, t0}) EXPECT_NEAR(value(j), before[j], 1e-9) << "column " << j;
  for (int r = 0; r < k.D; ++r) {
    double a = -lp->data->rhs[r];
    for (int j = 0; j < k.E; ++j) a += k.lp.rows[r][j] * value(j);
    EXPECT_NEAR(a, 0.0, 1e-9) << "row " << r;
  }
}

// The LP callback during crossover (where-from 4): its record answers the
// move counts, which only grow, and the superbasics left, which only shrink
// and never exceed the count the crossover fixes; a nonzero answer stops the
// crossover, and the start values become the solution.
struct CrossoverWatch {
  int calls = 0;
  int stop_at = -1;  // the call that answers nonzero, -1 none
  long long last[4] = {0, 0, 0, 0};
  int left_min = 1 << 30, left_max = -1;
  static int cb(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
    if (wherefrom != VRN_CALLBACK_PRIMAL_CROSSOVER) return 0;
    auto *w = static_cast<CrossoverWatch *>(handle);
    ++w->calls;
    for (int k = 0; k < 4; ++k) {
      long long v = -1;
      EXPECT_EQ(VRNgetcallbackinfo(env, cbdata, wherefrom, 21 + k, &v), 0);
      EXPECT_GE(v, w->last[k]) << "item " << 21 + k;
      w->last[k] = v;
    }
    int left = -1;
    EXPECT_EQ(VRNgetcallbackinfo(env, cbdata, wherefrom, 12, &left), 0);
    EXPECT_GE(left, 0);
    w->left_min = std::min(w->left_min, left);
    w->left_max = std::max(w->left_max, left);
    return w->calls == w->stop_at ? 1 : 0;
  }
};

// The callback is called, at the latest, for the last superbasic of the
// list: a crossover that works its list to the end, pushes that fail
// included (a low-rank Q over a tenth of the columns makes some pushes meet
// only doubtful pivots), reaches it.
TEST(QpCrossover, CallbackSeesTheMovesAndCanStopIt) {
  struct Row {
    QpCase c;
    double shift;
    int stop_at;
  };
  const std::vector<Row> rows = {{qpfix::case_table().back(), 1e-3, -1},
                                 {qpfix::case_table().back(), 1e-3, 1},
                                 {low_rank_tenth(), 1e-6, -1}};
  for (const Row &row : rows) {
    const QpCase &c = row.c;
    const int stop_at = row.stop_at;
    SCOPED_TRACE(c.name + " stop at " + std::to_string(stop_at));
    Loaded p(c);
    VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, 1);
    CrossoverWatch w;
    w.stop_at = stop_at;
    ASSERT_EQ(VRNsetlpcallbackfunc(p.env, &CrossoverWatch::cb, &w), 0);
    copy_start(p.env, p.lp, c, row.shift, Given::AllFour);
    std::vector<double> x0(c.n);
    ASSERT_EQ(VRNgetx(p.env, p.lp, x0.data(), 0, c.n - 1), VRNERR_NO_SOLN);
    ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
    ASSERT_GE(w.calls, 1);
    const long long fixing = fixing_count(p.results.text);
    EXPECT_LE(w.left_max, fixing);
    long long pushed = -1, exchanged = -1;
    if (stop_at < 0) {
      expect_optimal_basis(p, c);
      ASSERT_TRUE(primal_counts(p.results.text, &pushed, &exchanged));
      EXPECT_LE(w.last[0], pushed);
      EXPECT_LE(w.last[1], exchanged);
    } else {
      EXPECT_EQ(w.calls, 1);
      EXPECT_EQ(VRNgetstat(p.env, p.lp), VRN_STAT_ABORT_USER);
      EXPECT_EQ(VRNgetitcnt(p.env, p.lp), 0);
      // The solution is the start: x as given.
      std::vector<double> x(c.n);
      ASSERT_EQ(VRNgetx(p.env, p.lp, x.data(), 0, c.n - 1), 0);
      for (int j = 0; j < c.n; ++j) {
        double v = c.xstar[j] + row.shift * (1 + std::fabs(c.xstar[j])) * (j % 2 ? -1 : 1);
        if (c.lb[j] > -qpfix::kInf) v = std::max(v, c.lb[j]);
        if (c.ub[j] < qpfix::kInf) v = std::min(v, c.ub[j]);
        EXPECT_NEAR(x[j], v, 1e-12 * (1 + std::fabs(v))) << j;
      }
    }
  }
}

// A run stopped by the deterministic time limit while the crossover still
// lists superbasics returns the point of its basis: x, with every listed
// superbasic at its value, and the row slacks b − a x of that same x.
TEST(QpCrossover, StoppedRunReturnsThePointOfItsBasis) {
  const QpCase c = low_rank_tenth();
  int stopped = 0;
  for (double ticks = 0.1; ticks < 3.5; ticks += 0.3) {
    SCOPED_TRACE(c.name + " limit " + std::to_string(ticks));
    Loaded p(c);
    VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, 1);
    VRNsetdblparam(p.env, VRN_PARAM_DETTILIM, ticks);
    copy_start(p.env, p.lp, c, 1e-2, Given::AllFour);
    ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
    if (VRNgetstat(p.env, p.lp) != VRN_STAT_ABORT_DETTIME_LIM) continue;
    ++stopped;
    Solution s;
    ASSERT_EQ(qpfix::read_solution(p.env, p.lp, c, &s), 0);
    const std::vector<double> act = c.activity(s.x);
    for (int i = 0; i < c.m; ++i) {
      if (c.sense[i] == 'R') continue;
      double size = std::fabs(c.rhs[i]);
      for (int j = 0; j < c.n; ++j)
        for (const auto &e : c.a[j])
          if (e.first == i) size += std::fabs(e.second * s.x[j]);
      EXPECT_NEAR(s.slack[i], c.rhs[i] - act[i], 1e-9 * (1 + size)) << "row " << i;
    }
  }
  EXPECT_GT(stopped, 0);
}
