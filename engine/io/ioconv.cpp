// ioconv: character converters (ICU) and the conversions at the API boundary.
//
// Into the engine: caller bytes in the API encoding -> UTF-16 (ucnv_toUChars) ->
// normalization form C -> UTF-8.  Out of the engine: UTF-8 -> UTF-16
// (u_strFromUTF8) -> API encoding (ucnv_fromUChars), followed by a terminator of
// the encoding's code-unit width (1, 2 or 4 zero bytes).  7-bit text passes
// unchanged whenever the converter is ASCII-transparent, without allocation.
// Every work buffer is sized from the input once and given to ICU with its
// capacity, so a conversion can fail (1235) but never overrun.
#include "io/ioconv.h"

#include <cstring>
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include "runtime/env.h"
#include "runtime/mem.h"
#include "runtime/validate.h"

namespace {

// Each block handed to a caller comes from the environment's allocator, or from the default one
// without an environment, so it must be released with the same environment it was made with.
Allocator *alloc_of(Environment *env) {
  return (env && env->allocator) ? env->allocator : mem_default_allocator();
}

// A null TextConverter gives a null converter, which the queries below answer as one-byte internal
// text.
UConverter *ucnv_of(const TextConverter *c) { return c ? c->cnv : nullptr; }

// The 128 ASCII codes, the probe of ASCII transparency.
struct AsciiTable {
  // Starts with code 0 and has no terminator, so its length of 128 must be passed explicitly.
  char bytes[128];
  AsciiTable() {
    for (int i = 0; i < 128; ++i) bytes[i] = static_cast<char>(i);
  }
};
const AsciiTable ascii7char;

// Unlike io_is_ascii_text it looks at exactly n bytes and does not stop at a zero byte.
bool all_ascii(const char *s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

// UTF-16 text -> NFC -> a new NUL-terminated UTF-8 block from a.  *out_len (may be
// null) gets its length.  0, 1001 or 1235.
int utf16_to_nfc_utf8(Allocator *a, const UChar *src, int32_t len, char **out, int32_t *out_len) {
  *out = nullptr;
  UErrorCode st = U_ZERO_ERROR;
  const UNormalizer2 *nfc = unorm2_getNFCInstance(&st);
  if (U_FAILURE(st)) return 1235;
  // Normalization can lengthen a text, so the first guess is twice the length plus 16 units: 5
  // units get room for 26. Longer results take the retry below.
  int64_t cap = 2 * static_cast<int64_t>(len) + 16;
  if (cap > INT32_MAX) return 1235;
  UChar *norm = static_cast<UChar *>(mem_alloc(a, static_cast<size_t>(cap) * sizeof(UChar)));
  if (!norm) return 1001;
  int32_t nlen = unorm2_normalize(nfc, src, len, norm, static_cast<int32_t>(cap), &st);
  // On overflow ICU still returns the length needed, so one second pass with nlen + 1 units is
  // enough. The status must be reset first, because ICU functions do nothing when entered with a
  // failure code.
  if (st == U_BUFFER_OVERFLOW_ERROR) {
    mem_free(a, &norm);
    cap = static_cast<int64_t>(nlen) + 1;
    norm = static_cast<UChar *>(mem_alloc(a, static_cast<size_t>(cap) * sizeof(UChar)));
    if (!norm) return 1001;
    st = U_ZERO_ERROR;
    nlen = unorm2_normalize(nfc, src, len, norm, static_cast<int32_t>(cap), &st);
  }
  if (U_FAILURE(st)) {
    mem_free(a, &norm);
    return 1235;
  }
  int32_t need = 0;
  st = U_ZERO_ERROR;
  // A pass without a buffer only measures. Overflow is its expected outcome and not an error; need
  // then holds the UTF-8 length without the terminator.
  u_strToUTF8(nullptr, 0, &need, norm, nlen, &st);
  if (st != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(st)) {
    mem_free(a, &norm);
    return 1235;
  }
  char *utf8 = static_cast<char *>(mem_alloc(a, static_cast<size_t>(need) + 1));
  if (!utf8) {
    mem_free(a, &norm);
    return 1001;
  }
  st = U_ZERO_ERROR;
  // The capacity includes the byte for the terminator, while need stays the length of the text
  // alone.
  u_strToUTF8(utf8, need + 1, &need, norm, nlen, &st);
  mem_free(a, &norm);
  if (U_FAILURE(st)) {
    mem_free(a, &utf8);
    return 1235;
  }
  utf8[need] = '\0';
  *out = utf8;
  if (out_len) *out_len = need;
  return 0;
}

// Bytes of a text in the encoding of a converter, up to its zero code unit.
size_t api_text_bytes(const TextConverter *c, const char *text) {
  // strlen would stop inside a wide text: "A" in little-endian UTF-16 is 41 00, and its second
  // byte is already zero. The unit width therefore picks the scan.
  switch (io_converter_unit_width(c)) {
    case 2:
      return util_text16_bytes(text);
    case 4:
      return util_text32_bytes(text);
    default:
      return std::strlen(text);
  }
}

// Caller bytes in the converter's encoding -> a new NFC UTF-8 block.
int api_bytes_to_internal(Allocator *a, TextConverter *c, const char *text, size_t bytes, char **out) {
  *out = nullptr;
  // The bound keeps 2 * b + 1 within int32_t. At the limit of 536870911 bytes the capacity is
  // 1073741823 units.
  if (bytes > static_cast<size_t>(INT32_MAX / 4)) return 1235;
  int32_t b = static_cast<int32_t>(bytes);
  int32_t cap = 2 * b + 1;
  UChar *u = static_cast<UChar *>(mem_alloc(a, static_cast<size_t>(cap) * sizeof(UChar)));
  if (!u) return 1001;
  UErrorCode st = U_ZERO_ERROR;
  // The byte count is passed, so the text is not read beyond it and its terminator is not
  // converted.
  int32_t ulen = ucnv_toUChars(c->cnv, u, cap, text, b, &st);
  if (U_FAILURE(st)) {
    mem_free(a, &u);
    return 1235;
  }
  int status = utf16_to_nfc_utf8(a, u, ulen, out, nullptr);
  mem_free(a, &u);
  return status;
}

// UTF-8 text (len bytes) -> the converter's encoding into out (cap bytes).
// *produced gets the bytes written (no terminator).  0, 1001, 1235 (also when the
// result does not fit).
int internal_to_api_bytes(Allocator *a, TextConverter *c, const char *text, int64_t len, char *out, int64_t cap,
                          int64_t *produced) {
  *produced = 0;
  // Keeps 2 * len + 2 within int32_t. A negative cap, which arises when a caller has less room
  // left than its terminator needs, is refused here before anything is written.
  if (len > INT32_MAX / 2 - 2 || cap < 0) return 1235;
  int32_t ucap = static_cast<int32_t>(2 * len + 2);
  UChar *u = static_cast<UChar *>(mem_alloc(a, static_cast<size_t>(ucap) * sizeof(UChar)));
  if (!u) return 1001;
  UErrorCode st = U_ZERO_ERROR;
  int32_t ulen = 0;
  u_strFromUTF8(u, ucap, &ulen, text, static_cast<int32_t>(len), &st);
  if (U_FAILURE(st)) {
    mem_free(a, &u);
    return 1235;
  }
  st = U_ZERO_ERROR;
  int32_t ocap = cap > INT32_MAX ? INT32_MAX : static_cast<int32_t>(cap);
  // With ICU's default action a character missing from the encoding is replaced by the
  // substitution character and causes no failure; io_encode_utf8_char is the variant that reports
  // it.
  int32_t n = ucnv_fromUChars(c->cnv, out, ocap, u, ulen, &st);
  mem_free(a, &u);
  // Output that fills out exactly only draws a warning about the missing terminator. That is a
  // success here, since the callers append the terminator themselves.
  if (st == U_STRING_NOT_TERMINATED_WARNING) st = U_ZERO_ERROR;
  if (U_FAILURE(st)) return 1235;
  *produced = n;
  return 0;
}

// Decodes one well-formed UTF-8 character of at most avail bytes: its length, or
// 0 for an invalid or truncated sequence; *cp gets the code point.
int32_t decode_utf8(const unsigned char *s, int64_t avail, uint32_t *cp) {
  if (avail <= 0) return 0;
  unsigned char b = s[0];
  int32_t n;
  uint32_t v;
  // Smallest code point that needs a sequence of this length; anything below it is an overlong
  // form and is refused at the end.
  uint32_t min;
  // Lead bytes C0 and C1 could only start overlong forms, and those above F4 only values past
  // 10FFFF, so neither range is accepted.
  if (b < 0x80) {
    *cp = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    n = 2, v = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, v = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, v = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (avail < n) return 0;
  for (int32_t i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 82 and then 20AC hex.
    v = (v << 6) | (s[i] & 0x3F);
  }
  // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, below the minimum 800 hex, F4
  // 90 80 80 lies past 10FFFF, and surrogates are not characters.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

// Code point -> UTF-16 units; returns their count (1 or 2).
int32_t to_utf16(uint32_t cp, UChar *u) {
  if (cp < 0x10000) {
    u[0] = static_cast<UChar>(cp);
    return 1;
  }
  // A surrogate pair carries the 20 bits left after the subtraction: 1F600 becomes F600, whose
  // upper ten bits give D83D and lower ten DE00.
  cp -= 0x10000;
  u[0] = static_cast<UChar>(0xD800 + (cp >> 10));
  u[1] = static_cast<UChar>(0xDC00 + (cp & 0x3FF));
  return 2;
}

// Returns -1 for a character that is no hex digit, so callers test the sign before combining two
// digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Converters

TextConverter *io_open_converter(const char *name, int *icu_status) {
  UErrorCode st = U_ZERO_ERROR;
  UConverter *cnv;
  // A null or empty name, or one starting with '*', selects ICU's default converter.
  if (!name || !*name || *name == '*') {
    cnv = ucnv_open(nullptr, &st);
    // A default of plain US-ASCII is replaced by ISO-8859-1, which agrees with it on 7-bit text
    // and also maps the bytes from 80 hex up.
    if (U_SUCCESS(st) && ucnv_getType(cnv) == UCNV_US_ASCII) {
      ucnv_close(cnv);
      st = U_ZERO_ERROR;
      cnv = ucnv_open("ISO-8859-1", &st);
    }
  } else {
    cnv = ucnv_open(name, &st);
  }
  if (U_FAILURE(st) || !cnv) {
    if (cnv) ucnv_close(cnv);
    if (icu_status) *icu_status = U_FAILURE(st) ? static_cast<int>(st) : static_cast<int>(U_INTERNAL_PROGRAM_ERROR);
    return nullptr;
  }
  // The handle comes from the default allocator because no environment is passed in;
  // io_close_converter frees it from the same one.
  TextConverter *c = static_cast<TextConverter *>(mem_alloc(mem_default_allocator(), sizeof(TextConverter)));
  if (!c) {
    ucnv_close(cnv);
    if (icu_status) *icu_status = U_MEMORY_ALLOCATION_ERROR;
    return nullptr;
  }
  c->cnv = cnv;
  // On success this may still be an ICU warning, which is negative and not zero. Callers should
  // judge by the returned pointer.
  if (icu_status) *icu_status = static_cast<int>(st);
  return c;
}

// Null is accepted, so io_decode_escaped_text can call it whether or not it opened a converter of
// its own. Only the local pointer is passed to mem_free, so the caller's copy must not be used
// afterwards.
void io_close_converter(TextConverter *c) {
  if (!c) return;
  if (c->cnv) ucnv_close(c->cnv);
  c->cnv = nullptr;
  mem_free(mem_default_allocator(), &c);
}

// Found by experiment: the 128 codes are converted from US-ASCII into the encoding and must come
// back byte for byte. UTF-16 already fails on the length, with at least 256 bytes instead of 128.
int32_t io_converter_is_ascii_transparent(const TextConverter *c) {
  UConverter *cnv = ucnv_of(c);
  if (!cnv) return 0;
  UErrorCode st = U_ZERO_ERROR;
  const char *name = ucnv_getName(cnv, &st);
  if (U_FAILURE(st) || !name) return 0;
  char out[999];
  int32_t n = ucnv_convert(name, "US-ASCII", out, sizeof out, ascii7char.bytes, 128, &st);
  if (U_FAILURE(st) || n != 128) return 0;
  return std::memcmp(out, ascii7char.bytes, 128) == 0 ? 1 : 0;
}

// Width of the zero terminator in bytes. It also decides how the end of a caller's text is found,
// so both directions must use this function.
int32_t io_converter_unit_width(const TextConverter *c) {
  UConverter *cnv = ucnv_of(c);
  if (!cnv) return 1;
  switch (ucnv_getType(cnv)) {
    case UCNV_UTF16_BigEndian:
    case UCNV_UTF16_LittleEndian:
    case UCNV_UTF16:
      return 2;
    case UCNV_UTF32_BigEndian:
    case UCNV_UTF32_LittleEndian:
    case UCNV_UTF32:
      return 4;
    default:
      return 1;
  }
}

// ICU counts the bytes per UTF-16 unit here, not per character, so buffer sizes are formed from
// unit counts times this value.
int32_t io_converter_max_char_size(const TextConverter *c) {
  UConverter *cnv = ucnv_of(c);
  return cnv ? ucnv_getMaxCharSize(cnv) : 1;
}

bool io_converter_is_utf8(const TextConverter *c) {
  UConverter *cnv = ucnv_of(c);
  return cnv && ucnv_getType(cnv) == UCNV_UTF8;
}

// The string belongs to the converter and ends with it. Null comes back without a converter or
// when ICU reports a failure.
const char *io_converter_name(const TextConverter *c) {
  UConverter *cnv = ucnv_of(c);
  if (!cnv) return nullptr;
  UErrorCode st = U_ZERO_ERROR;
  const char *name = ucnv_getName(cnv, &st);
  return U_SUCCESS(st) ? name : nullptr;
}

// ---------------------------------------------------------------------------
// Caller strings and names into the engine

int io_string_from_api(Environment *env, const char *text, const char **out, char **owned) {
  *out = nullptr;
  *owned = nullptr;
  // No text is a valid input: status 0 with both outputs null.
  if (!text) return 0;
  TextConverter *c = env ? env->converter : nullptr;
  // Without a converter the caller's text is taken as the internal form.
  if (!c || (env->converter_is_ascii && io_is_ascii_text(text))) {
    *out = text;
    // The caller's own text is lent out and *owned stays null, so the result lives only as long as
    // that text. Both conditions above are needed: wide text can look like ASCII up to its first
    // zero byte.
    return 0;
  }
  char *block = nullptr;
  int status = api_bytes_to_internal(alloc_of(env), c, text, api_text_bytes(c, text), &block);
  if (status) return status;
  *out = block;
  *owned = block;
  return 0;
}

// On failure the arrays and the names already converted stay in out, and the caller must still
// pass it to io_free_converted_names.
int io_names_from_api(Environment *env, const char *const *names, int64_t count, ConvertedNames *out) {
  if (!names) return 0;
  out->names = nullptr;
  out->owned = nullptr;
  out->converted = 0;
  if (count <= 0) return 0;
  Allocator *a = alloc_of(env);
  // Zeroed entries matter: a null in owned marks a name that is borrowed from the caller and must
  // not be freed.
  out->names = static_cast<const char **>(mem_calloc(a, static_cast<size_t>(count), sizeof(char *)));
  out->owned = static_cast<char **>(mem_calloc(a, static_cast<size_t>(count), sizeof(char *)));
  if (!out->names || !out->owned) return 1001;
  for (int64_t i = 0; i < count; ++i) {
    int status = io_string_from_api(env, names[i], &out->names[i], &out->owned[i]);
    if (status) return status;
    // Advanced only after a success. The name that failed left its owned entry null, so nothing is
    // lost by not counting it.
    out->converted = i + 1;
  }
  return 0;
}

// Must get the environment the names were converted with. Only the first converted entries are
// visited, which also covers a conversion that stopped halfway.
void io_free_converted_names(Environment *env, ConvertedNames *names) {
  if (!names) return;
  Allocator *a = alloc_of(env);
  if (names->owned) {
    for (int64_t i = 0; i < names->converted; ++i)
      if (names->owned[i]) mem_free(a, &names->owned[i]);
  }
  mem_free(a, &names->owned);
  mem_free(a, &names->names);
  names->converted = 0;
}

// ---------------------------------------------------------------------------
// Internal strings and names out to the caller

int io_string_to_api(Environment *env, char *buf, int64_t size, int64_t *surplus, const char *internal,
                     int64_t internal_size, int64_t fetch_surplus) {
  TextConverter *c = env ? env->converter : nullptr;
  int64_t maxc = io_converter_max_char_size(c);
  int64_t sur;
  int status = 0;
  // A negative size counts as zero, which makes the call a length query: for "abc" without
  // conversion the surplus is 0 - 4 = -4, and the status is 1207.
  if (size < 0) size = 0;
  if (internal && fetch_surplus >= 0) {
    int64_t len = static_cast<int64_t>(std::strlen(internal));
    if (!c || io_converter_is_utf8(c) || (env->converter_is_ascii && io_is_ascii_text(internal))) {
      sur = size - (len + 1);
      // A short buffer gets the first size bytes without a terminator. The converting branch below
      // writes nothing in that case.
      if (buf && size > 0) std::memcpy(buf, internal, static_cast<size_t>(sur < 0 ? size : len + 1));
    } else {
      int64_t width = io_converter_unit_width(c);
      Allocator *a = alloc_of(env);
      // UTF-8 never yields more UTF-16 units than it has bytes, so this is generous. With len 3,
      // maxc 2 and width 2 there are 8 units and 18 * 2 + 2 = 38 work bytes.
      int64_t units = 2 * len + 2;
      int64_t wcap = (units + 10) * maxc + width;
      char *work = static_cast<char *>(mem_alloc(a, static_cast<size_t>(wcap)));
      if (!work) return 1001;
      int64_t u = 0;
      // The last width bytes are held back from the conversion. The text goes through the work
      // block so that its exact length is known before buf is touched.
      status = internal_to_api_bytes(a, c, internal, len, work, wcap - width, &u);
      if (status == 0) {
        sur = size - u - width;
        if (sur >= 0 && buf) {
          std::memcpy(buf, work, static_cast<size_t>(u));
          std::memset(buf + u, 0, static_cast<size_t>(width));
        }
      }
      mem_free(a, &work);
      if (status) return status;
    }
  } else {
    // There is no fetched text to measure, so an upper estimate is reported and buf stays
    // untouched. With internal_size 0, fetch_surplus -5, maxc 1 and size 0, needed is 5 and the
    // surplus is -(5 - 1 + 10) - 1 = -15.
    int64_t needed = internal_size - fetch_surplus;
    sur = size - (needed - 1 + 10) * maxc - 1;
  }
  if (surplus) *surplus = sur;
  return sur < 0 ? 1207 : 0;
}

int io_names_to_api(Environment *env, char **name_ptrs, char *store, int64_t store_size, int64_t *surplus,
                    char *const *internal_names, int64_t count, const char *internal_store,
                    int64_t internal_store_size, int64_t fetch_surplus) {
  TextConverter *c = env ? env->converter : nullptr;
  int64_t maxc = io_converter_max_char_size(c);
  if (store_size < 0) store_size = 0;
  if (count < 0) count = 0;
  if (!internal_names || !internal_store || fetch_surplus < 0) {
    // The internal fetch itself fell short, so its shortfall is scaled to an estimate in API
    // bytes: -20 with 2 names and maxc 2 gives (-20 - 20) * 2 = -80.
    int64_t sur = (fetch_surplus - 10 * count) * maxc;
    if (surplus) *surplus = sur;
    return 1207;
  }
  Allocator *a = alloc_of(env);
  int64_t width = io_converter_unit_width(c);
  bool plain = !c || io_converter_is_utf8(c);
  // The bytes really used in the internal store, plus 10 per name, each at the largest size. The
  // clamp that follows keeps the request positive when there are no names.
  int64_t wcap = (internal_store_size - fetch_surplus + 10 * count) * maxc;
  if (wcap < 1) wcap = 1;
  char *work = static_cast<char *>(mem_alloc(a, static_cast<size_t>(wcap)));
  if (!work) return 1001;
  int64_t used = 0;
  int status = 0;
  for (int64_t i = 0; i < count && status == 0; ++i) {
    // A null name is passed on as an empty one, so each index still gets a pointer and a
    // terminator.
    const char *name = internal_names[i] ? internal_names[i] : "";
    int64_t len = static_cast<int64_t>(std::strlen(name));
    // Offsets in work and store agree, so the pointer can be set before the text is copied. It
    // leads to a name only if the whole set fits in the end.
    if (name_ptrs) name_ptrs[i] = store + used;
    int64_t room = wcap - used;
    if (plain || (env->converter_is_ascii && all_ascii(name, static_cast<size_t>(len)))) {
      // The text is the same in the API encoding; its terminator is one byte.
      if (len + 1 > room) {
        status = 1235;
        break;
      }
      std::memcpy(work + used, name, static_cast<size_t>(len) + 1);
      used += len + 1;
      continue;
    }
    int64_t u = 0;
    // If room is smaller than width, the negative capacity is answered with 1235 before anything
    // is written.
    status = internal_to_api_bytes(a, c, name, len, work + used, room - width, &u);
    if (status) break;
    std::memset(work + used + u, 0, static_cast<size_t>(width));
    used += u + width;
  }
  if (status == 0) {
    // All names are copied or none. A store that is too small is left unchanged, and the negative
    // surplus tells how many bytes are lacking.
    if (used <= store_size && store) std::memcpy(store, work, static_cast<size_t>(used));
    int64_t sur = store_size - used;
    if (surplus) *surplus = sur;
    if (sur < 0) status = 1207;
  }
  mem_free(a, &work);
  return status;
}

// Converts in place: the message is first decoded completely into the local array u, and only then
// is buf overwritten.
int io_message_to_api(Environment *env, char *buf, int64_t buf_size) {
  if (!buf) return 0;
  TextConverter *c = env ? env->converter : nullptr;
  if (!c || io_converter_is_utf8(c) || (env->converter_is_ascii && io_is_ascii_text(buf))) return 0;
  int64_t cap = buf_size < IO_MESSAGE_BUFFER_BYTES ? buf_size : IO_MESSAGE_BUFFER_BYTES;
  int32_t width = io_converter_unit_width(c);
  // No room would remain for even one byte of text beside the terminator.
  if (cap <= width) return 1235;
  UChar u[IO_MESSAGE_BUFFER_BYTES];
  UErrorCode st = U_ZERO_ERROR;
  int32_t ulen = 0;
  u_strFromUTF8(u, IO_MESSAGE_BUFFER_BYTES, &ulen, buf, -1, &st);
  // The warning means that the message filled u without space for its zero unit; such a message is
  // refused while buf is still unchanged.
  if (U_FAILURE(st) || st == U_STRING_NOT_TERMINATED_WARNING) return 1235;
  st = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(c->cnv, buf, static_cast<int32_t>(cap - width), u, ulen, &st);
  if (st == U_STRING_NOT_TERMINATED_WARNING) st = U_ZERO_ERROR;
  if (U_FAILURE(st) || n > cap - width) {
    // The conversion may already have overwritten part of buf, so a mixture of old and new bytes
    // is cut to an empty message.
    buf[0] = '\0';
    return 1235;
  }
  std::memset(buf + n, 0, static_cast<size_t>(width));
  return 0;
}

// The caller owns *out on status 0. It is an empty string when the name is null or empty, or when
// no prefix of it converts.
int io_convert_file_name(Environment *env, const char *file_name, char **out) {
  *out = nullptr;
  Allocator *a = alloc_of(env);
  size_t n = file_name ? std::strlen(file_name) : 0;
  // Allocated for the longest permitted result, so that the copy in the loop cannot fail for lack
  // of memory.
  char *block = static_cast<char *>(mem_alloc(a, 4 * n + 1));
  if (!block) return 1001;
  block[0] = '\0';
  int icu = 0;
  TextConverter *c = io_open_converter("ISO-8859-1", &icu);
  UChar *u = nullptr;
  if (c && n > 0 && n <= static_cast<size_t>(INT32_MAX / 4)) {
    int32_t ucap = static_cast<int32_t>(2 * n + 2);
    u = static_cast<UChar *>(mem_alloc(a, static_cast<size_t>(ucap) * sizeof(UChar)));
    if (!u) {
      io_close_converter(c);
      mem_free(a, &block);
      return 1001;
    }
    // A name that does not convert is shortened by one byte and tried again.
    for (size_t m = n; m > 0; --m) {
      UErrorCode st = U_ZERO_ERROR;
      ucnv_reset(c->cnv);
      int32_t ulen = ucnv_toUChars(c->cnv, u, ucap, file_name, static_cast<int32_t>(m), &st);
      if (U_FAILURE(st)) continue;
      char *utf8 = nullptr;
      int32_t len = 0;
      int status = utf16_to_nfc_utf8(a, u, ulen, &utf8, &len);
      // Only lack of memory ends the search; with any other failure a shorter prefix is tried.
      if (status == 1001) {
        mem_free(a, &u);
        io_close_converter(c);
        mem_free(a, &block);
        return 1001;
      }
      // The length is compared with the size of block before the copy; the extra byte there holds
      // the terminator.
      if (status == 0 && static_cast<size_t>(len) <= 4 * n) {
        std::memcpy(block, utf8, static_cast<size_t>(len) + 1);
        mem_free(a, &utf8);
        break;
      }
      if (utf8) mem_free(a, &utf8);
      block[0] = '\0';
    }
  }
  mem_free(a, &u);
  io_close_converter(c);
  *out = block;
  return 0;
}

int io_api_terminator_width(Environment *env, int32_t *width) {
  int status = env_check(env, nullptr);
  if (status) return status;
  if (width) *width = io_converter_unit_width(env->converter);
  return 0;
}

int32_t io_compression_from_name(const char *name, int64_t *length, int64_t *suffix_length) {
  int64_t n = name ? static_cast<int64_t>(std::strlen(name)) : 0;
  // Requires n >= k, which the conditions below check first. Only the name is folded to lower
  // case, so the suffix must be given that way.
  auto ends_with = [&](const char *suffix, int64_t k) {
    for (int64_t i = 0; i < k; ++i) {
      char a = name[n - k + i], b = suffix[i];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (a != b) return false;
    }
    return true;
  };
  int32_t kind = 1;
  int64_t sl = 0;
  // Each length test asks for at least one character before the suffix: ".gz" alone is kind 1,
  // while "a.GZ" has length 4 and gives kind 2 with suffix length 3.
  if (n > 4 && ends_with(".bz2", 4)) {
    kind = 3, sl = 4;
  } else if (n >= 4 && ends_with(".gz", 3)) {
    kind = 2, sl = 3;
  } else if (n >= 3 && ends_with(".z", 2)) {
    kind = 2, sl = 2;
  }
  if (length) *length = n;
  if (suffix_length) *suffix_length = sl;
  return kind;
}

// Converts one character; out must have room for 32 bytes. A character missing from the encoding
// returns status 0 with *unmappable set, and consumed still moves the caller past it. Invalid or
// truncated UTF-8 returns 1235 with nothing consumed.
int io_encode_utf8_char(TextConverter *c, const char *text, int32_t avail, char *out, int32_t *consumed,
                        int32_t *unmappable, int32_t *produced) {
  if (consumed) *consumed = 0;
  if (unmappable) *unmappable = 0;
  if (produced) *produced = 0;
  if (!c || !text || !out) return 1235;
  uint32_t cp;
  int32_t n = decode_utf8(reinterpret_cast<const unsigned char *>(text), avail, &cp);
  if (n == 0) return 1235;
  UChar u[2];
  int32_t ulen = to_utf16(cp, u);
  // Stop at a character the encoding lacks instead of substituting it.
  UErrorCode st = U_ZERO_ERROR;
  // The converter is shared with other calls that rely on substitution, so its previous action is
  // kept and put back.
  UConverterFromUCallback old_action = nullptr;
  const void *old_context = nullptr;
  ucnv_setFromUCallBack(c->cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, &old_action, &old_context, &st);
  if (U_FAILURE(st)) return 1235;
  char *target = out;
  const UChar *src = u;
  // The limit leaves the last of the 32 bytes for the terminator. Flushing makes the converter
  // finish this character without waiting for more input.
  ucnv_fromUnicode(c->cnv, &target, out + 31, &src, u + ulen, nullptr, true, &st);
  // A separate status is used for restoring the action, so that st still holds the outcome of the
  // conversion.
  UErrorCode st2 = U_ZERO_ERROR;
  ucnv_setFromUCallBack(c->cnv, old_action, old_context, nullptr, nullptr, &st2);
  int status = 0;
  if (st == U_INVALID_CHAR_FOUND || st == U_ILLEGAL_CHAR_FOUND) {
    if (unmappable) *unmappable = 1;
    // Drops the refused character from the converter's state; otherwise it could affect the next
    // call.
    ucnv_resetFromUnicode(c->cnv);
  } else if (U_FAILURE(st)) {
    ucnv_resetFromUnicode(c->cnv);
    status = 1235;
  }
  *target = '\0';
  if (consumed) *consumed = n;
  // The length must be taken from here, because encodings with wide units have zero bytes inside a
  // character.
  if (produced) *produced = static_cast<int32_t>(target - out);
  return status;
}

// Counts the bytes that are not continuation bytes (80 to BF hex): C3 A9 is one character. The
// sequences are not checked.
int64_t io_utf8_char_count(const char *text) {
  if (!text) return 0;
  int64_t n = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
    if (*p < 0x80 || *p > 0xBF) ++n;
  return n;
}

// Ends at n bytes or at a zero byte, whichever comes first; null counts as ASCII.
int32_t io_is_ascii_prefix(const char *text, int64_t n) {
  if (!text) return 1;
  for (int64_t i = 0; i < n && text[i]; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return 0;
  return 1;
}

// Reads up to the first zero byte, so the answer says nothing about wide text. Null counts as
// ASCII.
int32_t io_is_ascii_text(const char *text) {
  if (!text) return 1;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
    if (*p >= 0x80) return 0;
  return 1;
}

// Builds the text in the encoding first and derives the UTF-8 from that whole result, so that
// neighbouring escapes can form one character. In ISO-8859-1 "a%E9" becomes 61 E9, then 61 C3 A9,
// with lengths 2 and 3.
int io_decode_escaped_text(Environment *env, TextConverter *c, int32_t escapes, const char *text,
                           int32_t length, char **encoded, int32_t *encoded_length, char **utf8,
                           int32_t *utf8_length) {
  if (encoded) *encoded = nullptr;
  if (utf8) *utf8 = nullptr;
  if (encoded_length) *encoded_length = 0;
  if (utf8_length) *utf8_length = 0;
  if (!text || length < 0) return 1235;
  Allocator *a = alloc_of(env);
  TextConverter *own = nullptr;
  if (!c) {
    int icu = 0;
    own = io_open_converter(nullptr, &icu);
    if (!own) return 1235;
    c = own;
  }
  int status = 0;
  int32_t ascii = io_converter_is_ascii_transparent(c);
  int64_t maxc = io_converter_max_char_size(c);
  int64_t width = io_converter_unit_width(c);
  // Room for length + 10 units at the largest size, plus the terminator. The width bytes at the
  // end are excluded from each room test in the loop.
  int64_t ecap = (static_cast<int64_t>(length) + 10) * maxc + width;
  char *enc = static_cast<char *>(mem_alloc(a, static_cast<size_t>(ecap)));
  char *back = nullptr;
  int64_t elen = 0;
  if (!enc) status = 1001;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
  for (int32_t i = 0; status == 0 && i < length;) {
    if (escapes && s[i] == '%') {
      // A digit beyond length counts as invalid, so an escape cut off at the end is refused
      // without reading past the text.
      int hi = i + 1 < length ? hex_value(text[i + 1]) : -1;
      int lo = i + 2 < length ? hex_value(text[i + 2]) : -1;
      if (hi < 0 || lo < 0 || elen + 1 > ecap - width) {
        status = 1235;
        break;
      }
      // The escape stands for a raw byte of the target encoding and is stored without conversion.
      enc[elen++] = static_cast<char>(hi * 16 + lo);
      i += 3;
      continue;
    }
    if (s[i] < 0x80 && ascii) {
      if (elen + 1 > ecap - width) {
        status = 1235;
        break;
      }
      enc[elen++] = text[i++];
      continue;
    }
    int32_t n;
    // The lead byte only tells how many bytes to pass on. A stray continuation byte is refused
    // here, and the sequence itself is checked by ICU.
    if (s[i] < 0x80) n = 1;
    else if (s[i] >= 0xC0 && s[i] <= 0xDF) n = 2;
    else if (s[i] >= 0xE0 && s[i] <= 0xEF) n = 3;
    else if (s[i] >= 0xF0 && s[i] <= 0xF7) n = 4;
    else {
      status = 1235;
      break;
    }
    if (i + n > length) {
      status = 1235;
      break;
    }
    UErrorCode st = U_ZERO_ERROR;
    int32_t room = static_cast<int32_t>(ecap - width - elen);
    // Converts a single character from UTF-8 into the encoding; room keeps it clear of the
    // terminator's bytes.
    int32_t k = ucnv_fromAlgorithmic(c->cnv, UCNV_UTF8, enc + elen, room, text + i, n, &st);
    if (st == U_STRING_NOT_TERMINATED_WARNING) st = U_ZERO_ERROR;
    if (U_FAILURE(st) || k > room) {
      status = 1235;
      break;
    }
    elen += k;
    i += n;
  }
  if (status == 0) {
    std::memset(enc + elen, 0, static_cast<size_t>(width));
    int64_t bcap = 4 * elen + 41;
    back = static_cast<char *>(mem_alloc(a, static_cast<size_t>(bcap)));
    if (!back) {
      status = 1001;
    } else {
      UErrorCode st = U_ZERO_ERROR;
      // Translates the complete encoded text, escapes included, so bytes that form no valid
      // character only come to light here. One byte of back is kept for the terminator.
      int32_t blen = ucnv_toAlgorithmic(UCNV_UTF8, c->cnv, back, static_cast<int32_t>(bcap - 1), enc,
                                        static_cast<int32_t>(elen), &st);
      if (st == U_STRING_NOT_TERMINATED_WARNING) st = U_ZERO_ERROR;
      if (U_FAILURE(st) || blen > bcap - 1) {
        status = 1235;
      } else {
        back[blen] = '\0';
        if (utf8_length) *utf8_length = blen;
      }
    }
  }
  // Ownership passes to the caller only on full success, and a block nobody asked for is freed. On
  // failure both blocks are freed and the output pointers stay null.
  if (status == 0) {
    if (encoded) *encoded = enc;
    else mem_free(a, &enc);
    if (encoded_length) *encoded_length = static_cast<int32_t>(elen);
    if (utf8) *utf8 = back;
    else mem_free(a, &back);
  } else {
    mem_free(a, &enc);
    mem_free(a, &back);
    if (utf8_length) *utf8_length = 0;
  }
  io_close_converter(own);
  return status;
}

int io_convert_to_utf8(Environment *env, const char *encoding, const char *bytes, int32_t length, char **out,
                       int32_t *out_length) {
  *out = nullptr;
  if (out_length) *out_length = 0;
  if (!bytes || length < 0) return 1235;
  Allocator *a = alloc_of(env);
  UErrorCode st = U_ZERO_ERROR;
  // Measuring pass: overflow is expected, and need receives the UTF-8 length. Unlike the other
  // ways in, this one does not normalize the text.
  int32_t need = ucnv_convert("UTF-8", encoding, nullptr, 0, bytes, length, &st);
  if (st != U_BUFFER_OVERFLOW_ERROR && st != U_STRING_NOT_TERMINATED_WARNING && U_FAILURE(st)) return 1235;
  char *buf = static_cast<char *>(mem_alloc(a, static_cast<size_t>(need) + 1));
  if (!buf) return 1001;
  st = U_ZERO_ERROR;
  int32_t n = ucnv_convert("UTF-8", encoding, buf, need + 1, bytes, length, &st);
  // The second pass must not exceed the measured length, or the terminator would fall outside the
  // block.
  if (U_FAILURE(st) || n > need) {
    mem_free(a, &buf);
    return 1235;
  }
  buf[n] = '\0';
  *out = buf;
  if (out_length) *out_length = n;
  return 0;
}

// Size without the terminator. The text must end with two zero bytes at an even offset; reading
// single bytes makes byte order and alignment irrelevant. 41 00 42 00 00 00 gives 4.
size_t util_text16_bytes(const void *text) {
  const unsigned char *p = static_cast<const unsigned char *>(text);
  size_t units = 0;
  while (p[2 * units] != 0 || p[2 * units + 1] != 0) ++units;
  return 2 * units;
}

// Same scan with units of four bytes. All four must be zero, since ordinary characters have zero
// bytes too: 41 00 00 00 is a unit of text.
size_t util_text32_bytes(const void *text) {
  const unsigned char *p = static_cast<const unsigned char *>(text);
  size_t units = 0;
  while (p[4 * units] != 0 || p[4 * units + 1] != 0 || p[4 * units + 2] != 0 || p[4 * units + 3] != 0) ++units;
  return 4 * units;
}
