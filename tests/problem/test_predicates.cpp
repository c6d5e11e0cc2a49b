// The problem's handle checks (environment, validity, single problem or the
// problem a fixed-type wrapper holds) and the name patterns over the names of
// a problem's objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/api.h"
#include "problem/mip_data/general_constraints.h"
#include "problem/model/predicates.h"
#include "problem/model/query.h"
#include "problem/name_patterns.h"
#include "problem/model/problem_record.h"
#include "problem/quadratic/quadratic_constraint_queries.h"
#include "problem/quadratic/quadratic_constraints.h"
#include "runtime/callback.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "test_support.h"
#include "virnolib.h"

// ---------------------------------------------------------------------------
// Handle checks

TEST(ProblemChecks, RejectAMissingProblemAlsoInsideAnInformationalCallback) {
  // The environment is looked at before the problem. A good environment with a null problem gives
  // 1009, while a null environment gives 1002 even though the problem is null too.
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  EXPECT_EQ(env_check_problem(env, nullptr), 1009);
  EXPECT_EQ(env_check_problem(nullptr, nullptr), 1002);
  vrnlp *out = nullptr;
  // The variant that hands out a problem keeps the same order: the null environment is reported
  // first, with 1002.
  EXPECT_EQ(env_check_problem_or_wrapper(nullptr, nullptr, &out), 1002);

  int status = 0;
  Environment *child = env_create_child(env, 0, &status);
  ASSERT_NE(child, nullptr) << status;
  // The states are written by hand, so the checks meet a parent in state 1 and a child in state 0
  // without a solve running. Both handles are then expected to give the ordinary 1009 for a null
  // problem.
  child->state = 0;
  env->state = 1;
  // The problem checks still run inside the callback.
  EXPECT_EQ(env_check_problem(child, nullptr), 1009);
  // The output starts as a non-null junk address. If the check left it alone on failure, the null
  // test below would catch it, so a caller can rely on a null output after a refusal.
  out = reinterpret_cast<vrnlp *>(&status);
  EXPECT_EQ(env_check_problem_or_wrapper(env, nullptr, &out), 1009);
  EXPECT_EQ(out, nullptr);
  // The parent goes back to state 0 before the child is closed, so neither the close nor the
  // fixture's teardown runs in the state set by hand.
  env->state = 0;
  env_close(&child);
}

TEST(ProblemChecks, AValidProblemPassesAndIsHandedOut) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  int status = -1;
  VRNLPptr lp = VRNcreateprob(static_cast<vrnenv *>(env.env), &status, "p");
  ASSERT_NE(lp, nullptr) << status;
  // This is a second pointer to the same problem, kept to compare with what is handed out. The
  // problem is freed through lp at the end, and p must not be used after that.
  vrnlp *p = lp;
  EXPECT_EQ(env_check_problem(env, p), 0);
  vrnlp *out = nullptr;
  EXPECT_EQ(env_check_problem_or_wrapper(env, p, &out), 0);
  EXPECT_EQ(out, p);
  // A problem of another environment is refused before it is looked at.
  vtest::TestEnv other;
  // The refusal has its own status, 1806, which tells a foreign problem from a missing one (1009).
  EXPECT_EQ(env_check_problem(other, p), 1806);
  EXPECT_EQ(VRNfreeprob(static_cast<vrnenv *>(env.env), &lp), 0);
}

// ---------------------------------------------------------------------------
// Name patterns

