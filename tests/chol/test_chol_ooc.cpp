// The out-of-core factor under memory emphasis: with a working memory small
// enough to force subtrees factored in memory, windows and update matrices, and
// files of few doubles, the solves reach the same residuals as in memory; the
// directory and its files exist while the factor lives and are gone after it;
// set-up, file and transfer failures give their statuses and messages and leave
// nothing on disk.  A repeated factorization charges the same work.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chol_fixture.h"
#include "chol_normal.h"
#include "runtime/message.h"
#include "test_support.h"

using namespace choltest;

namespace {

// A fill-reducing ordering of the matrix's graph (method 1 minimum degree, 3
// nested dissection), or the identity for method 0.
std::vector<int32_t> ordering(Environment *env, const SymMatrix &m, int method) {
  if (method == 0) return identity_perm(m.n);
  std::vector<int> lengths(static_cast<size_t>(m.n)), levels(static_cast<size_t>(m.n), 0),
      perm(static_cast<size_t>(m.n));
  // A vertex without neighbours keeps length 0 and a null list, so no block is allocated for it.
  std::vector<int *> adj(static_cast<size_t>(m.n), nullptr);
  for (int v = 0; v < m.n; ++v) {
    std::vector<int> nb;
    for (const auto &[i, val] : m.col[v])
      if (i != v) nb.push_back(i);
    lengths[v] = static_cast<int>(nb.size());
    if (nb.empty()) continue;
    // The lists come from env's allocator and stay owned here: they go back to the same allocator
    // after the ordering call, whatever its status.
    adj[v] = mem_alloc_n<int>(env, lengths[v]);
    std::copy(nb.begin(), nb.end(), adj[v]);
  }
  int64_t nz = 0, work = 0;
  const int st = chol_compute_ordering(env, m.n, lengths.data(), adj.data(), nullptr, method, levels.data(), 5,
                                       perm.data(), &nz, &work, nullptr, 0);
  for (int *&p : adj) mem_free_ptr(env->allocator, &p);
  // A fatal assertion needs a void function, so a failed ordering is only recorded and the
  // permutation is returned all the same.
  EXPECT_EQ(st, 0);
  return std::vector<int32_t>(perm.begin(), perm.end());
}

// A fixed seed makes the vector repeatable; different seeds give the solves unrelated right-hand
// sides with entries in [-1, 1).
std::vector<double> rhs_of(int n, unsigned seed) {
  std::vector<double> b(static_cast<size_t>(n));
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  for (auto &v : b) v = u(g);
  return b;
}

// Entries of a directory other than "." and "..".
std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  // A directory that cannot be opened lists as empty, the same result as one that exists without
  // entries.
  if (!d) return out;
  while (dirent *e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
  closedir(d);
  return out;
}

// Memory emphasis with a working memory of `doubles` doubles, files of
// `file_doubles` doubles (raised to the largest block), the work directory dir.
struct OocSettings {
  // The settings must be in place before a factor is built, and must outlive it, so a test
  // declares this object ahead of the factor. The destructor writes fixed values, not those found
  // at construction; nesting two of these in one environment would therefore lose the outer
  // settings.
  Environment *env;
  OocSettings(Environment *e, double doubles, int64_t file_doubles, const std::string &dir) : env(e) {
    env->lp_params->memoryemphasis = 1;
    // The parameter counts megabytes of 131072 doubles (8 bytes each): 262144 doubles become 2.0.
    // Fractions are allowed, which lets the tests ask for a few doubles.
    env->lp_params->workmem = doubles / 131072.0;
    std::snprintf(env->lp_params->workdir, sizeof env->lp_params->workdir, "%s", dir.c_str());
    // This capacity is not a parameter of env, so it has to be reset separately, with 0, when the
    // settings end.
    chol_ooc_set_file_capacity(file_doubles);
  }
  ~OocSettings() {
    env->lp_params->memoryemphasis = 0;
    env->lp_params->workmem = 2048;
    std::snprintf(env->lp_params->workdir, sizeof env->lp_params->workdir, ".");
    chol_ooc_set_file_capacity(0);
  }
};

// A block is a trapezoid: its first column holds c entries and each later one a row fewer, down to
// the diagonal. With c = 5 and w = 3 that is 5 + 4 + 3 = 12, or 15 - 3. p must be the first column
// of a panel, where panel_map gives the last one.
inline int64_t block_doubles(const SupernodalFactor *f, int32_t p) {
  const int64_t w = f->panel_map[p] - p + 1, c = f->col_count[p];
  return c * w - w * (w - 1) / 2;
}

// The parent panel of each panel first column (dim: none), from the row lists.
std::vector<int32_t> panel_parents(const SupernodalFactor *f) {
  const int32_t n = f->dim;
  std::vector<int32_t> parent(static_cast<size_t>(n), n);
  // At a panel's first column panel_map holds its last column, so the step lands on the next
  // panel's first column. Other columns keep the value n and are not to be read as parents.
  for (int32_t p = 0; p < n; p = f->panel_map[p] + 1) {
    const int32_t w = f->panel_map[p] - p + 1;
    // Without rows below its own w columns a panel has nothing to update and stays a root, with
    // parent n.
    if (f->col_count[p] > w) {
      // The first w rows listed are the panel's own columns, so index w is the first row below the
      // block.
      const int32_t r = f->col_rows[p][w];
      // If r lies in p's own supernode, the parent is the panel that holds r. Otherwise it is the
      // first panel of r's supernode, even when r sits in a later panel of it.
      parent[p] = chol_first_of(f->snode_link, r) == chol_first_of(f->snode_link, p) ? chol_first_of(f->panel_map, r)
                                                                                     : chol_first_of(f->snode_link, r);
    }
  }
  return parent;
}

struct Case {
  const char *name;
  // A plain function pointer: the lambdas in the table convert to it because they capture nothing.
  SymMatrix (*make)();
  int method;
  double share;  // working memory as a share of the factor's doubles
};

// Taken together, these cases must produce piece statuses 0, 1 and 2 and at least one store with
// more than two factor files. Changing a size, method or share can therefore fail the checks at
// the end of the test, even if the solves are right.
const Case kCases[] = {
    {"grid3d_nd", [] { return grid(10, 10, 10); }, 3, 0.15},
    {"grid2d_md", [] { return grid(40, 40, 1); }, 1, 0.1},
    {"components", [] { return components(12, 40); }, 0, 0.2},
    {"arrow", [] { return arrow(200); }, 0, 0.3},
    {"full", [] { return full(90, 11); }, 0, 0.05},
};

TEST(OutOfCore, SameResidualsAsInMemoryWithSubtreesWindowsAndUpdateMatrices) {
  bool seen[3] = {false, false, false};
  bool many_files = false;
  for (const Case &tc : kCases) {
    SCOPED_TRACE(tc.name);
    vtest::TestEnv env;
    vtest::TempDir scratch;
    const SymMatrix m = tc.make();
    SymView sv(m);
    // Both factors use this one permutation, so their pivots can be compared column by column.
    const std::vector<int32_t> perm = ordering(env, m, tc.method);
    const std::vector<double> b = rhs_of(m.n, 3), b2 = rhs_of(m.n, 4);
    // In memory first: its pivots and the size of the factor.
    std::vector<double> pivots_in_memory;
    int64_t nnz = 0;
    {
      // This factor lives in its own block, ahead of the memory emphasis settings, so it is the
      // in-memory reference. Its pivots are copied out because the factor does not outlast the
      // block.
      Built in(env, sv, perm, 1);
      ASSERT_EQ(in.status, 0);
      ASSERT_EQ(chol_factor(&in.src, env_counter(env)), 0);
      pivots_in_memory.assign(in.f->pivots, in.f->pivots + m.n);
      nnz = in.f->nnz;
    }
    vtest::TextCapture results;
    vrnchannel *res = env->channel_ptr[2];
    ASSERT_EQ(msg_add_func_dest(env, res, &results, &vtest::TextCapture::put), 0);
    env->bar_params->bardisplay = 1;
    {
      // Declared before the factors and in an inner block: the factors are destroyed first, then
      // the settings are reset, and only then is the work directory checked for leftovers.
      OocSettings ooc(env, static_cast<double>(nnz) * tc.share, 64, scratch.path);
      for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        // Otherwise the searches below could find the messages of the previous thread count.
        results.text.clear();
        Built f(env, sv, perm, threads);
        ASSERT_EQ(f.status, 0);
        ASSERT_TRUE(f.f->workers && f.f->workers->ooc) << "the factor is not out of core";
        const OutOfCoreStore *s = f.f->workers->ooc;
        EXPECT_EQ(f.f->values, nullptr);
        EXPECT_GE(s->capacity, 2 * f.f->workers->largest_panel);
        // One largest panel is set aside and the rest is the window. As the capacity is at least
        // twice that panel, the window has room for any single block: with a largest panel of 300
        // and a capacity of 600, it holds 300.
        EXPECT_EQ(s->window_capacity, s->capacity - f.f->workers->largest_panel);
        // The plan: windowed panels have windowed parents; members of an
        // in-memory subtree lie under its root; a subtree's blocks fit the
        // window.
        const std::vector<int32_t> parent = panel_parents(f.f);
        // The extra slot at index n collects the sums of the roots, whose parent is n.
        std::vector<int64_t> subtree(static_cast<size_t>(m.n) + 1, 0);
        int64_t update = 0;
        // A parent's first column is greater than its child's, so in ascending order subtree[p]
        // already holds its descendants when p is reached, and one pass is enough.
        for (int32_t p = 0; p < m.n; p = f.f->panel_map[p] + 1) {
          // Status 2 marks a windowed panel, 1 the root of a subtree factored in memory, and 0 a
          // panel below such a root.
          const int32_t st = s->piece_status[p];
          ASSERT_TRUE(st >= 0 && st <= 2);
          seen[st] = true;
          subtree[p] += block_doubles(f.f, p);
          subtree[parent[p]] += subtree[p];
          // Applied from panel to panel, this makes the whole path from a windowed panel to its
          // root windowed.
          if (parent[p] < m.n && st == 2) {
            EXPECT_EQ(s->piece_status[parent[p]], 2);
          }
          // The parent of a member is another member or the subtree's root; a windowed parent
          // would mean that the subtree has no root.
          if (parent[p] < m.n && st == 0) {
            EXPECT_NE(s->piece_status[parent[p]], 2);
          }
          if (st != 2) {
            EXPECT_LE(subtree[p], s->window_capacity);
          }
          if (st == 1) {
            // Only a subtree's root writes an update matrix: the lower triangle, with diagonal,
            // over its J rows below the panel. J = 4 gives 10 doubles, and a root without such
            // rows adds none.
            const int64_t J = f.f->col_count[p] - (f.f->panel_map[p] - p + 1);
            update += J * (J + 1) / 2;
          }
        }
        EXPECT_EQ(s->factor_size, f.f->nnz);
        EXPECT_EQ(s->update_size, update);
        if (s->num_factor_files > 2) many_files = true;
        // The directory under the work directory with one file per slot.
        const std::vector<std::string> top = entries(scratch.path);
        // The factor of the previous thread count must have removed its directory by now, or there
        // would be two.
        ASSERT_EQ(top.size(), 1u);
        EXPECT_EQ(std::string(s->directory), scratch.path + "/" + top[0]);
        // rfind with start position 0 can match only at the front, so this tests the prefix.
        EXPECT_EQ(top[0].rfind("vrn", 0), 0u);
        // Counted before the first factorization: set-up itself has to create the files of both
        // sequences.
        EXPECT_EQ(static_cast<int64_t>(entries(s->directory).size()), s->num_factor_files + s->num_update_files);
        char line[700];
        std::snprintf(line, sizeof line, "Creating directory %s for Barrier out-of-core files\n", s->directory);
        EXPECT_NE(results.text.find(line), std::string::npos) << results.text;
        // Sizes are printed in whole megabytes, so a small factor shows as 0MB: 60000 doubles are
        // about 0.46MB.
        std::snprintf(line, sizeof line, "Writing %.0fMB factor matrix and %.0fMB update matrix\n",
                      static_cast<double>(f.f->nnz) / 131072.0, static_cast<double>(update) / 131072.0);
        EXPECT_NE(results.text.find(line), std::string::npos) << results.text;
        // Two factorizations (the files are rewritten) and repeated solves.
        uint64_t ticks[2] = {0, 0};
        for (int round = 0; round < 2; ++round) {
          // The counter keeps running across factorizations and solves, so the work of one
          // factorization is a difference.
          const uint64_t before = env_counter(env)->count;
          ASSERT_EQ(chol_factor(&f.src, env_counter(env)), 0);
          ticks[round] = env_counter(env)->count - before;
          // The bound is relative for large pivots and absolute near zero: a pivot of 99 may
          // differ by 1e-7, a tiny one by about 1e-9. Rounding may differ between the two ways of
          // factoring, so equality is not asked for.
          for (int32_t j = 0; j < m.n; ++j)
            ASSERT_NEAR(f.f->pivots[j], pivots_in_memory[j], 1e-9 * (1 + std::fabs(pivots_in_memory[j])))
                << "pivot " << j;
          for (const auto *rhs : {&b, &b2}) {
            std::vector<double> x;
            ASSERT_EQ(solve_with(env, f.f, *rhs, &x), 0);
            EXPECT_TRUE(residual_ok(m, x, *rhs));
          }
        }
        // Compared exactly, within one thread count: rewriting files that already hold data must
        // charge the same as the first writing.
        EXPECT_EQ(ticks[0], ticks[1]) << "the work of a repeated factorization differs";
        EXPECT_GT(s->doubles_written, 0);
        EXPECT_GT(s->doubles_read, 0);
      }
    }
    EXPECT_TRUE(entries(scratch.path).empty()) << "files or directory left behind";
    msg_del_func_dest(env, res, &results, &vtest::TextCapture::put);
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << "the cases did not force subtrees, roots and windows";
  EXPECT_TRUE(many_files);
}

// Normal matrices of Netlib models under the automatic ordering: out of core,
// with a working memory of a fifth of the factor, the pair solves give the
// residual bound of the in-memory factor.
TEST(OutOfCore, NetlibNormalMatricesSolveWithinTheResidualBound) {
  int compared = 0;
  for (const char *name : {"afiro", "bandm", "israel", "scfxm1", "ship04s", "25fv47"}) {
    SCOPED_TRACE(name);
    Normal nm;
    ASSERT_TRUE(nm.read(name));
    vtest::TestEnv env;
    vtest::TempDir scratch;
    const std::vector<int32_t> perm = control_perm(nm, CHOL_ORDER_AUTO);
    // Creates and analyzes a factor without computing it. The source must be filled in before the
    // analysis, which receives it, and it keeps pointers to the factor and to nm, so both must
    // outlive its use.
    auto build = [&](SupernodalFactor **f, FactorSource *src) {
      int st = chol_create_factor(env, f, nm.m, nm.m, 1);
      if (st) return st;
      std::copy(perm.begin(), perm.end(), (*f)->perm);
      src->factor = *f;
      src->matrix = &nm.view;
      src->column = normal_column;
      src->user = &nm;
      return chol_analyze_factor(env, *f, &nm.view, CHOL_KIND_NORMAL, 0, src);
    };
    // The analysis alone already gives nnz, so this factor is freed without being computed; it
    // only sizes the working memory below.
    SupernodalFactor *in = nullptr;
    FactorSource in_src{};
    ASSERT_EQ(build(&in, &in_src), 0);
    const int64_t nnz = in->nnz;
    chol_free_factor(env, &in);
    {
      OocSettings ooc(env, static_cast<double>(nnz) / 5.0, 256, scratch.path);
      SupernodalFactor *f = nullptr;
      FactorSource src{};
      ASSERT_EQ(build(&f, &src), 0);
      ASSERT_TRUE(f->workers && f->workers->ooc);
      ASSERT_EQ(chol_factor(&src, env_counter(env)), 0);
      std::vector<double> b(static_cast<size_t>(nm.m)), x(static_cast<size_t>(nm.m));
      std::mt19937 g(99);
      std::uniform_real_distribution<double> u(-1, 1);
      for (auto &v : b) v = u(g);
      std::vector<double> y(static_cast<size_t>(nm.m)), y2;
      // perm[j] is the original row at position j. With perm = {2, 0, 1}, y becomes {b[2], b[0],
      // b[1]}; after the solves, x[perm[j]] = y[j] undoes the same mapping.
      for (int32_t j = 0; j < nm.m; ++j) y[j] = b[f->perm[j]];
      // Both sides of the pair start identical, so the exact comparison after the backward solve
      // shows whether the two are treated alike.
      y2 = y;
      ASSERT_EQ(chol_forward_solve_pair(env, f, y.data(), y2.data()), 0);
      for (int32_t j = 0; j < nm.m; ++j) {
        // The diagonal step between the triangular solves. A zero pivot sets its component to 0
        // instead of dividing, which would give an infinity or NaN and spoil the backward solve.
        y[j] = f->pivots[j] != 0.0 ? y[j] / f->pivots[j] : 0.0;
        y2[j] = f->pivots[j] != 0.0 ? y2[j] / f->pivots[j] : 0.0;
      }
      ASSERT_EQ(chol_backward_solve_pair(env, f, y.data(), y2.data()), 0);
      EXPECT_EQ(y, y2);
      for (int32_t j = 0; j < nm.m; ++j) x[f->perm[j]] = y[j];
      std::vector<double> r = nm.times(x);
      for (int i = 0; i < nm.m; ++i) r[i] -= b[i];
      // The residual is measured against the sizes of the matrix, the solution and the right-hand
      // side, so one bound serves models of very different scaling.
      EXPECT_LE(norm_inf(r), 1e-10 * (nm.norm_inf() * norm_inf(x) + norm_inf(b)));
      chol_free_factor(env, &f);
      ++compared;
    }
    EXPECT_TRUE(entries(scratch.path).empty());
  }
  EXPECT_GT(compared, 0);
}

TEST(OutOfCore, TooLittleWorkingStorageIsRaisedToTwiceTheLargestBlockWithAWarning) {
  vtest::TestEnv env;
  vtest::TempDir scratch;
  const SymMatrix m = grid(8, 8, 8);
  SymView sv(m);
  const std::vector<int32_t> perm = ordering(env, m, 3);
  for (int display : {0, 1, 2}) {
    SCOPED_TRACE(display);
    vtest::TextCapture warnings, results;
    ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[1], &warnings, &vtest::TextCapture::put), 0);
    ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[2], &results, &vtest::TextCapture::put), 0);
    env->bar_params->bardisplay = display;
    {
      // A request for one double is far below two blocks, so the capacity has to be raised; file
      // capacity 0 is the value the settings also restore.
      OocSettings ooc(env, 1.0, 0, scratch.path);
      Built f(env, sv, perm, 1);
      ASSERT_EQ(f.status, 0);
      ASSERT_TRUE(f.f->workers->ooc);
      const OutOfCoreStore *s = f.f->workers->ooc;
      const int64_t largest = f.f->workers->largest_panel;
      EXPECT_EQ(s->capacity, 2 * largest);
      char line[200];
      std::snprintf(line, sizeof line,
                    "Warning: not enough working storage allocated, increasing "
                    "to %.2fMB\n",
                    2.0 * static_cast<double>(largest) / 131072.0);
      // At display 0 the capacity is raised just the same, but silently on both channels.
      if (display == 0) {
        EXPECT_EQ(warnings.text, "");
        EXPECT_EQ(results.text, "");
      } else {
        EXPECT_NE(warnings.text.find(line), std::string::npos) << warnings.text;
      }
      std::snprintf(line, sizeof line, "Out-of-core factorization with %.0fMB of working storage\n",
                    2.0 * static_cast<double>(largest) / 131072.0);
      // Compares two truth values: the line has to be there at display 2 and must be missing at 0
      // and 1.
      EXPECT_EQ(results.text.find(line) != std::string::npos, display >= 2) << results.text;
      // The raised capacity is the smallest one allowed, so this also shows that twice the largest
      // block is enough to factor and solve.
      ASSERT_EQ(chol_factor(&f.src, env_counter(env)), 0);
      const std::vector<double> b = rhs_of(m.n, 9);
      std::vector<double> x;
      ASSERT_EQ(solve_with(env, f.f, b, &x), 0);
      EXPECT_TRUE(residual_ok(m, x, b));
    }
    // The captures end with this loop pass while env lives on, so they are unregistered before the
    // channels could write to them again.
    msg_del_func_dest(env, env->channel_ptr[1], &warnings, &vtest::TextCapture::put);
    msg_del_func_dest(env, env->channel_ptr[2], &results, &vtest::TextCapture::put);
    EXPECT_TRUE(entries(scratch.path).empty());
  }
}

