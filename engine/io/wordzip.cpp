// wordzip: dictionary coding of blocks of 32-bit words (see wordzip.h).
#include "io/wordzip.h"

#include <algorithm>
#include <cstring>

#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"

namespace {

// A copy's distance is stored less one in 12 bits, so it spans 1 to 4096.
constexpr int64_t kWindow = 4096;
constexpr int64_t kMinCopy = 3;
// The length takes the 19 bits above the distance and the flag bit.
constexpr int64_t kMaxCopy = (int64_t{1} << 19) - 1;
// Shifted left by one, this still fits a 32-bit control word.
constexpr int64_t kMaxRun = int64_t{1} << 30;
constexpr int kHashBits = 12;
constexpr int kBadData = 1802;

// Keeps the top 12 bits as the table index. Different pairs may share a slot; the caller compares
// the words themselves, so a collision only costs a match.
inline uint32_t hash_pair(uint32_t a, uint32_t b) {
  return ((a * 2654435761u) ^ (b * 40503u + (b >> 15))) >> (32 - kHashBits);
}

}  // namespace

int io_compress_words(Environment *env, int64_t bytes, const uint32_t *in, int64_t *out_bytes, uint32_t *out) {
  const int64_t n = std::max<int64_t>(bytes, 0) / 4;
  *out_bytes = 0;
  auto *last = mem_alloc_n<int64_t>(env, int64_t{1} << kHashBits);
  if (!last) return VRNERR_NO_MEMORY;
  // Position 0 is a valid entry, so -1 marks an empty slot.
  std::fill(last, last + (int64_t{1} << kHashBits), int64_t{-1});
  int64_t o = 0;            // words written
  int64_t run_at = -1;      // position of the open literal run's control word
  int64_t run = 0;          // its literals so far
  int64_t i = 0;
  while (i < n) {
    int64_t best = 0, from = 0;
    // With fewer than three words left no copy is possible, and in[i + 1] could lie past the end.
    if (i + kMinCopy <= n) {
      const uint32_t h = hash_pair(in[i], in[i + 1]);
      const int64_t p = last[h];
      last[h] = i;
      if (p >= 0 && i - p <= kWindow) {
        int64_t len = 0;
        // The match may run past i into the words being coded: 7 7 7 7 7 becomes one literal and a
        // copy of length 4 at distance 1.
        const int64_t limit = std::min(n - i, kMaxCopy);
        while (len < limit && in[p + len] == in[i + len]) ++len;
        if (len >= kMinCopy) {
          best = len;
          from = p;
        }
      }
    }
    if (best > 0) {
      // The run's length is known only now, so its reserved control word is filled in here; its
      // low bit 0 marks literals.
      if (run_at >= 0) out[run_at] = static_cast<uint32_t>(run << 1);
      run_at = -1;
      run = 0;
      // For length 4 at distance 1 this gives (4 << 13) | 0 | 1 = 32769.
      out[o++] = static_cast<uint32_t>((best << 13) | ((i - from - 1) << 1) | 1);
      // The positions inside the copy enter the table too, so that later data
      // finds them.
      for (int64_t k = i + 1; k < i + best && k + 1 < n; ++k) last[hash_pair(in[k], in[k + 1])] = k;
      i += best;
      continue;
    }
    if (run_at < 0 || run == kMaxRun) {
      if (run_at >= 0) out[run_at] = static_cast<uint32_t>(run << 1);
      run_at = o++;
      run = 0;
    }
    out[o++] = in[i++];
    ++run;
  }
  if (run_at >= 0) out[run_at] = static_cast<uint32_t>(run << 1);
  mem_free(env->allocator, &last);
  *out_bytes = 4 * o;
  return 0;
}

int io_decompress_words(int64_t bytes, const uint32_t *in, int64_t raw_bytes, uint32_t *out) {
  if (bytes < 0 || bytes % 4 != 0 || raw_bytes < 0) return kBadData;
  const int64_t n = bytes / 4, want = (raw_bytes + 3) / 4;
  int64_t i = 0, o = 0;
  while (i < n) {
    const uint32_t c = in[i++];
    if ((c & 1) == 0) {
      const int64_t len = c >> 1;
      // Checked before copying, so a damaged length can overrun neither buffer; a zero length is
      // refused too.
      if (len < 1 || len > n - i || len > want - o) return kBadData;
      std::memcpy(out + o, in + i, sizeof(uint32_t) * static_cast<size_t>(len));
      i += len;
      o += len;
    } else {
      const int64_t len = c >> 13, back = ((c >> 1) & 4095) + 1;
      // A distance greater than o would read before the start of out.
      if (len < kMinCopy || back > o || len > want - o) return kBadData;
      // Word by word: a copy may overlap the words it writes.
      for (int64_t k = 0; k < len; ++k, ++o) out[o] = out[o - back];
    }
  }
  // Input that ends early leaves o below want and is reported as bad data.
  return o == want ? 0 : kBadData;
}
