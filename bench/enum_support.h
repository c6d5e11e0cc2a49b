// Support of the enumeration sweeps (bench_*_enum): a small model held as
// plain arrays (dense linear rows, quadratic rows as triplets, a diagonal
// quadratic objective), its loading into a problem object through the public
// API, and the checks of a point against the model as built (bounds,
// integrality, rows, quadratic rows, objective), so that every answer of the
// library is judged on data the sweep owns.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "virnolib.h"

namespace venum {

struct Rng {
  uint64_t s;
  int draw(int lo, int hi) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + static_cast<int>((s >> 33) % static_cast<uint64_t>(hi - lo + 1));
  }
};

// One quadratic row: lin . x + sum qv[k] x[qr[k]] x[qc[k]] <= rhs (or >= rhs).
struct QuadRow {
  std::vector<int> lin_ind;
  std::vector<double> lin_val;
  std::vector<int> qr, qc;
  std::vector<double> qv;
  double rhs = 0;
  char sense = 'L';
};

struct Model {
  int objsen = 1;
  std::vector<double> obj, lb, ub;
  std::vector<double> qobj;  // diagonal of the quadratic objective (0.5 x'Qx), empty when linear
  // The off-diagonal entries of that Q, each pair (j, k) with j < k once
  // (value Q_jk = Q_kj), beside the diagonal in qobj (which must then be set).
  std::vector<int> qoff_row, qoff_col;
  std::vector<double> qoff_val;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs, rng;
  std::string ctype;  // empty: every column continuous
  std::vector<QuadRow> quads;

  int cols() const { return static_cast<int>(obj.size()); }
  int nrows() const { return static_cast<int>(rows.size()); }
  bool integral(int j) const { return !ctype.empty() && (ctype[j] == 'I' || ctype[j] == 'B'); }
};

// How a random row through a point p is drawn.  Each column is left out when
// a draw in [0, skip] is 0, else it gets a coefficient drawn in [-int_coef,
// int_coef] (the first ni columns) or in [-cont_coef, cont_coef] divided by
// cont_scale (the others).  A draw s in [0, 9] gives the sense: L when s <
// less, G when s < greater, E when s < equal, else R.  The side of an L or G
// row lies a draw in [0, slack] beyond the activity at p (so p keeps it); an R
// row starts that far below the activity with a range drawn in [0, range].
// Then, when a draw in [0, cut] is 0, the side is moved by shift (a draw in
// [shift_lo, shift_hi] when they differ) towards p, so that the row may cut p off.
struct RowShape {
  int skip;
  int int_coef, cont_coef;
  double cont_scale;
  int less, greater, equal;
  int slack, range;
  int cut, shift_lo, shift_hi;
};

// Appends to m a row drawn as shape says over the columns of p.
template <class M> void add_random_row(M *m, Rng &r, const std::vector<double> &p, int ni, const RowShape &shape) {
  const int n = static_cast<int>(p.size());
  std::vector<double> row(n, 0.0);
  double a = 0;
  for (int j = 0; j < n; ++j) {
    if (r.draw(0, shape.skip) == 0) continue;
    row[j] = j < ni ? r.draw(-shape.int_coef, shape.int_coef)
                    : r.draw(-shape.cont_coef, shape.cont_coef) / shape.cont_scale;
    a += row[j] * p[j];
  }
  const int s = r.draw(0, 9);
  const char sense = s < shape.less ? 'L' : s < shape.greater ? 'G' : s < shape.equal ? 'E' : 'R';
  double rhs = a, rng = 0;
  if (sense == 'L') rhs = a + r.draw(0, shape.slack);
  if (sense == 'G') rhs = a - r.draw(0, shape.slack);
  if (sense == 'R') {
    rhs = a - r.draw(0, shape.slack);
    rng = r.draw(0, shape.range);
  }
  if (r.draw(0, shape.cut) == 0) {
    const int shift = shape.shift_lo == shape.shift_hi ? shape.shift_lo : r.draw(shape.shift_lo, shape.shift_hi);
    rhs += (sense == 'G' ? 1 : -1) * shift;
  }
  m->rows.push_back(row);
  m->sense += sense;
  m->rhs.push_back(rhs);
  m->rng.push_back(rng);
}

