// A search that a limit stopped is taken up by the next optimization of the
// unchanged problem also where the search runs on a reformulated copy (an
// indicator, a semi-continuous column, a maximum, a quadratic equality the
// aggregation eliminates a column through): the second run goes on from the
// stopped tree (no second root, node numbers and the node count go on, the
// two runs together count the nodes of one uninterrupted run), as it does on
// the same model written with a big-M row and searched directly, and ends at
// the optimum the test enumerates, with an incumbent and pool solutions that
// hold on the model.  A change of the problem between the two runs gives a
// fresh search of the changed model, which ends at its own enumerated optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "mip/records/object.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr int kOptimal = 101, kSolLimit = 104, kNodeLimitFeasible = 105, kNodeLimitInfeasible = 106;
constexpr long long kNoLimit = 9223372036800000000LL;

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A knapsack over twelve binaries x0..x11 (maximise sum c x subject to
// sum a x <= 103, 100 for the
// semi-continuous column) with one more structure on top:
//   Plain:           the row x1 + x2 + 2 x0 <= 2 (x0 = 1 forces x1 = x2 = 0);
//   Indicator:       the same as the indicator x0 = 1 => x1 + x2 <= 0;
//   SemiContinuous:  s in {0} u [2, 5], weight 3 and value 3.5 in the knapsack;
//   Maximum:         integers u, v in [0, 3] of weights 7.3, 9.1 and values 8, 10,
//                    y = max(u, v) of value -1;
//   Aggregation:     integers p, q in [-2, 3] of weights 2, 3, a free w of
//                    value 3 with w + p^2 + q^2 = 1 (the search eliminates w).
enum class Kind { Plain, Indicator, SemiContinuous, Maximum, Aggregation };

constexpr int kBinaries = 12;
const double kWeight[kBinaries] = {12, 15, 17, 19, 23, 26, 29, 31, 34, 37, 41, 43};
const double kValue[kBinaries] = {13, 17, 18, 21, 25, 27, 31, 34, 36, 39, 44, 45};
constexpr double kCapacity = 103;

struct Shape {
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  std::string sense, ctype;
  std::vector<double> rhs;
};

Shape shape_of(Kind k) {
  Shape s;
  s.obj.assign(kValue, kValue + kBinaries);
  s.lb.assign(kBinaries, 0);
  s.ub.assign(kBinaries, 1);
  s.ctype.assign(kBinaries, 'B');
  std::vector<double> knap(kWeight, kWeight + kBinaries);
  auto extra = [&](double obj, double lb, double ub, char type, double weight) {
    s.obj.push_back(obj);
    s.lb.push_back(lb);
    s.ub.push_back(ub);
    s.ctype.push_back(type);
    knap.push_back(weight);
  };
  switch (k) {
    case Kind::Plain:
    case Kind::Indicator: break;
    case Kind::SemiContinuous: extra(3.5, 2, 5, 'S', 3); break;
    case Kind::Maximum:
      extra(8, 0, 3, 'I', 7.3);
      extra(10, 0, 3, 'I', 9.1);
      extra(-1, 0, 10, 'C', 0);
      break;
    case Kind::Aggregation:
      extra(0, -2, 3, 'I', 2);
      extra(0, -2, 3, 'I', 3);
      extra(3, -1e20, 1e20, 'C', 0);
      break;
  }
  s.rows.push_back(knap);
  s.sense = "L";
  // The semi-continuous column fills the room the binaries leave at 103;
  // at 100 the relaxation of the binaries has to be branched on.
  s.rhs.push_back(k == Kind::SemiContinuous ? 100 : kCapacity);
  if (k == Kind::Plain) {
    std::vector<double> bigm(s.obj.size(), 0.0);
    bigm[0] = 2;
    bigm[1] = bigm[2] = 1;
    s.rows.push_back(bigm);
    s.sense += "L";
    s.rhs.push_back(2);
  }
  return s;
}

struct Model : vtest::DenseModel {
  Kind kind;
  Shape shape;
  double capacity;  // the knapsack's right-hand side as the test last set it
  Model(Kind k, int presolve)
      : vtest::DenseModel(-1, shape_of(k).obj, shape_of(k).lb, shape_of(k).ub, shape_of(k).rows, shape_of(k).sense,
                          shape_of(k).rhs, {},
                          {{VRN_PARAM_SCRIND, 0}, {VRN_PARAM_THREADS, 1}, {VRN_PARAM_MIPDISPLAY, 2},
                           {VRN_PARAM_PREIND, presolve}, {VRN_PARAM_HEURFREQ, -1}, {VRN_PARAM_CUTPASS, -1},
                           {VRN_PARAM_FPHEUR, -1}, {VRN_PARAM_RINSHEUR, -1}}),
        kind(k),
        shape(shape_of(k)),
        capacity(shape.rhs[0]) {
    EXPECT_EQ(VRNsetlongparam(env, VRN_PARAM_MIPINTERVAL, 1), 0);
    EXPECT_EQ(VRNcopyctype(env, lp, shape.ctype.c_str()), 0);
    if (k == Kind::Indicator) {
      const int ind[] = {1, 2};
      const double val[] = {1, 1};
      EXPECT_EQ(VRNaddindconstr(env, lp, 0, 0, 2, 0.0, 'L', ind, val, nullptr), 0);
    } else if (k == Kind::Maximum) {
      const VRNDIM beg[] = {0, 1};
      const int ind[] = {kBinaries, kBinaries + 1};
      const double val[] = {1, 1};
      EXPECT_EQ(VRNEaddmaxexpr(env, lp, kBinaries + 2, 2, 2, beg, -1e20, ind, val, nullptr), 0);
    } else if (k == Kind::Aggregation) {
      const int lin[] = {kBinaries + 2}, qrow[] = {kBinaries, kBinaries + 1}, qcol[] = {kBinaries, kBinaries + 1};
      const double linval[] = {1}, qval[] = {1, 1};
      EXPECT_EQ(VRNaddqconstr(env, lp, 1, 2, 1.0, 'E', lin, linval, qrow, qcol, qval, nullptr), 0);
    }
  }
  int cols() const { return static_cast<int>(shape.obj.size()); }
  double objective(const double *x) const {
    double z = 0;
    for (int j = 0; j < cols(); ++j) z += shape.obj[j] * x[j];
    return z;
  }
  // The point holds on the model as the test wrote it.
  bool holds(const double *x) const {
    const double t = 1e-6;
    for (int j = 0; j < cols(); ++j) {
      const char type = shape.ctype[j];
      if (type == 'S') {
        if (std::fabs(x[j]) > t && (x[j] < shape.lb[j] - t || x[j] > shape.ub[j] + t)) return false;
        continue;
      }
      if (x[j] < shape.lb[j] - t || x[j] > shape.ub[j] + t) return false;
      if (type != 'C' && std::fabs(x[j] - std::round(x[j])) > t) return false;
    }
    double knap = 0;
    for (int j = 0; j < cols(); ++j) knap += shape.rows[0][j] * x[j];
    if (knap > capacity + t) return false;
    switch (kind) {
      case Kind::Plain:
      case Kind::Indicator: return x[0] < 0.5 || x[1] + x[2] <= t;
      case Kind::SemiContinuous: return true;
      case Kind::Maximum: return std::fabs(x[kBinaries + 2] - std::max(x[kBinaries], x[kBinaries + 1])) <= t;
      case Kind::Aggregation: return std::fabs(x[kBinaries + 2] + x[kBinaries] * x[kBinaries] + x[kBinaries + 1] * x[kBinaries + 1] - 1) <= t;
    }
    return false;
  }
  // The optimum by enumeration of the binaries and the other integer columns
  // (the semi-continuous column takes the most the knapsack leaves it, or 0
  // where that falls in its gap; y and w their defined values).
  double best() const {
    double z = -1e30;
    std::vector<double> x(cols(), 0.0);
    const int e = kBinaries;
    for (int mask = 0; mask < (1 << kBinaries); ++mask) {
      for (int j = 0; j < kBinaries; ++j) x[j] = (mask >> j) & 1;
      auto consider = [&] {
        if (holds(x.data())) z = std::max(z, objective(x.data()));
      };
      if (kind == Kind::SemiContinuous) {
        double used = 0;
        for (int j = 0; j < kBinaries; ++j) used += kWeight[j] * x[j];
        const double room = std::min(5.0, (capacity - used) / 3);
        x[e] = room >= 2 ? room : 0.0;
        consider();
      } else if (kind == Kind::Maximum) {
        for (int u = 0; u <= 3; ++u)
          for (int v = 0; v <= 3; ++v) {
            x[e] = u, x[e + 1] = v, x[e + 2] = std::max(u, v);
            consider();
          }
      } else if (kind == Kind::Aggregation) {
        for (int p = -2; p <= 3; ++p)
          for (int q = -2; q <= 3; ++q) {
            x[e] = p, x[e + 1] = q, x[e + 2] = 1.0 - p * p - q * q;
            consider();
          }
      } else {
        consider();
      }
    }
    return z;
  }
};

// The node numbers of the node log's lines, in order ("     3     5 ..." and
// the incumbent lines "*     4     4 ...").
std::vector<long long> logged_nodes(const std::string &log) {
  std::vector<long long> nodes;
  std::istringstream in(log);
  std::string line;
  bool table = false;
  while (std::getline(in, line)) {
    if (has(line, "Node  Left")) {
      table = true;
      continue;
    }
    const size_t k = line.find_first_not_of(" *");
    if (table && k != std::string::npos && k > 0 && std::isdigit(static_cast<unsigned char>(line[k])))
      nodes.push_back(std::strtoll(line.c_str() + k, nullptr, 10));
  }
  return nodes;
}

struct RunResult {
  int status = -1, stat = 0;
  long long nodes = -1;
  double objective = 0;
  std::vector<double> x;
  std::string log;
};

RunResult optimize(Model &m) {
  RunResult r;
  m.out.text.clear();
  r.status = VRNmipopt(m.env, m.lp);
  r.stat = VRNgetstat(m.env, m.lp);
  r.nodes = VRNSgetnodecnt(m.env, m.lp);
  r.x.assign(m.cols(), 0.0);
  if (VRNgetx(m.env, m.lp, r.x.data(), 0, m.cols() - 1) != 0) r.x.clear();
  VRNgetobjval(m.env, m.lp, &r.objective);
  r.log = m.out.text;
  return r;
}

// The run ended at the enumerated optimum with an incumbent that holds on the
// model, a bound no better than the optimum, and pool solutions that hold.
void expect_optimal(Model &m, const RunResult &r) {
  const double best = m.best();
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.stat, kOptimal) << r.log;
  ASSERT_EQ(static_cast<int>(r.x.size()), m.cols());
  EXPECT_TRUE(m.holds(r.x.data()));
  EXPECT_NEAR(m.objective(r.x.data()), best, 1e-6);
  EXPECT_NEAR(r.objective, best, 1e-6);
  double bound = 0;
  ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
  EXPECT_GE(bound, best - 1e-6);
  const int pool = VRNgetsolnpoolnumsolns(m.env, m.lp);
  EXPECT_GE(pool, 1);
  for (int k = 0; k < pool; ++k) {
    std::vector<double> y(m.cols());
    ASSERT_EQ(VRNgetsolnpoolx(m.env, m.lp, k, y.data(), 0, m.cols() - 1), 0);
    EXPECT_TRUE(m.holds(y.data())) << "pool solution " << k;
    EXPECT_LE(m.objective(y.data()), best + 1e-6);
    for (int l = 0; l < k; ++l) {
      std::vector<double> w(m.cols());
      ASSERT_EQ(VRNgetsolnpoolx(m.env, m.lp, l, w.data(), 0, m.cols() - 1), 0);
      EXPECT_NE(w, y) << "pool solutions " << l << " and " << k << " are the same";
    }
  }
}

