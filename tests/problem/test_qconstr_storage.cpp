// Storage and queries of quadratic constraints: normalisation, names,
// deletion, copies, column deletion, type changes and the query workers,
// through the API and the internal routines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Owns one environment and one problem for the length of a test. The columns have a zero objective
// and bounds of -10 and 10, and the default of 10 columns matters to tests that use indices up to
// 9. The destructor frees the problem before it closes the environment, so clones made in this
// environment have to be freed by the test first.
struct Model {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  explicit Model(int ncols = 10) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    lp = VRNcreateprob(env, &st, "qc");
    std::vector<double> obj(ncols, 0.0), lb(ncols, -10.0), ub(ncols, 10.0);
    EXPECT_EQ(VRNnewcols(env, lp, ncols, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
  }
  ~Model() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  // The API handles are reinterpreted as the internal structures, which lets a test mix API calls
  // with the internal routines and read the stored fields directly.
  Environment *E() const { return reinterpret_cast<Environment *>(env); }
  vrnlp *P() const { return reinterpret_cast<vrnlp *>(lp); }
  // The API wants the three quadratic arrays even for no terms.
  int add(std::vector<int> li, std::vector<double> lv, std::vector<int> qr, std::vector<int> qc,
          std::vector<double> qv, double rhs = 1, char sense = 'L', const char *name = nullptr) {
    // The count has to be read before the padding below. Otherwise the dummy entry would be passed
    // on as a real term (0,0) with coefficient 0, and the appender keeps zero coefficients.
    const int n = static_cast<int>(qr.size());
    qr.push_back(0);
    qc.push_back(0);
    qv.push_back(0);
    return VRNaddqconstr(env, lp, static_cast<int>(li.size()), n, rhs, sense, li.data(), lv.data(), qr.data(),
                         qc.data(), qv.data(), name);
  }
  int count() const { return VRNgetnumqconstrs(env, lp); }
  // Reads the stored constraint without a check, so the set must exist and i must be in range.
  // Tests fetch the pointer again after deletions instead of holding on to an old one.
  const Qconstr *q(int i) const { return P()->qconstrs->items[i]; }
  // A nonzero status becomes "?", so a failed query shows up as a plain mismatch in the caller's
  // comparison.
  std::string name(int i) const {
    char buf[64];
    int surplus = 0;
    return VRNgetqconstrname(env, lp, buf, sizeof buf, &surplus, i) == 0 ? std::string(buf) : std::string("?");
  }
};

// The stored quadratic terms of a constraint as (qrow, qcol, qval) triplets.
struct Term {
  int r, c;
  double v;
  // Exact comparison of doubles is sound here because the coefficients are small whole numbers,
  // whose sums have no rounding error.
  bool operator==(const Term &o) const { return r == o.r && c == o.c && v == o.v; }
};
// Keeps the stored order, so comparing two results checks the order of the terms as well as their
// values.
std::vector<Term> terms(const Qconstr *c) {
  std::vector<Term> t;
  for (int64_t k = 0; k < c->qnz; ++k) t.push_back({c->qrow[k], c->qcol[k], c->qval[k]});
  return t;
}

// Normalisation through the appender: a table of inputs and the stored form.
TEST(QconstrStorage, NormalisationTable) {
  // One input with its symmetric flag, the expected status and, when the status is 0, the expected
  // stored terms in order.
  struct Case {
    const char *what;
    int symmetric;
    std::vector<int> qr, qc;
    std::vector<double> qv;
    int status;
    std::vector<Term> want;
  };
  // Each term is moved to the lower triangle (row >= column) and terms at one position are summed,
  // so (1,3) with 2 and (3,1) with 5 are stored as (3,1) with 7. With the symmetric flag, both
  // halves of an off-diagonal pair must be equal, and a repeated diagonal entry is refused.
  // Sorting goes by column first: (2,0), (5,0), (9,1), (4,4).
  const Case cases[] = {
      {"(1,3)+(3,1) merge", 0, {1, 3}, {3, 1}, {2, 5}, 0, {{3, 1, 7}}},
      {"symmetric pair doubles", 1, {1, 3}, {3, 1}, {2, 2}, 0, {{3, 1, 4}}},
      {"symmetric pair unequal", 1, {1, 3}, {3, 1}, {2, 5}, VRNERR_Q_NOT_SYMMETRIC, {}},
      {"(2,2) twice summed", 0, {2, 2}, {2, 2}, {1, 3}, 0, {{2, 2, 4}}},
      {"(2,2) twice symmetric", 1, {2, 2}, {2, 2}, {1, 3}, VRNERR_Q_NOT_SYMMETRIC, {}},
      {"order by qcol then qrow", 0, {5, 4, 2, 9}, {0, 4, 0, 1}, {1, 2, 3, 4}, 0, {{2, 0, 3}, {5, 0, 1}, {9, 1, 4}, {4, 4, 2}}},
      {"(1,2),(2,1),(2,2) symmetric", 1, {1, 2, 2}, {2, 1, 2}, {5, 5, 3}, 0, {{2, 1, 10}, {2, 2, 3}}},
      {"zero coefficient kept", 0, {3}, {3}, {0}, 0, {{3, 3, 0}}},
  };
  for (const Case &c : cases) {
    Model m;
    QconstrSet *set = nullptr;
    // Starting from a null pointer, the reset hands back an empty set. It is not attached to the
    // problem, so the test has to free it itself.
    ASSERT_EQ(qc_reset_qconstr_set(m.E(), &set), 0);
    int st = qc_append_qconstr(m.E(), set, c.symmetric, 0, static_cast<int64_t>(c.qr.size()), 1, 'L', nullptr,
                               nullptr, c.qr.data(), c.qc.data(), c.qv.data(), nullptr);
    EXPECT_EQ(st, c.status) << c.what;
    if (!st) {
      EXPECT_EQ(terms(set->items[0]), c.want) << c.what;
    } else {
      // A refused constraint must not be counted, not even in part.
      EXPECT_EQ(set->count, 0) << c.what;
    }
    // Takes the address of the pointer so that it can set the caller's variable to null.
    qc_free_qconstr_set(m.E(), &set);
    EXPECT_EQ(set, nullptr);
  }
}

TEST(QconstrStorage, LinearDuplicatesKeepFirstPosition) {
  Model m;
  // Column 4 appears twice, with 1 and 3. The sum 4 stays at the first position and the other
  // columns follow in input order, giving 4, 1, 7. Linear terms are not sorted, unlike the
  // quadratic ones.
  ASSERT_EQ(m.add({4, 1, 4, 7}, {1, 2, 3, 4}, {}, {}, {}), 0);
  const Qconstr *c = m.q(0);
  ASSERT_EQ(c->linnz, 3);
  EXPECT_EQ(c->linind[0], 4);
  EXPECT_EQ(c->linval[0], 4);
  EXPECT_EQ(c->linind[1], 1);
  EXPECT_EQ(c->linind[2], 7);
  EXPECT_EQ(c->factor_dim, -1);
  EXPECT_EQ(c->factor_ncols, -1);
}

TEST(QconstrStorage, EmptyConstraintHasNoArraysAndZeroActivity) {
  Model m;
  ASSERT_EQ(m.add({}, {}, {}, {}, {}, 2.5, 'G'), 0);
  const Qconstr *c = m.q(0);
  EXPECT_EQ(c->linnz, 0);
  EXPECT_EQ(c->qnz, 0);
  // With a count of 0 the array pointers are null, so readers must go by the count and not touch
  // the arrays.
  EXPECT_EQ(c->linind, nullptr);
  EXPECT_EQ(c->qrow, nullptr);
  std::vector<double> x(10, 3.0);
  double slack = 0;
  // The routine returns the activity and writes the slack through the pointer. The slack is rhs
  // minus activity, 2.5 - 0, for sense 'G' as well.
  EXPECT_EQ(qc_compute_qconstr_slack(c, x.data(), &slack, env_counter(m.E())), 0.0);
  EXPECT_EQ(slack, 2.5);
  // The constraint has no quadratic term at all, yet the problem is of the quadratically
  // constrained type.
  EXPECT_EQ(VRNgetprobtype(m.env, m.lp), LP_PROB_QCP);
}

TEST(QconstrStorage, NamesAfterUnnamedConstraints) {
  Model m;
  for (int k = 0; k < 3; ++k) ASSERT_EQ(m.add({0}, {1}, {0}, {0}, {1}), 0);
  char buf[32];
  int surplus = 0;
  // While no constraint has a name, the API reports that there are none, whereas the internal
  // routine makes up a default from the index: index 1 gives "q2".
  EXPECT_EQ(VRNgetqconstrname(m.env, m.lp, buf, sizeof buf, &surplus, 0), VRNERR_NO_NAMES);
  EXPECT_STREQ(qc_get_qconstr_name(m.P(), 1, buf), "q2");
  // The first explicit name also gives the three earlier constraints their default names, so the
  // API now answers for all of them.
  ASSERT_EQ(m.add({0}, {1}, {0}, {0}, {1}, 1, 'L', "ball"), 0);
  ASSERT_EQ(m.add({0}, {1}, {0}, {0}, {1}), 0);
  EXPECT_EQ(m.name(0), "q1");
  EXPECT_EQ(m.name(1), "q2");
  EXPECT_EQ(m.name(2), "q3");
  EXPECT_EQ(m.name(3), "ball");
  // The later unnamed constraint gets a default name the set issues, none of
  // the earlier ones.
  const std::string later = m.name(4);
  EXPECT_EQ(later[0], 'q');
  for (int k = 0; k < 4; ++k) EXPECT_NE(later, m.name(k));
  int idx = -1;
  EXPECT_EQ(VRNgetqconstrindex(m.env, m.lp, "ball", &idx), 0);
  EXPECT_EQ(idx, 3);
  EXPECT_EQ(VRNgetqconstrindex(m.env, m.lp, "nothere", &idx), VRNERR_NAME_NOT_FOUND);
  // A short buffer: 1207 and the negative surplus.
  EXPECT_EQ(VRNgetqconstrname(m.env, m.lp, buf, 3, &surplus, 3), VRNERR_NEGATIVE_SURPLUS);
  // "ball" needs 5 characters with its terminator, and a buffer of 3 leaves a surplus of -2.
  EXPECT_EQ(surplus, 3 - 5);
  // Names dropped with the problem's names: defaults again, lookups fail.
  EXPECT_EQ(VRNdelnames(m.env, m.lp), 0);
  // Without names the two levels answer differently: the API says that there are no names, the
  // internal lookup that this name was not found.
  EXPECT_EQ(VRNgetqconstrindex(m.env, m.lp, "ball", &idx), VRNERR_NO_NAMES);
  EXPECT_EQ(qc_get_qconstr_index(m.E(), m.P(), "ball", &idx), VRNERR_NAME_NOT_FOUND);
  EXPECT_STREQ(qc_get_qconstr_name(m.P(), 3, buf), "q4");
}

TEST(QconstrStorage, ControlCharacterNameRefusedAndSetKept) {
  Model m;
  ASSERT_EQ(m.add({0}, {1}, {}, {}, {}), 0);
  // The hex escape ends before the 'n', which is not a hex digit, so the name holds the single
  // control character 1 between "bad" and "name".
  EXPECT_NE(m.add({1}, {1}, {}, {}, {}, 1, 'L', "bad\x01name"), 0);
  EXPECT_EQ(m.count(), 1);
  // The earlier constraint is unnamed, so the refused name must not leave a name table behind
  // either.
  EXPECT_EQ(m.P()->qconstrs->names, nullptr);
}

TEST(QconstrStorage, FailedAddKeepsEarlierConstraints) {
  Model m;
  ASSERT_EQ(m.add({0}, {1}, {0}, {0}, {1}), 0);
  ASSERT_EQ(m.add({1}, {2}, {1}, {1}, {2}), 0);
  QconstrSet *set = m.P()->qconstrs;
  const int qr[] = {1, 3}, qc[] = {3, 1};
  const double qv[] = {1, 2};
  // Calls the appender directly on the problem's own set to pass the symmetric flag, which the add
  // helper does not offer. The pair (1,3) and (3,1) has the values 1 and 2, so it is refused, and
  // the problem's count shows whether the set was touched.
  EXPECT_EQ(qc_append_qconstr(m.E(), set, 1, 0, 2, 1, 'L', nullptr, nullptr, qr, qc, qv, nullptr),
            VRNERR_Q_NOT_SYMMETRIC);
  EXPECT_EQ(m.count(), 2);
  EXPECT_EQ(m.q(1)->linind[0], 1);
}

TEST(QconstrStorage, NonFiniteDataRefusedWithoutDataCheck) {
  Model m;
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_DATACHECK, 0), 0);
  const double nan = std::nan("");
  // The codes are compared without their sign. A NaN gives 1225, while an infinite coefficient or
  // right-hand side gives 1233.
  EXPECT_EQ(std::abs(m.add({0}, {nan}, {}, {}, {})), 1225);
  EXPECT_EQ(std::abs(m.add({0}, {1}, {0}, {0}, {INFINITY})), 1233);
  EXPECT_EQ(std::abs(m.add({0}, {1}, {0}, {0}, {1}, -INFINITY)), 1233);
  EXPECT_EQ(m.count(), 0);
  // A refused first constraint must not leave an empty set behind, because a set without
  // constraints is enough to make the problem a QCP.
  EXPECT_EQ(m.P()->qconstrs, nullptr);
  EXPECT_EQ(VRNgetprobtype(m.env, m.lp), LP_PROB_LP);
}

