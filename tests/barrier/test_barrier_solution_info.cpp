// What a barrier solve leaves in the problem's solution record, read back
// through the queries: the barrier measures of VRNgetdblquality against the
// test's own computation from the values and duals it reads (objectives, gap,
// complementarity), the interior optimum's own gap and dual feasibility, the
// barrier iteration and crossover counts against the log lines, and the
// crossover ratios kept with the solution and its start.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "optimality.h"
#include "presolve/presolve.h"
#include "problem/model/problem_record.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "test_support.h"
#include "text_pattern.h"
#include "virnolib.h"

namespace {

vrnlp *lp_of(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// The barrier measures of a solution, computed by their definitions from the
// values the queries give.
struct Measures {
  double primal = 0, dual = 0, comp_sum = 0, comp_max = 0;
};

Measures own_measures(const vtest::LpModel &m, const vtest::LpSolution &s) {
  Measures r;
  const double sigma = m.objsen;
  for (int j = 0; j < m.n; ++j) r.primal += m.obj[j] * s.x[j];
  for (int i = 0; i < m.m; ++i) {
    r.dual += m.rhs[i] * s.pi[i];
    const double q = sigma * s.pi[i];
    if (m.sense[i] == 'R' && ((m.rng[i] > 0 && q < 0) || (m.rng[i] < 0 && q > 0))) r.dual += m.rng[i] * s.pi[i];
    double t = 0;
    if (m.sense[i] == 'L' && s.slack[i] > 0 && q < 0) t = -s.slack[i] * q;
    if (m.sense[i] == 'G' && s.slack[i] < 0 && q > 0) t = -s.slack[i] * q;
    r.comp_sum += t;
    r.comp_max = std::max(r.comp_max, t);
  }
  for (int j = 0; j < m.n; ++j) {
    const double p = sigma * s.dj[j], x = s.x[j], l = m.lb[j], u = m.ub[j];
    if (l > -1e20 && p > 0) r.dual += l * s.dj[j];
    if (u < 1e20 && p < 0) r.dual += u * s.dj[j];
    double t = 0;
    if (l > -1e20 && p > 0 && x > l) t += (x - l) * p;
    if (l <= -1e20 && u >= 1e20) t += std::fabs(p) * std::fabs(x);
    if (u < 1e20 && p < 0 && x < u) t += (x - u) * p;
    r.comp_sum += t;
    r.comp_max = std::max(r.comp_max, t);
  }
  return r;
}

bool close(double a, double b, double scale) { return std::fabs(a - b) <= 1e-9 * (1 + std::fabs(scale)); }

// The largest iteration number of the barrier's iteration lines.
long long last_barrier_iteration(const std::string &log) {
  static const vtest::TextPattern line(R"(^ *\*? *([0-9]+) +[-+]?[0-9]\.[0-9]+e[-+][0-9]+ +[-+]?[0-9]\.[0-9]+e)");
  std::istringstream in(log);
  std::string l;
  long long last = -1;
  std::vector<std::string> m;
  while (std::getline(in, l))
    if (line.search(l, &m)) last = std::max(last, std::stoll(m[1]));
  return last;
}

// The sums of the crossover's "Pushed %lld, exchanged %lld." lines.
void crossover_lines(const std::string &log, long long *pp, long long *pe, long long *dp, long long *de) {
  static const vtest::TextPattern line(R"((Primal|Dual): +Pushed ([0-9]+), exchanged ([0-9]+)\.)");
  *pp = *pe = *dp = *de = 0;
  for (const std::vector<std::string> &g : line.all(log)) {
    const long long a = std::stoll(g[2]), b = std::stoll(g[3]);
    if (g[1] == "Primal") *pp += a, *pe += b;
    else *dp += a, *de += b;
  }
}

// Empty when the duals and reduced costs are dual feasible for the model
// within tol (relative to the costs and the terms priced): d = c - A'pi, a
// reduced cost of the sign its finite bounds allow, a row dual of the sign
// its sense allows (minimisation form); else the first faults.
std::string dual_fault(const vtest::LpModel &m, const vtest::LpSolution &s, double tol) {
  std::ostringstream out;
  int faults = 0;
  auto fault = [&](const std::string &what) {
    if (faults++ < 5) out << what << "\n";
  };
  const double sigma = m.objsen;
  for (int j = 0; j < m.n; ++j) {
    double d = m.obj[j], size = 1 + std::fabs(m.obj[j]);
    for (int q = m.beg[j]; q < m.beg[j + 1]; ++q) {
      d -= s.pi[m.ind[q]] * m.val[q];
      size = std::max(size, 1 + std::fabs(s.pi[m.ind[q]] * m.val[q]));
    }
    if (std::fabs(d - s.dj[j]) > tol * size) fault("column " + std::to_string(j) + ": d != c - A'pi");
    const double p = sigma * s.dj[j];
    const bool has_lower = m.lb[j] > -1e20, has_upper = m.ub[j] < 1e20;
    if ((!has_lower && p > tol * size) || (!has_upper && p < -tol * size))
      fault("column " + std::to_string(j) + ": reduced cost " + std::to_string(s.dj[j]) + " of the wrong sign");
  }
  for (int i = 0; i < m.m; ++i) {
    const double q = sigma * s.pi[i];
    if ((m.sense[i] == 'L' && q > tol) || (m.sense[i] == 'G' && q < -tol))
      fault("row " + std::to_string(i) + ": dual " + std::to_string(s.pi[i]) + " of the wrong sign");
  }
  if (faults > 5) out << faults << " faults\n";
  return out.str();
}

class BarrierSolutionInfo : public ::testing::TestWithParam<const char *> {};

// Without crossover the solution is the barrier's: the quality queries answer
// the barrier measures of the values and duals the queries give, the interior
// optimum closes its gap and is dual feasible (the duals of rows presolve
// took out as bounds come back with them), and the barrier iteration count is
// the last iteration of the log.  With crossover the four crossover counts are
// the sums of the crossover's log lines and the barrier count stays.
TEST_P(BarrierSolutionInfo, QueriesAnswerTheStoredBarrierResult) {
  const char *name = GetParam();
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
  vtest::ReadModel rm(name, {{VRN_PARAM_BARDISPLAY, 1}, {VRN_PARAM_SIMDISPLAY, 1}, {VRN_PARAM_THREADS, 1}});
  rm.capture_results();
  ASSERT_EQ(VRNbaropt(rm.env, rm.lp), 0);
  ASSERT_EQ(VRNgetstat(rm.env, rm.lp), VRN_STAT_OPTIMAL);
  EXPECT_EQ(VRNgetmethod(rm.env, rm.lp), VRN_ALG_BARRIER);
  vtest::LpModel m;
  ASSERT_TRUE(vtest::read_lp_model(rm.env, rm.lp, &m));
  vtest::LpSolution s;
  s.x.resize(m.n);
  s.dj.resize(m.n);
  s.pi.resize(m.m);
  s.slack.resize(m.m);
  ASSERT_EQ(VRNsolution(rm.env, rm.lp, nullptr, nullptr, s.x.data(), s.pi.data(), s.slack.data(), s.dj.data()), 0);
  const Measures own = own_measures(m, s);
  double primal = 0, dual = 0, gap = 0, comp_sum = 0, comp_max = 0;
  ASSERT_EQ(VRNgetdblquality(rm.env, rm.lp, &primal, VRN_PRIMAL_OBJ), 0);
  ASSERT_EQ(VRNgetdblquality(rm.env, rm.lp, &dual, VRN_DUAL_OBJ), 0);
  ASSERT_EQ(VRNgetdblquality(rm.env, rm.lp, &gap, VRN_OBJ_GAP), 0);
  ASSERT_EQ(VRNgetdblquality(rm.env, rm.lp, &comp_sum, VRN_SUM_COMP_SLACK), 0);
  ASSERT_EQ(VRNgetdblquality(rm.env, rm.lp, &comp_max, VRN_MAX_COMP_SLACK), 0);
  EXPECT_TRUE(close(primal, own.primal, own.primal)) << primal << " against " << own.primal;
  EXPECT_TRUE(close(dual, own.dual, own.dual)) << dual << " against " << own.dual;
  EXPECT_TRUE(close(gap, own.primal - own.dual, own.primal)) << gap;
  EXPECT_TRUE(close(comp_sum, own.comp_sum, own.primal)) << comp_sum << " against " << own.comp_sum;
  EXPECT_TRUE(close(comp_max, own.comp_max, own.primal)) << comp_max << " against " << own.comp_max;
  // The interior optimum itself: its gap closed, its reduced costs priced by
  // its duals and both of the signs their bounds and sides allow (relative
  // 1e-6; the duals of rows presolve took out as bounds come back with them).
  EXPECT_LE(std::fabs(own.primal - own.dual), 1e-6 * (1 + std::fabs(known))) << own.primal << " / " << own.dual;
  EXPECT_EQ(dual_fault(m, s, 1e-6), "");
  // The log's last barrier iteration is the count.
  const long long logged = last_barrier_iteration(rm.out.text);
  EXPECT_GT(logged, 0) << rm.out.text;
  EXPECT_EQ(VRNgetbaritcnt(rm.env, rm.lp), logged);
  EXPECT_EQ(VRNgetcrossppushcnt(rm.env, rm.lp), 0) << "no crossover ran";

  // With crossover: the counts are the log's.
  vtest::ReadModel cm(name, {{VRN_PARAM_BARDISPLAY, 1}, {VRN_PARAM_SIMDISPLAY, 1}, {VRN_PARAM_THREADS, 1}});
  cm.capture_results();
  ASSERT_EQ(VRNhybbaropt(cm.env, cm.lp, 'p'), 0);
  ASSERT_EQ(VRNgetstat(cm.env, cm.lp), VRN_STAT_OPTIMAL);
  long long pp = 0, pe = 0, dp = 0, de = 0;
  crossover_lines(cm.out.text, &pp, &pe, &dp, &de);
  EXPECT_EQ(VRNgetcrossppushcnt(cm.env, cm.lp), pp);
  EXPECT_EQ(VRNgetcrosspexchcnt(cm.env, cm.lp), pe);
  EXPECT_EQ(VRNgetcrossdpushcnt(cm.env, cm.lp), dp);
  EXPECT_EQ(VRNgetcrossdexchcnt(cm.env, cm.lp), de);
  EXPECT_EQ(VRNgetbaritcnt(cm.env, cm.lp), last_barrier_iteration(cm.out.text));
}

INSTANTIATE_TEST_SUITE_P(Netlib, BarrierSolutionInfo, ::testing::Values("afiro", "adlittle", "sc50a", "blend", "kb2"));

// The crossover ratios of the standard form's last step go with the barrier's
// solution (the self-dual form makes none): the
// record's flag is set and its separate array holds, per column, the lower
// and the upper side and, per row, the row's ratio; a side without meaning is
// -1 (no finite upper bound; the ranged row, an equality while the barrier
// runs).  A vanishing dual beside a staying distance gives near 1, a
// vanishing distance beside a staying dual near 0, which the test reads off
// the solution.  The start stored from the solution carries them, a ranged
// row taking the two sides of its range column summed.
TEST(BarrierSolutionInfo, CrossoverRatiosAreKeptWithTheSolutionAndItsStart) {
  // max x0 + 2 x1 + 3 x2 + x3 over two rows and a ranged row; x2 <= 4.
  // Nothing for presolve to take out: the barrier runs on the model itself.
  const std::vector<double> obj = {1, 2, 3, 1}, lb = {0, 0, 0, 0}, ub = {1e20, 1e20, 4, 1e20};
  const std::vector<std::vector<double>> rows = {{1, 1, 1, 1}, {1, 2, 1, 3}, {2, 1, 3, 1}};
  // The self-dual form makes no ratios: the flags stay clear.
  {
    vtest::DenseModel dm(VRN_MAX, obj, lb, ub, rows, "LLR", {10, 15, 4}, {0, 0, 16},
                         {{VRN_PARAM_BARDISPLAY, 0}, {VRN_PARAM_THREADS, 1}});
    ASSERT_EQ(VRNbaropt(dm.env, dm.lp), 0);
    ASSERT_EQ(VRNgetstat(dm.env, dm.lp), VRN_STAT_OPTIMAL);
    vrnlp *lp = lp_of(dm.lp);
    if (lp->presolve && lp->presolve->reduced) lp = lp->presolve->reduced;
    ASSERT_NE(lp->solinfo, nullptr);
    EXPECT_EQ(lp->solinfo->barrier_flag, 0);
    ASSERT_NE(lp->start, nullptr);
    EXPECT_EQ(lp->start->barrier_flag, 0u);
    EXPECT_EQ(lp->start->bar_rows, nullptr);
  }
  // The standard form's last step gives them.
  vtest::DenseModel dm(VRN_MAX, obj, lb, ub, rows, "LLR", {10, 15, 4}, {0, 0, 16},
                       {{VRN_PARAM_BARDISPLAY, 0}, {VRN_PARAM_THREADS, 1}, {VRN_PARAM_BARALG, 3}});
  ASSERT_EQ(VRNbaropt(dm.env, dm.lp), 0);
  ASSERT_EQ(VRNgetstat(dm.env, dm.lp), VRN_STAT_OPTIMAL);
  // The barrier ran on the presolved copy when presolve kept one (it finds
  // nothing to take out: the copy is the model).
  Environment *env = reinterpret_cast<Environment *>(dm.env);
  vrnlp *lp = lp_of(dm.lp);
  if (lp->presolve && lp->presolve->reduced) lp = lp->presolve->reduced;
  const SolutionInfo *si = lp->solinfo;
  ASSERT_NE(si, nullptr);
  ASSERT_EQ(si->barrier_flag, 1);
  ASSERT_NE(si->extra, nullptr);
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows, cs = d->colspace;
  ASSERT_EQ(n, 4);
  ASSERT_EQ(m, 3);
  ASSERT_EQ(d->ncols_ext, n + 1) << "one range column";
  const double *lower = static_cast<const double *>(si->extra), *upper = lower + cs, *row = upper + cs;
  std::vector<double> x(n), dj(n), pi(m), slack(m);
  ASSERT_EQ(lp_get_solution(env, lp, nullptr, nullptr, x.data(), pi.data(), slack.data(), dj.data()), 0);
  int checked = 0;
  for (int j = 0; j < n; ++j) {
    SCOPED_TRACE(j);
    // Maximising: a column held at 0 has a reduced cost below 0.
    if (x[j] > 1e-3 && std::fabs(dj[j]) < 1e-6 && x[j] < ub[j] - 1e-3) {
      EXPECT_GT(lower[j], 0.5) << "a basic column's dual vanishes";
      ++checked;
    }
    if (x[j] < 1e-6 && dj[j] < -1e-3) {
      EXPECT_LT(lower[j], 0.5) << "a column at its lower bound keeps its dual";
      ++checked;
    }
    if (ub[j] >= 1e20) {
      EXPECT_EQ(upper[j], -1.0);
    }
  }
  EXPECT_GT(checked, 0);
  EXPECT_EQ(row[2], -1.0) << "the ranged row runs as an equality";
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    if (slack[i] > 1e-3) {
      EXPECT_GT(row[i], 0.5) << "an inactive row's dual vanishes";
    }
    if (std::fabs(slack[i]) < 1e-6 && std::fabs(pi[i]) > 1e-3) {
      EXPECT_LT(row[i], 0.5) << "an active row";
    }
  }
  // The start: the same ratios, the ranged row with its column's two sides.
  const StartRecord *sr = lp->start;
  ASSERT_NE(sr, nullptr);
  ASSERT_EQ(sr->barrier_flag, 1u);
  ASSERT_NE(sr->bar_lower, nullptr);
  ASSERT_NE(sr->bar_upper, nullptr);
  ASSERT_NE(sr->bar_rows, nullptr);
  for (int j = 0; j < n; ++j) {
    EXPECT_EQ(sr->bar_lower[j], lower[j]);
    EXPECT_EQ(sr->bar_upper[j], upper[j]);
  }
  EXPECT_EQ(sr->bar_rows[0], row[0]);
  EXPECT_EQ(sr->bar_rows[1], row[1]);
  EXPECT_EQ(sr->bar_rows[2], lower[n] + upper[n]);
  EXPECT_NE(sr->bar_rows[2], -1.0);
}

}  // namespace
