// Solution and MIP-start XML: the writer's bytes on a small LP against a file
// written by hand, escaping of names that hold XML's special characters and
// control characters, the readers on a table of malformed and odd inputs
// (status, message with its line, nothing loaded), the warning cap, the write
// level filters, and the MIP-start reader's defaults.
#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/api.h"
#include "../files/file_session.h"
#include "../qcp/qcp_fixtures.h"
#include "io/io.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"
#include "xml/xml.h"

namespace {

using vtest::has;

struct Session : vtest::FileSession {
  Environment *engine() const { return api_resolve(env); }
  std::string errs() const { return all(errors); }
  std::string warns() const { return all(warnings); }
};

// min x + y  s.t.  r1: x >= 1,  r2: y >= 2,  x, y >= 0.
void load_two(Session &s, VRNLPptr lp) {
  const char *cn[] = {"x", "y"};
  const char *rn[] = {"r1", "r2"};
  const double obj[] = {1, 1}, rhs[] = {1, 2}, lb[] = {0, 0}, ub[] = {1e20, 1e20}, val[] = {1, 1};
  const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 1};
  ASSERT_EQ(VRNcopylpwnames(s.env, lp, 2, 2, 1, obj, rhs, "GG", beg, cnt, ind, val, lb, ub, nullptr,
                            cn, rn),
            0);
}

std::string write_solution(Session &s, VRNLPptr lp) {
  vrniodevice *dev = nullptr;
  EXPECT_EQ(iodev_open_memory(nullptr, 0, IODEV_MODE_WRITE, &dev), 0);
  EXPECT_EQ(VRNEsolwritedev(s.env, lp, "w.sol", dev), 0) << s.errs();
  std::string text(static_cast<const char *>(iodev_memory_data(dev)), iodev_memory_length(dev));
  iodev_close(&dev);
  return text;
}

std::string g17(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// Whether expat reads the text as one well-formed document.
bool well_formed(const std::string &text) {
  XML_Parser p = XML_ParserCreate(nullptr);
  const bool ok = XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok;
}

// The arrays a solution read hands out (null when it handed none out).
struct ReadBack {
  int status = -1;
  int *cstat = nullptr, *rstat = nullptr;
  double *x = nullptr, *slack = nullptr, *dj = nullptr, *pi = nullptr;
  Environment *env = nullptr;
  ~ReadBack() {
    if (!env) return;
    mem_free(env->allocator, &cstat);
    mem_free(env->allocator, &rstat);
    mem_free(env->allocator, &x);
    mem_free(env->allocator, &slack);
    mem_free(env->allocator, &dj);
    mem_free(env->allocator, &pi);
  }
};

void read_text(Environment *env, const std::string &text, int n, int m, const char *const *cn, const char *const *rn,
               ReadBack *r) {
  r->env = env;
  IoStream *s = nullptr;
  ASSERT_EQ(io_open_stream(env->allocator, env, nullptr, text.data(), nullptr, nullptr, nullptr, "rb", nullptr,
                           static_cast<int64_t>(text.size()), nullptr, IO_NO_ENCODING, IO_COMPRESS_AUTO, &s),
            0);
  r->status = xml_read_solution(env, s, n, m, cn, rn, &r->cstat, &r->rstat, &r->x, &r->slack, &r->dj, &r->pi);
  io_close_stream(env->allocator, &s);
}

}  // namespace

