// indef_pivot: the pivoting factorization of one indefinite supernode.
//
// The supernode's block (column-major, nrows × ncols, leading dimension nrows;
// only the lower triangle of the pivot block is used) has received the updates
// of its descendants.  Its pivot block is factored with 1×1 and 2×2 pivots:
// the Bunch–Parlett choice (α = 0.640388203) while some entry of the remaining
// block is not tiny, else threshold partial pivoting with the relative
// tolerance u; numerically dependent columns become zero pivots (a zero column
// of L, D⁻¹ 0); with a forcing scale below 1 a tiny diagonal may be replaced by
// ±S; the columns left over are delayed to the parent, where they are
// assembled before the parent is factored.  A block without rows below (a root)
// always finds a pivot or declares the rest zero.  L is left in the block with
// an implied unit diagonal; D and D⁻¹ go to the supernode's BlockDiagonal
// records.  Numerical trouble never fails: it ends as zero, forced or delayed
// pivots, counted in the caller's counters.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "chol/indef.h"
#include "runtime/runtime.h"

namespace {

constexpr double kAlpha = 0.640388203;  // (1 + √17)/8
constexpr double kRel = 1e-14;          // relative drop and dependency factor

struct Front {
  double *f;    // the block
  int32_t m;    // rows (leading dimension)
  double &at(int32_t r, int32_t c) { return f[r + int64_t{c} * m]; }
};

// The BlockDiagonal of dimension n in one allocation.
BlockDiagonal *make_block_diagonal(Environment *env, int32_t n) {
  const int64_t nn = n > 0 ? n : 1;
  const size_t head = (sizeof(BlockDiagonal) + 15) / 16 * 16;
  const size_t dbl = static_cast<size_t>((8 * nn + 15) / 16 * 16), ints = static_cast<size_t>((4 * nn + 15) / 16 * 16);
  char *p = static_cast<char *>(mem_calloc(env->allocator, 1, head + 2 * dbl + 2 * ints));
  if (!p) return nullptr;
  auto *d = reinterpret_cast<BlockDiagonal *>(p);
  d->diag = reinterpret_cast<double *>(p + head);
  d->offdiag = reinterpret_cast<double *>(p + head + dbl);
  d->second = reinterpret_cast<int32_t *>(p + head + 2 * dbl);
  d->first = reinterpret_cast<int32_t *>(p + head + 2 * dbl + ints);
  d->n = n;
  return d;
}

inline void note_change(double delta, IndefFactor *f, int32_t col) {
  if (delta > 0)
    f->pos_part[col] += delta;
  else
    f->neg_part[col] += delta;
}

inline double dependency_bound(const IndefFactor *f, int32_t col) {
  return kRel * std::max(-f->neg_part[col], f->pos_part[col]);
}

// The symmetric interchange of local indices k < kk of the pivot block, on the
// lower triangle, with the rows below.
void swap_pivots(Front &fr, int32_t *col_ind, int32_t k, int32_t kk, uint64_t *units) {
  if (k == kk) return;
  if (k > kk) std::swap(k, kk);
  std::swap(fr.at(k, k), fr.at(kk, kk));
  for (int32_t j = 0; j < k; ++j) std::swap(fr.at(k, j), fr.at(kk, j));
  for (int32_t i = k + 1; i < kk; ++i) std::swap(fr.at(i, k), fr.at(kk, i));
  for (int32_t i = kk + 1; i < fr.m; ++i) std::swap(fr.at(i, k), fr.at(i, kk));
  std::swap(col_ind[k], col_ind[kk]);
  *units += 2 * static_cast<uint64_t>(k + kk) + 6 * static_cast<uint64_t>(fr.m - kk);
}

// Eliminates the 1×1 pivot at p: block rows p+1..e−1 are updated right-looking
// (with the unscaled column), then the rows below are scaled.
void eliminate_one(Front &fr, IndefFactor *f, const int32_t *col_ind, int32_t p, int32_t e, uint64_t *units) {
  const double d = fr.at(p, p);
  for (int32_t r = p + 1; r < e; ++r) {
    const double a = fr.at(r, p);
    const double l = a / d;
    const double delta = -a * l;
    fr.at(r, r) += delta;
    note_change(delta, f, col_ind[r]);
    fr.at(r, p) = l;
    if (l != 0)
      for (int32_t k = r + 1; k < fr.m; ++k) fr.at(k, r) -= fr.at(k, p) * l;
    *units += 2 * static_cast<uint64_t>(fr.m - r) + 4;
  }
  for (int32_t k = e; k < fr.m; ++k) fr.at(k, p) /= d;
  *units += static_cast<uint64_t>(fr.m - e);
}

// Eliminates the 2×2 pivot on p and p+1.
void eliminate_two(Front &fr, IndefFactor *f, const int32_t *col_ind, int32_t p, int32_t e, uint64_t *units) {
  const double a = fr.at(p, p), b = fr.at(p + 1, p), c = fr.at(p + 1, p + 1);
  const double det = a * c - b * b;
  for (int32_t r = p + 2; r < e; ++r) {
    const double x = fr.at(r, p), y = fr.at(r, p + 1);
    const double l1 = x * c / det - y * b / det, l2 = -x * b / det + y * a / det;
    const double delta = -(x * l1 + y * l2);
    fr.at(r, r) += delta;
    note_change(delta, f, col_ind[r]);
    fr.at(r, p) = l1;
    fr.at(r, p + 1) = l2;
    for (int32_t k = r + 1; k < fr.m; ++k) fr.at(k, r) -= fr.at(k, p) * l1 + fr.at(k, p + 1) * l2;
    *units += 3 * static_cast<uint64_t>(fr.m - r) + 5;
  }
  for (int32_t k = e; k < fr.m; ++k) {
    const double x = fr.at(k, p), y = fr.at(k, p + 1);
    fr.at(k, p) = x * c / det - y * b / det;
    fr.at(k, p + 1) = -x * b / det + y * a / det;
  }
  *units += 2 * static_cast<uint64_t>(fr.m - e);
}

// Takes the 2×2 pivot of the candidates a and b (a != b): moves them to p and
// p+1, marks their kinds and eliminates the pivot over the first e rows.
void take_two_pivot(Front &fr, IndefSupernode *node, IndefFactor *f, int32_t *col_ind, int32_t p, int32_t a,
                    int32_t b, int32_t e, uint64_t *units) {
  swap_pivots(fr, col_ind, p, a, units);
  if (b == p) b = a;
  swap_pivots(fr, col_ind, p + 1, b, units);
  node->pivot_kind[p] = 1;
  node->pivot_kind[p + 1] = 2;
  eliminate_two(fr, f, col_ind, p, e, units);
}

// Stores D and D⁻¹ of the pivoted columns 0..e−1 and clears them in the block.
void store_d(Front &fr, IndefSupernode *node, int32_t e, uint64_t *units) {
  BlockDiagonal *d = node->d, *di = node->d_inv;
  d->n = di->n = e;
  d->num_pairs = di->num_pairs = 0;
  for (int32_t j = 0; j < e; ++j) {
    const uint8_t kind = node->pivot_kind[j];
    if (kind == 1) {
      const double a = fr.at(j, j), b = fr.at(j + 1, j), c = fr.at(j + 1, j + 1);
      const double det = a * c - b * b;
      const int32_t q = d->num_pairs++;
      di->num_pairs++;
      d->diag[j] = a;
      d->diag[j + 1] = c;
      d->offdiag[q] = b;
      d->first[q] = di->first[q] = j;
      d->second[q] = di->second[q] = j + 1;
      di->diag[j] = c / det;
      di->diag[j + 1] = a / det;
      di->offdiag[q] = -b / det;
      fr.at(j, j) = fr.at(j + 1, j) = fr.at(j + 1, j + 1) = 0;
      *units += 19;
      ++j;
    } else if (kind == 3) {
      d->diag[j] = di->diag[j] = 0;
      fr.at(j, j) = 0;
    } else {
      d->diag[j] = fr.at(j, j);
      di->diag[j] = 1.0 / fr.at(j, j);
      fr.at(j, j) = 0;
    }
  }
  *units += 8 * static_cast<uint64_t>(e);
}

enum class Pick { kOne, kTwo, kZero, kDelay };

// Threshold partial pivoting over the candidates p..e−1 (a rejected candidate
// moves behind the untried ones).  Sets *a, *b to the chosen columns.
Pick threshold_search(Front &fr, IndefFactor *f, int32_t *col_ind, int32_t p, int32_t e, double u, int32_t *a,
                      int32_t *b, uint64_t *units) {
  const int32_t m = fr.m;
  for (int32_t tried = 0; tried < e - p; ++tried) {
    const double app = fr.at(p, p);
    double gp = 0;
    for (int32_t i = p; i < m; ++i) gp = std::max(gp, std::fabs(fr.at(i, p)));
    int32_t q = -1;
    double aq = std::fabs(app);
    for (int32_t i = p + 1; i < e; ++i)
      if (std::fabs(fr.at(i, p)) > aq) {
        aq = std::fabs(fr.at(i, p));
        q = i;
      }
    *units += static_cast<uint64_t>(m - p - 1) + 3;
    if (gp < dependency_bound(f, col_ind[p])) {
      *a = p;
      return Pick::kZero;
    }
    if (std::fabs(app) > u * gp) {
      *a = p;
      return Pick::kOne;
    }
    if (q >= 0) {
      double gq = 0;
      for (int32_t j = p; j < q; ++j) gq = std::max(gq, std::fabs(fr.at(q, j)));
      for (int32_t i = q; i < m; ++i) gq = std::max(gq, std::fabs(fr.at(i, q)));
      *units += static_cast<uint64_t>(m - p - 1);
      const double aqq = fr.at(q, q), aqp = fr.at(q, p);
      if (gq < dependency_bound(f, col_ind[q])) {
        *a = q;
        return Pick::kZero;
      }
      if (std::fabs(aqq) > u * gq) {
        *a = q;
        return Pick::kOne;
      }
      const double det = std::fabs(app * aqq - aqp * aqp);
      const double h = std::max(std::fabs(gp * aqq) + std::fabs(gq * aqp), std::fabs(gp * aqp) + std::fabs(app * gq));
      if (det > u * h) {
        *a = p;
        *b = q;
        return Pick::kTwo;
      }
    }
    swap_pivots(fr, col_ind, p, e - 1 - tried, units);
  }
  return Pick::kDelay;
}

// Zeroes the diagonal and off-diagonal entries of the remaining block that are
// negligible against the matrix's own entries and norms.
void clean_block(Front &fr, IndefFactor *f, const int32_t *col_ind, int32_t p, int32_t e, uint64_t *units,
                 WorkCounter *counter) {
  for (int32_t c = p; c < e; ++c) {
    const int32_t gc = col_ind[c];
    if (std::fabs(fr.at(c, c)) < kRel * std::fabs(f->diag[gc])) fr.at(c, c) = 0;
    for (int32_t r = c + 1; r < e; ++r) {
      const double a = std::fabs(fr.at(r, c));
      if (a == 0) continue;
      const int32_t gr = col_ind[r];
      if (a < kRel * f->offdiag_max && a < kRel * f->offdiag_sum[gr] && a < kRel * f->offdiag_sum[gc] &&
          a < kRel * std::fabs(chol_augmented_entry(f->source, gr, gc, f->with_q, counter)))
        fr.at(r, c) = 0;
    }
  }
  *units += static_cast<uint64_t>(e - p) * static_cast<uint64_t>(e - p + 1) / 2;
}

// Delays columns p..e−1 to the parent: a DelayedBlock on the parent's list of
// this thread, the delayed columns become rows below (kept ascending, the rows
// of L moving with them) and ncols becomes p.
int delay_columns(Environment *env, Front &fr, IndefSupernode *node, int32_t s, IndefFactor *f, int32_t thread,
                  int32_t p, int32_t *delayed, uint64_t *units) {
  const int32_t e = node->ncols, m = fr.m, k = e - p, below = m - e;
  if (node->parent < 0) return VRNERR_NO_MEMORY;  // a block with rows below always has a parent
  auto *blk = static_cast<DelayedBlock *>(mem_calloc(env->allocator, 1, sizeof(DelayedBlock)));
  if (!blk) return VRNERR_NO_MEMORY;
  blk->rows_below = mem_alloc_n<int32_t>(env, below);
  if (!blk->rows_below) {
    mem_free(env->allocator, &blk);
    return VRNERR_NO_MEMORY;
  }
  std::memcpy(blk->rows_below, node->row_ind, sizeof(int32_t) * static_cast<size_t>(below));
  blk->source = node;
  blk->seq = s;
  blk->ndelayed = k;
  blk->nrows = m - p;
  blk->ld = m;
  blk->cols = node->col_ind + p;
  blk->num_below = below;
  blk->values = &fr.at(p, p);
  IndefSupernode *parent = f->supers[node->parent];
  blk->next = parent->delayed[thread];
  parent->delayed[thread] = blk;
  *delayed += k;
  node->flags |= 1;
  // The delayed columns join the rows below, each moved down to its ascending
  // place (from the last to the first), the pivoted columns' L rows with it.
  int32_t *rows = node->rows + p;
  for (int32_t i = 0; i < k; ++i) rows[i] = node->col_ind[p + i];
  for (int32_t i = k - 1; i >= 0; --i) {
    int32_t at = i;
    while (at + 1 < m - p && rows[at + 1] < rows[at]) {
      std::swap(rows[at], rows[at + 1]);
      for (int32_t j = 0; j < p; ++j) std::swap(fr.at(p + at, j), fr.at(p + at + 1, j));
      ++at;
      *units += 2 + 4 * static_cast<uint64_t>(p);
    }
  }
  node->row_ind = rows;
  node->ncols = p;
  *units += static_cast<uint64_t>(below) + 4 * static_cast<uint64_t>(k);
  return 0;
}

int factor_rect_front(Environment *env, IndefSupernode *node, int32_t s, IndefFactor *f, int32_t thread,
                      int32_t *delayed, double u, int32_t *perturbed, uint64_t *units) {
  Front fr{node->front, node->nrows};
  const int32_t e = node->ncols;
  int32_t *ci = node->col_ind;
  const double tiny = 1e-26 * f->norm_inf, force = f->tiny_scale * tiny;
  int32_t p = 0;
  while (p < e) {
    int32_t a = -1, b = -1;
    Pick pick = Pick::kDelay;
    bool search = false;
    if (p == e - 1) {
      if (std::fabs(fr.at(p, p)) > tiny) {
        pick = Pick::kOne;
        a = p;
      } else {
        search = true;
      }
    } else {
      clean_block(fr, f, ci, p, e, units, chol_indef_counter(env, f, thread));
      double dmax = -1, omax = -1;
      int32_t dc = p, oc = p, orr = p + 1;
      for (int32_t c = p; c < e; ++c) {
        if (std::fabs(fr.at(c, c)) > dmax) {
          dmax = std::fabs(fr.at(c, c));
          dc = c;
        }
        for (int32_t r = c + 1; r < e; ++r)
          if (std::fabs(fr.at(r, c)) > omax) {
            omax = std::fabs(fr.at(r, c));
            oc = c;
            orr = r;
          }
      }
      const uint64_t bb = static_cast<uint64_t>(e - p);
      *units += 2 * bb * ((bb - 1) / 2) + 3 * bb;
      if (tiny >= std::max(kAlpha * omax, dmax)) {
        search = true;
      } else if (dmax >= kAlpha * omax) {
        pick = Pick::kOne;
        a = dc;
      } else {
        pick = Pick::kTwo;
        a = oc;
        b = orr;
      }
    }
    if (search) {
      pick = threshold_search(fr, f, ci, p, e, u, &a, &b, units);
      if (pick == Pick::kDelay && force < tiny) {
        double best = force;
        for (int32_t c = p; c < e; ++c)
          if (std::fabs(fr.at(c, c)) > best) {
            best = std::fabs(fr.at(c, c));
            a = c;
          }
        *units += static_cast<uint64_t>(e - p);
        if (a >= 0) {
          fr.at(a, a) = fr.at(a, a) >= 0 ? tiny : -tiny;
          ++*perturbed;
          pick = Pick::kOne;
        }
      }
    }
    if (pick == Pick::kDelay) {
      const int st = delay_columns(env, fr, node, s, f, thread, p, delayed, units);
      if (st) return st;
      break;
    }
    if (pick == Pick::kTwo) {
      if (a > b) std::swap(a, b);
      take_two_pivot(fr, node, f, ci, p, a, b, e, units);
      p += 2;
    } else {
      swap_pivots(fr, ci, p, a, units);
      if (pick == Pick::kZero) {
        node->pivot_kind[p] = 3;
        for (int32_t i = p; i < fr.m; ++i) fr.at(i, p) = 0;
      } else {
        node->pivot_kind[p] = 0;
        eliminate_one(fr, f, ci, p, e, units);
      }
      ++p;
    }
  }
  store_d(fr, node, node->ncols, units);
  return 0;
}

// The square block of a root: every column gets a pivot or is declared zero.
int factor_square_front(IndefSupernode *node, IndefFactor *f, double u, double *scratch, uint64_t *units,
                        WorkCounter *counter) {
  const int32_t n = node->ncols;
  Front fr{node->front, n};
  int32_t *ci = node->col_ind;
  const double y = kRel * f->norm_inf;
  int32_t i = 0;
  while (i < n) {
    int32_t big = i;
    for (int32_t k = i + 1; k < n; ++k)
      if (std::fabs(fr.at(k, k)) > std::fabs(fr.at(big, big))) big = k;
    *units += static_cast<uint64_t>(n - i);
    Pick pick = Pick::kOne;
    int32_t a = big, b = -1;
    if (!(std::fabs(fr.at(big, big)) > y)) {
      // scratch[k]: the largest magnitude in row and column k of the remaining matrix.
      double best = 0;
      int32_t ba = -1, bb = -1;
      bool accepted = false;
      for (int32_t k = i; k < n && !accepted; ++k) {
        double g = 0;
        for (int32_t j = i; j < k; ++j) g = std::max(g, std::fabs(fr.at(k, j)));
        for (int32_t r = k; r < n; ++r) g = std::max(g, std::fabs(fr.at(r, k)));
        scratch[k] = g;
        *units += static_cast<uint64_t>(n - i);
        const double akk = fr.at(k, k);
        if (g <= dependency_bound(f, ci[k])) {
          pick = Pick::kZero;
          a = k;
          accepted = true;
          break;
        }
        if (std::fabs(akk) > u * g) {
          pick = Pick::kOne;
          a = k;
          accepted = true;
          break;
        }
        if (std::fabs(akk) / g > best) {
          best = std::fabs(akk) / g;
          ba = k;
          bb = -1;
        }
        for (int32_t l = i; l < k; ++l) {
          const double all = fr.at(l, l), akl = fr.at(k, l), gl = scratch[l];
          const double det = std::fabs(all * akk - akl * akl);
          const double h = std::max(std::fabs(g * all) + std::fabs(akl * gl), std::fabs(g * akl) + std::fabs(gl * akk));
          if (det > u * h) {
            pick = Pick::kTwo;
            a = l;
            b = k;
            accepted = true;
            break;
          }
          if (h != 0 && det / h > best) {
            best = det / h;
            ba = l;
            bb = k;
          }
        }
      }
      if (!accepted) {
        if (ba < 0) {
          for (int32_t k = i; k < n; ++k) {
            node->pivot_kind[k] = 3;
            for (int32_t r = k; r < n; ++r) fr.at(r, k) = 0;
          }
          break;
        }
        pick = bb < 0 ? Pick::kOne : Pick::kTwo;
        a = ba;
        b = bb;
      }
    }
    if (pick == Pick::kTwo) {
      take_two_pivot(fr, node, f, ci, i, a, b, n, units);
      i += 2;
      continue;
    }
    swap_pivots(fr, ci, i, a, units);
    if (pick == Pick::kZero) {
      node->pivot_kind[i] = 3;
      for (int32_t r = i; r < n; ++r) fr.at(r, i) = 0;
      ++i;
      continue;
    }
    node->pivot_kind[i] = 0;
    const double d = fr.at(i, i);
    const int32_t rest = n - i - 1;
    double *col = &fr.at(i + 1, i);
    for (int32_t r = 0; r < rest; ++r) {
      scratch[r] = col[r] / d;
      note_change(-col[r] * scratch[r], f, ci[i + 1 + r]);
    }
    chol_indef_gemmt(rest, 1, col, n, scratch, rest, -1.0, 1.0, &fr.at(i + 1, i + 1), n, counter);
    std::memcpy(col, scratch, sizeof(double) * static_cast<size_t>(rest));
    ++i;
  }
  store_d(fr, node, n, units);
  return 0;
}

}  // namespace

