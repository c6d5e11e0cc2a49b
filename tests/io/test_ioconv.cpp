// Character converters, the conversions at the API boundary and the byte
// length of wide texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/env.h"
#include "io/ioconv.h"
#include "runtime/mem.h"
#include "test_support.h"

namespace {

// Gives an environment another API encoding for the lifetime of the object.
struct ApiEncoding {
  // Borrowed: the destructor writes to it, so the environment has to outlive this object. The
  // tests declare the environment first, and C++ destroys locals in reverse order.
  Environment *env;
  // The environment's own converter, which stays open while it is swapped out and is put back
  // later, not closed here.
  TextConverter *saved;
  int32_t saved_flag;
  // The initializer list saves the old converter and flag before the body overwrites them. The two
  // change together, because the flag is derived from whichever converter is installed.
  ApiEncoding(Environment *e, const char *name) : env(e), saved(e->converter), saved_flag(e->converter_is_ascii) {
    int icu = 0;
    env->converter = io_open_converter(name, &icu);
    // Only a non-fatal check is possible here: gtest's ASSERT macros return from the function,
    // which a constructor does not allow. After a failed open the flag becomes 0, the answer for a
    // null converter.
    EXPECT_NE(env->converter, nullptr) << name;
    env->converter_is_ascii = io_converter_is_ascii_transparent(env->converter);
  }
  // Closes only the converter opened by the constructor; the pointer must be read before the saved
  // one replaces it.
  ~ApiEncoding() {
    io_close_converter(env->converter);
    env->converter = saved;
    env->converter_is_ascii = saved_flag;
  }
};

// Owns one converter handle for a scope. The handle is null when the name is not known, so tests
// check it where that matters. Do not copy an object: both destructors would close the same
// handle.
struct Converter {
  TextConverter *c;
  explicit Converter(const char *name) {
    int icu = 0;
    c = io_open_converter(name, &icu);
  }
  ~Converter() { io_close_converter(c); }
};

}  // namespace

TEST(Converter, OpensKnownNamesAndRefusesUnknownOnes) {
  int icu = -5;
  TextConverter *c = io_open_converter("ISO-8859-1", &icu);
  ASSERT_NE(c, nullptr);
  // In ICU status codes zero is success and negative values are warnings, so only a positive value
  // means failure.
  EXPECT_LE(icu, 0);
  io_close_converter(c);
  c = io_open_converter("no-such-encoding-xyz", &icu);
  EXPECT_EQ(c, nullptr);
  EXPECT_GT(icu, 0);
  // The platform default is never plain US-ASCII.
  for (const char *name : {static_cast<const char *>(nullptr), "", "*"}) {
    // A null name, an empty name and "*" all have to open a usable converter.
    Converter d(name);
    ASSERT_NE(d.c, nullptr);
    EXPECT_TRUE(io_converter_is_ascii_transparent(d.c));
    EXPECT_STRNE(io_converter_name(d.c), "US-ASCII");
  }
  // Closing null must do nothing, since both helper destructors pass null after a failed open.
  io_close_converter(nullptr);
}

// The width is the size in bytes of one code unit, not of a character: UTF-8 has 1 although its
// characters may take several bytes. IBM037 shows that a width of 1 does not imply ASCII
// transparency.
TEST(Converter, AsciiTransparencyAndUnitWidth) {
  struct Case {
    const char *name;
    int32_t ascii;
    int32_t width;
  } cases[] = {{"ISO-8859-1", 1, 1}, {"UTF-8", 1, 1},    {"windows-1252", 1, 1}, {"IBM037", 0, 1},
               {"UTF-16LE", 0, 2},   {"UTF-16BE", 0, 2}, {"UTF-16", 0, 2},       {"UTF-32LE", 0, 4},
               {"UTF-32", 0, 4}};
  for (const Case &k : cases) {
    Converter c(k.name);
    ASSERT_NE(c.c, nullptr) << k.name;
    EXPECT_EQ(io_converter_is_ascii_transparent(c.c), k.ascii) << k.name;
    EXPECT_EQ(io_converter_unit_width(c.c), k.width) << k.name;
  }
  EXPECT_EQ(io_converter_is_ascii_transparent(nullptr), 0);
  EXPECT_EQ(io_converter_unit_width(nullptr), 1);
}