TEST(NamePatternTest, FlagsMatchingNamesAndTheirRange) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  // The matches at 1 and 3 have a non-match between them, so the test shows that first and last
  // give the outer span of the matches and not an unbroken run. Callers still have to look at the
  // flags inside the span.
  const char *names[] = {"y0", "x1", "y2", "x3", "y4"};
  int first = 0, last = 0;
  int *flags = nullptr;
  // On success the function allocates the flag array, one int per name, and the caller releases it
  // through the environment's allocator. That is why a mem_free follows each successful call.
  ASSERT_EQ(util_match_names_pattern(env, nullptr, names, 5, 'c', "x*", &first, &last, &flags), 0);
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(std::vector<int>(flags, flags + 5), (std::vector<int>{0, 1, 0, 1, 0}));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 3);
  mem_free(env->allocator, &flags);

  // A null pattern accepts each name, so the span covers the whole array, 0 to 4.
  ASSERT_EQ(util_match_names_pattern(env, nullptr, names, 5, 'c', nullptr, &first, &last, &flags), 0);
  EXPECT_EQ(std::vector<int>(flags, flags + 5), (std::vector<int>{1, 1, 1, 1, 1}));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 4);
  mem_free(env->allocator, &flags);

  // No match is still a success. The span is then -1 to -1, and the flag array is released as
  // after any other successful call.
  ASSERT_EQ(util_match_names_pattern(env, nullptr, names, 5, 'c', "z*", &first, &last, &flags), 0);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, -1);
  mem_free(env->allocator, &flags);

  // With zero names the call succeeds and still returns a non-null array, so a caller need not
  // treat an empty problem apart when freeing.
  ASSERT_EQ(util_match_names_pattern(env, nullptr, names, 0, 'c', "x*", &first, &last, &flags), 0);
  EXPECT_NE(flags, nullptr);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, -1);
  mem_free(env->allocator, &flags);

  // A negative count is an argument error, 1001. The flags pointer is null afterwards, so nothing
  // is left to free.
  EXPECT_EQ(util_match_names_pattern(env, nullptr, names, -1, 'c', "x*", &first, &last, &flags), 1001);
  EXPECT_EQ(flags, nullptr);
}

TEST(NamePatternTest, DefaultNamesByKindWithoutAnArray) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  int first = 0, last = 0;
  int *flags = nullptr;
  // Without an array the name is built from the kind and the index: kind 'c' gives x1 for index 0
  // up to x12 for index 11. The question mark needs exactly one more character, so x1 itself does
  // not match and the span starts at x10, index 9.
  ASSERT_EQ(util_match_names_pattern(env, nullptr, nullptr, 12, 'c', "x1?", &first, &last, &flags), 0);
  EXPECT_EQ(first, 9);   // x10
  EXPECT_EQ(last, 11);   // x12
  mem_free(env->allocator, &flags);
  // Kind 'r' builds c1, c2, c3, so the pattern c2, which has no wildcard, flags index 1 alone.
  ASSERT_EQ(util_match_names_pattern(env, nullptr, nullptr, 3, 'r', "c2", &first, &last, &flags), 0);
  EXPECT_EQ(std::vector<int>(flags, flags + 3), (std::vector<int>{0, 1, 0}));
  mem_free(env->allocator, &flags);
}

TEST(NamePatternTest, ChargesTheSameWorkEveryRun) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  const char *names[] = {"a", "b", "ab", "ba", "abc"};
  uint64_t charged[2];
  for (uint64_t &c : charged) {
    // The counter belongs to the environment and keeps growing, so the charge of one call is the
    // difference between two readings. Both rounds use the same environment, and state left by the
    // first round that changed the cost would show up in the second.
    uint64_t before = env_counter(env)->count;
    int first, last;
    int *flags = nullptr;
    ASSERT_EQ(util_match_names_pattern(env, nullptr, names, 5, 'c', "b*", &first, &last, &flags), 0);
    mem_free(env->allocator, &flags);
    c = env_counter(env)->count - before;
  }
  EXPECT_EQ(charged[0], charged[1]);
  // The lower bound is shifted by the counter's own shift to put it on the scale of the count: 5
  // names at two units each are 10 units before the shift.
  EXPECT_GE(charged[0], 10u << (env_counter(env)->shift & 63));   // two units per name at least
}

// ---------------------------------------------------------------------------
// Callbacks that take part in the MIP search

namespace {

// No solve runs in these tests, so the callbacks are installed but not called, and only their
// addresses matter. There is one function for each signature the setters take; setters with the
// same signature share one, as lazy, usercut and solve share cut_cb.
int lp_cb(VRNCENVptr, void *, int, void *) { return 0; }
int cut_cb(VRNCENVptr, void *, int, void *, int *) { return 0; }
int branch_cb(VRNCENVptr, void *, int, void *, int, VRNDIM, int, VRNDIM, const VRNDIM *, const VRNDIM *,
              const char *, const double *, const double *, int *) {
  return 0;
}
int heuristic_cb(VRNCENVptr, void *, int, void *, double *, double *, int *, int *) { return 0; }
int incumbent_cb(VRNCENVptr, void *, int, void *, double, double *, int *, int *) { return 0; }
void deletenode_cb(VRNCENVptr, int, void *, int, void *) {}
int node_cb(VRNCENVptr, void *, int, void *, int *, int *) { return 0; }

}  // namespace

