// pricing_bias: the pricing bias (see pricing_bias.h).
//
// Primal bias: weight_j = 1 / (length_j + scale) for a model column with
// entries, 1 / (scale + 1) for range and logical columns, where scale is half
// the average length of the non-fixed model columns; it is off while the
// factors hold more than 1.1 times the nonzeros of the basis.  Dual bias: the
// weight of a position is (base length + scale) / (age + 100), the age counting
// how many positions depend on it through the factor.
#include "simplex/shared/pricing_bias.h"

#include <cstring>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/dual/driver.h"

namespace {

// Rounds a byte count up to a multiple of 16, for example 24 to 32, while 32 stays 32.
inline int64_t round16(int64_t b) { return (b + 15) & ~int64_t{15}; }

void reset_weights(PricingBias *bias, WorkCounter *counter) {
  for (int i = 0; i < bias->count; ++i) bias->weights[i] = 1.0;
  if (bias->count > 0) clk_charge(counter, static_cast<uint64_t>(bias->count));
}

// The types under which the weights array holds computed values that saving and restoring must
// carry over.
bool active_type(int t) { return t == BIAS_DUAL || t == BIAS_PRIMAL || t == BIAS_DUAL_RENEWED || t == BIAS_PRIMAL_STALE; }

// Half the average length of the non-fixed model columns, or 1.
double bias_scale(const vrnlp *lp) {
  const ProblemData *d = lp->data;
  const BasisHeader *bh = lp->basis_header;
  int np = d->ncols;
  int N = d->nlogical_end;
  // The subtraction of N - np takes one entry per range and logical column out of the scanned
  // total. With a total of 1300, np = 400, N = 700 and no fixed columns, 1000 entries over 400
  // columns average 2.5, so the scale is 1.25. The test on np keeps the divisor positive.
  if (bh && bh->scan_nzsum > 0 && np > bh->scan_count_b)
    return (static_cast<double>(bh->scan_nzsum) + np - N) * 0.5 / (np - bh->scan_count_b);
  return 1.0;
}

}  // namespace

// Room for a 48-byte head and three arrays of n doubles, each rounded up to 16 bytes: n = 3 gives
// 48 + 3 * 32 = 144. A negative n, or one whose size would overflow, gives -1. The layout must
// match the offsets in spx_init_bias.
int64_t spx_bias_buffer_bytes(int64_t n) {
  if (n < 0 || n > (INT64_MAX - 64) / 24) return -1;
  return 48 + 3 * round16(8 * n);
}

// With a null buf the array pointers stay as they are, so they must already have room for n
// entries, because the weights are reset at the end. The bias does not take over the buffer's
// release.
void spx_init_bias(PricingBias *bias, void *buf, int n, int rows, int plain_columns, int off, WorkCounter *counter) {
  if (buf) {
    char *b = static_cast<char *>(buf) + 48;
    int64_t a = round16(8 * static_cast<int64_t>(n));
    bias->weights = reinterpret_cast<double *>(b);
    bias->ages = reinterpret_cast<double *>(b + a);
    bias->base_lengths = reinterpret_cast<double *>(b + 2 * a);
  }
  bias->count = n;
  bias->scale = -1.0;
  bias->cap = 0.2 * rows;
  // The bias is wanted only on large problems: 5000 rows by 6000 columns just reach 3e7, 5000 by
  // 5000 do not. The product is formed in double, where it cannot overflow an int.
  if (off)
    bias->type = BIAS_OFF;
  else
    bias->type = static_cast<double>(rows) * plain_columns >= 3e7 ? BIAS_WANTED : BIAS_INACTIVE;
  reset_weights(bias, counter);
}

// Changes only the type; the old weights stay in use until an init call computes new ones.
// BIAS_OFF is kept, so a bias switched off by spx_save_bias is not woken up here.
void spx_mark_bias_stale(PricingBias *bias) {
  if (!bias) return;
  if (bias->type == BIAS_DUAL)
    bias->type = BIAS_DUAL_RENEWED;
  else if (bias->type == BIAS_PRIMAL)
    bias->type = BIAS_PRIMAL_STALE;
  else if (bias->type != BIAS_OFF)
    bias->type = BIAS_STALE;
}

