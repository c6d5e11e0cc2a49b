// coef_lp_store: the store of rows examined by the coefficient-reduction LP
// (see coef_lp_store.h).
#include "presolve/records/coef_lp_store.h"

#include <cstring>

#include "runtime/runtime.h"

namespace {

constexpr int kNoMemory = 1001;

// The table's keys are slot numbers, and both callbacks find the row itself through the store
// passed as user. They read the array pointers at call time, so the arrays may be reallocated
// without rebuilding the table.
int32_t hash_cb(void *user, const void *key, int32_t buckets, const void *) {
  return pre_coeflp_store_hash(static_cast<const CoefRowStore *>(user), *static_cast<const int32_t *>(key), buckets);
}

int equal_cb(void *user, const void *a, const void *b) {
  return pre_coeflp_store_equal(static_cast<const CoefRowStore *>(user), *static_cast<const int32_t *>(a),
                                *static_cast<const int32_t *>(b));
}

template <class T> bool grow(Allocator *a, T **p, int64_t n) {
  // *p is replaced only on success, so after a failure the caller's pointer still has its old
  // value.
  void *q = mem_realloc(a, *p, static_cast<size_t>(n) * sizeof(T));
  if (!q) return false;
  *p = static_cast<T *>(q);
  return true;
}

// Room for one more entry (the lookup slot) and n more values.
int reserve(Environment *env, CoefRowStore *s, int64_t n) {
  Allocator *a = env->allocator;
  // A lookup writes begin[count + 1] before anything is committed, so one entry beyond the
  // committed ones must exist. With capacity 64 the arrays grow once count reaches 63. The
  // capacity is raised only after both arrays have grown, so it never overstates either of them.
  if (s->count + 1 >= s->capacity) {
    const int32_t cap = s->capacity * 2;
    if (!grow(a, &s->begin, cap + 1) || !grow(a, &s->changes, cap)) return kNoMemory;
    s->capacity = cap;
  }
  if (s->value_count + n > s->value_capacity) {
    // Doubles until the request fits: with 1000 values committed and n = 1500, 1024 goes through
    // 2048 to 4096. The loop needs a positive starting capacity, which creation sets.
    int64_t cap = s->value_capacity;
    while (s->value_count + n > cap) cap *= 2;
    if (!grow(a, &s->key_coef, cap) || !grow(a, &s->key_size, cap) || !grow(a, &s->improved, cap)) return kNoMemory;
    s->value_capacity = cap;
  }
  return 0;
}

}  // namespace

int pre_coeflp_store_create(Environment *env, CoefRowStore **out) {
  *out = nullptr;
  Allocator *a = env->allocator;
  auto *s = static_cast<CoefRowStore *>(mem_calloc(a, 1, sizeof(CoefRowStore)));
  if (!s) return kNoMemory;
  // Small to start: the entry and value arrays double on demand, and so does
  // the lookup table (equal keys share a bucket for any bucket count, and the
  // slots go in in order, so a lookup finds the same slot at any size).
  s->capacity = 64;
  s->value_capacity = 1024;
  s->begin = static_cast<int64_t *>(mem_alloc(a, static_cast<size_t>(s->capacity + 1) * sizeof(int64_t)));
  s->changes = static_cast<int32_t *>(mem_alloc(a, static_cast<size_t>(s->capacity) * sizeof(int32_t)));
  s->key_coef = static_cast<double *>(mem_alloc(a, static_cast<size_t>(s->value_capacity) * sizeof(double)));
  s->key_size = static_cast<double *>(mem_alloc(a, static_cast<size_t>(s->value_capacity) * sizeof(double)));
  s->improved = static_cast<double *>(mem_alloc(a, static_cast<size_t>(s->value_capacity) * sizeof(double)));
  int st = 0;
  s->table = util_create_hash_table(a, s, hash_cb, equal_cb, s->capacity, 0, &st);
  // The results are tested together, which works because the free routine takes a partly built
  // record. A failed table is recognised by its null pointer; st is not consulted.
  if (!s->begin || !s->changes || !s->key_coef || !s->key_size || !s->improved || !s->table) {
    pre_coeflp_store_free(env, &s);
    return kNoMemory;
  }
  // Each lookup writes only the end of its entry, begin[slot + 1], so the start of the first entry
  // must be set here.
  s->begin[0] = 0;
  *out = s;
  return 0;
}

