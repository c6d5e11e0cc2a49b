// Shared by the tests of the model files: a root environment whose error,
// warning and results lines are collected, with one problem, and helpers to
// read and write whole files (vtest::slurp, vtest::spill).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace vtest {

struct FileSession {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  std::vector<std::string> errors, warnings, results;

  FileSession() {
    int st = -1;
    env = VRNopenVIRNO(&st);
    EXPECT_EQ(st, 0);
    VRNCHANNELptr r = nullptr, w = nullptr, e = nullptr, l = nullptr;
    EXPECT_EQ(VRNgetchannels(env, &r, &w, &e, &l), 0);
    EXPECT_EQ(VRNaddfuncdest(env, e, &errors, &FileSession::collect), 0);
    EXPECT_EQ(VRNaddfuncdest(env, w, &warnings, &FileSession::collect), 0);
    EXPECT_EQ(VRNaddfuncdest(env, r, &results, &FileSession::collect), 0);
    lp = VRNcreateprob(env, &st, "p");
    EXPECT_EQ(st, 0);
  }
  ~FileSession() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  FileSession(const FileSession &) = delete;
  FileSession &operator=(const FileSession &) = delete;

  // Reads a model file into a new problem named "m", so that texts written
  // from it do not carry the file name.
  VRNLPptr read_as_m(const std::string &path) {
    int st = -1;
    VRNLPptr p = VRNcreateprob(env, &st, "m");
    EXPECT_EQ(st, 0);
    EXPECT_EQ(VRNreadcopyprob(env, p, path.c_str(), nullptr), 0) << path << ": " << all(errors);
    EXPECT_EQ(VRNchgprobname(env, p, "m"), 0);
    return p;
  }

  static void collect(void *h, const char *text) { static_cast<std::vector<std::string> *>(h)->emplace_back(text); }
  static std::string all(const std::vector<std::string> &lines) {
    std::string s;
    for (const auto &l : lines) s += l;
    return s;
  }
};

inline bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Expects the column named name to carry the same objective coefficient and
// bounds in problem a as in problem b (a model written and read back), and the
// same coefficient in each of the rows named (looked up by name in each).
inline void expect_same_column(VRNENVptr env, VRNLPptr a, VRNLPptr b, const char *name,
                               const std::vector<const char *> &rows) {
  SCOPED_TRACE(name);
  int j = -1, k = -1;
  ASSERT_EQ(VRNgetcolindex(env, a, name, &j), 0);
  ASSERT_EQ(VRNgetcolindex(env, b, name, &k), 0);
  double va[3] = {}, vb[3] = {};
  ASSERT_EQ(VRNgetobj(env, a, va, j, j), 0);
  ASSERT_EQ(VRNgetlb(env, a, va + 1, j, j), 0);
  ASSERT_EQ(VRNgetub(env, a, va + 2, j, j), 0);
  ASSERT_EQ(VRNgetobj(env, b, vb, k, k), 0);
  ASSERT_EQ(VRNgetlb(env, b, vb + 1, k, k), 0);
  ASSERT_EQ(VRNgetub(env, b, vb + 2, k, k), 0);
  for (int q = 0; q < 3; ++q) EXPECT_EQ(va[q], vb[q]) << (q == 0 ? "objective" : q == 1 ? "lower bound" : "upper bound");
  for (const char *row : rows) {
    int i = -1, i2 = -1;
    ASSERT_EQ(VRNgetrowindex(env, a, row, &i), 0);
    ASSERT_EQ(VRNgetrowindex(env, b, row, &i2), 0);
    double ca = 0, cb = 0;
    ASSERT_EQ(VRNgetcoef(env, a, i, j, &ca), 0);
    ASSERT_EQ(VRNgetcoef(env, b, i2, k, &cb), 0);
    EXPECT_EQ(ca, cb) << row;
  }
}

}  // namespace vtest