// Appends to m an integer column: its lower bound a draw in [lo_min, 1], its
// upper bound that plus a draw in [1, width], both made 0 and 1 (a binary)
// when a draw in [0, binary] is 0; its objective a draw in [-obj, obj].  With
// points given, the upper bound is lowered until *points times the number of
// values of the column is at most cap, and *points is multiplied by it.
inline void add_int_column(Model *m, Rng &r, int lo_min, int width, int binary, int obj, int *points = nullptr,
                           int cap = 0) {
  double lo = r.draw(lo_min, 1), hi = lo + r.draw(1, width);
  if (r.draw(0, binary) == 0) lo = 0, hi = 1;
  if (points) {
    while (*points * static_cast<int>(hi - lo + 1) > cap && hi > lo) hi -= 1;
    *points *= static_cast<int>(hi - lo + 1);
  }
  m->lb.push_back(lo);
  m->ub.push_back(hi);
  m->ctype += (lo == 0 && hi == 1) ? 'B' : 'I';
  m->obj.push_back(r.draw(-obj, obj));
}

// Adds to q the terms of a sum of one or two squares (their number a draw
// in [1, 2]) of forms over members: each form's coefficients draws in
// [-coef, coef], one of them (drawn) a draw in [1, lead] instead, all times
// unit; each pair of members appears once (products doubled).
inline void add_squares_of_forms(QuadRow *q, Rng &r, const std::vector<int> &members, int coef, int lead,
                                 double unit) {
  const int s = static_cast<int>(members.size());
  std::vector<std::vector<double>> Q(s, std::vector<double>(s, 0.0));
  const int forms = r.draw(1, 2);
  for (int f = 0; f < forms; ++f) {
    std::vector<double> g(s);
    for (int a = 0; a < s; ++a) g[a] = r.draw(-coef, coef) * unit;
    g[r.draw(0, s - 1)] = r.draw(1, lead) * unit;
    for (int a = 0; a < s; ++a)
      for (int b = 0; b < s; ++b) Q[a][b] += g[a] * g[b];
  }
  for (int a = 0; a < s; ++a)
    for (int b = a; b < s; ++b) {
      const double v = a == b ? Q[a][a] : 2 * Q[a][b];
      if (v == 0) continue;
      q->qr.push_back(members[a]);
      q->qc.push_back(members[b]);
      q->qv.push_back(v);
    }
}

// Draws the heads of a quadratic row of kind *kind (0: none, 1 or 2: the heads
// of a cone) among the columns from first on that no quadratic row uses yet
// (role 0), and marks them 2 in role. A kind that would leave no such column
// beside its heads becomes 0. Returns the heads.
inline std::vector<int> draw_heads(Rng &r, int first, int n, int *kind, std::vector<int> &role) {
  std::vector<int> unused;
  for (int j = first; j < n; ++j)
    if (role[j] == 0) unused.push_back(j);
  if (*kind > 0 && static_cast<int>(unused.size()) < *kind + 1) *kind = 0;
  std::vector<int> heads;
  for (int h = 0; h < *kind; ++h) {
    const int pick = r.draw(0, static_cast<int>(unused.size()) - 1);
    heads.push_back(unused[pick]);
    unused.erase(unused.begin() + pick);
  }
  for (int h : heads) role[h] = 2;
  return heads;
}

// A quadratic row's members: up to `size` distinct columns drawn among those
// whose role is not a head (2), in at most 3·size draws.
inline std::vector<int> draw_members(Rng &r, int n, int size, const std::vector<int> &role) {
  std::vector<int> members;
  for (int t = 0; t < 3 * size && static_cast<int>(members.size()) < size; ++t) {
    const int j = r.draw(0, n - 1);
    if (role[j] == 2 || std::find(members.begin(), members.end(), j) != members.end()) continue;
    members.push_back(j);
  }
  return members;
}

// Adds to q the body of a cone over members, a_k² x_k² with each a_k a draw
// in [1, 2]; returns the body's value at p.
inline double add_cone_body(QuadRow *q, Rng &r, const std::vector<int> &members, const std::vector<double> &p) {
  double norm2 = 0;
  for (int j : members) {
    const double a = r.draw(1, 2);
    q->qr.push_back(j);
    q->qc.push_back(j);
    q->qv.push_back(a * a);
    norm2 += a * a * p[j] * p[j];
  }
  return norm2;
}

