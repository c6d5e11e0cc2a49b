// bench_analysis_infeas: FeasOpt and the conflict refiner on the infeasible
// LPs of the shared collection (models/infeas), every answer checked against
// models this program builds itself through the API, solved with presolve
// off at tolerances 1e-9, and against the data.
//  - FeasOpt in modes 0 to 5, every row side and every finite bound
//    relaxable at preference 1 (rhs, range, lower and upper bound arrays of
//    ones).  The relaxation of a point is judged per item (a row side or a
//    bound): its violation d_k.  The references are the program's own elastic
//    models: the model's columns free, one violation column v_k >= 0 per
//    item (a row side gets it in the row, a bound becomes a row with it):
//      mode 0  min sum v by the dual simplex, against the metric; the point's
//              sum d, each side less the solver's 1e-6, must not exceed it;
//      mode 4  min 1/2 sum v^2 (the metric of these modes is half the squares)
//              by the barrier with presolve off and on; the least value of
//              1/2 sum d^2 at the points they return bounds the optimum from
//              above, and the metric and the point may not exceed it by more
//              than 1e-4 of it (phase one solves its QP at the default
//              tolerances);
//      mode 2  min sum z with z_k binary and z_k = 0 forcing v_k <= 0 (a MIP
//              under the deterministic limit --ticks); the metric is the
//              point's count, and no more than the MIP's proven optimum (a
//              count of 1 needs no proof: the model is infeasible);
//      modes 1, 3, 5  the point's relaxation must be at the level of modes 0,
//              2 and 4, and its objective the least one at that level: min
//              c'x with sum v <= the point's sum (mode 1), with the count of
//              z at most the point's (mode 3, a MIP), with v_k <= the point's
//              d_k (mode 5, as phase two holds every relaxation column at its
//              phase-one value); each level gets an allowance of 1e-9 of its
//              size, and the objective is judged within 1e-6 of its size plus
//              ten times the allowance's price (the dual of the level row, the
//              reduced costs of the capped columns), since on nearly feasible
//              models it moves by billions per unit of relaxation.  A phase
//              two that is unbounded leaves the phase-one point with the
//              feasible entry of the mode.
//    The count modes run FeasOpt under the same deterministic limit; a run
//    it stops is counted as stopped, its point's count still checked.
//  - The conflict refiner under each conflict algorithm asked (default 0,
//    the IIS path, and 6, the search by full solves): the model of the
//    conflict's members (its rows, its bounds, every other row dropped and
//    every other bound free) must be infeasible, shown by a Farkas proof of
//    the dual simplex the program checks on the data; and when it is reported
//    minimal, the model without any one proven member must be feasible, shown
//    by a point the program checks on the data at 1e-9 of the size of each
//    row's terms (the dual simplex, then the primal and the barrier).  A
//    member whose model is shown infeasible by a checked proof makes the
//    conflict wrong; neither shown is undecided.
// Each line prints the answer and its reference; the run ends with the counts
// of right, wrong, stopped and undecided answers per setting and exits
// non-zero when any is wrong.
//
// Usage: bench_analysis_infeas [--ticks T] [--threads N] [--algorithms LIST]
//        [--modes LIST] [model ...]
//   models: names in models/infeas (default: every .mps.gz file there), or
//   paths; LIST: comma-separated numbers (default algorithms 0,6, modes
//   0,1,2,3,4,5); T: the deterministic limit of count-mode runs and their
//   references (default 20000).
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "virnolib.h"

