// reader: the event-driven XML reader over expat (see reader.h).
#include "xml/reader.h"

#include <expat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/io.h"
#include "runtime/runtime.h"

// One parse's state, held on the stack of xml_parse_stream and given to expat as its user data, so
// each callback can reach it. A pointer to it must not outlive that call.
struct XmlParseState {
  XML_Parser parser;
  // While this is 0 the main loop feeds expat one decoded character at a time. A callback sets it
  // from inside XML_Parse, which is what ends that loop.
  int decoding_installed;
  IoStream *stream;
  int status;                 // first status recorded by a callback or the decoding
  const char *detected;       // encoding name found from the first bytes
  XmlHandlerSet *handlers;
  Environment *env;
  unsigned char ahead[4];     // the first four bytes
  int ahead_used;             // of them already consumed
  int (*decode)(XmlParseState *);  // one character until the decoding is installed; -1 at the end
  int byte_order;             // UCS-4 byte order: 1234, 4321, 2143, 3412
};

namespace {

constexpr int kBlock = 4096;
constexpr char kPrefix[] = "virno:";
constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;

// Returns a pointer into the given name, not a copy: "virno:row" gives "row", and a name without
// the prefix comes back unchanged.
const char *strip_prefix(const char *name) {
  return std::strncmp(name, kPrefix, kPrefixLength) == 0 ? name + kPrefixLength : name;
}

void record(XmlParseState *p, int status) {
  // The first failure wins, because callbacks that follow it could otherwise replace the cause
  // with a later status.
  if (status && !p->status) p->status = status;
}

// One byte of input: the look-ahead bytes first; -1 at the end.
int next_byte(XmlParseState *p) {
  // xml_parse_stream has already read these four bytes from the stream, so they must be handed out
  // before it is read again. detect_encoding may start the count above 0 to skip a byte-order
  // mark.
  if (p->ahead_used < 4) return p->ahead[p->ahead_used++];
  unsigned char b = 0;
  if (io_stream_read_items(&b, 1, 1, p->stream) != 1) return -1;
  return b;
}

int decode_utf8(XmlParseState *p) {
  const int lead = next_byte(p);
  // A lead below 192 is returned as it is, which also passes on the -1 of an ended input.
  if (lead < 192) return lead;
  int more, value;
  // The lead byte gives the number of continuation bytes and the top bits of the value; each
  // further byte adds six bits. Example: E2 82 AC has lead 0xE2, so more = 2 and value = 2, then
  // 0x82, then 0x20AC.
  if (lead < 224) more = 1, value = lead & 0x1F;
  else if (lead < 240) more = 2, value = lead & 0x0F;
  else if (lead < 248) more = 3, value = lead & 0x07;
  else if (lead < 252) more = 4, value = lead & 0x03;
  else more = 5, value = lead & 0x01;
  for (int k = 0; k < more; ++k) {
    const int c = next_byte(p);
    // Input that ends inside a sequence counts as the end; the partial value is dropped.
    if (c < 0) return -1;
    value = (value << 6) | (c & 0x3F);
  }
  return value;
}

int utf16_unit(XmlParseState *p, bool big) {
  const int a = next_byte(p);
  if (a < 0) return -1;
  const int b = next_byte(p);
  if (b < 0) return -1;
  // Example: the bytes 3C 00 give 0x003C, the character '<', when big is false, and 0x3C00 when it
  // is true.
  return big ? (a << 8) | b : (b << 8) | a;
}

int decode_utf16(XmlParseState *p, bool big) {
  const int u = utf16_unit(p, big);
  if (u < 0xD800) return u;
  const int v = utf16_unit(p, big);
  if (v < 0) return -1;
  // Each half of a surrogate pair carries ten bits. Example: D83D DE00 gives 0x3D * 1024 + 0x200 +
  // 0x10000 = 0x1F600.
  return (u - 0xD800) * 1024 + (v - 0xDC00) + 0x10000;
}
int decode_utf16be(XmlParseState *p) { return decode_utf16(p, true); }
int decode_utf16le(XmlParseState *p) { return decode_utf16(p, false); }

// A 32-bit value in the state's byte order; values of 128 and above end the
// input, since only the declaration or the first tag is read this way.
int decode_ucs4(XmlParseState *p) {
  int b[4];
  for (int k = 0; k < 4; ++k) {
    b[k] = next_byte(p);
    if (b[k] < 0) return -1;
  }
  uint32_t v;
  // The digits of byte_order tell which input byte is which, 1 being the most significant.
  // Example: in order 2143 the bytes 00 00 3C 00 put b[2] lowest and give 0x3C.
  switch (p->byte_order) {
    case 1234: v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]); break;
    case 4321: v = (uint32_t(b[3]) << 24) | (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | uint32_t(b[0]); break;
    case 2143: v = (uint32_t(b[1]) << 24) | (uint32_t(b[0]) << 16) | (uint32_t(b[3]) << 8) | uint32_t(b[2]); break;
    default: v = (uint32_t(b[2]) << 24) | (uint32_t(b[3]) << 16) | (uint32_t(b[0]) << 8) | uint32_t(b[1]); break;
  }
  return v < 128 ? static_cast<int>(v) : -1;
}

