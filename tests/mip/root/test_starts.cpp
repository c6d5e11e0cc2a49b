// MIP starts at the beginning of an optimization, on a small knapsack whose
// optimum the test enumerates: at every effort level a complete optimal start
// defines the solution, is named in the summary and is the first incumbent
// (a solution limit of 1 ends the run with its objective); a partial start is
// completed by propagation; an infeasible start defines nothing and gives the
// closing warning; the starts-only flag gives 103 or 104; Repair starts that
// give nothing are retained; the starts are rebuilt from the solutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/records/object.h"
#include "analysis/analysis.h"
#include "mip/root/starts.h"
#include "mip_check.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The warning channel's texts go to the same capture as the results.
void capture_warnings(VRNENVptr env, vtest::TextCapture *out) {
  VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
  VRNgetchannels(env, &res, &warn, &err, &log);
  VRNaddfuncdest(env, warn, out, &vtest::TextCapture::put);
}

// Five binaries: 3a + 4b + 5c + 2d + e <= 8, d + e = 1; maximise
// 5a + 6b + 7c + 3d + e.
const miptest::SmallMip kKnap{"knap",
                              -1,
                              {5, 6, 7, 3, 1},
                              {0, 0, 0, 0, 0},
                              {1, 1, 1, 1, 1},
                              {{3, 4, 5, 2, 1}, {0, 0, 0, 1, 1}},
                              "LE",
                              {8, 1},
                              "BBBBB"};

// The best point of kKnap by enumeration, and the point itself.
std::vector<double> best_point(double *best) {
  std::vector<double> x(5), arg;
  *best = -1e300;
  for (int mask = 0; mask < 32; ++mask) {
    for (int j = 0; j < 5; ++j) x[j] = (mask >> j) & 1;
    double a = 0, z = 0;
    for (int j = 0; j < 5; ++j) {
      a += kKnap.rows[0][j] * x[j];
      z += kKnap.obj[j] * x[j];
    }
    if (a > 8 || x[3] + x[4] != 1) continue;
    if (z > *best) {
      *best = z;
      arg = x;
    }
  }
  return arg;
}

struct Knap : vtest::DenseModel {
  Knap()
      : vtest::DenseModel(kKnap.objsen, kKnap.obj, kKnap.lb, kKnap.ub, kKnap.rows, kKnap.sense, kKnap.rhs, {},
                          {{VRN_PARAM_SCRIND, 0}}) {
    capture_warnings(env, &out);
    EXPECT_EQ(VRNcopyctype(env, lp, kKnap.ctype.c_str()), 0);
  }
  void add(const std::vector<int> &ind, const std::vector<double> &val, int effort, const char *name) {
    const int beg = 0;
    const char *names[] = {name};
    ASSERT_EQ(VRNaddmipstarts(env, lp, 1, static_cast<int>(ind.size()), &beg, ind.data(), val.data(), &effort,
                              name ? names : nullptr),
              0);
  }
};

std::vector<int> all_columns() { return {0, 1, 2, 3, 4}; }

}  // namespace

// Each effort level with a complete optimal start: the start defines the
// optimum, the summary names it, and with a solution limit of 1 the run ends
// at once with status 104 at the start's objective.
TEST(MipStartRun, CompleteOptimalStartIsTheFirstIncumbentAtEveryLevel) {
  double best = 0;
  const std::vector<double> x = best_point(&best);
  for (int level = 0; level <= 5; ++level) {
    SCOPED_TRACE(level);
    Knap k;
    VRNsetintparam(k.env, VRN_PARAM_MIPDISPLAY, 3);
    VRNsetlongparam(k.env, VRN_PARAM_INTSOLLIM, 1);
    k.add(all_columns(), x, level, nullptr);
    ASSERT_EQ(VRNmipopt(k.env, k.lp), 0) << k.out.text;
    EXPECT_EQ(VRNgetstat(k.env, k.lp), 104) << k.out.text;
    double z = 0;
    ASSERT_EQ(VRNgetobjval(k.env, k.lp, &z), 0);
    EXPECT_EQ(z, best);
    char expect[96];
    std::snprintf(expect, sizeof expect, "MIP start 'm1' defined solution with objective %.4f.\n", best);
    EXPECT_TRUE(has(k.out.text, expect)) << k.out.text;
    EXPECT_TRUE(has(k.out.text, "1 of 1 MIP starts provided solutions.\n")) << k.out.text;
    EXPECT_TRUE(has(k.out.text, "Processing 1 MIP starts.\n")) << k.out.text;
  }
}

// A partial start whose fixings propagate to every column is checked like a
// complete one (CheckFeas): a = b = 1 leaves room 1, so c = d = 0 and e = 1.
TEST(MipStartRun, PartialStartIsCompletedByPropagation) {
  Knap k;
  VRNsetintparam(k.env, VRN_PARAM_MIPDISPLAY, 3);
  // The first start (index 0, level 0) is processed at Repair; the second,
  // also at level 0, at CheckFeas, which needs a value for every column.
  k.add({3}, {1.0}, 0, "first");
  k.add({0, 1}, {1.0, 1.0}, 0, "part");
  ASSERT_EQ(VRNmipopt(k.env, k.lp), 0) << k.out.text;
  EXPECT_TRUE(has(k.out.text, "MIP start 'part' defined solution with objective 12.0000.\n")) << k.out.text;
  EXPECT_TRUE(has(k.out.text, "2 of 2 MIP starts provided solutions.\n")) << k.out.text;
}

