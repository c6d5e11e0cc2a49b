// Cover probing and the common consequences of a disjunction: the worked cases
// (a literal forcing an overweight cover is fixed, a light knapsack yields
// nothing, cliques shared by every term fix their other members, bounds common to
// all terms), the log line, and brute force over small generated models: every
// fixing and bound derived holds at every feasible point (for a disjunction: at
// every feasible point where some term holds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/structure/cliques.h"
#include "mip_fixture.h"
#include "mip/structure/cover_probe.h"
#include "mip/structure/implications.h"
#include "mip/records/object.h"
#include "presolve/presolve.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Exercises cover probing and disjunction consequences, mostly in two styles. Worked cases build a
// small model with cliques, call one pass and compare bounds and counts. Brute-force cases
// remember the starting model, let the pass narrow the bounds, then enumerate points and require
// the feasible ones to lie inside the result. Cover tests call the row pass on plain arrays, while
// Mip supplies a prepared object for the driver and the disjunction calls. Literals share one
// encoding: j + 1 is column j at 1 and -(j + 1) is column j at 0.
Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

struct Table {
  Environment *env;
  CliqueTable *t = nullptr;
  // EXPECT is used because gtest's ASSERT macros return from the enclosing function, which a
  // constructor does not allow.
  Table(Environment *e, int n) : env(e) { EXPECT_EQ(mip_clique_table_create(env, &t, n, 1, nullptr), 0); }
  ~Table() { mip_clique_table_free(&t, nullptr); }
  // Takes the literals by value because the table is handed a mutable pointer; the caller's list
  // stays as it was for later checks.
  void add(std::vector<int32_t> lits, int kind = CLIQUE_KIND_ROW) {
    EXPECT_EQ(mip_clique_table_add(env, t, static_cast<int>(lits.size()), lits.data(), kind, nullptr, nullptr), 0);
  }
};

// Turns a dense row into the index and value lists the pass takes, dropping zeros, and returns the
// pass's status. The column count comes from types, so row must not be longer than types. Bounds
// are narrowed in place in lb and ub; callers that need the old ones must copy them first. No
// implication store is passed, so the cliques are the only extra structure.
int probe(Environment *env, const std::vector<double> &row, char sense, double rhs, const std::string &types,
          std::vector<double> &lb, std::vector<double> &ub, const CliqueTable *t, int64_t *fixed, int64_t *tight) {
  std::vector<int32_t> cols;
  std::vector<double> vals;
  for (int j = 0; j < static_cast<int>(row.size()); ++j)
    if (row[j] != 0) {
      cols.push_back(j);
      vals.push_back(row[j]);
    }
  const int n = static_cast<int>(types.size());
  return mip_cover_probe_row(env, rhs, types.data(), types.data(), lb.data(), ub.data(), static_cast<int>(cols.size()),
                             sense, cols.data(), vals.data(), t, nullptr, nullptr, n + 1, n, nullptr, fixed, tight);
}

TEST(CoverProbing, CliqueForcingAnOverweightCoverFixesTheLiteral) {
  vtest::TestEnv env;
  // 3x0 + 3x1 + 3x2 <= 5 with the clique {not x0, not x1, y}: y = 1 forces x0
  // and x1 to 1, weight 6 > 5, so y is 0.
  Table t(env, 4);
  // Literal 4 is column 3, which has coefficient 0 in the row, so its fixing can come only through
  // the clique.
  t.add({-1, -2, 4});
  std::vector<double> lb(4, 0.0), ub(4, 1.0);
  int64_t fixed = 0, tight = 0;
  ASSERT_EQ(probe(env, {3, 3, 3, 0}, 'L', 5, "BBBB", lb, ub, t.t, &fixed, &tight), 0);
  EXPECT_EQ(ub[3], 0.0);
  EXPECT_EQ(fixed, 1);
  EXPECT_EQ(tight, 0);
  // The same as a >= row: -3x0 - 3x1 - 3x2 >= -5.
  std::vector<double> lb2(4, 0.0), ub2(4, 1.0);
  // Cleared so that the count checked below belongs to the second call alone.
  fixed = 0;
  ASSERT_EQ(probe(env, {-3, -3, -3, 0}, 'G', -5, "BBBB", lb2, ub2, t.t, &fixed, &tight), 0);
  EXPECT_EQ(ub2[3], 0.0);
  EXPECT_EQ(fixed, 1);
}