int chol_assemble_delayed_columns(Environment *env, IndefSupernode *node, IndefFactor *factor, int32_t seq,
                                  int32_t thread) {
  DelayedBlock *head = node->delayed[0];
  for (int32_t t = 1; t < node->num_lists; ++t) {
    DelayedBlock *list = node->delayed[t];
    if (!list) continue;
    DelayedBlock *tail = list;
    while (tail->next) tail = tail->next;
    tail->next = head;
    head = list;
    node->delayed[t] = nullptr;
  }
  node->delayed[0] = head;
  int32_t nblocks = 0, fdel = 0;
  for (DelayedBlock *b = head; b; b = b->next) {
    ++nblocks;
    fdel += b->ndelayed;
  }
  if (fdel == 0) return 0;
  WorkCounter *counter = chol_indef_counter(env, factor, thread);
  Allocator *al = env->allocator;
  uint64_t units = 0;
  auto free_blocks = [&]() {
    while (node->delayed[0]) {
      DelayedBlock *next = node->delayed[0]->next;
      chol_free_delayed_block(env, &node->delayed[0]);
      node->delayed[0] = next;
    }
  };
  node->flags |= 2;
  SupernodeSet *set1 = factor->thread_sets[thread];
  SupernodeSet *set2 = factor->thread_sets2 && node->num_lists > 1 ? factor->thread_sets2[thread] : nullptr;
  chol_list_add_to_set(node->deps, set1, counter);
  if (set2 && node->deps2) chol_list_add_to_set(node->deps2, set2, counter);
  // The blocks in ascending order of their supernode index.
  auto **blocks = static_cast<DelayedBlock **>(mem_alloc_array(env, nblocks, sizeof(DelayedBlock *)));
  if (!blocks) {
    free_blocks();
    return VRNERR_NO_MEMORY;
  }
  {
    int32_t k = 0;
    for (DelayedBlock *b = head; b; b = b->next) blocks[k++] = b;
    std::sort(blocks, blocks + nblocks, [](const DelayedBlock *x, const DelayedBlock *y) { return x->seq < y->seq; });
    units += 7 * static_cast<uint64_t>(nblocks);
  }
  const int32_t c = node->ncols, r = node->nrows, nc = c + fdel, nr = r + fdel;
  if (nr > INT64_MAX / (nc > 0 ? nc : 1)) {
    mem_free(al, &blocks);
    free_blocks();
    return VRNERR_OVERFLOW;
  }
  // Storage: the growth from the thread's pool.  When it starts exactly where
  // the current front ends (the front is the pool's top block), the front
  // grows in place: its contents move to a copy on top, which is given back
  // at the end.  Otherwise the growth is given back and a new front taken; the
  // old one stays in the pool.
  const int64_t old_size = int64_t{r} * c, new_size = int64_t{nr} * nc;
  double *front = nullptr, *moved = nullptr;
  const double *old = node->front;
  int32_t *rows = mem_alloc_n<int32_t>(env, nr), *cols = mem_alloc_n<int32_t>(env, nc);
  bool stored = rows && cols;
  if (stored) {
    const PoolChunk *top = factor->pools[thread];
    double *growth = nullptr;
    stored = chol_pool_alloc(env, factor, &growth, new_size - old_size, thread) == 0;
    if (stored && node->front && factor->pools[thread] == top && growth == node->front + old_size + (old_size & 1)) {
      stored = chol_pool_alloc(env, factor, &moved, old_size, thread) == 0;
      if (stored) {
        std::memcpy(moved, node->front, sizeof(double) * static_cast<size_t>(old_size));
        front = node->front;
        old = moved;
        // No charge of its own for the move: whether the front sits on top of
        // its pool depends on which thread ran what before, and the work must
        // not (the assembly's charge below is the same either way).
      } else {
        chol_pool_release(factor, new_size - old_size, thread);
      }
    } else if (stored) {
      chol_pool_release(factor, new_size - old_size, thread);
      stored = chol_pool_alloc(env, factor, &front, new_size, thread) == 0;
    }
  }
  if (!stored) {
    mem_free(al, &rows);
    mem_free(al, &cols);
    mem_free(al, &blocks);
    free_blocks();
    return VRNERR_NO_MEMORY;
  }
  std::memset(front, 0, sizeof(double) * static_cast<size_t>(new_size));
  for (int32_t j = 0; j < c; ++j)
    for (int32_t i = j; i < r; ++i) front[(i + fdel) + int64_t{j + fdel} * nr] = old[i + int64_t{j} * r];
  if (moved) chol_pool_release(factor, old_size, thread);
  units += 2 * static_cast<uint64_t>(r) * static_cast<uint64_t>(c) + static_cast<uint64_t>(nr) * fdel;
  for (int32_t k = 0; k < r - c; ++k) rows[nc + k] = node->row_ind[k];
  for (int32_t j = 0; j < c; ++j) cols[fdel + j] = node->col_ind[j];
  // Place the blocks from column fdel − 1 down: the smallest index lands just
  // before the old columns.
  int32_t pos = fdel;
  for (int32_t bi = 0; bi < nblocks; ++bi) pos -= blocks[bi]->ndelayed;
  // pos is 0 now; walk again from the top so that block bi starts at its place.
  int32_t place = fdel;
  for (int32_t bi = 0; bi < nblocks; ++bi) {
    const DelayedBlock *b = blocks[bi];
    place -= b->ndelayed;
    for (int32_t jj = 0; jj < b->ndelayed; ++jj) cols[place + jj] = b->cols[jj];
  }
  place = fdel;
  int nf = 0;
  for (int32_t bi = 0; bi < nblocks; ++bi) {
    const DelayedBlock *b = blocks[bi];
    place -= b->ndelayed;
    for (int32_t jj = b->ndelayed - 1; jj >= 0; --jj) {
      const int32_t col = place + jj;
      const double *v = b->values + int64_t{jj} * b->ld;
      for (int32_t ii = jj; ii < b->ndelayed; ++ii) front[(place + ii) + int64_t{col} * nr] = v[ii];
      for (int32_t t = 0; t < b->num_below; ++t) {
        const double x = v[b->ndelayed + t];
        const int32_t g = b->rows_below[t];
        int32_t at = -1;
        for (int32_t q = 0; q < nc; ++q)
          if (cols[q] == g) {
            at = q;
            break;
          }
        if (at < 0) {
          const int32_t k = chol_binary_search(g, rows + nc, r - c, &nf, counter);
          if (!nf) at = nc + k;
        }
        units += static_cast<uint64_t>(nc);
        if (at < 0) continue;
        if (at >= col)
          front[at + int64_t{col} * nr] += x;
        else
          front[col + int64_t{at} * nr] += x;
      }
      units += 2 * static_cast<uint64_t>(b->ndelayed - jj + b->num_below);
    }
    units += 2;
  }
  (void)pos;
  mem_free(al, &blocks);
  for (DelayedBlock *b = node->delayed[0]; b; b = b->next) {
    chol_list_add_to_set(b->source->deps, set1, counter);
    if (set2 && b->source->deps2) chol_list_add_to_set(b->source->deps2, set2, counter);
  }
  free_blocks();
  mem_free(al, &node->rows);
  mem_free(al, &node->col_ind);
  node->rows = rows;
  node->row_ind = rows + nc;
  node->col_ind = cols;
  node->col_room = nc;
  node->front = front;
  node->ncols = nc;
  node->nrows = nr;
  int st = chol_list_from_set(env, node->deps, set1, seq, counter);
  chol_set_clear(set1, seq, node->deps->items, node->deps->count, counter);
  if (!st && set2 && node->deps2) {
    st = chol_list_from_set(env, node->deps2, set2, seq, counter);
    chol_set_clear(set2, seq, node->deps2->items, node->deps2->count, counter);
  }
  clk_charge(counter, units);
  return st;
}

