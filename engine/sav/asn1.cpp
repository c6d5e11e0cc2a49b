// asn1: the SAV element layer: sections, sequences, typed scalars and arrays,
// the allocating array readers and the composite elements that several
// sections share ([APPLICATION 2], 8, 9, 10, 11 and 24).
#include "sav/asn1.h"

#include <cstring>

#include "runtime/runtime.h"

const char *const kSavFormatName = "VIRNO binary SAV file";

// Fixed per build, so that equal problems give equal bytes.
const char *sav_build_text() { return "VIRNO 1271 engine, SAV format 1"; }

namespace {

constexpr int kStatusNotEnough = VRNERR_SAV_FILE_DATA;
constexpr int kStatusBadValue = VRNERR_SAV_FILE_VALUE;

Allocator *alloc_of(SavReader *r) { return r->env->allocator; }

// The end of the innermost element with a definite length, or -1.
int64_t known_end(const SavReader *r, int64_t own_end) {
  if (own_end != -1) return own_end;
  for (int k = r->depth - 1; k >= 0; --k)
    if (r->stack[k].mark != -1) return r->stack[k].mark;
  return -1;
}

// First capacity of a block for n items of at least min_octets octets each,
// read from the position up to the known end (or -1).
int64_t first_capacity(const SavReader *r, int64_t n, int64_t end, int min_octets) {
  int64_t cap = n < kSavFirstItems ? n : kSavFirstItems;
  if (end != -1) {
    int64_t room = (end - ber_input_position(r->codec)) / min_octets + 1;
    cap = n < room ? n : room;
  }
  return cap < 1 ? 1 : cap;
}

// Grows a zeroed block of *cap entries to hold at least need entries (at most
// limit); false when memory is short.
template <class T>
bool grow_block(Allocator *a, T **blk, int64_t *cap, int64_t need, int64_t limit) {
  if (need <= *cap) return true;
  int64_t want = *cap * 2;
  if (want < need) want = need;
  if (want > limit) want = limit;
  if (!mem_resize_n(a, blk, want)) return false;
  std::memset(*blk + *cap, 0, static_cast<size_t>(want - *cap) * sizeof(T));
  *cap = want;
  return true;
}

// Reads the items of one array element: reserve(i) gives the slot of item i
// (null when memory is short), item reads one item into it.  Exactly n items;
// further items are skipped.
template <class T, class Reserve, class Item>
int read_items(SavReader *r, int64_t n, int cls, uint32_t tag, Reserve reserve, Item item) {
  if (n < 0) return kStatusNotEnough;
  BerDecoder *d = r->codec;
  int64_t end = 0;
  int st = ber_enter_constructed(d, sav_limit(r), cls, tag, &end);
  if (st) return sav_status(st);
  const int64_t item_limit = end != -1 ? end : sav_limit(r);
  bool bad = false;
  for (int64_t i = 0; i < n; ++i) {
    T *slot = reserve(i);
    if (!slot) return VRNERR_NO_MEMORY;
    st = item(d, item_limit, slot);
    if (st == BER_BAD_VALUE) {
      bad = true;
      continue;
    }
    if (st == BER_NO_MORE) return kStatusNotEnough;
    if (st) return sav_status(st);
  }
  if ((st = ber_skip_to_end(d, end))) return sav_status(st);
  return bad ? kStatusBadValue : 0;
}

// The same into a fresh zeroed block of max(n, 1) + extra entries.
template <class T, class Item>
int read_block(SavReader *r, int64_t n, int cls, uint32_t tag, int min_octets, int64_t extra, T **out, Item item) {
  *out = nullptr;
  if (n < 0) return kStatusNotEnough;
  Allocator *a = alloc_of(r);
  // The element's own end is not known before its header is read: the
  // capacity is taken from the innermost known end and grows from there.
  int64_t cap = first_capacity(r, n, known_end(r, -1), min_octets) + extra;
  T *blk = static_cast<T *>(mem_calloc(a, static_cast<size_t>(cap), sizeof(T)));
  if (!blk) return VRNERR_NO_MEMORY;
  const int64_t limit = (n < 1 ? 1 : n) + extra;
  int st = read_items<T>(
      r, n, cls, tag,
      [&](int64_t i) -> T * { return grow_block(a, &blk, &cap, i + 1, limit) ? blk + i : nullptr; }, item);
  if (!st && !grow_block(a, &blk, &cap, limit, limit)) st = VRNERR_NO_MEMORY;
  if (st) {
    mem_free(a, &blk);
    return st;
  }
  *out = blk;
  return 0;
}

int array_class(int tag) { return tag >= 0 ? BER_APPLICATION : BER_UNIVERSAL; }
uint32_t array_tag(int tag) { return tag >= 0 ? static_cast<uint32_t>(tag) : BER_TAG_SEQUENCE; }

}  // namespace

