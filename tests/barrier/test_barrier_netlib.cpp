// Every shared Netlib model: the column provider of the barrier's normal matrix
// against the test's own product, and the factor's solve at 1, 2 and 4 threads
// to ||Mx - b|| <= 1e-10 (||M|| ||x|| + ||b||), dense columns split off as the
// automatic choice finds them (then M is the split matrix with the extra rows).
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "barrier_fixture.h"

namespace {

using bartest::BarSetup;
using bartest::Original;

std::vector<std::string> netlib_models() {
  std::vector<std::string> names;
  const std::string dir = vtest::shared_model("netlib");
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string f = e->d_name;
      const std::string tail = ".mps.gz";
      if (f.size() > tail.size() && f.compare(f.size() - tail.size(), tail.size(), tail) == 0)
        names.push_back(f.substr(0, f.size() - tail.size()));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BarrierNetlib, ProviderAndSolvesOnEveryModel) {
  const auto names = netlib_models();
  ASSERT_GT(names.size(), 50u) << "the shared Netlib models are there";
  int split_models = 0, checked = 0;
  for (const auto &name : names) {
    for (int threads : {1, 2, 4}) {
      // A model the reader refuses (forplan's format) is left out.
      vtest::ReadModel rm(name, {{VRN_PARAM_BARDISPLAY, 0}}, true);
      if (!rm.lp) break;
      Environment *env = reinterpret_cast<Environment *>(rm.env);
      Original o;
      o.read(rm.lp, 17);
      ASSERT_GT(o.m, 0) << name;
      if (threads == 1) ++checked;
      BarSetup s(env, rm.lp, threads, o);
      ASSERT_EQ(s.status, 0) << name << " T=" << threads;
      const int32_t dim = s.ws->factor->dim;
      if (threads == 1) {
        if (dim > o.m) ++split_models;
        std::vector<int32_t> marks, split;
        bartest::dense_lists(s.ws, &marks, &split);
        std::mt19937 g(5);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> x(static_cast<size_t>(dim));
        for (auto &v : x) v = u(g);
        int64_t untouched = 0;
        const auto got = bartest::provider_times(s, x, &untouched);
        const auto want = bartest::split_times(o, marks, split, x);
        EXPECT_EQ(untouched, 0) << name;
        const double scale = bartest::split_norm_inf(o, marks, split) * bartest::norm_inf(x);
        for (int32_t i = 0; i < dim; ++i)
          ASSERT_NEAR(got[i], want[i], 1e-12 * scale) << name << " row " << i;
      }
      const double rel = bartest::solve_residual(s, o, threads, 23, nullptr);
      EXPECT_LE(rel, 1e-10) << name << " T=" << threads;
    }
  }
  EXPECT_GE(checked + 2, static_cast<int>(names.size())) << "at most two models left out";
  EXPECT_GT(split_models, 0) << "some model has dense columns split off";
}

}  // namespace
