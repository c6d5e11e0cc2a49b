// The reader of the older binary SAV form on files the test lays out itself:
// both byte orders (the byte-order switch and the retry), the header refusals,
// the part selectors, SOS in both forms, row sets, indicator rows, names in a
// single-byte encoding, the empty problem; every truncation and every
// damaged count fails cleanly, leaves the caller's image empty and leaks nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../files/file_session.h"
#include "files/files.h"
#include "files/rowaccum.h"
#include "problem/quadratic/quadratic_constraints.h"
#include "io/io.h"
#include "runtime/runtime.h"
#include "sav/sav.h"

namespace {

using vtest::has;

// Writes the raw scalars of the older form in either byte order.
struct Bytes {
  bool big = false;
  std::string b;
  void raw(const void *p, size_t n) {
    std::string s(static_cast<const char *>(p), n);
    if (big) std::reverse(s.begin(), s.end());
    b += s;
  }
  void i32(int32_t v) { raw(&v, 4); }
  void u32(uint32_t v) { raw(&v, 4); }
  void dbl(double v) { raw(&v, 8); }
  void bytes(const std::string &s) { b += s; }
  void txt(const std::string &t) {
    if (t.empty()) {
      b += '\0';
      return;
    }
    b += static_cast<char>(t.size() + 1);
    b += t;
    b += '\0';
  }
  void ints(const std::vector<int32_t> &v) {
    for (int32_t x : v) i32(x);
  }
  void dbls(const std::vector<double> &v) {
    for (double x : v) dbl(x);
  }
  // A name-set record of the given names.
  void name_set(const std::vector<std::string> &names) {
    std::string store;
    std::vector<int32_t> off;
    for (const auto &n : names) {
      off.push_back(static_cast<int32_t>(store.size()));
      store += n;
      store += '\0';
    }
    i32(1);
    i32(1);
    i32(100);
    u32(600);
    i32(static_cast<int32_t>(names.size()));
    u32(static_cast<uint32_t>(store.size()));
    i32('s');
    i32(1);
    i32(0);
    ints(off);
    bytes(store);
  }
};

// What a test file holds beyond its fixed small LP.
struct Layout {
  std::string header = "VIRNO";
  int32_t basis = 0, ranges = 0, colnames = 1, rownames = 1, sense = 1;
  bool empty = false;
  int32_t colspace_less = 0;  // colspace below ncols by this much
  int32_t start_shift = 0;    // added to the last column's start
  int32_t name_offset = 0;    // added to the last column name's offset
  bool drop_zero = false;     // the column names' bytes lack their last zero
  int32_t nsos = 1;           // sets of the MIP part
  bool cuts = true;           // user cuts in the row-set part
  bool indicators = false;    // indicator rows in the late part
  int32_t ind_pos = 0;        // added to the second indicator row's end
  int32_t qobj = 0;           // quadratic objective: 0 none, 1 separable, 2 matrix
  int32_t q_index = 0;        // added to the matrix form's last row index
  int32_t q_count = 0;        // added to the quadratic objective's entry count
  int32_t qcons = 0;          // quadratic constraints (their names with qcons > 0)
  int32_t qc_lin = 0;         // replaces the first constraint's linear count when nonzero
  int32_t qc_col = 0;         // replaces the first constraint's first linear column when nonzero
  int32_t qc_qcol = 0;        // replaces the last constraint's quadratic column when nonzero
};

// The small LP: 3 columns (capacity 4), 2 rows (capacity 3), 4 entries
// (capacity 5); column names x1, "y" with e-acute in ISO-8859-1, z.
std::string build(const Layout &L, bool big) {
  Bytes f;
  f.big = big;
  const int32_t ncols = L.empty ? 0 : 3, nrows = L.empty ? 0 : 2;
  const int32_t cs = L.empty ? 0 : 4 - L.colspace_less, rs = L.empty ? 0 : 3, zs = L.empty ? 0 : 5;
  const std::string colstore = L.empty ? "" : std::string("x1\0y\xe9\0z\0", L.drop_zero ? 7 : 8), rowstore = L.empty ? "" : std::string("r1\0r2\0", 6);
  f.txt(L.header);
  f.txt("unused");
  f.txt("cost");
  f.txt("");
  f.txt("");
  f.txt("");
  f.ints({L.basis, L.ranges, L.colnames, L.rownames, 0, ncols, nrows, 0, L.sense, cs, rs, zs, 0, 0});
  f.u32(static_cast<uint32_t>(colstore.size()));
  f.u32(static_cast<uint32_t>(rowstore.size()));
  f.u32(0);
  auto cut = [&](std::vector<double> v, int32_t n) {
    v.resize(static_cast<size_t>(n));
    return v;
  };
  f.dbls(cut({1, 2, 3, 0}, cs));
  f.dbls(cut({4, 5, 0}, rs));
  f.dbls(cut({0, -1, 0, 0}, cs));
  f.dbls(cut({10, 11, 12, 0}, cs));
  f.dbls(cut({1, 2, 3, 4, 0}, zs));
  f.bytes(std::string("LGE").substr(0, static_cast<size_t>(rs)));
  std::vector<int32_t> st = {0, 2, 3 + L.start_shift, 0}, cnt = {2, 1, 1, 0}, ind = {0, 1, 1, 0, 0};
  st.resize(static_cast<size_t>(cs));
  cnt.resize(static_cast<size_t>(cs));
  ind.resize(static_cast<size_t>(zs));
  f.ints(st);
  f.ints(cnt);
  f.ints(ind);
  if (L.ranges) f.dbls(cut({0, 7, 0}, rs));
  if (L.colnames && !L.empty) f.ints({0, 3, 6 + L.name_offset});
  f.bytes(colstore);
  if (L.rownames && !L.empty) f.ints({0, 3});
  f.bytes(rowstore);
  if (L.basis) {
    std::vector<int32_t> cst = {1, 0, 0}, rst = {0, 1};
    cst.resize(static_cast<size_t>(ncols));
    rst.resize(static_cast<size_t>(nrows));
    f.ints(cst);
    f.ints(rst);
  }
  const std::string &h = L.header;
  const bool mip = h.size() >= 8 && h.compare(5, 3, "MIP") == 0;
  const bool old_sos = h.size() >= 3 && h.compare(h.size() - 3, 3, "2.0") == 0;
  const bool q = mip && h.size() >= 9 && h[8] == 'Q', c = q && h.size() >= 10 && h[9] == 'C',
             qc = c && h.size() >= 11 && h[10] == 'Q';
  const bool late = qc && std::stoi(h.substr(h.size() - 6)) >= 920;
  if (mip) {
    f.i32(1);
    if (!old_sos) f.i32(1);
    f.i32(L.nsos);
    f.i32(2 * L.nsos);
    f.bytes(std::string("CIC", 3).substr(0, static_cast<size_t>(std::min(cs, 3))) + std::string(cs > 3 ? 1 : 0, 'C'));
    if (L.nsos < 0) return f.b;  // the reader stops at the count
    f.bytes(std::string(static_cast<size_t>(L.nsos), '1'));
    std::vector<int32_t> beg;
    for (int32_t k = 0; k < L.nsos; ++k) beg.push_back(2 * k);
    if (old_sos) {
      f.ints(beg);
      f.ints(std::vector<int32_t>(static_cast<size_t>(L.nsos), 0));
    } else {
      f.ints(std::vector<int32_t>(static_cast<size_t>(L.nsos), 5));
      f.ints(beg);
      for (int32_t k = 0; k < L.nsos; ++k) f.ints({0, 2});
      for (int32_t k = 0; k < L.nsos; ++k) f.dbls({1.5, 2.5});
    }
  }
  if (q) {
    if (L.qobj == 1) {  // one diagonal value per column
      f.i32(3 + L.q_count);
      f.i32(0);
      f.dbls({2, 0, 4});
    } else if (L.qobj == 2) {  // x1*x1 and the pair x1, z in column form
      f.i32(4 + L.q_count);
      f.i32(1);
      std::vector<int32_t> qb = {0, 2, 2, 0}, qn = {2, 0, 2, 0};
      qb.resize(static_cast<size_t>(cs));
      qn.resize(static_cast<size_t>(cs));
      f.ints(qb);
      f.ints(qn);
      f.ints({0, 2, 0, 2 + L.q_index});
      f.dbls({2, 1, 1, 6});
    } else {
      f.i32(0);
      f.i32(0);
    }
  }
  if (c) {
    if (L.cuts) {
      f.ints({1, 1, 2});
      f.dbl(6);
      f.bytes("L");
      f.i32(0);
      f.ints({0, 2});
      f.dbls({1, 1});
    } else {
      f.ints({0, 0, 0});
    }
    f.ints({0, 0, 0});  // no lazy constraints
  }
  if (qc) {
    f.i32(L.qcons != 0 ? 1 : 0);
    if (L.qcons != 0) {
      f.i32(L.qcons > 0 ? 1 : 0);
      f.i32(L.qcons);
      for (int32_t k = 0; k < L.qcons; ++k) {
        f.i32(k == 0 && L.qc_lin ? L.qc_lin : 2);  // x1 + 2 z
        f.i32(1);                                   // y * y
        f.dbl(10 + k);
        f.i32(k % 2 ? 'G' : 'L');
        f.ints({k == 0 && L.qc_col ? L.qc_col : 0, 2});
        f.dbls({1, 2});
        f.ints({1});
        f.ints({k + 1 == L.qcons && L.qc_qcol ? L.qc_qcol : 1});
        f.dbls({0.5});
      }
      std::vector<std::string> qn;
      for (int32_t k = 0; k < L.qcons; ++k) qn.push_back("qc" + std::to_string(k));
      if (L.qcons > 0) f.name_set(qn);
    }
  }
  if (late) {
    if (L.cuts) f.name_set({"cut1"});
    else f.i32(0);
    f.i32(77);  // in place of the lazy constraints' names
    if (L.indicators) {
      f.ints({1, 2, 12});
      f.ints({1, 2});     // indicator columns
      f.ints({1, -2});    // types: if; only if, complemented
      f.dbls({3, 4});
      f.bytes("LE");
      f.ints({0, 10});    // begin positions
      f.ints({3, 12 + L.ind_pos});  // end positions
      f.ints({0, 1, 2, 9, 9, 9, 9, 9, 9, 9, 0, 2});
      f.dbls({1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 4, 5});
      f.name_set({"i1", "i2"});
    } else {
      f.i32(0);
    }
    std::vector<std::string> sn;
    for (int32_t k = 0; k < L.nsos; ++k) sn.push_back("s" + std::to_string(k));
    f.name_set(sn);
  }
  return f.b;
}

// An allocator over the environment's that counts live blocks.
struct Tracking {
  Allocator a{};
  Allocator *inner = nullptr;
  int64_t live = 0;
  static Tracking *of(Allocator *s) { return reinterpret_cast<Tracking *>(s); }
  explicit Tracking(Allocator *in) : inner(in) {
    a.self = &a;
    a.alloc = [](Allocator *s, size_t n) {
      void *p = of(s)->inner->alloc(of(s)->inner->self, n);
      if (p) ++of(s)->live;
      return p;
    };
    a.calloc = [](Allocator *s, size_t n, size_t z) {
      void *p = of(s)->inner->calloc(of(s)->inner->self, n, z);
      if (p) ++of(s)->live;
      return p;
    };
    a.aligned_alloc = [](Allocator *s, size_t al, size_t n) {
      void *p = of(s)->inner->aligned_alloc(of(s)->inner->self, al, n);
      if (p) ++of(s)->live;
      return p;
    };
    a.realloc = [](Allocator *s, void *b, size_t n) {
      void *p = of(s)->inner->realloc(of(s)->inner->self, b, n);
      if (p && !b) ++of(s)->live;
      return p;
    };
    a.free = [](Allocator *s, void *b) {
      if (b) --of(s)->live;
      of(s)->inner->free(of(s)->inner->self, b);
    };
  }
};

struct Old : vtest::FileSession {
  Environment *e() { return reinterpret_cast<Environment *>(env); }
  // Reads the bytes with the older reader into im through a counting allocator;
  // *live gets the blocks left after im is freed.
  int read(const std::string &bytes, ProblemImage *im, int64_t *live = nullptr) {
    IoStream *s = nullptr;
    EXPECT_EQ(io_open_stream(e()->allocator, nullptr, nullptr, bytes.data(), nullptr, nullptr, nullptr, "r",
                             nullptr, static_cast<int64_t>(bytes.size()), nullptr, IO_NO_ENCODING, IO_COMPRESS_NONE,
                             &s),
              0);
    Allocator *keep = e()->allocator;
    Tracking t(keep);
    e()->allocator = &t.a;
    int st = sav_read_old_format(e(), s, "old.sav", im);
    e()->allocator = keep;
    if (st) {
      ProblemImage zero;
      std::memset(&zero, 0, sizeof zero);
      EXPECT_EQ(std::memcmp(&zero, im, sizeof zero), 0) << "a failed read leaves the image empty";
    }
    if (live) {
      e()->allocator = &t.a;
      io_free_problem_image(e(), im);
      e()->allocator = keep;
      *live = t.live;
    }
    io_close_stream(keep, &s);
    return st;
  }
  int load(const std::string &bytes) {
    return VRNEreadcopyprob(env, lp, "old.sav", bytes.data(), static_cast<VRNLONG>(bytes.size()), "SAV");
  }
};

Layout full() {
  Layout L;
  L.header = "VIRNOMIPQCQ   930";
  L.basis = 1;
  L.ranges = 1;
  return L;
}

TEST(SavOld, BothByteOrdersReadTheSameProblemWithTheSwitchAndTheRetry) {
  for (int order : {0, 1}) {
    for (bool big : {false, true}) {
      Old o;
      ASSERT_EQ(VRNsetintparam(o.env, 1032, order), 0);
      ProblemImage im;
      ASSERT_EQ(o.read(build(full(), big), &im), 0) << order << big << vtest::FileSession::all(o.errors);
      EXPECT_EQ(im.ncols, 3);
      EXPECT_EQ(im.nrows, 2);
      EXPECT_EQ(im.objsen, 1);
      EXPECT_EQ(im.obj[2], 3.0);
      EXPECT_EQ(im.lb[1], -1.0);
      EXPECT_EQ(im.ub[2], 12.0);
      EXPECT_EQ(im.rhs[1], 5.0);
      EXPECT_EQ(std::string(im.sense, 2), "LG");
      EXPECT_EQ(im.rngval[1], 7.0);
      EXPECT_EQ(im.matbeg[1], 2);
      EXPECT_EQ(im.matbeg[3], 4);
      EXPECT_EQ(im.matcnt[0], 2);
      EXPECT_EQ(im.matind[2], 1);
      EXPECT_EQ(im.matval[3], 4.0);
      EXPECT_STREQ(im.objname, "cost");
      EXPECT_STREQ(im.colname[0], "x1");
      EXPECT_STREQ(im.colname[1], "y\xc3\xa9") << "ISO-8859-1 e-acute arrives as UTF-8";
      EXPECT_STREQ(im.rowname[1], "r2");
      EXPECT_EQ(im.cstat[0], 1);
      EXPECT_EQ(im.rstat[1], 1);
      EXPECT_EQ(std::string(im.ctype, 3), "CIC");
      ASSERT_EQ(im.nsos, 1);
      EXPECT_EQ(im.sosbeg[1], 2);
      EXPECT_EQ(im.sosind[1], 2);
      EXPECT_EQ(im.soswt[1], 2.5);
      EXPECT_STREQ(util_get_name(im.sosnames, 0), "s0");
      ASSERT_NE(im.usercuts, nullptr);
      EXPECT_EQ(im.usercuts->nrows, 1);
      EXPECT_EQ(im.usercuts->starts[1], 2);
      EXPECT_STREQ(util_get_name(im.usercuts->names, 0), "cut1");
      EXPECT_EQ(im.lazycons, nullptr);
      EXPECT_EQ(im.indicators, nullptr);
      io_free_problem_image(o.e(), &im);
    }
  }
}

TEST(SavOld, HeaderRefusalsArePrintedWithTheFileName) {
  Old o;
  ProblemImage im;
  Layout bad = full();
  bad.header = "NOTVIRNO";
  EXPECT_EQ(o.read(build(bad, false), &im), -VRNERR_NOT_SAV_FILE);
  EXPECT_TRUE(has(vtest::FileSession::all(o.errors), "File 'old.sav' is not a SAV file"));
  bad.header = "";
  EXPECT_EQ(o.read(build(bad, false), &im), -VRNERR_NOT_SAV_FILE);
  for (bool big : {false, true}) {
    for (auto set : {+[](Layout &L) { L.basis = 2; }, +[](Layout &L) { L.ranges = -1; }, +[](Layout &L) { L.sense = 0; }}) {
      Layout L = full();
      set(L);
      o.errors.clear();
      EXPECT_EQ(o.read(build(L, big), &im), -VRNERR_FILE_FORMAT);
      EXPECT_TRUE(has(vtest::FileSession::all(o.errors), "File 'old.sav' has an incompatible format"));
    }
  }
}

TEST(SavOld, SelectorsChooseTheParts) {
  Old o;
  ProblemImage im;
  Layout L;
  L.header = "VIRNO";
  ASSERT_EQ(o.read(build(L, false), &im), 0);
  EXPECT_EQ(im.ctype, nullptr);
  EXPECT_EQ(im.rngval, nullptr);
  EXPECT_EQ(im.cstat, nullptr);
  io_free_problem_image(o.e(), &im);
  L.header = "VIRNOMIP";
  ASSERT_EQ(o.read(build(L, false), &im), 0);
  EXPECT_EQ(im.nsos, 1);
  EXPECT_EQ(im.usercuts, nullptr);
  EXPECT_EQ(im.sosnames, nullptr);
  io_free_problem_image(o.e(), &im);
  L.header = "VIRNOMIPQCQ   910";  // no late part: the cuts have no names
  ASSERT_EQ(o.read(build(L, false), &im), 0);
  ASSERT_NE(im.usercuts, nullptr);
  EXPECT_EQ(util_get_name(im.usercuts->names, 0), nullptr);
  io_free_problem_image(o.e(), &im);
  L.header = "VIRNOMIPQCQ   930";
  L.cuts = false;  // one word stands for the missing cuts' names
  ASSERT_EQ(o.read(build(L, false), &im), 0);
  EXPECT_EQ(im.usercuts, nullptr);
  EXPECT_STREQ(util_get_name(im.sosnames, 0), "s0");
  io_free_problem_image(o.e(), &im);
}

TEST(SavOld, OldFormSetsAreDroppedWithTwoWarningsAndTypesKept) {
  Old o;
  ProblemImage im;
  Layout L;
  L.header = "VIRNOMIP 2.0";
  L.nsos = 3;
  ASSERT_EQ(o.read(build(L, false), &im), 0);
  EXPECT_EQ(im.nsos, 0);
  EXPECT_EQ(im.sostype, nullptr);
  EXPECT_EQ(std::string(im.ctype, 3), "CIC");
  const std::string w = vtest::FileSession::all(o.warnings);
  EXPECT_TRUE(has(w, "File 'old.sav' has old format SOS definitions.\n")) << w;
  EXPECT_TRUE(has(w, "They will be ignored.\n"));
  io_free_problem_image(o.e(), &im);
}

TEST(SavOld, IndicatorRowsArePackedAndLoad) {
  Old o;
  ProblemImage im;
  Layout L = full();
  L.indicators = true;
  int64_t live = -1;
  ASSERT_EQ(o.read(build(L, true), &im, &live), 0) << vtest::FileSession::all(o.errors);
  EXPECT_EQ(live, 0) << "a read image frees completely";
  ASSERT_EQ(o.read(build(L, true), &im), 0);
  const RowAccumulator *a = im.indicators;
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->nrows, 2);
  EXPECT_EQ(a->starts[0], 0);
  EXPECT_EQ(a->starts[1], 3);
  EXPECT_EQ(a->starts[2], 5);
  EXPECT_EQ(a->indices[3], 0);
  EXPECT_EQ(a->values[4], 5.0);
  EXPECT_EQ(a->indtype[1], -2);
  EXPECT_STREQ(util_get_name(a->names, 1), "i2");
  io_free_problem_image(o.e(), &im);
  // The loader stores both indicator constraints with their types.
  ASSERT_EQ(o.load(build(L, false)), 0) << vtest::FileSession::all(o.errors);
  ASSERT_EQ(VRNgetnumindconstrs(o.env, o.lp), 2);
  int type = 0, compl_ = -1;
  ASSERT_EQ(VRNEgetindicator(o.env, o.lp, nullptr, &compl_, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                             &type, 1),
            0);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(compl_, 1);
  for (int32_t shift : {1, -3}) {
    L.ind_pos = shift;  // an end beyond the entries, an end before the begin
    EXPECT_EQ(o.read(build(L, false), &im), VRNERR_SAV_FILE_DATA) << shift;
  }
}