// Code page 037: its printable ASCII characters and the control characters an
// XML text holds; every other byte ends the input.
struct EbcdicTable {
  // Signed 16-bit entries leave room for -1 beside every byte value; decode_ebcdic returns that -1
  // unchanged, and its caller takes it as the end.
  int16_t map[256];
  EbcdicTable() {
    for (int k = 0; k < 256; ++k) map[k] = -1;
    const struct { unsigned char from; char to; } pairs[] = {
        {0x40, ' '}, {0x4B, '.'}, {0x4C, '<'}, {0x4D, '('}, {0x4E, '+'}, {0x4F, '|'}, {0x50, '&'},
        {0x5A, '!'}, {0x5B, '$'}, {0x5C, '*'}, {0x5D, ')'}, {0x5E, ';'}, {0x60, '-'}, {0x61, '/'},
        {0x6A, '|'}, {0x6B, ','}, {0x6C, '%'}, {0x6D, '_'}, {0x6E, '>'}, {0x6F, '?'}, {0x79, '`'},
        {0x7A, ':'}, {0x7B, '#'}, {0x7C, '@'}, {0x7D, '\''}, {0x7E, '='}, {0x7F, '"'}, {0xA1, '~'},
        {0xB0, '^'}, {0xBA, '['}, {0xBB, ']'}, {0xC0, '{'}, {0xD0, '}'}, {0xE0, '\\'}};
    for (const auto &q : pairs) map[q.from] = static_cast<unsigned char>(q.to);
    // Letters are not contiguous in this code page: each case has two runs of nine and one of
    // eight, with gaps between them. Example: k = 3 in the second run sets 0x94 to 'm'.
    for (int k = 0; k < 9; ++k) {
      map[0x81 + k] = static_cast<int16_t>('a' + k);
      map[0x91 + k] = static_cast<int16_t>('j' + k);
      map[0xC1 + k] = static_cast<int16_t>('A' + k);
      map[0xD1 + k] = static_cast<int16_t>('J' + k);
    }
    for (int k = 0; k < 8; ++k) {
      map[0xA2 + k] = static_cast<int16_t>('s' + k);
      map[0xE2 + k] = static_cast<int16_t>('S' + k);
    }
    for (int k = 0; k < 10; ++k) map[0xF0 + k] = static_cast<int16_t>('0' + k);
    map[0x00] = 0;
    map[0x05] = 9;
    map[0x07] = 127;
    map[0x0B] = 11;
    map[0x0C] = 12;
    map[0x0D] = 13;
    map[0x25] = 10;
  }
};

