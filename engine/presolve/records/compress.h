// compress: a lossless compressor for arrays of 32-bit words and its checked
// decompressor.  The stream is a sequence of groups: one flag byte, then eight
// items, each a literal word (4 bytes, least significant first) or a copy of
// up to 270 words from at most 4095 words back (2 or 3 bytes); the distance
// value 4096 stands for a run of zero words.  An empty group (flag byte 0)
// ends the stream.  The format is also that of compressed node data, so it is
// binding for readers of older files.
#pragma once

#include <cstdint>

struct Environment;
struct WorkCounter;

// Compresses the ceil(len / 4) words of `in` (len in bytes; the bytes of a
// partial last word beyond len count as zero) into `out`, which must hold at
// least len bytes.  *out_len receives the stream length, or len + 1 when the
// input is not compressed (len 1 to 32, too little gain, or the work tables
// could not be had).  An empty input gives the 1-byte stream {0}.  env may be
// null (default allocator and work counter).
void util_compress_words(Environment *env, int64_t len, const void *in, int64_t *out_len, unsigned char *out);

// Expands a stream of stream_len bytes into `out`, which holds out_words words
// (at least ceil(orig_len / 4) + 7 for a stream written by the compressor,
// because the last group is padded).  Groups are read while bytes remain and
// fewer than ceil(orig_len / 4) words are written.  The stream is checked as it
// is read: a truncated item, a copy reaching before the output start or
// overlapping its target, a write past out_words, or a stream that ends before
// the original length is reached gives VRNERR_DECOMPRESSION (1027); nothing is
// ever read or written out of bounds.  0 on success.  counter may be null.
int util_expand_words(int64_t stream_len, const unsigned char *stream, int64_t orig_len, uint32_t *out,
                      int64_t out_words, WorkCounter *counter);