int sav_status(int ber_status) {
  if (ber_status == BER_OK) return 0;
  return ber_status == BER_BAD_VALUE ? kStatusBadValue : kStatusNotEnough;
}

int64_t sav_limit(const SavReader *r) { return r->depth > 0 ? r->stack[r->depth - 1].mark : -1; }

// ---------------------------------------------------------------------------
// Sections

int sav_begin_section(SavWriter *w, int n) {
  if (w->depth >= kSavStackDepth) return kStatusNotEnough;
  int64_t start = 0;
  ber_begin_constructed(w->codec, BER_APPLICATION, static_cast<uint32_t>(n), &start);
  w->stack[w->depth].mark = start;
  w->stack[w->depth].tag = n;
  ++w->depth;
  return 0;
}

int sav_end_section(SavWriter *w, int) {
  if (w->depth <= 0) return kStatusNotEnough;
  --w->depth;
  return sav_status(ber_end_constructed(w->codec, w->stack[w->depth].mark));
}

int sav_enter_section(SavReader *r, int n) {
  if (r->depth >= kSavStackDepth) return kStatusNotEnough;
  int64_t end = 0;
  int st = ber_enter_constructed(r->codec, sav_limit(r), BER_APPLICATION, static_cast<uint32_t>(n), &end);
  if (st) return sav_status(st == BER_BAD_VALUE ? BER_WRONG_TAG : st);
  r->stack[r->depth].mark = end;
  r->stack[r->depth].tag = n;
  ++r->depth;
  return 0;
}

int sav_leave_section(SavReader *r, int) {
  if (r->depth <= 0) return kStatusNotEnough;
  --r->depth;
  const int64_t end = r->stack[r->depth].mark;
  int cls = 0;
  uint32_t tag = 0;
  int st = ber_peek_tag(r->codec, end, &cls, &tag);
  if (st) return sav_status(st == BER_BAD_VALUE ? BER_TRUNCATED : st);
  if (cls || tag) r->additional_data = 1;
  return sav_status(ber_skip_to_end(r->codec, end) == BER_OK ? BER_OK : BER_TRUNCATED);
}

int sav_peek_section(SavReader *r, int n, int *found) {
  *found = 0;
  int cls = 0;
  uint32_t tag = 0;
  int st = ber_peek_tag(r->codec, sav_limit(r), &cls, &tag);
  if (st) return sav_status(st == BER_BAD_VALUE ? BER_TRUNCATED : st);
  *found = tag == static_cast<uint32_t>(n) && (cls == BER_APPLICATION || cls == BER_UNIVERSAL);
  return 0;
}

// ---------------------------------------------------------------------------
// Sequences

int sav_put_sequence(SavWriter *w, int64_t n, SavItemWriter item, void *user) {
  int64_t start = 0;
  ber_begin_constructed(w->codec, BER_UNIVERSAL, BER_TAG_SEQUENCE, &start);
  for (int64_t i = 0; i < n; ++i) {
    int st = item(w, i, user);
    if (st) return st;
  }
  return sav_status(ber_end_constructed(w->codec, start));
}

int sav_get_sequence(SavReader *r, int64_t n, SavItemReader item, void *user) {
  if (n < 0) return kStatusNotEnough;
  if (r->depth >= kSavStackDepth) return kStatusNotEnough;
  int64_t end = 0;
  int st = ber_enter_constructed(r->codec, sav_limit(r), BER_UNIVERSAL, BER_TAG_SEQUENCE, &end);
  if (st) return sav_status(st == BER_BAD_VALUE ? BER_WRONG_TAG : st);
  // The SEQUENCE bounds its items' reads while they run.
  const int depth = r->depth;
  r->stack[depth].mark = end;
  r->stack[depth].tag = -1;
  r->depth = depth + 1;
  for (int64_t i = 0; i < n; ++i) {
    if ((st = item(r, i, user))) return st;
  }
  r->depth = depth;
  return sav_status(ber_skip_to_end(r->codec, end) == BER_OK ? BER_OK : BER_TRUNCATED);
}

