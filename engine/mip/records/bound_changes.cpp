// bound_changes: bound-change lists of the branch-and-cut search.
#include "mip/records/bound_changes.h"

#include <algorithm>
#include <cstring>

#include "mip/records/packed_fields.h"
#include "runtime/runtime.h"

namespace {

// Entries the arrays are allocated for when a capacity k is wanted: k rounded
// up to a multiple of 4, k = 0 counting as 1.
int64_t rounded_entries(int64_t k) {
  // k = 5 gives 8 entries and k = 0 gives 4, so the arrays are never allocated with zero length.
  if (k < 1) k = 1;
  return (k + 3) / 4 * 4;
}

// Replaces the arrays by new ones for capacity k holding the first `keep`
// entries.  On failure every array obtained here is freed and the list is
// left as it was.
bool regrow(Environment *env, BoundChangeList *list, int64_t k, int keep) {
  // Capacity is stored in 32 bits, so a larger request is refused here. Callers form their sums in
  // 64 bits so that this test sees the true value.
  if (k > INT32_MAX) return false;
  int64_t n = rounded_entries(k);
  int32_t *column = mem_alloc_n<int32_t>(env, n);
  char *sense = mem_alloc_n<char>(env, n);
  double *value = mem_alloc_n<double>(env, n);
  if (column == nullptr || sense == nullptr || value == nullptr) {
    mem_free(env->allocator, &column);
    mem_free(env->allocator, &sense);
    mem_free(env->allocator, &value);
    return false;
  }
  if (keep > 0) {
    std::memcpy(column, list->column, sizeof(int32_t) * keep);
    std::memcpy(sense, list->sense, static_cast<size_t>(keep));
    std::memcpy(value, list->value, sizeof(double) * keep);
  }
  // The old arrays may go only after the kept entries are copied, and before the capacity is
  // overwritten, since the free routine decides by the old capacity whether there is anything to
  // free.
  mip_bdchg_free_arrays(env, list);
  list->column = column;
  list->sense = sense;
  list->value = value;
  // The requested k is recorded, not the rounded size: a request for 5 allocates 8 entries but
  // counts as capacity 5.
  list->capacity = static_cast<int32_t>(k);
  return true;
}

// One unit per four bytes copied, per array, for n entries.
uint64_t copy_charge(int64_t n) { return static_cast<uint64_t>(n + n / 4 + 2 * n); }

// Appends one entry, growing to count + 100 when full.
int append(Environment *env, BoundChangeList *list, int column, char sense, double value) {
  // A full list of 7 entries grows to capacity 107, so a run of appends reallocates once per
  // hundred entries. On failure the list keeps its entries and count.
  if (list->count >= list->capacity && !regrow(env, list, static_cast<int64_t>(list->count) + 100, list->count))
    return ISTAT_SEARCH_NO_MEMORY;
  int i = list->count++;
  list->column[i] = column;
  list->sense[i] = sense;
  list->value[i] = value;
  return 0;
}

}  // namespace

BoundChangeList *mip_bdchg_create(Environment *env, int *status) {
  // Zeroed memory is a valid empty list: with capacity 0, the first append allocates the arrays.
  auto *list = static_cast<BoundChangeList *>(mem_calloc(env->allocator, 1, sizeof(BoundChangeList)));
  if (status) *status = list ? 0 : VRNERR_NO_MEMORY;
  return list;
}

BoundChangeList *mip_bdchg_clone(Environment *env, const BoundChangeList *source, int *status) {
  int st = 0;
  BoundChangeList *list = mip_bdchg_create(env, &st);
  // A null or empty source yields an empty list without arrays and status 0. Only a source with
  // entries leads to a second allocation.
  if (list != nullptr && source != nullptr && source->count > 0) {
    if (!regrow(env, list, source->count, 0)) {
      mip_bdchg_free(env, &list);
      st = VRNERR_NO_MEMORY;
    } else {
      int n = source->count;
      std::memcpy(list->column, source->column, sizeof(int32_t) * n);
      std::memcpy(list->sense, source->sense, static_cast<size_t>(n));
      std::memcpy(list->value, source->value, sizeof(double) * n);
      list->count = n;
      clk_charge(env_counter(env), copy_charge(n));
    }
  }
  if (status) *status = st;
  return list;
}

