// workvec: packed vectors and work vectors.
//
// Every loop here is a plain sequential loop in a fixed order, so results are
// bit-identical from run to run; reductions (sums, dot products) add in list
// order on the list path and in position order on the dense path.  The test
// that chooses the list path and the charge of each path are those of the
// table in workvec.h; all divisions there are truncating int divisions.
#include "runtime/workvec.h"

#include <cmath>
#include <cstring>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"

namespace {

// Rounds up to a multiple of 16: 20 becomes 32, and 32 stays 32.
inline size_t round16(size_t bytes) { return (bytes + 15) & ~static_cast<size_t>(15); }

// Drops zero and negative amounts, since a negative one would turn into a huge unsigned charge.
inline void charge(WorkCounter *counter, int64_t units) {
  if (units > 0) clk_charge(counter, static_cast<uint64_t>(units));
}

// List tests of the operations (L >= 0 is part of each).
inline bool list_for_clear(int L, int D) { return L >= 0 && L < D / 3; }
// Halving and division by 3 truncate before the comparison. With D = 10 and L = 7, both sides are
// 3, so this test picks the dense path while list_loose picks the list. A negative L means there
// is no list and fails both tests.
inline bool list_strict(int L, int D) { return L >= 0 && L / 2 < D / 3; }  // sum of squares, axpy
inline bool list_loose(int L, int D) { return L >= 0 && L / 2 <= D / 3; }  // add, copy, scale, dot

}  // namespace

// ---- block sizes

size_t util_packed_vector_bytes(int64_t n) {
  // The rounded index part comes first because attach_packed places the values right after it. For
  // n = 5 that is 32 + 48 = 80 bytes, with the values at offset 32.
  return round16(4 * static_cast<size_t>(n)) + round16(8 * static_cast<size_t>(n));
}

size_t util_work_vector_bytes(int64_t n) {
  return round16(4 * static_cast<size_t>(n)) + round16(8 * static_cast<size_t>(n));
}

// Values of 16 bytes each already fill a multiple of 16, so only the index part is rounded.
size_t util_packed_vector_bytes_q(int64_t n) {
  return round16(4 * static_cast<size_t>(n)) + 16 * static_cast<size_t>(n);
}

// ---- WorkVector life cycle

int util_alloc_work_vector(Environment *env, WorkVector *v, int n) {
  // The fields are reset before anything can fail, so an error return leaves an empty vector with
  // null arrays.
  v->dimension = 0;
  v->listed = 0;
  v->positions = nullptr;
  v->values = nullptr;
  if (n < 0) return VRNERR_NO_MEMORY;
  // At least one entry is requested, so a null result means failure even when n is 0.
  size_t entries = n > 0 ? static_cast<size_t>(n) : 1;
  Allocator *a = env->allocator;
  v->positions = static_cast<int *>(mem_alloc(a, entries * sizeof(int)));
  // The values must start at zero because listed = 0 promises that no position is nonzero. The
  // positions may stay uninitialised, since only the first listed entries are read.
  v->values = static_cast<double *>(mem_calloc(a, entries, sizeof(double)));
  if (v->positions == nullptr || v->values == nullptr) {
    mem_free(a, &v->positions);
    mem_free(a, &v->values);
    return VRNERR_NO_MEMORY;
  }
  v->dimension = n;
  return 0;
}

void util_attach_work_vector(WorkVector *v, void *block, int n) {
  v->dimension = n;
  // The contents of the block are unknown, so -1 marks the list as unusable. Operations then scan
  // the whole dimension, and the first util_clear_work_vector zeroes all of it and makes the list
  // usable.
  v->listed = -1;
  if (block == nullptr) {
    v->positions = nullptr;
    v->values = nullptr;
    return;
  }
  unsigned char *b = static_cast<unsigned char *>(block);
  v->positions = reinterpret_cast<int *>(b);
  // The offset matches util_work_vector_bytes, so the block must hold at least that many bytes for
  // the same n.
  v->values = reinterpret_cast<double *>(b + round16(4 * static_cast<size_t>(n)));
}

// Frees the two arrays separately, which fits vectors from util_alloc_work_vector. In an attached
// vector the values point into the middle of the caller's block and are no allocation of their
// own.
void util_free_work_vector(Environment *env, WorkVector *v) {
  mem_free(env->allocator, &v->positions);
  mem_free(env->allocator, &v->values);
  v->dimension = 0;
  v->listed = 0;
}

// ---- PackedVector life cycle

