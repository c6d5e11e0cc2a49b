// The perturbed-problem writers: the file holds the problem perturbed by the
// formulas with the environment's generator reset to its seed; the problem
// and the caller's random sequence are left as they were; equal eps, equal
// bytes; the statuses of the exported forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "file_session.h"
#include "problem/problem.h"
#include "runtime/error.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

using vtest::slurp;
using vtest::spill;

// The internal problem behind a public handle, so that the tests can read the stored arrays
// directly and compare them bit for bit.
vrnlp *P(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// Columns: x [0, inf), y [1, 4], f fixed at 2, w free, v (-inf, 3]; rows L, G,
// E and a ranged one.
const std::string kModel =
    "NAME          pert\nROWS\n N  obj\n L  a\n G  b\n E  c\n L  d\nCOLUMNS\n"
    "    x  obj  1  a  1\n    x  b  2\n    y  obj  -1  a  3\n    y  d  1\n    f  obj  2  b  1\n"
    "    w  obj  0.5  c  1\n    w  d  -2\n    v  obj  1  c  4\n    v  a  1\n"
    "RHS\n    rhs  a  10  b  1\n    rhs  c  2  d  5\nRANGES\n    rng  d  3\n"
    "BOUNDS\n LO bnd y 1\n UP bnd y 4\n FX bnd f 2\n FR bnd w\n MI bnd v\n UP bnd v 3\nENDATA\n";

// One environment with the small model loaded into lp and a temporary directory for the written
// files. Column indices follow the COLUMNS section: x 0, y 1, f 2, w 3, v 4; rows a to d are 0 to
// 3.
struct Pert : vtest::FileSession {
  vtest::TempDir dir;
  Environment *E() { return reinterpret_cast<Environment *>(env); }
  Pert() {
    spill(dir.file("p.mps"), kModel);
    // Set before the read: the expected values below are computed from the model's own numbers and
    // compared exactly.
    EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_SCAIND, -1), 0);
    EXPECT_EQ(VRNreadcopyprob(env, lp, dir.file("p.mps").c_str(), nullptr), 0);
  }
  // Reads a written file into a new problem of the same environment. The caller owns the result
  // and frees it.
  VRNLPptr read_back(const std::string &file) {
    int st = 0;
    VRNLPptr b = VRNcreateprob(env, &st, "b");
    EXPECT_EQ(VRNreadcopyprob(env, b, file.c_str(), nullptr), 0);
    return b;
  }
};

// A snapshot that stays valid when a writer changes or replaces the problem's arrays.
std::vector<double> copy_of(const double *p, int n) { return std::vector<double>(p, p + n); }

