// primal_simplex: the primal network simplex.
//
// The basis is a spanning tree over the nodes, rooted at one node, in which a
// node hangs on its parent either by a real arc or by its own artificial arc to
// the root.  Flows live on the tree arcs (NetNode::tree_flow, the flow from the
// node towards its parent), the potentials pi satisfy pi(tail) = pi(head) +
// cost on every real tree arc, and every nonbasic arc sits at a bound (or at
// zero when free).  An iteration prices an entering arc (netprice), walks the
// cycle it closes in the tree by climbing from both ends, always moving the end
// with fewer descendants, pushes the largest step the cycle allows, and
// re-hangs the stem between the entering arc's end and the leaving arc.
//
// During a run the tree is also held as a thread: thread[v] is v's successor
// in a preorder of the tree (cyclic: the last node's successor is the root),
// rev[v] its predecessor and last[v] the last node of v's subtree, so that a
// subtree is the contiguous run v .. last[v] of the thread.  Shifting the
// potentials of the moved subtree is then one tight loop over that run (or,
// when it holds more than half the nodes, over the rest of the thread, the
// other way), and re-hanging the stem splices the run in O(stem) links.  The
// child lists of NetNode are rebuilt from the thread when the run ends.  At
// each phase start and every quarter of the node count of pivots the nodes
// are renumbered in thread order, so that the runs a pivot walks lie close
// together in memory; the caller's numbering comes back when the run ends and
// while a callback looks at the network.  The arc records keep their ends in
// the caller's numbering throughout: while the run lasts the arcs' ends are
// read by index from the run's end arrays (Run::tail, Run::head), which a
// renumbering rewrites at eight bytes an arc.  The pricing scans a compact copy of
// the arcs (NetArcView) that the pivots keep equal to the arc records, and the
// tree data the cycle search and the pivots walk (tree flow and its range,
// parent, descendant count) live by node in a compact array (TreeHot) while
// the run lasts; the node records get them back before the log, a callback
// and the end of the run.
//
// Infeasibility is removed by a composite phase one: an artificial tree arc
// costs one per unit of flow.  Each artificial arc is oriented by the sign of
// its flow when phase one starts and may then carry any flow in that
// direction; only its way back past zero is blocked.  With every real tree arc
// inside its bounds the tree is strongly feasible (a zero-flow artificial
// points towards the root), and the leaving arc is the last blocking arc met
// when the cycle is walked from the apex in the direction of the change, which
// keeps it so: degenerate pivots cannot cycle.  A real tree arc outside its
// bounds when phase one starts (a given start basis, or a tighter tolerance
// after phase two) is cut: it goes to the bound it violates and its node
// hangs on its own artificial arc.  While infeasibility remains that the true
// costs keep the penalty from removing, every cost is divided by a growing
// power of two and phase one starts over (phase_one: from the mean absolute
// cost up to a scale above the sum of the absolute costs, four times the last
// at each pass), so that each pass weighs the penalty against the costs of
// the paths that can still remove infeasibility; the caller's costs are kept
// aside and put back when phase one ends (and while a callback looks at the
// network).  In phase two the artificial arcs are fixed at zero.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "network/network.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kNetInf = 1e20;
constexpr double kBig = 1e17;
constexpr double kTie = 1e-10;

inline int node_index(const vrnnet *net, const NetNode *n) { return static_cast<int>(n - net->nodes); }

// The range of a node's tree flow on the real arc a: the arc's bounds, negated
// and swapped when the node is the arc's head.
inline void set_tree_range(NetNode *v, const NetArc &a, bool node_is_tail) {
  if (node_is_tail) v->tree_lo = a.lower, v->tree_hi = a.upper;
  else v->tree_lo = -a.upper, v->tree_hi = -a.lower;
}

// ---------------------------------------------------------------- child-list walks

// Visits top and its subtree in preorder through the child lists: f(node).
template <class F>
void preorder(NetNode *top, F f) {
  NetNode *v = top;
  f(v);
  for (;;) {
    if (v->first_child) {
      v = v->first_child;
    } else {
      while (v != top && !v->next_sibling) v = v->parent;
      if (v == top) return;
      v = v->next_sibling;
    }
    f(v);
  }
}

// Visits the subtree below top (top excluded) in postorder: f(node).
template <class F>
void postorder_below(NetNode *top, F f) {
  NetNode *v = top;
  if (!v->first_child) return;
  v = v->first_child;
  for (;;) {
    while (v->first_child) v = v->first_child;
    for (;;) {
      f(v);
      if (v->next_sibling) {
        v = v->next_sibling;
        break;
      }
      v = v->parent;
      if (v == top) return;
    }
  }
}

void link_first_child(NetNode *p, NetNode *v) {
  v->parent = p;
  v->prev_sibling = nullptr;
  v->next_sibling = p->first_child;
  if (p->first_child) p->first_child->prev_sibling = v;
  p->first_child = v;
}

// ---------------------------------------------------------------- the run

// One node's tree data as the pivots walk it, held by node index in one
// compact array while the simplex runs (the node records hold it outside a
// run): the cycle search and the path updates read one half cache line per
// node instead of a whole node record.
struct TreeHot {
  double flow;               // NetNode::tree_flow
  double lo, hi;             // NetNode::tree_lo, tree_hi
  int32_t arc;               // copy of NetNode::tree_arc (the node record stays authoritative)
  int32_t infeasible;        // copy of NetNode::infeasible (likewise)
};

// The links the climbs of the ratio test and of the pivot follow, apart from
// the flows so that a climb reads eight nodes' links per cache line.
struct TreeUp {
  int32_t parent;            // index of the parent, -1 for the root
  int32_t desc;              // NetNode::descendants
};

struct Run {
  Environment *env;
  vrnnet *net;
  NetPricing *pricing;
  WorkCounter *wc;
  int64_t itlim;
  // the tree as a thread (node indices; see the head of the file)
  int32_t *thread;           // preorder successor, the root after the last node
  int32_t *rev;              // preorder predecessor
  int32_t *last;             // last node of the subtree in preorder
  TreeHot *hot;              // nodes: the tree data the pivots walk (authoritative while hot_valid)
  TreeHot *hot_buf;          // nodes scratch: the tree data while the nodes move
  TreeUp *up;                // nodes: parents and descendant counts (authoritative while hot_valid)
  TreeUp *up_buf;            // nodes scratch: the links while the nodes move
  bool hot_valid;            // hot holds the tree (set once the thread is built)
  int32_t *stem;             // 4 x nodes scratch of a pivot: stem nodes, their last, predecessor, successor of last
  double *adj;               // nodes scratch of the cut: change of the flow a node sends to its parent
  int8_t *dir;               // phase one: +1 when the node's artificial arc may carry flow >= 0 towards
                             // the root, -1 when <= 0
  // Renumbering: the nodes are renumbered in the order of the thread from
  // time to time, so that a subtree's nodes, potentials and links lie close
  // together in memory; the original numbering is restored when the run ends
  // and while a callback looks at the network.
  NetNode *node_buf;         // nodes scratch: the node records while they move
  int32_t *to;               // nodes scratch: new index of each node
  int32_t *orig;             // original index of the node now at each index
  bool renumbered;           // orig is not the identity
  int32_t *tail, *head;      // arcs: the ends by arc index in the current numbering (the arc
                             // records keep the caller's numbering); the view shares them
                             // when it holds the arcs by index
  NetArcView view;           // the arcs as the pricing scans them (net->arc_view while built)
  double *caller_cost;       // arcs scratch: the stored costs as the caller gave them, kept while
                             // phase one works with them divided by the cost scale
  int64_t pivots_left;       // tree pivots before the next renumbering
  // ratio-test results (node indices; blocking -1 when the entering arc's own
  // range blocks)
  int blocking;
  int side;
  double step;
  int apex, A, B;
  // the potentials hold a common offset (the root's potential) when the rest
  // of the tree was shifted instead of a large moving subtree
  bool offset_potentials;
};

// Copies the run's potentials into the nodes, where the queries read them.
void sync_potentials(vrnnet *net) {
  for (int i = 0; i < net->num_nodes; ++i) net->nodes[i].potential = net->pi[i];
}