void spx_set_bias_type(PricingBias *bias, int type, WorkCounter *counter) {
  int c = bias->type;
  bool plain = c == BIAS_WANTED || c == BIAS_INACTIVE || c == BIAS_OFF;
  if (type == 0 || type == 3 || type == 4) {
    if (!plain) reset_weights(bias, counter);
    bias->type = type;
  } else if (type == 1 || type == 2) {
    if (c == type) return;
    if (!plain) reset_weights(bias, counter);
    bias->type = BIAS_WANTED;
  } else if (type >= 5 && type <= 7) {
    if (c == BIAS_DUAL)
      bias->type = BIAS_DUAL_RENEWED;
    else if (c == BIAS_PRIMAL)
      bias->type = BIAS_PRIMAL_STALE;
    else if (c != type)
      bias->type = BIAS_STALE;
  }
}

void spx_init_primal_bias(PricingBias *bias, vrnlp *lp, WorkCounter *counter) {
  if (!bias || bias->type == BIAS_OFF || !lp->factor) return;
  int64_t bnz = lu_basis_nnz_of_variant(lp->factor);
  int64_t fnz = lu_factor_nnz_of_variant(lp->factor);
  // With 10000 nonzeros in the basis the limit is 11000 in the factors.
  if (static_cast<double>(fnz) > 1.1 * static_cast<double>(bnz)) {
    if (bias->type == BIAS_DUAL || bias->type == BIAS_PRIMAL) reset_weights(bias, counter);
    bias->type = BIAS_INACTIVE;
    return;
  }
  // Current primal weights are kept. An inactive bias also stays inactive, even if the factors
  // have become sparse again, until its type is changed elsewhere.
  if (bias->type == BIAS_PRIMAL || bias->type == BIAS_INACTIVE) return;
  const ProblemData *d = lp->data;
  bias->scale = bias_scale(lp);
  int np = d->ncols < bias->count ? d->ncols : bias->count;
  // Short columns get the larger weights: with scale 1.25 a column of 3 entries gets 1 / 4.25,
  // about 0.235, and a range or logical column 1 / 2.25, about 0.444. An empty column gets 1.
  for (int j = 0; j < np; ++j) {
    int len = d->matcnt[j];
    bias->weights[j] = len > 0 ? 1.0 / (len + bias->scale) : 1.0;
  }
  for (int j = np; j < bias->count; ++j) bias->weights[j] = 1.0 / (bias->scale + 1.0);
  clk_charge(counter, 3 * static_cast<uint64_t>(np) + static_cast<uint64_t>(bias->count - np));
  bias->type = BIAS_PRIMAL;
}

void spx_init_dual_bias(PricingBias *bias, vrnlp *lp, WorkCounter *counter) {
  if (!bias || bias->type == BIAS_INACTIVE || bias->type == BIAS_OFF || !lp->factor || !lp->solinfo) return;
  const ProblemData *d = lp->data;
  const int m = bias->count;
  bias->scale = bias_scale(lp);
  for (int i = 0; i < m; ++i) bias->ages[i] = 1.0;
  // The array is both input and output: each position starts with 1, and the solve through the
  // factor turns these into the counts used as ages.
  lu_ftran_reach_counts_of_variant(lp->factor, bias->ages, bias->ages, counter);
  bias->cap = 0.2 * m;
  int old = 0;
  for (int i = 0; i < m; ++i) {
    // Counted before the cap is applied. With m = 400 the cap is 80, so after capping no age could
    // exceed 100.
    if (bias->ages[i] > 100) ++old;
    if (bias->ages[i] > bias->cap) bias->ages[i] = bias->cap;
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(m));
  // A first start needs at most a fifth of the positions with ages above 100: 200 of 1000 pass,
  // 201 do not. A stale or renewed bias is recomputed whatever that share is.
  if (bias->type == BIAS_STALE || bias->type == BIAS_DUAL_RENEWED || old <= 0.2 * m) {
    const int32_t *head = lp->solinfo->head;
    for (int i = 0; i < m; ++i) {
      int j = head[i];
      bias->base_lengths[i] = j < d->ncols_ext ? d->matcnt[j] : 1;
      bias->weights[i] = (bias->base_lengths[i] + bias->scale) / (bias->ages[i] + 100);
    }
    clk_charge(counter, 4 * static_cast<uint64_t>(m));
    bias->type = (bias->type == BIAS_STALE || bias->type == BIAS_DUAL_RENEWED) ? BIAS_DUAL_RENEWED : BIAS_DUAL;
  } else {
    if (bias->type != BIAS_WANTED && bias->type != BIAS_INACTIVE) reset_weights(bias, counter);
    bias->type = BIAS_INACTIVE;
  }
}

