// The solution pool: equality and hash of stored solutions (the hash reads only
// what the equality compares), adds with duplicates, purge, replacement, and
// the pool filters with their API bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "problem/mip_data/holder.h"
#include "mip/records/object.h"
#include "mip/records/solution_pool.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/solution_pool.h"
#include "problem/mip_data/pool_filters.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/param.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// Four columns in one row: I, S (semi-continuous, 'Z' in the pool), C and B.
struct PoolMip : vtest::DenseModel {
  explicit PoolMip(std::initializer_list<std::pair<int, int>> intparams = {})
      : vtest::DenseModel(1, {1, 1, 1, 1}, {0, 2, 0, 0}, {10, 8, 10, 1}, {{1, 1, 1, 1}}, "L", {100}, {},
                          intparams) {
    EXPECT_EQ(VRNcopyctype(env, lp, "ISCB"), 0);
  }
  Environment *e() const { return E(env); }
  vrnlp *p() const { return L(lp); }
};

struct Pool {
  Environment *env;
  SolutionPool *pool = nullptr;
  Pool(Environment *e, vrnlp *lp, int kind) : env(e) { EXPECT_EQ(mip_pool_create(e, lp, kind, &pool), 0); }
  ~Pool() {
    if (pool && pool->kind != 1) mip_pool_free(env, &pool);
  }
  int add(vrnlp *lp, std::vector<double> x, double z, int front = 0) {
    int result = 0;
    EXPECT_EQ(mip_pool_add_solution(env, lp, pool, x.data(), 0, front, z, &result), 0);
    return result;
  }
  double objective(int slot) const { return pool->slots[slot][pool->column_count]; }
};

// ---------------------------------------------------------------------------
// Equality and hash

struct SameCase {
  const char *name;
  std::vector<double> x, y;   // columns then objective
  bool same;
};

class PoolEquality : public ::testing::TestWithParam<SameCase> {};

TEST_P(PoolEquality, EqualSolutionsHashAlike) {
  const SameCase &c = GetParam();
  PoolMip m;
  Pool p(m.e(), m.p(), 0);
  ASSERT_NE(p.pool, nullptr);
  ASSERT_EQ(std::string(p.pool->types, 4), "IZCB");
  EXPECT_EQ(p.pool->noncontinuous_count, 3);
  const double *kx = c.x.data(), *ky = c.y.data();
  EXPECT_EQ(mip_pool_same_solution(p.pool, &kx, &ky), c.same ? 1 : 0);
  EXPECT_EQ(mip_pool_same_solution(p.pool, &ky, &kx), c.same ? 1 : 0);
  if (c.same) {
    for (int32_t buckets : {7, 64, 1031})
      EXPECT_EQ(mip_pool_hash_solution(p.pool, &kx, buckets, nullptr),
                mip_pool_hash_solution(p.pool, &ky, buckets, nullptr))
          << buckets;
  }
}

// Tolerances: integrality 1e-5 (integers equal within 2e-5), objective within
// min((1e-4 + 1e-10)(|a| + 1), 1e-6 + 1e-10).
const SameCase kSameCases[] = {
    {"Identical", {3, 2.5, 1, 1, 7}, {3, 2.5, 1, 1, 7}, true},
    {"ContinuousColumnIgnored", {3, 2.5, 1, 1, 7}, {3, 2.5, 9, 1, 7}, true},
    {"SemicontinuousNonzeroValueIgnored", {3, 2.5, 1, 1, 7}, {3, 7.75, 1, 1, 7}, true},
    {"SemicontinuousZeroPatternCounts", {3, 0, 1, 1, 7}, {3, 2.5, 1, 1, 7}, false},
    {"SemicontinuousBothZero", {3, 0, 1, 1, 7}, {3, 1e-11, 4, 1, 7}, true},
    {"IntegerWithinTolerance", {3, 2.5, 1, 1, 7}, {3 + 1.5e-5, 2.5, 1, 1, 7}, true},
    {"IntegerBeyondTolerance", {3, 2.5, 1, 1, 7}, {3 + 3e-5, 2.5, 1, 1, 7}, false},
    {"BinaryDiffers", {3, 2.5, 1, 0, 7}, {3, 2.5, 1, 1, 7}, false},
    {"ObjectiveWithinAbsoluteGap", {3, 2.5, 1, 1, 7}, {3, 2.5, 1, 1, 7 + 5e-7}, true},
    {"ObjectiveBeyondAbsoluteGap", {3, 2.5, 1, 1, 7}, {3, 2.5, 1, 1, 7 + 2e-6}, false},
};

