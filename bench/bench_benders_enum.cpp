// bench_benders_enum: small two-stage models drawn from a seed, solved by
// Benders decomposition under each strategy and checked against their optimum
// found by enumerating the first-stage integer columns, each assignment's
// second stage solved as an LP by the simplex (presolve off).  A case has 2
// to 4 first-stage integer columns (binaries or domains of 2 to 4 values), 0
// to 2 rows over them alone, and one or two second-stage blocks of 3 to 5
// continuous columns with 3 or 4 rows each over the block's columns and some
// first-stage ones (a smaller block would join the master).  Some blocks have no point for some assignments (the
// search needs feasibility cuts), some cases let a second-stage column with a
// negative cost run to infinity (the model is unbounded), and some cases have
// no feasible assignment at all.  The annotation "vrnBendersPartition" puts
// the integer columns in the master and block k in subproblem k.  Per setting
// the run prints the counts of cases found optimal, found infeasible or
// unbounded, refused (2002: the decomposition was left without
// subproblems) and wrong, with a line for each wrong one (the status against
// the enumeration, an objective off the optimum by more than 1e-6 relative,
// a best bound past it, a point that fails a bound, integrality or a row),
// and exits non-zero when any is wrong.
//
// Usage: bench_benders_enum [--count N] [--from S] [--only SETTING] [--verbose] [--dump]
// (defaults: 200 cases from seed 1, every setting; --dump writes each case to
// benders-SEED.lp and its annotation to benders-SEED.ann in the current folder.)
#include "enum_support.h"

namespace {

using venum::Model;
using venum::Rng;

struct Case {
  Model m;
  int ny = 0;
  std::vector<long long> part;  // per column: 0 master, k >= 1 subproblem k
};

Case make_case(uint64_t seed) {
  Rng r{seed * 2654435761ULL + 555};
  Case c;
  Model &m = c.m;
  const int ny = r.draw(2, 4), blocks = r.draw(1, 2);
  c.ny = ny;
  m.objsen = r.draw(0, 3) == 0 ? -1 : 1;
  const bool unbounded = r.draw(0, 9) == 0;
  for (int j = 0; j < ny; ++j) {
    venum::add_int_column(&m, r, -1, 3, 1, 6);
    c.part.push_back(0);
  }
  std::vector<std::pair<int, int>> block_cols;  // first column and count of each block
  for (int b = 0; b < blocks; ++b) {
    // Blocks of at least 3 columns and 3 rows: smaller ones join the master.
    const int nx = r.draw(3, 5), first = static_cast<int>(m.obj.size());
    for (int j = 0; j < nx; ++j) {
      m.lb.push_back(0);
      m.ub.push_back(r.draw(0, 3) == 0 ? VRN_INFBOUND : r.draw(2, 10));
      m.ctype += 'C';
      // Costs that keep the second stage bounded, in the direction of the
      // objective, unless the case is one of the unbounded ones.
      m.obj.push_back(m.objsen * r.draw(1, 9) / 2.0);
      c.part.push_back(b + 1);
    }
    block_cols.push_back({first, nx});
  }
  const int n = static_cast<int>(m.obj.size());
  if (unbounded) {
    // A column of a block with no upper bound and a cost that pays to raise it.
    const int j = block_cols[0].first;
    m.ub[j] = VRN_INFBOUND;
    m.obj[j] = -m.objsen * 1.5;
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
      for (int j = bc.first; j < bc.first + bc.second; ++j)
        if (r.draw(0, 3)) row[j] = r.draw(1, 4) * (r.draw(0, 4) ? 1 : -1);
      const int s = r.draw(0, 9);
      add_row(row, s < 6 ? 'G' : s < 9 ? 'L' : 'E', r.draw(-4, 10));
    }
  }
  return c;
}

