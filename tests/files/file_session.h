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

}  // namespace vtest
