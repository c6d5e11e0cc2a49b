// netprim: the primal network simplex.
//
// The basis is a spanning tree over the nodes, rooted at one node, in which a
// node hangs on its parent either by a real arc or by its own artificial arc to
// the root.  Flows live on the tree arcs (NetNode::tree_flow), the potentials
// pi satisfy pi(tail) = pi(head) + cost on every real tree arc, and every
// nonbasic arc sits at a bound (or at zero when free).  An iteration prices an
// entering arc (netprice), walks the cycle it closes in the tree by climbing
// from both ends, always moving the end with fewer descendants (so no depth is
// kept: the subtree sizes serve the climb and the re-hanging), pushes the
// largest step the cycle allows, and re-hangs the stem between the entering
// arc's end and the leaving arc.  Phase two shifts the potentials of the moved
// subtree only; flows change only on the cycle.
//
// Infeasibility is removed by a composite phase one: a tree arc outside its
// bounds costs one more (above the upper bound) or one less (below the lower)
// per unit, an artificial arc costs the absolute value of its flow; when the
// true costs keep the penalty from dominating, every cost is divided by a power
// of two above the sum of the absolute costs and phase one starts over.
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
inline double reduced_cost(const NetArc &a) { return a.cost - a.tail->potential + a.head->potential; }

// Flow of the real arc k when node n hangs on it.
inline double flow_of(const NetArc &a, const NetNode *n) { return a.tail == n ? n->tree_flow : -n->tree_flow; }

// ---------------------------------------------------------------- tree walks

// Visits n and its subtree in preorder: f(node).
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

