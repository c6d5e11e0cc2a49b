// Node packing: the layout's classes and widths, the packed words of a node's
// bound changes and basis, and the round trip pack -> unpack, which must give
// back bound changes that act exactly as the packed ones (on the root bounds),
// the basis, and the node data lists, references to the cut set re-attached.
// Packed words that do not agree with the layout are refused with nothing
// changed, and so is an unpacking that runs out of memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mip/records/bound_changes.h"
#include "mip/pools/cut_index_list.h"
#include "problem/mip_data/holder.h"
#include "mip/tree/node.h"
#include "mip/tree/node_data.h"
#include "mip/tree/node_lists.h"
#include "mip/tree/pack.h"
#include "mip/records/search_record.h"
#include "mip/records/node_work.h"
#include "mip/pools/cut_pool.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "runtime/env.h"
#include "runtime/intstatus.h"
#include "runtime/error.h"
#include "runtime/mem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct AllocatorSwap {
  Environment *env;
  Allocator *saved;
  vtest::FailingAllocator fa;
  AllocatorSwap(Environment *e, int budget) : env(e), saved(e->allocator), fa(budget) { env->allocator = &fa.base; }
  ~AllocatorSwap() { env->allocator = saved; }
};

// A problem with the given column types and bounds, m rows (column j in row
// j % m), its packing layout built, and a search record over it.
struct PackModel {
  VRNENVptr api_env = nullptr;
  VRNLPptr api_lp = nullptr;
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
  MipSearchRecord search{};
  std::string ctype;
  std::vector<double> lb, ub;
  int n = 0, m = 0;

  PackModel(const std::string &types, const std::vector<double> &lower, const std::vector<double> &upper, int rows,
            bool ranged = false)
      : ctype(types), lb(lower), ub(upper), n(static_cast<int>(types.size())), m(rows) {
    int st = -1;
    api_env = VRNopenVIRNO(&st);
    api_lp = VRNcreateprob(api_env, &st, "pack");
    std::vector<double> obj(n, 1.0), rhs(m, 10.0), val(n, 1.0), rng(m, 0.0);
    std::vector<int> beg(n), cnt(n, 1), ind(n);
    for (int j = 0; j < n; ++j) {
      beg[j] = j;
      ind[j] = j % m;
    }
    std::string sense(m, 'L');
    if (ranged) {
      sense[0] = 'R';
      rng[0] = 2.0;
    }
    EXPECT_EQ(VRNcopylp(api_env, api_lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), ranged ? rng.data() : nullptr),
              0);
    EXPECT_EQ(VRNcopyctype(api_env, api_lp, ctype.data()), 0);
    env = reinterpret_cast<Environment *>(api_env);
    lp = reinterpret_cast<vrnlp *>(api_lp);
    // The bounds as the problem holds them (a binary's are 0 and 1).
    std::memcpy(lb.data(), lp->data->lb, sizeof(double) * n);
    std::memcpy(ub.data(), lp->data->ub, sizeof(double) * n);
    // The MIP side of the problem is made by the MIP optimizer; here by hand.
    if (lp->mip == nullptr) {
      EXPECT_EQ(mip_reset_problem_mip_data(env, lp), 0);
    }
    EXPECT_NE(lp->mip, nullptr);
    EXPECT_EQ(mip_create_node_pack_layout(env, lp), 0);
    EXPECT_EQ(mip_build_node_pack_layout(env, lp, lp->mip->pack_layout), 0);
    search.pack_layout = lp->mip->pack_layout;
    search.changes = mip_bdchg_create(env, &st);
  }
  PackModel(const PackModel &) = delete;
  PackModel &operator=(const PackModel &) = delete;
  ~PackModel() {
    mip_bdchg_free(env, &search.changes);
    mip_bdchg_free(env, &search.changes_b);
    mip_nodecuts_free(env, &search.local_cuts);
    mip_implist_free(env, &search.implications);
    mip_tmp_free(env, &search.temp_arrays);
    if (lp->mip) mip_free_node_pack_layout(env, &lp->mip->pack_layout);
    VRNfreeprob(api_env, &api_lp);
    VRNcloseVIRNO(&api_env);
  }
  NodePackLayout *layout() const { return lp->mip->pack_layout; }
  int class_of(int j) const {
    const NodePackLayout *L = layout();
    int pos = L->column_position[j];
    int k = 0;
    while (k < NODE_PACK_CLASSES - 1 && pos >= L->class_start[k + 1]) ++k;
    return k;
  }
  // A basis: the statuses given, the rows' as given.
  void set_basis(const std::vector<int> &cstat, const std::vector<int> &rstat) {
    ASSERT_EQ(lp_alloc_start_record(env, lp), 0);
    lp->start->cstat = mem_alloc_n<int32_t>(env, lp->data->colspace);
    lp->start->rstat = mem_alloc_n<int32_t>(env, lp->data->rowspace);
    for (int j = 0; j < n; ++j) lp->start->cstat[j] = cstat[j];
    for (int i = 0; i < m; ++i) lp->start->rstat[i] = rstat[i];
  }
  void add(int j, char s, double v) { ASSERT_EQ(mip_bdchg_add(env, search.changes, j, s, 'X', v), 0); }
  // The root bounds after a list, applied in order.
  void apply(const BoundChangeList *l, std::vector<double> *lo, std::vector<double> *up) const {
    *lo = lb;
    *up = ub;
    mip_bdchg_apply_arrays(l, lo->data(), up->data(), nullptr);
  }
};

