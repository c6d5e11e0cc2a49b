// master: the master record of a distributed MIP run, its solvers, the
// nodes and row blocks that carry work, and the node heaps.
//
// A node heap is an array-based binary min-heap on the node bound (times the
// objective sense): the children of position k are 2k + 1 and 2k + 2, and of
// two children with equal bounds the second is taken.  A node lives in exactly
// one place (a heap, a solver, or pinned by its owner); its row blocks are
// shared with its parent's by reference count and released from the head of
// the chain until a block that is still referenced.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "distmip/master.h"
#include "problem/problem.h"

namespace {

// Starting capacity of each node heap. When it is full, heap_push grows it to 2 * 128 + 2 = 258
// slots.
constexpr int64_t kHeapSlots = 128;

Allocator *alloc_of(Environment *env) { return env->allocator; }

// The master's values before creation fills it.
DistMipMaster master_image() {
  // Fields not set below start as zero or null. dmip_master_free relies on this when
  // dmip_master_create fails halfway and hands it a partly filled master.
  DistMipMaster m{};
  m.objsen = 1.0;
  m.cut_transfer = -1;
  m.sent_cutoff = DMIP_INFINITY;
  m.global_info = vrndmglobalinfo_null;
  m.time_limit = DMIP_INFINITY;
  m.dettime_limit = DMIP_INFINITY;
  m.node_limit = DMIP_NO_LIMIT;
  m.solution_limit = DMIP_NO_LIMIT;
  m.iteration_limit = DMIP_NO_LIMIT;
  m.incumbent = DMIP_INFINITY;
  m.best_bound = -DMIP_INFINITY;
  m.cutoff = DMIP_INFINITY;
  m.node_count = -1;
  m.steal_rule = -1;
  m.balance_mode = 1;
  m.nodes_per_move = 16;
  m.move_cap = DMIP_NO_LIMIT;
  m.steal_gap = 0.05;
  return m;
}

// A solver's values before creation fills it.
DistMipSolver solver_image() {
  DistMipSolver s{};
  s.limits.tick_limit = DMIP_NO_LIMIT;
  s.limits.seconds_budget = DMIP_INFINITY;
  s.started_cutoff = DMIP_INFINITY;
  s.last_status = -1;
  s.bound = -DMIP_INFINITY;
  s.mark = -1;
  s.last_cutoff = DMIP_INFINITY;
  s.incumbent = DMIP_INFINITY;
  s.reported_incumbent = DMIP_INFINITY;
  return s;
}

// A node's values before it is filled.
DistMipNode node_image() {
  DistMipNode n{};
  // A negative seq marks a node that has not been numbered yet; heap_push gives it a number on its
  // first push.
  n.seq = -1;
  n.parent_seq = -1;
  n.last_child_seq = -1;
  n.prev_sibling_seq = -1;
  n.bound = -DMIP_INFINITY;
  n.usable = 1;
  return n;
}

// Lets go of a node held by a heap or a solver. A pinned node is only forgotten here, because its
// owner still uses it and remains responsible for freeing it.
void drop_node(Environment *env, DistMipNode **node_p) {
  if (!*node_p) return;
  if ((*node_p)->pinned) {
    *node_p = nullptr;
    return;
  }
  dmip_node_free(env, node_p);
}

// Frees this one block whatever its reference count and does not follow next. A caller walking a
// chain must read next beforehand.
void rowblock_free_one(Allocator *a, DistMipRowBlock **b_p) {
  DistMipRowBlock *b = *b_p;
  mem_free(a, &b->rhs);
  mem_free(a, &b->sense);
  mem_free(a, &b->beg);
  mem_free(a, &b->ind);
  mem_free(a, &b->val);
  mem_free(a, b_p);
}

// A row block with room for the rows and nonzeros (count and nnz set to them).
DistMipRowBlock *rowblock_create(Environment *env, int32_t rows, VRNLONG nnz) {
  Allocator *a = alloc_of(env);
  // Zeroed memory leaves the array pointers null, so the failure path below can hand a partly
  // built block to rowblock_free_one.
  DistMipRowBlock *b = static_cast<DistMipRowBlock *>(mem_calloc(a, 1, sizeof(DistMipRowBlock)));
  if (!b) return nullptr;
  b->count = rows;
  b->nnz = nnz;
  b->refs = 1;
  b->row_space = rows;
  b->nz_space = nnz;
  b->rhs = mem_alloc_n<double>(env, rows);
  b->sense = mem_alloc_n<char>(env, rows);
  // One entry more than the rows, for the end of the last row. The sum is made in 64 bits so that
  // it cannot overflow at the largest row count.
  b->beg = mem_alloc_n<VRNLONG>(env, static_cast<int64_t>(rows) + 1);
  b->ind = mem_alloc_n<int32_t>(env, nnz);
  b->val = mem_alloc_n<double>(env, nnz);
  if (!b->rhs || !b->sense || !b->beg || !b->ind || !b->val) {
    rowblock_free_one(a, &b);
    return nullptr;
  }
  // Only the first start is set here; whoever fills the block writes the other starts and the
  // closing entry.
  b->beg[0] = 0;
  return b;
}

// Shifts larger parents down into the gap and stores the node once at the end. The strict
// comparison stops at an equal parent, so a new node does not overtake one with the same bound on
// its path.
void sift_up(DistMipHeap *heap, int64_t i) {
  DistMipNode **items = heap->items;
  DistMipNode *node = items[i];
  while (i > 0) {
    const int64_t parent = (i - 1) / 2;
    if (!(node->bound < items[parent]->bound)) break;
    items[i] = items[parent];
    i = parent;
  }
  items[i] = node;
}

// Restores the heap order at position i, provided both subtrees below it are already heaps. With 5
// at the root and children 3 and 4, the 3 moves up and the 5 continues from position 1.
void sift_down(DistMipHeap *heap, int64_t i) {
  DistMipNode **items = heap->items;
  const int64_t n = heap->length;
  DistMipNode *node = items[i];
  for (;;) {
    int64_t c = 2 * i + 1;
    if (c >= n) break;
    if (c + 1 < n && items[c + 1]->bound <= items[c]->bound) ++c;   // equal children: the second
    if (!(items[c]->bound < node->bound)) break;
    items[i] = items[c];
    i = c;
  }
  items[i] = node;
}

// On success the heap takes the node and the caller's pointer becomes null. When the array cannot
// grow, the pointer is left alone and the caller still owns the node.
int heap_push(Environment *env, DistMipHeap *heap, DistMipNode **node_p) {
  if (heap->length >= heap->capacity) {
    // The added 2 makes growth work from capacity 0 as well, the state dmip_heap_free leaves
    // behind.
    const int64_t want = 2 * heap->capacity + 2;
    if (!mem_resize_n(alloc_of(env), &heap->items, want)) return VRNERR_NO_MEMORY;
    heap->capacity = want;
  }
  DistMipNode *node = *node_p;
  // A node is numbered only once, from the counter of the first heap it enters, and keeps that
  // number when it is pushed onto another heap.
  if (node->seq < 0) node->seq = heap->seq++;
  heap->items[heap->length++] = node;
  sift_up(heap, heap->length - 1);
  *node_p = nullptr;
  return 0;
}

// Ownership of the top node passes to the caller. The last item fills the root and sinks to its
// place; when the heap held a single node there is nothing to move.
DistMipNode *heap_pop(DistMipHeap *heap) {
  if (heap->length <= 0) return nullptr;
  DistMipNode *top = heap->items[0];
  --heap->length;
  if (heap->length > 0) {
    heap->items[0] = heap->items[heap->length];
    sift_down(heap, 0);
  }
  return top;
}

int heap_init(Environment *env, DistMipHeap *heap) {
  *heap = DistMipHeap{};
  heap->items = mem_alloc_n<DistMipNode *>(env, kHeapSlots);
  if (!heap->items) return VRNERR_NO_MEMORY;
  heap->capacity = kHeapSlots;
  return 0;
}

// The fallback is returned explicitly on failure, so it does not matter what the failed read left
// in v. The two readers below work the same way.
int read_int(Environment *env, int number, int32_t fallback) {
  int32_t v = fallback;
  return prm_get_int(env, number, &v) == 0 ? v : fallback;
}
int64_t read_long(Environment *env, int number, int64_t fallback) {
  int64_t v = fallback;
  return prm_get_long(env, number, &v) == 0 ? v : fallback;
}
double read_double(Environment *env, int number, double fallback) {
  double v = fallback;
  return prm_get_double(env, number, &v) == 0 ? v : fallback;
}

// Cancels and joins a solver's open request, frees its problem and queued nodes.
void solver_release(Environment *env, DistMipSolver *s) {
  // An open request is cancelled and then joined before the problem it was started on is freed, so
  // no run is left working on a freed problem.
  if (s->request) {
    const RemoteOnlyTable *t = dmip_remote_table(s->env);
    dmip_remote_cancel(s->env, s->request);
    if (t && t->join) t->join(s->env, &s->request);
    s->request = nullptr;
  }
  if (s->lp && s->env) {
    VRNLfreeprob(s->env, &s->lp);
    std::fflush(stdout);
  }
  s->lp = nullptr;
  drop_node(env, &s->node);
  dmip_heap_free(env, &s->local_heap);
}

}  // namespace

