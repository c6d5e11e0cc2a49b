// paramset: parameter sets (see paramset.h).
#include "runtime/paramset.h"

#include <cstdio>
#include <cstring>

#include "virnolib.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/param.h"

namespace {

// Keeps parameter settings apart from an environment in four growable lists, with string entries
// pointing into one shared text buffer. Additions reserve their room before anything is written,
// so a shortage of memory leaves the recorded entries intact. A copy is a create followed by an
// append, while lookups and removals share one linear search that charges a work counter. Growth
// and freeing go through env->allocator, so a set must be handed back with the allocator that
// built it. Applying, printing and XML writing walk the lists in the fixed order ints, longs,
// doubles, strings.
constexpr int ST_NO_MEMORY = 1001;
constexpr int ST_BAD_ARGUMENT = 1003;
// Only an int entry with this number is written to XML by name; in another list the same number is
// written as digits.
constexpr int P_THREADS = 1067;

WorkCounter *counter_or_default(WorkCounter *counter) { return counter ? counter : clk_get_default_counter(); }

// Resizes one array of a list to `capacity` entries.
template <class T>
bool resize_array(Environment *env, T **array, int32_t capacity) {
  void *grown = mem_realloc(env->allocator, *array, sizeof(T) * static_cast<size_t>(capacity));
  // The caller's pointer is replaced only on success, so after a failure the list still holds the
  // pointer it had.
  if (!grown) return false;
  *array = static_cast<T *>(grown);
  return true;
}

// Makes room for one more entry.  Both arrays are resized; when the second
// fails the first stays resized but the capacity keeps its old value.
template <class List>
int reserve_entry(Environment *env, List *list) {
  if (list->count < list->capacity) return 0;
  // Computed in 64 bits because doubling a large int32_t capacity would overflow before the limit
  // test below. A list created with capacity 1 grows to 22, then to 64; the added 20 lets even
  // capacity 0 grow.
  int64_t wanted = 2 * static_cast<int64_t>(list->capacity) + 20;
  if (wanted > INT32_MAX) return ST_NO_MEMORY;
  int32_t capacity = static_cast<int32_t>(wanted);
  if (!resize_array(env, &list->numbers, capacity)) return ST_NO_MEMORY;
  // The string list has texts where the other lists have values, so the member to resize is chosen
  // at compile time and one template serves all four lists.
  if constexpr (requires { list->values; }) {
    if (!resize_array(env, &list->values, capacity)) return ST_NO_MEMORY;
  } else {
    if (!resize_array(env, &list->texts, capacity)) return ST_NO_MEMORY;
  }
  // Recorded only after both arrays have grown, since add_value relies on capacity being valid for
  // numbers and values alike.
  list->capacity = capacity;
  return 0;
}

// Appends without looking for the number, so duplicates are kept. The count rises last, after both
// slots are filled, and a failed reservation returns before any slot is touched.
template <class List, class V>
int add_value(Environment *env, List *list, int number, V value) {
  int status = reserve_entry(env, list);
  if (status != 0) return status;
  list->numbers[list->count] = number;
  list->values[list->count] = value;
  list->count++;
  return 0;
}

// Overwrites the first match and leaves later duplicates as they are. The search is charged as in
// find_index, by the entries looked at: a match at index 2 costs 3 units, a miss among 5 entries
// costs 5 and then appends. It needs a values array, so it does not fit the string list.
template <class List, class V>
int put_value(Environment *env, List *list, int number, V value) {
  WorkCounter *counter = env_counter(env);
  for (int32_t i = 0; i < list->count; i++) {
    if (list->numbers[i] == number) {
      clk_charge(counter, static_cast<uint64_t>(i) + 1);
      list->values[i] = value;
      return 0;
    }
  }
  clk_charge(counter, static_cast<uint64_t>(list->count));
  return add_value(env, list, number, value);
}

// Linear search, as the entries are in insertion order and not sorted by number. It yields the
// lowest matching index, or -1, which callers must test before indexing.
template <class List>
int32_t find_index(const List *list, int number, WorkCounter *counter) {
  for (int32_t i = 0; i < list->count; i++) {
    if (list->numbers[i] == number) {
      clk_charge(counter, static_cast<uint64_t>(i) + 1);
      return i;
    }
  }
  clk_charge(counter, static_cast<uint64_t>(list->count));
  return -1;
}

// Needs an index from 0 to count - 1. Both arrays shift together so that each number stays beside
// its value, and the capacity is unchanged.
template <class List>
void remove_index(List *list, int32_t i) {
  // With 5 entries and i = 1, the 3 entries behind the removed one move down. For the last entry
  // the tail is 0 and only the count changes.
  size_t tail = static_cast<size_t>(list->count - i - 1);
  std::memmove(list->numbers + i, list->numbers + i + 1, tail * sizeof(*list->numbers));
  std::memmove(list->values + i, list->values + i + 1, tail * sizeof(*list->values));
  list->count--;
}

// Makes room for `bytes` more bytes of text.  The texts move into a new buffer
// and every string reference follows them.
int reserve_text(Environment *env, ParamSet *set, int64_t bytes) {
  int64_t needed = set->text_used + bytes;
  if (needed <= set->text_capacity) return 0;
  // With 10 bytes used, a capacity of 16 and 8 more wanted, 18 are needed and the new buffer gets
  // 18 + 32 = 50.
  int64_t capacity = needed + 2 * set->text_capacity;
  // A separate allocation rather than a resize in place, because moving the string pointers below
  // needs the old and the new buffer at the same time.
  char *grown = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(capacity)));
  if (!grown) return ST_NO_MEMORY;
  if (set->text_used > 0) std::memcpy(grown, set->text, static_cast<size_t>(set->text_used));
  // Each pointer keeps its offset: a text 12 bytes into the old buffer ends up 12 bytes into the
  // new one. This must run before the old buffer is freed and set->text is replaced, as the offset
  // is measured from set->text.
  for (int32_t i = 0; i < set->strings.count; i++) set->strings.texts[i] = grown + (set->strings.texts[i] - set->text);
  mem_free(env->allocator, &set->text);
  set->text = grown;
  set->text_capacity = capacity;
  return 0;
}

