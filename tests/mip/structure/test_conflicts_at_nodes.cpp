// Conflict analysis at infeasible and cut-off nodes: the reduction of a proof
// row to the bound changes that are needed (table of cases), and on small
// generated MIPs, every conclusion checked by the LP itself: for each stored
// clause, each tightened global bound and each proof of infeasibility, the LP
// with the global bounds, the conclusion negated as bounds and (for a cut-off
// node) the objective row at the cutoff is infeasible.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mip/structure/conflicts.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/mip_data/holder.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// The tests set this to -1, after which analysis stores nothing, and to 0, after which it stores
// clauses.
constexpr int kAnalysisLevel = 2140;   // hidden MIP parameter: conflict analysis level

// E and L turn the public handles into the internal structures, so the tests can call internal
// functions on objects made through the public interface.
Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// Builds a MIP together with the structures a search would use, but runs no search, so the
// conflict functions can be called directly on chosen nodes. The mip pointer is borrowed from the
// problem's own data; the graph belongs to this struct.
struct Model : vtest::DenseModel {
  MipObject *mip = nullptr;
  ConflictGraph *graph = nullptr;
  std::string types;
  Model(const std::string &t, const std::vector<double> &obj, const std::vector<double> &lb,
        const std::vector<double> &ub, std::vector<std::vector<double>> rows, std::string sense,
        std::vector<double> rhs)
      : vtest::DenseModel(1, obj, lb, ub, rows, sense, rhs), types(t) {
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);   // node LPs are solved by the simplex itself
    EXPECT_EQ(VRNcopyctype(env, lp, t.c_str()), 0);
    // The bounds are written again after the types, so that those in force are lb and ub whatever
    // the type change did to them. Each call makes two changes to column j, one per side.
    for (int j = 0; j < static_cast<int>(t.size()); ++j) {
      const char which[] = {'L', 'U'};
      const int idx[] = {j, j};
      const double v[] = {lb[static_cast<size_t>(j)], ub[static_cast<size_t>(j)]};
      EXPECT_EQ(VRNchgbds(env, lp, 2, idx, which, v), 0);
    }
    if (!L(lp)->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(E(env), L(lp)), 0);
    }
    // The steps depend on each other: the MIP data must exist before the object is prepared, the
    // object is then read from it, and the search structures are set up on that object. The
    // conflict pool the tests read is there only after the last step.
    EXPECT_EQ(mip_prepare_mip_object(E(env), L(lp), 0, 0, nullptr), 0);
    mip = L(lp)->mip->mip_object;
    EXPECT_EQ(mip_setup_search_structures(E(env), L(lp), mip), 0);
    EXPECT_NE(mip->conflict_record, nullptr);
    EXPECT_EQ(mip_conflict_graph_create(E(env), &graph, static_cast<int>(t.size()), 1, 0), 0);
  }
  // A derived destructor runs before that of its base, so env is still usable when the graph is
  // freed.
  ~Model() { mip_conflict_graph_free(E(env), &graph); }
  int n() const { return static_cast<int>(types.size()); }
  // An LP copy of the model (continuous relaxation) with the given bounds.
  VRNLPptr relaxation(const std::vector<double> &lo, const std::vector<double> &up) {
    int st = 0;
    // The clone belongs to the caller, who has to release it with VRNfreeprob. Bound changes made
    // to it leave the model's global bounds alone.
    VRNLPptr c = VRNcloneprob(env, lp, &st);
    EXPECT_EQ(st, 0);
    // Dropping the integrality lets the tests solve the node with the plain simplex calls.
    EXPECT_EQ(VRNchgprobtype(env, c, LP_PROB_LP), 0);
    for (int j = 0; j < n(); ++j) {
      const char which[] = {'L', 'U'};
      const int idx[] = {j, j};
      const double v[] = {lo[static_cast<size_t>(j)], up[static_cast<size_t>(j)]};
      EXPECT_EQ(VRNchgbds(env, c, 2, idx, which, v), 0);
    }
    return c;
  }
  // Both getters return copies, so a snapshot taken before an analysis can be compared with the
  // bounds after it.
  std::vector<double> global_lower() const { return {mip->lower_bounds, mip->lower_bounds + n()}; }
  std::vector<double> global_upper() const { return {mip->upper_bounds, mip->upper_bounds + n()}; }
  // Cutoff and limit are kept equal. The value 1e75 stands for no cutoff.
  void set_cutoff(double c) {
    IncumbentHolder *h = mip->incumbent;
    h->current->cutoff = c;
    h->current->limit = c;
  }
};