// Visits top's subtree in preorder except the subtree of skip (a node below
// top): f(node).
template <class F>
void preorder_except(NetNode *top, NetNode *skip, F f) {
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
    if (v == skip) {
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

void unlink_child(NetNode *v) {
  NetNode *p = v->parent;
  if (v->prev_sibling) v->prev_sibling->next_sibling = v->next_sibling;
  else if (p) p->first_child = v->next_sibling;
  if (v->next_sibling) v->next_sibling->prev_sibling = v->prev_sibling;
  v->next_sibling = v->prev_sibling = nullptr;
}

void link_first_child(NetNode *p, NetNode *v) {
  v->parent = p;
  v->prev_sibling = nullptr;
  v->next_sibling = p->first_child;
  if (p->first_child) p->first_child->prev_sibling = v;
  p->first_child = v;
}

// ---------------------------------------------------------------- the run

struct Run {
  Environment *env;
  vrnnet *net;
  NetPricing *pricing;
  WorkCounter *wc;
  int64_t itlim;
  // ratio-test results
  NetNode *blocking;
  int side;
  double step;
  NetNode *apex, *A, *B;
  NetNode *recheck_b, *recheck_a;
  double priced_value;
  // phase two: the potentials hold a common offset (the root's potential) when
  // the rest of the tree was shifted instead of a large moving subtree
  bool offset_potentials;
};

// Removes the common offset of the phase-two potentials so that the root's is
// 0 again (at each end of phase two, and before a callback sees them).  The
// work is charged once per end of phase two whether or not an offset was left,
// so that a callback does not change the ticks.
void normalize_potentials(Run &r) {
  if (!r.offset_potentials) return;
  vrnnet *net = r.net;
  const double base = net->nodes[net->root].potential;
  for (int i = 0; i < net->num_nodes; ++i) net->nodes[i].potential -= base;
  net->nodes[net->root].potential = 0;
  r.offset_potentials = false;
}

void end_phase_two_potentials(Run &r) {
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
    if (a.status == 1) ++begin[node_index(net, a.tail)], ++begin[node_index(net, a.head)];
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
    list[stack[node_index(net, a.tail)]++] = k;
    list[stack[node_index(net, a.head)]++] = k;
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
        const NetArc &a = net->arcs[entry];
        if (a.head->descendants < 0) other = a.head;
        else if (a.tail->descendants < 0) other = a.tail;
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
    a.head->tree_flow += f;
    a.tail->tree_flow -= f;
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

// Phase-one potential and infeasible flag of one node from its parent.
inline void phase_one_potential(const vrnnet *net, NetNode *v) {
  if (!v->parent) {
    v->potential = 0;
    v->infeasible = 0;
    return;
  }
  const double tol = net->feas_tol;
  const double pp = v->parent->potential;
  if (v->tree_arc < 0) {
    if (v->tree_flow > 0) v->potential = pp + 1, v->infeasible = 1;
    else if (v->tree_flow < 0) v->potential = pp - 1, v->infeasible = 1;
    else v->infeasible = 0;
    return;
  }
  const NetArc &a = net->arcs[v->tree_arc];
  const bool tail = a.tail == v;
  double pot = tail ? pp + a.cost : pp - a.cost;
  const double x = tail ? v->tree_flow : -v->tree_flow;
  int flag = 0;
  if (x > a.upper + tol) pot += tail ? 1 : -1, flag = 1;
  else if (x < a.lower - tol) pot += tail ? -1 : 1, flag = 1;
  v->potential = pot;
  v->infeasible = flag;
}

// Phase-one potentials of the subtree of top (the whole tree for null); the
// infeasible node count follows the flags exactly.
void compute_potentials(Run &r, NetNode *top) {
  vrnnet *net = r.net;
  if (net->num_nodes == 0) return;
  const bool whole = !top;
  if (whole) {
    top = net->nodes + net->root;
    net->infeasible_nodes = 0;
  }
  uint64_t visited = 0;
  int delta = 0;
  preorder(top, [&](NetNode *v) {
    const int before = v->infeasible;
    phase_one_potential(net, v);
    delta += v->infeasible - (whole ? 0 : before);
    ++visited;
  });
  net->infeasible_nodes += delta;
  clk_charge(r.wc, visited);
}

// Phase-two potentials of the whole tree.
void compute_potentials_phase_two(Run &r) {
  vrnnet *net = r.net;
  if (net->num_nodes == 0) return;
  uint64_t visited = 0;
  preorder(net->nodes + net->root, [&](NetNode *v) {
    ++visited;
    if (!v->parent) {
      v->potential = 0;
      return;
    }
    if (v->tree_arc < 0) {
      v->potential = v->parent->potential;
      return;
    }
    const NetArc &a = net->arcs[v->tree_arc];
    v->potential = a.tail == v ? v->parent->potential + a.cost : v->parent->potential - a.cost;
  });
  clk_charge(r.wc, visited);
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
    if (v.tree_arc < 0) {
      if (std::fabs(v.tree_flow) >= tol) {
        net->state = 2;
        return;
      }
    } else {
      const NetArc &a = net->arcs[v.tree_arc];
      const double x = flow_of(a, &v);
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
    net_eval_objective_to_log(env, net);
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
    if (net->display == 0) net_eval_objective_to_log(env, net);
    CallbackGuard guard{};
    env_lock_for_callback(&guard, env);
    int res = reinterpret_cast<int (*)(Environment *, void *, int, void *)>(cb)(env, net, 3,
                                                                              env->net_params->callbacks.net.handle);
    env_unlock_after_callback(&guard);
    net->abort_request = res;
  }
  if (env->counters) env->counters->current = saved;
}

// The ratio test of the entering arc.
void ratio_test(Run &r, int entering) {
  vrnnet *net = r.net;
  const NetArc &e = net->arcs[entering];
  const double tol = net->state == 6 ? net->feas_tol : kTie;
  const double d = reduced_cost(e);
  const bool rising = e.status == 0 || (e.status == 3 && d < 0);
  NetNode *A = rising ? e.tail : e.head;
  NetNode *B = rising ? e.head : e.tail;
  r.A = A;
  r.B = B;
  r.step = e.upper - e.lower;
  r.side = 1;
  r.blocking = nullptr;
  r.recheck_a = r.recheck_b = nullptr;
  NetNode *a = A, *b = B;
  uint64_t passed = 0;
  while (a != b) {
    ++passed;
    if (a->descendants <= b->descendants) {
      // A side: the tree flow shrinks
      NetNode *v = a;
      double room;
      if (v->tree_arc < 0) {
        room = v->tree_flow;
      } else {
        const NetArc &t = net->arcs[v->tree_arc];
        const bool tail = t.tail == v;
        if (!v->infeasible) room = tail ? v->tree_flow - t.lower : v->tree_flow + t.upper;
        else room = tail ? v->tree_flow - t.upper : v->tree_flow + t.lower;
      }
      if (v->infeasible && room >= -2 * kTie && room < r.step + 2 * kTie) r.recheck_a = v;
      if (room > -tol && room < r.step - kTie) {
        r.step = room;
        r.blocking = v;
        r.side = 1;
        r.recheck_a = r.recheck_b = nullptr;
      }
      a = a->parent;
    } else {
      // B side: the tree flow grows
      NetNode *v = b;
      double room;
      if (v->tree_arc < 0) {
        room = -v->tree_flow;
      } else {
        const NetArc &t = net->arcs[v->tree_arc];
        const bool tail = t.tail == v;
        if (!v->infeasible) room = tail ? t.upper - v->tree_flow : -v->tree_flow - t.lower;
        else room = tail ? t.lower - v->tree_flow : -v->tree_flow - t.upper;
      }
      if (v->infeasible && room >= -2 * kTie && room < r.step + 2 * kTie) r.recheck_b = v;
      // An exact tie on the B side replaces the earlier choice: the blocking arc
      // taken is the last one met when the cycle is walked in the direction of
      // the change from the apex (down the A side, the entering arc, up the B
      // side), which keeps every zero-room tree arc pointing away from the root
      // and so bounds the run of degenerate pivots.
      if (room >= -tol && (room < r.step - kTie || (room <= r.step && r.step - room <= kTie))) {
        r.step = std::min(r.step, room);
        r.blocking = v;
        r.side = -1;
        r.recheck_a = r.recheck_b = nullptr;
      }
      b = b->parent;
    }
  }
  r.apex = a;
  clk_charge(r.wc, 2 * passed);
}

// The pivot on the entering arc with the ratio test's results.
void pivot(Run &r, int entering) {
  vrnnet *net = r.net;
  NetArc &e = net->arcs[entering];
  const double tol = net->feas_tol;
  if (e.upper <= e.lower + tol) {
    e.status = 4;
    return;
  }
  const double step = r.step;
  uint64_t work = 0;
  const double d = reduced_cost(e);
  if (std::fabs(step) >= 1e-13) {
    if (step > 5e19) {
      net->state = 12;
      return;
    }
    for (NetNode *v = r.A; v != r.apex; v = v->parent) v->tree_flow -= step, ++work;
    for (NetNode *v = r.B; v != r.apex; v = v->parent) v->tree_flow += step, ++work;
    if (!r.blocking) {
      e.status = e.status == 0 ? 2 : 0;
      clk_charge(r.wc, work);
      return;
    }
  } else if (!r.blocking) {
    clk_charge(r.wc, work);
    return;
  }
  NetNode *p = r.blocking;
  if (net->state == 6) {
    // Only differences of potentials matter: when the moving subtree holds
    // more than half the nodes, the rest of the tree is shifted the other way
    // and the common offset is removed when phase two ends.
    const double shift = r.priced_value * r.side;
    if (2 * (static_cast<int64_t>(p->descendants) + 1) > net->num_nodes) {
      preorder_except(net->nodes + net->root, p, [&](NetNode *v) { v->potential -= shift, ++work; });
      r.offset_potentials = true;
    } else {
      preorder(p, [&](NetNode *v) { v->potential += shift, ++work; });
    }
  }
  // the leaving arc
  if (p->tree_arc < 0) {
    p->artificial_status = 4;
  } else {
    NetArc &l = net->arcs[p->tree_arc];
    const double x = flow_of(l, p);
    if (std::fabs(x - l.upper) > tol) l.status = 0;
    else l.status = (l.upper - l.lower <= tol) ? 4 : 2;
  }
  net->infeasible_nodes -= p->infeasible;
  // the entering arc's flow, then its end nodes
  double eflow;
  if (e.status == 2) eflow = e.upper - step;
  else if (e.status == 0) eflow = e.lower + step;
  else eflow = d < 0 ? step : -step;
  e.status = 1;
  NetNode *s = r.side > 0 ? r.A : r.B;
  NetNode *t = s == e.tail ? e.head : e.tail;
  const int moved = p->descendants + 1;
  for (NetNode *v = p->parent; v != r.apex; v = v->parent) v->descendants -= moved, ++work;
  for (NetNode *v = t; v != r.apex; v = v->parent) v->descendants += moved, ++work;
  // re-hang the stem s .. p under t
  NetNode *new_parent = t;
  int new_arc = entering;
  double new_flow = s == e.tail ? eflow : -eflow;
  int new_flag = 0;
  const int pdesc = p->descendants;
  int prev_old_desc = 0;
  NetNode *v = s;
  uint64_t stem = 0;
  for (;;) {
    ++stem;
    NetNode *old_parent = v->parent;
    const int old_arc = v->tree_arc;
    const double old_flow = v->tree_flow;
    const int old_flag = v->infeasible;
    const int old_desc = v->descendants;
    unlink_child(v);
    link_first_child(new_parent, v);
    v->descendants = v == s ? pdesc : pdesc - prev_old_desc - 1;
    v->tree_arc = new_arc;
    v->tree_flow = new_flow;
    v->infeasible = new_flag;
    if (v == p) break;
    new_parent = v;
    new_arc = old_arc;
    new_flow = -old_flow;
    new_flag = old_flag;
    prev_old_desc = old_desc;
    v = old_parent;
  }
  work += 2 * stem;
  if (net->state != 6) {
    const double before = s->potential;
    phase_one_potential(net, s);
    const double change = s->potential - before;
    s->infeasible = 0;
    if (change != 0) {
      postorder_below(s, [&](NetNode *u) { u->potential += change, ++work; });
    }
  }
  clk_charge(r.wc, work);
}

// Phase one: 0 or a status that ends the run.
int phase_one(Run &r) {
  vrnnet *net = r.net;
  int64_t mark = net->iteration_count;
  int st = 0, stop = 0;
  for (;;) {
    st = limit_check(r, &stop);
    if (st || stop) break;
    compute_potentials(r, nullptr);
    double value = 0;
    int arc = r.pricing->price(r.pricing, net, &value, r.wc);
    bool in_hand = false;
    while (arc >= 0) {
      r.priced_value = value;
      ratio_test(r, arc);
      pivot(r, arc);
      if (net->state == 12) {
        net->state = 13;
        in_hand = true;
        break;
      }
      if (r.recheck_b) compute_potentials(r, r.recheck_b);
      if (r.recheck_a) compute_potentials(r, r.recheck_a);
      ++net->iteration_count;
      log_iteration(r);
      if (net->infeasible_nodes <= 0) {
        in_hand = true;
        break;
      }
      st = limit_check(r, &stop);
      if (st || stop) goto end;
      arc = r.pricing->price(r.pricing, net, &value, r.wc);
    }
    st = limit_check(r, &stop);
    if (st || stop) break;
    if (in_hand && net->cost_scale != 1 && net->infeasible_nodes != 0) break;
    check_tree_feasibility(r);
    if (net->state == 6) {
      if (net->infeasible_nodes > 0) {
        for (int i = 0; i < net->num_nodes; ++i) net->nodes[i].infeasible = 0;
        clk_charge(r.wc, static_cast<uint64_t>(net->num_nodes));
      }
      net->infeasible_nodes = 0;
      break;
    }
    if (net->cost_scale == 1) {
      double sum = 1.1;
      for (int k = 0; k < net->num_arcs; ++k) sum += std::fabs(net->arcs[k].cost);
      double scale = 2;
      while (scale < sum) scale *= 2;
      net->cost_scale = scale;
      for (int k = 0; k < net->num_arcs; ++k) net->arcs[k].cost /= scale;
      clk_charge(r.wc, static_cast<uint64_t>(net->num_arcs));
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
    for (int k = 0; k < net->num_arcs; ++k) net->arcs[k].cost *= net->cost_scale;
    clk_charge(r.wc, static_cast<uint64_t>(net->num_arcs));
  }
  net->cost_scale = 1;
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
  compute_potentials_phase_two(r);
  r.offset_potentials = false;
  double value = 0;
  int arc = r.pricing->price(r.pricing, net, &value, r.wc);
  while (arc >= 0) {
    r.priced_value = value;
    ratio_test(r, arc);
    pivot(r, arc);
    if (net->state == 12) {
      end_phase_two_potentials(r);
      return 0;
    }
    ++net->iteration_count;
    log_iteration(r);
    st = limit_check(r, &stop);
    if (st || stop) {
      end_phase_two_potentials(r);
      return st;
    }
    arc = r.pricing->price(r.pricing, net, &value, r.wc);
  }
  end_phase_two_potentials(r);
  check_tree_feasibility(r);
  if (net->state != 2) net->state = 10;
  return 0;
}

// Checks that refuse data the simplex cannot work with, whatever the
// data-check setting: NaN anywhere (1225), infinite costs or supplies (1233).
int check_data(Environment *env, const vrnnet *net) {
  for (int k = 0; k < net->num_arcs; ++k) {
    const NetArc &a = net->arcs[k];
    int st = api_check_finite(env, 1, &a.cost);
    if (st == 0) st = api_check_no_nan(env, 1, &a.lower);
    if (st == 0) st = api_check_no_nan(env, 1, &a.upper);
    if (st) return st;
  }
  for (int i = 0; i < net->num_nodes; ++i) {
    int st = api_check_finite(env, 1, &net->nodes[i].supply);
    if (st) return st;
  }
  return 0;
}

}  // namespace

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
  clk_start_stopwatch(env, &net->stopwatch);
  if (stopwatch && clk_is_stopwatch_valid(stopwatch)) clk_add_stopwatch(env, &net->stopwatch, stopwatch);
  if (net->state >= 10 && net->state <= 13) {
    clk_stop_stopwatch(env, &net->stopwatch);
    return 0;
  }
  int st = 0;
  if (net->num_nodes == 0) {
    net->state = 10;
    net->root = -1;
    clk_stop_stopwatch(env, &net->stopwatch);
    return 0;
  }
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
      clk_stop_stopwatch(env, &net->stopwatch);
      return st;
    }
    compute_tree_flows(r);
    const bool unbalanced = std::fabs(net->nodes[net->root].tree_flow) > net->feas_tol;
    if (unbalanced || contradictory >= 0) {
      net->state = 11;
      if (contradictory >= 0 && !net->quiet)
        msg_printf(env, env->channel_ptr[1], "Warning:  Bounds on '%s' contradictory.\n",
                   net_arc_name(net, contradictory));
      compute_potentials(r, nullptr);
      clk_stop_stopwatch(env, &net->stopwatch);
      return 0;
    }
    net->state = 2;
  }
  check_tree_feasibility(r);
  st = r.pricing->init(env, r.pricing, net, net->opt_tol);
  if (st) {
    clk_stop_stopwatch(env, &net->stopwatch);
    return st;
  }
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
  clk_stop_stopwatch(env, &net->stopwatch);
  return st;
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
    default: p = net_pricing_block_create(env, &st); break;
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