// Both arrays are requested before the result is tested, so after a failure one of them may be
// allocated. The caller releases it by freeing the whole set.
template <class List>
int init_list(Environment *env, List *list, int32_t capacity) {
  list->count = 0;
  list->capacity = capacity;
  list->numbers = static_cast<int32_t *>(mem_alloc(env->allocator, sizeof(int32_t) * static_cast<size_t>(capacity)));
  if constexpr (requires { list->values; }) {
    list->values = static_cast<decltype(list->values)>(
        mem_alloc(env->allocator, sizeof(*list->values) * static_cast<size_t>(capacity)));
    return (list->numbers && list->values) ? 0 : ST_NO_MEMORY;
  } else {
    list->texts = static_cast<char **>(mem_alloc(env->allocator, sizeof(char *) * static_cast<size_t>(capacity)));
    return (list->numbers && list->texts) ? 0 : ST_NO_MEMORY;
  }
}

// Also zeroes count and capacity, so the list no longer claims entries in the freed arrays.
template <class List>
void free_list(Environment *env, List *list) {
  mem_free(env->allocator, &list->numbers);
  if constexpr (requires { list->values; })
    mem_free(env->allocator, &list->values);
  else
    mem_free(env->allocator, &list->texts);
  list->count = list->capacity = 0;
}

// Name shown for a number by the set printer.
const char *shown_name(int number, char *buf) {
  // A nonzero result from prm_get_name selects the decimal number instead. The buffer must have at
  // least 32 bytes, the limit given to snprintf here.
  if (prm_get_name(number, buf) != 0) std::snprintf(buf, 32, "%d", number);
  return buf;
}

// Writes text into an XML attribute value with the five markup characters
// replaced by entities, so that no value can change the element's structure.
void xml_escape(const char *text, char *out, size_t size) {
  size_t n = 0;
  // The longest entity has 6 bytes and the terminator needs 1, so the test guarantees room for any
  // replacement before it is copied. Longer text is cut between characters, never inside an
  // entity. The size must be at least 1, because the terminator is written even for empty text.
  for (const char *p = text; *p && n + 7 < size; p++) {
    const char *rep = nullptr;
    switch (*p) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&quot;"; break;
      case '\'': rep = "&apos;"; break;
      default: break;
    }
    if (rep) {
      size_t len = std::strlen(rep);
      std::memcpy(out + n, rep, len);
      n += len;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = '\0';
}

}  // namespace