// ---------------------------------------------------------------------------
// Scalars

int sav_put_int(SavWriter *w, int32_t v) { return sav_status(ber_put_int32(w->codec, v)); }
int sav_put_long(SavWriter *w, int64_t v) { return sav_status(ber_put_int64(w->codec, v)); }
int sav_put_short(SavWriter *w, int16_t v) { return sav_status(ber_put_int16(w->codec, v)); }
int sav_put_ushort(SavWriter *w, uint16_t v) { return sav_status(ber_put_uint16(w->codec, v)); }
int sav_put_uint(SavWriter *w, uint32_t v) { return sav_status(ber_put_uint32(w->codec, v)); }
int sav_put_ulong(SavWriter *w, uint64_t v) { return sav_status(ber_put_uint64(w->codec, v)); }
int sav_put_bool(SavWriter *w, int v) { return sav_status(ber_put_bool32(w->codec, v)); }
int sav_put_char(SavWriter *w, char c) { return sav_status(ber_put_char(w->codec, static_cast<unsigned char>(c))); }
int sav_put_double(SavWriter *w, double v) { return sav_status(ber_put_double(w->codec, v)); }

int sav_get_int(SavReader *r, int32_t *v) { return sav_status(ber_get_int32(r->codec, sav_limit(r), v)); }
int sav_get_long(SavReader *r, int64_t *v) { return sav_status(ber_get_int64(r->codec, sav_limit(r), v)); }
int sav_get_short(SavReader *r, int16_t *v) { return sav_status(ber_get_int16(r->codec, sav_limit(r), v)); }
int sav_get_ushort(SavReader *r, uint16_t *v) { return sav_status(ber_get_uint16(r->codec, sav_limit(r), v)); }
int sav_get_uint(SavReader *r, uint32_t *v) { return sav_status(ber_get_uint32(r->codec, sav_limit(r), v)); }
int sav_get_ulong(SavReader *r, uint64_t *v) { return sav_status(ber_get_uint64(r->codec, sav_limit(r), v)); }
int sav_get_bool(SavReader *r, int *v) {
  int32_t b = 0;
  int st = ber_get_bool32(r->codec, sav_limit(r), &b);
  if (!st) *v = b;
  return sav_status(st);
}
int sav_get_char(SavReader *r, char *c) { return sav_status(ber_get_char(r->codec, sav_limit(r), c)); }
int sav_get_double(SavReader *r, double *v) { return sav_status(ber_get_double(r->codec, sav_limit(r), v)); }

// ---------------------------------------------------------------------------
// Arrays

int sav_put_int_array(SavWriter *w, int64_t n, const int32_t *v) {
  return sav_status(ber_put_int32_array(w->codec, static_cast<uint64_t>(n), v));
}
int sav_put_long_array(SavWriter *w, int64_t n, const int64_t *v) {
  return sav_status(ber_put_int64_array(w->codec, static_cast<uint64_t>(n), v));
}
int sav_put_short_array(SavWriter *w, int64_t n, const int16_t *v) {
  return sav_status(ber_put_int16_array(w->codec, static_cast<uint64_t>(n), v));
}
int sav_put_ushort_array(SavWriter *w, int64_t n, const uint16_t *v) {
  return sav_status(ber_put_uint16_array(w->codec, static_cast<uint64_t>(n), v));
}
int sav_put_uint_array(SavWriter *w, int64_t n, const uint32_t *v) {
  return sav_status(ber_put_uint32_array(w->codec, static_cast<uint64_t>(n), v));
}
int sav_put_ulong_array(SavWriter *w, int64_t n, const uint64_t *v) {
  return sav_status(ber_put_uint64_array(w->codec, static_cast<uint64_t>(n), v));
}
int sav_put_double_array(SavWriter *w, int64_t n, const double *v, int tag) {
  return sav_status(ber_put_double_array_tagged(w->codec, array_class(tag), array_tag(tag), static_cast<uint64_t>(n), v));
}
int sav_put_string_array(SavWriter *w, int64_t n, const char *v, int tag) {
  return sav_status(ber_put_char_array_tagged(w->codec, array_class(tag), array_tag(tag), static_cast<uint64_t>(n), v));
}
int sav_put_string_list(SavWriter *w, int64_t n, const char *const *names) {
  return sav_status(ber_put_string_array(w->codec, static_cast<uint64_t>(n), names));
}

