// solution: the answers of a solved network, read off its spanning-tree basis.
//
// Every node but the root carries the flow of its tree arc (tree_flow: the
// arc's flow when the node is its tail, its negative when the head); nonbasic
// arcs carry a bound or zero by their status.  The objective evaluation reads
// both in one pass over the nodes and one over the arcs and gives
//   true objective:      costs, plus one cost unit per unit of flow outside
//                        the bounds of a tree arc;
//   penalized objective: costs, plus the flows of the artificial tree arcs;
//   infeasibility:       the total bound violation and artificial flow.
#include <cmath>

#include "network/network.h"
#include "runtime/runtime.h"

namespace {

// A root index outside the node range matches no node, so the loops then visit every node.
bool skip_root(const vrnnet *net, int i) { return net->root >= 0 && net->root < net->num_nodes && i == net->root; }

// Flow of a node's real tree arc.
double tree_arc_flow(const vrnnet *net, const NetNode &node) {
  // Needs a nonnegative tree_arc. net_get_x meets this by testing the index against its range
  // first, as long as begin is not negative.
  const NetArc &a = net->arcs[node.tree_arc];
  return a.tail == &node ? node.tree_flow : -node.tree_flow;
}

}  // namespace

// The network is only read here, and each of the three outputs may be null. arc_tail, when given,
// holds the tail node's index for each arc and replaces the pointer comparison.
void net_eval_objective(Environment *env, const vrnnet *net, double *true_obj, double *penalized_obj,
                        double *infeasibility, const int32_t *arc_tail) {
  const double tol = net->feas_tol, s = net->cost_scale;
  double t = 0, p = 0, inf = 0;
  uint64_t visited = 0;
  for (int i = 0; i < net->num_nodes; ++i) {
    if (skip_root(net, i)) continue;
    ++visited;
    const NetNode &n = net->nodes[i];
    const double g = n.tree_flow;
    // A negative tree_arc marks an artificial arc. Its flow has no cost and enters only the
    // infeasibility and the penalized sum: a flow of -3 adds 3 to both and nothing to the true
    // objective.
    if (n.tree_arc < 0) {
      double v = g < -tol ? -g : g;
      inf += v;
      p += v;
      continue;
    }
    const NetArc &a = net->arcs[n.tree_arc];
    const double c = a.cost;
    const bool node_is_tail = arc_tail ? arc_tail[n.tree_arc] == i : a.tail == &n;
    const double x = node_is_tail ? g : -g;
    // Only the cost terms use the scaled flow; the bound tests and the violation stay in the units
    // of x.
    const double y = x * s;
    // The adjusted cost multiplies the whole flow. With cost 4, upper bound 10, flow 12 and scale
    // 1, the infeasibility grows by 2, the true sum by 5 * 12 = 60 and the penalized sum by 48.
    if (x - a.upper > tol) {
      inf += x - a.upper;
      t += (c + 1) * y;
      p += y * c;
    } else if (a.lower - x > tol) {
      inf += a.lower - x;
      t += (c - 1) * y;
      p += y * c;
    } else {
      t += y * c;
      p += y * c;
    }
  }
  // Arcs of any other status add nothing here. The tree arcs were counted in the node pass, so
  // giving one of them status 0, 2 or 4 would count it twice.
  for (int k = 0; k < net->num_arcs; ++k) {
    const NetArc &a = net->arcs[k];
    if (a.status == 0 || a.status == 4) {
      t += a.lower * a.cost;
      p += a.lower * a.cost;
    } else if (a.status == 2) {
      t += a.cost * a.upper;
      p += a.cost * a.upper;
    }
  }
  t += net->obj_offset;
  p += net->obj_offset;
  clk_charge(env_counter(env), 2 * visited + 2 * static_cast<uint64_t>(net->num_arcs));
  if (true_obj) *true_obj = t;
  if (penalized_obj) *penalized_obj = p;
  if (infeasibility) *infeasibility = inf;
}

// Stores all three results in the network, which is why it takes a non-const pointer.
void net_eval_objective_to_log(Environment *env, vrnnet *net) {
  net_eval_objective(env, net, &net->true_obj, &net->penalized_obj, &net->infeasibility);
}

int net_get_infeasibility(Environment *env, vrnnet *net, double *out) {
  int st = 0;
  // The order matters: the network must pass its validity check before net_has_solution looks at
  // it, and the first failure decides the code.
  if (!lp_env_is_valid(env)) st = 1002;
  else if (!net_is_valid_network(net)) st = 1009;
  else if (!out) st = 1004;
  else if (!net_has_solution(net)) st = 1262;
  if (st) {
    err_report(env, &st);
    return st;
  }
  // Evaluates afresh, so the answer does not depend on values stored earlier.
  net_eval_objective_to_log(env, net);
  *out = net->infeasibility;
  return 0;
}