TEST(SavOld, LoadsThroughTheReaderByLetter) {
  Old o;
  Layout L = full();
  L.cuts = false;
  ASSERT_EQ(o.load(build(L, true)), 0) << vtest::FileSession::all(o.errors);
  EXPECT_EQ(VRNgetnumcols(o.env, o.lp), 3);
  EXPECT_EQ(VRNgetnumrows(o.env, o.lp), 2);
  EXPECT_EQ(VRNgetnumnz(o.env, o.lp), 4);
  EXPECT_EQ(VRNgetnumsos(o.env, o.lp), 1);
  char ct[3];
  ASSERT_EQ(VRNgetctype(o.env, o.lp, ct, 0, 2), 0);
  EXPECT_EQ(std::string(ct, 3), "CIC");
  EXPECT_TRUE(has(vtest::FileSession::all(o.warnings), "File contains basis.  Basis is loaded."));
}

TEST(SavOld, EmptyProblemHasOneByteArraysAndReads) {
  Old o;
  ProblemImage im;
  Layout L;
  L.empty = true;
  L.header = "VIRNOMIP";
  L.nsos = 0;
  int64_t live = -1;
  ASSERT_EQ(o.read(build(L, false), &im, &live), 0);
  EXPECT_EQ(live, 0);
  ASSERT_EQ(o.read(build(L, false), &im), 0);
  EXPECT_EQ(im.ncols, 0);
  EXPECT_NE(im.obj, nullptr);
  EXPECT_NE(im.lb, nullptr);
  EXPECT_NE(im.matbeg, nullptr);
  EXPECT_EQ(im.nsos, 0);
  io_free_problem_image(o.e(), &im);
  EXPECT_EQ(o.load(build(L, false)), 0);
  EXPECT_EQ(VRNgetnumcols(o.env, o.lp), 0);
}

