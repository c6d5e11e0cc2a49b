// Compression of an unpresolved problem's arrays: a compress/expand round trip
// restores the model exactly and it solves to its optimum; the log lines
// follow the display setting; a damaged compressed block makes expansion fail
// with 1027 without losing the model, and a retry restores it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "presolve/compress_matrix.h"
#include "problem/load.h"
#include "problem/ouris.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Image {
  std::vector<double> obj, rhs, lb, ub, val;
  std::vector<int> ind;
  std::vector<long long> beg;
  std::vector<std::string> colnames, rownames;
};

Image image(VRNENVptr env, VRNLPptr lp) {
  Image im;
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  im.obj.resize(static_cast<size_t>(n));
  im.lb.resize(static_cast<size_t>(n));
  im.ub.resize(static_cast<size_t>(n));
  im.rhs.resize(static_cast<size_t>(m));
  EXPECT_EQ(VRNgetobj(env, lp, im.obj.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetlb(env, lp, im.lb.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetub(env, lp, im.ub.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetrhs(env, lp, im.rhs.data(), 0, m - 1), 0);
  const ProblemData *d = lp->data;
  for (int j = 0; j < n; ++j) {
    im.beg.push_back(d->matbeg[j]);
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      im.ind.push_back(d->matind[p]);
      im.val.push_back(d->matval[p]);
    }
    im.colnames.push_back(d->colname ? d->colname[j] : "");
  }
  for (int i = 0; i < m; ++i) im.rownames.push_back(d->rowname ? d->rowname[i] : "");
  return im;
}

bool same(const Image &a, const Image &b) {
  return a.obj == b.obj && a.rhs == b.rhs && a.lb == b.lb && a.ub == b.ub && a.val == b.val && a.ind == b.ind &&
         a.beg == b.beg && a.colnames == b.colnames && a.rownames == b.rownames;
}

struct Loaded {
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  Environment *env = nullptr;
  explicit Loaded(const char *name) {
    int st = 0;
    lp = VRNcreateprob(api.env, &st, name);
    EXPECT_EQ(VRNreadcopyprob(api.env, lp, vtest::shared_model(std::string("netlib/") + name + ".mps.gz").c_str(),
                              nullptr),
              0);
    env = env_from_handle(api.env);
  }
  ~Loaded() { VRNfreeprob(api.env, &lp); }
};

}  // namespace

TEST(MatrixCompression, RoundTripRestoresTheModelAndItsOptimum) {
  for (const char *name : {"afiro", "sc50a", "adlittle"}) {
    SCOPED_TRACE(name);
    Loaded m(name);
    VRNsetintparam(m.api.env, VRN_PARAM_SIMDISPLAY, 0);
    const Image before = image(m.api.env, m.lp);
    MatrixCompression rec;
    pre_reset_matrix_compression(&rec);
    EXPECT_EQ(pre_expand_matrix(m.env, m.lp, &rec), 0);  // nothing compressed: nothing to do
    pre_compress_matrix(m.env, m.lp, &rec);
    ASSERT_NE(rec.placeholder, nullptr);
    EXPECT_GT(rec.count, 0);
    EXPECT_LT(rec.bytes_after, rec.bytes_before);
    EXPECT_EQ(m.lp->data->matend, nullptr);
    for (int k = 0; k < rec.count; ++k) EXPECT_EQ(*rec.location[k], nullptr);
    ASSERT_EQ(pre_expand_matrix(m.env, m.lp, &rec), 0);
    EXPECT_EQ(rec.placeholder, nullptr);
    EXPECT_NE(m.lp->data->matend, nullptr);
    EXPECT_TRUE(same(before, image(m.api.env, m.lp)));
    ASSERT_EQ(VRNprimopt(m.api.env, m.lp), 0);
    double z = 0, known = 0;
    VRNgetobjval(m.api.env, m.lp, &z);
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
    EXPECT_NEAR(z, known, 1e-6 * std::max(1.0, std::fabs(known)));
  }
}

TEST(MatrixCompression, LogLinesFollowTheDisplaySetting) {
  for (int display : {0, 1}) {
    Loaded m("afiro");
    VRNsetintparam(m.api.env, VRN_PARAM_SIMDISPLAY, display);
    vtest::TextCapture out;
    VRNCHANNELptr ch[4] = {};
    ASSERT_EQ(VRNgetchannels(m.api.env, &ch[0], &ch[1], &ch[2], &ch[3]), 0);
    ASSERT_EQ(VRNaddfuncdest(m.api.env, ch[0], &out, &vtest::TextCapture::put), 0);
    MatrixCompression rec;
    pre_reset_matrix_compression(&rec);
    pre_compress_matrix(m.env, m.lp, &rec);
    ASSERT_EQ(pre_expand_matrix(m.env, m.lp, &rec), 0);
    if (display) {
      EXPECT_NE(out.text.find("Compression time = "), std::string::npos) << out.text;
      EXPECT_NE(out.text.find("Compression reduced "), std::string::npos);
      EXPECT_NE(out.text.find(" MB A matrix to "), std::string::npos);
    } else {
      EXPECT_EQ(out.text, "");
    }
    VRNdelfuncdest(m.api.env, ch[0], &out, &vtest::TextCapture::put);
  }
}

TEST(MatrixCompression, DamagedBlockFailsWithoutLosingTheModel) {
  Loaded m("sc50a");
  VRNsetintparam(m.api.env, VRN_PARAM_SIMDISPLAY, 0);
  const Image before = image(m.api.env, m.lp);
  MatrixCompression rec;
  pre_reset_matrix_compression(&rec);
  pre_compress_matrix(m.env, m.lp, &rec);
  ASSERT_GT(rec.count, 1);
  // Damage the last block: cut its stream short.
  const int k = rec.count - 1;
  const int64_t saved = rec.compressed_length[k];
  rec.compressed_length[k] = saved / 2;
  EXPECT_EQ(pre_expand_matrix(m.env, m.lp, &rec), VRNERR_DECOMPRESSION);
  EXPECT_FALSE(lp_is_valid(m.lp));
  EXPECT_EQ(VRNgetnumcols(m.api.env, m.lp), 0);  // the API refuses the problem instead of reading missing arrays
  EXPECT_EQ(rec.count, k + 1);                    // every compressed block is still held
  // Repaired, a retry restores the model exactly.
  rec.compressed_length[k] = saved;
  ASSERT_EQ(pre_expand_matrix(m.env, m.lp, &rec), 0);
  EXPECT_TRUE(lp_is_valid(m.lp));
  EXPECT_TRUE(same(before, image(m.api.env, m.lp)));
}
