// group: the symmetry group record, its orbit services and the orbit
// partition (see group.h).
#include "symmetry/group.h"

#include <algorithm>

#include <pthread.h>
#include <sched.h>

#include <cmath>
#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/automorphism.h"

namespace {

// The bound is inclusive: two values exactly 1e-10 apart count as equal. Closeness is not
// transitive, so a chain of near-equal values can span more than this.
constexpr double kSame = 1e-10;   // values within this are equal
// Start value of the minimum searches. row_images hands it back when no new image was found, and
// callers merge with a less-than test, so a result of kNone leaves a smaller stored minimum as it
// is.
constexpr double kNone = 1e75;    // no value

WorkCounter *counter_of(Environment *env) { return env_counter(env); }

// Also runs on records whose arrays were only partly allocated. The record therefore has to come
// from a zeroing allocation or have its array pointers cleared first, so that no stray pointer
// reaches mem_free.
void free_arrays(Environment *env, SymmetryGroup *g) {
  Allocator *a = env->allocator;
  mem_free(a, &g->pattern_start);
  mem_free(a, &g->pattern_rows);
  mem_free(a, &g->pattern_row_length);
  mem_free(a, &g->pattern_first_row);
  mem_free(a, &g->entries);
  mem_free(a, &g->column_start);
  mem_free(a, &g->occurrence_pattern);
  mem_free(a, &g->occurrence_row);
  mem_free(a, &g->occurrence_position);
}

// Allocates the nine arrays for the record's pattern, entry and column counts;
// false after a failure (what was allocated stays for free_arrays).
bool alloc_arrays(Environment *env, SymmetryGroup *g) {
  const int64_t p = g->pattern_count, e = g->entry_count, c = g->column_count;
  // The starts get one slot more than there are patterns. The extra slot holds the total, so the
  // entries of pattern q are always those from pattern_start[q] up to pattern_start[q + 1], the
  // last pattern included.
  g->pattern_start = mem_alloc_n<int64_t>(env, p + 1);
  g->pattern_rows = mem_alloc_n<int32_t>(env, p);
  g->pattern_row_length = mem_alloc_n<int32_t>(env, p);
  g->pattern_first_row = mem_alloc_n<int64_t>(env, p);
  g->entries = mem_alloc_n<int32_t>(env, e);
  g->occurrence_pattern = mem_alloc_n<int32_t>(env, e);
  g->occurrence_row = mem_alloc_n<int32_t>(env, e);
  g->occurrence_position = mem_alloc_n<int32_t>(env, e);
  g->column_start = mem_alloc_n<int64_t>(env, c + 1);
  // Only this array needs zeros: sym_build_group counts into it with increments, while the other
  // eight are written before they are read.
  if (g->column_start) std::memset(g->column_start, 0, sizeof(int64_t) * static_cast<size_t>(c + 1));
  return g->pattern_start && g->pattern_rows && g->pattern_row_length && g->pattern_first_row && g->entries &&
         g->occurrence_pattern && g->occurrence_row && g->occurrence_position && g->column_start;
}

// Whether rows r and h of pattern p agree on x (x/divisor) at every position,
// and on second (second/divisor) too when it is given.
bool rows_agree(const SymmetryGroup *g, int32_t p, int32_t r, int32_t h, const double *x, const double *second,
                const double *divisor, uint64_t *work) {
  const int32_t len = g->pattern_row_length[p];
  // Rows lie one after the other without gaps. With a start of 10 and a row length of 3, row 2
  // begins at 10 + 2 * 3 = 16. The cast comes before the product so that it is formed in 64 bits.
  const int32_t *a = g->entries + g->pattern_start[p] + static_cast<int64_t>(r) * len;
  const int32_t *b = g->entries + g->pattern_start[p] + static_cast<int64_t>(h) * len;
  for (int32_t k = 0; k < len; ++k) {
    *work += second ? 7 : 4;
    double va = x[a[k]], vb = x[b[k]];
    // Each value is divided by the divisor of its own column, since the two columns at a position
    // can have different divisors. Comparing the raw values would then mix two scales.
    if (divisor) {
      va /= divisor[a[k]];
      vb /= divisor[b[k]];
    }
    // Written as a negated less-or-equal so that a NaN difference counts as disagreement; a plain
    // greater-than test would let it pass as equal.
    if (!(std::fabs(va - vb) <= kSame)) return false;
    if (!second) continue;
    va = second[a[k]];
    vb = second[b[k]];
    if (divisor) {
      va /= divisor[a[k]];
      vb /= divisor[b[k]];
    }
    if (!(std::fabs(va - vb) <= kSame)) return false;
  }
  return true;
}

// sym_row_images with a second vector the two rows must agree on as well.
void row_images(const SymmetryGroup *g, const double *x, const double *second, const double *values,
                const double *divisor, uint8_t *seen, int32_t column, int32_t *out, int64_t *count, double *minimum,
                WorkCounter *counter) {
  uint64_t work = 0;
  double m = kNone;
  // Each occurrence names a pattern p, a row r and a position k, and every other row of p offers
  // its entry at the same k. For rows {1,2}, {3,4}, {5,6} and column 3, which sits in row 1 at
  // position 0, the candidates are 1 and 5.
  for (int64_t o = g->column_start[column]; o < g->column_start[column + 1]; ++o) {
    work += 6;
    const int32_t p = g->occurrence_pattern[o], r = g->occurrence_row[o], k = g->occurrence_position[o];
    const int32_t len = g->pattern_row_length[p];
    const int32_t *base = g->entries + g->pattern_start[p];
    for (int32_t h = 0; h < g->pattern_rows[p]; ++h) {
      ++work;
      if (h == r) continue;
      const int32_t image = base[static_cast<int64_t>(h) * len + k];
      // This test comes before the row comparison, which costs up to a full row length. It also
      // keeps an image from being listed twice, and an image already flagged takes no part in the
      // minimum. Without flags, a column with several occurrences could yield the same image more
      // than once.
      if (seen && seen[image]) continue;
      if (!rows_agree(g, p, r, h, x, second, divisor, &work)) continue;
      // Appends at *count, which is never reset here, so a caller can collect the images of
      // several columns in one array.
      out[(*count)++] = image;
      if (seen) seen[image] = 1;
      if (values) {
        const double v = divisor ? values[image] / divisor[image] : values[image];
        if (v < m) m = v;
      }
    }
  }
  *minimum = m;
  clk_charge(counter, work);
}

// The closure of the inputs under the valid row exchanges with a flag array
// (see sym_orbit_images); the images follow out[*count].
void closure(const SymmetryGroup *g, const double *x, const double *second, const double *values,
             const double *divisor, int32_t n, const int32_t *columns, uint8_t *seen, int32_t *out, int64_t *count,
             int64_t *ends, double *minima, WorkCounter *counter) {
  uint64_t work = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = columns[i];
    // An input that an earlier input already reached adds no images: its end equals the previous
    // end and its minimum stays untouched. A fresh input is flagged but not written to out, so the
    // caller has to clear its flag separately from those of the images.
    if (!seen[c]) {
      seen[c] = 1;
      // The tail of out doubles as the work queue. Starting the scan at the current count expands
      // only what this input finds; the images of earlier inputs were expanded in their own turn.
      int64_t scan = *count;
      double m = kNone;
      row_images(g, x, second, values, divisor, seen, c, out, count, &m, counter);
      ++work;
      // The minima are only lowered, never set, so the caller must fill them before the call.
      if (minima && m < minima[i]) minima[i] = m;
      while (scan < *count) {
        const int32_t y = out[scan++];
        work += 2;
        // An image with a single occurrence is not expanded. It was reached through that one
        // pattern, whose rows have all been compared already, so only a column with two or more
        // occurrences can lead on to another pattern.
        if (g->column_start[y] + 1 < g->column_start[y + 1]) {
          m = kNone;
          row_images(g, x, second, values, divisor, seen, y, out, count, &m, counter);
          ++work;
          if (minima && m < minima[i]) minima[i] = m;
        }
      }
    }
    // Ends are cumulative: the images of input i lie from ends[i - 1], or 0 for the first, up to
    // ends[i].
    if (ends) ends[i] = *count;
  }
  clk_charge(counter, work);
}

// Adapts sym_free_group to the untyped signature of the service table. The typed pointer is a
// local copy, so the caller's item has to be cleared separately afterwards.
void free_group_item(Environment *env, void **item) {
  auto *g = static_cast<SymmetryGroup *>(*item);
  sym_free_group(env, &g);
  *item = nullptr;
}

// The problem's MIP data frees an owned group through its table of services.
[[maybe_unused]] const bool kSymmetryServiceInstalled = [] {
  // Runs during static initialisation; the constant exists only for this side effect. The MIP data
  // code can so free a group without knowing its type.
  mip_data_services.free_symmetry_group = free_group_item;
  return true;
}();

}  // namespace

// ---------------------------------------------------------------------------
// The record

void sym_free_group(Environment *env, SymmetryGroup **group_p) {
  // Accepts a null address and an empty pointer. The arrays go first, because their addresses are
  // stored in the record that is freed after them.
  if (!group_p || !*group_p) return;
  free_arrays(env, *group_p);
  mem_free(env->allocator, group_p);
}

// The holder takes the group over, as owned and as current alike; a null group leaves it without
// one. The release has to precede the assignment, since the other order would release the incoming
// group. With a null holder nothing happens and the group stays with the caller.
void mip_set_symmetry_group(Environment *env, MipHolder *holder, SymmetryGroup *group) {
  if (!holder) return;
  mip_release_symmetry_group(env, holder);
  holder->symmetry.owned = holder->symmetry.current = group;
}

