// sort: the one sort kernel behind every member, the binary search, the array
// maxima and the calendar-time text.
//
// The kernel works on "elements" through a small access type: an element is
// loaded as a value (the key, or the index entry, plus every carried entry),
// compared with "better" (strictly smaller for an ascending member, strictly
// larger for a descending one) and stored back.  Moving a held element through
// a hole makes exactly the comparisons and placements of the exchange walks
// the procedure is defined by, so the order of equal keys is the defined one.
#include "runtime/sort.h"

#include <climits>
#include <cstring>
#include <tuple>
#include <utility>

#include "runtime/clk.h"
#include "runtime/error.h"

namespace {

// Element count from which the heap sort replaces the shell sort.
constexpr int64_t kHeapSortFrom = 500;

// ---- array columns: how one array's entry is read and written

template <class T> struct Col {
  using V = T;
  T *p;
  V get(int64_t i) const { return p[i]; }
  void set(int64_t i, const V &v) const { p[i] = v; }
};

// An array of 8-byte items of any type, moved as raw bytes.
struct WordCol {
  using V = uint64_t;
  unsigned char *p;
  V get(int64_t i) const {
    V v;
    std::memcpy(&v, p + 8 * i, 8);
    return v;
  }
  void set(int64_t i, const V &v) const { std::memcpy(p + 8 * i, &v, 8); }
};

inline WordCol words(void *p) { return WordCol{static_cast<unsigned char *>(p)}; }
template <class T> inline Col<T> col(T *p) { return Col<T>{p}; }

// ---- orders on loaded elements (tuples whose first entries are the keys)

struct Asc {
  template <class E> bool operator()(const E &a, const E &b) const {
    return std::get<0>(a) < std::get<0>(b);
  }
};
struct Desc {
  template <class E> bool operator()(const E &a, const E &b) const {
    return std::get<0>(a) > std::get<0>(b);
  }
};
struct LexAsc {
  template <class E> bool operator()(const E &a, const E &b) const {
    if (std::get<0>(a) < std::get<0>(b)) return true;
    if (std::get<0>(a) == std::get<0>(b)) return std::get<1>(a) < std::get<1>(b);
    return false;
  }
};
// Indirect orders: the element is an index entry, its key key[index].
template <class K> struct ByKeyAsc {
  const K *key;
  template <class E> bool operator()(const E &a, const E &b) const {
    return key[std::get<0>(a)] < key[std::get<0>(b)];
  }
};
template <class K> struct ByKeyDesc {
  const K *key;
  template <class E> bool operator()(const E &a, const E &b) const {
    return key[std::get<0>(a)] > key[std::get<0>(b)];
  }
};

// Elements spread over parallel arrays.
template <class Better, class... Cols> struct Elements {
  using Item = std::tuple<typename Cols::V...>;
  Better better_;
  std::tuple<Cols...> cols;

  Item load(int64_t i) const {
    return std::apply([i](const auto &...c) { return Item{c.get(i)...}; }, cols);
  }
  void store(int64_t i, const Item &v) const {
    [&]<size_t... I>(std::index_sequence<I...>) {
      (std::get<I>(cols).set(i, std::get<I>(v)), ...);
    }(std::index_sequence_for<Cols...>{});
  }
  bool better(const Item &a, const Item &b) const { return better_(a, b); }
};

template <class Better, class... Cols> Elements<Better, Cols...> elements(Better b, Cols... c) {
  return Elements<Better, Cols...>{b, std::tuple<Cols...>{c...}};
}

// Heap sift-down of the held element v into the hole at slot s, m the last
// slot in use.  The worst element stays at the top; node 0 has the single
// child 1, node s >= 1 the children 2s and 2s + 1; a tie in the child choice
// takes the right child.
template <class E> void sift_down(const E &e, int64_t s, int64_t m, const typename E::Item &v) {
  if (s == 0) {
    // The root's candidates are itself and node 1: it moves only when node 1
    // is strictly worse.
    if (m < 1) {
      e.store(0, v);
      return;
    }
    auto c1 = e.load(1);
    if (!e.better(v, c1)) {
      e.store(0, v);
      return;
    }
    e.store(0, c1);
    s = 1;
  }
  for (;;) {
    int64_t c = 2 * s;
    if (c > m) break;
    auto ec = e.load(c);
    if (c < m) {
      auto ec1 = e.load(c + 1);
      if (!e.better(ec1, ec)) {   // c not strictly worse than c + 1: take c + 1
        ++c;
        ec = ec1;
      }
    }
    if (!e.better(v, ec)) break;  // child not strictly worse than the held element
    e.store(s, ec);
    s = c;
  }
  e.store(s, v);
}

template <class E> void sort_kernel(int64_t n, const E &e) {
  if (n < 2) return;
  if (n == 2) {
    auto a = e.load(0), b = e.load(1);
    if (e.better(b, a)) {
      e.store(0, b);
      e.store(1, a);
    }
    return;
  }
  if (n == 3) {
    auto a = e.load(0), b = e.load(1), c = e.load(2);
    if (e.better(b, a)) std::swap(a, b);
    if (e.better(c, b)) {
      std::swap(b, c);
      if (e.better(b, a)) std::swap(a, b);
    }
    e.store(0, a);
    e.store(1, b);
    e.store(2, c);
    return;
  }
  if (n < kHeapSortFrom) {
    // Shell sort: for each gap, walk each element back while it is strictly
    // better than the one a gap before it.
    for (int64_t g = n / 2; g > 0; g /= 2) {
      for (int64_t i = 0; i < n - g; ++i) {
        auto v = e.load(i + g);
        int64_t k = i;
        while (k >= 0) {
          auto ek = e.load(k);
          if (!e.better(v, ek)) break;
          e.store(k + g, ek);
          k -= g;
        }
        if (k != i) e.store(k + g, v);
      }
    }
    return;
  }
  for (int64_t s = n / 2; s >= 0; --s) sift_down(e, s, n - 1, e.load(s));
  for (int64_t m = n - 1; m >= 1; --m) {
    auto v = e.load(m);
    e.store(m, e.load(0));
    sift_down(e, 0, m - 1, v);
  }
}

inline void charge_sort(WorkCounter *counter, int64_t n, uint64_t rate) {
  if (n >= 4) clk_charge(counter, rate * static_cast<uint64_t>(n));
}

template <class E> inline void run_direct(int64_t n, const E &e, WorkCounter *counter) {
  sort_kernel(n, e);
  charge_sort(counter, n, 2);
}

template <class E> inline void run_indirect(int64_t n, const E &e, WorkCounter *counter) {
  sort_kernel(n, e);
  charge_sort(counter, n, 4);
}

// ---- generic member: exchanges and comparator calls exactly as specified

struct GenericArray {
  unsigned char *base;
  size_t size;
  UtilCompare cmp;

