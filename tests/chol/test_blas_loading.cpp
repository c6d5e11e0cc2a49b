// The BLAS library behind the dense kernels starts no thread of its own: a
// process using the engine has no thread but its own, before and after a
// BLAS product (its threaded build, loaded with the engine, started one per
// core and hung at exit under an address-space limit).  The one case of this
// program runs in a process of its own, so the count at its start is the one
// the loaded libraries left.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "chol/cholint.h"
#include "virnolib.h"

namespace {

int thread_count() {
  DIR *d = opendir("/proc/self/task");
  if (!d) return -1;
  int n = 0;
  while (const dirent *e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

}  // namespace

TEST(BlasLoading, NoThreadBeyondTheProcessOwnBeforeOrAfterAProduct) {
  EXPECT_EQ(thread_count(), 1);
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(thread_count(), 1);
  // C (2 x 2) += A^T B with A and B 3 x 2, column-major, through the BLAS
  // entry (or its own loop when the library is missing).
  const double a[] = {1, 2, 3, 4, 5, 6}, b[] = {1, 0, 1, 0, 1, 0};
  double c[] = {0, 0, 0, 0};
  chol_blas_dgemm_tn(2, 2, 3, a, 3, b, 3, c, 2);
  EXPECT_DOUBLE_EQ(c[0], 4.0);   // (1, 2, 3) . (1, 0, 1)
  EXPECT_DOUBLE_EQ(c[1], 10.0);  // (4, 5, 6) . (1, 0, 1)
  EXPECT_DOUBLE_EQ(c[2], 2.0);   // (1, 2, 3) . (0, 1, 0)
  EXPECT_DOUBLE_EQ(c[3], 5.0);
  // L X = B with L unit lower triangular 2 x 2 (l21 = 3).
  const double l[] = {1, 3, 0, 1};
  double x[] = {2, 7};
  chol_blas_dtrsm_llnu(2, 1, l, 2, x, 2);
  EXPECT_DOUBLE_EQ(x[0], 2.0);
  EXPECT_DOUBLE_EQ(x[1], 1.0);
  EXPECT_EQ(thread_count(), 1);
  VRNcloseVIRNO(&env);
}
