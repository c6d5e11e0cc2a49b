// change: filling and changing a network object.
//
// Every change keeps the object's invariants (arcs name nodes below the node
// count, names for all entries or none) and lowers a solved state to 1, so the
// next solve warm-starts from the kept statuses; a deletion that removes a
// basic arc or a tree-carrying node drops the basis (state 0).
//
// Indices are range-checked whatever the data-check setting: the entry checks
// the change operations' index arrays, and the appenders refuse a negative end
// node before anything changes (a larger one adds the missing nodes).
#include <algorithm>
#include <climits>
#include <cmath>

#include "network/network.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Grows, edits and shrinks a network held as an array of nodes and an array of arcs that point
// into it. A full copy checks its data, resets the object, sets the sense, then adds nodes and
// arcs through the same code as the separate appenders. Deletion by range builds a flag array and
// hands it to the set deletion, which compacts both arrays in place. Costs are stored multiplied
// by the objective sense, so code that writes a cost or changes the sense must keep the two in
// step. Changes to the data finish by setting the state, which tells the next solve whether the
// statuses are still usable.
constexpr double kNetInf = 1e20;

void lower_state(vrnnet *net) {
  if (net_has_solution(net)) net->state = 1;
}

// Lowers a solved state for a change of the costs, which leaves an infeasible
// verdict standing.
void lower_state_for_costs(vrnnet *net) {
  // State 11 can stay because whether a feasible flow exists depends on supplies, bounds and arc
  // ends, not on costs.
  if (net_has_solution(net) && net->state != 11) net->state = 1;
}

// The end-node arrays of an arc append: no negative index (1230 printed with
// its position), and the largest index named.
int check_end_nodes(Environment *env, int count, const int *tail, const int *head, int *largest) {
  // With INT_MAX as the limit the check is there for negative indices; an index beyond the present
  // nodes is legal here and is dealt with through the largest value returned.
  int st = api_check_index_range(env, 'n', INT_MAX, count, tail);
  if (st == 0) st = api_check_index_range(env, 'n', INT_MAX, count, head);
  if (st) return st;
  int m = 0;
  // Starts from 0, so the result is a usable node index: tails {0, 2} and heads {5, 1} give 5.
  for (int k = 0; k < count; ++k) m = std::max({m, tail[k], head[k]});
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(count));
  *largest = m;
  return 0;
}

// Appends arcs whose end nodes were checked; steps shared by the appender and the copy.
int append_arcs(Environment *env, vrnnet *net, int count, const int *tail, const int *head, const double *lower,
                const double *upper, const double *cost, const char *const *names, int largest) {
  int st = 0;
  if (names) {
    // Names given for the new arcs oblige the existing entries to have names too, so those are
    // made first.
    st = net_ensure_names(env, net);
    if (st == 0) st = util_add_names(env->allocator, net->arc_names, count, names);
  } else if (net_has_names(net)) {
    // The object already carries names, so the name set must grow along with the arcs even though
    // the caller gave none.
    st = util_add_names(env->allocator, net->arc_names, count, nullptr);
  }
  if (st) return st;
  if (largest >= net->num_nodes) {
    // Must come before the arcs are written, since they refer to these nodes. With 3 nodes and a
    // largest index of 5 it adds 5 - 3 + 1 = 3 nodes, numbered 3 to 5, with supply 0.
    st = net_add_nodes(env, net, largest - net->num_nodes + 1, nullptr, nullptr);
    if (st) return st;
  }
  // The sum is taken in 64 bits so that two large ints cannot overflow. Growth adds count to the
  // capacity rather than to the number in use: capacity 10 with 9 arcs and 2 new ones asks for 12.
  if (static_cast<int64_t>(net->num_arcs) + count > net->arc_capacity) {
    st = net_grow_network(env, net, net->node_capacity, static_cast<int64_t>(net->arc_capacity) + count);
    if (st) return st;
  }
  for (int k = 0; k < count; ++k) {
    // Missing arrays mean lower bound 0, upper bound 1e20 and cost 0. The cost is stored times the
    // sense, so a cost of 5 under sense -1 is kept as -5.
    net_init_arc_entry(net, &net->arcs[net->num_arcs + k], tail[k], head[k], lower ? lower[k] : 0.0,
                       upper ? upper[k] : kNetInf, (cost ? cost[k] : 0.0) * net->objsen);
  }
  // Raised only once all new entries are filled, because the loop above uses the old count as its
  // base.
  net->num_arcs += count;
  clk_charge(env_counter(env), 6 * static_cast<uint64_t>(count));
  lower_state(net);
  return 0;
}