const DistMipGlobalInfo vrndmglobalinfo_null = {};

// Builds the master in stages. Once the solver array exists, every failure goes through
// dmip_master_free, which copes with any stage reached, and *out stays null unless everything
// succeeded.
int dmip_master_create(Environment *env, vrnlp *lp, const WorkerSet *workers, DistMipMaster **out) {
  *out = nullptr;
  Allocator *a = alloc_of(env);
  DistMipMaster *m = static_cast<DistMipMaster *>(mem_calloc(a, 1, sizeof(DistMipMaster)));
  if (!m) return VRNERR_NO_MEMORY;
  *m = master_image();
  m->env = env;
  m->lp = lp;
  m->workers = workers;
  // The cutoff is kept in the user's sense, so a maximization reads 2006 and falls back to -1e75.
  // dmip_heap_pop_live multiplies it by the master's objsen; with -1 that fallback becomes 1e75,
  // which cuts nothing.
  m->cutoff = lp_get_objsen(lp) >= 0 ? read_double(env, 2007, 1e75) : read_double(env, 2006, -1e75);
  m->time_limit = read_double(env, 1039, 1e75);
  m->dettime_limit = read_double(env, 1127, 1e75);
  m->node_limit = read_long(env, 2017, DMIP_NO_LIMIT);
  m->iteration_limit = read_long(env, 2133, DMIP_NO_LIMIT);
  m->solution_limit = read_long(env, 2015, DMIP_NO_LIMIT);
  m->work = env->counters && env->counters->current ? env->counters->current : clk_get_default_counter();
  m->opportunistic = read_int(env, 1109, 0) < 0 ? 1 : 0;

  int status = 0;
  const int count = workers ? workers->count : 0;
  // At least one element is requested, so that a null result means a lack of memory even when
  // there are no workers.
  m->solvers = static_cast<DistMipSolver *>(mem_calloc(a, count > 0 ? count : 1, sizeof(DistMipSolver)));
  if (!m->solvers) {
    mem_free(a, &m);
    return VRNERR_NO_MEMORY;
  }
  int made = 0;
  for (; made < count; ++made) {
    DistMipSolver *s = &m->solvers[made];
    *s = solver_image();
    // A solver whose heap could not be made is not counted in made, since it holds nothing to
    // release yet.
    status = heap_init(env, &s->local_heap);
    if (status) break;
    s->env = workers->envs[made];
    status = VRNLsetintparam(s->env, 2116, -1);
    s->number = made;
    s->master = m;
    if (status) {
      // This solver already has its heap, so it is counted although its set-up failed; otherwise
      // dmip_master_free would pass over it and leak the heap.
      ++made;
      break;
    }
  }
  m->solver_count = made;
  if (!status && count > 0) {
    // The worker group spans all environments but is created through the first solver's table,
    // which dmip_master_free uses again to free it.
    const RemoteOnlyTable *t = dmip_remote_table(m->solvers[0].env);
    status = t && t->group_create ? t->group_create(workers->envs, count, &m->worker_group)
                                  : VRNERR_UNSUPPORTED_OPERATION;
  }
  if (!status) status = heap_init(env, &m->node_heap);
  if (!status) {
    m->cut_transfer = read_int(env, 2160, -1);
    m->steal_rule = read_int(env, 2161, -1);
    m->balance_mode = read_int(env, 2162, 1);
    m->nodes_per_move = read_long(env, 2166, 16);
    m->move_cap = read_long(env, 2167, DMIP_NO_LIMIT);
    m->steal_gap = read_double(env, 2169, 0.05);
    if (m->balance_mode == 1) {
      // The balance lists are needed only in mode 1 and have one slot per worker. In the other
      // modes their pointers stay null.
      for (DistMipBalanceList *list : {&m->balance_heaps, &m->balance_busy}) {
        list->bound = mem_alloc_n<double>(env, count);
        list->worker = mem_alloc_n<int32_t>(env, count);
        if (!list->bound || !list->worker) status = VRNERR_NO_MEMORY;
      }
    }
  }
  if (status) {
    dmip_master_free(env, &m);
    return status;
  }
  *out = m;
  return 0;
}