// An infeasible start at CheckFeas defines no solution and the run warns; the
// optimization still reaches the enumerated optimum.
TEST(MipStartRun, InfeasibleStartDefinesNoSolution) {
  double best = 0;
  best_point(&best);
  Knap k;
  VRNsetintparam(k.env, VRN_PARAM_MIPDISPLAY, 3);
  k.add(all_columns(), {1, 1, 1, 1, 1}, 1, nullptr);
  ASSERT_EQ(VRNmipopt(k.env, k.lp), 0) << k.out.text;
  EXPECT_TRUE(has(k.out.text, "MIP start 'm1' defined no solution.\n")) << k.out.text;
  EXPECT_TRUE(has(k.out.text, "Warning:  No solution found from 1 MIP starts.\n")) << k.out.text;
  EXPECT_FALSE(has(k.out.text, "provided solutions")) << k.out.text;
  double z = 0;
  ASSERT_EQ(VRNgetobjval(k.env, k.lp, &z), 0);
  EXPECT_EQ(z, best);
  // The same start at NoCheck is taken without a check: it "defines" a
  // solution the holder then holds... only as long as it passes the offer's
  // own test; the message says what the start gave.
}

// The starts-only flag: 103 when no start defines a solution, 104 when one does.
TEST(MipStartRun, StartsOnlyGives103Or104) {
  double best = 0;
  const std::vector<double> x = best_point(&best);
  for (const bool good : {false, true}) {
    Knap k;
    k.add(all_columns(), good ? x : std::vector<double>{1, 1, 1, 1, 1}, 1, nullptr);
    vrnlp *lp = reinterpret_cast<vrnlp *>(k.lp);
    ASSERT_NE(mip_start_store(lp), nullptr);
    mip_set_starts_only(mip_start_store(lp), 1);
    ASSERT_EQ(VRNmipopt(k.env, k.lp), 0);
    EXPECT_EQ(VRNgetstat(k.env, k.lp), good ? 104 : 103);
  }
}

// A Repair start that defines nothing is retained for the repair heuristic;
// the starts are rebuilt from the solutions afterwards (level 0 reported).
TEST(MipStartRun, RepairStartIsRetainedAndStartsAreRebuilt) {
  double best = 0;
  best_point(&best);
  Knap k;
  VRNsetintparam(k.env, VRN_PARAM_MIPDISPLAY, 3);
  // d = e = 1 breaks d + e = 1 whatever the other columns do.
  k.add({3, 4}, {1.0, 1.0}, 4, nullptr);
  ASSERT_EQ(VRNmipopt(k.env, k.lp), 0) << k.out.text;
  EXPECT_TRUE(has(k.out.text, "MIP start 'm1' defined no solution.\n")) << k.out.text;
  EXPECT_TRUE(has(k.out.text, "Retaining values of one MIP start for possible repair.\n")) << k.out.text;
  vrnlp *rec = reinterpret_cast<vrnlp *>(k.lp);
  ASSERT_TRUE(rec->mip && rec->mip->mip_object);
  ASSERT_EQ(rec->mip->mip_object->start_vector_count, 1);
  EXPECT_EQ(rec->mip->mip_object->start_vectors[0][3], 1.0);
  EXPECT_EQ(rec->mip->mip_object->start_vectors[0][0], 0.0);
  // A start that produced nothing is gone after the run.
  EXPECT_EQ(VRNgetnummipstarts(k.env, k.lp), 0);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(k.env, k.lp, &z), 0);
  EXPECT_EQ(z, best);
}

// A start that defined the incumbent comes back, after the run, as one start
// on every column at level -1, reported as 0.
TEST(MipStartRun, StartsAreRebuiltFromTheSolutions) {
  double best = 0;
  const std::vector<double> x = best_point(&best);
  Knap k;
  k.add(all_columns(), x, 1, "mine");
  ASSERT_EQ(VRNmipopt(k.env, k.lp), 0) << k.out.text;
  ASSERT_EQ(VRNgetnummipstarts(k.env, k.lp), 1);
  vrnlp *rec = reinterpret_cast<vrnlp *>(k.lp);
  EXPECT_EQ(mip_start_effort_level(mip_start_store(rec), 0), -1);
  int effort = -7;
  int nz = 0, surplus = 0;
  std::vector<int> beg(1), ind(5);
  std::vector<double> val(5);
  ASSERT_EQ(VRNgetmipstarts(k.env, k.lp, &nz, beg.data(), ind.data(), val.data(), &effort, 5, &surplus, 0, 0), 0);
  EXPECT_EQ(effort, 0);
  EXPECT_EQ(nz, 5);
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(ind[j], j);
    EXPECT_EQ(val[j], x[j]);
  }
}

// A value outside its column's bounds (7 for a binary) is ignored by the
// strict pass and clipped by the relaxed pass of a SolveMIP start; 0.9999999
// is fixed in the relaxed pass only.  Both give a solution.
TEST(MipStartRun, SolveMipStartsClipAndRoundInTheRelaxedPass) {
  for (const double v : {7.0, 0.9999999}) {
    SCOPED_TRACE(v);
    Knap k;
    VRNsetintparam(k.env, VRN_PARAM_MIPDISPLAY, 3);
    k.add({0, 1, 2, 3, 4}, {v, 1, 0, 0, 1}, 3, nullptr);
    ASSERT_EQ(VRNmipopt(k.env, k.lp), 0) << k.out.text;
    EXPECT_TRUE(has(k.out.text, "MIP start 'm1' defined solution with objective")) << k.out.text;
  }
}