// Hands over a proof row directly, with no LP solve. The row reads sum of coefs[k] * x[cols[k]] >=
// rhs, and it proves a conflict when its largest value under the node bounds stays below rhs. The
// vectors are taken by value because their data is passed on as writable arrays.
int derive(Model &m, VRNLPptr node, double rhs, std::vector<int> cols, std::vector<double> coefs) {
  return mip_conflict_derive_clause(rhs, E(m.env), L(m.lp), L(node), m.mip, m.mip->conflict_record, m.graph,
                                    static_cast<int>(cols.size()), cols.data(), coefs.data(), nullptr);
}

// Columns: x0, x1 binary, x2 integer in [0, 10], x3 continuous in [0, 10].
struct DeriveCase {
  const char *name;
  std::vector<double> node_lo, node_up;
  double rhs;
  std::vector<int> cols;
  std::vector<double> coefs;
  // Expected: global bounds after, and the clauses stored (as "sense:column@value").
  std::vector<double> lo, up;
  // A clause holds when at least one literal does. Sense '1' means the column is 1, '0' that it is
  // 0, 'L' at most the value and 'G' at least the value, so "L:2@5" is x2 <= 5.
  std::vector<std::string> clause;
};

TEST(ConflictDerivation, TableOfProofRows) {
  const std::vector<double> glo{0, 0, 0, 0}, gup{1, 1, 10, 10};
  // First case: x0 + x1 >= 1.5 with both columns at 0 on the node. Relaxing x0 to its global bound
  // 1 gives at most 1, still short of 1.5, so x0 is not needed. Relaxing x1 as well gives 2, so x1
  // = 0 was the reason and x1 = 1 holds globally. In the second case even 2 falls short of 2.5;
  // infeasibility is recorded by crossing the bounds of column 0, lower 1 and upper 0.
  const std::vector<DeriveCase> cases = {
      {"first relaxed, second needed: unit x1 = 1", {0, 0, 0, 0}, {0, 0, 10, 10}, 1.5, {0, 1}, {1, 1},
       {0, 1, 0, 0}, gup, {}},
      {"violated under global bounds: infeasible", {0, 0, 0, 0}, {0, 0, 10, 10}, 2.5, {0, 1}, {1, 1},
       {1, 0, 0, 0}, {0, 1, 10, 10}, {}},
      {"integer upper bound 3 was the reason: x2 >= 4", {0, 0, 0, 0}, {0, 1, 3, 10}, 4.5, {0, 2}, {1, 1},
       {0, 0, 4, 0}, gup, {}},
      {"continuous lower bound 2.5 was the reason: x3 <= 2.5", {0, 0, 0, 2.5}, {1, 1, 10, 10}, -1, {3}, {-1},
       glo, {1, 1, 10, 2.5}, {}},
      {"both needed: a clause", {0, 0, 0, 0}, {0, 0, 10, 10}, 1, {0, 1}, {1, 1}, glo, gup,
       {"1:0@1", "1:1@1"}},
      {"not violated under the node bounds: nothing", {0, 0, 0, 0}, {1, 0, 10, 10}, 1, {0, 1}, {1, 1}, glo, gup,
       {}},
      {"integer lower bound raised to 6: x2 <= 5 with x1 = 1", {0, 0, 6, 0}, {1, 0, 10, 10}, -5.5, {1, 2},
       {1, -1}, glo, gup, {"1:1@1", "L:2@5"}},
      {"infinite node bound in the proof: nothing", {0, 0, 0, 0}, {0, 0, 10, 1e30}, 1, {0, 3}, {1, 1}, glo, gup,
       {}},
  };
  for (const DeriveCase &c : cases) {
    std::vector<double> gu = gup;
    // The case is picked by the word in its name, so renaming it changes the test. The global
    // bound has to be infinite too, or the node would have a looser bound than the model.
    if (std::string(c.name).find("infinite") != std::string::npos) gu[3] = 1e30;
    // A new model for each case keeps clauses and tightened bounds from carrying over. With the
    // finite bounds its row is slack (at most 22 against 100), so the outcome comes from the row
    // given to derive.
    Model m("BBIC", {1, 1, 1, 1}, glo, gu, {{1, 1, 1, 1}}, "L", {100});
    VRNLPptr node = m.relaxation(c.node_lo, c.node_up);
    ASSERT_EQ(derive(m, node, c.rhs, c.cols, c.coefs), 0) << c.name;
    EXPECT_EQ(m.global_lower(), c.lo) << c.name;
    std::vector<double> want_up = c.up;
    // The table lists 10 for x3, while this case runs with 1e30, so the model's own value is taken
    // and the upper bound of x3 is not compared here.
    if (gu[3] > 1e20) want_up[3] = m.global_upper()[3];
    EXPECT_EQ(m.global_upper(), want_up) << c.name;
    const ConflictPool *p = m.mip->conflict_record;
    std::vector<std::string> got;
    for (int k = 0; k < p->nclauses; ++k)
      for (int64_t q = p->clause_begin[k]; q < p->clause_end[k]; ++q) {
        // Without a value array the literals are all on binaries, and the value follows from the
        // sense.
        const double v = p->literal_value ? p->literal_value[q] : (p->literal_sense[q] == '0' ? 0 : 1);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%c:%d@%g", p->literal_sense[q], p->literal_column[q], v);
        got.push_back(buf);
      }
    // The comparison covers the order of the literals as well as their content.
    EXPECT_EQ(got, c.clause) << c.name;
    VRNfreeprob(m.env, &node);
  }
}

