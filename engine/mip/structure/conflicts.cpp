// conflicts: the clause pool, the per-thread watch index over it, clause
// propagation by two watched literals, conflict analysis at infeasible or cut-off
// nodes and the exchange of learned clauses between pools.
//
// Watches.  Each attached clause k of a graph keeps up to two literal positions
// (watch1[k], watch2[k]) that were not false when last examined; k sits in the
// watch-1 list of (side, column) of its watch-1 literal and likewise for watch 2.
// A bound change that can make a literal of (side, column) false wakes exactly
// the clauses of those two lists; an examined clause looks for replacement
// watches by one circular scan that starts behind its old watches, forces its
// last open literal when all others are false, and reports a conflict when none
// is left.
#include "mip/structure/conflicts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "lpopt/lpopt.h"
#include "mip/structure/cover_probe.h"
#include "runtime/runtime.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "presolve/presolve.h"
#include "problem/problem.h"

namespace {

// Remembered bounds start at plus and minus this value, so in the first comparison after creation
// a column bound of smaller size counts as changed and wakes the clauses that watch the column.
constexpr double kInfiniteWatchBound = 1e75;
constexpr int kFirstClauseSlots = 50;
constexpr int64_t kFirstLiteralSlots = 500;
// Literal arrays double up to this many slots. Beyond it they grow to exactly the count asked for,
// which trades more frequent resizing for less unused memory in a large pool.
constexpr int64_t kLiteralDoublingLimit = 1050000;
// Twice this value is 2147483644, which still fits a 32-bit int; a larger capacity must not be
// doubled.
constexpr int kCapacityDoublingLimit = 1073741822;

template <class T> bool grow_array(Environment *env, T **p, int64_t n) { return mem_resize_n(env->allocator, p, n); }
template <class T> void free_array(Environment *env, T **p) { mem_free_ptr(env->allocator, p); }

// The capacity that holds `need` clauses, from `old` by doubling.
int grown_capacity(int old, int need) {
  // The product is formed in 64 bits so that the comparison itself cannot overflow. From 50 slots
  // a need of 51 gives 100, while a need of 130 gives 130, because one doubling would not be
  // enough.
  if (old > kCapacityDoublingLimit || 2 * static_cast<int64_t>(old) < need) return need;
  return 2 * old;
}

inline WorkCounter *counter_of(Environment *env) { return env_counter(env); }

// Reads the literal at an absolute position in the pool's literal arrays, not at an offset within
// its clause. The result is 1 for true, -1 for false and 0 for open under the bounds l and u. A
// pool without a value array takes the value from the sense: 0 for '0', 1 otherwise.
inline int literal_state_at(const ConflictPool *p, int64_t pos, const double *l, const double *u) {
  const int j = p->literal_column[pos];
  const char s = p->literal_sense[pos];
  const double v = p->literal_value ? p->literal_value[pos] : (s == '0' ? 0.0 : 1.0);
  return mip_clause_literal_state(s, v, l[j], u[j]);
}

// ---- watch lists -------------------------------------------------------------------

struct WatchLinks {
  // One family of doubly linked lists threaded through the clauses. The heads are indexed by side
  // and column, next and prev by clause, and -1 ends a list. A clause can be in at most one list
  // of a family, which is why the two watches need separate families.
  int32_t **head;   // head[side]
  int32_t *next;
  int32_t *prev;
};

inline WatchLinks links1(ConflictGraph *g) { return {g->head1, g->next1, g->prev1}; }
inline WatchLinks links2(ConflictGraph *g) { return {g->head2, g->next2, g->prev2}; }

// Puts clause k at the front of the list of its literal's side and column. The caller must have
// taken k out of this family before, since next[k] and prev[k] are overwritten. A literal of
// unknown sense has no side and is not linked.
void link_watch(const ConflictPool *p, WatchLinks w, int k, int64_t pos) {
  const int side = mip_clause_literal_side(p->literal_sense[pos]);
  if (side < 0) return;
  int32_t &head = w.head[side][p->literal_column[pos]];
  w.next[k] = head;
  w.prev[k] = -1;
  if (head >= 0) w.prev[head] = k;
  head = k;
}

// Takes clause k out of the list it was linked into through the same literal position. The column
// and sense at pos must still be those of the time of linking, otherwise the wrong head would be
// updated; unlinking therefore has to come before the pool moves or overwrites its literals.
void unlink_watch(const ConflictPool *p, WatchLinks w, int k, int64_t pos) {
  const int side = mip_clause_literal_side(p->literal_sense[pos]);
  if (side < 0) return;
  int32_t &head = w.head[side][p->literal_column[pos]];
  const int nx = w.next[k], pv = w.prev[k];
  if (head == k) head = nx;
  if (pv >= 0) w.next[pv] = nx;
  if (nx >= 0) w.prev[nx] = pv;
  w.next[k] = w.prev[k] = -1;
}

// Queues the clauses of the watch lists of (side, column); 3 units per clause.
void wake_lists(ConflictGraph *g, int side, int column, WorkCounter *wc) {
  uint64_t work = 2;
  for (int k = g->head1[side][column]; k >= 0; k = g->next1[k]) {
    // The mark shows that the clause is already queued, so a clause found through both of its
    // watches is examined once.
    if (!g->queue_marks[k]) mip_queue_push(&g->queue, k);
    work += 3;
  }
  for (int k = g->head2[side][column]; k >= 0; k = g->next2[k]) {
    if (!g->queue_marks[k]) mip_queue_push(&g->queue, k);
    work += 3;
  }
  clk_charge(wc, work);
}

// Hits the clauses of one column range of the pool's index: a clause already in
// the hit queue is tagged with mark 2.
void hit_range(ConflictGraph *g, const ConflictPool *p, const int64_t *begin, int column, WorkCounter *wc) {
  // A pool without a column index, or a graph without hit arrays, records no hits, so callers can
  // pass either without testing first.
  if (!begin || !p->column_clauses || !g->hit_marks) return;
  uint64_t work = 2;
  for (int64_t e = begin[column]; e < begin[column + 1]; ++e) {
    const int k = p->column_clauses[e];
    work += 3;
    // The index can name clauses the hit queue has no room for yet, because the pool may have
    // grown since the graph was last fitted to it. Such clauses are passed over rather than
    // written past the mark array.
    if (k >= g->hits.capacity) continue;
    // The first hit queues the clause and the second raises its mark to 2, which is how
    // mip_conflict_graph_next_double_hit later tells clauses hit at least twice from those hit
    // once.
    if (g->hit_marks[k])
      g->hit_marks[k] = 2;
    else
      mip_queue_push(&g->hits, k);
  }
  clk_charge(wc, work);
}

// ---- graph storage -------------------------------------------------------------------

void free_probe_work(Environment *env, ConflictProbeWork **w_p) {
  ConflictProbeWork *w = *w_p;
  if (!w) return;
  for (int32_t *&a : w->ints) free_array(env, &a);
  for (double *&a : w->doubles) free_array(env, &a);
  mem_free_ptr(env->allocator, w_p);
}

// Also runs on a half-built graph after a failed allocation. That works because the structure is
// zeroed before its arrays are allocated, so the arrays not reached yet are null.
void free_graph_arrays(Environment *env, ConflictGraph *g) {
  free_array(env, &g->seen_lower);
  free_array(env, &g->seen_upper);
  free_array(env, &g->watch1);
  free_array(env, &g->watch2);
  for (int s = 0; s < 2; ++s) {
    free_array(env, &g->head1[s]);
    free_array(env, &g->head2[s]);
  }
  free_array(env, &g->next1);
  free_array(env, &g->next2);
  free_array(env, &g->prev1);
  free_array(env, &g->prev2);
  free_array(env, &g->queue_marks);
  free_array(env, &g->queue_items);
  free_array(env, &g->activity);
  free_array(env, &g->hit_marks);
  free_array(env, &g->hit_items);
  free_probe_work(env, &g->probe_work);
}

// Grows the per-clause arrays to hold `need` clauses; the queues follow the
// arrays in every case (a failed growth leaves them at the old capacity).
int grow_graph(Environment *env, ConflictGraph *g, int need) {
  // Watch positions, links, marks and queue items grow together, so one capacity describes the
  // whole set. The activity and hit arrays grow along only when the graph was made with them.
  if (need <= g->capacity) return 0;
  const int cap = grown_capacity(g->capacity, need);
  bool ok = grow_array(env, &g->watch1, cap) && grow_array(env, &g->watch2, cap) &&
            grow_array(env, &g->next1, cap) && grow_array(env, &g->next2, cap) &&
            grow_array(env, &g->prev1, cap) && grow_array(env, &g->prev2, cap) &&
            grow_array(env, &g->queue_marks, cap) && grow_array(env, &g->queue_items, cap);
  if (ok && g->activity) ok = grow_array(env, &g->activity, cap);
  if (ok && g->hit_marks) ok = grow_array(env, &g->hit_marks, cap) && grow_array(env, &g->hit_items, cap);
  WorkCounter *wc = counter_of(env);
  // A resize may have moved some arrays before a later one failed. The queues are therefore handed
  // the current pointers on failure too, with the old capacity, and g->capacity rises only once
  // the whole set has grown.
  const int reached = ok ? cap : g->capacity;
  mip_queue_grow(&g->queue, reached, g->queue_items, g->queue_marks, wc);
  if (g->hit_marks) mip_queue_grow(&g->hits, reached, g->hit_items, g->hit_marks, wc);
  if (!ok) return VRNERR_NO_MEMORY;
  g->capacity = cap;
  return 0;
}

// Attaches clauses nwatched .. nclauses-1: no watches, no links, activity 0,
// queued unless marked.
int attach_clauses(Environment *env, ConflictGraph *g, const ConflictPool *p) {
  // New clauses are queued without watches, and the next propagation finds their watches by
  // scanning them. Until then no bound change can wake them, so the queue entry is what guarantees
  // the first look.
  if (g->nwatched >= p->nclauses) return 0;
  if (int st = grow_graph(env, g, p->nclauses)) return st;
  for (int i = g->nwatched; i < p->nclauses; ++i) {
    g->watch1[i] = g->watch2[i] = -1;
    g->next1[i] = g->next2[i] = g->prev1[i] = g->prev2[i] = -1;
    if (g->activity) g->activity[i] = 0.0;
    if (!g->queue_marks[i]) mip_queue_push(&g->queue, i);
  }
  clk_charge(counter_of(env), 11 * static_cast<uint64_t>(p->nclauses - g->nwatched));
  g->nwatched = p->nclauses;
  return 0;
}

void clear_heads(ConflictGraph *g) {
  for (int s = 0; s < 2; ++s)
    for (int j = 0; j < g->ncols; ++j) g->head1[s][j] = g->head2[s][j] = -1;
}

// ---- pool storage -----------------------------------------------------------------------

void free_pool_arrays(Environment *env, ConflictPool *p) {
  free_array(env, &p->clause_begin);
  free_array(env, &p->clause_end);
  free_array(env, &p->literal_column);
  free_array(env, &p->literal_value);
  free_array(env, &p->literal_sense);
  free_array(env, &p->score_lower);
  free_array(env, &p->score_upper);
  free_array(env, &p->column_begin_lower);
  free_array(env, &p->column_begin_upper);
  free_array(env, &p->column_clauses);
}

// Clauses lie one behind the other without gaps, so the end of the last clause is the number of
// literal slots in use. Appending at this position and packing on compaction keep that true.
inline int64_t literal_total(const ConflictPool *p) { return p->nclauses > 0 ? p->clause_end[p->nclauses - 1] : 0; }

// The value array over all literal slots, existing literals 0 for '0', 1 otherwise.
int make_value_array(Environment *env, ConflictPool *p) {
  // Nothing is done when the array exists. The literals already stored get the values that
  // literal_state_at assumed for them, so their meaning does not change when the array appears.
  if (p->literal_value) return 0;
  auto *v = mem_alloc_n<double>(env, std::max<int64_t>(p->literal_capacity, 1));
  if (!v) return VRNERR_NO_MEMORY;
  const int64_t t = literal_total(p);
  for (int64_t i = 0; i < t; ++i) v[i] = p->literal_sense[i] == '0' ? 0.0 : 1.0;
  p->literal_value = v;
  return 0;
}

}  // namespace

