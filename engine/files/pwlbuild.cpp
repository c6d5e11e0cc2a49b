// pwlbuild: growth and export of the piecewise-linear builder.
#include "files/pwlbuild.h"

#include <cstring>

#include "runtime/runtime.h"

namespace {

// A null env falls back to the default allocator. The builder doesn't record which allocator it
// came from, so growing and freeing need the same env that created it.
Allocator *alloc_of(Environment *env) { return env ? env->allocator : mem_default_allocator(); }

// Copies a name into a 256-byte field; false when it does not fit.
bool copy_name(char *field, const char *name) {
  // A null name is stored as an empty string. 255 bytes plus the terminator fill the field
  // exactly; 256 bytes are refused, never cut short.
  size_t n = name ? std::strlen(name) : 0;
  if (n > 255) return false;
  if (n) std::memcpy(field, name, n);
  field[n] = '\0';
  return true;
}

}  // namespace

PwlBuilder *lpf_new_pwl_builder(Environment *env, int32_t defcap, int64_t bpcap, int *status) {
  Allocator *a = alloc_of(env);
  if (defcap < 1) defcap = 1;
  if (bpcap < 1) bpcap = 1;
  *status = VRNERR_NO_MEMORY;
  // The sum is not read again: the call only turns away capacities whose total size can't be
  // represented, before anything is allocated.
  size_t bytes = 0;
  if (!mem_add_size(&bytes, 3, sizeof(double), static_cast<size_t>(defcap) * 2, sizeof(int32_t),
                    static_cast<size_t>(defcap) * 2, sizeof(double), static_cast<size_t>(bpcap) * 2))
    return nullptr;
  // Zeroed memory makes every array pointer start as null, so the failure path below can free a
  // half-built builder.
  auto *b = static_cast<PwlBuilder *>(mem_calloc(a, 1, sizeof(PwlBuilder)));
  if (!b) return nullptr;
  bool ok = mem_resize_n(a, &b->x_column, defcap) && mem_resize_n(a, &b->y_column, defcap) && mem_resize_n(a, &b->pre_slope, defcap) &&
            mem_resize_n(a, &b->post_slope, defcap) && mem_resize_n(a, &b->starts, static_cast<int64_t>(defcap) + 1) &&
            mem_resize_n(a, &b->x_values, bpcap) && mem_resize_n(a, &b->y_values, bpcap);
  if (ok) {
    // This status is dropped; a failed name set is reported as out of memory like the arrays.
    int st = 0;
    b->names = util_create_name_set(a, defcap, 17 * static_cast<int64_t>(defcap), 'p', 0, &st);
    ok = b->names != nullptr;
  }
  if (!ok) {
    lpf_free_pwl_builder(env, &b);
    return nullptr;
  }
  util_set_name_entry_step(b->names, 30000);
  util_set_name_byte_step(b->names, 510000);
  util_set_name_growth_mode(b->names, 0);
  // starts[k + 1] is the end of definition k, so an empty builder already needs two entries;
  // defcap >= 1 guarantees them.
  b->starts[0] = 0;
  b->starts[1] = 0;
  b->defcap = defcap;
  b->bpcap = bpcap;
  *status = 0;
  return b;
}

void lpf_clear_pwl_builder(PwlBuilder *b) {
  if (!b) return;
  b->count = 0;
  b->total = 0;
  b->starts[0] = 0;
  b->starts[1] = 0;
  // Names are cleared together with the count, otherwise name k would no longer belong to
  // definition k.
  util_clear_name_set(b->names);
}

void lpf_free_pwl_builder(Environment *env, PwlBuilder **b_p) {
  if (!b_p || !*b_p) return;
  Allocator *a = alloc_of(env);
  PwlBuilder *b = *b_p;
  mem_free(a, &b->x_column);
  mem_free(a, &b->y_column);
  mem_free(a, &b->pre_slope);
  mem_free(a, &b->post_slope);
  mem_free(a, &b->starts);
  mem_free(a, &b->x_values);
  mem_free(a, &b->y_values);
  util_free_name_set(a, &b->names);
  mem_free(a, b_p);
}

