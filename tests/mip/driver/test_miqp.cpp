// Convex MIQPs by branch and cut: generated problems whose optimum the test
// finds by enumerating the integer points (each fixed QP solved and
// KKT-checked), solved by VRNmipopt with presolve and strong branching on and
// off; the incumbent judged on the original problem; repeated runs and thread
// counts giving the same search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "miqp_fixture.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using miqpfix::MiqpCase;
using miqpfix::MiqpOptions;

constexpr int kMiqpType = 7;     // problem type of a mixed-integer QP
constexpr int kMipOptimal = 101;  // MIP status: optimal within the gaps
constexpr int kNotPsd = 5002;     // error: Q is not positive semi-definite

struct Outcome {
  int call = 0;
  int status = 0;
  double objval = 0, bound = 0, ticks = 0;
  long long nodes = 0;
  std::vector<double> x;
};

struct Settings {
  int preind = 0;
  int varsel = 0;  // VRN_PARAM_VARSEL: 3 strong branching
  int threads = 1;
  int qtolinind = -1;  // VRN_PARAM_QTOLININD: 0 keeps binary products in Q
};

Outcome solve(const MiqpCase &mc, const Settings &s) {
  Outcome r;
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, s.threads);
  VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);  // deterministic
  VRNsetintparam(env, VRN_PARAM_PREIND, s.preind);
  VRNsetintparam(env, VRN_PARAM_VARSEL, s.varsel);
  VRNsetintparam(env, VRN_PARAM_QTOLININD, s.qtolinind);
  VRNsetdblparam(env, VRN_PARAM_EPGAP, 1e-9);
  VRNsetdblparam(env, VRN_PARAM_EPAGAP, 1e-9);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, mc.qp.name.c_str());
  EXPECT_EQ(miqpfix::load(env, lp, mc), 0);
  EXPECT_EQ(VRNgetprobtype(env, lp), kMiqpType);
  double before = 0;
  VRNgetdettime(env, &before);
  r.call = VRNmipopt(env, lp);
  r.status = VRNgetstat(env, lp);
  VRNgetobjval(env, lp, &r.objval);
  VRNgetbestobjval(env, lp, &r.bound);
  VRNgetdettime(env, &r.ticks);
  r.ticks -= before;
  r.nodes = VRNgetnodecnt(env, lp);
  r.x.assign(mc.qp.n, 0.0);
  if (VRNgetx(env, lp, r.x.data(), 0, mc.qp.n - 1)) r.x.clear();
  VRNfreeprob(env, &lp);
  return r;
}

std::vector<MiqpCase> cases() {
  std::vector<MiqpCase> t;
  auto add = [&](const char *name, MiqpOptions o) {
    o.name = name;
    t.push_back(miqpfix::generate(o));
  };
  MiqpOptions o;
  o.seed = 31;
  add("binaries", o);
  o = MiqpOptions();
  o.seed = 32;
  o.binaries = 3;
  o.integers = 3;
  o.pure_rows = 3;
  add("integers", o);
  o = MiqpOptions();
  o.seed = 33;
  o.objsen = -1;
  add("maximise", o);
  o = MiqpOptions();
  o.seed = 34;
  o.binaries = 8;
  o.integers = 0;
  o.continuous = 3;
  o.mixed_rows = 4;
  add("eight-binaries", o);
  // Q over the continuous columns only: the presolve's integer reductions run
  // on the integer columns beside Q.
  o = MiqpOptions();
  o.seed = 35;
  o.binaries = 8;
  o.integers = 1;
  o.continuous = 3;
  o.pure_rows = 3;
  o.mixed_rows = 4;
  o.q_on_integers = false;
  add("linear integers", o);
  o.seed = 36;
  o.objsen = -1;
  add("linear integers, maximise", o);
  return t;
}

}  // namespace

