// Problem statistics and nonzero-count histograms, checked against counts the
// test takes from the model files itself (a small MPS reader of its own) and
// against small fixtures built through the API.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"
#include "runtime/infinity.h"

namespace {

// A model as the file states it, with the reader's conventions: integer-marker
// columns are binary with bounds 0 and 1 unless a bound makes them general
// integers; a negative upper bound without a lower bound makes the lower bound
// minus infinity; every free row but the objective is dropped; a ranged row
// keeps its right-hand side.
struct FileModel {
  // Both maps give the index into the parallel vectors below: row_of for sense, rhs, rng and
  // ranged, col_of for obj, lb, ub, type and cols. Free rows never enter row_of, so a failed
  // lookup there means "skip this entry".
  std::map<std::string, int> row_of, col_of;
  std::vector<char> sense;
  // rng keeps the RANGES value with its sign as written; the test takes the magnitude when it
  // compares.
  std::vector<double> rhs, rng, obj, lb, ub;
  // has_lo and has_up record that a BOUNDS line set the bound, which the value alone cannot show:
  // a stated upper bound of 1 and the default of 1 for a marker column look the same.
  std::vector<bool> ranged, has_lo, has_up;
  std::vector<char> type;
  // One list per column of (row index, value). Explicit zeros stay in, so whoever counts nonzeros
  // has to filter them out.
  std::vector<std::vector<std::pair<int, double>>> cols;
  std::string objrow;
};

// Makes one pass over the sections, then a second pass over the columns that settles what depends
// on all their bounds together. Returns false only if the file cannot be opened; a malformed
// number or an unknown column in BOUNDS throws from std::stod or map::at. The caller passes an
// empty FileModel, since rows and columns are appended.
bool read_file_model(const std::string &path, FileModel *m) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  std::string section, rhsvec, rngvec, bndvec;
  bool in_int = false;
  while (gzgets(f, buf, sizeof buf)) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line[0] == '*') continue;
    std::istringstream in(line);
    std::vector<std::string> t;
    // Fields are split at whitespace, not at fixed positions, so names with blanks in them are not
    // supported.
    for (std::string w; in >> w;) t.push_back(w);
    if (t.empty()) continue;
    // A line starting in the first position is a section header, and data lines must be indented.
    // Sections without a branch below have their data lines ignored.
    if (line[0] != ' ' && line[0] != '\t') {
      section = t[0];
      continue;
    }
    if (section == "ROWS") {
      char s = t[0][0];
      if (s == 'N') {
        // The first N row becomes the objective. Later ones are not stored, so their coefficients
        // and right-hand sides find no row and fall away.
        if (m->objrow.empty()) m->objrow = t[1];
        continue;
      }
      // The size is taken before the push_back, so it is the index the new row is about to get.
      m->row_of[t[1]] = static_cast<int>(m->sense.size());
      m->sense.push_back(s);
      m->rhs.push_back(0);
      m->rng.push_back(0);
      m->ranged.push_back(false);
    } else if (section == "COLUMNS") {
      if (t.size() >= 3 && t[1] == "'MARKER'") {
        // Columns first seen after INTORG are integer; any other marker text ends the block.
        in_int = t[2] == "'INTORG'";
        continue;
      }
      int j;
      auto it = m->col_of.find(t[0]);
      // A column can span several lines. Its defaults, including the type taken from in_int, are
      // set on its first line only.
      if (it == m->col_of.end()) {
        j = static_cast<int>(m->obj.size());
        m->col_of[t[0]] = j;
        m->obj.push_back(0);
        m->lb.push_back(0);
        m->ub.push_back(in_int ? 1.0 : kInf);
        m->has_lo.push_back(false);
        m->has_up.push_back(false);
        m->type.push_back(in_int ? 'B' : 'C');
        m->cols.emplace_back();
      } else {
        j = it->second;
      }
      // Fields after the column name come in (row, value) pairs. A trailing name without a value
      // is passed over by the k + 1 test.
      for (size_t k = 1; k + 1 < t.size(); k += 2) {
        double v = std::stod(t[k + 1]);
        if (t[k] == m->objrow) m->obj[j] = v;
        else if (m->row_of.count(t[k])) m->cols[j].push_back({m->row_of[t[k]], v});
      }
    } else if (section == "RHS" || section == "RANGES") {
      // "vector row value [row value]"; only the first vector counts.
      size_t first = (t.size() % 2 == 1) ? 1 : 0;
      std::string vec = first ? t[0] : "";
      std::string &sel = section == "RHS" ? rhsvec : rngvec;
      // "-" stands for an unnamed vector. Without it, sel would stay empty after an unnamed first
      // line and a later named vector would be selected as well.
      if (sel.empty()) sel = vec.empty() ? "-" : vec;
      if ((vec.empty() ? "-" : vec) != sel) continue;
      for (size_t k = first; k + 1 < t.size(); k += 2) {
        auto r = m->row_of.find(t[k]);
        if (r == m->row_of.end()) continue;
        double v = std::stod(t[k + 1]);
        if (section == "RHS") {
          m->rhs[r->second] = v;
        } else {
          m->ranged[r->second] = true;
          m->rng[r->second] = v;
        }
      }
    } else if (section == "BOUNDS") {
      const std::string &bt = t[0];
      bool valued = bt == "UP" || bt == "LO" || bt == "FX" || bt == "UI" || bt == "LI" || bt == "SC";
      // Finds the column's field, as the bound vector's name may be absent: "UP BND X 4" has four
      // fields and gives 2, "UP X 4" gives 1; for types without a value, "FR BND X" gives 2 and
      // "FR X" gives 1.
      size_t ci = (valued ? t.size() == 4 : t.size() == 3) ? 2 : 1;
      std::string vec = ci == 2 ? t[1] : "-";
      if (bndvec.empty()) bndvec = vec;
      if (vec != bndvec) continue;
      int j = m->col_of.at(t[ci]);
      double v = valued ? std::stod(t[ci + 1]) : 0;
      // A negative upper bound does not touch lb yet, because a LO line for the same column may
      // still follow.
      if (bt == "UP" || bt == "UI") m->ub[j] = v, m->has_up[j] = true;
      if (bt == "LO" || bt == "LI") m->lb[j] = v, m->has_lo[j] = true;
      if (bt == "FX") m->lb[j] = m->ub[j] = v, m->has_lo[j] = m->has_up[j] = true;
      if (bt == "FR") m->lb[j] = -kInf, m->ub[j] = kInf, m->has_lo[j] = m->has_up[j] = true;
      if (bt == "MI") m->lb[j] = -kInf, m->has_lo[j] = true;
      if (bt == "PL") m->ub[j] = kInf, m->has_up[j] = true;
      if (bt == "BV") m->lb[j] = 0, m->ub[j] = 1, m->type[j] = 'B', m->has_lo[j] = m->has_up[j] = true;
      // Marker columns keep 'B' here; the pass after the loop decides between binary and general
      // integer for both kinds.
      if ((bt == "UI" || bt == "LI") && m->type[j] == 'C') m->type[j] = 'I';
    }
  }
  gzclose(f);
  for (size_t j = 0; j < m->obj.size(); ++j) {
    // Needs every BOUNDS line to have been read. With UP -3 and no lower bound the column becomes
    // -infinity..-3 instead of the crossed 0..-3.
    if (!m->has_lo[j] && m->has_up[j] && m->ub[j] < 0) m->lb[j] = -kInf;
    if (m->type[j] == 'B' || m->type[j] == 'I') {
      // Only stated bounds can make a column general: a marker column without bounds, or with UP 1
      // or LO 0, stays 'B', while UP 5 makes it 'I'. It works the other way too, so a continuous
      // column given UI 1 ends as 'B'.
      bool integer = (m->has_up[j] && std::fabs(m->ub[j] - 1.0) > 1e-10) ||
                     (m->has_lo[j] && (m->lb[j] != 0.0 || std::fabs(m->ub[j] - 1.0) > 1e-10));
      m->type[j] = integer ? 'I' : 'B';
      // An upper bound within 1e-10 of 1 counted as binary above, so it is set to exactly 1 to
      // keep the later exact comparisons valid.
      if (m->type[j] == 'B') m->ub[j] = 1.0;
    }
    // Values at or beyond infinity are brought to exactly kInf, so later code can test for a
    // finite bound with a plain comparison.
    if (m->lb[j] <= -kInf) m->lb[j] = -kInf;
    if (m->ub[j] >= kInf) m->ub[j] = kInf;
  }
  return true;
}