// Replaces an open file of the store by another handle on the same file (the
// original is closed); the store closes the replacement.
void swap_file(OutOfCoreStore *s, int64_t i, const char *mode) {
  char name[700];
  // The number in a file name is its index in s->files, where the factor files come first and the
  // update files follow.
  std::snprintf(name, sizeof name, "%s/vrntmp%lld", s->directory, static_cast<long long>(i));
  FILE *other = std::fopen(name, mode);
  // The new handle is opened before the old one is closed, so a failed open leaves the store as it
  // was. The assertion returns from this helper only, not from the calling test.
  ASSERT_NE(other, nullptr);
  std::fclose(s->files[i]);
  s->files[i] = other;
}

enum class Failure { kUnwritableDir, kFileOpen, kWrite, kReadInSolve, kReadInFactor };

TEST(OutOfCore, FailuresGiveTheirStatusAndLeaveNothingOnDisk) {
  // The two set-up failures also print a message on the error channel; write and read failures
  // give a status alone.
  const struct {
    const char *name;
    Failure failure;
    int status;
  } kFailures[] = {
      {"unwritable directory", Failure::kUnwritableDir, -1422},
      {"file that cannot be created", Failure::kFileOpen, VRNERR_WORK_FILE_OPEN},
      {"write", Failure::kWrite, VRNERR_WORK_FILE_WRITE},
      {"read in a solve", Failure::kReadInSolve, VRNERR_WORK_FILE_READ},
      {"read in the factorization", Failure::kReadInFactor, VRNERR_WORK_FILE_READ},
  };
  const SymMatrix m = grid(10, 10, 10);
  for (const auto &fc : kFailures) {
    SCOPED_TRACE(fc.name);
    vtest::TestEnv env;
    vtest::TempDir scratch;
    SymView sv(m);
    const std::vector<int32_t> perm = ordering(env, m, 3);
    vtest::TextCapture errors;
    ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[0], &errors, &vtest::TextCapture::put), 0);
    int64_t nnz = 0;
    {
      Built in(env, sv, perm, 1);
      ASSERT_EQ(in.status, 0);
      nnz = in.f->nnz;
    }
    // A regular file in the way makes the work directory unwritable.
    const std::string blocker = scratch.path + "/plain";
    std::fclose(std::fopen(blocker.c_str(), "w"));
    const std::string dir = fc.failure == Failure::kUnwritableDir ? blocker + "/below" : scratch.path;
    {
      OocSettings ooc(env, static_cast<double>(nnz) * 0.15, 64, dir);
      int status = 0;
      if (fc.failure == Failure::kFileOpen) {
        // Room for at most one more open file: the second cannot be opened.
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
        // dup returns the lowest free descriptor, and closing it frees that number again.
        const int lowest = dup(0);
        ASSERT_GE(lowest, 0);
        close(lowest);
        rlimit tight = old;
        // The limit is one above the highest descriptor allowed. If the lowest free one is 5, a
        // limit of 6 lets one file open as 5, and the next open fails.
        tight.rlim_cur = static_cast<rlim_t>(lowest + 1);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        Built f(env, sv, perm, 1);
        // The limit holds for the whole process, so it is restored straight after the build,
        // before a check can leave the test or other code needs a descriptor.
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
        status = f.status;
        EXPECT_EQ(f.f->workers, nullptr);
      } else {
        Built f(env, sv, perm, 1);
        status = f.status;
        // Only the unwritable directory has failed by now. The other failures are planted between
        // a good set-up and the transfer that is to meet them.
        if (status == 0) {
          OutOfCoreStore *s = f.f->workers->ooc;
          ASSERT_NE(s, nullptr);
          ASSERT_GT(s->num_update_files, 0);
          // A handle opened for reading only makes the store's writes fail; a file from the middle
          // of the factor is hit while the factorization is under way.
          if (fc.failure == Failure::kWrite) swap_file(s, s->num_factor_files / 2, "rb");
          // An append handle accepts writes but cannot be read. The update matrices are thus
          // written without error, and the failure comes when they are read back.
          if (fc.failure == Failure::kReadInFactor)
            for (int64_t i = 0; i < s->num_update_files; ++i) swap_file(s, s->num_factor_files + i, "ab");
          status = chol_factor(&f.src, env_counter(env));
          if (fc.failure == Failure::kReadInSolve) {
            ASSERT_EQ(status, 0);
            // Swapped only after a good factorization, so the first transfer to fail is the
            // forward solve's read of factor file 0.
            swap_file(s, 0, "ab");
            std::vector<double> x(static_cast<size_t>(m.n), 1.0);
            status = chol_forward_solve(env, f.f, x.data());
          }
        }
      }
      EXPECT_EQ(status, fc.status);
      if (fc.failure == Failure::kUnwritableDir) {
        EXPECT_NE(errors.text.find("Could not open file '" + dir + "/vrnXXXXXX' for writing"), std::string::npos)
            << errors.text;
      } else if (fc.failure == Failure::kFileOpen) {
        // Only the start of the directory name is compared, since its last characters are chosen
        // at set-up.
        EXPECT_NE(errors.text.find("Trouble opening temporary file " + scratch.path + "/vrn"), std::string::npos)
            << errors.text;
      } else {
        EXPECT_EQ(errors.text, "");
      }
    }
    // The test's own file must go first, or the directory would not be empty even after a clean
    // teardown.
    std::remove(blocker.c_str());
    EXPECT_TRUE(entries(scratch.path).empty()) << "files or directory left behind";
    msg_del_func_dest(env, env->channel_ptr[0], &errors, &vtest::TextCapture::put);
  }
}

