// Moving the node LP to a stored node: the node's local cuts (from the
// local-cut pool) and implication rows come back as rows, the local rows of
// the node left go, and the stored basis is laid on the rows it belongs to, so
// that the node LP solves from it without a pivot even after a global cut took
// the position its local row had.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "mip/pools/cut_pool.h"
#include "mip/records/bound_changes.h"
#include "mip/pools/cut_index_list.h"
#include "mip/structure/implications.h"
#include "mip/structure/lp_bounds.h"
#include "mip/tree/node.h"
#include "mip/search/node_cuts.h"
#include "mip/tree/node_data.h"
#include "mip/tree/node_lists.h"
#include "mip/node/node_lp.h"
#include "mip/records/object.h"
#include "mip/tree/pack.h"
#include "mip/records/search_record.h"
#include "mip/node/switch.h"
#include "mip/node/purge.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/par.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// min -2 x0 - x1  s.t.  2 x0 + 2 x1 <= 3, x binary.  With the local cut
// x0 + x1 <= 1.2 the node LP's optimum is x = (1, 0.2), objective -2.2, the
// cut binding and the model row slack; the global cut x1 <= 0.9 is slack there.
// The fixture takes another two-column model when one is given.
struct SwitchFixture {
  vtest::DenseModel model;
  Environment *env = E(model.env);
  vrnlp *lp = L(model.lp);
  MipObject *mip = nullptr;
  MipSearchRecord *rec = nullptr;
  vrnlp *node = nullptr;
  VRNLPptr nlp = nullptr;
  BoundChangeList *spare = nullptr;
  const char *types;
  double lower[2], upper[2];
  SwitchFixture(std::vector<double> obj = {-2, -1}, std::vector<double> ub = {1, 1},
                std::vector<double> row = {2, 2}, double rhs = 3, const char *ctype = "BB")
      : model(1, obj, {0, 0}, ub, {row}, "L", {rhs}), types(ctype), lower{0, 0}, upper{ub[0], ub[1]} {}

  void prepare() {
    ASSERT_EQ(VRNcopyctype(model.env, model.lp, types), 0);
    if (!lp->mip) {
      ASSERT_EQ(mip_reset_problem_mip_data(env, lp), 0);
    }
    ASSERT_EQ(mip_prepare_mip_object(env, lp, 0, 0, nullptr), 0);
    mip = lp->mip->mip_object;
    if (!mip->row_cuts) {
      ASSERT_EQ(cut_create_pool(env, 1, -2, &mip->row_cuts), 0);
    }
    if (!mip->transformed_cuts) {
      ASSERT_EQ(cut_create_pool(env, 1, 1, &mip->transformed_cuts), 0);
    }
    ASSERT_EQ(mip_create_search_record(env, lp), 0);
    ASSERT_EQ(mip_create_node_lp(env, lp), 0);
    rec = lp->mip->search;
    node = lp->relaxation_lp;
    nlp = reinterpret_cast<VRNLPptr>(node);
    ASSERT_EQ(mip_create_node_pack_layout(env, lp), 0);
    ASSERT_EQ(mip_build_node_pack_layout(env, lp, lp->mip->pack_layout), 0);
    rec->pack_layout = lp->mip->pack_layout;
    int st = 0;
    spare = mip_bdchg_create(env, &st);
    ASSERT_NE(spare, nullptr);
    ASSERT_EQ(VRNsetintparam(model.env, VRN_PARAM_SIMDISPLAY, 0), 0);
  }
  ~SwitchFixture() { mip_bdchg_free(env, &spare); }

  // The local cut x0 + x1 <= 1.2 through the local cut set.
  void add_local_cut() {
    CutSet *set = nullptr;
    ASSERT_EQ(cut_create_cutset(env, 1, 20, -2, 0, nullptr, &set), 0);
    int32_t ind[] = {0, 1};
    double val[] = {1, 1};
    ASSERT_EQ(cut_add_to_cutset(env, set, CUT_LOCAL, 0, 2, 'L', 1.2, 1e75, ind, val, nullptr, nullptr, nullptr), 0);
    int rows = 0;
    ASSERT_EQ(mip_install_local_cuts(env, mip, rec, node, set, &rows), 0);
    cut_free_cutset(&set);
    ASSERT_EQ(rows, 1);
  }

  // Prepared, with the local cut, the node LP at its optimum.
  void start() {
    ASSERT_NO_FATAL_FAILURE(prepare());
    ASSERT_NO_FATAL_FAILURE(add_local_cut());
    int its = -1;
    ASSERT_NEAR(solve(&its), -2.2, 1e-9);
  }

  double solve(int *iterations) {
    EXPECT_EQ(VRNlpopt(model.env, nlp), 0);
    EXPECT_EQ(VRNgetstat(model.env, nlp), VRN_STAT_OPTIMAL);
    double z = 0;
    EXPECT_EQ(VRNgetobjval(model.env, nlp, &z), 0);
    *iterations = VRNgetitcnt(model.env, nlp);
    return z;
  }

