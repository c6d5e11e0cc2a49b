// The LP writer over every shared model: in each writer mode the second and
// third writes give the text of the first, every line stays below column 80,
// the file ends with "End", and writing changes nothing in the problem.  Read
// back (once an LP reader is built; skipped while it answers 1811), each file
// gives the model that was written, compared by name.  These sweeps read every
// Netlib and MIPLIB model, so they run with the other model-wide suites.
#include <gtest/gtest.h>

#include <cstdlib>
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

// The model read back from an LP file against the model written, by name.
void same_by_name(Session &s, VRNLPptr lp, VRNLPptr back) {
  const int n = VRNgetnumcols(s.env, lp), m = VRNgetnumrows(s.env, lp);
  const int nb = VRNgetnumcols(s.env, back);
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
    EXPECT_EQ(bobj[k], obj[j]) << bcols[k];
    EXPECT_EQ(blb[k], lb[j]) << bcols[k];
    EXPECT_EQ(bub[k], ub[j]) << bcols[k];
    EXPECT_EQ(bct[k], ct[j]) << bcols[k];
  }
  for (int j = 0; j < n; ++j) EXPECT_GE(back_col[j], 0) << cols[j];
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
    EXPECT_EQ(brhs[r], rhs[i]);
    std::map<int, double> a, b;
    for (int p = beg[i]; p < beg[i + 1]; ++p) a[ind[p]] = val[p];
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
      // Read back, where an LP reader exists.
      vtest::TempDir dir;
      std::string path = dir.file("m.lp");
      vtest::spill(path, a);
      int st = -1;
      VRNLPptr back = VRNcreateprob(s.env, &st, "m");
      st = VRNreadcopyprob(s.env, back, path.c_str(), nullptr);
      if (st != 1811) {
        EXPECT_EQ(st, 0) << Session::all(s.errors);
        if (st == 0) {
          same_by_name(s, lp, back);
          EXPECT_TRUE(written(s, back, "LP") == written(s, back, "LP"));
        }
      }
      VRNfreeprob(s.env, &back);
    }
    VRNfreeprob(s.env, &lp);
  }
}

TEST(LpWrite, NetlibWritesRepeatAndReadBack) { sweep("netlib"); }
TEST(LpWrite, MiplibWritesRepeatAndReadBack) { sweep("miplib3"); }

}  // namespace
