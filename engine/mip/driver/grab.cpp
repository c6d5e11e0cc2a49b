// grab: global bound tightenings of a solved MIP (see grab.h).
#include "mip/driver/grab.h"

#include <algorithm>

#include "mip/node/node_lp.h"
#include "mip/records/bound_changes.h"
#include "mip/pools/cut_index_list.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "mip/records/run_record.h"
#include "mip/records/search_record.h"
#include "mip/search/sequential.h"
#include "mip/tree/node.h"
#include "mip/tree/node_data.h"
#include "mip/tree/node_lists.h"
#include "mip/tree/node_queue.h"
#include "mip/tree/node_store.h"
#include "mip/tree/pack.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

int mip_grab_global_info(Environment *env, vrnlp *lp, int64_t *numbds, int *bdind, double *bdval, char *bdtype,
                         int64_t bdspace, int64_t *bdsurplus, int64_t *numrows, double *, char *, int64_t rowspace,
                         int64_t *rowsurplus, int64_t *numnz, int64_t *, int *, double *, int64_t nzspace,
                         int64_t *nzsurplus) {
  for (int64_t *p : {numbds, bdsurplus, numrows, rowsurplus, numnz, nzsurplus})
    if (p) *p = 0;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // The searched problem: the presolved one when the problem holds presolve data.
  vrnlp *searched = lp;
  const bool presolved = lp_has_presolve_data(lp);
  if (presolved && (pre_get_presolved_problem(env, lp, &searched) || !searched)) searched = nullptr;
  const MipObject *mip = searched && searched->mip ? searched->mip->mip_object : nullptr;
  int64_t entries = 0;
  if (mip && mip->lower_bounds && mip->upper_bounds) {
    const ProblemData *d = searched->data;
    const int n = std::min(d->ncols, mip->slack_base > 0 ? mip->slack_base : d->ncols);
    // A presolved column's form over the original columns.
    int *ind = mem_alloc_n<int>(env, std::max(lp->data->ncols, 1));
    double *val = mem_alloc_n<double>(env, std::max(lp->data->ncols, 1));
    if (!ind || !val) st = VRNERR_NO_MEMORY;
    WorkCounter *counter = env_counter(env);
    for (int j = 0; j < n && !st; ++j) {
      const double l = mip->lower_bounds[j], u = mip->upper_bounds[j];
      for (int side = 0; side < 2 && !st; ++side) {
        const bool tighter = side == 0 ? l > d->lb[j] : u < d->ub[j];
        if (!tighter) continue;
        double v = side == 0 ? l : u;
        int column = j;
        if (presolved) {
          // The presolved column as a form over the original columns: one
          // term gives a bound on that column, several none.
          int len = 0;
          double offset = 0, one = 1.0;
          st = post_uncrush_form(env, lp, 1, &j, &one, &len, &offset, ind, val);
          if (st) break;
          if (len != 1 || ind[0] < 0 || val[0] == 0) continue;
          column = ind[0];
          v = (v + offset) / val[0];
        }
        if (entries < bdspace) {
          if (bdind) bdind[entries] = column;
          if (bdval) bdval[entries] = v;
          if (bdtype) bdtype[entries] = side == 0 ? 'L' : 'U';
        }
        ++entries;
      }
    }
    clk_charge(counter, 3 * static_cast<uint64_t>(n));
    mem_free(env->allocator, &ind);
    mem_free(env->allocator, &val);
  }
  if (st) return st;
  if (numbds) *numbds = std::min(entries, bdspace);
  if (bdsurplus) *bdsurplus = bdspace - entries;
  if (numrows) *numrows = std::min<int64_t>(0, rowspace);
  if (rowsurplus) *rowsurplus = rowspace;
  if (numnz) *numnz = std::min<int64_t>(0, nzspace);
  if (nzsurplus) *nzsurplus = nzspace;
  if (bdspace < entries || rowspace < 0 || nzspace < 0) return VRNERR_NEGATIVE_SURPLUS;
  return 0;
}

// ---------------------------------------------------------------------------
// Open nodes