// ---- literals ------------------------------------------------------------------------------

int mip_clause_literal_state(char sense, double value, double l, double u) {
  // The same tolerance divides true from false at each sense, so a literal on a fixed column is
  // never open. For sense 'G' with value 4, the bounds [4, 9] give true, [0, 3] give false and [0,
  // 9] give open. An unknown sense stays open whatever the bounds are.
  switch (sense) {
    case '0':
      return u <= CLAUSE_ZERO_TOL ? 1 : (l > CLAUSE_ZERO_TOL ? -1 : 0);
    case '1':
      return l >= CLAUSE_ONE_TOL ? 1 : (u < CLAUSE_ONE_TOL ? -1 : 0);
    case 'L':
      return u <= value + CLAUSE_BOUND_TOL ? 1 : (l > value + CLAUSE_BOUND_TOL ? -1 : 0);
    case 'G':
      return l >= value - CLAUSE_BOUND_TOL ? 1 : (u < value - CLAUSE_BOUND_TOL ? -1 : 0);
    default:
      return 0;
  }
}

// The side names the bound change that can make a literal false. On side 0 are the literals that
// ask for a small value ('0' and 'L'), which a rising lower bound breaks. On side 1 are those that
// ask for a large value ('1' and 'G'), which a falling upper bound breaks.
int mip_clause_literal_side(char sense) {
  if (sense == '0' || sense == 'L') return 0;
  if (sense == '1' || sense == 'G') return 1;
  return -1;
}

// ---- graph operations ---------------------------------------------------------------------

int mip_conflict_graph_alloc(Environment *env, ConflictGraph **out, int ncols, int capacity, int with_activity,
                             int with_hits) {
  auto *g = static_cast<ConflictGraph *>(mem_alloc(env->allocator, sizeof(ConflictGraph)));
  if (!g) return VRNERR_NO_MEMORY;
  std::memset(static_cast<void *>(g), 0, sizeof(ConflictGraph));
  g->ncols = ncols;
  g->capacity = capacity;
  // Arrays get at least one element, so that a graph with no columns or no clauses does not ask
  // for zero bytes and then take a null answer for lack of memory.
  const int64_t n = std::max(ncols, 1), c = std::max(capacity, 1);
  bool ok = (g->seen_lower = mem_alloc_n<double>(env, n)) && (g->seen_upper = mem_alloc_n<double>(env, n)) &&
            (g->watch1 = mem_alloc_n<int64_t>(env, c)) && (g->watch2 = mem_alloc_n<int64_t>(env, c)) &&
            (g->head1[0] = mem_alloc_n<int32_t>(env, n)) && (g->head1[1] = mem_alloc_n<int32_t>(env, n)) &&
            (g->head2[0] = mem_alloc_n<int32_t>(env, n)) && (g->head2[1] = mem_alloc_n<int32_t>(env, n)) &&
            (g->next1 = mem_alloc_n<int32_t>(env, c)) && (g->next2 = mem_alloc_n<int32_t>(env, c)) &&
            (g->prev1 = mem_alloc_n<int32_t>(env, c)) && (g->prev2 = mem_alloc_n<int32_t>(env, c)) &&
            (g->queue_marks = mem_alloc_n<int32_t>(env, c)) && (g->queue_items = mem_alloc_n<int32_t>(env, c));
  if (ok && with_activity) ok = (g->activity = mem_alloc_n<double>(env, c)) != nullptr;
  if (ok && with_hits)
    ok = (g->hit_marks = mem_alloc_n<int32_t>(env, c)) && (g->hit_items = mem_alloc_n<int32_t>(env, c));
  if (!ok) {
    free_graph_arrays(env, g);
    mem_free_ptr(env->allocator, &g);
    return VRNERR_NO_MEMORY;
  }
  g->pool_version = 0;
  // The list heads and remembered bounds are left unset here. Both callers fill them: creation
  // with empty lists and infinite bounds, copying with the values of the source. Watches and links
  // of a clause are set when it is attached.
  g->pending = -1;
  g->activity_mean = 500.0;
  WorkCounter *wc = counter_of(env);
  mip_queue_init(&g->queue, capacity, g->queue_items, g->queue_marks, wc);
  if (with_hits)
    mip_queue_init(&g->hits, capacity, g->hit_items, g->hit_marks, wc);
  else
    mip_queue_reset(&g->hits);
  *out = g;
  return 0;
}

int mip_conflict_graph_create(Environment *env, ConflictGraph **out, int ncols, int with_activity, int with_hits) {
  ConflictGraph *g = nullptr;
  if (int st = mip_conflict_graph_alloc(env, &g, ncols, kFirstClauseSlots, with_activity, with_hits)) return st;
  // With these starting bounds the graph has seen no node yet.
  for (int j = 0; j < ncols; ++j) {
    g->seen_lower[j] = -kInfiniteWatchBound;
    g->seen_upper[j] = kInfiniteWatchBound;
  }
  clear_heads(g);
  clk_charge(counter_of(env), 3 * static_cast<uint64_t>(ncols));
  *out = g;
  return 0;
}

void mip_conflict_graph_free(Environment *env, ConflictGraph **graph_p) {
  if (!graph_p || !*graph_p) return;
  free_graph_arrays(env, *graph_p);
  mem_free_ptr(env->allocator, graph_p);
}

int mip_conflict_graph_copy(Environment *env, ConflictGraph **out, const ConflictGraph *src) {
  ConflictGraph *g = nullptr;
  if (int st = mip_conflict_graph_alloc(env, &g, src->ncols, src->capacity, src->activity != nullptr,
                                        src->hit_marks != nullptr))
    return st;
  // The whole capacity is copied and not just the watched part, so source and copy have arrays of
  // the same shape. The links need no translation because they are clause numbers and not
  // pointers.
  const size_t n = static_cast<size_t>(src->ncols), c = static_cast<size_t>(src->capacity);
  g->nwatched = src->nwatched;
  g->ndeleted = src->ndeleted;
  g->pool_version = src->pool_version;
  g->pending = src->pending;
  g->activity_mean = src->activity_mean;
  std::memcpy(g->seen_lower, src->seen_lower, n * sizeof(double));
  std::memcpy(g->seen_upper, src->seen_upper, n * sizeof(double));
  std::memcpy(g->watch1, src->watch1, c * sizeof(int64_t));
  std::memcpy(g->watch2, src->watch2, c * sizeof(int64_t));
  for (int s = 0; s < 2; ++s) {
    std::memcpy(g->head1[s], src->head1[s], n * sizeof(int32_t));
    std::memcpy(g->head2[s], src->head2[s], n * sizeof(int32_t));
  }
  std::memcpy(g->next1, src->next1, c * sizeof(int32_t));
  std::memcpy(g->next2, src->next2, c * sizeof(int32_t));
  std::memcpy(g->prev1, src->prev1, c * sizeof(int32_t));
  std::memcpy(g->prev2, src->prev2, c * sizeof(int32_t));
  // The copy's queues start empty, so its marks start clear as well: a mark
  // without a queue entry would keep that clause from ever being queued again.
  if (src->activity) std::memcpy(g->activity, src->activity, c * sizeof(double));
  clk_charge(counter_of(env), 4 * static_cast<uint64_t>(n + c));
  *out = g;
  return 0;
}

int mip_conflict_graph_watched_count(const ConflictGraph *graph) { return graph->nwatched; }

// Remembers the bounds that the next mip_conflict_graph_compare_bounds measures against. The
// comparison does not update them itself, so a caller that skips this step sees the same
// differences reported again.
void mip_conflict_graph_store_bounds(ConflictGraph *g, const double *lower, const double *upper, WorkCounter *wc) {
  const size_t n = static_cast<size_t>(g->ncols);
  std::memcpy(g->seen_lower, lower, n * sizeof(double));
  std::memcpy(g->seen_upper, upper, n * sizeof(double));
  clk_charge(wc, n);
}

// A fallen upper bound can falsify the literals of side 1, whose watching clauses are woken, and
// can satisfy those of side 0, whose clauses are recorded as hits through the lower index. A
// changed lower bound does the reverse. The pool may be null, in which case no hits are recorded.
void mip_conflict_graph_notify_bound(ConflictGraph *g, const ConflictPool *p, int column, char bound,
                                     WorkCounter *wc) {
  const bool upper = bound == 'U';
  if (g->nwatched > 0) wake_lists(g, upper ? 1 : 0, column, wc);
  if (p) hit_range(g, p, upper ? p->column_begin_lower : p->column_begin_upper, column, wc);
}

// Here 'L' selects side 1 and any other letter side 0, the reverse of the choice in
// mip_conflict_graph_notify_bound, so the two calls cannot replace each other. No hits are
// recorded either.
void mip_conflict_graph_notify_fixing(ConflictGraph *g, int column, char bound, WorkCounter *wc) {
  if (g->nwatched > 0) wake_lists(g, bound == 'L' ? 1 : 0, column, wc);
}

// Finds the changed columns when the search moves to another node, where bounds can loosen as well
// as tighten. Differences up to 1e-10 count as no change.
void mip_conflict_graph_compare_bounds(Environment *env, ConflictGraph *g, const ConflictPool *p,
                                       const double *lower, const double *upper) {
  if (g->nwatched <= 0) return;
  WorkCounter *wc = counter_of(env);
  for (int c = 0; c < g->ncols; ++c) {
    if (lower[c] > g->seen_lower[c] + 1e-10) {
      // A risen lower bound may have made watched '0' and 'L' literals false, so their clauses
      // need other watches. It may also have made '1' and 'G' literals true, which are the ones
      // recorded as hits.
      wake_lists(g, 0, c, wc);
      if (p) hit_range(g, p, p->column_begin_upper, c, wc);
    } else if (lower[c] < g->seen_lower[c] - 1e-10) {
      // Loosening matters too. A clause with one true watch is left alone even when its other
      // watch is false or empty. Once the bound behind the true literal is relaxed, that literal
      // may be open again and the clause may be unit, so the lists of the literals this bound made
      // true are woken.
      wake_lists(g, 1, c, wc);
    }
    if (upper[c] < g->seen_upper[c] - 1e-10) {
      wake_lists(g, 1, c, wc);
      if (p) hit_range(g, p, p->column_begin_lower, c, wc);
    } else if (upper[c] > g->seen_upper[c] + 1e-10) {
      wake_lists(g, 0, c, wc);
    }
  }
  uint64_t work = 4 * static_cast<uint64_t>(g->ncols);
  // The clause of the last conflict lost both watches and is in no list, so no bound change can
  // wake it. It is queued explicitly here, while pending stays set until the next propagation
  // takes it over.
  if (g->pending >= 0) {
    work += 3;
    if (g->pending < g->queue.capacity && !g->queue_marks[g->pending]) {
      mip_queue_push(&g->queue, g->pending);
      work += 3;
    }
  }
  clk_charge(wc, work);
}