int decode_ebcdic(XmlParseState *p) {
  // The table is built on the first call and shared by later ones; it is read-only from then on.
  static const EbcdicTable table;
  const int b = next_byte(p);
  return b < 0 ? -1 : table.map[b];
}

// Finds the encoding from the first four bytes: its name, the decoder used
// until the stream converts, and how many bytes (a byte-order mark) to skip.
void detect_encoding(XmlParseState *p) {
  const unsigned char *b = p->ahead;
  auto is = [b](int b0, int b1, int b2, int b3) { return b[0] == b0 && b[1] == b1 && b[2] == b2 && b[3] == b3; };
  // The skip count becomes ahead_used. Rows that recognise a byte-order mark skip it, while rows
  // that recognise the first characters skip nothing, since those bytes belong to the document and
  // must still be decoded.
  auto set = [p](const char *name, int (*decode)(XmlParseState *), int order, int skip) {
    p->detected = name;
    p->decode = decode;
    p->byte_order = order;
    p->ahead_used = skip;
  };
  // The order of the tests matters. FF FE 00 00 also begins with the two-byte mark FF FE, so the
  // four-byte marks have to be tried before the UTF-16 ones.
  if (is(0x00, 0x00, 0xFE, 0xFF)) set("UTF-32BE", decode_ucs4, 1234, 4);
  else if (is(0xFF, 0xFE, 0x00, 0x00)) set("UTF-32LE", decode_ucs4, 4321, 4);
  else if (is(0x00, 0x00, 0xFF, 0xFE)) set("UNKNON", decode_ucs4, 2143, 4);
  else if (is(0xFE, 0xFF, 0x00, 0x00)) set("UNKNON", decode_ucs4, 3412, 4);
  else if ((b[0] == 0xFE || b[0] == 0xFF) && b[1] == 0xFF) set("UTF-16BE", decode_utf16be, 0, 2);
  else if (b[0] == 0xFF && b[1] == 0xFE) set("UTF-16LE", decode_utf16le, 0, 2);
  else if ((b[0] & 0xEF) == 0xEF && (b[1] & 0xBB) == 0xBB && (b[2] & 0xBF) == 0xBF) set("UTF-8", decode_utf8, 0, 3);
  else if (is(0x00, 0x3C, 0x00, 0x00)) set("UNKNON", decode_ucs4, 3412, 0);
  else if (is(0x00, 0x00, 0x3C, 0x00)) set("UNKNON", decode_ucs4, 2143, 0);
  else if (is(0x3C, 0x00, 0x00, 0x00)) set("UTF-32LE", decode_ucs4, 4321, 0);
  else if (is(0x00, 0x00, 0x00, 0x3C)) set("UTF-32BE", decode_ucs4, 1234, 0);
  else if (is(0x00, 0x3C, 0x00, 0x3F)) set("UTF-16BE", decode_utf16be, 0, 0);
  else if (is(0x3C, 0x00, 0x3F, 0x00)) set("UTF-16LE", decode_utf16le, 0, 0);
  else if (is(0x3C, 0x3F, 0x78, 0x6D)) set("UTF-8", decode_utf8, 0, 0);
  else if (is(0x4C, 0x6F, 0xA7, 0x94)) set("UNKNON", decode_ebcdic, 0, 0);
  else set("UTF-8", decode_utf8, 0, 0);
}

// Gives the stream its converter; the bytes not yet consumed (look-ahead
// included) pass through it.  Done once per parse.
int install_decoding(XmlParseState *p, const char *encoding) {
  // Set before the converter is tried, so a failed attempt is not repeated by a later callback.
  p->decoding_installed = 1;
  // An encoding named by the document takes precedence; a null or empty name falls back to the one
  // found from the first bytes.
  const int st = io_stream_set_encoding(p->stream, encoding && *encoding ? encoding : p->detected);
  record(p, st);
  return st;
}