// The 82 outputs of VRNEgetprobstats.
struct Stats {
  // Holds arguments 3 to 35 of the call; ds holds 36 to 65 and js 66 to 84. Arguments 1 and 2 are
  // the handles.
  int is[33];
  double ds[30];
  int js[19];
};

// Passes each slot in argument order, which icount and dvalue rely on, and returns the library's
// status unchanged so that tests can check error codes.
int get_stats(VRNENVptr env, VRNLPptr lp, Stats *s) {
  int *i = s->is, *j = s->js;
  double *d = s->ds;
  return VRNEgetprobstats(env, lp, &i[0], &i[1], &i[2], &i[3], &i[4], &i[5], &i[6], &i[7], &i[8], &i[9], &i[10],
                          &i[11], &i[12], &i[13], &i[14], &i[15], &i[16], &i[17], &i[18], &i[19], &i[20], &i[21],
                          &i[22], &i[23], &i[24], &i[25], &i[26], &i[27], &i[28], &i[29], &i[30], &i[31], &i[32],
                          &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8], &d[9], &d[10], &d[11],
                          &d[12], &d[13], &d[14], &d[15], &d[16], &d[17], &d[18], &d[19], &d[20], &d[21], &d[22],
                          &d[23], &d[24], &d[25], &d[26], &d[27], &d[28], &d[29], &j[0], &j[1], &j[2], &j[3],
                          &j[4], &j[5], &j[6], &j[7], &j[8], &j[9], &j[10], &j[11], &j[12], &j[13], &j[14], &j[15],
                          &j[16], &j[17], &j[18]);
}