INSTANTIATE_TEST_SUITE_P(Pool, PoolEquality, ::testing::ValuesIn(kSameCases),
                         [](const ::testing::TestParamInfo<SameCase> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Adds

TEST(PoolAdd, DuplicatesAreFoundByTheHash) {
  PoolMip m;
  Pool p(m.e(), m.p(), 1);
  ASSERT_NE(p.pool, nullptr);
  EXPECT_EQ(p.add(m.p(), {3, 2.5, 1, 1}, 7), MIP_POOL_STORED);
  EXPECT_EQ(p.add(m.p(), {3, 2.5, 4, 1}, 7), MIP_POOL_DUPLICATE);     // differs in a continuous column
  // Differs only in the value of the semi-continuous column: equal, and the
  // lookup must find it.
  for (double v : {3.0, 5.5, 7.9, 2.0}) EXPECT_EQ(p.add(m.p(), {3, v, 1, 1}, 7), MIP_POOL_DUPLICATE) << v;
  EXPECT_EQ(p.add(m.p(), {3, 0, 1, 1}, 7), MIP_POOL_STORED);
  EXPECT_EQ(p.pool->count, 2);
  // Front mode: the older copy goes and the new one stands in slot 0.
  EXPECT_EQ(p.add(m.p(), {3, 0, 6, 1}, 7, 1), MIP_POOL_STORED);
  EXPECT_EQ(p.pool->count, 2);
  EXPECT_EQ(p.pool->slots[0][2], 6.0);
  EXPECT_EQ(p.pool->front_incumbent, 1);
}

TEST(PoolAdd, CapacityZeroSwitchesThePoolOff) {
  PoolMip m;
  Pool p(m.e(), m.p(), 1);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_SOLNPOOLCAPACITY, 0), 0);
  EXPECT_EQ(p.add(m.p(), {3, 2.5, 1, 1}, 7), MIP_POOL_OFF);
  EXPECT_EQ(p.pool->count, 0);
  SolutionPool *none = nullptr;
  EXPECT_EQ(mip_pool_create(m.e(), m.p(), 0, &none), 0);
  EXPECT_EQ(none, nullptr);
}

TEST(PoolAdd, NewBestPurgesWorseWithZeroAbsoluteGap) {
  PoolMip m;
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_SOLNPOOLAGAP, 0.0), 0);
  Pool p(m.e(), m.p(), 1);
  EXPECT_EQ(p.add(m.p(), {5, 0, 0, 0}, 5), MIP_POOL_STORED);
  EXPECT_EQ(p.pool->count, 1);   // the first one is the best so far
  EXPECT_EQ(p.add(m.p(), {4, 0, 0, 0}, 4), MIP_POOL_STORED);
  EXPECT_EQ(p.pool->count, 1);
  EXPECT_EQ(p.objective(0), 4.0);
  // Working pools refuse what lies beyond the gap.
  Pool w(m.e(), m.p(), 0);
  EXPECT_EQ(w.add(m.p(), {2, 0, 0, 0}, 2), MIP_POOL_STORED);
  EXPECT_EQ(w.add(m.p(), {3, 0, 0, 0}, 3), MIP_POOL_REFUSED);
  EXPECT_EQ(w.pool->rejected_count, 1);
}