struct Entry {
  int column;
  char sense;
  double value;
  bool operator==(const Entry &o) const { return column == o.column && sense == o.sense && value == o.value; }
};

std::vector<Entry> entries(const BoundChangeList *l) {
  std::vector<Entry> v;
  for (int i = 0; l && i < l->count; ++i) v.push_back({l->column[i], l->sense[i], l->value[i]});
  return v;
}

// Whether an entry travels in the packed words: binary with 0/1, small-range
// integer inside its range, other integer with an int32 value; all integral.
bool packable(const PackModel &M, const Entry &e) {
  char t = M.ctype[e.column];
  if (t != 'B' && t != 'I') return false;
  if (e.value != std::trunc(e.value) || std::fabs(e.value) > 2147483647.0) return false;
  int k = M.class_of(e.column);
  if (k == 1) return e.value == 0.0 || e.value == 1.0;
  if (k >= 2 && k <= 10) return e.value >= M.lb[e.column] && e.value <= M.ub[e.column];
  return true;
}

// The entries the packer must move to the node data's second list, in order.
std::vector<Entry> expected_second(const PackModel &M, const std::vector<Entry> &all) {
  std::vector<Entry> v;
  std::vector<bool> moved(M.n, false);
  for (const Entry &e : all)
    if (moved[e.column] || !packable(M, e)) {
      moved[e.column] = true;
      v.push_back(e);
    }
  return v;
}

// Packs the search record's list into a node, unpacks it into an emptied list,
// and checks that both lists give the same bounds.  Returns the node (packed
// state checked by the caller through `inspect`).
void round_trip(PackModel &M, MipNode *node, const std::function<void(const MipNode *)> &inspect = {}) {
  std::vector<Entry> before = entries(M.search.changes);
  std::vector<double> lo0, up0;
  M.apply(M.search.changes, &lo0, &up0);
  ASSERT_EQ(mip_pack_node(M.env, M.lp, &M.search, M.ctype.data(), node, 0), 0);
  EXPECT_EQ(node->state, 'T');
  std::vector<Entry> second = expected_second(M, before);
  const BoundChangeList *q = node->node_data ? node->node_data->changes2 : nullptr;
  EXPECT_EQ(entries(q), second);
  if (inspect) inspect(node);
  mip_bdchg_clear(M.search.changes);
  ASSERT_EQ(mip_unpack_node(M.env, M.lp, &M.search, M.ctype.data(), node, 0), 0);
  EXPECT_EQ(node->state, 'F');
  EXPECT_EQ(node->packed_words, 0);
  EXPECT_EQ(node->packed_bounds, nullptr);
  EXPECT_EQ(mip_bdchg_count(node->node_data ? node->node_data->changes2 : nullptr), 0);
  std::vector<double> lo1, up1;
  M.apply(M.search.changes, &lo1, &up1);
  for (int j = 0; j < M.n; ++j) {
    EXPECT_EQ(lo1[j], lo0[j]) << "lower of column " << j << " (" << M.ctype[j] << ")";
    EXPECT_EQ(up1[j], up0[j]) << "upper of column " << j << " (" << M.ctype[j] << ")";
  }
}

// 40 binaries, small-range integers of classes 2, 3 and 4, a wide and an
// unbounded integer, a continuous, a semi-continuous and a semi-integer column.
PackModel mixed_model(int rows = 3) {
  std::string t(40, 'B');
  std::vector<double> lo(40, 0.0), up(40, 1.0);
  auto col = [&](char c, double l, double u) {
    t += c;
    lo.push_back(l);
    up.push_back(u);
  };
  col('I', 0, 3);       // 40: class 2
  col('I', 0, 4);       // 41: class 3
  col('I', -5, 10);     // 42: class 4
  col('I', 0, 1500);    // 43: class 11
  col('I', -1e30, 1e30);  // 44: class 11
  col('C', -3, 8);      // 45
  col('S', 0, 10);      // 46
  col('N', 0, 10);      // 47
  col('I', 2, 2);       // 48: class 2, fixed
  return PackModel(t, lo, up, rows);
}

}  // namespace

// --- the layout -----------------------------------------------------------------

