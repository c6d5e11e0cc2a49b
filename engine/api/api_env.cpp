// api_env: the hand-written implementations of the environment, message and
// parameter operations whose steps differ from the generated shapes, and the
// direct entry points' bodies (open, child environments, library start and end,
// the extended environment settings).
//
// Every implementation resolves the handle (magic word and local marker), runs
// its checks, calls the body of its operation and reports a nonzero status once
// on the environment's error channel, unless the operation returns its status
// unprinted.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "api/api.h"
#include "runtime/runtime.h"
#include "io/io.h"
#include "problem/problem.h"

namespace {

// Bytes of the temporary that receives a parameter name or an encoded string
// value before its conversion into the caller's buffer of VRN_STR_PARAM_MAX bytes.
constexpr int kParamTempBytes = 4 * VRN_STR_PARAM_MAX + 40;

// Copies an internal parameter text into the caller's buffer of
// VRN_STR_PARAM_MAX bytes: the API encoding for the encoded parameter (or for
// a name), the stored bytes otherwise.  A text that needs more room is cut so
// that the buffer stays terminated, and 1207 is returned.
int copy_out(Environment *env, char *out, const char *text, bool convert) {
  if (convert) return io_string_to_api(env, out, VRN_STR_PARAM_MAX, nullptr, text, kParamTempBytes, 0);
  size_t n = std::strlen(text);
  if (n < static_cast<size_t>(VRN_STR_PARAM_MAX)) {
    std::memcpy(out, text, n + 1);
    return 0;
  }
  std::memcpy(out, text, VRN_STR_PARAM_MAX - 1);
  out[VRN_STR_PARAM_MAX - 1] = '\0';
  return 1207;
}

// A string getter of the parameter area (value or default) run through a temporary.
int get_string(VRNCENVptr handle, int number, char *out, int (*body)(Environment *, int, char *)) {
  Environment *env = api_resolve(handle);
  int status = env_check(env, nullptr);
  if (!status && !out) status = 1004;
  if (!status) {
    char *temp = static_cast<char *>(mem_alloc(env->allocator, kParamTempBytes));
    if (!temp) {
      status = 1001;
    } else {
      temp[0] = '\0';
      status = body(env, number, temp);
      if (status == 0 || status == 1207) status = copy_out(env, out, temp, prm_is_encoded_str_param(number));
      mem_free(env->allocator, &temp);
    }
  }
  return api_finish(env, status, false);
}

}  // namespace

// ---------------------------------------------------------------------------
// Table operations

// closeVIRNO: the caller's handle variable is nulled before the close,
// whatever follows; the status is returned unprinted.
int api_close_virno(VRNENVptr *env_p) {
  Environment *env = api_resolve(*env_p);
  // While an optimizer runs on the environment (a call from one of its
  // callbacks or message destinations) it is left alone, the handle included.
  if (env && env_check(env, nullptr) == 0 && !env->parent && env_in_use(env)) return 1804;
  *env_p = nullptr;
  if (!env) return 1002;
  return env_close(&env);
}

// geterrorstring: the error line of a code 1..99999 into the caller's buffer,
// converted to the API encoding when the environment is valid.  A valid
// environment that printed the code's line last gives that line, with the
// position or value its report filled in, in place of the bare status text.
const char *api_get_error_string(VRNCENVptr handle, int code, char *buffer) {
  Environment *env = api_resolve(handle);
  if (code <= 0 || code > 99999 || !buffer) return nullptr;
  char *text = err_get_error_string(code, buffer);
  if (!text) return nullptr;
  if (env && env_check(env, nullptr) != 1002) {
    if (const char *printed = err_printed_line(env, code)) std::snprintf(buffer, 1024, "%s", printed);
    if (io_message_to_api(env, buffer) != 0) return nullptr;
  }
  return buffer;
}

// getstatstring: the text of a solution status code, converted to the API
// encoding; null for a failed check (unreported) or an unknown code.
char *api_get_stat_string(VRNCENVptr handle, int code, char *buffer) {
  Environment *env = api_resolve(handle);
  if (env_check(env, nullptr) != 0 || !buffer) return nullptr;
  char *text = lp_get_stat_string(env, code, buffer);
  if (!text || io_message_to_api(env, buffer) != 0) return nullptr;
  return buffer;
}

// getparamname: the VRN_PARAM_* name, converted into the caller's 512 bytes.
int api_get_param_name(VRNCENVptr handle, int number, char *name) {
  Environment *env = api_resolve(handle);
  int status = env_check(env, nullptr);
  if (!status && !name) status = 1004;
  if (!status) {
    name[0] = '\0';
    char *temp = static_cast<char *>(mem_alloc(env->allocator, kParamTempBytes));
    if (!temp) {
      status = 1001;
    } else {
      temp[0] = '\0';
      status = prm_get_param_name_api(env, number, temp);
      if (status == 0 || status == 1207) status = copy_out(env, name, temp, true);
      mem_free(env->allocator, &temp);
    }
  }
  return api_finish(env, status, false);
}

// getstrparam, infostrparam: the value (default) of a string parameter.
int api_get_str_param(VRNCENVptr handle, int number, char *value) {
  return get_string(handle, number, value, prm_get_str_api);
}
int api_info_str_param(VRNCENVptr handle, int number, char *def) {
  return get_string(handle, number, def, prm_info_str_api);
}

