#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "env.h"

namespace vtest {

TestEnv::TestEnv() { env = env_open(&status); }

TestEnv::~TestEnv() {
  if (env) {
    env_close(&env);
  }
}

std::string shared_model(const std::string &relative) {
  return std::string(VIRNO_SHARED_MODELS) + "/" + relative;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "virno-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace vtest

// Under AddressSanitizer, impossible allocation sizes return null (as they do
// without it) instead of aborting, so the out-of-memory paths can be tested.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options() { return "allocator_may_return_null=1"; }
