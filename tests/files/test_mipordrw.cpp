// Priority-order and pool filter files: the order reader on a table of lines
// (directions, priorities, their limits, repeated and unknown columns,
// malformed files) through VRNEordread; orders of MIPLIB 3 models given one
// round-trip through ordwrite, readcopyorder and getorder; diversity and range
// filters round-trip through fltwrite and readcopysolnpoolfilters, every
// number exactly; a filter file that fails to read leaves the filters alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip_check.h"
#include "api/api.h"
#include "file_session.h"
#include "files/files.h"
#include "io/iodev.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using vtest::has;

struct Session : vtest::FileSession {
  std::string errs() const { return all(errors); }
  std::string warns() const { return all(warnings); }
};

const char *const kCols[] = {"a", "b", "c", "long_column_name_20"};

struct OrderRead {
  int status = -1, count = -1;
  int ind[4] = {-1, -1, -1, -1}, pri[4] = {-1, -1, -1, -1}, dir[4] = {9, 9, 9, 9};
};

OrderRead read_order(Session &s, const std::string &body) {
  const std::string text = "NAME          t   Priority Order\n" + body;
  OrderRead r;
  r.status = VRNEordread(s.env, "o", text.data(), static_cast<VRNLONG>(text.size()), 4, kCols, &r.count, r.ind,
                         r.pri, r.dir);
  return r;
}

// A mixed-integer copy of the model with its own name "m".
VRNLPptr read_mip(Session &s, const std::string &name) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(s.env, &st, "m");
  if (VRNreadcopyprob(s.env, lp, vtest::shared_model("miplib3/" + name + ".mps.gz").c_str(), nullptr) != 0) {
    VRNfreeprob(s.env, &lp);
    return nullptr;
  }
  return lp;
}

}  // namespace

