// The QP simplex end to end: generated QPs with optima by construction solved
// through every entry that reaches it, both kinds, scaling on and off, judged
// by the test's own KKT check; hand-made unbounded and infeasible QPs;
// repeatability; warm starts; limits; the log; the routes that still refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "problem/model/problem_record.h"
#include "problem/problem.h"
#include "qp/driver.h"
#include "qp/kkt.h"
#include "qp/state.h"
#include "qp_checks.h"
#include "qp_fixtures.h"
#include "runtime/callback.h"
#include "runtime/env.h"
#include "test_support.h"
#include "text_pattern.h"
#include "virnolib.h"

namespace {

using qpfix::QpCase;
using qpfix::Solution;

// A problem holding a case, on its own environment.
struct Loaded {
  vtest::TextCapture results;  // before the environment, which may print as it closes
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNLPptr lp = nullptr;
  explicit Loaded(const QpCase &c, bool quiet = true) {
    lp = qpfix::create_loaded(env, c);
    if (quiet) VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  }
  ~Loaded() { VRNfreeprob(env, &lp); }
  // Captures the results channel into `results`.
  void capture() {
    VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    ASSERT_EQ(VRNgetchannels(env, &res, &warn, &err, &log), 0);
    ASSERT_EQ(VRNaddfuncdest(env, res, &results, &vtest::TextCapture::put), 0);
  }
};

// The entries that reach the QP simplex, with the kind each runs.
struct Entry {
  const char *name;
  int (*call)(VRNCENVptr, VRNLPptr);
  int qpmethod;  // VRN_PARAM_QPMETHOD for VRNqpopt, else 0
  int lpmethod;  // VRN_PARAM_LPMETHOD for VRNlpopt, else 0
};
const std::vector<Entry> &entries() {
  static const std::vector<Entry> e = {
      {"qpopt-primal", VRNqpopt, 1, 0}, {"qpopt-dual", VRNqpopt, 2, 0}, {"primopt", VRNprimopt, 0, 0},
      {"dualopt", VRNdualopt, 0, 0},    {"lpopt-auto", VRNlpopt, 0, 0}, {"lpopt-primal", VRNlpopt, 0, 1}};
  return e;
}

void set_entry(VRNENVptr env, const Entry &e) {
  VRNsetintparam(env, VRN_PARAM_QPMETHOD, e.qpmethod);
  VRNsetintparam(env, VRN_PARAM_LPMETHOD, e.lpmethod);
}

}  // namespace

// Every generated QP is solved to its constructed optimum by every entry and
// both kinds, with the KKT residuals of the reported x, π, d and slacks within
// the tolerances, scaled or not; the API's quality measures agree with the
// test's own residuals.
TEST(QpSimplex, GeneratedOptimaThroughEveryEntryScaledAndUnscaled) {
  for (const QpCase &c : qpfix::case_table()) {
    for (const Entry &e : entries()) {
      for (int scaind : {-1, 0, 1}) {
       for (int craind : {1, -1}) {
        // The primal kind from the crash basis has its own test below.
        if (craind == -1 && (e.qpmethod == 1 || std::string(e.name) == "primopt" || e.lpmethod == 1)) continue;
        SCOPED_TRACE(c.name + " " + e.name + " scaind " + std::to_string(scaind) + " craind " + std::to_string(craind));
        Loaded p(c);
        set_entry(p.env, e);
        VRNsetintparam(p.env, VRN_PARAM_SCAIND, scaind);
        VRNsetintparam(p.env, VRN_PARAM_CRAIND, craind);
        ASSERT_EQ(e.call(p.env, p.lp), 0);
        Solution s;
        ASSERT_EQ(qpfix::read_solution(p.env, p.lp, c, &s), 0);
        EXPECT_EQ(s.status, VRN_STAT_OPTIMAL);
        const qpfix::KktReport k = qpfix::check_kkt(c, s);
        EXPECT_TRUE(k.ok) << k.first;
        double q = -1;
        ASSERT_EQ(VRNgetdblquality(p.env, p.lp, &q, VRN_MAX_PRIMAL_INFEAS), 0);
        EXPECT_LE(q, 1e-6);
        EXPECT_NEAR(q, 0.0, k.primal * (1 + 1e3) + 1e-6);
       }
      }
    }
  }
}

// The primal kind started from the crash basis (no auxiliary LP): phase 1
// runs dual iterations on shifted costs, phase 2 primal iterations; the
// constructed optimum must be reached as from the auxiliary LP's basis.
TEST(QpSimplex, PrimalKindFromTheCrashBasis) {
  for (const QpCase &c : qpfix::case_table()) {
    for (int scaind : {-1, 0}) {
      SCOPED_TRACE(c.name + " scaind " + std::to_string(scaind));
      Loaded p(c);
      VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, 1);
      VRNsetintparam(p.env, VRN_PARAM_SCAIND, scaind);
      VRNsetintparam(p.env, VRN_PARAM_CRAIND, -1);
      ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
      ASSERT_NO_FATAL_FAILURE(qpfix::expect_optimal(p.env, p.lp, c));
    }
  }
}

// Unbounded and infeasible QPs end with their statuses by both kinds (the
// dual kind exchanges the KKT problem's unbounded and infeasible outcomes).
TEST(QpSimplex, UnboundedAndInfeasibleStatusesByBothKinds) {
  for (const char *name : {"unbounded", "infeasible", "infeasible-bounds"}) {
    const QpCase c = qpfix::hand_case(name);
    for (int method : {1, 2}) {
      SCOPED_TRACE(std::string(name) + " method " + std::to_string(method));
      Loaded p(c);
      VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, method);
      ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
      EXPECT_EQ(VRNgetstat(p.env, p.lp), c.expected_status);
    }
  }
}