namespace {

constexpr double kInf = 1e20;
constexpr double kTight = 1e-9;

int g_threads = 1;
double g_ticks = 20000;

// ---------------------------------------------------------------------------
// The model as the library reads it.

struct Lp {
  int n = 0, m = 0, objsen = 1;
  double offset = 0;
  std::vector<double> obj, lb, ub, rhs, rng, val;
  std::string sense;
  std::vector<int> beg, ind;  // by columns, beg has n + 1 entries
  // Row i's sides lo <= a_i x <= hi (+-1e20 for an open one).
  void sides(int i, double *lo, double *hi) const {
    const double b = rhs[i];
    switch (sense[i]) {
      case 'L': *lo = -kInf, *hi = b; break;
      case 'G': *lo = b, *hi = kInf; break;
      case 'R': *lo = std::min(b, b + rng[i]), *hi = std::max(b, b + rng[i]); break;
      default: *lo = *hi = b;
    }
  }
};

bool read_lp(VRNENVptr env, VRNLPptr lp, Lp *o) {
  o->n = VRNgetnumcols(env, lp);
  o->m = VRNgetnumrows(env, lp);
  o->objsen = VRNgetobjsen(env, lp);
  const int n = o->n, m = o->m;
  o->obj.assign(n, 0);
  o->lb.assign(n, 0);
  o->ub.assign(n, 0);
  o->rhs.assign(m, 0);
  o->rng.assign(m, 0);
  o->sense.assign(m, 'E');
  if (n && (VRNgetobj(env, lp, o->obj.data(), 0, n - 1) || VRNgetlb(env, lp, o->lb.data(), 0, n - 1) ||
            VRNgetub(env, lp, o->ub.data(), 0, n - 1)))
    return false;
  if (m && (VRNgetrhs(env, lp, o->rhs.data(), 0, m - 1) || VRNgetsense(env, lp, &o->sense[0], 0, m - 1) ||
            VRNgetrngval(env, lp, o->rng.data(), 0, m - 1)))
    return false;
  const int nz = std::max(VRNgetnumnz(env, lp), 1);
  int got = 0, surplus = 0;
  o->beg.assign(n + 1, 0);
  o->ind.assign(nz, 0);
  o->val.assign(nz, 0);
  if (n && VRNgetcols(env, lp, &got, o->beg.data(), o->ind.data(), o->val.data(), nz, &surplus, 0, n - 1)) return false;
  o->beg[n] = got;
  return VRNgetobjoffset(env, lp, &o->offset) == 0;
}

std::vector<double> activities(const Lp &p, const std::vector<double> &x, std::vector<double> *size = nullptr) {
  std::vector<double> act(p.m, 0.0);
  if (size) size->assign(p.m, 0.0);
  for (int j = 0; j < p.n; ++j)
    for (int e = p.beg[j]; e < p.beg[j + 1]; ++e) {
      act[p.ind[e]] += p.val[e] * x[j];
      if (size) (*size)[p.ind[e]] += std::fabs(p.val[e] * x[j]);
    }
  return act;
}

VRNENVptr open_env(double tol, int preind) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, g_threads);
  VRNsetintparam(env, 1117, 0);  // no read report
  if (tol > 0) {
    VRNsetdblparam(env, VRN_PARAM_EPRHS, tol);
    VRNsetdblparam(env, VRN_PARAM_EPOPT, tol);
  }
  if (preind >= 0) VRNsetintparam(env, VRN_PARAM_PREIND, preind);
  return env;
}

// ---------------------------------------------------------------------------
// The items of the relaxation and their violations at a point.

struct Item {
  int kind;    // 0 a row's lower side, 1 its upper side, 2 a lower bound, 3 an upper bound
  int index;   // the row or the column
  double side;
};

std::vector<Item> items_of(const Lp &p) {
  std::vector<Item> out;
  for (int i = 0; i < p.m; ++i) {
    double lo, hi;
    p.sides(i, &lo, &hi);
    if (lo > -kInf) out.push_back({0, i, lo});
    if (hi < kInf) out.push_back({1, i, hi});
  }
  for (int j = 0; j < p.n; ++j) {
    if (p.lb[j] > -kInf) out.push_back({2, j, p.lb[j]});
    if (p.ub[j] < kInf) out.push_back({3, j, p.ub[j]});
  }
  return out;
}

// Per item its violation d_k at x and the size it is judged against (1 + |side|
// + the row's terms at x).
struct Relaxation {
  std::vector<double> d, size;
  double sum = 0, squares = 0;
  int count = 0;      // items with d_k > 1e-6 size_k
  double slack = 0;   // sum of max(0, d_k - 1e-6 (1 + |side|)): the relaxation beyond a solver's tolerance
};

Relaxation relaxation_at(const Lp &p, const std::vector<Item> &items, const std::vector<double> &x) {
  std::vector<double> size;
  const std::vector<double> act = activities(p, x, &size);
  Relaxation r;
  for (const Item &it : items) {
    double d, s = 1 + std::fabs(it.side);
    switch (it.kind) {
      case 0: d = it.side - act[it.index], s += size[it.index]; break;
      case 1: d = act[it.index] - it.side, s += size[it.index]; break;
      case 2: d = it.side - x[it.index]; break;
      default: d = x[it.index] - it.side;
    }
    d = std::max(d, 0.0);
    r.d.push_back(d);
    r.size.push_back(s);
    r.sum += d;
    r.squares += d * d;
    if (d > 1e-6 * s) ++r.count;
    r.slack += std::max(0.0, d - 1e-6 * (1 + std::fabs(it.side)));
  }
  return r;
}

// ---------------------------------------------------------------------------
// The elastic models.

enum class Goal { kSum, kSquares, kCount, kObjective };

struct Limits {
  double sum = -1;                             // >= 0: sum v <= sum
  double sum_allow = 0;                        // how much of sum is allowance beyond the level
  int count = -1;                              // >= 0: sum z <= count (the count switches are built)
  const std::vector<double> *cap = nullptr;    // v_k <= cap[k]
  const std::vector<double> *cap_allow = nullptr;  // the allowance in each cap
  int qpmethod = 0, preind = 0;                // the QP solve of the squares goal
};

