// api_check: argument checkers (see api_check.h).
//
// A found fault is reported with the error line of its status, formatted by
// err_format_message and printed on the error channel with the 0-based position
// of the offending entry; the checker then returns the status negated.  Repeat
// tests sort a scratch copy (util_sort_int, charged to the default work counter
// so that checking never changes the deterministic time of a run).
#include "problem/model/api_check.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "problem/model/change_cache.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "runtime/runtime.h"

namespace {

// Tests argument arrays entry by entry and turns the first fault met into a status, 0 meaning none
// was found. Faults printed through api_report_at or report_infinite come back negated, while 1200
// and 1222 are returned positive and unprinted, so callers must test for nonzero and not for a
// sign. Matrix checks run in a fixed order: starts and indices first, because the value and repeat
// passes use the starts to address the other arrays. The repeat tests share one scratch helper,
// whose memory comes from the environment's allocator and is freed before return.
constexpr int64_t kScratchLimit = 4611686018427387899LL;   // counts whose int copy fits in memory
constexpr int64_t kBigLong = 9223372036800000000LL;        // VRN_BIGLONG

vrnchannel *error_channel(Environment *env) { return env ? env->channel_ptr[0] : nullptr; }

}  // namespace

// Prints the error line of `code`; `pos` fills its placeholder (when it has one).
int api_report_at(Environment *env, int code, long long pos) {
  // Without an environment nothing can be printed, yet the caller still gets the same negated
  // status.
  if (!env) return -code;
  const char *line = err_format_message(env, code);
  if (std::strchr(line, '%')) {
    // The argument's type must match what the placeholder reads, as variadic calls do not convert
    // it: 1230 gets an int, the other codes a long long.
    if (code == 1230) msg_printf(env, error_channel(env), line, static_cast<int>(pos));
    else msg_printf(env, error_channel(env), line, pos);
  } else {
    // A line without a placeholder is passed as data, not as the format.
    msg_printf(env, error_channel(env), "%s", line);
  }
  return -code;
}

namespace {

// The line of 1233 with "inf" or "-inf" in its placeholder.
int report_infinite(Environment *env, double v) {
  // The placeholder here takes a string, so api_report_at, which passes a number, cannot print
  // this line. Only the sign of v is looked at; the caller has already found it infinite.
  if (!env) return -1233;
  const char *line = err_format_message(env, 1233);
  msg_printf(env, error_channel(env), line, v > 0 ? "\"inf\"" : "\"-inf\"");
  return -1233;
}

// Status of an index out of range for a letter.
int letter_code(char letter) {
  // A result of 0 marks an unknown letter; the callers then return 1200 without printing.
  switch (letter) {
    case 'c': return 1201;
    case 'r': return 1203;
    case 'n': return 1230;
    case 'a': return 1231;
    default: return 0;
  }
}


// True when a sorted copy of the n entries holds one value twice.  `scratch`
// holds room for at least n ints.
bool has_repeat(const int *indices, int64_t n, int *scratch) {
  if (n < 2) return false;
  // Sorting happens in the copy because the caller's array is const and its order matters.
  std::memcpy(scratch, indices, static_cast<size_t>(n) * sizeof(int));
  util_sort_int(n, scratch, clk_get_default_counter());
  // Equal values are neighbours after sorting: {4, 1, 4} becomes {1, 4, 4} and matches at k = 2.
  for (int64_t k = 1; k < n; ++k)
    if (scratch[k] == scratch[k - 1]) return true;
  return false;
}

int *scratch_ints(Environment *env, int64_t n) {
  // The limit keeps the byte count from wrapping: with 4-byte ints, the largest accepted n gives
  // 2^64 - 20 bytes.
  if (!env || n > kScratchLimit) return nullptr;
  // At least one int is requested, so the allocator is never asked for zero bytes. The caller must
  // free the result through the same allocator.
  return static_cast<int *>(mem_alloc(env->allocator, static_cast<size_t>(n < 1 ? 1 : n) * sizeof(int)));
}

// Here nz is the end of the entry arrays, not a count from begin[0]. A null array or an nz of 0 or
// less skips the whole check, the starts included.
int check_matrix(Environment *env, char letter, int n, int m, int64_t nz, const int64_t *begin,
                 const int *indices, const double *values, bool repeats) {
  if (!begin || !indices || !values || nz <= 0) return 0;
  int status = api_check_block_structure(env, letter, n, m, nz, begin, indices);
  if (status) return status;
  // Entries before the first start belong to no list, so their values are not looked at.
  int64_t first = m > 0 ? begin[0] : 0;
  status = api_check_values(env, first, nz, values);
  if (status || !repeats || m <= 0) return status;
  // Only a result of 1 counts as a repeat; -1, meaning no scratch memory, passes as no fault
  // found.
  return api_lists_repeat_an_index(env, m, nz, begin, indices) == 1 ? 1222 : 0;
}

}  // namespace

