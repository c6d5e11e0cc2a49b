// A minimal reader of fixed-format MPS files (plain or gzip-compressed) for
// the solver tests and benchmarks: it fills a problem through VRNcopylp and
// VRNchgobjoffset.  It knows the sections of the Netlib LPs (NAME, ROWS,
// COLUMNS, RHS, RANGES, BOUNDS, ENDATA) and nothing else; it is not the
// engine's reader.
#pragma once

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "virnolib.h"

namespace vtest {

// Row data (row_names, sense, rhs, rng) and column data (col_names, obj, lb, ub, cols) are
// parallel arrays grown together, one entry per row or column. Each pair in cols[j] is a row index
// and a coefficient. Objective coefficients are kept apart in obj, so N rows take no index here.
// read_mps fills the model and load_mps flattens it for the API.
struct MpsModel {
  std::string name;
  std::vector<std::string> row_names, col_names;
  std::vector<char> sense;
  std::vector<double> rhs, rng, obj, lb, ub;
  std::vector<std::vector<std::pair<int, double>>> cols;
  double objoffset = 0;
};

namespace mpsdetail {

// Cuts a fixed-width field out of a line and strips the blanks at both ends; a line that stops
// before the field gives an empty string, so short lines need no check by the caller.
inline std::string field(const std::string &line, size_t from, size_t len) {
  if (line.size() <= from) return "";
  std::string s = line.substr(from, len);
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The (name, value) pairs of a data line: fields 3-4 and 5-6.
template <class F> void each_pair(const std::string &line, F f) {
  // Offsets count from zero: the first pair has its name at 14 and its value at 24, the second at
  // 39 and 49. A pair with a blank name is skipped, which is how a line with a single pair ends.
  for (size_t off : {size_t(14), size_t(39)}) {
    std::string r = field(line, off, 8), v = field(line, off + 10, 12);
    if (!r.empty()) f(r, std::strtod(v.c_str(), nullptr));
  }
}

}  // namespace mpsdetail

// Reads a model; false when the file cannot be read or a line is not understood.
inline bool read_mps(const std::string &path, MpsModel *m) {
  using mpsdetail::field;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  std::map<std::string, int> rows, colidx;
  std::string section, objrow;
  // A bad line only clears this flag and reading goes on, so after a false result the model may be
  // partly filled.
  bool ok = true;
  const double INF = 1e20;
  while (gzgets(f, buf, sizeof(buf))) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line[0] == '*') continue;
    // Section headers start in the first character, data lines with a blank. The header word
    // selects the branch that handles the data lines after it.
    if (line[0] != ' ') {
      section = line.substr(0, line.find(' '));
      if (section == "NAME") m->name = field(line, 14, 100);
      if (section == "ENDATA") break;
      continue;
    }
    if (section == "ROWS") {
      std::string t = field(line, 1, 2), n = field(line, 4, 8);
      if (t == "N") {
        // The first N row is the objective. Later N rows are entered in the map too, so that
        // references to them are recognised and dropped instead of counting as unknown rows.
        if (objrow.empty()) objrow = n;
        // -2 marks an N row; constraint rows hold their index from 0 up.
        rows[n] = -2;
        continue;
      }
      rows[n] = static_cast<int>(m->row_names.size());
      m->row_names.push_back(n);
      m->sense.push_back(t[0]);
      m->rhs.push_back(0);
      m->rng.push_back(0);
    } else if (section == "COLUMNS") {
      std::string c = field(line, 4, 8);
      // Integer marker lines are passed over, so the columns between them are read like all
      // others.
      if (line.find("'MARKER'") != std::string::npos) continue;
      auto it = colidx.find(c);
      int j;
      if (it == colidx.end()) {
        j = static_cast<int>(m->col_names.size());
        colidx[c] = j;
        m->col_names.push_back(c);
        m->cols.emplace_back();
        m->obj.push_back(0);
        // Default bounds are 0 and infinity until the BOUNDS section changes them.
        m->lb.push_back(0);
        m->ub.push_back(INF);
      } else {
        j = it->second;
      }
      mpsdetail::each_pair(line, [&](const std::string &r, double x) {
        auto ri = rows.find(r);
        if (ri == rows.end()) {
          ok = false;
        } else if (ri->second == -2) {
          // Repeated entries for the objective add up, while those for a constraint row are stored
          // as separate pairs.
          if (r == objrow) m->obj[j] += x;
        } else {
          m->cols[j].push_back({ri->second, x});
        }
      });
    } else if (section == "RHS" || section == "RANGES") {
      mpsdetail::each_pair(line, [&](const std::string &r, double x) {
        auto ri = rows.find(r);
        if (ri == rows.end()) {
          ok = false;
        } else if (ri->second == -2) {
          // The right-hand side of the objective row is the negated constant: a value of 5 there
          // gives an offset of -5.
          if (section == "RHS" && r == objrow) m->objoffset = -x;
        } else if (section == "RHS") {
          m->rhs[ri->second] = x;
        } else {
          m->rng[ri->second] = x;
        }
      });
    } else if (section == "BOUNDS") {
      std::string t = field(line, 1, 2), c = field(line, 14, 8), v = field(line, 24, 12);
      auto ci = colidx.find(c);
      if (ci == colidx.end()) {
        ok = false;
        continue;
      }
      int j = ci->second;
      double x = std::strtod(v.c_str(), nullptr);
      if (t == "UP") {
        m->ub[j] = x;
        // A negative upper bound with the lower bound still at 0 would leave an empty box, so the
        // lower bound drops to minus infinity. A nonzero lower bound set earlier stays.
        if (x < 0 && m->lb[j] == 0) m->lb[j] = -INF;
      } else if (t == "LO") {
        m->lb[j] = x;
      } else if (t == "FX") {
        m->lb[j] = m->ub[j] = x;
      } else if (t == "FR") {
        m->lb[j] = -INF;
        m->ub[j] = INF;
      } else if (t == "MI") {
        m->lb[j] = -INF;
      } else if (t == "PL") {
        m->ub[j] = INF;
      } else if (t == "BV") {
        m->lb[j] = 0;
        m->ub[j] = 1;
      } else {
        ok = false;
      }
    }
  }
  gzclose(f);
  // Ranges become ranged rows [rhs, rhs + rng] (rng may be negative).
  for (size_t i = 0; i < m->sense.size(); ++i) {
    double R = m->rng[i];
    if (R == 0) continue;
    char s = m->sense[i];
    // The row is rewritten so that rhs is the base of the range. An L row with rhs 10 and range 4
    // becomes rhs 6, rng 4, that is [6, 10]; a G row with the same data stays at 10 and gives [10,
    // 14]. An E row keeps the sign: range -4 means [6, 10].
    if (s == 'L') {
      m->rhs[i] -= std::fabs(R);
      m->rng[i] = std::fabs(R);
    } else if (s == 'G') {
      m->rng[i] = std::fabs(R);
    }
    m->sense[i] = 'R';
  }
  return ok;
}