void mip_conflict_graph_clear_queue(ConflictGraph *g, WorkCounter *wc) { mip_queue_clear(&g->queue, wc); }

void mip_conflict_graph_clear_hits(ConflictGraph *g, WorkCounter *wc) {
  // A graph without hit arrays has a reset queue of capacity 0, which must not be cleared like a
  // real one.
  if (g->hits.capacity > 0) mip_queue_clear(&g->hits, wc);
}

// Turns hit recording off for good: with hit_marks null, hit_range returns at once, and grow_graph
// no longer grows the hit arrays.
void mip_conflict_graph_drop_hits(Environment *env, ConflictGraph *g) {
  free_array(env, &g->hit_marks);
  free_array(env, &g->hit_items);
  mip_queue_reset(&g->hits);
}

int mip_conflict_graph_next_double_hit(ConflictGraph *g, WorkCounter *wc) {
  uint64_t work = 0;
  int found = -1;
  // Clauses with a single hit are taken out and discarded on the way to the next double hit, so a
  // call can empty the queue and still return -1.
  while (g->hits.count > 0) {
    int tagged = 0;
    const int k = mip_queue_pop_mark(&g->hits, &tagged);
    work += 2;
    if (tagged) {
      found = k;
      break;
    }
  }
  clk_charge(wc, work);
  return found;
}

// Makes the graph forget its watches after the pool has renumbered its clauses. With nwatched at 0
// the next attach starts again from clause 0 and queues each clause, so old watch positions are
// not read again. The retirement marks disappear with them.
void mip_conflict_graph_reset(Environment *env, ConflictGraph *g, const ConflictPool *p) {
  g->pool_version = -1;
  if (p->version == -1) return;
  g->nwatched = g->ndeleted = 0;
  g->pending = -1;
  g->pool_version = p->version;
  WorkCounter *wc = counter_of(env);
  mip_queue_clear(&g->queue, wc);
  clear_heads(g);
  clk_charge(wc, 2 * static_cast<uint64_t>(g->ncols));
}

int mip_conflict_graph_fit_pool(Environment *env, ConflictGraph *g, const ConflictPool *p) {
  return grow_graph(env, g, p->nclauses);
}

int mip_conflict_graph_attach_new(Environment *env, ConflictGraph *g, const ConflictPool *p) {
  return attach_clauses(env, g, p);
}

// Detaches the clauses the worker learned since its last synchronisation, because the exchange may
// renumber or replace them. It must run while the pool still holds their literals at the old
// positions, since unlinking reads column and sense there. The clauses before synced_count keep
// their watches.
void mip_conflict_graph_unwatch_removed(const ConflictPool *p, ConflictGraph *g, WorkCounter *wc) {
  uint64_t work = 0;
  for (int i = std::max(p->synced_count, 0); i < g->nwatched; ++i) {
    if (g->watch1[i] >= 0) unlink_watch(p, links1(g), i, g->watch1[i]);
    if (g->watch2[i] >= 0) unlink_watch(p, links2(g), i, g->watch2[i]);
    // Position -2 marks a retired clause and is kept, because compaction recognises the clauses to
    // drop by it.
    if (g->watch1[i] != -2) g->watch1[i] = g->watch2[i] = -1;
    work += 6;
  }
  // The detached clauses count as not attached any more, so the next propagation attaches whatever
  // then stands at their numbers. A pending conflict among them is dropped, as its number may come
  // to mean another clause.
  g->nwatched = std::min(g->nwatched, p->synced_count);
  if (g->pending >= g->nwatched) g->pending = -1;
  clk_charge(wc, work);
}

// ---- pool operations ---------------------------------------------------------------------

int mip_conflict_pool_alloc(Environment *env, ConflictPool **out, int ncols, int clause_capacity,
                            int64_t literal_capacity) {
  // The lock sits behind the pool structure in the same block, at the next offset that suits its
  // alignment. Pool and lock are therefore released by one call, and the lock has to be destroyed
  // before that.
  constexpr size_t kLockAt = (sizeof(ConflictPool) + alignof(GuardedRwLock) - 1) / alignof(GuardedRwLock) *
                             alignof(GuardedRwLock);
  void *block = mem_alloc(env->allocator, kLockAt + sizeof(GuardedRwLock));
  if (!block) return VRNERR_NO_MEMORY;
  std::memset(block, 0, kLockAt + sizeof(GuardedRwLock));
  auto *p = static_cast<ConflictPool *>(block);
  p->lock = reinterpret_cast<GuardedRwLock *>(static_cast<char *>(block) + kLockAt);
  if (thr_init_rwlock(env, p->lock)) {
    mem_release(env->allocator, block);
    return VRNERR_NO_MEMORY;
  }
  p->ncols = ncols;
  p->clause_capacity = clause_capacity;
  p->literal_capacity = literal_capacity;
  const int64_t c = std::max(clause_capacity, 1), l = std::max<int64_t>(literal_capacity, 1);
  const int64_t n = std::max(ncols, 1);
  bool ok = (p->clause_begin = mem_alloc_n<int64_t>(env, c)) && (p->clause_end = mem_alloc_n<int64_t>(env, c)) &&
            (p->literal_column = mem_alloc_n<int32_t>(env, l)) && (p->literal_sense = mem_alloc_n<char>(env, l)) &&
            (p->score_lower = mem_alloc_n<double>(env, n)) && (p->score_upper = mem_alloc_n<double>(env, n));
  if (!ok) {
    thr_destroy_rwlock(p->lock);
    free_pool_arrays(env, p);
    mem_release(env->allocator, block);
    return VRNERR_NO_MEMORY;
  }
  // A column's two scores add up 1/length over the clauses with a literal on that side, so short
  // clauses weigh more than long ones.
  for (int j = 0; j < ncols; ++j) p->score_lower[j] = p->score_upper[j] = 0.0;
  *out = p;
  return 0;
}

int mip_conflict_pool_create(Environment *env, ConflictPool **out, int ncols) {
  return mip_conflict_pool_alloc(env, out, ncols, kFirstClauseSlots, kFirstLiteralSlots);
}

void mip_conflict_pool_free(Environment *env, ConflictPool **pool_p) {
  if (!pool_p || !*pool_p) return;
  ConflictPool *p = *pool_p;
  thr_destroy_rwlock(p->lock);
  free_pool_arrays(env, p);
  mem_release(env->allocator, p);
  *pool_p = nullptr;
}

int mip_conflict_pool_reserve_clauses(Environment *env, ConflictPool *p, int count) {
  if (p->clause_capacity >= count) return 0;
  // The capacity is raised only after both arrays have grown. A failure in between leaves one
  // array larger than recorded, and the next attempt asks for the size again.
  const int cap = grown_capacity(p->clause_capacity, count);
  if (!grow_array(env, &p->clause_begin, cap) || !grow_array(env, &p->clause_end, cap)) return VRNERR_NO_MEMORY;
  p->clause_capacity = cap;
  return 0;
}

int mip_conflict_pool_reserve_literals(Environment *env, ConflictPool *p, int64_t count) {
  if (p->literal_capacity >= count) return 0;
  // From 500 slots a need of 501 gives 1000. From 600000 a need of 600001 gives 1050000, the
  // doubling limit. From 1050000 a need of 1050020 gives just 1050020.
  const int64_t cap = std::max(count, std::min(2 * p->literal_capacity, kLiteralDoublingLimit));
  if (!grow_array(env, &p->literal_column, cap) || !grow_array(env, &p->literal_sense, cap)) return VRNERR_NO_MEMORY;
  if (p->literal_value && !grow_array(env, &p->literal_value, cap)) return VRNERR_NO_MEMORY;
  p->literal_capacity = cap;
  return 0;
}

// Makes t a copy of s and reuses the arrays t already has. The part that allocates comes first and
// leaves t's clause count and literals alone, so after a failure t still describes its old
// clauses. The caller holds whatever locks the two pools need.
int mip_conflict_pool_copy_into(Environment *env, ConflictPool *t, const ConflictPool *s, int with_marks) {
  const int64_t lits = literal_total(s);
  if (int st = mip_conflict_pool_reserve_clauses(env, t, s->nclauses)) return st;
  if (int st = mip_conflict_pool_reserve_literals(env, t, lits)) return st;
  if (s->literal_value && !t->literal_value) {
    if (!(t->literal_value = mem_alloc_n<double>(env, std::max<int64_t>(t->literal_capacity, 1))))
      return VRNERR_NO_MEMORY;
  }
  if (s->ncols > t->ncols) {
    if (!grow_array(env, &t->score_lower, s->ncols) || !grow_array(env, &t->score_upper, s->ncols))
      return VRNERR_NO_MEMORY;
  }
  const bool index = s->column_clauses != nullptr;
  if (index) {
    // The upper ranges are stored behind the lower ones in the same clause list, so the last upper
    // offset is the length of the whole list.
    const int64_t entries = s->column_begin_upper ? s->column_begin_upper[s->ncols] : 0;
    if (s->column_begin_lower && !grow_array(env, &t->column_begin_lower, s->ncols + 1)) return VRNERR_NO_MEMORY;
    if (s->column_begin_upper && !grow_array(env, &t->column_begin_upper, s->ncols + 1)) return VRNERR_NO_MEMORY;
    if (!grow_array(env, &t->column_clauses, entries)) return VRNERR_NO_MEMORY;
  }
  // Everything that can fail is behind us.
  const size_t nc = static_cast<size_t>(s->nclauses), nl = static_cast<size_t>(lits);
  t->shared_readonly = s->shared_readonly;
  t->ncols = s->ncols;
  t->nclauses = s->nclauses;
  t->synced_count = s->synced_count;
  t->removed_count = s->removed_count;
  t->shared_count_at_sync = s->shared_count_at_sync;
  // A copy that replaces an existing pool keeps its own version and synchronisation marks, because
  // these describe its history with other pools and not its content.
  if (with_marks) {
    t->version = s->version;
    t->local_version_at_sync = s->local_version_at_sync;
    t->shared_version_at_sync = s->shared_version_at_sync;
  }
  if (nc) {
    std::memcpy(t->clause_begin, s->clause_begin, nc * sizeof(int64_t));
    std::memcpy(t->clause_end, s->clause_end, nc * sizeof(int64_t));
  }
  if (nl) {
    std::memcpy(t->literal_column, s->literal_column, nl * sizeof(int32_t));
    std::memcpy(t->literal_sense, s->literal_sense, nl);
  }
  // The target can have a value array where the source has none. Its slots must then be filled
  // from the senses, or the values of the clauses that were there before would be read for the new
  // ones.
  if (t->literal_value) {
    if (s->literal_value) {
      if (nl) std::memcpy(t->literal_value, s->literal_value, nl * sizeof(double));
    } else {
      for (size_t i = 0; i < nl; ++i) t->literal_value[i] = s->literal_sense[i] == '0' ? 0.0 : 1.0;
    }
  }
  const size_t n = static_cast<size_t>(s->ncols);
  std::memcpy(t->score_lower, s->score_lower, n * sizeof(double));
  std::memcpy(t->score_upper, s->score_upper, n * sizeof(double));
  if (index) {
    if (s->column_begin_lower)
      std::memcpy(t->column_begin_lower, s->column_begin_lower, (n + 1) * sizeof(int64_t));
    else
      free_array(env, &t->column_begin_lower);
    if (s->column_begin_upper) {
      std::memcpy(t->column_begin_upper, s->column_begin_upper, (n + 1) * sizeof(int64_t));
      std::memcpy(t->column_clauses, s->column_clauses,
                  static_cast<size_t>(s->column_begin_upper[n]) * sizeof(int32_t));
    } else {
      free_array(env, &t->column_begin_upper);
    }
  } else {
    // An index left from the former content would send hits to clause numbers that now mean other
    // clauses.
    free_array(env, &t->column_begin_lower);
    free_array(env, &t->column_begin_upper);
    free_array(env, &t->column_clauses);
  }
  clk_charge(counter_of(env), 2 * (nc + nl + n));
  return 0;
}