// Bounds are tested for NaN only, since an infinite bound is meaningful, while costs must be
// finite. Unlike the index checks, these depend on the data-check setting.
int check_arc_data(Environment *env, int count, const double *lower, const double *upper, const double *cost) {
  if (!api_data_check_on(env)) return 0;
  int st = api_check_no_nan(env, count, lower);
  if (st == 0) st = api_check_no_nan(env, count, upper);
  if (st == 0) st = api_check_finite(env, count, cost);
  return st;
}

// Sets the two growth reserves to 100 while a copy runs when they are
// negative, and restores them on every exit.
class GrowthReserveGuard {
 public:
  // Saves both reserves before touching either, so the destructor can put back the exact values,
  // negative ones included. A reserve of 0 or more is left as the user set it.
  explicit GrowthReserveGuard(Environment *env) : env_(env) {
    rows_ = env->lp_params->row_growth_reserve;
    cols_ = env->lp_params->col_growth_reserve;
    if (rows_ < 0) env->lp_params->row_growth_reserve = 100;
    if (cols_ < 0) env->lp_params->col_growth_reserve = 100;
  }
  ~GrowthReserveGuard() {
    env_->lp_params->row_growth_reserve = rows_;
    env_->lp_params->col_growth_reserve = cols_;
  }
  // A copied guard would write the saved values back a second time, possibly after someone had
  // changed them again.
  GrowthReserveGuard(const GrowthReserveGuard &) = delete;
  GrowthReserveGuard &operator=(const GrowthReserveGuard &) = delete;

 private:
  Environment *env_;
  int32_t rows_, cols_;
};

}  // namespace

// Appends count nodes after the existing ones, so present node numbers do not change. A null
// supply means 0 for each new node. Also called by the arc append for nodes that arcs name but
// nobody added.
int net_add_nodes(Environment *env, vrnnet *net, int count, const double *supply, const char *const *names) {
  int st = env_check(env, nullptr);
  if (st) return st;
  if (!net_is_valid_network(net)) return 1009;
  if (count < 0) return 1003;
  if (api_data_check_on(env)) {
    st = api_check_finite(env, count, supply);
    if (st) return st;
  }
  if (static_cast<int64_t>(net->num_nodes) + count > net->node_capacity) {
    st = net_grow_network(env, net, static_cast<int64_t>(net->node_capacity) + count, net->arc_capacity);
    if (st) return st;
  }
  if (names) {
    st = net_ensure_names(env, net);
    if (st == 0) st = util_add_names(env->allocator, net->node_names, count, names);
  } else if (net_has_names(net)) {
    st = util_add_names(env->allocator, net->node_names, count, nullptr);
  }
  if (st) return st;
  // Writes beyond the current count, which is why the capacity must have been secured above.
  for (int i = 0; i < count; ++i) net_init_node_entry(net, &net->nodes[net->num_nodes + i], supply ? supply[i] : 0.0);
  net->num_nodes += count;
  if (supply) clk_charge(env_counter(env), 2 * static_cast<uint64_t>(count));
  lower_state(net);
  return 0;
}

int net_add_arcs(Environment *env, vrnnet *net, int count, const int *tail, const int *head, const double *lower,
                 const double *upper, const double *cost, const char *const *names) {
  int st = env_check(env, nullptr);
  if (st) return st;
  if (!net_is_valid_network(net)) return 1009;
  // Tested before the array pointers, so an empty append succeeds with null arrays and leaves the
  // state as it is.
  if (count == 0) return 0;
  if (count < 0) return 1003;
  if (!tail || !head) return 1004;
  st = check_arc_data(env, count, lower, upper, cost);
  if (st) return st;
  int largest = 0;
  st = check_end_nodes(env, count, tail, head, &largest);
  // Up to here nothing in the network has been modified; the append below is the first step that
  // does.
  if (st) return st;
  return append_arcs(env, net, count, tail, head, lower, upper, cost, names, largest);
}

