// mipbnb: the sequential branch-and-bound search (see mipbnb.h).
#include "mip/mipbnb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lpopt/lpopt.h"
#include "mip/mipincumbent.h"
#include "mip/miplog.h"
#include "mip/mipnodebounds.h"
#include "mip/mipnodelp.h"
#include "mip/mipobject.h"
#include "mip/mippseudo.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// One bound change of a path: column, 'L' (lower) or 'U' (upper), new bound.
struct PathChange {
  int32_t column;
  char sense;
  double value;
};

// An open node: its LP bound and the changes of its path from the root.
struct OpenNode {
  double bound;              // LP objective of the parent (minimisation form)
  int64_t seq;               // creation number (queue tie-break, determinism)
  int32_t depth;             // depth in the tree (root 0)
  int32_t count;             // path changes
  PathChange *changes;       // [count] owned
  int32_t branch_column;     // column branched on to create the node
  int32_t branch_up;         // 1 the up child, 0 the down child
  double branch_distance;    // distance the branch moved the column's LP value
};

// Min-heap of open nodes by (bound, seq).
struct NodeHeap {
  OpenNode **at = nullptr;
  int64_t size = 0;
  int64_t capacity = 0;
};

// Grows a block (allocating the first one).
void *grow_block(Allocator *a, void *block, size_t bytes) {
  return block ? mem_realloc(a, block, bytes) : mem_alloc(a, bytes);
}

bool before(const OpenNode *a, const OpenNode *b) {
  return a->bound < b->bound || (a->bound == b->bound && a->seq < b->seq);
}

struct Search {
  Environment *env;
  vrnlp *lp;                  // the problem (column types, objective sense)
  vrnlp *node_lp;             // the continuous copy the search solves on
  MipObject *mip;
  IncumbentHolder *incumbent;
  PseudocostTable *pseudo;    // the MIP object's table (branching scores)
  int n;                      // columns
  double sense;               // objective sense
  const char *ctype;
  int32_t *ints;              // [nint] integer columns ('B', 'I')
  int nint;
  double epint;
  double *root_lb, *root_ub;  // [n] node LP bounds at the root
  double *cur_lb, *cur_ub;    // [n] node LP bounds now
  double *x;                  // [n] node LP values
  PathChange *path;           // changes of the node the LP represents now
  int32_t path_count, path_capacity;
  int64_t *stamp;             // [n] marks of the bound move
  int64_t stamp_value;
  double *target_lb, *target_ub;  // [n] bounds of the move's target (touched columns only)
  int32_t *touched;           // columns of the move
  int32_t *set_col;           // the bound setter's lists
  char *set_sense;
  double *set_value;
  int32_t move_capacity;
  NodeHeap heap;
  int64_t seq;
  double tree_bytes;
  int node_method;            // 1 primal, 2 dual
  int root_method;
};

int grow_heap(Search &s) {
  if (s.heap.size < s.heap.capacity) return 0;
  const int64_t cap = std::max<int64_t>(64, 2 * s.heap.capacity);
  auto *p = static_cast<OpenNode **>(grow_block(s.env->allocator, s.heap.at, static_cast<size_t>(cap) * sizeof(OpenNode *)));
  if (!p) return VRNERR_NO_MEMORY;
  s.heap.at = p;
  s.heap.capacity = cap;
  return 0;
}

int heap_push(Search &s, OpenNode *node) {
  int st = grow_heap(s);
  if (st) return st;
  int64_t i = s.heap.size++;
  OpenNode **a = s.heap.at;
  while (i > 0) {
    const int64_t p = (i - 1) / 2;
    if (!before(node, a[p])) break;
    a[i] = a[p];
    i = p;
  }
  a[i] = node;
  return 0;
}