int mip_conflict_pool_clone(Environment *env, ConflictPool **out, ConflictPool *src) {
  // The source stays read-locked from the sizing to the end of the copy, so no add can make it
  // outgrow the space just allocated.
  mip_conflict_pool_read_lock(env, src);
  ConflictPool *p = nullptr;
  int st = mip_conflict_pool_alloc(env, &p, src->ncols, std::max(src->nclauses, 1),
                                   std::max<int64_t>(literal_total(src), 1));
  if (!st) st = mip_conflict_pool_copy_into(env, p, src, 1);
  if (!st) {
    // Both sides count as synchronised at this moment, so the first mip_conflict_pool_sync
    // exchanges just the clauses learned after the clone was taken.
    p->shared_count_at_sync = src->nclauses;
    p->shared_version_at_sync = src->version;
    p->synced_count = p->nclauses;
    p->local_version_at_sync = p->version;
  }
  mip_conflict_pool_read_unlock(env, src);
  if (st) {
    mip_conflict_pool_free(env, &p);
    return st;
  }
  *out = p;
  return 0;
}

namespace {

// The body of an add, with the pool's write lock held.
int add_locked(Environment *env, ConflictPool *p, int length, const int *columns, const double *values,
               const char *senses) {
  const int n = p->nclauses;
  const int64_t t = literal_total(p);
  // Space for the clause and its literals is reserved before anything is written, and the clause
  // count rises only after the literals and limits are in place. A failed add thus leaves the
  // stored clauses as they were.
  if (int st = mip_conflict_pool_reserve_clauses(env, p, n + 1)) return st;
  if (int st = mip_conflict_pool_reserve_literals(env, p, t + length)) return st;
  // Most pools of pure 0-1 clauses can do without values. The array is made at the first literal
  // of another sense that comes with a value, and it then serves the older clauses as well.
  if (!p->literal_value && values) {
    for (int i = 0; i < length; ++i)
      if (senses[i] != '0' && senses[i] != '1') {
        if (int st = make_value_array(env, p)) return st;
        break;
      }
  }
  for (int i = 0; i < length; ++i) {
    p->literal_column[t + i] = columns[i];
    p->literal_sense[t + i] = senses[i];
    if (p->literal_value) p->literal_value[t + i] = values ? values[i] : (senses[i] == '0' ? 0.0 : 1.0);
  }
  p->clause_begin[n] = t;
  p->clause_end[n] = t + length;
  p->nclauses = n + 1;
  // Each literal of a clause of length 4 adds 0.25 to the score of its column and side. An empty
  // clause adds nothing, and the test avoids a division by zero. truncate_pool takes the same
  // weights off again.
  const double w = length > 0 ? 1.0 / length : 0.0;
  for (int i = 0; i < length; ++i) {
    const int side = mip_clause_literal_side(senses[i]);
    if (side == 0)
      p->score_lower[columns[i]] += w;
    else if (side == 1)
      p->score_upper[columns[i]] += w;
  }
  clk_charge(counter_of(env), 4 * static_cast<uint64_t>(length) + 4);
  return 0;
}

}  // namespace

// If total is given, it receives the number of literals in the pool after the add, read under the
// same lock. The caller can then decide on trimming without locking again.
int mip_conflict_pool_add(Environment *env, ConflictPool *p, int length, const int *columns, const double *values,
                          const char *senses, int64_t *total) {
  thr_rwlock_write(env, p->lock);
  const int st = add_locked(env, p, length, columns, values, senses);
  if (total) *total = literal_total(p);
  thr_rwlock_unlock(p->lock);
  return st;
}

// Builds, by counting sort, the lists of clauses per column that hit_range reads. The index
// describes the clauses present now; an add does not extend it, so later clauses give no hits
// until it is built again.
int mip_conflict_pool_index_columns(Environment *env, ConflictPool *p) {
  thr_rwlock_write(env, p->lock);
  const int n = p->ncols;
  int64_t *lo = mem_alloc_n<int64_t>(env, n + 1), *up = mem_alloc_n<int64_t>(env, n + 1);
  int64_t *cur_lo = mem_alloc_n<int64_t>(env, n + 1), *cur_up = mem_alloc_n<int64_t>(env, n + 1);
  const int64_t lits = literal_total(p);
  int32_t *list = mem_alloc_n<int32_t>(env, std::max<int64_t>(lits, 1));
  if (!lo || !up || !cur_lo || !cur_up || !list) {
    free_array(env, &lo);
    free_array(env, &up);
    free_array(env, &cur_lo);
    free_array(env, &cur_up);
    free_array(env, &list);
    thr_rwlock_unlock(p->lock);
    return VRNERR_NO_MEMORY;
  }
  for (int j = 0; j <= n; ++j) lo[j] = up[j] = 0;
  for (int64_t i = 0; i < lits; ++i) {
    const int side = mip_clause_literal_side(p->literal_sense[i]);
    // Counts go one place to the right, so that the running sums below turn them into start
    // offsets in place.
    if (side == 0) ++lo[p->literal_column[i] + 1];
    if (side == 1) ++up[p->literal_column[i] + 1];
  }
  for (int j = 0; j < n; ++j) lo[j + 1] += lo[j];
  // The upper ranges begin where the lower ones end. With two columns, lower counts 2 and 1 and
  // upper counts 1 and 0, lo becomes 0, 2, 3 and up becomes 3, 4, 4, and the list has 4 entries.
  up[0] = lo[n];
  for (int j = 0; j < n; ++j) up[j + 1] += up[j];
  // The fill advances a second set of offsets, because the originals must remain the range starts.
  // Clauses are visited in ascending order, so each column's range is ascending as well.
  std::memcpy(cur_lo, lo, static_cast<size_t>(n + 1) * sizeof(int64_t));
  std::memcpy(cur_up, up, static_cast<size_t>(n + 1) * sizeof(int64_t));
  for (int k = 0; k < p->nclauses; ++k)
    for (int64_t i = p->clause_begin[k]; i < p->clause_end[k]; ++i) {
      const int side = mip_clause_literal_side(p->literal_sense[i]);
      if (side == 0) list[cur_lo[p->literal_column[i]]++] = k;
      if (side == 1) list[cur_up[p->literal_column[i]]++] = k;
    }
  free_array(env, &cur_lo);
  free_array(env, &cur_up);
  free_array(env, &p->column_begin_lower);
  free_array(env, &p->column_begin_upper);
  free_array(env, &p->column_clauses);
  // A side with no entries is stored as a null array, which hit_range takes as nothing to do. The
  // last upper offset includes the lower entries, so the upper array goes only when both sides are
  // empty.
  if (lo[n] == 0) free_array(env, &lo);
  if (up[n] == 0) free_array(env, &up);
  p->column_begin_lower = lo;
  p->column_begin_upper = up;
  p->column_clauses = list;
  clk_charge(counter_of(env), 4 * static_cast<uint64_t>(lits) + 6 * static_cast<uint64_t>(n));
  thr_rwlock_unlock(p->lock);
  return 0;
}

// From here on readers take no lock on this pool. The flag must not change between a read lock and
// its unlock, because both test it; write locking ignores it.
void mip_conflict_pool_set_shared(ConflictPool *p) { p->shared_readonly = 1; }

int64_t mip_conflict_pool_count(const ConflictPool *p) { return p ? p->nclauses : 0; }

void mip_conflict_pool_column_scores(const ConflictPool *p, int column, double *lower_score, double *upper_score) {
  if (!p || column < 0 || column >= p->ncols) {
    *lower_score = *upper_score = 0.0;
    return;
  }
  *lower_score = p->score_lower[column];
  *upper_score = p->score_upper[column];
}

void mip_conflict_pool_read_lock(Environment *env, ConflictPool *p) {
  if (!p->shared_readonly) thr_rwlock_read(env, p->lock);
}

void mip_conflict_pool_read_unlock(Environment *, ConflictPool *p) {
  if (!p->shared_readonly) thr_rwlock_unlock(p->lock);
}

void mip_conflict_pool_write_lock(Environment *wait_env, ConflictPool *p) { thr_rwlock_write(wait_env, p->lock); }

void mip_conflict_pool_write_unlock(Environment *, ConflictPool *p) { thr_rwlock_unlock(p->lock); }

void mip_conflict_pool_empty(ConflictPool *p, ConflictGraph *g) {
  p->nclauses = 0;
  p->version = 0;
  if (g) g->pool_version = 0;
}

// Removes the retired clauses and closes the gaps in one pass from front to back. Clause numbers
// and literal positions change, so the version rises and other graphs on this pool find their
// watches outdated. The caller holds the write lock.
void mip_conflict_pool_compact(ConflictPool *p, ConflictGraph *g, WorkCounter *wc) {
  const int old_synced = p->synced_count, old_n = p->nclauses;
  int kept = 0;
  int64_t at = 0;
  for (int k = 0; k < old_n; ++k) {
    // The synchronisation mark is moved to the new number of the clause it pointed at. If it stood
    // at or behind the end, the loop never meets it, and it is set to the new count afterwards.
    if (k == old_synced) p->synced_count = kept;
    // Retirement is known only for attached clauses. Those from nwatched on have no watch entries
    // yet and are kept.
    const bool retired = k < g->nwatched && g->watch1[k] == -2;
    if (retired) continue;
    const int64_t b = p->clause_begin[k], e = p->clause_end[k];
    // Clauses only move towards the front, and source and target may overlap, hence memmove. With
    // lengths 3, 2 and 4 and the middle clause retired, the last one moves from position 5 to 3
    // and ends at 7.
    if (at != b) {
      std::memmove(p->literal_column + at, p->literal_column + b, static_cast<size_t>(e - b) * sizeof(int32_t));
      std::memmove(p->literal_sense + at, p->literal_sense + b, static_cast<size_t>(e - b));
      if (p->literal_value)
        std::memmove(p->literal_value + at, p->literal_value + b, static_cast<size_t>(e - b) * sizeof(double));
    }
    p->clause_begin[kept] = at;
    p->clause_end[kept] = at + (e - b);
    at += e - b;
    ++kept;
  }
  if (old_synced >= old_n) p->synced_count = kept;
  p->nclauses = kept;
  p->removed_count = old_n - kept;
  ++p->version;
  clk_charge(wc, 3 * static_cast<uint64_t>(old_n) + static_cast<uint64_t>(at));
  if (g->pool_version != p->version) {
    // As a reset of the graph, without an environment: the queue's marks are
    // cleared one by one or in a block by the queue itself.
    g->nwatched = g->ndeleted = 0;
    g->pending = -1;
    g->pool_version = p->version;
    mip_queue_clear(&g->queue, wc);
    clear_heads(g);
  }
}

// ---- clause propagation -----------------------------------------------------------------