// SolveFixed with a discrete column left out solves nothing.
TEST(MipStartRun, SolveFixedNeedsEveryDiscreteColumn) {
  Knap k;
  VRNsetintparam(k.env, VRN_PARAM_MIPDISPLAY, 3);
  k.add({0, 1, 2, 3}, {1, 1, 0, 0}, 2, nullptr);
  // The partial start is completed by propagation first (e = 1 follows), so
  // leave a column that nothing fixes: only a is given.
  Knap j;
  VRNsetintparam(j.env, VRN_PARAM_MIPDISPLAY, 3);
  j.add({0}, {1.0}, 2, nullptr);
  ASSERT_EQ(VRNmipopt(j.env, j.lp), 0) << j.out.text;
  EXPECT_TRUE(has(j.out.text, "MIP start 'm1' defined no solution.\n")) << j.out.text;
  ASSERT_EQ(VRNmipopt(k.env, k.lp), 0) << k.out.text;
  EXPECT_TRUE(has(k.out.text, "MIP start 'm1' defined solution with objective 12.0000.\n")) << k.out.text;
}

// With lazy constraints CheckFeas starts are solved at SolveFixed (one warning
// for all of them) and must obey the lazy rows: the optimum of the plain
// model breaks a + b <= 1 and defines nothing, a point that keeps it does.
TEST(MipStartRun, LazyConstraintsRaiseCheckFeasToSolveFixed) {
  double best = 0;
  const std::vector<double> x = best_point(&best);
  ASSERT_EQ(x[0] + x[1], 2.0) << "the fixture's optimum uses a and b";
  Knap k;
  VRNsetintparam(k.env, VRN_PARAM_MIPDISPLAY, 3);
  const double rhs = 1;
  const char sense = 'L';
  const int beg = 0, ind[] = {0, 1};
  const double val[] = {1, 1};
  ASSERT_EQ(VRNaddlazyconstraints(k.env, k.lp, 1, 2, &rhs, &sense, &beg, ind, val, nullptr), 0);
  k.add(all_columns(), x, 1, "opt");
  k.add(all_columns(), x, 1, "again");
  k.add(all_columns(), {1, 0, 0, 1, 0}, 1, "good");
  ASSERT_EQ(VRNmipopt(k.env, k.lp), 0) << k.out.text;
  const std::string warning = "Warning: Effort level 'CheckFeas' is incompatible with lazy constraints.\n"
                              "         Effort level increased to 'SolveFixed'.\n";
  const size_t first = k.out.text.find(warning);
  ASSERT_NE(first, std::string::npos) << k.out.text;
  EXPECT_EQ(k.out.text.find(warning, first + 1), std::string::npos) << "printed once";
  EXPECT_TRUE(has(k.out.text, "MIP start 'opt' defined no solution.\n")) << k.out.text;
  EXPECT_TRUE(has(k.out.text, "MIP start 'again' defined no solution.\n")) << k.out.text;
  EXPECT_TRUE(has(k.out.text, "MIP start 'good' defined solution with objective 8.0000.\n")) << k.out.text;
  std::vector<double> got(5);
  ASSERT_EQ(VRNgetx(k.env, k.lp, got.data(), 0, 4), 0);
  EXPECT_LE(got[0] + got[1], 1.0 + 1e-9);
}

// ---------------------------------------------------------------------------
// Conflict refinement of a MIP start.  The refiner itself is another unit's:
// its observer records what it is handed (the problem's starts and the two
// parameters at the time of the call).
namespace {

struct RefinerCall {
  int calls = 0;
  int starts = -1, level = -9, entries = -1, alg = -1, advind = -1;
};
RefinerCall g_refiner;

void record(Environment *env, vrnlp *lp) {
  ++g_refiner.calls;
  const MipStartStore *s = mip_start_store(lp);
  g_refiner.starts = mip_start_store_count(s);
  g_refiner.level = g_refiner.starts > 0 ? mip_start_effort_level(s, 0) : -9;
  g_refiner.entries = mip_start_nonzero_count(s, 0);
  g_refiner.alg = env->lp_params->conflictalg;
  g_refiner.advind = env->lp_params->advind;
}

}  // namespace

// Installs the observer for the life of a test.
struct ObserveRefiner {
  ObserveRefiner() { conf_refine_observer = record; }
  ~ObserveRefiner() { conf_refine_observer = nullptr; }
};