OpenNode *heap_pop(Search &s) {
  if (s.heap.size == 0) return nullptr;
  OpenNode **a = s.heap.at;
  OpenNode *top = a[0];
  OpenNode *last = a[--s.heap.size];
  int64_t i = 0;
  const int64_t n = s.heap.size;
  while (true) {
    int64_t c = 2 * i + 1;
    if (c >= n) break;
    if (c + 1 < n && before(a[c + 1], a[c])) ++c;
    if (!before(a[c], last)) break;
    a[i] = a[c];
    i = c;
  }
  if (n > 0) a[i] = last;
  return top;
}

double node_bytes(const OpenNode *node) {
  return static_cast<double>(sizeof(OpenNode)) + static_cast<double>(node->count) * sizeof(PathChange);
}

void free_node(Search &s, OpenNode **node_p) {
  OpenNode *node = *node_p;
  if (!node) return;
  s.tree_bytes -= node_bytes(node);
  mem_free(s.env->allocator, &node->changes);
  mem_free(s.env->allocator, node_p);
}

// A child of the node whose path is parent[0 .. count): the path with the bound
// (column, sense, value) replacing an earlier bound of the same kind or appended.
OpenNode *make_child(Search &s, const PathChange *parent, int count, int depth, double bound, int column, char sense,
                     double value, int up, double distance) {
  auto *node = static_cast<OpenNode *>(mem_calloc(s.env->allocator, 1, sizeof(OpenNode)));
  if (!node) return nullptr;
  node->changes = static_cast<PathChange *>(mem_alloc_array(s.env, count + 1, sizeof(PathChange)));
  if (!node->changes) {
    mem_free(s.env->allocator, &node);
    return nullptr;
  }
  int k = 0;
  bool replaced = false;
  for (int i = 0; i < count; ++i) {
    node->changes[k] = parent[i];
    if (parent[i].column == column && parent[i].sense == sense) {
      node->changes[k].value = value;
      replaced = true;
    }
    ++k;
  }
  if (!replaced) node->changes[k++] = PathChange{column, sense, value};
  node->count = k;
  node->bound = bound;
  node->seq = s.seq++;
  node->depth = depth;
  node->branch_column = column;
  node->branch_up = up;
  node->branch_distance = distance;
  s.tree_bytes += node_bytes(node);
  clk_charge(env_counter(s.env), static_cast<uint64_t>(k) + 1);
  return node;
}

int grow_move(Search &s, int need) {
  if (need <= s.move_capacity) return 0;
  const int cap = std::max(need, 2 * s.move_capacity + 16);
  Allocator *a = s.env->allocator;
  auto *t = static_cast<int32_t *>(grow_block(a, s.touched, static_cast<size_t>(cap) * sizeof(int32_t)));
  if (t) s.touched = t;
  auto *c = static_cast<int32_t *>(grow_block(a, s.set_col, 2 * static_cast<size_t>(cap) * sizeof(int32_t)));
  if (c) s.set_col = c;
  auto *g = static_cast<char *>(grow_block(a, s.set_sense, 2 * static_cast<size_t>(cap)));
  if (g) s.set_sense = g;
  auto *v = static_cast<double *>(grow_block(a, s.set_value, 2 * static_cast<size_t>(cap) * sizeof(double)));
  if (v) s.set_value = v;
  if (!t || !c || !g || !v) return VRNERR_NO_MEMORY;
  s.move_capacity = cap;
  return 0;
}

