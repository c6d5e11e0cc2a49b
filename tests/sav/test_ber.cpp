// The BER codec: octets written and values read for INTEGER of every width
// and sign, BOOLEAN, REAL of both widths, NULL, character strings, lengths and
// identifiers, and the malformed forms every reader refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sav/sav.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An encoder on a byte vector.
struct Out {
  Bytes bytes;
  bool fail_write = false;
  BerEncoder enc{};
  Out() {
    enc.write = [](const void *b, size_t, size_t n, void *u, int *err) -> int64_t {
      auto *o = static_cast<Out *>(u);
      *err = o->fail_write;
      auto p = static_cast<const uint8_t *>(b);
      if (!o->fail_write) o->bytes.insert(o->bytes.end(), p, p + n);
      return static_cast<int64_t>(n);
    };
    enc.flush = [](void *) { return 0; };
    enc.user = this;
  }
  // Handed-over octets first, then those still in the buffer, which is the order they were written
  // in. The encoder is not flushed or changed by this.
  Bytes all() {
    Bytes b = bytes;
    b.insert(b.end(), enc.buffer, enc.buffer + enc.pending);
    return b;
  }
};

// A decoder on a byte vector, delivered in blocks of at most `block` octets.
struct In {
  Bytes bytes;
  size_t at = 0;
  size_t block = 4096;
  BerDecoder dec{};
  // The decoder keeps `this` as its user pointer, so an In must not be copied or moved after it is
  // built. A small `blk` forces many refills and puts block borders inside elements.
  explicit In(Bytes b, size_t blk = 4096) : bytes(std::move(b)), block(blk) {
    dec.read = [](void *buf, size_t, size_t n, void *u, int *err, int *end) -> int64_t {
      auto *i = static_cast<In *>(u);
      *err = 0;
      size_t k = std::min({n, i->block, i->bytes.size() - i->at});
      // An empty vector may return a null data pointer, which memcpy must not be given even for
      // zero octets.
      if (k > 0) std::memcpy(buf, i->bytes.data() + i->at, k);
      i->at += k;
      *end = i->at == i->bytes.size();
      return static_cast<int64_t>(k);
    };
    dec.user = this;
    int err = 0, end = 0;
    // Loads the first block before any reader runs. If it already holds the whole input, `end` is
    // set and the decoder will not ask for more.
    dec.fill = dec.read(dec.buffer, 1, 4096, this, &err, &end);
    dec.at_eof = end;
  }
  // The offset in the whole input, not in the buffer; the tests compare it with the input size to
  // show that an element was consumed to its last octet.
  int64_t position() const { return dec.base + dec.pos; }
};

// Runs one writer on a fresh encoder and returns all its octets. The status check is not fatal,
// because this function has to return a value.
Bytes written(const std::function<int(BerEncoder *)> &put) {
  Out o;
  EXPECT_EQ(put(&o.enc), BER_OK);
  return o.all();
}

// Octets are compared as text so that a failing test prints them readably.
std::string hex(const Bytes &b) {
  std::string s;
  // Two digits, a space and the closing zero fill the four characters exactly.
  char t[4];
  for (uint8_t c : b) {
    std::snprintf(t, sizeof t, "%02X ", c);
    s += t;
  }
  return s;
}

// Compares floating-point values by their bits, since == takes 0.0 and -0.0 as equal and would
// hide a lost sign. The width is chosen at compile time: a float gives its 32 bits, anything else
// must be 8 bytes wide.
template <class T>
uint64_t bits_of(T v) {
  if constexpr (sizeof(T) == 4) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
  } else {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
  }
}