const struct {
  const char *name;
  Kind kind;
} kKinds[] = {{"plain", Kind::Plain},
              {"indicator", Kind::Indicator},
              {"semi-continuous", Kind::SemiContinuous},
              {"maximum", Kind::Maximum},
              {"aggregation", Kind::Aggregation}};

// How the first run is stopped: at two nodes, or at its first solution.
enum class Stop { Nodes, Solutions };

void set_stop(Model &m, Stop stop, bool on) {
  if (stop == Stop::Nodes) {
    ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_NODELIM, on ? 2 : kNoLimit), 0);
  } else {
    ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_INTSOLLIM, on ? 1 : kNoLimit), 0);
  }
}

}  // namespace

// A limit stops the first run inside the tree; the second run, the limit
// lifted, takes the tree up: no second root, the node count goes on from the
// stop, and the two runs process exactly the nodes of one uninterrupted run
// (nothing in the model or the settings differs).  The plain model, searched
// directly, shows the rule; the reformulated kinds follow it.
TEST(ReformulatedResume, StoppedSearchIsTakenUpByTheNextRun) {
  for (const auto &c : kKinds)
    for (const int presolve : {0, 1})
      for (const Stop stop : {Stop::Nodes, Stop::Solutions}) {
        SCOPED_TRACE(std::string(c.name) + ", presolve " + std::to_string(presolve) +
                     (stop == Stop::Nodes ? ", node limit" : ", solution limit"));
        Model whole(c.kind, presolve);
        const RunResult once = optimize(whole);
        ASSERT_NO_FATAL_FAILURE(expect_optimal(whole, once));
        // A model that the root alone solves leaves no tree to take up.
        ASSERT_GT(once.nodes, 3) << once.log;

        Model m(c.kind, presolve);
        ASSERT_NO_FATAL_FAILURE(set_stop(m, stop, true));
        const RunResult first = optimize(m);
        ASSERT_EQ(first.status, 0) << first.log;
        if (stop == Stop::Nodes) {
          ASSERT_TRUE(first.stat == kNodeLimitFeasible || first.stat == kNodeLimitInfeasible) << first.log;
          EXPECT_EQ(first.nodes, 2);
        } else {
          ASSERT_EQ(first.stat, kSolLimit) << first.log;
          EXPECT_TRUE(m.holds(first.x.data()));
        }
        if (first.stat != kNodeLimitInfeasible) {
          EXPECT_TRUE(m.holds(first.x.data()));
        }
        ASSERT_LT(first.nodes, once.nodes);
        EXPECT_TRUE(has(first.log, "Root relaxation solution time")) << first.log;

        // The reformulated copy waits on the problem for the next run only
        // while the search is unfinished.
        vrnlp *rec = reinterpret_cast<vrnlp *>(m.lp);
        ASSERT_TRUE(rec->mip && rec->mip->mip_object);
        EXPECT_EQ(rec->mip->mip_object->search_copy != nullptr, c.kind != Kind::Plain);

        ASSERT_NO_FATAL_FAILURE(set_stop(m, stop, false));
        const RunResult second = optimize(m);
        ASSERT_NO_FATAL_FAILURE(expect_optimal(m, second));
        ASSERT_TRUE(rec->mip && rec->mip->mip_object);
        EXPECT_EQ(rec->mip->mip_object->search_copy, nullptr);
        EXPECT_FALSE(has(second.log, "Root relaxation solution time")) << second.log;
        const std::vector<long long> lines = logged_nodes(second.log);
        ASSERT_FALSE(lines.empty()) << second.log;
        EXPECT_GE(lines.front(), first.nodes) << second.log;
        EXPECT_GT(second.nodes, first.nodes);
        EXPECT_EQ(second.nodes, once.nodes) << once.log;
      }
}

