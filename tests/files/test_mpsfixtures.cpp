// Small MPS texts read from memory: every error of the reader with its status
// and line-numbered message, and the features the format defines (bounds of
// every type, markers, ranges, SOS, indicators, piecewise-linear sections).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "problem/model/problem_record.h"
#include "runtime/error.h"
#include "file_session.h"
#include "test_support.h"

namespace {

// Reads a text into lp and looks things up by name, so that the tests do not depend on column or
// row order. Each reading test makes a new Session, which keeps messages of one text out of the
// next.
struct Session : vtest::FileSession {
  // The text goes in as pointer and length, so zero bytes in it reach the reader too. The name
  // opens no file here; it stands for the file name, whose extension matters to how the text is
  // read.
  int read(const std::string &text, const char *name = "fixture.mps") {
    return VRNEreadcopyprob(env, lp, name, text.data(), static_cast<VRNLONG>(text.size()), nullptr);
  }
  // An unknown name records a failure that shows the name. The test then goes on with whatever
  // index j holds, -1 if the call left it alone.
  int col(const char *name) {
    int j = -1;
    EXPECT_EQ(VRNgetcolindex(env, lp, name, &j), 0) << name;
    return j;
  }
  int row(const char *name) {
    int i = -1;
    EXPECT_EQ(VRNgetrowindex(env, lp, name, &i), 0) << name;
    return i;
  }
  // The library calls take an inclusive index range, so j, j asks for a single value.
  double lb(const char *c) {
    double v = 0;
    int j = col(c);
    EXPECT_EQ(VRNgetlb(env, lp, &v, j, j), 0);
    return v;
  }
  double ub(const char *c) {
    double v = 0;
    int j = col(c);
    EXPECT_EQ(VRNgetub(env, lp, &v, j, j), 0);
    return v;
  }
  char type(const char *c) {
    // No test expects '?', so a type that was not filled in cannot pass for a right one.
    char t = '?';
    int j = col(c);
    EXPECT_EQ(VRNgetctype(env, lp, &t, j, j), 0);
    return t;
  }
};

// The head of a model with rows obj (N), r1 (L), r2 (G), r3 (E) and columns x, y.
const std::string kHead =
    "NAME          T\n"
    "ROWS\n N  obj\n L  r1\n G  r2\n E  r3\n"
    "COLUMNS\n"
    "    x  obj  1  r1  1\n"
    "    x  r2  1\n"
    "    y  obj  2  r3  1\n";

// One faulty text with the outcome the reader must give. The status and the message are checked
// separately, as several faults share a status, for example VRNERR_ROW_UNKNOWN in COLUMNS, RHS,
// RANGES and INDICATORS.
struct ErrorCase {
  // Shown by the trace when the case fails.
  const char *what;
  // A string rather than a pointer, because most texts are put together from kHead and a tail.
  std::string text;
  int status;
  const char *message;  // a part of the error line
};

std::vector<ErrorCase> error_cases() {
  // Some cases sit on a limit. Both overlong lines come to 40040 bytes, one through its newline
  // and one through a leading blank. The two long column names differ only after 255 characters
  // and so count as one name. MI takes the place of a lower bound and PL of an upper one, so each
  // clashes with an earlier bound of its side, even in a second bound vector. The lower-case "if"
  // is not an indicator type. A carriage return is not part of an SOS type.
  return {
      {"empty file", "", VRNERR_NO_NAME_SECTION, "Line 0: No NAME section"},
      {"comments only", "* a\n* b\n", VRNERR_NO_NAME_SECTION, "Line 2: No NAME section"},
      {"rows first", "ROWS\n N obj\n", VRNERR_NO_NAME_SECTION, "Line 1: No NAME section"},
      {"objective sense", "NAME\nOBJSENSE\n    UP\nROWS\n", VRNERR_BAD_OBJ_SENSE,
       "Line 3: Unrecognized objective sense 'UP'"},
      {"no rows", "NAME\nCOLUMNS\n", VRNERR_NO_ROWS_SECTION, "Line 2: No ROWS section"},
      {"row sense", "NAME\nROWS\n X  r\n", VRNERR_NO_ROW_SENSE, "Line 3: No row sense"},
      {"row name", "NAME\nROWS\n N\n", VRNERR_NO_ROW_NAME, "Line 3: No row name"},
      {"objective", "NAME\nROWS\n L  r\nCOLUMNS\n", VRNERR_NO_OBJECTIVE, "Line 4: No objective row found"},
      {"row repeats", "NAME\nROWS\n N obj\n L r\n G r\nCOLUMNS\n", VRNERR_ROW_REPEATS, "Row 'r' repeats"},
      {"no columns", "NAME\nROWS\n N obj\nRHS\n", VRNERR_NO_COLUMNS_SECTION, "Line 4: No COLUMNS section"},
      {"user cut type", "NAME\nROWS\n N obj\nUSERCUTS\n N u\n", VRNERR_BAD_LAZY_UCUT,
       "Line 5: Illegal lazy constraint or user cut"},
      {"intorg twice", kHead + "    M 'MARKER' 'INTORG'\n    M2 'MARKER' 'INTORG'\n", VRNERR_EXTRA_INTORG,
       "Line 12: 'INTORG' found while reading integers"},
      {"intend outside", kHead + "    M 'MARKER' 'INTEND'\n", VRNERR_EXTRA_INTEND,
       "Line 11: 'INTEND' found while not reading integers"},
      {"sosorg twice", kHead + "    M 'MARKER' 'SOSORG'\n    M2 'MARKER' 'SOSORG'\n", VRNERR_EXTRA_SOSORG,
       "Line 12: 'SOSORG' found while reading a SOS"},
      {"sosend outside", kHead + "    M 'MARKER' 'SOSEND'\n", VRNERR_EXTRA_SOSEND,
       "Line 11: 'SOSEND' found while not reading a SOS"},
      {"typed sos", kHead + " S3 set 'MARKER' 'SOSORG'\n", VRNERR_BAD_SOS_TYPE, "Line 11: Unrecognized SOS type: S3"},
      {"unknown row", kHead + "    z  r9  1\n", VRNERR_ROW_UNKNOWN, "Line 11: 'r9' is not a row name"},
      {"column row twice", kHead + "    z  r1  1  r1  2\nRHS\nENDATA\n", VRNERR_COL_ROW_REPEATS,
       "Column 'z' has repeated row 'r1'"},
      {"column repeats", kHead + "    x  r3  1\nRHS\nENDATA\n", VRNERR_COL_REPEATS, "Column 'x' repeats"},
      {"number", kHead + "    z  r1  1.5.3\n", VRNERR_BAD_NUMBER, "Line 11: Couldn't convert '1.5.3' to a number"},
      {"exponent", kHead + "    z  r1  1e309\n", VRNERR_BAD_EXPO_RANGE, "Line 11: Exponent '1e309' out of range"},
      {"rhs unknown", kHead + "RHS\n    b  r9  1\n", VRNERR_ROW_UNKNOWN, "Line 12: 'r9' is not a row name"},
      {"rhs resumed", kHead + "RHS\n    b  r1  1\n    c  r2  1\n    b  r3  1\n", VRNERR_RIM_REPEATS,
       "Line 14: RHS 'b' repeats"},
      {"after rhs", kHead + "RHS\nFOO\n", VRNERR_BAD_SECTION_BOUNDS,
       "Line 12: Unrecognized section marker. Expecting RANGES, BOUNDS, QMATRIX, or ENDATA"},
      {"ends after rhs", kHead + "RHS\n    b  r1  1\n", VRNERR_BAD_SECTION_BOUNDS, "Line 12: Unrecognized"},
      {"range twice", kHead + "RHS\nRANGES\n    g  r1  1\n    g  r1  2\n", VRNERR_RIM_ROW_REPEATS,
       "RANGES 'g' has repeated row 'r1'"},
      {"range unknown", kHead + "RHS\nRANGES\n    g  r9  1\n", VRNERR_ROW_UNKNOWN, "Line 13: 'r9' is not a row name"},
      {"after ranges", kHead + "RHS\nRANGES\nFOO\n", VRNERR_BAD_SECTION_QMATRIX,
       "Line 13: Unrecognized section marker. Expecting QMATRIX or ENDATA"},
      {"ranges after bounds", kHead + "RHS\nBOUNDS\n UP b x 1\nRANGES\n", VRNERR_RANGE_SECTION_ORDER,
       "Line 14: 'RANGES' section out of order"},
      {"bound column", kHead + "BOUNDS\n UP b q 1\n", VRNERR_COL_UNKNOWN, "Line 12: 'q' is not a column name"},
      {"fx after bound", kHead + "BOUNDS\n UP b x 1\n FX b x 1\n", VRNERR_EXTRA_FX_BOUND,
       "Line 13: 'FX' bound type illegal when prior bound given"},
      {"fr after sc", kHead + "BOUNDS\n SC b x 4\n FR b x\n", VRNERR_EXTRA_FR_BOUND,
       "Line 13: 'FR' bound type illegal when prior bound given"},
      {"bv after bound", kHead + "BOUNDS\n LO b x 1\n BV b x\n", VRNERR_EXTRA_BV_BOUND,
       "Line 13: 'BV' bound type illegal when prior bound given"},
      {"bound type", kHead + "BOUNDS\n XX b x 1\n", VRNERR_BAD_BOUND_TYPE, "Line 12: Unrecognized bound type 'XX'"},
      {"up after fr", kHead + "BOUNDS\n FR b x\n UP b x 1\n", VRNERR_UP_BOUND_REPEATS, "Line 13: Repeated upper bound"},
      {"lo twice", kHead + "BOUNDS\n LO b x 1\n MI b x\n", VRNERR_LO_BOUND_REPEATS, "Line 13: Repeated lower bound"},
      {"up twice in a second vector", kHead + "BOUNDS\n UP b x 1\n UP c y 1\n PL c y\n", VRNERR_UP_BOUND_REPEATS,
       "Line 14: Repeated upper bound"},
      {"no bound type", kHead + "BOUNDS\n \x01 b x 1\n", VRNERR_NO_BOUND_TYPE, "Line 12: Bound type missing"},
      {"after bounds", kHead + "BOUNDS\n UP b x 1\nCSECTION c 0 QUAD\n", VRNERR_BAD_SECTION_ENDATA,
       "Line 13: Unrecognized section marker. Expecting ENDATA"},
      {"sos line short", kHead + "SOS\n S", VRNERR_MISS_SOS_TYPE, "Line 12: Missing SOS type"},
      {"sos line type", kHead + "SOS\n S3 s\n", VRNERR_BAD_SOS_TYPE, "Line 12: Unrecognized SOS type: S3"},
      {"indicator type", kHead + "INDICATORS\n if r1 x 1\n", VRNERR_BAD_INDCONSTR,
       "Line 12: Illegal indicator constraint"},
      {"indicator value", kHead + "INDICATORS\n IF r1 x 2\n", VRNERR_BAD_INDCONSTR,
       "Line 12: Illegal indicator constraint"},
      {"indicator objective", kHead + "INDICATORS\n IF obj x 1\n", VRNERR_BAD_INDCONSTR,
       "Line 12: Illegal indicator constraint"},
      {"indicator row", kHead + "INDICATORS\n IF r9 x 1\n", VRNERR_ROW_UNKNOWN, "Line 12: 'r9' is not a row name"},
      {"indicator column", kHead + "INDICATORS\n IF r1 q 1\n", VRNERR_COL_UNKNOWN,
       "Line 12: 'q' is not a column name"},
      {"indicator twice", kHead + "INDICATORS\n IF r1 x 1\n OI r1 y 0\n", VRNERR_ROW_REPEATS, "Row 'r1' repeats"},
      {"indicator ranged", kHead + "RHS\nRANGES\n    g  r1  1\nINDICATORS\n IF r1 x 1\n", VRNERR_BAD_INDCONSTR,
       "Line 15: Illegal indicator constraint"},
      {"pwl field", kHead + "PWLNAM\n f y x 0\n", VRNERR_ILL_DEFINED_PWL,
       "Error: missing field in piecewise linear expression definition on line 12."},
      {"pwl name twice", kHead + "PWLNAM\n f y x 0 1\n f y x 0 1\nPWLCON\n", VRNERR_ROW_REPEATS,
       "Error: duplicate piecewise liner expression name f."},
      {"pwl unknown", kHead + "PWLNAM\n f y x 0 1\nPWLCON\n g 0 0\n", VRNERR_NAME_NOT_FOUND,
       "Error: piecewise linear expression name g is not found in the PWLNAM section."},
      {"line too long", std::string("NAME\n").append(40039, 'x').append("\n"), VRNERR_LINE_TOO_LONG,
       "Line 2: Line longer than limit of 40039 bytes"},
      {"last line too long", std::string("NAME\n ").append(40039, 'x'), VRNERR_LINE_TOO_LONG,
       "Line 2: Line longer than limit of 40039 bytes"},
      {"pwl x column", kHead + "RHS\nPWLNAM\n f y q 0 1\nPWLCON\n f 0 0\nENDATA\n", VRNERR_NAME_NOT_FOUND,
       "Error: variable name q in piecewise liner expression f is not found."},
      {"pwl y column", kHead + "RHS\nPWLNAM\n f q x 0 1\nPWLCON\n f 0 0\nENDATA\n", VRNERR_NAME_NOT_FOUND,
       "Error: variable name q in piecewise linear expression f is not found."},
      {"missing endata early", kHead, VRNERR_BAD_SECTION_BOUNDS, "Line 10: Unrecognized section marker"},
      {"third pair in COLUMNS", kHead + "    z  r1  1  r2  2  r3  3\n", VRNERR_FILE_ENTRIES,
       "Line 11: Wrong number of entries"},
      {"third pair in RHS", kHead + "RHS\n    b  r1  1  r2  2  r3  3\nENDATA\n", VRNERR_FILE_ENTRIES,
       "Line 12: Wrong number of entries"},
      {"third pair in RANGES", kHead + "RHS\nRANGES\n    g  r1  1  r2  2  r3\nENDATA\n", VRNERR_FILE_ENTRIES,
       "Line 13: Wrong number of entries"},
      {"malformed number", kHead + "    z  r1  e5\n", VRNERR_BAD_NUMBER, "Line 11: Couldn't convert 'e5' to a number"},
      {"sign alone", kHead + "RHS\n    b  r1  -\n", VRNERR_BAD_NUMBER, "Line 12: Couldn't convert '-' to a number"},
      {"sos member before any set", kHead + "RHS\nSOS\n    x  1\n S1 s\n    y  2\nENDATA\n",
       VRNERR_MISS_SOS_TYPE, "Line 13: Missing SOS type"},
      {"sos type at the line end", kHead + "SOS\n S\r\n", VRNERR_MISS_SOS_TYPE, "Line 12: Missing SOS type"},
      {"sos type before CR LF", kHead + "SOS\n SX\r\n", VRNERR_BAD_SOS_TYPE, "Line 12: Unrecognized SOS type: SX.\n"},
      {"long column names that share 255 bytes",
       "NAME\nROWS\n N obj\n L r\nCOLUMNS\n    " + std::string(255, 'a') + "1  r  1\n    " + std::string(255, 'a') +
           "2  r  1\nRHS\nENDATA\n",
       VRNERR_COL_REPEATS, "Column 'aaaaaaaaaa"},
  };
}

// Uses EXPECT throughout, so one wrong case does not hide those after it.
TEST(MpsFixtures, EveryReaderErrorGivesItsStatusAndLine) {
  for (const ErrorCase &c : error_cases()) {
    SCOPED_TRACE(c.what);
    Session s;
    EXPECT_EQ(s.read(c.text), c.status);
    std::string e = Session::all(s.errors);
    // Only a part of the message is compared, since a session may hold more text around it.
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
  }
}

// Entry lines end at a row field beginning with '$': a third pair after it is
// a comment, not an error.
TEST(MpsFixtures, DollarFieldsEndEntryLines) {
  Session s;
  std::string text = kHead + "    z  r1  1  r2  2  $r3  3\n    w  r1  1  $r2  2  r3  3\n"
                             "RHS\n    b  r1  1  r2  2  $ r3  3\nENDATA\n";
  ASSERT_EQ(s.read(text), 0) << Session::all(s.errors);
  // Objective entries do not count. kHead gives three nonzeros (x in r1 and r2, y in r3), z gives
  // two and w one, because its second pair starts with a dollar sign: 3 + 2 + 1 = 6.
  EXPECT_EQ(VRNgetnumnz(s.env, s.lp), 6);
}

// A numeric field is read whole, however long, to its correctly rounded value.
TEST(MpsFixtures, LongNumbersAreReadWhole) {
  // The values go through COLUMNS, RHS and BOUNDS, so the number reading of all three sections is
  // covered. The comparisons are exact because a correctly rounded result equals the compiler's
  // own literal.
  Session s;
  const std::string big = "12345678901234567890123456";            // 26 digits
  const std::string tiny = "0.0000000000000000000000001234";         // 30 characters
  // The last digit adds about 1e-401, far below half the spacing of doubles near 1, so the result
  // is exactly 1.0.
  const std::string many = "1." + std::string(400, '0') + "1";       // just above 1
  std::string text = kHead + "    z  r1  " + big + "  r2  " + tiny + "\n    w  r1  " + many +
                     "\nRHS\n    b  r1  2.2250738585072014e-308  r2  1000e-309\n"
                     "BOUNDS\n UP b z 1e-310\nENDATA\n";
  ASSERT_EQ(s.read(text), 0) << Session::all(s.errors);
  double a = 0;
  ASSERT_EQ(VRNgetcoef(s.env, s.lp, s.row("r1"), s.col("z"), &a), 0);
  EXPECT_EQ(a, 12345678901234567890123456.0);
  ASSERT_EQ(VRNgetcoef(s.env, s.lp, s.row("r2"), s.col("z"), &a), 0);
  EXPECT_EQ(a, 1.234e-25);
  ASSERT_EQ(VRNgetcoef(s.env, s.lp, s.row("r1"), s.col("w"), &a), 0);
  EXPECT_EQ(a, 1.0);
  double rhs[2];
  ASSERT_EQ(VRNgetrhs(s.env, s.lp, rhs, 0, 1), 0);
  // The smallest normal double must come through without being flushed to zero or refused.
  EXPECT_EQ(rhs[0], DBL_MIN);
  // The exponent -309 alone lies below the normal range, but 1000e-309 is 1e-306. The range has to
  // be judged on the whole number, not on the exponent field.
  EXPECT_EQ(rhs[1], 1e-306);
  EXPECT_EQ(s.ub("z"), 1e-310);   // subnormal, kept
  // A name cut at its limit draws a "truncated" warning; a long number must not.
  EXPECT_EQ(Session::all(s.warnings).find("truncated"), std::string::npos) << Session::all(s.warnings);
}

// Sets without members make no SOS, from markers as from the SOS section, so
// that the problem stays continuous and reads back as it was written.
TEST(MpsFixtures, SetsWithoutMembersMakeNoSos) {
  // The first text opens and closes a marker set with no column between, the second has two set
  // headers and no member lines.
  const std::string texts[] = {
      kHead + "    s  'MARKER'  'SOSORG'\n    s  'MARKER'  'SOSEND'\nRHS\nENDATA\n",
      kHead + "RHS\nSOS\n S1 s\n S2 t\nENDATA\n",
  };
  for (const std::string &text : texts) {
    Session s;
    ASSERT_EQ(s.read(text), 0) << Session::all(s.errors);
    EXPECT_EQ(VRNgetnumsos(s.env, s.lp), 0);
    // An SOS, even an empty one, would make the problem a mixed-integer one, so the type is
    // checked besides the count.
    EXPECT_EQ(VRNgetprobtype(s.env, s.lp), LP_PROB_LP);
  }
}

// A bound type or section keyword with letters after it is read by its first
// letters, the bound type with a truncation warning.
TEST(MpsFixtures, KeywordsAndBoundTypesAreMatchedByTheirLetters) {
  Session s;
  std::string text = "NAME\nROWSX\n N  obj\n L  r1\nCOLUMNSX\n    x  obj  1  r1  1\nRHS\nBOUNDS\n UPX b x 4\nENDATA\n";
  ASSERT_EQ(s.read(text), 0) << Session::all(s.errors);
  EXPECT_EQ(s.ub("x"), 4.0);
  EXPECT_NE(Session::all(s.warnings).find("Warning, line 9:  'UP' truncated.\n"), std::string::npos)
      << Session::all(s.warnings);
}

TEST(MpsFixtures, TwentyRepeatsArePrintedThenCounted) {
  std::string text = "NAME\nROWS\n N obj\n";
  // The first of the 23 lines defines r and the other 22 repeat it. Twenty are printed, which
  // leaves the 2 of the summary line.
  for (int k = 0; k < 23; ++k) text += " L r\n";
  text += "COLUMNS\n";
  Session s;
  EXPECT_EQ(s.read(text), VRNERR_ROW_REPEATS);
  std::string e = Session::all(s.errors);
  size_t n = 0;
  // Searching on from p + 1 counts each printed message once.
  for (size_t p = e.find("Row 'r' repeats"); p != std::string::npos; p = e.find("Row 'r' repeats", p + 1)) ++n;
  EXPECT_EQ(n, 20u);
  EXPECT_NE(e.find("2 Row repeats messages not printed"), std::string::npos) << e;
}

TEST(MpsFixtures, TwentyColumnRepeatsArePrintedThenCounted) {
  std::string text = "NAME\nROWS\n N obj\n L r\nCOLUMNS\n";
  // Alternating x and y makes each line a new column block; lines of the same column in a row
  // would only continue it. Each name repeats 22 times, 44 in all, and 44 - 20 = 24 are counted
  // without being printed.
  for (int k = 0; k < 23; ++k) text += "    x r 1\n    y r 1\n";
  text += "RHS\nENDATA\n";
  Session s;
  EXPECT_EQ(s.read(text), VRNERR_COL_REPEATS);
  std::string e = Session::all(s.errors);
  EXPECT_NE(e.find("Column 'x' repeats"), std::string::npos) << e;
  EXPECT_NE(e.find("24 Column repeats messages not printed"), std::string::npos) << e;
}

TEST(MpsFixtures, BadInputNeverCrashes) {
  // Binary garbage, a truncated compressed stream and an extension-less empty
  // buffer give statuses.
  Session s;
  std::string garbage;
  // A fixed formula, so a failure can be reproduced. The factor is odd, so each run of 256 bytes
  // holds every byte value once, the zero byte included.
  for (int k = 0; k < 4096; ++k) garbage += static_cast<char>((k * 7919 + 13) & 0xff);
  // Which error comes out depends on the bytes, so only a nonzero status is asked for.
  EXPECT_NE(s.read(garbage), 0);
  std::string gz = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xf3\x73\xf4\x75";
  EXPECT_NE(s.read(gz, "model.mps.gz"), 0);
  // The same empty text under the name fixture.mps gets as far as the missing NAME section.
  // Without an extension the file type itself cannot be settled.
  EXPECT_EQ(s.read("", "model"), VRNERR_BAD_FILETYPE);
}

// One column for each bound type, most of them named after it, first outside and then inside an
// integer block. The column named last comes after the block and shows that INTEND makes columns
// continuous again.
TEST(MpsFixtures, BoundsOfEveryTypeAndTheTypingRules) {
  Session s;
  std::string text =
      "NAME          B\n"
      "ROWS\n N  obj\n L  r\n"
      "COLUMNS\n"
      "    up  r  1\n    mi  r  1\n    pl  r  1\n    fr  r  1\n    fx  r  1\n    lo  r  1\n    neg  r  1\n"
      "    zero  r  1\n    sc  r  1\n    sc0  r  1\n    scmi  r  1\n    bv  r  1\n    ui  r  1\n    li  r  1\n"
      "    M  'MARKER'  'INTORG'\n"
      "    b1  r  1\n    b5  r  1\n    blo  r  1\n    bui  r  1\n    bsc  r  1\n"
      "    M  'MARKER'  'INTEND'\n"
      "    last  r  1\n"
      "RHS\n    rhs  r  10\n"
      "BOUNDS\n"
      " UP BND up 4\n MI BND mi\n PL BND pl\n FR BND fr\n FX BND fx 3\n LO BND lo -2\n UP BND neg -5\n"
      " UP BND zero 0\n SC BND sc 10\n SC BND sc0 0\n SC BND scmi 7\n MI BND scmi\n BV BND bv\n UI BND ui 1\n"
      " LI BND li 2\n UP BND b1 1\n UP BND b5 5\n LO BND blo 0\n UI BND bui 6\n SC BND bsc 9\n"
      " UP OTHER last 8\n LI OTHER last 3\n"
      "ENDATA\n";
  ASSERT_EQ(s.read(text), 0) << Session::all(s.errors);
  // Expected bounds and type of one column; 1e20 stands for infinity.
  struct Expect {
    const char *col;
    double lb, ub;
    char type;
  };
  const Expect want[] = {
      {"up", 0, 4, 'C'},        {"mi", -1e20, 1e20, 'C'},   {"pl", 0, 1e20, 'C'},     {"fr", -1e20, 1e20, 'C'},
      {"fx", 3, 3, 'C'},        {"lo", -2, 1e20, 'C'},      {"neg", -1e20, -5, 'C'},  {"zero", 0, 0, 'C'},
      {"sc", 1, 10, 'S'},       {"sc0", 0, 0, 'S'},         {"scmi", -1e20, 7, 'S'},  {"bv", 0, 1, 'B'},
      {"ui", 0, 1, 'B'},        {"li", 2, 1e20, 'I'},       {"b1", 0, 1, 'B'},        {"b5", 0, 5, 'I'},
      {"blo", 0, 1e20, 'I'},    {"bui", 0, 6, 'I'},         {"bsc", 0, 9, 'N'},       {"last", 0, 1e20, 'C'},
  };
  for (const Expect &e : want) {
    // Names the column, since the failed comparison alone would show only two numbers.
    SCOPED_TRACE(e.col);
    EXPECT_EQ(s.lb(e.col), e.lb);
    EXPECT_EQ(s.ub(e.col), e.ub);
    EXPECT_EQ(s.type(e.col), e.type);
  }
  // The bounds that the reader changes or assumes itself must each be announced. The last warning
  // belongs to the set OTHER, whose limits 3 and 8 must not reach the column last.
  std::string w = Session::all(s.warnings);
  EXPECT_NE(w.find("Warning:  Lower bound on column 'neg' in bound 'BND'\n          changed to minus infinity.\n"),
            std::string::npos)
      << w;
  EXPECT_NE(w.find("Warning:  Column 'zero' in bound 'BND' is Fixed.\n"), std::string::npos);
  EXPECT_NE(w.find("Warning:  Column 'mi' in bound 'BND' is Free.\n"), std::string::npos);
  EXPECT_NE(w.find("Lower bound of 1.0 assumed for semi-continuous column \n          'sc' in bound 'BND'"),
            std::string::npos);
  EXPECT_NE(w.find("Warning:  More than one bound set specified. Only the first set is used.\n"), std::string::npos);
}

// Covers number forms (a leading plus, a bare point, a D exponent, a missing value), the effect of
// the range sign on each row sense, and the rows of type N beyond the objective.
TEST(MpsFixtures, RangesNumbersAndTheObjectiveConstant) {
  Session s;
  std::string text =
      "NAME\n"
      "OBJSENSE\n    MAXIMIZE\n"
      "ROWS\n N  obj\n G  g\n L  l\n E  e\n E  f\n N  free\n"
      "COLUMNS\n"
      "    x  obj  +1  g  -1\n"
      "    x  l  0.  e  1.5D2\n"
      "    y  obj  .0e5  f  1e-308\n"
      "    y  free  7  l\n"
      "RHS\n"
      "    rhs  obj  3  g  10\n"
      "    rhs  l  10  e  10\n"
      "    rhs  f  10\n"
      "    other  obj  99\n"
      "RANGES\n"
      "    rng  g  -2  l  -2\n"
      "    rng  e  -2  f  2\n"
      "    rng  free  5  g  1\n"
      "ENDATA\n";
  ASSERT_EQ(s.read(text), 0) << Session::all(s.errors);
  // -1 is the code for maximisation.
  EXPECT_EQ(VRNgetobjsen(s.env, s.lp), -1);
  // The objective constant is minus the objective's RHS entry of the selected
  // vector; the entry of the other vector is not used.
  EXPECT_EQ(reinterpret_cast<vrnlp *>(s.lp)->data->objoffset, -3.0);
  // The rows of type N are not counted, which leaves g, l, e and f in this order. The index ranges
  // 0 to 3 below rest on that order.
  EXPECT_EQ(VRNgetnumrows(s.env, s.lp), 4);
  double obj[2], rhs[4], rng[4];
  char sense[4];
  ASSERT_EQ(VRNgetobj(s.env, s.lp, obj, 0, 1), 0);
  // Read from "+1"; the cost of y below comes from ".0e5", which is zero.
  EXPECT_EQ(obj[0], 1.0);
  EXPECT_EQ(obj[1], 0.0);
  ASSERT_EQ(VRNgetrhs(s.env, s.lp, rhs, 0, 3), 0);
  ASSERT_EQ(VRNgetsense(s.env, s.lp, sense, 0, 3), 0);
  // For G and L the sense picks the side and only the size of the range counts; for E its sign
  // decides.
  ASSERT_EQ(VRNgetrngval(s.env, s.lp, rng, 0, 3), 0);
  // g: [10, 12]; l: [8, 10]; e with -2: [8, 10]; f with 2: [10, 12].
  EXPECT_EQ(std::string(sense, 4), "RRRR");
  // All right-hand sides are 10, and the range value is the signed distance to the other end: 2
  // reaches up to 12, -2 down to 8. The given -2 for g is turned to 2. The later "g 1", on the
  // same line as the free row, is not used, or g would have 1 here or fail as a repeated range.
  EXPECT_EQ(rng[0], 2.0);
  EXPECT_EQ(rng[1], -2.0);
  EXPECT_EQ(rng[2], -2.0);
  EXPECT_EQ(rng[3], 2.0);
  double a = 0;
  ASSERT_EQ(VRNgetcoef(s.env, s.lp, s.row("g"), s.col("x"), &a), 0);
  EXPECT_EQ(a, -1.0);
  ASSERT_EQ(VRNgetcoef(s.env, s.lp, s.row("e"), s.col("x"), &a), 0);
  // 1.5D2 has the Fortran exponent letter and means 150.
  EXPECT_EQ(a, 150.0);
  std::string w = Session::all(s.warnings);
  EXPECT_NE(w.find("Warning:  RANGES 'rng' value for free row 'free' ignored.\n"), std::string::npos) << w;
  // Comes from the entry of y in row l, whose value is missing.
  EXPECT_NE(w.find("Warning:  Empty numeric fields read as zeros.\n"), std::string::npos);
  // Only the row called free counts as deleted; the objective is of type N too but is kept as the
  // objective.
  EXPECT_NE(Session::all(s.results).find("  [1 free row deleted]\n"), std::string::npos);
}

// The sense may stand on the header line or on the line below it, and the short words MAX and MIN
// do as well as MAXIMIZE.
TEST(MpsFixtures, OneLineObjectiveSenseIsRead) {
  Session s;
  ASSERT_EQ(s.read("NAME\nOBJSENSE MAX\nROWS\n N obj\nCOLUMNS\n    x obj 1\nRHS\nENDATA\n"), 0)
      << Session::all(s.errors);
  EXPECT_EQ(VRNgetobjsen(s.env, s.lp), -1);
  Session t;
  ASSERT_EQ(t.read("NAME\nOBJSENSE\n  MIN\nROWS\n N obj\nCOLUMNS\n    x obj 1\nRHS\nENDATA\n"), 0);
  EXPECT_EQ(VRNgetobjsen(t.env, t.lp), 1);
}

// Sets from markers come first, then those of the SOS section in file order: mk, set1, set2 and
// one without a name.
TEST(MpsFixtures, SetsFromMarkersAndFromTheSosSection) {
  Session s;
  std::string text =
      "NAME\n"
      "ROWS\n N  obj\n L  c1\n"
      "COLUMNS\n"
      "    x0  obj  1  c1  1\n"
      " S2 mk  'MARKER'  'SOSORG'\n"
      "    x1  obj  1  c1  1\n"
      "    x2  obj  1  c1  2\n"
      "    mk  'MARKER'  'SOSEND'\n"
      "    x3  obj  1  c1  1\n    x4  obj  1  c1  1\n    x5  obj  1  c1  1\n"
      "RHS\n    rhs  c1  10\n"
      "SOS\n"
      " S1 set1\n    x2\n    x3\n"
      " S2 set2\n    x4  20\n    x5  40\n    nope  50\n"
      " S1\n    x0  3\n    x1  1\n"
      "ENDATA\n";
  ASSERT_EQ(s.read(text), 0) << Session::all(s.errors);
  // Four sets are stored, though the last header gives only a type.
  EXPECT_EQ(VRNgetnumsos(s.env, s.lp), 4);
  EXPECT_EQ(VRNgetprobtype(s.env, s.lp), LP_PROB_MILP);
  int nz = 0, surplus = 0, beg[4], ind[16];
  double wt[16];
  char types[4];
  ASSERT_EQ(VRNgetsos(s.env, s.lp, &nz, types, beg, ind, wt, 16, &surplus, 0, 3), 0);
  // Two members for each of the four sets. The line for nope is skipped with a warning and does
  // not drop the rest of set2.
  EXPECT_EQ(nz, 8);
  // One character for each set: mk is S2, set1 is S1, set2 is S2 and the unnamed one is S1.
  EXPECT_EQ(std::string(types, 4), "2121");
  // Members are kept in order of weight, not of the file: the last set lists x0 with 3 before x1
  // with 1 and comes back as x1, x0.
  const int want_ind[] = {s.col("x1"), s.col("x2"), s.col("x2"), s.col("x3"), s.col("x4"), s.col("x5"),
                          s.col("x1"), s.col("x0")};
  // Sets without weights of their own get 1, 2 in the order of their members, here mk and set1.
  const double want_wt[] = {1, 2, 1, 2, 20, 40, 1, 3};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(ind[k], want_ind[k]) << k;
    EXPECT_EQ(wt[k], want_wt[k]) << k;
  }
  int idx = -1;
  EXPECT_EQ(VRNgetsosindex(s.env, s.lp, "set2", &idx), 0);
  EXPECT_EQ(idx, 2);
  // The unnamed set is found as s4. The name counts from 1 while the index counts from 0, so it is
  // set 3.
  EXPECT_EQ(VRNgetsosindex(s.env, s.lp, "s4", &idx), 0);
  EXPECT_EQ(idx, 3);
  std::string w = Session::all(s.warnings);
  EXPECT_NE(w.find("Warning, line 23: 'nope' is not a variable.\n"), std::string::npos) << w;
  EXPECT_NE(w.find("Default weights 1, 2,... generated for set 'set1'\n"), std::string::npos) << w;
}