// Appends to q up to two linear terms (a draw in [0, 2] of columns among n, a
// column drawn twice taken once): integer coefficients in [-4, 4] on the
// first ni columns, two decimals in [-4, 4] on the others.
inline void add_linear_terms(QuadRow *q, Rng &r, int n, int ni) {
  const int lin = r.draw(0, 2);
  for (int l = 0; l < lin; ++l) {
    const int j = r.draw(0, n - 1);
    if (std::find(q->lin_ind.begin(), q->lin_ind.end(), j) != q->lin_ind.end()) continue;
    q->lin_ind.push_back(j);
    q->lin_val.push_back(j < ni ? r.draw(-4, 4) : r.draw(-400, 400) / 100.0);
  }
}

// Makes q the cone of the members over its heads through the point p: with
// one head t, sum a_k^2 u_k^2 - t^2 <= 0; with two heads w and z, the rotated
// cone sum a_k^2 u_k^2 - w z <= 0; each a_k drawn in [1, 2].  The heads get
// the lower bound 0; t (or w, with z at max(1, its upper bound / 2)) gets an
// upper bound that holds the cone's need at p, raised by a draw in [0, 2],
// and its value at p the need plus a draw in [0, 1] in tenths, within that
// bound.  The side is 0.
inline void add_cone(Model *m, QuadRow *q, Rng &r, const std::vector<int> &members, const std::vector<int> &heads,
                     std::vector<double> *p) {
  const double norm2 = add_cone_body(q, r, members, *p);
  for (int h : heads) m->lb[h] = 0;
  int top = heads[0];
  double need = 0;
  if (heads.size() == 1) {
    q->qr.push_back(top);
    q->qc.push_back(top);
    q->qv.push_back(-1);
    need = std::sqrt(norm2);
  } else {
    const int z = heads[1];
    q->qr.push_back(top);
    q->qc.push_back(z);
    q->qv.push_back(-1);
    (*p)[z] = std::max(1.0, m->ub[z] / 2);
    need = norm2 / (*p)[z];
  }
  m->ub[top] = std::max(m->ub[top], std::ceil(need) + r.draw(0, 2));
  (*p)[top] = std::min(m->ub[top], need + r.draw(0, 10) / 10.0);
  q->rhs = 0;
}

inline double row_activity(const Model &m, int i, const double *x) {
  double a = 0;
  for (int j = 0; j < m.cols(); ++j) a += m.rows[i][j] * x[j];
  return a;
}

inline double quad_activity(const QuadRow &q, const double *x) {
  double a = 0;
  for (size_t k = 0; k < q.lin_ind.size(); ++k) a += q.lin_val[k] * x[q.lin_ind[k]];
  for (size_t k = 0; k < q.qr.size(); ++k) a += q.qv[k] * x[q.qr[k]] * x[q.qc[k]];
  return a;
}

// The size of the terms of a quadratic row at x, for a relative tolerance.
inline double quad_size(const QuadRow &q, const double *x) {
  double s = std::max(1.0, std::fabs(q.rhs));
  for (size_t k = 0; k < q.lin_ind.size(); ++k) s = std::max(s, std::fabs(q.lin_val[k] * x[q.lin_ind[k]]));
  for (size_t k = 0; k < q.qr.size(); ++k) s = std::max(s, std::fabs(q.qv[k] * x[q.qr[k]] * x[q.qc[k]]));
  return s;
}

inline bool side_holds(char sense, double a, double rhs, double rng, double tol) {
  switch (sense) {
    case 'L': return a <= rhs + tol;
    case 'G': return a >= rhs - tol;
    case 'E': return std::fabs(a - rhs) <= tol;
    case 'R': return a >= rhs - tol && a <= rhs + rng + tol;
    default: return false;
  }
}

inline double objective(const Model &m, const double *x) {
  double z = 0;
  for (int j = 0; j < m.cols(); ++j) {
    z += m.obj[j] * x[j];
    if (!m.qobj.empty()) z += 0.5 * m.qobj[j] * x[j] * x[j];
  }
  for (size_t k = 0; k < m.qoff_val.size(); ++k) z += m.qoff_val[k] * x[m.qoff_row[k]] * x[m.qoff_col[k]];
  return z;
}

