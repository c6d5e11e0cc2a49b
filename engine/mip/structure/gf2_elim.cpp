// gf2_elim: sparse LU factorization over GF(2) (layout in gf2_elim.h).
#include "mip/structure/gf2_elim.h"

#include <algorithm>
#include <cstring>

#include "runtime/runtime.h"

namespace {

// Solves sparse linear systems modulo 2 by taking rows from a heap, eliminating and substituting
// back. The builder functions fill the row storage and derive the column storage from it;
// gf2_solve then makes a work state, lets gf2_factor take the rows one at a time, and reads the
// solution off the pivot rows in reverse. gf2_eliminate changes both storages together and calls
// gf2_ensure_room before a line grows, which can move that line or reallocate its storage.
// Factoring works in place, so the matrix and the parity array hold the reduced system afterwards.
WorkCounter *counter_of(Environment *env) { return env ? env_counter(env) : clk_get_default_counter(); }
inline void charge(WorkCounter *c, int64_t units) {
  if (c && units > 0) clk_charge(c, static_cast<uint64_t>(units));
}
inline size_t r16(size_t b) { return (b + 15) & ~static_cast<size_t>(15); }

// Removes value v from the line [start, end) of a storage: the line's last
// entry takes its place.  Returns the positions passed.
int64_t remove_from_line(int32_t *store, int64_t start, int64_t *end, int32_t v) {
  // Filling the hole from the end keeps the line compact without shifting, so the order within a
  // line is not preserved. A value that is not there leaves the line unchanged and costs its full
  // length.
  for (int64_t q = start; q < *end; ++q) {
    if (store[q] != v) continue;
    store[q] = store[*end - 1];
    --*end;
    return q - start + 1;
  }
  return *end - start;
}

}  // namespace

int gf2_create_matrix(Environment *env, int m, int n, int64_t capacity, Gf2Matrix **out) {
  *out = nullptr;
  if (m < 0 || n < 0 || capacity < 0) return 1004;
  const size_t M = static_cast<size_t>(m), N = static_cast<size_t>(n);
  // The header and the eight index arrays share one block; the sizes here must match the take()
  // calls below. Each array is rounded up to 16 bytes (m = 3 gives 12, hence 16), which keeps the
  // 64-bit arrays aligned after the 32-bit ones.
  const size_t bytes = r16(sizeof(Gf2Matrix)) + 2 * r16(4 * M) + 2 * r16(4 * N) + 2 * r16(8 * M) + 2 * r16(8 * N);
  auto *block = static_cast<char *>(mem_alloc(env->allocator, bytes));
  if (!block) return 1001;
  auto *a = reinterpret_cast<Gf2Matrix *>(block);
  std::memset(static_cast<void *>(a), 0, sizeof(*a));
  char *p = block + r16(sizeof(Gf2Matrix));
  auto take = [&](size_t b) {
    char *q = p;
    p += r16(b);
    return q;
  };
  a->rows = m;
  a->cols = n;
  a->rowNext = reinterpret_cast<int32_t *>(take(4 * M));
  a->rowPrev = reinterpret_cast<int32_t *>(take(4 * M));
  a->colNext = reinterpret_cast<int32_t *>(take(4 * N));
  a->colPrev = reinterpret_cast<int32_t *>(take(4 * N));
  a->rowStart = reinterpret_cast<int64_t *>(take(8 * M));
  a->rowEnd = reinterpret_cast<int64_t *>(take(8 * M));
  a->colStart = reinterpret_cast<int64_t *>(take(8 * N));
  a->colEnd = reinterpret_cast<int64_t *>(take(8 * N));
  for (int i = 0; i < m; ++i) a->rowNext[i] = i + 1 < m ? i + 1 : -1, a->rowPrev[i] = i - 1, a->rowStart[i] = 0,
                              a->rowEnd[i] = 0;
  for (int j = 0; j < n; ++j) a->colNext[j] = j + 1 < n ? j + 1 : -1, a->colPrev[j] = j - 1, a->colStart[j] = 0,
                              a->colEnd[j] = 0;
  a->rowHead = m > 0 ? 0 : -1;
  a->rowTail = m - 1;
  a->colHead = n > 0 ? 0 : -1;
  a->colTail = n - 1;
  // The two storages are allocated apart from the block because they are resized later. A capacity
  // of 0 still gets one slot, so the null test below never judges a zero-length request.
  const int64_t cap = std::max<int64_t>(capacity, 1);
  a->rowStore = mem_alloc_n<int32_t>(env, cap);
  a->colStore = mem_alloc_n<int32_t>(env, cap);
  a->rowCapacity = a->colCapacity = cap;
  if (!a->rowStore || !a->colStore) {
    gf2_free_matrix(env, &a);
    return 1001;
  }
  charge(counter_of(env), 4 * (static_cast<int64_t>(m) + n));
  *out = a;
  return 0;
}