// ---- generated MIPs ------------------------------------------------------------------------

struct Conclusion {
  // Negating a clause makes every literal false at once, which is why the negations can be applied
  // together as bounds. A tightened bound is passed as a single literal, and a proof of
  // infeasibility as an empty list.
  std::vector<ClauseLiteral> literals;   // all negated together
  double cutoff;                          // 1e75: none
  std::string what;
};

// Negates the literals as bounds on a relaxation with the global bounds, adds
// the objective row at the cutoff, and solves with the dual simplex.
void expect_infeasible(Model &m, const Conclusion &c, const std::vector<double> &glo, const std::vector<double> &gup,
                       const std::vector<double> &obj) {
  std::vector<double> lo = glo, up = gup;
  for (const ClauseLiteral &l : c.literals) {
    const size_t j = static_cast<size_t>(l.column);
    const bool integral = m.types[j] != 'C';
    switch (l.sense) {
      case '1': up[j] = std::min(up[j], 0.0); break;
      case '0': lo[j] = std::max(lo[j], 1.0); break;
      // An integer column can step past the value: the negation of x >= 4 is x <= 3. For a
      // continuous column the strict x < v cannot be written as a bound, so x <= v is used, which
      // asks slightly more of the conclusion. The min and max keep a global bound that is already
      // tighter.
      case 'G': up[j] = std::min(up[j], integral ? l.value - 1 : l.value); break;
      case 'L': lo[j] = std::max(lo[j], integral ? l.value + 1 : l.value); break;
    }
  }
  // With no point left there is nothing to solve. Returning before the clone is made also leaves
  // nothing to free.
  for (size_t j = 0; j < lo.size(); ++j)
    if (lo[j] > up[j] + 1e-9) return;   // the negation alone is empty
  VRNLPptr check = m.relaxation(lo, up);
  // A conclusion drawn at a cut-off node need only hold for solutions with objective at most the
  // cutoff, so that condition has to be part of the check. For an infeasible node the conclusion
  // must hold without it.
  if (c.cutoff < 1e75) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < m.n(); ++j)
      if (obj[static_cast<size_t>(j)] != 0) {
        ind.push_back(j);
        val.push_back(obj[static_cast<size_t>(j)]);
      }
    const int beg = 0;
    const double rhs = c.cutoff;
    const char sense = 'L';
    ASSERT_EQ(VRNaddrows(m.env, check, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(),
                         val.data(), nullptr, nullptr),
              0);
  }
  ASSERT_EQ(VRNdualopt(m.env, check), 0);
  // Every column has finite bounds in the test that calls this, so the LP cannot be unbounded and
  // the combined status can only mean infeasible.
  const int stat = VRNgetstat(m.env, check);
  EXPECT_TRUE(stat == VRN_STAT_INFEASIBLE || stat == VRN_STAT_INForUNBD) << c.what << ": status " << stat;
  VRNfreeprob(m.env, &check);
}

