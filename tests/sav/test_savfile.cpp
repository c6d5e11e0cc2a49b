// SAV files as a whole: every shared model written, read and written again
// gives the same bytes and the same data bit for bit; the basis, scaling,
// compression, the writers by type and device; warnings for additional data;
// the header checks, the version switch and the probe; truncated and damaged
// files, which fail with the file statuses and leave the problem as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "../files/file_session.h"
#include "problem/problem.h"
#include "runtime/error.h"
#include "runtime/param.h"
#include "sav/sav.h"
#include "test_support.h"

namespace {

using vtest::slurp;
using vtest::spill;

// Casts the public handle to the internal problem, so the tests can read the stored arrays and
// stores directly and pass the problem to internal functions.
vrnlp *P(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// Every model file of the shared sets that the MPS reader reads.
std::vector<std::string> shared_model_files() {
  // Returns paths relative to the shared model directory, such as "netlib/afiro.mps.gz"; the test
  // passes each one through shared_model again to get the full path.
  std::vector<std::string> out;
  for (const char *set : {"sample", "netlib", "miplib3"}) {
    std::string dir = vtest::shared_model(set);
    DIR *d = opendir(dir.c_str());
    // A set whose directory cannot be opened adds no models, so the list may be shorter or even
    // empty and nothing fails here.
    if (!d) continue;
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      // The size check keeps out a file named just ".mps", and the suffix check drops the "." and
      // ".." entries as well.
      if (n.size() > 4 && (n.ends_with(".mps") || n.ends_with(".mps.gz"))) out.push_back(std::string(set) + "/" + n);
    }
    closedir(d);
  }
  // readdir gives no fixed order; sorting keeps the order of the generated tests the same from run
  // to run and between machines.
  std::sort(out.begin(), out.end());
  return out;
}

// Compares the bytes and not the values, so 0.0 and -0.0 differ while two NaNs with equal bits
// agree. A null array matches another null array, and matches a non-null one only when n is 0.
template <class T>
bool same_bits(const T *a, const T *b, int64_t n) {
  if (!a || !b) return a == b || n == 0;
  return std::memcmp(a, b, static_cast<size_t>(n) * sizeof(T)) == 0;
}

// Unlike same_bits, a missing name array against a present one is a mismatch even for n = 0. With
// both present, the names are compared as C strings, entry by entry.
bool same_names(char *const *a, char *const *b, int n) {
  if (!a || !b) return a == b;
  for (int i = 0; i < n; ++i)
    if (std::strcmp(a[i], b[i]) != 0) return false;
  return true;
}

// The model data of two problems agree bit for bit.
void expect_same_model(vrnlp *a, vrnlp *b, const std::string &what) {
  const ProblemData *x = a->data, *y = b->data;
  // The sizes are asserted and not just expected, because the loops and memcmp calls below use x's
  // counts for the arrays of both problems. A failed assertion leaves only this function; the
  // calling test goes on.
  ASSERT_EQ(x->ncols, y->ncols) << what;
  ASSERT_EQ(x->nrows, y->nrows) << what;
  EXPECT_EQ(x->objsen, y->objsen) << what;
  const int n = x->ncols, m = x->nrows;
  EXPECT_TRUE(same_bits(x->obj, y->obj, n)) << what << ": objective";
  EXPECT_TRUE(same_bits(x->lb, y->lb, n)) << what << ": lower bounds";
  EXPECT_TRUE(same_bits(x->ub, y->ub, n)) << what << ": upper bounds";
  EXPECT_TRUE(same_bits(x->rhs, y->rhs, m)) << what << ": right-hand sides";
  EXPECT_TRUE(same_bits(x->sense, y->sense, m)) << what << ": senses";
  // The negations turn both pointers into flags, so an array that only one problem has is reported
  // here. The contents are then compared only when both have it.
  EXPECT_EQ(!x->rngval, !y->rngval) << what;
  if (x->rngval && y->rngval) {
    EXPECT_TRUE(same_bits(x->rngval, y->rngval, m)) << what << ": ranges";
  }
  EXPECT_EQ(!x->ctype, !y->ctype) << what;
  if (x->ctype && y->ctype) {
    EXPECT_TRUE(same_bits(x->ctype, y->ctype, n)) << what << ": types";
  }
  // Each column is located through its own problem's matbeg, so two matrices with different gaps
  // between the columns still agree. The counts are compared first, which makes the length valid
  // for both sides, and the loop stops at the first column that differs.
  bool matrix = true;
  for (int j = 0; j < n && matrix; ++j) {
    matrix = x->matcnt[j] == y->matcnt[j] && same_bits(x->matind + x->matbeg[j], y->matind + y->matbeg[j], x->matcnt[j]) &&
             same_bits(x->matval + x->matbeg[j], y->matval + y->matbeg[j], x->matcnt[j]);
  }
  EXPECT_TRUE(matrix) << what << ": matrix";
  EXPECT_EQ(std::memcmp(&x->objoffset, &y->objoffset, sizeof(double)), 0) << what << ": offset";
  EXPECT_TRUE(same_names(x->colname, y->colname, n)) << what << ": column names";
  EXPECT_TRUE(same_names(x->rowname, y->rowname, m)) << what << ": row names";
  // A missing objective name is compared as "-", since a std::string cannot be built from a null
  // pointer. A missing name therefore differs from an empty one.
  EXPECT_EQ(std::string(x->objname ? x->objname : "-"), std::string(y->objname ? y->objname : "-")) << what;
  EXPECT_EQ(!x->sos, !y->sos) << what;
  if (x->sos && y->sos) {
    const SosSetStore *s = x->sos, *t = y->sos;
    ASSERT_EQ(s->count, t->count) << what;
    EXPECT_TRUE(same_bits(s->types, t->types, s->count)) << what;
    // begins has one entry more than there are sets, and its last entry is the total number of
    // members. Two sets of two members give 0, 2, 4, so 4 members and 4 weights are compared
    // below.
    EXPECT_TRUE(same_bits(s->begins, t->begins, s->count + 1)) << what;
    EXPECT_TRUE(same_bits(s->members, t->members, s->begins[s->count])) << what;
    EXPECT_TRUE(same_bits(s->weights, t->weights, s->begins[s->count])) << what;
    EXPECT_EQ(!s->names, !t->names) << what;
    if (s->names && t->names) {
      EXPECT_TRUE(same_names(s->names->names, t->names->names, s->count)) << what;
    }
  }
}

// Tests create this as a local object, often one per loop round, so every round has its own
// environment, message lists and directory and cannot see parameters or warnings of the round
// before.
struct Sav : vtest::FileSession {
  vtest::TempDir dir;
  std::string path(const std::string &name) const { return dir.file(name); }
  // Creates a problem with no rows and columns. The caller owns the handle and has to release it
  // with VRNfreeprob before the session goes away.
  VRNLPptr fresh(const char *name = "m") {
    int st = -1;
    VRNLPptr p = VRNcreateprob(env, &st, name);
    EXPECT_EQ(st, 0);
    return p;
  }
  // Reads an image (SAV by its probe) into p.
  int read_bytes(VRNLPptr p, const std::string &bytes, const char *type = "SAV") {
    // The image comes from memory; "image.sav" is only the name handed to the reader, and no such
    // file is created. The type is "SAV" unless the caller gives another.
    return VRNEreadcopyprob(env, p, "image.sav", bytes.data(), static_cast<VRNLONG>(bytes.size()), type);
  }
  // Writes over the same w.sav on every call and returns its content as a string, so results of
  // earlier calls stay valid for comparison.
  std::string write_bytes(VRNLPptr p) {
    std::string f = path("w.sav");
    EXPECT_EQ(VRNsavwrite(env, p, f.c_str()), 0) << vtest::FileSession::all(errors);
    return slurp(f);
  }
};

// The parameter is a path as shared_model_files returns it, set name first.
class SharedModel : public ::testing::TestWithParam<std::string> {};

// Writes model a, reads the image into b, compares the two models, then writes b. The equal bytes
// show that the reader lost nothing the writer looks at; the comparison of the models shows that
// the data did not change in the same way on both sides.
TEST_P(SharedModel, RewriteGivesTheSameBytesAndTheSameModel) {
  Sav s;
  VRNLPptr a = s.fresh();
  // A model the MPS reader of this build refuses (quadratic data, the cone
  // and extension sections not built yet, repeated rows) has nothing to save.
  if (int st = VRNreadcopyprob(s.env, a, vtest::shared_model(GetParam()).c_str(), nullptr)) {
    // GTEST_SKIP returns from the test at once, so the problem has to be freed before it.
    VRNfreeprob(s.env, &a);
    GTEST_SKIP() << "not read by the MPS reader: " << st;
  }
  const std::string first = s.write_bytes(a);
  VRNLPptr b = s.fresh();
  ASSERT_EQ(s.read_bytes(b, first), 0) << vtest::FileSession::all(s.errors);
  expect_same_model(P(a), P(b), GetParam());
  // The strings are compared inside EXPECT_TRUE, so a failure prints the model name and not two
  // binary files.
  EXPECT_TRUE(first == s.write_bytes(b)) << GetParam() << ": the second write differs";
  VRNfreeprob(s.env, &a);
  VRNfreeprob(s.env, &b);
}

// The directories are searched when the test suite is set up, so the set of tests depends on the
// model files present at that time.
INSTANTIATE_TEST_SUITE_P(Sav, SharedModel, ::testing::ValuesIn(shared_model_files()),
                         [](const ::testing::TestParamInfo<std::string> &i) {
                           // Test names may hold only letters, digits and underscores:
                           // "netlib/afiro.mps.gz" becomes "netlib_afiro_mps_gz". Two files that
                           // differ only in punctuation would give the same name, which gtest does
                           // not accept.
                           std::string n = i.param;
                           for (char &c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Three columns and three rows that touch each part of the format: x is integer through the
// markers, r1 is a range row (right-hand side 4, range 2, so from 2 to 4), z has no lower bound,
// the right-hand side on cost gives an objective offset, and the second SOS has no name of its
// own. kNoSos is cut from this text at "SOS\n", so the section has to stay the last one before
// ENDATA.
const std::string kSmall =
    "NAME          small\nROWS\n N  cost\n L  r1\n G  r2\n E  r3\nCOLUMNS\n"
    "    MARKER                 'MARKER'                 'INTORG'\n"
    "    x  cost  1  r1  1\n    x  r2  2\n"
    "    MARKER                 'MARKER'                 'INTEND'\n"
    "    y  cost  -2.5  r1  1\n    y  r3  1\n    z  cost  0.1  r2  1\n    z  r3  -1\n"
    "RHS\n    rhs  cost  -3.25  r1  4\n    rhs  r2  1  r3  0.5\nRANGES\n    rng  r1  2\n"
    "BOUNDS\n UP bnd x 3\n MI bnd z\n UP bnd y 7.5\nSOS\n S1 s1\n    x  1\n    y  2\n S2\n    y  1\n    z  3\nENDATA\n";

TEST(SavFile, SmallModelWithEveryPartAndTheSectionsItHolds) {
  Sav s;
  spill(s.path("small.mps"), kSmall);
  VRNLPptr a = s.read_as_m(s.path("small.mps"));
  const std::string bytes = s.write_bytes(a);
  // Frame, header and the sections [3], [4], [5] (SOS) and [25], in order.
  ASSERT_GE(bytes.size(), 4u);
  // 0x61 is 01 1 00001 in bits: class application, constructed, tag 1. This is the frame that
  // holds all the other sections.
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x61);
  // The two negations amount to requiring that the text is not found. The format name is stored
  // one character per element, with identifier and length octets between the characters, so it
  // never stands in the file as one run of bytes.
  EXPECT_NE(bytes.find("VIRNO binary SAV file") == std::string::npos, false);
  VRNLPptr b = s.fresh();
  // Cleared after the MPS read and the write, so the check for no warnings below covers the SAV
  // read alone.
  s.warnings.clear();
  ASSERT_EQ(s.read_bytes(b, bytes), 0) << vtest::FileSession::all(s.errors);
  expect_same_model(P(a), P(b), "small");
  EXPECT_TRUE(P(b)->data->sos);
  // Makes sure that the offset comparison in expect_same_model was made on a value that is really
  // there; two zero offsets would agree without proving anything.
  EXPECT_NE(P(b)->data->objoffset, 0.0);
  EXPECT_TRUE(s.warnings.empty()) << vtest::FileSession::all(s.warnings);
  VRNfreeprob(s.env, &a);
  VRNfreeprob(s.env, &b);
}

// The MIP starts of a problem are saved with their entries, effort levels
// (a rebuilt start's -1 comes back as 0) and names, and read back into the
// real store of the fresh problem.
TEST(SavFile, MipStartsRoundTrip) {
  Sav s;
  spill(s.path("small.mps"), kSmall);
  VRNLPptr a = s.read_as_m(s.path("small.mps"));
  const int n = VRNgetnumcols(s.env, a);
  ASSERT_GE(n, 2);
  // Start 0 owns entries 0 and 1, start 1 owns entry 2. The first start names the last column
  // before column 0 on purpose, so that the order after the round trip can be told from the order
  // given.
  const int beg[] = {0, 2};
  const int ind[] = {n - 1, 0, 1};
  const double val[] = {1.5, -2.0, 0.25};
  const int effort[] = {2, 5};
  const char *names[] = {"alpha", nullptr};
  ASSERT_EQ(VRNaddmipstarts(s.env, a, 2, 3, beg, ind, val, effort, names), 0);
  // Puts -1 into the store directly, over the level 5 given above, to get the state of a rebuilt
  // start. This has to happen before the write.
  mip_set_start_effort_level(mip_start_store(P(a)), 1, -1);
  // The starts are written only while this switch is on; without it b would have no starts to
  // check.
  reinterpret_cast<Environment *>(s.env)->mip_params->save_starts = 1;
  VRNLPptr b = s.fresh();
  ASSERT_EQ(s.read_bytes(b, s.write_bytes(a)), 0) << vtest::FileSession::all(s.errors);
  ASSERT_EQ(VRNgetnummipstarts(s.env, b), 2);
  int nz = 0, got_beg[2] = {}, got_ind[3] = {}, got_eff[2] = {}, surplus = 0;
  double got_val[3] = {};
  // Asks for starts 0 to 1 with room for 3 entries, exactly the number that was added.
  ASSERT_EQ(VRNgetmipstarts(s.env, b, &nz, got_beg, got_ind, got_val, got_eff, 3, &surplus, 0, 1), 0);
  EXPECT_EQ(nz, 3);
  EXPECT_EQ(got_beg[1], 2);
  // The entries come back in column order: given as (n-1, 1.5), (0, -2.0), they are read as (0,
  // -2.0), (n-1, 1.5). Each value has moved along with its column.
  EXPECT_EQ(got_ind[0], 0);
  EXPECT_EQ(got_ind[1], n - 1);
  EXPECT_EQ(got_val[0], -2.0);
  EXPECT_EQ(got_val[1], 1.5);
  EXPECT_EQ(got_val[2], 0.25);
  EXPECT_EQ(got_eff[0], 2);
  EXPECT_EQ(got_eff[1], 0);
  EXPECT_EQ(mip_start_effort_level(mip_start_store(P(b)), 1), 0) << "a -1 read back becomes 0";
  char *p = nullptr;
  char store[32];
  int sur = 0;
  ASSERT_EQ(VRNgetmipstartname(s.env, b, &p, store, sizeof store, &sur, 0, 0), 0);
  EXPECT_STREQ(p, "alpha");
  ASSERT_EQ(VRNgetmipstartname(s.env, b, &p, store, sizeof store, &sur, 1, 1), 0);
  // The second start was added with a null name and answers with "m2", a name made from its
  // position counted from one.
  EXPECT_STREQ(p, "m2");
  VRNfreeprob(s.env, &a);
  VRNfreeprob(s.env, &b);
}

// Takes one plain SAV image as the reference and checks that each other way of writing leads back
// to it: the compressed files through a read and a second write, the file typed by its extension
// and the memory device byte for byte.
TEST(SavFile, WritersByTypeDeviceAndCompression) {
  Sav s;
  spill(s.path("small.mps"), kSmall);
  VRNLPptr a = s.read_as_m(s.path("small.mps"));
  const std::string plain = s.write_bytes(a);
  // The reads get no type, so the reader has to work out both the compression and the format
  // itself. The files differ, but the problem read from each one must write the plain bytes again.
  for (const char *name : {"c.sav.gz", "c.sav.bz2", "c.sav"}) {
    ASSERT_EQ(VRNwriteprob(s.env, a, s.path(name).c_str(), "SAV"), 0) << name;
    VRNLPptr b = s.fresh();
    ASSERT_EQ(VRNreadcopyprob(s.env, b, s.path(name).c_str(), nullptr), 0) << name << vtest::FileSession::all(s.errors);
    expect_same_model(P(a), P(b), name);
    EXPECT_TRUE(plain == s.write_bytes(b)) << name;
    VRNfreeprob(s.env, &b);
  }
  // By extension, and through a memory device.
  ASSERT_EQ(VRNwriteprob(s.env, a, s.path("e.sav").c_str(), nullptr), 0);
  EXPECT_TRUE(slurp(s.path("e.sav")) == plain);
  vrniodevice *dev = nullptr;
  ASSERT_EQ(VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev), 0);
  ASSERT_EQ(VRNEwriteprobdev(s.env, a, "d.sav", dev, "SAV"), 0);
  // The bytes are copied into a string before the device is closed, because the pointer belongs to
  // the device.
  std::string mem(static_cast<const char *>(VRNEiodeviceMemoryData(dev)),
                  static_cast<size_t>(VRNEiodeviceMemoryLength(dev)));
  VRNEiodeviceClose(&dev);
  EXPECT_TRUE(mem == plain);
  // A name that cannot be opened, the empty one included.
  EXPECT_EQ(VRNsavwrite(s.env, a, ""), VRNERR_FAIL_OPEN_WRITE);
  EXPECT_EQ(VRNsavwrite(s.env, a, s.path("no/such/dir/x.sav").c_str()), VRNERR_FAIL_OPEN_WRITE);
  VRNfreeprob(s.env, &a);
}

// Writes through a device of its own that accepts all data and fails only when it is flushed. The
// writer must therefore look at the result of the flush and must not report success because every
// write went well.
TEST(SavFile, AFailingFinalFlushGives1562) {
  Sav s;
  spill(s.path("small.mps"), kSmall);
  VRNLPptr a = s.read_as_m(s.path("small.mps"));
  struct Sink {
    // Has to stay the first member: the write callback gets a pointer to the device and casts it
    // back to the Sink around it, which works only while both have the same address.
    vrniodevice dev;
    std::string bytes;
  } sink{};
  sink.dev.vrniodev_eof = [](vrniodevice *) { return 0; };
  sink.dev.vrniodev_error = [](vrniodevice *) { return 0; };
  sink.dev.vrniodev_flush = [](vrniodevice *) { return 1; };  // every flush fails
  sink.dev.vrniodev_close = [](vrniodevice *) { return 0; };
  // Returns the full length, so no write counts as short and the flush is the one thing left that
  // can fail.
  sink.dev.vrniodev_write = [](const void *data, size_t len, vrniodevice *d) {
    reinterpret_cast<Sink *>(d)->bytes.append(static_cast<const char *>(data), len);
    return len;
  };
  EXPECT_EQ(VRNEwriteprobdev(s.env, a, "f.sav", &sink.dev, "SAV"), VRNERR_SAV_FILE_WRITE);
  VRNfreeprob(s.env, &a);
}

// Solves a model, saves it with its basis and reads it into a fresh problem. The second solve has
// to start from the loaded basis. The later part turns the advanced start off and looks at both
// sides: the writer leaves the statuses out, the reader still loads statuses it finds.
TEST(SavFile, BasisIsSavedWithTheAdvancedStartAndResolvesWithoutIterations) {
  for (const char *model :
       {"netlib/afiro.mps.gz", "netlib/sc50a.mps.gz", "netlib/adlittle.mps.gz", "netlib/boeing1.mps.gz"}) {
    Sav s;
    VRNLPptr a = s.read_as_m(vtest::shared_model(model));
    ASSERT_EQ(VRNdualopt(s.env, a), 0);
    double obj = 0;
    ASSERT_EQ(VRNgetobjval(s.env, a, &obj), 0);
    const std::string with = s.write_bytes(a);
    VRNLPptr b = s.fresh();
    ASSERT_EQ(s.read_bytes(b, with), 0);
    EXPECT_EQ(vtest::FileSession::all(s.warnings), "Warning:  File contains basis.  Basis is loaded.\n") << model;
    // The solved problem was scaled: its data are written unscaled.
    VRNLPptr u = s.read_as_m(vtest::shared_model(model));
    expect_same_model(P(u), P(b), model);
    ASSERT_EQ(VRNdualopt(s.env, b), 0);
    // No iterations means that the loaded basis is used and is already optimal. A basis that was
    // only stored, or loaded with wrong statuses, would need pivots.
    EXPECT_EQ(VRNgetitcnt(s.env, b), 0) << model;
    double obj2 = 1;
    ASSERT_EQ(VRNgetobjval(s.env, b, &obj2), 0);
    // The tolerance grows with the size of the objective: for an objective of 999 it is 1e-6, and
    // near zero it stays at 1e-9.
    EXPECT_NEAR(obj2, obj, 1e-9 * (1 + std::fabs(obj)));
    // Without the advanced start the basis section is empty and nothing is said.
    s.warnings.clear();
    // The parameter belongs to the environment and stays 0 for the rest of this round, for the
    // write of a as well as for both reads into c. The next model starts with a new session.
    ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_ADVIND, 0), 0);
    const std::string without = s.write_bytes(a);
    EXPECT_LT(without.size(), with.size());
    VRNLPptr c = s.fresh();
    ASSERT_EQ(s.read_bytes(c, without), 0);
    // An empty basis section is not reported, so this also shows that the write left the statuses
    // out and did not just shorten them.
    EXPECT_TRUE(s.warnings.empty());
    // With the statuses in the file and the parameter off: loaded, and said so.
    ASSERT_EQ(s.read_bytes(c, with), 0);
    EXPECT_EQ(vtest::FileSession::all(s.warnings),
              "Warning:  File contains basis.  Basis is loaded.\nWarning:  Advanced indicator is not set.\n");
    for (VRNLPptr *p : {&a, &b, &c, &u}) VRNfreeprob(s.env, p);
  }
}

