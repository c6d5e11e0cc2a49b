// Work that a caller leaves uncounted (no counter handed over) is charged to
// the calling thread's own discard counter, never to the process-wide static
// default counter that all threads would share: the search's workers call
// these routines at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "mip/records/bound_changes.h"
#include "mip/pools/cut_index_list.h"
#include "mip/tree/node_lists.h"
#include "mip/tree/pack.h"
#include "presolve/records/compress.h"
#include "presolve/records/optimizer_services.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "test_support.h"
#include "presolve/records/real_gcd.h"

namespace {

// Runs f kCalls times on each of kThreads threads at once and checks that the
// static counter stays as it was and that each thread's discard counter rose
// by what the same calls charge on this thread.
void expect_own_discard_counters(const std::function<void()> &f) {
  constexpr int kCalls = 40, kThreads = 3;
  WorkCounter *mine = clk_get_discard_counter();
  const uint64_t reference_before = mine->count;
  for (int i = 0; i < kCalls; ++i) f();
  const uint64_t reference = mine->count - reference_before;
  EXPECT_GT(reference, 0u) << "the calls charge nothing";
  const uint64_t shared_before = clk_get_default_counter()->count;
  std::vector<uint64_t> rose(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      WorkCounter *own = clk_get_discard_counter();
      const uint64_t before = own->count;
      for (int i = 0; i < kCalls; ++i) f();
      rose[t] = own->count - before;
    });
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(clk_get_default_counter()->count, shared_before);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(rose[t], reference) << t;
}

TEST(UncountedWork, RoutinesWithoutACounterChargeTheThreadsDiscardCounter) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  int st = 0;
  BoundChangeList *changes = mip_bdchg_create(env, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(mip_bdchg_add(env, changes, 0, 'L', 'I', 1.0), 0);
  ASSERT_EQ(mip_bdchg_add(env, changes, 2, 'U', 'I', 3.0), 0);
  ASSERT_EQ(mip_bdchg_add(env, changes, 1, 'B', 'I', 2.0), 0);
  std::vector<int32_t> positions = {4, 7, 9};
  CutIndexList cuts{nullptr, 3, 3, positions.data()};
  std::vector<int32_t> rows = {1, 5, 6};
  LocalCutList local{&cuts, rows.data(), 3};
  std::vector<unsigned char> stream(64, 0);
  const std::vector<uint32_t> words(16, 5u);
  int64_t stream_len = 0;
  util_compress_words(env, static_cast<int64_t>(words.size() * sizeof(uint32_t)), words.data(), &stream_len,
                      stream.data());
  ASSERT_GT(stream_len, 0);
  vtest::TestEnv left;
  ASSERT_NE(left.env, nullptr);
  WorkCounter *left_own = left->counters->current;
  left->counters->current = clk_get_default_counter();

  const struct {
    const char *name;
    std::function<void()> call;
  } cases[] = {
      {"bit packing",
       [] {
         const int32_t source[4] = {1, 0, 3, 2};
         uint32_t out[4] = {};
         int32_t back[4] = {};
         mip_pack_bits(4, source, nullptr, out, 2, 3u, nullptr);
         mip_unpack_bits(4, back, nullptr, out, 2, 3u, nullptr);
       }},
      {"bound-change lookup and application",
       [&] {
         int lo = -1, up = -1;
         mip_bdchg_find(changes, 2, &lo, &up, nullptr);
         double lower[3] = {0, 0, 0}, upper[3] = {5, 5, 5};
         mip_bdchg_apply_arrays(changes, lower, upper, nullptr);
       }},
      {"cut-list membership", [&] { (void)cut_cutlist_contains(&cuts, 9, nullptr); }},
      {"local-cut row scan",
       [&] {
         int extra = 0, beyond = 0;
         mip_nodecuts_scan_rows(&local, 8, 5, &extra, &beyond, nullptr);
       }},
      {"coefficient gcd",
       [] {
         const double values[3] = {6, 9, 15};
         (void)mip_coef_gcd(3, values, nullptr, 1e-9);
       }},
      {"word expansion",
       [&] {
         std::vector<uint32_t> out(words.size());
         (void)util_expand_words(stream_len, stream.data(), static_cast<int64_t>(words.size() * sizeof(uint32_t)),
                                 out.data(), static_cast<int64_t>(out.size()), nullptr);
       }},
      // As a cancelled task's environment is left: its work goes uncounted
      // on whichever thread does it.
      {"an environment on the static counter", [&] { clk_charge(env_counter(left), 3); }},
      {"no environment", [] { clk_charge(env_counter(nullptr), 3); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    expect_own_discard_counters(c.call);
  }
  left->counters->current = left_own;
  mip_bdchg_free(env, &changes);
}

}  // namespace