// Recomputes the perturbation with the same generator and the same order of draws as the writer,
// so the results can be compared exactly. The order is the rule to keep: one draw more or less
// shifts all later values. Here there are four draws: x lower, y lower, y upper, v upper.
TEST(PerturbedWriters, PrimalFileFollowsTheFormulas) {
  Pert t;
  const ProblemData *d = P(t.lp)->data;
  const double eps = 0.25;
  // The expected perturbation, drawn from the generator at its seed.
  util_reset_random(t.E());
  std::vector<double> rhs = copy_of(d->rhs, d->nrows), ub = copy_of(d->ub, d->ncols);
  for (int j = 0; j < d->ncols; ++j) {
    // The fixed column f (2 - 2 = 0) is passed over before any draw.
    if (!(d->ub[j] - d->lb[j] >= 1e-10)) continue;
    double shift = 0;
    if (d->lb[j] > -1e20) {
      shift = eps * util_random_double(t.E());
      // Moving a lower bound is expressed through the right-hand sides: x has 1 in row a and 2 in
      // row b, so they become 10 + shift and 1 + 2 shift.
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) rhs[d->matind[k]] += d->matval[k] * shift;
    }
    // The upper bound takes the column's shift plus a draw of its own: y ends at 4 + shift + draw,
    // while v, with no lower bound, has shift 0.
    if (d->ub[j] < 1e20) ub[j] = d->ub[j] + shift + eps * util_random_double(t.E());
  }
  // The caller's sequence: a few draws in, then the writer, then the next draw.
  util_set_random_state(t.E(), 12345);
  util_random_double(t.E());
  const uint64_t before = util_get_random_state(t.E());
  // Looks one draw ahead and rewinds, so the writer starts from the state `before`.
  const double next_expected = [&] {
    util_set_random_state(t.E(), before);
    double v = util_random_double(t.E());
    util_set_random_state(t.E(), before);
    return v;
  }();
  const std::vector<double> rhs0 = copy_of(d->rhs, d->nrows), ub0 = copy_of(d->ub, d->ncols);
  const std::vector<double> lb0 = copy_of(d->lb, d->ncols), obj0 = copy_of(d->obj, d->ncols);
  const std::string file = t.dir.file("pp.sav");
  ASSERT_EQ(VRNpperwrite(t.env, t.lp, file.c_str(), eps), 0) << vtest::FileSession::all(t.errors);
  EXPECT_EQ(util_random_double(t.E()), next_expected) << "the caller's next draw is unchanged";
  // The problem is as it was, bit for bit.
  d = P(t.lp)->data;
  // memcmp over 8-byte doubles is stricter than ==: it also tells 0.0 from -0.0.
  EXPECT_EQ(std::memcmp(d->rhs, rhs0.data(), rhs0.size() * 8), 0);
  EXPECT_EQ(std::memcmp(d->ub, ub0.data(), ub0.size() * 8), 0);
  EXPECT_EQ(std::memcmp(d->lb, lb0.data(), lb0.size() * 8), 0);
  EXPECT_EQ(std::memcmp(d->obj, obj0.data(), obj0.size() * 8), 0);
  // The file holds the perturbed data.
  VRNLPptr b = t.read_back(file);
  const ProblemData *e = P(b)->data;
  EXPECT_EQ(std::memcmp(e->rhs, rhs.data(), rhs.size() * 8), 0);
  EXPECT_EQ(std::memcmp(e->ub, ub.data(), ub.size() * 8), 0);
  EXPECT_EQ(std::memcmp(e->lb, lb0.data(), lb0.size() * 8), 0) << "lower bounds are left alone";
  EXPECT_EQ(e->ub[2], 2.0) << "a fixed column draws nothing";
  EXPECT_EQ(e->ub[0], ub0[0]) << "an infinite upper bound stays";
  EXPECT_NE(e->rhs[0], rhs0[0]) << "x shifts the rows it meets";
  // Equal eps, equal bytes; eps 0 writes the problem itself.
  const std::string again = t.dir.file("pp2.sav");
  ASSERT_EQ(VRNpperwrite(t.env, t.lp, again.c_str(), eps), 0);
  EXPECT_TRUE(slurp(file) == slurp(again));
  ASSERT_EQ(VRNpperwrite(t.env, t.lp, again.c_str(), 0.0), 0);
  ASSERT_EQ(VRNsavwrite(t.env, t.lp, t.dir.file("plain.sav").c_str()), 0);
  EXPECT_TRUE(slurp(again) == slurp(t.dir.file("plain.sav")));
  VRNfreeprob(t.env, &b);
}

TEST(PerturbedWriters, DualFileFollowsTheFormulas) {
  Pert t;
  const double eps = 0.125;
  const std::string file = t.dir.file("dp.sav");
  const std::vector<double> obj0 = copy_of(P(t.lp)->data->obj, P(t.lp)->data->ncols);
  ASSERT_EQ(VRNdperwrite(t.env, t.lp, file.c_str(), eps), 0) << vtest::FileSession::all(t.errors);
  // Fetched after the write, because the loops below need the range and slack columns.
  const ProblemData *d = P(t.lp)->data;  // range and slack columns are in place now
  EXPECT_EQ(std::memcmp(d->obj, obj0.data(), obj0.size() * 8), 0) << "the objective is restored";
  ASSERT_GT(d->ncols_ext, d->ncols) << "the ranged row has its range column";
  util_reset_random(t.E());
  // Net cost change of a column: a draw for a finite lower bound, then minus a draw for a finite
  // upper one. An infinite side draws nothing, so w gives 0; f, though fixed, draws twice here,
  // unlike in the primal form.
  auto fg = [&](int j) {
    double f = d->lb[j] > -1e20 ? eps * util_random_double(t.E()) : 0.0;
    double g = d->ub[j] < 1e20 ? eps * util_random_double(t.E()) : 0.0;
    return f - g;
  };
  const double sigma = d->objsen;
  // y collects one value per row from the range and slack columns; their cost changes reach the
  // structural columns through it.
  std::vector<double> c = obj0, y(d->nrows, 0.0);
  for (int j = 0; j < d->ncols; ++j) c[j] += fg(j) * sigma;
  // A range column's row and coefficient are read from its first matrix entry.
  for (int j = d->ncols; j < d->ncols_ext; ++j) {
    double v = fg(j);
    y[d->matind[d->matbeg[j]]] = d->matval[d->matbeg[j]] * sigma * v;
  }
  for (int j = d->ncols_ext; j < d->nlogical_end; ++j) {
    int k = j - d->ncols_ext;
    // Slacks draw once each, with no bound test. The factors stay in this order, since another
    // order could round differently and fail the exact comparison.
    y[d->slackrow[k]] = util_random_double(t.E()) * eps * sigma * d->slackcoef[k];
  }
  for (int j = 0; j < d->ncols; ++j) {
    // Summed first and subtracted once, again for identical rounding. For w this gives 0.5 - (y[c]
    // - 2 y[d]).
    double s = 0;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) s += y[d->matind[k]] * d->matval[k];
    c[j] -= s;
  }
  VRNLPptr b = t.read_back(file);
  EXPECT_EQ(std::memcmp(P(b)->data->obj, c.data(), c.size() * 8), 0);
  // w has no finite bound and so no change of its own; a difference can only come through the row
  // values.
  EXPECT_NE(P(b)->data->obj[3], obj0[3]) << "the free column meets a row with a slack";
  const std::string again = t.dir.file("dp2.sav");
  ASSERT_EQ(VRNdperwrite(t.env, t.lp, again.c_str(), eps), 0);
  EXPECT_TRUE(slurp(file) == slurp(again));
  VRNfreeprob(t.env, &b);
}