// The generator's promise that every integer point passing the pure rows has
// a feasible completion is what lets the enumeration trust the QP simplex's
// infeasible verdicts: none occurs, and some points are cut off by the pure
// rows, so that the rows matter.
TEST(Miqp, GeneratedCasesHaveAnEnumeratedOptimum) {
  for (const MiqpCase &mc : cases()) {
    SCOPED_TRACE(mc.qp.name);
    const miqpfix::Enumerated e = miqpfix::enumerate(mc);
    EXPECT_TRUE(e.found);
    int box = 1;
    for (int j = 0; j < mc.qp.n; ++j)
      if (mc.ctype[j] != 'C') box *= static_cast<int>(mc.qp.ub[j] - mc.qp.lb[j] + 1);
    EXPECT_LT(e.points, box);
    EXPECT_GT(e.points, 0);
  }
}

// VRNmipopt reaches the enumerated optimum with presolve and strong branching
// on and off, presolve with and without the binary products linearized; the
// incumbent is integral, feasible in the original and optimal
// in its continuous part, and the bound does not pass it.
TEST(Miqp, SolvesGeneratedCasesToTheEnumeratedOptimum) {
  const Settings table[] = {{0, 0, 1}, {0, 3, 1}, {1, 0, 1}, {1, 3, 1}, {1, 0, 1, 0}, {1, 3, 1, 0}};
  for (const MiqpCase &mc : cases()) {
    SCOPED_TRACE(mc.qp.name);
    const miqpfix::Enumerated e = miqpfix::enumerate(mc);
    ASSERT_TRUE(e.found);
    for (const Settings &s : table) {
      SCOPED_TRACE("preind " + std::to_string(s.preind) + " varsel " + std::to_string(s.varsel) + " qtolinind " +
                   std::to_string(s.qtolinind));
      const Outcome r = solve(mc, s);
      ASSERT_EQ(r.call, 0);
      EXPECT_EQ(r.status, kMipOptimal);
      EXPECT_NEAR(r.objval, e.z, 1e-6 * (1 + std::fabs(e.z)));
      ASSERT_FALSE(r.x.empty());
      miqpfix::expect_valid_incumbent(mc, r.x, r.objval);
      EXPECT_LE(mc.qp.objsen * (r.bound - e.z), 1e-6 * (1 + std::fabs(e.z)));
    }
  }
}

// The search repeats, presolve on and off: the same nodes, ticks and
// incumbent on a second run and at 1, 2 and 4 threads.
TEST(Miqp, RepeatedRunsAndThreadCountsGiveTheSameSearch) {
  const std::vector<MiqpCase> all = cases();
  for (const MiqpCase &mc : {all[3], all[4]})
  for (int preind : {0, 1})
  for (int varsel : {0, 3}) {
    SCOPED_TRACE(mc.qp.name + " preind " + std::to_string(preind) + " varsel " + std::to_string(varsel));
    const Outcome first = solve(mc, {preind, varsel, 1});
    ASSERT_EQ(first.call, 0);
    for (int threads : {1, 2, 4}) {
      const Outcome r = solve(mc, {preind, varsel, threads});
      EXPECT_EQ(r.status, first.status) << threads;
      EXPECT_EQ(r.nodes, first.nodes) << threads;
      EXPECT_EQ(r.ticks, first.ticks) << threads;
      EXPECT_EQ(r.x, first.x) << threads;
    }
  }
}