TEST(OutOfCore, ADirectoryNameThatCannotFitIsRefusedBeforeAnythingIsMade) {
  vtest::TestEnv env;
  vtest::TempDir scratch;
  const SymMatrix m = grid(6, 6, 6);
  SymView sv(m);
  const std::vector<int32_t> perm = ordering(env, m, 3);
  vtest::TextCapture errors;
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[0], &errors, &vtest::TextCapture::put), 0);
  OocSettings ooc(env, 1.0, 0, scratch.path);
  Built f(env, sv, perm, 1);
  ASSERT_EQ(f.status, 0);
  FactorWorkerState *w0 = f.f->workers;
  // The trials below pass w0 to the set-up of another store. The factor's own store is put back
  // after each, so w0 does not keep a pointer to a store that ends with the loop body.
  OutOfCoreStore *kept = w0->ooc;
  ASSERT_NE(kept, nullptr);
  // 522 characters and more leave no room for "/vrnXXXXXX" in 532; 521 do (a
  // missing directory then gives -1422, printed).
  const std::string deep = scratch.path + "/" + std::string(600, 'd');
  // "/vrnXXXXXX" takes 10 characters and the terminator one: 521 + 10 + 1 = 532 just fits, 522
  // gives 533.
  for (size_t len : {size_t{522}, size_t{600}, size_t{521}}) {
    SCOPED_TRACE(len);
    errors.text.clear();
    OutOfCoreStore fresh;
    chol_ooc_init(&fresh);
    const std::string parent = deep.substr(0, len);
    const int st = chol_ooc_setup(env, w0, &fresh, parent.c_str());
    // The sign tells the cases apart: 1422 is a refusal without a message, -1422 a failure already
    // reported on the error channel.
    EXPECT_EQ(st, len >= 522 ? 1422 : -1422);
    EXPECT_STREQ(fresh.directory, "");
    if (len >= 522) {
      EXPECT_EQ(errors.text, "");
    } else {
      EXPECT_NE(errors.text.find("Could not open file"), std::string::npos);
    }
    chol_ooc_close(&fresh, env_counter(env));
    chol_ooc_release(env, &fresh);
    w0->ooc = kept;
  }
  EXPECT_EQ(entries(scratch.path).size(),
            1u);  // the factor's own directory only
  msg_del_func_dest(env, env->channel_ptr[0], &errors, &vtest::TextCapture::put);
}

