// annotate: the annotation stores (see annotate.h).
#include "files/annotate.h"

#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Returns the address of the problem's pointer rather than the store, so that new_annotation can
// install a store there. Any type other than ANNO_TYPE_LONG selects the double store.
AnnotationStore **store_slot(vrnlp *lp, int type) {
  return type == ANNO_TYPE_LONG ? &lp->long_annotations : &lp->dbl_annotations;
}

// Tests nothing: the store must exist and index must lie in 0..count-1.
Annotation *annotation(vrnlp *lp, int type, int index) { return (*store_slot(lp, type))->annotations[index]; }

// The value arrays go first because only the record points to them. The name needs no call of its
// own, as it shares the record's block.
void free_annotation(Environment *env, Annotation **a_p) {
  for (AnnotationValues &v : (*a_p)->kinds) mem_free(env->allocator, &v.values);
  mem_free(env->allocator, a_p);
}

int new_annotation(Environment *env, vrnlp *lp, const char *name, int type, int64_t lv, double dv) {
  // A name XML cannot carry could not be written to an annotation file.
  if (util_has_control_char(name)) return VRNERR_CNTRL_IN_NAME;
  AnnotationStore **slot = store_slot(lp, type);
  // The store is made on first use. If a later step fails it stays behind with count 0, which the
  // other functions treat like a missing store.
  if (!*slot) {
    *slot = static_cast<AnnotationStore *>(mem_calloc(env->allocator, 1, sizeof(AnnotationStore)));
    if (!*slot) return VRNERR_NO_MEMORY;
  }
  AnnotationStore *s = *slot;
  if (env->lp_params->datacheck) {
    // Only the store of the same type is searched, so a long and a double annotation may share a
    // name.
    for (int k = 0; k < s->count; ++k)
      if (std::strcmp(s->annotations[k]->name, name) == 0) return VRNERR_DUP_ENTRY;
  }
  if (s->count == s->capacity) {
    // Capacity doubles from 1, so it is a power of two; at 2^30 another doubling would overflow
    // int.
    if (s->capacity & (1 << 30)) return VRNERR_NO_MEMORY;
    const int cap = s->capacity == 0 ? 1 : 2 * s->capacity;
    if (!mem_resize_n(env->allocator, &s->annotations, cap)) return VRNERR_NO_MEMORY;
    s->capacity = cap;
  }
  const size_t len = std::strlen(name);
  // The block must start zeroed: each kind then has length 0 and no array, so every object reads
  // as the default.
  auto *a = static_cast<Annotation *>(mem_calloc(env->allocator, 1, sizeof(Annotation) + len + 1));
  if (!a) return VRNERR_NO_MEMORY;
  char *text = reinterpret_cast<char *>(a + 1);
  std::memcpy(text, name, len + 1);
  a->name = text;
  a->type = type;
  if (type == ANNO_TYPE_LONG) a->defval.l = lv;
  else a->defval.d = dv;
  // The count rises only after every allocation has succeeded, so a failure never leaves a
  // half-built annotation in the list.
  s->annotations[s->count++] = a;
  return 0;
}

// Deletes annotations begin..end, both included, and closes the gap in creation order. With count
// 5, begin 1 and end 2, slots 3 and 4 move to 1 and 2 and count becomes 3. Indices held for later
// annotations are therefore stale afterwards. The store and its capacity remain.
int del_annotations(Environment *env, vrnlp *lp, int type, int begin, int end) {
  AnnotationStore *s = *store_slot(lp, type);
  if (!s || begin > end) return 0;
  for (int k = begin; k <= end; ++k) free_annotation(env, &s->annotations[k]);
  const int removed = end - begin + 1;
  for (int k = end + 1; k < s->count; ++k) s->annotations[k - removed] = s->annotations[k];
  s->count -= removed;
  return 0;
}

