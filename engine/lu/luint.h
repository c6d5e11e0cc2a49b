// luint: the inside of the basis factorization (only the lu* units include it).
//
// The factor object, the eta file and every operation on them are templates over
// a traits type that names the value type (double, or the x87 extended type in
// 16-byte slots), the position type of the row and column files (int64_t or
// int32_t) and the few constants that follow from them.  The named entries of
// lu.h are thin instantiations of these templates, one source unit per variant
// and area; helpers live in namespace luk and are distinct per traits type, so
// that no two variants collide at link time.
//
// Layout of the body (all variants share the field order; only the widths of
// values and positions change).  Per-position arrays hold m = dim entries and
// are carved from one block; the row file, the U column file, the L row copy,
// the eta arrays and the growth buffers are separate allocations that survive
// resets.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/runtime.h"
#include "lu/lu.h"

struct ProblemData;

// Nodes of the count-bucket lists of the square kernel: one per line (row or
// basis position).  index holds the line while it is in a bucket and -1 - line
// while it is parked.
struct LuListNode {
  LuListNode *next;   // next node of the same list
  LuListNode *prev;   // previous node; null for the first node of a bucket
  int32_t index;      // line number, complemented while parked
};

// Kinds of lu_relink_range.
constexpr int LU_KIND_ROW = 114;      // 'r': a parked row always comes back
constexpr int LU_KIND_COLUMN = 99;    // 'c': a parked column comes back at count 1

// Builds the column lists over positions 0..n-1 (buckets 0..m, parked m+1) and
// the row lists over rows 0..m-1 (buckets 0..e-P, parked e+1) from scratch;
// either set is skipped when its done flags are null.
void lu_build_count_lists(int m, LuListNode **row_heads, LuListNode **col_heads, LuListNode *row_nodes,
                          LuListNode *col_nodes, const int32_t *row_counts, const int32_t *col_counts,
                          const int32_t *row_done, const int32_t *col_done, int pivots, int e, int n,
                          WorkCounter *counter);
// Pushes nd onto the front of the list heads[slot].
inline void lu_list_push_front(LuListNode *nd, LuListNode **heads, int slot) {
  nd->prev = nullptr;
  nd->next = heads[slot];
  if (heads[slot]) heads[slot]->prev = nd;
  heads[slot] = nd;
}

// Takes nd out of the list heads[slot] (its links cleared).
inline void lu_list_take_out(LuListNode *nd, LuListNode **heads, int slot) {
  if (nd->prev)
    nd->prev->next = nd->next;
  else
    heads[slot] = nd->next;
  if (nd->next) nd->next->prev = nd->prev;
  nd->next = nd->prev = nullptr;
}

// The range routines below run a few times per pivot of the square kernel:
// they are inline so that the pivot step keeps its lists in registers.

// Pushes list[first..last-1] onto the front of the buckets of their counts,
// skipping parked lines; 5 units per entry.
inline void lu_link_range(int first, int last, const int32_t *counts, const int32_t *list, LuListNode *nodes,
                          LuListNode **heads, WorkCounter *counter) {
  for (int i = first; i < last; ++i) {
    LuListNode *nd = nodes + list[i];
    if (nd->index < 0) continue;
    lu_list_push_front(nd, heads, counts[list[i]]);
  }
  if (last > first) clk_charge(counter, 5 * static_cast<uint64_t>(last - first));
}

// As lu_link_range; a parked line (parked list at heads[max + 1]) is unparked
// first when its count is 1 or the kind is LU_KIND_ROW, else skipped.
inline void lu_relink_range(int first, int last, const int32_t *counts, const int32_t *list, LuListNode *nodes,
                            LuListNode **heads, int max, int kind, WorkCounter *counter) {
  for (int i = first; i < last; ++i) {
    int line = list[i];
    LuListNode *nd = nodes + line;
    int c = counts[line];
    if (nd->index < 0) {
      if (c != 1 && kind != LU_KIND_ROW) continue;
      lu_list_take_out(nd, heads, max + 1);
      nd->index = line;
    }
    lu_list_push_front(nd, heads, c);
  }
  if (last > first) clk_charge(counter, 5 * static_cast<uint64_t>(last - first));
}

// Removes the listed lines that are not parked from the buckets of their counts;
// 3 units per entry.
inline void lu_unlink_range(int first, int last, const int32_t *counts, const int32_t *list, LuListNode *nodes,
                            LuListNode **heads, WorkCounter *counter) {
  for (int i = first; i < last; ++i) {
    LuListNode *nd = nodes + list[i];
    if (nd->index < 0) continue;
    lu_list_take_out(nd, heads, counts[list[i]]);
  }
  if (last > first) clk_charge(counter, 3 * static_cast<uint64_t>(last - first));
}

