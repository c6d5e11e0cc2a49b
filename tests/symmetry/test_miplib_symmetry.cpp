// Symmetry of MIPLIB 3 models: every row exchange of every installed pattern
// maps the model onto itself (objective, bounds and types of the exchanged
// columns agree, and every row containing an exchanged column is mapped onto a
// row of the model), the group of the models known to be symmetric is found,
// and the optimum of optima.tsv is reached at every symmetry level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mip_check.h"
#include "mip/presolve/road.h"
#include "mip/structure/symmetry_detect.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// The model's rows as keys (sense, rhs, range, sorted (column, value) pairs).
struct Rows {
  using Key = std::vector<double>;
  std::vector<std::vector<std::pair<int, double>>> entries;
  std::vector<double> rhs, rng;
  std::string sense;
  std::map<Key, int> count;
  std::vector<std::vector<int>> rows_of;   // rows of each column
  Key key(int i, const std::vector<int> &sigma) const {
    std::vector<std::pair<int, double>> e;
    for (const auto &[j, v] : entries[i]) e.emplace_back(sigma[j], v);
    std::sort(e.begin(), e.end());
    Key k{static_cast<double>(sense[i]), rhs[i], rng[i]};
    for (const auto &[j, v] : e) {
      k.push_back(j);
      k.push_back(v);
    }
    return k;
  }
};

Rows read_rows(VRNENVptr env, VRNLPptr lp) {
  Rows r;
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  r.entries.resize(m);
  r.rows_of.resize(n);
  r.rhs.resize(m);
  r.rng.assign(m, 0.0);
  r.sense.resize(m);
  VRNgetrhs(env, lp, r.rhs.data(), 0, m - 1);
  VRNgetsense(env, lp, r.sense.data(), 0, m - 1);
  for (int i = 0; i < m; ++i)
    if (r.sense[i] == 'R') VRNgetrngval(env, lp, &r.rng[i], i, i);
  const int nz = VRNgetnumnz(env, lp);
  std::vector<int> beg(n), ind(nz > 0 ? nz : 1);
  std::vector<double> val(nz > 0 ? nz : 1);
  int got = 0, surplus = 0;
  EXPECT_EQ(VRNgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0, n - 1), 0);
  for (int j = 0; j < n; ++j) {
    const int e = j + 1 < n ? beg[j + 1] : got;
    for (int k = beg[j]; k < e; ++k) {
      r.entries[ind[k]].emplace_back(j, val[k]);
      r.rows_of[j].push_back(ind[k]);
    }
  }
  std::vector<int> id(n);
  for (int j = 0; j < n; ++j) id[j] = j;
  for (int i = 0; i < m; ++i) ++r.count[r.key(i, id)];
  return r;
}

// Whether the column permutation sigma (moved: the columns it moves) maps
// the model onto itself: equal objective, bounds and types along it, and every
// row holding a moved column has an image among the rows.
::testing::AssertionResult permutation_is_symmetry(VRNENVptr env, VRNLPptr lp, const Rows &rows,
                                                   const std::vector<int> &sigma, const std::vector<int> &moved) {
  const int n = VRNgetnumcols(env, lp);
  std::vector<double> obj(n), lb(n), ub(n);
  std::vector<char> types(n);
  VRNgetobj(env, lp, obj.data(), 0, n - 1);
  VRNgetlb(env, lp, lb.data(), 0, n - 1);
  VRNgetub(env, lp, ub.data(), 0, n - 1);
  VRNgetctype(env, lp, types.data(), 0, n - 1);
  for (int x : moved) {
    const int y = sigma[x];
    if (obj[x] != obj[y] || lb[x] != lb[y] || ub[x] != ub[y] || types[x] != types[y])
      return ::testing::AssertionFailure() << "columns " << x << " and " << y << " differ";
  }
  std::vector<int> touched;
  for (int j : moved) touched.insert(touched.end(), rows.rows_of[j].begin(), rows.rows_of[j].end());
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (int i : touched)
    if (!rows.count.count(rows.key(i, sigma))) return ::testing::AssertionFailure() << "row " << i << " has no image";
  return ::testing::AssertionSuccess();
}

