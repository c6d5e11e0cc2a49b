// node_lists: the implication and local-cut lists of a search node.
#include "mip/tree/node_lists.h"
#include "mip/tree/node.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/pools/cut_pool.h"
#include "mip/records/packed_fields.h"
#include "mip/pools/cut_index_list.h"
#include "mip/structure/implications.h"
#include "mip/structure/implied_bounds.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/node_work.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Rounds up to a multiple of 4 and gives at least 4: 0 becomes 4, 5 becomes 8 and 8 stays 8. List
// sizes passed through here therefore ask for room even when the list is empty.
int64_t round4(int64_t k) { return (std::max<int64_t>(k, 1) + 3) / 4 * 4; }

// Replaces *p by a new array of n entries holding the first keep entries; the
// old array stays when the allocation fails.
template <class T> bool resize_array(Environment *env, T **p, int64_t n, int64_t keep) {
  T *a = mem_alloc_n<T>(env, n);
  if (a == nullptr) return false;
  // keep must not exceed n or the entries the old array holds. With keep 0 or a null *p nothing is
  // copied, so the same call also makes a first array.
  if (keep > 0 && *p != nullptr) std::memcpy(a, *p, sizeof(T) * static_cast<size_t>(keep));
  mem_free(env->allocator, p);
  *p = a;
  return true;
}

// New arrays of n entries for a node implication list, keeping its entries;
// the list is unchanged on failure.
bool implist_resize(Environment *env, NodeImplicationList *list, int64_t n) {
  // The capacity is stored as an int32, so a larger n is refused before anything is allocated. n
  // must also be at least list->count, because all current entries are copied without clipping.
  if (n > INT32_MAX) return false;
  int64_t keep = list->count;
  int64_t *imp = mem_alloc_n<int64_t>(env, n);
  double *val = mem_alloc_n<double>(env, n);
  int32_t *row = mem_alloc_n<int32_t>(env, n);
  // All three arrays must exist before an old one is freed. One failed allocation gives back the
  // other two and leaves the list with matching arrays and its old capacity.
  if (imp == nullptr || val == nullptr || row == nullptr) {
    mem_free(env->allocator, &imp);
    mem_free(env->allocator, &val);
    mem_free(env->allocator, &row);
    return false;
  }
  if (keep > 0) {
    std::memcpy(imp, list->implication, sizeof(int64_t) * keep);
    std::memcpy(val, list->value, sizeof(double) * keep);
    std::memcpy(row, list->row, sizeof(int32_t) * keep);
  }
  mem_free(env->allocator, &list->implication);
  mem_free(env->allocator, &list->value);
  mem_free(env->allocator, &list->row);
  list->implication = imp;
  list->value = val;
  list->row = row;
  list->capacity = static_cast<int32_t>(n);
  return true;
}

// The result is null both for a null mip and for a model without a store, and the row-building
// functions below treat either as having nothing to do.
const ImplicationStore *store_of(const MipObject *mip) {
  return mip ? reinterpret_cast<const ImplicationStore *>(mip->implications.current) : nullptr;
}

}  // namespace

// --- pending implications ---------------------------------------------------

int mip_pendimp_create(Environment *env, PendingImplicationList **out) {
  *out = static_cast<PendingImplicationList *>(mem_calloc(env->allocator, 1, sizeof(PendingImplicationList)));
  return *out ? 0 : VRNERR_NO_MEMORY;
}

// A positive capacity marks that the arrays exist, since mip_pendimp_add sets it together with
// both arrays. A null pointer or an empty handle is accepted.
void mip_pendimp_free(Environment *env, PendingImplicationList **list_p) {
  if (list_p == nullptr || *list_p == nullptr) return;
  PendingImplicationList *list = *list_p;
  if (list->capacity > 0) {
    mem_free(env->allocator, &list->implication);
    mem_free(env->allocator, &list->value);
  }
  mem_free(env->allocator, list_p);
}

// Only the count is reset. The arrays and the capacity stay, so the next round of mip_pendimp_add
// calls reuses the room.
void mip_pendimp_clear(PendingImplicationList *list) {
  if (list) list->count = 0;
}

int mip_pendimp_count(const PendingImplicationList *list) { return list ? list->count : 0; }

// Appends without looking for duplicates; mip_implications_add_rows skips repeated entries later.
// The list must not be null.
int mip_pendimp_add(Environment *env, PendingImplicationList *list, int64_t implication, double value) {
  if (list->count >= list->capacity) {
    // A full list grows by about 100 entries at a time, not by doubling: count 0 gives room for
    // 100, count 100 gives room for 200. The sum is formed in 64 bits so the limit test below sees
    // the true value.
    int64_t n = round4(static_cast<int64_t>(list->count) + 100);
    if (n > INT32_MAX) return ISTAT_SEARCH_NO_MEMORY;
    int64_t *imp = mem_alloc_n<int64_t>(env, n);
    double *val = mem_alloc_n<double>(env, n);
    // The old arrays are still in place here, so a failure leaves the list and its entries as they
    // were.
    if (imp == nullptr || val == nullptr) {
      mem_free(env->allocator, &imp);
      mem_free(env->allocator, &val);
      return ISTAT_SEARCH_NO_MEMORY;
    }
    if (list->count > 0) {
      std::memcpy(imp, list->implication, sizeof(int64_t) * list->count);
      std::memcpy(val, list->value, sizeof(double) * list->count);
    }
    mem_free(env->allocator, &list->implication);
    mem_free(env->allocator, &list->value);
    list->implication = imp;
    list->value = val;
    list->capacity = static_cast<int32_t>(n);
  }
  list->implication[list->count] = implication;
  list->value[list->count] = value;
  ++list->count;
  return 0;
}

