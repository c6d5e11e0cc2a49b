// berreal: REAL elements of IEEE single and double values (one template over
// the two types, working on bit patterns with integer operations) and NULL.
//
// Written form (X.690 binary, base 2, scale 0): the value is (-1)^s M 2^E with
// M odd; first octet 0x80 | s<<6 | (exponent octets - 1), then E in the fewest
// two's-complement octets and M in the fewest unsigned octets.  +0 has no
// content; -0, +inf, -inf and NaN are the special octets 43, 40, 41, 42.
// Reading accepts bases 2, 8 and 16, scale factors and up to two exponent
// octets; the significand is normalised by truncation, never rounding; a
// magnitude beyond the type gives BER_BAD_VALUE with the target unchanged.
#include <cstring>

#include "sav/ber.h"
#include "sav/berarray.h"

namespace {

using namespace ber_detail;

template <class T>
struct RealTraits;
template <>
struct RealTraits<float> {
  using Bits = uint32_t;
  static constexpr int p = 24;
  static constexpr int all_ones = 255;
  static constexpr int k = 150;
};
template <>
struct RealTraits<double> {
  using Bits = uint64_t;
  static constexpr int p = 53;
  static constexpr int all_ones = 2047;
  static constexpr int k = 1075;
};

// The content octets of a value; returns their number (0 to 10).
template <class T>
int real_content(T value, unsigned char *out) {
  using R = RealTraits<T>;
  typename R::Bits bits;
  std::memcpy(&bits, &value, sizeof bits);
  constexpr int width = static_cast<int>(8 * sizeof bits);
  const int s = static_cast<int>(bits >> (width - 1));
  const int e = static_cast<int>((bits >> (R::p - 1)) & static_cast<typename R::Bits>(R::all_ones));
  const uint64_t f = static_cast<uint64_t>(bits & ((typename R::Bits{1} << (R::p - 1)) - 1));
  if (e == R::all_ones) {
    out[0] = f ? 0x42 : s ? 0x41 : 0x40;
    return 1;
  }
  if (e == 0 && f == 0) {
    if (!s) return 0;
    out[0] = 0x43;
    return 1;
  }
  uint64_t m = e ? f + (uint64_t{1} << (R::p - 1)) : f;
  int64_t ex = e ? e - R::k : 1 - R::k;
  const int tz = __builtin_ctzll(m);  // m is nonzero here
  m >>= tz;
  ex += tz;
  const int i = ex >= -128 && ex < 128 ? 1 : 2;
  int g = 1;
  while (g < 8 && (m >> (8 * g))) ++g;
  int n = 0;
  out[n++] = static_cast<unsigned char>(0x80 | s << 6 | (i - 1));
  for (int k = i - 1; k >= 0; --k) out[n++] = static_cast<unsigned char>(static_cast<uint64_t>(ex) >> (8 * k));
  for (int k = g - 1; k >= 0; --k) out[n++] = static_cast<unsigned char>(m >> (8 * k));
  return n;
}

// The value of n content octets c (only the first few are looked at).
template <class T>
int real_value(const unsigned char *c, int64_t n, T *out) {
  using R = RealTraits<T>;
  using Bits = typename R::Bits;
  constexpr int width = static_cast<int>(8 * sizeof(Bits));
  auto make = [&](uint64_t sign, uint64_t field, uint64_t frac) {
    Bits bits = static_cast<Bits>(sign << (width - 1) | field << (R::p - 1) | frac);
    std::memcpy(out, &bits, sizeof bits);
    return BER_OK;
  };
  if (n == 0) return make(0, 0, 0);
  const unsigned char b = c[0];
  if ((b & 0xC0) == 0x40) {
    const uint64_t frac_all = (uint64_t{1} << (R::p - 1)) - 1;
    switch (b) {
      case 0x40: return make(0, R::all_ones, 0);
      case 0x41: return make(1, R::all_ones, 0);
      case 0x42: return make(0, R::all_ones, frac_all);
      case 0x43: return make(1, 0, 0);
      default: return BER_BAD_VALUE;
    }
  }
  if (!(b & 0x80)) return BER_BAD_VALUE;  // decimal forms
  const uint64_t s = (b >> 6) & 1;
  const int base_bits = (b >> 4) & 3;
  if (base_bits == 3) return BER_BAD_VALUE;
  const int64_t mult = base_bits == 0 ? 1 : base_bits == 1 ? 3 : 4;
  const int64_t scale = (b >> 2) & 3;
  int64_t idx = 1, elen = (b & 3) + 1;
  if ((b & 3) == 3) {
    if (n < 2) return make(s, 0, 0);
    elen = c[1];
    idx = 2;
    if (elen == 0) return BER_BAD_VALUE;
  }
  if (elen > 2) return BER_BAD_VALUE;
  if (idx + elen >= n) return make(s, 0, 0);
  int64_t ex = (c[idx] & 0x80) ? -1 : 0;
  for (int64_t k = 0; k < elen; ++k) ex = static_cast<int64_t>(static_cast<uint64_t>(ex) << 8 | c[idx + k]);
  int64_t x = ex * mult + scale;
  int64_t m = n - idx - elen;
  uint64_t nm = 0;
  const int64_t taken = m < 8 ? m : 8;
  for (int64_t k = 0; k < taken; ++k) nm = nm << 8 | c[idx + elen + k];
  if (m > 8) x += 8 * (m - 8 > (int64_t{1} << 40) ? (int64_t{1} << 40) : m - 8);
  if (nm == 0) return make(s, 0, 0);
  // Bring the top bit to position p - 1 (truncating, never rounding).
  const int top = 63 - __builtin_clzll(nm);
  if (top > R::p - 1) {
    nm >>= top - (R::p - 1);
    x += top - (R::p - 1);
  } else {
    nm <<= (R::p - 1) - top;
    x -= (R::p - 1) - top;
  }
  const int64_t biased = x + R::k;
  if (biased >= R::all_ones) return BER_BAD_VALUE;
  if (biased <= 0) {
    const int64_t shift = 1 - biased;
    if (shift >= R::p) return make(s, 0, 0);
    return make(s, 0, nm >> shift);
  }
  return make(s, static_cast<uint64_t>(biased), nm - (uint64_t{1} << (R::p - 1)));
}

template <class T>
int put_real_item(BerEncoder *enc, int cls, uint32_t tag, T value) {
  unsigned char content[10];
  int n = real_content(value, content);
  ber_append_identifier(enc, cls, tag, 0);
  unsigned char len = static_cast<unsigned char>(n);
  ber_append(enc, &len, 1);
  ber_append(enc, content, n);
  return ber_flush_rule(enc);
}

template <class T>
int get_real_item(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, T *out) {
  int64_t end = 0;
  int st = open_primitive(dec, limit, cls, tag, &end);
  if (st) return st;
  int result = real_value(dec->buffer + dec->pos, end - ber_input_position(dec), out);
  if ((st = ber_skip_to_end(dec, end))) return st;
  return result;
}

}  // namespace

