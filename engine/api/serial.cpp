// serial: big-endian serializer and bounded deserializer (see serial.h).
#include "api/serial.h"

#include <cstring>
#include <type_traits>

#include "runtime/runtime.h"

namespace {

constexpr int kNoMemory = 1001;
// Shares its value with kBadCount, so a caller cannot tell a short read from a negative count by
// the status alone.
constexpr int kShortRead = 1003;
constexpr int kBadCount = 1003;
constexpr int kNullPointer = 1004;
constexpr int64_t kFirstCapacity = 1024;

// The public record followed by the allocator its memory comes from.
struct SerializerRecord {
  // Must stay the first member: callers hold only the address of pub, and ser_alloc and
  // ser_destroy cast that address back to the whole record.
  vrnserializer pub;
  Allocator *alloc;
};
struct DeserializerRecord {
  // First for the same reason as in SerializerRecord: deser_destroy casts the public pointer back
  // to reach alloc.
  vrndeserializer pub;
  Allocator *alloc;
};

// Valid only for a serializer that ser_create_on made, since the cast reads the field stored
// behind the public part.
Allocator *ser_alloc(vrnserializer *s) { return reinterpret_cast<SerializerRecord *>(s)->alloc; }

// Makes room for w more bytes; 0 or 1001 (the serializer unchanged).
int ser_reserve(vrnserializer *s, int64_t w) {
  // Length never exceeds capacity, so the subtraction cannot overflow, which adding w to the
  // length could.
  if (s->capacity - s->length >= w) return 0;
  int64_t cap = s->capacity == 0 ? kFirstCapacity : s->capacity * 2;
  if (s->capacity > INT64_MAX / 2) cap = INT64_MAX;
  // Has to come before the sum below, which is then known to fit in 64 bits.
  if (w > INT64_MAX - s->length) return kNoMemory;
  // With capacity 1024, length 1000 and w 3000, doubling to 2048 leaves only 1048 free, so the
  // capacity becomes exactly 4000.
  if (cap - s->length < w) cap = s->length + w;
  Allocator *a = ser_alloc(s);
  unsigned char *nb;
  if (!s->buffer) nb = static_cast<unsigned char *>(mem_alloc(a, static_cast<size_t>(cap)));
  else nb = static_cast<unsigned char *>(mem_realloc(a, s->buffer, static_cast<size_t>(cap)));
  // Buffer and capacity are assigned only after this test, so a failed growth leaves both fields
  // at their old values.
  if (!nb) return kNoMemory;
  s->buffer = nb;
  s->capacity = cap;
  return 0;
}

// Writes the w low-order bytes of v, most significant first.
inline void put_be(unsigned char *p, uint64_t v, int w) {
  // Fills from the last byte backwards by shifting, so the result does not depend on the host's
  // byte order: 0x0102 with w 2 stores 02 in p[1], then 01 in p[0].
  for (int i = w - 1; i >= 0; --i) {
    p[i] = static_cast<unsigned char>(v & 0xff);
    v >>= 8;
  }
}
inline uint64_t get_be(const unsigned char *p, int w) {
  uint64_t v = 0;
  for (int i = 0; i < w; ++i) v = (v << 8) | p[i];
  return v;
}

// Floating-point values keep their exact bit pattern through memcpy. Integers pass through the
// unsigned type of their own width, so a 2-byte -1 becomes 0xffff and not 64 one bits.
template <class T> uint64_t to_bits(T v) {
  if constexpr (sizeof(T) == 4 && !std::is_integral_v<T>) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
  } else if constexpr (sizeof(T) == 8 && !std::is_integral_v<T>) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
  } else {
    return static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(v));
  }
}
// Inverse of to_bits: the value is narrowed to the unsigned type of T's width before it turns
// signed, so 0xffff read as a 2-byte integer gives -1 again.
template <class T> T from_bits(uint64_t b) {
  if constexpr (!std::is_integral_v<T>) {
    T v;
    if constexpr (sizeof(T) == 4) {
      uint32_t b32 = static_cast<uint32_t>(b);
      std::memcpy(&v, &b32, 4);
    } else {
      std::memcpy(&v, &b, 8);
    }
    return v;
  } else {
    return static_cast<T>(static_cast<std::make_unsigned_t<T>>(b));
  }
}