// ---------------------------------------------------------------------------
// Candidate kernel: pivot buckets (one implementation for every variant)

// The count buckets of the candidate kernel's pivot search over n entries (rows
// or column positions): one doubly linked stack per count 0..max_count plus a
// parked list; an entry's node holds its number while it is in a bucket or out,
// and its complement while it is parked.  The scan hint only rises until
// lu_reset_bucket_scan.
struct PivotBuckets {
  LuListNode **heads;   // [max_count + 2] first node of each bucket, then of the parked list
  LuListNode *nodes;    // [n] one node per entry
  int32_t max_count;    // largest count with a bucket
  int32_t scan_start;   // lowest bucket the scan looks at (1 after creation and a reset)
  int32_t kind;         // LU_KIND_COLUMN or LU_KIND_ROW
  int32_t n;            // number of entries
  void *block;          // the nodes and heads
};

// 0, or 1001 with nothing allocated and *out null.  The lists start undefined:
// lu_rebuild_pivot_buckets comes first.
int lu_create_pivot_buckets(Environment *env, int n, int max_count, int kind, PivotBuckets **out);
void lu_free_pivot_buckets(Environment *env, PivotBuckets **pb);
// Every entry 0..n-1 that is not done into the bucket of its count (in index
// order, so the highest index of a count comes first); the parked list empties.
void lu_rebuild_pivot_buckets(PivotBuckets *pb, int n, int k, const int32_t *counts, const int32_t *done,
                              WorkCounter *counter);
void lu_reset_bucket_scan(PivotBuckets *pb);
// First entry of the lowest non-empty bucket from the scan hint (value 1/count),
// or -1 (value 0); the hint follows.
int lu_first_candidate(PivotBuckets *pb, double *value, WorkCounter *counter);
// The entry after the first candidate, without moving the hint; -1 when none.
int lu_next_candidate(PivotBuckets *pb, double *value, WorkCounter *counter);
// Enters the listed entries (out of every bucket, or parked) at their counts; a
// parked entry comes back only when its count is 1 or the kind is rows.
void lu_insert_candidates(PivotBuckets *pb, int count, const int32_t *list, const int32_t *counts,
                          WorkCounter *counter);
// Takes the listed entries that are not parked out of the buckets of their counts.
void lu_remove_candidates(PivotBuckets *pb, int count, const int32_t *list, const int32_t *counts,
                          WorkCounter *counter);
// Moves one entry (active or parked) to the bucket of its new count.
void lu_move_candidate(PivotBuckets *pb, int entry, int old_count, int new_count);
// Sets an active entry (linked under count) aside on the parked list.
void lu_park_candidate(PivotBuckets *pb, int entry, int count);
// Every parked entry that is not done back into the bucket of its count.
void lu_unpark_candidates(PivotBuckets *pb, const int32_t *done, const int32_t *counts, WorkCounter *counter);

// ---------------------------------------------------------------------------
// Candidate preparation and triangular crash (variant-neutral: they read the
// problem's matrix only).  Column indices are extended: structural, range, then
// slack and artificial columns.  0 or 1001.

// Thins and orders a candidate list for the candidate kernel (mode 0), or, with
// a row mask (mode 1), makes the list the crash picks over the masked rows
// topped up with the heaviest reserve columns.  The reserve must have room for
// its count plus the candidate count.
int lu_prepare_candidates(Environment *env, vrnlp *lp, int *count, int *list, int *reserve_count, int *reserve,
                          double weight_floor, double tolerance, const double *row_weights,
                          const double *col_weights, const int *row_mask, int mode);
// The crash in up to three passes (see lu_crash_singletons); picks are appended
// after *pick_count and leave the list.
int lu_crash_candidates(Environment *env, vrnlp *lp, int *picks, int *pick_count, int64_t *nonzeros, int *list,
                        double row_weight_limit, double tolerance, int *count, const int *fixed, int fixed_count,
                        const double *row_weights, const double *col_weights, int *row_flags, int *row_mask,
                        int mode, int max_picks);
// One crash pass: column singletons of the uncovered rows, preferring large
// column weights, then (row_pass) the row-singleton rule with optional forcing.
int lu_crash_singletons(Environment *env, vrnlp *lp, int *picks, int *pick_count, int64_t *nonzeros, int *list,
                        double row_weight_limit, double tolerance, int *count, const int *fixed, int fixed_count,
                        const double *row_weights, const double *col_weights, const int *row_flags,
                        const int *row_mask, int weight_rule, int row_pass, int forcing, int64_t budget,
                        int max_picks, int *pivot_rows, int *pivot_row_count);

