// bench_roundtrip: writes every model with each problem writer (LP, MPS in the
// long and the short number form, SAV), reads the file back (the LP files with
// both LP readers) and compares the model read back with the one written, item
// by item and by name: dimensions, sense, objective constant and name, names,
// coefficients, right-hand sides, senses, ranges, bounds, types, SOS with
// weights, quadratic objective, quadratic constraints, indicator and
// piecewise-linear constraints, user cuts and lazy constraints.  Numbers must
// come back bit for bit from SAV and as the correctly rounded value of their
// 15-digit text from LP and long-form MPS; the short MPS form (5 to 11
// digits) is checked to a relative 1e-4.  With --solve an LP or QP (and a MIP
// of the generated table) is solved before and after and the optima compared;
// the basis and the solution file of an LP solve are written, read into a
// fresh copy, and its next solve must make no iteration.  MIPs get their MIP
// starts written and read back.  --params writes every parameter at a value
// other than its default and reads the file into a fresh environment.
//
// Usage: bench_roundtrip [--solve] [--params] [--gen] [--dump DIR] [--set DIR] [model ...]
// Prints one line per model and format: ok, or the mismatches by item with the
// first example of each; notes say where the LP writer rebuilt names.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <vector>

#include "virnolib.h"

namespace {

// sweep_model() sets this parameter anew for each format and puts it back to 0 at its end, because
// the environment is shared: the model files main() loads next are to be read by the default
// reader.
const int kParamLpReader = 1152;   // hidden: 1 reads LP files with the generated parser

// One nonzero or one weighted member. What index refers to depends on the list that holds it: a
// row in Model::cols, a column in Model::quad, in the linear parts of constraints and cuts, and in
// Sos::members, where value is the weight. compare() has to map it through rmap or cmap
// accordingly.
struct Entry {
  int index;
  double value;
};

// The quadratic part is kept as ((column, column), coefficient) just as the query returns it. The
// same pair can stand in either order or be split over two entries, so two Qc must not be compared
// entry by entry; compare() sums over unordered pairs instead.
struct Qc {
  std::string name;
  char sense = 0;
  double rhs = 0;
  std::vector<Entry> lin;
  std::vector<std::pair<std::pair<int, int>, double>> quad;
};

// The column index var starts at -1, meaning none. compare() tests for that before it uses the
// index in a column map.
struct Ind {
  std::string name;
  int var = -1, compl_ = 0;
  char sense = 0;
  double rhs = 0;
  std::vector<Entry> lin;
};

// bx and by run in parallel, one breakpoint per position, and are cut to the same length by
// snapshot(). Two breakpoints with equal bx describe a jump, so the order of the points matters
// and they must not be sorted or merged. pre and post are the slopes outside the breakpoints.
struct Pwl {
  std::string name;
  int y = -1, x = -1;
  double pre = 0, post = 0;
  std::vector<double> bx, by;
};

// The order of members is part of the model here: compare() matches them position by position and
// does not sort them by weight.
struct Sos {
  std::string name;
  char type = 0;
  std::vector<Entry> members;
};

// rhs, sense and rows each hold count items, with item i of all three belonging to the same cut.
// Names of cuts are not recorded, so a lost cut name is not noticed by the comparison.
struct Cuts {
  int count = 0;
  std::vector<double> rhs;
  std::string sense;
  std::vector<std::vector<Entry>> rows;
};

// A plain copy of everything that is compared, owning its data, so that it stays usable after the
// problem is freed. Empty vectors carry meaning: cn or rn empty says the problem has no names, and
// quad empty says there is no quadratic objective; otherwise quad has n lists, some of which may
// be empty.
struct Model {
  int m = 0, n = 0, objsen = 1;
  double offset = 0;
  std::string objname;
  std::vector<std::string> cn, rn;
  std::vector<double> obj, lb, ub, rhs, rng;
  std::string sense, ctype;
  std::vector<std::vector<Entry>> cols, quad;
  std::vector<Qc> qcs;
  std::vector<Sos> sos;
  std::vector<Ind> inds;
  std::vector<Pwl> pwls;
  Cuts user, lazy;
};

// The names of cnt objects of a problem or a network (get: a name query of
// the API); empty when there are none.
template <class Handle, class Get>
std::vector<std::string> names(VRNENVptr env, Handle lp, int cnt, Get get) {
  // Two calls: the first offers no space and gets back a negative surplus whose size is the number
  // of bytes needed, the second fills a store of that size. For names needing 12 bytes surplus is
  // -12 and the store gets 12 chars. cnt is tested first since the range asked for ends at cnt -
  // 1.
  std::vector<std::string> out;
  if (cnt <= 0) return out;
  int surplus = 0;
  std::vector<char *> ptr(cnt);
  get(env, lp, ptr.data(), nullptr, 0, &surplus, 0, cnt - 1);
  if (surplus >= 0) return out;   // no names
  std::vector<char> store(static_cast<size_t>(-surplus));
  if (get(env, lp, ptr.data(), store.data(), static_cast<int>(store.size()), &surplus, 0, cnt - 1)) return out;
  // The strings are copied before ptr and store go out of scope. A null pointer becomes an empty
  // name and is not skipped, so that out[i] still belongs to object i.
  for (int i = 0; i < cnt; ++i) out.emplace_back(ptr[i] ? ptr[i] : "");
  return out;
}

// For the kinds of object whose name is asked for one at a time. In place of the two calls of
// names() there is one fixed buffer, and a query that fails, for lack of a name or of space, gives
// an empty string.
template <class Get>
std::string one_name(VRNENVptr env, VRNLPptr lp, int which, Get get) {
  char buf[1024];
  int surplus = 0;
  if (get(env, lp, buf, sizeof buf, &surplus, which)) return "";
  return buf;
}

// Reads the problem through the query calls alone, so the original and the copy read back are seen
// in exactly the same way. The variable-length parts follow one pattern: ask with no space, size
// the buffers from the negative surplus, ask again.
Model snapshot(VRNENVptr env, VRNLPptr lp) {
  Model d;
  d.m = VRNgetnumrows(env, lp);
  d.n = VRNgetnumcols(env, lp);
  d.objsen = VRNgetobjsen(env, lp);
  VRNgetobjoffset(env, lp, &d.offset);
  {
    char buf[1024] = {0};
    int surplus = 0;
    if (VRNgetobjname(env, lp, buf, sizeof buf, &surplus) == 0) d.objname = buf;
  }
  d.cn = names(env, lp, d.n, VRNgetcolname);
  d.rn = names(env, lp, d.m, VRNgetrowname);
  d.obj.resize(d.n);
  d.lb.resize(d.n);
  d.ub.resize(d.n);
  d.rhs.resize(d.m);
  d.rng.resize(d.m);
  d.sense.resize(d.m);
  // The queries take a first and a last index, both included. Without columns the last one would
  // be -1, so the whole block is skipped; the same holds for the rows below.
  if (d.n) {
    VRNgetobj(env, lp, d.obj.data(), 0, d.n - 1);
    VRNgetlb(env, lp, d.lb.data(), 0, d.n - 1);
    VRNgetub(env, lp, d.ub.data(), 0, d.n - 1);
    d.ctype.assign(d.n, 'C');
    VRNgetctype(env, lp, d.ctype.data(), 0, d.n - 1);   // fails for a continuous problem: 'C' stays
  }
  if (d.m) {
    VRNgetrhs(env, lp, d.rhs.data(), 0, d.m - 1);
    VRNgetsense(env, lp, d.sense.data(), 0, d.m - 1);
    VRNgetrngval(env, lp, d.rng.data(), 0, d.m - 1);
  }
  d.cols.resize(d.n);
  const int nz = VRNgetnumnz(env, lp);
  if (d.n) {
    // At least one element is allotted even for a problem without nonzeros, so data() points to
    // real storage and the length passed is not 0.
    std::vector<int> beg(d.n + 1), ind(std::max(nz, 1));
    std::vector<double> val(std::max(nz, 1));
    int cnt = 0, surplus = 0;
    VRNgetcols(env, lp, &cnt, beg.data(), ind.data(), val.data(), std::max(nz, 1), &surplus, 0, d.n - 1);
    // The query fills the n starts; the total put behind them closes the last column. With starts
    // 0, 2, 2 and cnt 5, the three columns get the ranges [0, 2), [2, 2) and [2, 5), so an empty
    // column needs no special case.
    beg[d.n] = cnt;
    for (int j = 0; j < d.n; ++j)
      for (int k = beg[j]; k < beg[j + 1]; ++k) d.cols[j].push_back({ind[k], val[k]});
    const int qnz = VRNgetnumqpnz(env, lp);
    if (qnz > 0) {
      d.quad.resize(d.n);
      std::vector<int> qb(d.n + 1), qi(qnz);
      std::vector<double> qv(qnz);
      VRNgetquad(env, lp, &cnt, qb.data(), qi.data(), qv.data(), qnz, &surplus, 0, d.n - 1);
      qb[d.n] = cnt;
      for (int j = 0; j < d.n; ++j)
        for (int k = qb[j]; k < qb[j + 1]; ++k) d.quad[j].push_back({qi[k], qv[k]});
    }
  }
  for (int q = 0; q < VRNgetnumqconstrs(env, lp); ++q) {
    Qc c;
    int ln = 0, qn = 0, ls = 0, qs = 0;
    // Linear and quadratic parts each have a surplus of their own. If the constraint has 2 linear
    // and 3 quadratic terms, this call leaves ls = -2 and qs = -3, and the second call passes 2
    // and 3 as the lengths.
    VRNgetqconstr(env, lp, &ln, &qn, &c.rhs, &c.sense, nullptr, nullptr, 0, &ls, nullptr, nullptr, nullptr, 0, &qs, q);
    // The extra element keeps the vectors non-empty when one of the parts is missing. It is not
    // offered to the query, whose length arguments are -ls and -qs, and the loops below stop at ln
    // and qn.
    std::vector<int> li(-ls + 1), qr(-qs + 1), qc(-qs + 1);
    std::vector<double> lv(-ls + 1), qv(-qs + 1);
    VRNgetqconstr(env, lp, &ln, &qn, &c.rhs, &c.sense, li.data(), lv.data(), -ls, &ls, qr.data(), qc.data(), qv.data(),
                  -qs, &qs, q);
    for (int k = 0; k < ln; ++k) c.lin.push_back({li[k], lv[k]});
    for (int k = 0; k < qn; ++k) c.quad.push_back({{qr[k], qc[k]}, qv[k]});
    c.name = one_name(env, lp, q, VRNgetqconstrname);
    d.qcs.push_back(c);
  }
  const int ns = VRNgetnumsos(env, lp);
  if (ns > 0) {
    int cnt = 0, surplus = 0;
    std::vector<char> type(ns);
    std::vector<int> beg(ns + 1);
    VRNgetsos(env, lp, &cnt, type.data(), beg.data(), nullptr, nullptr, 0, &surplus, 0, ns - 1);
    std::vector<int> ind(-surplus + 1);
    std::vector<double> wt(-surplus + 1);
    VRNgetsos(env, lp, &cnt, type.data(), beg.data(), ind.data(), wt.data(), -surplus, &surplus, 0, ns - 1);
    beg[ns] = cnt;
    std::vector<std::string> sn = names(env, lp, ns, VRNgetsosname);
    for (int s = 0; s < ns; ++s) {
      Sos o;
      o.type = type[s];
      // names() returns an empty list when the sets have no names, so the index is checked against
      // its size before use.
      o.name = s < static_cast<int>(sn.size()) ? sn[s] : "";
      for (int k = beg[s]; k < beg[s + 1]; ++k) o.members.push_back({ind[k], wt[k]});
      d.sos.push_back(o);
    }
  }
  for (int i = 0; i < VRNgetnumindconstrs(env, lp); ++i) {
    Ind o;
    int cnt = 0, surplus = 0;
    VRNgetindconstr(env, lp, &o.var, &o.compl_, &cnt, &o.rhs, &o.sense, nullptr, nullptr, 0, &surplus, i);
    std::vector<int> li(-surplus + 1);
    std::vector<double> lv(-surplus + 1);
    VRNgetindconstr(env, lp, &o.var, &o.compl_, &cnt, &o.rhs, &o.sense, li.data(), lv.data(), -surplus, &surplus, i);
    for (int k = 0; k < cnt; ++k) o.lin.push_back({li[k], lv[k]});
    o.name = one_name(env, lp, i, VRNgetindconstrname);
    d.inds.push_back(o);
  }
  for (int p = 0; p < VRNgetnumpwl(env, lp); ++p) {
    Pwl o;
    int nb = 0, surplus = 0;
    VRNgetpwl(env, lp, p, &o.y, &o.x, &o.pre, &o.post, &nb, nullptr, nullptr, 0, &surplus);
    // The buffers get one spare element for the case of no breakpoints. It must go again once nb
    // is known, because compare() takes the number of breakpoints from bx.size().
    o.bx.resize(-surplus + 1);
    o.by.resize(-surplus + 1);
    VRNgetpwl(env, lp, p, &o.y, &o.x, &o.pre, &o.post, &nb, o.bx.data(), o.by.data(), -surplus, &surplus);
    o.bx.resize(nb);
    o.by.resize(nb);
    o.name = one_name(env, lp, p, VRNgetpwlname);
    d.pwls.push_back(o);
  }
  // Shared by user cuts and lazy constraints. The getter hands out pointers to arrays instead of
  // filling buffers, so the values are copied into c here. A failed call or a count of 0 leaves c
  // empty with count 0, and two such lists compare equal.
  auto cuts = [&](auto get, Cuts *c) {
    int kind = 0, rcnt = 0;
    VRNLONG nzc = 0;
    const double *rhs = nullptr, *val = nullptr;
    const char *sense = nullptr;
    const VRNLONG *beg = nullptr;
    const int *ind = nullptr;
    if (get(env, lp, &kind, &rcnt, &nzc, &rhs, &sense, &beg, &ind, &val) || rcnt <= 0) return;
    c->count = rcnt;
    for (int i = 0; i < rcnt; ++i) {
      c->rhs.push_back(rhs[i]);
      c->sense.push_back(sense[i]);
      std::vector<Entry> r;
      // No closing start is read for the last row; it ends at nzc. With rcnt 2, starts 0 and 3 and
      // nzc 5, the rows have 3 and 2 entries.
      for (VRNLONG k = beg[i]; k < (i + 1 < rcnt ? beg[i + 1] : nzc); ++k) r.push_back({ind[k], val[k]});
      c->rows.push_back(r);
    }
  };
  cuts(VRNEgetusercuts, &d.user);
  cuts(VRNEgetlazyconstraints, &d.lazy);
  return d;
}

// How numbers come back.
enum class Exactness { Bits, Digits15, Close, Short };

double as_15(double v) {
  if (std::isnan(v) || std::fabs(v) >= 1e20) return v;
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", v);
  return std::strtod(text, nullptr);
}

// Decides whether got is an acceptable reading of want; the arguments are not interchangeable, as
// the rounding and the tolerances apply to want. Two NaNs agree, and two values of magnitude 1e20
// or more agree when their signs do, whatever the rest. If one side alone is that large, the test
// of the chosen exactness decides.
bool same_number(double want, double got, Exactness ex) {
  if (std::isnan(want) && std::isnan(got)) return true;
  if (std::fabs(want) >= 1e20 && std::fabs(got) >= 1e20) return (want > 0) == (got > 0);
  // Bits accepts 0 against -0 besides identical bytes. Digits15 has no tolerance once want is
  // rounded. Close is relative to want but absolute below 1. Short is relative throughout, so for
  // want 2000 a difference of 0.2 passes; its second test lets values as tiny as 1e-300 come back
  // as 0.
  switch (ex) {
    case Exactness::Bits: return std::memcmp(&want, &got, sizeof want) == 0 || (want == 0 && got == 0);
    case Exactness::Digits15: return as_15(want) == got;
    case Exactness::Close: return std::fabs(want - got) <= 1e-9 * std::max(1.0, std::fabs(want));
    // The short MPS form keeps 5 to 11 significant digits.
    case Exactness::Short: return std::fabs(want - got) <= 1e-4 * std::fabs(want) || std::fabs(want - got) < 1e-99;
  }
  return false;
}

// Collects differences by item. An item whose name starts with "note:" is no fault: sweep_model()
// takes it out of count before it judges the result, so that prefix is a contract between
// compare() and the printing code.
struct Report {
  std::map<std::string, int> count;
  std::map<std::string, std::string> first;
  void add(const std::string &item, const std::string &example) {
    // The counter is tested before it goes up, so the first example is stored and later ones are
    // merely counted.
    if (count[item]++ == 0) first[item] = example;
  }
};

// 17 significant digits tell any two doubles apart, so a mismatch in the last bit does not print
// as two equal numbers.
std::string num(double v) {
  char t[64];
  std::snprintf(t, sizeof t, "%.17g", v);
  return t;
}

// Maps each index of b to the index of a by name (the LP reader orders
// columns by their first appearance); a name the LP writer rebuilt ends in
// "#<position>" and maps to that position; -1 for a name a does not have.
std::vector<int> by_name(const std::vector<std::string> &a, const std::vector<std::string> &b, int nb) {
  // Entries stay -1 until a match is found, and callers must test for that before indexing. If
  // either side has no names the map is by position; compare() uses this on purpose with two empty
  // lists to get the identity map for rows.
  std::vector<int> out(nb, -1);
  if (a.empty() || b.empty()) {
    for (int i = 0; i < nb && i < static_cast<int>(a.empty() ? nb : a.size()); ++i) out[i] = i;
    return out;
  }
  std::map<std::string, int> at;
  for (int i = 0; i < static_cast<int>(a.size()); ++i) at[a[i]] = i;
  for (int i = 0; i < nb; ++i) {
    // An exact match goes before the "#" rule, so a genuine name such as "a.b#c" maps to itself
    // and is not taken for a rebuilt one.
    auto it = at.find(b[i]);
    if (it != at.end()) {
      out[i] = it->second;
      continue;
    }
    // The number behind the last "#" is a 0-based position: "cost#3" with no such name in a maps
    // to 3. Names that start with "Rg" are left at -1, because they are range columns, which have
    // no counterpart among the original columns.
    size_t h = b[i].rfind('#');
    if (h != std::string::npos && h + 1 < b[i].size() && b[i].compare(0, 2, "Rg") != 0) {
      int k = std::atoi(b[i].c_str() + h + 1);
      if (k >= 0 && k < static_cast<int>(a.size())) out[i] = k;
    }
  }
  return out;
}

// Generic names ("x7", or the annotated "C7(0,Inf)"): the number after the
// first letter is the 1-based position; range columns ("Rg...") map to -1.
std::vector<int> by_number(const std::vector<std::string> &b, int nb, int na) {
  std::vector<int> out(nb, -1);
  for (int i = 0; i < nb; ++i) {
    // A column without a name keeps its position, provided the original has that many columns.
    if (i >= static_cast<int>(b.size())) {
      out[i] = i < na ? i : -1;
      continue;
    }
    if (b[i].compare(0, 2, "Rg") == 0 || b[i].size() < 2) continue;
    // Conversion stops at the first character that is no digit, so "x7" and "C7(0,Inf)" both give
    // 7 and hence index 6. A number beyond the na original columns stays -1, which is how
    // compare() recognises range columns under generic names.
    const int k = std::atoi(b[i].c_str() + 1) - 1;
    if (k >= 0 && k < na) out[i] = k;
  }
  return out;
}

// Names the LP writer rebuilt: the base of a name ending in "#<digits>".
bool rebuilt(const std::vector<std::string> &names) {
  // One name without the ending is enough to answer false, and so is an empty list. "x#12"
  // qualifies, while "a.b#c" and "x#" do not, so a model that merely has a "#" in some name is not
  // taken for a rebuilt one.
  for (const std::string &x : names) {
    size_t h = x.rfind('#');
    if (h == std::string::npos || h + 1 == x.size()) return false;
    for (size_t k = h + 1; k < x.size(); ++k)
      if (x[k] < '0' || x[k] > '9') return false;
  }
  return !names.empty();
}

// sign: -1 when the writer negates the objective of a maximisation problem.
void compare(const Model &a, const Model &b, Exactness ex, int sign, bool names_kept, Report *r) {
  // a is the model written, b the one read back. After the global items the two index maps cmap
  // and rmap are built from b to a, and every later lookup of a column or row of b goes through
  // them, because the order of columns may have changed on the way. Differences go to r and the
  // walk carries on.
  auto chk = [&](const std::string &item, double want, double got, const std::string &where) {
    if (!same_number(want, got, ex)) r->add(item, where + " want " + num(want) + " got " + num(got));
  };
  if (a.m != b.m) r->add("rows", std::to_string(a.m) + " vs " + std::to_string(b.m));
  // The LP writer writes a ranged row as an equality with a range column
  // "Rg<row>" of the bounds [min(0, r), max(0, r)] and the coefficient -1.
  int ranged = 0;
  for (int i = 0; i < a.m; ++i) ranged += a.sense[i] == 'R';
  const int extra = b.n - a.n;
  // Extra columns are accepted as range columns when there is exactly one for each ranged row. For
  // a model of 5 columns and 2 ranged rows, 7 columns read back qualify; 6 or 8 are reported as a
  // column mismatch.
  const bool range_cols = extra > 0 && extra == ranged;
  if (a.n != b.n && !range_cols) r->add("cols", std::to_string(a.n) + " vs " + std::to_string(b.n));
  // With sign -1 the file holds the negated objective as a minimisation, so the sense expected
  // back is 1 although the original has -1.
  if ((sign > 0 ? a.objsen : 1) != b.objsen) r->add("objsen", std::to_string(a.objsen) + " vs " + std::to_string(b.objsen));
  chk("offset", sign * a.offset, b.offset, "");
  if (names_kept && !a.objname.empty() && a.objname != b.objname) {
    // A rebuilt objective name is accepted as a note if it is longer than the original, contains
    // it and ends in "#0", as "cost#0" would for "cost". Other differences count as a mismatch.
    const bool repaired = b.objname.size() > a.objname.size() && b.objname.find(a.objname) != std::string::npos &&
                          b.objname.rfind("#0") == b.objname.size() - 2;
    r->add(repaired ? "note:objname-rebuilt" : "objname", a.objname + " vs " + b.objname);
  }
  // The original names must not have the rebuilt form themselves; otherwise a model whose own
  // names end in "#<digits>" would be excused from the name check.
  const bool cols_rebuilt = rebuilt(b.cn) && !rebuilt(a.cn);
  const bool rows_rebuilt = rebuilt(b.rn) && !rebuilt(a.rn);
  if (cols_rebuilt) r->add("note:colnames-rebuilt", "");
  if (rows_rebuilt) r->add("note:rownames-rebuilt", "");
  if (names_kept && a.cn != b.cn && !cols_rebuilt && a.n == b.n) {
    // Order may differ (LP); the sets of names must agree.
    std::vector<std::string> x = a.cn, y = b.cn;
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    if (x != y) r->add("colnames", a.cn.empty() ? "none" : (b.cn.empty() ? "lost" : "differ"));
  }
  // Rows are held to their order as well as to their names, unlike the columns above: a mere
  // permutation of the rows is reported.
  if (names_kept && a.rn != b.rn && !rows_rebuilt) r->add("rownames", a.rn.empty() ? "none" : (b.rn.empty() ? "lost" : "differ"));
  // From here on the vectors of one model are indexed with positions of the other, which is sound
  // only if the dimensions agree, apart from the range columns treated below.
  if (a.m != b.m || (a.n != b.n && !range_cols)) return;
  // Generic names say nothing about the originals, so columns are matched by the number in the
  // name and rows by position.
  std::vector<int> cmap = names_kept ? by_name(a.cn, b.cn, b.n) : by_number(b.cn, b.n, a.n);
  std::vector<int> rmap = names_kept ? by_name(a.rn, b.rn, b.m) : by_name({}, {}, b.m);
  for (int j = 0; j < b.n; ++j) {
    int o = cmap[j];
    // Range columns are named "Rg<row>", or by number past the structural
    // columns where the writer writes generic names.
    if (o < 0 && range_cols && b.cn.size() > (size_t)j && (b.cn[j].compare(0, 2, "Rg") == 0 || !names_kept) &&
        b.cols[j].size() == 1) {
      // i is the row in b, oi the same row in a. The row must have been ranged and now be an
      // equality, and the coefficient must be -1, or the bounds would not describe the range.
      const int i = b.cols[j][0].index, oi = rmap[i];
      if (oi < 0 || a.sense[oi] != 'R' || b.sense[i] != 'E' || b.cols[j][0].value != -1)
        r->add("rangecol", b.cn[j]);
      else {
        // A range of 5.5 expects the bounds [0, 5.5] and a range of -3 the bounds [-3, 0]. The
        // skip after it matters: the column has no original whose cost, type and coefficients
        // could be compared.
        chk("rng", std::min(0.0, a.rng[oi]), b.lb[j], b.cn[j]);
        chk("rng", std::max(0.0, a.rng[oi]), b.ub[j], b.cn[j]);
      }
      continue;
    }
    if (o < 0) {
      r->add("colmissing", b.cn.size() > (size_t)j ? b.cn[j] : std::to_string(j));
      continue;
    }
    const std::string w = a.cn.empty() ? std::to_string(o) : a.cn[o];
    chk("obj", sign * a.obj[o], b.obj[j], w);
    char ta = a.ctype[o], tb = b.ctype[j];
    // MPS text marks integers only: an integer column within [0, 1] reads
    // back binary, a binary fixed at 0 or 1 integer.
    const bool within01 = b.lb[j] >= 0 && b.ub[j] <= 1;
    // The exchange of 'B' and 'I' is forgiven in both directions while the bounds read back lie
    // within [0, 1]. An integer column that becomes binary with an upper bound of 4, or a
    // semi-continuous one that becomes continuous, is still reported.
    if (ta != tb && !(within01 && ((ta == 'B' && tb == 'I') || (ta == 'I' && tb == 'B'))))
      r->add("ctype", w + " " + ta + " vs " + tb);
    chk("lb", a.lb[o], b.lb[j], w);
    chk("ub", a.ub[o], b.ub[j], w);
    // Both columns are put into maps keyed by the row index of a, so the order of the entries does
    // not matter. The sizes are compared as well, since the loop over ea alone would not see an
    // entry that exists in b and not in a.
    std::map<int, double> ea;
    for (const Entry &e : a.cols[o]) ea[e.index] = e.value;
    std::map<int, double> eb;
    for (const Entry &e : b.cols[j]) eb[rmap[e.index]] = e.value;
    if (ea.size() != eb.size()) r->add("colcount", w + " " + std::to_string(ea.size()) + " vs " + std::to_string(eb.size()));
    for (auto &[i, v] : ea) {
      auto it = eb.find(i);
      if (it == eb.end())
        r->add("coefmissing", w);
      else
        chk("coef", v, it->second, w);
    }
    // When one side has no quadratic objective its map stays empty, and the count check reports
    // the loss. The coefficients take the same sign as the linear costs, as the whole objective is
    // negated together.
    if (!a.quad.empty() || !b.quad.empty()) {
      std::map<int, double> qa, qb;
      if (!a.quad.empty())
        for (const Entry &e : a.quad[o]) qa[e.index] = e.value;
      if (!b.quad.empty())
        for (const Entry &e : b.quad[j]) qb[cmap[e.index]] = e.value;
      if (qa.size() != qb.size()) r->add("qcount", w);
      for (auto &[i, v] : qa) {
        auto it = qb.find(i);
        if (it == qb.end())
          r->add("qmissing", w);
        else
          chk("q", sign * v, it->second, w);
      }
    }
  }
  for (int i = 0; i < b.m; ++i) {
    int o = rmap[i];
    if (o < 0) {
      r->add("rowmissing", std::to_string(i));
      continue;
    }
    const std::string w = a.rn.empty() ? std::to_string(o) : a.rn[o];
    // The row has become an equality by way of its range column, so sense and range are not
    // compared here; the column loop has already checked them. The right-hand side must be
    // unchanged.
    if (range_cols && a.sense[o] == 'R') {
      chk("rhs", a.rhs[o], b.rhs[i], w);
      continue;
    }
    if (a.sense[o] != b.sense[i]) r->add("sense", w + " " + a.sense[o] + " vs " + b.sense[i]);
    chk("rhs", a.rhs[o], b.rhs[i], w);
    if (a.sense[o] == 'R') chk("rng", a.rng[o], b.rng[i], w);
  }
  // Linear parts keyed by mapped column.
  auto lin_same = [&](const std::vector<Entry> &x, const std::vector<Entry> &y, const std::string &item,
                      const std::string &w) {
    // Repeated columns are summed, so a term split in two equals the single term. Keys on both
    // sides are columns of a. After a count mismatch the single terms are not looked at, which
    // keeps one lost term from producing a string of follow-up reports.
    std::map<int, double> ma, mb;
    for (const Entry &e : x) ma[e.index] += e.value;
    for (const Entry &e : y) mb[cmap[e.index]] += e.value;
    if (ma.size() != mb.size()) {
      r->add(item + "count", w);
      return;
    }
    for (auto &[k, v] : ma) {
      auto it = mb.find(k);
      if (it == mb.end())
        r->add(item + "missing", w);
      else if (!same_number(v, it->second, ex))
        r->add(item, w + " want " + num(v) + " got " + num(it->second));
    }
  };
  // Constraints of this kind are paired by position, as are the SOS, indicators, piecewise-linear
  // constraints and cuts below, so a writer or reader that changes their order shows up as
  // mismatches in names and data.
  if (a.qcs.size() != b.qcs.size())
    r->add("qcs", std::to_string(a.qcs.size()) + " vs " + std::to_string(b.qcs.size()));
  else
    for (size_t q = 0; q < a.qcs.size(); ++q) {
      const Qc &x = a.qcs[q], &y = b.qcs[q];
      if (names_kept && x.name != y.name) r->add("qcname", x.name + " vs " + y.name);
      if (x.sense != y.sense) r->add("qcsense", x.name);
      chk("qcrhs", x.rhs, y.rhs, x.name);
      lin_same(x.lin, y.lin, "qclin", x.name);
      // Quadratic parts as symmetric sums over unordered pairs.
      std::map<std::pair<int, int>, double> qa, qb;
      for (auto &t : x.quad) qa[{std::min(t.first.first, t.first.second), std::max(t.first.first, t.first.second)}] += t.second;
      for (auto &t : y.quad) {
        // The indices are mapped before the smaller one is chosen. The order of two columns in b
        // can be the reverse of that in a, so sorting first would give keys that do not meet.
        int u = cmap[t.first.first], v = cmap[t.first.second];
        qb[{std::min(u, v), std::max(u, v)}] += t.second;
      }
      if (qa.size() != qb.size()) r->add("qcquadcount", x.name);
      // Entries for (0, 1) and (1, 0) of 0.25 each sum to 0.5 and match a single entry of 0.5.
      // Because such splitting and summing can round, formats other than the bitwise one are
      // compared with the tolerance of Close here and not with their own.
      for (auto &[k, v] : qa) {
        auto it = qb.find(k);
        if (it == qb.end())
          r->add("qcquadmissing", x.name);
        else if (!same_number(v, it->second, ex == Exactness::Bits ? ex : Exactness::Close))
          r->add("qcquad", x.name + " want " + num(v) + " got " + num(it->second));
      }
    }
  if (a.sos.size() != b.sos.size())
    r->add("sos", std::to_string(a.sos.size()) + " vs " + std::to_string(b.sos.size()));
  else
    for (size_t s = 0; s < a.sos.size(); ++s) {
      const Sos &x = a.sos[s], &y = b.sos[s];
      if (names_kept && x.name != y.name) r->add("sosname", x.name + " vs " + y.name);
      if (x.type != y.type) r->add("sostype", x.name);
      if (x.members.size() != y.members.size()) {
        r->add("sosmembers", x.name);
        continue;
      }
      for (size_t k = 0; k < x.members.size(); ++k) {
        // A permutation of the members is reported even if each weight moved with its column.
        if (x.members[k].index != cmap[y.members[k].index]) r->add("sosmember", x.name);
        chk("soswt", x.members[k].value, y.members[k].value, x.name);
      }
    }
  if (a.inds.size() != b.inds.size())
    r->add("inds", std::to_string(a.inds.size()) + " vs " + std::to_string(b.inds.size()));
  else
    for (size_t s = 0; s < a.inds.size(); ++s) {
      const Ind &x = a.inds[s], &y = b.inds[s];
      if (names_kept && x.name != y.name) r->add("indname", x.name + " vs " + y.name);
      // An index of -1 is kept as it is; used in cmap it would read in front of the vector. The
      // columns of the piecewise-linear constraints get the same treatment.
      if (x.var != (y.var >= 0 ? cmap[y.var] : -1) || x.compl_ != y.compl_ || x.sense != y.sense)
        r->add("indhead", x.name);
      chk("indrhs", x.rhs, y.rhs, x.name);
      lin_same(x.lin, y.lin, "indlin", x.name);
    }
  if (a.pwls.size() != b.pwls.size())
    r->add("pwls", std::to_string(a.pwls.size()) + " vs " + std::to_string(b.pwls.size()));
  else
    for (size_t s = 0; s < a.pwls.size(); ++s) {
      const Pwl &x = a.pwls[s], &y = b.pwls[s];
      if (names_kept && x.name != y.name) r->add("pwlname", x.name + " vs " + y.name);
      if (x.y != (y.y >= 0 ? cmap[y.y] : -1) || x.x != (y.x >= 0 ? cmap[y.x] : -1)) r->add("pwlcols", x.name);
      chk("pwlslope", x.pre, y.pre, x.name);
      chk("pwlslope", x.post, y.post, x.name);
      if (x.bx.size() != y.bx.size()) {
        r->add("pwlbreaks", x.name + " " + std::to_string(x.bx.size()) + " vs " + std::to_string(y.bx.size()));
        continue;
      }
      for (size_t k = 0; k < x.bx.size(); ++k) {
        chk("pwlx", x.bx[k], y.bx[k], x.name);
        chk("pwly", x.by[k], y.by[k], x.name);
      }
    }
  // With different counts there is no sensible pairing, so that one entry stands for the whole
  // list. Otherwise item serves as a prefix, giving entries such as "lazyrhs" or
  // "usercutlinmissing".
  auto cuts_same = [&](const Cuts &x, const Cuts &y, const std::string &item) {
    if (x.count != y.count) {
      r->add(item, std::to_string(x.count) + " vs " + std::to_string(y.count));
      return;
    }
    for (int i = 0; i < x.count; ++i) {
      if (x.sense[i] != y.sense[i]) r->add(item + "sense", std::to_string(i));
      chk(item + "rhs", x.rhs[i], y.rhs[i], std::to_string(i));
      lin_same(x.rows[i], y.rows[i], item + "lin", std::to_string(i));
    }
  };
  cuts_same(a.user, b.user, "usercut");
  cuts_same(a.lazy, b.lazy, "lazy");
}

// One way of writing and reading back. label is what is printed and goes into the names of dumped
// files; ext selects the writer through the file name and, in sweep_model(), the type given to the
// reader. Two entries may share ext and differ in reader or number form.
struct Format {
  const char *label;
  const char *ext;     // the file type written
  int lpreader;        // LP reader: 0 default, 1 generated parser
  int longnum;         // MPS number form
  Exactness ex;
  bool names = true;   // false: the writer writes generic names
};

// A new ext needs two further changes: the choice of the reader type in sweep_model(), which looks
// at single letters of ext, and the list of scratch files main() deletes. The last three entries
// set names to false, which makes compare() match by number and skip the name checks.
const Format kFormats[] = {
    {"lp", "lp", 0, 1, Exactness::Digits15},
    {"lp-parsed", "lp", 1, 1, Exactness::Digits15},
    {"mps", "mps", 0, 1, Exactness::Digits15},
    {"mps-short", "mps", 0, 0, Exactness::Short},
    {"sav", "sav", 0, 1, Exactness::Bits},
    {"rlp", "rlp", 0, 1, Exactness::Digits15, false},
    {"alp", "alp", 0, 1, Exactness::Digits15, false},
    {"rew", "rew", 0, 1, Exactness::Digits15, false},
};

// Set once by main() before the first sweep. Scratch files have fixed names in this directory and
// are overwritten by the next model or format, so no two sweeps may run at the same time on it.
std::string tmpdir;
std::string dumpdir;   // --dump: every written file is kept there
// Goes up by one per failed check, not per differing item. main() prints the total in its last
// line and returns 0 whatever it is, so a script has to read that line.
int total_faults = 0;

// Besides selecting the solver in optimum(), this decides which side files are tried at all: MIP
// starts, priority orders and the solution as a start for these types, basis files and network
// extraction for the others.
bool is_mip(VRNENVptr env, VRNLPptr lp) {
  int t = VRNgetprobtype(env, lp);
  return t == 1 || t == 3 || t == 7 || t == 11;
}

// Solves a copy and gives status and objective.
bool optimum(VRNENVptr env, VRNLPptr lp, int *stat, double *obj) {
  // The tests go from the most to the least demanding problem: integrality first, then quadratic
  // constraints, then a quadratic objective. A model with both quadratic parts therefore goes to
  // VRNbaropt. lp itself is solved, so callers pass a problem they can spare.
  int st = is_mip(env, lp) ? VRNmipopt(env, lp)
           : VRNgetnumqconstrs(env, lp) > 0 ? VRNbaropt(env, lp)
           : VRNgetnumqpnz(env, lp) > 0 ? VRNqpopt(env, lp)
           : VRNlpopt(env, lp);
  // False means that the optimizer call failed. An infeasible or unbounded model still returns
  // true with its status in stat, and the callers compare that status between the two solves.
  if (st) return false;
  *stat = VRNgetstat(env, lp);
  *obj = 0;
  // The return code is not looked at: if there is no objective value to be had, obj keeps the 0
  // set before, on both sides of the comparison alike.
  VRNgetobjval(env, lp, obj);
  return true;
}

// Basis and solution files of an LP: written after the solve, read into a
// fresh copy, the next solve makes no iteration.
void start_files(VRNENVptr env, VRNLPptr lp, const std::string &label, const std::string &file) {
  // lp must already be solved, since its basis, solution, status and objective are what the files
  // and the comparison are taken from. file is the model itself, read anew for each of the two
  // kinds so that nothing from the first start helps the second.
  const std::string bas = tmpdir + "/m.bas", sol = tmpdir + "/m.sol";
  int st = VRNmbasewrite(env, lp, bas.c_str());
  int st2 = VRNsolwrite(env, lp, sol.c_str());
  for (int kind = 0; kind < 2; ++kind) {
    if ((kind == 0 ? st : st2) != 0) {
      std::printf("%-28s %-9s write failed %d\n", label.c_str(), kind ? "sol" : "bas", kind ? st2 : st);
      ++total_faults;
      continue;
    }
    int err = 0;
    VRNLPptr fresh = VRNcreateprob(env, &err, "m");
    VRNreadcopyprob(env, fresh, file.c_str(), nullptr);
    int rd = kind == 0 ? VRNreadcopybase(env, fresh, bas.c_str()) : VRNreadcopysol(env, fresh, sol.c_str());
    // The starting value -1 marks a solve that did not happen. As ok asks for exactly 0
    // iterations, a failed read or a failed solve ends as a fault without a test of its own.
    int it = -1, stat = 0;
    double a = 0, b = 0;
    if (rd == 0 && VRNlpopt(env, fresh) == 0) {
      it = VRNgetitcnt(env, fresh);
      stat = VRNgetstat(env, fresh);
      VRNgetobjval(env, fresh, &b);
      VRNgetobjval(env, lp, &a);
    }
    bool ok = rd == 0 && it == 0 && stat == VRNgetstat(env, lp) && std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a));
    std::printf("%-28s %-9s %s read %d iterations %d\n", label.c_str(), kind ? "sol" : "bas", ok ? "ok" : "FAULT", rd, it);
    if (!ok) ++total_faults;
    VRNfreeprob(env, &fresh);
  }
}

