// berstr: characters, character arrays, strings and string arrays as
// UTF8String elements (or the caller's class and tag).  Octets pass unchanged;
// a string's terminating zero is never written.  Strings are written as one
// primitive element; readers also take constructed strings of segments,
// nested at most kBerMaxNesting deep.
#include <cstring>

#include "sav/ber.h"
#include "sav/berarray.h"

namespace {

using namespace ber_detail;

void append_length(BerEncoder *enc, uint64_t n) {
  unsigned char o[9];
  int k = 0;
  if (n < 128) {
    o[k++] = static_cast<unsigned char>(n);
  } else {
    int bytes = 1;
    while (bytes < 8 && (n >> (8 * bytes))) ++bytes;
    o[k++] = static_cast<unsigned char>(0x80 + bytes);
    for (int b = bytes - 1; b >= 0; --b) o[k++] = static_cast<unsigned char>(n >> (8 * b));
  }
  ber_append(enc, o, k);
}

// Reads a string element (primitive or constructed) into buf of capacity
// octets, zero-terminated; BER_BAD_VALUE when cut.
int get_string_at(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, uint64_t capacity, char *buf, int depth) {
  int c = 0, cons = 0;
  uint32_t t = 0;
  int64_t end = 0;
  int st = ber_read_header(dec, limit, &c, &cons, &t, &end, 0);
  if (st) return st;
  if (c != cls || t != tag) return BER_WRONG_TAG;
  int result = BER_OK;
  if (!cons) {
    const uint64_t len = static_cast<uint64_t>(end - ber_input_position(dec));
    uint64_t m = len;
    if (capacity <= len) {
      result = BER_BAD_VALUE;
      m = capacity ? capacity - 1 : 0;
    }
    uint64_t done = 0;
    while (done < m) {
      if ((st = ber_refill(dec))) return st;
      uint64_t chunk = m - done < static_cast<uint64_t>(kBerBlock) ? m - done : static_cast<uint64_t>(kBerBlock);
      if (static_cast<uint64_t>(dec->fill - dec->pos) < chunk) return BER_TRUNCATED;
      std::memcpy(buf + done, dec->buffer + dec->pos, chunk);
      dec->pos += static_cast<int64_t>(chunk);
      done += chunk;
    }
    if (capacity) buf[m] = '\0';
  } else {
    if (depth >= kBerMaxNesting) return BER_TRUNCATED;
    char *w = buf;
    uint64_t left = capacity;
    if (left) *w = '\0';
    for (;;) {
      int sc = 0;
      uint32_t stag = 0;
      if ((st = ber_peek_tag(dec, end, &sc, &stag))) return st;
      if (sc == 0 && stag == 0) break;
      st = get_string_at(dec, end, cls, tag, left, w, depth + 1);
      if (st == BER_BAD_VALUE) {
        result = BER_BAD_VALUE;
        break;
      }
      if (st == BER_NO_MORE) return BER_TOO_FEW;
      if (st) return st;
      uint64_t n = std::strlen(w);
      w += n;
      left -= n;
    }
  }
  if ((st = ber_skip_to_end(dec, end))) return st;
  return result;
}

// The character of a primitive UTF8String item.
int get_char_item(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, char *out) {
  int64_t end = 0;
  int st = open_primitive(dec, limit, cls, tag, &end);
  if (st) return st;
  *out = end > ber_input_position(dec) ? static_cast<char>(dec->buffer[dec->pos]) : '\0';
  return ber_skip_to_end(dec, end);
}

}  // namespace

int ber_put_char_tagged(BerEncoder *enc, int cls, uint32_t tag, int value) {
  ber_append_identifier(enc, cls, tag, 0);
  const unsigned char o[2] = {0x01, static_cast<unsigned char>(value)};
  ber_append(enc, o, 2);
  return ber_flush_rule(enc);
}

int ber_put_char(BerEncoder *enc, int value) { return ber_put_char_tagged(enc, 0, BER_TAG_UTF8STRING, value); }

int ber_get_char_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, char *out) {
  return get_char_item(dec, limit, cls, tag, out);
}