namespace {

// Where a grab writes: the caller's arrays, their spaces and what was needed.
struct GrabOut {
  int *bdind;
  double *bdval;
  char *bdtype;
  int64_t bdspace;
  int64_t bounds = 0;   // bound entries needed so far
  double *rhs;
  char *sense;
  int64_t rowspace;
  int64_t rows = 0;     // rows needed so far
  int64_t *rowend;
  int *rowind;
  double *rowval;
  int64_t nzspace;
  int64_t nz = 0;       // coefficients needed so far
};

void put_bound(GrabOut &o, int column, char type, double value) {
  if (o.bounds < o.bdspace) {
    if (o.bdind) o.bdind[o.bounds] = column;
    if (o.bdval) o.bdval[o.bounds] = value;
    if (o.bdtype) o.bdtype[o.bounds] = type;
  }
  ++o.bounds;
}

// One row: its coefficients (a term of index below 0 dropped), then its
// right-hand side, sense and end.
void put_row(GrabOut &o, int len, const int *ind, const double *val, char sense, double rhs) {
  for (int k = 0; k < len; ++k) {
    if (ind[k] < 0) continue;
    if (o.nz < o.nzspace) {
      if (o.rowind) o.rowind[o.nz] = ind[k];
      if (o.rowval) o.rowval[o.nz] = val[k];
    }
    ++o.nz;
  }
  if (o.rows < o.rowspace) {
    if (o.rhs) o.rhs[o.rows] = rhs;
    if (o.sense) o.sense[o.rows] = sense;
    if (o.rowend) o.rowend[o.rows] = std::min(o.nz, o.nzspace);
  }
  ++o.rows;
}

// The node's bound changes, unpacked from a copy of its packed words and
// second list, so that the node itself stays packed as it was (it can go back
// into the tree untouched).  The changes land in rec's current-node list.
int list_node_changes(Environment *env, vrnlp *node_lp, MipSearchRecord *rec, const char *ctype, const MipNode *node) {
  mip_bdchg_clear(rec->changes);
  MipNode copy = *node;
  copy.packed_bounds = nullptr;
  MipNodeData data{};
  copy.node_data = node->node_data ? &data : nullptr;
  int st = 0;
  if (node->packed_words > 0) {
    copy.packed_bounds = mem_alloc_n<uint32_t>(env, node->packed_words);
    if (!copy.packed_bounds) return VRNERR_NO_MEMORY;
    std::memcpy(copy.packed_bounds, node->packed_bounds, sizeof(uint32_t) * static_cast<size_t>(node->packed_words));
  }
  if (node->node_data && mip_bdchg_count(node->node_data->changes2) > 0) {
    if (!(data.changes2 = mip_bdchg_create(env, &st)) || (st = mip_bdchg_copy(env, data.changes2, node->node_data->changes2))) {
      mip_bdchg_free(env, &data.changes2);
      mem_free(env->allocator, &copy.packed_bounds);
      return st ? st : VRNERR_NO_MEMORY;
    }
  }
  st = mip_unpack_node(env, node_lp, rec, ctype, &copy, 0);
  mem_free(env->allocator, &copy.packed_bounds);
  mip_bdchg_free(env, &data.changes2);
  return st;
}

// Puts taken nodes back into the tree in reverse order; 3412 when one cannot go back.
int return_nodes(Environment *env, MipObject *mip, MipNode **taken, int64_t n, bool root_taken) {
  int st = 0;
  for (int64_t i = n - 1; i >= 0; --i) {
    MipNode *node = taken[i];
    taken[i] = nullptr;
    if (!node) continue;
    if (i == 0 && root_taken) {
      mip->root_node = node;
      continue;
    }
    const double key = std::min(mip_node_selection_key(env, mip, node), 1e74);
    if (mip_store_add_node(env, mip, &node, key)) {
      brn_free_node(env, &node);
      st = VRNERR_NO_TREE;
    }
  }
  return st;
}

}  // namespace