// Exchanging rows a and b of pattern p.
::testing::AssertionResult exchange_is_symmetry(VRNENVptr env, VRNLPptr lp, const Rows &rows, const SymmetryGroup *g,
                                                int p, int a, int b) {
  const int n = VRNgetnumcols(env, lp);
  std::vector<int> sigma(n), moved;
  for (int j = 0; j < n; ++j) sigma[j] = j;
  const int len = g->pattern_row_length[p];
  const int32_t *e = g->entries + g->pattern_start[p];
  for (int k = 0; k < len; ++k) {
    const int x = e[a * len + k], y = e[b * len + k];
    if (x >= n || y >= n) return ::testing::AssertionFailure() << "range column in a pattern";
    sigma[x] = y;
    sigma[y] = x;
    moved.push_back(x);
    moved.push_back(y);
  }
  return permutation_is_symmetry(env, lp, rows, sigma, moved);
}

// A generator in cycle form.
::testing::AssertionResult generator_is_symmetry(VRNENVptr env, VRNLPptr lp, const Rows &rows, const int64_t *g,
                                                 int64_t len) {
  const int n = VRNgetnumcols(env, lp);
  std::vector<int> sigma(n), moved;
  for (int j = 0; j < n; ++j) sigma[j] = j;
  for (int64_t a = 0; a < len;) {
    const int64_t first = g[a];
    int64_t e = a + 1;
    while (e < len && g[e] != first) ++e;
    for (int64_t q = a; q < e; ++q) {
      const int64_t x = g[q], y = q + 1 < e ? g[q + 1] : first;
      if (x >= n || y >= n) return ::testing::AssertionFailure() << "range column in a generator";
      sigma[x] = static_cast<int>(y);
      moved.push_back(static_cast<int>(x));
    }
    a = e + 1;
  }
  return permutation_is_symmetry(env, lp, rows, sigma, moved);
}

TEST(MiplibSymmetry, EveryGeneratorMapsTheModelOntoItself) {
  for (const char *name : {"stein27", "p2756", "air03", "mkc", "qiu", "rgn", "misc03", "blend2", "mas74", "dsbmip",
                           "enigma", "gen", "noswot", "fast0507", "swath"}) {
    miptest::MiplibModel m(name);
    ASSERT_EQ(m.read, 0) << name;
    GeneratorList *list = nullptr;
    ASSERT_EQ(sym_problem_generators(E(m.env), L(m.lp), 1, &list), 0) << name;
    ASSERT_NE(list, nullptr) << name;
    EXPECT_GT(list->count, 0) << name;
    const Rows rows = read_rows(m.env, m.lp);
    for (int32_t k = 0; k < list->count; ++k)
      EXPECT_TRUE(generator_is_symmetry(m.env, m.lp, rows, list->generators[k], list->lengths[k])) << name << " " << k;
    sym_free_generator_list(E(m.env), &list);
  }
}

struct Expectation {
  const char *model;
  double min_log10_order;   // a lower bound on the group order found (0: any)
};