// Moves the node LP from the current path to the target path: the columns of
// both paths get the root bounds with the target's changes applied; only the
// bounds that differ from the LP's are set.  Work linear in the two paths.
int move_to(Search &s, const PathChange *target, int count) {
  int st = grow_move(s, s.path_count + count);
  if (st) return st;
  const int64_t mark = ++s.stamp_value;
  int nt = 0;
  auto touch = [&](int j) {
    if (s.stamp[j] == mark) return;
    s.stamp[j] = mark;
    s.target_lb[j] = s.root_lb[j];
    s.target_ub[j] = s.root_ub[j];
    s.touched[nt++] = j;
  };
  for (int i = 0; i < s.path_count; ++i) touch(s.path[i].column);
  for (int i = 0; i < count; ++i) {
    const PathChange &c = target[i];
    touch(c.column);
    if (c.sense == 'L') s.target_lb[c.column] = std::max(s.target_lb[c.column], c.value);
    else s.target_ub[c.column] = std::min(s.target_ub[c.column], c.value);
  }
  int k = 0;
  for (int i = 0; i < nt; ++i) {
    const int j = s.touched[i];
    if (s.target_lb[j] != s.cur_lb[j]) {
      s.set_col[k] = j;
      s.set_sense[k] = 'L';
      s.set_value[k++] = s.target_lb[j];
      s.cur_lb[j] = s.target_lb[j];
    }
    if (s.target_ub[j] != s.cur_ub[j]) {
      s.set_col[k] = j;
      s.set_sense[k] = 'U';
      s.set_value[k++] = s.target_ub[j];
      s.cur_ub[j] = s.target_ub[j];
    }
  }
  if (k > 0) st = mip_set_bounds_exact(s.env, s.node_lp, k, s.set_col, s.set_sense, s.set_value, nullptr, nullptr, nullptr);
  if (st) return st;
  if (count > s.path_capacity) {
    const int cap = std::max(count, 2 * s.path_capacity + 16);
    auto *p = static_cast<PathChange *>(grow_block(s.env->allocator, s.path, static_cast<size_t>(cap) * sizeof(PathChange)));
    if (!p) return VRNERR_NO_MEMORY;
    s.path = p;
    s.path_capacity = cap;
  }
  if (count > 0) std::memcpy(s.path, target, static_cast<size_t>(count) * sizeof(PathChange));
  s.path_count = count;
  clk_charge(env_counter(s.env), 2 * static_cast<uint64_t>(nt) + 1);
  return 0;
}

// Outcome of a node LP solve.
enum class LpOutcome { Optimal, Infeasible, Unbounded, InfOrUnbd, Stopped, Failed };

// Solves the node LP (method 1 primal, 2 dual) from the basis it holds; the LP
// objective in minimisation form and the values into s.x when optimal.
int solve_lp(Search &s, int method, LpOutcome *outcome, double *objective, int64_t *iterations, int *lp_status) {
  Environment *env = s.env;
  int st = method == 1 ? opt_primal_internal(env, s.node_lp, nullptr) : opt_dual_internal(env, s.node_lp, nullptr);
  int ist = 0;
  *iterations = lp_get_itcnt(env, s.node_lp, &ist);
  if (*iterations < 0) *iterations = 0;
  *lp_status = lp_get_stat(s.node_lp);
  *objective = 1e75;
  if (st) {
    *outcome = LpOutcome::Failed;
    return st;
  }
  switch (*lp_status) {
    case VRN_STAT_OPTIMAL:
    case VRN_STAT_OPTIMAL_INFEAS: {
      double z = 0;
      st = lp_get_objval(env, s.node_lp, &z);
      if (!st) st = lp_get_x(env, s.node_lp, s.x, 0, s.n - 1);
      if (st) {
        *outcome = LpOutcome::Failed;
        return st;
      }
      *objective = s.sense * z;
      *outcome = LpOutcome::Optimal;
      return 0;
    }
    case VRN_STAT_INFEASIBLE: *outcome = LpOutcome::Infeasible; return 0;
    case VRN_STAT_UNBOUNDED: *outcome = LpOutcome::Unbounded; return 0;
    case VRN_STAT_INForUNBD: *outcome = LpOutcome::InfOrUnbd; return 0;
    case VRN_STAT_ABORT_TIME_LIM:
    case VRN_STAT_ABORT_DETTIME_LIM:
    case VRN_STAT_ABORT_USER: *outcome = LpOutcome::Stopped; return 0;
    default: *outcome = LpOutcome::Failed; return 0;
  }
}

