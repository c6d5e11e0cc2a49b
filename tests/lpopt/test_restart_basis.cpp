// The restart basis file of the LP driver (hidden parameter 1041): a basis
// file named after the problem, in the working directory, is read strictly
// into the problem's start before the simplex runs.  A file written from an
// optimal basis makes the solve take no iteration; a missing or damaged file
// is reported and the solve finds the optimum all the same.  The problem name
// never leads the file name out of the working directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/basisread.h"
#include "optimality.h"
#include "problem/model/problem_record.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

const char *const kModels[] = {"afiro", "sc50a", "adlittle"};
constexpr int kRestartParam = 1041;
const char *const kLoaded = "Load of restart from file succeeded.";
const char *const kFailed = "Load of restart from file failed.";

// Each test runs in a fresh directory of its own, the working directory.
class RestartBasis : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    home_ = cwd;
    ASSERT_EQ(mkdir(dir_.file("work").c_str(), 0700), 0);
    ASSERT_EQ(chdir(dir_.file("work").c_str()), 0);
  }
  void TearDown() override {
    if (!home_.empty()) (void)chdir(home_.c_str());
  }
  std::string home_;
  vtest::TempDir dir_;  // removed with the fixture, after TearDown
};

// A Netlib model in its own environment under the given problem name (null
// lp when unreadable), with the results channel captured.
struct Session : vtest::ReadModel {
  Session(const std::string &model, const std::string &probname) : ReadModel(model, {}, true) {
    capture_results();
    // The reader names the problem after the file; the name asked for is set after.
    if (lp && VRNchgprobname(env, lp, probname.c_str())) VRNfreeprob(env, &lp);
  }
  int run(int method) {
    out.text.clear();
    return method == 1 ? VRNprimopt(env, lp) : VRNdualopt(env, lp);
  }
  double obj() { return vtest::objective_value(env, lp); }
  std::string optimality_fault() { return vtest::solution_fault(env, lp); }
  bool said(const char *text) const { return out.text.find(text) != std::string::npos; }
};

// Solves the model and writes its optimal basis to file.
void write_optimal_basis(const std::string &model, const std::string &file) {
  Session s(model, model);
  ASSERT_NE(s.lp, nullptr);
  ASSERT_EQ(s.run(2), 0);
  ASSERT_EQ(VRNgetstat(s.env, s.lp), 1);
  ASSERT_EQ(VRNmbasewrite(s.env, s.lp, file.c_str()), 0);
}

}  // namespace

// A basis file written from an optimum makes the next solve of the same model
// take no iteration, with either method, on the direct road.
TEST_F(RestartBasis, OptimalBasisFileRestartsWithoutIterations) {
  for (const char *name : kModels) {
    ASSERT_NO_FATAL_FAILURE(write_optimal_basis(name, std::string(name) + ".xxx"));
    for (int method : {1, 2}) {
      SCOPED_TRACE(std::string(name) + " method " + std::to_string(method));
      Session s(name, name);
      ASSERT_NE(s.lp, nullptr);
      VRNsetintparam(s.env, VRN_PARAM_PREIND, 0);
      ASSERT_EQ(VRNsetintparam(s.env, kRestartParam, 1), 0);
      // With the advanced start off the file is loaded all the same.
      const int advind_in = method == 1 ? 1 : 0;
      VRNsetintparam(s.env, VRN_PARAM_ADVIND, advind_in);
      ASSERT_EQ(s.run(method), 0);
      EXPECT_TRUE(s.said(kLoaded)) << s.out.text;
      EXPECT_FALSE(s.said(kFailed));
      EXPECT_EQ(VRNgetstat(s.env, s.lp), 1);
      EXPECT_EQ(VRNgetitcnt(s.env, s.lp), 0);
      EXPECT_TRUE(vtest::near_optimum(s.obj(), vtest::netlib_optimum(name))) << s.obj();
      EXPECT_EQ(s.optimality_fault(), "");
      // The advanced-start setting the load switched on is the caller's again.
      int advind = -1;
      VRNgetintparam(s.env, VRN_PARAM_ADVIND, &advind);
      EXPECT_EQ(advind, advind_in);
    }
  }
}