// The same QP solved twice on fresh problems gives the same iterations, the
// same deterministic work and the same x, bit for bit.
TEST(QpSimplex, RepeatedRunsAreIdentical) {
  const QpCase c = qpfix::case_table()[1];
  for (int method : {1, 2}) {
    SCOPED_TRACE(method);
    std::vector<double> x[2];
    int it[2] = {0, 0};
    double ticks[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
      Loaded p(c);
      VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, method);
      double t0 = 0, t1 = 0;
      ASSERT_EQ(VRNgetdettime(p.env, &t0), 0);
      ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
      ASSERT_EQ(VRNgetdettime(p.env, &t1), 0);
      ticks[run] = t1 - t0;
      it[run] = VRNgetitcnt(p.env, p.lp);
      x[run].assign(c.n, 0);
      ASSERT_EQ(VRNgetx(p.env, p.lp, x[run].data(), 0, c.n - 1), 0);
    }
    EXPECT_EQ(it[0], it[1]);
    EXPECT_EQ(ticks[0], ticks[1]);
    EXPECT_EQ(x[0], x[1]);
  }
}

// A re-solve starts from the basis of the last solve: unchanged, it makes no
// iteration; after a bound change its solution passes the KKT check of the
// changed data with the objective of a cold solve, and the dual kind needs
// fewer iterations than from the crash basis (the primal kind's cold start,
// the basis of the auxiliary LP, is itself near the optimum).
TEST(QpSimplex, ResolveAfterBoundChangeWarmStarts) {
  const QpCase base = qpfix::case_table()[1];
  // A column strictly between its bounds gets a tighter upper bound below x*.
  int j = -1;
  for (int k = 0; k < base.n && j < 0; ++k)
    if (base.lb[k] < base.xstar[k] - 0.1 && base.xstar[k] + 0.1 < base.ub[k]) j = k;
  ASSERT_GE(j, 0);
  QpCase changed = base;
  changed.ub[j] = base.xstar[j] - 0.05;
  changed.has_optimum = false;
  for (int method : {1, 2}) {
    SCOPED_TRACE(method);
    Loaded warm(base);
    VRNsetintparam(warm.env, VRN_PARAM_QPMETHOD, method);
    ASSERT_EQ(VRNqpopt(warm.env, warm.lp), 0);
    const int first_it = VRNgetitcnt(warm.env, warm.lp);
    ASSERT_EQ(VRNqpopt(warm.env, warm.lp), 0);
    EXPECT_EQ(VRNgetitcnt(warm.env, warm.lp), 0) << "first solve " << first_it;
    EXPECT_EQ(VRNgetstat(warm.env, warm.lp), VRN_STAT_OPTIMAL);
    const char lu = 'U';
    ASSERT_EQ(VRNchgbds(warm.env, warm.lp, 1, &j, &lu, &changed.ub[j]), 0);
    ASSERT_EQ(VRNqpopt(warm.env, warm.lp), 0);
    const int warm_it = VRNgetitcnt(warm.env, warm.lp);
    Solution s;
    ASSERT_EQ(qpfix::read_solution(warm.env, warm.lp, changed, &s), 0);
    EXPECT_EQ(s.status, VRN_STAT_OPTIMAL);
    const qpfix::KktReport k = qpfix::check_kkt(changed, s);
    EXPECT_TRUE(k.ok) << k.first;
    Loaded cold(changed);
    VRNsetintparam(cold.env, VRN_PARAM_QPMETHOD, method);
    if (method == 2) VRNsetintparam(cold.env, VRN_PARAM_CRAIND, -1);
    ASSERT_EQ(VRNqpopt(cold.env, cold.lp), 0);
    if (method == 2) {
      EXPECT_LT(warm_it, VRNgetitcnt(cold.env, cold.lp));
    }
    Solution sc;
    ASSERT_EQ(qpfix::read_solution(cold.env, cold.lp, changed, &sc), 0);
    EXPECT_EQ(sc.status, VRN_STAT_OPTIMAL);
    const qpfix::KktReport kc = qpfix::check_kkt(changed, sc);
    EXPECT_TRUE(kc.ok) << kc.first;
    const double zc = sc.objval;
    EXPECT_NEAR(s.objval, zc, 1e-6 * (1 + std::fabs(zc)));
  }
}

namespace {

// An LP callback that asks to stop at its first call and notes where from.
struct StopAtOnce {
  int calls = 0, wherefrom = -1;
  static int call(VRNCENVptr, void *, int wherefrom, void *handle) {
    auto *self = static_cast<StopAtOnce *>(handle);
    ++self->calls;
    self->wherefrom = wherefrom;
    return 1;
  }
};

}  // namespace

// The stops before the first pivot, by both kinds: an iteration limit of 0
// (VRN_STAT_ABORT_IT_LIM), a deterministic time limit of 0
// (VRN_STAT_ABORT_DETTIME_LIM), and an LP callback that asks to stop at its
// first call, made from the QP simplex (VRN_STAT_ABORT_USER).
TEST(QpSimplex, LimitsAndCallbackStopBeforeTheFirstPivot) {
  const QpCase c = qpfix::case_table()[0];
  enum Stop { kItLim, kDetTime, kCallback };
  for (Stop stop : {kItLim, kDetTime, kCallback}) {
    for (int method : {1, 2}) {
      SCOPED_TRACE(std::to_string(stop) + " method " + std::to_string(method));
      StopAtOnce cb;
      Loaded p(c);
      VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, method);
      // No auxiliary LP for the start: its own run would meet the limit first.
      VRNsetintparam(p.env, VRN_PARAM_CRAIND, -1);
      int expected = VRN_STAT_ABORT_IT_LIM;
      if (stop == kItLim) VRNsetlongparam(p.env, VRN_PARAM_ITLIM, 0);
      if (stop == kDetTime) {
        VRNsetdblparam(p.env, VRN_PARAM_DETTILIM, 0);
        expected = VRN_STAT_ABORT_DETTIME_LIM;
      }
      if (stop == kCallback) {
        ASSERT_EQ(VRNsetlpcallbackfunc(p.env, &StopAtOnce::call, &cb), 0);
        expected = VRN_STAT_ABORT_USER;
        // Presolve reports its progress to the callback before any pivot.
        VRNsetintparam(p.env, VRN_PARAM_PREIND, 0);
      }
      ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
      EXPECT_EQ(VRNgetstat(p.env, p.lp), expected);
      EXPECT_EQ(VRNgetitcnt(p.env, p.lp), 0);
      if (stop == kCallback) {
        EXPECT_EQ(cb.calls, 1);
        EXPECT_EQ(cb.wherefrom, 9);  // the QP simplex
      }
    }
  }
}

