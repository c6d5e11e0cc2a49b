// vrnsolve as a user runs it: each case starts the built program with a
// command line and checks its exit status and what it wrote on standard
// output and on standard error, each on its own (never the times it prints).
// The program's path and the folder of the small models come from the build
// (vrnsolve_paths.txt beside this test program).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "text_pattern.h"
#include "virnolib.h"

namespace {

// The two lines of the paths file: the program, then the folder of the models.
struct Paths {
  // Both stay empty when the paths file can't be found or has no line break. The tests therefore
  // check `program` before they run anything.
  std::string program, models;
};

// Reads the paths file on the first call and keeps the result for the rest of the process. A
// failed lookup is kept too: later calls return the same empty paths and do not try again.
const Paths &paths() {
  static const Paths p = [] {
    Paths r;
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so one byte of the buffer is held back for the one
    // stored below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return r;
    buf[n] = '\0';
    std::string self(buf);
    // The paths file is looked up beside the test executable, not in the current directory, so the
    // tests can be started from anywhere. For /b/t/test_x the file is /b/t/vrnsolve_paths.txt.
    const std::string text = vtest::slurp(self.substr(0, self.rfind('/')) + "/vrnsolve_paths.txt");
    const size_t nl = text.find('\n');
    if (nl == std::string::npos) return r;
    r.program = text.substr(0, nl);
    // Everything after the first line break is taken as the folder. Line ends left at its tail are
    // stripped below, since they would otherwise land in the middle of each path built from "@".
    r.models = text.substr(nl + 1);
    while (!r.models.empty() && (r.models.back() == '\n' || r.models.back() == '\r')) r.models.pop_back();
    return r;
  }();
  return p;
}

// Quotes a word so that the shell passes it on unchanged, blanks and special characters included.
// Inside single quotes only an apostrophe needs care: it closes the quotes, adds an escaped
// apostrophe and opens them again, so it's becomes 'it'\''s'. An empty string becomes '' and still
// counts as an argument.
std::string shell_word(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Outcome {
  // Stays outside the range of real exit codes (0 to 255), so it can't be mistaken for one that a
  // case expects.
  int exit_code = -1;
  std::string out, err;
};

// Runs the program with `args` in the directory `dir` ("@" in an argument
// stands for the models' folder, "%" for `dir`).
Outcome run(const std::vector<std::string> &args, const std::string &dir) {
  // The cd comes first so that out.txt and err.txt, which are named without a folder, land in
  // `dir`. With && the program does not start if the directory can't be entered.
  std::string cmd = "cd " + shell_word(dir) + " && " + shell_word(paths().program);
  for (std::string a : args) {
    // The search starts again at the front after each replacement, so the models' folder must not
    // itself contain "@", nor `dir` a "%", or the loop would not end. The replacement precedes the
    // quoting, so blanks in either path do no harm.
    for (size_t at; (at = a.find('@')) != std::string::npos;) a.replace(at, 1, paths().models);
    for (size_t at; (at = a.find('%')) != std::string::npos;) a.replace(at, 1, dir);
    cmd += " " + shell_word(a);
  }
  // The redirections are added outside the quoted words, so the shell acts on them. Each run
  // truncates both files, so a test that calls run() twice in one directory sees the second run's
  // text alone.
  cmd += " > out.txt 2> err.txt";
  Outcome r;
  const int rc = std::system(cmd.c_str());
  // std::system returns a wait status, not an exit code: an exit with 2 arrives as 512 on Linux
  // and has to be unpacked. If the shell could not be started or was ended by a signal, the result
  // is -1.
  r.exit_code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = vtest::slurp(dir + "/out.txt");
  r.err = vtest::slurp(dir + "/err.txt");
  return r;
}

// Counts the places where `what` starts. The search moves on by one character, so overlapping
// matches count as well: "aa" is found twice in "aaa".
size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One row of the table below. The rows are filled by position, so the order of the members
// matters, and the last two can be left out. A row that gives an optimum but no pattern must write
// nullptr in between.
struct Case {
  const char *name;
  std::vector<std::string> args;
  int exit_code;
  std::vector<std::string> out_has;      // pieces of standard output
  std::vector<std::string> out_lacks;    // texts standard output must not hold
  std::vector<std::string> err_has;      // pieces of standard error; none: it is empty
  // With nullptr no line is checked. Otherwise one line of the output has to match, wherever it
  // stands.
  const char *out_pattern = nullptr;     // a line pattern standard output matches
  // NaN means that no objective is checked. Zero could not serve as that mark, being a possible
  // optimum.
  double optimum = std::nan("");         // the model's known optimum: the objective printed
};

// Built from the header's version macro, so the expected text follows a version change by itself.
// This string and the next must stay above kCases: objects of one source file are initialised in
// order of definition, and the table copies both.
const std::string kVersionLine = std::string("VIRNO callable library ") + VRN_VERSION_STRING;
// The header line in double quotes, as the error message quotes it. kFileHeader further down is
// the same text as it stands in a parameter file.
const std::string kHeader = std::string("\"VIRNO Parameter File Version ") + VRN_VERSION_STRING + "\"";

// The expected exit code is 2 where the command line, a setting or a file is refused. It is 0
// where the run ends with a status, even an infeasible one or one at a limit. Order of settings is
// tested too: in ThreadsGapAndSetApplyInOrderAfterTheParameterFile the file given with -p is
// applied first although it comes later, then --set makes the threads 3, then --threads makes them
// 2, and 2 is what the log must show.
const Case kCases[] = {
    // options
    {"Help", {"--help"}, 0,
     {"-t, --time-limit", "-m, --method", "--threads N", "--gap G", "--set NAME=VALUE", "-p, --params",
      "-d, --distributed", "-s, --solution", "--tune FILE", "--tune-set LISTFILE", "-q, --quiet", "--version",
      "-h, --help", "--help-params [PATTERN]", "command-line order", "A tuning keeps the settings of -p fixed",
      "the tuned file leaves\nthem out", "Ctrl-C", "barrier for\n                             a QCP"},
     {},
     {}},
    {"Version", {"--version"}, 0, {kVersionLine}, {"Solution status"}, {}},
    {"ThreadsGapAndSetApplyInOrderAfterTheParameterFile",
     {"--set", "VRNPARAM_Threads=3", "--threads", "2", "-p", "@/threads4.prm", "--gap", "0.25", "--set",
      "VRN_PARAM_ITLIM=1000", "@/../../models/afiro.mps"},
     0,
     {"Solution status: 1 (optimal)", "Objective value: -464.7531429"},
     {},
     {},
     R"(^VRNPARAM_Threads +2$)"},
    {"GapReachesTheMipSearch", {"--gap", "0.25", "@/infeasible_max.lp"}, 0, {"Solution status: 103"}, {}, {},
     R"(^VRNPARAM_MIP_Tolerances_MIPGap +0\.25$)"},
    {"SetByNumber", {"--set", "1020=1000", "@/../../models/afiro.mps"}, 0, {"Solution status: 1 (optimal)"}, {},
     {}, R"(^VRNPARAM_Simplex_Limits_Iterations +1000$)"},
    // refused command lines and settings
    {"UnknownOption", {"-q", "--bogus", "@/../../models/afiro.mps"}, 2, {}, {"Solution status"},
     {"vrnsolve: unknown option '--bogus'", "Usage: vrnsolve"}},
    {"MissingValueOfAnOption", {"-q", "@/../../models/afiro.mps", "--threads"}, 2, {}, {"Solution status"},
     {"vrnsolve: missing value of option '--threads'"}},
    {"ThreadsNotANumber", {"-q", "--threads", "abc", "@/../../models/afiro.mps"}, 2, {}, {"Solution status"},
     {"vrnsolve: --threads: Couldn't convert 'abc' to a number (status 1434)"}},
    {"ThreadsNotAnInteger", {"-q", "--threads", "1.5", "@/../../models/afiro.mps"}, 2, {}, {"Solution status"},
     {"vrnsolve: --threads: '1.5' is not an integer\n"}},
    {"SetIntegerParameterNotAnInteger", {"-q", "--set", "VRN_PARAM_ITLIM=1e3", "@/../../models/afiro.mps"}, 2, {},
     {"Solution status"}, {"vrnsolve: --set VRN_PARAM_ITLIM: '1e3' is not an integer\n"}},
    {"ThreadsAboveTheProcessorsAreCapped", {"--threads", "100000", "@/../../models/afiro.mps"}, 0,
     {"Solution status: 1 (optimal)"}, {},
     {"vrnsolve: warning: 100000 threads asked for, more than the ", " this run may use: using "},
     R"(^VRNPARAM_Threads +[1-9][0-9]{0,3}$)", -464.7531429},
    {"ThreadsBelowItsRange", {"-q", "--threads", "-1", "@/../../models/afiro.mps"}, 2, {}, {"Solution status"},
     {"vrnsolve: --threads: value '-1' refused: Parameter value too small (status 1014)"}},
    {"GapAboveItsRange", {"-q", "--gap", "2", "@/../../models/afiro.mps"}, 2, {}, {"Solution status"},
     {"vrnsolve: --gap: value '2' refused: Parameter value too big (status 1015)"}},
    {"UnknownParameterName", {"-q", "--set", "VRNPARAM_NoSuchThing=1", "@/../../models/afiro.mps"}, 2, {},
     {"Solution status"},
     {"vrnsolve: --set: unknown parameter 'VRNPARAM_NoSuchThing': Bad parameter name to VIRNO parameter "
      "routine (status 1028)"}},
    {"SetByTheShortNameInAnyCase", {"--set", "MIPEmphasis=1", "@/infeasible_max.lp"}, 0, {"Solution status: 103"},
     {}, {}, R"(^VRNPARAM_Emphasis_MIP +1$)"},
    {"SetByTheHierarchicalNameInAnyCase", {"--set", "vrnparam_emphasis_mip=3", "@/infeasible_max.lp"}, 0,
     {"Solution status: 103"}, {}, {}, R"(^VRNPARAM_Emphasis_MIP +3$)"},
    {"UnknownParameterNameGetsTheNearest", {"-q", "--set", "mipemphsis=1", "@/../../models/afiro.mps"}, 2, {},
     {"Solution status"},
     {"vrnsolve: --set: unknown parameter 'mipemphsis'",
      "\nvrnsolve: did you mean VRN_PARAM_MIPEMPHASIS (VRNPARAM_Emphasis_MIP)?\n"}},
    {"HelpParamsWithAPatternNothingHolds", {"--help-params", "nosuchthingatall"}, 2, {}, {"VRN_PARAM_"},
     {"vrnsolve: --help-params: no parameter name holds 'nosuchthingatall'\n"}},
    {"SetWithoutValue", {"-q", "--set", "VRNPARAM_Threads", "@/../../models/afiro.mps"}, 2, {}, {"Solution status"},
     {"vrnsolve: --set 'VRNPARAM_Threads': NAME=VALUE expected"}},
    {"SetBadValue", {"-q", "--set", "VRNPARAM_Threads=two", "@/../../models/afiro.mps"}, 2, {}, {"Solution status"},
     {"vrnsolve: --set VRNPARAM_Threads: Couldn't convert 'two' to a number (status 1434)"}},
    {"UnknownMethod", {"-q", "-m", "fastest", "@/../../models/afiro.mps"}, 2, {}, {"Solution status"},
     {"vrnsolve: -m: unknown method 'fastest'"}},
    // a tuning refuses what would not reach its tests, and a model file beside a list file
    {"TuneWithMethod", {"-q", "--tune", "%/tuned.prm", "-m", "dual", "@/../../models/afiro.mps"}, 2, {},
     {"Tuning status"}, {"vrnsolve: -m cannot be given with --tune"}},
    {"TuneSetWithSolutionFile", {"-q", "--tune-set", "%/list.txt", "-s", "%/sol.xml"}, 2, {}, {"Tuning status"},
     {"vrnsolve: -s cannot be given with --tune-set"}},
    {"TuneSetWithModelFile", {"-q", "--tune-set", "%/list.txt", "@/../../models/afiro.mps"}, 2, {},
     {"Tuning status"}, {"vrnsolve: a model file cannot be given with --tune-set"}},
    {"TuneWithoutItsFile", {"-q", "@/../../models/afiro.mps", "--tune"}, 2, {}, {"Tuning status"},
     {"vrnsolve: missing value of option '--tune'"}},
    {"TuneSetListFileUnreadable", {"-q", "--tune-set", "%/nosuch.txt"}, 2, {}, {"Tuning status"},
     {"vrnsolve: cannot tune over the problems listed in '%/nosuch.txt': Could not open file '%/nosuch.txt' for "
      "reading (status 1423)"}},
    // refused files: the library's whole message, file name filled in, under -q as well
    {"MissingModelFileQuiet", {"-q", "%/nosuch.mps"}, 2, {}, {},
     {"vrnsolve: cannot read the model file '%/nosuch.mps': Could not open file '%/nosuch.mps' for reading "
      "(status 1423)"}},
    {"MissingModelFile", {"%/nosuch.mps"}, 2, {}, {},
     {"Could not open file '%/nosuch.mps' for reading (status 1423)"}},
    {"MissingParameterFile", {"-q", "-p", "%/nosuch.prm", "@/../../models/afiro.mps"}, 2, {}, {"Solution status"},
     {"vrnsolve: cannot read the parameter file '%/nosuch.prm': Could not open file '%/nosuch.prm' for reading "
      "(status 1423)"}},
    {"ParameterFileWithoutHeaderQuiet", {"-q", "-p", "@/no_header.prm", "@/../../models/afiro.mps"}, 2, {},
     {"Solution status"},
     {"vrnsolve: cannot read the parameter file '@/no_header.prm': Line 2:  Missing or invalid header (status 1661)",
      "lacks its header line", "first line that is not empty or a", kHeader}},
    {"ParameterFileWithoutHeader", {"-p", "@/no_header.prm", "@/../../models/afiro.mps"}, 2, {},
     {"Solution status"}, {"Line 2:  Missing or invalid header (status 1661)", kHeader}},
    // the result block
    {"Lp", {"-q", "@/../../models/afiro.mps"}, 0,
     {"Solution status: 1 (optimal)\nObjective value: -464.7531429\nIterations:      "}, {"Error"}, {}},
    {"LpStoppedInPhaseOneHasNoObjective",
     {"-q", "--set", "VRNPARAM_Preprocessing_Presolve=0", "--set", "VRNPARAM_DetTimeLimit=0.001",
      "@/../../models/afiro.mps"},
     0, {"Solution status: 25 (deterministic time limit exceeded)\nObjective value: none\n"}, {"Error"}, {}},
    {"LpAtItsTimeLimit", {"-q", "-t", "0", "@/../../models/afiro.mps"}, 0,
     {"Solution status: 11 (time limit exceeded)\nObjective value: none\n"}, {"Error"}, {}},
    {"InfeasibleMipMaximisation", {"-q", "@/infeasible_max.lp"}, 0,
     {"Solution status: 103 (integer infeasible)\nObjective value: none\nBest bound:      none\nGap:             "
      "none\nNodes:"},
     {"e+75", "e+7", "Error"},
     {}},
    {"InfeasibleMipWithSolutionFile", {"-q", "-s", "%/sol.xml", "@/infeasible_max.lp"}, 0,
     {"Solution status: 103"}, {"Error"}, {"vrnsolve: no solution to write to '%/sol.xml'"}},
    {"InfeasibleMipWithLogSaysNoSolutionOnceAtMost", {"@/infeasible_max.lp"}, 0, {"Solution status: 103"}, {}, {}},
    // each kind of problem goes to its optimizer; -m picks a method of it or is refused
    {"QcpByDefault", {"-q", "@/socp.lp"}, 0, {"Solution status: 1 (optimal)"}, {"Error"}, {}, nullptr, 2},
    {"QcpByTheBarrier", {"-q", "-m", "barrier", "@/socp.lp"}, 0, {"Solution status: 1 (optimal)"}, {"Error"}, {},
     nullptr, 2},
    {"QcpRefusesTheDualSimplex", {"-q", "-m", "dual", "@/socp.lp"}, 2, {}, {"Solution status"},
     {"vrnsolve: -m dual cannot solve a quadratically constrained program: -m barrier (or -m auto) solves it\n"}},
    {"QcpRefusesConcurrent", {"-q", "-m", "concurrent", "@/socp.lp"}, 2, {}, {"Solution status"},
     {"vrnsolve: -m concurrent cannot solve a quadratically constrained program: -m barrier"}},
    {"MiqcpByDefault", {"-q", "@/miqcp.lp"}, 0, {"Solution status: 101"}, {"Error"}, {}, nullptr, 3},
    {"QpByDefault", {"-q", "@/smallqp.lp"}, 0, {"Solution status: 1 (optimal)"}, {"Error"}, {}, nullptr, -0.75},
    {"QpByTheNetworkThenPrimal", {"-q", "-m", "network", "@/smallqp.lp"}, 0, {"Solution status: 1 (optimal)"},
     {"Error"}, {}, nullptr, -0.75},
    {"QpRefusesConcurrent", {"-q", "-m", "concurrent", "@/smallqp.lp"}, 2, {}, {"Solution status"},
     {"vrnsolve: -m concurrent cannot solve a quadratic program: -m auto, primal, dual, network, barrier or "
      "sifting solves it\n"}},
    {"MipRefusesTheBarrier", {"-q", "-m", "barrier", "@/infeasible_max.lp"}, 2, {}, {"Solution status"},
     {"vrnsolve: -m barrier cannot solve a mixed-integer program: the MIP optimizer solves it, with -m auto or no "
      "-m"}},
    {"MipTakesAuto", {"-q", "-m", "auto", "@/../../models/smallmiqp.mps"}, 0, {"Solution status: 10"}, {"Error"},
     {}, nullptr, -2},
    {"LpByTheBarrier", {"-q", "-m", "barrier", "@/../../models/afiro.mps"}, 0, {"Solution status: 1 (optimal)"},
     {"Error"}, {}, nullptr, -464.7531429},
    // the files a run writes are checked before any work
    {"SolutionFileInAMissingDirectory", {"-q", "-s", "%/nodir/x.sol", "@/../../models/afiro.mps"}, 2, {},
     {"Solution status"}, {"vrnsolve: -s: cannot write '%/nodir/x.sol': its directory does not exist\n"}},
    {"SolutionFileIsADirectory", {"-q", "--solution", "%", "@/../../models/afiro.mps"}, 2, {}, {"Solution status"},
     {"vrnsolve: -s: cannot write '%': it is a directory\n"}},
    {"TunedFileInAMissingDirectory", {"--tune", "%/nodir/x.prm", "@/../../models/afiro.mps"}, 2, {},
     {"Tuning on problem", "Tuning status"},
     {"vrnsolve: --tune: cannot write '%/nodir/x.prm': its directory does not exist\n"}},
    // --opt=value beside --opt value
    {"OptionsWithTheirValueAfterEquals",
     {"--threads=2", "--method=dual", "--set=VRN_PARAM_ITLIM=1000", "--solution=%/sol.xml",
      "@/../../models/afiro.mps"},
     0, {"Solution status: 1 (optimal)"}, {"Error"}, {}, R"(^VRNPARAM_Simplex_Limits_Iterations +1000$)",
     -464.7531429},
    {"FlagWithAValue", {"--quiet=1", "@/../../models/afiro.mps"}, 2, {}, {"Solution status"},
     {"vrnsolve: option '--quiet' takes no value\n"}},
    {"EmptyValueAfterEquals", {"--threads=", "@/../../models/afiro.mps"}, 2, {}, {"Solution status"},
     {"vrnsolve: missing value of option '--threads'\n"}},
    {"NetworkPassOfAnLpSaysWhatItFound",
     {"-m", "network", "--set", "VRNPARAM_Preprocessing_Presolve=0", "@/netunbounded.lp"}, 0,
     {"\nNetwork - Unbounded:  ", "Network pass: network part unbounded; solving the whole problem from its basis\n",
      "Solution status: 1 (optimal)"},
     {}, {}, nullptr, -2},
    {"NetworkFileByTheNetworkSimplex", {"-q", "-m", "network", "-s", "%/sol.xml", "@/transport.net"}, 0,
     {"Solution status: 1 (optimal)\nObjective value: 11\nNetwork iterations: "}, {"Error"}, {},
     R"(^Network iterations: [1-9][0-9]*$)"},
};

// GoogleTest finds this function through the namespace of Case, so it has to stay in the same one.
// Without it a failing case would be reported as a dump of the struct's bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Holds no state of its own. The test body makes a new temporary directory for each case, so no
// case sees files left by another.
class Vrnsolve : public ::testing::TestWithParam<Case> {};

// Makes the same replacements in an expected text that run() makes in the arguments. A message
// expected as '%/nosuch.mps' is thus compared with the real path that the program was given and
// prints back.
std::string filled(std::string s, const std::string &dir) {
  for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, paths().models);
  for (size_t at; (at = s.find('%')) != std::string::npos;) s.replace(at, 1, dir);
  return s;
}

TEST_P(Vrnsolve, ExitCodeAndStreams) {
  const Case &c = GetParam();
  // An assertion that ends the test here: with an empty program name the shell would fail in every
  // case, and the reason would be hard to see.
  ASSERT_FALSE(paths().program.empty()) << "vrnsolve_paths.txt beside the test program names the program";
  vtest::TempDir dir;
  const Outcome r = run(c.args, dir.path);
  // Both streams go into each failure message, because the temporary directory that holds the
  // files is not meant to outlast the test.
  const std::string both = "stdout:\n" + r.out + "\nstderr:\n" + r.err;
  EXPECT_EQ(r.exit_code, c.exit_code) << both;
  // The pieces are looked for independently, so their order in the output is not checked. Where
  // order matters, a case puts the lines into one piece joined by line breaks.
  for (const std::string &s : c.out_has) EXPECT_NE(r.out.find(filled(s, dir.path)), std::string::npos) << s << "\n" << both;
  for (const std::string &s : c.out_lacks) EXPECT_EQ(r.out.find(filled(s, dir.path)), std::string::npos) << s << "\n" << both;
  // An empty list is itself a demand: nothing may be written on standard error. A case that
  // expects a warning therefore has to name at least a piece of it.
  if (c.err_has.empty()) {
    EXPECT_EQ(r.err, "") << both;
  }
  for (const std::string &s : c.err_has) EXPECT_NE(r.err.find(filled(s, dir.path)), std::string::npos) << s << "\n" << both;
  if (c.out_pattern) {
    const vtest::TextPattern line(c.out_pattern);
    bool found = false;
    size_t at = 0;
    // The pattern is tried on one line at a time with the line break cut off, so ^ and $ stand for
    // the ends of that line. Empty output never enters the loop and counts as not found.
    while (!found && at < r.out.size()) {
      size_t end = r.out.find('\n', at);
      // The last line may lack its line break. It then ends where the text ends, and the step to
      // end + 1 goes past the size and stops the loop.
      if (end == std::string::npos) end = r.out.size();
      found = line.match(r.out.substr(at, end - at), nullptr);
      at = end + 1;
    }
    EXPECT_TRUE(found) << c.out_pattern << "\n" << both;
  }
  // NaN compares unequal to everything, itself included, so the unset value has to be recognised
  // with isnan.
  if (!std::isnan(c.optimum)) {
    // The leading line break ties the match to the start of a line, so the same words inside
    // another line are not taken for the result.
    const size_t at = r.out.find("\nObjective value: ");
    ASSERT_NE(at, std::string::npos) << both;
    // 18 is the length of the text searched for above, line break and closing blank included. If
    // the number is replaced by "none", strtod gives 0, which is far from each optimum in the
    // table.
    const double z = std::strtod(r.out.c_str() + at + 18, nullptr);
    // The tolerance is relative for large values and absolute near zero: about 4.7e-4 for
    // -464.7531429 and 1.75e-6 for -0.75.
    EXPECT_NEAR(z, c.optimum, 1e-6 * (1 + std::fabs(c.optimum))) << both;
  }
  // "No solution exists" is a failure of a query the result block does not make.
  EXPECT_LE(count_of(r.out + r.err, "1217"), 0u) << both;
}

// The case's name becomes the last part of the test's name, as in
// Cases/Vrnsolve.ExitCodeAndStreams/Help. GoogleTest needs these names to be unique and made of
// letters, digits and underscores, so a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, Vrnsolve, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// Writes the bytes as they are, so a carriage return in `text` reaches the file. The assertion
// returns from this function alone; the calling test goes on, with its failure recorded.
void write_file(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Still holds the "@" mark: run() replaces it in arguments, but text written to a file or compared
// with output has to go through filled() first.
const std::string kAfiro = "@/../../models/afiro.mps";
const std::string kFileHeader = std::string("VIRNO Parameter File Version ") + VRN_VERSION_STRING + "\n";

// A small LP tuned in ticks (no tuning time limit) twice, with the threads
// setting of -p fixed: the same tuned settings both times, written with the
// fixed setting as a parameter file that vrnsolve reads back and solves the LP
// under.
TEST(VrnsolveTuning, TunedSettingsOfAnLpReadBack) {
  ASSERT_FALSE(paths().program.empty());
  vtest::TempDir dir;
  // The two tuned files are kept for a comparison after the loop. Both runs share one directory,
  // so the file names carry the run's number.
  std::string files[2];
  for (int k = 0; k < 2; ++k) {
    const std::string out = "%/tuned" + std::to_string(k) + ".prm";
    const Outcome r = run({"--tune", out, "-p", "@/threads4.prm", kAfiro}, dir.path);
    const std::string both = "stdout:\n" + r.out + "\nstderr:\n" + r.err;
    // The checks below read the tuned file, so a failed run ends the test here.
    ASSERT_EQ(r.exit_code, 0) << both;
    EXPECT_EQ(r.err, "") << both;
    EXPECT_NE(r.out.find("\nTuning on problem '" + filled(kAfiro, dir.path) + "'\n"), std::string::npos) << both;
    EXPECT_NE(r.out.find("Best test: '"), std::string::npos) << both;
    EXPECT_NE(r.out.find("Default test: Deterministic time = "), std::string::npos) << both;
    EXPECT_NE(r.out.find("\nTuning status: 0 (completed)\n"), std::string::npos) << both;
    EXPECT_NE(r.out.find("Tuned settings written to '" + filled(out, dir.path) + "'"), std::string::npos) << both;
    // A tuning run reports a tuning status and must not print the result block of a solve as well.
    EXPECT_EQ(r.out.find("Solution status"), std::string::npos) << both;
    files[k] = vtest::slurp(filled(out, dir.path));
    // rfind with start position 0 can match only at the very beginning, so this asks whether the
    // file starts with the header line.
    EXPECT_EQ(files[k].rfind(kFileHeader, 0), 0u) << files[k];
    const size_t at = files[k].find("\nVRNPARAM_Threads ");
    ASSERT_NE(at, std::string::npos) << files[k];
    // The search begins one past `at`, since the match itself starts with a line break. `end` is
    // thus the end of the threads line.
    const size_t end = files[k].find('\n', at + 1);
    // 17 skips the line break and the 16 letters of the name, so `value` begins with the blanks
    // before the number. With three blanks and a 4, `end` lies 21 past `at` and the piece is the 4
    // characters "   4". The next line drops the blanks, so the width of the column does not
    // matter.
    const std::string value = files[k].substr(at + 17, end - at - 17);
    EXPECT_EQ(value.substr(value.find_first_not_of(' ')), "4") << files[k];
    // The screen indicator vrnsolve set for its log is not a tuned setting.
    EXPECT_EQ(files[k].find("ScreenOutput"), std::string::npos) << files[k];
  }
  // The files are compared as whole texts, so a difference in the order or the layout of the
  // settings would fail too.
  EXPECT_EQ(files[0], files[1]);
  const Outcome r = run({"-p", "%/tuned0.prm", kAfiro}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("VRNPARAM_Threads"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Solution status: 1 (optimal)\nObjective value: -464.7531429"), std::string::npos) << r.out;
  // The file's four threads are capped, with a warning, where the run may
  // use fewer processors.
  EXPECT_TRUE(r.err.empty() || r.err.rfind("vrnsolve: warning: 4 threads asked for, more than the ", 0) == 0)
      << r.err;
}

// The settings of -t and --set serve the tuning run alone: the tuned file
// leaves them out, or keeps the value -p gave the same parameter.
TEST(VrnsolveTuning, TunedFileLeavesOutTheSettingsOfTheTuningRun) {
  ASSERT_FALSE(paths().program.empty());
  vtest::TempDir dir;
  // The file and the command line disagree on the time limit on purpose: 100 here, 30 with -t
  // below. The value that ends up in the tuned file shows which of the two was kept.
  write_file(dir.path + "/fixed.prm", kFileHeader + "VRNPARAM_TimeLimit 100\nVRNPARAM_Threads 4\n");
  const Outcome r = run({"-q", "-t", "30", "--set", "VRNPARAM_Tune_Display=2", "--set=VRN_PARAM_TUNINGREPEAT=2",
                         "-p", "%/fixed.prm", "--tune", "%/tuned.prm", kAfiro},
                        dir.path);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string file = vtest::slurp(dir.path + "/tuned.prm");
  // Each pattern takes in the line breaks on both sides, so the whole line must fit and 100 can't
  // match the start of 1000. The number of blanks between name and value is left open.
  const vtest::TextPattern time_limit(R"(\nVRNPARAM_TimeLimit +100\n)"), threads(R"(\nVRNPARAM_Threads +4\n)");
  EXPECT_TRUE(time_limit.search(file)) << file;
  EXPECT_TRUE(threads.search(file)) << file;
  EXPECT_EQ(file.find("Tune_Display"), std::string::npos) << file;
  EXPECT_EQ(file.find("Tune_Repeat"), std::string::npos) << file;
  // Looks for a line ending in the value 30 under whatever name, so the limit given with -t can't
  // have slipped in beside the 100.
  EXPECT_EQ(file.find(" 30\n"), std::string::npos) << file;
  // Without -p the time limit of -t is not written at all.
  const Outcome bare = run({"-q", "-t", "30", "--tune", "%/bare.prm", kAfiro}, dir.path);
  ASSERT_EQ(bare.exit_code, 0) << bare.out << bare.err;
  const std::string bare_file = vtest::slurp(dir.path + "/bare.prm");
  EXPECT_EQ(bare_file.find("TimeLimit"), std::string::npos) << bare_file;
}

// --tune-set over a list file of two LP files (a blank and a CR around the
// names): the tuning runs on both problems read from their files.
TEST(VrnsolveTuning, ListOfTwoLpFilesIsTuned) {
  ASSERT_FALSE(paths().program.empty());
  vtest::TempDir dir;
  // The list file is read by the program itself and does not pass through the replacement of "@"
  // in run(), so the real path has to be written into it.
  const std::string afiro = filled(kAfiro, dir.path);
  // The same model stands on both lines, once with blanks before it and a carriage return after
  // it, once bare.
  write_file(dir.path + "/list.txt", "  " + afiro + "\r\n" + afiro + "\n");
  const Outcome r = run({"--tune-set", "%/list.txt", "--tune", "%/tuned.prm"}, dir.path);
  const std::string both = "stdout:\n" + r.out + "\nstderr:\n" + r.err;
  ASSERT_EQ(r.exit_code, 0) << both;
  // The count must be exactly 2 with the bare name between the quotes. If the blanks or the
  // carriage return were kept, the first line would not match and the count would be 1.
  EXPECT_EQ(count_of(r.out, "Reading problem '" + afiro + "' for tuning."), 2u) << both;
  EXPECT_NE(r.out.find("\nTuning status: 0 (completed)\n"), std::string::npos) << both;
  EXPECT_EQ(vtest::slurp(dir.path + "/tuned.prm").rfind(kFileHeader, 0), 0u);
}

// A list line of 512 characters is refused with the library's 1426 before any
// problem is read; so is an empty line.
TEST(VrnsolveTuning, OverlongAndEmptyListLinesAre1426) {
  ASSERT_FALSE(paths().program.empty());
  vtest::TempDir dir;
  const std::string afiro = filled(kAfiro, dir.path);
  // Both lists begin with a model that can be read. That no "Reading problem" appears below
  // therefore shows that the bad second line was noticed before work on the first began.
  const std::string lists[] = {afiro + "\n" + std::string(512, 'm') + "\n", afiro + "\n\n" + afiro + "\n"};
  for (const std::string &list : lists) {
    write_file(dir.path + "/list.txt", list);
    const Outcome r = run({"--tune-set", "%/list.txt", "--tune", "%/tuned.prm"}, dir.path);
    const std::string both = "stdout:\n" + r.out + "\nstderr:\n" + r.err;
    EXPECT_EQ(r.exit_code, 2) << both;
    EXPECT_NE(r.err.find("vrnsolve: cannot tune over the problems listed in '" + dir.path +
                         "/list.txt': Low-level file I/O error (status 1426)"),
              std::string::npos)
        << both;
    EXPECT_EQ(r.out.find("Reading problem"), std::string::npos) << both;
    EXPECT_EQ(r.out.find("Tuning status"), std::string::npos) << both;
    // A refused tuning must leave no settings file behind. The second list runs in the same
    // directory, so this also covers a file left by the first.
    EXPECT_EQ(std::fopen((dir.path + "/tuned.prm").c_str(), "r"), nullptr);
  }
}

// --help-params lists every public row of the parameter table with both its
// names, its number, type, default and range and each value's meaning the
// table gives; a pattern keeps the rows one of whose names holds it.
TEST(VrnsolveHelpParams, ListsTheParameterTable) {
  ASSERT_FALSE(paths().program.empty());
  vtest::TempDir dir;
  const Outcome all = run({"--help-params"}, dir.path);
  ASSERT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(all.err, "");
  // The expected text is built from the table file, not written out here, so a parameter added to
  // the table is checked without a change to this test.
  std::istringstream table(vtest::slurp(paths().models + "/../../autosrc/params.tsv"));
  int rows = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> c;
    // Splits the row at its tabs and keeps empty fields, so the column numbers used below stay
    // right: two tabs in a row give an empty field between them. The last field has no tab after
    // it and ends the loop.
    for (size_t at = 0;;) {
      const size_t tab = line.find('\t', at);
      c.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    // Columns 0 to 9 are read without a further check. Column 10, the meanings of the values, may
    // be missing.
    ASSERT_GE(c.size(), 10u) << line;
    // Hidden rows are not counted, so the comparison of counts after the loop fails if the program
    // lists one of them.
    if (c[9].find("hidden") != std::string::npos) continue;
    ++rows;
    // The heading is the two names and then the number in brackets, for example
    // "VRN_PARAM_MIPEMPHASIS  VRNPARAM_Emphasis_MIP  (2058)". The type follows on the next line.
    std::string block = c[1] + "  " + c[2] + "  (" + c[0] + ")\n  " + c[3];
    if (c[3] == "string") {
      block += ", default " + c[6] + "\n";
    } else {
      // For rows marked symmax the program prints words as the upper end of the range, so the
      // number in column 8 is not what to look for.
      const std::string hi = c[9].find("symmax") != std::string::npos ? "thread limit" : c[8];
      block += ", default " + c[6] + ", range [" + c[7] + ", " + hi + "]\n";
    }
    if (c.size() > 10 && c[10] != "-") {
      // Items are separated by semicolons, and each is split at its first equals sign, so a
      // meaning may contain further ones. A column "0=off;1=on" gives the lines "    0: off" and "
      // 1: on".
      for (size_t at = 0; at <= c[10].size();) {
        size_t end = c[10].find(';', at);
        if (end == std::string::npos) end = c[10].size();
        const std::string item = c[10].substr(at, end - at);
        block += "    " + item.substr(0, item.find('=')) + ": " + item.substr(item.find('=') + 1) + "\n";
        at = end + 1;
      }
    }
    // The block is searched for as one piece, so its lines must follow each other directly and in
    // this order.
    EXPECT_NE(all.out.find(block), std::string::npos) << block;
  }
  // Two blanks and an opening bracket stand in each heading, so their count is the number of
  // parameters listed. The loop above shows that no row is missing; this shows that there is none
  // too many. It holds as long as no other help text contains these three characters.
  EXPECT_EQ(count_of(all.out, "  (") , static_cast<size_t>(rows));
  // The pattern mixes upper and lower case in a way neither name does, so a match shows that case
  // is ignored.
  const Outcome some = run({"--help-params=EMPHASIS_mip"}, dir.path);
  EXPECT_EQ(some.exit_code, 0);
  EXPECT_EQ(count_of(some.out, "  ("), 1u) << some.out;
  EXPECT_NE(some.out.find("VRN_PARAM_MIPEMPHASIS  VRNPARAM_Emphasis_MIP  (2058)\n"), std::string::npos) << some.out;
}

// The market-split model of markshare.lp: row i is sum_j a_ij x_j + sp_i -
// sm_i = b_i over binaries x_j, the objective the sum of the slacks.
struct MarketSplit {
  // Each pair is a variable's name and its coefficient with the sign applied. Row i belongs to
  // rhs[i], so both vectors must grow together.
  std::vector<std::vector<std::pair<std::string, double>>> rows;
  std::vector<double> rhs;
};

// A reader for the layout of this one model file, not for LP files in general: a row has to stand
// on a single line that starts with " r", with blanks between numbers, names and signs. Other
// lines, the objective among them, are passed over.
MarketSplit read_market_split(const std::string &path) {
  MarketSplit m;
  std::istringstream in(vtest::slurp(path));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(" r", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::vector<std::pair<std::string, double>> row;
    // Both start at 1 because a variable may come without a sign or a number. For " r1: 3 x1 - sm1
    // = 5" the pairs are (x1, 3) and (sm1, -1), and the right-hand side is 5.
    double sign = 1, coef = 1;
    for (std::string w; words >> w;) {
      if (w == "+" || w == "-") {
        sign = w == "-" ? -1 : 1;
      } else if (w == "=") {
        // The right-hand side is read here, in the same step as the equals sign. Left to the loop,
        // it would be taken for the coefficient of a next variable.
        words >> w;
        m.rhs.push_back(std::strtod(w.c_str(), nullptr));
      } else if (std::isdigit(static_cast<unsigned char>(w[0]))) {
        coef = std::strtod(w.c_str(), nullptr);
      } else {
        row.emplace_back(w, sign * coef);
        // Without this reset a variable that has no number of its own would take over the one
        // before it.
        sign = coef = 1;
      }
    }
    m.rows.push_back(row);
  }
  return m;
}

// The values of the variables of a solution file, by name.
std::map<std::string, double> solution_values(const std::string &text) {
  // A name that occurs twice keeps its last value and counts once. The interrupt test compares the
  // size of this map with the number of variables in the model.
  std::map<std::string, double> x;
  const std::string tag = "<variable name=\"";
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
    const size_t name_end = text.find('"', at + tag.size());
    const std::string name = text.substr(at + tag.size(), name_end - at - tag.size());
    // The value is the first one after the name, so an element must give its name before its
    // value. 7 is the length of the text searched for, opening quote included.
    const size_t v = text.find("value=\"", name_end);
    x[name] = std::strtod(text.c_str() + v + 7, nullptr);
  }
  return x;
}

// Returns NaN when `head` does not occur, which callers test with isnan. `head` should hold
// everything up to the number; strtod skips further blanks by itself.
double number_after(const std::string &text, const std::string &head) {
  const size_t at = text.find(head);
  return at == std::string::npos ? std::nan("") : std::strtod(text.c_str() + at + head.size(), nullptr);
}

// An interrupt sent to a MIP search that would run long: the search stops as
// at a limit, and the run ends with the summary (the aborted status with a
// solution, its objective, a bound below it) and the solution file, whose
// point the test checks on the model itself.
TEST(VrnsolveInterrupt, FirstInterruptEndsTheRunWithItsSummaryAndSolution) {
  ASSERT_FALSE(paths().program.empty());
  vtest::TempDir dir;
  const std::string model = paths().models + "/markshare.lp", out = dir.path + "/out.txt",
                    err = dir.path + "/err.txt", sol = dir.path + "/sol.xml";
  // The program is started directly and not through run(): std::system would block until it ended,
  // and the signal has to go to the program's own process, whose number fork gives.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child must leave with _exit, here and after a failed execl. A plain exit would run the
    // exit handlers of the test program and write out its buffered text a second time.
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    // The program's name is given twice, as the file to start and as its argument 0. The end mark
    // is cast because a bare null constant need not have pointer type in a variable argument list.
    execl(paths().program.c_str(), paths().program.c_str(), "--threads", "1", "-s", sol.c_str(), model.c_str(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  // The interrupt goes once the node log shows an incumbent found in the tree.
  bool searching = false;
  int status = 0;
  pid_t ended = 0;
  // Looks every 10 ms, at most 60000 times, so for about ten minutes. waitpid with WNOHANG gives 0
  // while the child runs; another value means it has ended and waiting is useless. Once the mark
  // is found waitpid is no longer called, so the child has not been collected and its number is
  // still valid for kill.
  for (int i = 0; i < 60000 && !searching && ended == 0; ++i) {
    searching = vtest::slurp(out).find("\n*") != std::string::npos;
    if (!searching) {
      usleep(10000);
      ended = waitpid(pid, &status, WNOHANG);
    }
  }
  ASSERT_TRUE(searching) << "the search ended or never began:\n" << vtest::slurp(out) << vtest::slurp(err);
  ASSERT_EQ(kill(pid, SIGINT), 0);
  // Waits without a limit for the program to wind up by itself. Its files are read after this,
  // when they are complete.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string o = vtest::slurp(out), e = vtest::slurp(err), both = "stdout:\n" + o + "\nstderr:\n" + e;
  // Fails if the signal itself killed the program, which would mean that the interrupt was not
  // handled.
  ASSERT_TRUE(WIFEXITED(status)) << both;
  EXPECT_EQ(WEXITSTATUS(status), 0) << both;
  // The whole stream is compared, so the message must come exactly once with nothing beside it.
  EXPECT_EQ(e, "\nvrnsolve: interrupted: stopping the optimizer (interrupt again to end at once)\n");
  EXPECT_NE(o.find("\nSolution status: " + std::to_string(VRNMIP_ABORT_FEAS) + " (aborted)\n"), std::string::npos)
      << both;
  const double z = number_after(o, "\nObjective value: "), bound = number_after(o, "\nBest bound:      ");
  ASSERT_FALSE(std::isnan(z)) << both;
  ASSERT_FALSE(std::isnan(bound)) << both;
  // The model is minimised, so the bound can't lie above the objective of a point that was found.
  // The small margin allows for rounding in the printed numbers.
  EXPECT_LE(bound, z + 1e-6) << both;
  EXPECT_GE(bound, -1e-9) << "the slacks' sum is never negative\n" << both;
  // The written point: binaries, each row met with its slacks, their sum the
  // objective printed.
  const std::map<std::string, double> x = solution_values(vtest::slurp(sol));
  const MarketSplit m = read_market_split(model);
  ASSERT_EQ(m.rows.size(), 4u);
  // Two slacks for each of the 4 rows and 30 binaries make 38 variables. The file must list them
  // all, including those at zero.
  ASSERT_EQ(x.size(), 4u * 2 + 30) << vtest::slurp(sol);
  double slacks = 0;
  for (const auto &[name, value] : x) {
    // The first letter tells the kinds apart: names in x are the binaries, the others are the
    // slacks whose sum is the objective.
    if (name[0] == 'x') {
      EXPECT_NEAR(value, std::round(value), 1e-6) << name;
      // Being near a whole number is not enough: 2 would pass the check above and is refused here.
      EXPECT_TRUE(std::round(value) == 0 || std::round(value) == 1) << name << " = " << value;
    } else {
      EXPECT_GE(value, -1e-6) << name;
      slacks += value;
    }
  }
  for (size_t i = 0; i < m.rows.size(); ++i) {
    double lhs = 0;
    // at() throws if a row names a variable that the solution file lacks, so a missing one can't
    // pass as zero.
    for (const auto &[name, a] : m.rows[i]) lhs += a * x.at(name);
    EXPECT_NEAR(lhs, m.rhs[i], 1e-6) << "row " << i;
  }
  // Links the two outputs: the objective printed in the summary must be that of the point written
  // to the file, not of another solution of the search.
  EXPECT_NEAR(slacks, z, 1e-6);
}

}  // namespace