namespace {

auto int_item = [](BerDecoder *d, int64_t l, int32_t *o) { return ber_get_int32(d, l, o); };
auto long_item = [](BerDecoder *d, int64_t l, int64_t *o) { return ber_get_int64(d, l, o); };
auto short_item = [](BerDecoder *d, int64_t l, int16_t *o) { return ber_get_int16(d, l, o); };
auto double_item = [](BerDecoder *d, int64_t l, double *o) { return ber_get_double(d, l, o); };
auto char_item = [](BerDecoder *d, int64_t l, char *o) { return ber_get_char(d, l, o); };

template <class T, class Item>
int read_fixed(SavReader *r, int64_t n, int cls, uint32_t tag, T *v, Item item) {
  return read_items<T>(r, n, cls, tag, [&](int64_t i) { return v + i; }, item);
}

}  // namespace

int sav_get_int_array(SavReader *r, int64_t n, int32_t *v) {
  return read_fixed(r, n, BER_UNIVERSAL, BER_TAG_SEQUENCE, v, int_item);
}
int sav_get_long_array(SavReader *r, int64_t n, int64_t *v) {
  return read_fixed(r, n, BER_UNIVERSAL, BER_TAG_SEQUENCE, v, long_item);
}
int sav_get_short_array(SavReader *r, int64_t n, int16_t *v) {
  return read_fixed(r, n, BER_UNIVERSAL, BER_TAG_SEQUENCE, v, short_item);
}
int sav_get_double_array(SavReader *r, int64_t n, double *v, int tag) {
  return read_fixed(r, n, array_class(tag), array_tag(tag), v, double_item);
}
int sav_get_string_array(SavReader *r, int64_t n, char *v, int tag) {
  return read_fixed(r, n, array_class(tag), array_tag(tag), v, char_item);
}

int sav_get_int_block(SavReader *r, int64_t n, int32_t **out) {
  return read_block(r, n, BER_UNIVERSAL, BER_TAG_SEQUENCE, 3, 0, out, int_item);
}
int sav_get_long_block(SavReader *r, int64_t n, int64_t **out) {
  return read_block(r, n, BER_UNIVERSAL, BER_TAG_SEQUENCE, 3, 0, out, long_item);
}
int sav_get_double_block(SavReader *r, int64_t n, double **out, int tag) {
  return read_block(r, n, array_class(tag), array_tag(tag), 2, 0, out, double_item);
}
// One more zeroed entry: the characters read are always zero-terminated.
int sav_get_string_block(SavReader *r, int64_t n, char **out, int tag) {
  return read_block(r, n, array_class(tag), array_tag(tag), 3, 1, out, char_item);
}

namespace {

// The growing text store of a string list.
struct TextStore {
  Allocator *a;
  char *text;       // the texts, each zero-terminated
  int64_t cap;      // bytes allocated
  int64_t used;     // bytes in use
  int64_t limit;    // bytes the list may take
};

// Appends the octets of one string element (primitive or constructed).
int append_string(BerDecoder *d, int64_t limit, TextStore *s, int depth) {
  int cls = 0, cons = 0;
  uint32_t tag = 0;
  int64_t end = 0;
  int st = ber_read_header(d, limit, &cls, &cons, &tag, &end, 0);
  if (st) return sav_status(st);
  if (cls != BER_UNIVERSAL || tag != BER_TAG_UTF8STRING) return kStatusNotEnough;
  if (!cons) {
    int64_t left = end - ber_input_position(d);
    while (left > 0) {
      if ((st = ber_refill(d))) return sav_status(st);
      int64_t chunk = left < kBerBlock ? left : kBerBlock;
      if (d->fill - d->pos < chunk) return kStatusNotEnough;
      if (s->used + chunk + 1 > s->limit) return kStatusNotEnough;  // the store runs out
      if (!grow_block(s->a, &s->text, &s->cap, s->used + chunk + 1, s->limit)) return VRNERR_NO_MEMORY;
      std::memcpy(s->text + s->used, d->buffer + d->pos, static_cast<size_t>(chunk));
      d->pos += chunk;
      s->used += chunk;
      left -= chunk;
    }
    return 0;
  }
  if (depth >= kBerMaxNesting) return kStatusNotEnough;
  for (;;) {
    int c = 0;
    uint32_t t = 0;
    if ((st = ber_peek_tag(d, end, &c, &t))) return sav_status(st);
    if (c == 0 && t == 0) break;
    if ((st = append_string(d, end, s, depth + 1))) return st;
  }
  return sav_status(ber_skip_to_end(d, end) == BER_OK ? BER_OK : BER_TRUNCATED);
}

}  // namespace

