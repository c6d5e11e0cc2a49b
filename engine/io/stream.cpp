// stream: the I/O stream layer.
//
// Reading moves bytes through three stages:
//   device buffer (dev_buf, filled by the device's read slot)
//     -> raw buffer (at most 4,096 bytes not yet converted)
//     -> converted text (UTF-8 in form C; cursor/avail into text).
// With a converter the raw bytes go to UTF-16 (ucnv_toUnicode), are normalized to
// form C and written as UTF-8.  Normalization needs to see a character together
// with the combining marks that follow it, so the UTF-16 text after the last
// normalization boundary of a block is held back (u16_held) and put in front of
// the next block; the last byte of a pure 7-bit block is held back in the raw
// buffer for the same reason.  Both are released when the data ends.  Pure 7-bit
// blocks skip ICU whenever the converter is ASCII-transparent.  A line read never
// splits a UTF-8 character, and never writes past the caller's buffer.
//
// Writing goes straight to the device's puts/write slots: without a converter the
// UTF-8 text as is, else converted in pieces of at most 8,190 UTF-16 units and
// 4,096 output bytes (never normalized).
//
// Keep-first rule: a status is kept as the stream's first error when none is kept
// yet, or when the kept one is not an error code (|s| < 1000) and the new one is.
#include "io/stream.h"

#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "runtime/env.h"
#include "runtime/error.h"
#include "io/ioconv.h"
#include "io/iodev.h"
#include "io/iozip.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "io/numfmt.h"
#include "runtime/param.h"

namespace {

constexpr int64_t kReadUnits = 4096;       // UTF-16 units of one read conversion
constexpr int64_t kNormalUnits = 12288;    // UTF-16 units of one normalization
constexpr int64_t kWriteUnits = 8190;      // UTF-16 units of one write conversion
constexpr int64_t kGetcRawBytes = 6;       // raw bytes per refill of io_stream_getc
constexpr int64_t kPrintfBytes = 1024;     // first buffer of io_stream_printf
constexpr size_t kDoubleBytes = 400;       // buffer of io_stream_put_double

// An error code: a status whose absolute value is at least 1000.
bool is_error_code(int s) { return s >= 1000 || s <= -1000; }

void keep_first(IoStream *s, int status) {
  if (status == 0 || !s) return;
  if (s->first_error == 0 || (!is_error_code(s->first_error) && is_error_code(status))) s->first_error = status;
}

Allocator *stream_alloc(IoStream *s, Allocator *a) { return a ? a : s->allocator; }

UConverter *cnv(IoStream *s) { return s->converter ? s->converter->cnv : nullptr; }

bool all_ascii(const unsigned char *p, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    if (p[i] >= 0x80) return false;
  return true;
}

// Bytes the converter holds from an incomplete character.
int32_t pending_bytes(IoStream *s) {
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = ucnv_toUCountPending(cnv(s), &st);
  return U_SUCCESS(st) && n > 0 ? n : 0;
}

// Moves the available converted text to the base of its buffer.
void compact_text(IoStream *s) {
  if (s->cursor != s->text) {
    if (s->avail > 0) std::memmove(s->text, s->cursor, static_cast<size_t>(s->avail));
    s->cursor = s->text;
  }
  s->capacity = IO_TEXT_BUFFER_BYTES;
}

void consume_text(IoStream *s, int64_t n) {
  s->cursor += n;
  s->avail -= n;
  s->capacity -= n;
  if (s->avail == 0) {
    s->cursor = s->text;
    s->capacity = IO_TEXT_BUFFER_BYTES;
  }
}

// Moves raw bytes from the device buffer into the raw buffer until it holds limit
// bytes or the data ends; *got gets the bytes moved, *ended is set when a read of
// the device brought nothing (the end of the data).  0 or 1426.
int refill_raw(IoStream *s, int64_t limit, int64_t *got, bool *ended) {
  *got = 0;
  *ended = false;
  if (!s->ops.error || s->ops.error(s)) return 1426;
  if (limit > IO_RAW_BUFFER_BYTES) limit = IO_RAW_BUFFER_BYTES;
  while (s->raw_count < limit) {
    if (s->dev_pos >= s->dev_fill) {
      if (!s->ops.read) return 1426;
      size_t n = s->ops.read(s->dev_buf, static_cast<size_t>(s->dev_size), s);
      if (s->ops.error(s)) {
        s->dev_pos = s->dev_fill = 0;
        return 1426;
      }
      s->dev_pos = 0;
      s->dev_fill = static_cast<int64_t>(n);
      if (n == 0) {
        *ended = true;
        break;
      }
    }
    int64_t k = s->dev_fill - s->dev_pos;
    if (k > limit - s->raw_count) k = limit - s->raw_count;
    std::memcpy(s->raw + s->raw_count, s->dev_buf + s->dev_pos, static_cast<size_t>(k));
    s->raw_count += k;
    s->dev_pos += k;
    *got += k;
  }
  if (s->ops.error(s)) return 1426;
  return 0;
}

// Appends n bytes to the converted text.
void append_text(IoStream *s, const void *p, int64_t n) {
  std::memcpy(s->cursor + s->avail, p, static_cast<size_t>(n));
  s->avail += n;
}

void drop_raw(IoStream *s, int64_t n) {
  if (n <= 0) return;
  if (n < s->raw_count) std::memmove(s->raw, s->raw + n, static_cast<size_t>(s->raw_count - n));
  s->raw_count -= n;
}

// Normalizes the first `units` held UTF-16 units to form C and appends them as
// UTF-8; the units behind them move to the front.  0 or 1235.
int emit_units(IoStream *s, int64_t units, int64_t total) {
  if (units > 0) {
    UErrorCode st = U_ZERO_ERROR;
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&st);
    int32_t nlen = 0;
    if (U_SUCCESS(st))
      nlen = unorm2_normalize(nfc, s->u16_convert, static_cast<int32_t>(units), s->u16_normal,
                              static_cast<int32_t>(kNormalUnits), &st);
    if (U_FAILURE(st)) return 1235;
    int32_t len = 0;
    int64_t room = s->capacity - s->avail;
    u_strToUTF8(s->cursor + s->avail, static_cast<int32_t>(room), &len, s->u16_normal, nlen, &st);
    if (U_FAILURE(st) || len > room) return 1235;
    s->avail += len;
  }
  if (total > units)
    std::memmove(s->u16_convert, s->u16_convert + units, static_cast<size_t>(total - units) * sizeof(char16_t));
  s->u16_held = total - units;
  return 0;
}