// Scaling changes the stored coefficients, so the writer has to undo it. The scaled problem must
// give the very bytes of the same model read again and never scaled, which also requires that
// unscaling is exact in every bit.
TEST(SavFile, AScaledProblemIsWrittenUnscaled) {
  for (const char *model : {"netlib/israel.mps.gz", "netlib/boeing1.mps.gz", "netlib/scfxm1.mps.gz"}) {
    Sav s;
    VRNLPptr a = s.read_as_m(vtest::shared_model(model));
    lp_scale_problem(reinterpret_cast<Environment *>(s.env), P(a), 0);
    // A model on which scaling does nothing would pass the rest without testing it, so the test
    // stops here if the problem is not marked as scaled.
    ASSERT_TRUE(lp_is_scaled(P(a))) << model << " needs scaling";
    const std::string scaled = s.write_bytes(a);
    VRNLPptr u = s.read_as_m(vtest::shared_model(model));
    EXPECT_TRUE(scaled == s.write_bytes(u)) << model << ": the same bytes as the unscaled problem";
    VRNLPptr b = s.fresh();
    ASSERT_EQ(s.read_bytes(b, scaled), 0);
    expect_same_model(P(u), P(b), model);
    for (VRNLPptr *p : {&a, &b, &u}) VRNfreeprob(s.env, p);
  }
}

