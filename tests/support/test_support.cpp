#include "test_support.h"

#include <algorithm>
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

std::vector<KnownOptimum> known_optima(const std::string &set) {
  std::vector<KnownOptimum> v;
  std::ifstream f(shared_model(set + "/optima.tsv"));
  std::string line;
  std::getline(f, line);
  while (std::getline(f, line)) {
    std::istringstream is(line);
    KnownOptimum o;
    if (is >> o.name >> o.value) v.push_back(o);
  }
  return v;
}

std::vector<std::string> model_names(const std::string &set, std::initializer_list<std::string> skip) {
  std::vector<std::string> v;
  std::ifstream f(shared_model(set + "/optima.tsv"));
  std::string line, name;
  std::getline(f, line);
  while (std::getline(f, line)) {
    std::istringstream is(line);
    if (is >> name && std::find(skip.begin(), skip.end(), name) == skip.end()) v.push_back(name);
  }
  return v;
}

void PrintTo(const KnownOptimum &o, std::ostream *os) { *os << o.name << " " << o.value; }

ReadModel::ReadModel(const std::string &name, std::initializer_list<std::pair<int, int>> intparams) {
  int st = 0;
  env = VRNopenVIRNO(&st);
  for (const auto &p : intparams) EXPECT_EQ(VRNsetintparam(env, p.first, p.second), 0) << p.first;
  lp = VRNcreateprob(env, &st, name.c_str());
  const std::string file = shared_model("netlib/" + name + ".mps.gz");
  EXPECT_EQ(VRNreadcopyprob(env, lp, file.c_str(), nullptr), 0) << file;
}

ReadModel::~ReadModel() {
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

LoadedLp::LoadedLp(const DenseLp &t, bool quiet) {
  int st = 0;
  env = VRNopenVIRNO(&st);
  if (quiet) VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  lp = VRNcreateprob(env, &st, t.name.c_str());
  n = static_cast<int>(t.obj.size());
  m = static_cast<int>(t.rows.size());
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    beg.push_back(static_cast<int>(ind.size()));
    int c = 0;
    for (int i = 0; i < m; ++i)
      if (t.rows[i][j] != 0) {
        ind.push_back(i);
        val.push_back(t.rows[i][j]);
        ++c;
      }
    cnt.push_back(c);
  }
  if (ind.empty()) {
    ind.push_back(0);
    val.push_back(0);
  }
  std::vector<double> rng = t.rng.empty() ? std::vector<double>(m, 0.0) : t.rng;
  EXPECT_EQ(VRNcopylp(env, lp, n, m, t.objsen, t.obj.data(), m ? t.rhs.data() : nullptr, m ? t.sense.data() : nullptr,
                      beg.data(), cnt.data(), ind.data(), val.data(), t.lb.data(), t.ub.data(),
                      m ? rng.data() : nullptr),
            0);
}

LoadedLp::~LoadedLp() {
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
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