  unsigned char *at(int64_t i) const { return base + static_cast<size_t>(i) * size; }
  int compare(int64_t a, int64_t b) const { return cmp(at(a), at(b)); }
  void exchange(int64_t a, int64_t b) const {
    unsigned char *pa = at(a), *pb = at(b);
    switch (size) {
      case 1: std::swap(*pa, *pb); break;
      case 2: swap_fixed<uint16_t>(pa, pb); break;
      case 4: swap_fixed<uint32_t>(pa, pb); break;
      case 8: swap_fixed<uint64_t>(pa, pb); break;
      default: util_swap_bytes(pa, pb, size); break;
    }
  }
  template <class T> static void swap_fixed(unsigned char *pa, unsigned char *pb) {
    T x, y;
    std::memcpy(&x, pa, sizeof x);
    std::memcpy(&y, pb, sizeof y);
    std::memcpy(pa, &y, sizeof y);
    std::memcpy(pb, &x, sizeof x);
  }
};

void generic_sift(const GenericArray &g, int64_t s, int64_t m) {
  for (;;) {
    int64_t c = 2 * s;
    if (c > m) return;
    if (c < m && !(g.compare(c, c + 1) > 0)) ++c;
    if (g.compare(s, c) >= 0) return;
    g.exchange(s, c);
    s = c;
  }
}

}  // namespace