void gf2_free_matrix(Environment *env, Gf2Matrix **matrix_p) {
  Gf2Matrix *a = *matrix_p;
  if (!a) return;
  // The storages go first, since their pointers live in the block that is released last.
  if (a->rowStore) mem_free_env(env, &a->rowStore);
  if (a->colStore) mem_free_env(env, &a->colStore);
  mem_free_env(env, matrix_p);
}

int gf2_create_lu_state(Environment *env, int m, int n, Gf2LuState **out) {
  *out = nullptr;
  const size_t bytes = r16(sizeof(Gf2LuState)) + r16(4 * static_cast<size_t>(std::max(m, 1))) +
                       r16(static_cast<size_t>(std::max(n, 1)));
  auto *block = static_cast<char *>(mem_alloc(env->allocator, bytes));
  if (!block) return 1001;
  auto *s = reinterpret_cast<Gf2LuState *>(block);
  s->pivotCount = 0;
  s->pivotOrder = reinterpret_cast<int32_t *>(block + r16(sizeof(Gf2LuState)));
  s->colFlag = reinterpret_cast<uint8_t *>(block + r16(sizeof(Gf2LuState)) + r16(4 * static_cast<size_t>(std::max(m, 1))));
  // gf2_eliminate takes a nonzero flag to mean "column of the pivot row", so the flags must start
  // at zero. pivotOrder needs no such clearing: gf2_factor writes an entry before gf2_solve reads
  // it.
  std::memset(s->colFlag, 0, static_cast<size_t>(std::max(n, 1)));
  int st = 0;
  s->heap = util_create_indexed_heap(env, std::max(m, 1), &st);
  if (!s->heap) {
    mem_free_env(env, &block);
    return st ? st : 1001;
  }
  charge(counter_of(env), n / 8);
  *out = s;
  return 0;
}

void gf2_free_lu_state(Environment *env, Gf2LuState **state_p) {
  Gf2LuState *s = *state_p;
  if (!s) return;
  util_free_indexed_heap(env, &s->heap);
  mem_free_env(env, state_p);
}

// Makes sure that line k can take `needed` more entries. Its room ends where the next line in
// storage order starts, or at the capacity for the last line; a line without enough room is moved
// behind the tail. Callers must pass needed <= elbow and must read the line's start, its end and
// the storage pointer again afterwards.
int gf2_ensure_room(Environment *env, int32_t *next, int32_t *prev, int32_t *head, int32_t *tail, int64_t *start,
                    int64_t *end, int32_t **storage, int64_t *capacity, int line, int64_t needed, int64_t elbow) {
  const int k = line;
  const bool last = next[k] < 0;
  if (last ? end[k] + needed <= *capacity : end[k] + needed <= start[next[k]]) return 0;
  const int64_t len = end[k] - start[k];
  // Without growth more than len + 2 * elbow slots are free, so after the gap and the line itself
  // more than elbow remain. With capacity 20, tail end 10, len 3 and elbow 2, the line moves to
  // 12..15 and has 5 slots behind it.
  if (*capacity - end[*tail] <= len + 2 * elbow) {
    const int64_t want = elbow + 2 * *capacity;
    if (want > (int64_t{1} << 62) - 5) return 1001;
    if (!mem_resize_n(env->allocator, storage, want)) return 1001;
    *capacity = want;
  }
  // The last line had fewer than `needed` slots left, so the branch above has enlarged the storage
  // and the line can stay where it is.
  if (last) return 0;
  // Unlink k and move it behind the tail, b slots after the former last line.
  const int p = prev[k], q = next[k];
  // Once k is unlinked, its old slots count as room of its predecessor, whose limit is now the
  // start of q.
  if (p >= 0) next[p] = q;
  else *head = q;
  if (q >= 0) prev[q] = p;
  else *tail = p;
  const int64_t dest = end[*tail] + elbow;
  std::memmove(*storage + dest, *storage + start[k], sizeof(int32_t) * static_cast<size_t>(len));
  start[k] = dest;
  end[k] = dest + len;
  prev[k] = *tail;
  next[k] = -1;
  next[*tail] = k;
  *tail = k;
  charge(counter_of(env), len);
  return 0;
}