TEST(MipPackLayout, ClassesFollowTypesAndRanges) {
  PackModel M = mixed_model();
  const NodePackLayout *L = M.layout();
  EXPECT_EQ(L->class_count, 12);
  EXPECT_EQ(L->column_count, 49);
  for (int j = 0; j < 40; ++j) EXPECT_EQ(M.class_of(j), 1);
  EXPECT_EQ(M.class_of(40), 2);
  EXPECT_EQ(M.class_of(41), 3);
  EXPECT_EQ(M.class_of(42), 4);
  EXPECT_EQ(M.class_of(43), 11);
  EXPECT_EQ(M.class_of(44), 11);
  EXPECT_EQ(M.class_of(45), 0);
  EXPECT_EQ(M.class_of(46), 11);
  EXPECT_EQ(M.class_of(47), 11);
  EXPECT_EQ(M.class_of(48), 2);
  EXPECT_EQ(L->class_size[1], 40);
  EXPECT_EQ(L->class_size[2], 2);
  EXPECT_EQ(L->class_size[11], 4);
  EXPECT_EQ(L->class_start[12], 49);
  // Columns keep their order within a class.
  EXPECT_EQ(L->column_order[L->class_start[2]], 40);
  EXPECT_EQ(L->column_order[L->class_start[2] + 1], 48);
  for (int p = 0; p < 49; ++p) EXPECT_EQ(L->column_position[L->column_order[p]], p);
  EXPECT_EQ(L->bitmap_words, 2);
  EXPECT_EQ(L->column_status_words, 4);
  EXPECT_EQ(L->index_bits, 6);
  EXPECT_EQ(L->value_bits, 32u);  // class-11 columns hold plain values
  EXPECT_EQ(L->mode, 1);
  EXPECT_EQ(L->small_count, 4);
  // Base and range of the small-range columns, in position order.
  EXPECT_EQ(L->base[1], 2);   // column 48
  EXPECT_EQ(L->range[1], 0);
  EXPECT_EQ(L->base[3], -5);  // column 42
  EXPECT_EQ(L->range[3], 15);
  EXPECT_EQ(L->integer_words, 2 * (1 + 1 + 1));
}

TEST(MipPackLayout, IndexAndValueWidths) {
  {
    PackModel M("BBB", {0, 0, 0}, {1, 1, 1}, 1);
    EXPECT_EQ(M.layout()->index_bits, 2);
    EXPECT_EQ(M.layout()->value_bits, 1u);
    EXPECT_EQ(M.layout()->value_range, 2);
  }
  {
    PackModel M("I", {0}, {1}, 1);
    EXPECT_EQ(M.layout()->index_bits, 1);
    EXPECT_EQ(M.class_of(0), 2);
    EXPECT_EQ(M.layout()->value_bits, 2u);  // the highest small class
  }
  {
    PackModel M("IIIIC", {0, 0, 0, 0, 0}, {3, 4, 1023, 1024, 1}, 1);
    EXPECT_EQ(M.layout()->index_bits, 3);
    EXPECT_EQ(M.class_of(0), 2);
    EXPECT_EQ(M.class_of(1), 3);
    EXPECT_EQ(M.class_of(2), 10);
    EXPECT_EQ(M.class_of(3), 11);
    EXPECT_EQ(M.class_of(4), 0);
    EXPECT_EQ(M.layout()->value_bits, 32u);
    EXPECT_EQ(M.layout()->value_range, 2100000000);
  }
  {
    // A ranged row gives the row statuses two bits.
    PackModel M("BC", {0, 0}, {1, 1}, 2, true);
    EXPECT_EQ(M.layout()->mode, 2);
  }
}

TEST(MipPackLayout, PartsArithmetic) {
  EXPECT_EQ(mip_pack_words_for(0, 2), 0);
  EXPECT_EQ(mip_pack_words_for(1, 2), 1);
  EXPECT_EQ(mip_pack_words_for(16, 2), 1);
  EXPECT_EQ(mip_pack_words_for(17, 2), 2);
  EXPECT_EQ(mip_pack_words_for(10, 3), 1);
  EXPECT_EQ(mip_pack_words_for(11, 3), 2);
  EXPECT_EQ(mip_pack_words_for(3, 32), 3);
  // The first value sits in the highest field of a word.
  const int32_t v[] = {1, 2, 3};
  uint32_t w[1] = {0};
  mip_pack_bits(3, v, nullptr, w, 2, 3u, nullptr);
  EXPECT_EQ(w[0], (1u << 30) | (2u << 28) | (3u << 26));
  int32_t back[3] = {0, 0, 0};
  mip_unpack_bits(3, back, nullptr, w, 2, 3u, nullptr);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(back[2], 3);
}

// --- round trips ------------------------------------------------------------------

