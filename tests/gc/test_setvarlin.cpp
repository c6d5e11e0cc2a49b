// Set variables and set constraints for the search: the binaries and rows
// their linearization adds on the reformulated copy (the shapes the model
// needs, elements paired by value), and small generated models solved end to
// end whose optimum the test gets by enumerating every membership of every
// set, presolve on and off, with the incumbent's columns checked against an
// assignment of the sets that satisfies every constraint as the test reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "gc/gc.h"
#include "gcsolve.h"
#include "problem/problem.h"
#include "runtime/error.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using gctest::optimal;

enum Kind {
  kMember = VRN_CON_SETVARMEMBER, kCard, kSum, kMin, kMax, kSubset, kDomain, kUnion, kIntersection,
  kNullIntersect, kIntersect, kEq, kNeq, kNeqCst
};

// One set constraint: col is the column of kinds 13 to 17; a, b, c the sets
// (subset: c is the strict flag); values the weights or the values D; flags
// of the domain kind; v the member value.
struct SetCons {
  int kind;
  int col;
  int a, b, c;
  std::vector<double> values;
  std::vector<int> flags;
  double v;
};

struct SetCase : gctest::MipCase {
  std::vector<std::vector<double>> universe, required;
  std::vector<SetCons> cons;
};

int add_constraint(VRNENVptr env, VRNLPptr lp, const SetCons &k) {
  const int m = static_cast<int>(k.values.size());
  const double *w = k.values.data();
  switch (k.kind) {
    case kMember: return VRNEaddsetvarmember(env, lp, k.col, k.a, nullptr, k.v);
    case kCard: return VRNEaddsetvarcard(env, lp, k.col, k.a, nullptr);
    case kSum: return VRNEaddsetvarsum(env, lp, k.col, k.a, m, w, nullptr);
    case kMin: return VRNEaddsetvarmin(env, lp, k.col, k.a, m, w, nullptr);
    case kMax: return VRNEaddsetvarmax(env, lp, k.col, k.a, m, w, nullptr);
    case kSubset: return VRNEaddsetvarsubset(env, lp, k.a, k.b, k.c, nullptr);
    case kDomain:
      return VRNEaddsetvardomain(env, lp, k.a, m, w, k.flags[0], k.flags[1], k.flags[2], k.flags[3], nullptr);
    case kUnion: return VRNEaddsetvarunion(env, lp, k.a, k.b, k.c, nullptr);
    case kIntersection: return VRNEaddsetvarintersection(env, lp, k.a, k.b, k.c, nullptr);
    case kNullIntersect: return VRNEaddsetvarnullintersect(env, lp, k.a, k.b, nullptr);
    case kIntersect: return VRNEaddsetvarintersect(env, lp, k.a, k.b, nullptr);
    case kEq: return VRNEaddsetvareq(env, lp, k.a, k.b, nullptr);
    case kNeq: return VRNEaddsetvarneq(env, lp, k.a, k.b, nullptr);
    default: return VRNEaddsetvarneqcst(env, lp, k.a, m, w, nullptr);
  }
}

void add_sets(VRNENVptr env, VRNLPptr lp, const SetCase &c) {
  for (size_t s = 0; s < c.universe.size(); ++s)
    ASSERT_EQ(VRNEaddsetvar(env, lp, static_cast<int>(c.universe[s].size()), c.universe[s].data(),
                            static_cast<int>(c.required[s].size()), c.required[s].data(), nullptr),
              0);
  for (const SetCons &k : c.cons) ASSERT_EQ(add_constraint(env, lp, k), 0) << k.kind;
}

// ---------------------------------------------------------------------------
// The constraints as the test reads them: a set's value is the set of values
// of its chosen elements (the generated universes hold distinct values).

