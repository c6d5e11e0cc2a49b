/*
 * Supplies tests with solver environments, loaded LPs, reference optima, temporary directories and
 * an allocator that fails on demand. Reference values come from the optima.tsv of a model set,
 * while problems are read from the netlib set, built from dense rows or generated. The dense
 * builders go through copy_dense_lp, which turns rows into the column arrays VRNcopylp takes. The
 * wrapper objects open in their constructors and release in their destructors, problem before
 * environment. Most setup failures are recorded as gtest expectations, so construction carries on
 * after them.
 */
#include "test_support.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "runtime/env.h"

namespace vtest {

namespace {
// Decides whether one allocation may succeed. A positive budget is spent by one per call, zero
// refuses, and a negative budget never runs out. With budget 2, two calls succeed and the third
// fails; fail_once then sets -1 so the fourth succeeds, otherwise every later call fails too. The
// cast is valid only because base is the first member, as the constructor asserts.
bool take(Allocator *a) {
  auto *f = reinterpret_cast<FailingAllocator *>(a);
  if (f->budget == 0) {
    if (f->fail_once) f->budget = -1;
    return false;
  }
  if (f->budget > 0) f->budget--;
  return true;
}
// Blocks come from and return to the default allocator, so realloc and free must be forwarded
// there as well.
Allocator *inner() { return mem_default_allocator(); }
void *fa_alloc(Allocator *a, size_t n) { return take(a) ? inner()->alloc(inner(), n) : nullptr; }
void *fa_calloc(Allocator *a, size_t c, size_t s) { return take(a) ? inner()->calloc(inner(), c, s) : nullptr; }
void *fa_aligned(Allocator *a, size_t al, size_t n) {
  return take(a) ? inner()->aligned_alloc(inner(), al, n) : nullptr;
}
void *fa_realloc(Allocator *a, void *b, size_t n) { return take(a) ? inner()->realloc(inner(), b, n) : nullptr; }
// Freeing costs no budget, so cleanup after a refused allocation still works.
void fa_free(Allocator *, void *b) { inner()->free(inner(), b); }
}  // namespace

FailingAllocator::FailingAllocator(int budget_) : budget(budget_) {
  static_assert(offsetof(FailingAllocator, base) == 0, "the allocator object is the first member");
  base = Allocator{&base, fa_alloc, fa_calloc, fa_aligned, fa_realloc, fa_free, {0}};
}

// Makes logs comparable between runs. A line such as "Total time = 0.12 sec. (3 ticks)" becomes
// "Total time =": all after the last '=' before " sec." goes. Without such an '=', rfind gives
// npos, npos + 1 wraps to 0 and the line is left empty.
std::string without_times(const std::string &log) {
  std::string out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find(" sec.");
    if (at != std::string::npos) line = line.substr(0, line.rfind('=', at) + 1);
    out += line + "\n";
  }
  return out;
}

// Only the error channel is captured, into err; the other channel pointers are passed as null.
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

// Listed optima known to be wrong, with the value that holds.  noswot's listed
// -43 is its LP bound: no solution of -42 or better exists (a plain
// branch-and-bound with presolve, cuts, heuristics and symmetry off proves it,
// as every default search does), and the library's later edition lists -41.
static double corrected_optimum(const std::string &set, const std::string &model, double listed) {
  // The listed value is part of the condition, so a table holding any other number for this model
  // is passed through unchanged.
  if (set == "miplib3" && model == "noswot" && listed == -43) return -41;
  return listed;
}

// Leaves *value untouched when it returns false. A row whose second field is not a number fails
// the extraction and is passed over, so a heading needs no special treatment here.
bool known_optimum(const std::string &set, const std::string &model, double *value) {
  std::ifstream f(shared_model(set + "/optima.tsv"));
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream is(line);
    std::string name;
    double v = 0;
    if (is >> name >> v && name == model) {
      *value = corrected_optimum(set, model, v);
      return true;
    }
  }
  return false;
}