int sav_get_string_list(SavReader *r, int64_t n, int64_t bytes, char ***names, char **store) {
  *names = nullptr;
  *store = nullptr;
  if (n < 0 || bytes < 0) return kStatusNotEnough;
  Allocator *a = alloc_of(r);
  BerDecoder *d = r->codec;
  int64_t end = 0;
  int st = ber_enter_constructed(d, sav_limit(r), BER_UNIVERSAL, BER_TAG_SEQUENCE, &end);
  if (st) return sav_status(st == BER_BAD_VALUE ? BER_WRONG_TAG : st);
  const int64_t item_limit = end != -1 ? end : sav_limit(r);
  const int64_t known = known_end(r, end);
  int64_t cap = first_capacity(r, n, known, 2);
  auto *offsets = static_cast<int64_t *>(mem_calloc(a, static_cast<size_t>(cap), sizeof(int64_t)));
  TextStore s{a, nullptr, 0, 0, bytes < 1 ? 1 : bytes};
  s.cap = first_capacity(r, s.limit, known, 1);
  s.text = static_cast<char *>(mem_calloc(a, static_cast<size_t>(s.cap), 1));
  if (!offsets || !s.text) st = VRNERR_NO_MEMORY;
  for (int64_t i = 0; !st && i < n; ++i) {
    if (!grow_block(a, &offsets, &cap, i + 1, n)) {
      st = VRNERR_NO_MEMORY;
      break;
    }
    offsets[i] = s.used;
    int c = 0;
    uint32_t t = 0;
    if ((st = ber_peek_tag(d, item_limit, &c, &t))) {
      st = sav_status(st);
      break;
    }
    if (c == 0 && t == 0) {
      st = kStatusNotEnough;  // fewer names than announced
      break;
    }
    if ((st = append_string(d, item_limit, &s, 0))) break;
    if (s.used + 1 > s.limit) {
      st = kStatusNotEnough;
      break;
    }
    if (!grow_block(a, &s.text, &s.cap, s.used + 1, s.limit)) {
      st = VRNERR_NO_MEMORY;
      break;
    }
    s.text[s.used++] = '\0';
  }
  if (!st && (st = ber_skip_to_end(d, end))) st = sav_status(BER_TRUNCATED);
  char **ptrs = nullptr;
  if (!st) {
    ptrs = static_cast<char **>(mem_calloc(a, static_cast<size_t>(n < 1 ? 1 : n), sizeof(char *)));
    if (!ptrs) st = VRNERR_NO_MEMORY;
  }
  if (st) {
    mem_free(a, &offsets);
    mem_free(a, &s.text);
    return st;
  }
  for (int64_t i = 0; i < n; ++i) ptrs[i] = s.text + offsets[i];
  mem_free(a, &offsets);
  *names = ptrs;
  *store = s.text;
  return 0;
}

// ---------------------------------------------------------------------------
// Composite elements

int sav_put_named_string(SavWriter *w, const char *text) {
  int st = sav_begin_section(w, 24);
  if (st) return st;
  if (!text) {
    st = sav_put_int(w, -1);
  } else {
    const int64_t n = static_cast<int64_t>(std::strlen(text));
    st = sav_put_int(w, static_cast<int32_t>(n));
    if (!st) st = sav_put_string_array(w, n, text, -1);
  }
  return st ? st : sav_end_section(w, 24);
}

int sav_get_named_string(SavReader *r, char **text) {
  *text = nullptr;
  int st = sav_enter_section(r, 24);
  if (st) return st;
  int32_t len = -1;
  char *t = nullptr;
  st = sav_get_int(r, &len);
  if (!st && len >= 0) st = sav_get_string_block(r, len, &t, -1);
  if (!st) st = sav_leave_section(r, 24);
  if (st) {
    mem_free(alloc_of(r), &t);
    return st;
  }
  *text = t;
  return 0;
}