// Adds pivot row p to every other row that holds column b. With p = {b, x, y} and o = {b, x, z}, b
// and x cancel, z stays and y is filled in, so o becomes {z, y}. Row p keeps its entries, with b
// first, for the back substitution.
int gf2_eliminate(Environment *env, Gf2LuState *state, Gf2Matrix *a, IndexedHeap *heap, uint8_t *parity,
                  double *weights, int p, int b) {
  WorkCounter *wc = counter_of(env);
  uint8_t *flag = state->colFlag;
  int64_t units = 0;
  const int64_t ps = a->rowStart[p], pe = a->rowEnd[p];
  const int64_t c = pe - ps - 1;
  units += 7 * (pe - ps);
  // Pivot column first, flags on the others; p leaves every column line.
  for (int64_t q = ps; q < pe; ++q) {
    const int j = a->rowStore[q];
    if (j == b) std::swap(a->rowStore[q], a->rowStore[ps]);
  }
  for (int64_t q = ps; q < pe; ++q) {
    const int j = a->rowStore[q];
    if (j != b) flag[j] = 1;
    // With p gone from the column lines, the loop over column b meets only rows still in the heap,
    // and later pivots never touch p again.
    units += remove_from_line(a->colStore, a->colStart[j], &a->colEnd[j], p);
  }
  // Every row of column b.
  const int64_t cb = a->colStart[b];
  // These positions stay valid during the loop, because only columns other than b are moved. The
  // line of b is not emptied, but no remaining row holds b afterwards, so b cannot be chosen as a
  // pivot again.
  const int64_t ce = a->colEnd[b];
  for (int64_t t = cb; t < ce; ++t) {
    const int o = a->colStore[t];
    units += 4;
    int64_t w = a->rowStart[o];
    int64_t met = 0;
    for (int64_t q = a->rowStart[o]; q < a->rowEnd[o]; ++q) {
      const int j = a->rowStore[q];
      if (j == b) { units += 2; continue; }
      if (flag[j]) {
        // One plus one is zero: the entry disappears from row o and from its column. The cleared
        // flag tells the fill loop below that this column was already met.
        flag[j] = 0;
        ++met;
        units += 2 + remove_from_line(a->colStore, a->colStart[j], &a->colEnd[j], o);
        continue;
      }
      a->rowStore[w++] = j;
    }
    a->rowEnd[o] = w;
    // Pivot columns that o did not have become new entries: c = 2 with one met leaves f = 1.
    const int64_t f = c - met;
    if (f > 0) {
      if (int st = gf2_ensure_room(env, a->rowNext, a->rowPrev, &a->rowHead, &a->rowTail, a->rowStart, a->rowEnd,
                                   &a->rowStore, &a->rowCapacity, o, f, f))
        return st;
    }
    if (c > 0) {
      units += 3 * c;
      int64_t e = a->rowEnd[o];
      for (int64_t q = a->rowStart[p] + 1; q < a->rowEnd[p]; ++q) {
        const int j = a->rowStore[q];
        if (flag[j]) {
          a->rowStore[e++] = j;
          // Column j can gain at most one entry from each row of b still to come, this one
          // included, so a single move gives it enough room for the whole elimination.
          const int64_t left = ce - t;
          if (int st = gf2_ensure_room(env, a->colNext, a->colPrev, &a->colHead, &a->colTail, a->colStart,
                                       a->colEnd, &a->colStore, &a->colCapacity, j, 1, left)) {
            a->rowEnd[o] = e;
            return st;
          }
          a->colStore[a->colEnd[j]++] = o;
        } else {
          // A column that cancelled gets its flag back, ready for the next row of b.
          flag[j] = 1;
        }
      }
      a->rowEnd[o] = e;
    }
    parity[o] ^= parity[p];
    weights[o] += std::max(0.0, weights[p]);
    // Both the weight and the length of o may have changed, so its heap key must follow or later
    // rows would be taken in the wrong order.
    util_change_key_indexed_heap(heap, o, weights[o] + 1e-4 * static_cast<double>(a->rowEnd[o] - a->rowStart[o]));
  }
  for (int64_t q = a->rowStart[p] + 1; q < a->rowEnd[p]; ++q) flag[a->rowStore[q]] = 0;
  units += 2 * std::max<int64_t>(c, 0);
  charge(wc, units);
  return 0;
}