void sweep_model(VRNENVptr env, VRNLPptr lp, const std::string &label, bool solve, const std::string &source) {

  Model a = snapshot(env, lp);
  // The shared MIPs are compared by their data only: their solves take long.
  solve = solve && (source.find("/src.sav") != std::string::npos || !is_mip(env, lp));
  int stat0 = 0;
  double obj0 = 0;
  bool solved0 = false;
  if (solve) {
    // The solve runs on a clone, so that the formats below are written from a problem that has not
    // been solved and carries no basis or solution.
    VRNLPptr c = VRNcloneprob(env, lp, nullptr);
    solved0 = c && optimum(env, c, &stat0, &obj0);
    // Start files of an optimal LP (an infeasible one found by presolve has no basis).
    if (solved0 && stat0 == VRN_STAT_OPTIMAL && !is_mip(env, c) && VRNgetnumqconstrs(env, c) == 0 &&
        VRNgetnumqpnz(env, c) == 0 && !source.empty())
      start_files(env, c, label, source);
    VRNfreeprob(env, &c);
  }
  for (const Format &f : kFormats) {
    // Both parameters are set for every format, even where they have no bearing on it, so no entry
    // inherits a setting from the one before.
    VRNsetintparam(env, kParamLpReader, f.lpreader);
    VRNsetintparam(env, VRN_PARAM_MPSLONGNUM, f.longnum);
    const std::string path = tmpdir + "/m." + f.ext;
    int wst = VRNwriteprob(env, lp, path.c_str(), nullptr);
    if (!dumpdir.empty()) {
      // The label of the format is part of the name because several formats share an extension:
      // "gen/max" gives gen_max.mps.mps and gen_max.mps-short.mps side by side.
      std::string keep = label;
      std::replace(keep.begin(), keep.end(), '/', '_');
      keep = dumpdir + "/" + keep + "." + f.label + "." + f.ext;
      VRNwriteprob(env, lp, keep.c_str(), nullptr);
    }
    if (wst) {
      std::printf("%-28s %-9s write status %d\n", label.c_str(), f.label, wst);
      continue;
    }
    int err = 0;
    VRNLPptr back = VRNcreateprob(env, &err, "m");
    // The type is passed explicitly and derived from letters of ext: "sav" starts with s, "mps"
    // with m, "rew" has e as its second letter and is read as MPS; "lp", "rlp" and "alp" are what
    // remains.
    const char *type = f.ext[0] == 's' ? "SAV" : (f.ext[0] == 'm' || f.ext[1] == 'e') ? "MPS" : "LP";
    int rst = VRNreadcopyprob(env, back, path.c_str(), type);
    // Looks for a byte of 128 or more in the objective, column and row names. The loops use
    // unsigned char since a plain char may be signed, and such bytes would then be negative and
    // never reach 128.
    bool high = false;
    for (const std::string *v : {&a.objname})
      for (unsigned char c : *v) high = high || c >= 128;
    for (const auto *names : {&a.cn, &a.rn})
      for (const std::string &x : *names)
        for (unsigned char c : x) high = high || c >= 128;
    if (rst == 1427 && f.lpreader == 1 && high) {
      // The reader on the generated parser takes ASCII names only.
      std::printf("%-28s %-9s refused 1427 (names beyond ASCII)\n", label.c_str(), f.label);
      VRNfreeprob(env, &back);
      continue;
    }
    if (rst) {
      std::printf("%-28s %-9s read status %d\n", label.c_str(), f.label, rst);
      ++total_faults;
      VRNfreeprob(env, &back);
      continue;
    }
    Model b = snapshot(env, back);
    Report r;
    const bool mps = std::strcmp(type, "MPS") == 0;
    // A maximisation written as MPS comes back as a minimisation of the negated objective. The
    // same sign serves compare() and the check of the optimum below: a maximum of 10 is expected
    // back as a minimum of -10.
    const int sign = mps && a.objsen == -1 ? -1 : 1;
    compare(a, b, f.ex, sign, f.names, &r);
    std::string solved;
    if (solve && solved0) {
      int stat1 = 0;
      double obj1 = 0;
      // The status must agree exactly and the objective to a relative 1e-7, absolute below 1. This
      // is looser than the comparison of the data because rounded coefficients shift the optimum a
      // little.
      if (!optimum(env, back, &stat1, &obj1))
        r.add("solve", "failed");
      else if (stat1 != stat0 || std::fabs(sign * obj0 - obj1) > 1e-7 * std::max(1.0, std::fabs(obj0)))
        r.add("optimum", std::to_string(stat0) + " " + num(obj0) + " vs " + std::to_string(stat1) + " " + num(obj1));
      else
        solved = " solved";
    }
    std::string notes;
    // Notes are moved out of the report first, so that a model with rebuilt names alone still
    // counts as ok. erase() returns the next iterator, which is why the loop header does not
    // advance it; the 5 is the length of "note:".
    for (auto it = r.count.begin(); it != r.count.end();)
      if (it->first.compare(0, 5, "note:") == 0) {
        notes.push_back(' ');
        notes.append(it->first, 5, std::string::npos);
        it = r.count.erase(it);
      } else
        ++it;
    if (r.count.empty())
      std::printf("%-28s %-9s ok%s%s\n", label.c_str(), f.label, solved.c_str(), notes.c_str());
    else {
      // One fault for the model in this format, however many items differ; the line lists each
      // item with its count and first example.
      ++total_faults;
      std::printf("%-28s %-9s MISMATCH", label.c_str(), f.label);
      for (auto &[k, c] : r.count) std::printf(" %s=%d(%s)", k.c_str(), c, r.first[k].c_str());
      std::printf("\n");
    }
    VRNfreeprob(env, &back);
  }
  VRNsetintparam(env, kParamLpReader, 0);
  VRNsetintparam(env, VRN_PARAM_MPSLONGNUM, 1);
}

