// random: pseudo-random generators with fixed recurrences, so that every draw
// is reproducible:
//     rand31: s := s * 6364136223846793005 + 1442695040888963407 (mod 2^64),
//             result (s >> 32) & 0x7fffffff;
//     rand15: s := s * 1103515245 + 12345 (mod 2^64), result (s >> 16) & 0x7fff.
// The environment generator keeps its state in Environment::random_state and
// returns to Environment::random_seed on reset.
#pragma once

#include <cstdint>

struct Environment;

// One step of the 64-bit LCG on *state; returns a value in 0..2147483647.
int32_t util_rand31(uint64_t *state);
// Two rand31 draws a, b; returns a * 2^31 + b (0 .. 2^62 - 1).
int64_t util_rand62(uint64_t *state);
// Two rand31 draws a, b; returns (a * 2^31 + b) mod (n + 1); 0 for n <= 0.
int64_t util_rand_below(uint64_t *state, int64_t n);
// One step of the short LCG on *state; returns a value in 0..32767.
int32_t util_rand15(uint64_t *state);

// The environment generator (env->random_state).  Without an environment the
// draws come from a fresh generator at state 0.
int32_t util_random_int(Environment *env);
int64_t util_random_long(Environment *env);
// One rand31 step r; returns r * 2^-31 in [0, 1).
double util_random_double(Environment *env);
// n values as util_random_double; charges n units to env's counter (the default
// counter without an environment).
void util_random_doubles(Environment *env, int64_t n, double *values);
void util_set_random_state(Environment *env, uint64_t state);
// The state; also stored through out when given.
uint64_t util_get_random_state(Environment *env, uint64_t *out = nullptr);
// Sets the state back to env->random_seed.
void util_reset_random(Environment *env);
