// heur_schedule: the heuristic scheduling state carried by the MIP object and
// by each search record, so that a deterministic run repeats every draw of the
// node heuristic driver.
#include "mip/records/heur_schedule.h"

#include <cstring>

#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "runtime/runtime.h"

void heur_init_schedule_state(Environment *env, HeuristicScheduleState *state) {
  std::memset(state, 0, sizeof(*state));
  // The seed of the environment's generator (VRN_PARAM_RANDOMSEED), not its
  // current state: other steps of a solve draw from that state, and a second
  // solve in the same environment must repeat the first.
  state->rng_state = state->rng_seed = env->random_seed;
  state->weight = 0.5;
}

void heur_load_schedule_state(const MipObject *mip, MipSearchRecord *search) {
  search->heuristic_schedule = mip->heuristic_state;
}

void heur_store_schedule_state(MipObject *mip, const MipSearchRecord *search) {
  mip->heuristic_state = search->heuristic_schedule;
}

void heur_reseed_schedule_state(Environment *env, HeuristicScheduleState *state) {
  uint64_t s = util_get_random_state(env);
  s = s * 6364136223846793005ULL + 1442695040888963407ULL;
  util_set_random_state(env, s);
  state->rng_state = state->rng_seed = s;
}