// ---------------------------------------------------------------------------
// Generated models

struct Gen {
  // build receives an empty problem and fills it. The label does more than name the model: main()
  // switches the file encoding to UTF-8 for a label that contains "utf8".
  const char *label;
  void (*build)(VRNENVptr env, VRNLPptr lp);
};

// The number of columns is taken from obj, so lb, ub, nm and, if given, types must be at least as
// long. Calls add to what is there; column indices used in the rows follow the order of creation.
void cols(VRNENVptr env, VRNLPptr lp, std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
          const char *types, std::vector<const char *> nm) {
  VRNnewcols(env, lp, static_cast<int>(obj.size()), obj.data(), lb.data(), ub.data(), types, nm.data());
}

// Adds a single row, hence the one start of 0. No range is passed: for a row of sense 'R' the
// caller sets it afterwards through VRNchgrngval, or leaves it as created.
void row(VRNENVptr env, VRNLPptr lp, std::vector<int> ind, std::vector<double> val, char sense, double rhs,
         const char *name) {
  int beg = 0;
  const char *nm[] = {name};
  VRNaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nm);
}

const double kInf = VRN_INFBOUND;

// Covers the kinds of bounds and rows of a continuous model: free, negative upper bound, no lower
// bound, fixed, and the four senses. Costs such as 3.000000000000001 and 1/3 have more than 15
// digits, so they tell a correctly rounded text from a truncated one.
void gen_lp_features(VRNENVptr env, VRNLPptr lp) {
  cols(env, lp, {1, -2, 0.1, 3.000000000000001, 1.0 / 3}, {0, -kInf, -5, -kInf, 2.5}, {kInf, kInf, -1, 7, 2.5},
       nullptr, {"x", "free", "neg", "minf", "fixed"});
  row(env, lp, {0, 1, 2}, {1, 1, 1}, 'L', 10, "lim");
  row(env, lp, {0, 3}, {2.5, -1e-7}, 'G', -3, "low");
  row(env, lp, {1, 3, 4}, {1, 1, 1}, 'E', 4, "eq");
  row(env, lp, {0, 1}, {1, -1}, 'R', -2, "rng");
  // 3 is the index of the row just added, after lim, low and eq, and 4 that of the next ranged
  // row; a row inserted further up would shift both. With right-hand side -2 and range 5.5 the row
  // spans -2 to 3.5, while 1 with -3 spans -2 to 1, so both signs of a range are tried.
  int i = 3;
  double rv = 5.5;
  VRNchgrngval(env, lp, 1, &i, &rv);
  row(env, lp, {0, 2}, {1, 1}, 'R', 1, "rngneg");
  i = 4;
  rv = -3;
  VRNchgrngval(env, lp, 1, &i, &rv);
  row(env, lp, {2}, {1e15}, 'L', 1e-15, "tiny");
  VRNchgobjoffset(env, lp, 12.75);
}

