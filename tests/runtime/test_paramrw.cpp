// Tests of the parameter file: writing the non-default parameters, reading them
// back, and all-or-nothing rejection of malformed files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/env.h"
#include "runtime/error.h"
#include "io/iodev.h"
#include "io/ioconv.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "runtime/paramrw.h"
#include "runtime/paramset.h"
#include "test_support.h"

namespace {

using vtest::TempDir;
using vtest::TestEnv;

// Sink for one message channel. take is registered with the address of a Capture as its handle and
// appends each piece of text, so a message delivered in several calls still reads as one string.
// The object must stay at the same address until the destination is removed.
struct Capture {
  std::string text;
  static void take(void *handle, const char *t) { static_cast<Capture *>(handle)->text += t; }
};

// Captures the error and warning channels of an environment for one test.
struct Channels {
  // Kept because the destructor needs the environment again. A Channels object must therefore be
  // declared after its TestEnv, so that it is destroyed first, while the channels still exist.
  Environment *env;
  Capture error, warning;
  // Channel 0 carries errors and channel 1 warnings. Only text sent after construction is
  // captured, so tests prepare their settings first and create this object just before the call
  // they examine.
  explicit Channels(Environment *e) : env(e) {
    EXPECT_EQ(msg_add_func_dest(env, env->channel_ptr[0], &error, Capture::take), 0);
    EXPECT_EQ(msg_add_func_dest(env, env->channel_ptr[1], &warning, Capture::take), 0);
  }
  // Removal names the same channel, handle and function as the registration. Without it the
  // environment would keep pointers to the two captures after they are gone.
  ~Channels() {
    msg_del_func_dest(env, env->channel_ptr[0], &error, Capture::take);
    msg_del_func_dest(env, env->channel_ptr[1], &warning, Capture::take);
  }
};

// First line of a file that this environment accepts silently. It uses the environment's own
// version text because any other version draws a mismatch warning, which would break the tests
// that compare the warning channel exactly.
std::string header(Environment *env) { return std::string("VIRNO Parameter File Version ") + env->version_text + "\n"; }

// Binary mode keeps line feeds as given on all platforms, so the bytes the reader sees are those
// the test spelled out.
void write_file(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Binary mode matters here too: the result is compared byte for byte with the expected header and
// is also used to look at the first bytes of a compressed file.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Every setting of an environment as text, for before/after comparisons.
std::string all_settings(Environment *env) {
  std::string out;
  // Large enough for the longest string setting plus the number, the equals sign, the quotes and
  // the semicolon, so snprintf does not cut a value short and hide a difference.
  char buf[PRM_STR_BYTES + 64];
  for (const ParamEntry &e : prm_table) {
    switch (prm_entry_type(&e)) {
      case VRN_PARAMTYPE_INT: {
        int32_t v;
        prm_get_int(env, e.number, &v);
        std::snprintf(buf, sizeof buf, "%d=%d;", e.number, v);
        break;
      }
      case VRN_PARAMTYPE_LONG: {
        int64_t v;
        prm_get_long(env, e.number, &v);
        // The cast makes the argument match %lld on platforms where int64_t is plain long.
        std::snprintf(buf, sizeof buf, "%d=%lld;", e.number, static_cast<long long>(v));
        break;
      }
      case VRN_PARAMTYPE_DOUBLE: {
        double v;
        prm_get_double(env, e.number, &v);
        // Hexadecimal floating point shows each bit of the value. With %g, 0.1 + 0.2 and 0.3 would
        // both print as 0.3 and a loss in the round trip would go unnoticed.
        std::snprintf(buf, sizeof buf, "%d=%a;", e.number, v);
        break;
      }
      // Whatever is not int, long or double is read as a string.
      default: {
        char s[PRM_STR_BYTES];
        prm_get_str(env, e.number, s);
        std::snprintf(buf, sizeof buf, "%d=\"%s\";", e.number, s);
        break;
      }
    }
    out += buf;
  }
  return out;
}

// Environment a is filled with awkward values and written, the text is inspected, then b reads the
// file and must end with the same settings as a.
TEST(ParamFile, WriteThenReadRestoresExactlyTheNonDefaultSettings) {
  TestEnv a, b;
  TempDir dir;
  std::string path = dir.file("all.prm");
  ASSERT_EQ(prm_set_int(a, 1067, 4), 0);
  ASSERT_EQ(prm_set_int(a, 1017, 2), 0);   // hidden
  ASSERT_EQ(prm_set_long(a, 1020, 123456789012LL), 0);
  // The lowest long value: its magnitude does not fit in a positive int64_t, so reading the digits
  // first and negating afterwards would overflow.
  ASSERT_EQ(prm_set_long(a, 1145, INT64_MIN), 0);
  ASSERT_EQ(prm_set_double(a, 1014, 1e-7), 0);
  // The sum is 0.30000000000000004, which needs 17 significant digits to come back unchanged; a
  // writer using fewer would return 0.3.
  ASSERT_EQ(prm_set_double(a, 1127, 0.1 + 0.2), 0);
  ASSERT_EQ(prm_set_double(a, 1090, -1e75), 0);
  // Each character here is a case for the writer: a space and a # that must survive inside quotes,
  // a double quote, a percent sign, a two-byte UTF-8 letter and a control character.
  ASSERT_EQ(prm_set_str(a, 1064, "/tmp/a b\"c%d#e\xc3\xa9\x01"), 0);
  ASSERT_EQ(prm_set_str(a, 2143, ""), 0);   // at its default: not written
  ASSERT_EQ(prm_set_str(a, 1144, "ff"), 0);
  ASSERT_EQ(prm_set_int(a, 1035, 1), 0);    // screen output is never written
  ASSERT_EQ(prm_write_param_file(a, path.c_str()), 0);

  std::string text = read_file(path);
  // rfind with start position 0 can match only at the beginning, so this tests that the text
  // starts with the header.
  EXPECT_EQ(text.rfind(header(a), 0), 0u) << text;
  EXPECT_EQ(text.find("ScreenOutput"), std::string::npos);
  char expected[256];
  // Names are left-aligned in 48 columns and followed by one space. The quote becomes %22, the
  // percent sign %25, and the bytes c3, a9 and 01 become %c3, %a9 and %01, while the space and the
  // # stay as they are. The value is passed as an argument, so its percent signs are not taken as
  // formats.
  std::snprintf(expected, sizeof expected, "%-48s %s\n", "VRNPARAM_WorkDir",
                "\"/tmp/a b%22c%25d#e%c3%a9%01\"");
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  // A hidden parameter has no public name, so its line begins with the number.
  std::snprintf(expected, sizeof expected, "%-48s %s\n", "1017", "2");
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  std::snprintf(expected, sizeof expected, "%-48s %s\n", "VRNPARAM_Threads", "4");
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  // Lines ascend by number: 1014 before 1017 before 1020 before 1064.
  EXPECT_LT(text.find("Simplex_Tolerances_Optimality"), text.find("\n1017 "));
  // The leading line feed ties the match to the start of a line, so digits inside some value
  // cannot be mistaken for the entry.
  EXPECT_LT(text.find("\n1017 "), text.find("Simplex_Limits_Iterations"));
  EXPECT_LT(text.find("Simplex_Limits_Iterations"), text.find("WorkDir"));

  ASSERT_EQ(prm_set_int(b, 1001, 0), 0);   // not in the file: ends at its default
  ASSERT_EQ(prm_read_copy_param(b, path.c_str()), 0);
  // The file does not carry the screen output setting, so b still has its default. Putting a back
  // to 0 removes the one difference that is expected before the two are compared.
  ASSERT_EQ(prm_set_int(a, 1035, 0), 0);
  EXPECT_EQ(all_settings(b), all_settings(a));
}

// With nothing changed there is nothing to list: the file holds only the header, and the printing
// routine succeeds without sending any text. The last calls check that an empty file name, a null
// file name and a null channel are refused with 1421.
TEST(ParamFile, DefaultEnvironmentWritesTheHeaderOnly) {
  TestEnv env;
  TempDir dir;
  std::string path = dir.file("empty.prm");
  ASSERT_EQ(prm_write_param_file(env, path.c_str()), 0);
  EXPECT_EQ(read_file(path), header(env));
  Capture cap;
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[2], &cap, Capture::take), 0);
  EXPECT_EQ(prm_print_nondefault(env, env->channel_ptr[2], 1, 0, nullptr), 0);
  EXPECT_EQ(cap.text, "");
  msg_del_func_dest(env, env->channel_ptr[2], &cap, Capture::take);
  EXPECT_EQ(prm_write_param_file(env, ""), 1421);
  EXPECT_EQ(prm_write_param_file(env, nullptr), 1421);
  EXPECT_EQ(prm_print_nondefault(env, nullptr, 1, 0, nullptr), 1421);
}

