// paramapi: the bodies behind the exported parameter operations.
//
// Each body checks the number window 1001..5999 (1013 outside it), bridges
// between int and long parameters, calls the operations by number and, when the
// hidden set-log switch 1075 is on, writes one line per successful set on the
// results channel.  Printing a nonzero status is the API frame's business.
//
// Int/long bridges:
//   - setting an int value on a long parameter maps 2100000000 and above to
//     9223372036800000000 and -2100000000 and below to its negation (the two
//     "no limit" values), anything else widened;
//   - reading a long parameter as int clamps to the int32 range (status 0);
//   - setting a long value on an int parameter outside int32 gives 1014/1015.
#include <climits>
#include <cstring>

#include "runtime/env.h"
#include "io/ioconv.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "runtime/validate.h"

namespace {

constexpr int ST_BAD_PARAM_NUM = 1013;
constexpr int ST_TOO_SMALL = 1014;
constexpr int ST_TOO_BIG = 1015;
constexpr int P_CPUMASK = 1144;
constexpr int P_SCRIND = 1035;

// Both ends are inclusive, so 1001 and 5999 pass. Passing proves only that the number is
// plausible: a gap in the table is caught later, by the lookup in the called operation.
bool outside_window(int number) { return number < 1001 || number > 5999; }

// The setters call this after the store, so the call that switches logging on reports itself,
// while the one that switches it off leaves no line.
bool set_log_on(Environment *env) { return env->lp_params->param_set_log != 0; }

vrnchannel *results_channel(Environment *env) { return env->channel_ptr[2]; }

// A clamped copy of a 64-bit value in an int; narrowing here never fails.
int narrow(int64_t value) {
  int out = 0;
  util_narrow_to_int(value, &out);
  return out;
}

}  // namespace

// The log file field is only nulled here; no file destination is taken off the channels, which
// msg_set_log_file with a null file does.
int env_reset_settings(Environment *env) {
  cb_clear_all_slots(env);
  env->lp_params->log_file = nullptr;
  prm_reset_all(env, 1);
  return 0;
}

// Unlike env_reset_settings, this leaves the callback slots and the log file in place and touches
// parameter values only.
int prm_set_defaults_api(Environment *env) {
  prm_reset_all(env, 1);
  return 0;
}

int prm_reset_except_kept(Environment *env) {
  // The handle is checked before the first read through env; on failure nothing has been reset.
  int status = env_check(env, nullptr);
  if (status != 0) return status;
  // The screen setting is carried across the reset by hand. Writing it back through prm_set_int
  // rather than into the field also rewires standard output on the channels to match the value.
  int32_t screen = env->lp_params->scrind;
  prm_reset_all(env, 0);
  prm_set_int(env, P_SCRIND, screen);
  return 0;
}

int prm_set_int_api(Environment *env, int number, int value) {
  if (outside_window(number)) return ST_BAD_PARAM_NUM;
  int status = prm_set_int(env, number, value);
  // 1013 means either no such number or an entry of another type, so the long setter is tried
  // next; for a missing, double or text parameter it gives 1013 again. Range failures such as 1014
  // or 1015 are returned without a second attempt.
  if (status == ST_BAD_PARAM_NUM) {
    int64_t wide = value;
    // For example, 2100000000 on a long parameter stores 9223372036800000000, while 2099999999 is
    // stored unchanged. The log line below still shows the int the caller passed.
    if (value >= VRN_BIGINT)
      wide = VRN_BIGLONG;
    else if (value <= -VRN_BIGINT)
      wide = -VRN_BIGLONG;
    status = prm_set_long(env, number, wide);
  }
  if (status == 0 && set_log_on(env)) msg_printf(env, results_channel(env), "Parameter %d set to %d.\n", number, value);
  return status;
}