TEST(MipStartConflict, OneStartAtTheRootLevelAndEverythingBackAfterwards) {
  ObserveRefiner observe;
  Knap k;
  k.add({0, 1}, {1.0, 1.0}, 0, "first");
  k.add({0}, {1.0}, 0, nullptr);
  k.add({2}, {1.0}, 1, nullptr);
  k.add({3}, {1.0}, 5, nullptr);
  VRNsetintparam(k.env, VRN_PARAM_CONFLICTALG, 3);
  VRNsetintparam(k.env, VRN_PARAM_ADVIND, 2);
  struct Case {
    int index, level;
  };
  // Level 0 at index 0 is refined at Repair, elsewhere at SolveFixed; CheckFeas
  // becomes SolveFixed; NoCheck stays.
  for (const Case c : {Case{0, 4}, Case{1, 2}, Case{2, 2}, Case{3, 5}}) {
    SCOPED_TRACE(c.index);
    g_refiner = RefinerCall{};
    int rows = 0, cols = 0;
    ASSERT_EQ(VRNrefinemipstartconflict(k.env, k.lp, c.index, &rows, &cols), 0);
    // The counts out are the refiner's: those of the stored conflict.
    int stat = 0, nr = -1, nc = -1;
    std::vector<int> ri(8), rs(8), ci(8), cs(8);
    if (VRNgetconflict(k.env, k.lp, &stat, ri.data(), rs.data(), &nr, ci.data(), cs.data(), &nc) == 0) {
      EXPECT_EQ(rows, nr);
      EXPECT_EQ(cols, nc);
    } else {
      EXPECT_EQ(rows, 0);
      EXPECT_EQ(cols, 0);
    }
    EXPECT_EQ(g_refiner.calls, 1);
    EXPECT_EQ(g_refiner.starts, 1);
    EXPECT_EQ(g_refiner.level, c.level);
    EXPECT_EQ(g_refiner.alg, 7);
    EXPECT_EQ(g_refiner.advind, 1);
    EXPECT_EQ(VRNgetnummipstarts(k.env, k.lp), 4);
    int alg = -1, advind = -1;
    VRNgetintparam(k.env, VRN_PARAM_CONFLICTALG, &alg);
    VRNgetintparam(k.env, VRN_PARAM_ADVIND, &advind);
    EXPECT_EQ(alg, 3);
    EXPECT_EQ(advind, 2);
  }
  EXPECT_EQ(g_refiner.entries, 1);
  char *p = nullptr;
  char buf[16];
  int surplus = 0;
  ASSERT_EQ(VRNgetmipstartname(k.env, k.lp, &p, buf, sizeof buf, &surplus, 0, 0), 0);
  EXPECT_STREQ(p, "first") << "the names are the caller's again";
  // An index at the count: 1200 naming the routine, for both forms.
  vtest::TextCapture err;
  VRNCHANNELptr res = nullptr, warn = nullptr, errc = nullptr, log = nullptr;
  VRNgetchannels(k.env, &res, &warn, &errc, &log);
  VRNaddfuncdest(k.env, errc, &err, &vtest::TextCapture::put);
  int rows = 0, cols = 0;
  EXPECT_EQ(VRNrefinemipstartconflict(k.env, k.lp, 4, &rows, &cols), 1200);
  EXPECT_TRUE(has(err.text, "VRNrefinemipstartconflict")) << err.text;
  err.text.clear();
  const double pref[] = {1.0};
  const int beg[] = {0}, ind[] = {0};
  const char type[] = {3};  // one linear row
  EXPECT_EQ(VRNrefinemipstartconflictext(k.env, k.lp, 4, 1, 1, pref, beg, ind, type), 1200);
  EXPECT_TRUE(has(err.text, "VRNrefinemipstartconflict")) << err.text;
  g_refiner = RefinerCall{};
  ASSERT_EQ(VRNrefinemipstartconflictext(k.env, k.lp, 1, 1, 1, pref, beg, ind, type), 0);
  EXPECT_EQ(g_refiner.level, 2);
  EXPECT_EQ(VRNgetnummipstarts(k.env, k.lp), 4);
}

namespace {

// min 2b + 3y + c  s.t.  1000000 b + c >= 1,  1000000 y - c >= -0.5,
// b binary, y integer in [0, 10], c continuous in [0, 10]: the optimum is 2
// at (1, 0, 0).  A binary 1e-6 off zero meets the first row by its noise
// alone.  A variant keeps that optimum with the quadratic objective term c^2
// (the separable Q of diagonal (0, 0, 2)).
enum class NoiseKind { Linear, Quadratic };

struct NoiseHeldRow : vtest::DenseModel {
  static constexpr double kBig = 1000000;
  explicit NoiseHeldRow(NoiseKind kind = NoiseKind::Linear)
      : vtest::DenseModel(1, {2, 3, 1}, {0, 0, 0}, {1, 10, 10}, {{kBig, 0, 1}, {0, kBig, -1}}, "GG", {1, -0.5}, {},
                          {{VRN_PARAM_SCRIND, 0}}) {
    EXPECT_EQ(VRNcopyctype(env, lp, "BIC"), 0);
    if (kind == NoiseKind::Quadratic) {
      const double q[] = {0, 0, 2};
      EXPECT_EQ(VRNcopyqpsep(env, lp, q), 0);
    }
  }
  // The test's own check of a point on the model: integral integer columns,
  // bounds and rows.
  static bool holds(const double *x) {
    const double b = x[0], y = x[1], c = x[2], t = 1e-6;
    return (b == 0 || b == 1) && y == std::round(y) && y >= 0 && y <= 10 && c >= -t && c <= 10 + t &&
           kBig * b + c >= 1 - t && kBig * y - c >= -0.5 - t;
  }
  static double objective(const double *x, NoiseKind kind = NoiseKind::Linear) {
    return 2 * x[0] + 3 * x[1] + x[2] + (kind == NoiseKind::Quadratic ? x[2] * x[2] : 0.0);
  }
  // The least objective over the continuous column with integer values
  // (b, y), or 0 when no c completes them (the objective grows with c >= 0,
  // so the least c is best).
  static double completed(double b, double y, NoiseKind kind = NoiseKind::Linear) {
    const double x[3] = {b, y, std::max(0.0, 1 - kBig * b)};
    return holds(x) ? objective(x, kind) : 0;
  }
  // The optimum by enumeration of the integer columns.
  static double best_value(NoiseKind kind = NoiseKind::Linear) {
    double best = 1e30;
    for (int b = 0; b <= 1; ++b)
      for (int y = 0; y <= 10; ++y)
        if (const double v = completed(b, y, kind); v > 0) best = std::min(best, v);
    return best;
  }
};

}  // namespace