// Length of an incomplete UTF-8 sequence at the end of p[0..n), else 0.
int64_t incomplete_utf8_tail(const unsigned char *p, int64_t n) {
  for (int64_t k = 1; k <= 4 && k <= n; ++k) {
    unsigned char b = p[n - k];
    if ((b & 0xC0) == 0x80) continue;  // continuation byte: look further back
    int64_t need = (b >= 0xF0 && b <= 0xF7) ? 4 : (b >= 0xE0) ? 3 : (b >= 0xC0) ? 2 : 1;
    if (b >= 0xF8) need = 1;
    return need > k ? k : 0;
  }
  return 0;
}

// Converts the raw bytes into converted text appended behind the available text.
// final: the data has ended (everything held back is released).  0 or 1235.
int convert_raw(IoStream *s, bool final) {
  compact_text(s);
  if (!s->converter) {
    // The bytes pass unchanged; a UTF-8 character cut by the end of the block
    // waits for the rest of its bytes, so that a line read never splits it.
    int64_t k = final ? s->raw_count : s->raw_count - incomplete_utf8_tail(s->raw, s->raw_count);
    append_text(s, s->raw, k);
    drop_raw(s, k);
    return 0;
  }
  if (s->ascii_transparent && pending_bytes(s) == 0 && all_ascii(s->raw, s->raw_count)) {
    // 7-bit bytes are their own UTF-8 and always start a new character; what was
    // held back is complete once a 7-bit byte follows it.
    int64_t k = final ? s->raw_count : s->raw_count - 1;
    if (k <= 0 && !final) return 0;
    if (s->u16_held > 0) {
      int st = emit_units(s, s->u16_held, s->u16_held);
      if (st) return st;
    }
    append_text(s, s->raw, k);
    drop_raw(s, k);
    return 0;
  }
  // ICU keeps the bytes of an incomplete character in its own state; they are
  // flushed (as an error) only once the data has ended and all else is out.
  UErrorCode st = U_ZERO_ERROR;
  char16_t *target = s->u16_convert + s->u16_held;
  char16_t *limit = s->u16_convert + kReadUnits;
  const char *src = reinterpret_cast<const char *>(s->raw);
  ucnv_toUnicode(cnv(s), &target, limit, &src, src + s->raw_count, nullptr, false, &st);
  drop_raw(s, src - reinterpret_cast<const char *>(s->raw));
  if (st == U_BUFFER_OVERFLOW_ERROR) {
    st = U_ZERO_ERROR;
    final = false;  // more waits behind the full target
  }
  if (U_FAILURE(st)) {
    ucnv_resetToUnicode(cnv(s));
    return 1235;
  }
  int64_t total = target - s->u16_convert;
  if (final && total == 0) {
    if (s->raw_count > 0 || pending_bytes(s) > 0) {
      // The data ends inside a character.
      ucnv_resetToUnicode(cnv(s));
      s->raw_count = 0;
      return 1235;
    }
    return 0;
  }
  int64_t cut = total;
  if (!final && total > 0) {
    // The last normalization boundary: what follows may still combine with the
    // next block.  Without an inner boundary the whole block is emitted.
    UErrorCode nst = U_ZERO_ERROR;
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&nst);
    if (U_FAILURE(nst)) return 1235;
    int32_t i = static_cast<int32_t>(total);
    while (i > 0) {
      UChar32 c;
      U16_PREV(s->u16_convert, 0, i, c);
      if (unorm2_hasBoundaryBefore(nfc, c)) {
        if (i > 0) cut = i;
        break;
      }
    }
  }
  return emit_units(s, cut, total);
}

// True when nothing remains held between the device and the converted text.
bool nothing_held(IoStream *s) {
  return s->raw_count == 0 && s->u16_held == 0 && (!s->converter || pending_bytes(s) == 0);
}

// Refills and converts until converted text is available or the data ends.
// raw_limit: bytes the raw buffer may hold after a refill.  *ended is set when no
// text is available because the data ended.  0 or a status (1235 when the data
// ends inside a character).
int fill_text(IoStream *s, int64_t raw_limit, bool *ended) {
  *ended = false;
  while (s->avail == 0) {
    int64_t got = 0;
    bool final = false;
    int st = refill_raw(s, raw_limit, &got, &final);
    if (st) return st;
    if (final && nothing_held(s)) {
      *ended = true;
      return 0;
    }
    st = convert_raw(s, final);
    if (st) return st;
    if (final && s->avail == 0) {
      if (!nothing_held(s)) continue;  // held text is released by the next round
      *ended = true;
      return 0;
    }
  }
  return 0;
}

// ---- interactive reading (standard input, no read-ahead) ----

bool is_interactive(IoStream *s) {
  return s->family == IO_FAMILY_PLAIN &&
         (s->target_kind == IO_TARGET_FILE_NAME || s->target_kind == IO_TARGET_FILE_HANDLE) &&
         io_dev_file_handle(s) == stdin;
}

// One byte from the device buffer, else one byte read from the device: 1, or 0 at
// the end of the data.
int take_byte(IoStream *s, unsigned char *b) {
  if (s->dev_pos < s->dev_fill) {
    *b = s->dev_buf[s->dev_pos++];
    return 1;
  }
  return s->ops.read && s->ops.read(b, 1, s) == 1 ? 1 : 0;
}

