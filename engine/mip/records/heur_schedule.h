// heur_schedule: the heuristic scheduling state of the MIP search.
//
// The node heuristic driver draws its choices from a 64-bit linear congruential
// generator and keeps success counts per method; one copy of that state lives in
// the MipObject and one in each search record, so that a deterministic run
// repeats every draw.  The state is moved between the two at the start and end
// of a thread's search.
#pragma once

#include <cstdint>

struct Environment;
struct MipObject;
struct MipSearchRecord;

struct HeuristicScheduleState {
  uint64_t rng_state;     // state of the generator
  uint64_t rng_seed;      // value the state was seeded with
  double weight;          // 0.5 at initialisation; carried along with the state
  int64_t fail_streak;    // node heuristic calls in a row that found no incumbent
  int64_t success[5];     // successes per method of the driver (entries 1 to 4 used)
};

// rng_state and rng_seed from the environment's random seed, weight 0.5,
// every other word 0.
void heur_init_schedule_state(Environment *env, HeuristicScheduleState *state);
// Copies the MIP object's state into the search record's.
void heur_load_schedule_state(const MipObject *mip, MipSearchRecord *search);
// Copies the search record's state back into the MIP object.
void heur_store_schedule_state(MipObject *mip, const MipSearchRecord *search);
// The traditional branch and cut draws in its tree from a sequence of its
// own: advances the environment's generator by one step and seeds the state
// (rng_state and rng_seed) with the new generator state.
void heur_reseed_schedule_state(Environment *env, HeuristicScheduleState *state);