void XMLCALL on_xml_decl(void *data, const XML_Char *version, const XML_Char *encoding, int) {
  XmlParseState *p = static_cast<XmlParseState *>(data);
  if (!version || p->decoding_installed) return;  // a text declaration
  // Stopping here makes the running XML_Parse return an error; the status recorded by
  // install_decoding tells the main function that the document itself was not at fault.
  if (install_decoding(p, encoding)) XML_StopParser(p->parser, XML_FALSE);
}

// Converted text is UTF-8: the value of one sequence for expat's map.
int XMLCALL utf8_sequence_value(void *, const char *s) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
  if (u[0] < 0x80) return u[0];
  if (u[0] < 0xE0) return ((u[0] & 0x1F) << 6) | (u[1] & 0x3F);
  if (u[0] < 0xF0) return ((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F);
  return ((u[0] & 0x07) << 18) | ((u[1] & 0x3F) << 12) | ((u[2] & 0x3F) << 6) | (u[3] & 0x3F);
}

int XMLCALL on_other_encoding(void *data, const XML_Char *name, XML_Encoding *info) {
  XmlParseState *p = static_cast<XmlParseState *>(data);
  if (!p->decoding_installed && install_decoding(p, name)) return XML_STATUS_ERROR;
  for (int k = 0; k < 256; ++k) {
    if (k < 128) info->map[k] = k;
    else if (k >= 192 && k < 224) info->map[k] = -2;
    else if (k >= 224 && k < 240) info->map[k] = -3;
    else if (k >= 240 && k < 248) info->map[k] = -4;
    else info->map[k] = -1;
  }
  info->data = nullptr;
  info->convert = utf8_sequence_value;
  info->release = nullptr;
  return XML_STATUS_OK;
}

void stop_on(XmlParseState *p, int st) {
  if (!st) return;
  // The status must be recorded as well as the parser stopped: xml_parse_stream would otherwise
  // take expat's error for malformed XML and report that.
  record(p, st);
  XML_StopParser(p->parser, XML_FALSE);
}

void XMLCALL on_start_element(void *data, const XML_Char *name, const XML_Char **attributes) {
  XmlParseState *p = static_cast<XmlParseState *>(data);
  if (p->status) return;
  // A document without an XML declaration gets its converter here, at its first start tag, from
  // the detected encoding. It comes before the start handler, so that a handler is not run when
  // there is no converter.
  if (!p->decoding_installed && install_decoding(p, nullptr)) {
    XML_StopParser(p->parser, XML_FALSE);
    return;
  }
  // The start handler is tested here because this callback is registered even when the caller gave
  // none: it must still install the decoding.
  if (p->handlers->start) stop_on(p, p->handlers->start(p, p->handlers->context, strip_prefix(name), attributes));
}

void XMLCALL on_end_element(void *data, const XML_Char *name) {
  XmlParseState *p = static_cast<XmlParseState *>(data);
  // expat may still deliver some events after XML_StopParser, such as the end of an empty element
  // whose start handler failed. This test keeps them from the caller.
  if (p->status) return;
  stop_on(p, p->handlers->end(p, p->handlers->context, name));
}

// expat may split one run of text over several calls, for instance at line ends or block borders,
// so a text handler has to collect the pieces itself.
void XMLCALL on_character_data(void *data, const XML_Char *text, int length) {
  XmlParseState *p = static_cast<XmlParseState *>(data);
  if (p->status) return;
  stop_on(p, p->handlers->text(p, p->handlers->context, text, length));
}

// The UTF-8 bytes of a code point (at most 4; larger values are cut to the
// replacement character).
int utf8_encode(int c, char *out) {
  // The caller has already turned negative values into the end of input. The result is not
  // terminated, and out needs room for four bytes.
  const uint32_t u = c > 0x10FFFF ? 0xFFFDu : static_cast<uint32_t>(c);
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  if (u < 0x10000) {
    // Example: 0x20AC gives 0xE0 | 2 = E2, 0x80 | 0x02 = 82 and 0x80 | 0x2C = AC.
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (u >> 18));
  out[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (u & 0x3F));
  return 4;
}