// Presolves a model, writes its reduced form and reads that as a problem of its own. Solving it
// without presolve has to give the optimum of the original model, which holds only if the
// objective offset of the removed parts travels in the file.
TEST(SavFile, PresolvedProblemReadsBackAsTheReducedProblemAndSolvesToTheOptimum) {
  for (const char *name : {"afiro", "sc50a", "adlittle", "blend", "share2b", "scagr7", "stocfor1", "israel"}) {
    Sav s;
    VRNsetintparam(s.env, VRN_PARAM_SIMDISPLAY, 0);
    VRNLPptr lp = vtest::read_netlib(s.env, name);
    ASSERT_TRUE(lp) << name;
    ASSERT_EQ(VRNpresolve(s.env, lp, VRN_ALG_DUAL), 0) << name;
    // The reduced problem is only looked at and belongs to lp: it is not freed here, and it must
    // not be used after lp is freed.
    VRNCLPptr red = nullptr;
    ASSERT_EQ(VRNgetredlp(s.env, lp, &red), 0);
    ASSERT_TRUE(red) << name;
    EXPECT_LT(VRNgetnumrows(s.env, red), VRNgetnumrows(s.env, lp)) << name << ": presolve reduces";
    const std::string file = s.path(std::string(name) + ".sav");
    // Starts with -1, so that a call that leaves the offset unset does not pass for one that
    // returned 0.
    double off = -1;
    ASSERT_EQ(VRNpreslvwrite(s.env, lp, file.c_str(), &off), 0) << name;
    VRNLPptr back = s.fresh();
    ASSERT_EQ(VRNreadcopyprob(s.env, back, file.c_str(), nullptr), 0) << name;
    expect_same_model(P(const_cast<VRNLPptr>(red)), P(back), name);
    EXPECT_EQ(P(back)->data->objoffset, off) << name << ": the offset returned is the one in the file";
    // Presolve is turned off only after VRNpreslvwrite is done, so that the reduced problem is
    // solved just as it stands in the file.
    VRNsetintparam(s.env, VRN_PARAM_PREIND, 0);
    ASSERT_EQ(VRNdualopt(s.env, back), 0) << name;
    double z = 0;
    ASSERT_EQ(VRNgetobjval(s.env, back, &z), 0);
    // z already contains the offset, since it was read into the problem; nothing is added to it
    // before the comparison with the known optimum.
    EXPECT_TRUE(vtest::near_optimum(z, vtest::netlib_optimum(name))) << name << ": " << z << " offset " << off;
    VRNfreeprob(s.env, &back);
    VRNfreeprob(s.env, &lp);
  }
}

// ---------------------------------------------------------------------------
// A small tree of BER elements (definite lengths), to build files the writer
// never makes.

struct Node {
  // Class bits of the identifier: 0 is universal (INTEGER, REAL, SEQUENCE), 1 is application, the
  // class of the SAV sections.
  uint8_t cls = 0;
  bool cons = false;
  uint32_t tag = 0;
  std::string content;      // primitive
  std::vector<Node> kids;   // constructed
};

// Appends each element found from at up to end to out and returns the position behind the last
// one. It reads the octets without checking them against the end of the string, so it is meant for
// complete files such as the writer produces, not for the damaged ones.
size_t parse(const std::string &b, size_t at, size_t end, std::vector<Node> *out) {
  while (at < end) {
    Node n;
    uint8_t f = static_cast<uint8_t>(b[at++]);
    // The identifier octet splits into two class bits, one constructed bit and five tag bits: 0x61
    // gives class 1, constructed, tag 1.
    n.cls = f >> 6;
    n.cons = f & 0x20;
    n.tag = f & 0x1F;
    // Tag 31 announces that the real tag follows in groups of seven bits, highest first, where a
    // set top bit means that another group follows. Octets 0x87 0x68 give 7 * 128 + 104 = 1000.
    if (n.tag == 31) {
      n.tag = 0;
      uint8_t o;
      do {
        o = static_cast<uint8_t>(b[at++]);
        n.tag = n.tag << 7 | (o & 0x7F);
      } while (o & 0x80);
    }
    uint8_t l = static_cast<uint8_t>(b[at++]);
    // Passing p + 1 as the end makes the inner call read exactly one element, because any element
    // is at least two octets long and so moves past that end. After each one the loop looks for
    // the two zero octets that close this element, and at then skips them. Contents closed inside
    // a nested element are used up by the inner call.
    if (l == 0x80) {  // indefinite: up to the matching end-of-contents
      std::vector<Node> kids;
      size_t p = at;
      while (!(b[p] == 0 && b[p + 1] == 0)) p = parse(b, p, p + 1, &kids);
      n.kids = kids;
      at = p + 2;
    } else {
      size_t len = l;
      // In the long form the low seven bits give the number of length octets that follow, highest
      // first: 0x82 0x01 0x2C is a length of 1 * 256 + 44 = 300.
      if (l > 0x80) {
        len = 0;
        for (int k = 0; k < (l & 0x7F); ++k) len = len << 8 | static_cast<uint8_t>(b[at++]);
      }
      if (n.cons)
        parse(b, at, at + len, &n.kids);
      else
        n.content = b.substr(at, len);
      // Moves past the content in both cases; the position returned by the inner parse is not
      // needed, since the length is known.
      at += len;
    }
    out->push_back(n);
    if (end <= at) break;
  }
  return at;
}