namespace luk {

// ---------------------------------------------------------------------------
// The pending-step heaps of the hypersparse solves
//
// The solves keep their pending steps in the factor's IntHeap as a 4-ary heap
// (children of slot i at 4i+1 .. 4i+4): half the depth of a binary heap, and a
// slot's children share a cache line.  The pops come in the same order as from
// any heap of the same items (the items are plain ints), items[0] is the top
// and items[0 .. count) the pending set; a push writes only the slots up to the
// new count, so a list that the solve reads from the front of items can be
// pushed as it is read.  Every push and pop on one filling of a heap goes
// through these (the filling starts with count = 0).
template <bool Max> inline bool heap_before(int a, int b) { return Max ? a > b : a < b; }

// A push or pop works on an item array and its count passed by reference: a
// solve that holds the count in a local keeps it in a register across the int
// stores of its loop; the IntHeap forms below pass the heap's own count.
template <bool Max> inline void heap_push_at(int *a, int &count, int v) {
  int slot = count++;
  while (slot != 0) {
    int p = (slot - 1) >> 2;
    if (!heap_before<Max>(v, a[p])) break;
    a[slot] = a[p];
    slot = p;
  }
  a[slot] = v;
}

template <bool Max> inline int heap_pop_at(int *a, int &count) {
  int top = a[0];
  int n = --count;
  if (n == 0) return top;
  int v = a[n];
  int slot = 0;
  for (;;) {
    int c = 4 * slot + 1;
    if (c >= n) break;
    int best = c;
    int bv = a[c];
    if (c + 4 <= n) {
      // All four children present (the common case): the same comparisons
      // in order, without the loop.
      for (int t = c + 1; t < c + 4; ++t) {
        int tv = a[t];
        bool better = heap_before<Max>(tv, bv);
        best = better ? t : best;
        bv = better ? tv : bv;
      }
    } else {
      for (int t = c + 1; t < n; ++t) {
        int tv = a[t];
        bool better = heap_before<Max>(tv, bv);
        best = better ? t : best;
        bv = better ? tv : bv;
      }
    }
    if (!heap_before<Max>(bv, v)) break;
    a[slot] = bv;
    slot = best;
  }
  a[slot] = v;
  return top;
}

// The pending steps of a hypersparse solve that takes them largest first
// (Max) or smallest first, as a set of bits in four levels of 64-bit words: a
// bit of level 0 per step, a bit of level k + 1 per word of level k that is not
// zero, level 3 one word (steps below 2^24).  Inserting sets a bit on each
// level; the first step is read down the levels by their highest (lowest)
// bits, with no branch on the data.  The steps come out in the order of the
// heap's pops (distinct ints in order), so a solve may keep them here in place
// of the heap.  The words are zero between calls: a solve takes out every step
// it put in.
constexpr int kStepSetLimit = 1 << 24;
// The word counts of levels 0 to 2 of a step set of dimension m (level 3 is
// one word).
struct StepSetLevels {
  size_t n0, n1, n2;
  explicit StepSetLevels(int m)
      : n0((static_cast<size_t>(m > 0 ? m : 1) + 63) >> 6), n1((n0 + 63) >> 6), n2((n1 + 63) >> 6) {}
};
inline size_t step_set_words(int m) {
  const StepSetLevels n(m);
  return n.n0 + n.n1 + n.n2 + 1;
}
template <bool Max> struct StepSet {
  uint64_t *l0 = nullptr, *l1 = nullptr, *l2 = nullptr, *l3 = nullptr;
  StepSet() = default;
  StepSet(uint64_t *words, int m) {
    const StepSetLevels n(m);
    l0 = words;
    l1 = l0 + n.n0;
    l2 = l1 + n.n1;
    l3 = l2 + n.n2;
  }
  static uint64_t bit(int b) { return static_cast<uint64_t>(1) << b; }
  static int pick(uint64_t w) { return Max ? 63 - __builtin_clzll(w) : __builtin_ctzll(w); }
  void insert(int s) {
    l0[s >> 6] |= bit(s & 63);
    l1[s >> 12] |= bit((s >> 6) & 63);
    l2[s >> 18] |= bit((s >> 12) & 63);
    *l3 |= bit(s >> 18);
  }
  // The first step (the set is not empty).
  int top() const {
    const int a = pick(*l3);
    const int b = (a << 6) | pick(l2[a]);
    const int c = (b << 6) | pick(l1[b]);
    return (c << 6) | pick(l0[c]);
  }
  // Takes out step s (in the set); a word's bit one level up goes when the
  // word becomes zero.
  void erase(int s) {
    const uint64_t w0 = l0[s >> 6] & ~bit(s & 63);
    l0[s >> 6] = w0;
    const uint64_t w1 = l1[s >> 12] & ~(static_cast<uint64_t>(w0 == 0) << ((s >> 6) & 63));
    l1[s >> 12] = w1;
    const uint64_t w2 = l2[s >> 18] & ~(static_cast<uint64_t>(w1 == 0) << ((s >> 12) & 63));
    l2[s >> 18] = w2;
    *l3 &= ~(static_cast<uint64_t>(w2 == 0) << (s >> 18));
  }
};

template <bool Max> inline void heap_push(IntHeap *h, int v) { heap_push_at<Max>(h->items, h->count, v); }
template <bool Max> inline int heap_pop(IntHeap *h) { return heap_pop_at<Max>(h->items, h->count); }

inline void heap_push_max(IntHeap *h, int v) { heap_push<true>(h, v); }
inline int heap_pop_max(IntHeap *h) { return heap_pop<true>(h); }
inline void heap_push_min(IntHeap *h, int v) { heap_push<false>(h, v); }
inline int heap_pop_min(IntHeap *h) { return heap_pop<false>(h); }

// The pending steps of one filling, largest first (Max) or smallest first: in
// the factor's step set when it has one (dimensions up to kStepSetLimit), else
// in the heap on the item array.  A step is pushed only while it is not
// pending (the solves' marks see to it), so the set and the heap hold the same
// items.  n is the count; the first step, once read, is kept until a pop takes
// it.
template <bool Max = true> struct PendingSteps {
  int *items;
  int n = 0;
  bool bits;
  bool known = false;
  int known_top = 0;
  StepSet<Max> set;
  template <class F> PendingSteps(F *f, int *heap_items) : items(heap_items), bits(f->step_bits != nullptr) {
    if (bits) set = StepSet<Max>(f->step_bits, f->dim);
  }
  void push(int s) {
    if (bits) {
      set.insert(s);
      ++n;
      if (known && heap_before<Max>(s, known_top)) known_top = s;
    } else {
      heap_push_at<Max>(items, n, s);
    }
  }
  int top() {
    if (!bits) return items[0];
    if (!known) {
      known_top = set.top();
      known = true;
    }
    return known_top;
  }
  int pop() {
    if (!bits) return heap_pop_at<Max>(items, n);
    const int s = top();
    set.erase(s);
    known = false;
    --n;
    return s;
  }
  // Hands every pending step to fn and empties the store.
  template <class Fn> void drain(Fn fn) {
    if (bits) {
      while (n > 0) fn(pop());
    } else {
      for (int q = 0; q < n; ++q) fn(items[q]);
      n = 0;
    }
  }
};

// ---------------------------------------------------------------------------
// Traits

// What follows from the value type.  The extended type is the x87 80-bit format
// (64-bit significand) held in 16-byte slots; its constants are long double
// literals, so that the comparisons are made in that format.
template <class V> struct ValueTraits;
template <> struct ValueTraits<double> {
  using Value = double;
  static constexpr int32_t extended = 0;
  static constexpr Value drop = 1e-13;            // drop tolerance of elimination and solves
  static constexpr Value pair_threshold = 1e-7;   // second vector of the paired solves
  static constexpr Value cond_floor = 1e-13;      // starting norm of the condition estimate's z
  static constexpr int64_t clear_units = 1;       // work per value cleared (one unit per 8 bytes)
  static constexpr bool packed_pair_charges = false;  // the packed pair body charges as the plain one
};
template <> struct ValueTraits<long double> {
  using Value = long double;
  static constexpr int32_t extended = 1;
  static constexpr Value drop = 1e-18L;
  static constexpr Value pair_threshold = 1e-12L;
  static constexpr Value cond_floor = 1e-18L;
  static constexpr int64_t clear_units = 2;
  static constexpr bool packed_pair_charges = true;   // its own charges (ftran_pair_from_dense)
};
static_assert(LDBL_MANT_DIG == 64, "the extended variants need the x87 80-bit long double (x86-64)");
static_assert(sizeof(long double) == 16, "extended values are held in 16-byte slots");

// What follows from the position type of the row and column files.
template <class P> struct PosTraits;
template <> struct PosTraits<int64_t> {
  using Pos = int64_t;
  static constexpr int32_t positions32 = 0;
  static constexpr Pos pos_max = INT64_MAX;        // file sizes and positions
  static constexpr Pos position_cap = 1152921504599999999LL;   // update room and eta entries
  static constexpr double size_bound = 9.223372036854776e18;    // m * k + 1 sizes in double
  static constexpr double eta_limit_bound = 1.1529215046e18;    // eta entry limit in double
  static constexpr double grow_base_limit = 7.094901566811365e18;  // pos_max / 1.3
  static constexpr bool check_basis_nnz = false;   // 9023 when the basis nonzeros pass pos_max
};
template <> struct PosTraits<int32_t> {
  using Pos = int32_t;
  static constexpr int32_t positions32 = 1;
  static constexpr Pos pos_max = INT32_MAX;
  static constexpr Pos position_cap = INT32_MAX;
  static constexpr double size_bound = 2147483647.0;
  static constexpr double eta_limit_bound = 2147483647.0;
  static constexpr double grow_base_limit = 1651910497.6923077;
  static constexpr bool check_basis_nnz = true;
};

template <class V, class P> struct Traits : ValueTraits<V>, PosTraits<P> {};

using TraitsDNnz = Traits<double, int64_t>;        // double values, 64-bit positions (the reference variant)
using TraitsDDim = Traits<double, int32_t>;        // double values, 32-bit positions (the default variant)
using TraitsQNnz = Traits<long double, int64_t>;   // extended values, 64-bit positions
using TraitsQDim = Traits<long double, int32_t>;   // extended values, 32-bit positions

// A packed vector of the variant's value type (the factor's kept U-row and spike).
template <class V> struct PackedOf;
template <> struct PackedOf<double> { using type = PackedVector; };
template <> struct PackedOf<long double> { using type = PackedVectorQ; };

// ---------------------------------------------------------------------------
// The eta file

template <class V, class P> struct EtaListT {
  int32_t *eta_pivot;        // [eta_capacity + 1] pivot position of each eta (an L step)
  P *eta_start;              // [eta_capacity + 1] eta e owns entries eta_start[e] .. eta_start[e+1]-1
  int32_t *entry_index;      // [entry_capacity] position of each entry
  V *entry_value;            // [entry_capacity] value of each entry
  int32_t last_row_count;    // entries of the row handed to the last append
  int32_t last_appended;     // 1 when the last append stored an eta, 0 for a trivial row
  int32_t eta_count;         // etas held
  int32_t eta_capacity;      // etas the per-eta arrays hold; -1 without per-eta arrays
  int32_t interval_auto;     // 1 when the refactorization interval is automatic
  int32_t first_eta_length;  // positions covered by first_eta
  int32_t *first_eta;        // [first_eta_length] lowest eta with an entry at a position, or VRN_BIGINT
  int32_t unstable;          // 1 after a failed stability test since the last clear
  P entry_capacity;          // entries the entry arrays hold; 0 without them
  P entry_limit;             // bound entry_capacity may not pass
};

// ---------------------------------------------------------------------------
// The factor object

template <class V, class P> struct LuFactorBody : LuFactor {
  using Packed = typename PackedOf<V>::type;
  void *block;               // the one allocation carrying every per-position array
  double dense_threshold;    // active density (x r^2) above which the dense kernel takes over
  int32_t compressed;        // 1 once a driver lowered both file multipliers to 1.1
  int32_t l_columns_only;    // 1 when L is kept by columns only (no L row copy)
  int32_t col_singletons;    // leading L steps with empty L columns
  int32_t row_singletons;    // pivots after the row-singleton phase (cumulative)
  int32_t u_empty_steps;     // leading U steps whose U columns are empty
  double pivotal_count;      // pivotal-entry count of the last factorization
  V *pivot_inverse;          // [m] per L step: 1 / pivot
  P *l_start, *l_end;        // [m] per L step: its L column in the L file
  int32_t *l_count;          // [m] kernel scratch; after a factorization per row its L step
  int32_t *l_index;          // L file rows: view into the row file or growth_a
  V *l_value;                // L file values: view into the row file or growth_b
  P *lrow_start, *lrow_end;  // [m] L row copy: per L step the segment of its row (own arrays)
  int32_t *lrow_index;       // L row copy: L step of each entry's column
  V *lrow_value;             // L row copy: value of each entry
  P *u_col_start, *u_col_end;  // [m] per basis position: its U column in the U column file
  int32_t *u_col_count;      // [m] per basis position: entries as built by the factorization
  int32_t *u_col_index;      // U column file: U row (L step) of each entry
  V *u_col_value;            // U column file: value of each entry
  P *u_row_start, *u_row_end;  // [m] kernel: per row; after a factorization per U row
  int32_t *u_row_count;      // [m] entries of each row / U row
  int32_t *row_index;        // row file: column (basis position) of each entry, -1 free; capacity + 1 slots
  V *row_value;              // row file: value of each entry; capacity slots
  int32_t *l_step_row;       // [m] per L step: the row pivoted
  int32_t *u_step_col;       // [m] per U step: the basis position
  int32_t *col_u_step;       // [m] per basis position: its U step
  int32_t *u_step_row;       // [m] per U step: its U row (an L step)
  int32_t *row_u_step;       // [m] per U row: its U step
  V *work_step;              // [m] dense work by step (overwritten by dense solves)
  V *work_a, *work_b, *work_c, *work_d;  // [m] dense work of the solves, zero between calls
  Packed u_row_vec;          // row of U's inverse of the leaving position, kept for the update
  int32_t u_row_position;    // basis position whose U-row u_row_vec holds; -1 none
  V *work_e;                 // [m] dense work (also the head sort's scratch)
  Packed spike_vec;          // the entering column after L and the etas, kept for the update
  int32_t *col_marks;        // [m] marks by position or step, zero between calls
  IntHeap heap;              // pending steps of the hypersparse solves (capacity m)
  uint64_t *step_bits;       // the pending-step set of the hypersparse solves (StepSet), zero between calls
  int32_t *row_marks;        // [m] marks by row, zero between calls
  int64_t refresh_mark;      // iteration count at the last head sort
  int32_t updates;           // basis updates since the last factorization
  int32_t refactor_votes;    // positive answers of lu_should_refactor, counted up to 20
  EtaListT<V, P> etas;       // the row etas of the updates
  int32_t *growth_a;         // L's own row indices once an update moved L out of the row file
  V *growth_b;               // L's own values then
  double avg_cost;           // average solve cost per iteration since the factorization (1e75 after it)
  double fill;               // nonzeros of L, U and the etas beyond the dimension
  double solve_cost;         // accumulated solve cost since the factorization
  int32_t prev_updates;      // updates when the current factorization began
  int32_t col_singletons_first;  // 1: the column-singleton phase runs first
  P basis_nnz_at_factor;     // basis nonzeros at the last factorization
  P lu_nnz_at_factor;        // L and U nonzeros (with the diagonal) at the last factorization
  P position_cap;            // largest count the positions allow for the update room
  P u_col_capacity;          // entries of the U column file
  P u_col_limit;             // bound of the U column file before a refactor
  P u_col_used;              // end of the last column of the U column file
  P u_row_capacity;          // last slot of the row file usable by U rows
  P u_row_used;              // end of the used part of the U row file
  P row_capacity;            // entries of the row file arrays
  P lrow_capacity;           // entries of the L row copy
  P basis_nnz;               // nonzeros of the current basis
  P l_nnz;                   // nonzeros of L
};

template <class Tr> using FactorOf = LuFactorBody<typename Tr::Value, typename Tr::Pos>;
template <class Tr> using EtaOf = EtaListT<typename Tr::Value, typename Tr::Pos>;

// ---------------------------------------------------------------------------
// Small helpers

constexpr int kNoMemory = 1001;
constexpr int kSingular = 1256;
constexpr int kNoFactor = 1258;
constexpr int32_t kBigInt = 2100000000;   // VRN_BIGINT: a position no eta touches

inline size_t round16(size_t bytes) { return (bytes + 15) & ~static_cast<size_t>(15); }

// Work accumulated by a routine and charged at its end (negative totals charge
// nothing).
struct Work {
  int64_t units = 0;
  void add(int64_t u) { units += u; }
  void charge(WorkCounter *c) {
    if (units > 0) clk_charge(c, static_cast<uint64_t>(units));
    units = 0;
  }
};

inline WorkCounter *counter_of(Environment *env) {
  return env ? env_counter(env) : clk_get_default_counter();
}

// The magnitude of v by clearing its sign (one mask operation).  The kernels
// only compare magnitudes or add them to nonnegative sums, where this is the
// value of v < 0 ? -v : v (that form keeps the sign of a negative zero, which
// no comparison sees).
template <class V> inline V vabs(V v) {
  if constexpr (std::is_floating_point_v<V>)
    return std::fabs(v);
  else
    return v < 0 ? -v : v;
}

// The offset t of the first entry equal to v in a, for a that holds v and
// whose first n entries may be read (a row of the row file or a list of the
// column file; n is its count, or the room to the end of its file, so that a
// short row is searched in one compare).  Four entries are compared at a time
// while four of the n remain, the lowest equal one answers; the answer is
// always that of the plain scan, whatever the entries after it hold.
inline int64_t first_equal(const int32_t *a, int64_t n, int32_t v) {
  int64_t t = 0;
#if defined(__SSE2__)
  const __m128i key = _mm_set1_epi32(v);
  for (; t + 4 <= n; t += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + t));
    const int hit = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, key)));
    if (hit) return t + __builtin_ctz(static_cast<unsigned>(hit));
  }