// Kind 3 is bzip2, 2 is .gz or .z, and 1 means no compression suffix. Case is ignored, the suffix
// length includes the dot, and something must precede the suffix: "a.gz" gives 2 and 3, while
// ".gz" gives 1 and 0.
TEST(CompressionFromName, SuffixRules) {
  struct Case {
    const char *name;
    int32_t kind;
    int64_t suffix;
  } cases[] = {{"a.BZ2", 3, 4}, {"a.bz2", 3, 4}, {".bz2", 1, 0}, {"a.gz", 2, 3}, {".gz", 1, 0},
               {"x.GZ", 2, 3},  {"a.Z", 2, 2},   {"a.z", 2, 2},  {".z", 1, 0},  {"model.lp", 1, 0},
               {"gz", 1, 0},    {"", 1, 0}};
  for (const Case &c : cases) {
    // Starting at -1 proves that both lengths are written even when no suffix is found.
    int64_t len = -1, sl = -1;
    EXPECT_EQ(io_compression_from_name(c.name, &len, &sl), c.kind) << c.name;
    EXPECT_EQ(len, static_cast<int64_t>(std::strlen(c.name)));
    EXPECT_EQ(sl, c.suffix) << c.name;
  }
  EXPECT_EQ(io_compression_from_name(nullptr, nullptr, nullptr), 1);
}

TEST(StringFromApi, PassesAsciiAndConvertsLatin1) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  const char *out = nullptr;
  // A junk pointer, so that the null check below proves the call clears it when nothing was
  // allocated.
  char *owned = reinterpret_cast<char *>(1);
  const char *ascii = "column_7";
  EXPECT_EQ(io_string_from_api(env, ascii, &out, &owned), 0);
  // Pure ASCII text is handed back as the caller's own pointer, with no copy and nothing to free.
  EXPECT_EQ(out, ascii);
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(io_string_from_api(env, "caf\xE9", &out, &owned), 0);
  EXPECT_STREQ(out, "caf\xC3\xA9");
  // Converted text lives in a new buffer that both pointers name, so freeing the owned one also
  // ends the other.
  EXPECT_EQ(out, owned);
  mem_free(env->allocator, &owned);
  EXPECT_EQ(io_string_from_api(env, nullptr, &out, &owned), 0);
  EXPECT_EQ(out, nullptr);
}

TEST(StringFromApi, NormalizesToFormCAndReadsWideEncodings) {
  vtest::TestEnv env;
  {
    ApiEncoding enc(env, "UTF-8");
    const char *out;
    char *owned;
    // The letter e followed by the combining accent U+0301 is composed into U+00E9, while the é
    // that is already composed stays as it is: 6 bytes in, 5 out.
    EXPECT_EQ(io_string_from_api(env, "e\xCC\x81t\xC3\xA9", &out, &owned), 0);
    EXPECT_STREQ(out, "\xC3\xA9t\xC3\xA9");
    mem_free(env->allocator, &owned);
  }
  {
    ApiEncoding enc(env, "UTF-16LE");
    // The text ends at the two-byte zero unit; a search for a single zero byte would stop right
    // after 'N'.
    const char text[] = {'N', 0, 'a', 0, '\xE9', 0, 0, 0};
    const char *out;
    char *owned;
    EXPECT_EQ(io_string_from_api(env, text, &out, &owned), 0);
    EXPECT_STREQ(out, "Na\xC3\xA9");
    mem_free(env->allocator, &owned);
  }
}