// The reverse of the length part of parse, in the shortest form: 127 is the single octet 0x7F, 128
// becomes 0x81 0x80 and 300 becomes 0x82 0x01 0x2C. The shortest form matters, as the rebuilt file
// has to match the writer's bytes.
std::string length_octets(size_t n) {
  std::string s;
  if (n < 128) return std::string(1, static_cast<char>(n));
  std::string v;
  while (n) {
    v.insert(v.begin(), static_cast<char>(n & 0xFF));
    n >>= 8;
  }
  return std::string(1, static_cast<char>(0x80 + v.size())) + v;
}

// Builds the body first and the length from it, so an edit deep in the tree corrects the lengths
// of all the elements around it. Edited files are therefore well framed, and the reader sees just
// the change that was made. Elements always get definite lengths, whatever form they were read
// from.
std::string serialize(const Node &n) {
  std::string id(1, static_cast<char>(n.cls << 6 | (n.cons ? 0x20 : 0) | (n.tag < 31 ? n.tag : 31)));
  if (n.tag >= 31) {
    std::string g;
    // Builds the groups from the last to the first. The first group made is the final octet and
    // stays without the top bit; each one put before it gets 0x80. Tag 1000 gives 0x68 and then
    // 0x87 in front of it.
    for (uint32_t t = n.tag; t; t >>= 7) g.insert(g.begin(), static_cast<char>((t & 0x7F) | (g.empty() ? 0 : 0x80)));
    id += g;
  }
  std::string body = n.content;
  if (n.cons)
    for (const Node &k : n.kids) body += serialize(k);
  return id + length_octets(body.size()) + body;
}

Node parse_file(const std::string &bytes) {
  std::vector<Node> top;
  parse(bytes, 0, bytes.size(), &top);
  // A SAV file is one frame, so only the first element is returned; at() throws if there is none.
  return top.at(0);
}

// Writes one content octet, so v has to lie between -128 and 127: 100 is 0x64 and -1 is 0xFF.
// Larger values are made by setting content by hand.
Node integer(int v) {
  Node n;
  n.tag = 2;
  n.content = std::string(1, static_cast<char>(v));
  return n;
}

// Wraps the children in a constructed element of the application class, the form of the sections
// and of the records inside them.
Node application(uint32_t tag, std::vector<Node> kids) {
  Node n;
  n.cls = 1;
  n.cons = true;
  n.tag = tag;
  n.kids = std::move(kids);
  return n;
}

// Looks only at the direct children and returns the first match, or null. The pointer leads into
// frame.kids, so edits through it change the frame, and it is no longer valid once an element is
// inserted into or erased from that vector.
Node *find(Node &frame, uint32_t tag) {
  for (Node &k : frame.kids)
    if (k.cls == 1 && k.tag == tag) return &k;
  return nullptr;
}