struct Answer {
  int status = 0;       // solution status, or minus the optimizer's error
  double value = NAN;   // objective
  double bound = NAN;   // best bound of a MIP
  bool proven = false;  // an optimum (LP, QP) or a MIP closed to its optimum
  bool unbounded = false;
  double slop = 0;      // how far the objective may move within the allowances (their prices)
  std::vector<double> x;  // the model's columns
};

Answer solve_elastic(const Lp &p, const std::vector<Item> &items, Goal goal, const Limits &lim) {
  VRNENVptr env = open_env(kTight, 0);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "elastic");
  const int n = p.n, K = static_cast<int>(items.size());
  std::vector<int> cnt(n), beg(n);
  for (int j = 0; j < n; ++j) beg[j] = p.beg[j], cnt[j] = p.beg[j + 1] - p.beg[j];
  std::vector<double> obj(n, 0.0), lo(n, -kInf), up(n, kInf);
  if (goal == Goal::kObjective) obj = p.obj;
  std::string sense = p.sense;
  std::vector<double> rhs = p.rhs, rng = p.rng;
  VRNcopylp(env, lp, n, p.m, goal == Goal::kObjective ? p.objsen : 1, obj.data(), rhs.data(), sense.data(),
            beg.data(), cnt.data(), p.ind.data(), p.val.data(), lo.data(), up.data(), rng.data());
  const bool counting = goal == Goal::kCount || lim.count >= 0;
  const double weight = goal == Goal::kSum ? 1.0 : 0.0;
  for (int k = 0; k < K; ++k) {
    const Item &it = items[k];
    const double cap = lim.cap ? (*lim.cap)[k] : kInf;
    const int zero = 0;
    if (it.kind < 2) {
      const double a = it.kind == 0 ? 1.0 : -1.0;
      VRNaddcols(env, lp, 1, 1, &weight, &zero, &it.index, &a, nullptr, &cap, nullptr);
    } else {
      const int row = VRNgetnumrows(env, lp);
      const char s = it.kind == 2 ? 'G' : 'L';
      const double one = 1.0, a = it.kind == 2 ? 1.0 : -1.0;
      VRNaddrows(env, lp, 0, 1, 1, &it.side, &s, &zero, &it.index, &one, nullptr, nullptr);
      VRNaddcols(env, lp, 1, 1, &weight, &zero, &row, &a, nullptr, &cap, nullptr);
    }
  }
  if (lim.sum >= 0) {
    std::vector<int> v(K);
    std::vector<double> ones(K, 1.0);
    for (int k = 0; k < K; ++k) v[k] = n + k;
    const char L = 'L';
    const int zero = 0;
    VRNaddrows(env, lp, 0, 1, K, &lim.sum, &L, &zero, v.data(), ones.data(), nullptr, nullptr);
  }
  if (counting) {
    // z_k binary; z_k = 0 forces v_k <= 0.
    const double zobj = goal == Goal::kCount ? 1.0 : 0.0, zlo = 0, zup = 1;
    std::vector<int> z(K);
    for (int k = 0; k < K; ++k) {
      z[k] = VRNgetnumcols(env, lp);
      VRNnewcols(env, lp, 1, &zobj, &zlo, &zup, nullptr, nullptr);
    }
    std::string ctype(VRNgetnumcols(env, lp), 'C');
    for (int k = 0; k < K; ++k) ctype[z[k]] = 'B';
    VRNcopyctype(env, lp, ctype.data());
    for (int k = 0; k < K; ++k) {
      const int v = n + k;
      const double one = 1.0;
      VRNaddindconstr(env, lp, z[k], 1, 1, 0.0, 'L', &v, &one, nullptr);
    }
    if (lim.count >= 0) {
      std::vector<double> ones(K, 1.0);
      const char L = 'L';
      const double c = lim.count;
      const int zero = 0;
      VRNaddrows(env, lp, 0, 1, K, &c, &L, &zero, z.data(), ones.data(), nullptr, nullptr);
    }
  }
  if (goal == Goal::kSquares) {
    // 1/2 x'Qx with Q = I on the violation columns: half the sum of squares,
    // as FeasOpt's metric of modes 4 and 5 reads.
    const int N = VRNgetnumcols(env, lp);
    std::vector<int> qbeg(N), qcnt(N, 0), qind;
    std::vector<double> qval;
    for (int j = 0; j < N; ++j) {
      qbeg[j] = static_cast<int>(qind.size());
      if (j >= n && j < n + K) qind.push_back(j), qval.push_back(1.0), qcnt[j] = 1;
    }
    VRNcopyquad(env, lp, qbeg.data(), qcnt.data(), qind.data(), qval.data());
  }
  Answer a;
  int rc = 0;
  if (counting) {
    VRNsetdblparam(env, VRN_PARAM_DETTILIM, g_ticks);
    rc = VRNmipopt(env, lp);
  } else if (goal == Goal::kSquares) {
    VRNsetintparam(env, VRN_PARAM_QPMETHOD, lim.qpmethod);
    VRNsetintparam(env, VRN_PARAM_PREIND, lim.preind);
    rc = VRNqpopt(env, lp);
  } else {
    VRNsetintparam(env, VRN_PARAM_LPMETHOD, 2);
    rc = VRNlpopt(env, lp);
  }
  a.status = rc ? -rc : VRNgetstat(env, lp);
  a.unbounded = a.status == VRN_STAT_UNBOUNDED || a.status == VRN_STAT_INForUNBD || a.status == VRNMIP_UNBOUNDED ||
                a.status == VRNMIP_INForUNBD;
  a.x.assign(n, 0.0);
  if (VRNgetx(env, lp, a.x.data(), 0, n - 1)) a.x.clear();
  if (!counting && goal == Goal::kObjective && a.status == VRN_STAT_OPTIMAL) {
    // The price of the allowances: the dual of the level row, the reduced
    // costs of the capped violation columns.
    const int M = VRNgetnumrows(env, lp), N = VRNgetnumcols(env, lp);
    std::vector<double> pi(M), dj(N);
    VRNgetpi(env, lp, pi.data(), 0, M - 1);
    VRNgetdj(env, lp, dj.data(), 0, N - 1);
    if (lim.sum >= 0) a.slop += std::fabs(pi[M - 1]) * lim.sum_allow;
    if (lim.cap)
      for (int k = 0; k < K; ++k) a.slop += std::fabs(dj[n + k]) * (*lim.cap_allow)[k];
  }
  VRNgetobjval(env, lp, &a.value);
  if (goal == Goal::kObjective) a.value += p.offset;
  if (counting) {
    VRNgetbestobjval(env, lp, &a.bound);
    if (goal == Goal::kObjective) a.bound += p.offset;
    a.proven = a.status == VRNMIP_OPTIMAL || a.status == VRNMIP_OPTIMAL_TOL;
  } else {
    a.proven = a.status == VRN_STAT_OPTIMAL;
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return a;
}