// Reads one character through the converter: *cp (-1 at the end), its UTF-8 form
// in out (*len bytes).  0, 1235 or 1426.
int read_char_converted(IoStream *s, int32_t *cp, char *out, int32_t *len) {
  *cp = -1;
  *len = 0;
  unsigned char bytes[8];
  if (!take_byte(s, &bytes[0])) return s->ops.error && s->ops.error(s) ? 1426 : 0;
  auto truncated = [&]() { return s->ops.error && s->ops.error(s) ? 1426 : 1235; };
  if (s->ascii_transparent && bytes[0] < 0x80) {
    *cp = bytes[0];
    out[0] = static_cast<char>(bytes[0]);
    *len = 1;
    return 0;
  }
  if (io_converter_is_utf8(s->converter)) {
    unsigned char b = bytes[0];
    int n = b < 0x80 ? 1 : (b >= 0xC0 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF7) ? 4 : 0;
    if (n == 0) return 1235;
    for (int i = 1; i < n; ++i)
      if (!take_byte(s, &bytes[i])) return truncated();
    UChar32 c = 0;
    int32_t i = 0;
    U8_NEXT(bytes, i, n, c);
    if (c < 0 || i != n) return 1235;
    std::memcpy(out, bytes, static_cast<size_t>(n));
    *cp = c;
    *len = n;
    return 0;
  }
  for (int k = 1; k <= 8; ++k) {
    if (k > 1 && !take_byte(s, &bytes[k - 1])) return truncated();
    UErrorCode st = U_ZERO_ERROR;
    UChar u[18];
    int32_t ulen = ucnv_toUChars(cnv(s), u, 18, reinterpret_cast<const char *>(bytes), k, &st);
    if (U_FAILURE(st)) {
      ucnv_reset(cnv(s));
      continue;
    }
    UChar norm[54];
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&st);
    int32_t nlen = U_SUCCESS(st) ? unorm2_normalize(nfc, u, ulen, norm, 54, &st) : 0;
    if (U_FAILURE(st) || nlen == 0) return 1235;
    UChar32 c;
    int32_t j = 0;
    U16_NEXT(norm, j, nlen, c);
    int32_t w = 0;
    u_strToUTF8(out, 8, &w, norm, j, &st);
    if (U_FAILURE(st) && st != U_STRING_NOT_TERMINATED_WARNING) return 1235;
    *cp = c;
    *len = w;
    return 0;
  }
  return 1235;
}

int read_interactive(char *buf, int64_t size, int64_t *stored, IoStream *s, int32_t delim) {
  int64_t n = 0;
  int status = 0;
  // A character that did not fit last time comes first.
  while (s->avail > 0 && n < size - 1) {
    int64_t k = s->avail;
    if (k > size - 1 - n) break;
    std::memcpy(buf + n, s->cursor, static_cast<size_t>(k));
    consume_text(s, k);
    n += k;
    if (delim >= 0 && std::memchr(buf + n - k, delim, static_cast<size_t>(k))) {
      buf[n] = '\0';
      *stored = n;
      return 0;
    }
  }
  while (n < size - 1) {
    if (!s->converter) {
      unsigned char b;
      if (!take_byte(s, &b)) {
        if (s->ops.error && s->ops.error(s)) status = 1426;
        break;
      }
      buf[n++] = static_cast<char>(b);
      if (delim >= 0 && b == static_cast<unsigned char>(delim)) break;
      continue;
    }
    int32_t cp, len;
    char utf8[8];
    status = read_char_converted(s, &cp, utf8, &len);
    if (status || cp < 0) break;
    if (n + len > size - 1) {
      compact_text(s);
      append_text(s, utf8, len);  // returned first by the next call
      break;
    }
    std::memcpy(buf + n, utf8, static_cast<size_t>(len));
    n += len;
    if (delim >= 0 && cp == delim) break;
  }
  buf[n] = '\0';
  *stored = n;
  return status;
}

int read_text(char *buf, int64_t size, int64_t *stored, IoStream *s, int32_t delim) {
  int64_t dummy;
  if (!stored) stored = &dummy;
  *stored = 0;
  if (!s) return 1004;
  if (!buf || size <= 1) {
    if (buf && size == 1) buf[0] = '\0';
    return 0;
  }
  int status = 0;
  if (is_interactive(s)) {
    status = read_interactive(buf, size, stored, s, delim);
    keep_first(s, status);
    return status;
  }
  int64_t n = 0;
  while (n < size - 1) {
    if (s->avail > 0) {
      int64_t room = size - 1 - n;
      int64_t take = room < s->avail ? room : s->avail;
      if (delim >= 0) {
        const void *p = std::memchr(s->cursor, delim, static_cast<size_t>(take));
        if (p) {
          int64_t k = static_cast<const char *>(p) - s->cursor + 1;
          std::memcpy(buf + n, s->cursor, static_cast<size_t>(k));
          consume_text(s, k);
          n += k;
          break;
        }
      }
      if (room < s->avail) {
        // The buffer fills up: cut before a character that would be split.
        int64_t cut = take;
        while (cut > 0 && (static_cast<unsigned char>(s->cursor[cut]) & 0xC0) == 0x80) --cut;
        if (cut == 0 && n == 0) cut = take;  // a buffer smaller than one character
        std::memcpy(buf + n, s->cursor, static_cast<size_t>(cut));
        consume_text(s, cut);
        n += cut;
        break;
      }
      std::memcpy(buf + n, s->cursor, static_cast<size_t>(take));
      consume_text(s, take);
      n += take;
      continue;
    }
    bool ended = false;
    status = fill_text(s, IO_RAW_BUFFER_BYTES, &ended);
    if (status || ended) break;
  }
  buf[n] = '\0';
  *stored = n;
  keep_first(s, status);
  return status;
}

// Encodes a code point as UTF-8; returns its length (0 for an invalid one).
int32_t encode_utf8(uint32_t cp, char *out) {
  int32_t i = 0;
  UBool err = false;
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  U8_APPEND(reinterpret_cast<uint8_t *>(out), i, 4, static_cast<UChar32>(cp), err);
  return err ? 0 : i;
}

// Writes n bytes through the device's write slot; 0 or 1426.
int write_bytes(IoStream *s, const void *p, size_t n) {
  if (n == 0) return 0;
  if (!s->ops.write) return 1426;
  return s->ops.write(p, n, s) == n ? 0 : 1426;
}

// Decodes UTF-8 text into UTF-16 units in u (capacity cap, at least 2 free after
// each character), dropping undecodable sequences, starting at *pos; stops when
// fewer than 2 units of room are left or when `stop_units` units are held.
// Returns the units written.
int64_t decode_to_utf16(const char *text, int64_t len, int64_t *pos, char16_t *u, int64_t stop_units) {
  int64_t k = 0;
  int32_t i = static_cast<int32_t>(*pos);
  const uint8_t *t = reinterpret_cast<const uint8_t *>(text);
  while (i < len && k < stop_units) {
    UChar32 c;
    U8_NEXT(t, i, static_cast<int32_t>(len), c);
    if (c < 0) continue;  // undecodable: dropped
    if (c < 0x10000) {
      u[k++] = static_cast<char16_t>(c);
    } else {
      u[k++] = U16_LEAD(c);
      u[k++] = U16_TRAIL(c);
    }
  }
  *pos = i;
  return k;
}