// objval must not be null. The netdisplay parameter picks the penalized or the true sum, and
// objsen then multiplies the result.
int net_get_objval(Environment *env, const vrnnet *net, double *objval) {
  if (!net_has_solution(net)) return 1262;
  double t = 0, p = 0;
  net_eval_objective(env, net, &t, &p, nullptr);
  *objval = (env->net_params->netdisplay == 2 ? p : t) * net->objsen;
  return 0;
}

// begin and end are both inclusive, so x needs end - begin + 1 entries. The indices are not
// checked against num_arcs; the caller must keep them in range.
int net_get_x(Environment *env, const vrnnet *net, double *x, int begin, int end) {
  if (!net_has_solution(net)) return 1262;
  if (end < begin) return 0;
  uint64_t visited = 0;
  for (int i = 0; i < net->num_nodes; ++i) {
    if (skip_root(net, i)) continue;
    ++visited;
    const NetNode &n = net->nodes[i];
    // With begin 5 and end 9, the flow of tree arc 7 lands in x[2].
    if (n.tree_arc >= begin && n.tree_arc <= end) x[n.tree_arc - begin] = tree_arc_flow(net, n);
  }
  for (int k = begin; k <= end; ++k) {
    const NetArc &a = net->arcs[k];
    switch (a.status) {
      case 0:
      case 4: x[k - begin] = a.lower; break;
      case 2: x[k - begin] = a.upper; break;
      case 3: x[k - begin] = 0.0; break;
      // Keeps the value that the node pass wrote for a tree arc.
      default: break;
    }
  }
  clk_charge(env_counter(env), 2 * visited + 2 * static_cast<uint64_t>(end - begin + 1));
  return 0;
}

int net_get_pi(Environment *env, const vrnnet *net, double *pi, int begin, int end) {
  if (!net_has_solution(net)) return 1262;
  if (end < begin) return 0;
  for (int i = begin; i <= end; ++i) pi[i - begin] = net->nodes[i].potential;
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(end - begin + 1));
  return 0;
}

int net_get_slack(Environment *env, const vrnnet *net, double *slack, int begin, int end) {
  if (!net_has_solution(net)) return 1262;
  if (end < begin) return 0;
  for (int i = begin; i <= end; ++i) {
    const NetNode &n = net->nodes[i];
    // A node's slack is the flow on its artificial arc; a node hung on a real arc has none.
    slack[i - begin] = n.tree_arc < 0 ? n.tree_flow : 0.0;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(end - begin + 1));
  return 0;
}

int net_get_dj(Environment *env, const vrnnet *net, double *dj, int begin, int end) {
  int st = env_check(env, nullptr);
  if (st) return st;
  if (!net_has_solution(net)) return 1262;
  if (end < begin) return 0;
  for (int k = begin; k <= end; ++k) {
    const NetArc &a = net->arcs[k];
    // With cost 5, tail potential 8 and head potential 2 the reduced cost is 5 - 8 + 2 = -1.
    dj[k - begin] = a.cost - a.tail->potential + a.head->potential;
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(end - begin + 1));
  return 0;
}

// A null output pointer skips that part. The first failure stops the sequence, leaving earlier
// outputs filled and *status untouched, since it is written last.
int net_solution(Environment *env, const vrnnet *net, int *status, double *objval, double *x, double *pi,
                 double *slack, double *dj) {
  if (!net_has_solution(net)) return 1262;
  int st = 0;
  if (objval) st = net_get_objval(env, net, objval);
  if (st == 0 && x && net->num_arcs > 0) st = net_get_x(env, net, x, 0, net->num_arcs - 1);
  if (st == 0 && dj && net->num_arcs > 0) st = net_get_dj(env, net, dj, 0, net->num_arcs - 1);
  if (st == 0 && pi && net->num_nodes > 0) st = net_get_pi(env, net, pi, 0, net->num_nodes - 1);
  if (st == 0 && slack && net->num_nodes > 0) st = net_get_slack(env, net, slack, 0, net->num_nodes - 1);
  if (st == 0 && status) *status = net_get_status(env, net);
  return st;
}

int net_solninfo(Environment *, const vrnnet *net, int *primal_feasible, int *dual_feasible) {
  if (!net_has_solution(net)) return 1262;
  const int s = net->state;
  if (primal_feasible) *primal_feasible = (s == 7 || s == 8 || s == 9 || s == 10 || s == 12 || s == 15) ? 1 : 0;
  // State 10 is the only one that sets both flags.
  if (dual_feasible) *dual_feasible = s == 10 ? 1 : 0;
  return 0;
}

// In states 0 and 1 the return value is 0 with 1217 in *status, so the caller must read *status to
// tell this from a true count of zero. status must not be null.
int64_t net_get_itcnt(Environment *, const vrnnet *net, int *status) {
  if (net->state == 0 || net->state == 1) {
    *status = 1217;
    return 0;
  }
  *status = 0;
  return net->iteration_count;
}

// Follows the same status protocol as net_get_itcnt.
int64_t net_get_phase1cnt(Environment *, const vrnnet *net, int *status) {
  if (net->state == 0 || net->state == 1) {
    *status = 1217;
    return 0;
  }
  *status = 0;
  return net->phase1_count;
}