void mip_conflict_apply_literal(const ConflictPool *p, ConflictGraph *g, IndexQueue *bq, double *lower,
                                double *upper, int64_t pos, WorkCounter *wc) {
  const int j = p->literal_column[pos];
  const char s = p->literal_sense[pos];
  const double v = p->literal_value ? p->literal_value[pos] : (s == '0' ? 0.0 : 1.0);
  bool upper_changed;
  switch (s) {
    case '0': upper[j] = 0.0; upper_changed = true; break;
    case '1': lower[j] = 1.0; upper_changed = false; break;
    case 'L': upper[j] = v; upper_changed = true; break;
    case 'G': lower[j] = v; upper_changed = false; break;
    default: return;
  }
  if (upper_changed) {
    // A lowered upper bound can falsify literals of side 1, so their clauses are queued for the
    // same propagation run, which is how one forced literal leads to the next. In the bound queue,
    // j stands for the upper bound of column j and ncols + j for its lower bound.
    wake_lists(g, 1, j, wc);
    hit_range(g, p, p->column_begin_lower, j, wc);
    if (bq && !bq->marks[j]) mip_queue_push(bq, j);
  } else {
    wake_lists(g, 0, j, wc);
    hit_range(g, p, p->column_begin_upper, j, wc);
    if (bq && !bq->marks[p->ncols + j]) mip_queue_push(bq, p->ncols + j);
  }
}

// Works through the queued clauses until none is left or one is violated, tightening lower and
// upper in place. The read lock is held throughout, because watches are positions in literal
// arrays that an add may move. After a conflict the rest of the queue stays for a later call.
int mip_conflict_propagate(Environment *env, ConflictPool *p, ConflictGraph *g, IndexQueue *bq, double *lower,
                           double *upper, int *infeasible, int *unit_count) {
  WorkCounter *wc = counter_of(env);
  int conflict = 0, units = 0;
  mip_conflict_pool_read_lock(env, p);
  // The version test must come before the attach: after a compaction the old watch count says
  // nothing about the new clause numbers.
  if (g->pool_version != p->version) mip_conflict_graph_reset(env, g, p);
  // Without memory for the new clauses the call reports no conflict and no forced literal. That
  // loses deductions but claims nothing false.
  if (g->nwatched < p->nclauses && attach_clauses(env, g, p)) {
    mip_conflict_pool_read_unlock(env, p);
    if (infeasible) *infeasible = 0;
    if (unit_count) *unit_count = 0;
    return 0;
  }
  if (g->pending >= 0) {
    // The violated clause of an earlier run has no watches, so it is examined again here even if
    // no bound has moved since.
    if (!g->queue_marks[g->pending]) mip_queue_push(&g->queue, g->pending);
    g->pending = -1;
  }
  uint64_t work = 0;
  while (g->queue.count > 0 && !conflict) {
    const int k = mip_queue_pop(&g->queue);
    work += 3;
    const int64_t h = g->watch1[k], v = g->watch2[k];
    // Retired clauses can still be queued from before their retirement. They are skipped and stay
    // in the pool until it is compacted.
    if (h == -2) continue;
    const int64_t beg = p->clause_begin[k], end = p->clause_end[k], n = end - beg;
    int64_t w1 = h, w2 = v;
    bool retire_test = false;
    // One true watch satisfies the clause, so it keeps its watches, even if the other one is
    // false. This costs little and adds little activity: 0.015 for a clause of 5 literals, against
    // 1.5 when its watches have to be replaced.
    if ((h >= 0 && literal_state_at(p, h, lower, upper) == 1) || (v >= 0 && literal_state_at(p, v, lower, upper) == 1)) {
      if (g->activity) g->activity[k] += 0.01 * (1.0 + 0.1 * static_cast<double>(n));
      retire_test = true;
    } else {
      if (w1 >= 0 && literal_state_at(p, w1, lower, upper) == -1) w1 = -1;
      if (w2 >= 0 && literal_state_at(p, w2, lower, upper) == -1) w2 = -1;
      // Both watches are still open, so the clause can be neither unit nor violated, and no other
      // literal needs to be read.
      if (w1 >= 0 && w2 >= 0) {
        work += 12;
        continue;
      }
      // The circular scan: from behind the larger old watch, once over the
      // clause, skipping the old watch positions.
      int64_t at = (h < 0 && v < 0) ? beg : std::max(h, v) + 1;
      if (at >= end) at = beg;
      int64_t left = n;
      // Both searches below share at and left, so together they pass over the clause at most once.
      // The old watches are skipped because their state is known already, and skip excludes the
      // literal the first search has just chosen.
      auto next_candidate = [&](int64_t skip, int *state) -> int64_t {
        while (left > 0) {
          const int64_t q = at;
          --left;
          if (++at >= end) at = beg;
          if (q == h || q == v || q == skip) continue;
          work += 5;
          const int st = literal_state_at(p, q, lower, upper);
          if (st >= 0) {
            *state = st;
            return q;
          }
        }
        return -1;
      };
      int64_t s = w1 >= 0 ? w1 : w2;
      bool settled = false;
      if (s < 0) {
        int st = 0;
        const int64_t q = next_candidate(-1, &st);
        // Both old watches and the remaining literals are false, so the clause is violated. It
        // ends in no watch list, and pending remembers it so that it is looked at again once
        // bounds have changed.
        if (q < 0) {
          conflict = 1;
          g->pending = k;
          w1 = w2 = -1;
          if (g->activity) {
            // The mean follows the activity that clauses had reached when they proved useful, with
            // a weight of 0.001 for the newest. From a mean of 500, a clause of activity 100 gives
            // 499.6. A useful clause starts again from 0, so high activity means much work without
            // a result.
            g->activity_mean = 0.999 * g->activity_mean + 0.001 * g->activity[k];
            g->activity[k] = 0.0;
          }
          settled = true;
        } else if (st == 1) {
          w1 = q;
          w2 = -1;
          retire_test = true;
          if (g->activity) g->activity[k] += 1.0 + 0.1 * static_cast<double>(n);
          settled = true;
        } else {
          s = q;
        }
      }
      if (!settled) {
        int st = 0;
        const int64_t q = next_candidate(s, &st);
        if (q >= 0) {
          if (st == 1) {
            w1 = q;
            w2 = s;
          } else {
            w1 = s;
            w2 = q;
          }
          retire_test = true;
          if (g->activity) g->activity[k] += 1.0 + 0.1 * static_cast<double>(n);
        } else {
          // The one remaining literal s is forced. The clause's own mark is set during the call,
          // because wake_lists could otherwise queue it again through another literal on the same
          // column; it is cleared afterwards so that later changes can queue it.
          g->queue_marks[k] = 1;
          mip_conflict_apply_literal(p, g, bq, lower, upper, s, wc);
          ++units;
          g->queue_marks[k] = 0;
          if (g->activity) {
            g->activity_mean = 0.999 * g->activity_mean + 0.001 * g->activity[k];
            g->activity[k] = 0.0;
          }
          w1 = s;
          w2 = -1;
        }
      }
    }
    if (retire_test && g->activity) {
      // The limit is four times the mean, kept between 100 and 1000, and it shrinks once more than
      // 1000 clauses are live. With a mean of 500 the limit is 1000 for a small pool and 500 for
      // 2000 live clauses.
      double limit = std::min(1000.0, std::max(100.0, 4.0 * g->activity_mean));
      const int live = g->nwatched - g->ndeleted;
      if (live > 1000) limit *= 1000.0 / live;
      if (g->activity[k] > limit) {
        // The clause is only marked here, because the pool is read-locked and may be shared. The
        // relinking below takes it out of its lists, and mip_conflict_pool_purge removes it once
        // enough have gathered.
        ++g->ndeleted;
        w1 = w2 = -2;
      }
    }
    // Relinking: a literal keeps its slot when it stays watched.
    if (w2 == h || w1 == v) std::swap(w1, w2);
    if (w1 != h) {
      if (h >= 0) unlink_watch(p, links1(g), k, h);
      if (w1 >= 0) link_watch(p, links1(g), k, w1);
      g->watch1[k] = w1;
      work += 30;
    }
    if (w2 != v) {
      if (v >= 0) unlink_watch(p, links2(g), k, v);
      if (w2 >= 0) link_watch(p, links2(g), k, w2);
      g->watch2[k] = w2;
      work += 30;
    }
  }
  clk_charge(wc, work);
  mip_conflict_pool_read_unlock(env, p);
  if (infeasible) *infeasible = conflict;
  if (unit_count) *unit_count = units;
  return 0;
}

int mip_conflict_pool_purge(Environment *env, ConflictPool *p, ConflictGraph *g, int force) {
  // Compaction makes the graphs on this pool rebuild their watches, so it waits for 10000 retired
  // clauses. With force a single one is enough.
  if (g->ndeleted < (force ? 1 : 10000)) return 0;
  mip_conflict_pool_write_lock(env, p);
  int st = 0;
  // The version is compared under the write lock, since another thread may have compacted the pool
  // in the meantime. In that case this graph's marks belong to old clause numbers and must not be
  // used to drop clauses.
  if (p->version == g->pool_version) {
    st = attach_clauses(env, g, p);
    if (!st) mip_conflict_pool_compact(p, g, counter_of(env));
  }
  mip_conflict_pool_write_unlock(env, p);
  return st;
}

// ---- exchange of learned clauses ------------------------------------------------------------

namespace {

// Makes room in `to` for clauses i .. j-1 of `from` (clause slots, literal slots
// and, when needed, the value array), so that the adds that follow cannot fail:
// an append either happens whole or not at all.
int reserve_append(Environment *env, ConflictPool *to, const ConflictPool *from, int i, int j) {
  if (i >= j) return 0;
  // Clauses are stored without gaps, so the literals of a run of clauses are the distance from the
  // first start to the last end.
  const int64_t lits = from->clause_end[j - 1] - from->clause_begin[i];
  mip_conflict_pool_write_lock(env, to);
  int st = mip_conflict_pool_reserve_clauses(env, to, to->nclauses + (j - i));
  if (!st) st = mip_conflict_pool_reserve_literals(env, to, literal_total(to) + lits);
  if (!st && from->literal_value && !to->literal_value) {
    // The value array is needed only when a literal in the run has a sense other than '0' and '1';
    // for those two the sense alone gives the value.
    for (int64_t q = from->clause_begin[i]; q < from->clause_end[j - 1]; ++q)
      if (from->literal_sense[q] != '0' && from->literal_sense[q] != '1') {
        st = make_value_array(env, to);
        break;
      }
  }
  mip_conflict_pool_write_unlock(env, to);
  return st;
}

// Appends clauses i .. j-1 of `from` to `to`, in order.
int append_clauses(Environment *env, ConflictPool *to, const ConflictPool *from, int i, int j, WorkCounter *wc) {
  if (int st = reserve_append(env, to, from, i, j)) return st;
  uint64_t work = 0;
  for (int k = i; k < j; ++k) {
    const int64_t b = from->clause_begin[k];
    const int len = static_cast<int>(from->clause_end[k] - b);
    // Each clause goes through the ordinary add, which takes the write lock of `to` clause by
    // clause and updates its scores. The caller must not hold that lock, and `from` must not
    // change meanwhile.
    if (int st = mip_conflict_pool_add(env, to, len, from->literal_column + b,
                                       from->literal_value ? from->literal_value + b : nullptr,
                                       from->literal_sense + b, nullptr))
      return st;
    work += 2 + 3 * static_cast<uint64_t>(len);
  }
  clk_charge(wc, work);
  return 0;
}

// Whole replacement of `to` by a copy of `from` under `to`'s write lock; the
// version of `to` rises by one.
int replace_pool(Environment *env, ConflictPool *to, const ConflictPool *from) {
  mip_conflict_pool_write_lock(env, to);
  const int64_t version = to->version, local = to->local_version_at_sync, shared = to->shared_version_at_sync;
  const int st = mip_conflict_pool_copy_into(env, to, from, 0);
  // The higher version tells a graph on `to` that its watch positions are outdated. After a
  // failure the version stays as it was.
  to->version = version + (st ? 0 : 1);
  to->local_version_at_sync = local;
  to->shared_version_at_sync = shared;
  mip_conflict_pool_write_unlock(env, to);
  return st;
}

// Drops the worker's clauses from `a` on, lowering their scores.
void truncate_pool(ConflictPool *p, int a) {
  // Takes back what the adds put into the scores, using the same 1/length. The literals stay in
  // the arrays beyond the new end and are overwritten by later adds. The caller must have detached
  // these clauses from the graph before.
  for (int k = a; k < p->nclauses; ++k) {
    const int64_t b = p->clause_begin[k], e = p->clause_end[k];
    const double w = e > b ? 1.0 / static_cast<double>(e - b) : 0.0;
    for (int64_t q = b; q < e; ++q) {
      const int side = mip_clause_literal_side(p->literal_sense[q]);
      if (side == 0) p->score_lower[p->literal_column[q]] -= w;
      if (side == 1) p->score_upper[p->literal_column[q]] -= w;
    }
  }
  p->nclauses = std::min(p->nclauses, a);
  p->synced_count = std::min(p->synced_count, a);
}

}  // namespace

