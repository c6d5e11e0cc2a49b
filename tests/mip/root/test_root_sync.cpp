// The parallel-root exchange on a small MIP: participants with their own
// copies of the MIP object exchange incumbents (checked on the receiver's
// problem), best bounds and the bound slots, global column bounds towards the
// side whose cutoff is not smaller, and cuts between a supplier and a
// receiver; the contents and directions masks and the interval hold exchanges
// back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "mip/pools/cut_pool.h"
#include "mip/records/best_bound.h"
#include "mip/pools/cut_index_list.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/root/root_sync.h"
#include "mip_fixture.h"
#include "runtime/runtime.h"
#include "mip/node/offer.h"

namespace {

// min -x0 - x1 - x2 over binaries with x0 + x1 <= 1 and x1 + x2 <= 1: the
// optimum (1, 0, 1) of value -2; (1, 1, 0) violates the first row.
struct Exchange : miptest::DenseMip {
  Exchange() : miptest::DenseMip({0, 0, 0}, {1, 1, 1}, "BBB", {{1, 1, 0}, {0, 1, 1}}, "LL", {1, 1}, {-1, -1, -1}) {
    prepare();
    int st = 0;
    hub = mip_create_root_sync_hub(environment(), record(), nullptr, object(), &st);
    EXPECT_EQ(st, 0);
    for (MipObject *&w : workers) {
      w = mip_clone_mip_object(environment(), record(), object(), 13, &st);
      EXPECT_EQ(st, 0);
      mip_incumbent_set_problem_link(w->incumbent, nullptr, 1);
    }
    for (RootSyncSettings *&s : settings) {
      s = mip_create_root_sync_settings(environment(), &st);
      EXPECT_EQ(st, 0);
    }
  }
  ~Exchange() {
    for (MipObject *&w : workers) mip_free_mip_object(environment(), &w);
    for (RootSyncSettings *&s : settings) mip_free_root_sync_settings(environment(), &s);
    mip_free_root_sync_hub(environment(), &hub);
  }
  int offer(MipObject *w, std::vector<double> x) {
    const double z = -(x[0] + x[1] + x[2]);
    int accepted = 0;
    EXPECT_EQ(mip_offer_incumbent(w->incumbent, environment(), nullptr, nullptr, nullptr, 0, z, 0, 0, -1, -1, 0,
                                  x.data(), 0, 0, nullptr, 0, nullptr, nullptr, 1, 0, &accepted),
              0);
    return accepted;
  }
  int sync(int k, bool with_problem = true) {
    return mip_root_sync(environment(), hub, workers[k], with_problem ? record() : nullptr, nullptr, settings[k],
                         nullptr);
  }
  double incumbent(MipObject *w) const { return mip_incumbent_objective(w->incumbent); }
  // Participant 0 stands for the master, a receiver whose incumbents meet the
  // check on the user's model; participant 1 hands (1, 0, 1) over to the hub
  // unchecked, as a participant without a problem does.
  void hub_takes_unchecked_point() {
    environment()->lp_params->numericalemphasis = 1;
    mip_sync_set_receiver(settings[0], 1);
    ASSERT_EQ(offer(workers[1], {1, 0, 1}), 1);
    ASSERT_EQ(sync(1, false), 0);
    ASSERT_EQ(incumbent(hub->mip), -2);
  }
  // The master's exchange, its check answered by the hook.
  int master_sync(IncumbentCheckHook hook) {
    mip_set_incumbent_check_hook(hook);
    const int st = mip_root_sync(environment(), hub, workers[0], record(), nullptr, settings[0], record());
    mip_set_incumbent_check_hook(nullptr);
    return st;
  }
  RootSyncHub *hub = nullptr;
  MipObject *workers[2] = {nullptr, nullptr};
  RootSyncSettings *settings[2] = {nullptr, nullptr};
};

TEST(RootSync, DefaultSettingsAndSetters) {
  Exchange t;
  const RootSyncSettings *s = t.settings[0];
  EXPECT_EQ(mip_sync_get_directions(s), 3);
  EXPECT_EQ(mip_sync_get_contents(s), 15);
  EXPECT_EQ(mip_sync_get_interval(s), 0);
  EXPECT_EQ(s->force_incumbents, 0);
  EXPECT_EQ(s->supplier, 0);
  EXPECT_EQ(s->receiver, 0);
  EXPECT_EQ(s->cut_quota, 0);
  mip_sync_set_directions(t.settings[0], 1);
  mip_sync_set_contents(t.settings[0], 31);
  mip_sync_set_interval(t.settings[0], 7);
  EXPECT_EQ(mip_sync_get_directions(s), 1);
  EXPECT_EQ(mip_sync_get_contents(s), 31);
  EXPECT_EQ(mip_sync_get_interval(s), 7);
  EXPECT_EQ(t.hub->first_bound, -1e75);
  EXPECT_EQ(t.hub->second_bound, -1e75);
  EXPECT_NE(t.hub->cuts, nullptr);
  EXPECT_EQ(mip_root_sync(t.environment(), nullptr, t.workers[0], nullptr, nullptr, t.settings[0], nullptr), 0);
  mip_free_root_sync_hub(t.environment(), &t.hub);
  EXPECT_EQ(t.hub, nullptr);
}

// One participant's incumbent reaches the hub and from there the other one,
// which tests it on its problem first; a point that violates a row never
// reaches a participant with a problem.
TEST(RootSync, IncumbentsTravelThroughTheHubAndAreCheckedOnArrival) {
  Exchange t;
  ASSERT_EQ(t.offer(t.workers[0], {1, 0, 1}), 1);
  EXPECT_EQ(t.sync(0), 0);
  EXPECT_EQ(t.incumbent(t.hub->mip), -2);
  EXPECT_EQ(t.incumbent(t.workers[1]), 1e75);
  EXPECT_EQ(t.sync(1), 0);
  EXPECT_EQ(t.incumbent(t.workers[1]), -2);
  std::vector<double> x(3);
  ASSERT_EQ(mip_read_incumbent_x(t.environment(), t.workers[1]->incumbent, x.data()), 0);
  EXPECT_EQ(x, (std::vector<double>{1, 0, 1}));

  Exchange bad;
  // Offered without a check, the violating point has a better objective.
  ASSERT_EQ(bad.offer(bad.workers[0], {1, 1, 1}), 1);
  EXPECT_EQ(bad.sync(0), 0);
  EXPECT_EQ(bad.incumbent(bad.hub->mip), -3);
  EXPECT_EQ(bad.sync(1), 0);
  EXPECT_EQ(bad.incumbent(bad.workers[1]), 1e75);
}

// The masks and the interval: no incumbents without contents bit 0, none
// towards the hub without direction bit 0, none before the interval is over;
// forced incumbents take their objective on the hub's problem.
TEST(RootSync, MasksIntervalAndForcedIncumbents) {
  struct Case {
    int directions, contents;
    int64_t interval;
    int force;
    double expected;   // the hub's incumbent afterwards
  };
  const Case cases[] = {
      {3, 15, 0, 0, -2},          // defaults
      {0, 15, 0, 0, 1e75},        // no direction
      {3, 0, 0, 0, 1e75},         // no contents
      {3, 14, 0, 0, 1e75},        // everything but incumbents
      {2, 15, 0, 0, 1e75},        // from the hub only
      {1, 1, 0, 0, -2},           // to the hub, incumbents only
      {3, 15, 1LL << 62, 0, 1e75},  // the interval is not over
      {3, 1, 0, -1, -2},          // forced: the objective taken on the hub's problem
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.directions << " " << c.contents << " " << c.interval << " " << c.force);
    Exchange t;
    mip_sync_set_directions(t.settings[0], c.directions);
    mip_sync_set_contents(t.settings[0], c.contents);
    mip_sync_set_interval(t.settings[0], c.interval);
    mip_sync_set_force_incumbents(t.settings[0], c.force);
    // A forced incumbent comes with an objective of another problem.
    int accepted = 0;
    const double x[] = {1, 0, 1};
    ASSERT_EQ(mip_offer_incumbent(t.workers[0]->incumbent, t.environment(), nullptr, nullptr, nullptr, 0,
                                  c.force ? 0.0 : -2.0, 0, 0, -1, -1, 0, x, 0, 0, nullptr, 0, nullptr, nullptr, 1, 0,
                                  &accepted),
              0);
    const int64_t before = t.settings[0]->last_exchange;
    EXPECT_EQ(t.sync(0, false), 0);
    EXPECT_EQ(t.incumbent(t.hub->mip), c.expected);
    if (c.interval > 0) {
      EXPECT_EQ(t.settings[0]->last_exchange, before);
    }
  }
}