// Objectives of searched points carry the node LPs' rounding error, the best
// one's too: a point on the gap's edge stays (added or purged), one beyond it
// by more than that error does not.
TEST(PoolAdd, PointOnTheGapEdgeStaysDespiteRoundingError) {
  PoolMip m;
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_SOLNPOOLAGAP, 2.0), 0);
  const double best = 2.0 - 1.8e-15;   // 2 as a node LP gives it
  Pool w(m.e(), m.p(), 0);
  EXPECT_EQ(w.add(m.p(), {2, 0, 0, 0}, best), MIP_POOL_STORED);
  EXPECT_EQ(w.add(m.p(), {4, 0, 0, 0}, 4.0), MIP_POOL_STORED);
  EXPECT_EQ(w.add(m.p(), {5, 0, 0, 0}, 4.001), MIP_POOL_REFUSED);
  // The purge of a new best keeps the point on the edge.
  Pool q(m.e(), m.p(), 1);
  EXPECT_EQ(q.add(m.p(), {4, 0, 0, 0}, 4.0), MIP_POOL_STORED);
  EXPECT_EQ(q.add(m.p(), {5, 0, 0, 0}, 4.5), MIP_POOL_STORED);
  EXPECT_EQ(q.add(m.p(), {2, 0, 0, 0}, best), MIP_POOL_STORED);
  ASSERT_EQ(q.pool->count, 2);
  EXPECT_EQ(q.objective(0), 4.0);
  EXPECT_EQ(q.objective(1), best);
}

TEST(PoolAdd, ObjectiveRuleReplacesTheWorst) {
  PoolMip m;
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_SOLNPOOLCAPACITY, 2), 0);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_SOLNPOOLREPLACE, 1), 0);
  Pool p(m.e(), m.p(), 1);
  EXPECT_EQ(p.add(m.p(), {1, 0, 0, 0}, 1), MIP_POOL_STORED);
  EXPECT_EQ(p.add(m.p(), {3, 0, 0, 0}, 3), MIP_POOL_STORED);
  // A tie with the worst stored solution replaces it.
  EXPECT_EQ(p.add(m.p(), {4, 0, 0, 1}, 3), MIP_POOL_STORED);
  EXPECT_EQ(p.pool->count, 2);
  EXPECT_EQ(p.pool->replaced_count, 1);
  EXPECT_EQ(p.pool->slots[1][3], 1.0);
  // Strictly worse: dropped, and counted as replaced.
  EXPECT_EQ(p.add(m.p(), {5, 0, 0, 0}, 9), MIP_POOL_DROPPED);
  EXPECT_EQ(p.pool->replaced_count, 2);
  EXPECT_EQ(p.pool->count, 2);
}

TEST(PoolAdd, DiversityRuleWithCapacityOneDrops) {
  PoolMip m;
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_SOLNPOOLCAPACITY, 1), 0);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_SOLNPOOLREPLACE, 2), 0);
  Pool p(m.e(), m.p(), 1);
  EXPECT_EQ(p.add(m.p(), {1, 0, 0, 0}, 1), MIP_POOL_STORED);
  EXPECT_EQ(p.add(m.p(), {2, 0, 0, 1}, 0.5), MIP_POOL_DROPPED);
  EXPECT_EQ(p.pool->count, 1);
}

// ---------------------------------------------------------------------------
// Filters

