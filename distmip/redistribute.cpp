// redistribute: moving open nodes between the solvers of a distributed
// MIP run at the end of every cycle of the tree search.
//
// Nodes travel as DistMipNode records.  A solver's current node stays with it
// while its run is unfinished (its tree kept on the worker); the open nodes of
// that tree are copied out with VRNLEgrabnodes, each becoming a node whose
// bound changes are the current node's overlaid with its own, whose rows are
// its own block chained in front of the current node's rows and which shares
// the current node's user cuts.  Nodes then flow through the master heap into
// the solvers' local heaps so that every solver has work.
//
// Bounds are in minimization form (times the objective sense): smaller is
// better, 1e75 stands for none.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "distmip/master.h"
#include "runtime/runtime.h"

namespace {

constexpr double DMIP_INF = DMIP_INFINITY;
constexpr double DMIP_BOUND_INF = 1e20;   // bound values beyond this are no bound

// The value below which a node can still improve on the incumbent and cutoff.
double prune_value(const DistMipMaster *m) {
  double cut = m->incumbent < DMIP_INF ? m->incumbent + 1e-10 + 1e-10 * std::fabs(m->incumbent) : DMIP_INF;
  return std::min(cut, m->objsen * m->cutoff);
}

// Grows an array to n entries (at least one); false when out of memory.
template <class T> bool grow(Environment *env, T **p, int64_t n) { return mem_resize_n(env->allocator, p, n); }

// A block of `rows` rows and `nnz` coefficients with its reference count 1
// (made as the one block of a node that is then dropped).
DistMipRowBlock *rowblock_new(Environment *env, int32_t rows, int64_t nnz) {
  DistMipNode *holder = nullptr;
  if (dmip_node_create(env, 0, rows, nnz, &holder) != 0 || !holder) return nullptr;
  DistMipRowBlock *b = holder->rows;
  holder->rows = nullptr;
  dmip_node_free(env, &holder);
  return b;
}

// Chains a new block in front of `tail` (which gains a reference).
void rowblock_chain(DistMipRowBlock *block, DistMipRowBlock *tail) {
  block->next = tail;
  if (tail) ++tail->refs;
}

// Moves every node of a solver's local heap into the master heap; nodes that
// can no longer improve are dropped on the way.
int empty_local_heap(DistMipMaster *m, DistMipSolver *s) {
  while (s->local_heap.length > 0) {
    DistMipNode *node = nullptr;
    int st = dmip_heap_pop_live(&s->local_heap, m, &node);
    if (st) return st;
    if (!node) continue;
    st = dmip_heap_push(m->env, &m->node_heap, &node);
    if (st) return st;
  }
  return 0;
}

// The heap (master = -1, else a solver number) whose top is the best, or -2
// when all are empty.
int best_heap(const DistMipMaster *m) {
  int which = -2;
  double best = 0;
  if (m->node_heap.length > 0) {
    which = -1;
    best = dmip_heap_best_bound(&m->node_heap);
  }
  for (int i = 0; i < m->solver_count; ++i) {
    const DistMipHeap *h = &m->solvers[i].local_heap;
    if (h->length == 0) continue;
    const double b = dmip_heap_best_bound(h);
    if (which == -2 || b < best) {
      which = i;
      best = b;
    }
  }
  return which;
}

// Sorts a balance list by bound, best first (stable for equal bounds: worker order).
void sort_balance_list(DistMipBalanceList *list) {
  for (int32_t i = 1; i < list->length; ++i) {
    const double b = list->bound[i];
    const int32_t w = list->worker[i];
    int32_t k = i;
    while (k > 0 && list->bound[k - 1] > b) {
      list->bound[k] = list->bound[k - 1];
      list->worker[k] = list->worker[k - 1];
      --k;
    }
    list->bound[k] = b;
    list->worker[k] = w;
  }
}

// Nodes a busy solver gives per cycle in the slot mode, from the open-node count.
int64_t move_share(int64_t open) { return open > 999 ? open / 50 + 9 : open / 10 + 1; }

// The column-sized scratch of the node copy, made on first use: bounds at no
// bound (-1e20, 1e20) and the column marks at 0 between uses.
int ensure_scratch(DistMipMaster *m) {
  Environment *env = m->env;
  const int64_t n = std::max(m->ncols, 1);
  if (!m->work_lb) {
    m->work_lb = mem_alloc_n<double>(env, n);
    if (!m->work_lb) return VRNERR_NO_MEMORY;
    std::fill(m->work_lb, m->work_lb + n, -DMIP_BOUND_INF);
  }
  if (!m->work_ub) {
    m->work_ub = mem_alloc_n<double>(env, n);
    if (!m->work_ub) return VRNERR_NO_MEMORY;
    std::fill(m->work_ub, m->work_ub + n, DMIP_BOUND_INF);
  }
  if (!m->scratch_ind && !(m->scratch_ind = mem_alloc_n<int32_t>(env, n))) return VRNERR_NO_MEMORY;
  if (!m->scratch_val && !(m->scratch_val = mem_alloc_n<double>(env, n))) return VRNERR_NO_MEMORY;
  if (!m->scratch_type) {
    m->scratch_type = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(n), 1));
    if (!m->scratch_type) return VRNERR_NO_MEMORY;
  }
  return 0;
}

}  // namespace