int sav_put_index_value_set(SavWriter *w, int32_t n, const int32_t *ind, const double *val) {
  int st = sav_begin_section(w, 8);
  if (st) return st;
  const bool none = !ind || !val;
  if (!st) st = sav_put_int(w, none ? -1 : n);
  if (!st) st = sav_put_int_array(w, none ? 0 : n, ind);
  if (!st) st = sav_put_double_array(w, none ? 0 : n, val, -1);
  return st ? st : sav_end_section(w, 8);
}

int sav_get_index_value_set(SavReader *r, int32_t *n, int32_t **ind, double **val) {
  *n = -1;
  *ind = nullptr;
  *val = nullptr;
  int st = sav_enter_section(r, 8);
  if (st) return st;
  int32_t count = -1;
  int32_t *i = nullptr;
  double *v = nullptr;
  st = sav_get_int(r, &count);
  if (!st && count <= 0) {
    count = 0;
    st = sav_get_int_array(r, 0, nullptr);
    if (!st) st = sav_get_double_array(r, 0, nullptr, -1);
  } else if (!st) {
    st = sav_get_int_block(r, count, &i);
    if (!st) st = sav_get_double_block(r, count, &v, -1);
  }
  if (!st) st = sav_leave_section(r, 8);
  if (st) {
    mem_free(alloc_of(r), &i);
    mem_free(alloc_of(r), &v);
    *n = 0;
    return st;
  }
  *n = count;
  *ind = i;
  *val = v;
  return 0;
}

int sav_put_triplet_set(SavWriter *w, int64_t n, const int32_t *first, const int32_t *second, const double *val) {
  int st = sav_begin_section(w, 9);
  if (st) return st;
  const bool none = !first || !second || !val;
  if (!st) st = sav_put_long(w, none ? -1 : n);
  if (!st) st = sav_put_int_array(w, none ? 0 : n, first);
  if (!st) st = sav_put_int_array(w, none ? 0 : n, second);
  if (!st) st = sav_put_double_array(w, none ? 0 : n, val, -1);
  return st ? st : sav_end_section(w, 9);
}

int sav_get_triplet_set(SavReader *r, int64_t *n, int32_t **first, int32_t **second, double **val) {
  *n = -1;
  *first = *second = nullptr;
  *val = nullptr;
  int st = sav_enter_section(r, 9);
  if (st) return st;
  int64_t count = -1;
  int32_t *f = nullptr, *s = nullptr;
  double *v = nullptr;
  st = sav_get_long(r, &count);
  if (!st && count <= 0) {
    count = 0;
    st = sav_get_int_array(r, 0, nullptr);
    if (!st) st = sav_get_int_array(r, 0, nullptr);
    if (!st) st = sav_get_double_array(r, 0, nullptr, -1);
  } else if (!st) {
    st = sav_get_int_block(r, count, &f);
    if (!st) st = sav_get_int_block(r, count, &s);
    if (!st) st = sav_get_double_block(r, count, &v, -1);
  }
  if (!st) st = sav_leave_section(r, 9);
  if (st) {
    mem_free(alloc_of(r), &f);
    mem_free(alloc_of(r), &s);
    mem_free(alloc_of(r), &v);
    *n = 0;
    return st;
  }
  *n = count;
  *first = f;
  *second = s;
  *val = v;
  return 0;
}

int sav_put_basis_arrays(SavWriter *w, int32_t n, const int32_t *first, int32_t m, const int32_t *second) {
  int st = sav_begin_section(w, 10);
  if (!st) st = sav_put_int(w, first ? n : -1);
  if (!st) st = sav_put_int_array(w, first ? n : 0, first);
  if (!st) st = sav_put_int(w, second ? m : -1);
  if (!st) st = sav_put_int_array(w, second ? m : 0, second);
  return st ? st : sav_end_section(w, 10);
}

