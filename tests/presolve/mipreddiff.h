// The differential test of the MIP presolve: random tiny mixed-integer
// models (at most 10 integer and a few continuous columns; general bounds
// with fixed, free and half-bounded columns; 'L', 'G', 'E' and ranged rows;
// singleton rows and columns; duplicated rows and columns), each solved by
// enumeration of its integer columns with an LP in the continuous ones
// (presolve off), then by VRNmipopt with presolve on at each
// VRN_PARAM_REDUCE.  A solve must end with the enumeration's answer
// (infeasible, unbounded or the optimum) and an incumbent that passes the
// check on the model as given; with the primal reductions alone every
// feasible point of the enumeration must survive the crush into the
// presolved problem.
//
// check_seed answers an empty text when every check holds, else what failed
// and the model in LP form.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mipredfixture.h"

namespace mipdiff {

using mipred::TinyMip;

constexpr double kInf = VRN_INFBOUND;

// A random model of the seed.  Integer columns have an enumeration box
// (box_lb, box_ub): their own bounds, or for a column declared free on a side
// the bounds of the singleton rows that close it.
struct RandomMip {
  TinyMip model;
  std::vector<double> box_lb, box_ub;
  bool wide = false;  // coefficients up to a thousand: the tolerances may gain on the exact optimum
};

inline RandomMip random_mip(uint32_t seed) {
  std::mt19937 g(seed * 2654435761u + 17u);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  auto chance = [&](int percent) { return pick(0, 99) < percent; };
  RandomMip r;
  TinyMip &t = r.model;
  t.objsen = chance(50) ? 1 : -1;
  // Now and then a larger model, which the search has to branch on.
  const bool larger = chance(12);
  int ni = larger ? pick(7, 9) : pick(1, 8);
  const int nc = larger ? pick(1, 4) : pick(0, 3);
  int m = larger ? pick(4, 8) : pick(1, 5);
  // The shape: 0 general; 1 mostly binaries with packing and knapsack rows
  // (cliques, probing, lifting, dominated binaries); 2 larger coefficients
  // (coefficient tightening and strengthening); 3 rows of known forms
  // (switched rows x <= M y, two-column equalities, partitions, knapsacks).
  // 4: coefficients with decimals or up to a thousand, wider integer ranges
  // (scaling, lattices, rounding of bounds and sides).
  const int shape = chance(40) ? 0 : chance(30) ? 1 : chance(35) ? 2 : chance(50) ? 3 : 4;
  r.wide = shape == 4;
  if (shape == 3 && !larger) m = pick(2, 6);
  // Columns: integers first, then continuous ones.
  std::vector<int> closed;  // integer columns closed by singleton rows
  double points = 1;
  for (int j = 0; j < ni; ++j) {
    const int kind = (shape == 1 && chance(80)) || (shape == 3 && chance(40)) || (larger && chance(60)) ? 0 : pick(0, 9);
    double l = 0, u = 1;
    char type = 'B';
    if (kind >= 3) {
      type = 'I';
      l = pick(-3, 2);
      const int width = shape == 4 && points < 100 ? 10 : points > 500 ? 1 : 3;
      u = l + (kind == 3 ? 0 : pick(0, width));  // kind 3: fixed
    }
    points *= u - l + 1;
    t.ctype.push_back(type);
    r.box_lb.push_back(l);
    r.box_ub.push_back(u);
    if (type == 'I' && kind >= 8) {
      // Declared open on one side or both: singleton rows close it.
      closed.push_back(j);
      t.lb.push_back(kind == 8 || chance(50) ? -kInf : l);
      t.ub.push_back(kind == 9 || t.lb.back() != -kInf ? kInf : u);
    } else {
      t.lb.push_back(l);
      t.ub.push_back(u);
    }
  }
  for (int j = 0; j < nc; ++j) {
    const int kind = pick(0, 5);
    double l = pick(-3, 1), u = l + pick(1, 4);
    if (kind == 1) u = l;                 // fixed
    if (kind == 2) l = -kInf, u = kInf;   // free
    if (kind == 3) u = kInf;              // bounded below
    if (kind == 4) l = -kInf;             // bounded above
    t.ctype.push_back('C');
    t.lb.push_back(l);
    t.ub.push_back(u);
    r.box_lb.push_back(l);
    r.box_ub.push_back(u);
  }
  int n = ni + nc;
  // The matrix: rows of small coefficients (now and then a half).
  // The form of each row's sides: 0 from the reference point as drawn, 1 a
  // packing row (<= max(1, activity)), 2 '<=' max(0, activity), 3 '=', 4
  // '<=' the activity and some room.
  std::vector<std::vector<double>> rows;
  std::vector<int> form;
  std::vector<int> bins, bounded;  // binary columns; columns with a finite box
  for (int j = 0; j < n; ++j) {
    if (t.ctype[j] == 'B') bins.push_back(j);
    if (r.box_lb[j] > -kInf && r.box_ub[j] < kInf) bounded.push_back(j);
  }
  for (int i = 0; shape == 3 && i < m; ++i) {
    std::vector<double> row(n, 0.0);
    const int kind = pick(0, 4);
    int f = 0;
    if (kind == 0 && !bins.empty() && bounded.size() > 1) {
      // x_j <= M y with M at least x_j's upper bound (big or tight).
      const int y = bins[pick(0, static_cast<int>(bins.size()) - 1)];
      int j = bounded[pick(0, static_cast<int>(bounded.size()) - 1)];
      if (j == y) j = bounded[(std::find(bounded.begin(), bounded.end(), y) - bounded.begin() + 1) % bounded.size()];
      row[j] = 1;
      row[y] = -(std::max(0.0, r.box_ub[j]) + pick(0, 3));
      f = 2;
    } else if (kind == 1 && n > 1) {
      // a x_j + b x_k = c.
      const int j = pick(0, n - 1), k = (j + pick(1, n - 1)) % n;
      row[j] = pick(1, 4) * (chance(50) ? 1 : -1);
      row[k] = pick(1, 4) * (chance(50) ? 1 : -1);
      f = 3;
    } else if (kind == 2 && bins.size() > 1) {
      for (int y : bins)
        if (chance(70)) row[y] = 1;
      f = chance(50) ? 1 : 3;
    } else if (kind == 3 && !bins.empty()) {
      for (int y : bins)
        if (chance(80)) row[y] = pick(1, 9);
      f = 4;
    } else {
      for (int j = 0; j < n; ++j)
        if (chance(50)) row[j] = pick(1, 4) * (chance(50) ? 1 : -1);
    }
    rows.push_back(row);
    form.push_back(f);
  }
  for (int i = 0; shape != 3 && i < m; ++i) {
    std::vector<double> row(n, 0.0);
    const bool singleton = chance(15);
    const bool pack = shape == 1 && !singleton && chance(40);
    const int only = pick(0, n - 1);
    for (int j = 0; j < n; ++j) {
      if (singleton ? j != only : chance(pack ? 60 : 45)) continue;
      if (pack && t.ctype[j] != 'B') continue;
      double a = shape == 2 ? pick(1, 12) : shape == 1 && t.ctype[j] == 'B' ? pick(1, 9) : pick(1, 4);
      if (shape == 4) a = chance(70) ? pick(1, 99) / 10.0 : pick(10, 1000);
      if (pack) a = 1;
      else if (shape != 1 || chance(30)) a *= chance(50) ? 1 : -1;
      if (!pack && chance(10)) a += 0.5;
      row[j] = a;
    }
    rows.push_back(row);
    form.push_back(pack ? 1 : 0);
  }
  // A continuous column made a column singleton.
  if (nc > 0 && chance(40)) {
    const int j = ni + pick(0, nc - 1), keep = pick(0, m - 1);
    for (int i = 0; i < m; ++i) rows[i][j] = i == keep ? (rows[i][j] != 0 ? rows[i][j] : pick(1, 3)) : 0.0;
  }
  // Objective.
  for (int j = 0; j < n; ++j) t.obj.push_back(chance(15) ? 0.0 : pick(-5, 5));
  // Duplicated columns: a multiple of an existing column (entries and, mostly, cost).
  const int dups = chance(35) ? pick(1, 2) : 0;
  for (int d = 0; d < dups; ++d) {
    const int src = pick(0, n - 1);
    const double f = std::vector<double>{1, -1, 2, 0.5, 1.5}[pick(0, 4)];
    const bool integer = ni < 10 && chance(40) && points < 1000;
    double l = integer ? 0 : pick(-2, 0), u = integer ? pick(1, 2) : l + pick(0, 3);
    if (!integer && chance(20)) u = kInf;
    for (auto &row : rows) row.push_back(f * row[src]);
    t.obj.push_back(chance(70) ? f * t.obj[src] : pick(-5, 5));
    t.ctype.push_back(integer ? (u == 1 ? 'B' : 'I') : 'C');
    t.lb.push_back(l);
    t.ub.push_back(u);
    r.box_lb.push_back(l);
    r.box_ub.push_back(u);
    if (integer) {
      points *= u - l + 1;
      ++ni;
    }
    ++n;
  }
  // A reference point inside every box: the sides are set around its
  // activity so that most models are feasible.
  std::vector<double> p(n);
  for (int j = 0; j < n; ++j) {
    const double l = r.box_lb[j] == -kInf ? -3 : r.box_lb[j], u = r.box_ub[j] == kInf ? l + 3 : r.box_ub[j];
    p[j] = t.ctype[j] != 'C' ? pick(static_cast<int>(l), static_cast<int>(u)) : l + (u - l) * pick(0, 4) / 4.0;
  }
  auto activity = [&](const std::vector<double> &row) {
    double a = 0;
    for (int j = 0; j < n; ++j) a += row[j] * p[j];
    return a;
  };
  auto add_row = [&](const std::vector<double> &row, int f) {
    const double a = activity(row);
    const int s = f ? 0 : pick(0, 9);
    double rhs = a, rng = 0;
    char sense = 'E';
    if (f == 1) sense = 'L', rhs = std::max(1.0, a);
    else if (f == 2) sense = 'L', rhs = std::max(0.0, a);
    else if (f == 3) sense = 'E', rhs = a;
    else if (f == 4) sense = 'L', rhs = a + pick(0, 3);
    else if (s < 3) sense = 'L', rhs = a + (shape == 4 ? pick(0, 20) / 10.0 : pick(0, 2));
    else if (s < 6) sense = 'G', rhs = a - (shape == 4 ? pick(0, 20) / 10.0 : pick(0, 2));
    else if (s < 8) sense = 'R', rhs = a - pick(0, 2), rng = pick(0, 3) + (a - rhs);
    t.rows.push_back(row);
    t.sense.push_back(sense);
    t.rhs.push_back(rhs);
    t.rng.push_back(rng);
  };
  for (int i = 0; i < m; ++i) add_row(rows[i], form[i]);
  // Duplicated rows: a multiple of a row with sides of its own.
  const int duprows = chance(35) ? pick(1, 2) : 0;
  for (int d = 0; d < duprows; ++d) {
    std::vector<double> row = rows[pick(0, m - 1)];
    const double f = std::vector<double>{1, -1, 2, -0.5}[pick(0, 3)];
    for (double &a : row) a *= f;
    add_row(row, 0);
  }
  const int open_rows = static_cast<int>(t.rows.size());
  // The singleton rows that close the open integer columns.
  for (int j : closed) {
    std::vector<double> row(n, 0.0);
    const double a = chance(70) ? 1.0 : 2.0;
    row[j] = a;
    t.rows.push_back(row);
    t.sense.push_back('R');
    t.rhs.push_back(a * r.box_lb[j]);
    t.rng.push_back(a * (r.box_ub[j] - r.box_lb[j]) + (a == 2.0 ? 1 : 0));
  }
  // Now and then a side moved away from the reference point (models that
  // may be infeasible); the closing rows keep the enumeration box.
  if (chance(10)) {
    const int i = pick(0, open_rows - 1);
    t.rhs[i] += pick(1, 4) * (chance(50) ? 1 : -1);
  }
  return r;
}

// The model in LP form, for a report.
inline std::string lp_text(const TinyMip &t) {
  std::ostringstream o;
  const int n = static_cast<int>(t.obj.size());
  auto term = [&](double a, int j) {
    std::ostringstream s;
    s << (a < 0 ? " - " : " + ") << std::fabs(a) << " x" << j;
    return s.str();
  };
  o << (t.objsen > 0 ? "Minimize\n obj:" : "Maximize\n obj:");
  for (int j = 0; j < n; ++j)
    if (t.obj[j] != 0) o << term(t.obj[j], j);
  o << "\nSubject To\n";
  for (size_t i = 0; i < t.rows.size(); ++i) {
    o << " c" << i << ":";
    bool any = false;
    for (int j = 0; j < n; ++j)
      if (t.rows[i][j] != 0) o << term(t.rows[i][j], j), any = true;
    if (!any) o << " 0 x0";
    const char s = t.sense[i];
    if (s == 'R') o << " >= " << std::min(t.rhs[i], t.rhs[i] + t.rng[i]) << "  (and <= " << std::max(t.rhs[i], t.rhs[i] + t.rng[i]) << ")";
    else o << (s == 'L' ? " <= " : s == 'G' ? " >= " : " = ") << t.rhs[i];
    o << "\n";
  }
  o << "Bounds\n";
  for (int j = 0; j < n; ++j) {
    o << " ";
    if (t.lb[j] <= -kInf) o << "-inf";
    else o << t.lb[j];
    o << " <= x" << j << " <= ";
    if (t.ub[j] >= kInf) o << "inf";
    else o << t.ub[j];
    o << (t.ctype[j] == 'C' ? "" : t.ctype[j] == 'B' ? "  binary" : "  integer") << "\n";
  }
  return o.str();
}

// The enumeration's answer over the seed's boxes (mipred::enumerate_integers).
using Truth = mipred::Enumeration;

inline Truth enumerate(const RandomMip &rm) { return mipred::enumerate_integers(rm.model, rm.box_lb, rm.box_ub, 1e-8); }

// The variations of a solve beyond the reduction level.
struct Variation {
  long long mask = -1, mask2 = -1;  // words of the reduction mask (hidden 2189, 2200); -1 the default
  bool aggressive = false;          // probing, coefficient reduction and dependent rows at their
                                    // strongest, a wide aggregator, repeated presolve
};

// The settings of one solve: no gap, the reduction level and the variation.
inline std::function<void(VRNENVptr)> settings_at(int reduce, const Variation &var = {}) {
  return [reduce, var](VRNENVptr env) {
    if (var.mask >= 0) VRNsetlongparam(env, 2189, var.mask);
    if (var.mask2 >= 0) VRNsetlongparam(env, 2200, var.mask2);
    if (var.aggressive) {
      VRNsetintparam(env, VRN_PARAM_PROBE, 3);
      VRNsetintparam(env, VRN_PARAM_COEREDIND, 3);
      VRNsetintparam(env, VRN_PARAM_DEPIND, 3);
      VRNsetlongparam(env, VRN_PARAM_AGGFILL, 100);
      VRNsetintparam(env, VRN_PARAM_BNDSTRENIND, 1);
      VRNsetintparam(env, VRN_PARAM_REPEATPRESOLVE, 3);
    }
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetdblparam(env, VRN_PARAM_EPGAP, 0.0);
    VRNsetdblparam(env, VRN_PARAM_EPAGAP, 0.0);
    VRNsetintparam(env, VRN_PARAM_REDUCE, reduce);
  };
}

// What failed on the seed at the reduction level, or an empty text.
inline std::string check_solve(const RandomMip &rm, const Truth &truth, int reduce, const Variation &var = {}) {
  const TinyMip &t = rm.model;
  const mipred::SolveRun s = mipred::solve(t, settings_at(reduce, var));
  std::ostringstream o;
  o << "REDUCE " << reduce;
  if (var.mask >= 0) o << " mask " << var.mask;
  if (var.mask2 >= 0) o << " mask2 " << var.mask2;
  if (var.aggressive) o << " aggressive";
  o << ": ";
  if (s.status != 0) return o.str() + "VRNmipopt answered " + std::to_string(s.status);
  if (truth.kind == 0) {
    // With coefficients up to a thousand a point within the tolerances
    // (integrality 1e-5, rows 1e-6) may exist where no exact one does.
    std::string why;
    if (rm.wide && (s.stat == 101 || s.stat == 102) && mipred::feasible_in(t, s.x, 1e-6, &why)) return "";
    // With the dual reductions alone (REDUCE 2) presolve reads its "infeasible
    // or unbounded" conclusion as unbounded, and the search ends 118.
    if (reduce == 2 && s.stat == 118) return "";
    if (s.stat != 103 && s.stat != 119) return o.str() + "infeasible model ended " + std::to_string(s.stat);
    return "";
  }
  if (truth.kind == 2) {
    if (s.stat != 118 && s.stat != 119) return o.str() + "unbounded model ended " + std::to_string(s.stat);
    return "";
  }
  // Objectives agree within 1e-5: the LP tolerances (1e-6 on rows with
  // coefficients up to a dozen) move an optimum by a few millionths.
  const double scale = 10 * std::max(1.0, std::fabs(truth.optimum));
  if (s.stat != 101 && s.stat != 102) return o.str() + "model with optimum " + std::to_string(truth.optimum) +
                                              " ended " + std::to_string(s.stat);
  std::string why;
  if (!mipred::feasible_in(t, s.x, 1e-6, &why)) return o.str() + "incumbent breaks the " + why;
  const double zx = mipred::objective_of(t, s.x);
  if (std::fabs(s.objective - zx) > 1e-6 * scale)
    return o.str() + "objective " + std::to_string(s.objective) + ", incumbent's " + std::to_string(zx);
  // An incumbent within the tolerances (integrality 1e-5 on coefficients
  // up to a thousand) may beat the exact optimum; a lost optimum never does.
  const bool better = t.objsen * (zx - truth.optimum) < 0;
  if (std::fabs(zx - truth.optimum) > 1e-6 * scale && !(rm.wide && better))
    return o.str() + "objective " + std::to_string(zx) + ", optimum " + std::to_string(truth.optimum);
  return "";
}

// The primal reductions alone keep every feasible point of the enumeration.
inline std::string check_points(const RandomMip &rm, const Truth &truth) {
  if (truth.kind != 1) return "";
  const mipred::PresolveRun pr = mipred::presolve_once(rm.model, [](VRNENVptr env) {
    VRNsetintparam(env, VRN_PARAM_REDUCE, 1);
  }, &truth.points);
  if (pr.status != 0) return "primal presolve of a feasible model answered " + std::to_string(pr.status);
  if (pr.points_lost) return "primal presolve lost " + std::to_string(pr.points_lost) + " of " +
                             std::to_string(truth.points.size()) + " feasible points";
  return "";
}

// The model of the seed written to a file (MPS when the name ends so).
inline int write_model(uint32_t seed, const std::string &path) {
  const RandomMip rm = random_mip(seed);
  mipred::Loaded m(rm.model, mipred::Loaded::quiet);
  return VRNwriteprob(m.env, m.lp, path.c_str(), nullptr);
}

// Every check of one seed: an empty text when all hold.  With MIPDIFF_WRITE
// naming a folder, a failing seed's model is written there as seed<N>.mps.
// *kind (when given) receives the enumeration's answer.
inline std::string check_seed(uint32_t seed, const std::vector<int> &reduces = {0, 1, 2, 3}, int *kind = nullptr) {
  const RandomMip rm = random_mip(seed);
  const Truth truth = enumerate(rm);
  if (kind) *kind = truth.kind;
  if (truth.kind < 0) return "";  // the enumeration's LP was undecided: nothing to compare
  std::string fail;
  for (int reduce : reduces) {
    fail = check_solve(rm, truth, reduce);
    if (!fail.empty()) break;
  }
  // Default reductions with some steps switched off by their mask bits
  // (each about one time in six): other orders of the same reductions.
  if (fail.empty()) {
    std::mt19937 g(seed ^ 0x5bd1e995u);
    Variation var;
    var.mask = 1LL << 49;  // the default word
    for (int b = 0; b < 53; ++b)
      if (std::uniform_int_distribution<int>(0, 5)(g) == 0) var.mask |= 1LL << b;
    var.mask2 = 0;
    for (int b : {8, 12, 14, 15})
      if (std::uniform_int_distribution<int>(0, 2)(g) == 0) var.mask2 |= 1LL << b;
    fail = check_solve(rm, truth, 3, var);
  }
  // The strongest settings of the presolve's own switches.
  if (fail.empty()) {
    Variation var;
    var.aggressive = true;
    fail = check_solve(rm, truth, 3, var);
  }
  if (fail.empty()) fail = check_points(rm, truth);
  if (fail.empty()) return "";
  if (const char *dir = std::getenv("MIPDIFF_WRITE"))
    write_model(seed, std::string(dir) + "/seed" + std::to_string(seed) + ".mps");
  return "seed " + std::to_string(seed) + ": " + fail + "\n" + lp_text(rm.model);
}

}  // namespace mipdiff
