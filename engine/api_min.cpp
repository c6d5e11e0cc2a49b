// Interim entry points for opening and closing an environment, used until the
// generated API families provide them.
#include "virnolib.h"

#include "env.h"

extern "C" {

VRN_API VRNENVptr VRNopenVIRNO(int *status_p) {
  int status = 0;
  Environment *env = env_open(&status);
  if (status_p) *status_p = status;
  return static_cast<vrnenv *>(env);
}

VRN_API int VRNcloseVIRNO(VRNENVptr *env_p) {
  if (!env_p || !*env_p) return 1002;
  Environment *env = env_from_handle(*env_p);
  int status = env_close(&env);
  if (status == 0) *env_p = nullptr;
  return status;
}

VRN_API const char *VRNversion(VRNCENVptr env) {
  if (!env) return nullptr;
  return VRN_VERSION_STRING;
}

VRN_API int VRNversionnumber(VRNCENVptr env, int *version_p) {
  if (!env) return 1002;
  if (!version_p) return 1004;
  *version_p = VRN_VERSION;
  return 0;
}

}  // extern "C"
