// Node records and child branches: defaults, copies, the memory a node takes,
// the node data record, turning child branches into nodes (pruning by the
// cutoff, the dichotomy of two user branches, the first child applied to the
// node LP, later children packed, pseudocosts learnt from pruned children);
// the observation a child gives; the bound setters' branch values and the
// fractional scan of a solved LP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mip/records/bound_changes.h"
#include "problem/mip_data/holder.h"
#include "mip/tree/node.h"
#include "mip/structure/lp_bounds.h"
#include "mip/node/fractional.h"
#include "mip/tree/node_data.h"
#include "mip/tree/node_lists.h"
#include "mip/records/object.h"
#include "mip/tree/pack.h"
#include "mip/records/pseudocosts.h"
#include "mip/records/search_record.h"
#include "mip/records/sos_pseudocosts.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/intstatus.h"
#include "runtime/mem.h"
#include "runtime/error.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// A problem of n columns in one row (sum of x <= 100), its MIP side, a
// packing layout and a search record attached to the holder.
struct NodeModel {
  VRNENVptr api_env = nullptr;
  VRNLPptr api_lp = nullptr;
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
  MipSearchRecord search{};
  std::string ctype;

  NodeModel(const std::string &types, const std::vector<double> &lb, const std::vector<double> &ub) : ctype(types) {
    int st = -1;
    int n = static_cast<int>(types.size());
    api_env = VRNopenVIRNO(&st);
    api_lp = VRNcreateprob(api_env, &st, "node");
    std::vector<double> obj(n, 1.0), val(n, 1.0);
    std::vector<int> beg(n), cnt(n, 1), ind(n, 0);
    for (int j = 0; j < n; ++j) beg[j] = j;
    const double rhs[] = {100.0};
    const char sense[] = {'L'};
    EXPECT_EQ(VRNcopylp(api_env, api_lp, n, 1, 1, obj.data(), rhs, sense, beg.data(), cnt.data(), ind.data(),
                        val.data(), lb.data(), ub.data(), nullptr),
              0);
    env = reinterpret_cast<Environment *>(api_env);
    lp = reinterpret_cast<vrnlp *>(api_lp);
    if (lp->mip == nullptr) {
      EXPECT_EQ(mip_reset_problem_mip_data(env, lp), 0);
    }
    EXPECT_EQ(mip_create_node_pack_layout(env, lp), 0);
    EXPECT_EQ(mip_build_node_pack_layout(env, lp, lp->mip->pack_layout), 0);
    search.pack_layout = lp->mip->pack_layout;
    search.lp_objective = 1.0;
    search.infeasibility_count = 2;
    search.infeasibility_sum = 0.75;
    search.node_counter = 17;
    lp->mip->search = &search;
  }
  NodeModel(const NodeModel &) = delete;
  NodeModel &operator=(const NodeModel &) = delete;
  ~NodeModel() {
    for (BoundChangeList **l : {&search.changes, &search.changes2, &search.changes_b, &search.changes2_b})
      mip_bdchg_free(env, l);
    mip_nodecuts_free(env, &search.local_cuts);
    mip_nodecuts_free(env, &search.local_cuts2);
    mip_implist_free(env, &search.implications);
    mip_implist_free(env, &search.implications2);
    lp->mip->search = nullptr;
    mip_free_node_pack_layout(env, &lp->mip->pack_layout);
    VRNfreeprob(api_env, &api_lp);
    VRNcloseVIRNO(&api_env);
  }
  double ub(int j) const { return lp->data->ub[j]; }
  double lb(int j) const { return lp->data->lb[j]; }
  // The children of parent from the branches, without a MIP object or
  // indicators.
  int make_children(ChildBranch *br, int *nb, MipNode *parent, MipNode **children, int *nc, double cutoff = 1e75,
                    double parent_bound = 0.0) {
    return brn_create_children(env, lp, lp->mip, nullptr, ctype.data(), nullptr, cutoff, parent_bound, br, nb, parent,
                               children, nc, 0, 0);
  }
};

BoundChangeList *one_change(Environment *env, int j, char s, double v) {
  int st = 0;
  BoundChangeList *l = mip_bdchg_create(env, &st);
  EXPECT_EQ(mip_bdchg_add(env, l, j, s, 'X', v), 0);
  return l;
}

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

}  // namespace