namespace {

// An LP callback that counts, in the BasisHeader of the KKT problem the call
// is made for, one singular factorization, as a pass does whose basis turned
// singular and went back to its checkpoint: the pass then ends with the KKT
// check of the dropped columns.
struct CountSingularBasis {
  int calls = 0;
  static int call(VRNCENVptr, void *cbdata, int wherefrom, void *handle) {
    auto *self = static_cast<CountSingularBasis *>(handle);
    ++self->calls;
    const auto *data = static_cast<const CallbackInfoData *>(cbdata);
    vrnlp *kkt = data && data->tag == CB_INFO_TAG ? data->problem : nullptr;
    if (wherefrom == VRN_CALLBACK_QPSIMPLEX && kkt && kkt->basis_header && kkt->basis_header->nrepairs == 0)
      kkt->basis_header->nrepairs = 1;
    return 0;
  }
};

}  // namespace

// The KKT check that ends a pass after a singular basis asks each basic
// reduced cost for the sign its partner's place calls for; the reduced cost
// of a fixed column (here a third of the columns, with multipliers of either
// sign by construction) may have any sign.  Counted as violations they ended
// an optimal run with VRN_STAT_NUM_BEST.
TEST(QpSimplex, CheckOfDroppedColumnsLeavesFixedColumnsAlone) {
  qpfix::GenOptions o;
  o.n = 30;
  o.m = 12;
  o.q = qpfix::QKind::LLt;
  o.p_fixed = 0.35;
  o.p_degenerate = 0;
  o.name = "fixed-columns";
  for (uint64_t seed : {41, 42, 43}) {
    o.seed = seed;
    const QpCase c = qpfix::generate(o);
    for (int method : {1, 2}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " method " + std::to_string(method));
      CountSingularBasis cb;
      Loaded p(c);
      VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, method);
      ASSERT_EQ(VRNsetlpcallbackfunc(p.env, &CountSingularBasis::call, &cb), 0);
      ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
      EXPECT_GT(cb.calls, 0);
      Solution s;
      ASSERT_EQ(qpfix::read_solution(p.env, p.lp, c, &s), 0);
      EXPECT_EQ(s.status, VRN_STAT_OPTIMAL);
      const qpfix::KktReport k = qpfix::check_kkt(c, s);
      EXPECT_TRUE(k.ok) << k.first;
      EXPECT_NEAR(s.objval, c.zstar, 1e-6 * (1 + std::fabs(c.zstar)));
    }
  }
}

// The iteration log at display level 1: the header once, before the first
// line, and lines of the two fixed formats only.
TEST(QpSimplex, IterationLogLinesAtLevelOne) {
  const QpCase c = qpfix::case_table()[1];
  for (int method : {1, 2}) {
    Loaded p(c, false);
    p.capture();
    VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, method);
    VRNsetintparam(p.env, VRN_PARAM_SIMDISPLAY, 1);
    // No auxiliary LP for the start: its own log would mix in.
    VRNsetintparam(p.env, VRN_PARAM_CRAIND, -1);
    ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
    const std::string &t = p.results.text;
    const size_t header = t.find("\nIteration log . . .\n");
    ASSERT_NE(header, std::string::npos) << t;
    EXPECT_EQ(t.find("\nIteration log . . .\n", header + 1), std::string::npos);
    const vtest::TextPattern line(R"(Iteration: +\d+    (Phase I obj   |Objective     )= +-?\d+\.\d{6}\n)");
    size_t lines = 0;
    for (size_t at = t.find("Iteration: "); at != std::string::npos; at = t.find("Iteration: ", at + 1)) {
      EXPECT_LT(header, at);
      const size_t end = t.find('\n', at);
      ASSERT_NE(end, std::string::npos);
      const std::string one = t.substr(at, end + 1 - at);
      EXPECT_TRUE(line.match(one)) << one;
      EXPECT_EQ(one.size(), std::string("Iteration: ").size() + 5 + 4 + 16 + 20 + 1) << one;
      ++lines;
    }
    EXPECT_GT(lines, 0u);
  }
}

// An indefinite Q is refused before anything is built, with the message of
// 5002 naming the objective; the problem keeps no solution.
TEST(QpSimplex, IndefiniteQIsRefused) {
  QpCase c = qpfix::hand_case("infeasible");
  c.name = "indefinite";
  c.rhs = {1, 3};
  c.q = {{{0, 1.0}, {1, 2.0}}, {{0, 2.0}, {1, 1.0}}};
  for (int method : {1, 2}) {
    Loaded p(c);
    VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, method);
    EXPECT_EQ(VRNqpopt(p.env, p.lp), 5002);
    EXPECT_NE(p.api.take().find("Q in 'objective' is not positive semi-definite"), std::string::npos);
    int stat = 0;
    double z = 0;
    EXPECT_NE(VRNsolution(p.env, p.lp, &stat, &z, nullptr, nullptr, nullptr, nullptr), 0);
  }
}