// ---------------------------------------------------------------------------
// Tallies.

struct Tally {
  int right = 0, wrong = 0, stopped = 0, undecided = 0;
};
std::map<std::string, Tally> g_tallies;
std::vector<std::string> g_order;

void count(const std::string &setting, int verdict) {  // 1 right, 0 wrong, -1 undecided, -2 stopped
  if (!g_tallies.count(setting)) g_order.push_back(setting);
  Tally &t = g_tallies[setting];
  if (verdict == 1) ++t.right;
  else if (verdict == 0) ++t.wrong;
  else if (verdict == -2) ++t.stopped;
  else ++t.undecided;
}

const char *verdict_text(int v) { return v == 1 ? "right" : v == 0 ? "WRONG" : v == -2 ? "stopped" : "undecided"; }

bool close_to(double a, double b, double rel, double abs_tol = 1e-9) {
  return std::fabs(a - b) <= std::max(abs_tol, rel * std::max(std::fabs(a), std::fabs(b)));
}

// ---------------------------------------------------------------------------
// FeasOpt.

// The least relaxation of each kind, computed once per model.  The squares
// are solved under several QP settings and the least value of half the
// squares of the violations at a point a solve returns is kept (a value at a
// point bounds the least one from above, whatever the solve claimed).
struct References {
  Answer sum, squares, count;
  bool have_sum = false, have_squares = false, have_count = false;
};

const Answer &reference(const Lp &p, const std::vector<Item> &items, int phase, References *refs) {
  if (phase == 0 && !refs->have_sum) refs->sum = solve_elastic(p, items, Goal::kSum, {}), refs->have_sum = true;
  if (phase == 1 && !refs->have_count) refs->count = solve_elastic(p, items, Goal::kCount, {}), refs->have_count = true;
  if (phase == 2 && !refs->have_squares) {
    refs->have_squares = true;
    Answer &best = refs->squares;
    best.value = INFINITY;
    // The barrier with presolve off and on (the QP simplex at these
    // tolerances is slow on the larger models, and ends farther off).
    for (int preind : {0, 1}) {
      Limits lim;
      lim.qpmethod = 4;
      lim.preind = preind;
      Answer a = solve_elastic(p, items, Goal::kSquares, lim);
      if (a.x.empty() || !(a.status == VRN_STAT_OPTIMAL || a.status == VRN_STAT_OPTIMAL_INFEAS)) continue;
      const double v = relaxation_at(p, items, a.x).squares / 2;
      if (v < best.value) best = a, best.value = v, best.proven = true;
    }
  }
  return phase == 0 ? refs->sum : phase == 1 ? refs->count : refs->squares;
}