// Each case edits a copy of one good file, and the result is read into an empty problem. Status
// and complete warning text are compared; a refused file must also leave the problem without
// columns.
TEST(SavFile, AdditionalDataHeaderChecksAndOtherAreas) {
  Sav s;
  spill(s.path("small.mps"), kSmall);
  VRNLPptr a = s.read_as_m(s.path("small.mps"));
  const std::string bytes = s.write_bytes(a);
  const Node frame = parse_file(bytes);
  // Every case relies on parse and serialize being exact inverses on this file. If they were not,
  // a failure below could come from the test's own tree and not from the edit.
  ASSERT_EQ(serialize(frame), bytes) << "the test's own tree rebuilds the file";
  struct Case {
    const char *what;
    std::function<void(Node &)> edit;
    int status;
    std::string warnings;
    const char *error = nullptr;  // part of the error text, when one is printed
  };
  const std::string general = "Warning: Additional data in SAV file ignored.\n";
  // A quadratic section [6] holding one constraint [18] on x0 and the pair
  // (x1, x of the given column), its coefficients 0, sense L.
  auto quadratic_constraint = [](int column) {
    // The column is captured by value, because the function is called only later in the loop, long
    // after this lambda has returned.
    return std::function<void(Node &)>([column](Node &f) {
      // Class 0 with tag 16 is a SEQUENCE, the form in which arrays are stored; one() wraps a
      // single item as an array of length 1.
      Node seq;
      seq.cons = true;
      seq.tag = 16;
      auto one = [&](Node item) {
        Node s2 = seq;
        s2.kids.push_back(item);
        return s2;
      };
      // Tag 9 is a REAL, and a REAL without content octets is the value 0.
      const Node zero{0, false, 9, "", {}};
      Node linear = application(8, {integer(1), one(integer(0)), one(zero)});
      Node quad = application(9, {integer(1), one(integer(1)), one(integer(column)), one(zero)});
      Node c = application(18, {linear, quad, Node{0, false, 12, "L", {}}, zero});
      // The last child is the basis section [25], so inserting before the end puts [6] where the
      // sections stay in ascending order. Placed behind the basis it would count as additional
      // data.
      f.kids.insert(f.kids.end() - 1, application(6, {application(17, {integer(1), one(c)})}));
    });
  };
  // The edits reach fields by their position: in the LP section [4], child 0 is the number of
  // columns and child 1 the number of rows. Unknown extra elements give status 0 and warnings, a
  // wrong header gives VRNERR_NOT_SAV_FILE, counts and indices that contradict the data give
  // VRNERR_SAV_FILE_DATA, and a number that cannot be taken over gives VRNERR_SAV_FILE_VALUE. The
  // five octets 01 00 00 00 00, for example, are 2^32 and do not fit a 32-bit count.
  const Case cases[] = {
      {"an extra element after the last section", [](Node &f) { f.kids.push_back(integer(5)); }, 0, general},
      {"an extra INTEGER at the end of the LP data", [](Node &f) { find(f, 4)->kids.push_back(integer(5)); }, 0,
       general + "Warning: - additional LP data ignored.\n"},
      {"an extra INTEGER in the objective name", [](Node &f) { find(f, 3)->kids.push_back(integer(1)); }, 0,
       general + "Warning: - additional names ignored\n"},
      {"an unknown section before the basis", [](Node &f) { f.kids.insert(f.kids.end() - 1, application(28, {})); },
       0, general},
      {"a format name that differs in one character",
       [](Node &f) {
         // Reaches the list of single characters of the format name in the header [2]; changing
         // its first element is enough for the file to be refused.
         Node &chars = find(f, 2)->kids[1].kids[1];
         chars.kids[0].content = "W";
       },
       VRNERR_NOT_SAV_FILE, ""},
      {"version 0", [](Node &f) { find(f, 2)->kids[0] = integer(0); }, VRNERR_NOT_SAV_FILE, ""},
      {"no LP section", [](Node &f) { f.kids.erase(f.kids.begin() + 2); }, VRNERR_SAV_FILE_DATA, ""},
      {"more columns than stored columns", [](Node &f) { find(f, 4)->kids[0] = integer(9); }, VRNERR_SAV_FILE_DATA,
       ""},
      {"a negative row count", [](Node &f) { find(f, 4)->kids[1] = integer(-1); }, VRNERR_SAV_FILE_DATA, ""},
      {"a row index beyond the rows",
       [](Node &f) { find(f, 4)->kids[11].kids[0] = integer(100); }, VRNERR_SAV_FILE_DATA, ""},
      {"counts far beyond the data",
       [](Node &f) {
         Node *lp = find(f, 4);
         // The four octets 7F FF FF FF are 2147483647, the largest 32-bit count. It passes as a
         // number, so the reader has to compare it with the data that follow before it relies on
         // it.
         Node big = integer(0);
         big.content = std::string("\x7F\xFF\xFF\xFF", 4);
         lp->kids[0] = lp->kids[3] = lp->kids[5] = big;
       },
       VRNERR_SAV_FILE_DATA, ""},
      {"a column count that does not fit 32 bits",
       [](Node &f) { find(f, 4)->kids[13].kids[0].content = std::string("\x01\x00\x00\x00\x00", 5); },
       VRNERR_SAV_FILE_VALUE, ""},
      {"an objective coefficient in decimal form",
       [](Node &f) { find(f, 4)->kids[6].kids[0].content = std::string("\x01\x31", 2); }, VRNERR_SAV_FILE_VALUE,
       ""},
      {"a column beyond the stored slots", [](Node &f) { find(f, 4)->kids[12].kids[2] = integer(100); },
       VRNERR_SAV_FILE_DATA, ""},
      {"a bad row sense", [](Node &f) { find(f, 4)->kids[14].kids[0].content = "Q"; }, VRNERR_SAV_FILE_DATA, ""},
      {"a column name list one short",
       [](Node &f) {
         Node *lp = find(f, 4);
         // Takes the last name out of each name list [23] but leaves the count stored beside it,
         // so count and list disagree by one.
         for (Node &k : lp->kids)
           if (k.cls == 1 && k.tag == 23) k.kids[2].kids.pop_back();
       },
       VRNERR_SAV_FILE_DATA, ""},
      {"a quadratic objective",
       [](Node &f) {
         Node q = application(21, {integer(0), Node{0, false, 1, std::string(1, '\0'), {}}, integer(3)});
         Node seq;
         seq.cons = true;
         seq.tag = 16;
         q.kids.push_back(seq);
         q.kids.push_back(seq);
         q.kids.push_back(seq);
         Node vals = seq;
         q.kids.push_back(vals);
         // The first count becomes 3, to match the three zeros that are put into the last array.
         // They are added through q.kids.back(), because push_back stored a copy and a change to
         // vals would no longer reach q.
         q.kids[0] = integer(3);
         for (int k = 0; k < 3; ++k) q.kids.back().kids.push_back(Node{0, false, 9, "", {}});
         f.kids.insert(f.kids.end() - 1, application(6, {q}));
       },
       0, ""},
      {"a quadratic constraint (it loads)", quadratic_constraint(1), 0, ""},
      {"a quadratic constraint on a column beyond the columns", quadratic_constraint(40), VRNERR_SAV_FILE_DATA, ""},
      {"a quadratic objective with a count beyond its data",
       [](Node &f) {
         // Both counts say 100 while all four arrays are empty, so the reader has to notice it
         // before it takes the first item.
         Node q = application(21, {integer(100), Node{0, false, 1, std::string(1, '\0'), {}}, integer(100)});
         Node seq;
         seq.cons = true;
         seq.tag = 16;
         for (int k = 0; k < 4; ++k) q.kids.push_back(seq);
         f.kids.insert(f.kids.end() - 1, application(6, {q}));
       },
       VRNERR_SAV_FILE_DATA, ""},
      {"user cuts in the MIP section (they load)",
       [](Node &f) {
         Node seq;
         seq.cons = true;
         seq.tag = 16;
         auto one = [&](Node item) {
           Node s2 = seq;
           s2.kids.push_back(item);
           return s2;
         };
         // One row with one nonzero: every array holds a single item, in agreement with the two
         // counts in front.
         Node rows = application(11, {integer(1), integer(1), one(integer(0)), one(integer(0)),
                                      one(Node{0, false, 9, "", {}}), one(Node{0, false, 12, "L", {}}),
                                      one(Node{0, false, 9, "", {}})});
         // Goes in front of the sets the section already holds, because the writer's order inside
         // [5] is [13], [14], [12], [27].
         find(f, 5)->kids.insert(find(f, 5)->kids.begin(), application(13, {rows}));
       },
       0, ""},
      {"a MIP start in the MIP section (it loads)",
       [](Node &f) {
         Node seq;
         seq.cons = true;
         seq.tag = 16;
         Node ints = seq, reals = seq;
         ints.kids.push_back(integer(0));
         reals.kids.push_back(Node{0, false, 9, "", {}});
         // A start is a sparse vector [8] (count, columns, values), the same record as the linear
         // part of a quadratic constraint, followed by its effort level. The starts [27] go behind
         // the sets.
         Node start = application(26, {application(8, {integer(1), ints, reals}), integer(0)});
         Node starts = seq;
         starts.kids.push_back(start);
         find(f, 5)->kids.push_back(application(27, {integer(1), starts}));
       },
       0, ""},
      {"a MIP start count beyond its items",
       [](Node &f) {
         Node seq;
         seq.cons = true;
         seq.tag = 16;
         // Announces 100 starts but holds an empty list.
         find(f, 5)->kids.push_back(application(27, {integer(100), seq}));
       },
       VRNERR_SAV_FILE_DATA, ""},
      {"a piecewise-linear constraint",
       [](Node &f) {
         Node seq;
         seq.cons = true;
         seq.tag = 16;
         Node x = seq;
         x.kids.push_back(Node{0, false, 9, "", {}});
         // One breakpoint at (0, 0) with both outer slopes 0, tying columns 0 and 1.
         Node item = application(29, {integer(0), integer(1), Node{0, false, 9, "", {}}, Node{0, false, 9, "", {}},
                                      integer(1), x, x});
         Node items = seq;
         items.kids.push_back(item);
         // Placed behind the basis, unlike the other sections: [30] is the one that follows [25].
         f.kids.push_back(application(30, {integer(1), items}));
       },
       0, ""},
      {"an indicator section", [](Node &f) {
         // The two counts, one indicator and one nonzero; each array below therefore has length 1.
         std::vector<Node> k = {integer(1), integer(1)};
         Node seq;
         seq.cons = true;
         seq.tag = 16;
         auto one = [&](Node item) {
           Node s2 = seq;
           s2.kids.push_back(item);
           return s2;
         };
         k.push_back(one(integer(0)));                            // indicator column
         k.push_back(one(integer(1)));                            // type
         k.push_back(one(Node{0, false, 9, "", {}}));             // rhs
         k.push_back(one(Node{0, false, 12, "L", {}}));           // sense
         k.push_back(one(integer(0)));                            // begin
         k.push_back(one(integer(1)));                            // end
         k.push_back(one(integer(1)));                            // column
         k.push_back(one(Node{0, false, 9, "", {}}));             // coefficient
         f.kids.insert(f.kids.end() - 1, application(7, k));
       },
       0, ""},
  };
  for (const Case &c : cases) {
    // A new copy for every case, so that the edits do not add up.
    Node f = frame;
    c.edit(f);
    s.warnings.clear();
    s.errors.clear();
    VRNLPptr b = s.fresh();
    EXPECT_EQ(s.read_bytes(b, serialize(f)), c.status) << c.what << vtest::FileSession::all(s.errors);
    EXPECT_EQ(vtest::FileSession::all(s.warnings), c.warnings) << c.what;
    if (c.error) {
      EXPECT_NE(vtest::FileSession::all(s.errors).find(c.error), std::string::npos)
          << c.what << ": " << vtest::FileSession::all(s.errors);
    }
    if (c.status) {
      // The problem was empty before the read, so 0 columns means that nothing of the part that
      // had been read before the error was kept.
      EXPECT_EQ(VRNgetnumcols(s.env, b), 0) << c.what << ": the failed read loaded nothing";
    }
    VRNfreeprob(s.env, &b);
  }
  VRNfreeprob(s.env, &a);
}

// The MIP-side stores of a problem built by the test: named user cuts,
// unnamed lazy constraints, special ordered sets with or without names, an
// indicator of type 1 and a complemented one of type 3, a piecewise-linear
// constraint and two MIP starts.
struct MipFixture {
  bool sos_names;
  bool save_starts;
};

// Everything before the SOS section with a new ENDATA line. It is built from kSmall at start-up
// and so has to be defined after it in the same file.
const std::string kNoSos = kSmall.substr(0, kSmall.find("SOS\n")) + "ENDATA\n";

// Starts from the model without sets, so that the sets, like all the other stores, come from the
// calls below. It uses EXPECT and not ASSERT, because ASSERT cannot be used in a function that
// returns a value. The caller frees the problem.
VRNLPptr build_mip_fixture(Sav &s, const MipFixture &f) {
  spill(s.path("nosos.mps"), kNoSos);
  VRNLPptr a = s.read_as_m(s.path("nosos.mps"));
  // Columns x (integer), y, z and the binary w.
  const double zero = 0, one = 1;
  const char bin = 'B';
  const char *wname[] = {"w"};
  // Adds w as column 3 with objective 0 and bounds 0 and 1. The indicators below need a binary
  // column.
  EXPECT_EQ(VRNnewcols(s.env, a, 1, &zero, &zero, &one, &bin, wname), 0);
  const int x = 0, y = 1, z = 2, w = 3;
  {
    // Two cuts: x + y <= 5 from entries 0 and 1, and 2z - y >= -3 from entries 2 and 3.
    const double rhs[] = {5, -3};
    const char sense[] = {'L', 'G'};
    const int beg[] = {0, 2};
    const int ind[] = {x, y, z, y};
    const double val[] = {1, 1, 2, -1};
    const char *names[] = {"uc_a", "uc_b"};
    EXPECT_EQ(VRNaddusercuts(s.env, a, 2, 4, rhs, sense, beg, ind, val, names), 0);
  }
  {
    // x + 0.5z <= 4, without a name, so that a store without names is tested next to the named
    // cuts.
    const double rhs[] = {4};
    const char sense[] = {'L'};
    const int beg[] = {0};
    const int ind[] = {x, z};
    const double val[] = {1, 0.5};
    EXPECT_EQ(VRNaddlazyconstraints(s.env, a, 1, 2, rhs, sense, beg, ind, val, nullptr), 0);
  }
  {
    // A type 1 set of x and y and a type 2 set of y, z and w; y belongs to both.
    const char types[] = {'1', '2'};
    const int beg[] = {0, 2};
    const int ind[] = {x, y, y, z, w};
    const double wt[] = {1, 2, 1, 3, 4};
    const char *names[] = {"s_one", "s_two"};
    EXPECT_EQ(VRNaddsos(s.env, a, 2, 5, types, beg, ind, wt, f.sos_names ? names : nullptr), 0);
  }
  {
    const int ind[] = {y, z};
    const double val[] = {1, 1};
    EXPECT_EQ(VRNaddindconstr(s.env, a, w, 0, 2, 2.0, 'L', ind, val, "ind_a"), 0);
    const int ind2[] = {x, z};
    const double val2[] = {1, -1};
    // Uses the internal call, which takes the indicator type (3) as an argument next to the
    // complement flag (1).
    EXPECT_EQ(gc_add_indicator(reinterpret_cast<Environment *>(s.env), P(a), w, 1, 2, 'G', 1.0, ind2, val2, 3,
                               "ind_b"),
              0);
  }
  {
    // Breakpoints (-1, 0), (0, 1) and (2, 0.5), with slope -1 before the first and 0.25 after the
    // last.
    const double bx[] = {-1, 0, 2}, by[] = {0, 1, 0.5};
    EXPECT_EQ(VRNaddpwl(s.env, a, y, z, -1.0, 0.25, 3, bx, by, "pw"), 0);
  }
  {
    // The first start sets x = 2 and w = 1, the second only z = -0.75.
    const int beg[] = {0, 2};
    const int ind[] = {x, w, z};
    const double val[] = {2, 1, -0.75};
    const int effort[] = {VRN_MIPSTART_SOLVEMIP, VRN_MIPSTART_REPAIR};
    const char *names[] = {"first", "second"};
    EXPECT_EQ(VRNaddmipstarts(s.env, a, 2, 3, beg, ind, val, effort, names), 0);
  }
  return a;
}