namespace {

// A small MIQP over binaries b0..b3 and a continuous y: the rows
// b0 + b1 + b2 + b3 >= 2 and y - b0 >= -1.5 (y in [-2, 2]), the objective
// c'x + ½ x'Qx with the given Q entries (both triangles), in the sense objsen.
struct SmallCase {
  std::vector<double> obj;
  std::vector<std::vector<double>> q;  // dense, 5 x 5
  int objsen = 1;
  std::string ctype = "BBBBC";
};

VRNLPptr load_small(VRNENVptr env, const SmallCase &c) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "small");
  const int n = 5;
  const double lb[] = {0, 0, 0, 0, -2}, ub[] = {1, 1, 1, 1, 2};
  const int beg[] = {0, 2, 3, 4, 5}, cnt[] = {2, 1, 1, 1, 1}, ind[] = {0, 1, 0, 0, 0, 1};
  const double val[] = {1, -1, 1, 1, 1, 1};
  const double rhs[] = {2, -1.5};
  EXPECT_EQ(VRNcopylp(env, lp, n, 2, c.objsen, c.obj.data(), rhs, "GG", beg, cnt, ind, val, lb, ub, nullptr), 0);
  std::vector<int> qb, qc, qi;
  std::vector<double> qv;
  for (int j = 0; j < n; ++j) {
    qb.push_back(static_cast<int>(qi.size()));
    for (int i = 0; i < n; ++i)
      if (c.q[i][j] != 0) {
        qi.push_back(i);
        qv.push_back(c.q[i][j]);
      }
    qc.push_back(static_cast<int>(qi.size()) - qb.back());
  }
  // One unused entry past the counts: an empty Q still passes arrays.
  qi.push_back(0);
  qv.push_back(0);
  EXPECT_EQ(VRNcopyquad(env, lp, qb.data(), qc.data(), qi.data(), qv.data()), 0);
  EXPECT_EQ(VRNcopyctype(env, lp, c.ctype.c_str()), 0);
  return lp;
}

double small_objective(const SmallCase &c, const double *x) {
  double z = 0;
  for (int j = 0; j < 5; ++j) {
    z += c.obj[j] * x[j];
    for (int i = 0; i < 5; ++i) z += 0.5 * x[i] * c.q[i][j] * x[j];
  }
  return z;
}

// The optimum over the 0/1 points of b with y at its best value: y enters
// only through linear terms and its diagonal, so the test scans y on a fine
// grid inside its bounds and the row (exact for the cases below, whose y
// terms are linear).
double small_optimum(const SmallCase &c) {
  double best = c.objsen > 0 ? 1e300 : -1e300;
  for (int mask = 0; mask < 16; ++mask) {
    double x[5];
    int ones = 0;
    for (int j = 0; j < 4; ++j) ones += (x[j] = (mask >> j) & 1);
    if (ones < 2) continue;
    for (double y : {std::max(-2.0, x[0] - 1.5), 2.0}) {
      x[4] = y;
      const double z = small_objective(c, x);
      if (c.objsen * z < c.objsen * best) best = z;
    }
  }
  return best;
}

// The small convexity cases: an indefinite Q whose indefinite part is over
// binaries (b0 b1 with a product weight far above their diagonals, and the
// product b2 b3), the same maximised with Q negated, and one whose extra y²
// term of a continuous column has the wrong sign, so no repair applies.
struct ConvexityCases {
  SmallCase indefinite, maximise, continuous;
  ConvexityCases() {
    indefinite.obj = {1, -2, 0.5, -1, 0.3};
    indefinite.q.assign(5, std::vector<double>(5, 0.0));
    indefinite.q[0][0] = -2;
    indefinite.q[1][1] = 1;
    indefinite.q[0][1] = indefinite.q[1][0] = 3;
    indefinite.q[2][3] = indefinite.q[3][2] = -4;
    maximise = indefinite;
    maximise.objsen = -1;
    for (auto &row : maximise.q)
      for (double &v : row) v = -v;
    continuous = indefinite;
    continuous.q[4][4] = -1;
  }
};

struct ConvexityRow {
  const char *name;
  const SmallCase *c;
  int makepsd;
  int qtolinind;  // kLeaveDefault: the parameter is not set
  int call;       // VRNmipopt's status
  bool repaired;  // the repair message
};
constexpr int kLeaveDefault = -100;