// setstrparam: the CPU mask (1144) is converted from the API encoding; every
// other string parameter receives the caller's bytes unchanged.
int api_set_str_param(VRNENVptr handle, int number, const char *value) {
  Environment *env = api_resolve(handle);
  int status = env_check(env, nullptr);
  if (!status && !value) status = 1004;
  if (!status) {
    if (prm_is_encoded_str_param(number)) {
      const char *text = nullptr;
      char *owned = nullptr;
      status = io_string_from_api(env, value, &text, &owned);
      if (!status) status = prm_set_str_api(env, number, text);
      if (owned) mem_free(env->allocator, &owned);
    } else {
      status = prm_set_str_api(env, number, value);
    }
  }
  return api_finish(env, status, false);
}

// msg: formats into 1024 bytes and writes through VRNmsgstr; 0 on failure.
int api_msg(VRNCENVptr handle, VRNCHANNELptr channel, const char *format, va_list args) {
  Environment *env = api_resolve(handle);
  if (env_check(env, nullptr) != 0 || !format) return 0;
  return msg_vprintf_api(env, channel, format, args);
}

// msgstr: the text converted from the API encoding and written to every
// destination of the channel; its length, 0 after a reported failure.
int api_msgstr(VRNCENVptr handle, VRNCHANNELptr channel, const char *text) {
  Environment *env = api_resolve(handle);
  int status = env_check(env, nullptr);
  if (!status && !text) status = 1004;
  int length = 0;
  if (!status) {
    const char *internal = nullptr;
    char *owned = nullptr;
    status = io_string_from_api(env, text, &internal, &owned);
    if (!status) length = msg_write_string(env, channel, internal);
    if (owned) mem_free(env->allocator, &owned);
  }
  if (status) {
    api_finish(env, status, false);
    return 0;
  }
  return length;
}

// ---------------------------------------------------------------------------
// Direct entry points

// openVIRNO: a new root environment bound to this library's record.
VRNENVptr api_open_virno(int *status_p) {
  int status = 0;
  Environment *env = env_open(&status);
  if (env && !env->dispatch) env->dispatch = &api_dispatch_record;
  if (status_p) *status_p = status;
  return static_cast<vrnenv *>(env);
}

// parenv: a child environment for a parallel thread; a failure is printed.
VRNENVptr api_parenv(VRNENVptr handle, int *status_p) {
  Environment *env = api_resolve(handle);
  int status = env_check(env, nullptr);
  Environment *child = nullptr;
  if (!status) child = env_create_parallel(env, &status);
  if (child && !child->dispatch) child->dispatch = &api_dispatch_record;
  status = api_finish(env, status, false);
  if (status) child = nullptr;
  if (status_p) *status_p = status;
  return static_cast<vrnenv *>(child);
}

// freeparenv: a child handle that is not a child of this environment is refused
// with 1003 and the caller's variable left; otherwise it is nulled and the child
// destroyed (nothing for a null handle).
int api_freeparenv(VRNENVptr handle, VRNENVptr *child_p) {
  Environment *env = api_resolve(handle);
  int status = env_check(env, nullptr);
  if (status) return api_finish(env, status, false);
  Environment *child = nullptr;
  if (child_p && *child_p) {
    child = api_resolve(*child_p);
    if (!child || child->self != child || child->parent != env) return api_finish(env, 1003, false);
  }
  if (child_p) *child_p = nullptr;
  if (child) env_free_child(env, &child);
  return 0;
}

// initialize / finalize: the library runs as a shared object (no exit handler),
// and the process-end clean-up, as the load and unload hooks do.
void api_initialize() { VRNPinitsolib(); }
void api_finalize() { VRNPfinitsolib(); }

// VRNEreadcopyparam: a parameter file image in memory (the name only names it).
int api_readcopy_param_memory(VRNENVptr handle, const char *name, const char *buffer, VRNLONG size) {
  Environment *env = api_resolve(handle);
  int status = env_check(env, nullptr);
  if (!status && !name) status = 1004;
  if (!status && size > 0 && !buffer) status = 1004;
  if (!status) status = prm_read_copy_param_memory(env, name, buffer, size < 0 ? 0 : size);
  return api_finish(env, status, false);
}

// VRNEsetJNI: the foreign-language context of a local environment.
int api_set_jni(VRNENVptr handle, void *context) {
  Environment *env = api_resolve(handle);
  if (env) env_set_foreign_context(env, context);
  return 0;
}

// VRNEgetThreadNumber: the worker thread a local environment serves; -1 otherwise.
int api_get_thread_number(VRNENVptr handle) {
  Environment *env = api_resolve(handle);
  return env ? env->thread_number : -1;
}

// VRNEsetterminatefunc, VRNEsetpausecallbackfunc: stored in a local environment;
// other handles are ignored.
void api_set_terminate_func(VRNENVptr handle, VRNTERMINATEFUNC func, void *user_handle) {
  Environment *env = api_resolve(handle);
  if (env) env_set_terminate_func(env, func, user_handle);
}
void api_set_pause_callback(VRNENVptr handle, VRNPAUSEFUNC func, void *user_handle) {
  Environment *env = api_resolve(handle);
  if (env) env_set_pause_callback(env, func, user_handle);
}

// VRNEinitcomp: 2100000000 and 3 in the two ints; an empty text in a given buffer.
int api_initcomp(char *buffer, int length, int *big_int, int *version_part) {
  if (big_int) *big_int = 2100000000;
  if (version_part) *version_part = 3;
  if (buffer && length > 0) buffer[0] = '\0';
  return 0;
}