// A positive count with a missing array of its terms is refused with 1004,
// the linear arrays as the quadratic ones, with the data check on and off; a
// problem without constraints gets no set, and one with constraints keeps
// them.  A count of 0 needs no array.  The appender itself refuses the same.
TEST(QconstrStorage, MissingArraysOfTheirCountsRefused) {
  const int li[] = {0, 1}, qr[] = {0}, qc[] = {0};
  const double lv[] = {1, 2}, qv[] = {1};
  // Each row leaves out a required array. The last one has a linear count of 0, so its null linear
  // arrays are allowed and only the missing quadratic values can cause the refusal.
  const struct {
    const char *what;
    int linnz;
    const int *linind;
    const double *linval;
    const int *qrow, *qcol;
    const double *qval;
  } cases[] = {{"no linear indices", 2, nullptr, lv, qr, qc, qv},
               {"no linear values", 2, li, nullptr, qr, qc, qv},
               {"no linear arrays", 2, nullptr, nullptr, qr, qc, qv},
               {"no quadratic rows", 2, li, lv, nullptr, qc, qv},
               {"no quadratic values", 0, nullptr, nullptr, qr, qc, nullptr}};
  for (const auto &c : cases) {
    for (int datacheck : {0, 1}) {
      for (bool earlier : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + " datacheck " + std::to_string(datacheck) +
                     (earlier ? " after a constraint" : ""));
        // A new model for each of the 5 x 2 x 2 combinations, so no parameter or constraint
        // carries over from one to the next.
        Model m;
        ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_DATACHECK, datacheck), 0);
        if (earlier) {
          ASSERT_EQ(m.add({3}, {1}, {3}, {3}, {1}), 0);
        }
        EXPECT_EQ(VRNaddqconstr(m.env, m.lp, c.linnz, 1, 1.0, 'L', c.linind, c.linval, c.qrow, c.qcol, c.qval,
                                nullptr),
                  VRNERR_NULL_POINTER);
        EXPECT_EQ(m.count(), earlier ? 1 : 0);
        if (earlier) {
          EXPECT_EQ(m.q(0)->linind[0], 3);
        } else {
          EXPECT_EQ(m.P()->qconstrs, nullptr);
        }
      }
    }
  }
  Model m;
  EXPECT_EQ(VRNaddqconstr(m.env, m.lp, 0, 1, 1.0, 'L', nullptr, nullptr, qr, qc, qv, nullptr), 0);
  EXPECT_EQ(m.count(), 1);
  QconstrSet *set = m.P()->qconstrs;
  EXPECT_EQ(qc_append_qconstr(m.E(), set, 0, 2, 1, 1, 'L', nullptr, lv, qr, qc, qv, nullptr), VRNERR_NULL_POINTER);
  EXPECT_EQ(qc_append_qconstr(m.E(), set, 0, 2, 1, 1, 'L', li, lv, qr, nullptr, qv, nullptr), VRNERR_NULL_POINTER);
  EXPECT_EQ(m.count(), 1);
}

