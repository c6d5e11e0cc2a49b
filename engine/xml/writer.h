// writer: the two XML output facilities of the engine.
//
// The XmlWriter owns a UTF-8 output stream, a line buffer and an indentation
// depth; the solution, pool and MIP-start files are written through it.  A tag
// at depth n is preceded by n spaces; attributes are double-quoted.  The
// element writer (xml_write_element / xml_write_end_tag) writes one tag with
// single-quoted attributes straight onto an open stream, unindented.
//
// Text that goes into an attribute is escaped: the five characters " & ' < >
// become their entities, tab, line feed and carriage return become character
// references (so that a reader's attribute normalization keeps them), and a
// text holding anything XML 1.0 cannot carry (another control character, a
// broken UTF-8 sequence, a surrogate, U+FFFE, U+FFFF) is refused as a whole.
// Names are cut after 255 bytes at a character boundary.
#pragma once

#include <cstdint>

struct Environment;
struct IoStream;
struct vrniodevice;

// Bytes of the writer's line buffer.
constexpr int XML_LINE_BUFFER = 1024;
// An escaped name stops once this many bytes were produced (at most 260 bytes
// then: 254 bytes and a six-byte entity).
constexpr int XML_NAME_CUT = 255;

struct XmlWriter {
  Environment *env;   // environment whose allocator, parameters and error channel serve the writer
  IoStream *stream;   // output stream, encoding "UTF-8"
  char *line;         // [XML_LINE_BUFFER] the escaped text of the attribute being written
  char *file_name;    // owned copy of the name the writer was opened with
  int32_t depth;      // indentation depth: spaces before a tag
};

// Opens a writer on the named file, or on device when one is given (the name
// then only chooses the compression).  1421 for a null or empty name, 1001,
// -1422 (message printed) when the file cannot be created, another stream
// status as it comes.  On success the XML declaration has been written.
int xml_writer_open(Environment *env, const char *file_name, vrniodevice *device, XmlWriter **out);
// Closes the stream and frees the writer; nulls *w_p.  With status 0 the
// stream's close status is the result, else status stays the result.
int xml_writer_close(XmlWriter **w_p, int status);

// The entity of one of the five special characters, else null.
const char *xml_entity_for_char(int c);
// Escapes text into out (at least 261 bytes): entities, character references
// for tab, LF and CR, cut after XML_NAME_CUT bytes at a character boundary.
// 1 when the text can be written, 0 when XML cannot carry it (out is then
// empty).  A null text gives an empty out and 1.
int xml_escape_name(const char *text, char *out);
// xml_escape_name into the writer's line buffer.
int xml_escape_into(XmlWriter *w, const char *text);

// Tag and attribute primitives of the XmlWriter.  own_line: the attribute
// starts on a new line, indented to the current depth.
void xml_put_indent(XmlWriter *w);
void xml_open_start_tag(XmlWriter *w, const char *element);
void xml_put_text_attr(XmlWriter *w, int own_line, const char *name, const char *text);
void xml_put_int_attr(XmlWriter *w, int own_line, const char *name, int64_t value);
void xml_put_number_attr(XmlWriter *w, int own_line, const char *name, double value);
void xml_close_start_tag(XmlWriter *w);    // ">\n"
void xml_close_empty_tag(XmlWriter *w);    // "/>\n"
void xml_put_start_element(XmlWriter *w, const char *element);   // indent, "<name>\n"
void xml_put_end_tag(XmlWriter *w, const char *element);         // indent, "</name>\n"

// Attribute kinds of xml_write_element.
enum : int { XML_ATTR_TEXT = 0, XML_ATTR_INT = 1, XML_ATTR_LONG = 2, XML_ATTR_DOUBLE = 3 };

// Writes "<element", then per attribute (kind, name, value as a vararg triple)
// " name='value'", then "/>\n" when closed is set, else ">\n".  0, or 1426 at
// the first short write (the rest is not written).
int xml_write_element(Environment *env, IoStream *s, int closed, const char *element, int count, ...);
// Writes "</element>\n"; 0 or 1426.
int xml_write_end_tag(Environment *env, IoStream *s, const char *element);