TEST(ParamFile, PrintNondefaultNamesAndExclusions) {
  TestEnv env;
  ASSERT_EQ(prm_set_int(env, 1067, 2), 0);
  ASSERT_EQ(prm_set_double(env, 1039, 5), 0);
  ASSERT_EQ(prm_set_str(env, 1144, "badmask"), 1003);   // not a mask a caller can set
  // Written straight into the field because the setter has just refused this text. The value
  // differs from the default, yet the exact comparison below shows that no line is printed for it.
  std::strcpy(env->lp_params->cpumask, "badmask");     // the marker of a child environment
  Capture cap;
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[2], &cap, Capture::take), 0);
  // Parameter 1039 has been changed as well, so only this list keeps it out of the output and
  // leaves the thread count as the single line.
  int excluded[] = {1039};
  EXPECT_EQ(prm_print_nondefault(env, env->channel_ptr[2], 0, 1, excluded), 0);
  char expected[128];
  std::snprintf(expected, sizeof expected, "%-48s %d\n", "VRN_PARAM_THREADS", 2);
  EXPECT_EQ(cap.text, expected);
  cap.text.clear();
  // With 1 as the last argument the name takes the VRNPARAM_ form, whereas the 0 passed above gave
  // the VRN_PARAM_ form. The double 5 is printed as plain 5, without a decimal point.
  EXPECT_EQ(prm_print_param_line(env, env->channel_ptr[2], 1039, 1), 0);
  std::snprintf(expected, sizeof expected, "%-48s %s\n", "VRNPARAM_TimeLimit", "5");
  EXPECT_EQ(cap.text, expected);
  msg_del_func_dest(env, env->channel_ptr[2], &cap, Capture::take);
}

