// validate: the environment and index-range checks every API entry makes.
#include "runtime/validate.h"

#include <cstring>

#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/message.h"

namespace {

// The environment record is usable: not null, its general parameter block
// exists and its self pointer equals its address.
bool env_record_is_valid(const Environment *env) {
  return env != nullptr && env->lp_params != nullptr && env->self == env;
}

// The root environment that owns a problem: word 1 of the problem object.
Environment *problem_root_env(const vrnlp *lp) {
  Environment *root = nullptr;
  std::memcpy(&root, reinterpret_cast<const unsigned char *>(lp) + sizeof(void *), sizeof root);
  return root;
}

}  // namespace

int env_check(Environment *env, const vrnlp *lp) {
  if (!env_record_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  int32_t state = 0;
  Environment *root = env_find_root(env, &state);
  if (lp != nullptr && problem_root_env(lp) != root) return VRNERR_LP_NOT_IN_ENVIRONMENT;
  if (state == 1) return VRNERR_IN_INFOCALLBACK;
  return 0;
}

bool util_check_begin_end(Environment *env, const char *routine, long long begin, long long end,
                          long long lower, long long upper) {
  bool ok = true;
  const char *name = routine ? routine : "";
  vrnchannel *channel = env_record_is_valid(env) ? env->channel_ptr[0] : nullptr;
  if (begin < lower) {
    ok = false;
    if (channel) msg_printf(env, channel, err_format_message(env, VRNERR_INDEX_RANGE_LOW), name, begin, lower);
  }
  if (end >= upper) {
    ok = false;
    if (channel)
      msg_printf(env, channel, err_format_message(env, VRNERR_INDEX_RANGE_HIGH), name, end, upper - 1);
  }
  return ok;
}