int find(vrnlp *lp, int type, const char *name, int *index) {
  *index = -1;
  const AnnotationStore *s = *store_slot(lp, type);
  // Searching from the back makes the latest of equal names win; such names can arise while
  // datacheck is off. A missing store starts k at -1 and skips the loop.
  for (int k = s ? s->count - 1 : -1; k >= 0; --k)
    if (std::strcmp(s->annotations[k]->name, name) == 0) {
      *index = k;
      return 0;
    }
  return VRNERR_NAME_NOT_FOUND;
}

// Copies up to and including the terminator. For "group", which needs 6 bytes, a space of 10 gives
// surplus 4; a space of 4 leaves "gro" and gives surplus -2 with VRNERR_NEGATIVE_SURPLUS. A null
// buffer with space 0 gives -6, the size to allocate.
int get_name(vrnlp *lp, int type, int index, char *buffer, int64_t space, int64_t *surplus) {
  const char *name = annotation(lp, type, index)->name;
  int64_t n = 0;
  bool ended = false;
  while (buffer && n < space) {
    buffer[n] = name[n];
    ++n;
    if (!name[n - 1]) {
      ended = true;
      break;
    }
  }
  if (ended) {
    if (surplus) *surplus = space - n;
    return 0;
  }
  if (buffer && space > 0) buffer[space - 1] = 0;
  // Without a surplus pointer a cut name is not reported.
  if (!surplus) return 0;
  *surplus = space - static_cast<int64_t>(std::strlen(name) + 1);
  return VRNERR_NEGATIVE_SURPLUS;
}

template <class T>
int set_values(Environment *env, vrnlp *lp, int type, int index, int kind, int count, const int *objects,
               const T *values) {
  if (count <= 0) return 0;
  const int n = io_annotation_object_count(env, lp, kind);
  int top = -1;
  // All indices are tested before anything is written, so a bad one leaves the annotation
  // untouched. The same pass finds the highest object, which decides the new length.
  for (int k = 0; k < count; ++k) {
    if (objects[k] < 0 || objects[k] >= n) return VRNERR_INDEX_RANGE;
    if (objects[k] > top) top = objects[k];
  }
  Annotation *a = annotation(lp, type, index);
  AnnotationValues &v = a->kinds[kind];
  if (top + 1 > v.capacity) {
    // The 64-bit cap lets the doubling pass INT32_MAX without overflow, so the test below can
    // catch it. With capacity 0 and top 4 it runs 1, 2, 4, 8.
    int64_t cap = v.capacity > 0 ? v.capacity : 1;
    while (cap < top + 1) cap *= 2;
    if (cap > INT32_MAX) return VRNERR_NO_MEMORY;
    T *p = static_cast<T *>(v.values);
    if (!mem_resize_n(env->allocator, &p, cap)) return VRNERR_NO_MEMORY;
    v.values = p;
    v.capacity = static_cast<int32_t>(cap);
  }
  T *p = static_cast<T *>(v.values);
  const T def = type == ANNO_TYPE_LONG ? static_cast<T>(a->defval.l) : static_cast<T>(a->defval.d);
  // Objects between the old length and top become stored values, so they must get the default
  // first. With length 2 and the single object 4, entries 2 to 4 are filled, the length becomes 5,
  // and entry 4 is then overwritten.
  for (int k = v.length; k <= top; ++k) p[k] = def;
  if (top + 1 > v.length) v.length = top + 1;
  // When an object is listed twice, its last value stays.
  for (int k = 0; k < count; ++k) p[objects[k]] = values[k];
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(count));
  return 0;
}

template <class T>
int get_values(Environment *env, vrnlp *lp, int type, int index, int kind, T *out, int begin, int end) {
  const int n = io_annotation_object_count(env, lp, kind);
  // An empty range (end below begin) skips the check, copies nothing and succeeds.
  if (end >= begin &&
      !util_check_begin_end(env, type == ANNO_TYPE_LONG ? "VRNgetlongannotations" : "VRNgetdblannotations ", begin,
                            end, 0, n))
    return VRNERR_INDEX_RANGE;
  const Annotation *a = annotation(lp, type, index);
  const AnnotationValues &v = a->kinds[kind];
  const T *p = static_cast<const T *>(v.values);
  const T def = type == ANNO_TYPE_LONG ? static_cast<T>(a->defval.l) : static_cast<T>(a->defval.d);
  // Objects at or beyond length have no entry in p and must not be read from it.
  for (int k = begin; k <= end; ++k) out[k - begin] = k < v.length ? p[k] : def;
  clk_charge(env_counter(env), end >= begin ? static_cast<uint64_t>(end - begin + 1) : 0u);
  return 0;
}