// Loads the model into the problem; the status of the first failing call.
inline int load_mps(VRNENVptr env, VRNLPptr lp, const MpsModel &m) {
  int n = static_cast<int>(m.col_names.size()), rows = static_cast<int>(m.row_names.size());
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    beg.push_back(static_cast<int>(ind.size()));
    cnt.push_back(static_cast<int>(m.cols[j].size()));
    for (auto &e : m.cols[j]) {
      ind.push_back(e.first);
      val.push_back(e.second);
    }
  }
  // With no nonzeros, one dummy entry keeps the data pointers usable; every cnt is 0, so no column
  // refers to it.
  if (ind.empty()) {
    ind.push_back(0);
    val.push_back(0);
  }
  std::vector<const char *> cn, rn;
  // The name arrays borrow the strings of m, which must stay unchanged until the call below
  // returns.
  for (auto &s : m.col_names) cn.push_back(s.c_str());
  for (auto &s : m.row_names) rn.push_back(s.c_str());
  int st = VRNcopylpwnames(env, lp, n, rows, 1, m.obj.data(), m.rhs.data(), m.sense.data(), beg.data(), cnt.data(),
                           ind.data(), val.data(), m.lb.data(), m.ub.data(), m.rng.data(),
                           cn.data(), rn.data());
  if (st) return st;
  if (m.objoffset != 0) st = VRNchgobjoffset(env, lp, m.objoffset);
  return st;
}

}  // namespace vtest
