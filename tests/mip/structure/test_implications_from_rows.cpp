// Implications from rows: the worked rows (an upper bound from a <= row, a lower
// bound from the negated side of a >= row, rows that yield nothing, integer
// rounding, the practical-infinity rule of the one-infinite-term case), and a
// brute force over small generated models: every stored implication and every
// tightened bound holds at every feasible point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/structure/implications.h"
#include "mip_fixture.h"
#include "mip/structure/implications_from_rows.h"
#include "mip/records/object.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

struct Mip : miptest::DenseMip {
  Mip(std::vector<double> lb, std::vector<double> ub, const char *types, std::vector<std::vector<double>> rows,
      std::string sense, std::vector<double> rhs)
      : miptest::DenseMip(lb, ub, types, rows, sense, rhs) {
    prepare();
    implications();
  }
  ImplicationStore *store() const { return static_cast<ImplicationStore *>(object()->implications.owned); }
};

struct Impl {
  int source, value, target;
  char sense;
  double bound;
  bool operator==(const Impl &o) const {
    return source == o.source && value == o.value && target == o.target && sense == o.sense && bound == o.bound;
  }
};

std::vector<Impl> stored(const ImplicationStore *s) {
  std::vector<Impl> out;
  for (int64_t e = 0; e < mip_implications_count(s); ++e) {
    Impl i{};
    int32_t src = 0, sv = 0, tg = 0, tag = 0;
    mip_implication_get(s, e, &src, &sv, &tg, &i.sense, &i.bound, &tag);
    if (std::fabs(i.bound) >= 1e75) continue;
    i.source = src;
    i.value = sv;
    i.target = tg;
    out.push_back(i);
  }
  return out;
}

struct RowCase {
  const char *name;
  std::vector<double> lb, ub;
  const char *types;
  std::vector<double> row;
  char sense;
  double rhs;
  std::vector<Impl> want;
  int column;             // column whose bounds are checked
  double want_lb, want_ub;
};

TEST(ImplicationsFromRows, WorkedRows) {
  const RowCase cases[] = {
      {"10y + x <= 10", {0, 0}, {1, 20}, "BC", {10, 1}, 'L', 10, {{0, 1, 1, 'U', 0.0}}, 1, 0, 10},
      {"10y + x >= 10", {0, 0}, {1, 20}, "BC", {10, 1}, 'G', 10, {{0, 0, 1, 'L', 10.0}}, 1, 0, 20},
      {"no binary to lead the row", {0, 0}, {20, 5}, "CI", {1, 10}, 'L', 10, {}, 0, 0, 20},
      {"all binary", {0, 0}, {1, 1}, "BB", {1, 1}, 'L', 1, {}, 0, 0, 1},
      {"small binary coefficient", {0, 0, 0}, {1, 1, 10}, "BBC", {1, 1, 1}, 'L', 10, {}, 2, 0, 10},
      {"integer rounding 2.999999", {0, 0, 0}, {1, 1, 10}, "BBI", {7.000001, 1, 1}, 'L', 10,
       {{0, 1, 2, 'U', 3.0}}, 2, 0, 10},
      {"integer rounding 2.5", {0, 0, 0}, {1, 1, 10}, "BBI", {7.5, 1, 1}, 'L', 10, {{0, 1, 2, 'U', 2.0}}, 2, 0, 10},
      {"one infinite term, practical infinity", {0, -1e20}, {1, 1e15}, "BC", {5, 1}, 'L', 1e12, {}, 1, -1e20, 1e12},
      {"one infinite term", {0, -1e20}, {1, 1e20}, "BC", {5, 1}, 'L', 10, {{0, 1, 1, 'U', 5.0}}, 1, -1e20, 10},
  };
  for (const RowCase &c : cases) {
    SCOPED_TRACE(c.name);
    Mip m(c.lb, c.ub, c.types, {c.row}, std::string(1, c.sense), {c.rhs});
    ASSERT_NE(m.store(), nullptr);
    ASSERT_EQ(mip_implications_from_rows(E(m.env), L(m.lp), m.object()), 0);
    const std::vector<Impl> got = stored(m.store());
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].source, c.want[i].source);
      EXPECT_EQ(got[i].value, c.want[i].value);
      EXPECT_EQ(got[i].target, c.want[i].target);
      EXPECT_EQ(got[i].sense, c.want[i].sense);
      EXPECT_DOUBLE_EQ(got[i].bound, c.want[i].bound);
    }
    EXPECT_DOUBLE_EQ(m.object()->lower_bounds[c.column], c.want_lb);
    EXPECT_DOUBLE_EQ(m.object()->upper_bounds[c.column], c.want_ub);
  }
}