// Copies the patterns that are not excluded into one flat record, then inverts it into a
// per-column occurrence index. count must be the number of those patterns, and entries at least
// their total size. The caller keeps the list. An empty list is a success with a null group, so a
// zero return alone does not mean that a group exists.
int sym_build_group(Environment *env, int32_t ncols, const char *types, const SymmetricPatternNode *list,
                    int32_t count, int64_t entries, SymmetryGroup **group_p) {
  *group_p = nullptr;
  if (count <= 0) return 0;
  WorkCounter *counter = counter_of(env);
  auto *g = static_cast<SymmetryGroup *>(mem_calloc(env->allocator, 1, sizeof(SymmetryGroup)));
  if (!g) return VRNERR_NO_MEMORY;
  g->pattern_count = count;
  g->entry_count = entries;
  g->column_count = ncols;
  double *keys = mem_alloc_n<double>(env, count);
  int *order = mem_alloc_n<int>(env, count);
  const SymmetricPattern **pats = mem_alloc_n<const SymmetricPattern *>(env, count);
  int st = 0;
  // The range test stands first, so no array is allocated for a count outside 32 bits; it is
  // reported with the same code as a failed allocation. The record was zeroed, so the error path
  // can free it with its arrays still null.
  if (entries < 0 || entries > INT32_MAX || !keys || !order || !pats || !alloc_arrays(env, g)) st = VRNERR_NO_MEMORY;
  if (!st) {
    // Row length ascending, then rows descending.
    int32_t k = 0;
    // One number carries both sort criteria, provided a pattern has at most as many rows as there
    // are columns. With 100 columns, length 2 and 5 rows give 200 + 95 = 295, length 2 and 3 rows
    // give 297, and length 3 and 9 rows give 391, so the order is 295, 297, 391.
    const double c = g->column_count;
    for (const SymmetricPatternNode *node = list; node && k < count; node = node->next) {
      const SymmetricPattern *p = node->pattern;
      if (!p || p->excluded) continue;
      pats[k] = p;
      keys[k] = static_cast<double>(p->row_length) * c + (c - static_cast<double>(p->rows));
      order[k] = k;
      ++k;
    }
    // Fewer usable patterns than announced is an error; nodes after the first count usable ones
    // are not looked at. The sort moves order along with the keys but leaves pats alone, hence the
    // indirection pats[order[q]] below.
    if (k != count) st = VRNERR_BAD_ARGUMENT;
    else util_sort_double_int(count, keys, order, counter);
  }
  if (!st) {
    int64_t at = 0, rows_sum = 0;
    int32_t largest = 1;
    for (int32_t q = 0; q < count && !st; ++q) {
      const SymmetricPattern *p = pats[order[q]];
      const int64_t size = static_cast<int64_t>(p->rows) * p->row_length;
      // The entry arrays were sized by the caller's total, so this test keeps the copy inside
      // them. A total that is too large is accepted, and entry_count is cut to the real sum at the
      // end.
      if (at + size > entries) {
        st = VRNERR_BAD_ARGUMENT;
        break;
      }
      g->pattern_start[q] = at;
      g->pattern_rows[q] = p->rows;
      g->pattern_row_length[q] = p->row_length;
      // Numbers the rows across all patterns: patterns with 3 and 2 rows get first rows 0 and 3,
      // and total_rows becomes 5.
      g->pattern_first_row[q] = rows_sum;
      for (int64_t e = 0; e < size; ++e) {
        const int32_t col = p->entries[e];
        // The column indexes column_start in the next step, so it has to be checked before it is
        // counted.
        if (col < 0 || col >= g->column_count) {
          st = VRNERR_BAD_ARGUMENT;
          break;
        }
        g->entries[at + e] = col;
        // Counted one slot to the right, so that the running sum below turns slot col itself into
        // the column's first occurrence.
        ++g->column_start[col + 1];
      }
      at += size;
      rows_sum += p->rows;
      if (p->rows > largest) largest = p->rows;
    }
    if (!st) {
      g->pattern_start[count] = at;
      g->entry_count = at;
      g->largest_rows = largest;
      g->total_rows = rows_sum;
      for (int32_t c = 0; c < g->column_count; ++c) {
        // The overlap test must come before the addition: up to here the slot holds the column's
        // own count, afterwards a running total. One column with two places is enough to set the
        // flag, and that makes the orbit services use the full closure in place of a single pass.
        if (g->column_start[c + 1] > 1) g->overlapping = 1;
        g->column_start[c + 1] += g->column_start[c];
      }
      // Occurrences in stored order: patterns, rows, positions.
      int64_t *next = g->column_start;   // advanced, then shifted back
      for (int32_t q = 0; q < count; ++q) {
        const int32_t len = g->pattern_row_length[q];
        for (int32_t r = 0; r < g->pattern_rows[q]; ++r)
          for (int32_t k = 0; k < len; ++k) {
            const int32_t col = g->entries[g->pattern_start[q] + static_cast<int64_t>(r) * len + k];
            const int64_t o = next[col]++;
            g->occurrence_pattern[o] = q;
            g->occurrence_row[o] = r;
            g->occurrence_position[o] = k;
          }
      }
      // Runs from the top down, because each slot takes the value of its left neighbour before
      // that neighbour is overwritten.
      for (int32_t c = g->column_count; c > 0; --c) next[c] = next[c - 1];
      next[0] = 0;
      // Stays 0 without type information; otherwise a single column in a pattern that is not of
      // type 'B' clears it.
      g->all_binary = types != nullptr;
      for (int64_t e = 0; e < at && g->all_binary; ++e) g->all_binary = types[g->entries[e]] == 'B';
      clk_charge(counter, 10 * static_cast<uint64_t>(count) + 8 * static_cast<uint64_t>(at) +
                              static_cast<uint64_t>(g->column_count));
    }
  }
  mem_free(env->allocator, &keys);
  mem_free(env->allocator, &order);
  mem_free(env->allocator, &pats);
  // On an error the record is freed here and *group_p keeps the null set at the start, so the
  // caller has nothing to clean up.
  if (st) {
    sym_free_group(env, &g);
    return st;
  }
  *group_p = g;
  return 0;
}

// Replaces the problem's group by one built from the list. The previous group is dropped before
// the build, so after a failure or with an empty list the problem has no group. A MIP holder is
// created when the problem has none yet, and it stays even if the build then fails.
int sym_create_group(Environment *env, vrnlp *lp, const SymmetricPatternNode *list, int32_t count, int64_t entries) {
  if (!lp->mip) {
    MipHolder *h = nullptr;
    if (int st = mip_create_holder(env, &h, thr_get_team_thread_count(env))) return st;
    lp->mip = h;
  }
  mip_set_symmetry_group(env, lp->mip, nullptr);
  SymmetryGroup *g = nullptr;
  const int st = sym_build_group(env, lp->data->ncols_ext, lp->data->ctype, list, count, entries, &g);
  if (!st && g) mip_set_symmetry_group(env, lp->mip, g);
  return st;
}

// Makes an independent copy with arrays of its own. A null source gives a null copy and success; a
// source without patterns gives a record without arrays.
int sym_copy_group(Environment *env, const SymmetryGroup *group, SymmetryGroup **copy_p) {
  *copy_p = nullptr;
  if (!group) return 0;
  auto *g = static_cast<SymmetryGroup *>(mem_calloc(env->allocator, 1, sizeof(SymmetryGroup)));
  if (!g) return VRNERR_NO_MEMORY;
  *g = *group;
  // The struct assignment also copied the source's array pointers. They have to be cleared before
  // the early return for an empty group, or both records would hold, and later free, the same
  // arrays. The counts stay, since alloc_arrays sizes the new arrays by them.
  g->pattern_start = g->pattern_first_row = g->column_start = nullptr;
  g->pattern_rows = g->pattern_row_length = g->entries = nullptr;
  g->occurrence_pattern = g->occurrence_row = g->occurrence_position = nullptr;
  if (group->pattern_count == 0) {
    *copy_p = g;
    return 0;
  }
  if (!alloc_arrays(env, g)) {
    sym_free_group(env, &g);
    return VRNERR_NO_MEMORY;
  }
  const size_t p = static_cast<size_t>(g->pattern_count), e = static_cast<size_t>(g->entry_count),
               c = static_cast<size_t>(g->column_count);
  std::memcpy(g->pattern_start, group->pattern_start, sizeof(int64_t) * (p + 1));
  std::memcpy(g->pattern_rows, group->pattern_rows, sizeof(int32_t) * p);
  std::memcpy(g->pattern_row_length, group->pattern_row_length, sizeof(int32_t) * p);
  std::memcpy(g->pattern_first_row, group->pattern_first_row, sizeof(int64_t) * p);
  std::memcpy(g->entries, group->entries, sizeof(int32_t) * e);
  std::memcpy(g->column_start, group->column_start, sizeof(int64_t) * (c + 1));
  std::memcpy(g->occurrence_pattern, group->occurrence_pattern, sizeof(int32_t) * e);
  std::memcpy(g->occurrence_row, group->occurrence_row, sizeof(int32_t) * e);
  std::memcpy(g->occurrence_position, group->occurrence_position, sizeof(int32_t) * e);
  *copy_p = g;
  return 0;
}

int sym_has_group(const SymmetryGroup *group) { return group && group->pattern_count > 0 ? 1 : 0; }

// Asks about the group in use, the current one; the owned pointer is not consulted.
int sym_holder_has_group(const MipHolder *holder) {
  return holder ? sym_has_group(static_cast<const SymmetryGroup *>(holder->symmetry.current)) : 0;
}

// ---------------------------------------------------------------------------
// Orbit services

void sym_row_images(const SymmetryGroup *g, const double *x, const double *values, const double *divisor,
                    uint8_t *seen, int32_t column, int32_t *out, int64_t *count, double *minimum,
                    WorkCounter *counter) {
  // Gives the images after one row exchange only, without following them further. Flags set in
  // seen stay set, so clearing them is up to the caller.
  row_images(g, x, nullptr, values, divisor, seen, column, out, count, minimum, counter);
}

int sym_orbit_images(Environment *env, const SymmetryGroup *g, const double *x, const double *second,
                     const double *values, const double *divisor, int32_t n, const int32_t *columns, int32_t *out,
                     int64_t *ends, double *minima) {
  WorkCounter *counter = counter_of(env);
  int64_t count = 0;
  // Without overlap a column has at most one place in the whole group, so one pass over its
  // pattern yields the complete orbit and no image can appear twice. That makes flags needless.
  // With several inputs the flags are still required, because one input may be an image of
  // another. ends must be given on this path, whereas minima may be null.
  if (!g->overlapping && n == 1) {
    double m = kNone;
    row_images(g, x, second, values, divisor, nullptr, columns[0], out, &count, &m, counter);
    ends[0] = count;
    if (minima && m < minima[0]) minima[0] = m;
    return 0;
  }
  void *block = nullptr;
  // closure reads the flags without clearing them first, so the block must arrive holding zeros. A
  // failure returns before out, ends or minima are touched.
  if (int st = mem_take_scratch_block(env, env->scratch, &block, static_cast<size_t>(g->column_count) + 1, 1))
    return st;
  auto *seen = static_cast<uint8_t *>(block);
  closure(g, x, second, values, divisor, n, columns, seen, out, &count, ends, minima, counter);
  // The flags set are exactly those of the inputs and of the listed images. Resetting just these
  // gives the block back all zero at a cost that follows the orbit size and not the number of
  // columns.
  for (int32_t i = 0; i < n; ++i) seen[columns[i]] = 0;
  for (int64_t i = 0; i < count; ++i) seen[out[i]] = 0;
  clk_charge(counter, 2 * static_cast<uint64_t>(n + count));
  mem_return_scratch_block(env->scratch, &block);
  return 0;
}

// Lists the orbit with the column itself in front, so the size is at least 1. Each column appears
// at most once, hence room for column_count entries is enough. If no scratch block can be had,
// size is left unset.
int sym_column_orbit(Environment *env, const SymmetryGroup *g, const double *x, int32_t column, int32_t *size,
                     int32_t *orbit) {
  WorkCounter *counter = counter_of(env);
  orbit[0] = column;
  int64_t count = 0;
  if (!g->overlapping) {
    double m = kNone;
    sym_row_images(g, x, nullptr, nullptr, nullptr, column, orbit + 1, &count, &m, counter);
    *size = static_cast<int32_t>(count + 1);
    return 0;
  }
  void *block = nullptr;
  if (int st = mem_take_scratch_block(env, env->scratch, &block, static_cast<size_t>(g->column_count) + 1, 1))
    return st;
  auto *seen = static_cast<uint8_t *>(block);
  // The single column is passed as a list of one. Its images go in from orbit + 1, behind the
  // column, and neither ends nor minima are wanted. The clean-up below follows the rule of
  // sym_orbit_images.
  closure(g, x, nullptr, nullptr, nullptr, 1, &column, seen, orbit + 1, &count, nullptr, nullptr, counter);
  seen[column] = 0;
  for (int64_t i = 0; i < count; ++i) seen[orbit[1 + i]] = 0;
  clk_charge(counter, 2 * static_cast<uint64_t>(1 + count));
  mem_return_scratch_block(env->scratch, &block);
  *size = static_cast<int32_t>(count + 1);
  return 0;
}