int util_alloc_packed_vector(Environment *env, PackedVector *v, int n) {
  v->count = 0;
  v->indices = nullptr;
  v->values = nullptr;
  if (n < 0) return VRNERR_NO_MEMORY;
  size_t entries = n > 0 ? static_cast<size_t>(n) : 1;
  Allocator *a = env->allocator;
  // Neither array is zeroed: with count = 0 no entry is read before it has been written.
  v->values = static_cast<double *>(mem_alloc(a, entries * sizeof(double)));
  v->indices = static_cast<int *>(mem_alloc(a, entries * sizeof(int)));
  if (v->indices == nullptr || v->values == nullptr) {
    mem_free(a, &v->indices);
    mem_free(a, &v->values);
    return VRNERR_NO_MEMORY;
  }
  return 0;
}

namespace {

// An empty packed vector of either value type whose n indices start the block
// and whose values follow from the next 16-byte boundary (both null without a block).
template <class V>
void attach_packed(V *v, void *block, int n) {
  v->count = 0;
  if (block == nullptr) {
    v->indices = nullptr;
    v->values = nullptr;
    return;
  }
  unsigned char *b = static_cast<unsigned char *>(block);
  v->indices = reinterpret_cast<int *>(b);
  // The value type is taken from V, so both packed vector types share this one layout.
  v->values = reinterpret_cast<decltype(v->values)>(b + round16(4 * static_cast<size_t>(n)));
}

}  // namespace

void util_attach_packed_vector(PackedVector *v, void *block, int n) { attach_packed(v, block, n); }

void util_attach_packed_vector_q(PackedVectorQ *v, void *block, int n) { attach_packed(v, block, n); }

void util_free_packed_vector(Environment *env, PackedVector *v) {
  if (v == nullptr) return;
  mem_free(env->allocator, &v->indices);
  mem_free(env->allocator, &v->values);
  v->count = 0;
}

void util_clear_packed_vector(PackedVector *v) { v->count = 0; }

void util_clear_packed_vector_q(PackedVectorQ *v) { v->count = 0; }

// Overwrites the first entry, so the arrays need room for at least one.
void util_set_unit_packed_vector(PackedVector *v, int i) {
  v->count = 1;
  v->indices[0] = i;
  v->values[0] = 1.0;
}

// The caller must have left room for one more entry. An index already present is not merged but
// gets a second entry.
void util_append_packed_vector(PackedVector *v, int index, double value) {
  v->indices[v->count] = index;
  v->values[v->count] = value;
  v->count += 1;
}

// ---- WorkVector operations

void util_clear_work_vector(WorkVector *v, WorkCounter *counter) {
  int L = v->listed, D = v->dimension;
  // An empty list means the values are already zero, so there is no work and no charge.
  if (L == 0) return;
  // Clearing through the list is right only if it names every nonzero position. With D = 30, a
  // list of 9 is cleared entry by entry for 18 units, while a list of 10 leads to a full memset
  // for 30.
  if (list_for_clear(L, D)) {
    for (int k = 0; k < L; ++k) v->values[v->positions[k]] = 0.0;
    charge(counter, 2 * static_cast<int64_t>(L));
  } else {
    if (D > 0) std::memset(v->values, 0, static_cast<size_t>(D) * sizeof(double));
    charge(counter, D);
  }
  v->listed = 0;
}

// Needs a usable list (listed >= 0) and a position not yet on it. A duplicate would be counted
// twice by the list paths of the sums and scaled twice by util_scale_work_vector.
void util_push_work_vector(WorkVector *v, int position, double value) {
  v->values[position] = value;
  v->positions[v->listed] = position;
  v->listed += 1;
}

// Rebuilds the list from the values in ascending position order, whatever state the old list was
// in. Use it after values were written directly or the list was marked unusable; listed positions
// whose value has become zero drop out.
double *util_relist_work_vector(WorkVector *v, WorkCounter *counter) {
  int D = v->dimension, L = 0;
  const double *x = v->values;
  int *pos = v->positions;
  for (int p = 0; p < D; ++p) {
    if (!(x[p] == 0.0)) pos[L++] = p;   // NaN counts as nonzero
  }
  v->listed = L;
  charge(counter, static_cast<int64_t>(L) + D);
  return v->values;
}