// The same kind of marker set is read twice, since its weights depend on whether the text names a
// reference row.
TEST(MpsFixtures, MarkerSetsWithoutAnSosSection) {
  Session s;
  std::string text =
      "NAME\nROWS\n N  obj\n L  c1\nCOLUMNS\n"
      "    s  'MARKER'  'SOSORG'\n    x1  obj  1  c1  1\n    x2  obj  1  c1  2\n    x3  obj  1  c1  3\n"
      "    s  'MARKER'  'SOSEND'\nRHS\nENDATA\n";
  ASSERT_EQ(s.read(text), 0) << Session::all(s.errors);
  int nz = 0, surplus = 0, beg[1], ind[3];
  double wt[3];
  char types[1];
  ASSERT_EQ(VRNgetsos(s.env, s.lp, &nz, types, beg, ind, wt, 3, &surplus, 0, 0), 0);
  EXPECT_EQ(nz, 3);
  // The marker line gives no type, and the set is then of type 1.
  EXPECT_EQ(types[0], '1');
  EXPECT_EQ(wt[2], 3.0);   // without REFROW the members weigh 1, 2, 3
  // With REFROW the weights are the members' coefficients in that row.
  Session t;
  // The coefficients 5, 7 and 9 differ from the default weights 1, 2, 3, so the check can tell the
  // two sources apart. REFROW comes before ROWS and names a row that is only defined later.
  std::string refrow = "NAME\nREFROW\n    c1\nROWS\n N  obj\n L  c1\nCOLUMNS\n"
                       "    s  'MARKER'  'SOSORG'\n    x1  obj  1  c1  5\n    x2  c1  7\n    x3  c1  9\n"
                       "    s  'MARKER'  'SOSEND'\nRHS\nENDATA\n";
  ASSERT_EQ(t.read(refrow), 0) << Session::all(t.errors);
  ASSERT_EQ(VRNgetsos(t.env, t.lp, &nz, types, beg, ind, wt, 3, &surplus, 0, 0), 0);
  EXPECT_EQ(wt[0], 5.0);
  EXPECT_EQ(wt[1], 7.0);
  EXPECT_EQ(wt[2], 9.0);
}