// Each exchange step moves the synchronisation marks past what it has done, so
// that a synchronisation that fails for lack of memory and is tried again
// continues where it stopped instead of appending the same clauses twice.
int mip_conflict_pool_sync(Environment *env, ConflictPool *shared, ConflictPool *worker, ConflictGraph *graph,
                           WorkCounter *wc) {
  // The clauses learned since the last exchange are detached first, because each branch below may
  // give their numbers to other clauses.
  if (graph) mip_conflict_graph_unwatch_removed(worker, graph, wc);
  // The shared pool is read under its read lock: the shared MIP object's
  // thread may add to it while a worker synchronises.
  const bool worker_compacted = worker->version > worker->local_version_at_sync;
  int st = 0;
  mip_conflict_pool_read_lock(env, shared);
  const int64_t shared_version = shared->version;
  const int shared_n = shared->nclauses;
  mip_conflict_pool_read_unlock(env, shared);
  // The shared pool has not changed since the last exchange. If the worker has only added clauses,
  // the new ones are appended; if it has compacted its pool, its counts no longer match the shared
  // ones and its whole pool replaces the shared one.
  if (shared_version == worker->shared_version_at_sync && shared_n == worker->shared_count_at_sync) {
    if (!worker_compacted) {
      st = append_clauses(env, shared, worker, worker->synced_count, worker->nclauses, wc);
    } else {
      st = replace_pool(env, shared, worker);
    }
  } else if (worker->shared_version_at_sync < shared_version) {
    st = append_clauses(env, shared, worker, worker->synced_count, worker->nclauses, wc);
    if (st) return st;
    // The worker's clauses are in the shared pool now: a retry must not append them again.
    worker->synced_count = worker->nclauses;
    mip_conflict_pool_read_lock(env, shared);
    st = replace_pool(env, worker, shared);
    mip_conflict_pool_read_unlock(env, shared);
    if (st) return st;
    if (graph && graph->pool_version != worker->version) mip_conflict_graph_reset(env, graph, worker);
  } else {
    // The shared pool has only grown. If the worker has compacted, it first fetches the shared
    // clauses it does not have and then replaces the shared pool, so that its removals reach the
    // others without losing their clauses.
    if (worker_compacted) {
      mip_conflict_pool_read_lock(env, shared);
      st = append_clauses(env, worker, shared, worker->shared_count_at_sync, shared->nclauses, wc);
      const int reached = shared->nclauses;
      mip_conflict_pool_read_unlock(env, shared);
      if (st) return st;
      // The shared clauses are in the worker's pool now: a retry only replaces.
      worker->shared_count_at_sync = reached;
      st = replace_pool(env, shared, worker);
    } else {
      // Both pools have only grown. The worker appends its new clauses to the shared pool, cuts
      // itself back to the common part and fetches everything behind it, its own clauses included,
      // so both end in the same order. With 100 common clauses, 3 new here and 5 new there, the
      // shared pool reaches 108; the worker drops to 100 and fetches 8.
      const int a = worker->synced_count, n = worker->nclauses;
      if (a < n) {
        st = append_clauses(env, shared, worker, a, n, wc);
        if (st) return st;
        mip_conflict_pool_write_lock(env, worker);
        truncate_pool(worker, a);
        mip_conflict_pool_write_unlock(env, worker);
      }
      mip_conflict_pool_read_lock(env, shared);
      st = append_clauses(env, worker, shared, worker->shared_count_at_sync, shared->nclauses, wc);
      mip_conflict_pool_read_unlock(env, shared);
    }
  }
  if (st) return st;
  mip_conflict_pool_read_lock(env, shared);
  // The marks are set from the state reached, so the next exchange starts behind the clauses now
  // common to both pools. The earlier error returns skip this, and a retry then relies on the
  // marks moved inside the branches.
  worker->shared_version_at_sync = shared->version;
  worker->shared_count_at_sync = shared->nclauses;
  mip_conflict_pool_read_unlock(env, shared);
  worker->synced_count = worker->nclauses;
  worker->local_version_at_sync = worker->version;
  return 0;
}

// Carries the learned clauses of a problem into the MIP object of its presolved
// problem: each literal goes to its presolved column; a literal on a column
// that presolve fixed is evaluated at the value it was fixed at (which may lie
// inside the original bounds when presolve tightened them first): a true one
// satisfies and drops the clause, a false one is left out; a column removed
// otherwise drops the clause.  A clause left with one literal tightens a global bound; one left
// with none proves the presolved problem infeasible (1117).
int mip_conflict_pool_transfer(Environment *env, vrnlp *original, vrnlp *presolved, ConflictPool *source) {
  if (!source) return 0;
  mip_conflict_pool_read_lock(env, source);
  int st = 0;
  int *cols = nullptr;
  double *vals = nullptr, *fixed = nullptr;
  char *senses = nullptr;
  // The exit once the lock is held: it releases the lock and the work arrays, which are null until
  // allocated. The column map crush is not among them and has to be freed before calling it.
  auto finish = [&](int status) {
    mip_conflict_pool_read_unlock(env, source);
    mem_free(env->allocator, &fixed);
    mem_free(env->allocator, &cols);
    mem_free(env->allocator, &vals);
    mem_free(env->allocator, &senses);
    return status;
  };
  if (source->nclauses == 0) return finish(0);
  // The presolved problem's MIP data, MIP object and search structures.
  if (!presolved->mip && (st = mip_reset_problem_mip_data(env, presolved))) return finish(st);
  if (!presolved->mip->mip_object && (st = mip_prepare_mip_object(env, presolved, 0, 0, nullptr))) return finish(st);
  MipObject *mip = presolved->mip->mip_object;
  if ((!mip->lower_bounds || !mip->upper_bounds) && (st = mip_setup_search_structures(env, presolved, mip)))
    return finish(st);
  const int pn = presolved->data->ncols;
  if (!mip->conflict_record) {
    if ((st = mip_conflict_pool_alloc(env, &mip->conflict_record, pn, 50, 500))) return finish(st);
  }
  auto *target = static_cast<ConflictPool *>(mip->conflict_record);
  // A presolved column can take part with a lower and an upper literal, so a clause without
  // repetitions has at most two literals per column.
  const int cap = std::max(2 * pn, 1);
  cols = mem_alloc_n<int>(env, cap);
  vals = mem_alloc_n<double>(env, cap);
  senses = mem_alloc_n<char>(env, cap);
  if (!cols || !vals || !senses) return finish(VRNERR_NO_MEMORY);
  // Where every column went: a presolved column that stands for it (a bound
  // literal on a column rewritten as another expression does not carry), or
  // fixed by presolve at fixed[j].
  const int W = original->presolve ? original->presolve->orig_cols : 0;
  fixed = mem_alloc_n<double>(env, std::max(W, 1));
  int *crush = mem_alloc_n<int>(env, std::max(W, 1));
  if (!fixed || !crush) {
    mem_free(env->allocator, &crush);
    return finish(VRNERR_NO_MEMORY);
  }
  if ((st = post_carried_column_map(env, original, crush, fixed))) {
    mem_free(env->allocator, &crush);
    return finish(st);
  }
  // Columns beyond the presolve's original ones have no entry in the map. They get code -2 below,
  // which drops their clause.
  const int on = std::min(W, source->ncols);
  uint64_t work = 0;
  for (int k = 0; k < source->nclauses && !st; ++k) {
    work += 2;
    int kept = 0;
    bool drop = false;
    for (int64_t q = source->clause_begin[k]; q < source->clause_end[k] && !drop; ++q) {
      work += 3;
      const int j = source->literal_column[q];
      const char sense = source->literal_sense[q];
      const double v = source->literal_value ? source->literal_value[q] : (sense == '0' ? 0.0 : 1.0);
      // The code is a presolved column if at least 0, a fixed column if -1, and anything else
      // means that the literal cannot be carried over.
      const int code = j >= 0 && j < on ? crush[j] : -2;
      if (code >= 0) {
        if (kept >= cap) {
          drop = true;   // more literals than the presolved problem has sides: keep nothing of it
          break;
        }
        cols[kept] = code;
        vals[kept] = v;
        senses[kept] = sense;
        ++kept;
      } else if (code == -1) {
        // Fixed by presolve: true there satisfies the clause, false leaves
        // the literal out.
        const double x = fixed[j];
        if (mip_clause_literal_state(sense, v, x, x) == 1) drop = true;
      } else {
        drop = true;
      }
    }
    if (drop) continue;
    if (kept == 0) {
      st = VRNERR_PRESLV_INF;
    } else if (kept == 1) {
      const int c = cols[0];
      switch (senses[0]) {
        case '0': mip->upper_bounds[c] = std::min(mip->upper_bounds[c], 0.0); break;
        case '1': mip->lower_bounds[c] = std::max(mip->lower_bounds[c], 1.0); break;
        case 'L': mip->upper_bounds[c] = std::min(mip->upper_bounds[c], vals[0]); break;
        case 'G': mip->lower_bounds[c] = std::max(mip->lower_bounds[c], vals[0]); break;
        default: break;
      }
    } else {
      st = mip_conflict_pool_add(env, target, kept, cols, vals, senses, nullptr);
    }
  }
  clk_charge(counter_of(env), work);
  mem_free(env->allocator, &crush);
  return finish(st);
}

// ---- conflict analysis at nodes ---------------------------------------------------------------
//
// A proof row sum_j a_j x_j >= r holds for every solution of interest (a
// combination of the rows with multipliers of the right signs, and for a
// cut-off node the objective bound).  When the node's bounds keep its largest
// activity below r, some of the node's bound changes are to blame; relaxing the
// changes of smallest gain back to their global values as long as the row stays
// violated leaves a small set whose negation is a clause.

