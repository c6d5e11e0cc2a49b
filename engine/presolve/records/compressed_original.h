// compressed_original: the original problem's largest arrays held compressed while
// an optimizer works on the presolved problem, and restored before postsolve.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

constexpr int PRE_COMPRESS_SLOTS = 30;

// One optimizer call's compression record (on the caller's stack).
struct MatrixCompression {
  int32_t count;                                 // compressed arrays held
  double bytes_before;                           // size of the arrays considered (bytes)
  double bytes_after;                            // their size after compression (bytes)
  void **location[PRE_COMPRESS_SLOTS];           // ProblemData field of each array (null while compressed)
  int64_t length[PRE_COMPRESS_SLOTS];            // its length in bytes when compressed
  int64_t capacity[PRE_COMPRESS_SLOTS];          // its capacity in bytes (its size when restored)
  unsigned char *data[PRE_COMPRESS_SLOTS];       // the compressed bytes
  int64_t compressed_length[PRE_COMPRESS_SLOTS]; // their length
  vrnlp *placeholder;                            // empty problem "error" while compression is in force
  int32_t col_names_offsets;                     // column-name pointers hold offsets into their store
  int32_t row_names_offsets;                     // row-name pointers hold offsets into their store
};

// Clears the record (nothing compressed).
void pre_reset_matrix_compression(MatrixCompression *rec);
// Compresses the bounds, objective, right-hand sides, name stores and the
// column-wise matrix of lp; arrays that do not shrink stay as they are.  Until
// pre_expand_matrix nothing may read lp's model.
void pre_compress_matrix(Environment *env, vrnlp *lp, MatrixCompression *rec);
// Compresses one array into the record.
void pre_compress_array(Environment *env, MatrixCompression *rec, void **location, int64_t length,
                        int64_t capacity);
// Restores every array; 0, or 1027 (VRNERR_DECOMPRESSION) when memory runs
// out or a compressed block is found damaged.  Everything is expanded into new
// storage first and installed only when all of it succeeded: on failure the
// record keeps every compressed block (a later call may retry) and the problem
// fails the validity check until a retry succeeds, so that nothing reads its
// missing arrays.  Nothing is done without a placeholder.
int pre_expand_matrix(Environment *env, vrnlp *lp, MatrixCompression *rec);
// Gives up a compression whose expansion failed for good: the compressed
// blocks and the placeholder are freed.  The problem stays unusable (it fails
// the validity check; its missing arrays are null) and can only be freed.
void pre_abandon_matrix_compression(Environment *env, vrnlp *lp, MatrixCompression *rec);