TEST(QconstrStorage, DeleteOnlyConstraintFreesSetAndTypeFallsBack) {
  Model m;
  ASSERT_EQ(m.add({0}, {1}, {0}, {0}, {1}), 0);
  EXPECT_EQ(VRNgetprobtype(m.env, m.lp), LP_PROB_QCP);
  EXPECT_EQ(VRNdelqconstrs(m.env, m.lp, 0, 0), 0);
  // Deleting the last constraint releases the set itself, and with it gone the type returns to LP.
  EXPECT_EQ(m.P()->qconstrs, nullptr);
  EXPECT_EQ(m.count(), 0);
  EXPECT_EQ(VRNgetprobtype(m.env, m.lp), LP_PROB_LP);
}

TEST(QconstrStorage, DeleteRangeChecks) {
  Model m;
  for (int k = 0; k < 3; ++k) ASSERT_EQ(m.add({k}, {1}, {}, {}, {}), 0);
  // Both ends of the range are inclusive, so with three constraints the last valid index is 2. An
  // end of 3, a begin after the end and a negative begin are refused as a whole, and nothing is
  // deleted.
  EXPECT_EQ(qc_del_qconstrs(m.E(), m.P(), 0, 3, 1), VRNERR_INDEX_RANGE);
  EXPECT_EQ(qc_del_qconstrs(m.E(), m.P(), 2, 1, 1), VRNERR_INDEX_RANGE);
  EXPECT_EQ(qc_del_qconstrs(m.E(), m.P(), -1, 0, 1), VRNERR_INDEX_RANGE);
  EXPECT_EQ(m.count(), 3);
  Model none;
  // A problem without a set gives the same range error and does not dereference the null set.
  EXPECT_EQ(qc_del_qconstrs(none.E(), none.P(), 0, 0, 1), VRNERR_INDEX_RANGE);
}