// --- records ------------------------------------------------------------------------

TEST(MipNodeRecord, DefaultsCopyAndMemory) {
  vtest::TestEnv env;
  MipNode *n = brn_create_node(env);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->bound, -1e37);
  EXPECT_EQ(n->parent_objective, -1e37);
  EXPECT_EQ(n->branch_extra_distance, -2.0);
  EXPECT_EQ(n->branch_column, -1);
  EXPECT_EQ(n->branch_position, -1);
  EXPECT_EQ(n->seqnum, -1);
  EXPECT_EQ(n->state, 'F');
  EXPECT_EQ(n->kind, 'N');
  EXPECT_EQ(n->node_data, nullptr);
  EXPECT_EQ(brn_node_memory_size(nullptr), 0);
  EXPECT_EQ(brn_node_memory_size(n), static_cast<int64_t>(sizeof(MipNode)));
  // Packed words and node data count.
  n->packed_words = 5;
  n->packed_bounds = static_cast<uint32_t *>(mem_calloc(env->allocator, 5, 4));
  ASSERT_EQ(mip_nodedata_create(env, &n->node_data), 0);
  int st = 0;
  n->node_data->changes2 = mip_bdchg_create(env, &st);
  ASSERT_EQ(mip_bdchg_add(env, n->node_data->changes2, 1, 'L', 'C', 0.5), 0);
  n->seqnum = 12;
  n->depth = 4;
  EXPECT_EQ(brn_node_memory_size(n),
            static_cast<int64_t>(sizeof(MipNode)) + 20 + static_cast<int64_t>(sizeof(MipNodeData)) + 13 + 4);
  MipNode *c = brn_alloc_blank_node(env);
  brn_copy_node(c, n);
  EXPECT_EQ(c->node_data, nullptr);
  EXPECT_EQ(c->packed_bounds, nullptr);
  EXPECT_EQ(c->seqnum, -1);
  EXPECT_EQ(c->depth, 4);
  EXPECT_EQ(c->packed_words, 5);  // copied as a field; the words stay the original's
  c->packed_words = 0;
  brn_copy_node(nullptr, n);
  brn_free_node(env, &c);
  brn_free_node(env, &n);
  EXPECT_EQ(n, nullptr);
  brn_free_node(env, &n);  // null ignored
}

TEST(MipNodeRecord, NodeDataEmptiness) {
  vtest::TestEnv env;
  MipNodeData *d = nullptr;
  ASSERT_EQ(mip_nodedata_create(env, &d), 0);
  EXPECT_TRUE(mip_nodedata_is_empty(d));
  d->user_handle = 7;  // a handle alone is something to keep
  EXPECT_FALSE(mip_nodedata_is_empty(d));
  mip_nodedata_free(env, &d);
  EXPECT_EQ(d, nullptr);
  mip_nodedata_free(env, &d);
  vtest::FailingEnv fe(0);
  MipNodeData *none = reinterpret_cast<MipNodeData *>(&fe);
  EXPECT_EQ(mip_nodedata_create(&fe.env, &none), VRNERR_NO_MEMORY);
  EXPECT_EQ(none, nullptr);
}

TEST(MipChildBranches, GrowInitAndFields) {
  vtest::TestEnv env;
  ChildBranch *b = nullptr;
  int cap = 0;
  ASSERT_EQ(brn_grow_child_branches(env, &b, &cap, 2), 0);  // from no array
  EXPECT_EQ(cap, 2);
  EXPECT_EQ(b[1].kind, 'N');
  EXPECT_EQ(b[1].seqnum, -1);
  EXPECT_EQ(b[1].distance, -1.0);
  ASSERT_EQ(brn_grow_child_branches(env, &b, &cap, 5), 0);
  EXPECT_EQ(cap, 5);
  EXPECT_EQ(b[4].column, -1);
  EXPECT_EQ(brn_grow_child_branches(env, &b, &cap, -1), VRNERR_NO_MEMORY);
  EXPECT_EQ(cap, 5);
  brn_init_child_branch(env, &b[0], 'U', 3, -1, 44, 2.5, 1.0, 0.25);
  brn_child_set_user_estimate(&b[0], 9.0);
  int kind = 0, column = 0, position = 0;
  int64_t seq = 0;
  double value = 0, objective = 0, estimate = 0, user = 0;
  brn_child_get_fields(&b[0], &kind, &column, &position, &value, &seq, &objective, &estimate, &user);
  EXPECT_EQ(kind, 'U');
  EXPECT_EQ(column, 3);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(value, 2.5);
  EXPECT_EQ(seq, 44);
  EXPECT_EQ(objective, 1.0);
  EXPECT_EQ(estimate, 0.25);
  EXPECT_EQ(user, 9.0);
  b[1].bound_changes = one_change(env, 0, 'L', 1.0);
  brn_child_reset(&b[2]);
  brn_free_child_branches(env, &b, cap);
  EXPECT_EQ(b, nullptr);
}