double dmip_user_sense(const DistMipMaster *m) { return m->lp && lp_get_objsen(m->lp) < 0 ? -1.0 : 1.0; }

// Also frees a master that was only partly created. The worker environments are borrowed from the
// worker set and are not closed here, so they must still be open when this runs.
void dmip_master_free(Environment *env, DistMipMaster **master_p) {
  if (!master_p || !*master_p) return;
  DistMipMaster *m = *master_p;
  Allocator *a = alloc_of(env);
  dmip_heap_free(env, &m->node_heap);
  dmip_candidates_clear(env, &m->cands);
  mem_free(a, &m->cands.candidates);
  mem_free(a, &m->incumbent_x);
  mem_free(a, &m->lower_tags);
  mem_free(a, &m->root_lb);
  mem_free(a, &m->col_index);
  mem_free(a, &m->uncrush_x);
  mem_free(a, &m->progress_x);
  dmip_global_info_free(env, &m->global_info);
  // The group goes before the solvers, because freeing it needs the environment stored in the
  // first solver.
  if (m->worker_group && m->solver_count > 0) {
    const RemoteOnlyTable *t = dmip_remote_table(m->solvers[0].env);
    if (t && t->group_free) t->group_free(&m->worker_group);
  }
  m->worker_group = nullptr;
  for (int i = m->solver_count - 1; i >= 0; --i) solver_release(env, &m->solvers[i]);
  mem_free(a, &m->solvers);
  DistMipGrabBuffers *g = &m->grab;
  mem_free(a, &g->node_bound);
  mem_free(a, &g->node_bound_beg);
  mem_free(a, &g->node_row_beg);
  mem_free(a, &g->bound_ind);
  mem_free(a, &g->bound_val);
  mem_free(a, &g->bound_type);
  mem_free(a, &g->rhs);
  mem_free(a, &g->sense);
  mem_free(a, &g->row_beg);
  mem_free(a, &g->row_ind);
  mem_free(a, &g->row_val);
  mem_free(a, &m->work_lb);
  mem_free(a, &m->work_ub);
  mem_free(a, &m->scratch_ind);
  mem_free(a, &m->scratch_val);
  mem_free(a, &m->scratch_type);
  for (DistMipBalanceList *list : {&m->balance_heaps, &m->balance_busy}) {
    mem_free(a, &list->bound);
    mem_free(a, &list->worker);
  }
  mem_free(a, master_p);
}

