// libFuzzer target of the word decoder of node-file blocks.  An input is
//   raw length in words (2 bytes) | coded words
// The decoder must refuse the data (1802) or give exactly that many words,
// never reading or writing outside the two buffers.  Any input, coded and
// decoded again, must give itself back.  A crash, a sanitizer report or an
// abort is a finding.  Built with -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_wordzip -runs=1000000 corpus/
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/wordzip.h"
#include "runtime/env.h"
#include "virnolib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Environment *env = [] {
    int st = 0;
    VRNENVptr e = VRNopenVIRNO(&st);
    if (!e) std::abort();
    return reinterpret_cast<Environment *>(e);
  }();
  if (size < 2) return 0;
  const int64_t want = data[0] | (int64_t{data[1]} << 8);
  std::vector<uint32_t> coded((size - 2) / 4);
  if (!coded.empty()) std::memcpy(coded.data(), data + 2, coded.size() * 4);
  std::vector<uint32_t> out(static_cast<size_t>(want) + 8);
  const int st = io_decompress_words(4 * static_cast<int64_t>(coded.size()), coded.data(), 4 * want, out.data());
  if (st != 0 && st != 1802) std::abort();
  // The coded words themselves as a raw block round trip.
  std::vector<uint32_t> again(coded.size() + 8), back(coded.size() + 8);
  int64_t bytes = 0;
  if (io_compress_words(env, 4 * static_cast<int64_t>(coded.size()), coded.data(), &bytes, again.data()) != 0)
    std::abort();
  if (bytes > 4 * static_cast<int64_t>(coded.size()) + 4) std::abort();
  if (io_decompress_words(bytes, again.data(), 4 * static_cast<int64_t>(coded.size()), back.data()) != 0) std::abort();
  if (!coded.empty() && std::memcmp(back.data(), coded.data(), coded.size() * 4) != 0) std::abort();
  return 0;
}