// The rows of a user-cut or lazy-constraint store.
struct Rows {
  int n = 0;
  int64_t nz = 0;
  std::vector<double> rhs, val;
  std::string sense;
  std::vector<int64_t> beg;
  std::vector<int> ind;
  // Compares all fields, so two stores are equal only if counts, positions and values agree.
  // Doubles are compared by value here, not by their bits.
  bool operator==(const Rows &) const = default;
};

// Copies the rows out of the store, since the getter only hands out pointers to its arrays; the
// copies of two problems can then be compared with ==.
Rows rows_of(VRNENVptr env, VRNLPptr lp, bool lazy) {
  Rows r;
  const double *rhs = nullptr, *val = nullptr;
  const char *sense = nullptr;
  const int64_t *beg = nullptr;
  const int *ind = nullptr;
  Environment *e = reinterpret_cast<Environment *>(env);
  // The two getters have the same signature, so the choice is made between the functions and the
  // arguments are written once.
  EXPECT_EQ((lazy ? cut_get_lazy_constraints : cut_get_user_cuts)(e, P(lp), &r.n, &r.nz, &rhs, &sense, &beg, &ind,
                                                                  &val),
            0);
  // With no rows the pointers are left alone, and the result equals a default Rows.
  if (r.n == 0) return r;
  r.rhs.assign(rhs, rhs + r.n);
  r.sense.assign(sense, static_cast<size_t>(r.n));
  // One entry more than there are rows: the last one is the end of the last row.
  r.beg.assign(beg, beg + r.n + 1);
  r.ind.assign(ind, ind + r.nz);
  r.val.assign(val, val + r.nz);
  return r;
}

// Puts an indicator into one line: name, column with "~" if complemented, type, sense with
// right-hand side, then column:value pairs. The second one of the fixture reads "ind_b 3~ k3
// G1.000000 0:1.000000 2:-1.000000". There is room for 8 terms.
std::string indicator_text(VRNENVptr env, VRNLPptr lp, int i) {
  int indvar = -1, comp = -1, nz = 0, surplus = 0, kind = 0;
  double rhs = 0, val[8] = {};
  char sense = 0;
  int ind[8] = {};
  EXPECT_EQ(gc_get_indicator(reinterpret_cast<Environment *>(env), P(lp), &indvar, &comp, &nz, &rhs, &sense, ind, val,
                             8, &surplus, &kind, i),
            0);
  // A store without names answers 1219 and the name stays empty.
  char name[64] = {};
  const int nst = VRNgetindconstrname(env, lp, name, sizeof name, &surplus, i);
  EXPECT_TRUE(nst == 0 || nst == 1219) << nst;
  // std::to_string prints six decimals, so smaller differences do not show in the text. The values
  // used in these tests are exact in that form; the bit-for-bit check is left to the comparison of
  // the files.
  std::string t = std::string(name) + " " + std::to_string(indvar) + (comp ? "~" : "") + " k" +
                  std::to_string(kind) + " " + sense + std::to_string(rhs);
  for (int k = 0; k < nz; ++k) t += " " + std::to_string(ind[k]) + ":" + std::to_string(val[k]);
  return t;
}

std::string starts_text(VRNENVptr env, VRNLPptr lp) {
  const int n = VRNgetnummipstarts(env, lp);
  std::string t = std::to_string(n);
  // Returns before the query, since without starts there is no valid range from 0 to n - 1.
  if (n == 0) return t;
  int nz = 0, surplus = 0;
  std::vector<int> beg(n), ind(64), eff(n);
  std::vector<double> val(64);
  EXPECT_EQ(VRNgetmipstarts(env, lp, &nz, beg.data(), ind.data(), val.data(), eff.data(), 64, &surplus, 0, n - 1), 0);
  for (int k = 0; k < n; ++k) {
    char *p = nullptr;
    char store[64];
    EXPECT_EQ(VRNgetmipstartname(env, lp, &p, store, sizeof store, &surplus, k, k), 0);
    t += std::string(" ") + p + "/" + std::to_string(eff[k]) + ":";
    // A start ends where the next one begins, and the last one ends at nz. With beg = 0, 2 and nz
    // = 3 the first start has entries 0 and 1, the second entry 2.
    for (int e = beg[k]; e < (k + 1 < n ? beg[k + 1] : nz); ++e) t += " " + std::to_string(ind[e]) + "=" + std::to_string(val[e]);
  }
  return t;
}

// Puts the name, the two columns, the outer slopes and the breakpoints into one line; there is
// room for 8 breakpoints.
std::string pwl_text(VRNENVptr env, VRNLPptr lp, int i) {
  int y = -1, x = -1, nb = 0, surplus = 0;
  double pre = 0, post = 0, bx[8], by[8];
  EXPECT_EQ(VRNgetpwl(env, lp, i, &y, &x, &pre, &post, &nb, bx, by, 8, &surplus), 0);
  char name[64] = {};
  EXPECT_EQ(VRNgetpwlname(env, lp, name, sizeof name, &surplus, i), 0);
  std::string t = std::string(name) + " " + std::to_string(y) + "(" + std::to_string(x) + ") " + std::to_string(pre) +
                  " " + std::to_string(post);
  for (int k = 0; k < nb; ++k) t += " " + std::to_string(bx[k]) + "," + std::to_string(by[k]);
  return t;
}

std::vector<std::string> user_row_names(VRNENVptr env, VRNLPptr lp, bool lazy) {
  std::vector<std::string> out;
  Environment *e = reinterpret_cast<Environment *>(env);
  const int n = lazy ? cut_num_lazy_constraints(P(lp)) : cut_num_user_cuts(P(lp));
  // Returns an empty list for a store that keeps no names, which the test below uses to tell
  // unnamed rows from named ones.
  if (!(lazy ? cut_has_lazy_constraint_names(P(lp)) : cut_has_user_cut_names(P(lp)))) return out;
  for (int i = 0; i < n; ++i) {
    char buf[64] = {};
    int64_t surplus = 0;
    EXPECT_EQ((lazy ? cut_get_lazy_constraint_name : cut_get_user_cut_name)(e, P(lp), buf, sizeof buf, &surplus, i), 0);
    out.push_back(buf);
  }
  return out;
}

