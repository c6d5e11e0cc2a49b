// Set variables and set constraints as model data: the records the API
// builds, the element states, changing a set variable, the refusals of bad
// indices, counts and pointers, the renumbering after column deletions and
// after set-variable deletions, and copies with the problem.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "problem/problem.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/nameset.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// The tests below give the other kinds as plain numbers: 13 member, 14 card, 15 sum, 16 min, 17
// max, 18 subset, 19 domain, 20 union, 25 neq and 26 neqcst.
constexpr int kSetVar = VRN_CON_SETVAR;

// n integer columns in [0, 10] and one row, with the error channel captured.
struct Prob {
  // The row has coefficient 1 in each column and right-hand side 100, which ten columns at their
  // bound of 10 just reach. Tests pass a smaller n when they need the first column index out of
  // range to be low.
  explicit Prob(int n = 10) : m(1, std::vector<double>(n, 1), std::vector<double>(n, 0), std::vector<double>(n, 10),
                                {std::vector<double>(n, 1)}, "L", {100}) {
    env = m.env;
    lp = m.lp;
    VRNCHANNELptr errors = nullptr;
    VRNgetchannels(env, nullptr, nullptr, &errors, nullptr);
    // The channel keeps the address of err, so a Prob must stay where it was constructed and not
    // be copied or moved.
    VRNaddfuncdest(env, errors, &err, &vtest::TextCapture::put);
  }
  // The casts from API handles to the internal types let a test build data through the public
  // calls and then look at the stored records with the internal functions.
  Environment *E() const { return reinterpret_cast<Environment *>(env); }
  vrnlp *L() const { return reinterpret_cast<vrnlp *>(lp); }
  // Sets are numbered from 0 in the order of these calls. An empty vector gives count 0, and its
  // data pointer may then be null, so this also covers adding a set without elements.
  int set(std::vector<double> u, std::vector<double> req = {}, const char *name = nullptr) {
    return VRNEaddsetvar(env, lp, static_cast<int>(u.size()), u.data(), static_cast<int>(req.size()), req.data(),
                         name);
  }
  // Gives the record inside the problem, not a copy. Fetch it again after a change or a deletion,
  // as the tests do, because the record may have been replaced or renumbered.
  const SetVariable *var(int s) {
    SetVariable *v = nullptr;
    EXPECT_EQ(setvar_fetch(E(), L(), s, &v), 0);
    return v;
  }
  // Nothing checks R against the kind, so the caller must pair them: SetLinkRecord for 13 to 17,
  // SetRelationRecord for 18 and 20, SetValuesRecord for 19 and 26.
  template <class R> const R *record(int kind, int i) {
    void *r = nullptr;
    EXPECT_EQ(gc_get_record(E(), L(), kind, i, &r), 0);
    return static_cast<const R *>(r);
  }
  // The model owns the environment and the problem; env and lp below are plain copies of its
  // handles.
  vtest::DenseModel m;
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  vtest::TextCapture err;
};

std::vector<double> universe_of(const SetVariable *v) { return std::vector<double>(v->universe, v->universe + v->n); }

TEST(SetVariables, RecordAndElementStates) {
  Prob p;
  ASSERT_EQ(p.set({1, 2, 3}, {2}, "S"), 0);
  ASSERT_EQ(p.set({}), 0);
  EXPECT_EQ(VRNEgetnumgconstrs(p.env, p.lp, kSetVar), 2);
  const SetVariable *v = p.var(0);
  EXPECT_EQ(universe_of(v), (std::vector<double>{1, 2, 3}));
  ASSERT_EQ(v->r, 1);
  EXPECT_EQ(v->required[0], 2);
  // Each element starts with column entry 0 and state -1. This holds for the required value 2 as
  // well: being required does not change the state before a solve.
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(v->columns[j], 0);
    EXPECT_EQ(v->states[j], -1);
  }
  // The record is one block, its arrays on 16-byte boundaries.
  for (const void *a : {static_cast<const void *>(v->universe), static_cast<const void *>(v->required),
                        static_cast<const void *>(v->columns), static_cast<const void *>(v->states)})
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  // The answers follow the order of the query, not of the universe. For {1, 2, 3}, the values 2
  // and 1 are elements still undecided and give -1, while 7 is outside and gives 0. The 5s put in
  // beforehand show that each output is written.
  const int values[] = {2, 7, 1};
  int states[] = {5, 5, 5};
  ASSERT_EQ(VRNEgetsetvarvalues(p.env, p.lp, 0, 3, values, states), 0);
  EXPECT_EQ(states[0], -1);
  EXPECT_EQ(states[1], 0);
  EXPECT_EQ(states[2], -1);
  // The second set has an empty universe, so the value 2 gives 0 here. The same slot held -1 from
  // the call before, so the 0 must come from this one.
  ASSERT_EQ(VRNEgetsetvarvalues(p.env, p.lp, 1, 1, values, states), 0);
  EXPECT_EQ(states[0], 0);
  EXPECT_EQ(std::string(gc_get_name(p.E(), p.L(), kSetVar, 0)), "S");
}