void check_feasopt(const std::string &name, const std::string &file, const Lp &p, const std::vector<Item> &items,
                   int mode, References *refs) {
  int st = 0;
  VRNENVptr env = open_env(0, -1);
  VRNLPptr lp = VRNcreateprob(env, &st, "feasopt");
  VRNreadcopyprob(env, lp, file.c_str(), nullptr);
  VRNsetintparam(env, VRN_PARAM_FEASOPTMODE, mode);
  const bool counting = mode == 2 || mode == 3;
  if (counting) VRNsetdblparam(env, VRN_PARAM_DETTILIM, g_ticks);
  std::vector<double> rows(p.m, 1.0), cols(p.n, 1.0), x(p.n, 0.0);
  const int rc = VRNfeasopt(env, lp, rows.data(), rows.data(), cols.data(), cols.data());
  const int stat = VRNgetstat(env, lp);
  double metric = NAN;
  VRNgetobjval(env, lp, &metric);
  const bool have_x = !rc && VRNgetx(env, lp, x.data(), 0, p.n - 1) == 0;
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  const std::string setting = "feasopt-" + std::to_string(mode);
  std::string line(128, '\0');
  line.resize(std::snprintf(&line[0], line.size(), "%-10s %-10s status %3d", name.c_str(), setting.c_str(), stat));
  if (rc || !have_x) {
    std::printf("%s returned %d: WRONG\n", line.c_str(), rc);
    count(setting, 0);
    return;
  }
  const Relaxation r = relaxation_at(p, items, x);
  double cx = p.offset;
  for (int j = 0; j < p.n; ++j) cx += p.obj[j] * x[j];
  const int phase = mode / 2;  // 0 sum, 1 count, 2 squares
  const int feasible_entry = 14 + 2 * phase, optimal_entry = feasible_entry + 1;
  int verdict = 1;
  std::string why;
  auto note = [&](const char *fmt, auto... a) {
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, a...);
    line += buf;
  };
  auto fail = [&](int v, const char *fmt, auto... a) {
    if (verdict != 1) return;
    verdict = v;
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, a...);
    why = buf;
  };
  // The status: the feasible entry of the mode after phase one, the optimal
  // one after phase two (the feasible one when phase two gave nothing usable,
  // judged below); a count-mode run may stop at the limit.
  const bool stopped = counting && stat != feasible_entry && stat != optimal_entry;
  if (!stopped && stat != (mode % 2 ? optimal_entry : feasible_entry) && !(mode % 2 && stat == feasible_entry))
    fail(0, "status %d, expected %d", stat, mode % 2 ? optimal_entry : feasible_entry);
  // The level of the point's relaxation against the least one.
  const Answer &least = reference(p, items, phase, refs);
  if (mode % 2 == 0) note(" metric %.10g", metric);
  if (phase == 0) {
    note(" | point's sum %.10g, least %.10g", r.sum, least.value);
    if (!least.proven) fail(-1, "own elastic LP status %d", least.status);
    else if (mode == 0 && !close_to(metric, least.value, 1e-6)) fail(0, "metric %.10g, least %.10g", metric, least.value);
    else if (r.slack > least.value * (1 + 1e-6) + 1e-9)
      fail(0, "the point relaxes %.10g beyond the solver's tolerances, least %.10g", r.slack, least.value);
  } else if (phase == 2) {
    // Half the squares, as the metric of these modes reads; phase one solves
    // a QP at the caller's tolerances, which leaves its optimum to about
    // 1e-4 of its size on these nearly feasible models.
    note(" | point's half squares %.10g, least found %.10g", r.squares / 2, least.value);
    if (!least.proven) fail(-1, "no QP solve of own gave a point");
    else if (mode == 4 && metric > least.value * (1 + 1e-4) + 1e-12)
      fail(0, "metric %.10g above the least found %.10g", metric, least.value);
    else if (r.squares / 2 > least.value * (1 + 1e-4) + 1e-12)
      fail(0, "the point's half squares %.10g above the least found %.10g", r.squares / 2, least.value);
  } else {
    if (least.proven) note(" | point's count %d, fewest %.0f", r.count, least.value);
    else note(" | point's count %d, fewest unproven (bound %.10g, status %d)", r.count, least.bound, least.status);
    if (mode == 2 && std::fabs(metric - r.count) > 0.5) fail(0, "metric %.0f, the point relaxes %d items", metric, r.count);
    else if (least.proven && r.count > least.value + 0.5) fail(0, "the point relaxes %d items, fewest %.0f", r.count, least.value);
    else if (!least.proven && r.count > 1 && !stopped) fail(-1, "own MIP unproven");
    if (stopped && verdict == 1) verdict = -2;
  }
  // Phase two: the least objective at the point's level.
  if (mode % 2 && verdict == 1) {
    Limits lim;
    std::vector<double> cap, allow;
    if (phase == 0) lim.sum_allow = kTight * (1 + r.sum), lim.sum = r.sum + lim.sum_allow;
    if (phase == 1) lim.count = r.count;
    if (phase == 2) {
      cap = r.d;
      for (size_t k = 0; k < cap.size(); ++k) allow.push_back(kTight * r.size[k]), cap[k] += allow.back();
      lim.cap = &cap;
      lim.cap_allow = &allow;
    }
    const Answer ref = solve_elastic(p, items, Goal::kObjective, lim);
    note(" | objective %.10g, least at its level %.10g", metric, ref.value);
    if (ref.unbounded) line += " (unbounded)";
    if (ref.slop > 0) note(" (allowance's price %.3g)", ref.slop);
    // The objective is judged within 1e-6 of its size plus ten times the
    // price of the level's allowance: near a level that is held to 1e-9 the
    // objective of these models moves by billions per unit of relaxation,
    // and not linearly.
    if (!close_to(metric, cx, 1e-9, 1e-9 * (1 + std::fabs(cx)))) {
      fail(0, "objective %.10g, c'x %.10g", metric, cx);
    } else if (ref.unbounded) {
      // Phase two is unbounded: the phase-one result stays, with the
      // feasible entry of the mode.
      if (stat != feasible_entry) fail(0, "status %d with an unbounded phase two, expected %d", stat, feasible_entry);
    } else if (!ref.proven) {
      fail(phase == 1 ? -2 : -1, "own phase-two model status %d (bound %.10g)", ref.status, ref.bound);
    } else if (stat == feasible_entry && !stopped) {
      fail(0, "status %d, yet phase two has an optimum %.10g", stat, ref.value);
    } else if (std::fabs(metric - ref.value) > 1e-6 * (1 + std::fabs(ref.value)) + 10 * ref.slop) {
      fail(0, "objective %.10g, least at its level %.10g", metric, ref.value);
    }
  }
  std::printf("%s: %s%s%s\n", line.c_str(), verdict_text(verdict), why.empty() ? "" : ", ", why.c_str());
  count(setting, verdict);
}