// Moves the listed positions with a nonzero flag to the front by swapping from both ends, and
// returns how many there are. The order within each group is not kept. For positions 4, 7, 9 with
// flags 0, 1, 1, one swap gives 9, 7, 4 and the result is 2.
int util_partition_work_vector(WorkVector *v, const int *flags, WorkCounter *counter) {
  int L = v->listed;
  int *pos = v->positions;
  int l = 0, r = L - 1;
  for (;;) {
    while (l < L && flags[pos[l]] != 0) ++l;
    while (r >= 1 && flags[pos[r]] == 0) --r;
    if (l >= r) break;
    int t = pos[l];
    pos[l] = pos[r];
    pos[r] = t;
    ++l;
    --r;
  }
  // Comes to 2L when the two ends cross, and to 2L - 2 when r stops at 0 with l still there, that
  // is, when a non-empty list has no flagged entry. An empty list gives 0.
  charge(counter, 2 * (static_cast<int64_t>(L) + l - r) - 2);
  return l;
}

double util_sum_squares_work_vector(const WorkVector *v, WorkCounter *counter) {
  int L = v->listed, D = v->dimension;
  const double *x = v->values;
  double s = 0.0;
  // The two paths may add in different orders and so round differently. Changing this test can
  // change the last bits of the result as well as the charge.
  if (list_strict(L, D)) {
    for (int k = 0; k < L; ++k) {
      double t = x[v->positions[k]];
      s += t * t;
    }
    charge(counter, 2 * static_cast<int64_t>(L));
  } else {
    for (int p = 0; p < D; ++p) s += x[p] * x[p];
    charge(counter, D);
  }
  return s;
}

double util_max_abs_work_vector(const WorkVector *v, WorkCounter *counter) {
  int L = v->listed, D = v->dimension;
  const double *x = v->values;
  double m = 0.0;
  // This operation has its own threshold: with D = 10 a list of up to 5 entries is used.
  if (L >= 0 && L <= D / 2) {
    for (int k = 0; k < L; ++k) {
      double t = std::fabs(x[v->positions[k]]);
      // A NaN fails this comparison, so it is passed over and does not become the maximum.
      if (t > m) m = t;
    }
    charge(counter, 2 * static_cast<int64_t>(L));
  } else {
    for (int p = 0; p < D; ++p) {
      double t = std::fabs(x[p]);
      if (t > m) m = t;
    }
    charge(counter, D);
  }
  return m;
}

void util_axpy_work_vector(double *y, const WorkVector *v, WorkCounter *counter, double a) {
  int L = v->listed, D = v->dimension;
  const double *x = v->values;
  // The list path leaves y untouched at unlisted positions, which is correct because their values
  // are zero.
  if (list_strict(L, D)) {
    for (int k = 0; k < L; ++k) {
      int p = v->positions[k];
      y[p] += a * x[p];
    }
    charge(counter, 4 * static_cast<int64_t>(L));
  } else {
    for (int p = 0; p < D; ++p) y[p] += a * x[p];
    charge(counter, 2 * static_cast<int64_t>(D));
  }
}

namespace {

// y[p] += f(x[p]) over the vector: through its list while the list is loose
// enough (3 units an entry), else over the whole dimension (2 units an entry).
template <class F>
void add_each(double *y, const WorkVector *v, WorkCounter *counter, F f) {
  int L = v->listed, D = v->dimension;
  const double *x = v->values;
  if (list_loose(L, D)) {
    for (int k = 0; k < L; ++k) {
      int p = v->positions[k];
      // Unlisted positions are skipped here, so f must map zero to zero for both paths to agree.
      // The identity and the absolute value do.
      y[p] += f(x[p]);
    }
    charge(counter, 3 * static_cast<int64_t>(L));
  } else {
    for (int p = 0; p < D; ++p) y[p] += f(x[p]);
    charge(counter, 2 * static_cast<int64_t>(D));
  }
}

}  // namespace

void util_add_work_vector(double *y, const WorkVector *v, WorkCounter *counter) {
  add_each(y, v, counter, [](double e) { return e; });
}

void util_add_abs_work_vector(double *y, const WorkVector *v, WorkCounter *counter) {
  add_each(y, v, counter, [](double e) { return std::fabs(e); });
}

void util_copy_work_vector(double *y, const WorkVector *v, WorkCounter *counter) {
  int L = v->listed, D = v->dimension;
  const double *x = v->values;
  if (list_loose(L, D)) {
    // Unlisted positions must read as zero in y, so it is cleared before the listed values are
    // written. That needs y to be a different array from v->values on this path.
    if (D > 0) std::memset(y, 0, static_cast<size_t>(D) * sizeof(double));
    for (int k = 0; k < L; ++k) {
      int p = v->positions[k];
      y[p] = x[p];
    }
    charge(counter, D + 3 * static_cast<int64_t>(L));
  } else {
    // memmove allows y to overlap the source, and copying onto itself is skipped, though it is
    // still charged.
    if (D > 0 && y != x) std::memmove(y, x, static_cast<size_t>(D) * sizeof(double));
    charge(counter, 2 * static_cast<int64_t>(D));
  }
}