TEST(MiplibSymmetry, EveryPatternExchangeMapsTheModelOntoItself) {
  const Expectation models[] = {{"stein27", 5.48}, {"p2756", 8.0}, {"air03", 3.0}, {"mkc", 50.0},
                                {"qiu", 1.0},      {"rgn", 2.0},   {"misc03", 0.7}, {"blend2", 5.0},
                                {"mas74", 0.6},    {"dsbmip", 0.3}, {"enigma", 0.3}, {"gen", 0.3},
                                {"noswot", 0.3},   {"fast0507", 200.0}, {"10teams", 0}, {"stein45", 0}};
  for (const Expectation &x : models) {
    miptest::MiplibModel m(x.model);
    ASSERT_EQ(m.read, 0) << x.model;
    double order = 0;
    int32_t gens = 0;
    ASSERT_EQ(sym_problem_group_order(E(m.env), L(m.lp), 1, &order, &gens), 0) << x.model;
    EXPECT_GE(order, x.min_log10_order - 1e-6) << x.model;
    ASSERT_EQ(sym_detect_symmetry(E(m.env), L(m.lp), nullptr, 0), 0) << x.model;
    const auto *g = L(m.lp)->mip ? static_cast<const SymmetryGroup *>(L(m.lp)->mip->symmetry.current) : nullptr;
    if (x.min_log10_order > 0) {
      ASSERT_TRUE(sym_has_group(g)) << x.model;
    }
    if (!g) continue;
    const Rows rows = read_rows(m.env, m.lp);
    for (int p = 0; p < g->pattern_count; ++p)
      for (int r = 0; r + 1 < g->pattern_rows[p]; ++r)
        EXPECT_TRUE(exchange_is_symmetry(m.env, m.lp, rows, g, p, r, r + 1)) << x.model;
  }
}

TEST(MiplibSymmetry, EveryFoundPatternExchangeMapsTheModelOntoItself) {
  int with_patterns = 0;
  for (const char *name : {"stein27", "p2756", "air03", "mkc", "qiu", "rgn", "misc03", "blend2", "mas74", "dsbmip",
                           "enigma", "gen", "noswot", "fast0507", "10teams", "stein45", "air04", "bell5", "vpm1"}) {
    miptest::MiplibModel m(name);
    ASSERT_EQ(m.read, 0) << name;
    ASSERT_EQ(sym_find_symmetric_patterns(E(m.env), L(m.lp), nullptr), 0) << name;
    const auto *g = L(m.lp)->mip ? static_cast<const SymmetryGroup *>(L(m.lp)->mip->symmetry.current) : nullptr;
    if (!sym_has_group(g)) continue;
    ++with_patterns;
    const Rows rows = read_rows(m.env, m.lp);
    for (int p = 0; p < g->pattern_count; ++p)
      for (int r = 0; r + 1 < g->pattern_rows[p]; ++r)
        EXPECT_TRUE(exchange_is_symmetry(m.env, m.lp, rows, g, p, r, r + 1)) << name;
  }
  EXPECT_GT(with_patterns, 0);
}

// The generators the presolve symmetry step keeps become the presolved
// problem's group without a second search, and every row exchange of that
// group maps the presolved problem onto itself.
TEST(MiplibSymmetry, GeneratorsKeptByPresolveMapThePresolvedModelOntoItself) {
  int kept = 0;
  for (const char *name : {"stein27", "misc03", "p2756", "enigma", "rgn", "qiu", "mkc", "fast0507"}) {
    SCOPED_TRACE(name);
    miptest::MiplibModel m(name);
    ASSERT_EQ(m.read, 0);
    ASSERT_EQ(pre_mip_presolve(E(m.env), L(m.lp), 0, nullptr), 0);
    PresolveRecord *rec = L(m.lp)->presolve;
    vrnlp *reduced = rec ? rec->reduced : nullptr;
    if (!reduced || !rec->symmetry_generators) {
      pre_discard_presolve(E(m.env), L(m.lp));
      continue;
    }
    int taken = 0;
    ASSERT_EQ(sym_take_presolve_generators(E(m.env), reduced, L(m.lp), nullptr, &taken), 0);
    EXPECT_EQ(rec->symmetry_generators, nullptr);
    const auto *g = reduced->mip ? static_cast<const SymmetryGroup *>(reduced->mip->symmetry.current) : nullptr;
    if (taken && sym_has_group(g)) {
      ++kept;
      auto *r = reinterpret_cast<VRNLPptr>(reduced);
      const Rows rows = read_rows(m.env, r);
      for (int p = 0; p < g->pattern_count; ++p)
        for (int q = 0; q + 1 < g->pattern_rows[p]; ++q)
          EXPECT_TRUE(exchange_is_symmetry(m.env, r, rows, g, p, q, q + 1));
    }
    pre_discard_presolve(E(m.env), L(m.lp));
  }
  EXPECT_GT(kept, 0);
}