// ---------------------------------------------------------------------------
// The conflict refiner.

// The members of a conflict: rows kept, and per column its bounds kept (bit 1
// lower, bit 2 upper).
struct Members {
  std::vector<char> row;
  std::vector<int> bounds;
};

// The model of the members alone, with a zero objective.
VRNLPptr member_model(VRNENVptr env, const Lp &p, const Members &c, Lp *out) {
  Lp s;
  s.n = p.n;
  s.obj.assign(p.n, 0.0);
  s.lb = p.lb;
  s.ub = p.ub;
  for (int j = 0; j < p.n; ++j) {
    if (!(c.bounds[j] & 1)) s.lb[j] = -kInf;
    if (!(c.bounds[j] & 2)) s.ub[j] = kInf;
  }
  std::vector<int> map(p.m, -1);
  for (int i = 0; i < p.m; ++i)
    if (c.row[i]) {
      map[i] = s.m++;
      s.rhs.push_back(p.rhs[i]);
      s.rng.push_back(p.rng[i]);
      s.sense += p.sense[i];
    }
  s.beg.assign(p.n + 1, 0);
  for (int j = 0; j < p.n; ++j) {
    s.beg[j] = static_cast<int>(s.ind.size());
    for (int e = p.beg[j]; e < p.beg[j + 1]; ++e)
      if (map[p.ind[e]] >= 0) s.ind.push_back(map[p.ind[e]]), s.val.push_back(p.val[e]);
  }
  s.beg[p.n] = static_cast<int>(s.ind.size());
  int st = 0;
  VRNLPptr q = VRNcreateprob(env, &st, "members");
  std::vector<int> cnt(p.n);
  for (int j = 0; j < p.n; ++j) cnt[j] = s.beg[j + 1] - s.beg[j];
  if (s.ind.empty()) s.ind.push_back(0), s.val.push_back(0);
  VRNcopylp(env, q, s.n, s.m, 1, s.obj.data(), s.rhs.data(), s.sense.data(), s.beg.data(), cnt.data(), s.ind.data(),
            s.val.data(), s.lb.data(), s.ub.data(), s.rng.data());
  *out = std::move(s);
  return q;
}