TEST(ConflictAnalysis, EveryConclusionMakesTheLpInfeasible) {
  // The fixed seed makes the models repeatable, which the minimum counts at the end rely on.
  // Adding or removing a draw changes every model after it.
  std::mt19937 rng(34);
  int clauses = 0, units = 0, cutoff_clauses = 0, scaled = 0;
  for (int trial = 0; trial < 60; ++trial) {
    // The columns are ordered as 6 to 9 binaries, one integer in [0, 4], then two continuous
    // columns in [0, 5].
    const int nb = 6 + static_cast<int>(rng() % 4), nc = 2, ni = 1, n = nb + ni + nc;
    std::string types = std::string(static_cast<size_t>(nb), 'B') + "I" + "CC";
    std::vector<double> lo(static_cast<size_t>(n), 0.0), up(static_cast<size_t>(n), 1.0), obj;
    up[static_cast<size_t>(nb)] = 4;
    up[static_cast<size_t>(nb + 1)] = up[static_cast<size_t>(nb + 2)] = 5;
    std::vector<double> x0;
    for (int j = 0; j < n; ++j) {
      // x0 is a point within the bounds and integral where needed. The rows are built around it,
      // so the starting model has a solution and conflicts come from the node bounds or the
      // cutoff.
      x0.push_back(types[static_cast<size_t>(j)] == 'C' ? (rng() % 50) / 10.0 : std::floor(up[static_cast<size_t>(j)] * (rng() % 100) / 100.0 + 0.5));
      obj.push_back(static_cast<double>(static_cast<int>(rng() % 11) - 3));
    }
    std::vector<std::vector<double>> rows;
    std::string sense;
    std::vector<double> rhs;
    // The limit is drawn again at each test of the condition, so there are at least five rows and
    // at most eight.
    for (int r = 0; r < 5 + static_cast<int>(rng() % 4); ++r) {
      std::vector<double> a(static_cast<size_t>(n), 0.0);
      double act = 0;
      for (int t = 0; t < 4; ++t) {
        const size_t j = rng() % static_cast<unsigned>(n);
        // The conversion to int comes before the subtraction, because an unsigned 1 - 3 would wrap
        // to a huge number. A column drawn twice keeps its last coefficient, so a row has at most
        // four nonzeros.
        a[j] = static_cast<double>(static_cast<int>(rng() % 7) - 3);
      }
      for (int j = 0; j < n; ++j) act += a[static_cast<size_t>(j)] * x0[static_cast<size_t>(j)];
      const bool le = rng() % 2;
      // Rows of very different magnitudes, so that the LP is scaled.
      const double mult = r % 3 == 0 ? 1000.0 : (r % 3 == 1 ? 0.004 : 1.0);
      for (double &v : a) v *= mult;
      sense.push_back(le ? 'L' : 'G');
      // act was summed before the coefficients were scaled, so the right-hand side takes the same
      // factor here. With act 4 and slack 2, a "less or equal" row gets 6 * mult, which x0
      // satisfies.
      rhs.push_back(mult * (le ? act + (rng() % 3) : act - (rng() % 3)));
      rows.push_back(a);
    }
    Model m(types, obj, lo, up, rows, sense, rhs);
    for (int node = 0; node < 12; ++node) {
      // Nodes do not descend from one another: each starts from the current global bounds,
      // including those tightened by earlier nodes of the trial.
      std::vector<double> nlo = m.global_lower(), nup = m.global_upper();
      if (nlo[0] > nup[0]) break;
      for (int t = 0; t < 2 + static_cast<int>(rng() % 4); ++t) {
        const size_t j = rng() % static_cast<unsigned>(n);
        if (types[j] == 'B') {
          (rng() % 2 ? nlo[j] : nup[j]) = rng() % 2 ? 1.0 : 0.0;
          if (nlo[j] > nup[j]) nlo[j] = nup[j];
        } else if (types[j] == 'I') {
          // Integer bounds move by 2 and continuous ones by 2.5, stopping at the opposite bound so
          // the interval is not emptied: raising the lower end of [0, 4] three times gives 2, 4
          // and 4.
          if (rng() % 2) nlo[j] = std::min(nup[j], nlo[j] + 2); else nup[j] = std::max(nlo[j], nup[j] - 2);
        } else {
          if (rng() % 2) nlo[j] = std::min(nup[j], nlo[j] + 2.5); else nup[j] = std::max(nlo[j], nup[j] - 2.5);
        }
      }
      VRNLPptr lp = m.relaxation(nlo, nup);
      ASSERT_EQ(VRNdualopt(m.env, lp), 0);
      scaled += lp_is_scaled(L(lp)) != 0;
      const int stat = VRNgetstat(m.env, lp);
      double cutoff = 1e75;
      if (stat == 1) {
        double z = 0;
        ASSERT_EQ(VRNgetobjval(m.env, lp, &z), 0);
        // The cutoff lies 0.5 to 3.5 below the LP optimum, so the node is feasible but cut off by
        // its objective: z = 7.2 gives 6.7, 5.7, 4.7 or 3.7.
        cutoff = z - 0.5 - (rng() % 4);
        m.set_cutoff(cutoff);
      } else if (stat != VRN_STAT_INFEASIBLE) {
        VRNfreeprob(m.env, &lp);
        continue;
      }
      // The bounds must be read before the analysis. Checked against the tightened bounds, a new
      // lower bound 1 and its negation, upper bound 0, would be empty at once and nothing would be
      // tested.
      const std::vector<double> glo = m.global_lower(), gup = m.global_upper();
      ConflictPool *pool = m.mip->conflict_record;
      // The pool grows over the nodes of a trial; clauses from this index on are the ones this
      // node added.
      const int before = pool->nclauses;
      ASSERT_EQ(mip_conflict_analyze_node(E(m.env), L(m.lp), L(lp), m.mip, nullptr, pool, m.graph), 0);
      // The cutoff belongs to this node alone. Left in place, it could support conclusions at a
      // later infeasible node, whose check adds no objective row.
      m.set_cutoff(1e75);
      const std::string where = "trial " + std::to_string(trial) + " node " + std::to_string(node);
      for (int k = before; k < pool->nclauses; ++k) {
        Conclusion c{{}, cutoff, where + " clause " + std::to_string(k)};
        for (int64_t q = pool->clause_begin[k]; q < pool->clause_end[k]; ++q)
          c.literals.push_back({pool->literal_column[q], pool->literal_sense[q],
                                pool->literal_value ? pool->literal_value[q] : (pool->literal_sense[q] == '0' ? 0 : 1)});
        expect_infeasible(m, c, glo, gup, obj);
        ++clauses;
        cutoff_clauses += cutoff < 1e75;
      }
      const std::vector<double> alo = m.global_lower(), aup = m.global_upper();
      // Crossed bounds on column 0 are the sign of proven infeasibility, not a tightening, so they
      // are checked with no literals at all.
      if (alo[0] > aup[0] && !(glo[0] > gup[0])) {
        expect_infeasible(m, {{}, cutoff, where + " infeasibility"}, glo, gup, obj);
        // The proof may rest on this node's cutoff, which has been withdrawn, so the bounds are
        // put back and the trial goes on.
        m.mip->lower_bounds[0] = glo[0];
        m.mip->upper_bounds[0] = gup[0];
      } else {
        for (int j = 0; j < n; ++j) {
          // A bound tightened by the analysis is a clause with one literal, and its negation is
          // checked in the same way.
          if (alo[static_cast<size_t>(j)] > glo[static_cast<size_t>(j)]) {
            expect_infeasible(m, {{{j, 'G', alo[static_cast<size_t>(j)]}}, cutoff, where + " lower bound"}, glo, gup,
                              obj);
            ++units;
          }
          if (aup[static_cast<size_t>(j)] < gup[static_cast<size_t>(j)]) {
            expect_infeasible(m, {{{j, 'L', aup[static_cast<size_t>(j)]}}, cutoff, where + " upper bound"}, glo, gup,
                              obj);
            ++units;
          }
        }
      }
      VRNfreeprob(m.env, &lp);
    }
  }
  // These minimums keep the test from passing emptily, since a generator that led to no
  // conclusions would fail none of the checks above.
  EXPECT_GT(clauses, 20);
  EXPECT_GT(cutoff_clauses, 5);
  EXPECT_GT(units, 3);
  EXPECT_GT(scaled, 0);   // the unscaling of the proof was exercised
}