ParamSet *prm_create_param_set(Environment *env, int entries, int64_t text_bytes, int *status) {
  if (status) *status = 0;
  // Zero and negative requests become 1, so no array is requested with a size of zero or a
  // negative size cast to a huge one.
  int32_t capacity = entries > 1 ? entries : 1;
  int64_t bytes = text_bytes > 1 ? text_bytes : 1;
  // Zeroed memory matters for cleanup: if an early list fails, the later lists and the text
  // pointer are still null when the set is freed.
  ParamSet *set = static_cast<ParamSet *>(mem_calloc(env->allocator, 1, sizeof(ParamSet)));
  int st = set ? 0 : ST_NO_MEMORY;
  if (st == 0) st = init_list(env, &set->ints, capacity);
  if (st == 0) st = init_list(env, &set->longs, capacity);
  if (st == 0) st = init_list(env, &set->doubles, capacity);
  if (st == 0) st = init_list(env, &set->strings, capacity);
  if (st == 0) {
    set->text = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(bytes)));
    if (!set->text) st = ST_NO_MEMORY;
    set->text_capacity = bytes;
  }
  if (st != 0) {
    // Handles each stage of failure, including a set that was never allocated, for which the call
    // returns at once.
    prm_free_param_set(env, &set);
    if (status) *status = st;
    return nullptr;
  }
  return set;
}

void prm_free_param_set(Environment *env, ParamSet **set_p) {
  if (!set_p || !*set_p) return;
  ParamSet *set = *set_p;
  free_list(env, &set->ints);
  free_list(env, &set->longs);
  free_list(env, &set->doubles);
  free_list(env, &set->strings);
  mem_free(env->allocator, &set->text);
  // Goes last, because the list and text pointers freed above are stored inside the set.
  mem_free(env->allocator, set_p);
}

ParamSet *prm_copy_param_set(Environment *env, const ParamSet *src, int *status) {
  if (status) *status = 0;
  if (!src) return nullptr;
  // One capacity serves all four lists, so it must be the largest count. Counts of 3, 0, 1 and 5
  // give every list room for 5 entries, and the append below then has no list to grow.
  int32_t largest = src->ints.count;
  if (src->longs.count > largest) largest = src->longs.count;
  if (src->doubles.count > largest) largest = src->doubles.count;
  if (src->strings.count > largest) largest = src->strings.count;
  int st = 0;
  ParamSet *set = prm_create_param_set(env, largest, src->text_used, &st);
  if (!set) {
    if (status) *status = st;
    return nullptr;
  }
  st = prm_append_param_set(env, set, src);
  // An incomplete copy is not handed out: it is freed, which nulls set, and the caller gets null
  // with the status.
  if (st != 0) {
    prm_free_param_set(env, &set);
    if (status) *status = st;
  }
  return set;
}