// The dual simplex's solution of the 2x2 LP written at level 0: declaration,
// header with the iteration count, the eleven simplex quality attributes, rows
// with status, slack and dual, columns with status, value and reduced cost.
TEST(SolutionXml, SmallLpMatchesTheHandWrittenFile) {
  Session s;
  VRNsetintparam(s.env, VRN_PARAM_PREIND, 0);
  load_two(s, s.lp);
  ASSERT_EQ(VRNchgprobname(s.env, s.lp, "two"), 0);
  ASSERT_EQ(VRNdualopt(s.env, s.lp), 0);
  ASSERT_EQ(VRNgetstat(s.env, s.lp), 1);
  char stat[512];
  ASSERT_NE(VRNgetstatstring(s.env, 1, stat), nullptr);
  double kappa = 0;
  const bool has_kappa = VRNgetdblquality(s.env, s.lp, &kappa, VRN_KAPPA) == 0;
  std::string expected =
      "<?xml version = \"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<VIRNOSolution version=\"1.2\">\n"
      " <header\n"
      "   problemName=\"two\"\n"
      "   objectiveValue=\"3\"\n"
      "   solutionTypeValue=\"1\"\n"
      "   solutionTypeString=\"basic\"\n"
      "   solutionStatusValue=\"1\"\n"
      "   solutionStatusString=\"" + std::string(stat) + "\"\n"
      "   solutionMethodString=\"dual\"\n"
      "   primalFeasible=\"1\"\n"
      "   dualFeasible=\"1\"\n"
      "   simplexIterations=\"" + std::to_string(VRNgetitcnt(s.env, s.lp)) + "\"\n"
      "   writeLevel=\"1\"/>\n"
      " <quality\n"
      "   epRHS=\"9.9999999999999995e-07\"\n"
      "   epOpt=\"9.9999999999999995e-07\"\n"
      "   maxPrimalInfeas=\"0\"\n"
      "   maxDualInfeas=\"0\"\n"
      "   maxPrimalResidual=\"0\"\n"
      "   maxDualResidual=\"0\"\n"
      "   maxX=\"2\"\n"
      "   maxPi=\"1\"\n"
      "   maxSlack=\"0\"\n"
      "   maxRedCost=\"0\"" +
      (has_kappa ? "\n   kappa=\"" + g17(kappa) + "\"" : std::string()) +
      "/>\n"
      " <linearConstraints>\n"
      "  <constraint name=\"r1\" index=\"0\" status=\"LL\" slack=\"0\" dual=\"1\"/>\n"
      "  <constraint name=\"r2\" index=\"1\" status=\"LL\" slack=\"0\" dual=\"1\"/>\n"
      " </linearConstraints>\n"
      " <variables>\n"
      "  <variable name=\"x\" index=\"0\" status=\"BS\" value=\"1\" reducedCost=\"0\"/>\n"
      "  <variable name=\"y\" index=\"1\" status=\"BS\" value=\"2\" reducedCost=\"0\"/>\n"
      " </variables>\n"
      "</VIRNOSolution>\n";
  const std::string first = write_solution(s, s.lp);
  EXPECT_EQ(first, expected);
  EXPECT_EQ(write_solution(s, s.lp), first) << "two writes differ";
}

// Level 3 keeps the rows with a nonzero dual and the columns with a nonzero
// value; the reader then hands back values and duals only.
TEST(SolutionXml, NonzeroLevelFiltersAndReadsBackValuesAndDuals) {
  Session s;
  VRNsetintparam(s.env, VRN_PARAM_PREIND, 0);
  // min x + 0 y  s.t.  r1: x >= 1,  r2: y <= 5 (dual 0);  y stays at 0.
  const char *cn[] = {"x", "y"};
  const char *rn[] = {"r1", "r2"};
  const double obj[] = {1, 0}, rhs[] = {1, 5}, lb[] = {0, 0}, ub[] = {1e20, 1e20}, val[] = {1, 1};
  const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 1};
  ASSERT_EQ(VRNcopylpwnames(s.env, s.lp, 2, 2, 1, obj, rhs, "GL", beg, cnt, ind, val, lb, ub, nullptr,
                            cn, rn),
            0);
  ASSERT_EQ(VRNdualopt(s.env, s.lp), 0);
  ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_WRITELEVEL, 3), 0);
  const std::string text = write_solution(s, s.lp);
  EXPECT_TRUE(has(text, "writeLevel=\"3\"")) << text;
  EXPECT_TRUE(has(text, "name=\"r1\"")) << text;
  EXPECT_FALSE(has(text, "name=\"r2\"")) << text;
  EXPECT_TRUE(has(text, "name=\"x\"")) << text;
  EXPECT_FALSE(has(text, "name=\"y\"")) << text;
  EXPECT_TRUE(has(text, "reducedCost=")) << "status and reduced cost stay on the columns written";
  ReadBack r;
  read_text(s.engine(), text, 2, 2, cn, rn, &r);
  ASSERT_EQ(r.status, 0) << s.errs();
  ASSERT_NE(r.x, nullptr);
  EXPECT_EQ(r.x[0], 1.0);
  EXPECT_EQ(r.x[1], 0.0);
  ASSERT_NE(r.pi, nullptr);
  EXPECT_EQ(r.pi[0], 1.0);
  EXPECT_EQ(r.cstat, nullptr) << "a partial file hands back no basis";
  EXPECT_EQ(r.slack, nullptr);
  EXPECT_EQ(r.dj, nullptr);
}