// The text for a string sink, converted at once into a new block (*out), ending
// with the encoding's terminator.  0, 1001 or 1235.
int convert_whole_text(Allocator *a, IoStream *s, const char *text, int64_t len, char **out) {
  *out = nullptr;
  TextConverter *c = s->converter;
  const uint8_t *t = reinterpret_cast<const uint8_t *>(text);
  if (io_converter_is_utf8(c)) {
    char *copy = static_cast<char *>(mem_alloc(a, static_cast<size_t>(len) + 1));
    if (!copy) return 1001;
    int64_t n = 0;
    for (int32_t i = 0; i < len;) {
      int32_t start = i;
      UChar32 ch;
      U8_NEXT(t, i, static_cast<int32_t>(len), ch);
      if (ch < 0) continue;
      std::memcpy(copy + n, text + start, static_cast<size_t>(i - start));
      n += i - start;
    }
    copy[n] = '\0';
    *out = copy;
    return 0;
  }
  if (len > INT32_MAX / 8) return 1235;
  char16_t *u = static_cast<char16_t *>(mem_alloc(a, (static_cast<size_t>(len) + 1) * sizeof(char16_t)));
  if (!u) return 1001;
  int64_t pos = 0;
  int64_t units = decode_to_utf16(text, len, &pos, u, len + 1);
  int64_t width = io_converter_unit_width(c);
  int64_t cap = (units + 10) * io_converter_max_char_size(c);
  char *buf = static_cast<char *>(mem_alloc(a, static_cast<size_t>(cap + width)));
  if (!buf) {
    mem_free(a, &u);
    return 1001;
  }
  UErrorCode st = U_ZERO_ERROR;
  char *target = buf;
  const UChar *src = u;
  ucnv_fromUnicode(cnv(s), &target, buf + cap, &src, u + units, nullptr, true, &st);
  mem_free(a, &u);
  if (U_FAILURE(st)) {
    ucnv_resetFromUnicode(cnv(s));
    mem_free(a, &buf);
    return 1235;
  }
  std::memset(target, 0, static_cast<size_t>(width));
  *out = buf;
  return 0;
}

int puts_converted(Allocator *a, IoStream *s, const char *text) {
  int64_t len = static_cast<int64_t>(std::strlen(text));
  TextConverter *c = s->converter;
  if (s->target_kind == IO_TARGET_FUNCTION) {
    if (!s->ops.puts) return 1426;
    if (s->ascii_transparent && all_ascii(reinterpret_cast<const unsigned char *>(text), len))
      return s->ops.puts(text, s) == -1 ? 1426 : 0;
    char *conv = nullptr;
    int st = convert_whole_text(a, s, text, len, &conv);
    if (st) return st;
    st = s->ops.puts(conv, s) == -1 ? 1426 : 0;
    mem_free(a, &conv);
    return st;
  }
  if (s->ascii_transparent && all_ascii(reinterpret_cast<const unsigned char *>(text), len))
    return write_bytes(s, text, static_cast<size_t>(len));
  if (io_converter_is_utf8(c)) {
    // Re-encode character by character into the raw buffer, dropping what does
    // not decode.
    const uint8_t *t = reinterpret_cast<const uint8_t *>(text);
    int64_t held = 0;
    for (int32_t i = 0; i < len;) {
      int32_t start = i;
      UChar32 ch;
      U8_NEXT(t, i, static_cast<int32_t>(len), ch);
      if (ch < 0) continue;
      std::memcpy(s->raw + held, text + start, static_cast<size_t>(i - start));
      held += i - start;
      if (IO_RAW_BUFFER_BYTES - held < 4) {
        int st = write_bytes(s, s->raw, static_cast<size_t>(held));
        if (st) return st;
        held = 0;
      }
    }
    return write_bytes(s, s->raw, static_cast<size_t>(held));
  }
  int64_t pos = 0;
  while (pos < len) {
    int64_t units = decode_to_utf16(text, len, &pos, s->u16_convert, kWriteUnits);
    const UChar *src = s->u16_convert;
    const UChar *src_end = s->u16_convert + units;
    for (;;) {
      UErrorCode st = U_ZERO_ERROR;
      char *target = reinterpret_cast<char *>(s->raw);
      ucnv_fromUnicode(cnv(s), &target, target + IO_RAW_BUFFER_BYTES, &src, src_end, nullptr, true, &st);
      size_t produced = static_cast<size_t>(target - reinterpret_cast<char *>(s->raw));
      if (U_FAILURE(st) && st != U_BUFFER_OVERFLOW_ERROR) {
        ucnv_resetFromUnicode(cnv(s));
        return 1235;
      }
      int wst = write_bytes(s, s->raw, produced);
      if (wst) return wst;
      if (st != U_BUFFER_OVERFLOW_ERROR) break;
    }
  }
  return 0;
}

// Opens the stream device for a memory buffer.  Compressed data gets the
// device buffer of a file, so that the same bytes are decoded in the same
// blocks and fail at the same point (at the open when the first block does
// not decode) from memory as from a file.
int open_memory_target(Allocator *a, const void *memory, int64_t length, int32_t compression, IoStream **s) {
  if (compression == IO_COMPRESS_AUTO) {
    // As for a file: bzip2, then gzip, then plain, here told by the first bytes.
    compression = io_memory_compression(memory, length);
  }
  switch (compression) {
    case IO_COMPRESS_NONE:
      return io_dev_open_memory(a, memory, length, IO_SMALL_DEVICE_BUFFER, s);
    case IO_COMPRESS_GZIP:
      return io_dev_open_gzip_memory(a, memory, length, IO_LARGE_DEVICE_BUFFER, s);
    case IO_COMPRESS_BZIP2:
      return io_dev_open_bzip2_memory(a, memory, length, IO_LARGE_DEVICE_BUFFER, s);
    default:
      return 1003;
  }
}