TEST(QconstrStorage, DeleteMiddleShiftsConstraintsAndNames) {
  Model m;
  const char *names[] = {"a", "b", "c", "d", "e", "f"};
  // Constraint k uses column k, right-hand side k and its own letter, so a survivor can be
  // recognised after the shift.
  for (int k = 0; k < 6; ++k) ASSERT_EQ(m.add({k}, {1.0 + k}, {}, {}, {}, k, 'L', names[k]), 0);
  // A long annotation of the quadratic constraints (object kind 5): 10 + k.
  constexpr int kQcObject = 5;
  ASSERT_EQ(VRNnewlongannotation(m.env, m.lp, "tag", -1), 0);
  const int objs[] = {0, 1, 2, 3, 4, 5};
  const VRNLONG tags[] = {10, 11, 12, 13, 14, 15};
  ASSERT_EQ(VRNsetlongannotations(m.env, m.lp, 0, kQcObject, 6, objs, tags), 0);
  // Removes 2 and 3, so the old 4 and 5 move to 2 and 3. Items, names and annotations must all
  // move together, or a name or tag would end up on the wrong constraint.
  EXPECT_EQ(VRNdelqconstrs(m.env, m.lp, 2, 3), 0);
  VRNLONG after[4] = {};
  ASSERT_EQ(VRNgetlongannotations(m.env, m.lp, 0, kQcObject, after, 0, 3), 0);
  EXPECT_EQ(after[0], 10);
  EXPECT_EQ(after[1], 11);
  EXPECT_EQ(after[2], 14);
  EXPECT_EQ(after[3], 15);
  ASSERT_EQ(m.count(), 4);
  EXPECT_EQ(m.q(2)->linind[0], 4);
  EXPECT_EQ(m.q(3)->linind[0], 5);
  EXPECT_EQ(m.name(1), "b");
  EXPECT_EQ(m.name(2), "e");
  EXPECT_EQ(m.name(3), "f");
  // The slot freed by the shift is cleared, so no stale pointer to a moved constraint remains past
  // the count.
  EXPECT_EQ(m.P()->qconstrs->items[4], nullptr);
}

