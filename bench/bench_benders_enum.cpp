// bench_benders_enum: small two-stage models drawn from a seed, solved by
// Benders decomposition under each strategy, with presolve on and off and at
// 1 and 4 threads, and checked against an answer found without it.
//
// Families (the seed picks one of the four in turn):
//   mip          2 to 4 first-stage integer columns (binaries or domains of 2
//                to 4 values), 0 to 2 rows over them alone, and one or two
//                second-stage blocks of 3 to 5 continuous columns with 3 or 4
//                rows each over the block's columns and some first-stage ones
//                (a smaller block would join the master); the optimum is
//                found by enumerating the first-stage columns, each
//                assignment's second stage solved as an LP by the simplex
//                (presolve off);
//   lp           the same with a continuous first stage (bounds of the
//                integer draw); the answer is the monolithic solve's (dual
//                simplex, presolve off), infeasible or unbounded told apart
//                with a zero objective;
//   mip-vanish,  as mip and lp, with one block (or every block) whose
//   lp-vanish    columns are dominated (a cost against them, entries that
//                only tighten their rows, lower bound 0) or, some of them,
//                fixed by their bounds: presolve removes them, and with them
//                some or all subproblems (a block left with two columns joins
//                the master; with every block gone the presolved problem has
//                none).
// Some blocks have no point for some first-stage values (the search needs
// feasibility cuts), some cases let a second-stage column with a cost that
// pays run to infinity (the model is unbounded), and some cases have no
// feasible point at all.  The annotation "vrnBendersPartition" puts the
// first-stage columns in the master and block k in subproblem k.
//
// Per setting the run prints the counts of cases found optimal, found
// infeasible or unbounded, unsure (a status that claims no answer, counted
// when its point still meets the model), refused (2002: the model's own
// partition leaves no subproblem) and wrong, with a line for each wrong one
// (the status against the reference, an objective off the optimum by more
// than 1e-6 relative, a best bound past it, a point that fails a bound,
// integrality or a row by more than 1e-6 relative, a "no sub-problems left"
// warning without its 2002 or the other way round), then every status each
// setting answered with its count; it exits non-zero when any is wrong.
//
// Usage: bench_benders_enum [--count N] [--from S] [--only SETTING] [--verbose] [--dump]
// (defaults: 200 cases from seed 1, every setting; --dump writes each case to
// benders-SEED.lp and its annotation to benders-SEED.ann in the current folder.)
#include <map>

#include "enum_support.h"

