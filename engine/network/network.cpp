// network: the network problem object (see network.h) and the queries of its
// problem data.
//
// Nodes and arcs are contiguous arrays; an arc points at its end nodes and a
// node at its tree neighbours directly, so a move of the node array rebases
// those references.  Names exist for every node and arc or for none; the
// default name of entry i is the set's prefix letter followed by i + 1.
#include "network/network.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "api/api.h"
#include "files/files.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Bounds at or beyond this magnitude count as infinite; net_init_arc_entry cuts an infinite lower
// or upper bound back to it.
constexpr double kNetInf = 1e20;

// The growth of one array: the current capacity when it holds the request, else
// the request plus the reserve (a nonnegative hidden parameter) or plus a fifth.
int64_t grown_capacity(int64_t current, int64_t request, int reserve) {
  if (request <= current) return current;
  int64_t want = reserve >= 0 ? request + reserve
                              : std::max<int64_t>(request + 100, static_cast<int64_t>(1.2 * static_cast<double>(request)));
  // The capacity fields are 32-bit, so the wanted size, computed in 64 bits, is held to the
  // largest int before the caller narrows it.
  return std::min<int64_t>(want, 2147483647);
}

}  // namespace

// A live network stores its own address in self. Creation sets the field and freeing clears it, so
// the test tells a network from another object, but it has to read the memory and therefore needs
// an address that is still readable.
bool net_is_valid_network(const vrnnet *net) { return net && net->self == net; }
// An invalid network is handed on as a null run record, which leaves the choice of the error to
// api_object_run_begin.
int net_run_begin(Environment *env, vrnnet *net, ApiRunMark *mark) {
  return api_object_run_begin(env, net_is_valid_network(net) ? &net->api_runs : nullptr, mark);
}
bool net_is_in_use(const vrnnet *net) { return net_is_valid_network(net) && api_object_in_use(&net->api_runs); }
// Only null and the state range 2 to 15 are tested here, not the self mark. The lower end agrees
// with net_grow_network, which treats the tree links as meaningful from state 2 up.
bool net_has_solution(const vrnnet *net) { return net && net->state >= 2 && net->state <= 15; }
// One nonempty set is enough for a yes, because names are kept for nodes and arcs together; a
// network with arc names but no nodes still counts as named.
bool net_has_names(const vrnnet *net) {
  return net_is_valid_network(net) &&
         (util_count_names(net->arc_names) > 0 || util_count_names(net->node_names) > 0);
}
bool net_status_is_limit(int status) { return status == 10 || status == 11 || status == 13 || status == 25; }
void net_set_quiet(vrnnet *net) {
  if (net) net->quiet = 1;
}
int net_get_node_capacity(const vrnnet *net) { return net ? net->node_capacity : 0; }
int net_get_arc_capacity(const vrnnet *net) { return net ? net->arc_capacity : 0; }
// The pointer is stored as it is and net_free_network does not release it, so the pricing object
// stays the caller's and has to outlive its use by the network.
void net_set_pricing(vrnnet *net, NetPricing *pricing) {
  if (net) net->pricing = pricing;
}
const char *net_get_name(const vrnnet *net) { return net ? net->prob_name : nullptr; }

// Clearing the whole entry leaves the parent, child and sibling links null, so a new node hangs in
// no tree until one is built.
void net_init_node_entry(vrnnet *, NetNode *node, double supply) {
  std::memset(static_cast<void *>(node), 0, sizeof *node);
  node->supply = supply;
  node->artificial_status = 1;
  node->infeasible = 0;
}

// The end nodes are given as indices but stored as pointers into the present node array. The array
// must therefore already be large enough for both indices, and any later move of it has to go
// through net_grow_network, which rebases them.
void net_init_arc_entry(vrnnet *net, NetArc *arc, int tail, int head, double lower, double upper, double cost) {
  arc->cost = cost;
  // Only the infinite side of each bound is cut: a lower bound of -1e30 becomes -1e20 and an upper
  // bound of 1e30 becomes 1e20, while finite values pass unchanged.
  arc->lower = std::max(lower, -kNetInf);
  arc->upper = std::min(upper, kNetInf);
  arc->tail = net->nodes + tail;
  arc->head = net->nodes + head;
  arc->status = 0;
}