TEST(OrderFile, ReaderTakesDirectionsPrioritiesAndTheirLimits) {
  struct Case {
    const char *what;
    std::string body;
    int status, count;
    std::vector<int> ind, pri, dir;
    std::string error, warning;
  };
  const std::vector<Case> cases = {
      {"directions", " up a 1\n dn b 2\n U  c 3.9\nENDATA\n", 0, 3, {0, 1, 2}, {1, 2, 3}, {1, -1, 0}, "", ""},
      {"limit", "    a 2100000000\nENDATA\n", 0, 1, {0}, {2100000000}, {0}, "", ""},
      {"repeated", " UP b 5\n    a 1\n DN b 7\nENDATA\n", 0, 2, {1, 0}, {7, 1}, {-1, 0}, "",
       "Warning, line 4: repeated entry for 'b'."},
      {"unknown", "    zz 1\n    long_column_name_20 4\nENDATA\n", 0, 1, {3}, {4}, {0}, "",
       "Warning, line 2: 'zz' is not a variable."},
      {"no ENDATA", "    a 1\n", 0, 1, {0}, {1}, {0}, "", "Warning: 'ENDATA' missing."},
      {"header only", "ENDATA\n", 0, 0, {}, {}, {}, "", ""},
      {"direction", "    a 1\n XX b 2\nENDATA\n", 3012, 1, {0}, {1}, {0}, "Line 3: Unrecognized direction 'XX'", ""},
      {"too large", "    a 2100000001\nENDATA\n", 1463, 0, {}, {}, {},
       "Line 2: Magnitude exceeds integer limit 2100000000", ""},
      {"negative", "    a 1\n    b -1\nENDATA\n", 3006, 1, {0}, {1}, {0}, "Negative priority entry 1", ""},
      {"number", "    a 1x\nENDATA\n", 1434, 0, {}, {}, {}, "Line 2: Couldn't convert", ""},
  };
  for (const Case &c : cases) {
    Session s;
    const OrderRead r = read_order(s, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << s.errs();
    EXPECT_EQ(r.count, c.count) << c.what;
    for (size_t k = 0; k < c.ind.size() && static_cast<int>(k) < r.count; ++k) {
      EXPECT_EQ(r.ind[k], c.ind[k]) << c.what << " entry " << k;
      EXPECT_EQ(r.pri[k], c.pri[k]) << c.what << " entry " << k;
      EXPECT_EQ(r.dir[k], c.dir[k]) << c.what << " entry " << k;
    }
    if (!c.error.empty()) {
      EXPECT_TRUE(has(s.errs(), c.error)) << c.what << ": " << s.errs();
    }
    if (!c.warning.empty()) {
      EXPECT_TRUE(has(s.warns(), c.warning)) << c.what << ": " << s.warns();
    }
  }
  Session s;
  const std::string text = "ROWS\n";
  int count = 0, ind[4], pri[4], dir[4];
  EXPECT_EQ(VRNEordread(s.env, "o", text.data(), 5, 4, kCols, &count, ind, pri, dir), 1441);
  EXPECT_TRUE(has(s.errs(), "Line 1: No NAME section")) << s.errs();
}

// The writer pads names to 18 (or the longest), writes "??" for a direction
// the reader rejects, and a failed read leaves the problem's order as it was.
TEST(OrderFile, WriterLayoutAndAFailedReadKeepsTheOrder) {
  Session s;
  const double obj[] = {1, 1, 1, 1}, rhs[] = {1}, lb[] = {0, 0, 0, 0}, ub[] = {1, 1, 1, 1}, val[] = {1, 1, 1, 1};
  const int beg[] = {0, 1, 2, 3}, cnt[] = {1, 1, 1, 1}, rind[] = {0, 0, 0, 0};
  const char *rn[] = {"r"};
  ASSERT_EQ(VRNcopylpwnames(s.env, s.lp, 4, 1, 1, obj, rhs, "G", beg, cnt, rind, val, lb, ub, nullptr, kCols, rn), 0);
  ASSERT_EQ(VRNcopyctype(s.env, s.lp, "BBBB"), 0);
  const int ind[] = {2, 0}, pri[] = {5, 9}, dir[] = {1, -1};
  ASSERT_EQ(VRNcopyorder(s.env, s.lp, 2, ind, pri, dir), 0);
  vrniodevice *dev = nullptr;
  ASSERT_EQ(iodev_open_memory(nullptr, 0, IODEV_MODE_WRITE, &dev), 0);
  ASSERT_EQ(VRNEordwritedev(s.env, s.lp, "o.ord", dev), 0) << s.errs();
  const std::string text(static_cast<const char *>(iodev_memory_data(dev)), iodev_memory_length(dev));
  iodev_close(&dev);
  EXPECT_TRUE(has(text, "NAME          p   Priority Order\n")) << text;
  EXPECT_TRUE(has(text, " UP c                   " + std::string("           5\n"))) << text;
  EXPECT_TRUE(has(text, " DN a                   " + std::string("           9\n"))) << text;
  EXPECT_TRUE(has(text, "ENDATA\n")) << text;

  const std::string bad = "NAME x\n    a 1\n QQ b 2\nENDATA\n";
  EXPECT_EQ(VRNEreadcopyorder(s.env, s.lp, "o", bad.data(), static_cast<VRNLONG>(bad.size())), 3012);
  int c = 0, gi[4], gp[4], gd[4], surplus = 0;
  ASSERT_EQ(VRNgetorder(s.env, s.lp, &c, gi, gp, gd, 4, &surplus), 0);
  ASSERT_EQ(c, 2) << "the failed read changed the order";
  EXPECT_EQ(gi[0], 2);
  EXPECT_EQ(gp[1], 9);
  const std::string empty = "NAME x\nENDATA\n";
  s.warnings.clear();
  EXPECT_EQ(VRNEreadcopyorder(s.env, s.lp, "o", empty.data(), static_cast<VRNLONG>(empty.size())), 0);
  EXPECT_TRUE(has(s.warns(), "Warning:  No priority order values read or loaded.")) << s.warns();
}

// Orders given to MIPLIB 3 models come back through the file unchanged.
TEST(OrderFile, MiplibOrdersRoundTripThroughTheFile) {
  for (const char *name : {"p0033", "p0282", "stein27", "misc03", "bell5", "gesa2_o"}) {
    Session s;
    VRNLPptr lp = read_mip(s, name);
    if (!lp) {
      ADD_FAILURE() << name << " not read";
      continue;
    }
    const int n = VRNgetnumcols(s.env, lp);
    std::vector<char> types(n);
    ASSERT_EQ(VRNgetctype(s.env, lp, types.data(), 0, n - 1), 0);
    std::vector<int> ind, pri, dir;
    for (int j = n - 1; j >= 0; --j) {
      if (types[j] == 'C') continue;
      ind.push_back(j);
      pri.push_back((j * 7) % 13);
      dir.push_back(j % 3 - 1);
    }
    ASSERT_EQ(VRNcopyorder(s.env, lp, static_cast<int>(ind.size()), ind.data(), pri.data(), dir.data()), 0);
    const std::string path = ::testing::TempDir() + name + ".ord";
    ASSERT_EQ(VRNordwrite(s.env, lp, path.c_str()), 0) << s.errs();
    VRNLPptr fresh = read_mip(s, name);
    ASSERT_EQ(VRNreadcopyorder(s.env, fresh, path.c_str()), 0) << name << ": " << s.errs();
    int c = 0, surplus = 0;
    std::vector<int> gi(n), gp(n), gd(n);
    ASSERT_EQ(VRNgetorder(s.env, fresh, &c, gi.data(), gp.data(), gd.data(), n, &surplus), 0);
    gi.resize(c);
    gp.resize(c);
    gd.resize(c);
    EXPECT_EQ(gi, ind) << name;
    EXPECT_EQ(gp, pri) << name;
    EXPECT_EQ(gd, dir) << name;
    std::remove(path.c_str());
    VRNfreeprob(s.env, &fresh);
    VRNfreeprob(s.env, &lp);
  }
}

// Diversity and range filters on p0033 come back through the file with every
// number exact (limits, weights, reference values, coefficients, names).
TEST(FilterFile, DiversityAndRangeFiltersRoundTripExactly) {
  Session s;
  VRNLPptr lp = read_mip(s, "p0033");
  ASSERT_NE(lp, nullptr);
  Environment *env = api_resolve(s.env);
  const int di[] = {0, 3, 5};
  const double dw[] = {1.0 / 3.0, 2.5, 1e-7}, dr[] = {1, 0, 1};
  const int ri[] = {1, 2};
  const double rv[] = {0.1, -7.25};
  ASSERT_EQ(mip_pool_add_div_filter(env, lp, 0.5, 1e20, 3, di, dw, dr, "div1"), 0) << s.errs();
  ASSERT_EQ(mip_pool_add_rng_filter(env, lp, -1e20, 3.141592653589793, 2, ri, rv, "rng&2"), 0) << s.errs();
  const std::string path = ::testing::TempDir() + "p0033.flt";
  ASSERT_EQ(VRNfltwrite(s.env, lp, path.c_str()), 0) << s.errs();
  const std::string text = vtest::slurp(path);
  EXPECT_TRUE(has(text, "DIVFILTER  div1  0.5  inf\n")) << text;
  EXPECT_TRUE(has(text, "RNGFILTER  rng&2  -inf  3.141592653589793")) << text;

  VRNLPptr fresh = read_mip(s, "p0033");
  ASSERT_EQ(VRNreadcopysolnpoolfilters(s.env, fresh, path.c_str()), 0) << s.errs();
  ASSERT_EQ(mip_pool_num_filters(env, fresh), 2);
  double lo = 0, up = 0, w[8], r[8], v[8];
  int cnt = 0, ind[8], surplus = 0, type = 0;
  ASSERT_EQ(mip_pool_filter_type(env, fresh, &type, 0), 0);
  EXPECT_EQ(type, 1);
  ASSERT_EQ(mip_pool_get_div_filter(env, fresh, &lo, &up, &cnt, ind, w, r, 8, &surplus, 0), 0);
  EXPECT_EQ(lo, 0.5);
  EXPECT_EQ(up, 1e20);
  ASSERT_EQ(cnt, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ind[k], di[k]);
    EXPECT_EQ(w[k], dw[k]);
    EXPECT_EQ(r[k], dr[k]);
  }
  ASSERT_EQ(mip_pool_get_rng_filter(env, fresh, &lo, &up, &cnt, ind, v, 8, &surplus, 1), 0);
  EXPECT_EQ(lo, -1e20);
  EXPECT_EQ(up, 3.141592653589793);
  ASSERT_EQ(cnt, 2);
  EXPECT_EQ(v[0], 0.1);
  EXPECT_EQ(v[1], -7.25);
  char name[64];
  EXPECT_EQ(std::string(mip_pool_filter_name_or_default(fresh, 1, name)), "rng&2");

  // Malformed files fail and leave the two filters in place.
  struct Bad {
    std::string text;
    int status;
    std::string error;
  };
  const std::vector<Bad> bads = {
      {"NAME x\nRNGFILTER\nENDATA\n", 1617, "Line 2: '' not valid identifier"},
      {"NAME x\nRNGFILTER f 1\nENDATA\n", 1553, "Line 2: Wrong number of entries"},
      {"NAME x\n C157 1\nENDATA\n", 1553, "Line 2: Wrong number of entries"},
      {"NAME x\nDIVFILTER f INF 2\nENDATA\n", 1434, "Line 2: Couldn't convert"},
      {"FILTERS\nENDATA\n", 1441, "Line 1: No NAME section"},
  };
  for (const Bad &b : bads) {
    s.errors.clear();
    EXPECT_EQ(VRNEreadcopysolnpoolfilters(s.env, fresh, "f", b.text.data(), static_cast<VRNLONG>(b.text.size())),
              b.status)
        << b.text;
    EXPECT_TRUE(has(s.errs(), b.error)) << b.text << ": " << s.errs();
    EXPECT_EQ(mip_pool_num_filters(env, fresh), 2) << b.text;
  }
  const std::string none = "NAME x\nENDATA\n";
  EXPECT_EQ(VRNEreadcopysolnpoolfilters(s.env, fresh, "f", none.data(), static_cast<VRNLONG>(none.size())), 0);
  EXPECT_EQ(mip_pool_num_filters(env, fresh), 0) << "a file without filters deletes them all";
  std::remove(path.c_str());
  VRNfreeprob(s.env, &fresh);
  VRNfreeprob(s.env, &lp);
}

