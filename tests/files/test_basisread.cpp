// The names of the restart and recovery files: the problem's plain file name
// without its last extension (a compressed name loses only its compression
// suffix), followed by ".xxx".
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "files/basisread.h"
#include "problem/model/problem_record.h"
#include "test_support.h"
#include "virnolib.h"

TEST(RestartFileNames, AreThePlainFileNameWithoutItsExtension) {
  const std::pair<const char *, const char *> cases[] = {
      {"model.lp", "model"},          {"model.lp.gz", "model.lp"}, {"dir.old/model", "model"},
      {"/etc/passwd", "passwd"},      {"../../x.mps", "x"},         {"a\\b\\c.sav", "c"},
      {"noext", "noext"},             {"", ""}};
  for (auto &c : cases) {
    char out[64];
    spx_strip_extension(out, c.first, sizeof(out));
    EXPECT_STREQ(out, c.second) << c.first;
  }
  // A long name is cut to the buffer.
  std::string longname(3000, 'a');
  char small[16];
  spx_strip_extension(small, longname.c_str(), sizeof(small));
  EXPECT_EQ(std::string(small), std::string(15, 'a'));
}

TEST(RestartFileNames, FollowTheProblemName) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  struct Case {
    const char *probname, *file;
  } cases[] = {{"dir.old/afiro.mps.gz", "afiro.mps.xxx"}, {"afiro.mps", "afiro.xxx"}, {"/x/.lp", "problem.xxx"}};
  for (const Case &c : cases) {
    int status = -1;
    VRNLPptr lp = VRNcreateprob(static_cast<vrnenv *>(env.env), &status, c.probname);
    ASSERT_NE(lp, nullptr) << status;
    char file[64];
    spx_restart_file_name(lp, file, static_cast<int>(sizeof(file)));
    EXPECT_STREQ(file, c.file) << c.probname;
    VRNfreeprob(static_cast<vrnenv *>(env.env), &lp);
  }
}