// Loads the compact tree data from the node records (once the tree and its
// thread are built).
void hot_from_nodes(Run &r) {
  vrnnet *net = r.net;
  NetNode *nodes = net->nodes;
  for (int i = 0; i < net->num_nodes; ++i) {
    const NetNode &v = nodes[i];
    TreeHot &h = r.hot[i];
    h.flow = v.tree_flow;
    h.lo = v.tree_lo;
    h.hi = v.tree_hi;
    h.arc = v.tree_arc;
    h.infeasible = v.infeasible;
    r.up[i].parent = v.parent ? static_cast<int32_t>(v.parent - nodes) : -1;
    r.up[i].desc = v.descendants;
  }
  r.hot_valid = true;
}

// Writes the compact tree data back into the node records, where the queries,
// the callback and the end of the run read them.
void hot_to_nodes(Run &r) {
  if (!r.hot_valid) return;
  vrnnet *net = r.net;
  NetNode *nodes = net->nodes;
  for (int i = 0; i < net->num_nodes; ++i) {
    NetNode &v = nodes[i];
    const TreeHot &h = r.hot[i];
    v.tree_flow = h.flow;
    v.tree_lo = h.lo;
    v.tree_hi = h.hi;
    v.parent = r.up[i].parent >= 0 ? nodes + r.up[i].parent : nullptr;
    v.descendants = r.up[i].desc;
  }
}

int alloc_run_arrays(Run &r) {
  Environment *env = r.env;
  const int64_t n = std::max(r.net->num_nodes, 1);
  r.thread = mem_alloc_n<int32_t>(env, n);
  r.rev = mem_alloc_n<int32_t>(env, n);
  r.last = mem_alloc_n<int32_t>(env, n);
  r.stem = mem_alloc_n<int32_t>(env, 4 * n);
  r.hot = mem_alloc_n<TreeHot>(env, n);
  r.hot_buf = mem_alloc_n<TreeHot>(env, n);
  r.up = mem_alloc_n<TreeUp>(env, n);
  r.up_buf = mem_alloc_n<TreeUp>(env, n);
  r.hot_valid = false;
  r.adj = mem_alloc_n<double>(env, n);
  r.dir = mem_alloc_n<int8_t>(env, n);
  r.node_buf = mem_alloc_n<NetNode>(env, n);
  r.to = mem_alloc_n<int32_t>(env, n);
  r.orig = mem_alloc_n<int32_t>(env, n);
  const int64_t m = std::max(r.net->num_arcs, 1);
  r.tail = mem_alloc_n<int32_t>(env, m);
  r.head = mem_alloc_n<int32_t>(env, m);
  r.view.status = mem_alloc_n<int8_t>(env, m);
  r.view.tail = r.view.head = nullptr;  // their own arrays only in segment order (build_arc_view)
  r.view.cost = mem_alloc_n<double>(env, m);
  r.view.arc = mem_alloc_n<int32_t>(env, m);
  r.caller_cost = mem_alloc_n<double>(env, m);
  double *pi = mem_alloc_n<double>(env, n);
  if (!(r.thread && r.rev && r.last && r.stem && r.hot && r.hot_buf && r.up && r.up_buf && r.adj && r.dir && r.node_buf && r.to && r.orig && pi &&
        r.tail && r.head && r.view.status && r.view.cost && r.view.arc && r.caller_cost)) {
    mem_free(env->allocator, &pi);
    return 1001;
  }
  for (int i = 0; i < r.net->num_nodes; ++i) pi[i] = r.net->nodes[i].potential, r.orig[i] = i;
  for (int k = 0; k < r.net->num_arcs; ++k) {
    const NetArc &a = r.net->arcs[k];
    r.tail[k] = node_index(r.net, a.tail);
    r.head[k] = node_index(r.net, a.head);
  }
  r.net->pi = pi;
  r.renumbered = false;
  r.pivots_left = std::max(r.net->num_nodes / 4, 1000);
  return 0;
}

void free_run_arrays(Run &r) {
  Allocator *a = r.env->allocator;
  if (r.net->pi) {
    sync_potentials(r.net);
    mem_free(a, &r.net->pi);
  }
  mem_free(a, &r.thread);
  mem_free(a, &r.rev);
  mem_free(a, &r.last);
  mem_free(a, &r.stem);
  mem_free(a, &r.hot);
  mem_free(a, &r.hot_buf);
  mem_free(a, &r.up);
  mem_free(a, &r.up_buf);
  mem_free(a, &r.adj);
  mem_free(a, &r.dir);
  mem_free(a, &r.node_buf);
  mem_free(a, &r.to);
  mem_free(a, &r.orig);
  r.net->arc_view = nullptr;
  mem_free(a, &r.view.status);
  if (r.view.tail != r.tail) mem_free(a, &r.view.tail);
  if (r.view.head != r.head) mem_free(a, &r.view.head);
  r.view.tail = r.view.head = nullptr;
  mem_free(a, &r.tail);
  mem_free(a, &r.head);
  mem_free(a, &r.view.cost);
  mem_free(a, &r.view.arc);
  mem_free(a, &r.caller_cost);
}

// Copies arc k's status into the pricing's view of the arcs.
inline void view_status(Run &r, const NetArc &a) {
  if (r.net->arc_view) r.view.status[net_view_position(&r.view, static_cast<int>(&a - r.net->arcs))] =
      static_cast<int8_t>(a.status);
}

// Fills the pricing's view of the arcs from the arc records, in the order the
// pricing reads them (segment by segment for the segment families), and hands
// it to the pricing.
// In arc order the view's ends are the run's end arrays themselves.  0 or 1001.
int build_arc_view(Run &r) {
  vrnnet *net = r.net;
  const int m = net->num_arcs;
  NetArcView &v = r.view;
  const int stride = r.pricing->segmented ? r.pricing->stride : 1;
  v.stride = stride;
  v.per_segment = stride > 1 ? m / stride : m;
  v.longer = stride > 1 ? m % stride : 0;
  if (stride <= 1) {
    v.tail = r.tail;
    v.head = r.head;
  } else if (!v.tail || v.tail == r.tail) {
    v.tail = mem_alloc_n<int32_t>(r.env, std::max(m, 1));
    v.head = mem_alloc_n<int32_t>(r.env, std::max(m, 1));
    if (!v.tail || !v.head) return 1001;
  }
  for (int k = 0; k < m; ++k) {
    const NetArc &a = net->arcs[k];
    const int64_t q = net_view_position(&v, k);
    v.arc[q] = k;
    v.status[q] = static_cast<int8_t>(a.status);
    v.tail[q] = r.tail[k];
    v.head[q] = r.head[k];
    v.cost[q] = a.cost;
  }
  net->arc_view = &r.view;
  clk_charge(r.wc, static_cast<uint64_t>(m));
  return 0;
}

// Copies the arcs' costs into the pricing's view.
void view_costs(Run &r) {
  vrnnet *net = r.net;
  for (int q = 0; q < net->num_arcs; ++q) r.view.cost[q] = net->arcs[r.view.arc[q]].cost;
}

