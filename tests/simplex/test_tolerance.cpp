// Simplex utilities: the tolerance adjusters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "problem/lprecord.h"
#include "simplex/tolerance.h"
#include "test_support.h"

TEST(SimplexUtilities, ToleranceAdjustersFollowTheirBands) {
  struct Case {
    void (*f)(double *);
    double in, out;
  };
  const Case cases[] = {
      {spx_tighten_tolerance, 1e-5, 1e-6},        {spx_tighten_tolerance, 1e-6, 1e-6 / 3.17},
      {spx_tighten_tolerance, 1e-7, 1e-7 / 1.33}, {spx_tighten_tolerance, 1e-11, 1e-11 / 1.01},
      {spx_loosen_tolerance, 6e-5, 1e-4},         {spx_loosen_tolerance, 1e-4, 1.1e-4},
      {spx_loosen_tolerance, 1e-7, 2e-7},         {spx_tighten_shift, 1e-5, 1e-6},
      {spx_tighten_shift, 1e-8, 1e-8 / 4.64},     {spx_tighten_shift, 1e-10, 0.5e-10 + 5e-12},
  };
  for (const Case &c : cases) {
    double v = c.in;
    c.f(&v);
    EXPECT_DOUBLE_EQ(v, c.out) << c.in;
  }
}