// The list works directly on the caller's arrays. With a positive capacity, a later regrow or free
// hands them to the environment's allocator, so they must have come from it.
void mip_bdchg_init(BoundChangeList *list, int capacity, int32_t *column, char *sense, double *value) {
  if (list == nullptr) return;
  list->count = 0;
  list->capacity = capacity;
  list->column = column;
  list->sense = sense;
  list->value = value;
}

// Forgets the arrays without freeing them, so arrays the list owned must be freed or taken over by
// someone else first.
void mip_bdchg_reset(BoundChangeList *list) {
  if (list == nullptr) return;
  *list = BoundChangeList{};
}

void mip_bdchg_free_arrays(Environment *env, BoundChangeList *list) {
  // A capacity of 0 means that the list owns no arrays. Count and capacity are left as they are,
  // so the caller must then overwrite them or drop the list, as regrow and mip_bdchg_free do.
  if (list == nullptr || list->capacity <= 0) return;
  mem_free(env->allocator, &list->column);
  mem_free(env->allocator, &list->sense);
  mem_free(env->allocator, &list->value);
}

void mip_bdchg_free(Environment *env, BoundChangeList **list_p) {
  if (list_p == nullptr || *list_p == nullptr) return;
  mip_bdchg_free_arrays(env, *list_p);
  mem_free(env->allocator, list_p);
}

void mip_bdchg_clear(BoundChangeList *list) {
  // The arrays and capacity stay, so refilling the list needs no allocation up to the old
  // capacity.
  if (list) list->count = 0;
}

int mip_bdchg_count(const BoundChangeList *list) { return list ? list->count : 0; }

int mip_bdchg_capacity(const BoundChangeList *list) { return list ? list->capacity : 0; }

void mip_bdchg_arrays(const BoundChangeList *list, int32_t **column, char **sense, double **value) {
  if (column) *column = list ? list->column : nullptr;
  if (sense) *sense = list ? list->sense : nullptr;
  if (value) *value = list ? list->value : nullptr;
}

void mip_bdchg_find(const BoundChangeList *list, int column, int *lower_index, int *upper_index,
                    WorkCounter *counter) {
  int lo = -1, up = -1;
  int scanned = 0;
  if (list != nullptr) {
    // Finds the first 'L' and the first 'U' entry of the column and stops once it has both. An
    // index of -1 means none was found; 'B' entries match neither.
    for (int i = 0; i < list->count && (lo < 0 || up < 0); ++i) {
      ++scanned;
      if (list->column[i] != column) continue;
      if (list->sense[i] == 'L' && lo < 0) lo = i;
      else if (list->sense[i] == 'U' && up < 0) up = i;
    }
  }
  clk_charge(counter ? counter : clk_get_discard_counter(), 2 * static_cast<uint64_t>(scanned));
  if (lower_index) *lower_index = lo;
  if (upper_index) *upper_index = up;
}

int mip_bdchg_add(Environment *env, BoundChangeList *list, int column, char sense, char ctype, double value) {
  WorkCounter *counter = env_counter(env);
  // A column's existing 'B' entry is overwritten, so the latest fixing wins and no second one is
  // added.
  if (sense == 'B') {
    int i = 0;
    for (; i < list->count; ++i)
      if (list->column[i] == column && list->sense[i] == 'B') break;
    clk_charge(counter, static_cast<uint64_t>(std::min(i + 1, list->count)));
    if (i < list->count) {
      list->value[i] = value;
      return 0;
    }
  } else if ((sense == 'L' || sense == 'U') && (ctype == 'C' || ctype == 'I')) {
    // For types 'C' and 'I' an existing entry of the same sense is only tightened: an 'L' entry of
    // 3 becomes 5 when 5 is added, but stays 3 when 2 is added. Other types skip this search and
    // get a new entry each time.
    int i = 0;
    for (; i < list->count; ++i)
      if (list->column[i] == column && list->sense[i] == sense) break;
    clk_charge(counter, 2 * static_cast<uint64_t>(std::min(i + 1, list->count)));
    if (i < list->count) {
      list->value[i] = sense == 'L' ? std::max(list->value[i], value) : std::min(list->value[i], value);
      return 0;
    }
  }
  return append(env, list, column, sense, value);
}