// Moves every node v to index to[v]: the node records with their parent
// links and artificial tree arcs, the run's arc ends (the arc records keep
// the caller's numbering), the root, and the run's potentials, orientations,
// thread links and original indices.  The child
// lists are left empty (they are rebuilt from the thread when the run ends).
void permute_nodes(Run &r, const int32_t *to) {
  vrnnet *net = r.net;
  const int n = net->num_nodes;
  if (n <= 0) return;
  NetNode *nodes = net->nodes, *old = r.node_buf;
  std::memcpy(static_cast<void *>(old), nodes, static_cast<size_t>(n) * sizeof(NetNode));
  for (int v = 0; v < n; ++v) {
    NetNode &x = nodes[to[v]];
    x = old[v];
    x.parent = old[v].parent ? nodes + to[old[v].parent - nodes] : nullptr;
    x.first_child = x.next_sibling = x.prev_sibling = nullptr;
    if (x.tree_arc < 0) x.tree_arc = -(to[v] + 1);
  }
  int32_t *tl = r.tail, *hd = r.head;
  for (int k = 0; k < net->num_arcs; ++k) tl[k] = to[tl[k]], hd[k] = to[hd[k]];
  if (r.view.tail && r.view.tail != tl) {
    int32_t *vt = r.view.tail, *vh = r.view.head;
    for (int q = 0; q < net->num_arcs; ++q) vt[q] = to[vt[q]], vh[q] = to[vh[q]];  // by position
  }
  net->root = to[net->root];
  if (r.hot_valid) {
    std::memcpy(static_cast<void *>(r.hot_buf), r.hot, static_cast<size_t>(n) * sizeof(TreeHot));
    std::memcpy(static_cast<void *>(r.up_buf), r.up, static_cast<size_t>(n) * sizeof(TreeUp));
    for (int v = 0; v < n; ++v) {
      TreeHot &h = r.hot[to[v]];
      h = r.hot_buf[v];
      if (h.arc < 0) h.arc = -(to[v] + 1);
      TreeUp &u = r.up[to[v]];
      u = r.up_buf[v];
      if (u.parent >= 0) u.parent = to[u.parent];
    }
  }
  double *dtmp = r.adj;
  std::memcpy(dtmp, net->pi, static_cast<size_t>(n) * sizeof(double));
  for (int v = 0; v < n; ++v) net->pi[to[v]] = dtmp[v];
  int32_t *itmp = r.stem;
  auto remap = [&](int32_t *a, bool values) {
    std::memcpy(itmp, a, static_cast<size_t>(n) * sizeof(int32_t));
    for (int v = 0; v < n; ++v) a[to[v]] = values ? to[itmp[v]] : itmp[v];
  };
  remap(r.thread, true);
  remap(r.rev, true);
  remap(r.last, true);
  remap(r.orig, false);
  int8_t *btmp = reinterpret_cast<int8_t *>(itmp);
  std::memcpy(btmp, r.dir, static_cast<size_t>(n));
  for (int v = 0; v < n; ++v) r.dir[to[v]] = btmp[v];
}

// Renumbers the nodes in the order of the thread from the root.
void renumber_by_thread(Run &r) {
  vrnnet *net = r.net;
  const int n = net->num_nodes, root = net->root;
  if (n < 2) return;
  int pos = 0;
  r.to[root] = pos++;
  for (int v = r.thread[root]; v != root; v = r.thread[v]) r.to[v] = pos++;
  permute_nodes(r, r.to);
  r.renumbered = true;
  r.pivots_left = std::max(n / 4, 1000);
  clk_charge(r.wc, 3 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(net->num_arcs));
}

// Gives every node its original index back.
void restore_numbering(Run &r) {
  if (!r.renumbered) return;
  const int n = r.net->num_nodes;
  int32_t *map = r.stem + 2 * static_cast<int64_t>(std::max(n, 1));  // permute_nodes uses the first quarter
  std::memcpy(map, r.orig, static_cast<size_t>(n) * sizeof(int32_t));
  permute_nodes(r, map);
  r.renumbered = false;
}

// After a tree pivot: renumbers once enough pivots have reshaped the tree.
inline void count_pivot(Run &r) {
  if (--r.pivots_left <= 0) renumber_by_thread(r);
}

// The thread, its reverse and the subtree ends from the child lists and the
// descendant counts.
void threads_from_children(Run &r) {
  vrnnet *net = r.net;
  const int n = net->num_nodes, root = net->root;
  if (n == 0) return;
  int32_t *order = r.stem;
  int pos = 0, prev = -1;
  preorder(net->nodes + root, [&](NetNode *v) {
    const int i = node_index(net, v);
    order[pos++] = i;
    if (prev >= 0) r.thread[prev] = i, r.rev[i] = prev;
    prev = i;
  });
  r.thread[prev] = root;
  r.rev[root] = prev;
  for (int j = 0; j < pos; ++j) {
    const int v = order[j];
    NetNode &x = net->nodes[v];
    r.last[v] = order[j + x.descendants];
    if (x.tree_arc >= 0) set_tree_range(&x, net->arcs[x.tree_arc], r.tail[x.tree_arc] == v);
    else x.tree_lo = x.tree_hi = 0;
  }
  hot_from_nodes(r);
  clk_charge(r.wc, 2 * static_cast<uint64_t>(pos));
}

// The child lists from the parents and the thread: every node is linked as
// the first child of its parent in reverse preorder, so the lists follow the
// thread.
void children_from_threads(Run &r) {
  vrnnet *net = r.net;
  const int n = net->num_nodes, root = net->root;
  if (n == 0) return;
  NetNode *nodes = net->nodes;
  for (int i = 0; i < n; ++i) nodes[i].first_child = nodes[i].next_sibling = nodes[i].prev_sibling = nullptr;
  for (int v = r.rev[root]; v != root; v = r.rev[v]) link_first_child(nodes[v].parent, nodes + v);
  clk_charge(r.wc, 2 * static_cast<uint64_t>(n));
}

// Removes the common offset of the potentials so that the root's is 0 again
// (at each end of a phase, and before a callback sees them).  The work is
// charged once per end of a phase whether or not an offset was left, so that
// a callback does not change the ticks.
void normalize_potentials(Run &r) {
  if (!r.offset_potentials) return;
  vrnnet *net = r.net;
  double *pi = net->pi;
  const double base = pi[net->root];
  for (int i = 0; i < net->num_nodes; ++i) pi[i] -= base;
  pi[net->root] = 0;
  r.offset_potentials = false;
}

void end_phase_potentials(Run &r) {
  normalize_potentials(r);
  clk_charge(r.wc, static_cast<uint64_t>(r.net->num_nodes));
}

// Default starting statuses (state 0 to 1).
void default_statuses(Run &r) {
  vrnnet *net = r.net;
  const double tol = net->feas_tol;
  for (int i = 0; i < net->num_nodes; ++i) net->nodes[i].artificial_status = 1;
  for (int k = 0; k < net->num_arcs; ++k) {
    NetArc &a = net->arcs[k];
    if (std::fabs(a.upper - a.lower) < tol) a.status = 4;
    else if (a.lower > -kBig && (a.cost >= 0 || a.upper > kBig)) a.status = 0;
    else if (a.upper < kBig && (a.cost <= 0 || a.lower < -kBig)) a.status = 2;
    else a.status = 3;
  }
  net->root = 0;
  net->state = 1;
  clk_charge(r.wc, static_cast<uint64_t>(net->num_nodes) + static_cast<uint64_t>(net->num_arcs));
}

// The status a nonbasic arc keeps or takes so that it matches its bounds.  A
// valid status (0 at a finite lower bound, 2 at a finite upper bound, 3 with
// both bounds infinite) is kept as it is, so that a basis read back or carried
// from an LP describes the same point.
int consistent_status(const NetArc &a) {
  const bool lo_fin = a.lower > -kNetInf, up_fin = a.upper < kNetInf;
  if (a.lower == a.upper) return 4;
  switch (a.status) {
    case 3:
      if (up_fin) return (lo_fin && a.cost >= 0) ? 0 : 2;
      return lo_fin ? 0 : 3;
    case 2:
      if (up_fin) return 2;
      return lo_fin ? 0 : 3;
    case 0:
      if (lo_fin) return 0;
      return up_fin ? 2 : 3;
    default:
      if (up_fin) return (!lo_fin || a.cost < 0) ? 2 : 0;
      return lo_fin ? 0 : 3;
  }
}