// The row named in the section header leaves the linear rows: of r1, r2 and r3 two remain, and r1
// is counted as a quadratic constraint.
TEST(MpsFixtures, QcMatrixRowBecomesAQuadraticConstraint) {
  Session s;
  ASSERT_EQ(s.read(kHead + "RHS\nQCMATRIX   r1\n    x x 1\nENDATA\n"), 0) << Session::all(s.errors);
  EXPECT_EQ(VRNgetnumrows(s.env, s.lp), 2);
  EXPECT_EQ(VRNgetnumqconstrs(s.env, s.lp), 1);
  // A file that ends inside the section ends as one that ends inside QMATRIX.
  Session a, b;
  // Compares the two statuses with each other, so the test does not fix which one it is.
  EXPECT_EQ(a.read(kHead + "QCMATRIX r1\n    x x 1\n"), b.read(kHead + "QMATRIX\n    x x 1\n"));
}

// Rows declared under USERCUTS and LAZYCONS share COLUMNS and RHS with the ordinary rows, but must
// end up in lists of their own.
TEST(MpsFixtures, UserCutsAndLazyConstraintsLoad) {
  Session s;
  ASSERT_EQ(s.read("NAME\nROWS\n N obj\n L r\nUSERCUTS\n L u\nLAZYCONS\n G z\n E w\nCOLUMNS\n"
                   "    x obj 1 u 1\n    x z 2 w 3\n    x r 1\nRHS\n    rhs u 4 z 5\nENDATA\n"),
            0)
      << Session::all(s.errors);
  // Only r is left as an ordinary row.
  EXPECT_EQ(VRNgetnumrows(s.env, s.lp), 1);
  EXPECT_EQ(VRNgetnumusercuts(s.env, s.lp), 1);
  EXPECT_EQ(VRNgetnumlazyconstraints(s.env, s.lp), 2);
  int kind = 0, n = 0;
  VRNLONG nz = 0;
  const double *rhs = nullptr, *val = nullptr;
  const char *sense = nullptr;
  const VRNLONG *beg = nullptr;
  const int *ind = nullptr;
  // The call sets the pointers to whole arrays instead of filling buffers of the caller.
  ASSERT_EQ(VRNEgetlazyconstraints(s.env, s.lp, &kind, &n, &nz, &rhs, &sense, &beg, &ind, &val), 0);
  ASSERT_EQ(n, 2);
  // The rows keep their order, so index 0 is z and index 1 is w.
  EXPECT_EQ(sense[0], 'G');
  EXPECT_EQ(rhs[0], 5);
  // RHS has no entry for w, and a missing entry means 0.
  EXPECT_EQ(rhs[1], 0);
  // One coefficient of x in each lazy row, 2 in z and 3 in w, although they came from a single
  // COLUMNS line.
  ASSERT_EQ(nz, 2);
  EXPECT_EQ(val[0], 2);
  EXPECT_EQ(val[1], 3);
}