void util_scale_work_vector(WorkVector *v, WorkCounter *counter, double a) {
  int L = v->listed, D = v->dimension;
  double *x = v->values;
  if (list_loose(L, D)) {
    // The list is left as it is, so scaling by 0 keeps positions listed whose value is now zero.
    // Such entries cost time but do no harm.
    for (int k = 0; k < L; ++k) x[v->positions[k]] *= a;
    charge(counter, 2 * static_cast<int64_t>(L));
  } else {
    for (int p = 0; p < D; ++p) x[p] *= a;
    charge(counter, D);
  }
}

double util_dot_work_vector(const WorkVector *v, const double *y, WorkCounter *counter) {
  int L = v->listed, D = v->dimension;
  const double *x = v->values;
  double s = 0.0;
  // With D = 30 the list is used up to L = 21 (21 / 2 = 10, 30 / 3 = 10) and charged 63; L = 22
  // goes dense and is charged 60.
  if (list_loose(L, D)) {
    for (int k = 0; k < L; ++k) {
      int p = v->positions[k];
      s += x[p] * y[p];
    }
    charge(counter, 3 * static_cast<int64_t>(L));
  } else {
    for (int p = 0; p < D; ++p) s += x[p] * y[p];
    charge(counter, 2 * static_cast<int64_t>(D));
  }
  return s;
}

// ---- PackedVector operations

void util_copy_packed_vector(PackedVector *dst, const PackedVector *src, WorkCounter *counter) {
  int C = src->count;
  // Copying a vector onto itself moves nothing but is charged like any other copy. The target
  // needs room for C entries.
  if (C > 0 && dst != src) {
    std::memmove(dst->indices, src->indices, static_cast<size_t>(C) * sizeof(int));
    std::memmove(dst->values, src->values, static_cast<size_t>(C) * sizeof(double));
  }
  dst->count = C;
  charge(counter, 4 * static_cast<int64_t>(C));
}

// Fills the gap with the last entry, so the order changes. A loop that removes while walking
// upward must look at k again, because an unvisited entry may now be there.
void util_remove_packed_entry(PackedVector *v, int k) {
  v->count -= 1;
  v->indices[k] = v->indices[v->count];
  v->values[k] = v->values[v->count];
}

// Deletes the indices a..b and closes the gap in the numbering. With a = 2 and b = 4, indices 1,
// 3, 6 become 1, 3 and the charge is 3 + 4 * 2 = 11.
void util_cut_range_packed_vector(PackedVector *v, int a, int b, WorkCounter *counter) {
  int C = v->count, kept = 0;
  int shift = b - a + 1;
  for (int k = 0; k < C; ++k) {
    int i = v->indices[k];
    if (i >= a && i <= b) continue;
    // Compacts in place: kept never passes k, so no unread entry is overwritten.
    v->indices[kept] = i > b ? i - shift : i;
    v->values[kept] = v->values[k];
    ++kept;
  }
  v->count = kept;
  charge(counter, C + 4 * static_cast<int64_t>(kept));
}

void util_renumber_packed_vector(PackedVector *v, const int *deleted, const int *new_index,
                                 WorkCounter *counter) {
  int C = v->count, kept = 0;
  for (int k = 0; k < C; ++k) {
    int i = v->indices[k];
    // A mark of -1 in deleted drops the entry; with any other mark it moves to new_index[i]. Both
    // arrays are indexed by the old number.
    if (deleted[i] == -1) continue;
    v->indices[kept] = new_index[i];
    v->values[kept] = v->values[k];
    ++kept;
  }
  v->count = kept;
  charge(counter, 4 * static_cast<int64_t>(C) + 4 * static_cast<int64_t>(kept));
}

double util_drop_small_packed_vector(PackedVector *v, double *smallest, WorkCounter *counter,
                                     double tolerance) {
  int C = v->count, kept = 0;
  // If nothing survives, these starting values are the answer: 0 is returned and *smallest becomes
  // 1e75.
  double largest = 0.0, least = 1e75;
  for (int k = 0; k < C; ++k) {
    double x = v->values[k];
    double m = std::fabs(x);
    // A magnitude equal to the tolerance is dropped too. A NaN fails the test and is kept, but
    // enters neither largest nor least.
    if (m <= tolerance) continue;
    if (m > largest) largest = m;
    if (m < least) least = m;
    v->indices[kept] = v->indices[k];
    v->values[kept] = x;
    ++kept;
  }
  v->count = kept;
  if (smallest != nullptr) *smallest = least;
  charge(counter, C + 4 * static_cast<int64_t>(kept));
  return largest;
}