// ---------------------------------------------------------------------------
// Orbit partition

OrbitPartition *sym_create_orbit_partition(Environment *env, int32_t n, int *status) {
  if (status) *status = 0;
  if (n < 0) n = 0;
  // Record, flags and successors share one block, so a single free releases all three. Rounding up
  // to multiples of 16 keeps the successors aligned: for n = 20 the flags take 32 bytes and the 80
  // bytes of successors start right behind them.
  const size_t head = (sizeof(OrbitPartition) + 15) / 16 * 16;
  const size_t flags = (static_cast<size_t>(n) + 15) / 16 * 16;
  const size_t bytes = head + flags + sizeof(int32_t) * static_cast<size_t>(n);
  auto *block = static_cast<unsigned char *>(mem_alloc(env->allocator, bytes));
  if (!block) {
    if (status) *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  auto *p = reinterpret_cast<OrbitPartition *>(block);
  p->size = n;
  p->joins = 0;
  p->representative = block + head;
  p->successor = reinterpret_cast<int32_t *>(block + head + flags);
  std::memset(p->representative, 0, static_cast<size_t>(n));
  // A successor of -1 marks an element that is in no cell. An element in a cell has a successor of
  // 0 or more, since the cells are closed rings.
  for (int32_t i = 0; i < n; ++i) p->successor[i] = -1;
  clk_charge(env_counter(env), static_cast<uint64_t>(n) / 8 + static_cast<uint64_t>(n) / 2);
  return p;
}

void sym_free_orbit_partition(Environment *env, OrbitPartition **partition_p) {
  if (!partition_p || !*partition_p) return;
  mem_free(env->allocator, partition_p);
}

// A cell is a ring through successor with one flagged representative. Two free elements form a new
// ring with u as representative; a free one is linked in behind the other, whose ring keeps its
// flag. After join(3, 5) the ring is 3, 5; join(7, 5) makes it 3, 5, 7.
void sym_orbit_join(OrbitPartition *p, int32_t u, int32_t v) {
  if (u == v) return;
  int32_t *s = p->successor;
  if (s[u] < 0 && s[v] < 0) {
    s[u] = v;
    s[v] = u;
    p->representative[u] = 1;
    ++p->joins;
  } else if (s[u] < 0) {
    s[u] = s[v];
    s[v] = u;
    ++p->joins;
  } else if (s[v] < 0) {
    s[v] = s[u];
    s[u] = v;
    ++p->joins;
  } else {
    // Both elements are in cells, possibly the same one. The merge finds that out and then changes
    // nothing, so repeated joins do no harm to the rings or to the joins count.
    sym_orbit_merge(p, u, v, nullptr);
  }
}

// Joins the rings of u and v. Both must already be in a cell, since the walks follow successors
// without testing for -1, and the two must differ.
void sym_orbit_merge(OrbitPartition *p, int32_t u, int32_t v, WorkCounter *counter) {
  int32_t *s = p->successor;
  uint64_t work = 0;
  int32_t b = u;
  // Goes once round u's ring and leaves b as the element before u. Meeting v on the way means that
  // the two share a ring; splicing then would cut that ring in two.
  for (int32_t w = s[u]; w != u; w = s[w]) {
    ++work;
    if (w == v) {
      if (counter) clk_charge(counter, work);
      return;
    }
    b = w;
  }
  int32_t e = v;
  // v's ring gives up its representative while u's keeps its own. Two flags in one ring would make
  // sym_orbit_next_cell report the cell twice.
  p->representative[v] = 0;
  for (int32_t w = s[v]; w != v; w = s[w]) {
    work += 2;
    p->representative[w] = 0;
    e = w;
  }
  // With rings 1, 2 and 4, 6 and u = 1, v = 4, b is 2 and e is 6. Linking 2 to 4 and 6 to 1 gives
  // the single ring 1, 2, 4, 6.
  s[b] = v;
  s[e] = u;
  ++p->joins;
  if (counter) clk_charge(counter, work);
}

// Walks the cells from high to low representatives: start with after equal to the partition's
// size, then pass the last result until -1 comes back. Elements outside any cell are skipped.
int32_t sym_orbit_next_cell(const OrbitPartition *p, int32_t after) {
  for (int32_t e = after - 1; e >= 0; --e)
    if (p->successor[e] >= 0 && p->representative[e]) return e;
  return -1;
}

// Starts with current equal to head and ends with -1 once the ring returns to head. An element in
// no cell ends the walk at once, so it looks like a cell of one.
int32_t sym_orbit_next_member(const OrbitPartition *p, int32_t head, int32_t current) {
  const int32_t next = p->successor[current];
  return next == head || next < 0 ? -1 : next;
}

// ---------------------------------------------------------------------------
// Symmetric patterns from generators

namespace {

// The involutions of the pattern step: pairs (a, b), a < b; the pair of the
// smallest column first.  A chained hash over them keeps each involution once.
struct InvolutionList {
  int64_t **pairs = nullptr;   // [capacity] 2t entries each
  int64_t *length = nullptr;   // [capacity] 2t
  // Involutions from the generators point into the generator list, which keeps them; only the
  // copies made for derived ones are freed with this list.
  uint8_t *owned = nullptr;    // [capacity] 1 when the array was made here
  int64_t count = 0, capacity = 0;
  int64_t entries = 0;         // total entries listed
  int64_t limit = 0;           // most involutions listed
  // While this is null no duplicate check takes place. The generators' own involutions are listed
  // in that state, and the hash is set up only if derived ones are to follow.
  int64_t *head = nullptr;     // [buckets] first involution of each bucket, -1 none
  int64_t *next = nullptr;     // [capacity] next involution of the same bucket
  int64_t buckets = 0;
};

void free_involutions(Environment *env, InvolutionList *L) {
  for (int64_t k = 0; k < L->count; ++k)
    if (L->owned[k]) mem_free(env->allocator, &L->pairs[k]);
  mem_free(env->allocator, &L->pairs);
  mem_free(env->allocator, &L->length);
  mem_free(env->allocator, &L->owned);
  mem_free(env->allocator, &L->head);
  mem_free(env->allocator, &L->next);
}

// The bucket of an involution: h = XOR over its pairs (a, b) of (b + 1)
// shifted left by 8 (a mod 4) bits, in 32-bit arithmetic, plus 2t.
int64_t sym_hash_involution(const int64_t *pairs, int64_t len, int64_t buckets) {
  // XOR and the added length do not depend on the order of the pairs, so equal involutions always
  // fall into the same bucket. Each pair must be in (min, max) form, though. Pairs (0, 3) and (1,
  // 4) give 4 XOR (5 shifted by 8) = 1284, plus 4 is 1288, and with 1021 buckets that is bucket
  // 267.
  uint32_t h = 0;
  for (int64_t k = 0; k < len; k += 2)
    h ^= static_cast<uint32_t>(pairs[k + 1] + 1) << (8 * static_cast<uint32_t>(pairs[k] % 4));
  return static_cast<int64_t>((static_cast<uint64_t>(h) + static_cast<uint64_t>(len)) % static_cast<uint64_t>(buckets));
}

// 1 when both involutions hold the same transpositions (scratch: the identity,
// returned as such).
int sym_same_involution(int64_t *scratch, const int64_t *a, int64_t alen, const int64_t *b, int64_t blen) {
  if (alen != blen) return 0;
  for (int64_t k = 0; k < alen; k += 2) {
    scratch[a[k]] = a[k + 1];
    scratch[a[k + 1]] = a[k];
  }
  int same = 1;
  // Equal lengths and disjoint pairs make one direction enough: if each pair of b is also in a,
  // neither can have one more.
  for (int64_t k = 0; k < blen && same; k += 2) same = scratch[b[k]] == b[k + 1];
  // Restores the identity whatever the result, as the next comparison relies on it.
  for (int64_t k = 0; k < alen; ++k) scratch[a[k]] = a[k];
  return same;
}

bool grow_involutions(Environment *env, InvolutionList *L) {
  // Capacity starts at 16 and doubles. It is raised only when all four arrays have grown, so after
  // a failure the old capacity still holds for each of them. next grows along even while no hash
  // exists, which leaves it ready for one.
  if (L->count < L->capacity) return true;
  const int64_t cap = L->capacity < 16 ? 16 : 2 * L->capacity;
  if (!mem_resize_n(env->allocator, &L->pairs, cap) || !mem_resize_n(env->allocator, &L->length, cap) ||
      !mem_resize_n(env->allocator, &L->owned, cap) || !mem_resize_n(env->allocator, &L->next, cap))
    return false;
  L->capacity = cap;
  return true;
}

// Lists an involution (normalised pairs): 0 when new, 1 when it was listed
// already or the list is full (the caller keeps the array then), -1 when out
// of memory.
int sym_add_involution(Environment *env, InvolutionList *L, int64_t *pairs, int64_t len, int owned,
                       int64_t *scratch) {
  if (L->count >= L->limit) return 1;
  int64_t b = -1;
  if (L->head) {
    b = sym_hash_involution(pairs, len, L->buckets);
    for (int64_t k = L->head[b]; k >= 0; k = L->next[k])
      if (sym_same_involution(scratch, L->pairs[k], L->length[k], pairs, len)) return 1;
  }
  if (!grow_involutions(env, L)) return -1;
  const int64_t k = L->count++;
  // The pointer is stored and nothing is copied, so the array has to outlive the list or be passed
  // on with owned set to 1.
  L->pairs[k] = pairs;
  L->length[k] = len;
  L->owned[k] = static_cast<uint8_t>(owned);
  L->entries += len;
  if (L->head) {
    L->next[k] = L->head[b];
    L->head[b] = k;
  }
  return 0;
}

// Normalises pairs in place: each (min, max), the pair of the smallest column first.
void normalise_pairs(int64_t *g, int64_t len) {
  int64_t best = 0;
  for (int64_t p = 0; p < len; p += 2) {
    if (g[p] > g[p + 1]) std::swap(g[p], g[p + 1]);
    if (g[p] < g[best]) best = p;
  }
  // Only the leading pair has a fixed place; the others keep their order. What counts is that
  // entry 0 is the smallest moved column, as the buckets of the chain step use it. (7,2),(1,5)
  // becomes (1,5),(2,7).
  if (best) {
    std::swap(g[0], g[best]);
    std::swap(g[1], g[best + 1]);
  }
}

// Offers a derived involution (len entries in buf): listed as a copy when new.
// Returns false after an allocation failure.
bool offer(Environment *env, InvolutionList *L, const int64_t *buf, int64_t len, int64_t *scratch, uint64_t *work) {
  // A product can cancel out completely; moving nothing, it is no involution to list.
  if (len < 2) return true;
  *work += 2 * static_cast<uint64_t>(len);
  // The copy is needed because the caller reuses buf for the next candidate. It passes to the list
  // only when it was accepted, and is freed here for a duplicate, a full list or a failure.
  auto *copy = mem_alloc_n<int64_t>(env, len);
  if (!copy) return false;
  std::memcpy(copy, buf, sizeof(int64_t) * static_cast<size_t>(len));
  normalise_pairs(copy, len);
  const int r = sym_add_involution(env, L, copy, len, 1, scratch);
  if (r != 0) mem_free(env->allocator, &copy);
  return r >= 0;
}

// Rewrites a cycle-form generator into involution form in place when no cycle
// is longer than 2; returns the new length (0 when the generator has a longer
// cycle or moves nothing).
int64_t as_involution(int64_t *g, int64_t len, int64_t *longest) {
  // In cycle form each cycle ends by repeating its first element. 3 8 3 5 9 5 holds the cycles (3
  // 8) and (5 9) and becomes 3 8 5 9 with length 4. The first pass only measures.
  int64_t out = 0, k = 0, max_cycle = 0;
  bool involution = true;
  while (k < len) {
    const int64_t first = g[k];
    int64_t e = k + 1;
    while (e < len && g[e] != first) ++e;
    const int64_t size = e - k;   // distinct elements of the cycle
    if (size > max_cycle) max_cycle = size;
    if (size > 2) involution = false;
    k = e + 1;
  }
  *longest = max_cycle;
  // Leaves the array untouched, because close_involutions still reads such a generator in cycle
  // form.
  if (!involution) return 0;
  k = 0;
  while (k < len) {
    const int64_t first = g[k];
    int64_t e = k + 1;
    while (e < len && g[e] != first) ++e;
    // Writing in place cannot overtake the reading: each kept cycle takes three entries in and
    // puts two out, and both elements are read before the first write. Cycles of one element are
    // dropped here.
    if (e - k == 2) {
      const int64_t a = g[k], b = g[k + 1];
      g[out++] = a < b ? a : b;
      g[out++] = a < b ? b : a;
    }
    k = e + 1;
  }
  // The pair with the smallest column to the front.
  int64_t best = 0;
  for (int64_t p = 2; p < out; p += 2)
    if (g[p] < g[best]) best = p;
  if (best) {
    std::swap(g[0], g[best]);
    std::swap(g[1], g[best + 1]);
  }
  return out;
}

// Whether h (pairs) has exactly one column of each pair moved by the involution
// loaded in perm, and the other way round for g.
bool exchanges_neighbour_row(const int64_t *g, int64_t glen, const int64_t *h, int64_t hlen, const int64_t *perm,
                             int64_t *hperm, uint64_t *work) {
  // An example with g = (1 4)(2 5) and h = (4 7)(5 8): every pair of h has one column that g
  // moves, and every pair of g one that h moves. The rows {1,2}, {4,5}, {7,8} can then be chained.
  // perm must hold g, and hperm has to be the identity on entry and is so again on exit.
  if (glen != hlen) return false;
  for (int64_t k = 0; k < hlen; k += 2) {
    const bool ma = perm[h[k]] != h[k], mb = perm[h[k + 1]] != h[k + 1];
    if (ma == mb) return false;
  }
  for (int64_t k = 0; k < hlen; k += 2) {
    hperm[h[k]] = h[k + 1];
    hperm[h[k + 1]] = h[k];
  }
  bool ok = true;
  for (int64_t k = 0; k < glen && ok; k += 2) {
    const bool ma = hperm[g[k]] != g[k], mb = hperm[g[k + 1]] != g[k + 1];
    ok = ma != mb;
  }
  for (int64_t k = 0; k < hlen; ++k) hperm[h[k]] = h[k];
  *work += 4 * static_cast<uint64_t>(glen + hlen);
  return ok;
}

// Writes an involution into a permutation that is otherwise the identity. unload must get the same
// pairs before the next load, or old exchanges remain and mix with the new ones.
void load(int64_t *perm, const int64_t *g, int64_t len) {
  for (int64_t k = 0; k < len; k += 2) {
    perm[g[k]] = g[k + 1];
    perm[g[k + 1]] = g[k];
  }
}
void unload(int64_t *perm, const int64_t *g, int64_t len) {
  for (int64_t k = 0; k < len; ++k) perm[g[k]] = g[k];
}

// Derived involutions (hidden parameter 2175): products of commuting pairs of
// the generators' involutions, conjugates of one by another, and conjugates
// by the powers of the generators with longer cycles, within the budget of
// the list's limit and 100 entries per column plus 100000.  False after an
// allocation failure.
bool close_involutions(Environment *env, InvolutionList *L, const GeneratorList *list, const int64_t *longest,
                       int32_t c, int64_t *perm, int64_t *hperm, uint64_t *work) {
  // The pairwise step combines only the involutions present at the start. Those it derives are
  // appended behind base and do not take part in it.
  const int64_t base = L->count;
  // With 1001 columns the budget is 100 * 1000 + 100000 = 200000 entries. It is tested between
  // additions, so the last involution accepted may go beyond it.
  const int64_t entry_budget = 100 * static_cast<int64_t>(c - 1) + 100000;
  auto full = [&] { return L->count >= L->limit || L->entries > entry_budget; };
  int64_t *buf = nullptr;
  int64_t buf_cap = 0;
  auto room = [&](int64_t need) {
    if (need <= buf_cap) return true;
    if (!mem_resize_n(env->allocator, &buf, need)) return false;
    buf_cap = need;
    return true;
  };
  bool ok = true;
  for (int64_t gi = 0; gi < base && ok && !full(); ++gi) {
    // Stays valid while the list grows: growing moves the table of pointers, not the pair arrays
    // it points to.
    const int64_t *g = L->pairs[gi];
    const int64_t glen = L->length[gi];
    if (glen > 5000) continue;
    load(perm, g, glen);
    *work += 2 * static_cast<uint64_t>(glen);
    for (int64_t hi = gi + 1; hi < base && ok && !full(); ++hi) {
      const int64_t *h = L->pairs[hi];
      const int64_t hlen = L->length[hi];
      if (hlen > 5000) continue;
      *work += 2 * static_cast<uint64_t>(hlen);
      // Sorts out two cases. If g moves no column of h, the product is merely both exchanges side
      // by side. If each pair of h shares just one column with g and the lengths match, the two
      // are candidates for neighbouring rows, which the chain step joins.
      bool touches = false, chain = hlen == glen;
      for (int64_t k = 0; k < hlen; k += 2) {
        const bool ma = perm[h[k]] != h[k], mb = perm[h[k + 1]] != h[k + 1];
        touches |= ma || mb;
        chain &= ma != mb;
      }
      if (!touches || chain) continue;   // disjoint, or left to the chains
      load(hperm, h, hlen);
      bool commute = true;
      // Testing only h's columns is enough. If g sent a column that h leaves alone to one that h
      // moves, the test would already fail at that second column.
      for (int64_t k = 0; k < hlen && commute; ++k) commute = perm[hperm[h[k]]] == hperm[perm[h[k]]];
      if (!room(glen + hlen)) {
        ok = false;
      } else if (commute) {
        // The product: g's transpositions through h, then h's away from g.
        int64_t n = 0;
        for (int64_t k = 0; k < glen; k += 2) {
          const int64_t a = g[k], b = g[k + 1];
          // The product sends a to hperm[b] and b to hperm[a]. The less-than test lists each
          // transposition from its smaller end only and drops columns that return to themselves.
          // For g = (1 2)(3 4) and h = (1 3)(2 4) the result is (1 4)(2 3).
          if (a < hperm[b]) {
            buf[n++] = a;
            buf[n++] = hperm[b];
          }
          if (b < hperm[a]) {
            buf[n++] = b;
            buf[n++] = hperm[a];
          }
        }
        for (int64_t k = 0; k < hlen; k += 2)
          if (perm[h[k]] == h[k]) {
            buf[n++] = h[k];
            buf[n++] = h[k + 1];
          }
        // offer uses hperm as its identity scratch for the duplicate test, so h has to be unloaded
        // before the call.
        unload(hperm, h, hlen);
        ok = offer(env, L, buf, n, hperm, work);
        continue;
      } else {
        // g conjugated by h, and h by g when that differs.
        for (int64_t k = 0; k < glen; ++k) buf[k] = hperm[g[k]];
        bool other = false;
        // Compares h g h with g h g at the first column of each pair of g. It has to run before h
        // is unloaded, and a difference at one of them is reason enough to offer the second
        // conjugate too.
        for (int64_t k = 0; k < glen && !other; k += 2) other = hperm[perm[hperm[g[k]]]] != perm[hperm[g[k + 1]]];
        unload(hperm, h, hlen);
        ok = offer(env, L, buf, glen, hperm, work);
        if (ok && other && !full()) {
          for (int64_t k = 0; k < hlen; ++k) buf[k] = perm[h[k]];
          ok = offer(env, L, buf, hlen, hperm, work);
        }
        continue;
      }
      // Reached only when buf could not grow; the other two branches unload h themselves before
      // they offer anything.
      unload(hperm, h, hlen);
    }
    unload(perm, g, glen);
  }
  // Conjugates by the generators with a cycle longer than 2, last first.
  for (int64_t k = list->count - 1; k >= 0 && ok && !full(); --k) {
    const int64_t *sg = list->generators[k];
    const int64_t len = list->lengths[k];
    if (longest[k] <= 2 || len > 5000) continue;
    for (int64_t a = 0; a < len;) {
      const int64_t first = sg[a];
      int64_t e = a + 1;
      while (e < len && sg[e] != first) ++e;
      // Here perm holds a whole permutation with longer cycles and not just exchanges. The cycle 2
      // 5 9 2 is loaded as 2 to 5, 5 to 9 and 9 back to 2.
      for (int64_t q = a; q < e; ++q) perm[sg[q]] = q + 1 < e ? sg[q + 1] : first;
      a = e + 1;
    }
    // Each pass also conjugates the results of the pass before, so pass after pass reaches higher
    // powers of the generator. A longest cycle of 3 takes two passes. The end is taken once per
    // pass, so what a pass adds waits for the next one.
    for (int64_t pass = 0; pass + 1 < longest[k] && ok && !full(); ++pass) {
      const int64_t end = L->count;
      for (int64_t t = 0; t < end && ok && !full(); ++t) {
        const int64_t *tau = L->pairs[t];
        const int64_t tlen = L->length[t];
        if (tlen > 5000) continue;
        *work += 2 * static_cast<uint64_t>(tlen);
        bool moved = false;
        for (int64_t q = 0; q < tlen && !moved; ++q) moved = perm[tau[q]] != tau[q];
        if (!moved) continue;
        load(hperm, tau, tlen);
        bool differs = false;
        // The conjugate has the pairs (perm[a], perm[b]). It is the same involution when the
        // loaded one already exchanges these two, and then there is nothing to offer.
        for (int64_t q = 0; q < tlen && !differs; q += 2) differs = hperm[perm[tau[q]]] != perm[tau[q + 1]];
        unload(hperm, tau, tlen);
        if (!differs) continue;
        if (!room(tlen)) {
          ok = false;
          break;
        }
        for (int64_t q = 0; q < tlen; ++q) buf[q] = perm[tau[q]];
        ok = offer(env, L, buf, tlen, hperm, work);
      }
    }
    // Resets every column the generator names. A break out of the loops above also comes through
    // here, so perm leaves as the identity.
    for (int64_t q = 0; q < len; ++q) perm[sg[q]] = sg[q];
  }
  mem_free(env->allocator, &buf);
  return ok;
}

}  // namespace

// Turns generators into patterns and installs them as the problem's group: list the involutions,
// derive more if asked to, sort them by smallest moved column, chain those that link up into rows,
// filter, build. Generators made of exchanges are rewritten in place and their lengths updated, so
// the caller's list is changed.
int sym_group_from_generators(Environment *env, GeneratorList *list, vrnlp *lp, AutomorphismSearch *) {
  WorkCounter *counter = env_counter(env);
  const int32_t c = lp->data->ncols_ext;
  const char *types = lp->data->ctype;
  const double *obj = lp->data->obj;
  uint64_t work = 4 * static_cast<uint64_t>(c) + 3 * static_cast<uint64_t>(list ? list->count : 0);
  InvolutionList inv;
  int64_t *perm = mem_alloc_n<int64_t>(env, c + 1);
  int64_t *hperm = mem_alloc_n<int64_t>(env, c + 1);
  int64_t *bucket = mem_alloc_n<int64_t>(env, c + 2);
  uint8_t *flag = static_cast<uint8_t *>(mem_calloc(env->allocator, static_cast<size_t>(c) + 1, 1));
  const int64_t gens = list ? list->count : 0;
  int64_t *longest = mem_alloc_n<int64_t>(env, gens + 1);
  int64_t *sorted = nullptr;
  SymmetricPatternNode *head = nullptr, **tail = &head;
  int32_t kept = 0;
  int64_t kept_entries = 0;
  int st = 0;
  if (!perm || !hperm || !bucket || !flag || !longest) st = VRNERR_NO_MEMORY;
  const bool closure = env->mip_params->symmetry_involution_closure != 0 && c > 1;
  // No limit while the generators themselves are listed. The lower limit set further down bounds
  // only the derived involutions: if the generators already reach it, none are added.
  inv.limit = INT64_MAX;
  if (!st) {
    for (int32_t j = 0; j <= c; ++j) perm[j] = hperm[j] = j;
    // Involutions from the generators, last generator first.
    for (int64_t k = gens - 1; k >= 0 && !st; --k) {
      const int64_t len = as_involution(list->generators[k], list->lengths[k], &longest[k]);
      if (len < 2) continue;
      list->lengths[k] = len;
      if (sym_add_involution(env, &inv, list->generators[k], len, 0, hperm) < 0) st = VRNERR_NO_MEMORY;
    }
  }
  if (!st && closure && inv.count > 0) {
    // The hash over the listed involutions, then the derived ones.
    inv.limit = std::min<int64_t>(c - 1, 2100000000);
    // For 5000 columns the limit is 4999 and the table gets 9998 buckets; small problems get at
    // least 1021. Each bucket is set to -1 before use, as 0 is a valid involution number.
    inv.buckets = std::max<int64_t>(1021, 2 * std::min<int64_t>(inv.limit, 1 << 24));
    inv.head = mem_alloc_n<int64_t>(env, inv.buckets);
    if (!inv.head || !mem_resize_n(env->allocator, &inv.next, std::max<int64_t>(inv.capacity, 1))) {
      st = VRNERR_NO_MEMORY;
    } else {
      for (int64_t b = 0; b < inv.buckets; ++b) inv.head[b] = -1;
      for (int64_t k = 0; k < inv.count; ++k) {
        const int64_t b = sym_hash_involution(inv.pairs[k], inv.length[k], inv.buckets);
        inv.next[k] = inv.head[b];
        inv.head[b] = k;
      }
      work += 5 * static_cast<uint64_t>(inv.count);
      if (!close_involutions(env, &inv, list, longest, c, perm, hperm, &work)) st = VRNERR_NO_MEMORY;
    }
  }
  uint8_t *taken = !st ? static_cast<uint8_t *>(mem_calloc(env->allocator, static_cast<size_t>(inv.count) + 1, 1))
                       : nullptr;
  sorted = !st ? mem_alloc_n<int64_t>(env, inv.count + 1) : nullptr;
  if (!st && (!taken || !sorted)) st = VRNERR_NO_MEMORY;
  if (!st) {
    // Counting sort by the smallest moved column.
    for (int32_t j = 0; j <= c + 1; ++j) bucket[j] = 0;
    // Counts one slot to the right, sums up, and lets the starts serve as cursors, as
    // sym_build_group does. After the shift back, the involutions with smallest moved column b lie
    // in sorted from bucket[b] up to bucket[b + 1], in their listing order.
    for (int64_t k = 0; k < inv.count; ++k) ++bucket[inv.pairs[k][0] + 1];
    for (int32_t j = 0; j <= c; ++j) bucket[j + 1] += bucket[j];
    for (int64_t k = 0; k < inv.count; ++k) sorted[bucket[inv.pairs[k][0]]++] = k;
    for (int32_t j = c; j > 0; --j) bucket[j] = bucket[j - 1];
    bucket[0] = 0;
  }
  // Chains into patterns.
  int64_t *rows = nullptr;   // rows of the pattern under construction, row after row
  int64_t rows_cap = 0;
  for (int64_t q = 0; q < inv.count && !st; ++q) {
    const int64_t gi = sorted[q];
    // An involution takes part in one chain at most, and it stays taken even if the filters reject
    // that chain.
    if (taken[gi]) continue;
    taken[gi] = 1;
    const int64_t *g = inv.pairs[gi];
    const int64_t glen = inv.length[gi], t = glen / 2;
    int64_t nrows = 2;
    auto ensure = [&](int64_t need) {
      if (need <= rows_cap) return true;
      int64_t cap = rows_cap < 64 ? 64 : rows_cap;
      while (cap < need) cap *= 2;
      if (!mem_resize_n(env->allocator, &rows, cap)) return false;
      rows_cap = cap;
      return true;
    };
    if (!ensure(2 * t)) {
      st = VRNERR_NO_MEMORY;
      break;
    }
    // Two rows to begin with: the smaller ends of the pairs and, position by position, their
    // partners. (1 4)(2 5) gives {1,2} and {4,5}.
    for (int64_t k = 0; k < t; ++k) {
      rows[k] = g[2 * k];
      rows[t + k] = g[2 * k + 1];
    }
    // Follow the chain: an involution exchanging the last row with a new one.
    const int64_t *cur = g;
    int64_t curlen = glen;
    for (;;) {
      load(perm, cur, curlen);
      // The next involution has to start where the last row does: cur's smallest column has the
      // partner b, and only the bucket of b is searched. As b exceeds cur's own smallest column,
      // these columns rise along the chain and the search must end.
      const int64_t b = cur[1];
      int64_t found = -1;
      for (int64_t z = bucket[b]; z < bucket[b + 1] && found < 0; ++z) {
        const int64_t hi = sorted[z];
        if (taken[hi] || inv.length[hi] != glen) continue;
        const int64_t *h = inv.pairs[hi];
        if (!exchanges_neighbour_row(cur, curlen, h, inv.length[hi], perm, hperm, &work)) continue;
        // The new involution must move every column of the last row.
        bool all = true;
        load(hperm, h, glen);
        const int64_t *last = rows + (nrows - 1) * t;
        // The exchange test also accepts an involution that shares columns with an earlier row.
        // Demanding that the whole last row moves makes the new row a full one.
        for (int64_t k = 0; k < t && all; ++k) all = hperm[last[k]] != last[k];
        unload(hperm, h, glen);
        if (all) found = hi;
      }
      // Runs before the exits from the loop, so perm is the identity again for the next chain
      // however this one ends.
      unload(perm, cur, curlen);
      if (found < 0) break;
      if (!ensure((nrows + 1) * t)) {
        st = VRNERR_NO_MEMORY;
        break;
      }
      const int64_t *h = inv.pairs[found];
      load(hperm, h, glen);
      // Taken only after ensure, since growing the array may move it. Sending the last row through
      // h keeps the positions in step: {4,5} with h = (4 7)(5 8) gives {7,8}.
      const int64_t *last = rows + (nrows - 1) * t;
      for (int64_t k = 0; k < t; ++k) rows[nrows * t + k] = hperm[last[k]];
      unload(hperm, h, glen);
      ++nrows;
      taken[found] = 1;
      cur = h;
      curlen = glen;
    }
    if (st) break;
    // Filters: a non-continuous column in the first row, equal objectives
    // position by position, no column twice.
    bool ok = false;
    // ok starts false and needs one non-continuous column in the first row to turn true. Without
    // type information each chain is dropped here.
    for (int64_t k = 0; k < t && !ok; ++k) ok = types && types[rows[k]] != 'C';
    // Comparing neighbouring rows costs one pass, but tolerances can add up from the first row to
    // the last.
    for (int64_t rr = 1; rr < nrows && ok; ++rr)
      for (int64_t k = 0; k < t && ok; ++k) ok = std::fabs(obj[rows[rr * t + k]] - obj[rows[(rr - 1) * t + k]]) <= kSame;
    for (int64_t k = 0; k < nrows * t && ok; ++k) {
      if (flag[rows[k]]) ok = false;
      flag[rows[k]] = 1;
    }
    // Clears the flags of all the rows' columns, including those that a stopped loop did not
    // reach, so the next chain starts with zeros.
    for (int64_t k = 0; k < nrows * t; ++k) flag[rows[k]] = 0;
    work += 3 * static_cast<uint64_t>(nrows * t);
    if (!ok) continue;
    auto *node = static_cast<SymmetricPatternNode *>(mem_calloc(env->allocator, 1, sizeof(SymmetricPatternNode)));
    auto *pat = static_cast<SymmetricPattern *>(mem_calloc(env->allocator, 1, sizeof(SymmetricPattern)));
    int32_t *entries = mem_alloc_n<int32_t>(env, nrows * t);
    if (!node || !pat || !entries) {
      mem_free(env->allocator, &node);
      mem_free(env->allocator, &pat);
      mem_free(env->allocator, &entries);
      st = VRNERR_NO_MEMORY;
      break;
    }
    for (int64_t k = 0; k < nrows * t; ++k) entries[k] = static_cast<int32_t>(rows[k]);
    pat->rows = static_cast<int32_t>(nrows);
    pat->row_length = static_cast<int32_t>(t);
    pat->entries = entries;
    node->pattern = pat;
    *tail = node;
    tail = &node->next;
    ++kept;
    kept_entries += nrows * t;
  }
  clk_charge(counter, work);
  // Called with no patterns kept as well, which then just removes the previous group. The build
  // copies what it needs, so the list can be freed right after, on success and on failure.
  if (!st) st = sym_create_group(env, lp, head, kept, kept_entries);
  while (head) {
    SymmetricPatternNode *next = head->next;
    mem_free(env->allocator, &head->pattern->entries);
    mem_free(env->allocator, &head->pattern);
    mem_free(env->allocator, &head);
    head = next;
  }
  mem_free(env->allocator, &rows);
  mem_free(env->allocator, &perm);
  mem_free(env->allocator, &hperm);
  mem_free(env->allocator, &bucket);
  mem_free(env->allocator, &flag);
  // Frees the derived copies only; the arrays that belong to the generator list remain with it.
  free_involutions(env, &inv);
  mem_free(env->allocator, &taken);
  mem_free(env->allocator, &longest);
  mem_free(env->allocator, &sorted);
  return st;
}

// ---------------------------------------------------------------------------
// Symmetric pattern finder

int sym_compare_column_keys(char type1, int32_t count1, char type2, int32_t count2, double lb1, double ub1,
                            double lb2, double ub2) {
  if (type1 != type2) return type1 < type2 ? -1 : 1;
  if (count1 != count2) return count1 > count2 ? -1 : 1;
  if (std::fabs(lb1 - lb2) > 2e-10) return lb1 < lb2 ? -1 : 1;
  if (std::fabs(ub1 - ub2) > 2e-10) return ub1 < ub2 ? -1 : 1;
  return 0;
}

int sym_compare_row_keys(char sense1, int32_t count1, char sense2, int32_t count2, double rhs1, double rhs2) {
  if (sense1 != sense2) return sense1 < sense2 ? -1 : 1;
  if (count1 != count2) return count1 < count2 ? -1 : 1;
  if (std::fabs(rhs1 - rhs2) > kSame) return rhs1 < rhs2 ? -1 : 1;
  return 0;
}

// The vectors have to be equally long and sorted the same way, as entries are compared place by
// place. The key decides before the value does.
int sym_compare_vectors(int64_t length, const int32_t *ikeys1, const double *dkeys1, const int32_t *ikeys2,
                        const double *dkeys2) {
  for (int64_t k = 0; k < length; ++k) {
    if (ikeys1[k] != ikeys2[k]) return ikeys1[k] < ikeys2[k] ? -1 : 1;
    if (std::fabs(dkeys1[k] - dkeys2[k]) > kSame) return dkeys1[k] < dkeys2[k] ? -1 : 1;
  }
  return 0;
}

uint64_t sym_sort_entries(int64_t n, int32_t *payload, int32_t *ikeys, double *dkeys) {
  uint64_t work = 0;
  // For 10 entries the gaps are 5, 2 and 1; the last is a plain insertion sort. Values within the
  // tolerance are not exchanged, so entries that compare equal do not move past each other. A null
  // payload is allowed when only the keys and values matter.
  for (int64_t gap = n / 2; gap > 0; gap /= 2)
    for (int64_t i = gap; i < n; ++i)
      for (int64_t j = i; j >= gap; j -= gap) {
        work += 3;
        const bool greater =
            ikeys[j - gap] != ikeys[j] ? ikeys[j - gap] > ikeys[j] : dkeys[j - gap] - dkeys[j] > kSame;
        if (!greater) break;
        std::swap(ikeys[j - gap], ikeys[j]);
        std::swap(dkeys[j - gap], dkeys[j]);
        if (payload) std::swap(payload[j - gap], payload[j]);
      }
  return work;
}

namespace {

// One orientation of the filtered matrix: lines (columns or rows) with their
// entries (the other orientation's index, value) and a class per line.
struct Lines {
  int32_t count = 0;
  int64_t *begin = nullptr;   // [count + 1]
  int32_t *index = nullptr;   // [entries] the other side's index
  double *value = nullptr;    // [entries]
  // Overwritten at each refinement with the current classes of the other side. It is sorted
  // together with index and value, so an entry stays whole although its place within the line
  // changes.
  int32_t *key = nullptr;     // [entries] class of the other side (refinement scratch)
  int32_t *cls = nullptr;     // [count] class of each line
  int32_t *order = nullptr;   // [count] lines sorted by class
};

void free_lines(Environment *env, Lines *l) {
  mem_free(env->allocator, &l->begin);
  mem_free(env->allocator, &l->index);
  mem_free(env->allocator, &l->value);
  mem_free(env->allocator, &l->key);
  mem_free(env->allocator, &l->cls);
  mem_free(env->allocator, &l->order);
}

bool alloc_lines(Environment *env, Lines *l, int32_t count, int64_t entries) {
  l->count = count;
  // Zeroed because the row starts are built by counting into them. A false return leaves what was
  // allocated for free_lines.
  l->begin = static_cast<int64_t *>(mem_calloc(env->allocator, static_cast<size_t>(count) + 1, sizeof(int64_t)));
  l->index = mem_alloc_n<int32_t>(env, entries + 1);
  l->value = mem_alloc_n<double>(env, entries + 1);
  l->key = mem_alloc_n<int32_t>(env, entries + 1);
  l->cls = mem_alloc_n<int32_t>(env, count + 1);
  l->order = mem_alloc_n<int32_t>(env, count + 1);
  return l->begin && l->index && l->value && l->key && l->cls && l->order;
}

// Halving-gap shell sort of n items with greater(a, b) telling whether a must
// follow b; charges units per comparison.
template <class Greater>
void shell_sort(int32_t *items, int64_t n, Greater greater, WorkCounter *counter, uint64_t units) {
  uint64_t work = 0;
  for (int64_t gap = n / 2; gap > 0; gap /= 2)
    for (int64_t i = gap; i < n; ++i)
      for (int64_t j = i; j >= gap; j -= gap) {
        work += units;
        if (!greater(items[j - gap], items[j])) break;
        std::swap(items[j - gap], items[j]);
      }
  clk_charge(counter, work);
}

// Sorts each line's entries by (key, value) (a halving-gap shell sort in
// place, three units per comparison), then each class run of the lines by
// their entry vectors, splitting where neighbours differ; classes are
// renumbered in order.  scratch holds count entries.  Returns the class count.
int32_t refine_lines(Lines *l, const int32_t *other_cls, int32_t *scratch, WorkCounter *counter) {
  uint64_t work = 0;
  for (int32_t a = 0; a < l->count; ++a) {
    const int64_t b0 = l->begin[a], n = l->begin[a + 1] - b0;
    int32_t *key = l->key + b0, *idx = l->index + b0;
    double *val = l->value + b0;
    // An entry is known here by the class of the other side's line and not by its index. That is
    // what lets two columns compare equal although they meet different rows.
    for (int64_t e = 0; e < n; ++e) key[e] = other_cls[idx[e]];
    work += sym_sort_entries(n, idx, key, val);
  }
  clk_charge(counter, work);
  auto compare = [&](int32_t x, int32_t y) {
    const int64_t lx = l->begin[x + 1] - l->begin[x], ly = l->begin[y + 1] - l->begin[y];
    if (lx != ly) return lx < ly ? -1 : 1;
    clk_charge(counter, 4 * static_cast<uint64_t>(lx));
    return sym_compare_vectors(lx, l->key + l->begin[x], l->value + l->begin[x], l->key + l->begin[y],
                               l->value + l->begin[y]);
  };
  int32_t classes = 0;
  int32_t s = 0;
  while (s < l->count) {
    int32_t e = s + 1;
    while (e < l->count && l->cls[l->order[e]] == l->cls[l->order[s]]) ++e;
    shell_sort(l->order + s, e - s, [&](int32_t x, int32_t y) { return compare(x, y) > 0; }, counter, 5);
    for (int32_t q = s; q < e; ++q) {
      // Numbers rise at each difference inside a run and once more after the run, so they stay
      // dense. Old classes 0,0,0,1 with the third line differing become 0,0,1,2, and 3 is
      // returned. Classes are only split and never merged, so an unchanged count means unchanged
      // classes.
      if (q > s && compare(l->order[q - 1], l->order[q]) != 0) ++classes;
      scratch[q] = classes;
    }
    ++classes;
    s = e;
  }
  for (int32_t q = 0; q < l->count; ++q) l->cls[l->order[q]] = scratch[q];
  return classes;
}

}  // namespace

namespace {

// The work arrays of the pattern step.
struct PatternWork {
  int32_t *group = nullptr;      // [n] group of each column, -1 none
  uint8_t *used = nullptr;       // [n] column used in an earlier attempt
  int64_t *owner = nullptr;      // [m] 0 free, 1 + g owned by group g, above that a shared row's number
  // Must be all zero between uses. It serves in turn for the seed row search, as the order array
  // of vector_ids and for the tallies per id and group, and each of these clears what it wrote.
  int32_t *row_count = nullptr;  // [m] scratch counts
  int32_t *rows = nullptr;       // [m] rows touched in the attempt (owned or shared)
  int32_t *members = nullptr;    // [n] group members, group after group (capacity e each)
  int32_t *size = nullptr;       // [n] members per group
  int32_t *items = nullptr;      // [n] scratch list
  int64_t *vbeg = nullptr;       // [n + 1] vector starts of the items
  int32_t *vkey = nullptr;       // [nz] vector keys
  double *vval = nullptr;        // [nz] vector values
  int32_t *id = nullptr;         // [max(n, m)] refined ids
  int32_t *base = nullptr;       // [max(n, m)] base classes of the items
};

void free_pattern_work(Environment *env, PatternWork *w) {
  mem_free(env->allocator, &w->group);
  mem_free(env->allocator, &w->used);
  mem_free(env->allocator, &w->owner);
  mem_free(env->allocator, &w->row_count);
  mem_free(env->allocator, &w->rows);
  mem_free(env->allocator, &w->members);
  mem_free(env->allocator, &w->size);
  mem_free(env->allocator, &w->items);
  mem_free(env->allocator, &w->vbeg);
  mem_free(env->allocator, &w->vkey);
  mem_free(env->allocator, &w->vval);
  mem_free(env->allocator, &w->id);
  mem_free(env->allocator, &w->base);
}

// Ids of the items by (base class, sorted vector): equal ids for equal pairs.
void vector_ids(PatternWork *w, int32_t count, const int32_t *base, WorkCounter *counter) {
  // Sort each item's vector.
  uint64_t work = 0;
  for (int32_t q = 0; q < count; ++q)
    work += sym_sort_entries(w->vbeg[q + 1] - w->vbeg[q], nullptr, w->vkey + w->vbeg[q], w->vval + w->vbeg[q]);
  auto compare = [&](int32_t a, int32_t b) {
    if (base[a] != base[b]) return base[a] < base[b] ? -1 : 1;
    const int64_t la = w->vbeg[a + 1] - w->vbeg[a], lb = w->vbeg[b + 1] - w->vbeg[b];
    if (la != lb) return la < lb ? -1 : 1;
    work += 4 * static_cast<uint64_t>(la);
    return sym_compare_vectors(la, w->vkey + w->vbeg[a], w->vval + w->vbeg[a], w->vkey + w->vbeg[b],
                               w->vval + w->vbeg[b]);
  };
  int32_t *order = w->row_count;   // scratch of at least count entries
  for (int32_t q = 0; q < count; ++q) order[q] = q;
  shell_sort(order, count, [&](int32_t a, int32_t b) { return compare(a, b) > 0; }, counter, 5);
  int32_t next = 0;
  for (int32_t q = 0; q < count; ++q) {
    // Ids are dense, start at 0 and follow the base class first. Neighbours in sorted order are
    // compared with tolerance, so equal means equal to the neighbour.
    if (q > 0 && compare(order[q - 1], order[q]) != 0) ++next;
    w->id[order[q]] = next;
  }
  // row_count was only borrowed; the zeros are put back for its other users.
  for (int32_t q = 0; q < count; ++q) order[q] = 0;
  clk_charge(counter, work);
}

}  // namespace

namespace {

// The locals of sym_find_symmetric_patterns that the pattern step of one
// class shares (by reference).
struct PatternFrame {
  Environment *&env;
  const ProblemData *&d;
  const int32_t &n;
  const int32_t &m;
  WorkCounter *&counter;
  Lines &C;
  Lines &R;
  PatternWork &w;
  int &st;
  int32_t *&scratch;
  SymmetricPatternNode **&tail;
  int32_t &kept;
  int64_t &kept_entries;
  // Runs on across all classes, which gives every shared row a number of its own.
  int64_t &shared_count;
  template <class TypeOf>
  void pattern_of_class(int32_t &s, const TypeOf &type_of);
};

// The pattern step of sym_find_symmetric_patterns for the class that starts
// at position s of the column order (s moves past it): the seed row, one
// group per seed column grown through the rows it owns, the groups' members
// and owned rows compared by class and vector, and the pattern kept; its
// rows free again and its members used.
template <class TypeOf>
void PatternFrame::pattern_of_class(int32_t &s, const TypeOf &type_of) {
  int32_t e = s + 1;
  while (e < n && C.cls[C.order[e]] == C.cls[C.order[s]]) ++e;
  int32_t nc = 0;
  // Borrows scratch for the candidate columns. Their last use is the seed loop; a later step
  // writes member positions into the same array.
  int32_t *cols = scratch;
  for (int32_t q = s; q < e; ++q)
    if (!w.used[C.order[q]]) cols[nc++] = C.order[q];
  // Advances before the first return, so the caller's loop makes progress whatever comes of this
  // class.
  s = e;
  if (nc < 2) return;
  // a. The first row (in order of first touch) holding the fewest (2 or more).
  int32_t touched = 0;
  for (int32_t q = 0; q < nc; ++q)
    for (int64_t x = C.begin[cols[q]]; x < C.begin[cols[q] + 1]; ++x)
      if (w.row_count[C.index[x]]++ == 0) w.rows[touched++] = C.index[x];
  int32_t seed_row = -1, f = 0;
  for (int32_t t = 0; t < touched; ++t) {
    const int32_t c = w.row_count[w.rows[t]];
    // Two is the least that gives two rows to exchange. The strict comparison keeps the first row
    // touched among equals, so the result depends only on the order of the data.
    if (c >= 2 && (seed_row < 0 || c < f)) {
      seed_row = w.rows[t];
      f = c;
    }
  }
  for (int32_t t = 0; t < touched; ++t) w.row_count[w.rows[t]] = 0;
  clk_charge(counter, 2 * static_cast<uint64_t>(touched));
  if (seed_row < 0) return;
  // b. Seeds: the class's columns in that row, one group each.
  const int32_t cap = n / f;
  int32_t nrows = 0;   // rows owned or shared in this attempt
  bool abort = false;
  auto own_rows_of = [&](int32_t c, int32_t g) {
    for (int64_t x = C.begin[c]; x < C.begin[c + 1]; ++x) {
      const int32_t i = C.index[x];
      int64_t &o = w.owner[i];
      if (o == 0) {
        o = 1 + g;
        w.rows[nrows++] = i;
      } else if (o <= f && o != 1 + g) {
        o = static_cast<int64_t>(n) + m + (++shared_count);
      }
    }
  };
  int32_t g0 = 0;
  for (int32_t q = 0; q < nc && g0 < f; ++q) {
    const int32_t c = cols[q];
    bool in = false;
    for (int64_t x = C.begin[c]; x < C.begin[c + 1] && !in; ++x) in = C.index[x] == seed_row;
    if (!in) continue;
    w.group[c] = g0;
    w.size[g0] = 1;
    w.members[static_cast<int64_t>(g0) * cap] = c;
    ++g0;
  }
  // Runs after all seeds are placed. The seed row is taken by group 0 and turns shared as soon as
  // group 1 meets it, so the groups do not grow into each other through it.
  for (int32_t g = 0; g < f; ++g) own_rows_of(w.members[static_cast<int64_t>(g) * cap], g);
  // c. Growth through the owned rows.
  for (int32_t t = 0; t < nrows && !abort; ++t) {
    const int32_t i = w.rows[t];
    const int64_t o = w.owner[i];
    if (o < 1 || o > f) continue;   // shared by now
    const int32_t g = static_cast<int32_t>(o - 1);
    for (int64_t x = R.begin[i]; x < R.begin[i + 1] && !abort; ++x) {
      const int32_t c = R.index[x];
      // A column of another group or of an earlier attempt in an owned row means that the groups
      // are not separate, so the attempt ends here.
      if (w.used[c] || (w.group[c] >= 0 && w.group[c] != g)) {
        abort = true;
      } else if (w.group[c] < 0) {
        if (w.size[g] == cap) {
          abort = true;
        } else {
          w.group[c] = g;
          w.members[static_cast<int64_t>(g) * cap + w.size[g]++] = c;
          own_rows_of(c, g);
        }
      }
    }
    clk_charge(counter, 3 * static_cast<uint64_t>(R.begin[i + 1] - R.begin[i]));
  }
  // d. Equal groups whose positions agree by class and vector.
  const int32_t L = w.size[0];
  for (int32_t g = 1; g < f && !abort; ++g) abort = w.size[g] != L;
  if (!abort) {
    int32_t count = 0;
    int64_t at = 0;
    // Items are laid out group after group, so member k of group g has the id at g * L + k. The
    // steps below index by that.
    for (int32_t g = 0; g < f; ++g)
      for (int32_t k = 0; k < L; ++k) {
        const int32_t c = w.members[static_cast<int64_t>(g) * cap + k];
        w.items[count] = c;
        w.vbeg[count] = at;
        for (int64_t x = C.begin[c]; x < C.begin[c + 1]; ++x) {
          const int32_t i = C.index[x];
          const int64_t o = w.owner[i];
          // An owned row is known by its class, as each group has its own counterpart. A shared
          // row is known by its own number, so columns at one position must meet the very same
          // shared row with the same coefficient.
          w.vkey[at] = o >= 1 && o <= f ? R.cls[i] : static_cast<int32_t>(o);
          w.vval[at++] = C.value[x];
        }
        ++count;
      }
    w.vbeg[count] = at;
    for (int32_t q = 0; q < count; ++q) w.base[q] = C.cls[w.items[q]];
    vector_ids(&w, count, w.base, counter);
    // Members of each group ordered by their ids.
    for (int32_t g = 0; g < f; ++g) {
      int32_t *mem = w.members + static_cast<int64_t>(g) * cap;
      int32_t *ids = w.id + static_cast<int64_t>(g) * L;
      // Insertion sort that moves the members along with their ids. Afterwards position k means
      // the same in every group, and the patterns' rows are written in that order.
      for (int32_t a = 1; a < L; ++a)
        for (int32_t b = a; b > 0 && ids[b] < ids[b - 1]; --b) {
          std::swap(ids[b], ids[b - 1]);
          std::swap(mem[b], mem[b - 1]);
        }
    }
    for (int32_t k = 0; k < L && !abort; ++k)
      for (int32_t g = 1; g < f && !abort; ++g) abort = w.id[static_cast<int64_t>(g) * L + k] != w.id[k];
  }
  // e. The owned rows: by class and (position, value) vector, equally many per group.
  if (!abort) {
    for (int32_t g = 0; g < f; ++g)
      for (int32_t k = 0; k < L; ++k) scratch[w.members[static_cast<int64_t>(g) * cap + k]] = 0;
    // Position of each member (scratch is column-indexed here).
    for (int32_t g = 0; g < f; ++g)
      for (int32_t k = 0; k < L; ++k) scratch[w.members[static_cast<int64_t>(g) * cap + k]] = k;
    int32_t count = 0;
    int64_t at = 0;
    // Reuses items, whose column list is no longer needed once the members have been compared.
    int32_t *row_group = w.items;   // group of each collected row
    for (int32_t t = 0; t < nrows; ++t) {
      const int32_t i = w.rows[t];
      const int64_t o = w.owner[i];
      if (o < 1 || o > f) continue;
      w.vbeg[count] = at;
      for (int64_t x = R.begin[i]; x < R.begin[i + 1]; ++x) {
        // Positions replace column numbers, so rows of different groups compare equal when they
        // have the same values at the same places in their groups.
        w.vkey[at] = scratch[R.index[x]];
        w.vval[at++] = R.value[x];
      }
      row_group[count] = static_cast<int32_t>(o - 1);
      w.base[count] = R.cls[i];
      ++count;
    }
    w.vbeg[count] = at;
    if (count > 0) {
      vector_ids(&w, count, w.base, counter);
      // Equally many rows of every id in every group.
      int32_t ids = 0;
      for (int32_t q = 0; q < count; ++q) ids = std::max(ids, w.id[q] + 1);
      // Tallies in row_count (zero between uses): id * f + group.
      if (static_cast<int64_t>(ids) * f <= std::max(n, m)) {
        for (int32_t q = 0; q < count; ++q) ++w.row_count[w.id[q] * f + row_group[q]];
        for (int32_t q = 0; q < ids && !abort; ++q)
          for (int32_t g = 1; g < f && !abort; ++g) abort = w.row_count[q * f + g] != w.row_count[q * f];
        for (int32_t q = 0; q < ids * f; ++q) w.row_count[q] = 0;
      } else {
        abort = true;
      }
    }
  }
  // f. The pattern: one row per group.
  if (!abort) {
    const int32_t *g0m = w.members;
    // Looking at both ends is enough, because members are sorted by id, ids follow the classes,
    // and classes follow the type character. Continuous columns fall between 'B' and 'I': a 'B'
    // would be first and an 'I' last.
    const bool integral = type_of(g0m[0]) != 'C' || type_of(g0m[L - 1]) != 'C';
    if (integral) {
      bool excluded = false;
      // Groups can match in matrix, bounds and type yet differ in the objective. Such a pattern is
      // listed but not counted, and sym_build_group passes over it by the same flag.
      for (int32_t g = 1; g < f && !excluded; ++g)
        for (int32_t k = 0; k < L && !excluded; ++k)
          excluded = std::fabs(d->obj[w.members[static_cast<int64_t>(g) * cap + k]] - d->obj[g0m[k]]) > kSame;
      auto *node = static_cast<SymmetricPatternNode *>(mem_calloc(env->allocator, 1, sizeof(SymmetricPatternNode)));
      auto *pat = static_cast<SymmetricPattern *>(mem_calloc(env->allocator, 1, sizeof(SymmetricPattern)));
      int32_t *entries = mem_alloc_n<int32_t>(env, static_cast<int64_t>(f) * L);
      if (!node || !pat || !entries) {
        mem_free(env->allocator, &node);
        mem_free(env->allocator, &pat);
        mem_free(env->allocator, &entries);
        st = VRNERR_NO_MEMORY;
      } else {
        for (int32_t g = 0; g < f; ++g)
          for (int32_t k = 0; k < L; ++k)
            entries[static_cast<int64_t>(g) * L + k] = w.members[static_cast<int64_t>(g) * cap + k];
        *pat = SymmetricPattern{excluded ? 1 : 0, f, L, entries};
        node->pattern = pat;
        *tail = node;
        tail = &node->next;
        if (!excluded) {
          ++kept;
          kept_entries += static_cast<int64_t>(f) * L;
        }
      }
    }
  }
  // g. Rows free again, members used.
  for (int32_t t = 0; t < nrows; ++t) w.owner[w.rows[t]] = 0;
  for (int32_t g = 0; g < f; ++g)
    for (int32_t k = 0; k < w.size[g]; ++k) {
      const int32_t c = w.members[static_cast<int64_t>(g) * cap + k];
      w.used[c] = 1;
      w.group[c] = -1;
    }
}

}  // namespace

// Splits columns and rows into classes by refinement and looks for patterns within the column
// classes. With a null result pointer the patterns become the problem's group; otherwise nothing
// is installed and at most a message is printed.
int sym_find_symmetric_patterns(Environment *env, vrnlp *lp, int *result) {
  if (result) *result = 0;
  if (!lp_is_valid(lp)) return VRNERR_NULL_POINTER;
  // The classes are drawn from the linear rows, bounds, types and objective only. With other kinds
  // of constraints an exchange found there need not map the problem onto itself, so such problems
  // are passed over and keep the group they have.
  if (lp_is_qp(lp) || lp_is_qcp(lp) || lp_has_qp_data(lp) || lp_has_node_qcp(lp) || lp->data->indicators ||
      lp->data->gconstrs || lp->data->sos)
    return 0;
  if (int st = lp_prepare_query(env, lp)) return st;
  const ProblemData *d = lp->data;
  const int32_t n = d->ncols_ext, m = d->nrows;
  if (n < 12 || m < 6) return 0;
  lp_unscale_temporarily(env, lp);
  WorkCounter *counter = env_counter(env);
  // Without types each column counts as continuous, and then no pattern can pass the integrality
  // test.
  auto type_of = [&](int32_t j) { return d->ctype ? d->ctype[j] : 'C'; };
  // The filtered copies.
  int64_t nz = 0;
  // Counts with the same threshold that the copy below applies; the two have to match, since the
  // arrays are sized by this count.
  for (int32_t j = 0; j < n; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) nz += std::fabs(d->matval[k]) > 1e-13;
  Lines C, R;
  PatternWork w;
  int st = alloc_lines(env, &C, n, nz) && alloc_lines(env, &R, m, nz) ? 0 : VRNERR_NO_MEMORY;
  int32_t *scratch = !st ? mem_alloc_n<int32_t>(env, std::max(n, m) + 1) : nullptr;
  if (!st && !scratch) st = VRNERR_NO_MEMORY;
  SymmetricPatternNode *head = nullptr, **tail = &head;
  int32_t kept = 0;
  int64_t kept_entries = 0;
  // Turns true only when refinement leaves classes with more than one member on both sides. Until
  // then the problem's present group is not touched.
  bool install = false;
  if (!st) {
    int64_t at = 0;
    for (int32_t j = 0; j < n; ++j) {
      C.begin[j] = at;
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
        if (std::fabs(d->matval[k]) > 1e-13) {
          C.index[at] = d->matind[k];
          C.value[at++] = d->matval[k];
          ++R.begin[d->matind[k] + 1];
        }
    }
    C.begin[n] = at;
    for (int32_t i = 0; i < m; ++i) R.begin[i + 1] += R.begin[i];
    // A fill counter per row leaves the row starts as they are: with a start of 5, the second
    // entry of a row goes to 6. Columns are visited in ascending order, so each row lists them
    // ascending as well.
    for (int32_t i = 0; i < m; ++i) scratch[i] = 0;
    for (int32_t j = 0; j < n; ++j)
      for (int64_t e = C.begin[j]; e < C.begin[j + 1]; ++e) {
        const int32_t i = C.index[e];
        const int64_t p = R.begin[i] + scratch[i]++;
        R.index[p] = j;
        R.value[p] = C.value[e];
      }
    clk_charge(counter, 4 * static_cast<uint64_t>(nz));
    // Initial classes.
    auto ccount = [&](int32_t j) { return static_cast<int32_t>(C.begin[j + 1] - C.begin[j]); };
    auto rcount = [&](int32_t i) { return static_cast<int32_t>(R.begin[i + 1] - R.begin[i]); };
    for (int32_t j = 0; j < n; ++j) C.order[j] = j;
    auto ckey = [&](int32_t a, int32_t b) {
      return sym_compare_column_keys(type_of(a), ccount(a), type_of(b), ccount(b), d->lb[a], d->ub[a], d->lb[b],
                                     d->ub[b]);
    };
    shell_sort(C.order, n, [&](int32_t a, int32_t b) { return ckey(a, b) > 0; }, counter, 6);
    int32_t kc = 0;
    for (int32_t q = 0; q < n; ++q) {
      if (q > 0 && ckey(C.order[q - 1], C.order[q]) != 0) ++kc;
      C.cls[C.order[q]] = kc;
    }
    ++kc;
    for (int32_t i = 0; i < m; ++i) R.order[i] = i;
    auto rkey = [&](int32_t a, int32_t b) {
      return sym_compare_row_keys(d->sense[a], rcount(a), d->sense[b], rcount(b), d->rhs[a], d->rhs[b]);
    };
    shell_sort(R.order, m, [&](int32_t a, int32_t b) { return rkey(a, b) > 0; }, counter, 6);
    int32_t kr = 0;
    for (int32_t q = 0; q < m; ++q) {
      if (q > 0 && rkey(R.order[q - 1], R.order[q]) != 0) ++kr;
      R.cls[R.order[q]] = kr;
    }
    ++kr;
    // With every column or every row in a class of its own, nothing can be exchanged.
    bool patterns = kc < n && kr < m;
    // Refinement until the classes stay.
    while (patterns) {
      const int32_t c2 = refine_lines(&C, R.cls, scratch, counter);
      if (c2 == n) patterns = false;
      if (!patterns || c2 == kc) break;
      kc = c2;
      const int32_t r2 = refine_lines(&R, C.cls, scratch, counter);
      if (r2 == m) patterns = false;
      if (!patterns || r2 == kr) break;
      kr = r2;
    }
    if (patterns) {
      install = true;
      w.group = mem_alloc_n<int32_t>(env, n);
      // The marks, owners and counts have to start at zero, because the pattern step reads them
      // before it writes them. The groups start at -1 instead, as 0 is a valid group.
      w.used = static_cast<uint8_t *>(mem_calloc(env->allocator, static_cast<size_t>(n), 1));
      w.owner = static_cast<int64_t *>(mem_calloc(env->allocator, static_cast<size_t>(m), sizeof(int64_t)));
      w.row_count = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, m)), 4));
      w.rows = mem_alloc_n<int32_t>(env, m);
      w.members = mem_alloc_n<int32_t>(env, n);
      w.size = mem_alloc_n<int32_t>(env, n);
      // Sized for columns and rows alike, since the pattern step collects first the one and then
      // the other in it.
      w.items = mem_alloc_n<int32_t>(env, std::max(n, m));
      w.vbeg = mem_alloc_n<int64_t>(env, std::max(n, m) + 1);
      w.vkey = mem_alloc_n<int32_t>(env, nz + 1);
      w.vval = mem_alloc_n<double>(env, nz + 1);
      w.id = mem_alloc_n<int32_t>(env, std::max(n, m));
      w.base = mem_alloc_n<int32_t>(env, std::max(n, m));
      if (!w.base || !w.group || !w.used || !w.owner || !w.row_count || !w.rows || !w.members || !w.size || !w.items ||
          !w.vbeg || !w.vkey || !w.vval || !w.id)
        st = VRNERR_NO_MEMORY;
      for (int32_t j = 0; j < n && !st; ++j) w.group[j] = -1;
    }
    // The pattern step, class by class.
    int64_t shared_count = 0;
    PatternFrame pf{env, d, n, m, counter, C, R, w, st, scratch, tail, kept, kept_entries, shared_count};
    for (int32_t s = 0; s < n && patterns && !st;) {
      pf.pattern_of_class(s, type_of);
    }
  }
  if (!st && install) {
    if (!result) {
      // Runs with no pattern kept as well and then clears the old group. Only patterns that are
      // not excluded are in the count, as the build expects.
      st = sym_create_group(env, lp, head, kept, kept_entries);
    } else if (env->lp_params->presolve_outcome_messages && kept > 0) {
      if (kept > 1) msg_printf(env, env->channel_ptr[2], "%lld symmetric patterns found.\n", static_cast<long long>(kept));
      else msg_printf(env, env->channel_ptr[2], "One symmetric pattern found.\n");
    }
  }
  while (head) {
    SymmetricPatternNode *next = head->next;
    mem_free(env->allocator, &head->pattern->entries);
    mem_free(env->allocator, &head->pattern);
    mem_free(env->allocator, &head);
    head = next;
  }
  free_pattern_work(env, &w);
  free_lines(env, &C);
  free_lines(env, &R);
  mem_free(env->allocator, &scratch);
  return st;
}