TEST(SetVariables, ChangeKeepsIndexAndName) {
  Prob p;
  ASSERT_EQ(p.set({1}, {}, "a"), 0);
  ASSERT_EQ(p.set({1}, {}, "b"), 0);
  ASSERT_EQ(p.set({1}, {}, "c"), 0);
  const double u[] = {4, 5}, req[] = {5};
  // Clears earlier output, so the text found below was printed by the next call.
  p.err.text.clear();
  // With three sets the valid indices are 0 to 2, so 3 is the first one past the end; -1 is tried
  // below as the other side.
  EXPECT_EQ(VRNEchgsetvar(p.env, p.lp, 3, 2, u, 1, req), VRNERR_INDEX_RANGE);
  EXPECT_NE(p.err.text.find("VRNPgcGetLinGC"), std::string::npos) << p.err.text;
  EXPECT_EQ(VRNEchgsetvar(p.env, p.lp, -1, 2, u, 1, req), VRNERR_INDEX_RANGE);
  // The universe grows from one element to two, so the arrays need more room than the old record
  // had, yet index, name and number of sets must stay the same.
  ASSERT_EQ(VRNEchgsetvar(p.env, p.lp, 1, 2, u, 1, req), 0);
  const SetVariable *v = p.var(1);
  EXPECT_EQ(universe_of(v), (std::vector<double>{4, 5}));
  EXPECT_EQ(v->columns[0], 0);
  EXPECT_EQ(v->states[1], -1);
  EXPECT_EQ(std::string(gc_get_name(p.E(), p.L(), kSetVar, 1)), "b");
  EXPECT_EQ(VRNEgetnumgconstrs(p.env, p.lp, kSetVar), 3);
}