// Returns 1 for a repeat within one list, 0 for none and -1 when scratch memory cannot be had. The
// starts are used unchecked, so they must already be nonnegative and in order. The same index in
// two different lists is no repeat.
int api_lists_repeat_an_index(Environment *env, int m, int64_t nz, const int64_t *begin, const int *indices) {
  if (!begin || !indices || m <= 0 || nz <= 0) return 0;
  // Lists in strictly increasing order (what the engine itself builds) need
  // no sorted copy; the longest of the others (its full 64-bit length, so
  // that the scratch copy always fits) sizes the one scratch array.
  int64_t longest = 0;
  // With begin {0, 2}, nz 5 and indices {1, 3, 4, 2, 4}, the first list is increasing, the second
  // breaks order at k = 3, and longest becomes 3. The second pass then sorts 4, 2, 4 and finds the
  // repeat.
  for (int i = 0; i < m; ++i) {
    int64_t end = i + 1 < m ? begin[i + 1] : nz;
    if (end > nz) end = nz;
    for (int64_t k = begin[i] + 1; k < end; ++k)
      if (indices[k] <= indices[k - 1]) {
        if (end - begin[i] > longest) longest = end - begin[i];
        break;
      }
  }
  // With every list increasing, the answer is reached without allocating and without touching env.
  if (longest == 0) return 0;
  int *scratch = scratch_ints(env, longest);
  if (!scratch) return -1;
  bool found = false;
  for (int i = 0; i < m && !found; ++i) {
    int64_t end = i + 1 < m ? begin[i + 1] : nz;
    if (end > nz) end = nz;
    // A list in strictly increasing order repeats nothing (and may be
    // longer than the scratch array, which only the others size).
    int64_t k = begin[i] + 1;
    while (k < end && indices[k] > indices[k - 1]) ++k;
    // Stopping short of the end means order broke at k, so this list was measured in the first
    // pass and fits the scratch array.
    if (k < end) found = has_repeat(indices + begin[i], end - begin[i], scratch);
  }
  mem_free(env->allocator, &scratch);
  return found ? 1 : 0;
}

// NaN over all entries, then infinities over all entries.
int api_check_values(Environment *env, int64_t from, int64_t to, const double *values) {
  // Only NaN differs from itself. As this pass finishes first, {infinity, NaN} is reported as
  // 1225, not 1233. The array is read without a null test, so callers must rule that out, and `to`
  // is exclusive.
  for (int64_t k = from; k < to; ++k)
    if (values[k] != values[k]) return api_report_at(env, 1225, 0);
  const double big = std::numeric_limits<double>::max();
  // Nothing but an infinity lies beyond the largest finite double, so huge values such as 1e300
  // pass.
  for (int64_t k = from; k < to; ++k)
    if (values[k] > big || values[k] < -big) return report_infinite(env, values[k]);
  return 0;
}

int api_check_block_structure(Environment *env, char letter, int n, int m, int64_t nz, const int64_t *begin,
                              const int *indices) {
  if (!begin || !indices || nz <= 0) return 0;
  // Equal neighbouring starts are allowed and denote an empty list.
  for (int i = 1; i < m; ++i)
    if (begin[i] < begin[i - 1]) return api_report_at(env, 1226, i);
  // The starts are known to be in order by now, so testing the first and last bounds them all. A
  // last start equal to nz is an empty last list.
  if (m > 0 && (begin[0] < 0 || begin[m - 1] > nz)) return 1200;
  int code = letter_code(letter);
  // Lists follow one another without gaps, so a single run up to nz covers them all, and k is the
  // position in the whole array.
  for (int64_t k = m > 0 ? begin[0] : 0; k < nz; ++k) {
    if (indices[k] < 0 || indices[k] >= n) return code ? api_report_at(env, code, k) : 1200;
  }
  return 0;
}

bool api_data_check_on(const Environment *env) {
  // A missing environment or parameter block counts as checking switched off.
  return env && env->lp_params && env->lp_params->datacheck != 0;
}