// Runs each row with presolve at `preind`: the call's status, the repair
// message, 5002 on a refusal; otherwise the optimum over the 0/1 points
// reached and the reported objective the original objective of the incumbent.
void check_convexity(int preind, const ConvexityRow *rows, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    const ConvexityRow &r = rows[k];
    SCOPED_TRACE(r.name);
    vtest::ApiEnv api;
    vtest::TextCapture results;
    VRNCHANNELptr res = nullptr;
    ASSERT_EQ(VRNgetchannels(api.env, &res, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(VRNaddfuncdest(api.env, res, &results, &vtest::TextCapture::put), 0);
    VRNsetintparam(api.env, VRN_PARAM_PREIND, preind);
    VRNsetintparam(api.env, VRN_PARAM_QPMAKEPSDIND, r.makepsd);
    if (r.qtolinind != kLeaveDefault) VRNsetintparam(api.env, VRN_PARAM_QTOLININD, r.qtolinind);
    VRNsetdblparam(api.env, VRN_PARAM_EPGAP, 1e-9);
    VRNLPptr lp = load_small(api.env, *r.c);
    const int call = VRNmipopt(api.env, lp);
    EXPECT_EQ(std::abs(call), r.call);
    // A repair is the search's: the user's Q and linear objective stay.
    double obj[5];
    ASSERT_EQ(VRNgetobj(api.env, lp, obj, 0, 4), 0);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(obj[i], r.c->obj[i]) << "objective of column " << i;
      for (int j = 0; j < 5; ++j) {
        double v = 0;
        ASSERT_EQ(VRNgetqpcoef(api.env, lp, i, j, &v), 0);
        EXPECT_EQ(v, r.c->q[i][j]) << "Q entry (" << i << ", " << j << ")";
      }
    }
    EXPECT_EQ(results.text.find("Repairing indefinite Q in the objective.\n") != std::string::npos, r.repaired)
        << results.text;
    if (r.call) {
      EXPECT_NE(api.take().find("5002"), std::string::npos);
    } else {
      EXPECT_EQ(VRNgetstat(api.env, lp), kMipOptimal);
      double z = 0, x[5];
      ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
      ASSERT_EQ(VRNgetx(api.env, lp, x, 0, 4), 0);
      const double best = small_optimum(*r.c);
      EXPECT_NEAR(z, best, 1e-6 * (1 + std::fabs(best)));
      EXPECT_NEAR(small_objective(*r.c, x), z, 1e-6 * (1 + std::fabs(z)));
    }
    VRNfreeprob(api.env, &lp);
  }
}

}  // namespace

// Convexity of a MIQP searched without presolve: an indefinite Q over
// binaries is repaired under VRN_PARAM_QPMAKEPSDIND (the message printed,
// the optimum over the 0/1 points reached, the objective of the incumbent
// the original one), refused with 5002 without the repair, and refused when
// the indefinite part involves a continuous column that can move.
TEST(Miqp, ConvexityOfTheObjectiveWithoutPresolve) {
  const ConvexityCases k;
  const ConvexityRow table[] = {{"binary repaired", &k.indefinite, 1, kLeaveDefault, 0, true},
                                {"binary repaired, maximise", &k.maximise, 1, kLeaveDefault, 0, true},
                                {"binary not repaired", &k.indefinite, 0, kLeaveDefault, kNotPsd, false},
                                {"continuous column", &k.continuous, 1, kLeaveDefault, kNotPsd, false}};
  check_convexity(0, table, std::size(table));
}

// Convexity of a MIQP searched presolved: the binary products linearized
// (VRN_PARAM_QTOLININD) leave no indefinite term; kept in Q they are
// repaired under VRN_PARAM_QPMAKEPSDIND (the message printed) or refused
// with 5002; an indefinite term of a continuous column is refused.
TEST(Miqp, ConvexityOfTheObjectiveWithPresolve) {
  const ConvexityCases k;
  const ConvexityRow table[] = {{"products linearized", &k.indefinite, 0, 1, 0, false},
                                {"products linearized, maximise", &k.maximise, 1, -1, 0, false},
                                {"products repaired", &k.indefinite, 1, 0, 0, true},
                                {"products repaired, maximise", &k.maximise, 1, 0, 0, true},
                                {"products neither", &k.indefinite, 0, 0, kNotPsd, false},
                                {"continuous column", &k.continuous, 1, -1, kNotPsd, false}};
  check_convexity(1, table, std::size(table));
}