// The sample QP of the shared models, rewritten with a QMATRIX section (the
// file's QUADOBJ lists both triangles, which the reader rejects): both kinds
// reach the same objective and the KKT conditions hold.
TEST(QpSimplex, SampleModelByBothKinds) {
  const std::string text = vtest::slurp(vtest::shared_model("sample/share2qp.mps"));
  ASSERT_FALSE(text.empty());
  std::string fixed = vtest::TextPattern("\nQUADOBJ").replace(text, "\nQMATRIX");
  ASSERT_NE(fixed, text);
  vtest::TempDir dir;
  const std::string path = dir.path + "/share2qp-qmatrix.mps";
  vtest::spill(path, fixed);
  double z[2] = {0, 0};
  for (int method : {1, 2}) {
    SCOPED_TRACE(method);
    vtest::ApiEnv api;
    int st = 0;
    VRNLPptr lp = VRNcreateprob(api.env, &st, "share2qp");
    ASSERT_EQ(VRNreadcopyprob(api.env, lp, path.c_str(), nullptr), 0);
    VRNsetintparam(api.env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(api.env, VRN_PARAM_QPMETHOD, method);
    ASSERT_EQ(VRNqpopt(api.env, lp), 0);
    QpCase c;
    c.name = "share2qp";
    ASSERT_EQ(qpfix::from_problem(api.env, lp, &c), 0);
    Solution s;
    ASSERT_EQ(qpfix::read_solution(api.env, lp, c, &s), 0);
    EXPECT_EQ(s.status, VRN_STAT_OPTIMAL);
    const qpfix::KktReport k = qpfix::check_kkt(c, s);
    EXPECT_TRUE(k.ok) << k.first;
    z[method - 1] = s.objval;
    VRNfreeprob(api.env, &lp);
  }
  EXPECT_NEAR(z[0], z[1], 1e-6 * (1 + std::fabs(z[0])));
}

// The one route not built for a QP keeps refusing it: VRNqpopt on a MIQP;
// no solution is left behind.  (VRNmipopt solves a MIQP:
// tests/mip/driver/test_miqp.cpp; the barrier routes run the augmented-system
// barrier: tests/barrier/test_qpbarrier.cpp.)
TEST(QpSimplex, RoutesWithoutAQpMethodStillRefuse) {
  const QpCase c = qpfix::case_table()[0];
  struct Refusal {
    const char *name;
    int (*call)(VRNCENVptr, VRNLPptr);
    int qpmethod, lpmethod;
    bool mip;
  };
  const std::vector<Refusal> table = {{"qpopt-miqp", VRNqpopt, 2, 0, true}};
  for (const Refusal &r : table) {
    SCOPED_TRACE(r.name);
    Loaded p(c);
    VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, r.qpmethod);
    VRNsetintparam(p.env, VRN_PARAM_LPMETHOD, r.lpmethod);
    if (r.mip) {
      std::string ctype(c.n, 'C');
      ctype[0] = 'I';
      ASSERT_EQ(VRNcopyctype(p.env, p.lp, ctype.c_str()), 0);
    }
    EXPECT_NE(r.call(p.env, p.lp), 0);
    int stat = 0;
    double z = 0;
    EXPECT_NE(VRNsolution(p.env, p.lp, &stat, &z, nullptr, nullptr, nullptr, nullptr), 0);
  }
}

// ---- The log lines and the check of an optimal end, on hand-set records.