// The network keeps its own copy of the name, terminator included. A null name simply removes the
// present one and succeeds; when the copy cannot be allocated the old name is already gone and the
// network is left without one.
int net_set_prob_name(Environment *env, vrnnet *net, const char *name) {
  if (!lp_env_is_valid(env)) return 1002;
  if (!net_is_valid_network(net)) return 1009;
  mem_free(env->allocator, &net->prob_name);
  if (!name) return 0;
  size_t n = std::strlen(name) + 1;
  net->prob_name = static_cast<char *>(mem_alloc(env->allocator, n));
  if (!net->prob_name) return 1001;
  std::memcpy(net->prob_name, name, n);
  return 0;
}

// Empties the problem but keeps the arrays with their capacities, the problem name, the tolerances
// and the pricing, so the object can be filled again without new allocations. Dropping the state
// to 0 also makes the status queries answer -1.
void net_reset_network(Environment *, vrnnet *net) {
  if (!net_is_valid_network(net)) return;
  net->num_nodes = 0;
  net->num_arcs = 0;
  net->objsen = 1;
  net->state = 0;
  net->quiet = 0;
  // No node index equals -1, so net_node_status takes no node for the root until a root is set.
  net->root = -1;
  net->infeasible_nodes = 0;
  util_clear_name_set(net->arc_names);
  util_clear_name_set(net->node_names);
}

// Each stage runs only while the status is still 0, and every failure ends in the one cleanup
// block. The caller gets either a complete, registered network or null with the code in status,
// which may itself be null.
vrnnet *net_create_network(Environment *env, int *status, const char *name) {
  int st = lp_env_is_valid(env) ? 0 : 1002;
  vrnnet *net = nullptr;
  bool registered = false;
  if (st == 0) {
    // The zeroed block matters for the cleanup: members that were not reached yet are null there,
    // not undefined.
    net = static_cast<vrnnet *>(mem_calloc(env->allocator, 1, sizeof(vrnnet)));
    if (!net) st = 1001;
  }
  if (st == 0) {
    // The flag records that the registration succeeded, so that the cleanup removes the entry only
    // if there is one.
    st = env_register_object(env, ENV_OBJ_NETWORK, net);
    registered = st == 0;
  }
  if (st == 0) {
    int state = 0;
    net->self = net;
    net->owner = env;
    net->root_env = env_find_root(env, &state);
    // Both arrays start with one zeroed entry, so they are never null in a finished network and
    // the capacities agree with what was allocated.
    net->arc_capacity = 1;
    net->node_capacity = 1;
    net->cost_scale = 1.0;
    net->display = env->net_params->netdisplay;
    net->opt_tol = env->net_params->netepopt;
    net->feas_tol = env->net_params->neteprhs;
    clk_init_stopwatch(&net->stopwatch);
    net->arcs = static_cast<NetArc *>(mem_calloc(env->allocator, 1, sizeof(NetArc)));
    net->nodes = static_cast<NetNode *>(mem_calloc(env->allocator, 1, sizeof(NetNode)));
    if (!net->arcs || !net->nodes) st = 1001;
  }
  if (st == 0) net->arc_names = util_create_name_set(env->allocator, 0, 0, 'a', 1, &st);
  if (st == 0) net->node_names = util_create_name_set(env->allocator, 0, 0, 'n', 1, &st);
  if (st == 0) {
    // The reset needs self and both name sets in place: it returns at once for a network that is
    // not valid, and the root would then stay 0 instead of -1.
    net_reset_network(env, net);
    st = net_set_prob_name(env, net, name);
  }
  if (st != 0 && net) {
    util_free_name_set(env->allocator, &net->arc_names);
    util_free_name_set(env->allocator, &net->node_names);
    mem_free(env->allocator, &net->arcs);
    mem_free(env->allocator, &net->nodes);
    mem_free(env->allocator, &net->prob_name);
    net->self = nullptr;
    // The registry entry goes before the memory does; otherwise the environment would keep listing
    // an address that has been released.
    if (registered) env_unregister_object(env, ENV_OBJ_NETWORK, net);
    mem_free(env->allocator, &net);
  }
  if (status) *status = st;
  return st ? nullptr : net;
}