TEST(QconstrStorage, CopiesOfEmptySetAndNoSet) {
  Model m;
  VRNLPptr c1 = VRNcloneprob(m.env, m.lp, nullptr);
  ASSERT_NE(c1, nullptr);
  EXPECT_EQ(reinterpret_cast<vrnlp *>(c1)->qconstrs, nullptr);
  // Clearing leaves the problem with a set of zero constraints, which is a different state from
  // having no set. The type is worked out again by the next call, and a clone has to keep the
  // difference.
  ASSERT_EQ(qc_clear_problem_qconstrs(m.E(), m.P()), 0);
  lp_update_problem_type(m.P());
  EXPECT_EQ(VRNgetprobtype(m.env, m.lp), LP_PROB_QCP);
  VRNLPptr c2 = VRNcloneprob(m.env, m.lp, nullptr);
  ASSERT_NE(c2, nullptr);
  ASSERT_NE(reinterpret_cast<vrnlp *>(c2)->qconstrs, nullptr);
  EXPECT_EQ(reinterpret_cast<vrnlp *>(c2)->qconstrs->count, 0);
  EXPECT_EQ(VRNgetprobtype(m.env, c2), LP_PROB_QCP);
  VRNfreeprob(m.env, &c1);
  VRNfreeprob(m.env, &c2);
}

TEST(QconstrStorage, CloneCopiesConstraintsNamesAndDisaggregation) {
  Model m;
  ASSERT_EQ(m.add({1, 2}, {3, 4}, {2, 1}, {1, 2}, {1, 1}, 7, 'G', "cone"), 0);
  // The record is zero-filled, so the arrays not set here are null. It comes from the
  // environment's allocator because it is then hung on the problem's set, and the test does not
  // free it itself.
  auto *d = static_cast<ConeDisaggregation *>(mem_calloc(m.E()->allocator, 1, sizeof(ConeDisaggregation)));
  d->cone_count = 1;
  d->kind = static_cast<int32_t *>(mem_alloc(m.E()->allocator, sizeof(int32_t)));
  d->kind[0] = 2;
  d->first_row = d->end_row = -1;
  m.P()->qconstrs->disagg = d;
  VRNLPptr c = VRNcloneprob(m.env, m.lp, nullptr);
  ASSERT_NE(c, nullptr);
  const QconstrSet *s = reinterpret_cast<vrnlp *>(c)->qconstrs;
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->count, 1);
  EXPECT_EQ(terms(s->items[0]), terms(m.q(0)));
  EXPECT_EQ(s->items[0]->rhs, 7);
  EXPECT_EQ(s->items[0]->sense, 'G');
  EXPECT_STREQ(util_get_name(s->names, 0), "cone");
  ASSERT_NE(s->disagg, nullptr);
  // The clone must have its own record. A shared pointer would be freed twice, once with each
  // problem.
  EXPECT_NE(s->disagg, d);
  EXPECT_EQ(s->disagg->kind[0], 2);
  EXPECT_EQ(s->disagg->entry_val, nullptr);
  EXPECT_EQ(s->disagg->first_row, -1);
  // The node problem's copy leaves the record behind.
  Model other;
  ASSERT_EQ(qc_copy_qconstrs(other.E(), other.P(), m.P(), 0), 0);
  ASSERT_NE(other.P()->qconstrs, nullptr);
  EXPECT_EQ(other.P()->qconstrs->disagg, nullptr);
  qc_free_problem_qconstrs(other.E(), other.P());
  VRNfreeprob(m.env, &c);
}