struct Assignment {
  const SetCase *c;
  std::vector<std::vector<int>> held;  // per set, per element: 0 or 1
  bool holds(int s, double v) const {
    for (size_t j = 0; j < c->universe[s].size(); ++j)
      if (c->universe[s][j] == v && held[s][j]) return true;
    return false;
  }
  bool in_universe(int s, double v) const {
    return std::find(c->universe[s].begin(), c->universe[s].end(), v) != c->universe[s].end();
  }
  int size(int s) const {
    int n = 0;
    for (int h : held[s]) n += h;
    return n;
  }
  // Values held by s.
  std::vector<double> values(int s) const {
    std::vector<double> v;
    for (size_t j = 0; j < held[s].size(); ++j)
      if (held[s][j]) v.push_back(c->universe[s][j]);
    std::sort(v.begin(), v.end());
    return v;
  }
};

// The value the link constraint k gives its column, or false when none does.
bool link_value(const Assignment &a, const SetCons &k, double *y) {
  const int s = k.a;
  const std::vector<double> &U = a.c->universe[s];
  switch (k.kind) {
    case kMember: *y = a.holds(s, k.v) ? 1 : 0; return true;
    case kCard: *y = a.size(s); return true;
    case kSum:
      *y = 0;
      for (size_t j = 0; j < U.size(); ++j) *y += a.held[s][j] * k.values[j];
      return true;
    default: {
      // min / max of the weights of the chosen elements; the generated models
      // keep these sets non-empty.
      bool any = false;
      for (size_t j = 0; j < U.size(); ++j)
        if (a.held[s][j]) {
          *y = !any ? k.values[j] : k.kind == kMin ? std::min(*y, k.values[j]) : std::max(*y, k.values[j]);
          any = true;
        }
      return any;
    }
  }
}

bool relation_holds(const Assignment &a, const SetCons &k) {
  const SetCase &c = *a.c;
  switch (k.kind) {
    case kSubset: {
      for (double v : a.values(k.a))
        if (a.in_universe(k.b, v) && !a.holds(k.b, v)) return false;
      return !k.c || a.size(k.b) > a.size(k.a);
    }
    case kDomain: {
      const auto in_d = [&](double v) { return std::find(k.values.begin(), k.values.end(), v) != k.values.end(); };
      const std::vector<double> held = a.values(k.a);
      if (k.flags[0])
        for (double v : held)
          if (!in_d(v)) return false;
      if (k.flags[1])
        for (double v : k.values)
          if (!a.holds(k.a, v)) return false;
      if (k.flags[2])
        for (double v : held)
          if (in_d(v)) return false;
      const int n = static_cast<int>(held.size()), d = static_cast<int>(k.values.size());
      if (k.flags[3] && !k.flags[2]) {
        if (k.flags[1] && n < d + 1) return false;
        if (k.flags[0] && n > d - 1) return false;
      }
      return true;
    }
    case kUnion: {
      // X = Y u Z, and Y, Z hold nothing X cannot hold.
      for (int s : {k.b, k.c})
        for (double v : a.values(s))
          if (!a.holds(k.a, v)) return false;
      for (double v : a.values(k.a))
        if (!a.holds(k.b, v) && !a.holds(k.c, v)) return false;
      return true;
    }
    case kIntersection: {
      for (double v : a.values(k.a))
        if (!a.holds(k.b, v) || !a.holds(k.c, v)) return false;
      for (double v : a.values(k.b))
        if (a.holds(k.c, v) && !a.holds(k.a, v)) return false;
      return true;
    }
    case kNullIntersect: {
      for (double v : a.values(k.a))
        if (a.holds(k.b, v)) return false;
      return true;
    }
    case kIntersect: {
      // Some value of both universes on which the two agree.
      for (double v : c.universe[k.a])
        if (a.in_universe(k.b, v) && a.holds(k.a, v) == a.holds(k.b, v)) return true;
      return false;
    }
    case kEq: return a.values(k.a) == a.values(k.b);
    case kNeq: return a.values(k.a) != a.values(k.b);
    default: {
      // s differs from the values D on its universe.
      std::vector<double> d;
      for (double v : k.values)
        if (a.in_universe(k.a, v)) d.push_back(v);
      std::sort(d.begin(), d.end());
      d.erase(std::unique(d.begin(), d.end()), d.end());
      return a.values(k.a) != d;
    }
  }
}