// The node QPs of a search are solved unpresolved, presolve on or off: the
// profiling callback sees node solves (2, 3) and no presolve (4) after the
// first of them (the root's MIP presolve comes before).  A presolved node QP
// would lose the basis that carries over from node to node.
TEST(Miqp, NodeQpsAreSolvedUnpresolved) {
  struct Phases {
    std::vector<int> seen;
    static void record(VRNCENVptr, int code, void *h) { static_cast<Phases *>(h)->seen.push_back(code); }
  };
  const MiqpCase mc = cases()[0];
  vtest::ApiEnv api;
  VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(api.env, VRN_PARAM_THREADS, 1);
  Phases phases;
  ASSERT_EQ(VRNsetprofcallbackfunc(api.env, &Phases::record, &phases), 0);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "unpresolved");
  ASSERT_EQ(miqpfix::load(api.env, lp, mc), 0);
  ASSERT_EQ(VRNmipopt(api.env, lp), 0);
  EXPECT_EQ(VRNgetstat(api.env, lp), kMipOptimal);
  EXPECT_NE(std::count(phases.seen.begin(), phases.seen.end(), 2), 0);
  const auto first_solve = std::find_if(phases.seen.begin(), phases.seen.end(), [](int c) { return c == 2 || c == 3; });
  EXPECT_EQ(std::count(first_solve, phases.seen.end(), 4), 0);
  VRNfreeprob(api.env, &lp);
}

// A MIQP whose Q holds no term is a MILP: it solves, presolve on and off, to
// the optimum over the 0/1 points, whether the empty Q came with the data
// (VRNcopyquad without entries), from the type (VRNchgprobtype of a MILP) or
// from presolve (a Q of binary squares only, moved into the linear cost).
// The search must not hand its node solver a quadratic problem without Q.
TEST(Miqp, EmptyQSolvesAsItsLinearProblem) {
  SmallCase linear;
  linear.obj = {1, -2, 0.5, -1, 0.3};
  linear.q.assign(5, std::vector<double>(5, 0.0));
  SmallCase squares = linear;
  squares.q[0][0] = 3;
  squares.q[2][2] = -1;
  SmallCase maximise = squares;
  maximise.objsen = -1;
  enum class Make { CopyEmpty, ChangeType, Squares };
  struct Row {
    const char *name;
    const SmallCase *c;
    Make make;
  };
  const Row table[] = {{"empty copy", &linear, Make::CopyEmpty},
                       {"type changed", &linear, Make::ChangeType},
                       {"binary squares", &squares, Make::Squares},
                       {"binary squares, maximise", &maximise, Make::Squares}};
  for (const Row &r : table)
  for (int preind : {0, 1})
  for (int threads : {1, 2}) {
    SCOPED_TRACE(std::string(r.name) + " preind " + std::to_string(preind) + " threads " + std::to_string(threads));
    vtest::ApiEnv api;
    VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetintparam(api.env, VRN_PARAM_PREIND, preind);
    VRNsetintparam(api.env, VRN_PARAM_THREADS, threads);
    VRNsetdblparam(api.env, VRN_PARAM_EPGAP, 1e-9);
    VRNLPptr lp = nullptr;
    if (r.make == Make::ChangeType) {
      int st = 0;
      lp = VRNcreateprob(api.env, &st, "milp");
      const double lb[] = {0, 0, 0, 0, -2}, ub[] = {1, 1, 1, 1, 2};
      const int beg[] = {0, 2, 3, 4, 5}, cnt[] = {2, 1, 1, 1, 1}, ind[] = {0, 1, 0, 0, 0, 1};
      const double val[] = {1, -1, 1, 1, 1, 1};
      const double rhs[] = {2, -1.5};
      ASSERT_EQ(VRNcopylp(api.env, lp, 5, 2, r.c->objsen, r.c->obj.data(), rhs, "GG", beg, cnt, ind, val, lb, ub,
                          nullptr),
                0);
      ASSERT_EQ(VRNcopyctype(api.env, lp, r.c->ctype.c_str()), 0);
      ASSERT_EQ(VRNchgprobtype(api.env, lp, kMiqpType), 0);
    } else {
      lp = load_small(api.env, *r.c);
    }
    ASSERT_EQ(VRNgetprobtype(api.env, lp), kMiqpType);
    const int call = VRNmipopt(api.env, lp);
    EXPECT_EQ(call, 0);
    if (call) {
      VRNfreeprob(api.env, &lp);
      continue;
    }
    EXPECT_EQ(VRNgetstat(api.env, lp), kMipOptimal);
    double z = 0, bound = 0, x[5];
    ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
    ASSERT_EQ(VRNgetbestobjval(api.env, lp, &bound), 0);
    ASSERT_EQ(VRNgetx(api.env, lp, x, 0, 4), 0);
    const double best = small_optimum(*r.c);
    EXPECT_NEAR(z, best, 1e-6 * (1 + std::fabs(best)));
    EXPECT_NEAR(small_objective(*r.c, x), z, 1e-6 * (1 + std::fabs(z)));
    EXPECT_LE(r.c->objsen * (bound - best), 1e-6 * (1 + std::fabs(best)));
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(x[j], std::round(x[j]), 1e-9);
    EXPECT_GE(x[0] + x[1] + x[2] + x[3], 2 - 1e-9);
    EXPECT_GE(x[4] - x[0], -1.5 - 1e-9);
    VRNfreeprob(api.env, &lp);
  }
}