TEST(QconstrStorage, ColumnDeletionAdjustsTerms) {
  Model m;
  // Deleting columns 5 and 6 drops the linear term of column 5 and renumbers column 8 to 6. A
  // quadratic term disappears as soon as either of its columns is deleted.
  ASSERT_EQ(m.add({4, 5, 8}, {1, 2, 3}, {8, 9, 3}, {5, 7, 3}, {1, 2, 3}), 0);
  EXPECT_EQ(VRNdelcols(m.env, m.lp, 5, 6), 0);
  const Qconstr *c = m.q(0);
  ASSERT_EQ(c->linnz, 2);
  EXPECT_EQ(c->linind[0], 4);
  EXPECT_EQ(c->linind[1], 6);
  // (8,5) is gone, (9,7) became (7,5), (3,3) stays.
  EXPECT_EQ(terms(c), (std::vector<Term>{{3, 3, 3}, {7, 5, 2}}));
  // A flagged set: delete column 3.
  std::vector<int> del(8, 0);
  del[3] = 1;
  EXPECT_EQ(VRNdelsetcols(m.env, m.lp, del.data()), 0);
  // The term (3,3) goes with its column, (7,5) becomes (6,4), and the linear column 6 becomes 5.
  EXPECT_EQ(terms(m.q(0)), (std::vector<Term>{{6, 4, 2}}));
  EXPECT_EQ(m.q(0)->linind[1], 5);
}

TEST(QconstrStorage, TypeChangesFreeOrCreateTheSet) {
  Model m;
  ASSERT_EQ(m.add({0}, {1}, {0}, {0}, {1}), 0);
  EXPECT_EQ(VRNchgprobtype(m.env, m.lp, LP_PROB_LP), 0);
  EXPECT_EQ(m.P()->qconstrs, nullptr);
  // Changing back to QCP creates an empty set; the constraint freed by the change to LP does not
  // return.
  EXPECT_EQ(VRNchgprobtype(m.env, m.lp, LP_PROB_QCP), 0);
  ASSERT_NE(m.P()->qconstrs, nullptr);
  EXPECT_EQ(m.count(), 0);
  EXPECT_EQ(VRNgetprobtype(m.env, m.lp), LP_PROB_QCP);
}

TEST(QconstrStorage, SuspendRestoreAndAppendLinearTerms) {
  Model m;
  ASSERT_EQ(m.add({0, 1}, {1, 1}, {0}, {0}, {1}, 3), 0);
  int ln = 0;
  int64_t qn = 0;
  double rhs = 0;
  // Hides the constraint by zeroing its counts and right-hand side and hands the old values to the
  // caller. They must be kept and passed back unchanged, since the restore call takes them as its
  // arguments.
  qc_suspend_qconstr(m.P()->qconstrs, 0, &ln, &qn, &rhs);
  EXPECT_EQ(m.q(0)->linnz, 0);
  EXPECT_EQ(m.q(0)->rhs, 0.0);
  qc_restore_qconstr(m.P()->qconstrs, 0, ln, qn, rhs);
  EXPECT_EQ(m.q(0)->linnz, 2);
  EXPECT_EQ(m.q(0)->qnz, 1);
  EXPECT_EQ(m.q(0)->rhs, 3);
  const int ind[] = {0, 9};
  const double val[] = {5, 6};
  // Unlike a normal add, this does not merge duplicates: column 0 is now stored at positions 0 and
  // 2. Code reading the linear terms afterwards must add up repeated columns.
  EXPECT_EQ(qc_append_linear_terms(m.E(), m.P(), 0, 2, ind, val), 0);
  ASSERT_EQ(m.q(0)->linnz, 4);
  EXPECT_EQ(m.q(0)->linind[2], 0);  // not merged
  EXPECT_EQ(m.q(0)->linind[3], 9);
  // An index past the only constraint gives status 0, not a range error.
  EXPECT_EQ(qc_append_linear_terms(m.E(), m.P(), 5, 2, ind, val), 0);
}