// "" when x keeps every bound (tolerance tol), integrality (1e-5) when
// check_int, every linear row (tol relative to its terms) and every quadratic
// row (qtol relative to its terms); else what fails.
inline std::string violation(const Model &m, const double *x, double tol, double qtol, bool check_int) {
  char buf[256];
  for (int j = 0; j < m.cols(); ++j) {
    if (!std::isfinite(x[j]) || x[j] < m.lb[j] - tol || x[j] > m.ub[j] + tol) {
      std::snprintf(buf, sizeof buf, "column %d at %.10g outside [%g, %g]", j, x[j], m.lb[j], m.ub[j]);
      return buf;
    }
    if (check_int && m.integral(j) && std::fabs(x[j] - std::round(x[j])) > 1e-5) {
      std::snprintf(buf, sizeof buf, "column %d at %.10g not integral", j, x[j]);
      return buf;
    }
  }
  for (int i = 0; i < m.nrows(); ++i) {
    double size = std::max(1.0, std::fabs(m.rhs[i]));
    for (int j = 0; j < m.cols(); ++j) size = std::max(size, std::fabs(m.rows[i][j] * x[j]));
    const double a = row_activity(m, i, x);
    if (!side_holds(m.sense[i], a, m.rhs[i], m.rng[i], tol * size)) {
      std::snprintf(buf, sizeof buf, "row %d (%c) activity %.10g, side %g", i, m.sense[i], a, m.rhs[i]);
      return buf;
    }
  }
  for (size_t k = 0; k < m.quads.size(); ++k) {
    const QuadRow &q = m.quads[k];
    const double a = quad_activity(q, x);
    if (!side_holds(q.sense, a, q.rhs, 0, qtol * quad_size(q, x))) {
      std::snprintf(buf, sizeof buf, "quadratic row %zu (%c) activity %.10g, side %g", k, q.sense, a, q.rhs);
      return buf;
    }
  }
  return "";
}

// Loads m into lp; with_types false leaves every column continuous.  The
// columns of fixed (when given) are fixed at their values.
inline bool load(VRNENVptr env, VRNLPptr lp, const Model &m, bool with_types,
                 const std::vector<std::pair<int, double>> *fixed = nullptr) {
  const int n = m.cols(), r = m.nrows();
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    beg.push_back(static_cast<int>(ind.size()));
    int k = 0;
    for (int i = 0; i < r; ++i)
      if (m.rows[i][j] != 0) {
        ind.push_back(i);
        val.push_back(m.rows[i][j]);
        ++k;
      }
    cnt.push_back(k);
  }
  ind.push_back(0);
  val.push_back(0);
  std::vector<double> lb(m.lb), ub(m.ub), rhs(m.rhs), rng(m.rng);
  rhs.push_back(0);
  rng.push_back(0);
  if (fixed)
    for (const auto &f : *fixed) lb[f.first] = ub[f.first] = f.second;
  if (VRNcopylp(env, lp, n, r, m.objsen, m.obj.data(), rhs.data(), m.sense.c_str(), beg.data(), cnt.data(),
                ind.data(), val.data(), lb.data(), ub.data(), rng.data()))
    return false;
  for (const QuadRow &q : m.quads) {
    const int zero = 0;
    const double zval = 0;
    // The API asks for the quadratic arrays even for a row without terms.
    if (VRNaddqconstr(env, lp, static_cast<int>(q.lin_ind.size()), static_cast<int>(q.qr.size()), q.rhs, q.sense,
                      q.lin_ind.empty() ? &zero : q.lin_ind.data(), q.lin_val.empty() ? &zval : q.lin_val.data(),
                      q.qr.empty() ? &zero : q.qr.data(), q.qc.empty() ? &zero : q.qc.data(),
                      q.qv.empty() ? &zval : q.qv.data(), nullptr))
      return false;
  }
  if (!m.qobj.empty() && m.qoff_val.empty() && VRNcopyqpsep(env, lp, m.qobj.data())) return false;
  if (!m.qoff_val.empty()) {
    // The whole Q by columns: the diagonal and both halves of each pair.
    std::vector<std::vector<std::pair<int, double>>> by_col(n);
    for (int j = 0; j < n; ++j)
      if (m.qobj[j] != 0) by_col[j].push_back({j, m.qobj[j]});
    for (size_t k = 0; k < m.qoff_val.size(); ++k) {
      by_col[m.qoff_col[k]].push_back({m.qoff_row[k], m.qoff_val[k]});
      by_col[m.qoff_row[k]].push_back({m.qoff_col[k], m.qoff_val[k]});
    }
    std::vector<int> qbeg, qcnt, qind;
    std::vector<double> qval;
    for (int j = 0; j < n; ++j) {
      std::sort(by_col[j].begin(), by_col[j].end());
      qbeg.push_back(static_cast<int>(qind.size()));
      qcnt.push_back(static_cast<int>(by_col[j].size()));
      for (const auto &e : by_col[j]) {
        qind.push_back(e.first);
        qval.push_back(e.second);
      }
    }
    qind.push_back(0);
    qval.push_back(0);
    if (VRNcopyquad(env, lp, qbeg.data(), qcnt.data(), qind.data(), qval.data())) return false;
  }
  if (with_types && !m.ctype.empty() && VRNcopyctype(env, lp, m.ctype.c_str())) return false;
  return true;
}