// Builds the tree of the basic elements: 0, 1001, or -1 when they do not span.
int build_tree(Run &r) {
  vrnnet *net = r.net;
  Environment *env = r.env;
  const int n = net->num_nodes;
  NetNode *nodes = net->nodes;
  const int root = net->root;
  int *begin = mem_alloc_n<int>(env, static_cast<int64_t>(n) + 1);
  int64_t entries = 0;
  for (int i = 0; i < n; ++i)
    if (i != root && nodes[i].artificial_status == 1) entries += 2;
  for (int k = 0; k < net->num_arcs; ++k)
    if (net->arcs[k].status == 1) entries += 2;
  int *list = mem_alloc_n<int>(env, std::max<int64_t>(entries, 1));
  // visited marks and the stack of nodes to expand share one array
  int *stack = mem_alloc_n<int>(env, std::max(n, 1));
  if (!begin || !list || !stack) {
    mem_free(env->allocator, &begin);
    mem_free(env->allocator, &list);
    mem_free(env->allocator, &stack);
    return 1001;
  }
  std::fill(begin, begin + n + 1, 0);
  for (int i = 0; i < n; ++i)
    if (i != root && nodes[i].artificial_status == 1) ++begin[i], ++begin[root];
  for (int k = 0; k < net->num_arcs; ++k) {
    const NetArc &a = net->arcs[k];
    if (a.status == 1) ++begin[r.tail[k]], ++begin[r.head[k]];
  }
  for (int i = 0, run = 0; i <= n; ++i) {
    int c = i < n ? begin[i] : 0;
    begin[i] = run;
    run += c;
  }
  // fill the lists with a cursor per node, held in `stack` for the moment
  for (int i = 0; i < n; ++i) stack[i] = begin[i];
  for (int i = 0; i < n; ++i)
    if (i != root && nodes[i].artificial_status == 1) {
      list[stack[i]++] = -(i + 1);
      list[stack[root]++] = -(i + 1);
    }
  for (int k = 0; k < net->num_arcs; ++k) {
    const NetArc &a = net->arcs[k];
    if (a.status != 1) continue;
    list[stack[r.tail[k]]++] = k;
    list[stack[r.head[k]]++] = k;
  }
  for (int i = 0; i < n; ++i) {
    NetNode &v = nodes[i];
    v.parent = v.first_child = v.next_sibling = v.prev_sibling = nullptr;
    v.descendants = -1;  // unvisited
  }
  NetNode *rt = nodes + root;
  rt->tree_arc = -(root + 1);
  rt->descendants = 0;
  int top = 0, reached = 1;
  stack[top++] = root;
  uint64_t work = 0;
  while (top > 0) {
    const int u = stack[--top];
    NetNode *un = nodes + u;
    for (int e = begin[u]; e < begin[u + 1]; ++e) {
      const int entry = list[e];
      ++work;
      NetNode *other = nullptr;
      if (entry < 0) {
        const int k = -entry - 1;
        if (k == u) continue;  // the node's own artificial
        other = nodes + k;
      } else {
        NetNode *eh = nodes + r.head[entry], *et = nodes + r.tail[entry];
        if (eh->descendants < 0) other = eh;
        else if (et->descendants < 0) other = et;
      }
      if (!other || other->descendants >= 0) continue;
      other->descendants = 0;
      other->tree_arc = entry;
      link_first_child(un, other);
      stack[top++] = node_index(net, other);
      ++reached;
    }
  }
  mem_free(env->allocator, &begin);
  mem_free(env->allocator, &list);
  mem_free(env->allocator, &stack);
  clk_charge(r.wc, work + static_cast<uint64_t>(n));
  if (reached < n) return -1;
  // subtree sizes, children before parents
  postorder_below(rt, [](NetNode *v) { v->parent->descendants += v->descendants + 1; });
  return 0;
}

// Tree flows from the supplies and the nonbasic arcs' flows.
void compute_tree_flows(Run &r) {
  vrnnet *net = r.net;
  for (int i = 0; i < net->num_nodes; ++i) {
    net->nodes[i].tree_flow = net->nodes[i].supply;
    net->nodes[i].infeasible = 0;
  }
  for (int k = 0; k < net->num_arcs; ++k) {
    NetArc &a = net->arcs[k];
    double f;
    if (a.status == 0) f = a.lower;
    else if (a.status == 2 || a.status == 4) f = a.upper;
    else continue;
    net->nodes[r.head[k]].tree_flow += f;
    net->nodes[r.tail[k]].tree_flow -= f;
  }
  NetNode *rt = net->nodes + net->root;
  uint64_t visited = 0;
  postorder_below(rt, [&](NetNode *v) {
    v->parent->tree_flow += v->tree_flow;
    ++visited;
  });
  net->infeasible_nodes = 0;
  clk_charge(r.wc, 2 * static_cast<uint64_t>(net->num_arcs) + static_cast<uint64_t>(net->num_nodes) + visited);
}


// Potentials of the whole tree from the root (0) down the thread: across a
// real arc pi(tail) = pi(head) + cost; across an artificial arc the parent's
// potential, plus its orientation in phase one (one cost unit per unit of
// artificial flow).
void compute_potentials(Run &r, bool phase_two) {
  vrnnet *net = r.net;
  const int n = net->num_nodes, root = net->root;
  if (n == 0) return;
  NetNode *nodes = net->nodes;
  double *pi = net->pi;
  pi[root] = 0;
  for (int v = r.thread[root]; v != root; v = r.thread[v]) {
    NetNode &x = nodes[v];
    TreeHot &h = r.hot[v];
    const double pp = pi[r.up[v].parent];
    if (x.tree_arc < 0) {
      // phase two fixes the artificial arc at zero; phase one lets it carry
      // flow in the direction it is oriented
      pi[v] = phase_two ? pp : pp + r.dir[v];
      h.lo = phase_two || r.dir[v] > 0 ? 0 : -kNetInf;
      h.hi = phase_two || r.dir[v] < 0 ? 0 : kNetInf;
    } else {
      const NetArc &a = net->arcs[x.tree_arc];
      pi[v] = r.tail[x.tree_arc] == v ? pp + a.cost : pp - a.cost;
    }
  }
  r.offset_potentials = false;
  clk_charge(r.wc, static_cast<uint64_t>(n));
}

// Orients every artificial tree arc by the sign of its flow and counts the
// nodes whose artificial arc carries flow (the infeasible nodes).
void orient_artificials(Run &r) {
  vrnnet *net = r.net;
  const int n = net->num_nodes, root = net->root;
  NetNode *nodes = net->nodes;
  int count = 0;
  for (int v = r.thread[root]; v != root; v = r.thread[v]) {
    NetNode &x = nodes[v];
    TreeHot &h = r.hot[v];
    if (x.tree_arc >= 0) {
      x.infeasible = h.infeasible = 0;
      continue;
    }
    const double flow = h.flow;
    r.dir[v] = flow >= 0 ? 1 : -1;
    x.infeasible = h.infeasible = std::fabs(flow) > kTie;
    count += x.infeasible;
  }
  nodes[root].infeasible = r.hot[root].infeasible = 0;
  net->infeasible_nodes = count;
  clk_charge(r.wc, static_cast<uint64_t>(n));
}

// Cuts every real tree arc whose flow lies outside its bounds: the arc goes
// to the bound it violates and its node hangs on its own artificial arc with
// the flow the arc can no longer carry.  The nodes are taken in reverse
// preorder, so a node's flow already holds the changes of the cuts below it.
// 0, 1001, or 0 with nothing cut; the tree is rebuilt when something was.
int cut_infeasible_tree_arcs(Run &r, bool *rebuilt) {
  vrnnet *net = r.net;
  const int n = net->num_nodes, root = net->root;
  *rebuilt = false;
  if (n == 0) return 0;
  NetNode *nodes = net->nodes;
  const double tol = net->feas_tol;
  std::fill(r.adj, r.adj + n, 0.0);
  bool cut = false;
  for (int v = r.rev[root]; v != root; v = r.rev[v]) {
    NetNode &x = nodes[v];
    const TreeHot &h = r.hot[v];
    const double tf = h.flow + r.adj[v];
    double send = tf;
    if (x.tree_arc >= 0) {
      NetArc &a = net->arcs[x.tree_arc];
      const bool tail = r.tail[x.tree_arc] == v;
      const double f = tail ? tf : -tf;
      if (f > a.upper + tol || f < a.lower - tol) {
        const bool up = f > a.upper + tol;
        const double b = up ? a.upper : a.lower;
        a.status = !up ? 0 : a.upper - a.lower <= tol ? 4 : 2;
        view_status(r, a);
        x.artificial_status = 1;
        send = tail ? b : -b;
        cut = true;
      }
    }
    r.adj[r.up[v].parent] += send - h.flow;
  }
  clk_charge(r.wc, static_cast<uint64_t>(n));
  if (!cut) return 0;
  const int st = build_tree(r);
  if (st) return st < 0 ? 1001 : st;
  compute_tree_flows(r);
  threads_from_children(r);
  *rebuilt = true;
  return 0;
}
// The feasibility test: state 6 when every tree arc is within its bounds, else 2.
void check_tree_feasibility(Run &r) {
  vrnnet *net = r.net;
  if (net->state < 2 || net->state > 15) return;
  net->state = 6;
  const double tol = net->feas_tol;
  for (int i = 0; i < net->num_nodes; ++i) {
    if (i == net->root) continue;
    const NetNode &v = net->nodes[i];
    const double flow = r.hot_valid ? r.hot[i].flow : v.tree_flow;
    if (v.tree_arc < 0) {
      if (std::fabs(flow) >= tol) {
        net->state = 2;
        return;
      }
    } else {
      const NetArc &a = net->arcs[v.tree_arc];
      const double x = r.tail[v.tree_arc] == i ? flow : -flow;
      if (x < a.lower - tol || x > a.upper + tol) {
        net->state = 2;
        return;
      }
    }
  }
  clk_charge(r.wc, 2 * static_cast<uint64_t>(net->num_nodes));
}