// The same model maximised, which leads through the sign change of the MPS formats: the constant
// 12.75 is then expected back as -12.75. Columns 1 and 3 also exchange infinite bounds for finite
// ones.
void gen_max(VRNENVptr env, VRNLPptr lp) {
  gen_lp_features(env, lp);
  VRNchgobjsen(env, lp, VRN_MAX);
  int j = 1;
  double lb = -4, ub = 9;
  char l = 'L', u = 'U';
  VRNchgbds(env, lp, 1, &j, &l, &lb);
  VRNchgbds(env, lp, 1, &j, &u, &ub);
  j = 3;
  lb = -8;
  VRNchgbds(env, lp, 1, &j, &l, &lb);
}

// The type string has one letter per column in order and covers B, I, S, N and C. Later parts
// refer to columns by index, among them gen_miqp_max(), which builds on this model, so new columns
// belong at the end.
void gen_mip_features(VRNENVptr env, VRNLPptr lp) {
  cols(env, lp, {1, 2, 3, -1, 0.5, 4, 1, 1}, {0, -3, 2, 0, 1, 0, 0, 0}, {1, 8, 6, kInf, 4, 10, 1, 1}, "BISNICBB",
       {"b", "i", "sc", "gen", "si", "c", "z1", "z2"});
  row(env, lp, {0, 1, 2, 3}, {1, 1, 1, 1}, 'G', 2, "r1");
  row(env, lp, {1, 3, 4, 5}, {1, -1, 2, 1}, 'L', 20, "r2");
  row(env, lp, {5, 6, 7}, {1, 1, 1}, 'L', 12, "r3");
  char type[] = {'1', '2'};
  // The starts 0 and 3 split the six members: s1 takes columns 0, 6, 7 with weights 1, 2, 3, and
  // s2 takes columns 1, 3, 5 with weights 1.5, 2.25, 4. Fractional weights show whether a format
  // keeps them or merely numbers the members.
  int beg[] = {0, 3};
  int ind[] = {0, 6, 7, 1, 3, 5};
  double wt[] = {1, 2, 3, 1.5, 2.25, 4};
  const char *sn[] = {"s1", "s2"};
  VRNaddsos(env, lp, 2, 6, type, beg, ind, wt, sn);
  // All three indicators share these arrays; the count passed says how much is used. ind1 is
  // column 5 plus twice column 1 at most 3, while ind2 uses the first term alone. They differ in
  // sense, in the complement flag and in the controlling column.
  int li[] = {5, 1};
  double lv[] = {1, 2};
  VRNaddindconstr(env, lp, 6, 0, 2, 3, 'L', li, lv, "ind1");
  VRNaddindconstr(env, lp, 7, 1, 1, 1, 'G', li, lv, "ind2");
  VRNaddindconstr(env, lp, 0, 0, 2, 4, 'E', li, lv, "ind3");
  // User cut and lazy constraint have the same left side but the limits 30 and 40, so a reader
  // that mixes up the two sections is caught by the right-hand sides.
  int cb = 0;
  int ci[] = {1, 3};
  double cv[] = {1, 1};
  double crhs = 30;
  char cs = 'L';
  const char *cn[] = {"cut1"};
  VRNaddusercuts(env, lp, 1, 2, &crhs, &cs, &cb, ci, cv, cn);
  const char *ln[] = {"lazy1"};
  crhs = 40;
  VRNaddlazyconstraints(env, lp, 1, 2, &crhs, &cs, &cb, ci, cv, ln);
  VRNchgobjoffset(env, lp, -3.5);
}