int mip_grab_nodes(Environment *env, vrnlp *lp, int64_t *numnodes, double *nodebd, int64_t *numbds, int64_t *bdbeg,
                   int *bdind, double *bdval, char *bdtype, int64_t bdspace, int64_t *bdsurplus, int64_t *numrows,
                   int64_t *rowbeg, double *rhs, char *sense, int64_t rowspace, int64_t *rowsurplus,
                   int64_t *numnz, int64_t *rowend, int *rowind, double *rowval, int64_t nzspace,
                   int64_t *nzsurplus, int64_t nodespace) {
  for (int64_t *p : {numnodes, numbds, bdsurplus, numrows, rowsurplus, numnz, nzsurplus})
    if (p) *p = 0;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // The searched problem: the presolved one when the problem holds presolve data.
  vrnlp *searched = lp;
  const bool presolved = lp_has_presolve_data(lp);
  if (presolved && (pre_get_presolved_problem(env, lp, &searched) || !searched)) return 0;
  MipObject *mip = searched->mip ? searched->mip->mip_object : nullptr;
  if (!mip || !mip->node_store) return 0;
  // A search a limit stopped between nodes still holds the node it was about
  // to process (and the children of its dive): they go into the tree first,
  // so that every open node can be taken and the next run goes on from the
  // rest.
  if ((st = mip_suspended_search_store_held(env, mip))) return st;
  NodeStore *store = mip->node_store;
  for (int r = 0; store->queue && r < store->queue->buffer_rows && !st; ++r) st = mip_store_flush_buffer(env, mip, r);
  if (st) return st;
  // The node problem and the records the nodes were packed with: the search's
  // own layout when the problem keeps one (a fresh layout would free it under
  // the kept search), else a fresh one.
  MipHolder *holder = searched->mip;
  const bool own_node_lp = !searched->relaxation_lp;
  if (own_node_lp && (st = mip_create_node_lp(env, searched))) return st;
  vrnlp *node_lp = searched->relaxation_lp;
  if (!holder->pack_layout) {
    if (!(st = mip_create_node_pack_layout(env, searched))) st = mip_build_node_pack_layout(env, searched, holder->pack_layout);
  }
  MipSearchRecord rec{};
  rec.pack_layout = holder->pack_layout;
  if (!st && !(rec.changes = mip_bdchg_create(env, &st)) && !st) st = VRNERR_NO_MEMORY;
  // Work arrays: original-column buffers for the presolved case, the taken nodes.
  const int n_orig = std::max(lp->data->ncols, 1);
  int *ind = nullptr;
  double *val = nullptr;
  MipNode **taken = nullptr;
  const int64_t open = mip_tree_open_count(store);
  int64_t n = std::max<int64_t>(0, std::min(nodespace, open));
  bool root_taken = false;
  if (!st && presolved) {
    ind = mem_alloc_n<int>(env, n_orig);
    val = mem_alloc_n<double>(env, n_orig);
    if (!ind || !val) st = VRNERR_NO_MEMORY;
  }
  // Room for the nodes there are (a caller may give a maximum far above them)
  // and the root record.
  if (!st && !(taken = mem_alloc_n<MipNode *>(env, n + 1))) st = VRNERR_NO_MEMORY;
  // The nodes: the root record first when it is still held and there is room,
  // then the others in the order the tree gives them up.
  int64_t got = 0;
  if (!st && open < nodespace && mip->root_node) {
    taken[got++] = mip->root_node;
    mip->root_node = nullptr;
    root_taken = true;
  }
  for (int64_t i = 0; i < n && !st; ++i) {
    MipNode *node = nullptr;
    if ((st = mip_select_next_node(env, mip, &node)) || !node) break;
    taken[got++] = node;
  }
  n = got;
  GrabOut o{bdind, bdval, bdtype, bdspace, 0, rhs, sense, rowspace, 0, rowend, rowind, rowval, nzspace, 0};
  const double objsen = lp->data->objsen < 0 ? -1.0 : 1.0;
  const char *ctype = searched->data->ctype;
  WorkCounter *counter = env_counter(env);
  for (int64_t i = 0; i < n && !st; ++i) {
    const MipNode *node = taken[i];
    if (nodebd) nodebd[i] = objsen * node->bound;
    if (bdbeg) bdbeg[i] = o.bounds;
    if (rowbeg) rowbeg[i] = o.rows;
    if ((st = list_node_changes(env, node_lp, &rec, ctype, node))) break;
    const BoundChangeList *list = rec.changes;
    for (int e = 0; e < list->count && !st; ++e) {
      int j = list->column[e];
      char type = list->sense[e];
      double v = list->value[e];
      if (!presolved) {
        put_bound(o, j, type, v);
        continue;
      }
      // The presolved column as a form over the original columns.
      int len = 0;
      double offset = 0, one = 1.0;
      if ((st = post_uncrush_form(env, lp, 1, &j, &one, &len, &offset, ind, val))) break;
      if (len == 1 && ind[0] >= 0 && val[0] != 0) {
        // x_j = c x_k: a negative c turns the bound's side.
        if (val[0] < 0 && type != 'B') type = type == 'L' ? 'U' : 'L';
        put_bound(o, ind[0], type, (v + offset) / val[0]);
      } else if (len > 0) {
        if (type == 'B') {
          put_row(o, len, ind, val, 'L', v + offset);
          put_row(o, len, ind, val, 'G', v + offset);
        } else {
          put_row(o, len, ind, val, type == 'U' ? 'L' : 'G', v + offset);
        }
      }
      clk_charge(counter, static_cast<uint64_t>(len) + 1);
    }
    if (st) break;
    // The node's local cuts.
    LocalCutList *cuts = node->node_data ? node->node_data->local_cuts : nullptr;
    if (cuts && cuts->cuts && !cuts->cuts->set && mip->row_cuts) mip_nodecuts_attach(cuts, mip->row_cuts);
    const int nc = cuts ? mip_nodecuts_count(cuts) : 0;
    for (int q = 0; q < nc && !st; ++q) {
      Cut *c = nullptr;
      if (cut_cutlist_get(cuts->cuts, q, &c) != 0 || !c) continue;
      if (!presolved) {
        put_row(o, c->nnz, c->ind, c->val, c->sense, c->rhs);
        clk_charge(counter, static_cast<uint64_t>(c->nnz) + 1);
        continue;
      }
      int len = 0;
      double offset = 0;
      if ((st = post_uncrush_form(env, lp, c->nnz, c->ind, c->val, &len, &offset, ind, val))) break;
      put_row(o, len, ind, val, c->sense, c->rhs + offset);
      clk_charge(counter, static_cast<uint64_t>(c->nnz + len) + 1);
    }
  }
  if (numnodes) *numnodes = n;
  if (numbds) *numbds = std::min(o.bounds, bdspace);
  if (bdsurplus) *bdsurplus = bdspace - o.bounds;
  if (numrows) *numrows = std::min(o.rows, rowspace);
  if (rowsurplus) *rowsurplus = rowspace - o.rows;
  if (numnz) *numnz = std::min(o.nz, nzspace);
  if (nzsurplus) *nzsurplus = nzspace - o.nz;
  if (!st && (o.bounds > bdspace || o.rows > rowspace || o.nz > nzspace)) st = VRNERR_NEGATIVE_SURPLUS;
  if (st) {
    // Nothing is taken: the nodes go back into the tree.
    const int back = taken ? return_nodes(env, mip, taken, n, root_taken) : 0;
    if (back) st = back;
  } else {
    for (int64_t i = 0; i < n; ++i) {
      mip_node_removed(env, mip->run_record, taken[i], MIP_NODE_CLOSED);
      brn_free_node(env, &taken[i]);
    }
    // The open nodes the problem's results report are the tree's that stay.
    mip->open_node_count = mip_tree_open_count(store);
    if (lp->mip && lp->mip->mip_object) lp->mip->mip_object->open_node_count = mip->open_node_count;
  }
  mem_free(env->allocator, &taken);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  mip_bdchg_free(env, &rec.changes);
  if (own_node_lp && searched->relaxation_lp) lp_free_problem(env, &searched->relaxation_lp);
  return st;
}