TEST(ProblemPredicates, CallbacksOfTheSearchAreInstalledTheInformationalOneIsNot) {
  // The setter is a plain function pointer, so the lambdas in the table must not capture anything.
  // Passing false installs a null callback, which removes the one set before.
  struct Case {
    const char *name;
    int (*set)(VRNENVptr env, bool on);
    int counts;
  };
  const Case cases[] = {
      {"lp", [](VRNENVptr e, bool on) { return VRNsetlpcallbackfunc(e, on ? lp_cb : nullptr, nullptr); }, 1},
      {"mip", [](VRNENVptr e, bool on) { return VRNsetmipcallbackfunc(e, on ? lp_cb : nullptr, nullptr); }, 1},
      {"branch", [](VRNENVptr e, bool on) { return VRNsetbranchcallbackfunc(e, on ? branch_cb : nullptr, nullptr); },
       1},
      {"branch_nosoln",
       [](VRNENVptr e, bool on) { return VRNsetbranchnosolncallbackfunc(e, on ? branch_cb : nullptr, nullptr); }, 1},
      {"lazy", [](VRNENVptr e, bool on) { return VRNsetlazyconstraintcallbackfunc(e, on ? cut_cb : nullptr, nullptr); },
       1},
      {"usercut", [](VRNENVptr e, bool on) { return VRNsetusercutcallbackfunc(e, on ? cut_cb : nullptr, nullptr); }, 1},
      {"heuristic",
       [](VRNENVptr e, bool on) { return VRNsetheuristiccallbackfunc(e, on ? heuristic_cb : nullptr, nullptr); }, 1},
      {"incumbent",
       [](VRNENVptr e, bool on) { return VRNsetincumbentcallbackfunc(e, on ? incumbent_cb : nullptr, nullptr); }, 1},
      {"solve", [](VRNENVptr e, bool on) { return VRNsetsolvecallbackfunc(e, on ? cut_cb : nullptr, nullptr); }, 1},
      {"deletenode",
       [](VRNENVptr e, bool on) { return VRNsetdeletenodecallbackfunc(e, on ? deletenode_cb : nullptr, nullptr); }, 1},
      {"node", [](VRNENVptr e, bool on) { return VRNsetnodecallbackfunc(e, on ? node_cb : nullptr, nullptr); }, 1},
      {"info", [](VRNENVptr e, bool on) { return VRNsetinfocallbackfunc(e, on ? lp_cb : nullptr, nullptr); }, 0},
      {"progress_hook",
       [](VRNENVptr e, bool on) {
         // The progress hook is set through the internal function, which takes an Environment and
         // the generic CallbackFn type, hence the two casts. The casted function is only stored
         // and removed here, never called.
         return env_set_mip_aux_callback(reinterpret_cast<Environment *>(e),
                                         on ? reinterpret_cast<CallbackFn>(lp_cb) : nullptr, nullptr);
       },
       0},
  };
  // A null environment counts as one without callbacks and is not an error.
  EXPECT_EQ(lp_callbacks_installed(nullptr), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new environment, so a callback left from an earlier case cannot hide one
    // that fails to count. The answer is read before setting, while set and after clearing.
    vtest::TestEnv env;
    VRNENVptr e = reinterpret_cast<VRNENVptr>(static_cast<Environment *>(env));
    EXPECT_EQ(lp_callbacks_installed(env), 0);
    ASSERT_EQ(c.set(e, true), 0);
    EXPECT_EQ(lp_callbacks_installed(env), c.counts);
    ASSERT_EQ(c.set(e, false), 0);
    EXPECT_EQ(lp_callbacks_installed(env), 0);
  }
}

