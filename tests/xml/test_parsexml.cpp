// The event reader: encodings found from the first bytes or the declaration,
// the prefix "virno:", handler statuses, malformed documents, and the
// attribute helpers (trimming, bases, the explicit expansion flag).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "api/api.h"
#include "io/io.h"
#include "runtime/runtime.h"
#include "virnolib.h"
#include "xml/xml.h"

namespace {

// Handed to the reader as the handler context. Both callbacks append to the same log, so starts
// and ends stand in the order they were delivered.
struct Events {
  std::vector<std::string> log;  // "+name a=v ...", "-name", "'text'"
  int fail_at_start = 0;         // status the start handler returns
};

int on_start(XmlParseState *, void *c, const char *name, const char **attrs) {
  Events *e = static_cast<Events *>(c);
  std::string line = std::string("+") + name;
  // The attributes are a flat list of name and value pointers closed by a null name, hence the
  // step of two: {"v", "1", null} adds " v=1".
  for (int k = 0; attrs[k]; k += 2) line += std::string(" ") + attrs[k] + "=" + attrs[k + 1];
  e->log.push_back(line);
  return e->fail_at_start;
}
int on_end(XmlParseState *, void *c, const char *name) {
  static_cast<Events *>(c)->log.push_back(std::string("-") + name);
  return 0;
}

// One open environment whose error channel feeds the errors vector. The channel keeps the address
// of that member, so an Env must not be copied or moved. Members outlive the destructor body, so
// errors still exists while the environment is closed.
struct Env {
  VRNENVptr handle = nullptr;
  Environment *env = nullptr;
  std::vector<std::string> errors;
  Env() {
    int st = 0;
    handle = VRNopenVIRNO(&st);
    env = api_resolve(handle);
    VRNCHANNELptr r, w, e, l;
    VRNgetchannels(handle, &r, &w, &e, &l);
    VRNaddfuncdest(handle, e, &errors, [](void *h, const char *t) {
      static_cast<std::vector<std::string> *>(h)->emplace_back(t);
    });
  }
  ~Env() { VRNcloseVIRNO(&handle); }

