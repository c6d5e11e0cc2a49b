// Private temporary directories and files: a new directory of mode 0700 each
// time, 1422 (nothing printed) for a name that does not fit and -1422 (printed)
// when the directory cannot be made; files created new with mode 0600 and never
// through an existing name or a symbolic link, read without following one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/tmpfile.h"
#include "runtime/env.h"
#include "runtime/message.h"
#include "test_support.h"

namespace {

using Scratch = vtest::TempDir;

unsigned mode_of(const std::string &path) {
  struct stat sb;
  return lstat(path.c_str(), &sb) == 0 ? static_cast<unsigned>(sb.st_mode) : 0;
}

TEST(TempDir, EachCallMakesANewPrivateDirectory) {
  vtest::TestEnv env;
  Scratch s;
  char a[600], b[600];
  ASSERT_EQ(io_make_temp_dir(env, s.path.c_str(), "vrn", sizeof a, a), 0);
  ASSERT_EQ(io_make_temp_dir(env, s.path.c_str(), "vrn", sizeof b, b), 0);
  EXPECT_NE(std::string(a), std::string(b));
  for (const char *d : {a, b}) {
    EXPECT_TRUE(S_ISDIR(mode_of(d)));
    EXPECT_EQ(mode_of(d) & 07777, 0700u);
    EXPECT_EQ(std::string(d).rfind(s.path + "/vrn", 0), 0u);
  }
  io_remove_temp_dir(a);
  io_remove_temp_dir(b);
  EXPECT_EQ(mode_of(a), 0u);
}

TEST(TempDir, ANameThatDoesNotFitOrADirectoryThatCannotBeMade) {
  vtest::TestEnv env;
  vtest::TextCapture errors;
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[0], &errors, &vtest::TextCapture::put), 0);
  Scratch s;
  char small[16] = "untouched";
  EXPECT_EQ(io_make_temp_dir(env, s.path.c_str(), "vrn", sizeof small, small), 1422);
  EXPECT_EQ(errors.text, "");
  char path[600];
  const std::string missing = s.path + "/missing";
  EXPECT_EQ(io_make_temp_dir(env, missing.c_str(), "vrn", sizeof path, path), -1422);
  EXPECT_STREQ(path, "");
  EXPECT_NE(errors.text.find(missing + "/vrnXXXXXX"), std::string::npos) << errors.text;
}

TEST(PrivateFile, CreatedNewWithMode0600AndNeverThroughALink) {
  Scratch s;
  const std::string file = s.path + "/a";
  FILE *f = io_create_private_file(file.c_str());
  ASSERT_NE(f, nullptr);
  std::fputs("data", f);
  std::fclose(f);
  EXPECT_EQ(mode_of(file) & 07777, 0600u);
  // An existing name, a planted link (to an existing or a missing target) are refused.
  EXPECT_EQ(io_create_private_file(file.c_str()), nullptr);
  const std::string victim = s.path + "/victim", link = s.path + "/link", dangling = s.path + "/dangling";
  std::fclose(std::fopen(victim.c_str(), "w"));
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink((s.path + "/nowhere").c_str(), dangling.c_str()), 0);
  EXPECT_EQ(io_create_private_file(link.c_str()), nullptr);
  EXPECT_EQ(io_create_private_file(dangling.c_str()), nullptr);
  EXPECT_EQ(mode_of(s.path + "/nowhere"), 0u);
  // Reading: the file itself, never a link or anything but a regular file.
  FILE *r = io_open_private_file(file.c_str());
  ASSERT_NE(r, nullptr);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, 4, r), 4u);
  EXPECT_STREQ(buf, "data");
  std::fclose(r);
  EXPECT_EQ(io_open_private_file(link.c_str()), nullptr);
  const std::string fifo = s.path + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(io_open_private_file(fifo.c_str()), nullptr);
  EXPECT_EQ(io_open_private_file(s.path.c_str()), nullptr);
}

TEST(PrivateFile, ReadWriteFileIsNewPrivateAndReadsBackWhatWasWritten) {
  Scratch s;
  const std::string file = s.path + "/rw";
  FILE *f = io_create_private_rw_file(file.c_str());
  ASSERT_NE(f, nullptr);
  const double out[3] = {1.5, -2.25, 1e300};
  ASSERT_EQ(std::fwrite(out, sizeof(double), 3, f), 3u);
  ASSERT_EQ(std::fflush(f), 0);
  ASSERT_EQ(std::fseek(f, 8, SEEK_SET), 0);
  double back[2] = {0, 0};
  ASSERT_EQ(std::fread(back, sizeof(double), 2, f), 2u);
  EXPECT_EQ(back[0], out[1]);
  EXPECT_EQ(back[1], out[2]);
  std::fclose(f);
  EXPECT_EQ(mode_of(file) & 07777, 0600u);
  EXPECT_EQ(io_create_private_rw_file(file.c_str()), nullptr);
  const std::string link = s.path + "/link";
  ASSERT_EQ(symlink((s.path + "/nowhere").c_str(), link.c_str()), 0);
  EXPECT_EQ(io_create_private_rw_file(link.c_str()), nullptr);
  EXPECT_EQ(mode_of(s.path + "/nowhere"), 0u);
  EXPECT_EQ(io_remove_file(file.c_str()), 0);
  EXPECT_EQ(mode_of(file), 0u);
}

}  // namespace