// Solves the node LP; a solve that neither ends optimal nor proves
// infeasibility is tried once more from a fresh start by the primal simplex.
int solve_node_lp(Search &s, int method, LpOutcome *outcome, double *objective, int64_t *iterations, int *lp_status) {
  int st = solve_lp(s, method, outcome, objective, iterations, lp_status);
  if (st || *outcome != LpOutcome::Failed) return st;
  int64_t more = 0;
  LpParams *P = s.env->lp_params;
  const int advind = P->advind;
  P->advind = 0;
  st = solve_lp(s, 1, outcome, objective, &more, lp_status);
  P->advind = advind;
  *iterations += more;
  return st;
}

// Integer columns with fractional values: count, and the column of the best
// pseudocost product score (-1 for none) with its value.
int choose_branch(Search &s, int *fractional, int *column, double *value) {
  *fractional = 0;
  *column = -1;
  double best = -1;
  const bool learnt = s.pseudo != nullptr;
  if (learnt) thr_rwlock_read(s.env, s.pseudo->lock);
  for (int k = 0; k < s.nint; ++k) {
    const int j = s.ints[k];
    const double v = s.x[j];
    const double f = v - std::floor(v);
    if (f <= s.epint || f >= 1 - s.epint) continue;
    ++*fractional;
    double down = 1e-4, up = 1e-4;
    if (learnt) brn_pseudocost_rates(s.pseudo, j, &down, &up);
    const double score = std::max(down * f, 1e-6) * std::max(up * (1 - f), 1e-6);
    if (score > best) {
      best = score;
      *column = j;
      *value = v;
    }
  }
  if (learnt) thr_rwlock_unlock(s.pseudo->lock);
  clk_charge(env_counter(s.env), 2 * static_cast<uint64_t>(s.nint));
  return 0;
}

double current_cutoff(const Search &s) { return mip_incumbent_cutoff_unlocked(s.incumbent); }

bool has_incumbent(const Search &s) { return mip_incumbent_objective(s.incumbent) < 1e75; }

// The best bound of the open nodes and the node in process.
double open_bound(const Search &s, const OpenNode *dive) {
  double b = 1e75;
  if (s.heap.size > 0) b = s.heap.at[0]->bound;
  if (dive) b = std::min(b, dive->bound);
  return b;
}

int stop_status(int termination, bool incumbent) {
  switch (termination) {
    case VRN_STAT_ABORT_TIME_LIM: return incumbent ? MIPST_TIME_LIM_FEAS : MIPST_TIME_LIM_INFEAS;
    case VRN_STAT_ABORT_DETTIME_LIM: return incumbent ? MIPST_DETTIME_LIM_FEAS : MIPST_DETTIME_LIM_INFEAS;
    default: return incumbent ? MIPST_ABORT_FEAS : MIPST_ABORT_INFEAS;
  }
}

void release(Search &s) {
  Allocator *a = s.env->allocator;
  for (int64_t i = 0; i < s.heap.size; ++i) free_node(s, &s.heap.at[i]);
  s.heap.size = 0;
  mem_free(a, &s.heap.at);
  mem_free(a, &s.ints);
  mem_free(a, &s.root_lb);
  mem_free(a, &s.root_ub);
  mem_free(a, &s.cur_lb);
  mem_free(a, &s.cur_ub);
  mem_free(a, &s.x);
  mem_free(a, &s.path);
  mem_free(a, &s.stamp);
  mem_free(a, &s.target_lb);
  mem_free(a, &s.target_ub);
  mem_free(a, &s.touched);
  mem_free(a, &s.set_col);
  mem_free(a, &s.set_sense);
  mem_free(a, &s.set_value);
  if (s.node_lp) lp_free_problem(s.env, &s.node_lp);
}