namespace {

struct NodeScale {
  const double *row;   // row factors applied to the stored data, or null
  const double *col;   // column factors, or null
};

NodeScale node_scale(const vrnlp *lp) {
  // Both factors are set or neither is, which is why the functions below test one of them and then
  // use the pair. Unscaled data is needed because the clauses and the global bounds are in the
  // units of the MIP's columns.
  NodeScale s{nullptr, nullptr};
  if (lp_is_scaled(lp)) {
    s.row = lp->data->rowscale_applied;
    s.col = lp->data->colscale_applied;
  }
  return s;
}

// The entry e of column j in the unscaled form of the node data.
inline double unscaled_entry(const ProblemData *d, const NodeScale &s, int j, int64_t e) {
  double a = d->matval[e];
  if (s.row) a *= s.row[d->matind[e]] * s.col[j];
  return a;
}

// The product of the multipliers y with the unscaled column j.
double unscaled_column_dot(const ProblemData *d, const NodeScale &s, const double *y, int j) {
  double dj = 0.0;
  for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e)
    dj += y[d->matind[e]] * unscaled_entry(d, s, j, e);
  return dj;
}

// Entries are multiplied by the column factor and bounds divided by it, so their products stay the
// same. Values from 1e20 on stand for infinity and must not be scaled, or they could fall below
// that limit.
inline double unscaled_bound(const NodeScale &s, int j, double b) {
  if (!s.col || std::fabs(b) >= 1e20) return b;
  return b / s.col[j];
}

// The rows of the node LP that must carry no weight in a proof.
bool leans_on_local_rows(const ConflictNodeInfo *info, const double *y, int m) {
  // Tells whether the multipliers put more than 1e-10 on a row of the local range or of the extra
  // list. Both callers then give up the proof, since its clause would be used outside the node.
  if (!info) return false;
  for (int i = std::max(info->local_first, 0); i < m && i < info->local_first + info->local_count; ++i)
    if (std::fabs(y[i]) > 1e-10) return true;
  for (int k = 0; info->local_rows && k < info->extra_count; ++k) {
    const int i = info->local_rows[k];
    if (i >= 0 && i < m && std::fabs(y[i]) > 1e-10) return true;
  }
  return false;
}

// The graph's work block for the disjunction step, made on first use (the
// third and fourth arrays are marks and start zero); null when out of memory,
// and the step then takes its own arrays.
ConflictProbeWork *probe_work_of(Environment *env, ConflictGraph *graph, int ncols) {
  // A block that is large enough is reused as it is, so repeated conflicts allocate nothing. Its
  // two mark arrays are zeroed here only, which relies on the disjunction step leaving them clear.
  if (graph->probe_work && graph->probe_work->ncols >= ncols) return graph->probe_work;
  free_probe_work(env, &graph->probe_work);
  auto *w = static_cast<ConflictProbeWork *>(mem_calloc(env->allocator, 1, sizeof(ConflictProbeWork)));
  if (!w) return nullptr;
  w->ncols = ncols;
  bool ok = true;
  for (int k = 0; k < 4 && ok; ++k) ok = (w->ints[k] = mem_alloc_n<int32_t>(env, ncols)) != nullptr;
  for (int k = 0; k < 2 && ok; ++k) ok = (w->doubles[k] = mem_alloc_n<double>(env, ncols)) != nullptr;
  if (!ok) {
    free_probe_work(env, &w);
    return nullptr;
  }
  for (int j = 0; j < ncols; ++j) w->ints[2][j] = w->ints[3][j] = 0;
  graph->probe_work = w;
  return w;
}

// Retires the longest clauses of the pool in the graph until the retired ones
// hold at least `target` literals, then compacts; caller holds the write lock.
int trim_pool(Environment *env, ConflictPool *pool, ConflictGraph *graph, int64_t target) {
  // The graph must match the pool and cover all its clauses before any is marked, since compaction
  // looks at the marks of attached clauses only.
  if (graph->pool_version != pool->version) mip_conflict_graph_reset(env, graph, pool);
  if (int st = attach_clauses(env, graph, pool)) return st;
  const int n = pool->nclauses;
  int *len = mem_alloc_n<int>(env, n), *order = mem_alloc_n<int>(env, n);
  if (!len || !order) {
    mem_free_ptr(env->allocator, &len);
    mem_free_ptr(env->allocator, &order);
    return VRNERR_NO_MEMORY;
  }
  for (int k = 0; k < n; ++k) {
    len[k] = static_cast<int>(pool->clause_end[k] - pool->clause_begin[k]);
    order[k] = k;
  }
  WorkCounter *wc = counter_of(env);
  util_sort_int_int(n, len, order, wc);
  int64_t retired = 0;
  uint64_t work = 0;
  // Goes from the longest clause down, because long clauses seldom become unit and take the most
  // room. Clauses retired earlier do not count towards target, although the compaction frees their
  // literals as well.
  for (int q = n - 1; q >= 0 && retired < target; --q) {
    const int k = order[q];
    work += 4;
    if (graph->watch1[k] == -2) continue;
    if (graph->watch1[k] >= 0) unlink_watch(pool, links1(graph), k, graph->watch1[k]);
    if (graph->watch2[k] >= 0) unlink_watch(pool, links2(graph), k, graph->watch2[k]);
    graph->watch1[k] = graph->watch2[k] = -2;
    ++graph->ndeleted;
    retired += len[q];
  }
  clk_charge(wc, work);
  mem_free_ptr(env->allocator, &len);
  mem_free_ptr(env->allocator, &order);
  mip_conflict_pool_compact(pool, graph, wc);
  return 0;
}

}  // namespace

// Forms the row (A'y) x >= y'b from the multipliers of an infeasibility proof, in unscaled units.
// The output arrays need room for one entry per structural column. A count of -1 says that the
// proof cannot be used, and mip_conflict_derive_clause accepts that and does nothing.
void mip_conflict_farkas_row(vrnlp *node_lp, const double *y, int *count, int *columns, double *coefs, double *tols,
                             double *rhs, WorkCounter *wc) {
  const ProblemData *d = node_lp->data;
  const NodeScale s = node_scale(node_lp);
  const int n = d->ncols, m = d->nrows;
  uint64_t work = 0;
  int kept = 0;
  double big = 1.0;
  // Extended columns (beyond the structural ones) carry no node bound changes:
  // a proof that leans on them is not used.
  for (int j = n; j < d->ncols_ext; ++j) {
    const double dj = unscaled_column_dot(d, s, y, j);
    work += 3 * static_cast<uint64_t>(d->matcnt[j]);
    if (std::fabs(dj) > 1e-10) {
      *count = -1;
      clk_charge(wc, work);
      return;
    }
  }
  for (int j = 0; j < n; ++j) {
    double dj = 0.0, tj = 0.0;
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
      const double term = y[d->matind[e]] * unscaled_entry(d, s, j, e);
      dj += term;
      tj += std::fabs(term);
    }
    // The tolerance estimates the rounding error of the sum from the size of its terms. It is
    // passed on so that cancellation between large terms weakens the proof instead of going
    // unnoticed.
    tj *= 1e-13;
    work += 3 * static_cast<uint64_t>(d->matcnt[j]);
    if (std::fabs(dj) + tj > 1e-10) {
      columns[kept] = j;
      coefs[kept] = dj;
      tols[kept] = tj;
      ++kept;
      big = std::max(big, std::fabs(dj));
    }
  }
  double r = 0.0, ra = 0.0;
  for (int i = 0; i < m; ++i) {
    const double term = y[i] * (s.row ? d->rhs[i] * s.row[i] : d->rhs[i]);
    r += term;
    ra += std::fabs(term);
    work += 2;
  }
  // Lowering the right-hand side by its own error estimate weakens the row, so that rounding alone
  // does not make it look violated.
  r -= 1e-13 * ra;
  // Scales the largest coefficient down to 1, which gives the fixed violation threshold of 0.001
  // used later a comparable meaning for each row. Rows with smaller coefficients are not scaled
  // up.
  if (big > 1.0) {
    for (int k = 0; k < kept; ++k) {
      coefs[k] /= big;
      tols[k] /= big;
    }
    r /= big;
    work += 2 * static_cast<uint64_t>(kept);
  }
  *count = kept;
  *rhs = r;
  clk_charge(wc, work);
}