  // Parses the bytes; env_or_null decides whether messages are printed.
  int parse(const std::string &bytes, Events *events, bool with_env = true) {
    // The length is passed explicitly because UTF-16 input holds zero bytes, and no encoding is
    // named, so the reader has to find it.
    IoStream *s = nullptr;
    EXPECT_EQ(io_open_stream(env->allocator, env, nullptr, bytes.data(), nullptr, nullptr, nullptr, "r", nullptr,
                             static_cast<int64_t>(bytes.size()), nullptr, IO_NO_ENCODING, IO_COMPRESS_NONE, &s),
              0);
    // Value initialization leaves unset handlers null, which the error_report check after the
    // parse relies on.
    XmlHandlerSet h{};
    h.context = events;
    h.start = on_start;
    h.end = on_end;
    const int st = xml_parse_stream(env->allocator, with_env ? env : nullptr, s, &h);
    EXPECT_EQ(h.error_report, nullptr);  // the caller's fields come back
    io_close_stream(env->allocator, &s);
    return st;
  }
};

// Two digits make one byte, so "4c" gives 0x4C. Testing p[0] before p[1] keeps the loop inside the
// string, and an odd last digit is dropped.
std::string from_hex(const char *hex) {
  std::string out;
  for (const char *p = hex; p[0] && p[1]; p += 2) out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
  return out;
}

// Valid for ASCII only, since the high byte is written as zero: 'a' becomes 61 00.
std::string utf16le(const std::string &ascii, bool bom) {
  std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

}  // namespace

TEST(XmlEventReader, EncodingsReachTheHandlersAsUtf8) {
  struct Case {
    const char *what;
    std::string bytes;
    std::vector<std::string> log;
  };
  // Byte E9 in ISO-8859-1 is C3 A9 in UTF-8, so the first log differs from its input bytes while
  // the UTF-8 case keeps them.
  const std::vector<Case> cases = {
      {"ISO-8859-1 declared", std::string("<?xml version='1.0' encoding='ISO-8859-1'?><a v='\xE9t\xE9'/>"),
       {"+a v=\xC3\xA9t\xC3\xA9", "-a"}},
      {"UTF-8 with a byte-order mark", std::string("\xEF\xBB\xBF<a v='\xC3\xA9'><b/></a>"),
       {"+a v=\xC3\xA9", "+b", "-b", "-a"}},
      {"UTF-16LE with a mark, no declaration", utf16le("<a v='1'><b/></a>", true), {"+a v=1", "+b", "-b", "-a"}},
      {"UTF-16LE declared, no mark", utf16le("<?xml version='1.0' encoding='UTF-16LE'?><a v='2'/>", false),
       {"+a v=2", "-a"}},
      {"EBCDIC declared as IBM037",
       from_hex("4c6fa7949340a58599a28996957e7df14bf07d4085958396848995877e7dc9c2d4f0f3f77d6f6e4c8140a57e7da7f17d616e"),
       {"+a v=x1", "-a"}},
      {"the prefix is removed for the start handler only", "<virno:object k='3'/>", {"+object k=3", "-virno:object"}},
      {"plain ASCII, short first tag", "<a>\n<b/></a>", {"+a", "+b", "-b", "-a"}},
  };
  for (const Case &c : cases) {
    Env e;
    Events ev;
    EXPECT_EQ(e.parse(c.bytes, &ev), 0) << c.what;
    EXPECT_EQ(ev.log, c.log) << c.what;
  }
}

TEST(XmlEventReader, StatusesOfShortMalformedAndStoppedDocuments) {
  {
    Env e;
    Events ev;
    EXPECT_EQ(e.parse("<a", &ev), VRNERR_FILE_IO);  // fewer than four bytes
  }
  {
    Env e;
    Events ev;
    // With an environment the parse error comes back negated; the same document without one gives
    // the positive code.
    EXPECT_EQ(e.parse("<a><b></a>", &ev), -VRNERR_XMLPARSE);
    ASSERT_FALSE(e.errors.empty());
    EXPECT_NE(e.errors[0].find("XML parsing error at line 1: parse error"), std::string::npos) << e.errors[0];
  }
  {
    Env e;
    Events ev;
    EXPECT_EQ(e.parse("<a><b></a>", &ev, false), VRNERR_XMLPARSE);
    EXPECT_TRUE(e.errors.empty());
  }
  {
    // A handler's own status wins, and no callback follows it.
    Env e;
    Events ev;
    ev.fail_at_start = VRNERR_NO_MEMORY;
    // The document is well formed, so the handler is the only source of failure. Not even the end
    // of "a" is logged.
    EXPECT_EQ(e.parse("<a><b/><c/></a>", &ev), VRNERR_NO_MEMORY);
    EXPECT_EQ(ev.log, (std::vector<std::string>{"+a"}));
    // A stopped parse is no malformed document: nothing is reported for it.
    EXPECT_TRUE(e.errors.empty());
  }
  {
    // A declared encoding no converter knows.
    Env e;
    Events ev;
    EXPECT_EQ(e.parse("<?xml version='1.0' encoding='NO-SUCH-CODE'?><a/>", &ev), VRNERR_ENCODING_CONVERSION);
    EXPECT_TRUE(ev.log.empty());
  }
}

TEST(XmlEventReader, TagCodesAndAttributes) {
  // The entry with the null name ends the table, and its code is the answer for unknown names.
  const XmlTagEntry table[] = {{"object", 3}, {"anno", 4}, {nullptr, -7}};
  EXPECT_EQ(xml_tag_code("object", table), 3);
  EXPECT_EQ(xml_tag_code("virno:object", table), 3);
  EXPECT_EQ(xml_tag_code("Object", table), -7);
  // Removing the prefix leaves an empty name, which matches no entry.
  EXPECT_EQ(xml_tag_code("virno:", table), -7);
  // "a" appears twice to show that the first match wins; a missing name gives the default.
  const char *attrs[] = {"a", "1", "b", "2", "a", "3", nullptr};
  EXPECT_STREQ(xml_find_attribute("a", "d", attrs), "1");
  EXPECT_STREQ(xml_find_attribute("c", "d", attrs), "d");
  char text[] = " \t x y \r\n";
  EXPECT_STREQ(xml_trim(text), "x y");
  // C2 A0 is one UTF-8 character, the no-break space; cutting a byte would break it.
  char high[] = "\xC2\xA0x";  // bytes of 128 and above are never white space
  EXPECT_STREQ(xml_trim(high), "\xC2\xA0x");
}

TEST(XmlEventReader, NumberConversionsAndTheExpansionFlag) {
  Allocator *a = mem_default_allocator();
  struct Case {
    const char *text;
    int base;
    int converted;
    int64_t value;
  };
  // Base 0 takes the base from the text, as strtol does: "010" is octal 8. Trailing letters, empty
  // text and values beyond 64 bits give converted 0, while the returned status stays 0.
  const Case longs[] = {{" 42 ", 10, 1, 42}, {"0x10", 0, 1, 16}, {"010", 0, 1, 8}, {"12ab", 10, 0, 0},
                        {"", 0, 0, 0},       {"99999999999999999999", 10, 0, 0}, {"-5", 0, 1, -5}};
  for (const Case &c : longs) {
    // Starting at -1 exposes a call that never writes the flag.
    int converted = -1;
    int64_t v = 0;
    EXPECT_EQ(xml_parse_long(a, c.text, c.base, 0, &converted, &v), 0) << c.text;
    EXPECT_EQ(converted, c.converted) << c.text;
    if (c.converted) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  int converted = -1;
  double d = 0;
  EXPECT_EQ(xml_parse_double(a, " 2.5e3 ", 0, &converted, &d), 0);
  EXPECT_EQ(converted, 1);
  EXPECT_EQ(d, 2500.0);
  EXPECT_EQ(xml_parse_double(a, "1.5x", 0, &converted, &d), 0);
  EXPECT_EQ(converted, 0);

  ::setenv("VIRNO_TEST_XML_VAR", "/some/where", 1);
  ::setenv("VIRNO_TEST_XML_NUM", "17", 1);
  // The text is copied into a std::string before it is freed, and null is replaced first because a
  // std::string cannot be built from it.
  auto copy = [a](const char *text, int expand) {
    char *t = xml_copy_text(a, text, expand);
    std::string s = t ? t : "<null>";
    mem_free(a, &t);
    return s;
  };
  EXPECT_EQ(copy("$(VIRNO_TEST_XML_VAR)/x", 1), "/some/where/x");
  EXPECT_EQ(copy("$$5", 1), "$5");
  // A dollar sign followed by neither "(" nor another dollar stays as it is, also at the end.
  EXPECT_EQ(copy("a$b$", 1), "a$b$");
  // This needs the variable to be absent from the process environment; it then expands to nothing.
  EXPECT_EQ(copy("$(VIRNO_TEST_XML_UNSET_VAR)y", 1), "y");
  EXPECT_EQ(copy("$(open", 1), "$(open");
  // Without the flag nothing is expanded: a file cannot pull in variables.
  EXPECT_EQ(copy(" $(VIRNO_TEST_XML_VAR)/x ", 0), "$(VIRNO_TEST_XML_VAR)/x");
  int64_t v = 0;
  // Expansion comes before conversion, so the number parsed is "17". Without the flag the text
  // still begins with a dollar sign and does not convert.
  EXPECT_EQ(xml_parse_long(a, "$(VIRNO_TEST_XML_NUM)", 10, 1, &converted, &v), 0);
  EXPECT_EQ(converted, 1);
  EXPECT_EQ(v, 17);
  EXPECT_EQ(xml_parse_long(a, "$(VIRNO_TEST_XML_NUM)", 10, 0, &converted, &v), 0);
  EXPECT_EQ(converted, 0);
}