// Names holding & < > " ' and a tab stay well-formed and read back by name;
// the cut after 255 bytes never splits a UTF-8 character; a name holding a
// control character XML cannot carry is left out, the index stays.
TEST(SolutionXml, NamesAreEscapedCutAtACharacterAndLeftOutWhenXmlCannotCarryThem) {
  struct Case {
    std::string name, escaped;
    int ok;
  };
  const std::string a254(254, 'a');
  const std::vector<Case> cases = {
      {"a<b&c", "a&lt;b&amp;c", 1},
      {"q\"'>", "q&quot;&apos;&gt;", 1},
      {"t\tl\nc\r", "t&#9;l&#10;c&#13;", 1},
      {std::string(300, 'z'), std::string(255, 'z'), 1},
      {a254 + "&", a254 + "&amp;", 1},
      {a254 + "\xC3\xA9" + "tail", a254 + "\xC3\xA9", 1},
      {"bell\x07", "", 0},
      {"broken\xC3", "", 0},
  };
  char out[XML_LINE_BUFFER];
  for (const Case &c : cases) {
    EXPECT_EQ(xml_escape_name(c.name.c_str(), out), c.ok) << c.name;
    EXPECT_EQ(std::string(out), c.escaped) << c.name;
    EXPECT_LE(std::strlen(out), 260u);
  }

  Session s;
  VRNsetintparam(s.env, VRN_PARAM_PREIND, 0);
  load_two(s, s.lp);
  const int idx[] = {0, 1};
  const char *cn[] = {"a<b&c>", "q\"'y"};
  ASSERT_EQ(VRNchgname(s.env, s.lp, 'c', 0, cn[0]), 0);
  ASSERT_EQ(VRNchgname(s.env, s.lp, 'c', 1, cn[1]), 0);
  (void)idx;
  const int named = VRNchgprobname(s.env, s.lp, "tab\there");
  ASSERT_EQ(VRNdualopt(s.env, s.lp), 0);
  const std::string text = write_solution(s, s.lp);
  EXPECT_TRUE(well_formed(text)) << text;
  EXPECT_TRUE(has(text, "name=\"a&lt;b&amp;c&gt;\"")) << text;
  if (named == 0) {
    EXPECT_TRUE(has(text, "problemName=\"tab&#9;here\"")) << text;
  }
  const char *rn[] = {"r1", "r2"};
  ReadBack r;
  read_text(s.engine(), text, 2, 2, cn, rn, &r);
  ASSERT_EQ(r.status, 0) << s.errs();
  ASSERT_NE(r.x, nullptr);
  EXPECT_EQ(r.x[0], 1.0);
  EXPECT_EQ(r.x[1], 2.0);
  EXPECT_EQ(s.warns(), "") << "every name was found";
}

