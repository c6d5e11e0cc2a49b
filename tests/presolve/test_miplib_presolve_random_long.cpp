// The long sweep of the MIP presolve's differential test (mipreddiff.h):
// many random tiny models, each solved at every VRN_PARAM_REDUCE against
// enumeration.  The range of seeds is 1 to 20000, or MIPDIFF_FIRST and
// MIPDIFF_COUNT from the environment (MIPDIFF_VERBOSE names each seed as it
// starts).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mipreddiff.h"

namespace {

uint32_t from_env(const char *name, uint32_t fallback) {
  const char *v = std::getenv(name);
  return v && *v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : fallback;
}

TEST(MipPresolveDifferentialLong, ManyRandomTinyModelsEndWithTheEnumerationsAnswer) {
  const uint32_t first = from_env("MIPDIFF_FIRST", 1), count = from_env("MIPDIFF_COUNT", 20000);
  const bool verbose = std::getenv("MIPDIFF_VERBOSE") != nullptr;  // each seed named on the error channel
  int failures = 0, kinds[4] = {0, 0, 0, 0};
  for (uint32_t seed = first; seed < first + count && failures < 20; ++seed) {
    int kind = -1;
    if (verbose) std::fprintf(stderr, "seed %u\n", seed);
    const std::string fail = mipdiff::check_seed(seed, {0, 1, 2, 3}, &kind);
    ++kinds[kind + 1];
    if (!fail.empty()) ++failures;
    EXPECT_TRUE(fail.empty()) << fail;
  }
  std::printf("seeds from %u: %d optimal, %d infeasible, %d unbounded, %d undecided\n", first, kinds[2], kinds[1],
              kinds[3], kinds[0]);
}

}  // namespace