void gen_miqp_max(VRNENVptr env, VRNLPptr lp) {
  gen_mip_features(env, lp);
  VRNchgobjsen(env, lp, VRN_MAX);
  // Concave objective for a maximisation: -x'Qx with Q positive definite on (i, c).
  VRNchgqpcoef(env, lp, 1, 1, -2);
  VRNchgqpcoef(env, lp, 5, 5, -1);
  // Taken as the symmetric matrix with -2 and -1 on the diagonal and 0.5 beside it, the
  // determinant is 2 - 0.25 = 1.75, so the form stays negative definite. A much larger mixed term
  // would make the maximisation nonconvex.
  VRNchgqpcoef(env, lp, 1, 5, 0.5);
}

// Gives one constraint with a linear part and one without, so that both surpluses in snapshot()
// meet the empty and the non-empty case, and adds a quadratic objective with a mixed term.
void gen_qcp(VRNENVptr env, VRNLPptr lp) {
  cols(env, lp, {1, 1, -1, 0}, {0, 0, 0, -kInf}, {kInf, kInf, kInf, kInf}, nullptr, {"x", "y", "t", "w"});
  row(env, lp, {0, 1}, {1, 1}, 'G', 1, "sum");
  row(env, lp, {2, 3}, {1, -1}, 'L', 0.5, "tw");
  // These triples and the linear term read x^2 + 2y^2 + 0.5xy - t <= 4. The mixed term is given
  // once, as (0, 1), and may come back as two halves, which the unordered sums in compare() allow
  // for.
  int qr[] = {0, 1, 0};
  int qc[] = {0, 1, 1};
  double qv[] = {1, 2, 0.5};
  int li[] = {2};
  double lv[] = {-1};
  VRNaddqconstr(env, lp, 1, 3, 4, 'L', li, lv, qr, qc, qv, "ball");
  // A cone: x^2 + y^2 - t^2 <= 0.
  int kr[] = {0, 1, 2};
  double kv[] = {1, 1, -1};
  VRNaddqconstr(env, lp, 0, 3, 0, 'L', nullptr, nullptr, kr, kr, kv, "cone");
  VRNchgqpcoef(env, lp, 0, 0, 1);
  VRNchgqpcoef(env, lp, 0, 1, 0.25);
}

void gen_pwl(VRNENVptr env, VRNLPptr lp) {
  cols(env, lp, {0, 1, 0}, {-kInf, -kInf, 0}, {kInf, kInf, 5}, nullptr, {"x", "y", "z"});
  row(env, lp, {0, 2}, {1, 1}, 'G', 1.5, "r");
  // x = 1 occurs twice, with the values 2 and 3: a jump, which must come back as two points in
  // this order. The last value, 1/7, has no exact 15-digit text. The slope is -1 before the first
  // point and 0.5 after the last.
  double bx[] = {0, 1, 1, 3};
  double by[] = {0, 2, 3, 1.0 / 7};
  VRNaddpwl(env, lp, 1, 0, -1, 0.5, 4, bx, by, "f");
}

void gen_odd_names(VRNENVptr env, VRNLPptr lp) {
  // Legal in both formats: no blank; bytes the LP format allows inside names.
  cols(env, lp, {1, 2, 3}, {0, 0, 0}, {4, 4, 4}, nullptr, {"a.b#c", "x_{1,2}!", "q$'\"`~@"});
  row(env, lp, {0, 1, 2}, {1, 1, 1}, 'G', 2, "r(1);&%?");
  row(env, lp, {0, 2}, {1, -1}, 'L', 1, "r.2e5");
  VRNcopyobjname(env, lp, "cost!");
}

// The names contain bytes above 127, so the refusal with status 1427 by the "lp-parsed" format is
// accepted for this model. It depends on the file encoding that main() sets before the build and
// takes back after the sweep.
void gen_utf8_names(VRNENVptr env, VRNLPptr lp) {
  cols(env, lp, {1, 2}, {0, 0}, {4, 4}, nullptr, {"\xce\xb1\xce\xb2", "x\xe2\x82\xac"});
  row(env, lp, {0, 1}, {1, 1}, 'G', 2, "\xc3\xa9t\xc3\xa9");
}

// A writer that walks over nonzeros alone would lose z0, z1 and z3, and compare() would report the
// columns as 4 vs 1. Their differing bounds show whether they come back as the right ones.
void gen_empty_cols(VRNENVptr env, VRNLPptr lp) {
  // Columns that stand in no row and have a zero cost.
  cols(env, lp, {0, 0, 1, 0}, {0, -1, 0, 3}, {kInf, 1, 2, 3}, nullptr, {"z0", "z1", "u", "z3"});
  row(env, lp, {2}, {1}, 'G', 1, "r");
}

// With m = 0 the row queries in snapshot() are skipped, and so are the row annotations in
// sweep_side_files().
void gen_no_rows(VRNENVptr env, VRNLPptr lp) {
  cols(env, lp, {1, -1}, {0, -2}, {3, 5}, nullptr, {"p", "q"});
}