// Calls f on every assignment of the integer columns of m within their
// bounds; the vector holds (column, value) pairs.
inline void for_each_assignment(const Model &m, const std::function<void(const std::vector<std::pair<int, double>> &)> &f) {
  std::vector<int> ints;
  for (int j = 0; j < m.cols(); ++j)
    if (m.integral(j)) ints.push_back(j);
  std::vector<std::pair<int, double>> a;
  for (int j : ints) a.push_back({j, m.lb[j]});
  std::function<void(size_t)> rec = [&](size_t k) {
    if (k == ints.size()) {
      f(a);
      return;
    }
    for (double v = m.lb[ints[k]]; v <= m.ub[ints[k]] + 1e-9; v += 1) {
      a[k].second = v;
      rec(k + 1);
    }
  };
  rec(0);
}

// One environment set up for a sweep: quiet, one thread, exact gaps, a time
// limit so that no case can hang the sweep.
inline VRNENVptr open_env(double time_limit) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (!env) return nullptr;
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNsetdblparam(env, VRN_PARAM_EPGAP, 0.0);
  VRNsetdblparam(env, VRN_PARAM_EPAGAP, 0.0);
  VRNsetdblparam(env, VRN_PARAM_TILIM, time_limit);
  // ENUM_PARAMS="number=value,..." sets integer parameters, for a case under study.
  if (const char *list = std::getenv("ENUM_PARAMS"))
    for (const char *p = list; *p;) {
      const int which = std::atoi(p);
      const char *eq = std::strchr(p, '=');
      if (!eq) break;
      VRNsetintparam(env, which, std::atoi(eq + 1));
      const char *comma = std::strchr(eq, ',');
      if (!comma) break;
      p = comma + 1;
    }
  // ENUM_LOG=1 in the environment shows the solver's log, for a case under study.
  if (const char *log = std::getenv("ENUM_LOG"); log && *log == '1') {
    VRNsetintparam(env, VRN_PARAM_SCRIND, 1);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 2);
  }
  return env;
}

struct Setting {
  const char *name;
  std::function<void(VRNENVptr)> apply;
};

