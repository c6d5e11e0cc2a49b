// sort: in-place sorts, binary search, array maxima and the calendar-time text.
//
// Every sort member runs the same kernel, chosen by the element count n:
//   n = 2, 3    comparison network (equal keys are never exchanged);
//   4 <= n < 500 shell sort with gaps n/2, n/4, ..., 1 (exchange walk per gap);
//   n >= 500    heap sort on a heap whose root 0 has the single child 1 and
//               whose node s >= 1 has the children 2s, 2s+1; the worst element
//               sits at the top, ties in the child choice take the right child.
// The order in which equal keys come out is fixed by this procedure and the
// deterministic behaviour of the engine relies on it; the sorts are not stable
// beyond three elements.
//
// Element kinds:
//   direct         the key array itself, with carried arrays moving along;
//   indirect       an index array ordered by key[index] (the keys stay put);
//   lexicographic  a pair of key arrays ordered by the first, then the second.
//
// Work: nothing for n <= 3; for n >= 4, 4n units for the indirect members and
// 2n units for every other member, charged to the counter given last.
// "word" arrays hold 8-byte items (pointers, 64-bit ints, doubles) that are
// moved without being looked at; "byte" arrays hold 1-byte items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "runtime/clk.h"

struct WorkCounter;

// ---- indirect: sort the index array so that the keys it points to ascend/descend
void util_sort_index_by_double(int64_t n, const double *key, int *index, WorkCounter *counter);
void util_sort_index_by_double_desc(int64_t n, const double *key, int *index, WorkCounter *counter);
void util_sort_lindex_by_double(int64_t n, const double *key, int64_t *index, WorkCounter *counter);
void util_sort_lindex_by_double_desc(int64_t n, const double *key, int64_t *index,
                                     WorkCounter *counter);
void util_sort_index_by_int(int64_t n, const int *key, int *index, WorkCounter *counter);
void util_sort_index_by_int_desc(int64_t n, const int *key, int *index, WorkCounter *counter);
void util_sort_lindex_by_int(int64_t n, const int *key, int64_t *index, WorkCounter *counter);
void util_sort_index_by_long(int64_t n, const int64_t *key, int *index, WorkCounter *counter);
void util_sort_lindex_by_long(int64_t n, const int64_t *key, int64_t *index, WorkCounter *counter);

// ---- direct, keys only
void util_sort_int(int64_t n, int *key, WorkCounter *counter);
void util_sort_int_desc(int64_t n, int *key, WorkCounter *counter);
void util_sort_long(int64_t n, int64_t *key, WorkCounter *counter);
void util_sort_double(int64_t n, double *key, WorkCounter *counter);
void util_sort_double_desc(int64_t n, double *key, WorkCounter *counter);

// ---- direct, ascending, with carried arrays (named after the key, then the carried arrays)
void util_sort_int_int(int64_t n, int *key, int *c1, WorkCounter *counter);
void util_sort_int_double(int64_t n, int *key, double *c1, WorkCounter *counter);
void util_sort_int_int_double(int64_t n, int *key, int *c1, double *c2, WorkCounter *counter);
void util_sort_int_word_byte(int64_t n, int *key, void *c1, char *c2, WorkCounter *counter);
void util_sort_long_word(int64_t n, int64_t *key, void *c1, WorkCounter *counter);
void util_sort_long_2words(int64_t n, int64_t *key, void *c1, void *c2, WorkCounter *counter);
void util_sort_long_int_word(int64_t n, int64_t *key, int *c1, void *c2, WorkCounter *counter);
void util_sort_double_int(int64_t n, double *key, int *c1, WorkCounter *counter);
void util_sort_double_long(int64_t n, double *key, int64_t *c1, WorkCounter *counter);
void util_sort_double_double(int64_t n, double *key, double *c1, WorkCounter *counter);
void util_sort_double_int_word(int64_t n, double *key, int *c1, void *c2, WorkCounter *counter);
void util_sort_double_int_int_double(int64_t n, double *key, int *c1, int *c2, double *c3,
                                     WorkCounter *counter);