// Carries the dual weights through one basis change instead of recomputing them all. The pivot
// row, entering column, solved column and leaving row must still be those of that pivot.
void spx_update_dual_bias(PricingBias *bias, vrnlp *lp, WorkCounter *counter) {
  if (!bias || (bias->type != BIAS_DUAL && bias->type != BIAS_DUAL_RENEWED)) return;
  const BasisHeader *bh = lp->basis_header;
  const DualState *ds = lp->dual_state;
  const ProblemData *d = lp->data;
  int r = bh->pivot_row, q = bh->entering;
  if (r < 0 || q < 0 || !ds) return;
  const WorkVector &col = bh->work;
  double c = ds->leaving_row.count;
  bias->base_lengths[r] = q < d->ncols_ext ? d->matcnt[q] : 1;
  int listed = col.listed > 0 ? col.listed : 0;
  // Each position the entering column touches ages by the entry count of the leaving row, up to
  // the cap: 150 plus 70 becomes 200 under a cap of 200.
  for (int t = 0; t < listed; ++t) {
    int i = col.positions[t];
    double a = bias->ages[i] + c;
    bias->ages[i] = a < bias->cap ? a : bias->cap;
  }
  // The pivot position holds a new column, so its age starts again at c. This comes after the
  // loop, which may have raised the old age, and before the weights are formed from the ages.
  bias->ages[r] = c;
  for (int t = 0; t < listed; ++t) {
    int i = col.positions[t];
    bias->weights[i] = (bias->scale + bias->base_lengths[i]) / (bias->ages[i] + 100);
  }
  clk_charge(counter, 6 * static_cast<uint64_t>(listed));
}

// Switches the bias off for a while; both init functions return at once under BIAS_OFF. Only type
// and weights are saved, not ages or base lengths. If the allocation fails, the bias is left as it
// was.
int spx_save_bias(Environment *env, PricingBias *bias, SavedBias *saved) {
  saved->type = bias->type;
  saved->weights = nullptr;
  if (active_type(bias->type)) {
    size_t n = bias->count > 0 ? static_cast<size_t>(bias->count) : 1;
    saved->weights = static_cast<double *>(mem_alloc(env->allocator, n * sizeof(double)));
    if (!saved->weights) return 1001;
    if (bias->count > 0) std::memcpy(saved->weights, bias->weights, sizeof(double) * static_cast<size_t>(bias->count));
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(bias->count));
    reset_weights(bias, env_counter(env));
  }
  bias->type = BIAS_OFF;
  return 0;
}

// Ends the pause begun by spx_save_bias and frees the copy. The count must be the same as at the
// save, since it sets how much is copied back.
void spx_restore_bias(Environment *env, PricingBias *bias, SavedBias *saved) {
  bias->type = saved->type;
  if (active_type(saved->type) && saved->weights) {
    if (bias->count > 0) std::memcpy(bias->weights, saved->weights, sizeof(double) * static_cast<size_t>(bias->count));
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(bias->count));
    mem_free(env->allocator, reinterpret_cast<void **>(&saved->weights));
  }
  saved->type = BIAS_INACTIVE;
}

void spx_free_block(Environment *env, void **block) {
  if (block && *block) mem_free(env->allocator, block);
}