// Without the parameter the file is not looked at.
TEST_F(RestartBasis, FileIgnoredWhenTheParameterIsOff) {
  ASSERT_NO_FATAL_FAILURE(write_optimal_basis("afiro", "afiro.xxx"));
  Session s("afiro", "afiro");
  ASSERT_NE(s.lp, nullptr);
  VRNsetintparam(s.env, VRN_PARAM_PREIND, 0);
  ASSERT_EQ(s.run(1), 0);
  EXPECT_FALSE(s.said(kLoaded));
  EXPECT_FALSE(s.said(kFailed));
  EXPECT_GT(VRNgetitcnt(s.env, s.lp), 0);
  EXPECT_TRUE(vtest::near_optimum(s.obj(), vtest::netlib_optimum("afiro")));
}

// A missing or damaged file is reported as a failed load; the solve still
// ends at the known optimum, with and without presolve.
TEST_F(RestartBasis, MissingOrDamagedFileFailsAndTheSolveStillFindsTheOptimum) {
  ASSERT_NO_FATAL_FAILURE(write_optimal_basis("afiro", "good.bas"));
  const std::string good = vtest::slurp("good.bas");
  ASSERT_NE(good.find("ENDATA"), std::string::npos);
  const size_t first_x = good.find(" X");
  ASSERT_NE(first_x, std::string::npos);
  const size_t header_end = good.find('\n', good.find("NAME"));
  struct Case {
    const char *what;
    std::string text;  // empty: no file at all
  };
  const std::string header = good.substr(0, header_end + 1);
  std::string wrong_dims = good;
  wrong_dims.replace(wrong_dims.find("Rows 27"), 7, "Rows 28");
  std::string unknown_col = good;
  unknown_col.replace(first_x + 4, 1, "#");
  // The second pairing names the first one's column again: one basic
  // variable short.
  std::string too_few = good;
  {
    const size_t l1 = first_x, e1 = good.find('\n', l1), l2 = e1 + 1, e2 = good.find('\n', l2);
    ASSERT_EQ(good.compare(l2, 2, " X"), 0);
    std::istringstream a(good.substr(l1, e1 - l1)), b(good.substr(l2, e2 - l2));
    std::string ind1, col1, row1, ind2, col2, row2;
    a >> ind1 >> col1 >> row1;
    b >> ind2 >> col2 >> row2;
    too_few.replace(l2, e2 - l2, " " + ind2 + " " + col1 + "  " + row2);
  }
  std::string bad_marker = good;
  bad_marker.replace(first_x + 1, 2, "QQ");
  const Case cases[] = {
      {"missing file", ""},
      {"no NAME line", "garbage\n" + good.substr(header_end + 1)},
      {"header without dimensions", "NAME          afiro\n" + good.substr(header_end + 1)},
      {"dimensions of another problem", wrong_dims},
      {"unknown column in strict mode", unknown_col},
      {"unrecognized marker", bad_marker},
      {"no ENDATA", good.substr(0, good.find("ENDATA"))},
      {"too few basic variables", too_few},
  };
  for (const Case &c : cases) {
    for (int preind : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + " presolve " + std::to_string(preind));
      std::remove("afiro.xxx");
      std::remove("afiro.xxx.bas");
      if (!c.text.empty()) vtest::spill("afiro.xxx", c.text);
      Session s("afiro", "afiro");
      ASSERT_NE(s.lp, nullptr);
      VRNsetintparam(s.env, VRN_PARAM_PREIND, preind);
      ASSERT_EQ(VRNsetintparam(s.env, kRestartParam, 1), 0);
      ASSERT_EQ(s.run(1), 0);
      EXPECT_TRUE(s.said(kFailed)) << s.out.text;
      EXPECT_FALSE(s.said(kLoaded));
      EXPECT_EQ(VRNgetstat(s.env, s.lp), 1);
      EXPECT_TRUE(vtest::near_optimum(s.obj(), vtest::netlib_optimum("afiro"))) << s.obj();
      EXPECT_EQ(s.optimality_fault(), "");
    }
  }
}