// The three blocks share one model, so the clause counts add up: 0 while switched off, 1 once
// switched on, and still 1 after the other two blocks. The one clause arises because the row's
// largest value is 0, and relaxing either column alone would already reach 1, so both are needed.
TEST(ConflictAnalysis, SwitchedOffOrPrimalSolvedGivesNothing) {
  // x0 + x1 >= 1 with both fixed to 0: infeasible.
  Model m("BB", {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, "G", {1});
  {
    VRNLPptr lp = m.relaxation({0, 0}, {0, 0});
    ASSERT_EQ(VRNsetintparam(m.env, kAnalysisLevel, -1), 0);
    ASSERT_EQ(VRNdualopt(m.env, lp), 0);
    ASSERT_EQ(mip_conflict_analyze_node(E(m.env), L(m.lp), L(lp), m.mip, nullptr, m.mip->conflict_record, m.graph),
              0);
    EXPECT_EQ(m.mip->conflict_record->nclauses, 0);
    ASSERT_EQ(VRNsetintparam(m.env, kAnalysisLevel, 0), 0);
    // The same solved LP is analysed a second time, so the parameter alone accounts for the
    // different result. It stays at 0 for the blocks that follow.
    ASSERT_EQ(mip_conflict_analyze_node(E(m.env), L(m.lp), L(lp), m.mip, nullptr, m.mip->conflict_record, m.graph),
              0);
    EXPECT_EQ(m.mip->conflict_record->nclauses, 1);
    VRNfreeprob(m.env, &lp);
  }
  {
    VRNLPptr lp = m.relaxation({0, 0}, {0, 0});
    // The same infeasible node as above, solved by the primal simplex instead of the dual, adds no
    // clause.
    ASSERT_EQ(VRNprimopt(m.env, lp), 0);
    ASSERT_EQ(mip_conflict_analyze_node(E(m.env), L(m.lp), L(lp), m.mip, nullptr, m.mip->conflict_record, m.graph),
              0);
    EXPECT_EQ(m.mip->conflict_record->nclauses, 1);
    VRNfreeprob(m.env, &lp);
  }
  {
    // A proof that leans on a local row gives nothing.
    VRNLPptr lp = m.relaxation({0, 0}, {0, 0});
    ASSERT_EQ(VRNdualopt(m.env, lp), 0);
    // The node and the solution method are those that gave a clause in the first block; only this
    // record, in place of the null pointer, differs.
    ConflictNodeInfo info{0, 1, 0, nullptr};
    ASSERT_EQ(mip_conflict_analyze_node(E(m.env), L(m.lp), L(lp), m.mip, &info, m.mip->conflict_record, m.graph), 0);
    EXPECT_EQ(m.mip->conflict_record->nclauses, 1);
    VRNfreeprob(m.env, &lp);
  }
}

// Whole solves of generated MIPs with presolve off, analysis on and off: the
// optima agree and the incumbent satisfies the rows.  (The search releases its
// conflict pool with its structures; the clauses themselves are checked node by
// node above.)
TEST(ConflictAnalysis, SolvesKeepTheirOptima) {
  std::mt19937 rng(3434);
  for (int trial = 0; trial < 12; ++trial) {
    const int nb = 10, n = nb + 2;
    std::string types = std::string(static_cast<size_t>(nb), 'B') + "IC";
    std::vector<double> lo(static_cast<size_t>(n), 0.0), up(static_cast<size_t>(n), 1.0), obj;
    up[static_cast<size_t>(nb)] = 3;
    up[static_cast<size_t>(nb + 1)] = 4;
    // All objective coefficients are negative and all row coefficients nonnegative, so the
    // objective pulls the columns up against the rows. The conversion to double comes before the
    // minus sign, which would wrap on an unsigned value.
    for (int j = 0; j < n; ++j) obj.push_back(-static_cast<double>(1 + rng() % 9));
    std::vector<std::vector<double>> rows;
    std::string sense;
    std::vector<double> rhs;
    for (int r = 0; r < 6; ++r) {
      std::vector<double> a(static_cast<size_t>(n), 0.0);
      double total = 0;
      for (int j = 0; j < n; ++j)
        if (rng() % 2) {
          a[static_cast<size_t>(j)] = static_cast<double>(1 + rng() % 6);
          total += a[static_cast<size_t>(j)] * up[static_cast<size_t>(j)];
        }
      rows.push_back(a);
      sense.push_back('L');
      // A row total of 30 gives 10.5, about a third of what the columns could reach, so the rows
      // bind. The right-hand side is at least 0.5 even for an empty row, so the origin is feasible
      // in every model.
      rhs.push_back(std::floor(total * 0.35) + 0.5);
    }
    double optimum[2] = {0, 0};
    for (int pass = 0; pass < 2; ++pass) {
      // Each pass builds its own model, so the solve with analysis on (pass 1) inherits nothing
      // from the one with it off (pass 0).
      Model m(types, obj, lo, up, rows, sense, rhs);
      ASSERT_EQ(VRNsetintparam(m.env, kAnalysisLevel, pass == 0 ? -1 : 0), 0);
      ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 0), 0);
      ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
      ASSERT_EQ(VRNgetstat(m.env, m.lp), 101) << "trial " << trial;
      ASSERT_EQ(VRNgetobjval(m.env, m.lp, &optimum[pass]), 0);
      std::vector<double> x(static_cast<size_t>(n));
      ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, n - 1), 0);
      for (size_t r = 0; r < rows.size(); ++r) {
        double act = 0;
        for (int j = 0; j < n; ++j) act += rows[r][static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
        // Rows are checked against the original data in both passes, with a tolerance for the
        // solver's rounding.
        EXPECT_LE(act, rhs[r] + 1e-6) << "trial " << trial << " row " << r;
      }
    }
    EXPECT_NEAR(optimum[0], optimum[1], 1e-6) << "trial " << trial;
  }
}

