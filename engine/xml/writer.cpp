// writer: the XmlWriter and the one-tag element writer (see writer.h).
#include "xml/writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "io/io.h"
#include "runtime/runtime.h"

namespace {

// Length of the UTF-8 sequence that starts at p (0 when it is broken) and its
// code point.  Overlong forms, surrogates and values above U+10FFFF are broken.
int utf8_sequence(const unsigned char *p, uint32_t *cp) {
  const unsigned char c = p[0];
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  int len;
  uint32_t v;
  // C0 and C1 could only start an overlong two-byte form and F5 upwards only values past U+10FFFF,
  // so these ranges leave them out and they end in the return of 0, as does a stray continuation
  // byte.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    v = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    v = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    v = c & 0x07u;
  } else {
    return 0;
  }
  for (int k = 1; k < len; ++k) {
    // The terminating NUL fails this test too, so a sequence cut off by the end of the string
    // returns before a byte behind the terminator is read.
    if ((p[k] & 0xC0u) != 0x80u) return 0;
    v = (v << 6) | (p[k] & 0x3Fu);
  }
  // The shortest-form check needs the assembled value: E2 82 AC gives 0x20AC and passes, E0 80 80
  // gives 0 and fails, F4 90 80 80 gives 0x110000 and fails.
  if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF))) return 0;
  if (v >= 0xD800 && v <= 0xDFFF) return 0;
  *cp = v;
  return len;
}

// The replacement text of a character XML writes escaped: an entity, a
// character reference for tab, LF and CR; null for a character written as it
// is.  *refused is set for a character no XML 1.0 document can hold.
const char *escape_of(uint32_t cp, int *refused) {
  *refused = 0;
  // These three must be picked out before the range test below, which refuses the other characters
  // under 32.
  switch (cp) {
    case 9: return "&#9;";
    case 10: return "&#10;";
    case 13: return "&#13;";
    default: break;
  }
  if (cp < 32 || cp == 0xFFFE || cp == 0xFFFF) {
    *refused = 1;
    return nullptr;
  }
  return cp < 128 ? xml_entity_for_char(static_cast<int>(cp)) : nullptr;
}

}  // namespace

const char *xml_entity_for_char(int c) {
  switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
  }
}

int xml_escape_name(const char *text, char *out) {
  out[0] = 0;
  if (!text) return 1;
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  int n = 0;
  // The limit is tested before a piece is added and never inside one, so neither an entity nor a
  // multi-byte character is split. This is why n may end above XML_NAME_CUT.
  while (*p && n < XML_NAME_CUT) {
    uint32_t cp = 0;
    const int len = utf8_sequence(p, &cp);
    int refused = 0;
    // A broken sequence leaves refused at 0 and cp unset, so the next test has to look at len as
    // well.
    const char *rep = len ? escape_of(cp, &refused) : nullptr;
    if (!len || refused) {
      // Pieces of the text may already be in out; emptying it keeps a caller from using half a
      // name.
      out[0] = 0;
      return 0;
    }
    if (rep) {
      const size_t k = std::strlen(rep);
      std::memcpy(out + n, rep, k);
      n += static_cast<int>(k);
    } else {
      std::memcpy(out + n, p, static_cast<size_t>(len));
      n += len;
    }
    p += len;
  }
  out[n] = 0;
  // A name cut short must still be one that XML can carry as a whole: the
  // part dropped is not looked at.
  return 1;
}

// Each call overwrites w->line, so the escaped text has to be written out before the next one is
// escaped.
int xml_escape_into(XmlWriter *w, const char *text) { return xml_escape_name(text, w->line); }

// Also serves xml_writer_open for a writer that is only partly built, hence the test for a null
// stream.
int xml_writer_close(XmlWriter **w_p, int status) {
  if (!w_p || !*w_p) return status;
  XmlWriter *w = *w_p;
  // Fetched first because w itself is gone after the last mem_free; the buffers are freed before
  // it since they are reached through it.
  Allocator *a = w->env->allocator;
  int st = 0;
  if (w->stream) st = io_close_stream(a, &w->stream);
  mem_free(a, &w->line);
  mem_free(a, &w->file_name);
  mem_free(a, w_p);
  return status ? status : st;
}