// The writer's failures: no solution, a file that cannot be created (one
// printed line), a pool index at the pool's count, and a NaN under data
// checking (complete file, 1650 at the close).
TEST(SolutionXml, WriterFailuresGiveTheirStatuses) {
  Session s;
  load_two(s, s.lp);
  EXPECT_EQ(VRNsolwrite(s.env, s.lp, "never.sol"), 1217);
  ASSERT_EQ(VRNdualopt(s.env, s.lp), 0);
  s.errors.clear();
  EXPECT_EQ(VRNsolwrite(s.env, s.lp, "/no/such/dir/x.sol"), 1422);
  EXPECT_EQ(s.errors.size(), 1u) << s.errs();
  EXPECT_EQ(VRNsolwritesolnpool(s.env, s.lp, 0, "pool.sol"), 1200);
  EXPECT_EQ(VRNsolwrite(s.env, s.lp, ""), 1421);

  Environment *env = s.engine();
  ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_DATACHECK, 1), 0);
  const std::string path = ::testing::TempDir() + "nan.sol";
  const double x[] = {std::nan(""), 1.0};
  EXPECT_EQ(xml_write_given_solution(env, s.lp, path.c_str(), x), 1650);
  const std::string text = vtest::slurp(path);
  EXPECT_TRUE(has(text, "</VIRNOSolution>\n")) << text;
  EXPECT_TRUE(has(text, "value=\"NaN\"")) << text;
  std::remove(path.c_str());
}