bool parser_has_narrow_characters() {
  // The feature list tells how the linked library was built, and the final sizeof how the header
  // was compiled; both must agree on one byte per character.
  for (const XML_Feature *f = XML_GetFeatureList(); f && f->feature != XML_FEATURE_END; ++f)
    if (f->feature == XML_FEATURE_SIZEOF_XML_CHAR && f->value != 1) return false;
  return sizeof(XML_Char) == 1;
}

// Taking an unsigned char keeps bytes of 128 and above from turning negative; the test does not
// depend on the locale.
bool is_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Expands "$(NAME)" references into a new text; "$$" is one "$".
char *expand_references(Allocator *a, const char *text) {
  size_t size = std::strlen(text) + 1;
  for (const char *s = text; *s; ++s) {
    if (s[0] == '$' && s[1] == '(') {
      const char *close = std::strchr(s + 2, ')');
      if (!close) break;
      const size_t len = static_cast<size_t>(close - s - 2);
      char name[256];
      if (len < sizeof name) {
        std::memcpy(name, s + 2, len);
        name[len] = 0;
        if (const char *v = std::getenv(name)) size += std::strlen(v);
      }
      s = close;
    }
  }
  char *out = static_cast<char *>(mem_alloc(a, size));
  if (!out) return nullptr;
  char *o = out;
  for (const char *s = text; *s;) {
    // Testing "$$" first makes it an escape: "$$(A)" becomes "$(A)" and is not expanded. Inserted
    // values are not scanned again, and "$(" without a closing bracket is copied as plain text.
    if (s[0] == '$' && s[1] == '$') {
      *o++ = '$';
      s += 2;
    } else if (s[0] == '$' && s[1] == '(' && std::strchr(s + 2, ')')) {
      const char *close = std::strchr(s + 2, ')');
      const size_t len = static_cast<size_t>(close - s - 2);
      char name[256];
      // A name of 256 bytes or more, like a variable that is not set, leaves nothing in the
      // output; the reference itself is still removed.
      if (len < sizeof name) {
        std::memcpy(name, s + 2, len);
        name[len] = 0;
        if (const char *v = std::getenv(name)) {
          const size_t n = std::strlen(v);
          std::memcpy(o, v, n);
          o += n;
        }
      }
      s = close + 1;
    } else {
      *o++ = *s++;
    }
  }
  *o = 0;
  return out;
}

}  // namespace

int xml_report_error(int64_t line, int status, const char *detail, void *context) {
  // Since the result is negated below, passing a returned status in again neither prints a second
  // message nor flips its sign back.
  if (status <= 0) return status;
  // The context has to be an Environment or null, which is why xml_parse_stream sets the report
  // and its context together.
  Environment *env = static_cast<Environment *>(context);
  if (env && env->channel_ptr[0])
    msg_printf(env, env->channel_ptr[0], err_format_message(env, status), static_cast<long long>(line),
               detail ? detail : "");
  return -status;
}

int xml_pass_error(int64_t, int status, const char *, void *) { return status; }

int64_t xml_line_number(const XmlParseState *state) {
  return state && state->parser ? static_cast<int64_t>(XML_GetCurrentLineNumber(state->parser)) : 0;
}

int32_t xml_tag_code(const char *name, const XmlTagEntry *table) {
  // A null name is looked up as an empty text, so it normally ends at the terminating row. The
  // table must have that row, because nothing else stops the loop.
  const char *n = name ? strip_prefix(name) : "";
  int k = 0;
  for (; table[k].name; ++k)
    if (std::strcmp(table[k].name, n) == 0) return table[k].code;
  return table[k].code;
}

