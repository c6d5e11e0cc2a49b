// gf2_elim: sparse Gaussian elimination over GF(2).
//
// A Gf2Matrix keeps its 0/1 matrix twice: by rows (the column indices of the
// 1-entries of each row) and by columns (the row indices of each column), each
// file one storage in which the lines lie in the order of a linked list, with
// free room behind each line.  Every row carries a parity bit and a weight;
// eliminating a pivot row p from a row o adds p to o modulo 2, XORs the parity
// bits and adds max(0, weight of p) to the weight of o.  The elimination takes
// rows lightest first (weight plus 1e-4 per entry) and pivots on the row's
// sparsest column; afterwards the pivot rows, read in pivotOrder, form an
// echelon form: each starts with its pivot column.
#pragma once

#include <cstdint>

struct Environment;
struct IndexedHeap;

struct Gf2Matrix {
  int32_t rows;                  // m
  int32_t cols;                  // n
  int32_t rowHead, rowTail;      // first and last row in the row storage order
  int32_t *rowNext, *rowPrev;    // [m] storage-order list of the rows (-1 ends it)
  int32_t colHead, colTail;      // first and last column in the column storage order
  int32_t *colNext, *colPrev;    // [n] storage-order list of the columns
  int64_t *rowStart, *rowEnd;    // [m] row i occupies rowStore[rowStart[i] .. rowEnd[i])
  int32_t *rowStore;             // column indices of the rows' 1-entries
  int64_t rowCapacity;           // slots of rowStore
  int64_t *colStart, *colEnd;    // [n] column j occupies colStore[colStart[j] .. colEnd[j])
  int32_t *colStore;             // row indices of the columns' 1-entries
  int64_t colCapacity;           // slots of colStore
};

struct Gf2LuState {
  IndexedHeap *heap;             // rows not yet pivoted by key; capacity m
  int32_t pivotCount;            // entries written to pivotOrder
  int32_t *pivotOrder;           // [m] rows in the order they were taken
  uint8_t *colFlag;              // [n] zero between operations
};

int gf2_create_matrix(Environment *env, int m, int n, int64_t capacity, Gf2Matrix **out);
void gf2_free_matrix(Environment *env, Gf2Matrix **matrix_p);
int gf2_create_lu_state(Environment *env, int m, int n, Gf2LuState **out);
void gf2_free_lu_state(Environment *env, Gf2LuState **state_p);
int gf2_factor(Environment *env, Gf2Matrix *a, Gf2LuState *state, uint8_t *parity, double *weights);
int gf2_solve(Environment *env, Gf2Matrix *a, uint8_t *parity, uint8_t *solution, int *infeasible, int *unique);
int gf2_eliminate(Environment *env, Gf2LuState *state, Gf2Matrix *a, IndexedHeap *heap, uint8_t *parity,
                  double *weights, int pivot_row, int pivot_col);
int gf2_ensure_room(Environment *env, int32_t *next, int32_t *prev, int32_t *head, int32_t *tail, int64_t *start,
                    int64_t *end, int32_t **storage, int64_t *capacity, int line, int64_t needed, int64_t elbow);

// The checked builder of a matrix: lays the rows out in index order, each
// with room for twice its length, and fills the column file from them.
// Rows are added in index order (row i given by its `count` distinct column
// indices); 1004 for a row out of order, a bad or repeated column index, or
// more rows than the matrix has; 1001 when a storage cannot grow.
struct Gf2Builder {
  Gf2Matrix *matrix;             // the matrix being filled
  int32_t next_row;              // index of the next row to add
  int64_t row_used;              // slots of rowStore taken (lines and their room)
  uint8_t *seen;                 // [n] marks of the columns of the current row
};
int gf2_builder_begin(Environment *env, Gf2Builder *b, Gf2Matrix *matrix);
int gf2_builder_add_row(Environment *env, Gf2Builder *b, int count, const int32_t *columns);
// Finishes: empty remaining rows, the column file (each column with twice its
// length as room); frees the builder's marks.
int gf2_builder_end(Environment *env, Gf2Builder *b);