void dmip_solver_open_nodes(const DistMipSolver *s, int64_t *total, int64_t *left) {
  int64_t run_left = 0;
  if (!dmip_status_is_finished(s->last_status)) {
    run_left = s->run_left;
    if (run_left <= 0 && s->node) run_left = 1;
  }
  if (left) *left = run_left;
  if (total) *total = run_left + s->local_heap.length;
}

void dmip_count_nodes(const DistMipMaster *m, int64_t *nodes, int64_t *left, int64_t *super_left, int64_t *largest,
                      int32_t *active, int64_t *iterations) {
  int64_t done = 0, open = m->node_heap.length, super = m->node_heap.length, most = 0, iters = 0;
  int32_t working = 0;
  for (int i = 0; i < m->solver_count; ++i) {
    const DistMipSolver *s = &m->solvers[i];
    int64_t total = 0;
    dmip_solver_open_nodes(s, &total, nullptr);
    done += s->total_nodes + s->run_nodes;
    iters += s->total_iterations + s->run_iterations;
    open += total;
    super += s->local_heap.length + (s->node ? 1 : 0);
    most = std::max(most, total);
    if (s->node || s->local_heap.length > 0) ++working;
  }
  if (nodes) *nodes = done;
  if (left) *left = open;
  if (super_left) *super_left = super;
  if (largest) *largest = most;
  if (active) *active = working;
  if (iterations) *iterations = iters;
}

int dmip_grab_buffers_reserve(DistMipMaster *m, int64_t nodes, int64_t bounds, int64_t rows, int64_t nz) {
  Environment *env = m->env;
  DistMipGrabBuffers *g = &m->grab;
  if (nodes > g->node_space || !g->node_bound) {
    if (!grow(env, &g->node_bound, nodes) || !grow(env, &g->node_bound_beg, nodes) || !grow(env, &g->node_row_beg, nodes))
      return VRNERR_NO_MEMORY;
    g->node_space = std::max<int64_t>(nodes, 1);
  }
  if (bounds > g->bound_space || !g->bound_ind) {
    if (!grow(env, &g->bound_ind, bounds) || !grow(env, &g->bound_val, bounds) || !grow(env, &g->bound_type, bounds))
      return VRNERR_NO_MEMORY;
    g->bound_space = std::max<int64_t>(bounds, 1);
  }
  if (rows > g->row_space || !g->rhs) {
    if (!grow(env, &g->rhs, rows) || !grow(env, &g->sense, rows) || !grow(env, &g->row_beg, rows))
      return VRNERR_NO_MEMORY;
    g->row_space = std::max<int64_t>(rows, 1);
  }
  if (nz > g->nz_space || !g->row_ind) {
    if (!grow(env, &g->row_ind, nz) || !grow(env, &g->row_val, nz)) return VRNERR_NO_MEMORY;
    g->nz_space = std::max<int64_t>(nz, 1);
  }
  return 0;
}