// The limit check: 0 to go on, 1 to stop (state set), or a status that ends the run.
int limit_check(Run &r, int *stop) {
  vrnnet *net = r.net;
  auto move = [net](int in_one, int in_two) {
    if (net->state == 2) net->state = in_one;
    else if (net->state == 6) net->state = in_two;
  };
  *stop = 0;
  if (net->abort_request) {
    move(5, 9);
    *stop = 1;
    return 0;
  }
  if (net->iteration_count >= r.itlim) {
    move(3, 7);
    net->abort_request = 1;
    *stop = 1;
    return 0;
  }
  const int t = env_check_termination(r.env);
  switch (t) {
    case 0: return 0;
    case 11: move(4, 8); break;
    case 25: move(14, 15); break;
    case 13: move(5, 9); break;
    default: *stop = 1; return t;
  }
  net->abort_request = 1;
  *stop = 1;
  return 0;
}

// The per-iteration step: log line and network callback, on the default counter.
void log_iteration(Run &r) {
  vrnnet *net = r.net;
  Environment *env = r.env;
  if (net->log_interval <= 0 || net->iteration_count % net->log_interval != 0) return;
  CallbackFn cb = env->net_params->callbacks.net.func;
  if (net->display <= 0 && !cb) return;
  hot_to_nodes(r);  // the log's objective and the callback's queries read the node records
  WorkCounter *saved = nullptr;
  if (env->counters) {
    saved = env->counters->current;
    env->counters->current = clk_get_default_counter();
  }
  if (net->display > 0) {
    vrnchannel *out = env->channel_ptr[2];
    if (++net->log_lines > 9) {
      clk_print_elapsed(env, out, "Elapsed time = ", &net->stopwatch, -1, nullptr);
      net->log_lines = 0;
    }
    net_eval_objective(env, net, &net->true_obj, &net->penalized_obj, &net->infeasibility, r.tail);
    if (net->infeasibility <= 0) net->infeasible_nodes = 0;
    const long long it = static_cast<long long>(net->iteration_count);
    if (net->state == 6) {
      msg_printf(env, out, "Iteration:%6lld   Objective         = %20.6f\n", it, net->objsen * net->true_obj);
    } else {
      const double obj = net->display == 2 ? net->penalized_obj : net->true_obj;
      msg_printf(env, out, "Iteration:%6lld   Infeasibility     = %20.6f (%g)\n", it, net->infeasibility,
                 net->objsen * obj);
    }
    msg_flush_channel(env, out);
  }
  if (cb) {
    normalize_potentials(r);
    // the callback sees the nodes under their own indices
    const bool renumbered = r.renumbered;
    if (renumbered) {
      for (int j = 0; j < net->num_nodes; ++j) r.to[r.orig[j]] = j;
      restore_numbering(r);
    }
    sync_potentials(net);
    if (net->display == 0) net_eval_objective_to_log(env, net);
    // the callback sees the caller's costs, not the ones phase one divided
    const double scale = net->cost_scale;
    if (scale != 1) {
      for (int k = 0; k < net->num_arcs; ++k) net->arcs[k].cost = r.caller_cost[k];
      net->cost_scale = 1;
    }
    CallbackGuard guard{};
    env_lock_for_callback(&guard, env);
    int res = reinterpret_cast<int (*)(Environment *, void *, int, void *)>(cb)(env, net, 3,
                                                                              env->net_params->callbacks.net.handle);
    env_unlock_after_callback(&guard);
    net->abort_request = res;
    if (scale != 1) {
      for (int k = 0; k < net->num_arcs; ++k) net->arcs[k].cost = r.caller_cost[k] / scale;
      net->cost_scale = scale;
    }
    if (renumbered) {
      permute_nodes(r, r.to);
      r.renumbered = true;
    }
  }
  if (env->counters) env->counters->current = saved;
}


// Prices the next entering arc, counting the pricing's work.
int price(Run &r, double *value) {
  const uint64_t before = r.wc->count;
  const int arc = r.pricing->price(r.pricing, r.net, value, r.wc);
  r.net->counts.priced += static_cast<int64_t>((r.wc->count - before) >> (r.wc->shift & 63));
  return arc;
}

// The ratio test of the entering arc.  A is the end that feeds the extra flow
// into the entering arc, B the end it reaches; the cursors climb from B and A
// to the apex, the one with fewer descendants first.  On the A side a tree
// arc's flow towards the parent shrinks, on the B side it grows.  The leaving
// arc is the last blocking arc met when the cycle is walked from the apex in
// the direction of the change (down the A side, the entering arc, up the B
// side): on the A side the first minimum met from A (strictly smaller rooms
// replace), on the B side the last one met towards the apex (ties replace),
// and a B-side tie beats the A side and the entering arc's own range.
void ratio_test(Run &r, int entering) {
  vrnnet *net = r.net;
  // The entering arc's ends, status and cost come from the pricing's view,
  // which the pricing has just read; the arc record (for the bounds) is a
  // load the climb does not wait for.
  const int64_t q = net_view_position(&r.view, entering);
  const int etail = r.view.tail[q], ehead = r.view.head[q], estatus = r.view.status[q];
  const double d = r.view.cost[q] - net->pi[etail] + net->pi[ehead];
  const bool rising = estatus == 0 || (estatus == 3 && d < 0);
  const int A = rising ? etail : ehead;
  const int B = rising ? ehead : etail;
  r.A = A;
  r.B = B;
  const NetArc &e = net->arcs[entering];
  const TreeHot *h = r.hot;
  const TreeUp *up = r.up;
  double step = e.upper - e.lower;
  int blocking = -1;
  int side = 1;
  int a = A, b = B;
  uint64_t passed = 0;
  while (a != b) {
    ++passed;
    const TreeUp &ua = up[a], &ub = up[b];
    if (ua.desc <= ub.desc) {
      const TreeHot &ha = h[a];
      const double room = ha.flow - ha.lo;
      if (room < step - kTie) {
        step = room > 0 ? room : 0;
        blocking = a;
        side = 1;
      }
      a = ua.parent;
    } else {
      const TreeHot &hb = h[b];
      const double room = hb.hi - hb.flow;
      if (room <= step + kTie) {
        if (room < step) step = room > 0 ? room : 0;
        blocking = b;
        side = -1;
      }
      b = ub.parent;
    }
  }
  r.step = step;
  r.blocking = blocking;
  r.side = side;
  r.apex = a;
  net->counts.cycle_nodes += static_cast<int64_t>(passed);
  clk_charge(r.wc, 2 * passed);
}

// Counts a change of a node's artificial flow in the infeasible nodes.
inline void recount_artificial(vrnnet *net, NetNode *v, TreeHot &h) {
  const double flow = h.flow;
  const int now = std::fabs(flow) > kTie;
  net->infeasible_nodes += now - v->infeasible;
  v->infeasible = h.infeasible = now;
}

// Adds delta to the potentials of the count nodes of the thread from first to
// last, walking in from both ends at once (two independent chains of loads).
inline void shift_run(double *pi, const int32_t *thread, const int32_t *rev, int first, int last, int count,
                      double delta) {
  int f = first, b = last;
  for (int c = count >> 1; c > 0; --c) {
    pi[f] += delta;
    pi[b] += delta;
    f = thread[f];
    b = rev[b];
  }
  if (count & 1) pi[f] += delta;
}