int sav_get_basis_arrays(SavReader *r, int32_t *n, int32_t **first, int32_t *m, int32_t **second) {
  *n = *m = -1;
  *first = *second = nullptr;
  int st = sav_enter_section(r, 10);
  if (st) return st;
  int32_t a = -1, b = -1;
  int32_t *f = nullptr, *s = nullptr;
  st = sav_get_int(r, &a);
  if (!st) st = a > 0 ? sav_get_int_block(r, a, &f) : sav_get_int_array(r, 0, nullptr);
  if (!st) st = sav_get_int(r, &b);
  if (!st) st = b > 0 ? sav_get_int_block(r, b, &s) : sav_get_int_array(r, 0, nullptr);
  if (!st) st = sav_leave_section(r, 10);
  if (st) {
    mem_free(alloc_of(r), &f);
    mem_free(alloc_of(r), &s);
    *n = *m = 0;
    return st;
  }
  *n = a > 0 ? a : 0;
  *m = b > 0 ? b : 0;
  *first = f;
  *second = s;
  return 0;
}

int sav_put_row_set(SavWriter *w, int32_t n, int64_t nnz, const int64_t *beg, const int32_t *ind, const double *val,
                    const char *sense, const double *rhs) {
  int st = sav_begin_section(w, 11);
  if (!st) st = sav_put_int(w, n);
  if (!st) st = sav_put_long(w, nnz);
  if (!st) st = sav_put_long_array(w, n, beg);
  if (!st) st = sav_put_int_array(w, nnz, ind);
  if (!st) st = sav_put_double_array(w, nnz, val, -1);
  if (!st) st = sav_put_string_array(w, n, sense, -1);
  if (!st) st = sav_put_double_array(w, n, rhs, -1);
  return st ? st : sav_end_section(w, 11);
}

int sav_get_row_set(SavReader *r, int32_t *n, int64_t *nnz, int64_t **beg, int32_t **ind, double **val, char **sense,
                    double **rhs) {
  *n = -1;
  *nnz = -1;
  *beg = nullptr;
  *ind = nullptr;
  *val = nullptr;
  *sense = nullptr;
  *rhs = nullptr;
  int st = sav_enter_section(r, 11);
  if (st) return st;
  int32_t rows = -1;
  int64_t nz = -1;
  int64_t *b = nullptr;
  int32_t *i = nullptr;
  double *v = nullptr, *h = nullptr;
  char *s = nullptr;
  st = sav_get_int(r, &rows);
  if (!st) st = sav_get_long(r, &nz);
  if (!st && (rows < 0 || nz < 0)) st = kStatusNotEnough;
  if (!st) st = sav_get_long_block(r, rows, &b);
  if (!st) st = sav_get_int_block(r, nz, &i);
  if (!st) st = sav_get_double_block(r, nz, &v, -1);
  if (!st) st = sav_get_string_block(r, rows, &s, -1);
  if (!st) st = sav_get_double_block(r, rows, &h, -1);
  // Row k holds the entries from its begin up to the next row's (the last up
  // to nnz): the begins rise within 0 .. nnz.
  for (int32_t k = 0; !st && k < rows; ++k)
    if (b[k] < 0 || b[k] > nz || (k > 0 && b[k] < b[k - 1])) st = kStatusNotEnough;
  if (!st) st = sav_leave_section(r, 11);
  if (st) {
    Allocator *a = alloc_of(r);
    mem_free(a, &b);
    mem_free(a, &i);
    mem_free(a, &v);
    mem_free(a, &s);
    mem_free(a, &h);
    *n = 0;
    *nnz = 0;
    return st;
  }
  *n = rows;
  *nnz = nz;
  *beg = b;
  *ind = i;
  *val = v;
  *sense = s;
  *rhs = h;
  return 0;
}

int sav_put_header(SavWriter *w) {
  int st = sav_begin_section(w, 2);
  if (!st) st = sav_put_int(w, w->format_version);
  if (!st) st = sav_put_named_string(w, kSavFormatName);
  if (!st) st = sav_put_named_string(w, sav_build_text());
  return st ? st : sav_end_section(w, 2);
}

int sav_get_header(SavReader *r) {
  int st = sav_enter_section(r, 2);
  if (st) return st;
  int32_t version = 0;
  char *name = nullptr, *build = nullptr;
  st = sav_get_int(r, &version);
  if (!st) st = sav_get_named_string(r, &name);
  if (!st) st = sav_get_named_string(r, &build);
  if (!st) st = sav_leave_section(r, 2);
  if (!st) {
    r->format_version = version;
    if (!name || std::strcmp(name, kSavFormatName) != 0 || version < 1) st = VRNERR_NOT_SAV_FILE;
  }
  mem_free(alloc_of(r), &name);
  mem_free(alloc_of(r), &build);
  return st;
}