int gf2_factor(Environment *env, Gf2Matrix *a, Gf2LuState *s, uint8_t *parity, double *weights) {
  WorkCounter *wc = counter_of(env);
  const int m = a->rows;
  util_clear_indexed_heap(s->heap);
  for (int i = 0; i < m; ++i) {
    if (int st = util_insert_indexed_heap(env, s->heap, i,
                                          weights[i] + 1e-4 * static_cast<double>(a->rowEnd[i] - a->rowStart[i])))
      return st;
  }
  int steps = 0;
  int64_t units = 0;
  for (int j = 0; j < m; ++j) {
    // An early stop leaves pivotCount unset by this run; gf2_solve reads the pivot order only when
    // the status is 0.
    if (int st = env ? env_check_termination(env) : 0) {
      charge(wc, units);
      return env_map_stop_status_to_mip(st);
    }
    const int p = s->heap->heap[0];
    util_remove_indexed_heap(s->heap, p, 0.0);
    units += 1 + 3 * (a->rowEnd[p] - a->rowStart[p]);
    int64_t best = 2100000000;
    int col = -1;
    for (int64_t q = a->rowStart[p]; q < a->rowEnd[p]; ++q) {
      const int c = a->rowStore[q];
      // The shortest column means the fewest rows to add the pivot row to. The length counts p
      // itself.
      const int64_t len = a->colEnd[c] - a->colStart[c];
      if (len < best) best = len, col = c;
    }
    if (col >= 0) {
      if (int st = gf2_eliminate(env, s, a, s->heap, parity, weights, p, col)) {
        charge(wc, units);
        return st;
      }
    }
    // An empty row is recorded too, though nothing was eliminated with it: gf2_solve must still
    // check its parity.
    s->pivotOrder[j] = p;
    ++steps;
  }
  s->pivotCount = steps;
  util_clear_indexed_heap(s->heap);
  charge(wc, units + 3 * static_cast<int64_t>(m));
  return 0;
}

int gf2_solve(Environment *env, Gf2Matrix *a, uint8_t *parity, uint8_t *x, int *infeasible, int *unique) {
  if (infeasible) *infeasible = 0;
  if (unique) *unique = 0;
  const int m = a->rows, n = a->cols;
  Gf2LuState *s = nullptr;
  if (int st = gf2_create_lu_state(env, m, n, &s)) return st;
  // All weights are zero and stay so, hence the rows are taken by their current length alone.
  double *w = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(m, 1)), sizeof(double)));
  if (!w) {
    gf2_free_lu_state(env, &s);
    return 1001;
  }
  int st = gf2_factor(env, a, s, parity, w);
  WorkCounter *wc = counter_of(env);
  if (!st) {
    std::memset(x, 0, static_cast<size_t>(n));
    int64_t units = n / 8;
    int pivots = 0;
    bool bad = false;
    // A pivot row holds no pivot column of an earlier step, so going backwards every other pivot
    // value it needs is known. For x0 + x1 = 1 and x1 = 1, the one-entry row is taken first and
    // turns the other into x0 = 0; the result is (0, 1) with 2 pivots, hence unique.
    for (int t = s->pivotCount - 1; t >= 0; --t) {
      units += 5;
      const int p = s->pivotOrder[t];
      const int64_t b = a->rowStart[p], e = a->rowEnd[p];
      if (e == b) {
        // An empty row with parity 1 reads 0 = 1. The loop stops there, leaving x only partly
        // filled.
        if (parity[p]) { bad = true; break; }
        continue;
      }
      uint8_t v = parity[p];
      for (int64_t q = b + 1; q < e; ++q) v ^= x[a->rowStore[q]];
      x[a->rowStore[b]] = v;
      units += 2 * (e - b);
      // Columns that are never a pivot keep the value 0. They are free, so the solution is unique
      // only when the pivots number n.
      ++pivots;
    }
    if (!bad) ++units;
    charge(wc, units);
    if (bad) {
      if (infeasible) *infeasible = 1;
    } else if (unique) {
      *unique = pivots == n;
    }
  }
  mem_free_env(env, &w);
  gf2_free_lu_state(env, &s);
  return st;
}