// The pivot on the entering arc with the ratio test's results.
void pivot(Run &r, int entering) {
  vrnnet *net = r.net;
  NetArc &e = net->arcs[entering];
  const double tol = net->feas_tol;
  if (e.upper <= e.lower + tol) {
    e.status = 4;
    view_status(r, e);
    return;
  }
  const double step = r.step;
  const bool phase_two = net->state == 6;
  uint64_t work = 0;
  const int etail = r.tail[entering], ehead = r.head[entering];
  const double d = e.cost - net->pi[etail] + net->pi[ehead];
  const bool moves_flow = std::fabs(step) >= 1e-13;
  if (moves_flow && step > 5e19) {
    net->state = 12;
    return;
  }
  NetNode *nodes = net->nodes;
  TreeHot *h = r.hot;
  TreeUp *up = r.up;
  const int apex = r.apex;
  if (r.blocking < 0) {
    // the entering arc's own range blocks: flows change, the tree stays
    if (moves_flow) {
      for (int v = r.A; v != apex; v = up[v].parent) {
        h[v].flow -= step, ++work;
        if (!phase_two && h[v].arc < 0) recount_artificial(net, nodes + v, h[v]);
      }
      for (int v = r.B; v != apex; v = up[v].parent) {
        h[v].flow += step, ++work;
        if (!phase_two && h[v].arc < 0) recount_artificial(net, nodes + v, h[v]);
      }
      e.status = e.status == 0 ? 2 : 0;
      view_status(r, e);
    }
    clk_charge(r.wc, work);
    return;
  }
  const int n = net->num_nodes;
  int32_t *thread = r.thread, *rev = r.rev, *last = r.last;
  double *pi = net->pi;
  const int p = r.blocking;
  const int s = r.side > 0 ? r.A : r.B;
  const int t = s == etail ? ehead : etail;
  const int moved = up[p].desc + 1;
  // One walk up both sides of the cycle, side by side: the step on the tree
  // flows (shrinking on the A side, growing on the B side), and the subtree
  // counts of the nodes above p (they lose p's subtree) and of t's path (it
  // gains it).
  {
    const double ds = !moves_flow ? 0.0 : s == r.A ? -step : step;
    int x = s, y = t;
    bool above = false;
    while (x != apex || y != apex) {
      if (x != apex) {
        TreeHot &hx = h[x];
        if (moves_flow) {
          hx.flow += ds, ++work;
          if (!phase_two && hx.arc < 0) recount_artificial(net, nodes + x, hx);
        }
        if (above) up[x].desc -= moved, ++work;
        above = above || x == p;
        x = up[x].parent;
      }
      if (y != apex) {
        TreeHot &hy = h[y];
        if (moves_flow) {
          hy.flow -= ds, ++work;
          if (!phase_two && hy.arc < 0) recount_artificial(net, nodes + y, hy);
        }
        up[y].desc += moved, ++work;
        y = up[y].parent;
      }
    }
  }
  // Potentials: the moved subtree (the run p .. last[p] of the thread) takes
  // the shift that zeroes the entering arc's reduced cost; when it holds more
  // than half the nodes the rest of the thread is shifted the other way and
  // the common offset is removed when the phase ends.
  const double shift = s == etail ? d : -d;
  ++net->counts.pivots;
  if (std::fabs(step) < 1e-13) ++net->counts.degenerate;
  net->counts.shifted += std::min(moved, n - moved);
  if (2 * static_cast<int64_t>(moved) > n) {
    shift_run(pi, thread, rev, thread[last[p]], rev[p], n - moved, -shift);
    work += static_cast<uint64_t>(n - moved);
    r.offset_potentials = true;
  } else {
    shift_run(pi, thread, rev, p, last[p], moved, shift);
    work += static_cast<uint64_t>(moved);
  }
  // the leaving arc
  NetNode &pn = nodes[p];
  if (h[p].arc < 0) {
    pn.artificial_status = 4;
  } else {
    NetArc &l = net->arcs[h[p].arc];
    const double x = r.tail[h[p].arc] == p ? h[p].flow : -h[p].flow;
    if (std::fabs(x - l.upper) > tol) l.status = 0;
    else l.status = (l.upper - l.lower <= tol) ? 4 : 2;
    view_status(r, l);
  }
  net->infeasible_nodes -= h[p].infeasible;
  // the entering arc's flow
  double eflow;
  if (e.status == 2) eflow = e.upper - step;
  else if (e.status == 0) eflow = e.lower + step;
  else eflow = d < 0 ? step : -step;
  e.status = 1;
  view_status(r, e);
  // The stem w0 = s, w1, ..., wq = p, read before anything changes: its nodes,
  // the last node of each one's subtree, each one's predecessor and the
  // successor of its last node.
  int32_t *W = r.stem, *L = W + n, *R = L + n, *N = R + n;
  int len = 0;
  for (int v = s;; v = up[v].parent) {
    W[len] = v;
    L[len] = last[v];
    R[len] = rev[v];
    N[len] = thread[last[v]];
    ++len;
    if (v == p) break;
  }
  // Take the run p .. last[p] out of the thread; an ancestor of p whose
  // subtree ended with it now ends just before p.
  const int before = R[len - 1], end_old = L[len - 1];
  thread[before] = N[len - 1];
  rev[N[len - 1]] = before;
  for (int x = up[p].parent; x >= 0 && last[x] == end_old; x = up[x].parent) {
    last[x] = before;
    ++work;
  }
  // Re-root the run at s: the subtree of w0, then for each later stem node
  // wi its subtree without that of w(i-1), each in its old order.
  int tail = L[0];
  for (int i = 1; i < len; ++i) {
    thread[tail] = W[i];
    rev[W[i]] = tail;
    if (L[i - 1] != L[i]) {
      thread[R[i - 1]] = N[i - 1];
      rev[N[i - 1]] = R[i - 1];
      tail = L[i];
    } else {
      tail = R[i - 1];
    }
  }
  // hang it right after t, as t's first child
  const int after_t = thread[t];
  thread[t] = s;
  rev[s] = t;
  thread[tail] = after_t;
  rev[after_t] = tail;
  for (int i = 0; i < len; ++i) last[W[i]] = tail;
  if (last[t] == t) {
    for (int x = t; x >= 0 && last[x] == t; x = up[x].parent) {
      last[x] = tail;
      ++work;
    }
  }
  // re-hang the stem s .. p under t: parents, tree arcs, flows, counts
  int new_parent = t;
  int new_arc = entering;
  double new_flow = s == etail ? eflow : -eflow;
  int new_flag = 0;
  double new_lo, new_hi;
  if (s == etail) new_lo = e.lower, new_hi = e.upper;
  else new_lo = -e.upper, new_hi = -e.lower;
  const int pdesc = up[p].desc;
  int prev_old_desc = 0;
  int v = s;
  for (;;) {
    TreeHot &hv = h[v];
    NetNode &nv = nodes[v];
    TreeUp &uv = up[v];
    const int old_parent = uv.parent;
    const int old_arc = hv.arc;
    const double old_flow = hv.flow;
    const int old_flag = hv.infeasible;
    const int old_desc = uv.desc;
    const double old_lo = hv.lo, old_hi = hv.hi;
    uv.parent = new_parent;
    hv.lo = new_lo;
    hv.hi = new_hi;
    uv.desc = v == s ? pdesc : pdesc - prev_old_desc - 1;
    nv.tree_arc = hv.arc = new_arc;
    hv.flow = new_flow;
    nv.infeasible = hv.infeasible = new_flag;
    if (v == p) break;
    new_parent = v;
    new_arc = old_arc;
    new_flow = -old_flow;
    new_flag = old_flag;
    new_lo = -old_hi;
    new_hi = -old_lo;
    prev_old_desc = old_desc;
    v = old_parent;
  }
  work += 3 * static_cast<uint64_t>(len);
  net->counts.stem_nodes += len;
  clk_charge(r.wc, work);
}

// Divides the caller's costs (kept aside in caller_cost) by a new cost scale
// for the next pass of phase one.
void set_cost_scale(Run &r, double scale) {
  vrnnet *net = r.net;
  net->cost_scale = scale;
  for (int k = 0; k < net->num_arcs; ++k) net->arcs[k].cost = r.caller_cost[k] / scale;
  view_costs(r);
  clk_charge(r.wc, static_cast<uint64_t>(net->num_arcs));
}

