// A private directory under /tmp for the files of one test, removed with
// everything in it when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vtest {

struct ScratchDir {
  std::string path;
  ScratchDir() {
    char buf[] = "/tmp/virno_test_XXXXXX";
    const char *p = mkdtemp(buf);
    EXPECT_NE(p, nullptr);
    path = p ? p : "";
  }
  ~ScratchDir() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  std::string file(const std::string &name) const { return path + "/" + name; }
};

}  // namespace vtest
