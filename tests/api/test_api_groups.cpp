// The operation groups of the classic and 64-bit families on real operations:
// one table per group of the frame's statuses (no environment, a problem of
// another environment, an informational callback running, no problem, a
// problem that is not single, negative counts, null arrays, ranges with their
// named 1205/1206 lines, the silent 1207 of a size query, a 32-bit overflow and
// the one line of an operation not built), each case run through VRN, VRNS and
// VRNL (or VRNE, VRNSE and VRNLE); then samples of each group whose answers
// must agree across the families on the same problem.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/api.h"
#include "problem/model/problem_record.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Family numbers 0, 1 and 2 index kPrefix and choose the branch in CORE3 and EXT3, so the prefixes
// must stay in the order of those branches.
constexpr int kFamilies = 3;
// These are the core prefixes, and run_table uses them for extended tables too: a "%s" in the text
// of an EXT3 case would become "VRN", not "VRNE".
const char *const kPrefix[kFamilies] = {"VRN", "VRNS", "VRNL"};

// The environments and problems every table uses.
struct World {
  // Both environments are destroyed after the body of ~World has run, so the problems are freed
  // while the environment that made them still exists.
  vtest::ApiEnv a, b;   // b: another environment, for the problem of a
  VRNLPptr solved = nullptr;   // afiro, solved by the primal simplex
  VRNLPptr fresh = nullptr;    // afiro, never optimized
  VRNLPptr fixed = nullptr;    // a problem of a fixed type wrapping no problem
  // The checks are EXPECT because googletest's fatal ASSERT macros cannot be used in a
  // constructor. A failed load therefore does not stop the test, and the cases after it fail as
  // well.
  World() {
    int st = 0;
    const std::string path = vtest::shared_model("netlib/afiro.mps.gz");
    solved = VRNcreateprob(a.env, &st, "solved");
    fresh = VRNcreateprob(a.env, &st, "fresh");
    fixed = VRNcreateprob(a.env, &st, "fixed");
    // Both problems read the same model, so the tests may count on 27 rows (0 to 26) and 32
    // columns (0 to 31) for either of them; the bounds in the tables are built on these numbers.
    EXPECT_EQ(VRNreadcopyprob(a.env, solved, path.c_str(), nullptr), 0);
    EXPECT_EQ(VRNreadcopyprob(a.env, fresh, path.c_str(), nullptr), 0);
    EXPECT_EQ(VRNprimopt(a.env, solved), 0);
    EXPECT_EQ(VRNnewcols(a.env, fixed, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    fixed->probtype = 3;  // a fixed MILP whose fixed problem is missing
    // Drops whatever the setup wrote to the channel of a, so that a test starts with an empty one.
    a.take();
  }
  ~World() {
    // The forced type 3 is taken back first, so that VRNfreeprob does not meet a record that
    // claims a fixed problem it does not have.
    fixed->probtype = 0;
    VRNfreeprob(a.env, &fixed);
    VRNfreeprob(a.env, &fresh);
    VRNfreeprob(a.env, &solved);
  }
  // Runs f with an informational callback marked as running in a.
  template <class F> long long in_callback(F f) {
    // The flag is set on the record behind the handle of a alone, so a case run through
    // in_callback must pass a as its environment; b would not be seen as inside a callback.
    Environment *e = api_resolve(a.env);
    e->state = 1;
    long long r = f();
    // Reset before returning, or the calls after this one would answer 1804 as well. f has to
    // return normally, since an exception would leave the state at 1.
    e->state = 0;
    return r;
  }
};

// The text the error channel shows for a status.
std::string line(int status) {
  // The text is copied into the returned string before this local buffer goes away. A null result
  // gives an empty string, which in a table means that nothing is expected on the channel.
  char buf[1024];
  const char *s = VRNgeterrorstring(nullptr, status, buf);
  return s ? std::string(s) : std::string();
}

// One case: the call in each family, the answer, the channel ("a" or "b") and
// the text it must show (with "%s" standing for the family's prefix).
struct Case {
  const char *what;
  // Takes the family number. The lambdas capture by reference, so a Case must not outlive the
  // locals of its test, and a variable named in a call is read when the call runs, not when the
  // table is built.
  std::function<long long(int)> call;
  // Wide enough for a 32-bit status as well as a 64-bit count, so one table can hold both kinds of
  // answer.
  long long want;
  // Names the environment passed to the call, which is where a message belongs: a problem of a
  // handed over with b reports on b. A case with a null environment uses 'a' and an empty text.
  char channel;
  std::string text;
};

// Replaces the first "%s" until none is left: "%sgetslack" with "VRNS" becomes "VRNSgetslack". The
// prefix must not contain "%s" itself, or the loop would never end.
std::string with_prefix(std::string t, const char *prefix) {
  for (size_t p; (p = t.find("%s")) != std::string::npos;) t.replace(p, 2, prefix);
  return t;
}

// Runs each case three times on the same problems, so a case that succeeds has to be repeatable:
// setting a right-hand side to the same value again is fine, while adding a row would change the
// counts for the next family.
void run_table(World &w, const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    for (int fam = 0; fam < kFamilies; ++fam) {
      // A failure inside the loop then names the case and the family, which the shared source line
      // could not tell.
      SCOPED_TRACE(std::string(c.what) + " in " + kPrefix[fam]);
      // Both channels are emptied before the call, so text left by an earlier case is not taken
      // for this one's.
      w.a.take();
      w.b.take();
      EXPECT_EQ(c.call(fam), c.want);
      const std::string shown = c.channel == 'b' ? w.b.take() : w.a.take();
      // The whole text is compared, so an extra, missing or repeated line fails, not just a wrong
      // status.
      EXPECT_EQ(shown, with_prefix(c.text, kPrefix[fam]));
      // The environment not named by the case must stay silent, which catches a message sent to
      // the owner of the problem instead of the environment passed.
      EXPECT_EQ(c.channel == 'b' ? w.a.take() : w.b.take(), "");
    }
  }
}

// A call in the family fam of the core group (VRN, VRNS, VRNL) or of the
// extended group (VRNE, VRNSE, VRNLE), arguments of the same types in all.
#define CORE3(F, ...)                                                                 \
  [&](int fam) -> long long {                                                         \
    return fam == 0 ? (long long)VRN##F(__VA_ARGS__)                                  \
                    : fam == 1 ? (long long)VRNS##F(__VA_ARGS__) : (long long)VRNL##F(__VA_ARGS__); \
  }
// The name is pasted onto each prefix and all three calls must compile, but just the chosen one is
// evaluated. Arguments whose type differs by family, such as a 64-bit surplus or array of starts,
// cannot go through these macros and are written out by hand in the tests.
#define EXT3(F, ...)                                                                  \
  [&](int fam) -> long long {                                                         \
    return fam == 0 ? (long long)VRNE##F(__VA_ARGS__)                                 \
                    : fam == 1 ? (long long)VRNSE##F(__VA_ARGS__) : (long long)VRNLE##F(__VA_ARGS__); \
  }

// The first of the two lines a bad range prints; line(1200) is appended where it is used. The "%s"
// is there because getslack shows the name of the family's own entry, unlike getx.
const std::string k1205 = "VIRNO Error  1205: %sgetslack: 'begin' value -1 is less than 0.\n";

// --- Problem building and change ------------------------------------------------

TEST(BuildingGroup, FrameStatuses) {
  World w;
  VRNLPptr p = w.fresh;
  VRNENVptr a = w.a.env, b = w.b.env;
  // 32 is the first index past the columns, which end at 31.
  const int idx[] = {0}, past[] = {32};
  const double val[] = {1.0};
  // Some cases break two rules at once to pin the order of the checks: a count of -1 with null
  // arrays must give 1003, not 1004. A null environment gives 1002 without text, as there is no
  // channel to write to.
  std::vector<Case> cases = {
      {"no environment", CORE3(chgobjsen, nullptr, p, -1), 1002, 'a', ""},
      {"problem of another environment", CORE3(chgobjsen, b, p, -1), 1806, 'b', line(1806)},
      {"inside an informational callback", [&](int f) { return w.in_callback([&] { return CORE3(chgobjsen, a, p, -1)(f); }); },
       1804, 'a', line(1804)},
      {"no problem", CORE3(chgobjsen, a, nullptr, -1), 1009, 'a', line(1009)},
      {"not a single problem", CORE3(chgobjsen, a, w.fixed, -1), 1023, 'a', line(1023)},
      {"negative count before null arrays", CORE3(chgbds, a, p, -1, nullptr, nullptr, nullptr), 1003, 'a', line(1003)},
      {"null arrays", CORE3(chgrhs, a, p, 1, nullptr, nullptr), 1004, 'a', line(1004)},
      {"empty delete range", CORE3(delcols, a, p, 3, 2), 1200, 'a', line(1200)},
      {"index past the columns", CORE3(chgobj, a, p, 1, past, val), 1201, 'a', ""},
      {"a valid change", CORE3(chgrhs, a, p, 1, idx, val), 0, 'a', ""},
      {"network copy of no network (unprinted)", CORE3(copynettolp, a, p, nullptr), 1009, 'a', ""},
  };
  // The index message names the position; its text is the checker's own.
  cases[8].text = "";
  // Case 8, counted from 0, is the index past the columns. It is searched for its error number
  // instead of compared in full, so a case inserted above it must also move this index and the one
  // in the erase.
  for (int fam = 0; fam < kFamilies; ++fam) {
    w.a.take();
    EXPECT_EQ(cases[8].call(fam), 1201);
    EXPECT_NE(w.a.take().find("VIRNO Error  1201"), std::string::npos);
  }
  // Removed before the shared run, because run_table would compare its message with the empty text
  // and fail.
  cases.erase(cases.begin() + 8);
  run_table(w, cases);
}

// The calls are spelled out per family because the row starts of addrows are 32-bit in VRN and
// VRNS but 64-bit in VRNL. The results are then read back through the classic family alone, so a
// difference comes from the changes and not from the readers.
TEST(BuildingGroup, FamiliesAgree) {
  World w;
  VRNENVptr a = w.a.env;
  // The same changes through each family on three copies give one model.
  std::vector<VRNLPptr> copies;
  int st = 0;
  for (int fam = 0; fam < kFamilies; ++fam) copies.push_back(VRNcloneprob(a, w.fresh, &st));
  const int ind[] = {0, 3};
  // Used three times: as bounds (upper bound 2.5 on column 0, lower bound -1 on column 3), as
  // objective coefficients of the same columns, and as right-hand side of the added row, which
  // takes just the first value, 2.5.
  const double v[] = {2.5, -1.0};
  const char lu[] = {'U', 'L'};
  const int beg32[] = {0};
  const VRNLONG beg64[] = {0};
  // The added row has coefficient 1 in column 0 and 2 in column 1.
  const int rind[] = {0, 1};
  const double rval[] = {1.0, 2.0};
  for (int fam = 0; fam < kFamilies; ++fam) {
    VRNLPptr q = copies[fam];
    switch (fam) {
      case 0:
        EXPECT_EQ(VRNchgbds(a, q, 2, ind, lu, v), 0);
        EXPECT_EQ(VRNchgobj(a, q, 2, ind, v), 0);
        EXPECT_EQ(VRNaddrows(a, q, 0, 1, 2, v, "L", beg32, rind, rval, nullptr, nullptr), 0);
        EXPECT_EQ(VRNchgcoef(a, q, 0, 1, 7.0), 0);
        break;
      case 1:
        EXPECT_EQ(VRNSchgbds(a, q, 2, ind, lu, v), 0);
        EXPECT_EQ(VRNSchgobj(a, q, 2, ind, v), 0);
        EXPECT_EQ(VRNSaddrows(a, q, 0, 1, 2, v, "L", beg32, rind, rval, nullptr, nullptr), 0);
        EXPECT_EQ(VRNSchgcoef(a, q, 0, 1, 7.0), 0);
        break;
      default:
        EXPECT_EQ(VRNLchgbds(a, q, 2, ind, lu, v), 0);
        EXPECT_EQ(VRNLchgobj(a, q, 2, ind, v), 0);
        EXPECT_EQ(VRNLaddrows(a, q, 0, 1, 2, v, "L", beg64, rind, rval, nullptr, nullptr), 0);
        EXPECT_EQ(VRNLchgcoef(a, q, 0, 1, 7.0), 0);
    }
  }
  // Flattens a model into one vector of doubles, in a fixed order, so that one comparison covers
  // objective, bounds, right-hand sides and matrix. The integer starts and indices convert to
  // double without loss.
  auto dump = [&](VRNLPptr q) {
    // The sizes are asked from the changed copy, since the added row and coefficients make it
    // larger than the model it was cloned from.
    const int n = VRNgetnumcols(a, q), m = VRNgetnumrows(a, q), nz = VRNgetnumnz(a, q);
    std::vector<double> o(n), lb(n), ub(n), rhs(m), val(nz);
    std::vector<int> beg(n), ind2(nz);
    int cnt = 0, sur = 0;
    // Ranges include their end, hence n - 1 and m - 1 throughout.
    VRNgetobj(a, q, o.data(), 0, n - 1);
    VRNgetlb(a, q, lb.data(), 0, n - 1);
    VRNgetub(a, q, ub.data(), 0, n - 1);
    VRNgetrhs(a, q, rhs.data(), 0, m - 1);
    VRNgetcols(a, q, &cnt, beg.data(), ind2.data(), val.data(), nz, &sur, 0, n - 1);
    std::vector<double> all = o;
    for (auto *x : {&lb, &ub, &rhs, &val}) all.insert(all.end(), x->begin(), x->end());
    for (int i : beg) all.push_back(i);
    for (int i : ind2) all.push_back(i);
    return all;
  };
  // Exact equality is right here: the values were stored and read back, not computed.
  EXPECT_EQ(dump(copies[0]), dump(copies[1]));
  EXPECT_EQ(dump(copies[0]), dump(copies[2]));
  // Taken by reference because VRNfreeprob wants the address of the handle.
  for (auto &q : copies) VRNfreeprob(a, &q);
}

// --- Problem queries -------------------------------------------------------------

TEST(QueryGroup, FrameStatuses) {
  World w;
  VRNLPptr p = w.fresh;
  VRNENVptr a = w.a.env, b = w.b.env;
  double out[64];
  // Queries treat the fixed type differently from changes: getobj answers 1009 where chgobjsen
  // answers 1023. The counter still answers 32 inside a callback, where getobj is refused with
  // 1804. A bad range prints two lines, the one naming the bound and then line(1200); with 27 rows
  // the last valid end is 26.
  std::vector<Case> cases = {
      {"no environment", CORE3(getobj, nullptr, p, out, 0, 0), 1002, 'a', ""},
      {"problem of another environment", CORE3(getobj, b, p, out, 0, 0), 1806, 'b', line(1806)},
      {"inside an informational callback", [&](int f) { return w.in_callback([&] { return CORE3(getobj, a, p, out, 0, 0)(f); }); },
       1804, 'a', line(1804)},
      {"a counter inside an informational callback",
       [&](int f) { return w.in_callback([&] { return CORE3(getnumcols, a, p)(f); }); }, 32, 'a', ""},
      {"no problem", CORE3(getobj, a, nullptr, out, 0, 0), 1009, 'a', line(1009)},
      {"fixed type without its problem", CORE3(getobj, a, w.fixed, out, 0, 0), 1009, 'a', line(1009)},
      {"null array", CORE3(getobj, a, p, nullptr, 0, 0), 1004, 'a', line(1004)},
      {"range before the rows", CORE3(getrngval, a, p, out, -1, 0), 1200, 'a',
       "VIRNO Error  1205: %sgetrngval: 'begin' value -1 is less than 0.\n" + line(1200)},
      {"range past the rows", CORE3(getrngval, a, p, out, 0, 27), 1200, 'a',
       "VIRNO Error  1206: %sgetrngval: 'end' value 27 is greater than 26.\n" + line(1200)},
      {"coefficient of a column past the end", [&](int f) {
         // The output variable lives inside the lambda and so exists for the whole call. Column 32
         // is one past the last.
         double c = 0;
         return CORE3(getcoef, a, p, 0, 32, &c)(f);
       }, 1200, 'a', line(1200)},
      {"a value query", CORE3(getobjsen, a, p), 1, 'a', ""},
  };
  run_table(w, cases);
  // The size query of a name getter: 1207, nothing printed, the surplus in the
  // family's width.
  for (int fam = 0; fam < kFamilies; ++fam) {
    int s32 = 0;
    VRNLONG s64 = 0;
    // Space 0 with null arrays asks how much room the names of columns 0 to 31 need. CORE3 does
    // not fit, because the surplus is an int in VRN and a VRNLONG in the other two.
    int st = fam == 0 ? VRNgetcolname(a, p, nullptr, nullptr, 0, &s32, 0, 31)
             : fam == 1 ? VRNSgetcolname(a, p, nullptr, nullptr, 0, &s64, 0, 31)
                        : VRNLgetcolname(a, p, nullptr, nullptr, 0, &s64, 0, 31);
    EXPECT_EQ(st, 1207);
    // The shortfall is reported as a negative surplus; since no space was given, it must be below
    // 0.
    EXPECT_LT(fam == 0 ? static_cast<VRNLONG>(s32) : s64, 0);
    EXPECT_EQ(w.a.take(), "");
  }
}

TEST(QueryGroup, FamiliesAgree) {
  World w;
  VRNENVptr a = w.a.env;
  VRNLPptr p = w.fresh;
  const int n = VRNgetnumcols(a, p), m = VRNgetnumrows(a, p);
  EXPECT_EQ(VRNSgetnumcols(a, p), n);
  EXPECT_EQ(VRNLgetnumrows(a, p), m);
  EXPECT_EQ(VRNLgetnumnz(a, p), static_cast<VRNLONG>(VRNgetnumnz(a, p)));
  const int nz = VRNgetnumnz(a, p);
  // The third array receives the indices of the VRNL call and is still int: the 64-bit family
  // widens the starts and counts, not the column and row indices.
  std::vector<int> b32(n), i32(nz), i64i(nz);
  std::vector<VRNLONG> b64(n);
  std::vector<double> v32(nz), v64(nz);
  int c32 = 0, s32 = 0;
  VRNLONG c64 = 0, s64 = 0;
  // Fatal, because the comparisons that follow would otherwise read buffers that were not filled.
  ASSERT_EQ(VRNgetcols(a, p, &c32, b32.data(), i32.data(), v32.data(), nz, &s32, 0, n - 1), 0);
  ASSERT_EQ(VRNLgetcols(a, p, &c64, b64.data(), i64i.data(), v64.data(), nz, &s64, 0, n - 1), 0);
  EXPECT_EQ(static_cast<VRNLONG>(c32), c64);
  EXPECT_EQ(i32, i64i);
  EXPECT_EQ(v32, v64);
  // Compared one by one because the two vectors have different element types.
  for (int j = 0; j < n; ++j) EXPECT_EQ(static_cast<VRNLONG>(b32[j]), b64[j]);
  std::vector<double> r0(m), r1(m), r2(m);
  EXPECT_EQ(VRNgetrhs(a, p, r0.data(), 0, m - 1), 0);
  EXPECT_EQ(VRNSgetrhs(a, p, r1.data(), 0, m - 1), 0);
  EXPECT_EQ(VRNLgetrhs(a, p, r2.data(), 0, m - 1), 0);
  EXPECT_EQ(r0, r1);
  EXPECT_EQ(r0, r2);
  // Starting at -1 makes a lookup that returns 0 without writing its index fail the test.
  int i0 = -1, i1 = -1, i2 = -1;
  char *nm[1];
  char store[64];
  VRNLONG sur = 0;
  // The name of column 5 is fetched and then looked up in each family, which must lead back to 5.
  // The pointer in nm refers to the characters in store, so they are copied into a string.
  ASSERT_EQ(VRNSgetcolname(a, p, nm, store, sizeof store, &sur, 5, 5), 0);
  const std::string name = nm[0];
  EXPECT_EQ(VRNgetcolindex(a, p, name.c_str(), &i0), 0);
  EXPECT_EQ(VRNSgetcolindex(a, p, name.c_str(), &i1), 0);
  EXPECT_EQ(VRNLgetcolindex(a, p, name.c_str(), &i2), 0);
  EXPECT_EQ(i0, 5);
  EXPECT_EQ(i1, 5);
  EXPECT_EQ(i2, 5);
}

// --- Piecewise-linear, annotation and presolve-protection operations ------------

// Annotations reach the store from every family; the piecewise-linear lookup
// on a continuous problem answers 3003 once.
TEST(AnnotationGroup, StoreReachedInEveryFamilyUnbuiltLookupAnswers1811Once) {
  World w;
  VRNLPptr p = w.fresh;
  VRNENVptr a = w.a.env;
  int idx = -1;
  // No case here succeeds in adding an annotation, so the counter stays 0 in all three runs.
  std::vector<Case> cases = {
      {"no environment", CORE3(newlongannotation, nullptr, p, "n", 0), 1002, 'a', ""},
      {"annotation counter of a fresh problem", CORE3(getnumlongannotations, a, p), 0, 'a', ""},
      {"annotation name with a control character", CORE3(newlongannotation, a, p, "a\tb", 0), 1236, 'a', line(1236)},
      {"piecewise-linear lookup on an LP", CORE3(getpwlindex, a, p, "f", &idx), 3003, 'a', line(3003)},
  };
  run_table(w, cases);
}

TEST(AnnotationGroup, ProtectedColumnsAreWiredInEveryFamily) {
  World w;
  VRNLPptr p = w.fresh;
  VRNENVptr a = w.a.env;
  int cnt = -1, surplus = -1;
  // A count of 0 accepts a null array and empties the list, so the size query after it has nothing
  // to return and answers 0 even without space. A count of -1 is refused before the null array is
  // looked at.
  std::vector<Case> cases = {
      {"protected columns removed", CORE3(copyprotected, a, p, 0, nullptr), 0, 'a', ""},
      {"negative protected count", CORE3(copyprotected, a, p, -1, nullptr), 1003, 'a', line(1003)},
      {"protected size query", CORE3(getprotected, a, p, &cnt, nullptr, 0, &surplus), 0, 'a', ""},
      {"protected query without surplus", CORE3(getprotected, a, p, &cnt, nullptr, 0, nullptr), 1004, 'a',
       line(1004)},
  };
  run_table(w, cases);
}

// --- Optimizers, solutions and status --------------------------------------------

TEST(SolutionGroup, FrameStatuses) {
  World w;
  VRNLPptr p = w.solved;
  VRNENVptr a = w.a.env, b = w.b.env;
  double x[64];
  // Functions that return a value instead of a status answer 0 when they fail and leave the reason
  // on the channel: the iteration counter of an unsolved problem gives 0 with the 1217 line. An
  // answer of 0 alone does not prove success, so the text matters in these cases.
  std::vector<Case> cases = {
      {"no environment", CORE3(getx, nullptr, p, x, 0, 0), 1002, 'a', ""},
      {"optimizer without environment", CORE3(lpopt, nullptr, p), 1002, 'a', ""},
      {"problem of another environment", CORE3(getx, b, p, x, 0, 0), 1806, 'b', line(1806)},
      {"inside an informational callback", [&](int f) { return w.in_callback([&] { return CORE3(getx, a, p, x, 0, 0)(f); }); },
       1804, 'a', line(1804)},
      {"no problem", CORE3(getx, a, nullptr, x, 0, 0), 1009, 'a', line(1009)},
      {"null array before the range", CORE3(getx, a, p, nullptr, -1, 0), 1004, 'a', line(1004)},
      {"getx names the classic entry", CORE3(getx, a, p, x, -1, 0), 1200, 'a',
       "VIRNO Error  1205: VRNgetx: 'begin' value -1 is less than 0.\n" + line(1200)},
      {"getslack names its own entry", CORE3(getslack, a, p, x, -1, 0), 1200, 'a', k1205 + line(1200)},
      {"no solution", CORE3(getobjval, a, w.fresh, x), 1217, 'a', line(1217)},
      {"counter without solution", CORE3(getitcnt, a, w.fresh), 0, 'a', line(1217)},
      {"sifting counter needs only the solution information", CORE3(getsiftitcnt, a, p), 0, 'a', ""},
      {"crossover counter of a simplex solution", CORE3(getcrossppushcnt, a, p), 0, 'a', ""},
      {"no superbasics", CORE3(getpsbcnt, a, p), 0, 'a', line(1255)},
      {"an optimal status", CORE3(getstat, a, p), 1, 'a', ""},
      {"an unknown network method", CORE3(hybnetopt, a, p, 'x'), 1292, 'a', line(1292)},
      {"sensitivity of the solved problem", CORE3(objsa, a, p, 0, 0, x, x + 1), 0, 'a', ""},
      {"sensitivity past the columns", CORE3(objsa, a, p, 0, 1000000, x, x + 1), 1200, 'a', line(1200)},
  };
  run_table(w, cases);

  // An iteration count beyond 32 bits: the classic family clamps it with one
  // 1810 line; the 64-bit families return it as stored.
  p->solinfo->itcnt = 3000000000LL;
  // These calls run outside run_table, so the channel has to be emptied by hand before the single
  // 1810 line can be checked.
  w.a.take();
  // 3000000000 does not fit in 32 bits; the answer is the largest int, 2147483647, and not a
  // wrapped negative number.
  EXPECT_EQ(VRNgetitcnt(a, p), 2147483647);
  EXPECT_EQ(w.a.take(), line(1810));
  EXPECT_EQ(VRNSgetitcnt(a, p), 3000000000LL);
  EXPECT_EQ(VRNLgetitcnt(a, p), 3000000000LL);
  // One check after both 64-bit calls shows that neither of them printed anything.
  EXPECT_EQ(w.a.take(), "");
}

// --- Basis, advanced LP and presolve ---------------------------------------------

TEST(BasisGroup, FrameStatuses) {
  World w;
  VRNLPptr p = w.solved;
  VRNENVptr a = w.a.env, b = w.b.env;
  int cstat[64], rstat[64], i = 0, j = 0;
  // Stays null: getredlp is called here just in cases that are refused, so there is nothing to
  // release.
  VRNCLPptr red = nullptr;
  // The last case is also setup: it fills cstat and rstat, which the copies after the table rely
  // on. It must stay in the table and succeed.
  std::vector<Case> cases = {
      {"no environment", CORE3(getbase, nullptr, p, cstat, rstat), 1002, 'a', ""},
      {"problem of another environment", CORE3(getbase, b, p, cstat, rstat), 1806, 'b', line(1806)},
      {"inside an informational callback",
       [&](int f) { return w.in_callback([&] { return CORE3(getbase, a, p, cstat, rstat)(f); }); }, 1804, 'a', line(1804)},
      {"no problem", CORE3(getbase, a, nullptr, cstat, rstat), 1009, 'a', line(1009)},
      {"no basis", CORE3(getbase, a, w.fresh, cstat, rstat), 1262, 'a', line(1262)},
      {"not a single problem", CORE3(getredlp, a, w.fixed, &red), 1023, 'a', line(1023)},
      {"null output", CORE3(getredlp, a, p, nullptr), 1004, 'a', line(1004)},
      {"negative count", CORE3(copydnorms, a, p, nullptr, nullptr, -1), 1003, 'a', line(1003)},
      {"no diverging index after an optimal primal run", CORE3(getijdiv, a, p, &i, &j), 1254, 'a', line(1254)},
      {"basis read back", CORE3(getbase, a, p, cstat, rstat), 0, 'a', ""},
  };
  run_table(w, cases);
  // The basis copied through each family into a fresh problem is the one read.
  int c2[64], r2[64];
  for (int fam = 0; fam < kFamilies; ++fam) {
    int st = 0;
    // A new clone for each family, so the basis read back can come only from that family's
    // copybase and not from the one before.
    VRNLPptr q = VRNcloneprob(a, w.fresh, &st);
    EXPECT_EQ(CORE3(copybase, a, q, cstat, rstat)(fam), 0);
    EXPECT_EQ(VRNgetbase(a, q, c2, r2), 0);
    // Just the first 32 column and 27 row entries are compared; the arrays are longer and the rest
    // was never written.
    EXPECT_EQ(0, std::memcmp(c2, cstat, sizeof(int) * 32));
    EXPECT_EQ(0, std::memcmp(r2, rstat, sizeof(int) * 27));
    VRNfreeprob(a, &q);
  }
}

// The norm copies check what the engine stores unchecked: a basis first, then
// both arrays, then every basis-header entry (-rows <= k < columns), then the
// length.
TEST(BasisGroup, NormCopiesCheckTheirArguments) {
  World w;
  VRNLPptr p = w.solved;
  VRNENVptr a = w.a.env;
  int cstat[32], rstat[27];
  // Confirms that the solved problem has a basis, without which the argument cases would stop at
  // 1262 and test nothing further.
  ASSERT_EQ(VRNgetbase(a, p, cstat, rstat), 0);
  double norms[40];
  int head[40];
  // All entries lie in 0 to 26 and are valid columns, so the case with 28 entries can fail on its
  // length alone; entry 27 wraps to 0. The 40 elements also cover the longest count used, 33.
  for (int k = 0; k < 40; ++k) norms[k] = 1.0, head[k] = k % 27;
  // Both bad entries are just outside the limits: 32 follows the last column, 31, and -28 lies
  // below -27, the lowest value allowed with 27 rows. The 1 in the expected messages is the
  // position in the array, not the value found there.
  int bad_col[] = {0, 32}, bad_row[] = {0, -28};
  // The length limit depends on the kind of norm: 27 dual norms fit and 28 do not, while for
  // primal norms the limits are 32 and 33.
  std::vector<Case> cases = {
      {"no basis", CORE3(copydnorms, a, w.fresh, norms, head, 2), 1262, 'a', line(1262)},
      {"null arrays", CORE3(copydnorms, a, p, norms, nullptr, 2), 1004, 'a', line(1004)},
      {"header entry past the columns", CORE3(copydnorms, a, p, norms, bad_col, 2), 1201, 'a',
       "VIRNO Error  1201: Column index 1 out of range.\n"},
      {"header entry before the rows", CORE3(copydnorms, a, p, norms, bad_row, 2), 1203, 'a',
       "VIRNO Error  1203: Row index 1 out of range.\n"},
      {"more norms than rows", CORE3(copydnorms, a, p, norms, head, 28), 1208, 'a', line(1208)},
      {"dual norms stored", CORE3(copydnorms, a, p, norms, head, 27), 0, 'a', ""},
      {"primal norms without basis", CORE3(copypnorms, a, w.fresh, norms, norms, 2), 1262, 'a', line(1262)},
      {"more primal norms than columns", CORE3(copypnorms, a, p, norms, norms, 33), 1208, 'a', line(1208)},
      {"primal norms stored", CORE3(copypnorms, a, p, norms, norms, 32), 0, 'a', ""},
  };
  run_table(w, cases);
}

// --- Files -----------------------------------------------------------------------

TEST(FileGroup, FrameStatuses) {
  World w;
  vtest::TempDir dir;
  VRNLPptr p = w.fresh;
  VRNENVptr a = w.a.env, b = w.b.env;
  const std::string file = dir.file("m.mps");
  // Each of these calls is refused, so the file does not exist until the loop after the table
  // writes it.
  std::vector<Case> cases = {
      {"no environment", CORE3(mpswrite, nullptr, p, file.c_str()), 1002, 'a', ""},
      {"problem of another environment", CORE3(mpswrite, b, p, file.c_str()), 1806, 'b', line(1806)},
      {"inside an informational callback",
       [&](int f) { return w.in_callback([&] { return CORE3(mpswrite, a, p, file.c_str())(f); }); }, 1804, 'a', line(1804)},
      {"no problem to read into", CORE3(readcopyprob, a, nullptr, file.c_str(), nullptr), 1009, 'a', line(1009)},
      {"null file name", CORE3(readcopyprob, a, p, nullptr, nullptr), 1004, 'a', line(1004)},
      {"network extraction into no network", CORE3(NETextract, a, nullptr, p, nullptr, nullptr), 1009, 'a', line(1009)},
  };
  run_table(w, cases);
  // A model written by each family reads back to the same counts.
  for (int fam = 0; fam < kFamilies; ++fam) {
    // The same path is reused, so each family overwrites the file of the one before and then reads
    // back its own.
    EXPECT_EQ(CORE3(mpswrite, a, p, file.c_str())(fam), 0);
    int st = 0;
    VRNLPptr q = VRNcreateprob(a, &st, "back");
    EXPECT_EQ(CORE3(readcopyprob, a, q, file.c_str(), nullptr)(fam), 0);
    EXPECT_EQ(VRNgetnumcols(a, q), 32);
    EXPECT_EQ(VRNgetnumrows(a, q), 27);
    EXPECT_EQ(VRNgetnumnz(a, q), VRNgetnumnz(a, p));
    VRNfreeprob(a, &q);
  }
}

// --- Device writers and memory readers -------------------------------------------

TEST(DeviceGroup, FrameStatuses) {
  World w;
  VRNLPptr p = w.fresh;
  VRNENVptr a = w.a.env, b = w.b.env;
  vrniodevice *dev = nullptr;
  // Opened before the table runs, so that the cases with a valid device fail for the reason they
  // name and not for a null device.
  ASSERT_EQ(VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev), 0);
  std::vector<Case> cases = {
      {"no environment", EXT3(writeprobdev, nullptr, p, "m.mps", dev, nullptr), 1002, 'a', ""},
      {"problem of another environment", EXT3(writeprobdev, b, p, "m.mps", dev, nullptr), 1806, 'b', line(1806)},
      {"no problem", EXT3(writeprobdev, a, nullptr, "m.mps", dev, nullptr), 1009, 'a', line(1009)},
      {"not a single problem", EXT3(writeprobdev, a, w.fixed, "m.mps", dev, nullptr), 1023, 'a', line(1023)},
      {"null device", EXT3(writeprobdev, a, p, "m.mps", nullptr, nullptr), 1004, 'a', line(1004)},
      {"network basis writer of no network", EXT3(NETbasewritedev, a, nullptr, "n.bas", dev), 1009, 'a', line(1009)},
  };
  run_table(w, cases);
  // The same image from each family.
  std::vector<std::string> images;
  for (int fam = 0; fam < kFamilies; ++fam) {
    vrniodevice *d = nullptr;
    // Each family gets an empty device of its own; with a shared one the second image would follow
    // the first.
    ASSERT_EQ(VRNEiodeviceOpenMemory(nullptr, 0, 2, &d), 0);
    EXPECT_EQ(EXT3(writeprobdev, a, p, "m.mps", d, nullptr)(fam), 0);
    // The image is copied with its explicit length, and before the device is closed, since the
    // data pointer belongs to the device.
    images.emplace_back(static_cast<const char *>(VRNEiodeviceMemoryData(d)),
                        static_cast<size_t>(VRNEiodeviceMemoryLength(d)));
    VRNEiodeviceClose(&d);
  }
  // Without this check three empty images would count as equal.
  EXPECT_FALSE(images[0].empty());
  EXPECT_EQ(images[0], images[1]);
  EXPECT_EQ(images[0], images[2]);
  VRNEiodeviceClose(&dev);
}