const char *xml_find_attribute(const char *name, const char *default_text, const char **attributes) {
  if (attributes)
    for (int k = 0; attributes[k]; k += 2)
      if (std::strcmp(attributes[k], name) == 0) return attributes[k + 1];
  return default_text;
}

char *xml_trim(char *text) {
  while (is_space(static_cast<unsigned char>(*text))) ++text;
  // For text that is all white space, the pointer already stands on the terminator, so the length
  // is 0 and an empty text is returned.
  size_t n = std::strlen(text);
  while (n > 0 && is_space(static_cast<unsigned char>(text[n - 1]))) text[--n] = 0;
  return text;
}

char *xml_copy_text(Allocator *a, const char *text, int expand) {
  const size_t n = std::strlen(text);
  char *copy = static_cast<char *>(mem_alloc(a, n + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, n + 1);
  // Trimming comes before expansion, so white space inside a variable's value is kept. The trimmed
  // start may lie inside the copy and could not be freed, hence the second allocation for the
  // result.
  char *t = xml_trim(copy);
  char *out;
  if (expand) {
    out = expand_references(a, t);
  } else {
    const size_t m = std::strlen(t);
    out = static_cast<char *>(mem_alloc(a, m + 1));
    if (out) std::memcpy(out, t, m + 1);
  }
  mem_free(a, &copy);
  return out;
}

int xml_parse_long(Allocator *a, const char *text, int base, int expand, int *converted, int64_t *value) {
  *converted = 0;
  char *t = xml_copy_text(a, text, expand);
  if (!t) return VRNERR_NO_MEMORY;
  // strtoll reports overflow only through errno and does not clear it, so an older error would
  // make a good number look bad.
  errno = 0;
  char *end = nullptr;
  const long long v = std::strtoll(t, &end, base);
  // The end must be the terminator, so "12a" is refused. The test of *t refuses an empty text,
  // where strtoll stops at once on the terminator and would seem to succeed. When refused, *value
  // is left untouched.
  if (errno == 0 && *t && end && *end == 0) {
    *converted = 1;
    *value = v;
  }
  mem_free(a, &t);
  return 0;
}

int xml_parse_double(Allocator *a, const char *text, int expand, int *converted, double *value) {
  *converted = 0;
  char *t = xml_copy_text(a, text, expand);
  if (!t) return VRNERR_NO_MEMORY;
  errno = 0;
  const char *end = nullptr;
  const double v = io_strtod(t, &end);
  // The same test as in xml_parse_long: the whole text has to be used up and must not be empty.
  if (errno == 0 && *t && end && *end == 0) {
    *converted = 1;
    *value = v;
  }
  mem_free(a, &t);
  return 0;
}

int xml_parse_stream(Allocator *a, Environment *env, IoStream *stream, XmlHandlerSet *handlers) {
  const XmlErrorReport saved_report = handlers->error_report;
  void *const saved_context = handlers->error_context;
  if (!saved_report) {
    handlers->error_report = env ? xml_report_error : xml_pass_error;
    handlers->error_context = env;
  }
  // The handler set belongs to the caller and may be used again with another environment, so every
  // return has to go through this.
  auto restore = [&](int st) {
    handlers->error_report = saved_report;
    handlers->error_context = saved_context;
    return st;
  };
  // Names and text are handed to the handlers as plain char, so a wide-character build cannot be
  // served. The check precedes the allocator swap, which leaves only the two error fields to
  // restore.
  if (!parser_has_narrow_characters()) return restore(VRNERR_BAD_ARGUMENT);

  XmlParseState p{};
  p.stream = stream;
  p.handlers = handlers;
  p.env = env;
  // expat's memory functions take no context argument, so the allocator is passed through the
  // thread. The swap must come before the parser is created and last until it is freed, so
  // handlers run under it too.
  Allocator *previous = mem_swap_thread_allocator(a);
  XML_Memory_Handling_Suite suite = {mem_thread_alloc, mem_thread_realloc, mem_thread_free};
  // Naming UTF-8 here overrides the document's own declaration. expat receives converted text, so
  // a declared "UTF-16" must not change how it reads the bytes.
  p.parser = XML_ParserCreate_MM("UTF-8", &suite, nullptr);
  if (!p.parser) {
    mem_restore_thread_allocator(previous);
    return restore(VRNERR_NO_MEMORY);
  }
  XML_SetUserData(p.parser, &p);
  XML_SetUnknownEncodingHandler(p.parser, on_other_encoding, &p);
  XML_SetXmlDeclHandler(p.parser, on_xml_decl);
  XML_SetStartElementHandler(p.parser, on_start_element);
  // End and text callbacks are registered only when the caller has them, so their wrappers call
  // the handlers without a null test.
  if (handlers->end) XML_SetEndElementHandler(p.parser, on_end_element);
  if (handlers->text) XML_SetCharacterDataHandler(p.parser, on_character_data);

  int st = 0;
  bool parse_failed = false;
  // Four bytes are no loss for well-formed input: the shortest document, such as "<a/>", has
  // exactly four.
  if (io_stream_read_items(p.ahead, 1, 4, stream) != 4) {
    st = VRNERR_FILE_IO;
  } else {
    detect_encoding(&p);
    // Until the stream converts: one decoded character at a time, handed to
    // the parser as UTF-8 (so that a first tag holding other characters than
    // ASCII reads as well as the rest of the document).
    bool finished = false;
    while (!p.decoding_installed && !finished) {
      const int c = p.decode(&p);
      char bytes[4];
      const bool end = c < 0;
      const int n = end ? 0 : utf8_encode(c, bytes);
      // At the end, an empty final piece is passed, which makes expat report a document that
      // stopped too early.
      if (XML_Parse(p.parser, bytes, n, end ? 1 : 0) == XML_STATUS_ERROR) parse_failed = true;
      if (end || parse_failed) finished = true;
    }
    // Look-ahead bytes the decoder did not consume follow as they are.
    if (!finished && p.ahead_used < 4 &&
        XML_Parse(p.parser, reinterpret_cast<const char *>(p.ahead + p.ahead_used), 4 - p.ahead_used, 0) ==
            XML_STATUS_ERROR) {
      parse_failed = true;
      finished = true;
    }
    p.ahead_used = 4;
    while (!finished) {
      // The stream is read straight into expat's own buffer, which has to be requested again for
      // every block.
      void *buf = XML_GetBuffer(p.parser, kBlock);
      if (!buf) {
        st = VRNERR_NO_MEMORY;
        break;
      }
      int64_t stored = 0;
      st = io_stream_read_until(static_cast<char *>(buf), kBlock, &stored, stream, -1);
      if (st) break;
      // A read that stores nothing marks the end. The empty block is still parsed as the final
      // one, so that an unclosed element is found.
      const bool end = stored == 0;
      if (XML_ParseBuffer(p.parser, static_cast<int>(stored), end ? 1 : 0) == XML_STATUS_ERROR) {
        parse_failed = true;
        break;
      }
      if (end) break;
    }
  }
  // A handler that stopped the parser makes expat answer with an error too:
  // that is no malformed document, and the handler's status is returned.
  if (parse_failed && !p.status) {
    // The line has to be fetched before the parser is freed.
    const int64_t line = static_cast<int64_t>(XML_GetCurrentLineNumber(p.parser));
    st = env ? handlers->error_report(line, VRNERR_XMLPARSE, "parse error", handlers->error_context)
             : VRNERR_XMLPARSE;
  }
  // The parser must be freed while the thread still uses the allocator it was created with.
  XML_ParserFree(p.parser);
  mem_restore_thread_allocator(previous);
  // A status recorded by a callback comes before a read or parse status.
  return restore(p.status ? p.status : st);
}