TEST(CoverProbing, LightKnapsackYieldsNothing) {
  vtest::TestEnv env;
  Table t(env, 4);
  t.add({-1, -2, 4});
  std::vector<double> lb(4, 0.0), ub(4, 1.0);
  int64_t fixed = 0, tight = 0;
  // The three weights sum to 2 + 2 + 1 = 5, exactly the right-hand side, so no set of columns is
  // overweight and the forced weight of 4 proves nothing.
  ASSERT_EQ(probe(env, {2, 2, 1, 0}, 'L', 5, "BBBB", lb, ub, t.t, &fixed, &tight), 0);
  EXPECT_EQ(fixed + tight, 0);
  EXPECT_EQ(ub, std::vector<double>(4, 1.0));
}

// Brute force: a knapsack row and set-packing rows over up to 10 binaries; the
// packing rows are the clique table.  Every fixing holds at every feasible point.
TEST(CoverProbing, BruteForceFixingsHold) {
  vtest::TestEnv env;
  std::mt19937 rng(99);
  int fixings = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 5 + static_cast<int>(rng() % 6);
    std::vector<double> row(n, 0.0);
    for (int j = 0; j < n; ++j)
      if (rng() % 4) row[j] = static_cast<double>(static_cast<int>(rng() % 13) - 4);
    // Coefficients run from -4 to 8, with about one column in four left out. The cast to int comes
    // before the subtraction, since unsigned arithmetic would wrap instead of going negative.
    const char sense = "LGE"[rng() % 3];
    double rhs = static_cast<double>(static_cast<int>(rng() % 15) - 2);
    // Packing cliques: random literals of distinct columns.
    Table t(env, n);
    std::vector<std::vector<int32_t>> cliques;
    const int nc = 1 + static_cast<int>(rng() % 4);
    for (int q = 0; q < nc; ++q) {
      std::vector<int32_t> lits;
      for (int j = 0; j < n; ++j)
        if (rng() % 3 == 0) lits.push_back(rng() % 2 ? j + 1 : -(j + 1));
      // A clique says that at most one literal is true, which a list of fewer than two literals
      // satisfies anyway.
      if (lits.size() < 2) continue;
      t.add(lits);
      cliques.push_back(lits);
    }
    std::vector<double> lb(n, 0.0), ub(n, 1.0);
    for (int j = 0; j < n; ++j) {
      // The else keeps a column from getting both upper bound 0 and lower bound 1, so the starting
      // box is never empty.
      if (rng() % 10 == 0) ub[j] = 0;
      else if (rng() % 10 == 0) lb[j] = 1;
    }
    const std::string types(static_cast<size_t>(n), 'B');
    // The pass narrows the copies. lb and ub must stay as generated because they decide
    // feasibility below; testing points against the narrowed bounds would make the check prove
    // itself.
    std::vector<double> nlb = lb, nub = ub;
    int64_t fixed = 0, tight = 0;
    ASSERT_EQ(probe(env, row, sense, rhs, types, nlb, nub, t.t, &fixed, &tight), 0);
    int changed = 0;
    // Fixing a binary moves one of its two bounds, so the number of moved bounds has to agree with
    // the reported count.
    for (int j = 0; j < n; ++j) changed += (nlb[j] != lb[j]) + (nub[j] != ub[j]);
    EXPECT_EQ(changed, fixed) << "trial " << trial;
    fixings += changed;
    // With n between 5 and 10 this visits at most 1024 assignments, bit j of mask being the value
    // of column j.
    for (int mask = 0; mask < (1 << n); ++mask) {
      bool ok = true;
      double act = 0;
      for (int j = 0; j < n; ++j) {
        const int x = (mask >> j) & 1;
        ok = ok && x >= lb[j] && x <= ub[j];
        act += row[j] * x;
      }
      if (sense == 'L') ok = ok && act <= rhs + 1e-9;
      if (sense == 'G') ok = ok && act >= rhs - 1e-9;
      if (sense == 'E') ok = ok && std::fabs(act - rhs) <= 1e-9;
      for (const auto &c : cliques) {
        int trues = 0;
        for (int32_t l : c) {
          const int x = (mask >> (std::abs(l) - 1)) & 1;
          // A negative literal is true when its column is 0: for l = -2 and column 1 at 0 this
          // adds 1.
          trues += l > 0 ? x : 1 - x;
        }
        ok = ok && trues <= 1;
      }
      // A trial without a feasible point checks nothing here, as any fixing is valid for an empty
      // set.
      if (!ok) continue;
      for (int j = 0; j < n; ++j) {
        const int x = (mask >> j) & 1;
        EXPECT_TRUE(x >= nlb[j] && x <= nub[j]) << "trial " << trial << " column " << j;
      }
    }
  }
  EXPECT_GT(fixings, 20);  // the generated cases do lead to fixings
}