int net_copy_network(Environment *env, vrnnet *net, int objsen, int nnodes, const double *supply,
                     const char *const *node_names, int narcs, const int *tail, const int *head,
                     const double *lower, const double *upper, const double *cost, const char *const *arc_names) {
  int st = env_check(env, nullptr);
  if (st) return st;
  if (!net_is_valid_network(net)) return 1009;
  if (nnodes < 0 || narcs < 0) return 1003;
  if (narcs > 0 && (!tail || !head)) return 1004;
  if (objsen != 1 && objsen != -1) return 1003;
  // The checks that can refuse the data come before the reset, so that a
  // refused copy leaves the object as it was.
  if (api_data_check_on(env)) {
    st = api_check_finite(env, nnodes, supply);
    if (st == 0) st = check_arc_data(env, narcs, lower, upper, cost);
    if (st) return st;
  }
  // Arcs may name nodes beyond nnodes: with nnodes 2 and a largest index of 4, the append adds
  // nodes 2 to 4 and the copy ends with 5 nodes.
  int largest = 0;
  if (narcs > 0) {
    st = check_end_nodes(env, narcs, tail, head, &largest);
    if (st) return st;
  }
  net_reset_network(env, net);
  // Created after the last refusal and before the arrays grow, so the temporary reserves cover
  // just the filling.
  GrowthReserveGuard guard(env);
  // The sense has to be set before the arcs are added, because the append multiplies each cost by
  // the sense in force at that moment.
  st = net_chg_objsen(env, net, objsen);
  if (st == 0) st = net_add_nodes(env, net, nnodes, supply, node_names);
  if (st == 0 && narcs > 0) st = append_arcs(env, net, narcs, tail, head, lower, upper, cost, arc_names, largest);
  return st;
}

// A flag of 1 marks an entry for deletion. On return the same arrays map old numbers to new ones,
// with -1 for deleted entries: {0, 1, 0} becomes {0, -1, 1}. Either array may be null. Nodes go
// first, since removing a node also marks the arcs that touch it.
int net_delete_set(Environment *env, vrnnet *net, int *node_flags, int *arc_flags) {
  int st = env_check(env, nullptr);
  if (st) return st;
  if (!net_is_valid_network(net)) return 1009;
  WorkCounter *wc = env_counter(env);
  // Starts true only for an object with a solution; the loops below can clear it but never set it
  // again.
  bool keep = net_has_solution(net);
  int *made = nullptr;
  int *aflags = arc_flags;
  if (!aflags) {
    // Zeroed, so no arc is marked until the node pass marks some. Allocated before any change, so
    // running out of memory leaves the network intact.
    made = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(net->num_arcs, 1)), sizeof(int)));
    if (!made) return 1001;
    aflags = made;
    clk_charge(wc, static_cast<uint64_t>(net->num_arcs));
  }
  NetNode *nodes = net->nodes;
  if (node_flags) {
    int kept = 0;
    for (int i = 0; i < net->num_nodes; ++i) {
      if (node_flags[i] == 1) {
        node_flags[i] = -1;
        // A node other than the root whose artificial has status 1 can go without spoiling the
        // basis by itself. Its arcs are still judged in the arc pass, where a deleted basic arc
        // drops the basis.
        if (!(nodes[i].artificial_status == 1 && i != net->root)) keep = false;
      } else {
        // Moving entries down in place is sound because kept never exceeds i, so no unread node is
        // overwritten.
        if (kept != i) nodes[kept] = nodes[i];
        node_flags[i] = kept++;
      }
    }
    // Marks for the name set: negative removes.
    if (util_count_names(net->node_names) > 0) util_delete_marked_names(env->allocator, net->node_names, node_flags);
    // a kept root keeps its place in the start basis under its new number
    if (net->root >= 0 && net->root < net->num_nodes && node_flags[net->root] >= 0) net->root = node_flags[net->root];
    // Lowered only after the root was looked up, because the flag array is indexed by old node
    // numbers.
    net->num_nodes = kept;
    for (int k = 0; k < net->num_arcs; ++k) {
      NetArc &a = net->arcs[k];
      // The arcs still point at old positions, so the pointer difference gives the old node
      // number, which the map turns into the new one or -1. This relies on the node array not
      // having moved since the compaction.
      int t = node_flags[a.tail - nodes], h = node_flags[a.head - nodes];
      if (t < 0 || h < 0) {
        // An arc that loses either end goes too; its pointers stay as they were because the next
        // loop drops it.
        aflags[k] = 1;
      } else {
        a.tail = nodes + t;
        a.head = nodes + h;
      }
    }
    clk_charge(wc, 2 * static_cast<uint64_t>(net->num_nodes) + 2 * static_cast<uint64_t>(net->num_arcs));
  }
  int kept = 0;
  for (int k = 0; k < net->num_arcs; ++k) {
    // Handles the caller's marks and those added by the node pass alike, so this loop must run
    // after it.
    if (aflags[k] == 1) {
      aflags[k] = -1;
      if (net->arcs[k].status == 1) keep = false;
    } else {
      if (kept != k) net->arcs[kept] = net->arcs[k];
      aflags[k] = kept++;
    }
  }
  clk_charge(wc, 2 * static_cast<uint64_t>(net->num_arcs));
  const int old_arcs = net->num_arcs;
  net->num_arcs = kept;
  // By now the flags hold new positions or -1, the form the name deletion expects. With no arc
  // removed the names already match.
  if (util_count_names(net->arc_names) > 0 && kept != old_arcs)
    util_delete_marked_names(env->allocator, net->arc_names, aflags);
  net->state = keep ? 1 : 0;
  mem_free(env->allocator, &made);
  return 0;
}