TEST(QconstrQueries, GetQconstrSurplusTable) {
  Model m;
  ASSERT_EQ(m.add({0, 1, 2}, {1, 2, 3}, {0, 1}, {0, 1}, {4, 5}, 9, 'G'), 0);
  struct Case {
    int linspace, qspace, status, linnz, linsurplus, qnz, qsurplus;
  };
  // The surplus is the space minus the number of terms, here 3 linear and 2 quadratic. Each part
  // is cut to its own space: with spaces 5 and 1 all 3 linear terms arrive (surplus 2) but only 1
  // quadratic term (surplus -1), and one negative surplus is enough for the error status.
  const Case cases[] = {
      {0, 0, VRNERR_NEGATIVE_SURPLUS, 0, -3, 0, -2},
      {2, 2, VRNERR_NEGATIVE_SURPLUS, 2, -1, 2, 0},
      {5, 2, 0, 3, 2, 2, 0},
      {5, 1, VRNERR_NEGATIVE_SURPLUS, 3, 2, 1, -1},
  };
  for (const Case &c : cases) {
    // The outputs start at values the query would not return, so an output that was never written
    // is noticed.
    int linnz = -7, linsurplus = -7, qnz = -7, qsurplus = -7, ind[5] = {-1, -1, -1, -1, -1}, qr[5], qc[5];
    double val[5], qv[5], rhs = 0;
    char sense = 0;
    EXPECT_EQ(VRNgetqconstr(m.env, m.lp, &linnz, &qnz, &rhs, &sense, ind, val, c.linspace, &linsurplus, qr, qc, qv,
                            c.qspace, &qsurplus, 0),
              c.status)
        << c.linspace << " " << c.qspace;
    EXPECT_EQ(linnz, c.linnz);
    EXPECT_EQ(linsurplus, c.linsurplus);
    EXPECT_EQ(qnz, c.qnz);
    EXPECT_EQ(qsurplus, c.qsurplus);
    // The right-hand side and sense are filled in even when the arrays are too short.
    EXPECT_EQ(rhs, 9);
    EXPECT_EQ(sense, 'G');
    if (c.linspace == 0) {
      EXPECT_EQ(ind[0], -1);
    }
    if (c.linspace >= 2) {
      EXPECT_EQ(ind[1], 1);
    }
  }
  int linnz = 0, qnz = 0, ind[3], qr[2], qc[2];
  double val[3], qv[2];
  int64_t qsur = 0;
  int64_t qnz64 = 0;
  // The spaces of 3 and 2 would hold all terms, but the pointers for the right-hand side, the
  // sense and the linear surplus are null, and the call is refused.
  EXPECT_EQ(qc_get_qconstr(m.E(), m.P(), &linnz, &qnz64, nullptr, nullptr, ind, val, 3, nullptr, qr, qc, qv, 2,
                           &qsur, 0),
            VRNERR_NULL_POINTER);
  (void)qnz;
}

TEST(QconstrQueries, InfeasibilityAndActivities) {
  Model m(2);
  // All three constraints have activity 1 + 1 = 2 at x = (1,1). The first ('L', 1) is violated by
  // 1, the second ('G', 4) by 2 and the third holds.
  ASSERT_EQ(m.add({}, {}, {0, 1}, {0, 1}, {1, 1}, 1, 'L'), 0);
  ASSERT_EQ(m.add({}, {}, {0, 1}, {0, 1}, {1, 1}, 4, 'G'), 0);
  ASSERT_EQ(m.add({}, {}, {0, 1}, {0, 1}, {1, 1}, 5, 'L'), 0);
  const double x[] = {1, 1};
  double inf[3];
  EXPECT_EQ(VRNgetqconstrinfeas(m.env, m.lp, x, inf, 0, 2), 0);
  EXPECT_EQ(inf[0], 1);
  // The sign shows the direction: a violated 'G' constraint is reported as negative, a violated
  // 'L' constraint as positive, a satisfied one as 0.
  EXPECT_EQ(inf[1], -2);
  EXPECT_EQ(inf[2], 0);
  double slack[3];
  EXPECT_EQ(VRNqconstrslackfromx(m.env, m.lp, x, slack), 0);
  EXPECT_EQ(slack[0], -1);
  EXPECT_EQ(slack[1], 2);
  EXPECT_EQ(slack[2], 3);
  double act[3];
  // The activities come from a stored solution, and this problem was never solved.
  EXPECT_EQ(VRNgetxqxax(m.env, m.lp, act, 0, 2), VRNERR_NO_SOLN);
}

TEST(QconstrQueries, CoefficientStatistics) {
  Model m;
  double lo = 0, hi = 0;
  int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  qc_quad_coef_stats(m.P(), &lo, &a, &b, &c, &hi, &d, &e, &f, env_counter(m.E()));
  // With nothing to measure, the minimum stays at its start value 1e75, the maximum at 0 and the
  // indices at -1.
  EXPECT_EQ(lo, 1e75);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(f, -1);
  // Coefficients of zero are ignored, so the statistics stay as if there were no terms.
  ASSERT_EQ(m.add({2}, {0}, {1, 3}, {1, 3}, {0, 0}, 0), 0);
  qc_quad_coef_stats(m.P(), &lo, &a, &b, &c, &hi, &d, &e, &f, env_counter(m.E()));
  EXPECT_EQ(lo, 1e75);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(a, -1);
  ASSERT_EQ(m.add({4, 5}, {-3, 0.5}, {2, 6, 4}, {1, 5, 4}, {-8, 2, 8}, -6), 0);
  qc_quad_coef_stats(m.P(), &lo, &a, &b, &c, &hi, &d, &e, &f, env_counter(m.E()));
  // Magnitudes are compared, not signed values. The stored terms of constraint 1 are (2,1) with
  // -8, (4,4) with 8 and (6,5) with 2, so the minimum is 2 at (6,5).
  EXPECT_EQ(lo, 2);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 6);
  EXPECT_EQ(c, 5);
  EXPECT_EQ(hi, 8);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(e, 2);  // the first term reaching 8 in stored order: (2,1)
  EXPECT_EQ(f, 1);
  qc_linear_coef_stats(m.P(), &lo, &a, &b, &hi, &d, &e, env_counter(m.E()));
  // The zero in column 2 of constraint 0 is skipped. From constraint 1 come 0.5 in column 5 and,
  // from the coefficient -3, the maximum 3 in column 4.
  EXPECT_EQ(lo, 0.5);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(hi, 3);
  EXPECT_EQ(e, 4);
  qc_rhs_stats(m.P(), &lo, &a, &hi, &d, env_counter(m.E()));
  // The right-hand side 0 of constraint 0 is skipped, so the magnitude of -6 is both minimum and
  // maximum.
  EXPECT_EQ(lo, 6);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(hi, 6);
}