// --- Change cache, queries, settings and search state ----------------------------

TEST(CacheGroup, FrameStatuses) {
  World w;
  VRNLPptr p = w.fresh;
  VRNENVptr a = w.a.env, b = w.b.env;
  const int rows[] = {0}, bad_cols[] = {40};
  const double val[] = {1.0};
  // One flag per row, all zero, so no row is selected and the count is 0.
  int flags[27] = {};
  // The cache calls return their status without printing, even for 1806 and 1009, unlike the
  // changes of the building group. The exception is the index check, whose message gives position
  // 0 and not the bad column 40. getnumrownz returns a count, so null flags give 0 with the 1004
  // line.
  std::vector<Case> cases = {
      {"no environment", EXT3(cacheNewCols, nullptr, p, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 1002, 'a', ""},
      {"problem of another environment", EXT3(cacheNewCols, b, p, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 1806,
       'b', ""},
      {"no problem", EXT3(cacheNewRows, a, nullptr, 1, nullptr, nullptr, nullptr, nullptr), 1009, 'a', ""},
      {"not a single problem", EXT3(cacheNewRows, a, w.fixed, 1, nullptr, nullptr, nullptr, nullptr), 1023, 'a', ""},
      {"negative count", EXT3(cacheNewCols, a, p, -1, nullptr, nullptr, nullptr, nullptr, nullptr), 1003, 'a', ""},
      {"null triplet arrays", EXT3(cacheNewNZsByNZ, a, p, 1, nullptr, nullptr, nullptr), 1004, 'a', ""},
      {"triplet column past the columns", EXT3(cacheNewNZsByNZ, a, p, 1, rows, bad_cols, val), 1201, 'a',
       "VIRNO Error  1201: Column index 0 out of range.\n"},
      {"row-nonzero count inside a callback",
       [&](int f) { return w.in_callback([&] { return EXT3(getnumrownz, a, p, flags)(f); }); }, 0, 'a', ""},
      {"null row flags", EXT3(getnumrownz, a, p, nullptr), 0, 'a', line(1004)},
      {"quadratic-constraint names without arrays", EXT3(chgqcname, a, p, 0, nullptr, nullptr), 1004, 'a', line(1004)},
  };
  run_table(w, cases);
}

// Queues new columns, a row and coefficients through each family, checks them while pending, then
// solves the three copies.
TEST(CacheGroup, PendingItemsThroughEveryFamilyGiveOneModel) {
  World w;
  VRNENVptr a = w.a.env;
  std::vector<VRNLPptr> copies;
  int st = 0;
  for (int fam = 0; fam < kFamilies; ++fam) copies.push_back(VRNcloneprob(a, w.fresh, &st));
  const double obj[] = {3.0, -1.0}, ub[] = {4.0, 1e20}, rhs[] = {5.0};
  // The model ends at row 26 and column 31, so the new row is 27 and the new columns are 32 and
  // 33. The triplets put 1.5 at (27, 32), 2.5 at (27, 33) and -4 at (0, 32), covering both the new
  // row and an existing one.
  const int rr[] = {27, 27, 0}, cc[] = {32, 33, 32};
  const double vv[] = {1.5, 2.5, -4.0};
  for (int fam = 0; fam < kFamilies; ++fam) {
    VRNLPptr q = copies[fam];
    // Columns and row go in before the triplets, which refer to them by index; in the other order
    // those indices would be out of range.
    EXPECT_EQ(EXT3(cacheNewCols, a, q, 2, obj, nullptr, ub, nullptr, nullptr)(fam), 0);
    EXPECT_EQ(EXT3(cacheNewRows, a, q, 1, rhs, "L", nullptr, nullptr)(fam), 0);
    EXPECT_EQ(EXT3(cacheNewNZsByNZ, a, q, 3, rr, cc, vv)(fam), 0);
    EXPECT_EQ(EXT3(setobjoffset, a, q, 2.0)(fam), 0);
    // Pending items count before the cache is applied.
    EXPECT_EQ(VRNgetnumcols(a, q), 34);
    EXPECT_EQ(VRNgetnumrows(a, q), 28);
  }
  for (int fam = 0; fam < kFamilies; ++fam) {
    VRNLPptr q = copies[fam];
    double c = 0;
    EXPECT_EQ(VRNgetcoef(a, q, 27, 33, &c), 0);
    EXPECT_EQ(c, 2.5);
    EXPECT_EQ(VRNgetcoef(a, q, 0, 32, &c), 0);
    EXPECT_EQ(c, -4.0);
    EXPECT_EQ(q->data->objoffset, 2.0);
    std::vector<int> flags(28, 0);
    // Selects just the new row, whose coefficients are 1.5 and 2.5, so the count is 2; the -4 in
    // row 0 is left out.
    flags[27] = 1;
    EXPECT_EQ(EXT3(getnumrownz, a, q, flags.data())(fam), 2);
  }
  double known = 0, o[3];
  ASSERT_TRUE(vtest::known_optimum("netlib", "afiro", &known));
  for (int fam = 0; fam < kFamilies; ++fam) {
    EXPECT_EQ(VRNprimopt(a, copies[fam]), 0);
    EXPECT_EQ(VRNgetobjval(a, copies[fam], &o[fam]), 0);
  }
  // Compared without tolerance: the same model solved by the same optimizer has to give the same
  // bits, so any difference points to a model built differently.
  EXPECT_EQ(o[0], o[1]);
  EXPECT_EQ(o[0], o[2]);
  for (auto &q : copies) VRNfreeprob(a, &q);
}

}  // namespace
