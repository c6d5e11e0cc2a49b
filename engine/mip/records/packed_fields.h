// packed_fields: reading and writing the little-endian fields of packed node data.
//
// Writers store each field at the output position and return the position just
// past it.  Readers work on a PackCursor and never pass its end: the caller
// checks a whole list's length with pack_fits before reading it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mip/records/bound_changes.h"

static_assert(std::endian::native == std::endian::little, "packed node data is stored little-endian");

inline unsigned char *pack_put_i32(unsigned char *out, int32_t v) {
  std::memcpy(out, &v, 4);
  return out + 4;
}
inline unsigned char *pack_put_i64(unsigned char *out, int64_t v) {
  std::memcpy(out, &v, 8);
  return out + 8;
}
inline unsigned char *pack_put_f64(unsigned char *out, double v) {
  std::memcpy(out, &v, 8);
  return out + 8;
}
inline unsigned char *pack_put_bytes(unsigned char *out, const void *src, size_t n) {
  if (n > 0) std::memcpy(out, src, n);
  return out + n;
}

// Bytes left behind the cursor.
inline size_t pack_left(const PackCursor *c) { return static_cast<size_t>(c->end - c->pos); }
// Whether n bytes are left (n given as a 64-bit count that may be huge).
inline bool pack_fits(const PackCursor *c, uint64_t n) { return n <= pack_left(c); }

// Field readers at a byte position; the caller has checked the length.
inline int32_t pack_get_i32(const unsigned char *p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline int64_t pack_get_i64(const unsigned char *p) {
  int64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline double pack_get_f64(const unsigned char *p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}