// Best bounds move up on both sides; a receiver writes the first bound slot
// and reads the second, a supplier the other way round.
TEST(RootSync, BestBoundsAndBoundSlots) {
  Exchange t;
  MipObject *receiver = t.workers[0], *supplier = t.workers[1];
  mip_sync_set_receiver(t.settings[0], 1);
  mip_sync_set_supplier(t.settings[1], 1);
  mip_set_best_bound(receiver->best_bound, -2.5);
  mip_set_best_bound(t.hub->mip->best_bound, -3);
  receiver->root_own_bound = -2.5;
  EXPECT_EQ(t.sync(0), 0);
  EXPECT_EQ(mip_best_bound(t.hub->mip->best_bound), -2.5);
  EXPECT_EQ(t.hub->first_bound, -2.5);
  supplier->root_own_bound = -2.2;
  mip_set_best_bound(supplier->best_bound, -3);
  EXPECT_EQ(t.sync(1), 0);
  EXPECT_EQ(mip_best_bound(supplier->best_bound), -2.5);
  EXPECT_EQ(supplier->root_proven_bound, -2.5);
  EXPECT_EQ(supplier->root_other_bound, -2.5);
  EXPECT_EQ(t.hub->second_bound, -2.2);
  EXPECT_EQ(t.sync(0), 0);
  EXPECT_EQ(receiver->root_other_bound, -2.2);
}