// Arrays are made only for counts above zero and are otherwise null; nnz is ignored when there are
// no rows. The contents of the arrays are left for the caller to fill.
int dmip_node_create(Environment *env, int32_t nbounds, int32_t nrows, VRNLONG nnz, DistMipNode **out) {
  *out = nullptr;
  Allocator *a = alloc_of(env);
  DistMipNode *n = static_cast<DistMipNode *>(mem_calloc(a, 1, sizeof(DistMipNode)));
  if (!n) return VRNERR_NO_MEMORY;
  *n = node_image();
  if (nbounds > 0) {
    n->nbounds = nbounds;
    n->bound_index = mem_alloc_n<int32_t>(env, nbounds);
    n->bound_value = mem_alloc_n<double>(env, nbounds);
    n->bound_type = mem_alloc_n<char>(env, nbounds);
    if (!n->bound_index || !n->bound_value || !n->bound_type) {
      dmip_node_free(env, &n);
      return VRNERR_NO_MEMORY;
    }
  }
  if (nrows > 0) {
    n->rows = rowblock_create(env, nrows, nnz);
    if (!n->rows) {
      dmip_node_free(env, &n);
      return VRNERR_NO_MEMORY;
    }
  }
  *out = n;
  return 0;
}

// Frees the node without looking at pinned; drop_node is the variant that respects it. The row
// chains lose only this node's reference and survive if other nodes share them.
void dmip_node_free(Environment *env, DistMipNode **node_p) {
  if (!node_p || !*node_p) return;
  DistMipNode *n = *node_p;
  Allocator *a = alloc_of(env);
  mem_free(a, &n->bound_index);
  mem_free(a, &n->bound_value);
  mem_free(a, &n->bound_type);
  dmip_rowblock_release(env, &n->rows);
  dmip_rowblock_release(env, &n->user_cuts);
  mem_free(a, node_p);
}