ParamSet *prm_param_set_from_arrays(Environment *env, int int_count, const int *int_numbers,
                                    const int *int_values, int long_count, const int *long_numbers,
                                    const long long *long_values, int double_count, const int *double_numbers,
                                    const double *double_values, int string_count, const int *string_numbers,
                                    const char *const *string_values, int *status) {
  if (status) *status = 0;
  if (int_count < 0) int_count = 0;
  if (long_count < 0) long_count = 0;
  if (double_count < 0) double_count = 0;
  if (string_count < 0) string_count = 0;
  // Summed in 64 bits, as four int counts can exceed the int range. The total sizes each list,
  // whichever one an entry lands in, and also gives the text buffer one starting byte per entry,
  // enough for the terminators; longer texts make it grow.
  int64_t total = static_cast<int64_t>(int_count) + long_count + double_count + string_count;
  int st = 0;
  ParamSet *set = prm_create_param_set(env, total > INT32_MAX ? INT32_MAX : static_cast<int>(total), total, &st);
  if (!set) {
    if (status) *status = st;
    return nullptr;
  }
  WorkCounter *counter = env_counter(env);
  for (int i = 0; i < int_count && st == 0; i++) {
    int type = 0;
    // The result is not checked; type keeps its preset 0 unless the call stores one. An entry
    // moves to the long list only when the type is VRN_PARAMTYPE_LONG.
    prm_get_type(int_numbers[i], &type);
    if (type == VRN_PARAMTYPE_LONG)
      st = prm_set_add_long(env, set, int_numbers[i], int_values[i]);
    else
      st = prm_set_add_int(env, set, int_numbers[i], int_values[i]);
    clk_charge(counter, 2);
  }
  for (int i = 0; i < long_count && st == 0; i++) {
    int type = 0;
    prm_get_type(long_numbers[i], &type);
    if (type == VRN_PARAMTYPE_INT) {
      int narrowed = 0;
      // A value that does not fit sets st, which skips the add and ends this loop and the ones
      // after it.
      st = util_narrow_to_int(long_values[i], &narrowed);
      if (st == 0) st = prm_set_add_int(env, set, long_numbers[i], narrowed);
    } else {
      st = prm_set_add_long(env, set, long_numbers[i], long_values[i]);
    }
    clk_charge(counter, 2);
  }
  for (int i = 0; i < double_count && st == 0; i++) {
    st = prm_set_add_double(env, set, double_numbers[i], double_values[i]);
    clk_charge(counter, 2);
  }
  for (int i = 0; i < string_count && st == 0; i++) {
    st = prm_set_add_str(env, set, string_numbers[i], string_values[i]);
    clk_charge(counter, 2);
  }
  // Unlike the copy, a failed build still returns its partial set, so the caller must look at the
  // status and free the set in either case.
  if (status) *status = st;
  return set;
}

int prm_set_add_int(Environment *env, ParamSet *set, int number, int32_t value) {
  return add_value(env, &set->ints, number, value);
}
int prm_set_add_long(Environment *env, ParamSet *set, int number, int64_t value) {
  return add_value(env, &set->longs, number, value);
}
int prm_set_add_double(Environment *env, ParamSet *set, int number, double value) {
  return add_value(env, &set->doubles, number, value);
}
int prm_set_add_str(Environment *env, ParamSet *set, int number, const char *text) {
  if (!text) text = "";
  // Counts the terminator, so "abc" takes 4 bytes and an empty text takes 1.
  int64_t bytes = static_cast<int64_t>(std::strlen(text)) + 1;
  // Both reservations come before any write. If the second fails, the buffer may have grown, but
  // no entry or text has been added. Growing also frees the old buffer, so text may point into
  // this set only when the room is already there, as prm_append_param_set arranges.
  int status = reserve_text(env, set, bytes);
  if (status == 0) status = reserve_entry(env, &set->strings);
  if (status != 0) return status;
  char *dest = set->text + set->text_used;
  std::memcpy(dest, text, static_cast<size_t>(bytes));
  set->text_used += bytes;
  set->strings.numbers[set->strings.count] = number;
  set->strings.texts[set->strings.count] = dest;
  set->strings.count++;
  return 0;
}

int prm_set_put_int(Environment *env, ParamSet *set, int number, int32_t value) {
  return put_value(env, &set->ints, number, value);
}
int prm_set_put_long(Environment *env, ParamSet *set, int number, int64_t value) {
  return put_value(env, &set->longs, number, value);
}
int prm_set_put_double(Environment *env, ParamSet *set, int number, double value) {
  return put_value(env, &set->doubles, number, value);
}

bool prm_set_contains(const ParamSet *set, int number, WorkCounter *counter) {
  if (!set) return false;
  counter = counter_or_default(counter);
  // Stops at the first list with a match, and so does the charge: a miss among 4 ints followed by
  // a match at index 1 of the longs costs 4 + 2 = 6 units.
  return find_index(&set->ints, number, counter) >= 0 || find_index(&set->longs, number, counter) >= 0 ||
         find_index(&set->doubles, number, counter) >= 0 || find_index(&set->strings, number, counter) >= 0;
}

int prm_set_count(const ParamSet *set) {
  if (!set) return 0;
  return set->ints.count + set->longs.count + set->doubles.count + set->strings.count;
}