// Column bounds travel only towards the side whose cutoff is not smaller.
TEST(RootSync, ColumnBoundsTowardsTheSideWithoutTheBetterCutoff) {
  Exchange t;
  mip_sync_set_contents(t.settings[0], ROOT_SYNC_BOUNDS);
  MipObject *w = t.workers[0], *h = t.hub->mip;
  ASSERT_NE(w->lower_bounds, nullptr);
  ASSERT_NE(h->lower_bounds, nullptr);
  w->upper_bounds[0] = 0;   // the worker fixed x0 to 0
  h->lower_bounds[2] = 1;   // the hub fixed x2 to 1
  // Equal cutoffs: both sides take both.
  EXPECT_EQ(t.sync(0), 0);
  EXPECT_EQ(h->upper_bounds[0], 0);
  EXPECT_EQ(w->lower_bounds[2], 1);
  // The hub holds an incumbent (a smaller cutoff), the second worker none:
  // its bound reaches the hub, the hub's fixing does not reach it.
  mip_sync_set_contents(t.settings[1], ROOT_SYNC_BOUNDS);
  ASSERT_EQ(t.offer(h, {1, 0, 1}), 1);
  MipObject *v = t.workers[1];
  v->upper_bounds[1] = 0;
  h->lower_bounds[0] = 0;
  EXPECT_EQ(t.sync(1), 0);
  EXPECT_EQ(h->upper_bounds[1], 0);
  EXPECT_EQ(v->lower_bounds[2], 0);
  EXPECT_EQ(v->upper_bounds[0], 1);
}

// A hub incumbent that the master's check on the user's model rejects stays
// in the hub, and the participants that took it may fix columns and make cuts
// with its cutoff; those fixings and cuts must not reach the master.  The hub holds (1, 0, 1),
// which the check refuses; its bounds fix x0 and x2 to 1, as a fixing with
// that point's cutoff would.  (1, 0, 0) is then an optimal solution of the
// model the master solves (every point the check accepts has value -1 at
// best): the master's bounds must keep it, whether the master holds no
// incumbent or one of its own.  When the check accepts the point, the master
// takes it and, with equal cutoffs, the hub's fixings too.
std::atomic<int> g_check_calls{0};
int reject_both_ends(const double *x, int count) {
  g_check_calls.fetch_add(1);
  return count == 3 && x[0] > 0.5 && x[2] > 0.5;
}
int accept_all(const double *, int) {
  g_check_calls.fetch_add(1);
  return 0;
}