// Argument numbers of the call to positions in Stats.
int &icount(Stats &s, int arg) { return arg <= 35 ? s.is[arg - 3] : s.js[arg - 66]; }
// Covers arguments 36 to 65, so 44 is ds[8]. These numbers must not go to icount, which would
// index js below its start: it takes 3 to 35 and 66 to 84 only.
double &dvalue(Stats &s, int arg) { return s.ds[arg - 36]; }

// The model is found at set/name.mps.gz. The name also becomes the test's suffix, so it has to be
// unique and made of characters GoogleTest accepts.
struct ModelCase {
  const char *set, *name;
};

class FileStats : public ::testing::TestWithParam<ModelCase> {};

// Derives every expected figure from FileModel without asking the library, then compares exactly,
// doubles included. That works because both sides pick values out of the file and do no arithmetic
// beyond the absolute value.
TEST_P(FileStats, AgreeWithTheModelFile) {
  const ModelCase c = GetParam();
  const std::string path = vtest::shared_model(std::string(c.set) + "/" + c.name + ".mps.gz");
  FileModel m;
  ASSERT_TRUE(read_file_model(path, &m)) << path;
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, c.name);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(VRNreadcopyprob(api.env, lp, path.c_str(), nullptr), 0) << api.take();

  // The counts the file gives.
  const int nrows = static_cast<int>(m.sense.size()), ncols = static_cast<int>(m.obj.size());
  int objnz = 0, rhsnz = 0, nE = 0, nG = 0, nL = 0, nR = 0, nonneg = 0, fre = 0, fixed = 0, boxed = 0, other = 0,
      nB = 0, nI = 0;
  int64_t nnz = 0;
  // Minima start high and maxima low so the first value replaces them. gmin and gmax start at the
  // very values expected when no row is ranged, so they need no fallback below.
  double amin = kInf, amax = 0, rmin = kInf, rmax = 0, gmin = 1e75, gmax = -1e75, cmin = kInf, cmax = 0;
  double lbmin = kInf, ubmax = -kInf;
  for (int i = 0; i < nrows; ++i) {
    if (m.rhs[i] != 0) {
      ++rhsnz;
      rmin = std::min(rmin, std::fabs(m.rhs[i]));
      rmax = std::max(rmax, std::fabs(m.rhs[i]));
    }
    // Tested before the sense, so a ranged row counts in nR alone and not also under E, G or L.
    if (m.ranged[i]) {
      ++nR;
      gmin = std::min(gmin, std::fabs(m.rng[i]));
      gmax = std::max(gmax, std::fabs(m.rng[i]));
    } else if (m.sense[i] == 'E') {
      ++nE;
    } else if (m.sense[i] == 'G') {
      ++nG;
    } else if (m.sense[i] == 'L') {
      ++nL;
    }
  }
  for (int j = 0; j < ncols; ++j) {
    if (m.obj[j] != 0) {
      ++objnz;
      cmin = std::min(cmin, std::fabs(m.obj[j]));
      cmax = std::max(cmax, std::fabs(m.obj[j]));
    }
    for (auto &e : m.cols[j]) {
      if (e.second == 0) continue;
      ++nnz;
      amin = std::min(amin, std::fabs(e.second));
      amax = std::max(amax, std::fabs(e.second));
    }
    // Stands before the type tests on purpose: the bound extremes include binary and integer
    // columns, while the bound classes below are for continuous ones only.
    if (m.lb[j] > -kInf) lbmin = std::min(lbmin, m.lb[j]);
    if (m.ub[j] < kInf) ubmax = std::max(ubmax, m.ub[j]);
    if (m.type[j] == 'B') { ++nB; continue; }
    if (m.type[j] == 'I') { ++nI; continue; }
    bool lf = m.lb[j] > -kInf, uf = m.ub[j] < kInf;
    // The order matters, as the first match wins: 0..infinity is nonnegative, 4..4 fixed, 0..4
    // boxed, and 5..infinity or -infinity..7 falls to other. Crossed bounds have a negative gap
    // and so count as fixed.
    if (m.lb[j] == 0 && !uf) ++nonneg;
    else if (!lf && !uf) ++fre;
    else if (lf && uf && m.ub[j] - m.lb[j] < 1e-10) ++fixed;
    else if (lf && uf) ++boxed;
    else ++other;
  }

  Stats s;
  ASSERT_EQ(get_stats(api.env, lp, &s), 0);
  EXPECT_EQ(icount(s, 3), nrows);
  EXPECT_EQ(icount(s, 4), ncols);
  EXPECT_EQ(icount(s, 5), objnz);
  EXPECT_EQ(icount(s, 6), rhsnz);
  EXPECT_EQ(icount(s, 7), nnz);
  EXPECT_EQ(icount(s, 8), nE);
  EXPECT_EQ(icount(s, 9), nG);
  EXPECT_EQ(icount(s, 10), nL);
  EXPECT_EQ(icount(s, 11), nR);
  EXPECT_EQ(icount(s, 12), nonneg);
  EXPECT_EQ(icount(s, 13), fre);
  EXPECT_EQ(icount(s, 14), fixed);
  EXPECT_EQ(icount(s, 15), boxed);
  EXPECT_EQ(icount(s, 16), other);
  EXPECT_EQ(icount(s, 17), nB);
  EXPECT_EQ(icount(s, 18), nI);
  EXPECT_EQ(icount(s, 19), 0);
  EXPECT_EQ(icount(s, 20), 0);
  for (int arg = 21; arg <= 35; ++arg) EXPECT_EQ(icount(s, arg), 0) << arg;
  for (int arg = 66; arg <= 84; ++arg) EXPECT_EQ(icount(s, arg), 0) << arg;
  // Here the maximum comes first and the minimum second; the pairs from 38 to 43 run the other
  // way. An empty scan gives +infinity as the maximum and -infinity as the minimum.
  EXPECT_EQ(dvalue(s, 36), nnz ? amax : kInf);
  EXPECT_EQ(dvalue(s, 37), nnz ? amin : -kInf);
  EXPECT_EQ(dvalue(s, 38), rhsnz ? rmin : -kInf);
  EXPECT_EQ(dvalue(s, 39), rhsnz ? rmax : kInf);
  EXPECT_EQ(dvalue(s, 40), gmin);
  EXPECT_EQ(dvalue(s, 41), gmax);
  EXPECT_EQ(dvalue(s, 42), objnz ? cmin : -kInf);
  EXPECT_EQ(dvalue(s, 43), objnz ? cmax : kInf);
  EXPECT_EQ(dvalue(s, 44), lbmin < kInf ? lbmin : -kInf);
  EXPECT_EQ(dvalue(s, 45), ubmax > -kInf ? ubmax : kInf);
  for (int arg = 46; arg <= 65; arg += 2) {
    EXPECT_EQ(dvalue(s, arg), -kInf) << arg;  // absent groups
    EXPECT_EQ(dvalue(s, arg + 1), kInf) << arg;
  }

  // The histograms, fixed columns left out.
  std::vector<int> ch(nrows + 1, 0), rh(ncols + 1, 0), rowcnt(nrows, 0);
  for (int j = 0; j < ncols; ++j) {
    // The type plays no part here, so fixed integer columns are left out too. Skipping the column
    // also keeps its entries out of rowcnt, which lowers the row counts.
    if (std::fabs(m.ub[j] - m.lb[j]) < 1e-10) continue;
    int k = 0;
    for (auto &e : m.cols[j])
      if (e.second != 0) ++k, ++rowcnt[e.first];
    ++ch[k];
  }
  for (int i = 0; i < nrows; ++i) ++rh[rowcnt[i]];
  // -7 can never be a count, so a slot the library fails to write shows up as a mismatch.
  std::vector<int> hc(nrows + 1, -7), hr(ncols + 1, -7);
  EXPECT_EQ(VRNEgethist(api.env, lp, 'c', hc.data()), 0);
  EXPECT_EQ(VRNEgethist(api.env, lp, 'r', hr.data()), 0);
  EXPECT_EQ(hc, ch);
  EXPECT_EQ(hr, rh);
  EXPECT_EQ(api.take(), "");
  VRNfreeprob(api.env, &lp);
}