// Every MIP store of the fixture goes through a SAV file and back: the second
// write gives the same bytes, every store holds what the test put in, and
// the MIP starts travel only while the save-starts switch is on.
TEST(SavFile, MipStoresRoundTripThroughTheirSections) {
  // The third combination separates the two settings: sets keep their names although no starts are
  // written.
  for (const MipFixture f : {MipFixture{true, true}, MipFixture{false, false}, MipFixture{true, false}}) {
    SCOPED_TRACE(std::string(f.sos_names ? "named" : "unnamed") + " sets, save-starts " + (f.save_starts ? "on" : "off"));
    Sav s;
    // Has to be set before write_bytes, as the writer consults it on each write.
    reinterpret_cast<Environment *>(s.env)->mip_params->save_starts = f.save_starts ? 1 : 0;
    VRNLPptr a = build_mip_fixture(s, f);
    ASSERT_EQ(VRNgetnumindconstrs(s.env, a), 2);
    const std::string bytes = s.write_bytes(a);
    // [5] holds [13], [14], [12] and, with the switch on only, [27].
    Node frame = parse_file(bytes);
    Node *mip = find(frame, 5);
    ASSERT_NE(mip, nullptr);
    std::vector<uint32_t> tags;
    // The order is compared as well as the presence, since the reader expects the records in a
    // fixed order.
    for (const Node &k : mip->kids) tags.push_back(k.tag);
    std::vector<uint32_t> want = {13, 14, 12};
    if (f.save_starts) want.push_back(27);
    EXPECT_EQ(tags, want);
    EXPECT_NE(find(frame, 7), nullptr);
    EXPECT_NE(find(frame, 30), nullptr);
    VRNLPptr b = s.fresh();
    ASSERT_EQ(s.read_bytes(b, bytes), 0) << vtest::FileSession::all(s.errors);
    EXPECT_TRUE(bytes == s.write_bytes(b)) << "the second write differs";
    expect_same_model(P(a), P(b), "fixture");
    // The missing names have to come back as missing; names made up by the reader would show here.
    EXPECT_EQ(!P(b)->data->sos->names, !f.sos_names);
    // User cuts with their names, lazy constraints without.
    EXPECT_TRUE(rows_of(s.env, a, false) == rows_of(s.env, b, false));
    EXPECT_TRUE(rows_of(s.env, a, true) == rows_of(s.env, b, true));
    EXPECT_EQ(rows_of(s.env, b, false).n, 2);
    EXPECT_EQ(rows_of(s.env, b, true).n, 1);
    EXPECT_EQ(user_row_names(s.env, b, false), (std::vector<std::string>{"uc_a", "uc_b"}));
    EXPECT_TRUE(user_row_names(s.env, b, true).empty());
    // Indicators: w -> y + z <= 2; the complemented type-3 one with x - z >= 1.
    ASSERT_EQ(VRNgetnumindconstrs(s.env, b), 2);
    EXPECT_EQ(indicator_text(s.env, b, 0), "ind_a 3 k1 L2.000000 1:1.000000 2:1.000000");
    EXPECT_EQ(indicator_text(s.env, b, 1), "ind_b 3~ k3 G1.000000 0:1.000000 2:-1.000000");
    ASSERT_EQ(VRNgetnumpwl(s.env, b), 1);
    EXPECT_EQ(pwl_text(s.env, b, 0), pwl_text(s.env, a, 0));
    EXPECT_EQ(pwl_text(s.env, b, 0), "pw 1(2) -1.000000 0.250000 -1.000000,0.000000 0.000000,1.000000 2.000000,0.500000");
    if (f.save_starts) {
      // 3 and 4 are the effort levels VRN_MIPSTART_SOLVEMIP and VRN_MIPSTART_REPAIR that the
      // fixture gave.
      EXPECT_EQ(starts_text(s.env, b), "2 first/3: 0=2.000000 3=1.000000 second/4: 2=-0.750000");
    } else {
      EXPECT_EQ(VRNgetnummipstarts(s.env, b), 0);
    }
    EXPECT_EQ(starts_text(s.env, a), "2 first/3: 0=2.000000 3=1.000000 second/4: 2=-0.750000") << "writing changed nothing";
    VRNfreeprob(s.env, &a);
    VRNfreeprob(s.env, &b);
  }
}

// When the MIP section is written: not for a problem without MIP data; for
// one with a MIP-start store always, empty while the switch is off; a start
// section without starts makes no store (the file read and written again
// keeps its bytes).
TEST(SavFile, MipSectionPresenceFollowsTheStoresAndTheSwitch) {
  Sav s;
  Environment *e = reinterpret_cast<Environment *>(s.env);
  spill(s.path("nosos.mps"), kNoSos);
  VRNLPptr a = s.read_as_m(s.path("nosos.mps"));
  Node plain = parse_file(s.write_bytes(a));
  // The model has an integer column, so this shows that column types alone do not bring in the MIP
  // section.
  EXPECT_EQ(find(plain, 5), nullptr) << "a MILP without MIP data";
  const int ind[] = {0};
  const double val[] = {1};
  const int beg[] = {0};
  ASSERT_EQ(VRNaddmipstarts(s.env, a, 1, 1, beg, ind, val, nullptr, nullptr), 0);
  for (int on : {0, 1}) {
    e->mip_params->save_starts = on;
    Node frame = parse_file(s.write_bytes(a));
    Node *mip = find(frame, 5);
    ASSERT_NE(mip, nullptr) << on;
    // One child is the starts section [27]; no child means that the section is present but empty.
    EXPECT_EQ(mip->kids.size(), on ? 1u : 0u) << on;
    if (on) {
      // The same file with no start in [27].
      Node seq;
      seq.cons = true;
      seq.tag = 16;
      // Replaces the only child by a start section with count 0 and an empty list. mip points into
      // frame, so serialize(frame) below contains the change.
      mip->kids[0] = application(27, {integer(0), seq});
      VRNLPptr b = s.fresh();
      const std::string empty = serialize(frame);
      ASSERT_EQ(s.read_bytes(b, empty), 0) << vtest::FileSession::all(s.errors);
      EXPECT_EQ(mip_start_store(P(b)), nullptr);
      // The bytes are compared from this write on: the edited file holds a [27] without starts,
      // and the problem read from it has no start store to write it from.
      const std::string again = s.write_bytes(b);
      VRNLPptr c = s.fresh();
      ASSERT_EQ(s.read_bytes(c, again), 0);
      EXPECT_TRUE(again == s.write_bytes(c));
      VRNfreeprob(s.env, &b);
      VRNfreeprob(s.env, &c);
    }
  }
  VRNfreeprob(s.env, &a);
}

// A file that carries MIP starts, read while the save-starts switch is off,
// writes an empty MIP section for the start store it made; that file read and
// written again keeps its bytes (the empty section comes back), and no start
// appears on the way. Likewise for a problem whose starts were never saved.
TEST(SavFile, AStartStoreWrittenWithoutItsStartsKeepsItsBytesOnRewrite) {
  for (bool starts_in_file : {true, false}) {
    SCOPED_TRACE(starts_in_file ? "starts in the file read" : "starts added to the problem");
    Sav s;
    Environment *e = reinterpret_cast<Environment *>(s.env);
    spill(s.path("nosos.mps"), kNoSos);
    VRNLPptr a = s.read_as_m(s.path("nosos.mps"));
    const int ind[] = {0, 1};
    const double val[] = {1, 0.5};
    const int beg[] = {0};
    ASSERT_EQ(VRNaddmipstarts(s.env, a, 1, 2, beg, ind, val, nullptr, nullptr), 0);
    // The problem whose rewriting is tested: a itself, or the problem that got its starts from a
    // file.
    VRNLPptr src = a;
    VRNLPptr carried = nullptr;
    if (starts_in_file) {
      e->mip_params->save_starts = 1;
      const std::string with_starts = s.write_bytes(a);
      Node carrying = parse_file(with_starts);
      ASSERT_NE(find(carrying, 5), nullptr);
      ASSERT_NE(find(*find(carrying, 5), 27), nullptr);
      // Turned off after the file with the starts is made and before it is read, so that the read
      // and all later writes run without the switch.
      e->mip_params->save_starts = 0;
      carried = s.fresh();
      ASSERT_EQ(s.read_bytes(carried, with_starts), 0) << vtest::FileSession::all(s.errors);
      // The switch governs writing only: the start in the file is loaded although it is off.
      ASSERT_EQ(VRNgetnummipstarts(s.env, carried), 1);
      src = carried;
    }
    const std::string first = s.write_bytes(src);
    Node frame = parse_file(first);
    ASSERT_NE(find(frame, 5), nullptr);
    // The section is there because src has a start store, and it is empty because the switch is
    // off. Reading it must leave a trace in b, or the next write would drop the section and the
    // bytes would differ.
    EXPECT_TRUE(find(frame, 5)->kids.empty());
    VRNLPptr b = s.fresh();
    ASSERT_EQ(s.read_bytes(b, first), 0) << vtest::FileSession::all(s.errors);
    EXPECT_EQ(VRNgetnummipstarts(s.env, b), 0);
    const std::string second = s.write_bytes(b);
    EXPECT_TRUE(second == first) << "the second write differs";
    VRNLPptr c = s.fresh();
    ASSERT_EQ(s.read_bytes(c, second), 0);
    EXPECT_TRUE(s.write_bytes(c) == second);
    for (VRNLPptr *p : {&a, &b, &c, &carried}) VRNfreeprob(s.env, p);
  }
}

// A problem whose indicators sit in an indicator set (a presolved problem's
// form) writes each entry as a type-1 indicator with the one term (constrained
// column, 1.0); a dropped entry is left out with its name, an entry the
// section cannot carry is refused, and a set without names reads back as
// indicators without names.
TEST(SavFile, IndicatorSetIsWrittenAsOneTermIndicators) {
  Sav s;
  Environment *e = reinterpret_cast<Environment *>(s.env);
  spill(s.path("nosos.mps"), kNoSos);
  for (bool named : {true, false}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    VRNLPptr a = s.read_as_m(s.path("nosos.mps"));
    IndicatorSet *set = nullptr;
    ASSERT_EQ(mip_create_indicator_set(e, 4, &set), 0);
    // Indicator column 0, constrained column 1, not complemented, sense L, right-hand side 2.5. It
    // is read back below as "0 k1 L2.500000 1:1.000000", the 1.0 being the coefficient the writer
    // supplies.
    ASSERT_EQ(mip_add_indicator_to_set(e, set, 0, 1, 0, 'L', 2.5, -1, named ? "p" : nullptr), 0);
    ASSERT_EQ(mip_add_indicator_to_set(e, set, 0, 2, 1, 'G', -1.0, -1, named ? "q" : nullptr), 0);
    ASSERT_EQ(mip_add_indicator_to_set(e, set, 1, 2, 0, 'E', 0.0, -1, named ? "r" : nullptr), 0);
    // Marks the third entry as dropped, so only two of the three indicators reach the file.
    set->state[2] = 5;
    // From here on the set is part of the problem, and the test does not free it separately. The
    // pointer stays usable until a is freed, which the change of state further down relies on.
    P(a)->data->indicators = set;
    VRNLPptr b = s.fresh();
    ASSERT_EQ(s.read_bytes(b, s.write_bytes(a)), 0) << vtest::FileSession::all(s.errors);
    // The indicators come back in the general indicator store and not as a set, so the form
    // changes while the meaning stays.
    EXPECT_EQ(gc_store_of(P(b)) != nullptr, true);
    ASSERT_EQ(VRNgetnumindconstrs(s.env, b), 2);
    EXPECT_EQ(indicator_text(s.env, b, 0), std::string(named ? "p" : "") + " 0 k1 L2.500000 1:1.000000");
    EXPECT_EQ(indicator_text(s.env, b, 1), std::string(named ? "q" : "") + " 0~ k1 G-1.000000 2:1.000000");
    // The same entry in a state that the section cannot express: the whole write is refused, where
    // state 5 just left the entry out.
    set->state[2] = 4;
    EXPECT_EQ(VRNsavwrite(s.env, a, s.path("x.sav").c_str()), VRNERR_UNSUPPORTED_OPERATION);
    VRNfreeprob(s.env, &a);
    VRNfreeprob(s.env, &b);
  }
}