// ---- indirect members

void util_sort_index_by_double(int64_t n, const double *key, int *index, WorkCounter *counter) {
  run_indirect(n, elements(ByKeyAsc<double>{key}, col(index)), counter);
}
void util_sort_index_by_double_desc(int64_t n, const double *key, int *index, WorkCounter *counter) {
  run_indirect(n, elements(ByKeyDesc<double>{key}, col(index)), counter);
}
void util_sort_lindex_by_double(int64_t n, const double *key, int64_t *index, WorkCounter *counter) {
  run_indirect(n, elements(ByKeyAsc<double>{key}, col(index)), counter);
}
void util_sort_lindex_by_double_desc(int64_t n, const double *key, int64_t *index,
                                     WorkCounter *counter) {
  run_indirect(n, elements(ByKeyDesc<double>{key}, col(index)), counter);
}
void util_sort_index_by_int(int64_t n, const int *key, int *index, WorkCounter *counter) {
  run_indirect(n, elements(ByKeyAsc<int>{key}, col(index)), counter);
}
void util_sort_index_by_int_desc(int64_t n, const int *key, int *index, WorkCounter *counter) {
  run_indirect(n, elements(ByKeyDesc<int>{key}, col(index)), counter);
}
void util_sort_lindex_by_int(int64_t n, const int *key, int64_t *index, WorkCounter *counter) {
  run_indirect(n, elements(ByKeyAsc<int>{key}, col(index)), counter);
}
void util_sort_index_by_long(int64_t n, const int64_t *key, int *index, WorkCounter *counter) {
  run_indirect(n, elements(ByKeyAsc<int64_t>{key}, col(index)), counter);
}
void util_sort_lindex_by_long(int64_t n, const int64_t *key, int64_t *index, WorkCounter *counter) {
  run_indirect(n, elements(ByKeyAsc<int64_t>{key}, col(index)), counter);
}

// ---- direct members, keys only

void util_sort_int(int64_t n, int *key, WorkCounter *counter) {
  run_direct(n, elements(Asc{}, col(key)), counter);
}
void util_sort_int_desc(int64_t n, int *key, WorkCounter *counter) {
  run_direct(n, elements(Desc{}, col(key)), counter);
}
void util_sort_long(int64_t n, int64_t *key, WorkCounter *counter) {
  run_direct(n, elements(Asc{}, col(key)), counter);
}
void util_sort_double(int64_t n, double *key, WorkCounter *counter) {
  run_direct(n, elements(Asc{}, col(key)), counter);
}
void util_sort_double_desc(int64_t n, double *key, WorkCounter *counter) {
  run_direct(n, elements(Desc{}, col(key)), counter);
}

// ---- direct members, ascending, with carried arrays

