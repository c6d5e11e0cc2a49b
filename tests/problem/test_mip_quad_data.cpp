// The record of a MIP's linearised quadratic objective: its life cycle, the
// predicates the search asks, and its copy when a problem is cloned (it goes
// with the indefinite-QP sub-problem; a source with that sub-problem but no
// record clones to a problem without one).
#include <gtest/gtest.h>

#include "problem/model/destroy.h"
#include "problem/model/problem_record.h"
#include "problem/model/mip_quad_data.h"
#include "test_support.h"

namespace {

vrnlp *small_problem(Environment *env, const char *name) {
  int st = 0;
  vrnlp *lp = lp_create_problem(env, &st, name);
  double obj[] = {1, 2, 0}, rhs[] = {3}, lb[] = {0, 0, 0}, ub[] = {1, 1, 1};
  char sense[] = {'L'};
  int64_t beg[] = {0, 1, 2};
  int cnt[] = {1, 1, 0}, ind[] = {0, 0};
  double val[] = {1, 2};
  EXPECT_EQ(lp_copy_lp(env, lp, 3, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr), 0);
  return lp;
}

// Fills lp's record: with products, x0·x1 standing in column 2 (coefficient
// 3), held in both factors' columns; without, the square of x0 standing in
// column 2.
void fill(Environment *env, vrnlp *lp, bool products) {
  ASSERT_EQ(qc_create_mip_quad_data(env, lp), 0);
  MipQuadData *r = lp->quad_data;
  r->ncols = 2;
  r->nadded = 1;
  r->obj_diag = mem_alloc_n<double>(env, 2);
  r->obj_diag[0] = 4;
  r->obj_diag[1] = 0;
  if (products) {
    r->prod_nnz = 2;
    r->prod_beg = mem_alloc_n<int64_t>(env, 3);
    r->prod_cnt = mem_alloc_n<int32_t>(env, 2);
    r->prod_col = mem_alloc_n<int32_t>(env, 2);
    r->prod_ind = mem_alloc_n<int32_t>(env, 2);
    r->prod_val = mem_alloc_n<double>(env, 2);
    r->prod_beg[0] = 0, r->prod_beg[1] = 1, r->prod_beg[2] = 2;
    r->prod_cnt[0] = r->prod_cnt[1] = 1;
    r->prod_col[0] = r->prod_col[1] = 2;
    r->prod_ind[0] = 1, r->prod_ind[1] = 0;
    r->prod_val[0] = r->prod_val[1] = 3;
  } else {
    r->nsq = 1;
    r->sq_var = mem_alloc_n<int32_t>(env, 1);
    r->sq_col = mem_alloc_n<int32_t>(env, 1);
    r->sq_var[0] = 0;
    r->sq_col[0] = 2;
  }
}

TEST(MipQuadData, PredicatesFollowTheRecordAndItsProducts) {
  vtest::TestEnv env;
  vrnlp *lp = small_problem(env, "p");
  EXPECT_EQ(lp_has_mip_quad_data(lp), 0);
  EXPECT_EQ(qc_has_mip_quadratic_matrix(lp), 0);
  EXPECT_EQ(qc_has_mip_square_terms_only(lp), 0);
  EXPECT_EQ(qc_get_mip_kkt_problem(lp), nullptr);
  EXPECT_EQ(qc_mip_quadratic_entry_count(lp), 0);
  fill(env, lp, false);
  EXPECT_EQ(lp_has_mip_quad_data(lp), 1);
  EXPECT_EQ(qc_has_mip_quadratic_matrix(lp), 0);
  EXPECT_EQ(qc_has_mip_square_terms_only(lp), 1);
  qc_free_mip_quad_data(env, lp);
  EXPECT_EQ(lp->quad_data, nullptr);
  fill(env, lp, true);
  EXPECT_EQ(qc_has_mip_quadratic_matrix(lp), 1);
  EXPECT_EQ(qc_has_mip_square_terms_only(lp), 0);
  EXPECT_EQ(qc_mip_quadratic_entry_count(lp), 2);
  // Clearing keeps the record, empty.
  qc_clear_mip_quad_data(env, lp);
  ASSERT_NE(lp->quad_data, nullptr);
  EXPECT_EQ(lp->quad_data->prod_beg, nullptr);
  EXPECT_EQ(lp->quad_data->prod_nnz, 0);
  EXPECT_EQ(lp->quad_data->nadded, 0);
  EXPECT_EQ(qc_has_mip_square_terms_only(lp), 1);
  // The problem's destruction frees the record (the sanitizer sees a leak otherwise).
  fill(env, lp, true);
  lp_free_problem(env, &lp);
}

// The clone carries the record only beside the indefinite-QP sub-problem; a
// source with the sub-problem and no record leaves the clone without one.
TEST(MipQuadData, CloneCopiesTheRecordWithItsSubProblem) {
  vtest::TestEnv env;
  int st = 0;
  struct Case {
    bool record, sub_problem, products;
  };
  for (const Case c : {Case{true, true, true}, Case{true, true, false}, Case{true, false, true},
                       Case{false, true, false}, Case{false, false, false}}) {
    vrnlp *lp = small_problem(env, "src");
    if (c.record) fill(env, lp, c.products);
    if (c.sub_problem) lp->indef_qp = small_problem(env, "indefqp");
    vrnlp *copy = lp_clone_problem(env, lp, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(copy, nullptr);
    const bool expect = c.record && c.sub_problem;
    ASSERT_EQ(lp_has_mip_quad_data(copy), expect ? 1 : 0) << c.record << c.sub_problem;
    if (expect) {
      const MipQuadData *a = lp->quad_data, *b = copy->quad_data;
      EXPECT_NE(a, b);
      EXPECT_EQ(b->ncols, a->ncols);
      EXPECT_EQ(b->nadded, a->nadded);
      EXPECT_EQ(b->nsq, a->nsq);
      EXPECT_EQ(b->prod_nnz, a->prod_nnz);
      ASSERT_NE(b->obj_diag, nullptr);
      EXPECT_NE(b->obj_diag, a->obj_diag);
      EXPECT_EQ(b->obj_diag[0], 4);
      EXPECT_EQ(qc_has_mip_quadratic_matrix(copy), c.products ? 1 : 0);
      if (c.products) {
        EXPECT_NE(b->prod_col, a->prod_col);
        for (int e = 0; e < 2; ++e) {
          EXPECT_EQ(b->prod_col[e], a->prod_col[e]);
          EXPECT_EQ(b->prod_ind[e], a->prod_ind[e]);
          EXPECT_EQ(b->prod_val[e], a->prod_val[e]);
        }
        EXPECT_EQ(b->prod_beg[2], 2);
      } else {
        EXPECT_EQ(b->sq_var[0], 0);
        EXPECT_EQ(b->sq_col[0], 2);
      }
    }
    lp_free_problem(env, &lp);
    // The copy is independent of its freed source.
    if (expect) {
      EXPECT_EQ(copy->quad_data->obj_diag[0], 4);
    }
    lp_free_problem(env, &copy);
  }
}

// A destination that already had a record loses it when the source has none.
TEST(MipQuadData, CopyFromAProblemWithoutOneClearsTheDestination) {
  vtest::TestEnv env;
  vrnlp *src = small_problem(env, "src"), *dst = small_problem(env, "dst");
  src->indef_qp = small_problem(env, "indefqp");
  fill(env, dst, true);
  EXPECT_EQ(qc_copy_mip_quad_data(env, dst, src), 0);
  EXPECT_EQ(dst->quad_data, nullptr);
  fill(env, src, false);
  EXPECT_EQ(qc_copy_mip_quad_data(env, dst, src), 0);
  EXPECT_EQ(qc_has_mip_square_terms_only(dst), 1);
  lp_free_problem(env, &src);
  lp_free_problem(env, &dst);
}

}  // namespace
