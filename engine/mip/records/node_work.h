// node_work: the pool of per-node work arrays of a search thread.
//
// Node processing, branching, cuts, propagation and heuristics need column-sized
// work arrays many times per node.  Each search record owns a TempArrayPool of
// five free lists of fixed-size blocks, set from the problem's dimensions when
// the record is built: a get takes a block (allocating one only when its list is
// empty), a put gives it back, and blocks are freed only with the pool.  A free
// block keeps the link to the next one in its first 8 bytes; a get hands the
// block out as its last user left it.
#pragma once

#include <cstdint>

struct Environment;
struct MipSearchRecord;

struct TempFreeBlock {
  TempFreeBlock *next;   // next free block of the list, null at the end
};

struct TempArrayPool {
  int32_t rows;                       // rows of the problem at creation (kept, unused by the lists)
  int32_t columns;                    // structural columns c
  int32_t sos_sets;                   // SOS sets s
  TempFreeBlock *col_doubles;         // blocks of c doubles
  TempFreeBlock *col_ints;            // blocks of c int32
  TempFreeBlock *col_ints2;           // second list of blocks of c int32
  TempFreeBlock *sos_ints;            // blocks of s int32
  TempFreeBlock *col_words;           // blocks of c 8-byte words
  int64_t block_bytes[5];             // bytes of a block of each list, in the order above
};

// Allocates the pool into search->temp_arrays; 0 or 1001.
int mip_tmp_create(Environment *env, MipSearchRecord *search, int rows, int columns, int sos_sets);
// Frees every block of every list and the pool; nulls *pool_p.
void mip_tmp_free(Environment *env, TempArrayPool **pool_p);

// A block for count elements: null when the size is not the list's block size
// or memory fails.  A put of the same count returns the block and nulls *block;
// a wrong count or a null block does nothing.
double *mip_tmp_get_col_doubles(Environment *env, TempArrayPool *pool, int64_t count);
void mip_tmp_put_col_doubles(TempArrayPool *pool, double **block, int64_t count);
int32_t *mip_tmp_get_col_ints(Environment *env, TempArrayPool *pool, int64_t count);
void mip_tmp_put_col_ints(TempArrayPool *pool, int32_t **block, int64_t count);
int32_t *mip_tmp_get_col_ints2(Environment *env, TempArrayPool *pool, int64_t count);
void mip_tmp_put_col_ints2(TempArrayPool *pool, int32_t **block, int64_t count);
int32_t *mip_tmp_get_sos_ints(Environment *env, TempArrayPool *pool, int64_t count);
void mip_tmp_put_sos_ints(TempArrayPool *pool, int32_t **block, int64_t count);
int64_t *mip_tmp_get_col_words(Environment *env, TempArrayPool *pool, int64_t count);
void mip_tmp_put_col_words(TempArrayPool *pool, int64_t **block, int64_t count);