TEST(MipPackNode, TableRoundTripWithoutBasis) {
  PackModel M = mixed_model();
  // A table of changes of every kind: bitmap-eligible binary fixes, binary
  // non-fixes, small-range runs (with a fix after a bound), wide and unbounded
  // integers, negative and fractional bounds, continuous, semi-continuous and
  // semi-integer changes, values outside a column's range.
  M.add(0, 'L', 1.0);
  M.add(1, 'U', 0.0);
  M.add(2, 'B', 1.0);
  M.add(3, 'L', 0.0);
  M.add(40, 'L', 1.0);
  M.add(40, 'U', 2.0);
  M.add(41, 'L', 2.0);
  M.add(41, 'B', 3.0);
  M.add(42, 'L', -3.0);
  M.add(42, 'U', 7.0);
  M.add(43, 'U', 900.0);
  M.add(44, 'L', -123456.0);
  M.add(44, 'U', 3e9);       // beyond int32: exact in the second list
  M.add(45, 'L', -2.5);      // continuous, negative fractional
  M.add(46, 'U', 4.25);      // semi-continuous
  M.add(47, 'L', 3.0);       // semi-integer
  M.add(42, 'U', -2.5);      // negative fractional on an integer column
  M.add(42, 'L', -4.0);      // after it: same list
  M.add(48, 'B', 2.0);
  MipNode *node = brn_create_node(M.env);
  round_trip(M, node);
  M.add(5, 'U', 0.0);
  round_trip(M, node, [](const MipNode *n) {
    EXPECT_EQ(n->pack_mode_low, 0);
    EXPECT_EQ(n->pack_mode_high, 0);
  });
  brn_free_node(M.env, &node);
}

TEST(MipPackNode, TableRoundTripWithBasis) {
  PackModel M = mixed_model(5);
  std::vector<int> cstat(M.n), rstat = {1, 0, 1, 0, 1};
  for (int j = 0; j < M.n; ++j) cstat[j] = (j * 7) % 4;
  cstat[6] = 1;  // a basic binary with a fix: a general entry
  M.set_basis(cstat, rstat);
  M.add(0, 'L', 1.0);
  M.add(1, 'U', 0.0);
  M.add(2, 'B', 0.0);
  M.add(6, 'L', 1.0);
  M.add(40, 'U', 1.0);
  M.add(41, 'L', 1.0);
  M.add(42, 'B', -5.0);
  M.add(43, 'L', 10.0);
  M.add(45, 'U', 0.5);
  M.add(46, 'B', 0.0);
  MipNode *node = brn_create_node(M.env);
  round_trip(M, node, [&](const MipNode *n) {
    EXPECT_EQ(n->pack_mode_low, 1);   // 40 binaries: the bitmap
    EXPECT_EQ(n->pack_mode_high, 2);  // two entries: fewer words than the class runs
    EXPECT_EQ(n->pack_value, 5);
    EXPECT_GT(n->packed_words, 0);
  });
  // The basis: column statuses back, binaries fixed by the bitmap at their bound.
  const StartRecord *s = M.lp->start;
  ASSERT_TRUE(lp_has_basis(M.lp));
  for (int j = 0; j < M.n; ++j) {
    if (j == 0) EXPECT_EQ(s->cstat[j], 2);
    else if (j == 1 || j == 2) EXPECT_EQ(s->cstat[j], 0);
    else EXPECT_EQ(s->cstat[j], cstat[j]) << j;
  }
  for (int i = 0; i < M.m; ++i) EXPECT_EQ(s->rstat[i], rstat[i]) << i;
  brn_free_node(M.env, &node);
}

TEST(MipPackNode, RandomTablesRoundTrip) {
  std::mt19937 rng(20240611);
  for (int rep = 0; rep < 200; ++rep) {
    PackModel M = mixed_model(4);
    if (rep % 2 == 1) {
      std::vector<int> cstat(M.n), rstat(M.m);
      for (auto &c : cstat) c = static_cast<int>(rng() % 4);
      for (auto &r : rstat) r = static_cast<int>(rng() % 2);
      M.set_basis(cstat, rstat);
    }
    int E = static_cast<int>(rng() % 60);
    const char senses[] = {'L', 'U', 'B'};
    for (int e = 0; e < E; ++e) {
      int j = static_cast<int>(rng() % M.n);
      char s = senses[rng() % 3];
      double v;
      switch (rng() % 4) {
        case 0: v = static_cast<double>(rng() % 2); break;
        case 1: v = std::floor(M.lb[j] > -1e20 ? M.lb[j] : -50) + static_cast<double>(rng() % 20); break;
        case 2: v = -0.5 - static_cast<double>(rng() % 6); break;
        default: v = static_cast<double>(rng() % 2000) / 8.0 - 40.0; break;
      }
      M.add(j, s, v);
    }
    MipNode *node = brn_create_node(M.env);
    round_trip(M, node);
    brn_free_node(M.env, &node);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "repetition " << rep;
      break;
    }
  }
}

