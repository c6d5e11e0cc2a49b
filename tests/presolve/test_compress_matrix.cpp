// Compression of an unpresolved problem's arrays: a compress/expand round trip
// restores the model exactly and it solves to its optimum; the log lines
// follow the display setting; a damaged compressed block makes expansion fail
// with 1027 without losing the model, and a retry restores it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "presolve/records/compressed_original.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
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

namespace {

// The model as the API reports it (unscaled, whatever the storage layout).
struct ApiImage {
  std::vector<double> obj, rhs, lb, ub, val;
  std::vector<int> beg, ind;
  std::vector<char> sense;
  bool operator==(const ApiImage &o) const {
    return obj == o.obj && rhs == o.rhs && lb == o.lb && ub == o.ub && val == o.val && beg == o.beg &&
           ind == o.ind && sense == o.sense;
  }
};

ApiImage api_image(VRNENVptr env, VRNLPptr lp) {
  ApiImage im;
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp), nz = VRNgetnumnz(env, lp);
  im.obj.resize(n);
  im.lb.resize(n);
  im.ub.resize(n);
  im.rhs.resize(m);
  im.sense.resize(m);
  im.beg.resize(n);
  im.ind.resize(nz);
  im.val.resize(nz);
  int cnt = 0, surplus = 0;
  EXPECT_EQ(VRNgetobj(env, lp, im.obj.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetlb(env, lp, im.lb.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetub(env, lp, im.ub.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetrhs(env, lp, im.rhs.data(), 0, m - 1), 0);
  EXPECT_EQ(VRNgetsense(env, lp, im.sense.data(), 0, m - 1), 0);
  EXPECT_EQ(VRNgetcols(env, lp, &cnt, im.beg.data(), im.ind.data(), im.val.data(), nz, &surplus, 0, n - 1), 0);
  return im;
}

// Watches the problem during the reduced solve through the LP callback: the
// problem's matrix must be held compressed (its arrays absent) meanwhile.
struct Watch {
  vrnlp *original = nullptr;
  int calls = 0;
  int compressed = 0;
  static int cb(VRNCENVptr, void *, int, void *h) {
    Watch *w = static_cast<Watch *>(h);
    ++w->calls;
    if (w->original->data->matval == nullptr && w->original->data->matend == nullptr) ++w->compressed;
    return 0;
  }
};

}  // namespace

// The LP solve driver compresses the problem's arrays while it solves the
// presolved problem when hidden parameter 1066 is 1, or 0 with memory emphasis
// on (never at -1), prints the compression line, and ends at the same optimum
// with the model unchanged.
TEST(MatrixCompression, TheLpDriverCompressesDuringTheReducedSolve) {
  struct Setting {
    int h1066, emphasis;
    bool compress;
  };
  const Setting settings[] = {{1, 0, true}, {0, 1, true}, {0, 0, false}, {-1, 1, false}};
  for (const char *name : {"afiro", "sc50a", "adlittle", "share2b"})
    for (const Setting &s : settings)
      for (int method : {1, 2}) {
        SCOPED_TRACE(std::string(name) + " 1066=" + std::to_string(s.h1066) + " emphasis=" +
                     std::to_string(s.emphasis) + " method " + std::to_string(method));
        Loaded m(name);
        const ApiImage before = api_image(m.api.env, m.lp);
        VRNsetintparam(m.api.env, VRN_PARAM_SIMDISPLAY, 1);
        ASSERT_EQ(VRNsetintparam(m.api.env, 1066, s.h1066), 0);
        ASSERT_EQ(VRNsetintparam(m.api.env, VRN_PARAM_MEMORYEMPHASIS, s.emphasis), 0);
        vtest::TextCapture out;
        VRNCHANNELptr ch[4] = {};
        ASSERT_EQ(VRNgetchannels(m.api.env, &ch[0], &ch[1], &ch[2], &ch[3]), 0);
        ASSERT_EQ(VRNaddfuncdest(m.api.env, ch[0], &out, &vtest::TextCapture::put), 0);
        Watch w;
        w.original = m.lp;
        ASSERT_EQ(VRNsetlpcallbackfunc(m.api.env, &Watch::cb, &w), 0);
        ASSERT_EQ(method == 1 ? VRNprimopt(m.api.env, m.lp) : VRNdualopt(m.api.env, m.lp), 0);
        VRNsetlpcallbackfunc(m.api.env, nullptr, nullptr);
        VRNdelfuncdest(m.api.env, ch[0], &out, &vtest::TextCapture::put);
        EXPECT_EQ(VRNgetstat(m.api.env, m.lp), 1);
        double z = 0, known = 0;
        ASSERT_EQ(VRNgetobjval(m.api.env, m.lp, &z), 0);
        ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
        EXPECT_NEAR(z, known, 1e-6 * std::max(1.0, std::fabs(known)));
        EXPECT_TRUE(before == api_image(m.api.env, m.lp));
        EXPECT_EQ(out.text.find("Compression reduced ") != std::string::npos, s.compress) << out.text;
        if (s.compress) {
          EXPECT_NE(out.text.find(" MB A matrix to "), std::string::npos);
          EXPECT_GT(w.compressed, 0);
        } else {
          EXPECT_EQ(w.compressed, 0);
        }
      }
}

// A compression given up after a failed expansion frees what it held; the
// problem stays unusable and can still be freed (no leak, no stray pointer).
TEST(MatrixCompression, AnAbandonedCompressionLeavesAProblemThatCanBeFreed) {
  Loaded m("sc50a");
  VRNsetintparam(m.api.env, VRN_PARAM_SIMDISPLAY, 0);
  MatrixCompression rec;
  pre_reset_matrix_compression(&rec);
  pre_compress_matrix(m.env, m.lp, &rec);
  ASSERT_GT(rec.count, 1);
  rec.compressed_length[rec.count - 1] /= 2;
  ASSERT_EQ(pre_expand_matrix(m.env, m.lp, &rec), VRNERR_DECOMPRESSION);
  pre_abandon_matrix_compression(m.env, m.lp, &rec);
  EXPECT_EQ(rec.count, 0);
  EXPECT_EQ(rec.placeholder, nullptr);
  EXPECT_FALSE(lp_is_valid(m.lp));
  EXPECT_EQ(VRNgetnumcols(m.api.env, m.lp), 0);
  // Nothing is left to expand.
  EXPECT_EQ(pre_expand_matrix(m.env, m.lp, &rec), 0);
}
