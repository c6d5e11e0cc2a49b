// rowaccum: the row store of the file readers (compressed row form, one name
// per row, the per-row data of its kind).
#include "files/rowaccum.h"

#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Every function here takes its allocator from env, so an accumulator must be grown and freed with
// the env (or null) it was created with.
Allocator *alloc_of(Environment *env) { return env ? env->allocator : mem_default_allocator(); }

}  // namespace

// Returns an empty accumulator with status 0, or null with the reason in status. Capacities below
// 1 are raised to 1.
RowAccumulator *lpf_new_row_accumulator(Environment *env, int32_t rowcap, int64_t nzcap, char letter, int32_t kind,
                                        int *status) {
  Allocator *a = alloc_of(env);
  if (rowcap < 1) rowcap = 1;
  if (nzcap < 1) nzcap = 1;
  int st = VRNERR_NO_MEMORY;
  // Zeroed memory matters: arrays not yet allocated, or not used by this kind, stay null, so a
  // half-built accumulator can go through the normal free.
  auto *acc = static_cast<RowAccumulator *>(mem_calloc(a, 1, sizeof(RowAccumulator)));
  if (acc) {
    acc->kind = kind;
    bool ok = true;
    // The kind decides which arrays exist. The grow and release functions repeat these tests and
    // must stay in step with them.
    if (kind == ROWACC_ROWS || kind == ROWACC_INDICATORS) {
      ok = (acc->rhs = static_cast<double *>(mem_alloc(a, static_cast<size_t>(rowcap) * sizeof(double)))) &&
           (acc->sense = static_cast<char *>(mem_alloc(a, static_cast<size_t>(rowcap))));
    }
    // starts has one entry more than the rows, for the end of the last row.
    ok = ok && (acc->starts = static_cast<int64_t *>(mem_alloc(a, (static_cast<size_t>(rowcap) + 1) * 8))) &&
         (acc->indices = static_cast<int32_t *>(mem_alloc(a, static_cast<size_t>(nzcap) * sizeof(int32_t)))) &&
         (acc->values = static_cast<double *>(mem_alloc(a, static_cast<size_t>(nzcap) * sizeof(double))));
    if (ok) {
      // Row r runs from starts[r] to starts[r + 1], so both ends of the first row begin at 0. The
      // minimum of one row makes starts[1] exist.
      acc->starts[0] = 0;
      acc->starts[1] = 0;
      acc->rowcap = rowcap;
      acc->nzcap = nzcap;
      int nst = 0;
      // Room for 17 bytes of name per row, so 100 rows get 1700. The growth steps below keep that
      // ratio: 30000 entries times 17 is 510000 bytes.
      acc->names = util_create_name_set(a, rowcap, 17 * static_cast<int64_t>(rowcap), letter, 0, &nst);
      if (!acc->names) {
        ok = false;
        // The name set's own status replaces the out-of-memory default when it gives one.
        if (nst) st = nst;
      } else {
        util_set_name_entry_step(acc->names, 30000);
        util_set_name_byte_step(acc->names, 510000);
        util_set_name_growth_mode(acc->names, 0);
      }
    }
    if (ok && kind == ROWACC_INDICATORS)
      ok = (acc->indtype = static_cast<int32_t *>(mem_alloc(a, static_cast<size_t>(rowcap) * 4))) &&
           (acc->indvar = static_cast<int32_t *>(mem_alloc(a, static_cast<size_t>(rowcap) * 4)));
    if (ok && kind == ROWACC_SETS) ok = (acc->sostype = static_cast<char *>(mem_alloc(a, static_cast<size_t>(rowcap))));
    if (ok) {
      *status = 0;
      return acc;
    }
    lpf_free_row_accumulator(env, &acc);
  }
  *status = st;
  return nullptr;
}

// Empties the store for reuse but keeps the arrays, their capacities and the kind.
void lpf_clear_row_accumulator(RowAccumulator *acc) {
  if (!acc) return;
  acc->nrows = 0;
  acc->nnz = 0;
  acc->starts[0] = 0;
  acc->starts[1] = 0;
  util_clear_name_set(acc->names);
}

void lpf_free_row_accumulator(Environment *env, RowAccumulator **acc_p) {
  if (!acc_p || !*acc_p) return;
  Allocator *a = alloc_of(env);
  lpf_release_accumulator_arrays(env, *acc_p);
  mem_free(a, acc_p);
}

// Needs no test of the kind, since arrays the kind lacks, or that were handed to a caller, are
// null. The struct itself stays.
void lpf_release_accumulator_arrays(Environment *env, RowAccumulator *acc) {
  Allocator *a = alloc_of(env);
  mem_free(a, &acc->starts);
  mem_free(a, &acc->indices);
  mem_free(a, &acc->values);
  mem_free(a, &acc->sense);
  mem_free(a, &acc->rhs);
  mem_free(a, &acc->indvar);
  mem_free(a, &acc->indtype);
  mem_free(a, &acc->sostype);
  util_free_name_set(a, &acc->names);
}

