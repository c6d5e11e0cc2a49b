// The LP-file reader: the conventions of hand-written files, every error with
// its status and line, the warnings and their cap, interactive entry with the
// bad line undone, the sections this build reads but cannot store, additions
// to a problem in LP syntax, and the stores and tables the readers share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "files/lpinfo.h"
#include "files/lpread.h"
#include "files/lpread_impl.h"
#include "files/probfile.h"
#include "files/pwlbuild.h"
#include "files/rowaccum.h"
#include "io/stream.h"
#include "files/qprw.h"
#include "problem/model/column_form.h"
#include "problem/model/problem_record.h"
#include "problem/quadratic/quadratic_constraints.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/nameset.h"
#include "file_session.h"
#include "test_support.h"

namespace {

using vtest::has;

// Prints a number as the expected texts write it. Magnitudes from 1e20 up become inf or -inf, so a
// bound given as 1e30 and one left at 1e20 look the same. Other values keep up to 15 significant
// digits without trailing zeros: 0.25 prints as 0.25 and -1e+2 as -100.
std::string num(double v) {
  if (v >= 1e20) return "inf";
  if (v <= -1e20) return "-inf";
  char b[40];
  std::snprintf(b, sizeof b, "%.15g", v);
  return b;
}

// The whole problem as text: sense and objective name (with the constant),
// one line per column (objective, bounds, type), one per row, one per SOS.
std::string describe(VRNENVptr env, VRNLPptr lp) {
  // Everything goes through the public query functions, so two problems give equal text exactly
  // when those queries agree to the printed digits. The order is that of the problem's own
  // indices, which makes a column created earlier or later than expected visible as a difference.
  std::string s;
  int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  char objname[512] = "";
  int surplus = 0;
  // A failed name query leaves the name empty. The blank after the sense is still written, so an
  // unnamed objective reads as "min " before the line end, which is how many expected texts for
  // reader 1 begin.
  if (VRNgetobjname(env, lp, objname, sizeof objname, &surplus)) objname[0] = '\0';
  double off = 0;
  VRNgetobjoffset(env, lp, &off);
  s += VRNgetobjsen(env, lp) == 1 ? "min " : "max ";
  s += objname;
  if (off != 0) s += " + " + num(off);
  s += "\n";
  // The extra element keeps these arrays non-empty when the problem has no columns or rows, so
  // data() can be handed out in each case.
  std::vector<char *> cn(n + 1), rn(m + 1);
  std::vector<char> cs(1 << 16), rs(1 << 16);
  std::vector<double> obj(n + 1), lb(n + 1), ub(n + 1), rhs(m + 1);
  std::vector<char> ct(n + 1, 'C'), sense(m + 1);
  if (n > 0) {
    EXPECT_EQ(VRNgetcolname(env, lp, cn.data(), cs.data(), static_cast<int>(cs.size()), &surplus, 0, n - 1), 0);
    VRNgetobj(env, lp, obj.data(), 0, n - 1);
    VRNgetlb(env, lp, lb.data(), 0, n - 1);
    VRNgetub(env, lp, ub.data(), 0, n - 1);
    // Types are asked for only when the problem is not a plain LP. For a plain LP the array keeps
    // the 'C' it was filled with, and the columns print as continuous.
    if (VRNgetprobtype(env, lp) != LP_PROB_LP) VRNgetctype(env, lp, ct.data(), 0, n - 1);
  }
  for (int j = 0; j < n; ++j)
    s += std::string(cn[j]) + " " + num(obj[j]) + " [" + num(lb[j]) + "," + num(ub[j]) + "] " + ct[j] + "\n";
  if (m > 0) {
    int nz = VRNgetnumnz(env, lp), got = 0;
    std::vector<int> beg(m + 1), ind(nz + 1);
    std::vector<double> val(nz + 1);
    EXPECT_EQ(VRNgetrows(env, lp, &got, beg.data(), ind.data(), val.data(), nz + 1, &surplus, 0, m - 1), 0);
    // The row query gets room for m starts and reports the entry count separately. Writing that
    // count into the extra slot closes the last row, so the loop below can use beg[i + 1] for row
    // m - 1 as for the others.
    beg[m] = got;
    EXPECT_EQ(VRNgetrowname(env, lp, rn.data(), rs.data(), static_cast<int>(rs.size()), &surplus, 0, m - 1), 0);
    VRNgetsense(env, lp, sense.data(), 0, m - 1);
    VRNgetrhs(env, lp, rhs.data(), 0, m - 1);
    for (int i = 0; i < m; ++i) {
      s.append(rn[i]).append(":");
      for (int k = beg[i]; k < beg[i + 1]; ++k) s.append(" ").append(num(val[k])).append(" ").append(cn[ind[k]]);
      // Just 'L' and 'G' are told apart here. Whatever other letter a row carries prints as " = ",
      // so a test that cares about another sense has to look at the letter itself.
      s.append(sense[i] == 'L' ? " <= " : sense[i] == 'G' ? " >= " : " = ").append(num(rhs[i])).append("\n");
    }
  }
  int ns = VRNgetnumsos(env, lp);
  if (ns > 0) {
    int nnz = 0;
    // A sizing call: it offers no room, so surplus comes back as minus the number of members in
    // the sets. For two sets of two members it is -4, and total becomes 4. The status is not
    // checked, because a call without room is expected to complain.
    VRNgetsos(env, lp, &nnz, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 0, ns - 1);
    int total = -surplus;
    std::vector<char> type(ns);
    std::vector<int> beg(ns + 1), ind(total + 1);
    std::vector<double> wt(total + 1);
    EXPECT_EQ(VRNgetsos(env, lp, &nnz, type.data(), beg.data(), ind.data(), wt.data(), total + 1, &surplus, 0, ns - 1),
              0);
    // As with the rows, the member count is stored as one more start, so that the last set ends
    // where the data ends.
    beg[ns] = nnz;
    std::vector<char *> sn(ns);
    std::vector<char> ss(1 << 12);
    VRNgetsosname(env, lp, sn.data(), ss.data(), static_cast<int>(ss.size()), &surplus, 0, ns - 1);
    for (int k = 0; k < ns; ++k) {
      s.append("sos ").append(sn[k]).append(" S").append(1, type[k]).append(":");
      for (int q = beg[k]; q < beg[k + 1]; ++q) s.append(" ").append(cn[ind[q]]).append(":").append(num(wt[q]));
      s += "\n";
    }
  }
  return s;
}

// Reads LP text through the library's buffer entry point, with the default
// reader or (reader 1) the one on the generated parser.
struct Lp : vtest::FileSession {
  // The captured texts are cleared first, so they belong to the latest read. The problem itself is
  // not cleared: tests that read twice in one session depend on seeing what an earlier read left
  // behind.
  int read(const std::string &text, const char *name = "m.lp") {
    errors.clear();
    warnings.clear();
    return VRNEreadcopyprob(env, lp, name, text.data(), static_cast<VRNLONG>(text.size()), nullptr);
  }
  // The parameter goes back to 0 after the read, whatever the status was, so a later plain read()
  // in the same session uses the default reader again.
  int read_with(int reader, const std::string &text) {
    EXPECT_EQ(VRNsetintparam(env, 1152, reader), 0);
    int st = read(text);
    EXPECT_EQ(VRNsetintparam(env, 1152, 0), 0);
    return st;
  }
  // The leading :: is needed. Inside the struct the plain name would find this member, which takes
  // no arguments, and the call would not compile.
  std::string describe() { return ::describe(env, lp); }
  std::string error_text() const { return all(errors); }
  std::string warning_text() const { return all(warnings); }
};

// Calls the reader itself on a memory stream (interactive entry, and the parts
// this build does not load), with the prompt channel captured.
struct Direct {
  // The environment is the first member and so the last one destroyed. The image and the sinks
  // refer to it or are referred to by its channels, so keep it ahead of them.
  vtest::TestEnv env;
  vtest::Sink errors, warnings, prompts;
  ProblemImage im{};
  // Channel 0 carries errors, 1 warnings and 2 the prompts. The sinks are registered by address,
  // so they have to stay where they are as long as the environment may print.
  Direct() {
    msg_add_func_dest(env, env->channel_ptr[0], &errors, &vtest::Sink::put);
    msg_add_func_dest(env, env->channel_ptr[1], &warnings, &vtest::Sink::put);
    msg_add_func_dest(env, env->channel_ptr[2], &prompts, &vtest::Sink::put);
  }
  // The destructor body runs before the members are destroyed, so the environment whose allocator
  // owns the image arrays still exists here.
  ~Direct() { io_free_problem_image(env, &im); }
  // A copy would free the same image arrays a second time, and the channels would go on writing to
  // the sinks of the first object.
  Direct(const Direct &) = delete;
  Direct &operator=(const Direct &) = delete;

