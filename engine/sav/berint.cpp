// berint: INTEGER, ENUMERATED and BOOLEAN elements of 8, 16, 32 and 64 bits,
// signed and unsigned: one template over the value type gives all 176 members.
//
// A value is written in the shortest two's-complement form of its value (an
// unsigned value from 2^(W-1) up takes a leading 00 octet); a reader keeps the
// last W/8 content octets, sign-extended for the signed members, and answers
// BER_BAD_VALUE when a dropped octet is nonzero.  A BOOLEAN is one octet, FF
// for true.  Every element read is consumed whole.
#include <type_traits>

#include "sav/ber.h"
#include "sav/berarray.h"

namespace {

using namespace ber_detail;

// An INTEGER content longer than this is refused (BER_BAD_VALUE) without
// looking at its octets; the element is still consumed.
constexpr int64_t kLongestInteger = 64;

template <class T>
int put_int_item(BerEncoder *enc, int cls, uint32_t tag, T value) {
  unsigned char content[9];
  using U = std::make_unsigned_t<T>;
  int n = ber_int_content(static_cast<uint64_t>(static_cast<U>(value)), static_cast<int>(sizeof(T)),
                          std::is_signed_v<T> ? 1 : 0, content);
  ber_append_identifier(enc, cls, tag, 0);
  unsigned char len = static_cast<unsigned char>(n);
  ber_append(enc, &len, 1);
  ber_append(enc, content, n);
  return ber_flush_rule(enc);
}

template <class T>
int put_bool_item(BerEncoder *enc, int cls, uint32_t tag, T value) {
  ber_append_identifier(enc, cls, tag, 0);
  const unsigned char octets[2] = {0x01, static_cast<unsigned char>(value != 0 ? 0xFF : 0x00)};
  ber_append(enc, octets, 2);
  return ber_flush_rule(enc);
}

template <class T>
int get_int_item(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, T *out) {
  int64_t end = 0;
  int st = open_primitive(dec, limit, cls, tag, &end);
  if (st) return st;
  const int64_t len = end - ber_input_position(dec);
  constexpr int n = static_cast<int>(sizeof(T));
  int result = BER_OK;
  uint64_t v = 0;
  if (len > kLongestInteger) {
    result = BER_BAD_VALUE;
  } else if (len > 0) {
    const unsigned char *c = dec->buffer + dec->pos;
    if (std::is_signed_v<T> && (c[0] & 0x80)) v = ~uint64_t{0};
    for (int64_t k = 0; k < len; ++k) {
      if (len - k > n) {
        if (c[k]) result = BER_BAD_VALUE;
        continue;
      }
      v = v << 8 | c[k];
    }
  }
  using U = std::make_unsigned_t<T>;
  *out = static_cast<T>(static_cast<U>(v));
  if ((st = ber_skip_to_end(dec, end))) return st;
  return result;
}

template <class T>
int get_bool_item(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, T *out) {
  int64_t end = 0;
  int st = open_primitive(dec, limit, cls, tag, &end);
  if (st) return st;
  *out = end > ber_input_position(dec) && dec->buffer[dec->pos] ? T{1} : T{0};
  return ber_skip_to_end(dec, end);
}

}  // namespace

int ber_int_content(uint64_t bits, int width_octets, int is_signed, unsigned char *out) {
  unsigned char image[9];
  int len = 0;
  if (!is_signed) image[len++] = 0x00;
  for (int k = width_octets - 1; k >= 0; --k) image[len++] = static_cast<unsigned char>(bits >> (8 * k));
  int drop = 0;
  while (len - drop >= 2 && ((image[drop] == 0x00 && !(image[drop + 1] & 0x80)) ||
                             (image[drop] == 0xFF && (image[drop + 1] & 0x80))))
    ++drop;
  for (int k = drop; k < len; ++k) out[k - drop] = image[k];
  return len - drop;
}

#define VIRNO_BER_INT_DEFINE(T, I, E, B)                                                                         \
  int ber_put_##I##_tagged(BerEncoder *enc, int cls, uint32_t tag, T value) {                                    \
    return put_int_item<T>(enc, cls, tag, value);                                                                \
  }                                                                                                              \
  int ber_put_##I(BerEncoder *enc, T value) { return put_int_item<T>(enc, 0, BER_TAG_INTEGER, value); }          \
  int ber_put_##E(BerEncoder *enc, T value) { return put_int_item<T>(enc, 0, BER_TAG_ENUMERATED, value); }       \
  int ber_get_##I##_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, T *out) {                      \
    return get_int_item<T>(dec, limit, cls, tag, out);                                                           \
  }                                                                                                              \
  int ber_get_##I(BerDecoder *dec, int64_t limit, T *out) {                                                      \
    return get_int_item<T>(dec, limit, 0, BER_TAG_INTEGER, out);                                                 \
  }                                                                                                              \
  int ber_get_##E(BerDecoder *dec, int64_t limit, T *out) {                                                      \
    return get_int_item<T>(dec, limit, 0, BER_TAG_ENUMERATED, out);                                              \
  }                                                                                                              \
  VIRNO_BER_ARRAY_DEFINE(T, I)                                                                                   \
  VIRNO_BER_ARRAY_DEFINE(T, E)                                                                                   \
  int ber_put_##B##_tagged(BerEncoder *enc, int cls, uint32_t tag, T value) {                                    \
    return put_bool_item<T>(enc, cls, tag, value);                                                               \
  }                                                                                                              \
  int ber_put_##B(BerEncoder *enc, T value) { return put_bool_item<T>(enc, 0, BER_TAG_BOOLEAN, value); }         \
  int ber_get_##B##_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, T *out) {                      \
    return get_bool_item<T>(dec, limit, cls, tag, out);                                                          \
  }                                                                                                              \
  int ber_get_##B(BerDecoder *dec, int64_t limit, T *out) {                                                      \
    return get_bool_item<T>(dec, limit, 0, BER_TAG_BOOLEAN, out);                                                \
  }                                                                                                              \
  VIRNO_BER_ARRAY_DEFINE(T, B)

VIRNO_BER_INT_WIDTHS(VIRNO_BER_INT_DEFINE)