// Brute force: up to 8 binaries (listed first) and two non-binary columns (one
// integer in [-3, 4], one continuous in [0, 4] checked on a grid of 0.25).
TEST(ImplicationsFromRows, BruteForceImplicationsAndBoundsHold) {
  std::mt19937 rng(31);
  int implications = 0, tightened = 0;
  for (int trial = 0; trial < 250; ++trial) {
    const int nb = 2 + static_cast<int>(rng() % 7);
    const int n = nb + 2;
    std::string types(static_cast<size_t>(nb), 'B');
    types += "IC";
    std::vector<double> lb(n, 0.0), ub(n, 1.0);
    lb[nb] = -3;
    ub[nb] = 4;
    lb[nb + 1] = 0;
    ub[nb + 1] = 4;
    const int m = 1 + static_cast<int>(rng() % 3);
    std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0.0));
    std::string sense;
    std::vector<double> rhs(m);
    for (int i = 0; i < m; ++i) {
      rows[i][0] = static_cast<double>(1 + static_cast<int>(rng() % 6)) * (rng() % 2 ? 1 : -1);
      for (int j = 1; j < n; ++j)
        if (rng() % 2) rows[i][j] = static_cast<double>(static_cast<int>(rng() % 9) - 4);
      sense += "LGE"[rng() % 3];
      rhs[i] = static_cast<double>(static_cast<int>(rng() % 11) - 3);
    }
    Mip mp(lb, ub, types.c_str(), rows, sense, rhs);
    ASSERT_EQ(mip_implications_from_rows(E(mp.env), L(mp.lp), mp.object()), 0);
    const std::vector<Impl> got = stored(mp.store());
    implications += static_cast<int>(got.size());
    const double *nlb = mp.object()->lower_bounds, *nub = mp.object()->upper_bounds;
    for (int j = 0; j < n; ++j) tightened += (nlb[j] != lb[j]) + (nub[j] != ub[j]);
    std::vector<double> x(n);
    for (int mask = 0; mask < (1 << nb); ++mask)
      for (int yi = -3; yi <= 4; ++yi)
        for (int zq = 0; zq <= 16; ++zq) {
          for (int j = 0; j < nb; ++j) x[j] = (mask >> j) & 1;
          x[nb] = yi;
          x[nb + 1] = 0.25 * zq;
          bool ok = true;
          for (int i = 0; i < m && ok; ++i) {
            double a = 0;
            for (int j = 0; j < n; ++j) a += rows[i][j] * x[j];
            if (sense[i] == 'L') ok = a <= rhs[i] + 1e-9;
            else if (sense[i] == 'G') ok = a >= rhs[i] - 1e-9;
            else ok = std::fabs(a - rhs[i]) <= 1e-9;
          }
          if (!ok) continue;
          for (int j = 0; j < n; ++j)
            ASSERT_TRUE(x[j] >= nlb[j] - 1e-9 && x[j] <= nub[j] + 1e-9) << "trial " << trial << " column " << j;
          for (const Impl &i : got) {
            if (x[i.source] != i.value) continue;
            if (i.sense == 'U') ASSERT_LE(x[i.target], i.bound + 1e-9) << "trial " << trial;
            else ASSERT_GE(x[i.target], i.bound - 1e-9) << "trial " << trial;
          }
        }
  }
  EXPECT_GT(implications, 50);
  EXPECT_GT(tightened, 20);
}

// A column that is continuous in the problem but binary in the MIP object's
// types (an implied integer of a problem solved without presolve) is a binary
// for the search: the cliques hold its literals, so it is never a target of
// the store.  On  b - y = 0  neither b = 1 => y >= 1 nor b = 0 => y <= 0 is
// stored.
TEST(ImplicationsFromRows, NoTargetTheSearchHoldsBinary) {
  Mip m({0, 0}, {1, 1}, "BC", {{1, -1}}, "E", {0});
  auto *types = static_cast<char *>(m.object()->column_types.current);
  ASSERT_NE(types, nullptr);
  types[1] = 'B';
  ASSERT_EQ(mip_implications_from_rows(E(m.env), L(m.lp), m.object()), 0);
  for (const Impl &i : stored(m.store())) EXPECT_NE(i.target, 1) << "source " << i.source << " value " << i.value;
  EXPECT_DOUBLE_EQ(m.object()->lower_bounds[1], 0.0);
  EXPECT_DOUBLE_EQ(m.object()->upper_bounds[1], 1.0);
}

// Root preparation without presolve on k copies of
//   a + b = 1,  b - y = 0,  a + c <= 1,  a + d <= 1
// (a, b, c, d binary, y continuous in [0, 1] and made binary by the
// implied-integer step), minimizing the sum of the y: the unique optimum
// a = 1, b = c = d = y = 0 keeps within the global bounds.  The implication
// b = 1 => y >= 1 of the second row used to be counted in cover probing of the
// first row on top of the clique {b, not y} of the same row, fixing y to 1.
TEST(ImplicationsFromRows, RootPreparationKeepsTheOptimumOfImpliedBinaries) {
  constexpr int k = 4, w = 5, n = w * k;
  std::vector<double> lb(n, 0.0), ub(n, 1.0), obj(n, 0.0), optimum(n, 0.0);
  std::string types;
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs;
  std::string sense;
  for (int i = 0; i < k; ++i) {
    const int a = w * i, b = a + 1, y = a + 2, c = a + 3, d = a + 4;
    types += "BBCBB";
    obj[y] = 1;
    optimum[a] = 1;
    std::vector<double> r(n, 0.0);
    r[a] = r[b] = 1;
    rows.push_back(r);
    r.assign(n, 0.0);
    r[b] = 1;
    r[y] = -1;
    rows.push_back(r);
    r.assign(n, 0.0);
    r[a] = r[c] = 1;
    rows.push_back(r);
    r.assign(n, 0.0);
    r[a] = r[d] = 1;
    rows.push_back(r);
    rhs.insert(rhs.end(), {1.0, 0.0, 1.0, 1.0});
    sense += "EELL";
  }
  miptest::DenseMip m(lb, ub, types.c_str(), rows, sense, rhs, obj);
  m.prepare();
  m.implications();
  MipRootPrepCounts counts{};
  ASSERT_EQ(mip_prepare_root(E(m.env), L(m.lp), L(m.lp), m.object(), &counts), 0);
  const double *glb = m.object()->lower_bounds, *gub = m.object()->upper_bounds;
  for (int j = 0; j < n; ++j) {
    EXPECT_LE(glb[j], optimum[j] + 1e-9) << "column " << j;
    EXPECT_GE(gub[j], optimum[j] - 1e-9) << "column " << j;
  }
}

}  // namespace