// Builds the node LP (a continuous copy with integer bounds rounded) and the
// search's arrays.
int setup(Search &s) {
  Environment *env = s.env;
  vrnlp *lp = s.lp;
  int st = mip_create_node_lp(env, lp);
  if (st) return st;
  s.node_lp = lp->relaxation_lp;
  lp->relaxation_lp = nullptr;
  const ProblemData *d = s.node_lp->data;
  s.n = d->ncols;
  s.sense = d->objsen < 0 ? -1.0 : 1.0;
  s.ctype = lp->data->ctype;
  const int n = std::max(s.n, 1);
  s.ints = static_cast<int32_t *>(mem_alloc_array(env, n, sizeof(int32_t)));
  s.root_lb = static_cast<double *>(mem_alloc_array(env, n, sizeof(double)));
  s.root_ub = static_cast<double *>(mem_alloc_array(env, n, sizeof(double)));
  s.cur_lb = static_cast<double *>(mem_alloc_array(env, n, sizeof(double)));
  s.cur_ub = static_cast<double *>(mem_alloc_array(env, n, sizeof(double)));
  s.x = static_cast<double *>(mem_alloc_array(env, n, sizeof(double)));
  s.stamp = static_cast<int64_t *>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(int64_t)));
  s.target_lb = static_cast<double *>(mem_alloc_array(env, n, sizeof(double)));
  s.target_ub = static_cast<double *>(mem_alloc_array(env, n, sizeof(double)));
  if (!s.ints || !s.root_lb || !s.root_ub || !s.cur_lb || !s.cur_ub || !s.x || !s.stamp || !s.target_lb || !s.target_ub)
    return VRNERR_NO_MEMORY;
  // The copy is not scaled yet: its bound arrays are the unscaled bounds.
  for (int j = 0; j < s.n; ++j) {
    s.root_lb[j] = s.cur_lb[j] = d->lb[j];
    s.root_ub[j] = s.cur_ub[j] = d->ub[j];
    const char c = s.ctype ? s.ctype[j] : 'C';
    if (c == 'B' || c == 'I') s.ints[s.nint++] = j;
  }
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(n));
  return 0;
}

}  // namespace

