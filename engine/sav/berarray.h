// berarray: the pieces the value families share: the header check of a
// primitive element and the counted-array writer and reader over an item
// operation.  Inside the sav area only.
#pragma once

#include "sav/ber.h"

namespace ber_detail {

// Reads the header of a primitive element of the given identifier.
inline int open_primitive(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, int64_t *end) {
  int c = 0, cons = 0;
  uint32_t t = 0;
  int st = ber_read_header(dec, limit, &c, &cons, &t, end, 0);
  if (st) return st;
  if (c != cls || t != tag || cons) return BER_WRONG_TAG;
  return BER_OK;
}

template <class T, class Item>
int put_array(BerEncoder *enc, int cls, uint32_t tag, uint64_t count, const T *values, Item item) {
  int64_t start = 0;
  ber_begin_constructed(enc, cls, tag, &start);
  for (uint64_t i = 0; i < count; ++i) {
    int st = item(enc, values[i]);
    if (st) return st;
  }
  return ber_end_constructed(enc, start);
}

// The array readers: an item's BER_BAD_VALUE is not passed on (its slot keeps
// what the item reader left there).
template <class T, class Item>
int get_array(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, uint64_t count, T *values, Item item) {
  int64_t end = 0;
  int st = ber_enter_constructed(dec, limit, cls, tag, &end);
  if (st) return st;
  const int64_t item_limit = end != -1 ? end : limit;
  for (uint64_t i = 0; i < count; ++i) {
    T v = values[i];
    st = item(dec, item_limit, &v);
    if (st == BER_NO_MORE) return BER_TOO_FEW;
    if (st > BER_BAD_VALUE) return st;
    values[i] = v;
  }
  return ber_skip_to_end(dec, end);
}

}  // namespace ber_detail

// The four counted-array operations of a value family N of element type T,
// over its single-item writer ber_put_N and reader ber_get_N.
#define VIRNO_BER_ARRAY_DEFINE(T, N)                                                                          \
  int ber_put_##N##_array_tagged(BerEncoder *enc, int cls, uint32_t tag, uint64_t count, const T *values) {  \
    return ber_detail::put_array(enc, cls, tag, count, values,                                              \
                                 [](BerEncoder *e, T v) { return ber_put_##N(e, v); });                     \
  }                                                                                                          \
  int ber_put_##N##_array(BerEncoder *enc, uint64_t count, const T *values) {                                \
    return ber_put_##N##_array_tagged(enc, 0, BER_TAG_SEQUENCE, count, values);                              \
  }                                                                                                          \
  int ber_get_##N##_array_tagged(BerDecoder *dec, int64_t limit, int cls, uint32_t tag, uint64_t count,      \
                                 T *values) {                                                                \
    return ber_detail::get_array(dec, limit, cls, tag, count, values,                                       \
                                 [](BerDecoder *d, int64_t l, T *o) { return ber_get_##N(d, l, o); });      \
  }                                                                                                          \
  int ber_get_##N##_array(BerDecoder *dec, int64_t limit, uint64_t count, T *values) {                       \
    return ber_get_##N##_array_tagged(dec, limit, 0, BER_TAG_SEQUENCE, count, values);                       \
  }
