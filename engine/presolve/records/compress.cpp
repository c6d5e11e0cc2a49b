// compress: word compressor and checked decompressor (format in compress.h).
//
// The compressor keeps the positions of the last 4096 input words in a
// window of slots (position k lives in slot k mod 4096), chained per 16-bit
// word hash, newest first.  For each position it takes a zero run when two
// zero words start there, else the longest match found in the hash chain
// (stopping at the first of 4 words or more), else a literal.  Copies never
// overlap their target and never reach 4096 words back, so a reader can copy
// word by word from already written output.
#include "presolve/records/compress.h"

#include <cstring>

#include "runtime/runtime.h"

namespace {

constexpr int kWindow = 4096;          // slots of the window; also the value "none"
constexpr int kNone = kWindow;
constexpr int kBuckets = 65536;        // 16-bit hash buckets
constexpr int kHeads = kWindow + 1;    // forward-table index of bucket 0's head
constexpr int64_t kMaxCopy = 270;      // longest copy or zero run
constexpr int kZeroDistance = 4096;    // distance value of a zero run

inline uint32_t word_hash(uint32_t w) { return (w & 0xFFFFu) ^ (w >> 16); }

// The compressor's chains: forward[s] the successor of slot s (forward[kHeads +
// h] the head of bucket h), backward[s] its predecessor (a slot, or kHeads + h
// for the head); backward[kNone] absorbs the writes made for an empty chain.
// A slot that holds no linked position has backward[s] == kNone.
struct Chains {
  int32_t *forward;   // [kHeads + kBuckets]
  int32_t *backward;  // [kHeads]

  void link(int32_t slot, uint32_t hash) {
    int32_t head = kHeads + static_cast<int32_t>(hash);
    int32_t old = forward[head];
    forward[slot] = old;
    backward[slot] = head;
    backward[old] = slot;  // old may be kNone: the spare entry takes the write
    forward[head] = slot;
  }
  void unlink(int32_t slot) {
    int32_t prev = backward[slot];
    if (prev == kNone) return;
    int32_t next = forward[slot];
    forward[prev] = next;
    backward[next] = prev;
    forward[slot] = kNone;
    backward[slot] = kNone;
  }
};

// Word i of the input; the bytes of a partial last word beyond len are zero.
inline uint32_t input_word(const unsigned char *in, int64_t len, int64_t i) {
  uint32_t w = 0;
  int64_t at = i * 4;
  int64_t take = len - at < 4 ? len - at : 4;
  for (int64_t b = 0; b < take; ++b) w |= static_cast<uint32_t>(in[at + b]) << (8 * b);
  return w;
}

// The input as whole words: a copy when len is not a multiple of 4 or the
// input is not aligned, else the input itself.
struct WordView {
  const uint32_t *words = nullptr;
  uint32_t *owned = nullptr;
};

}  // namespace

