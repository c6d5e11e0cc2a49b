// Timings of the basis factorization on generated bases with the structure of LP
// bases (mostly triangular, a nucleus of m/100 rows and columns, slacks for a
// third of the rows): time per factorization and per solve, for 10^3 to 10^5
// rows, in double values (d) and in extended values (q, the last argument 1).
// The q / d time ratios are the figures to read.  Prints figures only.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "../tests/lu/test_factor_support.h"
#include "runtime/env.h"
#include "lu/lu.h"

namespace {

struct Bench {
  Environment *env = nullptr;
  std::unique_ptr<ftest::Lp> lp;
  std::vector<ftest::Column> probes;  // right-hand sides: sparse columns by row
  Bench(int m, bool wide, int per_col = 4, bool extended = false) {
    int st = 0;
    env = env_open(&st);
    if (wide) prm_set_int(env, PRM_FACTOR_WIDE_POSITIONS, 1);
    if (extended) prm_set_int(env, PRM_EXTENDED_FACTOR, 1);
    auto g = ftest::lp_like_basis(m, m / 100, per_col, 0.3, 1234);
    lp = std::make_unique<ftest::Lp>(env, m, g.cols, g.senses);
    std::copy(g.head.begin(), g.head.end(), lp->head.begin());
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> row(0, m - 1);
    for (int q = 0; q < 64; ++q) {
      ftest::Column c;
      for (int e = 0; e < 4; ++e) c.push_back({row(rng), 1.0 + e});
      std::sort(c.begin(), c.end());
      c.erase(std::unique(c.begin(), c.end(), [](auto &a, auto &b) { return a.first == b.first; }), c.end());
      probes.push_back(c);
    }
  }
  ~Bench() {
    lp.reset();
    env_close(&env);
  }
  int factor() {
    double mk = 0.01;
    return lu_factor_basis(env, &lp->lp, &mk, 1, nullptr, 1e-13, nullptr);
  }
};

void BM_Factor(benchmark::State &state) {
  Bench b(static_cast<int>(state.range(0)), state.range(1) != 0, 4, state.range(2) != 0);
  for (auto _ : state) {
    int st = b.factor();
    if (st) state.SkipWithError("factorization failed");
  }
  state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_Factor)
    ->ArgsProduct({{1000, 10000, 100000}, {0}, {0, 1}})
    ->Args({100000, 1, 0})
    ->Args({100000, 1, 1})
    ->Unit(benchmark::kMillisecond);

// One sparse forward solve (the entering column) per iteration.  The second
// argument is the nucleus entries per column: with 4 the fill passes 0.3 times
// the basis nonzeros at 10^5 rows, L is then kept by columns only and the solves
// take their dense paths; with 2 they stay hypersparse.
void BM_FtranSparse(benchmark::State &state) {
  int m = static_cast<int>(state.range(0));
  Bench b(m, false, static_cast<int>(state.range(1)), state.range(2) != 0);
  b.factor();
  std::vector<int> pos(m), idx(8);
  std::vector<double> val(m, 0.0), pv(8);
  WorkVector x{m, 0, pos.data(), val.data()};
  size_t q = 0;
  for (auto _ : state) {
    auto &c = b.probes[q++ % b.probes.size()];
    for (size_t e = 0; e < c.size(); ++e) {
      idx[e] = c[e].first;
      pv[e] = c[e].second;
    }
    PackedVector a{static_cast<int>(c.size()), idx.data(), pv.data()};
    LuFactor *f = b.lp->lp.factor;
    LU_BY_VARIANT_REF(f, lu_ftran_entering, f, &x, &a, env_counter(b.env));
    benchmark::DoNotOptimize(x.listed);
  }
}
BENCHMARK(BM_FtranSparse)
    ->ArgsProduct({{1000, 10000, 100000}, {4}, {0, 1}})
    ->Args({100000, 2, 0})
    ->Args({100000, 2, 1})
    ->Unit(benchmark::kMicrosecond);

// One row of the basis inverse per iteration.
void BM_BtranUnit(benchmark::State &state) {
  int m = static_cast<int>(state.range(0));
  Bench b(m, false, static_cast<int>(state.range(1)), state.range(2) != 0);
  b.factor();
  std::vector<int> idx(m);
  std::vector<double> val(m);
  PackedVector y{0, idx.data(), val.data()};
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> pick(0, m - 1);
  for (auto _ : state) {
    LuFactor *f = b.lp->lp.factor;
    LU_BY_VARIANT_REF(f, lu_btran_unit, f, &y, pick(rng), env_counter(b.env));
    benchmark::DoNotOptimize(y.count);
  }
}
BENCHMARK(BM_BtranUnit)
    ->ArgsProduct({{1000, 10000, 100000}, {4}, {0, 1}})
    ->Args({100000, 2, 0})
    ->Args({100000, 2, 1})
    ->Unit(benchmark::kMicrosecond);

// One dense forward solve per iteration.
void BM_FtranDense(benchmark::State &state) {
  int m = static_cast<int>(state.range(0));
  Bench b(m, false, 4, state.range(1) != 0);
  b.factor();
  std::vector<double> a(m), x(m);
  for (int i = 0; i < m; ++i) a[i] = 1.0 / (1 + i);
  for (auto _ : state) {
    lu_ftran_dense_of_variant(b.lp->lp.factor, x.data(), a.data(), env_counter(b.env));
    benchmark::DoNotOptimize(x.data());
  }
}
BENCHMARK(BM_FtranDense)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