// The object goes back to the environment that registered it (its allocator
// and its registry), whichever environment of the chain the caller names; an
// entry whose object is no longer a network only leaves the registry, so that
// the environment's destruction walk always makes progress.
void net_free_network(Environment *env, vrnnet **net_p) {
  if (!net_p || !*net_p || !env) return;
  vrnnet *net = *net_p;
  if (!net_is_valid_network(net)) {
    env_unregister_object(env, ENV_OBJ_NETWORK, net);
    return;
  }
  Environment *owner = net->owner ? net->owner : env;
  Allocator *a = owner->allocator;
  util_free_name_set(a, &net->arc_names);
  util_free_name_set(a, &net->node_names);
  mem_free(a, &net->arcs);
  mem_free(a, &net->nodes);
  mem_free(a, &net->prob_name);
  // Clearing the mark first makes net_is_valid_network fail for this object while it is being
  // taken out of the registry and released.
  net->self = nullptr;
  env_unregister_object(owner, ENV_OBJ_NETWORK, net);
  mem_free(a, net_p);
}

// Makes room for the requested totals, not for additional entries. Counts are left alone and the
// new entries are not initialised here; that is the work of net_init_node_entry and
// net_init_arc_entry. A request that already fits changes nothing.
int net_grow_network(Environment *env, vrnnet *net, int64_t node_request, int64_t arc_request) {
  if (!lp_env_is_valid(env)) return 1002;
  if (!net_is_valid_network(net)) return 1009;
  WorkCounter *wc = env_counter(env);
  int64_t ncap = grown_capacity(net->node_capacity, node_request, env->lp_params->row_growth_reserve);
  int64_t acap = grown_capacity(net->arc_capacity, arc_request, env->lp_params->col_growth_reserve);
  if (ncap != net->node_capacity) {
    NetNode *old = net->nodes;
    // The resize works on a local pointer, so a failure returns with net->nodes and its capacity
    // untouched.
    NetNode *moved = old;
    if (!mem_resize_n(env->allocator, &moved, ncap)) return 1001;
    net->nodes = moved;
    net->node_capacity = static_cast<int32_t>(ncap);
    if (moved != old) {
      // A reference keeps its index across the move: one that pointed at old + 3 becomes moved +
      // 3. Null links, such as a missing parent or child, stay null.
      auto rebase = [&](NetNode *p) { return p ? moved + (p - old) : nullptr; };
      for (int k = 0; k < net->num_arcs; ++k) {
        net->arcs[k].tail = rebase(net->arcs[k].tail);
        net->arcs[k].head = rebase(net->arcs[k].head);
      }
      clk_charge(wc, static_cast<uint64_t>(net->num_arcs));
      // The tree links are read only once the state says that a tree exists; the arc ends above
      // are always set and are rebased in any state.
      if (net->state >= 2) {
        for (int i = 0; i < net->num_nodes; ++i) {
          NetNode &n = moved[i];
          n.parent = rebase(n.parent);
          n.first_child = rebase(n.first_child);
          n.next_sibling = rebase(n.next_sibling);
          n.prev_sibling = rebase(n.prev_sibling);
        }
        clk_charge(wc, 2 * static_cast<uint64_t>(net->num_nodes));
      }
    }
  }
  if (acap != net->arc_capacity) {
    // Nothing in a node or arc entry handled here points into the arc array, so this move needs no
    // rebasing. If it fails, the node array has already grown and its references are consistent.
    if (!mem_resize_n(env->allocator, &net->arcs, acap)) return 1001;
    net->arc_capacity = static_cast<int32_t>(acap);
  }
  return 0;
}