TEST(PoolFilters, RangeAndDiversityFiltersRefuse) {
  PoolMip m;
  // Range filter on x0 + x2 in [0, 4]; objective filter (no terms) in [-1e20, 10];
  // diversity filter: the binary column at distance at most 0 from 1.
  const int rng_idx[] = {0, 2};
  const double rng_val[] = {1, 1};
  ASSERT_EQ(mip_pool_add_rng_filter(m.e(), m.p(), 0, 4, 2, rng_idx, rng_val, nullptr), 0);
  ASSERT_EQ(mip_pool_add_rng_filter(m.e(), m.p(), -1e20, 10, 0, rng_idx, rng_val, nullptr), 0);
  const int div_idx[] = {3};
  const double ref[] = {1};
  ASSERT_EQ(mip_pool_add_div_filter(m.e(), m.p(), 0, 0, 1, div_idx, nullptr, ref, nullptr), 0);
  EXPECT_EQ(mip_pool_num_filters(m.e(), m.p()), 3);
  Pool w(m.e(), m.p(), 0);
  ASSERT_NE(w.pool, nullptr);
  EXPECT_EQ(w.add(m.p(), {1, 0, 2, 1}, 3), MIP_POOL_STORED);
  EXPECT_EQ(w.add(m.p(), {3, 0, 2, 1}, 5), MIP_POOL_REFUSED);    // x0 + x2 = 5
  EXPECT_EQ(w.add(m.p(), {2, 0, 0, 1}, 12), MIP_POOL_REFUSED);   // objective above 10
  EXPECT_EQ(w.add(m.p(), {2, 0, 0, 0}, 2), MIP_POOL_REFUSED);    // distance 1 from the reference
  EXPECT_EQ(w.add(m.p(), {2, 0, 0, 1}, 2), MIP_POOL_STORED);
  EXPECT_EQ(w.pool->rejected_count, 3);
  EXPECT_EQ(w.pool->count, 2);
  // The problem's own pool applies no filters.
  Pool own(m.e(), m.p(), 1);
  EXPECT_EQ(own.add(m.p(), {3, 0, 2, 1}, 5), MIP_POOL_STORED);
}

TEST(PoolFilters, DiversityFilterOnANonBinaryColumnIsRefused) {
  PoolMip m;
  const double ref[] = {1};
  for (int j : {0, 2}) {
    const int idx[] = {j};
    EXPECT_EQ(mip_pool_add_div_filter(m.e(), m.p(), 0, 1, 1, idx, nullptr, ref, nullptr), VRNERR_FILTER_VARIABLE_TYPE);
  }
  EXPECT_EQ(mip_pool_num_filters(m.e(), m.p()), 0);
  const int idx[] = {3};
  EXPECT_EQ(mip_pool_add_div_filter(m.e(), m.p(), 0, 1, 1, idx, nullptr, nullptr, nullptr), VRNERR_NULL_POINTER);
  EXPECT_EQ(mip_pool_add_div_filter(m.e(), m.p(), 0, 1, -1, idx, nullptr, ref, nullptr), VRNERR_BAD_ARGUMENT);
}