// Names that are no column are warnings and are skipped: a filter whose
// every entry was skipped, or that lists none, is read as a filter without
// entries (a range filter on the objective, a diversity filter of distance
// 0), and the file's filters replace the problem's.  The reading succeeds; it
// never leaves the problem with its filters deleted and the file's missing.
TEST(FilterFile, FiltersWithoutKnownColumnsReplaceTheProblemsFilters) {
  Session s;
  VRNLPptr lp = read_mip(s, "p0033");
  ASSERT_NE(lp, nullptr);
  Environment *env = api_resolve(s.env);
  const int ind[] = {1};
  const double one[] = {1};
  struct Case {
    const char *text;
    int filters;        // filters after the read
    const char *warning;
  };
  const Case cases[] = {
      {"NAME x\nRNGFILTER r 1 2\n nocolumn 1\nENDATA\n", 1, "'nocolumn' is not a variable"},
      {"NAME x\nDIVFILTER d 0 1\n nocolumn 1 0\nRNGFILTER r -inf inf\nENDATA\n", 2,
       "'nocolumn' is not a variable"},
      {"NAME x\nRNGFILTER r 1 2\nDIVFILTER d 0 3\n nocolumn 1 0\n C157 1 1\nENDATA\n", 2,
       "'nocolumn' is not a variable"},
      {"NAME x\nRNGFILTER r 1 2\nENDATA\n", 1, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(mip_pool_add_div_filter(env, lp, 0, 1, 1, ind, one, one, "old"), 0) << s.errs();
    const int before = mip_pool_num_filters(env, lp);
    ASSERT_GE(before, 1);
    s.warnings.clear();
    const std::string text = c.text;
    EXPECT_EQ(VRNEreadcopysolnpoolfilters(s.env, lp, "f", text.data(), static_cast<VRNLONG>(text.size())), 0)
        << s.errs();
    if (c.warning) {
      EXPECT_TRUE(has(s.warns(), c.warning)) << s.warns();
    }
    ASSERT_EQ(mip_pool_num_filters(env, lp), c.filters);
    // The first filter is the file's: its name, kind and limits.
    char buffer[64];
    const std::string name = mip_pool_filter_name_or_default(lp, 0, buffer);
    EXPECT_NE(name, "old");
    int type = 0, cnt = -1, got[4], surplus = 0;
    double lo = 0, up = 0, w[4], r[4];
    ASSERT_EQ(mip_pool_filter_type(env, lp, &type, 0), 0);
    if (type == 2) {
      ASSERT_EQ(mip_pool_get_rng_filter(env, lp, &lo, &up, &cnt, got, w, 4, &surplus, 0), 0);
      EXPECT_EQ(std::string(name), "r");
      EXPECT_EQ(lo, 1);
      EXPECT_EQ(up, 2);
    } else {
      ASSERT_EQ(mip_pool_get_div_filter(env, lp, &lo, &up, &cnt, got, w, r, 4, &surplus, 0), 0);
      EXPECT_EQ(std::string(name), "d");
    }
    EXPECT_EQ(cnt, 0);
  }
  // A diversity filter over a column that is not binary fails (3414) before
  // the problem's filters are deleted.
  char *colname = nullptr;
  char store[64];
  int space_left = 0;
  ASSERT_EQ(VRNgetcolname(s.env, lp, &colname, store, sizeof store, &space_left, 0, 0), 0);
  const int first[] = {0};
  ASSERT_EQ(VRNchgctype(s.env, lp, 1, first, "I"), 0);
  ASSERT_EQ(mip_pool_add_div_filter(env, lp, 0, 1, 1, ind, one, one, "old"), 0) << s.errs();
  const int held = mip_pool_num_filters(env, lp);
  ASSERT_EQ(held, 2);
  const std::string general = std::string("NAME x\nRNGFILTER r 1 2\nDIVFILTER d 0 1\n ") + colname + " 1 0\nENDATA\n";
  EXPECT_EQ(VRNEreadcopysolnpoolfilters(s.env, lp, "f", general.data(), static_cast<VRNLONG>(general.size())), 3414);
  EXPECT_EQ(mip_pool_num_filters(env, lp), held);
  char last[64];
  EXPECT_EQ(std::string(mip_pool_filter_name_or_default(lp, held - 1, last)), "old");
  ASSERT_EQ(VRNchgctype(s.env, lp, 1, first, "B"), 0);

  // The filters read govern a solve: an empty range filter on the objective
  // between 1 and 2 keeps every solution of p0033 (optimum 3089) out of the
  // pool, the incumbent's slot 0 aside, and the optimum is still found.
  const std::string text = "NAME x\nRNGFILTER r 1 2\n nocolumn 1\nENDATA\n";
  ASSERT_EQ(VRNEreadcopysolnpoolfilters(s.env, lp, "f", text.data(), static_cast<VRNLONG>(text.size())), 0);
  VRNsetintparam(s.env, VRN_PARAM_SCRIND, 0);
  ASSERT_EQ(VRNmipopt(s.env, lp), 0) << s.errs();
  double z = 0;
  ASSERT_EQ(VRNgetobjval(s.env, lp, &z), 0);
  EXPECT_NEAR(z, 3089, 1e-6);
  EXPECT_LE(VRNgetsolnpoolnumsolns(s.env, lp), 1);
  VRNfreeprob(s.env, &lp);
}

// A limit beyond infinity on the side where the file has no word for it (a
// lower limit of +1e21, an upper one of -1e21) is written as a number, so the
// file reads back with the same limits.
TEST(FilterFile, LimitsBeyondInfinityOnTheOtherSideStayNumbers) {
  Session s;
  VRNLPptr lp = read_mip(s, "p0033");
  ASSERT_NE(lp, nullptr);
  Environment *env = api_resolve(s.env);
  const int ind[] = {1};
  const double one[] = {1};
  ASSERT_EQ(mip_pool_add_div_filter(env, lp, 1e21, 3, 1, ind, one, one, "d"), 0) << s.errs();
  ASSERT_EQ(mip_pool_add_rng_filter(env, lp, -1, -1e21, 1, ind, one, "r"), 0) << s.errs();
  vrniodevice *dev = nullptr;
  ASSERT_EQ(VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev), 0);
  ASSERT_EQ(VRNEfltwritedev(s.env, lp, "f.flt", dev), 0) << s.errs();
  const std::string text(static_cast<const char *>(VRNEiodeviceMemoryData(dev)),
                         static_cast<size_t>(VRNEiodeviceMemoryLength(dev)));
  VRNEiodeviceClose(&dev);
  VRNLPptr back = read_mip(s, "p0033");
  ASSERT_EQ(VRNEreadcopysolnpoolfilters(s.env, back, "w", text.data(), static_cast<VRNLONG>(text.size())), 0)
      << text << s.errs();
  ASSERT_EQ(mip_pool_num_filters(env, back), 2);
  double lo = 0, up = 0, w[2], r[2];
  int cnt = 0, got[2], surplus = 0;
  ASSERT_EQ(mip_pool_get_div_filter(env, back, &lo, &up, &cnt, got, w, r, 2, &surplus, 0), 0);
  EXPECT_GE(lo, 1e20) << text;
  EXPECT_EQ(up, 3);
  ASSERT_EQ(mip_pool_get_rng_filter(env, back, &lo, &up, &cnt, got, w, 2, &surplus, 1), 0);
  EXPECT_EQ(lo, -1);
  EXPECT_LE(up, -1e20) << text;
  VRNfreeprob(s.env, &back);
  VRNfreeprob(s.env, &lp);
}