TEST(MipPackNode, BinaryModeFollowsTheWordCount) {
  // 200 binaries: one fix costs fewer words as a general entry than the bitmap.
  std::string t(200, 'B');
  PackModel M(t, std::vector<double>(200, 0.0), std::vector<double>(200, 1.0), 2);
  M.set_basis(std::vector<int>(200, 0), {1, 1});
  M.add(17, 'L', 1.0);
  MipNode *node = brn_create_node(M.env);
  round_trip(M, node, [](const MipNode *n) {
    EXPECT_EQ(n->pack_mode_low, 2);
    EXPECT_EQ(n->pack_count, 1);
  });
  // Forty fixes: the bitmap.
  for (int j = 0; j < 40; ++j) M.add(5 * j, j % 2 ? 'L' : 'U', j % 2 ? 1.0 : 0.0);
  round_trip(M, node, [](const MipNode *n) {
    EXPECT_EQ(n->pack_mode_low, 1);
    EXPECT_EQ(n->pack_count, 0);
  });
  brn_free_node(M.env, &node);
}

TEST(MipPackNode, IntegerModeFollowsTheWordCount) {
  // 30 columns of class 2: runs of 2 x 2 words; V = 2, H = 5.
  PackModel M(std::string(30, 'I'), std::vector<double>(30, 0.0), std::vector<double>(30, 3.0), 2);
  M.set_basis(std::vector<int>(30, 0), {1, 0});
  ASSERT_EQ(M.layout()->integer_words, 4);
  ASSERT_EQ(M.layout()->value_bits, 2u);
  M.add(4, 'U', 2.0);
  MipNode *node = brn_create_node(M.env);
  round_trip(M, node, [](const MipNode *n) {
    EXPECT_EQ(n->pack_mode_high, 2);
    EXPECT_EQ(n->pack_count, 1);
  });
  // Ten entries (one of them an unchanged bound, one a fix after a bound):
  // the runs, no general entries.
  mip_bdchg_clear(M.search.changes);
  for (int j = 0; j < 8; ++j) M.add(3 * j, j % 2 ? 'L' : 'U', 1.0 + j % 2);
  M.add(1, 'L', 0.0);
  M.add(3, 'B', 3.0);
  round_trip(M, node, [](const MipNode *n) {
    EXPECT_EQ(n->pack_mode_high, 1);
    EXPECT_EQ(n->pack_count, 0);
  });
  brn_free_node(M.env, &node);
}

TEST(MipPackNode, RowsAddedAfterPackingComeBackBasic) {
  std::vector<double> lo(10, 0.0), up(10, 5.0);
  PackModel M(std::string(10, 'I'), lo, up, 100);
  std::vector<int> rstat(100);
  for (int i = 0; i < 100; ++i) rstat[i] = i % 3 == 0 ? 0 : 1;
  M.set_basis(std::vector<int>(10, 0), rstat);
  M.add(3, 'U', 2.0);
  MipNode *node = brn_create_node(M.env);
  ASSERT_EQ(mip_pack_node(M.env, M.lp, &M.search, M.ctype.data(), node, 0), 0);
  EXPECT_EQ(node->pack_value, 100);
  // Twenty rows more.
  std::vector<double> rhs(20, 1.0);
  std::string sense(20, 'L');
  std::vector<int> beg(20, 0);
  int ind[1] = {0};
  double val[1] = {0.0};
  ASSERT_EQ(VRNaddrows(M.api_env, M.api_lp, 0, 20, 0, rhs.data(), sense.data(), beg.data(), ind, val, nullptr,
                       nullptr),
            0);
  ASSERT_EQ(M.lp->data->nrows, 120);
  mip_bdchg_clear(M.search.changes);
  ASSERT_EQ(mip_unpack_node(M.env, M.lp, &M.search, M.ctype.data(), node, 0), 0);
  ASSERT_TRUE(lp_has_basis(M.lp));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(M.lp->start->rstat[i], rstat[i]) << i;
  for (int i = 100; i < 120; ++i) EXPECT_EQ(M.lp->start->rstat[i], 1) << i;
  std::vector<Entry> got = entries(M.search.changes);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Entry{3, 'U', 2.0}));
  brn_free_node(M.env, &node);
}