// --- children ------------------------------------------------------------------------

TEST(MipCreateChildren, ColumnBranchingAppliesTheFirstAndPacksTheSecond) {
  NodeModel M("ICB", {0, 0, 0}, {10, 10, 1});
  ChildBranch br[2]{};
  brn_init_child_branch(M.env, &br[0], 'D', 0, -1, 5, 3.5, 1.0, 0.5);
  brn_init_child_branch(M.env, &br[1], 'U', 0, -1, 6, 3.5, 2.0, 0.75);
  br[1].bound_changes = one_change(M.env, 2, 'U', 0.0);
  int nb = 2, nc = -1;
  MipNode *parent = brn_create_node(M.env);
  parent->depth = 3;
  MipNode *children[2] = {nullptr, nullptr};
  ASSERT_EQ(brn_create_children(M.env, M.lp, M.lp->mip, nullptr, M.ctype.data(), nullptr, 1e75, 0.5, br, &nb, parent,
                                children, &nc, 0, 0),
            0);
  EXPECT_EQ(nb, 0);
  ASSERT_EQ(nc, 2);
  EXPECT_EQ(children[0], parent);
  // The parent record is the first child: its branching bound is in the work
  // list and in the node LP.
  EXPECT_EQ(parent->kind, 'D');
  EXPECT_EQ(parent->seqnum, 5);
  EXPECT_EQ(parent->depth, 4);
  EXPECT_EQ(parent->bound, 1.0);  // max(parent bound - 1e-6, node objective, child objective)
  EXPECT_EQ(parent->parent_objective, 1.0);
  EXPECT_EQ(parent->infeasibility_count, 2);
  EXPECT_EQ(parent->creation_counter, 17);
  EXPECT_EQ(entries(M.search.changes), (std::vector<Entry>{{0, 'U', 3.0}}));
  EXPECT_EQ(M.ub(0), 3.0);
  // The second is packed with its own changes; its branching bound comes back
  // when it is unpacked.
  MipNode *second = children[1];
  EXPECT_EQ(second->state, 'T');
  EXPECT_EQ(second->kind, 'U');
  EXPECT_EQ(second->seqnum, 6);
  EXPECT_EQ(second->bound, 2.0);
  EXPECT_EQ(second->depth, 4);
  mip_bdchg_clear(M.search.changes);
  ASSERT_EQ(mip_unpack_node(M.env, M.lp, &M.search, M.ctype.data(), second, 0), 0);
  EXPECT_EQ(entries(M.search.changes), (std::vector<Entry>{{2, 'U', 0.0}, {0, 'L', 4.0}}));
  brn_free_node(M.env, &children[1]);
  brn_free_node(M.env, &parent);
  for (ChildBranch &b : br) mip_bdchg_free(M.env, &b.bound_changes);
}

namespace {

// An allocator that refuses every request and frees as the default one does.
void *refuse_alloc(Allocator *, size_t) { return nullptr; }
void *refuse_calloc(Allocator *, size_t, size_t) { return nullptr; }
void *refuse_aligned(Allocator *, size_t, size_t) { return nullptr; }
void *refuse_realloc(Allocator *, void *, size_t) { return nullptr; }
void free_as_default(Allocator *, void *block) { mem_default_allocator()->free(mem_default_allocator(), block); }

}  // namespace