TEST(ParamFile, ReadingResetsUnnamedParametersAndKeepsScreenOutput) {
  TestEnv env;
  TempDir dir;
  std::string path = dir.file("threads.prm");
  write_file(path, header(env) + "VRNPARAM_Threads 4\n");
  ASSERT_EQ(prm_set_int(env, 1035, 1), 0);
  // Not named in the file, so reading must return it to its default. That is why it is absent from
  // the list of changed parameters further down.
  ASSERT_EQ(prm_set_double(env, 1039, 7), 0);
  ASSERT_EQ(prm_read_copy_param(env, path.c_str()), 0);
  int32_t v = 0;
  prm_get_int(env, 1067, &v);
  EXPECT_EQ(v, 4);
  prm_get_int(env, 1035, &v);
  EXPECT_EQ(v, 1);
  int count = 0, surplus = 0;
  int numbers[4];
  prm_list_changed_all(env, &count, numbers, 4, &surplus);
  // Left are 1035, which the reader does not touch, and 1067, which the file sets. The list comes
  // in ascending order of number, which the two checks by index rely on.
  ASSERT_EQ(count, 2);
  EXPECT_EQ(numbers[0], 1035);
  EXPECT_EQ(numbers[1], 1067);
}

TEST(ParamFile, LineSyntax) {
  TestEnv env;
  Channels ch(env);
  std::string text = header(env) +
                     "\n   \t\n"
                     "# a comment line\n"
                     "1017 2   # hidden, by number\n"
                     "VRN_PARAM_WORKDIR \"/a%20b#c\" # trailing comment\n"
                     "VRNPARAM_Output_IntSolFilePrefix plain%41text more\n"
                     "VRNPARAM_Threads 4.5\n"
                     "VRNPARAM_TimeLimit 1e2\n"
                     "VRN_PARAM_ITLIM 9223372036800000000\n"
                     "VRNPARAM_Threads\t3";   // last line without a line feed; later line wins
  ASSERT_EQ(prm_read_copy_param_memory(env, "mem", text.data(), static_cast<int64_t>(text.size())), 0);
  int32_t v = 0;
  prm_get_int(env, 1017, &v);
  EXPECT_EQ(v, 2);
  prm_get_int(env, 1067, &v);
  EXPECT_EQ(v, 3);
  char buf[PRM_STR_BYTES];
  prm_get_str(env, 1064, buf);
  // %20 decodes to a space, and the # inside the quotes belongs to the value; only the # after the
  // closing quote starts a comment.
  EXPECT_STREQ(buf, "/a b#c");
  prm_get_str(env, 2143, buf);
  // %41 is the letter A. A string without quotes ends at the first white space, so the word after
  // it is dropped, and the exact warning check below shows that this happens silently.
  EXPECT_STREQ(buf, "plainAtext");
  double t = 0;
  prm_get_double(env, 1039, &t);
  EXPECT_EQ(t, 100);
  EXPECT_EQ(ch.warning.text,
            "Warning, line 8: non-integral value specified for integer parameter. VRNPARAM_Threads takes an "
            "integer: '4.5' is read as 4.\n");
  EXPECT_EQ(ch.error.text, "");
}

TEST(ParamFile, LineOfTheLongestPieceIsAccepted) {
  TestEnv env;
  Channels ch(env);
  std::string line = "VRNPARAM_Threads 4";
  // Pads the 18 characters of the setting with spaces until the line holds exactly
  // PRM_FILE_LINE_BYTES characters, not counting the line feed.
  line += std::string(PRM_FILE_LINE_BYTES - line.size(), ' ');
  std::string text = header(env) + line + "\nVRNPARAM_Threads 2.5\n";
  ASSERT_EQ(prm_read_copy_param_memory(env, "m", text.data(), static_cast<int64_t>(text.size())), 0);
  int32_t v = 0;
  prm_get_int(env, 1067, &v);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(ch.warning.text,
            "Warning, line 3: non-integral value specified for integer parameter. VRNPARAM_Threads takes an "
            "integer: '2.5' is read as 2.\n");
}