TEST(NamesFromApi, ConvertsEachNameAndKeepsNulls) {
  vtest::TestEnv env;
  // Dummy values that must be neither followed nor freed: a null input array leaves the count at
  // 5.
  ConvertedNames names{reinterpret_cast<const char **>(8), nullptr, 5};
  EXPECT_EQ(io_names_from_api(env, nullptr, 3, &names), 0);
  EXPECT_EQ(names.converted, 5);  // untouched
  const char *in[] = {"x1", nullptr, "\xE9t\xE9"};
  names = ConvertedNames{};
  EXPECT_EQ(io_names_from_api(env, in, 3, &names), 0);
  EXPECT_EQ(names.converted, 3);
  // An ASCII name shares the input pointer and has a null owned entry, so the input must outlive
  // the result. Only the converted third name has a buffer of its own, yet the count covers all
  // three entries.
  EXPECT_EQ(names.names[0], in[0]);
  EXPECT_EQ(names.names[1], nullptr);
  EXPECT_STREQ(names.names[2], "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(names.owned[0], nullptr);
  EXPECT_EQ(names.owned[2], names.names[2]);
  io_free_converted_names(env, &names);
  EXPECT_EQ(names.names, nullptr);
  EXPECT_EQ(names.owned, nullptr);
}

// The surplus is the buffer size minus the bytes needed, terminator included, so a negative value
// tells how much is lacking. The source length passed in counts the terminator too.
TEST(StringToApi, SpaceCheckAndSurplus) {
  vtest::TestEnv env;
  char buf[16];
  int64_t surplus = 99;
  // "abc" needs 4 bytes: a buffer of 3 is one too small.
  EXPECT_EQ(io_string_to_api(env, buf, 3, &surplus, "abc", 4, 0), 1207);
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(io_string_to_api(env, buf, 4, &surplus, "abc", 4, 0), 0);
  EXPECT_EQ(surplus, 0);
  EXPECT_STREQ(buf, "abc");
  // Latin-1 out: two UTF-8 bytes become one.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(io_string_to_api(env, buf, 16, &surplus, "caf\xC3\xA9", 6, 0), 0);
  // The 6 source bytes become 5, and 16 - 5 = 11.
  EXPECT_EQ(surplus, 11);
  EXPECT_STREQ(buf, "caf\xE9");
  // A size query before the fetch: an estimate, negative, 1207.
  EXPECT_EQ(io_string_to_api(env, nullptr, 0, &surplus, nullptr, 0, -6), 1207);
  EXPECT_LT(surplus, -5);
}

TEST(StringToApi, WideEncodingEndsWithItsTerminator) {
  vtest::TestEnv env;
  ApiEncoding enc(env, "UTF-16LE");
  int32_t width = 0;
  EXPECT_EQ(io_api_terminator_width(env, &width), 0);
  EXPECT_EQ(width, 2);
  char buf[16];
  // Filling with 'x' makes sure that the zero bytes compared below were written by the call.
  std::memset(buf, 'x', sizeof buf);
  int64_t surplus = 0;
  EXPECT_EQ(io_string_to_api(env, buf, 16, &surplus, "ab", 3, 0), 0);
  // Two characters and the terminator take 2 bytes each, so 16 - 6 = 10.
  EXPECT_EQ(surplus, 10);
  const char want[] = {'a', 0, 'b', 0, 0, 0};
  EXPECT_EQ(std::memcmp(buf, want, 6), 0);
  EXPECT_EQ(io_string_to_api(env, buf, 5, &surplus, "ab", 3, 0), 1207);
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(io_api_terminator_width(nullptr, &width), 1002);
}

TEST(NamesToApi, StoreTooSmallStillSetsPointers) {
  vtest::TestEnv env;
  // Two names packed back to back, the second starting at offset 3. The 9 bytes, final zero
  // included, shrink to 8 in Latin-1.
  char internal[] = "r1\0caf\xC3\xA9";
  char *names[2] = {internal, internal + 3};
  char store[16];
  char *ptrs[2] = {nullptr, nullptr};
  int64_t surplus = 0;
  EXPECT_EQ(io_names_to_api(env, ptrs, store, 16, &surplus, names, 2, internal, sizeof internal, 0), 0);
  EXPECT_EQ(surplus, 16 - 8);
  EXPECT_STREQ(ptrs[0], "r1");
  EXPECT_STREQ(ptrs[1], "caf\xE9");
  EXPECT_EQ(ptrs[1], store + 3);
  // Cleared so that the next call has to set the pointers itself.
  ptrs[0] = ptrs[1] = nullptr;
  EXPECT_EQ(io_names_to_api(env, ptrs, store, 5, &surplus, names, 2, internal, sizeof internal, 0), 1207);
  // 5 - 8 = -3. The second pointer is set although its 5 bytes do not fit in the 2 left, so after
  // 1207 the pointers show the layout but not necessarily whole names.
  EXPECT_EQ(surplus, -3);
  EXPECT_EQ(ptrs[0], store);
  EXPECT_EQ(ptrs[1], store + 3);
  EXPECT_EQ(io_names_to_api(env, ptrs, store, 0, &surplus, nullptr, 2, nullptr, 0, -9), 1207);
  EXPECT_LT(surplus, 0);
}

TEST(MessageToApi, ConvertsInPlaceWithinTheBuffer) {
  vtest::TestEnv env;
  char msg[64] = "plain text";
  EXPECT_EQ(io_message_to_api(env, msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "plain text");
  std::strcpy(msg, "Fehler: \xC3\xA9");
  EXPECT_EQ(io_message_to_api(env, msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "Fehler: \xE9");
  ApiEncoding enc(env, "UTF-16LE");
  char small[12] = "abcdef";   // 6 units need 12 bytes + 2: does not fit
  small[11] = 'Z';
  // The call is told of 11 bytes although the array has 12; the 'Z' in the last one reveals a
  // write past the stated size.
  EXPECT_EQ(io_message_to_api(env, small, 11), 1235);
  EXPECT_EQ(small[11], 'Z');
  char big[32] = "ab";
  // Here the text grows in place from 3 bytes to 6, so writing the first wide character directly
  // would overwrite the 'b' before it is read.
  EXPECT_EQ(io_message_to_api(env, big, sizeof big), 0);
  const char want[] = {'a', 0, 'b', 0, 0, 0};
  EXPECT_EQ(std::memcmp(big, want, 6), 0);
}

TEST(ConvertFileName, ReadsBytesAsLatin1) {
  vtest::TestEnv env;
  char *name = nullptr;
  EXPECT_EQ(io_convert_file_name(env, "caf\xE9.lp", &name), 0);
  EXPECT_STREQ(name, "caf\xC3\xA9.lp");
  mem_free(env->allocator, &name);
  // An empty name still gives a string, not null, and it is freed like the others.
  EXPECT_EQ(io_convert_file_name(env, "", &name), 0);
  EXPECT_STREQ(name, "");
  mem_free(env->allocator, &name);
}

TEST(EncodeUtf8Char, MapsOrFlagsOneCharacter) {
  Converter latin("ISO-8859-1");
  char out[32];
  int32_t used = 0, unmappable = 0, produced = 0;
  // Only the first character is consumed, however much text follows: 2 of the 5 bytes are used.
  EXPECT_EQ(io_encode_utf8_char(latin.c, "\xC3\xA9xyz", 5, out, &used, &unmappable, &produced), 0);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(produced, 1);
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xE9);
  EXPECT_EQ(unmappable, 0);
  // The euro sign is valid UTF-8 but absent from Latin-1. That is flagged, not an error, and the
  // used count still lets a caller step over the character.
  EXPECT_EQ(io_encode_utf8_char(latin.c, "\xE2\x82\xAC", 3, out, &used, &unmappable, &produced), 0);
  EXPECT_EQ(unmappable, 1);
  EXPECT_EQ(used, 3);
  // Malformed input is an error instead: a lone continuation byte, a sequence cut off by the
  // length, and a byte that UTF-8 does not use.
  EXPECT_EQ(io_encode_utf8_char(latin.c, "\x80", 1, out, &used, &unmappable, &produced), 1235);
  EXPECT_EQ(io_encode_utf8_char(latin.c, "\xC3\xA9", 1, out, &used, &unmappable, &produced), 1235);
  EXPECT_EQ(io_encode_utf8_char(latin.c, "\xFE", 1, out, &used, &unmappable, &produced), 1235);
  Converter u16("UTF-16BE");
  EXPECT_EQ(io_encode_utf8_char(u16.c, "\xF0\x9F\x98\x80", 4, out, &used, &unmappable, &produced), 0);
  EXPECT_EQ(produced, 4);  // a surrogate pair
  // The converter still substitutes after the call (its callback was restored).
  EXPECT_EQ(io_encode_utf8_char(latin.c, "a", 1, out, &used, &unmappable, &produced), 0);
  EXPECT_EQ(out[0], 'a');
}

TEST(TextTests, CountsAndAsciiChecks) {
  EXPECT_EQ(io_utf8_char_count("caf\xC3\xA9"), 4);
  EXPECT_EQ(io_utf8_char_count(""), 0);
  // Only the first 2 bytes are examined, so the 0xE9 at index 2 does not count.
  EXPECT_EQ(io_is_ascii_prefix("ab\xE9", 2), 1);
  EXPECT_EQ(io_is_ascii_prefix("ab\xE9", 3), 0);
  EXPECT_EQ(io_is_ascii_prefix(nullptr, 5), 1);
  // The check ends at a zero byte even when the given length reaches further.
  EXPECT_EQ(io_is_ascii_prefix("ab\0\xE9", 4), 1);
  EXPECT_EQ(io_is_ascii_text("plain"), 1);
  EXPECT_EQ(io_is_ascii_text("pl\xC3\xA4in"), 0);
  EXPECT_EQ(io_is_ascii_text(nullptr), 1);
}

TEST(DecodeEscapedText, EscapesAndRoundTrip) {
  vtest::TestEnv env;
  Converter latin("ISO-8859-1");
  // "%41" is the hexadecimal escape for 'A'. The result is 3 bytes in Latin-1 and 4 in UTF-8,
  // where é takes two.
  const char *text = "a%41\xC3\xA9";
  char *enc = nullptr, *utf8 = nullptr;
  int32_t elen = 0, ulen = 0;
  EXPECT_EQ(io_decode_escaped_text(env, latin.c, 1, text, static_cast<int32_t>(std::strlen(text)), &enc, &elen, &utf8,
                                   &ulen),
            0);
  EXPECT_EQ(elen, 3);
  EXPECT_EQ(std::string(enc, 3), "aA\xE9");
  EXPECT_STREQ(utf8, "aA\xC3\xA9");
  EXPECT_EQ(ulen, 4);
  mem_free(env->allocator, &enc);
  mem_free(env->allocator, &utf8);
  // An escape with only one digit is refused and leaves no buffer to free. The UTF-8 outputs may
  // be null when they are not wanted.
  EXPECT_EQ(io_decode_escaped_text(env, latin.c, 1, "%4", 2, &enc, &elen, nullptr, nullptr), 1235);
  EXPECT_EQ(enc, nullptr);
  // Without escapes "%" is an ordinary character.
  EXPECT_EQ(io_decode_escaped_text(env, latin.c, 0, "%4", 2, &enc, &elen, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(enc, static_cast<size_t>(elen)), "%4");
  mem_free(env->allocator, &enc);
}

TEST(ConvertToUtf8, NamedEncoding) {
  vtest::TestEnv env;
  char *out = nullptr;
  int32_t len = 0;
  // The encoding is named in the call, and the length is explicit: 3 bytes in, 2 + 1 + 2 = 5 out.
  EXPECT_EQ(io_convert_to_utf8(env, "ISO-8859-1", "\xE9t\xE9", 3, &out, &len), 0);
  EXPECT_STREQ(out, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(len, 5);
  mem_free(env->allocator, &out);
  EXPECT_EQ(io_convert_to_utf8(env, "no-such-encoding", "x", 1, &out, &len), 1235);
  EXPECT_EQ(out, nullptr);
}

TEST(WideTexts, ByteLengthUpToTheFirstZeroUnit) {
  // Zero bytes inside a unit do not end the text; only an all-zero unit does.
  const uint16_t t16[] = {0x41, 0x100, 0x4100, 0};
  // Three units of 2 bytes each; the terminator is not counted.
  EXPECT_EQ(util_text16_bytes(t16), 6u);
  const uint16_t e16[] = {0};
  EXPECT_EQ(util_text16_bytes(e16), 0u);
  const uint32_t t32[] = {0x1f600, 0x41000000, 0};
  // Units are counted without checking that they are valid characters: 0x41000000 lies beyond
  // Unicode and still adds 4 bytes.
  EXPECT_EQ(util_text32_bytes(t32), 8u);
  const uint32_t e32[] = {0};
  EXPECT_EQ(util_text32_bytes(e32), 0u);
}