int mip_bdchg_merge_bounds(Environment *env, BoundChangeList *list, double *lower, double *upper, const char *ctype,
                           int ncols) {
  WorkCounter *counter = env_counter(env);
  // First pass: bounds whose column already has an entry of the same sense are folded into that
  // entry. With an 'L' entry of 2 and lower[j] = 4, the entry becomes 4 and lower[j] becomes
  // -1e20, which keeps the second pass from appending the bound again.
  for (int i = 0; i < list->count; ++i) {
    int j = list->column[i];
    char s = list->sense[i];
    if (s == 'B' || j < 0 || j >= ncols || (ctype[j] != 'I' && ctype[j] != 'C')) continue;
    if (s == 'L' && lower[j] > -1e20) {
      list->value[i] = std::max(list->value[i], lower[j]);
      lower[j] = -1e20;
    } else if (s == 'U' && upper[j] < 1e20) {
      list->value[i] = std::min(list->value[i], upper[j]);
      upper[j] = 1e20;
    }
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(list->count));
  int64_t s = 0;
  // Values at or beyond 1e20 in size count as no bound. What is left is the exact number of
  // entries still to append.
  for (int j = 0; j < ncols; ++j) s += (lower[j] > -1e20) + (upper[j] < 1e20);
  clk_charge(counter, 2 * static_cast<uint64_t>(std::max(ncols, 0)));
  if (s == 0) return 0;
  int64_t want = static_cast<int64_t>(list->count) + s;
  // Growing once for all remaining bounds lets the loop below write without capacity checks.
  if (list->capacity < want && !regrow(env, list, want, list->count)) return ISTAT_SEARCH_NO_MEMORY;
  int64_t added = 0;
  int visited = 0;
  // Ends as soon as the counted bounds are placed, so trailing columns without bounds are not
  // visited.
  for (int j = 0; j < ncols && added < s; ++j) {
    ++visited;
    int i = list->count;
    if (lower[j] > -1e20) {
      list->column[i] = j;
      list->sense[i] = 'L';
      list->value[i] = lower[j];
      ++i;
      ++added;
    }
    if (upper[j] < 1e20 && added < s) {
      list->column[i] = j;
      list->sense[i] = 'U';
      list->value[i] = upper[j];
      ++i;
      ++added;
    }
    list->count = i;
  }
  clk_charge(counter, 6 * static_cast<uint64_t>(visited));
  return 0;
}

int mip_bdchg_fix_zero(Environment *env, BoundChangeList *list, int ncols, const int *columns) {
  if (ncols <= 0) return 0;
  WorkCounter *counter = env_counter(env);
  int64_t want = static_cast<int64_t>(list->count) + ncols;
  // Reserves for the case that every column is new, so the appends below find room without
  // growing.
  if (list->capacity < want && !regrow(env, list, want, list->count)) return ISTAT_SEARCH_NO_MEMORY;
  for (int k = 0; k < ncols; ++k) {
    int j = columns[k];
    int i = 0;
    // The search also covers entries appended earlier in this call, so a column listed twice still
    // gets one 'B' entry. Its 'L' and 'U' entries are left alone.
    for (; i < list->count; ++i)
      if (list->column[i] == j && list->sense[i] == 'B') break;
    clk_charge(counter, static_cast<uint64_t>(i) + 1);
    if (i < list->count) {
      list->value[i] = 0.0;
    } else {
      int st = append(env, list, j, 'B', 0.0);
      if (st != 0) return st;
    }
  }
  return 0;
}

int mip_bdchg_copy(Environment *env, BoundChangeList *target, const BoundChangeList *source) {
  int n = source ? source->count : 0;
  // The old entries are not kept because they are about to be overwritten, and arrays that are
  // large enough are reused. A null source empties the target.
  if (target->capacity < n && !regrow(env, target, n, 0)) return VRNERR_NO_MEMORY;
  if (n > 0) {
    std::memcpy(target->column, source->column, sizeof(int32_t) * n);
    std::memcpy(target->sense, source->sense, static_cast<size_t>(n));
    std::memcpy(target->value, source->value, sizeof(double) * n);
    clk_charge(env_counter(env), copy_charge(n));
  }
  target->count = n;
  return 0;
}