// Deletes nodes begin to end, both inclusive, with their arcs. The range is clipped by the
// comparison: -5 to 2 marks nodes 0, 1 and 2. An empty range returns before the state is touched.
int net_delete_nodes(Environment *env, vrnnet *net, int begin, int end) {
  int st = env_check(env, nullptr);
  if (st) return st;
  if (!net_is_valid_network(net)) return 1009;
  if (end < begin) return 0;
  // A private array is needed because the set deletion overwrites the flags with the new
  // numbering. At least one element is requested so that an empty network does not ask for zero
  // bytes.
  int *flags = mem_alloc_n<int>(env, std::max(net->num_nodes, 1));
  if (!flags) return 1001;
  for (int i = 0; i < net->num_nodes; ++i) flags[i] = (i >= begin && i <= end) ? 1 : 0;
  clk_charge(env_counter(env), static_cast<uint64_t>(net->num_nodes));
  st = net_delete_set(env, net, flags, nullptr);
  mem_free(env->allocator, &flags);
  return st;
}

int net_delete_arcs(Environment *env, vrnnet *net, int begin, int end) {
  int st = env_check(env, nullptr);
  if (st) return st;
  if (!net_is_valid_network(net)) return 1009;
  if (end < begin) return 0;
  int *flags = mem_alloc_n<int>(env, std::max(net->num_arcs, 1));
  if (!flags) return 1001;
  for (int k = 0; k < net->num_arcs; ++k) flags[k] = (k >= begin && k <= end) ? 1 : 0;
  clk_charge(env_counter(env), static_cast<uint64_t>(net->num_arcs));
  // With null node flags the node pass is skipped, so nodes left without arcs stay in the network.
  st = net_delete_set(env, net, nullptr, flags);
  mem_free(env->allocator, &flags);
  return st;
}

// Does no checking of its own: indices must be valid arc numbers and the arrays must hold count
// entries. If an arc is listed twice, the later entry wins.
int net_chg_bounds(Environment *env, vrnnet *net, int count, const int *indices, const char *kinds,
                   const double *values) {
  for (int i = 0; i < count; ++i) {
    NetArc &a = net->arcs[indices[i]];
    switch (kinds[i]) {
      // Values past 1e20 in the unbounded direction are cut to it, so a lower bound of -1e30 is
      // stored as -1e20.
      case 'L': a.lower = std::max(values[i], -kNetInf); break;
      case 'U': a.upper = std::min(values[i], kNetInf); break;
      case 'B': a.lower = std::max(values[i], -kNetInf), a.upper = std::min(values[i], kNetInf); break;
      default: break;
    }
  }
  if (count > 0) {
    clk_charge(env_counter(env), 3 * static_cast<uint64_t>(count));
    lower_state(net);
  }
  return 0;
}