// Each block holds one reference on its next. If a child's block has 1 reference and the parent's
// block behind it has 2, the child's is freed, the parent's drops to 1 and the walk stops, leaving
// the rest of the chain alone.
void dmip_rowblock_release(Environment *env, DistMipRowBlock **head_p) {
  if (!head_p) return;
  Allocator *a = alloc_of(env);
  DistMipRowBlock *b = *head_p;
  *head_p = nullptr;
  while (b) {
    if (--b->refs > 0) break;
    DistMipRowBlock *next = b->next;
    rowblock_free_one(a, &b);
    b = next;
  }
}

// Copies a whole chain into the single row block of a new node without bounds. The chain is only
// read and its reference counts do not change. A chain without rows gives 0 with *out still null,
// so callers must test the pointer as well as the status.
int dmip_flatten_rows(Environment *env, const DistMipRowBlock *head, DistMipNode **out) {
  *out = nullptr;
  int64_t rows = 0, blocks = 0;
  VRNLONG nnz = 0;
  for (const DistMipRowBlock *b = head; b; b = b->next) {
    rows += b->count;
    nnz += b->nnz;
    ++blocks;
  }
  if (rows <= 0) return 0;
  // A row block counts its rows in 32 bits, so a larger total cannot be represented and is refused
  // before the cast.
  if (rows > INT32_MAX) return VRNERR_NO_MEMORY;
  DistMipNode *n = nullptr;
  int status = dmip_node_create(env, 0, static_cast<int32_t>(rows), nnz, &n);
  if (status) return status;
  // The chain runs newest first: copy from its last block (the oldest) to its head.
  const DistMipRowBlock **order = mem_alloc_n<const DistMipRowBlock *>(env, blocks);
  if (!order) {
    dmip_node_free(env, &n);
    return VRNERR_NO_MEMORY;
  }
  int64_t k = blocks;
  for (const DistMipRowBlock *b = head; b; b = b->next) order[--k] = b;
  DistMipRowBlock *f = n->rows;
  int64_t r = 0;
  VRNLONG z = 0;
  for (k = 0; k < blocks; ++k) {
    const DistMipRowBlock *b = order[k];
    if (b->count > 0) {
      std::memcpy(f->rhs + r, b->rhs, sizeof(double) * static_cast<size_t>(b->count));
      std::memcpy(f->sense + r, b->sense, static_cast<size_t>(b->count));
      // Row starts are relative to their own block and are shifted by the nonzeros copied so far.
      // An older block with starts 0, 3 and 5 nonzeros, then a newer one-row block with 3, gives
      // starts 0, 3, 5 and the closing entry 8.
      for (int32_t i = 0; i < b->count; ++i) f->beg[r + i] = b->beg[i] + z;
    }
    if (b->nnz > 0) {
      std::memcpy(f->ind + z, b->ind, sizeof(int32_t) * static_cast<size_t>(b->nnz));
      std::memcpy(f->val + z, b->val, sizeof(double) * static_cast<size_t>(b->nnz));
    }
    r += b->count;
    z += b->nnz;
  }
  f->beg[r] = z;
  mem_free(alloc_of(env), &order);
  *out = n;
  return 0;
}