TEST(SavOld, FilesThatDoNotHoldTogetherGive1561) {
  Old o;
  ProblemImage im;
  auto expect_1561 = [&](Layout L, const char *what) {
    for (bool big : {false, true}) {
      int64_t live = -1;
      EXPECT_EQ(o.read(build(L, big), &im, &live), VRNERR_SAV_FILE_DATA) << what;
      EXPECT_EQ(live, 0) << what;
    }
  };
  Layout L = full();
  L.colspace_less = 2;
  expect_1561(L, "colspace below ncols");
  L = full();
  L.start_shift = 2;
  expect_1561(L, "a column beyond nzspace");
  L = full();
  L.name_offset = 2;
  expect_1561(L, "a name offset outside the text");
  L = full();
  L.drop_zero = true;
  expect_1561(L, "a name without its zero");
  {
    std::string b = build(full(), false);
    b[19 + 7] = 'x';  // the second text's zero
    int64_t live = -1;
    EXPECT_EQ(o.read(b, &im, &live), VRNERR_SAV_FILE_DATA) << "a text without its zero";
    EXPECT_EQ(live, 0);
  }
  L = full();
  L.nsos = -1;
  expect_1561(L, "a negative set count");
  // Counts the file cannot back: arrays of 2^32 bytes or more, and a large count
  // that allocates only as its bytes arrive.
  for (int32_t big_count : {0x7fffffff, 0x20000000, 0x1000000}) {
    std::string b = build(full(), false);
    // colspace sits after the header text, five texts and nine words.
    size_t at = 1 + 18 + 8 + 6 + 3 + 4 * 9;
    std::memcpy(&b[at], &big_count, 4);
    int64_t live = -1;
    EXPECT_EQ(o.read(b, &im, &live), VRNERR_SAV_FILE_DATA) << big_count;
    EXPECT_EQ(live, 0);
  }
}