#endif
  while (a[t] != v) ++t;
  return t;
}

// The largest index k' in [lo, k] with z[k'] != 0 (a negative zero counts as
// zero), or lo - 1 when z[lo..k] holds only zeros.  Runs of zeros in double
// arrays are passed eight at a time; the answer is that of the plain scan.
template <class V> inline int last_nonzero_down(const V *z, int k, int lo) {
#if defined(__SSE2__)
  if constexpr (std::is_same_v<V, double>) {
    const __m128d zero = _mm_setzero_pd();
    while (k - 7 >= lo) {
      __m128d a = _mm_cmpeq_pd(_mm_loadu_pd(z + k - 1), zero);
      __m128d b = _mm_cmpeq_pd(_mm_loadu_pd(z + k - 3), zero);
      __m128d c = _mm_cmpeq_pd(_mm_loadu_pd(z + k - 5), zero);
      __m128d d = _mm_cmpeq_pd(_mm_loadu_pd(z + k - 7), zero);
      if (_mm_movemask_pd(_mm_and_pd(_mm_and_pd(a, b), _mm_and_pd(c, d))) != 3) break;
      k -= 8;
    }
  }
#endif
  while (k >= lo && z[k] == 0) --k;
  return k;
}

// The smallest index k' in [k, hi) with z[k'] != 0, or hi when there is none
// (the upward twin of last_nonzero_down).
template <class V> inline int first_nonzero_up(const V *z, int k, int hi) {
#if defined(__SSE2__)
  if constexpr (std::is_same_v<V, double>) {
    const __m128d zero = _mm_setzero_pd();
    while (k + 8 <= hi) {
      __m128d a = _mm_cmpeq_pd(_mm_loadu_pd(z + k), zero);
      __m128d b = _mm_cmpeq_pd(_mm_loadu_pd(z + k + 2), zero);
      __m128d c = _mm_cmpeq_pd(_mm_loadu_pd(z + k + 4), zero);
      __m128d d = _mm_cmpeq_pd(_mm_loadu_pd(z + k + 6), zero);
      if (_mm_movemask_pd(_mm_and_pd(_mm_and_pd(a, b), _mm_and_pd(c, d))) != 3) break;
      k += 8;
    }
  }
#endif
  while (k < hi && z[k] == 0) ++k;
  return k;
}