// --- node implication lists -------------------------------------------------

int mip_implist_create(Environment *env, NodeImplicationList **out) {
  *out = static_cast<NodeImplicationList *>(mem_calloc(env->allocator, 1, sizeof(NodeImplicationList)));
  return *out ? 0 : VRNERR_NO_MEMORY;
}

// The row array is freed outside the capacity test, while the other two follow the same rule as in
// mip_pendimp_free.
void mip_implist_free(Environment *env, NodeImplicationList **list_p) {
  if (list_p == nullptr || *list_p == nullptr) return;
  NodeImplicationList *list = *list_p;
  if (list->capacity > 0) {
    mem_free(env->allocator, &list->implication);
    mem_free(env->allocator, &list->value);
  }
  mem_free(env->allocator, &list->row);
  mem_free(env->allocator, list_p);
}

int mip_implist_count(const NodeImplicationList *list) { return list ? list->count : 0; }

// k is the total room wanted, not the extra room. The arrays are always replaced, so a small k can
// shrink the list, but never below its current entries: k 2 with 7 entries gives room for 8.
int mip_implist_reserve(Environment *env, NodeImplicationList *list, int k) {
  int64_t n = round4(std::max(k, list->count));
  return implist_resize(env, list, n) ? 0 : VRNERR_NO_MEMORY;
}

// Overwrites the target with the source's entries, row numbers included. A null source counts as
// an empty list and leaves the target with count 0 and its arrays kept.
int mip_implist_copy(Environment *env, NodeImplicationList *target, const NodeImplicationList *source) {
  int n = source ? source->count : 0;
  if (target->capacity < n) {
    // The old entries are about to be replaced, so setting the count to 0 keeps the resize from
    // copying them. If the resize then fails, the target is left empty, not with its former
    // entries.
    target->count = 0;
    if (!implist_resize(env, target, round4(n))) return VRNERR_NO_MEMORY;
  }
  if (n > 0) {
    std::memcpy(target->implication, source->implication, sizeof(int64_t) * n);
    std::memcpy(target->value, source->value, sizeof(double) * n);
    std::memcpy(target->row, source->row, sizeof(int32_t) * n);
    clk_charge(env_counter(env), 5 * static_cast<uint64_t>(n));
  }
  target->count = n;
  return 0;
}

// Each entry takes 8 bytes of implication, 8 of value and 4 of row, after a 4-byte count: 3
// entries need 64 bytes, and a null or empty list needs 4.
size_t mip_implist_packed_size(const NodeImplicationList *list) {
  return list ? 20 * static_cast<size_t>(std::max(list->count, 0)) + 4 : 4;
}

// Must write exactly the bytes mip_implist_packed_size reports, so both treat a negative count as
// 0. The three arrays follow one another whole, not entry by entry, and mip_implist_unpack relies
// on that order.
unsigned char *mip_implist_pack(const NodeImplicationList *list, unsigned char *out) {
  int n = list ? std::max(list->count, 0) : 0;
  out = pack_put_i32(out, n);
  if (n == 0) return out;
  out = pack_put_bytes(out, list->implication, 8 * static_cast<size_t>(n));
  out = pack_put_bytes(out, list->value, 8 * static_cast<size_t>(n));
  return pack_put_bytes(out, list->row, 4 * static_cast<size_t>(n));
}