// Takes the third column of the table. Each row is read straight into *value before its name is
// compared, so the result means something only when true is returned.
bool known_relaxation(const std::string &set, const std::string &model, double *value) {
  std::ifstream f(shared_model(set + "/optima.tsv"));
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream is(line);
    std::string name;
    double objective = 0;
    if (is >> name >> objective >> *value && name == model) return true;
  }
  return false;
}

std::vector<KnownOptimum> known_optima(const std::string &set) {
  std::vector<KnownOptimum> v;
  std::ifstream f(shared_model(set + "/optima.tsv"));
  std::string line;
  // The first line is dropped unread as the heading.
  std::getline(f, line);
  while (std::getline(f, line)) {
    std::istringstream is(line);
    KnownOptimum o;
    if (is >> o.name >> o.value) {
      o.value = corrected_optimum(set, o.name, o.value);
      v.push_back(o);
    }
  }
  return v;
}

// Needs only the first field, so a row without a numeric optimum is still listed, unlike in
// known_optima. That is also why the heading must be skipped explicitly: its first word would pass
// for a model name.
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

// gtest accepts only letters, digits and underscores in a parameter name and requires the names to
// be unique, so two models differing only in punctuation would collide.
std::string optimum_name(const ::testing::TestParamInfo<KnownOptimum> &info) {
  std::string s = info.param.name;
  for (char &c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

void unknown_slow_model(const std::string &model) {
  std::fprintf(stderr, "slow model %s is in no row of its table\n", model.c_str());
  std::abort();
}

// The tolerance is relative above magnitude 1 and absolute below it: with tol 1e-6, an optimum of
// 1000 allows 1e-3 and one of 0.5 allows 1e-6. A NaN z compares false.
bool near_optimum(double z, double opt, double tol) { return std::fabs(z - opt) <= tol * std::max(1.0, std::fabs(opt)); }

double netlib_optimum(const std::string &name) {
  double v = 0;
  EXPECT_TRUE(known_optimum("netlib", name, &v)) << name;
  return v;
}

double objective_value(VRNENVptr env, VRNLPptr lp) {
  double z = 0;
  VRNgetobjval(env, lp, &z);
  return z;
}

namespace {
// Adds the capture as a destination of env's results channel.
void capture_results_of(VRNENVptr env, TextCapture *out) {
  VRNCHANNELptr res = nullptr;
  VRNgetchannels(env, &res, nullptr, nullptr, nullptr);
  VRNaddfuncdest(env, res, out, &TextCapture::put);
}
}  // namespace

// Returns null when either the creation or the read fails, freeing the problem in the second case.
// Otherwise the caller owns the problem and must free it before closing env.
VRNLPptr read_netlib(VRNENVptr env, const std::string &name) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
  if (!lp) return nullptr;
  if (VRNreadcopyprob(env, lp, shared_model("netlib/" + name + ".mps.gz").c_str(), nullptr)) {
    VRNfreeprob(env, &lp);
    return nullptr;
  }
  return lp;
}

// Scans the rows column by column and drops zeros. Rows {1,1}, {1,-1}, {0,1} give beg {0,2}, cnt
// {2,3} and ind 0,1,0,1,2. Every row needs an entry for each column. An empty rng is passed on as
// null.
int copy_dense_lp(VRNENVptr env, VRNLPptr lp, int objsen, const std::vector<double> &obj,
                  const std::vector<double> &lb, const std::vector<double> &ub,
                  const std::vector<std::vector<double>> &rows, const std::string &sense,
                  const std::vector<double> &rhs, const std::vector<double> &rng) {
  const int n = static_cast<int>(obj.size()), m = static_cast<int>(rows.size());
  std::vector<int> beg(n), cnt(n), ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    beg[j] = static_cast<int>(ind.size());
    for (int i = 0; i < m; ++i)
      if (rows[i][j] != 0) {
        ind.push_back(i);
        val.push_back(rows[i][j]);
      }
    // Counted before the padding entry is appended, so no column includes that entry.
    cnt[j] = static_cast<int>(ind.size()) - beg[j];
  }
  // The arrays stay non-null for a model without coefficients.
  ind.push_back(0);
  val.push_back(0);
  return VRNcopylp(env, lp, n, m, objsen, obj.data(), m ? rhs.data() : nullptr, m ? sense.c_str() : nullptr,
                   beg.data(), cnt.data(), ind.data(), val.data(), lb.data(), ub.data(),
                   m && !rng.empty() ? rng.data() : nullptr);
}