// ---------------------------------------------------------------------------
// The checked builder

int gf2_builder_begin(Environment *env, Gf2Builder *b, Gf2Matrix *matrix) {
  b->matrix = matrix;
  b->next_row = 0;
  b->row_used = 0;
  b->seen = static_cast<uint8_t *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(matrix->cols, 1)), 1));
  return b->seen ? 0 : 1001;
}

int gf2_builder_add_row(Environment *env, Gf2Builder *b, int count, const int32_t *columns) {
  Gf2Matrix *a = b->matrix;
  if (!b->seen || b->next_row >= a->rows || count < 0 || (count > 0 && !columns)) return 1004;
  for (int k = 0; k < count; ++k) {
    const int j = columns[k];
    if (j < 0 || j >= a->cols || b->seen[j]) {
      // Only the marks set by this row are taken back, so a rejected row leaves the builder as it
      // was and the caller may go on with another.
      for (int t = 0; t < k; ++t) b->seen[columns[t]] = 0;
      return 1004;
    }
    b->seen[j] = 1;
  }
  for (int k = 0; k < count; ++k) b->seen[columns[k]] = 0;
  // With row_used = 4 and count = 3 the line occupies 4..7 and the next row starts at 10.
  const int64_t need = b->row_used + 2 * static_cast<int64_t>(count);
  if (need > a->rowCapacity) {
    const int64_t want = std::max(need, 2 * a->rowCapacity);
    if (!mem_resize_n(env->allocator, &a->rowStore, want)) return 1001;
    a->rowCapacity = want;
  }
  const int i = b->next_row++;
  a->rowStart[i] = b->row_used;
  if (count > 0) std::memcpy(a->rowStore + b->row_used, columns, sizeof(int32_t) * static_cast<size_t>(count));
  a->rowEnd[i] = b->row_used + count;
  b->row_used = need;
  return 0;
}

int gf2_builder_end(Environment *env, Gf2Builder *b) {
  Gf2Matrix *a = b->matrix;
  while (b->next_row < a->rows) {
    const int i = b->next_row++;
    a->rowStart[i] = a->rowEnd[i] = b->row_used;
  }
  if (b->seen) mem_free_env(env, &b->seen);
  // Column lengths, then the column file in index order with twice the room.
  int64_t *len = a->colStart;   // counts first, positions after
  // The counts share the array colStart with the final positions, so each count must be read
  // before its position overwrites it.
  for (int j = 0; j < a->cols; ++j) len[j] = 0;
  for (int i = 0; i < a->rows; ++i)
    for (int64_t q = a->rowStart[i]; q < a->rowEnd[i]; ++q) ++len[a->rowStore[q]];
  int64_t pos = 0;
  for (int j = 0; j < a->cols; ++j) {
    const int64_t l = len[j];
    // colEnd starts at the line's beginning and serves as write cursor in the fill loop below.
    // Lengths 2, 0, 3 give the starts 0, 4, 4 and a total of 10 slots.
    a->colStart[j] = a->colEnd[j] = pos;
    pos += 2 * l;
  }
  if (pos > a->colCapacity) {
    if (!mem_resize_n(env->allocator, &a->colStore, pos)) return 1001;
    a->colCapacity = pos;
  }
  for (int i = 0; i < a->rows; ++i)
    for (int64_t q = a->rowStart[i]; q < a->rowEnd[i]; ++q) {
      const int j = a->rowStore[q];
      a->colStore[a->colEnd[j]++] = i;
    }
  return 0;
}