void prm_set_clear(ParamSet *set) {
  if (!set) return;
  // The string count and text_used must drop together, since later strings are written from the
  // start of the buffer over the old texts.
  set->ints.count = set->longs.count = set->doubles.count = set->strings.count = 0;
  set->text_used = 0;
}

bool prm_set_find_int(const ParamSet *set, int number, int32_t *value, WorkCounter *counter) {
  if (!set) return false;
  // Looks only in the int list; the same number held as a long is not found. On a miss *value is
  // left untouched.
  int32_t i = find_index(&set->ints, number, counter_or_default(counter));
  if (i < 0) return false;
  if (value) *value = set->ints.values[i];
  return true;
}

bool prm_set_find_long(const ParamSet *set, int number, int64_t *value, WorkCounter *counter) {
  if (!set) return false;
  int32_t i = find_index(&set->longs, number, counter_or_default(counter));
  if (i < 0) return false;
  if (value) *value = set->longs.values[i];
  return true;
}

void prm_set_remove_int(ParamSet *set, int number, WorkCounter *counter) {
  if (!set) return;
  int32_t i = find_index(&set->ints, number, counter_or_default(counter));
  if (i >= 0) remove_index(&set->ints, i);
}

void prm_set_remove_long(ParamSet *set, int number, WorkCounter *counter) {
  if (!set) return;
  int32_t i = find_index(&set->longs, number, counter_or_default(counter));
  if (i >= 0) remove_index(&set->longs, i);
}

int prm_append_param_set(Environment *env, ParamSet *dst, const ParamSet *src) {
  if (!dst) return src ? ST_BAD_ARGUMENT : 0;
  if (!src) return 0;
  WorkCounter *counter = env_counter(env);
  int status = 0;
  // Counts are taken first so that appending a set to itself terminates.
  int32_t ni = src->ints.count, nl = src->longs.count, nd = src->doubles.count, ns = src->strings.count;
  // A failure stops the remaining additions, but entries already appended stay in dst.
  for (int32_t i = 0; i < ni && status == 0; i++) status = add_value(env, &dst->ints, src->ints.numbers[i], src->ints.values[i]);
  for (int32_t i = 0; i < nl && status == 0; i++)
    status = add_value(env, &dst->longs, src->longs.numbers[i], src->longs.values[i]);
  for (int32_t i = 0; i < nd && status == 0; i++)
    status = add_value(env, &dst->doubles, src->doubles.numbers[i], src->doubles.values[i]);
  // Room for all texts first, so that the source texts (which are the
  // destination's own when a set is appended to itself) do not move meanwhile.
  int64_t text_bytes = 0;
  for (int32_t i = 0; i < ns; i++) text_bytes += static_cast<int64_t>(std::strlen(src->strings.texts[i])) + 1;
  // Each later prm_set_add_str finds its room already reserved and does not move the buffer. In a
  // self-append this call may move the source texts, which is why the loop below reads the
  // pointers afresh.
  if (status == 0) status = reserve_text(env, dst, text_bytes);
  for (int32_t i = 0; i < ns && status == 0; i++)
    status = prm_set_add_str(env, dst, src->strings.numbers[i], src->strings.texts[i]);
  // Charged for the full source counts, even when a failure ended the append early.
  clk_charge(counter, 2 * static_cast<uint64_t>(ni + nl + nd + ns));
  return status;
}

int prm_apply_param_set(Environment *env, const ParamSet *set) {
  if (!set) return 0;
  WorkCounter *counter = env_counter(env);
  int status = 0;
  for (int32_t i = 0; i < set->ints.count && status == 0; i++) {
    // Charged before the skip test, so a skipped entry costs the same 2 units as an applied one.
    clk_charge(counter, 2);
    if (set->ints.numbers[i] != PRM_SKIPPED_IN_LISTS)
      status = prm_set_int(env, set->ints.numbers[i], set->ints.values[i]);
  }
  for (int32_t i = 0; i < set->longs.count && status == 0; i++) {
    clk_charge(counter, 2);
    if (set->longs.numbers[i] != PRM_SKIPPED_IN_LISTS)
      status = prm_set_long(env, set->longs.numbers[i], set->longs.values[i]);
  }
  for (int32_t i = 0; i < set->doubles.count && status == 0; i++) {
    clk_charge(counter, 2);
    status = prm_set_double(env, set->doubles.numbers[i], set->doubles.values[i]);
  }
  for (int32_t i = 0; i < set->strings.count && status == 0; i++) {
    clk_charge(counter, 2);
    status = prm_set_str(env, set->strings.numbers[i], set->strings.texts[i]);
  }
  return status;
}

