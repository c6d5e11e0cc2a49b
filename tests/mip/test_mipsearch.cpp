// The search record built from the MIP parameters: the branching rule, the
// emphasis defaults, the RINS frequency and the presolve of node relaxations.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "problem/mipload.h"
#include "mip/mipsearch.h"
#include "problem/lprecord.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// The pairs are parameter number and value. Integer and double parameters stay in separate lists
// because each kind has its own setter.
struct Params {
  std::vector<std::pair<int, int>> ints;
  std::vector<std::pair<int, double>> dbls;
};

// Ten columns, `integers` of them integer.
struct Record {
  vtest::DenseModel model;
  MipSearchRecord *s = nullptr;
  // Parameters are set before the record is built, since the tests expect their values to show in
  // it. Checks here are EXPECT, as gtest's ASSERT macros cannot be used in a constructor.
  Record(const Params &p, int integers = 2)
      : model(1, std::vector<double>(10, 1.0), std::vector<double>(10, 0.0), std::vector<double>(10, 5.0),
              {std::vector<double>(10, 1.0)}, "L", {20}) {
    std::string types(10, 'C');
    // With the default of 2 the type string becomes "IICCCCCCCC".
    for (int j = 0; j < integers; ++j) types[static_cast<size_t>(j)] = 'I';
    EXPECT_EQ(VRNcopyctype(model.env, model.lp, types.c_str()), 0);
    for (auto [k, v] : p.ints) EXPECT_EQ(VRNsetintparam(model.env, k, v), 0) << k;
    for (auto [k, v] : p.dbls) EXPECT_EQ(VRNsetdblparam(model.env, k, v), 0) << k;
    // The record hangs off the problem's MIP data, so that must exist before the build and before
    // the read of search below.
    if (!L(model.lp)->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(E(model.env), L(model.lp)), 0);
    }
    EXPECT_EQ(mip_create_search_record(E(model.env), L(model.lp)), 0);
    // Borrowed from the problem, so it is only good while model lives and until the record is
    // built again.
    s = L(model.lp)->mip->search;
  }
};

TEST(SearchRecord, BranchingRule) {
  // The temporary Record lasts to the end of the full expression, so s is still valid when the
  // field is read.
  EXPECT_EQ(Record({}).s->variable_select, 2);
  EXPECT_EQ(Record({{{VRN_PARAM_VARSEL, -1}}}).s->variable_select, -1);
  EXPECT_EQ(Record({{{VRN_PARAM_VARSEL, 3}}}).s->variable_select, 3);
  // Feasibility emphasis turns the automatic choice into rule 4, not a user's 2.
  EXPECT_EQ(Record({{{VRN_PARAM_MIPEMPHASIS, 1}}}).s->variable_select, 4);
  EXPECT_EQ(Record({{{VRN_PARAM_MIPEMPHASIS, 1}, {VRN_PARAM_VARSEL, 2}}}).s->variable_select, 2);
}

TEST(SearchRecord, BacktrackEmphasisDefaults) {
  EXPECT_EQ(Record({}).s->backtrack, 0.9999);
  EXPECT_EQ(Record({{{VRN_PARAM_MIPEMPHASIS, 3}}}).s->backtrack, 0.0);
  EXPECT_EQ(Record({{{VRN_PARAM_MIPEMPHASIS, 1}}}).s->backtrack, 1.0);
  // An explicit tolerance wins over the 0.0 that emphasis 3 gives above.
  EXPECT_EQ(Record({{{VRN_PARAM_MIPEMPHASIS, 3}}, {{VRN_PARAM_BTTOL, 0.5}}}).s->backtrack, 0.5);
}

TEST(SearchRecord, RinsFrequency) {
  EXPECT_EQ(Record({{{VRN_PARAM_RINSHEUR, -2}}}).s->rins_frequency, 100);
  EXPECT_EQ(Record({{{VRN_PARAM_RINSHEUR, 0}}}).s->rins_frequency, -1);
  EXPECT_EQ(Record({{{VRN_PARAM_RINSHEUR, 25}}}).s->rins_frequency, 25);
  // Emphasis 4 turns the 0 into 100, where 0 alone gives -1.
  EXPECT_EQ(Record({{{VRN_PARAM_RINSHEUR, 0}, {VRN_PARAM_MIPEMPHASIS, 4}}}).s->rins_frequency, 100);
}

TEST(SearchRecord, RelaxationPresolveNeedsMoreThanATenth) {
  EXPECT_EQ(Record({}, 1).s->relax_presolve, 0);   // 10 x 1 = 10 columns: not greater
  EXPECT_EQ(Record({}, 2).s->relax_presolve, 1);
  // 10 x 5 = 50 exceeds the 10 columns, yet the parameter at 0 still switches it off.
  EXPECT_EQ(Record({{{VRN_PARAM_RELAXPREIND, 0}}}, 5).s->relax_presolve, 0);
}

TEST(SearchRecord, WorkArraysAndNoHolder) {
  Record r({});
  EXPECT_NE(r.s->fractional_index, nullptr);
  EXPECT_NE(r.s->temp_arrays, nullptr);
  EXPECT_GE(r.s->max_special_count, 2);
  EXPECT_EQ(r.s->word_82, -1);
  // Building it again replaces the record.
  ASSERT_EQ(mip_create_search_record(E(r.model.env), L(r.model.lp)), 0);
  // Read through the problem, because r.s still holds the pointer from before the rebuild.
  EXPECT_NE(L(r.model.lp)->mip->search, nullptr);
  // No column types are copied here, so the build finds no MIP data and must return the error
  // instead of creating it.
  vtest::DenseModel plain(1, {1}, {0}, {1}, {{1}}, "L", {1});
  EXPECT_EQ(mip_create_search_record(E(plain.env), L(plain.lp)), VRNERR_NULL_POINTER);
}

}  // namespace