// Brute force with implications: a knapsack row over binaries and an integer
// target t in [0, 10]; the model's other constraints are implications "binary at
// v implies t <= b (or >= b)".  Every bound on t and every implication the pass
// adds holds at every feasible point of that model.
TEST(CoverProbing, BruteForceTargetBoundsAndNewImplicationsHold) {
  vtest::TestEnv env;
  std::mt19937 rng(4242);
  int derived = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int nb = 3 + static_cast<int>(rng() % 5);
    // The target is the last column, so indices 0 to nb - 1 are the binaries and the same index
    // works in the bounds, the types and the store.
    const int n = nb + 1, t = nb;
    std::vector<double> row(n, 0.0);
    for (int j = 0; j < nb; ++j) row[j] = static_cast<double>(1 + static_cast<int>(rng() % 6)) * (rng() % 4 ? 1 : -1);
    const double rhs = static_cast<double>(static_cast<int>(rng() % 8));
    const char sense = rng() % 3 ? 'L' : 'G';
    std::vector<double> lb(n, 0.0), ub(n, 1.0);
    ub[t] = 10;
    std::string types(static_cast<size_t>(nb), 'B');
    types += 'I';
    ImplicationStore *store = nullptr;
    ASSERT_EQ(mip_create_implications(env, &store, 1, n, 16, 1000), 0);
    // One implication on the target: when binary s has value v, t is at most b for sense 'U' and
    // at least b for 'L'. The target is not stored because the model's implications all share it.
    struct Imp { int s, v; char sense; double b; };
    std::vector<Imp> model;
    // Up to 2 * nb draws may repeat a source or clash. For example, x0 = 1 giving both t <= 2 and
    // t >= 7 leaves no point with x0 = 1, which the pass may turn into a fixing.
    const int count = 1 + static_cast<int>(rng() % (2 * nb));
    for (int q = 0; q < count; ++q) {
      Imp i{static_cast<int>(rng() % nb), static_cast<int>(rng() % 2), rng() % 2 ? 'U' : 'L',
            static_cast<double>(1 + static_cast<int>(rng() % 9))};
      model.push_back(i);
      // Each implication goes into both the store and model, so the enumeration judges the pass by
      // the same constraints it was given.
      ASSERT_EQ(mip_add_implication(env, store, lb.data(), ub.data(), i.s, t, i.b, 'I', i.sense, i.v, 0), 0);
    }
    std::vector<double> nlb = lb, nub = ub;
    int64_t fixed = 0, tight = 0;
    std::vector<int32_t> cols;
    std::vector<double> vals;
    for (int j = 0; j < nb; ++j) {
      cols.push_back(j);
      vals.push_back(row[j]);
    }
    // The row has only the nb binaries, while the column count n also covers the target. The
    // clique table is null, so here conclusions about t have to come through the store.
    ASSERT_EQ(mip_cover_probe_row(env, rhs, types.data(), types.data(), nlb.data(), nub.data(), nb, sense, cols.data(),
                                  vals.data(), nullptr, store, nullptr, n + 1, n, nullptr, &fixed, &tight),
              0);
    derived += static_cast<int>(fixed + tight);
    // Every implication of the store after the pass (the model's and the new ones).
    std::vector<Imp> after;
    // Read after the pass, so the list mixes the implications given with those added. Entries
    // whose bound reaches 1e75 in magnitude are left out of the check.
    for (int64_t e = 0; e < mip_implications_count(store); ++e) {
      int32_t src = 0, sv = 0, tg = 0, tag = 0;
      char sn = 0;
      double b = 0;
      mip_implication_get(store, e, &src, &sv, &tg, &sn, &b, &tag);
      if (std::fabs(b) < 1e75) after.push_back({src, sv, sn, b});
    }
    // The target is an integer column in [0, 10], so eleven values per assignment cover all its
    // points.
    for (int mask = 0; mask < (1 << nb); ++mask)
      for (int tv = 0; tv <= 10; ++tv) {
        double act = 0;
        for (int j = 0; j < nb; ++j) act += row[j] * ((mask >> j) & 1);
        bool ok = sense == 'L' ? act <= rhs + 1e-9 : act >= rhs - 1e-9;
        auto holds = [&](const Imp &i) {
          // When the source binary has the other value, the implication demands nothing and counts
          // as satisfied.
          if (((mask >> i.s) & 1) != i.v) return true;
          return i.sense == 'U' ? tv <= i.b + 1e-9 : tv >= i.b - 1e-9;
        };
        // Feasibility uses model and not after; otherwise a wrongly added implication would remove
        // the very points that disprove it.
        for (const Imp &i : model) ok = ok && holds(i);
        if (!ok) continue;
        for (int j = 0; j < nb; ++j) {
          const int x = (mask >> j) & 1;
          EXPECT_TRUE(x >= nlb[j] && x <= nub[j]) << "trial " << trial << " binary " << j;
        }
        EXPECT_TRUE(tv >= nlb[t] - 1e-9 && tv <= nub[t] + 1e-9) << "trial " << trial << " target";
        for (const Imp &i : after) EXPECT_TRUE(holds(i)) << "trial " << trial << " implication on " << i.s;
      }
    mip_free_implications(env, &store);
  }
  // Guards against a pass that derives nothing and so would satisfy the checks above trivially.
  EXPECT_GT(derived, 20);
}