// The quadratic records: the objective in both forms and the constraints with
// their names reach the image as written; damaged counts and indices give
// 1561; loading a problem with either refuses it with 1811 and the message
// naming the data, and leaves the problem as it was.
TEST(SavOld, QuadraticRecordsAreReadCheckedAndRefusedByTheLoader) {
  for (int form : {1, 2}) {
    Old o;
    Layout L = full();
    L.qobj = form;
    L.qcons = 2;
    ProblemImage im;
    int64_t live = -1;
    ASSERT_EQ(o.read(build(L, false), &im, &live), 0) << form;
    EXPECT_EQ(live, 0);
    Old o2;
    ASSERT_EQ(o2.read(build(L, true), &im), 0) << form;
    if (form == 1) {
      EXPECT_EQ(im.qnz, 3);
      EXPECT_EQ(im.qbeg, nullptr);
      EXPECT_EQ(std::vector<double>(im.qval, im.qval + 3), (std::vector<double>{2, 0, 4}));
    } else {
      ASSERT_EQ(im.qnz, 4);
      ASSERT_NE(im.qbeg, nullptr);
      EXPECT_EQ(std::vector<int64_t>(im.qbeg, im.qbeg + 3), (std::vector<int64_t>{0, 2, 2}));
      EXPECT_EQ(std::vector<int32_t>(im.qcnt, im.qcnt + 3), (std::vector<int32_t>{2, 0, 2}));
      EXPECT_EQ(std::vector<int32_t>(im.qind, im.qind + 4), (std::vector<int32_t>{0, 2, 0, 2}));
      EXPECT_EQ(std::vector<double>(im.qval, im.qval + 4), (std::vector<double>{2, 1, 1, 6}));
    }
    ASSERT_NE(im.qconstrs, nullptr);
    ASSERT_EQ(im.qconstrs->count, 2);
    for (int k = 0; k < 2; ++k) {
      const Qconstr *c = im.qconstrs->items[k];
      EXPECT_EQ(c->linnz, 2);
      EXPECT_EQ(c->qnz, 1);
      EXPECT_EQ(c->rhs, 10 + k);
      EXPECT_EQ(c->sense, k ? 'G' : 'L');
      EXPECT_EQ(c->linind[1], 2);
      EXPECT_EQ(c->linval[1], 2.0);
      EXPECT_EQ(c->qrow[0], 1);
      EXPECT_EQ(c->qval[0], 0.5);
      EXPECT_STREQ(util_get_name(im.qconstrs->names, k), k ? "qc1" : "qc0");
    }
    io_free_problem_image(o2.e(), &im);
  }
  struct Case {
    const char *what;
    Layout layout;
    const char *refusal;  // text of the 1811 message, or null for 1561 (or a load)
    bool loads = false;   // a quadratic objective: read and loaded as a QP
    bool qc_loads = false;  // quadratic constraints: read and loaded
  };
  auto with = [](auto edit) {
    Layout L = full();
    edit(L);
    return L;
  };
  const Case cases[] = {
      {"separable objective", with([](Layout &L) { L.qobj = 1; }), nullptr, true},
      {"matrix objective", with([](Layout &L) { L.qobj = 2; }), nullptr, true},
      {"quadratic constraints", with([](Layout &L) { L.qcons = 1; }), nullptr, false, true},
      {"a negative quadratic-constraint count", with([](Layout &L) { L.qcons = -1; }), nullptr},
      {"a matrix row index beyond the columns", with([](Layout &L) { L.qobj = 2; L.q_index = 5; }), nullptr},
      {"a separable objective with fewer values than columns", with([](Layout &L) { L.qobj = 1; L.q_count = -1; }),
       nullptr},
      {"a negative entry count", with([](Layout &L) { L.qobj = 1; L.q_count = -4; }), nullptr},
      {"a negative linear count in a constraint", with([](Layout &L) { L.qcons = 1; L.qc_lin = -3; }), nullptr},
      {"a linear column far beyond the columns", with([](Layout &L) { L.qcons = 2; L.qc_col = 1800000000; }),
       nullptr},
      {"a negative linear column", with([](Layout &L) { L.qcons = 1; L.qc_col = -7; }), nullptr},
      {"a quadratic column beyond the columns", with([](Layout &L) { L.qcons = 2; L.qc_qcol = 3; }), nullptr},
  };
  for (const Case &c : cases) {
    Old o;
    const std::string bytes = build(c.layout, false);
    ProblemImage im;
    const int st = o.read(bytes, &im);
    if (c.loads) {
      ASSERT_EQ(st, 0) << c.what;
      io_free_problem_image(o.e(), &im);
      EXPECT_EQ(o.load(bytes), 0) << c.what << ": " << vtest::FileSession::all(o.errors);
      EXPECT_EQ(VRNgetprobtype(o.env, o.lp), 7) << c.what;  // the MIP layout: an MIQP
      EXPECT_GT(VRNgetnumquad(o.env, o.lp), 0) << c.what;
    } else if (c.qc_loads) {
      ASSERT_EQ(st, 0) << c.what;
      io_free_problem_image(o.e(), &im);
      EXPECT_EQ(o.load(bytes), 0) << c.what << ": " << vtest::FileSession::all(o.errors);
      EXPECT_EQ(VRNgetprobtype(o.env, o.lp), 11) << c.what;  // the MIP layout: an MIQCP
      EXPECT_EQ(VRNgetnumqconstrs(o.env, o.lp), 1) << c.what;
    } else if (c.refusal) {
      ASSERT_EQ(st, 0) << c.what;
      io_free_problem_image(o.e(), &im);
      o.errors.clear();
      EXPECT_EQ(o.load(bytes), VRNERR_UNSUPPORTED_OPERATION) << c.what;
      EXPECT_TRUE(has(vtest::FileSession::all(o.errors), c.refusal)) << c.what << ": " << vtest::FileSession::all(o.errors);
      EXPECT_EQ(VRNgetnumcols(o.env, o.lp), 0) << c.what << ": nothing loaded";
    } else {
      EXPECT_EQ(st, VRNERR_SAV_FILE_DATA) << c.what;
      EXPECT_EQ(o.load(bytes), VRNERR_SAV_FILE_DATA) << c.what;
    }
  }
}

TEST(SavOld, TruncationAtEveryOffsetGives1561AndLeaksNothing) {
  Old o;
  Layout L = full();
  L.indicators = true;
  for (bool big : {false, true}) {
    const std::string b = build(L, big);
    for (size_t cut = 0; cut < b.size(); ++cut) {
      ProblemImage im;
      int64_t live = -1;
      ASSERT_EQ(o.read(b.substr(0, cut), &im, &live), VRNERR_SAV_FILE_DATA) << cut;
      ASSERT_EQ(live, 0) << cut << " of " << b.size();
    }
  }
}

}  // namespace
