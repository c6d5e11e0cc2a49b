// asn1: the SAV element layer.  A SavWriter or SavReader wraps the codec
// object of one write or read with the stack of open [APPLICATION n] elements;
// every section writer and reader goes through it.
//
// Public statuses: codec status 0 stays 0, BER_BAD_VALUE becomes 1564 ("SAV
// file data could not be interpreted"), every other codec status 1561 ("Not
// enough data in SAV file"); memory 1001.  The array readers report an item's
// BER_BAD_VALUE (a wrapped integer, a REAL that cannot be taken) as 1564 too.
//
// Reading treats the file as outside input.  The allocating readers take a
// count from the file and never allocate more than the bytes that can still
// hold the items: at most the remaining contents of the innermost element of
// definite length divided by the smallest item size (2 octets per REAL or
// character item, 3 per INTEGER), and a first block of kSavFirstItems items
// where no such end is known; beyond that a block grows as items arrive.
// Blocks are zeroed.  A count that the data do not hold fails (1561).
#pragma once

#include <cstdint>

#include "sav/ber.h"

struct Environment;

constexpr int kSavStackDepth = 128;
constexpr int64_t kSavFirstItems = 1024;

struct SavStackEntry {
  int64_t mark;  // writer: content start of the element; reader: its absolute end, -1 indefinite
  int32_t tag;   // [APPLICATION tag]
};

struct SavWriter {
  BerEncoder *codec;                     // the encoder of this write
  Environment *env;                      // environment of the write
  SavStackEntry stack[kSavStackDepth];   // open [APPLICATION n] elements
  int32_t depth;                         // entries in use
  int32_t format_version;                // written into the header (1)
};

struct SavReader {
  BerDecoder *codec;                     // the decoder of this read
  Environment *env;                      // allocator of every block handed out, warning channel
  SavStackEntry stack[kSavStackDepth];   // entered [APPLICATION n] elements
  int32_t depth;                         // entries in use
  int32_t format_version;                // the header's version once read
  int32_t additional_data;               // set when a left element still held unread contents
};

// Public status of a codec status.
int sav_status(int ber_status);

// --- sections -----------------------------------------------------------------
int sav_begin_section(SavWriter *w, int n);
int sav_end_section(SavWriter *w, int n);
int sav_enter_section(SavReader *r, int n);
int sav_leave_section(SavReader *r, int n);
// *found = 1 when the next element inside the innermost entered one has tag n
// in the application or universal class.
int sav_peek_section(SavReader *r, int n, int *found);
// The end of the innermost entered element (the limit of every get).
int64_t sav_limit(const SavReader *r);

// --- sequences of items written or read by a callback -------------------------
typedef int (*SavItemWriter)(SavWriter *w, int64_t i, void *user);
typedef int (*SavItemReader)(SavReader *r, int64_t i, void *user);
int sav_put_sequence(SavWriter *w, int64_t n, SavItemWriter item, void *user);
int sav_get_sequence(SavReader *r, int64_t n, SavItemReader item, void *user);

// --- scalars ---------------------------------------------------------------------
int sav_put_int(SavWriter *w, int32_t v);
int sav_put_long(SavWriter *w, int64_t v);
int sav_put_short(SavWriter *w, int16_t v);
int sav_put_ushort(SavWriter *w, uint16_t v);
int sav_put_uint(SavWriter *w, uint32_t v);
int sav_put_ulong(SavWriter *w, uint64_t v);
int sav_put_bool(SavWriter *w, int v);
int sav_put_char(SavWriter *w, char c);
int sav_put_double(SavWriter *w, double v);
int sav_get_int(SavReader *r, int32_t *v);
int sav_get_long(SavReader *r, int64_t *v);
int sav_get_short(SavReader *r, int16_t *v);
int sav_get_ushort(SavReader *r, uint16_t *v);
int sav_get_uint(SavReader *r, uint32_t *v);
int sav_get_ulong(SavReader *r, uint64_t *v);
int sav_get_bool(SavReader *r, int *v);
int sav_get_char(SavReader *r, char *c);
int sav_get_double(SavReader *r, double *v);

// --- arrays (a tag of 0 or more: [APPLICATION tag]; negative: SEQUENCE) ----------
int sav_put_int_array(SavWriter *w, int64_t n, const int32_t *v);
int sav_put_long_array(SavWriter *w, int64_t n, const int64_t *v);
int sav_put_short_array(SavWriter *w, int64_t n, const int16_t *v);
int sav_put_ushort_array(SavWriter *w, int64_t n, const uint16_t *v);
int sav_put_uint_array(SavWriter *w, int64_t n, const uint32_t *v);
int sav_put_ulong_array(SavWriter *w, int64_t n, const uint64_t *v);
int sav_put_double_array(SavWriter *w, int64_t n, const double *v, int tag);
int sav_put_string_array(SavWriter *w, int64_t n, const char *v, int tag);
int sav_put_string_list(SavWriter *w, int64_t n, const char *const *names);
// Readers of exactly n items into the caller's arrays; further items are skipped.
int sav_get_int_array(SavReader *r, int64_t n, int32_t *v);
int sav_get_long_array(SavReader *r, int64_t n, int64_t *v);
int sav_get_short_array(SavReader *r, int64_t n, int16_t *v);
int sav_get_double_array(SavReader *r, int64_t n, double *v, int tag);
int sav_get_string_array(SavReader *r, int64_t n, char *v, int tag);
// Readers of exactly n items into a fresh block of max(n, 1) zeroed entries
// (freed by the caller with mem_free), grown as the items arrive.
int sav_get_int_block(SavReader *r, int64_t n, int32_t **out);
int sav_get_long_block(SavReader *r, int64_t n, int64_t **out);
int sav_get_double_block(SavReader *r, int64_t n, double **out, int tag);
int sav_get_string_block(SavReader *r, int64_t n, char **out, int tag);
// Reads n strings whose texts with their terminators take at most bytes octets:
// *names (n pointers) and *store (the texts) are fresh blocks; 1561 when the
// texts need more than bytes octets.
int sav_get_string_list(SavReader *r, int64_t n, int64_t bytes, char ***names, char **store);

// --- composite elements ----------------------------------------------------------
int sav_put_named_string(SavWriter *w, const char *text);
int sav_get_named_string(SavReader *r, char **text);
int sav_put_index_value_set(SavWriter *w, int32_t n, const int32_t *ind, const double *val);
int sav_get_index_value_set(SavReader *r, int32_t *n, int32_t **ind, double **val);
int sav_put_triplet_set(SavWriter *w, int64_t n, const int32_t *first, const int32_t *second, const double *val);
int sav_get_triplet_set(SavReader *r, int64_t *n, int32_t **first, int32_t **second, double **val);
int sav_put_basis_arrays(SavWriter *w, int32_t n, const int32_t *first, int32_t m, const int32_t *second);
int sav_get_basis_arrays(SavReader *r, int32_t *n, int32_t **first, int32_t *m, int32_t **second);
int sav_put_row_set(SavWriter *w, int32_t n, int64_t nnz, const int64_t *beg, const int32_t *ind, const double *val,
                    const char *sense, const double *rhs);
int sav_get_row_set(SavReader *r, int32_t *n, int64_t *nnz, int64_t **beg, int32_t **ind, double **val, char **sense,
                    double **rhs);
int sav_put_header(SavWriter *w);
int sav_get_header(SavReader *r);

// The format name of the header and the build text this library writes.
extern const char *const kSavFormatName;
const char *sav_build_text();