TEST(CoverProbing, WorkspaceAndCandidates) {
  vtest::TestEnv env;
  CoverProbeWorkspace *w = mip_cover_workspace_create(env);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(mip_cover_workspace_reserve(env, w, 10), 0);
  EXPECT_EQ(w->capacity, 10);
  // Freshly reserved accumulators and marks must read as zero before a first use.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(w->acc0[i], 0.0);
    EXPECT_EQ(w->acc1[i], 0.0);
    EXPECT_EQ(w->mark_lower[i], 0);
    EXPECT_EQ(w->mark_upper[i], 0);
  }
  for (const void *p : {static_cast<const void *>(w->complemented), static_cast<const void *>(w->acc0),
                        static_cast<const void *>(w->mark_upper)})
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  // Adds enough candidates to test growth, with values computed from i so that any entry can be
  // checked afterwards.
  for (int i = 0; i < 1500; ++i) ASSERT_EQ(mip_cover_add_candidate(env, w, i, -(i + 1), 0.5 * i), 0);
  EXPECT_EQ(w->candidate_count, 1500);
  // 2048 is the smallest power of two that holds 1500 entries; the next two checks look at a late
  // and an early entry to see that contents survive.
  EXPECT_EQ(w->candidate_capacity, 2048);
  EXPECT_EQ(w->candidate_targets[1499], -1500);
  EXPECT_EQ(w->candidate_bounds[3], 1.5);
  mip_cover_workspace_free(env, &w);
  EXPECT_EQ(w, nullptr);
}