// A MIP start whose integer noise alone holds a row, checked (CheckFeas) or
// taken as given (NoCheck), with presolve on and off, on the linear model and
// on its quadratic variant: the solution the user reads has
// integral integer columns, holds on the model, and its objective is its
// own, never below the optimum; a run that goes on proves the optimum with
// no bound beyond it.  Where a continuous value completes the start's
// rounding, the start gives that point (a solution limit of 1 ends the run
// at it).  The solutions of the pool hold on the model too.
TEST(MipStartRun, AStartWhoseIntegerNoiseHoldsARowIsNoBetterThanThePointItStandsFor) {
  struct Start {
    const char *what;
    std::vector<double> x;
  };
  const Start starts[] = {
      {"no continuous value completes the rounding", {1e-6, 1e-6, 0.5}},
      {"a continuous value completes the rounding", {1e-6, 1, 0}},
  };
  const struct {
    const char *name;
    NoiseKind kind;
  } kinds[] = {{"linear", NoiseKind::Linear}, {"quadratic", NoiseKind::Quadratic}};
  for (const auto &m : kinds) {
    const double best = NoiseHeldRow::best_value(m.kind);
    EXPECT_EQ(best, 2.0);
    for (const Start &s : starts) {
      const double stands_for = NoiseHeldRow::completed(std::round(s.x[0]), std::round(s.x[1]), m.kind);
      for (const int level : {VRN_MIPSTART_CHECKFEAS, VRN_MIPSTART_NOCHECK})
        for (const int presolve : {0, 1})
          for (const long long limit : {1LL, 0LL}) {
            SCOPED_TRACE(std::string(m.name) + ": " + s.what + ", level " + std::to_string(level) + ", presolve " +
                         std::to_string(presolve) + (limit ? ", one solution" : ""));
            NoiseHeldRow k(m.kind);
            ASSERT_EQ(VRNsetintparam(k.env, VRN_PARAM_PREIND, presolve), 0);
            if (limit) {
              ASSERT_EQ(VRNsetlongparam(k.env, VRN_PARAM_INTSOLLIM, limit), 0);
            }
            const int beg = 0, effort = level;
            const int ind[] = {0, 1, 2};
            ASSERT_EQ(VRNaddmipstarts(k.env, k.lp, 1, 3, &beg, ind, s.x.data(), &effort, nullptr), 0);
            ASSERT_EQ(VRNmipopt(k.env, k.lp), 0);
            double x[3] = {-1, -1, -1}, z = 0;
            ASSERT_EQ(VRNgetx(k.env, k.lp, x, 0, 2), 0);
            ASSERT_EQ(VRNgetobjval(k.env, k.lp, &z), 0);
            EXPECT_TRUE(NoiseHeldRow::holds(x)) << x[0] << " " << x[1] << " " << x[2];
            EXPECT_NEAR(z, NoiseHeldRow::objective(x, m.kind), 1e-9);
            EXPECT_GE(z, best - 1e-9);
            if (limit && stands_for > 0) {
              EXPECT_NEAR(z, stands_for, 1e-9);
            }
            // So is every solution of the pool.
            const int count = VRNgetsolnpoolnumsolns(k.env, k.lp);
            for (int q = 0; q < count; ++q) {
              double p[3] = {-1, -1, -1};
              ASSERT_EQ(VRNgetsolnpoolx(k.env, k.lp, q, p, 0, 2), 0);
              EXPECT_TRUE(NoiseHeldRow::holds(p))
                  << "pool solution " << q << ": " << p[0] << " " << p[1] << " " << p[2];
            }
            if (!limit) {
              EXPECT_EQ(VRNgetstat(k.env, k.lp), 101);
              EXPECT_NEAR(z, best, 1e-9);
              double bound = 0;
              ASSERT_EQ(VRNgetbestobjval(k.env, k.lp, &bound), 0);
              EXPECT_LE(bound, best + 1e-9);
            }
          }
    }
  }
}

