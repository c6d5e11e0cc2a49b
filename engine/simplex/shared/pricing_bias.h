// pricing_bias: the pricing bias of the simplex states.
//
// A PricingBias multiplies the key of every pricing candidate by a weight that
// favours short columns.  The primal bias holds one weight per column (N), the
// dual bias one per basis position (m); a larger weight makes a candidate more
// attractive.  Every weight is 1.0 while the bias is not active.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;

// Bias types.
constexpr int32_t BIAS_WANTED = 0;        // wanted, not yet computed
constexpr int32_t BIAS_DUAL = 1;          // dual bias active
constexpr int32_t BIAS_PRIMAL = 2;        // primal bias active
constexpr int32_t BIAS_INACTIVE = 3;      // problem too small or factor too dense
constexpr int32_t BIAS_OFF = 4;           // switched off
constexpr int32_t BIAS_STALE = 5;         // stale after a threshold change
constexpr int32_t BIAS_DUAL_RENEWED = 6;  // dual bias recomputed after a threshold change
constexpr int32_t BIAS_PRIMAL_STALE = 7;  // primal bias stale after a threshold change

// The pricing bias record of a simplex state (its arrays lie on a buffer owned
// by the state).
struct PricingBias {
  int32_t type;          // BIAS_* type
  int32_t count;         // number of weights (N primal, m dual)
  double scale;          // length offset added to every column length; -1 until computed
  double cap;            // upper limit of the ages (dual bias): 0.2 m
  double *weights;       // [count] bias weight per column or basis position
  double *ages;          // [count] dual bias: age of each basis position
  double *base_lengths;  // [count] dual bias: nonzero count of the column basic at each position
};

// A saved bias (strong branching): the type and a copy of the weights or null.
struct SavedBias {
  int32_t type;          // saved type
  double *weights;       // copy of the weights, or null
};

// Buffer bytes for n weights: 48 + 3 * round16(8n); -1 on overflow.
int64_t spx_bias_buffer_bytes(int64_t n);
// Lays the arrays on buf (when given), count := n, scale := -1, type := 4 when
// off, else 0 when rows * plain_columns >= 3e7, else 3; every weight 1.0.
void spx_init_bias(PricingBias *bias, void *buf, int n, int rows, int plain_columns, int off,
                   WorkCounter *counter);
// After a change of the Markowitz threshold: 1 becomes 6, 2 becomes 7, 4 stays,
// any other type becomes 5.
void spx_mark_bias_stale(PricingBias *bias);
// Sets the type by the rules of the type table (weights reset where it says).
void spx_set_bias_type(PricingBias *bias, int type, WorkCounter *counter);
// Re-initialise the primal / dual pricing bias after a factorization.
void spx_init_primal_bias(PricingBias *bias, vrnlp *lp, WorkCounter *counter);
void spx_init_dual_bias(PricingBias *bias, vrnlp *lp, WorkCounter *counter);
// Updates the dual pricing bias after a factor update.
void spx_update_dual_bias(PricingBias *bias, vrnlp *lp, WorkCounter *counter);
// Saves the bias (weights copied and reset when active, type 4 afterwards);
// 1001 with nothing changed when the copy cannot be had.
int spx_save_bias(Environment *env, PricingBias *bias, SavedBias *saved);
// Puts a saved bias back and frees its copy; a second restore does nothing.
void spx_restore_bias(Environment *env, PricingBias *bias, SavedBias *saved);
// Frees the block when the pointer is set.
void spx_free_block(Environment *env, void **block);