// The informational functions: the general MIP callback, the informational
// callback and the engine's progress hook count; the search's other
// callbacks do not.
TEST(ProblemPredicates, InformationalFunctionsAreToldApartFromTheSearchCallbacks) {
  // The last field is the expected answer while the callback is set. The general MIP callback is 1
  // in this table and in the one above; info and progress_hook are 1 only here, and the others
  // listed are 1 only above.
  struct Case {
    const char *name;
    int (*set)(VRNENVptr env, bool on);
    int informs;
  };
  const Case cases[] = {
      {"mip", [](VRNENVptr e, bool on) { return VRNsetmipcallbackfunc(e, on ? lp_cb : nullptr, nullptr); }, 1},
      {"info", [](VRNENVptr e, bool on) { return VRNsetinfocallbackfunc(e, on ? lp_cb : nullptr, nullptr); }, 1},
      {"progress_hook",
       [](VRNENVptr e, bool on) {
         return env_set_mip_aux_callback(reinterpret_cast<Environment *>(e),
                                         on ? reinterpret_cast<CallbackFn>(lp_cb) : nullptr, nullptr);
       },
       1},
      {"lp", [](VRNENVptr e, bool on) { return VRNsetlpcallbackfunc(e, on ? lp_cb : nullptr, nullptr); }, 0},
      {"usercut", [](VRNENVptr e, bool on) { return VRNsetusercutcallbackfunc(e, on ? cut_cb : nullptr, nullptr); }, 0},
      {"incumbent",
       [](VRNENVptr e, bool on) { return VRNsetincumbentcallbackfunc(e, on ? incumbent_cb : nullptr, nullptr); }, 0},
      {"node", [](VRNENVptr e, bool on) { return VRNsetnodecallbackfunc(e, on ? node_cb : nullptr, nullptr); }, 0},
  };
  // As with the search callbacks, a null environment answers 0.
  EXPECT_EQ(lp_info_callback_installed(nullptr), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vtest::TestEnv env;
    VRNENVptr e = reinterpret_cast<VRNENVptr>(static_cast<Environment *>(env));
    EXPECT_EQ(lp_info_callback_installed(env), 0);
    ASSERT_EQ(c.set(e, true), 0);
    EXPECT_EQ(lp_info_callback_installed(env), c.informs);
    ASSERT_EQ(c.set(e, false), 0);
    EXPECT_EQ(lp_info_callback_installed(env), 0);
  }
}