void gen_numbers(VRNENVptr env, VRNLPptr lp) {
  // Magnitudes across the fixed and exponent windows of both number forms.
  std::vector<double> v = {1e-300, 1.5e-7, 0.000001, 0.1 + 0.2, 123456789012345.6, 1e15, 1e19, -2.5e-5,
                           6.02214076e23, 9.999999999999999e-6};
  std::vector<double> lb(v.size(), -10), ub(v.size(), 10);
  std::vector<const char *> nm = {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9"};
  cols(env, lp, v, lb, ub, nullptr, nm);
  std::vector<int> ind(v.size());
  for (size_t k = 0; k < v.size(); ++k) ind[k] = static_cast<int>(k);
  // The same values serve as costs and as coefficients, so both places of a file are tried.
  // 6.02214076e23 lies beyond 1e20, where same_number() compares the sign alone.
  row(env, lp, ind, v, 'L', 3.141592653589793, "big");
  row(env, lp, {0, 1}, {-1e-300, 7e-17}, 'G', -1e19, "small");
}

void gen_edges(VRNENVptr env, VRNLPptr lp) {
  // A binary fixed at 0 and one at 1, an integer on [0, 1], a semi-continuous
  // column without a finite upper bound, a semi-integer one with a negative
  // lower bound, an integer with bounds the wrong way round, a column of a
  // 255-byte name, a range of 0 and a ranged row of one coefficient of 0.
  const std::string longname(255, 'L');   // the longest name every format carries
  // The pointer into longname is valid during the call because the string lives until the function
  // ends. Column iswap has the lower bound 5 and the upper bound 4, which must come back as they
  // are and not be exchanged.
  cols(env, lp, {1, 1, 1, 1, 1, 1, 0}, {0, 1, 0, 2, -3, 5, 0}, {0, 1, 1, kInf, 4, 4, 1}, "BBISNIC",
       {"b0", "b1", "i01", "scinf", "sineg", "iswap", longname.c_str()});
  row(env, lp, {0, 1, 2, 3, 4, 6}, {1, 1, 1, 1, 1, 0}, 'G', 1, "r1");
  row(env, lp, {3}, {0.0}, 'R', 2, "r0");
  row(env, lp, {2, 6}, {1, -1}, 'R', 0, "req");
  // The first set has a negative weight and one of 1e-9. Column 2 belongs to both sets, so
  // membership cannot be stored as one set per column.
  const char type[] = {'1', '2'};
  const int beg[] = {0, 2};
  const int ind[] = {2, 6, 3, 4, 2};
  const double wt[] = {-1, 1e-9, 1, 2, 3};
  const char *sn[] = {"neg", "three"};
  VRNaddsos(env, lp, 2, 5, type, beg, ind, wt, sn);
}

const Gen kGens[] = {
    {"gen/lp-features", gen_lp_features}, {"gen/max", gen_max},
    {"gen/mip-features", gen_mip_features}, {"gen/miqp-max", gen_miqp_max},
    {"gen/qcp-cone", gen_qcp},           {"gen/pwl", gen_pwl},
    {"gen/odd-names", gen_odd_names},     {"gen/utf8-names", gen_utf8_names},
    {"gen/empty-cols", gen_empty_cols},   {"gen/no-rows", gen_no_rows},
    {"gen/numbers", gen_numbers},         {"gen/edges", gen_edges},
};

// ---------------------------------------------------------------------------
// Parameter files: every parameter at a value other than its default.

void sweep_params(VRNENVptr env) {
  // Environment a gets the changed values and writes them; b is opened fresh and reads them, so
  // whatever the file leaves out shows up as a default in b. Both are separate from env, whose
  // settings for the other sweeps stay untouched.
  int err = 0;
  VRNENVptr a = VRNopenVIRNO(&err);
  std::vector<int> nums;
  std::map<int, std::string> set_text;
  // Every number in the range is tried, and those the library does not know are skipped when the
  // type query fails. New parameters are thus covered without a list to maintain.
  for (int p = 1000; p < 10000; ++p) {
    int type = 0;
    // The screen switch stays off (the file never carries it).
    if (p == VRN_PARAM_SCRIND || VRNgetparamtype(a, p, &type) || type == VRN_PARAMTYPE_NONE) continue;
    int ok = 1;
    if (type == VRN_PARAMTYPE_INT) {
      VRNINT d = 0, lo = 0, hi = 0;
      VRNinfointparam(a, p, &d, &lo, &hi);
      // One step up, or one step down if the default is the upper limit: in a range of 0 to 1 a
      // default of 1 becomes 0. If the range has a single value v stays at d, ok becomes false and
      // the parameter is left out.
      VRNINT v = d < hi ? d + 1 : (d > lo ? d - 1 : d);
      ok = VRNsetintparam(a, p, v) == 0 && v != d;
    } else if (type == VRN_PARAMTYPE_LONG) {
      VRNLONG d = 0, lo = 0, hi = 0;
      VRNinfolongparam(a, p, &d, &lo, &hi);
      VRNLONG v = d < hi ? d + 1 : (d > lo ? d - 1 : d);
      ok = VRNsetlongparam(a, p, v) == 0 && v != d;
    } else if (type == VRN_PARAMTYPE_DOUBLE) {
      double d = 0, lo = 0, hi = 0;
      VRNinfodblparam(a, p, &d, &lo, &hi);
      // A value that needs all 17 digits, inside the range.
      double v = d * (1 + 1.0 / 3) + 1.0 / 7;
      // If the first choice leaves the range, a point between the default and a limit is taken.
      // With default 1e-6 in [1e-9, 0.1] the first choice is about 0.143, so v becomes about
      // 5.005e-7. The next line falls back to the neighbouring double if this fails too.
      if (!(v >= lo && v <= hi) || v == d) v = d > lo ? (d + lo) / 2 + 1e-9 * std::fabs(lo) : (d + hi) / 2;
      if (!(v >= lo && v <= hi) || v == d) v = std::nextafter(d, d > lo ? lo : hi);
      ok = VRNsetdblparam(a, p, v) == 0 && v != d;
    } else if (type == VRN_PARAMTYPE_STRING) {
      char d[VRN_STR_PARAM_MAX] = {0};
      VRNinfostrparam(a, p, d);
      // Texts that need the escapes: a quote, a percent sign, a hash, a tab,
      // UTF-8 bytes and blanks; the encodings get encoding names.
      std::string v = p == VRN_PARAM_FILEENCODING || p == VRN_PARAM_APIENCODING || p == 1134
                          ? (std::string(d) == "UTF-8" ? "ISO-8859-1" : "UTF-8")
                      : p == VRN_PARAM_CPUMASK ? "ff"
                                               : "dir \"q\" 100% #1\t\xc3\xa9/x";
      ok = VRNsetstrparam(a, p, v.c_str()) == 0;
      if (ok) set_text[p] = v;
    }
    // Only parameters that took their new value are compared later; for the others a match would
    // prove nothing.
    if (ok) nums.push_back(p);
  }
  const std::string file = tmpdir + "/p.prm";
  int wst = VRNwriteparam(a, file.c_str());
  VRNENVptr b = VRNopenVIRNO(&err);
  // -1 says that no read was tried. The comparison still runs, and the printed line shows both
  // codes beside the differences.
  int rst = wst ? -1 : VRNreadcopyparam(b, file.c_str());
  int bad = 0;
  std::string first;
  for (int p : nums) {
    int type = 0;
    VRNgetparamtype(a, p, &type);
    bool same = true;
    std::string va, vb;
    if (type == VRN_PARAMTYPE_INT) {
      VRNINT x = 0, y = 0;
      VRNgetintparam(a, p, &x);
      VRNgetintparam(b, p, &y);
      same = x == y;
      va = std::to_string(x);
      vb = std::to_string(y);
    } else if (type == VRN_PARAMTYPE_LONG) {
      VRNLONG x = 0, y = 0;
      VRNgetlongparam(a, p, &x);
      VRNgetlongparam(b, p, &y);
      same = x == y;
      va = std::to_string(x);
      vb = std::to_string(y);
    } else if (type == VRN_PARAMTYPE_DOUBLE) {
      double x = 0, y = 0;
      VRNgetdblparam(a, p, &x);
      VRNgetdblparam(b, p, &y);
      // Compared by bytes, without the tolerance or the 15 digits granted to model files: a
      // parameter file has to give back the identical double.
      same = std::memcmp(&x, &y, sizeof x) == 0;
      va = num(x);
      vb = num(y);
    } else {
      char x[VRN_STR_PARAM_MAX] = {0}, y[VRN_STR_PARAM_MAX] = {0};
      VRNgetstrparam(a, p, x);
      VRNgetstrparam(b, p, y);
      same = std::strcmp(x, y) == 0;
      va = x;
      vb = y;
    }
    // The writer never writes the screen switch 1035 nor the hidden 1053,
    // which no list of changed parameters holds.
    if (!same && p != VRN_PARAM_SCRIND && p != 1053) {
      // All differences are counted, the first five are spelled out.
      if (bad++ < 5) first += " " + std::to_string(p) + " want " + va + " got " + vb + ";";
    }
  }
  std::printf("params: %zu changed, write %d read %d, %d differ%s%s\n", nums.size(), wst, rst, bad,
              bad ? ":" : "", first.c_str());
  if (wst || rst || bad) ++total_faults;
  VRNcloseVIRNO(&b);
  VRNcloseVIRNO(&a);
}

// ---------------------------------------------------------------------------
// MIP starts: every start of a solved MIP written and read into a fresh copy.

void sweep_mipstarts(VRNENVptr env, VRNLPptr lp, const std::string &label) {
  const int n = VRNgetnumcols(env, lp);
  if (n == 0) return;
  // Two starts: all columns at their lower bounds clipped to 0, and a partial one.
  std::vector<double> lb(n), ub(n);
  VRNgetlb(env, lp, lb.data(), 0, n - 1);
  VRNgetub(env, lp, ub.data(), 0, n - 1);
  // The first start takes the entries from 0 to n, the second the rest, one for each even column.
  // For 5 columns that makes 5 and 3 entries, 8 in all.
  std::vector<int> beg = {0, n}, ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    ind.push_back(j);
    // 1/3 + j is brought into the bounds of the column: column 0 of a binary gets 0.333..., column
    // 5 with upper bound 4 gets 4. The starts are stored and compared but not solved, so they need
    // not be feasible or integral.
    val.push_back(std::max(lb[j], std::min(ub[j], 1.0 / 3 + j)));
  }
  for (int j = 0; j < n; j += 2) {
    ind.push_back(j);
    val.push_back(std::max(lb[j], std::min(ub[j], 0.1 * j)));
  }
  // Two different effort levels and names, so that a reader that applies one level to all starts
  // is found out.
  int eff[] = {1, 4};
  const char *nm[] = {"first", "half"};
  VRNLPptr c = VRNcloneprob(env, lp, nullptr);
  // If the starts are not accepted there is nothing to write; the model is passed over without a
  // line and without a fault.
  if (VRNaddmipstarts(env, c, 2, static_cast<int>(ind.size()), beg.data(), ind.data(), val.data(), eff, nm)) {
    VRNfreeprob(env, &c);
    return;
  }
  const std::string file = tmpdir + "/m.mst";
  int wst = VRNwritemipstarts(env, c, file.c_str(), 0, 1);
  VRNLPptr d = VRNcloneprob(env, lp, nullptr);
  int rst = wst ? -1 : VRNreadcopymipstarts(env, d, file.c_str());
  // Returns the number of starts and fills the four vectors, after a first call that asks for the
  // size. With no starts the vectors stay empty and the count alone decides the comparison.
  auto get = [&](VRNLPptr p, std::vector<int> *b, std::vector<int> *i, std::vector<double> *v, std::vector<int> *e) {
    int k = VRNgetnummipstarts(env, p);
    if (k <= 0) return k;
    int nz = 0, surplus = 0;
    b->resize(k);
    e->resize(k);
    VRNgetmipstarts(env, p, &nz, b->data(), nullptr, nullptr, e->data(), 0, &surplus, 0, k - 1);
    i->resize(-surplus);
    v->resize(-surplus);
    VRNgetmipstarts(env, p, &nz, b->data(), i->data(), v->data(), e->data(), -surplus, &surplus, 0, k - 1);
    return k;
  };
  std::vector<int> b1, i1, e1, b2, i2, e2;
  std::vector<double> v1, v2;
  int k1 = get(c, &b1, &i1, &v1, &e1), k2 = rst ? -1 : get(d, &b2, &i2, &v2, &e2);
  // The sizes must be tested before memcmp, which reads as many bytes from v2 as v1 has. Values
  // are compared by bytes, so a start file has to carry full precision.
  bool ok = wst == 0 && rst == 0 && k1 == k2 && b1 == b2 && i1 == i2 && e1 == e2 && v1.size() == v2.size() &&
            std::memcmp(v1.data(), v2.data(), v1.size() * sizeof(double)) == 0;
  std::printf("%-28s mipstart  %s write %d read %d starts %d/%d\n", label.c_str(), ok ? "ok" : "FAULT", wst, rst, k1,
              k2);
  if (!ok) ++total_faults;
  VRNfreeprob(env, &c);
  VRNfreeprob(env, &d);
}