namespace {

// A problem of six unnamed columns and one row with the records the log and
// the check read: SolutionInfo, BasisHeader and a QP simplex state whose
// phase the case sets.  Results-channel output is captured.
struct LogFixture {
  vtest::TextCapture out;  // before the environment, which may print as it closes
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNLPptr lp = nullptr;
  QpSimplexState state{};
  LogFixture() {
    int st = 0;
    lp = VRNcreateprob(env, &st, "log");
    EXPECT_EQ(VRNnewcols(env, lp, 6, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const double rhs = 0;
    const char sense = 'E';
    EXPECT_EQ(VRNnewrows(env, lp, 1, &rhs, &sense, nullptr, nullptr), 0);
    Environment *e = env_from_handle(env);
    EXPECT_EQ(lp_prepare_query(e, lp), 0);
    EXPECT_EQ(lp_init_solution_info(e, lp, 1), 0);
    EXPECT_EQ(lp_init_basis_header(e, lp, 1, 0.01), 0);
    lp->qp_simplex_state = &state;
    VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    EXPECT_EQ(VRNgetchannels(env, &res, &warn, &err, &log), 0);
    EXPECT_EQ(VRNaddfuncdest(env, res, &out, &vtest::TextCapture::put), 0);
  }
  ~LogFixture() {
    lp->qp_simplex_state = nullptr;
    VRNfreeprob(env, &lp);
  }
  Environment *E() const { return env_from_handle(env); }
  void set(long long it, double z, int phase) {
    lp->solinfo->itcnt = it;
    lp->solinfo->objval = z;
    state.phase = phase;
  }
};

std::string pad(const std::string &s, size_t width) { return std::string(width - s.size(), ' ') + s; }

}  // namespace

// Level 1: the header before the first line only; the two fixed formats; an
// objective of 1e11 still in fixed form.
TEST(QpLog, LevelOneLines) {
  LogFixture f;
  f.set(1, 2.5, 1);
  qp_log_iteration(f.E(), f.lp);
  f.set(2, -3.25, 2);
  qp_log_iteration(f.E(), f.lp);
  f.set(123456, 1e11, 2);
  qp_log_iteration(f.E(), f.lp);
  EXPECT_EQ(f.out.text, "\nIteration log . . .\n"
                        "Iteration:     1    Phase I obj   =             2.500000\n"
                        "Iteration:     2    Objective     =            -3.250000\n"
                        "Iteration: 123456    Objective     =  100000000000.000000\n");
}

// Level 2: the header on the first iteration; the iteration, the phase mark,
// the objective at offset 9 (exponent form from 1e11 on), the entering and
// leaving names right-aligned in fields of 23 at offsets 29 and 52, or the
// bound a flipped column went to; a seventh digit in phase 1 loses the mark.
TEST(QpLog, LevelTwoColumns) {
  struct Case {
    long long it;
    double z;
    int phase, entering, leaving, entering_status;
    std::string line;
  };
  const std::string e3 = pad("x3", 23), l5 = pad("x5", 23);
  const std::vector<Case> cases = {
      {1, 2.5, 1, 2, 4, 1, "     1  I" + pad("2.500000", 20) + e3 + l5 + "\n"},
      {2, -7.0, 2, 2, 4, 1, "     2   " + pad("-7.000000", 20) + e3 + l5 + "\n"},
      {3, 1e11, 2, 2, 4, 1, "     3   " + pad("1.000000e+11", 20) + e3 + l5 + "\n"},
      {4, 99999999999.0, 2, 2, 4, 1, "     4   " + pad("99999999999.000000", 20) + e3 + l5 + "\n"},
      {5, 1.0, 2, 2, -1, 2, "     5   " + pad("1.000000", 20) + e3 + "    goes to upper bound\n"},
      {6, 1.0, 2, 2, -1, 0, "     6   " + pad("1.000000", 20) + e3 + "    goes to lower bound\n"},
      {1234567, 0.5, 1, 2, 4, 1, "1234567  " + pad("0.500000", 20) + e3 + l5 + "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.it);
    LogFixture f;
    f.set(c.it, c.z, c.phase);
    f.lp->basis_header->entering = c.entering;
    f.lp->basis_header->leaving = c.leaving;
    f.lp->solinfo->cstat[c.entering] = c.entering_status;
    qp_log_iteration_detail(f.E(), f.lp);
    std::string expect = c.line;
    if (c.it == 1)
      expect = std::string("\nIteration           Objective     ") + "       In Variable           Out Variable\n" + expect;
    EXPECT_EQ(f.out.text, expect);
  }
}

// The check of an optimal end on a KKT problem built from a QP of two
// columns (x0 in [0, 1], x1 fixed at 2): a basic column beyond its bound or
// a reduced cost of the wrong sign for its partner's status by more than
// VRN_PARAM_EPRHS makes an optimal status optimal-with-infeasibilities; a
// reduced cost whose partner is fixed never counts; other statuses stay.
TEST(QpCheck, OptimalEndAgainstTheFeasibilityTolerance) {
  QpCase c;
  c.name = "check";
  c.n = 2;
  c.m = 0;
  c.obj = {1, 1};
  c.lb = {0, 2};
  c.ub = {1, 2};
  c.a = {{}, {}};
  c.q = {{{0, 1.0}}, {{1, 1.0}}};
  struct Case {
    const char *name;
    int head0, head1;
    double v0, v1;
    int status_x0;
    int before, after;
  };
  // KKT columns: x0 0, x1 1, d0 2, d1 3 (dual offset 2).
  const std::vector<Case> cases = {
      {"x0 above its bound", 0, 3, 1 + 2e-6, 5.0, 1, VRN_STAT_OPTIMAL, VRN_STAT_OPTIMAL_INFEAS},
      {"x0 within the tolerance", 0, 3, 1 + 5e-7, 5.0, 1, VRN_STAT_OPTIMAL, VRN_STAT_OPTIMAL},
      {"fixed x1 beyond it", 2, 1, 0.0, 2 + 2e-6, 0, VRN_STAT_OPTIMAL, VRN_STAT_OPTIMAL_INFEAS},
      {"d0 negative at the lower bound", 2, 3, -2e-6, -9.0, 0, VRN_STAT_OPTIMAL, VRN_STAT_OPTIMAL_INFEAS},
      {"d0 negative at the upper bound", 2, 3, -2e-6, -9.0, 2, VRN_STAT_OPTIMAL, VRN_STAT_OPTIMAL},
      {"d0 positive at the upper bound", 2, 3, 2e-6, -9.0, 2, VRN_STAT_OPTIMAL, VRN_STAT_OPTIMAL_INFEAS},
      {"d1 of the fixed pair", 0, 3, 0.5, -9.0, 1, VRN_STAT_OPTIMAL, VRN_STAT_OPTIMAL},
      {"an unbounded status stays", 0, 3, 3.0, 5.0, 1, VRN_STAT_UNBOUNDED, VRN_STAT_UNBOUNDED},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Loaded p(c);
    Environment *e = env_from_handle(p.env);
    ASSERT_EQ(lp_prepare_query(e, p.lp), 0);
    ASSERT_EQ(qp_build_kkt_problem(e, p.lp), 0);
    vrnlp *kkt = p.lp->qp->kkt;
    ASSERT_NE(kkt, nullptr);
    ASSERT_EQ(kkt->data->nrows, 2);
    ASSERT_EQ(lp_init_solution_info(e, kkt, 1), 0);
    SolutionInfo *si = kkt->solinfo;
    si->head[0] = k.head0;
    si->head[1] = k.head1;
    si->xbasic[0] = k.v0;
    si->xbasic[1] = k.v1;
    for (int j = 0; j < 4; ++j) si->cstat[j] = 0;
    si->cstat[k.head0] = si->cstat[k.head1] = 1;
    if (k.head0 != 0) si->cstat[0] = k.status_x0;
    si->available = 1;
    kkt->solnstat = k.before;
    qp_check_solution_quality(e, kkt);
    EXPECT_EQ(kkt->solnstat, k.after);
  }
}

// The objective value and the reduced costs of given vectors include the
// quadratic term: at the constructed optimum, c'x* + ½ x*'Qx* is z* and
// c + Qx* − Aᵀπ* is d*, for column-form and diagonal Q, scaled or not.
TEST(QpObjective, ValueAndReducedCostsOfGivenVectorsIncludeQ) {
  for (const QpCase &base : qpfix::case_table()) {
    for (bool scaled : {false, true}) {
      if (scaled && base.m == 0) continue;  // nothing to scale without rows
      const QpCase c = scaled ? qpfix::spread(base) : base;
      SCOPED_TRACE(c.name + (scaled ? " scaled" : ""));
      Loaded p(c);
      Environment *e = env_from_handle(p.env);
      ASSERT_EQ(lp_prepare_query(e, p.lp), 0);
      if (scaled) {
        lp_scale_problem(e, p.lp, 1);
        ASSERT_TRUE(lp_is_scaled(p.lp));
      }
      EXPECT_NEAR(VRNEobjfromx(p.lp, c.xstar.data()), c.zstar, 1e-9 * (1 + std::fabs(c.zstar)));
      EXPECT_NEAR(c.objective(c.xstar), base.zstar, 1e-9 * (1 + std::fabs(c.zstar)));
      std::vector<double> dj(c.n, 0.0), pi = c.pistar;
      pi.push_back(0);
      ASSERT_EQ(VRNqpdjfrompi(p.env, p.lp, pi.data(), c.xstar.data(), dj.data()), 0);
      for (int j = 0; j < c.n; ++j) EXPECT_NEAR(dj[j], c.djstar[j], 1e-9 * (1 + std::fabs(c.djstar[j]))) << j;
    }
  }
}

// The network entry runs the primal QP simplex on a QP whatever simplex it
// names; a method other than primal draws a warning first.
TEST(QpSimplex, NetworkEntryRunsThePrimalQpSimplex) {
  const QpCase c = qpfix::case_table()[2];
  struct Case {
    int method;
    bool warned;
  };
  for (const Case &k : {Case{'d', true}, Case{'p', false}, Case{'P', false}, Case{1, false}}) {
    SCOPED_TRACE(k.method);
    vtest::TextCapture warn;
    Loaded p(c);
    VRNCHANNELptr res = nullptr, w = nullptr, err = nullptr, log = nullptr;
    ASSERT_EQ(VRNgetchannels(p.env, &res, &w, &err, &log), 0);
    ASSERT_EQ(VRNaddfuncdest(p.env, w, &warn, &vtest::TextCapture::put), 0);
    ASSERT_EQ(VRNhybnetopt(p.env, p.lp, k.method), 0);
    EXPECT_EQ(warn.text.find("The method should be primal simplex for QP in VRNhybnetopt.\n") != std::string::npos,
              k.warned);
    Solution s;
    ASSERT_EQ(qpfix::read_solution(p.env, p.lp, c, &s), 0);
    EXPECT_EQ(s.status, VRN_STAT_OPTIMAL);
    const qpfix::KktReport r = qpfix::check_kkt(c, s);
    EXPECT_TRUE(r.ok) << r.first;
  }
}

// A transportation problem with convex separable quadratic costs: node rows
// -Σ_j x_ij = -s_i at the two sources and Σ_i x_ij = d_j at the three sinks,
// one arc column per pair (its -1 and +1 make the rows a network).  The QP
// simplex's network start (VRN_PARAM_QPMETHOD 3, and VRNhybnetopt) takes the
// basis of its linear part solved by the network optimizer: with the simplex
// display on it says so, and under an iteration limit of 0 the QP holds that
// basis (the one VRNhybnetopt gives the linear part as an LP of its own);
// without the limit it reaches the optimum, checked by its KKT conditions.
TEST(QpSimplex, NetworkStartTakesTheNetworkBasisOfTheLinearPart) {
  QpCase c;
  c.name = "transport";
  c.n = 6;
  c.m = 5;
  c.obj = {4, 6, 9, 5, 3, 8};
  c.lb.assign(6, 0.0);
  c.ub.assign(6, 10.0);
  c.rhs = {-5, -7, 4, 3, 5};
  c.rng.assign(5, 0.0);
  c.sense = "EEEEE";
  const double qd[6] = {1, 2, 0.5, 1.5, 1, 2};
  c.a.resize(6);
  c.q.resize(6);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      const int k = 3 * i + j;
      c.a[k] = {{i, -1.0}, {2 + j, 1.0}};
      c.q[k] = {{k, qd[k]}};
    }
  c.has_optimum = false;
  // The linear part's basis by the network optimizer, as an LP of its own
  // solved as the start solves it (without presolve).
  std::vector<int> net_cstat(6), net_rstat(5);
  {
    QpCase lin = c.without_q();
    Loaded p(lin);
    VRNsetintparam(p.env, VRN_PARAM_PREIND, 0);
    ASSERT_EQ(VRNhybnetopt(p.env, p.lp, 'p'), 0);
    ASSERT_EQ(VRNgetbase(p.env, p.lp, net_cstat.data(), net_rstat.data()), 0);
  }
  struct Case {
    const char *name;
    bool hybnetopt;   // VRNhybnetopt 'p', else VRNqpopt with VRN_PARAM_QPMETHOD 3
    bool stopped;     // VRN_PARAM_ITLIM 0
  };
  for (const Case &k : {Case{"qpmethod 3", false, false}, Case{"hybnetopt", true, false},
                        Case{"qpmethod 3 at its start", false, true}, Case{"hybnetopt at its start", true, true}}) {
    SCOPED_TRACE(k.name);
    Loaded p(c);
    p.capture();
    VRNsetintparam(p.env, VRN_PARAM_SIMDISPLAY, 1);
    VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, 3);
    if (k.stopped) VRNsetlongparam(p.env, VRN_PARAM_ITLIM, 0);
    ASSERT_EQ(k.hybnetopt ? VRNhybnetopt(p.env, p.lp, 'p') : VRNqpopt(p.env, p.lp), 0);
    EXPECT_NE(p.results.text.find("\nUsing network simplex to compute a starting basis.\n"), std::string::npos)
        << p.results.text;
    EXPECT_EQ(p.results.text.find("Using LP solver to compute a starting basis."), std::string::npos);
    if (k.stopped) {
      std::vector<int> cstat(6), rstat(5);
      ASSERT_EQ(VRNgetbase(p.env, p.lp, cstat.data(), rstat.data()), 0);
      EXPECT_EQ(cstat, net_cstat);
      EXPECT_EQ(rstat, net_rstat);
      continue;
    }
    ASSERT_NO_FATAL_FAILURE(qpfix::expect_optimal(p.env, p.lp, c));
  }
}

// Generated QPs of the bench's sizes, both kinds: optimal, and the KKT
// conditions of the constructed optimum hold.  (Minutes per case.)
TEST(LongQpSimplex, GeneratedOptimaAtScale) {
  struct Size {
    qpfix::QKind q;
    int n, a_per_col, q_columns;
  };
  for (const Size &z : {Size{qpfix::QKind::LowRank, 2000, 5, 50}, Size{qpfix::QKind::LLt, 5000, 5, -1},
                        Size{qpfix::QKind::Diagonal, 20000, 2, -1}}) {
    qpfix::GenOptions o;
    o.n = z.n;
    o.m = z.n / 2;
    o.q = z.q;
    o.q_columns = z.q_columns;
    o.rank = 3;
    o.a_per_col = z.a_per_col;
    o.seed = 1 + static_cast<uint64_t>(z.n) * 7 + static_cast<uint64_t>(z.a_per_col);
    o.name = "scale-" + std::to_string(z.n);
    const QpCase c = qpfix::generate(o);
    for (int method : {1, 2}) {
      SCOPED_TRACE(c.name + " method " + std::to_string(method));
      Loaded p(c);
      VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, method);
      ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
      ASSERT_NO_FATAL_FAILURE(qpfix::expect_optimal(p.env, p.lp, c));
    }
  }
}