int xml_writer_open(Environment *env, const char *file_name, vrniodevice *device, XmlWriter **out) {
  *out = nullptr;
  if (!file_name || !file_name[0]) return VRNERR_NO_FILENAME;
  // Zeroed memory gives a null stream and null buffers, which lets xml_writer_close run after any
  // later failure, and starts depth at 0.
  auto *w = static_cast<XmlWriter *>(mem_calloc(env->allocator, 1, sizeof(XmlWriter)));
  if (!w) return VRNERR_NO_MEMORY;
  w->env = env;
  const size_t len = std::strlen(file_name);
  w->line = mem_alloc_n<char>(env, XML_LINE_BUFFER);
  w->file_name = mem_alloc_n<char>(env, static_cast<int64_t>(len) + 1);
  if (!w->line || !w->file_name) {
    xml_writer_close(&w, 0);
    return VRNERR_NO_MEMORY;
  }
  std::memcpy(w->file_name, file_name, len + 1);
  w->line[0] = 0;
  int st = io_open_stream(env->allocator, env, device ? nullptr : file_name, nullptr, nullptr, nullptr, device, "w",
                          nullptr, 0, nullptr, "UTF-8",
                          device ? io_compression_from_name(file_name, nullptr, nullptr) : IO_COMPRESS_AUTO,
                          &w->stream);
  if (st) {
    if (st == VRNERR_FAIL_OPEN_WRITE) {
      if (env->channel_ptr[0])
        msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_FAIL_OPEN_WRITE), file_name);
      // The sign is flipped whether or not there was a channel to print on.
      st = -VRNERR_FAIL_OPEN_WRITE;
    }
    // Makes xml_writer_close skip the stream, which was never opened; the status of the open is
    // what the caller gets.
    w->stream = nullptr;
    xml_writer_close(&w, 0);
    return st;
  }
  io_stream_printf(env->allocator, w->stream, "%s\n",
                   "<?xml version = \"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
  *out = w;
  return 0;
}

void xml_put_indent(XmlWriter *w) {
  if (w->depth > 0) io_stream_putc(w->stream, ' ', w->depth);
}

// Leaves the tag unfinished: attributes may follow, then xml_close_start_tag or
// xml_close_empty_tag has to end it.
void xml_open_start_tag(XmlWriter *w, const char *element) {
  xml_put_indent(w);
  io_stream_printf(w->env->allocator, w->stream, "<%s", element);
}

namespace {

// The attribute formats bring their own leading space, so at depth 2 an attribute on its own line
// stands behind three spaces.
void attr_lead(XmlWriter *w, int own_line) {
  if (!own_line) return;
  io_stream_putc(w->stream, '\n', 1);
  xml_put_indent(w);
}

}  // namespace

// The text goes out as given, so it must have been escaped before, for example with
// xml_escape_into. A null text gives an empty value.
void xml_put_text_attr(XmlWriter *w, int own_line, const char *name, const char *text) {
  attr_lead(w, own_line);
  io_stream_printf(w->env->allocator, w->stream, " %s=\"%s\"", name, text ? text : "");
}

void xml_put_int_attr(XmlWriter *w, int own_line, const char *name, int64_t value) {
  attr_lead(w, own_line);
  io_stream_printf(w->env->allocator, w->stream, " %s=\"%lld\"", name, static_cast<long long>(value));
}

void xml_put_number_attr(XmlWriter *w, int own_line, const char *name, double value) {
  attr_lead(w, own_line);
  io_stream_printf(w->env->allocator, w->stream, " %s=\"", name);
  // Seventeen significant digits are enough for a reader to get the same double back.
  io_stream_put_double(w->env, w->stream, ".17g", value);
  io_stream_putc(w->stream, '"', 1);
}

void xml_close_start_tag(XmlWriter *w) { io_stream_puts(w->env->allocator, ">\n", w->stream); }
void xml_close_empty_tag(XmlWriter *w) { io_stream_puts(w->env->allocator, "/>\n", w->stream); }

// Does not touch depth: the caller raises it for the children and restores it before
// xml_put_end_tag, or the two tags do not line up.
void xml_put_start_element(XmlWriter *w, const char *element) {
  xml_put_indent(w);
  io_stream_printf(w->env->allocator, w->stream, "<%s>\n", element);
}

