// The LP reader on the generated scanner and parser: the tokens the scanner
// makes (longest match, keywords wherever they stand, the tails it takes in,
// the two start states, correctly rounded numbers), what the grammar accepts
// and what each construct stores, the driver's assembly, its statuses and
// messages, and reads that run out of memory or meet a failing stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

#include "files/lpgram.h"
#include "files/lpparse.h"
#include "files/lpparse_impl.h"
#include "files/probfile.h"
#include "files/pwlbuild.h"
#include "files/rowaccum.h"
#include "io/stream.h"
#include "problem/quadratic/quadratic_constraints.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/nameset.h"
#include "test_support.h"

namespace {

// An empty part is found in any text, so an expectation needs a non-empty part to check something.
bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Magnitudes of 1e20 and above print as infinities, matching the way bounds are shown in the
// expected images. The 17 significant digits keep two different doubles from printing alike, so
// 0.1 comes out as 0.10000000000000001; the tables therefore use values such as 0.5 and 2.5 that
// are exact in binary. The longest such number takes 24 characters, within the 40 of the buffer.
std::string num(double v) {
  if (v >= 1e20) return "inf";
  if (v <= -1e20) return "-inf";
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// The byte count is passed along with the pointer, so a NUL inside the text does not end the
// stream. The caller closes the stream with io_close_stream. The check is an EXPECT because the
// fatal assertions of googletest cannot be used in a function that returns a value.
IoStream *memory_stream(Environment *env, const std::string &text) {
  IoStream *s = nullptr;
  EXPECT_EQ(io_open_stream(nullptr, env, nullptr, text.data(), nullptr, nullptr, nullptr, "rb", nullptr,
                           static_cast<int64_t>(text.size()), nullptr, IO_NO_ENCODING, IO_COMPRESS_NONE, &s),
            0);
  return s;
}

// --- the scanner -------------------------------------------------------------

const char *token_name(int code) {
  // Code 0 is the end of the input. The strings are the vocabulary of the expected token lists
  // below, so changing one here means changing the tables too. A code without a case shows as "?",
  // which makes the comparison fail with a readable text.
  switch (code) {
    case 0: return "EOF";
    case LPT_END: return "END";
    case LPT_SUBJECT_TO: return "ST";
    case LPT_LAZY: return "LAZY";
    case LPT_USER_CUTS: return "CUTS";
    case LPT_BOUNDS: return "BOUNDS";
    case LPT_GENERALS: return "GEN";
    case LPT_BINARIES: return "BIN";
    case LPT_SEMI: return "SEMI";
    case LPT_SOS: return "SOS";
    case LPT_S1: return "S1";
    case LPT_S2: return "S2";
    case LPT_PWL: return "PWL";
    case LPT_NEWLINE: return "NL";
    case LPT_LE: return "LE";
    case LPT_GE: return "GE";
    case LPT_INF: return "INF";
    case LPT_MINUS_INF: return "-INF";
    case LPT_FREE: return "FREE";
    case LPT_EQ: return "EQ";
    case LPT_MINUS: return "-";
    case LPT_PLUS: return "+";
    case LPT_TIMES: return "*";
    case LPT_LBRACKET: return "[";
    case LPT_RBRACKET_HALF: return "]/2";
    case LPT_RBRACKET: return "]";
    case LPT_SQUARE: return "^2";
    case LPT_OTHER: return "OTHER";
    case LPT_OBJSENSE: return "SENSE";
    case LPT_NUMBER: return "NUM";
    case LPT_NAME: return "NAME";
    case LPT_LABEL: return "LABEL";
    case LPT_TERM: return "TERM";
    case LPT_SOS_MEMBER: return "MEMBER";
    case LPT_INDICATOR: return "IND";
    case LPT_BREAKPOINT: return "BP";
    default: return "?";
  }
}

// A parse state with only what the scanner needs: the environment, the
// stream and the pool.
struct ScanRun {
  // A test often passes a literal, which becomes a temporary string that dies as soon as the
  // constructor returns. Keeping the copy as a member gives the stream bytes that last as long as
  // the scanner does.
  std::string text;      // the stream reads this copy
  vtest::TestEnv env;
  AutocleanAllocator pool{};
  LpParseState ps{};
  IoStream *stream = nullptr;
  LpScanner *scanner = nullptr;
  explicit ScanRun(const std::string &t) : text(t) {
    mem_init_autoclean_allocator(&pool, env->allocator);
    // This opens on the member text, not on the parameter t. The stream and the pool must be in
    // the parse state before lpf_scanner_create below, since the scanner gets at them through ps.
    stream = memory_stream(env, text);
    ps.env = env;
    ps.stream = stream;
    ps.pool = &pool.base;
    EXPECT_EQ(lpf_scanner_create(&ps, &scanner), 0);
  }
  // Teardown runs against the order of construction: the scanner goes first because it was created
  // over ps, which refers to the pool and the stream. Tests that call lpf_scan_token by hand leave
  // their token texts and term nodes unfreed and rely on the pool being emptied here.
  ~ScanRun() {
    lpf_scanner_destroy(&scanner);
    mem_free_autoclean_blocks(&pool);
    io_close_stream(nullptr, &stream);
  }
  // A copy would hold ps.pool pointing into the other object and share its scanner and stream, and
  // both destructors would then release them.
  ScanRun(const ScanRun &) = delete;
  ScanRun &operator=(const ScanRun &) = delete;

  // The tokens up to the end, each with its value, separated by blanks; the
  // values are freed as they are read.
  std::string tokens() {
    std::string out;
    // The bound ends the loop if the scanner never returns 0; the resulting text then differs from
    // the expected one and the test fails instead of hanging.
    for (int guard = 0; guard < 1000; ++guard) {
      LPF_STYPE v;
      // Tokens such as LE or NL carry no value, so the union is cleared to keep anything from the
      // previous round out of it.
      std::memset(&v, 0, sizeof v);
      int code = lpf_scan_token(&v, scanner);
      if (!out.empty()) out += ' ';
      out += token_name(code);
      switch (code) {
        case LPT_OBJSENSE: out += "(" + std::to_string(v.ival) + ")"; break;
        case LPT_NUMBER: out += "(" + num(v.num) + ")"; break;
        case LPT_NAME:
        case LPT_LABEL:
          out += std::string("(") + (v.text ? v.text : "null") + ")";
          lp_mem_free(ps.pool, v.text);
          break;
        case LPT_TERM:
        case LPT_SOS_MEMBER:
          // A term whose number is out of the double range comes without a node, so the pointer is
          // tested before it is read.
          if (v.term)
            out += "(" + num(v.term->coef) + "," + v.term->name + ")";
          else
            out += "(null)";
          lpf_free_term(&ps, v.term);
          break;
        case LPT_INDICATOR:
          // The printed fields are the column, the value that switches the indicator, and the
          // arrow. The stored flag is the inverse of the printed value: "x=0<->y" has complemented
          // set and prints IND(x,0,3). The kinds are 1 for "->", 2 for "<-" and 3 for "<->".
          out += std::string("(") + v.ind->name + "," + (v.ind->complemented ? "0" : "1") + "," +
                 std::to_string(v.ind->kind) + ")";
          lpf_free_indicator_node(&ps, v.ind);
          break;
        case LPT_BREAKPOINT: out += "(" + num(v.point.x) + "," + num(v.point.y) + ")"; break;
        default: break;
      }
      // The test for the end stands after the text is appended, so a complete list finishes with
      // EOF and a list cut off by the guard does not.
      if (code == 0) break;
    }
    return out;
  }
};

// Each text is scanned without the parser, so the table holds sequences the grammar would refuse.
// The status stays 0 throughout: a byte that fits no rule becomes an OTHER token and is left for
// the parser to reject.
TEST(LpParseScanner, LongestMatchFirstRuleAndKeywordsAnywhere) {
  struct Case {
    const char *text;
    const char *tokens;
  };
  // Longest match explains the odd rows. In "2e1.5x" the number 2e1 covers three bytes, but the
  // number 2 followed by the name e1.5x covers six, so one term results. In "] / 2.0" the halving
  // bracket stops after the 2 and ".0" is left as the number 0. A breakpoint admits no sign, so in
  // "(1,-2)" the piece "(1," is read as a name, since names may contain parentheses and commas.
  const Case cases[] = {
      // Objective senses: the three spellings of each, in any case; longer
      // words and prefixes are names; the keyword takes in the blank after it.
      {"MINIMUM", "SENSE(1) EOF"},
      {"Maximum", "SENSE(-1) EOF"},
      {"min max MINIMIZE maximize", "SENSE(1) SENSE(-1) SENSE(1) SENSE(-1) EOF"},
      {"minimise mini minimizex", "NAME(minimise) NAME(mini) NAME(minimizex) EOF"},
      {"minimize x", "SENSE(1) NAME(x) EOF"},
      {"min: x", "LABEL(min) NAME(x) EOF"},
      // Row-section keywords: one space between the words.
      {"subject to", "ST EOF"},
      {"subject  to", "NAME(subject) NAME(to) EOF"},
      {"S.T. st such that", "ST ST ST EOF"},
      {"subjectto ST.", "NAME(subjectto) NAME(ST.) EOF"},
      {"lazy constraints user cuts", "LAZY CUTS EOF"},
      // Section keywords that take in nothing.
      {"Bounds BOUND int GENS", "BOUNDS BOUNDS GEN NAME(GENS) EOF"},
      {"gen general generals integer integers", "GEN GEN GEN GEN GEN EOF"},
      {"bin binary binaries bins", "BIN BIN BIN NAME(bins) EOF"},
      {"semi semis semi-continuous", "SEMI SEMI SEMI EOF"},
      {"free end End", "FREE END END EOF"},
      // Senses, with spaces (not tabs) inside.
      {"x<=4", "NAME(x) LE NUM(4) EOF"},
      {"x < = 4", "NAME(x) LE NUM(4) EOF"},
      {"x=<4", "NAME(x) LE NUM(4) EOF"},
      {"x <\t= 4", "NAME(x) LE EQ NUM(4) EOF"},
      // A number followed by a name is a term, after a sense too.
      {"y >= 1 z => 2 w = 3 v > 4", "NAME(y) GE TERM(1,z) GE TERM(2,w) EQ TERM(3,v) GE NUM(4) EOF"},
      // Brackets and the halving closing.
      {"] / 2", "]/2 EOF"},
      {"]/2", "]/2 EOF"},
      {"] / 2.0", "]/2 NUM(0) EOF"},
      {"[ x ^ 2 ]", "[ NAME(x) ^2 ] EOF"},
      {"[x^2+2x*y]", "[ NAME(x) ^2 + TERM(2,x) * NAME(y) ] EOF"},
      // Terms: a number, spaces and a name make one token.
      {"2x 2 x 2e1 x", "TERM(2,x) TERM(2,x) TERM(20,x) EOF"},
      {"2e 2e5", "TERM(2,e) NUM(200000) EOF"},
      {"2\tx", "NUM(2) NAME(x) EOF"},
      {"0x5", "TERM(0,x5) EOF"},
      {"2e1.5x", "TERM(2,e1.5x) EOF"},
      {".5 y 3. z", "TERM(0.5,y) TERM(3,z) EOF"},
      {"2x1\n", "TERM(2,x1) NL EOF"},
      // Infinities: a sign written directly before the word belongs to it.
      {"inf +infinity -inf -Infinity", "INF INF -INF -INF EOF"},
      {"- inf", "- INF EOF"},
      // Labels and indicator heads.
      {"c1 : x", "LABEL(c1) NAME(x) EOF"},
      {"x = 1 -> y", "IND(x,1,1) NAME(y) EOF"},
      {"x=0<->y", "IND(x,0,3) NAME(y) EOF"},
      {"x = -> y", "IND(x,0,1) NAME(y) EOF"},
      {"b = 1 <- y", "IND(b,1,2) NAME(y) EOF"},
      {"x = 1.0 -> y", "NAME(x) EQ NUM(1) - GE NAME(y) EOF"},
      {"x =\t1 -> y", "NAME(x) EQ NUM(1) - GE NAME(y) EOF"},
      // Names are ASCII: a byte of 128 or above ends one and stands alone.
      {"ab\xc8" "cd", "NAME(ab) OTHER NAME(cd) EOF"},
      {"a.b_c#(d)~{e}!$%&;?@`'\"", "NAME(a.b_c#(d)~{e}!$%&;?@`'\") EOF"},
      // The SOS type tokens are written with a capital S.
      {"S1:: s1::", "S1 LABEL(s1) OTHER EOF"},
      {"S2 ::", "S2 EOF"},
      // The list state: members and breakpoints are tokens, a number and a
      // name are two.
      {"sos x:1 y : -2.5 S1::", "SOS MEMBER(1,x) MEMBER(-2.5,y) S1 EOF"},
      {"sos 2 x", "SOS NUM(2) NAME(x) EOF"},
      {"x:1", "LABEL(x) NUM(1) EOF"},
      {"pwl (1, 2) ( 0.5 ,3 )", "PWL BP(1,2) BP(0.5,3) EOF"},
      {"pwl (1,-2)", "PWL NAME((1,) - NUM(2) NAME()) EOF"},
      // Comments and blanks (carriage return and form feed included).
      {"x \\ note\r\n\f y", "NAME(x) NL NAME(y) EOF"},
      {"\\only a comment", "EOF"},
      {"", "EOF"},
      // A keyword that takes in its tail: the line feeds and comments after it.
      {"st \\ rows\n\n c: x", "ST LABEL(c) NAME(x) EOF"},
      {"|\v:/", "OTHER OTHER OTHER OTHER EOF"},
  };
  // A new scanner for each text matters because "sos" and "pwl" switch it to the list state, where
  // "x:1" is one member token; outside that state the same bytes give a label and a number.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ScanRun run(c.text);
    EXPECT_EQ(run.tokens(), c.tokens);
    EXPECT_EQ(run.ps.status, 0);
  }
  // A NUL byte inside the text is a byte of its own, not the end.
  ScanRun nul(std::string("x\0y", 3));
  // The string is built with its length of 3, because a construction from the bare literal would
  // stop at the NUL and leave just "x".
  EXPECT_EQ(nul.tokens(), "NAME(x) OTHER NAME(y) EOF");
}

TEST(LpParseScanner, LinesOfTheExampleFile) {
  // Lines 2, 4 and 6 begin with a blank; the tails of the sense and of the
  // constraints keyword take in the line feed and that blank.
  ScanRun run("Maximize\n obj: 3 x + 2 y\nSubject To\n c1: x + y <= 4\nBounds\n x <= 3\nEnd");
  struct Step {
    const char *token;
    int64_t line_after;
  };
  // The steps stop at END without asking for the end of input, so that the last token's text can
  // still be looked up after the loop.
  const Step steps[] = {{"SENSE(-1)", 2}, {"LABEL(obj)", 2}, {"TERM(3,x)", 2}, {"+", 2},     {"TERM(2,y)", 2},
                        {"NL", 3},        {"ST", 4},         {"LABEL(c1)", 4}, {"NAME(x)", 4}, {"+", 4},
                        {"NAME(y)", 4},   {"LE", 4},         {"NUM(4)", 4},    {"NL", 5},      {"BOUNDS", 5},
                        {"NL", 6},        {"NAME(x)", 6},    {"LE", 6},        {"NUM(3)", 6},  {"NL", 7},
                        {"END", 7}};
  for (const Step &s : steps) {
    LPF_STYPE v;
    std::memset(&v, 0, sizeof v);
    int code = lpf_scan_token(&v, run.scanner);
    std::string got = token_name(code);
    if (code == LPT_OBJSENSE) got += "(" + std::to_string(v.ival) + ")";
    if (code == LPT_NUMBER) got += "(" + num(v.num) + ")";
    if (code == LPT_NAME || code == LPT_LABEL) got += std::string("(") + v.text + ")";
    if (code == LPT_TERM) got += "(" + num(v.term->coef) + "," + v.term->name + ")";
    EXPECT_EQ(got, s.token);
    EXPECT_EQ(lpf_scanner_line(run.scanner), s.line_after) << s.token;
  }
  int32_t n = 0;
  // The text is taken by pointer and length, without assuming a terminator after it. It keeps the
  // spelling of the source, "End", although the keyword is matched in any case.
  const char *text = lpf_scanner_text(run.scanner, &n);
  EXPECT_EQ(std::string(text, static_cast<size_t>(n)), "End");
}

// The list mixes ties, subnormals and long digit strings. 9007199254740993 is 2^53 + 1, exactly
// halfway between two doubles, and rounds to the even neighbour 9007199254740992; the long number
// starting with 1.0 is 1 + 2^-53, also a tie, and rounds to 1.
TEST(LpParseScanner, NumbersAreCorrectlyRounded) {
  // Texts whose double needs more than a naive conversion gives; the C
  // library's strtod rounds correctly and is the reference.
  const char *texts[] = {"0.1", "2.2250738585072011e-308", "2.2250738585072014e-308", "9007199254740993",
                         "1.00000000000000011102230246251565404236316680908203125",
                         "0.30000000000000004", "123456789012345678901234567890", "4.9406564584124654e-324",
                         "1.7976931348623157e308", ".000000000000000000000000000000000000001e38", "7.038531e-26"};
  for (const char *t : texts) {
    SCOPED_TRACE(t);
    ScanRun run(t);
    LPF_STYPE v;
    ASSERT_EQ(lpf_scan_token(&v, run.scanner), LPT_NUMBER);
    double want = std::strtod(t, nullptr);
    // The bytes are compared, not the values, so a result off by one unit in the last place or
    // with the wrong sign of zero is caught.
    EXPECT_EQ(std::memcmp(&v.num, &want, sizeof want), 0) << num(v.num) << " against " << num(want);
  }
  // Out of the double range: status 1427, the number token carries 0 and a
  // term token no node.
  for (const char *t : {"1e400", "1e-400"}) {
    SCOPED_TRACE(t);
    ScanRun run(t);
    LPF_STYPE v;
    // Overflow and underflow are treated alike: 1e-400 is refused, not rounded to zero. The token
    // code is still LPT_NUMBER, so the failure shows in ps.status and not in what the scan call
    // returns.
    ASSERT_EQ(lpf_scan_token(&v, run.scanner), LPT_NUMBER);
    EXPECT_EQ(v.num, 0.0);
    EXPECT_EQ(run.ps.status, VRNERR_LP_PARSE);
  }
  ScanRun term("1e400 x");
  LPF_STYPE v;
  ASSERT_EQ(lpf_scan_token(&v, term.scanner), LPT_TERM);
  // The code returned is the one of an ordinary term. A consumer has to check the pointer before
  // it uses the coefficient or the name.
  EXPECT_EQ(v.term, nullptr);
  EXPECT_EQ(term.ps.status, VRNERR_LP_PARSE);
}

// The long name stands between a short name and a number, so the tokens on both sides of the
// buffer's growth are checked as well as the name itself.
TEST(LpParseScanner, TokensLongerThanTheBufferAndPiecesOfTheStream) {
  // A name of 100000 bytes: the buffer doubles until it fits; names are never
  // cut.  Tokens that straddle the pieces read from the stream come whole.
  std::string name(100000, 'n');
  std::string text = "x " + name + " 12345.5\n";
  // These 5000 short names add some 29000 bytes, enough for token boundaries to fall at many
  // different offsets. A name split between two pieces would come back shortened and fail at its
  // own k.
  for (int k = 0; k < 5000; ++k) text += "y" + std::to_string(k) + " ";
  ScanRun run(text);
  LPF_STYPE v;
  ASSERT_EQ(lpf_scan_token(&v, run.scanner), LPT_NAME);
  ASSERT_EQ(lpf_scan_token(&v, run.scanner), LPT_NAME);
  EXPECT_EQ(std::strlen(v.text), name.size());
  ASSERT_EQ(lpf_scan_token(&v, run.scanner), LPT_NUMBER);
  EXPECT_EQ(v.num, 12345.5);
  ASSERT_EQ(lpf_scan_token(&v, run.scanner), LPT_NEWLINE);
  // The count must survive the buffer's growth: one line feed has been scanned, so the line is 2.
  EXPECT_EQ(lpf_scanner_line(run.scanner), 2);
  for (int k = 0; k < 5000; ++k) {
    ASSERT_EQ(lpf_scan_token(&v, run.scanner), LPT_NAME);
    ASSERT_EQ(std::string(v.text), "y" + std::to_string(k));
  }
  EXPECT_EQ(lpf_scan_token(&v, run.scanner), 0);
  // The fatal mark stays clear, because enlarging the buffer is part of normal operation; it
  // becomes an error when the memory for it cannot be had, which the out-of-memory test provokes.
  EXPECT_EQ(run.ps.fatal, 0);
}

// --- reads ---------------------------------------------------------------

// The image as text: sense, objective name ("-" for none) and constant; one
// line per column, row, set, quadratic entry, quadratic constraint,
// indicator, cut and piecewise-linear definition.
std::string image_text(const ProblemImage &im) {
  // The text has a fixed order of parts, so one string comparison covers the whole image. A
  // constant of 0 is left out, and a negative one keeps its sign after the plus: "min - + -2.5" is
  // an unnamed objective with the constant -2.5.
  std::string s = im.objsen == 1 ? "min " : "max ";
  s += im.objname ? im.objname : "-";
  if (im.objconst != 0) s += " + " + num(im.objconst);
  s += "\n";
  // Missing name arrays give "?" instead of a null dereference, so a reader that loses the names
  // fails a comparison rather than crashing the test.
  auto col = [&](int j) { return std::string(im.colname ? im.colname[j] : "?"); };
  // A null type array prints as C for every column, so this text cannot tell it from an array of C
  // letters. AllContinuousColumnsHandOverNoTypes checks that difference.
  for (int j = 0; j < im.ncols; ++j)
    s += col(j) + " " + num(im.obj[j]) + " [" + num(im.lb[j]) + "," + num(im.ub[j]) + "] " +
         (im.ctype ? im.ctype[j] : 'C') + "\n";
  // The matrix is stored by column, so the row texts are gathered by walking the columns. Within a
  // row the terms therefore appear in column order, whatever their order in the file. Entries of 0
  // are kept: "x + y + x - y" prints as "2 x 0 y".
  std::vector<std::string> rows(static_cast<size_t>(im.nrows));
  for (int j = 0; j < im.ncols && im.matbeg; ++j)
    for (int64_t k = im.matbeg[j]; k < im.matbeg[j] + im.matcnt[j]; ++k)
      rows[static_cast<size_t>(im.matind[k])] += " " + num(im.matval[k]) + " " + col(j);
  for (int i = 0; i < im.nrows; ++i)
    s += std::string(im.rowname ? im.rowname[i] : "?") + ":" + rows[static_cast<size_t>(i)] + " " + im.sense[i] + " " +
         num(im.rhs[i]) + "\n";
  // The starts have one entry more than there are sets, since the end of set k is the start of set
  // k + 1. A set without members has two equal starts and prints just its name and type.
  for (int k = 0; k < im.nsos; ++k) {
    s += std::string("sos ") + util_get_name(im.sosnames, k) + " S" + im.sostype[k] + ":";
    for (int64_t p = im.sosbeg[k]; p < im.sosbeg[k + 1]; ++p) s += " " + col(im.sosind[p]) + ":" + num(im.soswt[p]);
    s += "\n";
  }
  // The starts are read when there are quadratic entries, hence the test of qnz. A product
  // occupies both symmetric positions: in "[ 2 x * y + 4 y * x - 3 x ^ 2 ] / 2" the two products
  // sum to 6 and are stored as 3 at (y,x) and 3 at (x,y).
  for (int j = 0; j < im.ncols && im.qnz > 0; ++j)
    for (int64_t k = im.qbeg[j]; k < im.qbeg[j] + im.qcnt[j]; ++k)
      s += "Q " + col(im.qind[k]) + " " + col(j) + " " + num(im.qval[k]) + "\n";
  // Unlike the objective, a quadratic row keeps a product as one entry: "[ x * y ]" prints as "1
  // y*x". The plus sign is printed even when the linear part is empty, which is why the row e
  // reads "qc e: + -1 y*y G -1".
  for (int k = 0; im.qconstrs && k < im.qconstrs->count; ++k) {
    const Qconstr *q = im.qconstrs->items[k];
    s += std::string("qc ") + util_get_name(im.qconstrs->names, k) + ":";
    for (int p = 0; p < q->linnz; ++p) s += " " + num(q->linval[p]) + " " + col(q->linind[p]);
    s += " +";
    for (int p = 0; p < q->qnz; ++p)
      s += " " + num(q->qval[p]) + " " + col(q->qrow[p]) + "*" + col(q->qcol[p]);
    s += std::string(" ") + q->sense + " " + num(q->rhs) + "\n";
  }
  // One routine prints indicators, user cuts and lazy constraints, since the three share the
  // accumulator type. A null accumulator prints nothing. The bracket appears when indicator
  // columns are present; the sign of its type gives the switching value, so "b = 0 <-" is -2 and
  // "b = 1 <->" is 3.
  auto acc_text = [&](const char *kind, const RowAccumulator *acc) {
    for (int i = 0; acc && i < acc->nrows; ++i) {
      s += std::string(kind) + " " + util_get_name(acc->names, i) + ":";
      if (acc->indvar) s += " [" + col(acc->indvar[i]) + " " + std::to_string(acc->indtype[i]) + "]";
      for (int64_t p = acc->starts[i]; p < acc->starts[i + 1]; ++p)
        s += " " + num(acc->values[p]) + " " + col(acc->indices[p]);
      s += std::string(" ") + acc->sense[i] + " " + num(acc->rhs[i]) + "\n";
    }
  };
  // The groups are printed in this order whatever their order in the file, so an expected text
  // lists the user cuts before the lazy constraints even if the file has them the other way round.
  acc_text("ind", im.indicators);
  acc_text("cut", im.usercuts);
  acc_text("lazy", im.lazycons);
  // A definition refers to its two columns by name, not by index, so the names are printed
  // directly without going through col.
  for (int k = 0; k < im.npwl; ++k) {
    const PwlDefinition &d = im.pwl[k];
    s += std::string("pwl ") + d.name + ": " + d.y_name + " = " + d.x_name + " " + num(d.pre_slope);
    for (int p = 0; p < d.point_count; ++p) s += " (" + num(d.x_points[p]) + "," + num(d.y_points[p]) + ")";
    s += " " + num(d.post_slope) + "\n";
  }
  return s;
}

// Calls the reader on a memory stream with the channels captured.
struct Parsed {
  vtest::TestEnv env;
  vtest::Sink errors, warnings;
  ProblemImage im{};
  Parsed() {
    // Channel 0 is collected as errors and channel 1 as warnings. The sinks are registered by
    // address, which is one reason the object must not be copied; the other is the image it owns.
    msg_add_func_dest(env, env->channel_ptr[0], &errors, &vtest::Sink::put);
    msg_add_func_dest(env, env->channel_ptr[1], &warnings, &vtest::Sink::put);
  }
  ~Parsed() { io_free_problem_image(env, &im); }
  Parsed(const Parsed &) = delete;
  Parsed &operator=(const Parsed &) = delete;
  // Reading again with the same object is allowed: the previous image is freed first, because the
  // reader expects an empty one, and the messages are cleared so that they belong to this read. On
  // the first call the image is still zeroed, and freeing it does nothing.
  int read(const std::string &text) {
    io_free_problem_image(env, &im);
    errors.lines.clear();
    warnings.lines.clear();
    IoStream *s = memory_stream(env, text);
    int st = lpf_read_file_parsed(env, "t.lp", s, &im);
    // The reader does not take over the stream, so it is closed here whether the read succeeded or
    // failed.
    io_close_stream(nullptr, &s);
    return st;
  }
  std::string text() const { return image_text(im); }
};

TEST(LpParse, WhatEachConstructStores) {
  struct Case {
    const char *label;
    const char *text;
    const char *image;
  };
  // Some results follow from order. Bound lines act one after another on the side they name: "v =
  // 4" and then "-2 >= v" leave [4,-2], and "1 <= x >= 4" sets the lower bound twice and keeps 4.
  // Columns are numbered as they are first met, so w, first named under binaries, comes last.
  // Default names use the position: an unlabelled second row is c2 and a third set s3, while a
  // second piecewise-linear definition is p1.
  const Case cases[] = {
      {"repeated objective terms add up", "max\n obj: x + y + x\nst\n c: x + y <= 4\nend\n",
       "max obj\nx 2 [0,inf] C\ny 1 [0,inf] C\nc: 1 x 1 y L 4\n"},
      {"an empty objective, and a maximum of nothing is a minimum", "maximize\nsubject to\n c: x >= 1\nend\n",
       "min -\nx 0 [0,inf] C\nc: 1 x G 1\n"},
      {"zero coefficients only: minimised", "max\n obj: 0 x\nst\n c: x >= 1\nend\n",
       "min obj\nx 0 [0,inf] C\nc: 1 x G 1\n"},
      {"a constant alone", "min\n obj: 3\nst\n c: x >= 1\nend\n", "min obj + 3\nx 0 [0,inf] C\nc: 1 x G 1\n"},
      {"a signed constant after the terms", "min\n x - 2.5\nst\n c: x >= 1\nend\n",
       "min - + -2.5\nx 1 [0,inf] C\nc: 1 x G 1\n"},
      {"a named empty objective", "min\n cost:\nst\n c: x >= 1\nend\n", "min cost\nx 0 [0,inf] C\nc: 1 x G 1\n"},
      {"a square, halved or not", "min\n obj: [ x ^ 2 ]\nend\n", "min obj\nx 0 [0,inf] C\nQ x x 1\n"},
      {"a square with the halving closing", "min\n obj: [ x ^ 2 ] / 2\nend\n", "min obj\nx 0 [0,inf] C\nQ x x 1\n"},
      {"a product behind a minus sign", "min\n obj: x - [ x * y ] / 2\nend\n",
       "min obj\nx 1 [0,inf] C\ny 0 [0,inf] C\nQ y x -0.5\nQ x y -0.5\n"},
      {"a product alone splits in halves", "min\n obj: [ x * y ] / 2\nend\n",
       "min obj\nx 0 [0,inf] C\ny 0 [0,inf] C\nQ y x 0.5\nQ x y 0.5\n"},
      {"products at one position are summed", "min\n obj: [ 2 x * y + 4 y * x - 3 x ^ 2 ] / 2 + 7\nend\n",
       "min obj + 7\nx 0 [0,inf] C\ny 0 [0,inf] C\nQ x x -3\nQ y x 3\nQ x y 3\n"},
      {"the coefficient of the second factor is not used", "min\n obj: [ 2 x * 3 y ] / 2\nend\n",
       "min obj\nx 0 [0,inf] C\ny 0 [0,inf] C\nQ y x 1\nQ x y 1\n"},
      {"a row of only a sense and a right-hand side", "min\n x\nst\n c1: <= 3\n >= -1\nend\n",
       "min -\nx 1 [0,inf] C\nc1: L 3\nc2: G -1\n"},
      {"a row continues before its sense", "min\n x\nst\n c: x + y\n <= 3\n d: x -\n\n y = - 2\nend\n",
       "min -\nx 1 [0,inf] C\ny 0 [0,inf] C\nc: 1 x 1 y L 3\nd: 1 x -1 y E -2\n"},
      {"default names by letter, repeated labels kept",
       "min\n x\nst\n x >= 1\n r: x <= 9\n r: x <= 8\nlazy constraints\n x <= 7\nuser cuts\n x >= 2\nend\n",
       "min -\nx 1 [0,inf] C\nc1: 1 x G 1\nr: 1 x L 9\nr: 1 x L 8\ncut u1: 1 x G 2\nlazy l1: 1 x L 7\n"},
      {"repeated columns of a row are summed", "min\n x\nst\n c: x + y + x - y >= 1\nend\n",
       "min -\nx 1 [0,inf] C\ny 0 [0,inf] C\nc: 2 x 0 y G 1\n"},
      {"bounds of every form", "min\n x + y + z + w + v\nst\n c: x >= 0\nbounds\n 0 <= x <= 5\n -inf <= y\n z free\n"
                               " x >= 1\n 3 <= w <= 5\n v = 4\n -2 >= v\nend\n",
       "min -\nx 1 [1,5] C\ny 1 [-inf,inf] C\nz 1 [-inf,inf] C\nw 1 [3,5] C\nv 1 [4,-2] C\nc: 1 x G 0\n"},
      {"conflicting senses draw no warning", "min\n x\nst\n c: x >= 0\nbounds\n 1 <= x >= 4\n -inf >= x <= +inf\nend\n",
       "min -\nx 1 [4,inf] C\nc: 1 x G 0\n"},
      {"a name first met in the bounds is a new column", "min\n x\nst\n c: x >= 0\nbounds\n y <= 4\nend\n",
       "min -\nx 1 [0,inf] C\ny 0 [0,4] C\nc: 1 x G 0\n"},
      {"types set only the letter; generals then semi-continuous make semi-integer",
       "min\n x + y + z + v\nst\n c: x >= 0\nbounds\n x <= 5\nbinaries\n x\n w\ngenerals\n y z\nsemi-continuous\n z v\n"
       "end\n",
       "min -\nx 1 [0,5] B\ny 1 [0,inf] I\nz 1 [0,inf] N\nv 1 [0,inf] S\nw 0 [0,inf] B\nc: 1 x G 0\n"},
      {"an integer section is the generals section", "min\n x\nst\n c: x >= 0\nint\n x\nend\n",
       "min -\nx 1 [0,inf] I\nc: 1 x G 0\n"},
      {"sets: weights as written, a set without members, default names",
       "min\n a + b\nst\n c: a + b >= 1\nsos\n S1:: a:0 b:0\n s9: S2:: b : -1 a:2.5\n\n S1::\nend\n",
       "min -\na 1 [0,inf] C\nb 1 [0,inf] C\nc: 1 a 1 b G 1\nsos s1 S1: a:0 b:0\nsos s9 S2: b:-1 a:2.5\nsos s3 S1:\n"},
      {"quadratic rows, indicators", "min\n x\nst\n q: x + [ x * y ] <= 4\n e: [ - y ^ 2 ] >= -1\n"
                                     " i1: b = 0 <- x + y <= 1\n b = 1 <-> >= 0\n plain: x + [ ] <= 2\nend\n",
       "min -\nx 1 [0,inf] C\ny 0 [0,inf] C\nb 0 [0,inf] C\nplain: 1 x L 2\nqc q: 1 x + 1 y*x L 4\n"
       "qc e: + -1 y*y G -1\nind i1: [b -2] 1 x 1 y L 1\nind i2: [b 3] G 0\n"},
      {"piecewise-linear: the argument column is numbered first",
       "min\n x\nst\n c: x >= 0\npwl\n p: v = u -1 (0, 0) (1,2)\n 0.5\n v = x\n 2 (0,1) -3\nend\n",
       "min -\nx 1 [0,inf] C\nu 0 [0,inf] C\nv 0 [0,inf] C\nc: 1 x G 0\npwl p: v = u -1 (0,0) (1,2) 0.5\n"
       "pwl p1: v = x 2 (0,1) -3\n"},
      {"nothing after the end is read", "min\n x\nst\n c: x >= 1\nend\n garbage \x01 [[ <= = \xff\n",
       "min -\nx 1 [0,inf] C\nc: 1 x G 1\n"},
      {"comments and blank lines before the objective", "\\ a model\n\n  \\ more\nmin x\nend",
       "min -\nx 1 [0,inf] C\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Parsed p;
    // A failed read leaves no image worth comparing, so this assertion ends the test with the
    // reader's messages; the checks below it let the remaining cases run.
    ASSERT_EQ(p.read(c.text), 0) << p.errors.all();
    EXPECT_EQ(p.text(), c.image);
    // Both channels must be silent: a construct that is accepted but draws a message fails here
    // even if its image is right.
    EXPECT_EQ(p.errors.all(), "");
    EXPECT_EQ(p.warnings.all(), "");
  }
}

// The parts a file does not use are handed over as null pointers, which code consuming the image
// has to test for. A bounds section alone does not create the type array, whereas one general
// column creates it for all columns, giving "CI".
TEST(LpParse, AllContinuousColumnsHandOverNoTypes) {
  Parsed p;
  ASSERT_EQ(p.read("min\n x + y\nst\n c: x + y >= 1\nbounds\n x <= 4\nend\n"), 0);
  EXPECT_EQ(p.im.ctype, nullptr);
  EXPECT_EQ(p.im.nnz, 2);
  EXPECT_EQ(p.im.usercuts, nullptr);
  EXPECT_EQ(p.im.lazycons, nullptr);
  EXPECT_EQ(p.im.indicators, nullptr);
  EXPECT_EQ(p.im.qconstrs, nullptr);
  EXPECT_EQ(p.im.npwl, 0);
  EXPECT_EQ(p.im.objname, nullptr);
  ASSERT_EQ(p.read("min\n x + y\nst\n c: x + y >= 1\ngeneral\n y\nend\n"), 0);
  ASSERT_NE(p.im.ctype, nullptr);
  // The letters are taken by count, one per column, because nothing here promises a terminator
  // after them.
  EXPECT_EQ(std::string(p.im.ctype, 2), "CI");
}

TEST(LpParse, SyntaxErrorsNameTheLineAndTheToken) {
  struct Case {
    const char *label;
    const char *text;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"no end", "min\n x\nst\n c: x >= 1\n", -VRNERR_LP_PARSE, "LP syntax error on line 5 near ''"},
      {"a constant before a term", "min\n obj: 3 + x\nend\n", -VRNERR_LP_PARSE, "LP syntax error on line 2 near '+'"},
      {"the halving closing in a row", "min\n x\nst\n c: [ x ^ 2 ] / 2 <= 1\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 4 near '] / 2 '"},
      {"a line break after the sense", "min\n x\nst\n c: x + y <=\n 3\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 5 near '\n'"},
      {"generals before binaries", "min\n x\nst\n c: x >= 1\ngenerals\n x\nbinaries\n x\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 7 near 'binaries'"},
      {"a second bounds section", "min\n x\nbounds\n x <= 1\nbounds\n x >= 0\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 5 near 'bounds'"},
      {"a keyword as a column", "min\n x + bin\nend\n", -VRNERR_LP_PARSE, "LP syntax error on line 2 near 'bin'"},
      {"free as a bound column", "min\n x\nbounds\n free <= 3\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 4 near 'free'"},
      {"data after the bounds keyword", "min\n x\nBounds x >= 1\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 3 near 'x'"},
      {"two names in a row", "min\n x y\nend\n", -VRNERR_LP_PARSE, "LP syntax error on line 2 near 'y'"},
      {"two numbers before a name", "min\n 2 3 x\nend\n", -VRNERR_LP_PARSE, "LP syntax error on line 2 near '3 x'"},
      {"a coefficient and its name on two lines", "min\n 2\n x\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 3 near 'x'"},
      // (The channel passes whole UTF-8 characters only: the lone byte of the
      // token does not show.)
      {"a non-ASCII name", "min\n gr\xc3\xb6\xc3\x9f" "e\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 2 near ''"},
      {"a lone sign is no number", "min\n x\nst\n c: x >= -\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 5 near 'end'"},
      {"a second row on the line", "min\n x\nst\n c: x >= 1 d: x <= 2\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 4 near '1 d'"},
      {"a divisor written 2.0", "min\n obj: [ x ^ 2 ] / 2.0\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 2 near '.0'"},
      {"the bracket before the terms", "min\n obj: [ x ^ 2 ] / 2 + x\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 2 near 'x'"},
      {"an indicator head with a coefficient", "min\n x\nst\n 2 b = 1 -> x <= 1\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 4 near '-'"},
      {"a label on a bound", "min\n x\nbounds\n b1: x <= 1\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 4 near 'b1: '"},
      {"minus infinity written apart", "min\n x\nbounds\n - inf <= x\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 4 near 'inf'"},
      {"a signed breakpoint", "min\n x\npwl\n y = x 0 (0,-1) 1\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 4 near '(0,'"},
      {"a definition without breakpoints", "min\n x\npwl\n y = x 0 1\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 4 near '1'"},
      {"an out-of-range coefficient", "min\n 1e400 x\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 2 near '1e400 x'"},
      {"an out-of-range right-hand side", "min\n x\nst\n c: x >= 1e999\nend\n", -VRNERR_LP_PARSE,
       "LP syntax error on line 4 near '1e999'"},
      {"text before the objective", "x\nmin\n x\nend\n", -VRNERR_LP_PARSE, "LP syntax error on line 1 near 'x'"},
      {"an indicator under user cuts", "min\n x\nuser cuts\n u: x >= 1\n b = 1 -> x <= 2\nend\n",
       -VRNERR_BAD_INDCONSTR, "Line 5: Illegal indicator constraint"},
      {"an indicator under lazy constraints, blank lines after it",
       "min\n x\nlazy constraints\n b = 0 -> x <= 2\n\n\nend\n", -VRNERR_BAD_INDCONSTR,
       "Line 4: Illegal indicator constraint"},
      {"a quadratic user cut", "min\n x\nuser cuts\n\n u: [ x ^ 2 ] <= 2\nend\n", -VRNERR_QUAD_IN_ROW,
       "Line 5: Illegal quadratic term in a constraint"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Parsed p;
    EXPECT_EQ(p.read(c.text), c.status);
    // The read returns the code with a minus sign, while the message carries it without one. The
    // comparison with the whole channel also proves that exactly one message is printed.
    const std::string code = std::to_string(-c.status);
    EXPECT_EQ(p.errors.all(), "VIRNO Error  " + code + ": " + c.message + ".\n");
    EXPECT_EQ(p.warnings.all(), "");
    // A failed read must leave the image empty, even when columns had been collected before the
    // error was met.
    EXPECT_EQ(p.im.ncols, 0);
    EXPECT_EQ(p.im.obj, nullptr);
  }
}

TEST(LpParse, ReadLimitsArgumentsAndStreamFailures) {
  Parsed p;
  VRNENVptr api = reinterpret_cast<VRNENVptr>(p.env.env);
  // Setting the parameter to 1073741824 succeeds; it is the read, even of this one-column file,
  // that refuses the limit.
  EXPECT_EQ(VRNsetintparam(api, VRN_PARAM_COLREADLIM, 1 << 30), 0);
  EXPECT_EQ(p.read("min\n x\nend\n"), VRNERR_LIMITS_TOO_BIG);
  // The limits are first capacities only, even at their smallest.
  EXPECT_EQ(VRNsetintparam(api, VRN_PARAM_COLREADLIM, 0), 0);
  EXPECT_EQ(VRNsetintparam(api, VRN_PARAM_ROWREADLIM, 0), 0);
  EXPECT_EQ(VRNsetlongparam(api, VRN_PARAM_NZREADLIM, 0), 0);
  std::string text = "min\n x0\nst\n";
  // Row k uses columns k and k + 1, so 300 rows give 301 columns and 600 nonzeros, and the 150
  // sets below give 300 members. Starting from limits of 0, the tables for these have to grow
  // repeatedly. The rows have no labels, so the last one, at index 299, is named c300.
  for (int k = 0; k < 300; ++k) text += " x" + std::to_string(k) + " + x" + std::to_string(k + 1) + " >= 1\n";
  text += "sos\n";
  for (int k = 0; k < 150; ++k) text += " S1:: x" + std::to_string(k) + ":1 x" + std::to_string(k + 1) + ":2\n";
  ASSERT_EQ(p.read(text + "end\n"), 0) << p.errors.all();
  EXPECT_EQ(p.im.nrows, 300);
  EXPECT_EQ(p.im.ncols, 301);
  EXPECT_EQ(p.im.nnz, 600);
  EXPECT_EQ(p.im.nsos, 150);
  EXPECT_EQ(p.im.nsosnz, 300);
  EXPECT_STREQ(p.im.rowname[299], "c300");
  const std::string small = "min\n x\nend\n";
  IoStream *s = memory_stream(p.env, small);
  // One argument is missing in each of these three calls, in turn the image, the environment and
  // the stream, so each status belongs to one check.
  EXPECT_EQ(lpf_read_file_parsed(p.env, "t.lp", s, nullptr), VRNERR_NULL_POINTER);
  EXPECT_EQ(lpf_read_file_parsed(nullptr, "t.lp", s, &p.im), VRNERR_NO_ENVIRONMENT);
  EXPECT_EQ(lpf_read_file_parsed(p.env, "t.lp", nullptr, &p.im), VRNERR_NULL_POINTER);
  io_close_stream(nullptr, &s);

  // Compressed data cut short: the stream fails in the middle of the file and
  // its status comes back without a syntax message.
  std::string big = "min\n x0\nst\n";
  // The text comes to about four megabytes, so that half of its compressed form still expands to
  // many complete rows and the failure falls well inside the constraints section.
  for (int k = 0; k < 150000; ++k) big += " r" + std::to_string(k) + ": x" + std::to_string(k) + " + 2 y >= 1\n";
  z_stream zs{};
  // A window setting of 31 is 15 + 16 in zlib's convention: the largest window with a gzip header
  // and trailer, which matches the IO_COMPRESS_GZIP given to the stream below.
  ASSERT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The output is sized from zlib's own upper bound, so a single deflate call can finish the
  // stream. The bound is asked for after the initialisation, because it depends on the settings
  // made there.
  std::string gz(deflateBound(&zs, big.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef *>(big.data());
  zs.avail_in = static_cast<uInt>(big.size());
  zs.next_out = reinterpret_cast<Bytef *>(gz.data());
  zs.avail_out = static_cast<uInt>(gz.size());
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // Dropping the second half removes the end of the compressed data along with the trailer. The
  // total is read before deflateEnd closes the zlib state.
  gz.resize(zs.total_out / 2);
  deflateEnd(&zs);
  IoStream *cut = nullptr;
  ASSERT_EQ(io_open_stream(nullptr, p.env, nullptr, gz.data(), nullptr, nullptr, nullptr, "rb", nullptr,
                           static_cast<int64_t>(gz.size()), nullptr, IO_NO_ENCODING, IO_COMPRESS_GZIP, &cut),
            0);
  p.errors.lines.clear();
  io_free_problem_image(p.env, &p.im);   // the reader fills an empty image
  // To the parser a failing stream could look like a file without "end". The stream's own status
  // has to win, which is why it is expected with its positive sign and with an empty error
  // channel.
  EXPECT_EQ(lpf_read_file_parsed(p.env, "t.lp", cut, &p.im), VRNERR_FILE_IO);
  io_close_stream(nullptr, &cut);
  EXPECT_EQ(p.errors.all(), "");
  EXPECT_EQ(p.im.ncols, 0);
}

// An allocator that counts the blocks outstanding, over the environment's.
struct CountingAllocator {
  // This member must stay first: the callbacks receive a pointer to it and cast that back to the
  // whole object, which the assertion after the struct secures.
  Allocator base;
  Allocator *parent;
  int64_t live = 0;
  int64_t budget = -1;   // allocations left before all fail; negative: no limit
  explicit CountingAllocator(Allocator *p) : parent(p) {
    // The initialiser is positional and stores the address of base as the self pointer. An object
    // that was copied or moved would keep the old address, so counted_read uses it in place.
    base = Allocator{&base, alloc, calloc, aligned, realloc, release, {0}};
  }
  static CountingAllocator *of(Allocator *a) { return reinterpret_cast<CountingAllocator *>(a); }
  // A budget of 2 lets two allocations through and fails the third and all later ones; it never
  // recovers, as memory that has run out would not. A negative budget is left untouched and never
  // refuses.
  static bool take(Allocator *a) {
    CountingAllocator *c = of(a);
    if (c->budget == 0) return false;
    if (c->budget > 0) --c->budget;
    return true;
  }
  static void *alloc(Allocator *a, size_t n) {
    void *b = take(a) ? of(a)->parent->alloc(of(a)->parent->self, n) : nullptr;
    if (b) ++of(a)->live;
    return b;
  }
  static void *calloc(Allocator *a, size_t c, size_t s) {
    void *b = take(a) ? of(a)->parent->calloc(of(a)->parent->self, c, s) : nullptr;
    if (b) ++of(a)->live;
    return b;
  }
  static void *aligned(Allocator *a, size_t al, size_t n) {
    void *b = take(a) ? of(a)->parent->aligned_alloc(of(a)->parent->self, al, n) : nullptr;
    if (b) ++of(a)->live;
    return b;
  }
  static void *realloc(Allocator *a, void *p, size_t n) {
    // Growing from null is a new block and is counted by alloc. Resizing an existing block uses up
    // budget but leaves the count alone, since one block stays one block, and when it is refused
    // the old block still belongs to the caller.
    if (!p) return alloc(a, n);
    return take(a) ? of(a)->parent->realloc(of(a)->parent->self, p, n) : nullptr;
  }
  static void release(Allocator *a, void *p) {
    // Releasing null must not lower the count, or it would hide a block that was really left
    // behind.
    if (!p) return;
    --of(a)->live;
    of(a)->parent->free(of(a)->parent->self, p);
  }
};
static_assert(offsetof(CountingAllocator, base) == 0);

// Reads with the environment's allocator counted (and failing after the
// budget); the image is freed before the count is taken.
struct CountedRead {
  int status;
  int64_t live;            // blocks left behind
  std::string errors;
  std::string image;
};
CountedRead counted_read(const std::string &text, int64_t budget) {
  Parsed p;
  CountingAllocator counter(p.env->allocator);
  counter.budget = budget;
  Allocator *own = p.env->allocator;
  // The stream is opened before the allocators are exchanged, so its opening neither uses the
  // budget nor adds to the count. It is closed after the original allocator is back for the same
  // reason.
  IoStream *s = memory_stream(p.env, text);
  p.env->allocator = &counter.base;
  CountedRead r{};
  r.status = lpf_read_file_parsed(p.env, "t.lp", s, &p.im);
  // The text has to be made before the image is freed on the next line; after a failed read it
  // stays empty.
  if (r.status == 0) r.image = image_text(p.im);
  // The image must be freed while the counting allocator is still installed, so that its blocks
  // are taken off the count. The original allocator has to be restored before the function ends,
  // because the counter is destroyed before p, whose destructor still uses the environment.
  io_free_problem_image(p.env, &p.im);
  p.env->allocator = own;
  io_close_stream(nullptr, &s);
  r.live = counter.live;
  r.errors = p.errors.all();
  return r;
}

TEST(LpParse, FailedParsesLeaveNothingBehind) {
  // A syntax error deep inside each part of a file: every token text, node,
  // stack block and table is freed.
  const char *texts[] = {
      "min\n obj: x + 2 y - [ x * y + z ^ 2 ] / 2 + 3\nst\n c: x + y + q >= 1 junk\nend\n",
      "min\n x\nst\n c: x >= 1\n i: b = 1 -> x + y <= 2\n q: x + [ x * y ] <=\nend\n",
      "min\n x\nbounds\n 0 <= x <= 3\n y free\nbinaries\n b\nsos\n S1:: x:1 y:2\n S2:: b:1 y:\nend\n",
      "min\n x\npwl\n p: y = x 0 (0, 0) (1, 1) 1\n y = x 1 (0,0) (2, ) 1\nend\n",
      "min\n obj: x + [ x * y + z ^ 2",
  };
  for (const char *t : texts) {
    SCOPED_TRACE(t);
    CountedRead r = counted_read(t, -1);
    // This guards the texts themselves: one that parsed successfully would make the count below it
    // say nothing about the error paths.
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.live, 0);
  }
}

TEST(LpParse, NamesOfAnyLengthAndTheBoundedFieldsOfPiecewiseLinearDefinitions) {
  // The reader keeps names whole, however long; a piecewise-linear
  // definition hands its name and its two columns' names over in fields of
  // 255 bytes, so a longer one refuses the file as an ill-defined function,
  // leaving nothing behind.
  const std::string n255(255, 'n'), n256(256, 'n'), n300(300, 'w');
  {
    Parsed p;
    ASSERT_EQ(p.read("min\n " + n300 + "\nst\n " + n300 + ": " + n300 + " >= 1\nend\n"), 0) << p.errors.all();
    EXPECT_EQ(p.text(), "min -\n" + n300 + " 1 [0,inf] C\n" + n300 + ": 1 " + n300 + " G 1\n");
  }
  {
    Parsed p;
    ASSERT_EQ(p.read("min\n x\nst\n c: x >= 0\npwl\n " + n255 + ": " + n255 + " = x 1 (0,0) 2\nend\n"), 0)
        << p.errors.all();
    EXPECT_EQ(p.text(), "min -\nx 1 [0,inf] C\n" + n255 + " 0 [0,inf] C\nc: 1 x G 0\npwl " + n255 + ": " + n255 +
                            " = x 1 (0,0) 2\n");
  }
  // The first three texts put 256 bytes into one field each: the definition's name, its result
  // column and its argument column. The fourth fails at its third definition, so the two already
  // accepted must be released as well.
  const std::string refused[] = {
      "min\n x\nst\n c: x >= 0\npwl\n " + n256 + ": y = x 1 (0,0) 2\nend\n",
      "min\n x\nst\n c: x >= 0\npwl\n p: " + n256 + " = x 1 (0,0) 2\nend\n",
      "min\n " + n256 + "\nst\n c: " + n256 + " >= 0\npwl\n p: y = " + n256 + " 1 (0,0) 2\nend\n",
      "min\n x\nst\n c: x >= 0\npwl\n p: y = x 1 (0,0) 2\n p2: z = x 0 (1,1) 0\n " + n300 +
          ": y = z 1 (0,0) 2\nend\n",
  };
  for (const std::string &t : refused) {
    SCOPED_TRACE(t.substr(0, 60));
    CountedRead r = counted_read(t, -1);
    EXPECT_EQ(r.status, VRNERR_ILL_DEFINED_PWL) << r.errors;
    EXPECT_EQ(r.live, 0);
    // CountedRead gives back no image after a failure, so the text is read a second time to look
    // at the fields directly.
    Parsed p;
    EXPECT_EQ(p.read(t), VRNERR_ILL_DEFINED_PWL);
    EXPECT_EQ(p.im.ncols, 0);
    EXPECT_EQ(p.im.npwl, 0);
    EXPECT_EQ(p.im.pwl, nullptr);
  }
}

TEST(LpParse, OutOfMemoryAtEveryStep) {
  // A file with every construct and a name longer than the scanner's first
  // buffer: each allocation in turn fails; the read gives 1001 (after the
  // fatal-error line when the scanner's buffer could not grow) and leaves
  // nothing behind, until the budget suffices and the image is the full one.
  std::string longname(20000, 'n');
  std::string text = "min\n obj: x + 2 y - [ x * y + z ^ 2 ] / 2 + 3\nst\n c: x + y + " + longname +
                     " >= 1\n i: b = 1 -> x + y <= 2\n q: x + [ x * y ] <= 4\nlazy constraints\n x <= 9\n"
                     "user cuts\n x >= 1\nbounds\n 0 <= x <= 3\n y free\nbinaries\n b\nsos\n S1:: x:1 y:2\n"
                     "pwl\n p: y = x 0 (0, 0) (1, 1) 1\nend\n";
  // The unlimited read supplies the reference image and shows that the file is valid, so the
  // failures in the loop below come from the budget alone.
  CountedRead full = counted_read(text, -1);
  ASSERT_EQ(full.status, 0) << full.errors;
  EXPECT_EQ(full.live, 0);
  bool fatal_seen = false, succeeded = false;
  // With budget b the first b allocations succeed and the next one fails, so the loop moves the
  // failure one allocation further each round and stops at the first full success. The limit of
  // 2000 turns a reader that never succeeds into a failed expectation instead of an endless loop.
  for (int64_t budget = 0; budget < 2000 && !succeeded; ++budget) {
    CountedRead r = counted_read(text, budget);
    EXPECT_EQ(r.live, 0) << "budget " << budget;
    if (r.status == 0) {
      succeeded = true;
      EXPECT_EQ(r.image, full.image);
      // A success at a very small budget would mean that the reader is not allocating through the
      // counted allocator, and the loop would then have tested hardly anything.
      EXPECT_GT(budget, 30);
      continue;
    }
    EXPECT_EQ(r.status, VRNERR_NO_MEMORY) << "budget " << budget << ": " << r.errors;
    // This message is expected in some rounds and not in others: it belongs to the growth of the
    // scanner's buffer, which the name of 20000 bytes forces. It is therefore collected over the
    // loop and checked once at the end.
    if (has(r.errors, "Fatal error in LP reader: '")) fatal_seen = true;
    EXPECT_FALSE(has(r.errors, "flex")) << r.errors;
    // Running out of memory must not be reported as a mistake in the file, even when it interrupts
    // the parser in the middle of a construct.
    EXPECT_FALSE(has(r.errors, "syntax error")) << r.errors;
  }
  EXPECT_TRUE(succeeded);
  EXPECT_TRUE(fatal_seen);
}

}  // namespace