// A change of the problem between the runs (the knapsack's capacity lowered
// to 75) drops the stopped search: the second run searches the changed model
// from a new root and ends at the changed model's own optimum; a third run
// of the unchanged problem after it keeps that answer.
TEST(ReformulatedResume, ProblemChangeGivesAFreshSearch) {
  for (const auto &c : kKinds)
    for (const int presolve : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + ", presolve " + std::to_string(presolve));
      Model m(c.kind, presolve);
      ASSERT_NO_FATAL_FAILURE(set_stop(m, Stop::Nodes, true));
      const RunResult first = optimize(m);
      ASSERT_EQ(first.status, 0);
      ASSERT_TRUE(first.stat == kNodeLimitFeasible || first.stat == kNodeLimitInfeasible) << first.log;
      ASSERT_NO_FATAL_FAILURE(set_stop(m, Stop::Nodes, false));
      const int row = 0;
      m.capacity = 75;
      ASSERT_EQ(VRNchgrhs(m.env, m.lp, 1, &row, &m.capacity), 0);
      const RunResult second = optimize(m);
      ASSERT_NO_FATAL_FAILURE(expect_optimal(m, second));
      EXPECT_TRUE(has(second.log, "Root relaxation solution time")) << second.log;
      const RunResult third = optimize(m);
      ASSERT_NO_FATAL_FAILURE(expect_optimal(m, third));
      EXPECT_EQ(third.nodes, second.nodes);
    }
}

// The copy a stopped search keeps goes with the problem: closing the
// environment with the problem still open frees each once (the sanitizer
// build sees a second free or a leak), as does freeing the problem first.
TEST(ReformulatedResume, KeptCopyGoesWithTheProblemOrTheEnvironment) {
  for (const auto &c : kKinds)
    for (const bool close_first : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (close_first ? ", environment closed first" : ", problem freed first"));
      Model m(c.kind, 1);
      ASSERT_NO_FATAL_FAILURE(set_stop(m, Stop::Nodes, true));
      const RunResult first = optimize(m);
      ASSERT_EQ(first.status, 0);
      ASSERT_TRUE(first.stat == kNodeLimitFeasible || first.stat == kNodeLimitInfeasible) << first.log;
      if (close_first) {
        EXPECT_EQ(VRNcloseVIRNO(&m.env), 0);
        m.lp = nullptr;
      } else {
        EXPECT_EQ(VRNfreeprob(m.env, &m.lp), 0);
      }
    }
}