// A call that fails for memory before it made any child (its work lists or
// its block cannot be had) leaves the parent record as the one child and
// says so, as a failure after the children were made does: the caller keeps
// that child and reads no slot the call did not fill.
TEST(MipCreateChildren, AFailureBeforeAnyChildLeavesTheParentAsTheOneChild) {
  NodeModel M("ICB", {0, 0, 0}, {10, 10, 1});
  ChildBranch br[2]{};
  brn_init_child_branch(M.env, &br[0], 'D', 0, -1, 5, 3.5, 1.0, 0.5);
  brn_init_child_branch(M.env, &br[1], 'U', 0, -1, 6, 3.5, 2.0, 0.75);
  int nb = 2, nc = -1;
  MipNode *parent = brn_create_node(M.env);
  ASSERT_NE(parent, nullptr);
  MipNode *children[2] = {nullptr, nullptr};
  Allocator refusing{nullptr, refuse_alloc, refuse_calloc, refuse_aligned, refuse_realloc, free_as_default, {0}};
  refusing.self = &refusing;
  Allocator *const own = M.env->allocator;
  M.env->allocator = &refusing;
  const int st = brn_create_children(M.env, M.lp, M.lp->mip, nullptr, M.ctype.data(), nullptr, 1e75, 0.5, br, &nb,
                                     parent, children, &nc, 0, 0);
  M.env->allocator = own;
  EXPECT_EQ(st, ISTAT_SEARCH_NO_MEMORY);
  EXPECT_EQ(nb, 0);
  ASSERT_EQ(nc, 1);
  EXPECT_EQ(children[0], parent);
  EXPECT_EQ(children[1], nullptr);
  brn_free_node(M.env, &parent);
  for (ChildBranch &b : br) mip_bdchg_free(M.env, &b.bound_changes);
}

TEST(MipCreateChildren, TwoUserBranchesSplittingAtAnIntegerBecomeADichotomy) {
  for (double upper_side : {4.0, 5.0}) {
    NodeModel M("IC", {0, 0}, {10, 10});
    ChildBranch br[2]{};
    for (ChildBranch &b : br) brn_init_child_branch(M.env, &b, 'X', -1, -1, -1, 0.0, 1.0, 0.0);
    br[0].bound_changes = one_change(M.env, 0, 'U', 3.0);
    br[1].bound_changes = one_change(M.env, 0, 'L', upper_side);
    int nb = 2, nc = 0;
    MipNode *parent = brn_create_node(M.env);
    MipNode *children[2] = {nullptr, nullptr};
    ASSERT_EQ(M.make_children(br, &nb, parent, children, &nc), 0);
    ASSERT_EQ(nc, 2);
    if (upper_side == 4.0) {
      EXPECT_EQ(br[0].kind, 'd');
      EXPECT_EQ(br[1].kind, 'u');
      EXPECT_EQ(br[0].column, 0);
      EXPECT_EQ(br[0].value, 3.5);
      EXPECT_EQ(br[1].value, 3.5);
      EXPECT_EQ(mip_bdchg_count(br[0].bound_changes), 0);
      EXPECT_EQ(mip_bdchg_count(br[1].bound_changes), 0);
      EXPECT_EQ(parent->kind, 'd');
      EXPECT_EQ(parent->branch_value, 3.5);
      EXPECT_EQ(children[1]->kind, 'u');
    } else {
      EXPECT_EQ(br[0].kind, 'X');
      EXPECT_EQ(br[1].kind, 'X');
      EXPECT_EQ(mip_bdchg_count(br[0].bound_changes), 1);
    }
    // Either way the first child has x <= 3 in its list and in the LP.
    EXPECT_EQ(entries(M.search.changes), (std::vector<Entry>{{0, 'U', 3.0}}));
    EXPECT_EQ(M.ub(0), 3.0);
    mip_bdchg_clear(M.search.changes);
    ASSERT_EQ(mip_unpack_node(M.env, M.lp, &M.search, M.ctype.data(), children[1], 0), 0);
    EXPECT_EQ(entries(M.search.changes), (std::vector<Entry>{{0, 'L', upper_side}}));
    brn_free_node(M.env, &children[1]);
    brn_free_node(M.env, &parent);
    for (ChildBranch &b : br) mip_bdchg_free(M.env, &b.bound_changes);
  }
}

