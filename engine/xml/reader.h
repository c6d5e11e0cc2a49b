// reader: the event-driven XML reader over expat.
//
// xml_parse_stream reads a stream to its end and hands every start tag, end
// tag and piece of character data to the callbacks of an XmlHandlerSet; no
// document tree is built.  The document's encoding is found from its first
// four bytes (byte-order marks, the first characters "<?xm" in the usual
// encodings); until the XML declaration or the first start tag is read the
// characters are decoded here one at a time, then the stream's converter
// turns the rest into UTF-8 for expat.  An element name's prefix "virno:" is
// removed before a start handler sees it.  expat keeps its defaults: no
// external entities are loaded and its amplification limits stay on.
//
// The attribute helpers trim the text and convert it.  Expanding references
// to environment variables ("$(NAME)") is an explicit flag: a file's bytes
// would otherwise pull the values of the reader's environment into names
// written out later; every reader of this engine passes 0.
#pragma once

#include <cstdint>

struct Allocator;
struct Environment;
struct IoStream;

// Opaque state of one parse; handlers hand it to xml_line_number.
struct XmlParseState;

typedef int (*XmlStartHandler)(XmlParseState *state, void *context, const char *name, const char **attributes);
typedef int (*XmlEndHandler)(XmlParseState *state, void *context, const char *name);
typedef int (*XmlTextHandler)(XmlParseState *state, void *context, const char *text, int length);
// (line, status, detail text, error context) -> status the parse returns.
typedef int (*XmlErrorReport)(int64_t line, int status, const char *detail, void *error_context);

// The caller's callbacks.  A null handler is not called.  When error_report
// is null, xml_parse_stream uses xml_report_error (with an environment) or
// xml_pass_error for the call and restores both error fields at the end.
struct XmlHandlerSet {
  void *context;                // handed to every handler
  XmlStartHandler start;        // element name without the prefix "virno:"
  XmlEndHandler end;            // element name as the parser reports it
  XmlTextHandler text;          // character data (UTF-8, not terminated)
  XmlErrorReport error_report;  // report of a malformed document
  void *error_context;          // handed to the error report
};

// A table of tag names and codes; the last row has a null name and the code
// of every tag not in the table.
struct XmlTagEntry {
  const char *name;
  int32_t code;
};

// Reads the whole document of the stream (opened without encoding).  The
// allocator serves the parser for the whole call; env may be null (then no
// message is printed).  0 when everything was read and every handler returned
// 0; else 1003 (expat built with wide characters), 1001, 1426 (fewer than four
// bytes), 1235 (no converter for the encoding), a stream status, the first
// nonzero status of a handler, or the error report's answer for malformed XML
// (by default -1425 after the message, 1425 without an environment).
int xml_parse_stream(Allocator *a, Environment *env, IoStream *stream, XmlHandlerSet *handlers);

// The parser's current line.
int64_t xml_line_number(const XmlParseState *state);

// The default error reports: xml_report_error prints the message of status
// (formatted with the line and the detail) on the environment's error channel
// and returns the status negated (0 and below unchanged); xml_pass_error
// returns the status.
int xml_report_error(int64_t line, int status, const char *detail, void *env);
int xml_pass_error(int64_t line, int status, const char *detail, void *context);

// The code of the row whose name equals the element name after a leading
// "virno:" is removed (exact comparison), else the terminating row's code.
int32_t xml_tag_code(const char *name, const XmlTagEntry *table);

// The value of the first attribute of that name, else the default.
const char *xml_find_attribute(const char *name, const char *default_text, const char **attributes);

// Conversions of an attribute text: trimmed, then, with expand set, the
// references "$(NAME)" replaced by the variable's value ("$$" is one "$").
// *converted is 1 when the whole, non-empty text was a number in range, else
// 0; the status is 0 unless memory ran out (1001).
int xml_parse_long(Allocator *a, const char *text, int base, int expand, int *converted, int64_t *value);
int xml_parse_double(Allocator *a, const char *text, int expand, int *converted, double *value);
// A trimmed copy of text (expanded when expand is set), freed by the caller
// through the allocator; null when out of memory.
char *xml_copy_text(Allocator *a, const char *text, int expand);

// Cuts the trailing white space (tab, LF, VT, FF, CR, space) in place and
// returns the first byte that is not white space.
char *xml_trim(char *text);