// The column orbits of a group's row exchanges: the columns at one position
// of a pattern's rows form one class; the class of a column is named by its
// smallest member.
std::vector<int> pattern_orbits(const SymmetryGroup *g, int n) {
  std::vector<int> parent(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) parent[j] = j;
  auto find = [&parent](int v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  for (int p = 0; p < g->pattern_count; ++p) {
    const int len = g->pattern_row_length[p];
    const int32_t *e = g->entries + g->pattern_start[p];
    for (int r = 1; r < g->pattern_rows[p]; ++r)
      for (int k = 0; k < len; ++k) {
        const int a = find(e[k]), b = find(e[static_cast<int64_t>(r) * len + k]);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
  }
  for (int j = 0; j < n; ++j) parent[j] = find(j);
  return parent;
}

// The root turns the generators the presolve kept into the presolved
// problem's group without an automorphism search of its own (the search
// counter of the problem's MIP data stays), and that group has the column
// orbits that a fresh search on the presolved problem finds.  A list in
// which no generator is left (gen, swath, air03: the presolve's reductions
// broke every symmetry it found) leaves the problem without a group and
// without a second search either.
TEST(MiplibSymmetry, TheRootTakesThePresolveDetectionWithoutASecondSearch) {
  int taken = 0, empty = 0;
  for (const char *name : {"stein27", "misc03", "p2756", "enigma", "rgn", "qiu", "gen", "swath", "air03"}) {
    SCOPED_TRACE(name);
    miptest::MiplibModel m(name);
    ASSERT_EQ(m.read, 0);
    ASSERT_EQ(pre_mip_presolve(E(m.env), L(m.lp), 0, nullptr), 0);
    PresolveRecord *rec = L(m.lp)->presolve;
    vrnlp *reduced = rec ? rec->reduced : nullptr;
    if (!reduced || !rec->symmetry_generators) {
      pre_discard_presolve(E(m.env), L(m.lp));
      continue;
    }
    if (!reduced->mip) {
      ASSERT_EQ(mip_reset_problem_mip_data(E(m.env), reduced), 0);
    }
    const int64_t searches = reduced->mip->symmetry_searches;
    const bool none_left = static_cast<const GeneratorList *>(rec->symmetry_generators)->count == 0;
    int64_t fixed = 0;
    ASSERT_EQ(sym_root_symmetry(E(m.env), reduced, L(m.lp), nullptr, nullptr, &fixed), 0);
    EXPECT_EQ(reduced->mip->symmetry_searches, searches);
    const auto *kept = static_cast<const SymmetryGroup *>(reduced->mip->symmetry.current);
    if (none_left) {
      ++empty;
      EXPECT_FALSE(sym_has_group(kept));
    }
    if (sym_has_group(kept)) {
      ++taken;
      const int n = reduced->data->ncols;
      const std::vector<int> kept_orbits = pattern_orbits(kept, n);
      mip_set_symmetry_group(E(m.env), reduced->mip, nullptr);
      ASSERT_EQ(sym_detect_symmetry(E(m.env), reduced, nullptr, 0), 0);
      EXPECT_EQ(reduced->mip->symmetry_searches, searches + 1);
      const auto *fresh = static_cast<const SymmetryGroup *>(reduced->mip->symmetry.current);
      ASSERT_TRUE(sym_has_group(fresh));
      EXPECT_EQ(pattern_orbits(fresh, n), kept_orbits);
    }
    pre_discard_presolve(E(m.env), L(m.lp));
  }
  EXPECT_GT(taken, 0);
  EXPECT_GT(empty, 0);
}

// An assignment model with interchangeable machines (neos-911970: 35 jobs,
// each on one of 24 machines, every machine with at least one job, two
// capacity rows per machine whose overflow columns are the cost).  Machines
// with equal capacities and equal job weights are interchangeable: one kind
// of six machines and six kinds of three, a group of order 6! (3!)^6, and
// every column (a job on a machine, or a machine's overflow) lies in an
// orbit of at least three.  The group the detection finds on the model, and
// the one the root installs on the presolved problem, must be that large,
// and each of their row exchanges must map the problem onto itself.
TEST(MiplibSymmetry, InterchangeableMachinesOfAnAssignmentModel) {
  miptest::MiplibModel m("neos-911970", {}, "miplib2017");
  ASSERT_EQ(m.read, 0);
  const double order = std::log10(720.0) + 6 * std::log10(6.0);
  double found = 0;
  int32_t gens = 0;
  ASSERT_EQ(sym_problem_group_order(E(m.env), L(m.lp), 1, &found, &gens), 0);
  EXPECT_GE(found, order - 1e-6);
  // On the model itself, then at the root of the presolved problem.
  ASSERT_EQ(sym_detect_symmetry(E(m.env), L(m.lp), nullptr, 0), 0);
  const auto check_group = [&m](vrnlp *problem) {
    const auto *g = problem->mip ? static_cast<const SymmetryGroup *>(problem->mip->symmetry.current) : nullptr;
    ASSERT_TRUE(sym_has_group(g));
    auto *r = reinterpret_cast<VRNLPptr>(problem);
    const Rows rows = read_rows(m.env, r);
    for (int p = 0; p < g->pattern_count; ++p)
      for (int q = 0; q + 1 < g->pattern_rows[p]; ++q)
        EXPECT_TRUE(exchange_is_symmetry(m.env, r, rows, g, p, q, q + 1)) << p << " " << q;
    const int n = problem->data->ncols;
    const std::vector<int> orbits = pattern_orbits(g, n);
    std::vector<int> size(static_cast<size_t>(n), 0);
    for (int j = 0; j < n; ++j) ++size[orbits[j]];
    for (int j = 0; j < n; ++j) EXPECT_GE(size[orbits[j]], 3) << "column " << j;
  };
  check_group(L(m.lp));
  mip_set_symmetry_group(E(m.env), L(m.lp)->mip, nullptr);
  ASSERT_EQ(pre_mip_presolve(E(m.env), L(m.lp), 0, nullptr), 0);
  PresolveRecord *rec = L(m.lp)->presolve;
  // Presolve may leave the model as it is: the search then runs on it.
  vrnlp *searched = rec && rec->reduced ? rec->reduced : L(m.lp);
  if (!searched->mip) {
    ASSERT_EQ(mip_reset_problem_mip_data(E(m.env), searched), 0);
  }
  int64_t fixed = 0;
  ASSERT_EQ(sym_root_symmetry(E(m.env), searched, L(m.lp), nullptr, nullptr, &fixed), 0);
  check_group(searched);
  pre_discard_presolve(E(m.env), L(m.lp));
}

// Every symmetry level with orbital probing as it comes (hidden parameter
// 2156 at 0), and the levels that search a group with orbital probing
// repeated (1) and single (2).
class MiplibSymmetryLevels : public ::testing::TestWithParam<std::string> {};

TEST_P(MiplibSymmetryLevels, OptimaAtEverySymmetryLevel) {
  struct Setting {
    int level, orbital_probing;
  };
  std::vector<Setting> settings;
  for (int level = -1; level <= 5; ++level) settings.push_back({level, 0});
  for (int level : {-1, 4})
    for (int orbital : {1, 2}) settings.push_back({level, orbital});
  const std::string &name = GetParam();
  for (const Setting &x : settings) {
    SCOPED_TRACE(name + " at symmetry level " + std::to_string(x.level) + ", orbital probing " +
                 std::to_string(x.orbital_probing));
    miptest::MiplibModel m(name, [x](VRNENVptr env) {
      VRNsetintparam(env, VRN_PARAM_SYMMETRY, x.level);
      VRNsetintparam(env, 2156, x.orbital_probing);
    });
    miptest::expect_known_optimum(m, name);
  }
}

std::string model_name(const ::testing::TestParamInfo<std::string> &i) { return i.param; }

// stein27 and rgn, both with a group, close at every level in about a second;
// misc03, p2756 and enigma take six to nine seconds: their rows run by hand.
INSTANTIATE_TEST_SUITE_P(Miplib, MiplibSymmetryLevels, ::testing::Values("stein27", "rgn"), model_name);
INSTANTIATE_TEST_SUITE_P(Long, MiplibSymmetryLevels, ::testing::Values("misc03", "p2756", "enigma"), model_name);

}  // namespace

namespace {

// The LP relaxation's objective of a model of a shared set (the third column
// of its optima.tsv), -1e75 when the model is not listed.
double lp_relaxation_of(const std::string &set, const std::string &model) {
  std::ifstream f(vtest::shared_model(set + "/optima.tsv"));
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream is(line);
    std::string name;
    double optimum = 0, relaxation = 0;
    if (is >> name >> optimum >> relaxation && name == model) return relaxation;
  }
  return -1e75;
}

}  // namespace