// Every membership of every set: the best objective over the assignments
// whose required values are held, whose linked columns lie in their bounds
// and satisfy the rows, and which satisfy the relations.  With want, only
// assignments giving exactly those column values count.
bool enumerate(const SetCase &c, double *best, const std::vector<double> *want = nullptr) {
  std::vector<int> sizes;
  int bits = 0;
  for (const auto &u : c.universe) {
    sizes.push_back(static_cast<int>(u.size()));
    bits += static_cast<int>(u.size());
  }
  bool found = false;
  const size_t n = c.obj.size();
  for (int mask = 0; mask < (1 << bits); ++mask) {
    Assignment a{&c, {}};
    int bit = 0;
    for (int sz : sizes) {
      a.held.emplace_back();
      for (int j = 0; j < sz; ++j) a.held.back().push_back((mask >> bit++) & 1);
    }
    bool ok = true;
    for (size_t s = 0; s < c.universe.size() && ok; ++s)
      for (double r : c.required[s]) ok = ok && a.holds(static_cast<int>(s), r);
    std::vector<double> x(n, 0.0);
    for (const SetCons &k : c.cons) {
      if (!ok) break;
      if (k.kind <= kMax) ok = link_value(a, k, &x[k.col]);
      else ok = relation_holds(a, k);
    }
    for (size_t j = 0; j < n && ok; ++j) ok = x[j] >= c.lb[j] - 1e-9 && x[j] <= c.ub[j] + 1e-9;
    for (size_t i = 0; i < c.rows.size() && ok; ++i)
      ok = gctest::holds(c.sense[i], gctest::activity(c.rows[i], x), c.rhs[i], 1e-9);
    if (ok && want)
      for (size_t j = 0; j < n && ok; ++j) ok = std::fabs(x[j] - (*want)[j]) <= 1e-6;
    if (!ok) continue;
    const double z = gctest::activity(c.obj, x);
    if (!found || c.objsen * z < c.objsen * *best) *best = z;
    found = true;
  }
  return found;
}

// ---------------------------------------------------------------------------
// Generated models

uint64_t g_state = 20261219;
int draw(int lo, int hi) {
  g_state = g_state * 6364136223846793005ull + 1442695040888963407ull;
  return lo + static_cast<int>((g_state >> 33) % static_cast<uint64_t>(hi - lo + 1));
}

// A column for a link constraint, with its bounds.
int new_column(SetCase *c, double lb, double ub) {
  c->obj.push_back(draw(-3, 3));
  c->lb.push_back(lb);
  c->ub.push_back(ub);
  c->ctype += 'I';
  return static_cast<int>(c->obj.size()) - 1;
}

