// The dense kernels of the panel update: own, paired and BLAS paths agree with
// naive products over the widths where the paths change (1, 2, 27, 28, 56,
// 112), odd leading dimensions and scattered position maps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "chol/cholint.h"

namespace {

std::vector<double> random_block(size_t n, unsigned seed) {
  std::vector<double> v(n);
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  for (auto &x : v) x = u(g);
  return v;
}

// Strictly increasing map of n entries into [0, n + spread), scattered or not.
std::vector<int32_t> make_map(int32_t n, bool scattered, unsigned seed) {
  std::vector<int32_t> m(static_cast<size_t>(n));
  std::mt19937 g(seed);
  int32_t p = 0;
  for (int32_t i = 0; i < n; ++i) {
    p += scattered ? 1 + static_cast<int32_t>(g() % 3) : 1;
    m[i] = p - 1;
  }
  return m;
}

double max_diff(const std::vector<double> &a, const std::vector<double> &b) {
  double d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

constexpr int32_t kWidths[] = {1, 2, 27, 28, 56, 112};

}  // namespace

TEST(CholKernels, MultAbtPlainAndPairedMatchNaive) {
  for (int32_t m : {1, 3, 28, 31}) {
    for (int32_t n : {1, 2, 29}) {
      for (int32_t k : {2, 28, 30}) {   // even K for the paired kernel
        const int32_t lda = k, ldb = k + 2, ldc = n + 3;
        auto a = random_block(size_t(m) * lda, 1), b = random_block(size_t(n) * ldb, 2);
        auto c0 = random_block(size_t(m) * ldc, 3);
        std::vector<double> naive = c0, plain = c0, paired = c0;
        for (int32_t j = 0; j < m; ++j)
          for (int32_t i = 0; i < n; ++i) {
            double s = 0;
            for (int32_t l = 0; l < k; ++l) s += a[size_t(j) * lda + l] * b[size_t(i) * ldb + l];
            naive[size_t(j) * ldc + i] += s;
          }
        chol_kernel_mult_abt(m, n, k, a.data(), b.data(), plain.data(), lda, ldb, ldc);
        chol_kernel_mult_abt_paired(m, n, k, a.data(), b.data(), paired.data(), lda, ldb, ldc);
        EXPECT_LE(max_diff(naive, plain), 1e-13) << m << " " << n << " " << k;
        EXPECT_LE(max_diff(naive, paired), 1e-13) << m << " " << n << " " << k;
        // Entries outside the M×N block stay untouched.
        for (int32_t j = 0; j < m; ++j)
          for (int32_t i = n; i < ldc; ++i) EXPECT_EQ(plain[size_t(j) * ldc + i], c0[size_t(j) * ldc + i]);
      }
    }
  }
}

// chol_update_supernode by every kernel choice (own 1, dgemm 2, vector 3,
// automatic 0) and kernel flags, against the naive rectangle.
TEST(CholKernels, RectangleUpdatePathsMatchNaive) {
  for (int32_t width : kWidths) {
    for (int32_t k : {1, 5, 28, 40}) {
      for (bool scattered : {false, true}) {
        const int32_t r = 61;
        int32_t ld = width;
        if (width >= 28) {
          ld = width + (width & 1);
          if (ld % 4 == 2) ld += 2;
        }
        auto v = random_block(size_t(r) * width, 5), w = random_block(size_t(k) * ld, 6);
        auto rowpos = make_map(r, scattered, 7), colpos = make_map(k, scattered, 8);
        const int32_t tw = colpos[k - 1] + 2;   // target width (odd in some cases)
        const int32_t trows = rowpos[r - 1] + 1;
        auto t0 = random_block(size_t(trows) * tw, 9);
        std::vector<double> naive = t0;
        for (int32_t i = 0; i < r; ++i)
          for (int32_t j = 0; j < k; ++j) {
            double s = 0;
            for (int32_t l = 0; l < width; ++l) s += v[size_t(i) * width + l] * w[size_t(j) * ld + l];
            naive[size_t(rowpos[i]) * tw + colpos[j]] += s;
          }
        std::vector<double> spare(14000), block(6272);
        for (int choice : {0, 1, 2, 3}) {
          for (int flags : {0, CHOL_KERNEL_PAIRED, CHOL_KERNEL_PAIRED | CHOL_KERNEL_BLAS}) {
            std::vector<double> t = t0;
            WorkCounter ctr{0, 0};
            chol_update_supernode(choice, r, k, width, v.data(), w.data(), t.data(), ld, tw, rowpos.data(),
                                  colpos.data(), spare.data(), block.data(), flags, &ctr);
            EXPECT_LE(max_diff(naive, t), 1e-13)
                << "width " << width << " k " << k << " scattered " << scattered << " choice " << choice
                << " flags " << flags;
          }
        }
      }
    }
  }
}

// The packed-triangle update (own loops below 56, the vector kernel from 56)
// adds only the lower triangle, at the mapped positions.
TEST(CholKernels, TriangleUpdateMatchesNaive) {
  for (int32_t width : kWidths) {
    for (int32_t k : {1, 2, 29, 60}) {
      for (bool scattered : {false, true}) {
        const int32_t ld = width + 1 + (width % 2);   // even for the paired path when width is odd
        auto v = random_block(size_t(k) * width, 11), w = random_block(size_t(k) * ld, 12);
        auto pos = make_map(k, scattered, 13);
        const int32_t tn = pos[k - 1] + 1;
        auto t0 = random_block(size_t(tn) * (tn + 1) / 2, 14);
        std::vector<double> naive = t0;
        for (int32_t i = 0; i < k; ++i)
          for (int32_t j = 0; j <= i; ++j) {
            double s = 0;
            for (int32_t l = 0; l < width; ++l) s += v[size_t(i) * width + l] * w[size_t(j) * ld + l];
            naive[size_t(pos[i]) * (pos[i] + 1) / 2 + pos[j]] += s;
          }
        std::vector<double> spare(14000), block(6272);
        for (int flags : {0, CHOL_KERNEL_PAIRED}) {
          std::vector<double> t = t0;
          WorkCounter ctr{0, 0};
          chol_update_packed_triangle(k, width, v.data(), w.data(), ld, t.data(), pos.data(), spare.data(),
                                      block.data(), flags, &ctr);
          EXPECT_LE(max_diff(naive, t), 1e-13) << "width " << width << " k " << k << " flags " << flags;
        }
      }
    }
  }
}

// The solve of the rows below a diagonal block: own substitution and dtrsm agree
// with the definition D⁻¹·L11⁻¹·x.
TEST(CholKernels, DiagonalBlockSolvePathsAgree) {
  for (int32_t w : kWidths) {
    const int32_t r = 33;
    std::vector<double> tri(size_t(w) * (w + 1) / 2), recip(static_cast<size_t>(w));
    auto vals = random_block(tri.size(), 21);
    for (int32_t i = 0; i < w; ++i)
      for (int32_t j = 0; j <= i; ++j) tri[size_t(i) * (i + 1) / 2 + j] = i == j ? 2.0 + i : 0.1 * vals[size_t(i) * (i + 1) / 2 + j];
    for (int32_t j = 0; j < w; ++j) recip[j] = 1.0 / tri[size_t(j) * (j + 1) / 2 + j];
    auto rows0 = random_block(size_t(r) * w, 22);
    // Naive: for each row solve L11 y = x (unit diagonal), then scale.
    std::vector<double> naive = rows0;
    for (int32_t i = 0; i < r; ++i) {
      double *x = naive.data() + size_t(i) * w;
      for (int32_t j = 1; j < w; ++j)
        for (int32_t l = 0; l < j; ++l) x[j] -= tri[size_t(j) * (j + 1) / 2 + l] * x[l];
      for (int32_t j = 0; j < w; ++j) x[j] *= recip[j];
    }
    for (int flags : {0, CHOL_KERNEL_BLAS}) {
      std::vector<double> rows = rows0, temp(size_t(w) * w + 8);
      WorkCounter ctr{0, 0};
      chol_solve_diagonal_block(r, w, rows.data(), tri.data(), recip.data(), temp.data(), flags, &ctr);
      EXPECT_LE(max_diff(naive, rows), 1e-13) << "width " << w << " flags " << flags;
    }
  }
}

// The kernels form several dot products at once (tiles of two rows by two
// columns) and leave the odd row and column to single dot products.  An
// entry's value must not depend on where it falls: every entry of a whole call
// equals, bit for bit, the same entry updated by a call of one row and one
// column, over inner lengths with every remainder modulo four.
TEST(CholKernels, TiledEntriesEqualTheSameEntryAlone) {
  for (int32_t k : {1, 2, 3, 4, 5, 6, 7, 9, 27, 30}) {
    for (int32_t m : {1, 2, 3, 5}) {
      for (int32_t n : {1, 2, 3, 5}) {
        const int32_t lda = k + 1, ldb = k + 3, ldc = n + 1;
        auto a = random_block(size_t(m) * lda, 31), b = random_block(size_t(n) * ldb, 32);
        auto c0 = random_block(size_t(m) * ldc, 33);
        for (bool paired : {false, true}) {
          if (paired && (k % 2 != 0 || ldb % 2 != 0)) continue;
          auto run = [&](int32_t mm, int32_t nn, const double *aa, const double *bb, double *cc) {
            if (paired)
              chol_kernel_mult_abt_paired(mm, nn, k, aa, bb, cc, lda, ldb, ldc);
            else
              chol_kernel_mult_abt(mm, nn, k, aa, bb, cc, lda, ldb, ldc);
          };
          std::vector<double> whole = c0;
          run(m, n, a.data(), b.data(), whole.data());
          for (int32_t j = 0; j < m; ++j)
            for (int32_t i = 0; i < n; ++i) {
              std::vector<double> one = c0;
              run(1, 1, a.data() + size_t(j) * lda, b.data() + size_t(i) * ldb, one.data() + size_t(j) * ldc + i);
              EXPECT_EQ(whole[size_t(j) * ldc + i], one[size_t(j) * ldc + i])
                  << "mult_abt k " << k << " m " << m << " n " << n << " paired " << paired;
            }
        }
      }
    }
  }
  // The own rectangle and triangle loops (widths 3 to 55).
  WorkCounter ctr{0, 0};
  for (int32_t width : {3, 4, 5, 6, 7, 9, 27}) {
    for (int32_t r : {1, 2, 3, 5}) {
      for (int32_t k : {1, 2, 3, 5}) {
        const int32_t ld = width + 1;
        auto v = random_block(size_t(std::max(r, k)) * width, 41), w = random_block(size_t(k) * ld, 42);
        auto rowpos = make_map(r, true, 43), colpos = make_map(k, true, 44);
        const int32_t tw = colpos[k - 1] + 1, trows = rowpos[r - 1] + 1;
        auto t0 = random_block(size_t(trows) * tw, 45);
        std::vector<double> whole = t0;
        chol_update_rectangle_own(r, k, width, v.data(), w.data(), whole.data(), ld, tw, rowpos.data(),
                                  colpos.data(), &ctr);
        for (int32_t i = 0; i < r; ++i)
          for (int32_t j = 0; j < k; ++j) {
            std::vector<double> one = t0;
            chol_update_rectangle_own(1, 1, width, v.data() + size_t(i) * width, w.data() + size_t(j) * ld,
                                      one.data(), ld, tw, &rowpos[i], &colpos[j], &ctr);
            const size_t at = size_t(rowpos[i]) * tw + colpos[j];
            EXPECT_EQ(whole[at], one[at]) << "rectangle width " << width << " r " << r << " k " << k;
          }
        // The triangle: k rows of v against the k rows of w.
        auto pos = make_map(k, true, 46);
        const int32_t tn = pos[k - 1] + 1;
        auto q0 = random_block(size_t(tn) * (tn + 1) / 2, 47);
        std::vector<double> tri_whole = q0, spare(64), block(64);
        chol_update_packed_triangle(k, width, v.data(), w.data(), ld, tri_whole.data(), pos.data(), spare.data(),
                                    block.data(), 0, &ctr);
        for (int32_t i = 0; i < k; ++i)
          for (int32_t j = 0; j <= i; ++j) {
            // Entry (i, j) alone: a rectangle call of one row and one column
            // into the triangle's row i (row stride 0, column pos[j]).
            std::vector<double> one = q0;
            const int32_t zero = 0;
            chol_update_rectangle_own(1, 1, width, v.data() + size_t(i) * width, w.data() + size_t(j) * ld,
                                      one.data() + size_t(pos[i]) * (pos[i] + 1) / 2, ld, 0, &zero, &pos[j],
                                      &ctr);
            const size_t at = size_t(pos[i]) * (pos[i] + 1) / 2 + pos[j];
            EXPECT_EQ(tri_whole[at], one[at]) << "triangle width " << width << " k " << k;
          }
      }
    }
  }
}

// The dot products in 256-bit registers (where the processor has them) and in
// two-wide lanes give the same bits in every kernel that uses them: the own
// rectangle and triangle updates (widths 3 to 55) and the products of the
// vector kernels, plain and paired, over inner lengths with every remainder
// modulo 4 and odd row counts.  On a processor without them both runs take the
// two-wide lanes and agree trivially.
TEST(CholKernels, WideLanesGiveTheSameBitsAsTwoWideLanes) {
  struct Run {
    std::vector<double> rect, tri, plain, paired, offdiag, diag;
  };
  auto run_all = [](int wide) {
    chol_set_wide_lanes(wide);
    Run out;
    for (int32_t width : {3, 4, 5, 6, 7, 13, 27, 28, 30, 55, 56, 61}) {
      const int32_t r = 9, k = 7;
      const int32_t ld = width + (width % 2);
      auto v = random_block(size_t(r) * width, 31 + width), w = random_block(size_t(std::max(r, k)) * ld, 32 + width);
      auto rowpos = make_map(r, true, 33), colpos = make_map(k, true, 34);
      const int32_t tw = colpos[k - 1] + 2, trows = rowpos[r - 1] + 1;
      std::vector<double> t = random_block(size_t(trows) * tw, 35);
      WorkCounter ctr{0, 0};
      chol_update_rectangle_own(r, k, width, v.data(), w.data(), t.data(), ld, tw, rowpos.data(), colpos.data(),
                                &ctr);
      out.rect.insert(out.rect.end(), t.begin(), t.end());
      const int32_t tn = rowpos[r - 1] + 1;
      std::vector<double> tri = random_block(size_t(tn) * (tn + 1) / 2, 36);
      std::vector<double> spare(14000), block(6272);
      chol_update_packed_triangle(r, width, v.data(), w.data(), ld, tri.data(), rowpos.data(), spare.data(),
                                  block.data(), CHOL_KERNEL_PAIRED, &ctr);
      out.tri.insert(out.tri.end(), tri.begin(), tri.end());
    }
    for (int32_t m : {1, 2, 5, 30})
      for (int32_t n : {1, 3, 4, 29})
        for (int32_t k : {1, 2, 3, 4, 6, 9, 28, 58}) {
          const int32_t lda = k, ldb = k + (k % 2), ldc = n + 1;
          auto a = random_block(size_t(m) * lda, 41), b = random_block(size_t(n) * ldb, 42);
          std::vector<double> c = random_block(size_t(m) * ldc, 43), d = c;
          chol_kernel_mult_abt(m, n, k, a.data(), b.data(), c.data(), lda, ldb, ldc);
          out.plain.insert(out.plain.end(), c.begin(), c.end());
          if (k % 2 == 0) {
            chol_kernel_mult_abt_paired(m, n, k, a.data(), b.data(), d.data(), lda, ldb, ldc);
            out.paired.insert(out.paired.end(), d.begin(), d.end());
          }
          auto rowmap = make_map(m, true, 44), colmap = make_map(n, true, 45);
          const int32_t cw = colmap[n - 1] + 1, ch = rowmap[m - 1] + 1;
          std::vector<double> target = random_block(size_t(ch) * cw, 46);
          std::vector<double> pack(28 * 28), result(size_t(28) * 64);
          chol_kernel_update_offdiag(m, n, k, a.data(), b.data(), target.data(), ldb, cw, rowmap.data(),
                                     colmap.data(), pack.data(), result.data(), ldb % 2 == 0 ? 1 : 0);
          out.offdiag.insert(out.offdiag.end(), target.begin(), target.end());
          if (m == n) {
            auto a2 = random_block(size_t(n) * k, 47);
            auto map = make_map(n, true, 48);
            const int32_t tn = map[n - 1] + 1;
            std::vector<double> tri = random_block(size_t(tn) * (tn + 1) / 2, 49);
            WorkCounter ctr{0, 0};
            chol_kernel_update_diag(n, k, a2.data(), b.data(), tri.data(), ldb, map.data(), pack.data(),
                                    result.data(), ldb % 2 == 0 ? 1 : 0, &ctr);
            out.diag.insert(out.diag.end(), tri.begin(), tri.end());
          }
        }
    return out;
  };
  const Run narrow = run_all(0);
  const Run wide = run_all(1);
  chol_set_wide_lanes(1);
  auto same_bits = [](const std::vector<double> &x, const std::vector<double> &y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
  };
  EXPECT_TRUE(same_bits(narrow.rect, wide.rect));
  EXPECT_TRUE(same_bits(narrow.tri, wide.tri));
  EXPECT_TRUE(same_bits(narrow.plain, wide.plain));
  EXPECT_TRUE(same_bits(narrow.paired, wide.paired));
  EXPECT_TRUE(same_bits(narrow.offdiag, wide.offdiag));
  EXPECT_TRUE(same_bits(narrow.diag, wide.diag));
}