// A sparse L Lᵀ QP of 5000 columns by the primal kind: a run whose
// feasibility tolerance kept growing on refactorizations without any residual
// behind it ended "unbounded" with its rows violated by that tolerance.
TEST(LongQpSimplex, PrimalKindLltAtFiveThousandColumnsIsOptimal) {
  qpfix::GenOptions o;
  o.n = 5000;
  o.m = o.n / 2;
  o.q = qpfix::QKind::LLt;
  o.rank = 3;
  o.a_per_col = 5;
  o.seed = 1 + static_cast<uint64_t>(o.n) * 7 + 5;
  o.name = "llt-5000-a5";
  const QpCase c = qpfix::generate(o);
  Loaded p(c);
  VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, 1);
  ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
  ASSERT_NO_FATAL_FAILURE(qpfix::expect_optimal(p.env, p.lp, c));
}

// A QP re-solved warm after a long sequence of bound changes ends as a solve
// from scratch does.  Column y is pushed to 1e12 by its bounds and given back
// its minimiser 0, again and again, so that every re-solve takes pivots of
// that size; then y returns to
// [-1, 1] and column x, basic at its minimiser 0.5, gets the bounds [0.8, 1],
// which it violates by 0.3 only.  The optimum is known: x = 0.8, y = 0,
// z = ½ 0.8² − 0.5 · 0.8.  Every warm end is checked against the bounds it
// was solved with, the last one by the test's KKT check.
TEST(QpSimplex, WarmResolveAfterManyLargeBoundMovesMatchesTheColdSolve) {
  QpCase c;
  c.name = "large-moves";
  c.n = 2;
  c.m = 1;
  c.obj = {-0.5, 0.0};
  c.lb = {0.8, -1.0};
  c.ub = {1.0, 1.0};
  c.rhs = {10.0};
  c.rng = {0.0};
  c.sense = "L";
  c.a = {{{0, 1.0}}, {}};
  c.q = {{{0, 1.0}}, {{1, 1.0}}};
  c.xstar = {0.8, 0.0};
  c.pistar = {0.0};
  c.djstar = {0.3, 0.0};
  c.zstar = 0.5 * 0.8 * 0.8 - 0.5 * 0.8;
  QpCase start = c;
  start.lb[0] = 0.0;
  for (int method : {2, 1}) {
    SCOPED_TRACE(method);
    Loaded warm(start);
    VRNsetintparam(warm.env, VRN_PARAM_QPMETHOD, method);
    ASSERT_EQ(VRNqpopt(warm.env, warm.lp), 0);
    ASSERT_EQ(VRNgetstat(warm.env, warm.lp), VRN_STAT_OPTIMAL);
    const int y = 1, x = 0;
    const char both[2] = {'L', 'U'};
    const int yy[2] = {y, y};
    for (int round = 0; round < 20; ++round) {
      // Even rounds push y up to 1e12, odd rounds give it back its
      // minimiser 0 inside [-1e12, 1e12].
      const bool pushed = round % 2 == 0;
      const double b[2] = {pushed ? 1e12 : -1e12, pushed ? 1e12 + 1 : 1e12};
      ASSERT_EQ(VRNchgbds(warm.env, warm.lp, 2, yy, both, b), 0);
      ASSERT_EQ(VRNqpopt(warm.env, warm.lp), 0);
      ASSERT_EQ(VRNgetstat(warm.env, warm.lp), VRN_STAT_OPTIMAL) << "round " << round;
      double v = 0;
      ASSERT_EQ(VRNgetx(warm.env, warm.lp, &v, y, y), 0);
      EXPECT_NEAR(v, pushed ? 1e12 : 0.0, 1e-3) << "round " << round;
    }
    const double back[2] = {-1.0, 1.0};
    ASSERT_EQ(VRNchgbds(warm.env, warm.lp, 2, yy, both, back), 0);
    const char lower = 'L';
    ASSERT_EQ(VRNchgbds(warm.env, warm.lp, 1, &x, &lower, &c.lb[0]), 0);
    ASSERT_EQ(VRNqpopt(warm.env, warm.lp), 0);
    Solution s;
    ASSERT_EQ(qpfix::read_solution(warm.env, warm.lp, c, &s), 0);
    EXPECT_EQ(s.status, VRN_STAT_OPTIMAL);
    const qpfix::KktReport k = qpfix::check_kkt(c, s);
    EXPECT_TRUE(k.ok) << k.first;

    Loaded cold(c);
    VRNsetintparam(cold.env, VRN_PARAM_QPMETHOD, method);
    ASSERT_EQ(VRNqpopt(cold.env, cold.lp), 0);
    Solution sc;
    ASSERT_EQ(qpfix::read_solution(cold.env, cold.lp, c, &sc), 0);
    EXPECT_EQ(sc.status, s.status);
    EXPECT_NEAR(sc.objval, s.objval, 1e-6 * (1 + std::fabs(sc.objval)));
  }
}

