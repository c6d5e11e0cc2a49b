// The start of the presolved problem: which vectors it receives from each kind
// of start, and re-solves from an optimal start on small Netlib models.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "crushstart_check.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/record_int.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/model/solution.h"
#include "runtime/env.h"
#include "runtime/param.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Checks how a start given to a problem reaches its presolved problem. Solved optimises a model
// once and keeps x, pi and the basis; its presolved() loads another copy, installs the chosen
// parts with VRNcopystart and then presolves, so that pre_crush_start finds both a start and a
// record. The tests cover each kind of start, a missing record or start, and the iteration counts
// of complete re-solves through startcheck::carry.
struct Solved {
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  std::vector<double> x, pi;
  std::vector<int> cstat, rstat;
  explicit Solved(const char *name) {
    VRNsetintparam(api.env, VRN_PARAM_SIMDISPLAY, 0);
    lp = vtest::read_netlib(api.env, name);
    // Failures here are recorded with EXPECT because the ASSERT macros return from the function,
    // which a constructor does not allow.
    EXPECT_TRUE(lp);
    EXPECT_EQ(VRNprimopt(api.env, lp), 0);
    const int n = VRNgetnumcols(api.env, lp), m = VRNgetnumrows(api.env, lp);
    x.resize(n);
    pi.resize(m);
    cstat.resize(n);
    rstat.resize(m);
    EXPECT_EQ(VRNsolution(api.env, lp, nullptr, nullptr, x.data(), pi.data(), nullptr, nullptr), 0);
    EXPECT_EQ(VRNgetbase(api.env, lp, cstat.data(), rstat.data()), 0);
  }
  // The destructor body runs before the member api is destroyed, so the environment is still there
  // for the free.
  ~Solved() { VRNfreeprob(api.env, &lp); }
  Environment *env() { return env_from_handle(api.env); }
  // A fresh copy of the model holding the given start and a presolve record.
  VRNLPptr presolved(const char *name, const int *cs, const int *rs, const double *cx, const double *rd) {
    // The caller owns the returned problem and frees it before the Solved object goes away. A null
    // argument leaves that part out of the start.
    VRNLPptr q = vtest::read_netlib(api.env, name);
    EXPECT_EQ(VRNcopystart(api.env, q, cs, rs, cx, nullptr, nullptr, rd), 0);
    EXPECT_EQ(VRNpresolve(api.env, q, VRN_ALG_PRIMAL), 0);
    EXPECT_TRUE(q->presolve && q->presolve->reduced);
    EXPECT_TRUE(lp_has_start_record(q));
    return q;
  }
};

struct Case {
  const char *what;
  bool basis, primal, dual;
  int method;
  bool want_primal, want_dual;
};

}  // namespace

TEST(CrushStart, EachKindOfStartGivesThePresolvedProblemItsVectors) {
  // With a basis alone the method decides: 1 gives the presolved problem a primal vector, 2 a dual
  // one. Supplied values take precedence, so the last row expects a primal vector although its
  // method is 2.
  const Case cases[] = {
      {"values", false, true, true, 1, true, true},
      {"primal values", false, true, false, 1, true, false},
      {"dual values", false, false, true, 2, false, true},
      {"basis, primal", true, false, false, 1, true, false},
      {"basis, dual", true, false, false, 2, false, true},
      {"basis and primal values", true, true, false, 2, true, false},
  };
  Solved s("adlittle");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VRNLPptr q = s.presolved("adlittle", c.basis ? s.cstat.data() : nullptr, c.basis ? s.rstat.data() : nullptr,
                             c.primal ? s.x.data() : nullptr, c.dual ? s.pi.data() : nullptr);
    ASSERT_EQ(pre_crush_start(s.env(), q, c.method), 0);
    ASSERT_TRUE(q->presolve && q->presolve->reduced);
    vrnlp *red = q->presolve->reduced;
    EXPECT_EQ(lp_has_primal_start(red) != 0, c.want_primal);
    EXPECT_EQ(lp_has_dual_start(red) != 0, c.want_dual);
    // A basis is not handed down as a basis; it reaches the presolved problem only as a primal or
    // dual vector.
    EXPECT_FALSE(lp_has_basis(red));
    // The problem keeps its basis.
    EXPECT_EQ(lp_has_basis(q) != 0, c.basis);
    if (c.want_primal) {
      // The crushed values are the original ones on the columns carried over.
      std::vector<int> pcstat(s.x.size());
      int prestat = 0;
      // A non-negative pcstat[j] is the position of original column j in the presolved problem;
      // columns with a negative entry have no value there to compare.
      ASSERT_EQ(VRNgetprestat(s.api.env, q, &prestat, pcstat.data(), nullptr, nullptr, nullptr), 0);
      for (size_t j = 0; j < pcstat.size(); ++j)
        if (pcstat[j] >= 0) {
          // The tolerance grows with the value: 1e-7 at x = 0, 1e-5 at x = 99.
          EXPECT_NEAR(red->start->x[pcstat[j]], s.x[j], 1e-7 * (1 + std::fabs(s.x[j]))) << j;
        }
    }
    VRNfreeprob(s.api.env, &q);
  }
}