SetCase generate() {
  SetCase c{};
  c.name = "generated";
  c.objsen = draw(0, 1) ? 1 : -1;
  const int nsets = draw(2, 3);
  for (int s = 0; s < nsets; ++s) {
    std::vector<double> pool = {1, 2, 3, 4, 5};
    for (int i = 4; i > 0; --i) std::swap(pool[static_cast<size_t>(i)], pool[static_cast<size_t>(draw(0, i))]);
    pool.resize(static_cast<size_t>(draw(1, 4)));
    c.universe.push_back(pool);
    c.required.emplace_back();
    if (draw(0, 5) == 0) c.required.back().push_back(draw(1, 6));  // 6 lies in no universe
  }
  const auto any_set = [&] { return draw(0, nsets - 1); };
  const auto values = [&](int count, int lo, int hi) {
    std::vector<double> v;
    for (int i = 0; i < count; ++i) v.push_back(draw(lo, hi));
    return v;
  };
  const int links = draw(1, 3);
  for (int l = 0; l < links; ++l) {
    const int kind = draw(kMember, kMax), s = any_set();
    const int n = static_cast<int>(c.universe[static_cast<size_t>(s)].size());
    SetCons k{kind, 0, s, -1, -1, {}, {}, 0};
    if (kind == kMember) {
      k.col = new_column(&c, 0, 1);
      k.v = draw(1, 6);
    } else if (kind == kCard) {
      k.col = new_column(&c, 0, 4);
    } else if (kind == kSum) {
      k.col = new_column(&c, -20, 20);
      k.values = values(n, -3, 3);
    } else {
      k.col = new_column(&c, -10, 10);
      k.values = values(n, -3, 3);
      // The set of a minimum or maximum is kept non-empty.
      c.cons.push_back({kCard, new_column(&c, 1, 4), s, -1, -1, {}, {}, 0});
    }
    c.cons.push_back(k);
  }
  const int relations = draw(1, 2);
  for (int r = 0; r < relations; ++r) {
    const int kind = draw(kSubset, kNeqCst);
    SetCons k{kind, -1, any_set(), any_set(), any_set(), {}, {}, 0};
    if (kind == kSubset) k.c = draw(0, 1);
    if (kind == kDomain || kind == kNeqCst) k.values = values(draw(0, 3), 1, 6);
    if (kind == kDomain) {
      k.flags = {draw(0, 1), draw(0, 1), draw(0, 1), draw(0, 1)};
      // A superset of every value would leave few feasible models.
      if (k.flags[1] && k.values.size() > 2) k.values.resize(2);
    }
    c.cons.push_back(k);
  }
  std::vector<double> row(c.obj.size(), 0.0);
  for (double &a : row) a = draw(-2, 2);
  c.rows.push_back(row);
  c.sense.push_back('L');
  c.rhs.push_back(draw(0, 8));
  return c;
}

TEST(SetSolve, GeneratedModelsMatchTheEnumeration) {
  int feasible_models = 0, infeasible_models = 0;
  for (int model = 0; model < 60; ++model) {
    SCOPED_TRACE(model);
    const SetCase c = generate();
    double enumerated = 0;
    const bool feasible = enumerate(c, &enumerated);
    feasible ? ++feasible_models : ++infeasible_models;
    for (int preind : {0, 1}) {
      SCOPED_TRACE(preind);
      double z = 0;
      std::vector<double> x;
      const int st = gctest::solve(c, preind, [&](VRNENVptr e, VRNLPptr l) { add_sets(e, l, c); }, &z, &x);
      if (!feasible) {
        EXPECT_EQ(st, gctest::kInfeasible);
        continue;
      }
      ASSERT_TRUE(optimal(st)) << st;
      EXPECT_NEAR(z, enumerated, 1e-6 * (1 + std::fabs(enumerated)));
      gctest::expect_feasible(c, x, z);
      // Some assignment of the sets gives exactly the incumbent's columns.
      double again = 0;
      std::vector<double> rounded(x.size());
      for (size_t j = 0; j < x.size(); ++j) rounded[j] = std::round(x[j]);
      EXPECT_TRUE(enumerate(c, &again, &rounded));
    }
  }
  EXPECT_GT(feasible_models, 20);
  EXPECT_GT(infeasible_models, 2);
}

