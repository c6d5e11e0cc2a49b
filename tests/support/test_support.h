// Shared helpers for the engine's tests.
#pragma once

#include <string>

#include "env.h"

namespace vtest {

// A root environment opened for one test and closed with it.
struct TestEnv {
  TestEnv();
  ~TestEnv();
  TestEnv(const TestEnv &) = delete;
  TestEnv &operator=(const TestEnv &) = delete;
  Environment *env = nullptr;
  int status = 0;
  Environment *operator->() const { return env; }
  operator Environment *() const { return env; }
};

// Path of a model under ../shared/models (e.g. "netlib/afiro.mps.gz").
std::string shared_model(const std::string &relative);

// A fresh temporary directory, removed when the object goes away.
struct TempDir {
  TempDir();
  ~TempDir();
  std::string path;
  std::string file(const std::string &name) const { return path + "/" + name; }
};

}  // namespace vtest