namespace {

// min ½x0² − 3x0 + x1 over x0 + x2 <= 3, x0 in [-10, 10], x1 in [0, 5] (in no
// row and no quadratic term) and x2 fixed at 2: the row binds at x0 = 1
// (π = −2, d = 0, 1, 2; z = −2.5).  The fixed column moves its value into the
// KKT problem's right-hand sides while a pass runs.
QpCase fixed_column_case() {
  QpCase c;
  c.name = "fixed-column-binding-row";
  c.n = 3;
  c.m = 1;
  c.obj = {-3, 1, 0};
  c.lb = {-10, 0, 2};
  c.ub = {10, 5, 2};
  c.rhs = {3};
  c.rng = {0};
  c.sense = "L";
  c.a = {{{0, 1.0}}, {}, {{0, 1.0}}};
  c.q = {{{0, 1.0}}, {}, {}};
  c.xstar = {1, 0, 2};
  c.pistar = {-2};
  c.djstar = {0, 1, 2};
  c.zstar = -2.5;
  return c;
}

// How the first solve of the case ends.
struct FirstRun {
  const char *name;
  int itlim;             // VRN_PARAM_ITLIM for the first solve, -1 the default
  bool singular_basis;   // the QP holds a singular basis (x1 basic, its stationarity row empty)
  int status;            // status of the first solve, 0: the case's optimum
};

}  // namespace