TEST(RootSync, ARejectedHubIncumbentNeverTightensTheMastersBoundsOrCuts) {
  const struct {
    const char *name;
    IncumbentCheckHook hook;
    bool master_incumbent;   // the master holds (0, 0, 1) before the exchange
    bool rejected;
  } cases[] = {
      {"rejected, master without incumbent", reject_both_ends, false, true},
      {"rejected, master with its own incumbent", reject_both_ends, true, true},
      {"accepted", accept_all, false, false},
  };
  const std::vector<double> kept = {1, 0, 0};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Exchange t;
    MipObject *master = t.workers[0], *h = t.hub->mip;
    t.hub_takes_unchecked_point();
    if (::testing::Test::HasFatalFailure()) return;
    h->lower_bounds[0] = 1;
    h->lower_bounds[2] = 1;
    // A cut x0 + x2 >= 2 in the hub, as one made with those fixings.
    std::vector<int32_t> ind = {0, 2};
    std::vector<double> val = {1, 1};
    ASSERT_EQ(cut_add_to_cutset(t.environment(), t.hub->cuts, CUT_CLIQUE, 0, 2, 'G', 2, 1e75, ind.data(),
                                val.data(), nullptr, nullptr, nullptr),
              0);
    mip_sync_set_contents(t.settings[0], 15 | ROOT_SYNC_CUTS);
    const int cuts_before = cut_cutset_live_count(master->cut_set_1);
    if (c.master_incumbent) {
      ASSERT_EQ(t.offer(master, {0, 0, 1}), 1);
    }
    g_check_calls.store(0);
    ASSERT_EQ(t.master_sync(c.hook), 0);
    EXPECT_GT(g_check_calls.load(), 0);
    if (c.rejected) {
      EXPECT_EQ(t.incumbent(master), c.master_incumbent ? -1 : 1e75);
      EXPECT_EQ(t.incumbent(h), -2);   // the hub keeps it
      for (int j = 0; j < 3; ++j) {
        EXPECT_LE(master->lower_bounds[j], kept[j]) << j;
        EXPECT_GE(master->upper_bounds[j], kept[j]) << j;
      }
      EXPECT_EQ(cut_cutset_live_count(master->cut_set_1), cuts_before);
    } else {
      EXPECT_EQ(t.incumbent(master), -2);
      EXPECT_EQ(master->lower_bounds[0], 1);
      EXPECT_EQ(master->lower_bounds[2], 1);
      EXPECT_EQ(cut_cutset_live_count(master->cut_set_1), cuts_before + 1);
    }
  }
}

