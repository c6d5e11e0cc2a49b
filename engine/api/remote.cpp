// remote: handle records in serializer streams (see remote.h).
//
// Loading reads the 16 bytes first (a short stream gives the deserializer's 1003
// and moves nothing), then accepts a non-null address only when it is registered
// with the root environment of the caller's chain as an object of the wanted
// kind; anything else is refused with 1003.  Only then is the object itself
// looked at.
//
// A parameter set applied through a handle goes through the setters of the
// handle's own dispatch record (a remote environment's are its own), entry by
// entry, none skipped.
#include "api/remote.h"

#include <cstdint>
#include <cstring>

#include "api/api.h"
#include "api_slots.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// True when `object` is registered with the root of env's chain under `kind`.
bool registered_in_root(Environment *env, int kind, const void *object) {
  int state = 0;
  Environment *root = env_find_root(env, &state);
  return root && root->registry_active && env_lists_object(root, kind, object);
}

// Reads one handle record; 0 with the address in *address, or the read's status.
int read_record(VRNDESERIALIZERptr deser, void **address) {
  VRNBYTE block[RMT_HANDLE_BYTES];
  int status = deser->getbytes(deser, RMT_HANDLE_BYTES, block);
  if (status) return status;
  std::memcpy(address, block, sizeof(void *));
  return 0;
}

int write_record(VRNSERIALIZERptr ser, const void *object) {
  VRNBYTE block[RMT_HANDLE_BYTES] = {};
  std::memcpy(block, &object, sizeof(void *));
  return ser->addbytes(ser, RMT_HANDLE_BYTES, block);
}

int load_handle(VRNCENVptr handle, VRNDESERIALIZERptr deser, void **out, int kind) {
  Environment *env = api_resolve(handle);
  int status = env_check(env, nullptr);
  if (!status && (!deser || !out)) status = 1004;
  if (!status) {
    *out = nullptr;
    void *address = nullptr;
    status = read_record(deser, &address);
    if (!status && address) {
      if (!registered_in_root(env, kind, address)) {
        status = 1003;
      } else if (kind == ENV_OBJ_PROBLEM) {
        status = env_check(env, static_cast<const vrnlp *>(address));
      } else if (*static_cast<void *const *>(address) != address) {
        status = 1003;
      }
      if (!status) *out = address;
    }
  }
  return api_finish(env, status, false);
}

}  // namespace

int rmt_load_lp_handle(VRNCENVptr env, VRNDESERIALIZERptr deser, VRNLPptr *lp_p) {
  return load_handle(env, deser, reinterpret_cast<void **>(lp_p), ENV_OBJ_PROBLEM);
}

int rmt_store_lp_handle(VRNCENVptr handle, VRNSERIALIZERptr ser, VRNCLPptr lp) {
  Environment *env = api_resolve(handle);
  int status = env_check_problem(env, lp);
  if (!status && !ser) status = 1004;
  if (!status) status = write_record(ser, lp);
  return api_finish(env, status, false);
}

int prm_apply_param_set_remote(vrnenv *handle, const ParamSet *set) {
  if (!handle) return VRNERR_NO_ENVIRONMENT;
  if (!set) return 0;
  using SetInt = int (*)(VRNENVptr, int, VRNINT);
  using SetLong = int (*)(VRNENVptr, int, VRNLONG);
  using SetDouble = int (*)(VRNENVptr, int, double);
  using SetString = int (*)(VRNENVptr, int, const char *);
  auto slot = [handle](int s) { return api_slot(handle, API_FAMILY_VRN, API_GROUP_CORE, s); };
  auto set_int = reinterpret_cast<SetInt>(slot(API_SLOT_CORE_SETINTPARAM));
  auto set_long = reinterpret_cast<SetLong>(slot(API_SLOT_CORE_SETLONGPARAM));
  auto set_double = reinterpret_cast<SetDouble>(slot(API_SLOT_CORE_SETDBLPARAM));
  auto set_string = reinterpret_cast<SetString>(slot(API_SLOT_CORE_SETSTRPARAM));
  int status = 0;
  for (int32_t i = 0; i < set->ints.count && status == 0; i++)
    status = set_int ? set_int(handle, set->ints.numbers[i], set->ints.values[i]) : VRNERR_UNSUPPORTED_OPERATION;
  for (int32_t i = 0; i < set->longs.count && status == 0; i++)
    status = set_long ? set_long(handle, set->longs.numbers[i], set->longs.values[i]) : VRNERR_UNSUPPORTED_OPERATION;
  for (int32_t i = 0; i < set->doubles.count && status == 0; i++)
    status = set_double ? set_double(handle, set->doubles.numbers[i], set->doubles.values[i]) : VRNERR_UNSUPPORTED_OPERATION;
  for (int32_t i = 0; i < set->strings.count && status == 0; i++)
    status = set_string ? set_string(handle, set->strings.numbers[i], set->strings.texts[i]) : VRNERR_UNSUPPORTED_OPERATION;
  return status;
}