// A deterministic limit met while the symmetry step of the root searches a
// large group (physiciansched6-2 with presolve off: after the solved root
// relaxation the search sorts and refines cells of thousands of vertices at
// shallow depths) stops the search there, not when the group search ends
// several thousand ticks later; the bound stays at or below the optimum and,
// the root relaxation being solved, at or above the model's LP relaxation
// (not the "no bound" of -1e75).  The heuristics before the root are off
// (hidden 2149 at -1): their lock-fixing sub-MIP, a root-only feasibility
// solve of the whole model with a zero objective, takes anywhere from 6,300
// to 10,500 ticks as its cuts and its optimal-face searches happen to go, and
// would move the group search by as much.  Without it the group search
// starts near 3,100 ticks and runs some 9,600, so the limit falls well
// inside it (early in it: the search's ticks are slow ones, and the test
// stays short).
TEST(MiplibSymmetry, LongDeterministicLimitStopsTheGroupSearch) {
  const double limit = 4500;
  miptest::MiplibModel m(
      "physiciansched6-2",
      [&](VRNENVptr env) {
        VRNsetintparam(env, VRN_PARAM_PREIND, 0);
        VRNsetintparam(env, 2149, -1);
        VRNsetdblparam(env, VRN_PARAM_DETTILIM, limit);
      },
      "miplib2017");
  ASSERT_EQ(m.read, 0);
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib2017", "physiciansched6-2", &optimum));
  double t0 = 0, t1 = 0;
  VRNgetdettime(m.env, &t0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  VRNgetdettime(m.env, &t1);
  const int status = VRNgetstat(m.env, m.lp);
  EXPECT_TRUE(status == 131 || status == 132) << status;   // deterministic limit, with or without an incumbent
  // The stop poll comes within a few steps of the search: a small share of
  // the limit beyond it.
  EXPECT_LE(t1 - t0, 1.05 * limit);
  double bound = 0;
  ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
  EXPECT_LE(bound, optimum + 1e-6 * std::max(1.0, std::fabs(optimum)));
  const double relaxation = lp_relaxation_of("miplib2017", "physiciansched6-2");
  ASSERT_GT(relaxation, -1e75);
  EXPECT_GE(bound, relaxation - 1e-6 * std::max(1.0, std::fabs(relaxation)));
}
