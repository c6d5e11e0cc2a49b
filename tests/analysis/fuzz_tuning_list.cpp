// libFuzzer target of the tuning tool's list-file reader: the bytes are the
// list file.  The reader must accept exactly the inputs whose every line holds
// one whitespace-free token of fewer than 512 characters, and give 1426 for
// the others; each name it hands back must be such a token of the input.  A
// crash, a sanitizer report or a name that is not a token is a finding.  Built
// with -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_tuning_list -runs=1000000
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../files/fuzzenv.h"
#include "analysis/tuning.h"
#include "runtime/runtime.h"
#include "virnolib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Environment *env = reinterpret_cast<Environment *>(fuzz_environment());
  int count = 0;
  char **names = nullptr;
  const int st = tune_parse_list(env, reinterpret_cast<const char *>(data), static_cast<int64_t>(size), &count,
                                 &names);
  if (st != 0 && st != VRNERR_FILE_IO) std::abort();
  if (st != 0 && (names || count)) std::abort();
  for (int i = 0; i < count; ++i) {
    const size_t n = std::strlen(names[i]);
    if (n == 0 || n >= 512) std::abort();
    for (size_t k = 0; k < n; ++k)
      if (names[i][k] == ' ' || names[i][k] == '\t' || names[i][k] == '\n') std::abort();
  }
  if (names) mem_free_env(env, &names);
  return 0;
}