// A null result has two meanings: an empty list with status 0, or a failure with a nonzero status.
// The caller has to look at the status to tell them apart. The cursor moves only when the status
// is 0.
NodeImplicationList *mip_implist_unpack(Environment *env, PackCursor *cursor, int *status) {
  int dummy;
  if (status == nullptr) status = &dummy;
  if (!pack_fits(cursor, 4)) {
    *status = MIP_STATUS_BAD_PACK;
    return nullptr;
  }
  int32_t n = pack_get_i32(cursor->pos);
  // The size is formed in 64 bits and tested against the bytes left before any allocation, so a
  // damaged count can neither wrap around nor ask for memory the record could not fill.
  if (n < 0 || !pack_fits(cursor, 20 * static_cast<uint64_t>(n) + 4)) {
    *status = MIP_STATUS_BAD_PACK;
    return nullptr;
  }
  *status = 0;
  if (n == 0) {
    // An empty list is only its count, so the cursor still has to pass those 4 bytes for the next
    // field to be read from the right place.
    cursor->pos += 4;
    return nullptr;
  }
  NodeImplicationList *list = nullptr;
  if (mip_implist_create(env, &list) != 0 || !implist_resize(env, list, round4(n))) {
    mip_implist_free(env, &list);
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  const unsigned char *p = cursor->pos + 4;
  std::memcpy(list->implication, p, 8 * static_cast<size_t>(n));
  p += 8 * static_cast<size_t>(n);
  std::memcpy(list->value, p, 8 * static_cast<size_t>(n));
  p += 8 * static_cast<size_t>(n);
  std::memcpy(list->row, p, 4 * static_cast<size_t>(n));
  p += 4 * static_cast<size_t>(n);
  list->count = n;
  // The cursor moves last, once the list is complete, past 4 + 20n bytes in all.
  cursor->pos = p;
  return list;
}

// --- local-cut lists --------------------------------------------------------

int mip_nodecuts_create(Environment *env, int k, CutPool *pool, LocalCutList **out) {
  *out = nullptr;
  auto *list = static_cast<LocalCutList *>(mem_calloc(env->allocator, 1, sizeof(LocalCutList)));
  if (list == nullptr) return VRNERR_NO_MEMORY;
  // The cut list gets room for at least one cut, but the row array is made only for a positive k.
  // With k 0 it stays null and the first mip_nodecuts_add allocates it. The calloc above lets
  // mip_nodecuts_free handle a half-built list.
  if (cut_cutlist_create(env, std::max(k, 1), pool, &list->cuts) != 0 ||
      (k > 0 && (list->row = mem_alloc_n<int32_t>(env, k)) == nullptr)) {
    mip_nodecuts_free(env, &list);
    return VRNERR_NO_MEMORY;
  }
  list->row_capacity = std::max(k, 0);
  *out = list;
  return 0;
}

void mip_nodecuts_free(Environment *env, LocalCutList **list_p) {
  if (list_p == nullptr || *list_p == nullptr) return;
  cut_cutlist_free(env, &(*list_p)->cuts);
  mem_free(env->allocator, &(*list_p)->row);
  mem_free(env->allocator, list_p);
}

// The row numbers are left in place. The length of the list is the cut list's count, so old rows
// past that count are not read again.
void mip_nodecuts_clear(LocalCutList *list) {
  if (list) cut_cutlist_clear(list->cuts);
}

// The cut list's count is the one length for both parallel arrays: entry i is the cut at cuts
// position i with its LP row in row[i].
int mip_nodecuts_count(const LocalCutList *list) { return list ? cut_cutlist_count(list->cuts) : 0; }

bool mip_nodecuts_contains(const LocalCutList *list, int cut, WorkCounter *counter) {
  return list != nullptr && cut_cutlist_contains(list->cuts, cut, counter);
}

// Appends the cut first and its row second. Both arrays must end with the same length, so a
// failure in the second step takes the first one back.
int mip_nodecuts_add(Environment *env, LocalCutList *list, int cut, int row) {
  if (cut_cutlist_append(env, list->cuts, cut) != 0) return VRNERR_NO_MEMORY;
  int c = cut_cutlist_count(list->cuts);
  if (list->row_capacity < c) {
    // Grows to a little over twice the new count: the fifth cut asks for 11 rows. Only c - 1 rows
    // are copied, because the row of the new cut is not stored yet.
    int64_t n = 2 * static_cast<int64_t>(c) + 1;
    if (n > INT32_MAX || !resize_array(env, &list->row, n, c - 1)) {
      // Without this removal the cut list would hold one cut more than there are rows, and later
      // loops over the count would read past the row array.
      cut_cutlist_remove_at(env, list->cuts, c - 1);
      return VRNERR_NO_MEMORY;
    }
    list->row_capacity = static_cast<int32_t>(n);
  }
  list->row[c - 1] = row;
  return 0;
}

int mip_nodecuts_copy(Environment *env, LocalCutList *target, const LocalCutList *source) {
  int c = mip_nodecuts_count(source);
  // From 2^30 cuts on, the size 2c + 1 used below would not fit the int32 capacity. The largest
  // count let through, 1073741823, gives exactly 2147483647.
  if (c >= (1 << 30)) return VRNERR_NO_MEMORY;
  // A source without a cut list is an empty one. The target is emptied too, so none of its old
  // cuts survive the copy.
  if (source == nullptr || source->cuts == nullptr) {
    mip_nodecuts_clear(target);
    return 0;
  }
  if (target->cuts == nullptr && cut_cutlist_create(env, std::max(c, 1), nullptr, &target->cuts) != 0)
    return VRNERR_NO_MEMORY;
  if (target->row_capacity < c) {
    int64_t n = 2 * static_cast<int64_t>(c) + 1;
    // Nothing is kept from the old rows, as the memcpy below overwrites them from the source.
    if (!resize_array(env, &target->row, n, 0)) return VRNERR_NO_MEMORY;
    target->row_capacity = static_cast<int32_t>(n);
  }
  if (cut_cutlist_copy(env, target->cuts, source->cuts) != 0) return VRNERR_NO_MEMORY;
  if (c > 0) std::memcpy(target->row, source->row, sizeof(int32_t) * c);
  clk_charge(env_counter(env), static_cast<uint64_t>(c));
  return 0;
}

// The output is null whenever the index is out of range, and a null list has count 0, so each
// index is out of range for it.
int mip_nodecuts_get(const LocalCutList *list, int i, Cut **cut) {
  *cut = nullptr;
  if (i < 0 || i >= mip_nodecuts_count(list)) return VRNERR_INDEX_RANGE;
  return cut_cutlist_get(list->cuts, i, cut);
}

// Answers two yes/no questions about the LP rows from base on: whether the list names such a row
// (beyond_base), and whether the LP holds more of them than the list names (extra_rows).
void mip_nodecuts_scan_rows(const LocalCutList *list, int rows, int base, int *extra_rows, int *beyond_base,
                            WorkCounter *counter) {
  int c = mip_nodecuts_count(list);
  if (list == nullptr) {
    *beyond_base = 0;
    *extra_rows = base < rows;
    return;
  }
  // The scan stops at the first row at or past base and counts every later entry as past it too,
  // so the rows must be in ascending order. With base 10, 14 LP rows and list rows 4, 10, 12, it
  // stops at i = 1: two named rows against four present, so both answers are 1.
  int i = 0;
  while (i < c && list->row[i] < base) ++i;
  clk_charge(counter ? counter : clk_get_discard_counter(), static_cast<uint64_t>(i) + 1);
  *beyond_base = i < c;
  *extra_rows = static_cast<int64_t>(c - i) < static_cast<int64_t>(rows) - base;
}

// Gives the entries from the first row at or past base the consecutive numbers base, base + 1 and
// so on. With base 10, rows 4, 12, 15 become 4, 10, 11. Entries before that point keep their
// numbers.
void mip_nodecuts_renumber_rows(LocalCutList *list, int *row_flags, int base, WorkCounter *counter) {
  int c = mip_nodecuts_count(list);
  int i = 0;
  while (i < c && list->row[i] < base) ++i;
  uint64_t visited = static_cast<uint64_t>(i);
  for (int r = base; i < c; ++i, ++r, ++visited) {
    // The flag is cleared under the old row number, so this has to come before the number is
    // overwritten. Rows whose flag stays set are the ones no renumbered entry named.
    if (row_flags && list->row[i] >= 0) row_flags[list->row[i]] = 0;
    list->row[i] = r;
  }
  clk_charge(counter ? counter : clk_get_discard_counter(), visited + 1);
}

// Two counts of 4 bytes, n rows and n cut positions of 4 bytes each and an 8-byte slot for the cut
// set give 8n + 16, or 40 bytes for 3 cuts. An empty list is its count alone.
size_t mip_nodecuts_packed_size(const LocalCutList *list) {
  int n = mip_nodecuts_count(list);
  return n > 0 ? 8 * static_cast<size_t>(n) + 16 : 4;
}

unsigned char *mip_nodecuts_pack(const LocalCutList *list, unsigned char *out) {
  int n = mip_nodecuts_count(list);
  out = pack_put_i32(out, n);
  if (n == 0) return out;
  out = pack_put_bytes(out, list->row, 4 * static_cast<size_t>(n));
  // The count is written a second time in front of the positions. mip_nodecuts_unpack compares the
  // two and refuses the record when they differ.
  out = pack_put_i32(out, n);
  out = pack_put_bytes(out, list->cuts->index, 4 * static_cast<size_t>(n));
  return pack_put_i64(out, 0);   // the owning cut set: never an address, re-attached on reading
}

// As with mip_implist_unpack, null with status 0 means an empty list, and the cursor stays put on
// failure. The list comes back without a cut set, so its positions mean nothing until
// mip_nodecuts_attach binds it to a pool.
LocalCutList *mip_nodecuts_unpack(Environment *env, PackCursor *cursor, int *status) {
  int dummy;
  if (status == nullptr) status = &dummy;
  if (!pack_fits(cursor, 4)) {
    *status = MIP_STATUS_BAD_PACK;
    return nullptr;
  }
  int32_t n = pack_get_i32(cursor->pos);
  // The order of the tests matters: the second count lies at an offset computed from n, so it may
  // be read only after n is known to be non-negative and the whole layout to fit.
  if (n < 0 || (n > 0 && !pack_fits(cursor, 8 * static_cast<uint64_t>(n) + 16)) ||
      (n > 0 && pack_get_i32(cursor->pos + 4 + 4 * static_cast<size_t>(n)) != n)) {
    *status = MIP_STATUS_BAD_PACK;
    return nullptr;
  }
  *status = 0;
  if (n == 0) {
    cursor->pos += 4;
    return nullptr;
  }
  auto *list = static_cast<LocalCutList *>(mem_calloc(env->allocator, 1, sizeof(LocalCutList)));
  if (list == nullptr || (list->row = mem_alloc_n<int32_t>(env, n)) == nullptr ||
      cut_cutlist_create(env, n, nullptr, &list->cuts) != 0) {
    mip_nodecuts_free(env, &list);
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  const unsigned char *p = cursor->pos + 4;
  std::memcpy(list->row, p, 4 * static_cast<size_t>(n));
  // The extra 4 bytes step over the second count, which was checked above.
  p += 4 * static_cast<size_t>(n) + 4;
  std::memcpy(list->cuts->index, p, 4 * static_cast<size_t>(n));
  // The last 8 bytes are the slot for the owning set. They are skipped without being read.
  p += 4 * static_cast<size_t>(n) + 8;
  list->cuts->count = n;
  list->cuts->set = nullptr;
  // The row array holds n rows, yet the capacity is given as 0. The next add, or a copy of cuts
  // into this list, therefore allocates a new array; an add carries the n rows over.
  list->row_capacity = 0;
  cursor->pos = p;
  return list;
}

void mip_nodecuts_attach(LocalCutList *list, CutPool *pool) {
  if (list && list->cuts) cut_cutlist_rebind(list->cuts, pool);
}

// --- implied-bound rows -----------------------------------------------------
// The rows are built by the implication store; a build without a store never
// has implications to turn into rows.

namespace {

// Column work arrays from the search record's pool when it serves blocks of
// n entries, else from the allocator; given back by put().
struct ColumnArrays {
  Environment *env;
  TempArrayPool *pool;
  int64_t n;
  int32_t *ind = nullptr;
  double *val = nullptr;
  double *val2 = nullptr;
  // The pool can serve only when its column count and the block size of the list in question both
  // agree with n. Block list 0 holds doubles, 1 holds int32 values.
  bool pooled(int64_t bytes, int list) const {
    return pool && pool->columns == n && pool->block_bytes[list] == bytes;
  }
  ColumnArrays(Environment *e, MipSearchRecord *search, int64_t columns, bool two_doubles)
      : env(e), pool(search ? search->temp_arrays : nullptr), n(columns) {
    // Both kinds have to be available, since one pool pointer decides for all arrays how they are
    // obtained and how the destructor returns them.
    if (!pooled(4 * n, 1) || !pooled(8 * n, 0)) pool = nullptr;
    if (pool) {
      ind = mip_tmp_get_col_ints(env, pool, n);
      val = mip_tmp_get_col_doubles(env, pool, n);
      if (two_doubles) val2 = mip_tmp_get_col_doubles(env, pool, n);
    } else {
      ind = mem_alloc_n<int32_t>(env, n + 2);
      val = mem_alloc_n<double>(env, n + 2);
      if (two_doubles) val2 = mem_alloc_n<double>(env, n + 2);
    }
    // With a single double array val2 is an alias of val. That lets ok() test all three pointers
    // without knowing how many were asked for.
    if (!two_doubles) val2 = val;
  }
  bool ok() const { return ind && val && val2; }
  ~ColumnArrays() {
    // Drops the alias first, or the same block would be given back twice.
    if (val2 == val) val2 = nullptr;
    if (pool) {
      mip_tmp_put_col_ints(pool, &ind, n);
      mip_tmp_put_col_doubles(pool, &val, n);
      mip_tmp_put_col_doubles(pool, &val2, n);
    } else {
      mem_free(env->allocator, &ind);
      mem_free(env->allocator, &val);
      mem_free(env->allocator, &val2);
    }
  }
};

// The implied-bound row of implication e with the node bound `bound` of its
// target, added to the LP as one 'L' row and appended to the list with its row
// (the list has room).  *added: 1 when a row was made (an implication that
// gives no row adds none).
int add_implication_row(Environment *env, vrnlp *mip_problem, MipObject *mip, vrnlp *lp, NodeImplicationList *list,
                        int64_t e, double bound, int32_t *ind, double *val, WorkCounter *wc, int *added) {
  *added = 0;
  double rhs = 0;
  // ind and val must have room for a row over the structural columns; the callers take them from
  // ColumnArrays.
  const int nnz = mip_local_implication_row(mip, mip_problem, e, bound, ind, val, &rhs, wc);
  if (nnz <= 0) return 0;
  // Rows added before wait in the change cache: the count includes them.
  const int row = lp_get_numrows(env, lp);
  const int st = cut_add_local_row(env, lp, mip->transformed_cuts, CUT_LOCALIMPLBD, nnz, ind, val, 'L', rhs);
  if (st) return st;
  // The list is extended only after the LP has accepted the row, so each entry names a row that
  // was really added. The bound is stored with it for the comparisons that later calls make.
  list->implication[list->count] = e;
  list->value[list->count] = bound;
  list->row[list->count++] = row;
  *added = 1;
  return 0;
}

}  // namespace

// Turns the pending implications into LP rows and records them in the search record's list. The
// pending list itself is left alone, so clearing it is up to the caller.
int mip_implications_add_rows(Environment *env, vrnlp *mip_problem, MipObject *mip, vrnlp *lp,
                              MipSearchRecord *search, const PendingImplicationList *pending) {
  const int count = mip_pendimp_count(pending);
  if (count == 0 || store_of(mip) == nullptr) return 0;
  ColumnArrays work(env, search, mip_problem->data->ncols, false);
  // A failure here only sets st. The list may then still be null, and the loop condition on st
  // keeps it from being touched.
  int st = work.ok() ? 0 : VRNERR_NO_MEMORY;
  if (!st && !search->implications) st = mip_implist_create(env, &search->implications);
  NodeImplicationList *list = search->implications;
  WorkCounter *wc = env_counter(env);
  uint64_t units = 0;
  int added = 0;
  for (int p = 0; p < count && !st; ++p) {
    const int64_t e = pending->implication[p];
    const double bound = pending->value[p];
    // An implication the node has as a row already, with the same bound.
    bool present = false;
    // The search covers rows added earlier in this same loop, so a pending entry that occurs twice
    // gives one row. The same implication with a bound differing by more than 1e-10 gets a row of
    // its own.
    for (int q = 0; q < list->count && !present; ++q)
      present = list->implication[q] == e && std::fabs(list->value[q] - bound) <= 1e-10;
    units += 1 + static_cast<uint64_t>(list->count);
    if (present) continue;
    // add_implication_row writes without a capacity test, so room is made here first. The room
    // goes from 4 to 12 to 28 entries as the list fills.
    if (list->count >= list->capacity && (st = mip_implist_reserve(env, list, 2 * list->count + 4))) break;
    int one = 0;
    st = add_implication_row(env, mip_problem, mip, lp, list, e, bound, work.ind, work.val, wc, &one);
    added += one;
  }
  if (!st && added > 0) st = lp_prepare_query(env, lp);
  // The count is raised even after an error, because rows added before it remain in the LP and in
  // the list.
  if (added > 0) cut_type_count_add(mip->transformed_cuts, CUT_LOCALIMPLBD, added);
  clk_charge(wc, units);
  return st;
}

// selection holds positions in pending, the form in which mip_implications_reconcile writes
// add_selection. There is no search for rows already present; leaving those out is the selection's
// task.
int mip_implications_add_selected_rows(Environment *env, vrnlp *mip_problem, MipObject *mip, vrnlp *lp,
                                       MipSearchRecord *search, const NodeImplicationList *pending, int count,
                                       const int *selection) {
  if (mip_implist_count(pending) == 0 || count <= 0 || store_of(mip) == nullptr) return 0;
  if (!selection) return VRNERR_NULL_POINTER;
  if (!search->implications && mip_implist_create(env, &search->implications)) return VRNERR_NO_MEMORY;
  NodeImplicationList *list = search->implications;
  // Room for all selected entries is made once, in front of the loop, which meets the need of
  // add_implication_row for a free slot at each step.
  const int64_t need = static_cast<int64_t>(list->count) + count;
  if (need > INT32_MAX) return VRNERR_NO_MEMORY;
  if (list->capacity < need && !implist_resize(env, list, round4(need))) return VRNERR_NO_MEMORY;
  ColumnArrays work(env, search, mip_problem->data->ncols, false);
  if (!work.ok()) return VRNERR_NO_MEMORY;
  WorkCounter *wc = env_counter(env);
  int st = 0, added = 0;
  for (int q = 0; q < count && !st; ++q) {
    const int p = selection[q];
    // Positions outside the pending list are passed over without an error.
    if (p < 0 || p >= pending->count) continue;
    int one = 0;
    st = add_implication_row(env, mip_problem, mip, lp, list, pending->implication[p], pending->value[p], work.ind,
                             work.val, wc, &one);
    added += one;
  }
  if (!st && added > 0) st = lp_prepare_query(env, lp);
  if (added > 0) cut_type_count_add(mip->transformed_cuts, CUT_LOCALIMPLBD, added);
  clk_charge(wc, 10 * static_cast<uint64_t>(added));
  return st;
}

// Drops entries that do not fit the target and selects target entries that need a row; the LP is
// not changed here. Say the list holds implication 5 at 1 and 7 at 2, and the target 7 at 2 and 9
// at 0. Normally 5 is dropped, 7 stays and target position 1 is selected. With replace_weaker 5
// stays as well, because only rows the target improves on are dropped.
int mip_implications_reconcile(Environment *env, MipObject *mip, MipSearchRecord *search,
                               const NodeImplicationList *target, int *add_count, int *add_selection, int *removed,
                               int *row_delete, int *map, int replace_weaker) {
  NodeImplicationList *cur = search->implications;
  int a = mip_implist_count(cur);
  int t = mip_implist_count(target);
  *add_count = 0;
  *removed = 0;
  if (map)
    for (int i = 0; i < a; ++i) map[i] = -1;
  // No target means no implication rows at all: each current row is marked for deletion and the
  // list is emptied, its arrays kept.
  if (target == nullptr) {
    for (int i = 0; i < a; ++i)
      if (cur->row[i] >= 0) row_delete[cur->row[i]] = 1;
    if (cur) cur->count = 0;
    *removed = a;
    return 0;
  }
  // With nothing to compare, all target entries are selected. add_selection needs room for the
  // target's count, which is also the most the general path writes.
  if (a == 0) {
    if (cur == nullptr && mip_implist_create(env, &search->implications) != 0) return VRNERR_NO_MEMORY;
    for (int k = 0; k < t; ++k) add_selection[k] = k;
    *add_count = t;
    return 0;
  }
  // Shortcut for equal lists in the same order. It avoids the map, and an equal list in another
  // order simply takes the general path with the same outcome.
  if (!replace_weaker && a == t) {
    bool same = true;
    for (int i = 0; i < a && same; ++i)
      same = cur->implication[i] == target->implication[i] && std::fabs(cur->value[i] - target->value[i]) <= 1e-10;
    if (same) {
      if (map)
        for (int i = 0; i < a; ++i) map[i] = i;
      return 0;
    }
  }
  // The implication map: one entry per implication index, -1 when idle.
  int64_t need = mip_implications_count(store_of(mip));
  // The map is indexed by implication number, so it must also cover numbers in the two lists that
  // lie at or past the store's count.
  for (int i = 0; i < a; ++i) need = std::max(need, cur->implication[i] + 1);
  for (int k = 0; k < t; ++k) need = std::max(need, target->implication[k] + 1);
  if (search->implication_map == nullptr || search->implication_map_size < need) {
    int32_t *m = mem_alloc_n<int32_t>(env, need);
    if (m == nullptr) return VRNERR_NO_MEMORY;
    // A new map starts idle. An existing one is not reset here, since each call puts back the
    // entries it used; that is why it can be kept in the search record between calls.
    for (int64_t i = 0; i < need; ++i) m[i] = -1;
    mem_free(env->allocator, &search->implication_map);
    search->implication_map = m;
    search->implication_map_size = need;
  }
  int32_t *imap = search->implication_map;
  for (int i = 0; i < a; ++i)
    if (cur->implication[i] >= 0) imap[cur->implication[i]] = i;
  const ImplicationStore *store = store_of(mip);
  for (int k = 0; k < t; ++k) {
    int64_t imp = target->implication[k];
    int i = imp >= 0 ? imap[imp] : -1;
    // Not in the current list, or already dealt with for an earlier target entry: both marks, -1
    // and -2, are negative, so they also keep i from being used as an index.
    if (i < 0) {
      add_selection[(*add_count)++] = k;
      continue;
    }
    bool match;
    if (!replace_weaker) {
      match = std::fabs(target->value[k] - cur->value[i]) <= 1e-10;
    } else {
      char sense = 'L';
      double h = 0.0;
      mip_implication_get(store, imp, nullptr, nullptr, nullptr, &sense, &h, nullptr);
      auto s = [&](double v) { return sense == 'L' ? h - v : v - h; };
      // s is the distance from a bound to the value h of the implication; a smaller distance is
      // the stronger bound. The current row stays unless the target cuts that distance by more
      // than 5 percent. With sense L, h 10 and current bound 0, a target of 0.2 leaves 9.8 against
      // 9.5 and the row stays; a target of 1 leaves 9 and replaces it.
      match = s(target->value[k]) >= 0.95 * s(cur->value[i]);
    }
    if (match) {
      // Back to idle means "keep" for the loop over the current entries below.
      imap[imp] = -1;
      if (map) map[i] = k;
    } else {
      add_selection[(*add_count)++] = k;
      // -2 marks a current row that a stronger one replaces. Without replace_weaker the entry
      // keeps its index, which has the same effect there.
      if (replace_weaker) imap[imp] = -2;
    }
  }
  int kept = 0;
  for (int i = 0; i < a; ++i) {
    int64_t imp = cur->implication[i];
    int m = imp >= 0 ? imap[imp] : -1;
    // What an untouched map entry means depends on the mode. An index still in place says the
    // target did not confirm the row: it goes in exact mode and stays with replace_weaker, where
    // only -2 drops it.
    bool drop = replace_weaker ? m == -2 : m >= 0;
    // Restores the idle state the next call counts on, for dropped and kept entries alike.
    if (imp >= 0) imap[imp] = -1;
    if (drop) {
      if (cur->row[i] >= 0) row_delete[cur->row[i]] = 1;
      ++*removed;
      continue;
    }
    // Closes the gaps in place; kept never passes i, so no entry is overwritten before it is read.
    // The row numbers are copied unchanged and still refer to the LP before the marked rows are
    // deleted.
    cur->implication[kept] = cur->implication[i];
    cur->value[kept] = cur->value[i];
    cur->row[kept] = cur->row[i];
    if (map) map[kept] = map[i];
    ++kept;
  }
  if (map)
    for (int i = kept; i < a; ++i) map[i] = -1;
  cur->count = kept;
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(a + t));
  return 0;
}

// Counts candidates only: neither the LP nor the implication list is changed. When data it needs
// is absent, the count is 0 and the status is 0 as well.
int mip_implications_count_violated(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                                    int *count) {
  *count = 0;
  // Without the implication store there is no implied bound to violate.
  const ImplicationStore *s = store_of(mip);
  if (s == nullptr || search == nullptr || lp == nullptr || search->lp_x == nullptr) return 0;
  // 1. The node's propagated bounds, cached by node propagation.
  const int64_t key = search->current_node ? search->current_node->seqnum : -1;
  int slot = -1;
  // Either of the two cache slots may hold this node. A key of -1, when there is no current node,
  // skips the loop, so the function returns with count 0.
  for (int k = 0; k < 2 && key >= 0; ++k)
    if (search->cached_node[k] == key && search->cached_lower[k] && search->cached_upper[k]) slot = k;
  if (slot < 0) return 0;
  const ProblemData *d = lp->data;
  const int n = s->column_count, m = s->row_count;
  if (d->ncols < n || d->nrows < m || !mip->lower_bounds || !mip->upper_bounds || !mip->row_begin.current) return 0;
  const double *nlb = search->cached_lower[slot], *nub = search->cached_upper[slot];
  const double *x = search->lp_x;
  const auto *types = static_cast<const char *>(mip->column_types.current);
  WorkCounter *wc = env_counter(env);
  uint64_t units = 0;
  // 2. Slacks at x of the rows the implications name.
  double *slack = nullptr;
  if (m > 0) {
    slack = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(m), sizeof(double)));
    if (!slack) return VRNERR_NO_MEMORY;
  }
  const int64_t entries = mip_implications_count(s);
  bool rows_named = false;
  for (int64_t e = 0; e < entries && m > 0; ++e) {
    // An implication may have a row's slack at either end, numbered after the columns: with 20
    // columns, number 23 is the slack of row 3.
    for (int32_t node : {s->source[e], s->target[e]})
      if (node >= n && node - n < m) {
        // For now 1.0 is only a mark that the row is needed. The loop below replaces it with the
        // slack at x, and rows nobody names stay 0 and cost no row evaluation.
        slack[node - n] = 1.0;
        rows_named = true;
      }
  }
  units += 3 * static_cast<uint64_t>(entries);
  for (int r = 0; r < m && rows_named; ++r)
    if (slack[r] != 0.0) slack[r] = mip_row_slack(mip, r, d->sense[r], x, wc, d->rhs[r]);
  units += 2 * static_cast<uint64_t>(m);
  // 3. The bounds the node's implication rows already give, over the global ones.
  ColumnArrays work(env, search, n, true);
  if (!work.ok()) {
    mem_free(env->allocator, &slack);
    return VRNERR_NO_MEMORY;
  }
  double *lo = work.val, *hi = work.val2;
  // lo and hi start from the global bounds and are then overwritten, for each column, by the
  // bounds in the node's implication rows. Implications whose target is a slack are skipped.
  std::memcpy(lo, mip->lower_bounds, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(hi, mip->upper_bounds, sizeof(double) * static_cast<size_t>(n));
  units += 4 * static_cast<uint64_t>(n);
  const NodeImplicationList *cur = search->implications;
  for (int i = 0; i < mip_implist_count(cur); ++i) {
    int32_t target = -1;
    char sense = 0;
    mip_implication_get(s, cur->implication[i], nullptr, nullptr, &target, &sense, nullptr, nullptr);
    if (target < 0 || target >= n) continue;
    (sense == 'U' ? hi : lo)[target] = cur->value[i];
  }
  units += 5 * static_cast<uint64_t>(mip_implist_count(cur));
  // 4. Per non-binary column and direction: the strongest implied bound at x,
  // counted when x violates it clearly and the node bound is well inside what
  // the rows in hand give.
  int found = 0;
  for (int k = 0; k < n; ++k) {
    units += 7;
    if (types && types[k] == 'B') continue;
    // Written as a negated comparison so that a NaN in the bounds also skips the column, along
    // with fixed ones.
    if (!(nub[k] - nlb[k] > 1e-10)) continue;
    for (char dir : {'L', 'U'}) {
      int64_t e = -1;
      double bound = 0;
      mip_best_implied_bound(mip, k, dir, nlb, nub, x, slack, &e, &bound, 0, wc);
      if (e < 0) continue;
      // x has to miss the implied bound by more than 0.01; smaller violations are not counted.
      if (!((dir == 'L' ? bound - x[k] : x[k] - bound) > 0.01)) continue;
      double t = 0;
      mip_implication_get(s, e, nullptr, nullptr, nullptr, nullptr, &t, nullptr);
      const double u = dir == 'L' ? t - nlb[k] : nub[k] - t;
      const double w = dir == 'L' ? t - lo[k] : hi[k] - t;
      // u is the distance from the node bound to t, w the same from the bound the rows in hand
      // give. With t 10, node lower bound 4 and lo 0, u is 6 and w is 10, and 6 < 7.5 counts. A
      // node lower bound of 2 gives 8 and does not. Distances of 1e6 or more are left out.
      if (u > 0 && u < 0.75 * w && u < 1e6) ++found;
    }
  }
  mem_free(env->allocator, &slack);
  clk_charge(wc, units);
  *count = found;
  return 0;
}