int chol_factor_indef_supernode(Environment *env, IndefSupernode *node, int32_t s, IndefFactor *factor,
                                int32_t thread, int32_t *delayed, double pivot_tol, int32_t *perturbed) {
  int st = chol_assemble_delayed_columns(env, node, factor, s, thread);
  if (st) return st;
  if (node->ncols == 0) return 0;
  Allocator *a = env->allocator;
  mem_free(a, &node->pivot_kind);
  mem_free(a, &node->d);
  mem_free(a, &node->d_inv);
  node->pivot_kind = static_cast<uint8_t *>(mem_calloc(a, static_cast<size_t>(node->ncols), 1));
  node->d = make_block_diagonal(env, node->ncols);
  node->d_inv = make_block_diagonal(env, node->ncols);
  if (!node->pivot_kind || !node->d || !node->d_inv) return VRNERR_NO_MEMORY;
  if (factor->quasi_definite) return chol_factor_quasi_definite_front(env, node, factor, thread, perturbed);
  uint64_t units = 0;
  if (node->ncols == node->nrows) {
    // Scratch of the square block: the thread's output maps serve as n doubles.
    double *scratch = nullptr;
    if (chol_pool_alloc(env, factor, &scratch, node->ncols, thread)) return VRNERR_NO_MEMORY;
    st = factor_square_front(node, factor, pivot_tol, scratch, &units, chol_indef_counter(env, factor, thread));
    chol_pool_release(factor, node->ncols, thread);
  } else {
    st = factor_rect_front(env, node, s, factor, thread, delayed, pivot_tol, perturbed, &units);
  }
  clk_charge(chol_indef_counter(env, factor, thread), units);
  return st;
}