int prm_set_long_api(Environment *env, int number, long long value) {
  if (outside_window(number)) return ST_BAD_PARAM_NUM;
  // The type is looked up first because the value must be range checked before it is narrowed for
  // an int parameter.
  int type = 0;
  int status = prm_get_type(number, &type);
  if (status != 0) return status;
  if (type == VRN_PARAMTYPE_INT) {
    // Without these two tests the cast could turn a huge value into a valid one: 4294967297 would
    // become 1. The long "no limit" value is not mapped back to its int counterpart here, so it
    // gives 1015.
    if (value < INT32_MIN) return ST_TOO_SMALL;
    if (value > INT32_MAX) return ST_TOO_BIG;
    status = prm_set_int(env, number, static_cast<int32_t>(value));
  } else if (type == VRN_PARAMTYPE_LONG) {
    status = prm_set_long(env, number, value);
  } else {
    return ST_BAD_PARAM_NUM;
  }
  if (status == 0 && set_log_on(env))
    msg_printf(env, results_channel(env), "Parameter %d set to %lld.\n", number, value);
  return status;
}

int prm_set_double_api(Environment *env, int number, double value) {
  if (outside_window(number)) return ST_BAD_PARAM_NUM;
  int status = prm_set_double(env, number, value);
  if (status == 0 && set_log_on(env)) msg_printf(env, results_channel(env), "Parameter %d set to %g.\n", number, value);
  return status;
}

int prm_set_str_api(Environment *env, int number, const char *text) {
  if (outside_window(number)) return ST_BAD_PARAM_NUM;
  int status = prm_set_str(env, number, text);
  if (status != 0 || !set_log_on(env)) return status;
  // A null text is stored as an empty one, and the log line must not hand a null pointer to %s.
  const char *shown = text ? text : "";
  if (number == P_CPUMASK) {
    // Already converted from the API encoding by the API layer.
    msg_printf(env, results_channel(env), "Parameter %d set to \"%s\".\n", number, shown);
    return 0;
  }
  const char *converted = nullptr;
  char *owned = nullptr;
  status = io_string_from_api(env, shown, &converted, &owned);
  if (status == 0) msg_printf(env, results_channel(env), "Parameter %d set to \"%s\".\n", number, converted);
  // Runs after the message is written and also when the conversion failed; owned starts as null.
  mem_free(env->allocator, &owned);
  return status;
}

int prm_get_int_api(Environment *env, int number, int *value) {
  if (outside_window(number)) return ST_BAD_PARAM_NUM;
  // Reading into a local keeps the caller's variable untouched on failure and lets value be null.
  int32_t v = 0;
  int status = prm_get_int(env, number, &v);
  if (status == 0) {
    if (value) *value = v;
    return 0;
  }
  if (status != ST_BAD_PARAM_NUM) return status;
  int64_t wide = 0;
  status = prm_get_long(env, number, &wide);
  // A long parameter holding 9223372036800000000 reads as 2147483647, not 2100000000. Setting that
  // result again through prm_set_int_api restores the same long value, since it lies above the "no
  // limit" threshold.
  if (status == 0 && value) *value = narrow(wide);
  return status;
}

int prm_get_long_api(Environment *env, int number, long long *value) {
  if (outside_window(number)) return ST_BAD_PARAM_NUM;
  int type = 0;
  int status = prm_get_type(number, &type);
  if (status != 0) return status;
  if (type == VRN_PARAMTYPE_INT) {
    int32_t v = 0;
    status = prm_get_int(env, number, &v);
    if (status == 0 && value) *value = v;
    return status;
  }
  if (type == VRN_PARAMTYPE_LONG) {
    // int64_t and long long may be distinct types, so the value goes through a local instead of
    // passing the caller's pointer on.
    int64_t v = 0;
    status = prm_get_long(env, number, &v);
    if (status == 0 && value) *value = v;
    return status;
  }
  return ST_BAD_PARAM_NUM;
}

int prm_get_double_api(Environment *env, int number, double *value) {
  if (outside_window(number)) return ST_BAD_PARAM_NUM;
  return prm_get_double(env, number, value);
}

int prm_get_str_api(Environment *env, int number, char *buf) {
  if (outside_window(number)) return ST_BAD_PARAM_NUM;
  return prm_get_str(env, number, buf);
}