// The enumerated answer: 1 optimal (in *best), 0 infeasible, 2 unbounded,
// -1 undecided.
int enumerate(const Case &c, double *best) {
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
    if (!venum::load(env, lp, lp_model, false, &a)) {
      undecided = true;
    } else {
      const int rc = VRNlpopt(env, lp);
      const int stat = VRNgetstat(env, lp);
      if (rc) {
        undecided = true;
      } else if (stat == VRN_STAT_OPTIMAL) {
        double z = 0;
        VRNgetobjval(env, lp, &z);
        if (verdict != 1 || m.objsen * z < m.objsen * *best) *best = z;
        verdict = 1;
      } else if (stat == VRN_STAT_UNBOUNDED) {
        unbounded = true;
      } else if (stat == VRN_STAT_INForUNBD) {
        // Told apart with a zero objective: feasible means unbounded.
        std::vector<double> zero(m.cols(), 0.0);
        std::vector<int> idx(m.cols());
        for (int j = 0; j < m.cols(); ++j) idx[j] = j;
        VRNchgobj(env, lp, m.cols(), idx.data(), zero.data());
        if (VRNlpopt(env, lp) || VRNgetstat(env, lp) != VRN_STAT_OPTIMAL) {
          if (VRNgetstat(env, lp) != VRN_STAT_INFEASIBLE) undecided = true;
        } else {
          unbounded = true;
        }
      } else if (stat != VRN_STAT_INFEASIBLE) {
        undecided = true;
      }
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

struct BendersSetting {
  const char *name;
  int strategy;
  bool annotate;
  bool via_mipopt;  // VRNmipopt with the strategy instead of VRNbendersopt
  int threads;
  int preind = 1;   // VRN_PARAM_PREIND
};

std::vector<BendersSetting> settings() {
  return {{"user", 1, true, false, 1},        {"user-mipopt", 1, true, true, 1}, {"auto-annotated", 0, true, false, 1},
          {"workers", 2, true, false, 1},     {"full", 3, false, false, 1},      {"user-threads-4", 1, true, false, 4},
          {"user-presolve-off", 1, true, false, 1, 0}, {"full-presolve-off", 3, false, false, 1, 0},
          {"monolithic", -1, false, true, 1}};
}

std::string judge(VRNENVptr env, VRNLPptr lp, const Case &c, int verdict, double optimum) {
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

}  // namespace

int main(int argc, char **argv) {
  venum::Options o;
  if (!venum::parse(argc, argv, "bench_benders_enum", "dump", &o)) return 2;
  const std::vector<BendersSetting> all = settings();
  std::vector<venum::Tally> tally(all.size());
  int undecided = 0;
  for (uint64_t seed = o.from; seed < o.from + static_cast<uint64_t>(o.count); ++seed) {
    const Case c = make_case(seed);
    double optimum = 0;
    const int verdict = enumerate(c, &optimum);
    if (verdict < 0) {
      ++undecided;
      continue;
    }
    for (size_t s = 0; s < all.size(); ++s) {
      const BendersSetting &bs = all[s];
      if (!o.only.empty() && o.only != bs.name) continue;
      const auto setup = [&](VRNENVptr env) {
        VRNsetintparam(env, VRN_PARAM_BENDERSSTRATEGY, bs.strategy);
        VRNsetintparam(env, VRN_PARAM_THREADS, bs.threads);
        VRNsetintparam(env, VRN_PARAM_PREIND, bs.preind);
      };
      venum::SolveSteps steps{setup, [&](VRNENVptr env, VRNLPptr lp) { return load(env, lp, c, bs.annotate); },
                              nullptr, bs.via_mipopt ? VRNmipopt : VRNbendersopt,
                              [&](VRNENVptr env, VRNLPptr lp) { return judge(env, lp, c, verdict, optimum); }};
      if (o.dump)
        steps.dump = [&](VRNENVptr env, VRNLPptr lp) {
          VRNwriteprob(env, lp, ("benders-" + std::to_string(seed) + ".lp").c_str(), nullptr);
          if (bs.annotate) VRNwriteannotations(env, lp, ("benders-" + std::to_string(seed) + ".ann").c_str());
        };
      std::string why = venum::solve_case("benders", "", steps);
      // A decomposition left without subproblems (presolve emptied a block,
      // or a block is too small to stand alone) is refused (2002): no answer
      // is given, so none is wrong.
      if (why == "returned 2002") why = "REFUSED (2002)";
      venum::count(&tally[s], why, verdict == 1, seed, bs.name, o.verbose);
    }
  }
  const int wrong = venum::print_tallies(all, tally, o.only);
  std::printf("cases %d (undecided %d), wrong answers %d (\"infeasible\" counts infeasible and unbounded cases)\n",
              o.count, undecided, wrong);
  return wrong ? 1 : 0;
}