TEST(Lattice, RoundingOntoTheLattice) {
  // Each pair is a step and an offset: {2, 1} allows the odd numbers, so 6 rounds down to 5 and up
  // to 7, and {3, 0} allows multiples of 3, so 4 rounds up to 6. A step of 0 leaves the value
  // alone.
  const VarGcdPair pairs[3] = {{2.0, 1.0}, {0.0, 0.0}, {3.0, 0.0}};
  EXPECT_EQ(pre_vargcd_round_down(pairs, 0, 6.0, 1e-5), 5.0);
  EXPECT_EQ(pre_vargcd_round_up(pairs, 0, 6.0, 1e-5), 7.0);
  EXPECT_EQ(pre_vargcd_round_up(pairs, 2, 4.0, 1e-5), 6.0);
  EXPECT_EQ(pre_vargcd_round_up(pairs, 2, 6.00001, 1e-5), 6.0);   // within the tolerance
  EXPECT_EQ(pre_vargcd_round_down(pairs, 1, 6.5, 1e-5), 6.5);    // no lattice
  EXPECT_EQ(pre_vargcd_round_down(pairs, 0, 1e21, 1e-5), 1e21);  // infinite
  // Without a pair array the value comes back unchanged, so callers need not test for it.
  EXPECT_EQ(pre_vargcd_round_down(nullptr, 0, 6.5, 1e-5), 6.5);
}

// ---------------------------------------------------------------------------
// Driver and disjunctions on a MIP object

struct Mip : miptest::DenseMip {
  Mip(std::vector<double> lb, std::vector<double> ub, const char *types, std::vector<std::vector<double>> rows,
      std::string sense, std::vector<double> rhs, int display = 2)
      : miptest::DenseMip(lb, ub, types, rows, sense, rhs, {}, {{VRN_PARAM_MIPDISPLAY, display}}) {
    // Both preparation steps run here so that a test can add cliques and use object() right after
    // construction.
    prepare();
    clique_table();
  }
};