void util_compress_words(Environment *env, int64_t len, const void *in_v, int64_t *out_len, unsigned char *out) {
  Allocator *a = env ? env->allocator : mem_default_allocator();
  WorkCounter *wc = env ? env_counter(env) : clk_get_discard_counter();
  const unsigned char *in = static_cast<const unsigned char *>(in_v);
  const int64_t n = (len + 3) / 4;
  *out_len = len + 1;
  if (len < 0) return;
  if (n > 0 && len <= 32) return;
  if (n == 0) {
    out[0] = 0;
    *out_len = 1;
    return;
  }
  Chains ch{};
  ch.forward = static_cast<int32_t *>(mem_alloc(a, sizeof(int32_t) * (kHeads + kBuckets)));
  ch.backward = static_cast<int32_t *>(mem_alloc(a, sizeof(int32_t) * kHeads));
  WordView view;
  if ((len & 3) || (reinterpret_cast<uintptr_t>(in) & 3)) {
    view.owned = static_cast<uint32_t *>(mem_alloc(a, sizeof(uint32_t) * static_cast<size_t>(n)));
    if (view.owned)
      for (int64_t i = 0; i < n; ++i) view.owned[i] = input_word(in, len, i);
    view.words = view.owned;
  } else {
    view.words = static_cast<const uint32_t *>(in_v);
  }
  if (!ch.forward || !ch.backward || !view.words) {
    mem_free(a, &ch.forward);
    mem_free(a, &ch.backward);
    mem_free(a, &view.owned);
    return;
  }
  for (int i = 0; i < kHeads + kBuckets; ++i) ch.forward[i] = kNone;
  for (int i = 0; i < kHeads; ++i) ch.backward[i] = kNone;
  uint64_t work = static_cast<uint64_t>(kHeads) + kBuckets + kHeads;

  const uint32_t *w = view.words;
  const int64_t limit = len - 32;  // the output may not pass this position
  int64_t pos = 0, flag_pos = 0;
  int item = 0;
  out[pos++] = 0;
  bool failed = false;
  int64_t k = 0;
  while (k < n) {
    const int64_t lim = n - k < kMaxCopy ? n - k : kMaxCopy;
    int64_t length = 0, distance = 0;
    bool zero_run = false;
    if (lim >= 2 && w[k] == 0 && w[k + 1] == 0) {
      length = 2;
      while (length < lim && w[k + length] == 0) ++length;
      distance = kZeroDistance;
      zero_run = true;
      work += static_cast<uint64_t>(length - 2);
    } else {
      const int64_t here = k % kWindow;
      int64_t best = 0, match = -1;
      for (int32_t s = ch.forward[kHeads + word_hash(w[k])]; s != kNone; s = ch.forward[s]) {
        work += 2;
        int64_t p = k - here + s;
        if (s >= here) p -= kWindow;
        if (p < 0) continue;
        int64_t m = k - p < lim ? k - p : lim;
        if (m <= best || w[k + best] != w[p + best]) continue;
        int64_t l = 0;
        while (l < m && w[k + l] == w[p + l]) ++l;
        work += 2 * static_cast<uint64_t>(l);
        if (l > best) {
          best = l;
          match = p;
          if (best >= 4) break;
        }
      }
      if (best == kMaxCopy) ch.unlink(static_cast<int32_t>(match % kWindow));
      if (best > 0) {
        length = best;
        distance = k - match;
      }
    }
    // Covered positions take over their slots.
    for (int64_t m = 1; m < length; ++m) {
      if (k + m >= kWindow) ch.unlink(static_cast<int32_t>((k + m) % kWindow));
      ++work;
    }
    if (!zero_run) {
      ch.link(static_cast<int32_t>(k % kWindow), word_hash(w[k]));
      if (length >= 2 && length <= 4)
        for (int64_t m = 1; m < length && k + m < n; ++m) {
          ch.link(static_cast<int32_t>((k + m) % kWindow), word_hash(w[k + m]));
          ++work;
        }
    }
    if (length > 0) {
      out[flag_pos] = static_cast<unsigned char>(out[flag_pos] | (1u << item));
      const int64_t d1 = distance - 1;
      if (length <= 15) {
        out[pos++] = static_cast<unsigned char>((length - 1) * 16 + d1 / 256);
        out[pos++] = static_cast<unsigned char>(d1 % 256);
      } else {
        out[pos++] = static_cast<unsigned char>(240 + d1 / 256);
        out[pos++] = static_cast<unsigned char>(d1 % 256);
        out[pos++] = static_cast<unsigned char>(length - 15);
      }
    } else {
      uint32_t v = w[k];
      for (int b = 0; b < 4; ++b) out[pos++] = static_cast<unsigned char>(v >> (8 * b));
      length = 1;
    }
    if (++item == 8) {
      flag_pos = pos;
      out[pos++] = 0;
      item = 0;
    }
    k += length;
    work += static_cast<uint64_t>(length);
    if (k >= n) break;
    if (pos > limit) {
      failed = true;
      break;
    }
    if (k >= kWindow) ch.unlink(static_cast<int32_t>(k % kWindow));
  }
  // The padding of the last group must fit below len as well (the output
  // holds only len bytes, and a stream of len bytes or more is no gain).
  if (!failed && item > 0 && pos + (8 - item) * 4 + 1 >= len) failed = true;
  if (!failed) {
    if (item > 0) {
      for (; item < 8; ++item)
        for (int b = 0; b < 4; ++b) out[pos++] = 0;
      out[pos++] = 0;
    }
    *out_len = pos;
  }
  clk_charge(wc, work);
  mem_free(a, &ch.forward);
  mem_free(a, &ch.backward);
  mem_free(a, &view.owned);
}

int util_expand_words(int64_t stream_len, const unsigned char *stream, int64_t orig_len, uint32_t *out,
                      int64_t out_words, WorkCounter *counter) {
  if (stream_len < 0 || orig_len < 0 || out_words < 0) return VRNERR_DECOMPRESSION;
  const int64_t target = (orig_len + 3) / 4;
  if (target > 0 && (!stream || !out)) return VRNERR_DECOMPRESSION;
  uint64_t work = 0;
  int64_t at = 0, count = 0;
  int status = 0;
  while (at < stream_len && count < target) {
    const unsigned flags = stream[at++];
    work += 3;
    for (int j = 0; j < 8; ++j) {
      if (flags & (1u << j)) {
        if (stream_len - at < 2) {
          status = VRNERR_DECOMPRESSION;
          break;
        }
        const unsigned b0 = stream[at], b1 = stream[at + 1];
        int64_t length, distance;
        if (b0 >= 240) {
          if (stream_len - at < 3) {
            status = VRNERR_DECOMPRESSION;
            break;
          }
          distance = static_cast<int64_t>((b0 - 240) * 256 + b1) + 1;
          length = static_cast<int64_t>(stream[at + 2]) + 15;
          at += 3;
        } else {
          distance = static_cast<int64_t>((b0 & 15) * 256 + b1) + 1;
          length = static_cast<int64_t>(b0 >> 4) + 1;
          at += 2;
        }
        if (length > out_words - count) {
          status = VRNERR_DECOMPRESSION;
          break;
        }
        if (distance == kZeroDistance) {
          std::memset(out + count, 0, sizeof(uint32_t) * static_cast<size_t>(length));
          work += static_cast<uint64_t>(length);
        } else {
          if (distance > count || length > distance) {
            status = VRNERR_DECOMPRESSION;
            break;
          }
          std::memcpy(out + count, out + count - distance, sizeof(uint32_t) * static_cast<size_t>(length));
          work += 2 * static_cast<uint64_t>(length);
        }
        count += length;
      } else {
        if (stream_len - at < 4 || count >= out_words) {
          status = VRNERR_DECOMPRESSION;
          break;
        }
        out[count++] = static_cast<uint32_t>(stream[at]) | (static_cast<uint32_t>(stream[at + 1]) << 8) |
                       (static_cast<uint32_t>(stream[at + 2]) << 16) | (static_cast<uint32_t>(stream[at + 3]) << 24);
        at += 4;
      }
    }
    if (status) break;
  }
  if (!status && count < target) status = VRNERR_DECOMPRESSION;
  clk_charge(counter ? counter : clk_get_discard_counter(), work);
  return status;
}
