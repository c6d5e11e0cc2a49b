// coef_lp_store: the store of rows examined by the coefficient-reduction LP.
//
// A key is the list of a normalized row's group coefficients followed by its
// right-hand side, with the summed domain sizes of the groups (followed by 0)
// beside it.  Rows met again (in the same presolve or in a later presolve of
// the same problem) are answered from the store: the number of changes (0 for
// a row that cannot be improved) and, when there are changes, the improved
// coefficients and right-hand side.  An entry is written after the committed
// ones for the lookup and becomes part of the store only when committed.  The
// store never holds more than 1,000,000 values.
#pragma once

#include <cstdint>

struct Environment;
struct HashTable;

struct CoefRowStore {
  HashTable *table;          // over the committed entries (slot = entry index)
  int64_t *begin;            // [entry capacity + 1] first value of each entry; begin[0] = 0
  int32_t *changes;          // [entry capacity] changes per entry, 0 when the row cannot be improved
  double *key_coef;          // [value capacity] group coefficients, then the right-hand side
  double *key_size;          // [value capacity] group domain sizes, then 0
  double *improved;          // [value capacity] new coefficients and right-hand side (changes > 0)
  int32_t count;             // committed entries
  int32_t capacity;          // entry capacity
  int64_t value_count;       // committed values
  int64_t value_capacity;    // value capacity
};

constexpr int64_t PRE_COEFLP_STORE_MAX_VALUES = 1000000;

// A new empty store (room for 10000 entries and 100000 values, a hash table
// for 100000 entries).  0 or 1001.
int pre_coeflp_store_create(Environment *env, CoefRowStore **out);
// Frees the table, the arrays and the record, nulling *store_p; null ignored.
void pre_coeflp_store_free(Environment *env, CoefRowStore **store_p);
// Writes the key of n values after the committed entries and looks it up:
// *changes the stored count, or -1 when absent; improved (n values, may be
// null) receives the improved coefficients when the count is positive.  0, or
// 1001 when the store cannot grow.
int pre_coeflp_store_lookup(Environment *env, CoefRowStore *store, int n, const double *coef, const double *size,
                            int *changes, double *improved);
// Commits the entry written by the last lookup with its changes and (when
// changes > 0) its improved values.  0 or 1001.
int pre_coeflp_store_commit(Environment *env, CoefRowStore *store, int changes, const double *improved);
// Whether n more values fit within the store's limit.
bool pre_coeflp_store_has_room(const CoefRowStore *store, int64_t n);
// Hash of the entry in slot (the lookup slot is the one after the last
// committed entry) and equality of two slots.
int32_t pre_coeflp_store_hash(const CoefRowStore *store, int32_t slot, int32_t table_size);
int pre_coeflp_store_equal(const CoefRowStore *store, int32_t a, int32_t b);