// General constraints count whatever the problem type; semi-continuous and
// semi-integer columns only on a mixed-integer problem; the scan charges one
// unit per type read, up to the first such column.
TEST(ProblemPredicates, GeneralConstraintsOrSemiContinuousColumns) {
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "gc");
  const double ub[] = {4, 4, 4};
  ASSERT_EQ(VRNnewcols(api.env, lp, 3, nullptr, nullptr, ub, nullptr, nullptr), 0);
  ASSERT_EQ(VRNnewrows(api.env, lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
  WorkCounter counter{};
  // A null problem answers 0, so callers may ask without checking first.
  EXPECT_EQ(lp_has_gc_or_semicont(nullptr, &counter), 0);
  EXPECT_EQ(lp_has_gc_or_semicont(lp, &counter), 0);  // an LP without general constraints
  const int cols[] = {0, 1, 2};
  const char all_c[] = {'C', 'C', 'C'};
  // Setting column types makes the problem mixed-integer even though each type is continuous. The
  // next check shows that the problem type alone is not enough for a 1.
  ASSERT_EQ(VRNchgctype(api.env, lp, 3, cols, all_c), 0);
  EXPECT_EQ(lp_has_gc_or_semicont(lp, &counter), 0);  // a MIP of continuous columns
  for (char t : {'S', 'N'}) {
    SCOPED_TRACE(t);
    // The changed column is the last of three. The scan has to read the types of columns 0, 1 and
    // 2 before it finds it, which gives the charge of 3 below.
    const int two[] = {2};
    ASSERT_EQ(VRNchgctype(api.env, lp, 1, two, &t), 0);
    char read[3];
    ASSERT_EQ(VRNgetctype(api.env, lp, read, 0, 2), 0);  // the change reaches the problem data
    ASSERT_EQ(read[2], t);
    const uint64_t before = counter.count;
    EXPECT_EQ(lp_has_gc_or_semicont(lp, &counter), 1);
    EXPECT_EQ(counter.count - before, 3u);
    // The column goes back to continuous before the next round. A semi-continuous or semi-integer
    // column left over would also make the indicator check below pass for the wrong reason.
    ASSERT_EQ(VRNchgctype(api.env, lp, 1, two, "C"), 0);
  }
  // An indicator constraint is a general constraint.
  const int x[] = {0};
  const double one[] = {1};
  // Column 1 becomes binary so that it can act as the indicator. No column is semi-continuous or
  // semi-integer now, so the 1 expected below can come only from the added constraint.
  ASSERT_EQ(VRNchgctype(api.env, lp, 1, cols + 1, "B"), 0);
  ASSERT_EQ(VRNaddindconstr(api.env, lp, 1, 0, 1, 2.0, 'L', x, one, "i"), 0);
  EXPECT_EQ(lp_has_gc_or_semicont(lp, &counter), 1);
  VRNfreeprob(api.env, &lp);
}

// ---------------------------------------------------------------------------
// Quadratic-constraint predicates

namespace {

// A model read from LP text into a new problem of env.
VRNLPptr read_lp_text(VRNENVptr env, const std::string &text) {
  // A failed read is reported with the text but does not stop the test, because a fatal assertion
  // cannot be used in a function that returns a value. The caller owns the returned problem and
  // frees it.
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "qc");
  EXPECT_EQ(VRNEreadcopyprob(env, lp, "model.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr), 0)
      << text;
  return lp;
}

}  // namespace

// A problem of a quadratically constrained type may hold an empty set: it has
// no quadratic constraints until one is added; an equality among them is
// found by a scan that charges one unit per constraint read.
TEST(ProblemPredicates, QuadraticConstraintsHeldAndEqualities) {
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "qc");
  const double ub[] = {4, 4};
  ASSERT_EQ(VRNnewcols(api.env, lp, 2, nullptr, nullptr, ub, nullptr, nullptr), 0);
  EXPECT_EQ(lp_has_qconstrs(nullptr), 0);
  EXPECT_EQ(lp_has_qconstrs(lp), 0);
  ASSERT_EQ(VRNchgprobtype(api.env, lp, VRNPROB_QCP), 0);
  EXPECT_EQ(lp_is_qcp(lp), 1);
  EXPECT_NE(lp->qconstrs, nullptr) << "the type holds a set";
  EXPECT_EQ(lp_has_qconstrs(lp), 0) << "an empty set holds no constraint";
  WorkCounter counter{};
  EXPECT_EQ(lp_has_equality_qconstr(lp, &counter), 0);
  Environment *env = api_resolve(api.env);
  // Each constraint added below has one linear term on column 0 and one product of columns 0 and
  // 1, with right-hand side 3. The three differ only in their sense.
  const int lin[] = {0};
  const double one[] = {1};
  const int q0[] = {0}, q1[] = {1};
  // The equality is added last on purpose: the scan has to pass 'L' and 'G' first, so it reads
  // three constraints and charges 3.
  for (char sense : {'L', 'G', 'E'})
    ASSERT_EQ(qc_add_qconstr(env, lp, 1, 1, 3.0, sense, lin, one, q0, q1, one, nullptr), 0) << sense;
  EXPECT_EQ(lp_has_qconstrs(lp), 1);
  const uint64_t before = counter.count;
  EXPECT_EQ(lp_has_equality_qconstr(lp, &counter), 1);
  EXPECT_EQ(counter.count - before, 3u) << "the third constraint is the equality";
  // Deletion takes an inclusive range. This removes just index 2, the equality, and leaves two
  // inequalities; the next deletion removes 0 to 1 and leaves the set empty again.
  ASSERT_EQ(VRNdelqconstrs(api.env, lp, 2, 2), 0);
  EXPECT_EQ(lp_has_equality_qconstr(lp, &counter), 0);
  ASSERT_EQ(VRNdelqconstrs(api.env, lp, 0, 1), 0);
  EXPECT_EQ(lp_has_qconstrs(lp), 0);
  EXPECT_EQ(lp_has_equality_qconstr(nullptr, &counter), 0);
  VRNfreeprob(api.env, &lp);
}

// The epigraph form: one free objective column t outside the linear rows and
// the quadratic terms, bounded by the single quadratic constraint with the
// objective's own coefficient (the sign by the sense and the objective sense).
TEST(ProblemPredicates, QcpEpigraphForm) {
  struct Case {
    const char *what;
    const char *lp;
    int expected;
  };
  // These bounds are appended to each text in the table. Without them the LP format would give t
  // its default lower bound of 0, and the accepted cases would fail for that reason.
  const char *free_xyt = "bounds\n t free\n x free\n y free\nend\n";
  const std::string b = free_xyt;
  // In the first case t has coefficient 1 in the objective and -1 in a <= row, so minimizing
  // pushes t down onto the quadratic form. With >= the sign in the row flips, and so it does for a
  // maximized -t. The second case shows that a coefficient of 2 on both sides and a non-zero
  // right-hand side are accepted. Each rejected case changes one thing in the first form.
  const std::vector<Case> cases = {
      {"min t, q - t <= 0", "minimize\n obj: t\nsubject to\n c: - t + [ x ^ 2 + y ^ 2 ] <= 0\n", 1},
      {"min 2t, q - 2t <= 1", "minimize\n obj: 2 t\nsubject to\n c: - 2 t + [ x ^ 2 + y ^ 2 ] <= 1\n", 1},
      {"min t, t - q >= 0", "minimize\n obj: t\nsubject to\n c: t + [ - x ^ 2 - y ^ 2 ] >= 0\n", 1},
      {"max -t, q - t <= 0", "maximize\n obj: - t\nsubject to\n c: - t + [ x ^ 2 + y ^ 2 ] <= 0\n", 1},
      {"max t, q - t <= 0: the wrong sign", "maximize\n obj: t\nsubject to\n c: - t + [ x ^ 2 + y ^ 2 ] <= 0\n", 0},
      {"min t, q - 2t <= 0: another coefficient",
       "minimize\n obj: t\nsubject to\n c: - 2 t + [ x ^ 2 + y ^ 2 ] <= 0\n", 0},
      {"t in a linear row",
       "minimize\n obj: t\nsubject to\n r: t + x >= -5\n c: - t + [ x ^ 2 + y ^ 2 ] <= 0\n", 0},
      {"t in the quadratic part", "minimize\n obj: t\nsubject to\n c: - t + [ x ^ 2 + y ^ 2 + t ^ 2 ] <= 0\n", 0},
      {"t not in the constraint", "minimize\n obj: t\nsubject to\n c: - x + [ x ^ 2 + y ^ 2 ] <= 0\n", 0},
      {"two objective columns", "minimize\n obj: t + x\nsubject to\n c: - t + [ x ^ 2 + y ^ 2 ] <= 0\n", 0},
      {"two constraints",
       "minimize\n obj: t\nsubject to\n c: - t + [ x ^ 2 + y ^ 2 ] <= 0\n d: [ x ^ 2 ] <= 4\n", 0},
      {"a quadratic objective",
       "minimize\n obj: t + [ x ^ 2 ] / 2\nsubject to\n c: - t + [ x ^ 2 + y ^ 2 ] <= 0\n", 0},
  };
  vtest::ApiEnv api;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VRNLPptr lp = read_lp_text(api.env, std::string(c.lp) + b);
    WorkCounter counter{};
    EXPECT_EQ(lp_is_qcp_epigraph(lp, &counter), c.expected);
    VRNfreeprob(api.env, &lp);
  }
  // A bounded t is no epigraph column.
  VRNLPptr lp = read_lp_text(api.env, "minimize\n obj: t\nsubject to\n c: - t + [ x ^ 2 + y ^ 2 ] <= 0\n"
                                      "bounds\n x free\n y free\nend\n");
  // The bounds section of this text names only x and y, so t keeps the default lower bound of 0.
  // The rest is the first accepted case, which leaves that bound as the only reason for the 0.
  WorkCounter counter{};
  EXPECT_EQ(lp_is_qcp_epigraph(lp, &counter), 0);
  EXPECT_EQ(lp_is_qcp_epigraph(nullptr, &counter), 0);
  VRNfreeprob(api.env, &lp);
}