// position is where the cut stands in the pool's shared set; the list stores that position, not
// the cut's coefficients.
int mip_add_local_cut_row(Environment *env, MipObject *mip, MipSearchRecord *rec, vrnlp *lp, const Cut *cut,
                          int position) {
  int st = 0;
  if (!rec->local_cuts && (st = mip_nodecuts_create(env, 4, mip->row_cuts, &rec->local_cuts))) return st;
  // The new row's index is the row count taken before the cut is added.
  const int row = lp_get_numrows(env, lp);  // the rows added before wait in the change cache
  if ((st = cut_add_local_row(env, lp, mip->row_cuts, cut->type, cut->nnz, cut->ind, cut->val, cut->sense, cut->rhs)))
    return st;
  // A row the list does not name would pass for a global one: it goes again.
  if ((st = mip_nodecuts_add(env, rec->local_cuts, position, row)) && !lp_prepare_query(env, lp))
    lp_del_rows(env, lp, row, row);
  return st;
}

// Adds the live cuts of set as local rows of the node. *rows is the number added, also when an
// error ends the loop early, since those rows stay in the LP.
int mip_install_local_cuts(Environment *env, MipObject *mip, MipSearchRecord *rec, vrnlp *lp, CutSet *set,
                           int *rows) {
  if (rows) *rows = 0;
  if (!set || cut_cutset_live_count(set) == 0) return 0;
  CutPool *local_pool = mip->row_cuts;
  CutSet *shared = cut_pool_shared_set(local_pool);
  int st = 0;
  if (!rec->local_cuts) st = mip_nodecuts_create(env, 4, local_pool, &rec->local_cuts);
  else if (shared && !rec->local_cuts->cuts->set) mip_nodecuts_attach(rec->local_cuts, local_pool);
  WorkCounter *wc = env_counter(env);
  int added = 0;
  int32_t by_type[CUT_TYPE_COUNT] = {};
  for (int i = 0; i < set->count && !st; ++i) {
    Cut *c = nullptr;
    // Empty positions and cuts with a negative rank are passed over without ending the loop.
    if (cut_cutset_get(set, i, &c) || !c || c->rank < 0) continue;
    // The cut's home: the local pool's shared set, where a stored node finds it
    // again by position (an equal cut already there answers with its position).
    int position = -1, duplicate = 0;
    if (shared && (st = cut_cutset_insert_shared(env, shared, c, &duplicate, &position))) break;
    // An equal cut already in the shared set comes back with its old position. If the node's list
    // names that position, the LP has the row already and a second one would be redundant.
    if (position >= 0 && mip_nodecuts_contains(rec->local_cuts, position, wc)) continue;
    if ((st = mip_add_local_cut_row(env, mip, rec, lp, c, position))) break;
    ++added;
    if (c->type >= 0 && c->type < CUT_TYPE_COUNT) ++by_type[c->type];
  }
  if (!st && added > 0) st = lp_prepare_query(env, lp);
  // The counts are passed on per type after the loop, for the rows really added, whatever the
  // status.
  for (int t = 0; t < CUT_TYPE_COUNT; ++t)
    if (by_type[t] > 0) cut_type_count_add(mip->transformed_cuts, t, by_type[t]);
  if (rows) *rows = added;
  return st;
}