// A column the node fixed after its LP point was taken (a strong-branching
// trial, reduced-cost fixing) may be branched at a value outside its bounds:
// the first child's branching bound then lies beyond the node LP's bound,
// which stays (the child is the node itself on that side).
TEST(MipCreateChildren, TheFirstChildsBoundNeverLoosensTheNodeLp) {
  const struct {
    const char *type;
    double lb, ub;
    char kind;      // the first child's side
    double value;   // the branching value
  } cases[] = {
      {"B", 1, 1, 'U', -0.004},  // up: lower bound 0 below the fixed 1
      {"B", 0, 0, 'D', 1.3},     // down: upper bound 1 above the fixed 0
      {"I", 2, 5, 'U', 0.5},     // up: lower bound 1 below 2
      {"I", 2, 5, 'D', 7.5},     // down: upper bound 7 above 5
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.kind + " " + std::to_string(c.value));
    NodeModel M(c.type, {c.lb}, {c.ub});
    ChildBranch br[2]{};
    brn_init_child_branch(M.env, &br[0], c.kind, 0, -1, 5, c.value, 1.0, 0.0);
    brn_init_child_branch(M.env, &br[1], c.kind == 'U' ? 'D' : 'U', 0, -1, 6, c.value, 1.0, 0.0);
    int nb = 2, nc = 0;
    MipNode *parent = brn_create_node(M.env);
    MipNode *children[2] = {nullptr, nullptr};
    ASSERT_EQ(M.make_children(br, &nb, parent, children, &nc), 0);
    ASSERT_EQ(nc, 2);
    EXPECT_EQ(children[0], parent);
    EXPECT_EQ(M.lb(0), c.lb);
    EXPECT_EQ(M.ub(0), c.ub);
    brn_free_node(M.env, &children[1]);
    brn_free_node(M.env, &parent);
  }
}

TEST(MipCreateChildren, ChildrenAtTheCutoffAreNotCreated) {
  NodeModel M("I", {0}, {10});
  ChildBranch br[3]{};
  const double objectives[] = {4.0, 6.0, 5.0};
  for (int k = 0; k < 3; ++k)
    brn_init_child_branch(M.env, &br[k], k == 1 ? 'U' : 'D', 0, -1, 10 + k, 2.5, objectives[k], 0.0);
  int nb = 3, nc = 0;
  MipNode *parent = brn_create_node(M.env);
  MipNode *children[3] = {nullptr, nullptr, nullptr};
  ASSERT_EQ(brn_create_children(M.env, M.lp, M.lp->mip, nullptr, M.ctype.data(), nullptr, 5.0, 0.0, br, &nb, parent,
                                children, &nc, 0, 0),
            0);
  ASSERT_EQ(nc, 1);  // the bounds 6 and 5 reach the cutoff 5
  EXPECT_EQ(children[0], parent);
  EXPECT_EQ(parent->seqnum, 10);
  // All pruned: no child at all, the parent left to the caller.
  NodeModel N("I", {0}, {10});
  for (int k = 0; k < 3; ++k) brn_init_child_branch(N.env, &br[k], 'U', 0, -1, k, 2.5, objectives[k], 0.0);
  nb = 3;
  MipNode *p2 = brn_create_node(N.env);
  ASSERT_EQ(brn_create_children(N.env, N.lp, N.lp->mip, nullptr, N.ctype.data(), nullptr, 3.0, 0.0, br, &nb, p2,
                                children, &nc, 0, 0),
            0);
  EXPECT_EQ(nc, 0);
  EXPECT_EQ(N.ub(0), 10.0);
  brn_free_node(N.env, &p2);
  brn_free_node(M.env, &parent);
}