// The problem written as an LP, MPS or SAV file holds the linearization: read
// back, it has the optimum of the problem with its set constraints.
TEST(SetSolve, FilesOfTheLinearizationHaveTheSameOptimum) {
  // max y1 + y2 - y0: y0 = |S|, y1 = sum of weights over T, y2 = 1 when
  // 3 is in S; S and T share no value; S must not equal {1, 2}.
  SetCase c{{"file", -1, {-1, 1, 1}, {0, -20, 0}, {3, 20, 1}, "III", {{1, 1, 1}}, "L", {10}},
            {{1, 2, 3}, {2, 3, 4}},
            {{}, {}},
            {{kCard, 0, 0, -1, -1, {}, {}, 0},
             {kSum, 1, 1, -1, -1, {4, 5, 2}, {}, 0},
             {kMember, 2, 0, -1, -1, {}, {}, 3},
             {kNullIntersect, -1, 0, 1, -1, {}, {}, 0},
             {kNeqCst, -1, 0, -1, -1, {1, 2}, {}, 0}}};
  double enumerated = 0;
  ASSERT_TRUE(enumerate(c, &enumerated));
  vtest::TempDir dir;
  for (const char *format : {"LP", "MPS", "SAV"}) {
    SCOPED_TRACE(format);
    std::string ext = format;
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char ch) { return static_cast<char>(std::tolower(ch)); });
    const std::string path = dir.file("sets." + ext);
    double z = 0;
    {
      vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs);
      ASSERT_EQ(VRNcopyctype(m.env, m.lp, c.ctype.c_str()), 0);
      add_sets(m.env, m.lp, c);
      ASSERT_EQ(VRNwriteprob(m.env, m.lp, path.c_str(), format), 0);
      // The problem itself keeps its set constraints.
      EXPECT_EQ(VRNgetnumcols(m.env, m.lp), 3);
      EXPECT_EQ(VRNEgetnumgconstrs(m.env, m.lp, VRN_CON_SETVAR), 2);
      ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
      ASSERT_TRUE(optimal(VRNgetstat(m.env, m.lp)));
      ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
      EXPECT_NEAR(z, enumerated, 1e-6);
    }
    vtest::DenseModel r(1, {0}, {0}, {1}, {{1}}, "L", {1});
    ASSERT_EQ(VRNreadcopyprob(r.env, r.lp, path.c_str(), nullptr), 0);
    EXPECT_GT(VRNgetnumcols(r.env, r.lp), 3);
    EXPECT_EQ(VRNEgetnumgconstrs(r.env, r.lp, VRN_CON_SETVAR), 0);
    ASSERT_EQ(VRNmipopt(r.env, r.lp), 0);
    ASSERT_TRUE(optimal(VRNgetstat(r.env, r.lp)));
    double zr = 0;
    ASSERT_EQ(VRNgetobjval(r.env, r.lp, &zr), 0);
    // An MPS file holds a maximization as the minimization of the negated
    // objective: the signed optima agree.
    EXPECT_NEAR(VRNgetobjsen(r.env, r.lp) * zr, c.objsen * enumerated, 1e-6);
  }
}

// ---------------------------------------------------------------------------
// The shapes of the linearization, read on the reformulated copy a writer
// gets: new columns (lower bound, type) and new rows (terms by column, sense,
// right-hand side), the problem having two columns of its own.

using Terms = std::map<int, double>;
struct Row {
  Terms terms;
  char sense;
  double rhs;
};
struct ShapeCase {
  std::string name;
  std::vector<std::vector<double>> universe, required;
  std::vector<SetCons> cons;
  std::vector<double> new_lb;  // lower bounds of the new binaries
  std::vector<Row> rows;       // the new rows in order
  int indicators;              // indicator constraints added
};

void PrintTo(const ShapeCase &c, std::ostream *os) { *os << c.name; }