int mip_branch_and_bound(Environment *env, vrnlp *lp, MipObject *mip, Stopwatch *run, Stopwatch *search,
                         MipSearchOutcome *out) {
  *out = MipSearchOutcome{};
  out->best_bound = -1e75;
  out->mip_status = 0;
  Search s{};
  s.env = env;
  s.lp = lp;
  s.mip = mip;
  s.incumbent = mip->incumbent;
  s.pseudo = mip->pseudocosts;
  s.epint = std::max(env->mip_params->epint, 1e-9);
  const MipParams *mp = env->mip_params;
  s.root_method = mp->startalg == 1 ? 1 : 2;
  s.node_method = mp->subalg == 1 ? 1 : 2;
  int st = setup(s);
  if (!s.pseudo && !st) {
    st = brn_create_pseudocosts(env, &mip->pseudocosts, s.node_lp);
    s.pseudo = mip->pseudocosts;
  }
  if (st) {
    release(s);
    return st;
  }
  WorkCounter *counter = env_counter(env);
  const uint64_t start_work = counter->count;
  MipLogState log;
  mip_log_init(env, &log, lp, search);
  const int display = mp->mipdisplay;
  if (display >= 1) {
    msg_printf(env, env->channel_ptr[2], "MIP search method: dynamic search.\n");
    msg_printf(env, env->channel_ptr[2], "Parallel mode: none, using 1 thread.\n");
  }

  // ---- root ------------------------------------------------------------
  Stopwatch root_clock;
  clk_init_stopwatch(&root_clock);
  clk_start_stopwatch(env, &root_clock);
  LpOutcome outcome;
  double z = 1e75;
  int64_t its = 0;
  int lp_status = 0;
  st = solve_node_lp(s, s.root_method, &outcome, &z, &its, &lp_status);
  out->iterations += its;
  clk_stop_stopwatch(env, &root_clock);
  if (display >= 2 && !st && outcome != LpOutcome::Stopped)
    clk_print_elapsed(env, env->channel_ptr[2], "Root relaxation solution time = ", &root_clock, -1, nullptr);
  int status = 0;      // MIP status when the search ends
  if (st) {
    status = MIPST_FAIL_INFEAS;
  } else if (outcome == LpOutcome::Infeasible) {
    status = MIPST_INFEASIBLE;
  } else if (outcome == LpOutcome::Unbounded) {
    status = has_incumbent(s) ? MIPST_UNBOUNDED : MIPST_INForUNBD;
  } else if (outcome == LpOutcome::InfOrUnbd) {
    status = MIPST_INForUNBD;
  } else if (outcome == LpOutcome::Stopped) {
    status = stop_status(lp_status, has_incumbent(s));
  } else if (outcome == LpOutcome::Failed) {
    st = VRNERR_SUBPROB_SOLVE;
    status = MIPST_FAIL_INFEAS;
  }
  mip->root_objective = z;
  out->root_work = counter->count - start_work;
  mip->timing_words[2] = static_cast<int64_t>(out->root_work);

  // ---- the tree ----------------------------------------------------------
  // The node in process is `current` (path, bound, branch record); the root has
  // no record.  z, outcome and lp_status hold its solve.
  OpenNode root{};
  root.bound = z;
  root.branch_column = -1;
  OpenNode *current = &root;
  bool solved = status == 0;   // the current node's LP has been solved
  if (status == 0 && search) clk_resume_stopwatch(env, search);
  const int64_t node_limit = mp->nodelim;
  const int64_t solution_limit = mp->intsollim;
  while (status == 0) {
    // Solve the current node (the root was solved above).
    if (!solved) {
      st = move_to(s, current->changes, current->count);
      if (!st) st = solve_node_lp(s, s.node_method, &outcome, &z, &its, &lp_status);
      out->iterations += its;
      if (st || outcome == LpOutcome::Failed) {
        if (!st) st = VRNERR_SUBPROB_SOLVE;
        status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
        break;
      }
      if (outcome == LpOutcome::Stopped) {
        status = stop_status(lp_status, has_incumbent(s));
        break;
      }
      if (outcome == LpOutcome::Unbounded || outcome == LpOutcome::InfOrUnbd) {
        st = VRNERR_SUBPROB_SOLVE;
        status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
        break;
      }
      if (outcome == LpOutcome::Optimal && current->branch_column >= 0 && s.pseudo)
        brn_update_pseudocost(env, s.pseudo, nullptr, current->branch_column, 0, 0,
                              std::max(0.0, z - current->bound),
                              current->branch_up ? current->branch_distance : -current->branch_distance, 0, 0);
    }
    solved = false;
    const int64_t node_number = out->nodes++;
    MipLogEntry entry{};
    entry.node = node_number;
    entry.objective = z;
    entry.iinf = -1;
    entry.node_line = 1;
    entry.state = MIP_LOG_SHOW_OBJECTIVE;

    int fractional = 0, column = -1;
    double value = 0;
    bool branch = false;
    if (outcome == LpOutcome::Infeasible) {
      entry.state = MIP_LOG_INFEASIBLE;
    } else if (z >= current_cutoff(s)) {
      entry.state = MIP_LOG_CUTOFF;
    } else {
      choose_branch(s, &fractional, &column, &value);
      entry.iinf = fractional;
      if (fractional == 0) {
        int accepted = 0;
        st = mip_offer_incumbent(s.incumbent, env, lp, lp, mip->working_pool, 0, z, 0, node_number, node_number, -1, 0,
                                 s.x, 0, 0, nullptr, 0, nullptr, nullptr, 0, 0, &accepted);
        if (st) {
          status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
          break;
        }
        if (accepted) {
          ++out->incumbents;
          entry.new_incumbent = 1;
        }
      } else if (std::fabs(value) > 2.1e9) {
        msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_INT_TOO_BIG),
                   lp->data->colname ? lp->data->colname[column] : "", value, 2100000000);
        st = -VRNERR_INT_TOO_BIG;
        status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
        break;
      } else {
        branch = true;
      }
    }

    // Children of a branching: the preferred one is dived into, the other queued.
    OpenNode *next = nullptr;
    if (branch) {
      const double lo = std::floor(value), hi = std::ceil(value);
      const double f = value - lo;
      if (!(lo < s.cur_ub[column] || hi > s.cur_lb[column]) || lo < s.cur_lb[column] - 0.5 ||
          hi > s.cur_ub[column] + 0.5) {
        // A branching that changes nothing would repeat the node forever.
        st = VRNERR_SUBPROB_SOLVE;
        status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
        break;
      }
      OpenNode *down = make_child(s, current->changes, current->count, current->depth + 1, z, column, 'U', lo, 0, f);
      OpenNode *up = make_child(s, current->changes, current->count, current->depth + 1, z, column, 'L', hi, 1, 1 - f);
      if (!down || !up) {
        free_node(s, &down);
        free_node(s, &up);
        st = VRNERR_NO_MEMORY;
        status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
        break;
      }
      const int dir = mp->brdir;
      const bool go_up = dir > 0 || (dir == 0 && f >= 0.5);
      next = go_up ? up : down;
      OpenNode *other = go_up ? down : up;
      st = heap_push(s, other);
      if (st) {
        free_node(s, &down);
        free_node(s, &up);
        status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
        break;
      }
    }
    if (current != &root) free_node(s, &current);
    current = nullptr;

    // Open nodes whose bound reaches the cutoff are dropped as they come up.
    const double cutoff = current_cutoff(s);
    if (next && next->bound >= cutoff) free_node(s, &next);
    while (!next && s.heap.size > 0) {
      next = heap_pop(s);
      if (next->bound >= cutoff) free_node(s, &next);
    }
    entry.left = s.heap.size + (next ? 1 : 0);
    entry.best_integer = mip_incumbent_objective(s.incumbent);
    const double ob = next ? open_bound(s, next) : 1e75;
    entry.best_bound = std::min(ob, entry.best_integer);
    if (node_number == 0 && next) entry.best_bound = std::min(z, entry.best_integer);
    entry.iterations = static_cast<double>(out->iterations);
    entry.tree_megabytes = s.tree_bytes / 1048576.0;
    mip_log_post(env, &log, &entry);
    if (display >= 3 && entry.new_incumbent && log.display < 2)
      mip_log_found_incumbent_message(env, search, s.sense, entry.best_integer);

    if (!next) {
      status = has_incumbent(s) ? MIPST_OPTIMAL : MIPST_INFEASIBLE;
      break;
    }
    // Limits before the next node.
    if (has_incumbent(s) && !mip_incumbent_gap_closed(env, s.incumbent, open_bound(s, next), nullptr)) {
      status = MIPST_OPTIMAL_TOL;
      current = next;
      break;
    }
    if (out->incumbents >= solution_limit) {
      status = MIPST_SOL_LIM;
      current = next;
      break;
    }
    if (out->nodes >= std::max<int64_t>(node_limit, 1)) {
      status = has_incumbent(s) ? MIPST_NODE_LIM_FEAS : MIPST_NODE_LIM_INFEAS;
      current = next;
      break;
    }
    const int term = env_check_termination(env);
    if (term) {
      status = stop_status(term, has_incumbent(s));
      current = next;
      break;
    }
    current = next;
  }
  // The best bound: the open nodes' (and the pending node's), never above the incumbent.
  double bound = open_bound(s, current && current != &root ? current : nullptr);
  if (current == &root && status != MIPST_INFEASIBLE) bound = std::min(bound, root.bound);
  const double zi = mip_incumbent_objective(s.incumbent);
  bound = std::min(bound, zi);
  if (status == MIPST_OPTIMAL) bound = zi;
  if (status == MIPST_INFEASIBLE || (bound >= 1e75 && zi >= 1e75)) bound = -1e75;
  out->best_bound = bound;
  out->nodes_left = s.heap.size + (current && current != &root ? 1 : 0);
  if (current && current != &root) free_node(s, &current);
  out->mip_status = status;
  if (search && clk_is_stopwatch_running(search)) clk_stop_stopwatch(env, search);
  release(s);
  return st;
}
