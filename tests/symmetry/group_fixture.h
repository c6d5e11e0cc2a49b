// A problem of binary columns in one row with a symmetry group installed from
// patterns the test gives, for the tests of the group record and of orbital
// branching.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "problem/problem.h"
#include "symmetry/symmetry.h"
#include "virnolib.h"

namespace symtest {

inline Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
inline vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// A problem of n binary columns in one row, with a symmetry group built from
// the given patterns.
struct GroupFixture {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  std::vector<SymmetricPattern> patterns;
  std::vector<std::vector<int32_t>> entries;
  explicit GroupFixture(int n) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    lp = VRNcreateprob(env, &st, "g");
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1.0);
    std::vector<int> beg(n), cnt(n, 1), ind(n, 0);
    std::vector<double> val(n, 1.0);
    for (int j = 0; j < n; ++j) beg[j] = j;
    const double rhs = 1;
    const char sense = 'L';
    EXPECT_EQ(VRNcopylp(env, lp, n, 1, 1, obj.data(), &rhs, &sense, beg.data(), cnt.data(), ind.data(), val.data(),
                        lb.data(), ub.data(), nullptr),
              0);
  }
  ~GroupFixture() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  void add(int rows, int len, std::vector<int32_t> e, int excluded = 0) {
    entries.push_back(std::move(e));
    patterns.push_back({excluded, rows, len, nullptr});
  }
  int install() {
    std::vector<SymmetricPatternNode> nodes(patterns.size());
    int32_t count = 0;
    int64_t total = 0;
    for (size_t k = 0; k < patterns.size(); ++k) {
      patterns[k].entries = entries[k].data();
      nodes[k].pattern = &patterns[k];
      nodes[k].next = k + 1 < patterns.size() ? &nodes[k + 1] : nullptr;
      if (!patterns[k].excluded) {
        ++count;
        total += static_cast<int64_t>(patterns[k].rows) * patterns[k].row_length;
      }
    }
    return sym_create_group(E(env), L(lp), patterns.empty() ? nullptr : nodes.data(), count, total);
  }
  const SymmetryGroup *group() const {
    return L(lp)->mip ? static_cast<const SymmetryGroup *>(L(lp)->mip->symmetry.current) : nullptr;
  }
};

}  // namespace symtest