// Does nothing when names exist or the network is empty. Otherwise both sets are filled, arcs
// first, which keeps the rule that names exist for all entries or for none.
int net_ensure_names(Environment *env, vrnnet *net) {
  if (!lp_env_is_valid(env)) return 1002;
  if (!net_is_valid_network(net)) return 1009;
  if (net_has_names(net) || (net->num_arcs == 0 && net->num_nodes == 0)) return 0;
  msg_printf(env, env->channel_ptr[1], "Default arc  names a1, a2 ... being created.\n");
  // The null name list asks for default names, one for each arc.
  int st = util_add_names(env->allocator, net->arc_names, net->num_arcs, nullptr);
  if (st) return st;
  msg_printf(env, env->channel_ptr[1], "Default node names n1, n2 ... being created.\n");
  return util_add_names(env->allocator, net->node_names, net->num_nodes, nullptr);
}

void net_clear_names(vrnnet *net) {
  if (!net) return;
  util_clear_name_set(net->arc_names);
  util_clear_name_set(net->node_names);
}

// An index beyond the stored names gets its default name, so an unnamed network still answers: arc
// 4 is a5. Null is returned only by the range and validity test here or by the name helpers
// themselves.
const char *net_arc_name(const vrnnet *net, int index) {
  if (!net_is_valid_network(net) || index < 0 || index >= net->num_arcs) return nullptr;
  if (util_count_names(net->arc_names) > index) return util_get_name(net->arc_names, index);
  return util_default_name(net->arc_names, index);
}

const char *net_node_name(const vrnnet *net, int index) {
  if (!net_is_valid_network(net) || index < 0 || index >= net->num_nodes) return nullptr;
  if (util_count_names(net->node_names) > index) return util_get_name(net->node_names, index);
  return util_default_name(net->node_names, index);
}

// Returns -1 when there is no status to report, that is in state 0 or for an index out of range.
// The internal status 4 is shown to callers as 0.
int net_arc_status(const vrnnet *net, int index) {
  if (!net || net->state == 0 || index < 0 || index >= net->num_arcs) return -1;
  int s = net->arcs[index].status;
  return s == 4 ? 0 : s;
}

int net_node_status(const vrnnet *net, int index) {
  if (!net || net->state == 0 || index < 0 || index >= net->num_nodes) return -1;
  // The root is reported as 1 whatever its stored artificial status says; the other nodes go
  // through the same mapping of 4 to 0 as the arcs.
  if (index == net->root) return 1;
  int s = net->nodes[index].artificial_status;
  return s == 4 ? 0 : s;
}

int64_t net_max_node_name_length(const vrnnet *net, int begin, int end) {
  if (!net_has_names(net)) return 0;
  return util_max_name_length(net->node_names, begin, end);
}

double net_solve_seconds(Environment *env, const vrnnet *net) {
  if (!lp_env_is_valid(env) || !net_is_valid_network(net)) return -1;
  return clk_stopwatch_seconds(env, &net->stopwatch);
}

// Tests the first count entries, nodes for key 'r' and arcs for key 'c', and hands back one flag
// per entry, which the caller then has to free. If entries 2 and 5 match, first is 2 and last is
// 5; with no match both stay -1. Any other key, or a null pattern, matches nothing and still
// succeeds.
int net_match_names(Environment *env, const vrnnet *net, int count, int key, const char *pattern, int **flags_out,
                    int *first, int *last) {
  *first = -1;
  *last = -1;
  *flags_out = nullptr;
  // At least one element is requested, so a null result means lack of memory and not an empty
  // range.
  int *flags = mem_alloc_n<int>(env, count > 0 ? count : 1);
  if (!flags) return 1001;
  for (int i = 0; i < count; ++i) {
    const char *name = nullptr;
    if (key == 'r') name = net_node_name(net, i);
    else if (key == 'c') name = net_arc_name(net, i);
    flags[i] = (name && pattern && util_wildcard_match(name, pattern)) ? 1 : 0;
    if (flags[i]) {
      if (*first < 0) *first = i;
      *last = i;
    }
  }
  *flags_out = flags;
  return 0;
}