// Filters read from a file govern populate: a range filter and a diversity
// filter around the known optimum of p0033 go through fltwrite and
// readcopysolnpoolfilters into a fresh copy; populate there keeps in the pool
// only solutions that pass both (the incumbent's slot 0 aside), and the
// filters read back through the pool's queries are the ones written.
TEST(FilterFile, FiltersReadFromAFileGovernPopulate) {
  Session s;
  VRNsetintparam(s.env, VRN_PARAM_SCRIND, 0);
  VRNLPptr lp = read_mip(s, "p0033");
  ASSERT_NE(lp, nullptr);
  const int n = VRNgetnumcols(s.env, lp);
  const std::vector<double> opt = miptest::known_solution(s.env, lp, "p0033");
  ASSERT_EQ(static_cast<int>(opt.size()), n);
  std::vector<int> rind, dind;
  std::vector<double> rval, dw, dref;
  double rsum = 0;
  for (int j = 0; j < 12; ++j) {
    rind.push_back(j);
    rval.push_back(1.0 + j % 2);
    rsum += (1.0 + j % 2) * opt[static_cast<size_t>(j)];
  }
  for (int j = 10; j < 25; ++j) {
    dind.push_back(j);
    dw.push_back(1.0);
    dref.push_back(opt[static_cast<size_t>(j)]);
  }
  const double rlo = rsum - 2, rup = rsum + 1, dlo = 0, dup = 3;
  ASSERT_EQ(VRNaddsolnpoolrngfilter(s.env, lp, rlo, rup, static_cast<int>(rind.size()), rind.data(), rval.data(),
                                    "near_sum"),
            0);
  ASSERT_EQ(VRNaddsolnpooldivfilter(s.env, lp, dlo, dup, static_cast<int>(dind.size()), dind.data(), dw.data(),
                                    dref.data(), "near_opt"),
            0);
  const std::string path = ::testing::TempDir() + "p0033pop.flt";
  ASSERT_EQ(VRNfltwrite(s.env, lp, path.c_str()), 0) << s.errs();
  VRNLPptr fresh = read_mip(s, "p0033");
  ASSERT_EQ(VRNreadcopysolnpoolfilters(s.env, fresh, path.c_str()), 0) << s.errs();
  VRNsetintparam(s.env, VRN_PARAM_SOLNPOOLINTENSITY, 4);
  VRNsetintparam(s.env, VRN_PARAM_POPULATELIM, 8);
  ASSERT_EQ(VRNpopulate(s.env, fresh), 0) << s.errs();
  const int count = VRNgetsolnpoolnumsolns(s.env, fresh);
  ASSERT_GE(count, 1);
  int passed = 0;
  for (int i = 0; i < count; ++i) {
    std::vector<double> x(static_cast<size_t>(n));
    ASSERT_EQ(VRNgetsolnpoolx(s.env, fresh, i, x.data(), 0, n - 1), 0);
    double act = 0, dist = 0;
    for (size_t k = 0; k < rind.size(); ++k) act += rval[k] * x[static_cast<size_t>(rind[k])];
    for (size_t k = 0; k < dind.size(); ++k) dist += dw[k] * std::fabs(x[static_cast<size_t>(dind[k])] - dref[k]);
    const bool ok = act >= rlo - 1e-6 && act <= rup + 1e-6 && dist >= dlo - 1e-6 && dist <= dup + 1e-6;
    if (i > 0) {
      EXPECT_TRUE(ok) << "pool solution " << i << ": range activity " << act << ", distance " << dist;
    }
    passed += ok;
  }
  EXPECT_GE(passed, 1) << count;
  EXPECT_GE(count, 2) << "populate found no second solution";
  // The filters as the pool reports them after populate.
  ASSERT_EQ(VRNgetsolnpoolnumfilters(s.env, fresh), 2);
  double lo = 0, up = 0;
  int cnt = 0, surplus = 0;
  std::vector<int> ind(32);
  std::vector<double> v(32), r(32);
  ASSERT_EQ(VRNgetsolnpoolrngfilter(s.env, fresh, &lo, &up, &cnt, ind.data(), v.data(), 32, &surplus, 0), 0);
  EXPECT_EQ(lo, rlo);
  EXPECT_EQ(up, rup);
  EXPECT_EQ(std::vector<int>(ind.begin(), ind.begin() + cnt), rind);
  EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + cnt), rval);
  ASSERT_EQ(VRNgetsolnpooldivfilter(s.env, fresh, &lo, &up, &cnt, ind.data(), v.data(), r.data(), 32, &surplus, 1), 0);
  EXPECT_EQ(lo, dlo);
  EXPECT_EQ(up, dup);
  EXPECT_EQ(std::vector<int>(ind.begin(), ind.begin() + cnt), dind);
  EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + cnt), dw);
  EXPECT_EQ(std::vector<double>(r.begin(), r.begin() + cnt), dref);
  std::remove(path.c_str());
  VRNfreeprob(s.env, &fresh);
  VRNfreeprob(s.env, &lp);
}

