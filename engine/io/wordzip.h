// wordzip: dictionary coding of blocks of 32-bit words (node-file blocks).
//
// The coded form is a sequence of items, each led by one control word c:
//   c & 1 == 0: a run of c >> 1 (1 .. 2^30) literal words follows;
//   c & 1 == 1: a copy of (c >> 13) (3 .. 2^19 - 1) words starting
//               ((c >> 1) & 4095) + 1 words back in the output (a 4096-word window;
//               a copy may overlap what it writes).
// The coder takes at each position the longest copy of at least three words it
// finds through a hash of the next two words, else extends the literal run; so
// the coded form is never more than one word longer than the input.  The
// decoder checks every item against the data left and the output's length and
// refuses anything that does not decode to exactly the raw length.
#pragma once

#include <cstdint>

struct Environment;

// Codes bytes of in (a whole number of 32-bit words) into out, which holds at
// least bytes + 32 bytes; *out_bytes is the coded length (at most bytes + 4).
// 0, or 1001 when the coder's table cannot be had.
int io_compress_words(Environment *env, int64_t bytes, const uint32_t *in, int64_t *out_bytes, uint32_t *out);
// Decodes bytes of coded data into out (room for raw_bytes + 32 bytes); 0, or
// 1802 for data that is not a whole number of words, has an item that passes
// its end or the output, refers before the output's start, or does not give
// exactly ceil(raw_bytes / 4) words.
int io_decompress_words(int64_t bytes, const uint32_t *in, int64_t raw_bytes, uint32_t *out);