// An empty problem holding a basis writes an empty basis section, so that
// the file read and written again gives the same bytes.
TEST(SavFile, AnEmptyProblemsBasisLeavesTheSectionEmpty) {
  Sav s;
  VRNLPptr a = s.fresh();
  // There are no rows or columns, so no entry is read; the array only provides a valid pointer for
  // both arguments.
  const int none[1] = {0};
  ASSERT_EQ(lp_copy_basis(reinterpret_cast<Environment *>(s.env), P(a), none, none), 0);
  ASSERT_TRUE(lp_has_basis(P(a)));
  const std::string first = s.write_bytes(a);
  Node frame = parse_file(first);
  ASSERT_NE(find(frame, 25), nullptr);
  // The section itself is present; only the two status arrays are left out.
  EXPECT_TRUE(find(frame, 25)->kids.empty());
  VRNLPptr b = s.fresh();
  ASSERT_EQ(s.read_bytes(b, first), 0) << vtest::FileSession::all(s.errors);
  EXPECT_TRUE(first == s.write_bytes(b));
  VRNfreeprob(s.env, &a);
  VRNfreeprob(s.env, &b);
}

// A problem with columns and no rows (or rows and no columns) saves its basis
// with one empty status array; read back, the basis is loaded again, so the
// file written again gives the same bytes.
TEST(SavFile, ABasisWithAnEmptyStatusArrayIsLoaded) {
  for (bool columns : {true, false}) {
    SCOPED_TRACE(columns ? "two columns, no rows" : "no columns, one row");
    Sav s;
    VRNLPptr a = s.fresh();
    const double zero[2] = {0, 0}, ub[2] = {4, 4}, rhs[1] = {1};
    const char sense[1] = {'L'};
    if (columns)
      ASSERT_EQ(VRNnewcols(s.env, a, 2, zero, zero, ub, nullptr, nullptr), 0);
    else
      ASSERT_EQ(VRNnewrows(s.env, a, 1, rhs, sense, nullptr, nullptr), 0);
    // Only the first array counts in the round with columns and only the second in the round with
    // a row, as the other dimension is 0.
    const int cstat[2] = {0, 2}, rstat[1] = {1};
    ASSERT_EQ(lp_copy_basis(reinterpret_cast<Environment *>(s.env), P(a), cstat, rstat), 0);
    ASSERT_TRUE(lp_has_basis(P(a)));
    const std::string first = s.write_bytes(a);
    Node frame = parse_file(first);
    ASSERT_NE(find(frame, 25), nullptr);
    // Differs from the empty problem above: as soon as one dimension is not zero both arrays are
    // written, one of them with no items.
    EXPECT_FALSE(find(frame, 25)->kids.empty());
    VRNLPptr b = s.fresh();
    s.warnings.clear();
    ASSERT_EQ(s.read_bytes(b, first), 0) << vtest::FileSession::all(s.errors);
    EXPECT_TRUE(lp_has_basis(P(b)));
    EXPECT_EQ(vtest::FileSession::all(s.warnings), "Warning:  File contains basis.  Basis is loaded.\n");
    int got_c[2] = {-1, -1}, got_r[1] = {-1};
    // Asks only for the array that has entries and passes null for the other. The -1 in the
    // buffers shows whether a status was really stored.
    ASSERT_EQ(VRNgetbase(s.env, b, columns ? got_c : nullptr, columns ? nullptr : got_r), 0);
    if (columns) {
      EXPECT_EQ(got_c[0], 0);
      EXPECT_EQ(got_c[1], 2);
    } else {
      EXPECT_EQ(got_r[0], 1);
    }
    EXPECT_TRUE(first == s.write_bytes(b)) << "the second write differs";
    VRNfreeprob(s.env, &a);
    VRNfreeprob(s.env, &b);
  }
}

TEST(SavFile, VersionSwitchAndProbe) {
  Sav s;
  spill(s.path("small.mps"), kSmall);
  VRNLPptr a = s.read_as_m(s.path("small.mps"));
  const std::string bytes = s.write_bytes(a);
  spill(s.path("p.sav"), bytes);
  struct Case {
    const char *value;  // null: unset
    bool ber;           // read by the BER reader (else the older reader, not built: 1811)
  };
  // Unset, "1", "7", "-1" and texts that do not start as a number all keep the BER reader; "0"
  // selects the older one. Only success or failure is compared with the flag.
  const Case cases[] = {{nullptr, true}, {"1", true}, {"7", true},   {"-1", true},
                        {"x", true},     {"1x", true}, {"0", false}, {"", false}};
  for (const Case &c : cases) {
    if (c.value)
      setenv("VIRNO_SAVFILE_VERSION", c.value, 1);
    else
      unsetenv("VIRNO_SAVFILE_VERSION");
    VRNLPptr b = s.fresh();
    int st = VRNreadcopyprob(s.env, b, s.path("p.sav").c_str(), nullptr);
    EXPECT_EQ(st == 0, c.ber) << (c.value ? c.value : "(unset)") << " " << st;
    VRNfreeprob(s.env, &b);
  }
  // The variable belongs to the whole process, so it is removed again before the probe checks
  // below and before any later test reads a SAV file.
  unsetenv("VIRNO_SAVFILE_VERSION");
  // The probe wants the constructed header inside the frame: an 'a' with a
  // plausible length is not enough.
  Node f = parse_file(bytes);
  // Removes the header [2], the first child; the frame around it keeps a correct length. The name
  // "q" has no extension, so only the content can identify the file.
  f.kids.erase(f.kids.begin());
  spill(s.path("q"), serialize(f));
  VRNLPptr b = s.fresh();
  EXPECT_NE(VRNreadcopyprob(s.env, b, s.path("q").c_str(), nullptr), 0);
  spill(s.path("r"), bytes);
  EXPECT_EQ(VRNreadcopyprob(s.env, b, s.path("r").c_str(), nullptr), 0) << "found by the probe without a name";
  VRNfreeprob(s.env, &b);
  VRNfreeprob(s.env, &a);
}

// First cuts the file at every length, then changes every byte in four ways. A failed read must
// leave the loaded model as it was, which is compared with an untouched copy of it.
TEST(SavFile, TruncatedAndDamagedFilesFailAndChangeNothing) {
  Sav s;
  spill(s.path("small.mps"), kSmall);
  VRNLPptr a = s.read_as_m(s.path("small.mps"));
  const std::string bytes = s.write_bytes(a);
  // The reference for both parts; no damaged file is ever read into it.
  VRNLPptr keep = s.read_as_m(s.path("small.mps"));
  VRNLPptr b = s.read_as_m(s.path("small.mps"));
  // Runs from no bytes at all up to one byte less than the file, so the complete file is not among
  // them. All reads go into the same b, so a change made by any one of them would still show in
  // the comparison after the loop.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    int st = s.read_bytes(b, bytes.substr(0, cut));
    // Until the frame's and the header's identifiers and lengths are all there
    // the probe does not take the file, and the older reader refuses it.
    ASSERT_TRUE(st == VRNERR_SAV_FILE_DATA || st == VRNERR_NOT_SAV_FILE || st == VRNERR_SAV_FILE_VALUE ||
                (cut < 7 && st != 0))
        << "cut at " << cut << ": " << st;
  }
  expect_same_model(P(keep), P(b), "after the truncated reads");
  int read = 0, refused = 0;
  for (size_t at = 0; at < bytes.size(); ++at) {
    // A nonzero mask always changes the byte. 0xFF inverts it, 0x01 changes it by one, 0x80 flips
    // a class, continuation or length-form bit, and 0x20 flips the constructed bit of an
    // identifier: 0x61 becomes 0x41, a primitive frame.
    for (uint8_t mask : {0xFF, 0x01, 0x80, 0x20}) {
      std::string d = bytes;
      d[at] = static_cast<char>(d[at] ^ mask);
      // A new problem each time, because a read that succeeds replaces the model and the next
      // comparison needs the original one.
      VRNLPptr c = s.read_as_m(s.path("small.mps"));
      int st = s.read_bytes(c, d);
      if (st == 0) {
        ++read;
      } else {
        ++refused;
        expect_same_model(P(keep), P(c), "after a damaged read");
      }
      VRNfreeprob(s.env, &c);
    }
  }
  // Both outcomes have to occur; otherwise one of the two branches above would never have been
  // tested.
  EXPECT_GT(refused, 0);
  EXPECT_GT(read, 0) << "damage inside a value reads as another value";
  for (VRNLPptr *p : {&a, &b, &keep}) VRNfreeprob(s.env, p);
}

}  // namespace
