// A stop met by the symmetry step of the root, after the root relaxation was
// solved and before the tree holds its root node: the run reports the root
// relaxation's objective as its bound, also when no incumbent was found by
// then (an empty tree proves nothing, but the solved relaxation does).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/records/object.h"
#include "mip/records/status.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// Bin packing of m items into k identical bins: x[i][b] = 1 puts item i in
// bin b, y[b] = 1 opens bin b; minimise the open bins.  The bins are
// interchangeable, so the root finds a group.  With every weight above half
// the capacity and more items than bins there is no solution (no incumbent
// can be found), while the LP relaxation is feasible with the value
// (sum of weights) / capacity, and no bound beyond k opened bins can hold.
struct BinPacking {
  int k;
  std::vector<double> weight;
  double capacity;
  int m() const { return static_cast<int>(weight.size()); }
  int x(int i, int b) const { return i * k + b; }
  int y(int b) const { return m() * k + b; }
  double relaxation() const {
    double s = 0;
    for (double w : weight) s += w;
    return s / capacity;
  }
  int load(VRNENVptr env, VRNLPptr lp) const {
    const int n = m() * k + k;
    std::vector<double> obj(n, 0.0), lb(n, 0.0), ub(n, 1.0);
    std::vector<char> types(n, 'B');
    for (int b = 0; b < k; ++b) obj[y(b)] = 1;
    int st = VRNnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types.data(), nullptr);
    // Each item in one bin.
    for (int i = 0; i < m() && !st; ++i) {
      std::vector<int> ind;
      std::vector<double> val(k, 1.0);
      for (int b = 0; b < k; ++b) ind.push_back(x(i, b));
      const int beg = 0;
      const double rhs = 1;
      const char sense = 'E';
      st = VRNaddrows(env, lp, 0, 1, k, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr);
    }
    // A bin holds its capacity when open.
    for (int b = 0; b < k && !st; ++b) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int i = 0; i < m(); ++i) {
        ind.push_back(x(i, b));
        val.push_back(weight[i]);
      }
      ind.push_back(y(b));
      val.push_back(-capacity);
      const int beg = 0;
      const double rhs = 0;
      const char sense = 'L';
      st = VRNaddrows(env, lp, 0, 1, m() + 1, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr);
    }
    return st;
  }
};

// Asks the run to stop at the first poll after the root relaxation's
// objective is known: the symmetry step of the root is the next to poll.
int stop_after_root_lp(vrnenv *, void *handle) {
  const vrnlp *lp = static_cast<const vrnlp *>(handle);
  const MipObject *mip = lp && lp->mip ? lp->mip->mip_object : nullptr;
  return mip && mip->root_objective > -1e75 && mip->root_objective < 1e75 ? 1 : 0;
}

TEST(RootSymmetryStop, TheBoundIsTheSolvedRootRelaxation) {
  const BinPacking model{10, {11, 12, 13, 14, 15, 16, 11, 12, 13, 14, 15}, 20};
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_EQ(st, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  // Without presolve the root searches the group itself, right after the
  // root relaxation.
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  VRNLPptr lp = VRNcreateprob(env, &st, "bins");
  ASSERT_EQ(model.load(env, lp), 0);
  env_set_terminate_func(E(env), &stop_after_root_lp, L(lp));
  ASSERT_EQ(VRNmipopt(env, lp), 0);
  env_set_terminate_func(E(env), nullptr, nullptr);
  const int status = VRNgetstat(env, lp);
  // A user abort without an incumbent (the model has no solution).
  EXPECT_EQ(status, MIPST_ABORT_INFEAS);
  double bound = 0;
  ASSERT_EQ(VRNgetbestobjval(env, lp, &bound), 0);
  // The solved root relaxation bounds the run: at least the LP relaxation
  // (not the "no bound" of -1e75), at most every bin open.
  EXPECT_GE(bound, model.relaxation() - 1e-6);
  EXPECT_LE(bound, model.k + 1e-6);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

}  // namespace