// Compression buffer of a writer onto a caller's device: hidden parameter 1141
// (gzip) or 1142 (bzip2), 4,096 bytes without an environment.
int32_t writer_buffer_size(Environment *env, bool gzip) {
  if (!env || !env->lp_params) return 4096;
  return gzip ? env->lp_params->gzip_buffer_bytes : env->lp_params->bzip2_buffer_bytes;
}

// Rewinds a caller's device between two attempts of automatic compression.
int rewind_device(vrniodevice *dev) {
  if (!dev->vrniodev_rewind || dev->vrniodev_rewind(dev) != 0) return 1426;
  return 0;
}

int open_device_target(Allocator *a, Environment *env, vrniodevice *dev, const char *mode, int32_t compression,
                       IoStream **s) {
  int32_t writing = (mode && mode[0] == 'w') ? 1 : 0;
  const int64_t size = IO_LARGE_DEVICE_BUFFER;
  switch (compression) {
    case IO_COMPRESS_NONE:
      return io_dev_open_delegate(a, dev, size, s);
    case IO_COMPRESS_GZIP:
      return io_dev_open_gzip_writer(a, dev, size, s, writer_buffer_size(env, true), writing);
    case IO_COMPRESS_BZIP2:
      return io_dev_open_bzip2_writer(a, dev, size, s, writer_buffer_size(env, false), writing);
    case IO_COMPRESS_AUTO: {
      if (!dev) return 1004;
      int st = io_dev_open_bzip2_writer(a, dev, size, s, writer_buffer_size(env, false), writing);
      if (st == 0) return 0;
      // A reading device was refused before anything reached it: no rewind needed.
      if (st != 1811 && rewind_device(dev)) return 1426;
      st = io_dev_open_gzip_writer(a, dev, size, s, writer_buffer_size(env, true), writing);
      if (st == 0) return 0;
      if (st != 1811 && rewind_device(dev)) return 1426;
      return io_dev_open_delegate(a, dev, size, s);
    }
    default:
      return 1003;
  }
}

// Opens the file through the device of one compression kind (none, gzip or
// bzip2); 1003 for any other kind.
int open_file_of_kind(Allocator *a, const char *name, const char *mode, int32_t kind, IoStream **s) {
  const int64_t size = IO_LARGE_DEVICE_BUFFER;
  switch (kind) {
    case IO_COMPRESS_NONE:
      return io_dev_open_file(a, name, mode, size, s);
    case IO_COMPRESS_GZIP:
      return io_dev_open_gzip_file(a, name, mode, size, s);
    case IO_COMPRESS_BZIP2:
      return io_dev_open_bzip2_file(a, name, mode, size, s);
    default:
      return 1003;
  }
}

int open_file_read(Allocator *a, const char *name, const char *mode, int32_t compression, IoStream **s) {
  if (compression != IO_COMPRESS_AUTO) return open_file_of_kind(a, name, mode, compression, s);
  // Unknown compression: bzip2, then gzip, then plain.
  int st = open_file_of_kind(a, name, mode, IO_COMPRESS_BZIP2, s);
  if (st != 1423) return st;
  st = open_file_of_kind(a, name, mode, IO_COMPRESS_GZIP, s);
  if (st != 1423) return st;
  return open_file_of_kind(a, name, mode, IO_COMPRESS_NONE, s);
}