void dmip_grab_buffers_free(Environment *env, DistMipMaster *m) {
  DistMipGrabBuffers *g = &m->grab;
  mem_free(env->allocator, &g->node_bound);
  mem_free(env->allocator, &g->node_bound_beg);
  mem_free(env->allocator, &g->node_row_beg);
  mem_free(env->allocator, &g->bound_ind);
  mem_free(env->allocator, &g->bound_val);
  mem_free(env->allocator, &g->bound_type);
  mem_free(env->allocator, &g->rhs);
  mem_free(env->allocator, &g->sense);
  mem_free(env->allocator, &g->row_beg);
  mem_free(env->allocator, &g->row_ind);
  mem_free(env->allocator, &g->row_val);
  g->node_space = g->bound_space = g->row_space = g->nz_space = 0;
}

int dmip_grab_active_cuts(Environment *env, DistMipSolver *s, int kind, int value) {
  (void)value;
  DistMipNode *node = s->node;
  if (!node || !node->usable || kind == -1) return 0;
  int count = 0, cut_surplus = 0;
  VRNLONG nnz = 0, nz_surplus = 0;
  int st = VRNLEgrabactivecuts(s->env, s->lp, &count, &nnz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                               &cut_surplus, &nz_surplus);
  if (st != 0 && st != VRNERR_NEGATIVE_SURPLUS) return st;
  node->usable = 0;
  const int rows = st ? -cut_surplus : 0;
  const int64_t want_nz = st ? -nz_surplus : 0;
  if (rows <= 0) return 0;
  DistMipRowBlock *b = rowblock_new(env, rows, want_nz);
  if (!b) return VRNERR_NO_MEMORY;
  st = VRNLEgrabactivecuts(s->env, s->lp, &count, &nnz, b->beg, b->ind, b->val, b->sense, b->rhs, rows,
                           want_nz, &cut_surplus, &nz_surplus);
  if (st) {
    dmip_rowblock_release(env, &b);
    return st;
  }
  b->count = count;
  b->nnz = nnz;
  b->beg[count] = nnz;
  DistMipRowBlock **chain = kind == 0 ? &node->rows : &node->user_cuts;
  rowblock_chain(b, *chain);
  // The chain's old head is now referenced by the new block instead of the node.
  if (*chain) --(*chain)->refs;
  *chain = b;
  return 0;
}