// L stage of a dense forward solve on row-indexed values y, changed in place:
// ws[k] (by basis position) receives the value of step k times its pivot
// inverse; the column singletons need no elimination, and a value at or below
// the drop tolerance eliminates nothing.  Each product is formed in the
// factor's precision and rounded to y's type before it is added (y is the
// caller's double array in every variant).
template <class F, class Y, class W, class D>
inline void l_stage_dense(const F *f, Y *y, W *ws, int nL, int m, D drop) {
  for (int k = 0; k < nL; ++k) ws[k] = y[f->l_step_row[k]] * f->pivot_inverse[k];
  for (int k = nL; k < m; ++k) {
    Y v = y[f->l_step_row[k]];
    if (vabs(v) > drop) {
      ws[k] = f->pivot_inverse[k] * v;
      for (auto q = f->l_start[k]; q < f->l_end[k]; ++q) y[f->l_index[q]] += static_cast<Y>(f->l_value[q] * v);
    } else {
      ws[k] = 0;
    }
  }
}

// U stage of a dense forward solve on position-indexed values ws (changed in
// place), written by column into out: steps at or above nU from the last down,
// a value at or below the drop tolerance eliminating nothing, then the empty
// steps below nU copied over.
template <class F, class W, class O, class D>
inline void u_stage_dense(const F *f, W *ws, O *out, int nU, int m, D drop) {
  for (int s = m - 1; s >= nU; --s) {
    W v = ws[f->u_step_row[s]];
    int j = f->u_step_col[s];
    if (vabs(v) > drop) {
      for (auto q = f->u_col_start[j]; q < f->u_col_end[j]; ++q) ws[f->u_col_index[q]] -= f->u_col_value[q] * v;
      out[j] = static_cast<O>(v);
    } else {
      out[j] = 0;
    }
  }
  for (int s = 0; s < nU && s < m; ++s) out[f->u_step_col[s]] = static_cast<O>(ws[f->u_step_row[s]]);
}