void prm_print_param_set(Environment *env, const ParamSet *set) {
  if (!set) return;
  vrnchannel *results = env->channel_ptr[2];
  // Reused for each entry; shown_name fills it again before each line is printed.
  char name[64];
  for (int32_t i = 0; i < set->ints.count; i++)
    msg_printf(env, results, "%s  %d\n", shown_name(set->ints.numbers[i], name), set->ints.values[i]);
  for (int32_t i = 0; i < set->longs.count; i++)
    msg_printf(env, results, "%s  %lld\n", shown_name(set->longs.numbers[i], name),
               static_cast<long long>(set->longs.values[i]));
  for (int32_t i = 0; i < set->doubles.count; i++)
    msg_printf(env, results, "%s  %f\n", shown_name(set->doubles.numbers[i], name), set->doubles.values[i]);
  for (int32_t i = 0; i < set->strings.count; i++)
    msg_printf(env, results, "%s  %s\n", shown_name(set->strings.numbers[i], name), set->strings.texts[i]);
}

int prm_write_param_set_xml(Environment *env, vrnchannel *channel, const ParamSet *set, const char *prefix) {
  if (!set) return 0;
  // Room for 64 prefix characters even if each becomes a 6-byte entity; a longer prefix may be cut
  // by xml_escape.
  char safe_prefix[6 * 64 + 8];
  xml_escape(prefix ? prefix : "", safe_prefix, sizeof safe_prefix);
  for (int32_t i = 0; i < set->ints.count; i++) {
    // The thread count is written by its name, behind the prefix so that a
    // ramp-up thread count reads back as a ramp-up setting.
    if (set->ints.numbers[i] == P_THREADS)
      msg_printf(env, channel, "    <param name=\"%sthreads\" value=\"%d\"/>\n", safe_prefix, set->ints.values[i]);
    else
      msg_printf(env, channel, "    <param name=\"%s%d\" value=\"%d\"/>\n", safe_prefix, set->ints.numbers[i],
                 set->ints.values[i]);
  }
  for (int32_t i = 0; i < set->longs.count; i++)
    msg_printf(env, channel, "    <param name=\"%s%d\" value=\"%lld\"/>\n", safe_prefix, set->longs.numbers[i],
               static_cast<long long>(set->longs.values[i]));
  for (int32_t i = 0; i < set->doubles.count; i++)
    msg_printf(env, channel, "    <param name=\"%s%d\" value=\"%f\"/>\n", safe_prefix, set->doubles.numbers[i],
               set->doubles.values[i]);
  for (int32_t i = 0; i < set->strings.count; i++) {
    // Sized for PRM_STR_BYTES characters that all expand to 6 bytes, plus slack for the margin
    // xml_escape keeps.
    char value[6 * PRM_STR_BYTES + 8];
    xml_escape(set->strings.texts[i], value, sizeof value);
    // The reader expands "$(NAME)" in values and takes "$$" as "$": every "$"
    // is doubled so that the text reads back to the value written.
    char doubled[2 * sizeof value];
    size_t n = 0;
    // Runs after escaping, which adds no "$" of its own, so a$b becomes a$$b. One step writes at
    // most 2 bytes, and at twice the size of value the buffer holds the worst case with its
    // terminator.
    for (const char *c = value; *c && n + 2 < sizeof doubled; ++c) {
      if (*c == '$') doubled[n++] = '$';
      doubled[n++] = *c;
    }
    doubled[n] = 0;
    msg_printf(env, channel, "    <param name=\"%s%d\" value=\"%s\"/>\n", safe_prefix, set->strings.numbers[i],
               doubled);
  }
  return 0;
}