int api_check_name_array(Environment *env, int64_t count, const char *const *names) {
  if (!names) return 0;
  for (int64_t k = 0; k < count; ++k) {
    // A null array means no names were given, but a null entry inside a given array is a fault.
    if (!names[k]) return api_report_at(env, 1224, k);
    if (util_has_control_char(names[k])) return api_report_at(env, 1236, k);
  }
  return 0;
}

int api_check_name(Environment *env, const char *name) {
  return util_has_control_char(name) ? api_report_at(env, 1236, 0) : 0;
}

int api_check_no_nan(Environment *env, int64_t count, const double *values) {
  if (!values) return 0;
  // Infinite entries pass here, unlike in api_check_finite.
  for (int64_t k = 0; k < count; ++k)
    if (values[k] != values[k]) return api_report_at(env, 1225, k);
  return 0;
}

int api_check_finite(Environment *env, int64_t count, const double *values) {
  if (!values || count <= 0) return 0;
  return api_check_values(env, 0, count, values);
}

int api_check_index_range(Environment *env, char letter, int n, int64_t count, const int *indices) {
  if (!indices) return 0;
  int code = letter_code(letter);
  for (int64_t k = 0; k < count; ++k)
    if (indices[k] < 0 || indices[k] >= n) return code ? api_report_at(env, code, k) : 1200;
  return 0;
}

int api_check_index_array(Environment *env, char letter, int n, int64_t count, const int *indices) {
  int status = api_check_index_range(env, letter, n, count, indices);
  // The range fault takes precedence, and fewer than two entries cannot repeat.
  if (status || !indices || count < 2) return status;
  int *scratch = scratch_ints(env, count);
  // Without scratch memory the repeat test is skipped and the passed range test stands.
  if (!scratch) return 0;
  if (has_repeat(indices, count, scratch)) status = 1222;
  mem_free(env->allocator, &scratch);
  return status;
}

int api_check_index_interval(Environment *env, char letter, int low, int high, int64_t count,
                             const int *indices) {
  if (!indices) return 0;
  int code = letter_code(letter);
  for (int64_t k = 0; k < count; ++k) {
    int x = indices[k];
    // Both limits are exclusive: low -1 and high 5 accept 0 to 4, while low -4 also admits -3 to
    // -1.
    if (x > low && x < high) continue;
    if (!code) return 1200;
    // For letter 'c' the sign picks the code: with low -4 and high 5, an entry of -4 gives 1203,
    // the row code, and an entry of 5 gives 1201.
    if (letter == 'c') return api_report_at(env, x < 0 ? 1203 : 1201, k);
    return api_report_at(env, code, k);
  }
  return 0;
}

int api_check_senses(Environment *env, int64_t count, const char *senses) {
  if (!senses) return 0;
  for (int64_t k = 0; k < count; ++k) {
    char s = senses[k];
    // 'R' passes here; api_check_unranged_senses is the variant that refuses it.
    if (s != 'L' && s != 'G' && s != 'E' && s != 'R') return api_report_at(env, 1215, k);
  }
  return 0;
}

int api_check_unranged_senses(Environment *env, int64_t count, const char *senses) {
  if (!senses) return 0;
  for (int64_t k = 0; k < count; ++k) {
    char s = senses[k];
    if (s != 'L' && s != 'G' && s != 'E') return api_report_at(env, 1215, k);
  }
  return 0;
}

int api_check_range_array_given(Environment *env, int64_t count, const char *senses, const double *rngval) {
  // Range values are needed only when some sense is 'R', so a null rngval is a fault just in that
  // case.
  if (!senses || rngval) return 0;
  for (int64_t k = 0; k < count; ++k)
    if (senses[k] == 'R') return api_report_at(env, 1003, 0);
  return 0;
}

int api_check_bound_types(Environment *env, int64_t count, const char *lu) {
  if (!lu) return 0;
  for (int64_t k = 0; k < count; ++k)
    if (lu[k] != 'L' && lu[k] != 'U' && lu[k] != 'B') return api_report_at(env, 1229, k);
  return 0;
}

int api_check_ctypes(Environment *env, int64_t count, const char *ctypes) {
  if (!ctypes) return 0;
  for (int64_t k = 0; k < count; ++k) {
    char c = ctypes[k];
    if (c != 'C' && c != 'B' && c != 'I' && c != 'S' && c != 'N') return api_report_at(env, 3021, k);
  }
  return 0;
}