TEST(MipPackNode, BranchingChangeOfTheNodeItself) {
  PackModel M("IBC", {0, 0, 0}, {10, 1, 10}, 1);
  struct Case {
    char kind;
    int column;
    double value;
    Entry want;
  };
  const Case cases[] = {
      {'U', 0, 3.5, {0, 'L', 4.0}}, {'u', 0, 3.5, {0, 'L', 4.0}}, {'D', 0, 3.5, {0, 'U', 3.0}},
      {'d', 0, 3.5, {0, 'U', 3.0}}, {'U', 1, 0.3, {1, 'L', 1.0}}, {'D', 1, 0.3, {1, 'U', 0.0}},
      {'U', 2, 2.25, {2, 'L', 2.25}},
  };
  for (const Case &c : cases) {
    MipNode *node = brn_create_node(M.env);
    node->kind = c.kind;
    node->branch_column = c.column;
    node->branch_value = c.value;
    ASSERT_EQ(mip_pack_node(M.env, M.lp, &M.search, M.ctype.data(), node, 0), 0);
    ASSERT_EQ(mip_unpack_node(M.env, M.lp, &M.search, M.ctype.data(), node, 0), 0);
    std::vector<Entry> got = entries(M.search.changes);
    ASSERT_EQ(got.size(), 1u) << c.kind;
    EXPECT_EQ(got[0], c.want) << c.kind << " " << c.column;
    mip_bdchg_clear(M.search.changes);
    brn_free_node(M.env, &node);
  }
  // An entry of the node's own list on that bound is tightened instead.
  MipNode *node = brn_create_node(M.env);
  node->kind = 'U';
  node->branch_column = 0;
  node->branch_value = 3.5;
  M.add(0, 'L', 6.0);
  ASSERT_EQ(mip_pack_node(M.env, M.lp, &M.search, M.ctype.data(), node, 0), 0);
  mip_bdchg_clear(M.search.changes);
  ASSERT_EQ(mip_unpack_node(M.env, M.lp, &M.search, M.ctype.data(), node, 0), 0);
  std::vector<Entry> got = entries(M.search.changes);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Entry{0, 'L', 6.0}));
  brn_free_node(M.env, &node);
}

TEST(MipPackNode, BadPackedWordsAreRefusedWithNothingChanged) {
  PackModel M = mixed_model(3);
  M.set_basis(std::vector<int>(M.n, 0), {1, 1, 0});
  M.add(43, 'U', 900.0);
  M.add(44, 'B', 7.0);
  MipNode *node = brn_create_node(M.env);
  ASSERT_EQ(mip_pack_node(M.env, M.lp, &M.search, M.ctype.data(), node, 0), 0);
  ASSERT_EQ(node->pack_count, 2);
  const int mb = node->pack_mode_low, mi = node->pack_mode_high;
  ASSERT_EQ(mb, 2);
  ASSERT_EQ(mi, 2);
  mip_bdchg_clear(M.search.changes);
  std::vector<uint32_t> words(node->packed_bounds, node->packed_bounds + node->packed_words);
  const std::vector<int> cstat(M.lp->start->cstat, M.lp->start->cstat + M.n);
  auto expect_refused = [&](const char *what) {
    EXPECT_EQ(mip_unpack_node(M.env, M.lp, &M.search, M.ctype.data(), node, 0), MIP_STATUS_BAD_PACK) << what;
    EXPECT_EQ(node->state, 'T') << what;
    EXPECT_EQ(mip_bdchg_count(M.search.changes), 0) << what;
    EXPECT_EQ(std::vector<int>(M.lp->start->cstat, M.lp->start->cstat + M.n), cstat) << what;
  };
  auto restore = [&]() {
    std::memcpy(node->packed_bounds, words.data(), 4 * words.size());
    node->pack_mode_low = static_cast<char>(mb);
    node->pack_mode_high = static_cast<char>(mi);
    node->pack_count = 2;
    node->pack_value = 3;
    node->packed_words = static_cast<int32_t>(words.size());
    node->kind = 'N';
    node->branch_column = -1;
  };
  node->packed_words -= 1;
  expect_refused("one word short");
  restore();
  node->pack_mode_low = 3;
  expect_refused("binary mode 3");
  restore();
  node->pack_mode_high = 0;
  expect_refused("one mode without the other");
  restore();
  node->pack_count = 3;
  expect_refused("general count beyond the words");
  restore();
  node->pack_count = -1;
  expect_refused("negative general count");
  restore();
  node->pack_value = -2;
  expect_refused("negative row count");
  restore();
  const NodePackLayout *L = M.layout();
  int64_t general = L->column_status_words + mip_pack_words_for(3, L->mode);
  node->packed_bounds[general] |= 3u << 30;  // sense code 3
  expect_refused("sense code 3");
  restore();
  node->packed_bounds[general + 1] |= 63u << 24;  // column 63 of 49
  expect_refused("column beyond the layout");
  restore();
  node->kind = 'U';
  node->branch_column = 49;
  expect_refused("branching column beyond the problem");
  restore();
  // A second list with an entry outside the columns or the senses.
  ASSERT_EQ(mip_nodedata_create(M.env, &node->node_data), 0);
  int st = 0;
  node->node_data->changes2 = mip_bdchg_create(M.env, &st);
  ASSERT_EQ(mip_bdchg_add(M.env, node->node_data->changes2, 49, 'L', 'C', 0.5), 0);
  expect_refused("second list: column 49 of 49");
  node->node_data->changes2->column[0] = 45;
  node->node_data->changes2->sense[0] = 'X';
  expect_refused("second list: sense X");
  EXPECT_EQ(mip_bdchg_count(node->node_data->changes2), 1);
  mip_nodedata_free(M.env, &node->node_data);
  // The intact words still unpack.
  ASSERT_EQ(mip_unpack_node(M.env, M.lp, &M.search, M.ctype.data(), node, 0), 0);
  std::vector<Entry> got = entries(M.search.changes);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Entry{43, 'U', 900.0}));
  EXPECT_EQ(got[1], (Entry{44, 'B', 7.0}));
  brn_free_node(M.env, &node);
}