namespace {

// Models whose search runs on a reformulated copy (an indicator constraint,
// a semi-continuous column, a maximum, a quadratic equality the aggregation
// eliminates a column through), and a plain one, each with its own check of
// a point, its objective, its optimum by enumeration, a feasible start below
// the optimum and a start that breaks only the structure the copy
// reformulates (and beats the optimum where the structure allows it).
//
// Indicator: binaries a, b, c, d; maximise 3a + 2b + 2c + d subject to
// a + b + c + d <= 3 and a = 1 => b + c <= 0.
// Semi-continuous: b binary, s in {0} u [2, 5]; maximise 3b + s subject to
// b + s <= 4.5.
// Maximum: integers u, v in [0, 3], y = max(u, v) in [0, 10]; maximise
// u + v - y/2 subject to u + v <= 4.
// Aggregation: integers p, q in [-2, 3] and a free w with the quadratic
// equality w + p^2 + q^2 = 1, which the search eliminates w through;
// maximise w - q subject to p + q >= 1.
// Plain: the indicator model without its indicator, searched as it is.
enum class ReformKind { Indicator, SemiContinuous, Maximum, Aggregation, Plain };

struct ReformShape {
  std::vector<double> obj, lb, ub, row;
  double rhs;
  const char *ctype;
  std::vector<double> feasible, broken;  // the two starts
};

ReformShape reform_shape(ReformKind k) {
  switch (k) {
    case ReformKind::Indicator:
      return {{3, 2, 2, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, 3, "BBBB", {1, 0, 0, 0}, {1, 1, 1, 0}};
    case ReformKind::SemiContinuous:
      return {{3, 1}, {0, 2}, {1, 5}, {1, 1}, 4.5, "BS", {0, 2}, {1, 1}};
    case ReformKind::Aggregation:
      return {{0, -1, 1}, {-2, -2, -1e20}, {3, 3, 1e20}, {-1, -1, 0}, -1, "IIC", {2, 0, -3}, {1, 0, 5}};
    case ReformKind::Plain:
      return {{3, 2, 2, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, 3, "BBBB", {1, 0, 0, 0}, {1, 1, 1, 1}};
    case ReformKind::Maximum:
      break;
  }
  return {{1, 1, -0.5}, {0, 0, 0}, {3, 3, 10}, {1, 1, 0}, 4, "IIC", {1, 0, 1}, {2, 2, 0}};
}

struct ReformModel : vtest::DenseModel {
  ReformKind kind;
  ReformShape shape;
  explicit ReformModel(ReformKind k)
      : vtest::DenseModel(-1, reform_shape(k).obj, reform_shape(k).lb, reform_shape(k).ub, {reform_shape(k).row}, "L",
                          {reform_shape(k).rhs}, {}, {{VRN_PARAM_SCRIND, 0}}),
        kind(k),
        shape(reform_shape(k)) {
    EXPECT_EQ(VRNcopyctype(env, lp, shape.ctype), 0);
    if (k == ReformKind::Indicator) {
      const int ind[] = {1, 2};
      const double val[] = {1, 1};
      EXPECT_EQ(VRNaddindconstr(env, lp, 0, 0, 2, 0.0, 'L', ind, val, nullptr), 0);
    } else if (k == ReformKind::Maximum) {
      const VRNDIM beg[] = {0, 1};
      const int ind[] = {0, 1};
      const double val[] = {1, 1};
      EXPECT_EQ(VRNEaddmaxexpr(env, lp, 2, 2, 2, beg, -1e20, ind, val, nullptr), 0);
    } else if (k == ReformKind::Aggregation) {
      const int lin[] = {2}, qrow[] = {0, 1}, qcol[] = {0, 1};
      const double linval[] = {1}, qval[] = {1, 1};
      EXPECT_EQ(VRNaddqconstr(env, lp, 1, 2, 1.0, 'E', lin, linval, qrow, qcol, qval, nullptr), 0);
    }
  }
  int cols() const { return static_cast<int>(shape.obj.size()); }
  bool holds(const double *x) const {
    const double t = 1e-6;
    double row = 0;
    for (int j = 0; j < cols(); ++j) {
      row += shape.row[j] * x[j];
      if (x[j] < shape.lb[j] - t && shape.ctype[j] != 'S') return false;
      if (x[j] > shape.ub[j] + t) return false;
      if (shape.ctype[j] != 'C' && shape.ctype[j] != 'S' && x[j] != std::round(x[j])) return false;
      if (shape.ctype[j] == 'S' && std::fabs(x[j]) > t && x[j] < shape.lb[j] - t) return false;
    }
    if (row > shape.rhs + t) return false;
    if (kind == ReformKind::Indicator) return x[0] == 0 || x[1] + x[2] <= t;
    if (kind == ReformKind::Maximum) return std::fabs(x[2] - std::max(x[0], x[1])) <= t;
    if (kind == ReformKind::Aggregation) return std::fabs(x[2] + x[0] * x[0] + x[1] * x[1] - 1) <= t;
    return true;
  }
  double objective(const double *x) const {
    double z = 0;
    for (int j = 0; j < cols(); ++j) z += shape.obj[j] * x[j];
    return z;
  }
  // The optimum by enumeration of the integer columns (the semi-continuous
  // column takes the largest value the row leaves it, or 0 where that falls
  // in its gap; the maximum's column its defined value).
  double best() const {
    double z = -1e30;
    if (kind == ReformKind::Indicator || kind == ReformKind::Plain) {
      for (int mask = 0; mask < 16; ++mask) {
        double x[4];
        for (int j = 0; j < 4; ++j) x[j] = (mask >> j) & 1;
        if (holds(x)) z = std::max(z, objective(x));
      }
    } else if (kind == ReformKind::SemiContinuous) {
      for (int b = 0; b <= 1; ++b) {
        const double room = std::min(5.0, 4.5 - b);
        const double x[2] = {static_cast<double>(b), room >= 2 ? room : 0.0};
        if (holds(x)) z = std::max(z, objective(x));
      }
    } else if (kind == ReformKind::Aggregation) {
      for (int p = -2; p <= 3; ++p)
        for (int q = -2; q <= 3; ++q) {
          const double x[3] = {static_cast<double>(p), static_cast<double>(q), 1.0 - p * p - q * q};
          if (holds(x)) z = std::max(z, objective(x));
        }
    } else {
      for (int u = 0; u <= 3; ++u)
        for (int v = 0; v <= 3; ++v) {
          const double x[3] = {static_cast<double>(u), static_cast<double>(v), static_cast<double>(std::max(u, v))};
          if (holds(x)) z = std::max(z, objective(x));
        }
    }
    return z;
  }
  std::vector<double> feasible_start() const { return shape.feasible; }
  std::vector<double> broken_start() const { return shape.broken; }
};

}  // namespace

// On a model searched through a reformulated copy, the MIP starts reach the
// search: with a solution limit of 1 a feasible start (checked on the model,
// its indicator, semi-continuous column, maximum or quadratic equality
// included) is the answer at every effort level, with presolve on and off
// (where the aggregation fixes the eliminated column at 0 in the copy, the
// start's own value of it included); a start that breaks the indicator, the
// semi-continuity, the maximum or the equality is refused (or repaired into
// a point of the model), and a run that goes on reaches the enumerated
// optimum.
TEST(MipStartRun, StartsReachTheSearchOnAReformulatedModel) {
  const struct {
    const char *name;
    ReformKind kind;
  } kinds[] = {{"indicator", ReformKind::Indicator},
               {"semi-continuous", ReformKind::SemiContinuous},
               {"maximum", ReformKind::Maximum},
               {"aggregation", ReformKind::Aggregation}};
  for (const auto &m : kinds)
    for (const int presolve : {0, 1})
      for (const bool broken : {false, true})
        for (int level = 0; level <= 5; ++level)
          for (const long long limit : {1LL, 0LL}) {
            // A start taken as given is not checked: only feasible ones.
            if (broken && level == VRN_MIPSTART_NOCHECK) continue;
            SCOPED_TRACE(std::string(m.name) + (broken ? ", broken start" : ", feasible start") + ", level " +
                         std::to_string(level) + ", presolve " + std::to_string(presolve) +
                         (limit ? ", one solution" : ""));
            ReformModel k(m.kind);
            const int n = k.cols();
            const double best = k.best();
            const std::vector<double> start = broken ? k.broken_start() : k.feasible_start();
            ASSERT_EQ(k.holds(start.data()), !broken);
            if (broken) {
              ASSERT_GT(k.objective(start.data()), k.objective(k.feasible_start().data()));
            }
            ASSERT_LT(k.objective(k.feasible_start().data()), best);
            ASSERT_EQ(VRNsetintparam(k.env, VRN_PARAM_PREIND, presolve), 0);
            VRNsetintparam(k.env, VRN_PARAM_MIPDISPLAY, 3);
            if (limit) {
              ASSERT_EQ(VRNsetlongparam(k.env, VRN_PARAM_INTSOLLIM, limit), 0);
            }
            std::vector<int> ind(n);
            for (int j = 0; j < n; ++j) ind[j] = j;
            const int beg = 0, effort = level;
            ASSERT_EQ(VRNaddmipstarts(k.env, k.lp, 1, n, &beg, ind.data(), start.data(), &effort, nullptr), 0);
            ASSERT_EQ(VRNmipopt(k.env, k.lp), 0) << k.out.text;
            std::vector<double> x(n, -1);
            double z = 0;
            ASSERT_EQ(VRNgetx(k.env, k.lp, x.data(), 0, n - 1), 0) << k.out.text;
            ASSERT_EQ(VRNgetobjval(k.env, k.lp, &z), 0);
            EXPECT_TRUE(k.holds(x.data())) << x[0] << " " << x[1] << (n > 2 ? " " + std::to_string(x[2]) : "");
            EXPECT_NEAR(z, k.objective(x.data()), 1e-9);
            EXPECT_LE(z, best + 1e-9);
            EXPECT_TRUE(has(k.out.text, "Processing 1 MIP starts.\n")) << k.out.text;
            if (!broken) {
              EXPECT_TRUE(has(k.out.text, "1 of 1 MIP starts provided solutions.\n")) << k.out.text;
            }
            // The start itself where it is checked as given or where its
            // integer columns fix the rest; the levels that solve the start's fixed
            // problem may move a semi-continuous value within its range,
            // never below the start's value.
            if (limit && !broken) {
              if (m.kind != ReformKind::SemiContinuous || level == VRN_MIPSTART_CHECKFEAS ||
                  level == VRN_MIPSTART_NOCHECK) {
                EXPECT_NEAR(z, k.objective(start.data()), 1e-9) << k.out.text;
              } else {
                EXPECT_GE(z, k.objective(start.data()) - 1e-9) << k.out.text;
              }
            }
            if (!limit) {
              EXPECT_EQ(VRNgetstat(k.env, k.lp), 101);
              EXPECT_NEAR(z, best, 1e-9);
              double bound = 0;
              ASSERT_EQ(VRNgetbestobjval(k.env, k.lp, &bound), 0);
              EXPECT_GE(bound, best - 1e-9);
            }
          }
}

// After a run the user's problem holds the starts rebuilt from the solutions
// the start processing gave (one start on every column of the problem at
// level -1, reported as 0, named m1, feasible on the model), or none where a
// Repair start gave nothing and was retained for the repair heuristic (its
// values on the problem's columns): the same on a model searched through a
// reformulated copy (indicator, semi-continuous column, maximum, quadratic
// equality eliminated by aggregation) as on a plain one.  The starts written
// to a file read back as the same starts, and a second solve from them on a
// fresh copy of the model accepts them.
TEST(MipStartRun, StartsAfterARunBelongToTheUsersProblem) {
  const struct {
    const char *name;
    ReformKind kind;
  } kinds[] = {{"plain", ReformKind::Plain},
               {"indicator", ReformKind::Indicator},
               {"semi-continuous", ReformKind::SemiContinuous},
               {"maximum", ReformKind::Maximum},
               {"aggregation", ReformKind::Aggregation}};
  const struct {
    bool broken;
    int level;
  } starts[] = {{false, VRN_MIPSTART_CHECKFEAS}, {false, VRN_MIPSTART_SOLVEMIP}, {true, VRN_MIPSTART_REPAIR}};
  for (const auto &m : kinds)
    for (const int presolve : {0, 1})
      for (const auto &c : starts) {
        SCOPED_TRACE(std::string(m.name) + (c.broken ? ", broken start" : ", feasible start") + ", level " +
                     std::to_string(c.level) + ", presolve " + std::to_string(presolve));
        ReformModel k(m.kind);
        const int n = k.cols();
        const double best = k.best();
        const std::vector<double> start = c.broken ? k.broken_start() : k.feasible_start();
        ASSERT_EQ(k.holds(start.data()), !c.broken);
        ASSERT_EQ(VRNsetintparam(k.env, VRN_PARAM_PREIND, presolve), 0);
        VRNsetintparam(k.env, VRN_PARAM_MIPDISPLAY, 3);
        std::vector<int> ind(n);
        for (int j = 0; j < n; ++j) ind[j] = j;
        const int beg = 0, effort = c.level;
        const char *mine[] = {"mine"};
        ASSERT_EQ(VRNaddmipstarts(k.env, k.lp, 1, n, &beg, ind.data(), start.data(), &effort, mine), 0);
        ASSERT_EQ(VRNmipopt(k.env, k.lp), 0) << k.out.text;
        ASSERT_EQ(VRNgetstat(k.env, k.lp), 101) << k.out.text;
        double z = 0;
        ASSERT_EQ(VRNgetobjval(k.env, k.lp, &z), 0);
        EXPECT_NEAR(z, best, 1e-6);
        const bool provided = has(k.out.text, "1 of 1 MIP starts provided solutions.\n");
        if (!c.broken) {
          EXPECT_TRUE(provided) << k.out.text;
        }
        const std::vector<miptest::Start> after = miptest::starts_of(k.env, k.lp);
        vrnlp *rec = reinterpret_cast<vrnlp *>(k.lp);
        if (!provided) {
          // Nothing came of the start: it is gone, and its values wait for
          // the repair heuristic on the problem's columns.
          EXPECT_TRUE(has(k.out.text, "Retaining values of one MIP start for possible repair.\n")) << k.out.text;
          EXPECT_EQ(after.size(), 0u);
          ASSERT_TRUE(rec->mip && rec->mip->mip_object);
          ASSERT_EQ(rec->mip->mip_object->start_vector_count, 1);
          for (int j = 0; j < n; ++j) EXPECT_EQ(rec->mip->mip_object->start_vectors[0][j], start[j]) << j;
          continue;
        }
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(mip_start_effort_level(mip_start_store(rec), 0), -1);
        const miptest::Start &s = after[0];
        EXPECT_EQ(s.effort, 0);
        EXPECT_EQ(s.name, "m1");
        ASSERT_EQ(s.ind, ind);
        EXPECT_TRUE(k.holds(s.val.data())) << s.val[0] << " " << s.val[1] << " " << (n > 2 ? s.val[2] : 0.0);
        EXPECT_LE(k.objective(s.val.data()), best + 1e-9);
        // A start checked as given is the point itself; a solved one is no
        // worse than the start.
        if (c.level == VRN_MIPSTART_CHECKFEAS) {
          for (int j = 0; j < n; ++j) EXPECT_NEAR(s.val[j], start[j], 1e-9) << j;
        } else if (!c.broken) {
          EXPECT_GE(k.objective(s.val.data()), k.objective(start.data()) - 1e-9);
        }

        // The file (every column written) holds the same start; a fresh copy
        // of the model reads it back and accepts it.
        const std::string path = ::testing::TempDir() + "reformulated-starts.mst";
        ASSERT_EQ(VRNsetintparam(k.env, VRN_PARAM_WRITELEVEL, 1), 0);
        ASSERT_EQ(VRNwritemipstarts(k.env, k.lp, path.c_str(), 0, 0), 0);
        ReformModel again(m.kind);
        ASSERT_EQ(VRNreadcopymipstarts(again.env, again.lp, path.c_str()), 0);
        std::remove(path.c_str());
        const std::vector<miptest::Start> read = miptest::starts_of(again.env, again.lp);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].ind, s.ind);
        EXPECT_EQ(read[0].val, s.val);
        EXPECT_EQ(read[0].effort, 0);
        EXPECT_EQ(read[0].name, "m1");
        ASSERT_EQ(VRNsetintparam(again.env, VRN_PARAM_PREIND, presolve), 0);
        VRNsetintparam(again.env, VRN_PARAM_MIPDISPLAY, 3);
        ASSERT_EQ(VRNsetlongparam(again.env, VRN_PARAM_INTSOLLIM, 1), 0);
        ASSERT_EQ(VRNmipopt(again.env, again.lp), 0) << again.out.text;
        EXPECT_TRUE(has(again.out.text, "1 of 1 MIP starts provided solutions.\n")) << again.out.text;
        std::vector<double> x(n);
        ASSERT_EQ(VRNgetx(again.env, again.lp, x.data(), 0, n - 1), 0);
        EXPECT_TRUE(k.holds(x.data()));
        ASSERT_EQ(VRNgetobjval(again.env, again.lp, &z), 0);
        EXPECT_GE(z, k.objective(s.val.data()) - 1e-9);
        EXPECT_LE(z, best + 1e-9);
      }
}