TEST(CrushStart, WithoutRecordOrStartNothingChanges) {
  Solved s("afiro");
  // No presolve record.
  VRNLPptr q = vtest::read_netlib(s.api.env, "afiro");
  ASSERT_EQ(VRNcopystart(s.api.env, q, nullptr, nullptr, s.x.data(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(pre_crush_start(s.env(), q, 1), 0);
  // With no presolved problem to receive it, the start stays on the problem itself and the call
  // still succeeds.
  EXPECT_TRUE(lp_has_primal_start(q));
  VRNfreeprob(s.api.env, &q);
  // A record and no start.
  q = vtest::read_netlib(s.api.env, "afiro");
  ASSERT_EQ(VRNpresolve(s.api.env, q, VRN_ALG_PRIMAL), 0);
  ASSERT_TRUE(q->presolve && q->presolve->reduced);
  EXPECT_EQ(pre_crush_start(s.env(), q, 1), 0);
  EXPECT_FALSE(lp_has_start_record(q->presolve->reduced));
  VRNfreeprob(s.api.env, &q);
}

// Re-solves from an optimal start with presolve on: the known optimum in a
// few iterations (a small fraction of a solve from scratch).
TEST(CrushStart, AnOptimalStartReSolvesInFewIterations) {
  struct Run {
    int method;
    startcheck::Kind kind;
    int advind;
  };
  // Value-only starts are paired with the method that uses them, primal with 1 and dual with 2,
  // while full values and bases run under both. The eight runs on seven models make 56 re-solves.
  const Run runs[] = {{1, startcheck::kValues, 2},      {2, startcheck::kValues, 2},
                      {1, startcheck::kPrimalValues, 2}, {2, startcheck::kDualValues, 2},
                      {1, startcheck::kBasis, 2},        {2, startcheck::kBasis, 2},
                      {1, startcheck::kBasis, 1},        {2, startcheck::kBasis, 1}};
  for (const char *name : {"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2", "sc105"})
    for (const Run &r : runs) {
      SCOPED_TRACE(std::string(name) + " method " + std::to_string(r.method) + " kind " + std::to_string(r.kind) +
                   " advind " + std::to_string(r.advind));
      startcheck::Figures f = startcheck::carry(name, r.method, r.kind, r.advind);
      if (r.advind == 1) {
        // The start is used as it is: presolve is skipped.
        EXPECT_EQ(f.reduced, -1);
        EXPECT_LE(f.total, 2);
      } else {
        EXPECT_GE(f.reduced, 0);
        // The limit is a quarter of the scratch count plus 3: 40 iterations from scratch allow 13.
        // The constant keeps very short solves from getting a limit near zero.
        EXPECT_LE(f.total, f.scratch / 4 + 3) << "from scratch " << f.scratch;
      }
    }
}