namespace {

using venum::Model;
using venum::Rng;

enum class Family { Mip, Lp, MipVanish, LpVanish };
const char *const kFamilyNames[] = {"mip", "lp", "mip-vanish", "lp-vanish"};

struct Case {
  Model m;
  Family family = Family::Mip;
  std::vector<long long> part;  // per column: 0 master, k >= 1 subproblem k
  bool lp() const { return family == Family::Lp || family == Family::LpVanish; }
};

Case make_case(uint64_t seed) {
  Rng r{seed * 2654435761ULL + 555};
  Case c;
  c.family = static_cast<Family>(seed % 4);
  const bool vanish = c.family == Family::MipVanish || c.family == Family::LpVanish;
  Model &m = c.m;
  const int ny = r.draw(2, 4), blocks = r.draw(1, 2);
  m.objsen = r.draw(0, 3) == 0 ? -1 : 1;
  const bool unbounded = r.draw(0, 9) == 0;
  for (int j = 0; j < ny; ++j) {
    venum::add_int_column(&m, r, -1, 3, 1, 6);
    c.part.push_back(0);
  }
  if (c.lp()) m.ctype.clear();
  // Which blocks vanish in presolve: every one, or the first of two.
  const bool all_vanish = vanish && (blocks == 1 || r.draw(0, 1) == 0);
  std::vector<std::pair<int, int>> block_cols;  // first column and count of each block
  std::vector<bool> dominated;                  // per column: kept at its lower bound 0 by presolve
  dominated.assign(ny, false);
  for (int b = 0; b < blocks; ++b) {
    const bool gone = vanish && (all_vanish || b == 0);
    // Blocks of at least 3 columns and 3 rows: smaller ones join the master.
    const int nx = r.draw(3, 5), first = static_cast<int>(m.obj.size());
    // A vanishing block keeps at most two columns (it joins the master then):
    // the others are dominated, or one of them fixed by its bounds.
    const int kept = gone ? r.draw(0, 2) : nx;
    for (int j = 0; j < nx; ++j) {
      const bool dom = j >= kept;
      m.lb.push_back(0);
      m.ub.push_back(r.draw(0, 3) == 0 ? VRN_INFBOUND : r.draw(2, 10));
      if (!c.lp()) m.ctype += 'C';
      // Costs that keep the second stage bounded, in the direction of the
      // objective, unless the case is one of the unbounded ones.
      m.obj.push_back(m.objsen * r.draw(1, 9) / 2.0);
      c.part.push_back(b + 1);
      dominated.push_back(dom);
      if (dom && r.draw(0, 3) == 0) {
        // fixed by its bounds instead
        const double v = r.draw(0, 2);
        m.lb.back() = m.ub.back() = v;
        dominated.back() = false;
      }
    }
    block_cols.push_back({first, nx});
  }
  const int n = static_cast<int>(m.obj.size());
  if (unbounded) {
    // A column of a block with no upper bound and a cost that pays to raise it.
    const int j = block_cols.back().first;
    m.ub[j] = VRN_INFBOUND;
    m.lb[j] = 0;
    m.obj[j] = -m.objsen * 1.5;
    dominated[j] = false;
  }
  auto add_row = [&](std::vector<double> row, char sense, double rhs) {
    m.rows.push_back(std::move(row));
    m.sense += sense;
    m.rhs.push_back(rhs);
    m.rng.push_back(0);
  };
  const int master_rows = r.draw(0, 2);
  for (int i = 0; i < master_rows; ++i) {
    std::vector<double> row(n, 0.0);
    double lo = 0, hi = 0;
    for (int j = 0; j < ny; ++j) {
      row[j] = r.draw(-3, 3);
      lo += std::min(row[j] * m.lb[j], row[j] * m.ub[j]);
      hi += std::max(row[j] * m.lb[j], row[j] * m.ub[j]);
    }
    add_row(row, 'L', std::floor((lo + hi) / 2) + r.draw(-1, 1));
  }
  for (const auto &bc : block_cols) {
    const int rows = r.draw(3, 4);
    for (int i = 0; i < rows; ++i) {
      std::vector<double> row(n, 0.0);
      for (int j = 0; j < ny; ++j)
        if (r.draw(0, 1)) row[j] = r.draw(-4, 4);
      // Every block row reads the master, so that no block stands alone.
      const int link = r.draw(0, ny - 1);
      if (row[link] == 0) row[link] = r.draw(0, 1) ? r.draw(1, 4) : -r.draw(1, 4);
      const int s = r.draw(0, 9);
      char sense = s < 6 ? 'G' : s < 9 ? 'L' : 'E';
      bool touches_dominated = false;
      for (int j = bc.first; j < bc.first + bc.second; ++j)
        if (r.draw(0, 3) || j == bc.first + i % bc.second) {
          row[j] = r.draw(1, 4) * (r.draw(0, 4) ? 1 : -1);
          touches_dominated |= dominated[j];
        }
      // A dominated column only tightens its rows: positive entries of 'L'
      // rows, negative ones of 'G' rows (an 'E' row holding one becomes 'G').
      if (touches_dominated && sense == 'E') sense = 'G';
      for (int j = bc.first; j < bc.first + bc.second; ++j)
        if (dominated[j] && row[j] != 0) row[j] = sense == 'L' ? std::fabs(row[j]) : -std::fabs(row[j]);
      add_row(row, sense, r.draw(-4, 10));
    }
  }
  // A dominated column's cost works against it.
  for (int j = 0; j < n; ++j)
    if (dominated[j]) m.obj[j] = m.objsen * std::fabs(m.obj[j] == 0 ? 1.0 : m.obj[j]);
  return c;
}

// The optimum of a problem solved as it is by the dual simplex with presolve
// off: 1 optimal (in *best), 0 infeasible, 2 unbounded, -1 undecided.
int solve_lp_verdict(VRNENVptr env, VRNLPptr lp, int ncols, double *best) {
  VRNsetintparam(env, VRN_PARAM_LPMETHOD, VRN_ALG_DUAL);
  if (VRNlpopt(env, lp)) return -1;
  const int stat = VRNgetstat(env, lp);
  if (stat == VRN_STAT_OPTIMAL) return VRNgetobjval(env, lp, best) == 0 ? 1 : -1;
  if (stat == VRN_STAT_INFEASIBLE) return 0;
  if (stat == VRN_STAT_UNBOUNDED) return 2;
  if (stat != VRN_STAT_INForUNBD) return -1;
  // Told apart with a zero objective: feasible means unbounded.
  std::vector<double> zero(ncols, 0.0);
  std::vector<int> idx(ncols);
  for (int j = 0; j < ncols; ++j) idx[j] = j;
  VRNchgobj(env, lp, ncols, idx.data(), zero.data());
  if (VRNlpopt(env, lp)) return -1;
  const int again = VRNgetstat(env, lp);
  if (again == VRN_STAT_OPTIMAL) return 2;
  return again == VRN_STAT_INFEASIBLE ? 0 : -1;
}

// The reference answer: 1 optimal (in *best), 0 infeasible, 2 unbounded, -1
// undecided.  An LP case is solved whole; a MIP case by enumerating its
// first-stage integer columns.
int reference(const Case &c, double *best) {
  const Model &m = c.m;
  VRNENVptr env = venum::open_env(30.0);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  int verdict = 0;
  bool undecided = false, unbounded = false;
  venum::for_each_assignment(m, [&](const std::vector<std::pair<int, double>> &a) {
    if (undecided || unbounded) return;
    Model lp_model = m;
    lp_model.ctype.clear();
    int st = 0;
    VRNLPptr lp = VRNcreateprob(env, &st, "stage2");
    double z = 0;
    const int v = venum::load(env, lp, lp_model, false, &a) ? solve_lp_verdict(env, lp, m.cols(), &z) : -1;
    if (v < 0) undecided = true;
    else if (v == 2) unbounded = true;
    else if (v == 1 && (verdict != 1 || m.objsen * z < m.objsen * *best)) {
      *best = z;
      verdict = 1;
    }
    VRNfreeprob(env, &lp);
  });
  VRNcloseVIRNO(&env);
  if (undecided) return -1;
  if (unbounded) return 2;
  return verdict;
}

bool load(VRNENVptr env, VRNLPptr lp, const Case &c, bool annotate) {
  if (!venum::load(env, lp, c.m, true)) return false;
  if (!annotate) return true;
  int idx = -1;
  if (VRNnewlongannotation(env, lp, "vrnBendersPartition", 0) ||
      VRNgetlongannotationindex(env, lp, "vrnBendersPartition", &idx))
    return false;
  std::vector<int> cols(c.m.cols());
  for (int j = 0; j < c.m.cols(); ++j) cols[j] = j;
  return VRNsetlongannotations(env, lp, idx, 1, c.m.cols(), cols.data(), c.part.data()) == 0;
}

enum class Entry { Bendersopt, Mipopt, Lpopt };

struct BendersSetting {
  const char *name;
  bool lp;  // the setting of the LP cases (else of the MIP cases)
  int strategy;
  bool annotate;
  Entry entry;
  int threads;
  int preind = 1;  // VRN_PARAM_PREIND
};

std::vector<BendersSetting> settings() {
  using E = Entry;
  return {{"user", false, 1, true, E::Bendersopt, 1},
          {"user-mipopt", false, 1, true, E::Mipopt, 1},
          {"auto-annotated", false, 0, true, E::Bendersopt, 1},
          {"workers", false, 2, true, E::Bendersopt, 1},
          {"full", false, 3, false, E::Bendersopt, 1},
          {"user-threads-4", false, 1, true, E::Bendersopt, 4},
          {"workers-threads-4", false, 2, true, E::Bendersopt, 4},
          {"user-presolve-off", false, 1, true, E::Bendersopt, 1, 0},
          {"full-presolve-off", false, 3, false, E::Bendersopt, 1, 0},
          {"user-threads-4-presolve-off", false, 1, true, E::Bendersopt, 4, 0},
          {"monolithic", false, -1, false, E::Mipopt, 1},
          {"lp-user", true, 1, true, E::Bendersopt, 1},
          {"lp-user-lpopt", true, 1, true, E::Lpopt, 1},
          {"lp-auto", true, 0, true, E::Bendersopt, 1},
          {"lp-workers", true, 2, true, E::Bendersopt, 1},
          {"lp-user-threads-4", true, 1, true, E::Bendersopt, 4},
          {"lp-workers-threads-4", true, 2, true, E::Bendersopt, 4},
          {"lp-user-presolve-off", true, 1, true, E::Bendersopt, 1, 0},
          {"lp-workers-presolve-off", true, 2, true, E::Bendersopt, 1, 0},
          {"lp-user-threads-4-presolve-off", true, 1, true, E::Bendersopt, 4, 0}};
}

// What is wrong with a MIP answer ("" when right).
std::string judge_mip(VRNENVptr env, VRNLPptr lp, const Case &c, int verdict, double optimum) {
  const Model &m = c.m;
  const int stat = VRNgetstat(env, lp);
  char buf[320];
  const bool optimal = stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL;
  if (verdict == 0) {
    if (stat == VRNMIP_INFEASIBLE || stat == VRNMIP_INForUNBD) return "";
    std::snprintf(buf, sizeof buf, "status %d on an infeasible case", stat);
    return buf;
  }
  if (verdict == 2) {
    if (stat == VRNMIP_UNBOUNDED || stat == VRNMIP_INForUNBD || stat == VRNMIP_BENDERS_MASTER_UNBOUNDED) return "";
    std::snprintf(buf, sizeof buf, "status %d on an unbounded case", stat);
    return buf;
  }
  if (!optimal) {
    std::snprintf(buf, sizeof buf, "status %d, optimum %.10g", stat, optimum);
    return buf;
  }
  std::vector<double> x;
  double z = 0, bound = 0;
  const std::string v = venum::read_answer(env, lp, m, 1e-6, "point: ", &x, &z, &bound);
  if (!v.empty()) return v;
  return venum::judge_optimum(m.objsen, z, venum::objective(m, x.data()), bound, optimum,
                              1e-6 * std::max(1.0, std::fabs(optimum)));
}

// What is wrong with an LP answer ("" when right; "UNSURE" for a status that
// claims no answer, its point meeting the model).
std::string judge_lp(VRNENVptr env, VRNLPptr lp, const Case &c, int verdict, double optimum) {
  const Model &m = c.m;
  const int stat = VRNgetstat(env, lp);
  char buf[320];
  if (verdict == 0) {
    if (stat == VRN_STAT_INFEASIBLE || stat == VRN_STAT_INForUNBD) return "";
    std::snprintf(buf, sizeof buf, "status %d on an infeasible case", stat);
    return buf;
  }
  if (verdict == 2) {
    if (stat == VRN_STAT_UNBOUNDED || stat == VRN_STAT_INForUNBD) return "";
    std::snprintf(buf, sizeof buf, "status %d on an unbounded case", stat);
    return buf;
  }
  const bool claimed = stat == VRN_STAT_OPTIMAL || stat == VRN_STAT_OPTIMAL_INFEAS;
  // 41: the cut loop found violated cuts it could not add (numerically best).
  if (!claimed && stat != VRN_STAT_NUM_BEST && stat != 41) {
    std::snprintf(buf, sizeof buf, "status %d, optimum %.10g", stat, optimum);
    return buf;
  }
  std::vector<double> x(m.cols(), 0.0);
  double z = 0;
  if (VRNgetobjval(env, lp, &z) || VRNgetx(env, lp, x.data(), 0, m.cols() - 1)) return "no values";
  const std::string v = venum::violation(m, x.data(), 1e-6, 1e-6, false);
  if (!v.empty()) return "status " + std::to_string(stat) + ", point: " + v;
  if (!claimed) {
    std::snprintf(buf, sizeof buf, "UNSURE (status %d, objective %.10g, optimum %.10g)", stat, z, optimum);
    return buf;
  }
  // A point of the model: its objective is at the optimum or past it.
  return venum::judge_optimum(m.objsen, z, venum::objective(m, x.data()), optimum, optimum,
                              1e-6 * std::max(1.0, std::fabs(optimum)));
}

struct Capture {
  std::string text;
  static void put(void *h, const char *s) { static_cast<Capture *>(h)->text += s; }
};

}  // namespace

