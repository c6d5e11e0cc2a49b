// api_files: the bodies of the extended buffer forms of the solution and
// MIP-start read-and-copy operations (VRNEreadcopysol, VRNEreadcopymipstarts)
// and of the basis, order and filter readers (VRNEreadcopybase, VRNEordread,
// VRNEreadcopyorder, VRNEreadcopysolnpoolfilters).
// The name serves for nothing but its presence; the bytes are the caller's.
#include "api/api.h"
#include "files/files.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The check every buffer reader makes after its own: a name must be given,
// and bytes must be given when a size is.
int buffer_args_status(int status, const char *name, const char *buffer, VRNLONG size) {
  if (!status && !name) status = VRNERR_NULL_POINTER;
  if (!status && size > 0 && !buffer) status = VRNERR_NULL_POINTER;
  return status;
}

// The environment and problem check of a reader that works on the fixed
// problem of a MIP when one is there.
int fixed_target_status(Environment *env, vrnlp *lp, vrnlp **target) {
  int status = env_check(env, lp);
  *target = lp;
  if (!status && !lp_resolve_fixed(lp, target)) status = VRNERR_NO_PROBLEM;
  return status;
}

}  // namespace

int api_readcopy_sol_memory(VRNCENVptr handle, VRNLPptr lp_handle, const char *name, const char *buffer,
                            VRNLONG size) {
  Environment *env = api_resolve(handle);
  vrnlp *target = nullptr;
  int status = fixed_target_status(env, lp_handle, &target);
  status = buffer_args_status(status, name, buffer, size);
  if (!status) status = io_readcopy_sol_buffer(env, target, buffer, size);
  return api_finish(env, status, false);
}

int api_readcopy_mipstarts_memory(VRNCENVptr handle, VRNLPptr lp_handle, const char *name, const char *buffer,
                                  VRNLONG size) {
  Environment *env = api_resolve(handle);
  vrnlp *lp = lp_handle;
  int status = env_check(env, lp);
  if (!status && !lp_is_valid(lp)) status = VRNERR_NO_PROBLEM;
  if (!status && !lp_is_mip(lp)) status = VRNERR_NOT_MIP;
  status = buffer_args_status(status, name, buffer, size);
  if (!status) status = io_readcopy_mipstarts_buffer(env, lp, buffer, size);
  return api_finish(env, status, false);
}

int api_readcopy_base_memory(VRNCENVptr handle, VRNLPptr lp_handle, const char *name, const char *buffer,
                             VRNLONG size) {
  Environment *env = api_resolve(handle);
  vrnlp *target = nullptr;
  int status = fixed_target_status(env, lp_handle, &target);
  status = buffer_args_status(status, name, buffer, size);
  if (!status) status = io_readcopy_basis_buffer(env, target, buffer, size);
  return api_finish(env, status, false);
}

int api_ordread_memory(VRNCENVptr handle, const char *name, const char *buffer, VRNLONG size, VRNDIM numcols,
                       const char *const *colname, VRNDIM *cnt_p, VRNDIM *indices, int *priority, int *direction) {
  Environment *env = api_resolve(handle);
  int status = env_check(env, nullptr);
  status = buffer_args_status(status, name, buffer, size);
  if (!status)
    status = io_ordread_buffer(env, buffer, size, numcols, colname, cnt_p, indices, priority, direction);
  return api_finish(env, status, false);
}

int api_readcopy_order_memory(VRNCENVptr handle, VRNLPptr lp, const char *name, const char *buffer, VRNLONG size) {
  Environment *env = api_resolve(handle);
  vrnlp *target = nullptr;
  int status = fixed_target_status(env, lp, &target);
  if (!status && !lp_is_mip(target)) status = VRNERR_NOT_MIP;
  status = buffer_args_status(status, name, buffer, size);
  if (!status) status = io_readcopy_order_buffer(env, target, buffer, size);
  return api_finish(env, status, false);
}

int api_readcopy_filters_memory(VRNCENVptr handle, VRNLPptr lp, const char *name, const char *buffer,
                                VRNLONG size) {
  Environment *env = api_resolve(handle);
  vrnlp *target = nullptr;
  int status = fixed_target_status(env, lp, &target);
  status = buffer_args_status(status, name, buffer, size);
  if (!status) status = io_readcopy_filters_buffer(env, target, buffer, size);
  return api_finish(env, status, false);
}