void pre_coeflp_store_free(Environment *env, CoefRowStore **store_p) {
  if (!store_p || !*store_p) return;
  CoefRowStore *s = *store_p;
  Allocator *a = env->allocator;
  util_free_hash_table(a, &s->table);
  mem_free(a, &s->begin);
  mem_free(a, &s->changes);
  mem_free(a, &s->key_coef);
  mem_free(a, &s->key_size);
  mem_free(a, &s->improved);
  // The record goes last because the pointers freed above are read from it.
  mem_free(a, store_p);
}

// The limit is inclusive: with 999,990 values committed, n = 10 fits and n = 11 does not. Neither
// lookup nor commit tests it, so the caller has to ask here first.
bool pre_coeflp_store_has_room(const CoefRowStore *s, int64_t n) {
  return s->value_count + n <= PRE_COEFLP_STORE_MAX_VALUES;
}

int32_t pre_coeflp_store_hash(const CoefRowStore *s, int32_t slot, int32_t table_size) {
  const int64_t b = s->begin[slot], e = s->begin[slot + 1];
  uint32_t h = 0;
  // Mixes the bit patterns of both doubles, one 32-bit half at a time, in unsigned arithmetic that
  // wraps. For a single value with halves c0, c1 and s0, s1 the result is s1 + 961 * (s0 + 31 *
  // c0) + 31 * c1. An empty entry hashes to 0.
  for (int64_t p = b; p < e; ++p) {
    uint32_t cw[2], sw[2];
    std::memcpy(cw, &s->key_coef[p], sizeof cw);
    std::memcpy(sw, &s->key_size[p], sizeof sw);
    for (int w = 0; w < 2; ++w) h = sw[w] + 961u * h + 31u * cw[w];
  }
  // The remainder is taken unsigned, so the bucket lies in 0 to table_size - 1 even when the top
  // bit of h is set.
  return static_cast<int32_t>(h % static_cast<uint32_t>(table_size));
}

int pre_coeflp_store_equal(const CoefRowStore *s, int32_t a, int32_t b) {
  const int64_t la = s->begin[a + 1] - s->begin[a], lb = s->begin[b + 1] - s->begin[b];
  if (la != lb) return 0;
  // Values are compared exactly, without a tolerance, so two rows match only if normalization gave
  // them the same numbers.
  for (int64_t k = 0; k < la; ++k)
    if (s->key_coef[s->begin[a] + k] != s->key_coef[s->begin[b] + k] ||
        s->key_size[s->begin[a] + k] != s->key_size[s->begin[b] + k])
      return 0;
  return 1;
}

int pre_coeflp_store_lookup(Environment *env, CoefRowStore *s, int n, const double *coef, const double *size,
                            int *changes, double *improved) {
  *changes = -1;
  // Must precede the writes below, as it may move the arrays.
  int st = reserve(env, s, n);
  if (st) return st;
  const int32_t slot = s->count;
  const int64_t b = s->value_count;
  std::memcpy(s->key_coef + b, coef, static_cast<size_t>(n) * sizeof(double));
  std::memcpy(s->key_size + b, size, static_cast<size_t>(n) * sizeof(double));
  // Closes the entry so that hashing and comparison can see it. count and value_count stay as they
  // are, so an entry that is not committed is simply overwritten by the next lookup.
  s->begin[slot + 1] = b + n;
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(n));
  const int32_t found = util_find_hash_int1(s->table, slot, 0);
  if (found < 0) return 0;
  *changes = s->changes[found];
  if (*changes > 0 && improved) {
    // A match has the same length as the key, so exactly n values are stored for it.
    std::memcpy(improved, s->improved + s->begin[found], static_cast<size_t>(n) * sizeof(double));
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n));
  }
  return 0;
}

// Works on the entry the last lookup left in slot count, so no other lookup may come between the
// two.
int pre_coeflp_store_commit(Environment *env, CoefRowStore *s, int changes, const double *improved) {
  const int32_t slot = s->count;
  const int64_t b = s->begin[slot], e = s->begin[slot + 1];
  s->changes[slot] = changes;
  if (changes > 0 && improved) {
    std::memcpy(s->improved + b, improved, static_cast<size_t>(e - b) * sizeof(double));
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(e - b));
  }
  // The slot is both key and value, which lets a lookup use its result directly as an entry index.
  // The counts are raised only after the insertion succeeds; on failure the entry stays
  // uncommitted.
  int st = util_insert_hash_int(env->allocator, s->table, slot, slot);
  if (st) return st;
  s->count = slot + 1;
  s->value_count = e;
  return 0;
}