// Element size of the values of a store's annotations (both are 8 bytes).
constexpr size_t kValueBytes = 8;
// The upkeep functions move values as raw bytes without looking at the annotation's type, which
// works only while both types have this size.
static_assert(sizeof(int64_t) == kValueBytes && sizeof(double) == kValueBytes, "annotation values are 8 bytes");

// The problem's object deletions reach the upkeep through its table.
[[maybe_unused]] const bool kUpkeepInstalled = [] {
  // These assignments run during static initialization, as a side effect of setting the constant,
  // so no explicit registration call is needed.
  lp_annotation_upkeep.delete_values = io_delete_annotation_values;
  lp_annotation_upkeep.compact_values = io_compact_annotation_values;
  lp_annotation_upkeep.free_store = io_free_annotation_store;
  return true;
}();

}  // namespace

int io_annotation_object_count(Environment *env, vrnlp *lp, int kind) {
  switch (kind) {
    case ANNO_KIND_OBJ: return 1;
    case ANNO_KIND_COL: return lp_get_numcols(env, lp);
    case ANNO_KIND_ROW: return lp_get_numrows(env, lp);
    case ANNO_KIND_SOS: return mip_num_sos(env, lp);
    case ANNO_KIND_IND: return mip_num_indicators(env, lp);
    case ANNO_KIND_QC: return qc_get_num_qconstrs(env, lp);
    // An unknown kind has no objects, so set_values rejects every index for it.
    default: return 0;
  }
}

int io_new_long_annotation(Environment *env, vrnlp *lp, const char *name, int64_t defval) {
  return new_annotation(env, lp, name, ANNO_TYPE_LONG, defval, 0.0);
}
int io_new_dbl_annotation(Environment *env, vrnlp *lp, const char *name, double defval) {
  return new_annotation(env, lp, name, ANNO_TYPE_DOUBLE, 0, defval);
}
int io_del_long_annotation(Environment *env, vrnlp *lp, int index) {
  return del_annotations(env, lp, ANNO_TYPE_LONG, index, index);
}
int io_del_dbl_annotation(Environment *env, vrnlp *lp, int index) {
  return del_annotations(env, lp, ANNO_TYPE_DOUBLE, index, index);
}
int io_del_long_annotations(Environment *env, vrnlp *lp, int begin, int end) {
  return del_annotations(env, lp, ANNO_TYPE_LONG, begin, end);
}
int io_del_dbl_annotations(Environment *env, vrnlp *lp, int begin, int end) {
  return del_annotations(env, lp, ANNO_TYPE_DOUBLE, begin, end);
}
int io_num_long_annotations(Environment *, vrnlp *lp) { return lp->long_annotations ? lp->long_annotations->count : 0; }
int io_num_dbl_annotations(Environment *, vrnlp *lp) { return lp->dbl_annotations ? lp->dbl_annotations->count : 0; }
int io_find_long_annotation(Environment *, vrnlp *lp, const char *name, int *index) {
  return find(lp, ANNO_TYPE_LONG, name, index);
}
int io_find_dbl_annotation(Environment *, vrnlp *lp, const char *name, int *index) {
  return find(lp, ANNO_TYPE_DOUBLE, name, index);
}
int io_get_long_annotation_name(Environment *, vrnlp *lp, int index, char *buffer, int64_t space, int64_t *surplus) {
  return get_name(lp, ANNO_TYPE_LONG, index, buffer, space, surplus);
}
int io_get_dbl_annotation_name(Environment *, vrnlp *lp, int index, char *buffer, int64_t space, int64_t *surplus) {
  return get_name(lp, ANNO_TYPE_DOUBLE, index, buffer, space, surplus);
}
int io_get_long_annotation_defval(Environment *, vrnlp *lp, int index, long long *defval) {
  if (!defval) return VRNERR_NULL_POINTER;
  *defval = annotation(lp, ANNO_TYPE_LONG, index)->defval.l;
  return 0;
}
int io_get_dbl_annotation_defval(Environment *, vrnlp *lp, int index, double *defval) {
  if (!defval) return VRNERR_NULL_POINTER;
  *defval = annotation(lp, ANNO_TYPE_DOUBLE, index)->defval.d;
  return 0;
}
int io_set_long_annotation_values(Environment *env, vrnlp *lp, int index, int kind, int count, const int *objects,
                                  const long long *values) {
  return set_values(env, lp, ANNO_TYPE_LONG, index, kind, count, objects, values);
}
int io_set_dbl_annotation_values(Environment *env, vrnlp *lp, int index, int kind, int count, const int *objects,
                                 const double *values) {
  return set_values(env, lp, ANNO_TYPE_DOUBLE, index, kind, count, objects, values);
}
int io_get_long_annotation_values(Environment *env, vrnlp *lp, int index, int kind, long long *values, int begin,
                                  int end) {
  return get_values(env, lp, ANNO_TYPE_LONG, index, kind, values, begin, end);
}
int io_get_dbl_annotation_values(Environment *env, vrnlp *lp, int index, int kind, double *values, int begin,
                                 int end) {
  return get_values(env, lp, ANNO_TYPE_DOUBLE, index, kind, values, begin, end);
}