void util_sort_int_int(int64_t n, int *key, int *c1, WorkCounter *counter) {
  run_direct(n, elements(Asc{}, col(key), col(c1)), counter);
}
void util_sort_int_double(int64_t n, int *key, double *c1, WorkCounter *counter) {
  run_direct(n, elements(Asc{}, col(key), col(c1)), counter);
}
void util_sort_int_int_double(int64_t n, int *key, int *c1, double *c2, WorkCounter *counter) {
  run_direct(n, elements(Asc{}, col(key), col(c1), col(c2)), counter);
}
void util_sort_int_word_byte(int64_t n, int *key, void *c1, char *c2, WorkCounter *counter) {
  run_direct(n, elements(Asc{}, col(key), words(c1), col(c2)), counter);
}
void util_sort_long_word(int64_t n, int64_t *key, void *c1, WorkCounter *counter) {
  run_direct(n, elements(Asc{}, col(key), words(c1)), counter);
}
void util_sort_long_2words(int64_t n, int64_t *key, void *c1, void *c2, WorkCounter *counter) {
  run_direct(n, elements(Asc{}, col(key), words(c1), words(c2)), counter);
}
void util_sort_long_int_word(int64_t n, int64_t *key, int *c1, void *c2, WorkCounter *counter) {
  run_direct(n, elements(Asc{}, col(key), col(c1), words(c2)), counter);
}
void util_sort_double_int(int64_t n, double *key, int *c1, WorkCounter *counter) {
  run_direct(n, elements(Asc{}, col(key), col(c1)), counter);
}
void util_sort_double_long(int64_t n, double *key, int64_t *c1, WorkCounter *counter) {
  run_direct(n, elements(Asc{}, col(key), col(c1)), counter);
}
void util_sort_double_double(int64_t n, double *key, double *c1, WorkCounter *counter) {
  run_direct(n, elements(Asc{}, col(key), col(c1)), counter);
}
void util_sort_double_int_word(int64_t n, double *key, int *c1, void *c2, WorkCounter *counter) {
  run_direct(n, elements(Asc{}, col(key), col(c1), words(c2)), counter);
}
void util_sort_double_int_int_double(int64_t n, double *key, int *c1, int *c2, double *c3,
                                     WorkCounter *counter) {
  run_direct(n, elements(Asc{}, col(key), col(c1), col(c2), col(c3)), counter);
}
void util_sort_double_word_int_word(int64_t n, double *key, void *c1, int *c2, void *c3,
                                    WorkCounter *counter) {
  run_direct(n, elements(Asc{}, col(key), words(c1), col(c2), words(c3)), counter);
}

// ---- direct members, descending, with carried arrays

void util_sort_double_int_desc(int64_t n, double *key, int *c1, WorkCounter *counter) {
  run_direct(n, elements(Desc{}, col(key), col(c1)), counter);
}
void util_sort_double_long_desc(int64_t n, double *key, int64_t *c1, WorkCounter *counter) {
  run_direct(n, elements(Desc{}, col(key), col(c1)), counter);
}
void util_sort_double_int_int_desc(int64_t n, double *key, int *c1, int *c2, WorkCounter *counter) {
  run_direct(n, elements(Desc{}, col(key), col(c1), col(c2)), counter);
}
void util_sort_double_int_double_desc(int64_t n, double *key, int *c1, double *c2,
                                      WorkCounter *counter) {
  run_direct(n, elements(Desc{}, col(key), col(c1), col(c2)), counter);
}
void util_sort_double_word_int_desc(int64_t n, double *key, void *c1, int *c2, WorkCounter *counter) {
  run_direct(n, elements(Desc{}, col(key), words(c1), col(c2)), counter);
}
void util_sort_double_2words_desc(int64_t n, double *key, void *c1, void *c2, WorkCounter *counter) {
  run_direct(n, elements(Desc{}, col(key), words(c1), words(c2)), counter);
}
void util_sort_double_4words_desc(int64_t n, double *key, void *c1, void *c2, void *c3, void *c4,
                                  WorkCounter *counter) {
  run_direct(n, elements(Desc{}, col(key), words(c1), words(c2), words(c3), words(c4)), counter);
}
void util_sort_double_int_3words_desc(int64_t n, double *key, int *c1, void *c2, void *c3, void *c4,
                                      WorkCounter *counter) {
  run_direct(n, elements(Desc{}, col(key), col(c1), words(c2), words(c3), words(c4)), counter);
}

// ---- lexicographic members

void util_sort_int_int_lex_double(int64_t n, int *key1, int *key2, double *c1, WorkCounter *counter) {
  run_direct(n, elements(LexAsc{}, col(key1), col(key2), col(c1)), counter);
}
void util_sort_long_long_lex_word(int64_t n, int64_t *key1, int64_t *key2, void *c1,
                                  WorkCounter *counter) {
  run_direct(n, elements(LexAsc{}, col(key1), col(key2), words(c1)), counter);
}
void util_sort_double_double_lex_int(int64_t n, double *key1, double *key2, int *c1,
                                     WorkCounter *counter) {
  run_direct(n, elements(LexAsc{}, col(key1), col(key2), col(c1)), counter);
}

// ---- generic member