int open_file_target(Allocator *a, Environment *env, const char *name, const char *mode, const char *default_ext,
                     int32_t compression, IoStream **s) {
  bool reading = mode && mode[0] == 'r';
  if (!mode) return 1003;
  if (!reading) {
    int32_t kind = compression == IO_COMPRESS_AUTO ? io_compression_from_name(name, nullptr, nullptr) : compression;
    return open_file_of_kind(a, name, mode, kind, s);
  }
  int st = open_file_read(a, name, mode, compression, s);
  char *extended = nullptr;
  if (st == 1423 && default_ext && *default_ext) {
    size_t n = std::strlen(name), m = std::strlen(default_ext);
    if (n < m || std::memcmp(name + n - m, default_ext, m) != 0) {
      extended = static_cast<char *>(mem_alloc(a, n + m + 1));
      if (!extended) return 1001;
      std::memcpy(extended, name, n);
      std::memcpy(extended + n, default_ext, m + 1);
      st = open_file_read(a, extended, mode, compression, s);
    }
  }
  // One line names the file as the caller gave it, the name tried with the
  // default extension after it: the line a caller shows for the failure (the
  // last printed one) then names the file the user asked for.
  if (st == 1423 && env) {
    if (extended)
      msg_printf(env, env->channel_ptr[0], err_format_message_detail(env, 1423, " (nor as '%s')"), name,
                 extended);
    else
      msg_printf(env, env->channel_ptr[0], err_format_message(env, 1423), name);
    st = -1423;
  }
  if (extended) mem_free(a, &extended);
  return st;
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {

// A compression no reader of this library takes, told by the first bytes of
// the data or else by the name's suffix; null when neither tells one.
const char *unread_compression(const char *name) {
  struct Kind {
    const char *label;
    unsigned char magic[6];
    size_t magic_length;
    const char *suffix;
  };
  static const Kind kinds[] = {
      {"xz", {0xfd, '7', 'z', 'X', 'Z', 0x00}, 6, ".xz"},
      {"zstd", {0x28, 0xb5, 0x2f, 0xfd, 0, 0}, 4, ".zst"},
      {"lz4", {0x04, 0x22, 0x4d, 0x18, 0, 0}, 4, ".lz4"},
      {"lzip", {'L', 'Z', 'I', 'P', 0, 0}, 4, ".lz"},
      {"compress (LZW)", {0x1f, 0x9d, 0, 0, 0, 0}, 2, nullptr},
      {"zip", {'P', 'K', 0x03, 0x04, 0, 0}, 4, ".zip"},
      {"7-Zip", {'7', 'z', 0xbc, 0xaf, 0x27, 0x1c}, 6, ".7z"},
      {"lzma", {0x5d, 0x00, 0x00, 0, 0, 0}, 3, ".lzma"},
  };
  unsigned char head[6] = {0, 0, 0, 0, 0, 0};
  size_t n = 0;
  if (FILE *fp = std::fopen(name, "rb")) {
    n = std::fread(head, 1, sizeof head, fp);
    std::fclose(fp);
  }
  for (const Kind &k : kinds)
    if (n >= k.magic_length && std::memcmp(head, k.magic, k.magic_length) == 0) return k.label;
  const size_t len = std::strlen(name);
  for (const Kind &k : kinds) {
    if (!k.suffix) continue;
    const size_t m = std::strlen(k.suffix);
    if (len > m && strncasecmp(name + len - m, k.suffix, m) == 0) return k.label;
  }
  return nullptr;
}

}  // namespace

int io_report_read_failure(Environment *env, const char *file_name, int status) {
  const int code = status < 0 ? -status : status;
  if (!env || !file_name || (code != VRNERR_FILE_IO && code != VRNERR_BAD_FILETYPE)) return status;
  char detail[1200];
  detail[0] = '\0';
  struct stat info;
  const bool exists = stat(file_name, &info) == 0;
  if (code == VRNERR_FILE_IO) {
    int64_t at = 0;
    int32_t cut_short = 0;
    int32_t kind = IO_COMPRESS_NONE;
    if (exists && S_ISDIR(info.st_mode))
      std::snprintf(detail, sizeof detail, ": '%.1000s' is a directory, not a file", file_name);
    else if (exists && !S_ISREG(info.st_mode))
      std::snprintf(detail, sizeof detail, ": '%.1000s' is not a regular file", file_name);
    else if (exists && (kind = io_zip_find_damage(env->allocator, file_name, &at, &cut_short)) != IO_COMPRESS_NONE)
      std::snprintf(detail, sizeof detail,
                    cut_short ? ": the %s data of '%.1000s' is cut short (the file ends at byte %lld inside it)"
                              : ": the %s data of '%.1000s' is damaged: its decoding fails at byte %lld",
                    kind == IO_COMPRESS_GZIP ? "gzip" : "bzip2", file_name, static_cast<long long>(at));
  } else if (exists && S_ISREG(info.st_mode)) {
    if (const char *kind = unread_compression(file_name))
      std::snprintf(detail, sizeof detail,
                    ": '%.1000s' is compressed with %s, which is not supported (gzip and bzip2 are)", file_name, kind);
    else
      std::snprintf(detail, sizeof detail,
                    ": neither the name of '%.1000s' (.lp, .mps, .qps, .sav, .net, .min, also before .gz or .bz2) "
                    "nor its first bytes tell its format",
                    file_name);
  }
  if (!detail[0]) return status;
  char format[1024];
  std::snprintf(format, sizeof format, "%s", err_format_message_detail(env, code, "%s"));
  msg_printf(env, env->channel_ptr[0], format, detail);
  return -code;
}

int io_open_stream(Allocator *a, Environment *env, const char *file_name, const void *memory, FILE *fp,
                   IoStringFunc func, vrniodevice *device, const char *mode, const char *default_ext,
                   int64_t memory_length, void *func_handle, const char *encoding, int32_t compression,
                   IoStream **out) {
  if (!out) return 1004;
  *out = nullptr;
  TextConverter *conv = nullptr;
  int32_t ascii = 0;
  if (!(encoding && std::strncmp(encoding, IO_NO_ENCODING, 11) == 0)) {
    int icu = 0;
    conv = io_open_converter(encoding, &icu);
    if (!conv) return 1235;
    ascii = io_converter_is_ascii_transparent(conv);
  }
  if (!a) a = (env && env->allocator) ? env->allocator : mem_default_allocator();
  IoStream *s = nullptr;
  int status;
  if (fp)
    status = io_dev_open_handle(a, fp, IO_SMALL_DEVICE_BUFFER, &s);
  else if (memory)
    status = open_memory_target(a, memory, memory_length, compression, &s);
  else if (func)
    status = io_dev_open_function(a, func, func_handle, IO_SMALL_DEVICE_BUFFER, &s);
  else if (device)
    status = open_device_target(a, env, device, mode, compression, &s);
  else if (file_name && *file_name)
    status = open_file_target(a, env, file_name, mode, default_ext, compression, &s);
  else
    status = 1003;
  if (status == 0 && !s) status = 1001;
  if (status) {
    io_close_converter(conv);
    return status;
  }
  s->allocator = a;
  s->converter = conv;
  s->ascii_transparent = ascii;
  s->raw = static_cast<unsigned char *>(mem_alloc(a, IO_RAW_BUFFER_BYTES));
  s->text = static_cast<char *>(mem_alloc(a, IO_TEXT_BUFFER_BYTES));
  s->u16_convert = static_cast<char16_t *>(mem_alloc(a, IO_U16_CONVERT_UNITS * sizeof(char16_t)));
  s->u16_normal = static_cast<char16_t *>(mem_alloc(a, IO_U16_NORMAL_UNITS * sizeof(char16_t)));
  if (!s->raw || !s->text || !s->u16_convert || !s->u16_normal) {
    io_close_stream(a, &s);
    return 1001;
  }
  s->cursor = s->text;
  s->avail = 0;
  s->capacity = IO_TEXT_BUFFER_BYTES;
  *out = s;
  return 0;
}

int io_close_stream(Allocator *a, IoStream **s_p) {
  if (!s_p || !*s_p) return 0;
  IoStream *s = *s_p;
  a = s->allocator ? s->allocator : a;
  mem_free(a, &s->raw);
  mem_free(a, &s->text);
  mem_free(a, &s->u16_convert);
  mem_free(a, &s->u16_normal);
  io_close_converter(s->converter);
  s->converter = nullptr;
  int kept = is_error_code(s->first_error) ? s->first_error : 0;
  int status;
  if (s->ops.close) {
    status = s->ops.close(a, s_p);
  } else {
    io_dev_free_stream(a, s_p);
    status = 1426;
  }
  *s_p = nullptr;
  return kept ? kept : status;
}

int io_stream_read_line(char *buf, int64_t size, int64_t *stored, IoStream *s) {
  return read_text(buf, size, stored, s, '\n');
}

int io_stream_read_until(char *buf, int64_t size, int64_t *stored, IoStream *s, int32_t delim) {
  if (delim < -1 || delim > 255) delim = -1;
  return read_text(buf, size, stored, s, delim);
}

int io_stream_getc(IoStream *s, int32_t *code_point) {
  int32_t dummy;
  if (!code_point) code_point = &dummy;
  *code_point = -1;
  if (!s) return 1004;
  int status = 0;
  if (is_interactive(s) && s->avail == 0) {
    if (s->converter) {
      char utf8[8];
      int32_t len;
      status = read_char_converted(s, code_point, utf8, &len);
    } else {
      unsigned char b;
      if (take_byte(s, &b))
        *code_point = b;
      else if (s->ops.error && s->ops.error(s))
        status = 1426;
    }
    keep_first(s, status);
    return status;
  }
  bool ended = false;
  if (s->avail == 0) {
    int64_t limit = s->raw_count + kGetcRawBytes;
    status = fill_text(s, limit, &ended);
    if (status || ended) {
      keep_first(s, status);
      return status;
    }
  }
  const unsigned char *t = reinterpret_cast<const unsigned char *>(s->cursor);
  unsigned char b = t[0];
  int32_t n = (b >= 0xC0 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 1;
  if (n > 1 && s->avail < n && !s->converter) {
    // Without a converter a character may arrive in pieces: fetch the rest.
    while (s->avail < n) {
      int64_t got = 0;
      bool final = false;
      status = refill_raw(s, n - s->avail, &got, &final);
      if (status || got == 0) break;
      convert_raw(s, false);
    }
    t = reinterpret_cast<const unsigned char *>(s->cursor);
    if (status) {
      keep_first(s, status);
      return status;
    }
  }
  UChar32 c = b;
  int32_t used = 1;
  if (n > 1 && s->avail >= n) {
    int32_t i = 0;
    UChar32 d;
    U8_NEXT(t, i, n, d);
    if (d >= 0 && i == n) {
      c = d;
      used = n;
    }
  }
  consume_text(s, used);
  *code_point = c;
  return 0;
}

size_t io_stream_read_items(void *buf, size_t item_size, size_t count, IoStream *s) {
  if (!s || !buf || item_size == 0 || count == 0) return 0;
  if (!s->ops.error || s->ops.error(s)) {
    keep_first(s, 1426);
    return 0;
  }
  if (count > SIZE_MAX / item_size) count = SIZE_MAX / item_size;
  size_t total = item_size * count;
  size_t copied = 0;
  unsigned char *out = static_cast<unsigned char *>(buf);
  while (copied < total) {
    int64_t have = s->dev_fill - s->dev_pos;
    if (have > 0) {
      size_t k = static_cast<size_t>(have) < total - copied ? static_cast<size_t>(have) : total - copied;
      std::memcpy(out + copied, s->dev_buf + s->dev_pos, k);
      s->dev_pos += static_cast<int64_t>(k);
      copied += k;
      continue;
    }
    if (!s->ops.read) break;
    size_t need = total - copied;
    size_t n;
    s->dev_pos = s->dev_fill = 0;
    if (need >= static_cast<size_t>(s->dev_size)) {
      // A large request is read straight into the caller's buffer.
      n = s->ops.read(out + copied, need, s);
      if (s->ops.error(s)) {
        keep_first(s, 1426);
        return 0;
      }
      if (n == 0) break;
      copied += n;
      continue;
    }
    n = s->ops.read(s->dev_buf, static_cast<size_t>(s->dev_size), s);
    if (s->ops.error(s)) {
      s->dev_pos = s->dev_fill = 0;
      keep_first(s, 1426);
      return 0;
    }
    if (n == 0) break;
    s->dev_fill = static_cast<int64_t>(n);
  }
  return copied / item_size;
}

size_t io_stream_write_items(const void *data, size_t item_size, size_t count, IoStream *s) {
  if (!s || !data || item_size == 0 || count == 0 || !s->ops.write) return 0;
  if (count > SIZE_MAX / item_size) return 0;
  size_t n = s->ops.write(data, item_size * count, s);
  return n / item_size;
}

int io_stream_puts(Allocator *a, const char *text, IoStream *s) {
  if (!s) return 1004;
  if (!text) return 0;
  int status;
  if (!s->converter) {
    status = (!s->ops.puts || s->ops.puts(text, s) == -1) ? 1426 : 0;
  } else {
    status = puts_converted(stream_alloc(s, a), s, text);
  }
  keep_first(s, status);
  return status;
}

int io_stream_putc(IoStream *s, uint32_t code_point, int32_t count) {
  if (!s) return 1004;
  if (count <= 0) return 0;
  int status = 0;
  if (code_point < 0x80 && (!s->converter || s->ascii_transparent)) {
    if (!s->ops.putc) {
      status = 1426;
    } else {
      for (int32_t i = 0; i < count; ++i)
        if (s->ops.putc(static_cast<int>(code_point), s) == -1) {
          status = 1426;
          break;
        }
    }
    keep_first(s, status);
    return status;
  }
  char bytes[8];
  int32_t n = 0;
  if (!s->converter) {
    // The internal form is UTF-8.
    n = encode_utf8(code_point, bytes);
    if (n == 0) status = 1235;
  } else {
    UChar u[2];
    int32_t ulen;
    if (code_point > 0x10FFFF) {
      status = 1235;
    } else {
      if (code_point < 0x10000) {
        u[0] = static_cast<UChar>(code_point);
        ulen = 1;
      } else {
        u[0] = U16_LEAD(code_point);
        u[1] = U16_TRAIL(code_point);
        ulen = 2;
      }
      UErrorCode st = U_ZERO_ERROR;
      n = ucnv_fromUChars(cnv(s), bytes, sizeof bytes, u, ulen, &st);
      if (st == U_STRING_NOT_TERMINATED_WARNING) st = U_ZERO_ERROR;
      if (U_FAILURE(st) || n > static_cast<int32_t>(sizeof bytes)) status = 1235;
    }
  }
  if (status == 0) {
    // Repeat the bytes in blocks of the raw buffer.
    int64_t per_block = IO_RAW_BUFFER_BYTES / n;
    int64_t left = count;
    while (left > 0 && status == 0) {
      int64_t k = left < per_block ? left : per_block;
      for (int64_t i = 0; i < k; ++i) std::memcpy(s->raw + i * n, bytes, static_cast<size_t>(n));
      status = write_bytes(s, s->raw, static_cast<size_t>(k * n));
      left -= k;
    }
  }
  keep_first(s, status);
  return status;
}

int io_stream_vprintf(Allocator *a, IoStream *s, const char *format, va_list args) {
  if (!s) return 1004;
  if (!format) return 0;
  a = stream_alloc(s, a);
  char *buf = static_cast<char *>(mem_alloc(a, kPrintfBytes));
  if (!buf) {
    keep_first(s, 1001);
    return 1001;
  }
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(buf, kPrintfBytes, format, args);
  int status = 0;
  if (n < 0) {
    status = 1426;
  } else if (n >= kPrintfBytes) {
    // A longer text gets a buffer of its own size.
    char *big = static_cast<char *>(mem_alloc(a, static_cast<size_t>(n) + 1));
    if (!big) {
      status = 1001;
    } else {
      std::vsnprintf(big, static_cast<size_t>(n) + 1, format, again);
      mem_free(a, &buf);
      buf = big;
    }
  }
  va_end(again);
  if (status == 0) {
    status = io_stream_puts(a, buf, s);
  } else {
    keep_first(s, status);
  }
  mem_free(a, &buf);
  return status;
}

int io_stream_printf(Allocator *a, IoStream *s, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int status = io_stream_vprintf(a, s, format, args);
  va_end(args);
  return status;
}

namespace {

int put_double(Environment *env, IoStream *s, const char *format, double value, int32_t nonfinite) {
  if (!s) return 1004;
  Allocator *a = (env && env->allocator) ? env->allocator : s->allocator;
  char local[kDoubleBytes];
  size_t needed = 0;
  int32_t len = 0;
  int fst = io_format_double_bounded(local, sizeof local, format, nonfinite, &len, value, &needed);
  char *text = local;
  char *big = nullptr;
  if (fst != -1 && needed >= sizeof local) {
    big = static_cast<char *>(mem_alloc(a, needed + 1));
    if (!big) {
      keep_first(s, 1001);
      return 1001;
    }
    fst = io_format_double_bounded(big, needed + 1, format, nonfinite, &len, value, &needed);
    text = big;
  }
  keep_first(s, fst);
  int wst = io_stream_puts(a, text, s);
  if (big) mem_free(a, &big);
  return fst ? fst : wst;
}

}  // namespace

int io_stream_put_double(Environment *env, IoStream *s, const char *format, double value) {
  int32_t check = (env && env->lp_params) ? env->lp_params->datacheck : 0;  // VRN_PARAM_DATACHECK
  return put_double(env, s, format, value, check != 0 ? 1 : 0);
}

int io_stream_put_double_plain(Environment *env, IoStream *s, const char *format, double value) {
  return put_double(env, s, format, value, 0);
}

int io_stream_set_encoding(IoStream *s, const char *encoding) {
  if (!s || !encoding || s->converter) return 1003;
  if (std::strncmp(encoding, IO_NO_ENCODING, 11) == 0) return 0;
  // Every byte taken from the device and not yet consumed goes back into the
  // device buffer, in order: converted text, raw bytes, unread device bytes.
  int64_t unread = s->dev_fill - s->dev_pos;
  int64_t front = s->avail + s->raw_count;
  if (s->dev_size < front + unread) return 1003;
  if (unread > 0 && s->dev_pos != front)
    std::memmove(s->dev_buf + front, s->dev_buf + s->dev_pos, static_cast<size_t>(unread));
  if (s->avail > 0) std::memcpy(s->dev_buf, s->cursor, static_cast<size_t>(s->avail));
  if (s->raw_count > 0) std::memcpy(s->dev_buf + s->avail, s->raw, static_cast<size_t>(s->raw_count));
  s->dev_pos = 0;
  s->dev_fill = front + unread;
  s->avail = 0;
  s->raw_count = 0;
  s->cursor = s->text;
  s->capacity = IO_TEXT_BUFFER_BYTES;
  int icu = 0;
  TextConverter *conv = io_open_converter(encoding, &icu);
  if (!conv) return 1235;
  s->converter = conv;
  s->ascii_transparent = io_converter_is_ascii_transparent(conv);
  s->u16_held = 0;
  return 0;
}

int io_stream_rewind(IoStream *s) {
  if (!s) return 1004;
  if (!s->ops.rewind) {
    keep_first(s, 1426);
    return 1426;
  }
  if (s->ops.rewind(s) != 0) return 1426;
  s->dev_pos = s->dev_fill = 0;
  s->raw_count = 0;
  s->avail = 0;
  s->cursor = s->text;
  s->capacity = IO_TEXT_BUFFER_BYTES;
  s->u16_held = 0;
  if (cnv(s)) ucnv_reset(cnv(s));
  return 0;
}

int io_stream_flush(IoStream *s) {
  if (!s) return 1004;
  if (!s->ops.flush || s->ops.flush(s) != 0) {
    keep_first(s, 1426);
    return 1426;
  }
  return 0;
}

int io_stream_at_end(IoStream *s, int32_t *flag) {
  int32_t dummy;
  if (!flag) flag = &dummy;
  *flag = 1;
  if (!s) return 1004;
  if (!s->ops.eof) {
    keep_first(s, 1426);
    return 1426;
  }
  if (s->dev_pos < s->dev_fill || s->raw_count > 0 || s->avail > 0 || s->u16_held > 0) {
    *flag = 0;
    return 0;
  }
  *flag = s->ops.eof(s) != 0 ? 1 : 0;
  return 0;
}

int io_stream_check_error(IoStream *s, int32_t *flag) {
  int32_t dummy;
  if (!flag) flag = &dummy;
  *flag = 1;
  if (!s) return 1004;
  if (!s->ops.error) {
    keep_first(s, 1426);
    return 1426;
  }
  *flag = s->ops.error(s) != 0 ? 1 : 0;
  if (*flag) {
    keep_first(s, 1426);
    return 1426;
  }
  return 0;
}

const char *io_stream_encoding_name(IoStream *s) { return s ? io_converter_name(s->converter) : nullptr; }

bool io_stream_uses_file(const IoStream *s, FILE *fp) { return s && fp && io_dev_file_handle(s) == fp; }

bool io_stream_uses_function(const IoStream *s, IoStringFunc func, void *handle) {
  return io_dev_function_matches(s, func, handle);
}

int io_stream_set_error(IoStream *s, int status) {
  keep_first(s, status);
  return status;
}

int32_t io_stream_is_ascii_transparent(const IoStream *s) { return s ? s->ascii_transparent : 0; }

TextConverter *io_stream_converter(const IoStream *s) { return s ? s->converter : nullptr; }