TEST(CoverProbing, DriverFixesAndPrints) {
  // The display level may change only the log line; the fixing and its count must be the same for
  // both settings.
  for (int display : {2, 0}) {
    SCOPED_TRACE(display);
    Mip m({0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB", {{3, 3, 3, 0}}, "L", {5}, display);
    m.clique({-1, -2, 4});
    // Drops text captured while the model was prepared, so a match below comes from the probing
    // call.
    m.out.text.clear();
    // Starting from -1 shows that the driver sets its counts: adding one fixing to -1 would give 0
    // and fail the check.
    int64_t fixed = -1, tight = -1;
    ASSERT_EQ(mip_cover_probing(E(m.env), L(m.lp), m.object(), nullptr, 1, nullptr, &fixed, &tight), 0);
    EXPECT_EQ(m.object()->upper_bounds[3], 0.0);
    EXPECT_EQ(fixed, 1);
    const bool printed = m.out.text.find("Cover probing fixed 1 vars, tightened ") != std::string::npos;
    EXPECT_EQ(printed, display != 0) << m.out.text;
  }
}

// One disjunction and its expected result. Term i is made of cols[i], vals[i] and kinds[i]: '1'
// and '0' put a binary at that value, 'G' and 'L' bound the column from below or above by vals[i].
struct TermCase {
  const char *name;
  std::vector<int32_t> cols;
  std::vector<double> vals;
  std::string kinds;
  int check;
  // expected bounds of the columns afterwards
  std::vector<double> lb, ub;
};

// A bound survives only if all terms give it, in its weakest form: x4 >= 3 or x4 >= 5 leaves x4 >=
// 3, and x4 <= 7 or x4 <= 2 leaves x4 <= 7. In the first case x0 = 1 and x1 = 1 each exclude x3
// through a different clique, so x3 is 0.
TEST(Disjunction, CommonConsequences) {
  // Columns 0..3 binary, 4 and 5 continuous in [0, 10]; cliques {x0, x3}, {x1, x3}.
  const TermCase cases[] = {
      {"both terms exclude x3", {0, 1}, {0, 0}, "11", 0, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 10, 10}},
      {"the weaker common bound", {4, 4}, {3, 5}, "GG", 0, {0, 0, 0, 0, 3, 0}, {1, 1, 1, 1, 10, 10}},
      {"nothing common", {4, 5}, {3, 1}, "GG", 0, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 10, 10}},
      {"upper bounds", {4, 4}, {7, 2}, "LL", 0, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 7, 10}},
      {"a single term is applied", {2}, {0}, "1", 0, {0, 0, 1, 0, 0, 0}, {1, 1, 1, 1, 10, 10}},
      {"x0 = 0 or x0 = 1 says nothing", {0, 0}, {0, 0}, "01", 0, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 10, 10}},
  };
  for (const TermCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The row's largest activity is 4 + 20 = 24 against a right-hand side of 100, so it never
    // binds and the results come from the terms and cliques alone.
    Mip m({0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 10, 10}, "BBBBCC", {{1, 1, 1, 1, 1, 1}}, "L", {100});
    m.clique({1, 4});
    m.clique({2, 4});
    int64_t fixed = -1, tight = -1;
    ASSERT_EQ(mip_disjunction_consequences(E(m.env), L(m.lp), m.object(), static_cast<int>(c.cols.size()),
                                           c.cols.data(), c.vals.data(), c.kinds.data(), c.check, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, &fixed, &tight),
              0);
    // All six columns are compared, so a change to a column outside the terms is caught too.
    for (int j = 0; j < 6; ++j) {
      EXPECT_EQ(m.object()->lower_bounds[j], c.lb[static_cast<size_t>(j)]) << j;
      EXPECT_EQ(m.object()->upper_bounds[j], c.ub[static_cast<size_t>(j)]) << j;
    }
  }
}

TEST(Disjunction, CheckFlagAndLentArrays) {
  Mip m({0, 0, 0, 0, 0}, {1, 1, 1, 0, 10}, "BBBBC", {{1, 1, 1, 1, 1}}, "L", {100});
  m.clique({1, 2});
  // x3 = 0 already holds: with the check nothing is derived.
  const int32_t cols[] = {3, 0};
  const double vals[] = {0, 0};
  const char kinds[] = {'0', '1'};
  std::vector<int32_t> ll(5), ul(5), lm(5, 0), um(5, 0);
  std::vector<double> lv(5), uv(5);
  int64_t fixed = -1, tight = -1;
  // A term that already holds satisfies the disjunction, so nothing may be concluded from x0 = 1,
  // such as x1 = 0.
  ASSERT_EQ(mip_disjunction_consequences(E(m.env), L(m.lp), m.object(), 2, cols, vals, kinds, 1, ll.data(), ul.data(),
                                         lm.data(), um.data(), lv.data(), uv.data(), &fixed, &tight),
            0);
  EXPECT_EQ(fixed + tight, 0);
  EXPECT_EQ(m.object()->upper_bounds[1], 1.0);
  // Without it: x3 = 0 and x0 = 1 share nothing with x1 (x3's cliques are none).
  const int32_t cols2[] = {0, 0};
  const char kinds2[] = {'1', '1'};
  ASSERT_EQ(mip_disjunction_consequences(E(m.env), L(m.lp), m.object(), 2, cols2, vals, kinds2, 0, ll.data(),
                                         ul.data(), lm.data(), um.data(), lv.data(), uv.data(), &fixed, &tight),
            0);
  EXPECT_EQ(m.object()->lower_bounds[0], 1.0);
  EXPECT_EQ(m.object()->upper_bounds[1], 0.0);
  EXPECT_EQ(fixed, 2);
  // The lent marks are zero again.
  EXPECT_EQ(lm, std::vector<int32_t>(5, 0));
  EXPECT_EQ(um, std::vector<int32_t>(5, 0));
}