// The record starts zeroed, so both maps are null until an extraction fills them, and
// net_free_extraction can be called at any stage. A netfind value of 1 selects row order 1 with
// coefficient mode 0; every other value selects 0 and 2.
NetExtraction *net_create_extraction(Environment *env, int *status) {
  auto *rec = static_cast<NetExtraction *>(mem_calloc(env->allocator, 1, sizeof(NetExtraction)));
  if (!rec) {
    if (status) *status = 1001;
    return nullptr;
  }
  bool natural = env->lp_params->netfind == 1;
  rec->row_order = natural ? 1 : 0;
  rec->coef_mode = natural ? 0 : 2;
  if (status) *status = 0;
  return rec;
}

// The maps are released before the record that holds their pointers; a null record is accepted.
void net_free_extraction(Environment *env, NetExtraction **rec_p) {
  if (!rec_p || !*rec_p) return;
  mem_free(env->allocator, &(*rec_p)->node_map);
  mem_free(env->allocator, &(*rec_p)->arc_map);
  mem_free(env->allocator, rec_p);
}

// ---------------------------------------------------------------- handles

namespace {

// The handle has a fixed size of 16 bytes whatever the pointer size, with the address at the
// front.
constexpr int kHandleBytes = 16;

// True when `object` is registered with the root of env's chain as a network.
bool registered_network(Environment *env, const void *object) {
  int state = 0;
  Environment *root = env_find_root(env, &state);
  return root && root->registry_active && env_lists_object(root, ENV_OBJ_NETWORK, object);
}

}  // namespace

// The handle carries the address of the object itself, so it means something only in the process
// where that network is alive. A stored null address loads as a null network with status 0.
int net_load_handle(VRNCENVptr handle, VRNDESERIALIZERptr deser, VRNNETptr *net_p) {
  Environment *env = api_resolve(handle);
  int status = env_check(env, nullptr);
  if (!status && (!deser || !net_p)) status = 1004;
  if (!status) {
    *net_p = nullptr;
    // The full block is consumed even though only the leading pointer bytes are used, which keeps
    // the stream in step with net_store_handle.
    VRNBYTE block[kHandleBytes];
    status = deser->getbytes(deser, kHandleBytes, block);
    void *address = nullptr;
    if (!status) std::memcpy(&address, block, sizeof(void *));
    if (!status && address) {
      // the registry first: an address that is not a live network is never read
      if (!registered_network(env, address) || !net_is_valid_network(static_cast<const vrnnet *>(address)))
        status = 1003;
      else *net_p = static_cast<vrnnet *>(address);
    }
  }
  return api_finish(env, status, false);
}

int net_store_handle(VRNCENVptr handle, VRNSERIALIZERptr ser, VRNCNETptr net) {
  Environment *env = api_resolve(handle);
  int status = env_check(env, nullptr);
  // Registration is tested before the self mark, so the object is read only after the registry has
  // confirmed it.
  if (!status && (!net || !registered_network(env, net) || !net_is_valid_network(net))) status = 1009;
  if (!status && !ser) status = 1004;
  if (!status) {
    // The zero fill gives the bytes behind the address a defined value in the stream.
    VRNBYTE block[kHandleBytes] = {};
    std::memcpy(block, &net, sizeof(void *));
    status = ser->addbytes(ser, kHandleBytes, block);
  }
  return api_finish(env, status, false);
}

// ---------------------------------------------------------------- problem queries

int net_get_num_nodes(const vrnnet *net) { return net ? net->num_nodes : 0; }
int net_get_num_arcs(const vrnnet *net) { return net ? net->num_arcs : 0; }
int net_get_objsen(const vrnnet *net) { return net ? net->objsen : 0; }

// The range is inclusive at both ends and the output starts at 0: begin 3 and end 5 fill lower[0]
// to lower[2]. An end below begin copies nothing. The indices are not checked here, so the caller
// must have done so; the sibling queries below work the same way.
int net_get_lb(Environment *env, const vrnnet *net, double *lower, int begin, int end) {
  if (!lower) return 0;
  for (int k = begin; k <= end; ++k) lower[k - begin] = net->arcs[k].lower;
  if (end >= begin) clk_charge(env_counter(env), 2 * static_cast<uint64_t>(end - begin + 1));
  return 0;
}