TEST(QconstrQueries, ChangeNames) {
  // Without constraints: nothing to name, nothing changes; an index is out of
  // range whatever the data-check parameter says.
  Model none;
  ASSERT_EQ(VRNsetintparam(none.env, VRN_PARAM_DATACHECK, 0), 0);
  const int idx[] = {0};
  const char *nm[] = {"x"};
  EXPECT_EQ(VRNEchgqcname(none.env, none.lp, 0, idx, nm), 0);
  EXPECT_EQ(std::abs(VRNEchgqcname(none.env, none.lp, 1, idx, nm)), 1203);
  EXPECT_EQ(none.P()->qconstrs, nullptr);
  Model m;
  ASSERT_EQ(m.add({0}, {1}, {}, {}, {}), 0);
  ASSERT_EQ(m.add({0}, {1}, {}, {}, {}), 0);
  const int i1[] = {1};
  const char *n1[] = {"second"};
  // Naming only the second constraint also makes the default name of the first one available
  // through the API.
  EXPECT_EQ(VRNEchgqcname(m.env, m.lp, 1, i1, n1), 0);
  EXPECT_EQ(m.name(0), "q1");
  EXPECT_EQ(m.name(1), "second");
  const int i5[] = {5};
  EXPECT_EQ(std::abs(VRNEchgqcname(m.env, m.lp, 1, i5, n1)), 1203);
  // The refused index must leave the existing names unchanged.
  EXPECT_EQ(m.name(1), "second");
}

TEST(ConeDisaggregationRecord, CopyAndFree) {
  Model m;
  Allocator *a = m.E()->allocator;
  auto *d = static_cast<ConeDisaggregation *>(mem_calloc(a, 1, sizeof(ConeDisaggregation)));
  d->added_cols = 2;
  d->cone_count = 1;
  d->kept_count = 1;
  d->source_map = static_cast<int32_t *>(mem_alloc(a, 2 * sizeof(int32_t)));
  d->source_map[0] = 3;
  d->source_map[1] = -1;
  // Offsets into col_list with one entry more than there are kept cones: the single kept cone
  // covers entries 0 up to, but not including, 2.
  d->kept_beg = static_cast<int64_t *>(mem_alloc(a, 2 * sizeof(int64_t)));
  d->kept_beg[0] = 0;
  d->kept_beg[1] = 2;
  d->col_list = static_cast<int32_t *>(mem_alloc(a, 2 * sizeof(int32_t)));
  d->col_list[0] = 5;
  d->col_list[1] = 6;
  d->cone_row = static_cast<int32_t *>(mem_alloc(a, sizeof(int32_t)));
  d->cone_row[0] = 0;
  d->first_row = 4;
  d->end_row = 9;
  ConeDisaggregation *copy = nullptr;
  ASSERT_EQ(qc_copy_cone_disaggregation(m.E(), &copy, d), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->source_map[1], -1);
  EXPECT_EQ(copy->col_list[1], 6);
  EXPECT_EQ(copy->kept_beg[1], 2);
  // Arrays that are null in the source stay null in the copy and are not allocated empty.
  EXPECT_EQ(copy->entry_val, nullptr);
  EXPECT_EQ(copy->cone_const, nullptr);
  EXPECT_EQ(copy->kind, nullptr);
  EXPECT_EQ(copy->first_row, 4);
  EXPECT_EQ(copy->end_row, 9);
  qc_free_cone_disaggregation(m.E(), &copy);
  // Freeing both records in turn works only because the copy shares no array with the source.
  qc_free_cone_disaggregation(m.E(), &d);
  EXPECT_EQ(d, nullptr);
  // Freeing again through the pointer now set to null, or passing no pointer at all, must do
  // nothing.
  qc_free_cone_disaggregation(m.E(), &d);
  qc_free_cone_disaggregation(m.E(), nullptr);
}

}  // namespace