// Brute force: binaries with packing cliques, random disjunctions of binary
// and bound terms; at every feasible point where some term holds, the new
// bounds hold.
TEST(Disjunction, BruteForceConsequencesHold) {
  std::mt19937 rng(5);
  int derived = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const int nb = 4 + static_cast<int>(rng() % 5);
    const int n = nb + 1;  // one integer column in [0, 4]
    std::string types(static_cast<size_t>(nb), 'B');
    types += 'I';
    std::vector<double> lb(n, 0.0), ub(n, 1.0);
    ub[nb] = 4;
    Mip m(lb, ub, types.c_str(), {std::vector<double>(n, 1.0)}, "L", {100});
    std::vector<std::vector<int32_t>> cliques;
    for (int q = 0; q < 3; ++q) {
      std::vector<int32_t> lits;
      for (int j = 0; j < nb; ++j)
        if (rng() % 3 == 0) lits.push_back(rng() % 2 ? j + 1 : -(j + 1));
      if (lits.size() < 2) continue;
      m.clique(lits);
      cliques.push_back(lits);
    }
    // One to three terms, about a quarter of them bounds on the integer column. Terms may repeat
    // or cover both values of a binary, in which case they may say nothing.
    const int terms = 1 + static_cast<int>(rng() % 3);
    std::vector<int32_t> cols;
    std::vector<double> vals;
    std::string kinds;
    for (int t = 0; t < terms; ++t) {
      if (rng() % 4 == 0) {
        cols.push_back(nb);
        vals.push_back(static_cast<double>(rng() % 5));
        kinds += rng() % 2 ? 'L' : 'G';
      } else {
        cols.push_back(static_cast<int32_t>(rng() % nb));
        vals.push_back(0);
        kinds += rng() % 2 ? '1' : '0';
      }
    }
    int64_t fixed = 0, tight = 0;
    // The check flag is 0, so consequences are derived even when a term already holds, and the
    // null arrays leave the working storage to the call.
    ASSERT_EQ(mip_disjunction_consequences(E(m.env), L(m.lp), m.object(), terms, cols.data(), vals.data(),
                                           kinds.data(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           &fixed, &tight),
              0);
    derived += static_cast<int>(fixed + tight);
    const double *nlb = m.object()->lower_bounds, *nub = m.object()->upper_bounds;
    // The starting bounds are 0 to 1 for binaries and 0 to 4 for the integer column, so the loops
    // generate exactly the points of the box and no bound test is needed.
    for (int mask = 0; mask < (1 << nb); ++mask)
      for (int y = 0; y <= 4; ++y) {
        std::vector<double> x(n);
        for (int j = 0; j < nb; ++j) x[j] = (mask >> j) & 1;
        x[nb] = y;
        bool ok = true;
        for (const auto &c : cliques) {
          int trues = 0;
          for (int32_t l : c) trues += l > 0 ? static_cast<int>(x[l - 1]) : 1 - static_cast<int>(x[-l - 1]);
          ok = ok && trues <= 1;
        }
        bool some = false;
        for (int t = 0; t < terms; ++t) {
          const double v = x[cols[t]];
          some = some || (kinds[t] == '1' && v == 1) || (kinds[t] == '0' && v == 0) ||
                 (kinds[t] == 'L' && v <= vals[t]) || (kinds[t] == 'G' && v >= vals[t]);
        }
        // Conclusions are valid only where the disjunction is true, so points where no term holds
        // may lie outside the new bounds.
        if (!ok || !some) continue;
        for (int j = 0; j < n; ++j)
          EXPECT_TRUE(x[j] >= nlb[j] && x[j] <= nub[j]) << "trial " << trial << " column " << j;
      }
  }
  EXPECT_GT(derived, 20);
}

}  // namespace