// Turns a row "coefs x >= rhs" that the node's bounds violate into a clause. A node with upper
// bounds 0 on binaries x0 and x1 violates x0 + x1 >= 1 by 1. Relaxing either bound gains 1 and
// would end the violation, so both stay, and the clause is "x0 = 1 or x1 = 1".
int mip_conflict_derive_clause(double rhs, Environment *env, vrnlp *mip_lp, vrnlp *node_lp, MipObject *mip,
                               ConflictPool *pool, ConflictGraph *graph, int count, const int *columns,
                               const double *coefs, const double *tols) {
  if (count < 0 || !mip->lower_bounds || !mip->upper_bounds) return 0;
  const ProblemData *nd = node_lp->data;
  const char *types = mip_lp->data->ctype;
  const NodeScale s = node_scale(node_lp);
  double *L = mip->lower_bounds, *U = mip->upper_bounds;
  const double eps = env->lp_params->eprhs;
  WorkCounter *wc = counter_of(env);
  // Entries whose bound change matters, with their gains.
  struct Entry {
    double gain;
    int k;
  };
  Entry *heap = mem_alloc_n<Entry>(env, std::max(count, 1));
  int *lit_cols = mem_alloc_n<int>(env, std::max(count, 1));
  double *lit_vals = mem_alloc_n<double>(env, std::max(count, 1));
  char *lit_senses = mem_alloc_n<char>(env, std::max(count, 1));
  auto release = [&]() {
    mem_free_ptr(env->allocator, &heap);
    mem_free_ptr(env->allocator, &lit_cols);
    mem_free_ptr(env->allocator, &lit_vals);
    mem_free_ptr(env->allocator, &lit_senses);
  };
  if (!heap || !lit_cols || !lit_vals || !lit_senses) {
    release();
    return VRNERR_NO_MEMORY;
  }
  double acc = 0.0;
  int entries = 0;
  for (int k = 0; k < count; ++k) {
    const int j = columns[k];
    const double a = coefs[k], t = tols ? tols[k] : 1e-10;
    const double l = unscaled_bound(s, j, nd->lb[j]), u = unscaled_bound(s, j, nd->ub[j]);
    double used, global;
    // A positive coefficient reaches its largest activity at the upper bound, a negative one at
    // the lower bound. If that bound is infinite, the activity has no limit, the row proves
    // nothing and no clause is made.
    if (a > 1e-13) {
      if (u >= 1e20) {
        release();
        return 0;
      }
      used = u;
      global = U[j];
    } else if (a < -1e-13) {
      if (l <= -1e20) {
        release();
        return 0;
      }
      used = l;
      global = L[j];
    } else {
      continue;
    }
    // The error of the coefficient is charged at the larger bound that it could multiply: the
    // lower bound counts if the true coefficient may be negative, the upper one if it may be
    // positive. An infinite bound is left out of this charge.
    double mag = a - t < -1e-13 ? std::fabs(l) : 0.0;
    if (a + t > 1e-13 && std::fabs(u) > mag) mag = std::fabs(u);
    if (mag >= 1e20) mag = 0.0;
    acc -= a * used + t * mag;
    // The gain is the activity the row wins back when the bound returns to its global value. An
    // infinite global bound gets 1e30, so that change sorts last and always stays in the clause.
    // Columns without gain were not changed by the node and need no literal.
    const double gain = std::fabs(global) >= 1e20 ? 1e30 : a * (global - used);
    if (gain > 1e-10) heap[entries++] = {gain, k};
  }
  clk_charge(wc, 6 * static_cast<uint64_t>(count));
  // The slack is the amount by which the largest activity stays below the right-hand side. At
  // 0.001 or less the violation is too small to build a clause on.
  double slack = rhs + acc;
  if (slack <= 0.001) {
    release();
    return 0;
  }
  // Relaxing the smallest gains first removes the most bound changes and so gives a short clause.
  // The stable sort keeps equal gains in row order, so the same node leads to the same clause.
  std::stable_sort(heap, heap + entries, [](const Entry &x, const Entry &y) { return x.gain < y.gain; });
  int n = 0;
  for (int q = 0; q < entries; ++q) {
    const Entry &e = heap[q];
    // A change is given up as long as the row stays violated without it. Once one does not fit,
    // the later ones do not fit either, because gains only rise and the slack stays the same. They
    // become the literals.
    if (slack - e.gain > 0.001) {
      slack -= e.gain;
      continue;
    }
    const int j = columns[e.k];
    const char type = types ? types[j] : 'C';
    const bool upper_lowered = coefs[e.k] > 0;
    const double b = unscaled_bound(s, j, upper_lowered ? nd->ub[j] : nd->lb[j]);
    char sense;
    double v;
    bool holds_globally;
    if (upper_lowered) {
      if (type == 'B') {
        sense = '1', v = 1.0, holds_globally = L[j] >= 0.5;
      } else if (type == 'C') {
        sense = 'G', v = b, holds_globally = b - eps <= L[j];
      } else {
        // The literal is the negation of the node's bound. An integer column with upper bound 3
        // gives x >= 4, and the 1e-9 keeps 2.9999999999 from being rounded down to 2. A continuous
        // column has no next value, so its literal starts at the bound itself.
        v = std::floor(b + 1e-9) + 1.0;
        sense = 'G', holds_globally = v - 0.5 <= L[j];
      }
    } else {
      if (type == 'B') {
        sense = '0', v = 0.0, holds_globally = U[j] <= 0.5;
      } else if (type == 'C') {
        sense = 'L', v = b, holds_globally = U[j] <= b + eps;
      } else {
        v = std::ceil(b - 1e-9) - 1.0;
        sense = 'L', holds_globally = U[j] <= v + 0.5;
      }
    }
    // The literal is true under the global bounds already, so the clause would be satisfied
    // everywhere and tell nothing new.
    if (holds_globally) {
      clk_charge(wc, 7 * static_cast<uint64_t>(q + 1));
      release();
      return 0;
    }
    lit_cols[n] = j;
    lit_vals[n] = v;
    lit_senses[n] = sense;
    ++n;
  }
  clk_charge(wc, 7 * static_cast<uint64_t>(entries));
  int st = 0;
  if (n == 0) {
    // The row is violated under the global bounds: no solution of interest.
    L[0] = 1.0;
    // The crossed bounds 1 and 0 on column 0 leave an empty range, which is how infeasibility of
    // the whole problem is passed on without a status of its own.
    U[0] = 0.0;
  } else if (n == 1) {
    const int j = lit_cols[0];
    if (lit_senses[0] == '0' || lit_senses[0] == 'L')
      U[j] = std::min(U[j], lit_vals[0]);
    else
      L[j] = std::max(L[j], lit_vals[0]);
  } else {
    // The bounds common to every literal of the clause hold globally.
    if (mip->probe_level != -1) {
      // Without a graph, or without memory for the block, null pointers are passed and the step
      // uses its own arrays.
      ConflictProbeWork *w = graph ? probe_work_of(env, graph, mip_lp->data->ncols) : nullptr;
      int64_t fixed = 0, tightened = 0;
      st = mip_disjunction_consequences(env, mip_lp, mip, n, lit_cols, lit_vals, lit_senses, 1,
                                        w ? w->ints[0] : nullptr, w ? w->ints[1] : nullptr,
                                        w ? w->ints[2] : nullptr, w ? w->ints[3] : nullptr,
                                        w ? w->doubles[0] : nullptr, w ? w->doubles[1] : nullptr, &fixed, &tightened);
      if (st) {
        release();
        return st;
      }
    }
    int64_t total = 0;
    st = mip_conflict_pool_add(env, pool, n, lit_cols, lit_vals, lit_senses, &total);
    if (!st && total > 1000000) {
      mip_conflict_pool_write_lock(env, pool);
      // The total is read again under the write lock, since another thread may have trimmed the
      // pool after the add. Trimming from 1000050 literals aims to retire 500050, which leaves
      // about half a million. Without a graph there are no retirement marks, so the pool is not
      // trimmed.
      if (graph && literal_total(pool) > 1000000) st = trim_pool(env, pool, graph, literal_total(pool) - 500000);
      mip_conflict_pool_write_unlock(env, pool);
    }
  }
  release();
  return st;
}

// Builds a proof row for a node that was infeasible or cut off and hands it to
// mip_conflict_derive_clause. Most exits return 0 without a clause, since learning is optional;
// nonzero results come from failed allocations or from the derivation. Nodes with quadratic parts
// are passed over because the row relies on linear duality.
int mip_conflict_analyze_node(Environment *env, vrnlp *mip_lp, vrnlp *node_lp, MipObject *mip,
                              const ConflictNodeInfo *info, ConflictPool *pool, ConflictGraph *graph) {
  if (!pool || !mip || !node_lp || !mip_lp) return 0;
  if (lp_is_qp(node_lp) || lp_is_qcp(node_lp)) return 0;
  int level = env->mip_params->infeasibility_analysis_level;
  // Level 0 is the automatic setting and acts as 2. Level 1 analyses infeasible nodes only, and
  // from 2 on cut-off nodes are included.
  if (level == 0) level = 2;
  if (level < 1) return 0;
  const ProblemData *d = node_lp->data;
  const int m = d->nrows, n = d->ncols;
  WorkCounter *wc = counter_of(env);
  const int ls = node_lp->solnstat;
  const bool infeasible = ls == VRN_STAT_INFEASIBLE;
  // Factor that turns the objective into one to be minimised; the cutoff is compared in that form.
  const double sigma = d->objsen < 0 ? -1.0 : 1.0;
  double cutoff = 1e75;
  bool cut_off = false;
  if (!infeasible && level >= 2 && mip->incumbent) {
    cutoff = mip_get_cutoff(env, mip->incumbent);
    double z = 0.0;
    cut_off = cutoff < 1e75 &&
              (lp_status_is_objlimit(node_lp) ||
               (ls == VRN_STAT_OPTIMAL && !lp_get_objval(env, node_lp, &z) && sigma * z >= cutoff));
  }
  if (!infeasible && !cut_off) return 0;
  // The certificate is read from the final simplex basis, so both the simplex solution and its
  // factorisation must still be there.
  if (infeasible && (!lp_has_lp_simplex_solution(node_lp) || !lp_has_factor(node_lp))) return 0;
  const int rows = std::max(m, 1), cols = std::max(d->ncols_ext, 1);
  double *y = mem_alloc_n<double>(env, rows), *coefs = mem_alloc_n<double>(env, cols);
  double *tols = mem_alloc_n<double>(env, cols);
  int *columns = mem_alloc_n<int>(env, cols);
  auto release = [&]() {
    mem_free_ptr(env->allocator, &y);
    mem_free_ptr(env->allocator, &coefs);
    mem_free_ptr(env->allocator, &tols);
    mem_free_ptr(env->allocator, &columns);
  };
  if (!y || !coefs || !tols || !columns) {
    release();
    return VRNERR_NO_MEMORY;
  }
  int st = 0;
  if (infeasible) {
    // A Farkas certificate of the dual simplex (other methods give none).
    if (opt_dual_farkas(env, node_lp, y, nullptr) || leans_on_local_rows(info, y, m)) {
      release();
      return 0;
    }
    int count = 0;
    double r = 0.0;
    mip_conflict_farkas_row(node_lp, y, &count, columns, coefs, tols, &r, wc);
    st = mip_conflict_derive_clause(r, env, mip_lp, node_lp, mip, pool, graph, count, columns, coefs, tols);
    release();
    return st;
  }
  // Cut off: rows combined by the duals (signs kept only where they are valid
  // for the minimised objective sigma c), the objective bound g(x) < cutoff.
  if (lp_read_lp_solution(env, node_lp, nullptr, nullptr, nullptr, y, nullptr, nullptr, 0, m - 1, 0, n - 1)) {
    release();
    return 0;
  }
  for (int i = 0; i < m; ++i) {
    y[i] *= sigma;
    // Under minimisation a 'G' row may enter the combination with a multiplier of at least 0 and
    // an 'L' row with one of at most 0. Other signs are set to zero, as are ranged rows. Leaving
    // out a row keeps the combination valid and at worst makes it too weak to give a clause.
    if ((d->sense[i] == 'L' && y[i] > 0.0) || (d->sense[i] == 'G' && y[i] < 0.0) || d->sense[i] == 'R') y[i] = 0.0;
  }
  if (leans_on_local_rows(info, y, m)) {
    release();
    return 0;
  }
  const NodeScale s = node_scale(node_lp);
  int kept = 0;
  double big = 1.0;
  uint64_t work = 0;
  for (int j = n; j < d->ncols_ext; ++j) {
    const double dj = unscaled_column_dot(d, s, y, j);
    // An extended column with weight in the row could not be turned into a bound literal, so the
    // proof is given up, as in mip_conflict_farkas_row.
    if (std::fabs(dj) > 1e-10) {
      release();
      return 0;
    }
  }
  for (int j = 0; j < n; ++j) {
    // d'_j = sigma c_j - (A' y)_j, unscaled.
    double dj = sigma * (s.col ? d->obj[j] * s.col[j] : d->obj[j]), tj = std::fabs(dj);
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
      const double term = y[d->matind[e]] * unscaled_entry(d, s, j, e);
      dj -= term;
      tj += std::fabs(term);
    }
    work += 3 * static_cast<uint64_t>(d->matcnt[j]) + 2;
    tj *= 1e-13;
    if (std::fabs(dj) + tj > 1e-10) {
      columns[kept] = j;
      // The combined rows give (A'y) x >= y'b and the cutoff gives sigma c x + offset < cutoff.
      // Subtracting leaves (A'y - sigma c) x on the left, which is the negated reduced cost.
      coefs[kept] = -dj;
      tols[kept] = tj;
      ++kept;
      big = std::max(big, std::fabs(dj));
    }
  }
  double r = 0.0, ra = 0.0;
  for (int i = 0; i < m; ++i) {
    const double term = y[i] * (s.row ? d->rhs[i] * s.row[i] : d->rhs[i]);
    r += term;
    ra += std::fabs(term);
  }
  // Adds the objective part of the right-hand side and takes off the error estimate. With
  // objective x0, no offset, cutoff 3 and zero multipliers, the row is -x0 >= -3, that is x0 <= 3,
  // apart from the tolerance.
  r += sigma * d->objoffset - cutoff - 1e-13 * (ra + std::fabs(cutoff));
  if (big > 1.0) {
    for (int k = 0; k < kept; ++k) {
      coefs[k] /= big;
      tols[k] /= big;
    }
    r /= big;
  }
  clk_charge(wc, work + 2 * static_cast<uint64_t>(m));
  st = mip_conflict_derive_clause(r, env, mip_lp, node_lp, mip, pool, graph, kept, columns, coefs, tols);
  release();
  return st;
}