TEST(BerInteger, WritersGiveTheShortestForm) {
  struct Case {
    std::function<int(BerEncoder *)> put;
    Bytes octets;
  };
  // The content is two's complement with no octet more than the sign needs. 128 becomes 00 80,
  // because 80 alone would be -128, and 65535 needs 00 FF FF for the same reason. Tag numbers
  // above 30 go into groups of seven bits after the identifier: 200 = 1 * 128 + 72 gives 81 48. A
  // boolean is FF for any value but zero, even for 0x0100, whose low octet is zero.
  const Case cases[] = {
      {[](BerEncoder *e) { return ber_put_int32(e, 0); }, {0x02, 0x01, 0x00}},
      {[](BerEncoder *e) { return ber_put_int32(e, -1); }, {0x02, 0x01, 0xFF}},
      {[](BerEncoder *e) { return ber_put_int32(e, 127); }, {0x02, 0x01, 0x7F}},
      {[](BerEncoder *e) { return ber_put_int32(e, 128); }, {0x02, 0x02, 0x00, 0x80}},
      {[](BerEncoder *e) { return ber_put_int32(e, -129); }, {0x02, 0x02, 0xFF, 0x7F}},
      {[](BerEncoder *e) { return ber_put_int32(e, 300); }, {0x02, 0x02, 0x01, 0x2C}},
      {[](BerEncoder *e) { return ber_put_int32(e, INT32_MIN); }, {0x02, 0x04, 0x80, 0x00, 0x00, 0x00}},
      {[](BerEncoder *e) { return ber_put_int16(e, 255); }, {0x02, 0x02, 0x00, 0xFF}},
      {[](BerEncoder *e) { return ber_put_int8(e, -1); }, {0x02, 0x01, 0xFF}},
      {[](BerEncoder *e) { return ber_put_int64(e, int64_t{1} << 31); }, {0x02, 0x05, 0x00, 0x80, 0, 0, 0}},
      {[](BerEncoder *e) { return ber_put_int64(e, INT64_MIN); }, {0x02, 0x08, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {[](BerEncoder *e) { return ber_put_int64(e, INT64_MAX); },
       {0x02, 0x08, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {[](BerEncoder *e) { return ber_put_enum32(e, 3); }, {0x0A, 0x01, 0x03}},
      {[](BerEncoder *e) { return ber_put_int32_tagged(e, 1, 5, 7); }, {0x45, 0x01, 0x07}},
      {[](BerEncoder *e) { return ber_put_int32_tagged(e, 2, 40, 1); }, {0x9F, 0x28, 0x01, 0x01}},
      {[](BerEncoder *e) { return ber_put_int32_tagged(e, 2, 200, 1); }, {0x9F, 0x81, 0x48, 0x01, 0x01}},
      {[](BerEncoder *e) { return ber_put_uint8(e, 0x80); }, {0x02, 0x02, 0x00, 0x80}},
      {[](BerEncoder *e) { return ber_put_uenum16(e, 65535); }, {0x0A, 0x03, 0x00, 0xFF, 0xFF}},
      {[](BerEncoder *e) { return ber_put_uint32(e, UINT32_MAX); }, {0x02, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {[](BerEncoder *e) { return ber_put_uint64(e, UINT64_MAX); },
       {0x02, 0x09, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {[](BerEncoder *e) { return ber_put_uint32_tagged(e, 2, 5, 128); }, {0x85, 0x02, 0x00, 0x80}},
      {[](BerEncoder *e) { return ber_put_bool32(e, 5); }, {0x01, 0x01, 0xFF}},
      {[](BerEncoder *e) { return ber_put_bool64(e, 0); }, {0x01, 0x01, 0x00}},
      {[](BerEncoder *e) { return ber_put_ubool16(e, 0x0100); }, {0x01, 0x01, 0xFF}},
      {[](BerEncoder *e) {
         // The items take 3 + 3 + 4 octets, hence the length 0A.
         const int32_t v[] = {1, -1, 300};
         return ber_put_int32_array(e, 3, v);
       },
       {0x30, 0x0A, 0x02, 0x01, 0x01, 0x02, 0x01, 0xFF, 0x02, 0x02, 0x01, 0x2C}},
      {[](BerEncoder *e) { return ber_put_int32_array(e, 0, nullptr); }, {0x30, 0x00}},
      {[](BerEncoder *e) { return ber_put_int32_array_tagged(e, 1, 3, 0, nullptr); }, {0x63, 0x00}},
      {[](BerEncoder *e) {
         // The 7 is written as FF: a boolean array keeps the truth of an item, not its value.
         const int8_t v[] = {0, 7};
         return ber_put_bool8_array(e, 2, v);
       },
       {0x30, 0x06, 0x01, 0x01, 0x00, 0x01, 0x01, 0xFF}},
      {[](BerEncoder *e) {
         // 65535 takes five octets with its leading zero, so the length is 3 + 5 = 8.
         const uint16_t v[] = {1, 65535};
         return ber_put_uint16_array(e, 2, v);
       },
       {0x30, 0x08, 0x02, 0x01, 0x01, 0x02, 0x03, 0x00, 0xFF, 0xFF}},
  };
  int k = 0;
  for (const Case &c : cases) EXPECT_EQ(hex(written(c.put)), hex(c.octets)) << "case " << k++;
}

// A number with more octets than the target is not refused: the reader keeps the low octets and
// returns 1 if a dropped octet was not zero. Status 1 is thus a warning with a value, unlike the
// BER_ errors.
TEST(BerInteger, ReadersKeepTheLastOctetsAndFlagSurplus) {
  struct Case {
    Bytes in;
    int width;     // 16, 32 or 64 signed; -8, -32, -64 unsigned
    int64_t value; // as the target's bits
    int status;
  };
  // In the fourth row FF 7F FF FF FF loses its first octet and reads as INT32_MAX with status 1.
  // The next row gives 1 as well, although -1 would fit, because the dropped octet is FF. A
  // dropped 00 passes with 0, even where the rest then reads as INT32_MIN. Unsigned readers do not
  // extend the sign: a lone FF is 255. 22 is INTEGER with the constructed bit set, and that is a
  // wrong tag.
  const Case cases[] = {
      {{0x02, 0x01, 0x80}, 16, -128, 0},
      {{0x02, 0x02, 0x00, 0x80}, 32, 128, 0},
      {{0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x05}, 32, 5, 0},
      {{0x02, 0x05, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}, 32, INT32_MAX, 1},
      {{0x02, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 32, -1, 1},
      {{0x02, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00}, 32, INT32_MIN, 0},
      {{0x0A, 0x01, 0x05}, 32, 0, BER_WRONG_TAG},
      {{0x22, 0x03, 0x02, 0x01, 0x05}, 32, 0, BER_WRONG_TAG},
      {{0x02, 0x04, 0x00, 0x01}, 32, 0, BER_TRUNCATED},
      {{0x02, 0x09, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -64, -1, 0},
      {{0x02, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -64, -1, 0},
      {{0x02, 0x09, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, -64, 0, 1},
      {{0x02, 0x01, 0xFF}, -32, 255, 0},
      {{0x02, 0x02, 0x00, 0x80}, -8, 128, 0},
      {{0x02, 0x02, 0x01, 0x00}, -8, 0, 1},
      {{0x02, 0x80, 0x00, 0x00}, 32, 0, BER_TRUNCATED},  // a primitive element of indefinite length
      {{0x02, 0x89, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 32, 0, BER_TRUNCATED},  // nine length octets
  };
  int k = 0;
  for (const Case &c : cases) {
    In in(c.in);
    int st = -1;
    int64_t got = 0;
    if (c.width == 16) {
      int16_t v = 0;
      st = ber_get_int16(&in.dec, -1, &v);
      got = v;
    } else if (c.width == 32) {
      int32_t v = 0;
      st = ber_get_int32(&in.dec, -1, &v);
      got = v;
    } else if (c.width == 64) {
      int64_t v = 0;
      st = ber_get_int64(&in.dec, -1, &v);
      got = v;
    } else if (c.width == -8) {
      uint8_t v = 0;
      st = ber_get_uint8(&in.dec, -1, &v);
      got = v;
    } else if (c.width == -32) {
      uint32_t v = 0;
      st = ber_get_uint32(&in.dec, -1, &v);
      got = v;
    } else {
      uint64_t v = 0;
      st = ber_get_uint64(&in.dec, -1, &v);
      // The table holds signed numbers, so eight octets of FF are listed as -1.
      got = static_cast<int64_t>(v);
    }
    EXPECT_EQ(st, c.status) << "case " << k;
    // With status 0 or 1 there is a value and the reader stands behind the element; after an error
    // the test expects nothing of either.
    if (st <= 1) {
      EXPECT_EQ(got, c.value) << "case " << k;
      EXPECT_EQ(in.position(), static_cast<int64_t>(c.in.size())) << "case " << k << ": consumed whole";
    }
    ++k;
  }
}

TEST(BerInteger, EveryValueRoundTripsInEveryWidth) {
  const int64_t values[] = {0, 1, -1, 127, 128, -128, -129, 255, 256, 32767, -32768, 65535, INT32_MAX, INT32_MIN,
                            int64_t{1} << 31, INT64_MAX, INT64_MIN};
  for (int64_t v : values) {
    Bytes b = written([&](BerEncoder *e) { return ber_put_int64(e, v); });
    In in(b);
    int64_t got = 0;
    EXPECT_EQ(ber_get_int64(&in.dec, -1, &got), 0);
    EXPECT_EQ(got, v);
    // Only values an int32 can hold take part, since the cast would change the others.
    if (v >= INT32_MIN && v <= INT32_MAX) {
      // A value several widths can hold has the same octets in each.
      EXPECT_EQ(hex(written([&](BerEncoder *e) { return ber_put_int32(e, static_cast<int32_t>(v)); })), hex(b));
    }
    // Signed and unsigned forms agree for values from zero up, because the unsigned writer also
    // puts a zero octet before a set top bit: 255 is 00 FF in both.
    if (v >= 0) {
      Bytes u = written([&](BerEncoder *e) { return ber_put_uint64(e, static_cast<uint64_t>(v)); });
      EXPECT_EQ(hex(u), hex(b));
    }
  }
}

// The count is the caller's: further items are skipped, and a shortfall ends differently depending
// on how the array gives its length.
TEST(BerInteger, ArrayReadersCountItemsAndSkipTheRest) {
  struct Case {
    Bytes in;
    uint64_t count;
    std::vector<int32_t> stored;
    int status;
  };
  // Asking for 3 of 2 items meets the known end of a definite array and gives BER_TOO_FEW. In an
  // indefinite array the reader takes the closing 00 00 for the next item's header, and as that is
  // no INTEGER the result is BER_WRONG_TAG. The items read before the shortfall are stored in both
  // cases.
  const Case cases[] = {
      {{0x30, 0x09, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02, 0x02, 0x01, 0x03}, 2, {1, 2}, 0},
      {{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02}, 3, {1, 2}, BER_TOO_FEW},
      {{0x30, 0x80, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02, 0x00, 0x00}, 3, {1, 2}, BER_WRONG_TAG},
      {{0x30, 0x80, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02, 0x02, 0x01, 0x03, 0x00, 0x00}, 2, {1, 2}, 0},
      {{0x30, 0x03, 0x02, 0x01, 0x01}, 0, {}, 0},
      {{0x30, 0x07, 0x02, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}, 1, {0}, 0},  // the item's status 1 is not passed on
  };
  int k = 0;
  for (const Case &c : cases) {
    In in(c.in);
    // Four slots filled with 99, more than any row stores, so the slot after the last stored item
    // shows whether the reader wrote too far.
    std::vector<int32_t> v(4, 99);
    EXPECT_EQ(ber_get_int32_array(&in.dec, -1, c.count, v.data()), c.status) << "case " << k;
    for (size_t i = 0; i < c.stored.size(); ++i) EXPECT_EQ(v[i], c.stored[i]) << "case " << k;
    EXPECT_EQ(v[c.stored.size()], 99) << "case " << k;
    if (c.status == 0) {
      EXPECT_EQ(in.position(), static_cast<int64_t>(c.in.size())) << "case " << k;
    }
    ++k;
  }
}

// The length of a constructed element is unknown when it is opened. It is filled in at the end
// while the header is still in the buffer; otherwise the element stays indefinite and is closed by
// 00 00.
TEST(BerCore, LengthsArePatchedWhileTheHeaderIsBuffered) {
  // The values on both sides of the first length step, and one needing two octets: 127 is 7F, 128
  // is 81 80, 300 is 82 01 2C.
  for (int n : {127, 128, 300}) {
    Out o;
    // Set by the begin call and handed back to the end call, which finds the header to complete by
    // it.
    int64_t start = 0;
    ber_begin_constructed(&o.enc, 1, 4, &start);
    std::vector<uint8_t> content(n, 0x05);
    ber_append(&o.enc, content.data(), n);
    ASSERT_EQ(ber_end_constructed(&o.enc, start), 0);
    Bytes b = o.all();
    Bytes head(b.begin(), b.begin() + (n < 128 ? 2 : n < 256 ? 3 : 4));
    Bytes want = n < 128 ? Bytes{0x64, 0x7F} : n < 256 ? Bytes{0x64, 0x81, 0x80} : Bytes{0x64, 0x82, 0x01, 0x2C};
    EXPECT_EQ(hex(head), hex(want));
    EXPECT_EQ(b.size(), head.size() + n);
    // A longer length field moves the content; the last octet and the total size show that none of
    // it was lost.
    EXPECT_EQ(b.back(), 0x05);
  }
  // 2000 items stay buffered (definite length); 3000 hand the header to the
  // write callback first, so the array keeps the indefinite form.
  std::vector<int32_t> ones(3000, 1);
  Bytes small = written([&](BerEncoder *e) { return ber_put_int32_array(e, 2000, ones.data()); });
  // 2000 items of three octets are 6000 = 0x1770.
  EXPECT_EQ(hex(Bytes(small.begin(), small.begin() + 4)), hex({0x30, 0x82, 0x17, 0x70}));
  EXPECT_EQ(small.size(), 4u + 6000u);
  Bytes large = written([&](BerEncoder *e) { return ber_put_int32_array(e, 3000, ones.data()); });
  EXPECT_EQ(hex(Bytes(large.begin(), large.begin() + 2)), hex({0x30, 0x80}));
  EXPECT_EQ(hex(Bytes(large.end() - 2, large.end())), hex({0x00, 0x00}));
  // Two octets of header, 9000 of items and two for the end mark.
  EXPECT_EQ(large.size(), 2u + 9000u + 2u);
  // Both forms read back.
  for (const Bytes &b : {small, large}) {
    // Blocks of 1000 octets do not line up with items of three, so some items are split between
    // two refills.
    In in(b, 1000);
    std::vector<int32_t> v(2000, 0);
    // For the large array this also skips the 1000 items not asked for, up to its end mark.
    EXPECT_EQ(ber_get_int32_array(&in.dec, -1, 2000, v.data()), 0);
    EXPECT_EQ(v.front() + v.back(), 2);
  }
}

TEST(BerCore, HeadersLimitsAndMalformedInput) {
  // Tag numbers 30 and 31.
  EXPECT_EQ(hex(written([](BerEncoder *e) { return ber_put_null_tagged(e, 1, 30); })), hex({0x5E, 0x00}));
  // The five low bits of the identifier hold numbers up to 30; 31 itself marks a number that
  // follows, so it needs the octet 1F.
  EXPECT_EQ(hex(written([](BerEncoder *e) { return ber_put_null_tagged(e, 1, 31); })), hex({0x5F, 0x1F, 0x00}));
  {  // an empty input: the first header read is truncated
    In in({});
    int32_t v = 0;
    EXPECT_EQ(ber_get_int32(&in.dec, -1, &v), BER_TRUNCATED);
  }
  {  // a read at a definite limit consumes nothing; a peek there sees class 0 tag 0
    In in({0x02, 0x01, 0x05});
    int32_t v = 0;
    // The limit is a position in the input, and 0 is where the reader stands; -1 elsewhere means
    // no limit.
    EXPECT_EQ(ber_get_int32(&in.dec, 0, &v), BER_NO_MORE);
    // Both start at 9, so the sum of 0 below shows that the peek really set them.
    int cls = 9;
    uint32_t tag = 9;
    EXPECT_EQ(ber_peek_tag(&in.dec, 0, &cls, &tag), 0);
    EXPECT_EQ(cls + static_cast<int>(tag), 0);
    EXPECT_EQ(in.position(), 0);
  }
  struct Bad {
    Bytes in;
    const char *what;
  };
  // Some rows in numbers: the tag groups 8, 0, 0, 0, 0 make 8 * 2^28 = 2^31, one more than 31 bits
  // hold. The length 2^63 - 1 is valid by itself, but added to the position it would overflow a
  // signed 64-bit offset. The child that starts at 2 claims to end at 4 + 9 = 13, while its parent
  // ends at 7.
  const Bad bad[] = {
      {{0x7F, 0x88, 0x80, 0x80, 0x80, 0x00, 0x00}, "a tag number beyond 31 bits"},
      {{0x61, 0x89, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "nine length octets"},
      {{0x61, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "a length beyond 2^63 - 1"},
      {{0x61, 0x88, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "a length beyond the input"},
      {{0x61, 0x05, 0x30, 0x09, 0x02, 0x01, 0x01}, "a child beyond its parent"},
      {{0x61, 0x80, 0x62, 0x80}, "an indefinite element without its end"},
  };
  for (const Bad &b : bad) {
    In in(b.in);
    int64_t end = 0;
    int st = ber_enter_constructed(&in.dec, -1, 1, 1, &end);
    // Where the outer header is accepted, the fault lies further in, so the child's header and
    // then the rest are read too. Whichever call refuses, the status has to be the same.
    if (st == 0) {
      int cls = 0, cons = 0;
      uint32_t tag = 0;
      int64_t e2 = 0;
      st = ber_read_header(&in.dec, end, &cls, &cons, &tag, &e2, 0);
      if (st == 0) st = ber_skip_to_end(&in.dec, end);
    }
    EXPECT_EQ(st, BER_TRUNCATED) << b.what;
  }
  {  // deep nesting of indefinite elements ends in a refusal, not a deep recursion
    Bytes deep;
    // Opens 100000 elements and closes none.
    for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {0x30, 0x80});
    In in(deep);
    EXPECT_EQ(ber_skip_to_end(&in.dec, -1), BER_TRUNCATED);
  }
  {  // no backward skip
    In in({0x02, 0x01, 0x05, 0x02, 0x01, 0x06});
    int32_t v = 0;
    ASSERT_EQ(ber_get_int32(&in.dec, -1, &v), 0);
    // The first INTEGER ends at 3, so the end 1 lies in octets already consumed.
    EXPECT_EQ(ber_skip_to_end(&in.dec, 1), BER_TRUNCATED);
  }
}

TEST(BerReal, WrittenOctets) {
  struct Case {
    double value;
    Bytes octets;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The first content octet is 80 for binary, plus 40 for a minus sign, with the size of the
  // exponent in the low bits. The mantissa is made odd by moving its factors of two into the
  // exponent: -2.5 is -5 * 2^-1, so C0 FF 05, and 65536 is 1 * 2^16. The smallest double needs a
  // two-octet exponent, FB CE = -1074. Zero has no content at all, and each NaN becomes 42 without
  // its sign or payload.
  const Case cases[] = {
      {0.0, {0x09, 0x00}},
      {-0.0, {0x09, 0x01, 0x43}},
      {inf, {0x09, 0x01, 0x40}},
      {-inf, {0x09, 0x01, 0x41}},
      {std::nan(""), {0x09, 0x01, 0x42}},
      {-std::nan("7"), {0x09, 0x01, 0x42}},
      {1.0, {0x09, 0x03, 0x80, 0x00, 0x01}},
      {-1.0, {0x09, 0x03, 0xC0, 0x00, 0x01}},
      {0.5, {0x09, 0x03, 0x80, 0xFF, 0x01}},
      {-2.5, {0x09, 0x03, 0xC0, 0xFF, 0x05}},
      {65536.0, {0x09, 0x03, 0x80, 0x10, 0x01}},
      {0.1, {0x09, 0x09, 0x80, 0xC9, 0x0C, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCD}},
      {std::ldexp(1.0, -1074), {0x09, 0x04, 0x81, 0xFB, 0xCE, 0x01}},
      {std::numeric_limits<double>::max(), {0x09, 0x0A, 0x81, 0x03, 0xCB, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(hex(written([&](BerEncoder *e) { return ber_put_double(e, c.value); })), hex(c.octets)) << c.value;
  // The float keeps its own 24-bit mantissa, CCCCCD * 2^-27, and is not widened to the double 0.1,
  // which would take nine content octets.
  EXPECT_EQ(hex(written([](BerEncoder *e) { return ber_put_float(e, 0.1f); })),
            hex({0x09, 0x05, 0x80, 0xE5, 0xCC, 0xCC, 0xCD}));
  // -149 does not fit one signed octet, so the exponent takes two.
  EXPECT_EQ(hex(written([](BerEncoder *e) { return ber_put_float(e, std::ldexp(1.0f, -149)); })),
            hex({0x09, 0x04, 0x81, 0xFF, 0x6B, 0x01}));
  EXPECT_EQ(hex(written([](BerEncoder *e) { return ber_put_float(e, 1.0f); })), hex({0x09, 0x03, 0x80, 0x00, 0x01}));
  // A tagged writer replaces the identifier 09 and leaves length and content as they are.
  EXPECT_EQ(hex(written([](BerEncoder *e) { return ber_put_double_tagged(e, 1, 5, 1.0); })),
            hex({0x45, 0x03, 0x80, 0x00, 0x01}));
  EXPECT_EQ(hex(written([](BerEncoder *e) { return ber_put_double_tagged(e, 2, 40, -0.0); })),
            hex({0x9F, 0x28, 0x01, 0x43}));
  EXPECT_EQ(hex(written([](BerEncoder *e) { return ber_put_null_tagged(e, 2, 3); })), hex({0x83, 0x00}));
  const double two[] = {1.0, -0.0};
  EXPECT_EQ(hex(written([&](BerEncoder *e) { return ber_put_double_array(e, 2, two); })),
            hex({0x30, 0x08, 0x09, 0x03, 0x80, 0x00, 0x01, 0x09, 0x01, 0x43}));
}

TEST(BerReal, EveryBitPatternRoundTrips) {
  // Every class of double: zeros, subnormals, normals at both exponent ends,
  // and a walk over many fraction patterns.
  std::vector<uint64_t> patterns = {0, 0x8000000000000000ull, 1, 0x000FFFFFFFFFFFFFull, 0x0010000000000000ull,
                                    0x7FEFFFFFFFFFFFFFull, 0xFFEFFFFFFFFFFFFFull, 0x3FF0000000000001ull,
                                    0x7FF0000000000000ull, 0xFFF0000000000000ull};
  // A fixed start value gives the same patterns in every run, so a failure can be repeated. It
  // must not be zero, as the shifts and XORs below would then yield zeros only.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 5000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Leaves out the exponent of all ones: a NaN is written without its payload and could not come
    // back bit for bit. The two infinities are in the list above instead.
    if (((x >> 52) & 0x7FF) != 0x7FF) patterns.push_back(x);
  }
  for (uint64_t p : patterns) {
    double v;
    std::memcpy(&v, &p, 8);
    Bytes b = written([&](BerEncoder *e) { return ber_put_double(e, v); });
    In in(b);
    // Some other value, so a reader that reports success without storing fails the bit check.
    double got = 1.5;
    ASSERT_EQ(ber_get_double(&in.dec, -1, &got), 0);
    ASSERT_EQ(bits_of(got), p) << std::hex << p;
  }
}

TEST(BerReal, ReadForms) {
  struct Case {
    Bytes content;
    double value;  // NaN: the status only
    int status;
  };
  const double nan = std::nan("");
  // A0 selects base 16 and 90 base 8, so exponent 1 gives 16 and 8. 84 scales by one more factor
  // of two, and 83 takes the size of the exponent from the next octet. Of nine mantissa octets, 01
  // with eight zeros is 2^64, while eight zeros with 01 read as 0.0. The decimal form, an unknown
  // special value, the reserved base and a three-octet exponent give status 1.
  const Case cases[] = {
      {{}, 0.0, 0},
      {{0xA0, 0x01, 0x01}, 16.0, 0},
      {{0x90, 0x01, 0x01}, 8.0, 0},
      {{0x84, 0x00, 0x01}, 2.0, 0},
      {{0x83, 0x01, 0x00, 0x01}, 1.0, 0},
      {{0x82, 0x00, 0x00, 0x00, 0x01}, nan, 1},
      {{0x80, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, 18446744073709551616.0, 0},
      {{0x80, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, 0.0, 0},
      {{0x80}, 0.0, 0},
      {{0xC0}, -0.0, 0},
      {{0x01, 0x31}, nan, 1},
      {{0x44}, nan, 1},
      {{0xB0, 0x00, 0x01}, nan, 1},  // base bits 11
  };
  for (const Case &c : cases) {
    // One length octet is enough, as no content here reaches 128 octets.
    Bytes in{0x09, static_cast<uint8_t>(c.content.size())};
    in.insert(in.end(), c.content.begin(), c.content.end());
    In d(in);
    double got = 42.0;
    EXPECT_EQ(ber_get_double(&d.dec, -1, &got), c.status) << hex(in);
    // Holds for refused values too: the element is consumed, so the caller can go on with the next
    // one.
    EXPECT_EQ(d.position(), static_cast<int64_t>(in.size())) << hex(in);
    if (c.status == 0) {
      // By bits, because C0 without a mantissa must read as -0.0 and not as 0.0.
      EXPECT_EQ(bits_of(got), bits_of(c.value)) << hex(in);
    } else {
      EXPECT_EQ(got, 42.0) << "a refused value leaves the target";
    }
  }
  {  // the double 0.1 read as a float truncates; the largest double does not fit
    Bytes b = written([](BerEncoder *e) { return ber_put_double(e, 0.1); });
    In in(b);
    float f = 0;
    EXPECT_EQ(ber_get_float(&in.dec, -1, &f), 0);
    // Rounding to nearest would give 3DCCCCCD; the reader cuts the surplus bits off.
    EXPECT_EQ(bits_of(f), 0x3DCCCCCCu);
    Bytes m = written([](BerEncoder *e) { return ber_put_double(e, std::numeric_limits<double>::max()); });
    In in2(m);
    EXPECT_EQ(ber_get_float(&in2.dec, -1, &f), 1);
    // Half of the smallest float, 2^-149: it is cut to zero and still counts as read, while a
    // value too large gives status 1.
    Bytes t = written([](BerEncoder *e) { return ber_put_double(e, std::ldexp(1.0, -150)); });
    In in3(t);
    EXPECT_EQ(ber_get_float(&in3.dec, -1, &f), 0);
    EXPECT_EQ(bits_of(f), 0u);
  }
  {  // array reads
    Bytes arr{0x30, 0x08, 0x09, 0x03, 0x80, 0x00, 0x01, 0x09, 0x01, 0x43};
    double v[3] = {7, 7, 7};
    In a(arr);
    EXPECT_EQ(ber_get_double_array(&a.dec, -1, 2, v), 0);
    EXPECT_EQ(bits_of(v[1]), 0x8000000000000000ull);
    In b(arr);
    EXPECT_EQ(ber_get_double_array(&b.dec, -1, 3, v), BER_TOO_FEW);
    In c({0x30, 0x80, 0x09, 0x00, 0x09, 0x00, 0x00, 0x00});
    // As with integers, the end mark of the indefinite array is taken for an item header, so the
    // shortfall shows as a wrong tag.
    EXPECT_EQ(ber_get_double_array(&c.dec, -1, 3, v), BER_WRONG_TAG);
    In n({0x05, 0x01, 0x00});
    EXPECT_EQ(ber_get_null(&n.dec, -1), 0);
    // Only the two header octets are consumed; the content octet announced by the length stays
    // unread.
    EXPECT_EQ(n.position(), 2);
  }
}

TEST(BerString, WritersAndReaders) {
  EXPECT_EQ(hex(written([](BerEncoder *e) { return ber_put_string(e, ""); })), hex({0x0C, 0x00}));
  EXPECT_EQ(hex(written([](BerEncoder *e) { return ber_put_string(e, "abc"); })),
            hex({0x0C, 0x03, 0x61, 0x62, 0x63}));
  EXPECT_EQ(hex(written([](BerEncoder *e) { return ber_put_char(e, 'A'); })), hex({0x0C, 0x01, 0x41}));
  EXPECT_EQ(hex(written([](BerEncoder *e) { return ber_put_char_tagged(e, 2, 5, 'x'); })), hex({0x85, 0x01, 0x78}));
  EXPECT_EQ(hex(written([](BerEncoder *e) { return ber_put_char_array(e, 3, "abc"); })),
            hex({0x30, 0x09, 0x0C, 0x01, 0x61, 0x0C, 0x01, 0x62, 0x0C, 0x01, 0x63}));
  EXPECT_EQ(hex(written([](BerEncoder *e) { return ber_put_char_array_tagged(e, 1, 24, 2, "hi"); })),
            hex({0x78, 0x06, 0x0C, 0x01, 0x68, 0x0C, 0x01, 0x69}));
  // The empty string still takes two octets, identifier and length 0, and so stays an item of the
  // array.
  const char *two[] = {"ab", ""};
  EXPECT_EQ(hex(written([&](BerEncoder *e) { return ber_put_string_array(e, 2, two); })),
            hex({0x30, 0x06, 0x0C, 0x02, 0x61, 0x62, 0x0C, 0x00}));
  for (int n : {127, 128, 300}) {
    std::string s(n, 'q');
    Bytes b = written([&](BerEncoder *e) { return ber_put_string(e, s.c_str()); });
    Bytes want = n < 128 ? Bytes{0x0C, 0x7F} : n < 256 ? Bytes{0x0C, 0x81, 0x80} : Bytes{0x0C, 0x82, 0x01, 0x2C};
    EXPECT_EQ(hex(Bytes(b.begin(), b.begin() + want.size())), hex(want));
  }
  struct Case {
    Bytes in;
    // Counts the closing zero: five letters need 6.
    uint64_t capacity;
    std::string text;
    int status;
  };
  // With capacity 5, "hello" is cut to "hell" with status 1, and with capacity 1 only the closing
  // zero is left. A constructed string is joined from its parts, "ab" and "c", but each part must
  // be a character string too: the part with tag 04 is refused.
  const Case cases[] = {
      {{0x0C, 0x05, 'h', 'e', 'l', 'l', 'o'}, 6, "hello", 0},
      {{0x0C, 0x05, 'h', 'e', 'l', 'l', 'o'}, 5, "hell", 1},
      {{0x0C, 0x05, 'h', 'e', 'l', 'l', 'o'}, 1, "", 1},
      {{0x2C, 0x80, 0x0C, 0x02, 'a', 'b', 0x0C, 0x01, 'c', 0x00, 0x00}, 10, "abc", 0},
      {{0x2C, 0x80, 0x0C, 0x02, 'a', 'b', 0x04, 0x01, 'c', 0x00, 0x00}, 10, "ab", BER_WRONG_TAG},
      {{0x2C, 0x00}, 10, "", 0},
  };
  for (const Case &c : cases) {
    In in(c.in);
    char buf[16];
    // Filled with a letter, so a closing zero that is missing or misplaced shows up in the
    // comparison.
    std::memset(buf, 'z', sizeof buf);
    int st = ber_get_string(&in.dec, -1, c.capacity, buf);
    EXPECT_EQ(st, c.status) << hex(c.in);
    if (st <= 1) {
      EXPECT_EQ(std::string(buf), c.text);
      // A cut string is still consumed to its end, not just to the last letter stored.
      EXPECT_EQ(in.position(), static_cast<int64_t>(c.in.size()));
    }
  }
  {  // the string store runs out: the cut string and null pointers after it
    Bytes b = written([](BerEncoder *e) {
      const char *s[] = {"abc", "defgh", "ij", "k"};
      return ber_put_string_array(e, 4, s);
    });
    In in(b);
    // "abc" with its zero takes four of the seven octets, which leaves three for "de" and a zero.
    char store[7];
    char *ptrs[4];
    // Returns 0 although texts were cut or dropped, so a caller learns of it only from the
    // pointers and the texts.
    EXPECT_EQ(ber_get_string_array(&in.dec, -1, 4, ptrs, sizeof store, store), 0);
    EXPECT_STREQ(ptrs[0], "abc");
    EXPECT_STREQ(ptrs[1], "de");  // cut to the two octets left before the zero
    EXPECT_EQ(ptrs[2], nullptr);
    EXPECT_EQ(ptrs[3], nullptr);
    // Strings without room are skipped, not left in the input.
    EXPECT_EQ(in.position(), static_cast<int64_t>(b.size()));
  }
  {  // character arrays: fewer items than asked, and further items skipped
    In a({0x30, 0x06, 0x0C, 0x01, 'a', 0x0C, 0x01, 'b'});
    char out[4] = {};
    EXPECT_EQ(ber_get_char_array(&a.dec, -1, 3, out), BER_TOO_FEW);
    In b({0x30, 0x09, 0x0C, 0x01, 'a', 0x0C, 0x01, 'b', 0x0C, 0x01, 'c'});
    EXPECT_EQ(ber_get_char_array(&b.dec, -1, 1, out), 0);
    EXPECT_EQ(out[0], 'a');
    // Two octets of header and nine of items: the two characters not asked for were passed over.
    EXPECT_EQ(b.position(), 11);
  }
}

}  // namespace