// The checks of every member before it touches anything: a missing object,
// a negative count, a missing array for a positive count.
int check_call(const void *object, int64_t n, const void *values) {
  if (!object) return kNullPointer;
  if (n < 0) return kBadCount;
  // A null array is accepted when the count is 0.
  if (n > 0 && !values) return kNullPointer;
  return 0;
}

template <class T> int add_values(vrnserializer *s, int64_t n, const T *v) {
  if (int status = check_call(s, n, v)) return status;
  // Returns before any reservation, so an empty append to a new serializer leaves its buffer null.
  if (n == 0) return 0;
  constexpr int w = sizeof(T);
  // Keeps the product n * w used below from overflowing.
  if (n > INT64_MAX / w) return kNoMemory;
  // Room for the whole array is reserved at once, so an append is written completely or not at
  // all.
  int status = ser_reserve(s, n * w);
  if (status) return status;
  unsigned char *p = s->buffer + s->length;
  for (int64_t i = 0; i < n; ++i) put_be(p + i * w, to_bits(v[i]), w);
  s->length += n * w;
  return 0;
}
template <class T> int add_value(vrnserializer *s, T v) { return add_values(s, 1, &v); }

template <class T> int get_values(vrndeserializer *d, int64_t n, T *out) {
  if (int status = check_call(d, n, out)) return status;
  if (n == 0) return 0;
  constexpr int w = sizeof(T);
  int64_t left = d->size - d->position;
  // Dividing the remaining bytes avoids an overflow in n * w. With 10 bytes left and w 4, 10 / 4
  // is 2: two values are read and leave 2 bytes, while three are refused with out and position
  // unchanged.
  if (n > left / w) return kShortRead;
  const unsigned char *p = d->buffer + d->position;
  for (int64_t i = 0; i < n; ++i) out[i] = from_bits<T>(get_be(p + i * w, w));
  d->position += n * w;
  return 0;
}
// Going through the array form with count 1 means a null out is refused with 1004 here too.
template <class T> int get_value(vrndeserializer *d, T *out) { return get_values(d, 1, out); }

// These wrappers give the templates plain function addresses for the record's members; the
// parameter type selects T and with it the width in the stream.
int s_addbyte(vrnserializer *s, VRNBYTE v) { return add_value(s, v); }
int s_addshort(vrnserializer *s, VRNSHORT v) { return add_value(s, v); }
int s_addint(vrnserializer *s, VRNINT v) { return add_value(s, v); }
int s_addlong(vrnserializer *s, VRNLONG v) { return add_value(s, v); }
int s_addfloat(vrnserializer *s, float v) { return add_value(s, v); }
int s_adddouble(vrnserializer *s, double v) { return add_value(s, v); }
int s_addbytes(vrnserializer *s, VRNLONG n, const VRNBYTE *v) { return add_values(s, n, v); }
int s_addshorts(vrnserializer *s, VRNLONG n, const VRNSHORT *v) { return add_values(s, n, v); }
int s_addints(vrnserializer *s, VRNLONG n, const VRNINT *v) { return add_values(s, n, v); }
int s_addlongs(vrnserializer *s, VRNLONG n, const VRNLONG *v) { return add_values(s, n, v); }
int s_addfloats(vrnserializer *s, VRNLONG n, const float *v) { return add_values(s, n, v); }
int s_adddoubles(vrnserializer *s, VRNLONG n, const double *v) { return add_values(s, n, v); }