void lpf_grow_pwl_definitions(Environment *env, PwlBuilder *b, int *status) {
  double c = b->defcap;
  // Computed in double so that the product can't overflow 32 bits. A capacity of 100 gives 220;
  // once 1.2 c passes 2147483547, adding 100 could exceed the int32_t limit, so the limit itself
  // is taken. Only a builder already at that limit fails the test below.
  int64_t grown = c * 1.2 > 2147483547.0 ? 2147483647 : static_cast<int64_t>(c * 1.2 + 100.0);
  if (grown <= b->defcap) {
    *status = VRNERR_LIMITS_TOO_BIG;
    return;
  }
  Allocator *a = alloc_of(env);
  bool ok = mem_resize_n(a, &b->x_column, grown) && mem_resize_n(a, &b->y_column, grown) && mem_resize_n(a, &b->pre_slope, grown) &&
            mem_resize_n(a, &b->post_slope, grown) && mem_resize_n(a, &b->starts, grown + 1);
  if (!ok) {
    *status = VRNERR_NO_MEMORY;
    return;
  }
  // Raised only after all five arrays have grown, so a failure midway never leaves defcap above
  // the length of the shortest one.
  b->defcap = static_cast<int32_t>(grown);
  *status = 0;
}

void lpf_grow_pwl_breakpoints(Environment *env, PwlBuilder *b, int *status) {
  double c = static_cast<double>(b->bpcap);
  int64_t grown = c * 1.2 > 9223372036854775808.0 ? INT64_MAX : static_cast<int64_t>(c * 1.2 + 100.0);
  if (grown <= b->bpcap) {
    *status = VRNERR_LIMITS_TOO_BIG;
    return;
  }
  Allocator *a = alloc_of(env);
  if (!mem_resize_n(a, &b->x_values, grown) || !mem_resize_n(a, &b->y_values, grown)) {
    *status = VRNERR_NO_MEMORY;
    return;
  }
  b->bpcap = grown;
  *status = 0;
}

void lpf_export_pwl_definitions(Environment *env, const PwlBuilder *b, const NameSet *colnames, int *count,
                                PwlDefinition **records, int *status) {
  *status = 0;
  *count = 0;
  *records = nullptr;
  if (!b || b->count == 0) return;
  Allocator *a = alloc_of(env);
  // Zeroed records matter for the cleanup below, which also visits records the loop never reached.
  auto *rec = static_cast<PwlDefinition *>(mem_calloc(a, static_cast<size_t>(b->count), sizeof(PwlDefinition)));
  int st = rec ? 0 : VRNERR_NO_MEMORY;
  for (int32_t k = 0; k < b->count && !st; ++k) {
    PwlDefinition &f = rec[k];
    if (!copy_name(f.name, util_get_name(b->names, k)) ||
        !copy_name(f.x_name, util_get_name(colnames, b->x_column[k])) ||
        !copy_name(f.y_name, util_get_name(colnames, b->y_column[k]))) {
      st = VRNERR_ILL_DEFINED_PWL;
      break;
    }
    f.ordinal = k;
    f.pre_slope = b->pre_slope[k];
    f.post_slope = b->post_slope[k];
    // With starts 0, 3, 5, definition 1 has first = 3 and n = 2.
    int64_t first = b->starts[k], n = b->starts[k + 1] - first;
    // At least one element is requested even without breakpoints, so a null result can only mean a
    // failed allocation.
    f.x_points = static_cast<double *>(mem_alloc(a, static_cast<size_t>(n > 0 ? n : 1) * sizeof(double)));
    f.y_points = static_cast<double *>(mem_alloc(a, static_cast<size_t>(n > 0 ? n : 1) * sizeof(double)));
    if (!f.x_points || !f.y_points) {
      st = VRNERR_NO_MEMORY;
      break;
    }
    if (n > 0) {
      std::memcpy(f.x_points, b->x_values + first, static_cast<size_t>(n) * sizeof(double));
      std::memcpy(f.y_points, b->y_values + first, static_cast<size_t>(n) * sizeof(double));
    }
    f.point_count = static_cast<int32_t>(n);
  }
  if (st) {
    // The rec test covers the case where the record array itself could not be allocated.
    for (int32_t k = 0; rec && k < b->count; ++k) {
      mem_free(a, &rec[k].x_points);
      mem_free(a, &rec[k].y_points);
    }
    mem_free(a, &rec);
    *status = st;
    return;
  }
  *count = b->count;
  *records = rec;
}