// Phase one: 0 or a status that ends the run.
//
// The passes price the costs divided by a growing scale against a penalty of
// one per unit of artificial flow: the first pass at scale 1, the next at the
// smallest power of two not below the mean absolute cost (at least 4), each
// further pass at four times the scale before, up to the final scale, the
// smallest power of two (at least 2) not below 1.1 plus the sum of the
// absolute costs, where the penalty outweighs every path's cost.  A pass that
// leaves infeasibility moves on to the next scale; only the final scale
// decides infeasibility (no iteration since it was reached) and a phase-one
// unboundedness.  The penalty of a pass is thus about as large as the costs of
// the paths that can still remove infeasibility, so each pass routes flow by
// its costs: the feasible tree phase one hands over is close to an optimal one
// and phase two is short, where a penalty far above every cost would route
// flow with no regard for it.
int phase_one(Run &r) {
  vrnnet *net = r.net;
  int64_t mark = net->iteration_count;
  int st = 0, stop = 0;
  double final_scale = 0, mean_scale = 0;  // set when the pass at scale 1 leaves infeasibility
  for (;;) {
    st = limit_check(r, &stop);
    if (st || stop) break;
    bool rebuilt = false;
    st = cut_infeasible_tree_arcs(r, &rebuilt);
    if (st) break;
    orient_artificials(r);
    renumber_by_thread(r);
    compute_potentials(r, false);
    double value = 0;
    int arc = price(r, &value);
    bool in_hand = false;
    while (arc >= 0) {
      ratio_test(r, arc);
      pivot(r, arc);
      if (net->state == 12) {
        net->state = 13;
        in_hand = true;
        break;
      }
      ++net->iteration_count;
      count_pivot(r);
      log_iteration(r);
      if (net->infeasible_nodes <= 0) {
        in_hand = true;
        break;
      }
      st = limit_check(r, &stop);
      if (st || stop) goto end;
      arc = price(r, &value);
    }
    st = limit_check(r, &stop);
    if (st || stop) break;
    const bool at_final = net->cost_scale != 1 && net->cost_scale == final_scale;
    if (in_hand && at_final && net->infeasible_nodes != 0) break;
    check_tree_feasibility(r);
    if (net->state == 6) {
      if (net->infeasible_nodes > 0) {
        for (int i = 0; i < net->num_nodes; ++i) net->nodes[i].infeasible = r.hot[i].infeasible = 0;
        clk_charge(r.wc, static_cast<uint64_t>(net->num_nodes));
      }
      net->infeasible_nodes = 0;
      break;
    }
    if (net->cost_scale == 1) {
      // The costs are below 1e20 in magnitude (check_data), so the sum and
      // the scales stay far inside the double range; the caller's costs are
      // kept aside and put back as they were, since a division by the scale
      // rounds a cost that becomes subnormal.
      double sum = 1.1, mean = 0;
      for (int k = 0; k < net->num_arcs; ++k) {
        r.caller_cost[k] = net->arcs[k].cost;
        sum += std::fabs(net->arcs[k].cost);
        mean += std::fabs(net->arcs[k].cost);
      }
      mean /= std::max(net->num_arcs, 1);
      final_scale = 2;
      while (final_scale < sum) final_scale *= 2;
      mean_scale = 4;
      while (mean_scale < mean && mean_scale < final_scale) mean_scale *= 2;
      clk_charge(r.wc, static_cast<uint64_t>(net->num_arcs));
    }
    if (!at_final) {
      // the next pass: the mean's scale after scale 1, then four times the
      // scale, the final scale at most
      const double next = std::max(4 * net->cost_scale, mean_scale);
      set_cost_scale(r, next < final_scale ? next : final_scale);
      mark = net->iteration_count;
      continue;
    }
    if (net->iteration_count == mark) {
      net->state = 11;
      break;
    }
    mark = net->iteration_count;
  }
end:
  net->phase1_count = net->iteration_count;
  if (net->cost_scale != 1) {
    for (int k = 0; k < net->num_arcs; ++k) net->arcs[k].cost = r.caller_cost[k];
    view_costs(r);
    clk_charge(r.wc, static_cast<uint64_t>(net->num_arcs));
  }
  net->cost_scale = 1;
  end_phase_potentials(r);
  clk_charge(r.wc, static_cast<uint64_t>(net->phase1_count));
  return st;
}

// Phase two: 0 or a status that ends the run.
int phase_two(Run &r) {
  vrnnet *net = r.net;
  net->opt_tol = r.env->net_params->netepopt;
  r.pricing->set_tol(r.pricing, net->opt_tol);
  int stop = 0;
  int st = limit_check(r, &stop);
  if (st || stop) return st;
  renumber_by_thread(r);
  compute_potentials(r, true);
  double value = 0;
  int arc = price(r, &value);
  while (arc >= 0) {
    ratio_test(r, arc);
    pivot(r, arc);
    if (net->state == 12) {
      end_phase_potentials(r);
      return 0;
    }
    ++net->iteration_count;
    count_pivot(r);
    log_iteration(r);
    st = limit_check(r, &stop);
    if (st || stop) {
      end_phase_potentials(r);
      return st;
    }
    arc = price(r, &value);
  }
  end_phase_potentials(r);
  check_tree_feasibility(r);
  if (net->state != 2) net->state = 10;
  return 0;
}
// A cost or supply of magnitude 1e20 or more is infinite, as a bound of that
// magnitude is (VRN_INFBOUND): the line of 1233 names it "inf" or "-inf".
int check_in_range(Environment *env, double v) {
  if (std::fabs(v) < kNetInf) return 0;
  const double infinite = v > 0 ? HUGE_VAL : -HUGE_VAL;
  return api_check_finite(env, 1, &infinite);
}

// Checks that refuse data the simplex cannot work with, whatever the
// data-check setting: NaN anywhere (1225), infinite costs or supplies (1233).
// With every cost and supply below 1e20 in magnitude (and the bounds clamped
// to it) the potentials, the flows and the objective of any basis stay far
// inside the double range: no sum of the simplex overflows.
// Data that pass the plain tests of the loops (a cost and supply below 1e20 in
// magnitude, bounds that are numbers) need none of the checks that name the
// fault.
int check_data(Environment *env, const vrnnet *net) {
  for (int k = 0; k < net->num_arcs; ++k) {
    const NetArc &a = net->arcs[k];
    const double cost = a.cost * net->objsen;  // as the caller gave it
    if (std::fabs(cost) < kNetInf && a.lower == a.lower && a.upper == a.upper) continue;
    int st = api_check_finite(env, 1, &cost);
    if (st == 0) st = api_check_no_nan(env, 1, &a.lower);
    if (st == 0) st = api_check_no_nan(env, 1, &a.upper);
    if (st == 0) st = check_in_range(env, cost);
    if (st) return st;
  }
  for (int i = 0; i < net->num_nodes; ++i) {
    if (std::fabs(net->nodes[i].supply) < kNetInf) continue;
    int st = api_check_finite(env, 1, &net->nodes[i].supply);
    if (st == 0) st = check_in_range(env, net->nodes[i].supply);
    if (st) return st;
  }
  return 0;
}

}  // namespace

bool net_data_in_range(const vrnnet *net) {
  for (int k = 0; k < net->num_arcs; ++k) {
    const NetArc &a = net->arcs[k];
    if (!(std::fabs(a.cost) < kNetInf) || a.lower != a.lower || a.upper != a.upper) return false;
  }
  for (int i = 0; i < net->num_nodes; ++i)
    if (!(std::fabs(net->nodes[i].supply) < kNetInf)) return false;
  return true;
}