int mip_bdchg_reserve(Environment *env, BoundChangeList *list, int k) {
  // The capacity never falls below the count, so no entry is lost. Since the arrays are always
  // reallocated, this can also shrink a list: 6 entries with capacity 106 and k = 10 end at
  // capacity 10.
  if (k < list->count) k = list->count;
  if (k < 1) k = 1;
  return regrow(env, list, k, list->count) ? 0 : VRNERR_NO_MEMORY;
}

void mip_bdchg_apply_arrays(const BoundChangeList *list, double *lower, double *upper, WorkCounter *counter) {
  if (list == nullptr) return;
  // Entries act in list order, which matters when kinds mix: 'B' overwrites both bounds, while 'L'
  // and 'U' only tighten. From bounds 0 and 9, 'L' 2 followed by 'B' 1 leaves 1 and 1, but the
  // reverse order leaves 2 and 1. Negative columns are skipped; others must lie within both
  // arrays.
  for (int i = 0; i < list->count; ++i) {
    int j = list->column[i];
    if (j < 0) continue;
    double v = list->value[i];
    switch (list->sense[i]) {
      case 'B':
        lower[j] = v;
        upper[j] = v;
        break;
      case 'L':
        lower[j] = std::max(lower[j], v);
        break;
      case 'U':
        upper[j] = std::min(upper[j], v);
        break;
      default:
        break;
    }
  }
  clk_charge(counter ? counter : clk_get_discard_counter(), 3 * static_cast<uint64_t>(list->count));
}

size_t mip_bdchg_packed_size(const BoundChangeList *list) {
  // Each entry takes 4 bytes for the column, 1 for the sense and 8 for the value, after a 4-byte
  // count: 3 entries need 43 bytes.
  return list ? 13 * static_cast<size_t>(std::max(list->count, 0)) + 4 : 4;
}

unsigned char *mip_bdchg_pack(const BoundChangeList *list, unsigned char *out) {
  int n = list ? std::max(list->count, 0) : 0;
  // The count comes first, then all columns, all senses and all values. The buffer must hold
  // mip_bdchg_packed_size bytes, and mip_bdchg_unpack relies on this same order.
  out = pack_put_i32(out, n);
  if (n == 0) return out;
  out = pack_put_bytes(out, list->column, 4 * static_cast<size_t>(n));
  out = pack_put_bytes(out, list->sense, static_cast<size_t>(n));
  return pack_put_bytes(out, list->value, 8 * static_cast<size_t>(n));
}

BoundChangeList *mip_bdchg_unpack(Environment *env, PackCursor *cursor, int *status) {
  int dummy;
  if (status == nullptr) status = &dummy;
  if (!pack_fits(cursor, 4)) {
    *status = MIP_STATUS_BAD_PACK;
    return nullptr;
  }
  // The count is read without moving the cursor, so a failed unpack leaves it at the start of the
  // record.
  int32_t n = pack_get_i32(cursor->pos);
  // The sign is tested before the cast, which would turn a negative count into a huge one, and the
  // size is formed in 64 bits so that it cannot overflow.
  if (n < 0 || !pack_fits(cursor, 13 * static_cast<uint64_t>(n) + 4)) {
    *status = MIP_STATUS_BAD_PACK;
    return nullptr;
  }
  if (n == 0) {
    // An empty list comes back as null with status 0, so callers must tell it from a failure by
    // the status.
    cursor->pos += 4;
    *status = 0;
    return nullptr;
  }
  BoundChangeList *list = mip_bdchg_create(env, status);
  if (list == nullptr) return nullptr;
  if (!regrow(env, list, n, 0)) {
    mip_bdchg_free(env, &list);
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  const unsigned char *p = cursor->pos + 4;
  // Copying bytewise avoids any alignment demand on the packed data, where the values may start at
  // any offset.
  std::memcpy(list->column, p, 4 * static_cast<size_t>(n));
  p += 4 * static_cast<size_t>(n);
  std::memcpy(list->sense, p, static_cast<size_t>(n));
  p += n;
  std::memcpy(list->value, p, 8 * static_cast<size_t>(n));
  p += 8 * static_cast<size_t>(n);
  list->count = n;
  cursor->pos = p;
  clk_charge(env_counter(env), copy_charge(n));
  *status = 0;
  return list;
}
