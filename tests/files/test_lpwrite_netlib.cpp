// The LP writer over every shared model: in each writer mode the second and
// third writes give the text of the first, every line stays below column 80,
// the file ends with "End", and writing changes nothing in the problem.  Read
// back by each LP reader (the default one and the one on the generated parser),
// each file gives the model that was written, compared by name: counts, sense,
// objective name and constant, coefficients, right-hand sides, bounds, types
// and sets.  The default reader gives back every number bit for bit; the
// generated one gives the correctly rounded value of the written text (15
// significant digits).  These sweeps read every Netlib and MIPLIB model, so
// they run with the other model-wide suites.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "file_session.h"
#include "io/iodev.h"
#include "test_support.h"

namespace {

using vtest::has;

struct Session : vtest::FileSession {};

std::string written(Session &s, VRNLPptr lp, const char *type) {
  vrniodevice *dev = nullptr;
  EXPECT_EQ(iodev_open_memory(nullptr, 0, IODEV_MODE_WRITE, &dev), 0);
  EXPECT_EQ(VRNEwriteprobdev(s.env, lp, "w.lp", dev, type), 0) << Session::all(s.errors);
  std::string text(static_cast<const char *>(iodev_memory_data(dev)), iodev_memory_length(dev));
  iodev_close(&dev);
  return text;
}

// The names of columns or rows (get: VRNgetcolname or VRNgetrowname).
template <class Get>
std::vector<std::string> names_of(Session &s, VRNLPptr lp, int n, Get get) {
  std::vector<std::string> out;
  if (n == 0) return out;
  int surplus = 0;
  std::vector<char *> ptr(n);
  get(s.env, lp, ptr.data(), nullptr, 0, &surplus, 0, n - 1);
  std::vector<char> store(static_cast<size_t>(-surplus) + 1);
  EXPECT_EQ(get(s.env, lp, ptr.data(), store.data(), static_cast<int>(store.size()), &surplus, 0, n - 1), 0);
  for (int i = 0; i < n; ++i) out.emplace_back(ptr[i]);
  return out;
}

// Where each name of a file read back came from: the name the problem holds,
// else a name the writer rebuilt, which ends in "#<position>".
std::map<std::string, int> origin(const std::vector<std::string> &held, const std::vector<std::string> &back) {
  std::map<std::string, int> by_name;
  for (int i = 0; i < static_cast<int>(held.size()); ++i) by_name[held[i]] = i;
  std::map<std::string, int> out;
  for (const std::string &b : back) {
    size_t h = b.rfind('#');
    if (by_name.count(b))
      out[b] = by_name[b];
    else if (h != std::string::npos && h + 1 < b.size())
      out[b] = std::atoi(b.c_str() + h + 1);
  }
  return out;
}

// A number as a reader gives it back: itself (the default reader), or the
// correctly rounded value of its text with 15 significant digits (the reader
// on the generated parser); infinite bounds stay.
using Rounding = std::function<double(double)>;
double as_written(double v) {
  if (v >= 1e20 || v <= -1e20 || v != v) return v;
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", v);
  return std::strtod(text, nullptr);
}
double as_is(double v) { return v; }

std::string objective_name(Session &s, VRNLPptr lp) {
  char name[1024] = "";
  int surplus = 0;
  if (VRNgetobjname(s.env, lp, name, sizeof name, &surplus)) return "";
  return name;
}

// The sets of a problem by name: type, then (member name, weight) pairs.
std::map<std::string, std::string> sets_of(Session &s, VRNLPptr lp, const std::vector<std::string> &cols,
                                           const Rounding &round) {
  std::map<std::string, std::string> out;
  int ns = VRNgetnumsos(s.env, lp);
  if (ns <= 0) return out;
  int nnz = 0, surplus = 0;
  VRNgetsos(s.env, lp, &nnz, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 0, ns - 1);
  int total = -surplus;
  std::vector<char> type(ns);
  std::vector<int> beg(ns + 1), ind(total + 1);
  std::vector<double> wt(total + 1);
  EXPECT_EQ(VRNgetsos(s.env, lp, &nnz, type.data(), beg.data(), ind.data(), wt.data(), total + 1, &surplus, 0, ns - 1),
            0);
  beg[ns] = nnz;
  auto names = names_of(s, lp, ns, VRNgetsosname);
  for (int k = 0; k < ns; ++k) {
    std::string t(1, type[k]);
    for (int q = beg[k]; q < beg[k + 1]; ++q) {
      char w[40];
      std::snprintf(w, sizeof w, "%.17g", round(wt[q]));
      t += " " + cols[ind[q]] + ":" + w;
    }
    out[names[k]] = t;
  }
  return out;
}

// The model read back from an LP file against the model written, by name.
void same_by_name(Session &s, VRNLPptr lp, VRNLPptr back, const Rounding &round) {
  const int n = VRNgetnumcols(s.env, lp), m = VRNgetnumrows(s.env, lp);
  const int nb = VRNgetnumcols(s.env, back);
  EXPECT_EQ(VRNgetobjsen(s.env, back), VRNgetobjsen(s.env, lp));
  double off = 0, boff = 0;
  VRNgetobjoffset(s.env, lp, &off);
  VRNgetobjoffset(s.env, back, &boff);
  EXPECT_EQ(boff, round(off));
  // The objective's name, or the name the writer rebuilt ("#0" appended).
  const std::string objname = objective_name(s, lp), bobjname = objective_name(s, back);
  const bool rebuilt = bobjname.size() > 2 && bobjname.compare(bobjname.size() - 2, 2, "#0") == 0;
  EXPECT_TRUE(bobjname == (objname.empty() ? "obj" : objname) || rebuilt) << objname << " " << bobjname;
  ASSERT_EQ(VRNgetnumrows(s.env, back), m);
  std::vector<char> sense(m + 1), bsense(m + 1);
  std::vector<double> rhs(m + 1), brhs(m + 1);
  if (m > 0) {
    ASSERT_EQ(VRNgetsense(s.env, lp, sense.data(), 0, m - 1), 0);
    ASSERT_EQ(VRNgetsense(s.env, back, bsense.data(), 0, m - 1), 0);
    ASSERT_EQ(VRNgetrhs(s.env, lp, rhs.data(), 0, m - 1), 0);
    ASSERT_EQ(VRNgetrhs(s.env, back, brhs.data(), 0, m - 1), 0);
  }
  int ranged = 0;
  for (int i = 0; i < m; ++i) ranged += sense[i] == 'R';
  ASSERT_EQ(nb, n + ranged);   // a ranged row returns as an equation with its range column
  auto cols = names_of(s, lp, n, VRNgetcolname), bcols = names_of(s, back, nb, VRNgetcolname);
  auto rows = names_of(s, lp, m, VRNgetrowname), brows = names_of(s, back, m, VRNgetrowname);
  auto col_of = origin(cols, bcols);
  auto row_of = origin(rows, brows);
  std::vector<double> obj(n + 1), lb(n + 1), ub(n + 1), bobj(nb + 1), blb(nb + 1), bub(nb + 1);
  std::string ct(n + 1, 'C'), bct(nb + 1, 'C');
  if (n > 0) {
    VRNgetobj(s.env, lp, obj.data(), 0, n - 1);
    VRNgetlb(s.env, lp, lb.data(), 0, n - 1);
    VRNgetub(s.env, lp, ub.data(), 0, n - 1);
    VRNgetctype(s.env, lp, ct.data(), 0, n - 1);
  }
  if (nb > 0) {
    VRNgetobj(s.env, back, bobj.data(), 0, nb - 1);
    VRNgetlb(s.env, back, blb.data(), 0, nb - 1);
    VRNgetub(s.env, back, bub.data(), 0, nb - 1);
    VRNgetctype(s.env, back, bct.data(), 0, nb - 1);
  }
  std::vector<int> back_col(n, -1);
  for (int k = 0; k < nb; ++k) {
    auto it = col_of.find(bcols[k]);
    if (it == col_of.end() || bcols[k].rfind("Rg", 0) == 0) continue;
    int j = it->second;
    ASSERT_TRUE(j >= 0 && j < n) << bcols[k];
    back_col[j] = k;
    EXPECT_EQ(bobj[k], round(obj[j])) << bcols[k];
    EXPECT_EQ(blb[k], round(lb[j])) << bcols[k];
    EXPECT_EQ(bub[k], round(ub[j])) << bcols[k];
    EXPECT_EQ(bct[k], ct[j]) << bcols[k];
  }
  for (int j = 0; j < n; ++j) EXPECT_GE(back_col[j], 0) << cols[j];
  // Sets by name, members by the names they are written with.
  {
    std::vector<std::string> written_cols(n);
    for (int j = 0; j < n; ++j) written_cols[j] = back_col[j] >= 0 ? bcols[back_col[j]] : cols[j];
    EXPECT_TRUE(sets_of(s, back, bcols, as_is) == sets_of(s, lp, written_cols, round));
  }
  // Rows: senses, right-hand sides and coefficients by column name.
  auto row_form = [&](VRNLPptr p, int count, std::vector<int> &beg, std::vector<int> &ind, std::vector<double> &val) {
    int nz = 0, surplus = 0;
    beg.assign(count + 1, 0);
    VRNgetrows(s.env, p, &nz, beg.data(), nullptr, nullptr, 0, &surplus, 0, count - 1);
    ind.assign(-surplus + 1, 0);
    val.assign(-surplus + 1, 0);
    EXPECT_EQ(VRNgetrows(s.env, p, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, count - 1), 0);
    beg[count] = nz;
  };
  if (m == 0) return;
  std::vector<int> beg, ind, bbeg, bind;
  std::vector<double> val, bval;
  row_form(lp, m, beg, ind, val);
  row_form(back, m, bbeg, bind, bval);
  for (int r = 0; r < m; ++r) {
    auto it = row_of.find(brows[r]);
    ASSERT_NE(it, row_of.end()) << brows[r];
    int i = it->second;
    SCOPED_TRACE(rows[i]);
    EXPECT_EQ(bsense[r], sense[i] == 'R' ? 'E' : sense[i]);
    EXPECT_EQ(brhs[r], round(rhs[i]));
    std::map<int, double> a, b;
    for (int p = beg[i]; p < beg[i + 1]; ++p) a[ind[p]] = round(val[p]);
    for (int p = bbeg[r]; p < bbeg[r + 1]; ++p) {
      int k = bind[p];
      auto c = col_of.find(bcols[k]);
      if (c == col_of.end() || bcols[k].rfind("Rg", 0) == 0) {
        EXPECT_EQ(sense[i], 'R') << bcols[k];   // only a range column stands outside the model's columns
        continue;
      }
      b[c->second] = bval[p];
    }
    EXPECT_TRUE(a == b);
  }
}

void sweep(const char *set) {
  for (const std::string &name : vtest::model_names(set, {"forplan"})) {
    const std::string m = std::string(set) + "/" + name + ".mps.gz";
    SCOPED_TRACE(m);
    Session s;
    VRNLPptr lp = s.read_as_m(vtest::shared_model(m));
    const std::string before = written(s, lp, "MPS");
    for (const char *type : {"LP", "RLP", "ALP"}) {
      SCOPED_TRACE(type);
      std::string a = written(s, lp, type);
      std::string b = written(s, lp, type), c = written(s, lp, type);
      EXPECT_TRUE(a == b && b == c);
      ASSERT_GE(a.size(), 4u);
      EXPECT_EQ(a.substr(a.size() - 4), "End\n");
      std::istringstream in(a);
      int over = 0;
      for (std::string l; std::getline(in, l);) over += l.size() >= 80;
      EXPECT_EQ(over, 0);
      EXPECT_TRUE(written(s, lp, "MPS") == before);
      if (std::string(type) != "LP") continue;
      // Read back by each reader.
      vtest::TempDir dir;
      std::string path = dir.file("m.lp");
      vtest::spill(path, a);
      for (int reader : {0, 1}) {
        SCOPED_TRACE(reader ? "generated-parser reader" : "default reader");
        ASSERT_EQ(VRNsetintparam(s.env, 1152, reader), 0);
        int st = -1;
        VRNLPptr back = VRNcreateprob(s.env, &st, "m");
        st = VRNreadcopyprob(s.env, back, path.c_str(), nullptr);
        EXPECT_EQ(st, 0) << Session::all(s.errors);
        if (st == 0) {
          same_by_name(s, lp, back, reader ? Rounding(as_written) : Rounding(as_is));
          EXPECT_TRUE(written(s, back, "LP") == written(s, back, "LP"));
        }
        VRNfreeprob(s.env, &back);
      }
      ASSERT_EQ(VRNsetintparam(s.env, 1152, 0), 0);
    }
    VRNfreeprob(s.env, &lp);
  }
}

TEST(LpWrite, NetlibWritesRepeatAndReadBack) { sweep("netlib"); }
TEST(LpWrite, MiplibWritesRepeatAndReadBack) { sweep("miplib3"); }

}  // namespace