int prm_info_int_api(Environment *env, int number, int *def, int *min, int *max) {
  if (outside_window(number)) return ST_BAD_PARAM_NUM;
  int status = prm_info_int(env, number, def, min, max);
  if (status != ST_BAD_PARAM_NUM) return status;
  // Long defaults and bounds are fetched in full and then clamped one by one, so a bound beyond
  // int32 shows as the int32 limit.
  int64_t d = 0, lo = 0, hi = 0;
  status = prm_info_long(env, number, &d, &lo, &hi);
  if (status != 0) return status;
  if (def) *def = narrow(d);
  if (min) *min = narrow(lo);
  if (max) *max = narrow(hi);
  return 0;
}

int prm_info_long_api(Environment *env, int number, long long *def, long long *min, long long *max) {
  if (outside_window(number)) return ST_BAD_PARAM_NUM;
  int type = 0;
  int status = prm_get_type(number, &type);
  if (status != 0) return status;
  if (type == VRN_PARAMTYPE_INT) {
    // Int limits widen without loss; each output pointer may be null.
    int32_t d = 0, lo = 0, hi = 0;
    status = prm_info_int(env, number, &d, &lo, &hi);
    if (status != 0) return status;
    if (def) *def = d;
    if (min) *min = lo;
    if (max) *max = hi;
    return 0;
  }
  if (type == VRN_PARAMTYPE_LONG) {
    int64_t d = 0, lo = 0, hi = 0;
    status = prm_info_long(env, number, &d, &lo, &hi);
    if (status != 0) return status;
    if (def) *def = d;
    if (min) *min = lo;
    if (max) *max = hi;
    return 0;
  }
  return ST_BAD_PARAM_NUM;
}

int prm_info_double_api(Environment *env, int number, double *def, double *min, double *max) {
  if (outside_window(number)) return ST_BAD_PARAM_NUM;
  return prm_info_double(env, number, def, min, max);
}

int prm_info_str_api(Environment *env, int number, char *def) {
  if (outside_window(number)) return ST_BAD_PARAM_NUM;
  return prm_info_str(env, number, def);
}

int prm_get_param_name_api(Environment *env, int number, char *buf) {
  if (outside_window(number)) {
    // Outside the window the buffer becomes an empty text, whereas a number inside it that has no
    // entry leaves the buffer untouched.
    if (buf) buf[0] = '\0';
    return ST_BAD_PARAM_NUM;
  }
  return prm_get_name(number, buf);
}

int prm_get_param_num(Environment *env, const char *name, int *number) { return prm_find_by_name(name, number); }

int prm_get_param_type(Environment *env, int number, int *type) { return prm_get_type(number, type); }

int msg_get_log_file(Environment *env, FILE **file) {
  if (file) *file = env->lp_params->log_file;
  return 0;
}

// The log file is a file destination of the results, warning, error and log
// channels; a failed addition leaves no destination of the file behind.
int msg_set_log_file(Environment *env, FILE *file) {
  // The order matters to the rollback below, which undoes a prefix of this array.
  vrnchannel *channels[4] = {env->channel_ptr[2], env->channel_ptr[1], env->channel_ptr[0], env->channel_ptr[3]};
  LpParams *lp = env->lp_params;
  // The old file is detached first even if the same one is passed again, so it is not added twice.
  // It is not closed, as the caller owns it.
  if (lp->log_file) {
    for (vrnchannel *ch : channels) msg_del_file_dest(env, ch, lp->log_file);
    lp->log_file = nullptr;
  }
  if (!file) return 0;
  lp->log_file = file;
  for (int i = 0; i < 4; i++) {
    int status = msg_add_file_dest(env, channels[i], file);
    if (status != 0) {
      // If adding to channels[2] fails, the file is removed from channels[0] and channels[1]. The
      // previous file stays detached too, so no log file is set afterwards.
      for (int j = 0; j < i; j++) msg_del_file_dest(env, channels[j], file);
      lp->log_file = nullptr;
      return status;
    }
  }
  return 0;
}

bool prm_is_encoded_str_param(int number) { return number == P_CPUMASK; }

// Any number is accepted, even one without an entry: the flag is then 0 and the status still 0.
int prm_encoded_str_param_api(Environment *env, int number, int *flag) {
  if (flag) *flag = prm_is_encoded_str_param(number) ? 1 : 0;
  return 0;
}