// A header with another version number is not an error. The call returns 0, the settings are
// applied, and the warning names the source as the caller gave it along with both versions.
TEST(ParamFile, VersionMismatchWarnsAndReads) {
  TestEnv env;
  Channels ch(env);
  std::string text = "VIRNO Parameter File Version 1.2.3\nVRNPARAM_Threads 4\n";
  ASSERT_EQ(prm_read_copy_param_memory(env, "old.prm", text.data(), static_cast<int64_t>(text.size())), 0);
  int32_t v = 0;
  prm_get_int(env, 1067, &v);
  EXPECT_EQ(v, 4);
  std::string expected = std::string("Warning:  VIRNO version found in file old.prm (1.2.3) does not match\n") +
                         "          this VIRNO version (" + env->version_text + ").\n";
  EXPECT_EQ(ch.warning.text, expected);
}

// Data without a line of content has no header: from memory and from a file
// alike it is refused with the missing-header error and changes nothing.
TEST(ParamFile, EmptyFileIsRefusedAndChangesNothing) {
  TestEnv env;
  TempDir dir;
  ASSERT_EQ(prm_set_int(env, 1067, 4), 0);
  std::string blank = "\n  \n# only comments\n";
  struct Case { const char *what; const char *data; int64_t length; const char *line; } cases[] = {
      {"nothing", nullptr, 0, "VIRNO Error  1661: Line 1:  Missing or invalid header.\n"},
      {"negative length", blank.data(), -5, "VIRNO Error  1661: Line 1:  Missing or invalid header.\n"},
      {"blank and comment lines", blank.data(), static_cast<int64_t>(blank.size()),
       "VIRNO Error  1661: Line 4:  Missing or invalid header.\n"},
  };
  for (const Case &c : cases) {
    Channels ch(env);
    EXPECT_EQ(prm_read_copy_param_memory(env, "none", c.data, c.length), -1661) << c.what;
    EXPECT_EQ(ch.error.text, c.line) << c.what;
    int32_t v = 0;
    prm_get_int(env, 1067, &v);
    EXPECT_EQ(v, 4) << c.what;
    std::string path = dir.file("empty.prm");
    {
      // The inner block closes the stream, which flushes it, before the file is read. Truncation
      // removes what the previous case wrote, and the first two cases leave a file of zero bytes.
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      if (c.data && c.length > 0) f.write(c.data, c.length);
    }
    // The same capture serves the read from memory and the read from the file, so it is emptied in
    // between; otherwise the second comparison would see two messages.
    ch.error.text.clear();
    EXPECT_EQ(prm_read_copy_param(env, path.c_str()), -1661) << c.what;
    EXPECT_EQ(ch.error.text, c.line) << c.what;
    prm_get_int(env, 1067, &v);
    EXPECT_EQ(v, 4) << c.what;
  }
  EXPECT_EQ(prm_read_copy_param_memory(env, nullptr, blank.data(), 3), 1004);
}