void io_delete_annotation_values(AnnotationStore *store, int kind, int begin, int end) {
  if (!store || kind < 0 || kind >= ANNO_KIND_COUNT) return;
  for (int k = 0; k < store->count; ++k) {
    AnnotationValues &v = store->annotations[k]->kinds[kind];
    // The deleted objects all lie beyond the stored values and read as the default, as do those
    // that take their places.
    if (begin >= v.length) continue;
    auto *p = static_cast<unsigned char *>(v.values);
    // Counts the stored values behind the deleted range. With length 6, deleting 1..2 moves 3
    // values and leaves length 4; deleting 4..9 moves none and also leaves 4.
    const int moved = end + 1 < v.length ? v.length - end - 1 : 0;
    if (moved > 0)
      std::memmove(p + static_cast<size_t>(begin) * kValueBytes, p + static_cast<size_t>(end + 1) * kValueBytes,
                   static_cast<size_t>(moved) * kValueBytes);
    v.length = begin + moved;
  }
}

// Drops the values of objects whose new_index is negative and packs the rest in their old order.
// Only the sign is read, so surviving objects must keep their relative order. With length 3 and
// new_index 0, -1, 1, the values of objects 0 and 2 remain and length becomes 2. new_index needs
// an entry for each stored value.
void io_compact_annotation_values(AnnotationStore *store, int kind, const int *new_index) {
  if (!store || kind < 0 || kind >= ANNO_KIND_COUNT) return;
  for (int k = 0; k < store->count; ++k) {
    AnnotationValues &v = store->annotations[k]->kinds[kind];
    auto *p = static_cast<unsigned char *>(v.values);
    int kept = 0;
    for (int i = 0; i < v.length; ++i) {
      if (new_index[i] < 0) continue;
      // kept never exceeds i, so a move only overwrites a slot already handled.
      if (kept != i) std::memcpy(p + static_cast<size_t>(kept) * kValueBytes, p + static_cast<size_t>(i) * kValueBytes,
                                 kValueBytes);
      ++kept;
    }
    v.length = kept;
  }
}

void io_free_annotation_store(Environment *env, AnnotationStore **store_p) {
  if (!store_p || !*store_p) return;
  AnnotationStore *s = *store_p;
  // Works from the inside out: the annotations are reached through the array, and the array
  // through the store.
  for (int k = 0; k < s->count; ++k) free_annotation(env, &s->annotations[k]);
  mem_free(env->allocator, &s->annotations);
  mem_free(env->allocator, store_p);
}