namespace {
// Pairs (b0, b1), (b2, b3), ... of binaries with the rows b_2k + b_2k+1 <= 1
// and b_2k - b_2k+1 <= 0 (pure rows): b_2k = 1 would need b_2k+1 both 1 and
// 0, so probing fixes b_2k at 0; no single row shows it.
void add_probing_pairs(MiqpCase *mc, int pairs) {
  miqpfix::QpCase &c = mc->qp;
  for (int k = 0; k < pairs; ++k) {
    const int a = 2 * k, b = 2 * k + 1;
    for (int s : {1, -1}) {
      const int i = c.m++;
      c.a[a].emplace_back(i, 1.0);
      c.a[b].emplace_back(i, static_cast<double>(s));
      c.rhs.push_back(s > 0 ? 1.0 : 0.0);
      c.rng.push_back(0);
      c.sense += 'L';
      mc->pure_rows.push_back(i);
    }
  }
}
}  // namespace

// A repeated presolve of a MIQP: generated convex MIQPs with probing pairs
// on half of their binaries, which the presolve leaves while Q holds them and
// the root's probing fixes, so that the search presolves again
// (VRN_PARAM_REPEATPRESOLVE on; "Repeating presolve." in the log); then the
// objective of the newest presolved problem is checked again before its
// search.  Maximisation, binary products kept in Q, and a negative square of
// a binary that the repair (VRN_PARAM_QPMAKEPSDIND) makes convex are among
// the cases; the enumerated optimum is reached at 1 and 2 threads, the incumbent
// holds on the original problem (its original objective) and the bound does
// not pass the optimum.
TEST(Miqp, RepeatedPresolveReachesTheEnumeratedOptimum) {
  struct Row {
    const char *name;
    uint64_t seed;
    int objsen;
    int qtolinind;
    double indefinite;  // taken from the square of the last binary
  };
  const Row table[] = {{"products linearized", 51, 1, -1, 0},
                       {"products kept", 53, 1, 0, 0},
                       {"maximise", 56, -1, -1, 0},
                       {"indefinite binary square repaired", 57, 1, 0, 9},
                       {"indefinite binary square repaired, maximise", 58, -1, 0, 9}};
  for (const Row &r : table) {
    SCOPED_TRACE(r.name);
    MiqpOptions o;
    o.seed = r.seed;
    o.binaries = 14;
    o.integers = 0;
    // The repair needs every quadratic column binary: no continuous columns.
    o.continuous = r.indefinite != 0 ? 0 : 2;
    o.mixed_rows = r.indefinite != 0 ? 0 : 2;
    o.pure_rows = 3;
    o.objsen = r.objsen;
    o.name = r.name;
    MiqpCase mc = miqpfix::generate(o);
    add_probing_pairs(&mc, 5);
    // The first of each pair would pay to be 1.
    for (int k = 0; k < 5; ++k) mc.qp.obj[2 * k] = -8.0 * r.objsen;
    // The problem loaded carries a negative square on a binary (indefinite,
    // repaired by x² = x); the test's reference has it as the equal linear
    // cost, convex, so that every fixed QP of the enumeration is convex.
    MiqpCase loaded = mc;
    if (r.indefinite != 0) {
      const int a = o.binaries - 1;
      bool found = false;
      for (auto &t : loaded.qp.q[a])
        if (t.first == a) t.second -= r.objsen * r.indefinite, found = true;
      ASSERT_TRUE(found);
      mc.qp.obj[a] -= 0.5 * r.objsen * r.indefinite;
    }
    const miqpfix::Enumerated e = miqpfix::enumerate(mc);
    ASSERT_TRUE(e.found);
    for (int threads : {1, 2}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      vtest::ApiEnv api;
      vtest::TextCapture results;
      VRNCHANNELptr res = nullptr;
      ASSERT_EQ(VRNgetchannels(api.env, &res, nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(VRNaddfuncdest(api.env, res, &results, &vtest::TextCapture::put), 0);
      VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 2);
      VRNsetintparam(api.env, VRN_PARAM_REPEATPRESOLVE, 3);
      VRNsetintparam(api.env, VRN_PARAM_THREADS, threads);
      VRNsetintparam(api.env, VRN_PARAM_PARALLELMODE, 1);
      VRNsetintparam(api.env, VRN_PARAM_QTOLININD, r.qtolinind);
      VRNsetdblparam(api.env, VRN_PARAM_EPGAP, 1e-9);
      VRNsetdblparam(api.env, VRN_PARAM_EPAGAP, 1e-9);
      int st = 0;
      VRNLPptr lp = VRNcreateprob(api.env, &st, r.name);
      ASSERT_EQ(miqpfix::load(api.env, lp, loaded), 0);
      ASSERT_EQ(VRNmipopt(api.env, lp), 0) << api.take() << results.text;
      EXPECT_NE(results.text.find("Repeating presolve.\n"), std::string::npos) << results.text;
      EXPECT_EQ(results.text.find("Repairing indefinite Q in the objective.\n") != std::string::npos,
                r.indefinite != 0);
      EXPECT_EQ(VRNgetstat(api.env, lp), kMipOptimal);
      double z = 0, bound = 0;
      ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
      ASSERT_EQ(VRNgetbestobjval(api.env, lp, &bound), 0);
      EXPECT_NEAR(z, e.z, 1e-6 * (1 + std::fabs(e.z)));
      EXPECT_LE(mc.qp.objsen * (bound - e.z), 1e-6 * (1 + std::fabs(e.z)));
      std::vector<double> x(mc.qp.n);
      ASSERT_EQ(VRNgetx(api.env, lp, x.data(), 0, mc.qp.n - 1), 0);
      miqpfix::expect_valid_incumbent(mc, x, z);
      VRNfreeprob(api.env, &lp);
    }
  }
}