int dmip_heap_push(Environment *env, DistMipHeap *heap, DistMipNode **node_p) {
  return heap_push(env, heap, node_p);
}

int dmip_solver_heap_push(Environment *env, DistMipHeap *heap, DistMipNode **node_p) {
  return heap_push(env, heap, node_p);
}

// Takes at most one node off the heap. *out is null both when the heap was empty and when the
// popped node was cut off, and the status is 0 in each case, so a null node does not prove that
// the heap is exhausted.
int dmip_heap_pop_live(DistMipHeap *heap, DistMipMaster *master, DistMipNode **out) {
  *out = nullptr;
  DistMipNode *node = heap_pop(heap);
  if (!node) return 0;
  const double inc = master->incumbent;
  // The tolerance keeps nodes that are level with the incumbent or worse by a hair: for an
  // incumbent of 1000 the cut lies about 1e-7 above it. Without an incumbent, only the cutoff
  // parameter can discard a node.
  double cut = inc < DMIP_INFINITY ? inc + 1e-10 + 1e-10 * std::fabs(inc) : DMIP_INFINITY;
  const double param_cut = master->objsen * master->cutoff;
  if (param_cut < cut) cut = param_cut;
  if (std::fabs(cut) < DMIP_INFINITY && node->bound < DMIP_INFINITY && node->bound >= cut + 1e-13) {
    drop_node(master->env, &node);
    return 0;
  }
  *out = node;
  return 0;
}

// Drops the nodes whose bound is at or above prune_value and returns how many left the heap,
// pinned ones included. The survivors are packed to the front in place.
int64_t dmip_heap_prune(Environment *env, DistMipHeap *heap, double prune_value) {
  int64_t kept = 0;
  const int64_t n = heap->length;
  for (int64_t i = 0; i < n; ++i) {
    DistMipNode *node = heap->items[i];
    if (node->bound < prune_value) {
      heap->items[kept++] = node;
    } else {
      drop_node(env, &node);
    }
  }
  heap->length = kept;
  // Packing breaks the heap order, so it is rebuilt from the last parent back to the root, which
  // gives sift_down valid subtrees at each step. With 5 nodes kept it starts at position 1; with 0
  // or 1 it does nothing.
  for (int64_t i = kept / 2 - 1; i >= 0; --i) sift_down(heap, i);
  return n - kept;
}

// The root holds the smallest bound. An empty heap answers infinity, so it never wins when the
// minimum over several heaps is taken.
double dmip_heap_best_bound(const DistMipHeap *heap) {
  return heap->length > 0 ? heap->items[0]->bound : DMIP_INFINITY;
}

// Leaves an empty heap that can be pushed to again, since heap_push allocates from capacity 0. The
// seq counter is not reset.
void dmip_heap_free(Environment *env, DistMipHeap *heap) {
  for (int64_t i = 0; i < heap->length; ++i) drop_node(env, &heap->items[i]);
  heap->length = 0;
  mem_free(alloc_of(env), &heap->items);
  heap->capacity = 0;
}

// The links are stored in the solver itself, so a solver can be in only one list at a time and
// must be removed from its old list before it is appended here.
void dmip_list_append(DistMipSolverList *list, DistMipSolver *s) {
  s->prev = list->tail;
  s->next = nullptr;
  if (list->tail) list->tail->next = s;
  else list->head = s;
  list->tail = s;
  ++list->count;
}

// The solver must be in this very list: at either end the list's own head or tail is rewritten and
// the count drops without a check.
void dmip_list_remove(DistMipSolverList *list, DistMipSolver *s) {
  if (s->prev) s->prev->next = s->next;
  else list->head = s->next;
  if (s->next) s->next->prev = s->prev;
  else list->tail = s->prev;
  s->prev = s->next = nullptr;
  --list->count;
}

// Appends the solvers behind those already in the target and keeps their order. The lists must be
// distinct, because with the same list on both sides the head would never become null.
void dmip_list_move_all(DistMipSolverList *from, DistMipSolverList *to) {
  while (from->head) {
    DistMipSolver *s = from->head;
    dmip_list_remove(from, s);
    dmip_list_append(to, s);
  }
}