// Malformed and odd solution files through the buffer driver: the status,
// the message with its line, and nothing loaded into the problem on failure.
TEST(SolutionXml, MalformedInputsGiveTheirStatusesAndLoadNothing) {
  struct Case {
    const char *what;
    std::string text;
    int status;
    std::string error;    // part of the error text, or ""
    std::string warning;  // part of the warning text, or ""
  };
  const std::string head = "<?xml version=\"1.0\"?>\n<VIRNOSolution>\n<variables>\n";
  const std::string tail = "</variables>\n</VIRNOSolution>\n";
  const std::string bomb =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE s [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n"
      "]>\n<VIRNOSolution><variables><variable name=\"&f;\" value=\"1\"/></variables></VIRNOSolution>\n";
  const std::vector<Case> cases = {
      {"unclosed", head + "<variable name=\"x\" value=\"1\"/>\n", 1425, "XML parsing error at line 5:", ""},
      {"mismatched", "<a>\n</b>\n", 1425, "XML parsing error at line 2: mismatched tag", ""},
      {"empty", "", 1425, "XML parsing error at line 1: no element found", ""},
      {"marker", head + "<variable name=\"x\" status=\"XX\" value=\"1\"/>\n" + tail, 1551,
       "Line 4: Unrecognized basis marker 'XX'", ""},
      {"first failure kept", head + "<variable name=\"x\" status=\"QQ\" value=\"1\"/>\n<variable name=\"y\" value=\"2\"/>\n" + tail,
       1551, "Unrecognized basis marker 'QQ'", ""},
      {"number", head + "<variable name=\"x\" value=\"1..5\"/>\n" + tail, 1434, "Line 4: Couldn't convert '1..5'", ""},
      {"index text", "<VIRNOSolution><variables>\n<variable index=\"one\" value=\"1\"/>\n" + tail, 1434,
       "Line 2: Couldn't convert 'one'", ""},
      {"amplification", bomb, 1425, "XML parsing error at line", ""},
      {"unknown name", head + "<variable name=\"nope\" value=\"1\"/>\n" + tail, 0, "",
       "Warning, line 4: 'nope' is not a variable."},
      {"constraint index", "<VIRNOSolution><linearConstraints>\n<constraint index=\"7\" slack=\"1\"/>\n"
                           "</linearConstraints></VIRNOSolution>",
       0, "", "Warning, line 2: Constraint index '7' out of range."},
      {"two solutions", "<VIRNOSolutions><VIRNOSolution/><VIRNOSolution/></VIRNOSolutions>", 0, "",
       "Warning: more than one solution read, only first one processed."},
  };
  for (const Case &c : cases) {
    Session s;
    VRNLPptr lp = s.lp;
    load_two(s, lp);
    s.errors.clear();
    s.warnings.clear();
    EXPECT_EQ(VRNEreadcopysol(s.env, lp, "b", c.text.data(), static_cast<VRNLONG>(c.text.size())), c.status)
        << c.what;
    if (!c.error.empty()) {
      EXPECT_TRUE(has(s.errs(), c.error)) << c.what << ": " << s.errs();
    }
    if (!c.warning.empty()) {
      EXPECT_TRUE(has(s.warns(), c.warning)) << c.what << ": " << s.warns();
    }
    if (c.status) {
      EXPECT_EQ(lp_has_start_record(lp), 0) << c.what << ": a failed read loaded a start";
    }
  }
}

// 25 unknown names: 20 warnings, then the count of those not printed.
TEST(SolutionXml, WarningsStopAtTwentyAndCountTheRest) {
  Session s;
  load_two(s, s.lp);
  std::string text = "<VIRNOSolution><variables>\n";
  for (int k = 0; k < 25; ++k) text += "<variable name=\"u" + std::to_string(k) + "\" value=\"1\"/>\n";
  text += "<variable name=\"x\" value=\"4\"/>\n</variables></VIRNOSolution>\n";
  s.warnings.clear();
  EXPECT_EQ(VRNEreadcopysol(s.env, s.lp, "b", text.data(), static_cast<VRNLONG>(text.size())), 0);
  int printed = 0;
  for (const std::string &w : s.warnings) printed += has(w, "is not a variable.");
  EXPECT_EQ(printed, 20);
  EXPECT_TRUE(has(s.warns(), "5 warnings not printed.\n")) << s.warns();
}

// Statuses go out only when every element carried one; values by index load
// when the file has no names; a repeated entry warns and the later one wins.
TEST(SolutionXml, ReaderHandsOutWhatItRead) {
  Session s;
  Environment *env = s.engine();
  const char *cn[] = {"x", "y"};
  const char *rn[] = {"r1", "r2"};
  {
    ReadBack r;
    read_text(env,
              "<VIRNOSolution><variables><variable index=\"1\" status=\"BS\" value=\"2.5\"/>"
              "<variable index=\"0\" value=\"3\"/></variables></VIRNOSolution>",
              2, 2, nullptr, nullptr, &r);
    ASSERT_EQ(r.status, 0);
    ASSERT_NE(r.x, nullptr);
    EXPECT_EQ(r.x[0], 3.0);
    EXPECT_EQ(r.x[1], 2.5);
    EXPECT_EQ(r.cstat, nullptr) << "one element carried no status";
    EXPECT_EQ(r.rstat, nullptr);
  }
  {
    ReadBack r;
    s.warnings.clear();
    read_text(env,
              "<VIRNOSolution><variables>\n<variable name=\"y\" index=\"0\" status=\"UL\" value=\"1\"/>\n"
              "<variable name=\"y\" status=\"BS\" value=\"7\" reducedCost=\"-0\"/>\n</variables>"
              "<linearConstraints><constraint name=\"r2\" status=\"LL\" slack=\"0.5\" dual=\"1e-300\"/>"
              "</linearConstraints></VIRNOSolution>",
              2, 2, cn, rn, &r);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(has(s.warns(), "Warning, line 3: repeated entry for 'y'.")) << s.warns();
    ASSERT_NE(r.x, nullptr);
    EXPECT_EQ(r.x[0], 0.0);
    EXPECT_EQ(r.x[1], 7.0);
    ASSERT_NE(r.cstat, nullptr);
    EXPECT_EQ(r.cstat[1], VRN_BASIC);
    EXPECT_EQ(r.cstat[0], 0);
    EXPECT_EQ(r.rstat[1], VRN_AT_LOWER);
    ASSERT_NE(r.dj, nullptr);
    EXPECT_TRUE(std::signbit(r.dj[1]));
    ASSERT_NE(r.pi, nullptr);
    EXPECT_EQ(r.pi[1], 1e-300);
    EXPECT_EQ(r.slack[1], 0.5);
  }
}

// The MIP-start reader: defaults of a header without attributes, a variable
// without a value, a repeated column, the header that must come first.
TEST(MipStartXml, ReaderKeepsEveryStartWithItsDefaults) {
  Session s;
  Environment *env = s.engine();
  const char *cn[] = {"a", "b", "c"};
  struct Out {
    Environment *env;
    int start_cap = 1;
    int64_t entry_cap = 1;
    int64_t *beg;
    int *ind, *eff, *lev;
    double *val;
    char **names = nullptr;
    char *buf = nullptr;
    int nstarts = 0, nnames = 0;
    int64_t nentries = 0;
    explicit Out(Environment *e) : env(e) {
      beg = mem_alloc_n<int64_t>(e, 1);
      ind = mem_alloc_n<int>(e, 1);
      eff = mem_alloc_n<int>(e, 1);
      lev = mem_alloc_n<int>(e, 1);
      val = mem_alloc_n<double>(e, 1);
    }
    ~Out() {
      mem_free(env->allocator, &beg);
      mem_free(env->allocator, &ind);
      mem_free(env->allocator, &eff);
      mem_free(env->allocator, &lev);
      mem_free(env->allocator, &val);
      mem_free(env->allocator, &names);
      mem_free(env->allocator, &buf);
    }
    int read(const std::string &text) {
      IoStream *st = nullptr;
      EXPECT_EQ(io_open_stream(env->allocator, env, nullptr, text.data(), nullptr, nullptr, nullptr, "rb", nullptr,
                               static_cast<int64_t>(text.size()), nullptr, IO_NO_ENCODING, IO_COMPRESS_AUTO, &st),
                0);
      const char *cn3[] = {"a", "b", "c"};
      int r = xml_read_mip_starts(env, st, 3, cn3, &nstarts, &nentries, &beg, &ind, &val, &eff, &lev, &nnames,
                                  &names, &buf, &start_cap, &entry_cap);
      io_close_stream(env->allocator, &st);
      return r;
    }
  };
  (void)cn;
  {
    Out o(env);
    s.warnings.clear();
    ASSERT_EQ(o.read("<VIRNOSolutions>\n"
                     "<VIRNOSolution><header/><variables>\n<variable name=\"c\"/>\n<variable name=\"a\" value=\"2\"/>\n"
                     "<variable name=\"a\" value=\"3\"/>\n</variables></VIRNOSolution>\n"
                     "<VIRNOSolution><header solutionName=\"two\" MIPStartEffortLevel=\"4\" writeLevel=\"3\"/>"
                     "<variables><variable index=\"1\" value=\"1\"/></variables></VIRNOSolution>\n"
                     "<VIRNOSolution><header/></VIRNOSolution>\n"
                     "</VIRNOSolutions>\n"),
              0)
        << s.errs();
    ASSERT_EQ(o.nstarts, 3);
    ASSERT_EQ(o.nentries, 3);
    EXPECT_EQ(o.beg[0], 0);
    EXPECT_EQ(o.beg[1], 2);
    EXPECT_EQ(o.beg[2], 3);
    EXPECT_EQ(o.ind[0], 2);
    EXPECT_EQ(o.val[0], 1e20) << "a variable without a value";
    EXPECT_EQ(o.ind[1], 0);
    EXPECT_EQ(o.val[1], 3.0) << "the later value of a repeated column";
    EXPECT_EQ(o.ind[2], 1);
    EXPECT_EQ(o.eff[0], 0);
    EXPECT_EQ(o.lev[0], 1);
    EXPECT_EQ(o.eff[1], 4);
    EXPECT_EQ(o.lev[1], 3);
    ASSERT_EQ(o.nnames, 3);
    EXPECT_EQ(std::string(o.names[1]), "two");
    EXPECT_EQ(o.names[0][0], 'm');
    EXPECT_TRUE(has(s.warns(), "Warning, line 5: repeated entry for 'a'.")) << s.warns();
  }
  {
    Out o(env);
    s.errors.clear();
    EXPECT_EQ(o.read("<VIRNOSolutions>\n<VIRNOSolution><header/></VIRNOSolution>\n"
                     "<VIRNOSolution>\n<variables/></VIRNOSolution></VIRNOSolutions>"),
              -1425);
    EXPECT_TRUE(has(s.errs(), "XML parsing error at line 4: header section is missing")) << s.errs();
  }
}

namespace {

// The section between <tag> and </tag> (empty when there is none).
std::string section(const std::string &text, const std::string &tag) {
  const size_t b = text.find("<" + tag + ">"), e = text.find("</" + tag + ">");
  if (b == std::string::npos || e == std::string::npos || e < b) return std::string();
  return text.substr(b, e - b);
}

// The values of attr="..." in text, in order.
std::vector<double> attribute_values(const std::string &text, const std::string &attr) {
  std::vector<double> out;
  const std::string key = " " + attr + "=\"";
  for (size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + 1))
    out.push_back(std::strtod(text.c_str() + p + key.size(), nullptr));
  return out;
}

// The names of the n columns (rows) of lp.
std::vector<std::string> object_names(VRNENVptr env, VRNLPptr lp, bool rows, int n) {
  std::vector<std::string> out(n);
  for (int k = 0; k < n; ++k) {
    char buf[64], *p = nullptr;
    int surplus = 0;
    const int st = rows ? VRNgetrowname(env, lp, &p, buf, sizeof buf, &surplus, k, k)
                        : VRNgetcolname(env, lp, &p, buf, sizeof buf, &surplus, k, k);
    EXPECT_EQ(st, 0);
    if (!st && p) out[k] = p;
  }
  return out;
}

}  // namespace