// Scans every entry because the indices need not be sorted; an empty vector gives -1.
int util_max_index_packed_vector(const PackedVector *v, WorkCounter *counter) {
  int best = -1;
  for (int k = 0; k < v->count; ++k) best = v->indices[k] > best ? v->indices[k] : best;
  charge(counter, v->count);
  return best;
}

// Entries that repeat an index add up in y, whereas in util_scatter_packed_vector the last one
// wins.
void util_add_packed_vector(double *y, const PackedVector *v, WorkCounter *counter) {
  for (int k = 0; k < v->count; ++k) y[v->indices[k]] += v->values[k];
  charge(counter, 3 * static_cast<int64_t>(v->count));
}

void util_scatter_add_packed_vector(double *y, const PackedVector *v, WorkCounter *counter,
                                    double a) {
  for (int k = 0; k < v->count; ++k) y[v->indices[k]] += a * v->values[k];
  charge(counter, 3 * static_cast<int64_t>(v->count));
}

void util_scatter_add_packed_vector_q(long double *y, const PackedVector *v, WorkCounter *counter,
                                      double a) {
  // Both factors are widened before the multiplication, so the product is not rounded to double on
  // its way into y.
  long double aq = a;
  for (int k = 0; k < v->count; ++k) {
    long double t = aq * static_cast<long double>(v->values[k]);
    y[v->indices[k]] += t;
  }
  charge(counter, 3 * static_cast<int64_t>(v->count));
}

// Writes just the listed positions and leaves the rest of y as it was, so a caller wanting a full
// dense copy must clear y first.
void util_scatter_packed_vector(double *y, const PackedVector *v, WorkCounter *counter) {
  for (int k = 0; k < v->count; ++k) y[v->indices[k]] = v->values[k];
  charge(counter, 3 * static_cast<int64_t>(v->count));
}

// Replaces the contents of v with the nonzeros of x in ascending index order. The arrays need room
// for as many entries as x has nonzeros, at most n.
void util_gather_packed_vector(PackedVector *v, const double *x, int n, WorkCounter *counter) {
  int c = 0;
  for (int i = 0; i < n; ++i) {
    if (!(x[i] == 0.0)) {   // NaN counts as nonzero
      v->indices[c] = i;
      v->values[c] = x[i];
      ++c;
    }
  }
  v->count = c;
  // A negative n scans nothing and counts as 0. Five values with two nonzeros cost 5 + 2 * 2 = 9
  // units.
  charge(counter, static_cast<int64_t>(n > 0 ? n : 0) + 2 * static_cast<int64_t>(c));
}

// The entry count does not change, so scaling by 0 leaves explicit zeros;
// util_drop_small_packed_vector can remove them.
void util_scale_packed_vector(PackedVector *v, WorkCounter *counter, double a) {
  for (int k = 0; k < v->count; ++k) v->values[k] *= a;
  charge(counter, v->count);
}

double util_sum_squares_packed_vector(const PackedVector *v, WorkCounter *counter) {
  double s = 0.0;
  for (int k = 0; k < v->count; ++k) s += v->values[k] * v->values[k];
  charge(counter, v->count);
  return s;
}

double util_dot_packed_vector(const PackedVector *v, const double *y, WorkCounter *counter) {
  double s = 0.0;
  for (int k = 0; k < v->count; ++k) s += v->values[k] * y[v->indices[k]];
  charge(counter, 3 * static_cast<int64_t>(v->count));
  return s;
}

// Returns 0 for an empty vector and passes over NaN values, as util_max_abs_work_vector does.
double util_max_abs_packed_vector(const PackedVector *v, WorkCounter *counter) {
  double m = 0.0;
  for (int k = 0; k < v->count; ++k) {
    double t = std::fabs(v->values[k]);
    if (t > m) m = t;
  }
  charge(counter, v->count);
  return m;
}

double util_max_abs_packed_vector_q(const PackedVectorQ *v, WorkCounter *counter) {
  double m = 0.0;
  for (int k = 0; k < v->count; ++k) {
    // Each value is narrowed to double before the comparison, so the result is the largest of the
    // rounded magnitudes.
    double t = std::fabs(static_cast<double>(v->values[k]));
    if (t > m) m = t;
  }
  charge(counter, v->count);
  return m;
}