int dmip_grab_nodes(DistMipMaster *m, DistMipSolver *s, int64_t max_count, int64_t *taken, double *best) {
  if (taken) *taken = 0;
  if (best) *best = DMIP_INF;
  Environment *env = m->env;
  DistMipNode *cur = s->node;
  if (!cur || max_count <= 0) return 0;
  int st = dmip_grab_active_cuts(env, s, m->cut_transfer, 0);
  if (st) return st;
  st = ensure_scratch(m);
  if (st) return st;
  const double prune = prune_value(m);
  DistMipGrabBuffers *g = &m->grab;
  st = dmip_grab_buffers_reserve(m, max_count + 1, std::max<int64_t>(g->bound_space, 64),
                                 std::max<int64_t>(g->row_space, 16), std::max<int64_t>(g->nz_space, 64));
  if (st) return st;
  VRNLONG count = 0, nbounds = 0, nrows = 0, nnz = 0;
  for (;;) {
    VRNLONG bsur = 0, rsur = 0, zsur = 0;
    st = VRNLEgrabnodes(s->env, s->lp, &count, g->node_bound, &nbounds, g->node_bound_beg, g->bound_ind,
                        g->bound_val, g->bound_type, g->bound_space, &bsur, &nrows, g->node_row_beg, g->rhs, g->sense,
                        g->row_space, &rsur, &nnz, g->row_beg, g->row_ind, g->row_val, g->nz_space, &zsur,
                        max_count);
    if (st != VRNERR_NEGATIVE_SURPLUS) break;
    st = dmip_grab_buffers_reserve(m, max_count + 1, g->bound_space - std::min<VRNLONG>(bsur, 0),
                                   g->row_space - std::min<VRNLONG>(rsur, 0), g->nz_space - std::min<VRNLONG>(zsur, 0));
    if (st) return st;
  }
  if (st) return st;
  m->super_nodes += count;
  // Scratch: the overlaid bounds per column, the columns touched and their marks.
  double *lb = m->work_lb, *ub = m->work_ub;
  int32_t *touched = m->scratch_ind;
  char *mark = m->scratch_type;
  int64_t pushed = 0;
  double best_bound = DMIP_INF;
  for (VRNLONG i = 0; i < count; ++i) {
    if (g->node_bound[i] * m->objsen > prune) continue;
    // Overlay the node's own bound changes on the current node's, per column.
    int32_t ntouched = 0;
    auto apply = [&](int32_t j, char type, double v) {
      if (!mark[j]) {
        mark[j] = 1;
        touched[ntouched++] = j;
      }
      if (type == 'L' || type == 'B') lb[j] = v;
      if (type == 'U' || type == 'B') ub[j] = v;
    };
    for (int32_t k = 0; k < cur->nbounds; ++k) apply(cur->bound_index[k], cur->bound_type[k], cur->bound_value[k]);
    const VRNLONG b0 = g->node_bound_beg[i], b1 = i + 1 < count ? g->node_bound_beg[i + 1] : nbounds;
    for (VRNLONG k = b0; k < b1; ++k) apply(g->bound_ind[k], g->bound_type[k], g->bound_val[k]);
    int32_t nchanges = 0;
    for (int32_t t = 0; t < ntouched; ++t) {
      const int32_t j = touched[t];
      if (lb[j] == ub[j]) ++nchanges;
      else nchanges += (lb[j] > -DMIP_BOUND_INF) + (ub[j] < DMIP_BOUND_INF);
    }
    const VRNLONG r0 = g->node_row_beg[i], r1 = i + 1 < count ? g->node_row_beg[i + 1] : nrows;
    const int32_t own_rows = static_cast<int32_t>(r1 - r0);
    const int64_t z0 = r0 > 0 ? g->row_beg[r0 - 1] : 0, z1 = r1 > 0 ? g->row_beg[r1 - 1] : 0;
    DistMipNode *node = nullptr;
    st = dmip_node_create(env, nchanges, own_rows, z1 - z0, &node);
    if (!st && own_rows > 0) {
      // The node's own rows (the grab gives each row's end in the coefficient
      // arrays), chained in front of the current node's.
      DistMipRowBlock *blk = node->rows;
      for (int32_t r = 0; r < own_rows; ++r) {
        blk->rhs[r] = g->rhs[r0 + r];
        blk->sense[r] = g->sense[r0 + r];
        blk->beg[r] = (r0 + r > 0 ? g->row_beg[r0 + r - 1] : 0) - z0;
      }
      blk->beg[own_rows] = z1 - z0;
      blk->count = own_rows;
      blk->nnz = z1 - z0;
      std::memcpy(blk->ind, g->row_ind + z0, sizeof(int32_t) * static_cast<size_t>(z1 - z0));
      std::memcpy(blk->val, g->row_val + z0, sizeof(double) * static_cast<size_t>(z1 - z0));
      rowblock_chain(blk, cur->rows);
    } else if (!st && cur->rows) {
      node->rows = cur->rows;
      ++cur->rows->refs;
    }
    // Write the merged changes and put the scratch back to no bounds.
    int32_t w = 0;
    for (int32_t t = 0; t < ntouched; ++t) {
      const int32_t j = touched[t];
      if (!st) {
        if (lb[j] == ub[j]) {
          node->bound_index[w] = j;
          node->bound_type[w] = 'B';
          node->bound_value[w++] = lb[j];
        } else {
          if (lb[j] > -DMIP_BOUND_INF) {
            node->bound_index[w] = j;
            node->bound_type[w] = 'L';
            node->bound_value[w++] = lb[j];
          }
          if (ub[j] < DMIP_BOUND_INF) {
            node->bound_index[w] = j;
            node->bound_type[w] = 'U';
            node->bound_value[w++] = ub[j];
          }
        }
      }
      lb[j] = -DMIP_BOUND_INF;
      ub[j] = DMIP_BOUND_INF;
      mark[j] = 0;
    }
    if (st) {
      if (node) dmip_node_free(env, &node);
      return st;
    }
    node->nbounds = w;
    if (cur->user_cuts) {
      node->user_cuts = cur->user_cuts;
      ++cur->user_cuts->refs;
    }
    node->bound = std::max(cur->bound, g->node_bound[i] * m->objsen);
    node->parent_seq = cur->seq;
    node->prev_sibling_seq = cur->last_child_seq;
    const double nb = node->bound;
    DistMipNode *pushed_node = node;
    st = dmip_solver_heap_push(env, &s->local_heap, &node);
    if (st) {
      if (node) dmip_node_free(env, &node);
      return st;
    }
    cur->last_child_seq = pushed_node->seq;
    ++pushed;
    best_bound = std::min(best_bound, nb);
  }
  if (taken) *taken = pushed;
  if (best) *best = best_bound;
  return 0;
}