// A barrier solution of a problem with quadratic constraints: its quality
// element carries the constraints' measures, its quadraticConstraints section
// one element per constraint with name, index and the slack rhs - activity
// of x (computed here from the model); written back from the x the reader
// hands out, the constraints have the same slacks.  Level 3 keeps the section
// for this nonbasic solution, level 2 drops it.
TEST(SolutionXml, QuadraticConstraintsCarryTheirSlacksThroughARoundTrip) {
  for (const qcfix::QcpModel &m : {qcfix::shared_member(), qcfix::g_cone(), qcfix::paraboloid()}) {
    SCOPED_TRACE(m.name);
    Session s;
    VRNsetintparam(s.env, VRN_PARAM_BARDISPLAY, 0);
    ASSERT_EQ(qcfix::load(s.env, s.lp, m), 0);
    ASSERT_EQ(VRNbaropt(s.env, s.lp), 0);
    const int n = VRNgetnumcols(s.env, s.lp), rows = VRNgetnumrows(s.env, s.lp), q = VRNgetnumqconstrs(s.env, s.lp);
    ASSERT_GT(q, 0);
    std::vector<qcfix::QcRow> qc;
    ASSERT_EQ(qcfix::read_qconstrs(s.env, s.lp, &qc), 0);
    std::vector<double> x(n), slack(q);
    ASSERT_EQ(VRNgetx(s.env, s.lp, x.data(), 0, n - 1), 0);
    ASSERT_EQ(VRNgetqconstrslack(s.env, s.lp, slack.data(), 0, q - 1), 0);
    const std::string text = write_solution(s, s.lp);
    EXPECT_TRUE(well_formed(text)) << text;

    // The quality element: the constraints' largest slack and violation.
    double maxslack = 0, maxviol = 0;
    for (int k = 0; k < q; ++k) {
      const double sk = qc[k].rhs - qc[k].activity(x);
      maxslack = std::max(maxslack, std::fabs(sk));
      maxviol = std::max(maxviol, qc[k].sense == 'G' ? sk : -sk);
    }
    const std::vector<double> qslack = attribute_values(text, "maxQCSlack");
    ASSERT_EQ(qslack.size(), 1u) << text;
    EXPECT_NEAR(qslack[0], maxslack, 1e-12 * (1 + maxslack));
    const std::vector<double> qviol = attribute_values(text, "maxQCSlackInfeas");
    ASSERT_EQ(qviol.size(), 1u) << text;
    EXPECT_NEAR(qviol[0], maxviol, 1e-12);
    EXPECT_TRUE(has(text, "barQCPEpComp=")) << text;
    EXPECT_TRUE(has(text, "maxQCPrimalResidual=")) << text;

    // One element per constraint, in order, with its name and its slack.
    const std::string sec = section(text, "quadraticConstraints");
    ASSERT_FALSE(sec.empty()) << text;
    const std::vector<double> written = attribute_values(sec, "slack");
    ASSERT_EQ(static_cast<int>(written.size()), q) << sec;
    for (int k = 0; k < q; ++k) {
      char name[64] = {0};
      int surplus = 0;
      ASSERT_EQ(VRNgetqconstrname(s.env, s.lp, name, sizeof name, &surplus, k), 0);
      EXPECT_TRUE(has(sec, std::string("<constraint name=\"") + name + "\" index=\"" + std::to_string(k) + "\" slack=\""))
          << sec;
      EXPECT_EQ(written[k], slack[k]) << k;
      const double sk = qc[k].rhs - qc[k].activity(x);
      EXPECT_NEAR(written[k], sk, 1e-12 * (1 + qc[k].terms(x))) << k;
    }
    EXPECT_EQ(sec.find("dual"), std::string::npos) << sec;

    // Read back: the x of the file gives the constraints the written slacks.
    const std::vector<std::string> cnames = object_names(s.env, s.lp, false, n);
    const std::vector<std::string> rnames = object_names(s.env, s.lp, true, rows);
    std::vector<const char *> cn(n), rn(rows);
    for (int j = 0; j < n; ++j) cn[j] = cnames[j].c_str();
    for (int i = 0; i < rows; ++i) rn[i] = rnames[i].c_str();
    ReadBack r;
    read_text(s.engine(), text, n, rows, cn.data(), rows ? rn.data() : nullptr, &r);
    ASSERT_EQ(r.status, 0) << s.errs();
    ASSERT_NE(r.x, nullptr);
    for (int j = 0; j < n; ++j) EXPECT_EQ(r.x[j], x[j]) << j;
    std::vector<double> again(q);
    ASSERT_EQ(VRNqconstrslackfromx(s.env, s.lp, r.x, again.data()), 0);
    for (int k = 0; k < q; ++k) EXPECT_EQ(again[k], written[k]) << k;

    ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_WRITELEVEL, 3), 0);
    EXPECT_FALSE(section(write_solution(s, s.lp), "quadraticConstraints").empty());
    ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_WRITELEVEL, 2), 0);
    EXPECT_FALSE(has(write_solution(s, s.lp), "quadraticConstraints"));
  }
}

// A constraint name holding & is escaped in the quadratic section too.
TEST(SolutionXml, QuadraticConstraintNamesAreEscaped) {
  Session s;
  VRNsetintparam(s.env, VRN_PARAM_BARDISPLAY, 0);
  ASSERT_EQ(qcfix::load(s.env, s.lp, qcfix::g_cone()), 0);
  const int which[] = {0};
  const char *name[] = {"cone&<1>"};
  ASSERT_EQ(VRNEchgqcname(s.env, s.lp, 1, which, name), 0);
  ASSERT_EQ(VRNbaropt(s.env, s.lp), 0);
  const std::string text = write_solution(s, s.lp);
  EXPECT_TRUE(well_formed(text)) << text;
  EXPECT_TRUE(has(section(text, "quadraticConstraints"), "<constraint name=\"cone&amp;&lt;1&gt;\" index=\"0\""))
      << text;
}