// ---------------------------------------------------------------------------
// Network files: a network (extracted from a model, or generated) written as
// NET and as DIMACS text and read back; the optimum of the network simplex
// compared; the basis written after the solve and read into the network read
// back, whose next solve makes no iteration.

struct Net {
  // n counts the nodes and a the arcs. from and to hold node indices of this same network, so they
  // must be translated before they are compared with those of a network read back in another node
  // order.
  int n = 0, a = 0, sense = 1;
  std::vector<double> supply, obj, lb, ub;
  std::vector<int> from, to;
  std::vector<std::string> nn, an;
};

// The counterpart of snapshot() for networks. Nodes and arcs are guarded separately, as a network
// may have nodes and no arcs.
Net net_snapshot(VRNENVptr env, VRNNETptr net) {
  Net d;
  d.n = VRNNETgetnumnodes(env, net);
  d.a = VRNNETgetnumarcs(env, net);
  d.sense = VRNNETgetobjsen(env, net);
  d.supply.resize(d.n);
  d.obj.resize(d.a);
  d.lb.resize(d.a);
  d.ub.resize(d.a);
  d.from.resize(d.a);
  d.to.resize(d.a);
  if (d.n) VRNNETgetsupply(env, net, d.supply.data(), 0, d.n - 1);
  if (d.a) {
    VRNNETgetobj(env, net, d.obj.data(), 0, d.a - 1);
    VRNNETgetlb(env, net, d.lb.data(), 0, d.a - 1);
    VRNNETgetub(env, net, d.ub.data(), 0, d.a - 1);
    VRNNETgetarcnodes(env, net, d.from.data(), d.to.data(), 0, d.a - 1);
  }
  d.nn = names(env, net, d.n, VRNNETgetnodename);

  d.an = names(env, net, d.a, VRNNETgetarcname);
  return d;
}

void sweep_network(VRNENVptr env, VRNNETptr net, const std::string &label) {
  Net a = net_snapshot(env, net);
  // Solves net in place. Data was copied before, and status and objective are kept here as the
  // reference for both file formats.
  int st0 = VRNNETprimopt(env, net);
  double z0 = 0;
  VRNNETgetobjval(env, net, &z0);
  const int stat0 = VRNNETgetstat(env, net);
  for (const char *fmt : {"net", "min"}) {
    const std::string path = tmpdir + "/n." + fmt;
    Report r;
    int err = 0;
    VRNNETptr back = VRNNETcreateprob(env, &err, "n");
    int wst = VRNNETwriteprob(env, net, path.c_str(), nullptr);
    int rst = wst ? -1 : VRNNETreadcopyprob(env, back, path.c_str());
    // A refusal with this status is expected for the DIMACS form and not counted. The same status
    // for the NET form falls through to the next test and is a fault.
    if (wst == VRNERR_NET_DATA && fmt[0] == 'm') {
      std::printf("%-28s %-9s refused 1530 (a negative upper bound)\n", label.c_str(), fmt);
      VRNNETfreeprob(env, &back);
      continue;
    }
    if (wst || rst) {
      std::printf("%-28s %-9s write %d read %d\n", label.c_str(), fmt, wst, rst);
      ++total_faults;
      VRNNETfreeprob(env, &back);
      continue;
    }
    Net b = net_snapshot(env, back);
    auto chk = [&](const char *item, double want, double got, int k) {
      // NET text carries 15 digits; DIMACS text the digits that give the value back.
      if (!same_number(want, got, Exactness::Digits15) && !same_number(want, got, Exactness::Bits)) r.add(item, std::to_string(k) + " want " + num(want) + " got " + num(got));
    };
    if (a.n != b.n || a.a != b.a) r.add("dims", "");
    if (a.sense != b.sense) r.add("sense", "");
    const bool names = fmt[0] == 'n';
    // The writer replaces names the reader would not give back by the
    // kind's letter and the 1-based position ("n7", "a7", "n7_1").
    auto generated = [](const std::string &x, char letter) {
      // Gives the 0-based position or -1: with letter 'a', "a7" yields 6 and "a7_1" as well,
      // whereas "abc" has no digits and yields -1. The callers still compare the position with the
      // one they expect, so a replaced name in the wrong place is not excused.
      if (x.size() < 2 || x[0] != letter) return -1;
      char *end = nullptr;
      const long k = std::strtol(x.c_str() + 1, &end, 10);
      return (*end == '\0' || *end == '_') && k >= 1 ? static_cast<int>(k - 1) : -1;
    };
    if (names && !a.an.empty() && a.an.size() == b.an.size())
      for (size_t k = 0; k < a.an.size(); ++k)
        if (a.an[k] != b.an[k] && generated(b.an[k], 'a') != static_cast<int>(k)) {
          r.add("arcnames", a.an[k] + " vs " + b.an[k]);
          break;
        }
    // NET files create nodes as their names first appear: nodes match by name.
    std::vector<int> node(b.n);
    if (names && !a.nn.empty() && b.nn.size() == static_cast<size_t>(b.n)) {
      std::map<std::string, int> at;
      for (int i = 0; i < a.n; ++i) at[a.nn[i]] = i;
      // node[i] is the index in a of node i of b. A name unknown to a is accepted if it is a
      // generated one; otherwise the entry is -1 and reported below as missing.
      for (int i = 0; i < b.n; ++i) node[i] = at.count(b.nn[i]) ? at[b.nn[i]] : generated(b.nn[i], 'n');
    } else
      for (int i = 0; i < b.n; ++i) node[i] = i;
    if (a.n == b.n && a.a == b.a) {
      for (int i = 0; i < b.n; ++i)
        if (node[i] < 0)
          r.add("nodemissing", b.nn[i]);
        else
          chk("supply", a.supply[node[i]], b.supply[i], node[i]);
      // Arcs keep their order in both formats and are matched by position; just their end nodes
      // are translated.
      for (int k = 0; k < a.a; ++k) {
        chk("obj", a.obj[k], b.obj[k], k);
        chk("lb", a.lb[k], b.lb[k], k);
        chk("ub", a.ub[k], b.ub[k], k);
        if (a.from[k] != node[b.from[k]] || a.to[k] != node[b.to[k]]) r.add("arcnodes", std::to_string(k));
      }
    }
    int st1 = VRNNETprimopt(env, back);
    double z1 = 0;
    VRNNETgetobjval(env, back, &z1);
    // The objective is compared at an optimum only (an infeasible network's
    // value depends on the path).
    const int stat1 = VRNNETgetstat(env, back);
    // Return code and status must agree first. No sign is applied to the objective, because the
    // sense was already required to be the same.
    if (st1 != st0 || stat1 != stat0 ||
        (stat0 == VRN_STAT_OPTIMAL && std::fabs(z1 - z0) > 1e-9 * std::max(1.0, std::fabs(z0))))
      r.add("optimum", std::to_string(stat0) + " " + num(z0) + " vs " + std::to_string(stat1) + " " + num(z1));
    // The basis of an optimal solve, read into a fresh copy of the file: its
    // next solve makes no iteration.
    const std::string bas = tmpdir + "/n.bas";
    // -1 stands for a basis not written because there was no optimum. The block below is then
    // skipped and the word "basis" is missing from the ok line.
    const int bst = st1 || stat1 != VRN_STAT_OPTIMAL ? -1 : VRNNETbasewrite(env, back, bas.c_str());
    // -2 marks a solve that did not take place, so it cannot be mistaken for the 0 iterations
    // asked for below.
    int it = -2, rb = -1;
    if (bst == 0) {
      VRNNETptr fresh = VRNNETcreateprob(env, &err, "n");
      VRNNETreadcopyprob(env, fresh, path.c_str());
      rb = VRNNETreadcopybase(env, fresh, bas.c_str());
      if (rb == 0 && VRNNETprimopt(env, fresh) == 0) it = VRNNETgetitcnt(env, fresh);
      if (rb != 0 || it != 0) r.add("basis", "read " + std::to_string(rb) + " iterations " + std::to_string(it));
      VRNNETfreeprob(env, &fresh);
    }
    if (r.count.empty())
      std::printf("%-28s %-9s ok solved%s\n", label.c_str(), fmt, bst == 0 ? " basis" : "");
    else {
      ++total_faults;
      std::printf("%-28s %-9s MISMATCH", label.c_str(), fmt);
      for (auto &[k, c] : r.count) std::printf(" %s=%d(%s)", k.c_str(), c, r.first[k].c_str());
      std::printf("\n");
    }
    VRNNETfreeprob(env, &back);
  }
}

// A transport network with a transshipment node, an arc with a negative lower
// bound, infinite and fixed arcs, odd legal names, maximised.
void gen_network(VRNENVptr env, VRNNETptr net) {
  // The supplies add up to 0: 10 + 5.5 - 7.25 - 8.25. A change to one of them has to be balanced
  // by another, or the network becomes infeasible, and then neither the objectives nor the basis
  // file are checked.
  const double supply[] = {10, 5.5, 0, -7.25, -8.25};
  const char *nn[] = {"s1", "s2", "hub.x", "d#1", "d_{2}"};
  VRNNETaddnodes(env, net, 5, supply, nn);
  // Ends are given as node positions: arc "back" runs from s1 to d#1 with the bounds [-2, 4],
  // "fix" from hub.x to d_{2} with both bounds at 1.
  const int from[] = {0, 1, 0, 2, 2, 1, 3};
  const int to[] = {2, 2, 3, 3, 4, 4, 4};
  const double lo[] = {0, 0, -2, 0, 1, 0, 0};
  const double up[] = {VRN_INFBOUND, 6, 4, VRN_INFBOUND, 1, 8, 2};
  const double obj[] = {-1, -2.5, -4, -0.1, -1.0 / 3, -6, -1e-3};
  const char *an[] = {"a1", "a2", "back", "a4", "fix", "a6", "tiny"};
  VRNNETaddarcs(env, net, 7, from, to, lo, up, obj, an);
  VRNNETchgobjsen(env, net, VRN_MAX);
}

// ---------------------------------------------------------------------------
// Priority orders, annotations and the MIP solution file of a MIP: written,
// read into a fresh copy of the model, compared exactly.