// The default suffix: "<name>.xxx" missing, "<name>.xxx.bas" is read.
TEST_F(RestartBasis, DefaultSuffixIsTriedWhenTheFileIsMissing) {
  ASSERT_NO_FATAL_FAILURE(write_optimal_basis("sc50a", "sc50a.xxx.bas"));
  Session s("sc50a", "sc50a");
  ASSERT_NE(s.lp, nullptr);
  VRNsetintparam(s.env, VRN_PARAM_PREIND, 0);
  VRNsetintparam(s.env, kRestartParam, 1);
  ASSERT_EQ(s.run(1), 0);
  EXPECT_TRUE(s.said(kLoaded)) << s.out.text;
  EXPECT_EQ(VRNgetitcnt(s.env, s.lp), 0);
}

// The file name keeps only the last component of the problem name, without
// its extensions: a name with directories or ".." reads the file in the
// working directory, never one outside it.
TEST_F(RestartBasis, ProblemNameCannotLeadOutOfTheWorkingDirectory) {
  ASSERT_NO_FATAL_FAILURE(write_optimal_basis("afiro", "../afiro.xxx"));  // outside, must never be read
  for (const char *probname : {"../afiro", "../../work/../afiro.mps", "/tmp/../afiro.gz"}) {
    SCOPED_TRACE(probname);
    {
      std::remove("afiro.xxx");
      Session s("afiro", probname);
      ASSERT_NE(s.lp, nullptr);
      VRNsetintparam(s.env, VRN_PARAM_PREIND, 0);
      VRNsetintparam(s.env, kRestartParam, 1);
      ASSERT_EQ(s.run(1), 0);
      EXPECT_TRUE(s.said(kFailed)) << "a file outside the working directory was read";
      EXPECT_TRUE(vtest::near_optimum(s.obj(), vtest::netlib_optimum("afiro")));
    }
    {
      ASSERT_NO_FATAL_FAILURE(write_optimal_basis("afiro", "afiro.xxx"));
      Session s("afiro", probname);
      ASSERT_NE(s.lp, nullptr);
      VRNsetintparam(s.env, VRN_PARAM_PREIND, 0);
      VRNsetintparam(s.env, kRestartParam, 1);
      ASSERT_EQ(s.run(1), 0);
      EXPECT_TRUE(s.said(kLoaded)) << s.out.text;
      EXPECT_EQ(VRNgetitcnt(s.env, s.lp), 0);
    }
  }
}

// The name itself, for hostile problem names: always a plain name ending in
// ".xxx".
TEST(RestartFileName, PlainNameForEveryProblemName) {
  struct Case {
    const char *probname, *expected;  // expected null: only the plain-name property
  };
  const Case cases[] = {
      {"afiro", "afiro.xxx"},           {"afiro.mps", "afiro.xxx"},  {"dir/afiro.mps.gz", "afiro.mps.xxx"},
      {"../../etc/passwd", "passwd.xxx"}, {"", "problem.xxx"},      {"/", "problem.xxx"},
      {"..", nullptr},                  {"a/..", nullptr},           {"x\\..\\..\\y.lp", "y.xxx"},
  };
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_NE(env, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.probname);
    VRNLPptr lp = VRNcreateprob(env, &st, c.probname);
    ASSERT_NE(lp, nullptr);
    char file[1024];
    spx_restart_file_name(lp, file, sizeof(file));
    const std::string f = file;
    if (c.expected) {
      EXPECT_EQ(f, c.expected);
    }
    EXPECT_EQ(f.find('/'), std::string::npos);
    EXPECT_EQ(f.find('\\'), std::string::npos);
    EXPECT_NE(f, "..");
    EXPECT_NE(f, ".");
    ASSERT_GE(f.size(), 4u);
    EXPECT_EQ(f.substr(f.size() - 4), ".xxx");
    VRNfreeprob(env, &lp);
  }
  VRNcloseVIRNO(&env);
}