int net_get_ub(Environment *env, const vrnnet *net, double *upper, int begin, int end) {
  if (!upper) return 0;
  for (int k = begin; k <= end; ++k) upper[k - begin] = net->arcs[k].upper;
  if (end >= begin) clk_charge(env_counter(env), 2 * static_cast<uint64_t>(end - begin + 1));
  return 0;
}

int net_get_obj(Environment *env, const vrnnet *net, double *cost, int begin, int end) {
  if (!cost) return 0;
  // The stored cost is multiplied by the objective sense on the way out: with objsen -1 a stored
  // cost of 3 is reported as -3. Code that reads arcs[k].cost directly sees the value without this
  // factor.
  for (int k = begin; k <= end; ++k) cost[k - begin] = net->arcs[k].cost * net->objsen;
  if (end >= begin) clk_charge(env_counter(env), 2 * static_cast<uint64_t>(end - begin + 1));
  return 0;
}

int net_get_supply(Environment *env, const vrnnet *net, double *supply, int begin, int end) {
  if (!supply) return 0;
  for (int i = begin; i <= end; ++i) supply[i - begin] = net->nodes[i].supply;
  if (end >= begin) clk_charge(env_counter(env), 2 * static_cast<uint64_t>(end - begin + 1));
  return 0;
}

// Node indices are recovered as the distance of the stored pointers from the start of the node
// array, which holds only while net_grow_network keeps them rebased. Either output may be null.
int net_get_arc_nodes(Environment *env, const vrnnet *net, int *tails, int *heads, int begin, int end) {
  if (end < begin) return 0;
  for (int k = begin; k <= end; ++k) {
    if (tails) tails[k - begin] = static_cast<int>(net->arcs[k].tail - net->nodes);
    if (heads) heads[k - begin] = static_cast<int>(net->arcs[k].head - net->nodes);
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(end - begin + 1));
  return 0;
}

// Lists the arcs touching each node of the range in compressed form: arc_begin[i] is where the
// list of node begin + i starts in arc_list, and arc_count is the total length. An arc with both
// ends in the range appears once for each end.
int net_get_node_arcs(Environment *env, const vrnnet *net, int *arc_count, int *arc_begin, int *arc_list,
                      int space, int *surplus, int begin, int end) {
  if (surplus) *surplus = 0;
  if (end < begin) return 0;
  WorkCounter *wc = env_counter(env);
  const NetNode *nodes = net->nodes;
  auto in_range = [&](const NetNode *p) {
    int i = static_cast<int>(p - nodes);
    return i >= begin && i <= end;
  };
  // With no space the call only measures: surplus becomes minus the length needed, so a total of 7
  // gives -7 with status 1207, and a total of 0 gives success. Surplus is the only result, hence
  // it must not be null.
  if (space == 0) {
    if (!surplus) return 1004;
    int64_t total = 0;
    for (int k = 0; k < net->num_arcs; ++k)
      total += (in_range(net->arcs[k].head) ? 1 : 0) + (in_range(net->arcs[k].tail) ? 1 : 0);
    clk_charge(wc, 2 * static_cast<uint64_t>(net->num_arcs));
    *surplus = static_cast<int>(-total);
    return total >= 1 ? 1207 : 0;
  }
  if (!arc_list || !arc_begin || !arc_count) return 1004;
  const int n = end - begin + 1;
  // During the counting pass arc_begin serves as the counter array. If the space then proves too
  // small, the call returns with these counts in it and not with start positions, while arc_count
  // and surplus are already set.
  for (int i = 0; i < n; ++i) arc_begin[i] = 0;
  int64_t total = 0;
  for (int k = 0; k < net->num_arcs; ++k) {
    const NetArc &a = net->arcs[k];
    if (in_range(a.head)) ++arc_begin[a.head - nodes - begin], ++total;
    if (in_range(a.tail)) ++arc_begin[a.tail - nodes - begin], ++total;
  }
  clk_charge(wc, 2 * static_cast<uint64_t>(net->num_arcs) + static_cast<uint64_t>(n));
  *arc_count = static_cast<int>(total);
  if (surplus) *surplus = static_cast<int>(space - total);
  if (space < total) return 1207;
  // A single node needs no positions worked out: one forward pass appends its arcs in ascending
  // order and the list starts at 0.
  if (n == 1) {
    int pos = 0;
    for (int k = 0; k < net->num_arcs; ++k) {
      const NetArc &a = net->arcs[k];
      if (in_range(a.head)) arc_list[pos++] = k;
      if (in_range(a.tail)) arc_list[pos++] = k;
    }
    arc_begin[0] = 0;
  } else {
    int run = 0;
    // The counts turn into the end position of each list: counts 2, 0, 1 become 2, 2, 3. The fill
    // below steps each position down before it writes, so they finish as the starts 0, 2, 2.
    for (int i = 0; i < n; ++i) run += arc_begin[i], arc_begin[i] = run;
    // Going through the arcs backwards while filling each list from its end leaves the arc indices
    // ascending within every node, the same order as in the single-node case.
    for (int k = net->num_arcs - 1; k >= 0; --k) {
      const NetArc &a = net->arcs[k];
      if (in_range(a.head)) arc_list[--arc_begin[a.head - nodes - begin]] = k;
      if (in_range(a.tail)) arc_list[--arc_begin[a.tail - nodes - begin]] = k;
    }
  }
  clk_charge(wc, 2 * static_cast<uint64_t>(net->num_arcs));
  return 0;
}