// A pass sets the fixed columns aside (bounds 0, values moved into the
// right-hand sides) and must put them back however it ends.  A singular
// advanced basis ends the first pass with an error; the driver then solves
// once more from scratch on the same KKT problem.  Left set aside, that run
// moved the value twice (x0 = −1 reported optimal) and every later solve kept
// the shifted right-hand side.  A stop at the iteration limit ends a pass with
// a status.  After each, the same QP and then the QP with x0 <= 1/2 (the
// bound binds: x0 = 1/2, π = 0, d = −5/2, 1, 0, z = −1.375) are solved to
// their KKT-checked optima, by both kinds.
TEST(QpSimplex, EveryEndOfAPassPutsTheFixedColumnsBack) {
  const QpCase c = fixed_column_case();
  QpCase tight = c;
  tight.ub[0] = 0.5;
  tight.xstar = {0.5, 0, 2};
  tight.pistar = {0};
  tight.djstar = {-2.5, 1, 0};
  tight.zstar = -1.375;
  const FirstRun runs[] = {
      {"singular-advanced-basis", -1, true, 0},
      {"iteration-limit", 0, false, VRN_STAT_ABORT_IT_LIM},
  };
  for (const FirstRun &r : runs) {
    for (int method : {1, 2}) {
      SCOPED_TRACE(std::string(r.name) + " method " + std::to_string(method));
      Loaded p(c);
      VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, method);
      VRNsetintparam(p.env, VRN_PARAM_CRAIND, -1);
      VRNLONG itlim = 0;
      ASSERT_EQ(VRNgetlongparam(p.env, VRN_PARAM_ITLIM, &itlim), 0);
      if (r.itlim >= 0) VRNsetlongparam(p.env, VRN_PARAM_ITLIM, r.itlim);
      if (r.singular_basis) {
        const int cstat[] = {VRN_BASIC, VRN_BASIC, VRN_AT_LOWER};
        const int rstat[] = {VRN_BASIC};
        ASSERT_EQ(VRNcopybase(p.env, p.lp, cstat, rstat), 0);
      }
      ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
      if (r.status == 0) ASSERT_NO_FATAL_FAILURE(qpfix::expect_optimal(p.env, p.lp, c));
      else EXPECT_EQ(VRNgetstat(p.env, p.lp), r.status);
      VRNsetlongparam(p.env, VRN_PARAM_ITLIM, itlim);
      ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
      ASSERT_NO_FATAL_FAILURE(qpfix::expect_optimal(p.env, p.lp, c));
      const int j = 0;
      const char u = 'U';
      ASSERT_EQ(VRNchgbds(p.env, p.lp, 1, &j, &u, &tight.ub[0]), 0);
      ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
      ASSERT_NO_FATAL_FAILURE(qpfix::expect_optimal(p.env, p.lp, tight));
    }
  }
}

// An objective past 1e75 (an objective constant of ±1e76, linear costs of
// 1e75) is no objective limit while the limit parameters stay at their
// infinite defaults: every QP method, both senses, presolve on and off end
// optimal at the closed-form optimum.  The QP is
//   min σ(s(3 x1 + 2 x2) + x1² + x2²) + K  s.t. 2 x1 + 3 x2 ≥ 7.5, 0 ≤ x ≤ 10,
// with σ the sense (a maximisation of the negated QP).  For s = 1 the row is
// active with multiplier y = 27/13 and x = (15/26, 55/26), objective 140/13;
// for s = 1e75 the quadratic part cannot move x off the vertex (0, 2.5):
// x1's reduced cost 3s - 2y stays positive with y = (2s + 5)/3.  A finite
// limit the run reaches keeps ending the QP simplex at the objective limit.
TEST(QpSimplex, ObjectiveBeyondTheInfiniteLimitEndsOptimal) {
  struct Case {
    double scale, constant;
    bool finite_limit;  // a finite limit just past the optimum, which the run reaches
  };
  const Case cases[] = {{1, 1e76, false},  {1, -1e76, false}, {1e75, 0, false},
                        {1e75, 1e76, false}, {1, 0, true}};
  for (const Case &c : cases) {
    for (int objsen : {1, -1}) {
      for (int method : {0, 1, 2}) {
        for (int presolve : {1, 0}) {
          // The finite limit is a stop of the QP simplex: it needs the
          // simplex to run (presolve could solve the tiny QP by itself).
          if (c.finite_limit && (method == 0 || presolve)) continue;
          const double s = c.scale, K = objsen * c.constant;
          const bool vertex = s > 1;
          const double x1 = vertex ? 0 : 15.0 / 26, x2 = vertex ? 2.5 : 55.0 / 26;
          const double y = vertex ? (2 * s + 5) / 3 : 27.0 / 13;
          const double optimum = objsen * (s * (3 * x1 + 2 * x2) + x1 * x1 + x2 * x2) + K;
          char trace[160];
          std::snprintf(trace, sizeof trace, "scale %g, constant %g, sense %d, method %d, presolve %d%s", s, K, objsen,
                        method, presolve, c.finite_limit ? ", finite limit" : "");
          SCOPED_TRACE(trace);
          vtest::DenseModel m(objsen, {objsen * 3 * s, objsen * 2 * s}, {0, 0}, {10, 10}, {{2, 3}}, "G", {7.5});
          VRNsetintparam(m.env, VRN_PARAM_SIMDISPLAY, 0);
          const double q[2] = {objsen * 2.0, objsen * 2.0};
          ASSERT_EQ(VRNcopyqpsep(m.env, m.lp, q), 0);
          ASSERT_EQ(VRNchgobjoffset(m.env, m.lp, K), 0);
          ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_QPMETHOD, method), 0);
          ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_PREIND, presolve), 0);
          if (c.finite_limit) {
            // The primal kind stops once its objective (times the sense)
            // falls below its limit, the dual kind once it rises above: a
            // limit a little on the far side of the optimum is reached.
            const bool primal = method == 1;
            const double beyond = primal ? optimum + objsen * 1.0 : optimum - objsen * 1.0;
            const int param = (primal == (objsen == 1)) ? VRN_PARAM_OBJLLIM : VRN_PARAM_OBJULIM;
            ASSERT_EQ(VRNsetdblparam(m.env, param, beyond), 0);
          }
          ASSERT_EQ(VRNqpopt(m.env, m.lp), 0);
          if (c.finite_limit) {
            EXPECT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_ABORT_OBJ_LIM);
            continue;
          }
          EXPECT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
          double z = 0, pi = 0;
          std::vector<double> x(2);
          ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
          ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, 1), 0);
          ASSERT_EQ(VRNgetpi(m.env, m.lp, &pi, 0, 0), 0);
          EXPECT_NEAR(z, optimum, 1e-9 * std::fabs(optimum));
          EXPECT_NEAR(x[0], x1, 1e-9);
          EXPECT_NEAR(x[1], x2, 1e-9);
          EXPECT_NEAR(pi, objsen * y, 1e-9 * y);
        }
      }
    }
  }
}