INSTANTIATE_TEST_SUITE_P(
    Models, FileStats,
    ::testing::Values(ModelCase{"netlib", "afiro"}, ModelCase{"netlib", "sc50a"}, ModelCase{"netlib", "adlittle"},
                      ModelCase{"netlib", "blend"}, ModelCase{"netlib", "share2b"}, ModelCase{"netlib", "kb2"},
                      ModelCase{"netlib", "boeing1"}, ModelCase{"netlib", "bore3d"}, ModelCase{"netlib", "israel"},
                      ModelCase{"miplib3", "p0033"}, ModelCase{"miplib3", "stein27"}, ModelCase{"miplib3", "bell5"},
                      ModelCase{"miplib3", "gt2"}, ModelCase{"miplib3", "vpm1"}, ModelCase{"miplib3", "dsbmip"}),
    [](const ::testing::TestParamInfo<ModelCase> &i) { return std::string(i.param.name); });

// A small problem through the API: one row per case of the bound classes.
struct Fixture {
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  Fixture() {
    int st = 0;
    lp = VRNcreateprob(api.env, &st, "fixture");
  }
  // The destructor body runs before the members are destroyed, so the environment in api still
  // exists when the problem is freed.
  ~Fixture() { VRNfreeprob(api.env, &lp); }
};