int dmip_steal_work(DistMipMaster *m, DistMipSolver *s, int kind) {
  if (!s->node) return 0;
  if (kind == 0) return dmip_grab_nodes(m, s, std::max<int64_t>(s->run_left, 0), nullptr, nullptr);
  int st = dmip_grab_active_cuts(m->env, s, m->cut_transfer, 0);
  if (st) return st;
  DistMipNode *node = s->node;
  node->bound = std::max(s->bound, node->bound);
  s->node = nullptr;
  st = dmip_heap_push(m->env, &m->node_heap, &node);
  if (st) {
    s->node = node;
    return st;
  }
  s->last_status = -1;
  s->bound = -DMIP_INF;
  s->total_nodes += s->run_nodes;
  s->total_iterations += s->run_iterations;
  s->run_nodes = s->run_left = s->run_iterations = 0;
  return 0;
}

int dmip_balance(DistMipMaster *m, int *done, Stopwatch *search_clock, int new_incumbent) {
  (void)search_clock;
  *done = 0;
  Environment *env = m->env;
  const int n = m->solver_count;
  const bool list_mode = m->balance_mode == 1;
  // 1. Charge the cycle: the largest work any solver did.
  int64_t charge = 0;
  for (int i = 0; i < n; ++i) charge = std::max(charge, m->solvers[i].charged_ticks);
  if (charge > 0 && m->work) clk_charge(m->work, static_cast<uint64_t>(charge));
  bool changed = false;
  DistMipBalanceList *heaps = &m->balance_heaps, *busy = &m->balance_busy;
  heaps->length = busy->length = 0;
  for (int i = 0; i < n; ++i) {
    DistMipSolver *s = &m->solvers[i];
    s->charged_ticks = 0;
    if (s->lost) continue;
    if (!s->node || s->local_heap.length != s->mark) changed = true;
    if (!list_mode) continue;
    if (s->local_heap.length > 0) {
      heaps->bound[heaps->length] = dmip_heap_best_bound(&s->local_heap);
      heaps->worker[heaps->length++] = i;
    }
    int64_t left = 0;
    dmip_solver_open_nodes(s, nullptr, &left);
    if (s->node && std::fabs(s->bound) < DMIP_INF && left > 1) {
      busy->bound[busy->length] = std::max(s->bound, s->node->bound);
      busy->worker[busy->length++] = i;
    }
  }
  // 2. Count and report.
  int64_t processed = 0, open = 0, iters = 0;
  dmip_count_nodes(m, &processed, &open, nullptr, nullptr, nullptr, &iters);
  m->nodes_done = processed;
  m->node_count = processed;
  m->nodes_left = open;
  m->iterations = iters;
  dmip_log_progress(m, new_incumbent);
  if (open == 0) {
    *done = 1;
    return 0;
  }
  // 3. Take work from solvers whose bound lags far behind the best open bound.
  double u = dmip_heap_best_bound(&m->node_heap);
  for (int i = 0; i < n; ++i) {
    const DistMipSolver *s = &m->solvers[i];
    if (s->local_heap.length > 0) u = std::min(u, dmip_heap_best_bound(&s->local_heap));
    if (s->node) u = std::min(u, std::max(s->bound, s->node->bound));
  }
  const int64_t share = std::min(m->nodes_per_move, move_share(open));
  int64_t stolen = 0;
  int st = 0;
  for (int i = 0; i < n && !st; ++i) {
    DistMipSolver *s = &m->solvers[i];
    if (!s->node) continue;
    const double mb = s->bound;
    const bool rule_allows = m->steal_rule != -1 && !(m->steal_rule == 2 && (s->node->flags & 1));
    if (rule_allows && u < DMIP_INF && mb > -DMIP_INF && std::fabs(mb) < DMIP_BOUND_INF &&
        m->steal_gap * std::fabs(u) < std::fabs(u - mb)) {
      const int kind = list_mode ? 1 : m->steal_rule;
      st = dmip_steal_work(m, s, kind);
      if (!st && kind != 0) {
        ++stolen;
        changed = true;
      }
    } else if (!list_mode) {
      st = dmip_grab_nodes(m, s, share, nullptr, nullptr);
    }
    // A worker found gone on the way leaves the run; its node goes to the others.
    int gone = 0;
    if (st) st = dmip_solver_gone(m, s, st, 1, &gone);
    if (gone) changed = true;
  }
  if (st) return st;
  if (!changed) return 0;
  // 4. Redistribute.
  DistMipNode **slots = nullptr;
  int64_t slot_count = 0, slot_next = 0;
  if (list_mode) {
    int64_t in_heaps = m->node_heap.length;
    for (int i = 0; i < n; ++i) in_heaps += m->solvers[i].local_heap.length;
    const int64_t want =
        std::max<int64_t>(0, std::min<int64_t>(static_cast<int64_t>(n) * m->nodes_per_move, m->move_cap) - in_heaps) +
        stolen;
    sort_balance_list(busy);
    const int64_t portion = std::max<int64_t>(10, (want + 9) / 10);
    int64_t got = 0;
    for (int32_t k = 0; k < busy->length && got < want; ++k) {
      DistMipSolver *s = &m->solvers[busy->worker[k]];
      if (!s->node || s->lost) continue;
      int64_t taken = 0;
      st = dmip_grab_nodes(m, s, std::min(portion, want - got), &taken, nullptr);
      int gone = 0;
      if (st) st = dmip_solver_gone(m, s, st, 1, &gone);
      if (st) return st;
      got += taken;
    }
  } else {
    const int64_t per = std::min<int64_t>(move_share(open) + 10, 210);
    slot_count = static_cast<int64_t>(n) * per;
    slots = mem_alloc_n<DistMipNode *>(env, slot_count);
    if (!slots) return VRNERR_NO_MEMORY;
    int64_t filled = 0;
    while (filled < slot_count && !st) {
      const int which = best_heap(m);
      if (which == -2) break;
      DistMipHeap *h = which == -1 ? &m->node_heap : &m->solvers[which].local_heap;
      DistMipNode *node = nullptr;
      st = dmip_heap_pop_live(h, m, &node);
      if (!st && node) slots[filled++] = node;
    }
    slot_count = filled;
  }
  for (int i = 0; i < n && !st; ++i) st = empty_local_heap(m, &m->solvers[i]);
  // Each idle solver gets one node, then the rest is dealt out over the solvers with work.
  int32_t *with_work = st ? nullptr : mem_alloc_n<int32_t>(env, n);
  if (!st && !with_work) st = VRNERR_NO_MEMORY;
  int32_t nwork = 0;
  auto next_node = [&](DistMipNode **node) -> int {
    *node = nullptr;
    if (!list_mode) {
      if (slot_next < slot_count) *node = slots[slot_next++];
      return 0;
    }
    while (m->node_heap.length > 0 && !*node) {
      const int rc = dmip_heap_pop_live(&m->node_heap, m, node);
      if (rc) return rc;
    }
    return 0;
  };
  for (int i = 0; i < n && !st; ++i) {
    DistMipSolver *s = &m->solvers[i];
    if (s->lost) continue;
    if (s->node) {
      with_work[nwork++] = i;
      continue;
    }
    DistMipNode *node = nullptr;
    st = next_node(&node);
    if (st || !node) continue;
    st = dmip_solver_heap_push(env, &s->local_heap, &node);
    if (st) {
      if (node) dmip_heap_push(env, &m->node_heap, &node);
      break;
    }
    with_work[nwork++] = i;
  }
  if (!st && nwork > 0) {
    for (int32_t k = 0;; k = (k + 1) % nwork) {
      DistMipNode *node = nullptr;
      st = next_node(&node);
      if (st || !node) break;
      DistMipSolver *s = &m->solvers[with_work[k]];
      st = dmip_solver_heap_push(env, &s->local_heap, &node);
      if (st) {
        if (node) dmip_heap_push(env, &m->node_heap, &node);
        break;
      }
    }
  }
  // Slots not dealt out go back to the master heap.
  for (; slot_next < slot_count; ++slot_next) {
    DistMipNode *node = slots[slot_next];
    const int rc = dmip_heap_push(env, &m->node_heap, &node);
    if (rc && !st) st = rc;
    if (rc && node && !node->pinned) dmip_node_free(env, &node);
  }
  mem_free(env->allocator, &slots);
  mem_free(env->allocator, &with_work);
  return st;
}