TEST(MpsFixtures, IndicatorVariablesBecomeBinaryBeforeLoading) {
  // The indicator variable is checked before the constraint is loaded: a
  // variable fixed at 0.5 draws its warning.
  Session s;
  // The odd value of x draws only a warning: the read still succeeds and r1 is loaded as an
  // indicator constraint.
  EXPECT_EQ(s.read(kHead + "RHS\nBOUNDS\n FX b x 0.5\nINDICATORS\n IF r1 x 1\nENDATA\n"), 0);
  EXPECT_EQ(VRNgetnumindconstrs(s.env, s.lp), 1);
  EXPECT_NE(Session::all(s.warnings).find("Warning: indicator variable 'x' is fixed to other than 0.0 or 1.0.\n"),
            std::string::npos)
      << Session::all(s.warnings);
}

// The name has 300 characters and is cut to 255 both where the row is declared and where the
// column refers to it. If only one place cut it, the entry would fail as an unknown row.
TEST(MpsFixtures, NamesAreCutAtTheirLimit) {
  Session s;
  std::string longname(300, 'a');
  std::string text = "NAME\nROWS\n N obj\n L " + longname + "\nCOLUMNS\n    x obj 1 " + longname + " 2\nRHS\nENDATA\n";
  ASSERT_EQ(s.read(text), 0) << Session::all(s.errors);
  int i = -1;
  // Looking up the 255-character form shows that the cut name is the one stored.
  EXPECT_EQ(VRNgetrowindex(s.env, s.lp, std::string(255, 'a').c_str(), &i), 0);
  std::string w = Session::all(s.warnings);
  EXPECT_NE(w.find(std::string("Warning, line 4:  '").append(255, 'a').append("' truncated.\n")), std::string::npos);
}