// The name patterns see the filters by their names: those of a filter file
// and one added through the API with its own, or the defaults f1, f2, ...
// where the filters carry none; a name longer than a default one comes back
// whole.
TEST(FilterFile, NamePatternsMatchTheFiltersNames) {
  Session s;
  VRNLPptr named = read_mip(s, "p0033");
  VRNLPptr unnamed = read_mip(s, "p0033");
  ASSERT_NE(named, nullptr);
  ASSERT_NE(unnamed, nullptr);
  Environment *env = api_resolve(s.env);
  const std::string file = "NAME x\nDIVFILTER near_the_start 0 2\n C157 1 0\nRNGFILTER cost_cap -inf 3000\nENDATA\n";
  ASSERT_EQ(VRNEreadcopysolnpoolfilters(s.env, named, "f", file.data(), static_cast<VRNLONG>(file.size())), 0)
      << s.errs();
  const int ind[] = {1};
  const double one[] = {1};
  const char *long_name = "range_filter_added_through_the_api";
  ASSERT_EQ(mip_pool_add_rng_filter(env, named, 0, 5, 1, ind, one, long_name), 0) << s.errs();
  ASSERT_EQ(mip_pool_add_rng_filter(env, unnamed, 0, 5, 1, ind, one, nullptr), 0) << s.errs();
  ASSERT_EQ(mip_pool_add_rng_filter(env, unnamed, 0, 6, 1, ind, one, nullptr), 0) << s.errs();
  struct Case {
    VRNLPptr lp;
    int count;
    const char *pattern;
    std::vector<int> flags;
    int first, last;
  };
  const Case cases[] = {
      {named, 3, "near_*", {1, 0, 0}, 0, 0},
      {named, 3, "*_*", {1, 1, 1}, 0, 2},
      {named, 3, "range_filter_added_through_the_api", {0, 0, 1}, 2, 2},
      {named, 3, "cost?cap", {0, 1, 0}, 1, 1},
      {named, 3, "f*", {0, 0, 0}, -1, -1},
      {unnamed, 2, "f2", {0, 1}, 1, 1},
      {unnamed, 2, "f?", {1, 1}, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    ASSERT_EQ(mip_pool_num_filters(env, c.lp), c.count);
    int first = 0, last = 0, *flags = nullptr;
    ASSERT_EQ(util_match_names_pattern_more(env, c.lp, nullptr, c.count, 'f', c.pattern, &first, &last, &flags), 0);
    EXPECT_EQ(std::vector<int>(flags, flags + c.count), c.flags);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
    mem_free(env->allocator, &flags);
  }
  char buffer[UTIL_DEFAULT_NAME_BYTES];
  EXPECT_EQ(std::string(mip_pool_filter_name_or_default(named, 2, buffer)), long_name);
  EXPECT_EQ(std::string(mip_pool_filter_name_or_default(unnamed, 1, buffer)), "f2");
  VRNfreeprob(s.env, &unnamed);
  VRNfreeprob(s.env, &named);
}
