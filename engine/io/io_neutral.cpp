// io_neutral: the neutral answers of the input/output services built later,
// for a build without the word compressor of node-file blocks: a block never
// compresses (its "compressed" form is one word longer than the block, so that
// the caller keeps the raw block), and no compressed block can exist to be
// restored.  Each definition is a weak stand-in (runtime/neutral.h).
#include <cstdint>

#include "io/tmpfile.h"
#include "runtime/neutral.h"

NEUTRAL int io_compress_words(Environment *, int64_t bytes, const uint32_t *, int64_t *out_bytes, uint32_t *) {
  *out_bytes = bytes + 4;
  return 0;
}

NEUTRAL int io_decompress_words(int64_t, const uint32_t *, int64_t, uint32_t *) { return 1802; }