// trunc(c * N * k / g): k / g formed in single precision, the product in double,
// truncated as an unsigned 64-bit conversion (the solve estimates).
inline int64_t share_d(double c, double N, int64_t k, int64_t m) {
  float g = static_cast<float>(m > 1 ? m : 1);
  float q = static_cast<float>(k) / g;
  double p = c * N * static_cast<double>(q);
  if (!(p > 0)) return 0;
  if (p >= 18446744073709551616.0) return static_cast<int64_t>(static_cast<uint64_t>(std::fmod(p, 18446744073709551616.0)));
  return static_cast<int64_t>(static_cast<uint64_t>(p));
}
// The transpose solves' Lnz form: c * Lnz converted to single precision and the
// multiplication done in single precision.
inline int64_t share_f(double c, double N, int64_t k, int64_t m) {
  float g = static_cast<float>(m > 1 ? m : 1);
  float q = static_cast<float>(k) / g;
  float p = static_cast<float>(c * N) * q;
  if (!(p > 0)) return 0;
  if (p >= 1.8446744e19f) return 0;
  return static_cast<int64_t>(static_cast<uint64_t>(p));
}

template <class T> inline T *alloc_array(Environment *env, int64_t count) {
  if (count < 0) return nullptr;
  size_t n = static_cast<size_t>(count);
  if (n > SIZE_MAX / sizeof(T)) return nullptr;
  size_t bytes = n * sizeof(T);
  return static_cast<T *>(mem_alloc(env->allocator, bytes ? bytes : 1));
}
template <class T> inline T *calloc_array(Environment *env, int64_t count) {
  if (count < 0) return nullptr;
  size_t n = static_cast<size_t>(count);
  if (n > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T *>(mem_calloc(env->allocator, n ? n : 1, sizeof(T)));
}
// Resizes *p to count elements; on failure *p is left as it was and false returned.
template <class T> inline bool realloc_array(Environment *env, T **p, int64_t count) {
  if (count < 0) return false;
  size_t n = static_cast<size_t>(count);
  if (n > SIZE_MAX / sizeof(T)) return false;
  size_t bytes = n * sizeof(T);
  if (!*p) {
    T *q = static_cast<T *>(mem_alloc(env->allocator, bytes ? bytes : 1));
    if (!q) return false;
    *p = q;
    return true;
  }
  T *q = static_cast<T *>(mem_realloc(env->allocator, *p, bytes ? bytes : 1));
  if (!q) return false;
  *p = q;
  return true;
}
template <class T> inline void free_array(Environment *env, T **p) {
  if (*p) mem_free(env->allocator, static_cast<void *>(p));
  *p = nullptr;
}

template <class Tr> inline FactorOf<Tr> *body(LuFactor *f) { return static_cast<FactorOf<Tr> *>(f); }
template <class Tr> inline const FactorOf<Tr> *body(const LuFactor *f) {
  return static_cast<const FactorOf<Tr> *>(f);
}

// U entries beyond the diagonal, the share basis of the solve charges:
// fill - l_nnz - the eta file's entries (0 when m < 1).
template <class Tr> inline double unz_of(const FactorOf<Tr> *f) {
  if (f->dim < 1) return 0.0;
  double t = f->etas.eta_count > 0 ? static_cast<double>(f->etas.eta_start[f->etas.eta_count]) : 0.0;
  return f->fill - static_cast<double>(f->l_nnz) - t;
}

// The U column file and the U step maps of a factor, read out once: a sweep
// that holds them here does not load them again after each store to its work
// arrays.
template <class Tr> struct UColumnFile {
  const int32_t *step_row;               // [m] per U step: its U row
  const int32_t *step_col;               // [m] per U step: the basis position
  const typename Tr::Pos *start, *end;   // [m] per basis position: its entries in the file
  const int32_t *index;                  // per entry: the U row
  const typename Tr::Value *value;       // per entry: the value
  explicit UColumnFile(const FactorOf<Tr> *f)
      : step_row(f->u_step_row), step_col(f->u_step_col), start(f->u_col_start), end(f->u_col_end),
        index(f->u_col_index), value(f->u_col_value) {}
};

}  // namespace luk

