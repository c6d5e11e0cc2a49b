// libFuzzer target of the word decompressor: the first four bytes give the
// original length (at most 64 KB), the rest is the stream; the output area is
// sized exactly as a caller sizes it.  Valid inputs are also compressed again
// and must round-trip.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "presolve/records/compress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  uint32_t len = 0;
  std::memcpy(&len, data, 4);
  len &= 0xFFFF;
  const int64_t words = (static_cast<int64_t>(len) + 3) / 4 + 7;
  std::vector<uint32_t> out(static_cast<size_t>(words));
  std::vector<uint8_t> stream(data + 4, data + size);
  int st = util_expand_words(static_cast<int64_t>(stream.size()), stream.empty() ? nullptr : stream.data(), len,
                             out.data(), words, nullptr);
  if (st == 0 && len > 32) {
    std::vector<unsigned char> again(len);
    int64_t got = 0;
    util_compress_words(nullptr, len, out.data(), &got, again.data());
    if (got <= len) {
      again.resize(static_cast<size_t>(got));
      std::vector<uint32_t> back(static_cast<size_t>(words));
      if (util_expand_words(got, again.data(), len, back.data(), words, nullptr) != 0) __builtin_trap();
      if (std::memcmp(back.data(), out.data(), len) != 0) __builtin_trap();
    }
  }
  return 0;
}
