// The big-endian serializer and the bounded deserializer, through their exported
// entries and their operation members.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/mem.h"
#include "api/serial.h"
#include "virnolib.h"

namespace {

// Copies the record's payload out so that a test can compare it with a literal byte list. A fresh
// record has a null payload and length 0, which gives an empty range and so an empty vector.
std::vector<unsigned char> bytes_of(VRNCSERIALIZERptr s) {
  auto *p = static_cast<const unsigned char *>(VRNserializerpayload(s));
  return std::vector<unsigned char>(p, p + VRNserializerlength(s));
}

// Owns one serializer for the length of a test scope, so the record is destroyed even when an
// ASSERT leaves the test early. A failed create is only recorded by EXPECT and does not stop the
// test.
struct Ser {
  VRNSERIALIZERptr s = nullptr;
  Ser() { EXPECT_EQ(VRNserializercreate(&s), 0); }
  ~Ser() { VRNserializerdestroy(s); }
};

// Creating a record reserves no buffer: the payload stays null and the capacity 0 until the first
// write.
TEST(Serializer, FreshRecordIsEmpty) {
  Ser ser;
  EXPECT_EQ(VRNserializerlength(ser.s), 0);
  EXPECT_EQ(VRNserializerpayload(ser.s), nullptr);
  EXPECT_EQ(ser.s->capacity, 0);
  // Destroying a null pointer must be harmless for both kinds of object.
  VRNserializerdestroy(nullptr);
  VRNdeserializerdestroy(nullptr);
}

// The byte layout of each value kind.
TEST(Serializer, BigEndianLayoutOfEveryKind) {
  // The lambdas capture nothing, so they convert to the plain function pointer in add.
  struct Case {
    const char *what;
    void (*add)(VRNSERIALIZERptr);
    std::vector<unsigned char> want;
  };
  // Expected bytes are written most significant first. For example, 258 is 0x0102 and gives 0, 0,
  // 1, 2; the short -2 is 0xFFFE in two's complement; the double 1.0 has the biased exponent 1023
  // (0x3FF) and a zero fraction, hence 3F F0 and six zeros.
  const Case cases[] = {
      {"int 1, short -2", [](VRNSERIALIZERptr s) { s->addint(s, 1); s->addshort(s, -2); },
       {0x00, 0x00, 0x00, 0x01, 0xFF, 0xFE}},
      {"double 1.0", [](VRNSERIALIZERptr s) { s->adddouble(s, 1.0); },
       {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"float 1.0", [](VRNSERIALIZERptr s) { s->addfloat(s, 1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
      {"byte", [](VRNSERIALIZERptr s) { s->addbyte(s, static_cast<VRNBYTE>(0xAB)); }, {0xAB}},
      {"long -2", [](VRNSERIALIZERptr s) { s->addlong(s, -2); },
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
      {"ints 258, -1", [](VRNSERIALIZERptr s) { const VRNINT v[] = {258, -1}; s->addints(s, 2, v); },
       {0, 0, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"shorts, longs, floats, doubles, bytes",
       [](VRNSERIALIZERptr s) {
         // Values of different widths follow each other without padding or a count in front: 2 + 8
         // + 4 + 8 + 2 = 24 bytes.
         const VRNSHORT h[] = {0x0102};
         const VRNLONG l[] = {0x0102030405060708LL};
         const float f[] = {-2.0f};
         const double d[] = {-2.0};
         const VRNBYTE b[] = {'a', 'b'};
         s->addshorts(s, 1, h);
         s->addlongs(s, 1, l);
         s->addfloats(s, 1, f);
         s->adddoubles(s, 1, d);
         s->addbytes(s, 2, b);
       },
       {0x01, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 0xC0, 0x00, 0x00, 0x00, 0xC0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}},
      {"arrays of count 0 or less write nothing",
       [](VRNSERIALIZERptr s) { s->addints(s, 0, nullptr); s->adddoubles(s, -3, nullptr); }, {}},
  };
  // Each case gets its own serializer, so its bytes start at offset 0. The members' return codes
  // are not looked at here, only the bytes left behind.
  for (const Case &c : cases) {
    Ser ser;
    c.add(ser.s);
    EXPECT_EQ(bytes_of(ser.s), c.want) << c.what;
  }
}

// Checks growth at its exact edge: 1 + 1023 bytes fill the first 1024 without growing, and one
// more byte doubles the capacity to 2048.
TEST(Serializer, CapacityDoublesFrom1024OrFitsOneLargeArray) {
  Ser a;
  a.s->addbyte(a.s, 1);
  EXPECT_EQ(a.s->capacity, 1024);
  std::vector<VRNBYTE> fill(1023, 7);
  a.s->addbytes(a.s, 1023, fill.data());
  EXPECT_EQ(a.s->capacity, 1024);
  a.s->addbyte(a.s, 2);   // the 1025th byte
  EXPECT_EQ(a.s->capacity, 2048);
  EXPECT_EQ(VRNserializerlength(a.s), 1025);

  // A single array larger than the doubling step sets the capacity to its own size: 5000 here, not
  // the 8192 that repeated doubling from 1024 would reach.
  Ser b;
  std::vector<VRNBYTE> big(5000, 3);
  b.s->addbytes(b.s, 5000, big.data());
  EXPECT_EQ(b.s->capacity, 5000);
}

// An allocator that refuses on demand: a failed growth keeps the bytes written.
struct RefusingAllocator {
  // Must stay the first member: of() casts the Allocator pointer handed to a callback back to the
  // enclosing object, which works only while both share one address.
  Allocator base;
  bool refuse = false;
  static RefusingAllocator *of(Allocator *a) { return reinterpret_cast<RefusingAllocator *>(a); }
  // Forwards with the default allocator as the object argument, not a, because the default's
  // functions expect their own allocator.
  static void *alloc(Allocator *a, size_t n) { return of(a)->refuse ? nullptr : mem_default_allocator()->alloc(mem_default_allocator(), n); }
  static void *calloc(Allocator *a, size_t c, size_t n) { return of(a)->refuse ? nullptr : mem_default_allocator()->calloc(mem_default_allocator(), c, n); }
  static void *realloc(Allocator *a, void *p, size_t n) { return of(a)->refuse ? nullptr : mem_default_allocator()->realloc(mem_default_allocator(), p, n); }
  // Ignores refuse, so memory can still be released while allocations are being turned down.
  static void free(Allocator *, void *p) { mem_default_allocator()->free(mem_default_allocator(), p); }
  // The first field points at this object's own base, so a copy would still point at the original.
  // The slot between calloc and realloc is left null.
  RefusingAllocator() { base = Allocator{&base, alloc, calloc, nullptr, realloc, free, {0}}; }
};

TEST(Serializer, FailedGrowthLeavesSerializerUsable) {
  RefusingAllocator ra;
  vrnserializer *s = nullptr;
  ASSERT_EQ(ser_create_on(&ra.base, &s), 0);
  // This write gives the record its 1024-byte buffer before the allocator starts to refuse. The
  // 2000 bytes that follow would need 2004 in all, so they force a growth, which fails with 1001.
  ASSERT_EQ(s->addint(s, 5), 0);
  std::vector<VRNBYTE> big(2000, 1);
  ra.refuse = true;
  EXPECT_EQ(s->addbytes(s, 2000, big.data()), 1001);
  EXPECT_EQ(ser_length(s), 4);
  EXPECT_EQ(s->capacity, 1024);
  // Succeeds although the allocator still refuses, since 4 + 4 bytes fit in the existing buffer
  // and no allocation is needed.
  EXPECT_EQ(s->addint(s, 6), 0);   // still room
  ra.refuse = false;
  const unsigned char want[] = {0, 0, 0, 5, 0, 0, 0, 6};
  EXPECT_EQ(std::memcmp(ser_payload(s), want, 8), 0);
  ser_destroy(s);

  // Creation itself goes through the allocator too, so a refusal there returns 1001 and leaves the
  // caller's pointer null.
  vrnserializer *none = nullptr;
  ra.refuse = true;
  EXPECT_EQ(ser_create_on(&ra.base, &none), 1001);
  EXPECT_EQ(none, nullptr);
}

// The record holds bare values without type marks, so the reads must follow the order and widths
// of the writes. All 50 bytes are consumed, which the final left count of 0 confirms.
TEST(Deserializer, ReadsBackWhatWasWritten) {
  Ser ser;
  ser.s->addshort(ser.s, -300);
  ser.s->addint(ser.s, -123456789);
  ser.s->addlong(ser.s, 0x7FFFFFFFFFFFFFFFLL);
  ser.s->addfloat(ser.s, 0.25f);
  ser.s->adddouble(ser.s, -1.5e300);
  const double ds[] = {1.0, -0.0, 3.25};
  ser.s->adddoubles(ser.s, 3, ds);
  VRNDESERIALIZERptr d = nullptr;
  ASSERT_EQ(VRNdeserializercreate(&d, VRNserializerlength(ser.s), VRNserializerpayload(ser.s)), 0);
  VRNSHORT h = 0;
  VRNINT i = 0;
  VRNLONG l = 0;
  float f = 0;
  double x = 0, back[3] = {};
  EXPECT_EQ(d->getshort(d, &h), 0);
  EXPECT_EQ(d->getint(d, &i), 0);
  EXPECT_EQ(d->getlong(d, &l), 0);
  EXPECT_EQ(d->getfloat(d, &f), 0);
  EXPECT_EQ(d->getdouble(d, &x), 0);
  EXPECT_EQ(d->getdoubles(d, 3, back), 0);
  EXPECT_EQ(h, -300);
  EXPECT_EQ(i, -123456789);
  EXPECT_EQ(l, 0x7FFFFFFFFFFFFFFFLL);
  EXPECT_EQ(f, 0.25f);
  EXPECT_EQ(x, -1.5e300);
  // Compares bits, not values: -0.0 == 0.0 is true, so a lost sign would pass an ordinary
  // comparison.
  EXPECT_EQ(std::memcmp(back, ds, sizeof ds), 0);
  EXPECT_EQ(VRNdeserializerleft(d), 0);
  VRNdeserializerdestroy(d);
}

// A read beyond the end answers 1003 and moves nothing; arrays are all or nothing.
TEST(Deserializer, ShortReadKeepsPosition) {
  // Three bytes are too few for an int but enough for a short. Reading 0x1234 after the refused
  // int shows that the position was still at the first byte.
  const unsigned char three[] = {0x12, 0x34, 0x56};
  VRNDESERIALIZERptr d = nullptr;
  ASSERT_EQ(VRNdeserializercreate(&d, 3, three), 0);
  VRNINT i = 77;
  EXPECT_EQ(d->getint(d, &i), 1003);
  EXPECT_EQ(i, 77);
  EXPECT_EQ(VRNdeserializerleft(d), 3);
  VRNSHORT h = 0;
  EXPECT_EQ(d->getshort(d, &h), 0);
  EXPECT_EQ(h, 0x1234);
  EXPECT_EQ(VRNdeserializerleft(d), 1);
  VRNdeserializerdestroy(d);

  // Seven bytes would hold one int but not two. The array read must store neither, so two[0] keeps
  // its 5 and all seven bytes remain.
  const unsigned char seven[7] = {};
  ASSERT_EQ(VRNSdeserializercreate(&d, 7, seven), 0);
  VRNINT two[2] = {5, 5};
  EXPECT_EQ(d->getints(d, 2, two), 1003);
  EXPECT_EQ(two[0], 5);
  EXPECT_EQ(VRNLdeserializerleft(d), 7);
  EXPECT_EQ(d->getints(d, 0, nullptr), 0);
  VRNLdeserializerdestroy(d);
  // A missing buffer holds nothing to read.
  ASSERT_EQ(VRNdeserializercreate(&d, 8, nullptr), 0);
  // The stated length of 8 is disregarded when the buffer is null, so nothing is left and the next
  // read fails with 1003.
  EXPECT_EQ(VRNdeserializerleft(d), 0);
  EXPECT_EQ(d->getint(d, &i), 1003);
  VRNdeserializerdestroy(d);
}

// Every member refuses a missing object or array (1004) and a negative count
// (1003) before it touches anything; a count of 0 with no array succeeds.
TEST(Serializer, NullPointersAndNegativeCountsAreRefused) {
  VRNSERIALIZERptr s = nullptr;
  ASSERT_EQ(VRNserializercreate(&s), 0);
  const VRNINT one = 1;
  // The "doubles negative" case passes a null array as well and expects 1003, which fixes the
  // precedence: a negative count is reported before a missing array.
  struct Case { const char *what; int (*call)(VRNSERIALIZERptr); int want; } adds[] = {
      {"bytes null", [](VRNSERIALIZERptr x) { return x->addbytes(x, 2, nullptr); }, 1004},
      {"shorts null", [](VRNSERIALIZERptr x) { return x->addshorts(x, 1, nullptr); }, 1004},
      {"ints null", [](VRNSERIALIZERptr x) { return x->addints(x, 3, nullptr); }, 1004},
      {"longs null", [](VRNSERIALIZERptr x) { return x->addlongs(x, 1, nullptr); }, 1004},
      {"floats null", [](VRNSERIALIZERptr x) { return x->addfloats(x, 1, nullptr); }, 1004},
      {"doubles null", [](VRNSERIALIZERptr x) { return x->adddoubles(x, 1, nullptr); }, 1004},
      {"doubles negative", [](VRNSERIALIZERptr x) { return x->adddoubles(x, -3, nullptr); }, 1003},
      {"bytes negative", [](VRNSERIALIZERptr x) { const VRNBYTE b = 1; return x->addbytes(x, -1, &b); }, 1003},
      {"no object", [](VRNSERIALIZERptr x) { return x->addint(nullptr, 5); }, 1004},
      {"no object, array", [](VRNSERIALIZERptr x) { const double d = 1; return x->adddoubles(nullptr, 1, &d); }, 1004},
      {"ints of count 0", [](VRNSERIALIZERptr x) { return x->addints(x, 0, nullptr); }, 0},
  };
  // All cases share one serializer, so a length of 0 after each call shows that no refused write
  // left bytes behind.
  for (const Case &c : adds) {
    EXPECT_EQ(c.call(s), c.want) << c.what;
    EXPECT_EQ(VRNserializerlength(s), 0) << c.what;
  }
  ASSERT_EQ(s->addints(s, 1, &one), 0);
  // The pointer leads into the serializer's own buffer, so s is kept until after d is destroyed.
  const unsigned char *bytes = static_cast<const unsigned char *>(VRNserializerpayload(s));
  VRNDESERIALIZERptr d = nullptr;
  ASSERT_EQ(VRNdeserializercreate(&d, 4, bytes), 0);
  struct Read { const char *what; int (*call)(VRNDESERIALIZERptr); int want; } reads[] = {
      {"byte null", [](VRNDESERIALIZERptr x) { return x->getbyte(x, nullptr); }, 1004},
      {"short null", [](VRNDESERIALIZERptr x) { return x->getshort(x, nullptr); }, 1004},
      {"int null", [](VRNDESERIALIZERptr x) { return x->getint(x, nullptr); }, 1004},
      {"long null", [](VRNDESERIALIZERptr x) { return x->getlong(x, nullptr); }, 1004},
      {"float null", [](VRNDESERIALIZERptr x) { return x->getfloat(x, nullptr); }, 1004},
      {"double null", [](VRNDESERIALIZERptr x) { return x->getdouble(x, nullptr); }, 1004},
      {"ints null", [](VRNDESERIALIZERptr x) { return x->getints(x, 1, nullptr); }, 1004},
      {"bytes null", [](VRNDESERIALIZERptr x) { return x->getbytes(x, 4, nullptr); }, 1004},
      {"ints negative", [](VRNDESERIALIZERptr x) { VRNINT v[1]; return x->getints(x, -1, v); }, 1003},
      {"no object", [](VRNDESERIALIZERptr x) { VRNINT v; return x->getint(nullptr, &v); }, 1004},
      {"ints of count 0", [](VRNDESERIALIZERptr x) { return x->getints(x, 0, nullptr); }, 0},
  };
  // The four bytes must still be unread after every case. The getint below then returns the 1
  // written earlier, which also shows that the data is intact.
  for (const Read &r : reads) {
    EXPECT_EQ(r.call(d), r.want) << r.what;
    EXPECT_EQ(VRNdeserializerleft(d), 4) << r.what;
  }
  VRNINT v = 0;
  EXPECT_EQ(d->getint(d, &v), 0);
  EXPECT_EQ(v, 1);
  VRNdeserializerdestroy(d);
  VRNserializerdestroy(s);
}

// The entries of the three families are the same objects.
TEST(Serializer, FamiliesShareTheRecords) {
  // Creates, measures and destroys one record through entries of different families. Equal payload
  // pointers show that they reach the same buffer and not a converted copy.
  VRNSERIALIZERptr s = nullptr;
  ASSERT_EQ(VRNLserializercreate(&s), 0);
  s->addint(s, 9);
  EXPECT_EQ(VRNSserializerlength(s), 4);
  EXPECT_EQ(VRNserializerpayload(s), VRNLserializerpayload(s));
  VRNSserializerdestroy(s);
  // With no place to store the new object, creation is refused with 1004.
  EXPECT_EQ(VRNserializercreate(nullptr), 1004);
}

}  // namespace