// A participant whose root LP its incumbent cuts off holds the best bound
// 1e75: nothing better than that incumbent exists.  The bound rests on the
// incumbent, and a side that does not take the incumbent (the master's check
// on the user's model refuses it) must not take the bound above the
// incumbent's value: an infinite bound would close the master's search as
// infeasible (or its root as cut off) although the master's model has
// solutions.  The hub holds (1, 0, 1) of value -2, which the check refuses;
// the best the master's model holds is (1, 0, 0) of value -1.  A bound below
// the incumbent's value travels as it is; with the incumbent accepted the
// master ends with the incumbent and a bound that closes its gap.
TEST(RootSync, ABestBoundGoesNoFurtherThanTheIncumbentItRestsOn) {
  const struct {
    const char *name;
    IncumbentCheckHook hook;
    double sent;         // the sender's best bound
    bool rejected;
    double bound_at_most;   // the master's best bound and proven root bound are at most this
    double bound_at_least;  // and at least this
  } cases[] = {
      {"root cut off, incumbent rejected", reject_both_ends, 1e75, true, -1, -1e74},
      {"root cut off, incumbent accepted", accept_all, 1e75, false, -2, -2},
      {"a bound below the incumbent, rejected", reject_both_ends, -2.5, true, -2.5, -2.5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Exchange t;
    MipObject *master = t.workers[0], *sender = t.workers[1], *h = t.hub->mip;
    mip_set_best_bound(master->best_bound, -3);
    mip_set_best_bound(h->best_bound, -3);
    // The sender's bound goes to the hub with its point.
    mip_set_best_bound(sender->best_bound, c.sent);
    t.hub_takes_unchecked_point();
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(t.master_sync(c.hook), 0);
    EXPECT_EQ(t.incumbent(master), c.rejected ? 1e75 : -2);
    const double b = mip_best_bound(master->best_bound);
    EXPECT_LE(b, c.bound_at_most);
    EXPECT_GE(b, c.bound_at_least);
    EXPECT_LE(master->root_proven_bound, c.bound_at_most);
    // The hub's own bound rests on its incumbent too.
    EXPECT_LE(mip_best_bound(h->best_bound), -2);
  }
}

// Cuts travel as column bounds do: only towards the side whose cutoff is not
// smaller (a cut made under a smaller cutoff may cut off points the other side
// still needs).  One side holds the incumbent (0, 0, 1), of value -1, or none.
TEST(RootSync, CutsTowardsTheSideWithoutTheBetterCutoff) {
  enum Holder { kNone, kHub, kWorker, kBoth };
  const struct {
    const char *name;
    bool supplier;   // else a receiver
    Holder holder;
    bool travels;
  } cases[] = {
      {"supplier, no incumbents", true, kNone, true},
      {"supplier, both hold it", true, kBoth, true},
      {"supplier with the better cutoff", true, kWorker, false},
      {"supplier, the hub with the better cutoff", true, kHub, true},
      {"receiver, no incumbents", false, kNone, true},
      {"receiver, both hold it", false, kBoth, true},
      {"receiver with the better cutoff", false, kWorker, true},
      {"receiver, the hub with the better cutoff", false, kHub, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Exchange t;
    MipObject *w = t.workers[0], *h = t.hub->mip;
    RootSyncSettings *S = t.settings[0];
    mip_sync_set_contents(S, ROOT_SYNC_CUTS);   // no incumbent exchange
    if (c.supplier) {
      mip_sync_set_supplier(S, 1);
      mip_sync_set_cut_quota(S, 5);
    } else {
      mip_sync_set_receiver(S, 1);
    }
    if (c.holder == kHub || c.holder == kBoth) {
      ASSERT_EQ(t.offer(h, {0, 0, 1}), 1);
    }
    if (c.holder == kWorker || c.holder == kBoth) {
      ASSERT_EQ(t.offer(w, {0, 0, 1}), 1);
    }
    // The cut x0 + x1 <= 1 on the sending side.
    CutSet *from = c.supplier ? w->cut_set_1 : t.hub->cuts;
    CutSet *to = c.supplier ? t.hub->cuts : w->cut_set_1;
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    std::vector<int32_t> ind = {0, 1};
    std::vector<double> val = {1, 1};
    ASSERT_EQ(cut_add_to_cutset(t.environment(), from, CUT_CLIQUE, 0, 2, 'L', 1, 1e75, ind.data(), val.data(),
                                nullptr, nullptr, nullptr),
              0);
    const int before = cut_cutset_live_count(to);
    EXPECT_EQ(t.sync(0), 0);
    EXPECT_EQ(cut_cutset_live_count(to), before + (c.travels ? 1 : 0));
  }
}

// A supplier puts up to its quota of cuts into the hub cut set (none at quota
// 0); a receiver takes them into its first cut set and empties the hub's.
TEST(RootSync, SupplierAndReceiverExchangeCutsWithinTheQuota) {
  for (int quota : {0, 2, 5}) {
    SCOPED_TRACE(quota);
    Exchange t;
    RootSyncSettings *sup = t.settings[1], *rec = t.settings[0];
    mip_sync_set_supplier(sup, 1);
    mip_sync_set_cut_quota(sup, quota);
    mip_sync_set_contents(sup, ROOT_SYNC_CUTS);
    mip_sync_set_receiver(rec, 1);
    mip_sync_set_contents(rec, ROOT_SYNC_CUTS);
    MipObject *s = t.workers[1], *r = t.workers[0];
    ASSERT_NE(s->cut_set_1, nullptr);
    ASSERT_NE(r->cut_set_1, nullptr);
    const int before = cut_cutset_live_count(r->cut_set_1);
    // Three cuts of the supplier: x0 + x1 + x2 <= 2, x0 + x2 <= 2 - ..., distinct patterns.
    const std::vector<std::vector<int32_t>> patterns = {{0, 1, 2}, {0, 1}, {1, 2}};
    for (const auto &p : patterns) {
      std::vector<int32_t> ind = p;
      std::vector<double> val(p.size(), 1.0);
      ASSERT_EQ(cut_add_to_cutset(t.environment(), s->cut_set_1, CUT_CLIQUE, 0, static_cast<int>(p.size()), 'L', 1,
                                  1e75, ind.data(), val.data(), nullptr, nullptr, nullptr),
                0);
    }
    EXPECT_EQ(t.sync(1), 0);
    const int sent = std::min(quota, 3);
    EXPECT_EQ(cut_cutset_live_count(t.hub->cuts), sent);
    EXPECT_EQ(t.sync(0), 0);
    EXPECT_EQ(cut_cutset_live_count(t.hub->cuts), 0);
    EXPECT_EQ(cut_cutset_live_count(r->cut_set_1), before + sent);
  }
}

// A supplier's cuts come from its pool first, newest installed cut first,
// then from its first cut set, up to the quota in all; the receiver takes
// them all.
TEST(RootSync, SupplierHandsItsNewestPoolCutsFirst) {
  // Three installed cuts (x0 + x1 <= 1 first, then x1 + x2, then all three
  // <= 1) and one in the first cut set (x0 + x2 <= 1).
  const std::vector<std::vector<int32_t>> installed = {{0, 1}, {1, 2}, {0, 1, 2}};
  const std::vector<int32_t> rejected = {0, 2};
  const struct {
    int quota;
    std::vector<std::vector<int32_t>> expected;   // the hub's cuts, as column lists, in any order
  } cases[] = {
      {1, {{0, 1, 2}}},
      {2, {{0, 1, 2}, {1, 2}}},
      {3, {{0, 1, 2}, {1, 2}, {0, 1}}},
      {6, {{0, 1, 2}, {1, 2}, {0, 1}, {0, 2}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.quota);
    Exchange t;
    Environment *env = t.environment();
    MipObject *s = t.workers[1];
    if (!s->transformed_cuts) {
      ASSERT_EQ(cut_create_pool(env, 2, 1, &s->transformed_cuts), 0);
    }
    CutPool *pool = s->transformed_cuts;
    for (const auto &p : installed) {
      std::vector<int32_t> ind = p;
      std::vector<double> val(p.size(), 1.0);
      ASSERT_EQ(cut_add_to_slot(env, pool, 0, CUT_CLIQUE, 0, static_cast<int>(p.size()), 'L', 1, 1e75, ind.data(),
                                val.data(), nullptr, nullptr, nullptr),
                0);
      int position = pool->active ? pool->active->count : 0;
      ASSERT_EQ(cut_merge_slot_into_pool(env, pool, 0, &position, nullptr), 0);
    }
    ASSERT_NE(pool->active, nullptr);
    ASSERT_EQ(pool->active->count, 3);
    {
      std::vector<int32_t> ind = rejected;
      std::vector<double> val(ind.size(), 1.0);
      ASSERT_EQ(cut_add_to_cutset(env, s->cut_set_1, CUT_CLIQUE, 0, 2, 'L', 1, 1e75, ind.data(), val.data(), nullptr,
                                  nullptr, nullptr),
                0);
    }
    mip_sync_set_supplier(t.settings[1], 1);
    mip_sync_set_cut_quota(t.settings[1], c.quota);
    mip_sync_set_contents(t.settings[1], ROOT_SYNC_CUTS);
    EXPECT_EQ(t.sync(1), 0);
    std::vector<std::vector<int32_t>> got;
    for (int p = 0; p < t.hub->cuts->count; ++p) {
      const Cut *cut = t.hub->cuts->cuts[p];
      if (cut && cut->rank >= 0) got.emplace_back(cut->ind, cut->ind + cut->nnz);
    }
    auto expected = c.expected;
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
