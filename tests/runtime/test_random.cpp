// The random generators: the fixed recurrences and the environment generator
// with its reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/random.h"
#include "test_support.h"

// ---------------------------------------------------------------------------
// Random numbers

TEST(RandomTest, RecurrencesGiveTheFixedValues) {
  // The state is passed by address and advanced in place, so both the returned value and the new
  // state are checked.
  uint64_t s = 1;
  EXPECT_EQ(util_rand31(&s), 1817669548);
  EXPECT_EQ(s, 7806831264735756412ULL);

  s = 1;
  EXPECT_EQ(util_rand62(&s), 3903415631837955763LL);
  EXPECT_EQ(s, 9396908728118811419ULL);

  s = 12345;
  EXPECT_EQ(util_rand_below(&s, 1000), 902);
  EXPECT_EQ(s, 4895494634720187923ULL);

  s = 1;
  EXPECT_EQ(util_rand15(&s), 16838);
  // 1 * 1103515245 + 12345; the result is this state shifted right by 16, modulo 32768.
  EXPECT_EQ(s, 1103527590ULL);
  s = UINT64_MAX;   // the multiplication wraps modulo 2^64
  EXPECT_EQ(util_rand15(&s), 15929);
  EXPECT_EQ(s, 18446744072606048716ULL);

  s = 7;
  // A bound of zero or less gives 0 instead of dividing by it.
  EXPECT_EQ(util_rand_below(&s, 0), 0);
  EXPECT_EQ(util_rand_below(&s, -5), 0);
}

TEST(RandomTest, EnvironmentGeneratorAndReset) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  env->random_seed = 42;
  util_reset_random(env);
  EXPECT_EQ(util_get_random_state(env), 42u);
  EXPECT_EQ(util_random_int(env), 293047021);
  // Dividing a 31-bit value by 2^31 keeps the result below 1.
  EXPECT_DOUBLE_EQ(util_random_double(env), 968358053 / 2147483648.0);

  util_set_random_state(env, 42);
  double values[3];
  uint64_t before = env_counter(env)->count;
  util_random_doubles(env, 3, values);
  // One unit per number, scaled by the shift; the mask keeps the shift count below 64.
  EXPECT_EQ(env_counter(env)->count - before, 3u << (env_counter(env)->shift & 63));
  EXPECT_EQ(values[0], 293047021 / 2147483648.0);
  EXPECT_EQ(values[1], 968358053 / 2147483648.0);
  EXPECT_EQ(values[2], 1773127077 / 2147483648.0);

  uint64_t out = 0;
  // EXPECT_EQ takes out by reference, so it is compared after the call has filled it.
  EXPECT_EQ(util_get_random_state(env, &out), out);
  util_reset_random(env);
  EXPECT_EQ(util_get_random_state(env), 42u);
  util_set_random_state(env, 1);
  // The same value as util_rand62 from state 1.
  EXPECT_EQ(util_random_long(env), 3903415631837955763LL);
}