TEST(ProbStats, BoundClassesTypesAndEmptyGroups) {
  Fixture f;
  // Columns: binary 0..1, nonneg 0..1e20, free, other 5..1e20, fixed with
  // crossed bounds 3..2, semi-continuous 2..8, boxed -1..4.
  const double obj[] = {1, 0, -2, 0, 0, 0, 0};
  const double lb[] = {0, 0, -kInf, 5, 3, 2, -1};
  const double ub[] = {1, kInf, kInf, kInf, 2, 8, 4};
  // The type string goes by position: column 0 is B, column 5 is S and the rest are C.
  ASSERT_EQ(VRNnewcols(f.api.env, f.lp, 7, obj, lb, ub, "BCCCCSC", nullptr), 0);
  const double rhs[] = {0, 4, -3};
  const char sense[] = {'L', 'G', 'E'};
  ASSERT_EQ(VRNnewrows(f.api.env, f.lp, 3, rhs, sense, nullptr, nullptr), 0);
  Stats s;
  ASSERT_EQ(get_stats(f.api.env, f.lp, &s), 0);
  EXPECT_EQ(icount(s, 3), 3);
  EXPECT_EQ(icount(s, 4), 7);
  EXPECT_EQ(icount(s, 5), 2);
  EXPECT_EQ(icount(s, 6), 2);
  EXPECT_EQ(icount(s, 7), 0);
  EXPECT_EQ(icount(s, 12), 1);  // nonnegative
  EXPECT_EQ(icount(s, 13), 1);  // free
  EXPECT_EQ(icount(s, 14), 1);  // fixed (crossed)
  EXPECT_EQ(icount(s, 15), 1);  // boxed
  EXPECT_EQ(icount(s, 16), 1);  // other
  EXPECT_EQ(icount(s, 17), 1);  // binary
  EXPECT_EQ(icount(s, 19), 1);  // semi-continuous
  // No matrix coefficients: the pair of an empty scan; no ranges: 1e75 / -1e75.
  EXPECT_EQ(dvalue(s, 36), kInf);
  EXPECT_EQ(dvalue(s, 37), -kInf);
  EXPECT_EQ(dvalue(s, 40), 1e75);
  EXPECT_EQ(dvalue(s, 41), -1e75);
  // The semi-continuous column counts with lower bound 0, not 2; the free and
  // "other" columns' infinite bounds do not take part.
  EXPECT_EQ(dvalue(s, 44), -1.0);
  // The finite upper bounds are 1, 2, 8 and 4, so the maximum comes from the semi-continuous
  // column.
  EXPECT_EQ(dvalue(s, 45), 8.0);
}

