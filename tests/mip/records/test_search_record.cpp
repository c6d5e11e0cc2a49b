// The search record built from the MIP parameters: the branching rule, the
// emphasis defaults, the RINS frequency, the presolve of node relaxations and
// the trials' iteration limit set once the root is processed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "problem/mip_data/holder.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

struct Params {
  std::vector<std::pair<int, int>> ints;
  std::vector<std::pair<int, double>> dbls;
};

// Ten columns, `integers` of them integer.
struct Record {
  vtest::DenseModel model;
  MipSearchRecord *s = nullptr;
  Record(const Params &p, int integers = 2)
      : model(1, std::vector<double>(10, 1.0), std::vector<double>(10, 0.0), std::vector<double>(10, 5.0),
              {std::vector<double>(10, 1.0)}, "L", {20}) {
    std::string types(10, 'C');
    for (int j = 0; j < integers; ++j) types[static_cast<size_t>(j)] = 'I';
    EXPECT_EQ(VRNcopyctype(model.env, model.lp, types.c_str()), 0);
    for (auto [k, v] : p.ints) EXPECT_EQ(VRNsetintparam(model.env, k, v), 0) << k;
    for (auto [k, v] : p.dbls) EXPECT_EQ(VRNsetdblparam(model.env, k, v), 0) << k;
    if (!L(model.lp)->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(E(model.env), L(model.lp)), 0);
    }
    EXPECT_EQ(mip_create_search_record(E(model.env), L(model.lp)), 0);
    s = L(model.lp)->mip->search;
  }
};

TEST(SearchRecord, BranchingRule) {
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
  EXPECT_EQ(Record({{{VRN_PARAM_MIPEMPHASIS, 3}}, {{VRN_PARAM_BTTOL, 0.5}}}).s->backtrack, 0.5);
}

TEST(SearchRecord, RinsFrequency) {
  EXPECT_EQ(Record({{{VRN_PARAM_RINSHEUR, -2}}}).s->rins_frequency, 100);
  EXPECT_EQ(Record({{{VRN_PARAM_RINSHEUR, 0}}}).s->rins_frequency, -1);
  EXPECT_EQ(Record({{{VRN_PARAM_RINSHEUR, 25}}}).s->rins_frequency, 25);
  EXPECT_EQ(Record({{{VRN_PARAM_RINSHEUR, 0}, {VRN_PARAM_MIPEMPHASIS, 4}}}).s->rins_frequency, 100);
}

TEST(SearchRecord, RelaxationPresolveNeedsMoreThanATenth) {
  EXPECT_EQ(Record({}, 1).s->relax_presolve, 0);   // 10 x 1 = 10 columns: not greater
  EXPECT_EQ(Record({}, 2).s->relax_presolve, 1);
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
  EXPECT_NE(L(r.model.lp)->mip->search, nullptr);
  vtest::DenseModel plain(1, {1}, {0}, {1}, {{1}}, "L", {1});
  EXPECT_EQ(mip_create_search_record(E(plain.env), L(plain.lp)), VRNERR_NULL_POINTER);
}

// The trials' iteration limit after the root: rows per column and fractional
// root columns decide it when the user and the emphasis left it at 0.
TEST(SearchRecord, TrialIterationLimitAfterRoot) {
  struct Case {
    int rows;           // rows of a model over 10 columns
    Params params;
    int root_count;     // fractional root columns; -2: no MIP object
    int64_t expected;
  };
  const std::vector<Case> cases = {
      {1, {}, -2, 10},                              // 100 x 1 / 11 = 9 rows-per-column share, raised to 10
      {12, {}, -2, 50},                             // 100 x 12 / 11 = 109, capped at 50
      {12, {}, 0, 50},                              // no fractional root column: the share alone
      {12, {}, 200, 25},                            // 5000 / 200
      {12, {}, 1000, 10},                           // 5000 / 1000 = 5, raised to 10
      {12, {}, 1001, 1},                            // beyond 1000: one-step estimates
      {1, {{{VRN_PARAM_VARSEL, 3}}}, 2000, 50},     // strong branching: 50
      {12, {{{VRN_PARAM_MIPEMPHASIS, 3}}}, 200, 100000},  // the emphasis value is kept
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, root count " << c.root_count);
    vtest::DenseModel model(1, std::vector<double>(10, 1.0), std::vector<double>(10, 0.0),
                            std::vector<double>(10, 5.0),
                            std::vector<std::vector<double>>(static_cast<size_t>(c.rows), std::vector<double>(10, 1.0)),
                            std::string(static_cast<size_t>(c.rows), 'L'), std::vector<double>(static_cast<size_t>(c.rows), 20));
    ASSERT_EQ(VRNcopyctype(model.env, model.lp, "IIIIIIIIII"), 0);
    for (auto [k, v] : c.params.ints) ASSERT_EQ(VRNsetintparam(model.env, k, v), 0) << k;
    if (!L(model.lp)->mip) {
      ASSERT_EQ(mip_reset_problem_mip_data(E(model.env), L(model.lp)), 0);
    }
    ASSERT_EQ(mip_create_search_record(E(model.env), L(model.lp)), 0);
    MipSearchRecord *s = L(model.lp)->mip->search;
    auto mip = std::make_unique<MipObject>();
    mip->root_infeasibility_count = c.root_count;
    mip_search_set_trial_iteration_limit(L(model.lp), c.root_count == -2 ? nullptr : mip.get(), s);
    EXPECT_EQ(s->strong_iteration_limit, c.expected);
  }
  // A limit the user gave stays.
  Record r({});
  ASSERT_EQ(VRNsetlongparam(r.model.env, VRN_PARAM_STRONGITLIM, 7), 0);
  ASSERT_EQ(mip_create_search_record(E(r.model.env), L(r.model.lp)), 0);
  MipSearchRecord *s = L(r.model.lp)->mip->search;
  mip_search_set_trial_iteration_limit(L(r.model.lp), nullptr, s);
  EXPECT_EQ(s->strong_iteration_limit, 7);
}

}  // namespace