// Bad arguments of every operation: status, and nothing added.
TEST(SetVariables, BadArgumentsAreRefused) {
  // Three columns and one set of two elements make column 3 and set 1 the first bad indices, and 2
  // the one weight count that fits the set.
  Prob p(3);
  ASSERT_EQ(p.set({1, 2}), 0);
  const double w2[] = {1, 2}, w3[] = {1, 2, 3}, d[] = {1};
  const int vals[] = {1};
  int out[1] = {0};
  // The calls are stored as functions and run in the loop below, so a failure can be reported with
  // the case's name.
  struct Case {
    const char *what;
    std::function<int()> call;
    int status;
  };
  // Each case has one bad argument and keeps the others valid, so its status does not depend on
  // the order in which a function makes its checks. The statuses are 1002 for a null environment,
  // 1009 for a null problem, 1003 for a bad count, 1004 for a null array and 1200 for an index out
  // of range.
  const std::vector<Case> cases = {
      {"set negative count", [&] { return VRNEaddsetvar(p.env, p.lp, -1, w2, 0, nullptr, nullptr); }, 1003},
      {"set null universe", [&] { return VRNEaddsetvar(p.env, p.lp, 2, nullptr, 0, nullptr, nullptr); }, 1004},
      {"set null required", [&] { return VRNEaddsetvar(p.env, p.lp, 2, w2, 1, nullptr, nullptr); }, 1004},
      {"set null problem", [&] { return VRNEaddsetvar(p.env, nullptr, 2, w2, 0, nullptr, nullptr); }, 1009},
      {"set null environment", [&] { return VRNEaddsetvar(nullptr, p.lp, 2, w2, 0, nullptr, nullptr); }, 1002},
      {"change negative count", [&] { return VRNEchgsetvar(p.env, p.lp, 0, -2, w2, 0, nullptr); }, 1003},
      {"change null universe", [&] { return VRNEchgsetvar(p.env, p.lp, 0, 2, nullptr, 0, nullptr); }, 1004},
      {"values bad set", [&] { return VRNEgetsetvarvalues(p.env, p.lp, 1, 1, vals, out); }, 1200},
      {"values null output", [&] { return VRNEgetsetvarvalues(p.env, p.lp, 0, 1, vals, nullptr); }, 1004},
      {"values negative count", [&] { return VRNEgetsetvarvalues(p.env, p.lp, 0, -1, vals, out); }, 1003},
      {"member bad set", [&] { return VRNEaddsetvarmember(p.env, p.lp, 0, 1, nullptr, 1.0); }, 1200},
      {"member bad column", [&] { return VRNEaddsetvarmember(p.env, p.lp, 3, 0, nullptr, 1.0); }, 1200},
      {"card negative column", [&] { return VRNEaddsetvarcard(p.env, p.lp, -1, 0, nullptr); }, 1200},
      {"sum too few weights", [&] { return VRNEaddsetvarsum(p.env, p.lp, 0, 0, 1, w2, nullptr); }, 1003},
      {"min too many weights", [&] { return VRNEaddsetvarmin(p.env, p.lp, 0, 0, 3, w3, nullptr); }, 1003},
      {"max negative count", [&] { return VRNEaddsetvarmax(p.env, p.lp, 0, 0, -1, w2, nullptr); }, 1003},
      {"max null weights", [&] { return VRNEaddsetvarmax(p.env, p.lp, 0, 0, 2, nullptr, nullptr); }, 1004},
      {"subset bad second set", [&] { return VRNEaddsetvarsubset(p.env, p.lp, 0, 5, 0, nullptr); }, 1200},
      {"union bad third set", [&] { return VRNEaddsetvarunion(p.env, p.lp, 0, 0, 1, nullptr); }, 1200},
      {"intersection bad first set", [&] { return VRNEaddsetvarintersection(p.env, p.lp, -1, 0, 0, nullptr); },
       1200},
      {"nullintersect bad set", [&] { return VRNEaddsetvarnullintersect(p.env, p.lp, 0, 1, nullptr); }, 1200},
      {"intersect bad set", [&] { return VRNEaddsetvarintersect(p.env, p.lp, 2, 0, nullptr); }, 1200},
      {"eq bad set", [&] { return VRNEaddsetvareq(p.env, p.lp, 0, 1, nullptr); }, 1200},
      {"neq bad set", [&] { return VRNEaddsetvarneq(p.env, p.lp, 1, 0, nullptr); }, 1200},
      {"domain bad set", [&] { return VRNEaddsetvardomain(p.env, p.lp, 1, 1, d, 1, 0, 0, 0, nullptr); }, 1200},
      {"domain null values", [&] { return VRNEaddsetvardomain(p.env, p.lp, 0, 1, nullptr, 1, 0, 0, 0, nullptr); },
       1004},
      {"neqcst negative count", [&] { return VRNEaddsetvarneqcst(p.env, p.lp, 0, -1, d, nullptr); }, 1003},
      {"neqcst bad set", [&] { return VRNEaddsetvarneqcst(p.env, p.lp, 4, 1, d, nullptr); }, 1200},
  };
  for (const Case &c : cases) EXPECT_EQ(c.call(), c.status) << c.what;
  // The one set added at the start and the three columns must be all there is, so a refused call
  // may not leave a partly added constraint behind.
  EXPECT_EQ(gc_total_count(p.E(), p.L()), 1);
  EXPECT_EQ(VRNgetnumcols(p.env, p.lp), 3);
}

// Without any general constraint, changing or reading a set variable is an
// index error.
TEST(SetVariables, NoStoreGivesIndexErrors) {
  Prob p(2);
  const double u[] = {1};
  const int vals[] = {1};
  int out[1];
  // Index 0 would be valid as soon as one set existed. Here no constraint has been added, so both
  // functions must answer with a status and not reach for a record.
  EXPECT_EQ(VRNEchgsetvar(p.env, p.lp, 0, 1, u, 0, nullptr), VRNERR_INDEX_RANGE);
  EXPECT_EQ(VRNEgetsetvarvalues(p.env, p.lp, 0, 1, vals, out), VRNERR_INDEX_RANGE);
}