TEST(ConflictDerivation, PoolPastAMillionLiteralsIsTrimmedLongestFirst) {
  const int n = 20;
  Model m(std::string(n, 'B'), std::vector<double>(n, 1.0), std::vector<double>(n, 0.0),
          std::vector<double>(n, 1.0), {std::vector<double>(n, 1.0)}, "L", {100});
  ConflictPool *pool = m.mip->conflict_record;
  // 499995 clauses of two literals: 999990 literals.
  for (int k = 0; k < 499995; ++k) {
    // Neighbouring columns, wrapping at the end: k = 19 gives columns 19 and 0. Only twenty
    // different clauses occur, so reaching the size depends on repeats being stored.
    const int cols[] = {k % n, (k + 1) % n};
    const char senses[] = {'1', '0'};
    ASSERT_EQ(mip_conflict_pool_add(E(m.env), pool, 2, cols, nullptr, senses, nullptr), 0);
  }
  // Read after the filling, so that only the change made by the derivation is measured.
  const int64_t version = pool->version;
  // Every column at 0 at the node, proof sum x >= 1: all twenty are needed.
  VRNLPptr node = m.relaxation(std::vector<double>(n, 0.0), std::vector<double>(n, 0.0));
  std::vector<int> cols;
  for (int j = 0; j < n; ++j) cols.push_back(j);
  // The new clause has twenty literals and brings the pool to 1000010, just past a million, which
  // sets off the trimming.
  ASSERT_EQ(derive(m, node, 1.0, cols, std::vector<double>(n, 1.0)), 0);
  // The end of the last clause serves as the literal count, which needs at least one clause to be
  // left.
  const int64_t total = pool->clause_end[pool->nclauses - 1];
  EXPECT_LE(total, 500000);
  // The lower limit shows that trimming stops close to 500000 and does not empty the pool.
  EXPECT_GE(total, 499990);
  EXPECT_EQ(pool->version, version + 1);
  // Only clauses of two literals remain, so the twenty-literal one just added was dropped first.
  // ASSERT stops at the first failure instead of reporting up to 250000 of them.
  for (int k = 0; k < pool->nclauses; ++k) ASSERT_EQ(pool->clause_end[k] - pool->clause_begin[k], 2) << k;
  VRNfreeprob(m.env, &node);
}

}  // namespace