// x holds on s: each row within 1e-9 of 1 + |side| + its terms, each bound
// within 1e-9 of 1 + |bound|.
bool point_holds(const Lp &s, const std::vector<double> &x) {
  std::vector<double> size;
  const std::vector<double> act = activities(s, x, &size);
  for (int i = 0; i < s.m; ++i) {
    double lo, hi;
    s.sides(i, &lo, &hi);
    if (lo > -kInf && act[i] < lo - kTight * (1 + std::fabs(lo) + size[i])) return false;
    if (hi < kInf && act[i] > hi + kTight * (1 + std::fabs(hi) + size[i])) return false;
  }
  for (int j = 0; j < s.n; ++j) {
    if (s.lb[j] > -kInf && x[j] < s.lb[j] - kTight * (1 + std::fabs(s.lb[j]))) return false;
    if (s.ub[j] < kInf && x[j] > s.ub[j] + kTight * (1 + std::fabs(s.ub[j]))) return false;
  }
  return true;
}

// y (one multiplier per row of s) proves s infeasible on its data: the rows
// combined with y give sum y_i a_i x >= L, while over the bounds the
// combination reaches at most U < L; a combined coefficient within 1e-9 of
// its terms counts as 0.  Either sign of y is tried.
bool farkas_proves(const Lp &s, const std::vector<double> &y) {
  for (double sign : {1.0, -1.0}) {
    double L = 0, size = 0;
    bool finite = true;
    for (int i = 0; i < s.m && finite; ++i) {
      const double v = sign * y[i];
      if (v == 0) continue;
      double lo, hi;
      s.sides(i, &lo, &hi);
      const double side = v > 0 ? lo : hi;
      finite = std::fabs(side) < kInf;
      L += v * side;
      size += std::fabs(v * side);
    }
    double U = 0;
    for (int j = 0; j < s.n && finite; ++j) {
      double z = 0, zs = 0;
      for (int e = s.beg[j]; e < s.beg[j + 1]; ++e) {
        z += sign * y[s.ind[e]] * s.val[e];
        zs += std::fabs(y[s.ind[e]] * s.val[e]);
      }
      if (std::fabs(z) <= 1e-9 * zs) continue;
      const double bound = z > 0 ? s.ub[j] : s.lb[j];
      finite = std::fabs(bound) < kInf;
      U += z * bound;
      size += std::fabs(z * bound);
    }
    if (finite && U < L - 1e-9 * (1 + size)) return true;
  }
  return false;
}

// 1: a point of the members' model checked on its data; 0: a Farkas proof of
// it checked on its data; -1 neither.  The dual simplex, presolve off, at
// 1e-9 first; then the primal simplex and the barrier.
int decide(const Lp &p, const Members &c) {
  bool proof = false;
  for (int method : {2, 1, 4}) {
    VRNENVptr env = open_env(kTight, 0);
    Lp s;
    VRNLPptr q = member_model(env, p, c, &s);
    VRNsetintparam(env, VRN_PARAM_LPMETHOD, method);
    const int rc = VRNlpopt(env, q);
    const int stat = VRNgetstat(env, q);
    int verdict = -1;
    if (!rc && (stat == VRN_STAT_OPTIMAL || stat == VRN_STAT_OPTIMAL_INFEAS)) {
      std::vector<double> x(s.n);
      if (VRNgetx(env, q, x.data(), 0, s.n - 1) == 0 && point_holds(s, x)) verdict = 1;
    } else if (!rc && stat == VRN_STAT_INFEASIBLE && method == 2 && s.m > 0) {
      std::vector<double> y(s.m);
      double value = 0;
      proof = VRNdualfarkas(env, q, y.data(), &value) == 0 && farkas_proves(s, y);
    }
    VRNfreeprob(env, &q);
    VRNcloseVIRNO(&env);
    if (verdict == 1) return 1;
  }
  return proof ? 0 : -1;
}