void util_sort_generic(void *base, int64_t n, size_t size, UtilCompare cmp, WorkCounter *counter) {
  GenericArray g{static_cast<unsigned char *>(base), size, cmp};
  if (n >= 2) {
    if (n == 2) {
      if (g.compare(0, 1) > 0) g.exchange(0, 1);
    } else if (n == 3) {
      if (g.compare(0, 1) > 0) g.exchange(0, 1);
      if (g.compare(1, 2) > 0) {
        g.exchange(1, 2);
        if (g.compare(0, 1) > 0) g.exchange(0, 1);
      }
    } else if (n < kHeapSortFrom) {
      for (int64_t gap = n / 2; gap > 0; gap /= 2) {
        for (int64_t i = 0; i < n - gap; ++i) {
          int64_t j = i + gap;
          for (int64_t k = i; k >= 0; k -= gap) {
            if (!(g.compare(k, j) > 0)) break;
            g.exchange(k, j);
            j = k;
          }
        }
      }
    } else {
      for (int64_t s = n / 2; s >= 0; --s) generic_sift(g, s, n - 1);
      for (int64_t m = n - 1; m >= 1; --m) {
        g.exchange(0, m);
        generic_sift(g, 0, m - 1);
      }
    }
  }
  charge_sort(counter, n, 2);
}

void util_swap_bytes(void *a, void *b, size_t len) {
  unsigned char *pa = static_cast<unsigned char *>(a);
  unsigned char *pb = static_cast<unsigned char *>(b);
  unsigned char tmp[64];
  while (len > 0) {
    size_t chunk = len < sizeof tmp ? len : sizeof tmp;
    std::memcpy(tmp, pa, chunk);
    std::memcpy(pa, pb, chunk);
    std::memcpy(pb, tmp, chunk);
    pa += chunk;
    pb += chunk;
    len -= chunk;
  }
}

// ---- array maxima

int util_max_int(int64_t n, const int *array, WorkCounter *counter) {
  int best = INT_MIN;
  for (int64_t i = 0; i < n; ++i) best = array[i] > best ? array[i] : best;
  if (n > 0) clk_charge(counter, static_cast<uint64_t>(n));
  return best;
}

int64_t util_max_long(int64_t n, const int64_t *array, WorkCounter *counter) {
  int64_t best = INT64_MIN;
  for (int64_t i = 0; i < n; ++i) best = array[i] > best ? array[i] : best;
  if (n > 0) clk_charge(counter, static_cast<uint64_t>(n));
  return best;
}

// ---- time text

char *util_time_text(time_t t, char *buf) {
  if (ctime_r(&t, buf) == nullptr) buf[0] = '\0';
  return buf;
}

// ---- binary search

namespace {

// Returns true with *pos set when the key is found among elements lo..hi.
bool bsearch_core(const void *key, const void *table, size_t lo, size_t hi, size_t size,
                  UtilCompare cmp, size_t *pos) {
  const unsigned char *base = static_cast<const unsigned char *>(table);
  while (hi >= lo) {
    size_t mid = lo + (hi - lo) / 2;
    int r = cmp(key, base + mid * size);
    if (r == 0) {
      *pos = mid;
      return true;
    }
    if (r < 0) {
      if (mid == 0) return false;   // below the first element: hi would wrap
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return false;
}

}  // namespace

void *util_bsearch(const void *key, const void *table, size_t lo, size_t hi, size_t size,
                   UtilCompare cmp) {
  size_t pos;
  if (!bsearch_core(key, table, lo, hi, size, cmp, &pos)) return nullptr;
  return const_cast<unsigned char *>(static_cast<const unsigned char *>(table)) + pos * size;
}

size_t util_bsearch_index(const void *key, const void *table, size_t lo, size_t hi, size_t size,
                          UtilCompare cmp, int *status) {
  size_t pos;
  if (!bsearch_core(key, table, lo, hi, size, cmp, &pos)) {
    *status = VRNERR_INDEX_RANGE;
    return 0;
  }
  *status = 0;
  return pos;
}