TEST(MipPackNode, MemoryShortageLeavesNodeAndListUnchanged) {
  PackModel M = mixed_model(3);
  M.add(0, 'L', 1.0);
  M.add(43, 'U', 900.0);
  M.add(45, 'L', 0.5);
  std::vector<Entry> before = entries(M.search.changes);
  MipNode *node = brn_create_node(M.env);
  // Packing: every failure leaves the node unpacked, without packed words.
  int budget = 0;
  for (;; ++budget) {
    int st;
    {
      AllocatorSwap swap(M.env, budget);
      st = mip_pack_node(M.env, M.lp, &M.search, M.ctype.data(), node, 0);
    }
    if (st == 0) break;
    EXPECT_TRUE(st == VRNERR_NO_MEMORY || st == ISTAT_SEARCH_NO_MEMORY) << st;
    EXPECT_EQ(node->state, 'F');
    EXPECT_EQ(node->packed_words, 0);
    EXPECT_EQ(node->packed_bounds, nullptr);
    ASSERT_LT(budget, 50);
  }
  EXPECT_GT(budget, 0);
  mip_bdchg_free(M.env, &M.search.changes);  // the unpacker creates the list
  // Unpacking: every failure leaves the node packed and no list entries.
  std::vector<uint32_t> words(node->packed_bounds, node->packed_bounds + node->packed_words);
  for (budget = 0;; ++budget) {
    int st;
    {
      AllocatorSwap swap(M.env, budget);
      st = mip_unpack_node(M.env, M.lp, &M.search, M.ctype.data(), node, 0);
    }
    if (st == 0) break;
    EXPECT_TRUE(st == VRNERR_NO_MEMORY || st == ISTAT_SEARCH_NO_MEMORY) << st;
    EXPECT_EQ(node->state, 'T');
    ASSERT_EQ(node->packed_words, static_cast<int32_t>(words.size()));
    EXPECT_EQ(std::vector<uint32_t>(node->packed_bounds, node->packed_bounds + node->packed_words), words);
    EXPECT_EQ(mip_bdchg_count(M.search.changes), 0);
    EXPECT_EQ(mip_bdchg_count(node->node_data->changes2), 1);
    ASSERT_LT(budget, 50);
  }
  EXPECT_GT(budget, 0);
  std::vector<double> lo0, up0, lo1, up1;
  BoundChangeList orig{static_cast<int32_t>(before.size()), 0, nullptr, nullptr, nullptr};
  std::vector<int32_t> c;
  std::string s;
  std::vector<double> v;
  for (const Entry &e : before) {
    c.push_back(e.column);
    s += e.sense;
    v.push_back(e.value);
  }
  orig.column = c.data();
  orig.sense = s.data();
  orig.value = v.data();
  M.apply(&orig, &lo0, &up0);
  M.apply(M.search.changes, &lo1, &up1);
  EXPECT_EQ(lo0, lo1);
  EXPECT_EQ(up0, up1);
  brn_free_node(M.env, &node);
}

