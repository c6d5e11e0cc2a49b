#include "test_support.h"

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "runtime/env.h"

namespace vtest {

namespace {
bool take(Allocator *a) {
  auto *f = reinterpret_cast<FailingAllocator *>(a);
  if (f->budget == 0) return false;
  if (f->budget > 0) f->budget--;
  return true;
}
Allocator *inner() { return mem_default_allocator(); }
void *fa_alloc(Allocator *a, size_t n) { return take(a) ? inner()->alloc(inner(), n) : nullptr; }
void *fa_calloc(Allocator *a, size_t c, size_t s) { return take(a) ? inner()->calloc(inner(), c, s) : nullptr; }
void *fa_aligned(Allocator *a, size_t al, size_t n) {
  return take(a) ? inner()->aligned_alloc(inner(), al, n) : nullptr;
}
void *fa_realloc(Allocator *a, void *b, size_t n) { return take(a) ? inner()->realloc(inner(), b, n) : nullptr; }
void fa_free(Allocator *, void *b) { inner()->free(inner(), b); }
}  // namespace

FailingAllocator::FailingAllocator(int budget_) : budget(budget_) {
  static_assert(offsetof(FailingAllocator, base) == 0, "the allocator object is the first member");
  base = Allocator{&base, fa_alloc, fa_calloc, fa_aligned, fa_realloc, fa_free, {0}};
}

ApiEnv::ApiEnv() {
  int status = -1;
  env = VRNopenVIRNO(&status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(VRNgetchannels(env, nullptr, nullptr, &errchan, nullptr), 0);
  EXPECT_EQ(VRNaddfuncdest(env, errchan, &err, &TextCapture::put), 0);
}

ApiEnv::~ApiEnv() {
  if (env) {
    EXPECT_EQ(VRNcloseVIRNO(&env), 0);
  }
}

TestEnv::TestEnv() { env = env_open(&status); }

TestEnv::~TestEnv() {
  if (env) {
    env_close(&env);
  }
}

std::string shared_model(const std::string &relative) {
  return std::string(VIRNO_SHARED_MODELS) + "/" + relative;
}

bool known_optimum(const std::string &set, const std::string &model, double *value) {
  std::ifstream f(shared_model(set + "/optima.tsv"));
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream is(line);
    std::string name;
    double v = 0;
    if (is >> name >> v && name == model) {
      *value = v;
      return true;
    }
  }
  return false;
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