int d_getbyte(vrndeserializer *d, VRNBYTE *v) { return get_value(d, v); }
int d_getshort(vrndeserializer *d, VRNSHORT *v) { return get_value(d, v); }
int d_getint(vrndeserializer *d, VRNINT *v) { return get_value(d, v); }
int d_getlong(vrndeserializer *d, VRNLONG *v) { return get_value(d, v); }
int d_getfloat(vrndeserializer *d, float *v) { return get_value(d, v); }
int d_getdouble(vrndeserializer *d, double *v) { return get_value(d, v); }
int d_getbytes(vrndeserializer *d, VRNLONG n, VRNBYTE *v) { return get_values(d, n, v); }
int d_getshorts(vrndeserializer *d, VRNLONG n, VRNSHORT *v) { return get_values(d, n, v); }
int d_getints(vrndeserializer *d, VRNLONG n, VRNINT *v) { return get_values(d, n, v); }
int d_getlongs(vrndeserializer *d, VRNLONG n, VRNLONG *v) { return get_values(d, n, v); }
int d_getfloats(vrndeserializer *d, VRNLONG n, float *v) { return get_values(d, n, v); }
int d_getdoubles(vrndeserializer *d, VRNLONG n, double *v) { return get_values(d, n, v); }

}  // namespace

int ser_create_on(Allocator *a, vrnserializer **out) {
  // The zeroed record supplies the null buffer, length 0 and capacity 0 that ser_reserve takes as
  // the sign of a first allocation.
  auto *r = static_cast<SerializerRecord *>(mem_calloc(a, 1, sizeof(SerializerRecord)));
  if (!r) return kNoMemory;
  vrnserializer *s = &r->pub;
  s->addbyte = s_addbyte;
  s->addshort = s_addshort;
  s->addint = s_addint;
  s->addlong = s_addlong;
  s->addfloat = s_addfloat;
  s->adddouble = s_adddouble;
  s->addbytes = s_addbytes;
  s->addshorts = s_addshorts;
  s->addints = s_addints;
  s->addlongs = s_addlongs;
  s->addfloats = s_addfloats;
  s->adddoubles = s_adddoubles;
  r->alloc = a;
  *out = s;
  return 0;
}

int ser_create(vrnserializer **out) { return ser_create_on(mem_default_allocator(), out); }

void ser_destroy(vrnserializer *ser) {
  if (!ser) return;
  auto *r = reinterpret_cast<SerializerRecord *>(ser);
  // Copied out first because the allocator pointer lies inside the record being freed; the buffer
  // goes before the record for the same reason.
  Allocator *a = r->alloc;
  mem_free(a, &ser->buffer);
  mem_free(a, &r);
}

int64_t ser_length(const vrnserializer *ser) { return ser->length; }
const void *ser_payload(const vrnserializer *ser) { return ser->buffer; }

int deser_create_on(Allocator *a, vrndeserializer **out, int64_t size, const void *buffer) {
  auto *r = static_cast<DeserializerRecord *>(mem_calloc(a, 1, sizeof(DeserializerRecord)));
  if (!r) return kNoMemory;
  vrndeserializer *d = &r->pub;
  d->getbyte = d_getbyte;
  d->getshort = d_getshort;
  d->getint = d_getint;
  d->getlong = d_getlong;
  d->getfloat = d_getfloat;
  d->getdouble = d_getdouble;
  d->getbytes = d_getbytes;
  d->getshorts = d_getshorts;
  d->getints = d_getints;
  d->getlongs = d_getlongs;
  d->getfloats = d_getfloats;
  d->getdoubles = d_getdoubles;
  // Borrowed, not copied: the caller's bytes must stay in place and unchanged for as long as
  // values are read.
  d->buffer = static_cast<const unsigned char *>(buffer);
  d->position = 0;
  // A missing buffer holds no bytes, whatever size the caller names.
  d->size = (size < 0 || !buffer) ? 0 : size;
  r->alloc = a;
  *out = d;
  return 0;
}

int deser_create(vrndeserializer **out, int64_t size, const void *buffer) {
  return deser_create_on(mem_default_allocator(), out, size, buffer);
}

void deser_destroy(vrndeserializer *deser) {
  if (!deser) return;
  auto *r = reinterpret_cast<DeserializerRecord *>(deser);
  mem_free(r->alloc, &r);
}

// Cannot go negative, since size starts at 0 or more and get_values advances the position only
// after its bound test.
int64_t deser_left(const vrndeserializer *deser) { return deser->size - deser->position; }