#define VIRNO_BER_REAL_DEFINE(T, R)                                                                          \
  int ber_put_##R##_tagged(BerEncoder *enc, int cls, uint32_t tag, T value) {                                \
    return put_real_item<T>(enc, cls, tag, value);                                                           \
  }                                                                                                          \
  int ber_put_##R(BerEncoder *enc, T value) { return put_real_item<T>(enc, 0, BER_TAG_REAL, value); }        \
  int ber_get_##R##_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, T *out) {                  \
    return get_real_item<T>(dec, limit, cls, tag, out);                                                      \
  }                                                                                                          \
  int ber_get_##R(BerDecoder *dec, int64_t limit, T *out) {                                                  \
    return get_real_item<T>(dec, limit, 0, BER_TAG_REAL, out);                                               \
  }                                                                                                          \
  VIRNO_BER_ARRAY_DEFINE(T, R)

VIRNO_BER_REAL_DEFINE(float, float)
VIRNO_BER_REAL_DEFINE(double, double)

int ber_put_null_tagged(BerEncoder *enc, int cls, uint32_t tag) {
  ber_append_identifier(enc, cls, tag, 0);
  const unsigned char zero = 0;
  ber_append(enc, &zero, 1);
  return ber_flush_rule(enc);
}

int ber_put_null(BerEncoder *enc) { return ber_put_null_tagged(enc, 0, BER_TAG_NULL); }

int ber_get_null_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag) {
  int64_t end = 0;
  return open_primitive(dec, limit, cls, tag, &end);
}

int ber_get_null(BerDecoder *dec, int64_t limit) { return ber_get_null_tagged(dec, limit, 0, BER_TAG_NULL); }