void sweep_side_files(VRNENVptr env, VRNLPptr lp, const std::string &label, bool solve) {
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  if (n == 0) return;
  int err = 0;
  // Writes lp to a SAV file and reads it into a new problem at each call. Going through a file
  // instead of a clone gives a receiver built from the model file, as a user would have it.
  auto fresh = [&] {
    VRNLPptr c = VRNcreateprob(env, &err, "m");
    const std::string src = tmpdir + "/side.sav";
    VRNwriteprob(env, lp, src.c_str(), nullptr);
    VRNreadcopyprob(env, c, src.c_str(), nullptr);
    return c;
  };
  // Priority order (MIPs only): every column, priorities and directions of every kind.
  if (is_mip(env, lp)) {
    VRNLPptr a = VRNcloneprob(env, lp, nullptr);
    std::vector<int> ind(n), pri(n), dir(n);
    for (int j = 0; j < n; ++j) {
      // Columns are listed from last to first, so that a format or reader relying on ascending
      // columns is noticed.
      ind[j] = n - 1 - j;
      // Priorities repeat and are spread widely: j = 0, 1, 2 give 0, 2000000002 and 4. The largest
      // possible value, 2000000004, still fits a 32-bit int. The directions run through -1, 0 and
      // 1.
      pri[j] = (j * 7) % 5 + (j % 2 ? 2000000000 : 0);
      dir[j] = j % 3 - 1;
    }
    VRNcopyorder(env, a, n, ind.data(), pri.data(), dir.data());
    const std::string file = tmpdir + "/m.ord";
    int wst = VRNordwrite(env, a, file.c_str());
    VRNLPptr b = fresh();
    int rst = wst ? -1 : VRNreadcopyorder(env, b, file.c_str());
    auto get = [&](VRNLPptr p, std::vector<int> *i, std::vector<int> *q, std::vector<int> *d) {
      int cnt = 0, surplus = 0;
      // The fillers -1 and -9 occur neither as priority nor as direction, so a column without an
      // entry stays distinguishable from one with an entry of 0.
      i->assign(n, -1);
      q->assign(n, -1);
      d->assign(n, -9);
      VRNgetorder(env, p, &cnt, i->data(), q->data(), d->data(), n, &surplus);
      // By column: the order of the entries may differ.
      std::vector<int> qi(n, -1), di(n, -9);
      for (int k = 0; k < cnt; ++k) {
        qi[(*i)[k]] = (*q)[k];
        di[(*i)[k]] = (*d)[k];
      }
      *q = qi;
      *d = di;
      return cnt;
    };
    std::vector<int> i1, q1, d1, i2, q2, d2;
    int c1 = get(a, &i1, &q1, &d1), c2 = rst ? -1 : get(b, &i2, &q2, &d2);
    bool ok = wst == 0 && rst == 0 && c1 == c2 && q1 == q2 && d1 == d2;
    std::printf("%-28s order     %s write %d read %d entries %d/%d\n", label.c_str(), ok ? "ok" : "FAULT", wst, rst, c1, c2);
    if (!ok) ++total_faults;
    VRNfreeprob(env, &a);
    VRNfreeprob(env, &b);
  }
  // Annotations: a long one on the columns and a double one on the columns
  // and rows, with defaults of their own.
  {
    VRNLPptr a = VRNcloneprob(env, lp, nullptr);
    VRNnewlongannotation(env, a, "part", -7);
    VRNnewdblannotation(env, a, "weight", 0.1);
    std::vector<int> cj(n), ri(m);
    std::vector<VRNLONG> lv(n);
    std::vector<double> dv(n), rv(m);
    for (int j = 0; j < n; ++j) {
      cj[j] = j;
      // Every third column gets the default -7 itself, which a writer may leave out but a reader
      // must still deliver. The others pass the 32-bit range from j = 4 on, with 4000000028; the
      // cast comes before the product so that it is formed in 64 bits.
      lv[j] = j % 3 == 0 ? -7 : static_cast<VRNLONG>(j) * 1000000007LL;
      dv[j] = 1.0 / (j + 3);
    }
    for (int i = 0; i < m; ++i) {
      ri[i] = i;
      rv[i] = -1e-300 * (i + 1);
    }
    // The argument after the annotation's index 0 selects the kind of object: 1 is used with the n
    // columns and 2 with the m rows, here and in the queries below.
    VRNsetlongannotations(env, a, 0, 1, n, cj.data(), lv.data());
    VRNsetdblannotations(env, a, 0, 1, n, cj.data(), dv.data());
    if (m) VRNsetdblannotations(env, a, 0, 2, m, ri.data(), rv.data());
    const std::string file = tmpdir + "/m.ann";
    int wst = VRNwriteannotations(env, a, file.c_str());
    VRNLPptr b = fresh();
    int rst = wst ? -1 : VRNreadcopyannotations(env, b, file.c_str());
    // Exactly one annotation of each type must exist, which also justifies the index 0 in the
    // queries that follow.
    bool ok = wst == 0 && rst == 0 && VRNgetnumlongannotations(env, b) == 1 && VRNgetnumdblannotations(env, b) == 1;
    if (ok) {
      std::vector<VRNLONG> lb2(n);
      std::vector<double> db2(n), rb2(m);
      VRNgetlongannotations(env, b, 0, 1, lb2.data(), 0, n - 1);
      VRNgetdblannotations(env, b, 0, 1, db2.data(), 0, n - 1);
      if (m) VRNgetdblannotations(env, b, 0, 2, rb2.data(), 0, m - 1);
      ok = lb2 == lv && std::memcmp(db2.data(), dv.data(), n * sizeof(double)) == 0 &&
           (m == 0 || std::memcmp(rb2.data(), rv.data(), m * sizeof(double)) == 0);
    }
    std::printf("%-28s annot     %s write %d read %d\n", label.c_str(), ok ? "ok" : "FAULT", wst, rst);
    if (!ok) ++total_faults;
    VRNfreeprob(env, &a);
    VRNfreeprob(env, &b);
  }
  // The MIP solution file: the incumbent read back as a MIP start, bit for bit.
  if (solve && is_mip(env, lp)) {
    VRNLPptr a = VRNcloneprob(env, lp, nullptr);
    // For any other outcome of the solve no solution file is tried and no line is printed.
    if (VRNmipopt(env, a) == 0 && VRNgetstat(env, a) == 101) {
      std::vector<double> x(n);
      VRNgetx(env, a, x.data(), 0, n - 1);
      const std::string file = tmpdir + "/m.sol";
      int wst = VRNsolwrite(env, a, file.c_str());
      VRNLPptr b = fresh();
      int rst = wst ? -1 : VRNreadcopysol(env, b, file.c_str());
      bool ok = wst == 0 && rst == 0 && VRNgetnummipstarts(env, b) == 1;
      if (ok) {
        int nz = 0, surplus = 0, beg = 0, eff = 0;
        std::vector<int> ind(n);
        std::vector<double> val(n);
        VRNgetmipstarts(env, b, &nz, &beg, ind.data(), val.data(), &eff, n, &surplus, 0, 0);
        // Columns missing from the start remain NaN and cannot match the solution. The test of nz
        // against n also demands that zeros are written out, not left away.
        std::vector<double> y(n, NAN);
        for (int k = 0; k < nz; ++k) y[ind[k]] = val[k];
        ok = nz == n && std::memcmp(x.data(), y.data(), n * sizeof(double)) == 0;
      }
      std::printf("%-28s mipsol    %s write %d read %d\n", label.c_str(), ok ? "ok" : "FAULT", wst, rst);
      if (!ok) ++total_faults;
      VRNfreeprob(env, &b);
    }
    VRNfreeprob(env, &a);
  }
}

// The extension is looked for anywhere in the name, so compressed files such as x.mps.gz are found
// too. Sorting makes the output independent of the order in which the directory is read. A
// directory that cannot be opened gives an empty list.
std::vector<std::string> models_in(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string f = e->d_name;
      if (f.find(".mps") != std::string::npos || f.find(".lp") != std::string::npos) out.push_back(dir + "/" + f);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  bool solve = false, params = false, gen = false;
  std::vector<std::string> files;
  const std::string models = VIRNO_SHARED_MODELS;
  // An option that needs a value is recognised only if one follows; as the last argument it is
  // taken for a model file. --set looks below the shared model directory and is expanded at once,
  // so models keep the order of the command line.
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    if (a == "--solve")
      solve = true;
    else if (a == "--params")
      params = true;
    else if (a == "--gen")
      gen = true;
    else if (a == "--dump" && k + 1 < argc)
      dumpdir = argv[++k];
    else if (a == "--set" && k + 1 < argc) {
      for (auto &f : models_in(models + "/" + argv[++k])) files.push_back(f);
    } else
      files.push_back(a);
  }
  // mkdtemp overwrites the X's with the name it chose, so this has to be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/roundtripXXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  tmpdir = tmpl;
  int err = 0;
  VRNENVptr env = VRNopenVIRNO(&err);
  VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
  VRNsetdblparam(env, VRN_PARAM_TILIM, 60);
  int count = 0;
  if (params) sweep_params(env);
  if (gen) {
    VRNNETptr net = VRNNETcreateprob(env, &err, "n");
    gen_network(env, net);
    sweep_network(env, net, "gen/network");
    VRNNETfreeprob(env, &net);
    for (const Gen &g : kGens) {
      // The encoding must be in place before the names are created and stay until the last file of
      // this model is read; it is set back below so that the next models run under ISO-8859-1.
      const bool utf8 = std::strstr(g.label, "utf8") != nullptr;
      if (utf8) VRNsetstrparam(env, VRN_PARAM_FILEENCODING, "UTF-8");
      VRNLPptr lp = VRNcreateprob(env, &err, "m");
      g.build(env, lp);
      // This file is the source from which start_files() reads its fresh copies, and its name
      // tells sweep_model() that the model is a generated one.
      const std::string src = tmpdir + "/src.sav";
      VRNwriteprob(env, lp, src.c_str(), nullptr);
      sweep_model(env, lp, g.label, solve, src);
      if (is_mip(env, lp)) sweep_mipstarts(env, lp, g.label);
      sweep_side_files(env, lp, g.label, solve);
      VRNfreeprob(env, &lp);
      if (utf8) VRNsetstrparam(env, VRN_PARAM_FILEENCODING, "ISO-8859-1");
      ++count;
    }
  }
  for (const std::string &f : files) {
    VRNLPptr lp = VRNcreateprob(env, &err, "m");
    int st = VRNreadcopyprob(env, lp, f.c_str(), nullptr);
    // Keeps the last two parts of the path: "/data/netlib/afiro.mps" becomes "netlib/afiro.mps".
    // With one slash or none the inner search can fail; npos + 1 is then 0 and the whole string is
    // kept.
    std::string label = f.substr(f.rfind('/', f.rfind('/') - 1) + 1);
    // A source that cannot be read is reported and left out of the count of models; it is not a
    // fault of the round trip.
    if (st) {
      std::printf("%-28s source    read status %d\n", label.c_str(), st);
    } else {
      sweep_model(env, lp, label, solve, f);
      if (is_mip(env, lp)) sweep_mipstarts(env, lp, label);
      sweep_side_files(env, lp, label, false);
      // The network extracted from an LP, through the network files.
      VRNNETptr net = VRNNETcreateprob(env, &err, "n");
      // The extraction is tried on linear problems and may find no network. The tests run from
      // left to right, so the arcs are counted only after a successful extraction.
      if (!is_mip(env, lp) && VRNgetnumqpnz(env, lp) == 0 && VRNNETextract(env, net, lp, nullptr, nullptr) == 0 &&
          VRNNETgetnumarcs(env, net) > 0) {
        sweep_network(env, net, label);
      }
      VRNNETfreeprob(env, &net);
      ++count;
    }
    VRNfreeprob(env, &lp);
    // Brings out the finished lines after each model, so that they are not lost if a later one
    // ends the program.
    std::fflush(stdout);
  }
  std::printf("%d models, %d faults\n", count, total_faults);
  VRNcloseVIRNO(&env);
  std::string cmd = tmpdir;
  // rmdir removes only an empty directory, so each scratch file a sweep creates has to be in this
  // list or the directory stays behind. Names that were not created in this run make unlink fail,
  // which is ignored.
  for (const char *x : {"/m.lp", "/m.mps", "/m.sav", "/m.bas", "/m.sol", "/m.mst", "/p.prm", "/src.sav", "/n.net", "/n.min", "/n.bas", "/m.ord", "/m.ann", "/side.sav", "/m.rlp", "/m.alp", "/m.rew"})
    unlink((cmd + x).c_str());
  rmdir(tmpdir.c_str());
  return 0;
}