int ber_get_char(BerDecoder *dec, int64_t limit, char *out) {
  return get_char_item(dec, limit, 0, BER_TAG_UTF8STRING, out);
}

int ber_put_char_array_tagged(BerEncoder *enc, int cls, uint32_t tag, uint64_t count, const char *chars) {
  return put_array(enc, cls, tag, count, chars, [](BerEncoder *e, char v) { return ber_put_char(e, v); });
}

int ber_put_char_array(BerEncoder *enc, uint64_t count, const char *chars) {
  return ber_put_char_array_tagged(enc, 0, BER_TAG_SEQUENCE, count, chars);
}

int ber_get_char_array_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, uint64_t count, char *out) {
  return get_array(dec, limit, cls, tag, count, out, [](BerDecoder *d, int64_t l, char *o) { return ber_get_char(d, l, o); });
}

int ber_get_char_array(BerDecoder *dec, int64_t limit, uint64_t count, char *out) {
  return ber_get_char_array_tagged(dec, limit, 0, BER_TAG_SEQUENCE, count, out);
}

int ber_put_string_n(BerEncoder *enc, int cls, uint32_t tag, const char *s, int64_t n) {
  ber_append_identifier(enc, cls, tag, 0);
  append_length(enc, static_cast<uint64_t>(n));
  int64_t done = 0;
  while (done < n) {
    int st = ber_flush_rule(enc);
    if (st) return st;
    int64_t chunk = n - done < kBerBlock ? n - done : kBerBlock;
    ber_append(enc, s + done, chunk);
    done += chunk;
  }
  return ber_flush_rule(enc);
}

int ber_put_string_tagged(BerEncoder *enc, int cls, uint32_t tag, const char *s) {
  return ber_put_string_n(enc, cls, tag, s, static_cast<int64_t>(std::strlen(s)));
}

int ber_put_string(BerEncoder *enc, const char *s) { return ber_put_string_tagged(enc, 0, BER_TAG_UTF8STRING, s); }

int ber_get_string_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, uint64_t capacity, char *buf) {
  return get_string_at(dec, limit, cls, tag, capacity, buf, 0);
}

int ber_get_string(BerDecoder *dec, int64_t limit, uint64_t capacity, char *buf) {
  return get_string_at(dec, limit, 0, BER_TAG_UTF8STRING, capacity, buf, 0);
}

int ber_put_string_array_tagged(BerEncoder *enc, int cls, uint32_t tag, uint64_t count, const char *const *strings) {
  return put_array(enc, cls, tag, count, strings, [](BerEncoder *e, const char *v) { return ber_put_string(e, v ? v : ""); });
}

int ber_put_string_array(BerEncoder *enc, uint64_t count, const char *const *strings) {
  return ber_put_string_array_tagged(enc, 0, BER_TAG_SEQUENCE, count, strings);
}

int ber_get_string_array_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, uint64_t count, char **ptrs,
                                uint64_t capacity, char *store) {
  int64_t end = 0;
  int st = ber_enter_constructed(dec, limit, cls, tag, &end);
  if (st) return st;
  const int64_t item_limit = end != -1 ? end : limit;
  char *w = store;
  uint64_t left = capacity;
  for (uint64_t i = 0; i < count; ++i) {
    if (left == 0) {
      for (uint64_t k = i; k < count; ++k) ptrs[k] = nullptr;
      break;
    }
    ptrs[i] = w;
    st = ber_get_string(dec, item_limit, left, w);
    if (st == BER_NO_MORE) return BER_TOO_FEW;
    if (st > BER_BAD_VALUE) return st;
    uint64_t n = std::strlen(w) + 1;
    w += n;
    left -= n;
  }
  return ber_skip_to_end(dec, end);
}

int ber_get_string_array(BerDecoder *dec, int64_t limit, uint64_t count, char **ptrs, uint64_t capacity,
                         char *store) {
  return ber_get_string_array_tagged(dec, limit, 0, BER_TAG_SEQUENCE, count, ptrs, capacity, store);
}