void util_sort_double_word_int_word(int64_t n, double *key, void *c1, int *c2, void *c3,
                                    WorkCounter *counter);

// ---- direct, descending, with carried arrays
void util_sort_double_int_desc(int64_t n, double *key, int *c1, WorkCounter *counter);
void util_sort_double_long_desc(int64_t n, double *key, int64_t *c1, WorkCounter *counter);
void util_sort_double_int_int_desc(int64_t n, double *key, int *c1, int *c2, WorkCounter *counter);
void util_sort_double_int_double_desc(int64_t n, double *key, int *c1, double *c2,
                                      WorkCounter *counter);
void util_sort_double_word_int_desc(int64_t n, double *key, void *c1, int *c2, WorkCounter *counter);
void util_sort_double_2words_desc(int64_t n, double *key, void *c1, void *c2, WorkCounter *counter);
void util_sort_double_4words_desc(int64_t n, double *key, void *c1, void *c2, void *c3, void *c4,
                                  WorkCounter *counter);
void util_sort_double_int_3words_desc(int64_t n, double *key, int *c1, void *c2, void *c3, void *c4,
                                      WorkCounter *counter);

// ---- lexicographic, ascending by (key1, key2); both key arrays move
void util_sort_int_int_lex_double(int64_t n, int *key1, int *key2, double *c1, WorkCounter *counter);
void util_sort_long_long_lex_word(int64_t n, int64_t *key1, int64_t *key2, void *c1,
                                  WorkCounter *counter);
void util_sort_double_double_lex_int(int64_t n, double *key1, double *key2, int *c1,
                                     WorkCounter *counter);

// Comparator of the generic sort and of the binary searches: positive when the
// first element must come after the second, zero when equal, negative otherwise.
typedef int (*UtilCompare)(const void *a, const void *b);

// Sorts n elements of `size` bytes at base ascending by cmp, same kernel as
// above.  Each decision is one comparator call with the earlier element (or the
// parent) first.  Charge 2n for n >= 4.
void util_sort_generic(void *base, int64_t n, size_t size, UtilCompare cmp, WorkCounter *counter);

// Exchanges two non-overlapping blocks of len bytes.
void util_swap_bytes(void *a, void *b, size_t len);

// Largest element; INT_MIN (INT64_MIN) for n <= 0.  Charge n (nothing for n <= 0).
int util_max_int(int64_t n, const int *array, WorkCounter *counter);
int64_t util_max_long(int64_t n, const int64_t *array, WorkCounter *counter);

// Calendar-time text of t as ctime_r gives it ("Wed Jun 30 21:49:08 1993\n"),
// written into buf (at least 26 bytes); returns buf.
char *util_time_text(time_t t, char *buf);

// Binary search of elements lo..hi (inclusive) of a table sorted by cmp, called
// as cmp(key, element).  Returns the element found, or null when the key is
// absent (also when lo > hi).
void *util_bsearch(const void *key, const void *table, size_t lo, size_t hi, size_t size,
                         UtilCompare cmp);
// The same search returning the position found with *status = 0, or 0 with
// *status = 1200 when the key is absent.
size_t util_bsearch_index(const void *key, const void *table, size_t lo, size_t hi, size_t size,
                          UtilCompare cmp, int *status);

// Shell sort of n elements with the halving gaps n/2, n/4, ..., 1, exchanging
// only strictly out-of-order pairs: greater(i, j) tells whether element i must
// come after element j, swap(i, j) exchanges them.  Charges units per outer step
// and per exchange (the name sorts of the readers and their key-value sorts;
// the family above uses its own kernel).
template <class Greater, class Swap>
void util_shell_sort_halving(int64_t n, Greater greater, Swap swap, WorkCounter *counter, uint64_t units) {
  for (int64_t gap = n / 2; gap > 0; gap /= 2) {
    for (int64_t i = 0; i < n - gap; ++i) {
      clk_charge(counter, units);
      for (int64_t j = i; j >= 0 && greater(j, j + gap); j -= gap) {
        swap(j, j + gap);
        clk_charge(counter, units);
      }
    }
  }
}
