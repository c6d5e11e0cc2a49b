// Soundness of the cut families at the known optimal solutions of the shared
// MIPLIB 3 models.  Each row of the table names a family switch and the models
// it runs on; a case solves the root only (node limit 1, one thread, no
// heuristics, presolve off, or primal reductions only with the point crushed)
// with that family at 2 and every other family off
// (the row "all" turns every family on at 2), with the model's known optimal
// solution given as the primal start and hidden parameter 1085 at 2, so that
// every cut entering a cut set and every global bound a separator leaves is
// checked against that point.  It expects no violation, and a root bound
// between the LP relaxation and the optimum of optima.tsv.  A failure names
// the family and the cut types whose cuts cut the point off.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mip/cuts/cuts.h"
#include "mip/pools/cut_pool.h"
#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Every cut-family switch: a case sets its own to 2 and the others to -1.
const int kSwitches[] = {VRN_PARAM_COVERS,       VRN_PARAM_GUBCOVERS, VRN_PARAM_CLIQUES,  VRN_PARAM_IMPLBD,
                         VRN_PARAM_LOCALIMPLBD,  VRN_PARAM_FLOWCOVERS, VRN_PARAM_MIRCUTS, VRN_PARAM_FLOWPATHS,
                         VRN_PARAM_ZEROHALFCUTS, VRN_PARAM_MCFCUTS,   VRN_PARAM_FRACCUTS, VRN_PARAM_DISJCUTS,
                         VRN_PARAM_LANDPCUTS,    VRN_PARAM_BQPCUTS,   VRN_PARAM_RLTCUTS,  2075,
                         2080,                   2081};

struct Family {
  const char *name;                  // the family, as a failure names it
  int param;                         // its switch; 0 for every family at once
  std::vector<const char *> models;  // models with a known solution
  int presolve = 0;                  // 1: primal reductions only, the point crushed into the presolved space
  int with = 0;                      // a second switch at 2, for a family that runs only beside another
  int value = 2;                     // the switch's value (disjunctive root passes need 3)
};

// One line per family.
const Family kFamilies[] = {
    {"MIR", VRN_PARAM_MIRCUTS, {"p0033", "vpm1", "pp08aCUTS", "gesa2_o", "fixnet6", "khb05250", "misc03"}},
    {"flow covers", VRN_PARAM_FLOWCOVERS, {"fixnet6", "set1ch", "khb05250"}},
    {"flow paths", VRN_PARAM_FLOWPATHS, {"fixnet6", "set1ch", "pp08aCUTS"}},
    {"MCF", VRN_PARAM_MCFCUTS, {"fixnet6", "set1ch", "bell5"}},
    // p0033, fixnet6, gesa2_o and gesa3 get row-slack implications from probing, and
    // the row pass cuts from them.
    {"implied bounds", VRN_PARAM_IMPLBD, {"p0033", "fixnet6", "khb05250", "gesa2_o", "bell5", "gesa3"}},
    // GCS runs with the covers and needs the MIR family on.
    {"GCS", VRN_PARAM_COVERS, {"p0282", "vpm1", "misc03", "fixnet6", "enigma"}, 0, VRN_PARAM_MIRCUTS},
    {"objective disjunction", 2081, {"misc03", "fixnet6", "pp08aCUTS", "khb05250", "rgn", "set1ch"}},
    {"cliques", VRN_PARAM_CLIQUES, {"air03", "10teams", "p0282", "p2756", "misc03"}},
    {"zero-half", VRN_PARAM_ZEROHALFCUTS, {"stein27", "p0033", "misc03", "p0282", "10teams"}},
    {"parity links", VRN_PARAM_LANDPCUTS, {"p0033", "stein27", "misc03"}},
    {"Gomory", VRN_PARAM_FRACCUTS, {"p0033", "vpm1", "p0282", "misc03", "fixnet6", "gesa2_o", "bell5", "stein27", "set1ch", "khb05250", "pp08aCUTS", "qnet1_o"}},
    {"lift-and-project", VRN_PARAM_LANDPCUTS, {"p0033", "vpm1", "mas76", "misc03", "fixnet6", "p0282"}},
    {"disjunctive", VRN_PARAM_DISJCUTS, {"p0033", "vpm1", "misc03", "fixnet6", "p0282"}, 0, 0, 3},
    {"covers", VRN_PARAM_COVERS, {"p0033", "p0282", "p2756", "fixnet6", "vpm1"}},
    {"tighten", 2080, {"p0033", "p0282", "p2756", "misc03", "enigma", "air03", "gt2"}},
    {"all", 0,
     {"p0033", "p0282", "vpm1", "stein27", "misc03", "fixnet6", "khb05250", "pp08aCUTS", "gesa2_o", "set1ch", "bell5",
      "blend2", "p2756", "air03", "dsbmip", "gt2", "enigma", "rgn"}},
    {"all, primal presolve", 0, {"p0033", "p0282", "vpm1", "fixnet6", "khb05250", "pp08aCUTS", "gesa2_o", "bell5"}, 1},
};