int net_check_start_basis(vrnnet *net, WorkCounter *counter) {
  const int n = net->num_nodes;
  if (!(net->root >= 0 && net->root < n && net->state != 0)) {
    net->root = -1;
    for (int i = 0; i < n; ++i)
      if (net->nodes[i].artificial_status == 1) {
        net->root = i;
        break;
      }
  }
  int64_t basic = 0;
  for (int i = 0; i < n; ++i) {
    NetNode &v = net->nodes[i];
    if (i == net->root) v.artificial_status = 4;
    else if (v.artificial_status != 1) v.artificial_status = 4;
    else ++basic;
  }
  if (net->root >= 0) ++basic;
  for (int k = 0; k < net->num_arcs; ++k) {
    NetArc &a = net->arcs[k];
    if (a.status == 1) ++basic;
    else a.status = consistent_status(a);
  }
  if (counter) clk_charge(counter, 2 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(net->num_arcs));
  if (net->root < 0 || basic != n) {
    net->state = 0;
    return 1262;
  }
  return 0;
}

int net_copy_start_basis(Environment *env, vrnnet *net, const int *arc_status, const int *node_status) {
  for (int k = 0; k < net->num_arcs; ++k) net->arcs[k].status = arc_status[k];
  for (int i = 0; i < net->num_nodes; ++i) net->nodes[i].artificial_status = node_status[i];
  net->root = -1;
  net->state = 1;
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(net->num_arcs) + 2 * static_cast<uint64_t>(net->num_nodes));
  return 0;
}

int net_get_basis(Environment *env, const vrnnet *net, int *arc_status, int *node_status) {
  if (!net_has_solution(net)) return 1262;
  uint64_t work = 0;
  if (arc_status) {
    for (int k = 0; k < net->num_arcs; ++k) {
      const int s = net->arcs[k].status;
      arc_status[k] = s == 4 ? 0 : s;
    }
    work += 2 * static_cast<uint64_t>(net->num_arcs);
  }
  if (node_status) {
    for (int i = 0; i < net->num_nodes; ++i)
      node_status[i] = (i == net->root || net->nodes[i].artificial_status == 1) ? 1 : 0;
    work += 2 * static_cast<uint64_t>(net->num_nodes);
  }
  clk_charge(env_counter(env), work);
  return 0;
}

int net_get_status(Environment *, const vrnnet *net) {
  switch (net->state) {
    case 3: case 7: return 10;
    case 4: case 8: return 11;
    case 5: case 9: return 13;
    case 10: return 1;
    case 11: return 3;
    case 12: return 2;
    case 13: return 4;
    case 14: case 15: return 25;
    default: return 0;
  }
}


int net_run_primal_simplex(Environment *env, vrnnet *net, Stopwatch *stopwatch) {
  Run r{};
  r.env = env;
  r.net = net;
  r.pricing = net->pricing;
  r.wc = env_counter(env);
  r.itlim = env->net_params->netitlim;
  net->abort_request = 0;
  net->phase1_count = 0;
  net->iteration_count = 0;
  net->counts = NetRunCounts{};
  clk_start_stopwatch(env, &net->stopwatch);
  if (stopwatch && clk_is_stopwatch_valid(stopwatch)) clk_add_stopwatch(env, &net->stopwatch, stopwatch);
  if (net->state >= 10 && net->state <= 13) {
    clk_stop_stopwatch(env, &net->stopwatch);
    return 0;
  }
  if (net->num_nodes == 0) {
    net->state = 10;
    net->root = -1;
    clk_stop_stopwatch(env, &net->stopwatch);
    return 0;
  }
  int st = alloc_run_arrays(r);
  // every exit from here on: the child lists follow the thread (once there is
  // one) and the run's arrays are freed
  bool threaded = false;
  auto finish = [&](int status) {
    restore_numbering(r);
    hot_to_nodes(r);
    if (threaded) children_from_threads(r);
    free_run_arrays(r);
    clk_stop_stopwatch(env, &net->stopwatch);
    return status;
  };
  if (st) return finish(st);
  if (net->state == 0) default_statuses(r);
  if (net->state == 1) {
    int contradictory = -1;
    for (int k = 0; k < net->num_arcs; ++k)
      if (net->arcs[k].upper < net->arcs[k].lower - net->feas_tol) contradictory = k;
    clk_charge(r.wc, static_cast<uint64_t>(net->num_arcs));
    if (net_check_start_basis(net, r.wc) != 0) default_statuses(r);
    st = build_tree(r);
    if (st < 0) {
      default_statuses(r);
      st = build_tree(r);
    }
    if (st) {
      net->state = 0;
      return finish(st);
    }
    compute_tree_flows(r);
    threads_from_children(r);
    threaded = true;
    const bool unbalanced = std::fabs(net->nodes[net->root].tree_flow) > net->feas_tol;
    if (unbalanced || contradictory >= 0) {
      net->state = 11;
      if (contradictory >= 0 && !net->quiet)
        msg_printf(env, env->channel_ptr[1], "Warning:  Bounds on '%s' contradictory.\n",
                   net_arc_name(net, contradictory));
      orient_artificials(r);
      compute_potentials(r, false);
      return finish(0);
    }
    net->state = 2;
  } else {
    threads_from_children(r);
    threaded = true;
  }
  check_tree_feasibility(r);
  st = r.pricing->init(env, r.pricing, net, net->opt_tol);
  if (st) return finish(st);
  st = build_arc_view(r);
  if (st) return finish(st);
  const int m = net->num_arcs;
  net->log_interval = m < 100 ? 10 : m < 1000 ? 100 : m < 10000 ? 1000 : m < 25000 ? 5000 : 10000;
  net->log_lines = 0;
  if (net->display > 0) {
    msg_printf(env, env->channel_ptr[2], "Iteration log . . .\n");
    log_iteration(r);
  }
  int64_t passes = 1;
  if (net->state == 2) {
    net->cost_scale = 1;
    st = phase_one(r);
  }
  while (st == 0) {
    if (net->state == 6) st = phase_two(r);
    if (st) break;
    if (net->feas_tol > 1e-10) net->feas_tol *= 0.1;
    if (net->state != 2) {
      if (net->display > 0) msg_printf(env, env->channel_ptr[2], "\n");
      if (thr_team_chain_cancelled(env)) st = ISTAT_THREAD_ABORT;
      break;
    }
    ++passes;
    net->cost_scale = 1;
    st = phase_one(r);
  }
  clk_charge(r.wc, static_cast<uint64_t>(passes));
  return finish(st);
}

int net_optimize_primal(Environment *env, vrnnet *net, Stopwatch *stopwatch) {
  if (!lp_env_is_valid(env)) return 1002;
  if (!net_is_valid_network(net)) return 1009;
  int st = check_data(env, net);
  if (st) return st;
  net->feas_tol = env->net_params->neteprhs;
  net->opt_tol = env->net_params->netepopt;
  net->display = env->net_params->netdisplay;
  if (env->lp_params->advind == 0) net->state = 0;
  NetPricing *p = nullptr;
  switch (env->net_params->netppriind) {
    case 1: p = net_pricing_partial_create(env, &st); break;
    case 2: p = net_pricing_multpart_create(env, &st); break;
    case 3: p = net_pricing_sortmultpart_create(env, &st); break;
    default: p = net_pricing_auto_create(env, &st); break;
  }
  if (!p) return st ? st : 1001;
  net_set_pricing(net, p);
  st = net_run_primal_simplex(env, net, stopwatch);
  p->free(env, p);
  mem_free(env->allocator, &p);
  net_set_pricing(net, nullptr);
  return st;
}

namespace {

struct PrimoptArgs {
  vrnnet *net;
  Stopwatch *stopwatch;
};

int primopt_job(Environment *env, OptimizerJob *job) {
  auto *a = static_cast<PrimoptArgs *>(job->data);
  env_call_profile_callback(env, 2);
  int st = env_push_limits(env);
  if (st == 0) st = net_optimize_primal(env, a->net, a->stopwatch);
  env_pop_limits(env);
  env_call_profile_callback(env, 3);
  return st;
}

}  // namespace

int opt_netprimopt_body(Environment *env, vrnnet *net, Stopwatch *stopwatch) {
  int st = api_before_optimize_hook(env);
  if (st) return st;
  PrimoptArgs args{net, stopwatch};
  OptimizerJob job{net, 2, &args};
  if (!env_is_outermost_call(env)) return primopt_job(env, &job);
  // the outermost call lists the parameters that are not at their defaults
  st = prm_print_nondefault(env, env->channel_ptr[2], 1, 0, nullptr);
  if (st) return st;
  return thr_run_on_team(env, &job, primopt_job, 1, thr_is_deterministic(env));
}