// Each kind stores what it was given: the column, the set indices, copies of
// the weights and values, the flags.
TEST(SetConstraints, RecordsHoldTheirArguments) {
  Prob p(4);
  ASSERT_EQ(p.set({1, 2, 3}), 0);
  ASSERT_EQ(p.set({3, 4}), 0);
  ASSERT_EQ(p.set({5}), 0);
  std::vector<double> w = {7, 8, 9}, dv = {3, 6};
  // The name comes before the value in this call, while the column and the set come first, so
  // column 3 is linked to set 1.
  ASSERT_EQ(VRNEaddsetvarmember(p.env, p.lp, 3, 1, "m", 4.0), 0);
  ASSERT_EQ(VRNEaddsetvarsum(p.env, p.lp, 2, 0, 3, w.data(), nullptr), 0);
  ASSERT_EQ(VRNEaddsetvarsubset(p.env, p.lp, 0, 1, 1, nullptr), 0);
  ASSERT_EQ(VRNEaddsetvarunion(p.env, p.lp, 2, 0, 1, nullptr), 0);
  ASSERT_EQ(VRNEaddsetvardomain(p.env, p.lp, 1, 2, dv.data(), 1, 0, 1, 1, nullptr), 0);
  w[0] = dv[0] = -1;  // the records keep copies
  // The column is kept as a list with a count, here 1, which lets a deletion empty it while the
  // constraint stays.
  const auto *member = p.record<SetLinkRecord>(13, 0);
  ASSERT_EQ(member->column.count, 1);
  EXPECT_EQ(member->column.columns[0], 3);
  EXPECT_EQ(member->set, 1);
  EXPECT_EQ(member->value, 4.0);
  const auto *sum = p.record<SetLinkRecord>(15, 0);
  EXPECT_EQ(std::vector<double>(sum->weights, sum->weights + sum->m), (std::vector<double>{7, 8, 9}));
  // The third field depends on the kind: for a subset it holds the last number passed, for the
  // union below it is the index of the third set.
  const auto *subset = p.record<SetRelationRecord>(18, 0);
  EXPECT_EQ(subset->a, 0);
  EXPECT_EQ(subset->b, 1);
  EXPECT_EQ(subset->c, 1);
  const auto *un = p.record<SetRelationRecord>(20, 0);
  EXPECT_EQ(un->a, 2);
  EXPECT_EQ(un->c, 1);
  const auto *dom = p.record<SetValuesRecord>(19, 0);
  EXPECT_EQ(std::vector<double>(dom->values, dom->values + dom->c), (std::vector<double>{3, 6}));
  // Packs the four flags into one number, so a single check covers them all: subset, disjoint and
  // strict give 1 + 4 + 8 = 13, and a superset flag would add 2.
  EXPECT_EQ(dom->subset + 2 * dom->superset + 4 * dom->disjoint + 8 * dom->strict, 1 + 4 + 8);
  // The columns of kinds 13 to 17 count as uses of the store.
  EXPECT_EQ(gc_column_use_count(p.L(), 3), 1);
  // Column 2 counts once, for the sum. The union also has a 2, but that is a set index and not a
  // use of a column; the same goes for the 0 in the subset, so column 0 has no use.
  EXPECT_EQ(gc_column_use_count(p.L(), 2), 1);
  EXPECT_EQ(gc_column_use_count(p.L(), 0), 0);
  EXPECT_EQ(std::string(gc_get_name(p.E(), p.L(), 13, 0)), "m");
}

// Deleting columns renumbers the columns of the link kinds; a constraint whose
// column went keeps an empty list.
TEST(SetConstraints, ColumnDeletionRenumbers) {
  Prob p(10);
  ASSERT_EQ(p.set({1, 2}), 0);
  const double w[] = {1, 1};
  ASSERT_EQ(VRNEaddsetvarcard(p.env, p.lp, 2, 0, nullptr), 0);
  ASSERT_EQ(VRNEaddsetvarmember(p.env, p.lp, 5, 0, nullptr, 1.0), 0);
  ASSERT_EQ(VRNEaddsetvarmax(p.env, p.lp, 9, 0, 2, w, nullptr), 0);
  // Columns 3 to 5 go, and the three links cover the possible cases: column 2 lies before the
  // range and stays, 5 is inside it and disappears, 9 lies behind it and becomes 9 - 3 = 6.
  ASSERT_EQ(VRNdelcols(p.env, p.lp, 3, 5), 0);
  const auto col = [&](int kind) {
    const auto *r = p.record<SetLinkRecord>(kind, 0);
    return r->column.count == 1 ? r->column.columns[0] : -1;
  };
  EXPECT_EQ(col(14), 2);
  EXPECT_EQ(col(13), -1);
  EXPECT_EQ(col(17), 6);
  // The use counts must move with the renumbering: the max constraint now counts for column 6, and
  // its old index 9 has none.
  EXPECT_EQ(gc_column_use_count(p.L(), 6), 1);
  EXPECT_EQ(gc_column_use_count(p.L(), 9), 0);
}