struct Case {
  const Family *family;
  std::string model;
};

std::vector<Case> cases() {
  std::vector<Case> v;
  for (const Family &f : kFamilies)
    for (const char *m : f.models) v.push_back({&f, m});
  return v;
}

// The cut types whose violation counts differ between two readings.
std::string types_violated(const std::vector<long long> &before) {
  std::string s;
  for (int t = 0; t < CUT_TYPE_COUNT; ++t) {
    const long long d = cut_reference_violation_count(t) - before[static_cast<size_t>(t)];
    if (d > 0) s += std::string(s.empty() ? "" : ", ") + "\"" + cut_type_name(t) + "\" " + std::to_string(d);
  }
  return s;
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.family->name << " " << c.model; }

class CutReference : public ::testing::TestWithParam<Case> {};

TEST_P(CutReference, CutsHoldAtTheKnownOptimum) {
  const Case &c = GetParam();
  const Family &f = *c.family;
  miptest::MiplibModel m(c.model, [&f](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 1);
    VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
    VRNsetintparam(e, VRN_PARAM_PREIND, f.presolve);
    if (f.presolve) VRNsetintparam(e, VRN_PARAM_REDUCE, 1);
    VRNsetintparam(e, VRN_PARAM_SYMMETRY, 0);
    VRNsetlongparam(e, VRN_PARAM_NODELIM, 1);
    VRNsetintparam(e, 1085, 2);
    for (int p : kSwitches) VRNsetintparam(e, p, f.param == 0 ? 2 : p == f.param ? f.value : p == f.with ? 2 : -1);
  });
  ASSERT_EQ(m.read, 0);
  const std::vector<double> x = miptest::known_solution(m.env, m.lp, c.model);
  ASSERT_FALSE(x.empty()) << c.model << ": no known solution";
  ASSERT_TRUE(miptest::at_known_optimum(m.env, m.lp, c.model, x, 1e-6));
  ASSERT_EQ(VRNcopystart(m.env, m.lp, nullptr, nullptr, x.data(), nullptr, nullptr, nullptr), 0);
  std::vector<long long> before(CUT_TYPE_COUNT);
  for (int t = 0; t < CUT_TYPE_COUNT; ++t) before[static_cast<size_t>(t)] = cut_reference_violation_count(t);
  const long long total = cut_reference_violation_total(), checked = cut_reference_checked_total();
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  // Cuts applied were checked on their way in.
  long long applied = 0;
  for (int t = 0; t <= 21; ++t) {
    int k = 0;
    if (VRNgetnumcuts(m.env, m.lp, t, &k) == 0) applied += k;
  }
  std::printf("%s on %s: %lld cuts applied, %lld checked\n", f.name, c.model.c_str(), applied,
              cut_reference_checked_total() - checked);
  if (applied > 0) {
    EXPECT_GE(cut_reference_checked_total() - checked, applied) << "family " << f.name << " on " << c.model;
  }
  EXPECT_EQ(cut_reference_violation_total() - total, 0)
      << "family " << f.name << " on " << c.model << ": cuts of " << types_violated(before)
      << " cut off the known optimum";
  // The root bound between the LP relaxation and the optimum.
  double optimum = 0, relaxation = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
  ASSERT_TRUE(vtest::known_relaxation("miplib3", c.model, &relaxation));
  const double sense = VRNgetobjsen(m.env, m.lp);
  const double tol = 1e-6 * std::max(1.0, std::fabs(optimum));
  double bound = 0;
  ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
  EXPECT_LE(sense * bound, sense * optimum + tol) << "family " << f.name << " on " << c.model;
  EXPECT_GE(sense * bound, sense * relaxation - tol) << "family " << f.name << " on " << c.model;
}

const std::string &row_model(const Case &c) { return c.model; }

std::string case_name(const ::testing::TestParamInfo<Case> &i) {
  std::string n = i.param.family->name;
  for (char &ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n + "_" + i.param.model;
}

// enigma's root takes about seven seconds a family: its rows run by hand.
const std::vector<std::string> kSlow = {"enigma"};

INSTANTIATE_TEST_SUITE_P(Families, CutReference, ::testing::ValuesIn(vtest::quick_rows(cases(), kSlow)), case_name);
INSTANTIATE_TEST_SUITE_P(Long, CutReference, ::testing::ValuesIn(vtest::slow_rows(cases(), kSlow)), case_name);

}  // namespace
