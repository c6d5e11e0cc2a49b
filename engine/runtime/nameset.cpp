// nameset: growable, optionally indexed sets of names.
//
// Byte accounting.  bytes_used is the end of the last name; bytes_wasted the
// bytes of removed or shortened names before that point.  Growth of the buffer
// to a needed size s: s + byte_step in fixed-step mode, else floor(1.2 s + 100),
// at least s and at most NAMESET_BYTE_LIMIT; growth of the name array to c
// entries: c + entry_step, else floor(1.2 c + 100), at least c.  When the buffer
// moves, every name pointer and index key follows it.  Compaction copies the
// names in number order to the start of the buffer (memmove: a name only moves
// towards the start, over space that earlier names have left).
//
// Beside the sets: the default-name maker (letter + number, numbered after the
// largest default number in use) and the search of a name among names sorted
// through a permutation (Shell sort, then bisection from the last hit).
#include "runtime/nameset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/hash.h"
#include "io/ioconv.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/sort.h"

namespace {

constexpr int64_t kSizeLimit = NAMESET_BYTE_LIMIT + 1;   // totals at or above this fail with 1012
// Room for the longest default name: one letter, up to ten digits of a 32-bit number and the
// terminator make 12 bytes.
constexpr int kDefaultNameBytes = 12;                      // reserved per asked-for default name

// Resizes a block, allocating it when there is none yet.
inline void *resize_block(Allocator *a, void *block, size_t bytes) {
  return block ? mem_realloc(a, block, bytes) : mem_alloc(a, bytes);
}

inline int64_t name_length(const char *s) { return static_cast<int64_t>(std::strlen(s)); }

// Offset just past the terminator of name i.
inline int64_t name_end(const NameSet *set, int i) {
  // Measured from the pointer itself, so the name must lie in the set's buffer. Additions,
  // deletions, changes and compaction all keep the texts in the buffer in number order, which is
  // why the end of name k - 1 can serve as the end of the first k names.
  return (set->names[i] - set->buffer) + name_length(set->names[i]) + 1;
}

// 1236 when a name holds a byte from 1 to 31 or the byte 127.
int check_control_characters(int n, const char *const *names) {
  // A null list is a request for default names, so there is no caller text to check. Null entries
  // inside a list pass too, because util_has_control_char answers false for them.
  if (names == nullptr) return 0;
  for (int k = 0; k < n; ++k)
    if (util_has_control_char(names[k])) return VRNERR_CNTRL_IN_NAME;
  return 0;
}

// Relies on the names lying in the buffer in number order, so that the destination never runs past
// a name still to be moved. With "ab" at offset 0 and "c" at offset 5, "c" moves to offset 3 and
// bytes_used becomes 5.
void compact(NameSet *set) {
  int64_t pos = 0;
  for (int i = 0; i < set->count; ++i) {
    // The length is taken before the move, since source and destination may overlap and the old
    // text can be overwritten.
    int64_t len = name_length(set->names[i]) + 1;
    char *dst = set->buffer + pos;
    if (set->names[i] != dst) {
      std::memmove(dst, set->names[i], static_cast<size_t>(len));
      set->names[i] = dst;
      // The hash depends on the text alone and the text is unchanged, so the entry needs only the
      // new address.
      util_set_hash_key(set->index, dst, i);
    }
    pos += len;
  }
  set->bytes_used = pos;
  set->packed = 1;
  set->bytes_wasted = 0;
}

// Makes the buffer hold at least `need` bytes.
int grow_bytes(Allocator *a, NameSet *set, int64_t need) {
  if (need <= set->byte_capacity) return 0;
  // The failing cases return before anything is allocated, so the set keeps its old buffer and
  // capacity.
  if (need > NAMESET_BYTE_LIMIT || set->byte_capacity >= NAMESET_BYTE_LIMIT) return VRNERR_LIMITS_TOO_BIG;
  int64_t grown;
  if (set->growth_mode == 1) {
    // Comparing the step with the space left under the limit avoids forming a sum that could
    // overflow. A need of 1000 with a step of 6000 gives 7000; the proportional mode below gives
    // 1300 for the same need.
    grown = set->byte_step > NAMESET_BYTE_LIMIT - need ? NAMESET_BYTE_LIMIT : need + set->byte_step;
  } else {
    double d = std::floor(1.2 * static_cast<double>(need) + 100.0);
    grown = d >= static_cast<double>(NAMESET_BYTE_LIMIT) ? NAMESET_BYTE_LIMIT : static_cast<int64_t>(d);
  }
  if (grown < need) grown = need;
  if (grown > NAMESET_BYTE_LIMIT) grown = NAMESET_BYTE_LIMIT;
  // The old address is kept as an integer because the old block may no longer exist after the
  // resize. Each name is then found again by its offset from that address, so the texts themselves
  // need no second copy.
  uintptr_t old_base = reinterpret_cast<uintptr_t>(set->buffer);
  char *block = static_cast<char *>(resize_block(a, set->buffer, static_cast<size_t>(grown)));
  if (block == nullptr) return VRNERR_NO_MEMORY;
  set->buffer = block;
  set->byte_capacity = grown;
  // Nothing has to follow when the set had no buffer before or when the block was resized where it
  // stood.
  if (old_base != 0 && reinterpret_cast<uintptr_t>(block) != old_base) {
    for (int i = 0; i < set->count; ++i) {
      set->names[i] = block + (reinterpret_cast<uintptr_t>(set->names[i]) - old_base);
      util_set_hash_key(set->index, set->names[i], i);
    }
  }
  return 0;
}

// Makes the name array hold at least `need` entries.
int grow_entries(Allocator *a, NameSet *set, int64_t need) {
  if (need <= set->entry_capacity) return 0;
  // Name numbers and the entry capacity are 32-bit values, so the array cannot usefully pass
  // INT32_MAX entries; a proportional growth beyond that is cut back to it below.
  if (need > INT32_MAX) return VRNERR_LIMITS_TOO_BIG;
  int64_t grown;
  if (set->growth_mode == 1)
    grown = need + set->entry_step;
  else
    grown = static_cast<int64_t>(std::floor(1.2 * static_cast<double>(need) + 100.0));
  if (grown < need) grown = need;
  if (grown > INT32_MAX) grown = INT32_MAX;
  void *block = resize_block(a, set->names, sizeof(char *) * static_cast<size_t>(grown));
  if (block == nullptr) return VRNERR_NO_MEMORY;
  set->names = static_cast<char **>(block);
  set->entry_capacity = static_cast<int32_t>(grown);
  return 0;
}

// Copies text to the end of the buffer (room is there) as name number count,
// enters it in the index and counts it.
int append_one(Allocator *a, NameSet *set, const char *text, int64_t len) {
  // The caller must have grown both the buffer and the name array already. The index receives the
  // address inside the buffer, not the caller's text, which may be gone later.
  char *dst = set->buffer + set->bytes_used;
  std::memcpy(dst, text, static_cast<size_t>(len + 1));
  set->names[set->count] = dst;
  if (set->index) {
    int status = util_insert_hash(a, set->index, dst, set->count);
    // Count and bytes_used are raised only after the index has accepted the name, so a failed
    // insertion leaves the new text uncounted and the next addition overwrites it.
    if (status != 0) return status;
  }
  set->bytes_used += len + 1;
  set->count += 1;
  return 0;
}

// Appends n default names (names null in util_add_names).
int add_default_names(Allocator *a, NameSet *set, int n) {
  if (static_cast<int64_t>(set->count) + n > INT32_MAX) return VRNERR_LIMITS_TOO_BIG;
  char **ptrs = nullptr;
  char *text = nullptr;
  int64_t text_size = 0;
  // A working copy: the set's own default_number changes only once the new names are made and
  // there is room for them.
  int number = set->default_number;
  int status = lp_make_default_names(a, set->count, set->count + n, &ptrs, n, &text, &text_size,
                                     static_cast<char>(set->prefix), set->names, &number);
  if (status != 0) return status;

  // With no names to keep, the generated block is taken over instead of being copied. Capacities
  // become those of the new arrays, so room reserved earlier is given up and later additions
  // measure it again.
  if (set->count == 0) {
    // The generated arrays become the set's arrays.
    mem_free_ptr(a, &set->names);
    mem_free_ptr(a, &set->buffer);
    set->names = ptrs;
    set->buffer = text;
    set->entry_capacity = n;
    set->byte_capacity = text_size;
    set->bytes_used = 0;
    set->bytes_wasted = 0;
    set->packed = 1;
    set->default_number = number;
    // Entries of earlier names have to go before the new numbers, which start at 0 again, are
    // entered.
    util_truncate_hash(set->index, 0);
    // Count and bytes_used advance name by name, so that an index failure leaves a consistent set
    // holding the names before the failing one. Three names "x1" to "x3" end at bytes_used 9 in a
    // block of 16 bytes.
    for (int i = 0; i < n; ++i) {
      if (set->index) {
        status = util_insert_hash(a, set->index, set->names[i], i);
        if (status != 0) break;
      }
      set->count = i + 1;
      set->bytes_used = name_end(set, i);
    }
    return status;
  }

  // Append the generated names as ordinary ones.
  int64_t need = text_size;
  // Compaction is tried before growth when the recorded waste could cover the need. The second
  // test can hold after a truncation, which lowers bytes_used but leaves bytes_wasted as it was.
  if (set->bytes_used + need > set->byte_capacity && !set->packed &&
      (set->bytes_wasted >= need || set->bytes_used < set->bytes_wasted / 2))
    compact(set);
  if (set->bytes_used >= kSizeLimit - need) status = VRNERR_LIMITS_TOO_BIG;
  if (status == 0) status = grow_bytes(a, set, set->bytes_used + need);
  if (status == 0) status = grow_entries(a, set, static_cast<int64_t>(set->count) + n);
  if (status == 0) {
    set->default_number = number;
    // The texts are copied into the set's buffer, so the generated arrays are freed below on
    // success and on failure alike.
    for (int i = 0; i < n && status == 0; ++i) status = append_one(a, set, ptrs[i], name_length(ptrs[i]));
  }
  mem_free_ptr(a, &ptrs);
  mem_free_ptr(a, &text);
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Index callbacks

int32_t util_name_hash(void *, const void *key, int32_t buckets, const void *) {
  // The key is the address of a name pointer, not the text itself. Bytes are taken as signed
  // whatever the platform's char is, and the sum wraps as an unsigned 32-bit value. For "ab" it is
  // 31 * 97 + 98 = 3105, which falls in bucket 5 of 100. The bucket count must not be zero.
  const char *name = *static_cast<const char *const *>(key);
  uint32_t h = 0;
  for (const signed char *p = reinterpret_cast<const signed char *>(name); *p; ++p)
    h = 31u * h + static_cast<uint32_t>(static_cast<int32_t>(*p));
  return static_cast<int32_t>(h % static_cast<uint32_t>(buckets));
}

// Returns 1 for equal names and 0 otherwise, the reverse of the strcmp result. Keys have the same
// double indirection as in util_name_hash.
int util_name_equal(void *, const void *key1, const void *key2) {
  const char *a = *static_cast<const char *const *>(key1);
  const char *b = *static_cast<const char *const *>(key2);
  return std::strcmp(a, b) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Names a text writer can write

int util_names_to_write(Allocator *a, int n, const char *(*name_of)(const void *names, int i), const void *names,
                        bool (*readable)(const char *name, const void *user), const void *user, char letter,
                        const char *reserved, const char *const **out, char ***array, char **block,
                        int64_t *replaced) {
  *out = static_cast<const char *const *>(names);
  *array = nullptr;
  *block = nullptr;
  *replaced = 0;
  // Until a replacement proves necessary, the result is the caller's own list read as an array of
  // name pointers, with no array or block to free. That answer also stands on each error return.
  int st = 0;
  // The names written as they are, by name: the first occurrence of every
  // readable name.  A later occurrence would read back as the same object,
  // so it is replaced like a name that cannot be read at all.
  HashTable *kept = util_create_hash_table(a, nullptr, util_name_hash, util_name_equal, n + 1, 0, &st);
  if (!kept) return st ? st : VRNERR_NO_MEMORY;
  int64_t bad = 0;
  for (int i = 0; i < n && !st; ++i) {
    const char *name = name_of(names, i);
    // Null names, unreadable names and repeats of an earlier name all count as bad; only the first
    // occurrence enters the table, under its own number.
    if (name && readable(name, user) && util_find_hash(kept, name) < 0)
      st = util_insert_hash(a, kept, name, i);
    else
      ++bad;
  }
  if (st || bad == 0) {
    util_free_hash_table(a, &kept);
    return st;
  }
  char **list = static_cast<char **>(mem_alloc(a, static_cast<size_t>(n > 0 ? n : 1) * sizeof(char *)));
  // One fixed slot of 48 bytes per replaced name. The longest text, a letter, ten digits, an
  // underscore, nineteen digits and the terminator, takes 32.
  char *text = static_cast<char *>(mem_alloc(a, static_cast<size_t>(bad) * 48));
  if (!list || !text) st = VRNERR_NO_MEMORY;
  // The reserved word is entered under number n, which belongs to no name, so generated names
  // avoid it while the test for a kept name below can never match it. A name that already equals
  // the reserved word stays as it is.
  if (!st && reserved && util_find_hash(kept, reserved) < 0) st = util_insert_hash(a, kept, reserved, n);
  int64_t pos = 0;
  for (int i = 0; i < n && !st; ++i) {
    const char *name = name_of(names, i);
    // Finding the name under its own number means it is the first readable occurrence. A repeat
    // finds the earlier number, and a name that was never entered does not find its own.
    if (name && util_find_hash(kept, name) == i) {
      list[i] = const_cast<char *>(name);
      continue;
    }
    char *t = text + pos;
    std::snprintf(t, 48, "%c%lld", letter, static_cast<long long>(i) + 1);
    // If name 5 becomes "x5" and that is taken, "x5_1", "x5_2" and so on are tried until one is
    // free.
    for (long long k = 1; util_find_hash(kept, t) >= 0; ++k)
      std::snprintf(t, 48, "%c%lld_%lld", letter, static_cast<long long>(i) + 1, k);
    // Entering the new name keeps later replacements from choosing it as well. The table refers to
    // the text in the block, so the block must outlive the table.
    st = util_insert_hash(a, kept, t, i);
    list[i] = t;
    pos += 48;
  }
  util_free_hash_table(a, &kept);
  if (st) {
    mem_free(a, &list);
    mem_free(a, &text);
    return st;
  }
  *out = list;
  *array = list;
  *block = text;
  *replaced = bad;
  return 0;
}

// ---------------------------------------------------------------------------
// Life cycle

NameSet *util_create_name_set(Allocator *a, int e, int64_t b, int prefix, int with_index, int *status) {
  int st = 0;
  NameSet *set = nullptr;
  // A negative entry count and an excessive byte count give the same status. Small or negative
  // byte counts are no error; they are raised to the minimum below.
  if (e < 0 || b > NAMESET_BYTE_LIMIT) {
    st = VRNERR_LIMITS_TOO_BIG;
  } else {
    // Zeroed memory gives a null index, no names and null arrays, so that a set whose later
    // allocations fail can be passed to util_free_name_set as it stands.
    set = static_cast<NameSet *>(mem_calloc(a, 1, sizeof(NameSet)));
    if (set == nullptr) st = VRNERR_NO_MEMORY;
  }
  if (set != nullptr) {
    set->entry_capacity = e > 1 ? e : 1;
    set->byte_capacity = b > 6 ? b : 6;
    set->packed = 1;
    // Mode 1 grows by the fixed steps set here. A default number of -1 means that it is not known
    // yet, and the first default name makes lp_make_default_names search the existing names for
    // it.
    set->growth_mode = 1;
    set->entry_step = 1000;
    set->byte_step = 6000;
    set->default_number = -1;
    set->prefix = prefix;
    set->names = static_cast<char **>(mem_alloc(a, sizeof(char *) * static_cast<size_t>(set->entry_capacity)));
    set->buffer = static_cast<char *>(mem_alloc(a, static_cast<size_t>(set->byte_capacity)));
    if (set->names == nullptr || set->buffer == nullptr) st = VRNERR_NO_MEMORY;
    if (st == 0 && with_index)
      set->index = util_create_hash_table(a, nullptr, util_name_hash, util_name_equal, e, 0, &st);
    if (st != 0) util_free_name_set(a, &set);
  }
  if (status) *status = st;
  return set;
}

// Takes over both arrays without copying and sets the caller's pointers to null; only when the set
// record cannot be allocated does the caller keep them. They must come from the same allocator,
// because the set later resizes and frees them through it. The adopted set has no index.
NameSet *util_adopt_name_set(Allocator *a, char ***names_p, char **buffer_p, int entry_capacity, int count,
                             int64_t byte_capacity, int64_t bytes_used, int prefix, int *status) {
  NameSet *set = static_cast<NameSet *>(mem_calloc(a, 1, sizeof(NameSet)));
  if (set == nullptr) {
    if (status) *status = VRNERR_NO_MEMORY;
    return nullptr;   // the caller keeps its arrays
  }
  set->names = *names_p;
  set->buffer = *buffer_p;
  *names_p = nullptr;
  *buffer_p = nullptr;
  set->entry_capacity = entry_capacity;
  set->count = count;
  set->byte_capacity = byte_capacity;
  set->bytes_used = bytes_used;
  // How much of the buffer is waste is not measured here. Recording all used bytes as waste and
  // the set as unpacked lets the next shortage of room try a compaction before growing.
  set->bytes_wasted = bytes_used;
  set->packed = 0;
  set->growth_mode = 1;
  set->entry_step = 100;
  set->byte_step = 600;
  set->default_number = -1;
  set->prefix = prefix;
  if (status) *status = 0;
  return set;
}

void util_free_name_set(Allocator *a, NameSet **set_p) {
  // Does nothing for a null address or a null set, so error paths can call it without a test.
  if (set_p == nullptr || *set_p == nullptr) return;
  NameSet *set = *set_p;
  util_free_hash_table(a, &set->index);
  mem_free_ptr(a, &set->names);
  mem_free_ptr(a, &set->buffer);
  mem_free_ptr(a, set_p);
}

namespace {

void hand_out_values(const NameSet *set, int *packed, int *entry_capacity, int *count, int64_t *byte_capacity,
                     int64_t *bytes_used) {
  // Each output is optional. A missing set reports itself as packed and empty with no capacity.
  if (packed) *packed = set ? set->packed : 1;
  if (entry_capacity) *entry_capacity = set ? set->entry_capacity : 0;
  if (count) *count = set ? set->count : 0;
  if (byte_capacity) *byte_capacity = set ? set->byte_capacity : 0;
  if (bytes_used) *bytes_used = set ? set->bytes_used : 0;
}

}  // namespace

int util_release_name_set(Allocator *a, NameSet **set_p, char ***names_out, char **buffer_out, int *packed,
                          int *entry_capacity, int *count, int64_t *byte_capacity, int64_t *bytes_used) {
  NameSet *set = set_p ? *set_p : nullptr;
  if (names_out == nullptr || buffer_out == nullptr) {
    // The set is consumed on this error path too, so the caller must not use it after any return.
    util_free_name_set(a, set_p);
    return VRNERR_NULL_POINTER;
  }
  hand_out_values(set, packed, entry_capacity, count, byte_capacity, bytes_used);
  *names_out = set ? set->names : nullptr;
  *buffer_out = set ? set->buffer : nullptr;
  if (set) {
    // Detaching the arrays first keeps util_free_name_set from freeing what the caller has just
    // received.
    set->names = nullptr;
    set->buffer = nullptr;
    util_free_name_set(a, set_p);
  }
  return 0;
}

int util_release_name_copy(Allocator *a, NameSet **set_p, char ***names_out, char **buffer_out, int *packed,
                           int *entry_capacity, int *count, int64_t *byte_capacity, int64_t *bytes_used) {
  NameSet *set = set_p ? *set_p : nullptr;
  if (names_out == nullptr || buffer_out == nullptr) {
    util_free_name_set(a, set_p);
    return VRNERR_NULL_POINTER;
  }
  *names_out = nullptr;
  *buffer_out = nullptr;
  if (set == nullptr) {
    hand_out_values(nullptr, packed, entry_capacity, count, byte_capacity, bytes_used);
    return 0;
  }
  int n = set->count;
  // Only the pointer array is copied, cut to the number of names in use. The buffer changes hands
  // as it is, so the copied pointers stay valid. An allocation failure frees the set with its
  // names.
  char **copy = static_cast<char **>(mem_alloc(a, sizeof(char *) * static_cast<size_t>(n > 0 ? n : 1)));
  if (copy == nullptr) {
    util_free_name_set(a, set_p);
    return VRNERR_NO_MEMORY;
  }
  if (n > 0) std::memcpy(copy, set->names, sizeof(char *) * static_cast<size_t>(n));
  hand_out_values(set, packed, entry_capacity, count, byte_capacity, bytes_used);
  // The copy holds count entries: that is the capacity handed back.
  if (entry_capacity) *entry_capacity = n > 0 ? n : 1;
  *names_out = copy;
  *buffer_out = set->buffer;
  set->buffer = nullptr;
  util_free_name_set(a, set_p);
  return 0;
}

void util_clear_name_set(NameSet *set) {
  if (set == nullptr) return;
  // Both arrays and their capacities are kept for reuse; only the contents, the index entries and
  // the known default number are dropped.
  set->count = 0;
  set->bytes_used = 0;
  set->bytes_wasted = 0;
  set->packed = 1;
  set->default_number = -1;
  util_truncate_hash(set->index, 0);
}

void util_truncate_names(NameSet *set, int k) {
  if (set == nullptr || k < 0 || k > set->count) return;
  // Has to be worked out while the names are still counted. The bytes cut off lie past the new end
  // and are free for the next addition, so they are not added to bytes_wasted.
  set->bytes_used = (k == 0 || set->count == 0) ? 0 : name_end(set, k - 1);
  // Only names k .. count - 1 are in the index beyond k: removing just those
  // keeps a truncation proportional to what it removes.
  for (int i = k; i < set->count; ++i) util_remove_hash(set->index, i);
  set->count = k;
}

// ---------------------------------------------------------------------------
// Queries

int util_count_names(const NameSet *set) { return set ? set->count : -1; }

const char *util_get_name(const NameSet *set, int i) {
  if (set == nullptr || i < 0 || i >= set->count) return nullptr;
  return set->names[i];
}

char **util_get_name_array(NameSet *set) { return set ? set->names : nullptr; }

// With space 0 and a surplus out: *surplus = -(length + 1) and 1207 (-1 for no
// set or a number out of range).  Otherwise dest and surplus are required
// (1004); a number out of range copies the empty name; the characters are
// copied while they fit, the zero only if it fits; *surplus = space -
// (length + 1); 1207 when the name did not fit.
int util_copy_name(const NameSet *set, char *dest, int64_t space, int64_t *surplus, int i) {
  const char *name = util_get_name(set, i);
  if (space == 0 && surplus != nullptr) {
    *surplus = name ? -(name_length(name) + 1) : -1;
    return VRNERR_NEGATIVE_SURPLUS;
  }
  if (dest == nullptr || surplus == nullptr) return VRNERR_NULL_POINTER;
  if (name == nullptr) name = "";
  int64_t len = name_length(name);
  int64_t k = 0;
  // With "abc" and space 3 the three characters are copied without a terminator, the surplus is -1
  // and VRNERR_NEGATIVE_SURPLUS is returned. A negative space copies nothing.
  for (; k < len && k < space; ++k) dest[k] = name[k];
  if (len < space) dest[len] = '\0';
  *surplus = space - (len + 1);
  return len + 1 <= space ? 0 : VRNERR_NEGATIVE_SURPLUS;
}

// Copies names first to last one after another, each with its terminator. A length of 0 with a
// surplus out asks for the size: the surplus becomes minus the bytes needed. For "x1" and "abc"
// with length 5, the buffer gets "x1", its zero and "ab", the second pointer is null and the
// surplus is -2.
int util_get_names(const NameSet *set, char **pointers, char *buffer, int64_t length, int64_t *surplus, int first,
                   int last) {
  if (surplus) *surplus = 0;
  if (set == nullptr) return VRNERR_NULL_POINTER;
  if (first < 0 || last >= set->count) return VRNERR_INDEX_RANGE;
  if (last < first) return 0;
  if (length > 0 && (buffer == nullptr || pointers == nullptr)) return VRNERR_NULL_POINTER;
  int64_t pos = 0;
  for (int i = first; i <= last; ++i) {
    const char *name = set->names[i];
    int64_t len = name_length(name);
    if (buffer != nullptr) {
      for (int64_t k = 0; k < len && pos + k < length; ++k) buffer[pos + k] = name[k];
      if (pos + len < length) buffer[pos + len] = '\0';
    }
    // A pointer is handed out only for a name that fits together with its terminator, so it never
    // leads to a text that was cut.
    if (pointers != nullptr) pointers[i - first] = (buffer != nullptr && pos + len < length) ? buffer + pos : nullptr;
    pos += len + 1;
  }
  // Without a surplus out the status is 0 even if names were cut; null entries in the pointer
  // array then show which ones did not fit.
  if (surplus == nullptr) return 0;
  *surplus = length - pos;
  return pos > length ? VRNERR_NEGATIVE_SURPLUS : 0;
}

int64_t util_max_name_length(const NameSet *set, int first, int last) {
  if (set == nullptr) return 0;
  // The range is clamped to the existing names, so an empty set or a range outside it gives 0. The
  // terminator is not counted.
  int lo = first > 0 ? first : 0;
  int hi = last < set->count - 1 ? last : set->count - 1;
  int64_t best = 0;
  for (int i = lo; i <= hi; ++i) best = std::max(best, name_length(set->names[i]));
  return best;
}

int util_find_name(const NameSet *set, const char *text) {
  if (set == nullptr || text == nullptr) return -1;
  if (set->index) return util_find_hash(set->index, text);
  // Searching from the highest number down returns the last of several equal names. The cost grows
  // with the size of the set, so frequent lookups call for util_index_name_set first.
  for (int i = set->count - 1; i >= 0; --i)
    if (std::strcmp(set->names[i], text) == 0) return i;
  return -1;
}

int util_find_or_add_name(Allocator *a, NameSet *set, const char *text, int *status) {
  // Works only on an indexed set. The status is written only when an addition was attempted, so
  // the caller has to preset it to tell -1 for a bad call from the other returns.
  if (set == nullptr || set->index == nullptr || text == nullptr) return -1;
  int found = util_find_name(set, text);
  if (found >= 0) return found;
  int st = util_add_names(a, set, 1, &text);
  if (status) *status = st;
  // The addition appended one name at the end, so its number is the new count less one.
  return st == 0 ? set->count - 1 : -1;
}

// ---------------------------------------------------------------------------
// Additions

int util_add_names(Allocator *a, NameSet *set, int n, const char *const *names) {
  if (set == nullptr) return VRNERR_NULL_POINTER;
  if (n < 0) return VRNERR_INDEX_RANGE;
  if (n == 0) return 0;
  if (names == nullptr) return add_default_names(a, set, n);
  // Checked before anything is changed, so a bad name anywhere in the list leaves the set as it
  // was.
  int status = check_control_characters(n, names);
  if (status != 0) return status;

  int64_t need = 0;
  bool defaults = false;
  for (int k = 0; k < n; ++k) {
    if (names[k] == nullptr || names[k][0] == '\0') {
      defaults = true;
      need += kDefaultNameBytes;
    } else {
      need += name_length(names[k]) + 1;
    }
    // Testing the sum after each name stops it just past the limit, so it cannot overflow however
    // long the list is.
    if (need >= kSizeLimit) return VRNERR_LIMITS_TOO_BIG;
  }
  // The names passed in must not point into this set's own buffer: compaction here and growth
  // below can both move or free that text before it is copied.
  if (set->bytes_used + need > set->byte_capacity && !set->packed &&
      (set->bytes_wasted > need || set->bytes_used < set->bytes_wasted / 2))
    compact(set);
  if (static_cast<int64_t>(set->count) + n > INT32_MAX) return VRNERR_LIMITS_TOO_BIG;
  // The limit is tested by subtraction; need is below kSizeLimit at this point, so the right side
  // stays positive.
  if (set->bytes_used >= kSizeLimit - need) return VRNERR_LIMITS_TOO_BIG;
  status = grow_bytes(a, set, set->bytes_used + need);
  if (status == 0) status = grow_entries(a, set, static_cast<int64_t>(set->count) + n);
  if (status != 0) return status;

  // Mixed lists go in name by name so that each default sees the names before it. With an unknown
  // default number, prefix x and the list "x7", null, the second name is found to be "x8". If a
  // step fails, the names already added remain.
  if (defaults) {
    // One at a time, in order: defaults by the generator, others as single names.
    for (int k = 0; k < n && status == 0; ++k) {
      if (names[k] == nullptr || names[k][0] == '\0')
        status = add_default_names(a, set, 1);
      else
        status = util_add_names(a, set, 1, &names[k]);
    }
    return status;
  }
  for (int k = 0; k < n; ++k) {
    status = append_one(a, set, names[k], name_length(names[k]));
    if (status != 0) return status;
  }
  // Ordinary names advance a known default number as well, which keeps it in step with the
  // positions. After "x1" to "x3" and then "cost" the number is 4, and the fifth name becomes
  // "x5".
  if (set->default_number != -1) set->default_number += n;
  return 0;
}

int VRNEnsAddNames(VRNENVptr handle, NameSet *set, int n, const char *const *names) {
  Environment *env = handle;
  // The exported call accepts only a local environment handle that serves another one; the work
  // below runs on the served environment and its allocator.
  if (env == nullptr || env->magic != ENV_MAGIC || env->locality != ENV_LOCAL || env->served == nullptr)
    return VRNERR_NO_ENVIRONMENT;
  env = env->served;
  if (set == nullptr) return VRNERR_NULL_POINTER;
  if (n < 0) return VRNERR_INDEX_RANGE;
  ConvertedNames converted{};
  // The converted texts have to live until util_add_names has copied them. They are released
  // afterwards whatever the status, including after a failed conversion.
  int status = io_names_from_api(env, names, n, &converted);
  if (status == 0) status = util_add_names(env->allocator, set, n, names ? converted.names : nullptr);
  io_free_converted_names(env, &converted);
  return status;
}

// ---------------------------------------------------------------------------
// Changes

namespace {

// A name that grows: its number, the extra room it needs and its place in the
// caller's list (later pairs of an equal number sort first).
struct GrowingName {
  // The number is the first sort key. The order breaks ties between pairs that name the same
  // number, and the room decides how far the names above it move.
  int number;
  int order;
  int64_t room;
};

// Steps 2 to 6 of a change: the new names are known to hold no control
// characters and every number is in range.
int change_checked(Allocator *a, NameSet *set, int n, const int *numbers, const char *const *new_names) {
  GrowingName *list = static_cast<GrowingName *>(mem_alloc(a, sizeof(GrowingName) * static_cast<size_t>(n)));
  if (list == nullptr) return VRNERR_NO_MEMORY;
  int listed = 0;
  int64_t freed = 0;
  int64_t total_room = 0;
  for (int k = 0; k < n; ++k) {
    const char *text = new_names[k] ? new_names[k] : "";
    // Lengths are compared with the name as it stands before any change. If a number occurs twice,
    // each pair is measured against that same old text, and the rooms of the growing ones add up.
    int64_t d = name_length(text) - name_length(set->names[numbers[k]]);
    if (d <= 0) {
      freed += -d;
    } else {
      // The room is one byte more than the growth in length: going from "x1" to "cost" adds two
      // characters and asks for 3 bytes.
      list[listed++] = GrowingName{numbers[k], k, d + 1};
      total_room += d + 1;
    }
  }
  if (listed > 0) {
    std::sort(list, list + listed, [](const GrowingName &x, const GrowingName &y) {
      return x.number != y.number ? x.number < y.number : x.order > y.order;
    });
    if (!set->packed && set->bytes_used < set->bytes_wasted / 2) compact(set);
    int64_t used = set->bytes_used;
    if (used + total_room >= set->byte_capacity) {
      // Compacts first if the recorded waste could make enough room; whatever is still lacking is
      // then grown. Both steps may move names, so used is read again and pointers are fetched from
      // the set afterwards.
      if (!set->packed && used + total_room < set->byte_capacity + set->bytes_wasted) {
        compact(set);
        used = set->bytes_used;
      }
      int status = 0;
      if (used >= kSizeLimit - total_room) status = VRNERR_LIMITS_TOO_BIG;
      if (status == 0) status = grow_bytes(a, set, used + total_room);
      if (status == 0 && set->entry_capacity < set->count) status = grow_entries(a, set, set->count);
      if (status != 0) {
        mem_free_ptr(a, &list);
        return status;
      }
    }
    set->bytes_used = used + total_room;

    // Shift: the names above each growing name move by the room of that name
    // and of every growing name before it, highest numbers first.
    int64_t prefix_room = total_room;
    int unmoved = set->count;   // names below this number have not moved yet
    for (int j = listed - 1; j >= 0; --j) {
      // Names move towards the end here, so the highest goes first: its old space must be vacated
      // before the name below it is moved there. Moving upwards through the numbers would
      // overwrite texts not yet moved.
      for (int i = unmoved - 1; i > list[j].number; --i) {
        int64_t len = name_length(set->names[i]) + 1;
        char *dst = set->names[i] + prefix_room;
        std::memmove(dst, set->names[i], static_cast<size_t>(len));
        set->names[i] = dst;
        util_set_hash_key(set->index, dst, i);
      }
      // For a second pair with the same number no name lies between, so nothing moves again. Its
      // room has already gone into the shift of the names above and is only taken off the prefix.
      if (list[j].number + 1 < unmoved) unmoved = list[j].number + 1;
      prefix_room -= list[j].room;
    }
  }
  // Written in the caller's order, so the last pair for a repeated number wins. Each slot is now
  // large enough, and since the text changes, the index entry must be hashed anew rather than just
  // pointed elsewhere.
  for (int k = 0; k < n; ++k) {
    const char *text = new_names[k] ? new_names[k] : "";
    char *slot = set->names[numbers[k]];
    std::memcpy(slot, text, static_cast<size_t>(name_length(text) + 1));
    util_rekey_hash(set->index, slot, numbers[k]);
  }
  // Shortened names leave unused bytes behind their terminator, and grown ones a spare byte, so
  // the texts no longer lie end to end.
  set->packed = 0;
  set->bytes_wasted += freed;
  mem_free_ptr(a, &list);
  return 0;
}

}  // namespace

int util_change_names(Allocator *a, NameSet *set, int n, const int *numbers, const char *const *new_names) {
  if (set == nullptr) return VRNERR_NULL_POINTER;
  if (n < 0) return VRNERR_INDEX_RANGE;
  if (n == 0) return 0;
  if (numbers == nullptr || new_names == nullptr) return VRNERR_NULL_POINTER;
  // All texts and numbers are checked before the first change, so a rejected call alters nothing.
  // A null new name stores the empty name here, whereas util_add_names turns a null or empty name
  // into a default one.
  int status = check_control_characters(n, new_names);
  if (status != 0) return status;
  for (int k = 0; k < n; ++k)
    if (numbers[k] < 0 || numbers[k] >= set->count) return VRNERR_INDEX_RANGE;
  return change_checked(a, set, n, numbers, new_names);
}

int util_reserve_names(Allocator *a, NameSet *set, int e, int64_t b) {
  if (set == nullptr) return VRNERR_NULL_POINTER;
  if (!set->packed && set->bytes_used < set->bytes_wasted / 2) compact(set);
  // Both e and b are totals for the whole set, not additions to it, and a request below the
  // present use or capacity never shrinks anything.
  int64_t bytes = std::max(b, set->bytes_used);
  if (bytes > NAMESET_BYTE_LIMIT) return VRNERR_LIMITS_TOO_BIG;
  int status = grow_bytes(a, set, bytes);
  if (status == 0) status = grow_entries(a, set, std::max<int64_t>(e, set->count));
  return status;
}

void util_compact_names(NameSet *set, int force) {
  if (set == nullptr || set->packed) return;
  if (force || set->bytes_used < set->bytes_wasted / 2) compact(set);
}

// ---------------------------------------------------------------------------
// Deletions

void util_delete_name(Allocator *a, NameSet *set, int i) {
  if (set == nullptr || i < 0 || i >= set->count) return;
  util_delete_name_range(a, set, i, i);
}

void util_delete_name_range(Allocator *a, NameSet *set, int first, int last) {
  if (set == nullptr || first < 0 || last >= set->count || last < first) return;
  int k = last - first + 1;
  // Texts stay in the buffer as waste; only the pointers close up. All deleted numbers leave the
  // index first, because the names above are about to take them over.
  for (int i = first; i <= last; ++i) {
    set->bytes_wasted += name_length(set->names[i]) + 1;
    util_remove_hash(set->index, i);
  }
  // Ascending order matters: number i - k is already free when name i arrives. Deleting 1 to 2 of
  // five names moves 3 to 1 and then 4 to 2.
  for (int i = last + 1; i < set->count; ++i) {
    set->names[i - k] = set->names[i];
    util_move_hash(a, set->index, i, i - k);
  }
  set->count -= k;
  set->packed = 0;
}

void util_delete_marked_names(Allocator *a, NameSet *set, int *marks) {
  if (set == nullptr || marks == nullptr) return;
  int first = 0;
  while (first < set->count && marks[first] >= 0) ++first;
  if (set->index == nullptr)
    for (int i = 0; i < first; ++i) marks[i] = i;
  if (first == set->count) return;
  // A negative mark deletes the name. From the first deleted name on, each mark is replaced by the
  // new number or by -1, so marks -1, 0, 0 at numbers 1 to 3 become -1, 1, 2.
  int kept = first;
  for (int i = first; i < set->count; ++i) {
    if (marks[i] < 0) {
      set->bytes_wasted += name_length(set->names[i]) + 1;
      util_remove_hash(set->index, i);
      marks[i] = -1;
    } else {
      // A deletion has come before this point, so kept is below i and the number moved to is
      // already vacant.
      set->names[kept] = set->names[i];
      util_move_hash(a, set->index, i, kept);
      marks[i] = kept++;
    }
  }
  set->count = kept;
  set->packed = 0;
}

// ---------------------------------------------------------------------------
// Settings

void util_set_name_growth_mode(NameSet *set, int mode) {
  if (set) set->growth_mode = mode;
}

void util_set_name_entry_step(NameSet *set, int step) {
  // A step of 0, also used for negative values, makes the fixed mode grow to exactly the size
  // needed, which means a resize for nearly each addition.
  if (set) set->entry_step = step < 0 ? 0 : step;
}

void util_set_name_byte_step(NameSet *set, int64_t step) {
  if (set) set->byte_step = step < 0 ? 0 : step;
}

int util_get_name_entry_step(const NameSet *set) { return set ? set->entry_step : -1; }
int64_t util_get_name_byte_step(const NameSet *set) { return set ? set->byte_step : -1; }
int64_t util_get_name_bytes(const NameSet *set) { return set ? set->byte_capacity : 0; }
// Counts only the space after the last name. Waste between names is not included, since it becomes
// usable only through compaction.
int64_t util_get_name_free_bytes(const NameSet *set) { return set ? set->byte_capacity - set->bytes_used : 0; }

void util_set_default_name_number(NameSet *set, int number) {
  // Setting -1 makes the next default name search the existing names for the largest number
  // instead of going on from a stored one.
  if (set) set->default_number = number;
}

int util_get_default_name_number(const NameSet *set) { return set ? set->default_number : -1; }

const char *util_default_name(NameSet *set, int i) {
  if (set == nullptr || i < 0) return nullptr;
  // Builds the default name that belongs to position i, such as "x5" for i = 4, without adding it
  // or looking at the names in use. The text lives in the set's scratch field and lasts until the
  // next call.
  std::snprintf(set->scratch, sizeof set->scratch, "%c%lld", static_cast<char>(set->prefix),
                static_cast<long long>(i) + 1);
  return set->scratch;
}

int util_index_name_set(Allocator *a, NameSet *set) {
  if (set == nullptr) return VRNERR_NULL_POINTER;
  if (set->index) return 0;
  int status = 0;
  set->index = util_create_hash_table(a, nullptr, util_name_hash, util_name_equal, set->count, 0, &status);
  for (int i = 0; status == 0 && i < set->count; ++i) status = util_insert_hash(a, set->index, set->names[i], i);
  // On failure the half-filled index is dropped, so the set goes on working through the linear
  // search instead of missing names.
  if (status != 0) util_free_hash_table(a, &set->index);
  return status;
}

// ---------------------------------------------------------------------------
// Model-file helpers

int util_rename_tagged_names(NameSet *set, int tag, const char *extra_name, const char *const *extra_names,
                             int extra_count, Allocator *a) {
  if (set == nullptr) return VRNERR_NULL_POINTER;
  int first = 0;
  while (first < set->count && static_cast<unsigned char>(set->names[first][0]) != static_cast<unsigned char>(tag))
    ++first;
  if (first == set->count) return 0;

  // D: the largest default number among the extra name, the extra names and the set.
  char letter = static_cast<char>(set->prefix);
  int largest = 0;
  int64_t width = 0;
  // Starting from -1 forces lp_default_name_start to scan the names given; it is reset before each
  // scan because the call overwrites it with its result.
  int d = -1;
  int status = 0;
  if (extra_name != nullptr) {
    status = lp_default_name_start(1, 1, letter, &extra_name, &d, &width);
    if (status != 0) return status;
    largest = std::max(largest, d);
  }
  if (extra_names != nullptr && extra_count > 0) {
    d = -1;
    status = lp_default_name_start(extra_count, extra_count, letter, extra_names, &d, &width);
    if (status != 0) return status;
    largest = std::max(largest, d);
  }
  d = -1;
  status = lp_default_name_start(set->count, set->count, letter, set->names, &d, &width);
  if (status != 0) return status;
  largest = std::max(largest, d);

  char text[32];
  for (int i = first; i < set->count; ++i) {
    if (static_cast<unsigned char>(set->names[i][0]) != static_cast<unsigned char>(tag)) continue;
    // Numbers begin above the largest one found and rise with the position, so new names differ
    // from each other and from the default names already there. With prefix x and a largest number
    // of 7, name 2 becomes "x10".
    std::snprintf(text, sizeof text, "%c%lld", letter, static_cast<long long>(i) + largest + 1);
    // A shorter text fits into the old slot and only its hash changes. Otherwise change_checked
    // makes the room; it may move the buffer, which is why names are always reached through the
    // set.
    if (name_length(text) < name_length(set->names[i])) {
      std::memcpy(set->names[i], text, static_cast<size_t>(name_length(text) + 1));
      util_rekey_hash(set->index, set->names[i], i);
    } else {
      const char *one = text;
      status = change_checked(a, set, 1, &i, &one);
      if (status != 0) return status;
    }
  }
  return 0;
}

int util_warn_repeated_names(const NameSet *set, const char *kind, const char *extra_name,
                             const char *const *extra_names, int extra_count, Environment *env) {
  if (set == nullptr || set->count == 0) return 0;
  Allocator *a = env ? env->allocator : mem_default_allocator();
  vrnchannel *channel = env ? env->channel_ptr[1] : nullptr;
  WorkCounter *counter = env_counter(env);
  const char *word = kind ? kind : "";
  int64_t repeats = 0;
  // Counts each repeat but prints only the first five; the rest are summed up in one line at the
  // end. Without an environment nothing is printed. Repeats do not affect the status, which is
  // nonzero only when memory runs out.
  auto report = [&](const char *name) {
    ++repeats;
    if (repeats <= 5 && channel) msg_printf(env, channel, "%s '%s' repeats.\n", word, name);
  };
  const char *const *names = set->names;
  int n = set->count;

  if (set->index) {
    // The index returns one number per text, so a name that is found under another number than its
    // own is a repeat.
    for (int i = 0; i < n; ++i)
      if (util_find_name(set, names[i]) != i) report(names[i]);
    if (extra_name && util_find_name(set, extra_name) >= 0) report(extra_name);
  } else {
    int *perm = static_cast<int *>(mem_alloc(a, sizeof(int) * static_cast<size_t>(n)));
    if (perm == nullptr) return VRNERR_NO_MEMORY;
    for (int i = 0; i < n; ++i) perm[i] = i;
    mps_sort_names(n, names, perm, counter);
    // Sorting brings equal names together, so comparing neighbours suffices. A name that occurs
    // three times is reported twice.
    for (int k = 1; k < n; ++k)
      if (std::strcmp(names[perm[k - 1]], names[perm[k]]) == 0) report(names[perm[k]]);
    if (extra_name && mps_find_name(env, names, extra_name, perm, n) >= 0) report(extra_name);
    mem_free_ptr(a, &perm);
  }
  if (extra_names != nullptr && extra_count > 0) {
    int *perm = static_cast<int *>(mem_alloc(a, sizeof(int) * static_cast<size_t>(extra_count)));
    if (perm == nullptr) return VRNERR_NO_MEMORY;
    for (int i = 0; i < extra_count; ++i) perm[i] = i;
    // The extra names are sorted once so that each name of the set can be looked up by bisection
    // instead of by comparing all pairs.
    mps_sort_names(extra_count, extra_names, perm, counter);
    for (int i = 0; i < n; ++i)
      if (mps_find_name(env, extra_names, names[i], perm, extra_count) >= 0) report(names[i]);
    mem_free_ptr(a, &perm);
  }
  if (repeats > 5 && channel) {
    int first = static_cast<unsigned char>(word[0]);
    // Lowers an ASCII capital so that the word fits inside the sentence: kind "Row" with 8 repeats
    // gives "3 repeated row warnings not printed."
    if (first >= 'A' && first <= 'Z') first += 'a' - 'A';
    msg_printf(env, channel, "%lld repeated %c%s warnings not printed.\n", static_cast<long long>(repeats - 5),
               first, word[0] ? word + 1 : "");
  }
  return 0;
}

bool util_has_control_char(const char *text) {
  if (!text) return false;
  // Reading unsigned bytes matters: as signed values, bytes from 128 up would be negative and fall
  // below 32, and names with UTF-8 text would be refused.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
    if (*p < 32 || *p == 127) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Default names

namespace {

// Decimal digits of a non-negative value (1 for values below 10).
int decimal_digits(int64_t v) {
  int d = 1;
  while (v >= 10) {
    v /= 10;
    ++d;
  }
  return d;
}

}  // namespace

// Finds the number after which new default names start and the bytes each of them needs. On entry
// the counter holds the last number or -1 for unknown. Names "x3", "x12", "xa" and "y99" with
// letter x give 12; three new names then reach 15 and the width is 4.
int lp_default_name_start(int existing, int total, char letter, const char *const *names, int *counter,
                          int64_t *width) {
  int64_t fresh = static_cast<int64_t>(total) - existing;
  if (fresh < 0) fresh = 0;
  int64_t d = 0;
  int64_t c = *counter;
  // A plausible counter is trusted without reading the names, which keeps repeated additions
  // cheap. Otherwise the names are scanned, and with none given the numbering starts from 0.
  if (c >= 0 && c <= 999999999 && c + fresh < 2100000000) {
    d = c;
  } else if (names != nullptr) {
    // Largest number among the names made of the letter and digits only: more
    // significant digits win, equal counts compare as text.
    const char *best = nullptr;
    // Leading zeros are skipped before the comparison, so "x007" counts as 7, and the letter alone
    // counts as 0. With equal digit counts, text order is numeric order, so no conversion is
    // needed until the largest is known.
    size_t best_len = 0;
    for (int i = 0; i < existing; ++i) {
      const char *s = names[i];
      if (s == nullptr || s[0] != letter) continue;
      const char *p = s + 1;
      bool digits_only = true;
      for (const char *q = p; *q; ++q)
        if (*q < '0' || *q > '9') {
          digits_only = false;
          break;
        }
      if (!digits_only) continue;
      while (*p == '0') ++p;
      size_t len = std::strlen(p);
      // The bound keeps the conversion below well within 64 bits. A longer number stops the whole
      // call rather than being passed over.
      if (len > 11) return VRNERR_NAME_CREATION;
      if (best == nullptr || len > best_len || (len == best_len && std::memcmp(p, best, len) > 0)) {
        best = p;
        best_len = len;
      }
    }
    for (size_t k = 0; k < best_len; ++k) d = 10 * d + (best[k] - '0');
  }
  // The counter is an int: numbers that it cannot hold cannot be made.
  if (d + fresh > INT32_MAX) return VRNERR_NAME_CREATION;
  *counter = static_cast<int>(d);
  // The letter, the digits of the largest number to be made and the terminator, so the width is an
  // upper bound for each new name.
  if (width) *width = 2 + decimal_digits(d + fresh);
  return 0;
}

// Makes total - existing names in one block, numbered on from the counter. The existing names are
// read only before the old arrays are freed. If numbering fails, the old arrays stay; if memory
// runs out, they are already gone and both pointers are left without a new array.
int lp_make_default_names(Allocator *a, int existing, int total, char ***pointers, int minimum_entries,
                          char **store, int64_t *store_size, char letter, const char *const *names,
                          int *counter) {
  int d = *counter;
  int64_t width = 0;
  int status = lp_default_name_start(existing, total, letter, names, &d, &width);
  if (status != 0) return status;
  mem_free_ptr(a, pointers);
  mem_free_ptr(a, store);
  int64_t fresh = static_cast<int64_t>(total) - existing;
  if (fresh < 0) fresh = 0;
  int64_t entries = fresh > minimum_entries ? fresh : minimum_entries;
  if (entries < 1) entries = 1;
  // Rounded up to a multiple of 8: three names of width 3 need 9 bytes and get 16. The size
  // reported is that of the block, not of the text in it.
  int64_t bytes = (fresh * width + 7) / 8 * 8;
  if (bytes < 8) bytes = 8;
  size_t ptr_total = 0;
  bool ok = mem_add_size(&ptr_total, 1, sizeof(char *), static_cast<size_t>(entries));
  char **ptrs = ok ? static_cast<char **>(mem_alloc(a, ptr_total)) : nullptr;
  char *text = ptrs ? static_cast<char *>(mem_alloc(a, static_cast<size_t>(bytes))) : nullptr;
  if (ptrs == nullptr || text == nullptr) {
    mem_free_ptr(a, &ptrs);
    mem_free_ptr(a, &text);
    return VRNERR_NO_MEMORY;
  }
  int64_t pos = 0;
  for (int64_t k = 0; k < fresh; ++k) {
    ptrs[k] = text + pos;
    // Names are laid end to end by their real lengths, which may be below the width. From d = 12
    // with letter x, the names "x13", "x14" and "x15" start at offsets 0, 4 and 8, and the counter
    // ends at 15.
    int len = std::snprintf(text + pos, static_cast<size_t>(bytes - pos), "%c%lld", letter,
                            static_cast<long long>(d) + 1 + k);
    pos += len + 1;
  }
  *pointers = ptrs;
  *store = text;
  if (store_size) *store_size = bytes;
  *counter = static_cast<int>(d + fresh);
  return 0;
}

// ---------------------------------------------------------------------------
// Sorted-name search

namespace {

// Sorts a permutation so that the names it points to ascend in byte order.
template <class Index>
void sort_permutation(int64_t n, const char *const *names, Index *perm, WorkCounter *counter) {
  // Only the permutation is rearranged; the name array stays as it is. The order is that of
  // strcmp, the same comparison find_name uses, and the bisection depends on that agreement.
  util_shell_sort_halving(
      n, [&](int64_t a, int64_t b) { return std::strcmp(names[perm[a]], names[perm[b]]) > 0; },
      [&](int64_t a, int64_t b) {
        Index t = perm[a];
        perm[a] = perm[b];
        perm[b] = t;
      },
      counter, 2);
}

// Bisection over the permuted names with the hint of the last hit.
template <class Index>
Index find_name(Environment *env, const char *const *names, const char *text, const Index *perm, Index n,
                Index *hint) {
  // The permutation must already sort the names in ascending order. The result is the number of
  // the name in the original array, not its place in the sorted order.
  if (text == nullptr || n <= 0) return -1;
  WorkCounter *counter = env_counter(env);
  Index lo = 0, hi = n - 1;
  Index h = hint ? *hint : 0;
  // The hint is the place after the last hit, so lookups in sorted order succeed at the first
  // comparison. It may be past the end or stem from another list; that costs at most a wasted
  // probe, as the comparison still rules out the correct side. A miss leaves it unchanged.
  if (h >= 0 && h < n) {
    clk_charge(counter, 2);
    int c = std::strcmp(names[perm[h]], text);
    if (c == 0) {
      if (hint) *hint = h + 1;
      return perm[h];
    }
    if (c < 0)
      lo = h + 1;
    else
      hi = h - 1;
  }
  while (lo <= hi) {
    // Written as an offset from lo because the sum of lo and hi could overflow the index type.
    Index mid = lo + (hi - lo) / 2;
    clk_charge(counter, 2);
    int c = std::strcmp(names[perm[mid]], text);
    if (c == 0) {
      if (hint) *hint = mid + 1;
      return perm[mid];
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

}  // namespace

int mps_find_name(Environment *env, const char *const *names, const char *text, const int *permutation, int n) {
  // The hint lives in the environment, so successive calls share it even for different lists.
  // Without an environment each search is a plain bisection from the middle.
  return find_name<int>(env, names, text, permutation, n, env ? &env->name_search_hint : nullptr);
}

int64_t mps_find_name_long(Environment *env, const char *const *names, const char *text,
                           const int64_t *permutation, int64_t n) {
  // Keeps its hint in a separate 64-bit field, so long and short searches do not disturb each
  // other.
  return find_name<int64_t>(env, names, text, permutation, n, env ? &env->name_search_hint_long : nullptr);
}

void mps_sort_names(int n, const char *const *names, int *permutation, WorkCounter *counter) {
  // The permutation must hold valid numbers on entry, usually 0 to n - 1 in order, because the
  // sort only swaps the entries it finds.
  sort_permutation(n, names, permutation, counter);
}

void mps_sort_names_long(int64_t n, const char *const *names, int64_t *permutation, WorkCounter *counter) {
  sort_permutation(n, names, permutation, counter);
}