void xml_put_end_tag(XmlWriter *w, const char *element) {
  xml_put_indent(w);
  io_stream_printf(w->env->allocator, w->stream, "</%s>\n", element);
}

// ---------------------------------------------------------------------------
// The element writer: every write is checked, the first short one ends it.

namespace {

int put(Environment *env, IoStream *s, const char *text) {
  return io_stream_puts(env->allocator, text, s) ? VRNERR_FILE_IO : 0;
}

// Writes text escaped, collected in a 128-byte buffer that is written out
// whenever the next piece would not fit in 127 bytes; characters XML cannot
// carry are left out (the annotation writers refuse such names before).
int put_escaped(Environment *env, IoStream *s, const char *text) {
  char buf[128];
  size_t n = 0;
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  while (*p) {
    uint32_t cp = 0;
    const int len = utf8_sequence(p, &cp);
    int refused = 0;
    const char *rep = len ? escape_of(cp, &refused) : nullptr;
    const char *piece = rep ? rep : reinterpret_cast<const char *>(p);
    const size_t need = !len || refused ? 0 : rep ? std::strlen(rep) : static_cast<size_t>(len);
    // One byte stays reserved for the NUL. With n at 124, a six-byte &quot; would make 130, so the
    // 124 bytes are written first and the entity starts the buffer anew. A dropped character has
    // need 0 and never causes a flush.
    if (n + need > sizeof buf - 1) {
      buf[n] = 0;
      if (put(env, s, buf)) return VRNERR_FILE_IO;
      n = 0;
    }
    for (size_t k = 0; k < need && n < sizeof buf - 1; ++k) buf[n++] = piece[k];
    // A broken sequence is skipped by one byte only, so valid text right behind it survives: of C3
    // 41 the C3 is dropped and the A is written.
    p += len ? len : 1;
  }
  buf[n < sizeof buf ? n : sizeof buf - 1] = 0;
  return n ? put(env, s, buf) : 0;
}

}  // namespace

// The compiler cannot check the values against their kinds: XML_ATTR_LONG needs a real int64_t and
// XML_ATTR_INT an int, or this and the following triples are misread.
int xml_write_element(Environment *env, IoStream *s, int closed, const char *element, int count, ...) {
  va_list ap;
  va_start(ap, count);
  int st = put(env, s, "<");
  if (!st) st = put(env, s, element);
  for (int k = 0; k < count && !st; ++k) {
    const int kind = va_arg(ap, int);
    const char *name = va_arg(ap, const char *);
    st = put(env, s, " ");
    if (!st) st = put(env, s, name);
    // The single quote is a safe delimiter because put_escaped turns an apostrophe in the text
    // into &apos;.
    if (!st) st = put(env, s, "='");
    char num[64];
    // An empty num means that there is no number to write below; text and double values go
    // straight to the stream and leave it so.
    num[0] = 0;
    switch (kind) {
      case XML_ATTR_TEXT: {
        const char *text = va_arg(ap, const char *);
        // A null text writes nothing here, which gives name=''.
        if (!st && text) st = put_escaped(env, s, text);
        break;
      }
      case XML_ATTR_INT: std::snprintf(num, sizeof num, "%d", va_arg(ap, int)); break;
      case XML_ATTR_LONG: std::snprintf(num, sizeof num, "%lld", static_cast<long long>(va_arg(ap, int64_t))); break;
      case XML_ATTR_DOUBLE: {
        const double v = va_arg(ap, double);
        if (!st && io_stream_put_double_plain(env, s, ".17g", v)) st = VRNERR_FILE_IO;
        break;
      }
      default: (void)va_arg(ap, void *); break;
    }
    if (!st && num[0]) st = put(env, s, num);
    if (!st) st = put(env, s, "'");
  }
  va_end(ap);
  if (!st) st = put(env, s, closed ? "/>\n" : ">\n");
  return st;
}

int xml_write_end_tag(Environment *env, IoStream *s, const char *element) {
  int st = put(env, s, "</");
  if (!st) st = put(env, s, element);
  if (!st) st = put(env, s, ">\n");
  return st;
}
