// The LP barrier's run end to end on small models: optimal objectives in the
// self-dual and the standard form, the test's own residuals and gap,
// infeasible and unbounded fixtures, the iteration limit and the warm restart
// from the cached workspace, repeatable iterations, ticks and log at 1, 2 and
// 4 threads, and the problem's rows back in their order after every exit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barrier_run_fixture.h"
#include "text_pattern.h"

namespace {

using barrun::RunOut;

struct Form {
  const char *name;
  int baralg;
};
constexpr Form kForms[] = {{"self-dual", 0}, {"standard", 3}};

// ---------------------------------------------------------------------------
// Optimal solutions

class Optimal : public ::testing::TestWithParam<const char *> {};

TEST_P(Optimal, ReachesTheKnownOptimumWithSmallResidualsInBothForms) {
  const std::string name = GetParam();
  double want = 0.0;
  ASSERT_TRUE(vtest::known_optimum("netlib", name, &want));
  for (const Form &form : kForms) {
    vtest::ReadModel rm(name, {{VRN_PARAM_BARDISPLAY, 0}, {VRN_PARAM_BARALG, form.baralg}});
    ASSERT_TRUE(rm.lp);
    const RunOut r = barrun::run(rm.env, rm.lp);
    ASSERT_TRUE(r.status == 1 || r.status == 6) << name << " " << form.name << " status " << r.status;
    const barrun::Measures ms = barrun::measure(rm.lp, r);
    EXPECT_NEAR(ms.obj, want, 1e-6 * (1.0 + std::fabs(want))) << name << " " << form.name;
    EXPECT_EQ(barrun::fault(ms, 1e-6), "") << name << " " << form.name;
    EXPECT_GT(r.iters, 0) << name;
    EXPECT_EQ(reinterpret_cast<vrnlp *>(rm.lp)->barrier_ws, nullptr) << "an optimal run keeps no workspace";
  }
}

INSTANTIATE_TEST_SUITE_P(SmallNetlib, Optimal,
                         ::testing::Values("afiro", "sc50a", "sc50b", "kb2", "adlittle", "blend", "share2b",
                                           "boeing2"));

// ---------------------------------------------------------------------------
// Settings that take other paths through the loop reach the same optimum

struct Setting {
  const char *what;
  int param;
  double value;
  bool is_double;
  int param2 = -1;  // a second, double-valued parameter when not -1
  double value2 = 0.0;
};

void PrintTo(const Setting &c, std::ostream *os) { *os << c.what; }

class Settings : public ::testing::TestWithParam<Setting> {};

TEST_P(Settings, ReachTheKnownOptimum) {
  const Setting &c = GetParam();
  for (const char *name : {"adlittle", "kb2", "scagr7"}) {
    double want = 0.0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &want));
    for (const Form &form : kForms) {
      vtest::ReadModel rm(name, {{VRN_PARAM_BARALG, form.baralg}, {VRN_PARAM_BARDISPLAY, 2}});
      ASSERT_TRUE(rm.lp);
      rm.capture_results();
      int st;
      if (c.is_double)
        st = VRNsetdblparam(rm.env, c.param, c.value);
      else if (c.param == VRN_PARAM_BARMAXCOR)
        st = VRNsetlongparam(rm.env, c.param, static_cast<long long>(c.value));
      else
        st = VRNsetintparam(rm.env, c.param, static_cast<int>(c.value));
      ASSERT_EQ(st, 0) << c.what;
      if (c.param2 >= 0) {
        ASSERT_EQ(VRNsetdblparam(rm.env, c.param2, c.value2), 0) << c.what;
      }
      const RunOut r = barrun::run(rm.env, rm.lp);
      ASSERT_TRUE(r.status == 1 || r.status == 6) << name << " " << form.name << " " << c.what << " status " << r.status;
      const barrun::Measures ms = barrun::measure(rm.lp, r);
      EXPECT_NEAR(ms.obj, want, 1e-6 * (1.0 + std::fabs(want))) << name << " " << form.name << " " << c.what;
      EXPECT_EQ(barrun::fault(ms, 1e-6), "") << name << " " << form.name << " " << c.what;
      if (c.param == VRN_PARAM_MEMORYEMPHASIS) {
        EXPECT_NE(rm.out.text.find("Out-of-core factorization"), std::string::npos) << name << " " << form.name;
      }
      if (c.param == VRN_PARAM_BARMAXCOR && c.value == 0.0) {
        EXPECT_NE(rm.out.text.find("Max number of central corrections is 0\n"), std::string::npos);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Settings,
    ::testing::Values(Setting{"no central corrections", VRN_PARAM_BARMAXCOR, 0, false},
                      Setting{"up to eight central corrections", VRN_PARAM_BARMAXCOR, 8, false},
                      Setting{"numerical emphasis", VRN_PARAM_NUMERICALEMPHASIS, 1, false},
                      Setting{"start 2", VRN_PARAM_BARSTARTALG, 2, false},
                      Setting{"start 3", VRN_PARAM_BARSTARTALG, 3, false},
                      Setting{"start 4", VRN_PARAM_BARSTARTALG, 4, false},
                      Setting{"tightened target", BAR_PARAM_TIGHTEN, 0.01, true},
                      Setting{"approximate minimum degree", VRN_PARAM_BARORDER, 1, false},
                      Setting{"approximate minimum fill", VRN_PARAM_BARORDER, 2, false},
                      Setting{"nested dissection", VRN_PARAM_BARORDER, 3, false},
                      // A factor larger than the working memory is kept out of core.
                      Setting{"memory emphasis in little working memory", VRN_PARAM_MEMORYEMPHASIS, 1, false,
                              VRN_PARAM_WORKMEM, 1e-4}),
    [](const ::testing::TestParamInfo<Setting> &info) {
      std::string s = info.param.what;
      for (char &ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

// ---------------------------------------------------------------------------
// Infeasible and unbounded problems

struct VerdictCase {
  const char *what;
  int objsen;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  const char *sense;
  std::vector<double> rhs;
  int want;
};

void PrintTo(const VerdictCase &c, std::ostream *os) { *os << c.what; }

class Verdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdict, IsFoundInBothForms) {
  const VerdictCase &c = GetParam();
  for (const Form &form : kForms) {
    vtest::DenseModel dm(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs, {},
                         {{VRN_PARAM_BARDISPLAY, 0}, {VRN_PARAM_BARALG, form.baralg}});
    ASSERT_TRUE(dm.lp);
    const RunOut r = barrun::run(dm.env, dm.lp);
    // In the standard form the primal objective of an unbounded problem runs
    // past the objective range within a few iterations, before the
    // infeasibility test may run (iteration 10): 21, the unbounded verdict
    // that depends on the objective limit.
    const bool by_range = c.want == 2 && form.baralg == 3 && r.status == 21;
    EXPECT_TRUE(r.status == c.want || by_range) << c.what << " " << form.name << " status " << r.status << " after "
                                                << r.iters;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Verdict,
    ::testing::Values(
        // x0 + x1 <= 1 and x0 + x1 >= 3.
        VerdictCase{"infeasible rows", 1, {1, 1}, {0, 0}, {1e20, 1e20}, {{1, 1}, {1, 1}}, "LG", {1, 3}, 3},
        // x0 + 2 x1 = 4 with x0, x1 in [0, 1].
        VerdictCase{"infeasible bounds", 1, {1, 1}, {0, 0}, {1, 1}, {{1, 2}}, "E", {4}, 3},
        // min -x0 - x1 with x0 - x1 <= 1, x >= 0.
        VerdictCase{"unbounded ray", 1, {-1, -1}, {0, 0}, {1e20, 1e20}, {{1, -1}}, "L", {1}, 2},
        // max x0 with x0 - x1 = 0 and x1 free above 0.
        VerdictCase{"unbounded maximum", -1, {1, 0}, {0, 0}, {1e20, 1e20}, {{1, -1}, {0, 1}}, "EG", {0, 1}, 2}),
    [](const ::testing::TestParamInfo<VerdictCase> &info) {
      std::string s = info.param.what;
      for (char &ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

// ---------------------------------------------------------------------------
// Iteration limit and warm restart

TEST(WarmRestart, IterationLimitKeepsTheWorkspaceAndTheNextCallContinues) {
  for (const Form &form : kForms) {
    double want = 0.0;
    ASSERT_TRUE(vtest::known_optimum("netlib", "adlittle", &want));
    vtest::ReadModel rm("adlittle", {{VRN_PARAM_BARALG, form.baralg}});
    ASSERT_TRUE(rm.lp);
    rm.capture_results();
    ASSERT_EQ(VRNsetlongparam(rm.env, VRN_PARAM_BARITLIM, 4), 0);
    const RunOut first = barrun::run(rm.env, rm.lp);
    EXPECT_EQ(first.status, 10) << form.name;
    EXPECT_EQ(first.iters, 4) << form.name;
    EXPECT_NE(rm.out.text.find(" Barrier iteration limit exceeded.\n"), std::string::npos) << form.name;
    auto *lp = reinterpret_cast<vrnlp *>(rm.lp);
    ASSERT_NE(lp->barrier_ws, nullptr) << form.name << ": the workspace stays for the next call";
    // The solution of the stop is the iterate in problem order: its row
    // residual is the one the test computes.
    EXPECT_TRUE(std::isfinite(barrun::measure(rm.lp, first).primal));

    rm.out.text.clear();
    ASSERT_EQ(VRNsetlongparam(rm.env, VRN_PARAM_BARITLIM, 9223372036800000000LL), 0);
    const RunOut second = barrun::run(rm.env, rm.lp);
    ASSERT_EQ(second.status, 1) << form.name;
    EXPECT_GT(second.iters, 4) << form.name << ": the count goes on from the first call";
    EXPECT_EQ(lp->barrier_ws, nullptr);
    const barrun::Measures ms = barrun::measure(rm.lp, second);
    EXPECT_NEAR(ms.obj, want, 1e-6 * (1.0 + std::fabs(want))) << form.name;
    EXPECT_EQ(barrun::fault(ms, 1e-6), "") << form.name;
    // Its first line is that of the stored iteration, no header before it.
    const auto at = rm.out.text.find("   4 ");
    ASSERT_NE(at, std::string::npos) << rm.out.text;
    EXPECT_EQ(rm.out.text.find("Itn"), std::string::npos) << form.name << ": no header on a warm start";
    EXPECT_EQ(rm.out.text.find("   0 "), std::string::npos) << form.name;
  }
}

// Hidden parameter 3027 chooses the system a barrier call works on and
// nothing else: through the optimizer with 3027 = 0 an LP runs on the
// augmented system (its log has the analysis' lines and the "Comple" column)
// and reaches its optimum; the LP barrier itself, stopped short of
// convergence, ends with the same clean-up at either value (the same point,
// with columns pushed exactly onto their bounds, iterations and ticks).
TEST(SystemSwitch, RoutesAnLpWithoutTouchingTheFinalCleanUp) {
  for (const char *model : {"adlittle", "sc50a"}) {
    SCOPED_TRACE(model);
    double want = 0.0;
    ASSERT_TRUE(vtest::known_optimum("netlib", model, &want));
    for (int standard : {1, 0}) {
      vtest::ReadModel rm(model, {{VRN_PARAM_BARDISPLAY, 1}});
      ASSERT_TRUE(rm.lp);
      rm.capture_results();
      ASSERT_EQ(prm_set_int(env_from_handle(rm.env), PRM_STANDARD_FORM_BARRIER, standard), 0);
      ASSERT_EQ(VRNbaropt(rm.env, rm.lp), 0);
      double obj = 0.0;
      ASSERT_EQ(VRNgetobjval(rm.env, rm.lp, &obj), 0);
      EXPECT_NEAR(obj, want, 1e-6 * (1.0 + std::fabs(want))) << standard;
      const bool augmented = rm.out.text.find("Summary statistics for factor of Augmented system:\n") != std::string::npos;
      EXPECT_EQ(augmented, standard == 0) << rm.out.text;
      EXPECT_EQ(rm.out.text.find("Comple") != std::string::npos, standard == 0) << rm.out.text;
    }
    RunOut out[2];
    for (int standard : {1, 0}) {
      vtest::ReadModel rm(model, {{VRN_PARAM_BARALG, 3}});
      ASSERT_TRUE(rm.lp);
      ASSERT_EQ(VRNsetlongparam(rm.env, VRN_PARAM_BARITLIM, 3), 0);
      ASSERT_EQ(prm_set_int(env_from_handle(rm.env), PRM_STANDARD_FORM_BARRIER, standard), 0);
      out[standard] = barrun::run(rm.env, rm.lp);
      EXPECT_EQ(out[standard].status, 10) << standard;
      if (standard == 1) {
        // An interior point has no column on a bound; the push leaves some there.
        const ProblemData *d = reinterpret_cast<vrnlp *>(rm.lp)->data;
        bool on_bound = false;
        for (int32_t j = 0; j < d->ncols; ++j)
          if (d->lb[j] < d->ub[j] && (out[1].x[j] == d->lb[j] || out[1].x[j] == d->ub[j])) on_bound = true;
        EXPECT_TRUE(on_bound) << "no column was pushed onto a bound";
      }
    }
    EXPECT_EQ(out[0].iters, out[1].iters);
    EXPECT_EQ(out[0].ticks, out[1].ticks);
    EXPECT_EQ(out[0].x, out[1].x);
    EXPECT_EQ(out[0].pi, out[1].pi);
  }
}

// The call after the limit may run on another thread count: the factor's
// workers and the passes' slots follow it.
TEST(WarmRestart, ContinuesOnAnotherThreadCount) {
  double want = 0.0;
  ASSERT_TRUE(vtest::known_optimum("netlib", "ship04s", &want));
  for (const Form &form : kForms) {
    for (auto [t1, t2] : {std::pair{1, 4}, std::pair{4, 1}}) {
      vtest::ReadModel rm("ship04s",
                          {{VRN_PARAM_BARALG, form.baralg}, {VRN_PARAM_BARDISPLAY, 0}, {VRN_PARAM_THREADS, t1}});
      ASSERT_TRUE(rm.lp);
      ASSERT_EQ(VRNsetlongparam(rm.env, VRN_PARAM_BARITLIM, 3), 0);
      ASSERT_EQ(barrun::run(rm.env, rm.lp, t1).status, 10) << form.name;
      ASSERT_EQ(VRNsetlongparam(rm.env, VRN_PARAM_BARITLIM, 9223372036800000000LL), 0);
      ASSERT_EQ(VRNsetintparam(rm.env, VRN_PARAM_THREADS, t2), 0);
      const RunOut r = barrun::run(rm.env, rm.lp, t2);
      ASSERT_EQ(r.status, 1) << form.name << " " << t1 << " then " << t2;
      EXPECT_GT(r.iters, 3);
      const barrun::Measures ms = barrun::measure(rm.lp, r);
      EXPECT_NEAR(ms.obj, want, 1e-6 * (1.0 + std::fabs(want))) << form.name << " " << t1 << " then " << t2;
      EXPECT_EQ(barrun::fault(ms, 1e-6), "") << form.name << " " << t1 << " then " << t2;
    }
  }
}

// ---------------------------------------------------------------------------
// A stop before the first iteration stores the start as any other stop does

int abort_at_once(VRNCENVptr, void *, int, void *) { return 1; }

TEST(StopBeforeTheFirstIteration, StoresTheStartInProblemOrder) {
  for (const Form &form : kForms) {
    // The iteration limit 0 stops at the start through the regular output.
    vtest::ReadModel limit("sc50a", {{VRN_PARAM_BARDISPLAY, 0}, {VRN_PARAM_BARALG, form.baralg}});
    ASSERT_EQ(VRNsetlongparam(limit.env, VRN_PARAM_BARITLIM, 0), 0);
    const RunOut a = barrun::run(limit.env, limit.lp);
    ASSERT_EQ(a.status, 10);
    ASSERT_EQ(a.iters, 0);
    {
      // The limit keeps the workspace for a next call; there is none here.
      auto *lp = reinterpret_cast<vrnlp *>(limit.lp);
      auto *ws = static_cast<BarrierWorkspace *>(lp->barrier_ws);
      ASSERT_NE(ws, nullptr);
      bar_free_workspace(reinterpret_cast<Environment *>(limit.env), &ws);
      EXPECT_EQ(lp->barrier_ws, nullptr);
    }
    // A callback asking to stop at the first test: no iteration done.
    vtest::ReadModel abort("sc50a", {{VRN_PARAM_BARDISPLAY, 0}, {VRN_PARAM_BARALG, form.baralg}});
    ASSERT_EQ(VRNsetlpcallbackfunc(abort.env, abort_at_once, nullptr), 0);
    const RunOut b = barrun::run(abort.env, abort.lp);
    ASSERT_EQ(b.status, 13) << form.name;
    EXPECT_EQ(b.iters, 0);
    EXPECT_EQ(reinterpret_cast<vrnlp *>(abort.lp)->barrier_ws, nullptr) << "no iteration: nothing kept";
    for (size_t i = 0; i < a.pi.size(); ++i) {
      ASSERT_DOUBLE_EQ(b.pi[i], a.pi[i]) << form.name << " row " << i;
      ASSERT_DOUBLE_EQ(b.slack[i], a.slack[i]) << form.name << " row " << i;
    }
    for (size_t j = 0; j < a.x.size(); ++j) ASSERT_DOUBLE_EQ(b.x[j], a.x[j]) << form.name << " column " << j;
  }
}

// ---------------------------------------------------------------------------
// Repeatable runs

std::string without_times(const std::string &log) {
  std::string out;
  size_t at = 0;
  while (at < log.size()) {
    size_t e = log.find('\n', at);
    if (e == std::string::npos) e = log.size();
    const std::string line = log.substr(at, e - at);
    if (line.find("sec.") == std::string::npos) out += line + "\n";
    at = e + 1;
  }
  return out;
}

TEST(Repeatable, IterationsTicksAndLogAtOneTwoAndFourThreads) {
  for (const Form &form : kForms) {
    for (int threads : {1, 2, 4}) {
      RunOut runs[2];
      std::string logs[2];
      for (int k = 0; k < 2; ++k) {
        vtest::ReadModel rm("ship04s", {{VRN_PARAM_BARALG, form.baralg}, {VRN_PARAM_THREADS, threads}});
        ASSERT_TRUE(rm.lp);
        rm.capture_results();
        runs[k] = barrun::run(rm.env, rm.lp, threads);
        logs[k] = without_times(rm.out.text);
      }
      ASSERT_EQ(runs[0].status, 1) << form.name << " T=" << threads;
      EXPECT_EQ(runs[0].iters, runs[1].iters) << form.name << " T=" << threads;
      EXPECT_EQ(runs[0].ticks, runs[1].ticks) << form.name << " T=" << threads;
      EXPECT_EQ(logs[0], logs[1]) << form.name << " T=" << threads;
      // The header and the iteration lines as printed: " %3lld %15.7e %15.7e
      // %9.2e %9.2e %9.2e", then " %9.2e" with the ratio in the self-dual form.
      const std::string last = form.baralg == 3 ? "          \n" : " Inf Ratio\n";
      EXPECT_NE(logs[0].find(" Itn      Primal Obj        Dual Obj  Prim Inf Upper Inf  Dual Inf" + last),
                std::string::npos)
          << logs[0];
      const std::string num15 = R"(  [ -][0-9]\.[0-9]{7}e[-+][0-9]{2})", num9 = R"( [ -][0-9]\.[0-9]{2}e[-+][0-9]{2})";
      const vtest::TextPattern line("\n   0" + num15 + num15 + num9 + num9 + num9 + (form.baralg == 3 ? "" : num9) +
                                    "\n");
      EXPECT_TRUE(line.search(logs[0])) << logs[0];
    }
  }
}

// ---------------------------------------------------------------------------
// The problem's rows after every exit

// An allocator that refuses every request after the first `left`.
struct Refusing {
  Allocator base;
  Allocator *inner;
  int64_t left;
  static void *alloc(Allocator *self, size_t bytes) {
    auto *r = reinterpret_cast<Refusing *>(self);
    if (r->left-- <= 0) return nullptr;
    return r->inner->alloc(r->inner->self, bytes);
  }
  static void *calloc(Allocator *self, size_t count, size_t size) {
    auto *r = reinterpret_cast<Refusing *>(self);
    if (r->left-- <= 0) return nullptr;
    return r->inner->calloc(r->inner->self, count, size);
  }
  static void *aligned(Allocator *self, size_t alignment, size_t bytes) {
    auto *r = reinterpret_cast<Refusing *>(self);
    if (r->left-- <= 0) return nullptr;
    return r->inner->aligned_alloc(r->inner->self, alignment, bytes);
  }
  static void *realloc(Allocator *self, void *block, size_t bytes) {
    auto *r = reinterpret_cast<Refusing *>(self);
    if (r->left-- <= 0) return nullptr;
    return r->inner->realloc(r->inner->self, block, bytes);
  }
  static void free(Allocator *self, void *block) {
    auto *r = reinterpret_cast<Refusing *>(self);
    r->inner->free(r->inner->self, block);
  }
  Refusing(Allocator *in, int64_t n) : base{}, inner(in), left(n) {
    base.self = &base;
    base.alloc = alloc;
    base.calloc = calloc;
    base.aligned_alloc = aligned;
    base.realloc = realloc;
    base.free = free;
  }
};

struct RowsSnapshot {
  std::vector<std::vector<std::pair<int32_t, double>>> cols;
  std::vector<double> rhs;
  std::string sense;
  explicit RowsSnapshot(VRNLPptr p) {
    const ProblemData *d = reinterpret_cast<vrnlp *>(p)->data;
    const int32_t n = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols;
    for (int32_t j = 0; j < n; ++j) {
      cols.emplace_back();
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
        cols.back().push_back({d->matind[k], d->matval[k]});
    }
    rhs.assign(d->rhs, d->rhs + d->nrows);
    sense.assign(d->sense, d->sense + d->nrows);
  }
  bool operator==(const RowsSnapshot &o) const { return cols == o.cols && rhs == o.rhs && sense == o.sense; }
};

TEST(RowsRestored, AfterEveryOutOfMemoryExitAndAfterSuccess) {
  for (const Form &form : kForms) {
    bool succeeded = false;
    for (int64_t allowed = 0; allowed < 5000 && !succeeded; ++allowed) {
      vtest::ReadModel rm("afiro", {{VRN_PARAM_BARDISPLAY, 0}, {VRN_PARAM_BARALG, form.baralg}});
      ASSERT_TRUE(rm.lp);
      Environment *env = reinterpret_cast<Environment *>(rm.env);
      // The problem as the run sees it: prepared and scaled (the run's own
      // scaling then changes nothing).
      ASSERT_EQ(lp_prepare_query(env, reinterpret_cast<vrnlp *>(rm.lp)), 0);
      lp_scale_problem(env, reinterpret_cast<vrnlp *>(rm.lp), 0);
      const RowsSnapshot before(rm.lp);
      Allocator *saved = env->allocator;
      Refusing refusing(saved, allowed);
      env->allocator = &refusing.base;
      const RunOut r = barrun::run(rm.env, rm.lp);
      env->allocator = saved;
      ASSERT_TRUE(r.status == 1 || r.status == VRNERR_NO_MEMORY) << form.name << " allowed " << allowed << " status "
                                                                   << r.status;
      succeeded = r.status == 1;
      EXPECT_TRUE(RowsSnapshot(rm.lp) == before) << form.name << ": rows changed after " << allowed
                                                  << " allocations, status " << r.status;
      EXPECT_EQ(reinterpret_cast<vrnlp *>(rm.lp)->barrier_ws, nullptr) << form.name << " allowed " << allowed;
    }
    EXPECT_TRUE(succeeded) << form.name;
  }
}

// ---------------------------------------------------------------------------
// Free variables split into pairs of opposite columns

// An LP of ten rows whose columns 6..17 are six free variables, each entered
// as two columns a, -a with costs c, -c and lower bounds 0.  Only the
// difference of a pair is fixed at the optimum; the standard form used to let
// both columns of a pair grow together, which ended these runs with status 3
// (primal infeasible) on LPs that have an optimum.
struct SplitLp {
  const char *name;
  std::vector<double> obj;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  std::vector<double> x0, y0;   // a feasible point and a dual feasible y: the LP has an optimum
};

void PrintTo(const SplitLp &c, std::ostream *os) { *os << c.name; }

const SplitLp kSplitLps[] = {
    {"mixed_rows_a",
     {-625, 12500, 5781.25, -5781.25, 2812.5, 28750, -82500, 82500, -10000, 10000, -11250, 11250, -28750, 28750, -28750,
      28750, -16250, 16250},
     {{0, -1, 1, 0, 0, -1, 0, 0, 0, 0, -1, 1, 0, 0, 3, -3, -3, 3},
      {-2, 0, -1, 0, 2, 2, -2, 2, -1, 1, 2, -2, 1, -1, -1, 1, 0, 0},
      {0, 0, -1, 1, 0, -2, 2, -2, 2, -2, 1, -1, 3, -3, -3, 3, 1, -1},
      {-1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -2, 2, 2, -2, -3, 3, 2, -2},
      {1, -1, 0, 0, 0, 2, 2, -2, 1, -1, -2, 2, -1, 1, 3, -3, 2, -2},
      {-2, -2, 1, 0, 0, 0, 3, -3, -2, 2, 1, -1, -2, 2, 3, -3, 1, -1},
      {0, 0, 0, 0, 2, -1, 0, 0, 3, -3, -3, 3, 2, -2, 3, -3, 0, 0},
      {-1, 0, 1, 0, 1, -1, -3, 3, 0, 0, 0, 0, 1, -1, -1, 1, 0, 0},
      {0, -1, 0, 0, 0, 0, 2, -2, -2, 2, -1, 1, 3, -3, 1, -1, -1, 1},
      {1, 0, 1, 0, -2, 0, 0, 0, -1, 1, 1, -1, 2, -2, 0, 0, 0, 0}},
     "EGLEGLEGLE",
     {-5, 13, -7, 3, -17, -22, -10, 10, -15, -2},
     {0, 2, 0, 0, 0, 2, 0, 4, 1, 0, 1, 0, 0, 1, 0, 2, 0, 2},
     {10000, 5000, -7500, 8750, 1250, -7500, -6250, 3750, -8750, -3750}},
    {"mixed_rows_b",
     {11562.5, -21250, 4687.5, 17031.25, -27500, 20781.25, 2500, -2500, 15000, -15000, -25000, 25000, -16250, 16250,
      -103750, 103750, -5000, 5000},
     {{-2, 2, -1, 0, 2, 1, -3, 3, -1, 1, 2, -2, 0, 0, 1, -1, 0, 0},
      {-2, -2, 0, 2, 2, -2, 3, -3, -3, 3, -1, 1, 0, 0, 1, -1, 0, 0},
      {2, -1, 0, -1, 2, -1, -2, 2, -2, 2, 2, -2, -1, 1, 1, -1, -3, 3},
      {-2, 0, -1, 0, 2, 0, -3, 3, 1, -1, 3, -3, -3, 3, -3, 3, -1, 1},
      {0, 0, 1, 0, 0, 2, 3, -3, -2, 2, -1, 1, 0, 0, -2, 2, 0, 0},
      {0, 0, -2, -1, 0, 1, 2, -2, -3, 3, 2, -2, -3, 3, -3, 3, 1, -1},
      {2, 1, 0, -1, -2, 0, -2, 2, -3, 3, 1, -1, 2, -2, -3, 3, -2, 2},
      {-1, -1, 0, 0, -1, 1, -1, 1, 1, -1, 2, -2, -2, 2, -2, 2, 3, -3},
      {0, 2, 0, 0, 0, -2, 3, -3, 0, 0, 3, -3, 0, 0, 3, -3, 3, -3},
      {-1, 0, -1, 2, 1, 0, 1, -1, 3, -3, 0, 0, -3, 3, -3, 3, 2, -2}},
     "EGLEGLEGLE",
     {15, -13, 13, 23, -5, -2, 19, -5, -34, 2},
     {0, 2, 0, 0, 2, 0, 0, 5, 0, 1, 0, 3, 0, 1, 0, 3, 0, 2},
     {-8750, 1250, -5000, 5000, 3750, -1250, 8750, 2500, -6250, 7500}},
};

class SplitFreeVariables : public ::testing::TestWithParam<SplitLp> {};

TEST_P(SplitFreeVariables, ReachTheOptimumInBothForms) {
  const SplitLp &c = GetParam();
  const size_t n = c.obj.size(), m = c.rows.size();
  // The fixture's own certificate that an optimum exists.
  for (size_t i = 0; i < m; ++i) {
    double ax = 0.0;
    for (size_t j = 0; j < n; ++j) ax += c.rows[i][j] * c.x0[j];
    // 'L': b - a x >= 0 and y <= 0; 'G': the opposite signs; 'E': b = a x.
    const double slack = c.rhs[i] - ax, sign = c.sense[i] == 'L' ? 1.0 : (c.sense[i] == 'G' ? -1.0 : 0.0);
    if (sign == 0.0) {
      ASSERT_EQ(slack, 0.0) << "row " << i;
    } else {
      ASSERT_GE(sign * slack, 0.0) << "row " << i;
      ASSERT_LE(sign * c.y0[i], 0.0) << "row " << i;
    }
  }
  for (size_t j = 0; j < n; ++j) {
    double aty = 0.0;
    for (size_t i = 0; i < m; ++i) aty += c.rows[i][j] * c.y0[i];
    ASSERT_GE(c.obj[j] - aty, 0.0) << "column " << j;
    ASSERT_GE(c.x0[j], 0.0) << "column " << j;
  }
  for (const Form &form : kForms) {
    vtest::DenseModel dm(1, c.obj, std::vector<double>(n, 0.0), std::vector<double>(n, 1e20), c.rows, c.sense, c.rhs,
                         {}, {{VRN_PARAM_BARDISPLAY, 0}, {VRN_PARAM_BARALG, form.baralg}});
    const RunOut r = barrun::run(dm.env, dm.lp);
    ASSERT_TRUE(r.status == 1 || r.status == 6) << form.name << " status " << r.status;
    const barrun::Measures ms = barrun::measure(dm.lp, r);
    EXPECT_EQ(barrun::fault(ms, 1e-6), "") << form.name << " status " << r.status << ", " << r.iters << " iterations";
  }
}

INSTANTIATE_TEST_SUITE_P(TenRows, SplitFreeVariables, ::testing::ValuesIn(kSplitLps),
                         [](const ::testing::TestParamInfo<SplitLp> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Crossover ratios

TEST(CrossoverRatios, StandardFormGivesThemSelfDualFormNot) {
  for (const Form &form : kForms) {
    vtest::ReadModel rm("kb2", {{VRN_PARAM_BARDISPLAY, 0}, {VRN_PARAM_BARALG, form.baralg}});
    ASSERT_TRUE(rm.lp);
    const RunOut r = barrun::run(rm.env, rm.lp, 1, true);
    ASSERT_EQ(r.status, 1);
    const ProblemData *d = reinterpret_cast<vrnlp *>(rm.lp)->data;
    if (form.baralg != 3) {
      EXPECT_EQ(r.ratio_flag, 0);
      for (double v : r.row_ratio) ASSERT_EQ(v, 7.0) << "untouched";
      continue;
    }
    EXPECT_EQ(r.ratio_flag, 1);
    for (int32_t i = 0; i < d->nrows; ++i) {
      if (d->sense[i] == 'E') {
        EXPECT_EQ(r.row_ratio[i], -1.0) << "row " << i;
      } else {
        EXPECT_GE(r.row_ratio[i], 0.0) << "row " << i;
      }
    }
    for (size_t j = 0; j < r.upper_ratio.size(); ++j) {
      if (d->ub[j] >= 1e20) {
        EXPECT_EQ(r.upper_ratio[j], -1.0) << "column " << j;
      } else {
        EXPECT_GE(r.upper_ratio[j], 0.0) << "column " << j;
      }
    }
  }
}

}  // namespace