// Grows by a fifth plus 100, so 1000 rows become 1300. The name set is not touched, as it has its
// own growth steps.
void lpf_grow_accumulator_rows(Environment *env, RowAccumulator *acc, int *status) {
  double c = acc->rowcap;
  // Near the top of int32 the sum would overflow: once 1.2 * c passes 2147483547, adding 100 goes
  // beyond 2147483647, so that limit is used instead.
  int64_t grown = (c > 1789569705.8333335 || 1.2 * c > 2147483547.0) ? 2147483647
                                                                       : static_cast<int64_t>(1.2 * c + 100.0);
  // Reached when the capacity is already at the limit and cannot grow.
  if (grown <= acc->rowcap) {
    *status = VRNERR_LIMITS_TOO_BIG;
    return;
  }
  Allocator *a = alloc_of(env);
  bool ok = true;
  if (acc->kind == ROWACC_ROWS || acc->kind == ROWACC_INDICATORS)
    ok = mem_resize_n(a, &acc->rhs, grown) && mem_resize_n(a, &acc->sense, grown);
  ok = ok && mem_resize_n(a, &acc->starts, grown + 1);
  if (ok && acc->kind == ROWACC_INDICATORS) ok = mem_resize_n(a, &acc->indvar, grown) && mem_resize_n(a, &acc->indtype, grown);
  if (ok && acc->kind == ROWACC_SETS) ok = mem_resize_n(a, &acc->sostype, grown);
  if (!ok) {
    *status = VRNERR_NO_MEMORY;
    return;
  }
  // Raised only after every array has grown. If a resize fails midway, some arrays may be longer
  // than rowcap says, but none is shorter.
  acc->rowcap = static_cast<int32_t>(grown);
  *status = 0;
}

// The resize can move the arrays, so a caller that holds write pointers into them passes their
// addresses and gets them set again. acc->nnz must be up to date before the call: with 120 entries
// stored, both pointers come back at position 120.
void lpf_grow_accumulator_nonzeros(Environment *env, RowAccumulator *acc, int32_t **index_slot,
                                   double **value_slot, int *status) {
  double c = static_cast<double>(acc->nzcap);
  // Same rule as for rows, with the int64 maximum as the ceiling.
  int64_t grown = (c > 7.686143364045647e18 || 1.2 * c > 9223372036854775808.0)
                      ? INT64_MAX
                      : static_cast<int64_t>(1.2 * c + 100.0);
  if (grown <= acc->nzcap) {
    *status = VRNERR_LIMITS_TOO_BIG;
    return;
  }
  Allocator *a = alloc_of(env);
  size_t bytes = 0;
  // Only the result of the size check counts; bytes is not used afterwards.
  if (!mem_add_size(&bytes, 1, sizeof(double), static_cast<size_t>(grown)) || !mem_resize_n(a, &acc->indices, grown) ||
      !mem_resize_n(a, &acc->values, grown)) {
    *status = VRNERR_NO_MEMORY;
    return;
  }
  acc->nzcap = grown;
  if (index_slot) *index_slot = acc->indices + acc->nnz;
  if (value_slot) *value_slot = acc->values + acc->nnz;
  *status = 0;
}

// Packs the rows towards the front in place, with t as the next free position. With starts 0, 3, 5
// and one repeated column in row 0, the rows keep 2 and 2 entries, and starts becomes 0, 2, 4.
int lpf_merge_accumulator_duplicates(Environment *env, RowAccumulator *acc, int ncols) {
  if (!acc || acc->nrows == 0) return 0;
  Allocator *a = alloc_of(env);
  auto *map = static_cast<int64_t *>(mem_alloc(a, (static_cast<size_t>(ncols) + 1) * sizeof(int64_t)));
  if (!map) return VRNERR_NO_MEMORY;
  WorkCounter *counter = env ? env_counter(env) : clk_get_default_counter();
  int64_t t = 0;
  for (int32_t r = 0; r < acc->nrows; ++r) {
    int64_t kept = lp_merge_duplicate_entries(acc->indices, acc->values, acc->starts[r], acc->starts[r + 1], t,
                                              map, counter);
    // Written only after the call has used the old begin. starts[r + 1] still holds its old value,
    // which the next row needs.
    acc->starts[r] = t;
    t += kept;
  }
  // Closes the last row; nnz must agree with it, as new entries go in at nnz.
  acc->starts[acc->nrows] = t;
  acc->nnz = t;
  mem_free(a, &map);
  clk_charge(counter, 2u * static_cast<uint64_t>(acc->nrows));
  return 0;
}

// Hands the contents to the caller and destroys the accumulator. An output passed as null is
// skipped, and its array is freed with the rest. Outputs that do not belong to the kind are left
// unwritten, as are all of them when there is no accumulator.
void lpf_release_row_accumulator(Environment *env, RowAccumulator **acc_p, int32_t *nrows, int64_t *nnz,
                                 int64_t **starts, int32_t **indices, double **values, char **sense, double **rhs,
                                 int32_t **indvar, int32_t **indtype, char **sostype, NameSet **names,
                                 int32_t *rowcap, int64_t *nzcap) {
  if (!acc_p || !*acc_p) return;
  RowAccumulator *acc = *acc_p;
  if (nrows) *nrows = acc->nrows;
  if (nnz) *nnz = acc->nnz;
  if (rowcap) *rowcap = acc->rowcap;
  if (nzcap) *nzcap = acc->nzcap;
  // Clearing the source is what moves ownership: without it the free at the end would release
  // arrays the caller now holds.
  auto take = [](auto **dst, auto **src) {
    if (dst) {
      *dst = *src;
      *src = nullptr;
    }
  };
  take(starts, &acc->starts);
  take(indices, &acc->indices);
  take(values, &acc->values);
  if (acc->kind == ROWACC_ROWS || acc->kind == ROWACC_INDICATORS) {
    take(sense, &acc->sense);
    take(rhs, &acc->rhs);
  }
  if (acc->kind == ROWACC_INDICATORS) {
    take(indvar, &acc->indvar);
    take(indtype, &acc->indtype);
  }
  if (acc->kind == ROWACC_SETS) take(sostype, &acc->sostype);
  take(names, &acc->names);
  // Must come last: it frees the struct and whatever was not taken.
  lpf_free_row_accumulator(env, acc_p);
}