// Each malformed file is rejected with its status and leaves every setting, the
// screen output and the API converter as they were.
TEST(ParamFile, MalformedFilesChangeNothing) {
  struct Case {
    const char *label;
    std::string body;   // after the header (unless header_too)
    // Negative when the reader has printed its own line on the error channel, as in -1661.
    // Positive codes such as 1026 come back without any printed text, and their cases have an
    // empty expected error.
    int status;
    const char *error;  // expected start of the error channel text ("" for none)
    // Defaults to false so that most cases can leave it out; only those that test the header
    // itself supply the whole text.
    bool no_header = false;
  };
  // More than PRM_FILE_LINE_BYTES characters in the value alone, so the line is refused for its
  // length before the value matters. The next string fits on a line, but its 513 characters are
  // too many for a string parameter.
  std::string longline = "VRNPARAM_WorkDir \"" + std::string(PRM_FILE_LINE_BYTES + 10, 'x') + "\"\n";
  std::string longstr = "VRNPARAM_WorkDir \"" + std::string(513, 'y') + "\"\n";
  // Several cases begin with a good line, to show that it is not applied when a later line fails.
  // In the number cases, 3000000000 exceeds the int32 maximum of 2147483647, and 4294967297 is
  // 2^32 + 1, which would pass as 1 if it were cut to 32 bits. The last case names a new encoding
  // before it fails, so the converter must not have been switched.
  std::vector<Case> cases = {
      {"bad header", "VIRNO Param File Version 1\nVRNPARAM_Threads 2\n", -1661,
       "VIRNO Error  1661: Line 1:  Missing or invalid header.\n", true},
      {"indented header", "  VIRNO Parameter File Version 1\n", -1661, "VIRNO Error  1661: Line 1:", true},
      {"header after a blank line", "\n\nVRNPARAM_Threads 2\n", -1661, "VIRNO Error  1661: Line 3:", true},
      {"unknown name", "VRNPARAM_Threads 2\nVRNPARAM_NoSuch 1\n", -1028,
       "VIRNO Error  1028: Bad parameter name to VIRNO parameter routine: line 3 gives the name 'VRNPARAM_NoSuch'.\n"},
      {"lower-case name", "vrnparam_threads 2\n", -1028,
       "VIRNO Error  1028: Bad parameter name to VIRNO parameter routine: line 2 gives the name "
       "'vrnparam_threads'.\n"},
      {"unknown number", "1011 1\n", -1013,
       "VIRNO Error  1013: Bad parameter number to VIRNO parameter routine: line 2 gives the number '1011'.\n"},
      {"number with junk", "1067x 2\n", -1028,
       "VIRNO Error  1028: Bad parameter name to VIRNO parameter routine: line 2 gives the name '1067x'.\n"},
      {"not a number", "VRNPARAM_Threads abc\n", -1434,
       "VIRNO Error  1434: Line 2: Couldn't convert 'abc' to a number: VRNPARAM_Threads takes an integer.\n"},
      {"missing value", "VRNPARAM_Threads\n", -1434,
       "VIRNO Error  1434: Line 2: Couldn't convert '' to a number: VRNPARAM_Threads takes an integer.\n"},
      {"int overflow", "VRNPARAM_Threads 3000000000\n", -1434, "VIRNO Error  1434: Line 2:"},
      {"int32 wrap", "VRNPARAM_Threads 4294967297\n", -1434, "VIRNO Error  1434: Line 2:"},
      {"long overflow", "VRNPARAM_Simplex_Limits_Iterations 99999999999999999999\n", -1434, "VIRNO Error  1434:"},
      {"bad double", "VRNPARAM_TimeLimit x1\n", -1434,
       "VIRNO Error  1434: Line 2: Couldn't convert 'x1' to a number: VRNPARAM_TimeLimit takes a number.\n"},
      {"exponent for an int", "VRNPARAM_Threads 1e18\n", -1434,
       "VIRNO Error  1434: Line 2: Couldn't convert '1e18' to a number: VRNPARAM_Threads takes an integer.\n"},
      {"hexadecimal int", "VRNPARAM_Threads 0x10\n", -1434,
       "VIRNO Error  1434: Line 2: Couldn't convert '0x10' to a number: VRNPARAM_Threads takes an integer.\n"},
      {"decimal comma int", "VRNPARAM_Threads 1,5\n", -1434,
       "VIRNO Error  1434: Line 2: Couldn't convert '1,5' to a number: VRNPARAM_Threads takes an integer.\n"},
      {"text after a long", "VRN_PARAM_ITLIM 12 34\n", -1434,
       "VIRNO Error  1434: Line 2: Couldn't convert '12 34' to a number: VRN_PARAM_ITLIM takes an integer.\n"},
      {"decimal comma double", "VRNPARAM_TimeLimit 1,5\n", -1434,
       "VIRNO Error  1434: Line 2: Couldn't convert '1,5' to a number: VRNPARAM_TimeLimit takes a number.\n"},
      {"text after a double", "VRNPARAM_TimeLimit 2.5s\n", -1434,
       "VIRNO Error  1434: Line 2: Couldn't convert '2.5s' to a number: VRNPARAM_TimeLimit takes a number.\n"},
      {"empty data", "", -1661, "VIRNO Error  1661: Line 1:  Missing or invalid header.\n", true},
      {"comments only", "# a\n\n", -1661, "VIRNO Error  1661: Line 3:  Missing or invalid header.\n", true},
      {"too big", "VRNPARAM_Threads 2\nVRN_PARAM_EPOPT 1.5\n", -1015,
       "VIRNO Error  1015: Parameter value too big: line 3 sets VRN_PARAM_EPOPT to '1.5', above its largest value "
       "0.1.\n"},
      {"too small", "VRNPARAM_Threads -1\n", -1014,
       "VIRNO Error  1014: Parameter value too small: line 2 sets VRNPARAM_Threads to '-1', below its smallest value "
       "0.\n"},
      {"missing quote", "VRNPARAM_WorkDir \"/tmp\n", -1660, "VIRNO Error  1660: Line 2:  Not enough entries.\n"},
      {"short escape", "VRNPARAM_WorkDir \"/tmp%2\"\n", -1660, "VIRNO Error  1660:"},
      {"bad escape", "VRNPARAM_WorkDir /tmp%zz\n", -1660, "VIRNO Error  1660:"},
      {"escaped NUL", "VRNPARAM_WorkDir /tmp%00x\n", -1660, "VIRNO Error  1660:"},
      {"over-long line", longline, -1464, "VIRNO Error  1464: Line 2:"},
      {"over-long string", longstr, 1026, ""},
      {"bad cpu mask", "VRNPARAM_CPUmask zz\n", 1003, ""},
      {"incompatible pair", "VRNPARAM_Barrier_Crossover -1\nVRNPARAM_SolutionType 1\n", 1807, ""},
      {"encoding then failure", "VRNPARAM_Read_APIEncoding UTF-8\nVRNPARAM_WorkDir " + std::string(600, 'z') + "\n",
       1026, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    TestEnv env;
    // These settings differ from their defaults and from the values in the files, so the
    // comparison catches both a reset that was not undone and a value that was applied too early.
    ASSERT_EQ(prm_set_int(env, 1067, 3), 0);
    ASSERT_EQ(prm_set_str(env, 1064, "/keep"), 0);
    ASSERT_EQ(prm_set_double(env, 1039, 60), 0);
    ASSERT_EQ(prm_set_int(env, 1124, 4242), 0);
    std::string before = all_settings(env);
    TextConverter *converter = env->converter;
    const char *converter_name = io_converter_name(converter);
    // Copied as text because the converter could be replaced during the read, after which the old
    // name pointer might no longer be usable.
    std::string name_before = converter_name ? converter_name : "";
    // This state is not part of all_settings, so it needs its own comparison.
    uint64_t random_before = env->random_state;
    Channels ch(env);
    std::string text = c.no_header ? c.body : header(env) + c.body;
    EXPECT_EQ(prm_read_copy_param_memory(env, "bad.prm", text.data(), static_cast<int64_t>(text.size())), c.status);
    EXPECT_EQ(all_settings(env), before);
    EXPECT_EQ(env->random_state, random_before);
    const char *now = io_converter_name(env->converter);
    EXPECT_EQ(std::string(now ? now : ""), name_before);
    EXPECT_EQ(ch.error.text.rfind(c.error, 0), 0u) << ch.error.text;
    // The prefix test above succeeds for any text when the expected start is empty, so silence has
    // to be checked separately.
    if (!*c.error) {
      EXPECT_EQ(ch.error.text, "");
    }
  }
}

// A file's refused line is named with its number and the parameter the line
// gave, on the line the environment keeps for the status (the one a program
// shows); a fractional value for an integer parameter is read with a warning
// that names both as well.
TEST(ParamFile, MessagesNameTheLineAndTheParameter) {
  struct Case {
    const char *what;
    const char *lines;     // after the header and a good line
    int status;
    const char *error;     // the line kept for the status ("" for none)
    const char *warning;   // the warning channel's text
  };
  const Case cases[] = {
      {"misspelt name", "VRNPARAM_Thread 2\n", -1028,
       "VIRNO Error  1028: Bad parameter name to VIRNO parameter routine: line 4 gives the name 'VRNPARAM_Thread'.\n",
       ""},
      {"number of no parameter", "\n# a comment\n99999 1\n", -1013,
       "VIRNO Error  1013: Bad parameter number to VIRNO parameter routine: line 6 gives the number '99999'.\n", ""},
      {"exponent for an integer", "VRNPARAM_Threads 1e3\n", -1434,
       "VIRNO Error  1434: Line 4: Couldn't convert '1e3' to a number: VRNPARAM_Threads takes an integer.\n", ""},
      {"fraction for an integer", "VRN_PARAM_THREADS 1.5  # two threads and a half\n", 0, "",
       "Warning, line 4: non-integral value specified for integer parameter. VRN_PARAM_THREADS takes an integer: "
       "'1.5' is read as 1.\n"},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TestEnv env;
    Channels ch(env);
    const std::string path = dir.file("m.prm");
    write_file(path, header(env) + "\nVRNPARAM_TimeLimit 5\n" + c.lines);
    EXPECT_EQ(prm_read_copy_param(env, path.c_str()), c.status);
    EXPECT_EQ(ch.error.text, c.error);
    EXPECT_EQ(ch.warning.text, c.warning);
    if (c.status != 0) {
      // The kept line is looked up by the positive code, so the sign of the returned status is
      // turned round.
      const char *kept = err_printed_line(env, -c.status);
      ASSERT_NE(kept, nullptr);
      EXPECT_STREQ(kept, c.error);
    }
  }
}

// A value outside its parameter's range fails the reading with 1014 (below
// the smallest value) or 1015 (above the largest), printed with the line, the
// parameter as the file named it (name or number), the value as written and
// the end of the range it passes (the ranges of the parameter table), and
// leaves every setting as it was; the status is the one the environment keeps
// the printed line for.
TEST(ParamFile, RangeFailuresNameTheLineAndTheParameter) {
  struct Case {
    const char *what;
    const char *lines;  // after the header and a good line
    int status;
    const char *error;
  };
  const Case cases[] = {
      {"int below its minimum", "VRNPARAM_Threads -1\n", -1014,
       "VIRNO Error  1014: Parameter value too small: line 3 sets VRNPARAM_Threads to '-1', below its smallest value "
       "0.\n"},
      {"int above its maximum", "\n# the display\nVRN_PARAM_SIMDISPLAY 3   # too much\n", -1015,
       "VIRNO Error  1015: Parameter value too big: line 5 sets VRN_PARAM_SIMDISPLAY to '3', above its largest "
       "value 2.\n"},
      {"int by number below its minimum", "1034 -2\n", -1014,
       "VIRNO Error  1014: Parameter value too small: line 3 sets 1034 to '-2', below its smallest value -1.\n"},
      {"long below its minimum", "VRNPARAM_Simplex_Limits_Iterations -5\n", -1014,
       "VIRNO Error  1014: Parameter value too small: line 3 sets VRNPARAM_Simplex_Limits_Iterations to '-5', below "
       "its smallest value 0.\n"},
      {"double below its minimum", "VRNPARAM_TimeLimit -0.5\n", -1014,
       "VIRNO Error  1014: Parameter value too small: line 3 sets VRNPARAM_TimeLimit to '-0.5', below its smallest "
       "value 0.\n"},
      {"double above its maximum", "VRN_PARAM_EPINT 0.75\n", -1015,
       "VIRNO Error  1015: Parameter value too big: line 3 sets VRN_PARAM_EPINT to '0.75', above its largest value "
       "0.5.\n"},
      {"double by number below its minimum", "1014 1e-12\n", -1014,
       "VIRNO Error  1014: Parameter value too small: line 3 sets 1014 to '1e-12', below its smallest value "
       "1e-09.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TestEnv env;
    // The good line in each text sets this parameter to 5, so the value 60 surviving shows that
    // lines before the refused one were not applied either.
    ASSERT_EQ(prm_set_double(env, 1039, 60), 0);
    const std::string before = all_settings(env);
    Channels ch(env);
    const std::string text = header(env) + "VRNPARAM_TimeLimit 5\n" + c.lines;
    EXPECT_EQ(prm_read_copy_param_memory(env, "bad.prm", text.data(), static_cast<int64_t>(text.size())), c.status);
    EXPECT_EQ(ch.error.text, c.error);
    EXPECT_EQ(ch.warning.text, "");
    EXPECT_EQ(all_settings(env), before);
    const char *kept = err_printed_line(env, -c.status);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept, c.error);
  }
}

// The minus sign is not a digit, but as the first character it is part of the number. The value
// must fail on its range with -1014 and must not also be reported as non-integral.
TEST(ParamFile, NonIntegralWarningOnlyAfterTheFirstCharacter) {
  TestEnv env;
  Channels ch(env);
  std::string text = header(env) + "VRNPARAM_Threads -1\n";
  EXPECT_EQ(prm_read_copy_param_memory(env, "m", text.data(), static_cast<int64_t>(text.size())), -1014);
  EXPECT_EQ(ch.warning.text, "");
}

TEST(ParamFile, FilesByNameDefaultExtensionAndSetsWithoutApplying) {
  TestEnv env;
  TempDir dir;
  write_file(dir.file("base.prm"), header(env) + "VRNPARAM_Threads 4\nVRNPARAM_WorkDir \"/w\"\n1017 1\n");
  // The name is given without an extension, and the reader finds base.prm.
  EXPECT_EQ(prm_read_copy_param(env, dir.file("base").c_str()), 0);
  int32_t v = 0;
  prm_get_int(env, 1067, &v);
  EXPECT_EQ(v, 4);
  // Clears what the previous read applied; without it the later check that 1067 is at its default
  // would fail for the wrong reason.
  prm_reset_all(env, 1);
  ParamSet *set = nullptr;
  ASSERT_EQ(prm_read_param_file_set(env, dir.file("base.prm").c_str(), &set), 0);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(prm_set_count(set), 3);
  EXPECT_TRUE(prm_is_at_default(env, 1067));   // read, not applied
  // The set keeps the order of the file: 1067 stands before 1017 there, while sorting by number
  // would put 1017 first.
  EXPECT_EQ(set->ints.numbers[0], 1067);
  EXPECT_STREQ(set->strings.texts[0], "/w");
  // The set belongs to the caller, who must release it through this function.
  prm_free_param_set(env, &set);
  EXPECT_NE(prm_read_copy_param(env, dir.file("missing").c_str()), 0);
  EXPECT_EQ(prm_read_copy_param(env, ""), 1421);
}

TEST(ParamFile, ExtendedWriterLeavesOutScreenOutputAndReportsOpenFailures) {
  TestEnv env;
  TempDir dir;
  std::string path = dir.file("e.prm");
  ASSERT_EQ(prm_set_int(env, 1035, 1), 0);
  ASSERT_EQ(prm_set_int(env, 2055, 0), 0);
  ASSERT_EQ(prm_set_int(env, 1067, 2), 0);
  ASSERT_EQ(prm_write_param_file_e(env, path.c_str()), 0);
  std::string text = read_file(path);
  EXPECT_EQ(text.find("ScreenOutput"), std::string::npos);
  EXPECT_EQ(text.find("CallbackReducedLP"), std::string::npos);
  EXPECT_NE(text.find("VRNPARAM_Threads"), std::string::npos);
  // Both settings left out of the file must still have their values in the environment, so the
  // writer may not leave them changed as a side effect.
  int32_t v = 0;
  prm_get_int(env, 1035, &v);
  EXPECT_EQ(v, 1);
  prm_get_int(env, 2055, &v);
  EXPECT_EQ(v, 0);
  Channels ch(env);
  // The parent directories do not exist, so opening must fail. This failure is printed with the
  // path and therefore has a negative status.
  std::string bad = dir.file("no/such/dir/x.prm");
  EXPECT_EQ(prm_write_param_file_e(env, bad.c_str()), -1422);
  EXPECT_EQ(ch.error.text, "VIRNO Error  1422: Could not open file '" + bad + "' for writing.\n");
}

TEST(ParamFile, NonFiniteDoubleWithDataCheckFailsTheWrite) {
  TestEnv env;
  TempDir dir;
  // The setter takes infinity for this parameter, so the value is first refused when the file is
  // written, here with 1056 set to 1.
  ASSERT_EQ(prm_set_double(env, 1025, INFINITY), 0);   // any value accepted
  ASSERT_EQ(prm_set_int(env, 1056, 1), 0);
  EXPECT_EQ(prm_write_param_file(env, dir.file("inf.prm").c_str()), 1650);
}

TEST(ParamFile, DeviceWriterAndCompressedFiles) {
  TestEnv a, b;
  TempDir dir;
  ASSERT_EQ(prm_set_int(a, 1067, 6), 0);
  ASSERT_EQ(prm_set_str(a, 1064, "/dev w"), 0);
  vrniodevice *dev = nullptr;
  ASSERT_EQ(iodev_open_memory(nullptr, 0, 2, &dev), 0);
  // A null device and an empty name are refused first. The image checked below still begins with
  // the header, so these calls have put nothing into the device.
  EXPECT_EQ(prm_write_param_dev(a, "x.prm", nullptr), 1004);
  EXPECT_EQ(prm_write_param_dev(a, "", dev), 1421);
  ASSERT_EQ(prm_write_param_dev(a, "x.prm", dev), 0);
  // The bytes are copied with their explicit length while the device is open, because the pointer
  // comes from the device, which is closed next.
  std::string image(static_cast<const char *>(iodev_memory_data(dev)), iodev_memory_length(dev));
  iodev_close(&dev);
  EXPECT_EQ(image.rfind(header(a), 0), 0u) << image;
  ASSERT_EQ(prm_read_copy_param_memory(b, "image", image.data(), static_cast<int64_t>(image.size())), 0);
  EXPECT_EQ(all_settings(b), all_settings(a));

  std::string gz = dir.file("p.prm.gz");
  ASSERT_EQ(prm_write_param_file(a, gz.c_str()), 0);
  std::string raw = read_file(gz);
  ASSERT_GE(raw.size(), 2u);
  // 0x1f 0x8b is the gzip signature, so the .gz ending alone made the writer compress. The size
  // check before it stops the test if there are no two bytes to look at.
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x8b);
  // b already equals a from the read above. Without this reset the last comparison would pass even
  // if reading the compressed file did nothing.
  prm_reset_all(b, 1);
  ASSERT_EQ(prm_read_copy_param(b, gz.c_str()), 0);
  EXPECT_EQ(all_settings(b), all_settings(a));
}

// Measures the growth of the work counter over two reads of the same text. The second finds the
// settings already in place and must still cost the same, so the charge depends on the input and
// not on what changed.
TEST(ParamFile, ReadingChargesTheSameWorkEveryTime) {
  TestEnv env;
  std::string text = header(env) + "VRNPARAM_Threads 4\n# comment\nVRNPARAM_WorkDir \"/x\"\n";
  uint64_t charges[2];
  for (uint64_t &charge : charges) {
    uint64_t before = env_counter(env)->count;
    ASSERT_EQ(prm_read_copy_param_memory(env, "m", text.data(), static_cast<int64_t>(text.size())), 0);
    charge = env_counter(env)->count - before;
  }
  EXPECT_EQ(charges[0], charges[1]);
  // Lower bound of one unit for each byte of text, comments and header included.
  EXPECT_GE(charges[0], text.size());
}

}  // namespace