TEST(ProbStats, SosMemberKinds) {
  Fixture f;
  const double lb[] = {0, 0, 0, 0}, ub[] = {1, 5, 5, 1};
  ASSERT_EQ(VRNnewcols(f.api.env, f.lp, 4, nullptr, lb, ub, "BCIB", nullptr), 0);
  ASSERT_EQ(VRNnewrows(f.api.env, f.lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
  // Set 0 (type 1): binary and continuous -> kind 5; set 1 (type 2): all three -> kind 4.
  const int beg[] = {0, 2};
  // beg splits this list at 2: set 0 has columns 0 and 1, set 1 has columns 1, 2 and 3. Column 1
  // is in both, so the members total 5.
  const int ind[] = {0, 1, 1, 2, 3};
  const double wt[] = {1, 2, 1, 2, 3};
  ASSERT_EQ(VRNaddsos(f.api.env, f.lp, 2, 5, "12", beg, ind, wt, nullptr), 0) << f.api.take();
  Stats s;
  ASSERT_EQ(get_stats(f.api.env, f.lp, &s), 0);
  // Two sets in all, then set count, member count and kind per type: 1, 2, 5 for type 1 and 1, 3,
  // 4 for type 2.
  EXPECT_EQ(icount(s, 66), 2);
  EXPECT_EQ(icount(s, 67), 1);
  EXPECT_EQ(icount(s, 68), 2);
  EXPECT_EQ(icount(s, 69), 5);
  EXPECT_EQ(icount(s, 70), 1);
  EXPECT_EQ(icount(s, 71), 3);
  EXPECT_EQ(icount(s, 72), 4);
  // A continuous problem with the same sets reports none.
  ASSERT_EQ(VRNchgprobtype(f.api.env, f.lp, 0), 0);
  // s still holds the nonzero results of the first call, so the zeros below show that the outputs
  // are written and not merely left alone.
  ASSERT_EQ(get_stats(f.api.env, f.lp, &s), 0);
  for (int arg = 66; arg <= 72; ++arg) EXPECT_EQ(icount(s, arg), 0) << arg;
}

TEST(ProbStats, BadHandlesAndRanges) {
  Fixture f;
  Stats s;
  // Each missing handle has its own status: 1002 for the environment, 1009 for the problem.
  EXPECT_EQ(get_stats(nullptr, f.lp, &s), 1002);
  EXPECT_EQ(get_stats(f.api.env, nullptr, &s), 1009);
  // A ranged row: rngval magnitudes.
  const double rhs[] = {1, 2}, rng[] = {-4, 0.5};
  ASSERT_EQ(VRNnewcols(f.api.env, f.lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(VRNnewrows(f.api.env, f.lp, 2, rhs, "RR", rng, nullptr), 0);
  ASSERT_EQ(get_stats(f.api.env, f.lp, &s), 0);
  EXPECT_EQ(icount(s, 11), 2);
  // The range values -4 and 0.5 have magnitudes 4 and 0.5. Taken with their signs, the minimum
  // would be -4.
  EXPECT_EQ(dvalue(s, 40), 0.5);
  EXPECT_EQ(dvalue(s, 41), 4.0);
  EXPECT_EQ(icount(s, 8) + icount(s, 9) + icount(s, 10), 0);
}

TEST(Hist, FixedColumnsAndKeys) {
  Fixture f;
  // Three rows, two columns: column 0 fixed by a bound gap of 1e-11 (left out),
  // column 1 with bounds 0 and 1e-10 (counted).
  const double lb[] = {0, 0}, ub[] = {1e-11, 1e-10};
  ASSERT_EQ(VRNnewcols(f.api.env, f.lp, 2, nullptr, lb, ub, nullptr, nullptr), 0);
  const int beg[] = {0};
  const int ind[] = {0, 1, 0};
  const double val[] = {1, 1, 2};
  // Row 0 holds both columns, row 1 only column 0, row 2 is empty.
  ASSERT_EQ(VRNaddrows(f.api.env, f.lp, 0, 1, 2, nullptr, nullptr, beg, ind, val, nullptr, nullptr), 0);
  const int beg2[] = {0};
  const int ind2[] = {0};
  const double val2[] = {3};
  ASSERT_EQ(VRNaddrows(f.api.env, f.lp, 0, 1, 1, nullptr, nullptr, beg2, ind2, val2, nullptr, nullptr), 0);
  ASSERT_EQ(VRNaddrows(f.api.env, f.lp, 0, 1, 0, nullptr, nullptr, beg2, nullptr, nullptr, nullptr, nullptr), 0);
  // Each buffer is one longer than the call may fill: 3 rows need 4 entries and 2 columns need 3.
  // The -9 at the end guards against overrun, and -1 marks slots never written.
  int hc[5] = {-1, -1, -1, -1, -9}, hr[4] = {-1, -1, -1, -9};
  ASSERT_EQ(VRNEgethist(f.api.env, f.lp, 'c', hc), 0);
  EXPECT_EQ(hc[0], 0);
  EXPECT_EQ(hc[1], 1);  // column 1 has one entry; column 0 is fixed
  EXPECT_EQ(hc[2], 0);
  EXPECT_EQ(hc[3], 0);
  EXPECT_EQ(hc[4], -9);  // rows + 1 entries only
  ASSERT_EQ(VRNEgethist(f.api.env, f.lp, 'r', hr), 0);
  EXPECT_EQ(hr[0], 2);  // rows 1 (only the fixed column) and 2
  // Row 0 has two entries, but the one in the fixed column is not counted, so it lands at 1 and
  // not at 2.
  EXPECT_EQ(hr[1], 1);
  EXPECT_EQ(hr[2], 0);
  EXPECT_EQ(hr[3], -9);
  int untouched[4] = {5, 5, 5, 5};
  // An unknown key returns 1 and must leave the buffer as it was.
  EXPECT_EQ(VRNEgethist(f.api.env, f.lp, 'x', untouched), 1);
  EXPECT_EQ(untouched[0], 5);
  // Unlike the statistics call, the histogram call reports either missing handle with the same
  // plain 1.
  EXPECT_EQ(VRNEgethist(nullptr, f.lp, 'c', hc), 1);
  EXPECT_EQ(VRNEgethist(f.api.env, nullptr, 'c', hc), 1);
}

}  // namespace