TEST(PoolFilters, NamesDeletionAndReaders) {
  PoolMip m;
  const int idx[] = {0, 1, 2, 3, 0};
  const double val[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(mip_pool_add_rng_filter(m.e(), m.p(), 0, 1, 1, idx, val, nullptr), 0);
  ASSERT_EQ(mip_pool_add_rng_filter(m.e(), m.p(), 0, 2, 1, idx, val, nullptr), 0);
  EXPECT_FALSE(mip_pool_has_filter_names(m.p()));
  ASSERT_EQ(mip_pool_add_rng_filter(m.e(), m.p(), 0, 3, 5, idx, val, "third"), 0);
  char name[32];
  int64_t surplus = 0;
  ASSERT_EQ(mip_pool_filter_name(m.e(), m.p(), name, sizeof name, &surplus, 0), 0);
  EXPECT_STREQ(name, "defobj");
  ASSERT_EQ(mip_pool_filter_name(m.e(), m.p(), name, sizeof name, &surplus, 1), 0);
  EXPECT_STREQ(name, "f1");   // the first default name of the set's running number
  ASSERT_EQ(mip_pool_filter_name(m.e(), m.p(), name, sizeof name, &surplus, 2), 0);
  EXPECT_STREQ(name, "third");
  int where = -1;
  EXPECT_EQ(mip_pool_filter_index(m.e(), m.p(), "third", &where), 0);
  EXPECT_EQ(where, 2);
  // Short arrays: 1207, surplus -3, the first two terms copied.
  double lower = 0, upper = 0, coef[2] = {0, 0};
  int count = 0, terms[2] = {-1, -1}, short_by = 0;
  EXPECT_EQ(mip_pool_get_rng_filter(m.e(), m.p(), &lower, &upper, &count, terms, coef, 2, &short_by, 2),
            VRNERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(short_by, -3);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(terms[1], 1);
  EXPECT_EQ(coef[1], 2.0);
  EXPECT_EQ(upper, 3.0);
  EXPECT_EQ(mip_pool_get_div_filter(m.e(), m.p(), &lower, &upper, &count, terms, coef, nullptr, 2, &short_by, 0),
            VRNERR_BAD_ARGUMENT);
  int type = 0;
  EXPECT_EQ(mip_pool_filter_type(m.e(), m.p(), &type, 3), VRNERR_INDEX_RANGE);
  // Delete-by-flags: {1, 0, 1} leaves one filter and renumbers the flags.
  ASSERT_EQ(mip_pool_add_rng_filter(m.e(), m.p(), 0, 4, 1, idx, val, nullptr), 0);
  int flags[] = {1, 0, 1, 0};
  ASSERT_EQ(mip_pool_delete_filter_set(m.e(), m.p(), flags), 0);
  EXPECT_EQ(std::vector<int>(flags, flags + 4), (std::vector<int>{-1, 0, -1, 1}));
  EXPECT_EQ(mip_pool_num_filters(m.e(), m.p()), 2);
  ASSERT_EQ(mip_pool_get_rng_filter(m.e(), m.p(), &lower, &upper, &count, terms, coef, 2, &short_by, 0), 0);
  EXPECT_EQ(upper, 2.0);
  ASSERT_EQ(mip_pool_filter_name(m.e(), m.p(), name, sizeof name, &surplus, 0), 0);
  EXPECT_STREQ(name, "f1");
  // Deleting the whole range empties the set and counts the deletions.
  const int before = m.p()->pool_filters->deleted_count;
  EXPECT_EQ(mip_pool_delete_filters(m.e(), m.p(), 0, 1), 0);
  EXPECT_EQ(mip_pool_num_filters(m.e(), m.p()), 0);
  EXPECT_EQ(m.p()->pool_filters->deleted_count, before + 2);
  EXPECT_EQ(mip_pool_delete_filters(m.e(), m.p(), 0, 0), VRNERR_INDEX_RANGE);
}

TEST(PoolFilters, DiversityFilterIntoShortArrays) {
  PoolMip m;
  const int idx[] = {3, 3, 3, 3, 3};
  const double ref[] = {1, 0, 1, 0, 1};
  ASSERT_EQ(mip_pool_add_div_filter(m.e(), m.p(), 1, 4, 5, idx, nullptr, ref, nullptr), 0);
  int type = 0, count = 0, terms[2] = {-1, -1}, surplus = 0;
  double lower = 0, upper = 0, weights[2] = {0, 0}, refs[2] = {-1, -1};
  EXPECT_EQ(mip_pool_get_filter(m.e(), m.p(), &type, &lower, &upper, &count, terms, weights, refs, 2, &surplus, 0),
            VRNERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(type, MIP_POOL_DIV_FILTER);
  EXPECT_EQ(surplus, -3);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(lower, 1.0);
  EXPECT_EQ(upper, 4.0);
  EXPECT_EQ(terms[1], 3);
  EXPECT_EQ(weights[0], 1.0);   // no weights: 1 each
  EXPECT_EQ(refs[1], 0.0);
}

TEST(PoolFilters, WithoutAPoolNoSet) {
  PoolMip m({{VRN_PARAM_SOLNPOOLCAPACITY, 0}});
  const int idx[] = {0};
  const double val[] = {1};
  EXPECT_EQ(mip_pool_add_rng_filter(m.e(), m.p(), 0, 1, 1, idx, val, nullptr), VRNERR_NO_SOLNPOOL);
  int type = 0;
  EXPECT_EQ(mip_pool_filter_type(m.e(), m.p(), &type, 0), VRNERR_NO_SOLNPOOL);
}

}  // namespace