int main(int argc, char **argv) {
  venum::Options o;
  if (!venum::parse(argc, argv, "bench_benders_enum", "dump", &o)) return 2;
  const std::vector<BendersSetting> all = settings();
  std::vector<venum::Tally> tally(all.size());
  std::vector<std::map<std::string, int>> statuses(all.size());
  int undecided = 0, families[4] = {0, 0, 0, 0}, solves = 0;
  for (uint64_t seed = o.from; seed < o.from + static_cast<uint64_t>(o.count); ++seed) {
    const Case c = make_case(seed);
    double optimum = 0;
    const int verdict = reference(c, &optimum);
    if (verdict < 0) {
      ++undecided;
      continue;
    }
    ++families[static_cast<int>(c.family)];
    for (size_t s = 0; s < all.size(); ++s) {
      const BendersSetting &bs = all[s];
      if (bs.lp != c.lp()) continue;
      if (!o.only.empty() && o.only != bs.name) continue;
      Capture warnings;
      int rc = 0, stat = 0;
      const auto setup = [&](VRNENVptr env) {
        VRNsetintparam(env, VRN_PARAM_BENDERSSTRATEGY, bs.strategy);
        VRNsetintparam(env, VRN_PARAM_THREADS, bs.threads);
        VRNsetintparam(env, VRN_PARAM_PREIND, bs.preind);
        VRNCHANNELptr w = nullptr;
        VRNgetchannels(env, nullptr, &w, nullptr, nullptr);
        VRNaddfuncdest(env, w, &warnings, &Capture::put);
      };
      const auto solve = [&](VRNENVptr env, VRNLPptr lp) {
        const int r = bs.entry == Entry::Mipopt ? VRNmipopt(env, lp)
                      : bs.entry == Entry::Lpopt ? VRNlpopt(env, lp)
                                                 : VRNbendersopt(env, lp);
        stat = VRNgetstat(env, lp);
        return r;
      };
      const auto judge = [&](VRNENVptr env, VRNLPptr lp) {
        return c.lp() ? judge_lp(env, lp, c, verdict, optimum) : judge_mip(env, lp, c, verdict, optimum);
      };
      venum::SolveSteps steps{setup, [&](VRNENVptr env, VRNLPptr lp) { return load(env, lp, c, bs.annotate); },
                              nullptr, solve, judge};
      if (o.dump)
        steps.dump = [&](VRNENVptr env, VRNLPptr lp) {
          VRNwriteprob(env, lp, ("benders-" + std::to_string(seed) + ".lp").c_str(), nullptr);
          if (bs.annotate) VRNwriteannotations(env, lp, ("benders-" + std::to_string(seed) + ".ann").c_str());
        };
      std::string why = venum::solve_case("benders", "", steps, &rc);
      ++solves;
      // The warning of a decomposition left without subproblems goes with
      // its refusal.
      const bool warned = warnings.text.find("BENDERS WARNING: no sub-problems left") != std::string::npos;
      if (warned && rc != VRNERR_BAD_DECOMPOSITION)
        why = "warning without 2002" + (why.empty() ? std::string() : ", " + why);
      // A model whose own partition leaves no subproblem is refused (2002):
      // no answer is given, so none is wrong.
      else if (why == "returned 2002") why = "REFUSED (2002)";
      statuses[s][rc ? "returned " + std::to_string(rc) : "status " + std::to_string(stat)] += 1;
      venum::count(&tally[s], why, verdict == 1, seed, bs.name, o.verbose);
    }
  }
  const int wrong = venum::print_tallies(all, tally, o.only);
  for (size_t s = 0; s < all.size(); ++s) {
    if (!o.only.empty() && o.only != all[s].name) continue;
    std::printf("%-30s", all[s].name);
    for (const auto &[what, n] : statuses[s]) std::printf(" %s: %d;", what.c_str(), n);
    std::printf("\n");
  }
  std::printf("cases %d (", o.count - undecided);
  for (int f = 0; f < 4; ++f) std::printf("%s%s %d", f ? ", " : "", kFamilyNames[f], families[f]);
  std::printf("; undecided %d), solves %d, wrong answers %d (\"infeasible\" counts infeasible and unbounded cases)\n",
              undecided, solves, wrong);
  return wrong ? 1 : 0;
}