// The settings of VRNmipopt that the MIP sweeps run, each sweep taking the
// ones it names, in its order.  A name no setting has is a fault of the
// sweep: it is printed and the program stops.
inline std::vector<Setting> mip_settings(std::initializer_list<const char *> names) {
  static const std::vector<Setting> table = {
      {"default", [](VRNENVptr) {}},
      {"presolve-off", [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_PREIND, 0); }},
      {"presolve-off-qcp", [](VRNENVptr e) {
         VRNsetintparam(e, VRN_PARAM_PREIND, 0);
         VRNsetintparam(e, VRN_PARAM_MIQCPSTRAT, 1);
       }},
      {"cuts-off", [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_CUTPASS, -1); }},
      {"plain", [](VRNENVptr e) {
         VRNsetintparam(e, VRN_PARAM_CUTPASS, -1);
         VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
       }},
      {"heur-every-node", [](VRNENVptr e) { VRNsetlongparam(e, VRN_PARAM_HEURFREQ, 1); }},
      {"emphasis-1", [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_MIPEMPHASIS, 1); }},
      {"emphasis-3", [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_MIPEMPHASIS, 3); }},
      {"numerical", [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_NUMERICALEMPHASIS, 1); }},
      {"qcp-nodes", [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_MIQCPSTRAT, 1); }},
      {"oa-nodes", [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_MIQCPSTRAT, 2); }},
      {"threads-4-det", [](VRNENVptr e) {
         VRNsetintparam(e, VRN_PARAM_THREADS, 4);
         VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
       }},
      {"threads-4-opp", [](VRNENVptr e) {
         VRNsetintparam(e, VRN_PARAM_THREADS, 4);
         VRNsetintparam(e, VRN_PARAM_PARALLELMODE, -1);
       }},
  };
  std::vector<Setting> out;
  for (const char *name : names) {
    size_t k = 0;
    while (k < table.size() && std::strcmp(table[k].name, name) != 0) ++k;
    if (k == table.size()) {
      std::fprintf(stderr, "no MIP setting named %s\n", name);
      std::abort();
    }
    out.push_back(table[k]);
  }
  return out;
}

// The counts of one setting over a sweep.
struct Tally {
  int optimal = 0, infeasible = 0, unsure = 0, refused = 0, wrong = 0;
};

// The common options (--count N, --from S, --only SETTING, --verbose, and
// the flags --dump and --reduce where a sweep offers them).
struct Options {
  int count = 200;
  uint64_t from = 1;
  std::string only;
  bool verbose = false;
  bool dump = false;
  bool reduce = false;
  bool equalities = false;
};

// Parses argv into *o; flags names the optional flags the sweep takes (a
// subset of "dump reduce equalities").  False, with the usage line printed, on any other
// argument.
inline bool parse(int argc, char **argv, const char *program, const std::string &flags, Options *o) {
  for (int a = 1; a < argc; ++a) {
    if (!std::strcmp(argv[a], "--count") && a + 1 < argc) o->count = std::atoi(argv[++a]);
    else if (!std::strcmp(argv[a], "--from") && a + 1 < argc) o->from = std::strtoull(argv[++a], nullptr, 10);
    else if (!std::strcmp(argv[a], "--only") && a + 1 < argc) o->only = argv[++a];
    else if (!std::strcmp(argv[a], "--verbose")) o->verbose = true;
    else if (!std::strcmp(argv[a], "--dump") && flags.find("dump") != std::string::npos) o->dump = true;
    else if (!std::strcmp(argv[a], "--reduce") && flags.find("reduce") != std::string::npos) o->reduce = true;
    else if (!std::strcmp(argv[a], "--equalities") && flags.find("equalities") != std::string::npos)
      o->equalities = true;
    else {
      std::fprintf(stderr, "usage: %s [--count N] [--from S] [--only SETTING] [--verbose]%s%s%s\n", program,
                   flags.find("dump") != std::string::npos ? " [--dump]" : "",
                   flags.find("reduce") != std::string::npos ? " [--reduce]" : "",
                   flags.find("equalities") != std::string::npos ? " [--equalities]" : "");
      return false;
    }
  }
  return true;
}

// Counts one answer: why empty is right (feasible says which count), a why
// of "REFUSED" a model the optimizer declines, "UNSURE" a case the sweep
// cannot judge; anything else is wrong and printed.
inline void count(Tally *t, const std::string &why, bool feasible, uint64_t seed, const char *setting,
                  bool verbose) {
  const unsigned long long sd = static_cast<unsigned long long>(seed);
  if (why.empty()) {
    feasible ? ++t->optimal : ++t->infeasible;
    if (verbose) std::printf("seed %llu %s: ok\n", sd, setting);
  } else if (why.rfind("REFUSED", 0) == 0) {
    ++t->refused;
    if (verbose) std::printf("seed %llu %s: %s\n", sd, setting, why.c_str());
  } else if (why.rfind("UNSURE", 0) == 0) {
    ++t->unsure;
    if (verbose) std::printf("seed %llu %s: %s\n", sd, setting, why.c_str());
  } else {
    ++t->wrong;
    std::printf("WRONG seed %llu %s: %s\n", sd, setting, why.c_str());
  }
  std::fflush(stdout);
}