int api_check_sos_types(Environment *env, int64_t count, const char *types) {
  if (!types) return 0;
  for (int64_t k = 0; k < count; ++k)
    if (types[k] != '1' && types[k] != '2') return api_report_at(env, 3009, k);
  return 0;
}

int api_check_priorities(Environment *env, int64_t count, const int *priorities) {
  if (!priorities) return 0;
  // Zero is a valid priority.
  for (int64_t k = 0; k < count; ++k)
    if (priorities[k] < 0) return api_report_at(env, 3006, k);
  return 0;
}

int api_check_directions(Environment *env, int64_t count, const int *directions) {
  if (!directions) return 0;
  for (int64_t k = 0; k < count; ++k)
    if (directions[k] < -1 || directions[k] > 1) return api_report_at(env, 3007, k);
  return 0;
}

int api_check_basis_status(Environment *env, int64_t count, const int *statuses) {
  if (!statuses) return 0;
  for (int64_t k = 0; k < count; ++k)
    if (statuses[k] < 0 || statuses[k] > 3) return api_report_at(env, 1253, k);
  return 0;
}

int api_check_sparse_matrix(Environment *env, char letter, int n, int m, int64_t nz, const int64_t *begin,
                            const int *indices, const double *values) {
  return check_matrix(env, letter, n, m, nz, begin, indices, values, true);
}

int api_check_sparse_matrix_repeats_ok(Environment *env, char letter, int n, int m, int64_t nz,
                                       const int64_t *begin, const int *indices, const double *values) {
  return check_matrix(env, letter, n, m, nz, begin, indices, values, false);
}

// Each list has its own count, so gaps between lists are allowed and never read. Overlaps are the
// one fault collected over all lists before returning; the others end the check at once.
int api_check_matrix_structure(Environment *env, char letter, int n, int m, const int64_t *begin,
                               const int *counts, const int *indices) {
  if (!begin || !counts || !indices) return 0;
  for (int i = 1; i < m; ++i)
    if (begin[i] < begin[i - 1]) return api_report_at(env, 1226, i);
  if (m > 0 && (begin[0] < 0 || begin[m - 1] > kBigLong)) return 1200;
  bool overlap = false;
  for (int j = 0; j < m; ++j) {
    // A list without repeats cannot hold more than n indices, so a larger count is refused before
    // any index is read.
    if (counts[j] < 0 || counts[j] > n) return api_report_at(env, 1227, j);
    // With begin {0, 2} and counts {3, 1}, the first list would end at 3, past the second's start,
    // so position 0 is reported.
    if (j < m - 1 && begin[j] + counts[j] > begin[j + 1]) {
      api_report_at(env, 1228, j);
      overlap = true;
    }
  }
  // The last list has no successor to run into, so it is held against the largest allowed position
  // instead.
  if (m > 0 && begin[m - 1] + counts[m - 1] > kBigLong) {
    api_report_at(env, 1228, m - 1);
    overlap = true;
  }
  if (overlap) return -1228;
  int code = letter_code(letter);
  // Indices are read only once starts and counts have passed, since both address the array. The
  // reported position is begin[j] + k, counted over the whole array.
  for (int j = 0; j < m; ++j) {
    const int *ind = indices + begin[j];
    for (int k = 0; k < counts[j]; ++k)
      if (ind[k] < 0 || ind[k] >= n) return code ? api_report_at(env, code, begin[j] + k) : 1200;
  }
  return 0;
}

int api_check_sparse_matrix_counted(Environment *env, char letter, int n, int m, const int64_t *begin,
                                    const int *counts, const int *indices, const double *values) {
  if (!begin || !counts || !indices || !values) return 0;
  int status = api_check_matrix_structure(env, letter, n, m, begin, counts, indices);
  if (status) return status;
  // One scratch array sized for the longest list serves them all.
  int64_t longest = 1;
  for (int j = 0; j < m; ++j)
    if (counts[j] > longest) longest = counts[j];
  int *scratch = scratch_ints(env, longest);
  if (!scratch) return 0;
  // Repeats and values are tested list by list, so a NaN in the first list is reported before a
  // repeat in the second. In check_matrix all values come before any repeat test.
  for (int j = 0; j < m && !status; ++j) {
    if (has_repeat(indices + begin[j], counts[j], scratch)) {
      status = 1222;
      break;
    }
    // A fault here ends the loop through its condition, so the scratch array is still freed below.
    status = api_check_values(env, begin[j], begin[j] + counts[j], values);
  }
  mem_free(env->allocator, &scratch);
  return status;
}
