// knapsack_rows: the binary knapsack that one side of a row implies, and the per-row
// knapsack flags of the MIP object.
//
// One side of a row is read as  sum_j c_j x_j <= capacity  (c = a for the
// less-or-equal side, c = -a and capacity -rhs for the negated side).  Every
// non-binary column moves into the capacity at the bound that gives its
// smallest contribution, a continuous column with a binary variable-upper-bound
// partner k (x_j <= u_j x_k) and c_j < 0 is replaced by c_j u_j x_k, and
// binaries with a negative total weight are complemented:  w (1 - x_j)  adds w
// to the capacity.  The result  sum_i w_i y_i <= capacity  has all w_i > 1e-10
// and holds at every point of the row side within the bounds.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;

// Flag word of one row: which sides are knapsacks and their strengthening state.
constexpr int32_t KNAP_LE = 1;             // bit 0: the less-or-equal side is a knapsack of >= 2 items
constexpr int32_t KNAP_GE = 2;             // bit 1: the greater-or-equal side is one
constexpr int32_t KNAP_LE_SMALL = 16;      // bit 4: the less-or-equal side is a small knapsack
constexpr int32_t KNAP_GE_SMALL = 32;      // bit 5: the greater-or-equal side is one
constexpr int KNAP_LE_STATE_SHIFT = 6;     // bits 6-8: strengthening state of the less-or-equal side
constexpr int KNAP_GE_STATE_SHIFT = 9;     // bits 9-11: that of the greater-or-equal side
constexpr int32_t KNAP_INITIAL_FLAGS = 2880;  // both states 5 (not yet examined), no flag

// The flag words live in the MIP object's row_flags array, one per row of
// the problem at the object's creation (row_count entries).

// The knapsack of one side of a sparse row.  partner: per column the binary
// partner k with x_j <= u_j x_k, or -1 (null: none).  dense: n doubles, zero on
// entry and exit.  *count = -1 when the side gives no knapsack (redundant, or
// all weights equal when equal_test is set and the row is purely binary and
// the strengthening state comes back 0).  *state in/out: strengthening state.
void mip_row_to_knapsack(Environment *env, const int32_t *partner, const char *types, const double *lower,
                         const double *upper, double rhs, int n, int entries, const int32_t *columns,
                         const double *values, int negate, int equal_test, int *state, double *dense, int *count,
                         int32_t *items, double *weights, int32_t *complemented, double *capacity);
// The same with the state read from and written back to the row's flag word
// (side 'L': bits 6-8, else bits 9-11; a row beyond the flags reads state 3).
void mip_row_to_knapsack_stored(Environment *env, MipObject *mip, const int32_t *partner, const char *types,
                                const double *lower, const double *upper, double rhs, int n, int row, char side,
                                int entries, const int32_t *columns, const double *values, int negate,
                                int equal_test, double *dense, int *count, int32_t *items, double *weights,
                                int32_t *complemented, double *capacity);
// A fresh flag array (mip->row_flags) for the problem's rows, every word
// 2880; an existing array is freed first.  0 or 1001.
int mip_init_row_knapsack_flags(Environment *env, vrnlp *lp, MipObject *mip);
// Classifies both sides of every row; counts of knapsacks, small knapsacks and
// the small knapsacks' items.  0 or 1001.
int mip_classify_knapsack_rows(Environment *env, vrnlp *lp, MipObject *mip, int64_t *knapsacks,
                               int64_t *small_knapsacks, int64_t *small_items);