void check_refiner(const std::string &name, const std::string &file, const Lp &p, int algorithm) {
  int st = 0;
  VRNENVptr env = open_env(0, -1);
  VRNLPptr lp = VRNcreateprob(env, &st, "refine");
  VRNreadcopyprob(env, lp, file.c_str(), nullptr);
  VRNsetintparam(env, VRN_PARAM_CONFLICTALG, algorithm);
  int nr = 0, nc = 0, cstat = 0;
  const int rc = VRNrefineconflict(env, lp, &nr, &nc);
  std::vector<int> rind(p.m), rstat(p.m), cind(p.n), colstat(p.n);
  const int grc = rc ? rc : VRNgetconflict(env, lp, &cstat, rind.data(), rstat.data(), &nr, cind.data(), colstat.data(), &nc);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  const std::string setting = "refiner-" + std::to_string(algorithm);
  if (rc || grc || (cstat != 31 && cstat != 32)) {
    std::printf("%-10s %-12s returned %d, conflict status %d: WRONG\n", name.c_str(), setting.c_str(), rc ? rc : grc, cstat);
    count(setting, 0);
    return;
  }
  Members c{std::vector<char>(p.m, 0), std::vector<int>(p.n, 0)};
  // Proven members, each to be dropped in turn: (row, -1) or (column, bit).
  std::vector<std::pair<int, int>> proven;
  for (int k = 0; k < nr; ++k) {
    c.row[rind[k]] = 1;
    if (rstat[k] == 3) proven.push_back({rind[k], -1});
  }
  for (int k = 0; k < nc; ++k) {
    const int s = colstat[k];
    const int bits = s == 1 || s == 4 ? 1 : s == 2 || s == 5 ? 2 : 3;
    c.bounds[cind[k]] |= bits;
    if (s >= 3)
      for (int b : {1, 2})
        if (bits & b) proven.push_back({cind[k], b});
  }
  const int whole = decide(p, c);
  int needed = 0, not_needed = 0, open = 0;
  std::string first_bad;
  if (whole == 0) {
    for (const auto &[index, bit] : proven) {
      Members d = c;
      if (bit < 0) d.row[index] = 0;
      else d.bounds[index] &= ~bit;
      const int f = decide(p, d);
      if (f == 1) ++needed;
      else if (f == 0) {
        ++not_needed;
        if (first_bad.empty())
          first_bad = (bit < 0 ? "row " : bit == 1 ? "lower bound of column " : "upper bound of column ") + std::to_string(index);
      } else {
        ++open;
      }
    }
  }
  const int verdict = whole == 1 ? 0 : whole < 0 ? -1 : not_needed ? 0 : open ? -1 : 1;
  std::printf("%-10s %-12s status %d, %d rows %d bounds, %zu proven; members model %s; needed %d, not needed %d, undecided %d%s%s: %s\n",
              name.c_str(), setting.c_str(), cstat, nr, nc, proven.size(),
              whole == 0 ? "infeasible" : whole == 1 ? "FEASIBLE" : "undecided", needed, not_needed, open,
              first_bad.empty() ? "" : ", first not needed: ", first_bad.c_str(), verdict_text(verdict));
  count(setting, verdict);
}

std::vector<int> parse_list(const char *s) {
  std::vector<int> out;
  for (const char *p = s; *p;) {
    out.push_back(std::atoi(p));
    while (*p && *p != ',') ++p;
    if (*p == ',') ++p;
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<int> algorithms{0, 6}, modes{0, 1, 2, 3, 4, 5};
  std::vector<std::string> models;
  for (int a = 1; a < argc; ++a) {
    if (!std::strcmp(argv[a], "--ticks") && a + 1 < argc) g_ticks = std::atof(argv[++a]);
    else if (!std::strcmp(argv[a], "--threads") && a + 1 < argc) g_threads = std::atoi(argv[++a]);
    else if (!std::strcmp(argv[a], "--algorithms") && a + 1 < argc) algorithms = parse_list(argv[++a]);
    else if (!std::strcmp(argv[a], "--modes") && a + 1 < argc) modes = parse_list(argv[++a]);
    else models.push_back(argv[a]);
  }
  const std::string folder = std::string(VIRNO_SHARED_MODELS) + "/infeas";
  if (models.empty()) {
    if (DIR *d = opendir(folder.c_str())) {
      while (dirent *e = readdir(d)) {
        const std::string f = e->d_name;
        if (f.size() > 7 && f.compare(f.size() - 7, 7, ".mps.gz") == 0) models.push_back(f.substr(0, f.size() - 7));
      }
      closedir(d);
    }
    std::sort(models.begin(), models.end());
  }
  for (const std::string &name : models) {
    const std::string file = name.find('/') != std::string::npos ? name : folder + "/" + name + ".mps.gz";
    const std::string label = name.substr(name.rfind('/') + 1);
    Lp p;
    {
      int st = 0;
      VRNENVptr env = open_env(0, -1);
      VRNLPptr lp = VRNcreateprob(env, &st, "model");
      const bool ok = VRNreadcopyprob(env, lp, file.c_str(), nullptr) == 0 && read_lp(env, lp, &p);
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
      if (!ok) {
        std::printf("%-10s cannot be read\n", label.c_str());
        continue;
      }
    }
    const std::vector<Item> items = items_of(p);
    std::printf("%-10s %d rows, %d columns, %zu relaxable items\n", label.c_str(), p.m, p.n, items.size());
    std::fflush(stdout);
    References refs;
    for (int mode : modes) {
      check_feasopt(label, file, p, items, mode, &refs);
      std::fflush(stdout);
    }
    for (int algorithm : algorithms) {
      check_refiner(label, file, p, algorithm);
      std::fflush(stdout);
    }
  }
  int wrong = 0;
  std::printf("\n%-12s %6s %6s %8s %10s\n", "setting", "right", "wrong", "stopped", "undecided");
  for (const std::string &s : g_order) {
    const Tally &t = g_tallies[s];
    std::printf("%-12s %6d %6d %8d %10d\n", s.c_str(), t.right, t.wrong, t.stopped, t.undecided);
    wrong += t.wrong;
  }
  return wrong ? 1 : 0;
}