std::vector<ShapeCase> shape_cases() {
  // Columns 0 (x) and 1 (y) are the problem's; element columns follow.
  return {
      {"required_value_fixes_its_element", {{1, 2, 3}}, {{2}}, {}, {0, 1, 0}, {}, 0},
      {"required_value_outside_gives_0_eq_1", {{1, 2, 3}}, {{4}}, {}, {0, 0, 0}, {{{}, 'E', 1}}, 0},
      {"duplicate_values_fix_the_first", {{5, 5}}, {{5}}, {}, {1, 0}, {}, 0},
      {"empty_universe_with_required_value", {{}}, {{1}}, {}, {}, {{{}, 'E', 1}}, 0},
      {"empty_universe", {{}}, {{}}, {}, {}, {}, 0},
      {"member_outside_the_universe", {{1, 2}}, {{}}, {{kMember, 0, 0, -1, -1, {}, {}, 7}}, {0, 0},
       {{{{0, 1}}, 'E', 0}}, 0},
      {"member_links_the_last_match", {{5, 5}}, {{}}, {{kMember, 0, 0, -1, -1, {}, {}, 5}}, {0, 0},
       {{{{0, 1}, {3, -1}}, 'E', 0}}, 0},
      {"card_over_four_elements", {{1, 2, 3, 4}}, {{}}, {{kCard, 1, 0, -1, -1, {}, {}, 0}}, {0, 0, 0, 0},
       {{{{1, 1}, {2, -1}, {3, -1}, {4, -1}, {5, -1}}, 'E', 0}}, 0},
      // M = 1; z at columns 5, 6, 7; elements at 2, 3, 4.
      {"min_of_weights_3_1_2",
       {{1, 2, 3}},
       {{}},
       {{kMin, 1, 0, -1, -1, {3, 1, 2}, {}, 0}},
       {0, 0, 0, 0, 0, 0},
       {{{{2, 1}, {5, -1}}, 'G', 0},
        {{{5, 2}, {1, -1}}, 'L', -1},
        {{{3, 1}, {6, -1}}, 'G', 0},
        {{{1, -1}}, 'L', -1},
        {{{4, 1}, {7, -1}}, 'G', 0},
        {{{7, 1}, {1, -1}}, 'L', -1},
        {{{5, 3}, {6, 3}, {7, 3}, {2, -1}, {3, -1}, {4, -1}}, 'G', 0}},
       3},
      {"min_without_weights", {{}}, {{}}, {{kMin, 1, 0, -1, -1, {}, {}, 0}}, {}, {{{}, 'G', 0}}, 0},
      // A = {1, 2} at 2, 3; B = {2, 1} at 4, 5.
      {"subset_pairs_by_value",
       {{1, 2}, {2, 1}},
       {{}, {}},
       {{kSubset, -1, 0, 1, 0, {}, {}, 0}},
       {0, 0, 0, 0},
       {{{{5, 1}, {2, -1}}, 'G', 0}, {{{4, 1}, {3, -1}}, 'G', 0}},
       0},
      {"domain_superset_of_a_value_outside",
       {{1, 2}},
       {{}},
       {{kDomain, -1, 0, -1, -1, {9}, {0, 1, 0, 0}, 0}},
       {0, 0},
       {{{}, 'E', 1}},
       0},
      {"domain_strict_and_disjoint_adds_no_cardinality",
       {{1, 2}},
       {{}},
       {{kDomain, -1, 0, -1, -1, {1}, {0, 0, 1, 1}, 0}},
       {0, 0},
       {{{{2, 1}}, 'E', 0}},
       0},
      {"intersect_without_common_value",
       {{1, 2}, {3}},
       {{}, {}},
       {{kIntersect, -1, 0, 1, -1, {}, {}, 0}},
       {0, 0, 0},
       {{{}, 'G', 1}},
       0},
      {"neqcst_on_an_empty_universe", {{}}, {{}}, {{kNeqCst, -1, 0, -1, -1, {1}, {}, 0}}, {}, {{{}, 'G', 1}}, 0},
      // Elements at 2, 3; w at 4.
      {"neqcst_with_one_value",
       {{1, 2}},
       {{}},
       {{kNeqCst, -1, 0, -1, -1, {1}, {}, 0}},
       {0, 0, 0},
       {{{{4, 1}, {2, 1}}, 'E', 1}, {{{4, 1}, {3, 1}}, 'G', 1}},
       0},
      // A set equal to itself: each row's two terms cancel.
      {"eq_of_a_set_with_itself",
       {{1, 2}},
       {{}},
       {{kEq, -1, 0, 0, -1, {}, {}, 0}},
       {0, 0},
       {{{}, 'E', 0}, {{}, 'E', 0}},
       0},
  };
}

class SetShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SetShape, AddsItsColumnsAndRows) {
  const ShapeCase &c = GetParam();
  vtest::DenseModel m(1, {1, 1}, {0, -10}, {1, 10}, {{1, 1}}, "L", {5});
  for (size_t s = 0; s < c.universe.size(); ++s)
    ASSERT_EQ(VRNEaddsetvar(m.env, m.lp, static_cast<int>(c.universe[s].size()), c.universe[s].data(),
                            static_cast<int>(c.required[s].size()), c.required[s].data(), nullptr),
              0);
  for (const SetCons &k : c.cons) ASSERT_EQ(add_constraint(m.env, m.lp, k), 0);
  Environment *env = reinterpret_cast<Environment *>(m.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(m.lp);
  vrnlp *copy = nullptr;
  ASSERT_EQ(gc_reformulated_copy(env, lp, &copy), 0);
  ASSERT_NE(copy, lp);
  const ProblemData *d = copy->data;
  ASSERT_EQ(d->ncols, 2 + static_cast<int>(c.new_lb.size()));
  for (size_t j = 0; j < c.new_lb.size(); ++j) {
    EXPECT_EQ(d->ctype[2 + j], 'B') << j;
    EXPECT_EQ(d->lb[2 + j], c.new_lb[j]) << j;
    EXPECT_EQ(d->ub[2 + j], 1) << j;
  }
  ASSERT_EQ(d->nrows, 1 + static_cast<int>(c.rows.size()));
  for (size_t i = 0; i < c.rows.size(); ++i) {
    SCOPED_TRACE(i);
    const int row = 1 + static_cast<int>(i);
    int nz = 0, beg = 0, surplus = 0;
    std::vector<int> ind(64);
    std::vector<double> val(64);
    ASSERT_EQ(VRNgetrows(m.env, reinterpret_cast<VRNLPptr>(copy), &nz, &beg, ind.data(), val.data(), 64, &surplus,
                         row, row),
              0);
    Terms got;
    for (int k = 0; k < nz; ++k) got[ind[k]] = val[k];
    EXPECT_EQ(got, c.rows[i].terms);
    EXPECT_EQ(d->sense[row], c.rows[i].sense);
    EXPECT_EQ(d->rhs[row], c.rows[i].rhs);
  }
  EXPECT_EQ(gc_get_num_gconstrs(env, copy, 6), c.indicators);
  gc_free_reformulated_copy(env, lp, &copy);
  // The user's problem is unchanged.
  EXPECT_EQ(VRNgetnumcols(m.env, m.lp), 2);
  EXPECT_EQ(VRNgetnumrows(m.env, m.lp), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetShape, ::testing::ValuesIn(shape_cases()),
                         [](const ::testing::TestParamInfo<ShapeCase> &info) { return info.param.name; });

// A constraint whose set variable was deleted, or whose weights no longer fit
// a changed set, stops the solve instead of binding to something else.
TEST(SetSolve, StaleSetReferencesAreRefused) {
  vtest::DenseModel m(1, {1, 1}, {0, 0}, {4, 4}, {{1, 1}}, "L", {5});
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, "II"), 0);
  const double u[] = {1, 2}, w[] = {3, 4};
  ASSERT_EQ(VRNEaddsetvar(m.env, m.lp, 2, u, 0, nullptr, nullptr), 0);
  ASSERT_EQ(VRNEaddsetvar(m.env, m.lp, 2, u, 0, nullptr, nullptr), 0);
  ASSERT_EQ(VRNEaddsetvarsum(m.env, m.lp, 0, 1, 2, w, nullptr), 0);
  ASSERT_EQ(VRNEchgsetvar(m.env, m.lp, 1, 1, u, 0, nullptr), 0);
  EXPECT_EQ(VRNmipopt(m.env, m.lp), VRNERR_BAD_ARGUMENT);
  ASSERT_EQ(VRNEchgsetvar(m.env, m.lp, 1, 2, u, 0, nullptr), 0);
  ASSERT_EQ(VRNEdelgconstrs(m.env, m.lp, 12, 1, 1), 0);
  EXPECT_EQ(VRNmipopt(m.env, m.lp), VRNERR_INDEX_RANGE);
  // The problem is as it was: its columns and rows, the remaining set.
  EXPECT_EQ(VRNgetnumcols(m.env, m.lp), 2);
  EXPECT_EQ(VRNgetnumrows(m.env, m.lp), 1);
  EXPECT_EQ(VRNEgetnumgconstrs(m.env, m.lp, 12), 1);
}

}  // namespace
