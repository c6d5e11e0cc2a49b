// Timings of the main sorts (shell sort below 500 elements, heap sort above)
// and of the indexed heap on large inputs.  Prints figures only.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "runtime/clk.h"
#include "runtime/heap.h"
#include "runtime/sort.h"

namespace {

// Values are uniform in [-1e6, 1e6) and depend only on n and seed, so repeated runs sort the same
// data.
std::vector<double> random_doubles(int64_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> d(-1e6, 1e6);
  std::vector<double> v(static_cast<size_t>(n));
  for (double &x : v) x = d(rng);
  return v;
}

// Times sort(n, values, counter) on a fresh copy of n random doubles (drawn
// once from seed); the copy is not timed.
template <class Sort>
void time_on_copy(benchmark::State &state, uint32_t seed, Sort sort) {
  const int64_t n = state.range(0);
  const std::vector<double> src = random_doubles(n, seed);
  std::vector<double> v;
  // One counter serves the whole run and is not reset between iterations, so it accumulates work.
  WorkCounter counter{0, 0};
  for (auto _ : state) {
    state.PauseTiming();
    // The sort works in place, so without this copy the second and later iterations would time
    // already sorted input. After the first iteration the assignment reuses v's storage.
    v = src;
    state.ResumeTiming();
    sort(n, v.data(), &counter);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_SortDouble(benchmark::State &state) { time_on_copy(state, 1, util_sort_double); }
// 499 and 500 sit on either side of the switch between shell sort and heap sort.
BENCHMARK(BM_SortDouble)->Arg(100)->Arg(499)->Arg(500)->Arg(10000)->Arg(1000000);

void BM_SortDoubleIntDesc(benchmark::State &state) {
  const int64_t n = state.range(0);
  const std::vector<double> src = random_doubles(n, 2);
  std::vector<double> v;
  std::vector<int> c(static_cast<size_t>(n));
  WorkCounter counter{0, 0};
  for (auto _ : state) {
    state.PauseTiming();
    v = src;
    // The sort gets both arrays as writable, so the companion goes back to 0..n-1 together with
    // the keys.
    std::iota(c.begin(), c.end(), 0);
    state.ResumeTiming();
    util_sort_double_int_desc(n, v.data(), c.data(), &counter);
    benchmark::DoNotOptimize(c.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SortDoubleIntDesc)->Arg(1000)->Arg(100000)->Arg(1000000);

void BM_SortIndexByDouble(benchmark::State &state) {
  const int64_t n = state.range(0);
  // The keys are passed read-only and stay as drawn, so only idx has to be reset between
  // iterations.
  const std::vector<double> key = random_doubles(n, 3);
  std::vector<int> idx(static_cast<size_t>(n));
  WorkCounter counter{0, 0};
  for (auto _ : state) {
    state.PauseTiming();
    std::iota(idx.begin(), idx.end(), 0);
    state.ResumeTiming();
    util_sort_index_by_double(n, key.data(), idx.data(), &counter);
    benchmark::DoNotOptimize(idx.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SortIndexByDouble)->Arg(400)->Arg(100000)->Arg(1000000);

void BM_SortIntSortedInput(benchmark::State &state) {
  const int64_t n = state.range(0);
  std::vector<int> v(static_cast<size_t>(n));
  WorkCounter counter{0, 0};
  for (auto _ : state) {
    // The refill is inside the timed region here, so the figure includes a linear pass over n ints
    // as well as the sort.
    std::iota(v.begin(), v.end(), 0);
    util_sort_int(n, v.data(), &counter);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SortIntSortedInput)->Arg(499)->Arg(1000000);

int compare_double(const void *a, const void *b) {
  double x = *static_cast<const double *>(a), y = *static_cast<const double *>(b);
  return (x > y) - (x < y);
}

void BM_SortGeneric(benchmark::State &state) {
  // The lambda adapts the argument order, since the generic sort takes the base pointer first,
  // then count, element size and comparator.
  time_on_copy(state, 4, [](int64_t n, double *v, WorkCounter *counter) {
    util_sort_generic(v, n, sizeof(double), compare_double, counter);
  });
}
BENCHMARK(BM_SortGeneric)->Arg(100000);

// Indexed heap over caller arrays: n inserts, then n key changes, then n removals.
void BM_IndexedHeapChurn(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> keys = random_doubles(n, 5);
  // The second keys come from another seed, so a key change may move an item either up or down.
  const std::vector<double> keys2 = random_doubles(n, 6);
  std::vector<int> heap(static_cast<size_t>(n)), position(static_cast<size_t>(n));
  std::vector<double> key(static_cast<size_t>(n));
  for (auto _ : state) {
    // The heap is rebuilt with 0 elements over the same three arrays, and the removals below take
    // the root until it is empty.
    IndexedHeap h{};
    util_build_indexed_heap(nullptr, &h, 0, heap.data(), key.data(), position.data());
    for (int i = 0; i < n; ++i) util_insert_indexed_heap(nullptr, &h, i, keys[i]);
    for (int i = 0; i < n; ++i) util_change_key_indexed_heap(&h, i, keys2[i]);
    while (h.count > 0) util_remove_indexed_heap(&h, h.heap[0], 0.0);
    benchmark::DoNotOptimize(h.count);
  }
  // An item here is one element's whole life: n = 1000 means 3000 heap operations but 1000 items
  // per iteration.
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IndexedHeapChurn)->Arg(1000)->Arg(1000000);

void BM_IntMinHeap(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<int> items(static_cast<size_t>(n));
  std::mt19937 rng(7);
  std::vector<int> vals(static_cast<size_t>(n));
  // Values lie in 0..999999, so a million draws bring many ties.
  for (int &x : vals) x = static_cast<int>(rng() % 1000000);
  for (auto _ : state) {
    // items has room for exactly the n values pushed below.
    IntHeap h{n, 0, items.data()};
    for (int x : vals) util_push_int_min_heap(&h, x);
    // The sum uses every popped value and needs 64 bits: a million values near 999999 add up to
    // about 1e12.
    int64_t sum = 0;
    while (h.count > 0) sum += util_pop_int_min_heap(&h);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IntMinHeap)->Arg(1000000);

}  // namespace
