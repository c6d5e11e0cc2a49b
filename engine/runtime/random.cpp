// random: the fixed-recurrence generators and the environment generator (see
// random.h).
#include "runtime/random.h"

#include "runtime/clk.h"
#include "runtime/env.h"

// Advances a caller-held 64-bit state and derives integers and doubles from its upper bits,
// relying on unsigned wraparound for the modulus. State 0 gives 335903614 as its first draw. The
// environment functions step env->random_state in place, so the order of calls decides the values;
// without an environment each call starts again from 0 and repeats its result.
int32_t util_rand31(uint64_t *state) {
  *state = *state * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<int32_t>((*state >> 32) & 0x7fffffffULL);
}

int64_t util_rand62(uint64_t *state) {
  uint64_t a = static_cast<uint64_t>(util_rand31(state));
  uint64_t b = static_cast<uint64_t>(util_rand31(state));
  return static_cast<int64_t>(((a << 31) + b) & 0x7fffffffffffffffULL);
}

int64_t util_rand_below(uint64_t *state, int64_t n) {
  uint64_t a = static_cast<uint64_t>(util_rand31(state));
  uint64_t b = static_cast<uint64_t>(util_rand31(state));
  // Tested after both draws, so the state moves two steps whatever n is. The bound is inclusive: n
  // = 9 gives 0 to 9.
  if (n <= 0) return 0;
  return static_cast<int64_t>(((a << 31) + b) % (static_cast<uint64_t>(n) + 1));
}

int32_t util_rand15(uint64_t *state) {
  *state = *state * 1103515245ULL + 12345ULL;
  return static_cast<int32_t>((*state >> 16) & 0x7fffULL);
}

int32_t util_random_int(Environment *env) {
  uint64_t local = 0;
  return util_rand31(env ? &env->random_state : &local);
}

int64_t util_random_long(Environment *env) {
  uint64_t local = 0;
  return util_rand62(env ? &env->random_state : &local);
}

double util_random_double(Environment *env) {
  return static_cast<double>(util_random_int(env)) * (1.0 / 2147483648.0);
}

void util_random_doubles(Environment *env, int64_t n, double *values) {
  if (n <= 0) return;
  uint64_t local = 0;
  uint64_t *state = env ? &env->random_state : &local;
  // One state serves the whole loop, so even without an environment the values continue one
  // sequence instead of repeating the first.
  for (int64_t i = 0; i < n; ++i) values[i] = static_cast<double>(util_rand31(state)) * (1.0 / 2147483648.0);
  clk_charge(env_counter(env), static_cast<uint64_t>(n));
}

void util_set_random_state(Environment *env, uint64_t state) {
  if (env) env->random_state = state;
}

uint64_t util_get_random_state(Environment *env, uint64_t *out) {
  uint64_t state = env ? env->random_state : 0;
  if (out) *out = state;
  return state;
}

void util_reset_random(Environment *env) {
  if (env) env->random_state = env->random_seed;
}