// Deleting set variables renumbers the set indices of the set constraints;
// a reference to a deleted one becomes -1.
TEST(SetConstraints, SetDeletionRenumbersSetIndices) {
  Prob p(3);
  for (int s = 0; s < 4; ++s) ASSERT_EQ(p.set({1, 2}), 0);
  ASSERT_EQ(VRNEaddsetvarcard(p.env, p.lp, 0, 3, nullptr), 0);
  // The union refers to sets 0, 1 and 3, so deleting set 1 tests an index below, equal to and
  // above the deleted one in a single record: they become 0, -1 and 2.
  ASSERT_EQ(VRNEaddsetvarunion(p.env, p.lp, 0, 1, 3, nullptr), 0);
  ASSERT_EQ(VRNEaddsetvarneqcst(p.env, p.lp, 2, 0, nullptr, nullptr), 0);
  ASSERT_EQ(VRNEdelgconstrs(p.env, p.lp, kSetVar, 1, 1), 0);
  EXPECT_EQ(p.record<SetLinkRecord>(14, 0)->set, 2);
  const auto *un = p.record<SetRelationRecord>(20, 0);
  EXPECT_EQ(un->a, 0);
  EXPECT_EQ(un->b, -1);
  EXPECT_EQ(un->c, 2);
  EXPECT_EQ(p.record<SetValuesRecord>(26, 0)->set, 1);
  // Flagged deletion: sets 0 and 2 of the three left go.
  int flags[] = {1, 0, 1};
  // The flags go by the current numbering, where the old sets 0, 2 and 3 are 0, 1 and 2. Dropping
  // 0 and 2 leaves the middle one, which becomes 0. The card constraint loses its set 2, the union
  // its first set, and the neqcst constraint follows its set from 1 to 0.
  ASSERT_EQ(gc_delete_flagged(p.E(), p.L(), kSetVar, flags), 0);
  EXPECT_EQ(p.record<SetLinkRecord>(14, 0)->set, -1);
  EXPECT_EQ(p.record<SetRelationRecord>(20, 0)->a, -1);
  EXPECT_EQ(p.record<SetValuesRecord>(26, 0)->set, 0);
  EXPECT_EQ(VRNEgetnumgconstrs(p.env, p.lp, kSetVar), 1);
}

// A cloned problem holds copies of the records, element columns reset.
TEST(SetConstraints, CopiesGoWithTheProblem) {
  Prob p(3);
  ASSERT_EQ(p.set({1, 2, 3}, {3}, "S"), 0);
  const double w[] = {1, 2, 3};
  ASSERT_EQ(VRNEaddsetvarmin(p.env, p.lp, 1, 0, 3, w, "lo"), 0);
  // Naming the same set twice is accepted: adding the constraint stores the indices and does not
  // judge whether it can be satisfied.
  ASSERT_EQ(VRNEaddsetvarneq(p.env, p.lp, 0, 0, nullptr), 0);
  int st = -1;
  VRNLPptr clone = VRNcloneprob(p.env, p.lp, &st);
  ASSERT_EQ(st, 0);
  vrnlp *c = reinterpret_cast<vrnlp *>(clone);
  SetVariable *v = nullptr;
  ASSERT_EQ(setvar_fetch(p.E(), c, 0, &v), 0);
  // The clone must have a record of its own at a different address; with a shared one, changing or
  // freeing either problem would affect the other.
  EXPECT_NE(v, p.var(0));
  EXPECT_EQ(universe_of(v), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(v->required[0], 3);
  void *r = nullptr;
  ASSERT_EQ(gc_get_record(p.E(), c, 16, 0, &r), 0);
  const auto *mn = static_cast<const SetLinkRecord *>(r);
  EXPECT_EQ(std::vector<double>(mn->weights, mn->weights + mn->m), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(mn->column.columns[0], 1);
  EXPECT_EQ(std::string(gc_get_name(p.E(), c, 16, 0)), "lo");
  EXPECT_EQ(gc_get_num_gconstrs(p.E(), c, 25), 1);
  // The clone's use counts must match its records: the min constraint uses column 1, and the neq
  // constraint, which holds set indices, adds none.
  EXPECT_EQ(gc_column_use_count(c, 1), 1);
  // The clone does not belong to p's model, so it is freed here while the environment still
  // exists.
  VRNfreeprob(p.env, &clone);
}

}  // namespace
