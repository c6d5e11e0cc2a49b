// Shared helpers for the engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/env.h"
#include "runtime/mem.h"
#include "virnolib.h"

namespace vtest {

// An allocator whose allocations fail on demand, to exercise out-of-memory paths.
// `budget` is the number of further allocations that succeed; negative means
// unlimited.  Successful requests are served by the process-wide allocator.
struct FailingAllocator {
  Allocator base;    // operations; pass &base wherever an Allocator is expected
  int budget = -1;   // allocations left before every further one fails
  bool fail_once = false;  // only the one allocation after the budget fails; later ones succeed
  explicit FailingAllocator(int budget_ = -1);
  FailingAllocator(const FailingAllocator &) = delete;
  FailingAllocator &operator=(const FailingAllocator &) = delete;
  void set_failing(bool fail) { budget = fail ? 0 : -1; }
};

// An allocator put in front of an environment's own for the life of the
// record: it counts the blocks it hands out (allocations, zeroed ones, aligned
// ones and reallocations), the largest block asked for and the bytes of all of
// them, and passes every request on, so that a test can show that repeated
// work allocates nothing after its first round, or that a piece of work asks
// for little.  A request above `cap` bytes is counted and refused (null).
struct CountingEnvAllocator {
  Allocator base;
  Allocator *inner;
  Environment *env;
  int64_t blocks = 0;
  size_t largest = 0;  // the largest block asked for, in bytes
  size_t bytes = 0;    // the bytes of all blocks asked for
  size_t cap;          // blocks above it are refused
  explicit CountingEnvAllocator(Environment *e, size_t cap_ = SIZE_MAX) : inner(e->allocator), env(e), cap(cap_) {
    base = Allocator{&base, alloc, calloc, aligned, realloc, release, {0}};
    env->allocator = &base;
  }
  ~CountingEnvAllocator() { env->allocator = inner; }
  CountingEnvAllocator(const CountingEnvAllocator &) = delete;
  CountingEnvAllocator &operator=(const CountingEnvAllocator &) = delete;
  static CountingEnvAllocator *of(Allocator *a) { return reinterpret_cast<CountingEnvAllocator *>(a); }
  static Allocator *in(Allocator *a) { return of(a)->inner; }
  // Counts a request of n bytes; false when it is to be refused.
  static bool take(Allocator *a, size_t n) {
    CountingEnvAllocator *c = of(a);
    ++c->blocks;
    if (n > c->largest) c->largest = n;
    c->bytes += n;
    return n <= c->cap;
  }
  static void *alloc(Allocator *a, size_t n) { return take(a, n) ? in(a)->alloc(in(a)->self, n) : nullptr; }
  static void *calloc(Allocator *a, size_t c, size_t s) {
    const size_t n = s && c > SIZE_MAX / s ? SIZE_MAX : c * s;
    return take(a, n) ? in(a)->calloc(in(a)->self, c, s) : nullptr;
  }
  static void *aligned(Allocator *a, size_t al, size_t n) {
    return take(a, n) ? in(a)->aligned_alloc(in(a)->self, al, n) : nullptr;
  }
  static void *realloc(Allocator *a, void *b, size_t n) {
    return take(a, n) ? in(a)->realloc(in(a)->self, b, n) : nullptr;
  }
  static void release(Allocator *a, void *b) { in(a)->free(in(a)->self, b); }
};

// An environment record that holds only a failing allocator (enough for the
// container and allocation routines, which use nothing else of it).
struct FailingEnv {
  explicit FailingEnv(int budget = -1) : fa(budget) { env.allocator = &fa.base; }
  FailingAllocator fa;
  Environment env{};
};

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
// Known optimal objective value of a shared model, read from the optima.tsv of
// its set ("netlib", "miplib3"); false when the model is not listed.
bool known_optimum(const std::string &set, const std::string &model, double *value);
// The LP relaxation's value of a model (the third field of the set's optima.tsv).
bool known_relaxation(const std::string &set, const std::string &model, double *value);

// One line of a set's optima.tsv: a model and its known optimal objective.
struct KnownOptimum {
  std::string name;
  double value;
};
// Every model listed in the optima.tsv of a set ("netlib", ...), in file order.
std::vector<KnownOptimum> known_optima(const std::string &set);
void PrintTo(const KnownOptimum &o, std::ostream *os);
// The model names of a set's optima.tsv in file order, without the ones in skip.
std::vector<std::string> model_names(const std::string &set, std::initializer_list<std::string> skip = {});

// A test name for a model of a set: its name with every character that is not
// a letter or a digit turned into '_'.
std::string optimum_name(const ::testing::TestParamInfo<KnownOptimum> &info);

// The model a parameter row is about (a row type of a test gives its own
// overload next to it, found by argument-dependent lookup).
inline const std::string &row_model(const KnownOptimum &o) { return o.name; }
inline const std::string &row_model(const std::string &name) { return name; }

// The rows of a suite over many models split by the time they take: the rows
// of the models in `slow` run in a second instantiation named Long, whose
// cases carry the program's label with "_long" appended and stay out of the CI
// runs (tests/CMakeLists.txt); quick_rows keeps the others.  A name in `slow`
// that no row carries is a mistake of the table: unknown_slow_model stops the
// program, naming it.
[[noreturn]] void unknown_slow_model(const std::string &model);
template <class Row>
std::vector<Row> slow_rows(const std::vector<Row> &rows, const std::vector<std::string> &slow) {
  std::vector<Row> out;
  for (const std::string &s : slow) {
    bool found = false;
    for (const Row &r : rows) {
      if (s != row_model(r)) continue;
      found = true;
      out.push_back(r);
    }
    if (!found) unknown_slow_model(s);
  }
  return out;
}
template <class Row>
std::vector<Row> quick_rows(const std::vector<Row> &rows, const std::vector<std::string> &slow) {
  slow_rows(rows, slow);  // every slow name checked
  std::vector<Row> out;
  for (const Row &r : rows) {
    bool listed = false;
    for (const std::string &s : slow) listed = listed || s == row_model(r);
    if (!listed) out.push_back(r);
  }
  return out;
}

// Whether an objective value z matches the known optimum opt to a relative
// tol (absolute for |opt| < 1).
bool near_optimum(double z, double opt, double tol = 1e-6);

// The known optimum of a Netlib model; a test failure (and 0) when the set's
// optima.tsv does not list it.
double netlib_optimum(const std::string &name);

// The objective value of lp's solution (0 when the query fails).
double objective_value(VRNENVptr env, VRNLPptr lp);

// A shared Netlib model read into a new problem of env; null (nothing left
// behind) when the problem cannot be created or the reader refuses the file.
VRNLPptr read_netlib(VRNENVptr env, const std::string &name);

// Loads an LP given by dense rows (rows[i][j] the coefficient of column j in
// row i) into lp through VRNcopylp; rng empty passes no ranges.  Returns the
// status of VRNcopylp.
int copy_dense_lp(VRNENVptr env, VRNLPptr lp, int objsen, const std::vector<double> &obj,
                  const std::vector<double> &lb, const std::vector<double> &ub,
                  const std::vector<std::vector<double>> &rows, const std::string &sense,
                  const std::vector<double> &rhs, const std::vector<double> &rng = {});

// The constraint data of a problem copied out densely, in the user's unscaled
// space, for checks against dense algebra.
struct DenseColumns {
  int m = 0, n = 0;                        // rows and columns
  std::vector<std::vector<double>> cols;   // cols[j][i]: coefficient of column j in row i
  std::string sense;                       // row senses
  std::vector<double> rhs, lb, ub;         // right-hand sides; column bounds
  // Fills every field from lp (each query must succeed).
  void read_dense(VRNENVptr env, VRNLPptr lp);
};

// A sparse LP of m rows and n columns in a new problem of env: row i holds
// columns i % n, (7i + 1) % n and (13i + 5) % n with coefficients in [1, 2)
// from a fixed pseudo-random sequence, sense 'L', right-hand side 25;
// 0 <= x <= 10; maximise the sum of x.
VRNLPptr sparse_lp(VRNENVptr env, int m, int n);

// Collects what a channel receives, joined: add it with
// VRNaddfuncdest(env, channel, &capture, &TextCapture::put).
struct TextCapture {
  std::string text;  // every text received, in order
  static void put(void *h, const char *msg) { static_cast<TextCapture *>(h)->text += msg; }
};

// A log without its times: on every line with " sec." the figures after the
// last '=' before it are cut off, so that two runs' logs compare.
std::string without_times(const std::string &log);

// A shared Netlib model read into a fresh environment, after the given integer
// parameters are set there; freed and closed with the object.  A model the
// reader refuses is a test failure, or with `optional` a null lp the test can
// skip on.
struct ReadModel {
  explicit ReadModel(const std::string &name, std::initializer_list<std::pair<int, int>> intparams = {},
                     bool optional = false);
  ~ReadModel();
  ReadModel(const ReadModel &) = delete;
  ReadModel &operator=(const ReadModel &) = delete;
  // From now on the results channel's texts are collected in out.
  void capture_results();
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  TextCapture out;
};

// An LP given by dense rows (see copy_dense_lp) loaded into a new problem
// named "tiny" of a fresh environment, after the given integer parameters are
// set there; the results channel's texts are collected in out.  Freed and
// closed with the object.
struct DenseModel {
  DenseModel(int objsen, const std::vector<double> &obj, const std::vector<double> &lb,
             const std::vector<double> &ub, const std::vector<std::vector<double>> &rows, const std::string &sense,
             const std::vector<double> &rhs, const std::vector<double> &rng = {},
             std::initializer_list<std::pair<int, int>> intparams = {});
  ~DenseModel();
  DenseModel(const DenseModel &) = delete;
  DenseModel &operator=(const DenseModel &) = delete;
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  TextCapture out;
};

// A small LP given by dense rows, with the outcome the test expects.
struct DenseLp {
  std::string name;
  int objsen;                             // 1 minimize, -1 maximize
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;  // dense rows
  std::string sense;
  std::vector<double> rhs, rng;
  int status;                             // expected solution status
  double objval;                          // expected objective (optimal cases)
};

// Expects a ray z of largest entry size to keep every row of t: each within
// 1e-9 of the row's terms |a_ij z_j| and the size.
void expect_ray_keeps_rows(const DenseLp &t, const std::vector<double> &z, double size);

// A DenseLp loaded through VRNcopylp into a fresh environment (the simplex
// display off when quiet); freed and closed with the object.
struct LoadedLp {
  explicit LoadedLp(const DenseLp &t, bool quiet = false);
  ~LoadedLp();
  LoadedLp(const LoadedLp &) = delete;
  LoadedLp &operator=(const LoadedLp &) = delete;
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  int n = 0, m = 0;
};

// Collects every text written to a message channel through a function
// destination: add it with msg_add_func_dest(env, channel, &sink, &Sink::put).
struct Sink {
  std::vector<std::string> lines;  // the texts in the order they were written
  static void put(void *h, const char *text) { static_cast<Sink *>(h)->lines.emplace_back(text); }
  // All texts joined.
  std::string all() const {
    std::string s;
    for (const auto &l : lines) s += l;
    return s;
  }
};

// A root environment opened through the API with its error channel captured,
// closed with the object.
struct ApiEnv {
  ApiEnv();
  ~ApiEnv();
  ApiEnv(const ApiEnv &) = delete;
  ApiEnv &operator=(const ApiEnv &) = delete;
  VRNENVptr env = nullptr;          // the environment
  TextCapture err;                  // what its error channel received
  VRNCHANNELptr errchan = nullptr;  // its error channel
  // The captured text, cleared.
  std::string take() {
    std::string t = err.text;
    err.text.clear();
    return t;
  }
};

// The whole content of a file (empty when it cannot be read), and a file
// written with exactly the given text.
std::string slurp(const std::string &path);
void spill(const std::string &path, const std::string &text);

// A fresh temporary directory, removed when the object goes away.
struct TempDir {
  TempDir();
  ~TempDir();
  std::string path;
  std::string file(const std::string &name) const { return path + "/" + name; }
};

// TMPDIR pointed at a fresh temporary directory while the object lives, for
// the files of child processes a test kills (they cannot remove their own);
// the old value comes back and the directory goes with everything in it.
struct TmpdirInTempDir {
  TmpdirInTempDir();
  ~TmpdirInTempDir();
  TempDir dir;
  std::string old;
  bool had = false;
};

}  // namespace vtest