  // The node LP moved to the node.
  void switch_to(MipNode *target) {
    ASSERT_EQ(mip_switch_lp_to_node(env, lp, mip, node, lp->mip, lp->data->ctype, nullptr, lower, upper, target,
                                    spare),
              0);
  }

  // A global cut x1 <= v appended to the node LP.
  void add_global_cut(double v) {
    const char sense = 'L';
    const int beg = 0, ind = 1;
    const double one = 1;
    ASSERT_EQ(VRNaddrows(model.env, nlp, 0, 1, 1, &v, &sense, &beg, &ind, &one, nullptr, nullptr), 0);
  }

  // Row i of the node LP as (x0 coefficient, x1 coefficient, rhs).
  std::vector<double> row(int i) {
    std::vector<double> r(3, 0.0);
    EXPECT_EQ(VRNgetcoef(model.env, nlp, i, 0, &r[0]), 0);
    EXPECT_EQ(VRNgetcoef(model.env, nlp, i, 1, &r[1]), 0);
    EXPECT_EQ(VRNgetrhs(model.env, nlp, &r[2], i, i), 0);
    return r;
  }
};

// In a deterministic run as in any other, the local-cut pool answers a cut
// equal to one it holds with that cut's position: a node whose local cut set
// holds one cut twice gets one row, and installing the set again adds none.
TEST(LocalCutPool, AnEqualCutIsOneRowInADeterministicRun) {
  SwitchFixture f;
  ASSERT_EQ(VRNsetintparam(f.model.env, VRN_PARAM_THREADS, 2), 0);
  ASSERT_NO_FATAL_FAILURE(f.prepare());
  ASSERT_TRUE(thr_is_deterministic(f.env));
  const int before = VRNgetnumrows(f.model.env, f.nlp);
  CutSet *set = nullptr;
  ASSERT_EQ(cut_create_cutset(f.env, 1, 20, -2, 0, nullptr, &set), 0);
  int32_t ind[] = {0, 1};
  double val[] = {1, 1};
  for (int k = 0; k < 2; ++k)
    ASSERT_EQ(cut_add_to_cutset(f.env, set, CUT_LOCAL, 0, 2, 'L', 1.2, 1e75, ind, val, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(cut_cutset_live_count(set), 2);
  int rows = -1;
  ASSERT_EQ(mip_install_local_cuts(f.env, f.mip, f.rec, f.node, set, &rows), 0);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(cut_pool_live_count(f.mip->row_cuts), 1);
  EXPECT_EQ(mip_nodecuts_count(f.rec->local_cuts), 1);
  ASSERT_EQ(mip_install_local_cuts(f.env, f.mip, f.rec, f.node, set, &rows), 0);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(VRNgetnumrows(f.model.env, f.nlp), before + 1);
  cut_free_cutset(&set);
  int its = -1;
  EXPECT_NEAR(f.solve(&its), -2.2, 1e-9);
}

// The local-cut pool's shared set holds the cuts of every search thread.  A
// node's cut is the record at its position, and its work is counted on its own
// thread.  So neither may depend on whether another thread entered an equal or
// near-equal cut first.  Here "another thread" enters x0 + x1 <= 1.2 (+1e-11
// for the near-equal case) into the shared set before this node installs
// x0 + x1 <= 1.2.  The node's cut must keep its own right-hand side exactly,
// and the install must cost the same work as on an empty set.
TEST(LocalCutPool, ANodesCutAndWorkDoNotDependOnAnotherThreadsEqualCut) {
  // Work of installing x0 + x1 <= 1.2 after `other` entered first (none: 0),
  // and the right-hand side of the node's listed cut.
  auto install = [&](double other, bool entered, double *rhs) -> uint64_t {
    SwitchFixture f;
    EXPECT_EQ(VRNsetintparam(f.model.env, VRN_PARAM_THREADS, 2), 0);
    f.prepare();
    CutSet *shared = cut_pool_shared_set(f.mip->row_cuts);
    EXPECT_NE(shared, nullptr);
    if (entered) {
      int32_t i2[] = {0, 1};
      double v2[] = {1, 1};
      EXPECT_EQ(cut_add_to_cutset(f.env, shared, CUT_LOCAL, 0, 2, 'L', other, 1e75, i2, v2, nullptr, nullptr, nullptr),
                0);
    }
    CutSet *set = nullptr;
    EXPECT_EQ(cut_create_cutset(f.env, 1, 20, -2, 0, nullptr, &set), 0);
    int32_t i1[] = {0, 1};
    double v1[] = {1, 1};
    EXPECT_EQ(cut_add_to_cutset(f.env, set, CUT_LOCAL, 0, 2, 'L', 1.2, 1e75, i1, v1, nullptr, nullptr, nullptr), 0);
    const uint64_t t0 = env_counter(f.env)->count;
    int rows = -1;
    EXPECT_EQ(mip_install_local_cuts(f.env, f.mip, f.rec, f.node, set, &rows), 0);
    const uint64_t work = env_counter(f.env)->count - t0;
    cut_free_cutset(&set);
    EXPECT_EQ(rows, 1);
    Cut *c = nullptr;
    EXPECT_EQ(mip_nodecuts_count(f.rec->local_cuts), 1);
    EXPECT_EQ(mip_nodecuts_get(f.rec->local_cuts, 0, &c), 0);
    *rhs = c ? c->rhs : -1;
    return work;
  };
  double alone = 0, after_equal = 0, after_near = 0;
  const uint64_t w_alone = install(0, false, &alone);
  const uint64_t w_equal = install(1.2, true, &after_equal);
  const uint64_t w_near = install(1.2 + 1e-11, true, &after_near);
  EXPECT_EQ(alone, 1.2);
  EXPECT_EQ(after_equal, 1.2);
  EXPECT_EQ(after_near, 1.2);
  EXPECT_EQ(w_equal, w_alone);
  EXPECT_EQ(w_near, w_alone);
}

TEST(SwitchToStoredNode, LocalCutsComeBackAndTheBasisFollowsItsRows) {
  SwitchFixture f;
  ASSERT_NO_FATAL_FAILURE(f.start());
  int its = -1;
  // The node goes to the store with its LP's basis and lists.
  std::vector<int> cstat(2), rstat(2);
  ASSERT_EQ(VRNgetbase(f.model.env, f.nlp, cstat.data(), rstat.data()), 0);
  ASSERT_NE(rstat[1], VRN_BASIC) << "the local cut binds at the node's optimum";
  MipNode *stored = brn_create_node(f.env);
  MipNode *elsewhere = brn_create_node(f.env);
  ASSERT_NE(stored, nullptr);
  ASSERT_NE(elsewhere, nullptr);
  ASSERT_EQ(mip_pack_node(f.env, f.node, f.rec, f.lp->data->ctype, stored, 0), 0);
  ASSERT_NE(stored->node_data, nullptr);
  ASSERT_EQ(mip_nodecuts_count(stored->node_data->local_cuts), 1);

  // A node outside its subtree: the local cut goes.
  ASSERT_NO_FATAL_FAILURE(f.switch_to(elsewhere));
  ASSERT_EQ(VRNgetnumrows(f.model.env, f.nlp), 1);
  EXPECT_EQ(mip_nodecuts_count(f.rec->local_cuts), 0);
  // A global cut takes row 1, where the local cut was.
  ASSERT_NO_FATAL_FAILURE(f.add_global_cut(0.9));
  ASSERT_NEAR(f.solve(&its), -2.5, 1e-9);

  // Back to the stored node: its cut is a row again, after the global cut.
  ASSERT_NO_FATAL_FAILURE(f.switch_to(stored));
  ASSERT_EQ(VRNgetnumrows(f.model.env, f.nlp), 3);
  EXPECT_EQ(f.row(1), (std::vector<double>{0, 1, 0.9}));
  EXPECT_EQ(f.row(2), (std::vector<double>{1, 1, 1.2}));
  ASSERT_EQ(mip_nodecuts_count(f.rec->local_cuts), 1);
  EXPECT_EQ(f.rec->local_cuts->row[0], 2);
  EXPECT_TRUE(stored->node_data == nullptr || stored->node_data->local_cuts == nullptr)
      << "the record holds the node's list now";
  // The stored statuses sit on their rows: the cut's on row 2, the global
  // cut (new to the node) basic; the node LP needs no pivot.
  std::vector<int> cs(2), rs(3);
  ASSERT_EQ(VRNgetbase(f.model.env, f.nlp, cs.data(), rs.data()), 0);
  EXPECT_EQ(rs[0], rstat[0]);
  EXPECT_EQ(rs[1], VRN_BASIC);
  EXPECT_EQ(rs[2], rstat[1]);
  EXPECT_EQ(cs, cstat);
  EXPECT_NEAR(f.solve(&its), -2.2, 1e-9);
  EXPECT_EQ(its, 0) << "the node LP should start from its own optimal basis";

  // Back outside: the local row goes again, the global one stays.
  ASSERT_NO_FATAL_FAILURE(f.switch_to(elsewhere));
  ASSERT_EQ(VRNgetnumrows(f.model.env, f.nlp), 2);
  EXPECT_EQ(f.row(1), (std::vector<double>{0, 1, 0.9}));
  brn_free_node(f.env, &stored);
  brn_free_node(f.env, &elsewhere);
}

// A node that shares the first local cut with the LP keeps that row (and its
// status) and gets only its second one added.
TEST(SwitchToStoredNode, SharedLeadingCutsStay) {
  SwitchFixture f;
  ASSERT_NO_FATAL_FAILURE(f.start());
  int its = -1;
  MipNode *parent_copy = brn_create_node(f.env);
  ASSERT_EQ(mip_pack_node(f.env, f.node, f.rec, f.lp->data->ctype, parent_copy, 0), 0);
  // A second local cut x0 <= 0.5 at the node: optimum x = (0.5, 0.7), -1.7.
  CutSet *set = nullptr;
  ASSERT_EQ(cut_create_cutset(f.env, 1, 20, -2, 0, nullptr, &set), 0);
  int32_t ind[] = {0};
  double val[] = {1};
  ASSERT_EQ(cut_add_to_cutset(f.env, set, CUT_LOCAL, 0, 1, 'L', 0.5, 1e75, ind, val, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(mip_install_local_cuts(f.env, f.mip, f.rec, f.node, set, nullptr), 0);
  cut_free_cutset(&set);
  ASSERT_EQ(VRNgetnumrows(f.model.env, f.nlp), 3);
  ASSERT_NEAR(f.solve(&its), -1.7, 1e-9);
  MipNode *child = brn_create_node(f.env);
  ASSERT_EQ(mip_pack_node(f.env, f.node, f.rec, f.lp->data->ctype, child, 0), 0);
  // To the node with the first cut only: the second row goes.
  ASSERT_NO_FATAL_FAILURE(f.switch_to(parent_copy));
  ASSERT_EQ(VRNgetnumrows(f.model.env, f.nlp), 2);
  EXPECT_EQ(f.row(1), (std::vector<double>{1, 1, 1.2}));
  EXPECT_NEAR(f.solve(&its), -2.2, 1e-9);
  EXPECT_EQ(its, 0);
  // To the node with both: the second comes back.
  ASSERT_NO_FATAL_FAILURE(f.switch_to(child));
  ASSERT_EQ(VRNgetnumrows(f.model.env, f.nlp), 3);
  EXPECT_EQ(f.row(1), (std::vector<double>{1, 1, 1.2}));
  EXPECT_EQ(f.row(2), (std::vector<double>{1, 0, 0.5}));
  EXPECT_NEAR(f.solve(&its), -1.7, 1e-9);
  EXPECT_EQ(its, 0);
  brn_free_node(f.env, &parent_copy);
  brn_free_node(f.env, &child);
}

// The node's implication rows come back the same way.  s binary, y integer
// in [0, 10], 7 s + y <= 10, max 5 s + y, the implication s = 1 => y <= 2 and
// its row y <= 6 - 4 s (node bound 6): the optimum (1, 2), objective 7, has
// the implication row binding; the global cut y <= 9 is slack there.
TEST(SwitchToStoredNode, ImplicationRowsComeBackAndKeepTheirStatus) {
  SwitchFixture f({-5, -1}, {1, 10}, {7, 1}, 10, "BI");
  ASSERT_NO_FATAL_FAILURE(f.prepare());
  MipObject *mip = f.mip;
  ASSERT_EQ(mip_setup_implications(f.env, mip, 1, 2), 0);
  auto *store = static_cast<ImplicationStore *>(mip->implications.current);
  ASSERT_EQ(mip_add_implication(f.env, store, mip->lower_bounds, mip->upper_bounds, 0, 1, 2.0, 'I', 'U', 1, 0), 0);
  PendingImplicationList *pending = nullptr;
  ASSERT_EQ(mip_pendimp_create(f.env, &pending), 0);
  ASSERT_EQ(mip_pendimp_add(f.env, pending, 0, 6.0), 0);
  ASSERT_EQ(mip_implications_add_rows(f.env, f.lp, mip, f.node, f.rec, pending), 0);
  mip_pendimp_free(f.env, &pending);
  ASSERT_EQ(mip_implist_count(f.rec->implications), 1);
  const std::vector<double> implication_row = f.row(1);
  int its = -1;
  ASSERT_NEAR(f.solve(&its), -7, 1e-9);
  std::vector<int> cstat(2), rstat(2);
  ASSERT_EQ(VRNgetbase(f.model.env, f.nlp, cstat.data(), rstat.data()), 0);
  ASSERT_NE(rstat[1], VRN_BASIC) << "the implication row binds at the node's optimum";
  MipNode *stored = brn_create_node(f.env);
  MipNode *elsewhere = brn_create_node(f.env);
  ASSERT_EQ(mip_pack_node(f.env, f.node, f.rec, f.lp->data->ctype, stored, 0), 0);
  ASSERT_NO_FATAL_FAILURE(f.switch_to(elsewhere));
  ASSERT_EQ(VRNgetnumrows(f.model.env, f.nlp), 1);
  EXPECT_EQ(mip_implist_count(f.rec->implications), 0);
  ASSERT_NO_FATAL_FAILURE(f.add_global_cut(9));
  ASSERT_NEAR(f.solve(&its), -(9 + 5.0 / 7), 1e-9);   // (1/7, 9): the model row and the global cut
  ASSERT_NO_FATAL_FAILURE(f.switch_to(stored));
  ASSERT_EQ(VRNgetnumrows(f.model.env, f.nlp), 3);
  EXPECT_EQ(f.row(1), (std::vector<double>{0, 1, 9}));
  EXPECT_EQ(f.row(2), implication_row);
  ASSERT_EQ(mip_implist_count(f.rec->implications), 1);
  EXPECT_EQ(f.rec->implications->row[0], 2);
  std::vector<int> cs(2), rs(3);
  ASSERT_EQ(VRNgetbase(f.model.env, f.nlp, cs.data(), rs.data()), 0);
  EXPECT_EQ(rs[1], VRN_BASIC);
  EXPECT_EQ(rs[2], rstat[1]);
  EXPECT_NEAR(f.solve(&its), -7, 1e-9);
  EXPECT_EQ(its, 0);
  brn_free_node(f.env, &stored);
  brn_free_node(f.env, &elsewhere);
}

// A node whose list names the cuts of another pool's set (another worker's)
// gets its cuts from that set; this LP's list names them in its own set.
TEST(SwitchToStoredNode, CutsOfAnotherSetEnterThisOne) {
  SwitchFixture f;
  ASSERT_NO_FATAL_FAILURE(f.prepare());
  CutPool *other = nullptr;
  ASSERT_EQ(cut_create_pool(f.env, 1, -2, &other), 0);
  int32_t ind[] = {0, 1};
  double val[] = {1, 1};
  int position = -1;
  ASSERT_EQ(cut_add_to_cutset(f.env, cut_pool_shared_set(other), CUT_LOCAL, 0, 2, 'L', 1.2, 1e75, ind, val, nullptr,
                              &position, nullptr),
            0);
  ASSERT_GE(position, 0);
  MipNode *target = brn_create_node(f.env);
  ASSERT_EQ(mip_nodedata_create(f.env, &target->node_data), 0);
  ASSERT_EQ(mip_nodecuts_create(f.env, 1, other, &target->node_data->local_cuts), 0);
  ASSERT_EQ(mip_nodecuts_add(f.env, target->node_data->local_cuts, position, -1), 0);
  ASSERT_NO_FATAL_FAILURE(f.switch_to(target));
  ASSERT_EQ(VRNgetnumrows(f.model.env, f.nlp), 2);
  EXPECT_EQ(f.row(1), (std::vector<double>{1, 1, 1.2}));
  ASSERT_EQ(mip_nodecuts_count(f.rec->local_cuts), 1);
  Cut *c = nullptr;
  ASSERT_EQ(mip_nodecuts_get(f.rec->local_cuts, 0, &c), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(f.rec->local_cuts->cuts->set, cut_pool_shared_set(f.mip->row_cuts));
  EXPECT_EQ(c->nnz, 2);
  EXPECT_DOUBLE_EQ(c->rhs, 1.2);
  int its = -1;
  EXPECT_NEAR(f.solve(&its), -2.2, 1e-9);
  brn_free_node(f.env, &target);
  cut_free_pool(&other);
}

// In a search whose tree deletes slack cut rows the pool rows of a stored
// node are matched by their cuts.  The node is stored over the pool rows
// x1 <= 0.9 (slack) and x0 + x1 <= 1.2 (binding); the slack row is purged
// elsewhere, so the binding one moves up a row, and a new pool row x0 <= 5
// comes in after it.  Back at the node, the binding cut's row keeps the
// node's status for it and the new row starts basic (matched by position, the
// binding row would take the purged row's basic status and the new row its
// nonbasic one); the node LP solves without a pivot.  With the rows following
// the pool's active list no longer (a row outside the pool), or a node that
// kept no cuts (as one read back from a node file), the pool rows start
// basic.
TEST(SwitchToStoredNode, PoolRowsTakeTheStatusOfTheirCutsAfterAPurge) {
  enum Kind { kFollows, kRowOutside, kNoCutsKept };
  for (Kind kind : {kFollows, kRowOutside, kNoCutsKept}) {
    const bool follows = kind == kFollows;
    SCOPED_TRACE(kind == kFollows ? "rows follow the pool" : kind == kRowOutside ? "a row outside the pool"
                                                                               : "the node kept no cuts");
    SwitchFixture f;
    ASSERT_NO_FATAL_FAILURE(f.prepare());
    CutPool *pool = f.mip->transformed_cuts;
    auto install = [&](int column_a, double a, int column_b, double b, double rhs) {
      int32_t ind[] = {column_a, column_b};
      double val[] = {a, b};
      const int nnz = column_b < 0 ? 1 : 2;
      ASSERT_EQ(cut_add_to_slot(f.env, pool, 0, CUT_MIR, 0, nnz, 'L', rhs, 1e75, ind, val, nullptr, nullptr,
                                nullptr),
                0);
      ASSERT_EQ(cut_merge_slot_into_pool(f.env, pool, 0, &f.rec->cut_active_position, nullptr), 0);
      ASSERT_EQ(cut_install_cuts_as_rows(f.env, f.node, pool, 0), 0);
    };
    f.rec->tree_purge_pool = pool;
    f.rec->tree_purge_base = f.mip->row_count;
    ASSERT_EQ(f.mip->row_count, 1);
    ASSERT_NO_FATAL_FAILURE(install(1, 1, -1, 0, 0.9));
    ASSERT_NO_FATAL_FAILURE(install(0, 1, 1, 1, 1.2));
    ASSERT_EQ(VRNgetnumrows(f.model.env, f.nlp), 3);
    int its = -1;
    ASSERT_NEAR(f.solve(&its), -2.2, 1e-9);
    std::vector<int> cstat(2), rstat(3);
    ASSERT_EQ(VRNgetbase(f.model.env, f.nlp, cstat.data(), rstat.data()), 0);
    ASSERT_EQ(rstat[1], VRN_BASIC) << "x1 <= 0.9 is slack at the node's optimum";
    ASSERT_NE(rstat[2], VRN_BASIC) << "x0 + x1 <= 1.2 binds there";
    MipNode *stored = brn_create_node(f.env);
    MipNode *elsewhere = brn_create_node(f.env);
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(elsewhere, nullptr);
    ASSERT_EQ(mip_pack_node(f.env, f.node, f.rec, f.lp->data->ctype, stored, 0), 0);
    ASSERT_NE(stored->node_data, nullptr);
    ASSERT_EQ(stored->node_data->row_cut_count, 2);

    ASSERT_NO_FATAL_FAILURE(f.switch_to(elsewhere));
    ASSERT_NEAR(f.solve(&its), -2.2, 1e-9);
    // The slack pool row goes (the binding one and the model row stay).
    ASSERT_EQ(mip_purge_slack_cuts_from(f.env, f.lp, f.mip, f.node, f.lp->mip, nullptr, 1, 1, 1, nullptr, 0), 0);
    ASSERT_EQ(VRNgetnumrows(f.model.env, f.nlp), 2);
    EXPECT_EQ(f.row(1), (std::vector<double>{1, 1, 1.2}));
    ASSERT_EQ(pool->active->count, 1);
    ASSERT_NO_FATAL_FAILURE(install(0, 1, -1, 0, 5));
    if (kind == kRowOutside) {
      ASSERT_NO_FATAL_FAILURE(f.add_global_cut(7));
    }
    if (kind == kNoCutsKept) {
      mem_free(f.env->allocator, &stored->node_data->row_cuts);
      stored->node_data->row_cut_count = 0;
    }
    const int rows = VRNgetnumrows(f.model.env, f.nlp);

    ASSERT_NO_FATAL_FAILURE(f.switch_to(stored));
    ASSERT_EQ(VRNgetnumrows(f.model.env, f.nlp), rows);
    std::vector<int> cs(2), rs(rows);
    ASSERT_EQ(VRNgetbase(f.model.env, f.nlp, cs.data(), rs.data()), 0);
    EXPECT_EQ(cs, cstat);
    EXPECT_EQ(rs[0], rstat[0]);
    if (follows) {
      EXPECT_EQ(rs[1], rstat[2]) << "the binding cut keeps its status";
      EXPECT_EQ(rs[2], VRN_BASIC) << "the new row starts basic";
      EXPECT_NEAR(f.solve(&its), -2.2, 1e-9);
      EXPECT_EQ(its, 0) << "the node LP should start from its own optimal basis";
    } else {
      for (int i = 1; i < rows; ++i) EXPECT_EQ(rs[i], VRN_BASIC) << "row " << i;
      EXPECT_NEAR(f.solve(&its), -2.2, 1e-9);
    }
    EXPECT_TRUE(stored->node_data == nullptr || stored->node_data->row_cuts == nullptr);
    brn_free_node(f.env, &stored);
    brn_free_node(f.env, &elsewhere);
  }
}

// The branching bound-change list a node was stored with becomes the search
// record's when the LP moves to the node; a node without one leaves the
// record's list empty.
TEST(SwitchToStoredNode, TheBranchingListComesWithTheNode) {
  SwitchFixture f;
  ASSERT_NO_FATAL_FAILURE(f.start());
  int st = 0;
  if (!f.rec->changes_b) f.rec->changes_b = mip_bdchg_create(f.env, &st);
  ASSERT_NE(f.rec->changes_b, nullptr);
  ASSERT_EQ(mip_bdchg_add(f.env, f.rec->changes_b, 1, 'U', 'B', 0.0), 0);
  ASSERT_EQ(mip_bdchg_add(f.env, f.rec->changes_b, 0, 'L', 'B', 1.0), 0);
  MipNode *stored = brn_create_node(f.env);
  MipNode *bare = brn_create_node(f.env);
  ASSERT_EQ(mip_pack_node(f.env, f.node, f.rec, f.lp->data->ctype, stored, 0), 0);
  ASSERT_NE(stored->node_data, nullptr);
  ASSERT_EQ(mip_bdchg_count(stored->node_data->changes), 2);
  // Elsewhere first: that node has no list, the record's is emptied.
  ASSERT_NO_FATAL_FAILURE(f.switch_to(bare));
  EXPECT_EQ(mip_bdchg_count(f.rec->changes_b), 0);
  // The stored node's list comes to the record, the node keeps none.
  ASSERT_NO_FATAL_FAILURE(f.switch_to(stored));
  ASSERT_EQ(mip_bdchg_count(f.rec->changes_b), 2);
  EXPECT_EQ(f.rec->changes_b->column[0], 1);
  EXPECT_EQ(f.rec->changes_b->sense[0], 'U');
  EXPECT_EQ(f.rec->changes_b->value[0], 0.0);
  EXPECT_EQ(f.rec->changes_b->column[1], 0);
  EXPECT_EQ(f.rec->changes_b->sense[1], 'L');
  EXPECT_EQ(f.rec->changes_b->value[1], 1.0);
  EXPECT_TRUE(stored->node_data == nullptr || stored->node_data->changes == nullptr);
  brn_free_node(f.env, &stored);
  brn_free_node(f.env, &bare);
}

// A bound of the node LP changed outside the change list survives the
// switch's undo into every later node: a debug build stops at the next switch
// and names the column; the same change recorded in the list is undone.
TEST(SwitchToStoredNode, ABoundChangedOutsideTheListStopsADebugBuild) {
#ifdef NDEBUG
  GTEST_SKIP() << "the node LP's bounds are checked at a switch in debug builds only";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SwitchFixture f;
  ASSERT_NO_FATAL_FAILURE(f.start());
  MipNode *elsewhere = brn_create_node(f.env);
  ASSERT_NE(elsewhere, nullptr);
  ASSERT_NO_FATAL_FAILURE(f.switch_to(elsewhere));
  ASSERT_EQ(mip_set_upper_bound(f.env, f.node, 1, 0.0), 0);
  EXPECT_DEATH(f.switch_to(elsewhere), "column 1 has \\[0, 0\\], the node \\[0, 1\\]");
  ASSERT_EQ(mip_bdchg_add(f.env, f.rec->changes, 1, 'U', 'B', 0.0), 0);
  ASSERT_NO_FATAL_FAILURE(f.switch_to(elsewhere));
  double ub = -1;
  ASSERT_EQ(VRNgetub(f.model.env, f.nlp, &ub, 1, 1), 0);
  EXPECT_EQ(ub, 1.0);
  brn_free_node(f.env, &elsewhere);
#endif
}

// The node LP's bounds against the node's change list: the global bounds
// tightened by the entries in order, within the global bounds.  Before the
// undo a listed column may be looser (the undo resets it); an unlisted one
// must hold the global bounds.  Each case sets the LP's bounds and the list
// and names the first column that differs (-1: none) with the bounds the node
// should have there.
struct BoundCase {
  const char *name;
  std::vector<double> global_lower, global_upper;   // three columns
  std::vector<double> lp_lower, lp_upper;
  std::vector<std::tuple<int, char, double>> entries;
  bool before_undo;
  int column;                                        // first column that differs, -1 none
  double want_lower, want_upper;                     // the node's bounds of that column
};

class NodeLpBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(NodeLpBounds, TheFirstColumnOffTheNodesBoundsIsNamed) {
  const BoundCase &c = GetParam();
  vtest::DenseModel model(1, {1, 1, 1}, c.lp_lower, c.lp_upper, {{1, 1, 1}}, "L", {50});
  int st = 0;
  BoundChangeList *list = mip_bdchg_create(E(model.env), &st);
  ASSERT_NE(list, nullptr);
  for (const auto &[j, sense, v] : c.entries) ASSERT_EQ(mip_bdchg_add(E(model.env), list, j, sense, 'I', v), 0);
  double lo[3], up[3], has[2] = {0, 0}, want[2] = {0, 0};
  uint8_t listed[3];
  const int j = mip_node_lp_bound_mismatch(L(model.lp), 3, c.global_lower.data(), c.global_upper.data(), list,
                                           c.before_undo, lo, up, listed, has, want);
  EXPECT_EQ(j, c.column);
  if (j >= 0 && j == c.column) {
    EXPECT_EQ(has[0], c.lp_lower[j]);
    EXPECT_EQ(has[1], c.lp_upper[j]);
    EXPECT_EQ(want[0], c.want_lower);
    EXPECT_EQ(want[1], c.want_upper);
  }
  // The list read as the switch's undo reads it puts the node's bounds back:
  // with the global bounds in the LP the comparison finds no column off them
  // when the list is empty.
  mip_bdchg_clear(list);
  for (int k = 0; k < 3; ++k) {
    const char lu[2] = {'L', 'U'};
    const int idx[2] = {k, k};
    const double b[2] = {c.global_lower[k], c.global_upper[k]};
    ASSERT_EQ(VRNchgbds(model.env, model.lp, 2, idx, lu, b), 0);
  }
  EXPECT_EQ(mip_node_lp_bound_mismatch(L(model.lp), 3, c.global_lower.data(), c.global_upper.data(), list, false, lo,
                                       up, listed, has, want),
            -1);
  mip_bdchg_free(E(model.env), &list);
}

const double inf = 1e20;
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeLpBounds,
    ::testing::Values(
        BoundCase{"AgreeWithoutChanges", {0, 0, 0}, {1, 1, 10}, {0, 0, 0}, {1, 1, 10}, {}, false, -1, 0, 0},
        BoundCase{"FixingOutsideTheList", {0, 0, 0}, {1, 1, 10}, {0, 0, 0}, {0, 1, 10}, {}, false, 0, 0, 1},
        // A fixed column set aside at 0 and never put back.
        BoundCase{"FixedColumnLeftAtZero", {0, 1, 0}, {1, 1, 10}, {0, 0, 0}, {1, 0, 10}, {}, true, 1, 1, 1},
        BoundCase{"EntriesInOrder", {0, 0, 0}, {1, 1, 10}, {0, 1, 5}, {1, 1, 7},
                  {{2, 'L', 3}, {1, 'B', 1}, {2, 'U', 7}, {2, 'L', 5}}, false, -1, 0, 0},
        BoundCase{"AnEntryNotApplied", {0, 0, 0}, {1, 1, 10}, {0, 0, 0}, {1, 1, 10}, {{2, 'U', 7}}, false, 2, 0, 7},
        BoundCase{"ALooserEntryChangesNothing", {0, 0, 2}, {1, 1, 10}, {0, 0, 2}, {1, 1, 10}, {{2, 'L', 1}}, false,
                  -1, 0, 0},
        // A fixing of the node, then a global fixing beyond it: the LP holds
        // the tighter of the two on each side.
        BoundCase{"GlobalTighteningAfterAFixing", {0, 0, 5}, {1, 1, 10}, {0, 0, 5}, {1, 1, 4}, {{2, 'B', 4}}, false,
                  -1, 0, 0},
        BoundCase{"InfiniteBoundsBySign", {0, 0, -1e75}, {1, 1, 1e75}, {0, 0, -inf}, {1, 1, inf}, {}, false, -1, 0, 0},
        BoundCase{"AFreeColumnMadeFinite", {0, 0, -1e75}, {1, 1, 1e75}, {0, 0, -inf}, {1, 1, 3}, {}, false, 2, -1e75,
                  1e75},
        // Before the undo: a listed column looser than the node is reset by
        // the undo, an unlisted one off the global bounds or a listed one
        // tighter than the node is not.
        BoundCase{"ListedLooserBeforeTheUndo", {0, 0, 0}, {1, 1, 10}, {0, 0, 0}, {1, 1, 10}, {{2, 'U', 7}}, true, -1,
                  0, 0},
        BoundCase{"ListedTighterBeforeTheUndo", {0, 0, 0}, {1, 1, 10}, {0, 0, 0}, {1, 1, 5}, {{2, 'U', 7}}, true, 2,
                  0, 7},
        BoundCase{"UnlistedBeforeTheUndo", {0, 0, 0}, {1, 1, 10}, {0, 0, 0}, {0, 1, 7}, {{2, 'U', 7}}, true, 0, 0, 1},
        // A node whose entries cross (found infeasible) with the LP short of
        // the last one.
        BoundCase{"CrossedNodeBeforeTheUndo", {0, 0, 0}, {1, 1, 9}, {0, 0, 8}, {1, 1, 8}, {{2, 'U', 8}, {2, 'L', 9}},
                  true, -1, 0, 0}),
    [](const ::testing::TestParamInfo<BoundCase> &info) { return std::string(info.param.name); });

// A per-row start array for a new row set: old rows move to their new
// positions, a gone row's value is dropped, new rows get the default or their
// right-hand side (negated for a 'G' row).
TEST(RemapStartRows, OldRowsMoveNewRowsStartFromTheirDefault) {
  const int32_t moved[3] = {2, -1, 0};   // old row 0 -> 2, old row 1 gone, old row 2 -> 0
  double scratch[3];
  double norms[4] = {5, 6, 7, -99};
  mip_remap_start_rows(2.0, 3, moved, 4, nullptr, norms, nullptr, scratch);
  EXPECT_EQ(std::vector<double>(norms, norms + 4), (std::vector<double>{7, 2, 5, 2}));
  double duals[4] = {0.5, -1, 3, 8};
  mip_remap_start_rows(0.0, 3, moved, 4, nullptr, duals, nullptr, scratch);
  EXPECT_EQ(std::vector<double>(duals, duals + 4), (std::vector<double>{3, 0, 0.5, 0}));
  const char sense[4] = {'L', 'G', 'E', 'G'};
  const double rhs[4] = {1, 2, 3, 4};
  double activity[4] = {10, 20, 30, 40};
  mip_remap_start_rows(0.0, 3, moved, 4, sense, activity, rhs, scratch);
  EXPECT_EQ(std::vector<double>(activity, activity + 4), (std::vector<double>{30, -2, 10, -4}));
}

}  // namespace