// The checks run from environment to network to names to range, and the first failure decides the
// code. A network without names gives 1219 here, whereas net_arc_name would make up a default
// name.
int net_get_arc_names(Environment *env, const vrnnet *net, char **names, char *store, int64_t space,
                      int64_t *surplus, int begin, int end) {
  int st = env_check(env, nullptr);
  if (st) return st;
  if (!net_is_valid_network(net)) return 1009;
  if (!net_has_names(net)) return 1219;
  if (!util_check_begin_end(env, "VRNNETgetarcname", begin, end, 0, net->num_arcs)) return 1200;
  return util_get_names(net->arc_names, names, store, space, surplus, begin, end);
}

int net_get_node_names(Environment *env, const vrnnet *net, char **names, char *store, int64_t space,
                       int64_t *surplus, int begin, int end) {
  int st = env_check(env, nullptr);
  if (st) return st;
  if (!net_is_valid_network(net)) return 1009;
  if (!net_has_names(net)) return 1219;
  if (!util_check_begin_end(env, "VRNNETgetnodename", begin, end, 0, net->num_nodes)) return 1200;
  return util_get_names(net->node_names, names, store, space, surplus, begin, end);
}

// The return value is 0 whatever the search finds, so a caller has to judge the outcome by *index.
// The network must be valid and index not null.
int net_get_arc_index(Environment *, const vrnnet *net, const char *name, int *index) {
  *index = util_find_name(net->arc_names, name);
  return 0;
}

int net_get_node_index(Environment *, const vrnnet *net, const char *name, int *index) {
  *index = util_find_name(net->node_names, name);
  return 0;
}

// Surplus is the space left after the name and its terminator: for "abc" a space of 10 gives 6 and
// a space of 2 gives -2. A name that does not fit is not cut short; the buffer then holds an empty
// string and the return value is still 0, so only a negative surplus shows it.
int net_get_prob_name(Environment *, const vrnnet *net, char *buf, int64_t space, int64_t *surplus) {
  const char *name = net->prob_name ? net->prob_name : "";
  int64_t len = static_cast<int64_t>(std::strlen(name));
  int64_t sur = space - (len + 1);
  if (surplus) *surplus = sur;
  if (buf && space > 0) {
    buf[0] = '\0';
    if (sur >= 0) std::memcpy(buf, name, static_cast<size_t>(len + 1));
  }
  return 0;
}

// The problem-file reader reads network files through its table
// (files/probfile.h).  This unit is linked wherever an environment is, its
// destruction walk freeing networks.
namespace {
// The initialiser runs for its side effect during static initialisation and puts the network
// reader into the table; the constant itself is never read, which the attribute tells the
// compiler. Network files can be read through the table only after this has run.
[[maybe_unused]] const bool kNetworkFileServicesInstalled = [] {
  network_file_services.read_problem = net_read_problem_stream;
  return true;
}();
}  // namespace