int net_chg_obj(Environment *env, vrnnet *net, int count, const int *indices, const double *costs) {
  if (!indices && count > 0) return 1004;
  // Without costs there is nothing to set, and the solved state is kept.
  if (!costs) return 0;
  for (int i = 0; i < count; ++i) net->arcs[indices[i]].cost = costs[i] * net->objsen;
  if (count > 0) clk_charge(env_counter(env), 3 * static_cast<uint64_t>(count));
  lower_state_for_costs(net);
  return 0;
}

int net_chg_objsen(Environment *env, vrnnet *net, int sense) {
  if (sense != 1 && sense != -1) return 1003;
  // Returning here keeps a solved state, as nothing about the problem changes.
  if (sense == net->objsen) return 0;
  // Flipping the stored signs leaves the user's costs unchanged: 5 stored as 5 under sense 1
  // becomes -5 under sense -1, and -5 times -1 is 5 again.
  for (int k = 0; k < net->num_arcs; ++k) net->arcs[k].cost = -net->arcs[k].cost;
  clk_charge(env_counter(env), static_cast<uint64_t>(net->num_arcs));
  net->objsen = sense;
  lower_state_for_costs(net);
  return 0;
}

int net_chg_supply(Environment *env, vrnnet *net, int count, const int *indices, const double *supply) {
  // An empty change returns before the state is lowered, so a solved network stays solved.
  if (count == 0) return 0;
  for (int i = 0; i < count; ++i) {
    if (indices[i] < 0 || indices[i] >= net->num_nodes) return 1200;
    net->nodes[indices[i]].supply = supply[i];
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(count));
  lower_state(net);
  return 0;
}

int net_chg_arc_nodes(Environment *env, vrnnet *net, int count, const int *indices, const int *tails,
                      const int *heads) {
  for (int i = 0; i < count; ++i) {
    NetArc &a = net->arcs[indices[i]];
    // A null array leaves that end of the arcs alone. The index becomes a pointer into the node
    // array, so it must already be known to lie below the node count.
    if (tails) a.tail = net->nodes + tails[i];
    if (heads) a.head = net->nodes + heads[i];
  }
  if (count > 0) {
    clk_charge(env_counter(env), 3 * static_cast<uint64_t>(count));
    lower_state(net);
  }
  return 0;
}

int net_chg_arc_names(Environment *env, vrnnet *net, int count, const int *indices, const char *const *names) {
  int st = env_check(env, nullptr);
  if (st) return st;
  if (!net_is_valid_network(net)) return 1009;
  if (count > 0 && (!indices || !names)) return 1004;
  // A bad index is refused before the default names are made: nothing changes.
  st = api_check_index_range(env, 'a', net->num_arcs, count, indices);
  // Runs even for a count of 0, so such a call still gives an unnamed network its names. The
  // solved state is not lowered, as names have no part in a solution.
  if (st == 0) st = net_ensure_names(env, net);
  if (st == 0 && count > 0) st = util_change_names(env->allocator, net->arc_names, count, indices, names);
  return st;
}

int net_chg_node_names(Environment *env, vrnnet *net, int count, const int *indices, const char *const *names) {
  int st = env_check(env, nullptr);
  if (st) return st;
  if (!net_is_valid_network(net)) return 1009;
  if (count > 0 && (!indices || !names)) return 1004;
  // A bad index is refused before the default names are made: nothing changes.
  st = api_check_index_range(env, 'n', net->num_nodes, count, indices);
  // Covers arcs as well as nodes, which keeps the rule that either all entries have names or none
  // do.
  if (st == 0) st = net_ensure_names(env, net);
  if (st == 0 && count > 0) st = util_change_names(env->allocator, net->node_names, count, indices, names);
  return st;
}

// Wraps one index and one name as arrays of length 1, so the checks are those of the array
// versions. A key other than these four changes nothing and returns 0.
int net_chg_name(Environment *env, vrnnet *net, int key, int index, const char *name) {
  const char *names[1] = {name};
  if (key == 'a' || key == 'c') return net_chg_arc_names(env, net, 1, &index, names);
  if (key == 'n' || key == 'r') return net_chg_node_names(env, net, 1, &index, names);
  return 0;
}