inline void print_tally(const char *name, const Tally &t) {
  std::printf("%-18s optimal %d, infeasible %d, unsure %d, refused %d, wrong %d\n", name, t.optimal, t.infeasible,
              t.unsure, t.refused, t.wrong);
  std::fflush(stdout);
}

// Prints the tally of every setting run (all, or only the one named) and
// returns the number of wrong answers over them.
template <class S> int print_tallies(const std::vector<S> &all, const std::vector<Tally> &tally, const std::string &only) {
  int wrong = 0;
  for (size_t s = 0; s < all.size(); ++s) {
    if (!only.empty() && only != all[s].name) continue;
    print_tally(all[s].name, tally[s]);
    wrong += tally[s].wrong;
  }
  return wrong;
}

// Reads the answer of a solved lp: the objective *z, the best bound *bound
// and the point *x over m's columns.  "no values" when the point cannot be
// read; else what the point fails of m (bounds, integrality, rows within 1e-6
// relative, quadratic rows within qtol relative) after prefix, or "" when it
// keeps all of them.
inline std::string read_answer(VRNENVptr env, VRNLPptr lp, const Model &m, double qtol, const char *prefix,
                               std::vector<double> *x, double *z, double *bound) {
  const int n = m.cols();
  x->assign(n, 0.0);
  *z = 0;
  *bound = 0;
  VRNgetobjval(env, lp, z);
  VRNgetbestobjval(env, lp, bound);
  if (VRNgetx(env, lp, x->data(), 0, n - 1)) return "no values";
  const std::string v = violation(m, x->data(), 1e-6, qtol, true);
  return v.empty() ? v : prefix + v;
}

// The steps of one solve of a case: setup sets the parameters, load fills
// the problem (false when it cannot), dump (when given) writes it, solve runs
// the optimizer and judge says what is wrong of the answer ("" when right).
struct SolveSteps {
  std::function<void(VRNENVptr)> setup;
  std::function<bool(VRNENVptr, VRNLPptr)> load;
  std::function<void(VRNENVptr, VRNLPptr)> dump;
  std::function<int(VRNENVptr, VRNLPptr)> solve;
  std::function<std::string(VRNENVptr, VRNLPptr)> judge;
};

// Runs the steps on a problem called name in an environment of its own
// (open_env, 30 seconds): "" when the answer is right, "cannot load", "<what>
// returned RC" (plain "returned RC" when what is empty) when solve fails, else
// what judge finds.  *rc (when given) gets the return of solve, 0 when it did
// not run.
inline std::string solve_case(const char *name, const char *what, const SolveSteps &steps, int *rc = nullptr) {
  VRNENVptr env = open_env(30.0);
  steps.setup(env);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, name);
  std::string why;
  int ret = 0;
  if (!steps.load(env, lp)) {
    why = "cannot load";
  } else {
    if (steps.dump) steps.dump(env, lp);
    ret = steps.solve(env, lp);
    why = ret ? (*what ? std::string(what) + " " : std::string()) + "returned " + std::to_string(ret)
              : steps.judge(env, lp);
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  if (rc) *rc = ret;
  return why;
}

// The objective checks of a claimed optimum: the reported objective z and
// the one at its point zx against the enumerated optimum within tol, and the
// best bound not past it.  "" when they hold.
inline std::string judge_optimum(int objsen, double z, double zx, double bound, double optimum, double tol) {
  char buf[256];
  if (std::fabs(z - optimum) > tol || std::fabs(zx - optimum) > tol) {
    std::snprintf(buf, sizeof buf, "objective %.10g (at x %.10g), optimum %.10g", z, zx, optimum);
    return buf;
  }
  if (objsen * (bound - optimum) > tol) {
    std::snprintf(buf, sizeof buf, "best bound %.10g past the optimum %.10g", bound, optimum);
    return buf;
  }
  return "";
}

}  // namespace venum