// A failed ASSERT returns from this function at once, leaving the remaining fields unfilled; the
// caller has to look for the fatal failure itself.
void DenseColumns::read_dense(VRNENVptr env, VRNLPptr lp) {
  m = VRNgetnumrows(env, lp);
  n = VRNgetnumcols(env, lp);
  cols.assign(n, std::vector<double>(m, 0.0));
  // One element more than a column can need keeps the buffers non-empty when there are no rows.
  std::vector<int> ind(m + 1);
  std::vector<double> val(m + 1);
  for (int j = 0; j < n; ++j) {
    int nz = 0, beg = 0, surplus = 0;
    ASSERT_EQ(VRNgetcols(env, lp, &nz, &beg, ind.data(), val.data(), m + 1, &surplus, j, j), 0);
    for (int k = 0; k < nz; ++k) cols[j][ind[k]] = val[k];
  }
  sense.assign(m, ' ');
  rhs.assign(m, 0.0);
  lb.assign(n, 0.0);
  ub.assign(n, 0.0);
  // The queries take an inclusive index range, which would end at -1 for an empty model.
  if (m > 0) {
    ASSERT_EQ(VRNgetsense(env, lp, sense.data(), 0, m - 1), 0);
    ASSERT_EQ(VRNgetrhs(env, lp, rhs.data(), 0, m - 1), 0);
  }
  if (n > 0) {
    ASSERT_EQ(VRNgetlb(env, lp, lb.data(), 0, n - 1), 0);
    ASSERT_EQ(VRNgetub(env, lp, ub.data(), 0, n - 1), 0);
  }
}

// Builds the same LP for the same m and n on every run. Coefficients are positive, so x = 0
// satisfies every row, and the upper bounds of 10 keep the maximum finite. n must be positive
// because it is used as a modulus.
VRNLPptr sparse_lp(VRNENVptr env, int m, int n) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "sparse");
  std::vector<std::vector<std::pair<int, double>>> cols(n);
  unsigned s = 12345;
  auto rnd = [&s]() {
    s = s * 1103515245u + 12345u;
    // With 32-bit unsigned arithmetic the shift leaves 24 bits, so the quotient is below 1 and the
    // result lies in [1, 2).
    return 1.0 + (s >> 8) / 16777216.0;
  };
  for (int i = 0; i < m; ++i) {
    int a = i % n, b = (i * 7 + 1) % n, c = (i * 13 + 5) % n;
    for (int j : {a, b, c}) {
      // The three column choices can coincide: for n = 10, row 1 yields 1, 8 and 8. The repeat is
      // skipped so that no column names a row twice.
      bool seen = false;
      for (auto &e : cols[j]) seen = seen || e.first == i;
      if (!seen) cols[j].push_back({i, rnd()});
    }
  }
  std::vector<int> beg(n), cnt(n), ind;
  std::vector<double> val, obj(n, 1.0), lb(n, 0.0), ub(n, 10.0), rhs(m, 25.0);
  for (int j = 0; j < n; ++j) {
    beg[j] = static_cast<int>(ind.size());
    for (auto &e : cols[j]) {
      ind.push_back(e.first);
      val.push_back(e.second);
    }
    cnt[j] = static_cast<int>(cols[j].size());
  }
  std::string sense(m, 'L');
  EXPECT_EQ(VRNcopylp(env, lp, n, m, -1, obj.data(), rhs.data(), sense.c_str(), beg.data(), cnt.data(), ind.data(),
                      val.data(), lb.data(), ub.data(), nullptr),
            0);
  return lp;
}