// Entry points of the dense kernel, one per variant (the square kernels' hand-off).
#define LU_DENSE_FACTOR_DECL(name, P)                                                                          \
  int name(Environment *env, vrnlp *lp, int s0, LuListNode **col_heads, LuListNode **row_heads, P *row_capacity, \
           double tau, P *used_end, P *l_top, P *fill, double *pivotal, P *active, int32_t *col_done,           \
           int32_t *row_done, int32_t *colmap, int32_t *perm, int marks_only)
LU_DENSE_FACTOR_DECL(lu_dense_factor, int64_t);
LU_DENSE_FACTOR_DECL(lu_dense_factor_d_dim, int32_t);
LU_DENSE_FACTOR_DECL(lu_dense_factor_q_nnz, int64_t);
LU_DENSE_FACTOR_DECL(lu_dense_factor_q_dim, int32_t);

// The four-way choice of a variant-neutral caller on a factor's two words:
// positions32 ? (extended ? q_dim : d_dim) : (extended ? q_nnz : d_nnz).  The
// _REF form calls the reference member by its bare name, the _SFX form by its
// _d_nnz name.
#define LU_BY_VARIANT_REF(factor, name, ...)                                                       \
  ((factor)->positions32 ? ((factor)->extended ? name##_q_dim(__VA_ARGS__) : name##_d_dim(__VA_ARGS__)) \
                         : ((factor)->extended ? name##_q_nnz(__VA_ARGS__) : name(__VA_ARGS__)))
#define LU_BY_VARIANT_SFX(factor, name, ...)                                                       \
  ((factor)->positions32 ? ((factor)->extended ? name##_q_dim(__VA_ARGS__) : name##_d_dim(__VA_ARGS__)) \
                         : ((factor)->extended ? name##_q_nnz(__VA_ARGS__) : name##_d_nnz(__VA_ARGS__)))