// The shared sample files with their features.
TEST(MpsFixtures, SampleFilesReadWithTheirFeatures) {
  {
    Session s;  // CR LF line ends read as the Netlib original
    std::string path = vtest::shared_model("sample/afiro.mps");
    ASSERT_EQ(VRNreadcopyprob(s.env, s.lp, path.c_str(), nullptr), 0);
    // The objective is not among the 27 rows, nor are its entries among the 83 nonzeros.
    EXPECT_EQ(VRNgetnumrows(s.env, s.lp), 27);
    EXPECT_EQ(VRNgetnumcols(s.env, s.lp), 32);
    EXPECT_EQ(VRNgetnumnz(s.env, s.lp), 83);
  }
  {
    Session s;  // ranges, bounds and an integer block
    std::string path = vtest::shared_model("sample/exmip1.5.mps");
    ASSERT_EQ(VRNreadcopyprob(s.env, s.lp, path.c_str(), nullptr), 0);
    double rng[2];
    char sense[2];
    // The buffers hold two values, so this relies on ROW04 and ROW05 being neighbours in the file.
    ASSERT_EQ(VRNgetrngval(s.env, s.lp, rng, s.row("ROW04"), s.row("ROW05")), 0);
    ASSERT_EQ(VRNgetsense(s.env, s.lp, sense, s.row("ROW04"), s.row("ROW05")), 0);
    EXPECT_EQ(std::string(sense, 2), "RR");
    // With a positive value the row runs from its right-hand side up by 3.2, with a negative one
    // from it down by 12.
    EXPECT_EQ(rng[0], 3.2);
    EXPECT_EQ(rng[1], -12.0);
    EXPECT_EQ(s.type("COL03"), 'B');
    EXPECT_EQ(s.type("COL04"), 'B');
    EXPECT_EQ(s.type("COL05"), 'C');
    EXPECT_EQ(s.lb("COL05"), 0.5);
    EXPECT_EQ(s.ub("COL05"), 4.0);
    // COL03 and COL04 are the only binaries; COL05 follows the integer block and is continuous
    // again.
    EXPECT_EQ(VRNgetnumbin(s.env, s.lp), 2);
  }
  {
    Session s;  // an INTORG that is never closed: every later column is integer
    std::string path = vtest::shared_model("sample/tp3.mps");
    ASSERT_EQ(VRNreadcopyprob(s.env, s.lp, path.c_str(), nullptr), 0);
    // Binary and general integer columns are counted apart, so their sum has to reach the number
    // of columns.
    EXPECT_EQ(VRNgetnumbin(s.env, s.lp) + VRNgetnumint(s.env, s.lp), VRNgetnumcols(s.env, s.lp));
  }
  {
    Session s;  // the objective is an N row after the others
    std::string path = vtest::shared_model("sample/galenet.mps");
    ASSERT_EQ(VRNreadcopyprob(s.env, s.lp, path.c_str(), nullptr), 0);
    char name[64];
    int surplus = 0;
    ASSERT_EQ(VRNgetobjname(s.env, s.lp, name, sizeof name, &surplus), 0);
    EXPECT_EQ(std::string(name), "COST");
    // The objective COST is taken out of the rows wherever it stands among them, so it is not one
    // of the 8.
    EXPECT_EQ(VRNgetnumrows(s.env, s.lp), 8);
  }
  {
    Session s;  // free format with long names
    std::string path = vtest::shared_model("sample/atm_5_10_1.mps");
    ASSERT_EQ(VRNreadcopyprob(s.env, s.lp, path.c_str(), nullptr), 0);
    // The name holds a comma and parentheses; only blanks separate fields.
    EXPECT_GE(s.row("demand_def(a_ATM0,d_DATE0)"), 0);
  }
  for (const char *f : {"conic.mps", "spec_sections.mps"}) {
    SCOPED_TRACE(f);
    Session s;  // a CSECTION is a section this format does not define
    std::string path = vtest::shared_model(std::string("sample/") + f);
    // The same status as for the CSECTION in the error cases, here from whole files.
    EXPECT_EQ(VRNreadcopyprob(s.env, s.lp, path.c_str(), nullptr), VRNERR_BAD_SECTION_ENDATA);
    // The line number differs between the two files and shows that the reader stopped at the
    // section header rather than earlier.
    EXPECT_NE(Session::all(s.errors).find(std::string(f) == "conic.mps" ? "Line 43:" : "Line 50:"),
              std::string::npos);
  }
  {
    Session s;  // its QUADOBJ section lists both triangles: each pair twice
    std::string path = vtest::shared_model("sample/share2qp.mps");
    // The pairs (i, j) and (j, i) name the same entry, so listing both triangles is refused as a
    // duplicate instead of being summed.
    EXPECT_EQ(VRNreadcopyprob(s.env, s.lp, path.c_str(), nullptr), VRNERR_Q_DUP_ENTRY);
    EXPECT_NE(Session::all(s.errors).find("Duplicate entry for pair '010105' and '010101'"), std::string::npos);
  }
}

}  // namespace