TEST(MipPackNode, NodeDataListsTravelAndReattach) {
  PackModel M = mixed_model(3);
  // A real pool whose shared set holds 13 cuts (x_k <= 1 for k = 0..12).
  CutPool *pool = nullptr;
  ASSERT_EQ(cut_create_pool(M.env, 4, 1, &pool), 0);
  for (int k = 0; k < 13; ++k) {
    int32_t ind[] = {k};
    double val[] = {1};
    ASSERT_EQ(cut_add_to_slot(M.env, pool, 0, CUT_MIR, 0, 1, 'L', 1, 1e75, ind, val, nullptr, nullptr, nullptr), 0);
  }
  int active = 0;
  ASSERT_EQ(cut_merge_slot_into_pool(M.env, pool, 0, &active, nullptr), 0);
  ASSERT_EQ(cut_pool_live_count(pool), 13);
  ASSERT_EQ(mip_nodecuts_create(M.env, 2, pool, &M.search.local_cuts), 0);
  ASSERT_EQ(mip_nodecuts_add(M.env, M.search.local_cuts, 11, 3), 0);
  ASSERT_EQ(mip_nodecuts_add(M.env, M.search.local_cuts, 12, 4), 0);
  ASSERT_EQ(mip_implist_create(M.env, &M.search.implications), 0);
  ASSERT_EQ(mip_implist_reserve(M.env, M.search.implications, 1), 0);
  M.search.implications->implication[0] = 77;
  M.search.implications->value[0] = 1.5;
  M.search.implications->row[0] = 5;
  M.search.implications->count = 1;
  int st = 0;
  M.search.changes_b = mip_bdchg_create(M.env, &st);
  ASSERT_EQ(mip_bdchg_add(M.env, M.search.changes_b, 45, 'U', 'C', 1.25), 0);
  M.add(44, 'L', -9.5);
  MipNode *node = brn_create_node(M.env);
  ASSERT_EQ(mip_pack_node(M.env, M.lp, &M.search, M.ctype.data(), node, 0), 0);
  MipNodeData *d = node->node_data;
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(mip_nodecuts_count(d->local_cuts), 2);
  EXPECT_EQ(d->local_cuts->cuts->set, cut_pool_shared_set(pool));
  ASSERT_EQ(mip_implist_count(d->implications), 1);
  EXPECT_EQ(entries(d->changes), (std::vector<Entry>{{45, 'U', 1.25}}));
  EXPECT_EQ(entries(d->changes2), (std::vector<Entry>{{44, 'L', -9.5}}));
  // The lists in node-file order, read back into a fresh record.
  size_t n = mip_nodecuts_packed_size(d->local_cuts) + mip_implist_packed_size(d->implications) +
             mip_bdchg_packed_size(d->changes) + mip_bdchg_packed_size(d->changes2);
  std::vector<unsigned char> bytes(n);
  unsigned char *p = mip_nodecuts_pack(d->local_cuts, bytes.data());
  p = mip_implist_pack(d->implications, p);
  p = mip_bdchg_pack(d->changes, p);
  p = mip_bdchg_pack(d->changes2, p);
  ASSERT_EQ(p, bytes.data() + n);
  // No byte of the pack holds the cut set's address.
  uintptr_t address = reinterpret_cast<uintptr_t>(cut_pool_shared_set(pool));
  for (size_t k = 0; k + 8 <= n; ++k) {
    uintptr_t word;
    std::memcpy(&word, bytes.data() + k, 8);
    EXPECT_NE(word, address) << k;
  }
  MipNodeData *r = nullptr;
  ASSERT_EQ(mip_nodedata_create(M.env, &r), 0);
  PackCursor c{bytes.data(), bytes.data() + n};
  r->local_cuts = mip_nodecuts_unpack(M.env, &c, &st);
  ASSERT_EQ(st, 0);
  r->implications = mip_implist_unpack(M.env, &c, &st);
  ASSERT_EQ(st, 0);
  r->changes = mip_bdchg_unpack(M.env, &c, &st);
  ASSERT_EQ(st, 0);
  r->changes2 = mip_bdchg_unpack(M.env, &c, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(c.pos, c.end);
  EXPECT_EQ(r->local_cuts->cuts->set, nullptr);
  Cut *cut = nullptr;
  EXPECT_NE(mip_nodecuts_get(r->local_cuts, 1, &cut), 0);
  mip_nodecuts_attach(r->local_cuts, pool);
  ASSERT_EQ(mip_nodecuts_get(r->local_cuts, 1, &cut), 0);
  EXPECT_EQ(cut, cut_pool_shared_set(pool)->cuts[12]);
  EXPECT_EQ(r->local_cuts->row[0], 3);
  EXPECT_EQ(r->implications->implication[0], 77);
  EXPECT_EQ(r->implications->value[0], 1.5);
  EXPECT_EQ(r->implications->row[0], 5);
  EXPECT_EQ(entries(r->changes), entries(d->changes));
  EXPECT_EQ(entries(r->changes2), entries(d->changes2));
  // The read-back record replaces the node's; the node unpacks from it.
  mip_nodedata_free(M.env, &node->node_data);
  node->node_data = r;
  mip_bdchg_clear(M.search.changes);
  ASSERT_EQ(mip_unpack_node(M.env, M.lp, &M.search, M.ctype.data(), node, 0), 0);
  EXPECT_EQ(entries(M.search.changes), (std::vector<Entry>{{44, 'L', -9.5}}));
  brn_free_node(M.env, &node);
  cut_free_pool(&pool);
}

TEST(MipPackNode, BasisOnlyRestoresTheBasisAndKeepsThePack) {
  PackModel M = mixed_model(3);
  M.set_basis(std::vector<int>(M.n, 2), {1, 0, 1});
  M.add(42, 'U', 1.0);
  MipNode *node = brn_create_node(M.env);
  ASSERT_EQ(mip_pack_node(M.env, M.lp, &M.search, M.ctype.data(), node, 0), 0);
  for (int j = 0; j < M.n; ++j) M.lp->start->cstat[j] = 0;
  mip_bdchg_clear(M.search.changes);
  ASSERT_EQ(mip_unpack_node(M.env, M.lp, &M.search, M.ctype.data(), node, 1), 0);
  EXPECT_EQ(node->state, 'T');
  EXPECT_GT(node->packed_words, 0);
  EXPECT_EQ(mip_bdchg_count(M.search.changes), 0);
  EXPECT_EQ(M.lp->start->cstat[42], 2);
  brn_free_node(M.env, &node);
}