// Parameters are set before the read so they are in force during it. With optional, a model that
// cannot be read leaves lp null without a failure, and the test must check for that; otherwise the
// failure is recorded.
ReadModel::ReadModel(const std::string &name, std::initializer_list<std::pair<int, int>> intparams, bool optional) {
  int st = 0;
  env = VRNopenVIRNO(&st);
  for (const auto &p : intparams) EXPECT_EQ(VRNsetintparam(env, p.first, p.second), 0) << p.first;
  if (optional) {
    lp = read_netlib(env, name);
    return;
  }
  lp = VRNcreateprob(env, &st, name.c_str());
  const std::string file = shared_model("netlib/" + name + ".mps.gz");
  EXPECT_EQ(VRNreadcopyprob(env, lp, file.c_str(), nullptr), 0) << file;
}

ReadModel::~ReadModel() {
  if (lp) VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

void ReadModel::capture_results() { capture_results_of(env, &out); }

DenseModel::DenseModel(int objsen, const std::vector<double> &obj, const std::vector<double> &lb,
                       const std::vector<double> &ub, const std::vector<std::vector<double>> &rows,
                       const std::string &sense, const std::vector<double> &rhs, const std::vector<double> &rng,
                       std::initializer_list<std::pair<int, int>> intparams) {
  int st = 0;
  env = VRNopenVIRNO(&st);
  for (const auto &p : intparams) EXPECT_EQ(VRNsetintparam(env, p.first, p.second), 0) << p.first;
  // Attached before the problem exists, so output from loading it is captured too.
  capture_results_of(env, &out);
  lp = VRNcreateprob(env, &st, "tiny");
  EXPECT_EQ(copy_dense_lp(env, lp, objsen, obj, lb, ub, rows, sense, rhs, rng), 0);
}

DenseModel::~DenseModel() {
  if (lp) VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

// Unlike DenseModel, an empty rng is replaced by zeros, so a model with rows always hands
// VRNcopylp a range array.
LoadedLp::LoadedLp(const DenseLp &t, bool quiet) {
  int st = 0;
  env = VRNopenVIRNO(&st);
  if (quiet) VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  lp = VRNcreateprob(env, &st, t.name.c_str());
  n = static_cast<int>(t.obj.size());
  m = static_cast<int>(t.rows.size());
  EXPECT_EQ(vtest::copy_dense_lp(env, lp, t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs,
                                 t.rng.empty() ? std::vector<double>(m, 0.0) : t.rng),
            0);
}

LoadedLp::~LoadedLp() {
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

// Checks the direction z against zero, not against rhs: a step of any length along z must not
// worsen a row. Rows that are neither 'L' nor 'G' must keep their activity. The tolerance grows
// with the summed term sizes to absorb cancellation: terms 1e6 and -1e6 with size 1 allow about
// 2e-3.
void expect_ray_keeps_rows(const DenseLp &t, const std::vector<double> &z, double size) {
  for (size_t i = 0; i < t.rows.size(); ++i) {
    double az = 0, mag = 0;
    for (size_t j = 0; j < z.size(); ++j) {
      az += t.rows[i][j] * z[j];
      mag += std::fabs(t.rows[i][j] * z[j]);
    }
    const double tol = 1e-9 * (mag + size);
    if (t.sense[i] == 'L') {
      EXPECT_LE(az, tol) << "row " << i;
    } else if (t.sense[i] == 'G') {
      EXPECT_GE(az, -tol) << "row " << i;
    } else {
      EXPECT_LE(std::fabs(az), tol) << "row " << i;
    }
  }
}

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spill(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "virno-test-XXXXXX").string();
  // mkdtemp replaces the X's in the string's own buffer, so tmpl holds the real name afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal through ec, which is ignored, instead of
  // throwing from a destructor.
  std::filesystem::remove_all(path, ec);
}

TmpdirInTempDir::TmpdirInTempDir() {
  if (const char *t = std::getenv("TMPDIR")) {
    // Copied because setenv may invalidate the pointer getenv returned; had tells an unset
    // variable from an empty one.
    old = t;
    had = true;
  }
  setenv("TMPDIR", dir.path.c_str(), 1);
}

// Runs before the member dir is destroyed, so TMPDIR is restored before its directory is removed.
TmpdirInTempDir::~TmpdirInTempDir() {
  if (had)
    setenv("TMPDIR", old.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace vtest