// Every set-up step of the out-of-core factor gives 1001 under the failing
// allocator, leaking nothing (the sanitizer build checks) and leaving no file
// or directory; once set up, factorization and solves succeed.
TEST(OutOfCore, FailingAllocatorGivesOutOfMemoryAndLeavesNothingOnDisk) {
  const SymMatrix m = grid(6, 6, 6);
  SymView sv(m);
  vtest::TestEnv env;
  vtest::TempDir scratch;
  // Computed under the normal allocator, so the failures below fall on the factor's own steps and
  // not on the ordering.
  const std::vector<int32_t> perm = ordering(env, m, 3);
  OocSettings ooc(env, 3000.0, 64, scratch.path);
  Allocator *saved = env->allocator;
  bool succeeded = false;
  // The budget grows by one each round, moving the point of failure along, and the loop ends at
  // the first success. A set-up that needed more than the cap of 400 would fail the final check.
  for (int budget = 0; budget < 400 && !succeeded; ++budget) {
    vtest::FailingAllocator fa(budget);
    env->allocator = &fa.base;
    SupernodalFactor *f = nullptr;
    int st = chol_create_factor(env, &f, m.n, m.n, 1);
    FactorSource src{};
    if (!st) {
      std::copy(perm.begin(), perm.end(), f->perm);
      src.factor = f;
      src.matrix = &sv.view;
      src.column = sym_column;
      st = chol_analyze_factor(env, f, &sv.view, CHOL_KIND_Q, 0, &src);
    }
    if (!st) {
      ASSERT_TRUE(f->workers && f->workers->ooc);
      // Still under the failing allocator, at the smallest budget that let the set-up through, so
      // the factorization and the solve must manage with what is left of it.
      st = chol_factor(&src, env_counter(env));
      EXPECT_EQ(st, 0);
      const std::vector<double> b = rhs_of(m.n, 2);
      std::vector<double> x;
      if (!st) st = solve_with(env, f, b, &x);
      EXPECT_EQ(st, 0);
      if (!st) {
        EXPECT_TRUE(residual_ok(m, x, b));
      }
      succeeded = true;
    } else {
      EXPECT_EQ(st, VRNERR_NO_MEMORY) << "budget " << budget;
    }
    // Runs after failures too, when the factor may be partly built, and before the allocator is
    // restored, because its memory came from the failing one.
    chol_free_factor(env, &f);
    env->allocator = saved;
    EXPECT_TRUE(entries(scratch.path).empty()) << "budget " << budget;
  }
  EXPECT_TRUE(succeeded);
}