// Carries upper bounds over to symmetric columns. The return value is the number of pairs, and
// with one or more of them both arrays pass to the caller. A count of 0 leaves both pointers null,
// whether there was nothing to spread or an allocation failed.
int64_t sym_spread_fixings(Environment *env, const SymmetryGroup *group, const double *threshold,
                           const int32_t *value, int32_t n, double cutoff, const double *lower, const double *upper,
                           const char *ctype, int32_t **images, double **bounds) {
  *images = nullptr;
  *bounds = nullptr;
  // Columns beyond the group's own range have no occurrences to look up, and those beyond n have
  // no bounds here.
  const int32_t c = std::min(n, group->column_count);
  int32_t *inputs = mem_alloc_n<int32_t>(env, c + 1);
  int32_t *out = mem_alloc_n<int32_t>(env, group->column_count + 1);
  int64_t *ends = mem_alloc_n<int64_t>(env, c + 1);
  double *to = mem_alloc_n<double>(env, group->column_count + 1);
  int64_t count = 0;
  if (inputs && out && ends && to) {
    int32_t k = 0;
    // Takes integer columns that reach the cutoff, are not fixed, would really be lowered, and
    // occur in a pattern. A column with bounds 0 and 1 and value 0 qualifies; an image 7 of it is
    // then returned with the bound 0.
    for (int32_t j = 0; j < c; ++j)
      if ((ctype[j] == 'B' || ctype[j] == 'I') && threshold[j] >= cutoff && upper[j] - lower[j] > 1e-10 &&
          upper[j] - value[j] > 1e-10 && group->column_start[j] < group->column_start[j + 1])
        inputs[k++] = j;
    clk_charge(env_counter(env), static_cast<uint64_t>(c));
    // The exchanges whose rows agree on both bounds at every position: they
    // map the problem at these bounds onto itself, so the image of a fixing
    // is as valid as the fixing.
    if (k > 0 && !sym_orbit_images(env, group, lower, upper, nullptr, nullptr, k, inputs, out, ends, nullptr)) {
      // Not reset per input, since ends are cumulative. An image is listed once, with the value of
      // the first input that reached it, even if it is an input itself.
      int64_t q = 0;
      for (int32_t i = 0; i < k; ++i) {
        const double v = value[inputs[i]];
        for (; q < ends[i]; ++q)
          if (upper[out[q]] > v + 1e-10) {
            // Compacts in place: count never exceeds q, so no image is overwritten before it has
            // been read.
            out[count] = out[q];
            to[count++] = v;
          }
      }
      clk_charge(env_counter(env), static_cast<uint64_t>(q));
    }
  }
  mem_free(env->allocator, &inputs);
  mem_free(env->allocator, &ends);
  if (count > 0) {
    *images = out;
    *bounds = to;
  } else {
    mem_free(env->allocator, &out);
    mem_free(env->allocator, &to);
  }
  return count;
}
