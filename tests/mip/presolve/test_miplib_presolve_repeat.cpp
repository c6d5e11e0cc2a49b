// The MIP presolve is deterministic: the same model presolved again, on one
// thread or on four, gives the same presolved problem (sizes, column types,
// bounds, objective and matrix) for the same ticks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "miplib_presolve.h"

namespace {

// Captures the outcome of one presolve run as plain data and compares such captures exactly. A
// capture starts at sentinel values of -1 with empty arrays and is filled step by step, so a run
// that stops early keeps the sentinels for what it did not reach. Each run builds its own model,
// and the first run, on one thread, is the baseline for the later ones.
struct Presolved {
  int status = -1;
  int rows = -1, cols = -1;
  long long nz = -1;
  double ticks = -1;
  std::vector<char> ctype;
  std::vector<double> lb, ub, obj, rhs;
  std::vector<int> matbeg, matind;
  std::vector<double> matval;
};

Presolved presolve(const std::string &name, int threads) {
  Presolved p;
  miplibpre::Model m(name, [threads](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_THREADS, threads); });
  EXPECT_EQ(m.read, 0);
  if (m.read) return p;
  double t0 = 0, t1 = 0;
  // The clock is read right before and after the presolve call, so reading the model and fetching
  // the result stay out of the tick count.
  VRNgetdettime(m.env, &t0);
  p.status = pre_mip_presolve(reinterpret_cast<Environment *>(m.env), reinterpret_cast<vrnlp *>(m.lp), 0, nullptr);
  VRNgetdettime(m.env, &t1);
  p.ticks = t1 - t0;
  vrnlp *red = nullptr;
  // Without a presolved problem the sizes stay at -1, so such a run differs from one that has a
  // problem.
  if (p.status != 0 ||
      pre_get_presolved_problem(reinterpret_cast<Environment *>(m.env), reinterpret_cast<vrnlp *>(m.lp), &red) != 0 ||
      !red)
    return p;
  auto *R = reinterpret_cast<VRNLPptr>(red);
  p.rows = VRNgetnumrows(m.env, R);
  p.cols = VRNgetnumcols(m.env, R);
  p.nz = VRNgetnumnz(m.env, R);
  // With no columns the last index, cols - 1, would be -1; the sizes already stored are still
  // compared.
  if (p.cols <= 0) return p;
  p.ctype.resize(p.cols);
  p.lb.resize(p.cols);
  p.ub.resize(p.cols);
  p.obj.resize(p.cols);
  VRNgetctype(m.env, R, p.ctype.data(), 0, p.cols - 1);
  VRNgetlb(m.env, R, p.lb.data(), 0, p.cols - 1);
  VRNgetub(m.env, R, p.ub.data(), 0, p.cols - 1);
  VRNgetobj(m.env, R, p.obj.data(), 0, p.cols - 1);
  if (p.rows > 0) {
    p.rhs.resize(p.rows);
    VRNgetrhs(m.env, R, p.rhs.data(), 0, p.rows - 1);
  }
  p.matbeg.resize(p.cols);
  // At least one element is kept, so a matrix with nz = 0 still passes a real buffer of length 1.
  p.matind.resize(static_cast<size_t>(std::max(p.nz, 1LL)));
  p.matval.resize(static_cast<size_t>(std::max(p.nz, 1LL)));
  int nzcnt = 0, surplus = 0;
  EXPECT_EQ(VRNgetcols(m.env, R, &nzcnt, p.matbeg.data(), p.matind.data(), p.matval.data(),
                       static_cast<int>(p.matind.size()), &surplus, 0, p.cols - 1),
            0);
  return p;
}

class MiplibPresolveRepeat : public ::testing::TestWithParam<std::string> {};

TEST_P(MiplibPresolveRepeat, GivesTheSameProblemForTheSameTicksAtOneAndFourThreads) {
  const Presolved first = presolve(GetParam(), 1);
  ASSERT_EQ(first.status, 0);
  // One thread comes first to repeat the baseline setting: a mismatch there cannot come from the
  // thread count.
  for (int threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const Presolved again = presolve(GetParam(), threads);
    ASSERT_EQ(again.status, first.status);
    EXPECT_EQ(again.rows, first.rows);
    EXPECT_EQ(again.cols, first.cols);
    EXPECT_EQ(again.nz, first.nz);
    // Doubles are compared without tolerance, here and in the arrays below.
    EXPECT_EQ(again.ticks, first.ticks);
    EXPECT_EQ(again.ctype, first.ctype);
    EXPECT_EQ(again.lb, first.lb);
    EXPECT_EQ(again.ub, first.ub);
    EXPECT_EQ(again.obj, first.obj);
    EXPECT_EQ(again.rhs, first.rhs);
    EXPECT_EQ(again.matbeg, first.matbeg);
    EXPECT_EQ(again.matind, first.matind);
    EXPECT_EQ(again.matval, first.matval);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, MiplibPresolveRepeat,
                         ::testing::Values("p0033", "misc03", "p0282", "fixnet6", "dsbmip", "p2756", "rentacar",
                                           "bell5", "gesa2_o", "air03"),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

}  // namespace