TEST(PerturbedWriters, DeviceFormsAndStatuses) {
  Pert t;
  vrniodevice *dev = nullptr;
  ASSERT_EQ(VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev), 0);
  ASSERT_EQ(VRNEpperwritedev(t.env, t.lp, "m.sav", dev, 0.5), 0);
  // The bytes are copied out before the device is closed.
  std::string mem(static_cast<const char *>(VRNEiodeviceMemoryData(dev)),
                  static_cast<size_t>(VRNEiodeviceMemoryLength(dev)));
  VRNEiodeviceClose(&dev);
  ASSERT_EQ(VRNpperwrite(t.env, t.lp, t.dir.file("f.sav").c_str(), 0.5), 0);
  EXPECT_TRUE(mem == slurp(t.dir.file("f.sav"))) << "the device form writes the same bytes";
  ASSERT_EQ(VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev), 0);
  ASSERT_EQ(VRNEdperwritedev(t.env, t.lp, "m.sav", dev, 0.5), 0);
  VRNEiodeviceClose(&dev);
  // A null device: 1004 and no draw.
  util_set_random_state(t.E(), 777);
  EXPECT_EQ(VRNEpperwritedev(t.env, t.lp, "m.sav", nullptr, 0.5), VRNERR_NULL_POINTER);
  EXPECT_EQ(VRNEdperwritedev(t.env, t.lp, "m.sav", nullptr, 0.5), VRNERR_NULL_POINTER);
  // Both refusals come before the generator is touched, so the state set above survives.
  EXPECT_EQ(util_get_random_state(t.E()), 777u);
  EXPECT_EQ(VRNpperwrite(t.env, nullptr, t.dir.file("g.sav").c_str(), 0.5), VRNERR_NO_PROBLEM);
  EXPECT_EQ(VRNdperwrite(t.env, nullptr, t.dir.file("g.sav").c_str(), 0.5), VRNERR_NO_PROBLEM);
  EXPECT_EQ(VRNEdperwritedev(t.env, nullptr, "m.sav", dev, 0.5), VRNERR_NO_PROBLEM);
  EXPECT_EQ(VRNpperwrite(t.env, t.lp, "", 0.5), VRNERR_FAIL_OPEN_WRITE);
}

TEST(PerturbedWriters, AScaledProblemStaysScaledAndAnUnscaledOneUnscaled) {
  // Each pass gets a fresh environment, so nothing from the scaled case reaches the unscaled one.
  for (int scale_first : {0, 1}) {
    Pert t;
    ASSERT_EQ(VRNsetintparam(t.env, VRN_PARAM_SCAIND, 0), 0);
    VRNLPptr lp = vtest::read_netlib(t.env, "israel");
    ASSERT_TRUE(lp);
    if (scale_first) lp_scale_problem(t.E(), P(lp), 0);
    const int before = lp_is_scaled(P(lp));
    // Guards the test itself: if scaling left this model alone, the second pass would only repeat
    // the first.
    EXPECT_EQ(before, scale_first) << "israel needs scaling";
    // Taken in the stored form, scaled or not, so a writer that unscales and rescales must restore
    // the same bits.
    const std::vector<double> rhs0 = copy_of(P(lp)->data->rhs, P(lp)->data->nrows);
    ASSERT_EQ(VRNpperwrite(t.env, lp, t.dir.file("s.sav").c_str(), 0.5), 0);
    EXPECT_EQ(lp_is_scaled(P(lp)), before);
    EXPECT_EQ(std::memcmp(P(lp)->data->rhs, rhs0.data(), rhs0.size() * 8), 0);
    ASSERT_EQ(VRNdperwrite(t.env, lp, t.dir.file("s.sav").c_str(), 0.5), 0);
    EXPECT_EQ(lp_is_scaled(P(lp)), before);
    VRNfreeprob(t.env, &lp);
  }
}

}  // namespace