  // Opens a stream over the bytes of the text with neither an encoding nor compression, so line
  // numbers and byte counts seen by the reader are those of the string. The caller closes the
  // stream.
  IoStream *open(const std::string &text) {
    IoStream *s = nullptr;
    EXPECT_EQ(io_open_stream(nullptr, env, nullptr, text.data(), nullptr, nullptr, nullptr, "rb", nullptr,
                             static_cast<int64_t>(text.size()), nullptr, IO_NO_ENCODING, IO_COMPRESS_NONE, &s),
              0);
    return s;
  }
  // Can be called again on the same object: the previous image and captured lines are dropped
  // first. The raw status of the reader is returned, which is negative when the reader has printed
  // the message itself. Without interactive entry no prompt channel is passed. The stream is
  // closed on success and failure alike.
  int read(const std::string &text, int interactive = 0) {
    io_free_problem_image(env, &im);
    errors.lines.clear();
    warnings.lines.clear();
    prompts.lines.clear();
    IoStream *s = open(text);
    int st = lpf_read_file(env, interactive ? env->channel_ptr[2] : nullptr, "t.lp", s, interactive, &im);
    io_close_stream(nullptr, &s);
    return st;
  }
  // Returns -1 for an unknown name. That value must not go on to coef(), which uses it as an index
  // without a check.
  int col(const std::string &name) const {
    for (int j = 0; j < im.ncols; ++j)
      if (name == im.colname[j]) return j;
    return -1;
  }
  std::string colname(int j) const { return j >= 0 && j < im.ncols ? im.colname[j] : "?"; }
  // The matrix entry of row i and column j (0 when absent).
  double coef(int i, int j) const {
    // The matrix is held by columns, so this walks column j and stops at the first entry of row i.
    // It would hide a second entry for the same place, which is why tests also compare the total
    // count nnz.
    for (int64_t k = im.matbeg[j]; k < im.matbeg[j] + im.matcnt[j]; ++k)
      if (im.matind[k] == i) return im.matval[k];
    return 0.0;
  }
};

// A base model and the conventions that write it.
const char *const kBase =
    "max obj\n"
    "x 3 [0,3] C\n"
    "y 2 [0,inf] I\n"
    "c1: 1 x 1 y <= 4\n"
    "c2: 1 x 3 y >= 2\n";

// Each text is read twice, once by each reader, in separate sessions, and compared with the one
// base model. The texts differ in keywords, layout and spelling but must not differ in the
// resulting problem.
TEST(LpRead, CommonConventionsReadAsTheSameModel) {
  // parsed: what the reader on the generated parser makes of the file: 0 for
  // the same model, else its status.
  struct Case {
    const char *label;
    std::string text;
    int parsed;
  };
  // Where bounds repeat, the last one counts. In the final case y first gets -inf and +infinity,
  // then y >= 0 sets its lower bound back, so it still prints as [0,inf]. The cases refused by the
  // generated parser include a "gens" section, a dotted "S.T." keyword, and rows broken across
  // lines.
  const Case cases[] = {
      {"max st bounds general end", "max\n obj: 3 x + 2 y\nst\n c1: x + y <= 4\n c2: x + 3 y >= 2\nbounds\n x <= 3\n"
                                    "general\n y\nend\n", 0},
      {"Maximize Subject To Bound Generals End",
       "Maximize\n obj: 3 x + 2 y\nSubject To\n c1: x + y <= 4\n c2: x + 3 y >= 2\nBound\n x <= 3\nGenerals\n y\n"
       "End\n", 0},
      {"MAXIMISE such that", "MAXIMIZE\n obj: 3 x + 2 y\nsuch that\n c1: x + y <= 4\n c2: x + 3 y >= 2\nBOUNDS\n"
                             " 0 <= x <= 3\nGEN\n y\nEND\n", 0},
      {"s.t. and gens", "maxim\n obj: 3 x + 2 y\ns.t.\n c1: x + y <= 4\n c2: x + 3 y >= 2\nbounds\n x <= 3\ngens\n y\n"
                        "end\n", VRNERR_LP_PARSE},
      {"S.T. and ST.", "max\n obj: 3 x + 2 y\nS.T.\n c1: x + y <= 4\nST.\n c2: x + 3 y >= 2\nbounds\n x <= 3\n"
                       "general\n y\nend\n", VRNERR_LP_PARSE},
      {"subject   to: with the first row after it",
       "max\n obj: 3 x + 2 y\nsubject   to: c1: x + y <= 4\n c2: x + 3 y >= 2\nbounds\n x <= 3\ngeneral\n y\nend\n",
       VRNERR_LP_PARSE},
      {"rows across lines", "max\n obj:\n 3 x\n +\n 2 y\nst\n c1: x\n + y\n <=\n 4\n c2: x + 3\n y >= 2\nbounds\n"
                            " x <= 3\ngeneral\n y\nend\n", VRNERR_LP_PARSE},
      {"comments", "\\ a comment line\nmax \\ the objective\n obj: 3 x + 2 y \\ two terms\n\\ more\nst\n"
                   " c1: x + y <= 4\n  \\ indented comment\n c2: x + 3 y >= 2\nbounds\n x <= 3\ngeneral\n y\nend\n", 0},
      {"CR LF", "max\r\n obj: 3 x + 2 y\r\nst\r\n c1: x + y <= 4\r\n c2: x + 3 y >= 2\r\nbounds\r\n x <= 3\r\n"
                "general\r\n y\r\nend\r\n", 0},
      {"no final line feed", "max\n obj: 3 x + 2 y\nst\n c1: x + y <= 4\n c2: x + 3 y >= 2\nbounds\n x <= 3\n"
                             "general\n y\nend", 0},
      {"senses written =< and =>, blanks around them",
       "max\n obj: 3x+2y\nst\n c1: x+y =< 4\n c2: x + 3 y => 2\nbounds\n x   <=   3\ngeneral\n y\nend\n", 0},
      {"bounds on both sides and infinities",
       "max\n obj: 3 x + 2 y\nst\n c1: x + y <= 4\n c2: x + 3 y >= 2\nbounds\n -inf <= y <= +infinity\n"
       " 0 <= x <= 3\n y >= 0\n y <= INF\ngeneral\n y\nend\n", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Lp f;
    // ASSERT leaves the whole test, so the cases after a failed read are not run. The checks below
    // use EXPECT and let the loop go on.
    ASSERT_EQ(f.read(c.text), 0) << f.error_text();
    EXPECT_EQ(f.describe(), kBase);
    EXPECT_EQ(f.error_text(), "");
    // A second session is used on purpose. A failed read leaves the earlier problem in place, so
    // sharing one session could make reader 1 look right with the model that reader 0 had loaded.
    Lp g;
    EXPECT_EQ(g.read_with(1, c.text), c.parsed) << g.error_text();
    if (c.parsed == 0) {
      EXPECT_EQ(g.describe(), kBase);
      EXPECT_EQ(g.error_text(), "");
    } else {
      // Just the start of the message is compared, since the line and the text shown after it
      // differ from case to case.
      EXPECT_TRUE(has(g.error_text(), "LP syntax error on line ")) << g.error_text();
    }
    EXPECT_EQ(g.warning_text(), "");
  }
}

// Here the readers may disagree, so each case carries two outcomes: status, model and warning for
// the default reader, then a status and, where it differs, a model for the generated parser.
TEST(LpRead, ConventionsWithTheirOwnOutcomes) {
  struct Case {
    const char *label;
    std::string text;
    int status;
    std::string model;     // describe() when read
    std::string warning;   // a warning that must appear ("" for none at all)
    int parsed;            // the status of the reader on the generated parser
    // Null means that both readers give the same model, as when the file names its objective.
    // Without a name the default reader calls the objective "obj" and the other leaves it empty,
    // which is the whole difference in many of these texts.
    const char *parsed_model;  // its describe() when it reads the file (null: model)
  };
  // Some results need tracing. Under "int", a column with no finite upper bound becomes a binary
  // in [0,1]; y <= 1e30 counts as no bound, while y <= 5 keeps the column an integer in [0,5].
  // Default row names move past explicit ones: with c5 in second place, rows 1 and 3 become c6 and
  // c8, that is 1 + 5 and 3 + 5. The generated parser names them c1 and c3.
  const Case cases[] = {
      {"minimum is no keyword", "minimum\n x\nst\n c: x >= 1\nend\n", VRNERR_NO_OBJ_SENSE, "", "", 0,
       "min \nx 1 [0,inf] C\nc: 1 x >= 1\n"},
      {"no End", "min\n x + y\nst\n r: x + y >= 1\n", 0, "min obj\nx 1 [0,inf] C\ny 1 [0,inf] C\nr: 1 x 1 y >= 1\n",
       "Warning: 'End' missing.\n", VRNERR_LP_PARSE, nullptr},
      {"objective only", "minimize\n cost: 2 a - b\n", 0, "min cost\na 2 [0,inf] C\nb -1 [0,inf] C\n",
       "Warning: 'End' missing.\n", VRNERR_LP_PARSE, nullptr},
      {"free, FREE and xfree", "min\n x + y + z\nst\n r: x + y + z >= -5\nbounds\n x free\n y FREE\n zfree\nend\n", 0,
       "min obj\nx 1 [-inf,inf] C\ny 1 [-inf,inf] C\nz 1 [-inf,inf] C\nr: 1 x 1 y 1 z >= -5\n", "", VRNERR_LP_PARSE,
       nullptr},
      {"-inf lower, negative upper", "min\n x + y\nst\n r: x + y >= -5\nbounds\n x >= -inf\n y <= -5\nend\n", 0,
       "min obj\nx 1 [-inf,inf] C\ny 1 [0,-5] C\nr: 1 x 1 y >= -5\n", "", 0,
       "min \nx 1 [-inf,inf] C\ny 1 [0,-5] C\nr: 1 x 1 y >= -5\n"},
      {"equality bound and reversed forms", "min\n x + y + z\nst\n r: x + y + z >= 1\nbounds\n x = 2\n 4 >= y\n"
                                            " -1 <= z\nend\n",
       0, "min obj\nx 1 [2,2] C\ny 1 [0,4] C\nz 1 [-1,inf] C\nr: 1 x 1 y 1 z >= 1\n", "", 0,
       "min \nx 1 [2,2] C\ny 1 [0,4] C\nz 1 [-1,inf] C\nr: 1 x 1 y 1 z >= 1\n"},
      {"general then int: int of a non-bounded column makes it binary",
       "max\n x + y\nst\n r: x + y <= 9\nbounds\n y <= 1e30\ngeneral\n x y\nint\n x y\nend\n", 0,
       "max obj\nx 1 [0,1] B\ny 1 [0,1] B\nr: 1 x 1 y <= 9\n", "", VRNERR_LP_PARSE, nullptr},
      {"int alone is binary", "max\n x + y\nst\n r: x + y <= 9\nbounds\n y <= 5\nint\n x y\nend\n", 0,
       "max obj\nx 1 [0,1] B\ny 1 [0,5] I\nr: 1 x 1 y <= 9\n", "", 0,
       "max \nx 1 [0,inf] I\ny 1 [0,5] I\nr: 1 x 1 y <= 9\n"},
      {"binary, binaries, bin", "max\n x + y + z\nst\n r: x + y + z <= 9\nbinary\n x\nbinaries\n y\nbin\n z\nend\n", 0,
       "max obj\nx 1 [0,1] B\ny 1 [0,1] B\nz 1 [0,1] B\nr: 1 x 1 y 1 z <= 9\n", "", VRNERR_LP_PARSE, nullptr},
      {"semi-continuous, semis, semi", "min\n x + y + z\nst\n r: x + y + z >= 1\nbounds\n x <= 4\n y <= 5\n z <= 6\n"
                                       "semi-continuous\n x\nsemis\n y\nsemi\n z\nend\n",
       0, "min obj\nx 1 [0,4] S\ny 1 [0,5] S\nz 1 [0,6] S\nr: 1 x 1 y 1 z >= 1\n", "", VRNERR_LP_PARSE, nullptr},
      {"binary with other bounds warns", "min\n x\nst\n r: x >= 0\nbounds\n x <= 3\nbinary\n x\nend\n", 0,
       "min obj\nx 1 [0,3] B\nr: 1 x >= 0\n", "Warning:  Binary variables declared with bounds other than 0 and 1.\n",
       0,
       "min \nx 1 [0,3] B\nr: 1 x >= 0\n"},
      {"names with . _ # ( ~ and UTF-8",
       "min\n a.1 + b_2 + c#3 + d(4) + e~5 + gr\xc3\xb6\xc3\x9f" "e\nst\n r.1: a.1 + b_2 + c#3 + d(4) + e~5 >= 1\n"
       " \xce\xbb: gr\xc3\xb6\xc3\x9f" "e <= 2\nend\n",
       0,
       "min obj\na.1 1 [0,inf] C\nb_2 1 [0,inf] C\nc#3 1 [0,inf] C\nd(4) 1 [0,inf] C\ne~5 1 [0,inf] C\n"
       "gr\xc3\xb6\xc3\x9f" "e 1 [0,inf] C\nr.1: 1 a.1 1 b_2 1 c#3 1 d(4) 1 e~5 >= 1\n\xce\xbb: 1 gr\xc3\xb6\xc3\x9f"
       "e <= 2\n",
       "", VRNERR_LP_PARSE, nullptr},
      {"objective constant, repeated terms summed", "min\n obj: x + 2 y + x + 7\nst\n r: x + y + y >= 1\nend\n", 0,
       "min obj + 7\nx 2 [0,inf] C\ny 2 [0,inf] C\nr: 1 x 2 y >= 1\n", "", 0, nullptr},
      {"a number that ends a line but not the objective is a coefficient",
       "min\n obj: x + 3\n y\nst\n r: x >= 1\nend\n", 0, "min obj\nx 1 [0,inf] C\ny 3 [0,inf] C\nr: 1 x >= 1\n", "",
       VRNERR_LP_PARSE, nullptr},
      {"a constant alone", "min\n obj: 4\nst\n r: x >= 1\nend\n", 0, "min obj + 4\nx 0 [0,inf] C\nr: 1 x >= 1\n", "",
       0, nullptr},
      {"unnamed rows are named by position", "min\n x\nst\n x >= 1\n r: x <= 9\n x <= 8\nend\n", 0,
       "min obj\nx 1 [0,inf] C\nc1: 1 x >= 1\nr: 1 x <= 9\nc3: 1 x <= 8\n", "", 0,
       "min \nx 1 [0,inf] C\nc1: 1 x >= 1\nr: 1 x <= 9\nc3: 1 x <= 8\n"},
      {"default row names after the explicit ones", "min\n x\nst\n x >= 1\n c5: x <= 9\n x <= 8\nend\n", 0,
       "min obj\nx 1 [0,inf] C\nc6: 1 x >= 1\nc5: 1 x <= 9\nc8: 1 x <= 8\n", "", 0,
       "min \nx 1 [0,inf] C\nc1: 1 x >= 1\nc5: 1 x <= 9\nc3: 1 x <= 8\n"},
      {"zero coefficient keeps its column", "min\n x + 0 y\nst\n r: x + 0 z >= 1\nend\n", 0,
       "min obj\nx 1 [0,inf] C\ny 0 [0,inf] C\nz 0 [0,inf] C\nr: 1 x >= 1\n", "", 0,
       "min \nx 1 [0,inf] C\ny 0 [0,inf] C\nz 0 [0,inf] C\nr: 1 x >= 1\n"},
      {"exponents and signs in numbers", "min\n 1e1 x - 2.5E-1 y + .5 z\nst\n r: -x - y - z >= -1e+2\nend\n", 0,
       "min obj\nx 10 [0,inf] C\ny -0.25 [0,inf] C\nz 0.5 [0,inf] C\nr: -1 x -1 y -1 z >= -100\n", "", 0,
       "min \nx 10 [0,inf] C\ny -0.25 [0,inf] C\nz 0.5 [0,inf] C\nr: -1 x -1 y -1 z >= -100\n"},
      {"characters after the right-hand side", "min\n x\nst\n r: x >= 1 junk\nend\n", 0,
       "min obj\nx 1 [0,inf] C\nr: 1 x >= 1\n", "Warning, line 4: Characters after RHS value are ignored.\n",
       VRNERR_LP_PARSE, nullptr},
      {"an unfinished row is dropped at the next keyword", "min\n x\nst\n r: x + y\nbounds\n x <= 1\nend\n", 0,
       "min obj\nx 1 [0,1] C\n", "Warning, line 5: Unfinished constraint is discarded.\n", VRNERR_LP_PARSE, nullptr},
      {"a control byte is skipped", "min\n x\nst\n\v r: x >= 1\nend\n", 0, "min obj\nx 1 [0,inf] C\nr: 1 x >= 1\n",
       "Warning, line 4: Unexpected character code 11 skipped.\n", VRNERR_LP_PARSE, nullptr},
      {"a blank line with a comment draws nothing", "min\n x\n   \\ note\nst\n r: x >= 1\nend\n", 0,
       "min obj\nx 1 [0,inf] C\nr: 1 x >= 1\n", "", 0, "min \nx 1 [0,inf] C\nr: 1 x >= 1\n"},
      {"objective ends after a sign", "min\n x +\nst\n r: x >= 1\nend\n", 0, "min obj\nx 1 [0,inf] C\nr: 1 x >= 1\n",
       "Warning, line 3: Objective ended unexpectedly.\n", VRNERR_LP_PARSE, nullptr},
      {"two senses warn of a conflict", "min\n x\nst\n r: x >= 1\nbounds\n 1 <= x >= 0\nend\n", 0,
       "min obj\nx 1 [0,inf] C\nr: 1 x >= 1\n", "Warning, line 6: Possible sense conflict.\n", 0,
       "min \nx 1 [0,inf] C\nr: 1 x >= 1\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Lp f;
    EXPECT_EQ(f.read(c.text), c.status) << f.error_text();
    // The model is compared on success alone. For a refused file the expected text is empty and
    // only the status and the warnings count.
    if (c.status == 0) {
      EXPECT_EQ(f.describe(), c.model);
    }
    // An empty expectation is strict and allows no warning whatever. A non-empty one is a search
    // for a part of the text, so further warnings would not fail the case.
    if (c.warning.empty())
      EXPECT_EQ(f.warning_text(), "");
    else
      EXPECT_TRUE(has(f.warning_text(), c.warning)) << f.warning_text();
    // The reader on the generated parser prints no warnings.
    Lp g;
    EXPECT_EQ(g.read_with(1, c.text), c.parsed) << g.error_text();
    if (c.parsed == 0) {
      // Falls back to the default reader's model when the case gives none of its own.
      EXPECT_EQ(g.describe(), c.parsed_model ? std::string(c.parsed_model) : c.model);
    }
    EXPECT_EQ(g.warning_text(), "");
  }
}

// Where the reader on the generated parser departs from the default reader:
// one row per difference, each file read by both.  A model of "" is not
// compared (the read fails, or the file holds a part this build cannot load).
TEST(LpRead, TheGeneratedParsersDifferences) {
  // The outcome of one reader on one file. A case holds two of them, so a row of the table shows
  // the difference side by side.
  struct Reading {
    int status;
    std::string model;
    std::string warning;   // a warning that must appear ("" for none at all)
  };
  struct Case {
    const char *label;
    std::string text;
    Reading standard, parsed;
  };
  // 300 bytes in all: one 'n' and 299 times 'a'. The default reader keeps the first 255, the
  // generated parser keeps the whole name.
  const std::string name300 = "n" + std::string(299, 'a');
  const int P = VRNERR_LP_PARSE;
  // Several rows follow from how the default reader drops blanks inside names. "x y" becomes the
  // column xy. "Bounds x >= 1" is not taken as a keyword line, so it is read as a row over a new
  // column Boundsx and named c2, being the second row. The generated parser splits at blanks and
  // refuses both.
  const Case cases[] = {
      {"keywords are tokens anywhere: a column named bin", "min\n x + bin\nst\n r: x + bin >= 1\nend\n",
       {0, "min obj\nx 1 [0,inf] C\nbin 1 [0,inf] C\nr: 1 x 1 bin >= 1\n", ""}, {P, "", ""}},
      {"the bounds keyword must end its line", "min\n x\nst\n r: x >= 0\nBounds x >= 1\nend\n",
       {0, "min obj\nx 1 [0,inf] C\nBoundsx 0 [0,inf] C\nr: 1 x >= 0\nc2: 1 Boundsx >= 1\n", ""}, {P, "", ""}},
      {"the objective and row keywords may carry data", "min x\nst r: x >= 1\nend\n",
       {0, "min obj\nx 1 [0,inf] C\nr: 1 x >= 1\n", ""}, {0, "min \nx 1 [0,inf] C\nr: 1 x >= 1\n", ""}},
      {"the sections come in one order", "min\n x + y\nst\n r: x + y >= 0\ngeneral\n x\nbinary\n y\nend\n",
       {0, "min obj\nx 1 [0,inf] I\ny 1 [0,1] B\nr: 1 x 1 y >= 0\n", ""}, {P, "", ""}},
      {"only comments and empty lines before the objective", "model\nmin\n x\nend\n",
       {0, "min obj\nx 1 [0,inf] C\n", ""}, {P, "", ""}},
      {"blanks separate tokens: x y", "min\n x y\nend\n", {0, "min obj\nxy 1 [0,inf] C\n", ""}, {P, "", ""}},
      {"blanks never join numbers: 2 3 x", "min\n 2 3 x\nend\n", {VRNERR_BAD_NUMBER, "", ""}, {P, "", ""}},
      {"no line break after the sense", "min\n x\nst\n r: x >=\n 1\nend\n",
       {0, "min obj\nx 1 [0,inf] C\nr: 1 x >= 1\n", ""}, {P, "", ""}},
      {"no line break between a coefficient and its name", "min\n 3\n x\nend\n",
       {0, "min obj\nx 3 [0,inf] C\n", ""}, {P, "", ""}},
      {"names such as e and e1", "min\n e + e1\nst\n r: e + e1 >= 1\nend\n", {VRNERR_BAD_ID, "", ""},
       {0, "min \ne 1 [0,inf] C\ne1 1 [0,inf] C\nr: 1 e 1 e1 >= 1\n", ""}},
      {"names are never cut", "min\n " + name300 + "\nend\n",
       {0, "min obj\n" + name300.substr(0, 255) + " 1 [0,inf] C\n", "truncated"},
       {0, "min \n" + name300 + " 1 [0,inf] C\n", ""}},
      {"a name first met in the bounds makes a column", "min\n x\nst\n r: x >= 0\nbounds\n y <= 4\nend\n",
       {0, "min obj\nx 1 [0,inf] C\nr: 1 x >= 0\n", "'y'"},
       {0, "min \nx 1 [0,inf] C\ny 0 [0,4] C\nr: 1 x >= 0\n", ""}},
      {"a name first met in a type section makes a column", "min\n x\nst\n r: x >= 0\ngeneral\n z\nend\n",
       {0, "min obj\nx 1 [0,inf] C\nr: 1 x >= 0\n", "'z'"},
       {0, "min \nx 1 [0,inf] C\nz 0 [0,inf] I\nr: 1 x >= 0\n", ""}},
      {"a number out of range", "min\n 1e400 x\nend\n", {VRNERR_BAD_EXPO_RANGE, "", ""}, {P, "", ""}},
      {"the objective bracket after the terms", "min\n obj: [ x ^ 2 ] / 2 + y\nst\n r: y >= 1\nend\n",
       {0, "", ""}, {P, "", ""}},
      {"a bracket closed without the divisor, no warning", "min\n obj: y + [ x ^ 2 ]\nst\n r: y >= 1\nend\n",
       {0, "", "Deprecated format"}, {0, "", ""}},
      {"the divisor is the digit 2", "min\n obj: y + [ x ^ 2 ] / 2.0\nst\n r: y >= 1\nend\n", {0, "", ""},
       {P, "", ""}},
      {"a row of a sense and a right-hand side", "min\n x\nst\n r: >= 1\n x >= 0\nend\n", {VRNERR_NO_ID, "", ""},
       {0, "min \nx 1 [0,inf] C\nr: >= 1\nc1: 1 x >= 0\n", ""}},
      {"an indicator value written 1.0", "min\n x + b\nst\n r: x >= 0\n b = 1.0 -> x <= 2\nend\n", {0, "", ""},
       {P, "", ""}},
      {"the arrow on the next line", "min\n x + b\nst\n r: x >= 0\n b = 1\n -> x <= 2\nend\n", {0, "", ""},
       {P, "", ""}},
      {"minus infinity written apart", "min\n x\nst\n r: x >= 0\nbounds\n - inf <= x <= 4\nend\n",
       {0, "min obj\nx 1 [-inf,4] C\nr: 1 x >= 0\n", ""}, {P, "", ""}},
      {"generals and semi-continuous make a column semi-integer in both readers",
       "min\n x\nst\n r: x >= 0\nbounds\n x <= 9\ngeneral\n x\nsemi-continuous\n x\nend\n",
       {0, "min obj\nx 1 [0,9] N\nr: 1 x >= 0\n", ""}, {0, "min \nx 1 [0,9] N\nr: 1 x >= 0\n", ""}},
      {"set types are written with a capital S", "min\n a + b\nst\n r: a + b >= 1\nsos\n s1: s1:: a:1 b:2\nend\n",
       {0, "min obj\na 1 [0,inf] C\nb 1 [0,inf] C\nr: 1 a 1 b >= 1\nsos s1 S1: a:1 b:2\n", ""}, {P, "", ""}},
      {"every member carries a weight", "min\n a + b\nst\n r: a + b >= 1\nsos\n S1:: a b\nend\n",
       {0, "min obj\na 1 [0,inf] C\nb 1 [0,inf] C\nr: 1 a 1 b >= 1\nsos s1 S1: a:1 b:2\n", "Default weights"},
       {P, "", ""}},
      // (The problem refuses a set whose weights repeat.)
      {"weights of 0 stay 0", "min\n a + b\nst\n r: a + b >= 1\nsos\n S2:: a:0 b:0\nend\n",
       {0, "min obj\na 1 [0,inf] C\nb 1 [0,inf] C\nr: 1 a 1 b >= 1\nsos s1 S2: a:1 b:2\n", "Default weights"},
       {VRNERR_UNIQUE_WEIGHTS, "", ""}},
      {"breakpoints carry no sign", "min\n x + y\nst\n r: x + y >= 0\npwl\n y = x 0 (0, -1) 1\nend\n",
       {0, "", ""}, {P, "", ""}},
      {"repeated row names draw no warning", "min\n x\nst\n r: x >= 1\n r: x <= 2\nend\n",
       {0, "min obj\nx 1 [0,inf] C\nr: 1 x >= 1\nr: 1 x <= 2\n", "repeat"},
       {0, "min \nx 1 [0,inf] C\nr: 1 x >= 1\nr: 1 x <= 2\n", ""}},
      {"an objective without a nonzero coefficient is minimised", "max\n obj: 0 x\nst\n r: x >= 1\nend\n",
       {0, "max obj\nx 0 [0,inf] C\nr: 1 x >= 1\n", ""}, {0, "min obj\nx 0 [0,inf] C\nr: 1 x >= 1\n", ""}},
      {"the end line is required", "min\n x\nst\n r: x >= 1\n", {0, "min obj\nx 1 [0,inf] C\nr: 1 x >= 1\n", "'End'"},
       {P, "", ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    for (int reader : {0, 1}) {
      SCOPED_TRACE(reader);
      // Picks the expected outcome for the reader under test. The session is created inside the
      // loop, so the second reader starts from an empty problem.
      const Reading &want = reader ? c.parsed : c.standard;
      Lp f;
      EXPECT_EQ(f.read_with(reader, c.text), want.status) << f.error_text();
      if (want.status == 0 && !want.model.empty()) {
        EXPECT_EQ(f.describe(), want.model);
      }
      // This check also runs when the read was refused, so a failing case with an empty warning
      // field says that nothing was printed on the warning channel either.
      if (want.warning.empty())
        EXPECT_EQ(f.warning_text(), "");
      else
        EXPECT_TRUE(has(f.warning_text(), want.warning)) << f.warning_text();
      // Tied to the parse status, because a file can also be turned down after parsing. The set
      // with two weights of 0 is such a case and ends with VRNERR_UNIQUE_WEIGHTS instead.
      if (reader == 1 && want.status == P) {
        EXPECT_TRUE(has(f.error_text(), "LP syntax error on line ")) << f.error_text();
      }
    }
  }
}

// A number that blanks split is never read as the number written without them:
// both readers refuse the line (the default reader with "Couldn't convert" and
// the number as written, the other with its syntax error), wherever a number
// stands.  Blanks that separate a sign from its number, a coefficient from its
// name, or the parts of a name stay allowed.
TEST(LpRead, NumbersSplitByBlanksAreRefused) {
  // One text per place where a number can stand. Both readers must refuse it on the same line, but
  // the default reader's status may depend on the section.
  struct Case {
    const char *label;
    std::string text;
    int line;            // the line refused
    int standard;        // the default reader's status
    const char *shown;   // the number in its message ("" for none)
  };
  const std::string obj = "min\n obj: x + y\nst\n";   // rows from line 4
  const int N = VRNERR_BAD_NUMBER;
  // The shown text keeps the blank inside the number but drops one after the sign: "- 4 5" is
  // reported as '-4 5'. If the sign ended the line before, it was already consumed, so the message
  // holds just '4 5' and names the later line.
  const Case cases[] = {
      {"objective coefficient", "min\n obj: 2 3 x\nst\n c: x >= 1\nend\n", 2, N, "2 3"},
      {"objective constant", "min\n obj: x + 2 3\nst\n c: x >= 1\nend\n", 2, N, "2 3"},
      {"objective coefficient on a later line", "min\n obj: x\n + 1 0 y\nst\n c: x >= 1\nend\n", 3, N, "1 0"},
      {"row coefficient", obj + " c1: 2 3 x + y >= 1\nend\n", 4, N, "2 3"},
      {"right-hand side", obj + " c2: x + y <= 4 5\nend\n", 4, N, "4 5"},
      {"right-hand side after a signed sense", obj + " c2: x + y >= - 4 5\nend\n", 4, N, "-4 5"},
      {"right-hand side on the next line", obj + " c2: x + y <=\n 4 5\nend\n", 5, N, "4 5"},
      {"right-hand side after its sign on the next line", obj + " c2: x + y <= -\n 4 5\nend\n", 5, N, "4 5"},
      {"fraction split", obj + " c2: x + y <= 4. 5\nend\n", 4, N, "4. 5"},
      {"fraction split before its period", obj + " c2: x + y <= 4 .5\nend\n", 4, N, "4 .5"},
      {"exponent split from its mantissa", obj + " c2: x + y <= 4 e5\nend\n", 4, N, "4 e5"},
      {"exponent split after its letter", obj + " c2: x + y <= 4e 5\nend\n", 4, N, "4e 5"},
      {"exponent split after its sign", obj + " c2: x + y <= 4e- 5\nend\n", 4, N, "4e- 5"},
      {"coefficient with a split exponent", obj + " c2: 2 e5 x + y <= 4\nend\n", 4, N, "2 e5"},
      {"user cut", obj + " c: x >= 0\nuser cuts\n u: x + y <= 1 2\nend\n", 6, N, "1 2"},
      {"lazy constraint", obj + " c: x >= 0\nlazy constraints\n l: 3 3 x + y <= 1\nend\n", 6, N, "3 3"},
      {"indicator value", obj + " c: x >= 0\n b = 1 0 -> x <= 2\nend\n", 5, N, "1 0"},
      {"indicator row", obj + " c: x >= 0\n b = 1 -> x + y <= 2 5\nend\n", 5, N, "2 5"},
      {"indicator row coefficient", obj + " c: x >= 0\n b = 1 -> 2 5 x <= 2\nend\n", 5, N, "2 5"},
      {"quadratic coefficient", obj + " q: x + [ 2 3 x ^ 2 ] <= 4\nend\n", 4, N, "2 3"},
      {"quadratic exponent", obj + " q: x + [ x ^ 2 2 ] <= 4\nend\n", 4, N, "2 2"},
      {"objective quadratic coefficient", "min\n obj: x + [ 1 2 x * y ] / 2\nst\n c: x >= 1\nend\n", 2, N, "1 2"},
      {"objective divisor", "min\n obj: x + [ x * y ] / 2 0\nst\n c: x >= 1\nend\n", 2, N, "2 0"},
      {"upper bound", obj + " c: x >= 0\nbounds\n x <= 1 0\nend\n", 6, N, "1 0"},
      {"lower bound before the name", obj + " c: x >= 0\nbounds\n 1 0 <= x\nend\n", 6, N, "1 0"},
      {"second bound", obj + " c: x >= 0\nbounds\n 0 <= x <= 1 0\nend\n", 6, N, "1 0"},
      {"negative bound", obj + " c: x >= 0\nbounds\n - 1 0 <= x\nend\n", 6, N, "-1 0"},
      // The sections that keep blanks refuse the second number as a misplaced item.
      {"SOS weight", obj + " c: x >= 0\nsos\n s1: S1:: x:1 y:2 5\nend\n", 6, VRNERR_NO_ID, ""},
      {"piecewise-linear slope", obj + " c: x >= 0\npwl\n p: y = x 1 2 (0, 0) 1\nend\n", 6, VRNERR_ILL_DEFINED_PWL,
       ""},
      {"piecewise-linear breakpoint", obj + " c: x >= 0\npwl\n p: y = x 1 (0 5, 0) 1\nend\n", 6,
       VRNERR_ILL_DEFINED_PWL, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Lp f;
    EXPECT_EQ(f.read(c.text), c.standard) << f.describe();
    char at[64];
    std::snprintf(at, sizeof at, "Line %d: ", c.line);
    // For a bad number the whole message is compared, so an additional message or a changed
    // quotation would fail here too.
    if (c.standard == N) {
      EXPECT_EQ(f.error_text(), std::string("VIRNO Error  1434: ") + at + "Couldn't convert '" + c.shown +
                                    "' to a number.\n");
    } else if (c.standard != VRNERR_ILL_DEFINED_PWL) {
      // SOS errors are checked for their line alone. Errors in piecewise-linear definitions are
      // left out, because their message carries no line number.
      EXPECT_TRUE(has(f.error_text(), at)) << f.error_text();
    }
    // The objective had already been read without error in most of these texts, yet no column may
    // reach the problem once a later line is refused.
    EXPECT_EQ(VRNgetnumcols(f.env, f.lp), 0);
    Lp g;
    EXPECT_EQ(g.read_with(1, c.text), VRNERR_LP_PARSE);
    // Reader 1 has to blame the same line as the default reader, although it words the message
    // differently.
    std::snprintf(at, sizeof at, "LP syntax error on line %d near ", c.line);
    EXPECT_TRUE(has(g.error_text(), at)) << g.error_text();
  }
  // Interactive entry asks for a line with a split number again.
  Direct d;
  // The same row is entered twice, first with "4 5" and then with "45". One row with the
  // right-hand side 45 shows that the refused line left nothing behind and that the second line
  // was the one stored.
  ASSERT_EQ(d.read("min\n x + y\nst\n c: x + y <= 4 5\n c: x + y <= 45\nend\n", 1), 0) << d.errors.all();
  EXPECT_TRUE(has(d.errors.all(), "Line 4: Couldn't convert '4 5' to a number")) << d.errors.all();
  EXPECT_TRUE(has(d.prompts.all(), "Please reenter last line:")) << d.prompts.all();
  ASSERT_EQ(d.im.nrows, 1);
  EXPECT_EQ(d.im.rhs[0], 45.0);

  // What blanks may still separate.
  struct Fine {
    const char *label;
    std::string text;
    std::string model;
    bool parsed;   // the reader on the generated parser reads the same model
  };
  // In "2 e x" the 2 is the coefficient, and the blank inside the name disappears, which gives 2
  // ex. In "3 x 2" the digit belongs to the name x2, because a name has already begun. In "<= 4
  // +5" the sign starts something new, so the right-hand side stays 4 and the rest is ignored.
  const Fine fine[] = {
      {"a sign and its number, a coefficient and its name",
       "min\n obj: - 2 x + 3 y + 1.5 ex\nst\n c: 2 x + y >= - 4\nbounds\n - 1 <= x <= + 1e+1\nend\n",
       "min obj\nx -2 [-1,10] C\ny 3 [0,inf] C\nex 1.5 [0,inf] C\nc: 2 x 1 y >= -4\n", true},
      {"exponents and fractions written whole", "min\n obj: 1e+2 x + .5 y + 2. z\nst\n c: x + y + z >= 2.5e-1\nend\n",
       "min obj\nx 100 [0,inf] C\ny 0.5 [0,inf] C\nz 2 [0,inf] C\nc: 1 x 1 y 1 z >= 0.25\n", true},
      {"a number before a name that blanks split", "min\n obj: 2 e x\nst\n c: x >= 1\nend\n",
       "min obj\nex 2 [0,inf] C\nx 0 [0,inf] C\nc: 1 x >= 1\n", false},
      {"digits of a name split", "min\n obj: 2 x1 + 3 x 2\nst\n c: x1 + x2 >= 1\nend\n",
       "min obj\nx1 2 [0,inf] C\nx2 3 [0,inf] C\nc: 1 x1 1 x2 >= 1\n", false},
      {"a second right-hand side is text after the row", "min\n obj: x\nst\n c: x <= 4 +5\nend\n",
       "min obj\nx 1 [0,inf] C\nc: 1 x <= 4\n", false},
  };
  for (const Fine &c : fine) {
    SCOPED_TRACE(c.label);
    Lp f;
    ASSERT_EQ(f.read(c.text), 0) << f.error_text();
    EXPECT_EQ(f.describe(), c.model);
    if (c.parsed) {
      Lp g;
      ASSERT_EQ(g.read_with(1, c.text), 0) << g.error_text();
      EXPECT_EQ(g.describe(), c.model);
    }
  }
}

TEST(LpRead, TheHiddenReaderParameterChoosesTheReader) {
  // 0 selects this reader, 1 the reader on the generated parser: "minimum"
  // opens the objective only there, and only this one reads a file without
  // its end line.
  Lp f;
  // Two texts with opposite outcomes: the first is accepted by reader 1 alone, the second by
  // reader 0 alone. Together they show which reader is at work without asking the parameter.
  const std::string minimum = "minimum\n x\nst\n r: x >= 1\nend\n", no_end = "min\n x\nst\n r: x >= 1\n";
  EXPECT_EQ(f.read(minimum), VRNERR_NO_OBJ_SENSE);
  ASSERT_EQ(f.read(no_end), 0);
  EXPECT_EQ(f.warning_text(), "Warning: 'End' missing.\n");
  // Set directly, not through read_with(), because the point is that the choice lasts over several
  // reads until it is changed.
  ASSERT_EQ(VRNsetintparam(f.env, 1152, 1), 0);
  ASSERT_EQ(f.read(minimum), 0) << f.error_text();
  EXPECT_EQ(f.describe(), "min \nx 1 [0,inf] C\nr: 1 x >= 1\n");
  EXPECT_EQ(f.read(no_end), VRNERR_LP_PARSE);
  EXPECT_EQ(f.error_text(), "VIRNO Error  1427: LP syntax error on line 5 near ''.\n");
  ASSERT_EQ(VRNsetintparam(f.env, 1152, 0), 0);
  // The first result comes back once the parameter is 0 again, so the change takes effect in both
  // directions within one environment.
  EXPECT_EQ(f.read(minimum), VRNERR_NO_OBJ_SENSE);
}

TEST(LpRead, SampleBlockMilp) {
  // Both readers: 20 rows and 40 binaries.  The default reader gives the
  // binaries of the Binaries section the bounds 0 and 1; the reader on the
  // generated parser only sets their type.
  for (int reader : {0, 1}) {
    SCOPED_TRACE(reader);
    Lp f;
    ASSERT_EQ(VRNsetintparam(f.env, 1152, reader), 0);
    std::string path = vtest::shared_model("sample/block_milp.lp");
    ASSERT_EQ(VRNreadcopyprob(f.env, f.lp, path.c_str(), nullptr), 0) << f.error_text();
    EXPECT_EQ(VRNgetnumrows(f.env, f.lp), 20);
    EXPECT_EQ(VRNgetnumcols(f.env, f.lp), 40);
    // The count goes by type and not by bounds: it is 40 for reader 1 as well, although that
    // reader leaves the upper bounds at 1e20.
    EXPECT_EQ(VRNgetnumbin(f.env, f.lp), 40);
    EXPECT_EQ(VRNgetprobtype(f.env, f.lp), LP_PROB_MILP);
    EXPECT_EQ(f.error_text(), "");
    EXPECT_EQ(f.warning_text(), "");
    std::vector<double> lb(40), ub(40);
    VRNgetlb(f.env, f.lp, lb.data(), 0, 39);
    VRNgetub(f.env, f.lp, ub.data(), 0, 39);
    for (int j = 0; j < 40; ++j) {
      EXPECT_EQ(lb[j], 0.0);
      EXPECT_EQ(ub[j], reader ? 1e20 : 1.0);
    }
  }
}

TEST(LpRead, SosSetsWithAndWithoutNamesAndWeights) {
  Lp f;
  // Unnamed sets are numbered like unnamed rows. With s2 given explicitly for the second set, sets
  // 1 and 3 become s3 and s5, that is 1 + 2 and 3 + 2. A set runs on over line ends, as d:4 shows,
  // and members without weights get 1, 2 and so on in their order.
  ASSERT_EQ(f.read("min\n a + b + c + d\nst\n r: a + b + c + d >= 1\nsos\n S1:: a:1 b:2\n s2: S2:: c:3\n d:4\n"
                   " S1::\n a b\nend\n"),
            0)
      << f.error_text();
  EXPECT_EQ(f.describe(), "min obj\na 1 [0,inf] C\nb 1 [0,inf] C\nc 1 [0,inf] C\nd 1 [0,inf] C\n"
                          "r: 1 a 1 b 1 c 1 d >= 1\nsos s3 S1: a:1 b:2\nsos s2 S2: c:3 d:4\nsos s5 S1: a:1 b:2\n");
  // PWL straight after the SOS keyword line ends an empty SOS section.
  Direct d;
  ASSERT_EQ(d.read("min\n a\nst\n r: a >= 1\nsos\npwl\nend\n"), 0) << d.errors.all();
  EXPECT_EQ(d.im.nsos, 0);
  EXPECT_EQ(d.warnings.all(), "");
}

// Each error: the status returned through the library and the message with its
// line number.
TEST(LpRead, EveryErrorHasItsStatusAndLine) {
  // The text is given without the shared start where possible. A status of 0 marks a text that has
  // to be accepted, and a null message means that just the status is checked.
  struct Case {
    const char *text;
    int status;
    const char *message;
  };
  const std::string head = "min\n x\nst\n";   // the row under test is line 4
  // After a sense at the end of a line, the next line is taken as a number from its start with the
  // blanks removed, so "1 -> y <= 2" is reported as '1->y<=2'. A name like e12 is refused because
  // it reads as an exponent. Errors that need two lines to show, such as adjacent signs, report
  // both line numbers.
  const Case cases[] = {
      // start and sections
      {"st\n c: x <= 1\nend\n", VRNERR_NO_OBJ_SENSE, "VIRNO Error  1436: Max or Min missing.\n"},
      {"\\ only a comment\n", VRNERR_NO_OBJ_SENSE, "VIRNO Error  1436: Max or Min missing.\n"},
      {"min\n x -> y\n", VRNERR_RHS_IN_OBJ, "VIRNO Error  1603: Line 2: RHS sense in objective.\n"},
      // numbers
      {"c: x <= 1.5.2\n", VRNERR_BAD_NUMBER, "VIRNO Error  1434: Line 4: Couldn't convert '1.5.2' to a number.\n"},
      {"c: x <= 1e309\n", VRNERR_BAD_EXPO_RANGE, "VIRNO Error  1435: Line 4: Exponent '1e309' out of range.\n"},
      {"c: x <= e5\n", VRNERR_BAD_EXPONENT, "VIRNO Error  1618: Line 4: Exponent 'e5' not started with number.\n"},
      {"c: x <= 1e\n", VRNERR_BAD_EXPONENT, "VIRNO Error  1618: Line 4: Exponent '1e' not ended with number.\n"},
      // expressions and rows
      {"c: x +\n + y <= 1\n", VRNERR_ADJ_SIGNS, "VIRNO Error  1602: Lines 4,5: Adjacent signs.\n"},
      {"c: x +\n <= 1\n", VRNERR_ADJ_SIGN_SENSE, "VIRNO Error  1604: Lines 4,5: Adjacent sign and sense.\n"},
      {"c: x + [ y ^ 2 ] <= 4\n", 0, nullptr},   // brackets are allowed in constraints (refused when loaded)
      {"c: x +\n * y <= 1\n", VRNERR_ADJ_SIGN_QUAD,
       "VIRNO Error  1606: Lines 4,5: Adjacent sign and quadratic character.\n"},
      {"c: x : y <= 1\n", VRNERR_NO_OP_OR_SENSE, "VIRNO Error  1608: Line 4: Expected '+','-' or sense, found ':'.\n"},
      {"c: x + 3\n 4 y <= 1\n", VRNERR_NO_ID_FIRST, "VIRNO Error  1609: Line 5: Expected identifier first.\n"},
      {"c: x <=\n y\n", VRNERR_NO_RHS_COEFF, "VIRNO Error  1610: Line 5: Expected RHS coefficient.\n"},
      {"c: x <= -\n y\n", VRNERR_NO_NUMBER_FIRST, "VIRNO Error  1611: Line 5: Expected number first.\n"},
      {"c: x <= -\n - 3\n", VRNERR_ADJ_SIGNS, "VIRNO Error  1602: Lines 4,5: Adjacent signs.\n"},
      {"c: x <=\n 1 -> y <= 2\n", VRNERR_BAD_NUMBER, "VIRNO Error  1434: Line 5: Couldn't convert '1->y<=2' to a "
                                                     "number.\n"},
      {"c: x <= +:\n", VRNERR_NO_NUMBER, "VIRNO Error  1615: Line 4: Expected number, found ':'.\n"},
      {"c: x + 3 <= 1\n", VRNERR_NO_ID, "VIRNO Error  1616: Line 4: Expected identifier, found '<'.\n"},
      {"c: x + e12 <= 1\n", VRNERR_BAD_ID, "VIRNO Error  1617: Line 4: 'e12' not valid identifier.\n"},
      {"c: x + y = 1 -> z <= 3\n", VRNERR_BAD_INDCONSTR, "VIRNO Error  1439: Line 4: Illegal indicator constraint.\n"},
      {"c: 2 x = 1 -> z <= 3\n", VRNERR_BAD_INDCONSTR, "VIRNO Error  1439: Line 4: Illegal indicator constraint.\n"},
      {"c: x <= 1 -> z <= 3\n", VRNERR_BAD_INDCONSTR, "VIRNO Error  1439: Line 4: Illegal indicator constraint.\n"},
      // bounds (line 6)
      {"c: x <= 1\nbounds\n x\n", VRNERR_NO_BOUND_SENSE, "VIRNO Error  1621: Line 6: No bound sense.\n"},
      {"c: x <= 1\nbounds\n 3 x\n", VRNERR_BAD_BOUND_SENSE, "VIRNO Error  1622: Line 6: Invalid bound sense.\n"},
      {"c: x <= 1\nbounds\n x <=\n", VRNERR_NO_NUMBER_BOUND, "VIRNO Error  1623: Line 6: Missing bound number.\n"},
      {"c: x <= 1\nbounds\n :x <= 3\n", VRNERR_NO_NUMBER_BOUND, "VIRNO Error  1623: Line 6: Missing bound number.\n"},
      {"c: x <= 1\nbounds\n x <= 1.5.2\n", VRNERR_BAD_NUMBER,
       "VIRNO Error  1434: Line 6: Couldn't convert '1.5.2' to a number.\n"},
      // SOS (line 6)
      {"c: x <= 1\nsos\n s1: S1:: 3:1\n", VRNERR_NO_ID, "VIRNO Error  1616: Line 6: Expected identifier, found '3'.\n"},
      {"c: x <= 1\nsos\n s1: S1:: x:<\n", VRNERR_BAD_NUMBER,
       "VIRNO Error  1434: Line 6: Couldn't convert '<' to a number.\n"},
      // piecewise linear (line 6)
      {"c: x <= 1\npwl\n p: x x 1 (0,0) 1\n", VRNERR_ILL_DEFINED_PWL, "VIRNO Error  1213: ill defined piecewise linear "
                                                                     "function.\n"},
      {"c: x <= 1\npwl\n p: x = x 1 1\n", VRNERR_ILL_DEFINED_PWL, nullptr},
      {"c: x <= 1\npwl\n p: nosuch = x 1 (0,0) 1\n", VRNERR_BAD_ID,
       "VIRNO Error  1617: Line 6: 'nosuch' not valid identifier.\n"},
      {"c: x <= 1\npwl\n p: x = x 1 (a,0) 1\n", VRNERR_BAD_NUMBER, nullptr},
      {"c: x <= 1\npwl\n p: 3 = x\n", VRNERR_NO_ID, "VIRNO Error  1616: Line 6: Expected identifier, found '3'.\n"},
      {"c: x <= 1\npwl\n p: x = x 1 (0,0) 1 ;\n", VRNERR_BAD_CHAR, "VIRNO Error  1537: Illegal character.\n"},
      {"c: x <= 1\npwl\n p: x = x 1 (0,0)\nend\n", VRNERR_ILL_DEFINED_PWL, nullptr},
  };
  for (const Case &c : cases) {
    // Texts that begin with "st", "min" or a backslash bring their own start, because they test
    // the start itself. The rest get the shared head in front.
    std::string text = std::strncmp(c.text, "st\n", 3) == 0 || std::strncmp(c.text, "min", 3) == 0 || c.text[0] == '\\'
                           ? std::string(c.text)
                           : head + c.text;
    SCOPED_TRACE(text);
    Direct d;
    int st = d.read(text);
    if (c.status == 0) {
      EXPECT_EQ(st, 0) << d.errors.all();
      continue;
    }
    // The sign is ignored here, since it merely tells who prints the message: negative when the
    // reader already did, positive when the caller still has to.
    EXPECT_EQ(std::abs(st), c.status) << d.errors.all();
    // Messages with a line number are printed by the reader (negated status).
    if (c.message && has(c.message, "Line")) {
      EXPECT_EQ(st, -c.status);
      EXPECT_EQ(d.errors.all(), c.message);
    }
    // A failed read must hand back an empty image, even where columns and rows had been collected
    // before the error.
    EXPECT_EQ(d.im.ncols, 0);
    EXPECT_EQ(d.im.obj, nullptr);
    // Through the library the status comes back positive and the message once.
    Lp f;
    // The same text through the public entry point. The exact comparison below also proves that
    // the message appears once, whether the reader or the library printed it.
    EXPECT_EQ(f.read(text), c.status);
    if (c.message) {
      EXPECT_EQ(f.error_text(), c.message);
    }
  }
}

TEST(LpRead, ErrorsOfTheObjective) {
  struct Case {
    const char *text;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"min\n x +\n + y\n", VRNERR_ADJ_SIGNS, "VIRNO Error  1602: Lines 2,3: Adjacent signs.\n"},
      {"min\n x <= 3\n", VRNERR_RHS_IN_OBJ, "VIRNO Error  1603: Line 2: RHS sense in objective.\n"},
      {"min\n x +\n <= 3\n", VRNERR_RHS_IN_OBJ, "VIRNO Error  1603: Line 3: RHS sense in objective.\n"},
      {"min\n obj: x : y\n", VRNERR_NO_OPERATOR, "VIRNO Error  1607: Line 2: Expected '+' or '-', found ':'.\n"},
      {"min\n obj: [ x ^ ] / 2\n", VRNERR_NO_QUAD_EXP, "VIRNO Error  1612: Line 2: Expected quadratic exponent.\n"},
      {"min\n obj: [ x ^ 3 ] / 2\n", VRNERR_QUAD_EXP_NOT_2,
       "VIRNO Error  1613: Line 2: Quadratic exponent must be 2.\n"},
      {"min\n obj: [ x y ] / 2\n", VRNERR_NO_QP_OPERATOR, "VIRNO Error  1614: Line 2: Expected ^ or *.\n"},
      {"min\n obj: [ x * y : ] / 2\n", VRNERR_NO_OPERATOR,
       "VIRNO Error  1607: Line 2: Expected '+' or '-', found ':'.\n"},
      {"min\n obj: [ x ^ 2 ] / 3\n", VRNERR_Q_DIVISOR,
       "VIRNO Error  1619: Line 2: Missing or incorrect divisor for Q terms.\n"},
      {"min\n obj: x +\n ] / 2\n", VRNERR_ADJ_SIGN_QUAD,
       "VIRNO Error  1606: Lines 2,3: Adjacent sign and quadratic character.\n"},
      {"min\n obj: x + 3 : y\n", VRNERR_NO_ID, "VIRNO Error  1616: Line 2: Expected identifier, found ':'.\n"},
      {"min\n obj: e12 + x\n", VRNERR_BAD_ID, "VIRNO Error  1617: Line 2: 'e12' not valid identifier.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Direct d;
    // Errors in the objective are tied to a line throughout this table, so the reader prints them
    // itself and the negated status is expected in each case.
    EXPECT_EQ(d.read(c.text), -c.status) << d.errors.all();
    EXPECT_EQ(d.errors.all(), c.message);
  }
}

TEST(LpRead, OverlongLinesAreCutBeforeTheirLastSign) {
  // 3000 terms on one line, far beyond the line buffer: cut before signs and
  // read as consecutive pieces.
  std::string row = " r:";
  // Each term takes 9 to 12 bytes, which makes one line of about 35,000 bytes. The blanks around
  // the signs give places where the line can be cut without touching a number.
  for (int k = 0; k < 3000; ++k) row += " + 1e0 x" + std::to_string(k);
  Direct d;
  ASSERT_EQ(d.read("min\n x0\nst\n" + row + " >= 1\nend\n"), 0) << d.errors.all();
  // x0 is already known from the objective, so the row adds 2999 columns to it. A term lost or
  // split at a cut would change this count or the entry count below.
  EXPECT_EQ(d.im.ncols, 3000);
  EXPECT_EQ(d.im.nrows, 1);
  EXPECT_EQ(d.im.nnz, 3000);
  EXPECT_EQ(d.coef(0, d.col("x2999")), 1.0);
  // A cut never falls between an exponent letter and its sign: every number
  // written 1e+0 still reads as 1.
  row = " r:";
  // Written without blanks, so each term holds two plus signs. A cut before the second one would
  // leave "1e" at the end of one piece and "+0x0" at the start of the next, and neither would read
  // as meant.
  for (int k = 0; k < 3000; ++k) row += "+1e+0x" + std::to_string(k);
  ASSERT_EQ(d.read("min\n x0\nst\n" + row + ">=1\nend\n"), 0) << d.errors.all();
  EXPECT_EQ(d.im.nnz, 3000);
  // Looks at each column because a wrong cut would damage single terms, and stops at the first one
  // that is off.
  for (int j = 0; j < d.im.ncols; ++j) ASSERT_EQ(d.coef(0, j), 1.0) << d.colname(j);
  // The same length without any sign cannot be cut.
  EXPECT_EQ(d.read("min\n" + std::string(50000, 'x') + "\nend\n"), -VRNERR_NAME_TOO_LONG);
  // With no sign in 50,000 bytes there is no place for a cut, so the reader has to give up on the
  // line and not split the name.
  EXPECT_EQ(d.errors.all(), "VIRNO Error  1464: Line 2: Identifier/name too long to process.\n");
}

TEST(LpRead, ManyDiscardedRowsCostWhatTheyRemove) {
  // Each keyword drops the unfinished row before it and the column that row
  // brought; dropping must not scan the whole column capacity each time.
  std::string text = "min\n x\n";
  // Round k adds a row that has no sense and a column y<k> that occurs nowhere else. The next
  // "st", or the final "end", discards both, so the image never holds more than one such row and
  // two columns.
  for (int k = 0; k < 20000; ++k) text += "st\n r: x + y" + std::to_string(k) + "\n";
  Direct d;
  ASSERT_EQ(d.read(text + "end\n"), 0) << d.errors.all();
  EXPECT_EQ(d.im.ncols, 1);
  EXPECT_EQ(d.im.nrows, 0);
  // One warning per discarded row. The cap of twenty applies to warnings about names and not to
  // these.
  EXPECT_EQ(d.warnings.lines.size(), 20000u);
}

TEST(LpRead, NamesKeep255BytesEverywhere) {
  // A 255-byte column keeps its bounds and type; a longer name is cut at 255
  // bytes with a warning, in rows and sections alike.
  std::string n255(255, 'v'), n300(300, 'w');
  // The two names use different letters, so cutting the longer one to 255 bytes cannot make it
  // equal to the other.
  Lp f;
  ASSERT_EQ(f.read("min\n " + n255 + " + " + n300 + "\nst\n r: " + n255 + " + " + n300 + " >= 1\nbounds\n " + n255 +
                   " <= 7\n " + n300 + " <= 8\ngeneral\n " + n255 + "\nend\n"),
            0)
      << f.error_text();
  // The bound of 8 reaches the shortened column because the name is cut in the same way in the
  // bounds section as in the objective, so the lookup finds it.
  EXPECT_EQ(f.describe(), "min obj\n" + n255 + " 1 [0,7] I\n" + std::string(255, 'w') + " 1 [0,8] C\nr: 1 " + n255 +
                              " 1 " + std::string(255, 'w') + " >= 1\n");
  EXPECT_TRUE(has(f.warning_text(), "Warning, line 2: '" + std::string(255, 'w') + "' truncated.\n"))
      << f.warning_text();
  EXPECT_TRUE(has(f.warning_text(), "Warning, line 7: '" + std::string(255, 'w') + "' truncated.\n"))
      << f.warning_text();
  // A UTF-8 character is never split by the cut.
  std::string wide;
  // 255 is odd and the characters take two bytes each, so a cut at 255 would fall inside the
  // 128th. The reader goes back to the end of the 127th, and 254 bytes remain.
  for (int k = 0; k < 130; ++k) wide += "\xc3\xa9";   // 260 bytes
  Direct d;
  ASSERT_EQ(d.read("min\n " + wide + "\nend\n"), 0);
  ASSERT_EQ(d.im.ncols, 1);
  EXPECT_EQ(std::string(d.im.colname[0]), wide.substr(0, 254));
}

TEST(LpRead, NameWarningsAreCappedAtTwenty) {
  std::string text = "min\n x\nst\n r: x >= 1\nbounds\n";
  for (int k = 0; k < 25; ++k) text += " u" + std::to_string(k) + " <= 1\n";
  text += "end\n";
  Lp f;
  ASSERT_EQ(f.read(text), 0) << f.error_text();
  int shown = 0;
  // Counts just the warnings about missing names, so the closing summary line is not included in
  // the twenty.
  for (const auto &w : f.warnings) shown += has(w, "does not exist") ? 1 : 0;
  EXPECT_EQ(shown, 20);
  EXPECT_TRUE(has(f.warning_text(), "Warning, line 6: Name 'u0' does not exist.\n")) << f.warning_text();
  EXPECT_TRUE(has(f.warning_text(), "5 name warnings not printed.\n")) << f.warning_text();
  // Bounds, types and SOS share the counter; names that read as exponents are
  // "not valid identifier".
  text = "min\n x\nst\n r: x >= 1\nbounds\n e5 <= 1\n";
  for (int k = 0; k < 10; ++k) text += " a" + std::to_string(k) + " <= 1\n";
  text += "general\n";
  for (int k = 0; k < 10; ++k) text += " g" + std::to_string(k);
  // The count runs across sections: e5 is 1, a0 to a9 reach 11, and g0 to g8 reach 20. What
  // follows is counted without being printed: g9, 1x, s0 and s1, which gives the 4 in the summary.
  text += " 1x\nsos\n S1:: s0:1 s1:2 x:3\nend\n";
  ASSERT_EQ(f.read(text), 0) << f.error_text();
  EXPECT_TRUE(has(f.warning_text(), "Warning, line 6: 'e5' not valid identifier.\n")) << f.warning_text();
  EXPECT_TRUE(has(f.warning_text(), "Name 'g8' does not exist.\n")) << f.warning_text();
  EXPECT_FALSE(has(f.warning_text(), "'g9'")) << f.warning_text();
  EXPECT_TRUE(has(f.warning_text(), "4 name warnings not printed.\n")) << f.warning_text();
}

TEST(LpRead, RepeatedRowNamesAreReported) {
  Lp f;
  // A repeated row name does not stop the read. The check below joins both channels, so it depends
  // on the name being reported and not on where.
  EXPECT_EQ(f.read("min\n x\nst\n r: x >= 1\n r: x <= 3\nend\n"), 0);
  EXPECT_TRUE(has(f.warning_text() + f.error_text(), "'r'")) << f.warning_text() << f.error_text();
}

TEST(LpRead, InteractiveEntryAsksAgainAndUndoesTheBadLine) {
  Direct d;
  ASSERT_EQ(d.read("min\n x + y\nst\n c1: x + z <= 1.5.2\n c1: x + w <= 2\nbounds\n w <= \n w <= 4\nend\n", 1), 0)
      << d.errors.all();
  EXPECT_EQ(d.prompts.all(),
            "Enter new problem ['end' on a separate line terminates]:\nPlease reenter last line:\n"
            "Please reenter last line:\n");
  EXPECT_EQ(d.errors.all(), "VIRNO Error  1434: Line 4: Couldn't convert '1.5.2' to a number.\n"
                            "VIRNO Error  1623: Line 7: Missing bound number.\n");
  // w comes third, in the place that z had held for a moment. The undo has to free the index as
  // well as the name.
  ASSERT_EQ(d.im.ncols, 3);   // z, first seen on the bad line, is gone
  EXPECT_EQ(d.colname(0), "x");
  EXPECT_EQ(d.colname(1), "y");
  EXPECT_EQ(d.colname(2), "w");
  ASSERT_EQ(d.im.nrows, 1);
  EXPECT_STREQ(d.im.rowname[0], "c1");   // the name of the bad line is not kept twice
  EXPECT_EQ(d.im.nnz, 2);
  EXPECT_EQ(d.coef(0, 0), 1.0);
  EXPECT_EQ(d.coef(0, 2), 1.0);
  EXPECT_EQ(d.im.rhs[0], 2.0);
  EXPECT_EQ(d.im.ub[2], 4.0);
  EXPECT_EQ(d.warnings.all(), "");

  // A bad line in the middle of a row is undone back to the row's state at
  // the start of that line; a bad SOS line and a bad piecewise-linear line too.
  ASSERT_EQ(d.read("min\n a + b\nst\n r: a\n + q : b\n + b >= 1\nsos\n S1:: a:1 3:2\n S1:: a:1 b:2\npwl\n"
                   " p: a = b 1 (0,0) ;\n p: a = b 1 (0,0) (1,1) 2\nend\n",
                   1),
            0)
      << d.errors.all();
  // q, first met on the bad continuation line, is gone, while the part of the row from the line
  // before is kept: the row ends up as a + b with two entries.
  EXPECT_EQ(d.im.ncols, 2);
  EXPECT_EQ(d.im.nnz, 2);
  EXPECT_EQ(d.im.nsos, 1);
  // The bad SOS line had read a:1 before it failed at 3:2. That member and its set are removed
  // again, so the two entries belong to the second attempt.
  EXPECT_EQ(d.im.nsosnz, 2);
  ASSERT_EQ(d.im.npwl, 1);
  EXPECT_STREQ(d.im.pwl[0].name, "p");
  EXPECT_EQ(d.im.pwl[0].point_count, 2);
  EXPECT_EQ(d.im.pwl[0].post_slope, 2.0);
  int asked = 0;
  for (const auto &p : d.prompts.lines) asked += p == "Please reenter last line:\n" ? 1 : 0;
  // One retry for the row, one for the set and one for the piecewise-linear definition.
  EXPECT_EQ(asked, 3);

  // The objective keyword line's own error, and a stream that ends, stop the read.
  EXPECT_EQ(d.read("min x <= 3\n", 1), -VRNERR_RHS_IN_OBJ);
  EXPECT_EQ(d.read("min\n x\n", 1), 0);
  EXPECT_TRUE(has(d.warnings.all(), "Warning: 'End' missing.\n"));
  // Interactively only the first line may hold the sense.
  EXPECT_EQ(d.read("hello\nmin\n x\nend\n", 1), VRNERR_NO_OBJ_SENSE);
  // The same text is accepted from a file, where lines before the sense are skipped.
  EXPECT_EQ(d.read("hello\nmin\n x\nend\n", 0), 0);
}

TEST(LpRead, InteractiveUndoOfIndicatorHeads) {
  // A bad line that moved an indicator head out of the rows puts it back, on
  // the head's own line and on the line after it.
  Direct d;
  ASSERT_EQ(d.read("min\n x + y + b\nst\n r: x + y >= 1\n ind: b = 1 -> x + q : y <= 2\n ind: b = 1 -> x <= 2\n"
                   " h: b = 0\n -> y + q : x >= 1\n -> y >= 1\nbinary\n b\nend\n",
                   1),
            0)
      << d.errors.all();
  EXPECT_EQ(d.im.ncols, 3);   // q is gone
  // The heads must not stay among the rows once their indicators are complete, which leaves r
  // alone.
  ASSERT_EQ(d.im.nrows, 1);
  EXPECT_STREQ(d.im.rowname[0], "r");
  ASSERT_NE(d.im.indicators, nullptr);
  ASSERT_EQ(d.im.indicators->nrows, 2);
  EXPECT_STREQ(util_get_name(d.im.indicators->names, 0), "ind");
  EXPECT_STREQ(util_get_name(d.im.indicators->names, 1), "h");
  // The head b = 0 is stored as type -1, the complemented form. The undo must keep the value of
  // the head as well as its name.
  EXPECT_EQ(d.im.indicators->indtype[1], -1);
  // One entry for x and one for y. Terms read on the two refused lines would raise this number.
  EXPECT_EQ(d.im.indicators->nnz, 2);
  int asked = 0;
  for (const auto &p : d.prompts.lines) asked += p == "Please reenter last line:\n" ? 1 : 0;
  EXPECT_EQ(asked, 2);
}

TEST(LpRead, PartsThisBuildDoesNotStoreAreReadInFull) {
  Direct d;
  // One file with a sample of each part, read straight into an image so that the stored form can
  // be inspected. Several parts run over a line end on purpose: the lazy row, and the
  // piecewise-linear definition, which even breaks inside a breakpoint.
  ASSERT_EQ(d.read("min\n obj: x + y + [ x ^ 2 + 4 x * y ] / 2 + 3\nst\n q1: x + [ y ^ 2 ] <= 4\n"
                   " ind: b = 1 -> x + y <= 2\n r: x + y + b >= 1\n b = 0 -> x >= 1\n"
                   "user cuts\n u1: x + y >= 0.5\nlazy constraints\n l1: x\n - y <= 3\n"
                   "binary\n b\npwl\n p1: y = x 0\n (0, 0) (1,\n 2) 1\nend\n"),
            0)
      << d.errors.all();
  const ProblemImage &im = d.im;
  // The constant stands after the bracket and its divisor, and it is not halved with the quadratic
  // terms.
  EXPECT_EQ(im.objconst, 3.0);
  // Five rows of text come down to one linear row for r here: q1, the two indicators and the
  // sections' rows are stored elsewhere.
  ASSERT_EQ(im.nrows, 1);
  EXPECT_STREQ(im.rowname[0], "r");
  // Quadratic objective: [ x^2 + 4 x y ] / 2 gives Q(x,x) = 1, Q(x,y) = Q(y,x) = 2.
  int x = d.col("x"), y = d.col("y"), b = d.col("b");
  // Three entries, as the mixed term is held on both sides of the diagonal. The stored matrix
  // stands for half of x'Qx: 0.5 * (1 x^2 + 2 * 2 x y) is 0.5 x^2 + 2 x y, the same as the bracket
  // divided by 2.
  ASSERT_EQ(im.qnz, 3);
  // Looks up one entry of the quadratic matrix by row and column, with 0 for an absent one, so the
  // checks do not depend on the order of the entries within a column.
  auto q = [&](int i, int j) {
    for (int64_t k = im.qbeg[j]; k < im.qbeg[j] + im.qcnt[j]; ++k)
      if (im.qind[k] == i) return im.qval[k];
    return 0.0;
  };
  EXPECT_EQ(q(x, x), 1.0);
  EXPECT_EQ(q(x, y), 2.0);
  EXPECT_EQ(q(y, x), 2.0);
  // The quadratic row left the rows and became a quadratic constraint.
  ASSERT_NE(im.qconstrs, nullptr);
  ASSERT_EQ(im.qconstrs->count, 1);
  EXPECT_STREQ(util_get_name(im.qconstrs->names, 0), "q1");
  const Qconstr *qc = im.qconstrs->items[0];
  EXPECT_EQ(qc->rhs, 4.0);
  EXPECT_EQ(qc->sense, 'L');
  ASSERT_EQ(qc->linnz, 1);
  EXPECT_EQ(qc->linind[0], x);
  ASSERT_EQ(qc->qnz, 1);
  EXPECT_EQ(qc->qrow[0], y);
  // Quadratic rows have no divisor, so the coefficient of y ^ 2 is stored as written, unlike the
  // one in the objective.
  EXPECT_EQ(qc->qval[0], 1.0);
  // Indicators: the head moved out of the rows, the complemented one negated.
  ASSERT_NE(im.indicators, nullptr);
  ASSERT_EQ(im.indicators->nrows, 2);
  EXPECT_STREQ(util_get_name(im.indicators->names, 0), "ind");
  EXPECT_EQ(im.indicators->indvar[0], b);
  EXPECT_EQ(im.indicators->indtype[0], 1);
  // b = 0 gives -1 and b = 1 gives 1. The order in the set is that of the file, although a linear
  // row stands between the two.
  EXPECT_EQ(im.indicators->indtype[1], -1);
  EXPECT_EQ(im.indicators->sense[1], 'G');
  // User cuts and lazy constraints (the lazy row spans two lines).
  ASSERT_NE(im.usercuts, nullptr);
  EXPECT_EQ(im.usercuts->nrows, 1);
  ASSERT_NE(im.lazycons, nullptr);
  ASSERT_EQ(im.lazycons->nrows, 1);
  EXPECT_EQ(im.lazycons->nnz, 2);
  EXPECT_STREQ(util_get_name(im.lazycons->names, 0), "l1");
  // The piecewise-linear definition spread over three lines.
  ASSERT_EQ(im.npwl, 1);
  EXPECT_STREQ(im.pwl[0].name, "p1");
  EXPECT_STREQ(im.pwl[0].y_name, "y");
  EXPECT_STREQ(im.pwl[0].x_name, "x");
  // The second point is split as "(1," and "2)" over two lines and still has to come out as one
  // pair.
  ASSERT_EQ(im.pwl[0].point_count, 2);
  EXPECT_EQ(im.pwl[0].x_points[1], 1.0);
  EXPECT_EQ(im.pwl[0].y_points[1], 2.0);
  EXPECT_EQ(im.pwl[0].post_slope, 1.0);
  EXPECT_EQ(im.ctype[b], 'B');
}

TEST(LpRead, RefusedAndFailedFilesLeaveTheProblemUnchanged) {
  Lp f;
  const std::string good = "max\n obj: 3 x + 2 y\nst\n c1: x + y <= 4\n c2: x + 3 y >= 2\nbounds\n x <= 3\n"
                           "general\n y\nend\n";
  // Loads the base model as the state to keep. The session is used for the rest of the test, so
  // each later comparison also covers the failures before it.
  ASSERT_EQ(f.read(good), 0);
  ASSERT_EQ(f.describe(), kBase);
  // A reader error anywhere in the file.
  for (const char *bad : {"min\n a\nst\n r: a + b >= 1\nbounds\n b <= 1.5.2\nend\n", "min\n a -\n - b\n",
                          "min\n a\nst\n r: a >= 1\nsos\n S1:: a:1 3:2\nend\n"}) {
    SCOPED_TRACE(bad);
    // The three texts fail for different reasons, so just a nonzero status is asked for. What
    // matters is the comparison after it.
    EXPECT_NE(f.read(bad), 0);
    EXPECT_EQ(f.describe(), kBase);
  }
  // A file with quadratic constraints and an error further on.
  EXPECT_EQ(f.read("min\n obj: a\nst\n q1: a + [ a ^ 2 ] <= 1\nbounds\n a <= 1.5.2\nend\n"), VRNERR_BAD_NUMBER);
  EXPECT_EQ(f.describe(), kBase);
  // The quadratic constraint q1 was read without error before the bad bound. It must not be found
  // in the problem, so parts are not handed over one at a time.
  EXPECT_EQ(VRNgetnumqconstrs(f.env, f.lp), 0);
  // The same with the reader on the generated parser, whose every syntax
  // problem is 1427.
  for (const char *bad : {"min\n a\nst\n r: a + b >= 1\nbounds\n b <= 1.5.2\nend\n", "min\n a -\n - b\n",
                          "min\n a\nst\n r: a >= 1\nsos\n S1:: a:1 3:2\nend\n",
                          "min\n obj: a\nst\n q1: a + [ a ^ 2 ] <= 1\nbounds\n a <= 1.5.2\nend\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(f.read_with(1, bad), VRNERR_LP_PARSE);
    EXPECT_EQ(f.describe(), kBase);
  }
  EXPECT_EQ(VRNgetnumqconstrs(f.env, f.lp), 0);
}

// A file with quadratic constraints reads with both readers: the constraints
// replace those of the problem read before.
TEST(LpRead, QuadraticConstraintsReadWithBothReaders) {
  for (int reader : {0, 1}) {
    SCOPED_TRACE(reader);
    Lp f;
    // Starts from a problem with one linear row and two quadratic constraints, so the next read
    // has something to replace.
    ASSERT_EQ(f.read("max\n obj: x\nst\n c: x <= 1\n k1: [ x ^ 2 ] <= 4\n k2: [ x ^ 2 ] <= 9\nend\n"), 0);
    EXPECT_EQ(VRNgetnumqconstrs(f.env, f.lp), 2);
    ASSERT_EQ(f.read_with(reader, "min\n obj: a\nst\n q1: a + [ a ^ 2 ] <= 1\nend\n"), 0) << f.error_text();
    EXPECT_EQ(VRNgetnumqconstrs(f.env, f.lp), 1);
    // The only row of the new file is quadratic, so no linear row is left. A 1 here would mean
    // that row c of the first problem had survived.
    EXPECT_EQ(VRNgetnumrows(f.env, f.lp), 0);
  }
}

TEST(LpRead, ReadLimitsAndBadArguments) {
  Direct d;
  // The parameter itself accepts 1 << 30; it is the reader that refuses such a first capacity. The
  // status comes back positive, because no line of the file is involved.
  EXPECT_EQ(VRNsetintparam(reinterpret_cast<VRNENVptr>(d.env.env), VRN_PARAM_COLREADLIM, 1 << 30), 0);
  EXPECT_EQ(d.read("min\n x\nend\n"), VRNERR_LIMITS_TOO_BIG);
  EXPECT_EQ(VRNsetintparam(reinterpret_cast<VRNENVptr>(d.env.env), VRN_PARAM_COLREADLIM, 1), 0);
  EXPECT_EQ(VRNsetintparam(reinterpret_cast<VRNENVptr>(d.env.env), VRN_PARAM_ROWREADLIM, 1), 0);
  EXPECT_EQ(VRNsetlongparam(reinterpret_cast<VRNENVptr>(d.env.env), VRN_PARAM_NZREADLIM, 1), 0);
  // The limits are only first capacities.
  std::string text = "min\n x0\nst\n";
  // Row k joins x<k> and x<k+1>, so 200 rows use the 201 columns x0 to x200 and 400 entries.
  // Starting from capacities of 1, each of the arrays has to grow many times without losing data.
  for (int k = 0; k < 200; ++k) text += " x" + std::to_string(k) + " + x" + std::to_string(k + 1) + " >= 1\n";
  ASSERT_EQ(d.read(text + "end\n"), 0) << d.errors.all();
  EXPECT_EQ(d.im.nrows, 200);
  EXPECT_EQ(d.im.ncols, 201);
  EXPECT_EQ(d.im.nnz, 400);
  IoStream *s = d.open("min\n x\n");
  // Bad arguments are refused with a positive status and leave the stream open, so the same stream
  // serves both calls and is closed by the test.
  EXPECT_EQ(lpf_read_file(d.env, nullptr, "t.lp", s, 0, nullptr), VRNERR_NULL_POINTER);
  EXPECT_EQ(lpf_read_file(nullptr, nullptr, "t.lp", s, 0, &d.im), VRNERR_NO_ENVIRONMENT);
  io_close_stream(nullptr, &s);
}

TEST(LpRead, StreamFailuresCarryTheLine) {
  // Compressed data that ends early: a low-level read error on a later line.
  // The text is several times the stream's decoding block, so the stream opens
  // on the first block and fails on a later one.
  std::string text = "min\n x0\nst\n";
  for (int k = 0; k < 150000; ++k) text += " r" + std::to_string(k) + ": x" + std::to_string(k) + " + 2 y >= 1\n";
  z_stream zs{};
  // Window bits of 31 are zlib's 15 plus 16, which asks for a gzip wrapper around the data, as the
  // stream below is opened for that format.
  ASSERT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // Room for the worst case, so that a single deflate() call can finish. The check for
  // Z_STREAM_END relies on it.
  std::string gz(deflateBound(&zs, text.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef *>(text.data());
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef *>(gz.data());
  zs.avail_out = static_cast<uInt>(gz.size());
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // Keeps the first half of the compressed bytes. total_out is read before deflateEnd(), and zlib
  // does not use the buffer after this point.
  gz.resize(zs.total_out / 2);
  deflateEnd(&zs);
  Direct d;
  IoStream *s = nullptr;
  ASSERT_EQ(io_open_stream(nullptr, d.env, nullptr, gz.data(), nullptr, nullptr, nullptr, "rb", nullptr,
                           static_cast<int64_t>(gz.size()), nullptr, IO_NO_ENCODING, IO_COMPRESS_GZIP, &s),
            0);
  // The negative status shows that the reader printed the message, with the line it had reached.
  // That line depends on how much text the first half decodes to, so the check below compares just
  // the words before and after it.
  EXPECT_EQ(lpf_read_file(d.env, nullptr, "t.lp", s, 0, &d.im), -VRNERR_FILE_IO);
  io_close_stream(nullptr, &s);
  EXPECT_EQ(d.errors.all().rfind("VIRNO Error  1426: Line ", 0), 0u) << d.errors.all();
  EXPECT_TRUE(has(d.errors.all(), ": Low-level file I/O error.\n")) << d.errors.all();
  // The rows decoded before the failure are not handed out.
  EXPECT_EQ(d.im.ncols, 0);
}

TEST(LpRead, NumbersFollowTheReadersConversion) {
  vtest::TestEnv env;
  vtest::Sink errors;
  msg_add_func_dest(env, env->channel_ptr[0], &errors, &vtest::Sink::put);
  LpCharClasses cls;
  lpf_init_char_classes(&cls);
  struct Case {
    const char *text;
    int status;
    double value;
  };
  // A sign alone stands for a coefficient of one, as in "- x", which explains -1 for "-" and 1 for
  // "+". The empty text gives 0. A value too small for a double becomes 0 without complaint,
  // whereas one too large, such as 1e309, is an error.
  const Case cases[] = {
      {"", 0, 0.0},        {"-", 0, -1.0},          {"+", 0, 1.0},           {"12.5", 0, 12.5},
      {"1e-400", 0, 0.0},  {"1e308", 0, 1e308},     {"-.25e1", 0, -2.5},     {"0.1", 0, 0.1},
      {"123456789012345678901234567890", 0, 123456789012345678901234567890.0},
      {"1e309", -VRNERR_BAD_EXPO_RANGE, 0},  {"e5", -VRNERR_BAD_EXPONENT, 0},  {"-e5", -VRNERR_BAD_EXPONENT, 0},
      {"1e", -VRNERR_BAD_EXPONENT, 0},       {"1.5.2", -VRNERR_BAD_NUMBER, 0},  {"2x", -VRNERR_BAD_NUMBER, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // -7 is not among the expected values, so a call that returns 0 without storing a result is
    // noticed.
    double v = -7;
    // The 9 is the line number to be quoted in messages, not a property of the text.
    EXPECT_EQ(lpf_parse_number(env, c.text, 9, &cls, &v), c.status);
    if (c.status == 0) {
      EXPECT_EQ(v, c.value);
    }
  }
  EXPECT_TRUE(has(errors.all(), "VIRNO Error  1618: Line 9: Exponent '-e5' not started with number.\n"));
  // The MPS reader converts the same digits the same way.
  double v = 0;
  EXPECT_EQ(lpf_parse_number(env, "0.30000000000000004", 1, &cls, &v), 0);
  // The comparison is exact. This number needs 17 digits and is a different double from 0.3, so a
  // conversion that rounds on the way would fail here.
  EXPECT_EQ(v, 0.30000000000000004);
}

// The masks are compared whole, so moving or adding a single bit shows up here. The byte 0xc3, '~'
// and '@' carry the same mask as 'a', in line with the names containing UTF-8 and '~' that are
// read above.
TEST(LpRead, CharacterClasses) {
  LpCharClasses c;
  lpf_init_char_classes(&c);
  EXPECT_EQ(c.flags['a'], 0x11u);
  EXPECT_EQ(c.flags['e'], 0x1du);
  EXPECT_EQ(c.flags['.'], 0x14u);
  EXPECT_EQ(c.flags['7'], 0x54u);
  EXPECT_EQ(c.flags['+'], 0x294u);
  EXPECT_EQ(c.flags['-'], 0xa94u);
  EXPECT_EQ(c.flags['<'], 0xa12u);
  EXPECT_EQ(c.flags['='], 0x212u);
  EXPECT_EQ(c.flags['^'], 0x610u);
  EXPECT_EQ(c.flags[':'], 0x210u);
  EXPECT_EQ(c.flags[' '], 0x310u);
  EXPECT_EQ(c.flags['\t'], 0x110u);
  EXPECT_EQ(c.flags['\n'], 0x320u);
  EXPECT_EQ(c.flags['\\'], 0x220u);
  EXPECT_EQ(c.flags[11], 0x100u);
  EXPECT_EQ(c.flags[0xc3], 0x11u);
  EXPECT_EQ(c.flags['~'], 0x11u);
  EXPECT_EQ(c.flags['@'], 0x11u);
}

// Additions to a problem that exists.
struct Additions {
  Lp f;
  LpAdditions add{};
  vtest::Sink prompts;
  // The base problem fixes the numbers used below: columns x and y are 0 and 1, and the rows are
  // named c1 and c2.
  Additions() {
    EXPECT_EQ(f.read("min\n x + y\nst\n c1: x + y >= 1\n c2: x - y <= 3\nend\n"), 0);
    msg_add_func_dest(env(), env()->channel_ptr[2], &prompts, &vtest::Sink::put);
  }
  // The additions belong to the environment of the session. This body runs before f is destroyed,
  // so that environment still exists.
  ~Additions() { lpf_free_additions(env(), &add); }
  Environment *env() { return reinterpret_cast<Environment *>(f.env); }
  vrnlp *lp() { return reinterpret_cast<vrnlp *>(f.lp); }
  // The earlier result is freed first because the reader clears its output at entry and would drop
  // the old pointers. The prompt channel is passed here, which makes this the interactive form;
  // the file test passes null instead.
  int read(const std::string &text) {
    lpf_free_additions(env(), &add);
    IoStream *s = nullptr;
    EXPECT_EQ(io_open_stream(nullptr, env(), nullptr, text.data(), nullptr, nullptr, nullptr, "rb", nullptr,
                             static_cast<int64_t>(text.size()), nullptr, IO_NO_ENCODING, IO_COMPRESS_NONE, &s),
              0);
    int st = lpf_read_additions(env(), env()->channel_ptr[2], lp(), nullptr, s, &add);
    io_close_stream(nullptr, &s);
    return st;
  }
};

TEST(LpAdditions, RowsBoundsTypesAndNewColumns) {
  Additions a;
  std::string before = a.f.describe();
  // Columns of the problem keep their index and new ones are numbered on from its count of 2 in
  // the order they appear: z is 2 and w is 3. The rows therefore hold indices 0 2 and 1 3.
  ASSERT_EQ(a.read(" x + z >= 2\n r9: y + w <= 5\nbounds\n z <= 4\nbinary\n w y\nsos\n S1:: x:1 z:2\nend\n"), 0)
      << a.f.error_text();
  EXPECT_EQ(a.f.describe(), before);   // the problem is not changed
  EXPECT_EQ(a.prompts.all(), "Enter new constraints and bounds ['end' terminates]:\n");
  const LpAdditions &d = a.add;
  ASSERT_EQ(d.nrows, 2);
  EXPECT_STREQ(d.rowname[0], "c3");   // after the problem's c1 and c2
  EXPECT_STREQ(d.rowname[1], "r9");
  EXPECT_EQ(d.sense[0], 'G');
  EXPECT_EQ(d.rhs[1], 5.0);
  ASSERT_EQ(d.nnz, 4);
  EXPECT_EQ(d.rmatind[0], 0);   // x, an existing column
  EXPECT_EQ(d.rmatind[1], 2);   // z, the first new one
  EXPECT_EQ(d.rmatind[3], 3);   // w
  ASSERT_EQ(d.ncols, 2);
  EXPECT_STREQ(d.colname[0], "z");
  EXPECT_STREQ(d.colname[1], "w");
  // z <= 4 and the new binary w's extra U 1; the existing binary y gets none.
  ASSERT_EQ(d.nbounds, 2);
  EXPECT_EQ(d.bound_col[0], 2);
  EXPECT_EQ(d.bound_type[0], 'U');
  EXPECT_EQ(d.bound_value[0], 4.0);
  EXPECT_EQ(d.bound_col[1], 3);
  EXPECT_EQ(d.bound_type[1], 'U');
  EXPECT_EQ(d.bound_value[1], 1.0);
  // The types stand in the order of the file, w before y, and not in the order of the columns.
  ASSERT_EQ(d.ntypes, 2);
  EXPECT_EQ(d.type_col[0], 3);
  EXPECT_EQ(d.type_letter[0], 'B');
  EXPECT_EQ(d.type_col[1], 1);
  ASSERT_EQ(d.nsos, 1);
  EXPECT_EQ(d.nsosnz, 2);
  // The member z is given by its index after the existing columns, so a new column can join a set
  // in the same text that creates it.
  EXPECT_EQ(d.sosind[1], 2);
  EXPECT_EQ(d.soswt[1], 2.0);
}

TEST(LpAdditions, FromAFileAndItsFailures) {
  Additions a;
  vtest::TempDir dir;
  std::string path = dir.file("add.lp");
  vtest::spill(path, "st\n c9: x >= 0\nend\n");
  // A path and no stream: the reader opens the file itself and reports that on the results
  // channel. The file may begin with "st", as an addition has no objective.
  ASSERT_EQ(lpf_read_additions(a.env(), nullptr, a.lp(), path.c_str(), nullptr, &a.add), 0);
  EXPECT_EQ(a.add.nrows, 1);
  EXPECT_TRUE(has(a.f.all(a.f.results), "Input file '" + path + "' successfully opened.\n"));
  lpf_free_additions(a.env(), &a.add);
  // Freeing also resets the counts and pointers, so the same structure can go into the next call.
  EXPECT_EQ(a.add.nrows, 0);
  EXPECT_EQ(a.add.rhs, nullptr);
  // A file read stops at the first error and hands nothing over.
  vtest::spill(path, "st\n c9: x >= 0\n c10: x >=\n y\nend\n");
  EXPECT_EQ(lpf_read_additions(a.env(), nullptr, a.lp(), path.c_str(), nullptr, &a.add), -VRNERR_NO_RHS_COEFF);
  EXPECT_EQ(a.add.nrows, 0);
  EXPECT_EQ(a.add.rhs, nullptr);
  // So does a number that blanks split, in a row or in the bounds.
  for (const char *text : {"st\n c9: x >= 1 5\nend\n", "st\n c9: x >= 0\nbounds\n x <= 2 5\nend\n"}) {
    vtest::spill(path, text);
    EXPECT_EQ(lpf_read_additions(a.env(), nullptr, a.lp(), path.c_str(), nullptr, &a.add), -VRNERR_BAD_NUMBER);
    EXPECT_EQ(a.add.nrows, 0);
  }
  // Interactively the bad line is asked again.
  ASSERT_EQ(a.read("c9: x + q >= 1.5.2\nc9: x + y >= 2\nend\n"), 0);
  EXPECT_TRUE(has(a.prompts.all(), "Please reenter last line:\n"));
  // q came up just on the refused line, so it does not count as a new column.
  EXPECT_EQ(a.add.ncols, 0);
  EXPECT_EQ(a.add.nrows, 1);
  // No problem, no names (the outputs are cleared at entry, so free them first).
  lpf_free_additions(a.env(), &a.add);
  // The path still holds the text with the split number. Getting the status for the missing
  // problem shows that the arguments are checked before the content is.
  EXPECT_EQ(lpf_read_additions(a.env(), nullptr, nullptr, path.c_str(), nullptr, &a.add), VRNERR_NO_PROBLEM);
  int st = 0;
  VRNLPptr bare = VRNcreateprob(a.f.env, &st, "bare");
  // Two columns are added without names. Text refers to columns by name, so nothing in a file
  // could be matched to them and the reader refuses.
  ASSERT_EQ(VRNnewcols(a.f.env, bare, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lpf_read_additions(a.env(), nullptr, reinterpret_cast<vrnlp *>(bare), path.c_str(), nullptr, &a.add),
            VRNERR_NO_NAMES);
  VRNfreeprob(a.f.env, &bare);
}

// --- the stores and tables the readers share -------------------------------

TEST(LpTables, PiecewiseLinearBuilderGrowsAndExports) {
  vtest::TestEnv env;
  int st = -1;
  PwlBuilder *b = lpf_new_pwl_builder(env, 100, 1000, &st);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(st, 0);
  lpf_grow_pwl_definitions(env, b, &st);
  EXPECT_EQ(st, 0);
  // Each growth adds a fifth and 100 more: 100 becomes 120 + 100 = 220, and 220 becomes 264 + 100
  // = 364. The breakpoint capacity follows the same pattern, from 1000 to 1300.
  EXPECT_EQ(b->defcap, 220);
  lpf_grow_pwl_definitions(env, b, &st);
  EXPECT_EQ(b->defcap, 364);
  lpf_grow_pwl_breakpoints(env, b, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(b->bpcap, 1300);
  // Two definitions over columns "x" and "y"; the second name too long.
  int cst = 0;
  NameSet *cols = util_create_name_set(env->allocator, 4, 64, 'x', 1, &cst);
  ASSERT_NE(cols, nullptr);
  // The returned positions 0 and 1 serve as column numbers below, so the order of these two calls
  // matters.
  EXPECT_EQ(util_find_or_add_name(env->allocator, cols, "x", &cst), 0);
  EXPECT_EQ(util_find_or_add_name(env->allocator, cols, "y", &cst), 1);
  // Enters a definition with one breakpoint by hand. The name, the slopes and starts[k + 1] must
  // be set in step with count, since the export takes the points of definition k from starts[k] up
  // to starts[k + 1]. No capacity is checked; three short definitions fit well within it.
  auto add = [&](const char *name, double slope) {
    int k = b->count;
    b->x_column[k] = 0;
    b->y_column[k] = 1;
    b->pre_slope[k] = slope;
    b->post_slope[k] = -slope;
    b->x_values[b->total] = 1.0;
    b->y_values[b->total] = 2.0 * slope;
    ++b->total;
    b->starts[k + 1] = b->total;
    EXPECT_EQ(util_add_names(env->allocator, b->names, 1, &name), 0);
    ++b->count;
  };
  // add() writes only the end of its own definition, so the start of the first one has to be set
  // here.
  b->starts[0] = 0;
  add("f", 1.0);
  add("g", 3.0);
  int count = 0;
  PwlDefinition *defs = nullptr;
  lpf_export_pwl_definitions(env, b, cols, &count, &defs, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(defs[1].name, "g");
  EXPECT_STREQ(defs[1].x_name, "x");
  EXPECT_STREQ(defs[1].y_name, "y");
  EXPECT_EQ(defs[1].ordinal, 1);
  EXPECT_EQ(defs[1].pre_slope, 3.0);
  EXPECT_EQ(defs[1].post_slope, -3.0);
  ASSERT_EQ(defs[1].point_count, 1);
  // 2.0 times the slope of 3. The value of the first definition would be 2, so this also shows
  // that the points were taken from the right place.
  EXPECT_EQ(defs[1].y_points[0], 6.0);
  // The records are independent of the builder and are freed on their own; this must happen before
  // the next export writes to defs.
  io_free_pwl_records(env, count, &defs);
  // A name that does not fit a record's field is refused, nothing handed over.
  add(std::string(256, 'h').c_str(), 1.0);
  lpf_export_pwl_definitions(env, b, cols, &count, &defs, &st);
  EXPECT_EQ(st, VRNERR_ILL_DEFINED_PWL);
  EXPECT_EQ(defs, nullptr);
  // f and g are still valid and come before the name that is too long, but the export is all or
  // nothing.
  EXPECT_EQ(count, 0);
  lpf_clear_pwl_builder(b);
  EXPECT_EQ(b->count, 0);
  EXPECT_EQ(b->total, 0);
  lpf_free_pwl_builder(env, &b);
  EXPECT_EQ(b, nullptr);
  util_free_name_set(env->allocator, &cols);
}

TEST(LpTables, ReaderInformationTablesGrowAndRelease) {
  vtest::TestEnv env;
  int st = -1;
  VarInfo *v = lpf_new_var_info(env, 1, &st);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->capacity, 1);
  lpf_grow_var_info(env, v, &st);
  EXPECT_EQ(st, 0);
  // One entry grows to 101: a fifth of 1 rounds down to nothing, and 100 are added. Even the
  // smallest table gets useful room at once.
  EXPECT_EQ(v->capacity, 101);
  // New entries hold the values of a new variable.
  EXPECT_EQ(v->obj[100], 0.0);
  EXPECT_EQ(v->lb[100], 0.0);
  EXPECT_EQ(v->ub[100], 1e20);
  EXPECT_EQ(v->ctype[100], 'C');
  v->obj[0] = 5.0;
  v->count = 1;
  int32_t count = 0, cap = 0;
  double *obj = nullptr;
  NameSet *names = nullptr;
  // Hands the arrays over instead of copying them out: the table is gone afterwards and v is null.
  // Null is passed for the arrays the test does not want. Those it asked for now belong to it and
  // are freed below with the same allocator.
  lpf_release_var_info(env, &v, &count, &obj, nullptr, nullptr, nullptr, &names, &cap);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(cap, 101);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj[0], 5.0);
  EXPECT_NE(names, nullptr);
  mem_free(env->allocator, &obj);
  util_free_name_set(env->allocator, &names);

  LinInfo *lin = lpf_new_lin_info(env, 1000, &st);
  ASSERT_NE(lin, nullptr);
  lpf_grow_lin_info(env, lin, &st);
  EXPECT_EQ(lin->capacity, 1300);
  lin->count = 5;
  lpf_reset_lin_info(lin);
  // A reset empties the table for the next row without giving up the table itself.
  EXPECT_EQ(lin->count, 0);
  lpf_free_lin_info(env, &lin);
  PwlInfo *p = lpf_new_pwl_info(env, 10, &st);
  QuadInfo *q = lpf_new_quad_info(env, 10, &st);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(q, nullptr);
  lpf_grow_pwl_info(env, p, &st);
  lpf_grow_quad_info(env, q, &st);
  EXPECT_EQ(p->capacity, 112);
  EXPECT_EQ(q->capacity, 112);
  // At the limit no growth is possible.
  q->capacity = 2147483647;
  // The capacity was set by hand to the largest 32-bit value. The function has to notice this
  // before it computes a larger size, and it reports the failure through the status.
  lpf_grow_quad_info(env, q, &st);
  EXPECT_EQ(st, VRNERR_LIMITS_TOO_BIG);
  // Puts back the size the arrays really have before they are freed.
  q->capacity = 112;
  lpf_free_pwl_info(env, &p);
  lpf_free_quad_info(env, &q);
  EXPECT_EQ(q, nullptr);
}

TEST(LpTables, QuadraticConstraintsAreNormalisedWhenAppended) {
  vtest::TestEnv env;
  QconstrSet *set = nullptr;
  // Called with a null pointer, this creates the set, so no separate constructor is needed.
  ASSERT_EQ(qc_reset_qconstr_set(env, &set), 0);
  // x0 y1: 2 x1*x0 + 1 x0*x1 + 3 x1^2, linear 1 x2 + 4 x2 + 1 x0.
  const int lind[] = {2, 2, 0};
  const double lval[] = {1, 4, 1};
  const int qr[] = {1, 0, 1};
  const int qcl[] = {0, 1, 1};
  const double qv[] = {2, 1, 3};
  // The first 0 says that the quadratic terms are not a symmetric matrix, so x1*x0 and x0*x1 are
  // plain terms to be added up. The linear part merges too: the two entries for x2 give 1 + 4 = 5.
  ASSERT_EQ(qc_append_qconstr(env, set, 0, 3, 3, 7.0, 'L', lind, lval, qr, qcl, qv, nullptr), 0);
  ASSERT_EQ(set->count, 1);
  EXPECT_EQ(set->names, nullptr);
  const Qconstr *c = set->items[0];
  ASSERT_EQ(c->linnz, 2);
  EXPECT_EQ(c->linind[0], 2);
  EXPECT_EQ(c->linval[0], 5.0);
  ASSERT_EQ(c->qnz, 2);
  // Mixed terms are stored once, with the larger index as the row.
  EXPECT_EQ(c->qrow[0], 1);   // (1, 0): 2 + 1
  EXPECT_EQ(c->qcol[0], 0);
  EXPECT_EQ(c->qval[0], 3.0);
  EXPECT_EQ(c->qrow[1], 1);
  EXPECT_EQ(c->qcol[1], 1);
  // A name creates the name set, with a default name for the first one.
  ASSERT_EQ(qc_append_qconstr(env, set, 0, 0, 0, 1.0, 'G', nullptr, nullptr, nullptr, nullptr, nullptr, "cap"), 0);
  ASSERT_NE(set->names, nullptr);
  EXPECT_STREQ(util_get_name(set->names, 1), "cap");
  EXPECT_STREQ(util_get_name(set->names, 0), "q1");
  // Symmetric input: pairs must match.
  const int sr[] = {0, 1};
  const int sc[] = {1, 0};
  const double good[] = {2, 2}, bad[] = {2, 3};
  // With the flag set to 1 the entries (0,1) and (1,0) are two halves of one term and must be
  // equal. Here 2 meets 3, so the constraint is refused and the set keeps its two members.
  EXPECT_EQ(qc_append_qconstr(env, set, 1, 0, 2, 0.0, 'L', nullptr, nullptr, sr, sc, bad, nullptr),
            VRNERR_Q_NOT_SYMMETRIC);
  EXPECT_EQ(set->count, 2);
  ASSERT_EQ(qc_append_qconstr(env, set, 1, 0, 2, 0.0, 'L', nullptr, nullptr, sr, sc, good, nullptr), 0);
  EXPECT_EQ(set->items[2]->qnz, 1);
  // The two equal halves become one term, 2 + 2 = 4.
  EXPECT_EQ(set->items[2]->qval[0], 4.0);
  // Many appends grow the set without losing any.
  for (int k = 0; k < 500; ++k)
    ASSERT_EQ(qc_append_qconstr(env, set, 0, 1, 0, k, 'L', lind, lval, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(set->count, 503);
  // Three constraints were there before the loop, so k = 499 sits at index 502.
  EXPECT_EQ(set->items[502]->rhs, 499.0);
  // The appended constraints had no names, but as the set has a name list, each gets a default
  // name and the two stay equally long.
  EXPECT_EQ(util_count_names(set->names), 503);
  qc_free_qconstr_set(env, &set);
  EXPECT_EQ(set, nullptr);
}

TEST(LpTables, RowsAndTripletsTurnIntoColumns) {
  vtest::TestEnv env;
  // Rows 0: 1 x0 + 2 x2 + 3 x0; 1: 4 x1; 2: 5 x2.
  const int64_t beg[] = {0, 3, 4, 5};
  const int32_t ind[] = {0, 2, 0, 1, 2};
  const double val[] = {1, 2, 3, 4, 5};
  int64_t *cb = nullptr;
  int32_t *cc = nullptr, *ri = nullptr;
  double *cv = nullptr;
  // The null argument means that no row lengths are given, so row i ends where row i + 1 starts
  // and beg needs a fourth element. The call allocates the four result arrays, and the caller
  // frees them.
  ASSERT_EQ(lp_rows_to_columns(env, beg, nullptr, ind, val, 3, 3, 5, 10, &cb, &cc, &ri, &cv), 0);
  EXPECT_EQ(cc[0], 1);
  EXPECT_EQ(cv[cb[0]], 4.0);   // 1 + 3 in row 0
  EXPECT_EQ(cc[1], 1);
  EXPECT_EQ(ri[cb[1]], 1);
  ASSERT_EQ(cc[2], 2);
  // Within a column the rows come out in ascending order, 0 before 2.
  EXPECT_EQ(ri[cb[2]], 0);
  EXPECT_EQ(ri[cb[2] + 1], 2);
  EXPECT_EQ(cv[cb[2] + 1], 5.0);
  Allocator *a = env->allocator;
  // These pointers are used again for the next call, which sets new arrays, so the old ones have
  // to go first.
  mem_free(a, &cb);
  mem_free(a, &cc);
  mem_free(a, &ri);
  mem_free(a, &cv);
  // Triplets of a symmetric matrix: repeats summed, or refused.
  const int32_t tr[] = {0, 1, 0, 0};
  const int32_t tc[] = {1, 0, 0, 1};
  const double tv[] = {1, 1, 6, 2};
  int64_t nnz = 0;
  // The last argument 0 asks for repeats to be summed. The four triplets hold (0,1) twice, which
  // leaves three entries. Column 0 is sorted by row, with 6 from (0,0) ahead of 1 from (1,0),
  // although the triplets came the other way round.
  ASSERT_EQ(qp_assemble_columns(env, 4, 2, &cb, &cc, &ri, &cv, &nnz, tr, tc, tv, nullptr, "objective", 0), 0);
  EXPECT_EQ(nnz, 3);
  EXPECT_EQ(cc[0], 2);
  EXPECT_EQ(ri[cb[0]], 0);
  EXPECT_EQ(cv[cb[0]], 6.0);
  EXPECT_EQ(cv[cb[0] + 1], 1.0);
  EXPECT_EQ(cv[cb[1]], 3.0);   // (0, 1): 1 + 2
  mem_free(a, &cb);
  mem_free(a, &cc);
  mem_free(a, &ri);
  mem_free(a, &cv);
  vtest::Sink errors;
  msg_add_func_dest(env, env->channel_ptr[0], &errors, &vtest::Sink::put);
  const char *names[] = {"u", "v"};
  // The same triplets with the last argument 1, which turns the repeat into an error. The names
  // are used for the message alone: row 0 and column 1 appear as 'u' and 'v'. The status is
  // negated because the message has been printed.
  EXPECT_EQ(qp_assemble_columns(env, 4, 2, &cb, &cc, &ri, &cv, &nnz, tr, tc, tv, names, "objective", 1),
            -VRNERR_Q_DUP_ENTRY);
  EXPECT_TRUE(has(errors.all(), "'u' and 'v'")) << errors.all();
  // Nothing is handed over on failure, so there is nothing to free here.
  EXPECT_EQ(cb, nullptr);
}

}  // namespace

// User cuts and lazy constraints load with both readers, names kept.
TEST(LpRead, UserCutsAndLazyConstraintsLoad) {
  for (int reader : {0, 1}) {
    SCOPED_TRACE(reader);
    Lp f;
    // The linear row, the cut and the two lazy constraints share the same columns but are counted
    // separately, so a mix-up between the sections would show in the counts below.
    ASSERT_EQ(f.read_with(reader, "min\n a + b\nst\n r: a + b >= 1\nuser cuts\n u7: a + b >= 2\n"
                                  "lazy constraints\n l3: a - b <= 9\n l4: b <= 4\nend\n"),
              0)
        << f.error_text();
    EXPECT_EQ(VRNgetnumusercuts(f.env, f.lp), 1);
    EXPECT_EQ(VRNgetnumlazyconstraints(f.env, f.lp), 2);
    char buf[16];
    int surplus = 0;
    // Index 1 is the second lazy constraint. Asking for l4 and not l3 shows that the names follow
    // the order of the file, and that user cuts are numbered apart from them.
    ASSERT_EQ(VRNEgetlazyconstraintname(f.env, f.lp, buf, sizeof buf, &surplus, 1), 0);
    EXPECT_STREQ(buf, "l4");
    ASSERT_EQ(VRNEgetusercutname(f.env, f.lp, buf, sizeof buf, &surplus, 0), 0);
    EXPECT_STREQ(buf, "u7");
  }
}