TEST(OutOfCore, BlocksCrossingFileBoundariesReadBackWhole) {
  vtest::TestEnv env;
  vtest::TempDir scratch;
  OutOfCoreStore s;
  chol_ooc_init(&s);
  // A directory of its own below the scratch directory, because closing the store removes the
  // files together with their directory.
  const std::string dir = scratch.path + "/d";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::snprintf(s.directory, sizeof s.directory, "%s", dir.c_str());
  // Files of 7 doubles give the factor sequence 3 * 7 = 21 places and the update sequence 2 * 7 =
  // 14, exactly the lengths of the two vectors below.
  s.file_capacity = 7;
  s.num_factor_files = 3;
  s.num_update_files = 2;
  FILE *files[5];
  for (int i = 0; i < 5; ++i) {
    const std::string name = dir + "/vrntmp" + std::to_string(i);
    files[i] = std::fopen(name.c_str(), "w+b");
    ASSERT_NE(files[i], nullptr);
  }
  // The array is on the stack and only lent to the store, so the pointer is cleared after the
  // close and the store is not released.
  s.files = files;
  std::vector<double> factor(21), update(14);
  // Factor values are positive and update values negative, none is zero and none repeats, so a
  // wrong sequence, a wrong offset or an unread place shows up.
  for (size_t i = 0; i < factor.size(); ++i) factor[i] = 1.0 + static_cast<double>(i);
  for (size_t i = 0; i < update.size(); ++i) update[i] = -1.0 - static_cast<double>(i);
  WorkCounter *ctr = env_counter(env);
  // Pieces that start near a file's end, span a whole file, end exactly at one.
  ASSERT_EQ(chol_ooc_write(&s, 0, 0, 5, factor.data(), ctr), 0);
  // Places 5 to 15: two doubles end file 0, seven fill file 1 and two begin file 2.
  ASSERT_EQ(chol_ooc_write(&s, 0, 5, 11, factor.data() + 5, ctr), 0);
  ASSERT_EQ(chol_ooc_write(&s, 0, 16, 5, factor.data() + 16, ctr), 0);
  ASSERT_EQ(chol_ooc_write(&s, 1, 0, 14, update.data(), ctr), 0);
  // The starts lie around the boundaries: 6 is the last place of file 0, 7 the first of file 1 and
  // 13 its last.
  for (int64_t from : {0, 5, 6, 7, 13}) {
    std::vector<double> back(static_cast<size_t>(21 - from), 0.0);
    ASSERT_EQ(chol_ooc_read(&s, 0, from, 21 - from, back.data(), ctr), 0);
    for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i], factor[static_cast<size_t>(from) + i]);
  }
  // Places 5 to 13 take two doubles from the first update file and the whole of the second.
  std::vector<double> ub(9);
  ASSERT_EQ(chol_ooc_read(&s, 1, 5, 9, ub.data(), ctr), 0);
  for (size_t i = 0; i < ub.size(); ++i) EXPECT_EQ(ub[i], update[5 + i]);
  // Past the last file of a sequence: a failed transfer.
  EXPECT_EQ(chol_ooc_read(&s, 0, 15, 7, ub.data(), ctr), VRNERR_WORK_FILE_READ);
  // 10 + 5 = 15 is one place past the 14 of the update files, just as the read above, 15 + 7 = 22,
  // is one past 21.
  EXPECT_EQ(chol_ooc_write(&s, 1, 10, 5, update.data(), ctr), VRNERR_WORK_FILE_WRITE);
  chol_ooc_close(&s, ctr);
  s.files = nullptr;
  EXPECT_TRUE(entries(scratch.path).empty());
  // Closing a store never set up does nothing.
  OutOfCoreStore empty;
  chol_ooc_init(&empty);
  chol_ooc_close(&empty, ctr);
  chol_ooc_release(env, &empty);
}

}  // namespace