// A child pruned at its creation teaches the pseudocost table what its
// branching cost, measured from the node objective (1.0 in the fixture):
// a cutoff child its objective, taken just above the cutoff when not above it;
// an infeasible child nothing while the cutoff is finite, else the synthetic
// 20 (average |distance| + 0.1), which leaves the table average alone; a child
// pruned only because the parent's bound reached the cutoff teaches nothing.
// The distance is the fraction moved, plus the extra distance, or the
// explicit distance instead.  Every case starts from a fresh table, so the
// column's mean is the one observation's per-unit value.
TEST(MipCreateChildren, PrunedChildrenLearnTheirPseudocost) {
  struct Case {
    const char *what;
    char kind;
    double value, objective, cutoff, parent_bound, extra, explicit_distance;
    int down_count, up_count;
    double mean;     // the learnt per-unit value of the column, for the side observed
    bool averaged;   // the table average took it too
  };
  const double just_above_5 = 5.0 + 1e-10 + 5.0 * 1e-10;
  const Case cases[] = {
      {"cutoff child above the cutoff", 'U', 2.5, 7.0, 5.0, 0.0, -2.0, -1.0, 0, 1, (7.0 - 1.0) / 0.5, true},
      {"cutoff child at the cutoff", 'D', 2.25, 5.0, 5.0, 0.0, -2.0, -1.0, 1, 0, (just_above_5 - 1.0) / 0.25, true},
      {"explicit distance", 'U', 2.5, 9.0, 5.0, 0.0, -2.0, 2.0, 0, 1, (9.0 - 1.0) / 2.0, true},
      {"extra distance", 'D', 2.5, 7.0, 5.0, 0.0, 0.5, -1.0, 1, 0, (7.0 - 1.0) / (0.5 + 0.5), true},
      {"infeasible child, finite cutoff", 'U', 2.5, 1e75, 5.0, 0.0, -2.0, -1.0, 0, 0, 0, false},
      {"infeasible child, no cutoff", 'D', 2.5, 1e75, 1e75, 0.0, -2.0, -1.0, 1, 0, 20 * (1e-4 * 0.5 + 0.1) / 0.5,
       false},
      {"pruned by the parent's bound", 'U', 2.5, 2.0, 5.0, 6.0, -2.0, -1.0, 0, 0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    NodeModel M("I", {0}, {10});
    MipObject mip{};
    ASSERT_EQ(brn_create_pseudocosts(M.env, &mip.pseudocosts, M.lp), 0);
    ChildBranch br[1]{};
    brn_child_reset(&br[0]);
    brn_init_child_branch(M.env, &br[0], c.kind, 0, -1, -1, c.value, c.objective, 0.0);
    br[0].extra_distance = c.extra;
    br[0].distance = c.explicit_distance;
    int nb = 1, nc = -1;
    MipNode *parent = brn_create_node(M.env);
    MipNode *children[1] = {nullptr};
    ASSERT_EQ(brn_create_children(M.env, M.lp, M.lp->mip, &mip, M.ctype.data(), nullptr, c.cutoff, c.parent_bound,
                                  br, &nb, parent, children, &nc, 0, 0),
              0);
    EXPECT_EQ(nc, 0);
    const PseudocostTable *t = mip.pseudocosts;
    EXPECT_EQ(t->down_count[0], c.down_count);
    EXPECT_EQ(t->up_count[0], c.up_count);
    EXPECT_EQ(t->down_total, c.down_count);
    EXPECT_EQ(t->up_total, c.up_count);
    EXPECT_NEAR(t->down_mean[0], c.down_count ? c.mean : 1e-4, 1e-9);
    EXPECT_NEAR(t->up_mean[0], c.up_count ? c.mean : 1e-4, 1e-9);
    EXPECT_NEAR(t->down_average, c.averaged && c.down_count ? c.mean : 1e-4, 1e-9);
    EXPECT_NEAR(t->up_average, c.averaged && c.up_count ? c.mean : 1e-4, 1e-9);
    brn_free_node(M.env, &parent);
    brn_free_pseudocosts(M.env, &mip.pseudocosts);
  }
}

// A pruned set-branching child raises its set's entry of the SOS pseudocost
// table to its gain per unit of share, unless it is a cutoff observation; it
// teaches no column.  Here the left child (share 0.4) is infeasible without a
// cutoff (synthetic gain from the down average 1e-4) and the right child
// (share 0.6) reaches the cutoff.
TEST(MipCreateChildren, PrunedSetChildrenLearnTheSetPseudocost) {
  NodeModel M("CC", {0, 0}, {1, 1});
  const int beg = 0, ind[] = {0, 1};
  const double wt[] = {1, 2};
  ASSERT_EQ(VRNaddsos(M.api_env, M.api_lp, 1, 2, "1", &beg, ind, wt, nullptr), 0);
  MipObject mip{};
  int st = -1;
  ASSERT_EQ(brn_create_pseudocosts(M.env, &mip.pseudocosts, M.lp), 0);
  mip.sos_pseudocosts = brn_create_sos_pseudocosts(M.env, M.lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(mip.sos_pseudocosts, nullptr);
  const struct {
    char kind;
    double share, objective, cutoff;
  } sides[] = {{'L', 0.4, 1e75, 1e75}, {'R', 0.6, 3.0, 2.0}};
  for (const auto &side : sides) {
    ChildBranch br[1]{};
    brn_child_reset(&br[0]);
    brn_init_child_branch(M.env, &br[0], side.kind, 0, 0, -1, side.share, side.objective, 0.0);
    int nb = 1, nc = -1;
    MipNode *parent = brn_create_node(M.env);
    MipNode *children[1] = {nullptr};
    ASSERT_EQ(brn_create_children(M.env, M.lp, M.lp->mip, &mip, M.ctype.data(), nullptr, side.cutoff, 0.0, br, &nb,
                                  parent, children, &nc, 0, 0),
              0);
    EXPECT_EQ(nc, 0);
    brn_free_node(M.env, &parent);
    mip_bdchg_free(M.env, &br[0].bound_changes);
  }
  EXPECT_NEAR(brn_sos_pseudocost_left(mip.sos_pseudocosts, 0), 20 * (1e-4 * 0.4 + 0.1) / 0.4, 1e-9);
  EXPECT_LE(brn_sos_pseudocost_right(mip.sos_pseudocosts, 0), -1e20);
  EXPECT_EQ(mip.pseudocosts->down_total + mip.pseudocosts->up_total, 0);
  brn_free_sos_pseudocosts(M.env, &mip.sos_pseudocosts);
  brn_free_pseudocosts(M.env, &mip.pseudocosts);
}

// The observation a solved child gives: its gain from the parent's objective
// (not from its own bound, which already holds the estimate), over the signed
// distance of its branching; set children ('L', 'R') name no column and move
// by their share.  Kinds other than 'D', 'U', 'L', 'R' and an unsolved child
// (type 3) give none.
TEST(MipPseudocostObservation, GainFromTheParentObjective) {
  const struct {
    int type;
    char kind;
    double value, parent, child, cutoff;
    int observed, column;
    double gain, distance;
  } cases[] = {
      {4, 'U', 1.25, 2.0, 3.5, 10.0, 1, 7, 1.5, 0.75},
      {0, 'D', 1.25, 2.0, 2.0 + 1e-11, 10.0, 1, 7, 0.0, -0.25},
      {2, 'U', 1.25, 2.0, 3.0, 10.0, 1, 7, 10.0 + 1e-10 + 1e-9 - 2.0, 0.75},
      {4, 'R', 0.5, 2.0, 3.5, 10.0, 1, -1, 1.5, 0.5},
      {0, 'L', 0.25, 2.0, 2.5, 10.0, 1, -1, 0.5, -0.25},
      {4, 'L', 0.0, 2.0, 2.5, 10.0, 0, -1, 0, 0},
      {3, 'U', 1.25, 2.0, 3.5, 10.0, 0, -1, 0, 0},
      {4, 'X', 1.25, 2.0, 3.5, 10.0, 0, -1, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(1, c.kind) + std::to_string(c.type));
    int column = -1, infeasible = -1, cutoff_flag = -1, synthetic = -1;
    double gain = -1, distance = 0;
    const int got = mip_pseudocost_observation(nullptr, c.type, c.kind, 7, &column, &gain, c.parent, c.child, c.value,
                                               -2.0, -1.0, c.cutoff, &distance, &infeasible, &cutoff_flag, &synthetic);
    EXPECT_EQ(got, c.observed);
    if (!got) continue;
    EXPECT_EQ(column, c.column);
    EXPECT_NEAR(gain, c.gain, 1e-12);
    EXPECT_NEAR(distance, c.distance, 1e-12);
    EXPECT_EQ(cutoff_flag, c.type == 2);
    EXPECT_EQ(infeasible, 0);
    EXPECT_EQ(synthetic, 0);
  }
}

// --- bounds and the fractional scan ----------------------------------------------------

TEST(MipNodeBounds, BranchBoundValues) {
  char s = 0;
  EXPECT_EQ(mip_branch_bound_value('D', 'I', &s, 2.7), 2.0);
  EXPECT_EQ(s, 'U');
  EXPECT_EQ(mip_branch_bound_value('U', 'I', &s, 2.7), 3.0);
  EXPECT_EQ(s, 'L');
  EXPECT_EQ(mip_branch_bound_value('U', 'I', &s, 2.9999999999), 4.0);  // within 1e-10 of 3
  EXPECT_EQ(mip_branch_bound_value('D', 'B', &s, 0.3), 0.0);
  EXPECT_EQ(mip_branch_bound_value('U', 'B', &s, 0.3), 1.0);
  EXPECT_EQ(mip_branch_bound_value('U', 'C', &s, 0.3), 0.3);
}

TEST(MipNodeBounds, SettersAndTighteningApplication) {
  NodeModel M("ICC", {0, 0, -5}, {10, 10, 5});
  ASSERT_EQ(mip_set_lower_bound(M.env, M.lp, 0, 2.0), 0);
  ASSERT_EQ(mip_set_upper_bound(M.env, M.lp, 1, 0.0), 0);
  EXPECT_EQ(M.lb(0), 2.0);
  EXPECT_EQ(M.ub(1), 0.0);
  // 'L' with +1e20 and 'U' with -1e20 change nothing; the rest only tightens.
  const int32_t cols[] = {0, 0, 2, 2, 0};
  const char senses[] = {'L', 'U', 'L', 'U', 'L'};
  const double vals[] = {1e20, -1e20, -7.0, 4.0, 1.0};
  ASSERT_EQ(mip_apply_bound_changes(M.env, M.lp, 5, cols, senses, vals, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(M.lb(0), 2.0);
  EXPECT_EQ(M.ub(0), 10.0);
  EXPECT_EQ(M.lb(2), -5.0);
  EXPECT_EQ(M.ub(2), 4.0);
}

TEST(MipNodeBounds, FractionalScanOfASolvedLp) {
  // max x0 + x1 + x2 + x3 s.t. 2 x0 <= 3, 2 x1 <= 5, x2 <= 1e15 + 0.25,
  // x3 <= 1e14 + 0.25: all basic (slacks nonbasic) at 1.5, 2.5, 1e15 + 0.25
  // and 1e14 + 0.25.
  int st = -1;
  VRNENVptr api_env = VRNopenVIRNO(&st);
  VRNLPptr api_lp = VRNcreateprob(api_env, &st, "frac");
  const double obj[] = {1, 1, 1, 1}, rhs[] = {3, 5, 1e15 + 0.25, 1e14 + 0.25};
  const char sense[] = {'L', 'L', 'L', 'L'};
  const int beg[] = {0, 1, 2, 3}, cnt[] = {1, 1, 1, 1}, ind[] = {0, 1, 2, 3};
  const double val[] = {2, 2, 1, 1}, lb[] = {0, 0, 0, 0}, ub[] = {1e20, 1e20, 1e20, 1e20};
  ASSERT_EQ(VRNcopylp(api_env, api_lp, 4, 4, -1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
  ASSERT_EQ(VRNlpopt(api_env, api_lp), 0);
  auto *env = reinterpret_cast<Environment *>(api_env);
  auto *lp = reinterpret_cast<vrnlp *>(api_lp);
  ASSERT_EQ(lp->solnstat, VRN_STAT_OPTIMAL);
  const char ctype[] = {'I', 'C', 'I', 'I'};
  int count = -1;
  double sum = -1.0;
  int32_t index[4];
  double fraction[4];
  ASSERT_EQ(mip_find_fractional_vars(env, lp, ctype, 0, &count, &sum, 1e-5, index, fraction), 0);
  // x0 (f = 0.5) and x3 (f = 0.25 > (1e14 + 1) 2^-51); x1 is continuous and
  // x2's 0.25 is below (1e15 + 1) 2^-51.
  ASSERT_EQ(count, 2);
  EXPECT_NEAR(sum, 0.75, 1e-6);
  const SolutionInfo *s = lp->solinfo;
  ASSERT_NE(s, nullptr);
  bool simplex = s->head != nullptr && s->xbasic != nullptr && (s->method == 1 || s->method == 2);
  std::vector<int> cols;
  for (int k = 0; k < count; ++k) cols.push_back(simplex ? s->head[index[k]] : index[k]);
  std::sort(cols.begin(), cols.end());
  EXPECT_EQ(cols, (std::vector<int>{0, 3}));
  ASSERT_EQ(mip_find_fractional_vars(env, lp, ctype, 0, &count, &sum, 0.6, nullptr, nullptr), 0);
  EXPECT_EQ(count, 0);
  VRNfreeprob(api_env, &api_lp);
  VRNcloseVIRNO(&api_env);
}
