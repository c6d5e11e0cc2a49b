// Interim entry points for opening and closing an environment, used until the
// generated API families provide them.
#include "virnolib.h"

#include "env.h"
#include "util.h"

extern "C" {

VRN_API VRNENVptr VRNopenVIRNO(int *status_p) {
  int status = 0;
  Environment *env = env_open(&status);
  if (status_p) *status_p = status;
  return static_cast<vrnenv *>(env);
}

// The caller's handle variable is nulled before the close, whatever follows: a
// child (1021) stays registered in its parent and is freed with it.
VRN_API int VRNcloseVIRNO(VRNENVptr *env_p) {
  if (!env_p || !*env_p) return 1002;
  vrnenv *h = *env_p;
  *env_p = nullptr;
  if (h->magic != ENV_MAGIC) return 1002;
  Environment *env = env_from_handle(h);
  return env_close(&env);
}

VRN_API const char *VRNversion(VRNCENVptr handle) {
  if (!handle) return nullptr;
  Environment *env = env_from_handle(const_cast<vrnenv *>(handle));
  if (env_check(env, nullptr) != 0) return nullptr;
  return env->version_text;
}

VRN_API int VRNversionnumber(VRNCENVptr handle, int *version_p) {
  if (!handle) return 1002;
  if (!version_p) return 1004;
  return env_version_number(env_from_handle(const_cast<vrnenv *>(handle)), version_p);
}

}  // extern "C"
